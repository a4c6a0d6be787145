// CInitConfig1: the setup wizard's first page, shown in the main window's page container.
// It takes the NAS address (typed, found on the LAN, or one of the account's devices found
// through the account service), the NAS user, secure login, the connection options and this
// computer's name, and it holds the sign-in of the whole wizard: every login of the later
// pages runs here, one at a time, on a worker thread against the main window's setup
// connection, and comes back to the page as a posted result (0 or a string id). The
// container's Next drives it (DoSetupNext) through ISetupConfigPage.
//
// The setup connection is swapped only through the main window's exchange: the worker and
// the page each delete only a connection they took out themselves.
#pragma once

#include "ConnectionLoginInfo.h"
#include "PageFactoryService.h"
#include "SetupPageService.h"
#include "SetupResource.h"
#include "TelvaPage.h"

#include "AfxGdi.h"

#include <atomic>
#include <mutex>

class COzidSocketMan;
class IConnectionService;
class IMainWindowService;

// Posted by the connect thread with its result in lParam.
#define WM_TELVA_INIT1_LOGIN_DONE (WM_USER + 300)
// Posted to itself once laid out: the edit boxes go back where they keep their places.
#define WM_TELVA_INIT1_PLACE_BOXES (WM_USER + 301)
// Posted by the cloud-name label when clicked.
#define WM_TELVA_INIT1_CLOUD_NAME (WM_USER + 562)
// Posted by the options link when clicked.
#define WM_TELVA_INIT1_OPTIONS (WM_USER + 705)
// A worker the page waits for has ended: its wait dialog ends.
#define WM_TELVA_INIT1_END_WAIT (WM_USER + 2119)

class CInitConfig1 : public CTelvaPage, public ISetupConfigPage {
public:
    explicit CInitConfig1(CWnd* pParent);
    ~CInitConfig1() override;

    // ---- what the address checks find

    enum NetworkKind { kLan = 1, kInternet = 2 };
    // 0 and the network kind for an address the page can sign in to, else the message:
    // 861 with a port, 317 malformed.
    static int CheckAddress(const CString& address, int* kind);
    // Digits, letters and hyphens only.
    static bool IsValidComputerName(const CString& name);

    // ---- the login (ISetupConfigPage and the later pages)

    BOOL StartLogin(int loginType, const CString& credential);
    BOOL ApplyRegionHostSuffix(int loginType, const CString& text) override { return StartLogin(loginType, text); }
    void SetPassword(const CString& password) override;
    CString GetSecurityQuestion() const override;
    void ClearSecurityQuestion() override { m_LoginInfo.strSecurityQuestion.Empty(); }
    void ResetLoginInfo() override;
    void CancelPendingLogin(int loginType, const CString& sessionId) override;
    void WaitForConnectThread() override;
    void RunWorkerWithWait() override;
    CString GetNasDisplayName() const;
    void ShowMessageId(UINT id, BOOL informational);
    void ShowMessage(const CString& text, BOOL informational);
    // The status line's colour: RGB(0,36,255) for information, RGB(255,0,0) for errors.
    COLORREF StatusColour() const { return m_bMessageInfo ? RGB(0, 36, 255) : RGB(255, 0, 0); }
    const CString& StatusText() const { return m_strMessage; }

    int GetAccountDeviceCount() const override { return m_nAccountDevices; }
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
    CString GetLoginAddress() const override { return m_strAddress; }
    CString GetNasName() const override { return GetNasDisplayName(); }
    CString GetLoginUserName() const override { return m_strUserName; }
    BOOL IsFromAccountSearch() const override { return m_bFromAccount; }
    BOOL IsAttemptLimitReached() const override { return m_LoginInfo.unAttemptLimitReached != 0; }
    DWORD SendSecurityCode(LONG* cancel) override;

    // The container's next-page hook: the password page, or for a passwordless account the
    // QR-code or approval page.
    int GetNextPageId() override;
    BOOL OnWizardFinish() override { return TRUE; }
    // Enter: the page's Next while it may be pressed, and never passed on.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // ---- the searches

    void OnBnClickedSearchNas();
    void AddNasViaLan();
    void OnBnClickedSearchNasOzid();
    // The account sign-in through the browser: listens on the first free of the two
    // ports; without one no browser is opened.
    static unsigned __stdcall OzidLoginThreadProc(void* param);
    static constexpr USHORT kOzidPorts[2] = {4343, 14343};

