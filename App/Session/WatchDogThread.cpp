// The cache watchdog's thread, its queues and its scanning thread (see WatchDogThread.h).
#include "WatchDogThread.h"

#include "ApplicationService.h"
#include "DirMonitor.h"
#include "MainWindowService.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaSession.h"
#include "TelvaUtils.h"

#include "CloudFileApi.h"
#include "Norb.h"
#include "Win32.h"

#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kIdleWaitMs = 20000;
constexpr DWORD kNoSlotRetryMs = 500;
constexpr int kSyncSignalStop = 6;
constexpr LONGLONG kRebuild = NORB_BUILD_FULL_CACHE;
constexpr LONGLONG kRepair = NORB_FIX_CACHE;
// The extra flags a scan action keeps: the pin bits 32 to 34 and 37.
constexpr LONGLONG kKeptScanFlags = (0x1ll << 32) | (0x2ll << 32) | (0x4ll << 32) | (0x20ll << 32);

CScanPathContext* ScanContextOf(const CFileAction* action) {
    return action ? dynamic_cast<CScanPathContext*>(action->pContext) : nullptr;
}

LONGLONG ElapsedMs(const LARGE_INTEGER& start, const LARGE_INTEGER& frequency) {
    if (start.QuadPart <= 0 || frequency.QuadPart <= 0)
        return 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
}

