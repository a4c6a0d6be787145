// The list of the special-character dialog: one page of rows (Path, Filename on NAS,
// Filename on Windows), drawn by the list itself with half-height text, the Path and the
// Windows-name cells as links that open the file's folder and the file, and every header
// click told to the parent, which sorts.
#pragma once

#include "HeaderCtrls.h"
#include "LinkItem.h"
#include "ListCtrlEx.h"

#include <map>

// Posted to the parent for a header click: lParam the column (0 to 2).
#define WM_TELVA_SPECIAL_CHAR_SORT (WM_USER + 9002)

class SpecialCharFileListCtrl : public ListCtrlEx::CListCtrlEx {
public:
    SpecialCharFileListCtrl() = default;
    ~SpecialCharFileListCtrl() override;
    SpecialCharFileListCtrl(const SpecialCharFileListCtrl&) = delete;
    SpecialCharFileListCtrl& operator=(const SpecialCharFileListCtrl&) = delete;

    // Every item and link cell goes.
    BOOL ResetItems();
    // The cell becomes a link cell to the target, owned by the list.
    void SetCellLink(int item, int column, const CString& target);
    CLinkItem* GetLinkItem(int item, int column) const;
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }
    // The sort mark on the column (the other mark when it shows one), none on the others.
    void ShowSortMark(int column);
    // 1 down, 2 up, 0 none.
    int SortMarkOf(int column) const;

    // The list's header, subclassed by the dialog.
    CListHeaderCtrl m_header;

    static constexpr COLORREF kText = RGB(47, 47, 47);
    static constexpr COLORREF kLink = RGB(26, 100, 225);
    static constexpr COLORREF kSelectedRow = RGB(239, 246, 254);
    static constexpr COLORREF kGrid = RGB(201, 204, 207);

protected:
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    static CString LinkKey(int item, int column);
    void DrawCell(CDC& dc, int row, int column, const CRect& cell);

    static constexpr int kColumns = 3;
    int m_marks[kColumns] = {};
    std::map<CString, CLinkItem*> m_links;
    CLinkProperties m_linkLook;
    BOOL m_bOverLink = FALSE;
    CString m_strHoverTarget;
};
