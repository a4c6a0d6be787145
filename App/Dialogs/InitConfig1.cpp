#include "InitConfig1.h"

#include "AddNASDlg.h"
#include "ConnectOptionDlg.h"
#include "InitConfig1_2.h"
#include "InitTwoStepAuth.h"
#include "LoginPageControls.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "OzidSocketMan.h"
#include "OzidTokenInfo.h"
#include "PendingSignInPages.h"
#include "PageFactoryService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaMenuDlg.h"
#include "TelvaPageDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "VerifyCodePages.h"
#include "WaitDlg.h"

#include "Ini.h"
#include "PathMap.h"
#include "UserShell.h"
#include "WinApp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cwchar>

namespace {

constexpr UINT_PTR kAccountTimer = 1;
constexpr UINT kAccountTimerMs = 200;
constexpr int kPasswordPage = 849;
constexpr int kQRCodePage = 850;
constexpr int kApprovePage = 851;
constexpr int kResultNotConnected = 138;
constexpr int kResultBadCredentials = 314;
constexpr int kResultTwoStep = 751;
constexpr int kResultSignInOzid = 777;
constexpr UINT kConnecting = 104;
constexpr UINT kPleaseWait = 1174;
constexpr COLORREF kTyped = RGB(54, 62, 136);
constexpr COLORREF kPlaceholder = RGB(192, 192, 192);
constexpr COLORREF kLabel = RGB(47, 47, 47);
// The login thread's first wait in WaitForConnectThread, and the release worker's before its
// wait dialog shows.
constexpr DWORD kLoginWaitMs = 2000;
constexpr DWORD kReleaseWaitMs = 1000;

// What the global and the China cloud domains end with (the leading dot included).
constexpr const wchar_t* kCloudSuffixes[] = {L".vorn-relays.com", L".vorn-relays.cn"};

bool OnlyDigitsAndLetters(const CString& text, bool hyphen) {
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t c = text[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (hyphen && c == L'-')))
            return false;
    }
    return true;
}

// "%u.%u.%u.%u" with the first number 1 to 255 and the others at most 255; private
// addresses (10/8, 172.16/12, 192.168/16) set *isPrivate.
bool ReadIPv4(const CString& text, bool* isPrivate) {
    unsigned part[4] = {};
    wchar_t tail = 0;
    if (std::swscanf(text.GetString(), L"%u.%u.%u.%u%lc", &part[0], &part[1], &part[2], &part[3], &tail) != 4)
        return false;
    if (part[0] < 1 || part[0] > 255 || part[1] > 255 || part[2] > 255 || part[3] > 255)
        return false;
    *isPrivate = part[0] == 10 || (part[0] == 172 && part[1] >= 16 && part[1] <= 31) ||
                 (part[0] == 192 && part[1] == 168);
    return true;
}

// Exactly four dotted numbers of at most 255, a zero written "0", not all zero.
bool IsDottedIPv4(const CString& text) {
    int parts = 0;
    bool anyNonZero = false;
    int start = 0;
    for (;;) {
        const int dot = text.Find(L'.', start);
        const CString part = text.Mid(start, dot < 0 ? INT_MAX : dot - start);
        if (part.IsEmpty() || part.GetLength() > 3)
            return false;
        for (int i = 0; i < part.GetLength(); ++i)
            if (part[i] < L'0' || part[i] > L'9')
                return false;
        const int value = _wtoi(part.GetString());
        if (value > 255 || (value == 0 && part != L"0"))
            return false;
        anyNonZero = anyNonZero || value != 0;
        ++parts;
        if (dot < 0)
            break;
        start = dot + 1;
    }
    return parts == 4 && anyNonZero;
}

