#include "FtpReplies.h"

#include "WinInet.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const wchar_t* kFeatureWords[VFTP_FEATURE_COUNT] = {L"MDTM", L"MFMT", L"MFF",  L"UTF8", L"MLST",
                                                              L"MLSD", L"SIZE", L"REST", L"LANG"};

bool BeginsWith(std::wstring_view text, std::wstring_view code) {
    return text.substr(0, code.size()) == code;
}

// Up to `width` digits as one number, as "%0Nu" reads them; false without a digit.
bool Field(std::wstring_view text, size_t& at, size_t width, unsigned& value) {
    value = 0;
    size_t n = 0;
    while (n < width && at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        value = value * 10 + static_cast<unsigned>(text[at] - L'0');
        ++at;
        ++n;
    }
    return n > 0;
}

// "YYYYMMDDhhmmss" at the start of the text (at most its first 14 characters), as UTC.
int TimeOfDigits(std::wstring_view text, FILETIME* pTime) {
    text = text.substr(0, 14);
    unsigned parts[6];
    const size_t widths[6] = {4, 2, 2, 2, 2, 2};
    size_t at = 0;
    for (int i = 0; i < 6; ++i)
        if (!Field(text, at, widths[i], parts[i]))
            return -1;
    SYSTEMTIME st{};
    if (parts[0] > 30827 || parts[1] > 12 || parts[2] > 31 || parts[3] > 23 || parts[4] > 59 || parts[5] > 59)
        return -1;
    st.wYear = static_cast<WORD>(parts[0]);
    st.wMonth = static_cast<WORD>(parts[1]);
    st.wDay = static_cast<WORD>(parts[2]);
    st.wHour = static_cast<WORD>(parts[3]);
    st.wMinute = static_cast<WORD>(parts[4]);
    st.wSecond = static_cast<WORD>(parts[5]);
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft))
        return -1;
    if (pTime)
        *pTime = ft;
    return 0;
}

} // namespace

void VFtpMatchFeatureWords(LPCWSTR lpReply, int flags[VFTP_FEATURE_COUNT]) {
    if (!lpReply)
        return;
    const std::wstring_view reply(lpReply);
    size_t start = 0;
    while (start < reply.size()) {
        size_t end = reply.find_first_of(L" \r\n", start);
        if (end == std::wstring_view::npos)
            end = reply.size();
        const std::wstring_view word = reply.substr(start, end - start);
        if (!word.empty() && word.back() != L'*') {
            for (int i = 0; i < VFTP_FEATURE_COUNT; ++i) {
                if (word == kFeatureWords[i]) {
                    flags[i] = 1;
                    break;
                }
            }
        }
        start = end + 1;
    }
}

int VFtpParseMdtmReply(LPCWSTR lpReply, FILETIME* pTime) {
    // Only the reply's own code counts: "213" inside a refusal ("550 /x/213.txt") is no time.
    if (!lpReply || !BeginsWith(lpReply, L"213"))
        return -1;
    const std::wstring_view reply(lpReply);
    if (reply.size() <= 4)
        return -1;
    return TimeOfDigits(reply.substr(4), pTime);
}

int VFtpParseMlstReply(LPCWSTR lpReply, FILETIME* pTime) {
    if (!lpReply || !BeginsWith(lpReply, L"250"))
        return -1;
    std::wstring upper(lpReply);
    for (auto& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    const size_t fact = upper.find(L"MODIFY=");
    if (fact == std::wstring::npos)
        return -1;
    return TimeOfDigits(std::wstring_view(upper).substr(fact + 7), pTime);
}

bool VFtpParseSizeReply(LPCWSTR lpReply, LONGLONG* pSize) {
    if (!lpReply || !BeginsWith(lpReply, L"213"))
        return false;
    const std::wstring_view reply(lpReply);
    std::wstring_view rest = reply.size() > 4 ? reply.substr(4, 50) : std::wstring_view();
    bool negative = false;
    if (!rest.empty() && (rest[0] == L'-' || rest[0] == L'+')) {
        negative = rest[0] == L'-';
        rest.remove_prefix(1);
    }
    LONGLONG size = 0;
    for (wchar_t c : rest) {
        if (c < L'0' || c > L'9' || size > (LLONG_MAX - 9) / 10)
            break;
        size = size * 10 + (c - L'0');
    }
    if (pSize)
        *pSize = negative ? -size : size;
    return true;
}

bool VFtpStatListsName(LPCWSTR lpReply, LPCWSTR lpName) {
    if (!lpReply || !lpName || !lpName[0])
        return false;
    const std::wstring_view reply(lpReply);
    const std::wstring suffix = std::wstring(L" ") + lpName;
    std::vector<std::wstring_view> lines;
    for (size_t start = 0; start < reply.size();) {
        size_t end = reply.find(L'\n', start);
        if (end == std::wstring_view::npos)
            end = reply.size();
        std::wstring_view line = reply.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        if (lines[i].size() >= suffix.size() && lines[i].substr(lines[i].size() - suffix.size()) == suffix)
            return true;
    return false;
}

int MapConnectError(DWORD dwError) {
    switch (dwError) {
    case ERROR_INTERNET_TIMEOUT:
        return ERROR_TIMEOUT;
    case ERROR_INTERNET_INCORRECT_USER_NAME:
    case ERROR_INTERNET_INCORRECT_PASSWORD:
    case ERROR_INTERNET_LOGIN_FAILURE:
        return ERROR_LOGON_FAILURE;
    default:
        return -1;
    }
}

std::string VFtpDoublePercent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}
