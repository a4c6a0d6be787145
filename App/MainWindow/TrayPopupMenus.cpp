// The tray pop-up's menus (the main menu, the paired folders, the NAS web file managers and
// the sync-error centres) and what their choices do.
#include "TrayPopupDialog.h"

#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaMenuDlg.h"
#include "TelvaResource.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "TrayDialog.h"

#include "NRXText.h"

#include "Norb.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The exit question: Yes and No, a question mark, in front of every window.
constexpr UINT kExitQuestionStyle = MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST;
// The folder the web file manager opens when the connection's pairs name none.
const wchar_t* const kHomeFolder = L"home";
const wchar_t* const kHomeSyncFolder = L".Telva";

IConnectionService* FindConnection(IMainWindowService* window, UINT connectionId) {
    if (!window)
        return nullptr;
    for (IConnectionService* connection : window->GetConnections())
        if (connection && connection->GetConnectionID() == connectionId)
            return connection;
    return nullptr;
}

bool IsWebScheme(const CString& address) {
    return address.Left(7).CompareNoCase(L"http://") == 0 || address.Left(8).CompareNoCase(L"https://") == 0;
}

} // namespace

CString BuildWebFileManagerUrl(CString baseAddress, const CString& folder) {
    if (!IsWebScheme(baseAddress))
        return CString();
    if (baseAddress[baseAddress.GetLength() - 1] != L'/')
        baseAddress += L'/';
    const int length = folder.GetLength();
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, folder, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, folder, length, utf8.data(), bytes, nullptr, nullptr);
    static const char kHex[] = "0123456789ABCDEF";
    CString encoded;
    for (unsigned char c : utf8) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '@';
        if (plain) {
            encoded += static_cast<wchar_t>(c);
        } else {
            encoded += L'%';
            encoded += static_cast<wchar_t>(kHex[c >> 4]);
            encoded += static_cast<wchar_t>(kHex[c & 0xF]);
        }
    }
    CString url;
    url.Format(L"%scgi-bin/filemanager.html?path=%s", baseAddress, encoded);
    return url;
}

BOOL HasNasWebSession(IConnectionService* connection, LONG* cancel) {
    HANDLE engine = connection ? connection->GetNasEngineConnection() : nullptr;
    if (!engine)
        return FALSE;
    auto info = std::make_unique<NorbConnectionInformation>();
    const int result = NorbGetConnectionInformation(engine, NORB_CI_SESSION, connection->GetMaxLogCacheKey(),
                                                    cancel, info.get());
    const bool usable = result == 0 && info->szSessionID[0] != 0;
    // The session id is a secret: it leaves no copy behind.
    OPENSSL_cleanse(info->szSessionID, sizeof(info->szSessionID));
    return usable ? TRUE : FALSE;
}

void CTrayPopupDialog::OnMainMenu() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || g_pTelvaMenuDlg)
        return;
    auto* menu = new CTelvaMenuDlg(this);
    const int readyState = window->IsReady() ? 0 : CTelvaMenuDlg::kStateInactive;
    if (window->HasImportWindow())
        menu->AddCommand(TRAY_MENU_IMPORT_PROGRESS, TelvaLoadString(IDS_TRAY_IMPORT_PROGRESS));
    if (!window->GetConnections().empty()) {
        const int command = window->IsSyncingEnabled() ? TRAY_MENU_PAUSE_ALL : TRAY_MENU_RESUME_ALL;
        menu->AddCommand(
            command,
            TelvaLoadString(command == TRAY_MENU_PAUSE_ALL ? IDS_TRAY_PAUSE_ALL : IDS_TRAY_RESUME_ALL),
            readyState);
    }
    menu->AddCommand(TRAY_MENU_HELP, TelvaLoadString(IDS_TRAY_HELP));
    menu->AddCommand(TRAY_MENU_CHECK_UPDATES, TelvaLoadString(IDS_TRAY_CHECK_UPDATES), readyState);
    menu->AddCommand(TRAY_MENU_EXIT, TelvaLoadString(IDS_TRAY_EXIT),
                     window->GetOpenBoxCount() != 0 ? CTelvaMenuDlg::kStateInactive : 0);
    if (m_pOwner && m_pOwner->IsUpdateAvailable())
        menu->MarkCommand();
    CRect button;
    m_btnMenu.GetWindowRect(&button);
    OpenMenu(menu, CTelvaMenuDlg::kRightEdge, {button.right + 20, button.bottom + 2}, 0);
}

