// The list of the special-character dialog: one page of rows (Path, Filename on NAS,
// Filename on Windows), drawn by the list itself with half-height text, the Path and the
// Windows-name cells as links that open the file's folder and the file, and every header
// click told to the parent, which sorts.
#pragma once

#include "CentreListCtrl.h"
#include "HeaderCtrls.h"

// Posted to the parent for a header click: lParam the column (0 to 2).
#define WM_TELVA_SPECIAL_CHAR_SORT (WM_USER + 9002)

class SpecialCharFileListCtrl : public CCentreListCtrl {
public:
    SpecialCharFileListCtrl() = default;

    // The cell becomes a link cell to the target, owned by the list.
    void SetCellLink(int item, int column, const CString& target);
    // The sort mark on the column (the other mark when it shows one), none on the others.
    void ShowSortMark(int column);
    // 1 down, 2 up, 0 none.
    int SortMarkOf(int column) const;

    // The list's header, subclassed by the dialog.
    CListHeaderCtrl m_header;

protected:
    void DrawCentreCell(CDC& dc, int row, int column, const CRect& cell) override;

    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    static constexpr int kColumns = 3;
    int m_marks[kColumns] = {};
};
