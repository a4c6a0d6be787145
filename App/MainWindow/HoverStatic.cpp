#include "HoverStatic.h"

IMPLEMENT_DYNAMIC(CHoverStatic, CStatic)

BEGIN_MESSAGE_MAP(CHoverStatic, CStatic)
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

namespace {

// The band along the edges where the mouse is on its way in or out.
constexpr int kBand = 8;

void PostToParent(HWND control, UINT message) {
    if (HWND parent = ::GetParent(control))
        ::PostMessageW(parent, message, 0, 0);
}

} // namespace

BOOL CHoverStatic::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_bHandCursor) {
        POINT pt{};
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        CRect client;
        GetClientRect(&client);
        if (client.PtInRect(pt)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
    }
    return CStatic::OnSetCursor(pWnd, nHitTest, message);
}

void CHoverStatic::OnMouseMove(UINT nFlags, CPoint point) {
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        const int w = client.Width(), h = client.Height();
        if (point.x < kBand || point.x > w - kBand || point.y < kBand || point.y > h - kBand) {
            // Leave tracking ends with each WM_MOUSELEAVE, so it is asked for again here.
            TRACKMOUSEEVENT tme{};
            tme.cbSize = sizeof(tme);
            tme.dwFlags = TME_LEAVE;
            tme.hwndTrack = m_hWnd;
            tme.dwHoverTime = HOVER_DEFAULT;
            ::_TrackMouseEvent(&tme);
        } else {
            PostToParent(m_hWnd, WM_TELVA_HOVER_STATIC_HOVER);
        }
    }
    CStatic::OnMouseMove(nFlags, point);
}

void CHoverStatic::OnMouseLeave() {
    PostToParent(m_hWnd, WM_TELVA_HOVER_STATIC_LEAVE);
}

void CHoverStatic::OnLButtonDown(UINT, CPoint) {
    // The click is the parent's; the static's own handling does not see it.
    PostToParent(m_hWnd, WM_TELVA_HOVER_STATIC_CLICK);
}
