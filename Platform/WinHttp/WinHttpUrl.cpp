#include "WinHttpUrl.h"

#include "LastError.h"
#include "Text.h"
#include "WinError.h"

#include <cwchar>
#include <string_view>

BOOL WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTS c) {
    if (!pwszUrl || !c) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // WinINet's splitter also takes "file:"; WinHTTP has no such scheme.
    const std::wstring_view url(pwszUrl, dwUrlLength ? dwUrlLength : wcslen(pwszUrl));
    if (win32::StartsWithNoCase(url, L"file:")) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    const BOOL ok = InternetCrackUrlW(pwszUrl, dwUrlLength, dwFlags, c);
    // The scheme is set once the URL was split, also when a buffer was too small.
    if (!ok && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    switch (c->nScheme) {
    case INTERNET_SCHEME_HTTP:
        c->nScheme = static_cast<INTERNET_SCHEME>(WINHTTP_INTERNET_SCHEME_HTTP);
        break;
    case INTERNET_SCHEME_HTTPS:
        c->nScheme = static_cast<INTERNET_SCHEME>(WINHTTP_INTERNET_SCHEME_HTTPS);
        break;
    case INTERNET_SCHEME_FTP:
        c->nScheme = static_cast<INTERNET_SCHEME>(WINHTTP_INTERNET_SCHEME_FTP);
        break;
    default:
        break;
    }
    return ok;
}
