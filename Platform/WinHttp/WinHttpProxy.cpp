#include "WinHttpInternal.h"

#include "Memory.h"
#include "Text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using winhttp::Trim;

std::string Variable(const char* lower, const char* upper) {
    const char* v = getenv(lower);
    if (!v || !*v)
        v = getenv(upper);
    return v ? v : "";
}

// A proxy variable as a WinHTTP proxy entry: "host:port", without the default scheme,
// the credentials and any path.
std::string ProxyEntry(std::string_view value) {
    value = Trim(value);
    std::string scheme;
    if (size_t sep = value.find("://"); sep != std::string_view::npos) {
        for (char c : value.substr(0, sep))
            scheme.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
        value.remove_prefix(sep + 3);
    }
    value = value.substr(0, value.find_first_of("/?#"));
    if (size_t at = value.rfind('@'); at != std::string_view::npos)
        value.remove_prefix(at + 1);
    if (value.empty())
        return {};
    return scheme.empty() || scheme == "http" ? std::string(value) : scheme + "://" + std::string(value);
}

std::string ProxyFromEnvironment() {
    std::string http = ProxyEntry(Variable("http_proxy", "HTTP_PROXY"));
    std::string https = ProxyEntry(Variable("https_proxy", "HTTPS_PROXY"));
    if (http == https)
        return http;
    std::string list;
    if (!http.empty())
        list = "http=" + http;
    if (!https.empty())
        list += (list.empty() ? "" : ";") + std::string("https=") + https;
    return list;
}

std::string BypassFromEnvironment() {
    std::string list;
    const std::string value = Variable("no_proxy", "NO_PROXY");
    std::string_view rest = value;
    while (!rest.empty()) {
        size_t end = rest.find_first_of(", \t");
        std::string_view entry = Trim(rest.substr(0, end));
        if (!entry.empty())
            list += (list.empty() ? "" : ";") + std::string(entry);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return list;
}

// A copy for the caller to free with GlobalFree; null when out of memory (last error 8).
LPWSTR CopyOut(const std::string& utf8) {
    std::wstring wide = win32::Utf8ToWide(utf8);
    auto* out = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, (wide.size() + 1) * sizeof(WCHAR)));
    if (!out)
        return nullptr;
    memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return out;
}

} // namespace

BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* pProxyConfig) {
    if (!pProxyConfig) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    memset(pProxyConfig, 0, sizeof(*pProxyConfig));
    const std::string proxy = ProxyFromEnvironment();
    const std::string bypass = BypassFromEnvironment();
    if (!proxy.empty() && !(pProxyConfig->lpszProxy = CopyOut(proxy)))
        return FALSE;
    if (!bypass.empty() && !(pProxyConfig->lpszProxyBypass = CopyOut(bypass))) {
        GlobalFree(pProxyConfig->lpszProxy);
        pProxyConfig->lpszProxy = nullptr;
        return FALSE;
    }
    return TRUE;
}

HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags) {
    if (dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !(pszProxyW && *pszProxyW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The agent goes out as a header field of every request.
    if (pszAgentW && win32::HasLineBreak(std::wstring_view(pszAgentW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<winhttp::Session>();
    session->agent = win32::WideToUtf8(pszAgentW ? pszAgentW : L"");
    if (dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        session->proxy.named = true;
        session->proxy.list = win32::WideToUtf8(pszProxyW);
        session->proxy.bypass = win32::WideToUtf8(pszProxyBypassW ? pszProxyBypassW : L"");
    }
    return win32::InsertHandle(session);
}

BOOL WinHttpCloseHandle(HINTERNET hInternet) {
    if (!winhttp::Lookup<winhttp::Handle>(hInternet))
        return FALSE;
    win32::RemoveHandle(hInternet);
    return TRUE;
}

BOOL WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl,
                           WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions, WINHTTP_PROXY_INFO* pProxyInfo) {
    if (!winhttp::Lookup<winhttp::Session>(hSession))
        return FALSE;
    if (!lpcwszUrl || !pAutoProxyOptions || !pProxyInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring_view url(lpcwszUrl);
    if (!win32::StartsWithNoCase(url, L"http://") && !win32::StartsWithNoCase(url, L"https://")) {
        SetLastError(url.find(L"://") == std::wstring_view::npos ? ERROR_WINHTTP_INVALID_URL
                                                                 : ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    const DWORD flags = pAutoProxyOptions->dwFlags;
    if (flags & WINHTTP_AUTOPROXY_CONFIG_URL) {
        SetLastError(ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT);
        return FALSE;
    }
    if (flags & WINHTTP_AUTOPROXY_AUTO_DETECT) {
        SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return FALSE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
