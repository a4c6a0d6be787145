// The file-name pattern list of the filter settings: a report list whose cells the user
// edits in place. A click on the focused row opens an edit box over the clicked cell; what
// is typed replaces the cell's text when the box loses the focus, unless it is empty or
// Escape ended the edit.
#pragma once

#include "Controls.h"
#include "ListCtrl.h"

// Posted to the list's parent (wParam 0, lParam 0) when an edit changed a cell's text.
#define WM_TELVA_FILTER_LIST_CHANGED (WM_USER + 590)
// The control id of the in-place edit box.
#define IDC_FILTER_LIST_EDIT 1549

class CInPlaceEdit;

class CFilterListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CFilterListCtrl)
public:
    CFilterListCtrl() = default;
    ~CFilterListCtrl() override = default;

    // Opens the editor over the cell; null when the row cannot be shown, the column does
    // not exist or is narrower than 5 pixels, or the box cannot be made.
    CInPlaceEdit* EditSubItem(int nItem, int nCol);
    // The row under the point (-1 for none) and in report view its column, whose span
    // includes both its edges: a point on a border counts for the column left of it.
    int HitTestEx(CPoint pt, int* pCol) const;

protected:
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    DECLARE_MESSAGE_MAP()
};

// The short-lived edit box over one cell; it tells the list its result as LVN_ENDLABELEDIT
// through the list's parent and deletes itself when its window goes.
class CInPlaceEdit : public CEdit {
    DECLARE_DYNAMIC(CInPlaceEdit)
public:
    CInPlaceEdit(int iItem, int iSubItem, const CString& sInitText);
    ~CInPlaceEdit() override = default;

    int m_iItem;
    int m_iSubItem;
    CString m_sInitText;
    BOOL m_bESC = FALSE;
    bool* m_pDeleted = nullptr; // set when the object deletes itself, while its maker waits

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnNcDestroy();
    DECLARE_MESSAGE_MAP()
};
