#include "TelvaPage.h"

#include "DpiScale.h"
#include "TelvaPageDlg.h"

#include "WinApp.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

} // namespace

BEGIN_MESSAGE_MAP(CTelvaPage, CBkDialogST)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

BOOL CTelvaPage::OnInitDialog() {
    CResizableDialog::OnInitDialog();
    m_brBackground.DeleteObject();
    m_brBackground.CreateSolidBrush(kWhite);
    return TRUE;
}

void CTelvaPage::ResetScrollPosition() {
    m_bHorzScroll = TRUE;
    m_bVertScroll = TRUE;
    ScrollToOrigin(TRUE, TRUE);
    UpdateScrollRange();
}

BOOL CTelvaPage::OnEraseBkgnd(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, kWhite);
    return TRUE;
}

HBRUSH CTelvaPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    switch (nCtlColor) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
        pDC->SetTextColor(kBlack);
        pDC->SetBkColor(kWhite);
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    case CTLCOLOR_STATIC:
        // Statics show the page's white through.
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    case CTLCOLOR_DLG:
    case CTLCOLOR_MSGBOX:
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    default:
        return CBkDialogST::OnCtlColor(pDC, pWnd, nCtlColor);
    }
}

LRESULT CTelvaPage::OnNcHitTest(CPoint point) {
    const LRESULT hit = CResizableDialog::OnNcHitTest(point);
    // A page inside the container is never resized by the user.
    if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
        return HTCLIENT;
    return hit;
}

// ---- CTelvaBaseSettingPage ----

namespace {

// The settings pages' own buttons: OK, Apply, Cancel and the back arrow.
constexpr int kOkButton = 12326;
constexpr int kApplyButton = 12324;
constexpr int kCancelButton = 1469;
constexpr int kBackButton = 1609;

} // namespace

BEGIN_MESSAGE_MAP(CTelvaBaseSettingPage, CTelvaPage)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

BOOL CTelvaBaseSettingPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only the clicks of the page's own buttons (a menu or an accelerator has no control).
    if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        const UINT id = LOWORD(wParam);
        for (size_t i = 0; i < m_tabIds.size() && i < m_tabPageTypes.size(); ++i) {
            if (m_tabIds[i] != id)
                continue;
            if (m_tabPageTypes[i] != 0 && GetParent())
                GetParent()->PostMessage(m_unTabMessage, 0, m_tabPageTypes[i]);
            return TRUE;
        }
        switch (id) {
        case kApplyButton:
            OnApply();
            return TRUE;
        case kOkButton:
            PostOK();
            return TRUE;
        case kCancelButton:
            PostCancel();
            return TRUE;
        case kBackButton:
            OnBack();
            return TRUE;
        default:
            break;
        }
    }
    return CTelvaPage::OnCommand(wParam, lParam);
}

void CTelvaBaseSettingPage::MarkDirty() {
    if (CWnd* apply = GetDlgItem(kApplyButton))
        apply->EnableWindow(TRUE);
    if (m_pContainer)
        m_pContainer->m_bSettingsChanged = TRUE;
}

void CTelvaBaseSettingPage::OnApply() {
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
        main->SendMessage(WM_COMMAND, MAKEWPARAM(kApplyButton, BN_CLICKED), 0);
    if (CWnd* apply = GetDlgItem(kApplyButton))
        apply->EnableWindow(m_pContainer && m_pContainer->m_bSettingsChanged);
}

void CTelvaBaseSettingPage::PostOK() {
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
        main->PostMessage(WM_COMMAND, MAKEWPARAM(kOkButton, BN_CLICKED), 0);
}

void CTelvaBaseSettingPage::PostCancel() {
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
        main->PostMessage(WM_COMMAND, MAKEWPARAM(kCancelButton, BN_CLICKED), 0);
}

void CTelvaBaseSettingPage::OnBack() {
    if (m_pContainer)
        m_pContainer->OnCancel();
}

