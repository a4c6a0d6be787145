// The pages that take the NAS account's password after the first page of a wizard: the
// password page (the account needs its password) and the two-step password page (the user
// chose "Enter Password" on another sign-in page), each in the setup wizard and in the
// edit-connection wizard. A twin pair shares one body; the body talks to its wizard only
// through the page's context (SignInPageContext.h). The pages run no login: the wizard's
// driver takes the typed password to the first page's login and brings the outcome back
// through ISetupSignInPage.
#pragma once

#include "NewImportWizPage.h"
#include "SetupPageService.h"
#include "SignInPageContext.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaPage.h"

#include "AfxGdi.h"

#include <memory>

// The sign-in pages' Tahoma of that many pixels at the program's scale, made once.
void SignInPageFont(CFont& font, int pixels);

// What every sign-in page does with its controls by id.
namespace signinpage {
void SetItemFont(CDialog& page, int id, CFont& font);
void Enable(CDialog& page, int id, BOOL enable);
void Show(CDialog& page, int id, BOOL show);
BOOL IsEnabled(CDialog& page, int id);
// A login result with its second line: the firmware's and the program's upgrade links, and
// with `accountHelp` the account service's help.
CString ResultText(int code, bool accountHelp);
bool IsEnterKey(const MSG* msg);
} // namespace signinpage

// What a password page answers the driver beyond the password and the outcome: nothing.
class CSignInPageCalls : public ISetupSignInPage {
public:
    BOOL IsStepDone() const override { return FALSE; }
    int GetMethod() const override { return 0; }
    CString GetRequestText() const override { return CString(); }
    CString GetCode() const override { return CString(); }
    void ClearRequest() override {}
    void ShowQRCode(const std::string&, const CString&) override {}
    void ShowVerifyCode(const CString&, const CString&) override {}
    void ShowLoadingAnimation() override {}
    void SetMethod(int) override {}
};

// The password box of both kinds of page: a placeholder in grey while untouched (its
// password mask taken off), the typed password in the box's own colour. While the
// placeholder shows the password is empty.
class CPasswordBox {
public:
    void Attach(CDialog* page, UINT placeholderId);
    void ShowPlaceholder();
    void OnFocus();
    void OnBlur();
    CString Read() const;
    BOOL m_bTyped = FALSE;

private:
    CDialog* m_pPage = nullptr;
    UINT m_nPlaceholder = 0;
    WPARAM m_chMask = L'*';
};

// The password page's body (setup dialog 849, edit dialog 519).
class CPasswordPageBody {
public:
    CPasswordPageBody(CDialog& page, ISignInPageContext& context) : m_page(page), m_context(context) {}
    void Init();
    void OnShown();
    void Apply();
    void Back();
    // Enter: the password read, then the driver's Next where the page's Next is enabled.
    void OnEnter();
    void ShowLoginResult(int code);
    void ShowConnecting(BOOL started);
    void ShowStatus(UINT id, BOOL informational);
    void ShowStatusText(const CString& text, BOOL informational);
    int NextPage();
    void OnStatusLink(const CString& id);
    HBRUSH CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush);
    COLORREF StatusColour() const { return m_bStatusInfo ? RGB(0, 36, 255) : RGB(255, 0, 0); }

    CPasswordBox m_box;
    CString m_strPassword;
    CString m_strStatus;
    BOOL m_bStatusInfo = TRUE;
    int m_nLastResult = 0;

private:
    void ShowBusy(BOOL show);
    CDialog& m_page;
    ISignInPageContext& m_context;
    CFont m_fontTitle, m_fontDescription, m_fontText;
};

// The two-step password page's body (setup dialog 853, edit dialog 857).
class CTwoStepPasswordBody {
public:
    CTwoStepPasswordBody(CDialog& page, ISignInPageContext& context) : m_page(page), m_context(context) {}
    void Init(int titlePixels);
    void ResetPage();
    void Apply();
    void Back();
    void OnEnter();
    void ShowLoginResult(int code);
    void ShowConnecting(BOOL started);
    void SetStatus(UINT id, BOOL informational);
    int NextPage();
    // The chooser of another method from the link: the chosen method, Next or Back.
    void OnLinkClicked();
    // The link of the page's error box: the box closed, the update check for 376 and 381.
    void OnMessageBoxLink(HWND box);
    // The methods the chooser offers from the sign-in options and the passwordless flag.
    static int OfferedMethods(int options, BOOL passwordless);
    HBRUSH CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush);
    COLORREF StatusColour() const { return m_bStatusInfo ? RGB(0, 36, 255) : RGB(255, 0, 0); }

    CPasswordBox m_box;
    CString m_strPassword;
    UINT m_nStatus = 0;
    BOOL m_bStatusInfo = TRUE;
    // 0 none; 4, 8 or 128 the verification-code page with that method; 16 the QR-code
    // page; 32 the approval page.
    int m_nChosenMethod = 0;
    BOOL m_bDialogOpen = FALSE;
    BOOL m_bConnecting = FALSE;
    int m_nLastResult = 0;

