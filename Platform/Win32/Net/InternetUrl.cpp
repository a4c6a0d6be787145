/*
 * Splits, normalises and builds URLs on wide strings. InternetCrackUrlW cuts the text into views
 * and copies nothing until Put hands each part to the caller's slot. InternetCanonicalizeUrlW
 * keeps the scheme and authority and passes the rest through Decode, WithoutMeta and Escape, in
 * that order. InternetCreateUrlW joins components back together, and both of these deliver their
 * result through Hand, which applies one rule for buffer sizes. There is no shared mutable state;
 * failures go through Fail, which sets the last error.
 */
#include "InternetUrl.h"

#include "LastError.h"
#include "Text.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Scheme {
    const wchar_t* name;
    INTERNET_SCHEME scheme;
    INTERNET_PORT port;
};

// The port is the default for a URL that names none; 0 for file means it has none.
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
        // The pointer leads into the caller's URL: it is not terminated at the part's end, so the
        // length must be used, and it is valid no longer than the URL. An absent user, password or
        // extra part gives null and 0.
        buffer = const_cast<LPWSTR>(part.data());
        length = static_cast<DWORD>(part.size());
        return true;
    }
    // A host of 4 characters needs a length of 5. With less, the slot's length becomes 5 and its
    // buffer is left alone.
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

// The range test comes first and catches the zero character, which wcschr would otherwise find as
// the set's terminator. "%" is not in the set, so existing escape sequences are not escaped again.
bool Unsafe(wchar_t c) {
    return c <= 0x20 || c >= 0x7F || wcschr(L"<>\"{}|\\^`", c) != nullptr;
}

// One "%XX" for each UTF-8 byte: a space becomes "%20", U+00E9 has the bytes C3 A9 and becomes
// "%C3%A9". Four bytes are the most a character takes.
void Escape(std::wstring& out, wchar_t c) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    char bytes[4];
    const int n = c < 0x80 ? (bytes[0] = static_cast<char>(c), 1)
                           : win32::EncodeUtf8Char(static_cast<char32_t>(c), bytes);
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += L'%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Escape sequences as the UTF-8 bytes they stand for; bytes that are no UTF-8 stay escaped.
std::wstring Decode(std::wstring_view text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        std::string bytes;
        size_t j = i;
        // Collects a whole run of adjacent escapes before decoding, since one character may span
        // several: "%C3%A9" gives two bytes, one character, and moves i on by 6. The bound on j +
        // 2 keeps a "%" near the end from reading past the text.
        while (j + 2 < text.size() && text[j] == L'%' && HexValue(text[j + 1]) >= 0 &&
               HexValue(text[j + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[j + 1]) * 16 + HexValue(text[j + 2]));
            j += 3;
        }
        // No complete escape starts here, so a single character is copied; a stray "%" or "%zz"
        // passes through unchanged.
        if (bytes.empty()) {
            out += text[i++];
            continue;
        }
        bool invalid = false;
        std::wstring decoded;
        for (size_t k = 0; k < bytes.size() && !invalid;)
            decoded += static_cast<wchar_t>(win32::DecodeUtf8Char(bytes, k, &invalid));
        // One bad byte keeps the entire run as written: "%41%FF" stays whole, its valid "%41"
        // included.
        out += invalid ? std::wstring(text.substr(i, j - i)) : decoded;
        i = j;
    }
    return out;
}

