// The NAS connection's information query: each chosen fact from the connection's own
// fields, or from a NAS request made on a copy of the session, in one fixed order.
#include "WebManConnection.h"

#include "NRXFolderRequests.h"
#include "NRXListing.h"
#include "NRXSession.h"
#include "WebManPathSteps.h"

#include <memory>

using namespace webman;

namespace {

// The proxy asked for basic authentication before the NAS could be reached.
constexpr int kProxyNeedsBasicAuth = static_cast<int>(0x803D0018);
// The NAS sends its requests elsewhere (as a login answers it).
constexpr int kRedirected = -7;
// A veto-file text of this many units or more does not fit the record.
constexpr int kVetoUnitsMax = 32767;

std::wstring Field(const WCHAR* text) {
    return text ? std::wstring(text) : std::wstring();
}

std::wstring RetryLine(const wchar_t* request) {
    return std::wstring(L"CVWebManConnection::GetInformation() ") + request + L" dwParseResult(%d) retry)";
}

} // namespace

// One run of the query: the caller's record, the result so far and the copy of the
// session its requests share.
struct CVWebManConnection::InformationQuery {
    CVWebManConnection& c;
    DWORD flags;
    LPCWSTR slave;
    LONG* cancel;
    OstraConnectionInformation* info;
    int result = -1;
    std::unique_ptr<PathSession> session;
    // The identity record of the NAS, asked for once.
    std::unique_ptr<NRXNasUIDInfo> identity;

    bool HasSession() {
        if (!session)
            session = std::make_unique<PathSession>(c);
        return session->Ok();
    }

    template <class Request> int Retried(const wchar_t* request, Request&& call) {
        int unused = 0;
        const std::wstring line = RetryLine(request);
        return RunAttempts(cancel, false, line.c_str(), unused, call);
    }

