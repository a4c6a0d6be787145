// The relay tunnel of a connection, the account-service look-up of a cloud device name and
// the connection's access token.
//
// The tunnel's local end (127.0.0.1 and the mapped port) stands for the NAS while the relay
// carries the engine connection. The relay library reports state changes on its own
// thread; the callback only starts the close thread, so no relay call is ever made from
// inside the library's callback, and the library's close (which waits for that thread) is
// never called with the connection mutex held.
#include "TelvaConnection.h"
#include "SharedFlag.h"

#include "OzidAPI.h"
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

std::string Narrow(const CString& text) {
    return win32::WideToUtf8(text.GetString());
}

// Milliseconds by the performance counter.
LONGLONG CounterMs() {
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart ? now.QuadPart * 1000 / frequency.QuadPart : 0;
}

// The look-ups of one connection are at least this far apart.
constexpr LONGLONG kLookupIntervalMs = 600000;

// Releases what a look-up handed out, on every path.
struct LookupResults {
    DWORD count = 0;
    OzidDeviceRecord** devices = nullptr;
    OzidCloudInfo cloud{};
    ~LookupResults() {
        FreeOzidDeviceInfoList(count, &devices);
        FreeOzidCloudInfo(&cloud);
    }
};

bool AllFourPorts(const OzidCloudInfo& c) {
    return c.nLanHttpPort > 0 && c.nLanHttpsPort > 0 && c.nWanHttpPort > 0 && c.nWanHttpsPort > 0;
}

USHORT AsPort(int value) {
    return value > 0 && value <= 0xFFFF ? static_cast<USHORT>(value) : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The tunnel

int CTelvaConnection::OpenKolmTunnel(DWORD servicePort, DWORD* mappedPort, LONG* cancel) {
    IRelayLibraryService* relay = TelvaGetRelayLibrary();
    if (mappedPort)
        *mappedPort = 0;
    if (FlagSet(cancel) || !relay || m_nSupportKolm != 1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::OpenKolmTunnel failed(supportKolm=%d/%d)",
                  m_strServerName, relay != nullptr, m_nSupportKolm);
        return -1;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::OpenKolmTunnel ServicePort=%d", m_strServerName,
              servicePort);
    CloseKolmTunnel();
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Kolm start");
    void* session = relay->CreateSession();
    if (!session) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::OpenKolmTunnel Skyrel_p2p_create_session failed",
                  m_strServerName);
        return -1;
    }
    relay->SetStateChangeCallback(session, &CTelvaConnection::KolmTunnelStatusCallback, this);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::OpenKolmTunnel Start to get port mapping",
              m_strServerName);

    OzidTokenInfo tokens = AccountTokens();
    if (tokens.strAccessToken.IsEmpty())
        CheckAccessTokenAndUpdate(&tokens);
    DWORD mapped = 0;
    if (!tokens.strAccessToken.IsEmpty()) {
        const std::string deviceId = Narrow(m_strDeviceID);
        for (int attempt = 0; attempt < 5 && !FlagSet(cancel); ++attempt) {
            if (attempt > 0)
                Sleep(500);
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Kolm Connect start");
            const int connected =
                relay->Connect(session, deviceId.c_str(), Narrow(tokens.strAccessToken).c_str());
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Kolm Connect end");
            if (connected == 0 || connected == -3) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::OpenKolmTunnel Skyrel_p2p_connect",
                          m_strServerName);
                TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Kolm StartProxy start");
                const int port = relay->StartTunnel(session, 0, static_cast<int>(servicePort));
                TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Kolm StartProxy end");
                if (port > 0) {
                    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::OpenKolmTunnel Skyrel_p2p_start_tunnel",
                              m_strServerName);
                    mapped = static_cast<DWORD>(port);
                    break;
                }
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::OpenKolmTunnel Skyrel_p2p_start_tunnel failed(result=%d)",
                          m_strServerName, port);
            } else if (connected == -1) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::OpenKolmTunnel Skyrel_p2p_connect(-1)",
                          m_strServerName);
                CheckAccessTokenAndUpdate(&tokens);
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::OpenKolmTunnel Skyrel_p2p_connect failed(result=%d)",
                          m_strServerName, connected);
            }
        }
    }
    Lock();
    m_pKolmSession = session;
    m_dwKolmMappedPort = mapped;
    Unlock();
    if (mappedPort)
        *mappedPort = mapped;
    int result = -1;
    if (mapped == 0) {
        CloseKolmTunnel();
    } else {
        const int type = GetSkyrelTunnelTypeByKolmConnType(TRUE);
        Lock();
        m_eSkyrelTunnelType = type;
        Unlock();
        result = 0;
    }
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Kolm end");
    return result;
}