BOOL CTrayPopupDialog::OpenMenu(CTelvaMenuDlg* menu, UINT flags, POINT anchor, LPARAM value) {
    return TelvaOpenMenu(menu, flags, &anchor, this, value);
}

BOOL CTrayPopupDialog::PopupMapMenu(CTelvaMenuDlg* menu, int buttonId, std::map<int, CString>& map) {
    CWnd* button = GetDlgItem(buttonId);
    if (map.empty() || menu->m_arrCommands.GetSize() == 0 || !button) {
        delete menu;
        return FALSE;
    }
    CRect place;
    button->GetWindowRect(&place);
    return OpenMenu(menu, CTelvaMenuDlg::kBottomEdge, {place.left, place.top - 1},
                    reinterpret_cast<LPARAM>(&map));
}

void CTrayPopupDialog::OnOpenFolderMenu() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || g_pTelvaMenuDlg)
        return;
    m_FolderMap.clear();
    auto* menu = new CTelvaMenuDlg(this);
    int next = 1;
    for (IConnectionService* connection : window->GetConnections()) {
        if (!connection)
            continue;
        const CString name = connection->GetDisplayName();
        std::vector<CString> paths;
        connection->CollectSessionPaths(paths);
        for (const CString& path : paths) {
            const CString leaf = TelvaUtils::GetLeafName(path, L'\\');
            if (leaf.IsEmpty())
                continue;
            CString text;
            if (name.IsEmpty())
                text.Format(L"%s", leaf);
            else
                text.Format(L"%s (%s)", leaf, name);
            const int command = next++;
            if (menu->AddCommand(command, text))
                m_FolderMap[command] = path;
        }
    }
    PopupMapMenu(menu, IDC_TRAY_OPEN_FOLDER, m_FolderMap);
}

void CTrayPopupDialog::OnViewInBrowserMenu() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || g_pTelvaMenuDlg)
        return;
    m_WebMap.clear();
    auto* menu = new CTelvaMenuDlg(this);
    for (IConnectionService* connection : window->GetConnections()) {
        const CString name = connection ? connection->GetDisplayName() : CString();
        if (name.IsEmpty())
            continue;
        const int id = static_cast<int>(connection->GetConnectionID());
        if (menu->AddCommand(id, name, connection->IsDisconnected() ? CTelvaMenuDlg::kStateInactive : 0))
            m_WebMap[id] = name;
    }
    PopupMapMenu(menu, IDC_TRAY_WEB_FILES, m_WebMap);
}

void CTrayPopupDialog::OnSyncErrorMenu() {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || g_pTelvaMenuDlg)
        return;
    m_ErrorMap.clear();
    auto* menu = new CTelvaMenuDlg(this);
    for (IConnectionService* connection : window->GetConnections()) {
        if (!connection || !connection->HasLocalSyncFolder())
            continue;
        const CString name = connection->GetDisplayName();
        if (name.IsEmpty())
            continue;
        const int id = static_cast<int>(connection->GetConnectionID());
        if (menu->AddCommand(id, name))
            m_ErrorMap[id] = name;
    }
    PopupMapMenu(menu, IDC_TRAY_SYNC_ERRORS, m_ErrorMap);
}

BOOL CTrayPopupDialog::OpenWebFileManager(UINT connectionId) {
    IConnectionService* connection = FindConnection(TelvaGetMainWindow(), connectionId);
    return connection && OpenNasWebFileManager(connection, connection->GetStopFlag(), m_hWnd);
}

