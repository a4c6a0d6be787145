/*
 * Keeps per-cell state beside a report list view and paints and toggles cells from it. The records
 * live in m_cells under (row, column), while the list view knows nothing of them, so each
 * operation here that removes or reorders rows has to re-key the map as well. Painting runs from
 * OnCustomDraw through CustomDrawCells to DrawCell, which reads the record, the column's kind and
 * its format. Mouse handlers turn a point into a cell with HitTestCell, check it with IsValidCell
 * before touching a record, and report to the parent by SendToParent. Columns must go in through
 * this class's InsertColumn, or they count as left-aligned text.
 */
#include "ListCtrlEx.h"

#include "TelvaResource.h"
#include "Text.h"

#include <string>
#include <vector>

namespace ListCtrlEx {

IMPLEMENT_DYNAMIC(CListCtrlEx, CListCtrl)

BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &ThisClass::OnColumnClick)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

namespace {

// A list without a header counts as having no columns: GetCell's fill loops then add nothing and
// HitTestCell finds no cell.
int HeaderCount(const CListCtrl& list) {
    const CHeaderCtrl* header = list.GetHeaderCtrl();
    return header ? header->GetItemCount() : 0;
}

UINT AlignmentOf(int format) {
    // The mask drops the other format bits, so LVCFMT_RIGHT combined with LVCFMT_IMAGE still gives
    // DT_RIGHT.
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return DT_RIGHT;
    case LVCFMT_CENTER:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

// The texts of one column by row in UTF-16, read before a sort moves the rows.
struct SortContext {
    std::vector<std::u16string> texts;
    bool ascending = true;
};

// 1 when the first row belongs after the second, else 0: the list view puts a row after
// another only on a positive answer.
int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM param) {
    const auto* context = reinterpret_cast<const SortContext*>(param);
    const auto size = static_cast<LPARAM>(context->texts.size());
    // The two values are item data, which OnColumnClick sets to row numbers for the length of the
    // sort. A value outside the texts compares as "not after" instead of reading past the vector.
    if (first < 0 || second < 0 || first >= size || second >= size)
        return 0;
    // By UTF-16 code units, unsigned and case-sensitive.
    const std::u16string& a = context->texts[static_cast<size_t>(first)];
    const std::u16string& b = context->texts[static_cast<size_t>(second)];
    const int order = a.compare(b);
    if (context->ascending)
        return order > 0 ? 1 : 0;
    return order <= 0 ? 1 : 0;
}

} // namespace

// Column 0 needs its own path because the list view answers the bounds of sub-item 0 with the
// whole row. With columns 100 and 80 pixels wide the row spans 0 to 180, and the left edge of
// column 1 cuts it to 0 to 100. In a list of one column the row's bounds already are the cell.
BOOL CellRectOf(const CListCtrl& list, int nRow, int nColumn, CRect& rect) {
    if (nColumn != 0)
        return list.GetSubItemRect(nRow, nColumn, LVIR_BOUNDS, rect);
    if (!list.GetItemRect(nRow, &rect, LVIR_BOUNDS))
        return FALSE;
    if (HeaderCount(list) > 1) {
        CRect next;
        if (!list.GetSubItemRect(nRow, 1, LVIR_BOUNDS, next))
            return FALSE;
        rect.right = next.left;
    }
    return TRUE;
}

void DrawCellGrid(CDC& dc, const CRect& cell, int left, COLORREF colour) {
    CPen grid(PS_SOLID, 1, colour);
    CPen* old = dc.SelectObject(&grid);
    // A CRect's bottom and right lie just outside it, so the lines run at bottom - 1 and right - 1
    // to stay inside the cell.
    dc.MoveTo(left, cell.bottom - 1);
    dc.LineTo(cell.right, cell.bottom - 1);
    dc.MoveTo(cell.right - 1, cell.top);
    dc.LineTo(cell.right - 1, cell.bottom);
    // The pen has to leave the DC before its destructor deletes it at the end of the function.
    dc.SelectObject(old);
}

CListCtrlEx::~CListCtrlEx() {
    m_headerImages.DeleteImageList();
}

