#include "tests/host/host_fixture.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "excel/counted_string.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/neural.h"

namespace {

std::string Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

double InputWeight(int h, int i) {
    return 0.25 * (i + 1) - 0.4 * h + 0.05 * i * h;
}
double InputScale(int i) {
    return 0.5 / (i + 1);
}
double InputOffset(int i) {
    return (i % 3) - 1;
}

} // namespace

std::string EnnText(const NetShape& shape) {
    std::string t = "P00 4\nP01 0 0 0 0 0 0\nP02 0 0 0 0 0 0 0\nP03 0 0 0 0 0 0 0 0\n";
    t += "N1 2 " + std::to_string(shape.nin) + " " + std::to_string(shape.nhid) + " " +
         std::to_string(shape.nout) + " 0\nN2";
    for (int i = 0; i < shape.nin; ++i)
        for (int h = 0; h < shape.nhid; ++h)
            t += " " + Real(InputWeight(h, i));
    t += "\nN3";
    for (int h = 0; h < shape.nhid; ++h)
        t += " " + Real(0.1 * (h + 1));
    t += "\nN4";
    for (int o = 0; o < shape.nout; ++o)
        for (int h = 0; h < shape.nhid; ++h)
            t += " " + Real(0.7 - 0.3 * h + 0.1 * o);
    t += "\nN5";
    for (int o = 0; o < shape.nout; ++o)
        t += " -0.2";
    t += "\nN99\n";
    t += "D1 0 " + std::to_string(shape.nin + shape.nout) + " 0 " + std::to_string(shape.nin) +
         " " + std::to_string(shape.nout) + " 0 0 0\n";
    const int described = shape.describedInputs < 0 ? shape.nin : shape.describedInputs;
    for (int i = 0; i < described; ++i)
        t += "D6 " + std::to_string(i) + " 0 0 " + Real(InputScale(i)) + " " +
             Real(InputOffset(i)) + " 0 0 I in" + std::to_string(i) + " x\n";
    for (int o = 0; o < shape.nout; ++o)
        t += "D7 " + std::to_string(o) + " 0 0 " + Real(shape.outScale) + " " +
             Real(shape.outOffset) + " 0 0 O out" + std::to_string(o) + " y\n";
    return t;
}

float Reference::Scaled(double value, int index) const {
    return ScaleValue(net->datamat, static_cast<float>(value), 'I', index);
}

double Reference::Result(const std::vector<double>& numbers) const {
    double result = 0;
    if (EvaluateNumbers(net.get(), numbers.data(), static_cast<int>(numbers.size()), &result) !=
        EvalStatus::Ok)
        ADD_FAILURE() << "reference evaluation with a wrong count";
    return result;
}

void AddinTest::SetUp() {
    InstallFakeExcel(&fake);
    fake.exportCheck = AddinExports;
    std::string why;
    ASSERT_TRUE(LoadAddin(&why)) << why;
    fake.libraryPath = AddinLibraryPath();
    log.Take();
#ifdef _WIN32
    vx_stdcall_violations = 0;
#endif
}

void AddinTest::TearDown() {
    for (const std::string& problem : fake.problems)
        ADD_FAILURE() << "fake Excel: " << problem;
    EXPECT_EQ(fake.Outstanding(), 0) << "values Excel handed out were not released";
#ifdef _WIN32
    EXPECT_EQ(vx_stdcall_violations, 0u) << "an export did not remove its arguments (stdcall)";
#endif
    UnloadAddin();
    InstallFakeExcel(nullptr);
}

std::string AddinTest::ModelPath(const std::string& name) const {
    return AddinModelDirectory() + name + ".enn";
}

void AddinTest::WriteModel(const std::string& name, const std::string& text) {
    WriteFile(ModelPath(name), text);
}

Reference AddinTest::AddModel(const std::string& name, const NetShape& shape) {
    WriteModel(name, EnnText(shape));
    Reference ref;
    ref.path = ModelPath(name);
    ref.nin = shape.nin;
    log.Take();
    ref.net.reset(LoadNet(ref.path.c_str()), [](CNeural* net) { delete net; });
    EXPECT_NE(ref.net, nullptr) << "fixture " << name << " does not load: " << LoadFailureReason();
    ref.loadLines = Lines(log.Take());
    CNeural* copy = LoadNet(ref.path.c_str());
    log.Take();
    delete copy;
    ref.destroyLines = Lines(log.Take());
    return ref;
}

XLOPER* AddinTest::Num(double value) {
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeNum;
    o.val.num = value;
    return &o;
}

XLOPER* AddinTest::Text(const std::string& text) {
    std::vector<unsigned char>& bytes = texts_.emplace_back(PStrFromString(text));
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeStr;
    o.val.str = bytes.data();
    return &o;
}

XLOPER* AddinTest::Bool(bool value) {
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeBool;
    o.val.xbool = value ? 1 : 0;
    return &o;
}

XLOPER* AddinTest::Err(uint16_t code) {
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeErr;
    o.val.err = code;
    return &o;
}

XLOPER* AddinTest::Int(int value) {
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeInt;
    o.val.w = static_cast<int16_t>(value);
    return &o;
}

XLOPER* AddinTest::Missing() {
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeMissing;
    return &o;
}

XLOPER* AddinTest::Nil() {
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeNil;
    return &o;
}

XLOPER* AddinTest::Range(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    XLOPER& o = opers_.emplace_back();
    o = MakeSRef(firstRow, lastRow, firstColumn, lastColumn);
    return &o;
}

XLOPER* AddinTest::Areas(const std::vector<XLREF>& areas) {
    MultiRef& ref = refs_.emplace_back();
    BuildMultiRef(&ref, areas);
    return &ref.oper;
}

XLOPER* AddinTest::Array(int rows, int columns, const std::vector<XLOPER*>& elements) {
    std::vector<XLOPER>& storage = arrays_.emplace_back();
    for (XLOPER* e : elements)
        storage.push_back(*e);
    XLOPER& o = opers_.emplace_back();
    o.xltype = xltypeMulti;
    o.val.array.lparray = storage.data();
    o.val.array.rows = static_cast<uint16_t>(rows);
    o.val.array.columns = static_cast<uint16_t>(columns);
    return &o;
}

void AddinTest::SetTrace(double value) {
    CallVorbixSet(Num(value), Missing(), Missing(), Missing());
    log.Take();
}

std::vector<std::string> AddinTest::TakeLog() {
    return Lines(log.Take());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string Describe(const XLOPER* result) {
    if (result == nullptr)
        return "null";
    char text[128];
    switch (result->xltype) {
    case xltypeStr:
        if (result->val.str == nullptr)
            return "text (null pointer)";
        return TextResult(PStrToString(result->val.str));
    case xltypeErr:
        return ErrorResult(result->val.err);
    case xltypeNum:
        return NumberResult(result->val.num);
    default:
        std::snprintf(text, sizeof text, "type %d", result->xltype);
        return text;
    }
}

std::string TextResult(const std::string& text) {
    return "text <" + text + "> len " + std::to_string(text.size());
}
std::string ErrorResult(int code) {
    return "error " + std::to_string(code);
}
std::string NumberResult(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "number %.17g", value);
    return text;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
