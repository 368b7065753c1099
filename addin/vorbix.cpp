#include "addin/entry_points.h"
#include "addin/find_or_load_net.h"
#include "addin/model_name.h"
#include "addin/net_cache.h"
#include "addin/net_lease.h"
#include "addin/result_texts.h"
#include "addin/trace_flag.h"
#include "excel/missing_arg.h"
#include "excel/realign.h"
#include "excel/xl_call.h"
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
uint16_t BaseType(uint16_t xltype) {
    return static_cast<uint16_t>(xltype & ~(xlbitXLFree | xlbitDLLFree));
}

// One element of a coerced reference or array, in storage order.
void WalkElement(Walk* walk, int iArg, const XLOPER& element) {
    switch (element.xltype) {
    case xltypeNum:
        PutInput(walk->sink, walk->NetIn, element.val.num);
        if (iTrace)
            LogMsg("ref iArg=%d NetIn=%d val=%f\n", iArg, walk->NetIn, element.val.num);
        ++walk->NetIn;
        break;
    case xltypeErr:
        walk->errorCode = element.val.err;
        if (iTrace)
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
bool WalkCoerced(Walk* walk, int iArg, XLOPER* arg) {
    XLOPER array;
    array.xltype = xltypeNil;
    int code = XlCall(xlCoerce, &array, 2, arg, NewIntOper(xltypeMulti));
    if (code == xlretUncalced)
        return false;
    if (code != xlretSuccess) {
        // Excel made no array: nothing to walk or release. The argument counts as #VALUE!.
        walk->errorCode = xlerrValue;
        return true;
    }
    uint32_t count = static_cast<uint32_t>(array.val.array.rows) * array.val.array.columns;
    if (BaseType(array.xltype) == xltypeMulti &&
        (array.val.array.lparray != nullptr || count == 0)) {
        for (uint32_t i = 0; i < count; ++i)
            WalkElement(walk, iArg, array.val.array.lparray[i]);
    } else {
        walk->errorCode = xlerrValue;
    }
    XlCall(xlFree, nullptr, 1, &array);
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
bool WalkArgument(Walk* walk, int iArg, XLOPER* arg) {
    switch (arg->xltype) {
    case xltypeNum:
        WalkNumber(walk->sink, &walk->NetIn, iArg, arg->val.num, iTrace != 0);
        return true;
    case xltypeRef:
    case xltypeSRef:
    case xltypeMulti:
        return WalkCoerced(walk, iArg, arg);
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

} // namespace

extern "C" VORBIX_REALIGN XLOPER* VORBIX_STDCALL
Vorbix(XLOPER* model, XLOPER* in0, XLOPER* in1, XLOPER* in2, XLOPER* in3, XLOPER* in4, XLOPER* in5,
       XLOPER* in6, XLOPER* in7, XLOPER* in8, XLOPER* in9, XLOPER* in10, XLOPER* in11, XLOPER* in12,
       XLOPER* in13, XLOPER* in14, XLOPER* in15, XLOPER* in16, XLOPER* in17, XLOPER* in18,
       XLOPER* in19, XLOPER* in20, XLOPER* in21, XLOPER* in22, XLOPER* in23, XLOPER* in24,
       XLOPER* in25, XLOPER* in26, XLOPER* in27) {
    static XLOPER result;
    model = OrMissing(model);
    if (model->xltype != xltypeStr || model->val.str == nullptr) {
        SetTextResult(&result, kErrPE);
        return &result;
    }
    const unsigned char* name = model->val.str;
    if (CheckValid(name) != 0) {
        SetTextResult(&result, kErrBN);
        return &result;
    }
    NetLease lease = AcquireNet(name);
    if (!lease) {
        SetTextResult(&result, kErrNF);
        return &result;
    }
    CNeural* net = lease.net();
    Walk walk = {net, BeginThreadInputs(lease), 0, -1};
    int32_t ninputs = walk.net->nin;
    if (iTrace)
        LogMsg("# inputs %d\n", ninputs);

    XLOPER* const args[kInputArgs] = {in0,  in1,  in2,  in3,  in4,  in5,  in6,  in7,  in8,  in9,
                                      in10, in11, in12, in13, in14, in15, in16, in17, in18, in19,
                                      in20, in21, in22, in23, in24, in25, in26, in27};
    const InputSink sink = walk.sink;
    const bool trace = iTrace != 0; // read once: nothing in the walk changes it
    int iArg = 0;
    if (!trace) {
        // The usual call: direct numbers, each with its input column, in a tight loop of their
        // own. It stops at the first argument of any other kind or past the inputs that have a
        // column, and the full walk goes on from there.
        const int run = sink.scaled < kInputArgs ? sink.scaled : kInputArgs;
        for (; iArg + 2 <= run; iArg += 2) {
            const XLOPER* first = args[iArg];
            const XLOPER* second = args[iArg + 1];
            if (first == nullptr || second == nullptr || first->xltype != xltypeNum ||
                second->xltype != xltypeNum) {
                break;
            }
            PutScaledInputPair(sink, iArg, first->val.num, second->val.num);
        }
        for (; iArg < run; ++iArg) {
            const XLOPER* arg = args[iArg];
            if (arg == nullptr || arg->xltype != xltypeNum)
                break;
            PutScaledInput(sink, iArg, arg->val.num);
        }
    }
    int32_t NetIn = iArg; // one value per argument so far
    for (; iArg < kInputArgs; ++iArg) {
        XLOPER* arg = OrMissing(args[iArg]);
        if (arg->xltype == xltypeNum) {
            WalkNumber(sink, &NetIn, iArg, arg->val.num, trace);
            continue;
        }
        walk.NetIn = NetIn;
        if (!WalkArgument(&walk, iArg, arg))
            return nullptr;
        NetIn = walk.NetIn;
    }
    walk.NetIn = NetIn;

    // The count comes before any error value: a wrong count unloads the network, so that the
    // next call reads its file again.
    if (walk.NetIn != ninputs) {
        if (iTrace)
            LogMsg("err ninputs=%d NetIn=%d\n", ninputs, walk.NetIn);
        UnloadNet(lease);
        SetTextResult(&result, kErrPI);
        return &result;
    }
    if (walk.errorCode != -1) {
        SetErrorResult(&result, walk.errorCode);
        return &result;
    }
    SetNumberResult(&result, ComputeThreadOutput(lease));
    return &result;
}
