// What the edit-connection wizard's later sign-in pages ask of its first page, which owns
// the login there as the setup wizard's first page does (ISetupConfigPage): the record the
// pages reset and read, the password they hand it, the connection the wizard edits, and the
// end of the wizard once the new connection is up. The host finds the page as its login
// page (type 1).
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>

class IEditLoginPage {
public:
    virtual ~IEditLoginPage() = default;

    // Forgets the pending step and the last result.
    virtual void ResetLoginInfo() = 0;
    // The password the next attempt of login type 0 signs in with.
    virtual void SetPassword(const CString& password) = 0;
    virtual int GetLoginResult() const = 0;
    virtual void SetLoginResult(int result) = 0;
    // The address the page last connected to, and the NAS user.
    virtual CString GetLastAddress() const = 0;
    virtual CString GetLoginUserName() const = 0;
    // The user accepted a switch to another NAS.
    virtual BOOL IsSwitchAccepted() const = 0;
    // The connection the wizard edits: its cloud device name and its stored password.
    virtual CString GetEditedCloudName() const = 0;
    virtual CString GetEditedPassword() const = 0;
    // The NAS's answer: sign-in options word, passwordless account, limit of tries reached.
    virtual int GetSignInOptions() const = 0;
    virtual BOOL IsPasswordless() const = 0;
    virtual BOOL IsAttemptLimitReached() const = 0;
    // The new connection the page signed in on is up (its engine connection open).
    virtual BOOL HasConnectedNewConnection() const = 0;
    // Applies the edited connection's changes (or switches it to the new NAS) and ends the
    // wizard.
    virtual void ApplyChanges() = 0;
    // Returns once a running attempt has ended.
    virtual void WaitForLogin() = 0;
    // Waits for the running attempt, then withdraws the pending sign-in session (when one
    // is named) on the NAS.
    virtual void CancelPendingLogin(int loginType, const CString& sessionId) = 0;
    // The security question the NAS asked with its answer to a code request, and its end.
    virtual CString GetSecurityQuestion() const = 0;
    virtual void ClearSecurityQuestion() = 0;
    // Has the NAS mail a security code: 0 sent, 762, 837 or 138.
    virtual DWORD SendSecurityCode(LONG* cancel) = 0;

    // ---- what the wizard's sign-in driver asks

    // Starts the login with the type and its credential (a code, a session id, or empty to
    // ask for a new sign-in session): whether a login thread runs now. Its end runs the
    // host's Next again.
    virtual BOOL StartLogin(int loginType, const CString& credential) = 0;
    virtual BOOL IsLoginRunning() const = 0;
    // The login type of the last attempt, and what a new sign-in session brought: its QR
    // code, the code to show and its id.
    virtual int GetLoginType() const = 0;
    virtual std::string GetQRCodeContent() const = 0;
    virtual CString GetCodeToDisplay() const = 0;
    virtual CString GetSessionId() const = 0;
    // A login succeeded and its connection is held (connected or not).
    virtual BOOL HasTemporaryConnection() const = 0;
    // The edited connection signs in with its saved login token again (a step failed).
    virtual void UseTokenLogin() = 0;
};
