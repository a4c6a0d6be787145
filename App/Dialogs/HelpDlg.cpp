#include "HelpDlg.h"

#include "DpiScale.h"
#include "MainWindowService.h"
#include "PageFactoryService.h"
#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaServiceDomains.h"

#include "DataExchange.h"
#include "UserShell.h"

using namespace telvaprompt;

namespace {

constexpr wchar_t kTutorialPath[] = L"/go/how-to/tutorial/con_show.php?cid=522";

void PostToMainPage(UINT message) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (HWND page = window ? window->GetPageWindow(TELVA_PAGE_MAIN) : nullptr)
        ::PostMessageW(page, message, 0, 0);
}

} // namespace

BEGIN_MESSAGE_MAP(CHelpDlg, CTelvaPopupDlg)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CHelpDlg::OnLinkClicked)
ON_NOTIFY(NM_CLICK, IDC_HELP_LINK, &CHelpDlg::OnLinkNotify)
ON_WM_ACTIVATE()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CHelpDlg::CHelpDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_HELP_POPUP, pParent) {}

CHelpDlg::~CHelpDlg() {
    if (GetSafeHwnd())
        DestroyWindow();
    m_fontText.DeleteObject();
}

BOOL CHelpDlg::Create(CWnd* pParent) {
    return CDialog::Create(IDD_HELP_POPUP, pParent);
}

void CHelpDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HELP_LINK, m_link);
}

BOOL CHelpDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    MakeTahoma(m_fontText, 13);
    m_link.SetFont(&m_fontText, TRUE);
    return TRUE;
}

void CHelpDlg::SetLinkText(const CString& text) {
    CString shown;
    m_link.GetWindowText(shown);
    if (shown == text)
        return;
    m_nExtraHeight = 0;
    m_link.SetWindowText(text);
}

void CHelpDlg::ShowAt(int x, int y, int width, int height) {
    const int margin = Scaled(25);
    SetWindowPos(nullptr, x, y, width, height + m_nExtraHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    CRect client;
    GetClientRect(&client);
    if (CWnd* corner = GetDlgItem(IDC_HELP_CORNER)) {
        CRect r;
        corner->GetWindowRect(&r);
        corner->SetWindowPos(nullptr, client.right - 1 - r.Width(), 1, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_link.SetWindowPos(nullptr, margin, margin, client.Width() - 2 * margin, client.Height() - 2 * margin,
                        SWP_NOZORDER | SWP_NOACTIVATE);
    FitToText();
    ShowWindow(SW_SHOW);
    SetForegroundWindow();
}

void CHelpDlg::FitToText() {
    CString text;
    m_link.GetWindowText(text);
    text.Replace(L"<a>", L"");
    text.Replace(L"</a>", L"");
    CRect link = RectOf(*this, IDC_HELP_LINK);
    CRect measured(0, 0, link.Width(), 0);
    {
        CClientDC dc(&m_link);
        CFont* old = dc.SelectObject(&m_fontText);
        dc.DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK);
        dc.SelectObject(old);
    }
    const double s = TelvaGetDpiScale();
    if (s > 1)
        measured.InflateRect(Scaled(3), Scaled(3));
    if (link.Height() < measured.Height()) {
        m_nExtraHeight += measured.Height() - link.Height();
        link.bottom = link.top + measured.Height();
        m_link.SetWindowPos(nullptr, link.left, link.top, link.Width(), link.Height(),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetClientBottom(*this, link.bottom + Scaled(25));
}

void CHelpDlg::EndPopup(INT_PTR) {
    ShowWindow(SW_HIDE);
}

void CHelpDlg::RunLinkAction(const CString& linkId) {
    IMainWindowService* window = TelvaGetMainWindow();
    int action = m_nLinkAction;
    if (action == HELP_LINK_EDIT_OR_RECONNECT)
        action = linkId.IsEmpty() || linkId == L"1" ? HELP_LINK_EDIT_CONNECTION
                 : linkId == L"2"                  ? HELP_LINK_RECONNECT
                                                   : 0;
    switch (action) {
    case HELP_LINK_CHECK_UPDATE:
        if (window)
            window->CheckUpdateNow(1);
        break;
    case HELP_LINK_EDIT_CONNECTION:
        PostToMainPage(WM_USER + 2135);
        break;
    case HELP_LINK_PROXY:
        if (window)
            window->PostMainMessage(WM_USER + 1515, 0, 15);
        break;
    case HELP_LINK_RECONNECT:
        PostToMainPage(WM_USER + 1529);
        break;
    case HELP_LINK_SYNC_AGAIN:
        if (m_pNotifyWnd && m_pNotifyWnd->GetSafeHwnd())
            m_pNotifyWnd->PostMessage(WM_USER + 2142);
        break;
    case HELP_LINK_RECHECK_FOLDERS:
        PostToMainPage(WM_USER + 1522);
        break;
    case HELP_LINK_FOLDER_STATE:
        PostToMainPage(WM_USER + 1538);
        break;
    case HELP_LINK_TUTORIAL:
        ShellExecuteW(nullptr, L"open", CString(TELVA_WEB_SITE_URL) + kTutorialPath, nullptr, nullptr,
                      SW_SHOWNORMAL);
        break;
    default:
        break;
    }
    ShowWindow(SW_HIDE);
}

LRESULT CHelpDlg::OnLinkClicked(WPARAM, LPARAM lParam) {
    if (reinterpret_cast<CWnd*>(lParam) == &m_link)
        RunLinkAction(CString());
    return 0;
}

void CHelpDlg::OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult) {
    const auto* link = reinterpret_cast<const NMLINK*>(pNMHDR);
    RunLinkAction(CString(link->item.szID));
    *pResult = 0;
}

void CHelpDlg::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CTelvaPopupDlg::OnActivate(nState, pWndOther, bMinimized);
    if (nState == WA_INACTIVE)
        ShowWindow(SW_HIDE);
}

BOOL CHelpDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    CBrush border;
    border.CreateSolidBrush(RGB(176, 176, 176));
    pDC->FrameRect(&client, &border);
    border.DeleteObject();
    return TRUE;
}

HBRUSH CHelpDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd == &m_link) {
        pDC->SetTextColor(RGB(47, 47, 47));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return OtherControlColor(pDC, nCtlColor, base);
}
