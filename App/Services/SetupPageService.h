// What the page container asks of the setup wizard's pages. The first page holds the login
// the wizard builds (ISetupConfigPage); the later sign-in pages only show its steps and
// hand it what the user typed (ISetupSignInPage); the folder-pair page holds the pairs the
// wizard makes (ISetupFolderPairsPage). Each page implements its interface beside its page
// class; the container finds it on the page of that type and does without it when the page
// has none.
#pragma once

#include "CString.h"

#include <string>

class ISetupConfigPage {
public:
    virtual ~ISetupConfigPage() = default;

    // The count of devices the account signed in on the account service holds.
    virtual int GetAccountDeviceCount() const = 0;
    // Returns once a running connect attempt has ended: after up to 2 s on its own, then
    // with the wait dialog.
    virtual void WaitForConnectThread() = 0;
    // Finishes a pending login, with the wait dialog when that takes more than a second.
    virtual void RunWorkerWithWait() = 0;

    // ---- the login, as the wizard's Next drives it

    // Completes the typed address with the region's host suffix and starts the connect
    // attempt with the login type (0 password, 4 security code, 16 QR code, 32 approval, 128
    // verification code...) and the text sent with it (a code, a session id, or empty to ask
    // the NAS for a new sign-in session); TRUE when the attempt started. The page runs the
    // container's Next again when the attempt has ended.
    virtual BOOL ApplyRegionHostSuffix(int loginType, const CString& text) = 0;
    // The password the next attempt of login type 0 signs in with.
    virtual void SetPassword(const CString& password) = 0;
    // The security question the NAS asked with its answer to a code request (empty: none).
    virtual CString GetSecurityQuestion() const = 0;
    virtual void ClearSecurityQuestion() = 0;
    // Forgets the pending step (login type, text, code to show, QR code, session) and the
    // last result; for a passwordless account also the password.
    virtual void ResetLoginInfo() = 0;
    // Waits for the running attempt, then withdraws the pending sign-in session (when one
    // is named) on the NAS.
    virtual void CancelPendingLogin(int loginType, const CString& sessionId) = 0;
    // The result of the last attempt: 0 none yet (or success), 751 two-step verification
    // needed, 848 a passwordless request still pending, else the string id of the error.
    virtual int GetLoginResult() const = 0;
    virtual void SetLoginResult(int result) = 0;
    // The login type of the last attempt and the text sent with it.
    virtual int GetLoginType() const = 0;
    virtual void SetLoginType(int loginType) = 0;
    virtual CString GetLoginText() const = 0;
    virtual void SetLoginText(const CString& text) = 0;
    // An attempt is running (its end has not been handled yet).
    virtual BOOL IsLoginRunning() const = 0;
    // What the NAS answered: the account signs in without a password, the sign-in options
    // word, the QR-code content and the code to show of a new sign-in session, and the
    // session's id.
    virtual BOOL IsPasswordless() const = 0;
    virtual int GetSignInOptions() const = 0;
    virtual std::string GetQRCodeContent() const = 0;
    virtual CString GetCodeToDisplay() const = 0;
    virtual CString GetSessionId() const = 0;

    // ---- what the later pages show and ask of it

    // The address the login connects to, the NAS's name the page tells beside it (empty:
    // none) and the NAS user.
    virtual CString GetLoginAddress() const = 0;
    virtual CString GetNasName() const = 0;
    virtual CString GetLoginUserName() const = 0;
    // The NAS was chosen among the account's devices.
    virtual BOOL IsFromAccountSearch() const = 0;
    // The NAS reported its limit of tries (or of code mails) as reached.
    virtual BOOL IsAttemptLimitReached() const = 0;
    // Has the NAS mail a security code to the user, on a connection of its own: 0 sent,
    // 762 not sent, 837 the limit reached, 138 no NAS reached.
    virtual DWORD SendSecurityCode(LONG* cancel) = 0;
};

class ISetupSignInPage {
public:
    virtual ~ISetupSignInPage() = default;

    // The password page keeps the result of the first page's last attempt (its next-page
    // answer follows it).
    virtual void RecordLoginResult(int result) = 0;
    // The password typed on the page.
    virtual CString GetPassword() const = 0;
    // The user chose another sign-in method on the page: Next moves on to its page.
    virtual BOOL IsStepDone() const = 0;
    // The page's sign-in method: the verification code's (4, 8 or 128) or the two-step
    // method chosen (2, 4 or 8).
    virtual int GetMethod() const = 0;
    // The id of the sign-in session the page waits on (empty when none), and the code the
    // user typed.
    virtual CString GetRequestText() const = 0;
    virtual CString GetCode() const = 0;
    // Forgets the pending session and the code shown (a new request is made).
    virtual void ClearRequest() = 0;
    // The outcome of an attempt: its result, with the session id (verification-code page)
    // or the sign-in options word (two-step page) where the page shows it.
    virtual void ShowLoginResult(int result, const CString& sessionId, int signInOptions) = 0;
    // Whether the attempt the page asked for started.
    virtual void OnConnectStarted(BOOL started) = 0;
    // A new session to show: its QR code (the QR-code page) or the code to confirm on the
    // other device (the approval page), with its id.
    virtual void ShowQRCode(const std::string& content, const CString& sessionId) = 0;
    virtual void ShowVerifyCode(const CString& code, const CString& sessionId) = 0;
    // Shows the page's loading animation while a new session is asked for.
    virtual void ShowLoadingAnimation() = 0;
    // The verification-code page's method for its next request (4, 8 or 128), set by the
    // page that leads to it.
    virtual void SetMethod(int method) = 0;
};

class ISetupFolderPairsPage {
public:
    virtual ~ISetupFolderPairsPage() = default;

    // Empties the page's list of folder pairs and its items.
    virtual void ClearFolderPairs() = 0;
};
