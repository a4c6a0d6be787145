#include "EditConnectionPage.h"

#include "ConnectOptionDlg.h"
#include "DpiScale.h"
#include "EditConnectionResource.h"
#include "InitConfig1.h"
#include "LoginPageControls.h"
#include "MainWindowService.h"
#include "NewImportWizDialog.h"
#include "OzidSocketMan.h"
#include "OzidTokenInfo.h"
#include "SignInResource.h"
#include "TelvaConnection.h"
#include "TelvaDebugLog.h"
#include "TelvaMenuDlg.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "WinApp.h"

#include <memory>

namespace {

constexpr int kPasswordPage = IDD_EDIT_PASSWORD;
constexpr int kQRCodePage = IDD_EDIT_QR_CODE;
constexpr int kApprovePage = IDD_EDIT_APPROVE_LOGIN;
constexpr int kVerifyPage = IDD_EDIT_VERIFY_CODE;
constexpr int kResultNotConnected = 138;
constexpr int kResultBadCredentials = 314;
constexpr int kResultPasswordless = 834;
constexpr int kResultTwoStep = 751;
constexpr int kResultSignInOzid = 777;
constexpr int kResultOtherNas = 681;
constexpr COLORREF kTyped = RGB(54, 62, 136);
constexpr COLORREF kPlaceholder = RGB(192, 192, 192);
constexpr COLORREF kLabel = RGB(47, 47, 47);
constexpr DWORD kLoginWaitMs = 2000;
constexpr DWORD kDestroyWaitMs = 5000;

void Delete(CTelvaConnection* connection) {
    if (!connection)
        return;
    connection->Close(FALSE);
    delete connection;
}

} // namespace

BEGIN_MESSAGE_MAP(CCEditConnectionDlg_1, CNewImportWizPage)
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_EN_SETFOCUS(IDC_EDIT1_ADDRESS, &CCEditConnectionDlg_1::OnAddressFocus)
ON_EN_KILLFOCUS(IDC_EDIT1_ADDRESS, &CCEditConnectionDlg_1::OnAddressBlur)
ON_EN_CHANGE(IDC_EDIT1_ADDRESS, &CCEditConnectionDlg_1::OnAddressChange)
ON_EN_CHANGE(IDC_EDIT1_PC_NAME, &CCEditConnectionDlg_1::OnNameChange)
ON_BN_CLICKED(IDC_EDIT1_SEARCH, &CCEditConnectionDlg_1::OnSearchClicked)
ON_BN_CLICKED(IDC_EDIT1_SEARCH_ARROW, &CCEditConnectionDlg_1::OnSearchClicked)
ON_NOTIFY(NM_CLICK, IDC_EDIT1_STATUS, &CCEditConnectionDlg_1::OnStatusLinkClick)
ON_NOTIFY(NM_CLICK, IDC_EDIT1_OPTIONS, &CCEditConnectionDlg_1::OnOptionsLinkClick)
ON_MESSAGE(WM_USER + 705, &CCEditConnectionDlg_1::OnConnectionOptionsLink)
ON_MESSAGE(WM_TELVA_EDIT1_FETCH_MAC, &CCEditConnectionDlg_1::OnFetchMacAddress)
ON_MESSAGE(WM_TELVA_EDIT1_LOGIN_DONE, &CCEditConnectionDlg_1::OnLoginDone)
ON_MESSAGE(WM_TELVA_EDIT1_SWITCH_DONE, &CCEditConnectionDlg_1::OnSwitchNasDone)
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CCEditConnectionDlg_1::OnCloseRequest)
ON_MESSAGE(WM_USER + 2119, &CCEditConnectionDlg_1::OnEndWaitDialog)
ON_MESSAGE(WM_TELVA_MENU_COMMAND, &CCEditConnectionDlg_1::OnSearchMenuCommand)
END_MESSAGE_MAP()

CCEditConnectionDlg_1::CCEditConnectionDlg_1(IConnectionService* connection, void* queryContext)
    : CNewImportWizPage(IDD_EDIT_CONNECTION_1), m_pConnection(dynamic_cast<CTelvaConnection*>(connection)),
      m_pQueryContext(queryContext) {}

CCEditConnectionDlg_1::~CCEditConnectionDlg_1() {
    for (HANDLE* thread : {&m_hLoginThread, &m_hSwitchThread, &m_hOzidLoginThread})
        if (*thread) {
            __atomic_store_n(&m_lCancelled, 1, __ATOMIC_RELEASE);
            if (thread == &m_hOzidLoginThread)
                if (COzidSocketMan* socket = m_pOzidSocket.load())
                    socket->CloseListenSocket();
            ::WaitForSingleObject(*thread, INFINITE);
            ::CloseHandle(*thread);
            *thread = nullptr;
        }
    ReleaseTemporaryConnections();
    m_fontTitle.DeleteObject();
    m_fontText.DeleteObject();
}

// ---- set-up

BOOL CCEditConnectionDlg_1::IsEditedValid() const {
    return m_pMainWnd && m_pConnection && m_pMainWnd->IsConnectionValid(m_pConnection);
}

