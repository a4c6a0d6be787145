// The logins: the system login at authLogin.cgi (seven login kinds, the NAS identity and
// the account's two-step state), the sync-server login (user and password, or the hand-over
// of an existing session) and the web-file-manager login, with their reply parsers.
//
// Each returns an NRX result code and leaves the NAS's verdict in the auth status: -1
// before a reply was read, -8 for an HTTP 302 (the NAS wants HTTPS), else what the parser
// read. A context a login builds belongs to the caller.
#pragma once

#include "NRXLayer.h"
#include "NRXLoginPost.h"
#include "NRXNasInfo.h"
#include "NRXParsers.h"
#include "NRXRequest.h"
#include "WinTypes.h"

#include <string>

// Login kinds of AuthLogin (also the kind of a caller's two-step record).
#define NRX_LOGIN_PASSWORD 0
#define NRX_LOGIN_TOKEN 1
#define NRX_LOGIN_SECURITY_ANSWER 2
#define NRX_LOGIN_SECURITY_CODE 4
#define NRX_LOGIN_QRCODE 16
#define NRX_LOGIN_APPROVE 32
#define NRX_LOGIN_VERIFICATION_CODE 128

// The web-file-manager login reply.
class CDorviManLogin : public CNRXJsonParser {
public:
    int Parser(const char* body) override;

    int m_bOk = -1;
    WCHAR m_szSid[260] = {};
    WCHAR m_szServerName[260] = {};
    WCHAR m_szUserName[260] = {};
    int m_bAdmin = 0;
    int m_nStatus = -1;
};

// The sync-server login reply.
class CTelvaLogin : public CNRXJsonParser {
public:
    int Parser(const char* body) override;

    std::wstring m_strSid;
    std::wstring m_strServerName;
    std::wstring m_strUserName;
    int m_bAdmin = 0;
    int m_bCluster = 0;
    int m_bACL = 0;
    int m_nStatus = -1;
    std::wstring m_strMyGroveNasDN;
    std::wstring m_strDDNSDN;
    std::wstring m_strExternalIP;
    std::wstring m_strLocalIP;
    std::wstring m_strLocalIPList;
    int m_nPort = 0;
    int m_nSSLPort = 0;
    int m_nExtPort = 0;
    int m_nExtSSLPort = 0;
    std::wstring m_strSlaveID;
    std::wstring m_strCUID;
    int m_bHomeSectionFail = 0;
};

// The caller's time-out, or 60000 ms when none is given.
int NRXLoginTimeout(const int* pTimeoutMs);

int NRXLogin(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS, LPCWSTR computerName,
             LPCWSTR userUID, LPCWSTR userAgent, unsigned deviceType, int nServerNameSize, int nUserNameSize,
             int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword, LPCWSTR forwardedFor,
             LPCWSTR clientVersion, LPCWSTR token, int* pCancel, int* pTimeoutMs, LPWSTR lpServerName,
             LPWSTR lpUserName, int* pAdmin, int* pAuthStatus, NRXAuthContext** ppContext,
             NRXProxyInfo* pProxyInfo);

int AuthLogin(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, LPCWSTR clientId, int bUseTLS,
              LPCWSTR userAgent, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
              LPCWSTR forwardedFor, int* pCancel, int* pTimeoutMs, int nLoginKind, LPCWSTR lpText,
              LPCWSTR expectedCUID, LPCWSTR expectedSUID, int* pNasMatch, int* pEmergencyLimitReached,
              int* pTwoStepFlags, int* pAuthStatus, NRXAuthContext** ppContext, NRXProxyInfo* pProxyInfo);

int TelvaLogin(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password, int bUseTLS, LPCWSTR computerName,
               LPCWSTR userUID, LPCWSTR userAgent, unsigned deviceType, int nServerNameSize,
               int nUserNameSize, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
               LPCWSTR forwardedFor, LPCWSTR clientVersion, int* pCancel, int* pTimeoutMs, int bFastCGI,
               LPCWSTR expectedCUID, LPCWSTR token, int* pNasMatch, LPWSTR lpServerName, LPWSTR lpUserName,
               int* pAdmin, int* pSlaveID, int* pACL, int* pAuthStatus, NRXAuthContext** ppContext,
               NRXProxyInfo* pProxyInfo, NRXDomainIPInfo* pAddress);
