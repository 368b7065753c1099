// The add-in's entry points driven with arbitrary XLOPER arguments against the in-process fake
// Excel: every type code (unknown ones too), texts of any length and bytes, arrays and
// references of any shape, error codes, uncalculated cells and failing coercions. Each result
// must be null or a number, a text or an error value; nothing Excel handed out may be kept; and
// a normal call afterwards must still give the right number.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "excel/counted_string.h"
#include "excel/xloper.h"
#include "fuzz/fuzz_models.h"
#include "fuzz/fuzz_temp_file.h"
#include "host/addin_under_test.h"
#include "host/fake_excel.h"
#include "trace/paths.h"

namespace {

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_worksheet: %s\n", what.c_str());
    std::abort();
}

// Zeroed memory that an unknown type code's value points at, so that code reading it by
// mistake reads zeros instead of wild memory (the sanitizers still see an overrun of it).
unsigned char safeBlock[256];

// Everything the arguments of one run point into; released at the end of the run.
struct ArgumentStore {
    std::deque<XLOPER> opers;
    std::deque<std::vector<unsigned char>> texts;
    std::deque<std::vector<XLOPER>> arrays;
    std::deque<MultiRef> refs;

    XLOPER* New(uint16_t type) {
        opers.emplace_back();
        opers.back().xltype = type;
        return &opers.back();
    }
    // A counted string with the full 256 bytes behind it, as Excel's texts have.
    unsigned char* Text(const std::string& chars) {
        texts.push_back(PStrFromString(chars));
        texts.back().resize(256, 0);
        return texts.back().data();
    }
};

const uint16_t kKnownTypes[] = {xltypeNum,  xltypeStr,   xltypeBool,    xltypeRef,
                                xltypeErr,  xltypeMulti, xltypeMissing, xltypeNil,
                                xltypeSRef, xltypeInt,   xltypeFlow};

double FuzzNumber(FuzzedDataProvider& in) {
    static const double special[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     150.0,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::max(),
                                     -std::numeric_limits<double>::max(),
                                     3.5e38,
                                     1e-40,
                                     65536.0,
                                     2147483648.0};
    if (in.ConsumeBool())
        return in.PickValueInArray(special);
    uint64_t bits = in.ConsumeIntegral<uint64_t>();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string FuzzText(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return FuzzModelNames()[in.ConsumeIntegralInRange<std::size_t>(0, FuzzModelNames().size() -
                                                                              1)];
    case 1:
        return std::string(in.ConsumeIntegralInRange<std::size_t>(0, 255),
                           static_cast<char>(in.ConsumeIntegral<uint8_t>()));
    default:
        return in.ConsumeRandomLengthString(255);
    }
}

uint16_t FuzzErrorCode(FuzzedDataProvider& in) {
    static const uint16_t codes[] = {xlerrNull, xlerrDiv0, xlerrValue, xlerrRef,
                                     xlerrName, xlerrNum,  xlerrNA};
    return in.ConsumeBool() ? in.PickValueInArray(codes) : in.ConsumeIntegral<uint16_t>();
}

XLREF FuzzArea(FuzzedDataProvider& in) {
    // Areas stay small (the fake reads every cell), but may be reversed or empty.
    XLREF area;
    const int row = in.ConsumeIntegralInRange(0, 12);
    const int column = in.ConsumeIntegralInRange(0, 12);
    area.rwFirst = static_cast<uint16_t>(row);
    area.rwLast = static_cast<uint16_t>(std::max(0, row + in.ConsumeIntegralInRange(-2, 40)));
    area.colFirst = static_cast<uint8_t>(column);
    area.colLast = static_cast<uint8_t>(std::max(0, column + in.ConsumeIntegralInRange(-2, 40)));
    return area;
}

XLOPER* FuzzOper(FuzzedDataProvider& in, ArgumentStore& store, int depth);

// One scalar (or unknown) value: what an array element may be.
void FillScalar(FuzzedDataProvider& in, ArgumentStore& store, XLOPER* oper, uint16_t type) {
    oper->xltype = type;
    switch (type) {
    case xltypeNum:
        oper->val.num = FuzzNumber(in);
        break;
    case xltypeStr:
        oper->val.str = store.Text(FuzzText(in));
        break;
    case xltypeBool:
        oper->val.xbool = in.ConsumeIntegral<uint16_t>();
        break;
    case xltypeErr:
        oper->val.err = FuzzErrorCode(in);
        break;
    case xltypeInt:
        oper->val.w = in.ConsumeIntegral<int16_t>();
        break;
    default:
        oper->val.str = safeBlock;
        break;
    }
}

