#include "addin/entry_points.h"
#include "addin/excel_api.h"
#include "addin/find_or_load_net.h"
#include "addin/model_name.h"
#include "addin/net_cache.h"
#include "addin/net_lease.h"
#include "addin/result_texts.h"
#include "addin/trace_flag.h"
#include "excel/fp_state.h"
#include "excel/realign.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "trace/log.h"

namespace {

constexpr int kInputArgs = 28;

// What the walk over one call's input arguments has gathered so far.
struct Walk {
    CNeural* net;
    InputSink sink;
    int32_t NetIn;     // numeric values seen, also those beyond the network's inputs
    int32_t errorCode; // the last error seen, -1 for none
};

// Excel may mark values it hands out with ownership bits; they do not change the type.
uint32_t BaseType(uint32_t xltype) {
    return xltype & ~static_cast<uint32_t>(xlbitXLFree | xlbitDLLFree);
}

// One element of a coerced reference or array, in storage order.
template <class Oper> void WalkElement(Walk* walk, int iArg, const Oper& element) {
    switch (element.xltype) {
    case xltypeNum:
        PutInput(walk->sink, walk->NetIn, element.val.num);
        if (Tracing())
            LogMsg("ref iArg=%d NetIn=%d val=%f\n", iArg, walk->NetIn, element.val.num);
        ++walk->NetIn;
        break;
    case xltypeErr:
        walk->errorCode = element.val.err;
        if (Tracing())
            LogMsg("err iArg=%d NetIn=%d\n", iArg, walk->NetIn);
        break;
    case xltypeNil:
        break;
    default:
        walk->errorCode = xlerrValue;
        break;
    }
}

// A reference or array argument: coerced into an array of values by Excel and walked.
// Returns false when Excel reports an uncalculated cell behind it.
template <class Api> bool WalkCoerced(Walk* walk, int iArg, typename Api::Oper* arg) {
    typename Api::Oper array;
    array.xltype = xltypeNil;
    int code = Api::CoerceToArray(arg, &array);
    if (code == xlretUncalced)
        return false;
    if (code != xlretSuccess) {
        // Excel made no array: nothing to walk or release. The argument counts as #VALUE!.
        walk->errorCode = xlerrValue;
        return true;
    }
    // The 2007+ record counts in signed 32 bits: a negative count is no array either.
    const int64_t rows = array.val.array.rows;
    const int64_t columns = array.val.array.columns;
    const int64_t count = rows * columns;
    if (BaseType(array.xltype) == xltypeMulti && rows >= 0 && columns >= 0 &&
        (array.val.array.lparray != nullptr || count == 0)) {
        for (int64_t i = 0; i < count; ++i)
            WalkElement(walk, iArg, array.val.array.lparray[i]);
    } else {
        walk->errorCode = xlerrValue;
    }
    Api::Free(&array);
    return true;
}

// A direct number. Inline, with the walk's state in the caller's registers: most calls pass
// only numbers, and a count kept in memory would chain every argument to the one before.
inline void WalkNumber(const InputSink& sink, int32_t* NetIn, int iArg, double value, bool trace) {
    float stored = PutInput(sink, *NetIn, value);
    if (trace) {
        LogMsg("iarg=%d NetIn=%d val=%f %f\n", iArg, *NetIn, value, static_cast<double>(stored));
    }
    ++*NetIn;
}

// Every other kind of argument. Returns false when the call has to end at once with a null
// result (uncalculated cell).
template <class Api> bool WalkArgument(Walk* walk, int iArg, typename Api::Oper* arg) {
    switch (arg->xltype) {
    case xltypeNum:
        WalkNumber(walk->sink, &walk->NetIn, iArg, arg->val.num, Tracing());
        return true;
    case xltypeRef:
    case xltypeSRef:
    case xltypeMulti:
        return WalkCoerced<Api>(walk, iArg, arg);
    case xltypeErr:
        walk->errorCode = arg->val.err;
        return true;
    case xltypeMissing:
        return true;
    default:
        walk->errorCode = xlerrValue;
        return true;
    }
}

// One Vorbix call through either interface: the model name and the 28 input arguments.
template <class Api>
CallResult EvaluateVorbix(typename Api::Oper* model, typename Api::Oper* const* args) {
    using Oper = typename Api::Oper;
    model = Api::OrMissing(model);
    NameBuffer buffer;
    const unsigned char* name = nullptr;
    switch (Api::ModelName(model, &buffer, &name)) {
    case NameStatus::kNotText:
        return TextOf(kErrPE);
    case NameStatus::kBadName:
        return TextOf(kErrBN);
    default:
        break;
    }
    if (CheckValid(name) != 0)
        return TextOf(kErrBN);
    NetLease lease = AcquireNet(name);
    if (!lease)
        return TextOf(kErrNF);
    CNeural* net = lease.net();
    Walk walk = {net, BeginThreadInputs(lease), 0, -1};
    int32_t ninputs = walk.net->nin;
    if (Tracing())
        LogMsg("# inputs %d\n", ninputs);

    const InputSink sink = walk.sink;
    const bool trace = Tracing(); // read once: nothing in the walk changes it
    int iArg = 0;
    if (!trace) {
        // The usual call: direct numbers, each with its input column, in a tight loop of their
        // own. It stops at the first argument of any other kind or past the inputs that have a
        // column, and the full walk goes on from there.
        const int run = sink.scaled < kInputArgs ? sink.scaled : kInputArgs;
        for (; iArg + 2 <= run; iArg += 2) {
            const Oper* first = args[iArg];
            const Oper* second = args[iArg + 1];
            if (first == nullptr || second == nullptr || first->xltype != xltypeNum ||
                second->xltype != xltypeNum) {
                break;
            }
            PutScaledInputPair(sink, iArg, first->val.num, second->val.num);
        }
        for (; iArg < run; ++iArg) {
            const Oper* arg = args[iArg];
            if (arg == nullptr || arg->xltype != xltypeNum)
                break;
            PutScaledInput(sink, iArg, arg->val.num);
        }
    }
    int32_t NetIn = iArg; // one value per argument so far
    for (; iArg < kInputArgs; ++iArg) {
        Oper* arg = Api::OrMissing(args[iArg]);
        if (arg->xltype == xltypeNum) {
            WalkNumber(sink, &NetIn, iArg, arg->val.num, trace);
            continue;
        }
        walk.NetIn = NetIn;
        if (!WalkArgument<Api>(&walk, iArg, arg))
            return NoResult();
        NetIn = walk.NetIn;
    }
    walk.NetIn = NetIn;

    // The count comes before any error value: a wrong count unloads the network, so that the
    // next call reads its file again.
    if (walk.NetIn != ninputs) {
        if (Tracing())
            LogMsg("err ninputs=%d NetIn=%d\n", ninputs, walk.NetIn);
        UnloadNet(lease);
        return TextOf(kErrPI);
    }
    if (walk.errorCode != -1)
        return ErrorOf(walk.errorCode);
    return NumberOf(ComputeThreadOutput(lease));
}

} // namespace

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL
Vorbix(XLOPER* model, XLOPER* in0, XLOPER* in1, XLOPER* in2, XLOPER* in3, XLOPER* in4, XLOPER* in5,
       XLOPER* in6, XLOPER* in7, XLOPER* in8, XLOPER* in9, XLOPER* in10, XLOPER* in11, XLOPER* in12,
       XLOPER* in13, XLOPER* in14, XLOPER* in15, XLOPER* in16, XLOPER* in17, XLOPER* in18,
       XLOPER* in19, XLOPER* in20, XLOPER* in21, XLOPER* in22, XLOPER* in23, XLOPER* in24,
       XLOPER* in25, XLOPER* in26, XLOPER* in27) {
    static XLOPER result;
    XLOPER* const args[kInputArgs] = {in0,  in1,  in2,  in3,  in4,  in5,  in6,  in7,  in8,  in9,
                                      in10, in11, in12, in13, in14, in15, in16, in17, in18, in19,
                                      in20, in21, in22, in23, in24, in25, in26, in27};
    return Excel4Api::Store(&result, EvaluateVorbix<Excel4Api>(model, args));
}

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL Vorbix12(
    XLOPER12* model, XLOPER12* in0, XLOPER12* in1, XLOPER12* in2, XLOPER12* in3, XLOPER12* in4,
    XLOPER12* in5, XLOPER12* in6, XLOPER12* in7, XLOPER12* in8, XLOPER12* in9, XLOPER12* in10,
    XLOPER12* in11, XLOPER12* in12, XLOPER12* in13, XLOPER12* in14, XLOPER12* in15, XLOPER12* in16,
    XLOPER12* in17, XLOPER12* in18, XLOPER12* in19, XLOPER12* in20, XLOPER12* in21, XLOPER12* in22,
    XLOPER12* in23, XLOPER12* in24, XLOPER12* in25, XLOPER12* in26, XLOPER12* in27) {
    // A calculation thread of Excel: the default floating-point state, and the call's trace
    // lines kept together in the log.
    DefaultFloatState floatState;
    LogGroup lines;
    XLOPER12* const args[kInputArgs] = {in0,  in1,  in2,  in3,  in4,  in5,  in6,  in7,  in8,  in9,
                                        in10, in11, in12, in13, in14, in15, in16, in17, in18, in19,
                                        in20, in21, in22, in23, in24, in25, in26, in27};
    // This thread's own result record: no two calculation threads share one, and no call
    // allocates or waits for xlAutoFree12.
    thread_local XLOPER12 result;
    return Excel12Api::Store(&result, EvaluateVorbix<Excel12Api>(model, args));
}
