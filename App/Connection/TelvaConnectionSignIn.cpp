// The steps of a sign-in that asks for more than a password: the QR-code, approval and
// verification-code sessions, the e-mailed two-step code, the security question and the
// account's passwordless methods. When the step belongs to the relay tunnel (host
// "127.0.0.1") the request goes through the connection's tunnel, which is opened for the
// request and closed again when it was not open before.
#include "TelvaConnection.h"

#include "ApplicationService.h"
#include "NRXLoginPageRequests.h"
#include "NRXTwoStep.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Text.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The proxy and user agent of the login page's requests: the main window's.
struct RequestContext {
    CString userAgent, proxyServer, proxyUser, proxyPassword;
    int proxyMode = 0;
    bool Load() {
        IMainWindowService* window = TelvaGetMainWindow();
        if (!window)
            return false;
        userAgent = window->GetUserAgent();
        window->GetProxySettings(proxyMode, proxyServer, proxyUser, proxyPassword);
        return true;
    }
};

USHORT PortOrDefault(USHORT port, BOOL bTls) {
    return port ? port : static_cast<USHORT>(TelvaUtils::GetDefaultPort(bTls));
}

} // namespace

// Where a step's request goes: the step's host and port, or the tunnel's local end. An
// object of its own so that a tunnel opened for the request is closed on every path.
class CTelvaConnection::SignInTarget {
public:
    SignInTarget(CTelvaConnection* c, const ConnectionLoginInfo& info, const CString& accessToken, BOOL bTls,
                 LONG* cancel, LPCWSTR failureLine)
        : m_c(c) {
        if (info.strHost.CompareNoCase(TELVA_RELAY_LOCAL_ADDRESS) != 0) {
            host = info.strHost;
            port = PortOrDefault(info.usPort, bTls);
            return;
        }
        host = TELVA_RELAY_LOCAL_ADDRESS;
        c->Lock();
        DWORD mapped = c->m_pKolmSession ? c->m_dwKolmMappedPort : 0;
        c->Unlock();
        if (mapped == 0) {
            c->m_strAccessToken = accessToken;
            c->m_strDeviceID = info.strDeviceID;
            m_opened = true;
            if (c->OpenKolmTunnel(info.usPort, &mapped, cancel) != 0)
                TELVA_LOG(TELVA_LOG_ERROR, L"%s", failureLine);
        }
        port = static_cast<USHORT>(mapped);
    }
    ~SignInTarget() {
        if (m_opened)
            m_c->CloseKolmTunnel();
    }
    SignInTarget(const SignInTarget&) = delete;
    SignInTarget& operator=(const SignInTarget&) = delete;

    CString host;
    USHORT port = 0; // 0: the tunnel could not be had

private:
    CTelvaConnection* m_c;
    bool m_opened = false;
};

DWORD CTelvaConnection::GetLoginSessionInfo(ConnectionLoginParams* params, ConnectionLoginInfo* info) {
    if (!params || !info)
        return 138;
    info->QRImage.clear();
    info->strSessionID.Empty();
    m_nSupportKolm = info->nRelaySupport;
    RequestContext context;
    context.Load();
    SignInTarget target(this, *info, params->strAccessToken, params->bSSL, params->pCancel,
                        L"CTelvaConnection::GetLoginSessionInfo OpenKolmTunnel failed");
    if (target.port == 0)
        return 138;
    char* code = nullptr;
    char* session = nullptr;
    const int result = NRXGetLoginSessionInfo(target.host, target.port, params->strUserName,
                                              info->bPasswordless ? L"" : params->strPassword.GetString(),
                                              params->bSSL, context.userAgent, context.proxyMode,
                                              context.proxyServer, context.proxyUser, context.proxyPassword,
                                              info->strForwardedFor, reinterpret_cast<int*>(params->pCancel),
                                              static_cast<int>(info->unKind), &code, &session);
    std::unique_ptr<char[]> codeText(code), sessionText(session);
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::GetLoginSessionInfo NRXGetLoginSessionInfo(%d)",
                  result);
        return 138;
    }
    if (info->unKind != LOGIN_KIND_VERIFICATION_CODE) {
        if (!code || !code[0]) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::GetLoginSessionInfo failed to get QRCode");
            return 138;
        }
        if (info->unKind == LOGIN_KIND_QR_CODE)
            TelvaUtils::Base64Decode(info->QRImage, code);
        else if (info->unKind == LOGIN_KIND_APPROVAL)
            info->strApprovalCode = win32::Utf8ToWide(code).c_str();
    }
    if (!session || !session[0]) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::GetLoginSessionInfo failed to get SessionID");
        info->QRImage.clear();
        return 138;
    }
    info->strSessionID = win32::Utf8ToWide(session).c_str();
    return 0;
}

