// The add-in's entry points driven with arbitrary XLOPER arguments against the in-process fake
// Excel: every type code (unknown ones too), texts of any length and bytes, arrays and
// references of any shape, error codes, uncalculated cells and failing coercions. Each call goes
// through either interface (the 2007+ one gets the values as XLOPER12), and the array functions
// VorbixRows12 and VorbixOutputs12 get them too. Each result must be null or a number, a text or
// an error value; every result marked for xlAutoFree12 is given back; nothing Excel handed out may
// be kept; and a normal call afterwards must still give the right number.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "excel/counted_string.h"
#include "excel/xloper.h"
#include "fuzz/fuzz_models.h"
#include "host/addin_under_test.h"
#include "host/fake_excel.h"
#include "host/oper12_convert.h"
#include "tests/support/bits.h"
#include "tests/support/excel_values.h"
#include "tests/support/temp_files.h"
#include "trace/paths.h"

namespace {

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_worksheet: %s\n", what.c_str());
    std::abort();
}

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
    return DoubleFromBits(in.ConsumeIntegral<uint64_t>());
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

XLOPER* FuzzOper(FuzzedDataProvider& in, ExcelValues& store, int depth);

// One scalar (or unknown) value: what an array element may be.
void FillScalar(FuzzedDataProvider& in, ExcelValues& store, XLOPER* oper, uint16_t type) {
    oper->xltype = type;
    switch (type) {
    case xltypeNum:
        oper->val.num = FuzzNumber(in);
        break;
    case xltypeStr:
        oper->val.str = store.Counted256(FuzzText(in));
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
        oper->val.str = store.ZeroBytes();
        break;
    }
}

