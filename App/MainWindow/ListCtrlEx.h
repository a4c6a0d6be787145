// The report-view list of the program's tables (users, folder pairs, shared folders,
// conflicts): a record per cell (enabled, checked, an icon), every cell drawn by the list,
// check-box cells toggled by a click, clicks told to the parent, rows sorted by the clicked
// column's text, and optionally a check box in the first column's header that checks or
// clears every row.
//
// The parent hears of clicks through sent messages whose wParam is the list object and
// whose lParam points at 32-bit integers on the sender's stack, valid during the call only:
// (row, column) or, for check changes, (row, column, value). A click outside every cell
// still comes, with (-1, -1).
#pragma once

#include "HeaderCtrls.h"
#include "ListCtrl.h"

#include <cstdint>
#include <map>
#include <utility>

// Left button down, after the list selected, unless Shift or Ctrl is held: (row, column).
#define WM_TELVA_LIST_CLICK (WM_USER + 8001)
// Double click, before the list's own handling: (row, column).
#define WM_TELVA_LIST_DBLCLK (WM_USER + 8002)
// Right button down, before the list's own handling: (row, column).
#define WM_TELVA_LIST_RCLICK (WM_USER + 8003)
// SetCellCheck changed a check-box cell: (row, column, the value passed in).
#define WM_TELVA_LIST_CHECK_SET (WM_USER + 8004)
// A click toggled a check-box cell: (row, column, 2 now checked or 0 now clear).
#define WM_TELVA_LIST_CHECK_CLICK (WM_USER + 8006)
// ClearCellHot disabled a row: (row, 0, 0).
#define WM_TELVA_LIST_ROW_DISABLED (WM_USER + 8007)

namespace ListCtrlEx {

// Cell kinds of a column.
enum { CellText = 0, CellCheckBox = 1 };
// Style bits of a list.
enum { StyleSortOnClick = 2, StyleHeaderCheckBox = 4 };
// State bits of a cell record.
enum : uint32_t { CellEnabled = 1, CellChecked = 2 };

class CCellInfo {
public:
    uint32_t m_nState = CellEnabled;
    int32_t m_nImage = -1; // the icon at the left of a text cell; -1 none

    bool IsEnabled() const { return (m_nState & CellEnabled) != 0; }
    bool IsChecked() const { return (m_nState & CellChecked) != 0; }
};

struct CellIndex {
    int nRow = -1;
    int nColumn = -1;
};

// A cell's rectangle in a report list, in its client coordinates: a sub-item's bounds, or
// for the first column the row's bounds up to the second column. FALSE outside the rows
// and columns.
BOOL CellRectOf(const CListCtrl& list, int nRow, int nColumn, CRect& rect);

// A cell's grid lines, 1 pixel wide: its bottom from `left` to its right end, and its right
// edge.
void DrawCellGrid(CDC& dc, const CRect& cell, int left, COLORREF colour);

// The custom draw of a list that paints its cells itself. At the list's and each item's
// pre-paint stage the answer is `prepaint`, which asks for the sub-items; each sub-item with
// a rectangle (the list's GetCellRect) is then handed to `paint(dc, row, column, cell)` and
// the list view's own drawing of it is skipped.
template <class List, class Paint>
void CustomDrawCells(const List& list, NMHDR* pNMHDR, LRESULT* pResult, LRESULT prepaint, Paint&& paint) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
        *pResult = prepaint;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const int row = static_cast<int>(cd->nmcd.dwItemSpec);
        CRect cell;
        if (!list.GetCellRect(row, cd->iSubItem, cell))
            return;
        if (CDC* dc = CDC::FromHandle(cd->nmcd.hdc))
            paint(*dc, row, cd->iSubItem, cell);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        return;
    }
}

class CListCtrlEx : public CListCtrl {
    DECLARE_DYNAMIC(CListCtrlEx)
public:
    CListCtrlEx() = default;
    ~CListCtrlEx() override;

    // Records the column's kind (CellText, CellCheckBox) and format (LVCFMT_*) and inserts
    // it; the list view's answer.
    int InsertColumn(int nCol, LPCWSTR lpszHeading, int nWidth, int nKind, int nFormat, int nSubItem);
    BOOL DeleteAllItems();
    // The records of the rows below move up with their rows.
    BOOL DeleteItem(int nItem);
    // The record of a cell, made with the defaults when missing (with those of every cell of
    // the list when there are none yet, and of the rest of the row when the row has none).
    CCellInfo& GetCell(int nRow, int nColumn);
    CCellInfo GetCellInfo(int nRow, int nColumn) { return GetCell(nRow, nColumn); }
    // In client coordinates; column 0 ends where column 1 begins.
    BOOL GetCellRect(int nRow, int nColumn, CRect& rect) const;
    // The cell cut to a square 7 pixels in from its left.
    BOOL GetCheckRect(int nRow, int nColumn, CRect& rect) const;
    CellIndex HitTestCell(CPoint point) const;
    int GetColumnKind(int nColumn);
    void SetCellCheck(int nRow, int nColumn, int bChecked);
    void ClearCellHot(int nRow);
    void EnableHeaderCheckBox();

    int m_nCellImageList = LVSIL_NORMAL; // the image list text cells draw their icons from
    DWORD m_dwStyle = 0;                 // StyleSortOnClick, StyleHeaderCheckBox
    CCheckHeadCtrl m_checkHeader;        // on the header only with EnableHeaderCheckBox
    CCustomHeadCtrl m_customHeader;      // an owner may put it on the header itself

protected:
    void PreSubclassWindow() override {}
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Draws one cell of the base's look; the derived lists draw their own.
    void DrawCell(CDC& dc, int nRow, int nColumn, const CRect& cell, const CString& text, bool selected);
    // The icon of a text cell in the square of the cell's height at its left: its right edge,
    // or the cell's left when the cell has no icon. `fillSquare` paints the square first.
    int DrawCellIcon(CDC& dc, const CCellInfo& info, const CRect& cell, bool fillSquare);
    // DT_LEFT, DT_RIGHT or DT_CENTER by the column's format.
    UINT ColumnAlignment(int nColumn);
    // Sends one of the click messages with the integers of `values`.
    void SendToParent(UINT message, const int* values);
    bool IsValidCell(const CellIndex& cell) const;

    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

    std::map<std::pair<int, int>, CCellInfo> m_cells;
    std::map<int, int> m_columnKinds;
    std::map<int, int> m_columnFormats;
    std::map<int, bool> m_sortAscending;
    CImageList m_headerImages;
};

} // namespace ListCtrlEx
