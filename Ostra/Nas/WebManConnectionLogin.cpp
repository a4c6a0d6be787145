// The login sequence of the NAS connection: the system login, the identity queries with
// their waits while the NAS is busy, the package check and session hand-over, the
// identity check, the session login proper and the activation on the session's node;
// then the set-up of the connection from the new session, or the release of that session
// and the library result of the NAS's reason. Open, NASLogin and Reconnect run it with
// their own inputs.
#include "WebManConnection.h"

#include "Clock.h"
#include "NRXLogin.h"
#include "NRXResult.h"
#include "NRXSession.h"
#include "NRXText.h"
#include "NRXTwoStep.h"
#include "Text.h"
#include "VHelpers.h"
#include "WebManConnectionInternal.h"

#include <cwchar>

using webman::AuthLock;
using webman::Cancelled;
using webman::NonEmpty;
using webman::Text;

namespace {

// Busy waits and same-address retries end after this long with their last result.
constexpr ULONGLONG kBusyBoundMs = 10ULL * 60 * 1000;
// Answers of "the sync server needs the user name" a session login takes in a row.
constexpr int kNeedUserNameRounds = 5;

LPCWSTR Expected(const std::wstring& text) {
    return text.empty() ? nullptr : text.c_str();
}

// The first 32 characters of two identity texts, without case; an empty one differs.
bool SameIdentity(const std::wstring& mine, const WCHAR* theirs) {
    if (mine.empty() || !theirs || !theirs[0])
        return false;
    return win32::EqualsNoCase(std::wstring_view(mine).substr(0, 32),
                               std::wstring_view(theirs, wcsnlen(theirs, 32)));
}

std::wstring Major(LPCWSTR version) {
    const wchar_t* dot = wcschr(version, L'.');
    if (!dot || dot == version || dot[1] == 0)
        return {};
    return std::wstring(version, dot);
}

} // namespace

bool CVWebManConnection::BusyWait(LoginAttempt& a, DWORD ms) {
    if (GetTickCount64() >= a.busyDeadline)
        return false;
    return webman::Pause(a.cancel, ms);
}

void CVWebManConnection::ReleaseNewSession(LoginAttempt& a) {
    if (!a.ctx)
        return;
    NRXAuthContext* c = a.ctx;
    a.ctx = nullptr;
    if (a.systemSession) {
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] System Logout %s start", a.host);
        // A session handed over to the sync server ends there first, then at the system login.
        if (a.syncSide) {
            TelvaLogout(a.host.c_str(), a.port, 1, c);
            c = nullptr;
        } else {
            AuthLogout(a.host.c_str(), a.port, c);
        }
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] System Logout %s end", a.host);
        NRXFreeAuthContext(c);
    } else if (a.info.bSyncCGI) {
        TelvaLogout(a.host.c_str(), a.port, 0, c);
    } else {
        NRXLogout(a.host.c_str(), a.port, 0, c);
    }
    a.systemSession = a.syncSide = false;
}

int CVWebManConnection::GetNASUID(NRXNasUIDInfo* pInfo, int* pResult, int* pNasMatch) {
    if (pNasMatch)
        *pNasMatch = -1;
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    const int p = pResult ? *pResult : 0;
    if (p == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL || p == NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ) {
        if (!IsConnectionAlive())
            return -8;
        return p == NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ ? OSTRA_ERROR_PROXY_AUTH_REQ : -9;
    }
    if (p == NRX_PARSE_XML_HTTP_REDIRECT)
        return -7;
    std::wstring uid, cuid, suid, userCuid, apVer;
    {
        AuthLock lock(m_csAuth);
        uid = m_strUID;
        cuid = m_strCUID;
        suid = m_strSUID;
        userCuid = m_strUserCUID;
        apVer = m_strAPVer;
    }
    if (p == 0 && uid.empty() && (!pInfo->szUID[0]) != (!pInfo->szSUID[0])) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID() empty NAS UID(%s)/SUID(%s)",
                  pInfo->szUID, pInfo->szSUID);
        return pInfo->szSUID[0] ? -10 : 1326;
    }
    const bool otherNas = !cuid.empty() ? !SameIdentity(cuid, pInfo->szCUID)
                                        : !suid.empty() && !SameIdentity(suid, pInfo->szSUID);
    if (otherNas) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID NAS not matched(%s/%s)(%s/%s)", cuid,
                  pInfo->szCUID, suid, pInfo->szSUID);
        if (pNasMatch)
            *pNasMatch = 0;
        return OSTRA_NAS_NOT_MATCH;
    }
    bool userMatched = false;
    if (!uid.empty()) {
        const bool cuids = !userCuid.empty() && pInfo->szUserCUID[0];
        userMatched = cuids ? SameIdentity(userCuid, pInfo->szUserCUID) : SameIdentity(uid, pInfo->szUID);
        if (userMatched) {
            if (pNasMatch)
                *pNasMatch = 1;
        } else {
            const bool sameCuid = !cuid.empty() && pInfo->szCUID[0] && SameIdentity(cuid, pInfo->szCUID);
            const bool sameSuid = !suid.empty() && pInfo->szSUID[0] && SameIdentity(suid, pInfo->szSUID);
            const bool bothCuids = !cuid.empty() && pInfo->szCUID[0];
            if (pInfo->bBooting && (bothCuids ? sameCuid : sameSuid)) {
                OSTRA_LOG(OSTRA_LOG_FAILURE, bothCuids
                                                 ? L"CVWebManConnection::GetNASUID() (CUID)(NAS is booting)"
                                                 : L"CVWebManConnection::GetNASUID() (SUID)(NAS is booting)");
                return -35;
            }
            if (p == NRX_PARSE_XML_CGI_NOT_FOUND) {
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID() (CGI not found)");
                pInfo->bSyncCGI = 1;
            }
            if (!pInfo->bUserType) {
                if (bothCuids && sameCuid) {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::GetNASUID() OSTRA_ERROR_USER_NO_EXIST(CUID)(%s)(%s)",
                              cuid, pInfo->szCUID);
                    return OSTRA_ERROR_USER_NO_EXIST;
                }
                if (!bothCuids && sameSuid) {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::GetNASUID() OSTRA_ERROR_USER_NO_EXIST(SUID)(%s)(%s)",
                              suid, pInfo->szSUID);
                    return OSTRA_ERROR_USER_NO_EXIST;
                }
            }
            if (p == NRX_PARSE_XML_CGI_NOT_FOUND)
                return 0;
            return p == NRX_PARSE_XML_CERTIFICATE_FAIL || p == NRX_PARSE_XML_HTTP_REDIRECT ? -7 : 1326;
        }
    }
    {
        AuthLock lock(m_csAuth);
        if (pInfo->szTelvaVersion[0])
            m_strNASAppVersion = pInfo->szTelvaVersion;
        m_strNASBundlVersion.clear();
        if (pInfo->szBundlVersion[0])
            m_strNASBundlVersion = pInfo->szBundlVersion;
    }
    if (userMatched || (!pInfo->szSUID[0] && !pInfo->szUID[0])) {
        if (pInfo->bBackupRestoring) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID() TelvaLogin Ruvo backup/restoring");
            return -34;
        }
        if (pInfo->bMigrating) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID() TelvaLogin Migrating");
            return -30;
        }
        if (pInfo->bRecovering) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID() TelvaLogin Recoverying");
            return -31;
        }
        if (pInfo->bBooting) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID() (NAS is booting)");
            return -35;
        }
    }
    int order = 0;
    if (!apVer.empty() && pInfo->szTelvaVersion[0] &&
        CheckVersion(apVer.c_str(), pInfo->szTelvaVersion, &order) && order == -1) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetNASUID() OSTRA_ERROR_VERSION_UTILITY_UPGRADE");
        return OSTRA_ERROR_VERSION_UTILITY_UPGRADE;
    }
    if (!pInfo->bSyncCGI && NRXIsMajorVersionAbove3(pInfo->szTelvaVersion)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::GetNASUID()!pNASUserUID->bUseOrvelCGI && SupportOrvelCGI (ver=%s)",
                  pInfo->szTelvaVersion);
        pInfo->bSyncCGI = 1;
        if (pResult)
            *pResult = NRX_PARSE_XML_CGI_NOT_FOUND;
    }
    return 0;
}

