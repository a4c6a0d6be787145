// The local server that serves this PC's files to LAN peers, as LAN sync brings it up and
// down: the thread that starts it, its pause and resume, its settings and its stop; and the
// main page's refreshes that sessions ask for.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "HttpServer.h"
#include "LanAnnouncerService.h"
#include "ProcessUDPThread.h"
#include "TelvaDebugLog.h"
#include "TelvaMain.h"
#include "TelvaResource.h"

#include "Win32.h"

namespace {

constexpr WORD kDefaultLanSyncPort = 18600;
// The server's queue of waiting requests and its workers.
constexpr int kServerWaitingJobs = 5;
constexpr int kServerWorkers = 10;
constexpr UINT kMainPageRefreshMs = 2000;

} // namespace

unsigned __stdcall CTelvaDlg::VHttpServerStartThread(void* controller) {
    auto* dlg = static_cast<CTelvaDlg*>(controller);
    const UINT stops = dlg->m_nLanServerStops.load();
    WORD port = kDefaultLanSyncPort;
    if (!dlg->m_bExiting) {
        const ConnectionWalk walk(*dlg);
        if (ILanAnnouncerService* lan = LanAnnouncerOf(LanSyncConnectionOf(walk.Connections())))
            port = lan->GetLanSyncPort();
    }
    const IApplicationService* app = TelvaGetApp();
    const std::string cert = app ? app->GetLocalServerCertFile() : std::string();
    const std::string key = app ? app->GetLocalServerKeyFile() : std::string();
    CHttpServer* server = nullptr;
    const int result = VHttpServerStart(&port, 0, kServerWaitingJobs, kServerWorkers, cert.c_str(),
                                        key.c_str(), 0, dlg, &CTelvaDlg::HttpServerProgressCallback, &server);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::VHttpServerStartThread VHttpServerStart failed(%d)", result);
    {
        std::lock_guard guard(dlg->m_LanServerLock);
        if (dlg->m_nLanServerStops.load() != stops || dlg->m_bExiting) {
            // Stopped while it started (its port changed, or the program ends): the server
            // of the old port goes, and the next LAN-sync start starts one anew; so does a
            // start that failed on the old port, whose mark would keep the new one untried.
            if (result == 0 && server)
                VHttpServerStop(server);
        } else {
            if (result == 0 && server) {
                dlg->m_pLanServer = server;
                dlg->m_wLanServerPort = port;
            }
            // Also after a failure: a failed start is not tried again until the mark is
            // cleared (a changed LAN-sync port).
            dlg->m_bLanServerStartDone = TRUE;
        }
        dlg->m_bLanServerStarting = FALSE;
    }
    if (dlg->m_bRepostInitLANSync.exchange(FALSE) && !dlg->m_bExiting)
        if (HWND window = dlg->GetSafeHwnd())
            ::PostMessageW(window, WM_TELVA_INIT_LAN_SYNC, 0, 1);
    return 0;
}

BOOL CTelvaDlg::JoinLanServerStartThread(DWORD waitMs) {
    if (!m_hLanServerStartThread)
        return TRUE;
    if (m_bLanServerStarting.load() && waitMs == 0)
        return FALSE;
    if (WaitForSingleObject(m_hLanServerStartThread, waitMs) != WAIT_OBJECT_0)
        return FALSE;
    CloseHandle(m_hLanServerStartThread);
    m_hLanServerStartThread = nullptr;
    return TRUE;
}

void CTelvaDlg::PauseLanServer(int pause) {
    std::lock_guard guard(m_LanServerLock);
    if (CHttpServer* server = m_pLanServer)
        server->Pause(pause);
}

void CTelvaDlg::UpdateLanServerSettings(int threads, int idleConnections, int idleSeconds) {
    std::lock_guard guard(m_LanServerLock);
    if (CHttpServer* server = m_pLanServer)
        server->UpdateSettings(threads, idleConnections, idleSeconds);
}

void CTelvaDlg::CancelAllLanServerConnections() {
    std::lock_guard guard(m_LanServerLock);
    if (CHttpServer* server = m_pLanServer)
        server->CancelAllConnection();
}

void CTelvaDlg::StopLocalServer() {
    std::lock_guard guard(m_LanServerLock);
    ++m_nLanServerStops;
    if (CHttpServer* server = m_pLanServer.exchange(nullptr))
        VHttpServerStop(server);
    // No announcement carries the port of a server that is gone.
    m_wLanServerPort = 0;
    m_bLanServerStartDone = FALSE;
}

void CTelvaDlg::EndLanServer() {
    // A start takes no longer than the server's tries of its ports.
    if (m_hLanServerStartThread && !JoinLanServerStartThread(5000)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnDestroy(Wait VHttpServerStartThread)");
        JoinLanServerStartThread(INFINITE);
    }
    std::lock_guard guard(m_LanServerLock);
    if (CHttpServer* server = m_pLanServer.exchange(nullptr)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(Stop VHttpServer)");
        VHttpServerStop(server);
    }
    m_wLanServerPort = 0;
}

// ---------------------------------------------------------------------------------------
// The main page's refreshes

void CTelvaDlg::StartMainPageRefreshTimer() {
    HWND window = GetSafeHwnd();
    if (!window)
        return;
    // A window's timer is set on its own thread.
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        ::PostMessageW(window, WM_TELVA_ARM_MAIN_PAGE_REFRESH, 0, 0);
        return;
    }
    auto* main = dynamic_cast<CTelvaMain*>(GetMainPage());
    if (main && main->GetSafeHwnd() && main->m_bRefreshAsked)
        SetTimer(TELVA_TIMER_PAGE_REFRESH, kMainPageRefreshMs, nullptr);
}

void CTelvaDlg::RefreshMainPageForConnection(UINT connectionId, int flag) {
    HWND window = GetSafeHwnd();
    if (!window)
        return;
    // The main page's rows and mark belong to the window's thread.
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        ::PostMessageW(window, WM_TELVA_REFRESH_MAIN_PAGE_FOR, static_cast<WPARAM>(connectionId),
                       static_cast<LPARAM>(flag));
        return;
    }
    auto* main = dynamic_cast<CTelvaMain*>(GetMainPage());
    if (!main || !main->GetSafeHwnd() || m_bExiting)
        return;
    IConnectionService* current = main->CurrentValidConnection();
    if (!current || current->GetConnectionID() != connectionId)
        return;
    const BOOL marked = main->m_nSyncErrorIcon == IDI_MAIN_SYNC_ERRORS_FOUND;
    if (marked != (flag != 0))
        main->PostMessage(WM_TELVA_MAIN_SYNC_ERROR_ICON, 0, 0);
}

LRESULT CTelvaDlg::OnArmMainPageRefresh(WPARAM, LPARAM) {
    StartMainPageRefreshTimer();
    return 0;
}

LRESULT CTelvaDlg::OnRefreshMainPageFor(WPARAM wParam, LPARAM lParam) {
    RefreshMainPageForConnection(static_cast<UINT>(wParam), static_cast<int>(lParam));
    return 0;
}
