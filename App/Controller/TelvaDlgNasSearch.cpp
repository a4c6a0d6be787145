// The background LAN search: while a connection cannot reach its NAS, the NAS devices of
// the LAN are asked where they are, and a connection learns its NAS's LAN address from the
// answer with its NAS's MAC address. Anyone on the LAN can answer with any MAC address, so
// an answer is taken only after the NAS at the address it names has said, when asked, that
// it is the connection's NAS; until then nothing of the connection changes.
#include "TelvaDlg.h"

#include "DialogLock.h"
#include "EnumNasShare.h"
#include "NRXIdentityRequests.h"
#include "TelvaDebugLog.h"

#include "Handles.h"
#include "Sync.h"
#include "Threads.h"
#include "User.h"

#include <memory>

// One result on its way to the NAS it names and back.
struct NasHostCheck {
    HWND hWnd = nullptr;
    // Shared, so that a check the program stops waiting for still has its flag.
    std::shared_ptr<int> pCancel;
    UINT unConnectionID = 0;
    CString strMac; // without dashes
    CString strUserName, strNASUID, strNASCUID;
    NasHostInfo host;
    BOOL bConfirmed = FALSE;
};

namespace {

constexpr DWORD kCheckEndWaitMs = 5000;

CString MacWithoutDashes(CString mac) {
    mac.Remove(L'-');
    return mac;
}

USHORT PortOf(int value) {
    return value > 0 && value <= 0xFFFF ? static_cast<USHORT>(value) : 0;
}

DWORD WINAPI NasHostCheckProc(LPVOID param) {
    auto* check = static_cast<NasHostCheck*>(param);
    check->bConfirmed = CTelvaDlg::ConfirmNasHost(*check, check->pCancel.get());
    if (!PostMessageW(check->hWnd, WM_TELVA_NAS_HOST_CHECKED, 0, reinterpret_cast<LPARAM>(check)))
        delete check;
    return 0;
}

// Frees what was posted to the window and not handled (the program ends).
void DropPosted(HWND window) {
    MSG msg{};
    while (PeekMessageW(&msg, window, WM_TELVA_NAS_FINDER_ENTRY, WM_TELVA_NAS_FINDER_ENTRY, PM_REMOVE))
        delete reinterpret_cast<NasFinderEntry*>(msg.lParam);
    while (PeekMessageW(&msg, window, WM_TELVA_NAS_HOST_CHECKED, WM_TELVA_NAS_HOST_CHECKED, PM_REMOVE))
        delete reinterpret_cast<NasHostCheck*>(msg.lParam);
}

} // namespace

BOOL CTelvaDlg::ConfirmNasHost(const NasHostCheck& check, int* cancel) {
    if (check.strNASUID.IsEmpty() || check.strUserName.IsEmpty() || check.host.strAddress.IsEmpty())
        return FALSE;
    // Asked over plain HTTP at the web port it reported, upgraded to its secure port when the
    // NAS sends us there; with no plain port, over the secure port alone.
    const BOOL tls = check.host.usHttpPort == 0;
    const int port = tls ? check.host.usHttpsPort : check.host.usHttpPort;
    if (port == 0)
        return FALSE;
    NasUserIdentity identity;
    if (NRXGetNASUserUID(nullptr, port, check.host.strAddress, check.host.usHttpsPort, tls, check.strUserName,
                         nullptr, 0, L"", L"", L"", L"", nullptr, cancel, &identity, nullptr) != 0)
        return FALSE;
    if (identity.strNasUID.CompareNoCase(check.strNASUID) != 0)
        return FALSE;
    // Where both sides know the NAS's second key, it has to agree as well.
    if (!check.strNASCUID.IsEmpty() && !identity.strNasCUID.IsEmpty() &&
        identity.strNasCUID.CompareNoCase(check.strNASCUID) != 0)
        return FALSE;
    return TRUE;
}

LRESULT CTelvaDlg::OnStartNasEnumeration(WPARAM, LPARAM) {
    if (m_bNasEnumerationStarted || m_pEnumNasShare)
        return 0;
    m_pEnumNasShare = new CEnumNasShare;
    SetTimer(TELVA_TIMER_NAS_ENUMERATION, TELVA_NAS_ENUMERATION_MS, nullptr);
    m_pEnumNasShare->Start(GetSafeHwnd());
    m_bNasEnumerationStarted = TRUE;
    m_bNasEnumerationStopped = FALSE;
    return 0;
}

