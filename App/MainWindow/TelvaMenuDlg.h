// The program's pop-up menus: a small borderless modeless window that lists text items in
// rows, marks the row under the mouse, shows a tooltip per row where it has one, and
// closes as soon as a row is clicked, the mouse is pressed anywhere else in it, or it loses
// activation. The choice is not a WM_COMMAND: once its window is gone, the menu posts
// WM_TELVA_MENU_COMMAND (the command, 0 for none; the caller's value) to its target, so
// the target may open another menu while it handles it.
//
// Callers test g_pTelvaMenuDlg first (one menu at a time), make the menu with new, add
// its items, show it with Popup or PopupForWindow and, when that succeeds, set
// g_pTelvaMenuDlg to it; otherwise (and for a menu without items) they delete it. A shown
// menu deletes itself.
#pragma once

#include "AfxTempl.h"
#include "DialogFontScaler.h"
#include "MFCButton.h"
#include "TelvaResource.h"

#include "Dialog.h"

// To the target, after the menu's window is gone: wParam the command, lParam the caller's
// value.
#define WM_TELVA_MENU_COMMAND (WM_USER + 2138)
// A row's icon button was clicked (lParam: its command).
#define WM_TELVA_MENU_BUTTON_COMMAND (WM_USER + 601)
// The menu lost activation (it closes without a choice).
#define WM_TELVA_MENU_DEACTIVATED (WM_USER + 602)

// The tray's "Check for Updates" command, which carries the update mark when one is there.
#define TELVA_MENU_CHECK_UPDATES 567

// The icon button of a row: image only, without border or focus rectangle, on the menu's
// background, with the hand cursor. A click on it chooses m_nCommand.
class CTelvaMenuBtnCtrl : public CBCGPButton {
    DECLARE_DYNAMIC(CTelvaMenuBtnCtrl)
public:
    CTelvaMenuBtnCtrl() = default;

    int m_nCommand = -1; // -1: none

protected:
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

class CTelvaMenuDlg : public CDialog {
    DECLARE_DYNAMIC(CTelvaMenuDlg)
public:
    // Placement flags of Popup: centre on the anchor's x, right edge on it, bottom edge on
    // the anchor's y.
    enum { kCentre = 4, kRightEdge = 8, kBottomEdge = 0x20 };
    // Item states: both grey the text; kStateInactive also ignores clicks on the row.
    enum { kStateGrey = 1, kStateInactive = 2 };

    struct CommandParam {
        int m_nCommandID = 0;
        CString m_strText;
        CString m_strToolTip; // empty: no tooltip
        RECT m_rcItem{};      // the row's text rectangle, client coordinates
        int m_nState = 0;
        int m_nIconID = 0;                      // the row's icon button; 0: none
        CTelvaMenuBtnCtrl* m_pButton = nullptr; // owned
        HWND m_hToolTip = nullptr;              // owned
    };

    explicit CTelvaMenuDlg(CWnd* pParent = nullptr);
    ~CTelvaMenuDlg() override;

    // FALSE, and nothing added, when an item has that id already. Items are added before
    // the menu is shown.
    BOOL AddCommand(int nCommandID, CString strText, int nState = 0, CString strToolTip = CString());
    // Gives the "Check for Updates" item the update mark; FALSE when the menu has no such
    // item.
    BOOL MarkCommand();
    // Shows the menu at the anchor (screen coordinates; null or -1 in either coordinate:
    // the cursor) with the placement flags; the result goes to pTarget with lParam. TRUE
    // when its window was made.
    BOOL Popup(UINT nFlags, const POINT* pAnchor, CWnd* pTarget, LPARAM lParam);
    // The same with the texts centred, no flags, lParam 0 and a minimum size.
    BOOL PopupForWindow(const POINT* pAnchor, const SIZE* pMinSize, CWnd* pTarget);

    DialogFontScaler m_fontScaler;
    int m_nPopupFlags = 0;
    UINT m_uTextFormat = 0;
    int m_nChosenCommand = 0;
    CBrush m_brHot;
    CBrush m_brBack;
    CPen m_penNull;
    CPen m_penFrame;
    CRect m_rcHot{0, 0, 0, 0};
    CRect m_rcOldHot{0, 0, 0, 0};
    CFont m_font;
    CTelvaMenuBtnCtrl* m_pHotButton = nullptr;
    POINT m_ptAnchor{-1, -1};
    SIZE m_sizeMin{0, 0};
    LPARAM m_lParam = 0;
    HWND m_hWndTarget = nullptr;
    CArray<CommandParam*> m_arrCommands;

protected:
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;
    void OnOK() override {}
    void OnCancel() override { DestroyWindow(); }

    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnPaint();
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg LRESULT OnChoose(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    BOOL Show(UINT nFlags, const POINT* pAnchor, CWnd* pTarget, LPARAM lParam, UINT uTextFormat);
    void ChooseAtCursor();
    BOOL m_bWindowMade = FALSE; // a menu whose window never existed is deleted by its caller
};

// The one open menu, or null.
extern CTelvaMenuDlg* g_pTelvaMenuDlg;

// Shows a new menu as the one open menu (anchor null: at the cursor); an empty menu, or
// one that cannot be made, is deleted (FALSE).
BOOL TelvaOpenMenu(CTelvaMenuDlg* menu, UINT flags, const POINT* anchor, CWnd* target, LPARAM value);
