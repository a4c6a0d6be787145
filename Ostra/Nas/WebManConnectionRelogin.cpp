// What keeps a NAS connection logged in: the relogin with the stored host, the relogin
// over the NAS's addresses and the relay tunnel, the activation on a cluster node, the
// close, and the keep-alive thread.
#include "WebManConnection.h"

#include "Clock.h"
#include "NRXListing.h"
#include "NRXSession.h"
#include "Text.h"
#include "Threads.h"
#include "VHelpers.h"
#include "WebManConnectionInternal.h"

#include <algorithm>

using webman::AuthLock;
using webman::Cancelled;
using webman::NonEmpty;

namespace {

constexpr DWORD kKeepAliveIntervalMs = 900000;
constexpr DWORD kKeepAliveStopMs = 3000;
// A keep-alive thread whose requests and waits all watch its stop flag ends well within
// this; past it the thread is ended by the platform.
constexpr DWORD kKeepAliveJoinMs = 10 * 60 * 1000;
constexpr ULONGLONG kSameAddressBoundMs = 10ULL * 60 * 1000;

// Results after which the host fallback goes no further.
bool StopsTheFallback(int result, int match, bool haveUID) {
    switch (result) {
    case -19:
    case -30:
    case -31:
    case -34:
    case -35:
    case -7:
        return true;
    case -10:
    case -26:
    case -5:
    case -4:
    case -3:
    case -29:
    case -11:
    case -12:
    case -22:
    case -18:
    case -23:
    case -33:
    case -36:
    case -37:
        return match == 1;
    case -6:
        return match == 1 || (match == 0 && haveUID);
    default:
        return false;
    }
}

} // namespace

int CVWebManConnection::Close(int nKeepSlave) {
    StopKeepAlive();
    auto scope = TrustScope();
    AuthLock lock(m_csAuth);
    if (!m_pAuthContext)
        return ERROR_NOT_SUPPORTED;
    NRXAuthContext* c = m_pAuthContext;
    m_pAuthContext = nullptr;
    if (m_bUseOrvelCGI) {
        // A cluster session kept for its node is let go here without ending it.
        const int send = nKeepSlave && !m_strSlaveID.empty() ? 0 : 1;
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManConnection::Close() TelvaLogout(%s:%d)(bSend=%d)",
                  m_strHostName, m_wPort, send);
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Logout %s start", m_strHostName);
        TelvaLogout(m_strHostName.c_str(), m_wPort, send, c);
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Logout %s end", m_strHostName);
    } else {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManConnection::Close() NRXLogout");
        NRXLogout(m_strHostName.c_str(), m_wPort, 1, c);
    }
    m_strScheme.clear();
    m_strHostName.clear();
    m_wPort = 0;
    m_strUrlPath.clear();
    m_strRootUrl.clear();
    m_dwOpenFlags = 0;
    m_strUserName.clear();
    m_strPassword.clear();
    m_strSlaveID.clear();
    m_bACLEnabled = m_bUseOrvelCGI = m_bUseSSL = m_bIsAdmin = 0;
    ClearPath();
    return 0;
}

int CVWebManConnection::Activate(LPCWSTR lpSlaveId) {
    if (!NonEmpty(lpSlaveId))
        return 0;
    SessionCopy copy;
    if (!CopySession(copy))
        return -1;
    auto scope = TrustScope();
    int status = -1;
    const int rc = TelvaActivateSid(copy.strHost.c_str(), copy.wPort, copy.pContext, lpSlaveId, &status);
    SyncProxyFromClone(copy.pContext);
    if (rc == 0 && status == 0)
        return 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::Activate() failed(%d)(%d)", rc, status);
    return -1;
}

