/*
 * Shows a hand cursor over a list's link cells and routes custom draw to the derived list's cell
 * drawing. OnMouseMove looks up the link under the mouse and records the hover state, which
 * OnSetCursor reads to keep the hand.
 */
#include "CentreListCtrl.h"

#include "Win32.h"

BEGIN_MESSAGE_MAP(CCentreListCtrl, ListCtrlEx::CListCtrlEx)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CCentreListCtrl::OnCustomDraw)
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CCentreListCtrl::ResetItems() {
    const BOOL deleted = DeleteAllItems();
    m_links.Clear();
    // Without this reset OnSetCursor would go on showing the hand over an emptied list until the
    // next mouse move.
    m_bOverLink = FALSE;
    m_strHoverTarget.Empty();
    return deleted;
}

void CCentreListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    ListCtrlEx::CustomDrawCells(
        *this, pNMHDR, pResult, CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYITEMDRAW,
        [this](CDC& dc, int row, int column, const CRect& cell) { DrawCentreCell(dc, row, column, cell); });
}

void CCentreListCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    const ListCtrlEx::CellIndex cell = HitTestCell(point);
    const CLinkItem* link = IsValidCell(cell) ? GetLinkItem(cell.nRow, cell.nColumn) : nullptr;
    m_bOverLink = link != nullptr;
    m_strHoverTarget = link ? link->m_strLinkPath : CString();
    if (link)
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    CListCtrl::OnMouseMove(nFlags, point);
}

BOOL CCentreListCtrl::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_bOverLink) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CListCtrl::OnSetCursor(pWnd, nHitTest, message);
}