XLOPER* FuzzOper(FuzzedDataProvider& in, ExcelValues& store, int depth) {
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
        *oper = *store.Areas(areas);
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
        XLOPER* array = store.BlankArray(rows, columns);
        for (int k = 0; k < rows * columns; ++k) {
            const int pick = in.ConsumeIntegralInRange(0, 7);
            const uint16_t scalar[] = {xltypeNum, xltypeStr,     xltypeBool, xltypeErr,
                                       xltypeNil, xltypeMissing, xltypeInt};
            FillScalar(in, store, &array->val.array.lparray[k],
                       pick < 7 ? scalar[pick] : in.ConsumeIntegral<uint16_t>());
        }
        return array;
    }
    case xltypeRef | xltypeMulti:
    case xltypeFlow:
        oper->val.str = store.ZeroBytes();
        return oper;
    default:
        // Unknown codes that carry a reference or array bit are given a harmless value too.
        if ((type & (xltypeRef | xltypeSRef | xltypeMulti | xltypeStr)) != 0 && type != xltypeStr) {
            oper->val.str = store.ZeroBytes();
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

// What a call may hand back: what Excel can take (null, a finite number, a text or an error).
void CheckShowable(const XLOPER* result, const char* function) {
    const std::string problem = WhyExcelCannotShow(result);
    if (!problem.empty())
        Fail(std::string(function) + " returned " + problem);
}

// A worksheet function's text is one of its result texts; a callback's may be any (the add-in's
// long name).
void CheckWorksheetResult(const XLOPER* result, const char* function) {
    CheckShowable(result, function);
    if (result != nullptr && result->xltype == xltypeStr && !IsResultText(result))
        Fail(std::string(function) + " returned an unknown text");
}

void CheckFake(const FakeExcel& fake, const char* after) {
    if (!fake.problems.empty())
        Fail(std::string("after ") + after + ", fake Excel reports: " + fake.problems.front());
    if (fake.Outstanding() != 0)
        Fail(std::string("after ") + after + ", values Excel handed out were not freed");
}

// What an array function gave: finite numbers, texts and error values only, and a result marked
// for xlAutoFree12 given back (the host does it once it has read the result).
void CheckArrayResult(const ArrayResult& result, const char* function) {
    for (const ResultCell& cell : result.cells) {
        const bool showable = (cell.type == xltypeNum && std::isfinite(cell.num)) ||
                              cell.type == xltypeStr || cell.type == xltypeErr ||
                              cell.type == xltypeNil;
        if (!showable)
            Fail(std::string(function) + " returned a cell Excel cannot show");
    }
    const DllFreeCounts counts = TakeDllFreeCounts();
    if (counts.marked != counts.freed)
        Fail(std::string(function) + "'s result was not given back");
}

double HealthyResult(ExcelValues& store) {
    std::vector<XLOPER*> inputs;
    const double values[kHealthyInputs] = {200.0, 1.5, 0.25, 40.0};
    for (double v : values)
        inputs.push_back(store.Num(v));
    XLOPER* result = CallVorbix(store.Text256(kHealthyModel), inputs);
    if (result == nullptr || result->xltype != xltypeNum)
        Fail("the normal call does not give a number");
    return result->val.num;
}

// The normal call's number in a fresh add-in.
double expectedHealthy = 0;

void SetUpOnce() {
    SetLogFilePath((MakeMemoryTempDir("fuzz") + "vorbix.log").c_str());
    FakeExcel fake;
    InstallFakeExcel(&fake);
    std::string why;
    if (!LoadAddin(&why))
        Fail("cannot start the add-in: " + why);
    SetModelDirectory(FuzzModelDirectory().c_str());
    ExcelValues store;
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

    ExcelValues store;
    OperArena wide;
    static const bool offers12 = AddinOffersExcel12();
    const int calls = in.ConsumeIntegralInRange(1, 6);
    for (int call = 0; call < calls && in.remaining_bytes() > 0; ++call) {
        const char* name = "";
        UseInterface(offers12 && in.ConsumeBool() ? AddinInterface::kExcel12
                                                  : AddinInterface::kExcel4);
        switch (in.ConsumeIntegralInRange(0, offers12 ? 12 : 9)) {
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
            CheckShowable(AutoRegister(FuzzOper(in, store, 0)), name);
            break;
        case 6:
            name = "xlAddInManagerInfo";
            CheckShowable(AddInManagerInfo(FuzzOper(in, store, 0)), name);
            break;
        case 7:
            name = "xlAutoOpen/xlAutoClose";
            (in.ConsumeBool() ? AutoOpen : AutoClose)();
            break;
        case 8:
        case 9:
            name = "xlAutoAdd/xlAutoRemove";
            (in.ConsumeBool() ? AutoAdd : AutoRemove)();
            break;
        case 10: {
            name = "VorbixRows12";
            XLOPER12* model = wide.To12(FuzzOper(in, store, 0));
            XLOPER12* rows = wide.To12(FuzzOper(in, store, 0));
            XLOPER12* allOutputs = wide.To12(FuzzOper(in, store, 0));
            CheckArrayResult(CallVorbixRows12(model, rows, allOutputs), name);
            break;
        }
        case 11:
            name = "VorbixInfo12";
            CheckArrayResult(CallVorbixInfo12(wide.To12(FuzzOper(in, store, 0))), name);
            break;
        default: {
            name = "VorbixOutputs12";
            XLOPER12* model = wide.To12(FuzzOper(in, store, 0));
            std::vector<XLOPER12*> inputs(in.ConsumeIntegralInRange<std::size_t>(0, 28));
            for (XLOPER12*& input : inputs)
                input = wide.To12(FuzzOper(in, store, 0));
            CheckArrayResult(CallVorbixOutputs12(model, inputs), name);
            break;
        }
        }
        CheckFake(fake, name);
    }

    // The add-in still works: a normal call gives the same number as in a fresh add-in.
    UseInterface(AddinInterface::kExcel4);
    fake.coerceFailure = 0;
    const double now = HealthyResult(store);
    if (!SameBits(now, expectedHealthy))
        Fail("the normal call gives a different number after the fuzzed calls");
    CheckFake(fake, "the normal call");

    UnloadAddin();
    InstallFakeExcel(nullptr);
    return 0;
}