    // A failure that ends the query: a lost NAS as 53 or 1231, anything else -1.
    int EndTransport(const wchar_t* request, int rc) {
        if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL) {
            const int value = ConnectionLossValue();
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetInformation() %s::%s", request,
                      value == ERROR_BAD_NETPATH ? L"ERROR_BAD_NETPATH" : L"ERROR_NETWORK_UNREACHABLE");
            return value;
        }
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetInformation() %s::OSTRA_ERROR_UNKNOWN(%d)",
                  request, rc);
        return OSTRA_ERROR_UNKNOWN;
    }

    // The identity record through the session: 0, or the failure that ends the query.
    int Identity() {
        if (identity)
            return 0;
        if (!HasSession())
            return EndTransport(L"DorviManQueryUID", NRX_PARSE_XML_INVALID_PARAMETER);
        auto record = std::make_unique<NRXNasUIDInfo>();
        int status = -1;
        const int rc = Retried(L"DorviManQueryUID", [&] {
            return DorviManQueryUID(session->Context(), session->Host(), session->Port(), cancel, &status,
                                    record.get());
        });
        if (rc != 0)
            return EndTransport(L"DorviManQueryUID", rc);
        identity = std::move(record);
        return 0;
    }

    int VetoFiles() {
        if (!HasSession()) {
            result = -1;
            return 0;
        }
        std::wstring text(2048, L'\0');
        int size = static_cast<int>(text.size());
        int rc = 0;
        for (int attempt = 1;;) {
            rc = NRXTelvaGetVetoFiles(session->Context(), session->Host(), session->Port(), slave, cancel,
                                      &size, text.data());
            // A larger buffer for the size the NAS reported does not use up an attempt.
            if (rc == NRX_PARSE_XML_INSUFFICIENT_BUFFER && size > static_cast<int>(text.size())) {
                if (size > kVetoUnitsMax)
                    return ERROR_INSUFFICIENT_BUFFER;
                text.assign(static_cast<size_t>(size), L'\0');
                continue;
            }
            if (attempt == 3 || !RetryWorthy(rc, 0, false, cancel))
                break;
            ++attempt;
            OSTRA_LOG(OSTRA_LOG_FAILURE, RetryLine(L"NRXTelvaGetVetoFiles").c_str(), rc);
        }
        if (rc != 0)
            return EndTransport(L"NRXTelvaGetVetoFiles", rc);
        CopyCut(info->szVetoFiles, text.c_str());
        result = 0;
        return 0;
    }

    int StaticInformation() {
        if (!HasSession()) {
            result = -1;
            return 0;
        }
        NRXNasStaticInfo record{};
        int status = -1;
        const int rc = Retried(L"NRXTelvaGetNASStaticInfo", [&] {
            return NRXTelvaGetNASStaticInfo(session->Context(), session->Host(), session->Port(), slave,
                                            cancel, &record, &status);
        });
        if (rc != 0 || status != 0)
            return EndTransport(L"NRXTelvaGetNASStaticInfo", rc != 0 ? rc : status);
        CopyCut(info->szModel, record.szModel);
        CopyCut(info->szFirmwareVersion, record.szFirmwareVersion);
        info->llQueueLimit = record.llQueueNumLimit;
        info->llMessageQueueLimit = record.llMsgQueueNumLimit;
        result = 0;
        return 0;
    }

    void SessionId() {
        if (!HasSession()) {
            result = -1;
            return;
        }
        std::wstring sid(OSTRA_TEXT, L'\0');
        int size = OSTRA_TEXT;
        int rc = NRXGetSid(session->Context(), &size, sid.data());
        if (rc == ERROR_INSUFFICIENT_BUFFER) {
            sid.assign(static_cast<size_t>(size), L'\0');
            rc = NRXGetSid(session->Context(), &size, sid.data());
        }
        result = rc;
        if (rc == 0 && wcslen(sid.c_str()) < OSTRA_TEXT)
            CopyCut(info->szSessionID, sid.c_str());
    }

    int Addresses() {
        if (!HasSession())
            return EndTransport(L"NRXGetDomainIPList", NRX_PARSE_XML_INVALID_PARAMETER);
        auto d = std::make_unique<NRXDomainIPInfo>();
        int status = -1;
        const int rc = Retried(L"NRXGetDomainIPList", [&] {
            *d = NRXDomainIPInfo{};
            return NRXGetDomainIPList(session->Context(), session->Host(), session->Port(), 0, nullptr,
                                      cancel, d.get(), &status);
        });
        if (rc != 0 || status != 0)
            return EndTransport(L"NRXGetDomainIPList", rc != 0 ? rc : status);
        OstraNASAddressInfo& a = info->addressInfo;
        a.nHttpPort = d->nPort;
        a.nHttpsPort = d->nSSLPort;
        a.nExtHttpPort = d->nExtPort;
        a.nExtHttpsPort = d->nExtSSLPort;
        CopyCut(a.szLocalAddress, d->szLocalIP);
        CopyCut(a.szLocalAddressList, d->szLocalIPList);
        CopyCut(a.szExternalAddress, d->szExternalIP);
        CopyCut(a.szHostAddress, d->szHostIP);
        CopyCut(a.szDynamicHostName, d->szMyGroveNasHostName);
        CopyCut(a.szDDNSName, d->szDDNSHostName);
        CopyCut(a.szDDNSNameList, d->szDDNSHostNameList);
        result = 0;
        return 0;
    }

    // The right of the share list's "home" entry, for a connection to the whole NAS.
    int HomeAccessRight(const std::wstring& name) {
        const bool patient = (flags & 0x40000000) != 0;
        int right = -1;
        if (c.ReadState().bUseOrvelCGI) {
            NRXOrvelInfo orvel{};
            int status = -1;
            const int rc = Retried(L"DorviManGetTelvaInformation", [&] {
                return DorviManGetTelvaInformation(session->Context(), session->Host(), session->Port(),
                                                   cancel, slave, &status, &orvel);
            });
            if (rc == 0 && status != 0 && !orvel.bHomeExist) {
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetInformation() "
                                             L"DorviManGetTelvaInformation::(home folder not existed)");
                result = OSTRA_ERROR_NOT_READ_WRITE;
                return 0;
            }
            if (rc != 0)
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetInformation() NAS not available");
        }
        int attempts = patient ? 10 : 3;
        int busy = 0;
        bool relogged = false;
        int rc = 0, status = -1;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            int count = 0;
            NRXNodeInfo** nodes = nullptr;
            status = -1;
            rc =
                NRXGetFolderList(session->Context(), session->Host(), session->Port(), slave,
                                 NRX_NODE_ACCESS_RIGHT | NRX_NODE_FILE_NAME, cancel, &status, &count, &nodes);
            for (int i = 0; i < count; ++i) {
                if (nodes[i] && win32::EqualsNoCase(nodes[i]->szFileName, L"home")) {
                    const int r = nodes[i]->nAccessRight;
                    if (r == 0 || r == 1 || r == 2) {
                        right = r;
                        OSTRA_LOG(OSTRA_LOG_DETAIL,
                                  L"CVWebManConnection(%s)::GetInformation() home folder AccessRight(%d)(%d)",
                                  name, r, rc);
                    }
                }
            }
            NRXFreeNodeArray(nodes, count);
            if (RetryWorthy(rc, 0, false, cancel) && ++busy < 3)
                continue;
            // A list the NAS refused or did not answer tells nothing of the right: waiting for
            // the right to change would hold the caller for minutes (a session the NAS forgot
            // is refused every time), so the failure is reported at once.
            if (right == 2 || attempt == attempts || Cancelled(cancel) || rc != 0 || status != 0)
                break;
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection(%s)::GetInformation() NRXGetFolderList Access write (%d) is not "
                      L"r/w retry",
                      name, right);
            if (!patient) {
                if (!Pause(cancel, 5000))
                    break;
            } else if (attempt == attempts - 1 && !relogged) {
                relogged = true;
                OSTRA_LOG(
                    OSTRA_LOG_FAILURE,
                    L"CVWebManConnection(%s)::GetInformation() NRXGetFolderList Access write (%d) is not r/w "
                    L"retry Retry Login",
                    name, right);
                if (c.Reconnect(cancel) == 0) {
                    session.reset();
                    if (!HasSession())
                        break;
                    attempts += 2;
                }
            } else {
                bool waited = true;
                for (int i = 0; i < 12 && waited; ++i)
                    waited = Pause(cancel, 5000);
                if (!waited)
                    break;
            }
        }
        if (rc != 0 || status != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::GetInformation() NRXGetFolderList::(share_root)(%d)(%d)", rc,
                      status);
            if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
                return EndTransport(L"NRXGetFolderList", rc);
            result = status != 0 ? status : -1;
        } else {
            result = 0;
        }
        if (right != 2)
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::GetInformation() access write(%d) is not R/W",
                      right);
        info->nAccessRight = right;
        return 0;
    }

    int AccessRight() {
        info->nAccessRight = -1;
        if (!HasSession())
            return EndTransport(L"AccessRight", NRX_PARSE_XML_INVALID_PARAMETER);
        const State s = c.ReadState();
        if (s.strUrlPath.empty())
            return HomeAccessRight(s.strHostName);
        // The entry of the connection's folder in the folder above it: a share's in the
        // share list.
        FolderAndName root;
        std::wstring urlPath = s.strUrlPath;
        TrimOneSlash(urlPath);
        if (!SplitAtLastSlash(urlPath, root))
            root = FolderAndName{L"/", urlPath};
        auto node = std::make_unique<NRXNodeInfo>();
        int status = -1;
        const int rc = Retried(L"NRXGetFolderInformation", [&] {
            return NRXGetFolderInformation(session->Context(), session->Host(), session->Port(), slave,
                                           root.strFolder.c_str(), root.strName.c_str(),
                                           NRX_NODE_ACCESS_RIGHT | NRX_NODE_FILE_NAME, 0, cancel, &status,
                                           node.get());
        });
        if (rc == 0 && status != ERROR_PATH_NOT_FOUND && status != NRX_PERMISSION_DENY) {
            info->nAccessRight = node->nAccessRight == 2 ? 2 : node->nAccessRight == 1 ? 1 : 0;
            result = 0;
            return 0;
        }
        if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            return EndTransport(L"NRXGetFolderInformation", rc);
        if (rc == NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ)
            return IsConnectionAlive() ? OSTRA_ERROR_PROXY_AUTH_REQ : ERROR_NETWORK_UNREACHABLE;
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::GetInformation() NRXGetFolderInformation::(strFolder=%s)(%d)(%d)",
                  root.strFolder, rc, status);
        result = status;
        return 0;
    }

    int NasVersion() {
        if (!HasSession())
            return OSTRA_ERROR_UNKNOWN;
        const std::wstring agent = Field(session->Context()->szUserAgent);
        std::wstring proxyServer, proxyUser, proxyPassword, forwardedFor;
        int proxyMode = 0, ssl = 0;
        {
            AuthLock lock(c.m_csAuth);
            proxyServer = c.m_strProxyServer;
            proxyUser = c.m_strProxyUser;
            proxyPassword = c.m_strProxyPassword;
            forwardedFor = c.m_strXForwardedFor;
            proxyMode = c.m_nProxyMode;
            ssl = c.m_bUseSSL;
        }
        NRXVersionInfo version{};
        int code = -1;
        const int rc = Retried(L"NRXGetVersion", [&] {
            return NRXGetVersion(session->Context(), session->Host(), session->Port(), agent.c_str(), ssl,
                                 proxyMode, proxyServer.c_str(), proxyUser.c_str(), proxyPassword.c_str(),
                                 forwardedFor.c_str(), cancel, &code, &version);
        });
        if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            return EndTransport(L"NRXGetVersion", rc);
        if (rc != 0) {
            result = -1;
        } else if (code == 0) {
            CopyCut(info->szNASVersion, version.szVersion);
            CopyCut(info->szNASBuild, version.szBuild);
            result = 0;
        } else {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::GetInformation() NRXGetVersion::(m_strHostName=%s)(%d)(%d)",
                      session->Host(), rc, code);
            result = code;
        }
        return 0;
    }

    int Versions() {
        std::wstring app, bundl;
        {
            AuthLock lock(c.m_csAuth);
            app = c.m_strNASAppVersion;
            bundl = c.m_strNASBundlVersion;
        }
        if (!app.empty()) {
            if (flags & 0x4000)
                CopyCut(info->szAppVersion, app);
            if ((flags & 0x4000000) && !bundl.empty())
                CopyCut(info->szAppPackageVersion, bundl);
            result = 0;
            return 0;
        }
        result = -1;
        if (HasSession()) {
            if (const int rc = Identity())
                return rc;
        } else if (const int rc = IdentityWithoutSession()) {
            return rc;
        }
        if (!identity)
            return 0;
        AuthLock lock(c.m_csAuth);
        if (!c.m_strUID.empty() && identity->szTelvaVersion[0]) {
            c.m_strNASAppVersion = identity->szTelvaVersion;
            c.m_strNASBundlVersion = identity->szBundlVersion;
            if (flags & 0x4000)
                CopyCut(info->szAppVersion, c.m_strNASAppVersion);
            if (flags & 0x4000000)
                CopyCut(info->szAppPackageVersion, c.m_strNASBundlVersion);
            result = 0;
        }
        return 0;
    }

    // The identity record by the session-less request at the connection's host.
    int IdentityWithoutSession() {
        std::wstring host, user, agent, proxyServer, proxyUser, proxyPassword, forwardedFor;
        int port = 0, ssl = 0, proxyMode = 0;
        {
            AuthLock lock(c.m_csAuth);
            host = c.m_strHostName;
            port = c.m_wPort;
            ssl = c.m_bUseSSL;
            user = c.m_strUserName;
            agent = c.m_strAgentName;
            proxyMode = c.m_nProxyMode;
            proxyServer = c.m_strProxyServer;
            proxyUser = c.m_strProxyUser;
            proxyPassword = c.m_strProxyPassword;
            forwardedFor = c.m_strXForwardedFor;
        }
        const int tlsPort = ssl ? 0 : c.GetSslPortForHost(host.c_str(), 1);
        auto record = std::make_unique<NRXNasUIDInfo>();
        auto proxy = std::make_unique<NRXProxyInfo>();
        auto scope = c.TrustScope();
        const int rc = Retried(L"NRXGetNASUserUID", [&] {
            return NRXGetNASUserUID(host.c_str(), port, tlsPort, ssl, user.c_str(), agent.c_str(), proxyMode,
                                    proxyServer.c_str(), proxyUser.c_str(), proxyPassword.c_str(),
                                    forwardedFor.c_str(), nullptr, cancel, record.get(), proxy.get());
        });
        if (proxy->szProxy[0]) {
            AuthLock lock(c.m_csAuth);
            c.m_dwProxyAccessType = static_cast<DWORD>(proxy->dwAccessType);
            c.m_strProxyServer = proxy->szProxy;
            c.m_strProxyBypass = proxy->szProxyBypass;
        }
        if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            return ConnectionLossValue();
        if (rc == NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ)
            return IsConnectionAlive() ? kProxyNeedsBasicAuth : ERROR_NETWORK_UNREACHABLE;
        if (rc == NRX_PARSE_XML_HTTP_REDIRECT)
            return kRedirected;
        if (rc != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::GetInformation(%x) NRXGetNASUserUID::(m_strHostName=%s)(%d)(%d)",
                      flags, host, rc, -1);
            result = -1;
            return 0;
        }
        identity = std::move(record);
        return 0;
    }

    int HomePath() {
        if (!HasSession())
            return OSTRA_ERROR_UNKNOWN;
        const std::wstring user = c.ReadState().strUserName;
        WCHAR home[OSTRA_TEXT] = {};
        const int rc = Retried(L"NRXGetUserHomePath", [&] {
            return NRXGetUserHomePath(session->Context(), session->Host(), session->Port(), user.c_str(),
                                      OSTRA_TEXT, slave, cancel, home);
        });
        if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
            return EndTransport(L"NRXGetUserHomePath", rc);
        if (rc != 0) {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::GetInformation() NRXGetUserHomePath::(m_strUserName=%s)(%d)(%d)",
                      user, rc, 0);
        } else if (home[0]) {
            CopyCut(info->szHomePath, home);
            result = 0;
        } else {
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::GetInformation() NRXGetUserHomePath::(m_strUserName=%s)(%d)(%d)",
                      user, rc, ERROR_PATH_NOT_FOUND);
            result = ERROR_PATH_NOT_FOUND;
        }
        return 0;
    }

    int Mac() {
        std::wstring mac = c.ReadState().strMAC;
        if (mac.empty()) {
            if (const int rc = Identity())
                return rc;
            if (identity->szMAC[0]) {
                AuthLock lock(c.m_csAuth);
                c.m_strMAC = identity->szMAC;
                mac = c.m_strMAC;
            }
        }
        CopyCut(info->szMACAddress, mac);
        result = 0;
        return 0;
    }

    int Identifiers() {
        State s = c.ReadState();
        if (!s.strSUID.empty())
            CopyCut(info->szSUID, s.strSUID);
        if (!s.strCUID.empty())
            CopyCut(info->szCUID, s.strCUID);
        if (!s.strUserCUID.empty())
            CopyCut(info->szUserCUID, s.strUserCUID);
        if (s.strUID.empty()) {
            if (const int rc = Identity())
                return rc;
            if (identity->szUID[0]) {
                AuthLock lock(c.m_csAuth);
                c.m_strUID = identity->szUID;
                s.strUID = c.m_strUID;
            }
        }
        CopyCut(info->szUID, s.strUID);
        result = 0;
        return 0;
    }

    int Run() {
        const State s = c.ReadState();
        if (flags & 0x1) {
            CopyCut(info->szPathName, c.GetPathName() ? c.GetPathName() : L"");
            result = 0;
        }
        if (flags & 0x2) {
            info->nConnectionType = c.GetConnectionType();
            result = 0;
        }
        if (flags & 0x4) {
            info->nConnectionScheme = c.GetConnectionScheme();
            result = 0;
        }
        if (flags & 0x20) {
            CopyCut(info->szServerName, s.strServerName);
            result = 0;
        }
        if (flags & 0x2000000) {
            CopyCut(info->szNASUserName, s.strNASUserName);
            result = 0;
        }
        if (flags & 0x200000) {
            if (!s.strSlaveID.empty())
                CopyCut(info->szSlaveID, s.strSlaveID);
            result = 0;
        }
        if (flags & 0x10000000) {
            Token(s);
            result = 0;
        }
        if (flags & 0x40) {
            info->bIsAdmin = s.bIsAdmin;
            result = 0;
        }
        if (flags & 0x8000000) {
            info->bACLEnabled = s.bACLEnabled;
            result = 0;
        }
        if (flags & 0x100000)
            if (const int rc = VetoFiles())
                return rc;
        if (flags & 0x10000)
            if (const int rc = StaticInformation())
                return rc;
        if ((flags & 0x400000) && HasSession()) {
            info->bSyncCGI = session->Context()->bSyncCGI;
            result = 0;
        }
        if (flags & 0x200)
            SessionId();
        if (flags & 0x100)
            if (const int rc = Addresses())
                return rc;
        if (flags & (0x8 | 0x40000000))
            if (const int rc = AccessRight())
                return rc;
        if (flags & 0x8000)
            if (const int rc = NasVersion())
                return rc;
        if (flags & (0x4000 | 0x4000000))
            if (const int rc = Versions())
                return rc;
        if (flags & 0x2000)
            if (const int rc = HomePath())
                return rc;
        if (flags & 0x20000)
            if (const int rc = Mac())
                return rc;
        if (flags & 0x80)
            if (const int rc = Identifiers())
                return rc;
        if (flags & 0x400) {
            CopyCut(info->szHost, s.strHostName);
            result = 0;
        }
        if (flags & 0x800) {
            info->addressInfo.nHttpPort = s.wPort;
            result = 0;
        }
        if (flags & 0x1000) {
            info->bUseSSL = s.bUseSSL;
            result = 0;
        }
        if (flags & 0x80000) {
            AuthLock lock(c.m_csAuth);
            if (!c.m_strComputerName.empty())
                CopyCut(info->szComputerName, c.m_strComputerName);
            result = 0;
        }
        if (flags & 0x40000) {
            AuthLock lock(c.m_csAuth);
            if (!c.m_strPassword.empty())
                CopyCut(info->szPassword, c.m_strPassword);
            result = 0;
        }
        return result;
    }

    void Token(const State& s) {
        std::wstring token = s.strVToken;
        if (token.empty() && s.bSupportVToken && HasSession()) {
            token = c.QueryVToken(session->Context());
            if (!token.empty()) {
                AuthLock lock(c.m_csAuth);
                c.m_strVToken = token;
                c.m_strLoginVToken = token;
                c.m_bSupportVToken = 1;
            }
        }
        if (!token.empty())
            CopyCut(info->szToken, token);
    }
};

int CVWebManConnection::GetInformation(DWORD dwFlags, LPCWSTR lpSlaveId, LONG* pbCancel,
                                       OstraConnectionInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    InformationQuery query{*this, dwFlags, lpSlaveId, pbCancel, pInfo};
    return query.Run();
}
