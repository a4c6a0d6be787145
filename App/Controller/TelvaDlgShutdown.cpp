// The controller's end: the window's place remembered, then everything it owns taken down
// in one order: timers first (no new work), then the threads that feed work, then the
// connections (closed in parallel, each stopping its own sessions), then the lists those
// threads used, then the shared resources. Every wait pumps the window thread's messages,
// so that the threads being stopped can still reach the window.
#include "TelvaDlg.h"

#include "ConfigKey.h"
#include "DBLog.h"
#include "TelvaApp.h"
#include "DirMonitor.h"
#include "InstallerTrust.h"
#include "KolmHelpers.h"
#include "NRXLayer.h"
#include "ProcessUIThread.h"
#include "RelayLibraryService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "WorkerThread.h"

#include "Norb.h"

#include "FileMapping.h"
#include "ShellProperties.h"
#include "UserShell.h"
#include "Threads.h"
#include "User.h"

#include <memory>

namespace {

constexpr DWORD kWorkerWaitMs = 500;
constexpr DWORD kDatabaseWorkerWaitMs = 5000;

// The relative place of a rectangle's top-left corner in its monitor's work area; 1.00
// each when the corner lies outside it or the monitor cannot be asked.
void RelativePlace(const RECT& rect, double& x, double& y) {
    x = 1.0;
    y = 1.0;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return;
    const RECT& work = info.rcWork;
    if (rect.left < work.left || rect.left >= work.right || rect.top < work.top || rect.top >= work.bottom)
        return;
    x = static_cast<double>(rect.left - work.left) / static_cast<double>(work.right - work.left);
    y = static_cast<double>(rect.top - work.top) / static_cast<double>(work.bottom - work.top);
}

CString DialogSizeText(const RECT& rect) {
    double x = 1.0, y = 1.0;
    RelativePlace(rect, x, y);
    CString text;
    text.Format(L"%d,%d,%d,%d,%0.2f,%0.2f", rect.left, rect.top, rect.right, rect.bottom, x, y);
    return text;
}

// Dispatches the window thread's messages until `done` holds, yielding between rounds.
template <class Done> void PumpUntil(Done done) {
    while (!done()) {
        MSG msg;
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done())
            Sleep(1);
    }
}

// One connection for one closing thread.
struct CloseRecord {
    CTelvaDlg* pDialog = nullptr;
    IConnectionService* pConnection = nullptr;
};

} // namespace

BOOL (*CTelvaDlg::s_pfnVerifyInstaller)(const CString& path, HANDLE file) = &TelvaVerifyInstaller;

CString CTelvaDlg::FormatDialogSize(const RECT& rect) {
    return DialogSizeText(rect);
}

void CTelvaDlg::SaveDialogSize() {
    RECT window{};
    if (!::GetWindowRect(m_hWnd, &window))
        return;
    // Never placed (still parked where the first stage put it): nothing to remember.
    if (window.left == -1000 && window.top == -1000)
        return;
    CConfigKey root;
    if (root.Create(m_strRegRoot, KEY_WRITE) != ERROR_SUCCESS)
        return;
    if (root.SetText(L"DialogSize", DialogSizeText(window)) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SaveDialogSize RegSetValueEx TELVA_DIALOG_SIZE failed(%d)",
                  GetLastError());
    if (root.SetText(L"RestoreDialogSize", DialogSizeText(m_Globals.rcRestore)) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::SaveDialogSize RegSetValueEx TELVA_RESTORE_DIALOG_SIZE failed(%d)",
                  GetLastError());
    if (root.SetDword(L"ShowMaximum", m_bMaximized ? 1 : 0) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::SaveDialogSize RegSetValueEx TELVA_SHOW_MAXIMUM failed(%d)",
                  GetLastError());
}

BOOL CTelvaDlg::IsShellRefreshDue() {
    ConnectionWalk walk(*this);
    bool anyEnabled = false, allEnabledAndIdle = !walk.Connections().empty();
    for (IConnectionService* connection : walk.Connections()) {
        const bool enabled = connection && connection->GetTrayValues().bEnabled;
        anyEnabled = anyEnabled || enabled;
        if (!enabled || !connection->AreSessionsIdle())
            allEnabledAndIdle = false;
    }
    return anyEnabled && !allEnabledAndIdle;
}

void CTelvaDlg::StopWorker(LPCWSTR line, HANDLE& thread, HANDLE& event, std::atomic<LONG>& stop,
                           DWORD waitMs) {
    if (!thread)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"%s", line);
    telvaworker::Stop(thread, event, stop, waitMs);
}

unsigned __stdcall CTelvaDlg::CloseConnectionThread(void* parameter) {
    std::unique_ptr<CloseRecord> record(static_cast<CloseRecord*>(parameter));
    if (!record)
        return 0;
    if (record->pDialog && record->pConnection) {
        record->pConnection->Close(0);
        ++record->pDialog->m_nClosedConnections;
    }
    return 0;
}