// The path without its "." and ".." segments; a path that ended in a folder still does.
std::wstring WithoutMeta(std::wstring_view path) {
    const bool leading = !path.empty() && path[0] == L'/';
    std::vector<std::wstring_view> parts;
    bool endsInFolder = false;
    // The bound includes path.size(), so a path ending in "/" yields a last empty segment, which
    // is how the trailing slash is noticed.
    for (size_t start = leading ? 1 : 0; start <= path.size();) {
        size_t end = path.find(L'/', start);
        if (end == std::wstring_view::npos)
            end = path.size();
        const std::wstring_view part = path.substr(start, end - start);
        const bool last = end == path.size();
        if (part == L"..") {
            // At the root there is nothing to remove, so "/../a" becomes "/a". A final ".." names
            // a folder: "/a/b/.." becomes "/a/".
            if (!parts.empty())
                parts.pop_back();
            endsInFolder = last;
        } else if (part == L"." || (part.empty() && last)) {
            endsInFolder = last;
        } else {
            // Empty segments in the middle are kept, so "/a//b" stays as it is.
            parts.push_back(part);
            endsInFolder = false;
        }
        start = end + 1;
    }
    std::wstring out = leading ? L"/" : L"";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += L'/';
        out += parts[i];
    }
    // With no segments left the leading slash is already the whole path; a second one would turn
    // "/" into "//".
    if (endsInFolder && !parts.empty())
        out += L'/';
    return out;
}