void CTelvaBaseSettingPage::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    CWnd* apply = GetDlgItem(kApplyButton);
    // Only a page with the settings buttons follows the protocol.
    if (!bShow || !apply)
        return;
    apply->EnableWindow(m_pContainer && m_pContainer->m_bSettingsChanged);
    SetFocus();
}

void CTelvaBaseSettingPage::LayoutSectionTitle(int nSelected) {
    const double s = TelvaGetDpiScale();
    int x = 0;
    if (CWnd* title = GetDlgItem(kTitleId)) {
        CRect rc = ChildRect(title->m_hWnd);
        CString text;
        title->GetWindowText(text);
        CRect measured = rc;
        // Measured in the control's device context as it comes, without its font.
        CDC* dc = title->GetDC();
        if (dc) {
            dc->DrawText(text, &measured, DT_CALCRECT | DT_SINGLELINE);
            title->ReleaseDC(dc);
        }
        const int width = static_cast<int>(measured.right + 20 * s) - measured.left - 1;
        title->SetWindowPos(nullptr, rc.left, rc.top, width, rc.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        x = rc.left + width + 1;
    }
    if (x > 0) {
        if (CWnd* separator = GetDlgItem(kSeparatorId)) {
            const CRect rc = ChildRect(separator->m_hWnd);
            separator->SetWindowPos(nullptr, x, rc.top, rc.Width() - 1, rc.Height(),
                                    SWP_NOZORDER | SWP_NOACTIVATE);
            x += rc.Width();
        }
    }
    if (x > 0) {
        if (CWnd* label = GetDlgItem(kSettingsLabelId)) {
            const CRect rc = ChildRect(label->m_hWnd);
            label->SetWindowPos(nullptr, x + static_cast<int>(20 * s), rc.top, 0, 0,
                                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    int tabX = 0;
    for (size_t i = 0; i < m_tabIds.size(); ++i) {
        LayoutTabButton(m_tabIds[i], tabX, static_cast<int>(i) == nSelected);
        tabX += 1;
    }
}

void CTelvaBaseSettingPage::LayoutTabButton(UINT nID, int& x, BOOL bSelected) {
    CWnd* tab = GetDlgItem(static_cast<int>(nID));
    if (!tab)
        return;
    CRect rc = ChildRect(tab->m_hWnd);
    if (x > 0)
        rc.OffsetRect(x - rc.left, 0);
    CString text;
    tab->GetWindowText(text);
    CRect measured(rc.left, rc.top, rc.left, rc.top);
    if (CDC* dc = tab->GetDC()) {
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(tab->SendMessage(WM_GETFONT));
        HGDIOBJ old = font ? ::SelectObject(dc->GetSafeHdc(), font) : nullptr;
        dc->DrawText(text, &measured, DT_CALCRECT | DT_SINGLELINE);
        if (old)
            ::SelectObject(dc->GetSafeHdc(), old);
        tab->ReleaseDC(dc);
    }
    const CRect button(rc.left, rc.top - 15, rc.left + measured.Width() + 30,
                       rc.top - 15 + measured.Height() + 30);
    tab->SetWindowPos(nullptr, button.left, button.top, button.Width(), button.Height(),
                      SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (bSelected) {
        if (CWnd* underline = GetDlgItem(kUnderlineId)) {
            const CRect ul = ChildRect(underline->m_hWnd);
            underline->SetWindowPos(nullptr, button.left, ul.top, button.Width(), ul.Height(),
                                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
    }
    x = button.right;
}

void CTelvaBaseSettingPage::MoveControlBy(UINT nID, int, int nOffset) {
    CWnd* control = GetDlgItem(static_cast<int>(nID));
    if (!control)
        return;
    const CRect rc = ChildRect(control->m_hWnd);
    control->SetWindowPos(nullptr, rc.left, rc.top + nOffset, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