int CListCtrlEx::InsertColumn(int nCol, LPCWSTR lpszHeading, int nWidth, int nKind, int nFormat,
                              int nSubItem) {
    // Kind and format are stored under nCol, the index GetColumnKind and ColumnAlignment look up
    // later. They go in before the insertion, so a paint it causes already finds them.
    m_columnKinds[nCol] = nKind;
    m_columnFormats[nCol] = nFormat;
    return CListCtrl::InsertColumn(nCol, lpszHeading, nFormat, nWidth, nSubItem);
}

BOOL CListCtrlEx::DeleteAllItems() {
    if (!CListCtrl::DeleteAllItems())
        return FALSE;
    // Dropped only once the view is really empty. The next GetCell then finds an empty map and
    // builds records for the rows present at that time; column kinds, formats and sort directions
    // stay.
    m_cells.clear();
    return TRUE;
}

BOOL CListCtrlEx::DeleteItem(int nItem) {
    if (!CListCtrl::DeleteItem(nItem))
        return FALSE;
    // The rows below moved up one place; their records follow them, so checks and icons
    // stay on the rows they belong to.
    std::map<std::pair<int, int>, CCellInfo> moved;
    // Deleting row 2 drops the records (2, c), keeps those of rows 0 and 1, and turns (3, c) into
    // (2, c). A second map is filled because the keys of a std::map cannot be changed in place.
    for (auto& [key, info] : m_cells) {
        if (key.first < nItem)
            moved.emplace(key, info);
        else if (key.first > nItem)
            moved.emplace(std::make_pair(key.first - 1, key.second), info);
    }
    m_cells.swap(moved);
    return TRUE;
}

// The reference points into m_cells. Adding other records leaves it valid, but DeleteItem,
// DeleteAllItems and a sort by column replace or clear the map, so it must not be kept across
// them.
CCellInfo& CListCtrlEx::GetCell(int nRow, int nColumn) {
    const int columns = HeaderCount(*this);
    // The first access fills the whole table: 3 rows and 2 columns give 6 records.
    if (m_cells.empty()) {
        const int rows = GetItemCount();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                m_cells.emplace(std::make_pair(r, c), CCellInfo{});
    }
    // Reached for rows added after the first fill. emplace leaves existing records alone, so
    // filling up a row never resets a check or an icon.
    if (m_cells.find({nRow, nColumn}) == m_cells.end())
        for (int c = 0; c < columns; ++c)
            m_cells.emplace(std::make_pair(nRow, c), CCellInfo{});
    // operator[] makes a record even for a place outside the list, which is why the mouse handlers
    // ask IsValidCell first.
    return m_cells[{nRow, nColumn}];
}

BOOL CListCtrlEx::GetCellRect(int nRow, int nColumn, CRect& rect) const {
    return CellRectOf(*this, nRow, nColumn, rect);
}

BOOL CListCtrlEx::GetCheckRect(int nRow, int nColumn, CRect& rect) const {
    if (!GetCellRect(nRow, nColumn, rect))
        return FALSE;
    rect.left += 7;
    rect.right = rect.left + rect.Height();
    return TRUE;
}

CellIndex CListCtrlEx::HitTestCell(CPoint point) const {
    LVHITTESTINFO info{};
    info.pt = point;
    // HitTest is tried first; where it finds no item, as it may to the right of the first column's
    // label, the sub-item test supplies the row. Neither result gives the column here.
    int row = HitTest(&info);
    if (row < 0) {
        LVHITTESTINFO sub{};
        sub.pt = point;
        row = static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&sub)));
    }
    if (row < 0)
        return {};
    const int columns = HeaderCount(*this);
    // The column comes from the same rectangles the cells are painted in, so a click and the
    // drawing agree on where a cell ends. A point in the row but past the last column falls
    // through to (-1, -1).
    for (int c = 0; c < columns; ++c) {
        CRect cell;
        if (GetCellRect(row, c, cell) && cell.PtInRect(point))
            return CellIndex{row, c};
    }
    return {};
}

int CListCtrlEx::GetColumnKind(int nColumn) {
    // operator[] adds an unknown column with 0, which is CellText; hence the method is not const.
    return m_columnKinds[nColumn];
}

