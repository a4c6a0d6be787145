// The pages that wait on a sign-in the user confirms on the mobile device: the QR-code page
// (the code the NAS issued, to scan with the "Vorn Authenticator" app) and the approval page
// (the number to match when approving the request there), each in the setup wizard and in
// the edit-connection wizard. The four share one body, told apart by the login type of
// their sessions (16 QR code, 32 approval). The page asks for every step by posting Next:
// the wizard's driver asks the NAS for a new session, checks a pending one, and brings the
// code or the outcome back through ISetupSignInPage.
#pragma once

#include "NewImportWizPage.h"
#include "SetupPageService.h"
#include "SignInPageContext.h"
#include "TelvaPage.h"

#include "AfxGdi.h"

#include <string>

// The QR code's picture as the NAS sent it is drawn only when it is a PNG picture of at most
// 1 MiB.
constexpr size_t kQrImageMaxBytes = size_t(1) << 20;
bool IsAcceptedQrImage(const std::string& bytes);

class CPendingSignInBody {
public:
    CPendingSignInBody(CDialog& page, ISignInPageContext& context, int loginType, const wchar_t* name)
        : m_page(page), m_context(context), m_nLoginType(loginType), m_pszName(name) {}
    bool IsQrCode() const { return m_nLoginType == 16; }
    void Init(int titlePixels);
    // The page shown: its title, and a new request.
    void OnShown();
    void RestartRequest();
    // A new session: the QR code's picture, or the number to match, with its id.
    void ShowQRCode(const std::string& image, const CString& sessionId);
    void ShowApproveCode(const CString& number, const CString& sessionId);
    void ShowLoginResult(int result);
    void OnTimer(UINT_PTR id);
    void OnLinkClicked(HWND link);
    void ClearRequest();
    void ShowLoading();
    int NextPage();
    int BackPage();
    // The QR code onto the page's DC, when one is held.
    void DrawQRCode(CDC* pDC);
    // Where the QR code is drawn: 15 px below the countdown, 250 px square (scaled).
    CRect QrCodeRect() const;
    static int OfferedMethods(int loginType, int options, BOOL passwordless);
    HBRUSH CtlColor(CDC* pDC, CWnd* pWnd, HBRUSH brush);
    COLORREF CountdownColour() const { return m_nCountdown > 30 ? RGB(0, 50, 125) : RGB(193, 39, 45); }

    unsigned m_nCountdown = 180;
    std::string m_qrImage;
    CString m_strNumber;
    CString m_strSessionID;
    // 0 none; 4, 8 or 128 the verification-code page with that method; 16 the QR-code page;
    // 32 the approval page; 64 the two-step password page.
    int m_nChosenMethod = 0;
    // The chooser or an error box of the page is open.
    BOOL m_bDialogOpen = FALSE;

private:
    void ShowCountdown();
    void SetTitle();
    CDialog& m_page;
    ISignInPageContext& m_context;
    int m_nLoginType;
    const wchar_t* m_pszName;
    CFont m_fontTitle, m_fontCountdown, m_fontLoading, m_fontText, m_fontNumber;
};

// What the four pages answer the wizard's driver, from their body.
class CPendingSignInCalls : public ISetupSignInPage {
public:
    explicit CPendingSignInCalls(CPendingSignInBody& body) : m_rBody(body) {}
    void RecordLoginResult(int) override {}
    CString GetPassword() const override { return CString(); }
    BOOL IsStepDone() const override { return m_rBody.m_nChosenMethod != 0; }
    int GetMethod() const override { return m_rBody.m_nChosenMethod; }
    CString GetRequestText() const override { return m_rBody.m_strSessionID; }
    CString GetCode() const override { return CString(); }
    void ClearRequest() override { m_rBody.ClearRequest(); }
    void ShowLoginResult(int result, const CString&, int) override { m_rBody.ShowLoginResult(result); }
    void OnConnectStarted(BOOL) override {}
    void ShowQRCode(const std::string& image, const CString& sessionId) override {
        m_rBody.ShowQRCode(image, sessionId);
    }
    void ShowVerifyCode(const CString& number, const CString& sessionId) override {
        m_rBody.ShowApproveCode(number, sessionId);
    }
    void ShowLoadingAnimation() override { m_rBody.ShowLoading(); }
    void SetMethod(int) override {}

private:
    CPendingSignInBody& m_rBody;
};

// The setup wizard's pages share one window class beside their type.
class CInitPendingSignInPage : public CTelvaPage, public CPendingSignInCalls {
public:
    CInitPendingSignInPage(UINT dialogId, int loginType, const wchar_t* name, CTelvaPageDlg* container);
    ~CInitPendingSignInPage() override;
    int GetNextPageId() override { return m_body.NextPage(); }
    int GetBackPageId() override { return m_body.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CSetupSignInContext m_context;
    CPendingSignInBody m_body;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg LRESULT OnLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};

class CInitQRCodeConfig : public CInitPendingSignInPage {
public:
    explicit CInitQRCodeConfig(CTelvaPageDlg* container);
};

class CInitApproveLoginConfig : public CInitPendingSignInPage {
public:
    explicit CInitApproveLoginConfig(CTelvaPageDlg* container);
};

// The edit wizard's pages.
class CEditPendingSignInPage : public CNewImportWizPage, public CPendingSignInCalls {
public:
    CEditPendingSignInPage(UINT dialogId, int loginType, const wchar_t* name);
    ~CEditPendingSignInPage() override;
    int OnWizardNext() override { return m_body.NextPage(); }
    int OnWizardBack() override { return m_body.BackPage(); }
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CEditSignInContext m_context;
    CPendingSignInBody m_body;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnBackClicked();
    afx_msg void OnCancelClicked();
    afx_msg LRESULT OnLink(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};

class CEditQRCodeConnDlg : public CEditPendingSignInPage {
public:
    CEditQRCodeConnDlg();
};

class CEditApproveLoginConnDlg : public CEditPendingSignInPage {
public:
    CEditApproveLoginConnDlg();
};
