// The login thread: it waits for the network, picks an address among the NAS's known ones,
// signs in through the engine, tells failures apart and retries with fixed delays and a
// growing back-off, then loads what the NAS is and starts the connection's long-running
// threads. Also the retry timer of a failed reopen and the message table of engine codes.
#include "TelvaConnection.h"

#include "ApplicationService.h"
#include "MainWindowService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

#define WM_TELVA_CONNECTION_NOTICE (WM_USER + 2121)
#define WM_TELVA_LAN_ENUMERATION (WM_USER + 1523)

bool SameAddress(const CString& a, const CString& b) {
    return a.GetLength() == b.GetLength() && a.CompareNoCase(b) == 0;
}

// The NAS states of a user-identity reply that make a kept engine connection stale.
bool NasIsBusy(const NasUserIdentity& identity) {
    return identity.bBooting || identity.bRecovering || identity.bBackupRestoring;
}

// The same NAS: the CUIDs when both are known, else the UIDs, over their first 32
// characters without regard to case.
bool SameIdentity(const CString& storedCUID, const CString& reportedCUID, const CString& storedUID,
                  const CString& reportedUID) {
    auto same = [](const CString& a, const CString& b) { return a.Left(32).CompareNoCase(b.Left(32)) == 0; };
    if (!storedCUID.IsEmpty() && !reportedCUID.IsEmpty())
        return same(storedCUID, reportedCUID);
    return same(storedUID, reportedUID);
}

// Codes that record a credential or account problem and park the thread.
bool IsParkingCode(int code) {
    switch (code) {
    case -3:
    case -4:
    case -5:
    case -11:
    case -12:
    case -18:
    case -23:
    case -24:
    case -26:
    case -29:
    case -32:
    case -33:
    case -36:
    case -37:
        return true;
    default:
        return false;
    }
}

} // namespace

