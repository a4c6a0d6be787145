/*
 * Converts between FILETIME ticks (100 ns units since 1601), SYSTEMTIME fields, packed DOS dates
 * and local times, on top of the C library's zone data. Nearly all of it goes through a signed
 * 64-bit tick count: inputs are validated, turned into ticks, shifted by a bias in minutes where a
 * zone matters, and split into fields again. A null TIME_ZONE_INFORMATION pointer selects the
 * process's own zone, looked up with localtime_r; otherwise the structure's yearly rules are
 * evaluated here. The zone query works the other way, probing localtime_r through the current year
 * and writing the changes it finds as such rules. Nothing is cached between calls.
 */
#include "Time.h"

#include "Clock.h"
#include "FileTimeConv.h"
#include "LastError.h"
#include "Text.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

constexpr LONGLONG kTicksPerMs = 10000;
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kTicksPerMinute = 60 * kTicksPerSecond;
constexpr LONGLONG kTicksPerDay = 86400 * kTicksPerSecond;
// The largest tick count that still fits a signed LONGLONG, in which all the arithmetic below is
// done.
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// ---- the proleptic Gregorian calendar ----

// Days from 1970-01-01 (negative before), for any year.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year. For 1970-01-01, y becomes 1969.
    y -= m <= 2;
    // Eras are 400-year blocks of 146097 days. Division truncates toward zero, so negative years
    // are shifted first to round down, which keeps yoe in 0..399.
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: (153 * month + 2) / 5 yields the running month lengths 0, 31,
    // 61, 92 and so on. 1 January is month 10, giving 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For 1970-01-01: era 4 gives 584388,
    // doe is 135080, and the sum minus 719468 is 0.
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras; any change to
// one must be matched in the other.
void CivilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d) {
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days that have passed before dividing by 365. The last term handles the
    // era's final day: 146096 - 100 + 4 - 1 = 145999, which still gives year 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<LONGLONG>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the following calendar year, undoing the shift made in
    // DaysFromCivil.
    y += m <= 2;
}

// -134774, the day number of 1601-01-01 counted from 1970. Subtracting it turns a 1970-based day
// into a 1601-based one, adding it does the reverse.
const LONGLONG kDays1601 = DaysFromCivil(1601, 1, 1);