// A profile file that another local user could have written is not read: it chooses where
// this user's first password goes.
bool IsTrustedProfileFile(const CString& path) {
    std::string posix;
    if (win32::MapWindowsPath(path.GetString(), posix) != 0)
        return false;
    struct stat st {};
    if (::stat(posix.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void Delete(IConnectionService* connection) {
    if (!connection)
        return;
    connection->Close(FALSE);
    delete connection;
}

} // namespace

BEGIN_MESSAGE_MAP(CInitConfig1, CTelvaPage)
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_CTLCOLOR()
ON_EN_SETFOCUS(IDC_INIT1_ADDRESS, &CInitConfig1::OnAddressFocus)
ON_EN_KILLFOCUS(IDC_INIT1_ADDRESS, &CInitConfig1::OnAddressBlur)
ON_EN_SETFOCUS(IDC_INIT1_USER, &CInitConfig1::OnUserFocus)
ON_EN_KILLFOCUS(IDC_INIT1_USER, &CInitConfig1::OnUserBlur)
ON_EN_CHANGE(IDC_INIT1_ADDRESS, &CInitConfig1::OnEnChangeAddress)
ON_EN_CHANGE(IDC_INIT1_USER, &CInitConfig1::OnFieldChanged)
ON_EN_CHANGE(IDC_INIT1_PC_NAME, &CInitConfig1::OnFieldChanged)
ON_BN_CLICKED(IDC_INIT1_SEARCH, &CInitConfig1::OnSearchClicked)
ON_BN_CLICKED(IDC_INIT1_SEARCH_ARROW, &CInitConfig1::OnSearchClicked)
ON_BN_CLICKED(IDC_INIT1_SECURE, &CInitConfig1::OnSecureClicked)
ON_BN_CLICKED(IDC_INIT1_NEXT, &CInitConfig1::OnNextButton)
ON_BN_CLICKED(IDC_INIT1_CANCEL, &CInitConfig1::OnCancelButton)
ON_NOTIFY(NM_CLICK, IDC_INIT1_STATUS, &CInitConfig1::OnStatusLinkClick)
ON_NOTIFY(NM_CLICK, IDC_INIT1_OPTIONS, &CInitConfig1::OnOptionsLinkClick)
ON_MESSAGE(WM_TELVA_INIT1_LOGIN_DONE, &CInitConfig1::OnLoginDone)
ON_MESSAGE(WM_TELVA_INIT1_PLACE_BOXES, &CInitConfig1::OnPlaceBoxes)
ON_MESSAGE(WM_TELVA_INIT1_CLOUD_NAME, &CInitConfig1::OnCloudNameClick)
ON_MESSAGE(WM_TELVA_INIT1_OPTIONS, &CInitConfig1::OnConnectionOptionsLink)
ON_MESSAGE(WM_TELVA_INIT1_END_WAIT, &CInitConfig1::OnEndWaitDialog)
ON_MESSAGE(WM_TELVA_MENU_COMMAND, &CInitConfig1::OnSearchMenuCommand)
END_MESSAGE_MAP()

CInitConfig1::CInitConfig1(CWnd* pParent) : CTelvaPage(IDD_INIT_CONFIG_1, pParent) {}

CInitConfig1::~CInitConfig1() {
    if (m_hConnectThread) {
        ::WaitForSingleObject(m_hConnectThread, INFINITE);
        ::CloseHandle(m_hConnectThread);
    }
    if (m_hOzidLoginThread) {
        if (COzidSocketMan* socket = m_pOzidSocket.load())
            socket->CloseListenSocket();
        ::WaitForSingleObject(m_hOzidLoginThread, INFINITE);
        ::CloseHandle(m_hOzidLoginThread);
    }
    Delete(m_pKeptConnection.exchange(nullptr));
    m_fontTitle.DeleteObject();
    m_fontSubtitle.DeleteObject();
    m_fontText.DeleteObject();
}

// ---- the checks

bool CInitConfig1::IsValidComputerName(const CString& name) {
    CString lowered = name;
    lowered.MakeLower();
    return OnlyDigitsAndLetters(lowered, true);
}

int CInitConfig1::CheckAddress(const CString& address, int* kind) {
    *kind = kLan;
    if (address.Find(L':') >= 0)
        return IDS_INIT1_PORT_IN_ADDRESS;
    CString lowered = address;
    lowered.MakeLower();
    for (const wchar_t* suffix : kCloudSuffixes) {
        const int length = static_cast<int>(wcslen(suffix));
        if (lowered.GetLength() > length && lowered.Right(length) == suffix) {
            // A cloud name: the device part alone, without hyphens.
            if (!OnlyDigitsAndLetters(lowered.Left(lowered.GetLength() - length), false))
                return IDS_INIT1_BAD_ADDRESS;
            *kind = kInternet;
            return 0;
        }
    }
    const int dot = address.Find(L'.');
    if (dot == 0)
        return IDS_INIT1_BAD_ADDRESS;
    if (dot > 0) {
        if (!IsDottedIPv4(address) && !TelvaUtils::IsValidHostName(address))
            return IDS_INIT1_BAD_ADDRESS;
        bool isPrivate = false;
        *kind = ReadIPv4(address, &isPrivate) && isPrivate ? kLan : kInternet;
        return 0;
    }
    return OnlyDigitsAndLetters(lowered, true) ? 0 : IDS_INIT1_BAD_ADDRESS;
}

// ---- set-up and showing

BOOL CInitConfig1::OnInitDialog() {
    CTelvaPage::OnInitDialog();
    m_pMainWnd = TelvaGetMainWindow();
    ShowBusy(FALSE);
    if (auto* user = static_cast<CEdit*>(GetDlgItem(IDC_INIT1_USER)))
        user->LimitText(36);
    if (auto* pc = static_cast<CEdit*>(GetDlgItem(IDC_INIT1_PC_NAME)))
        pc->LimitText(255);
    SetDlgItemText(IDC_INIT1_ADDRESS, TelvaLoadString(IDS_INIT1_ADDRESS_PLACEHOLDER));
    SetDlgItemText(IDC_INIT1_USER, TelvaLoadString(IDS_INIT1_USER_PLACEHOLDER));
    m_bAddressTyped = m_bUserTyped = FALSE;
    if (m_pMainWnd)
        Delete(m_pMainWnd->ExchangeSetupConnection(nullptr));
    if (m_strPCName.IsEmpty()) {
        WCHAR name[260] = {};
        DWORD size = 260;
        if (::GetComputerNameW(name, &size))
            m_strPCName = name;
    }
    SetDlgItemText(IDC_INIT1_PC_NAME, m_strPCName);
    CheckDlgButton(IDC_INIT1_SECURE, m_bSecureLogin ? BST_CHECKED : BST_UNCHECKED);

    m_fontTitle.CreateFont(TelvaScaled(24), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    m_fontSubtitle.CreateFont(TelvaScaled(16), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    m_fontText.CreateFont(TelvaScaled(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    if (CWnd* w = GetDlgItem(IDC_INIT1_TITLE))
        w->SetFont(&m_fontTitle, TRUE);
    if (CWnd* w = GetDlgItem(IDC_INIT1_SUBTITLE))
        w->SetFont(&m_fontSubtitle, TRUE);
    if (CWnd* w = GetDlgItem(IDC_INIT1_SEARCH))
        w->SetFont(&m_fontText, TRUE);

    m_nBrowserVersion = m_pMainWnd ? m_pMainWnd->GetBrowserVersion() : 0;
    if (m_nBrowserVersion < 10)
        if (CWnd* arrow = GetDlgItem(IDC_INIT1_SEARCH_ARROW))
            arrow->ShowWindow(SW_HIDE);
    if (m_pMainWnd && !m_pMainWnd->GetAccountSignInText().IsEmpty())
        SetTimer(kAccountTimer, kAccountTimerMs, nullptr);
    if (!m_pMainWnd || !m_pMainWnd->HasAnyBusyConnection())
        ReadProfile();
    m_bInitialised = TRUE;
    UpdateNextButton();
    PostMessage(WM_TELVA_INIT1_PLACE_BOXES);
    return TRUE;
}

void CInitConfig1::ReadProfile() {
    CString folder = m_strProfileFolder;
    if (folder.IsEmpty()) {
        WCHAR expanded[2048] = {};
        if (::ExpandEnvironmentStringsW(L"%PUBLIC%\\Vorn\\Telva", expanded, 2048) && expanded[0])
            folder = expanded;
    }
    if (folder.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CInitConfig1::OnInitDialog Failed to get public path");
        return;
    }
    if (folder.Right(1) != L"\\")
        folder += L"\\";
    const CString file = folder + L"Profile.ini";
    if (::GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES)
        return;
    if (!IsTrustedProfileFile(file)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CInitConfig1::OnInitDialog Profile.ini is writable by other users; not read");
        return;
    }
    const auto read = [&](LPCWSTR name) {
        WCHAR value[260] = {};
        ::GetPrivateProfileStringW(L"NasProfile", name, L"", value, 260, file);
        return CString(value);
    };
    if (const CString ip = read(L"IP"); !ip.IsEmpty()) {
        m_strAddress = ip;
        m_bAddressTyped = TRUE;
        SetDlgItemText(IDC_INIT1_ADDRESS, ip);
    }
    // The file may turn secure login on, never off.
    if (read(L"SSL") == L"1") {
        m_bSecureLogin = TRUE;
        CheckDlgButton(IDC_INIT1_SECURE, BST_CHECKED);
    }
    const CString best = read(L"BestConnection");
    if (best == L"0" || best == L"1")
        m_bAutoConnect = best == L"1";
}

LRESULT CInitConfig1::OnPlaceBoxes(WPARAM, LPARAM) {
    return 0;
}

void CInitConfig1::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTelvaPage::OnShowWindow(bShow, nStatus);
    if (!bShow || m_bLoginRunning.load())
        return;
    RunWorkerWithWait();
    m_LoginInfo = ConnectionLoginInfo();
    m_strPassword.Empty();
    m_nLastResult = 0;
    for (int id : {IDC_INIT1_NEXT, IDC_INIT1_CANCEL})
        if (CWnd* button = GetDlgItem(id))
            button->ShowWindow(SW_SHOW);
    UpdateNextButton();
    ShowBusy(FALSE);
    ShowMessage(CString(), TRUE);
}

void CInitConfig1::ShowBusy(BOOL show) {
    if (CWnd* busy = GetDlgItem(IDC_INIT1_BUSY))
        busy->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// ---- the boxes

void CInitConfig1::OnAddressFocus() {
    if (!m_bAddressTyped) {
        m_bAddressTyped = TRUE;
        SetDlgItemText(IDC_INIT1_ADDRESS, L"");
    }
}

void CInitConfig1::OnAddressBlur() {
    CString text;
    GetDlgItemText(IDC_INIT1_ADDRESS, text);
    if (text.IsEmpty()) {
        SetDlgItemText(IDC_INIT1_ADDRESS, TelvaLoadString(IDS_INIT1_ADDRESS_PLACEHOLDER));
        m_bAddressTyped = FALSE;
        UpdateNextButton();
    }
}

void CInitConfig1::OnUserFocus() {
    if (!m_bUserTyped) {
        m_bUserTyped = TRUE;
        SetDlgItemText(IDC_INIT1_USER, L"");
    }
}

void CInitConfig1::OnUserBlur() {
    CString text;
    GetDlgItemText(IDC_INIT1_USER, text);
    if (text.IsEmpty()) {
        SetDlgItemText(IDC_INIT1_USER, TelvaLoadString(IDS_INIT1_USER_PLACEHOLDER));
        m_bUserTyped = FALSE;
        UpdateNextButton();
    }
}

BOOL CInitConfig1::FieldsComplete() const {
    CString address, user, pc;
    GetDlgItemText(IDC_INIT1_ADDRESS, address);
    GetDlgItemText(IDC_INIT1_USER, user);
    GetDlgItemText(IDC_INIT1_PC_NAME, pc);
    return m_bAddressTyped && m_bUserTyped && !address.IsEmpty() && !user.IsEmpty() && !pc.IsEmpty();
}

BOOL CInitConfig1::IsShownInContainer() const {
    return (GetStyle() & WS_VISIBLE) != 0;
}

void CInitConfig1::UpdateNextButton() {
    if (CWnd* next = GetDlgItem(IDC_INIT1_NEXT))
        next->EnableWindow(FieldsComplete() && !m_bLoginRunning.load());
}

void CInitConfig1::OnEnChangeAddress() {
    if (!m_bInitialised)
        return;
    CString cloud;
    GetDlgItemText(IDC_INIT1_CLOUD_NAME, cloud);
    if (!cloud.IsEmpty())
        SetDlgItemText(IDC_INIT1_CLOUD_NAME, L"");
    if (!m_bMessageInfo)
        ShowMessage(CString(), TRUE);
    UpdateNextButton();
    m_strCloudDeviceName.Empty();
    m_bFromAccount = FALSE;
}

void CInitConfig1::OnFieldChanged() {
    if (m_bInitialised)
        UpdateNextButton();
}

void CInitConfig1::OnSecureClicked() {
    m_bSecureLogin = IsDlgButtonChecked(IDC_INIT1_SECURE) == BST_CHECKED;
}

// ---- the status line

void CInitConfig1::ShowMessageId(UINT id, BOOL informational) {
    ShowMessage(id ? TelvaLoadString(id) : CString(), informational);
}

void CInitConfig1::ShowMessage(const CString& text, BOOL informational) {
    m_strMessage = text;
    m_bMessageInfo = informational;
    CWnd* link = GetDlgItem(IDC_INIT1_STATUS);
    if (!link)
        return;
    link->SetWindowText(text);
    // As wide as to the computer-name box's right edge (never narrower than before).
    TelvaLoginPage::FitStatusLine(*this, *link, text, IDC_INIT1_BUSY, IDC_INIT1_PC_NAME);
}

HBRUSH CInitConfig1::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CTelvaPage::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    switch (id) {
    case IDC_INIT1_ADDRESS:
        pDC->SetTextColor(m_bAddressTyped ? kTyped : kPlaceholder);
        break;
    case IDC_INIT1_USER:
        pDC->SetTextColor(m_bUserTyped ? kTyped : kPlaceholder);
        break;
    case IDC_INIT1_PC_NAME:
    case IDC_INIT1_CLOUD_NAME:
        pDC->SetTextColor(kTyped);
        break;
    case IDC_INIT1_STATUS:
        pDC->SetTextColor(StatusColour());
        break;
    case IDC_INIT1_SECURE:
    case IDC_INIT1_PC_LABEL:
    case IDC_INIT1_OPTIONS:
        pDC->SetTextColor(kLabel);
        break;
    default:
        break;
    }
    return brush;
}

// ---- Next, Enter and Cancel

BOOL CInitConfig1::ContainerNextEnabled() const {
    CWnd* next = GetDlgItem(IDC_INIT1_NEXT);
    return next && next->IsWindowEnabled();
}

void CInitConfig1::RunContainerNext() {
    if (m_pContainer)
        m_pContainer->DoNext();
    else if (auto* container = dynamic_cast<CTelvaPageDlg*>(GetParent()))
        container->DoNext();
}

BOOL CInitConfig1::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        // Enter is the page's Next, and only while Next may be pressed: never a second
        // login beside a running one.
        if (FieldsComplete() && ContainerNextEnabled() && !m_bLoginRunning.load()) {
            m_nLastResult = 0;
            RunContainerNext();
        }
        return TRUE;
    }
    return CTelvaPage::PreTranslateMessage(pMsg);
}

void CInitConfig1::OnNextButton() {
    if (m_bLoginRunning.load())
        return;
    m_nLastResult = 0;
    if (CWnd* container = GetParent())
        container->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_CONTAINER_APPLY, BN_CLICKED), 0);
}

void CInitConfig1::OnCancelButton() {
    OnCancel();
}

void CInitConfig1::OnCancel() {
    CTelvaPage::OnCancel();
    if (CWnd* container = GetParent())
        container->PostMessage(WM_COMMAND, MAKEWPARAM(IDC_CONTAINER_CANCEL, BN_CLICKED), 0);
}

// ---- the login

void CInitConfig1::SetPassword(const CString& password) {
    m_strPassword = password;
}

CString CInitConfig1::GetSecurityQuestion() const {
    return m_LoginInfo.strSecurityQuestion;
}

void CInitConfig1::ResetLoginInfo() {
    m_LoginInfo.unKind = LOGIN_KIND_PASSWORD;
    m_LoginInfo.strCode.Empty();
    m_LoginInfo.strApprovalCode.Empty();
    m_LoginInfo.QRImage.clear();
    m_LoginInfo.strSessionID.Empty();
    m_nLastResult = 0;
    if (m_LoginInfo.bPasswordless)
        m_strPassword.Empty();
}

BOOL CInitConfig1::StartLogin(int loginType, const CString& credential) {
    if (m_bLoginRunning.load())
        return FALSE;
    GetDlgItemText(IDC_INIT1_ADDRESS, m_strAddress);
    GetDlgItemText(IDC_INIT1_USER, m_strUserName);
    GetDlgItemText(IDC_INIT1_PC_NAME, m_strPCName);
    m_strAddress.Trim();
    m_bSecureLogin = IsDlgButtonChecked(IDC_INIT1_SECURE) == BST_CHECKED;
    m_LoginInfo.unKind = static_cast<UINT32>(loginType);
    m_LoginInfo.strCode = credential;
    if (m_bFromAccount && !m_strCloudDeviceName.IsEmpty())
        m_strAddress = m_strCloudDeviceName;
    if (m_pMainWnd)
        Delete(m_pMainWnd->ExchangeSetupConnection(nullptr));

    CWnd* next = GetDlgItem(IDC_INIT1_NEXT);
    const auto refuse = [&](int focus) {
        if (focus)
            if (CWnd* box = GetDlgItem(focus))
                box->SetFocus();
        if (next)
            next->EnableWindow(FALSE);
        return FALSE;
    };
    if (m_strAddress.IsEmpty() || !m_bAddressTyped)
        return refuse(IDC_INIT1_ADDRESS);
    if (m_strUserName.IsEmpty() || !m_bUserTyped)
        return refuse(IDC_INIT1_USER);
    if (m_strPCName.IsEmpty())
        return refuse(IDC_INIT1_PC_NAME);
    if (!IsValidComputerName(m_strPCName)) {
        ShowMessageId(IDS_INIT1_PC_NAME_INVALID, FALSE);
        return refuse(IDC_INIT1_PC_NAME);
    }
    m_wPort = 0;
    int kind = kLan;
    if (const int message = CheckAddress(m_strAddress, &kind)) {
        ShowMessageId(message, FALSE);
        return FALSE;
    }
    if (m_pMainWnd && m_pMainWnd->IsCloudNasLinked(m_strAddress)) {
        ShowMessageId(IDS_INIT1_NAS_SELECTED, FALSE);
        return FALSE;
    }
    if (m_bSecureLogin ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort) {
        const USHORT specified = m_bSecureLogin ? (kind == kLan ? m_wLanHttpsPort : m_wInternetHttpsPort)
                                                : (kind == kLan ? m_wLanHttpPort : m_wInternetHttpPort);
        if (specified)
            m_wPort = specified;
    }
    ShowBusy(TRUE);
    ShowMessageId(kConnecting, TRUE);
    if (next)
        next->EnableWindow(FALSE);
    if (m_hConnectThread) {
        ::WaitForSingleObject(m_hConnectThread, INFINITE);
        ::CloseHandle(m_hConnectThread);
        m_hConnectThread = nullptr;
    }
    m_bLoginRunning = TRUE;
    m_hConnectThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CInitConfig1::ConnectThread, this, 0,
                                                               nullptr));
    if (!m_hConnectThread) {
        m_bLoginRunning = FALSE;
        ShowBusy(FALSE);
        ShowMessageId(kResultNotConnected, FALSE);
        UpdateNextButton();
    }
    return TRUE;
}