BOOL CCEditConnectionDlg_1::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    m_pMainWnd = TelvaGetMainWindow();
    if (m_pMainWnd) {
        m_pMainWnd->RegisterOpenDialog(m_hWnd);
        m_bRegistered = TRUE;
    }
    ShowBusy(FALSE);
    if (CWnd* status = GetDlgItem(IDC_EDIT1_STATUS))
        status->ShowWindow(SW_HIDE);
    if (auto* user = static_cast<CEdit*>(GetDlgItem(IDC_EDIT1_USER)))
        user->LimitText(36);
    if (IsEditedValid())
        LoadConnection();
    CheckDlgButton(IDC_EDIT1_SECURE, m_bSecureLogin ? BST_CHECKED : BST_UNCHECKED);
    m_fontTitle.CreateFont(TelvaScaled(18), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           L"Tahoma");
    m_fontText.CreateFont(TelvaScaled(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    if (CWnd* title = GetDlgItem(IDC_EDIT1_TITLE))
        title->SetFont(&m_fontTitle, TRUE);
    for (int id : {IDC_EDIT1_ADDRESS, IDC_EDIT1_USER, IDC_EDIT1_SECURE, IDC_EDIT1_OPTIONS, IDC_EDIT1_PC_LABEL,
                   IDC_EDIT1_PC_NAME, IDC_EDIT1_STATUS, IDC_EDIT1_SEARCH})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    // An old browser engine cannot show the account's sign-in: the search is the LAN's.
    m_nBrowserVersion = m_pMainWnd ? m_pMainWnd->GetBrowserVersion() : 0;
    if (m_nBrowserVersion <= 9)
        if (CWnd* arrow = GetDlgItem(IDC_EDIT1_SEARCH_ARROW))
            arrow->ShowWindow(SW_HIDE);
    m_bInitialised = TRUE;
    UpdateOkButton();
    PostMessage(WM_TELVA_EDIT1_FETCH_MAC);
    return TRUE;
}

void CCEditConnectionDlg_1::LoadConnection() {
    CTelvaConnection& c = *m_pConnection;
    CString address = c.GetDisplayAddress(TRUE);
    if (address.IsEmpty())
        address = c.GetDefaultAddress();
    m_bSecureLogin = c.m_bSecureConnect;
    m_wPort = m_wStartPort = c.m_wPort;
    const CString cloud = c.m_strDeviceCloudName.IsEmpty() ? c.m_strCloudDNSAddress : c.m_strDeviceCloudName;
    // The local end of a relay tunnel is shown as the device's cloud name, with the port of
    // its Internet addresses.
    if (address == L"127.0.0.1" && !cloud.IsEmpty()) {
        address = cloud;
        m_wPort = m_wStartPort = c.GetPortForType(2, m_bSecureLogin);
    }
    m_strStartAddress = address;
    CString shown = address;
    if (!c.GetOzidEmail().IsEmpty() && TelvaUtils::IsCloudDeviceName(address)) {
        shown = address.Left(address.Find(L'.'));
        m_strAccountCloudName = cloud.IsEmpty() ? address : cloud;
    }
    m_strUserName = c.GetUserName();
    m_strPassword = c.GetPassword();
    m_bAutoConnect = c.m_bAutoConnect;
    m_strMACAddress = c.GetNASMACAddress();
    m_strServerName = c.GetServerName();
    m_strNasID = c.m_strNASUID;
    m_strNasSUID = c.GetNASUID();
    m_strNasCUID = c.GetNASCUID();
    m_strNasUserCUID = c.GetNASUserCUID();
    m_strPCName = c.GetPCName();
    m_bUseSpecifyHttpPort = c.m_bUseSpecifyHttpPort;
    m_bUseSpecifyHttpsPort = c.m_bUseSpecifyHttpsPort;
    m_wLanHttpPort = c.m_usSpecifyLANHttpPort;
    m_wInternetHttpPort = c.m_usSpecifyInternetHttpPort;
    m_wLanHttpsPort = c.m_usSpecifyLANHttpsPort;
    m_wInternetHttpsPort = c.m_usSpecifyInternetHttpsPort;
    if (HANDLE engine = c.GetNasEngineConnection()) {
        auto info = std::make_unique<NorbConnectionInformation>();
        if (NorbGetConnectionInformation(engine, NORB_CI_SERVER_NAME, c.GetSlaveID(), OpenerCancelled(),
                                         info.get()) == 0 &&
            info->szServerName[0] && c.GetServerName().CompareNoCase(info->szServerName) != 0)
            m_strServerName = info->szServerName;
    }
    {
        c.Lock();
        for (const PingAddressEntry& entry : c.m_Addresses)
            if (TelvaUtils::IsCloudDeviceName(entry.strAddress)) {
                m_strCloudAddress = entry.strAddress;
                break;
            }
        c.Unlock();
    }
    SetAddressText(shown);
    if (m_strUserName.GetLength() >= 1 && m_strUserName.GetLength() <= 36)
        SetDlgItemText(IDC_EDIT1_USER, m_strUserName);
    ShowConnectionState();
    SetDlgItemText(IDC_EDIT1_PC_NAME, m_strPCName);
}

void CCEditConnectionDlg_1::SetAddressText(const CString& text) {
    m_bSettingAddress = TRUE;
    SetDlgItemText(IDC_EDIT1_ADDRESS, text.IsEmpty() ? TelvaLoadString(IDS_INIT1_ADDRESS_PLACEHOLDER) : text);
    m_bSettingAddress = FALSE;
    m_bAddressTyped = !text.IsEmpty();
}

void CCEditConnectionDlg_1::ShowBusy(BOOL show) {
    if (CWnd* busy = GetDlgItem(IDC_EDIT1_BUSY))
        busy->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// ---- the connection's state

BOOL CCEditConnectionDlg_1::HasTwoStepOrCredentialError() const {
    const int error = m_pConnection ? m_pConnection->GetLastConnectError() : 0;
    return error == -37 || error == -36 || error == -10;
}

BOOL CCEditConnectionDlg_1::MustSignInAgain() const {
    return m_pConnection && !m_pConnection->GetNasEngineConnection() && m_pConnection->MustSignInAgain();
}

void CCEditConnectionDlg_1::ShowConnectionState() {
    ShowMessage(CString(), TRUE);
    if (!m_pConnection)
        return;
    CTelvaConnection& c = *m_pConnection;
    const int error = c.GetLastConnectError();
    switch (error) {
    case -37:
        ShowMessageId(IDS_CONN_SETUP_TWO_STEP, FALSE);
        break;
    case -36:
        ShowMessageId(IDS_EDIT1_TWO_STEP_NEEDED, FALSE);
        break;
    case -20:
        ShowMessage(TelvaLoadString(IDS_CONN_FW_INCOMPATIBLE) + L"\n" +
                        TelvaLoadString(IDS_SIGNIN_FW_UPGRADE_LINK),
                    FALSE);
        break;
    case -19:
        ShowMessage(TelvaLoadString(381) + L"\n" + TelvaLoadString(IDS_CONN_FW_UPGRADE_LINK), FALSE);
        break;
    case -10:
        ShowMessageId(IDS_CONN_BAD_CREDENTIALS, FALSE);
        break;
    case -7:
        ShowMessageId(IDS_CONN_FORCE_SSL, FALSE);
        break;
    default:
        if (!c.GetNasEngineConnection() && !c.GetOzidEmail().IsEmpty() && c.IsAccountRenewalPending()) {
            ShowMessageId(IDS_EDIT1_OZID_EXPIRED, FALSE);
            m_bOzidExpiredShown = TRUE;
        }
        break;
    }
    UINT text = IDS_EDIT1_OK;
    if (HasTwoStepOrCredentialError())
        text = IDS_EDIT1_NEXT;
    else if (MustSignInAgain())
        text = IDS_EDIT1_RECONNECT;
    SetDlgItemText(IDOK, TelvaLoadString(text));
}

void CCEditConnectionDlg_1::ShowMessageId(UINT id, BOOL informational) {
    ShowMessage(id ? TelvaLoadString(id) : CString(), informational);
}

void CCEditConnectionDlg_1::ShowMessage(const CString& text, BOOL informational) {
    CString shown = text;
    if (!m_bLoginRunning.load() && !shown.IsEmpty() && HasTwoStepOrCredentialError())
        shown += L"\n\n" + TelvaLoadString(IDS_EDIT1_CONTINUE_EDITING);
    m_strMessage = shown;
    m_bMessageInfo = informational;
    CWnd* link = GetDlgItem(IDC_EDIT1_STATUS);
    if (!link)
        return;
    link->SetWindowText(shown);
    link->ShowWindow(shown.IsEmpty() ? SW_HIDE : SW_SHOW);
    // At least as wide as to the address box's right edge.
    TelvaLoginPage::FitStatusLine(*this, *link, shown, IDC_EDIT1_BUSY, IDC_EDIT1_ADDRESS);
}

HBRUSH CCEditConnectionDlg_1::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CNewImportWizPage::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_EDIT1_ADDRESS:
        pDC->SetTextColor(m_bAddressTyped ? COLORREF(kTyped) : COLORREF(kPlaceholder));
        break;
    case IDC_EDIT1_PC_NAME:
        pDC->SetTextColor(kTyped);
        break;
    case IDC_EDIT1_STATUS:
        pDC->SetTextColor(StatusColour());
        break;
    case IDC_EDIT1_TITLE:
    case IDC_EDIT1_PC_LABEL:
    case IDC_EDIT1_OPTIONS:
        pDC->SetTextColor(kLabel);
        break;
    default:
        break;
    }
    return brush;
}