void CTelvaDlg::StartClosingConnections() {
    m_nClosedConnections = 0;
    m_nClosingThreads = 0;
    std::vector<CloseRecord*> records;
    for (int i = m_ConnectionArray.GetCount() - 1; i >= 0; --i) {
        IConnectionService* connection = m_ConnectionArray.GetAt(i);
        if (!connection) {
            m_ConnectionArray.RemoveAt(i);
            continue;
        }
        auto* record = new (std::nothrow) CloseRecord{this, connection};
        if (!record) {
            m_ConnectionArray.RemoveAt(i);
            connection->Close(0);
            delete connection;
            continue;
        }
        records.push_back(record);
    }
    for (CloseRecord* record : records) {
        unsigned id = 0;
        HANDLE thread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CTelvaDlg::CloseConnectionThread, record, 0, &id));
        if (thread && thread != INVALID_HANDLE_VALUE) {
            CloseHandle(thread);
            ++m_nClosingThreads;
            continue;
        }
        // Closed here instead; it leaves the list and is freed with the others' objects.
        IConnectionService* connection = record->pConnection;
        delete record;
        connection->Close(0);
        for (int i = m_ConnectionArray.GetCount() - 1; i >= 0; --i)
            if (m_ConnectionArray.GetAt(i) == connection)
                m_ConnectionArray.RemoveAt(i);
        delete connection;
    }
}

void CTelvaDlg::WaitForClosingConnections() {
    const LONG started = m_nClosingThreads;
    if (started == 0)
        return;
    PumpUntil([&] { return m_nClosedConnections.load() == started; });
}

void CTelvaDlg::StopProcessUIThread() {
    CProcessUIThread* thread = m_pProcessUIThread;
    if (!thread)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(Close m_pProcessUIThread)");
    thread->Stop();
    // The thread reports its end (WM_TELVA_PROMPT_THREAD_END); the pump hands that over.
    PumpUntil([&] { return m_pProcessUIThread == nullptr; });
}

void CTelvaDlg::PumpMessagesUntil(const std::function<bool()>& done) {
    PumpUntil(done);
}

LRESULT CTelvaDlg::OnPromptThreadEnd(WPARAM, LPARAM) {
    CProcessUIThread* thread = m_pProcessUIThread;
    if (!thread)
        return 0;
    m_pProcessUIThread = nullptr;
    if (thread->m_hThread)
        WaitForSingleObject(thread->m_hThread, INFINITE);
    delete thread;
    return 0;
}

void CTelvaDlg::OnEndSession(BOOL bEnding) {
    // The end of the user's session (on Linux SIGTERM or SIGINT) ends the program as the
    // exit request does.
    if (bEnding && !m_bExiting) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnEndSession");
        ExitProgram();
    }
}

