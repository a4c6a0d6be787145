// Starting a pair. Start fills in the NAS-side paths and hands over to the connect thread,
// which brings up the local, view and cache trees (retrying every five seconds while one
// cannot be reached), checks the local disk and the NAS folder and settles the privilege
// and the volume path. ConnectFinish then opens the per-connect databases and starts the
// worker threads.
#include "TelvaSession.h"

#include "DirMonitor.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>

using namespace sessionpath;

namespace {

// Serves twice: as the pause between two connect rounds and as the longest time StopConnectThread
// waits for the thread to end. A change here moves both.
constexpr DWORD kConnectRetryMs = 5000;
constexpr int kNasProbeAttempts = 3;
// 100 * 1024 * 1024, so 100 MiB. Below this CheckLocalDisk reports the local disk as full.
constexpr LONGLONG kMinLocalFreeBytes = 104857600;
// Stack sizes are in bytes and go to CreateThread with no flags, so they set the memory committed
// at the start and are rounded up to whole pages: with 4096-byte pages, 100000 becomes 102400. The
// share item check uses this size too.
constexpr DWORD kPollingStack = 100000;
constexpr DWORD kActionThreadStack = 50000;
constexpr DWORD kReadWrite = 0xC0000000;
// Delete sharing is left out on purpose for the tree roots: while such a handle is open, others
// cannot delete or rename the folder. A root opened this way has to be closed before its own tree
// can be removed. kShareAll, used for the NAS probes, does allow it.
constexpr DWORD kShareReadWrite = 3;
constexpr DWORD kShareAll = 7;

} // namespace

// ---------------------------------------------------------------------------------------
// Start


bool CTelvaSession::MakePairNasRecord(const SyncPathInfo& connection, SyncPathInfo& record,
                                      CString& folder) const {
    // The whole record is copied, connection handle included, so the pair's record and the
    // connection's record share one handle. Only the path texts are replaced below.
    record = connection;
    const WCHAR sep = record.wPathSymbol ? record.wPathSymbol : L'/';
    // The share and sub paths are appended as they are, so each must bring its own leading
    // separator. With a connect path of "/root/", a share of "/Team" and a sub path of "/Docs",
    // the folder is "/root/Team/Docs" and the marker path "/root/Team/Docs/.telva". The folder is
    // handed back even when the record cannot hold it, so the caller can log it.
    folder = WithoutTrailing(CString(connection.szConnectPath), sep) + m_strShareFolderPath + m_strShareSubPath;
    // Copied from the connection, this text would describe the connection's tree and not the
    // pair's folder.
    record.szAuxPath[0] = 0;
    return SetSyncPathText(record.szPath, folder) == 0 && SetSyncPathText(record.szConnectPath, folder) == 0 &&
           SetSyncPathText(record.szMarkerPath, JoinPath(folder, sep, L".telva")) == 0;
}