// The thread's own window messages, a few at a time, between the polls of a wait.
template <class Stop> void PumpMessages(Stop stop) {
    MSG msg;
    for (int i = 0; i < 5 && !stop() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class CriticalSectionScope {
public:
    explicit CriticalSectionScope(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CriticalSectionScope() { LeaveCriticalSection(&m_cs); }
    CriticalSectionScope(const CriticalSectionScope&) = delete;
    CriticalSectionScope& operator=(const CriticalSectionScope&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

void DecrementAboveZero(UINT& counter) {
    if (counter > 0)
        --counter;
}

} // namespace

IMPLEMENT_DYNCREATE(CWatchDogThread, CWinThread)

BEGIN_MESSAGE_MAP(CWatchDogThread, CWinThread)
ON_THREAD_MESSAGE(WM_WATCHDOG_START_BUILD, &CWatchDogThread::OnStartBuild)
ON_THREAD_MESSAGE(WM_WATCHDOG_SCAN_FINISHED, &CWatchDogThread::OnScanFinished)
ON_THREAD_MESSAGE(WM_WATCHDOG_CANCEL, &CWatchDogThread::OnCancelWatchDog)
END_MESSAGE_MAP()

CWatchDogThread::CWatchDogThread() {
    InitializeCriticalSection(&m_csLock);
}

CWatchDogThread::~CWatchDogThread() {
    // The jobs report to this object: none may outlive it.
    m_BackManager.DrainJobs();
    m_ScanFileActQue.RemoveAll();
    m_BuildFullCacheActQue.RemoveAll();
    if (m_hScanningEvent)
        CloseHandle(m_hScanningEvent);
    DeleteCriticalSection(&m_csLock);
}

BOOL CWatchDogThread::SessionMustStop() {
    return !m_pSession || m_pSession->CheckStopAction(0);
}

// ---------------------------------------------------------------------------------------
// Start and end of the thread

BOOL CWatchDogThread::OpenActionDatabase(const CString& path, CTelvaDB& db, CTelvaScanFileLogTable*& table) {
    // Rows of an earlier pass are never taken up: the pass queues its work anew.
    const int removed = NorbDeleteFileByPath(nullptr, path, FALSE, L"", nullptr);
    if (removed != 0 && removed != ERROR_FILE_NOT_FOUND && removed != ERROR_PATH_NOT_FOUND)
        return FALSE;
    CTelvaDBTable* created = nullptr;
    if (!db.DBConnect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 6, nullptr) ||
        !db.CreateTable(4, &created)) {
        db.DBDisconnect();
        return FALSE;
    }
    table = static_cast<CTelvaScanFileLogTable*>(created);
    if (table->Initialize())
        return TRUE;
    CTelvaDBTable* generic = table;
    db.ReleaseTable(&generic);
    table = nullptr;
    db.DBDisconnect();
    return FALSE;
}

void CWatchDogThread::CloseActionDatabase(const CString& path, CTelvaDB& db, CTelvaScanFileLogTable*& table,
                                          BOOL& inUse) {
    if (table) {
        CTelvaDBTable* generic = table;
        db.ReleaseTable(&generic);
        table = nullptr;
    }
    if (inUse) {
        db.DBDisconnect();
        inUse = FALSE;
        NorbDeleteFileByPath(nullptr, path, FALSE, L"", nullptr);
    }
}

BOOL CWatchDogThread::InitInstance() {
    const auto fail = [this] {
        m_msgCur.wParam = 2;
        return FALSE;
    };
    if (!m_pMainDlg && m_pSession)
        m_pMainDlg = m_pSession->m_pMainDlg;
    if (!m_pSession || !m_hMainWnd || !m_pMainDlg || m_pMainDlg->IsNoPairSyncing() != 0 ||
        !m_pMainDlg->IsUseDestCache())
        return fail();
    CTelvaSession& s = *m_pSession;
    m_BackManager.SetOwner(m_pSession, nullptr);

    SyncPathInfo& cache = s.m_DestCachePathInfo;
    BOOL present = FALSE;
    if (NorbIsPathPresent(cache.hConnection, 2, cache.szConnectPath, TRUE, TRUE, L"", nullptr, &present) != 0 ||
        !present) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::InitInstance(%s)(dest cache folder (%s) not present)",
                  s.m_strNasRootPath, CString(cache.szConnectPath));
        return fail();
    }

    SyncPathInfo& tmp = s.m_TmpDestCachePathInfo;
    if (const int opened = NorbOpenFile(tmp.szConnectPath, tmp.nPathType, GENERIC_READ | GENERIC_WRITE,
                                        kShareReadWrite, OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, tmp.hConnection,
                                        TRUE, TRUE, L"", nullptr, &m_hTmpCacheFolder))
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::InitInstance(%s)(NorbOpenFile (%s) failed(%d))",
                  s.m_strNasRootPath, CString(tmp.szConnectPath), opened);

    // The pass's own connection on its tree: m_bCancel stops its long calls.
    s.Lock();
    HANDLE old = tmp.hConnection;
    tmp.hConnection = nullptr;
    s.Unlock();
    if (old)
        NorbCloseConnection(&old, 1);
    HANDLE connection = nullptr;
    const int result = NorbOpenConnection(tmp.nConnectionType, tmp.nReserved, tmp.szConnectPath, L"", L"", 0, L"",
                                          L"", L"", L"", L"", L"", 0, 0, L"", L"", L"", L"", nullptr, &m_bCancel,
                                          L"5.0.0", L"", L"", L"", L"", L"", nullptr, FALSE, nullptr, FALSE,
                                          nullptr, 0, &connection, nullptr, nullptr);
    if (result != 0 || !connection) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::InitInstance(%s)(NorbOpenConnection (%s) failed(%d))",
                  s.m_strNasRootPath, CString(tmp.szConnectPath), result);
        return fail();
    }
    s.Lock();
    tmp.hConnection = connection;
    s.Unlock();

    DWORD attributes = 0;
    if (m_hTmpCacheFolder && NorbGetFileAttributes(m_hTmpCacheFolder, &attributes) == 0)
        NorbSetFileAttributes(m_hTmpCacheFolder, attributes | FILE_ATTRIBUTE_HIDDEN);

    m_strScanFileDBPath.Format(L"%s\\%s", s.m_strSyncInfoPath, L"TmpScanFileLog.db");
    m_bUseScanFileDB = OpenActionDatabase(m_strScanFileDBPath, m_ScanFileDB, m_pScanFileTable);
    if (m_bUseScanFileDB)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ConnectFinish(%s) Use ScanFileDB", s.m_strNasRootPath);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ConnectFinish(%s) Not to use ScanFileDB", s.m_strNasRootPath);
    m_strBuildCacheDBPath.Format(L"%s\\%s", s.m_strSyncInfoPath, L"TmpBuildCacheLog.db");
    m_bUseBuildCacheDB = OpenActionDatabase(m_strBuildCacheDBPath, m_BuildCacheDB, m_pBuildCacheTable);
    if (m_bUseBuildCacheDB)
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::InitInstance(%s) Use BuildCacheDB", s.m_strNasRootPath);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::InitInstance(%s) Not to use BuildCacheDB",
                  s.m_strNasRootPath);
    PostThreadMessage(WM_WATCHDOG_START_BUILD, 0, 0);
    return TRUE;
}