    // ---- the state the tests read and set

    ConnectionLoginInfo m_LoginInfo;
    CString m_strAddress, m_strUserName, m_strPassword, m_strLoginUID, m_strPCName, m_strListAddress;
    CString m_strAccountName, m_strAccessToken, m_strRefreshToken, m_strCloudDeviceName;
    USHORT m_wPort = 0;
    BOOL m_bAutoConnect = TRUE;
    BOOL m_bSecureLogin = FALSE;
    BOOL m_bAddressTyped = FALSE, m_bUserTyped = FALSE;
    BOOL m_bFromAccount = FALSE;
    NasHostInfo m_ChosenHost;
    BOOL m_bUseSpecifyHttpPort = FALSE, m_bUseSpecifyHttpsPort = FALSE;
    USHORT m_wLanHttpPort = 0, m_wInternetHttpPort = 0, m_wLanHttpsPort = 0, m_wInternetHttpsPort = 0;
    int m_nBrowserVersion = 0;
    int m_nAccountDevices = 0;
    // The folder of "Profile.ini" (empty: the public profile's Vorn\Telva folder).
    CString m_strProfileFolder;
    // The connection a step that needs a further step keeps for the next login.
    std::atomic<IConnectionService*> m_pKeptConnection{nullptr};
    HANDLE m_hConnectThread = nullptr;
    HANDLE m_hOzidLoginThread = nullptr;
    std::atomic<COzidSocketMan*> m_pOzidSocket{nullptr};
    CDialog* m_pWaitDlg = nullptr;
    // Raised by the wizard's cancel; the login's requests poll it.
    LONG m_lCancelled = 0;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnAddressFocus();
    afx_msg void OnAddressBlur();
    afx_msg void OnUserFocus();
    afx_msg void OnUserBlur();
    afx_msg void OnEnChangeAddress();
    afx_msg void OnFieldChanged();
    afx_msg void OnSearchClicked();
    afx_msg void OnNextButton();
    afx_msg void OnCancelButton();
    afx_msg void OnSecureClicked();
    afx_msg void OnStatusLinkClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnOptionsLinkClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnLoginDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlaceBoxes(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloudNameClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnConnectionOptionsLink(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEndWaitDialog(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSearchMenuCommand(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    static unsigned __stdcall ConnectThread(void* param);
    static unsigned __stdcall ReleaseLoginConnectionsThreadProc(void* param);
    void Connect();
    void UpdateNextButton();
    BOOL FieldsComplete() const;
    // The container shows this page (whether or not the container itself shows).
    BOOL IsShownInContainer() const;
    void ReadProfile();
    void ShowBusy(BOOL show);
    void RunContainerNext();
    // The container's Next button is there and enabled.
    BOOL ContainerNextEnabled() const;
    // Runs a modal wait dialog until WM_TELVA_INIT1_END_WAIT ends it.
    void RunWaitDialog(UINT messageId);

    IMainWindowService* m_pMainWnd = nullptr;
    std::atomic<int> m_nLastResult{0};
    std::atomic<BOOL> m_bLoginRunning{FALSE};
    CString m_strMessage;
    BOOL m_bMessageInfo = TRUE;
    BOOL m_bInitialised = FALSE;
    // The login the running thread makes, copied from the page before it started.
    ConnectionLoginParams m_Request;
    CFont m_fontTitle, m_fontSubtitle, m_fontText;
};

// The settings pages the program's factory makes: the sync page (type 3), the personal
// (16) and the advanced (17) preference pages; null for another type. The second gives the
// sync page its connection: FALSE when the page is none of these.
CTelvaPage* NewSettingsPage(int pageType, CTelvaPageDlg* container);
BOOL SetSettingsPageConnection(CTelvaPage* page, IConnectionService* connection);

// The program's page factory: the setup wizard's pages by type (this page as type 6, the
// password pages as 7 and 10, the classic two-step page as 12, the folder pairs as 13);
// a type it does not make is asked of the next factory when one is given (the tests').
class CTelvaPageFactory : public ITelvaPageFactory {
public:
    explicit CTelvaPageFactory(ITelvaPageFactory* next = nullptr) : m_pNext(next) {}
    CTelvaPage* NewPage(int pageType, CTelvaPageDlg* container) override;
    void SetPageConnection(CTelvaPage* page, IConnectionService* connection) override;

private:
    ITelvaPageFactory* m_pNext;
};