void CTelvaConnection::CloseKolmTunnel() {
    Lock();
    void* session = m_pKolmSession;
    m_pKolmSession = nullptr;
    m_dwKolmMappedPort = 0;
    m_eSkyrelTunnelType = 0;
    Unlock();
    // Outside the mutex: the library's close waits for its callback thread, which may be
    // waiting for the mutex.
    if (session)
        if (IRelayLibraryService* relay = TelvaGetRelayLibrary())
            relay->CloseSession(session);
}

int CTelvaConnection::GetSkyrelTunnelTypeByKolmConnType(BOOL bLog) {
    IRelayLibraryService* relay = TelvaGetRelayLibrary();
    Lock();
    void* session = m_pKolmSession;
    Unlock();
    if (!session || !relay)
        return 0;
    const int mode = relay->GetConnectionMode(session);
    static const LPCWSTR names[] = {nullptr, L"P2P", L"Relay", L"Lan"};
    if (mode >= 1 && mode <= 3) {
        if (bLog)
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Connect Type Halvane Link v2 - %s", names[mode]);
        return mode;
    }
    if (mode == -1) {
        if (bLog)
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Connect Type Halvane Link v2 - None");
        return 0;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetSkyrelTunnelTypeByKolmConnType Unknown type(%d)",
              m_strServerName, mode);
    return 0;
}

void CTelvaConnection::KolmTunnelStatusCallback(int state, void* context) {
    auto* c = static_cast<CTelvaConnection*>(context);
    if (!c)
        return;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::KolmTunnelStatusCallback(%d)", c->m_strServerName,
              state);
    static const LPCWSTR words[] = {nullptr,      L"new",          L"signaling", L"connecting",
                                    L"connected", L"disconnected", L"failed",    L"auth error"};
    if (state >= 1 && state <= 7)
        TELVA_LOG(state >= 6 ? TELVA_LOG_ERROR : TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::KolmTunnelStatusCallback %s", c->m_strServerName, words[state]);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::KolmTunnelStatusCallback unknown state(%d)",
                  c->m_strServerName, state);
    if (state != 6 && state != 7)
        return;
    c->Lock();
    if (!c->m_bClosing.Get() && c->m_pKolmSession && !c->m_hKolmCloseThread) {
        c->m_hKolmCloseThread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CTelvaConnection::KolmCloseSessionThread, c, 0, nullptr));
        if (c->m_hKolmCloseThread)
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection(%s)::KolmTunnelStatusCallback KolmCloseSessionThread start",
                      c->m_strServerName);
        else
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::KolmTunnelStatusCallback KolmCloseSessionThread failed(%d)",
                      c->m_strServerName, GetLastError());
    }
    c->Unlock();
}

unsigned __stdcall CTelvaConnection::KolmCloseSessionThread(void* param) {
    auto* c = static_cast<CTelvaConnection*>(param);
    c->CloseKolmTunnel();
    c->Lock();
    if (c->m_hKolmCloseThread) {
        CloseHandle(c->m_hKolmCloseThread);
        c->m_hKolmCloseThread = nullptr;
    }
    c->Unlock();
    return 1;
}

void CTelvaConnection::WaitKolmCloseThread() {
    // The close thread clears its handle as its last step under the mutex; it touches the
    // connection no more after that.
    for (int i = 0; i < 3000; ++i) {
        Lock();
        const bool running = m_hKolmCloseThread != nullptr;
        Unlock();
        if (!running)
            return;
        Sleep(10);
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::Stop KolmCloseSessionThread still running",
              m_strServerName);
}

// ---------------------------------------------------------------------------------------
// The engine connection over the tunnel

OzidTokenInfo CTelvaConnection::AccountTokens() {
    OzidTokenInfo tokens;
    tokens.strAccount = m_strOzidEmail;
    if (!m_strOzidEmail.IsEmpty()) {
        if (m_pOwner)
            m_pOwner->FindOzidTokens(&tokens);
    } else {
        tokens.strAccessToken = m_strAccessToken;
    }
    return tokens;
}

