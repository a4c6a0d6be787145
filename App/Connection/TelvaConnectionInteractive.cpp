// The interactive login of the connection dialogs: find an address that answers (the relay
// tunnel, the addresses the account service knows for a cloud device name, the typed
// address with its ports, the addresses the NAS names back), open the engine connection and
// read what the dialog hands on with the connection. A NAS that asks for more than a
// password leaves what the next page needs in the page's login-session record.
//
// The connection belongs to the dialog's worker thread while this runs.
#include "TelvaConnection.h"
#include "SharedFlag.h"

#include "OzidDeviceAPI.h"
#include "RelayLibraryService.h"

#include "ApplicationService.h"
#include "NRXIdentityRequests.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Text.h"

#include <memory>
#include <string>

namespace {

constexpr wchar_t kDefaultExcludePatterns[] =
    L"*.~*\t*.!BW!\t~*.*\t#*.*\t*.part*\tthumbs.db\t*.crdownload\t.*\t*.tmp\t*.temp\t*.pst\t*.ost";

// The ports of a scheme by the region: the first and second tried for a typed address
// without a port.
USHORT RegionPort(BOOL bTls, bool first) {
    const bool region2 = TelvaUtils::GetRegion() == 2;
    const bool maker = region2 == first; // the maker's own pair (5000/5001) comes first in region 2
    return bTls ? (maker ? 5001 : 443) : (maker ? 5000 : 8080);
}

void AddCandidate(std::vector<PingAddressEntry>& list, const CString& address, int kind, int type,
                  bool check = true) {
    if (check && (IsUnusableAddress(address) || TelvaUtils::FindAddressEntry(address, &list) >= 0))
        return;
    PingAddressEntry entry;
    entry.strAddress = address;
    entry.nKind = kind;
    entry.nType = type;
    list.push_back(entry);
}

struct LoginLookup {
    DWORD count = 0;
    OzidDeviceRecord** devices = nullptr;
    OzidCloudInfo cloud{};
    bool network = false;
    ~LoginLookup() {
        FreeOzidDeviceInfoList(count, &devices);
        FreeOzidCloudInfo(&cloud);
    }
};

} // namespace

int HostNameAddressType(const CString& name) {
    return TelvaUtils::IsCloudDeviceName(name) ? TELVA_ADDRESS_CLOUD_NAME : TELVA_ADDRESS_DDNS;
}

int CTelvaConnection::InteractiveOpen(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel,
                                      NorbLoginState& state) {
    auto proxy = std::make_unique<NorbProxyInfo>();
    *proxy = NorbProxyInfo{};
    auto addresses = std::make_unique<NorbAddressInfo>();
    *addresses = NorbAddressInfo{};
    HANDLE handle = nullptr;
    RelayOpenArgs args;
    args.strUserName = p->strUserName;
    args.strPassword = p->strPassword;
    args.strPCName = p->strPCName;
    args.strLocalUserUID = p->strLocalUserUID;
    args.strUserAgent = UserAgent();
    args.pCancel = cancel;
    const int result =
        OpenEngineForLogin(m_DestPathInfo.nConnectionType, m_DestPathInfo.nReserved, m_DestPathInfo.szPath,
                           args, login, L"", false, state, &handle, proxy.get(), addresses.get());
    login.unAttemptLimitReached = static_cast<UINT32>(state.nLimitReached);
    if (addresses->szHostAddress[0] || addresses->szLocalAddress[0])
        m_CandidateHost = *addresses;
    if (result == 0 && handle) {
        m_DestPathInfo.hConnection = handle;
        return 0;
    }
    if (result == -21 && m_pOwner)
        m_pOwner->GetProxyInfo(proxy.get());
    if (result == -41 && p->strOtherNasAddress.IsEmpty()) {
        // Who answered in place of the expected NAS.
        const CString url = m_DestPathInfo.szPath;
        const int colon = url.ReverseFind(L':');
        const int port = colon > 0 ? _wtoi(url.Mid(colon + 1)) : m_wPort;
        int proxyMode = 0;
        CString proxyServer, proxyUser, proxyPassword;
        ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
        int identified = 0;
        std::wstring identity(2049, L'\0');
        const int asked = NRXValidIP(
            m_strLoginAddress, port, 0, p->bSSL, p->strUserName, m_strNASUID, m_strNASCUID, UserAgent(),
            proxyMode, proxyServer, proxyUser, proxyPassword, p->strForwardedFor, &identified,
            reinterpret_cast<int*>(cancel), static_cast<int>(PingTimeMs()), nullptr, identity.data(), 2048);
        p->strOtherNasAddress = m_strLoginAddress;
        if (asked == 0 && identity[0])
            p->strOtherNasIdentity = identity.c_str();
    }
    return result == 0 ? -1 : result;
}