unsigned __stdcall CInitConfig1::ConnectThread(void* param) {
    static_cast<CInitConfig1*>(param)->Connect();
    return 0;
}

void CInitConfig1::Connect() {
    const auto started = std::chrono::steady_clock::now();
    int result = 0;
    IMainWindowService* window = m_pMainWnd;
    const auto finish = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        TELVA_LOG(TELVA_LOG_TIMING, L"CInitConfig1::ConnectThread TotalProcessTime = %lld ms",
                  static_cast<long long>(ms));
        PostMessage(WM_TELVA_INIT1_LOGIN_DONE, 0, result);
    };
    if (!window) {
        result = kResultNotConnected;
        finish();
        return;
    }
    if (window->GetSetupConnection()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CInitConfig1::ConnectThread (Connection handle already created)");
        finish();
        return;
    }
    ConnectionLoginParams& request = m_Request;
    request.Reset();
    request.strAddress = m_strAddress;
    request.wPort = m_wPort;
    if (!TelvaUtils::CreateNRXLoginUID3(m_strLoginUID, m_strUserName) || m_strLoginUID.IsEmpty()) {
        result = kResultNotConnected;
        finish();
        return;
    }
    request.pCancel = &m_lCancelled;
    request.bSSL = m_bSecureLogin;
    request.bAutoConnect = m_bAutoConnect;
    request.strUserName = m_strUserName;
    request.strPassword = m_strPassword;
    request.strLocalUserUID = m_strLoginUID;
    request.strPCName = m_strPCName;
    const bool china = window->GetRegion() == 2;
    const USHORT http = china ? 5000 : 8080, https = china ? 5001 : 443;
    request.wDefaultPorts[0] = http;
    request.wDefaultPorts[1] = https;
    request.wDefaultPorts[2] = http;
    request.wDefaultPorts[3] = https;
    request.bAccountSignIn = m_bFromAccount;
    request.pLoginInfo = &m_LoginInfo;
    request.strAccessToken = m_strAccessToken;
    request.strRefreshToken = m_strRefreshToken;
    request.bUseSpecifyHttpPort = m_bUseSpecifyHttpPort;
    request.bUseSpecifyHttpsPort = m_bUseSpecifyHttpsPort;
    if (m_bUseSpecifyHttpPort) {
        request.wSpecifyLanHttpPort = m_wLanHttpPort;
        request.wSpecifyInternetHttpPort = m_wInternetHttpPort;
    }
    if (m_bUseSpecifyHttpsPort) {
        request.wSpecifyLanHttpsPort = m_wLanHttpsPort;
        request.wSpecifyInternetHttpsPort = m_wInternetHttpsPort;
    }
    if (!m_strListAddress.IsEmpty() && m_strAddress.CompareNoCase(m_strListAddress) == 0) {
        request.bFromLanList = TRUE;
        request.ChosenNas = m_ChosenHost;
        if (!(m_bSecureLogin ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort))
            request.wPort = static_cast<USHORT>(m_bSecureLogin ? m_ChosenHost.usHttpsPort : m_ChosenHost.usHttpPort);
    } else if (m_bFromAccount && !m_ChosenHost.strCloudName.IsEmpty()) {
        request.ChosenNas.strCloudName = m_ChosenHost.strCloudName;
    }
    request.Candidates.clear();

    IConnectionService* connection = m_pKeptConnection.exchange(nullptr);
    if (!connection)
        connection = window->NewConnection();
    if (!connection) {
        result = kResultNotConnected;
        finish();
        return;
    }
    const UINT32 type = m_LoginInfo.unKind;
    if ((type == LOGIN_KIND_QR_CODE || type == LOGIN_KIND_APPROVAL || type == LOGIN_KIND_VERIFICATION_CODE) &&
        m_LoginInfo.strCode.IsEmpty())
        result = static_cast<int>(connection->GetLoginSessionInfo(&request, &m_LoginInfo));
    else
        result = static_cast<int>(connection->TryConnectV11(&request));

    const BOOL connected = connection->GetNasEngineConnection() != nullptr;
    if (result == 0 && type != LOGIN_KIND_PASSWORD && !connected) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CInitConfig1::ConnectThread Not to destroy connection(NRX_LOGIN_TYPE_TWO_STEP_SEND_EMAIL)(%d)(%d)",
                  static_cast<int>(type), 0);
        Delete(m_pKeptConnection.exchange(connection));
    } else if (result == 0) {
        if (window->FindLinkedNas(connection->GetNASUID(), connection->GetNASCUID())) {
            Delete(connection);
            result = IDS_INIT1_NAS_SELECTED;
        } else {
            // The stored data goes only on a machine that holds no connection at all; a
            // start whose loading failed still has its connections in the registry.
            const BOOL fresh = !window->HasAnyLinkedConnection() && !window->HasStoredConnections();
            Delete(window->ExchangeSetupConnection(connection));
            if (fresh) {
                window->ResetStoredData();
                window->DeleteSessionCacheFiles();
            }
        }
    } else if (result == kResultBadCredentials || result == kResultTwoStep || type != LOGIN_KIND_PASSWORD) {
        TELVA_LOG(TELVA_LOG_INFO, L"CInitConfig1::ConnectThread Not to destroy connection(%d)(%d)", result,
                  static_cast<int>(type));
        Delete(m_pKeptConnection.exchange(connection));
    } else {
        Delete(connection);
    }
    finish();
}

