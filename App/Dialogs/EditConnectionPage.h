// CCEditConnectionDlg_1: the first page of the edit-connection wizard. It shows the edited
// connection (its address or cloud device name, secure login, the additional connection
// options, the computer name), checks what the user changed, and holds the login of the
// whole wizard: every sign-in of the later pages runs here, one at a time, on a worker
// thread with a temporary connection, and comes back as a posted result (0 or a string id).
// Once signed in (or when nothing needs a login) it applies the changes to the connection
// or switches the connection to the other NAS that answered.
//
// The host's sign-in driver (DoEditConnNext) reads the login through ISetupConfigPage, the
// later pages through IEditLoginPage.
#pragma once

#include "ConnectionLoginInfo.h"
#include "EditLoginPage.h"
#include "NewImportWizPage.h"
#include "SetupPageService.h"

#include "AfxGdi.h"

#include <atomic>

class COzidSocketMan;
class CTelvaConnection;
class IConnectionService;
class IMainWindowService;

class CCEditConnectionDlg_1 : public CNewImportWizPage, public ISetupConfigPage, public IEditLoginPage {
public:
    CCEditConnectionDlg_1(IConnectionService* connection, void* queryContext);
    ~CCEditConnectionDlg_1() override;

    // Where the address came from.
    enum AddressSource { kUnchanged = 0, kTyped = 1, kLanList = 2, kAccountList = 3 };

    // ---- the login (ISetupConfigPage, IEditLoginPage)

    // Stores the login type and its credential, notes a re-check and runs OK: whether a
    // login thread runs now.
    BOOL StartLogin(int loginType, const CString& credential) override;
    BOOL ApplyRegionHostSuffix(int loginType, const CString& text) override {
        return StartLogin(loginType, text);
    }
    void SetPassword(const CString& password) override { m_strPassword = password; }
    CString GetSecurityQuestion() const override { return m_LoginInfo.strSecurityQuestion; }
    void ClearSecurityQuestion() override { m_LoginInfo.strSecurityQuestion.Empty(); }
    void ResetLoginInfo() override;
    void CancelPendingLogin(int loginType, const CString& sessionId) override;
    void WaitForConnectThread() override;
    void WaitForLogin() override { WaitForConnectThread(); }
    void RunWorkerWithWait() override {}
    int GetAccountDeviceCount() const override { return 0; }
    int GetLoginResult() const override { return m_nLastResult.load(); }
    void SetLoginResult(int result) override { m_nLastResult = result; }
    int GetLoginType() const override { return static_cast<int>(m_LoginInfo.unKind); }
    void SetLoginType(int loginType) override { m_LoginInfo.unKind = static_cast<UINT32>(loginType); }
    CString GetLoginText() const override { return m_LoginInfo.strCode; }
    void SetLoginText(const CString& text) override { m_LoginInfo.strCode = text; }
    BOOL IsLoginRunning() const override { return m_bLoginRunning.load(); }
    BOOL IsPasswordless() const override { return m_LoginInfo.bPasswordless; }
    int GetSignInOptions() const override { return static_cast<int>(m_LoginInfo.unFlags); }
    std::string GetQRCodeContent() const override { return m_LoginInfo.QRImage; }
    CString GetCodeToDisplay() const override { return m_LoginInfo.strApprovalCode; }
    CString GetSessionId() const override { return m_LoginInfo.strSessionID; }
    CString GetLoginAddress() const override { return m_strLoginAddress; }
    CString GetNasName() const override { return m_strNewNasName; }
    CString GetLoginUserName() const override { return m_strUserName; }
    BOOL IsFromAccountSearch() const override { return m_nAddressSource == kAccountList; }
    BOOL IsAttemptLimitReached() const override { return m_LoginInfo.unAttemptLimitReached != 0; }
    DWORD SendSecurityCode(LONG* cancel) override;
    CString GetLastAddress() const override {
        return m_strLoginAddress.IsEmpty() ? m_strStartAddress : m_strLoginAddress;
    }
    BOOL IsSwitchAccepted() const override { return m_bSwitchAccepted; }
    CString GetEditedCloudName() const override;
    CString GetEditedPassword() const override;
    BOOL HasConnectedNewConnection() const override;
    // Applies the changes or switches the connection to the other NAS (see the apply file).
    void ApplyChanges() override;
    // The edited connection goes back to its saved login token (after a failed step).
    void UseTokenLogin() override;
    BOOL HasTemporaryConnection() const override { return m_pTempConnection.load() != nullptr; }

    // The next-page hook: the password page, a two-step page or the next page.
    int OnWizardNext() override;
    BOOL OnQueryCancel() override;

    // ---- the state the tests read and set

    CString StatusText() const { return m_strMessage; }
    COLORREF StatusColour() const { return m_bMessageInfo ? RGB(0, 36, 255) : RGB(255, 0, 0); }
    CTelvaConnection* EditedConnection() const { return m_pConnection; }
    CTelvaConnection* TemporaryConnection() const { return m_pTempConnection.load(); }

