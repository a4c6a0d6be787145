// The WinHTTP subset the system calls: the proxy questions (the current user's proxy
// configuration and the proxy for a URL) and the request calls, over libcurl.
//
// On this platform the user's proxy settings are the proxy variables of the
// environment: http_proxy and https_proxy give the manual proxy, no_proxy its bypass
// list (lower-case names first, then upper-case). Automatic detection (WPAD) and
// configuration scripts (PAC) do not exist here, so a lookup that needs them fails as
// WinHTTP does when it finds none.
#pragma once

#include "WinTypes.h"
#include "WinError.h"

#include <vector>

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

#define ERROR_WINHTTP_TIMEOUT 12002L
#define ERROR_WINHTTP_INTERNAL_ERROR 12004L
#define ERROR_WINHTTP_INVALID_URL 12005L
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006L
#define ERROR_WINHTTP_NAME_NOT_RESOLVED 12007L
#define ERROR_WINHTTP_INVALID_OPTION 12009L
#define ERROR_WINHTTP_LOGIN_FAILURE 12015L
#define ERROR_WINHTTP_OPERATION_CANCELLED 12017L
#define ERROR_WINHTTP_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_WINHTTP_INCORRECT_HANDLE_STATE 12019L
#define ERROR_WINHTTP_CANNOT_CONNECT 12029L
#define ERROR_WINHTTP_CONNECTION_ERROR 12030L
#define ERROR_WINHTTP_HEADER_NOT_FOUND 12150L
#define ERROR_WINHTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_WINHTTP_INVALID_HEADER 12153L
#define ERROR_WINHTTP_SECURE_FAILURE 12175L
#define ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT 12167L
#define ERROR_WINHTTP_AUTODETECTION_FAILED 12180L

#define INTERNET_DEFAULT_PORT 0
#define WINHTTP_NO_REFERER nullptr
#define WINHTTP_DEFAULT_ACCEPT_TYPES nullptr
#define WINHTTP_NO_ADDITIONAL_HEADERS nullptr
#define WINHTTP_NO_REQUEST_DATA nullptr

// Request flags.
#define WINHTTP_FLAG_ESCAPE_PERCENT 0x00000004u
#define WINHTTP_FLAG_SECURE 0x00800000u

// Options (WinHttpSetOption).
#define WINHTTP_OPTION_PROXY 38
#define WINHTTP_OPTION_DISABLE_FEATURE 63
#define WINHTTP_DISABLE_KEEP_ALIVE 0x00000008u

// Credentials (WinHttpSetCredentials).
#define WINHTTP_AUTH_TARGET_SERVER 0x00000000u
#define WINHTTP_AUTH_TARGET_PROXY 0x00000001u
#define WINHTTP_AUTH_SCHEME_BASIC 0x00000001u

// Headers (WinHttpQueryHeaders).
#define WINHTTP_QUERY_CONTENT_LENGTH 5
#define WINHTTP_QUERY_STATUS_CODE 19
#define WINHTTP_QUERY_RAW_HEADERS_CRLF 22
#define WINHTTP_QUERY_CUSTOM 65535
#define WINHTTP_QUERY_FLAG_NUMBER 0x20000000u
#define WINHTTP_HEADER_NAME_BY_INDEX nullptr
#define WINHTTP_NO_HEADER_INDEX nullptr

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

// A session handle: for the proxy lookup and for connections (freed with
// WinHttpCloseHandle). The agent is the User-Agent of its requests (one that holds a line
// break fails with 87); with WINHTTP_ACCESS_TYPE_NAMED_PROXY its requests go through that
// proxy.
HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags);
// Closes a session, connection or request handle; a request still running is ended. A
// connection and its session live on while a request of theirs is open.
BOOL WinHttpCloseHandle(HINTERNET hInternet);

// Fails with 12180 when asked to detect a proxy and 12167 when given a configuration
// script: neither exists here.
BOOL WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl,
                           WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions, WINHTTP_PROXY_INFO* pProxyInfo);

// ---- Requests ----
//
// One request handle is one exchange on a connection of its own: nothing is pooled or
// reused between requests. Over https the server's certificate chain, dates and host name
// are verified against the machine's trusted roots (in tests, the CA file that
// cpr::SetDefaultVerifySsl names).
//
// Time-outs run on the platform clock: WinHTTP's defaults are no limit for the name
// lookup, 60 s to connect, 30 s for each send and 30 s for each wait on the server's
// answer; WinHttpSetTimeouts changes them on a session (for its later requests) or on a
// request. A time-out fails with 12002, a refused or unreachable connection with 12029,
// a connection lost in the middle with 12030, a certificate or TLS failure with 12175; a
// thread that TerminateThread marked fails with 995.