LRESULT CInitConfig1::OnLoginDone(WPARAM, LPARAM lParam) {
    const int result = static_cast<int>(lParam);
    m_nLastResult = result;
    if (m_hConnectThread) {
        ::WaitForSingleObject(m_hConnectThread, INFINITE);
        ::CloseHandle(m_hConnectThread);
        m_hConnectThread = nullptr;
    }
    if (CWnd* next = GetDlgItem(IDC_INIT1_NEXT))
        next->EnableWindow(TRUE);
    ShowBusy(FALSE);
    IConnectionService* setup = m_pMainWnd ? m_pMainWnd->GetSetupConnection() : nullptr;
    const BOOL cancelled = m_bCancelled || __atomic_load_n(&m_lCancelled, __ATOMIC_ACQUIRE);
    if (setup && setup->GetNasEngineConnection() && !cancelled && setup->HasSyncingFolders()) {
        if (m_bFromAccount) {
            m_strAccountName = setup->GetOzidEmail();
            m_pMainWnd->SetAccountSignInText(m_strAccountName);
            OzidTokenInfo tokens;
            tokens.strAccount = m_strAccountName;
            tokens.strAccessToken = m_strAccessToken;
            tokens.strRefreshToken = m_strRefreshToken;
            m_pMainWnd->UpdateOzidTokens(tokens);
        } else {
            m_pMainWnd->SetAccountSignInText(CString());
        }
        RunContainerNext();
    } else if (!cancelled) {
        // Hidden by the container: a later page started this login and shows its end.
        if (!IsShownInContainer()) {
            RunContainerNext();
        } else if (result <= 0) {
            ShowMessage(CString(), TRUE);
        } else if (result == kResultBadCredentials || result == kResultTwoStep) {
            RunContainerNext();
            ShowMessageId(static_cast<UINT>(result), FALSE);
        } else if (result == kResultSignInOzid) {
            ShowMessage(TelvaLoadString(kResultSignInOzid) + L"\n" + TelvaLoadString(IDS_INIT1_WHAT_IS_OZID), FALSE);
        } else {
            ShowMessageId(static_cast<UINT>(result), FALSE);
        }
    }
    m_bLoginRunning = FALSE;
    UpdateNextButton();
    PostMessage(WM_TELVA_INIT1_END_WAIT);
    return 0;
}