BOOL CCEditConnectionDlg_1::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    if (CWnd* line = GetDlgItem(IDC_EDIT1_LINE)) {
        CRect rc;
        line->GetWindowRect(&rc);
        ScreenToClient(&rc);
        pDC->FillSolidRect(rc.left, rc.bottom - 1, rc.Width(), 1, RGB(221, 221, 221));
    }
    return TRUE;
}

// ---- the boxes

void CCEditConnectionDlg_1::OnAddressFocus() {
    if (!m_bAddressTyped) {
        m_bSettingAddress = TRUE;
        SetDlgItemText(IDC_EDIT1_ADDRESS, L"");
        m_bSettingAddress = FALSE;
        m_bAddressTyped = TRUE;
    }
}

void CCEditConnectionDlg_1::OnAddressBlur() {
    CString text;
    GetDlgItemText(IDC_EDIT1_ADDRESS, text);
    if (text.IsEmpty()) {
        SetAddressText(CString());
        m_bAddressTyped = FALSE;
        UpdateOkButton();
    }
}

void CCEditConnectionDlg_1::OnAddressChange() {
    if (!m_bInitialised || m_bSettingAddress)
        return;
    // The user's own change: the address is typed, and the account's choice is forgotten.
    m_nAddressSource = kTyped;
    m_strAccountCloudName.Empty();
    if (!m_bMessageInfo)
        ShowConnectionState();
    UpdateOkButton();
}