XLOPER* FuzzOper(FuzzedDataProvider& in, ArgumentStore& store, int depth) {
    const int choice = in.ConsumeIntegralInRange(0, 14);
    if (choice == 0)
        return nullptr; // Excel never passes one; the add-in takes it as missing
    uint16_t type;
    if (choice <= 11)
        type = kKnownTypes[choice - 1];
    else if (choice == 12)
        type = in.ConsumeIntegral<uint16_t>(); // any code, flag bits included
    else
        type = xltypeNum;
    XLOPER* oper = store.New(type);
    switch (type) {
    case xltypeSRef:
        oper->val.sref.count = 1;
        oper->val.sref.ref = FuzzArea(in);
        return oper;
    case xltypeRef: {
        std::vector<XLREF> areas(in.ConsumeIntegralInRange<std::size_t>(0, 4));
        for (XLREF& area : areas)
            area = FuzzArea(in);
        store.refs.emplace_back();
        BuildMultiRef(&store.refs.back(), areas);
        *oper = store.refs.back().oper;
        return oper;
    }
    case xltypeMulti: {
        // Excel's arrays hold scalars; a deeper level only ever gets scalars.
        int rows = in.ConsumeIntegralInRange(0, depth == 0 ? 64 : 4);
        int columns = in.ConsumeIntegralInRange(0, depth == 0 ? 64 : 4);
        if (in.ConsumeIntegralInRange(0, 15) == 0) {
            rows = in.ConsumeIntegralInRange(1, 3000); // thousands of elements in one row/column
            columns = in.ConsumeBool() ? 1 : 2;
        }
        store.arrays.emplace_back(static_cast<std::size_t>(rows * columns));
        std::vector<XLOPER>& elements = store.arrays.back();
        for (XLOPER& element : elements) {
            const int pick = in.ConsumeIntegralInRange(0, 7);
            const uint16_t scalar[] = {xltypeNum, xltypeStr,     xltypeBool, xltypeErr,
                                       xltypeNil, xltypeMissing, xltypeInt};
            FillScalar(in, store, &element,
                       pick < 7 ? scalar[pick] : in.ConsumeIntegral<uint16_t>());
        }
        oper->val.array.lparray = elements.empty() ? nullptr : elements.data();
        oper->val.array.rows = static_cast<uint16_t>(rows);
        oper->val.array.columns = static_cast<uint16_t>(columns);
        return oper;
    }
    case xltypeRef | xltypeMulti:
    case xltypeFlow:
        oper->val.str = safeBlock;
        return oper;
    default:
        // Unknown codes that carry a reference or array bit are given a harmless value too.
        if ((type & (xltypeRef | xltypeSRef | xltypeMulti | xltypeStr)) != 0 && type != xltypeStr) {
            oper->val.str = safeBlock;
            return oper;
        }
        FillScalar(in, store, oper, type);
        return oper;
    }
}

void FillSheet(FuzzedDataProvider& in, FakeExcel& fake) {
    const int count = in.ConsumeIntegralInRange(0, 24);
    for (int i = 0; i < count; ++i) {
        const int row = in.ConsumeIntegralInRange(0, 16);
        const int column = in.ConsumeIntegralInRange(0, 16);
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            fake.SetCell(row, column, Cell::Number(FuzzNumber(in)));
            break;
        case 1:
            fake.SetCell(row, column, Cell::Text(FuzzText(in)));
            break;
        case 2:
            fake.SetCell(row, column, Cell::Logical(in.ConsumeBool()));
            break;
        case 3:
            fake.SetCell(row, column, Cell::Error(FuzzErrorCode(in)));
            break;
        case 4:
            fake.SetCell(row, column, Cell::Uncalculated());
            break;
        default:
            fake.SetCell(row, column, Cell::Empty());
            break;
        }
    }
    static const int failures[] = {
        0, 0, 0, 0, xlretInvXloper, xlretFailed, xlretAbort, xlretUncalced};
    fake.coerceFailure = in.PickValueInArray(failures);
}

bool IsResultText(const XLOPER* result) {
    static const char* texts[] = {"ErrPE", "ErrBN", "ErrNF", "ErrPI", ""}; // "": VorbixSet
    if (result->val.str == nullptr)
        return false;
    const std::string text = PStrToString(result->val.str);
    for (const char* t : texts)
        if (text == t)
            return true;
    return false;
}

// What a worksheet function may hand back: null, a finite number, a result text or an error.
void CheckWorksheetResult(const XLOPER* result, const char* function) {
    if (result == nullptr)
        return;
    switch (result->xltype) {
    case xltypeNum:
        if (!std::isfinite(result->val.num))
            Fail(std::string(function) + " returned a number that is not finite");
        return;
    case xltypeStr:
        if (!IsResultText(result))
            Fail(std::string(function) + " returned an unknown text");
        return;
    case xltypeErr:
    case xltypeInt:
    case xltypeBool:
    case xltypeNil:
        return;
    default:
        Fail(std::string(function) + " returned type " + std::to_string(result->xltype));
    }
}