// Returns nothing: a refused start shows only in the log and in m_dwSessionErrorCode. A successful
// return means at most that the connect thread was launched; whether the pair really runs is
// decided later, in ConnectFinish.
void CTelvaSession::Start(const SyncPathInfo* pDestPathInfo, const CString& strSlaveID,
                          CDirMonitor* pDirMonitor, BOOL bLanSync) {
    // The slave ID has to match because the NAS lookups below are made with it. A record for
    // another NAS would tie this pair to the wrong folder.
    if (!m_bIsSyncingPath || !pDestPathInfo || !pDestPathInfo->hConnection ||
        !pDestPathInfo->szConnectPath[0] || strSlaveID != m_strSlaveID) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::Start(%s) failed(pDestPathInfo=%d)(tszRootPathName=%s)(IsSyncingPath=%d)"
                  L"(privilege=%d)(SlaveID=%s/%s)!",
                  m_strShareFolderPath + m_strShareSubPath, pDestPathInfo != nullptr,
                  pDestPathInfo ? CString(pDestPathInfo->szConnectPath) : CString(), m_bIsSyncingPath,
                  m_nPrivilege.Get(), strSlaveID, m_strSlaveID);
        // Not syncing comes before the privilege: a pair that is not syncing and also has
        // privilege 0 gets code 4, not 2. In the remaining cases the code keeps its earlier value.
        if (!m_bIsSyncingPath)
            m_dwSessionErrorCode = 4;
        else if (m_nPrivilege == 0)
            m_dwSessionErrorCode = 2;
        return;
    }
    TELVA_LOG(TELVA_LOG_SYSINFO,
              L"[%s] Sync Pair Start(NAS Path=%s)(Local Path=%s)(SpaceSaving=%d)(SelectiveSync=%d)",
              m_pConnection ? m_pConnection->GetServerName() : CString(),
              m_strShareFolderPath + m_strShareSubPath, CString(m_MonitoredPathInfo.szPath),
              m_bUseSpaceSaving.Get(), !m_SelectiveSyncFolders.empty());
    // Comes after the checks, so that a refused start leaves the state of the pair as it was.
    ResetRuntimeState();
    // Kept for ConnectFinish, which runs on the connect thread and decides there about the LAN
    // announcement.
    m_bLanSyncAtStart = bLanSync;
    m_bSpecialCharFileSupported = m_pConnection && m_pConnection->IsSpecialCharFileEnabled();
    // Emptied first, so that a home folder pair, or one without a connection, does not keep the
    // hash of an earlier start. ConnectFinish takes a non-empty hash as a reason to announce the
    // pair.
    m_strSyncingFolderHash.Empty();
    if (!m_bHomeFolder && m_pConnection)
        m_strSyncingFolderHash = m_pConnection->GetSyncingFolderHash(m_strShareFolderPath, m_strSlaveID);

    // The trees' roots are held open while the pair runs.
    if (!m_hLocalRootFile)
        UpdateQuickAccessReg(FALSE);
    // Opens a tree's root once and creates it if it is missing. A handle left from an earlier
    // start is kept, and a record without a connect path is passed over.
    // FILE_FLAG_BACKUP_SEMANTICS is what lets Windows open a folder as a handle.
    const auto openRoot = [this](SyncPathInfo& record, HANDLE& rootFile) {
        UpdateDisplaySyncPath(&record);
        if (!rootFile && record.szConnectPath[0])
            NorbOpenFile(record.szConnectPath, record.nPathType, kReadWrite, kShareReadWrite, OPEN_ALWAYS,
                         FILE_FLAG_BACKUP_SEMANTICS, record.hConnection, TRUE, FALSE, L"", nullptr,
                         &rootFile);
    };
    openRoot(m_ViewPathInfo, m_hViewRootFile);
    // The temporary cache tree is not held open like the others: it is deleted at each start, so
    // no half-built cache from an earlier run is picked up.
    UpdateDisplaySyncPath(&m_TmpDestCachePathInfo);
    if (m_TmpDestCachePathInfo.szConnectPath[0])
        NorbDeleteFileByPath(nullptr, m_TmpDestCachePathInfo.szConnectPath, TRUE, L"", nullptr);
    if (m_bUseDestCache && !m_hDestCacheBaseFile)
        openRoot(m_DestCachePathInfo, m_hDestCacheBaseFile);

    // The pair's NAS record: the connection's tree with the pair's folder as its path and
    // its root, so that every translation between the local folder and the NAS maps root to
    // root.
    Lock();
    // The record and its separator are read and written under one hold of the mutex, so other
    // threads that take it do not see a half-filled record.
    CString nasFolder;
    const bool fits = MakePairNasRecord(*pDestPathInfo, m_DestPathInfo, nasFolder);
    const WCHAR nasSep = m_DestPathInfo.wPathSymbol ? m_DestPathInfo.wPathSymbol : L'/';
    Unlock();
    // A path that does not fit ends the start before there is a thread. The record is emptied,
    // since by then some of its texts may name the pair's folder and others still the
    // connection's.
    if (!fits) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Start(%s) failed(path too long)!", nasFolder);
        m_DestPathInfo = SyncPathInfo{};
        return;
    }
    // Unlike the record's szPath, this text ends with the separator: "/root/Team/Docs" becomes
    // "/root/Team/Docs/".
    m_strNasRootPath = WithTrailing(nasFolder, nasSep);

    // The old prefix and its settled mark go together before the prefix is learned again, so
    // nothing from an earlier start carries over.
    m_strNasSyncingFolderPrefix.Empty();
    m_bNasLogPrefixSettled = false;
    LearnNasLogPrefix();

    // Looked up only while unknown, then kept in memory and in the pair's settings. A failed write
    // is just logged: this run still has the value. The alias below is asked for at each start
    // instead, and an empty answer leaves the known one in place.
    if (m_pConnection && m_strShareFolderFullPath.IsEmpty()) {
        const CString full =
            m_pConnection->LookupSyncingFolderValue1(m_strShareFolderPath, m_strShareSubPath);
        if (!full.IsEmpty()) {
            Lock();
            m_strShareFolderFullPath = full;
            Unlock();
            if (const LONG result = SetPairText(L"ShareFolderFullPath", full))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateSessionShareFolderPathReg(%s) "
                          L"RegSetValueEx(TELVA_FOLDERPAIR_SHARE_FOLDER_PATH Failed)(%d)",
                          m_strShareFolderPath, result);
        }
    }
    if (m_pConnection) {
        const CString alias =
            m_pConnection->LookupSyncingFolderValue2(m_strShareFolderPath, m_strShareSubPath);
        if (!alias.IsEmpty() && alias != m_strShareFolderAlias)
            m_strShareFolderAlias = alias;
    }

    // A time of zero means that no refresh was recorded yet, so the count starts now.
    if (m_ftLastRefreshCache.dwLowDateTime == 0 && m_ftLastRefreshCache.dwHighDateTime == 0)
        SaveRefreshCacheTime();
    if (!m_hCheckConnectionEvent)
        m_hCheckConnectionEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Set before the thread starts, because the thread reads it. It may be null; the connect loop
    // then asks the main dialog for a monitor.
    m_pDirMonitor = pDirMonitor;
    if (const DWORD result = StartConnectThread())
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Start(%s) failed(%d)!", m_strNasRootPath, result);
}

// ---------------------------------------------------------------------------------------
// The connect thread