void CCEditConnectionDlg_1::OnNameChange() {
    if (m_bInitialised)
        UpdateOkButton();
}

void CCEditConnectionDlg_1::UpdateOkButton() {
    CString address, name;
    GetDlgItemText(IDC_EDIT1_ADDRESS, address);
    GetDlgItemText(IDC_EDIT1_PC_NAME, name);
    const BOOL complete = m_bAddressTyped && !address.IsEmpty() && !name.IsEmpty();
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(complete && !m_bLoginRunning.load());
}

// ---- OK and the login

BOOL CCEditConnectionDlg_1::StartLogin(int loginType, const CString& credential) {
    m_LoginInfo.unKind = static_cast<UINT32>(loginType);
    m_LoginInfo.strCode = credential;
    m_bRecheck = TRUE;
    OnOK();
    return m_bLoginRunning.load();
}

void CCEditConnectionDlg_1::OnOK() {
    if (m_bLoginRunning.load())
        return;
    if (!IsShown()) {
        // A later page asked for this login: its inputs were checked when it began.
        m_bNotedRecheck = m_bRecheck;
        m_bRecheck = FALSE;
        RunLogin();
        return;
    }
    m_bNotedRecheck = m_bRecheck || HasTwoStepOrCredentialError();
    m_bRecheck = FALSE;
    if (!IsEditedValid()) {
        CDialog::OnOK();
        return;
    }
    m_pConnection->ResetRetryCounters();
    m_nLastResult = 0;
    m_bSecureLogin = IsDlgButtonChecked(IDC_EDIT1_SECURE) == BST_CHECKED;

    // The computer's name.
    GetDlgItemText(IDC_EDIT1_PC_NAME, m_strPCName);
    m_strPCName.Trim();
    const auto refuse = [this](UINT message, int focus) {
        ShowMessageId(message, FALSE);
        if (CWnd* box = GetDlgItem(focus))
            box->SetFocus();
    };
    if (m_strPCName.IsEmpty() || !TelvaUtils::IsValidHostLabel(m_strPCName)) {
        refuse(IDS_INIT1_PC_NAME_INVALID, IDC_EDIT1_PC_NAME);
        return;
    }

    // The address.
    CString address;
    int kind = CInitConfig1::kLan;
    CWnd* box = GetDlgItem(IDC_EDIT1_ADDRESS);
    if (box && box->IsWindowEnabled()) {
        if (m_bAddressTyped)
            GetDlgItemText(IDC_EDIT1_ADDRESS, address);
        address.Trim();
        if (address.Find(L':') >= 0) {
            refuse(IDS_INIT1_PORT_IN_ADDRESS, IDC_EDIT1_ADDRESS);
            return;
        }
        if (!m_strAccountCloudName.IsEmpty() && m_strAccountCloudName.Find(L'.') > 0 &&
            m_strAccountCloudName.Left(m_strAccountCloudName.Find(L'.')).CompareNoCase(address) == 0)
            address = m_strAccountCloudName;
        if (const int message = CInitConfig1::CheckAddress(address, &kind); message || address.IsEmpty()) {
            refuse(message ? static_cast<UINT>(message) : IDS_INIT1_BAD_ADDRESS, IDC_EDIT1_ADDRESS);
            return;
        }
    } else {
        address = m_strStartAddress;
    }
    const CString editedCloud = GetEditedCloudName();
    if (TelvaUtils::IsCloudDeviceName(address) && address.CompareNoCase(editedCloud) != 0 && m_pMainWnd &&
        m_pMainWnd->IsCloudNasLinked(address)) {
        ShowMessageId(IDS_INIT1_NAS_SELECTED, FALSE);
        return;
    }

    // The port.
    const BOOL specified = m_bSecureLogin ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort;
    const USHORT specifiedPort = m_bSecureLogin
                                     ? (kind == CInitConfig1::kLan ? m_wLanHttpsPort : m_wInternetHttpsPort)
                                     : (kind == CInitConfig1::kLan ? m_wLanHttpPort : m_wInternetHttpPort);
    const USHORT listedPort =
        static_cast<USHORT>(m_bSecureLogin ? m_ChosenHost.usHttpsPort : m_ChosenHost.usHttpPort);
    if (specified) {
        if (specifiedPort)
            m_wPort = specifiedPort;
    } else if (m_bPickedInDialog && listedPort) {
        m_wPort = listedPort;
    } else if (m_bSecureLogin != m_pConnection->m_bSecureConnect) {
        int listedKind = 0;
        m_pConnection->Lock();
        for (const PingAddressEntry& entry : m_pConnection->m_Addresses)
            if (entry.strAddress.CompareNoCase(address) == 0 && (entry.nKind == 1 || entry.nKind == 2)) {
                listedKind = entry.nKind;
                break;
            }
        m_pConnection->Unlock();
        m_wPort = listedKind ? m_pConnection->GetPortForType(listedKind, m_bSecureLogin)
                             : static_cast<USHORT>(TelvaUtils::GetDefaultPort(m_bSecureLogin));
    }

    m_bSwitchDetected = m_bSameCUID = m_bSameSUID = m_bSwitchAccepted = FALSE;
    m_strNewNasName.Empty();
    m_strLoginAddress = address;

    const BOOL accountExpired = m_pConnection->IsAccountRenewalPending();
    const BOOL needed =
        m_bNotedRecheck || MustSignInAgain() ||
        (m_nAddressSource != kUnchanged && m_strLoginAddress.CompareNoCase(m_strStartAddress) != 0) ||
        (m_nAddressSource == kAccountList && accountExpired != m_bOzidExpiredShown) ||
        m_bSecureLogin != m_pConnection->m_bSecureConnect || m_wPort != m_wStartPort ||
        m_strPassword != m_pConnection->GetPassword();
    if (!needed) {
        ApplyChanges();
        return;
    }
    RunLogin();
}