int CVWebManConnection::Reconnect(LONG* pbCancel) {
    if (!OnKeepAliveThread())
        StopKeepAlive();
    std::wstring host;
    WORD port;
    int ssl;
    {
        AuthLock lock(m_csAuth);
        host = m_strHostName;
        port = m_wPort;
        ssl = m_bUseSSL;
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWebManConnection::Reconnect() Reconnect(m_strHostName=%s)(m_wPort=%d)(m_bUseSSL=%d)"
                  L"(m_strComputerName=%s)(m_strUserUID=%s)(m_strAuthLoginUserUID=%s)(m_strAgentName=%s)",
                  m_strHostName, m_wPort, m_bUseSSL, m_strComputerName, m_strUserUID, m_strAuthLoginUserUID,
                  m_strAgentName);
    }
    if (host.empty() || port == 0)
        return ERROR_INVALID_PARAMETER;
    const WORD prepareTlsPort = ssl ? port : GetSslPortForHost(host.c_str(), 1);
    auto scope = TrustScope();

    // Two passes: a NAS that answered "status failed" gets a second chance.
    for (int pass = 0;; ++pass) {
        LoginAttempt a;
        a.caller = LoginCaller::Reconnect;
        a.name = L"Reconnect";
        a.host = host;
        a.port = port;
        a.ssl = ssl;
        a.wait = true;
        a.cancel = pbCancel;
        a.sessionTimeout = 15000;
        a.prepareTlsPort = prepareTlsPort;
        {
            AuthLock lock(m_csAuth);
            a.user = m_strUserName;
            a.password = m_strPassword;
            if (m_bSupportVToken) {
                a.kind = 1;
                a.text = m_strLoginVToken;
            }
        }
        ReadSettings(a);
        int ret = 0;
        const Outcome outcome = RunLogin(a, ret);
        if (outcome == Outcome::Return)
            return ret;
        if (outcome == Outcome::Failure && pass == 0 && a.auth == NRX_STATUS_FAILED && a.match == 1 &&
            !Cancelled(pbCancel)) {
            ReleaseNewSession(a);
            OSTRA_LOG(
                OSTRA_LOG_FAILURE,
                a.info.bSyncCGI
                    ? L"CVWebManConnection::Reconnect() TelvaLogin Failed NRX_STATUS_FAILED Retry(%d)(%d))"
                    : L"CVWebManConnection::Reconnect() NRXLogin Failed NRX_STATUS_FAILED Retry(%d)(%d))",
                a.result, a.auth);
            if (webman::Pause(pbCancel, 2000) && webman::Pause(pbCancel, 2000))
                continue;
        }
        return FinishRelogin(a, outcome);
    }
}

