#include "SmartDeleteListCtrl.h"

#include "CentreControls.h"
#include "DpiScale.h"
#include "TelvaStringTable.h"

#include "Win32.h"

namespace {

struct ColumnSpec {
    UINT title; // 0: no title
    int width;
};

constexpr ColumnSpec kSmartDeleteColumns[] = {{0, 40},
                                              {IDS_HISTORY_COLUMN_FILE_NAME, 160},
                                              {IDS_HISTORY_COLUMN_PATH, 160},
                                              {IDS_CENTRE_TYPE, 100},
                                              {IDS_CENTRE_MODIFIED_DATE, 120},
                                              {IDS_CENTRE_DELETED_DATE, 120}};
constexpr ColumnSpec kSyncErrorColumns[] = {{0, 40},
                                            {IDS_HISTORY_COLUMN_FILE_NAME, 250},
                                            {IDS_HISTORY_COLUMN_PATH, 250},
                                            {IDS_SYNC_ERROR_ORIGIN, 140},
                                            {IDS_SYNC_ERROR_DESCRIPTION, 350}};

template <size_t N> BOOL InsertColumns(SmartDeleteListCtrl& list, const ColumnSpec (&columns)[N]) {
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT);
    for (int c = 0; c < static_cast<int>(N); ++c) {
        const CString title = columns[c].title ? TelvaLoadString(columns[c].title) : CString();
        list.InsertColumn(c, title, columns[c].width,
                          c == 0 ? ListCtrlEx::CellCheckBox : ListCtrlEx::CellText,
                          c == 0 ? LVCFMT_CENTER : LVCFMT_LEFT, c);
    }
    return TRUE;
}

} // namespace

BEGIN_MESSAGE_MAP(SmartDeleteListCtrl, CCentreListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &SmartDeleteListCtrl::OnColumnClick)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

BOOL SmartDeleteListCtrl::InitSmartDeleteColumns() {
    return InsertColumns(*this, kSmartDeleteColumns);
}

BOOL SmartDeleteListCtrl::InitSyncErrorColumns() {
    return InsertColumns(*this, kSyncErrorColumns);
}

BOOL SmartDeleteListCtrl::ResetItems() {
    const BOOL deleted = CCentreListCtrl::ResetItems();
    m_hasCheck.clear();
    return deleted;
}

void SmartDeleteListCtrl::AddItemCheck(int item, BOOL checked) {
    if (m_hasCheck.count(item))
        return;
    m_hasCheck[item] = true;
    ListCtrlEx::CCellInfo& cell = GetCell(item, 0);
    cell.m_nState = ListCtrlEx::CellEnabled | (checked ? ListCtrlEx::CellChecked : 0u);
}

BOOL SmartDeleteListCtrl::SetItemCheck(int item, BOOL checked) {
    if (!m_hasCheck.count(item))
        return FALSE;
    ListCtrlEx::CCellInfo& cell = GetCell(item, 0);
    if (checked)
        cell.m_nState |= ListCtrlEx::CellChecked;
    else
        cell.m_nState &= ~ListCtrlEx::CellChecked;
    CRect rect;
    if (GetCellRect(item, 0, rect)) {
        InvalidateRect(&rect, TRUE);
        UpdateWindow();
    }
    return TRUE;
}

BOOL SmartDeleteListCtrl::GetItemCheck(int item, BOOL& checked) const {
    if (!m_hasCheck.count(item))
        return FALSE;
    const auto found = m_cells.find({item, 0});
    checked = found != m_cells.end() && found->second.IsChecked();
    return TRUE;
}

void SmartDeleteListCtrl::SetPathLink(int item, CLinkItem* link) {
    if (link)
        link->m_pLinkProperties = &m_linkLook;
    m_links.Set(item, 2, link);
}

// ---- drawing