bool CVWebManConnection::CheckVersion(LPCWSTR lpUtilityVersion, LPCWSTR lpNASVersion, int* pResult) {
    if (!NonEmpty(lpUtilityVersion) || !NonEmpty(lpNASVersion))
        return false;
    const std::wstring utility = Major(lpUtilityVersion), nas = Major(lpNASVersion);
    bool ok = false;
    int result = 0;
    if (!utility.empty() && !nas.empty()) {
        ok = true;
        if (utility == nas)
            result = 0;
        else
            result = wcstoul(nas.c_str(), nullptr, 10) < wcstoul(utility.c_str(), nullptr, 10) ? 1 : -1;
        if (pResult)
            *pResult = result;
    }
    OSTRA_LOG(OSTRA_LOG_TRACE,
              L"CVWebManConnection::CheckVersion() (Utility=%s)(NAS=%s)(bRet = %d)(unResult = %d)",
              lpUtilityVersion, lpNASVersion, ok ? 1 : 0, result);
    return ok;
}

void CVWebManConnection::SyncLogin(LoginAttempt& a, LPCWSTR token) {
    int m = -1;
    NRXAuthContext* c = a.ctx;
    OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Login Change Sid %s start", a.host);
    a.result = TelvaLogin(a.host.c_str(), a.port, a.user.c_str(), a.password.c_str(), a.ssl,
                          a.computer.c_str(), a.userUID.c_str(), a.agent.c_str(), a.deviceType, 260, 260,
                          a.proxyMode, a.proxyServer.c_str(), a.proxyUser.c_str(), a.proxyPassword.c_str(),
                          a.forwardedFor.c_str(), a.clientVersion.c_str(), a.cancel, a.SessionTimeout(),
                          a.info.bFastCGI, Expected(a.expectedCUID), token, &m, a.server, a.nasUser, &a.admin,
                          &a.slave, &a.acl, &a.auth, &c, &a.proxy, &a.addresses);
    OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Login Change Sid %s end", a.host);
    if (c != a.ctx) {
        a.ctx = c;
        a.systemSession = false;
    }
    // The system session now serves the sync server too.
    if (a.result == 0 && a.systemSession)
        a.syncSide = true;
    a.Merge(m);
}

CVWebManConnection::Outcome CVWebManConnection::SystemLoginFailed(LoginAttempt& a, int& ret) {
    bool identityKnown;
    {
        AuthLock lock(m_csAuth);
        identityKnown = !m_strCUID.empty() || !m_strSUID.empty();
    }
    if (a.result != 0 || a.match != -1 || !identityKnown || Cancelled(a.cancel))
        return Outcome::Failure;
    // The NAS could not be told from its login reply: ask who it is without a session.
    for (;;) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWebManConnection::%s() NRXGetNASUserUID(strHostName=%s)(wPort=%d)(bUseSSL=%d)", a.name,
                  a.host, a.port, a.ssl);
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Login Get UID %s start", a.host);
        int p =
            NRXGetNASUserUID(a.host.c_str(), a.port, a.prepareTlsPort, a.ssl, a.user.c_str(), a.agent.c_str(),
                             a.proxyMode, a.proxyServer.c_str(), a.proxyUser.c_str(), a.proxyPassword.c_str(),
                             a.forwardedFor.c_str(), a.SystemTimeout(), a.cancel, &a.info, nullptr);
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Login Get UID %s end", a.host);
        if (Cancelled(a.cancel)) {
            ret = ERROR_REQUEST_ABORTED;
            return Outcome::Return;
        }
        int m = -1;
        const int r = GetNASUID(&a.info, &p, &m);
        a.Merge(m);
        if (m == 0 || m == 1)
            a.callerMatch = m;
        if (a.wait && r == -35 && BusyWait(a, 5000))
            continue;
        if (r != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s() GetNASUID(strHostName=%s)(%d)", a.name,
                      a.host, r);
            ret = r;
            return Outcome::Return;
        }
        if (p == NRX_PARSE_XML_CGI_NOT_FOUND) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::%s() GetNASUID(strHostName=%s)NRX_PARSE_XML_CGI_NOT_FOUND",
                      a.name, a.host);
            a.notThroughSystemLogin = true;
        }
        return Outcome::Failure;
    }
}