int CTelvaConnection::GetErrorStringID(int code, BOOL bFlag, int type) {
    switch (code) {
    case -41:
        return 681;
    case -40:
        return 849;
    case -39:
        return -1;
    case -38:
        return 848;
    case -37:
        return 752;
    case -36:
        return type == 2 ? 839 : type == 4 ? 838 : 751;
    case -33:
        return 673;
    case -29:
    case -3:
        return 295;
    case -26:
        return 138;
    case -24:
    case -23:
        return 358;
    case -21:
        return 456;
    case -20:
        return 376;
    case -19:
        return 381;
    case -18:
        return 348;
    case -12:
        return 330;
    case -11:
        return 360;
    case -10:
    case -6:
        return 314;
    case -9:
        return 317;
    case -8:
        return 316;
    case -7:
        return bFlag ? 0 : 315;
    case -5:
        return 303;
    case -4:
        return 302;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// The retry timer

BOOL CTelvaConnection::RetryConnect(DWORD delayMs) {
    StopRetryConnect();
    m_dwRetryConnectDelay = delayMs;
    const DWORD started = StartWorker(ConnectionWorker::Retry, L"RetryConnect");
    if (started != 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::RetryConnect _beginthreadex failed(%d)",
                  m_strServerName, started);
        return 0;
    }
    return 1;
}

DWORD CTelvaConnection::StopRetryConnect() {
    SignalWorker(ConnectionWorker::Retry);
    JoinWorker(ConnectionWorker::Retry, INFINITE, L"retry connect");
    return Worker(ConnectionWorker::Retry).hThread ? GetLastError() : 0;
}

unsigned __stdcall CTelvaConnection::RetryConnectThread(void* param) {
    auto* c = static_cast<CTelvaConnection*>(param);
    ConnectionThread& slot = c->Worker(ConnectionWorker::Retry);
    const DWORD delay = c->m_dwRetryConnectDelay.load();
    // The event is auto-reset and only a stop sets it, so a stop that comes before the wait
    // is kept by the event.
    if (delay != 0 && slot.hEvent && !slot.bStop.load())
        WaitForSingleObject(slot.hEvent, delay);
    if (slot.bStop.load())
        return 0;
    // The next connection check may reopen again.
    c->m_bReopenAllowed = TRUE;
    return 0;
}

// ---------------------------------------------------------------------------------------
// The login thread

unsigned __stdcall CTelvaConnection::ConnectThread(void* param) {
    auto* c = static_cast<CTelvaConnection*>(param);
    if (c->RunLogin())
        c->ConnectFinish();
    return 0;
}

void CTelvaConnection::PostConnectionNotice() {
    if (!m_bNotifiedMainPage.exchange(TRUE))
        PostMainPage(WM_TELVA_CONNECTION_NOTICE, reinterpret_cast<LPARAM>(this));
}

BOOL CTelvaConnection::WaitConnectEvent(DWORD waitMs) {
    // The event is not reset before a wait: only a stop or a reconnect request sets it, and
    // one that came during an attempt must end the wait after it, not be lost.
    ConnectionThread& slot = Worker(ConnectionWorker::Connect);
    if (slot.hEvent && waitMs)
        WaitForSingleObject(slot.hEvent, waitMs);
    return !m_bClosing.Get() && !slot.bStop.load();
}

void CTelvaConnection::WaitForPingRound(BOOL bUntilBest) {
    // The round runs on a thread of its own; without one it runs here.
    if (!StartPingRoundThread()) {
        StartPingAddress(nullptr, nullptr, 1);
        return;
    }
    for (;;) {
        Lock();
        HANDLE round = m_hPingRoundThread;
        const bool best = bUntilBest && !m_strFirstValidAddress.IsEmpty();
        Unlock();
        if (!round || best || m_bClosing.Get() || WaitForSingleObject(round, 100) == WAIT_OBJECT_0)
            return;
    }
}

void CTelvaConnection::EndPingRound() {
    Lock();
    HANDLE round = m_hPingRoundThread;
    m_hPingRoundThread = nullptr;
    Unlock();
    if (round) {
        WaitForSingleObject(round, INFINITE);
        CloseHandle(round);
    }
}

BOOL CTelvaConnection::RebuildEngineRecord(int mode, const CString& address, USHORT port) {
    return CreateConnectionInfo(mode, address, m_strUserName, m_strPassword, nullptr, m_strPCName,
                                m_strLocalUserUID, UserAgent(), m_bSecureConnect, &m_DestPathInfo, 0, port,
                                m_bClosing.Cancel(), 0, 0, nullptr);
}

BOOL CTelvaConnection::RunLogin() {
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process start");
    m_bConnecting = TRUE;
    m_NASInternalSettings.Reset();
    const CString slaveId = m_strSlaveID;
    CString authToken = m_strAuthToken;
    if (m_DestPathInfo.hConnection) {
        auto info = std::make_unique<NorbConnectionInformation>();
        *info = NorbConnectionInformation{};
        if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_SESSION, slaveId,
                                         m_bClosing.Cancel(), info.get()) == 0 &&
            info->szSessionID[0])
            authToken = info->szSessionID;
    }

    // The login and default addresses belong to the list; host names under the maker's
    // dynamic-DNS domains are Internet names.
    Lock();
    for (const CString* address : {&m_strLoginAddress, &m_strDefaultAddress}) {
        if (IsUnusableAddress(*address) || TelvaUtils::FindAddressEntry(*address, &m_Addresses) >= 0)
            continue;
        Unlock();
        const int type = GetConnectType(*address);
        Lock();
        PingAddressEntry entry;
        entry.strAddress = *address;
        entry.nType = type;
        entry.nKind = IsLanType(type) ? TELVA_ADDRESS_KIND_LAN : TELVA_ADDRESS_KIND_INTERNET;
        m_Addresses.push_back(entry);
        if (type == TELVA_ADDRESS_CLOUD_NAME)
            m_strCloudDNSAddress = *address;
    }
    for (PingAddressEntry& entry : m_Addresses) {
        if (entry.nType != TELVA_ADDRESS_HOST_NAME)
            continue;
        if (TelvaUtils::IsDdnsHostName(entry.strAddress)) {
            entry.nKind = TELVA_ADDRESS_KIND_INTERNET;
            entry.nType = TELVA_ADDRESS_DDNS;
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::UpdateConnectionInfo %s Connect IP Type==UNKNOWN",
                      entry.strAddress);
        }
    }
    Unlock();

    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectThread check network status", m_strServerName);
    for (;;) {
        if (m_bClosing.Get())
            return 0;
        if (TelvaUtils::IsConnectionAlive())
            break;
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::ConnectThread(!IsNetworkAlive/!InternetGetConnectedState(%d))",
                  m_strServerName, GetLastError());
        m_bConnecting = FALSE;
        PostConnectionNotice();
        UpdateTrayIcon(1);
        if (!WaitConnectEvent(5000))
            return 0;
    }

    // The first address.
    m_bConnecting = TRUE;
    m_CandidateHost = NorbAddressInfo{};
    std::vector<CString> tried;
    CString attempt = m_strLoginAddress;
    USHORT attemptPort = m_wPort;
    DWORD openTimeout = 15000;
    int mode = 8;
    const int loginType = GetConnectType(m_strLoginAddress);
    auto relayMode = [&](const CString& address) {
        return address == TELVA_RELAY_LOCAL_ADDRESS ||
               (TelvaUtils::IsCloudDeviceName(address) &&
                (m_nDefaultAddressType == TELVA_ADDRESS_RELAY_UNKNOWN || m_nDefaultAddressType == 0) &&
                !m_strOzidEmail.IsEmpty());
    };
    auto closeEngine = [&]() {
        HANDLE handle = m_DestPathInfo.hConnection;
        if (handle && NorbCloseConnection(&handle, 1) == 0)
            m_DestPathInfo.hConnection = nullptr;
    };
    if (!(m_DestPathInfo.hConnection && IsRelayEnd(loginType))) {
        if (m_bAutoConnect) {
            WaitForPingRound(TRUE);
            Lock();
            const CString best = m_strFirstValidAddress;
            const bool answered = !m_PingResults.empty();
            const std::vector<PingAddressEntry> sorted = m_Addresses;
            Unlock();
            const int bestIndex = best.IsEmpty() ? -1 : TelvaUtils::FindAddressEntry(best, &sorted);
            const int loginIndex = TelvaUtils::FindAddressEntry(m_strLoginAddress, &sorted);
            const bool loginAnswered =
                loginIndex >= 0 &&
                sorted[static_cast<size_t>(loginIndex)].dwRoundTripTime != TELVA_PING_NOT_MEASURED;
            bool lanBeforeLogin = false;
            for (int i = 0; i < loginIndex; ++i)
                lanBeforeLogin = lanBeforeLogin || IsLanType(sorted[static_cast<size_t>(i)].nType);
            if ((m_pOwner && m_pOwner->IsForceSkyrel()) || (best.IsEmpty() && !answered)) {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectThread Try Skyrel First",
                          m_strServerName);
                for (const PingAddressEntry& entry : sorted)
                    if (TelvaUtils::IsCloudDeviceName(entry.strAddress)) {
                        attempt = entry.strAddress;
                        mode = 5;
                        break;
                    }
            } else if (bestIndex >= 0) {
                openTimeout = 30000;
                attempt = best;
                attemptPort =
                    SameAddress(best, m_strLoginAddress) && m_wPort
                        ? m_wPort
                        : GetPortForType(sorted[static_cast<size_t>(bestIndex)].nKind, m_bSecureConnect);
            } else if (loginAnswered && !lanBeforeLogin) {
                openTimeout = 30000;
                attempt = m_strLoginAddress;
            } else if (!sorted.empty()) {
                attempt = sorted.front().strAddress;
                attemptPort = GetPortForType(sorted.front().nKind, m_bSecureConnect);
            }
            if (m_DestPathInfo.hConnection && !SameAddress(attempt, m_strLoginAddress))
                closeEngine();
        } else {
            if (!(SameAddress(m_strLoginAddress, m_strDefaultAddress) && !IsRelayEnd(loginType))) {
                WaitForPingRound(FALSE);
                Lock();
                const CString best = m_strFirstValidAddress;
                Unlock();
                if (!m_DestPathInfo.hConnection) {
                    attempt = m_strDefaultAddress;
                } else if (SameAddress(best, m_strDefaultAddress)) {
                    closeEngine();
                    attempt = m_strDefaultAddress;
                }
            }
            if (relayMode(attempt))
                mode = 5;
        }
    }

    tried.push_back(attempt);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectThread (Start connect)", m_strServerName);
    // A kept engine connection to a NAS that is starting, recovering or restoring is
    // opened afresh. Without a sharing manager there is nothing to ask.
    if (m_DestPathInfo.hConnection && m_pShareManager) {
        NasUserIdentity identity;
        if (m_pShareManager->GetNASUserUID(m_wPort, identity) && !m_strNASUserUID.IsEmpty() &&
            SameIdentity(m_strNASCUID, identity.strNasCUID, m_strNASUID, identity.strNasUID) &&
            NasIsBusy(identity))
            closeEngine();
    }
    if (!m_DestPathInfo.hConnection)
        RebuildEngineRecord(mode, attempt, attemptPort);
    else if (m_wPort)
        attempt = m_strLoginAddress, attemptPort = m_wPort;
    UpdateTrayIcon(1);
    srand(static_cast<unsigned>(time(nullptr)));
    m_bRepickAddress = FALSE;

    // The attempts.
    unsigned rounds = 0;
    bool firstRound = true;
    DWORD retryWait = 5000;
    int newNasCandidate = 0;
    bool enumerationSent = false;
    bool forceServed = false;
    auto park = [&](int code) {
        m_nConnectError = code;
        m_bConnecting = FALSE;
        UpdateTrayIcon(1);
    };
    for (;;) {
        if (m_bClosing.Get())
            return 0;
        if (!TelvaUtils::IsConnectionAlive()) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaConnection(%s)::ConnectThread(!IsNetworkAlive/!InternetGetConnectedState(2)(%d))",
                m_strServerName, GetLastError());
            m_unRetryBackoff = 1;
            m_bForceCheckConnection = FALSE;
            m_bConnecting = FALSE;
            PostConnectionNotice();
            UpdateTrayIcon(1);
            if (!WaitConnectEvent(5000))
                return 0;
            continue;
        }
        if (m_bRepickAddress.load()) {
            UpdateAddressList(0, nullptr, nullptr, 1, m_bClosing.Cancel());
            tried.clear();
            Lock();
            const PingAddressEntry first = m_Addresses.empty() ? PingAddressEntry() : m_Addresses.front();
            Unlock();
            if (!first.strAddress.IsEmpty()) {
                attempt = first.strAddress;
                attemptPort = GetPortForType(first.nKind, m_bSecureConnect);
            }
            m_bRepickAddress = FALSE;
            rounds = 0;
            openTimeout = 15000;
            RebuildEngineRecord(mode, attempt, attemptPort);
        }

        bool waitOnly =
            !m_bForceCheckConnection.load() && m_nConnectError.load() != 0 && !m_bRetryMarker.load();
        int code = 0;
        int32_t reached = -1;
        const CString passwordAtStart = m_strPassword;
        if (!waitOnly) {
            retryWait = 5000;
            if (m_bRetryMarker.load())
                m_bRetryMarker = FALSE;
            else
                m_nConnectError = 0;
            SetValidConnection(0);
            m_bConnecting = TRUE;
            UpdateTrayIcon(1);
            m_LoginInfo.unAttemptLimitReached = 0;

            // A China-region cloud name is opened only through the relay's local end, or as
            // the address the user typed without an account.
            if (TelvaUtils::IsCloudHostName(attempt, 2) &&
                !(m_strLoginAddress == TELVA_RELAY_LOCAL_ADDRESS ||
                  (SameAddress(attempt, m_strDefaultAddress) && m_strOzidEmail.IsEmpty()))) {
                code = -1;
            } else {
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectThread NorbOpenConnection(%s)(%d)",
                          m_strServerName, CString(m_DestPathInfo.szPath), openTimeout);
                code = OpenEngineConnection(authToken, slaveId, openTimeout, reached);
            }
            if (code == 0) {
                auto info = std::make_unique<NorbConnectionInformation>();
                *info = NorbConnectionInformation{};
                code = NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_STATE, slaveId,
                                                    m_bClosing.Cancel(), info.get());
                if (code == 0 && info->nAccessRight != 2)
                    code = -32;
                if (code == 0) {
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaConnection(%s)::ConnectThread NorbOpenConnection(%s) successfully",
                              m_strServerName, CString(m_DestPathInfo.szPath));
                    m_nConnectError = 0;
                    m_unRetryBackoff = 1;
                    *info = NorbConnectionInformation{};
                    code = NorbGetConnectionInformation(m_DestPathInfo.hConnection, 0x1a000060, slaveId,
                                                        m_bClosing.Cancel(), info.get());
                    if (code == 0)
                        return AfterLogin(*info, attempt);
                }
            }

            // A failed attempt.
            const bool answered = reached == 1;
            const bool closing = m_bClosing.Get() != 0;
            bool classify = answered;
            if (!(code == -19 || code == -6 || code == -21 || answered || closing)) {
                if (code == -41)
                    newNasCandidate = 1;
                EndPingRound();
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::ConnectThread (Destination connect failure)",
                          m_strServerName);
                PostConnectionNotice();
                if (slaveId.IsEmpty() && code == -25) {
                    park(-6);
                    return 1;
                }
                if (m_pOwner && m_pOwner->IsForceSkyrel()) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaConnection(%s)::ConnectThread (ForceSkyrel connect failure)",
                              m_strServerName);
                    RebuildEngineRecord(5, attempt, attemptPort);
                    continue;
                }
                if (!enumerationSent && m_pOwner) {
                    m_pOwner->PostMainMessage(WM_TELVA_LAN_ENUMERATION, 0, reinterpret_cast<LPARAM>(this));
                    enumerationSent = true;
                }
                // The next address.
                const CString failed = attempt;
                bool roundEnded = false;
                if (m_bAutoConnect) {
                    const bool served = m_bForceCheckConnection.load() && forceServed;
                    if (served)
                        m_bForceCheckConnection = FALSE;
                    const bool restart = m_bCheckConnectionNow.load() || m_bSettingsRecheck.load() ||
                                         (m_bForceCheckConnection.load() && !forceServed);
                    Lock();
                    std::vector<PingAddressEntry> sorted = m_Addresses;
                    Unlock();
                    if (restart) {
                        if (m_bCheckConnectionNow.load() || m_bForceCheckConnection.load()) {
                            forceServed = forceServed || m_bForceCheckConnection.load();
                            StartPingAddress(nullptr, nullptr, 1);
                            Lock();
                            sorted = m_Addresses;
                            Unlock();
                        }
                        m_bCheckConnectionNow = FALSE;
                        m_bSettingsRecheck = FALSE;
                        tried.clear();
                    }
                    mode = 8;
                    const auto next =
                        std::find_if(sorted.begin(), sorted.end(), [&](const PingAddressEntry& e) {
                            return std::none_of(tried.begin(), tried.end(), [&](const CString& t) {
                                return SameAddress(t, e.strAddress);
                            });
                        });
                    if (next != sorted.end()) {
                        attempt = next->strAddress;
                        attemptPort = GetPortForType(next->nKind, m_bSecureConnect);
                    } else if (!m_strCloudDNSAddress.IsEmpty()) {
                        attempt = m_strCloudDNSAddress;
                        attemptPort = GetPortForType(TELVA_ADDRESS_KIND_INTERNET, m_bSecureConnect);
                    }
                    roundEnded = tried.size() >= sorted.size();
                    tried.push_back(attempt);
                } else {
                    roundEnded = true;
                    attempt = m_strDefaultAddress;
                    attemptPort = m_wPort;
                    mode = relayMode(attempt) ? 5 : 8;
                }
                if (roundEnded) {
                    ++rounds;
                    firstRound = false;
                    if (newNasCandidate != m_nNewNasMarker.load()) {
                        m_nNewNasMarker = newNasCandidate;
                        PostMainPage(WM_TELVA_CONNECTION_ITEMS, static_cast<LPARAM>(m_unConnectionID));
                    }
                    if (m_bAutoConnect)
                        tried.assign(1, attempt);
                    if (rounds >= 2)
                        m_unRetryBackoff = NextRetryBackoff(m_unRetryBackoff.load());
                    retryWait = m_unRetryBackoff.load() * 60000;
                }
                RebuildEngineRecord(mode, attempt, attemptPort);
                if (firstRound) {
                    retryWait = 0;
                } else {
                    openTimeout = rounds == 0 ? (mode == 5 ? 30000 : 15000) : 60000;
                    if (mode == 5 && m_strLoginAddress == TELVA_RELAY_LOCAL_ADDRESS)
                        retryWait = 0;
                }
                if (!m_bAutoConnect && !SameAddress(failed, m_strDefaultAddress))
                    retryWait = 0;
            } else if (answered && !authToken.IsEmpty()) {
                // Only a NAS that answered and refused says the token is no good; the
                // next open goes without it.
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, SubKeyPath(L"\\LinkInfo"), 0, KEY_SET_VALUE, &key) ==
                    ERROR_SUCCESS) {
                    RegDeleteValueW(key, L"AuthToken");
                    RegCloseKey(key);
                }
                authToken.Empty();
                m_strAuthToken.Empty();
                continue;
            }
            if (classify) {
                if (code == -30 || code == -31 || code == -34) {
                    m_nConnectError = code;
                    UpdateTrayIcon(1);
                    if (!WaitConnectEvent(20000))
                        return 0;
                    m_nConnectError = 0;
                    continue;
                }
                PostConnectionNotice();
                m_bForceCheckConnection = FALSE;
                if (code == -10) {
                    if (m_strPassword != passwordAtStart)
                        continue;
                    park(-10);
                } else if (IsParkingCode(code)) {
                    m_LoginInfo.strHost = attempt;
                    m_LoginInfo.usPort = attemptPort;
                    park(code);
                } else if (code == -22) {
                    park(-22);
                    return 1;
                } else {
                    m_bConnecting = FALSE;
                    retryWait = 60000;
                    classify = false;
                }
            }
            if (!classify) {
                if (code == -19 || code == -6) {
                    park(code);
                    return 1;
                }
                if (code == -21) {
                    park(-21);
                    m_bForceCheckConnection = FALSE;
                    if (m_pOwner)
                        m_pOwner->GetProxyInfo(nullptr);
                }
            }
        }

        // The wait before the next turn.
        if (m_bClosing.Get())
            return 0;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectThread (Retry)(Waiting time = %d ms)",
                  m_strServerName, retryWait);
        if (retryWait != 0 && !m_bRepickAddress.load()) {
            m_bConnecting = FALSE;
            UpdateTrayIcon(1);
            if (!WaitConnectEvent(retryWait))
                return 0;
        }
    }
}