private:
    void ShowBusy(BOOL show);
    CDialog& m_page;
    ISignInPageContext& m_context;
    CFont m_fontTitle, m_fontText;
};

// ---- the setup wizard's pages (in the main window's page container)

class CInitPasswordConfig : public CTelvaPage, public CSignInPageCalls {
public:
    explicit CInitPasswordConfig(CTelvaPageDlg* container);
    ~CInitPasswordConfig() override;

    void RecordLoginResult(int result) override { m_body.m_nLastResult = result; }
    CString GetPassword() const override { return m_body.m_strPassword; }
    void ShowLoginResult(int result, const CString&, int) override { m_body.ShowLoginResult(result); }
    void OnConnectStarted(BOOL started) override { m_body.ShowConnecting(started); }
    int GetNextPageId() override { return m_body.NextPage(); }
    int GetBackPageId() override { return m_context.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CSetupSignInContext m_context;
    CPasswordPageBody m_body;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnApply();
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg void OnPasswordFocus();
    afx_msg void OnPasswordBlur();
    afx_msg void OnPasswordChange() {}
    afx_msg void OnStatusClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};

class CInit2AuthPWDConfig : public CTelvaPage, public CSignInPageCalls {
public:
    explicit CInit2AuthPWDConfig(CTelvaPageDlg* container);
    ~CInit2AuthPWDConfig() override;

    void RecordLoginResult(int) override {}
    CString GetPassword() const override { return m_body.m_strPassword; }
    BOOL IsStepDone() const override { return m_body.m_nChosenMethod != 0; }
    int GetMethod() const override { return m_body.m_nChosenMethod; }
    void ShowLoginResult(int result, const CString&, int) override { m_body.ShowLoginResult(result); }
    void OnConnectStarted(BOOL started) override { m_body.ShowConnecting(started); }
    int GetNextPageId() override { return m_body.NextPage(); }
    int GetBackPageId() override { return m_context.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CSetupSignInContext m_context;
    CTwoStepPasswordBody m_body;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnApply();
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg void OnPasswordFocus();
    afx_msg void OnPasswordBlur();
    afx_msg void OnPasswordChange() {}
    afx_msg LRESULT OnLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnBoxLink(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};

// ---- the edit-connection wizard's pages (in its host, array mode)

class CCEditConnectionDlg_2 : public CNewImportWizPage, public CSignInPageCalls {
public:
    CCEditConnectionDlg_2();
    ~CCEditConnectionDlg_2() override;

    void RecordLoginResult(int result) override { m_body.m_nLastResult = result; }
    CString GetPassword() const override { return m_body.m_strPassword; }
    void ShowLoginResult(int result, const CString&, int) override { m_body.ShowLoginResult(result); }
    void OnConnectStarted(BOOL started) override { m_body.ShowConnecting(started); }
    int OnWizardNext() override { return m_body.NextPage(); }
    int OnWizardBack() override { return m_context.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CEditSignInContext m_context;
    CPasswordPageBody m_body;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnApply();
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg void OnPasswordFocus();
    afx_msg void OnPasswordBlur();
    afx_msg void OnPasswordChange() {}
    afx_msg void OnStatusClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};

class CEdit2AuthPWDConnDlg : public CNewImportWizPage, public CSignInPageCalls {
public:
    CEdit2AuthPWDConnDlg();
    ~CEdit2AuthPWDConnDlg() override;

    void RecordLoginResult(int) override {}
    CString GetPassword() const override { return m_body.m_strPassword; }
    BOOL IsStepDone() const override { return m_body.m_nChosenMethod != 0; }
    int GetMethod() const override { return m_body.m_nChosenMethod; }
    void ShowLoginResult(int result, const CString&, int) override { m_body.ShowLoginResult(result); }
    void OnConnectStarted(BOOL started) override { m_body.ShowConnecting(started); }
    int OnWizardNext() override { return m_body.NextPage(); }
    int OnWizardBack() override { return m_context.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CEditSignInContext m_context;
    CTwoStepPasswordBody m_body;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnApply();
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg void OnPasswordFocus();
    afx_msg void OnPasswordBlur();
    afx_msg void OnPasswordChange() {}
    afx_msg LRESULT OnLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnBoxLink(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
