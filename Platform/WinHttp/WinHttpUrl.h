// WinHTTP's URL splitter, WinHttpCrackUrl. It takes the schemes WinHTTP knows (http, https
// and ftp) and splits them as WinINet's splitter does: the component record, its buffer
// and pointer forms and the default ports (80, 443, 21) are those of InternetCrackUrlW.
#pragma once

#include "InternetUrl.h"
#include "WinTypes.h"

typedef URL_COMPONENTSW URL_COMPONENTS;
typedef LPURL_COMPONENTSW LPURL_COMPONENTS;

// WinHTTP numbers its schemes on its own.
#define WINHTTP_INTERNET_SCHEME_HTTP 1
#define WINHTTP_INTERNET_SCHEME_HTTPS 2
#define WINHTTP_INTERNET_SCHEME_FTP 3

// FALSE with the last error: 12006 for a scheme WinHTTP does not know, 12005 for a
// malformed URL, 122 (ERROR_INSUFFICIENT_BUFFER) when a component does not fit its buffer
// (its length then holds the size needed), 87 for a missing argument. On success nScheme
// holds one of the WINHTTP_INTERNET_SCHEME_* numbers.
BOOL WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTS lpUrlComponents);
