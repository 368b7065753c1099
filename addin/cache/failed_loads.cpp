/*
 * Keeps a small table of model names whose files failed to load, each with the stamp of the file
 * tried. Every access holds the table's lock, and a name has at most one entry, so the first match
 * decides.
 */
#include "addin/cache/failed_loads.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "addin/cache/model_name.h"

namespace {

// As many as the cache holds networks; the oldest entry makes room in turn.
constexpr int kEntries = 16;

struct Failure {
    uint8_t namelen; // 0: free
    unsigned char name[kMaxModelName];
    FileStamp stamp;
};

struct Table {
    std::mutex lock;
    Failure failures[kEntries];
    int next;
};

Table& TheTable() {
    // Static storage starts zeroed, so all entries begin free.
    static Table table;
    return table;
}

bool Names(const Failure& failure, const unsigned char* name) {
    return failure.namelen != 0 && SameModelName(failure.name, failure.namelen, name);
}

} // namespace

void RememberFailedLoad(const unsigned char* name, const FileStamp& stamp) {
    if (name[0] == 0 || name[0] > kMaxModelName)
        return;
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    Failure* into = nullptr;
    for (Failure& failure : table.failures)
        if (Names(failure, name))
            into = &failure;
    if (into == nullptr) {
        // The ring does not look for freed entries: the seventeenth new name takes entry 0 again.
        // A name already present is updated in place without moving it.
        into = &table.failures[table.next];
        table.next = (table.next + 1) % kEntries;
    }
    into->namelen = name[0];
    std::memcpy(into->name, name + 1, name[0]);
    into->stamp = stamp;
}

bool IsKnownFailedLoad(const unsigned char* name, const FileStamp& stamp) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (const Failure& failure : table.failures)
        if (Names(failure, name))
            return failure.stamp == stamp;
    return false;
}

void ForgetFailedLoad(const unsigned char* name) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (Failure& failure : table.failures)
        if (name == nullptr || Names(failure, name))
            failure.namelen = 0;
}
