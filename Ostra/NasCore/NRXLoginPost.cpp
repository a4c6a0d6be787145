#include "NRXLoginPost.h"

#include "NRXText.h"
#include "Text.h"

bool NRXPrepareLoginPost(NRXRequestCore& r, const char* path, int bUseTLS, LPCWSTR userAgent,
                         LPCWSTR forwardedFor, int proxyMode, LPCWSTR proxyHost, LPCWSTR proxyUser,
                         LPCWSTR proxyPassword, int* pCancel, int baseTimeoutMs) {
    if (!r.Prepare())
        return false;
    if (!r.SetUserAgent(userAgent && userAgent[0] ? userAgent : L"VornDorviMan")) {
        r.InvalidParameter();
        return false;
    }
    // Only a relay tunnel on this machine is told whom it forwards for.
    if (win32::EqualsNoCase(r.m_host, L"127.0.0.1") && forwardedFor && forwardedFor[0] &&
        !r.SetForwardedFor(forwardedFor)) {
        r.InvalidParameter();
        return false;
    }
    r.m_url = NRXFormatA("%s%s:%d%s", NRXScheme(bUseTLS), r.m_hostUtf8, r.m_port, path);
    r.m_post = true;
    r.m_hasForm = true;
    r.m_headers = NRX_HEADERS_FORM;
    r.m_baseTimeoutMs = baseTimeoutMs;
    r.m_pCancel = pCancel;
    r.SetProxy(proxyMode, proxyHost, proxyUser, proxyPassword);
    return true;
}

std::string NRXPasswordField(LPCWSTR password) {
    const std::string utf8 = win32::WideToUtf8(password ? password : L"");
    std::string out(4 * ((utf8.size() + 2) / 3) + 1, '\0');
    const int n =
        NRXBase64Encode(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), out.data());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}