BOOL Hand(const std::wstring& text, LPWSTR buffer, LPDWORD length) {
    if (!length)
        return Fail(ERROR_INVALID_PARAMETER);
    // A null buffer is a size query, whatever *length holds. For a text of 3 characters the
    // failure reports 4 and the success 3.
    if (!buffer || *length < text.size() + 1) {
        *length = static_cast<DWORD>(text.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    wmemcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<DWORD>(text.size());
    return TRUE;
}

// Null text counts as an absent component, even with a length set. The view borrows the caller's
// text.
std::wstring_view Component(LPCWSTR text, DWORD length) {
    if (!text)
        return {};
    return std::wstring_view(text, length ? length : wcslen(text));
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

    // The authority is cut off before "@" and ":" are searched, so those characters in a path or
    // query are not mistaken for credentials or a port.
    const size_t authorityEnd = rest.find_first_of(L"/?#");
    std::wstring_view authority = rest.substr(0, authorityEnd);
    const std::wstring_view tail =
        authorityEnd == std::wstring_view::npos ? std::wstring_view() : rest.substr(authorityEnd);

    std::wstring_view user, password;
    // The last "@" ends the credentials and the first ":" inside them ends the user: "u:p@ss@h"
    // gives user "u", password "p@ss" and host "h".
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
    // A colon followed by "]" lies inside an IPv6 literal: "[::1]" has no port, while "[::1]:8080"
    // gives host "[::1]", brackets included, and port 8080.
    if (portSep != std::wstring_view::npos && authority.find(L']', portSep) == std::wstring_view::npos) {
        host = authority.substr(0, portSep);
        const std::wstring_view digits = authority.substr(portSep + 1);
        // Five digits at most keep the value below 100000, so the sum cannot overflow before the
        // range test; "65536" is refused there. A colon with nothing after it is malformed.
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
    // Put stands left of "&& ok" so that it runs even after an earlier failure; one failed call
    // thus reports the needed size for all buffers that are too small.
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

BOOL InternetCanonicalizeUrlW(LPCWSTR lpszUrl, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength, DWORD dwFlags) {
    if (!lpszUrl || !lpdwBufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::wstring_view url(lpszUrl);
    const size_t colon = url.find(L':');
    // A "/", "?" or "#" before the colon means the colon belongs to a path or query, as in
    // "/a?t=1:2", and there is no scheme. The name is not looked up in kSchemes, so other schemes
    // pass.
    if (colon == std::wstring_view::npos || colon == 0 ||
        url.substr(0, colon).find_first_of(L"/?#") != std::wstring_view::npos)
        return Fail(ERROR_INTERNET_INVALID_URL);
    size_t restStart = colon + 1;
    if (url.substr(restStart, 2) == L"//") {
        const size_t authorityEnd = url.find_first_of(L"/?#", restStart + 2);
        // Without "//" the rest begins right after the colon. An authority with nothing behind it
        // leaves an empty rest.
        restStart = authorityEnd == std::wstring_view::npos ? url.size() : authorityEnd;
    }
    std::wstring_view rest = url.substr(restStart), kept;
    // Cut off before decoding, so the kept tail misses the decoding and escaping below as well as
    // the dot removal.
    if (dwFlags & ICU_BROWSER_MODE) {
        const size_t tail = rest.find_first_of(L"?#");
        if (tail != std::wstring_view::npos) {
            kept = rest.substr(tail);
            rest = rest.substr(0, tail);
        }
    }
    std::wstring work(rest);
    // Decoding comes before the dot removal, so "/a/%2E%2E/b" turns into "/a/../b" and then "/b".
    // Swapped, the encoded dots would survive as a real "..".
    if (dwFlags & ICU_DECODE)
        work = Decode(work);
    if (!(dwFlags & ICU_NO_META)) {
        // Dots after "?" or "#" are data, not folders, so only the part before them is reduced.
        const size_t query = work.find_first_of(L"?#");
        work = WithoutMeta(std::wstring_view(work).substr(0, query)) +
               (query == std::wstring::npos ? std::wstring() : work.substr(query));
    }
    std::wstring out(url.substr(0, restStart));
    for (wchar_t c : work) {
        // Tested apart from Unsafe, which leaves "%" out: by default "%20" stays, with
        // ICU_ENCODE_PERCENT it becomes "%2520", even together with ICU_NO_ENCODE.
        if (c == L'%' && (dwFlags & ICU_ENCODE_PERCENT))
            Escape(out, c);
        else if (c == L' ' && ((dwFlags & ICU_ENCODE_SPACES_ONLY) || !(dwFlags & ICU_NO_ENCODE)))
            Escape(out, c);
        else if (Unsafe(c) && !(dwFlags & (ICU_NO_ENCODE | ICU_ENCODE_SPACES_ONLY)))
            Escape(out, c);
        else
            out += c;
    }
    out += kept;
    return Hand(out, lpszBuffer, lpdwBufferLength);
}

BOOL InternetCreateUrlW(LPURL_COMPONENTSW c, DWORD dwFlags, LPWSTR lpszUrl, LPDWORD lpdwUrlLength) {
    if (!c || !lpdwUrlLength)
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring_view scheme = Component(c->lpszScheme, c->dwSchemeLength);
    const Scheme* known = nullptr;
    // A given name wins over nScheme, which is read only when the name is empty. The matching row
    // also supplies the default port.
    for (const auto& s : kSchemes)
        if (scheme.empty() ? s.scheme == c->nScheme : win32::EqualsNoCase(scheme, s.name))
            known = &s;
    const std::wstring_view host = Component(c->lpszHostName, c->dwHostNameLength);
    if (!known || (host.empty() && known->scheme != INTERNET_SCHEME_FILE))
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring out(scheme.empty() ? std::wstring_view(known->name) : scheme);
    out += L"://";
    const std::wstring_view user = Component(c->lpszUserName, c->dwUserNameLength);
    const std::wstring_view password = Component(c->lpszPassword, c->dwPasswordLength);
    // A password without a user is left out.
    if (!user.empty()) {
        out += user;
        if (!password.empty()) {
            out += L':';
            out += password;
        }
        out += L'@';
    }
    out += host;
    // 0 means no port was given. For http, 80 is omitted and 8080 is written as ":8080".
    if (c->nPort != 0 && c->nPort != known->port)
        out += L":" + std::to_wstring(c->nPort);
    for (wchar_t ch : Component(c->lpszUrlPath, c->dwUrlPathLength)) {
        // "/a b%20c" becomes "/a%20b%20c": the space is escaped, the existing sequence is not
        // doubled. The extra information below is appended as given, even with ICU_ESCAPE.
        if ((dwFlags & ICU_ESCAPE) && Unsafe(ch))
            Escape(out, ch);
        else
            out += ch;
    }
    out += Component(c->lpszExtraInfo, c->dwExtraInfoLength);
    return Hand(out, lpszUrl, lpdwUrlLength);
}
