// What the smart-delete, sync-error and special-character lists share: link cells whose
// records the list owns, the hand over them, and the custom draw that hands each cell to the
// list's own drawing.
#pragma once

#include "LinkItem.h"
#include "ListCtrlEx.h"

class CCentreListCtrl : public ListCtrlEx::CListCtrlEx {
public:
    CCentreListCtrl() = default;
    CCentreListCtrl(const CCentreListCtrl&) = delete;
    CCentreListCtrl& operator=(const CCentreListCtrl&) = delete;

    // Every item and link cell goes, and the mouse is over no link.
    BOOL ResetItems();
    CLinkItem* GetLinkItem(int item, int column) const { return m_links.Find(item, column); }
    int GetLinkCount() const { return m_links.Count(); }

protected:
    // The cell's background, content and grid lines.
    virtual void DrawCentreCell(CDC& dc, int row, int column, const CRect& cell) = 0;

    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    DECLARE_MESSAGE_MAP()

    CCellLinks m_links;
    CLinkProperties m_linkLook;

private:
    // Whether the mouse is over a link cell, and that cell's target.
    BOOL m_bOverLink = FALSE;
    CString m_strHoverTarget;
};
