/*
 * Supplies the host tests with generated models, a fake Excel around the add-in, and readable
 * forms of results. EnnText turns a NetShape into model text; AddModel writes it where the add-in
 * finds it and loads a separate copy with LoadNet, whose evaluation gives the number to expect.
 * SetUp installs the fake before loading the add-in, and TearDown checks that values were released
 * before it undoes both. The log is shared and emptied by reading, so helpers drain it before the
 * step they want to record.
 */
#include "tests/host/host_fixture.h"

#include <memory>

#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "tests/support/enn_writer.h"
#include "tests/support/temp_files.h"

namespace {

// Not symmetric in its indices, so swapped loops change the result: h=0, i=1 gives 0.5, while h=1,
// i=0 gives -0.15.
double InputWeight(int h, int i) {
    return 0.25 * (i + 1) - 0.4 * h + 0.05 * i * h;
}
double InputScale(int i) {
    return 0.5 / (i + 1);
}
// Runs -1, 0, 1 and repeats, so negative, zero and positive offsets all occur once there are three
// inputs.
double InputOffset(int i) {
    return (i % 3) - 1;
}

} // namespace

std::string EnnText(const NetShape& shape) {
    std::vector<std::string> lines = ParamLines();
    lines.push_back(NetHeader(2, shape.nin, shape.nhid, shape.nout));
    std::vector<double> inputHidden;
    // The hidden unit runs fastest: all weights leaving input 0 come first, then those of input 1.
    // N4 below likewise lists all hidden units for output 0 before output 1.
    for (int i = 0; i < shape.nin; ++i)
        for (int h = 0; h < shape.nhid; ++h)
            inputHidden.push_back(InputWeight(h, i));
    lines.push_back(Section("N2", inputHidden));
    std::vector<double> hiddenBias;
    for (int h = 0; h < shape.nhid; ++h)
        hiddenBias.push_back(0.1 * (h + 1));
    lines.push_back(Section("N3", hiddenBias));
    std::vector<double> hiddenOutput;
    for (int o = 0; o < shape.nout; ++o)
        for (int h = 0; h < shape.nhid; ++h)
            hiddenOutput.push_back(0.7 - 0.3 * h + 0.1 * o);
    lines.push_back(Section("N4", hiddenOutput));
    lines.push_back(Section("N5", std::vector<double>(static_cast<std::size_t>(shape.nout), -0.2)));
    lines.push_back("N99");
    lines.push_back(DataHeader(0, shape.nin + shape.nout, 0, shape.nin, shape.nout));
    // A negative count means that every input is described. A smaller one, such as 1 of 3, gives a
    // file whose header still announces all the inputs, which the load tests use as a model that
    // must be refused.
    const int described = shape.describedInputs < 0 ? shape.nin : shape.describedInputs;
    for (int i = 0; i < described; ++i) {
        lines.push_back(Descriptor(
            "D6", Column(i, InputScale(i), InputOffset(i), "I", "in" + std::to_string(i), "x")));
    }
    for (int o = 0; o < shape.nout; ++o) {
        lines.push_back(Descriptor(
            "D7", Column(o, shape.outScale, shape.outOffset, "O", "out" + std::to_string(o), "y")));
    }
    return RenderEnn(lines, LineEnd::kLf);
}

float Reference::Scaled(double value, int index) const {
    return ScaleValue(net->datamat, static_cast<float>(value), 'I', index);
}

double Reference::Result(const std::vector<double>& numbers) const {
    double result = 0;
    // ADD_FAILURE does not leave the function, so a wrong count fails the test and a value is
    // still returned.
    if (EvaluateNumbers(net.get(), numbers.data(), static_cast<int>(numbers.size()), &result) !=
        EvalStatus::Ok)
        ADD_FAILURE() << "reference evaluation with a wrong count";
    return result;
}

void AddinTest::SetUp() {
    UseInterface(Interface());
    // Discards counts left from before, so that the comparison in TearDown covers this test alone.
    TakeDllFreeCounts();
    InstallFakeExcel(&fake);
    fake.exportCheck = AddinExports;
    std::string why;
    // A failed load ends SetUp here; GoogleTest then skips the test body but still runs TearDown.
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
    const DllFreeCounts results = TakeDllFreeCounts();
    // Equality catches both a result never given back and one given back twice.
    EXPECT_EQ(results.freed, results.marked) << "results marked xlbitDLLFree not given back";
#ifdef _WIN32
    EXPECT_EQ(vx_stdcall_violations, 0u) << "an export did not remove its arguments (stdcall)";
#endif
    UnloadAddin();
    InstallFakeExcel(nullptr);
    UseInterface(AddinInterface::kExcel4);
}

std::string AddinTest::ModelPath(const std::string& name) const {
    return AddinModelDirectory() + name + ".enn";
}

void AddinTest::WriteModel(const std::string& name, const std::string& text) {
    WriteFile(ModelPath(name), text);
}

// The reference network is loaded outside the add-in's cache, so it stays usable whatever the test
// does to the cached one. Copies of the Reference share it, and the last one deletes it.
Reference AddinTest::AddModel(const std::string& name, const NetShape& shape) {
    WriteModel(name, EnnText(shape));
    Reference ref;
    ref.path = ModelPath(name);
    ref.nin = shape.nin;
    log.Take();
    ref.net.reset(LoadNet(ref.path.c_str()), [](CNeural* net) { delete net; });
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_NE(ref.net, nullptr) << "fixture " << name << " does not load: " << LoadFailureReason();
    ref.loadLines = Lines(log.Take());
    // The reference must stay alive, so a second copy is loaded and deleted just to record the
    // lines of a destruction. Its load lines are dropped in between.
    CNeural* copy = LoadNet(ref.path.c_str());
    log.Take();
    delete copy;
    ref.destroyLines = Lines(log.Take());
    return ref;
}

void AddinTest::SetTrace(double value) {
    CallVorbixSet(Num(value), Missing(), Missing(), Missing());
    // Removes the "Trace set" line along with anything still unread, so the next TakeLog starts
    // from here.
    log.Take();
}

std::vector<std::string> AddinTest::TakeLog() {
    return Lines(log.Take());
}

void AddinTest::ExpectCachedCall(const std::string& name, const Reference& ref,
                                 const std::vector<double>& numbers) {
    // Tracing makes the cache hit visible in the log, and it stays on after the return.
    SetTrace(1);
    std::vector<XLOPER*> inputs;
    for (double value : numbers)
        inputs.push_back(Num(value));
    EXPECT_EQ(Describe(CallVorbix(Text(name), inputs)), NumberResult(ref.Result(numbers)));
    std::vector<std::string> lines = TakeLog();
    // Guards the index below. It ends only this helper, so a caller that must stop wraps the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Net already loaded\n");
}

// Each line keeps its newline, and a last line without one is kept as it is: "a\nb" gives "a\n"
// and "b". Empty text gives no lines.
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

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string DescribeCell(const ResultCell& cell) {
    switch (cell.type) {
    case xltypeNum:
        return NumberResult(cell.num);
    case xltypeErr:
        return ErrorResult(cell.err);
    case xltypeStr:
        return TextResult(cell.text);
    default:
        return "type " + std::to_string(cell.type);
    }
}

// An array is described by its size alone, even when it is 1 x 1. For a single value, at(0) throws
// if there is no cell instead of reading past the end.
std::string DescribeSingle(const ArrayResult& result) {
    if (result.null)
        return "null";
    if (result.array)
        return "array " + std::to_string(result.rows) + " x " + std::to_string(result.columns);
    return DescribeCell(result.cells.at(0));
}