int CTelvaConnection::OpenEngineForLogin(int type, int reserved, const CString& url,
                                         const RelayOpenArgs& args, const ConnectionLoginInfo& login,
                                         const CString& slave, bool statusCallback, NorbLoginState& state,
                                         HANDLE* handle, NorbProxyInfo* proxy, NorbAddressInfo* addresses) {
    int proxyMode = 0;
    CString proxyServer, proxyUser, proxyPassword;
    ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
    state = NorbLoginState{};
    state.nLoginKind = static_cast<int32_t>(login.unKind);
    state.lpCode = login.strCode.IsEmpty() ? nullptr : login.strCode.GetString();
    int32_t reached = 0;
    DWORD timeout = 30000;
    const CString clientVersion = m_pOwner ? m_pOwner->GetClientVersion() : CString();
    return NorbOpenConnection(type, reserved, url, args.strUserName, args.strPassword, proxyMode, proxyServer,
                              proxyUser, proxyPassword, args.strPCName, args.strLocalUserUID,
                              TelvaUtils::CreateTelvaLoginUID(args.strLocalUserUID), 1, 4, m_strNASUserUID,
                              m_strNASUID, m_strNASCUID, m_strNASUserCUID, &reached, args.pCancel, L"5.0.0",
                              clientVersion, args.strUserAgent, m_strForwardedFor, L"", slave, &timeout,
                              TelvaUtils::GetRegion() == 2 ? 1 : 0, &state, statusCallback ? 1 : 0,
                              statusCallback ? &CTelvaConnection::EngineStatusCallback : nullptr,
                              statusCallback ? m_unConnectionID : 0, handle, proxy, addresses);
}

BOOL CTelvaConnection::OpenEngineOverTunnel(const RelayOpenArgs& args, LPCWSTR caller, LPCWSTR marker,
                                            CString* outHost, USHORT* outPort, HANDLE* outEngine,
                                            int* pResult) {
    Lock();
    const DWORD mapped = m_dwKolmMappedPort;
    Unlock();
    CString root;
    root.Format(L"%s%s:%d", args.bTls ? L"https://" : L"http://", TELVA_RELAY_LOCAL_ADDRESS, mapped);
    ConnectionLoginInfo& login = ActiveLoginInfo();
    NorbLoginState state{};
    auto proxy = std::make_unique<NorbProxyInfo>();
    *proxy = NorbProxyInfo{};
    auto addresses = std::make_unique<NorbAddressInfo>();
    *addresses = NorbAddressInfo{};
    HANDLE handle = nullptr;
    RelayOpenArgs open = args;
    open.pCancel = m_bClosing.Cancel();
    int result = OpenEngineForLogin(4, 0, root, open, login, m_strSlaveID, true, state, &handle, proxy.get(),
                                    addresses.get());
    if (result == 0 && handle) {
        auto info = std::make_unique<NorbConnectionInformation>();
        *info = NorbConnectionInformation{};
        const DWORD mask = m_bInteractiveLogin ? NORB_CI_ACCESS : NORB_CI_STATE;
        const int queried =
            NorbGetConnectionInformation(handle, mask, m_strSlaveID, args.pCancel, info.get());
        if (queried == 0 && (m_bInteractiveLogin || info->nAccessRight == 2)) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::%s (Link with Skyrel mode%s)", m_strServerName,
                      caller, marker);
            m_bRelayConnection = TRUE;
            if (outHost)
                *outHost = TELVA_RELAY_LOCAL_ADDRESS;
            if (outPort)
                *outPort = static_cast<USHORT>(mapped);
            if (outEngine)
                *outEngine = handle;
            else
                NorbCloseConnection(&handle, 1);
            if (pResult)
                *pResult = 0;
            return TRUE;
        }
        result = -32; // the NAS did not let the account in
    } else if (result == 0) {
        result = -1;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s (Link with Skyrel mode)(failure)%s(dwStatus=%d)",
              m_strServerName, caller, marker, result);
    if (result == -36 || (state.dwFlags & 0x40)) {
        // The NAS wants more than a password: the next page signs in through this tunnel.
        login.unFlags = state.dwFlags;
        login.unAttemptLimitReached = static_cast<UINT32>(state.nLimitReached);
        login.strHost = TELVA_RELAY_LOCAL_ADDRESS;
        login.usPort = static_cast<USHORT>(mapped);
        login.strForwardedFor = m_strForwardedFor;
        login.strAccessToken = AccountTokens().strAccessToken;
        login.strDeviceID = m_strDeviceID;
        login.nRelaySupport = m_nSupportKolm;
        if (result == -36 && (state.dwFlags & 2)) {
            GetSecurityQuestion(login.strHost, login.usPort, args.strUserName, args.strPassword, args.bTls,
                                m_strForwardedFor, args.pCancel, login.strSecurityQuestion);
        } else if (state.dwFlags & 0x40) {
            const int passwordless = GetUserPasswordless(login.strHost, login.usPort, args.strUserName,
                                                         args.bTls, m_strForwardedFor, args.pCancel, &login);
            if (passwordless != 0)
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::ConnectSkyrel GetUserPasswordless failed(%d)",
                          passwordless);
        }
    }
    if (handle)
        NorbCloseConnection(&handle, 1);
    if (result == -41 && args.pReplyText) {
        int proxyModeIdentity = 0;
        CString server, user, password;
        ProxySettings(proxyModeIdentity, server, user, password);
        int identified = 0;
        std::wstring identity(2049, L'\0');
        if (NRXValidIP(TELVA_RELAY_LOCAL_ADDRESS, static_cast<int>(mapped), 0, args.bTls, args.strUserName,
                       m_strNASUID, m_strNASCUID, UserAgent(), proxyModeIdentity, server, user, password,
                       m_strForwardedFor, &identified, reinterpret_cast<int*>(args.pCancel),
                       static_cast<int>(PingTimeMs()), nullptr, identity.data(), 2048) == 0)
            *args.pReplyText = identity.c_str();
    }
    if (pResult)
        *pResult = result;
    return FALSE;
}

