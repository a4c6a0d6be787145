// Text conversions, sizes, numbers and times of TelvaUtils.
#include "TelvaUtils.h"

#include "TelvaStringTable.h"

#include "CodePages.h"
#include "Crt.h"
#include "Text.h"
#include "Time.h"
#include "VTextConvert.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <vector>

namespace {

UINT CodePageOf(BOOL utf8) {
    return utf8 ? CP_UTF8 : CP_ACP;
}

} // namespace

bool TelvaUtils::MultiByteToCString(LPCSTR text, CString& out, BOOL utf8) {
    out.Empty();
    if (!text || !*text)
        return false;
    const int need = MultiByteToWideChar(CodePageOf(utf8), 0, text, -1, nullptr, 0);
    if (need <= 0)
        return false;
    std::vector<wchar_t> buffer(static_cast<size_t>(need));
    if (!MultiByteToWide(text, buffer.data(), need, utf8))
        return false;
    out = buffer.data();
    return true;
}

int TelvaUtils::MultiByteToWide(LPCSTR text, LPWSTR out, int outChars, BOOL utf8) {
    return VToWide(text, out, outChars, utf8);
}

bool TelvaUtils::WideToUtf8(LPCWSTR text, LPSTR out, int outBytes) {
    return VToNarrow(text, out, outBytes, TRUE) != 0;
}

int TelvaUtils::WideToMultiByte(LPCWSTR text, LPSTR out, int outBytes, BOOL utf8) {
    return VToNarrow(text, out, outBytes, utf8);
}

bool TelvaUtils::WideToStdString(LPCWSTR text, std::string& out, BOOL utf8) {
    out.clear();
    if (!text || !*text)
        return false;
    const int need = WideCharToMultiByte(CodePageOf(utf8), 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(need));
    if (!WideToMultiByte(text, buffer.data(), need, utf8))
        return false;
    out.assign(buffer.data());
    return true;
}

// ---- Texts

std::string TelvaUtils::BytesToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    return hex;
}

bool TelvaUtils::HexToBytes(const std::string& text, std::string& out) {
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            digit = -1;
        if (digit < 0) {
            out.clear();
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<char>((high << 4) | digit));
            high = -1;
        }
    }
    if (high >= 0)
        out.clear();
    return high < 0;
}

void TelvaUtils::JoinStrings(const std::vector<CString>& list, CString& out) {
    out.Empty();
    for (const CString& item : list) {
        if (!out.IsEmpty())
            out += L';';
        out += item;
    }
}

namespace {

bool IsDecimalDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The run of all-digit or all-other characters starting at `pos`.
std::wstring_view ChunkAt(std::wstring_view text, size_t pos) {
    const bool digits = IsDecimalDigit(text[pos]);
    size_t end = pos + 1;
    while (end < text.size() && IsDecimalDigit(text[end]) == digits)
        ++end;
    return text.substr(pos, end - pos);
}

std::wstring_view WithoutLeadingZeros(std::wstring_view digits) {
    const size_t first = digits.find_first_not_of(L'0');
    return first == std::wstring_view::npos ? std::wstring_view() : digits.substr(first);
}

} // namespace

int TelvaUtils::NaturalCompare(const CString& a, const CString& b) {
    const std::wstring_view ta(a.GetString(), static_cast<size_t>(a.GetLength()));
    const std::wstring_view tb(b.GetString(), static_cast<size_t>(b.GetLength()));
    size_t ia = 0, ib = 0;
    while (ia < ta.size() && ib < tb.size()) {
        const std::wstring_view ca = ChunkAt(ta, ia);
        const std::wstring_view cb = ChunkAt(tb, ib);
        ia += ca.size();
        ib += cb.size();
        std::wstring_view xa = ca, xb = cb;
        if (IsDecimalDigit(ca[0]) && IsDecimalDigit(cb[0])) {
            xa = WithoutLeadingZeros(ca);
            xb = WithoutLeadingZeros(cb);
            if (xa.size() != xb.size())
                return xa.size() < xb.size() ? -1 : 1;
        }
        const size_t common = std::min(xa.size(), xb.size());
        for (size_t i = 0; i < common; ++i)
            if (xa[i] != xb[i])
                return xa[i] < xb[i] ? -1 : 1;
        if (xa.size() != xb.size())
            return xa.size() < xb.size() ? -1 : 1;
    }
    if (ia >= ta.size() && ib >= tb.size())
        return 0;
    return ia >= ta.size() ? -1 : 1;
}

// ---- Times

