// WinINet's URL functions for the URL forms the system meets (a scheme, "//", optional
// user and password, a host, an optional port and the path with its extra information,
// "?..." or "#..."): the splitter InternetCrackUrlW, InternetCanonicalizeUrlW and
// InternetCreateUrlW.
#pragma once

#include "WinTypes.h"

typedef WORD INTERNET_PORT;

typedef enum {
    INTERNET_SCHEME_PARTIAL = -2,
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
    INTERNET_SCHEME_FILE = 5,
} INTERNET_SCHEME;

#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_MAX_URL_LENGTH 2084

#define ICU_ESCAPE 0x80000000u
#define ICU_NO_ENCODE 0x20000000u
#define ICU_DECODE 0x10000000u
#define ICU_NO_META 0x08000000u
#define ICU_ENCODE_SPACES_ONLY 0x04000000u
#define ICU_BROWSER_MODE 0x02000000u
#define ICU_ENCODE_PERCENT 0x00001000u

typedef struct {
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
} URL_COMPONENTSW, *LPURL_COMPONENTSW;

// dwUrlLength 0: the URL is zero-terminated. For each component: a buffer with its size
// (characters, terminator included) receives a copy and the length without terminator; a
// null pointer with a non-zero length receives a pointer into the URL and the length; a
// zero length asks for nothing. A buffer too small fails with ERROR_INSUFFICIENT_BUFFER
// and the size needed. When the extra information is not asked for it stays on the path.
// Schemes other than http, https, ftp and file fail with ERROR_INTERNET_UNRECOGNIZED_SCHEME,
// a malformed URL (no "//", an empty host, a bad port) with ERROR_INTERNET_INVALID_URL.
// The flags are not read: components come back as written.
BOOL InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSW lpUrlComponents);

// Canonical form of a URL: the scheme and "//" authority as written, then the rest with
// "." and ".." removed from the path (unless ICU_NO_META), escape sequences decoded
// (ICU_DECODE), unsafe characters (controls, space, non-ASCII as UTF-8, and
// "<>\"{}|\\^`") escaped unless ICU_NO_ENCODE, or only spaces with
// ICU_ENCODE_SPACES_ONLY, and "%" escaped with ICU_ENCODE_PERCENT. ICU_BROWSER_MODE leaves
// what follows "?" or "#" as written. A URL without "scheme:" fails with
// ERROR_INTERNET_INVALID_URL. *lpdwBufferLength: the buffer's size in characters; on
// success the length without the terminator; with a buffer too small the call fails with
// ERROR_INSUFFICIENT_BUFFER and it holds the size needed with the terminator.
BOOL InternetCanonicalizeUrlW(LPCWSTR lpszUrl, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength, DWORD dwFlags);

// Builds "scheme://[user[:password]@]host[:port]path[extra]" from the components (a
// length of 0 means a zero-terminated text; the port is written when it is not the
// scheme's default). A missing scheme name is taken from nScheme; no host, or an unknown
// scheme, fails with ERROR_INVALID_PARAMETER. ICU_ESCAPE escapes the path's unsafe
// characters. Lengths as for InternetCanonicalizeUrlW.
BOOL InternetCreateUrlW(LPURL_COMPONENTSW lpUrlComponents, DWORD dwFlags, LPWSTR lpszUrl,
                        LPDWORD lpdwUrlLength);
