#include "OstraLog.h"

#include "Scrivlog.h"

#include <atomic>
#include <string>

namespace {

// Plain values written by the set-up exports and read by every thread that logs.
std::atomic<DWORD> g_dwFileLogMask{0};
std::atomic<int> g_nFileLogId{-1};
std::atomic<int> g_nAutoTestLogId{-1};
std::atomic<int> g_bLANSyncLog{0};

} // namespace

DWORD VLevelToLogMask(int level, int lanSync) {
    DWORD mask;
    if (level <= 0)
        return 0;
    if (level == 1)
        mask = OSTRA_LOG_FAILURE;
    else if (level == 2)
        mask = 0x4D;
    else
        mask = ~static_cast<DWORD>(OSTRA_LOG_LANSYNC);
    return lanSync ? (mask | OSTRA_LOG_LANSYNC) : mask;
}

DWORD VGetFileLogMask() {
    return g_dwFileLogMask.load(std::memory_order_relaxed);
}
void VSetFileLogMask(DWORD mask) {
    g_dwFileLogMask.store(mask, std::memory_order_relaxed);
}
int VGetFileLogId() {
    return g_nFileLogId.load(std::memory_order_acquire);
}
void VSetFileLogId(int id) {
    g_nFileLogId.store(id, std::memory_order_release);
}
int VGetAutoTestLogId() {
    return g_nAutoTestLogId.load(std::memory_order_acquire);
}
void VSetAutoTestLogId(int id) {
    g_nAutoTestLogId.store(id, std::memory_order_release);
}
int VGetLANSyncLogFlag() {
    return g_bLANSyncLog.load(std::memory_order_relaxed);
}
void VSetLANSyncLogFlag(int flag) {
    g_bLANSyncLog.store(flag, std::memory_order_relaxed);
}

void VTelvaFileLogV(DWORD bit, LPCWSTR format, const win32::FormatArg* args, size_t count) {
    const bool autoTest = (bit & OSTRA_LOG_AUTOTEST) != 0;
    SYSTEMTIME st;
    GetLocalTime(&st);
    std::wstring line = win32::FormatW(L"%04d-%02d-%02d %02d:%02d:%02d.%03d %s", st.wYear, st.wMonth, st.wDay,
                                       st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
                                       autoTest ? L"[TelvaFile][AutoTest] " : L"[TelvaFile] ");
    const size_t prefix = line.size();
    if (format)
        win32::AppendFormatWV(line, format, args, count);
    // One code point per unit here, so a cut never splits a character.
    if (line.size() - prefix > OSTRA_LOG_MESSAGE_MAX)
        line.resize(prefix + OSTRA_LOG_MESSAGE_MAX);
    if (line.size() > OSTRA_LOG_LINE_MAX - 1)
        line.resize(OSTRA_LOG_LINE_MAX - 1);
    line.push_back(L'\n');

    const int autoTestId = VGetAutoTestLogId();
    const int logId = VGetFileLogId();
    if (autoTest && autoTestId >= 0)
        vAsyncLog(autoTestId, line.c_str());
    else if (logId >= 0)
        vAsyncLog(logId, line.c_str());
    OutputDebugStringW(line.c_str());
}