int CVWebManConnection::ReopenConnection(LPCWSTR lpForwardedFor, LPCWSTR lpHost, DWORD* pTimeoutMs,
                                         LONG* pbCancel, int* pNotMatched, int nUserValue1, int nUserValue2,
                                         OstraTunnelProc lpTunnel) {
    if (pNotMatched)
        *pNotMatched = 0;
    std::wstring current;
    std::vector<NASHostRecord> list;
    int ssl;
    bool haveUID;
    {
        AuthLock lock(m_csAuth);
        m_strXForwardedFor = NonEmpty(lpForwardedFor) ? lpForwardedFor : L"";
        current = m_strHostName;
        list = m_vecHostList;
        ssl = m_bUseSSL;
        haveUID = !m_strUID.empty();
    }
    enum class Step { Done, Next };
    int result = 1326;
    int match = -1;
    // One login; Done when it ends the operation (success, a stop result, cancelled).
    auto login = [&](const std::wstring& host, bool relay, int kind, bool withMatch) {
        match = -1;
        result = NASLogin(host.c_str(), ssl, relay ? 1 : 0, kind, pbCancel, withMatch ? &match : nullptr,
                          pTimeoutMs, relay ? lpTunnel : nullptr, nUserValue1, nUserValue2);
        if (result == 0) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManConnection::ReopenConnection()  FinishTry OK)");
            return Step::Done;
        }
        if (result == OSTRA_NAS_NOT_MATCH && pNotMatched)
            *pNotMatched = 1;
        if (StopsTheFallback(result, match, haveUID))
            return Step::Done;
        if (Cancelled(pbCancel)) {
            result = ERROR_REQUEST_ABORTED;
            return Step::Done;
        }
        return Step::Next;
    };
    // The right NAS that refuses for a passing reason is asked again at the same address.
    auto loginHere = [&](const std::wstring& host, bool relay, int kind) {
        const ULONGLONG deadline = GetTickCount64() + kSameAddressBoundMs;
        for (;;) {
            if (login(host, relay, kind, true) == Step::Done)
                return Step::Done;
            const bool again = match == 1 && pbCancel && GetTickCount64() < deadline;
            if (!webman::Pause(pbCancel, 5000)) {
                result = ERROR_REQUEST_ABORTED;
                return Step::Done;
            }
            if (!again)
                return Step::Next;
        }
    };
    auto finish = [&] {
        if (result != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::ReopenConnection()  FinishTry Failed(%d))",
                      result);
        return result;
    };

    if (NonEmpty(lpHost)) {
        loginHere(lpHost, wcscmp(lpHost, webman::kRelayHost) == 0, 0);
        return finish();
    }

    auto unreachable = [](const NASHostRecord& r) { return r.nRoundTripMs == NAS_HOST_UNREACHABLE; };
    const bool anyReachable =
        std::any_of(list.begin(), list.end(), [&](const auto& r) { return !unreachable(r); });
    bool relayTried = false;
    if (list.empty() || !anyReachable) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWebManConnection::ReopenConnection() Try Skyrel First strHostName = %s)", current);
        relayTried = true;
        if (login(webman::kRelayHost, true, 1, false) == Step::Done)
            return finish();
    }

    bool tryCurrent = false;
    if (win32::EqualsNoCase(current, webman::kRelayHost)) {
        tryCurrent = !anyReachable;
        if (anyReachable)
            relayTried = false;
    } else {
        bool found = false, lanSeen = false, anyLan = false;
        for (const auto& r : list) {
            const bool reachableLan = r.nAddressKind == 1 && !unreachable(r);
            anyLan = anyLan || reachableLan;
            if (!found && win32::EqualsNoCase(r.szHost, current)) {
                found = true;
                tryCurrent = !unreachable(r) && (r.nAddressKind != 2 || !lanSeen);
            } else if (!found && reachableLan) {
                lanSeen = true;
            }
        }
        if (!found)
            tryCurrent = list.empty() || !anyLan;
    }
    if (tryCurrent && !current.empty() &&
        loginHere(current, win32::EqualsNoCase(current, webman::kRelayHost), 0) == Step::Done)
        return finish();

    std::vector<NASHostRecord> working = list;
    bool ended = false;
    for (const auto& record : list) {
        if (Cancelled(pbCancel)) {
            result = ERROR_REQUEST_ABORTED;
            ended = true;
            break;
        }
        const std::wstring host = record.szHost;
        match = -1;
        bool done = false;
        const ULONGLONG deadline = GetTickCount64() + kSameAddressBoundMs;
        for (;;) {
            if (login(host, false, record.nAddressKind, true) == Step::Done) {
                done = true;
                break;
            }
            if (!(match == 1 && pbCancel && GetTickCount64() < deadline))
                break;
            if (!webman::Pause(pbCancel, 5000)) {
                result = ERROR_REQUEST_ABORTED;
                done = true;
                break;
            }
        }
        if (done) {
            ended = true;
            break;
        }
        // Addresses that failed go last, so the next fallback starts with the untried ones.
        auto at = std::find_if(working.begin(), working.end(), [&](const NASHostRecord& r) {
            return r.nAddressKind == record.nAddressKind && win32::EqualsNoCase(r.szHost, record.szHost);
        });
        if (at != working.end()) {
            const NASHostRecord moved = *at;
            working.erase(at);
            if (!(result == -17 && !win32::EqualsNoCase(host, current)))
                working.push_back(moved);
        }
        if (!webman::Pause(pbCancel, 5000)) {
            result = ERROR_REQUEST_ABORTED;
            ended = true;
            break;
        }
    }
    {
        // A login that rebuilt the list from the NAS's own addresses keeps what it learnt.
        AuthLock lock(m_csAuth);
        const bool unchanged =
            m_vecHostList.size() == list.size() &&
            std::equal(list.begin(), list.end(), m_vecHostList.begin(), [](const auto& x, const auto& y) {
                return x.nAddressKind == y.nAddressKind && x.nPort == y.nPort &&
                       win32::EqualsNoCase(x.szHost, y.szHost);
            });
        if (unchanged)
            m_vecHostList = working;
    }
    if (ended)
        return finish();
    if (!relayTried && result != 0) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWebManConnection::ReopenConnection() Try Skyrel Last strHostName = %s)", current);
        login(webman::kRelayHost, true, 1, false);
    }
    return finish();
}

