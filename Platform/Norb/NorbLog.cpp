#include "Norb.h"

#include "Scrivlog.h"

#include <atomic>

namespace {
// The engine's view of the program's logs. Its own log file is opened with the rest of
// its state when a connection is first made.
std::atomic<int32_t> g_autoTestLog{-1};
std::atomic<int32_t> g_ownLog{-1};
std::atomic<int32_t> g_level{1};
} // namespace

NORB_API void NorbSetAutoTestLog(int32_t logId) {
    g_autoTestLog.store(logId < 0 ? -1 : logId);
}

NORB_API void NorbReOpenLogFile() {
    int32_t id = g_ownLog.load();
    if (id >= 0)
        vReopen(id);
}

NORB_API void NorbUpdateDebugLevel(int32_t level, int32_t maxRecords, int32_t reserved) {
    g_level.store(level);
    int32_t id = g_ownLog.load();
    if (id >= 0)
        vUpdateMaxRecordNum(id, maxRecords);
}
