// Values as Excel passes them to the add-in, for the add-in's tests and fuzzers, and what Excel
// can take back from it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "excel/xloper.h"
#include "host/fake_excel.h"

// Makes argument values and keeps everything they point into alive as long as it lives.
class ExcelValues {
  public:
    ExcelValues() = default;
    // A copy would point into the original's storage.
    ExcelValues(const ExcelValues&) = delete;
    ExcelValues& operator=(const ExcelValues&) = delete;

    // A value of the type with every other byte zero.
    XLOPER* New(uint16_t type);
    XLOPER* Num(double value);
    // A text whose counted string is exactly as long as its characters (at most 255).
    XLOPER* Text(const std::string& text);
    // A text as Excel holds one: the length byte and 255 bytes of room behind it.
    XLOPER* Text256(const std::string& chars);
    // The counted string of such a text, for a value filled in place.
    unsigned char* Counted256(const std::string& chars);
    XLOPER* Bool(bool value);
    XLOPER* Err(uint16_t code);
    XLOPER* Int(int value);
    XLOPER* Missing();
    XLOPER* Nil();
    // References to the fake Excel's sheet: one rectangle, or several areas.
    XLOPER* Range(int firstRow, int lastRow, int firstColumn, int lastColumn);
    XLOPER* Areas(const std::vector<XLREF>& areas);
    // An array of copies of the elements, row by row.
    XLOPER* Array(int rows, int columns, const std::vector<XLOPER*>& elements);
    // An array of rows x columns zeroed elements, to be filled in place.
    XLOPER* BlankArray(int rows, int columns);
    // A type code the add-in does not know, with a value that points at zero bytes.
    XLOPER* Unknown(uint16_t type);
    // 256 zero bytes: what a value of an unknown type points at, so that code reading it by
    // mistake reads zeros instead of wild memory (the sanitizers still see an overrun).
    unsigned char* ZeroBytes() { return zeros_; }

  private:
    XLOPER* ArrayOver(int rows, int columns, std::vector<XLOPER>* elements);

    std::deque<XLOPER> opers_;
    std::deque<std::vector<unsigned char>> texts_;
    std::deque<MultiRef> refs_;
    std::deque<std::vector<XLOPER>> arrays_;
    unsigned char zeros_[256] = {};
};

// Why Excel could not take `result` as what a call gives back, or "" when it can: nothing (a
// null result), a finite number, a text whose characters are there, or an error value. Reads the
// whole counted string, so that the sanitizers see a text that is shorter than it says.
std::string WhyExcelCannotShow(const XLOPER* result);

// One of Excel's seven error codes (#NULL! to #N/A).
bool IsExcelErrorCode(int code);

// Readable descriptions of a result for assertions and messages.
std::string Describe(const XLOPER* result);
std::string TextResult(const std::string& text); // a Describe() of a text result
std::string ErrorResult(int code);
std::string NumberResult(double value);
