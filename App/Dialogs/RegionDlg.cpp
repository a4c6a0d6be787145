#include "RegionDlg.h"

#include "DialogTitleStrip.h"
#include "DpiScale.h"
#include "GuideResource.h"
#include "MainWindowService.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"
#include "UserShell.h"
#include "WinApp.h"

namespace {

// The maker's page that says why the region is asked.
constexpr wchar_t kRegionHelpPath[] =
    L"/go/how-to/faq/article/why-do-vorn-mobile-apps-and-utilities-need-to-confirm-my-current-location";

int Scaled(double value, double s) {
    return static_cast<int>(value * s);
}

} // namespace

BEGIN_MESSAGE_MAP(CRegionDlg, CTelvaPopupDlg)
ON_MESSAGE(WM_TELVA_LINK_CLICKED, &CRegionDlg::OnLinkClick)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CRegionDlg::CRegionDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_REGION, pParent) {}

CRegionDlg::~CRegionDlg() {
    m_fontHeading.DeleteObject();
    m_fontText.DeleteObject();
}

void CRegionDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_REGION_BOX, m_boxRegion);
    DDX_Control(pDX, IDC_REGION_LINK, m_link);
}

BOOL CRegionDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();

    // "China" goes in first and "Global" above it, so that "Global" is the first row.
    m_boxRegion.SetItemData(m_boxRegion.InsertString(0, TelvaLoadString(IDS_REGION_CHINA)), 2);
    m_boxRegion.SetItemData(m_boxRegion.InsertString(0, TelvaLoadString(IDS_REGION_GLOBAL)), 1);
    m_boxRegion.SetCurSel(0);
    m_boxRegion.AdjustItemHeights();
    m_boxRegion.SetDropDownItemCount(10);
    SetDlgItemText(IDC_REGION_EXPLANATION, TelvaLoadString(IDS_REGION_EXPLANATION));

    const double s = TelvaGetDpiScale();
    m_fontHeading.CreateFont(-Scaled(18, s), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    m_fontText.CreateFont(-Scaled(13, s), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    if (CWnd* heading = GetDlgItem(IDC_REGION_HEADING))
        heading->SetFont(&m_fontHeading, TRUE);
    for (int id : {IDC_REGION_CAPTION, IDC_REGION_EXPLANATION, IDC_REGION_LINK, IDC_REGION_PROMPT})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    Layout();
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CRegionDlg::Layout() {
    const double s = TelvaGetDpiScale();
    const auto rectOf = [this](int id) {
        CRect r;
        if (CWnd* control = GetDlgItem(id)) {
            control->GetWindowRect(&r);
            ScreenToClient(&r);
        }
        return r;
    };
    // The explanation grows to its wrapped text; the link follows it down.
    CWnd* explanation = GetDlgItem(IDC_REGION_EXPLANATION);
    CRect text = rectOf(IDC_REGION_EXPLANATION);
    if (explanation) {
        CString words;
        explanation->GetWindowText(words);
        CRect measured(text.left, text.top, text.right, text.top);
        CClientDC dc(explanation);
        CFont* old = dc.SelectObject(explanation->GetFont());
        dc.DrawText(words, &measured, DT_CALCRECT | DT_WORDBREAK);
        dc.SelectObject(old);
        const int more = measured.Height() - text.Height();
        if (more > 0) {
            explanation->SetWindowPos(nullptr, 0, 0, text.Width(), measured.Height(),
                                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            const CRect link = rectOf(IDC_REGION_LINK);
            m_link.SetWindowPos(nullptr, link.left, link.top + more, 0, 0,
                                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Apply 40 pixels below the link, 35 from the right; the dialog ends 25 below it.
    CRect client;
    GetClientRect(&client);
    const CRect link = rectOf(IDC_REGION_LINK);
    const CRect apply = rectOf(IDOK);
    const int applyTop = link.bottom + Scaled(40, s);
    if (CWnd* button = GetDlgItem(IDOK))
        button->SetWindowPos(nullptr, client.right - Scaled(35, s) - apply.Width(), applyTop, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(),
                 applyTop + apply.Height() + Scaled(25, s) + (window.Height() - client.Height()),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CRegionDlg::OnOK() {
    const int row = m_boxRegion.GetCurSel();
    if (row != CB_ERR)
        m_nRegion = m_boxRegion.GetItemData(row) == 2 ? 2 : 1;
    EndPopup(IDOK);
}

void CRegionDlg::OnCancel() {
    EndPopup(IDCANCEL);
}

BOOL CRegionDlg::CreateModeless(HWND notifyWnd, UINT message) {
    m_hNotifyWnd = notifyWnd;
    m_unNotifyMessage = message;
    if (!Create(IDD_REGION, nullptr))
        return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CRegionDlg::EndPopup(INT_PTR result) {
    if (!m_hNotifyWnd) {
        CTelvaPopupDlg::EndPopup(result);
        return;
    }
    const HWND notify = m_hNotifyWnd;
    m_hNotifyWnd = nullptr;
    DestroyWindow();
    ::PostMessageW(notify, m_unNotifyMessage, static_cast<WPARAM>(m_nRegion), 0);
}

LRESULT CRegionDlg::OnLinkClick(WPARAM, LPARAM lParam) {
    if (reinterpret_cast<CWnd*>(lParam) == &m_link)
        ShellExecuteW(nullptr, L"open",
                      CString(TELVA_WEB_SITE_URL) + kRegionHelpPath + L"?lang=" + m_strCulture, nullptr,
                      nullptr, SW_SHOWNORMAL);
    return 0;
}

HBRUSH CRegionDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_REGION_CAPTION:
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return base;
    case IDC_REGION_HEADING:
        pDC->SetTextColor(RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return base;
    case IDC_REGION_EXPLANATION:
        pDC->SetTextColor(RGB(119, 119, 119));
        pDC->SetBkMode(TRANSPARENT);
        return base;
    default:
        break;
    }
    return OtherControlColor(pDC, nCtlColor, base);
}