CVWebManConnection::Outcome CVWebManConnection::RunLogin(LoginAttempt& a, int& ret) {
    auto systemLogin = [&](const std::wstring& text) {
        ReleaseNewSession(a);
        NRXAuthContext* c = nullptr;
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] System Login %s start", a.host);
        a.result = AuthLogin(a.host.c_str(), a.port, a.user.c_str(), a.password.c_str(), a.clientId.c_str(),
                             a.ssl, a.agent.c_str(), a.proxyMode, a.proxyServer.c_str(), a.proxyUser.c_str(),
                             a.proxyPassword.c_str(), a.forwardedFor.c_str(), a.cancel, a.SystemTimeout(),
                             a.kind, text.c_str(), Expected(a.expectedCUID), Expected(a.expectedSUID),
                             &a.match, &a.emergency, &a.flags, &a.auth, &c, &a.proxy);
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] System Login %s end", a.host);
        a.ctx = c;
        a.systemSession = c != nullptr;
    };

    OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManConnection::%s(%s:%d) AuthLogin", a.name, a.host, a.port);
    if (a.caller == LoginCaller::Open && m_pfnLoginNotify)
        m_pfnLoginNotify(m_pLoginNotifyData, a.host.c_str());
    systemLogin(a.text);
    if (a.result != 0 || (a.auth != 0 && a.match != 0)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) AuthLogin failed(%d)(%d)", a.name,
                  a.host, a.port, a.result, a.auth);
        if (a.result == 0 && a.kind == 1 && !a.text.empty()) {
            // A token the NAS no longer takes: the password still may.
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManConnection::%s(%s:%d) Retry AuthLogin", a.name, a.host,
                      a.port);
            systemLogin(L"");
        }
    }
    if (a.match == 0 || a.match == 1)
        a.callerMatch = a.match;
    if (a.match == 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) OSTRA_NAS_NOT_MATCH", a.name, a.host,
                  a.port);
        ReleaseNewSession(a);
        ret = OSTRA_NAS_NOT_MATCH;
        return Outcome::Return;
    }
    if (a.proxy.szProxy[0]) {
        AuthLock lock(m_csAuth);
        m_dwProxyAccessType = static_cast<DWORD>(a.proxy.dwAccessType);
        m_strProxyServer = a.proxy.szProxy;
        m_strProxyBypass = a.proxy.szProxyBypass;
    }
    if (a.result != 0 || a.auth != 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) AuthLogin Failed (%d)(%d))", a.name,
                  a.host, a.port, a.result, a.auth);
        return SystemLoginFailed(a, ret);
    }
    a.callerMatch = a.match == 1 ? 1 : 0;
    a.tokenCapable = true;
    a.notThroughSystemLogin = false;
    a.auth = -1;

    std::wstring storedCUID, storedSUID;
    {
        AuthLock lock(m_csAuth);
        storedCUID = m_strCUID;
        storedSUID = m_strSUID;
    }
    int counter = 5;
    for (;;) {
        // The identity loop; `continue` asks again.
        while (counter >= 0 && !Cancelled(a.cancel)) {
            int status = -1;
            OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] System Login Get UID %s start", a.host);
            a.result = DorviManQueryUID(a.ctx, a.host.c_str(), a.port, a.cancel, &status, &a.info);
            OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] System Login Get UID %s end", a.host);
            if ((a.result == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL ||
                 a.result == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL) &&
                IsConnectionAlive()) {
                if (--counter > 0)
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::%s(%s:%d) DorviManQueryUID dwParsingResult(%d) retry)",
                              a.name, a.host, a.port, a.result);
                continue;
            }
            if (a.result == NRX_PARSE_XML_CGI_NOT_FOUND || status == NRX_AUTH_FAIL) {
                int installed = 0, enabled = 0;
                if (NRXCheckTelvaBundl(a.ctx, a.host.c_str(), a.port, a.cancel, &installed, &enabled) != 0)
                    break;
                if (!installed) {
                    // The NAS may be another one, or the user's own NAS without the package.
                    bool askPrepare = a.match == 1 || storedSUID.empty();
                    if (!askPrepare) {
                        if (a.match != -1 || (storedCUID.empty() && storedSUID.empty()))
                            break;
                        NRXNasUIDInfo system = a.info;
                        if (NRXGetSysInfo(a.ctx, a.host.c_str(), a.port, a.cancel, &system) != 0)
                            break;
                        a.info = system;
                        if (!system.szCUID[0] && !system.szSUID[0]) {
                            askPrepare = true;
                        } else {
                            const bool same = !storedCUID.empty()
                                                  ? win32::EqualsNoCase(storedCUID, system.szCUID)
                                                  : win32::EqualsNoCase(storedSUID, system.szSUID);
                            if (!same)
                                break;
                            OSTRA_LOG(OSTRA_LOG_FAILURE,
                                      L"CVWebManConnection::%s(%s:%d) OSTRA_ERROR_TELVA_BUNDL_NOT_EXIST(2) "
                                      L"(%s/%s)(%s/%s)",
                                      a.name, a.host, a.port, storedCUID, system.szCUID, storedSUID,
                                      system.szSUID);
                            ReleaseNewSession(a);
                            if (a.caller == LoginCaller::NASLogin) {
                                AuthLock lock(m_csAuth);
                                NRXResetSid(m_pAuthContext);
                            }
                            ret = OSTRA_ERROR_TELVA_BUNDL_NOT_EXIST;
                            return Outcome::Return;
                        }
                    }
                    OSTRA_LOG(
                        OSTRA_LOG_FAILURE,
                        L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl nMatch(%d) m_strSUID.length(%d)",
                        a.name, a.host, a.port, a.match, static_cast<int>(storedSUID.size()));
                    OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Login Get UID %s start", a.host);
                    a.result = NRXGetNASUserUID(
                        a.host.c_str(), a.port, a.prepareTlsPort, a.ssl, a.user.c_str(), a.agent.c_str(),
                        a.proxyMode, a.proxyServer.c_str(), a.proxyUser.c_str(), a.proxyPassword.c_str(),
                        a.forwardedFor.c_str(), a.SystemTimeout(), a.cancel, &a.info, nullptr);
                    OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Bundl Login Get UID %s end", a.host);
                    if (a.result != 0) {
                        OSTRA_LOG(OSTRA_LOG_FAILURE,
                                  L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl "
                                  L"OSTRA_ERROR_TELVA_BUNDL_NOT_EXIST(1)",
                                  a.name, a.host, a.port);
                        ReleaseNewSession(a);
                        ret = OSTRA_ERROR_TELVA_BUNDL_NOT_EXIST;
                        return Outcome::Return;
                    }
                    a.token = QueryVToken(a.ctx);
                    if (a.token.empty())
                        a.tokenCapable = false;
                    ReleaseNewSession(a);
                    break;
                }
                if (!enabled) {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl "
                              L"OSTRA_ERROR_TELVA_DISABLE(!bTelvaServerEnable) nRetry(%d)",
                              a.name, a.host, a.port, counter);
                    if (!a.wait || counter <= 0) {
                        ReleaseNewSession(a);
                        ret = OSTRA_ERROR_TELVA_DISABLE;
                        return Outcome::Return;
                    }
                    --counter;
                    if (!BusyWait(a, 5000))
                        break;
                    continue;
                }
                if (status != NRX_AUTH_FAIL) {
                    if (!a.wait)
                        break;
                    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl(Retry) ",
                              a.name, a.host, a.port);
                    counter = 10;
                    if (!BusyWait(a, 5000))
                        break;
                    continue;
                }
                // The sync CGI refuses the system session: hand it over to the sync server.
                SyncLogin(a, nullptr);
                if (a.wait && a.auth == NRX_TELVA_DISABLED) {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl TelvaLogin "
                              L"NRX_TELVA_DISABLED(Retry)",
                              a.name, a.host, a.port);
                    bool waited = true;
                    for (int i = 0; i < 12 && waited; ++i)
                        waited = BusyWait(a, 5000);
                    if (!waited)
                        break;
                    counter = 10;
                    continue;
                }
                if (a.wait && a.auth == NRX_STATUS_FAILED) {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl TelvaLogin "
                              L"NRX_STATUS_FAILED(Retry)",
                              a.name, a.host, a.port);
                    if (!BusyWait(a, 5000))
                        break;
                    continue;
                }
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl TelvaLogin(%d)(%x) (break)",
                          a.name, a.host, a.port, a.result, a.auth);
                if (a.auth == NRX_NEED_USER_NAME && a.ctx) {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::%s(%s:%d) NRXCheckTelvaBundl TelvaLogin "
                              L"NRX_NEED_USER_NAME Retry",
                              a.name, a.host, a.port);
                    a.token = QueryVToken(a.ctx);
                    ReleaseNewSession(a);
                    if (a.token.empty())
                        a.tokenCapable = false;
                }
                a.handedOver = true;
                break;
            }
            if (!a.wait)
                break;
            if (a.result == 0) {
                if (a.info.szSUID[0])
                    break;
                if (--counter > 0)
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::%s(%s:%d) DorviManQueryUID SUID==0 retry)", a.name,
                              a.host, a.port);
                if (!BusyWait(a, 5000))
                    break;
                continue;
            }
            if (a.result == NRX_PARSE_XML_EMPTY_BODY) {
                OSTRA_LOG(
                    OSTRA_LOG_FAILURE,
                    L"CVWebManConnection::%s(%s:%d) DorviManQueryUID NRX_PARSE_XML_EMPTY_RESPONSE retry)",
                    a.name, a.host, a.port);
                counter = 10;
                if (!BusyWait(a, 5000))
                    break;
                continue;
            }
            break;
        }

        if (Cancelled(a.cancel)) {
            ReleaseNewSession(a);
            ret = ERROR_REQUEST_ABORTED;
            return Outcome::Return;
        }
        if (a.handedOver)
            break;
        OSTRA_LOG(
            OSTRA_LOG_DETAIL,
            L"CVWebManConnection::%s() DorviManQueryUID(strHostName=%s)(wPort=%d)(bUseSSL=%d)(lpUserName=%s)"
            L"(tszUserUID=%s)(tszCUID=%s)(tszUserCUID=%s)(APVer=%s)(NASVer=%s)",
            a.name, a.host, a.port, a.ssl, a.user, a.info.szUID, a.info.szCUID, a.info.szUserCUID, a.agent,
            a.info.szTelvaVersion);
        int m = -1;
        const int r = GetNASUID(&a.info, &a.result, &m);
        a.Merge(m);
        if (m == 0 || m == 1)
            a.callerMatch = m;
        if (a.wait && r == -35 && BusyWait(a, 5000))
            continue;
        if (r != 0 || a.result != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) GetNASUID(%d)(%d)", a.name, a.host,
                      a.port, r, a.result);
            ReleaseNewSession(a);
            ret = r != 0 ? r : 1326;
            return Outcome::Return;
        }
        break;
    }

    // The session proper.
    if (!a.handedOver && !a.info.bSyncCGI) {
        OSTRA_LOG(
            OSTRA_LOG_DETAIL,
            L"CVWebManConnection::%s() NRXLogin(strHostName=%s)(wPort=%d)(bUseSSL=%d)(m_strComputerName=%s)"
            L"(m_strUserUID=%s)(m_strAuthLoginUserUID=%s)(m_strAgentName=%s)",
            a.name, a.host, a.port, a.ssl, a.computer, a.userUID, a.clientId, a.agent);
        // The web file manager makes a session of its own; the system session is ended, its
        // token kept for the new one.
        if (a.ctx) {
            a.token = QueryVToken(a.ctx);
            ReleaseNewSession(a);
        }
        NRXAuthContext* c = nullptr;
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Filehall Login %s start", a.host);
        a.result = NRXLogin(a.host.c_str(), a.port, a.user.c_str(), a.password.c_str(), a.ssl,
                            a.computer.c_str(), a.userUID.c_str(), a.agent.c_str(), a.deviceType, 260, 260,
                            a.proxyMode, a.proxyServer.c_str(), a.proxyUser.c_str(), a.proxyPassword.c_str(),
                            a.forwardedFor.c_str(), a.clientVersion.c_str(), a.token.c_str(), a.cancel,
                            a.SessionTimeout(), a.server, a.nasUser, &a.admin, &a.auth, &c, &a.proxy);
        OSTRA_LOG(OSTRA_LOG_AUTOTEST, L"[LOGINLOG] Filehall Login %s end", a.host);
        a.ctx = c;
        a.systemSession = false;
    }
    if (a.auth != 0) {
        a.token.clear();
        int attempts = 5, needUserName = 0;
        while (attempts > 0 && !Cancelled(a.cancel)) {
            SyncLogin(a, Expected(a.token));
            if (a.auth == NRX_TELVA_DISABLED) {
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) TelvaLogin NRX_TELVA_DISABLED",
                          a.name, a.host, a.port);
                if (a.wait && !a.handedOver) {
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::%s(%s:%d) TelvaLogin NRX_TELVA_DISABLED Retry", a.name,
                              a.host, a.port);
                    if (!BusyWait(a, 2000))
                        break;
                    --attempts;
                    continue;
                }
                break;
            }
            if (a.auth == NRX_NEED_USER_NAME && a.ctx && needUserName < kNeedUserNameRounds) {
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManConnection::%s(%s:%d) TelvaLogin NRX_NEED_USER_NAME Retry", a.name,
                          a.host, a.port);
                ++needUserName;
                a.token = QueryVToken(a.ctx);
                ReleaseNewSession(a);
                if (a.token.empty())
                    a.tokenCapable = false;
                continue;
            }
            break;
        }
    }
    if (a.result != 0 || a.auth != 0)
        return Outcome::Failure;
    if (a.handedOver || !a.info.szSUID[0]) {
        int status = -1, m = -1;
        a.result = DorviManQueryUID(a.ctx, a.host.c_str(), a.port, a.cancel, &status, &a.info);
        const int r = GetNASUID(&a.info, &a.result, &m);
        a.Merge(m);
        if (r != 0 || a.result != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) GetNASUID(%d)(%d)", a.name, a.host,
                      a.port, r, a.result);
            ReleaseNewSession(a);
            ret = r != 0 ? r : 1326;
            return Outcome::Return;
        }
    }
    if (a.slave) {
        int status = -1;
        a.result = TelvaActivateSid(a.host.c_str(), a.port, a.ctx, L"", &status);
        a.auth = status;
        if (a.result != 0 || status != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) TelvaActivateSid Failed (%d)(%d))",
                      a.name, a.host, a.port, a.result, status);
    }
    if (a.result == 0 && a.auth == 0 && a.ctx && !a.notThroughSystemLogin)
        return Outcome::Success;
    return Outcome::Failure;
}

