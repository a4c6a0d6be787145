// The program's debug log: one printf-style call every subsystem writes its diagnostic
// lines through. A line carries the local time and a tag, goes to one of three log files
// through Scrivlog and always to the debugger output.
//
// Which messages exist is decided by the process-wide mask: every call site tests its
// message's bit before it builds the arguments (TELVA_LOG does that), and passes the same
// bit as the flags of the call. TelvaDebugLog itself never looks at the mask.
#pragma once

#include "Format.h"
#include "WinTypes.h"

#include <atomic>

// Bits of the debug mask; each message belongs to exactly one.
#define TELVA_LOG_ERROR 0x0001u   // failed calls, refused input, important state changes
#define TELVA_LOG_SYSINFO 0x0002u // user actions, NAS up and down, platform and versions
#define TELVA_LOG_START 0x0008u   // program start
#define TELVA_LOG_EXIT 0x0010u    // program exit
#define TELVA_LOG_INFO 0x0020u    // normal flow
#define TELVA_LOG_TIMING 0x0040u  // elapsed milliseconds of connection and session steps
#define TELVA_LOG_DETAIL 0x0100u  // step-by-step traces
#define TELVA_LOG_LOGIN 0x1000u   // login-process markers, routed to the self-test log

// The limits of one line, in characters: the formatted body is cut at 8191, the whole
// line (prefix, body, line feed) at 8201.
#define TELVA_LOG_BODY_MAX 8191
#define TELVA_LOG_LINE_MAX 8201

extern std::atomic<DWORD> g_dwTelvaDebugMask;

class CTelvaLogHandle;

inline DWORD TelvaDebugMask() {
    return g_dwTelvaDebugMask.load(std::memory_order_relaxed);
}
inline void SetTelvaDebugMask(DWORD mask) {
    g_dwTelvaDebugMask.store(mask, std::memory_order_relaxed);
}

void TelvaDebugLogV(DWORD dwFlags, LPCWSTR format, const win32::FormatArg* args, size_t count);

template <class... Args> void TelvaDebugLog(DWORD dwFlags, LPCWSTR format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        TelvaDebugLogV(dwFlags, format, nullptr, 0);
    } else {
        const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};
        TelvaDebugLogV(dwFlags, format, packed, sizeof...(Args));
    }
}

// One line in the debug log's format: local time, the tag, the formatted body (cut to the
// line limits) and a line feed, queued to the logger (when logId is 0 or more) and written
// to the debugger output. The program's other log writers share it.
void TelvaWriteLogLineV(int logId, LPCWSTR tag, LPCWSTR format, const win32::FormatArg* args, size_t count);

// Tests the message's bit first, so a message that is off costs one bit test.
#define TELVA_LOG(bit, ...)                                                                                  \
    do {                                                                                                     \
        if (TelvaDebugMask() & (bit))                                                                        \
            TelvaDebugLog((bit), __VA_ARGS__);                                                               \
    } while (0)

// The log of one of the program's libraries that keep a log file of their own (the
// sharing-request library, the local server): its mask, its tag and its logger holder (null
// while the library has no log).
struct TelvaLibraryLog {
    explicit TelvaLibraryLog(LPCWSTR lineTag) : tag(lineTag) {}

    // Writes the line when the bit is in the library's mask.
    template <class... Args> void Write(DWORD bit, LPCWSTR format, const Args&... args) {
        if (!(mask.load(std::memory_order_relaxed) & bit))
            return;
        CTelvaLogHandle* h = holder.load(std::memory_order_acquire);
        if constexpr (sizeof...(Args) == 0) {
            TelvaWriteLogLineV(LogId(h), tag, format, nullptr, 0);
        } else {
            const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};
            TelvaWriteLogLineV(LogId(h), tag, format, packed, sizeof...(Args));
        }
    }
    // Writes `line` under the set-up bit 0x4, then asks the logger to push its file.
    void ReOpen(LPCWSTR line);
    // A new coarse level from the program (0 to 3): the mask 8 for level 1, `levelTwoMask`
    // for 2, everything but 0x20 for 3 and nothing for 0, with 0x20 added while the LAN-sync
    // log switch is on; then the record limit of its logger, when it has one.
    void SetLevel(int level, DWORD levelTwoMask, int maxRecords, BOOL lanSyncSwitch);

    LPCWSTR tag;
    std::atomic<DWORD> mask{0};
    std::atomic<CTelvaLogHandle*> holder{nullptr};
    std::atomic<BOOL> lanSync{FALSE};

private:
    static int LogId(const CTelvaLogHandle* h);
};

// Level 0-11 to the debug mask; any other level gives 0 (nothing logged).
DWORD DebugLevelToMask(int level);

// Holder of one logger id; -1 while no logger is open.
class CTelvaLogHandle {
public:
    // A null or empty path keeps the id at -1 (lines then reach only the debugger).
    CTelvaLogHandle(LPCWSTR path, int maxRecords, BOOL append);
    ~CTelvaLogHandle();
    CTelvaLogHandle(const CTelvaLogHandle&) = delete;
    CTelvaLogHandle& operator=(const CTelvaLogHandle&) = delete;

    int m_nLogId;
};

// The three process-wide holders (null while a holder does not exist). The main and the
// system-information holders are set before other threads start and cleared after they
// end; the self-test holder is published with one atomic store once its logger exists.
extern std::atomic<CTelvaLogHandle*> g_pTelvaMainLog;
extern std::atomic<CTelvaLogHandle*> g_pTelvaSysInfoLog;
extern std::atomic<CTelvaLogHandle*> g_pTelvaAutoTestLog;