void CTelvaDlg::OnDestroy() {
    if (m_bDestroyed)
        return;
    m_bDestroyed = TRUE;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy()");
    // An ending instance takes no more requests of later starts: they wait for its end and
    // then run as the instance.
    RemovePropW(m_hWnd, TELVA_INSTANCE_NAME);
    const BOOL refresh = IsShellRefreshDue();
    m_bExiting = TRUE;
    SaveDialogSize();
    CTrayDialog::OnDestroy();
    for (UINT timer : {TELVA_TIMER_LAN_ANNOUNCE, TELVA_TIMER_LAN_PEER_QUERY, TELVA_TIMER_FREE_UP_CHECK,
                       TELVA_TIMER_UI_REFRESH, TELVA_TIMER_IP_CHANGE, TELVA_TIMER_RETRY_LOGIN,
                       TELVA_TIMER_SAMPLING, TELVA_TIMER_PAGE_REFRESH})
        KillTimer(timer);
    // The shell's queries walk the connections on the pipe's workers: the server and every
    // client end before anything those walks read is taken down.
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(Stop pipe server)");
    StopPipeServer();

    StopWorker(L"CTelvaDlg::OnDestroy(Stop Process UDP Packet thread)", m_hProcessUDPPacketThread,
               m_hProcessUDPPacketEvent, m_bStopProcessUDPPacket, kWorkerWaitMs);
    StopWorker(L"CTelvaDlg::OnDestroy(Stop Convert Pin State thread)", m_hConvertPinStateThread,
               m_hConvertPinStateEvent, m_bStopConvertPinState, kWorkerWaitMs);
    StopProcessUIThread();
    StopGuideThreads();
    CloseShareLinkThread(nullptr, L"OnDestroy");
    CloseRegionDialog();
    StopIPMonitorThread(kWorkerWaitMs);
    // The settings upgrade ends by itself and clears its handle.
    PumpUntil([&] { return m_hUpgradeThread.load() == nullptr; });
    StopWorker(L"CTelvaDlg::OnDestroy(Stop sync nas now thread)", m_hSyncNowThread, m_hSyncNowEvent,
               m_bStopSyncNow, kWorkerWaitMs);
    StopWorker(L"CTelvaDlg::Stop(Stop create unpinned file thread)", m_hCreateUnpinnedThread,
               m_hCreateUnpinnedEvent, m_bStopCreateUnpinned, kDatabaseWorkerWaitMs);
    StopWorker(L"CTelvaDlg::OnDestroy(Stop free up space thread)", m_hFreeUpSpaceThread, m_hFreeUpSpaceEvent,
               m_bStopFreeUpSpace, kWorkerWaitMs);
    InterlockedExchange(&m_lQuotaCancel, 1);
    StopWorker(L"CTelvaDlg::OnDestroy(Stop update quota thread)", m_hUpdateQuotaThread, m_hUpdateQuotaEvent,
               m_bStopUpdateQuota, kWorkerWaitMs);
    StopWorker(L"CTelvaDlg::OnDestroy(Stop archive debug log thread)", m_hArchiveLogThread,
               m_hArchiveLogEvent, m_bStopArchiveLog, kWorkerWaitMs);
    // The per-connection workers (the remote wipes).
    StopWorkerThreads();
    // The peer search reads the connection in LAN peer sync: it ends before the connections,
    // and so does the local server, whose requests the connections answer.
    StopSearchEngineThread();
    EndLanServer();

    StartClosingConnections();
    if (static_cast<LONGLONG>(m_un64FreedBytes.load()) > 0) {
        CConfigKey spaceSaving;
        CString text;
        text.Format(L"%lld", static_cast<LONGLONG>(m_un64FreedBytes.load()));
        if (spaceSaving.Create(m_strRegRoot + L"\\Settings\\SpaceSaving", KEY_WRITE) == ERROR_SUCCESS)
            spaceSaving.SetText(L"FreeUpSize", text);
    }
    KillTimer(TELVA_TIMER_NAS_ENUMERATION);
    KillTimer(TRAY_TIMER_ANIMATION);
    EndNasSearch();
    UpdateChangedFileHistory();
    WaitForClosingConnections();
    // Jobs still running while their connections close copy the names for every file they
    // filter: the list goes only once no connection is left to ask for it.
    m_arrExcludedFolders.clear();
    // A walk of another thread may still be inside a connection (the overlay refresh, a
    // change monitor): the connections go once it has ended, and no later walk lists them.
    EndConnectionWalks();
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
        delete m_ConnectionArray.GetAt(i);
    m_ConnectionArray.RemoveAll();

    // Every pooled peer connection goes, idle or not: no transfer is left to give one back.
    CloseAllLanConnections();
    m_PinStateQueue.clear();
    while (!m_DirMonitors.empty())
        DestroyDirMonitor(m_DirMonitors.front().second);
    StopProcessUDPThread();
    m_ActionSlots.Clear();
    m_ScanSlots.Clear();
    if (m_hUpdateFileDBThread)
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(Stop file update db thread)");
    StopUpdateFileDBThread();
    CloseContactDatabase();
    CloseFileUpdateLog();
    {
        std::lock_guard guard(m_OzidTokenLock);
        while (!m_OzidTokens.empty())
            m_OzidTokens.pop_back();
    }

    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(CloseMutex)");
    // The mutexes stay until the object goes: a thread that still reaches a lock then takes
    // a live handle rather than one that may already name something else.
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(NRXUnInitialization)");
    NRXUnInitialization();
    CloseSharedBlock();
    if (refresh && !m_bSlientRelaunch)
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
    CTrayDialog::OnDestroy();
    // Balloons still queued for this window go with it: each message owns its record.
    MSG pending;
    while (PeekMessageW(&pending, m_hWnd, WM_TELVA_FILE_NOTIFICATION, WM_TELVA_FILE_NOTIFICATION, PM_REMOVE))
        delete reinterpret_cast<NoticeRecord*>(pending.lParam);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(Free Kolm)");
    FreeRelayLibrary();
    RemovePropW(m_hWnd, TELVA_INSTANCE_NAME);
    RunCheckedInstaller();
}

void CTelvaDlg::CloseSharedBlock() {
    std::lock_guard guard(m_ChangeStampLock);
    if (m_pMappedView) {
        UnmapViewOfFile(m_pMappedView);
        m_pMappedView = nullptr;
    }
    if (m_hMapping) {
        CloseHandle(m_hMapping);
        m_hMapping = nullptr;
    }
}

void CTelvaDlg::FreeRelayLibrary() {
    KolmHelpers* kolm = g_pKolmHelpers;
    if (!kolm)
        return;
    if (kolm->IsBound())
        kolm->Skyrel_p2p_clear_request_properties();
    // The library itself stays loaded (the binding never unloads it): a tunnel thread of it
    // may still be ending.
    delete kolm;
    g_pKolmHelpers = nullptr;
}

void CTelvaDlg::RunCheckedInstaller() {
    if (m_strInstallerPath.IsEmpty())
        return;
    const CString path = m_strInstallerPath;
    m_strInstallerPath.Empty();
    // Only an installer whose signature check passes is run; any other file is removed, so
    // that nothing unchecked is ever started from the download folder. The file is held,
    // shared for reading only, from before the check until it has been started: no other
    // bytes can take its place in between.
    HANDLE held = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE || !s_pfnVerifyInstaller || !s_pfnVerifyInstaller(path, held)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnDestroy installer not verified, deleted");
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        DeleteFileW(path);
        return;
    }
    ShellExecuteW(nullptr, L"open", path, L"/S", nullptr, SW_SHOWNORMAL);
    CloseHandle(held);
}
