// The lists of the folder-conflict dialog: a one-row title list in place of column heads,
// the list of names that differ only in letter case with an edit box per row for the new
// name, and that edit box, which asks the dialog about every change and turns light red
// while the name is not acceptable.
#pragma once

#include "AfxGdi.h"
#include "Controls.h"
#include "ListCtrlEx.h"

class CRenameEditCtrl;

// Non-zero when the typed name is acceptable; called with the record's context, the row and
// the new text on every change of an edit box's text.
using RenameValidateProc = int (*)(void* pContext, int nRow, const wchar_t* pszText);

// The item data of each row of the rename list, which the dialog allocates, fills and frees
// (on LVN_DELETEITEM, destroying the row's edit box with it).
struct RenameRowItem {
    // A name of 255 characters and its terminator.
    static constexpr int kNameChars = 256;
    CRenameEditCtrl* pEdit = nullptr; // made by the list when the row's third cell is first drawn
    void* pContext = nullptr;
    int bFolder = 0;
    int nWhere = 0; // 1 on the NAS, 2 locally, 3 both
    WCHAR szOldName[kNameChars] = {};
    WCHAR szNewName[kNameChars] = {}; // the text the edit box starts with
    RenameValidateProc pfnValidate = nullptr;
};

// A single row of titles in a light grey band, columns parted by thin lines, the last
// column reaching the right edge.
class CTitleListCtl : public CListCtrl {
public:
    CTitleListCtl() = default;
    ~CTitleListCtl() override = default;

protected:
    afx_msg void OnPaint();
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()
};

class CShareFolderListCtl : public ListCtrlEx::CListCtrlEx {
public:
    CShareFolderListCtl() = default;
    ~CShareFolderListCtl() override = default;

    // Hides every row's edit box and repaints the list when there was one; a box comes back
    // when its cell is drawn again.
    void HideEdits();

    COLORREF m_clrText = RGB(8, 0, 0);
    BOOL m_bHideScrollBars = FALSE;
    int m_nHiddenScrollBars = 3; // 0 the horizontal bar, 1 the vertical one, 3 both

    BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual void OnTimer(UINT_PTR nIDEvent);

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    DECLARE_MESSAGE_MAP()

private:
    void PlaceEdit(int nRow, const CRect& cell);
};

class CRenameEditCtrl : public CEdit {
public:
    CRenameEditCtrl();
    ~CRenameEditCtrl() override;

    int m_nRow = -1;
    void* m_pContext = nullptr;
    RenameValidateProc m_pfnValidate = nullptr;
    CBrush m_brInvalid;
    COLORREF m_clrInvalid = RGB(255, 225, 225);
    COLORREF m_clrValid = RGB(255, 255, 255);
    CBrush m_brValid;
    BOOL m_bInvalid = FALSE;

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    afx_msg BOOL OnChange();
    DECLARE_MESSAGE_MAP()
};
