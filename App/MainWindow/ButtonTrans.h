// A dialog's check box or radio button drawn by the program: a plain background behind a
// classic glyph and a word-wrapped caption. The button keeps its own checked state, toggles
// it on a click or the space bar, unchecks the rest of its radio group and tells its parent
// after every change the user makes.
#pragma once

#include "Controls.h"

#include <vector>

// Posted to the parent after every change of the checked state by the user: wParam the
// button's control id, lParam 0.
#define WM_TELVA_BUTTON_TRANS_CHANGED (WM_USER + 150)

class CButtonTrans : public CButton {
public:
    CButtonTrans();
    ~CButtonTrans() override = default;

    // Invalidates the part of the parent behind the button, so the parent paints its
    // background there; with the same colour as m_clrBack the button shows no edge.
    void RefreshParent();

    BOOL m_bChecked = FALSE;
    BOOL m_bEnabled = TRUE; // only the drawing: FALSE greys the caption and the glyph
    UINT m_nGlyph = DFCS_BUTTONCHECK;
    std::vector<CButtonTrans*> m_radioGroup; // the other buttons of the group; not owned
    COLORREF m_clrCheckedText;
    COLORREF m_clrUncheckedText;
    COLORREF m_clrBack;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    void PreSubclassWindow() override;

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    DECLARE_MESSAGE_MAP()
};
