#include "UrlUnescape.h"

#include "Modules.h"
#include "Text.h"
#include "WinError.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const bool kRegistered = win32::RegisterSystemProc(L"shlwapi.dll", "UrlUnescapeA", &UrlUnescapeA);
const bool kEscapeRegistered = win32::RegisterSystemProc(L"shlwapi.dll", "UrlEscapeW", &UrlEscapeW);

bool Unsafe(wchar_t c, bool percent, bool segment) {
    if (c <= 0x20 || c == 0x7F)
        return true;
    if (c == L'%')
        return percent;
    if (segment && (c == L'/' || c == L'?' || c == L'#'))
        return true;
    return wcschr(L"\"<>[\\]^`{|}", c) != nullptr;
}

} // namespace

HRESULT UrlUnescapeA(LPSTR pszUrl, LPSTR pszUnescaped, PDWORD pcchUnescaped, DWORD dwFlags) {
    (void)kRegistered;
    const bool inPlace = (dwFlags & URL_UNESCAPE_INPLACE) != 0;
    if (!pszUrl || (!inPlace && (!pszUnescaped || !pcchUnescaped)))
        return E_INVALIDARG;
    std::string out;
    bool extra = false;
    for (const char* p = pszUrl; *p; ++p) {
        if ((dwFlags & URL_DONT_UNESCAPE_EXTRA_INFO) && (*p == '?' || *p == '#'))
            extra = true;
        int high, low;
        if (!extra && p[0] == '%' && (high = HexValue(p[1])) >= 0 && (low = HexValue(p[2])) >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            p += 2;
        } else {
            out.push_back(*p);
        }
    }
    if (inPlace) {
        memcpy(pszUrl, out.c_str(), out.size() + 1); // never longer than the input
        return S_OK;
    }
    if (*pcchUnescaped < out.size() + 1) {
        *pcchUnescaped = static_cast<DWORD>(out.size() + 1);
        return E_POINTER;
    }
    memcpy(pszUnescaped, out.c_str(), out.size() + 1);
    *pcchUnescaped = static_cast<DWORD>(out.size());
    return S_OK;
}

HRESULT UrlEscapeW(LPCWSTR pszUrl, LPWSTR pszEscaped, PDWORD pcchEscaped, DWORD dwFlags) {
    (void)kEscapeRegistered;
    if (!pszUrl || !pszEscaped || !pcchEscaped)
        return E_INVALIDARG;
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    const bool segment = (dwFlags & URL_ESCAPE_SEGMENT_ONLY) != 0;
    const bool percent = (dwFlags & URL_ESCAPE_PERCENT) != 0;
    const std::wstring url(pszUrl);
    size_t start = 0; // scheme and host stay as written
    if (!segment) {
        const size_t scheme = url.find(L"://");
        if (scheme != std::wstring::npos) {
            const size_t path = url.find(L'/', scheme + 3);
            start = path == std::wstring::npos ? url.size() : path;
        }
    }
    std::wstring out = url.substr(0, start);
    auto escapeByte = [&](unsigned char b) {
        out.push_back(L'%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    };
    for (size_t i = start; i < url.size(); ++i) {
        const wchar_t c = url[i];
        if (!segment && (c == L'?' || c == L'#')) {
            out.append(url, i, std::wstring::npos);
            break;
        }
        if (c >= 0x80) {
            if (!(dwFlags & URL_ESCAPE_AS_UTF8)) {
                escapeByte(static_cast<unsigned char>(c & 0xFF));
                continue;
            }
            for (unsigned char b : win32::WideToUtf8(std::wstring_view(&c, 1)))
                escapeByte(b);
        } else if (Unsafe(c, percent, segment)) {
            escapeByte(static_cast<unsigned char>(c));
        } else {
            out.push_back(c);
        }
    }
    if (*pcchEscaped < out.size() + 1) {
        *pcchEscaped = static_cast<DWORD>(out.size() + 1);
        return E_POINTER;
    }
    memcpy(pszEscaped, out.c_str(), (out.size() + 1) * sizeof(wchar_t));
    *pcchEscaped = static_cast<DWORD>(out.size());
    return S_OK;
}
