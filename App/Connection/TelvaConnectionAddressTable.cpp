// The address list rebuilt from the NAS's own report, the engine record of the address a
// login tries, and the address the engine says it is trying.
#include "TelvaConnection.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <memory>

namespace {

CString Text(const WCHAR* field, size_t capacity) {
    return CString(field, static_cast<int>(wcsnlen(field, capacity)));
}

void RemoveType(std::vector<PingAddressEntry>& list, int type) {
    std::erase_if(list, [type](const PingAddressEntry& e) { return e.nType == type; });
}

struct IPTableArgument {
    CString strAddress;
    CTelvaConnection* pConnection = nullptr;
};

int FindByType(const std::vector<PingAddressEntry>& list, int type) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].nType == type)
            return static_cast<int>(i);
    return -1;
}

bool SameText(const CString& a, const CString& b) {
    return !b.IsEmpty() && a.CompareNoCase(b) == 0;
}

} // namespace

void SetAddressEntry(std::vector<PingAddressEntry>& list, const CString& address, int kind, int type,
                     bool first) {
    const int index = TelvaUtils::FindAddressEntry(address, &list);
    if (index >= 0) {
        list[static_cast<size_t>(index)].nKind = kind;
        list[static_cast<size_t>(index)].nType = type;
        return;
    }
    PingAddressEntry entry;
    entry.strAddress = address;
    entry.nKind = kind;
    entry.nType = type;
    list.insert(first ? list.begin() : list.end(), entry);
}

void CTelvaConnection::PostMainPage(UINT message, LPARAM lParam) {
    if (!m_pOwner)
        return;
    if (HWND page = m_pOwner->GetPageWindow(TELVA_PAGE_MAIN))
        PostMessageW(page, message, 0, lParam);
}