int CVWebManConnection::LoginFailure(LoginAttempt& a, OstraTwoStepInfo* pTwoStep,
                                     OstraNASAddressInfo* pAddressInfo) {
    OSTRA_LOG(
        OSTRA_LOG_FAILURE,
        L"CVWebManConnection::%s(%s) Failed (dwParsingResult=%d)(dwNRXStatus=%d)(bPrepareCGINotFound=%d))",
        a.name, a.host, a.result, a.auth, a.notThroughSystemLogin ? 1 : 0);
    ReleaseNewSession(a);
    if (pTwoStep)
        pTwoStep->nTwoStepFlags = a.flags;
    auto rememberTwoStepHost = [&] {
        AuthLock lock(m_csAuth);
        m_strTwoStepHost = a.host;
        m_wTwoStepPort = a.port;
        m_bTwoStepSSL = a.ssl;
        // The code mail that follows signs in as this user.
        m_strUserName = a.user;
        m_strPassword = a.password;
    };
    int rc = 1326;
    // What the last request met decides before the NAS's reason: a certificate that is
    // not the one pinned, a connection that could not be made, a proxy that wants a login.
    if (a.result == NRX_PARSE_XML_CERTIFICATE_FAIL)
        rc = NRX_PARSE_XML_CERTIFICATE_FAIL;
    else if (a.result == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        rc = IsConnectionAlive() ? -9 : -8;
    else if (a.result == NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ)
        rc = OSTRA_ERROR_PROXY_AUTH_REQ;
    else if (a.auth == NRX_FORCE_HTTPS_REDIRECT || a.result == NRX_PARSE_XML_HTTP_REDIRECT)
        rc = -7;
    else {
        switch (a.auth) {
        case -51:
            rc = -38;
            break;
        case -52:
            rc = -39;
            break;
        case -53:
            rc = -40;
            break;
        case -2:
            rc = -10;
            break;
        case -40:
            rc = -26;
            break;
        case -12:
            rc = -5;
            break;
        case -10:
            rc = -4;
            break;
        case -9:
            rc = OSTRA_ERROR_TELVA_DISABLE;
            break;
        case -11:
            rc = OSTRA_ERROR_USER_NO_EXIST;
            break;
        case -13:
            rc = -11;
            break;
        case -14:
            rc = -12;
            break;
        case -36:
            rc = -22;
            break;
        case -24:
            rc = -18;
            break;
        case -17:
            rc = -23;
            break;
        case -45:
            rc = -33;
            break;
        case -48:
            rc = -37;
            rememberTwoStepHost();
            break;
        case -47:
            rc = -36;
            if (pTwoStep)
                pTwoStep->bEmergencyLimitReached = a.emergency;
            rememberTwoStepHost();
            break;
        case -37:
            rc = OSTRA_ERROR_WRONG_SLAVE;
            if (pAddressInfo) {
                *pAddressInfo = OstraNASAddressInfo{};
                pAddressInfo->nHttpPort = a.addresses.nPort;
                pAddressInfo->nHttpsPort = a.addresses.nSSLPort;
                pAddressInfo->nExtHttpPort = a.addresses.nExtPort;
                pAddressInfo->nExtHttpsPort = a.addresses.nExtSSLPort;
                webman::CopyCut(pAddressInfo->szLocalAddress, a.addresses.szLocalIP);
                webman::CopyCut(pAddressInfo->szLocalAddressList, a.addresses.szLocalIPList);
                webman::CopyCut(pAddressInfo->szExternalAddress, a.addresses.szExternalIP);
                webman::CopyCut(pAddressInfo->szDynamicHostName, a.addresses.szMyGroveNasHostName);
                webman::CopyCut(pAddressInfo->szDDNSName, a.addresses.szDDNSHostName);
            }
            if (a.caller != LoginCaller::Open)
                AdoptAddresses(a.addresses);
            break;
        default:
            break;
        }
    }
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              a.info.bSyncCGI ? L"CVWebManConnection::%s(%s:%d) (TelvaLogin = (%d)(%d))"
                              : L"CVWebManConnection::%s(%s:%d) (NRXLogin = (%d)(%d))",
              a.name, a.host, a.port, a.result, rc);
    return rc;
}

