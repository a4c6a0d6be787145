// The main page's commands: its buttons, the connection and "Actions" menus and what their
// choices do, the removal of a NAS with its worker, and the NAS's web pages.
#include "TelvaMain.h"

#include "ApplicationService.h"
#include "ConnectionPageFacts.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaMenuDlg.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "TrayPopupDialog.h"
#include "WaitDlg.h"

#include <memory>
#include <vector>

namespace {

IConnectionService* FindValidConnection(IMainWindowService* window, UINT connectionId) {
    if (!window || !connectionId)
        return nullptr;
    for (IConnectionService* connection : window->GetConnections())
        if (connection && connection->GetConnectionID() == connectionId &&
            window->IsConnectionValid(connection))
            return connection;
    return nullptr;
}

CTelvaPageDlg* MainContainer() {
    return dynamic_cast<CTelvaPageDlg*>(AfxGetMainWnd());
}

// What the remove worker needs; it owns the job.
struct RemoveJob {
    HWND page = nullptr;
    IMainWindowService* window = nullptr;
    IConnectionService* connection = nullptr;
};

DWORD WINAPI RemoveWorker(LPVOID parameter) {
    std::unique_ptr<RemoveJob> job(static_cast<RemoveJob*>(parameter));
    // The page clears its row and current connection itself, on its own thread, before it
    // rebuilds the list: the worker only reports (the pointer is compared, never used).
    if (job->window && job->connection && job->window->LogoutConnection(job->connection, FALSE))
        ::PostMessageW(job->page, WM_TELVA_MAIN_REMOVED, 0, reinterpret_cast<LPARAM>(job->connection));
    ::PostMessageW(job->page, WM_TELVA_MAIN_WORK_DONE, 0, 0);
    return 0;
}

DWORD WINAPI VolumeRefreshWorker(LPVOID parameter) {
    auto* connection = static_cast<IConnectionService*>(parameter);
    // The connection tells the page when it is done (WM_TELVA_MAIN_VOLUME_DONE).
    connection->UpdateVolumeInfo(connection->GetStopFlag(), TRUE, TRUE);
    return 0;
}

} // namespace

// ---- the modal dialogs

INT_PTR CTelvaMain::RunConnectionDialog(ConnectionDialogPrompt& prompt) {
    if (!m_pDialogs)
        return IDCANCEL;
    IMainWindowService* window = TelvaGetMainWindow();
    prompt.hOwner = m_hWnd;
    if (window)
        window->IncreaseOpenBoxCount();
    const INT_PTR result = m_pDialogs->DoModal(prompt);
    if (window)
        window->DecreaseOpenBoxCount();
    return result;
}

INT_PTR CTelvaMain::RunConnectionDialog(int kind, IConnectionService* connection) {
    ConnectionDialogPrompt prompt(kind);
    prompt.pConnection = connection;
    return RunConnectionDialog(prompt);
}

void CTelvaMain::OnLogCenter() {
    RunConnectionDialog(TELVA_PROMPT_DIALOG_LOG_CENTER, nullptr);
}

void CTelvaMain::OnTestConnection() {
    if (IConnectionService* c = CurrentValidConnection())
        RunConnectionDialog(TELVA_PROMPT_DIALOG_CONNECTION_TEST, c);
}

void CTelvaMain::OnFileUpdateCenter() {
    if (IConnectionService* c = CurrentValidConnection())
        RunConnectionDialog(TELVA_PROMPT_DIALOG_LOG_CENTER, c);
}

void CTelvaMain::OnSharingCenter() {
    if (!IsValid(m_pCurConnection) || !m_pDialogs)
        return;
    IMainWindowService* window = TelvaGetMainWindow();
    SharingCenterPrompt sharing;
    sharing.pConnection = m_pCurConnection;
    if (window)
        window->IncreaseOpenBoxCount();
    m_pDialogs->DoModal(sharing);
    if (window)
        window->DecreaseOpenBoxCount();
}

void CTelvaMain::OnSyncErrors() {
    IConnectionService* c = CurrentValidConnection();
    if (!c)
        return;
    m_bRefreshAsked = TRUE;
    RunConnectionDialog(TELVA_PROMPT_DIALOG_SYNC_ERRORS, c);
    m_bRefreshAsked = FALSE;
    PostMessage(WM_TELVA_MAIN_SYNC_ERROR_ICON);
}