USHORT CTelvaConnection::RelayServicePort(const RelayOpenArgs& args, bool reported) const {
    if (args.bTls) {
        if (m_bUseSpecifyHttpsPort && m_usSpecifyLANHttpsPort)
            return m_usSpecifyLANHttpsPort;
        if (AsPort(m_nCurrentLanHttpsPort))
            return AsPort(m_nCurrentLanHttpsPort);
        if (reported && m_usInternalHttpsPort)
            return m_usInternalHttpsPort;
    } else {
        if (m_bUseSpecifyHttpPort && m_usSpecifyLANHttpPort)
            return m_usSpecifyLANHttpPort;
        if (AsPort(m_nCurrentLanHttpPort))
            return AsPort(m_nCurrentLanHttpPort);
        if (reported && m_usInternalHttpPort)
            return m_usInternalHttpPort;
    }
    return args.wPort;
}

BOOL CTelvaConnection::ConnectSkyrel(int engineType, const RelayOpenArgs& args, CString* outHost,
                                     USHORT* outPort, HANDLE* outEngine, int* pResult) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectSkyrel", m_strServerName);
    const USHORT servicePort = RelayServicePort(args, false);
    CloseKolmTunnel();
    DWORD mapped = 0;
    if (OpenKolmTunnel(servicePort, &mapped, args.pCancel) != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::ConnectSkyrel (OpenKolmTunnel failure)",
                  m_strServerName);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::ConnectSkyrel failure", m_strServerName);
        if (pResult)
            *pResult = -1;
        return FALSE;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectSkyrel (Kolm)(OpenKolmTunnel successfully)",
              m_strServerName);
    return OpenEngineOverTunnel(args, L"ConnectSkyrel", L"", outHost, outPort, outEngine, pResult);
}

// ---------------------------------------------------------------------------------------
// The account-service look-up

