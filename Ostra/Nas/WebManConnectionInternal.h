// What the three parts of the NAS connection (object, login sequence, relogin and
// keep-alive) share inside the library.
#pragma once

#include "NRXIdentity.h"
#include "NRXNasInfo.h"
#include "NRXRequest.h"
#include "NRXResult.h"
#include "OstraLog.h"
#include "WebManConnection.h"
#include "WinTypes.h"

#include <cwchar>
#include <string>

namespace webman {

// Holds a critical section for a scope.
class AuthLock {
public:
    explicit AuthLock(CRITICAL_SECTION& cs) : m_cs(&cs) { EnterCriticalSection(m_cs); }
    ~AuthLock() { LeaveCriticalSection(m_cs); }
    AuthLock(const AuthLock&) = delete;
    AuthLock& operator=(const AuthLock&) = delete;

private:
    CRITICAL_SECTION* m_cs;
};

inline bool NonEmpty(LPCWSTR text) {
    return text && text[0];
}

inline std::wstring Text(LPCWSTR text) {
    return text ? std::wstring(text) : std::wstring();
}

inline bool Cancelled(const LONG* pCancel) {
    return pCancel && __atomic_load_n(pCancel, __ATOMIC_RELAXED) != 0;
}

// A text copied into a caller's fixed field, cut to the field less one unit.
inline void CopyCut(WCHAR* field, size_t units, const std::wstring& text) {
    const size_t n = text.size() < units ? text.size() : units - 1;
    wmemcpy(field, text.c_str(), n);
    field[n] = 0;
}
template <size_t N> void CopyCut(WCHAR (&field)[N], const std::wstring& text) {
    CopyCut(field, N, text);
}

// A wait of the login sequence: cut short by the cancel flag (false then).
bool Pause(const LONG* pCancel, DWORD ms);

// The region's default port.
inline WORD DefaultPort(int bRegion, int bSSL) {
    if (bRegion)
        return bSSL ? 5001 : 5000;
    return bSSL ? 443 : 8080;
}

// The relay tunnel's end on this machine.
constexpr wchar_t kRelayHost[] = L"127.0.0.1";

} // namespace webman

// The inputs and the state of one run of the login sequence.
struct CVWebManConnection::LoginAttempt {
    LoginCaller caller = LoginCaller::Open;
    const wchar_t* name = L"Open";

    // Where and as whom.
    std::wstring host;
    WORD port = 0;
    int ssl = 0;
    std::wstring user, password;
    int kind = 0;
    std::wstring text;
    bool wait = false;
    LONG* cancel = nullptr;
    bool hasSystemTimeout = false;
    int systemTimeout = 0;
    int sessionTimeout = 0;
    int prepareTlsPort = 0;
    std::wstring urlPath;
    DWORD openFlags = 0;
    int option = 0;

    // The connection's settings, read once.
    std::wstring clientId, computer, userUID, agent, clientVersion, forwardedFor, proxyServer, proxyUser,
        proxyPassword, expectedCUID, expectedSUID;
    int deviceType = 0, proxyMode = 0;

    // The attempt's state.
    NRXAuthContext* ctx = nullptr;
    bool systemSession = false; // ctx came from the system login
    bool syncSide = false;      // ... and was handed over to the sync server
    int result = NRX_PARSE_XML_FAIL;
    int auth = -2;
    int match = -1;
    int callerMatch = -1;
    NRXNasUIDInfo info{};
    int admin = 0, slave = 0, acl = 0;
    WCHAR server[260] = {};
    WCHAR nasUser[260] = {};
    NRXDomainIPInfo addresses{};
    std::wstring token;
    bool handedOver = false, tokenCapable = false, notThroughSystemLogin = true;
    int emergency = 0, flags = 0;
    NRXProxyInfo proxy{};
    ULONGLONG busyDeadline = 0;

    LoginAttempt() { info.bSyncCGI = 1; }
    int* SystemTimeout() { return hasSystemTimeout ? &systemTimeout : nullptr; }
    int* SessionTimeout() { return sessionTimeout ? &sessionTimeout : nullptr; }
    // What a later request says of the NAS's identity, when it says anything.
    void Merge(int m) {
        if (m != -1)
            match = m;
    }
};
