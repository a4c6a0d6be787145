// The WinHTTP subset the system calls. This part answers the proxy questions: the
// current user's proxy configuration and the proxy for a URL.
//
// On this platform the user's proxy settings are the proxy variables of the
// environment: http_proxy and https_proxy give the manual proxy, no_proxy its bypass
// list (lower-case names first, then upper-case). Automatic detection (WPAD) and
// configuration scripts (PAC) do not exist here, so a lookup that needs them fails as
// WinHTTP does when it finds none.
#pragma once

#include "WinTypes.h"
#include "WinError.h"

typedef LPVOID HINTERNET;
typedef WORD INTERNET_PORT;

#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#define WINHTTP_NO_PROXY_NAME nullptr
#define WINHTTP_NO_PROXY_BYPASS nullptr

#define WINHTTP_AUTOPROXY_AUTO_DETECT 0x00000001
#define WINHTTP_AUTOPROXY_CONFIG_URL 0x00000002
#define WINHTTP_AUTO_DETECT_TYPE_DHCP 0x00000001
#define WINHTTP_AUTO_DETECT_TYPE_DNS_A 0x00000002

#define ERROR_WINHTTP_INVALID_URL 12005L
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006L
#define ERROR_WINHTTP_LOGIN_FAILURE 12015L
#define ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT 12167L
#define ERROR_WINHTTP_AUTODETECTION_FAILED 12180L

// Strings in these records are allocated by the call and freed by the caller with
// GlobalFree.
typedef struct {
    BOOL fAutoDetect;
    LPWSTR lpszAutoConfigUrl;
    LPWSTR lpszProxy;
    LPWSTR lpszProxyBypass;
} WINHTTP_CURRENT_USER_IE_PROXY_CONFIG;

typedef struct {
    DWORD dwAccessType;
    LPWSTR lpszProxy;
    LPWSTR lpszProxyBypass;
} WINHTTP_PROXY_INFO, *LPWINHTTP_PROXY_INFO;

typedef struct {
    DWORD dwFlags;
    DWORD dwAutoDetectFlags;
    LPCWSTR lpszAutoConfigUrl;
    LPVOID lpvReserved;
    DWORD dwReserved;
    BOOL fAutoLogonIfChallenged;
} WINHTTP_AUTOPROXY_OPTIONS;

// The proxy is "host:port" when http and https use the same one, else a list
// "http=host:port;https=host:port" of the schemes that have one; a scheme other than
// http in the variable stays written ("https://host:port"); user names and passwords in
// the variables are left out. The bypass list is no_proxy's entries joined by ";".
// Automatic detection is off and there is no configuration script.
BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* pProxyConfig);

// A session handle for the proxy lookup (freed with WinHttpCloseHandle).
HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags);
BOOL WinHttpCloseHandle(HINTERNET hInternet);

// Fails with 12180 when asked to detect a proxy and 12167 when given a configuration
// script: neither exists here.
BOOL WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl,
                           WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions, WINHTTP_PROXY_INFO* pProxyInfo);