void CTelvaConnection::CaptureTwoStep(int result, const NorbLoginState& state, const CString& host,
                                      USHORT port, ConnectionLoginParams* p, ConnectionLoginInfo& login,
                                      LONG* cancel) {
    if ((state.nLoginKind != 0 && state.nLoginKind != 1) || (result != -36 && !(state.dwFlags & 0x40)))
        return;
    login.unFlags = state.dwFlags;
    login.unAttemptLimitReached = static_cast<UINT32>(state.nLimitReached);
    login.strHost = host;
    login.usPort = port;
    login.strForwardedFor = m_strForwardedFor;
    if (result == -36 && (login.unFlags & 2)) {
        GetSecurityQuestion(host, port, p->strUserName, p->strPassword, p->bSSL, p->strForwardedFor, cancel,
                            login.strSecurityQuestion);
    } else if (state.dwFlags & 0x40) {
        const int r =
            GetUserPasswordless(host, port, p->strUserName, p->bSSL, p->strForwardedFor, cancel, &login);
        if (r != 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::TryConnectV11 GetUserPasswordless failed(%d)", r);
    }
}

BOOL CTelvaConnection::QueryServerName(ConnectionLoginParams* p, LONG* cancel) {
    auto info = std::make_unique<NorbConnectionInformation>();
    *info = NorbConnectionInformation{};
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_SERVER_NAME, m_strSlaveID, cancel,
                                     info.get()) != 0)
        return FALSE;
    p->strServerName = info->szServerName;
    return TRUE;
}

BOOL CTelvaConnection::SameCloudDevice(const CString& lookup, LONG* cancel, BOOL bFailedIsSame) {
    auto info = std::make_unique<NorbConnectionInformation>();
    *info = NorbConnectionInformation{};
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_ADDRESSES, m_strSlaveID, cancel,
                                     info.get()) != 0)
        return bFailedIsSame;
    const CString reported = info->addressInfo.szCloudName;
    return reported.IsEmpty() || TelvaUtils::IsSameCloudDevice(reported, lookup);
}

void CTelvaConnection::CloseLoginEngine() {
    if (!m_DestPathInfo.hConnection)
        return;
    HANDLE handle = m_DestPathInfo.hConnection;
    if (NorbCloseConnection(&handle, 1) == 0)
        m_DestPathInfo.hConnection = nullptr;
}

