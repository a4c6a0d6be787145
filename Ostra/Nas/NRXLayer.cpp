#include "NRXLayer.h"

#include "Debug.h"
#include "LastError.h"
#include "Scrivlog.h"
#include "Time.h"
#include "WinError.h"

#include <atomic>
#include <cwchar>
#include <new>
#include <string>

namespace {

std::atomic<DWORD> g_dwNRXLogMask{0};
std::atomic<int> g_nNRXLogId{-1};
std::atomic<int> g_nNRXAutoTestLogId{-1};
std::atomic<int> g_bNRXLANSync{0};

enum class Target { NrxLog, DebuggerOnly, NrxLogNoAutoTest };

void WriteLine(const wchar_t* tag, Target target, DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args,
               size_t count) {
    const bool autoTest = target != Target::NrxLogNoAutoTest && (dwLevel & NRX_LOG_AUTOTEST);
    SYSTEMTIME st;
    GetLocalTime(&st);
    std::wstring line =
        win32::FormatW(L"%04d-%02d-%02d %02d:%02d:%02d.%03d %s%s ", st.wYear, st.wMonth, st.wDay, st.wHour,
                       st.wMinute, st.wSecond, st.wMilliseconds, tag, autoTest ? L"[AutoTest]" : L"");
    if (format)
        win32::AppendFormatWV(line, format, args, count);
    // One code point per unit here, so any cut falls on a character boundary.
    if (line.size() > NRX_LOG_LINE_MAX - 1)
        line.resize(NRX_LOG_LINE_MAX - 1);
    line.push_back(L'\n');

    if (target != Target::DebuggerOnly) {
        const int autoTestId = g_nNRXAutoTestLogId.load(std::memory_order_acquire);
        const int logId = g_nNRXLogId.load(std::memory_order_acquire);
        if (autoTest && autoTestId >= 0)
            vAsyncLog(autoTestId, line.c_str());
        else if (logId >= 0)
            vAsyncLog(logId, line.c_str());
    }
    OutputDebugStringW(line.c_str());
}

LPWSTR DupText(LPCWSTR text) {
    const size_t n = wcslen(text) + 1;
    LPWSTR copy = new (std::nothrow) WCHAR[n];
    if (copy)
        wmemcpy(copy, text, n);
    return copy;
}

void FreeList(LPWSTR*& list, int count) {
    if (!list)
        return;
    for (int i = 0; i < count; ++i)
        delete[] list[i];
    delete[] list;
    list = nullptr;
}

void FreeTeamFolders(NRXAuthContext* c) {
    FreeList(c->lppOriPathList, c->nTeamFolderCount);
    FreeList(c->lppTeamFolderPathList, c->nTeamFolderCount);
    FreeList(c->lppTeamFolderSlaveIDList, c->nTeamFolderCount);
    c->nTeamFolderCount = 0;
}

LPWSTR* NewList(int count) {
    return new (std::nothrow) LPWSTR[count]();
}

template <size_t N> void CopyFixed(WCHAR (&to)[N], const WCHAR (&from)[N]) {
    wmemcpy(to, from, N);
    to[N - 1] = 0;
}

} // namespace

DWORD NRXLevelToMask(int nLevel, int bLANSync) {
    DWORD mask;
    if (nLevel <= 0)
        return 0;
    if (nLevel == 1)
        mask = 0x08;
    else if (nLevel == 2)
        mask = 0x4D;
    else
        mask = ~static_cast<DWORD>(NRX_LOG_LANSYNC);
    return bLANSync ? (mask | NRX_LOG_LANSYNC) : mask;
}

DWORD NRXGetLogMask() {
    return g_dwNRXLogMask.load(std::memory_order_relaxed);
}

int NRXGetLANSyncFlag() {
    return g_bNRXLANSync.load(std::memory_order_relaxed);
}

int NRXGetLogId() {
    return g_nNRXLogId.load(std::memory_order_acquire);
}

int NRXGetAutoTestLogId() {
    return g_nNRXAutoTestLogId.load(std::memory_order_acquire);
}

