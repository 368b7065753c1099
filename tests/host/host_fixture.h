// What every behaviour test of the add-in needs: a fresh add-in and fake Excel per test, values
// to pass as arguments, model files written into the add-in's model directory, and the results
// that an in-process load of the same file gives, to compare against.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "excel/xloper.h"
#include "host/addin_under_test.h"
#include "host/fake_excel.h"
#include "tests/support/excel_values.h"
#include "tests/support/log_capture.h"

class CNeural;

// Shape and scaling of a fixture network. Weights follow a fixed pattern that makes every input
// position count differently, so a value in the wrong place changes the result.
struct NetShape {
    int nin = 3;
    int nhid = 2;
    int nout = 1;
    float outScale = 0.5f;
    float outOffset = -1.0f;
    int describedInputs = -1; // D6 lines written; -1: one per input
};

// The text of an ENN file for the shape.
std::string EnnText(const NetShape& shape);

// What the add-in should answer for a network, worked out by loading the same file in-process.
struct Reference {
    std::vector<std::string> loadLines;    // the trace lines of a successful load
    std::vector<std::string> destroyLines; // the trace lines of its destruction
    int nin = 0;
    // The scaled value stored for input position `index`.
    float Scaled(double value, int index) const;
    // The worksheet result for these numbers in walk order (the count must match).
    double Result(const std::vector<double>& numbers) const;
    std::string path;
    std::shared_ptr<CNeural> net; // in-process copy, loaded from the same file
};

// Argument values (ExcelValues) live as long as the test.
class AddinTest : public ::testing::Test, protected ExcelValues {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The interface of the test's calls: the old one, unless the suite runs once per interface.
    virtual AddinInterface Interface() const { return AddinInterface::kExcel4; }

    // Writes <model directory>/<name>.enn.
    void WriteModel(const std::string& name, const std::string& text);
    // Writes the model and works out its reference; the log is left empty.
    Reference AddModel(const std::string& name, const NetShape& shape);
    std::string ModelPath(const std::string& name) const;

    // Trace switch through the worksheet function; the log is emptied afterwards.
    void SetTrace(double value);

    // The log's lines since the last Take.
    std::vector<std::string> TakeLog();

    // With tracing on, calls Vorbix with `name` and `numbers` and expects the reference's result
    // from the network already in the cache: "Net already loaded" after the name's check.
    void ExpectCachedCall(const std::string& name, const Reference& ref,
                          const std::vector<double>& numbers);

    FakeExcel fake;
    LogCapture log;
};

// A suite whose tests (TEST_P) run once for each interface that the add-in offers: the old one,
// and in VORBIX64.xll and the native build also the 2007+ one. Instantiated with
// VORBIX_FOR_EACH_INTERFACE(suite).
class AddinInterfaceTest : public AddinTest, public ::testing::WithParamInterface<AddinInterface> {
  protected:
    AddinInterface Interface() const override { return GetParam(); }
};

#define VORBIX_FOR_EACH_INTERFACE(suite)                                                           \
    INSTANTIATE_TEST_SUITE_P(Interfaces, suite, ::testing::ValuesIn(AddinInterfaces()),            \
                             [](const ::testing::TestParamInfo<AddinInterface>& info) {            \
                                 return InterfaceName(info.param);                                 \
                             })

// Splits the log into messages, each keeping its "\n".
std::vector<std::string> Lines(const std::string& text);

// Concatenates line lists.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);

// Readable descriptions of a cell of an array result, in the words of Describe() for Vorbix's
// results, and of a whole-call result that is a single cell ("null" or the array's shape
// otherwise).
std::string DescribeCell(const ResultCell& cell);
std::string DescribeSingle(const ArrayResult& result);