int CWatchDogThread::ExitInstance() {
    CTelvaSession* s = m_pSession;
    const CString name = s ? s->m_strNasRootPath : CString();
    TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ExitInstance(%s) StopScanningThread", name);
    if (m_hScanningThread) {
        // Joined without a deadline: the thread takes the queues, tables and slots freed
        // below, and it ends by itself once its stop flag is seen.
        InterlockedExchange(&m_bStopScanning, 1);
        if (m_hScanningEvent) {
            ResetEvent(m_hScanningEvent);
            SetEvent(m_hScanningEvent);
        }
        WaitForSingleObject(m_hScanningThread, INFINITE);
        CloseHandle(m_hScanningThread);
        m_hScanningThread = nullptr;
    }
    if (m_hScanningEvent) {
        CloseHandle(m_hScanningEvent);
        m_hScanningEvent = nullptr;
    }

    for (CTelvaScanFileLogTable* table : {m_pScanFileTable, m_pBuildCacheTable})
        if (table)
            table->DeleteAllRecord();
    m_BuildFullCacheActQue.RemoveAll();
    m_ScanFileActQue.RemoveAll();

    bool logged = false;
    for (;;) {
        EnterCriticalSection(&m_csLock);
        const UINT jobs = m_unScanningJobs;
        LeaveCriticalSection(&m_csLock);
        if (jobs == 0)
            break;
        if (!logged) {
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ExitInstance(%s) WaitforScanningJobFinish(Start)", name);
            logged = true;
        }
        PumpMessages([] { return false; });
        Sleep(1);
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ExitInstance(%s) WaitforScanningJobFinish(Complete)", name);
    // Reports of jobs that never counted (a refused start) end here too.
    m_BackManager.DrainJobs();

    CloseActionDatabase(m_strScanFileDBPath, m_ScanFileDB, m_pScanFileTable, m_bUseScanFileDB);
    CloseActionDatabase(m_strBuildCacheDBPath, m_BuildCacheDB, m_pBuildCacheTable, m_bUseBuildCacheDB);

    if (s) {
        SyncPathInfo& tmp = s->m_TmpDestCachePathInfo;
        NorbCloseFile(&m_hTmpCacheFolder);
        s->Lock();
        HANDLE connection = tmp.hConnection;
        tmp.hConnection = nullptr;
        s->Unlock();
        if (connection && NorbCloseConnection(&connection, 1) != 0) {
            s->Lock();
            tmp.hConnection = connection;
            s->Unlock();
        }
        // A pass the pair's stop broke off leaves its tree for the repair pass that follows.
        if (!(m_bAborted && !m_bCancel) && tmp.szConnectPath[0])
            NorbDeleteFileByPath(nullptr, tmp.szConnectPath, TRUE, L"", nullptr);
    }

    const WPARAM outcome = (m_bAborted || m_bCancel) ? 2 : 1;
    if (m_pMainDlg && s)
        m_pMainDlg->PostMainMessage(WM_TELVA_WATCHDOG_END, outcome, static_cast<LPARAM>(s->GetSessionID()));
    return CWinThread::ExitInstance();
}

// ---------------------------------------------------------------------------------------
// The messages

BOOL CWatchDogThread::IsDestCacheBuilt() {
    CTelvaSession& s = *m_pSession;
    SyncPathInfo& tmp = s.m_TmpDestCachePathInfo;
    int32_t error = 0;
    if (!NorbValidateConnection(tmp.hConnection, FALSE, FALSE, s.m_strSlaveID, &m_bCancel, &error, nullptr)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::IsDestCacheBuilt(%s)(DestCache connection break)(dwResult=%d)",
                  s.m_strNasRootPath, error);
        return FALSE;
    }
    BOOL empty = FALSE;
    if (const DWORD result = s.IsFolderEmpty(&tmp, nullptr, &empty)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::IsDestCacheBuilt(%s)(IsFolderEmpty Failure)(dwResult=%d)",
                  s.m_strNasRootPath, result);
        return FALSE;
    }
    if (!empty)
        return TRUE;
    const CString marker = WithTrailing(CString(tmp.szMarkerPath), SeparatorOf(tmp)) + L".built";
    BOOL present = FALSE;
    if (const int result =
            NorbIsPathPresent(tmp.hConnection, tmp.nPathType, marker, FALSE, TRUE, L"", nullptr, &present)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::IsDestCacheBuilt(%s)(NorbIsPathPresent Failure)(dwResult=%d)",
                  s.m_strNasRootPath, result);
        return FALSE;
    }
    return present;
}

LRESULT CWatchDogThread::OnStartBuild(WPARAM, LPARAM) {
    CTelvaSession& s = *m_pSession;
    SyncPathInfo& tmp = s.m_TmpDestCachePathInfo;
    const BOOL built = IsDestCacheBuilt();
    if (!built) {
        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::OnStartBuild(%s) Delete cache(%s)", s.m_strNasRootPath,
                  CString(tmp.szConnectPath));
        // What lies in the tree is not a pass's work: the rebuild starts from nothing.
        NorbDeleteFileByPath(nullptr, CString(tmp.szConnectPath) + L"\\*", TRUE, L"", nullptr);
    }
    InterlockedExchange(&m_bAborted, 0);
    InterlockedExchange(&m_bDuringBuildFullCache, 1);
    s.UpdateShareItem(&m_bCancel, 0);

    if (!built) {
        if (!m_bBackground) {
            s.m_bDuringWatchDogScan = 1;
            s.UpdateStatus(TRUE);
            s.SetScanningState(TRUE);
        }
        AddBuildCacheAction(CString(s.m_DestPathInfo.szPath), TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE,
                            kRebuild, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, &tmp,
                            nullptr, FALSE);
    } else {
        AddBuildCacheAction(CString(tmp.szPath), TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, kRepair, &tmp,
                            &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, nullptr, nullptr, FALSE);
    }
    AddScanAction(CString(s.m_MonitoredPathInfo.szPath), TRUE, TRUE, FALSE, TRUE, FALSE, 0, &s.m_MonitoredPathInfo,
                  &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr, &s.m_DestCachePathInfo, FALSE, FALSE, TRUE, 0);
    if (m_bBackground)
        AddScanAction(CString(s.m_ViewPathInfo.szPath), TRUE, FALSE, FALSE, TRUE, FALSE, NORB_REFRESH_VIEW,
                      &s.m_ViewPathInfo, nullptr, &s.m_DestPathInfo, nullptr, &s.m_DestCachePathInfo, FALSE, FALSE,
                      FALSE, 0);

    if (!StartScanningThread()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::OnStartBuild(%s) StartScanningThread failed",
                  s.m_strNasRootPath);
        PostThreadMessage(WM_WATCHDOG_SCAN_FINISHED, 0, 0);
        return 0;
    }
    // Ignored errors are tried again by the pass.
    BOOL empty = TRUE;
    if (!s.m_strErrorIgnoreMarkerPath.IsEmpty() &&
        s.IsFolderEmpty(&s.m_ViewPathInfo, s.m_strErrorIgnoreMarkerPath, nullptr, &empty) == 0 && !empty)
        NorbDeleteFileByPath(nullptr, s.m_strErrorIgnoreMarkerPath, TRUE, L"", nullptr);
    if (m_pMainDlg->IsCloudFilesSupported() && s.m_bUseSpaceSaving) {
        s.m_bClearErrorStatus = 1;
        s.UpdateMaxFileListCount(0);
    } else if (s.m_pConnection) {
        m_pMainDlg->RefreshMainPageForConnection(s.m_pConnection->GetConnectionID(), 0);
    }
    return 0;
}

