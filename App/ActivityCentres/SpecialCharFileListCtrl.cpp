#include "SpecialCharFileListCtrl.h"

#include "CentreControls.h"
#include "TelvaUtils.h"

#include "Win32.h"

BEGIN_MESSAGE_MAP(SpecialCharFileListCtrl, CCentreListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &SpecialCharFileListCtrl::OnColumnClick)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void SpecialCharFileListCtrl::SetCellLink(int item, int column, const CString& target) {
    auto* link = new CLinkItem;
    link->m_strLinkPath = target;
    link->m_pLinkProperties = &m_linkLook;
    m_links.Set(item, column, link);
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

void SpecialCharFileListCtrl::DrawCentreCell(CDC& dc, int row, int column, const CRect& cell) {
    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    dc.FillSolidRect(&cell, selected ? centreui::kSelectedRow : ::GetSysColor(COLOR_WINDOW));
    LOGFONTW font{};
    if (CFont* f = GetFont())
        f->GetLogFont(&font);
    // The list's font sets the row height; the text is drawn at about half of it.
    font.lfHeight = (font.lfHeight - 1) / 2;
    CFont half;
    half.CreateFontIndirect(&font);
    CFont* old = dc.SelectObject(&half);
    centreui::DrawCellText(dc, GetItemText(row, column), cell, font.lfHeight,
                           GetLinkItem(row, column) ? centreui::kLinkText : centreui::kCellText);
    dc.SelectObject(old);
    ListCtrlEx::DrawCellGrid(dc, cell, cell.left, centreui::kGridLine);
}

void SpecialCharFileListCtrl::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* notify = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    *pResult = 0;
    ShowSortMark(notify->iSubItem);
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_TELVA_SPECIAL_CHAR_SORT, 0, notify->iSubItem);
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
    // The file came from the NAS, where any user may have put it: a program is never
    // started by one click (its folder opens with it selected).
    TelvaUtils::OpenSyncedPath(GetSafeHwnd(), LinkTargetPath(link->m_strLinkPath));
}
