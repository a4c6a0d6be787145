#include "HttpTime.h"

#include "Format.h"
#include "Time.h"

#include <cstring>
#include <ctime>
#include <cwchar>

namespace {

const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The number of `count` digits at p, or -1 when they are not all digits.
int Digits(const wchar_t* p, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (!IsDigit(p[i]))
            return -1;
        value = value * 10 + (p[i] - L'0');
    }
    return value;
}

bool IsOneOf(wchar_t c, const wchar_t* set) {
    return c && wcschr(set, c) != nullptr;
}

bool IsLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Every pattern is read only while its characters are there: the text's terminator
// stops a match before anything past it is looked at.
bool MatchTime(const wchar_t* p, struct tm& t) {
    if (Digits(p, 2) < 0 || !IsOneOf(p[2], L":.") || Digits(p + 3, 2) < 0 || !IsOneOf(p[5], L":.") ||
        Digits(p + 6, 2) < 0)
        return false;
    t.tm_hour = Digits(p, 2);
    t.tm_min = Digits(p + 3, 2);
    t.tm_sec = Digits(p + 6, 2);
    return true;
}

int MatchDate(const wchar_t* p, struct tm& t) {
    if (Digits(p, 4) >= 0 && IsOneOf(p[4], L"-/") && Digits(p + 5, 2) >= 0 && IsOneOf(p[7], L"-/") &&
        Digits(p + 8, 2) >= 0) {
        t.tm_year = Digits(p, 4) - 1900;
        t.tm_mon = Digits(p + 5, 2) - 1;
        t.tm_mday = Digits(p + 8, 2);
        return 10;
    }
    if (Digits(p, 2) >= 0 && IsOneOf(p[2], L"-/") && Digits(p + 3, 2) >= 0 && IsOneOf(p[5], L"-/") &&
        Digits(p + 6, 4) >= 0) {
        t.tm_mday = Digits(p, 2);
        t.tm_mon = Digits(p + 3, 2) - 1;
        t.tm_year = Digits(p + 6, 4) - 1900;
        return 10;
    }
    if (Digits(p, 2) >= 0 && p[2] == L' ' && IsLetter(p[3]) && IsLetter(p[4]) && IsLetter(p[5]) &&
        p[6] == L' ' && Digits(p + 7, 4) >= 0) {
        t.tm_mday = Digits(p, 2);
        t.tm_mon = 0; // a name not in the list reads as January
        for (int m = 0; m < 12; ++m)
            if (p[3] == kMonths[m][0] && p[4] == kMonths[m][1] && p[5] == kMonths[m][2])
                t.tm_mon = m;
        t.tm_year = Digits(p + 7, 4) - 1900;
        return 11;
    }
    return 0;
}

bool MatchZone(const wchar_t* p, int& minutes, int& sign) {
    if (!IsOneOf(p[0], L"+-") || Digits(p + 1, 2) < 0 || !IsOneOf(p[3], L":.") || Digits(p + 4, 2) < 0)
        return false;
    sign = p[0] == L'+' ? 1 : -1;
    minutes = Digits(p + 1, 2) * 60 + Digits(p + 4, 2);
    return true;
}

} // namespace

LONGLONG CHttpTime::Parse(LPCWSTR text) {
    struct tm t {};
    bool haveTime = false, haveDate = false, haveZone = false;
    int zoneMinutes = 0, zoneSign = 1;
    if (text) {
        const wchar_t* p = text;
        while (*p) {
            if (!haveTime && MatchTime(p, t)) {
                haveTime = true;
                p += 8;
                continue;
            }
            if (!haveDate) {
                if (const int length = MatchDate(p, t)) {
                    haveDate = true;
                    p += length;
                    continue;
                }
            }
            if (!haveZone && MatchZone(p, zoneMinutes, zoneSign)) {
                haveZone = true;
                p += 6;
                continue;
            }
            ++p;
        }
    }
    t.tm_isdst = 0;
    const LONGLONG local = static_cast<LONGLONG>(mktime(&t));
    return local - zoneSign * static_cast<LONGLONG>(zoneMinutes) * 60;
}

const char* CHttpTime::Format() {
    m_szTime[0] = '\0';
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&m_ftTime, &st) || st.wDayOfWeek > 6 || st.wMonth < 1 || st.wMonth > 12)
        return m_szTime;
    const std::string text =
        win32::FormatA("%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[st.wDayOfWeek], st.wDay,
                       kMonths[st.wMonth - 1], st.wYear, st.wHour, st.wMinute, st.wSecond);
    const size_t n = std::min(text.size(), sizeof(m_szTime) - 1);
    memcpy(m_szTime, text.data(), n);
    m_szTime[n] = '\0';
    return m_szTime;
}
