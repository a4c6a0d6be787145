// CHttpTime: the dates of WebDAV replies, read and written.
#include "HttpTime.h"

#include "TestEnv.h"

#include <ctime>

namespace {

// The calendar fields of seconds read back as local time, as the callers do.
std::string Fields(LONGLONG seconds) {
    // Local time equals UTC only because the test zone is UTC; the expected texts below rely on
    // it.
    const time_t t = static_cast<time_t>(seconds);
    struct tm local;
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Dates with a month name, with the year first or the day first, and with different separators. An
// offset is taken off the clock time: 08:49:37+02:00 is 06:49:37, and 08:49:37-01:30 is 10:19:37.
TEST(HttpTime, ReadsRfc1123AndIso8601) {
    struct {
        const wchar_t* text;
        const char* fields;
    } cases[] = {
        {L"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37"},
        {L"1994-11-06T08:49:37Z", "1994-11-06 08:49:37"},
        {L"1994/11/06 08.49.37", "1994-11-06 08:49:37"},
        {L"06-11-1994 08:49:37", "1994-11-06 08:49:37"},
        {L"1994-11-06T08:49:37+02:00", "1994-11-06 06:49:37"},
        {L"1994-11-06T08:49:37-01:30", "1994-11-06 10:19:37"},
        {L"Sun, 06 Xyz 1994 08:49:37 GMT", "1994-01-06 08:49:37"}, // an unknown month is January
        {L"Tue, 29 Feb 2000 23:59:59 GMT", "2000-02-29 23:59:59"},
        {L"1994-11-06", "1994-11-06 00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fields(CHttpTime::Parse(c.text)), c.fields) << c.text;

    // With +02:00 the same clock time is 03:06:07 UTC, 7200 seconds before the one without an
    // offset.
    EXPECT_EQ(CHttpTime::Parse(L"2021-03-04T05:06:07"),
              CHttpTime::Parse(L"2021-03-04T05:06:07+02:00") + 7200);
    EXPECT_EQ(CHttpTime::Parse(L"nothing here"), CHttpTime::Parse(L"")) << "an all-zero record";
    EXPECT_EQ(CHttpTime::Parse(nullptr), CHttpTime::Parse(L""));
    EXPECT_EQ(Fields(CHttpTime::Parse(L"1994-11-06T08:4")), "1994-11-06 00:00:00") << "a cut time is no time";
}

TEST(HttpTime, FormatsRfc1123InGmt) {
    // 1994-11-06 08:49:37 UTC, a Sunday.
    const ULONGLONG ticks = (784111777ULL + 11644473600ULL) * 10000000ULL;
    // A FILETIME counts 100-nanosecond steps from 1601, so the 11644473600 seconds up to 1970 are
    // added before scaling by 10000000.
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    CHttpTime time(ft);
    EXPECT_STREQ(time.Format(), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(CHttpTime::Parse(L"Sun, 06 Nov 1994 08:49:37 GMT"), 784111777) << "the test zone is UTC";

    // With the top bit set the value is beyond what the system converts to a calendar date, and
    // Format answers an empty text.
    ft.dwHighDateTime = 0x80000000u;
    CHttpTime beyond(ft);
    EXPECT_STREQ(beyond.Format(), "");
}

} // namespace