LRESULT CWatchDogThread::OnScanFinished(WPARAM, LPARAM) {
    if (m_pSession)
        m_pSession->UpdateStatus(TRUE);
    PostQuitMessage(1);
    return 0;
}

LRESULT CWatchDogThread::OnCancelWatchDog(WPARAM, LPARAM) {
    InterlockedExchange(&m_bCancel, 1);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Queuing

BOOL CWatchDogThread::StoreAction(CTelvaScanFileLogTable* table, CFileActionQueue& queue, CFileAction* action,
                                  CScanPathContext* context, const CString& path, BOOL isDir, SyncPathInfo* src,
                                  SyncPathInfo* view, SyncPathInfo* dest, SyncPathInfo* srcCache,
                                  SyncPathInfo* destCache) {
    BOOL filled = FALSE;
    {
        CriticalSectionScope scope(m_csLock);
        filled = m_pSession->FillScanContext(action, context, path, isDir, src, view, dest, srcCache, destCache);
    }
    if (!filled) {
        CFileActionQueue::DeleteAction(action);
        return FALSE;
    }
    return m_pSession->StoreScanAction(table, queue, action);
}

BOOL CWatchDogThread::AddBuildCacheAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView,
                                          BOOL bIsInitComplete, BOOL bBuildFullCacheComplete,
                                          BOOL bWaitforScanComplete, BOOL bDuringRestore, BOOL bFlushLocalChange,
                                          LONGLONG n64BuildCacheFlag, SyncPathInfo* pSrcPathInfo,
                                          SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                                          SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                                          BOOL bSyncFolderFirst) {
    CTelvaSession& s = *m_pSession;
    if (strPath.IsEmpty() || !pSrcPathInfo || !pDestPathInfo) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CWatchDogThread::AddBuildCacheAction(%s) Skip (strPath=%s)(pSrcPathInfo=%d)(pDestPathInfo=%d))",
                  s.m_strNasRootPath, strPath, pSrcPathInfo != nullptr, pDestPathInfo != nullptr);
        return FALSE;
    }
    TELVA_LOG(TELVA_LOG_DETAIL,
              L"CWatchDogThread::AddBuildCacheAction(%s)(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)"
              L"(bFlushLocalChange=%d)(BuildCacheFlag=%lld)",
              s.m_strNasRootPath, strPath, bIsDir, bDuringRestore, bFlushLocalChange, n64BuildCacheFlag);
    const BOOL relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    BOOL duplicate = FALSE;
    if (!relaunch)
        duplicate = m_BuildFullCacheActQue.FindPath(WithoutTrailing(strPath, SeparatorOf(*pSrcPathInfo)), bIsDir, 1) ||
                    (m_pBuildCacheTable && m_pBuildCacheTable->IsDuplicate(pSrcPathInfo, strPath, bIsDir) > 0);
    if (relaunch || duplicate) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CWatchDogThread::AddBuildCacheAction(%s) Duplicate Skip "
                  L"(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)(bFlushLocalChange=%d)(BuildCacheFlag=%lld)"
                  L"(m_bSlientRelaunch=%d)(bDuplicate=%d)",
                  s.m_strNasRootPath, strPath, bIsDir, bDuringRestore, bFlushLocalChange, n64BuildCacheFlag,
                  relaunch, duplicate);
        return FALSE;
    }
    CScanPathContext* context = nullptr;
    CFileAction* action = s.NewScanAction(&context);
    context->IsInitComplete = bIsInitComplete;
    context->BuildFullCacheComplete = bBuildFullCacheComplete;
    context->WaitforScanComplete = bWaitforScanComplete;
    context->IsDuringRestore = bDuringRestore;
    context->FlushLocalChange = bFlushLocalChange;
    context->UpdateView = bUpdateView;
    context->SyncFolderFirst = bSyncFolderFirst;
    context->BuildCacheFlag = n64BuildCacheFlag;
    context->CaseSensitive = 0;
    const BOOL stored = StoreAction(m_pBuildCacheTable, m_BuildFullCacheActQue, action, context, strPath, bIsDir,
                                    pSrcPathInfo, pViewPathInfo, pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo);
    if (!stored)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CWatchDogThread::AddBuildCacheAction(%s) InsertAtTail failed (strPath=%s)(%d)(bIsDir=%d)"
                  L"(bDuringRestore=%d)(bFlushLocalChange=%d)(BuildCacheFlag=%lld)",
                  s.m_strNasRootPath, strPath, GetLastError(), bIsDir, bDuringRestore, bFlushLocalChange,
                  n64BuildCacheFlag);
    return stored;
}

