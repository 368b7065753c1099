// The walk over the 28 input arguments of one evaluation (Vorbix, VorbixOutputs), through either
// interface: direct numbers, references and arrays coerced by Excel and read row by row, error
// values, left-out arguments. Every cell goes through WalkCell (addin/functions/row_walk.h), the
// one set of rules that the rows of VorbixRows follow as well; this adds the coercion and the trace
// lines.
#pragma once

#include <cstdint>

#include "addin/cache/trace_flag.h"
#include "addin/functions/row_walk.h"
#include "excel/xloper.h"
#include "trace/log.h"

constexpr int kInputArgs = 28;

namespace argument_walk {

// Excel may mark values it hands out with ownership bits; they do not change the type.
inline uint32_t BaseType(uint32_t xltype) {
    return xltype & ~static_cast<uint32_t>(xlbitXLFree | xlbitDLLFree);
}

// One element of a coerced reference or array, in storage order.
template <class Oper> void WalkElement(RowWalk* walk, int iArg, const Oper& element, bool trace) {
    if (trace) {
        switch (OperCell<Oper>::Kind(element)) {
        case CellKind::Number:
            LogMsg("ref iArg=%d NetIn=%d val=%f\n", iArg, walk->netIn, element.val.num);
            break;
        case CellKind::Error:
            LogMsg("err iArg=%d NetIn=%d\n", iArg, walk->netIn);
            break;
        default:
            break;
        }
    }
    WalkCell<OperCell<Oper>>(walk, element);
}

// A reference or array argument: coerced into an array of values by Excel and walked.
// Returns false when Excel reports an uncalculated cell behind it.
template <class Api>
bool WalkCoerced(RowWalk* walk, int iArg, typename Api::Oper* arg, bool trace) {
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
            WalkElement(walk, iArg, array.val.array.lparray[i], trace);
    } else {
        walk->errorCode = xlerrValue;
    }
    Api::Free(&array);
    return true;
}

// A direct number. Inline, with the walk's count in the caller's registers: most calls pass
// only numbers, and a count kept in memory would chain every argument to the one before.
inline void WalkDirectNumber(const InputSink& sink, int32_t* netIn, int iArg, double value,
                             bool trace) {
    float stored = PutInput(sink, *netIn, value);
    if (trace) {
        LogMsg("iarg=%d NetIn=%d val=%f %f\n", iArg, *netIn, value, static_cast<double>(stored));
    }
    ++*netIn;
}

// Every other kind of argument. Returns false when the call has to end at once with a null
// result (uncalculated cell).
template <class Api>
bool WalkOtherArgument(RowWalk* walk, int iArg, typename Api::Oper* arg, bool trace) {
    switch (arg->xltype) {
    case xltypeRef:
    case xltypeSRef:
    case xltypeMulti:
        return WalkCoerced<Api>(walk, iArg, arg, trace);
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

} // namespace argument_walk

// Walks the 28 input arguments (null pointers read as left out) into `walk`, which starts a
// fresh evaluation. Returns false when Excel reports an uncalculated cell behind one of them:
// the call then ends at once with a null result.
template <class Api> bool WalkArguments(RowWalk* walk, typename Api::Oper* const* args) {
    using Oper = typename Api::Oper;
    using namespace argument_walk;
    const InputSink sink = walk->sink;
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
    int32_t netIn = iArg; // one value per argument so far
    for (; iArg < kInputArgs; ++iArg) {
        Oper* arg = Api::OrMissing(args[iArg]);
        if (arg->xltype == xltypeNum) {
            WalkDirectNumber(sink, &netIn, iArg, arg->val.num, trace);
            continue;
        }
        walk->netIn = netIn;
        if (!WalkOtherArgument<Api>(walk, iArg, arg, trace))
            return false;
        netIn = walk->netIn;
    }
    walk->netIn = netIn;
    return true;
}
