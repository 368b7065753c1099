// VorbixRows and VorbixOutputs: the worksheet functions of the 2007+ interface alone (VORBIX64),
// whose results are arrays that spill. Both are thread-safe: everything a call writes lives in
// its own work areas and its own result, the network being only read.
#include <cstdint>

#include "addin/cache/net_lease.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/argument_walk.h"
#include "addin/functions/array_result12.h"
#include "addin/functions/entry_points.h"
#include "addin/functions/excel_api.h"
#include "addin/functions/model_lease.h"
#include "addin/functions/result_texts.h"
#include "excel/fp_state.h"
#include "excel/realign.h"
#include "excel/xl_call12.h"
#include "model/neural.h"
#include "model/row_scoring.h"
#include "trace/log.h"

namespace {

using Oper = XLOPER12;

// How the optional third argument of VorbixRows reads.
enum class Flag { kFalse, kTrue, kBad, kUncalced };

Flag ReadFlag(Oper* arg) {
    arg = Excel12Api::OrMissing(arg);
    switch (arg->xltype) {
    case xltypeMissing:
    case xltypeNil:
        return Flag::kFalse;
    case xltypeBool:
        return arg->val.xbool != 0 ? Flag::kTrue : Flag::kFalse;
    case xltypeNum:
        return arg->val.num != 0 ? Flag::kTrue : Flag::kFalse;
    case xltypeRef:
    case xltypeSRef: {
        // A cell holding TRUE or FALSE (or a number, or nothing), read through Excel.
        Oper value;
        value.xltype = xltypeNil;
        const int code = Excel12Api::CoerceToArray(arg, &value);
        if (code == xlretUncalced)
            return Flag::kUncalced;
        if (code != xlretSuccess)
            return Flag::kBad;
        Flag flag = Flag::kBad;
        if (argument_walk::BaseType(value.xltype) == xltypeMulti && value.val.array.rows == 1 &&
            value.val.array.columns == 1 && value.val.array.lparray != nullptr) {
            const Oper& cell = value.val.array.lparray[0];
            if (cell.xltype == xltypeBool || cell.xltype == xltypeNum || cell.xltype == xltypeNil)
                flag = ReadFlag(&value.val.array.lparray[0]);
        }
        Excel12Api::Free(&value);
        return flag;
    }
    default:
        return Flag::kBad;
    }
}

// A single-cell result: the calling thread's own record, not marked for xlAutoFree12, as for
// Vorbix (Excel reads it before this thread calls again).
Oper* SingleResult(const CallResult& result) {
    thread_local XLOPER12 record;
    return Excel12Api::Store(&record, result);
}

// The single error value of a call that cannot be scored as a whole.
Oper* WholeCallError(int32_t code) {
    return SingleResult(ErrorOf(code));
}

// Scores the rows x columns cells at `cells` into a new array result.
Oper* ScoreIntoArray(CNeural* net, const Oper* cells, int32_t rows, int32_t columns,
                     bool allOutputs) {
    if (rows < 1 || columns < 1 || cells == nullptr)
        return WholeCallError(xlerrValue);
    if (net->nout < 1)
        return WholeCallError(xlerrNum);
    ArrayStatus status;
    Oper* result = NewArrayResult12(rows, allOutputs ? net->nout : 1, &status);
    if (result == nullptr)
        return WholeCallError(status == ArrayStatus::kTooLarge ? xlerrValue : xlerrNum);
    ArrayResultSink sink(result);
    const ScoreOutcome outcome =
        ScoreRows<OperCell<Oper>>(net, cells, rows, columns, allOutputs, sink);
    if (outcome == ScoreOutcome::Done)
        return result;
    FreeArrayResult12(result);
    return WholeCallError(outcome == ScoreOutcome::OutOfMemory || outcome == ScoreOutcome::NoOutputs
                              ? xlerrNum
                              : xlerrValue);
}

Oper* EvaluateRows(Oper* model, Oper* rows, Oper* allOutputs) {
    const unsigned char* failure = nullptr;
    NetLease lease = LeaseModel(model, &failure);
    if (!lease)
        return SingleResult(TextOf(failure));
    CNeural* net = lease.net();
    if (Tracing())
        LogMsg("# inputs %d\n", net->nin);

    const Flag flag = ReadFlag(allOutputs);
    if (flag == Flag::kUncalced)
        return nullptr;
    if (flag == Flag::kBad)
        return WholeCallError(xlerrValue);
    const bool every = flag == Flag::kTrue;

    rows = Excel12Api::OrMissing(rows);
    switch (rows->xltype) {
    case xltypeMulti:
        // An array is already values: read in place, as Excel would coerce it to itself.
        return ScoreIntoArray(net, rows->val.array.lparray, rows->val.array.rows,
                              rows->val.array.columns, every);
    case xltypeRef:
    case xltypeSRef: {
        Oper array;
        array.xltype = xltypeNil;
        const int code = Excel12Api::CoerceToArray(rows, &array);
        if (code == xlretUncalced)
            return nullptr;
        if (code != xlretSuccess)
            return WholeCallError(xlerrValue);
        Oper* result = argument_walk::BaseType(array.xltype) == xltypeMulti
                           ? ScoreIntoArray(net, array.val.array.lparray, array.val.array.rows,
                                            array.val.array.columns, every)
                           : WholeCallError(xlerrValue);
        Excel12Api::Free(&array);
        return result;
    }
    case xltypeMissing:
        return WholeCallError(xlerrValue);
    default:
        // A single value given directly: a table of one row of one cell.
        return ScoreIntoArray(net, rows, 1, 1, every);
    }
}

Oper* EvaluateOutputs(Oper* model, Oper* const* args) {
    const unsigned char* failure = nullptr;
    NetLease lease = LeaseModel(model, &failure);
    if (!lease)
        return SingleResult(TextOf(failure));
    CNeural* net = lease.net();
    const int32_t ninputs = net->nin;
    if (Tracing())
        LogMsg("# inputs %d\n", ninputs);

    // One row of the row machinery: the walk writes into its inputs, and the row's every output
    // comes from the same pass as VorbixRows's, whose first is Vorbix's result bit for bit.
    RowWork work;
    if (OpenRowWork(&work, net, 1, true) != ScoreOutcome::Done)
        return WholeCallError(xlerrNum);
    struct EndWork {
        RowWork* work;
        ~EndWork() { CloseRowWork(work); }
    } endWork{&work};
    RowWalk walk = BeginRow(&work);
    if (!WalkArguments<Excel12Api>(&walk, args))
        return nullptr;
    // As Vorbix: a wrong count unloads the network, so that the next call reads its file again.
    if (walk.netIn != ninputs) {
        if (Tracing())
            LogMsg("err ninputs=%d NetIn=%d\n", ninputs, walk.netIn);
        UnloadNet(lease);
        return SingleResult(TextOf(kErrPI));
    }
    if (walk.errorCode != -1)
        return WholeCallError(walk.errorCode);
    ArrayStatus status;
    Oper* result = NewArrayResult12(1, net->nout, &status);
    if (result == nullptr)
        return WholeCallError(status == ArrayStatus::kTooLarge ? xlerrValue : xlerrNum);
    ArrayResultSink sink(result);
    EndRow(&work, 0, walk, sink);
    FinishRows(&work, sink);
    return result;
}

} // namespace

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL VorbixRows12(XLOPER12* model, XLOPER12* rows,
                                                                XLOPER12* allOutputs) {
    DefaultFloatState floatState;
    LogGroup lines;
    return EvaluateRows(model, rows, allOutputs);
}

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL VorbixOutputs12(
    XLOPER12* model, XLOPER12* in0, XLOPER12* in1, XLOPER12* in2, XLOPER12* in3, XLOPER12* in4,
    XLOPER12* in5, XLOPER12* in6, XLOPER12* in7, XLOPER12* in8, XLOPER12* in9, XLOPER12* in10,
    XLOPER12* in11, XLOPER12* in12, XLOPER12* in13, XLOPER12* in14, XLOPER12* in15, XLOPER12* in16,
    XLOPER12* in17, XLOPER12* in18, XLOPER12* in19, XLOPER12* in20, XLOPER12* in21, XLOPER12* in22,
    XLOPER12* in23, XLOPER12* in24, XLOPER12* in25, XLOPER12* in26, XLOPER12* in27) {
    DefaultFloatState floatState;
    LogGroup lines;
    XLOPER12* const args[kInputArgs] = {in0,  in1,  in2,  in3,  in4,  in5,  in6,  in7,  in8,  in9,
                                        in10, in11, in12, in13, in14, in15, in16, in17, in18, in19,
                                        in20, in21, in22, in23, in24, in25, in26, in27};
    return EvaluateOutputs(model, args);
}
