// The controller's periodic workers and the short-lived remote-wipe workers: the sync-now
// worker that tells the sessions of a cycle to synchronise one after the other, the quota
// refresher, and the remote wipe of a connection the NAS asked to forget this device.
#include "TelvaDlg.h"

#include "DialogLock.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "WorkerThread.h"

#include "Win32.h"

#include <algorithm>
#include <memory>

namespace {

constexpr unsigned kSyncNowStack = 10240;
constexpr DWORD kSyncNowRecheckMs = 60000;
constexpr DWORD kQuotaPeriodMs = 43200000;
constexpr DWORD kWorkerStopWaitMs = 500;
constexpr DWORD kWipeStopWaitMs = 5000;
// The NAS asks for this device to be wiped.
constexpr int kWipeRequested = -22;

struct WipeWork {
    CTelvaDlg* dlg;
    IConnectionService* connection;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Sync now

DWORD CTelvaDlg::SyncNASNowThread() {
    return telvaworker::Start(m_hSyncNowThread, m_hSyncNowEvent, m_bStopSyncNow, kSyncNowStack,
                              &CTelvaDlg::SyncNASNowWorker, this,
                              L"CTelvaDlg::SyncNASNowThread Create event failed(%d)!",
                              L"CTelvaDlg::SyncNASNowThread Create thread failed(%d)");
}

void CTelvaDlg::RemoveSyncNowEntry(UINT32 sessionId) {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    auto listed = std::find_if(m_SyncNowList.begin(), m_SyncNowList.end(),
                               [&](const SyncNowRequest& r) { return r.unSessionID == sessionId; });
    if (listed != m_SyncNowList.end())
        m_SyncNowList.erase(listed);
}

void CTelvaDlg::RunSyncNowStep(SyncNowRequest& pending, bool& hasPending) {
    if (hasPending) {
        if (IsConnectionValid(pending.pConnection) && pending.pConnection->IsWatchDogRunning(pending.unSessionID))
            return; // still busy: the rest of the queue waits for it
        RemoveSyncNowEntry(pending.unSessionID);
        hasPending = false;
    }
    while (!hasPending && !m_bStopSyncNow) {
        SyncNowRequest head;
        {
            DialogLock lock(m_hDialogMutex, m_bExiting);
            if (m_SyncNowList.empty())
                return;
            head = m_SyncNowList.front();
        }
        IConnectionService* connection = head.pConnection;
        if (IsConnectionValid(connection)) {
            if (ISessionService* session = connection->GetSessionByID(head.unSessionID)) {
                session->OnTraymenuSyncNow();
                if (connection->IsWatchDogRunning(head.unSessionID)) {
                    pending = head;
                    hasPending = true;
                    return;
                }
            }
        }
        RemoveSyncNowEntry(head.unSessionID);
        if (m_bExiting)
            return;
    }
}

unsigned __stdcall CTelvaDlg::SyncNASNowWorker(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    SyncNowRequest pending;
    bool hasPending = false;
    while (!dlg->m_bExiting && !dlg->m_bStopSyncNow) {
        dlg->RunSyncNowStep(pending, hasPending);
        if (!dlg->m_hSyncNowEvent) {
            dlg->m_bStopSyncNow = 1;
            break;
        }
        WaitForSingleObject(dlg->m_hSyncNowEvent, kSyncNowRecheckMs);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Quota

DWORD CTelvaDlg::StartUpdateQuotaThread() {
    return telvaworker::Start(m_hUpdateQuotaThread, m_hUpdateQuotaEvent, m_bStopUpdateQuota, 0,
                              &CTelvaDlg::UpdateQuotaThread, this,
                              L"CTelvaDlg::StartUpdateQuotaThread Create update quota event failed(%d)!",
                              L"CTelvaDlg::StartUpdateQuotaThread Create update quota thread failed(%d)");
}

unsigned __stdcall CTelvaDlg::UpdateQuotaThread(void* parameter) {
    auto* dlg = static_cast<CTelvaDlg*>(parameter);
    while (!dlg->m_bExiting && !dlg->m_bStopUpdateQuota) {
        // The sign-in reads the figures: the first refresh of this thread is 12 hours on.
        if (!dlg->m_bFirstQuotaPass) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::UpdateQuotaThread UpdateDestQuotaInfo");
            ConnectionWalk walk(*dlg);
            for (IConnectionService* connection : walk.Connections())
                connection->UpdateVolumeInfo(&dlg->m_lQuotaCancel, 0, 1);
        }
        dlg->m_bFirstQuotaPass = FALSE;
        if (!dlg->m_hUpdateQuotaEvent) {
            dlg->m_bStopUpdateQuota = 1;
            break;
        }
        WaitForSingleObject(dlg->m_hUpdateQuotaEvent, kQuotaPeriodMs);
    }
    return 0;
}

void CTelvaDlg::StopWorkerThreads() {
    telvaworker::Stop(m_hSyncNowThread, m_hSyncNowEvent, m_bStopSyncNow, kWorkerStopWaitMs);
    // A refresh under way gives up at the cancel flag.
    InterlockedExchange(&m_lQuotaCancel, 1);
    telvaworker::Stop(m_hUpdateQuotaThread, m_hUpdateQuotaEvent, m_bStopUpdateQuota, kWorkerStopWaitMs);
    std::vector<RemoteWipeEntry> wipes;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        wipes.swap(m_RemoteWipeList);
    }
    for (const RemoteWipeEntry& wipe : wipes) {
        if (!wipe.hThread)
            continue;
        if (WaitForSingleObject(wipe.hThread, kWipeStopWaitMs) != WAIT_OBJECT_0)
            TerminateThread(wipe.hThread, 0);
        CloseHandle(wipe.hThread);
    }
}

// ---------------------------------------------------------------------------------------
// Remote wipe

void CTelvaDlg::WipeConnection(IConnectionService* connection) {
    connection->WipeDevice();
    if (!LogoutConnection(connection, TRUE))
        return;
    if (IMainWindowService* services = TelvaGetMainWindow())
        if (HWND page = services->GetPageWindow(TELVA_PAGE_MAIN))
            ::PostMessageW(page, WM_TELVA_MAIN_PAGE_REFRESH, 0, 0);
    m_bTrayIconDirty = TRUE;
}

unsigned __stdcall CTelvaDlg::DeviceWipeWorker(void* parameter) {
    std::unique_ptr<WipeWork> work(static_cast<WipeWork*>(parameter));
    work->dlg->WipeConnection(work->connection);
    if (!work->dlg->m_bExiting && work->dlg->GetSafeHwnd())
        ::PostMessageW(work->dlg->GetSafeHwnd(), WM_TELVA_WORKER_FINISHED, 0,
                       reinterpret_cast<LPARAM>(work->connection));
    return 0;
}

LRESULT CTelvaDlg::OnDeviceWiped(WPARAM, LPARAM lParam) {
    auto* connection = reinterpret_cast<IConnectionService*>(lParam);
    // The notice may come after the connection went: only a listed one is looked at.
    if (!connection || !IsConnectionValid(connection) || connection->GetLastConnectError() != kWipeRequested ||
        IsRemoteWipeRunning(connection))
        return 0;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDeviceWiped(%s)", connection->GetServerName());
    auto* work = new WipeWork{this, connection};
    unsigned id = 0;
    // Started held: the map lists the worker before it runs, so its end finds the entry.
    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTelvaDlg::DeviceWipeWorker, work, CREATE_SUSPENDED, &id));
    if (!thread) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnDeviceWiped(%s) AfxBeginThread failed(%d)",
                  connection->GetServerName(), GetLastError());
        delete work;
        WipeConnection(connection);
        return 0;
    }
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        m_RemoteWipeList.push_back({connection, thread});
    }
    ResumeThread(thread);
    return 0;
}

LRESULT CTelvaDlg::OnWorkerFinished(WPARAM, LPARAM lParam) {
    auto* connection = reinterpret_cast<IConnectionService*>(lParam);
    if (!connection)
        return 0;
    HANDLE thread = nullptr;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        auto listed = std::find_if(m_RemoteWipeList.begin(), m_RemoteWipeList.end(),
                                   [&](const RemoteWipeEntry& e) { return e.pConnection == connection; });
        if (listed == m_RemoteWipeList.end())
            return 0;
        thread = listed->hThread;
        m_RemoteWipeList.erase(listed);
    }
    if (thread) {
        if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0)
            TerminateThread(thread, 0);
        CloseHandle(thread);
    }
    return 0;
}