void SmartDeleteListCtrl::DrawCentreCell(CDC& dc, int row, int column, const CRect& cell) {
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    dc.FillSolidRect(&cell, selected ? centreui::kSelectedRow : ::GetSysColor(COLOR_WINDOW));
    const CString text = GetItemText(row, column);
    if (column == 0) {
        BOOL checked = FALSE;
        const bool hasBox = GetItemCheck(row, checked) != FALSE;
        if (hasBox) {
            const auto found = m_cells.find({row, 0});
            const bool enabled = found == m_cells.end() || found->second.IsEnabled();
            const double scale = TelvaGetDpiScale();
            const int side = TelvaScaled(12);
            const CRect box(cell.CenterPoint().x - side / 2, cell.CenterPoint().y - side / 2,
                            cell.CenterPoint().x - side / 2 + side, cell.CenterPoint().y - side / 2 + side);
            const COLORREF edge = enabled ? RGB(47, 47, 47) : RGB(192, 192, 192);
            CBrush frame(edge);
            dc.FrameRect(&box, &frame);
            if (checked) {
                CPen pen(PS_SOLID, 1, edge);
                CPen* old = dc.SelectObject(&pen);
                TelvaDrawCheckTick(dc, box.left + side / 5, box.top + side / 4, scale, 2);
                dc.SelectObject(old);
            }
        }
    } else {
        CFont* old = dc.SelectObject(GetFont());
        LOGFONTW font{};
        if (CFont* f = GetFont())
            f->GetLogFont(&font);
        centreui::DrawCellText(dc, text, cell, font.lfHeight,
                               GetLinkItem(row, column) ? centreui::kLinkText : centreui::kCellText);
        dc.SelectObject(old);
    }
    ListCtrlEx::DrawCellGrid(dc, cell, cell.left, centreui::kGridLine);
}

// ---- the mouse

void SmartDeleteListCtrl::ShowSortMark(int column) {
    if (!m_bSortMarks || !m_checkHeader.GetSafeHwnd())
        return;
    const int down = m_checkHeader.m_nDownImage + 1, up = m_checkHeader.m_nUpImage + 1;
    for (int c = 1; c < m_checkHeader.GetItemCount(); ++c) {
        HDITEMW item{};
        item.mask = HDI_IMAGE;
        m_checkHeader.GetItem(c, &item);
        const int shown = item.iImage;
        item.iImage = c != column ? 0 : shown == down ? up : down;
        m_checkHeader.SetItem(c, &item);
    }
    m_checkHeader.Invalidate();
}

void SmartDeleteListCtrl::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    *pResult = 0;
    if (notify->iSubItem == 0) {
        if (m_checkHeader.GetSafeHwnd())
            m_checkHeader.OnColumnClick(notify, pResult);
        return;
    }
    ShowSortMark(notify->iSubItem);
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TELVA_CENTRE_SORT, 0, notify->iSubItem);
}

void SmartDeleteListCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    // The list view's own handling first: the click selects.
    CListCtrl::OnLButtonDown(nFlags, point);
    if (nFlags & (MK_SHIFT | MK_CONTROL))
        return;
    const ListCtrlEx::CellIndex cell = HitTestCell(point);
    if (!IsValidCell(cell))
        return;
    if (const CLinkItem* link = GetLinkItem(cell.nRow, cell.nColumn)) {
        if (cell.nColumn != 2)
            return;
        const CString target = LinkTargetPath(link->m_strLinkPath);
        SHELLEXECUTEINFOW open{};
        open.cbSize = sizeof(open);
        open.fMask = SEE_MASK_FLAG_NO_UI;
        open.hwnd = GetSafeHwnd();
        open.lpFile = target;
        open.nShow = SW_SHOWNORMAL;
        ::ShellExecuteExW(&open); // a failure shows nothing
        return;
    }
    BOOL checked = FALSE;
    if (cell.nColumn != 0 || !GetItemCheck(cell.nRow, checked))
        return;
    SetItemCheck(cell.nRow, !checked);
    const int values[3] = {cell.nRow, 0, checked ? 0 : 1};
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_TELVA_CENTRE_ROW_CHECK, reinterpret_cast<WPARAM>(this),
                            reinterpret_cast<LPARAM>(values));
}

void SmartDeleteListCtrl::OnLButtonDblClk(UINT nFlags, CPoint point) {
    // Only the list view's own handling: a double click asks the page for nothing.
    CListCtrl::OnLButtonDblClk(nFlags, point);
}