BOOL CWatchDogThread::AddScanAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete,
                                    BOOL bWaitforScanComplete, BOOL bDuringRestore, int nRefreshViewFlag,
                                    SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                                    SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                                    SyncPathInfo* pDestCachePathInfo, BOOL bScanFolderFirst,
                                    BOOL bSkipDuplicateTest, BOOL bIgnoreCompare, LONGLONG n64BuildCacheFlag) {
    CTelvaSession& s = *m_pSession;
    TELVA_LOG(TELVA_LOG_DETAIL, L"CWatchDogThread::AddScanAction(%s)(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)",
              s.m_strNasRootPath, strPath, bIsDir, bDuringRestore);
    if (!pSrcPathInfo || !pDestPathInfo) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::AddScanAction(%s) Skip (pSrcPathInfo=%d)(pDestPathInfo=%d))",
                  s.m_strNasRootPath, pSrcPathInfo != nullptr, pDestPathInfo != nullptr);
        return FALSE;
    }
    const BOOL relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    BOOL duplicate = FALSE;
    if (!relaunch && !strPath.IsEmpty() && !bSkipDuplicateTest)
        duplicate = m_ScanFileActQue.FindPath(WithoutTrailing(strPath, SeparatorOf(*pSrcPathInfo)), bIsDir, 0) ||
                    (m_pScanFileTable && m_pScanFileTable->IsDuplicate(pSrcPathInfo, strPath, bIsDir) > 0);
    if (strPath.IsEmpty() || relaunch || duplicate) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CWatchDogThread::AddScanAction(%s) Skip "
                  L"(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)(m_bSlientRelaunch=%d)(bIsDuplicate=%d))",
                  s.m_strNasRootPath, strPath, bIsDir, bDuringRestore, relaunch, duplicate);
        return FALSE;
    }
    CScanPathContext* context = nullptr;
    CFileAction* action = s.NewScanAction(&context);
    context->IsInitComplete = bIsInitComplete;
    context->WaitforScanComplete = bWaitforScanComplete;
    context->UpdateView = bUpdateView;
    context->IsDuringRestore = bDuringRestore;
    context->ScanFolderFirst = bScanFolderFirst;
    context->RefreshViewFlag = nRefreshViewFlag;
    context->IgnoreCompare = bIgnoreCompare;
    context->CaseSensitive = 0;
    context->BuildCacheFlag = (n64BuildCacheFlag & kKeptScanFlags) ? n64BuildCacheFlag : 0;
    if (!StoreAction(m_pScanFileTable, m_ScanFileActQue, action, context, strPath, bIsDir, pSrcPathInfo,
                     pViewPathInfo, pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CWatchDogThread::AddScanAction(%s) InsertAtTail failed (strPath=%s)(%d)(bIsDir=%d)"
                  L"(bDuringRestore=%d)",
                  s.m_strNasRootPath, strPath, GetLastError(), bIsDir, bDuringRestore);
        return FALSE;
    }
    if (m_hScanningEvent) {
        ResetEvent(m_hScanningEvent);
        SetEvent(m_hScanningEvent);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Taking and running the actions

BOOL CWatchDogThread::HasBuildWork() {
    return m_BuildFullCacheActQue.GetCount() > 0 ||
           (m_pBuildCacheTable && m_pBuildCacheTable->GetCachedRecordNumber(false) > 0);
}

BOOL CWatchDogThread::HasScanWork() {
    return m_ScanFileActQue.GetCount() > 0 ||
           (m_pScanFileTable && m_pScanFileTable->GetCachedRecordNumber(false) > 0);
}

CFileAction* CWatchDogThread::PreScanningAction() {
    CTelvaSession& s = *m_pSession;
    CFileAction* slot = nullptr;
    BOOL taken = FALSE, stop = FALSE;
    int buildRecords = 0, scanRecords = 0;
    UINT buildQueued = 0, scanQueued = 0;
    UINT scanning = 0, building = 0;
    {
        CriticalSectionScope scope(m_csLock);
        if (m_unScanningJobs == 0 && m_unBuildFullCacheJobs != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CWatchDogThread::PreScanningAction(%s) ERROR m_unScanningJobs(%d),m_unBuildFullCacheJobs(%d)",
                      s.m_strNasRootPath, m_unScanningJobs, m_unBuildFullCacheJobs);
            m_unBuildFullCacheJobs = 0;
        }
        stop = SessionMustStop();
        if (m_bCancel || stop || !m_pMainDlg)
            return nullptr;
        slot = m_pMainDlg->AcquireScanSlot();
        if (!slot)
            return nullptr;
        buildRecords = m_pBuildCacheTable ? m_pBuildCacheTable->GetCachedRecordNumber(false) : 0;
        buildQueued = m_BuildFullCacheActQue.GetCount();
        scanRecords = m_pScanFileTable ? m_pScanFileTable->GetCachedRecordNumber(false) : 0;
        scanQueued = m_ScanFileActQue.GetCount();
        const auto takeBuild = [&](LPCWSTR fromTable, LPCWSTR fromQueue) {
            if (buildRecords > 0) {
                TELVA_LOG(TELVA_LOG_INFO, fromTable, s.m_strNasRootPath, m_unBuildFullCacheJobs);
                taken = s.TakeScanAction(m_pBuildCacheTable, m_BuildFullCacheActQue, slot);
            } else if (buildQueued > 0) {
                TELVA_LOG(TELVA_LOG_INFO, fromQueue, s.m_strNasRootPath, m_unBuildFullCacheJobs);
                taken = s.TakeScanAction(nullptr, m_BuildFullCacheActQue, slot);
            }
        };
        if (m_bDuringBuildFullCache) {
            // One cache job at a time.
            if (m_unScanningJobs == 0)
                takeBuild(L"CWatchDogThread::PreScanningAction(%s) Extract from "
                          L"m_BuildCacheDB(m_bDuringBuildFullCache)",
                          L"CWatchDogThread::PreScanningAction(%s) Extract from "
                          L"m_BuildFullCacheActQue(m_bDuringBuildFullCache)");
        } else if (buildRecords > 0 || buildQueued > 0) {
            // One build job at a time; the scans wait behind the build work.
            if (m_unBuildFullCacheJobs == 0)
                takeBuild(L"CWatchDogThread::PreScanningAction(%s) Extract from "
                          L"m_BuildCacheDB(m_unBuildFullCacheJobs=%d)",
                          L"CWatchDogThread::PreScanningAction(%s) Extract from "
                          L"m_BuildFullCacheActQue(m_unBuildFullCacheJobs=%d)");
            else
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CWatchDogThread::PreScanningAction(%s) Extract from "
                          L"m_BuildFullCacheActQue(m_unBuildFullCacheJobs=%d)(Wait)",
                          s.m_strNasRootPath, m_unBuildFullCacheJobs);
        } else if (scanRecords > 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::PreScanningAction(%s) Extract from ScanFileDB",
                      s.m_strNasRootPath);
            taken = s.TakeScanAction(m_pScanFileTable, m_ScanFileActQue, slot);
        } else if (scanQueued > 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::PreScanningAction(%s) Extract from m_ScanFileActQue",
                      s.m_strNasRootPath);
            taken = s.TakeScanAction(nullptr, m_ScanFileActQue, slot);
        }
        if (!taken)
            s.ReleaseSlot(slot, 0);
        scanning = m_unScanningJobs;
        building = m_unBuildFullCacheJobs;
    }
    if (taken)
        return slot;
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CWatchDogThread::PreScanningAction(%s) Total(%d/%d) m_bCancel(%d) m_bDuringBuildFullCache(%d) "
        L"bCheckStopAction(%d) bGetFileAction(%d) unGetBuildCacheRecordNum(%d) unBuildFullCacheActQue(%d) "
        L"unGetScanFileRecordNum(%d) unScanFileActQue(%d)",
        s.m_strNasRootPath, building, scanning, m_bCancel.Get(), m_bDuringBuildFullCache, stop, taken,
        buildRecords, buildQueued, scanRecords, scanQueued);
    return nullptr;
}