void CVWebManConnection::AdoptAddresses(const NRXDomainIPInfo& d) {
    AuthLock lock(m_csAuth);
    if (d.nPort)
        m_wHttpPort = static_cast<WORD>(d.nPort);
    if (d.nSSLPort)
        m_wSslPort = static_cast<WORD>(d.nSSLPort);
    if (d.nExtPort)
        m_wExtHttpPort = static_cast<WORD>(d.nExtPort);
    if (d.nExtSSLPort)
        m_wExtSslPort = static_cast<WORD>(d.nExtSSLPort);
    if (!d.szLocalIP[0])
        return;
    const int lan = m_bUseSSL ? m_wSslPort : m_wHttpPort;
    const int wan = m_bUseSSL ? m_wExtSslPort : m_wExtHttpPort;
    auto add = [&](int kind, int port, const WCHAR* host) {
        NASHostRecord r{};
        r.nAddressKind = kind;
        r.nPort = port;
        r.nRoundTripMs = -1;
        webman::CopyCut(r.szHost, host);
        m_vecHostList.push_back(r);
    };
    m_vecHostList.clear();
    add(1, lan, d.szLocalIP);
    if (d.szDDNSHostName[0])
        add(2, wan, d.szDDNSHostName);
    if (d.szExternalIP[0])
        add(2, wan, d.szExternalIP);
    if (d.szMyGroveNasHostName[0])
        add(3, wan, d.szMyGroveNasHostName);
}