// A connection to a server (host name and port; INTERNET_DEFAULT_PORT: 80, or 443 for a
// secure request). Nothing is sent until a request is.
HINTERNET WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort,
                         DWORD dwReserved);

// A request: the verb (any; null is GET), the object name (the path, with an optional
// query after "?") and the flags. The path is sent as UTF-8 with every character that a
// URL path cannot hold percent-escaped (spaces, '"', '#', '<', '>', '?' in the path,
// non-ASCII bytes, control characters); with WINHTTP_FLAG_ESCAPE_PERCENT "%" too, else
// the caller's escapes pass as written. The version, referrer and accept types are not
// used: requests are HTTP/1.1 without an Accept header.
HINTERNET WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName,
                             LPCWSTR pwszVersion, LPCWSTR pwszReferrer, LPCWSTR* ppwszAcceptTypes,
                             DWORD dwFlags);

// WINHTTP_OPTION_PROXY (a WINHTTP_PROXY_INFO, on a session or a request) and
// WINHTTP_OPTION_DISABLE_FEATURE with WINHTTP_DISABLE_KEEP_ALIVE (a DWORD, on a request:
// it asks the server to close the connection after its answer). Other options: 12009. A
// request's options (and its credentials) are set before it is sent, or after a send that
// failed (or an answer that was read) for the next send; while it runs: 12019.
BOOL WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);

// Milliseconds; 0 (or -1) means no limit.
BOOL WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout, int nSendTimeout,
                        int nReceiveTimeout);

// Basic credentials for the server or the proxy, sent with the request from its start.
// Other schemes: 87.
BOOL WinHttpSetCredentials(HINTERNET hRequest, DWORD AuthTargets, DWORD AuthScheme, LPCWSTR pwszUserName,
                           LPCWSTR pwszPassword, LPVOID pAuthParams);

// Sends the request line, the headers (lines separated by CR LF; dwHeadersLength -1L:
// zero-terminated) and the first dwOptionalLength bytes of the body. The body is
// dwTotalLength bytes, or the Content-Length header's value when the headers give one;
// what is left after lpOptional is written with WinHttpWriteData. Returns once the server
// is reached and the headers are out. A request whose exchange is over (its send failed,
// or its answer was read) may be sent again, with the settings made on it; one still
// running fails with 12019. A header line that holds a CR of its own (a line within the
// line) fails with 12153 before anything is sent.
BOOL WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                        DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR dwContext);

// Sends the next bytes of the body; no more than the body's length is taken. A server
// that has already answered (and so stopped reading) takes the bytes unseen, and
// WinHttpReceiveResponse gives its answer.
BOOL WinHttpWriteData(HINTERNET hRequest, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                      LPDWORD lpdwNumberOfBytesWritten);

// Waits for the status line and the headers of the final answer. A body not written to
// its length fails the request (12030).
BOOL WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved);

// WINHTTP_QUERY_STATUS_CODE and WINHTTP_QUERY_CONTENT_LENGTH, as text or, with
// WINHTTP_QUERY_FLAG_NUMBER, as a DWORD; WINHTTP_QUERY_CUSTOM by the header name given;
// WINHTTP_QUERY_RAW_HEADERS_CRLF, text only: the status line and every header line of
// the answer, each ended by CR LF, and an empty line.
// A missing header gives 12150; a short text buffer 122 with the bytes needed.
BOOL WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName, LPVOID lpBuffer,
                         LPDWORD lpdwBufferLength, LPDWORD lpdwIndex);

// The bytes of the body that can be read now without waiting: waits until some have
// arrived (or the body is complete: 0).
BOOL WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable);
// Reads up to the count asked; 0 bytes read (TRUE) at the end of the body.
BOOL WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                     LPDWORD lpdwNumberOfBytesRead);

namespace win32test {

// Makes WinHttpWriteData fail (FALSE, last error 12030, nothing taken) for `count` calls,
// starting with the `nth` call (1 = the next) counted from now, in any request of the
// process. `count` 0 clears it. Reset by the platform reset.
void WinHttpFailWrites(int nth, int count);
// The byte counts that WinHttpWriteData calls asked to write since the last reset or
// clear, failed ones as negative counts.
std::vector<long> WinHttpWriteLog();
// Makes WinHttpQueryDataAvailable answer 0 bytes at once (TRUE, the body not over: a link
// that paused between two pieces) for `count` calls, starting with the `nth` call counted
// from now, in any request of the process; each call adds its range to those set before.
// `count` 0 clears them all. Reset by the platform reset.
void WinHttpEmptyAvailability(int nth, int count);
void WinHttpClearWriteLog();

} // namespace win32test