WatchDogJobTraits CWatchDogThread::JobTraits() {
    WatchDogJobTraits traits;
    CTelvaSession& s = *m_pSession;
    if (IConnectionService* c = s.m_pConnection) {
        traits.bShareDatabaseViaRelay = c->IsShareDatabaseReady() && c->IsRelayConnection();
        traits.bCheckPrivilegeEx = c->IsSupportCheckPrivilegeEx();
        traits.bCheckProfile = c->IsSupportCheckProfile();
        traits.bSyncServer403 = c->IsSupportSyncServer403();
        traits.bSpecialCharNames = c->IsSpecialCharFileEnabled();
    }
    traits.bResume = s.m_bResumeEnable;
    return traits;
}

BOOL CWatchDogThread::StartSync(SyncPathInfo* pSrc, SyncPathInfo* pView, SyncPathInfo* pDest,
                                SyncPathInfo* pSrcCache, SyncPathInfo* pDestCache,
                                const CString& strSynchronizingPath, const CString& strErrorPath,
                                const CString& strErrorIgnorePath, const CString& strArchivePath,
                                const CString& strResumePath, ULONGLONG ullFlags, int nJobValue) {
    const auto empty = [](const SyncPathInfo* record) { return !record || record->szPath[0] == 0; };
    if (m_bCancel || SessionMustStop() || !TelvaGetApp() || empty(pSrc) || empty(pDest) ||
        ((ullFlags & NORB_JOB_VIEW) && empty(pView)) || ((ullFlags & kRebuild) && empty(pSrcCache)))
        return FALSE;
    CTelvaSession& s = *m_pSession;
    CriticalSectionScope scope(m_csLock);
    const bool scan = (ullFlags & NORB_JOB_SCAN) != 0;
    const bool rebuild = scan && (ullFlags & kRebuild);
    if (scan)
        ++m_unScanningJobs;
    if (rebuild)
        ++m_unBuildFullCacheJobs;
    if (!(ullFlags & NORB_JOB_VIEW))
        pView = nullptr;
    const DWORD answer = m_BackManager.StartBackupJob(
        this, m_hMainWnd, pSrc, pView, pDest, pSrcCache, pDestCache, strSynchronizingPath, strErrorPath,
        strErrorIgnorePath, strArchivePath, strResumePath, ullFlags, s.m_unMinResumeSupportSize, nJobValue,
        s.m_strSlaveID, &CWatchDogThread::WatchDogProgressCallback);
    if (answer == 0)
        return TRUE;
    if (scan)
        DecrementAboveZero(m_unScanningJobs);
    if (rebuild)
        DecrementAboveZero(m_unBuildFullCacheJobs);
    return FALSE;
}