int CInitConfig1::GetNextPageId() {
    if (m_nLastResult.load() != kResultBadCredentials || !m_LoginInfo.bPasswordless ||
        (m_LoginInfo.unFlags & 0x30) == 0)
        return kPasswordPage;
    const int method = m_pMainWnd ? m_pMainWnd->GetPasswordlessAuthType() : 16;
    if (method == 16 && (m_LoginInfo.unFlags & 0x10))
        return kQRCodePage;
    if (m_LoginInfo.unFlags & 0x20)
        return kApprovePage;
    return kQRCodePage;
}

void CInitConfig1::RunWaitDialog(UINT messageId) {
    CDialog* wait = m_pMainWnd ? m_pMainWnd->NewWaitDialog(this, TelvaLoadString(messageId)) : nullptr;
    if (!wait)
        return;
    m_pWaitDlg = wait;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    wait->DoModal();
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    m_pWaitDlg = nullptr;
    delete wait;
}

LRESULT CInitConfig1::OnEndWaitDialog(WPARAM, LPARAM) {
    if (m_pWaitDlg && m_pWaitDlg->GetSafeHwnd())
        m_pWaitDlg->EndDialog(IDOK);
    return 0;
}

void CInitConfig1::WaitForConnectThread() {
    const BOOL timedOut =
        m_hConnectThread && ::WaitForSingleObject(m_hConnectThread, kLoginWaitMs) == WAIT_TIMEOUT;
    const LONG previous = __atomic_exchange_n(&m_lCancelled, 1, __ATOMIC_ACQ_REL);
    if (timedOut || m_bLoginRunning.load()) {
        if (IsShownInContainer()) {
            ShowBusy(FALSE);
            ShowMessage(CString(), TRUE);
        }
        // The login's end ends the wait dialog; a result already posted does so at once.
        if (m_bLoginRunning.load())
            RunWaitDialog(kPleaseWait);
    }
    __atomic_store_n(&m_lCancelled, previous, __ATOMIC_RELEASE);
}

