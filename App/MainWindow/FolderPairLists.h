// The folder-pair tables of the paired-folder manager and of the setup wizard's folder-pair
// page, and the one-row title list above each. The tables draw flat cells with grid
// lines, show an icon in their action columns, turn the cursor into a hand over an enabled
// action cell and tell their owner when the mouse enters or leaves one, so that the owner
// can show the cell's highlighted icon; tooltips show the full status and mode texts.
// Every row's item data is the owner's FolderPairItem.
#pragma once

#include "ListCtrlEx.h"

struct FolderPairItem;

// Sent to the owner window, wParam the row and lParam the column, when the mouse enters an
// action cell (the list's hover flag is then 1) and when it leaves it (the flag is 0).
#define WM_TELVA_FOLDER_PAIR_HOVER (WM_USER + 2300)

// The titles above a table: white, grey text, icons in columns 0 and 2, the last column
// stretched to the right edge.
class CFolderPairTitleListCtl : public CListCtrl {
public:
    CFolderPairTitleListCtl() = default;
    ~CFolderPairTitleListCtl() override = default;

    int m_nImageColumn0 = -1;
    int m_nImageColumn2 = -1;

protected:
    afx_msg void OnPaint();
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()
};

// What both tables share; each table fixes its own look.
class CFolderPairTableCtl : public ListCtrlEx::CListCtrlEx {
public:
    ~CFolderPairTableCtl() override = default;

    // The action-column sets: the wizard's (4, and 5 for rows in use) and the manager's (3 to 6).
    enum { ActionsWizard = 2, ActionsManager = 3 };

    CWnd* m_pOwnerWnd = nullptr; // receives the hover messages; not owned
    BOOL m_bHover = FALSE;
    int m_nHoverRow = -1;
    int m_nHoverColumn = -1;
    int m_nActionColumnSet = 0;
    COLORREF m_clrSelectedBack = RGB(239, 246, 254);
    COLORREF m_clrText = 0;
    HCURSOR m_hPrevCursor = nullptr;
    BOOL m_bHideHScroll = FALSE;

    // Whether (row, column) is an action cell of the list's set for the row's record.
    bool IsActionCell(int nRow, int nColumn) const;

protected:
    explicit CFolderPairTableCtl(bool manager) : m_bManager(manager) {}

    FolderPairItem* RecordOf(int nRow) const;

    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    DECLARE_MESSAGE_MAP()

private:
    void MakeTooltips(int nRow, FolderPairItem& record);
    void DrawTableCell(CDC& dc, int nRow, int nColumn, const CRect& cell, const CString& text);
    bool HasRightLine(int nColumn) const;
    void SendHover();

    const bool m_bManager;
};

// The paired-folder manager's table: actions in columns 3 to 6, tooltips over the status
// icon of column 0 and over column 2.
class CManageFolderPairListCtl : public CFolderPairTableCtl {
public:
    CManageFolderPairListCtl() : CFolderPairTableCtl(true) {}
    ~CManageFolderPairListCtl() override = default;
};

// The setup wizard's table: actions in columns 4 and 5, a tooltip over column 2.
class CInitManageFolderPairListCtl : public CFolderPairTableCtl {
public:
    CInitManageFolderPairListCtl() : CFolderPairTableCtl(false) {}
    ~CInitManageFolderPairListCtl() override = default;
};