namespace {

constexpr ULONGLONG kEpochTicks = 116444736000000000ULL; // 1970-01-01 in FILETIME ticks
constexpr LONGLONG kEpochSeconds = 11644473600LL;
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;

ULONGLONG Ticks(const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

} // namespace

FILETIME TelvaUtils::TimeToFileTime(FILETIME* out, INT32 seconds) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(static_cast<LONGLONG>(seconds) * 10000000LL) + kEpochTicks;
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    if (out)
        *out = t;
    return t;
}

LONGLONG TelvaUtils::FileTimeToTime(const FILETIME& time) {
    return static_cast<LONGLONG>(Ticks(time) / kTicksPerSecond) - kEpochSeconds;
}

LONGLONG TelvaUtils::GetCurrentUnixTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<LONGLONG>(Ticks(now) - kEpochTicks) / static_cast<LONGLONG>(kTicksPerSecond);
}

bool TelvaUtils::IsSameFileTime(const FILETIME& a, const FILETIME& b) {
    const LONGLONG sa = FileTimeToTime(a);
    const LONGLONG sb = FileTimeToTime(b);
    if (sa == 0 || sa == -1 || sb == 0 || sb == -1)
        return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
    return sa == sb || (sa > sb ? sa - sb : sb - sa) <= 2;
}

LONGLONG TelvaUtils::CountTimeUnitsBetween(const FILETIME* first, const FILETIME* second, LONGLONG unit) {
    if (!first || !second || unit == 0 || CompareFileTime(first, second) >= 0)
        return 0;
    const double difference = static_cast<double>(Ticks(*second) - Ticks(*first));
    return static_cast<LONGLONG>(difference / static_cast<double>(unit));
}

CString TelvaUtils::FormatTime(const FILETIME* time) {
    if (!time)
        return CString();
    const LONGLONG seconds = FileTimeToTime(*time);
    if (seconds < 0)
        return CString();
    const time_t t = static_cast<time_t>(seconds);
    struct tm local;
    if (!localtime_r(&t, &local))
        return CString();
    wchar_t text[260];
    if (wcsftime(text, 260, L"%Y-%m-%d %H:%M:%S", &local) == 0)
        return CString();
    return text;
}

CString TelvaUtils::FormatLocalFileTime(const FILETIME* time) {
    if (!time)
        return CString();
    SYSTEMTIME utc, local;
    TIME_ZONE_INFORMATION zone;
    if (!FileTimeToSystemTime(time, &utc))
        return CString();
    GetTimeZoneInformation(&zone);
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
        return CString();
    CString text;
    text.Format(L"%04d/%02d/%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
                local.wMinute, local.wSecond);
    return text;
}

// ---- Sizes and numbers

namespace {

// Three significant characters of "%0.3f" (four when the point is among them), rounded
// up only by a cut-off digit above 5.
CString ShortenSize(double value) {
    std::wstring text = win32::FormatW(L"%0.3f", value);
    const size_t keep = text.substr(0, 3).find(L'.') != std::wstring::npos ? 4 : 3;
    if (text.size() <= keep)
        return CString(text);
    const wchar_t next = text[keep];
    text.resize(keep);
    if (next >= L'6' && next <= L'9') {
        size_t i = keep;
        bool carry = true;
        while (carry && i > 0) {
            wchar_t& c = text[--i];
            if (c == L'.')
                continue;
            if (!IsDecimalDigit(c)) { // the minus sign: the carry lands after it
                ++i;
                break;
            }
            if (c == L'9') {
                c = L'0';
            } else {
                ++c;
                carry = false;
            }
        }
        if (carry)
            text.insert(i, 1, L'1');
    }
    return CString(text);
}

} // namespace

void TelvaUtils::FormatSizeNumber(CString& number, CString& unit, LONGLONG bytes, BOOL smallAsKB) {
    CString written;
    written.Format(L"%I64d", bytes);
    const int digits = written.GetLength();
    if (digits >= 12) {
        number.Format(L"%I64d ", bytes / 1073741824LL);
        unit = TelvaLoadString(IDS_UNIT_GB);
        return;
    }
    double value = static_cast<double>(bytes);
    if (digits >= 10) {
        unit = TelvaLoadString(IDS_UNIT_GB);
        value = value / 1024 / 1024 / 1024;
    } else if (digits >= 7) {
        unit = TelvaLoadString(IDS_UNIT_MB);
        value = value / 1024 / 1024;
    } else if (digits >= 4) {
        unit = TelvaLoadString(IDS_UNIT_KB);
        value = value / 1024;
    } else {
        if (smallAsKB) {
            unit = TelvaLoadString(IDS_UNIT_KB);
            number = bytes > 0 ? CString(L"1") : written;
        } else {
            unit = TelvaLoadString(bytes < 2 ? IDS_UNIT_BYTE : IDS_UNIT_BYTES);
            number = written;
        }
        return;
    }
    number = ShortenSize(value);
}

