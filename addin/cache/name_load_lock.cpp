/*
 * Makes threads that use the same name take turns, through one shared table under a mutex. The
 * constructor joins its name's entry or claims a free one, then sleeps until nobody holds it; the
 * destructor gives it up and wakes the sleepers. The mutex itself is free again once the
 * constructor returns.
 */
#include "addin/cache/name_load_lock.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "addin/cache/model_name.h"

namespace {

// The names being loaded or waited for. More names at once than entries wait for a free one.
constexpr int kEntries = 64;

struct Entry {
    uint8_t namelen;
    unsigned char name[kMaxModelName];
    int32_t users; // threads holding or waiting for this name; 0: the entry is free
    bool held;
};

struct Table {
    std::mutex lock;
    std::condition_variable changed;
    Entry entries[kEntries];
};

Table& TheTable() {
    // Static storage starts zeroed, so every entry begins free.
    static Table table;
    return table;
}

} // namespace

NameLoadLock::NameLoadLock(const unsigned char* name) {
    Table& table = TheTable();
    const uint8_t length = name[0] <= kMaxModelName ? name[0] : kMaxModelName;
    std::unique_lock<std::mutex> guard(table.lock);
    for (;;) {
        int found = -1;
        int free = -1;
        for (int i = 0; i < kEntries; ++i) {
            if (table.entries[i].users > 0 && table.entries[i].namelen == length &&
                std::memcmp(table.entries[i].name, name + 1, length) == 0) {
                found = i;
                break;
            }
            // The scan goes on past a free entry, since a later one may already carry the name.
            if (free == -1 && table.entries[i].users == 0)
                free = i;
        }
        if (found == -1 && free != -1) {
            Entry& entry = table.entries[free];
            entry.namelen = length;
            std::memcpy(entry.name, name + 1, length);
            entry.users = 0;
            entry.held = false;
            found = free;
        }
        if (found == -1) {
            table.changed.wait(guard);
            continue;
        }
        Entry& entry = table.entries[found];
        // Counted before waiting: the wait gives up the mutex, and a nonzero count keeps the entry
        // from being claimed for another name.
        ++entry.users;
        table.changed.wait(guard, [&] { return !entry.held; });
        entry.held = true;
        entry_ = found;
        return;
    }
}

NameLoadLock::~NameLoadLock() {
    Table& table = TheTable();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        Entry& entry = table.entries[entry_];
        entry.held = false;
        --entry.users;
    }
    // Wakes all, because waiters for different names and for a free entry share this condition.
    table.changed.notify_all();
}
