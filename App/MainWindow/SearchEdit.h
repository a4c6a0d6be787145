// The search box of the program's list windows: an edit box with a square icon button at
// its right end whose meaning (search or clear) and icons the owner sets. A click on the
// button reaches the owner as WM_USER+606 or WM_USER+607.
#pragma once

#include "Controls.h"
#include "MFCButton.h"

// Posted by the button to the search edit and by the search edit to its parent: wParam 0,
// lParam the button's kind (1 search, 2 clear).
#define WM_TELVA_SEARCH_EDIT_SEARCH (WM_USER + 606)
#define WM_TELVA_SEARCH_EDIT_CLEAR (WM_USER + 607)

class CBtnCtrl : public CBCGPButton {
public:
    enum { KindSearch = 1, KindClear = 2 };
    CBtnCtrl() = default;
    ~CBtnCtrl() override = default;

    int m_nKind = 0;

protected:
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

class CSearchEdit : public CEdit {
public:
    CSearchEdit() = default;
    ~CSearchEdit() override;

    // Makes the button, or gives the one there is the new kind and icons (the button
    // destroys the icons); it is as wide as the edit is high, at the right end.
    void SetButtonImage(int nKind, HICON hIcon, HICON hIconHot, HICON hIconDisabled);

    CBtnCtrl* m_pButton = nullptr; // owned

protected:
    void PreSubclassWindow() override;
    // Keeps the text clear of the button and near the middle of the box.
    void UpdateTextRect();

    afx_msg LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnButton(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// The box's placeholder ("Search") stands in it while it holds no text of the user's, which
// its owner keeps in `userText`.
// The focus comes: the placeholder gives way to an empty box.
void TelvaSearchBoxEnter(CSearchEdit& edit, BOOL& userText);
// The focus goes: an empty box shows the placeholder again.
void TelvaSearchBoxLeave(CSearchEdit& edit, BOOL& userText);
// The search was cleared: the box is emptied, and shows the placeholder unless it has the
// focus.
void TelvaSearchBoxCleared(CSearchEdit& edit, BOOL& userText);
// What the user typed, or empty while the placeholder stands.
CString TelvaSearchBoxText(const CSearchEdit& edit, BOOL userText);
