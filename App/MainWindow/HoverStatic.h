// A static control that tells its parent when the mouse rests on it, when the mouse leaves
// it and when it is clicked, and that can show the hand cursor. The messages carry no
// control id (wParam and lParam are 0), so a parent holding several cannot tell them
// apart; it keeps whatever hover state it needs. The control needs SS_NOTIFY to see the
// mouse at all.
#pragma once

#include "AfxGdi.h"
#include "Controls.h"

// The mouse moves inside the control, more than 8 pixels from each edge.
#define WM_TELVA_HOVER_STATIC_HOVER (WM_USER + 560)
// The mouse has left the control, after it crossed the 8-pixel band along the edges.
#define WM_TELVA_HOVER_STATIC_LEAVE (WM_USER + 561)
// The left button went down on the control.
#define WM_TELVA_HOVER_STATIC_CLICK (WM_USER + 562)

class CHoverStatic : public CStatic {
    DECLARE_DYNAMIC(CHoverStatic)
public:
    CHoverStatic() = default;
    ~CHoverStatic() override = default;

    BOOL m_bHandCursor = FALSE;

protected:
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    DECLARE_MESSAGE_MAP()
};
