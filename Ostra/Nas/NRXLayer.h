// The NAS request layer's process-wide state, its log writers and the auth context.
//
// The library's initialisation calls NRXInitialization once; its level, AutoTest, clear,
// reopen and uninitialisation exports call the matching functions below. Every request
// and parser of the layer writes its lines through NRXLog (the layer's own log file
// "TelvaNRXLibLog.log" and the debugger output). The writers never test the mask:
// callers test their bit first (NRX_LOG does it for them).
#pragma once

#include "Format.h"
#include "NRXLogSink.h"
#include "WinTypes.h"

#include <cstddef>

// A line is at most this long, "\n" included; a longer body is cut.
#define NRX_LOG_LINE_MAX 8211

// Set-up and the library's log exports.
void NRXInitialization(int nLevel, LPCWSTR lpLogFolder, int nMaxRecordNum, int bWriteLog, int bAppend,
                       int bLANSync);
// The level change: the mask by the level table, plus 0x20 with LAN sync; the record
// limit goes to the log file.
void NRXUpdateDebugLevel(int nLevel, int nMaxRecordNum, int bLANSync);
void NRXSetAutoTestLog(int nLogId);
void NRXClearLog();
void NRXReOpenLogFile();
// Closes the layer's log and forgets the AutoTest log.
void NRXUnInitialization();

// The mask a level gives (the table shared with the level change).
DWORD NRXLevelToMask(int nLevel, int bLANSync);
DWORD NRXGetLogMask();
int NRXGetLANSyncFlag();
// The logger id of "TelvaNRXLibLog.log", -1 while none is open.
int NRXGetLogId();
int NRXGetAutoTestLogId();

// The three writers: level bits, a Windows-style wide format and its arguments.
void NRXLogV(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args, size_t count);
void NRXLogShareV(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args, size_t count);
void NRXLogWebSocketV(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args, size_t count);

#define NRX_DEFINE_WRITER(name)                                                                              \
    template <class... Args> void name(DWORD dwLevel, LPCWSTR format, const Args&... args) {                 \
        if constexpr (sizeof...(Args) == 0) {                                                                \
            name##V(dwLevel, format, nullptr, 0);                                                            \
        } else {                                                                                             \
            const win32::FormatArg packed[] = {win32::MakeFormatArg(args)...};                               \
            name##V(dwLevel, format, packed, sizeof...(Args));                                               \
        }                                                                                                    \
    }
NRX_DEFINE_WRITER(NRXLog)
NRX_DEFINE_WRITER(NRXLogShare)
NRX_DEFINE_WRITER(NRXLogWebSocket)
#undef NRX_DEFINE_WRITER

// Writes the line only when the level's bit is set in the mask.
#define NRX_LOG(bit, ...)                                                                                    \
    do {                                                                                                     \
        if (NRXGetLogMask() & (bit))                                                                         \
            NRXLog((bit), __VA_ARGS__);                                                                      \
    } while (0)
#define NRX_LOG_SHARE(bit, ...)                                                                              \
    do {                                                                                                     \
        if (NRXGetLogMask() & (bit))                                                                         \
            NRXLogShare((bit), __VA_ARGS__);                                                                 \
    } while (0)

// One NAS session. Texts are wide; fixed texts hold the stated number of characters
// with the terminator. The context owns its two session texts, its three lists and their
// entries; NRXFreeAuthContext frees them all. A context has no lock: its owner clones it
// for every operation, and a request may write the proxy fields of the context it runs on.
struct NRXAuthContext {
    int bSSL;
    int bSyncCGI;
    int bFastCGI;
    int bEnableACL;
    LPWSTR lpSid; // "--" once the session was logged out
    LPWSTR lpVToken;
    WCHAR szSlaveID[260];
    WCHAR szUserAgent[260];
    int bProxyFound;
    int dwProxyMode; // 0 none, 1 system proxy (looked up per request), 2 manual
    int dwProxyAccessType;
    WCHAR szProxyServer[2048];
    WCHAR szProxyBypass[2048];
    WCHAR szProxyUser[260];
    WCHAR szProxyPassword[260];
    WCHAR szForwardedFor[2048];
    int nTeamFolderCount;
    LPWSTR* lppOriPathList;           // where each team folder appears under "/home/.Telva/"
    LPWSTR* lppTeamFolderPathList;    // its real path on the NAS
    LPWSTR* lppTeamFolderSlaveIDList; // the node that holds it; may be absent
};

// A zeroed context, or null when it cannot be allocated.
NRXAuthContext* NRXAllocAuthContext();
// Replaces an owned text of a context (null or empty clears it); 0 when it cannot be
// allocated (the field is then empty).
int NRXSetAuthContextText(LPWSTR* field, LPCWSTR text);

// 1 copied, 0 failed (no copy), 8 a pointer missing.
int NRXCloneAuthContext(const NRXAuthContext* pSource, NRXAuthContext** ppCopy);
void NRXFreeAuthContext(NRXAuthContext* pContext);
void NRXResetSid(NRXAuthContext* pContext);
// 0 done, -1 failed (no team folders kept), 8 no context.
int NRXUpdateTeamFolderInfo(NRXAuthContext* pContext, int nCount, LPCWSTR* lppOriPathList,
                            LPCWSTR* lppTeamFolderPathList, LPCWSTR* lppTeamFolderSlaveIDList);
