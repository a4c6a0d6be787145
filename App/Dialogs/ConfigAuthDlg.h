// CConfigAuthDlg: asks for the management password a NAS wants before some of its clients'
// settings change. The password the connection holds is checked first, without a word to
// the user: accepted, the dialog ends with IDOK before it is ever shown. Otherwise the user
// types one, and OK checks it with the NAS on a worker (the please-wait window after half a
// second); a refusal shows "Invalid password." and the dialog stays. IDOK means a password
// was accepted: m_strVerifiedPassword holds it and m_nResult is 0. Any other end, also the
// main window's close of its dialogs, means none was.
#pragma once

#include "KestButton.h"
#include "KestEditVC.h"
#include "PopupDialog.h"

class CTelvaConnection;

class CConfigAuthDlg : public CTelvaPopupDlg {
public:
    explicit CConfigAuthDlg(CWnd* pParent = nullptr);
    ~CConfigAuthDlg() override;

    // The box's text once OK was pressed (empty while the box was untouched); a preset one
    // is put into the box.
    CString m_strPassword;
    CTelvaConnection* m_pConnection = nullptr;
    // In: the password to try first. Out: the accepted password, empty after a refusal.
    CString m_strVerifiedPassword;
    // -1 until a password was accepted, then 0.
    int m_nResult = -1;
    // Nobody answers (no display): a held password that the NAS refuses ends the dialog
    // with IDCANCEL instead of waiting for a typed one.
    BOOL m_bNoPerson = FALSE;
    // The window was shown on screen at some time.
    BOOL m_bWasShown = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnClose();
    afx_msg void OnPasswordChange();
    afx_msg void OnPasswordSetFocus();
    afx_msg void OnPasswordKillFocus();
    afx_msg LRESULT OnCheckDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseAtExit(WPARAM wParam, LPARAM lParam);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    // The NAS's verdict on the password: 0 accepted, another value refused (-1 when it
    // gave none); FALSE when the worker could not start.
    BOOL Verify(const CString& password, int& verdict);

    CKestButton m_btnOK, m_btnCancel;
    CBCGPButton m_btnClose;
    CKestEditVC m_editPassword;
    BOOL m_bTyped = FALSE;
    CDialog* m_pWaitDlg = nullptr;
    // The check's cancel flag: set when the main window closes its dialogs at exit.
    LONG m_lCancel = 0;
    CFont m_fontText;
};
