/*
 * Decodes in one pass into a local string and copies it to the caller last, so a short buffer is
 * noticed before anything is written.
 */
#include "UrlUnescape.h"

#include "Modules.h"
#include "WinError.h"

#include <cstring>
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

} // namespace

HRESULT UrlUnescapeA(LPSTR pszUrl, LPSTR pszUnescaped, PDWORD pcchUnescaped, DWORD dwFlags) {
    (void)kRegistered;
    const bool inPlace = (dwFlags & URL_UNESCAPE_INPLACE) != 0;
    if (!pszUrl || (!inPlace && (!pszUnescaped || !pcchUnescaped)))
        return E_INVALIDARG;
    std::string out;
    bool extra = false;
    for (const char* p = pszUrl; *p; ++p) {
        // Looks at the raw input, so a decoded %3F or %23 does not end the decoding.
        if ((dwFlags & URL_DONT_UNESCAPE_EXTRA_INFO) && (*p == '?' || *p == '#'))
            extra = true;
        int high, low;
        // The order matters: a terminator at p[1] gives -1, and p[2] is then not read.
        if (!extra && p[0] == '%' && (high = HexValue(p[1])) >= 0 && (low = HexValue(p[2])) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, 'A'. Output is not rescanned: "%2541" becomes "%41".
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
    // "a%20b" decodes to 3 characters: size 3 fails and reports 4, size 4 succeeds and reports 3.
    if (*pcchUnescaped < out.size() + 1) {
        *pcchUnescaped = static_cast<DWORD>(out.size() + 1);
        return E_POINTER;
    }
    memcpy(pszUnescaped, out.c_str(), out.size() + 1);
    *pcchUnescaped = static_cast<DWORD>(out.size());
    return S_OK;
}
