// The controller's title bar and page commands: the "About" and "Help" menus with their
// commands, the settings button, the two image buttons that lead back to the main page,
// and the small messages that reach a page or a guide.
#include "TelvaDlg.h"

#include "AboutDlg.h"
#include "ApplicationService.h"
#include "DpiScale.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaMenuDlg.h"
#include "TelvaPage.h"
#include "TelvaUtils.h"
#include "ProgramVersion.h"

#include "Ini.h"
#include "User.h"
#include "UserShell.h"

namespace {

// The web addresses of the help and the helpdesk: settings of the installation
// ("Config\Main.ini", section "Help"), opened only when they are set.
CString HelpAddress(LPCWSTR name) {
    const IApplicationService* app = TelvaGetApp();
    if (!app)
        return CString();
    WCHAR text[1024] = {};
    const CString ini = app->GetProgramFolder() + L"Config\\Main.ini";
    GetPrivateProfileStringW(L"Help", name, L"", text, 1024, ini);
    return CString(text);
}

} // namespace

BOOL CTelvaDlg::FillTitleMenu(UINT button, CTelvaMenuDlg& menu) {
    if (button == TELVA_TITLE_ABOUT) {
        menu.AddCommand(TELVA_MENU_VERSION, TelvaLoadString(TELVA_MENU_VERSION));
        menu.AddCommand(TELVA_MENU_CHECK_UPDATES, TelvaLoadString(TELVA_MENU_CHECK_UPDATES),
                        m_bStartupContinued ? 0 : CTelvaMenuDlg::kStateInactive);
        if (IsUpdateAvailable())
            menu.MarkCommand();
        menu.AddCommand(TELVA_MENU_NOTICES, TelvaLoadString(TELVA_MENU_NOTICES));
    } else if (button == TELVA_TITLE_HELP) {
        menu.AddCommand(TELVA_MENU_QUICK_START, TelvaLoadString(TELVA_MENU_QUICK_START));
        menu.AddCommand(TELVA_MENU_HELP, TelvaLoadString(TELVA_MENU_HELP));
        menu.AddCommand(TELVA_MENU_HELPDESK, TelvaLoadString(TELVA_MENU_HELPDESK));
        if (TelvaUtils::GetWhatsNewVersion(m_strVersion))
            menu.AddCommand(TELVA_MENU_WHATS_NEW, TelvaLoadString(TELVA_MENU_WHATS_NEW));
    }
    return menu.m_arrCommands.GetSize() > 0;
}

BOOL CTelvaDlg::OpenTitleMenu(UINT button) {
    // One title-bar menu at a time: a second press while one is open does nothing.
    if (g_pTelvaMenuDlg)
        return FALSE;
    auto* menu = new CTelvaMenuDlg(this);
    if (!FillTitleMenu(button, *menu)) {
        delete menu;
        return FALSE;
    }
    const UINT lineId = button == TELVA_TITLE_ABOUT ? TELVA_TITLE_ABOUT_LINE : TELVA_TITLE_HELP_LINE;
    CWnd* buttonWnd = GetDlgItem(button);
    CWnd* line = GetDlgItem(lineId);
    POINT anchor{-1, -1};
    if (buttonWnd && line) {
        CRect face, accent;
        buttonWnd->GetWindowRect(&face);
        line->GetWindowRect(&accent);
        ScreenToClient(&face);
        ScreenToClient(&accent);
        const int pad = TelvaScaled(4);
        line->SetWindowPos(nullptr, face.left - pad / 2, accent.top, face.Width() + pad, 2,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        line->GetWindowRect(&accent);
        anchor = POINT{accent.left, accent.bottom + 1};
    }
    if (!menu->Popup(CTelvaMenuDlg::kRightEdge, &anchor, this, 0)) {
        delete menu;
        return FALSE;
    }
    if (line)
        line->ShowWindow(SW_SHOW);
    g_pTelvaMenuDlg = menu;
    return TRUE;
}

void CTelvaDlg::ShowAboutBox() {
    ++m_nOpenModalCount;
    CAboutDlg about(this);
    about.DoModal();
    --m_nOpenModalCount;
}

void CTelvaDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == TELVA_SYSMENU_ABOUT) {
        ShowAboutBox();
        return;
    }
    // The tray window drops the minimise commands while it keeps the window in the tray.
    CTrayDialog::OnSysCommand(nID, lParam);
}

void CTelvaDlg::OnCommand1530() {
    OpenTitleMenu(TELVA_TITLE_ABOUT);
}

void CTelvaDlg::OnCommand1531() {
    OpenTitleMenu(TELVA_TITLE_HELP);
}

void CTelvaDlg::OnCommand1532() {
    CreatePreferencePages(-1);
}

void CTelvaDlg::ForwardToMainPage() {
    if (m_ConnectionArray.GetCount() == 0)
        return;
    // A page group open is left by its own cancel path.
    if (m_bSetupWizardOpen || m_bPreferenceOpen || m_bNASSettingOpen)
        PostMessage(WM_COMMAND, IDC_CONTAINER_CANCEL, 0);
    else
        SetMainPage();
}

LRESULT CTelvaDlg::OnHelp(WPARAM wParam, LPARAM) {
    switch (static_cast<UINT>(wParam)) {
    case TELVA_MENU_CHECK_UPDATES:
        CheckUpdateNow(1);
        break;
    case TELVA_MENU_HELP:
    case TELVA_MENU_HELPDESK: {
        const bool help = wParam == TELVA_MENU_HELP;
        const CString site = HelpAddress(help ? L"HelpSite" : L"HelpdeskSite");
        // Only web addresses are opened: the setting names a site, never a program.
        if (site.Left(8).CompareNoCase(L"https://") == 0 || site.Left(7).CompareNoCase(L"http://") == 0)
            ShellExecuteW(nullptr, L"open",
                          site + (help ? L"/telva-help-win" : L"/index.php?/Tickets/Submit"), nullptr,
                          nullptr, SW_SHOWNORMAL);
        break;
    }
    case TELVA_MENU_NOTICES:
        if (const IApplicationService* app = TelvaGetApp()) {
            CString notices;
            notices.Format(L"%sLicense\\VornTelvaThirdPartySoftwareNotices.htm", app->GetProgramFolder());
            ShellExecuteW(nullptr, L"open", notices, nullptr, nullptr, SW_SHOWNORMAL);
        }
        break;
    case TELVA_MENU_VERSION:
        ShowAboutBox();
        break;
    case TELVA_MENU_QUICK_START:
        ShowQuickStartGuide(FALSE);
        break;
    case TELVA_MENU_WHATS_NEW:
        ShowCloudQuickStartGuide(0, 0);
        break;
    default:
        break;
    }
    for (UINT line : {TELVA_TITLE_HELP_LINE, TELVA_TITLE_ABOUT_LINE})
        if (CWnd* accent = GetDlgItem(line))
            accent->ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CTelvaDlg::OnStartSetupWizard(WPARAM, LPARAM) {
    CreateSetupPages();
    return 0;
}

LRESULT CTelvaDlg::OnForwardToMainPageMessage(WPARAM wParam, LPARAM lParam) {
    if (CTelvaPage* page = GetMainPage(); page && page->GetSafeHwnd())
        page->PostMessage(WM_TELVA_FORWARD_TO_MAIN_PAGE, wParam, lParam);
    return 0;
}
