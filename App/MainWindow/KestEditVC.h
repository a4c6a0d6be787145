// The program's one-line edit box: its text line sits in the middle of a tall box. The
// space above and below the line becomes non-client area, painted white, and a one-pixel
// frame runs round the whole control. The metrics are measured once, at the first frame
// computation (normally forced by the dialog manager's first WM_GETDLGCODE), so a later
// font change does not move the line. m_rcNcUpper stays empty until the first non-client
// paint: that is how the control and its dialogs know the frame is not computed yet (a
// dialog that moves the control then forces it as WM_GETDLGCODE does).
#pragma once

#include "AfxGdi.h"
#include "Controls.h"

// Posted to the parent when the left button goes down in the box; lParam is its id.
#define WM_TELVA_EDIT_CLICKED (WM_USER + 2136)

class CKestEditVC : public CEdit {
    DECLARE_DYNAMIC(CKestEditVC)
public:
    CKestEditVC();
    ~CKestEditVC() override;

    RECT m_rcNcLower{}; // the strip below the line, window coordinates
    RECT m_rcNcUpper{}; // the strip above it
    COLORREF m_clrText = RGB(47, 47, 47);
    COLORREF m_clrBack = RGB(255, 255, 255);
    COLORREF m_clrFrame = RGB(0, 0, 0);
    CBrush m_brBack;       // white, made once (it does not follow m_clrBack)
    int m_nTextHeight = 0; // of the sample text; 0 until measured
    int m_nPadY = 0;       // above and below the line
    int m_nBorderX = 0;    // mean width of the left and right borders
    int m_nBorderY = 0;    // mean height of the top and bottom borders
    // Where owner dialogs keep the control's rectangle when they move it; not read here.
    RECT m_rcPlace{-1, -1, -1, -1};

    // Makes the frame be computed and painted again.
    void RecalcFrame();

protected:
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    afx_msg void OnNcPaint();
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnEnable(BOOL bEnable);
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    DECLARE_MESSAGE_MAP()
};