void CTelvaMain::OnSmartDelete() {
    if (IConnectionService* c = CurrentValidConnection())
        RunConnectionDialog(TELVA_PROMPT_DIALOG_SMART_DELETE, c);
}

void CTelvaMain::OnManageFolderPairs() {
    IConnectionService* c = CurrentValidConnection();
    if (!c)
        return;
    ConnectionDialogPrompt pairs(TELVA_PROMPT_DIALOG_FOLDER_PAIRS);
    pairs.pConnection = c;
    pairs.pCancelled = &m_bCancelled;
    // While the manager runs, the pairs' changes reach its rows.
    m_pPairsPrompt = &pairs;
    RunConnectionDialog(pairs);
    m_pPairsPrompt = nullptr;
    if (IsValid(c))
        SyncPairCombo(c);
}

LRESULT CTelvaMain::OnPairChanged(WPARAM wParam, LPARAM lParam) {
    if (m_pPairsPrompt && m_pDialogs && m_pPairsPrompt->pConnection && IsValid(m_pPairsPrompt->pConnection) &&
        m_pPairsPrompt->pConnection->GetConnectionID() == static_cast<UINT>(wParam))
        m_pDialogs->PostToDialog(*m_pPairsPrompt, WM_TELVA_MAIN_PAIR_CHANGED, static_cast<WPARAM>(lParam), 0);
    return 0;
}

void CTelvaMain::OnEditConnectionClicked() {
    IConnectionService* c = CurrentValidConnection();
    if (!c)
        return;
    DWORD notShow = 0;
    if (const IApplicationService* app = TelvaGetApp()) {
        DWORD size = sizeof(notShow);
        if (RegGetValueW(HKEY_CURRENT_USER, app->GetRegistryRoot(), L"NotShowEditConnectionWarningMsg",
                         RRF_RT_REG_DWORD, nullptr, &notShow, &size) != ERROR_SUCCESS)
            notShow = 0;
    }
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window)
        return;
    // The reminder stores the user's do-not-show-again choice itself.
    if (notShow == 0 && c->GetPageFacts().bConnected)
        RunConnectionDialog(TELVA_PROMPT_DIALOG_EDIT_REMINDER, c);
    if (window->IsExiting() || !IsValid(c))
        return;
    ConnectionDialogPrompt edit(TELVA_PROMPT_DIALOG_EDIT_CONNECTION);
    edit.pConnection = c;
    edit.pCancelled = &m_bCancelled;
    RunConnectionDialog(edit);
}

// ---- the wizard and the settings

void CTelvaMain::OnAddNAS() {
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->ClearPendingSetupText();
    if (CTelvaPageDlg* container = MainContainer())
        container->CreateSetupPages();
}

void CTelvaMain::OnNASSettings() {
    CTelvaPageDlg* container = MainContainer();
    if (container && TelvaGetMainWindow())
        container->CreateNASSettingPages(CurrentValidConnection());
}

// ---- the menus

void CTelvaMain::OnConnectionMenu() {
    IConnectionService* c = CurrentValidConnection();
    if (g_pTelvaMenuDlg || !c)
        return;
    CRect button;
    m_btnMore.GetWindowRect(&button);
    const POINT anchor{button.right, button.bottom + 1};
    OpenConnectionMenu(c, &anchor, CTelvaMenuDlg::kRightEdge);
}

LRESULT CTelvaMain::OnRowRightClick(WPARAM, LPARAM lParam) {
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
    if (g_pTelvaMenuDlg || !click || click->iItem < 0)
        return 0;
    IConnectionService* c = RowConnection(click->iItem);
    if (IsValid(c))
        OpenConnectionMenu(c, nullptr, 0);
    return 0;
}

