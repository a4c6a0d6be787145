// The dialogs' link controls: a SysLink window (its text marks the link with <a> and </a>)
// that shows the hand cursor and reports a press to its dialog by a posted message, which
// compares lParam with its link members to tell which link it was. The SysLink window
// paints its text and link itself and never sees the press, so it activates nothing on
// its own; Space and Enter do nothing either. The control can size itself to its text.
#pragma once

#include "MFCButton.h"

// The left button went down on a link control (lParam: the control).
#define WM_TELVA_LINK_CLICKED (WM_USER + 705)

class CSysLinkCtrl : public CMFCLinkCtrl {
    DECLARE_DYNAMIC(CSysLinkCtrl)
public:
    CSysLinkCtrl();
    ~CSysLinkCtrl() override = default;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The text without its first "<a>" and first "</a>", measured on one line in the
    // underlined GUI font and grown by 3 pixels on every side: the size the control takes.
    // With centring it is centred in its old place and made 20 pixels wider.
    CSize SizeToContent(BOOL bVCenter = FALSE, BOOL bHCenter = FALSE) override;

    // The last point the mouse moved to over the control.
    POINT m_ptLastMouse{0, 0};

protected:
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    DECLARE_MESSAGE_MAP()
};