// A callback's result may also be a text (the add-in's long name) or a registration's result.
void CheckCallbackResult(const XLOPER* result, const char* function) {
    if (result == nullptr)
        return;
    if (result->xltype == xltypeStr) {
        if (result->val.str == nullptr)
            Fail(std::string(function) + " returned a text without characters");
        volatile unsigned char last = result->val.str[result->val.str[0]];
        (void)last;
        return;
    }
    if (result->xltype != xltypeNum && result->xltype != xltypeErr && result->xltype != xltypeInt &&
        result->xltype != xltypeNil && result->xltype != xltypeBool &&
        result->xltype != xltypeMissing)
        Fail(std::string(function) + " returned type " + std::to_string(result->xltype));
}

void CheckFake(const FakeExcel& fake, const char* after) {
    if (!fake.problems.empty())
        Fail(std::string("after ") + after + ", fake Excel reports: " + fake.problems.front());
    if (fake.Outstanding() != 0)
        Fail(std::string("after ") + after + ", values Excel handed out were not freed");
}

double HealthyResult(ArgumentStore& store) {
    XLOPER* name = store.New(xltypeStr);
    name->val.str = store.Text(kHealthyModel);
    std::vector<XLOPER*> inputs;
    const double values[kHealthyInputs] = {200.0, 1.5, 0.25, 40.0};
    for (double v : values) {
        XLOPER* x = store.New(xltypeNum);
        x->val.num = v;
        inputs.push_back(x);
    }
    XLOPER* result = CallVorbix(name, inputs);
    if (result == nullptr || result->xltype != xltypeNum)
        Fail("the normal call does not give a number");
    return result->val.num;
}

// The normal call's number in a fresh add-in.
double expectedHealthy = 0;

void SetUpOnce() {
    SetLogFilePath((FuzzScratchDir() + "vorbix.log").c_str());
    FakeExcel fake;
    InstallFakeExcel(&fake);
    std::string why;
    if (!LoadAddin(&why))
        Fail("cannot start the add-in: " + why);
    SetModelDirectory(FuzzModelDirectory().c_str());
    ArgumentStore store;
    expectedHealthy = HealthyResult(store);
    UnloadAddin();
    InstallFakeExcel(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = (SetUpOnce(), true);
    (void)ready;

    FuzzedDataProvider in(data, size);
    FakeExcel fake;
    InstallFakeExcel(&fake);
    std::string why;
    if (!LoadAddin(&why))
        Fail("cannot start the add-in: " + why);
    SetModelDirectory(FuzzModelDirectory().c_str());
    FillSheet(in, fake);

    ArgumentStore store;
    const int calls = in.ConsumeIntegralInRange(1, 6);
    for (int call = 0; call < calls && in.remaining_bytes() > 0; ++call) {
        const char* name = "";
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2: {
            name = "Vorbix";
            XLOPER* model = FuzzOper(in, store, 0);
            std::vector<XLOPER*> inputs(in.ConsumeIntegralInRange<std::size_t>(0, 28));
            for (XLOPER*& input : inputs)
                input = FuzzOper(in, store, 0);
            CheckWorksheetResult(CallVorbix(model, inputs), name);
            break;
        }
        case 3: {
            name = "VorbixSet";
            XLOPER* a[4];
            for (XLOPER*& arg : a)
                arg = FuzzOper(in, store, 0);
            CheckWorksheetResult(CallVorbixSet(a[0], a[1], a[2], a[3]), name);
            break;
        }
        case 4: {
            name = "Vorbixm";
            XLOPER* a[3];
            for (XLOPER*& arg : a)
                arg = FuzzOper(in, store, 0);
            CheckWorksheetResult(CallVorbixm(a[0], a[1], a[2]), name);
            break;
        }
        case 5:
            name = "xlAutoRegister";
            CheckCallbackResult(AutoRegister(FuzzOper(in, store, 0)), name);
            break;
        case 6:
            name = "xlAddInManagerInfo";
            CheckCallbackResult(AddInManagerInfo(FuzzOper(in, store, 0)), name);
            break;
        case 7:
            name = "xlAutoOpen/xlAutoClose";
            (in.ConsumeBool() ? AutoOpen : AutoClose)();
            break;
        default:
            name = "xlAutoAdd/xlAutoRemove";
            (in.ConsumeBool() ? AutoAdd : AutoRemove)();
            break;
        }
        CheckFake(fake, name);
    }

    // The add-in still works: a normal call gives the same number as in a fresh add-in.
    fake.coerceFailure = 0;
    const double now = HealthyResult(store);
    if (std::memcmp(&now, &expectedHealthy, sizeof now) != 0)
        Fail("the normal call gives a different number after the fuzzed calls");
    CheckFake(fake, "the normal call");

    UnloadAddin();
    InstallFakeExcel(nullptr);
    return 0;
}
