/*
 * Formats diagnostic lines and hands them to an asynchronous logger and to the debugger output. A
 * call picks a holder and a tag from its flags, then the shared line writer adds the time, cuts
 * the text to the limits and sends it out. Library logs use the same writer with their own mask,
 * tag and holder. The holders are plain pointers read atomically, so a holder must outlive the
 * calls that may still be using it. An id of -1 stands for no logger throughout, and such lines
 * still reach the debugger.
 */
#include "TelvaDebugLog.h"

#include "Debug.h"
#include "Scrivlog.h"
#include "Time.h"

#include <string>

// Starts as TELVA_LOG_ERROR and TELVA_LOG_SYSINFO together, the same value DebugLevelToMask gives
// for level 2.
std::atomic<DWORD> g_dwTelvaDebugMask{0x0003};
std::atomic<CTelvaLogHandle*> g_pTelvaMainLog{nullptr};
std::atomic<CTelvaLogHandle*> g_pTelvaSysInfoLog{nullptr};
std::atomic<CTelvaLogHandle*> g_pTelvaAutoTestLog{nullptr};

void TelvaDebugLogV(DWORD dwFlags, LPCWSTR format, const win32::FormatArg* args, size_t count) {
    // The tag follows the flags, not the holder actually used: a login marker written
    // while no self-test log exists still says "[AutoTest]".
    CTelvaLogHandle* holder;
    const wchar_t* tag;
    // The system-information bit is tested first, so it wins if a call carries the login bit as
    // well. Unlike login lines, these have no fallback to the main log: without their holder they
    // go to the debugger alone.
    if (dwFlags & TELVA_LOG_SYSINFO) {
        holder = g_pTelvaSysInfoLog.load(std::memory_order_acquire);
        tag = L"[TelvaSysInfo]";
    } else if (dwFlags & TELVA_LOG_LOGIN) {
        holder = g_pTelvaAutoTestLog.load(std::memory_order_acquire);
        if (!holder)
            holder = g_pTelvaMainLog.load(std::memory_order_acquire);
        tag = L"[Telva][AutoTest]";
    } else {
        holder = g_pTelvaMainLog.load(std::memory_order_acquire);
        tag = L"[Telva]";
    }

    TelvaWriteLogLineV(holder ? holder->m_nLogId : -1, tag, format, args, count);
}

void TelvaWriteLogLineV(int logId, LPCWSTR tag, LPCWSTR format, const win32::FormatArg* args, size_t count) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    std::wstring line = win32::FormatW(L"%04d-%02d-%02d %02d:%02d:%02d.%03d %s ", st.wYear, st.wMonth,
                                       st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, tag);
    const size_t prefix = line.size();
    // A null format still gives a line, made of the time and the tag with an empty body.
    if (format)
        win32::AppendFormatWV(line, format, args, count);
    size_t body = line.size() - prefix;
    if (body > TELVA_LOG_BODY_MAX)
        body = TELVA_LOG_BODY_MAX;
    // The limit on the whole line covers the prefix and the line feed too. With the tag [Telva]
    // the prefix has 32 characters, so a body of 8191 would make 8224; it is cut to 8201 - 1 - 32
    // = 8168.
    if (prefix + body + 1 > TELVA_LOG_LINE_MAX)
        body = TELVA_LOG_LINE_MAX - 1 - prefix;
    // The line feed is added after the cut, so a shortened line still ends with one.
    line.resize(prefix + body);
    line.push_back(L'\n');

    if (logId >= 0)
        vAsyncLog(logId, line.c_str());
    OutputDebugStringW(line.c_str());
}

// The masks are cumulative: a higher level keeps the bits of the lower ones. Level 5 gives 0x002F,
// and level 6 gives 0x103F, the first to let login markers through. Level 12 or -1 is outside the
// table and gives 0.
DWORD DebugLevelToMask(int level) {
    static const DWORD kMasks[] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x002F,
                                   0x103F, 0x107F, 0x10FF, 0x11FF, 0x13FF, 0x17FF};
    if (level < 0 || level >= static_cast<int>(sizeof(kMasks) / sizeof(kMasks[0])))
        return 0;
    return kMasks[level];
}

CTelvaLogHandle::CTelvaLogHandle(LPCWSTR path, int maxRecords, BOOL append) : m_nLogId(-1) {
    if (path && *path)
        m_nLogId = vCreateAsyncLogger(path, maxRecords, append);
}

CTelvaLogHandle::~CTelvaLogHandle() {
    if (m_nLogId >= 0)
        vDestroyAsyncLogger(m_nLogId);
    m_nLogId = -1;
}

// Turns a missing holder into the same -1 that a holder without a logger has, so the line writer
// needs one test for both.
int TelvaLibraryLog::LogId(const CTelvaLogHandle* h) {
    return h ? h->m_nLogId : -1;
}

// The LAN-sync bit 0x20 comes from the switch and not from the level, except where levelTwoMask
// brings it along. Level 1 with the switch on gives 0x28, and level 0 with it on still gives 0x20.
// The new mask is in force before the record limit is changed.
void TelvaLibraryLog::SetLevel(int level, DWORD levelTwoMask, int maxRecords, BOOL lanSyncSwitch) {
    DWORD newMask = 0;
    if (level == 1)
        newMask = 0x8;
    else if (level == 2)
        newMask = levelTwoMask;
    else if (level == 3)
        newMask = 0xFFFFFFDFu;
    lanSync.store(lanSyncSwitch);
    if (lanSyncSwitch)
        newMask |= 0x20;
    mask.store(newMask, std::memory_order_relaxed);
    CTelvaLogHandle* h = holder.load(std::memory_order_acquire);
    if (h && h->m_nLogId >= 0)
        vUpdateMaxRecordNum(h->m_nLogId, maxRecords);
}

// The line is written first, so it is queued ahead of the reopen request. If the mask lacks 0x4
// the line is dropped, but the logger is still reopened.
void TelvaLibraryLog::ReOpen(LPCWSTR line) {
    Write(0x4, line);
    CTelvaLogHandle* h = holder.load(std::memory_order_acquire);
    if (h && h->m_nLogId >= 0)
        vReopen(h->m_nLogId);
}