// Changes the record, repaints, then tells the parent, in that order: UpdateWindow paints at once,
// so the new mark is on screen while the parent handles the message. Columns of another kind are
// left untouched and nothing is sent.
void CListCtrlEx::SetCellCheck(int nRow, int nColumn, int bChecked) {
    if (GetColumnKind(nColumn) != CellCheckBox)
        return;
    CCellInfo& info = GetCell(nRow, nColumn);
    if (bChecked)
        info.m_nState |= CellChecked;
    else
        info.m_nState &= ~CellChecked;
    CRect cell;
    // Without a rectangle the new state is kept, but there is no repaint and no message.
    if (!GetCellRect(nRow, nColumn, cell))
        return;
    InvalidateRect(&cell, TRUE);
    UpdateWindow();
    const int values[3] = {nRow, nColumn, bChecked};
    SendToParent(WM_TELVA_LIST_CHECK_SET, values);
}

// The enabled bit of column 0 stands for the whole row: OnLButtonDown refuses to toggle any check
// box in a row where it is clear. The check bit keeps its value.
void CListCtrlEx::ClearCellHot(int nRow) {
    GetCell(nRow, 0).m_nState &= ~CellEnabled;
    CRect cell;
    if (GetCellRect(nRow, 0, cell)) {
        InvalidateRect(&cell, TRUE);
        UpdateWindow();
    }
    const int values[3] = {nRow, 0, 0};
    SendToParent(WM_TELVA_LIST_ROW_DISABLED, values);
}

// Needs the list's window, and column 0 already inserted, since the header item is changed at the
// end. The style bit also makes OnNotify hold the width of column 0 and OnColumnClick pass its
// clicks to m_checkHeader.
void CListCtrlEx::EnableHeaderCheckBox() {
    m_dwStyle |= StyleHeaderCheckBox;
    m_checkHeader.m_pNotifyWnd = GetParent();
    if (!m_headerImages.GetSafeHandle())
        m_headerImages.Create(IDB_HEADER_CHECK_BOXES, 16, 3, RGB(255, 0, 255));
    CHeaderCtrl* header = GetHeaderCtrl();
    if (!header)
        return;
    // A CWnd can be attached to one window only, so a repeated call skips the subclassing and just
    // sets the images again.
    if (!m_checkHeader.m_hWnd)
        m_checkHeader.SubclassWindow(header->m_hWnd);
    m_checkHeader.SetImageList(&m_headerImages);
    // The mask limits the change to format and image. The new format has no HDF_STRING, so the
    // header shows the image without the heading text.
    HDITEMW hdi{};
    hdi.mask = HDI_FORMAT | HDI_IMAGE;
    hdi.fmt = HDF_IMAGE | HDF_CENTER;
    hdi.iImage = 1;
    m_checkHeader.SetItem(0, &hdi);
}

BOOL CListCtrlEx::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Every notification comes through here and not all carry an NMHEADERW. The fields past hdr
    // are read only after the code has matched one of the header codes.
    const auto* header = reinterpret_cast<const NMHEADERW*>(lParam);
    // Only changes that carry a width are stopped. Setting the header's check image sends the same
    // notification without HDI_WIDTH and must get through.
    if ((m_dwStyle & StyleHeaderCheckBox) && header &&
        (header->hdr.code == HDN_ITEMCHANGINGA || header->hdr.code == HDN_ITEMCHANGINGW ||
         header->hdr.code == HDN_ENDTRACKW) &&
        header->iItem == 0 && header->pitem && (header->pitem->mask & HDI_WIDTH)) {
        // The first column holds only the check boxes: its width stays.
        *pResult = 1;
        return TRUE;
    }
    return CListCtrl::OnNotify(wParam, lParam, pResult);
}

UINT CListCtrlEx::ColumnAlignment(int nColumn) {
    return AlignmentOf(m_columnFormats[nColumn]);
}

void CListCtrlEx::SendToParent(UINT message, const int* values) {
    // Sent and not posted: the integers are on the caller's stack and are gone once it returns.
    if (CWnd* parent = GetParent())
        parent->SendMessage(message, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(values));
}

bool CListCtrlEx::IsValidCell(const CellIndex& cell) const {
    return cell.nRow >= 0 && cell.nColumn >= 0 && cell.nRow < GetItemCount() &&
           cell.nColumn < HeaderCount(*this);
}

