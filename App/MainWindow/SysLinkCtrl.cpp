/*
 * Turns a press on a link into a message for the dialog and looks after the control's cursor, keys
 * and size. For a press, PreTranslateMessage runs first and has the parent repaint the control's
 * place and read its controls' values; OnLButtonDown then posts the notification, so its handler
 * finds the values already transferred. OnMouseMove restarts a short timer on every move over an
 * enabled, visible control, and OnTimer uses the point it stored.
 */
#include "SysLinkCtrl.h"

IMPLEMENT_DYNAMIC(CSysLinkCtrl, CMFCLinkCtrl)

BEGIN_MESSAGE_MAP(CSysLinkCtrl, CMFCLinkCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {

// Runs while the mouse has lately moved over the control, to give the arrow back once the
// mouse has left it.
constexpr UINT_PTR kLeaveTimer = 1;
constexpr UINT kLeaveTimerMs = 50;

void RemoveFirst(CString& text, LPCWSTR tag) {
    const int at = text.Find(tag);
    if (at >= 0)
        text.Delete(at, static_cast<int>(wcslen(tag)));
}

} // namespace

CSysLinkCtrl::CSysLinkCtrl() {
    m_nFlatStyle = BUTTONSTYLE_NOBORDERS;
    m_bTransparent = TRUE;
    m_bAlwaysUnderlineText = TRUE;
    m_bMultilineText = FALSE;
    m_bDefaultClickProcess = FALSE;
    m_bVisited = FALSE;
    SetMouseCursorHand();
}

void CSysLinkCtrl::OnLButtonDown(UINT, CPoint) {
    // The press goes to the dialog only: the SysLink window would open its link itself.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TELVA_LINK_CLICKED, 0, reinterpret_cast<LPARAM>(this));
}

// Default hands the release to the window's own procedure without the button base class's click
// handling.
void CSysLinkCtrl::OnLButtonUp(UINT, CPoint) {
    Default();
}

void CSysLinkCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    KillTimer(kLeaveTimer);
    if (IsWindowEnabled() && IsWindowVisible()) {
        m_ptLastMouse = point;
        SetTimer(kLeaveTimer, kLeaveTimerMs, nullptr);
    } else {
        m_ptLastMouse = POINT{0, 0};
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    }
    CMFCLinkCtrl::OnMouseMove(nFlags, point);
}

void CSysLinkCtrl::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kLeaveTimer) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ScreenToClient(&cursor);
        if (cursor.x != m_ptLastMouse.x && cursor.y != m_ptLastMouse.y) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
            KillTimer(kLeaveTimer);
        }
    }
    CMFCLinkCtrl::OnTimer(nIDEvent);
}

BOOL CSysLinkCtrl::PreTranslateMessage(MSG* pMsg) {
    // TRUE ends the message here, so neither the control nor the dialog's default button sees the
    // key.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_SPACE || pMsg->wParam == VK_RETURN))
        return TRUE;
    if (pMsg->message == WM_LBUTTONDOWN) {
        if (CWnd* parent = GetParent()) {
            CRect rect;
            GetWindowRect(&rect);
            parent->ScreenToClient(&rect);
            parent->InvalidateRect(&rect, TRUE);
            parent->UpdateData(TRUE);
        }
    }
    return CMFCLinkCtrl::PreTranslateMessage(pMsg);
}

CSize CSysLinkCtrl::SizeToContent(BOOL bVCenter, BOOL bHCenter) {
    if (HasImage())
        return CMFCButton::SizeToContent();
    CClientDC dc(this);
    LOGFONTW lf{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    CFont underlined;
    underlined.CreateFontIndirect(&lf);
    CFont* old = dc.SelectObject(&underlined);

    CString text;
    GetWindowText(text);
    RemoveFirst(text, L"<a>");
    RemoveFirst(text, L"</a>");
    CRect measured;
    GetClientRect(&measured);
    dc.DrawText(text, &measured, DT_CALCRECT | DT_SINGLELINE);
    // A text measuring 40 by 13 gives 46 by 19. When centred the window gets 66 by 19, but the
    // size returned stays 46 by 19.
    measured.InflateRect(3, 3);
    const CSize size(measured.Width(), measured.Height());

    if (bVCenter || bHCenter) {
        CRect place;
        GetClientRect(&place);
        // SetWindowPos places a child in its parent's client coordinates, so the control's own
        // rectangle is converted first.
        MapWindowPoints(GetParent(), &place);
        const int x = place.left + (bHCenter ? (place.Width() - size.cx) / 2 : 0);
        const int y = place.top + (bVCenter ? (place.Height() - size.cy) / 2 : 0);
        SetWindowPos(nullptr, x, y, size.cx + 20, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
    // The font must leave the DC before it is destroyed at the end of the function, which happens
    // before the DC's own release.
    dc.SelectObject(old);
    return size;
}