DWORD CTelvaSession::StartConnectThread() {
    // One connect thread at a time: the handle itself marks a running one, and it is cleared only
    // by StopConnectThread.
    if (m_hConnectThread) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession(%s)::StartConnectThread event failed(ERROR_INVALID_HANDLE)!",
                  m_strNasRootPath);
        return ERROR_INVALID_HANDLE;
    }
    // Without a thread procedure this counts as success, so Start logs no error although nothing
    // will run.
    if (!m_ThreadProcs.pfnConnect)
        return 0;
    // Cleared before the thread exists. Done later, it could wipe out a stop asked for in between,
    // and left alone, the thread would end at once on the stop of the last run.
    InterlockedExchange(&m_bStopConnectThread, 0);
    m_hConnectEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hConnectEvent) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::StartConnectThread event failed(%d)!",
                  m_strNasRootPath, error);
        return error;
    }
    // The handle is in place before the thread can look for it: its finish takes it out
    // under the mutex, and a thread that got there first left the handle of an ended thread
    // behind, which no start replaces and no finish clears.
    Lock();
    m_hConnectThread = CreateThread(nullptr, 0, m_ThreadProcs.pfnConnect, this, 0, nullptr);
    // Read before Unlock, since a later system call may overwrite the last error.
    const DWORD error = m_hConnectThread ? 0 : GetLastError();
    Unlock();
    if (error) {
        CloseHandle(m_hConnectEvent);
        m_hConnectEvent = nullptr;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::StartConnectThread thread failed(%d)",
                  m_strNasRootPath, error);
        return error;
    }
    return 0;
}

// Used in two ways. With bWait, another thread asks the connect thread to end and waits for it.
// Without it, ConnectFinish calls on the connect thread itself, which must not wait for its own
// end, and only the handle and the event are given back.
DWORD CTelvaSession::StopConnectThread(BOOL bWait) {
    // The handle is taken out under the mutex, so that the thread's own call (from its
    // finish) and a stop never both close it; the wait itself runs without the mutex, which
    // the thread may need to get to its end.
    Lock();
    HANDLE thread = m_hConnectThread;
    m_hConnectThread = nullptr;
    // A pause's hold at the gate ends with the thread.
    m_bConnectThreadSuspended = 0;
    if (thread && bWait) {
        // The flag is set before the event, so a thread woken from its retry pause already finds
        // the stop.
        InterlockedExchange(&m_bStopConnectThread, 1);
        if (m_hConnectEvent)
            SetEvent(m_hConnectEvent);
    }
    Unlock();
    // If the thread could be neither waited for nor ended, its handle is put back and the event
    // stays open, so the session still counts as having a connect thread and a later stop can try
    // again.
    if (thread && bWait && WaitForSingleObject(thread, kConnectRetryMs) == WAIT_TIMEOUT &&
        !TerminateThread(thread, 0)) {
        const DWORD error = GetLastError();
        Lock();
        m_hConnectThread = thread;
        Unlock();
        return error;
    }
    if (thread)
        CloseHandle(thread);
    Lock();
    if (m_hConnectEvent) {
        CloseHandle(m_hConnectEvent);
        m_hConnectEvent = nullptr;
    }
    Unlock();
    return 0;
}

DWORD WINAPI CTelvaSession::ConnectThread(LPVOID pParam) {
    // Nothing here keeps the session alive, so it has to outlast the thread.
    static_cast<CTelvaSession*>(pParam)->RunConnectThread();
    return 0;
}

// A handle that fails validation is not closed or replaced here: the next round validates the same
// one again. Only a record without a handle gets a new connection.
BOOL CTelvaSession::OpenOrValidateConnection(SyncPathInfo& record) {
    if (record.hConnection)
        return NorbValidateConnection(record.hConnection, FALSE, FALSE, L"", &m_bStopConnectThread, nullptr,
                                      nullptr) != FALSE;
    record.hConnection = OpenTreeConnection(record);
    return record.hConnection != nullptr;
}

// Sets session error 5 when the disk reports itself full, or when it is writable in the sense of
// access right 2 but has less than the minimum free. Other answers leave the code as it is, and
// the connect goes on in each case.
void CTelvaSession::CheckLocalDisk() {
    NorbConnectionInformation info{};
    const int answer = NorbGetConnectionInformation(m_MonitoredPathInfo.hConnection, NORB_CI_ACCESS, L"",
                                                    &m_bStopConnectThread, &info);
    // Left(3) takes the drive from the root path: "C:\Data\Pair" gives "C:\".
    if (answer == ERROR_DISK_FULL ||
        (answer == 0 && info.nAccessRight == 2 &&
         !TelvaUtils::LocalDiskSizeAvail(m_strLocalRootPath.Left(3), kMinLocalFreeBytes))) {
        Lock();
        m_dwSessionErrorCode = 5;
        Unlock();
    }
}