BOOL CTelvaConnection::TryRelayForLookup(DWORD optionMask, USHORT servicePort, const RelayOpenArgs& args,
                                         LPCWSTR tryLine, LPCWSTR marker, CString* outHost, USHORT* outPort,
                                         HANDLE* outEngine, int* pResult) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::GetDeviceInformationV11 %s", m_strServerName, tryLine);
    CloseKolmTunnel();
    DWORD mapped = 0;
    if (OpenKolmTunnel(servicePort, &mapped, args.pCancel) != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetDeviceInformationV11 (OpenKolmTunnel failure)",
                  m_strServerName);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::GetDeviceInformationV11 failed", m_strServerName);
        return FALSE;
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaConnection(%s)::GetDeviceInformationV11 Skyrel dwServicePort = %d , dwMappedPort = %d",
              m_strServerName, servicePort, mapped);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::GetDeviceInformationV11 (OpenKolmTunnel successfully)",
              m_strServerName);
    if (optionMask & 0x20) {
        if (outHost)
            *outHost = TELVA_RELAY_LOCAL_ADDRESS;
        if (outPort)
            *outPort = static_cast<USHORT>(mapped);
        return TRUE;
    }
    return OpenEngineOverTunnel(args, L"GetDeviceInformationV11", marker, outHost, outPort, outEngine,
                                pResult);
}