void CCEditConnectionDlg_1::RunLogin() {
    if (m_hLoginThread) {
        ::WaitForSingleObject(m_hLoginThread, INFINITE);
        ::CloseHandle(m_hLoginThread);
        m_hLoginThread = nullptr;
    }
    m_bLoginRunning = TRUE;
    m_nLastResult = 0;
    // The thread reads the flag as it starts: it is set before.
    m_bRecheck = m_bNotedRecheck;
    m_hLoginThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CCEditConnectionDlg_1::OzidGetDeviceThreadProc, this, 0, nullptr));
    if (!m_hLoginThread) {
        m_bRecheck = FALSE;
        m_bLoginRunning = FALSE;
        ShowBusy(FALSE);
        if (m_bMessageInfo)
            ShowMessageId(kResultNotConnected, FALSE);
        UpdateOkButton();
        return;
    }
    ShowBusy(TRUE);
    ShowMessageId(m_bNotedRecheck ? IDS_EDIT1_CHECKING : IDS_STATUS_CONNECTING, TRUE);
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(FALSE);
}

unsigned __stdcall CCEditConnectionDlg_1::OzidGetDeviceThreadProc(void* param) {
    static_cast<CCEditConnectionDlg_1*>(param)->LoginInThread();
    return 0;
}

