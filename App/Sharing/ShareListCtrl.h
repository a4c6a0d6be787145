// The sharing centre's list (CShareListCtrl): one tile per team folder, invitation or share
// link, painted by the list itself, each with up to three square action buttons
// (CSharingEditBtnCtrl) at its right end, placed as the row is painted and hidden while the
// list scrolls. The list itself takes no clicks; a button's click tells the list's parent
// the row and the action (WM_USER+607 for the removals, WM_USER+608 for the others).
// CVTextStatic is a static text in a colour of its own on a transparent background.
#pragma once

#include "Controls.h"
#include "ListCtrl.h"
#include "MFCButton.h"

struct SharingCenterItem;

#define WM_SHARING_REMOVE_REQUEST (WM_USER + 607)
#define WM_SHARING_EVENT_ACTION (WM_USER + 608)
// The timer after which the list's buttons are placed again.
#define SHARE_LIST_TIMER_HIDE_BUTTONS 43

class CSharingEditBtnCtrl : public CMFCButton {
public:
    explicit CSharingEditBtnCtrl(int buttonClass) : m_nClass(buttonClass) {}

    int m_nClass;
    int m_nAction = 0;
    int m_nRow = -1;

protected:
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

class CShareListCtrl : public CListCtrl {
public:
    CString m_strText;
    COLORREF m_clrFirstColumn = RGB(47, 47, 47);
    COLORREF m_clrOtherColumns = RGB(119, 119, 119);
    COLORREF m_clrHighlight = RGB(239, 246, 254);
    int m_bHideScrollBars = 0;
    int m_nBarsToHide = 3; // 0 horizontal, 1 vertical, 3 both
    int m_nActionColumnWidth = 90;

    // Hides every row button and repaints, so that the next paint places them again.
    void HideRowButtons();
    SharingCenterItem* ItemOf(int row) const;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PlaceRowButtons(int row, const CRect& rowRect);

    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    afx_msg LRESULT OnButtonMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonEvent(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    CFont m_fontNormal;
};

class CVTextStatic : public CStatic {
public:
    COLORREF m_clrText = RGB(0, 0, 0);

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
