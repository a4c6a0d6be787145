#include "SmartDeleteListCtrl.h"

#include "CentreControls.h"
#include "DpiScale.h"
#include "TelvaStringTable.h"

#include "Win32.h"

namespace {

constexpr wchar_t kFilePrefix[] = L"file:\\\\";
constexpr int kFilePrefixLength = 7;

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

BEGIN_MESSAGE_MAP(SmartDeleteListCtrl, ListCtrlEx::CListCtrlEx)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &SmartDeleteListCtrl::OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &SmartDeleteListCtrl::OnColumnClick)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

SmartDeleteListCtrl::~SmartDeleteListCtrl() {
    for (auto& [key, link] : m_links)
        delete link;
}

BOOL SmartDeleteListCtrl::InitSmartDeleteColumns() {
    return InsertColumns(*this, kSmartDeleteColumns);
}

BOOL SmartDeleteListCtrl::InitSyncErrorColumns() {
    return InsertColumns(*this, kSyncErrorColumns);
}

CString SmartDeleteListCtrl::LinkKey(int item, int column) {
    CString key;
    key.Format(L"%d x %d", item, column);
    return key;
}

BOOL SmartDeleteListCtrl::ResetItems() {
    const BOOL deleted = DeleteAllItems();
    for (auto& [key, link] : m_links)
        delete link;
    m_links.clear();
    m_hasCheck.clear();
    m_bOverLink = FALSE;
    m_strHoverTarget.Empty();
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
    const CString key = LinkKey(item, 2);
    if (const auto found = m_links.find(key); found != m_links.end()) {
        delete found->second;
        m_links.erase(found);
    }
    if (!link)
        return;
    link->m_pLinkProperties = &m_linkLook;
    m_links[key] = link;
}

CLinkItem* SmartDeleteListCtrl::GetLinkItem(int item, int column) const {
    const auto found = m_links.find(LinkKey(item, column));
    return found == m_links.end() ? nullptr : found->second;
}

// ---- drawing

void SmartDeleteListCtrl::DrawCentreCell(CDC& dc, int row, int column, const CRect& cell) {
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    dc.FillSolidRect(&cell, selected ? kSelectedRow : ::GetSysColor(COLOR_WINDOW));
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
        centreui::DrawCellText(dc, text, cell, font.lfHeight, GetLinkItem(row, column) ? kLink : kText);
        dc.SelectObject(old);
    }
    centreui::DrawCellGrid(dc, cell, cell.left, kGrid);
}

void SmartDeleteListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
        *pResult = CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const int row = static_cast<int>(cd->nmcd.dwItemSpec);
        CRect cell;
        if (!GetCellRect(row, cd->iSubItem, cell))
            return;
        if (CDC* dc = CDC::FromHandle(cd->nmcd.hdc))
            DrawCentreCell(*dc, row, cd->iSubItem, cell);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        return;
    }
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

void SmartDeleteListCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    const ListCtrlEx::CellIndex cell = HitTestCell(point);
    const CLinkItem* link = IsValidCell(cell) ? GetLinkItem(cell.nRow, cell.nColumn) : nullptr;
    m_bOverLink = link != nullptr;
    m_strHoverTarget = link ? link->m_strLinkPath : CString();
    if (link)
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    CListCtrl::OnMouseMove(nFlags, point);
}

BOOL SmartDeleteListCtrl::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_bOverLink) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CListCtrl::OnSetCursor(pWnd, nHitTest, message);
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
        CString target = link->m_strLinkPath;
        if (target.Left(kFilePrefixLength).CompareNoCase(kFilePrefix) == 0)
            target = target.Mid(kFilePrefixLength);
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
