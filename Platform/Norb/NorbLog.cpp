#include "NorbEngine.h"

#include "Scrivlog.h"

#include "Files.h"
#include "ShellFolders.h"
#include "Time.h"

#include <atomic>
#include <mutex>

namespace {

struct LogState {
    std::mutex lock;
    int32_t ownLog = -1;
    bool triedOwn = false;
    int32_t maxRecords = 50000;
};

LogState& State() {
    static auto* state = new LogState;
    return *state;
}

// The own log is closed with the library, so its file ends with the logger's banner.
struct OwnLogCloser {
    ~OwnLogCloser() {
        LogState& s = State();
        std::lock_guard guard(s.lock);
        if (s.ownLog >= 0)
            vDestroyAsyncLogger(s.ownLog);
        s.ownLog = -1;
    }
} g_ownLogCloser;

std::atomic<int32_t> g_autoTestLog{-1};
std::atomic<int32_t> g_level{1};

// The engine's own file is made on first need, in the program's data folder.
int32_t OwnLog() {
    LogState& s = State();
    std::lock_guard guard(s.lock);
    if (!s.triedOwn) {
        s.triedOwn = true;
        WCHAR folder[MAX_PATH] = {};
        if (SUCCEEDED(
                SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder))) {
            std::wstring path = folder;
            if (!path.empty() && path.back() != L'\\')
                path += L'\\';
            // The program makes its data folder at start; the engine may be first.
            CreateDirectoryW((path + L"Vorn").c_str(), nullptr);
            CreateDirectoryW((path + L"Vorn\\Telva").c_str(), nullptr);
            path += L"Vorn\\Telva\\TelvaDllLog.log";
            s.ownLog = vCreateAsyncLogger(path.c_str(), s.maxRecords, 1);
        }
    }
    return s.ownLog;
}

} // namespace

namespace norb {

bool LogWanted(int level) {
    return level <= g_level.load();
}

void WriteLogLine(const std::wstring& text) {
    SYSTEMTIME t = {};
    GetLocalTime(&t);
    const std::wstring stamp =
        win32::FormatW(L"%04d-%02d-%02d %02d:%02d:%02d.%03d [TelvaDll]", t.wYear, t.wMonth, t.wDay, t.wHour,
                       t.wMinute, t.wSecond, t.wMilliseconds);
    const int32_t own = OwnLog();
    if (own >= 0)
        vAsyncLog(own, (stamp + L" " + text + L"\n").c_str());
    const int32_t autoTest = g_autoTestLog.load();
    if (autoTest >= 0)
        vAsyncLog(autoTest, (stamp + L"[AutoTest] " + text + L"\n").c_str());
}

} // namespace norb

NORB_API void NorbSetAutoTestLog(int32_t logId) {
    g_autoTestLog.store(logId < 0 ? -1 : logId);
}

NORB_API void NorbReOpenLogFile() {
    const int32_t id = OwnLog();
    if (id >= 0)
        vReopen(id);
}

NORB_API void NorbClearLog() {
    const int32_t id = OwnLog();
    if (id >= 0)
        vClearLogs(id);
}

NORB_API void NorbUpdateDebugLevel(int32_t level, int32_t maxRecords, int32_t reserved) {
    g_level.store(level);
    {
        LogState& s = State();
        std::lock_guard guard(s.lock);
        s.maxRecords = maxRecords;
    }
    const int32_t id = OwnLog();
    if (id >= 0)
        vUpdateMaxRecordNum(id, maxRecords);
}