void CTelvaMain::OpenConnectionMenu(IConnectionService* connection, const POINT* anchor, UINT flags) {
    IMainWindowService* window = TelvaGetMainWindow();
    auto* menu = new CTelvaMenuDlg(this);
    menu->AddCommand(TELVA_MAIN_MENU_REMOVE, TelvaLoadString(IDS_MAIN_REMOVE_NAS));
    if (connection->GetSyncStatus(TRUE))
        menu->AddCommand(TELVA_MAIN_MENU_PAUSE, TelvaLoadString(IDS_TRAY_PAUSE_SYNCING));
    else
        menu->AddCommand(TELVA_MAIN_MENU_RESUME, TelvaLoadString(IDS_TRAY_RESUME_SYNCING));
    const BOOL grey = connection->IsNotReady() || (window && window->HasRunningFolderChecks());
    menu->AddCommand(TELVA_MAIN_MENU_SYNC_NOW, TelvaLoadString(IDS_MAIN_SYNC_NOW),
                     grey ? CTelvaMenuDlg::kStateInactive : 0);
    // The result names the connection by id: it acts on that one even when the selection
    // moved meanwhile.
    TelvaOpenMenu(menu, flags, anchor, this, static_cast<LPARAM>(connection->GetConnectionID()));
}

void CTelvaMain::OnAddMenu() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (g_pTelvaMenuDlg || !window)
        return;
    m_bActionsMenuOpen = FALSE;
    auto* menu = new CTelvaMenuDlg(this);
    if (window->IsSyncingEnabled())
        menu->AddCommand(TELVA_MAIN_MENU_PAUSE_ALL, TelvaLoadString(IDS_TRAY_PAUSE_ALL));
    else
        menu->AddCommand(TELVA_MAIN_MENU_RESUME_ALL, TelvaLoadString(IDS_TRAY_RESUME_ALL));
    CRect button;
    m_btnActions.GetWindowRect(&button);
    const POINT anchor{button.left, button.top - 4};
    if (!TelvaOpenMenu(menu, CTelvaMenuDlg::kBottomEdge, &anchor, this, 0))
        return;
    m_bActionsMenuOpen = TRUE;
    SetButtonIcon(m_btnActions, IDI_MAIN_ACTIONS_OPEN, TelvaScaled(20), TelvaScaled(15));
}