int CCEditConnectionDlg_1::LoginInThread(bool tellPage) {
    IMainWindowService* window = m_pMainWnd;
    const BOOL recheck = m_bRecheck.load();
    int result = 0;
    const auto finish = [&] {
        if (tellPage)
            PostMessage(WM_TELVA_EDIT1_LOGIN_DONE, recheck, result);
        m_bRecheck = FALSE;
        m_Request.Reset();
    };
    Delete(m_pTempConnection.exchange(nullptr));
    if (!window || !m_pConnection) {
        result = kResultNotConnected;
        finish();
        return result;
    }
    CTelvaConnection& edited = *m_pConnection;
    ConnectionLoginParams& request = m_Request;
    request.Reset();
    request.strAddress = m_strLoginAddress;
    request.wPort = m_wPort;
    request.pCancel = &m_lCancelled;
    request.bSSL = m_bSecureLogin;
    request.bAutoConnect = m_bAutoConnect;
    request.strUserName = edited.GetUserName();
    request.strLocalUserUID = edited.GetLocalUserUID();
    request.strPCName = m_strPCName;
    request.strPassword = m_strPassword;
    const bool china = window->GetRegion() == 2;
    const USHORT http = china ? 5000 : 8080, https = china ? 5001 : 443;
    request.wDefaultPorts[0] = http;
    request.wDefaultPorts[1] = https;
    request.wDefaultPorts[2] = http;
    request.wDefaultPorts[3] = https;
    request.bUseSpecifyHttpPort = m_bUseSpecifyHttpPort;
    request.bUseSpecifyHttpsPort = m_bUseSpecifyHttpsPort;
    request.wSpecifyLanHttpPort = m_wLanHttpPort;
    request.wSpecifyInternetHttpPort = m_wInternetHttpPort;
    request.wSpecifyLanHttpsPort = m_wLanHttpsPort;
    request.wSpecifyInternetHttpsPort = m_wInternetHttpsPort;
    request.bAccountSignIn = m_nAddressSource == kAccountList;
    // A changed password is never combined with the saved token.
    if (m_LoginInfo.unKind == LOGIN_KIND_TOKEN && m_strPassword != edited.GetPassword())
        m_LoginInfo = ConnectionLoginInfo();
    request.pLoginInfo = &m_LoginInfo;
    if (!m_strAccessToken.IsEmpty()) {
        request.strAccessToken = m_strAccessToken;
        request.strRefreshToken = m_strRefreshToken;
    } else {
        OzidTokenInfo tokens;
        tokens.strAccount = edited.GetOzidEmail();
        if (!tokens.strAccount.IsEmpty() && window->FindOzidTokens(&tokens)) {
            request.strAccessToken = tokens.strAccessToken;
            request.strRefreshToken = tokens.strRefreshToken;
        } else {
            request.strAccessToken = edited.m_strAccessToken;
        }
    }
    if (m_bAutoConnect && !m_bSwitchDetected && m_strLoginAddress.CompareNoCase(m_strStartAddress) == 0)
        request.pEditedConnection = &edited;
    if (!m_bSwitchAccepted) {
        request.strNASUID = m_strNasSUID;
        request.strNASCUID = m_strNasCUID;
        request.strNASUserCUID = m_strNasUserCUID;
    }
    if (m_bPickedInDialog) {
        request.bFromLanList = m_nAddressSource == kLanList;
        request.ChosenNas = m_ChosenHost;
    }

    CTelvaConnection* connection = m_pKeptConnection.exchange(nullptr);
    if (!connection)
        connection = dynamic_cast<CTelvaConnection*>(window->NewConnection());
    if (!connection) {
        // Without a connection nothing was proven: the NAS is told as not reached, never as
        // a login that succeeded (whose changes would then be written).
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CCEditConnectionDlg_1::OzidGetDeviceThreadProc (Connection handle already created)");
        result = kResultNotConnected;
        finish();
        return result;
    }
    const UINT32 type = m_LoginInfo.unKind;
    if ((type == LOGIN_KIND_QR_CODE || type == LOGIN_KIND_APPROVAL || type == LOGIN_KIND_VERIFICATION_CODE) &&
        m_LoginInfo.strCode.IsEmpty())
        result = static_cast<int>(connection->GetLoginSessionInfo(&request, &m_LoginInfo));
    else
        result = static_cast<int>(connection->TryConnectV11(&request));

    if (__atomic_load_n(&m_lCancelled, __ATOMIC_ACQUIRE)) {
        Delete(connection);
        finish();
        return result;
    }
    const BOOL connected = connection->GetNasEngineConnection() != nullptr;
    if (result == kResultOtherNas) {
        if (!request.strOtherNasAddress.IsEmpty()) {
            m_bSwitchDetected = TRUE;
            m_strLoginAddress = request.strOtherNasAddress;
            m_strNewNasName = request.strOtherNasIdentity.IsEmpty() ? request.strOtherNasAddress
                                                                    : request.strOtherNasIdentity;
            result = 0;
        }
        Delete(connection);
    } else if (result == kResultTwoStep || result == kResultBadCredentials) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CCEditConnectionDlg_1::OzidGetDeviceThreadProc Not to destroy connection(%d)(%d)", result,
                  static_cast<int>(type));
        Delete(m_pKeptConnection.exchange(connection));
    } else if (result == 0 && (type == LOGIN_KIND_PASSWORD || connected)) {
        const CString cuid = connection->GetNASCUID(), suid = connection->GetNASUID();
        const auto same = [](const CString& a, const CString& b) {
            return !a.IsEmpty() && !b.IsEmpty() && a.Left(32).CompareNoCase(b.Left(32)) == 0;
        };
        BOOL sameNas;
        if (!cuid.IsEmpty() && !edited.GetNASCUID().IsEmpty()) {
            m_bSameCUID = same(cuid, edited.GetNASCUID());
            m_bSameSUID = m_bSameCUID && same(suid, edited.GetNASUID());
            sameNas = m_bSameCUID;
        } else {
            m_bSameCUID = FALSE;
            m_bSameSUID = same(suid, edited.GetNASUID());
            sameNas = m_bSameSUID;
        }
        if (!(m_bSecureLogin ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort))
            m_wPort = connection->m_wPort;
        if (m_nAddressSource == kAccountList)
            m_strOzidEmail = connection->GetOzidEmail();
        if (!sameNas && window->FindLinkedNas(suid, cuid)) {
            // Another connection links this NAS: nothing of this one may move to it.
            result = IDS_INIT1_NAS_SELECTED;
            Delete(connection);
            finish();
            return result;
        } else if (!sameNas) {
            m_bSwitchDetected = TRUE;
            if (m_strNewNasName.IsEmpty())
                m_strNewNasName =
                    connection->GetServerName().IsEmpty() ? m_strLoginAddress : connection->GetServerName();
        }
        Delete(m_pTempConnection.exchange(connection));
    } else if (result == 0) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CCEditConnectionDlg_1::OzidGetDeviceThreadProc Not to destroy "
                  L"connection(NRX_LOGIN_TYPE_TWO_STEP_SEND_EMAIL)(%d)(%d)",
                  0, static_cast<int>(type));
        Delete(m_pKeptConnection.exchange(connection));
    } else {
        Delete(connection);
    }
    finish();
    return result;
}

LRESULT CCEditConnectionDlg_1::OnLoginDone(WPARAM wParam, LPARAM lParam) {
    const BOOL recheck = static_cast<BOOL>(wParam);
    const int result = static_cast<int>(lParam);
    m_nLastResult = result;
    if (m_hLoginThread) {
        ::WaitForSingleObject(m_hLoginThread, INFINITE);
        ::CloseHandle(m_hLoginThread);
        m_hLoginThread = nullptr;
    }
    m_bLoginRunning = FALSE;
    UpdateOkButton();
    ShowBusy(FALSE);
    if (recheck && IsShown() && !m_bSwitchDetected && !m_bSwitchAccepted && result == 0 &&
        HasTwoStepOrCredentialError()) {
        // The connection waited for a two-step step that the account no longer asks for.
        const int error = m_pConnection->GetLastConnectError();
        if (error == -37 || error == -36)
            TelvaUtils::ShowMessageBoxEx(IDS_EDIT1_TWO_STEP_OFF, IDS_TELVA_PRODUCT,
                                         MB_OK | MB_ICONINFORMATION, 0);
        m_pConnection->ForceReconnect();
        OnEndWaitDialog(0, 0);
        PostHost(IDC_WIZARD_IMPORT);
        return 0;
    }
    if (m_bCancelled || __atomic_load_n(&m_lCancelled, __ATOMIC_ACQUIRE)) {
        OnEndWaitDialog(0, 0);
        return 0;
    }
    if (!IsShown()) {
        PostHost(IDC_WIZARD_NEXT);
    } else if (result == 0) {
        ShowMessage(CString(), TRUE);
        if (!m_bSwitchAccepted)
            ApplyChanges();
    } else if (result == kResultBadCredentials || result == kResultPasswordless || result == kResultTwoStep) {
        PostHost(IDC_WIZARD_NEXT);
        ShowMessageId(static_cast<UINT>(result), FALSE);
    } else if (result == kResultSignInOzid) {
        ShowMessage(TelvaLoadString(IDS_INIT1_SIGN_IN_OZID) + L"\n" + TelvaLoadString(IDS_INIT1_WHAT_IS_OZID),
                    FALSE);
    } else {
        ShowMessageId(static_cast<UINT>(result), FALSE);
    }
    PostMessage(WM_USER + 2119);
    return 0;
}

