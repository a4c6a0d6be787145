// CAuthChangeDlg: the modal chooser "Try another way" that the sign-in pages open from their
// link. It shows one large button per method the page offers, top to bottom in the order of
// their bits, and returns the method picked; for the e-mail method it first has the NAS mail
// a security code, through the login page of the wizard it was opened from. With fewer than
// two methods it decides at once without showing itself.
#pragma once

#include "DescriptionButton.h"
#include "DialogFontScaler.h"

#include "AfxGdi.h"
#include "Dialog.h"

class IEditLoginPage;
class ISetupConfigPage;

// The method bits of the offered mask and of the choice.
#define AUTH_METHOD_TOTP 1
#define AUTH_METHOD_QR_CODE 2
#define AUTH_METHOD_APPROVAL 4
#define AUTH_METHOD_ONLINE_CODE 8
#define AUTH_METHOD_EMAIL 16
#define AUTH_METHOD_PASSWORD 32

// Posted by the code mail's worker when it has ended: its wait dialog ends.
#define WM_TELVA_AUTHCHANGE_MAIL_DONE (WM_USER + 2119)

class CAuthChangeDlg : public CDialog {
public:
    // The offered mask; the second value is not used.
    CAuthChangeDlg(int nOfferedMethods, int nUnused, CWnd* pParent = nullptr);
    ~CAuthChangeDlg() override;

    // The login page whose record the code mail uses: one of the two is set by the opener.
    ISetupConfigPage* m_pSetupLoginPage = nullptr;
    IEditLoginPage* m_pEditLoginPage = nullptr;

    int m_nOfferedMethods;
    // The chosen bit, 0 when the chooser was closed or the mail not sent.
    int m_nSelectedMethod = 0;
    // The mail's outcome: 0 sent, else the id of its message.
    int m_nMailResult = 0;
    int m_nShownMethods = 0;

    // Places the offered buttons in bit order, 8 pixels (scaled) apart, hides the others
    // and makes the dialog end 35 pixels below the last one; the count shown.
    int LayoutMethodButtons();
    // The button of a method bit (0 for none).
    static int ButtonOf(int bit);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg LRESULT OnCloseOpenDialogs(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMailDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void OnSendEmail();
    static unsigned __stdcall SendSecurityCodeThreadProc(void* param);
    void Choose(int bit);

    CDescriptionButton m_buttons[6];
    CFont m_fontTitle;
    CBrush m_brWhite;
    DialogFontScaler m_fontScaler;
    CDialog* m_pWaitDlg = nullptr;
    LONG m_lCancel = 0;
    bool m_bRegistered = false;
    bool m_bEnded = false;
};