void NRXInitialization(int nLevel, LPCWSTR lpLogFolder, int nMaxRecordNum, int bWriteLog, int bAppend,
                       int bLANSync) {
    g_nNRXAutoTestLogId.store(-1, std::memory_order_release);
    g_dwNRXLogMask.store(NRXLevelToMask(nLevel, bLANSync), std::memory_order_relaxed);
    g_bNRXLANSync.store(bLANSync, std::memory_order_relaxed);

    if (lpLogFolder && lpLogFolder[0] && bWriteLog) {
        std::wstring path = lpLogFolder;
        if (path.back() != L'\\')
            path.push_back(L'\\');
        path += L"TelvaNRXLibLog.log";
        const int id = vCreateAsyncLogger(path.c_str(), nMaxRecordNum, bAppend ? 1 : 0);
        const int previous = g_nNRXLogId.exchange(id, std::memory_order_acq_rel);
        if (previous >= 0 && previous != id)
            vDestroyAsyncLogger(previous);
    }
    NRX_LOG(NRX_LOG_START, L"NRXInitialization: DebugLevel=%d, MaxRecordNum=%d, Append=%d, NRXLevel=%d",
            nLevel, nMaxRecordNum, bAppend, NRXGetLogMask());
}

void NRXUpdateDebugLevel(int nLevel, int nMaxRecordNum, int bLANSync) {
    NRX_LOG(NRX_LOG_START, L"NRXUpdateDebugLevel DebugLevel=%d, MaxRecordNum=%d, bLANSyncLevel=%d", nLevel,
            nMaxRecordNum, bLANSync);
    g_dwNRXLogMask.store(NRXLevelToMask(nLevel, bLANSync), std::memory_order_relaxed);
    g_bNRXLANSync.store(bLANSync, std::memory_order_relaxed);
    const int id = NRXGetLogId();
    if (id >= 0)
        vUpdateMaxRecordNum(id, nMaxRecordNum);
}

void NRXSetAutoTestLog(int nLogId) {
    g_nNRXAutoTestLogId.store(nLogId, std::memory_order_release);
}

void NRXClearLog() {
    NRX_LOG(NRX_LOG_START, L"NRXClearLog");
    const int id = NRXGetLogId();
    if (id >= 0)
        vClearLogs(id);
}

void NRXReOpenLogFile() {
    NRX_LOG(NRX_LOG_START, L"NRXReOpenLogFile");
    const int id = NRXGetLogId();
    if (id >= 0)
        vReopen(id);
}

void NRXUnInitialization() {
    NRX_LOG(NRX_LOG_START, L"NRXUnInitialization");
    g_nNRXAutoTestLogId.store(-1, std::memory_order_release);
    const int id = g_nNRXLogId.exchange(-1, std::memory_order_acq_rel);
    if (id >= 0)
        vDestroyAsyncLogger(id);
}

// The main program compiles a few of this layer's requests in (the session activation, the
// UID and address-list queries) and has writers of the same names for its own request
// library; there its writers serve both, so these two give way to them.
__attribute__((weak)) void NRXLogV(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args,
                                   size_t count) {
    WriteLine(L"[TelvaNRX]", Target::NrxLog, dwLevel, format, args, count);
}

__attribute__((weak)) void NRXLogShareV(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args,
                                        size_t count) {
    WriteLine(L"[TelvaNRXShare]", Target::DebuggerOnly, dwLevel, format, args, count);
}

void NRXLogWebSocketV(DWORD dwLevel, LPCWSTR format, const win32::FormatArg* args, size_t count) {
    WriteLine(L"[TelvaWebSocket]", Target::NrxLogNoAutoTest, dwLevel, format, args, count);
}

NRXAuthContext* NRXAllocAuthContext() {
    NRXAuthContext* c = new (std::nothrow) NRXAuthContext();
    return c;
}

int NRXSetAuthContextText(LPWSTR* field, LPCWSTR text) {
    if (!field)
        return 0;
    delete[] * field;
    *field = nullptr;
    if (!text || !text[0])
        return 1;
    *field = DupText(text);
    return *field ? 1 : 0;
}