BOOL OpenNasWebFileManager(IConnectionService* connection, LONG* cancel, HWND owner) {
    if (!HasNasWebSession(connection, cancel))
        return FALSE;
    CString defaultFolder;
    defaultFolder.Format(L"/%s/%s", kHomeFolder, kHomeSyncFolder);
    const CString base = connection->GetNasAddress();
    std::vector<CString> folders;
    connection->ListSessionStrings2(folders);
    CString folder = defaultFolder;
    if (!folders.empty() && std::find(folders.begin(), folders.end(), defaultFolder) == folders.end())
        folder = folders.front();
    return OpenNasWebPage(base, folder, owner);
}

CString NasRecycleBinFolder(const CString& version) {
    int order = 0;
    if (!version.IsEmpty() && NRXCompareVersion(version, L"4.2", &order) && order != -1)
        return L"telvaRecycle";
    return L"@Recycle";
}

BOOL OpenNasWebPage(const CString& base, const CString& folder, HWND owner) {
    const CString url = BuildWebFileManagerUrl(base, folder);
    if (url.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"OpenNasWebPage not a web address(%s)", base.GetString());
        return FALSE;
    }
    ::ShellExecuteW(owner, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
}

LRESULT CTrayPopupDialog::OnItemClick(WPARAM wParam, LPARAM lParam) {
    const int command = static_cast<int>(wParam);
    IMainWindowService* window = TelvaGetMainWindow();
    // Only these count as done: opening the web pages or the update notice leaves the
    // pop-up where the user is.
    bool acted = false;
    if (command != 0) {
        if (lParam == reinterpret_cast<LPARAM>(&m_FolderMap)) {
            const auto it = m_FolderMap.find(command);
            if (it != m_FolderMap.end()) {
                ::ShellExecuteW(m_hWnd, L"open", it->second, nullptr, nullptr, SW_SHOWNORMAL);
                acted = true;
            }
        } else if (lParam == reinterpret_cast<LPARAM>(&m_WebMap)) {
            if (m_WebMap.count(command))
                OpenWebFileManager(static_cast<UINT>(command));
        } else if (lParam == reinterpret_cast<LPARAM>(&m_ErrorMap)) {
            if (m_ErrorMap.count(command) && FindConnection(window, static_cast<UINT>(command))) {
                window->PostMainMessage(WM_TELVA_OPEN_SYNC_ERRORS, 0, static_cast<LPARAM>(command));
                acted = true;
            }
        } else if (window) {
            switch (command) {
            case TRAY_MENU_EXIT:
                ShowWindow(SW_HIDE);
                if (TelvaUtils::ShowMessageBoxEx(IDS_TRAY_EXIT_QUESTION, IDS_STATUS_WARNING,
                                                 kExitQuestionStyle, 0) == IDYES)
                    window->ExitProgram();
                return 0;
            case TRAY_MENU_IMPORT_PROGRESS:
                window->PostMainMessage(WM_TELVA_SHOW_IMPORT_PROGRESS, 0, 0);
                acted = true;
                break;
            case TRAY_MENU_CHECK_UPDATES:
                window->CheckUpdateNow(1);
                acted = true;
                break;
            case TRAY_MENU_PAUSE_ALL:
            case TRAY_MENU_RESUME_ALL:
                window->PostRefreshConnections();
                acted = true;
                break;
            case TRAY_MENU_HELP:
                ::ShellExecuteW(m_hWnd, L"open", TELVA_HELP_URL, nullptr, nullptr, SW_SHOWNORMAL);
                acted = true;
                break;
            case TRAY_MENU_UPDATE_MARK:
                window->QueueAppPrompt(TELVA_PROMPT_NEWER_AFTER_MANUAL_CHECK);
                break;
            default:
                break;
            }
        }
    }
    if (!acted) {
        POINT cursor{};
        CRect place;
        GetWindowRect(&place);
        if (::GetCursorPos(&cursor) && place.PtInRect(cursor)) {
            PostMessage(WM_SETFOCUS);
            return 0;
        }
    }
    ShowWindow(SW_HIDE);
    return 0;
}