// The work has three stages: a loop that ends when the trees are up and the NAS has given a clear
// answer about the folder, a block that settles what depends on that answer, and ConnectFinish,
// which runs whatever happened before.
void CTelvaSession::RunConnectThread() {
    m_bConnecting = 1;
    SetValidSession(FALSE);
    // Only looks and never opens, unlike OpenOrValidateConnection, so the test below changes no
    // record.
    const auto valid = [this](const SyncPathInfo& record) {
        return record.hConnection && NorbValidateConnection(record.hConnection, FALSE, FALSE, L"",
                                                            &m_bStopConnectThread, nullptr, nullptr) != FALSE;
    };
    // Trees still open from an earlier start: nothing to bring up. The session stays not
    // valid, so the finish does not start the pair again.
    if (valid(m_MonitoredPathInfo) && valid(m_ViewPathInfo) &&
        (!m_bUseDestCache || valid(m_DestCachePathInfo))) {
        m_bConnecting = 0;
        ConnectFinish();
        return;
    }
    // Outlives the loop: the last answer about the NAS folder later decides the privilege and
    // whether the cache is dropped.
    int probe = -1;
    while (WaitAtConnectGate()) {
        // The view tree comes first, then the cache, then the local tree. The chain stops at the
        // first one that fails, so the local tree is not tried, and its state not touched, while
        // the others are down.
        bool up = OpenOrValidateConnection(m_ViewPathInfo) &&
                  (!m_bUseDestCache || OpenOrValidateConnection(m_DestCachePathInfo));
        if (up) {
            up = OpenOrValidateConnection(m_MonitoredPathInfo);
            // The status is refreshed only when the local root goes from present to missing, not
            // in each of the rounds that follow while it stays away.
            if (!up && m_bLocalRootFolder) {
                m_bLocalRootFolder = 0;
                UpdateStatus(TRUE);
            } else if (up) {
                m_bLocalRootFolder = 1;
            }
        }
        if (up) {
            // Tried again in each round while there is no monitor. The connect goes on without
            // one, and ConnectFinish then reports error 3.
            if (!m_pDirMonitor && m_pMainDlg && m_pMainDlg->CreateDirMonitor(this))
                m_pDirMonitor = m_pMainDlg->GetDirMonitor(this);
            if (m_pDirMonitor)
                CheckLocalDisk();
            // Comes before the NAS probe, so the session remains valid during later rounds in
            // which only the NAS fails. Those rounds call this again without effect, as
            // SetValidSession acts only on a change.
            SetValidSession(TRUE);
            InitSessionPaths();
            UpdateShareItem(&m_bStopConnectThread, 0);
            // Opened, not found and access denied all prove that the NAS answered, so they end the
            // probing. Any other result is tried again at once, up to three times, before the
            // longer pause of the outer loop.
            for (int attempt = 0; attempt < kNasProbeAttempts && !m_bStopConnectThread; ++attempt) {
                HANDLE folder = nullptr;
                probe = NorbOpenFile(m_DestPathInfo.szPath, m_DestPathInfo.nPathType, 0, kShareAll,
                                     OPEN_EXISTING, 0, m_DestPathInfo.hConnection, TRUE, TRUE, m_strSlaveID,
                                     &m_bStopConnectThread, &folder);
                NorbCloseFile(&folder);
                if (probe == 0 || IsNotFound(probe) || probe == ERROR_ACCESS_DENIED)
                    break;
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ConnectThread(%s) NorbOpenFile(%s) failed(%d)",
                          m_strNasRootPath, CString(m_DestPathInfo.szPath), probe);
            }
            if (probe == 0 || IsNotFound(probe) || probe == ERROR_ACCESS_DENIED)
                break;
        }
        // Tested before the pause, so that a stop is not held up by another five seconds.
        if (m_bStopConnectThread)
            break;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ConnectThread(%s) (Retry)", m_strNasRootPath);
        // With the event the pause can be cut short; Sleep is the fallback when there is none.
        if (m_hConnectEvent) {
            ResetEvent(m_hConnectEvent);
            WaitForSingleObject(m_hConnectEvent, kConnectRetryMs);
        } else {
            Sleep(kConnectRetryMs);
        }
    }

    // The gate is asked again because a stop or a pause may have come since the loop. If it
    // refuses, these steps are left out, but ConnectFinish still has to run to give back the
    // thread's handle and settle the status.
    if (WaitAtConnectGate()) {
        // A home folder is filed under the user's name, other pairs under their share.
        if (m_pConnection)
            m_pConnection->UpdateMaxLogCacheEntry(m_strSlaveID, m_unFolderPairID,
                                                  m_bHomeFolder ? m_pConnection->GetUserName()
                                                                : m_strShareFolderPath);
        LoadTeamFolderProcessedLogInxReg();
        if (m_ViewPathInfo.szConnectPath[0])
            ClearViewMarkers();

        // The order matters: the root of a home folder gets 2 without a question, even if the
        // probe did not find it, so the cache cleanup below does not apply to it. After that a
        // missing folder means -1. Only then is the NAS asked, with force, so that a sub folder's
        // right is read afresh.
        int privilege = 0;
        if (m_bHomeFolder && m_strShareSubPath.IsEmpty())
            privilege = 2;
        else if (IsNotFound(probe))
            privilege = -1;
        else
            privilege = GetNRXPrivilege(&m_bStopConnectThread, TRUE);
        // Only a rise from 0 or 1 to 2 counts. A change from -1 to 2 leaves the marker alone.
        if (privilege == 2 && (m_nPrivilege == 0 || m_nPrivilege == 1)) {
            // Failures that were ignored for lack of rights are tried again.
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ConnectThread(%s) NRXPrivilege update(ori=%d)(new=%d)",
                      m_strNasRootPath, m_nPrivilege.Get(), privilege);
            NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strErrorIgnoreMarkerPath, TRUE, L"", nullptr);
        }
        if (privilege != m_nPrivilege)
            UpdatePrivilege(privilege);

        // If the lookup fails, the volume path known so far is kept.
        CString volume;
        if (m_pConnection && m_pConnection->GetVolumePath(m_strShareFolderPath, m_strSlaveID, volume))
            UpdateVolumePath(volume);

        // The NAS folder is gone: its cache is dropped and the log is read again from the
        // start, so the next polling round rebuilds the cache.
        if (m_pMainDlg && m_pMainDlg->IsUseDestCache() && IsNotFound(probe) && privilege == -1) {
            // The base folder is held without delete sharing, so it is closed before its tree is
            // deleted.
            NorbCloseFile(&m_hDestCacheBaseFile);
            if (m_DestCachePathInfo.szConnectPath[0])
                NorbDeleteFileByPath(nullptr, m_DestCachePathInfo.szConnectPath, TRUE, L"", nullptr);
            DeleteProcessedMaxLogIdxReg();
        }
    }
    m_bConnecting = 0;
    ConnectFinish();
}