int CTelvaConnection::OpenEngineConnection(const CString& authToken, const CString& slaveId,
                                           DWORD& openTimeout, int32_t& reached) {
    if (m_DestPathInfo.hConnection) {
        int32_t status = 0;
        if (NorbValidateConnection(m_DestPathInfo.hConnection, 0, 0, slaveId, m_bClosing.Cancel(), &status,
                                   nullptr))
            return 0;
        // The engine takes a new open only in place of a closed connection.
        HANDLE stale = m_DestPathInfo.hConnection;
        if (NorbCloseConnection(&stale, 1) == 0)
            m_DestPathInfo.hConnection = nullptr;
    }
    int proxyMode = 0;
    CString proxyServer, proxyUser, proxyPassword;
    ProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
    NorbLoginState login{};
    login.nLoginKind = static_cast<int32_t>(m_LoginInfo.unKind);
    login.lpCode = m_LoginInfo.strCode.IsEmpty() ? nullptr : m_LoginInfo.strCode.GetString();
    auto proxy = std::make_unique<NorbProxyInfo>();
    *proxy = NorbProxyInfo{};
    auto addresses = std::make_unique<NorbAddressInfo>();
    *addresses = NorbAddressInfo{};
    HANDLE handle = nullptr;
    const CString clientVersion = m_pOwner ? m_pOwner->GetClientVersion() : CString();
    const int code = NorbOpenConnection(
        m_DestPathInfo.nConnectionType, m_DestPathInfo.nPathType, m_DestPathInfo.szPath, m_strUserName,
        m_strPassword, proxyMode, proxyServer, proxyUser, proxyPassword, m_strPCName, m_strLocalUserUID,
        TelvaUtils::CreateTelvaLoginUID(m_strLocalUserUID), 1, 4, m_strNASUserUID, m_strNASUID, m_strNASCUID,
        m_strNASUserCUID, &reached, m_bClosing.Cancel(), L"5.0.0", clientVersion, UserAgent(), m_strDeviceID,
        authToken, slaveId, &openTimeout, TelvaUtils::GetNasKind() != 0 ? 1 : 0, &login, 1,
        &CTelvaConnection::EngineStatusCallback, m_unConnectionID, &handle, proxy.get(), addresses.get());
    if (code == 0)
        m_DestPathInfo.hConnection = handle;
    if (addresses->szLocalAddress[0])
        m_CandidateHost = *addresses;
    m_LoginInfo.unAttemptLimitReached = static_cast<UINT32>(login.nLimitReached);
    return code;
}