int CVWebManConnection::TakeNewSession(LoginAttempt& a) {
    const std::wstring scheme = a.ssl ? L"https" : L"http";
    AuthLock lock(m_csAuth);
    const std::wstring urlPath = a.caller == LoginCaller::Open ? a.urlPath : m_strUrlPath;
    const std::wstring root = scheme + L"://" + a.host + L":" + std::to_wstring(a.port) + urlPath;
    if (a.caller == LoginCaller::Open || root != m_strPathName) {
        const int rc = CVConnectionBase::SetPath(
            root.c_str(), a.user.c_str(), a.password.c_str(),
            a.caller == LoginCaller::Open ? a.option : static_cast<int>(m_dwOpenOption),
            a.caller == LoginCaller::Open ? a.openFlags : m_dwOpenFlags);
        if (rc != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s(%s:%d) (CVConnectionBase::Open = %d)",
                      a.name, a.host, a.port, rc);
            ReleaseNewSession(a);
            return rc;
        }
    }
    if (m_pAuthContext) {
        // The old session is let go without a request: the new one replaces it.
        NRXAuthContext* old = m_pAuthContext;
        m_pAuthContext = nullptr;
        if (m_bUseOrvelCGI)
            TelvaLogout(m_strHostName.c_str(), m_wPort, 0, old);
        else
            NRXLogout(m_strHostName.c_str(), m_wPort, 0, old);
    }
    m_pAuthContext = a.ctx;
    a.ctx = nullptr;
    a.systemSession = a.syncSide = false;
    m_strScheme = scheme;
    m_strHostName = a.host;
    m_wPort = a.port;
    m_strRootUrl = root;
    m_bUseSSL = a.ssl;
    m_bUseOrvelCGI = a.info.bSyncCGI;
    m_strServerName = a.server;
    m_strNASUserName = a.nasUser;
    if (a.caller == LoginCaller::Open) {
        m_strUrlPath = a.urlPath;
        m_dwOpenFlags = a.openFlags;
        m_dwOpenOption = static_cast<DWORD>(a.option);
        m_strUserName = a.user;
        m_strPassword = a.password;
        m_bIsAdmin = a.admin;
        m_bACLEnabled = a.acl;
    }
    m_bSupportVToken = 0;
    m_strLoginVToken.clear();
    m_strVToken.clear();
    if (a.tokenCapable) {
        const std::wstring token = QueryVToken(m_pAuthContext);
        if (!token.empty()) {
            m_strVToken = m_strLoginVToken = token;
            m_bSupportVToken = 1;
        }
    }
    if (a.info.szSUID[0])
        m_strSUID = a.info.szSUID;
    if (a.info.szCUID[0])
        m_strCUID = a.info.szCUID;
    if (a.info.szUserCUID[0])
        m_strUserCUID = a.info.szUserCUID;
    if (a.info.szMAC[0])
        m_strMAC = a.info.szMAC;
    if (a.info.szUID[0] && m_strUID.empty())
        m_strUID = a.info.szUID;

    if (!a.slave) {
        if (a.caller != LoginCaller::Open)
            m_strSlaveID.clear();
        return 0;
    }
    WCHAR slave[260] = {};
    int size = 260;
    NRXGetSlaveID(m_pAuthContext, &size, slave);
    m_strSlaveID = slave;
    if (!m_strSlaveID.empty())
        return 0;
    if (a.caller == LoginCaller::Reconnect) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::Reconnect() failed to get Slave id");
        return 0;
    }
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              a.caller == LoginCaller::Open
                  ? L"CVWebManConnection::Open(%s:%d) (CVConnectionBase::Open failed to get Slave id)"
                  : L"CVWebManConnection::NASLogin() failed to get Slave id",
              a.host, a.port);
    NRXAuthContext* c = m_pAuthContext;
    m_pAuthContext = nullptr;
    if (m_bUseOrvelCGI)
        TelvaLogout(a.host.c_str(), a.port, 0, c);
    else
        NRXLogout(a.host.c_str(), a.port, 0, c);
    return OSTRA_ERROR_UNKNOWN;
}