BOOL CWatchDogThread::StartScanningThread() {
    CTelvaSession& s = *m_pSession;
    if (m_hScanningThread) {
        CloseHandle(m_hScanningThread);
        m_hScanningThread = nullptr;
        return FALSE;
    }
    m_hScanningEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hScanningEvent) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::StartScanningThread::(%s)Create scanning event failed(%d)!",
                  s.m_strNasRootPath, GetLastError());
        return FALSE;
    }
    InterlockedExchange(&m_bStopScanning, 0);
    m_hScanningThread = ::CreateThread(nullptr, 0, &CWatchDogThread::ScanningThread, this, 0, nullptr);
    if (!m_hScanningThread) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CWatchDogThread::StartScanningThread::(%s)Create scanning thread failed(%d)",
                  s.m_strNasRootPath, GetLastError());
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI CWatchDogThread::ScanningThread(LPVOID pWatchDog) {
    static_cast<CWatchDogThread*>(pWatchDog)->RunScanningThread();
    return 0;
}

void CWatchDogThread::RunScanningThread() {
    CTelvaSession& s = *m_pSession;
    const auto halted = [this] { return m_bCancel || SessionMustStop(); };
    const auto syncSignalStop = [&] {
        return s.m_pConnection && s.m_pConnection->IsSupportCheckSyncSingalNum() &&
               s.m_pConnection->GetSyncSignalLevel() == kSyncSignalStop;
    };
    while (!m_bStopScanning) {
        if ((HasBuildWork() || HasScanWork()) && !halted()) {
            TELVA_LOG(TELVA_LOG_INFO, L"[%s][%s] Full Scan Start",
                      s.m_pConnection ? s.m_pConnection->GetServerName() : CString(),
                      s.m_strShareFolderPath + s.m_strShareSubPath);
            LARGE_INTEGER start{}, frequency{};
            QueryPerformanceCounter(&start);
            QueryPerformanceFrequency(&frequency);
            for (;;) {
                while ((HasBuildWork() || HasScanWork()) && !halted()) {
                    CFileAction* slot = PreScanningAction();
                    if (!slot) {
                        if (halted() || syncSignalStop())
                            break;
                        Sleep(kNoSlotRetryMs);
                        continue;
                    }
                    if (halted()) {
                        s.ReleaseSlot(slot, 3);
                        continue;
                    }
                    CScanPathContext* context = ScanContextOf(slot);
                    if (context && context->SrcPathInfo.szPath[0]) {
                        TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanningThread(%s)(Path=%s)", s.m_strNasRootPath,
                                  slot->FileName);
                        const WatchDogJobPlan plan = GetWatchDogJobPlan(*context, JobTraits());
                        const bool markers = plan.bViewMarkers != FALSE;
                        StartSync(&context->SrcPathInfo, plan.bView ? &context->ViewPathInfo : nullptr,
                                  &context->DestPathInfo, plan.bSrcCache ? &context->SrcCachePathInfo : nullptr,
                                  plan.bDestCache ? &context->DestCachePathInfo : nullptr,
                                  markers ? s.m_strSynchronizingMarkerPath : CString(),
                                  markers ? s.m_strErrorMarkerPath : CString(),
                                  markers ? s.m_strErrorIgnoreMarkerPath : CString(),
                                  markers ? s.m_strArchivePath : CString(), markers ? s.m_strResumePath : CString(),
                                  plan.ullFlags, plan.nJobValue);
                    }
                    if (context && context->BuildFullCacheComplete) {
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CWatchDogThread::ScanningThread(%s)(WaitforBuildFullCacheActionsComplete start)",
                                  s.m_strNasRootPath);
                        if (WaitforBuildFullCacheActionsComplete(&m_bStopScanning) && HasBuildWork()) {
                            s.ReleaseSlot(slot, 1);
                            TELVA_LOG(TELVA_LOG_INFO,
                                      L"CWatchDogThread::ScanningThread(%s)(WaitforBuildFullCacheActionsComplete "
                                      L"continue)",
                                      s.m_strNasRootPath);
                            continue;
                        }
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CWatchDogThread::ScanningThread(%s)(WaitforBuildFullCacheActionsComplete Finish)",
                                  s.m_strNasRootPath);
                        if (!m_bBackground) {
                            s.m_bDuringWatchDogScan = 1;
                            s.UpdateStatus(TRUE);
                        }
                        if (s.m_bMonitorRunning && s.m_pDirMonitor && !SessionMustStop())
                            s.m_pDirMonitor->ResumeChangeThread();
                        InterlockedExchange(&m_bDuringBuildFullCache, 0);
                        TELVA_LOG(TELVA_LOG_TIMING, L"CWatchDogThread::ScanningThread(%s) FixCacheTime = %lld ms",
                                  s.m_strNasRootPath, ElapsedMs(start, frequency));
                    }
                    if (context && context->WaitforScanComplete) {
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CWatchDogThread::ScanningThread(%s)(WaitforScanActionsComplete(1) Start)",
                                  s.m_strNasRootPath);
                        WaitforScanActionsComplete(&m_bStopScanning);
                        TELVA_LOG(TELVA_LOG_INFO,
                                  L"CWatchDogThread::ScanningThread(%s)(WaitforScanActionsComplete(1) Finish)",
                                  s.m_strNasRootPath);
                    }
                    s.SetScanningState(FALSE);
                    s.ReleaseSlot(slot, 2);
                }
                if ((HasBuildWork() || HasScanWork()) && !halted() && !syncSignalStop())
                    continue;
                break;
            }
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanningThread(%s)(WaitforScanActionsComplete(2) Start)",
                      s.m_strNasRootPath);
            WaitforScanActionsComplete(&m_bStopScanning);
            TELVA_LOG(TELVA_LOG_INFO, L"CWatchDogThread::ScanningThread(%s)(WaitforScanActionsComplete(2) Finish)",
                      s.m_strNasRootPath);
            TELVA_LOG(TELVA_LOG_INFO, L"[%s][%s] Full Scan Finish(Folder=%d, File=%d)",
                      s.m_pConnection ? s.m_pConnection->GetServerName() : CString(),
                      s.m_strShareFolderPath + s.m_strShareSubPath, m_nScannedFolders.load(), m_nScannedFiles.load());
            m_nScannedFolders = m_nScannedFiles = 0;
            TELVA_LOG(TELVA_LOG_TIMING, L"CWatchDogThread::ScanningThread(%s) TotalScanningTime = %lld ms",
                      s.m_strNasRootPath, ElapsedMs(start, frequency));
            continue;
        }
        PostThreadMessage(WM_WATCHDOG_SCAN_FINISHED, 0, 0);
        if (m_bStopScanning)
            return;
        ResetEvent(m_hScanningEvent);
        WaitForSingleObject(m_hScanningEvent, kIdleWaitMs);
    }
}