BOOL CTelvaConnection::AfterLogin(const NorbConnectionInformation& info, const CString& attempt) {
    HANDLE h = m_DestPathInfo.hConnection;
    m_nCurrentAddressType = GetConnectType(m_strLoginAddress);
    m_strAddressTypeName = GetAddressTypeName(m_nCurrentAddressType);
    SetValidConnection(1);
    if (m_pShareManager)
        m_pShareManager->SetConnectionHandle(h);
    m_bAdminUser = info.bIsAdmin;
    m_nSecondNasFlag = info.bACLEnabled;
    if (info.szServerName[0])
        m_strServerName = info.szServerName;
    const CString token = info.szToken;
    if (!token.IsEmpty() && token != m_strVToken) {
        UpdateVTokenReg(token);
        m_LoginInfo.unKind = LOGIN_KIND_TOKEN;
    } else if (token.IsEmpty()) {
        UpdateVTokenReg(CString());
    }
    if (info.szNASUserName[0])
        m_strLogUserName = info.szNASUserName;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectThread (Destination connect successfully)(%s)",
              m_strServerName, CString(m_DestPathInfo.szPath));

    auto query = [&](DWORD mask, NorbConnectionInformation& out) {
        out = NorbConnectionInformation{};
        return NorbGetConnectionInformation(h, mask, m_strSlaveID, m_bClosing.Cancel(), &out) == 0;
    };
    auto more = std::make_unique<NorbConnectionInformation>();
    m_bSyncCGI = query(NORB_CI_SYNC_CGI, *more) ? more->bSyncCGI : 0;
    if (query(NORB_CI_IDENTIFIERS, *more)) {
        const bool changed = m_strNASCUID != more->szCUID || m_strNASUserCUID != more->szUserCUID;
        m_strNASCUID = more->szCUID;
        m_strNASUserCUID = more->szUserCUID;
        if (changed)
            UpdateCUIDReg(1, 1);
        if (more->szSUID[0])
            m_strNASUID = more->szSUID;
    }
    // A NAS that joined or left a cluster, or a node that is not the stored one, is not the
    // linked NAS any more: the login ends with the code, and nothing may take the engine
    // connection for one to the linked NAS.
    auto notTheLinkedNas = [&](int code) {
        m_nConnectError = code;
        SetValidConnection(0);
        if (m_pShareManager)
            m_pShareManager->SetConnectionHandle(nullptr);
        return 1;
    };
    CString reportedSlave;
    if (m_bSyncCGI && query(NORB_CI_SLAVE, *more))
        reportedSlave = more->szSlaveID;
    if (!reportedSlave.IsEmpty()) {
        if (m_strSlaveID.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::ConnectThread Join cluster", m_strServerName);
            return notTheLinkedNas(-27);
        }
        if (m_strSlaveID.CompareNoCase(reportedSlave) != 0)
            return notTheLinkedNas(-6);
    } else if (!m_strSlaveID.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::ConnectThread SlaveID(%s) && leave cluster",
                  m_strServerName, m_strSlaveID);
        return notTheLinkedNas(-28);
    }
    UpdateMaxLogCacheEntry(m_strSlaveID, 0, CString());
    if (query(NORB_CI_MAC, *more) && more->szMACAddress[0])
        SaveMACAddrRegistry(more->szMACAddress);
    if (query(NORB_CI_HOME, *more) && more->szHomePath[0]) {
        CString folder = more->szHomePath;
        if (folder.Right(1) != L"/")
            folder += L"/";
        m_strNASPrivateFolder = folder + L".Telva";
    }
    UpdateNASSupportFunc();
    UpdateNASStaticInfo();
    UpdateNASPathList();
    if (m_bSupportFolderQuota)
        m_ftLastCheckRecycleBinTime = FILETIME{};
    else
        UpdateNASSyncingFolderList(m_bClosing.Cancel(), 0, 0);
    ProcessInternalRegistryInfo();
    Lock();
    for (PingAddressEntry& entry : m_Addresses)
        if (entry.nType == TELVA_ADDRESS_DEVICE_NAME) {
            entry.strAddress = m_strServerName;
            break;
        }
    Unlock();
    if (!StartReplaceIPTableThread(attempt))
        UpdateEngineAddressInfo();
    m_nCurrentAddressType = GetConnectType(m_strLoginAddress);
    m_bRelayConnection = IsRelayEnd(m_nCurrentAddressType);
    m_strAddressTypeName = GetAddressTypeName(m_nCurrentAddressType);
    if (IApplicationService* app = TelvaGetApp())
        NorbUpdateIPConnectType(h, TelvaUtils::MapAddressTypeToEngine(m_nCurrentAddressType),
                                static_cast<UINT>(IsLanType(m_nCurrentAddressType)
                                                      ? app->GetNodeListLANModeLimit()
                                                      : app->GetNodeListOthersModeLimit()));
    if (m_bSupportSetNASConfig) {
        MergeConfig(m_bClosing.Cancel());
    } else {
        DeleteProcessedMaxNotifyLogIdxReg();
        DeleteProcessedMaxGlobalNotifyLogIdxReg();
        DeleteProcessedMaxConfigLogIdxReg();
        DeleteSetNASConfigReg();
        DeleteSetNASConfigFlagsReg();
    }

    // The quota the main page shows is the home pair's folder, else the first pair's.
    Lock();
    CString quotaFolder;
    for (int i = 0; i < m_Sessions.GetCount(); ++i) {
        ISessionService* session = m_Sessions.GetAt(i);
        if (!session)
            continue;
        if (i == 0 || session->IsShareRoot())
            quotaFolder = session->GetShareFullPath();
    }
    m_strQuotaFolder = quotaFolder;
    Unlock();
    UpdateVolumeInfo(m_bClosing.Cancel(), m_bSupportFolderQuota, 0);

    // The sessions start in map order; a cluster path is checked once before its sessions.
    std::vector<CString> checked;
    for (int i = 0; !m_bClosing.Get(); ++i) {
        Lock();
        if (i >= m_Sessions.GetCount()) {
            Unlock();
            break;
        }
        const std::shared_ptr<ISessionService> session = m_Sessions.EntryAt(i);
        Unlock();
        if (!session)
            continue;
        void* monitor = m_pOwner ? m_pOwner->IsSessionListed(session.get()) : nullptr;
        const CString path = m_strSlaveID;
        if (!path.IsEmpty() && m_pShareManager &&
            std::none_of(checked.begin(), checked.end(),
                         [&](const CString& p) { return SameAddress(p, path); })) {
            if (m_pShareManager->UnsupportedQuery(path))
                checked.push_back(path);
        }
        Lock();
        const CString slaveId = m_strSlaveID;
        Unlock();
        // The start takes the pair's lock: it runs without the connection mutex.
        session->Start(this, slaveId, monitor, 1);
    }
    return 1;
}