void NRXFreeAuthContext(NRXAuthContext* pContext) {
    if (!pContext)
        return;
    FreeTeamFolders(pContext);
    delete[] pContext->lpSid;
    delete[] pContext->lpVToken;
    delete pContext;
}

void NRXResetSid(NRXAuthContext* pContext) {
    if (!pContext || !pContext->lpSid)
        return;
    LPWSTR reset = DupText(L"--");
    if (!reset)
        return;
    delete[] pContext->lpSid;
    pContext->lpSid = reset;
}

namespace {

// Copies `count` entries of one list; false (logged) at the first missing, empty or
// uncopyable entry.
bool CopyEntries(const wchar_t* function, const wchar_t* listName, LPWSTR* to, LPWSTR const* from, int count,
                 bool failureNamesTheList) {
    for (int i = 0; i < count; ++i) {
        if (!from || !from[i] || !from[i][0]) {
            if (failureNamesTheList)
                NRX_LOG(NRX_LOG_DETAIL, L"%s %s is NULL or empty string", function, listName);
            else
                NRX_LOG(NRX_LOG_DETAIL, L"%s Failed to allocate memory %s (%d)", function, listName,
                        ERROR_INVALID_PARAMETER);
            return false;
        }
        to[i] = DupText(from[i]);
        if (!to[i]) {
            NRX_LOG(NRX_LOG_DETAIL, L"%s Failed to allocate memory %s (%d)", function, listName,
                    ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    return true;
}

} // namespace

int NRXCloneAuthContext(const NRXAuthContext* pSource, NRXAuthContext** ppCopy) {
    if (!pSource || !ppCopy) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXCloneAuthContext NRX_PARSE_XML_INVALID_PARAMETER");
        return 8;
    }
    if (!pSource->lpSid || !pSource->lpSid[0])
        return 0;

    LPWSTR sid = DupText(pSource->lpSid);
    if (!sid) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXCloneAuthContext Failed to allocate memory lpTempSid (%d)",
                ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    NRXAuthContext* c = NRXAllocAuthContext();
    if (!c) {
        delete[] sid;
        return 0;
    }
    c->lpSid = sid;
    bool ok = true;
    if (pSource->lpVToken && pSource->lpVToken[0]) {
        c->lpVToken = DupText(pSource->lpVToken);
        ok = c->lpVToken != nullptr;
    }
    const int n = pSource->nTeamFolderCount > 0 ? pSource->nTeamFolderCount : 0;
    c->nTeamFolderCount = n;
    if (ok && n > 0) {
        c->lppOriPathList = NewList(n);
        if (!c->lppOriPathList) {
            NRX_LOG(NRX_LOG_DETAIL, L"NRXCloneAuthContext Failed to allocate memory lppOriPathList (%d)",
                    ERROR_NOT_ENOUGH_MEMORY);
            ok = false;
        }
        if (ok) {
            c->lppTeamFolderPathList = NewList(n);
            if (!c->lppTeamFolderPathList) {
                NRX_LOG(NRX_LOG_DETAIL,
                        L"NRXCloneAuthContext Failed to allocate memory lppTeamFolderPathList (%d)",
                        ERROR_NOT_ENOUGH_MEMORY);
                ok = false;
            }
        }
        if (ok && pSource->lppTeamFolderSlaveIDList) {
            c->lppTeamFolderSlaveIDList = NewList(n);
            if (!c->lppTeamFolderSlaveIDList) {
                NRX_LOG(NRX_LOG_DETAIL,
                        L"NRXCloneAuthContext Failed to allocate memory lppTeamFolderSlaveIDList (%d)",
                        ERROR_NOT_ENOUGH_MEMORY);
                ok = false;
            }
        }
        ok = ok &&
             CopyEntries(L"NRXCloneAuthContext", L"lppTeamFolderPathList", c->lppTeamFolderPathList,
                         pSource->lppTeamFolderPathList, n, true) &&
             CopyEntries(L"NRXCloneAuthContext", L"lppOriPathList", c->lppOriPathList,
                         pSource->lppOriPathList, n, true) &&
             (!c->lppTeamFolderSlaveIDList ||
              CopyEntries(L"NRXCloneAuthContext", L"lppTeamFolderSlaveIDList", c->lppTeamFolderSlaveIDList,
                          pSource->lppTeamFolderSlaveIDList, n, true));
    }
    if (!ok) {
        NRXFreeAuthContext(c);
        return 0;
    }
    CopyFixed(c->szUserAgent, pSource->szUserAgent);
    c->dwProxyMode = pSource->dwProxyMode;
    c->dwProxyAccessType = pSource->dwProxyAccessType;
    CopyFixed(c->szProxyServer, pSource->szProxyServer);
    CopyFixed(c->szProxyBypass, pSource->szProxyBypass);
    CopyFixed(c->szProxyUser, pSource->szProxyUser);
    CopyFixed(c->szProxyPassword, pSource->szProxyPassword);
    CopyFixed(c->szForwardedFor, pSource->szForwardedFor);
    CopyFixed(c->szSlaveID, pSource->szSlaveID);
    c->bSSL = pSource->bSSL;
    c->bSyncCGI = pSource->bSyncCGI;
    c->bFastCGI = pSource->bFastCGI;
    *ppCopy = c;
    return 1;
}

int NRXUpdateTeamFolderInfo(NRXAuthContext* pContext, int nCount, LPCWSTR* lppOriPathList,
                            LPCWSTR* lppTeamFolderPathList, LPCWSTR* lppTeamFolderSlaveIDList) {
    if (!pContext) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXUpdateTeamFolderInfo NRX_PARSE_XML_INVALID_PARAMETER");
        return 8;
    }
    FreeTeamFolders(pContext);
    if (nCount <= 0 || !lppOriPathList || !lppTeamFolderPathList)
        return 0;
    // Without slave ids a cluster session cannot tell which node holds a team folder.
    if (!lppTeamFolderSlaveIDList && pContext->szSlaveID[0])
        return 0;

    pContext->nTeamFolderCount = nCount;
    pContext->lppOriPathList = NewList(nCount);
    pContext->lppTeamFolderPathList = NewList(nCount);
    if (lppTeamFolderSlaveIDList)
        pContext->lppTeamFolderSlaveIDList = NewList(nCount);
    bool ok = pContext->lppOriPathList && pContext->lppTeamFolderPathList &&
              (!lppTeamFolderSlaveIDList || pContext->lppTeamFolderSlaveIDList);
    if (!ok)
        NRX_LOG(NRX_LOG_DETAIL, L"NRXUpdateTeamFolderInfo Failed to allocate memory %s (%d)",
                !pContext->lppOriPathList          ? L"lppOriPathList"
                : !pContext->lppTeamFolderPathList ? L"lppTeamFolderPathList"
                                                   : L"lppTeamFolderSlaveIDList",
                ERROR_NOT_ENOUGH_MEMORY);
    ok = ok &&
         CopyEntries(L"NRXUpdateTeamFolderInfo", L"lppTeamFolderPathList", pContext->lppTeamFolderPathList,
                     const_cast<LPWSTR const*>(lppTeamFolderPathList), nCount, false) &&
         CopyEntries(L"NRXUpdateTeamFolderInfo", L"lppOriPathList", pContext->lppOriPathList,
                     const_cast<LPWSTR const*>(lppOriPathList), nCount, false) &&
         (!lppTeamFolderSlaveIDList ||
          CopyEntries(L"NRXUpdateTeamFolderInfo", L"lppTeamFolderSlaveIDList",
                      pContext->lppTeamFolderSlaveIDList, const_cast<LPWSTR const*>(lppTeamFolderSlaveIDList),
                      nCount, false));
    if (!ok) {
        NRX_LOG(NRX_LOG_DETAIL, L"NRXUpdateTeamFolderInfo Failed to update team folder informartion");
        FreeTeamFolders(pContext);
        return -1;
    }
    return 0;
}