namespace {

CString SizeText(BOOL smallAsKB, BOOL stripDecimals, LONGLONG bytes) {
    CString number, unit;
    TelvaUtils::FormatSizeNumber(number, unit, bytes, smallAsKB);
    if (number.IsEmpty() || unit.IsEmpty()) {
        TelvaUtils::FormatThousands(number, bytes);
        unit = TelvaLoadString(number == L"0" ? IDS_UNIT_BYTE : IDS_UNIT_BYTES);
    }
    if (stripDecimals) {
        const int point = number.Find(L'.');
        if (point >= 0)
            number = number.Left(point);
    }
    CString text;
    text.Format(L"%s %s", number, unit);
    return text;
}

} // namespace

CString TelvaUtils::FormatSizeWithUnit(BOOL stripDecimals, LONGLONG bytes) {
    return SizeText(TRUE, stripDecimals, bytes);
}

CString TelvaUtils::FormatSpeed(BOOL smallAsKB, LONGLONG bytes) {
    return SizeText(smallAsKB, FALSE, bytes);
}

void TelvaUtils::FormatThousands(CString& out, LONGLONG value) {
    const std::wstring written = win32::FormatW(L"%I64d", value);
    const size_t sign = !written.empty() && written[0] == L'-' ? 1 : 0;
    const size_t digits = written.size() - sign;
    std::wstring grouped = written.substr(0, sign);
    for (size_t i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0)
            grouped.push_back(L',');
        grouped.push_back(written[sign + i]);
    }
    out = grouped.c_str();
}

void TelvaUtils::ParseSizeText(const CString& text, LONGLONG& bytes) {
    bytes = 0;
    const int blank = text.Find(L' ');
    if (blank < 0)
        return;
    CString number = text.Left(blank);
    const CString unit = text.Mid(blank + 1);
    if (number.IsEmpty() || unit.IsEmpty() || number == L"0")
        return;

    // The number is read as digits over a power of ten, so 1.25 is 125 / 100 and .5 is 5 / 10.
    long long scale = 1;
    const int point = number.ReverseFind(L'.');
    if (point >= 0 && point < number.GetLength() - 1) {
        const int decimals = number.GetLength() - point - 1;
        number.Delete(point);
        for (int i = 0; i < decimals && scale <= 1000000000000000000LL / 10; ++i)
            scale *= 10;
    }
    const long long value = _wtoi64(number.GetString());

    long long multiplier = 0;
    if (unit.CompareNoCase(L"TB") == 0)
        multiplier = 1099511627776LL;
    else if (unit.CompareNoCase(L"GB") == 0)
        multiplier = 1073741824LL;
    else if (unit.CompareNoCase(L"MB") == 0)
        multiplier = 1048576LL;
    else if (unit.CompareNoCase(L"KB") == 0)
        multiplier = 1024LL;
    else if (unit.CompareNoCase(L"bytes") == 0 || unit == TelvaLoadString(IDS_UNIT_BYTES))
        multiplier = 1;
    if (multiplier == 0)
        return;
    const __int128 product = static_cast<__int128>(value) * multiplier / scale;
    if (product > INT64_MAX || product < INT64_MIN)
        return;
    bytes = static_cast<LONGLONG>(product);
}

bool TelvaUtils::IsValidIPv4Text(const CString& text) {
    if (text.IsEmpty() || text[text.GetLength() - 1] == L'.')
        return false;
    int count = 0;
    bool allZero = true;
    int start = 0;
    while (start <= text.GetLength()) {
        int end = text.Find(L'.', start);
        if (end < 0)
            end = text.GetLength();
        const CString part = text.Mid(start, end - start);
        if (part.IsEmpty())
            break;
        const LONG value = _wtol(part.GetString());
        // A negative part is no address either, though the number reader accepts it.
        if (value > 255 || value < 0 || (value == 0 && part != L"0"))
            return false;
        allZero = allZero && value == 0;
        ++count;
        start = end + 1;
    }
    return count == 4 && !allZero;
}

bool TelvaUtils::CheckIPv4Address(BOOL& isPrivate, const CString& text) {
    char narrow[260];
    if (!WideToMultiByte(text.GetString(), narrow, FALSE))
        return false;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (sscanf(narrow, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return false;
    if (a < 1 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    isPrivate = (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) ? 1 : 0;
    return true;
}

CString TelvaUtils::UrlEncode(const CString& text) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    CString out;
    for (unsigned char byte : win32::WideToUtf8(text.GetString())) {
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                          byte == '~';
        if (keep) {
            out += static_cast<wchar_t>(byte);
        } else {
            out += L'%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}