    ConnectionLoginInfo m_LoginInfo;
    NasHostInfo m_ChosenHost;
    BOOL m_bPickedInDialog = FALSE;
    CString m_strStartAddress, m_strLoginAddress, m_strNewNasName, m_strUserName, m_strPassword;
    CString m_strServerName, m_strMACAddress, m_strCloudAddress;
    CString m_strNasID, m_strNasSUID, m_strNasCUID, m_strNasUserCUID, m_strPCName;
    CString m_strOzidEmail, m_strAccessToken, m_strRefreshToken, m_strAccountCloudName;
    USHORT m_wPort = 0, m_wStartPort = 0;
    BOOL m_bSecureLogin = FALSE, m_bAutoConnect = TRUE;
    BOOL m_bUseSpecifyHttpPort = FALSE, m_bUseSpecifyHttpsPort = FALSE;
    USHORT m_wLanHttpPort = 0, m_wInternetHttpPort = 0, m_wLanHttpsPort = 0, m_wInternetHttpsPort = 0;
    int m_nAddressSource = kUnchanged;
    BOOL m_bAddressTyped = FALSE;
    BOOL m_bSwitchDetected = FALSE, m_bSameCUID = FALSE, m_bSameSUID = FALSE, m_bSwitchAccepted = FALSE;
    BOOL m_bOzidExpiredShown = FALSE;
    // The login was started by a later page or as a re-check; the login thread takes it
    // with its outcome (and clears it).
    std::atomic<BOOL> m_bRecheck{FALSE};
    int m_nBrowserVersion = 0;
    // Raised by Cancel, the close request and the end; the login's requests poll it.
    LONG m_lCancelled = 0;
    HANDLE m_hLoginThread = nullptr;
    HANDLE m_hSwitchThread = nullptr;
    HANDLE m_hOzidLoginThread = nullptr;
    std::atomic<COzidSocketMan*> m_pOzidSocket{nullptr};
    CDialog* m_pWaitDlg = nullptr;
    CWnd* m_pAddNasDlg = nullptr;
    // The connection of the last successful login (it stays with the page until the changes
    // are applied), and the one kept between the steps of a two-step or passwordless
    // sign-in; the page deletes both.
    std::atomic<CTelvaConnection*> m_pTempConnection{nullptr};
    std::atomic<CTelvaConnection*> m_pKeptConnection{nullptr};

    // ---- the searches (the search file)

    void OnBnClickedSearchNas();
    void OnBnClickedAddNas();
    void OnBnClickedSearchNasOzid();
    static unsigned __stdcall OzidLoginThreadProc(void* param);
    static unsigned __stdcall FetchMacAddressThreadProc(void* param);
    static unsigned __stdcall SwitchNASThreadProc(void* param);
    static unsigned __stdcall OzidGetDeviceThreadProc(void* param);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnAddressFocus();
    afx_msg void OnAddressBlur();
    afx_msg void OnAddressChange();
    afx_msg void OnNameChange();
    afx_msg void OnSearchClicked();
    afx_msg void OnStatusLinkClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnOptionsLinkClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnConnectionOptionsLink(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFetchMacAddress(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLoginDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSwitchNasDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEndWaitDialog(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearchMenuCommand(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void LoadConnection();
    void ShowConnectionState();
    void ShowMessage(const CString& text, BOOL informational);
    void ShowMessageId(UINT id, BOOL informational);
    void ShowBusy(BOOL show);
    void SetAddressText(const CString& text);
    void UpdateOkButton();
    BOOL IsShown() const { return (GetStyle() & WS_VISIBLE) != 0; }
    BOOL IsEditedValid() const;
    // The connection's last error is one that a login clears (-37, -36 or -10).
    BOOL HasTwoStepOrCredentialError() const;
    BOOL MustSignInAgain() const;
    void RunLogin();
    // The login; its result, also posted to the page unless `tellPage` is false (the
    // switch's own login, whose outcome the switch reports).
    int LoginInThread(bool tellPage = true);
    // Closes and deletes both temporary connections.
    void ReleaseTemporaryConnections();
    // The switch's work, on the switch thread: 1 switched, 570 the NAS is another
    // connection's, kSwitchNotSignedIn when its own login made no connection (the login's
    // result in *loginResult; nothing was changed), else 0.
    int SwitchNas(int* loginResult);
    static constexpr int kSwitchNotSignedIn = -1;
    // The opener's cancelled flag, which the engine's questions poll.
    LONG* OpenerCancelled() const { return static_cast<LONG*>(m_pQueryContext); }
    void PostHost(UINT command);
    // Runs a modal wait dialog with the text until WM_USER+2119 ends it.
    void RunWaitDialog(UINT messageId);
    // Waits for the thread, showing the wait dialog when it runs longer than `ms`.
    void WaitWithDialog(HANDLE thread, DWORD ms);

    CTelvaConnection* m_pConnection;
    void* m_pQueryContext;
    IMainWindowService* m_pMainWnd = nullptr;
    std::atomic<int> m_nLastResult{0};
    std::atomic<BOOL> m_bLoginRunning{FALSE};
    BOOL m_bNotedRecheck = FALSE;
    CString m_strMessage;
    BOOL m_bMessageInfo = TRUE;
    BOOL m_bInitialised = FALSE;
    BOOL m_bSettingAddress = FALSE;
    BOOL m_bRegistered = FALSE;
    ConnectionLoginParams m_Request;
    CFont m_fontTitle, m_fontText;
};