// ---------------------------------------------------------------------------------------
// The finish

void CTelvaSession::ConnectFinish() {
    // The thread's handle goes and the finish is marked under one hold of the mutex: a stop
    // either finds the thread to wait for or the mark to wait on.
    Lock();
    // Takes the mutex again while it is held here, so Lock has to be re-entrant on the same
    // thread.
    StopConnectThread(FALSE);
    m_bDuringInitFinish = 1;
    // Taken once under the mutex. Besides a stop or an exit it covers a session that never became
    // valid, which is also how the early way out of RunConnectThread ends here.
    const bool stopped = m_bStopConnectThread || !m_bIsValidSession || m_bExit;
    Unlock();
    // Each way out from here on has to call this, or the mark stays set and a stop keeps waiting.
    const auto finish = [this](bool memoryCheck) {
        if (memoryCheck && m_pMainDlg)
            m_pMainDlg->CheckMemory();
        // Last: a stop waits for this mark before it frees anything.
        m_bDuringInitFinish = 0;
    };
    if (stopped) {
        UpdateStatus(TRUE);
        finish(true);
        return;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::ConnectFinish start", m_strNasRootPath);
    if (m_pConnection) {
        // Both flags are read before ReadShowEmptyFolderSetting, which decides by them.
        m_bReadDeletable = m_pConnection->GetReadDeletable(m_strSlaveID, m_strShareFolderPath);
        m_bIsLocked = m_pConnection->GetIsLocked(m_strSlaveID, m_strShareFolderPath);
    }
    ReadShowEmptyFolderSetting();
    NotifyPathChanged(CString(m_MonitoredPathInfo.szConnectPath),
                      !(m_bUseSpaceSaving && m_bSyncRootConnected));
    // Before any worker starts, so that none meets a table while its file is being deleted and
    // made again.
    OpenFinishDatabases();

    // Holds the addresses of the session's own members, so StartWorker writes the new handles
    // straight into the session. The upload worker comes first; if it fails, the download worker
    // is not tried.
    const struct {
        HANDLE* thread;
        HANDLE* event;
        SharedFlag& stop;
        LPTHREAD_START_ROUTINE proc;
        LPCWSTR eventFailed;
        LPCWSTR threadFailed;
    } actionThreads[] = {
        {&m_hUploadThread, &m_hUploadEvent, m_bStopUploadThread, m_ThreadProcs.pfnUpload,
         L"CTelvaSession::ConnectFinish(%s) Fail to create file upload notify event with code %d!\n",
         L"CTelvaSession::ConnectFinish(%s) Failed to upload file sync action thread with code %d!\n"},
        {&m_hDownloadThread, &m_hDownloadEvent, m_bStopDownloadThread, m_ThreadProcs.pfnDownload,
         L"CTelvaSession::ConnectFinish(%s) Fail to create file download notify event with code %d!\n",
         L"CTelvaSession::ConnectFinish(%s) Failed to download file sync action thread with code %d!\n"},
    };
    for (const auto& worker : actionThreads) {
        BOOL eventFailed = FALSE;
        const DWORD error = StartWorker(*worker.thread, *worker.event, worker.stop, worker.proc,
                                        kActionThreadStack, FALSE, &eventFailed);
        // A worker without a procedure also returns 0 and does not stop the finish.
        if (error == 0)
            continue;
        TELVA_LOG(TELVA_LOG_ERROR, eventFailed ? worker.eventFailed : worker.threadFailed, m_strNasRootPath,
                  error);
        // The finish ends early: m_bConnectFinished is not set, and monitoring, scanning and
        // polling are not started.
        m_dwSessionErrorCode = 3;
        UpdateStatus(TRUE);
        finish(false);
        return;
    }

    m_bConnectFinished = 1;
    if (!m_bExit) {
        // Starts as FALSE, so a check that writes no answer counts as not empty.
        BOOL empty = FALSE;
        IsFolderEmpty(&m_ViewPathInfo, nullptr, &empty);
        m_bIsViewFolderEmpty = empty;
    }
    if (!m_bExit && m_pDirMonitor) {
        // The monitor learns the marker path before its change thread is resumed, so the first
        // changes are already judged with it.
        m_pDirMonitor->SetSubFolderPath(CString(m_MonitoredPathInfo.szMarkerPath));
        m_pDirMonitor->ResumeChangeThread();
        m_bMonitorRunning = 1;
        // Set before the scanning thread starts. The other way round, this line could overwrite
        // the state of a scan that had already ended.
        SetScanningState(TRUE);
        UpdateStatus(TRUE);
        // Asked again because the steps above take time and an exit may have come meanwhile; no
        // further thread is started then.
        if (!m_bExit) {
            if (m_bHomeFolder)
                StartCheckShareItemExistedThread();
            StartScanningThread();
            StartPollingThread();
        }
        // An announcement needs something to offer: a folder hash or at least one team folder.
        // Start leaves the hash empty for a home folder, so such a pair is announced only for its
        // team folders.
        if (m_bLanSyncAtStart && m_pConnection && m_pConnection->IsLANSyncReady() &&
            (!m_strSyncingFolderHash.IsEmpty() || !m_TeamFolderList.empty()) && m_pMainDlg &&
            m_pMainDlg->IsLanSyncOn())
            m_pMainDlg->AnnounceLanSyncNow();
    } else if (!m_pDirMonitor) {
        // Reached when neither Start nor the connect thread obtained a monitor. If there is a
        // monitor but an exit was asked for, neither branch runs and the status is left alone.
        m_bMonitorRunning = 0;
        m_dwSessionErrorCode = 3;
        UpdateStatus(TRUE);
    }
    finish(true);
}

void CTelvaSession::ReadShowEmptyFolderSetting() {
    HKEY key = nullptr;
    // The setting counts only for a pair without full right 2 whose folder is both read-deletable
    // and locked. For other pairs the stored value is deleted, so an old choice does not come back
    // when these conditions hold again.
    if (m_nPrivilege != 2 && m_bReadDeletable && m_bIsLocked) {
        DWORD value = 0;
        const LONG opened =
            RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
        if (opened == ERROR_SUCCESS) {
            DWORD size = sizeof(value);
            DWORD type = 0;
            // A missing value, or one that is not a DWORD, is read as 0.
            if (RegQueryValueExW(key, L"NotShowEmptyFolderCheck", nullptr, &type,
                                 reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
                type != REG_DWORD)
                value = 0;
            RegCloseKey(key);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetShowEmptyFolderUI(%s) RegCreateKeyEx Failed(%d)",
                      m_strShareFolderPath, opened);
        }
        // Either source can switch it on: a local 1 is final, while a local 0, or a key that could
        // not be opened, leaves the answer to the connection. With 0 in the registry and 1 from
        // the connection the result is 1.
        m_bNotShowEmptyFolderCheck = value ? 1 : 0;
        if (!m_bNotShowEmptyFolderCheck && m_pConnection)
            m_bNotShowEmptyFolderCheck = m_pConnection->GetNotShowEmptyFolderCheck();
        return;
    }
    DeleteShowEmptyFolderSetting();
}

void CTelvaSession::DeleteShowEmptyFolderSetting() {
    HKEY key = nullptr;
    // Opens without creating: where there is no key there is nothing to delete. The member is
    // cleared in any case.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"NotShowEmptyFolderCheck");
        RegCloseKey(key);
    }
    m_bNotShowEmptyFolderCheck = 0;
}

