// Time of day and calendar: FILETIME and SYSTEMTIME, local time and time zones, DOS dates.
//
// System time comes from the one clock (Clock.h: real time plus a test's offset, or a
// fixed time). The calendar is the proleptic Gregorian one, years 1601 to 30827, with the
// day of the week filled in. The local zone is the process's TZ (the tz database), as the
// Windows zone is the machine's.
#pragma once

#include "WinTypes.h"

typedef BYTE BOOLEAN;

typedef struct _TIME_ZONE_INFORMATION {
    LONG Bias; // minutes: UTC = local + Bias
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate; // when daylight time ends (local daylight time)
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate; // when daylight time starts (local standard time)
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

typedef struct _TIME_DYNAMIC_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
    WCHAR TimeZoneKeyName[128];
    BOOLEAN DynamicDaylightTimeDisabled;
} DYNAMIC_TIME_ZONE_INFORMATION, *PDYNAMIC_TIME_ZONE_INFORMATION;

#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
void GetSystemTimePreciseAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// 87 for a FILETIME past 0x7FFFFFFFFFFFFFFF.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// 87 for a field out of range (the day of the week is not read).
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);

// With the zone's bias of now, not of the date converted: Windows does the same, so a
// winter date converted in summer is an hour off, and the system keeps that behaviour.
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);

// With a null zone, the process's zone with the rules of the date converted; with a given
// zone, its Windows rules (wMonth, wDayOfWeek, wDay as the week 1-5 of the month, 5 the
// last; or an absolute date when wYear is set). A local time that occurs twice (the hour
// daylight time ends) is taken as standard time; one that does not occur (the hour it
// starts) is read with the standard bias.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                     const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                     const SYSTEMTIME* lpLocalTime, LPSYSTEMTIME lpUniversalTime);

// The process's zone with this year's rules; the names are the zone's abbreviations.
// TIME_ZONE_ID_UNKNOWN for a zone without daylight time, else STANDARD or DAYLIGHT now.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
// The same, with the zone's tz database name as its key name.
DWORD GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION pTimeZoneInformation);

// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// DOS dates are local times with two-second steps, years 1980 to 2107; 87 outside.
BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime);
BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime);
