// The verification-code pages: the one-time code of the authenticator app (method 4), the
// online verification code the NAS has the "Vorn Authenticator" app make (128), a code the
// NAS mailed (8) or the security question's answer (2). The setup wizard and the
// edit-connection wizard each have one; they share the body, which talks to its wizard
// through the page's context. The page signs in nowhere itself: it posts Next, and the
// wizard's driver starts the login page's attempt and brings the outcome back through
// ISetupSignInPage.
#pragma once

#include "NewImportWizPage.h"
#include "SetupPageService.h"
#include "SignInPageContext.h"
#include "TelvaPage.h"

#include "AfxGdi.h"

class CVerifyCodeBody {
public:
    CVerifyCodeBody(CDialog& page, ISignInPageContext& context, const wchar_t* name)
        : m_page(page), m_context(context), m_pszName(name) {}
    void Init(int titlePixels);
    // A fresh start of the page's method: texts, countdown, and for the online code the
    // request for a new sign-in session.
    void ResetForMethod();
    void OnTimer(UINT_PTR id);
    void OnCodeChange();
    // The page's Next (and Enter in the box while Next is enabled).
    void Apply();
    void OnEnter();
    void Back();
    void OnLinkClicked(HWND link);
    void OnMessageBoxLink(HWND box);
    void ShowConnecting(BOOL started);
    void ShowLoginResult(int result, const CString& sessionId);
    int NextPage();
    // The methods the chooser offers from the sign-in options, the passwordless flag and the
    // page's method.
    static int OfferedMethods(int method, int options, BOOL passwordless);
    HBRUSH CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush);
    COLORREF StatusColour() const { return m_bStatusInfo ? RGB(0, 36, 255) : RGB(255, 0, 0); }
    COLORREF CountdownColour() const { return m_nCountdown > 30 ? RGB(0, 50, 125) : RGB(193, 39, 45); }

    int m_nAuthType = 4;
    // A page chosen in the chooser: 16 the QR-code page, 32 the approval page, 64 the
    // two-step password page; 0 none.
    int m_nNextPage = 0;
    CString m_strCode;
    CString m_strSessionID;
    int m_nCountdown = 0;
    int m_nLastResult = 0;
    CString m_strStatus;
    BOOL m_bStatusInfo = TRUE;
    BOOL m_bLoginRunning = FALSE;
    // The chooser or an error box of the page is open.
    BOOL m_bBusy = FALSE;

private:
    void ShowCountdown();
    void SetStatus(const CString& text, BOOL informational);
    void SetStatusId(UINT id, BOOL informational);
    CString BoxText() const;
    void EnableNextForBox();
    CDialog& m_page;
    ISignInPageContext& m_context;
    const wchar_t* m_pszName;
    CFont m_fontTitle, m_fontCountdown, m_fontLoading, m_fontText;
};

// What both pages answer the wizard's driver, from their body.
class CVerifyCodePageCalls : public ISetupSignInPage {
public:
    explicit CVerifyCodePageCalls(CVerifyCodeBody& body) : m_rBody(body) {}
    void RecordLoginResult(int) override {}
    CString GetPassword() const override { return CString(); }
    BOOL IsStepDone() const override { return m_rBody.m_nNextPage != 0; }
    int GetMethod() const override { return m_rBody.m_nAuthType; }
    CString GetRequestText() const override { return m_rBody.m_strSessionID; }
    CString GetCode() const override { return m_rBody.m_strCode; }
    void ClearRequest() override {}
    void ShowLoginResult(int result, const CString& sessionId, int) override {
        m_rBody.ShowLoginResult(result, sessionId);
    }
    void OnConnectStarted(BOOL started) override { m_rBody.ShowConnecting(started); }
    void ShowQRCode(const std::string&, const CString&) override {}
    void ShowVerifyCode(const CString&, const CString&) override {}
    void ShowLoadingAnimation() override {}
    void SetMethod(int method) override { m_rBody.m_nAuthType = method; }

private:
    CVerifyCodeBody& m_rBody;
};

class CInitVerifyCodeConfig : public CTelvaPage, public CVerifyCodePageCalls {
public:
    explicit CInitVerifyCodeConfig(CTelvaPageDlg* container);
    ~CInitVerifyCodeConfig() override;
    int GetNextPageId() override { return m_body.NextPage(); }
    int GetBackPageId() override { return m_context.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CSetupSignInContext m_context;
    CVerifyCodeBody m_body;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnApply();
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg void OnCodeChange();
    afx_msg LRESULT OnLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnBoxLink(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};

class CEditVerifyCodeConnDlg : public CNewImportWizPage, public CVerifyCodePageCalls {
public:
    CEditVerifyCodeConnDlg();
    ~CEditVerifyCodeConnDlg() override;
    int OnWizardNext() override { return m_body.NextPage(); }
    int OnWizardBack() override { return m_context.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CEditSignInContext m_context;
    CVerifyCodeBody m_body;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnApply();
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg void OnCodeChange();
    afx_msg LRESULT OnLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnBoxLink(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