// Both phases of a pass run one job at a time: the next folder level a running job queued
// waits for its end, so a wait ends only when no job runs. `what` names the caller in the
// log lines.
BOOL CWatchDogThread::WaitForNoRunningJob(LONG* pStop, const wchar_t* what) {
    const CString& name = m_pSession->m_strNasRootPath;
    TELVA_LOG(TELVA_LOG_DETAIL, L"CWatchDogThread::%s(%s)(Start)", what, name);
    const auto stopped = [&] { return SessionMustStop() || FlagSet(pStop); };
    BOOL done = FALSE;
    while (!stopped()) {
        PumpMessages(stopped);
        if (stopped())
            break;
        EnterCriticalSection(&m_csLock);
        const UINT jobs = m_unScanningJobs;
        LeaveCriticalSection(&m_csLock);
        if (jobs == 0) {
            done = TRUE;
            break;
        }
        Sleep(1);
    }
    TELVA_LOG(TELVA_LOG_DETAIL, L"CWatchDogThread::%s(%s)(Complete)", what, name);
    return done;
}

BOOL CWatchDogThread::WaitforBuildFullCacheActionsComplete(LONG* pStop) {
    return WaitForNoRunningJob(pStop, L"WaitforBuildFullCacheActionsComplete");
}

BOOL CWatchDogThread::WaitforScanActionsComplete(LONG* pStop) {
    return WaitForNoRunningJob(pStop, L"WaitforScanActionsComplete");
}