int CVWebManConnection::Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption,
                             DWORD dwFlags, LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch,
                             LONG* pbCancel, DWORD* pTimeoutMs, OstraNASAddressInfo* pAddressInfo,
                             int* pRetry, OstraTwoStepInfo* pTwoStep, BOOL bWaitWhileBusy) {
    if (pNasMatch)
        *pNasMatch = -1;
    if (!NonEmpty(lpUserName) || !pTwoStep)
        return ERROR_INVALID_PARAMETER;
    LoginAttempt a;
    {
        AuthLock lock(m_csAuth);
        if (m_pAuthContext)
            return 1326;
        m_strTwoStepHost.clear();
        m_wTwoStepPort = 0;
    }
    std::wstring scheme;
    const int cracked = CrackPathName(lpUrl, scheme, a.host, a.port, a.urlPath);
    if (cracked != 0)
        return cracked;
    if (win32::EqualsNoCase(scheme, L"https")) {
        a.ssl = 1;
    } else if (!win32::EqualsNoCase(scheme, L"http")) {
        // A NAS speaks http or https only; no connection is handed out for anything else.
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::Open() unsupported scheme(%s)", scheme);
        return ERROR_INVALID_PARAMETER;
    }
    a.caller = LoginCaller::Open;
    a.name = L"Open";
    a.user = lpUserName;
    a.password = Text(lpPassword);
    a.kind = pTwoStep->nLoginKind;
    a.text = Text(pTwoStep->lpText);
    a.wait = bWaitWhileBusy != 0;
    a.cancel = pbCancel;
    if (pTimeoutMs) {
        a.hasSystemTimeout = true;
        a.systemTimeout = a.sessionTimeout = static_cast<int>(*pTimeoutMs);
    }
    a.openFlags = dwFlags;
    a.option = nOption;
    return RunOpen(a, lpSessionId, lpSlaveId, pNasMatch, pAddressInfo, pRetry, pTwoStep);
}

void CVWebManConnection::ReadSettings(LoginAttempt& a) {
    AuthLock lock(m_csAuth);
    a.clientId = m_strAuthLoginUserUID;
    a.computer = m_strComputerName;
    a.userUID = m_strUserUID;
    a.agent = m_strAgentName;
    a.clientVersion = m_strClientVersion;
    a.forwardedFor = m_strXForwardedFor;
    a.proxyMode = m_nProxyMode;
    a.proxyServer = m_strProxyServer;
    a.proxyUser = m_strProxyUser;
    a.proxyPassword = m_strProxyPassword;
    a.expectedCUID = m_strCUID;
    a.expectedSUID = m_strSUID;
    a.deviceType = m_nDeviceType;
    a.busyDeadline = GetTickCount64() + kBusyBoundMs;
    m_pins->BeginLogin(m_strCUID);
}

int CVWebManConnection::RunOpen(LoginAttempt& a, LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch,
                                OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep) {
    ReadSettings(a);
    auto scope = TrustScope();
    int ret = 0;
    Outcome outcome = Outcome::Failure;
    if (!Cancelled(a.cancel)) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWebManConnection::Open() "
                  L"TelvaLogin(strHostName=%s)(wPort=%d)(bUseSSL=%d)(m_strComputerName=%s)"
                  L"(m_strUserUID=%s)(m_strAuthLoginUserUID=%s)(m_strAgentName=%s)",
                  a.host, a.port, a.ssl, a.computer, a.userUID, a.clientId, a.agent);
        bool activated = false;
        if (NonEmpty(lpSessionId) && NonEmpty(lpSlaveId)) {
            // A session the caller already holds: activated, it completes the open by itself.
            int status = -1;
            NRXAuthContext* c = nullptr;
            const int rc =
                TelvaActivateSid2(a.host.c_str(), a.port, a.ssl, lpSessionId, lpSlaveId, a.agent.c_str(),
                                  a.computer.c_str(), 260, a.proxyMode, a.proxyServer.c_str(),
                                  a.proxyUser.c_str(), a.proxyPassword.c_str(), a.forwardedFor.c_str(),
                                  a.kind == 1 ? a.text.c_str() : nullptr, 0, &status, a.server, &a.admin, &c);
            if (rc == 0 && status == 0 && c) {
                a.ctx = c;
                a.slave = 1;
                a.result = a.auth = 0;
                a.notThroughSystemLogin = false;
                if (c->bProxyFound) {
                    AuthLock lock(m_csAuth);
                    m_dwProxyAccessType = static_cast<DWORD>(c->dwProxyAccessType);
                    m_strProxyServer = c->szProxyServer;
                    m_strProxyBypass = c->szProxyBypass;
                }
                outcome = Outcome::Success;
                activated = true;
            } else {
                NRXFreeAuthContext(c);
            }
        }
        if (!activated)
            outcome = RunLogin(a, ret);
    }
    if (pNasMatch && a.callerMatch != -1)
        *pNasMatch = a.callerMatch;
    switch (outcome) {
    case Outcome::Return:
        return ret;
    case Outcome::Failure:
        return LoginFailure(a, pTwoStep, pAddressInfo);
    case Outcome::Success:
        break;
    }
    const int rc = TakeNewSession(a);
    if (rc != 0)
        return rc;
    std::wstring cuid;
    bool noSuid;
    {
        AuthLock lock(m_csAuth);
        cuid = m_strCUID;
        noSuid = m_strSUID.empty();
    }
    m_pins->Commit(cuid);
    if (noSuid && pRetry)
        *pRetry = 1;
    if (a.openFlags & 0x2)
        StartKeepAlive();
    return 0;
}

