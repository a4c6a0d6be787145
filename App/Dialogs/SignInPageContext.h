// The one difference between the twin sign-in pages of the setup wizard and of the
// edit-connection wizard: where their login lives, whom they post their commands to, and
// which pages follow. Each page body talks only to this context; the setup wizard's
// context reads the first setup page (ISetupConfigPage) through the page container, the
// edit wizard's the host's login page (IEditLoginPage).
#pragma once

#include "CString.h"
#include "WinTypes.h"

class CNewImportWizDialog;
class CTelvaPageDlg;
class CWnd;
class IEditLoginPage;
class ISetupConfigPage;

class ISignInPageContext {
public:
    virtual ~ISignInPageContext() = default;

    // The wizard's login page is there (without it the pages' sign-in actions do nothing).
    virtual BOOL HasLogin() const = 0;
    virtual void ResetLoginInfo() = 0;
    // The NAS line: the address the login connects to, the NAS's second name (empty: none)
    // and whether the address alone loses its cloud suffix.
    virtual CString Address() const = 0;
    virtual CString SecondName() const = 0;
    virtual BOOL AddressLosesSuffix() const = 0;
    virtual CString UserName() const = 0;
    virtual int SignInOptions() const = 0;
    virtual BOOL IsPasswordless() const = 0;
    // What Apply resets before the driver runs: on the setup wizard the first page's
    // password, on the edit wizard the last result (the edited connection's password back).
    virtual void ResetBeforeApply() = 0;
    // The wizard's connection is up (the connected test of the two-step password page;
    // the password page's next-page test).
    virtual BOOL IsConnected() const = 0;
    // The page to go to once connected: the folder-pair page, or (edit wizard) the changes
    // applied and -1.
    virtual int FinishPage() = 0;
    // Posts a command (12323 Back, 12324 Next) to the container or the host; Cancel as
    // each takes it.
    virtual void PostCommand(UINT id) = 0;
    virtual void PostCancel() = 0;
    // Enter: the driver's Next directly, when the container's (host's) Next may be pressed.
    virtual void RunNextFromEnter() = 0;
    // The verification-code page's method.
    virtual void SetVerifyMethod(int method) = 0;
    // ---- the login page's state the timed sign-in pages use
    // Returns once the login page's running attempt has ended.
    virtual void WaitForLogin() = 0;
    // Withdraws the pending sign-in session of that login type on the NAS (after the
    // running attempt).
    virtual void CancelPendingLogin(int loginType, const CString& sessionId) = 0;
    // Forgets the last attempt's result (a poll asks the NAS again).
    virtual void ClearLoginResult() = 0;
    // The security question the NAS asked, and its end.
    virtual CString SecurityQuestion() const = 0;
    virtual void ClearSecurityQuestion() = 0;
    virtual BOOL IsAttemptLimitReached() const = 0;
    // The pages of the next steps and of Back.
    virtual int QrCodePage() const = 0;
    virtual int ApprovePage() const = 0;
    virtual int VerifyPage() const = 0;
    virtual int TwoStepPasswordPage() const = 0;
    virtual int BackPage() const = 0;
    // The two-step method the user signed in with last (4 without a main window).
    virtual int LastTwoStepMethod() const = 0;
    virtual void CheckUpdateNow() = 0;
    // The chooser of another method with the offered mask: its answer, the chosen bit in
    // *method.
    virtual INT_PTR RunMethodChooser(int offered, int* method, CWnd* owner) = 0;
};

// The setup wizard's pages in the main window's page container.
class CSetupSignInContext : public ISignInPageContext {
public:
    explicit CSetupSignInContext(CTelvaPageDlg* container) : m_pContainer(container) {}
    // The password page empties the first page's password on Apply; the two-step password
    // page its two-step password (the same text).
    BOOL HasLogin() const override;
    void ResetLoginInfo() override;
    CString Address() const override;
    CString SecondName() const override;
    BOOL AddressLosesSuffix() const override;
    CString UserName() const override;
    int SignInOptions() const override;
    BOOL IsPasswordless() const override;
    void ResetBeforeApply() override;
    BOOL IsConnected() const override;
    int FinishPage() override { return 512; }
    void PostCommand(UINT id) override;
    void PostCancel() override;
    void RunNextFromEnter() override;
    void SetVerifyMethod(int method) override;
    void WaitForLogin() override;
    void CancelPendingLogin(int loginType, const CString& sessionId) override;
    void ClearLoginResult() override;
    CString SecurityQuestion() const override;
    void ClearSecurityQuestion() override;
    BOOL IsAttemptLimitReached() const override;
    int QrCodePage() const override { return 850; }
    int ApprovePage() const override { return 851; }
    int VerifyPage() const override { return 854; }
    int TwoStepPasswordPage() const override { return 853; }
    int BackPage() const override { return 319; }
    int LastTwoStepMethod() const override;
    void CheckUpdateNow() override;
    INT_PTR RunMethodChooser(int offered, int* method, CWnd* owner) override;

    ISetupConfigPage* Login() const;
    CTelvaPageDlg* m_pContainer;
};

// The edit-connection wizard's pages in its host.
class CEditSignInContext : public ISignInPageContext {
public:
    explicit CEditSignInContext(CWnd* page) : m_pPage(page) {}
    BOOL HasLogin() const override { return Login() != nullptr; }
    void ResetLoginInfo() override;
    CString Address() const override;
    CString SecondName() const override;
    BOOL AddressLosesSuffix() const override { return TRUE; }
    CString UserName() const override;
    int SignInOptions() const override;
    BOOL IsPasswordless() const override;
    void ResetBeforeApply() override;
    BOOL IsConnected() const override;
    int FinishPage() override;
    void PostCommand(UINT id) override;
    void PostCancel() override;
    void RunNextFromEnter() override;
    void SetVerifyMethod(int method) override;
    void WaitForLogin() override;
    void CancelPendingLogin(int loginType, const CString& sessionId) override;
    void ClearLoginResult() override;
    CString SecurityQuestion() const override;
    void ClearSecurityQuestion() override;
    BOOL IsAttemptLimitReached() const override;
    int QrCodePage() const override { return 855; }
    int ApprovePage() const override { return 856; }
    int VerifyPage() const override { return 861; }
    int TwoStepPasswordPage() const override { return 857; }
    int BackPage() const override { return 518; }
    int LastTwoStepMethod() const override;
    void CheckUpdateNow() override;
    INT_PTR RunMethodChooser(int offered, int* method, CWnd* owner) override;

    IEditLoginPage* Login() const;
    CNewImportWizDialog* Host() const;
    CWnd* m_pPage;
};

// The NAS line of the password pages from the address and the NAS's second name: one name
// when they are the same, "address (name)" otherwise, the name (or the address, when asked)
// without its cloud suffix.
CString SignInNasLine(const CString& address, const CString& secondName, BOOL addressLosesSuffix);
// The name without a trailing cloud suffix (the China one, else the global one); the
// suffix alone is left whole.
CString WithoutCloudSuffix(const CString& name);