DWORD CTelvaConnection::SendSecurityCode(ConnectionLoginInfo* info, const CString& userName,
                                         const CString& password, BOOL bSSL, LONG* cancel) {
    if (!info)
        return 762;
    info->unAttemptLimitReached = 0;
    m_nSupportKolm = info->nRelaySupport;
    RequestContext context;
    context.Load();
    SignInTarget target(this, *info, info->strAccessToken, bSSL, cancel,
                        L"CTelvaConnection::SendSecurityCode OpenKolmTunnel failed");
    if (target.port == 0)
        return 138;
    int sent = -1, phoneFlags = 0, limitReached = 0;
    const int result = NRXSendSecurityCode(target.host, target.port, userName, password, bSSL,
                                           context.userAgent, context.proxyMode, context.proxyServer,
                                           context.proxyUser, context.proxyPassword, info->strForwardedFor,
                                           reinterpret_cast<int*>(cancel), &sent, &phoneFlags, &limitReached);
    if (result == 0 && (phoneFlags & NRX_2SV_LOST_PHONE_QUESTION))
        GetSecurityQuestion(target.host, target.port, userName, password, bSSL, info->strForwardedFor, cancel,
                            info->strSecurityQuestion);
    DWORD answer = 762;
    if (result != 0) {
        answer = 138;
    } else if (sent == 0) {
        answer = 0;
    } else if (limitReached) {
        info->unAttemptLimitReached = static_cast<UINT32>(limitReached);
        answer = 837;
    }
    if (phoneFlags != 0 && !info->bPasswordless)
        info->unFlags = static_cast<UINT32>(phoneFlags);
    if (answer != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::SendSecurityCode NRXSendSecurityCode(%d)(%x)(%d)",
                  result, sent, phoneFlags);
    return answer;
}

DWORD CTelvaConnection::CancelLoginSession(ConnectionLoginInfo* info, const CString& sessionId, BOOL bSSL,
                                           UINT32 kind, LONG* cancel) {
    if (!info || info->strHost.IsEmpty() || info->usPort == 0 || sessionId.IsEmpty() || kind == 0)
        return 87;
    m_nSupportKolm = info->nRelaySupport;
    RequestContext context;
    context.Load();
    SignInTarget target(this, *info, info->strAccessToken, bSSL, cancel,
                        L"CTelvaConnection::CancelLoginSession OpenKolmTunnel failed");
    if (target.port == 0)
        return 14;
    const int result = NRXCancelLoginSession(
        target.host, target.port, bSSL, context.userAgent, context.proxyMode, context.proxyServer,
        context.proxyUser, context.proxyPassword, info->strForwardedFor, reinterpret_cast<int*>(cancel),
        static_cast<int>(kind), sessionId);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::CancelLoginSession NRXCancelLoginSession(%d)", result);
    return static_cast<DWORD>(result);
}

int CTelvaConnection::GetUserPasswordless(const CString& host, USHORT port, const CString& userName,
                                          BOOL bSSL, const CString& forwardedFor, LONG* cancel,
                                          ConnectionLoginInfo* info) {
    RequestContext context;
    if (!context.Load())
        return 14;
    if (info)
        info->bPasswordless = FALSE;
    port = PortOrDefault(port, bSSL);
    int enabled = 0, methods = 0;
    const int result = NRXUserPasswordless(host, port, userName, bSSL, context.userAgent, context.proxyMode,
                                           context.proxyServer, context.proxyUser, context.proxyPassword,
                                           forwardedFor, reinterpret_cast<int*>(cancel), &enabled, &methods);
    if (result == 0 && enabled && info) {
        info->unFlags = static_cast<UINT32>(methods);
        info->bPasswordless = enabled;
    }
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s:%d)::GetUserPasswordless NRXUserPasswordless failed(%d)", host, port,
                  result);
    return result;
}

decltype(CTelvaConnection::s_pfnNRXGetSecurityQuestion) CTelvaConnection::s_pfnNRXGetSecurityQuestion =
    &NRXGetSecurityQuestion;

int CTelvaConnection::GetSecurityQuestion(const CString& host, USHORT port, const CString& userName,
                                          const CString& password, BOOL bSSL, const CString& forwardedFor,
                                          LONG* cancel, CString& question) {
    question.Empty();
    RequestContext context;
    if (!context.Load())
        return 14;
    port = PortOrDefault(port, bSSL);
    IApplicationService* app = TelvaGetApp();
    CString language = app ? app->GetLanguageCode() : CString();
    if (language.IsEmpty())
        language = L"ENG";
    std::vector<WCHAR> buffer(2048, 0);
    int result = 0;
    for (int round = 0; round < 2; ++round) {
        int size = static_cast<int>(buffer.size());
        result = s_pfnNRXGetSecurityQuestion(host, port, userName, password, bSSL, context.userAgent,
                                             language, context.proxyMode, context.proxyServer,
                                             context.proxyUser, context.proxyPassword, forwardedFor,
                                             reinterpret_cast<int*>(cancel), buffer.data(), &size);
        // A question longer than the buffer: asked once more with the size the NAS named.
        if (result != 7 || round > 0 || size <= static_cast<int>(buffer.size()))
            break;
        buffer.assign(static_cast<size_t>(size), 0);
    }
    if (result == 0)
        question = buffer.data();
    else
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s:%d)::GetSecurityQuestion NRXGetSecurityQuestion failed(%d)", host,
                  port, result);
    return result;
}
