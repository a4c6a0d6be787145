// The edit page's NAS search (the LAN list, or the account's devices after a browser sign-in),
// the background read of the current NAS's MAC address, and the links of the status line.
#include "EditConnectionPage.h"

#include "AddNASDlg.h"
#include "EditConnectionResource.h"
#include "InitConfig1.h"
#include "LoginPageControls.h"
#include "MainWindowService.h"
#include "OzidSocketMan.h"
#include "TelvaConnection.h"
#include "TelvaDebugLog.h"
#include "TelvaMenuDlg.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "UserShell.h"

#include <memory>

namespace {

constexpr DWORD kMacWaitMs = 500;

CString FirstAddress(const NasHostInfo& host) {
    for (const CString* text : {&host.strAddress, &host.strLanAddress, &host.strExternalAddress})
        if (!text->IsEmpty())
            return *text;
    return CString();
}

} // namespace

void CCEditConnectionDlg_1::OnSearchClicked() {
    OnBnClickedSearchNas();
}

void CCEditConnectionDlg_1::OnBnClickedSearchNas() {
    if (!m_pMainWnd || m_nBrowserVersion <= 9) {
        OnBnClickedAddNas();
        return;
    }
    TelvaLoginPage::PopupSearchMenu(*this, IDC_EDIT1_SEARCH);
}

LRESULT CCEditConnectionDlg_1::OnSearchMenuCommand(WPARAM wParam, LPARAM) {
    if (wParam == IDS_INIT1_VIA_LAN)
        OnBnClickedAddNas();
    else if (wParam == IDS_INIT1_VIA_OZID)
        OnBnClickedSearchNasOzid();
    return 0;
}

void CCEditConnectionDlg_1::OnBnClickedAddNas() {
    if (m_pMainWnd)
        m_pMainWnd->StopNasEnumeration();
    CAddNASDlg dlg(this);
    dlg.m_strPreselectMac = m_strMACAddress;
    m_pAddNasDlg = &dlg;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR answer = dlg.DoModal();
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    m_pAddNasDlg = nullptr;
    if (answer != IDOK)
        return;
    m_nAddressSource = kLanList;
    m_ChosenHost = dlg.m_ChosenHost;
    const CString address = FirstAddress(m_ChosenHost);
    SetAddressText(address);
    if (!address.IsEmpty()) {
        m_bPickedInDialog = TRUE;
        UpdateOkButton();
    }
}

void CCEditConnectionDlg_1::OnBnClickedSearchNasOzid() {
    BOOL started = FALSE;
    if (m_hOzidLoginThread) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CCEditConnectionDlg_1::OnBnClickedSearchNasOzid m_hOzidLoginThread(ERROR_INVALID_HANDLE)!");
    } else {
        m_hOzidLoginThread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CCEditConnectionDlg_1::OzidLoginThreadProc, this, 0, nullptr));
        started = m_hOzidLoginThread != nullptr;
        if (started) {
            RunWaitDialog(IDS_WAITING);
            // Closed by the user while the browser still signs in: the listening socket goes,
            // and the thread is given a second to end.
            if (::WaitForSingleObject(m_hOzidLoginThread, 0) == WAIT_TIMEOUT) {
                if (COzidSocketMan* socket = m_pOzidSocket.load()) {
                    socket->CloseListenSocket();
                    ::Sleep(1000);
                }
                if (::WaitForSingleObject(m_hOzidLoginThread, 1000) == WAIT_TIMEOUT)
                    ::TerminateThread(m_hOzidLoginThread, 0);
            }
            ::CloseHandle(m_hOzidLoginThread);
            m_hOzidLoginThread = nullptr;
            TelvaUtils::ForceForegroundWindow(m_pMainWnd ? m_pMainWnd->GetMainWindowHandle() : nullptr);
        }
    }
    if (m_strAccessToken.IsEmpty())
        return;
    CAddNASDlg dlg(this);
    dlg.m_bAccountMode = TRUE;
    dlg.m_strAccessToken = m_strAccessToken;
    dlg.m_strPreselectMac = m_strMACAddress;
    m_pAddNasDlg = &dlg;
    if (m_pMainWnd)
        m_pMainWnd->IncreaseOpenBoxCount();
    const INT_PTR answer = dlg.DoModal();
    if (m_pMainWnd)
        m_pMainWnd->DecreaseOpenBoxCount();
    m_pAddNasDlg = nullptr;
    if (answer != IDOK)
        return;
    m_nAddressSource = kAccountList;
    m_ChosenHost = dlg.m_ChosenHost;
    m_strAccountCloudName = m_ChosenHost.strCloudName;
    m_ChosenHost.strAddress = m_ChosenHost.strCloudName;
    const CString address = m_ChosenHost.strCloudName;
    SetAddressText(m_ChosenHost.strDisplayName.IsEmpty() ? address : m_ChosenHost.strDisplayName);
    if (!address.IsEmpty()) {
        m_bPickedInDialog = TRUE;
        UpdateOkButton();
        if (m_bOzidExpiredShown) {
            m_bOzidExpiredShown = FALSE;
            ShowMessage(CString(), TRUE);
        }
    }
}

