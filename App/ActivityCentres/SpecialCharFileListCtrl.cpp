#include "SpecialCharFileListCtrl.h"

#include "CentreControls.h"
#include "TelvaUtils.h"

#include "Win32.h"

namespace {

constexpr wchar_t kFilePrefix[] = L"file:\\\\";
constexpr int kFilePrefixLength = 7;

} // namespace

BEGIN_MESSAGE_MAP(SpecialCharFileListCtrl, ListCtrlEx::CListCtrlEx)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &SpecialCharFileListCtrl::OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &SpecialCharFileListCtrl::OnColumnClick)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

SpecialCharFileListCtrl::~SpecialCharFileListCtrl() {
    for (auto& [key, link] : m_links)
        delete link;
}

CString SpecialCharFileListCtrl::LinkKey(int item, int column) {
    CString key;
    key.Format(L"%d x %d", item, column);
    return key;
}

BOOL SpecialCharFileListCtrl::ResetItems() {
    const BOOL deleted = DeleteAllItems();
    for (auto& [key, link] : m_links)
        delete link;
    m_links.clear();
    m_bOverLink = FALSE;
    m_strHoverTarget.Empty();
    return deleted;
}

void SpecialCharFileListCtrl::SetCellLink(int item, int column, const CString& target) {
    const CString key = LinkKey(item, column);
    if (const auto found = m_links.find(key); found != m_links.end()) {
        delete found->second;
        m_links.erase(found);
    }
    auto* link = new CLinkItem;
    link->m_strLinkPath = target;
    link->m_pLinkProperties = &m_linkLook;
    m_links[key] = link;
}

CLinkItem* SpecialCharFileListCtrl::GetLinkItem(int item, int column) const {
    const auto found = m_links.find(LinkKey(item, column));
    return found == m_links.end() ? nullptr : found->second;
}

int SpecialCharFileListCtrl::SortMarkOf(int column) const {
    return column >= 0 && column < kColumns ? m_marks[column] : 0;
}

void SpecialCharFileListCtrl::ShowSortMark(int column) {
    for (int c = 0; c < kColumns; ++c)
        m_marks[c] = c != column ? 0 : m_marks[c] == 1 ? 2 : 1;
    if (!m_header.GetSafeHwnd())
        return;
    for (int c = 0; c < kColumns; ++c)
        m_header.SetColumnImage(c, m_marks[c] ? m_marks[c] : 3);
    // A column without a mark shows no chevron.
    for (int c = 0; c < kColumns; ++c) {
        if (m_marks[c])
            continue;
        HDITEMW item{};
        item.mask = HDI_IMAGE;
        item.iImage = 0;
        m_header.SetItem(c, &item);
    }
    m_header.Invalidate();
}

void SpecialCharFileListCtrl::DrawCell(CDC& dc, int row, int column, const CRect& cell) {
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    dc.FillSolidRect(&cell, selected ? kSelectedRow : ::GetSysColor(COLOR_WINDOW));
    LOGFONTW font{};
    if (CFont* f = GetFont())
        f->GetLogFont(&font);
    // The list's font sets the row height; the text is drawn at about half of it.
    font.lfHeight = (font.lfHeight - 1) / 2;
    CFont half;
    half.CreateFontIndirect(&font);
    CFont* old = dc.SelectObject(&half);
    centreui::DrawCellText(dc, GetItemText(row, column), cell, font.lfHeight,
                           GetLinkItem(row, column) ? kLink : kText);
    dc.SelectObject(old);
    centreui::DrawCellGrid(dc, cell, cell.left, kGrid);
}

void SpecialCharFileListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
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
            DrawCell(*dc, row, cd->iSubItem, cell);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        return;
    }
}

void SpecialCharFileListCtrl::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    *pResult = 0;
    ShowSortMark(notify->iSubItem);
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TELVA_SPECIAL_CHAR_SORT, 0, notify->iSubItem);
}

void SpecialCharFileListCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    const ListCtrlEx::CellIndex cell = HitTestCell(point);
    const CLinkItem* link = IsValidCell(cell) ? GetLinkItem(cell.nRow, cell.nColumn) : nullptr;
    m_bOverLink = link != nullptr;
    m_strHoverTarget = link ? link->m_strLinkPath : CString();
    if (link)
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    CListCtrl::OnMouseMove(nFlags, point);
}

BOOL SpecialCharFileListCtrl::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_bOverLink) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CListCtrl::OnSetCursor(pWnd, nHitTest, message);
}

void SpecialCharFileListCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    CListCtrl::OnLButtonDown(nFlags, point);
    if (nFlags & (MK_SHIFT | MK_CONTROL))
        return;
    const ListCtrlEx::CellIndex cell = HitTestCell(point);
    if (!IsValidCell(cell))
        return;
    const CLinkItem* link = GetLinkItem(cell.nRow, cell.nColumn);
    if (!link)
        return;
    CString target = link->m_strLinkPath;
    if (target.Left(kFilePrefixLength).CompareNoCase(kFilePrefix) == 0)
        target = target.Mid(kFilePrefixLength);
    // The file came from the NAS, where any user may have put it: a program is never
    // started by one click (its folder opens with it selected).
    TelvaUtils::OpenSyncedPath(GetSafeHwnd(), target);
}