int CTelvaConnection::ReplaceNewIPtable(const CString& currentAddress) {
    auto info = std::make_unique<NorbConnectionInformation>();
    *info = NorbConnectionInformation{};
    if (!m_DestPathInfo.hConnection ||
        NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_ADDRESSES, m_strSlaveID,
                                     m_UpdateIPTableStop.Cancel(), info.get()) != 0 ||
        m_UpdateIPTableStop.Get())
        return 1;
    const NorbAddressInfo& report = info->addressInfo;
    CString host = Text(report.szHostAddress, NORB_TEXT);
    if (host.Find(L':') >= 0)
        host = host.Left(host.Find(L':'));
    const CString external = Text(report.szExternalAddress, NORB_TEXT);
    const CString local = Text(report.szLocalAddress, NORB_TEXT);
    const CString cloud = Text(report.szCloudName, NORB_TEXT);
    const CString ddns = Text(report.szDDNSName, NORB_TEXT);
    std::vector<CString> localList, ddnsList;
    TelvaUtils::SplitByComma(Text(report.szLocalAddressList, 2080), localList);
    TelvaUtils::SplitByComma(Text(report.szDDNSNameList, 2080), ddnsList);
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaConnection(%s)::ReplaceNewIPtable ConnectThread(ExternalIP=%s)(HostIP=%s)(LocalIP=%s)"
              L"(Halvane=%s)(DDNS=%s)",
              m_strServerName, external, host, local, cloud, ddns);

    auto takePort = [](int reported, USHORT& stored, int& current) {
        if (reported > 0 && reported <= 0xFFFF) {
            stored = static_cast<USHORT>(reported);
            current = reported;
        }
    };
    takePort(report.nHttpPort, m_usInternalHttpPort, m_nCurrentLanHttpPort);
    takePort(report.nHttpsPort, m_usInternalHttpsPort, m_nCurrentLanHttpsPort);
    takePort(report.nExtHttpPort, m_usExternalHttpPort, m_nCurrentWanHttpPort);
    takePort(report.nExtHttpsPort, m_usExternalHttpsPort, m_nCurrentWanHttpsPort);

    Lock();
    std::vector<PingAddressEntry> list = m_Addresses;
    CString cloudDns = m_strCloudDNSAddress;
    Unlock();
    const bool keepCurrent = !IsUnusableAddress(currentAddress);
    const int currentIndex = keepCurrent ? TelvaUtils::FindAddressEntry(currentAddress, &list) : -1;
    const PingAddressEntry current =
        currentIndex >= 0 ? list[static_cast<size_t>(currentIndex)] : PingAddressEntry();

    if (!IsUnusableAddress(local)) {
        RemoveType(list, TELVA_ADDRESS_LAN);
        SetAddressEntry(list, local, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    }
    for (const CString& address : localList)
        if (!IsUnusableAddress(address))
            SetAddressEntry(list, address, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
    if (!IsUnusableAddress(external)) {
        RemoveType(list, TELVA_ADDRESS_WAN);
        SetAddressEntry(list, external, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
    }
    if (!IsUnusableAddress(host)) {
        const bool listed = TelvaUtils::FindAddressEntry(host, &list) >= 0;
        if (TelvaUtils::IsCloudDeviceName(host)) {
            cloudDns = host;
            const int named = listed ? -1 : FindByType(list, TELVA_ADDRESS_CLOUD_NAME);
            if (named >= 0)
                list[static_cast<size_t>(named)].strAddress = host;
            SetAddressEntry(list, host, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
        } else if (SameText(host, external)) {
            SetAddressEntry(list, host, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
        } else if (SameText(host, ddns)) {
            SetAddressEntry(list, host, TELVA_ADDRESS_KIND_INTERNET,
                            TelvaUtils::IsCloudDeviceName(ddns) ? TELVA_ADDRESS_CLOUD_NAME
                                                                : TELVA_ADDRESS_DDNS);
        } else {
            const int type = GetConnectType(host);
            const int kind = type == TELVA_ADDRESS_LAN || type == TELVA_ADDRESS_DEVICE_NAME
                                 ? TELVA_ADDRESS_KIND_LAN
                                 : TELVA_ADDRESS_KIND_INTERNET;
            const int named =
                type == TELVA_ADDRESS_DEVICE_NAME ? FindByType(list, TELVA_ADDRESS_DEVICE_NAME) : -1;
            if (named >= 0) {
                // One device name per NAS: the entry takes the NAS's name.
                PingAddressEntry& entry = list[static_cast<size_t>(named)];
                entry.strAddress = m_strServerName.IsEmpty() ? host : m_strServerName;
                entry.nKind = TELVA_ADDRESS_KIND_LAN;
                entry.nType = TELVA_ADDRESS_DEVICE_NAME;
            } else {
                SetAddressEntry(list, host, kind, type);
            }
        }
    }
    if (!IsUnusableAddress(cloud)) {
        RemoveType(list, TELVA_ADDRESS_CLOUD_NAME);
        if (TelvaUtils::IsCloudDeviceName(cloud)) {
            if (TelvaUtils::FindAddressEntry(cloud, &list) < 0)
                cloudDns = cloud;
            SetAddressEntry(list, cloud, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
        }
    }
    auto addDdns = [&](const CString& name) {
        SetAddressEntry(list, name, TELVA_ADDRESS_KIND_INTERNET,
                        TelvaUtils::IsCloudDeviceName(name) ? TELVA_ADDRESS_CLOUD_NAME : TELVA_ADDRESS_DDNS);
    };
    if (!IsUnusableAddress(ddns) && !TelvaUtils::IsCloudHostName(ddns, 2)) {
        RemoveType(list, TELVA_ADDRESS_DDNS);
        addDdns(ddns);
    }
    for (const CString& name : ddnsList)
        if (!IsUnusableAddress(name) && !TelvaUtils::IsCloudHostName(name, 2))
            addDdns(name);
    if (currentIndex >= 0 && TelvaUtils::FindAddressEntry(current.strAddress, &list) < 0) {
        list.push_back(current);
        if (current.nType == TELVA_ADDRESS_CLOUD_NAME)
            cloudDns = current.strAddress;
    }
    Lock();
    m_Addresses = list;
    m_strCloudDNSAddress = cloudDns;
    Unlock();
    UpdateEngineAddressInfo();
    return 1;
}

BOOL CTelvaConnection::CreateConnectionInfo(int lookupKind, const CString& address, const CString& userName,
                                            const CString& password, ConnectionEndpoint* endpoint,
                                            const CString& pcName, const CString& localUserUID,
                                            const CString& userAgent, BOOL bTls, SyncPathInfo* pathInfo,
                                            int engineOption, USHORT port, LONG* cancel, int option2,
                                            int option3, CString* replyText) {
    IApplicationService* app = TelvaGetApp();
    if (!app || !pathInfo || address.IsEmpty())
        return 0;
    if (replyText)
        replyText->Empty();
    // The main page reads the address and the scheme under the mutex from its own thread
    // (GetPageFacts): a string written beside that read could be freed under it.
    Lock();
    auto record = std::make_unique<SyncPathInfo>(*pathInfo);
    m_bSecureConnect = bTls;
    m_strLoginAddress = address;
    Unlock();
    if (port != 0)
        m_wPort = port;
    else if (const USHORT iniPort = app->GetMainIniPort())
        m_wPort = iniPort;
    if (m_wPort == 0)
        m_wPort = static_cast<USHORT>(TelvaUtils::GetDefaultPort(bTls));
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::CreateConnectionInfo(%s)", m_strServerName,
              bTls ? L"https://" : L"http://");

    // The device look-ups (kinds 5 to 7) and the relay connect (kind 9) give the host and
    // port they reached, with the engine connection they opened in the record; when they
    // fail the address itself is used.
    RelayOpenArgs args;
    args.strUserName = userName;
    args.strPassword = password;
    args.strPCName = pcName.IsEmpty() ? CString(L"Unknown") : pcName;
    args.strLocalUserUID = localUserUID;
    args.strUserAgent = userAgent;
    args.bTls = bTls;
    args.wPort = m_wPort;
    args.pCancel = cancel;
    args.pReplyText = replyText;
    CString host = address;
    USHORT hostPort = m_wPort;
    CString relayHost;
    USHORT relayPort = 0;
    HANDLE engine = nullptr;
    BOOL reached = FALSE;
    m_nLastRelayResult = 0;
    (void)engineOption, (void)option2, (void)option3;
    if (lookupKind >= 5 && lookupKind <= 7) {
        static const DWORD masks[] = {0xFFDF, 0x10, 0};
        reached = GetDeviceInformationV11(masks[lookupKind - 5], 4, 0, address, args, &relayHost, &relayPort,
                                          &engine, &m_nLastRelayResult);
    } else if (lookupKind == 9) {
        reached = ConnectSkyrel(4, args, &relayHost, &relayPort, &engine, &m_nLastRelayResult);
    }
    if (reached && !relayHost.IsEmpty()) {
        host = relayHost;
        hostPort = relayPort;
        if (engine)
            record->hConnection = engine;
    } else if (address == TELVA_RELAY_LOCAL_ADDRESS && m_dwKolmMappedPort > 0 &&
               m_dwKolmMappedPort <= 0xFFFF) {
        hostPort = static_cast<USHORT>(m_dwKolmMappedPort);
    }

    if (m_pShareManager)
        m_pShareManager->SetServer(host, hostPort);
    Lock();
    m_strLoginAddress = host;
    Unlock();
    if (endpoint) {
        endpoint->strHost = host;
        endpoint->wPort = hostPort;
    }
    CString root;
    root.Format(L"%s%s:%d", bTls ? L"https://" : L"http://", host, hostPort);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::CreateConnectionInfo(Destination root path = %s)",
              m_strServerName, root);
    SetSyncPathText(record->szPath, root);
    SetSyncPathText(record->szConnectPath, root);
    // An engine connection to a NAS, over HTTP or HTTPS.
    record->nConnectionType = 4;
    record->nScheme = bTls ? 6 : 5;
    record->wPathSymbol = L'/';
    Lock();
    *pathInfo = *record;
    Unlock();
    return 1;
}

void CTelvaConnection::EngineStatusCallback(UINT connectionId, LPCWSTR address) {
    IMainWindowService* window = TelvaGetMainWindow();
    if (!address || !address[0] || !window)
        return;
    auto* connection = dynamic_cast<CTelvaConnection*>(window->FindConnection(connectionId));
    if (!connection)
        return;
    connection->Lock();
    connection->m_strEngineAddress = address;
    connection->Unlock();
    if (connection->m_bConnecting.load() && !connection->m_bClosing.Get())
        connection->PostMainPage(WM_USER + 2156, static_cast<LPARAM>(connectionId));
}

unsigned __stdcall CTelvaConnection::ReplaceIPTableThread(void* param) {
    std::unique_ptr<IPTableArgument> argument(static_cast<IPTableArgument*>(param));
    CTelvaConnection* c = argument->pConnection;
    c->Lock();
    HANDLE round = c->m_hPingRoundThread;
    c->m_hPingRoundThread = nullptr;
    c->Unlock();
    if (round) {
        WaitForSingleObject(round, INFINITE);
        CloseHandle(round);
    }
    c->ReplaceNewIPtable(argument->strAddress);
    return 0;
}

BOOL CTelvaConnection::StartReplaceIPTableThread(const CString& address) {
    Lock();
    if (m_hReplaceIPTableThread) {
        if (WaitForSingleObject(m_hReplaceIPTableThread, 0) != WAIT_OBJECT_0) {
            Unlock();
            return 0;
        }
        CloseHandle(m_hReplaceIPTableThread);
        m_hReplaceIPTableThread = nullptr;
    }
    m_UpdateIPTableStop.Set(0);
    auto* argument = new IPTableArgument{address.Left(2047), this};
    m_hReplaceIPTableThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTelvaConnection::ReplaceIPTableThread, argument, 0, nullptr));
    const BOOL started = m_hReplaceIPTableThread != nullptr;
    Unlock();
    if (!started)
        delete argument;
    return started;
}