BOOL CTelvaConnection::GetDeviceInformationV11(DWORD optionMask, int engineType, int reserved,
                                               const CString& address, const RelayOpenArgs& args,
                                               CString* outHost, USHORT* outPort, HANDLE* outEngine,
                                               int* pResult) {
    m_bRelayConnection = FALSE;
    if (!TelvaUtils::IsCloudDeviceName(address))
        return FALSE;
    const int dot = address.Find(L'.');
    const CString deviceName = dot > 0 ? address.Left(dot) : CString();
    if (deviceName.IsEmpty())
        return FALSE;

    if ((optionMask & 0x10) && !m_strDeviceID.IsEmpty() && (m_nCurrentLanHttpPort || m_usInternalHttpPort) &&
        TryRelayForLookup(optionMask, RelayServicePort(args, true), args, L"(Try Skyrel first)", L" first",
                          outHost, outPort, outEngine, pResult))
        return TRUE;

    if (m_nDeviceLookupStatus == 7 || m_nDeviceLookupStatus == 8 || m_nDeviceLookupStatus == 9)
        return FALSE;
    const LONGLONG now = CounterMs();
    if (m_llLastDeviceQuery != 0 && now - m_llLastDeviceQuery <= kLookupIntervalMs)
        return FALSE;

    const CString host = m_pOwner ? m_pOwner->OzidHost() : CString();
    const CString version = m_pOwner ? m_pOwner->GetClientVersion() : CString();
    ++m_unDeviceLookupCount;
    m_llLastDeviceQuery = now ? now : 1;
    OzidTokenInfo tokens = AccountTokens();
    if (tokens.strAccessToken.IsEmpty())
        CheckAccessTokenAndUpdate(&tokens);
    int proxyMode = 0;
    CString proxyServer, proxyUser, proxyPassword;
    ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);

    LookupResults found;
    bool networkRead = false;
    if (IRelayLibraryService* relay = TelvaGetRelayLibrary()) {
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud info start");
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Connect Info start");
        char* text = relay->GetCloudInfo(Narrow(deviceName).c_str(), Narrow(tokens.strAccessToken).c_str());
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Connect Info end");
        if (text && text[0]) {
            DWORD deviceParse = 0, networkParse = 0;
            int deviceCode = 0, networkCode = 0;
            const int parsed = OzidAPIGetCloudInfo(text, &found.count, &found.devices, &deviceParse,
                                                   &deviceCode, &found.cloud, &networkParse, &networkCode);
            if (parsed != 0) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::GetDeviceInformationV11 OzidAPIGetCloudInfo failed(%d) "
                          L"dwDeviceInfoParsingResult(%d) nDeviceInfoAPIResturnCode(%d) "
                          L"dwSkyrelInfoParsingResult(%d) "
                          L"nSkyrelInfoAPIResturnCode(%d)",
                          m_strServerName, parsed, deviceParse, deviceCode, networkParse, networkCode);
            } else {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaConnection(%s)::GetDeviceInformationV11 OzidAPIGetCloudInfo OK",
                          m_strServerName);
                if (networkParse == 0 && networkCode == 0) {
                    networkRead = true;
                    m_nSupportKolm = found.cloud.bP2PAvailable;
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaConnection(%s)::GetDeviceInformationV11 SupportKolm(%d)",
                              m_strServerName, m_nSupportKolm);
                }
            }
        } else {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::GetDeviceInformationV11 Skyrel_p2p_get_cloud_info failed",
                      m_strServerName);
        }
        if (text)
            relay->FreeCloudInfo(text);
    }

    int apiResult = 0, apiStatus = 0;
    if (found.count == 0) {
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Id start");
        for (int attempt = 0; attempt < 3; ++attempt) {
            FreeOzidDeviceInfoList(found.count, &found.devices);
            found.count = 0;
            apiStatus = 0;
            apiResult = OzidAPIGetDeviceInfoByName(
                host, tokens.strAccessToken, deviceName, version, proxyMode, proxyServer, proxyUser,
                proxyPassword, m_bClosing.Cancel(), &apiStatus, &found.count, &found.devices);
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaConnection(%s)::GetDeviceInformationV11 OzidAPIGetDeviceInfoByName dwAPIResult(%d) "
                L"uAPIResult(%d) devices(%d)",
                m_strServerName, apiResult, apiStatus, found.count);
            if (apiResult == 10 || (apiResult != 0 && apiResult != 12 &&
                                    (apiStatus == OZID_STATE_1013001 || apiStatus == OZID_STATE_1013002))) {
                if (!CheckAccessTokenAndUpdate(&tokens))
                    break;
            } else if (apiResult == 12) {
                Sleep(1000);
            } else {
                break;
            }
        }
        TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud Device Id end");
        if (apiResult == 0 && found.count > 0 && found.devices && found.devices[0]) {
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Skyrel Settings start");
            FreeOzidCloudInfo(&found.cloud);
            found.cloud = OzidCloudInfo{};
            const int settings = OzidAPIGetSkyrelSetting(
                host, tokens.strAccessToken, found.devices[0]->strDeviceID.c_str(), version, proxyMode,
                proxyServer, proxyUser, proxyPassword, m_bClosing.Cancel(), &found.cloud);
            if (settings == 0 && found.cloud.nSkyrelStatus == OZID_STATE_SUCCESS) {
                networkRead = true;
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaConnection(%s)::GetDeviceInformationV11 OzidAPIGetSkyrelSetting skyrel(%s)",
                          m_strServerName, found.cloud.szSkyrelID);
                m_nSupportKolm = found.cloud.bP2PAvailable;
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::GetDeviceInformationV11 SupportKolm(%d)",
                          m_strServerName, m_nSupportKolm);
            } else {
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaConnection(%s)::GetDeviceInformationV11 OzidAPIGetSkyrelSetting dwTmpResult(%d) "
                    L"uDeviceCount(%d)",
                    m_strServerName, settings, found.count);
            }
            TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Skyrel Settings end");
        }
    }
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Get Cloud info end");

    if (found.count == 0 || !found.devices || !found.devices[0]) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::GetDeviceInformationV11 failed(count=%d)(result=%d)",
                  m_strServerName, m_unDeviceLookupCount, apiResult);
        if (apiResult == 10 || apiStatus == OZID_STATE_1013001 ||
            (!m_strOzidEmail.IsEmpty() && tokens.strAccessToken.IsEmpty())) {
            m_bAccountRenewal = TRUE;
            if (!m_bClosing.Get())
                PostMainPage(WM_TELVA_CONNECTION_ITEMS, static_cast<LPARAM>(m_unConnectionID));
        }
        m_nDeviceLookupStatus = apiStatus;
        if (pResult)
            *pResult = apiResult;
        return FALSE;
    }

    const OzidDeviceRecord& device = *found.devices[0];
    m_bAccountRenewal = FALSE;
    m_nDeviceLookupStatus = apiStatus;
    m_strDeviceCloudName = address;
    m_strDeviceID = device.strDeviceID.c_str();
    if (networkRead && found.cloud.dwWanIPv4Count > 0 && found.cloud.lppWanIPv4[0])
        m_strForwardedFor = found.cloud.lppWanIPv4[0];
    else if (!device.Info.WanIPs.empty())
        m_strForwardedFor = device.Info.WanIPs.front().strIPv4.c_str();

    // The ports the device reports.
    int ports[4] = {0, 0, 0, 0}; // LAN HTTP, LAN HTTPS, WAN HTTP, WAN HTTPS
    if (networkRead && AllFourPorts(found.cloud)) {
        const int given[4] = {found.cloud.nLanHttpPort, found.cloud.nLanHttpsPort, found.cloud.nWanHttpPort,
                              found.cloud.nWanHttpsPort};
        for (int i = 0; i < 4; ++i)
            ports[i] = given[i];
    } else {
        for (const OzidServiceEntry& service : device.LocalServices) {
            const bool secure = service.strServiceName == L"Secured DorviManager";
            if (!secure && service.strServiceName != L"DorviManager")
                continue;
            if (service.nInternalPort > 0)
                ports[secure ? 1 : 0] = service.nInternalPort;
            if (service.nExternalPort > 0)
                ports[secure ? 3 : 2] = service.nExternalPort;
        }
    }
    if (ports[0] || ports[1] || ports[2] || ports[3]) {
        USHORT* reported[4] = {&m_usInternalHttpPort, &m_usInternalHttpsPort, &m_usExternalHttpPort,
                               &m_usExternalHttpsPort};
        int* current[4] = {&m_nCurrentLanHttpPort, &m_nCurrentLanHttpsPort, &m_nCurrentWanHttpPort,
                           &m_nCurrentWanHttpsPort};
        for (int i = 0; i < 4; ++i)
            if (AsPort(ports[i])) {
                *reported[i] = AsPort(ports[i]);
                if (networkRead && AllFourPorts(found.cloud))
                    *current[i] = ports[i];
            }
    }
    USHORT working = 0;
    if (args.bTls)
        working = m_bUseSpecifyHttpsPort && m_usSpecifyLANHttpsPort ? m_usSpecifyLANHttpsPort
                  : AsPort(ports[1])                                ? AsPort(ports[1])
                                                                    : args.wPort;
    else
        working = m_bUseSpecifyHttpPort && m_usSpecifyLANHttpPort ? m_usSpecifyLANHttpPort
                  : AsPort(ports[0])                              ? AsPort(ports[0])
                                                                  : args.wPort;
    auto fill = [&](int& current, int reportedPort, int fallback) {
        if (current == 0)
            current = reportedPort ? reportedPort : fallback;
    };
    fill(m_nCurrentLanHttpPort, ports[0], args.bTls ? 0 : working);
    fill(m_nCurrentLanHttpsPort, ports[1], args.bTls ? working : 0);
    fill(m_nCurrentWanHttpPort, ports[2], m_nCurrentLanHttpPort);
    fill(m_nCurrentWanHttpsPort, ports[3], m_nCurrentLanHttpsPort);

    if (working) {
        std::vector<CString> lan, ddns;
        if (networkRead && found.cloud.dwLanIPv4Count > 0) {
            for (DWORD i = 0; i < found.cloud.dwLanIPv4Count; ++i)
                lan.emplace_back(found.cloud.lppLanIPv4[i]);
        } else {
            for (const OzidAddressEntry& entry : device.Info.LanIPs)
                lan.emplace_back(entry.strIPv4.c_str());
        }
        if (networkRead)
            for (DWORD i = 0; i < found.cloud.dwDdnsCount; ++i)
                ddns.emplace_back(found.cloud.lppDdnsHostNames[i]);
        const CString gateway = device.Info.LanGateway.strIPv4.c_str();
        Lock();
        auto add = [this](const CString& text, int kind, int type) {
            if (IsUnusableAddress(text) || TelvaUtils::FindAddressEntry(text, &m_Addresses) >= 0)
                return;
            PingAddressEntry entry;
            entry.strAddress = text;
            entry.nKind = kind;
            entry.nType = type;
            m_Addresses.push_back(entry);
        };
        auto remember = [](std::vector<CString>& list, const CString& text) {
            for (const CString& known : list)
                if (known.CompareNoCase(text) == 0)
                    return;
            list.push_back(text);
        };
        m_strDeviceGateway = gateway;
        add(gateway, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
        for (const CString& a : lan) {
            add(a, TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN);
            if (!IsUnusableAddress(a))
                remember(m_DeviceLanAddresses, a);
        }
        m_strDeviceWan = m_strForwardedFor;
        add(m_strForwardedFor, TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN);
        for (const CString& name : ddns) {
            if (IsUnusableAddress(name) || TelvaUtils::IsCloudHostName(name, 2))
                continue;
            add(name, TELVA_ADDRESS_KIND_INTERNET,
                TelvaUtils::IsCloudDeviceName(name) ? TELVA_ADDRESS_CLOUD_NAME : TELVA_ADDRESS_DDNS);
            remember(m_DeviceDdnsNames, name);
        }
        Unlock();
    }

    if ((optionMask & 0x10) && !m_strDeviceID.IsEmpty()) {
        RelayOpenArgs relayArgs = args;
        relayArgs.wPort = working;
        if (TryRelayForLookup(optionMask, working ? working : RelayServicePort(args, true), relayArgs,
                              L"(Try Skyrel)", L"", outHost, outPort, outEngine, pResult))
            return TRUE;
    }
    m_bRelayConnection = FALSE;
    return FALSE;
}

