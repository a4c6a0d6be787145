// Stopping a pair: everything Start and the connect thread brought up is taken down in a
// fixed order. Nothing the threads, the dispatches or the engine's callbacks use is freed
// before all of them have ended: the waits stay short because the jobs are cancelled and
// every thread is told to stop first.
#include "TelvaSession.h"

#include "DirMonitor.h"
#include "TelvaDebugLog.h"

#include "Norb.h"
#include "Win32.h"

namespace {

constexpr DWORD kWorkerStopMs = 5000;

} // namespace

template <class Done> void CTelvaSession::WaitPumpingForever(Done done) {
    // The threads waited for may themselves wait for this thread's window (a prompt, the
    // main window): its messages keep moving.
    while (!done()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
}

BOOL CTelvaSession::StopWorker(HANDLE& thread, HANDLE& event, SharedFlag& stopFlag, LPCWSTR text,
                               BOOL resetFirst) {
    if (!thread)
        return FALSE;
    TELVA_LOG(TELVA_LOG_ERROR, text, m_strNasRootPath);
    stopFlag = 1;
    if (event) {
        if (resetFirst)
            ResetEvent(event);
        SetEvent(event);
    }
    const BOOL late = WaitForSingleObject(thread, kWorkerStopMs) == WAIT_TIMEOUT;
    if (late && !TerminateThread(thread, 0))
        return FALSE; // a thread that could not be ended keeps its handle and its event
    CloseHandle(thread);
    thread = nullptr;
    if (event) {
        CloseHandle(event);
        event = nullptr;
    }
    return late;
}

void CTelvaSession::Stop(BOOL bNotifyOverlay) {
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(%s)",
              m_DestPathInfo.szPath[0] ? CString(m_DestPathInfo.szPath) : m_strShareFolderPath);
    // Under the mutex: the connect thread's finish looks at the flag under it.
    Lock();
    InterlockedExchange(&m_bExit, 1);
    Unlock();
    RemoveLANSyncEngine(-1);
    if (m_pConnection && m_pMainDlg && m_pConnection->GetLANSyncEnabled()) {
        if (m_bHomeFolder) {
            std::vector<CStringA> keys;
            GetShareItemKeys(keys);
            for (const CStringA& key : keys)
                m_pMainDlg->RemoveShareFolderSid(m_pConnection->GetNASUID(), m_pConnection->GetNASCUID(),
                                                 key);
        } else if (!m_strSyncingFolderHash.IsEmpty()) {
            m_pMainDlg->RemoveShareFolderSid(m_pConnection->GetNASUID(), m_pConnection->GetNASCUID(),
                                             CStringA(m_strSyncingFolderHash));
        }
    }

    if (m_pDirMonitor) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(StopMonitor start)(%s)", m_strNasRootPath);
        m_pDirMonitor->m_bStopping = TRUE;
        WaitPumpingForever([this] { return !m_bInStartAction && !m_bInInsertAction && !m_bInResolve; });
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(StopMonitor end)(%s)", m_strNasRootPath);
    }
    const auto waitForFinish = [this] {
        if (!m_bDuringInitFinish)
            return;
        WaitPumpingForever([this] { return !m_bDuringInitFinish; });
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(DuringInitFinish end)(%s)", m_strNasRootPath);
    };
    waitForFinish();
    if (m_pMainDlg)
        m_pMainDlg->CloseSessionDialogs(m_pConnection, this);
    // Convert-file jobs too; the wait for them is left out while the program ends.
    m_BackManager.CancelAllJobs(m_pMainDlg && m_pMainDlg->IsExiting() ? FALSE : TRUE, FALSE);
    StopWatchDog();
    Lock();
    const bool connecting = m_hConnectThread != nullptr;
    Unlock();
    if (connecting) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(Stop connect thread)(%s)", m_strNasRootPath);
        StopConnectThread(TRUE);
    }
    // A finish that began as the thread was being stopped ends before the threads it starts
    // are stopped.
    waitForFinish();
    SetValidSession(FALSE);
    if (m_pConnection)
        m_pConnection->ClearSearchEngineJobList(m_strSyncingFolderHash);

    UINT terminated = 0;
    terminated += StopWorker(m_hPollingThread, m_hPollingEvent, m_bStopPollingThread,
                             L"CTelvaSession(%s)::Stop(Stop polling thread)", FALSE);
    terminated += StopWorker(m_hScanningThread, m_hScanningEvent, m_bStopScanningThread,
                             L"CTelvaSession(%s)::Stop(Stop scanning thread)", TRUE);
    terminated += StopWorker(m_hUploadThread, m_hUploadEvent, m_bStopUploadThread,
                             L"CTelvaSession(%s)::Stop(Stop upload file sync thread)", FALSE);
    terminated += StopWorker(m_hDownloadThread, m_hDownloadEvent, m_bStopDownloadThread,
                             L"CTelvaSession(%s)::Stop(Stop download file sync thread)", FALSE);
    terminated += StopWorker(m_hFreeUpSpaceThread, m_hFreeUpSpaceEvent, m_bStopFreeUpSpaceThread,
                             L"CTelvaSession(%s)::Stop(Stop free up space thread)", FALSE);
    terminated += StopWorker(m_hCheckShareItemThread, m_hCheckShareItemEvent, m_bStopCheckShareItemThread,
                             L"CTelvaSession(%s)::Stop(Stop check share item existed thread)", FALSE);
    terminated += StopWorker(m_hRetryThread, m_hRetryEvent, m_bStopRetryThread,
                             L"CTelvaSession(%s)::Stop(Stop retry error files thread)", FALSE);
    if (m_hCheckConnectionEvent) {
        SetEvent(m_hCheckConnectionEvent);
        CloseHandle(m_hCheckConnectionEvent);
        m_hCheckConnectionEvent = nullptr;
    }

    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::Stop(FlushAllScanActions)", m_strNasRootPath);
    // A pause's flush still running ends first: it works on the same queues.
    WaitForPauseFlush();
    terminated += FlushAllScanActions();
    if (terminated != 0) {
        // A terminated thread never gives back the dispatch count it held. Every thread of
        // the pair has now ended or been ended, so what the count still says is theirs.
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(%s) threads terminated(%d) dispatchNum(%d) dropped",
                  m_strNasRootPath, terminated, static_cast<UINT>(m_unRunningDispatchThreads));
        m_unRunningDispatchThreads = 0;
    }
    if (m_unRunningDispatchThreads != 0) {
        // No time limit: each dispatch sees the closing flag, and its jobs were cancelled.
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(Wait dispatchNum Start)(%s)", m_strNasRootPath);
        WaitPumpingForever([this] { return m_unRunningDispatchThreads == 0; });
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::Stop(Wait dispatchNum End)(%s)", m_strNasRootPath);
    }
    if (m_hSyncStatusThread) {
        if (WaitForSingleObject(m_hSyncStatusThread, kWorkerStopMs) != WAIT_TIMEOUT ||
            TerminateThread(m_hSyncStatusThread, 0)) {
            CloseHandle(m_hSyncStatusThread);
            m_hSyncStatusThread = nullptr;
        }
    }
    // The engine's last reports of the pair's jobs reach its callbacks: they end before
    // anything the callbacks use is freed.
    m_BackManager.DrainJobs();

    ReleaseActionDatabases();
    CloseTreeConnections();
    m_DestPathInfo = SyncPathInfo{};
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::OnDestroy(Clean ConflictFileList)", m_strNasRootPath);
    Lock();
    m_ConflictFileList.clear();
    Unlock();
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::Stop(Clean LogInfoList)", m_strNasRootPath);
    FreeLogPageBuffers();
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession(%s)::Stop(close DB)", m_strNasRootPath);
    ReleaseDatabase(m_LogEventInfoDB, m_pLogEventInfoTable);
    if (bNotifyOverlay)
        NotifyPathChanged(CString(m_MonitoredPathInfo.szConnectPath),
                          !(m_bUseSpaceSaving && m_bSyncRootConnected));
}
