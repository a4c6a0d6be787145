// The tray pop-up's list of recently changed files: one tile per file, never selected. A
// click on a tile opens the file; two small icon buttons at its right end open the file's
// folder with the file selected and, while the file's folder pair works, the share-link
// dialog. The list makes, places, shows and hides the buttons; the pop-up fills the rows
// and owns their records.
#pragma once

#include "Afx.h"
#include "ListCtrl.h"
#include "MFCButton.h"

// From a row button to the list: open the file's location (wParam the row, lParam 2) or
// its share-link dialog (wParam the row, lParam 1).
#define WM_TELVA_CHANGED_FILE_OPEN_LOCATION (WM_USER + 360)
#define WM_TELVA_CHANGED_FILE_SHARE (WM_USER + 361)

#define CHANGED_FILE_ACTION_SHARE 1
#define CHANGED_FILE_ACTION_OPEN_LOCATION 2

class CChangedFileBtnCtrl;

// The item data of each row. The pop-up allocates and fills it and frees it when it empties
// the list, destroying the row's buttons with it; the list makes the buttons.
struct ChangedFileItem {
    CString strPath;                          // the file's full local path
    int nSessionKey = 0;                      // its folder pair's session
    CChangedFileBtnCtrl* pShareBtn = nullptr; // owned
    CChangedFileBtnCtrl* pOpenBtn = nullptr;  // owned
    FILETIME ftTime{};                        // when it changed
};

// A flat icon button of a row; it tells the list when it is released over itself.
class CChangedFileBtnCtrl : public CBCGPButton {
public:
    CChangedFileBtnCtrl() = default;
    ~CChangedFileBtnCtrl() override = default;

    int m_nAction = 0; // CHANGED_FILE_ACTION_*
    int m_nRow = -1;   // the row it was made for; -1 none

protected:
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

class CChangedFileListCtrl : public CBCGPListCtrl {
public:
    CChangedFileListCtrl() = default;
    ~CChangedFileListCtrl() override = default;

    // Hides both buttons of every row (they come back when their rows are drawn again).
    void HideButtons();

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnItemChanging(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnOpenLocation(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShare(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    BOOL Init();
    void PlaceButtons(int row);
    // The row's button of that kind, made when it has none; null when it cannot be made.
    CChangedFileBtnCtrl* RowButton(ChangedFileItem& record, int row, int action, const CRect& place);
    ChangedFileItem* Record(int row) const;
    BOOL m_bInitDone = FALSE;
};
