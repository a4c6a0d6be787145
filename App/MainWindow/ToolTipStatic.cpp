/*
 * Draws a static text shortened with an ellipsis and offers the full text as a tooltip when it is
 * wider than the control. PreSubclassWindow copies the window's font and sets up the tip, and
 * m_bTipReady holds back tip work until that has succeeded. Later text changes go through SetText,
 * which measures again and repaints.
 */
#include "ToolTipStatic.h"

IMPLEMENT_DYNAMIC(CToolTipStatic, CHoverStatic)

BEGIN_MESSAGE_MAP(CToolTipStatic, CHoverStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kToolId = 1;

} // namespace

CToolTipStatic::CToolTipStatic() : m_clrBack(::GetSysColor(COLOR_BTNFACE)) {}

CToolTipStatic::~CToolTipStatic() {
    if (m_bOwnFont)
        m_font.DeleteObject();
}

// Keeps a copy, so the caller's font may be deleted afterwards. An unusable handle leaves the
// present font in place; otherwise the old font is deleted first, because m_font can hold only
// one.
void CToolTipStatic::CopyFont(HFONT font) {
    LOGFONTW lf{};
    if (!font || !::GetObjectW(font, sizeof(lf), &lf))
        return;
    if (m_bOwnFont)
        m_font.DeleteObject();
    m_bOwnFont = m_font.CreateFontIndirect(&lf);
}

void CToolTipStatic::PreSubclassWindow() {
    CHoverStatic::PreSubclassWindow();
    // Without SS_NOTIFY a static lets the mouse through to its parent, and the tip would get no
    // mouse messages to act on.
    ModifyStyle(0, SS_NOTIFY);
    CopyFont(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
    if (!m_tipCtrl.Create(this))
        return;
    // A text given through SetText before the window existed wins over the window's own caption.
    if (m_strText.IsEmpty())
        GetWindowText(m_strText);
    CRect client;
    GetClientRect(&client);
    if (m_tipCtrl.AddTool(this, m_strText, &client, kToolId)) {
        // Must be set before the call, since UpdateToolTip does nothing while it is FALSE.
        m_bTipReady = TRUE;
        UpdateToolTip();
    }
}

void CToolTipStatic::SetTextFont(CFont* pFont) {
    if (pFont)
        CopyFont(static_cast<HFONT>(pFont->GetSafeHandle()));
}

BOOL CToolTipStatic::SetText(LPCTSTR lpszText) {
    if (!lpszText)
        return FALSE;
    m_strText = lpszText;
    if (m_bTipReady) {
        UpdateToolTip();
        Invalidate(TRUE);
    }
    return TRUE;
}

BOOL CToolTipStatic::UpdateToolTip() {
    if (!m_bTipReady)
        return TRUE;
    CRect measured(0, 0, 0, 0);
    {
        CClientDC dc(this);
        CFont* old = m_bOwnFont ? dc.SelectObject(&m_font) : nullptr;
        dc.DrawText(m_strText, &measured, DT_CALCRECT);
        if (old)
            dc.SelectObject(old);
    }
    CRect client;
    GetClientRect(&client);
    // Text 120 wide in a control 100 wide turns the tip on; at exactly 100 it fits, and the tip is
    // emptied and switched off.
    if (client.Width() < measured.Width()) {
        m_tipCtrl.UpdateTipText(m_strText, this, kToolId);
        m_tipCtrl.Activate(TRUE);
    } else {
        m_tipCtrl.UpdateTipText(L"", this, kToolId);
        m_tipCtrl.Activate(FALSE);
    }
    return TRUE;
}

BOOL CToolTipStatic::PreTranslateMessage(MSG* pMsg) {
    // The tip sees mouse messages only through this relay, which needs the tip window to exist.
    if (m_bTipReady)
        m_tipCtrl.RelayEvent(pMsg);
    return CHoverStatic::PreTranslateMessage(pMsg);
}

void CToolTipStatic::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // The whole area is filled first because the text is drawn transparently and would otherwise
    // overlay the previous one.
    dc.FillSolidRect(&client, m_clrBack);
    CFont* old = m_bOwnFont ? dc.SelectObject(&m_font) : nullptr;
    dc.SetTextColor(m_clrText);
    dc.SetBkMode(TRANSPARENT);
    UINT format = DT_END_ELLIPSIS;
    const DWORD style = GetStyle();
    if (style & SS_CENTER)
        format |= DT_CENTER;
    else if (style & SS_RIGHT)
        format |= DT_RIGHT;
    dc.DrawText(m_strText, &client, format);
    if (old)
        dc.SelectObject(old);
}
