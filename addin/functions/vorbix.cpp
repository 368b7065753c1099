#include "addin/cache/call_thread.h"
#include "addin/cache/find_or_load_net.h"
#include "addin/cache/model_name.h"
#include "addin/cache/net_cache.h"
#include "addin/cache/net_lease.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/argument_walk.h"
#include "addin/functions/entry_points.h"
#include "addin/functions/excel_api.h"
#include "addin/functions/result_texts.h"
#include "excel/fp_state.h"
#include "excel/realign.h"
#include "model/evaluate.h"
#include "model/neural.h"
#include "trace/log.h"

namespace {

// One Vorbix call through either interface: the model name and the 28 input arguments. `thread`
// is the calling thread's record, looked up once by the caller (null where the interface keeps
// nothing per thread and the cache is VORBIX32's).
template <class Api>
CallResult EvaluateVorbix(typename Api::Oper* model, typename Api::Oper* const* args,
                          CallThread* thread) {
    model = Api::OrMissing(model);
    NameBuffer buffer;
    const unsigned char* name = nullptr;
    switch (Api::ValidName(model, &buffer, &name, thread != nullptr ? &thread->name : nullptr)) {
    case NameStatus::kNotText:
        return TextOf(kErrPE);
    case NameStatus::kBadName:
        return TextOf(kErrBN);
    default:
        break;
    }
    NetLease lease = AcquireNet(name, thread != nullptr ? &thread->nets : nullptr);
    if (!lease)
        return TextOf(kErrNF);
    CNeural* net = lease.net();
    RowWalk walk = BeginRowWalk(BeginThreadInputs(lease));
    const int32_t ninputs = net->nin;
    if (Tracing())
        LogMsg("# inputs %d\n", ninputs);
    if (!WalkArguments<Api>(&walk, args))
        return NoResult();

    // The count comes before any error value: a wrong count unloads the network, so that the
    // next call reads its file again.
    if (walk.netIn != ninputs) {
        if (Tracing())
            LogMsg("err ninputs=%d NetIn=%d\n", ninputs, walk.netIn);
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
    // VORBIX64 keeps its networks per thread; VORBIX32 needs no thread record.
    CallThread* thread = nullptr;
    if constexpr (kThreadedCache) {
        thread = ThisCallThread();
        if (thread == nullptr)
            return Excel4Api::Store(&result, ErrorOf(xlerrNum));
    }
    return Excel4Api::Store(&result, EvaluateVorbix<Excel4Api>(model, args, thread));
}

extern "C" VORBIX_REALIGN XLOPER12* VORBIX_STDCALL Vorbix12(
    XLOPER12* model, XLOPER12* in0, XLOPER12* in1, XLOPER12* in2, XLOPER12* in3, XLOPER12* in4,
    XLOPER12* in5, XLOPER12* in6, XLOPER12* in7, XLOPER12* in8, XLOPER12* in9, XLOPER12* in10,
    XLOPER12* in11, XLOPER12* in12, XLOPER12* in13, XLOPER12* in14, XLOPER12* in15, XLOPER12* in16,
    XLOPER12* in17, XLOPER12* in18, XLOPER12* in19, XLOPER12* in20, XLOPER12* in21, XLOPER12* in22,
    XLOPER12* in23, XLOPER12* in24, XLOPER12* in25, XLOPER12* in26, XLOPER12* in27) {
    // A calculation thread of Excel: the default floating-point state, and the call's trace
    // lines kept together in the log (a call that traces nothing opens no group).
    DefaultFloatState floatState;
    LogGroup lines(Tracing());
    XLOPER12* const args[kInputArgs] = {in0,  in1,  in2,  in3,  in4,  in5,  in6,  in7,  in8,  in9,
                                        in10, in11, in12, in13, in14, in15, in16, in17, in18, in19,
                                        in20, in21, in22, in23, in24, in25, in26, in27};
    // This thread's own result record: no two calculation threads share one, and no call
    // allocates or waits for xlAutoFree12. The thread's record is looked up once for the call.
    CallThread* thread = ThisCallThread();
    if (thread == nullptr)
        return NoMemoryResult12();
    return Excel12Api::Store(&thread->result, EvaluateVorbix<Excel12Api>(model, args, thread));
}