UINT32 CTelvaConnection::TryConnectV11(ConnectionLoginParams* p) {
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process start");
    if (!p) {
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process end");
        return 0;
    }
    LONG* cancel = p->pCancel ? p->pCancel : m_bClosing.Cancel();
    ConnectionLoginInfo& login = p->pLoginInfo ? *p->pLoginInfo : m_LoginInfo;
    const BOOL ssl = p->bSSL;
    const BOOL specified = ssl ? p->bUseSpecifyHttpsPort : p->bUseSpecifyHttpPort;
    const USHORT specLan = specified ? (ssl ? p->wSpecifyLanHttpsPort : p->wSpecifyLanHttpPort) : 0;
    const USHORT specWan = specified ? (ssl ? p->wSpecifyInternetHttpsPort : p->wSpecifyInternetHttpPort) : 0;
    const BOOL forceRelay = m_pOwner && m_pOwner->IsForceSkyrel();
    p->strOtherNasAddress.Empty();
    p->strOtherNasIdentity.Empty();

    // Step 2 of a two-step round that went through the tunnel: the tunnel is still open.
    UINT32 message = 0;
    bool connected = false;
    int lastResult = 0;
    bool lookedUp = false;
    NorbLoginState state{};
    const CString previousUrl = m_DestPathInfo.szPath;
    if (!login.strCode.IsEmpty() && previousUrl.Find(TELVA_RELAY_LOCAL_ADDRESS) >= 0) {
        m_pActiveLoginInfo = &login;
        m_bInteractiveLogin = TRUE;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::TryConnectV11 Try NorbOpenConnection(Skyrel)");
        lastResult = InteractiveOpen(p, login, cancel, state);
        if (lastResult == 0) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection::TryConnectV11 Try NorbOpenConnection(Skyrel) successfully");
            connected = true;
        } else {
            message = static_cast<UINT32>(GetErrorStringID(lastResult, ssl, static_cast<int>(login.unKind)));
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaConnection::TryConnectV11 Try NorbOpenConnection(Skyrel) failed(%d)(%d)(%d)(%d)",
                lastResult, ssl, login.unKind, message);
        }
    } else if (!previousUrl.IsEmpty()) {
        ResetAll();
    }
    m_pActiveLoginInfo = &login;
    m_bInteractiveLogin = TRUE;
    m_strNASUserUID = p->strNASUserUID;
    m_strNASUID = p->strNASUID;
    m_strNASCUID = p->strNASCUID;
    m_strNASUserCUID = p->strNASUserCUID;
    m_bUseSpecifyHttpPort = p->bUseSpecifyHttpPort;
    m_bUseSpecifyHttpsPort = p->bUseSpecifyHttpsPort;
    m_usSpecifyLANHttpPort = p->wSpecifyLanHttpPort;
    m_usSpecifyInternetHttpPort = p->wSpecifyInternetHttpPort;
    m_usSpecifyLANHttpsPort = p->wSpecifyLanHttpsPort;
    m_usSpecifyInternetHttpsPort = p->wSpecifyInternetHttpsPort;

    CString typedHost = p->ChosenNas.strAddress.IsEmpty() ? p->strAddress : p->ChosenNas.strAddress;
    CString lookupText;
    if (!connected && message == 0) {
        // Step 4: this login's host and settings.
        SetChosenHost(p->ChosenNas);
        Lock();
        m_Addresses.clear();
        Unlock();
        // Under the mutex: the main page reads them from its own thread.
        Lock();
        m_bAutoConnect = p->bAutoConnect;
        m_strDefaultAddress = p->strAddress;
        m_strLoginAddress = p->strAddress;
        m_wPort = p->wPort;
        m_bSecureConnect = ssl;
        Unlock();
        m_strLogUserName = p->strUserName;
        m_nSupportKolm = -1;
        login.nRelaySupport = -1;

        // Step 5: a cloud device name is looked up at the account service.
        CTelvaConnection* edited = p->pEditedConnection;
        if (TelvaUtils::IsCloudDeviceName(p->ChosenNas.strAddress) &&
            (p->bAutoConnect || p->bAccountSignIn)) {
            lookupText = p->ChosenNas.strAddress;
        } else if (edited && !edited->m_strOzidEmail.IsEmpty()) {
            OzidTokenInfo tokens;
            tokens.strAccount = edited->m_strOzidEmail;
            if (m_pOwner && m_pOwner->FindOzidTokens(&tokens)) {
                p->strAccessToken = tokens.strAccessToken;
                p->strRefreshToken = tokens.strRefreshToken;
            }
            // The edited connection's cloud name is the device this account reaches.
            if (TelvaUtils::IsCloudDeviceName(edited->m_strCloudDNSAddress))
                lookupText = edited->m_strCloudDNSAddress;
        } else if (p->bAutoConnect && edited && !edited->m_strAccessToken.IsEmpty() &&
                   TelvaUtils::IsCloudDeviceName(edited->m_strCloudDNSAddress)) {
            lookupText = edited->m_strCloudDNSAddress;
            p->strAccessToken = edited->m_strAccessToken;
        }
        std::vector<PingAddressEntry> candidates;
        if (lookupText.Find(L'.') > 0)
            message = LookUpForLogin(p, login, lookupText, forceRelay, candidates, lookedUp);

        // Step 6: the candidates the look-up gave.
        if (!candidates.empty() && message == 0)
            message = TryLookupCandidates(p, login, cancel, lookupText, specLan, specWan, forceRelay,
                                          candidates, connected, lastResult);

        // Step 7: the typed address with its ports.
        if (!connected && message == 0)
            message =
                TryTypedAddress(p, login, cancel, typedHost, specified, forceRelay, connected, lastResult);

        // Step 8: the addresses the NAS named when it answered from elsewhere.
        if (!connected && lastResult == -25)
            TryNamedAddresses(p, login, cancel, specLan, specWan, connected, lastResult);
    }

    if (connected) {
        message = FinishInteractiveLogin(p, login, cancel);
    } else {
        if (lastResult != 0 && message == 0) {
            message = static_cast<UINT32>(GetErrorStringID(lastResult, ssl, static_cast<int>(login.unKind)));
            if (lastResult == -21 && m_pOwner)
                m_pOwner->GetProxyInfo(nullptr);
            if (message == 0 || message == static_cast<UINT32>(-1))
                message = 138;
            if ((message == 138 || message == 317) && lookedUp && m_nSupportKolm == -1 && !p->bAccountSignIn)
                message = 777;
        }
    }
    if (!connected || message == 312) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::TryConnect (Login)(failure)");
        CloseLoginEngine();
    }
    if (!connected && message == 0)
        message = 138;
    if ((message == 0 || message == 138 || message == 777) && !connected && !p->strOtherNasAddress.IsEmpty())
        message = 681;
    m_bInteractiveLogin = FALSE;
    m_pActiveLoginInfo = nullptr;
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process end");
    return message;
}

