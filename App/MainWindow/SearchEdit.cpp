#include "SearchEdit.h"

#include "TelvaStringTable.h"

BEGIN_MESSAGE_MAP(CBtnCtrl, CBCGPButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CSearchEdit, CEdit)
ON_MESSAGE(WM_SETFONT, &ThisClass::OnSetFont)
ON_WM_SIZE()
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_SEARCH, &ThisClass::OnButton)
ON_MESSAGE(WM_TELVA_SEARCH_EDIT_CLEAR, &ThisClass::OnButton)
END_MESSAGE_MAP()

void CBtnCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point) && (m_nKind == KindSearch || m_nKind == KindClear)) {
        if (CWnd* edit = GetParent())
            edit->PostMessage(
                m_nKind == KindSearch ? WM_TELVA_SEARCH_EDIT_SEARCH : WM_TELVA_SEARCH_EDIT_CLEAR, 0, m_nKind);
    }
    CBCGPButton::OnLButtonUp(nFlags, point);
}

CSearchEdit::~CSearchEdit() {
    if (m_pButton && m_pButton->GetSafeHwnd())
        m_pButton->DestroyWindow();
    delete m_pButton;
}

void CSearchEdit::PreSubclassWindow() {
    CEdit::PreSubclassWindow();
    UpdateTextRect();
}

void CSearchEdit::UpdateTextRect() {
    CRect r, client;
    GetRect(&r);
    GetClientRect(&client);
    const int h = client.Height();
    r.right -= h;
    const int m = client.top + h / 2;
    if (m > 0) {
        r.top += 4;
        r.bottom = m + m / 2 + 4;
    }
    SetRect(&r);
}

LRESULT CSearchEdit::OnSetFont(WPARAM, LPARAM) {
    Default();
    UpdateTextRect();
    return 0;
}

void CSearchEdit::OnSize(UINT, int, int) {
    Default();
    UpdateTextRect();
}

LRESULT CSearchEdit::OnButton(WPARAM wParam, LPARAM lParam) {
    if (CWnd* parent = GetParent())
        parent->PostMessage(static_cast<UINT>(GetCurrentMessage()->message), wParam, lParam);
    return 0;
}

void CSearchEdit::SetButtonImage(int nKind, HICON hIcon, HICON hIconHot, HICON hIconDisabled) {
    CRect client;
    GetClientRect(&client);
    const int h = client.Height();
    if (m_pButton) {
        m_pButton->ShowWindow(SW_HIDE);
        m_pButton->m_nKind = nKind;
        m_pButton->SetImage(hIcon, TRUE, hIconHot, hIconDisabled);
    } else {
        auto* button = new CBtnCtrl;
        button->m_nKind = nKind;
        if (!button->Create(L"", WS_CHILD | WS_GROUP | WS_TABSTOP | BS_ICON,
                            CRect(client.right - h, client.top, client.right, client.bottom), this, 1)) {
            delete button;
            return;
        }
        m_pButton = button;
        button->SetFont(GetFont(), TRUE);
        button->SetImage(hIcon, TRUE, hIconHot, hIconDisabled);
        button->m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
        button->m_bTransparent = TRUE;
        button->m_bDrawFocus = FALSE;
        button->m_bRightImage = FALSE;
        button->m_bTopImage = FALSE;
        button->SetMouseCursorHand();
    }
    m_pButton->MoveWindow(client.right - h, client.top, h, h, TRUE);
    m_pButton->ShowWindow(SW_SHOW);
}

void TelvaSearchBoxEnter(CSearchEdit& edit, BOOL& userText) {
    if (userText)
        return;
    edit.SetWindowText(L"");
    userText = TRUE;
}

void TelvaSearchBoxLeave(CSearchEdit& edit, BOOL& userText) {
    if (edit.GetWindowTextLength() != 0)
        return;
    edit.SetWindowText(TelvaLoadString(IDS_CENTRE_SEARCH));
    userText = FALSE;
}

void TelvaSearchBoxCleared(CSearchEdit& edit, BOOL& userText) {
    edit.SetWindowText(L"");
    if (::GetFocus() != edit.GetSafeHwnd())
        TelvaSearchBoxLeave(edit, userText);
}

CString TelvaSearchBoxText(const CSearchEdit& edit, BOOL userText) {
    CString text;
    if (userText)
        edit.GetWindowText(text);
    return text;
}
