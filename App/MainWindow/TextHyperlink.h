// TextHyperlink: a static text drawn underlined in a link colour whose click runs one of a
// few fixed actions, chosen by its kind, and turns it to the visited colour for good.
// Owners set the kind (and may change the colours) before the dialog is shown.
#pragma once

#include "AfxGdi.h"
#include "Controls.h"

// The link kinds.
#define TEXT_LINK_AUTOPLAY_SETTINGS 0 // the system's AutoPlay settings
#define TEXT_LINK_CHECK_UPDATE 2      // a manual update check
#define TEXT_LINK_NOTIFY_PARENT 9     // WM_TELVA_TEXT_LINK_CLICKED to the parent
#define TEXT_LINK_WEB_SITE 10         // the maker's web site in the browser

// Posted to the parent of a link of kind 9 at each click (no parameters).
#define WM_TELVA_TEXT_LINK_CLICKED (WM_USER + 2128)

class TextHyperlink : public CStatic {
    DECLARE_DYNAMIC(TextHyperlink)
public:
    TextHyperlink();
    ~TextHyperlink() override;

    COLORREF m_clrLink = RGB(39, 75, 248);
    COLORREF m_clrVisited = RGB(85, 26, 139);
    BOOL m_bUnderline = TRUE;
    BOOL m_bVisited = FALSE;
    CFont m_fontUnderline; // the window's font underlined, made at the first colour request
    HCURSOR m_hLinkCursor;
    HCURSOR m_hPrevCursor = nullptr;
    int m_nLinkKind = TEXT_LINK_AUTOPLAY_SETTINGS;

protected:
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void RunAction();
};
