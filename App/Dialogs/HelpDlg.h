// CHelpDlg: the small popup beside an error status with one text of links. A click on any
// link runs the popup's link action (an update check, a message to the main page, the main
// window or the notify window, or the tutorial page) and hides it; so does the loss of
// activation, without an action. It is made once by its opener and shown again with ShowAt.
#pragma once

#include "PopupDialog.h"
#include "SysLinkCtrl.h"

// The popup's link actions.
#define HELP_LINK_CHECK_UPDATE 1
#define HELP_LINK_EDIT_CONNECTION 2
#define HELP_LINK_PROXY 3
#define HELP_LINK_RECONNECT 4
#define HELP_LINK_SYNC_AGAIN 5
#define HELP_LINK_RECHECK_FOLDERS 7
#define HELP_LINK_EDIT_OR_RECONNECT 8
#define HELP_LINK_FOLDER_STATE 9
#define HELP_LINK_TUTORIAL 10

class CHelpDlg : public CTelvaPopupDlg {
public:
    explicit CHelpDlg(CWnd* pParent = nullptr);
    ~CHelpDlg() override;

    // Makes the popup's window (hidden), with the opener as its parent.
    BOOL Create(CWnd* pParent);
    // A new text starts from the base height again; the same text keeps the grown one.
    void SetLinkText(const CString& text);
    // Shows the popup at (x, y), with the width and the height plus the height its text
    // needed more.
    void ShowAt(int x, int y, int width, int height);
    // Runs the link action for a click on the link of that id (empty: a link without one).
    void RunLinkAction(const CString& linkId);

    int m_nLinkAction = 0;
    int m_nExtraHeight = 0;
    CWnd* m_pNotifyWnd = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { ShowWindow(SW_HIDE); }
    INT_PTR CloseResult() const override { return IDOK; }
    void EndPopup(INT_PTR result) override;
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

public:
    // Fits the popup to its text as its background is drawn: the link control grows to the
    // measured text (the growth kept in m_nExtraHeight) and the popup ends 25 pixels below.
    void FitToText();

private:
    CSysLinkCtrl m_link;
    CFont m_fontText;
};
