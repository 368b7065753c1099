#include "excel/entry_points.h"
#include "excel/oper_pool.h"
#include "excel/reg_table.h"
#include "functions/net_cache.h"
#include "trace/log.h"

void LibraryAttach() {
    PrepareRegTable();
    RemoveLogFile();
    EmptyNetCache();
    // In a real process these already hold their load-time values; the native build calls this
    // again to start a fresh "process", which must not inherit them.
    OperPoolReset();
    iNext = 0;
    iTrace = 0;
}