// ---------------------------------------------------------------------------------------
// The per-connect databases

template <class Table>
void CTelvaSession::RecreateDatabase(SessionDatabase& database, Table*& table, int kind, int typeCode,
                                     LPCWSTR name) {
    // bInUse is what says that the table can be used, so it goes off first and comes back only
    // after the table is initialized. A failure is logged and the pair runs on without this
    // database.
    database.bInUse = FALSE;
    if (m_bExit || database.strPath.IsEmpty())
        return;
    // Rows of an earlier run are never reused: the scans rebuild the work.
    const int removed = NorbDeleteFileByPath(nullptr, database.strPath, FALSE, L"", nullptr);
    // A file that was not there is as good as deleted. After any other failure the old rows are
    // still in place, so the database is not opened at all.
    if (removed == 0 || IsNotFound(removed)) {
        CTelvaDBTable* created = nullptr;
        if (database.db.DBConnect(database.strPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kind,
                                  nullptr) &&
            database.db.CreateTable(typeCode, &created)) {
            // The cast is unchecked: typeCode must name the table kind that matches the pointer
            // type the caller passes in.
            table = static_cast<Table*>(created);
            database.bInUse = table->Initialize() ? TRUE : FALSE;
        }
        // A database that got only part of the way is given back, so no open file or half-made
        // table stays behind.
        if (!database.bInUse)
            ReleaseDatabase(database, table);
    }
    if (database.bInUse)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ConnectFinish(%s) Use %s", m_strNasRootPath, name);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ConnectFinish(%s) Not to use %s", m_strNasRootPath, name);
}

