// The list of NAS users and groups: thin grid lines, a small drawn check box and text in a
// font half the list's height; rows whose column-0 record is disabled can show grey text.
#pragma once

#include "ListCtrlEx.h"

class CUserListCtrl : public ListCtrlEx::CListCtrlEx {
public:
    CUserListCtrl() = default;
    ~CUserListCtrl() override;

    BOOL m_bGreyDisabled = FALSE;
    COLORREF m_clrGreyText = 0;

protected:
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    // The cell's background, its content and its grid lines.
    void PaintUserCell(CDC& dc, int nRow, int nColumn, const CRect& cell);
    void DrawUserCell(CDC& dc, int nRow, int nColumn, const CRect& cell, const CString& text);
    CFont m_textFont; // made from the list's font the first time a text cell is drawn
    LONG m_nTextFontFrom = 0;
};