DWORD CInitConfig1::SendSecurityCode(LONG* cancel) {
    IConnectionService* connection = m_pMainWnd ? m_pMainWnd->NewConnection() : nullptr;
    if (!connection)
        return 762;
    // A passwordless account has no password to send with the request.
    const DWORD result = connection->SendSecurityCode(&m_LoginInfo, m_strUserName,
                                                      m_LoginInfo.bPasswordless ? CString() : m_strPassword,
                                                      m_bSecureLogin, cancel);
    Delete(connection);
    return result;
}

void CInitConfig1::CancelPendingLogin(int loginType, const CString& sessionId) {
    WaitForConnectThread();
    if (sessionId.IsEmpty())
        return;
    IConnectionService* kept = m_pKeptConnection.exchange(nullptr);
    IConnectionService* connection = kept ? kept : (m_pMainWnd ? m_pMainWnd->NewConnection() : nullptr);
    if (connection)
        connection->CancelLoginSession(&m_LoginInfo, sessionId, m_bSecureLogin, static_cast<UINT32>(loginType),
                                       &m_lCancelled);
    if (kept) {
        if (IConnectionService* other = m_pKeptConnection.exchange(kept))
            Delete(other);
    } else {
        Delete(connection);
    }
}

unsigned __stdcall CInitConfig1::ReleaseLoginConnectionsThreadProc(void* param) {
    auto* page = static_cast<CInitConfig1*>(param);
    if (page->m_pMainWnd)
        Delete(page->m_pMainWnd->ExchangeSetupConnection(nullptr));
    Delete(page->m_pKeptConnection.exchange(nullptr));
    page->PostMessage(WM_TELVA_INIT1_END_WAIT);
    return 0;
}

