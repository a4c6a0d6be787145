#include "InternetUrl.h"

#include "LastError.h"
#include "Text.h"

#include <cstring>
#include <string_view>

namespace {

struct Scheme {
    const wchar_t* name;
    INTERNET_SCHEME scheme;
    INTERNET_PORT port;
};

constexpr Scheme kSchemes[] = {
    {L"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {L"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {L"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT},
    {L"file", INTERNET_SCHEME_FILE, 0},
};

// Hands one component to the caller's slot as the call's rules say; false when a buffer
// is too small.
bool Put(std::wstring_view part, LPWSTR& buffer, DWORD& length) {
    if (length == 0)
        return true;
    if (!buffer) {
        buffer = const_cast<LPWSTR>(part.data());
        length = static_cast<DWORD>(part.size());
        return true;
    }
    if (part.size() + 1 > length) {
        length = static_cast<DWORD>(part.size() + 1);
        return false;
    }
    // An absent part has no storage at all; memcpy may not be handed its null pointer.
    if (!part.empty())
        memcpy(buffer, part.data(), part.size() * sizeof(WCHAR));
    buffer[part.size()] = 0;
    length = static_cast<DWORD>(part.size());
    return true;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSW c) {
    if (!lpszUrl || !c)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::wstring_view url(lpszUrl, dwUrlLength ? dwUrlLength : wcslen(lpszUrl));
    const size_t colon = url.find(L':');
    if (colon == std::wstring_view::npos || colon == 0)
        return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    const std::wstring_view schemeText = url.substr(0, colon);
    const Scheme* scheme = nullptr;
    for (const auto& s : kSchemes)
        if (win32::EqualsNoCase(schemeText, s.name))
            scheme = &s;
    if (!scheme)
        return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    std::wstring_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != L"//")
        return Fail(ERROR_INTERNET_INVALID_URL);
    rest.remove_prefix(2);

    const size_t authorityEnd = rest.find_first_of(L"/?#");
    std::wstring_view authority = rest.substr(0, authorityEnd);
    const std::wstring_view tail =
        authorityEnd == std::wstring_view::npos ? std::wstring_view() : rest.substr(authorityEnd);

    std::wstring_view user, password;
    const size_t at = authority.rfind(L'@');
    if (at != std::wstring_view::npos) {
        std::wstring_view credentials = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const size_t sep = credentials.find(L':');
        user = credentials.substr(0, sep);
        if (sep != std::wstring_view::npos)
            password = credentials.substr(sep + 1);
    }
    std::wstring_view host = authority;
    INTERNET_PORT port = scheme->port;
    const size_t portSep = authority.rfind(L':');
    if (portSep != std::wstring_view::npos && authority.find(L']', portSep) == std::wstring_view::npos) {
        host = authority.substr(0, portSep);
        const std::wstring_view digits = authority.substr(portSep + 1);
        if (digits.empty() || digits.size() > 5)
            return Fail(ERROR_INTERNET_INVALID_URL);
        unsigned value = 0;
        for (wchar_t d : digits) {
            if (d < L'0' || d > L'9')
                return Fail(ERROR_INTERNET_INVALID_URL);
            value = value * 10 + static_cast<unsigned>(d - L'0');
        }
        if (value > 65535)
            return Fail(ERROR_INTERNET_INVALID_URL);
        port = static_cast<INTERNET_PORT>(value);
    }
    if (host.empty() && scheme->scheme != INTERNET_SCHEME_FILE)
        return Fail(ERROR_INTERNET_INVALID_URL);

    const size_t extraStart = tail.find_first_of(L"?#");
    std::wstring_view path = tail, extra;
    if (c->dwExtraInfoLength != 0 && extraStart != std::wstring_view::npos) {
        path = tail.substr(0, extraStart);
        extra = tail.substr(extraStart);
    }

    bool ok = Put(schemeText, c->lpszScheme, c->dwSchemeLength);
    ok = Put(host, c->lpszHostName, c->dwHostNameLength) && ok;
    ok = Put(user, c->lpszUserName, c->dwUserNameLength) && ok;
    ok = Put(password, c->lpszPassword, c->dwPasswordLength) && ok;
    ok = Put(path, c->lpszUrlPath, c->dwUrlPathLength) && ok;
    ok = Put(extra, c->lpszExtraInfo, c->dwExtraInfoLength) && ok;
    c->nScheme = scheme->scheme;
    c->nPort = port;
    if (!ok)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    return TRUE;
}