void CTelvaConnection::ConnectFinish() {
    TELVA_LOG(TELVA_LOG_LOGIN, L"[LOGINLOG] Login process end");
    m_bConnecting = FALSE;
    if (m_bClosing.Get())
        return;
    StopConnectThread(0);
    if (m_nConnectError.load() != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::ConnectFinish connect failed(%d)", m_strServerName,
                  m_nConnectError.load());
        // The tray refresh below would tell the wipe again; one notice per start.
        if (m_nConnectError.load() == -22 && m_pOwner && !m_bWipeNoticePosted.exchange(TRUE))
            m_pOwner->PostMainMessage(WM_TELVA_DEVICE_WIPED, 0, reinterpret_cast<LPARAM>(this));
        UpdateTrayIcon(1);
        return;
    }
    if (!m_bIsValidConnection.load()) {
        UpdateTrayIcon(1);
        return;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectFinish start", m_strServerName);
    TELVA_LOG(TELVA_LOG_SYSINFO,
              L"[%s] NAS (Model Name=%s)(FW version=%s)(Telva Central Version=%s)(Telva Bundl Version=%s)",
              m_strServerName, m_strNASModel, m_strNASFirmwareVersion, m_strSyncServerVersion,
              m_strSyncServerPackageVersion);
    SaveIPListRegistry(2);
    m_bNotifiedMainPage = TRUE;
    PostMainPage(WM_TELVA_CONNECTION_NOTICE, reinterpret_cast<LPARAM>(this));
    StartKeepConnectAliveThread();
    const LONGLONG used = m_llQuotaUsed.load(), free = m_llQuotaFree.load();
    if (m_bQuotaKnown.load() && used + free > 0) {
        const double percent = static_cast<double>(used) * 100.0 / static_cast<double>(used + free);
        if (percent >= 90.0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectFinish Quota warning", m_strServerName);
            CString text;
            text.Format(TelvaLoadString(IDS_QUOTA_ALMOST_USED_UP), m_strServerName, percent);
            if (m_pOwner)
                m_pOwner->PostSessionNotification(TelvaLoadString(IDS_STATUS_WARNING), text, 2, 1);
        }
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::ConnectFinish StartLANSync", m_strServerName);
    StartLANSync(1);
    if (StartPollingThread() == 0 && m_bSupportSetNASConfig) {
        StartProcessConfigEventThread();
        StartProcessGlobalEventThread();
    }
    StartGetNASStatusThread();
    UpdateTrayIcon(1);
}