// The return value is where the text may start. For a cell from 10 to 110, 18 high, it is 28 with
// an icon and 10 without one.
int CListCtrlEx::DrawCellIcon(CDC& dc, const CCellInfo& info, const CRect& cell, bool fillSquare) {
    CImageList* images = GetImageList(m_nCellImageList);
    if (info.m_nImage < 0 || !images || !images->GetSafeHandle())
        return cell.left;
    const CRect square(cell.left, cell.top, cell.left + cell.Height(), cell.bottom);
    const COLORREF window = ::GetSysColor(COLOR_WINDOW);
    if (fillSquare)
        dc.FillSolidRect(&square, window);
    images->SetBkColor(window);
    images->Draw(&dc, info.m_nImage, square.TopLeft(), ILD_TRANSPARENT);
    images->SetBkColor(window);
    return square.right;
}

void CListCtrlEx::DrawCell(CDC& dc, int nRow, int nColumn, const CRect& cell, const CString& text,
                           bool selected) {
    // One flag picks both system colours, so text and background always belong together.
    const COLORREF textColor = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const CCellInfo info = GetCell(nRow, nColumn);
    const COLORREF oldText = dc.SetTextColor(textColor);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    if (GetColumnKind(nColumn) == CellCheckBox) {
        CRect box;
        // For a cell 100 wide and 18 high at (0, 0) the box runs from 43 to 57 across and from 2
        // to 16 down; its text area starts at 60.
        box.left = cell.left + cell.Width() / 2 - 7;
        box.top = cell.top + 2;
        box.bottom = cell.bottom - 2;
        box.right = box.left + (cell.Height() - 4);
        const CRect rest(box.right + 3, cell.top, cell.right, cell.bottom);
        dc.FillSolidRect(&rest, back);
        dc.FillSolidRect(&box, ::GetSysColor(COLOR_WINDOW));
        UINT state = DFCS_BUTTONCHECK;
        if (info.IsChecked())
            state |= DFCS_CHECKED;
        if (selected)
            state |= DFCS_HOT;
        if (!info.IsEnabled())
            state |= DFCS_INACTIVE;
        dc.DrawFrameControl(&box, DFC_BUTTON, state);
        CRect r = rest;
        dc.DrawText(text, &r, DT_LEFT | DT_TOP);
    } else {
        dc.FillSolidRect(&cell, back);
        const int left = DrawCellIcon(dc, info, cell, true);
        CRect r(left + 3, cell.top, cell.right - 3, cell.bottom);
        dc.DrawText(text, &r, ColumnAlignment(nColumn));
    }
    // The DC belongs to the list view's paint cycle, so the mode and text colour found on entry
    // are put back.
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldText);
}

void CListCtrlEx::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    // CustomDrawCells gives this one answer at both the list and the item stage. That works
    // because CDRF_NOTIFYITEMDRAW and CDRF_NOTIFYSUBITEMDRAW have the same value.
    CustomDrawCells(*this, pNMHDR, pResult, CDRF_NOTIFYITEMDRAW,
                    [this](CDC& dc, int row, int column, const CRect& cell) {
                        DrawCell(dc, row, column, cell, GetItemText(row, column),
                                 (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0);
                    });
}

// A click on the check-box header never sorts. Otherwise the rows' texts are read, the view is
// sorted, and the records are moved to match the new order.
void CListCtrlEx::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    *pResult = 0;
    const int column = notify->iSubItem;
    if ((m_dwStyle & StyleHeaderCheckBox) && column == 0) {
        m_checkHeader.OnColumnClick(notify, pResult);
        return;
    }
    if (!(m_dwStyle & StyleSortOnClick))
        return;

    const int rows = GetItemCount();
    // The list view hands item data, not row numbers, to the comparison. The rows' own values are
    // therefore set aside and each row carries its old index during the sort.
    std::vector<DWORD_PTR> data(static_cast<size_t>(rows));
    SortContext context;
    context.texts.resize(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        data[static_cast<size_t>(i)] = GetItemData(i);
        context.texts[static_cast<size_t>(i)] =
            win32::WideToUtf16(static_cast<const wchar_t*>(GetItemText(i, column)));
        SetItemData(i, static_cast<DWORD_PTR>(i));
    }
    // A column not sorted before counts as ascending and is then flipped, so its first click sorts
    // descending and its second ascending.
    auto found = m_sortAscending.find(column);
    const bool ascending = !(found == m_sortAscending.end() ? true : found->second);
    m_sortAscending[column] = ascending;
    context.ascending = ascending;
    SortItems(CompareRows, reinterpret_cast<DWORD_PTR>(&context));

    // Each row's item data now names the place it came from: its records and its own item
    // data follow it there.
    const int columns = HeaderCount(*this);
    // With the texts "b", "a" sorted ascending, row 0 ends with item data 1: it takes the records
    // (1, c) and gets data[1] back. Should the sort fail, every row still names itself and nothing
    // moves.
    std::map<std::pair<int, int>, CCellInfo> moved;
    for (int p = 0; p < rows; ++p) {
        const auto old = static_cast<int>(GetItemData(p));
        for (int c = 0; c < columns; ++c) {
            auto it = m_cells.find({old, c});
            if (it != m_cells.end())
                moved.emplace(std::make_pair(p, c), it->second);
        }
        if (old >= 0 && old < rows)
            SetItemData(p, data[static_cast<size_t>(old)]);
    }
    m_cells.swap(moved);
    // The records moved after the view had sorted, so all cells are painted again from their new
    // places.
    Invalidate();
}