UINT32 CTelvaConnection::LookUpForLogin(ConnectionLoginParams* p, ConnectionLoginInfo& login,
                                        const CString& lookupText, BOOL forceRelay,
                                        std::vector<PingAddressEntry>& candidates, bool& lookedUp) {
    const CString device = lookupText.Left(lookupText.Find(L'.'));
    const CString host = m_pOwner ? m_pOwner->OzidHost() : CString();
    const CString version = m_pOwner ? m_pOwner->GetClientVersion() : CString();
    lookedUp = true;
    if (p->strAccessToken.IsEmpty()) {
        OzidTokenInfo tokens{CString(), CString(), p->strRefreshToken};
        if (CheckAccessTokenAndUpdate(&tokens))
            p->strAccessToken = tokens.strAccessToken;
    }
    m_strAccessToken = p->strAccessToken;
    int proxyMode = 0;
    CString proxyServer, proxyUser, proxyPassword;
    ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
    const std::string token = win32::WideToUtf8(p->strAccessToken.GetString());

    LoginLookup found;
    if (IRelayLibraryService* relay = TelvaGetRelayLibrary()) {
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud info start");
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Connect Info start");
        char* text = relay->GetCloudInfo(win32::WideToUtf8(device.GetString()).c_str(), token.c_str());
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Connect Info end");
        if (text && text[0]) {
            DWORD deviceParse = 0, networkParse = 0;
            int deviceCode = 0, networkCode = 0;
            const int parsed = OzidAPIGetCloudInfo(text, &found.count, &found.devices, &deviceParse,
                                                   &deviceCode, &found.cloud, &networkParse, &networkCode);
            if (parsed == 0) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::TryConnectV11 OzidAPIGetCloudInfo OK",
                          m_strServerName);
                if (networkParse == 0 && networkCode == 0) {
                    found.network = true;
                    m_nSupportKolm = login.nRelaySupport = found.cloud.bP2PAvailable;
                    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::TryConnectV11 SupportKolm(%d)",
                              m_strServerName, m_nSupportKolm);
                }
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::TryConnectV11 OzidAPIGetCloudInfo failed(%d) "
                          L"dwDeviceInfoParsingResult(%d) nDeviceInfoAPIResturnCode(%d) "
                          L"dwSkyrelInfoParsingResult(%d) "
                          L"nSkyrelInfoAPIResturnCode(%d)",
                          m_strServerName, parsed, deviceParse, deviceCode, networkParse, networkCode);
            }
        } else {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::TryConnectV11 Skyrel_p2p_get_cloud_info failed",
                      m_strServerName);
        }
        if (text)
            relay->FreeCloudInfo(text);
    }
    if (found.count == 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::TryConnectV11 OzidAPIGetDeviceInfoByName",
                  m_strServerName);
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Id start");
        FreeOzidDeviceInfoList(found.count, &found.devices);
        found.count = 0;
        int status = 0;
        const int r = OzidAPIGetDeviceInfoByName(host, p->strAccessToken, device, version, proxyMode,
                                                 proxyServer, proxyUser, proxyPassword, p->pCancel, &status,
                                                 &found.count, &found.devices);
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Id end");
        if (r != 0) {
            FreeOzidDeviceInfoList(found.count, &found.devices);
            found.count = 0;
        } else if (found.count > 0 && found.devices && found.devices[0]) {
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Skyrel Settings start");
            FreeOzidCloudInfo(&found.cloud);
            found.cloud = OzidCloudInfo{};
            if (OzidAPIGetSkyrelSetting(host, p->strAccessToken, found.devices[0]->strDeviceID.c_str(),
                                        version, proxyMode, proxyServer, proxyUser, proxyPassword, p->pCancel,
                                        &found.cloud) == 0 &&
                found.cloud.nSkyrelStatus == OZID_STATE_SUCCESS) {
                found.network = true;
                m_nSupportKolm = login.nRelaySupport = found.cloud.bP2PAvailable;
            }
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Skyrel Settings end");
        }
    }
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud info end");
    if (found.count == 0 || !found.devices || !found.devices[0]) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::TryConnectV11 No such device");
        return 0;
    }

    const OzidDeviceRecord& d = *found.devices[0];
    const OzidCloudInfo& net = found.cloud;
    m_strDeviceID = d.strDeviceID.c_str();
    login.strDeviceID = m_strDeviceID;
    login.strAccessToken = p->strAccessToken;
    candidates.clear();
    if (!p->bAutoConnect && m_nSupportKolm != 1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::TryConnectV11 Not support Kolm");
        return 138;
    }
    AddCandidate(candidates, lookupText, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME);
    m_strDeviceCloudName = lookupText;
    if (found.network && net.dwWanIPv4Count > 0 && net.lppWanIPv4[0])
        m_strForwardedFor = net.lppWanIPv4[0];
    else if (!d.Info.WanIPs.empty())
        m_strForwardedFor = d.Info.WanIPs.front().strIPv4.c_str();
    if (found.network && net.nLanHttpPort > 0 && net.nLanHttpsPort > 0 && net.nWanHttpPort > 0 &&
        net.nWanHttpsPort > 0) {
        m_nCurrentLanHttpPort = m_usInternalHttpPort = static_cast<USHORT>(net.nLanHttpPort);
        m_nCurrentLanHttpsPort = m_usInternalHttpsPort = static_cast<USHORT>(net.nLanHttpsPort);
        m_nCurrentWanHttpPort = m_usExternalHttpPort = static_cast<USHORT>(net.nWanHttpPort);
        m_nCurrentWanHttpsPort = m_usExternalHttpsPort = static_cast<USHORT>(net.nWanHttpsPort);
    } else {
        for (const OzidServiceEntry& s : d.LocalServices) {
            if (s.strServiceName == L"DorviManager") {
                m_usInternalHttpPort = static_cast<USHORT>(s.nInternalPort);
                m_usExternalHttpPort = static_cast<USHORT>(s.nExternalPort);
            } else if (s.strServiceName == L"Secured DorviManager") {
                m_usInternalHttpsPort = static_cast<USHORT>(s.nInternalPort);
                m_usExternalHttpsPort = static_cast<USHORT>(s.nExternalPort);
            }
        }
    }
    if (!p->bAutoConnect && p->wPort == 0)
        p->wPort = p->bSSL ? m_usExternalHttpsPort : m_usExternalHttpPort;

    if (p->bAutoConnect && !forceRelay) {
        const CString gateway = d.Info.LanGateway.strIPv4.c_str();
        if (!gateway.IsEmpty())
            m_strDeviceGateway = gateway;
        AddCandidate(candidates, gateway, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
        const CString model = d.Info.strModelName.c_str();
        if (!model.IsEmpty()) {
            AddCandidate(candidates, model, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_DEVICE_NAME, false);
            m_DeviceLanAddresses.push_back(model);
        }
        std::vector<CString> lan;
        if (found.network)
            for (DWORD i = 0; i < net.dwLanIPv4Count; ++i)
                lan.emplace_back(net.lppLanIPv4[i]);
        if (lan.empty())
            for (const OzidAddressEntry& e : d.Info.LanIPs)
                lan.emplace_back(e.strIPv4.c_str());
        for (const CString& a : lan)
            if (!IsUnusableAddress(a)) {
                AddCandidate(candidates, a, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
                m_DeviceLanAddresses.push_back(a);
            }
        if (found.network) {
            for (DWORD i = 0; i < net.dwWanIPv4Count; ++i) {
                AddCandidate(candidates, net.lppWanIPv4[i], TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
                m_strDeviceWan = net.lppWanIPv4[i];
            }
            for (DWORD i = 0; i < net.dwDdnsCount; ++i) {
                const CString name = net.lppDdnsHostNames[i];
                if (TelvaUtils::IsCloudHostName(name, 2))
                    continue;
                AddCandidate(candidates, name, TELVA_ADDRESS_KIND_INTERNET, HostNameAddressType(name));
                m_DeviceDdnsNames.push_back(name);
            }
        }
        const CString chosenName = p->ChosenNas.strDdnsName;
        if (!chosenName.IsEmpty() && !TelvaUtils::IsCloudHostName(chosenName, 2))
            AddCandidate(candidates, chosenName, TELVA_ADDRESS_KIND_INTERNET,
                         HostNameAddressType(chosenName));
    }
    return 0;
}

USHORT CTelvaConnection::CandidatePort(const PingAddressEntry& entry, CString& host, USHORT specLan,
                                       USHORT specWan, BOOL ssl) const {
    host = entry.strAddress;
    USHORT port = 0;
    const bool lan = entry.nKind == TELVA_ADDRESS_KIND_LAN;
    const int colon = host.Find(L':');
    if (colon > 0) {
        port = static_cast<USHORT>(_wtoi(host.Mid(colon + 1)));
        host = host.Left(colon);
    }
    if (specLan || specWan) {
        if (lan ? specLan : specWan)
            port = lan ? specLan : specWan;
    } else if (port == 0) {
        port = lan ? (ssl ? m_usInternalHttpsPort : m_usInternalHttpPort)
                   : (ssl ? m_usExternalHttpsPort : m_usExternalHttpPort);
    }
    return port ? port : static_cast<USHORT>(TelvaUtils::GetDefaultPort(ssl));
}

UINT32 CTelvaConnection::TryLookupCandidates(ConnectionLoginParams* p, ConnectionLoginInfo& login,
                                             LONG* cancel, const CString& lookupText, USHORT specLan,
                                             USHORT specWan, BOOL forceRelay,
                                             std::vector<PingAddressEntry>& candidates, bool& connected,
                                             int& lastResult) {
    const BOOL ssl = p->bSSL;
    UINT32 message = 0;
    CString reply;
    if (!m_strDeviceID.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::TryConnectV11 Try skyrel");
        USHORT port = specLan ? specLan : (ssl ? m_usInternalHttpsPort : m_usInternalHttpPort);
        if (port == 0)
            port = static_cast<USHORT>(TelvaUtils::GetDefaultPort(ssl));
        CreateConnectionInfo(9, TELVA_RELAY_LOCAL_ADDRESS, p->strUserName, p->strPassword, nullptr,
                             p->strPCName, p->strLocalUserUID, UserAgent(), ssl, &m_DestPathInfo, 0, port,
                             cancel, 0, 0, &reply);
        if (m_DestPathInfo.hConnection) {
            connected = true;
            return 0;
        }
        lastResult = m_nLastRelayResult;
        if (lastResult == -41 && p->strOtherNasAddress.IsEmpty()) {
            p->strOtherNasAddress = lookupText;
            p->strOtherNasIdentity = reply;
        }
        message = static_cast<UINT32>(GetErrorStringID(lastResult, ssl, static_cast<int>(login.unKind)));
        if (message == static_cast<UINT32>(-1))
            message = 138;
        if (lastResult == -21 && m_pOwner)
            m_pOwner->GetProxyInfo(nullptr);
    }
    if (!connected && p->bAutoConnect && candidates.size() > 1 &&
        (message == 0 || message == 138 || message == 317)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::TryConnectV11 Try Others");
        StartPingAddress(&candidates, nullptr, 1);
        // The device's own host and the LAN addresses that answered first, then the
        // cloud name and the public address that answered, then the rest.
        std::vector<PingAddressEntry> order, rest = candidates;
        auto take = [&](const CString& address) {
            for (auto it = rest.begin(); it != rest.end(); ++it)
                if (it->strAddress.CompareNoCase(address) == 0 &&
                    it->dwRoundTripTime != TELVA_PING_NOT_MEASURED) {
                    order.push_back(*it);
                    rest.erase(it);
                    return;
                }
        };
        take(m_strDeviceGateway);
        while (!rest.empty() && rest.front().dwRoundTripTime != TELVA_PING_NOT_MEASURED &&
               IsLanType(rest.front().nType)) {
            order.push_back(rest.front());
            rest.erase(rest.begin());
        }
        take(lookupText);
        take(m_strDeviceWan);
        order.insert(order.end(), rest.begin(), rest.end());
        message = 0;
        const CString typed = p->ChosenNas.strAddress.IsEmpty() ? p->strAddress : p->ChosenNas.strAddress;
        for (const PingAddressEntry& entry : order) {
            if (TelvaUtils::IsCloudHostName(entry.strAddress, 2) &&
                (p->bAccountSignIn || entry.strAddress.CompareNoCase(typed) != 0))
                continue;
            CString host;
            const USHORT port = CandidatePort(entry, host, specLan, specWan, ssl);
            if (!TelvaUtils::IsConnectionAlive()) {
                message = 316;
                break;
            }
            CreateConnectionInfo(0, host, p->strUserName, p->strPassword, nullptr, p->strPCName,
                                 p->strLocalUserUID, UserAgent(), ssl, &m_DestPathInfo, 0, port, cancel, 0, 0,
                                 &reply);
            if (connected || FlagSet(cancel) || forceRelay)
                continue;
            NorbLoginState state{};
            lastResult = InteractiveOpen(p, login, cancel, state);
            if (lastResult == 0) {
                if (!SameCloudDevice(lookupText, cancel, FALSE)) {
                    CloseLoginEngine();
                    continue;
                }
                QueryServerName(p, cancel);
                connected = true;
                break;
            }
            CaptureTwoStep(lastResult, state, host, port, p, login, cancel);
            message = static_cast<UINT32>(GetErrorStringID(lastResult, ssl, static_cast<int>(login.unKind)));
            if (lastResult == -21 && m_pOwner)
                m_pOwner->GetProxyInfo(nullptr);
            if (!(message == 0 || message == 317 || lastResult == -41))
                break;
        }
    }
    if (!connected || message != 0) {
        if (message == 0 || message == static_cast<UINT32>(-1))
            message = 138;
        if (message == 138 && !p->strOtherNasAddress.IsEmpty())
            message = 681;
    }
    return connected ? 0 : message;
}

UINT32 CTelvaConnection::TryTypedAddress(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel,
                                         const CString& typedHost, BOOL specified, BOOL forceRelay,
                                         bool& connected, int& lastResult) {
    const BOOL ssl = p->bSSL;
    const USHORT preferred =
        specified && p->wPort ? p->wPort : static_cast<USHORT>(TelvaUtils::GetDefaultPort(ssl));
    std::vector<PingAddressEntry> list;
    auto add = [&](const CString& host, USHORT port, int kind, int type) {
        CString text;
        text.Format(L"%s:%d", host, port);
        if (TelvaUtils::FindAddressEntry(text, &list) < 0)
            AddCandidate(list, text, kind, type, false);
    };
    const int typedType = GetConnectType(typedHost);
    const int typedKind = IsLanType(typedType) ? TELVA_ADDRESS_KIND_LAN : TELVA_ADDRESS_KIND_INTERNET;
    if (p->wPort) {
        add(typedHost, p->wPort, typedKind, typedType);
    } else {
        add(typedHost, RegionPort(ssl, true), typedKind, typedType);
        add(typedHost, RegionPort(ssl, false), typedKind, typedType);
    }
    if (p->bAutoConnect && p->pEditedConnection) {
        CTelvaConnection* edited = p->pEditedConnection;
        edited->Lock();
        const std::vector<PingAddressEntry> known = edited->m_Addresses;
        edited->Unlock();
        for (const PingAddressEntry& e : known) {
            if (IsUnusableAddress(e.strAddress))
                continue;
            const USHORT spec = e.nKind == TELVA_ADDRESS_KIND_LAN
                                    ? (ssl ? p->wSpecifyLanHttpsPort : p->wSpecifyLanHttpPort)
                                    : (ssl ? p->wSpecifyInternetHttpsPort : p->wSpecifyInternetHttpPort);
            add(e.strAddress, specified && spec ? spec : preferred, e.nKind, e.nType);
        }
    }
    Lock();
    m_Addresses.clear();
    Unlock();
    if (list.size() > 1)
        InitStartPingAddress(&list);

    UINT32 message = 0;
    std::vector<int> results(list.size(), 1);
    int preferredIndex = -1;
    CString reply;
    for (size_t i = 0; i < list.size(); ++i) {
        const CString& text = list[i].strAddress;
        const int colon = text.Find(L':');
        const CString host = colon > 0 ? text.Left(colon) : text;
        const USHORT port = colon > 0 ? static_cast<USHORT>(_wtoi(text.Mid(colon + 1))) : preferred;
        if (port == preferred && preferredIndex < 0)
            preferredIndex = static_cast<int>(i);
        CreateConnectionInfo(0, host, p->strUserName, p->strPassword, nullptr, p->strPCName,
                             p->strLocalUserUID, UserAgent(), ssl, &m_DestPathInfo, 0, port, cancel, 0, 0,
                             &reply);
        if (connected || FlagSet(cancel) || forceRelay)
            continue;
        if (!TelvaUtils::IsConnectionAlive()) {
            message = 316;
            break;
        }
        NorbLoginState state{};
        lastResult = InteractiveOpen(p, login, cancel, state);
        results[i] = lastResult;
        if (lastResult == 0) {
            if (TelvaUtils::IsCloudDeviceName(host) && !SameCloudDevice(host, cancel, TRUE)) {
                CloseLoginEngine();
                continue;
            }
            QueryServerName(p, cancel);
            Lock();
            m_bSecureConnect = ssl;
            Unlock();
            connected = true;
            break;
        }
        if (lastResult == -1 || lastResult == -41 || lastResult >= 0)
            continue;
        CaptureTwoStep(lastResult, state, host, port, p, login, cancel);
        break;
    }
    // The answer reported: a refused or unreachable first port gives way to what the
    // preferred port answered.
    if (!connected && message == 0 && lastResult != -7 && list.size() >= 2 && preferredIndex >= 0) {
        auto weak = [](int r) { return r == -1 || r == -8 || r == -9; };
        int current = results[0];
        for (size_t i = 0; i < results.size(); ++i) {
            if (weak(current) && results[i] != -1 && results[i] != 1)
                current = results[i];
            if (static_cast<int>(i) == preferredIndex) {
                if (!weak(results[i]) && results[i] != 1)
                    current = results[i];
                if (current != -8 && current != -9)
                    break;
            }
        }
        if (current != 1)
            lastResult = current;
    }
    return message;
}

void CTelvaConnection::TryNamedAddresses(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel,
                                         USHORT specLan, USHORT specWan, bool& connected, int& lastResult) {
    std::vector<PingAddressEntry> list;
    BuildLoginCandidateList(list);
    if (list.empty())
        return;
    StartPingAddress(&list, nullptr, 1);
    const BOOL ssl = p->bSSL;
    const NorbAddressInfo& report = m_CandidateHost;
    CString reply;
    for (const PingAddressEntry& entry : list) {
        if (connected || FlagSet(cancel))
            break;
        const bool lan = entry.nKind == TELVA_ADDRESS_KIND_LAN;
        USHORT port = lan ? specLan : specWan;
        if (!port)
            port = static_cast<USHORT>(lan ? (ssl ? report.nHttpsPort : report.nHttpPort)
                                           : (ssl ? report.nExtHttpsPort : report.nExtHttpPort));
        if (!port)
            port = static_cast<USHORT>(TelvaUtils::GetDefaultPort(ssl));
        if (entry.nType == TELVA_ADDRESS_CLOUD_NAME) {
            CreateConnectionInfo(9, entry.strAddress, p->strUserName, p->strPassword, nullptr, p->strPCName,
                                 p->strLocalUserUID, UserAgent(), ssl, &m_DestPathInfo, 0, port, cancel, 0, 0,
                                 &reply);
            if (m_DestPathInfo.hConnection) {
                p->strAddress = entry.strAddress;
                connected = true;
            } else if (m_nLastRelayResult == -41 && p->strOtherNasAddress.IsEmpty()) {
                p->strOtherNasAddress = entry.strAddress;
                p->strOtherNasIdentity = reply;
            }
            continue;
        }
        CreateConnectionInfo(8, entry.strAddress, p->strUserName, p->strPassword, nullptr, p->strPCName,
                             p->strLocalUserUID, UserAgent(), ssl, &m_DestPathInfo, 0, port, cancel, 0, 0,
                             &reply);
        NorbLoginState state{};
        lastResult = InteractiveOpen(p, login, cancel, state);
        if (lastResult == 0 && QueryServerName(p, cancel)) {
            p->strAddress = entry.strAddress;
            connected = true;
        }
    }
}

UINT32 CTelvaConnection::FinishInteractiveLogin(ConnectionLoginParams* p, ConnectionLoginInfo& login,
                                                LONG* cancel) {
    HANDLE h = m_DestPathInfo.hConnection;
    m_bEnabled = TRUE;
    m_bAutoConnect = p->bAutoConnect;
    m_strUserName = m_strLogUserName = p->strUserName;
    m_strPassword = p->strPassword;
    m_strLocalUserUID = p->strLocalUserUID;
    m_strPCName = p->strPCName;
    m_strServerName = p->strServerName;
    m_strDefaultAddress = p->strAddress;
    m_nDefaultAddressType = GetConnectType(m_strDefaultAddress);
    if (m_nDefaultAddressType == TELVA_ADDRESS_CLOUD_NAME && !p->bAutoConnect &&
        m_strLoginAddress == TELVA_RELAY_LOCAL_ADDRESS)
        m_nDefaultAddressType = TELVA_ADDRESS_RELAY_UNKNOWN;
    SetFileFilter(kDefaultExcludePatterns);
    UpdateNASPathList();
    UpdateNASSupportFunc();

    auto query = [&](DWORD mask) {
        auto info = std::make_unique<NorbConnectionInformation>();
        *info = NorbConnectionInformation{};
        const bool ok = NorbGetConnectionInformation(h, mask, m_strSlaveID, cancel, info.get()) == 0;
        return ok ? std::move(info) : std::unique_ptr<NorbConnectionInformation>();
    };
    if (m_strServerName.IsEmpty())
        if (auto info = query(NORB_CI_SERVER_NAME))
            m_strServerName = p->strServerName = info->szServerName;
    auto cgi = query(NORB_CI_SYNC_CGI);
    m_bSyncCGI = cgi ? cgi->bSyncCGI : FALSE;
    auto admin = query(NORB_CI_ADMIN);
    m_bAdminUser = admin ? admin->bIsAdmin : 0;
    if (auto token = query(NORB_CI_TOKEN); token && token->szToken[0]) {
        m_LoginInfo.unKind = LOGIN_KIND_TOKEN;
        m_LoginInfo.strCode = token->szToken;
        m_strVToken = token->szToken;
    } else {
        m_LoginInfo.unKind = LOGIN_KIND_PASSWORD;
        m_LoginInfo.strCode.Empty();
    }
    auto acl = query(NORB_CI_ACL);
    m_nSecondNasFlag = acl ? acl->bACLEnabled : 0;
    if (m_bSyncCGI)
        if (auto slave = query(NORB_CI_SLAVE); slave && slave->szSlaveID[0])
            m_strSlaveID = slave->szSlaveID;

    UINT32 message = 0;
    if (auto ids = query(NORB_CI_IDENTIFIERS)) {
        m_strNASUserUID = ids->szUID;
        m_strNASUID = ids->szSUID;
        m_strNASCUID = ids->szCUID;
        m_strNASUserCUID = ids->szUserCUID;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::TryConnect (Get User UID successfully)");
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::TryConnect (Get User UID failure)");
        message = 312;
    }
    auto mac = query(NORB_CI_MAC);
    if (mac && mac->szMACAddress[0]) {
        m_strMACAddress = mac->szMACAddress;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::TryConnect (Get MacAddress successfully)");
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::TryConnect (Get MacAddress failure)");
        CString chosen = p->ChosenNas.strMACAddress;
        chosen.Remove(L'-');
        if (!chosen.IsEmpty())
            m_strMACAddress = chosen;
    }
    if (auto versions = query(NORB_CI_APP_VERSION | NORB_CI_PACKAGE)) {
        m_strSyncServerVersion = versions->szAppVersion;
        m_strSyncServerPackageVersion = versions->szAppPackageVersion;
    }
    if (message != 0)
        return message;

    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::TryConnect (Login)(successfully), SSL:%d", p->bSSL);
    UpdateNASSyncingFolderList(cancel, FALSE, TRUE);
    RebuildInteractiveAddresses(p, cancel);

    m_nCurrentAddressType = GetConnectType(m_strLoginAddress);
    m_strAddressTypeName = GetAddressTypeName(m_nCurrentAddressType);
    if (IApplicationService* app = TelvaGetApp())
        NorbUpdateIPConnectType(h, TelvaUtils::MapAddressTypeToEngine(m_nCurrentAddressType),
                                static_cast<UINT>(IsLanType(m_nCurrentAddressType)
                                                      ? app->GetNodeListLANModeLimit()
                                                      : app->GetNodeListOthersModeLimit()));
    DeleteProcessedMaxNotifyLogIdxReg();
    DeleteProcessedMaxConfigLogIdxReg();
    return 0;
}
