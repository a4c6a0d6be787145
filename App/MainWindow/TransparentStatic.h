// The flat statics of the main page and several dialogs. CTransparentStatic draws a framed
// rectangle (or a one-pixel line) and a text in chosen colours, and can show its whole text
// in a tooltip when the text is cut; CTransparentPic draws one icon of the program's
// resources and nothing else; CTransparentProgressCtrl draws a two-colour bar. Owners write
// the public members directly (and invalidate the control when its window exists).
#pragma once

#include "AfxGdi.h"
#include "CommonControls.h"
#include "Controls.h"

// The left button went down on a CTransparentStatic (lParam: the control).
#define WM_TELVA_STATIC_CLICKED (WM_USER + 620)
// A CTransparentStatic with m_bNotifyErase is asked to erase its background (lParam: the
// control); the parent paints what lies behind it.
#define WM_TELVA_STATIC_ERASE (WM_USER + 2143)

class CTransparentStatic : public CStatic {
    DECLARE_DYNAMIC(CTransparentStatic)
public:
    CTransparentStatic();
    ~CTransparentStatic() override;

    // CLR_DEFAULT stands for the system's COLOR_BTNHIGHLIGHT and COLOR_BTNSHADOW.
    void SetTextColor(COLORREF clr);
    void SetFrameColor(COLORREF clr);
    // The text without redrawing it piecemeal; with bTip and pTipRect, the tooltip of the
    // whole text over that rectangle of the parent when the text does not fit.
    virtual void SetText(LPCTSTR lpszText, BOOL bTip = FALSE, const RECT* pTipRect = nullptr);
    // A tooltip of the whole text over rect (the parent's coordinates) while the text is
    // wider than the control; none once it fits.
    void UpdateToolTip(BOOL bTip, const RECT* rect);

    // The fill of the rectangle; while it is CLR_DEFAULT the rectangle is not filled, so
    // the parent shows through.
    COLORREF m_clrBack = CLR_DEFAULT;
    COLORREF m_clrText;
    COLORREF m_clrFrame;
    // -1 takes the bits from the window style; 1 centres, else 2 aligns right; 4 centres
    // vertically.
    int m_nAlign = -1;
    BOOL m_bLine = FALSE;
    BOOL m_bVertical = FALSE; // the line runs down the left edge, else along the top
    CString m_strTip;
    HWND m_hToolTip = nullptr;
    TOOLINFOW m_tiTip{};
    BOOL m_bSingleLine = TRUE;
    BOOL m_bNotifyErase = FALSE;
    UINT m_uEllipsis = DT_END_ELLIPSIS;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()
};

class CTransparentPic : public CStatic {
    DECLARE_DYNAMIC(CTransparentPic)
public:
    CTransparentPic() = default;
    ~CTransparentPic() override = default;

    // The icon resource and the size it is loaded at; 0 draws nothing.
    void SetIcon(UINT nIconID, int cx, int cy);

    int m_cxIcon = 0;
    int m_cyIcon = 0;
    int m_nIconID = 0;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CTransparentProgressCtrl : public CStatic {
    DECLARE_DYNAMIC(CTransparentProgressCtrl)
public:
    CTransparentProgressCtrl() = default;
    ~CTransparentProgressCtrl() override = default;

    void SetBarColor(COLORREF clr);

    COLORREF m_clrTrack = RGB(227, 229, 232); // the track and the frame
    COLORREF m_clrBar = RGB(41, 121, 255);
    int m_nPos = 0; // in percent

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()
};