unsigned __stdcall CCEditConnectionDlg_1::OzidLoginThreadProc(void* param) {
    auto* page = static_cast<CCEditConnectionDlg_1*>(param);
    auto socket = std::make_unique<COzidSocketMan>();
    bool listening = false;
    for (USHORT port : CInitConfig1::kOzidPorts)
        if ((listening = socket->InitialAndConnect(port)))
            break;
    if (listening) {
        const CString url = socket->GetURL();
        if (!url.IsEmpty()) {
            ::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
            page->m_pOzidSocket = socket.get();
            if (socket->Recv() && !socket->IsEmpty()) {
                CString access, refresh;
                socket->Lookup(L"access_token", access);
                socket->Lookup(L"refresh_token", refresh);
                page->m_strAccessToken = access;
                page->m_strRefreshToken = refresh;
            }
            page->m_pOzidSocket = nullptr;
        }
    } else {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CCEditConnectionDlg_1::OzidLoginThreadProc no loopback port to listen on");
    }
    page->PostMessage(WM_USER + 2119);
    return 0;
}

LRESULT CCEditConnectionDlg_1::OnFetchMacAddress(WPARAM, LPARAM) {
    if (m_strMACAddress.IsEmpty()) {
        HANDLE thread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CCEditConnectionDlg_1::FetchMacAddressThreadProc, this, 0, nullptr));
        if (thread) {
            WaitWithDialog(thread, kMacWaitMs);
            ::WaitForSingleObject(thread, INFINITE);
            ::CloseHandle(thread);
        }
    }
    SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return 0;
}

unsigned __stdcall CCEditConnectionDlg_1::FetchMacAddressThreadProc(void* param) {
    auto* page = static_cast<CCEditConnectionDlg_1*>(param);
    CTelvaConnection* connection = page->m_pConnection;
    HANDLE engine = connection ? connection->GetNasEngineConnection() : nullptr;
    if (engine && page->IsEditedValid()) {
        auto info = std::make_unique<NorbConnectionInformation>();
        if (NorbGetConnectionInformation(engine, NORB_CI_MAC, connection->GetSlaveID(),
                                         page->OpenerCancelled(), info.get()) == 0) {
            const CString mac = info->szMACAddress;
            if (mac.GetLength() > 1) {
                connection->SaveMACAddrRegistry(mac);
                page->m_strMACAddress = mac;
            }
        }
    }
    page->PostMessage(WM_USER + 2119);
    return 0;
}

void CCEditConnectionDlg_1::OnStatusLinkClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const auto* link = reinterpret_cast<const NMLINK*>(pNMHDR);
    const CString id = link ? CString(link->item.szID) : CString();
    if (!id.IsEmpty() && id[0] == L'1')
        OnBnClickedSearchNasOzid();
    else if (!id.IsEmpty() && id[0] == L'2')
        ::ShellExecuteW(nullptr, L"open", TELVA_HELP_OZID_URL, nullptr, nullptr, SW_SHOWNORMAL);
    else if (!id.IsEmpty() && id[0] == L'3' && m_pMainWnd)
        m_pMainWnd->CheckUpdateNow(1);
    if (CWnd* title = GetDlgItem(IDC_EDIT1_TITLE))
        title->SetFocus();
}