int CCEditConnectionDlg_1::OnWizardNext() {
    const int result = m_nLastResult.load();
    if (result == kResultBadCredentials) {
        if (!m_LoginInfo.bPasswordless || (m_LoginInfo.unFlags & 0x30) == 0)
            return kPasswordPage;
        const int last = m_pMainWnd ? m_pMainWnd->GetPasswordlessAuthType() : 16;
        return last == 32 && (m_LoginInfo.unFlags & 0x20) ? kApprovePage : kQRCodePage;
    }
    if (result == kResultTwoStep) {
        const int method = m_pMainWnd ? m_pMainWnd->Get2SVAuthType() : 4;
        const int options = static_cast<int>(m_LoginInfo.unFlags);
        if (method == 16 && (options & 0x10))
            return kQRCodePage;
        if (method == 32 && (options & 0x20))
            return kApprovePage;
        if (m_pHost)
            if (auto* verify = dynamic_cast<ISetupSignInPage*>(m_pHost->FindVerifyPage()))
                verify->SetMethod(method == 128 && (options & 0x80) ? 128 : 4);
        return kVerifyPage;
    }
    return 0;
}

// ---- what the later pages ask

void CCEditConnectionDlg_1::ResetLoginInfo() {
    m_nLastResult = 0;
    if (m_LoginInfo.bPasswordless)
        m_strPassword.Empty();
    m_LoginInfo.strCode.Empty();
    m_LoginInfo.strApprovalCode.Empty();
    m_LoginInfo.QRImage.clear();
    m_LoginInfo.strSessionID.Empty();
    m_LoginInfo.unKind = LOGIN_KIND_PASSWORD;
}

CString CCEditConnectionDlg_1::GetEditedCloudName() const {
    if (!m_pConnection)
        return CString();
    return m_pConnection->m_strDeviceCloudName.IsEmpty() ? m_strCloudAddress
                                                         : m_pConnection->m_strDeviceCloudName;
}

CString CCEditConnectionDlg_1::GetEditedPassword() const {
    return m_pConnection ? m_pConnection->GetPassword() : CString();
}

BOOL CCEditConnectionDlg_1::HasConnectedNewConnection() const {
    CTelvaConnection* connection = m_pTempConnection.load();
    return connection && connection->GetNasEngineConnection() != nullptr;
}

void CCEditConnectionDlg_1::UseTokenLogin() {
    if (m_pConnection)
        m_pConnection->UseSavedVToken();
}

DWORD CCEditConnectionDlg_1::SendSecurityCode(LONG* cancel) {
    std::unique_ptr<CTelvaConnection> connection(
        m_pMainWnd ? dynamic_cast<CTelvaConnection*>(m_pMainWnd->NewConnection()) : nullptr);
    if (!connection)
        return 762;
    const DWORD result = connection->SendSecurityCode(&m_LoginInfo, m_strUserName,
                                                      m_LoginInfo.bPasswordless ? CString() : m_strPassword,
                                                      m_bSecureLogin, cancel);
    connection->Close(FALSE);
    return result;
}

void CCEditConnectionDlg_1::CancelPendingLogin(int loginType, const CString& sessionId) {
    WaitForConnectThread();
    if (sessionId.IsEmpty() || !m_pMainWnd)
        return;
    std::unique_ptr<CTelvaConnection> connection(
        dynamic_cast<CTelvaConnection*>(m_pMainWnd->NewConnection()));
    if (connection) {
        connection->CancelLoginSession(&m_LoginInfo, sessionId, m_bSecureLogin,
                                       static_cast<UINT32>(loginType), &m_lCancelled);
        connection->Close(FALSE);
    }
}

void CCEditConnectionDlg_1::WaitForConnectThread() {
    const BOOL timedOut =
        m_hLoginThread && ::WaitForSingleObject(m_hLoginThread, kLoginWaitMs) == WAIT_TIMEOUT;
    const LONG previous = __atomic_exchange_n(&m_lCancelled, 1, __ATOMIC_ACQ_REL);
    if (timedOut || m_bLoginRunning.load()) {
        if (IsShown()) {
            ShowBusy(FALSE);
            ShowMessage(CString(), TRUE);
        }
        if (m_bLoginRunning.load())
            RunWaitDialog(IDS_PLEASE_WAIT);
    }
    __atomic_store_n(&m_lCancelled, previous, __ATOMIC_RELEASE);
}