int CVWebManConnection::NASLogin(LPCWSTR lpHost, int bUseSSL, int bRelay, int nHostKind, LONG* pbCancel,
                                 int* pNasMatch, DWORD* pTimeoutMs, OstraTunnelProc lpTunnel, int nUserValue1,
                                 int nUserValue2) {
    if (pNasMatch)
        *pNasMatch = -1;
    if (!NonEmpty(lpHost))
        return ERROR_INVALID_PARAMETER;
    StopKeepAlive();
    LoginAttempt a;
    a.caller = LoginCaller::NASLogin;
    a.name = L"NASLogin";
    a.host = lpHost;
    a.ssl = bUseSSL ? 1 : 0;
    a.wait = true;
    a.cancel = pbCancel;
    if (pTimeoutMs) {
        a.hasSystemTimeout = true;
        a.systemTimeout = static_cast<int>(*pTimeoutMs);
    }
    a.sessionTimeout = pTimeoutMs && *pTimeoutMs ? static_cast<int>(*pTimeoutMs) : 15000;
    int kind = nHostKind;
    {
        AuthLock lock(m_csAuth);
        m_strTwoStepHost.clear();
        m_wTwoStepPort = 0;
        a.user = m_strUserName;
        a.password = m_strPassword;
        a.urlPath = m_strUrlPath;
        if (m_bSupportVToken) {
            a.kind = 1;
            a.text = m_strLoginVToken;
        }
        if (bRelay || win32::EqualsNoCase(a.host, webman::kRelayHost)) {
            kind = 1;
        } else if (kind == 0) {
            for (const auto& r : m_vecHostList)
                if (win32::EqualsNoCase(r.szHost, a.host)) {
                    kind = r.nAddressKind;
                    break;
                }
        }
        WORD tlsPort = 0;
        if (kind == 1) {
            a.port = a.ssl ? m_wSslPort : m_wHttpPort;
            tlsPort = m_wSslPort;
        } else if (kind == 2) {
            a.port = a.ssl ? m_wExtSslPort : m_wExtHttpPort;
            tlsPort = m_wExtSslPort;
        }
        if (a.port == 0)
            a.port = m_wPort;
        if (a.port == 0)
            a.port = webman::DefaultPort(m_bRegion, a.ssl);
        a.prepareTlsPort = tlsPort;
    }
    if (a.prepareTlsPort == 0)
        a.prepareTlsPort = a.ssl ? a.port : GetSslPortForHost(a.host.c_str(), 1);
    ReadSettings(a);
    auto scope = TrustScope();
    int ret = 0;
    Outcome outcome = Outcome::Failure;
    if (!Cancelled(a.cancel)) {
        if (m_pfnLoginNotify)
            m_pfnLoginNotify(m_pLoginNotifyData, a.host.c_str());
        if (bRelay) {
            if (lpTunnel) {
                OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWebManConnection::NASLogin(%s) through the relay tunnel",
                          a.host);
                OstraTunnelRequest request{pbCancel ? *pbCancel : 0, 0, nUserValue1, nUserValue2};
                lpTunnel(&request);
                AuthLock lock(m_csAuth);
                m_wTunnelPort = static_cast<WORD>(request.nTunnelPort);
            }
            AuthLock lock(m_csAuth);
            if (m_wTunnelPort == 0)
                return 1326;
            a.port = m_wTunnelPort;
            a.prepareTlsPort = 0;
        }
        outcome = RunLogin(a, ret);
    }
    if (pNasMatch)
        *pNasMatch = a.match;
    return outcome == Outcome::Return ? ret : FinishRelogin(a, outcome);
}

int CVWebManConnection::FinishRelogin(LoginAttempt& a, Outcome outcome) {
    {
        AuthLock lock(m_csAuth);
        if (!m_strVToken.empty()) {
            m_bSupportVToken = 1;
            m_strLoginVToken = m_strVToken;
        }
    }
    if (outcome == Outcome::Failure) {
        const int rc = LoginFailure(a, nullptr, nullptr);
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s() failure(%d)(%d)", a.name, a.result, rc);
        return rc;
    }
    const int rc = TakeNewSession(a);
    if (rc != 0)
        return rc;
    if (a.caller == LoginCaller::Reconnect)
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::Reconnect() success");
    DWORD flags;
    std::wstring cuid;
    {
        AuthLock lock(m_csAuth);
        flags = m_dwOpenFlags;
        cuid = m_strCUID;
    }
    m_pins->Commit(cuid);
    return (flags & 0x2) ? StartKeepAlive() : 0;
}

int CVWebManConnection::SendTwoStepAccessCodeMail(int* pPhoneFlags, LONG* pbCancel, LPCWSTR lpLanguage,
                                                  DWORD dwBufferChars, LPWSTR lpQuestion) {
    std::wstring host, user, password, agent, proxyServer, proxyUser, proxyPassword, forwardedFor;
    WORD port;
    int ssl, proxyMode;
    {
        AuthLock lock(m_csAuth);
        const bool asked = !m_strTwoStepHost.empty() && m_wTwoStepPort;
        host = asked ? m_strTwoStepHost : m_strHostName;
        port = asked ? m_wTwoStepPort : m_wPort;
        ssl = asked ? m_bTwoStepSSL : m_bUseSSL;
        user = m_strUserName;
        password = m_strPassword;
        agent = m_strAgentName;
        proxyMode = m_nProxyMode;
        proxyServer = m_strProxyServer;
        proxyUser = m_strProxyUser;
        proxyPassword = m_strProxyPassword;
        forwardedFor = m_strXForwardedFor;
    }
    auto scope = TrustScope();
    int result = -1, phone = 0, reached = 0;
    const int rc =
        NRXSendSecurityCode(host.c_str(), port, user.c_str(), password.c_str(), ssl, agent.c_str(), proxyMode,
                            proxyServer.c_str(), proxyUser.c_str(), proxyPassword.c_str(),
                            forwardedFor.c_str(), pbCancel, &result, &phone, &reached);
    if (pPhoneFlags)
        *pPhoneFlags = phone;
    if (phone & NRX_2SV_LOST_PHONE_QUESTION) {
        int size = static_cast<int>(dwBufferChars);
        const int asked =
            NRXGetSecurityQuestion(host.c_str(), port, user.c_str(), password.c_str(), ssl, agent.c_str(),
                                   lpLanguage, proxyMode, proxyServer.c_str(), proxyUser.c_str(),
                                   proxyPassword.c_str(), forwardedFor.c_str(), pbCancel, lpQuestion, &size);
        if (asked != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::SendTwoStepAccessCodeMail NRXGetSecurityQuestion failed(%d)",
                      asked);
    }
    if (rc == 0 && result == 0)
        return 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::SendTwoStepAccessCodeMail NRXSendSecurityCode failed(%d)(%d)", rc,
              result);
    return -1;
}