bool IsLeap(LONGLONG y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(LONGLONG y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12, since it indexes the table; callers check the month first or take it from
    // CivilFromDays.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Day of the week, 0 = Sunday, of a day counted from 1601-01-01 (a Monday).
WORD DayOfWeek(LONGLONG days1601) {
    // The remainder lies in -6..6, so adding 8 keeps it positive for days before 1601 too. Day 0
    // gives 8 % 7 = 1, Monday; day -1 gives 0, Sunday.
    return static_cast<WORD>((days1601 % 7 + 8) % 7);
}

// Expects ticks of zero or more: a negative remainder would wrap in the unsigned WORD fields, so
// the public functions refuse negative results before coming here. Ticks below a millisecond are
// dropped, so a round trip through SYSTEMTIME can lose up to 9999 ticks.
void TicksToSystemTime(LONGLONG ticks, SYSTEMTIME& st) {
    LONGLONG days = ticks / kTicksPerDay;
    LONGLONG rest = ticks % kTicksPerDay;
    LONGLONG y;
    unsigned m, d;
    CivilFromDays(days + kDays1601, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = DayOfWeek(days);
    st.wHour = static_cast<WORD>(rest / (60 * kTicksPerMinute));
    rest %= 60 * kTicksPerMinute;
    st.wMinute = static_cast<WORD>(rest / kTicksPerMinute);
    rest %= kTicksPerMinute;
    st.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    rest %= kTicksPerSecond;
    st.wMilliseconds = static_cast<WORD>(rest / kTicksPerMs);
}

// wDayOfWeek is not checked, as the conversion to ticks ignores it. The month is tested before
// DaysInMonth uses it as an index. Year 30827 is the last one that fits whole below kMaxFileTime,
// which falls within 30828.
bool ValidSystemTime(const SYSTEMTIME& st) {
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
           st.wSecond < 60 && st.wMilliseconds < 1000;
}

LONGLONG DateTicks(LONGLONG y, unsigned m, unsigned d) {
    return (DaysFromCivil(y, m, d) - kDays1601) * kTicksPerDay;
}

LONGLONG TicksOfSystemTime(const SYSTEMTIME& st) {
    return DateTicks(st.wYear, st.wMonth, st.wDay) + st.wHour * 60 * kTicksPerMinute +
           st.wMinute * kTicksPerMinute + st.wSecond * kTicksPerSecond + st.wMilliseconds * kTicksPerMs;
}

LONGLONG YearOf(LONGLONG ticks) {
    LONGLONG y;
    unsigned m, d;
    CivilFromDays(ticks / kTicksPerDay + kDays1601, y, m, d);
    return y;
}

// ---- the process's zone (TZ) ----

LONGLONG UnixSeconds(LONGLONG ticks) {
    // Rounds down, also before 1970: one tick before the epoch gives second -1, where plain
    // division would give 0.
    LONGLONG t = ticks - win32::kUnixEpochAsFileTime;
    return t >= 0 ? t / kTicksPerSecond : -((-t + kTicksPerSecond - 1) / kTicksPerSecond);
}

struct ZoneState {
    long offset = 0; // seconds east of UTC
    bool dst = false;
    std::wstring abbreviation;
};

ZoneState ZoneAtUnix(LONGLONG seconds) {
    // If localtime_r fails, the defaults stand: offset 0, no daylight time and an empty name,
    // which amounts to UTC.
    ZoneState z;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (localtime_r(&t, &tm)) {
        z.offset = tm.tm_gmtoff;
        z.dst = tm.tm_isdst > 0;
        if (tm.tm_zone)
            z.abbreviation = win32::Utf8ToWide(tm.tm_zone);
    }
    return z;
}

ZoneState ZoneAtTicks(LONGLONG utcTicks) {
    return ZoneAtUnix(UnixSeconds(utcTicks));
}

LONGLONG NowTicks() {
    return static_cast<LONGLONG>(win32::SystemTimeTicks());
}

// ---- the rules of a TIME_ZONE_INFORMATION ----

// The local time (in the clock the rule is written in) at which a rule's change happens in
// `year`; false when it has none that year.
bool RuleTime(const SYSTEMTIME& rule, LONGLONG year, LONGLONG& localTicks) {
    // Month 0 is how a TIME_ZONE_INFORMATION says that it has no change.
    if (rule.wMonth < 1 || rule.wMonth > 12)
        return false;
    unsigned day;
    if (rule.wYear != 0) {
        // An absolute date happens once, in its own year.
        if (rule.wYear != year || rule.wDay < 1 || rule.wDay > DaysInMonth(year, rule.wMonth))
            return false;
        day = rule.wDay;
    } else {
        LONGLONG first = DaysFromCivil(year, rule.wMonth, 1) - kDays1601;
        unsigned firstDow = DayOfWeek(first);
        // The first such weekday of the month. For Sundays in March 2024, the 1st is a Friday (5),
        // so day = 1 + (0 + 7 - 5) % 7 = 3; week 2 then gives the 10th.
        day = 1 + (rule.wDayOfWeek % 7 + 7 - firstDow) % 7;
        // Out-of-range weeks are clamped to 1..5. For the last Sunday of October 2024 the first is
        // the 6th, week 5 gives 34, and the loop below steps back to 27.
        unsigned week = rule.wDay < 1 ? 1 : rule.wDay > 5 ? 5 : rule.wDay;
        day += (week - 1) * 7;
        // Week 5 is the last such day of the month.
        while (day > DaysInMonth(year, rule.wMonth))
            day -= 7;
    }
    localTicks = DateTicks(year, rule.wMonth, day) + rule.wHour * 60 * kTicksPerMinute +
                 rule.wMinute * kTicksPerMinute + rule.wSecond * kTicksPerSecond +
                 rule.wMilliseconds * kTicksPerMs;
    return true;
}

bool HasDaylight(const TIME_ZONE_INFORMATION& tz) {
    return tz.DaylightDate.wMonth != 0 && tz.StandardDate.wMonth != 0;
}

bool InDaylight(const TIME_ZONE_INFORMATION& tz, LONGLONG utc) {
    if (!HasDaylight(tz))
        return false;
    // The rules are looked up for the local year, not the UTC one, since the two differ for some
    // hours around New Year.
    LONGLONG year = YearOf(utc - tz.Bias * kTicksPerMinute);
    LONGLONG start, end;
    if (!RuleTime(tz.DaylightDate, year, start) || !RuleTime(tz.StandardDate, year, end))
        return false;
    // The start is written in standard time, the end in daylight time.
    start += (tz.Bias + tz.StandardBias) * kTicksPerMinute;
    // With Bias 300 and DaylightBias -60, changes written as 02:00 become 07:00 UTC for the start
    // and 06:00 UTC for the end, so both can be compared with utc directly.
    end += (tz.Bias + tz.DaylightBias) * kTicksPerMinute;
    if (start < end)
        return utc >= start && utc < end;
    return !(utc >= end && utc < start); // southern zones: daylight time spans the new year
}

// Bias (minutes, UTC = local + bias) at a UTC instant.
LONG BiasAt(const TIME_ZONE_INFORMATION* tz, LONGLONG utc) {
    // The offset counts seconds east, the bias counts minutes west, hence the sign: one hour east
    // gives -60. Seconds within a minute are dropped.
    if (!tz)
        return static_cast<LONG>(-ZoneAtTicks(utc).offset / 60);
    return tz->Bias + (InDaylight(*tz, utc) ? tz->DaylightBias : tz->StandardBias);
}

// The UTC instant of a local time. Each bias the zone has near that time is tried; a
// fitting standard one wins (a time that occurs twice is standard time), and a time that
// does not occur at all is read with the standard bias.
LONGLONG LocalToUtc(const TIME_ZONE_INFORMATION* tz, LONGLONG local) {
    struct Candidate {
        LONG bias;
        bool daylight;
    } candidates[3];
    int count = 0;
    if (tz) {
        candidates[count++] = {tz->Bias + tz->StandardBias, false};
        candidates[count++] = {tz->Bias + tz->DaylightBias, true};
    } else {
        // The local value is probed as if it were UTC. Offsets are less than a day, so the probes
        // a day either side catch the bias before and after a nearby change.
        for (LONGLONG probe : {local - kTicksPerDay, local, local + kTicksPerDay}) {
            ZoneState z = ZoneAtTicks(probe);
            candidates[count++] = {static_cast<LONG>(-z.offset / 60), z.dst};
        }
    }
    const Candidate* best = nullptr;
    const Candidate* standard = nullptr;
    for (int i = 0; i < count; ++i) {
        const Candidate& c = candidates[i];
        if (!c.daylight && !standard)
            standard = &c;
        // A candidate fits only if the zone really has that bias at the instant it leads to. With
        // Bias 300 and an end at 06:00 UTC, local 01:30 that night fits both 05:30 UTC (daylight)
        // and 06:30 UTC (standard); the latter is taken.
        if (BiasAt(tz, local + c.bias * kTicksPerMinute) != c.bias)
            continue;
        if (!best || (best->daylight && !c.daylight))
            best = &c;
    }
    // Reached for a time skipped in spring. With bias 300, local 02:30 becomes 07:30 UTC, which
    // the zone then shows as 03:30 daylight time. If no candidate is standard, the first probe's
    // bias serves.
    if (!best)
        best = standard ? standard : &candidates[0];
    return local + best->bias * kTicksPerMinute;
}

void CopyName(WCHAR* out, const std::wstring& name) {
    // The names hold 32 characters, so at most 31 are copied and the terminator always fits.
    size_t n = name.size() < 31 ? name.size() : 31;
    wmemcpy(out, name.data(), n);
    out[n] = L'\0';
}

// The SYSTEMTIME form of a transition's local time as a yearly rule: month, weekday and
// the week of the month (5 when it is the last such weekday).
SYSTEMTIME RuleOf(LONGLONG localTicks) {
    SYSTEMTIME st;
    TicksToSystemTime(localTicks, st);
    WORD week = static_cast<WORD>((st.wDay - 1) / 7 + 1);
    // If seven days later is outside the month, this is the last such weekday: the 27th of October
    // gives 34 > 31, so week 5. RuleTime reads 5 the same way.
    if (st.wDay + 7 > static_cast<int>(DaysInMonth(st.wYear, st.wMonth)))
        week = 5;
    st.wDay = week;
    // Year 0 marks the rule as yearly; RuleTime would take any other year as a single absolute
    // date.
    st.wYear = 0;
    return st;
}

// The first second in (lo, hi] whose zone state differs from lo's.
LONGLONG FindChange(LONGLONG lo, LONGLONG hi) {
    ZoneState base = ZoneAtUnix(lo);
    // Halves the range while lo keeps the starting state, so hi ends on the first second of the
    // new one. This relies on hi differing from lo at the start, and on a single change between
    // them, which is why the caller passes spans of at most a day.
    while (hi - lo > 1) {
        LONGLONG mid = lo + (hi - lo) / 2;
        ZoneState z = ZoneAtUnix(mid);
        if (z.offset == base.offset && z.dst == base.dst)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

DWORD FillZoneInformation(TIME_ZONE_INFORMATION& tz) {
    memset(&tz, 0, sizeof(tz));
    const LONGLONG now = NowTicks();
    const ZoneState current = ZoneAtTicks(now);
    const LONGLONG year = YearOf(now + current.offset * kTicksPerSecond);
    // Local midnight is treated as UTC here, so a day is added at each end to cover whatever
    // offset the zone has.
    const LONGLONG begin = UnixSeconds(DateTicks(year, 1, 1)) - 86400;
    const LONGLONG end = UnixSeconds(DateTicks(year + 1, 1, 1)) + 86400;

    // Scan the year a day at a time for the changes, then find each to the second.
    bool haveStart = false, haveEnd = false, haveStandard = false, haveDaylight = false;
    LONGLONG startUnix = 0, endUnix = 0;
    ZoneState standard, daylight;
    ZoneState previous = ZoneAtUnix(begin);
    for (LONGLONG t = begin; t < end;) {
        LONGLONG next = t + 86400 < end ? t + 86400 : end;
        ZoneState z = ZoneAtUnix(next);
        if (z.offset != previous.offset || z.dst != previous.dst) {
            LONGLONG at = FindChange(t, next);
            ZoneState after = ZoneAtUnix(at);
            // Only the first change in each direction is kept, and the two are found
            // independently, so the order does not matter: in southern zones the end comes first
            // in the year. A change of offset alone, with the daylight flag unchanged, sets
            // neither.
            if (after.dst && !previous.dst && !haveStart) {
                haveStart = true;
                startUnix = at;
            } else if (!after.dst && previous.dst && !haveEnd) {
                haveEnd = true;
                endUnix = at;
            }
        }
        for (const ZoneState* s : {&previous, &z}) {
            if (s->dst && !haveDaylight) {
                daylight = *s;
                haveDaylight = true;
            } else if (!s->dst && !haveStandard) {
                standard = *s;
                haveStandard = true;
            }
        }
        previous = z;
        t = next;
    }
    // No standard state was seen in the whole span, so the present state stands in for it.
    if (!haveStandard)
        standard = current;

    tz.Bias = static_cast<LONG>(-standard.offset / 60);
    tz.StandardBias = 0;
    CopyName(tz.StandardName, standard.abbreviation);
    // Without a full pair of changes no rule is written. The dates and DaylightBias stay zero from
    // the memset, so HasDaylight is false for the result and Bias alone applies.
    if (!(haveStart && haveEnd && haveDaylight)) {
        CopyName(tz.DaylightName, standard.abbreviation);
        return TIME_ZONE_ID_UNKNOWN;
    }
    // Relative to Bias, not to UTC: offsets of -18000 and -14400 seconds give -60.
    tz.DaylightBias = static_cast<LONG>(-(daylight.offset - standard.offset) / 60);
    CopyName(tz.DaylightName, daylight.abbreviation);
    const LONGLONG unixEpoch = win32::kUnixEpochAsFileTime;
    // Each change is written in the clock in force just before it, standard for the start and
    // daylight for the end, as InDaylight expects when it reads the rules back.
    tz.DaylightDate = RuleOf(unixEpoch + (startUnix + standard.offset) * kTicksPerSecond);
    tz.StandardDate = RuleOf(unixEpoch + (endUnix + daylight.offset) * kTicksPerSecond);
    return current.dst ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

// The tz database name of the process's zone: TZ, else the target of /etc/localtime.
std::wstring ZoneKeyName() {
    const char* tz = getenv("TZ");
    // An empty TZ is treated as unset. A leading colon, which POSIX allows, is dropped, so
    // ":Europe/Berlin" becomes "Europe/Berlin".
    if (tz && *tz)
        return win32::Utf8ToWide(tz[0] == ':' ? tz + 1 : tz);
    char buf[512];
    ssize_t n = readlink("/etc/localtime", buf, sizeof(buf) - 1);
    if (n > 0) {
        // readlink does not terminate the buffer, so the string is built from the returned length.
        std::string target(buf, static_cast<size_t>(n));
        auto at = target.find("zoneinfo/");
        // 9 is the length of "zoneinfo/"; what follows is the zone's name, slashes included.
        if (at != std::string::npos)
            return win32::Utf8ToWide(target.substr(at + 9));
    }
    return L"UTC";
}

// Returns false so that callers can set the last error and fail in one statement.
bool Invalid() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

} // namespace

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime)
        TicksToSystemTime(NowTicks(), *lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime)
        return;
    LONGLONG now = NowTicks();
    TicksToSystemTime(now - BiasAt(nullptr, now) * kTicksPerMinute, *lpSystemTime);
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    if (lpSystemTimeAsFileTime)
        *lpSystemTimeAsFileTime = win32::U64ToFileTime(win32::SystemTimeTicks());
}

void GetSystemTimePreciseAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    GetSystemTimeAsFileTime(lpSystemTimeAsFileTime);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    if (!lpFileTime || !lpSystemTime || win32::FileTimeToU64(*lpFileTime) > kMaxFileTime)
        return Invalid();
    TicksToSystemTime(static_cast<LONGLONG>(win32::FileTimeToU64(*lpFileTime)), *lpSystemTime);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
    if (!lpSystemTime || !lpFileTime || !ValidSystemTime(*lpSystemTime))
        return Invalid();
    *lpFileTime = win32::U64ToFileTime(static_cast<ULONGLONG>(TicksOfSystemTime(*lpSystemTime)));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
    if (!lpFileTime || !lpLocalFileTime)
        return Invalid();
    // Uses the bias in force now, not the one at the given time: a January time converted in July
    // is shifted by the summer bias. LocalFileTimeToFileTime does the same, so the two undo each
    // other while the zone's bias stays put.
    LONGLONG local = static_cast<LONGLONG>(win32::FileTimeToU64(*lpFileTime)) -
                     BiasAt(nullptr, NowTicks()) * kTicksPerMinute;
    // Times close to 1601 can fall before it: tick 0 in a zone west of UTC gives a negative value.
    if (local < 0)
        return Invalid();
    *lpLocalFileTime = win32::U64ToFileTime(static_cast<ULONGLONG>(local));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
    if (!lpLocalFileTime || !lpFileTime)
        return Invalid();
    LONGLONG utc = static_cast<LONGLONG>(win32::FileTimeToU64(*lpLocalFileTime)) +
                   BiasAt(nullptr, NowTicks()) * kTicksPerMinute;
    if (utc < 0)
        return Invalid();
    *lpFileTime = win32::U64ToFileTime(static_cast<ULONGLONG>(utc));
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                     const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime) {
    if (!lpUniversalTime || !lpLocalTime || !ValidSystemTime(*lpUniversalTime))
        return Invalid();
    LONGLONG utc = TicksOfSystemTime(*lpUniversalTime);
    // Unlike FileTimeToLocalFileTime, this takes the bias in force at the converted time itself.
    LONGLONG local = utc - BiasAt(lpTimeZoneInformation, utc) * kTicksPerMinute;
    if (local < 0)
        return Invalid();
    TicksToSystemTime(local, *lpLocalTime);
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                     const SYSTEMTIME* lpLocalTime, LPSYSTEMTIME lpUniversalTime) {
    if (!lpLocalTime || !lpUniversalTime || !ValidSystemTime(*lpLocalTime))
        return Invalid();
    LONGLONG utc = LocalToUtc(lpTimeZoneInformation, TicksOfSystemTime(*lpLocalTime));
    if (utc < 0)
        return Invalid();
    TicksToSystemTime(utc, *lpUniversalTime);
    return TRUE;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
    if (!lpTimeZoneInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    return FillZoneInformation(*lpTimeZoneInformation);
}

DWORD GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION pTimeZoneInformation) {
    if (!pTimeZoneInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    // Filled separately and copied field by field, because the dynamic structure has further
    // members for the key name and the flag.
    TIME_ZONE_INFORMATION tz;
    DWORD id = FillZoneInformation(tz);
    auto& out = *pTimeZoneInformation;
    memset(&out, 0, sizeof(out));
    out.Bias = tz.Bias;
    wmemcpy(out.StandardName, tz.StandardName, 32);
    out.StandardDate = tz.StandardDate;
    out.StandardBias = tz.StandardBias;
    wmemcpy(out.DaylightName, tz.DaylightName, 32);
    out.DaylightDate = tz.DaylightDate;
    out.DaylightBias = tz.DaylightBias;
    std::wstring key = ZoneKeyName();
    size_t n = key.size() < 127 ? key.size() : 127;
    wmemcpy(out.TimeZoneKeyName, key.data(), n);
    out.TimeZoneKeyName[n] = L'\0';
    out.DynamicDaylightTimeDisabled = FALSE;
    return id;
}

LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
    // Both pointers are dereferenced unchecked, so neither may be null. Comparing the joined
    // 64-bit values gives the order without looking at the halves separately.
    ULONGLONG a = win32::FileTimeToU64(*lpFileTime1), b = win32::FileTimeToU64(*lpFileTime2);
    return a < b ? -1 : a > b ? 1 : 0;
}

BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime) {
    SYSTEMTIME st = {};
    // The date packs 7 bits of years since 1980, 4 of month and 5 of day. 22634 is 44, 3 and 10,
    // that is 2024-03-10.
    st.wYear = static_cast<WORD>(1980 + (wFatDate >> 9));
    st.wMonth = static_cast<WORD>((wFatDate >> 5) & 15);
    st.wDay = static_cast<WORD>(wFatDate & 31);
    st.wHour = static_cast<WORD>(wFatTime >> 11);
    st.wMinute = static_cast<WORD>((wFatTime >> 5) & 63);
    // Seconds are stored in units of two. Field values 30 and 31 give 60 and 62, which
    // SystemTimeToFileTime refuses, as it does a zero month or day and a null output pointer.
    st.wSecond = static_cast<WORD>((wFatTime & 31) * 2);
    return SystemTimeToFileTime(&st, lpFileTime);
}

BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime) {
    SYSTEMTIME st;
    if (!lpFatDate || !lpFatTime || !FileTimeToSystemTime(lpFileTime, &st))
        return Invalid();
    // Seven bits hold 0..127, hence 1980 to 2107. Odd seconds are rounded down when packed, so 59
    // comes back as 58.
    if (st.wYear < 1980 || st.wYear > 2107)
        return Invalid();
    *lpFatDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *lpFatTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}