// ---------------------------------------------------------------------------------------
// The access token

BOOL CTelvaConnection::CheckAccessTokenAndUpdate(OzidTokenInfo* record) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection::CheckAccessTokenAndUpdate [IN]");
    if (!record)
        return FALSE;
    const CString host = m_pOwner ? m_pOwner->OzidHost() : CString();
    const CString version = m_pOwner ? m_pOwner->GetClientVersion() : CString();
    int proxyMode = 0;
    CString proxyServer, proxyUser, proxyPassword;
    ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
    OzidTokenReply reply;
    int result = -1;
    if (!record->strAccount.IsEmpty() && !record->strRefreshToken.IsEmpty()) {
        result = OzidAPIAPPRefreshToken(host, record->strRefreshToken, version, proxyMode, proxyServer,
                                        proxyUser, proxyPassword, m_bClosing.Cancel(), &reply);
        if (result == OZID_RESULT_OK && !reply.access_token.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection::CheckAccessTokenAndUpdate OzidAPIAPPRefreshToken success");
            record->strAccessToken = reply.access_token;
            record->strRefreshToken = reply.refresh_token;
            if (m_pOwner)
                m_pOwner->UpdateOzidTokens(*record);
            return TRUE;
        }
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection::CheckAccessTokenAndUpdate OzidAPIAPPRefreshToken failed");
    } else if (record->strAccount.IsEmpty()) {
        result = OzidAPIAPPSignin(host, version, proxyMode, proxyServer, proxyUser, proxyPassword,
                                  m_bClosing.Cancel(), &reply);
        if (result == OZID_RESULT_OK && !reply.access_token.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaConnection::CheckAccessTokenAndUpdate OzidAPIAPPSignin success");
            record->strAccessToken = reply.access_token;
            UpdateCloudTokens(record->strAccessToken);
            return TRUE;
        }
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::CheckAccessTokenAndUpdate OzidAPIAPPSignin failed");
    }
    // Only the service's own refusal ends the tokens: a network failure or an unreadable
    // reply leaves the account signed in.
    if (result == OZID_RESULT_OK && !reply.error.IsEmpty()) {
        record->strAccessToken.Empty();
        record->strRefreshToken.Empty();
        if (!record->strAccount.IsEmpty()) {
            if (m_pOwner)
                m_pOwner->UpdateOzidTokens(*record);
        } else {
            UpdateCloudTokens(CString());
        }
    }
    return FALSE;
}

