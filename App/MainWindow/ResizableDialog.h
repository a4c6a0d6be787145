// CResizableDialog: a dialog whose children follow its size through anchors given in
// percent of the client area, with a sizing corner, a minimum track size (the template's
// size) and optional scroll bars for a client area smaller than the template's layout.
// CBkDialogST adds the (idle) background-bitmap, region and drag slots.
#pragma once

#include "Afx.h"

#include <memory>
#include <vector>

class CResizableDialog : public CDialog {
public:
    CResizableDialog(UINT nIDTemplate, CWnd* pParentWnd);
    ~CResizableDialog() override;

    // A bottom-right pair of -1, -1 anchors the bottom-right corner like the top-left one.
    // Anchoring a child again replaces its first anchor.
    void AddAnchor(HWND hWnd, int tlx, int tly, int brx = -1, int bry = -1, BOOL bAlways = FALSE,
                   BOOL bKeepSize = FALSE);
    void AddAnchor(UINT nID, int tlx, int tly, int brx = -1, int bry = -1, BOOL bAlways = FALSE,
                   BOOL bKeepSize = FALSE);
    void UpdateScrollRange();
    void ScrollToOrigin(BOOL bHorizontal, BOOL bVertical);

    static constexpr int kHorzUnit = 8; // pixels per horizontal scroll unit
    static constexpr int kVertUnit = 4; // pixels per vertical scroll unit

    BOOL OnInitDialog() override;

    // Switches derived windows set.
    BOOL m_bMinTrack = TRUE;
    BOOL m_bGrip = TRUE;
    BOOL m_bHorzScroll = FALSE;
    BOOL m_bVertScroll = FALSE;

    int GetHorzScrollPos() const { return m_nHorzPos; }
    int GetVertScrollPos() const { return m_nVertPos; }
    int GetHorzScrollMax() const { return m_nHorzMax; }
    int GetVertScrollMax() const { return m_nVertMax; }
    CRect GetGripRect() const { return m_rcGrip; }

protected:
    // A child's rectangle in this dialog's client coordinates.
    CRect ChildRect(HWND hChild) const;

    struct Anchor {
        HWND hWnd = nullptr;
        BOOL bListBox = FALSE;
        BOOL bRefresh = FALSE;
        BOOL bAlways = FALSE;
        BOOL bKeepSize = FALSE;
        int tlx = 0, tly = 0, tlMarginX = 0, tlMarginY = 0;
        int brx = 0, bry = 0, brMarginX = 0, brMarginY = 0;
        CRect rcClient; // the dialog's client rectangle when the anchor was added
    };

    void LayoutChildren();
    // The overflow of the layout over the client area in units (may be negative).
    void Overflow(const CRect& rcClient, int& horz, int& vert) const;

    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    DECLARE_MESSAGE_MAP()

    std::vector<std::unique_ptr<Anchor>> m_anchors;
    BOOL m_bInitDone = FALSE;
    CRect m_rcLayout;
    CSize m_sizeMinTrack;
    CSize m_sizeGrip;
    CRect m_rcGrip;
    int m_nHorzPos = 0;
    int m_nVertPos = 0;
    int m_nHorzMax = 0;
    int m_nVertMax = 0;
    int m_nVertOverflow = 0; // unclamped, for the vertical page step

private:
    void Scroll(int nBar, UINT nSBCode, UINT nPos);
};

// A resizable dialog with slots for a background bitmap, a window region and dragging by
// any point. Nothing in the program fills them, so the paint and mouse paths stay idle.
class CBkDialogST : public CResizableDialog {
public:
    CBkDialogST(UINT nIDTemplate, CWnd* pParentWnd) : CResizableDialog(nIDTemplate, pParentWnd) {}
    ~CBkDialogST() override;

    // Called with the off-screen device context once the background bitmap is drawn.
    virtual void OnBackgroundDrawn(CDC* pDC) {}

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

    HBITMAP m_hBitmap = nullptr;
    HRGN m_hRegion = nullptr;
    int m_nBitmapWidth = 0;
    int m_nBitmapHeight = 0;
    BYTE m_byMode = 0; // placement: 0 tiled ... 12 bottom-centre
    BOOL m_bEasyMove = FALSE;

private:
    void DrawBitmap(CDC* pDC, const CRect& rc);
};