BOOL CCEditConnectionDlg_1::OnQueryCancel() {
    m_bCancelled = TRUE;
    __atomic_store_n(&m_lCancelled, 1, __ATOMIC_RELEASE);
    return TRUE;
}

void CCEditConnectionDlg_1::OnCancel() {
    PostHost(IDCANCEL);
}

void CCEditConnectionDlg_1::PostHost(UINT command) {
    if (CWnd* host = GetParent())
        host->PostMessage(WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
}

// ---- showing, the close request and the end

void CCEditConnectionDlg_1::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (!bShow || m_bLoginRunning.load())
        return;
    m_nLastResult = 0;
    ResetLoginInfo();
    if (m_pConnection) {
        m_LoginInfo.unKind = m_pConnection->m_LoginInfo.unKind;
        m_LoginInfo.strCode = m_pConnection->m_LoginInfo.strCode;
    }
    ReleaseTemporaryConnections();
    if (m_bInitialised)
        ShowConnectionState();
}

void CCEditConnectionDlg_1::ReleaseTemporaryConnections() {
    Delete(m_pTempConnection.exchange(nullptr));
    Delete(m_pKeptConnection.exchange(nullptr));
}

LRESULT CCEditConnectionDlg_1::OnCloseRequest(WPARAM, LPARAM) {
    OnEndWaitDialog(0, 0);
    m_bCancelled = TRUE;
    __atomic_store_n(&m_lCancelled, 1, __ATOMIC_RELEASE);
    if (m_pAddNasDlg && m_pAddNasDlg->GetSafeHwnd())
        m_pAddNasDlg->PostMessage(WM_TELVA_CLOSE_OPEN_DIALOGS);
    PostHost(IDCANCEL);
    return 0;
}

void CCEditConnectionDlg_1::RunWaitDialog(UINT messageId) {
    CDialog* wait = m_pMainWnd ? m_pMainWnd->NewWaitDialog(this, TelvaLoadString(messageId)) : nullptr;
    if (!wait)
        return;
    m_pWaitDlg = wait;
    m_pMainWnd->IncreaseOpenBoxCount();
    wait->DoModal();
    m_pMainWnd->DecreaseOpenBoxCount();
    m_pWaitDlg = nullptr;
    delete wait;
}

void CCEditConnectionDlg_1::WaitWithDialog(HANDLE thread, DWORD ms) {
    if (thread && ::WaitForSingleObject(thread, ms) == WAIT_TIMEOUT)
        RunWaitDialog(IDS_PLEASE_WAIT);
}

LRESULT CCEditConnectionDlg_1::OnEndWaitDialog(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CCEditConnectionDlg_1::OnDestroy() {
    m_bCancelled = TRUE;
    __atomic_store_n(&m_lCancelled, 1, __ATOMIC_RELEASE);
    PostMessage(WM_USER + 2119);
    for (HANDLE* thread : {&m_hLoginThread, &m_hSwitchThread}) {
        if (!*thread)
            continue;
        if (::WaitForSingleObject(*thread, kDestroyWaitMs) == WAIT_TIMEOUT) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CCEditConnectionDlg_1::OnDestroy a worker did not end in %d ms",
                      static_cast<int>(kDestroyWaitMs));
            ::TerminateThread(*thread, 0);
        }
        ::CloseHandle(*thread);
        *thread = nullptr;
    }
    m_bLoginRunning = FALSE;
    ReleaseTemporaryConnections();
    if (m_bRegistered && m_pMainWnd) {
        m_pMainWnd->UnregisterOpenDialog(m_hWnd);
        m_bRegistered = FALSE;
    }
    CNewImportWizPage::OnDestroy();
}

// ---- the connection options

void CCEditConnectionDlg_1::OnOptionsLinkClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    OnConnectionOptionsLink(0, 0);
}

LRESULT CCEditConnectionDlg_1::OnConnectionOptionsLink(WPARAM, LPARAM) {
    const BOOL secure = IsDlgButtonChecked(IDC_EDIT1_SECURE) == BST_CHECKED;
    CConnectOptionDlg dlg(secure, this);
    BOOL& use = secure ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort;
    USHORT& lan = secure ? m_wLanHttpsPort : m_wLanHttpPort;
    USHORT& wan = secure ? m_wInternetHttpsPort : m_wInternetHttpPort;
    dlg.m_bAutoConnect = m_bAutoConnect;
    dlg.m_bSpecifyPort = use;
    if (lan)
        dlg.m_nLanPort = lan;
    if (wan)
        dlg.m_nWanPort = wan;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR answer = dlg.DoModal();
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    if (answer != IDOK)
        return 0;
    m_bAutoConnect = dlg.m_bAutoConnect;
    use = dlg.m_bSpecifyPort;
    if (dlg.m_nLanPort >= 1 && dlg.m_nLanPort <= 65535)
        lan = static_cast<USHORT>(dlg.m_nLanPort);
    if (dlg.m_nWanPort >= 1 && dlg.m_nWanPort <= 65535)
        wan = static_cast<USHORT>(dlg.m_nWanPort);
    TELVA_LOG(
        TELVA_LOG_SYSINFO,
        L"Edit Advanced Connection Options(%s) SSL(%d) UseAutoConnect(%d) UseSpecifyPort(%d) LANPort(%d) "
        L"InternetPort(%d)",
        m_strServerName, secure, m_bAutoConnect, use, static_cast<int>(lan), static_cast<int>(wan));
    return 0;
}
