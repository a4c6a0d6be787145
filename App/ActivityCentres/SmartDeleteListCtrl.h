// The list of the smart-delete and sync-error centres: one page of the page's rows, each
// with a check box in column 0, a check box in the header of column 0 that ticks the page,
// the Path cells as links that open the item's folder, a header click on another column
// asking the page to sort, and column 0 that keeps its width. The cells are drawn by the
// list itself; the rows belong to the page, which fills the list from them.
#pragma once

#include "CentreListCtrl.h"

#include <map>

// Sent to the parent when a click changed a row's check box: wParam the list, lParam the
// address of {item, 0, new state} (valid during the call).
#define WM_TELVA_CENTRE_ROW_CHECK (WM_USER + 8001)
// Posted to the parent on a click on the header of column 1 or further: lParam the column.
#define WM_TELVA_CENTRE_SORT (WM_USER + 8002)

class SmartDeleteListCtrl : public CCentreListCtrl {
public:
    SmartDeleteListCtrl() = default;

    // The columns of a layout (check box, File Name, Path, then Type, Modified Date and
    // Deleted Date, or Sync Error Origin and Sync Error Description); TRUE.
    BOOL InitSmartDeleteColumns();
    BOOL InitSyncErrorColumns();
    // Every item, link cell and check state goes.
    BOOL ResetItems();
    // Gives the item a check box in the given state unless it has one already.
    void AddItemCheck(int item, BOOL checked);
    // FALSE for an item without a check box.
    BOOL SetItemCheck(int item, BOOL checked);
    BOOL GetItemCheck(int item, BOOL& checked) const;
    // Column 2 of the item becomes a link cell with this record, owned by the list from now
    // on; a record the cell had is deleted first.
    void SetPathLink(int item, CLinkItem* link);

    // Whether the page has switched the header's sort marks on.
    BOOL m_bSortMarks = FALSE;

protected:
    void DrawCentreCell(CDC& dc, int row, int column, const CRect& cell) override;

    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void ShowSortMark(int column);

    std::map<int, bool> m_hasCheck;
};