bool CVWebManConnection::OnKeepAliveThread() {
    AuthLock lock(m_csAuth);
    return m_hKeepAliveThread && m_dwKeepAliveThreadId == GetCurrentThreadId();
}

int CVWebManConnection::StartKeepAlive() {
    AuthLock lock(m_csAuth);
    if (m_hKeepAliveThread)
        return ERROR_INVALID_HANDLE;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return static_cast<int>(GetLastError());
    __atomic_store_n(&m_bStopKeepAlive, 0, __ATOMIC_RELAXED);
    m_hKeepAliveEvent = event;
    DWORD id = 0;
    // The thread reads its fields under this lock, so it waits until they are all set.
    HANDLE thread = CreateThread(nullptr, 0, KeepAliveProc, this, 0, &id);
    if (!thread) {
        const int error = static_cast<int>(GetLastError());
        CloseHandle(event);
        m_hKeepAliveEvent = nullptr;
        return error;
    }
    m_hKeepAliveThread = thread;
    m_dwKeepAliveThreadId = id;
    return 0;
}

int CVWebManConnection::StopKeepAlive() {
    HANDLE thread, event;
    {
        AuthLock lock(m_csAuth);
        if (!m_hKeepAliveThread || m_bKeepAliveStopping)
            return -1;
        m_bKeepAliveStopping = true;
        thread = m_hKeepAliveThread;
        event = m_hKeepAliveEvent;
    }
    // The stop request is also the cancel flag of the thread's requests and waits.
    __atomic_store_n(&m_bStopKeepAlive, 1, __ATOMIC_RELAXED);
    SetEvent(event);
    DWORD waited = WaitForSingleObject(thread, kKeepAliveStopMs);
    if (waited != WAIT_OBJECT_0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::StopKeepAlive() the thread is still running after %d ms",
                  static_cast<int>(kKeepAliveStopMs));
        waited = WaitForSingleObject(thread, kKeepAliveJoinMs);
    }
    if (waited != WAIT_OBJECT_0 && !TerminateThread(thread, 0)) {
        const int error = static_cast<int>(GetLastError());
        AuthLock lock(m_csAuth);
        m_bKeepAliveStopping = false;
        return error;
    }
    CloseHandle(thread);
    CloseHandle(event);
    AuthLock lock(m_csAuth);
    m_hKeepAliveThread = nullptr;
    m_hKeepAliveEvent = nullptr;
    m_dwKeepAliveThreadId = 0;
    m_bKeepAliveStopping = false;
    return 0;
}

DWORD WINAPI CVWebManConnection::KeepAliveProc(LPVOID lpParameter) {
    static_cast<CVWebManConnection*>(lpParameter)->KeepAliveLoop();
    return 1;
}

void CVWebManConnection::KeepAliveLoop() {
    for (;;) {
        HANDLE event;
        {
            AuthLock lock(m_csAuth);
            if (!m_pAuthContext || Cancelled(&m_bStopKeepAlive))
                return;
            event = m_hKeepAliveEvent;
        }
        if (!event)
            return;
        CheckSessionAlive();
        ResetEvent(event);
        if (Cancelled(&m_bStopKeepAlive))
            return;
        WaitForSingleObject(event, kKeepAliveIntervalMs);
    }
}

int CVWebManConnection::CheckSessionAlive() {
    if (!IsConnectionAlive()) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::CheckSessionAlive() !IsNetworkAlive");
        return 0;
    }
    SessionCopy copy;
    if (!CopySession(copy)) {
        Reconnect(&m_bStopKeepAlive);
        return 0;
    }
    int status = -1, count = 0;
    NRXNodeInfo** nodes = nullptr;
    {
        auto scope = TrustScope();
        const int rc =
            NRXGetFolderList(copy.pContext, copy.strHost.c_str(), copy.wPort, copy.strSlaveID.c_str(), 8,
                             &m_bStopKeepAlive, &status, &count, &nodes);
        if (rc != 0 || status != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::CheckSessionAlive() NRXGetFolderList failure(share_root)(%d)",
                      status);
    }
    SyncProxyFromClone(copy.pContext);
    NRXFreeNodeArray(nodes, count);
    if (count > 0)
        return 1;
    if (!Cancelled(&m_bStopKeepAlive))
        Reconnect(&m_bStopKeepAlive);
    return 0;
}
