// CCEditConnectionDlg: the edit-connection wizard's host (dialog 516), in array mode: its six
// pages (the first page that holds the login, the password page, the QR-code and approval
// pages, the two-step password page and the verification-code page) are made with it, and
// its Next is the sign-in driver of the base (DoEditConnNext). The close button ends it at
// once; the main window's close of its dialogs goes to the first page, which ends the login
// and then the wizard.
#pragma once

#include "DialogFontScaler.h"
#include "NewImportWizDialog.h"

#include "AfxGdi.h"

#include <functional>

class IConnectionService;

class CCEditConnectionDlg : public CNewImportWizDialog {
public:
    CCEditConnectionDlg(IConnectionService* connection, void* queryContext, CWnd* pParent = nullptr);
    ~CCEditConnectionDlg() override;

    // Told the host's window once it is made, and null when it goes (the dialog service's
    // record of the running dialog).
    std::function<void(HWND)> m_onWindow;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnCloseButton();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnCloseRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnIgnored(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    IConnectionService* m_pConnection;
    void* m_pQueryContext;
    DialogFontScaler m_fontScaler;
    CBCGPButton m_btnClose;
    CBrush m_brWhite;
    BOOL m_bRegistered = FALSE;
};