void CListCtrlEx::OnLButtonDown(UINT nFlags, CPoint point) {
    // Found before the base class runs, so the cell is the one under the press even if the list's
    // own handling scrolls the view.
    const CellIndex cell = HitTestCell(point);
    const bool valid = IsValidCell(cell);
    CListCtrl::OnLButtonDown(nFlags, point);
    // Shift and Ctrl extend the selection; such a click toggles nothing and sends no message.
    if (nFlags & (MK_SHIFT | MK_CONTROL))
        return;
    if (valid && GetCell(cell.nRow, cell.nColumn).IsEnabled()) {
        // A check-box cell toggles itself. With the header check box on, a click on any other
        // enabled cell toggles column 0 of its row. -1 stands for no toggle.
        int toggled = -1;
        if (GetColumnKind(cell.nColumn) == CellCheckBox) {
            if (GetCell(cell.nRow, 0).IsEnabled())
                toggled = cell.nColumn;
        } else if ((m_dwStyle & StyleHeaderCheckBox) && GetCell(cell.nRow, 0).IsEnabled()) {
            toggled = 0;
        }
        if (toggled >= 0 && GetColumnKind(toggled) == CellCheckBox) {
            const bool checked = GetCell(cell.nRow, toggled).IsChecked();
            SetCellCheck(cell.nRow, toggled, checked ? 0 : 1);
            // The state is read again because SetCellCheck has already let the parent handle its
            // message, and the parent may have changed the cell. The parent thus hears CHECK_SET,
            // CHECK_CLICK and then CLICK.
            const int values[3] = {cell.nRow, toggled,
                                   static_cast<int>(GetCell(cell.nRow, toggled).m_nState & CellChecked)};
            SendToParent(WM_TELVA_LIST_CHECK_CLICK, values);
        }
    }
    const int values[2] = {cell.nRow, cell.nColumn};
    SendToParent(WM_TELVA_LIST_CLICK, values);
}

// The second press of a double click arrives here instead of in OnLButtonDown, so a double click
// toggles a check box once, not twice.
void CListCtrlEx::OnLButtonDblClk(UINT nFlags, CPoint point) {
    const CellIndex cell = HitTestCell(point);
    if (IsValidCell(cell) && GetCell(cell.nRow, cell.nColumn).IsEnabled()) {
        CRect bounds;
        if (GetItemRect(cell.nRow, &bounds, LVIR_BOUNDS)) {
            InvalidateRect(&bounds, TRUE);
            UpdateWindow();
        }
    }
    const int values[2] = {cell.nRow, cell.nColumn};
    SendToParent(WM_TELVA_LIST_DBLCLK, values);
    CListCtrl::OnLButtonDblClk(nFlags, point);
}

void CListCtrlEx::OnRButtonDown(UINT nFlags, CPoint point) {
    const CellIndex cell = HitTestCell(point);
    const int values[2] = {cell.nRow, cell.nColumn};
    // The parent hears of the click before the list has moved its selection, so it should take the
    // row from the message and not from the selected item.
    SendToParent(WM_TELVA_LIST_RCLICK, values);
    CListCtrl::OnRButtonDown(nFlags, point);
}

} // namespace ListCtrlEx