void CInitConfig1::RunWorkerWithWait() {
    if (!(m_pMainWnd && m_pMainWnd->GetSetupConnection()) && !m_pKeptConnection.load())
        return;
    HANDLE worker = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CInitConfig1::ReleaseLoginConnectionsThreadProc, this, 0, nullptr));
    if (!worker)
        return;
    if (::WaitForSingleObject(worker, kReleaseWaitMs) == WAIT_TIMEOUT)
        RunWaitDialog(kPleaseWait);
    ::WaitForSingleObject(worker, INFINITE);
    ::CloseHandle(worker);
}

CString CInitConfig1::GetNasDisplayName() const {
    CString label;
    GetDlgItemText(IDC_INIT1_CLOUD_NAME, label);
    if (!label.IsEmpty() || m_bFromAccount || m_strCloudDeviceName.IsEmpty())
        return label;
    return m_strCloudDeviceName;
}

// ---- the searches

void CInitConfig1::OnSearchClicked() {
    OnBnClickedSearchNas();
}

void CInitConfig1::OnBnClickedSearchNas() {
    if (m_nBrowserVersion <= 9) {
        AddNasViaLan();
        return;
    }
    TelvaLoginPage::PopupSearchMenu(*this, IDC_INIT1_SEARCH);
}

LRESULT CInitConfig1::OnSearchMenuCommand(WPARAM wParam, LPARAM) {
    if (wParam == IDS_INIT1_VIA_LAN) {
        AddNasViaLan();
    } else if (wParam == IDS_INIT1_VIA_OZID) {
        m_strAccountName.Empty();
        m_strAccessToken.Empty();
        m_strRefreshToken.Empty();
        OnBnClickedSearchNasOzid();
    }
    return 0;
}

namespace {

CString FirstAddress(const NasHostInfo& host) {
    for (const CString* text : {&host.strAddress, &host.strLanAddress, &host.strExternalAddress})
        if (!text->IsEmpty())
            return *text;
    return CString();
}

} // namespace

void CInitConfig1::AddNasViaLan() {
    if (m_pMainWnd) {
        m_pMainWnd->IncreaseOpenBoxCount();
        m_pMainWnd->StopNasEnumeration();
    }
    m_strListAddress.Empty();
    CAddNASDlg dlg(this);
    if (dlg.DoModal() == IDOK) {
        const CString address = FirstAddress(dlg.m_ChosenHost);
        m_strAddress = m_strListAddress = address;
        m_bAddressTyped = TRUE;
        SetDlgItemText(IDC_INIT1_ADDRESS, address);
        if (TelvaUtils::IsCloudHostName(dlg.m_ChosenHost.strCloudName, 1))
            SetDlgItemText(IDC_INIT1_CLOUD_NAME, dlg.m_ChosenHost.strCloudName);
        m_bFromAccount = FALSE;
        m_ChosenHost = dlg.m_ChosenHost;
        UpdateNextButton();
    }
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
}

void CInitConfig1::OnBnClickedSearchNasOzid() {
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    if (!m_strAccountName.IsEmpty() && m_pMainWnd) {
        OzidTokenInfo tokens;
        tokens.strAccount = m_strAccountName;
        if (m_pMainWnd->FindOzidTokens(&tokens)) {
            m_strAccessToken = tokens.strAccessToken;
            m_strRefreshToken = tokens.strRefreshToken;
        }
    }
    if (m_strAccessToken.IsEmpty()) {
        if (m_hOzidLoginThread) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CInitConfig1::OnBnClickedSearchNasOzid m_hOzidLoginThread(ERROR_INVALID_HANDLE)");
        } else {
            m_hOzidLoginThread = reinterpret_cast<HANDLE>(
                _beginthreadex(nullptr, 0, &CInitConfig1::OzidLoginThreadProc, this, 0, nullptr));
            if (m_hOzidLoginThread) {
                RunWaitDialog(IDS_WAITING);
                // Closed by the user while the browser still signs in: the listening socket
                // ends the thread's wait.
                if (::WaitForSingleObject(m_hOzidLoginThread, 0) == WAIT_TIMEOUT) {
                    if (COzidSocketMan* socket = m_pOzidSocket.load())
                        socket->CloseListenSocket();
                    ::WaitForSingleObject(m_hOzidLoginThread, 2000);
                }
                ::WaitForSingleObject(m_hOzidLoginThread, INFINITE);
                ::CloseHandle(m_hOzidLoginThread);
                m_hOzidLoginThread = nullptr;
                if (m_pMainWnd)
                    TelvaUtils::ForceForegroundWindow(m_pMainWnd->GetMainWindowHandle());
            }
        }
    }
    if (!m_strAccessToken.IsEmpty()) {
        if (m_pMainWnd)
            m_pMainWnd->StopNasEnumeration();
        m_strListAddress.Empty();
        CAddNASDlg dlg(this);
        dlg.m_bAccountMode = TRUE;
        dlg.m_strAccessToken = m_strAccessToken;
        if (dlg.DoModal() == IDOK) {
            const CString address = FirstAddress(dlg.m_ChosenHost);
            m_strAddress = m_strListAddress = address;
            SetDlgItemText(IDC_INIT1_ADDRESS, address);
            const CString cloud = dlg.m_ChosenHost.strCloudName;
            if (TelvaUtils::IsCloudHostName(cloud, 1) && cloud.CompareNoCase(address) != 0)
                SetDlgItemText(IDC_INIT1_CLOUD_NAME, cloud);
            m_bAddressTyped = TRUE;
            m_bFromAccount = TRUE;
            m_strCloudDeviceName = cloud;
            m_ChosenHost = dlg.m_ChosenHost;
            UpdateNextButton();
        }
    }
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
}