// Has three outcomes: a missing file is created, a usable one is opened with its rows, and one
// that cannot be opened as a database is deleted and made anew. A file that cannot even be opened
// for reading and writing is left untouched.
void CTelvaSession::OpenLogEventInfoDatabase() {
    SessionDatabase& database = m_LogEventInfoDB;
    database.bInUse = FALSE;
    if (m_bExit || database.strPath.IsEmpty())
        return;
    // Tries once and cleans up nothing: after a failure the caller has to release the database.
    const auto connect = [&] {
        CTelvaDBTable* created = nullptr;
        if (database.db.DBConnect(database.strPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1, nullptr) &&
            database.db.CreateTable(1, &created)) {
            m_pLogEventInfoTable = static_cast<CTelvaDBLogEventInfoTable*>(created);
            database.bInUse = m_pLogEventInfoTable->Initialize() ? TRUE : FALSE;
        }
        return database.bInUse != FALSE;
    };
    BOOL present = FALSE;
    const bool exists =
        NorbIsPathPresent(nullptr, 2, database.strPath, FALSE, FALSE, L"", nullptr, &present) == 0 && present;
    bool recreate = !exists;
    // The rows an existing table keeps are entries put aside while a folder's cache was
    // built, which the processed index has passed: they stay for the wait-list pass whatever
    // their index. Dropped here, a NAS move or removal read by the last run was never
    // carried. A rebuild of the whole cache empties the table.
    if (exists) {
        // A file another process holds is left alone: the pair runs without it.
        HANDLE file = nullptr;
        const int opened = NorbOpenFile(database.strPath, 2, kReadWrite, kShareReadWrite, OPEN_EXISTING, 0,
                                        nullptr, FALSE, FALSE, L"", nullptr, &file);
        // The trial open only serves to get an answer, so its handle is closed before SQLite opens
        // the file.
        NorbCloseFile(&file);
        if (opened != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ConnectFinish(%s) NorbOpenFile(%s) failed(%d)",
                      m_strNasRootPath, database.strPath, opened);
        } else if (!connect()) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ConnectFinish open LogEventInfoDB(%s) failed(DB existed)",
                      m_strNasRootPath);
            // Released before the delete below, since an open database would hold its own file.
            ReleaseDatabase(database, m_pLogEventInfoTable);
            recreate = true;
        }
    }
    if (recreate && !database.bInUse) {
        const int removed = NorbDeleteFileByPath(nullptr, database.strPath, FALSE, L"", nullptr);
        if ((removed == 0 || IsNotFound(removed)) && !connect())
            ReleaseDatabase(database, m_pLogEventInfoTable);
    }
    if (database.bInUse)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ConnectFinish(%s) Use LogEventInfoDB", m_strNasRootPath);
    else
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ConnectFinish(%s) Not to use LogEventInfoDB",
                  m_strNasRootPath);
}

// The six databases opened through RecreateDatabase start empty; the log event database before
// them may keep its rows. An exit in between is noticed at each step, so the rest are skipped.
void CTelvaSession::OpenFinishDatabases() {
    OpenLogEventInfoDatabase();
    RecreateDatabase(m_UploadActionDB, m_pUploadActionTable, 3, 3, L"UploadFileDB");
    RecreateDatabase(m_DownloadActionDB, m_pDownloadActionTable, 3, 3, L"DownloadFileDB");
    RecreateDatabase(m_DownloadFolderActionDB, m_pDownloadFolderActionTable, 3, 3, L"DownloadFolderDB");
    RecreateDatabase(m_ScanActionDB, m_pScanActionTable, 4, 4, L"ScanFileDB");
    RecreateDatabase(m_BuildCacheDB, m_pBuildCacheTable, 4, 4, L"BuildCacheDB");
    RecreateDatabase(m_ConflictFileDB, m_pConflictFileTable, 6, 6, L"ConflictFileDB");
    if (!m_bExit)
        OpenErrorFileDB();
}

// ---------------------------------------------------------------------------------------
// Worker threads

DWORD CTelvaSession::StartWorker(HANDLE& thread, HANDLE& event, SharedFlag& stopFlag,
                                 LPTHREAD_START_ROUTINE proc, DWORD stackSize, BOOL manualReset,
                                 BOOL* eventFailed) {
    // Returns 0 or the system error. On failure eventFailed tells the caller which of the two
    // objects could not be made, so it can log the right text. A worker already running is not
    // looked for here: its handles would be overwritten.
    if (eventFailed)
        *eventFailed = FALSE;
    // A worker this build lacks is not started: the pair runs without it.
    if (!proc)
        return 0;
    event = CreateEventW(nullptr, manualReset, FALSE, nullptr);
    if (!event) {
        if (eventFailed)
            *eventFailed = TRUE;
        return GetLastError();
    }
    // Cleared before the thread exists, so the new worker does not end on an old stop and a new
    // stop is not lost.
    stopFlag = 0;
    thread = CreateThread(nullptr, stackSize, proc, this, 0, nullptr);
    if (!thread) {
        // Saved first, because CloseHandle may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(event);
        event = nullptr;
        return error;
    }
    return 0;
}

DWORD CTelvaSession::StartPollingThread() {
    // The handle marks a running poller. A second start is refused, as it would overwrite the
    // handle of the first.
    if (m_hPollingThread)
        return ERROR_INVALID_HANDLE;
    BOOL eventFailed = FALSE;
    const DWORD error = StartWorker(m_hPollingThread, m_hPollingEvent, m_bStopPollingThread,
                                    m_ThreadProcs.pfnPolling, kPollingStack, FALSE, &eventFailed);
    if (error && eventFailed)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::StartPollingThread(%s) Create polling event failed(%d)!",
                  m_strNasRootPath, error);
    else if (error)
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::StartPollingThread(%s) StartPollingThread Create polling thread failed(%d)",
            m_strNasRootPath, error);
    return error;
}

DWORD CTelvaSession::StartCheckShareItemExistedThread() {
    // Same guard as for polling. When the worker has no procedure, StartWorker returns 0 and the
    // handle stays null, which is why success is logged only if there is a handle.
    if (m_hCheckShareItemThread)
        return ERROR_INVALID_HANDLE;
    BOOL eventFailed = FALSE;
    const DWORD error =
        StartWorker(m_hCheckShareItemThread, m_hCheckShareItemEvent, m_bStopCheckShareItemThread,
                    m_ThreadProcs.pfnCheckShareItem, kPollingStack, FALSE, &eventFailed);
    if (error && eventFailed)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::StartCheckShareItemExistedThread Create check share item existed thread "
                  L"failed(%d)!",
                  error);
    else if (error)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::StartCheckShareItemExistedThread Create check share item existed thread "
                  L"failed(%d)",
                  error);
    else if (m_hCheckShareItemThread)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::StartCheckShareItemExistedThread CheckShareItemExistedThread(Success)");
    return error;
}

