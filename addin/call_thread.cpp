#include "addin/call_thread.h"

CallThread& ThisCallThread() {
    thread_local CallThread thread = {};
    return thread;
}