unsigned __stdcall CInitConfig1::OzidLoginThreadProc(void* param) {
    auto* page = static_cast<CInitConfig1*>(param);
    COzidSocketMan socket;
    bool listening = false;
    for (USHORT port : kOzidPorts)
        if ((listening = socket.InitialAndConnect(port)))
            break;
    if (listening) {
        const CString url = socket.GetURL();
        ::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
        page->m_pOzidSocket = &socket;
        if (socket.Recv() && !socket.IsEmpty()) {
            CString access, refresh;
            socket.Lookup(L"access_token", access);
            socket.Lookup(L"refresh_token", refresh);
            page->m_strAccessToken = access;
            page->m_strRefreshToken = refresh;
        }
        page->m_pOzidSocket = nullptr;
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CInitConfig1::OzidLoginThreadProc no loopback port to listen on");
    }
    page->PostMessage(WM_TELVA_INIT1_END_WAIT);
    return 0;
}

void CInitConfig1::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kAccountTimer) {
        CTelvaPage::OnTimer(nIDEvent);
        return;
    }
    KillTimer(kAccountTimer);
    if (m_pMainWnd)
        m_strAccountName = m_pMainWnd->GetAccountSignInText();
    OnBnClickedSearchNasOzid();
}

LRESULT CInitConfig1::OnCloudNameClick(WPARAM, LPARAM) {
    CString cloud;
    GetDlgItemText(IDC_INIT1_CLOUD_NAME, cloud);
    if (!cloud.IsEmpty()) {
        const BOOL fromAccount = m_bFromAccount;
        const CString chosen = m_strCloudDeviceName;
        m_bAddressTyped = TRUE;
        SetDlgItemText(IDC_INIT1_ADDRESS, cloud);
        m_bFromAccount = fromAccount;
        m_strCloudDeviceName = chosen;
    }
    return 0;
}

void CInitConfig1::OnStatusLinkClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    if (m_strMessage.Find(L"ID=\"1\"") >= 0)
        OnBnClickedSearchNasOzid();
    if (CWnd* title = GetDlgItem(IDC_INIT1_TITLE))
        title->SetFocus();
}

void CInitConfig1::OnOptionsLinkClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    OnConnectionOptionsLink(0, 0);
}

LRESULT CInitConfig1::OnConnectionOptionsLink(WPARAM, LPARAM) {
    m_bSecureLogin = IsDlgButtonChecked(IDC_INIT1_SECURE) == BST_CHECKED;
    CConnectOptionDlg dlg(m_bSecureLogin, this);
    BOOL& use = m_bSecureLogin ? m_bUseSpecifyHttpsPort : m_bUseSpecifyHttpPort;
    USHORT& lan = m_bSecureLogin ? m_wLanHttpsPort : m_wLanHttpPort;
    USHORT& wan = m_bSecureLogin ? m_wInternetHttpsPort : m_wInternetHttpPort;
    dlg.m_bAutoConnect = m_bAutoConnect;
    dlg.m_bSpecifyPort = use;
    if (use) {
        if (lan)
            dlg.m_nLanPort = lan;
        if (wan)
            dlg.m_nWanPort = wan;
    }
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
    TELVA_LOG(TELVA_LOG_SYSINFO,
              L"Advanced Connection Options SSL(%d) UseAutoConnect(%d) UseSpecifyPort(%d) LANPort(%d) InternetPort(%d)",
              m_bSecureLogin, m_bAutoConnect, use, static_cast<int>(lan), static_cast<int>(wan));
    return 0;
}

void CInitConfig1::OnDestroy() {
    if (m_hConnectThread) {
        // Cooperative: the login polls the cancelled flag and its requests end with it.
        __atomic_store_n(&m_lCancelled, 1, __ATOMIC_RELEASE);
        ::WaitForSingleObject(m_hConnectThread, INFINITE);
        ::CloseHandle(m_hConnectThread);
        m_hConnectThread = nullptr;
        m_bLoginRunning = FALSE;
    }
    RunWorkerWithWait();
    CTelvaPage::OnDestroy();
}

// ---- the page factory

CTelvaPage* CTelvaPageFactory::NewPage(int pageType, CTelvaPageDlg* container) {
    if (CTelvaPage* page = NewSettingsPage(pageType, container))
        return page;
    switch (pageType) {
    case TELVA_PAGE_SETUP_FIRST: {
        auto* page = new CInitConfig1(container);
        page->m_pContainer = container;
        return page;
    }
    case TELVA_PAGE_SETUP_PASSWORD:
        return new CInitPasswordConfig(container);
    case TELVA_PAGE_SETUP_2AUTH_PASSWORD:
        return new CInit2AuthPWDConfig(container);
    case TELVA_PAGE_SETUP_TWO_STEP:
        return new CInitTwoStepAuth(container);
    case TELVA_PAGE_SETUP_VERIFY_CODE:
        return new CInitVerifyCodeConfig(container);
    case TELVA_PAGE_SETUP_QR_CODE:
        return new CInitQRCodeConfig(container);
    case TELVA_PAGE_SETUP_APPROVE:
        return new CInitApproveLoginConfig(container);
    case TELVA_PAGE_SETUP_FOLDER_PAIRS:
        return new CInitConfig1_2(container);
    default:
        break;
    }
    return m_pNext ? m_pNext->NewPage(pageType, container) : nullptr;
}

void CTelvaPageFactory::SetPageConnection(CTelvaPage* page, IConnectionService* connection) {
    if (SetSettingsPageConnection(page, connection))
        return;
    if (m_pNext && !dynamic_cast<CInitConfig1*>(page))
        m_pNext->SetPageConnection(page, connection);
}