// ---------------------------------------------------------------------------------------
// Validity, overlays and the privilege

void CTelvaSession::SetValidSession(BOOL bValid) {
    // Brought to 0 or 1 first, so that the comparison below does not take two different true
    // values for a change.
    bValid = bValid ? 1 : 0;
    if (m_bIsValidSession == bValid)
        return;
    Lock();
    m_bIsValidSession = bValid;
    Unlock();
    // Only a change to valid gets here, so the sync root is not reconnected by each repeated call.
    // It runs after the mutex is released.
    if (bValid && m_bUseSpaceSaving && !m_bSyncRootConnected)
        ReconnectSyncRoot(L"CTelvaSession(%s)::SetValidSession m_bSpaceSavingChange ignore ConnectSyncRoot");
}

void CTelvaSession::ReconnectSyncRoot(LPCWSTR ignoredText) {
    // While a space-saving change is under way the request is dropped and not queued. The caller's
    // text is used as the format and must take exactly one string, the NAS root path.
    if (m_bSpaceSavingChange)
        TELVA_LOG(TELVA_LOG_ERROR, ignoredText, m_strNasRootPath);
    else if (RegisterSyncRoot(FALSE))
        ConnectSyncRoot();
}

void CTelvaSession::NotifyPathChanged(const CString& strPath, BOOL bForce) {
    // In space-saving mode with a connected sync root the placeholders' states drive the
    // shell instead.
    if (m_bUseSpaceSaving && m_bSyncRootConnected && !bForce)
        return;
    RefreshOverlayIcon(0, strPath);
}

int CTelvaSession::GetNRXPrivilege(LONG* pCancel, BOOL bForce) {
    const std::vector<NasShareFolderPrivilege> folders =
        m_pConnection ? m_pConnection->GetShareFolderPrivileges() : std::vector<NasShareFolderPrivilege>{};
    // A list of fewer than two entries is treated as a failed answer, and the current privilege
    // stands. A single entry therefore never takes rights away.
    if (folders.size() < 2) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetNRXPrivilege(%s) GetNRXPrivilege failed",
                  m_strNasRootPath);
        return m_nPrivilege;
    }
    int privilege = -1;
    bool found = false;
    // The first entry wins whose share name matches, whatever its case, and whose slave ID is
    // equal. Without a match the result is -1.
    for (const NasShareFolderPrivilege& folder : folders)
        if (folder.strShareName.CompareNoCase(m_strShareFolderPath) == 0 &&
            folder.strSlaveID == m_strSlaveID) {
            privilege = folder.nPrivilege;
            found = true;
            break;
        }
    if (!found)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetNRXPrivilege not found(%s)(%s)",
                  m_pConnection->GetServerName(), m_strShareFolderPath, m_strSlaveID);
    // Only 1 and 2 go on to the sub folder. With any other value the share itself is closed to the
    // pair, and a sub folder cannot widen that.
    if (privilege != 1 && privilege != 2) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetNRXPrivilege(%s) privilege(%d)", m_strNasRootPath,
                  privilege);
        return privilege;
    }
    if (!m_strShareSubPath.IsEmpty()) {
        // Asking the NAS costs a round trip, so it is done only on force or when the pair is at -1
        // and might have come back.
        if (bForce || m_nPrivilege == -1) {
            // The sub folder's own right narrows the share's.
            auto info = std::make_unique<NorbFileInfo>();
            BOOL opened = FALSE;
            HANDLE folder = nullptr;
            const int probe =
                NorbOpenFile5(m_DestPathInfo.szPath, m_DestPathInfo.nPathType, 0, kShareAll, OPEN_EXISTING, 0,
                              m_DestPathInfo.hConnection, TRUE, NORB_INFO_PRIVILEGE, TRUE, m_strSlaveID,
                              pCancel, info.get(), &opened, &folder);
            NorbCloseFile(&folder);
            if (probe == 0) {
                // Only 0 and 1 are taken over: a share right of 2 with 1 on the sub folder gives
                // 1, while 1 on the share with 2 on the sub folder stays 1. A probe that fails for
                // another reason than not found also keeps the share's right.
                if (info->nPrivilege == 0 || info->nPrivilege == 1)
                    privilege = info->nPrivilege;
            } else if (IsNotFound(probe)) {
                bool reachable = false;
                // For a home folder, not found is not always believed: with the address types
                // tested here the share's right is kept. For other pairs it means -1.
                if (m_bHomeFolder && m_pConnection) {
                    m_pConnection->GetNASStatus(pCancel);
                    const int address = m_pConnection->GetCurrentAddressType();
                    reachable = address == 8 || address == 4;
                }
                if (!reachable)
                    privilege = -1;
            }
        } else {
            // Without a question to the NAS the right can only fall: a share at 1 takes a pair
            // from 2 to 1, but a share at 2 leaves a pair at 1 where it is. A rise waits for a
            // forced call.
            privilege = privilege == 1 && m_nPrivilege == 2 ? 1 : m_nPrivilege.Get();
        }
    }
    // The change is only logged here and m_nPrivilege stays as it is; the caller applies the
    // result, as RunConnectThread does through UpdatePrivilege.
    if (privilege != m_nPrivilege)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetNRXPrivilege(%s) privilege change(%d)(%d)",
                  m_strNasRootPath, m_nPrivilege.Get(), privilege);
    return privilege;
}
