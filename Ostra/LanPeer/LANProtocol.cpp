/*
 * These helpers turn caller values into the form the peer reads, and turn the peer's status
 * numbers and reply head back into values the library uses. They are independent of one another
 * and hold no state. LANReadReplyHeader alone spans several calls: its caller keeps the code and
 * length between lines and passes them in again for the next one.
 */
#include "LANProtocol.h"

#include "NRXText.h"
#include "Text.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr LONGLONG kUnixEpochTicks = 116444736000000000LL;
constexpr LONGLONG kTicksPerSecond = 10000000LL;

// ASCII letters compared without case; the schemes hold nothing else.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    // Letters of the text alone are folded, so the prefix must be given in lower case.
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size())
            return false;
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

int MapLANStatus(int nStatus) {
    switch (nStatus) {
    case LAN_STATUS_NO_FILE:
        return ERROR_FILE_NOT_FOUND;
    case LAN_STATUS_BUSY:
        return ERROR_PIPE_BUSY;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return ERROR_REQUEST_ABORTED;
    // LAN_STATUS_OK lands here too, so test for success before mapping a status.
    default:
        return -1;
    }
}

LONGLONG LANFileTimeToUnix(FILETIME ftTime) {
    // The halves are joined unsigned, so a low half with its top bit set does not spread into the
    // high one.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ftTime.dwHighDateTime) << 32) | ftTime.dwLowDateTime;
    return (static_cast<LONGLONG>(ticks) - kUnixEpochTicks) / kTicksPerSecond;
}

bool LANEncodePath(const std::wstring& path, std::string& out) {
    std::wstring encoded = path;
    NRXUrlEncode(encoded);
    std::string utf8 = win32::WideToUtf8(encoded);
    if (utf8.size() + 1 > LAN_PATH_BYTES)
        return false;
    out = std::move(utf8);
    return true;
}

std::wstring NormalizeLANPath(LPCWSTR lpPath) {
    std::wstring path = lpPath ? lpPath : L"";
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    // A lone "/" becomes empty here and gets its slash back below; "\a\b\" ends as "/a/b".
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
    if (path.empty() || path.front() != L'/')
        path.insert(path.begin(), L'/');
    return path;
}

bool ParseLANUrl(LPCWSTR lpUrl, std::wstring& scheme, std::wstring& host, WORD& port, BOOL& bTLS) {
    const std::wstring url = lpUrl ? lpUrl : L"";
    size_t rest;
    if (StartsWithNoCase(url, L"ws://")) {
        scheme = L"ws";
        bTLS = FALSE;
        rest = 5;
    } else if (StartsWithNoCase(url, L"wss://")) {
        scheme = L"wss";
        bTLS = TRUE;
        rest = 6;
    } else {
        return false;
    }
    const size_t colon = url.find(L':', rest);
    if (colon == std::wstring::npos || colon == rest)
        return false;
    unsigned long value = 0;
    for (size_t i = colon + 1; i < url.size() && url[i] >= L'0' && url[i] <= L'9'; ++i) {
        value = value * 10 + static_cast<unsigned long>(url[i] - L'0');
        // Testing after each digit stops a long run of digits before the value can overflow. A
        // port without digits stays 0 and is refused below.
        if (value > 0xFFFF)
            return false;
    }
    if (value == 0)
        return false;
    host = url.substr(rest, colon - rest);
    port = static_cast<WORD>(value);
    return true;
}

bool LANReadReplyHeader(const char* line, size_t length, long* pHttpCode, LONGLONG* pContentLength) {
    if (length >= 5 && strncmp(line, "HTTP/", 5) == 0) {
        // A new block: an interim answer's, or the reply's own.
        const char* space = static_cast<const char*>(memchr(line, ' ', length));
        long code = 0;
        // Without a space the loop does not run and the code is 0. The bound of 1000 keeps a long
        // run of digits from overflowing.
        for (size_t i = space ? static_cast<size_t>(space - line) + 1 : length; i < length && code < 1000;
             ++i) {
            if (line[i] < '0' || line[i] > '9')
                break;
            code = code * 10 + (line[i] - '0');
        }
        *pHttpCode = code;
        *pContentLength = -1;
        return false;
    }
    static const char kName[] = "content-length:";
    const size_t nameLength = sizeof kName - 1;
    if (length >= nameLength && strncasecmp(line, kName, nameLength) == 0) {
        size_t i = nameLength;
        while (i < length && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        LONGLONG value = 0;
        size_t digits = 0;
        for (; i < length && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
            // The bound leaves room for one more digit of up to 9, so the next step cannot
            // overflow.
            if (value > (INT64_MAX - 9) / 10)
                return false; // a length no file has: none
            value = value * 10 + (line[i] - '0');
        }
        if (digits)
            *pContentLength = value;
        return false;
    }
    const bool blank =
        (length == 2 && line[0] == '\r' && line[1] == '\n') || (length == 1 && line[0] == '\n');
    // The blank line after a 100 answer gives false, so reading goes on to the final reply's
    // block.
    return blank && *pHttpCode >= 200;
}