BOOL CTelvaConnection::UpdateCloudTokens(const CString& accessToken) {
    m_strAccessToken = accessToken;
    if (m_strCloudDNSAddress.IsEmpty() || m_strRegPath.IsEmpty())
        return FALSE;
    const CString path = SubKeyPath(L"\\LinkInfo\\NASInfo");
    if (accessToken.IsEmpty()) {
        SHDeleteValueW(HKEY_CURRENT_USER, path, L"AccessToken");
        return TRUE;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    BOOL sealed = FALSE;
    if (!WriteSecret(key, L"AccessToken", accessToken, sealed) && sealed)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection::UpdateCloudTokens Fail to update Ozid access token to registry(%d)",
                  GetLastError());
    RegCloseKey(key);
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// The LAN announcement

int CTelvaConnection::CollectShareFolderUIDs(std::vector<CString>& list) {
    list.clear();
    if (!m_NasSettings.nLANSync)
        return 0;
    if (IsNotReady())
        return 1;
    for (const std::shared_ptr<ISessionService>& session : SessionSnapshot()) {
        if (!session || session->CheckStopAction(FALSE))
            continue;
        std::vector<CString> ids;
        session->CollectShareFolderUIDs(ids);
        for (const CString& id : ids)
            if (id.GetLength() == 40)
                list.push_back(id);
    }
    return 1;
}