void CTelvaMain::OnOpenFolder() {
    IConnectionService* c = CurrentValidConnection();
    if (g_pTelvaMenuDlg || !c)
        return;
    m_mapOpenFolder.clear();
    // The distinct local folders of the pairs, in the pairs' order, each with the NAS
    // folder of its first pair.
    std::vector<std::pair<CString, CString>> folders;
    c->ForEachSession([&](ISessionService* session) {
        const CString local = session->GetLocalSyncPath();
        if (local.IsEmpty())
            return;
        for (const auto& known : folders)
            if (known.first.CompareNoCase(local) == 0)
                return;
        folders.emplace_back(local, session->GetShareFolderPath() + session->GetPathString());
    });
    if (folders.empty())
        return;
    if (folders.size() == 1) {
        ::ShellExecuteW(m_hWnd, L"open", folders.front().first, nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    auto* menu = new CTelvaMenuDlg(this);
    int id = 1;
    for (const auto& [local, nas] : folders) {
        const int command = id++;
        const CString leaf = TelvaUtils::GetLeafName(local, L'\\');
        if (leaf.IsEmpty())
            continue;
        m_mapOpenFolder[command] = local;
        menu->AddCommand(command, leaf, 0, nas);
    }
    if (m_mapOpenFolder.empty()) {
        delete menu;
        return;
    }
    CRect button;
    m_btnOpenFolder.GetWindowRect(&button);
    const POINT anchor{button.right, button.bottom + 1};
    TelvaOpenMenu(menu, CTelvaMenuDlg::kRightEdge, &anchor, this, reinterpret_cast<LPARAM>(&m_mapOpenFolder));
}

LRESULT CTelvaMain::OnMenuCommand(WPARAM wParam, LPARAM lParam) {
    const int command = static_cast<int>(wParam);
    IMainWindowService* window = TelvaGetMainWindow();
    if (command != 0 && lParam == reinterpret_cast<LPARAM>(&m_mapOpenFolder)) {
        if (const auto it = m_mapOpenFolder.find(command); it != m_mapOpenFolder.end())
            ::ShellExecuteW(m_hWnd, L"open", it->second, nullptr, nullptr, SW_SHOWNORMAL);
    } else {
        switch (command) {
        case TELVA_MAIN_MENU_PAUSE:
        case TELVA_MAIN_MENU_RESUME:
            if (lParam && window)
                window->PostMainMessage(WM_TELVA_MAIN_PAUSE_CONNECTION,
                                        command == TELVA_MAIN_MENU_RESUME ? 1 : 0, lParam);
            break;
        case TELVA_MAIN_MENU_PAUSE_ALL:
        case TELVA_MAIN_MENU_RESUME_ALL:
            if (window)
                window->PostRefreshConnections();
            break;
        case TELVA_MAIN_MENU_REMOVE:
            // The connection the menu was opened for, not whichever row is current now.
            RemoveConnection(lParam ? FindValidConnection(window, static_cast<UINT>(lParam))
                                    : CurrentValidConnection());
            break;
        case TELVA_MAIN_MENU_SYNC_NOW:
            if (lParam && window)
                window->PostMainMessage(WM_TELVA_MAIN_SYNC_NOW, 0, lParam);
            break;
        default:
            break;
        }
    }
    if (m_bActionsMenuOpen) {
        m_bActionsMenuOpen = FALSE;
        const int cx = TelvaScaled(20), cy = TelvaScaled(15);
        HICON normal = LoadIconSized(IDI_MAIN_ACTIONS, cx, cy);
        m_btnActions.SetImage(normal, FALSE, LoadIconSized(IDI_MAIN_ACTIONS_HOT, cx, cy), normal);
        m_btnActions.Invalidate();
        m_btnActions.UpdateWindow();
    }
    return 0;
}

// ---- removing a NAS

void CTelvaMain::RemoveConnection(IConnectionService* connection) {
    ConnectionDialogPrompt logout(TELVA_PROMPT_DIALOG_LOGOUT);
    logout.pConnection = connection;
    logout.nMode = 1;
    if (connection)
        logout.strName = connection->GetDisplayName();
    if (RunConnectionDialog(logout) != IDOK || !connection || !IsValid(connection))
        return;
    // The removal keeps the local folders.
    connection->SetDeleteLocalFolders(FALSE);
    IMainWindowService* window = TelvaGetMainWindow();
    auto* job = new RemoveJob{m_hWnd, window, connection};
    HANDLE thread = ::CreateThread(nullptr, 0, &RemoveWorker, job, 0, nullptr);
    if (!thread) {
        delete job;
        return;
    }
    // The worker's last message ends the wait dialog (WM_TELVA_MAIN_WORK_DONE).
    TelvaWaitForWorker(thread, this, m_pWaitDlg);
    ::CloseHandle(thread);
}

LRESULT CTelvaMain::OnRemoved(WPARAM, LPARAM lParam) {
    const auto* removed = reinterpret_cast<const IConnectionService*>(lParam);
    m_lstNAS.m_nCurrentRow = -1;
    if (m_pCurConnection == removed)
        m_pCurConnection = nullptr;
    RebuildConnectionList();
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->SetConnectionsChanged();
    return 0;
}

LRESULT CTelvaMain::OnWorkDone(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

// ---- the state icon and the quota

void CTelvaMain::OnStateIconClick() {
    IConnectionService* c = CurrentValidConnection();
    IMainWindowService* window = TelvaGetMainWindow();
    if (m_nStateIcon == IDI_MAIN_STATE_PAUSED && c && window)
        window->PostMainMessage(WM_TELVA_MAIN_PAUSE_CONNECTION, 1, static_cast<LPARAM>(c->GetConnectionID()));
}

void CTelvaMain::OnRefreshQuota() {
    IConnectionService* c = CurrentValidConnection();
    if (!c || c->GetPageFacts().bVolumeRefreshBusy)
        return;
    if (m_hVolumeThread) {
        ::WaitForSingleObject(m_hVolumeThread, INFINITE);
        ::CloseHandle(m_hVolumeThread);
        m_hVolumeThread = nullptr;
    }
    m_hVolumeThread = ::CreateThread(nullptr, 0, &VolumeRefreshWorker, c, 0, nullptr);
    if (m_hVolumeThread)
        EnableControl(IDC_MAIN_REFRESH_QUOTA, FALSE);
}

// ---- the NAS's web pages

void CTelvaMain::OnOpenRecycleBin() {
    IConnectionService* c = CurrentValidConnection();
    if (!c || !HasNasWebSession(c, &m_lStop))
        return;
    OpenNasWebPage(c->GetNasAddress(), NasRecycleBinFolder(c->GetPageFacts().strNASVersion), m_hWnd);
}

void CTelvaMain::OnViewDorviMan() {
    if (IConnectionService* c = CurrentValidConnection())
        OpenNasWebFileManager(c, &m_lStop, m_hWnd);
}