void CTelvaDlg::StopNasEnumeration() {
    if (!m_pEnumNasShare)
        return;
    KillTimer(TELVA_TIMER_NAS_ENUMERATION);
    delete m_pEnumNasShare;
    m_pEnumNasShare = nullptr;
    m_bNasEnumerationStarted = FALSE;
    m_bNasEnumerationStopped = TRUE;
}

LRESULT CTelvaDlg::OnNasSearchResult(WPARAM, LPARAM lParam) {
    std::unique_ptr<NasFinderEntry> entry(reinterpret_cast<NasFinderEntry*>(lParam));
    if (!entry || m_bExiting)
        return 0;
    const CString mac = MacWithoutDashes(entry->strMac);
    if (mac.IsEmpty())
        return 0;
    auto check = std::make_unique<NasHostCheck>();
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        for (int i = 0; i < m_ConnectionArray.GetCount(); ++i) {
            IConnectionService* connection = m_ConnectionArray.GetAt(i);
            if (!connection || MacWithoutDashes(connection->GetNASMACAddress()).CompareNoCase(mac) != 0)
                continue;
            check->unConnectionID = connection->GetConnectionID();
            check->strUserName = connection->GetUserName();
            check->strNASUID = connection->GetNASUID();
            check->strNASCUID = connection->GetNASCUID();
            break;
        }
    }
    if (check->unConnectionID == 0 || m_NasHostChecks.count(check->unConnectionID))
        return 0; // no such NAS, or its address is being checked already
    NasHostInfo& host = check->host;
    host.strAddress = entry->strAddress;
    host.strLanAddress = entry->strAddress;
    host.strExternalAddress = entry->strReportedAddress;
    host.strDdnsName = entry->strDdnsName;
    host.strCloudName = entry->strCloudName;
    host.strMACAddress = entry->strMac;
    host.usHttpPort = PortOf(entry->nFileManagerPort);
    host.usHttpsPort = PortOf(entry->nFileManagerSslPort);
    check->strMac = mac;
    check->hWnd = GetSafeHwnd();
    check->pCancel = m_pNasCheckCancel;
    const UINT id = check->unConnectionID;
    NasHostCheck* raw = check.release();
    HANDLE thread = CreateThread(nullptr, 0, NasHostCheckProc, raw, 0, nullptr);
    if (!thread) {
        delete raw;
        return 0;
    }
    m_NasHostChecks[id] = thread;
    return 0;
}

LRESULT CTelvaDlg::OnNasHostChecked(WPARAM, LPARAM lParam) {
    std::unique_ptr<NasHostCheck> check(reinterpret_cast<NasHostCheck*>(lParam));
    if (!check)
        return 0;
    auto running = m_NasHostChecks.find(check->unConnectionID);
    if (running != m_NasHostChecks.end()) {
        // The worker posts as its last act.
        WaitForSingleObject(running->second, kCheckEndWaitMs);
        CloseHandle(running->second);
        m_NasHostChecks.erase(running);
    }
    if (!check->bConfirmed || m_bExiting) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnNasSearchResult (%s) not confirmed at %s", check->strMac,
                  check->host.strAddress);
        return 0;
    }
    DialogLock lock(m_hDialogMutex, m_bExiting);
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i) {
        IConnectionService* connection = m_ConnectionArray.GetAt(i);
        // The connection may have been removed or re-linked to another NAS meanwhile.
        if (connection && connection->GetConnectionID() == check->unConnectionID &&
            MacWithoutDashes(connection->GetNASMACAddress()).CompareNoCase(check->strMac) == 0 &&
            connection->GetNASUID().CompareNoCase(check->strNASUID) == 0) {
            connection->SetChosenHost(check->host);
            break;
        }
    }
    return 0;
}

void CTelvaDlg::EndNasSearch() {
    if (m_pEnumNasShare) {
        delete m_pEnumNasShare;
        m_pEnumNasShare = nullptr;
    }
    *m_pNasCheckCancel = 1;
    for (auto& running : m_NasHostChecks) {
        if (WaitForSingleObject(running.second, kCheckEndWaitMs) != WAIT_OBJECT_0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::EndNasSearch a NAS check did not end");
        CloseHandle(running.second);
    }
    m_NasHostChecks.clear();
    DropPosted(GetSafeHwnd());
}
