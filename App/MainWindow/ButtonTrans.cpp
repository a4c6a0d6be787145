/*
 * Owner-draws a check box or radio button and handles its clicks itself. The state lives in
 * m_bChecked, which OnLButtonDown changes and DrawItem paints. A space key press is turned into a
 * posted WM_LBUTTONDOWN, so keyboard and mouse take the same path through the toggle, the repaint
 * and the message to the parent.
 */
#include "ButtonTrans.h"

#include "AfxGdi.h"

BEGIN_MESSAGE_MAP(CButtonTrans, CButton)
ON_WM_LBUTTONDOWN()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

namespace {

// The glyph is the same 14 pixels at every scale.
constexpr int kGlyph = 14;
constexpr COLORREF kDisabledText = RGB(192, 192, 192);

} // namespace

CButtonTrans::CButtonTrans()
    : m_clrCheckedText(::GetSysColor(COLOR_WINDOWTEXT)), m_clrUncheckedText(::GetSysColor(COLOR_WINDOWTEXT)),
      m_clrBack(::GetSysColor(COLOR_WINDOW)) {}

void CButtonTrans::PreSubclassWindow() {
    const DWORD style = GetStyle() & 0xFFFF;
    // BS_OWNERDRAW is a value of the type field, not a separate flag, so the old type bits are
    // cleared before it goes in. Without this style DrawItem would not be called.
    SendMessage(BM_SETSTYLE, (style & ~static_cast<DWORD>(BS_TYPEMASK)) | BS_OWNERDRAW, TRUE);
    CButton::PreSubclassWindow();
}

void CButtonTrans::RefreshParent() {
    CWnd* parent = GetParent();
    if (!parent)
        return;
    CRect r;
    GetWindowRect(&r);
    parent->ScreenToClient(&r);
    parent->InvalidateRect(&r, TRUE);
}

void CButtonTrans::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* dc = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (!dc)
        return;
    const CRect r = lpDrawItemStruct->rcItem;
    dc->FillSolidRect(&r, m_clrBack);
    const int oldMode = dc->SetBkMode(TRANSPARENT);

    const int m = (r.bottom - r.top) / 2;
    CRect glyph(r.left, m - kGlyph / 2, r.left + kGlyph, m + kGlyph / 2);
    // In a button 20 pixels high with its top at 0, m is 10, so the glyph and the first text box
    // both span 3 to 17.
    CRect textBox(r.left + kGlyph + 3, m - kGlyph / 2, r.right, m + kGlyph / 2);
    dc->FillSolidRect(&glyph, ::GetSysColor(COLOR_WINDOW));
    UINT state = m_nGlyph;
    if (m_bChecked)
        state |= DFCS_CHECKED;
    if (!m_bEnabled)
        state |= DFCS_INACTIVE;
    dc->DrawFrameControl(&glyph, DFC_BUTTON, state);

    const COLORREF colour = !m_bEnabled ? kDisabledText : m_bChecked ? m_clrCheckedText : m_clrUncheckedText;
    const COLORREF oldText = dc->SetTextColor(colour);
    wchar_t caption[261] = {};
    GetWindowText(caption, 261);
    // DT_CALCRECT changes the rectangle it is given, so it works on a copy. A caption 28 pixels
    // high gives -((14 - 28) / 2) = 7, and the text box grows by 7 at the top and at the bottom.
    CRect measured = textBox;
    dc->DrawText(caption, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_CENTER);
    // A caption taller than the glyph grows its box equally up and down.
    textBox.InflateRect(0, -((kGlyph - measured.Height()) / 2));
    dc->DrawText(caption, -1, &textBox, DT_WORDBREAK | DT_EDITCONTROL);
    dc->SetTextColor(oldText);
    dc->SetBkMode(oldMode);
}

void CButtonTrans::OnLButtonDown(UINT, CPoint) {
    // The button's own handling does not run, so it sends no BN_CLICKED.
    const bool radio = m_nGlyph == DFCS_BUTTONRADIO;
    // A click cannot clear a checked radio button, and the parent hears nothing of it.
    if (radio && m_bChecked)
        return;
    m_bChecked = !m_bChecked;
    if (radio) {
        for (CButtonTrans* other : m_radioGroup) {
            if (!other || other == this)
                continue;
            // A radio button that gets here has just become checked, so this clears the others.
            // The member is set even for one without a window.
            other->m_bChecked = !m_bChecked;
            if (other->GetSafeHwnd()) {
                other->SendMessage(BM_SETCHECK, other->m_bChecked ? BST_CHECKED : BST_UNCHECKED);
                other->Invalidate(TRUE);
            }
        }
    }
    SendMessage(BM_SETCHECK, m_bChecked ? BST_CHECKED : BST_UNCHECKED);
    Invalidate(TRUE);
    RefreshParent();
    // Posted last, so the parent finds the whole group already updated.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TELVA_BUTTON_TRANS_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

BOOL CButtonTrans::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_SPACE)
        PostMessage(WM_LBUTTONDOWN, 0, 0);
    else if (pMsg->message == WM_KEYUP)
        RefreshParent();
    return CButton::PreTranslateMessage(pMsg);
}

void CButtonTrans::OnSetFocus(CWnd*) {
    RefreshParent();
}

void CButtonTrans::OnKillFocus(CWnd*) {
    RefreshParent();
}
