// The cache watchdog: the flags of its engine jobs and when a pair's background pass is due.
#include "SessionTestSupport.h"
#include "WatchDogJobFlags.h"

#include <gtest/gtest.h>

namespace {

using sessiontest::SessionTest;

// ---------------------------------------------------------------------------------------
// Job flags

struct FlagCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing; one with a
    // capture would not convert.
    void (*set)(CScanPathContext&, WatchDogJobTraits&);
    // The whole expected value, compared for equality, so a stray extra bit fails a case just as a
    // missing one does.
    ULONGLONG flags;
};

class WatchDogJobFlagsTest : public ::testing::TestWithParam<FlagCase> {};

// Every case starts from a file scan, not restoring, without view or caches.
constexpr ULONGLONG kBase = 0x10 | 0x200 | 0x2;

TEST_P(WatchDogJobFlagsTest, EachOptionSetsItsBits) {
    CScanPathContext context;
    context.CaseSensitive = 0;
    WatchDogJobTraits traits;
    GetParam().set(context, traits);
    EXPECT_EQ(GetWatchDogJobPlan(context, traits).ullFlags, GetParam().flags) << GetParam().name;
}

// kBase is 0x212. Two rows swap a bit of it instead of adding one: restoring has 0x400 in place of
// 0x200 (0x412), and a folder has 0x1 in place of 0x2 (0x211). The relay row names 0x10 again,
// which kBase already holds, so its sum is 0x10000212. Rows with bits above the low 32 shift a
// 64-bit literal, as shifting a 32-bit one by 32 is undefined.
const FlagCase kFlagCases[] = {
    {"plain file scan", [](CScanPathContext&, WatchDogJobTraits&) {}, kBase},
    {"restoring", [](CScanPathContext& c, WatchDogJobTraits&) { c.IsDuringRestore = 1; }, 0x10 | 0x400 | 0x2},
    {"folder", [](CScanPathContext& c, WatchDogJobTraits&) { c.IsDir = 1; }, 0x10 | 0x200 | 0x1},
    {"view", [](CScanPathContext& c, WatchDogJobTraits&) { c.UpdateView = 1; }, kBase | 0x10000},
    {"ignore compare", [](CScanPathContext& c, WatchDogJobTraits&) { c.IgnoreCompare = 1; },
     kBase | 0x20000000},
    {"scan folder first", [](CScanPathContext& c, WatchDogJobTraits&) { c.ScanFolderFirst = 1; },
     kBase | 0x200000},
    {"sync folder first", [](CScanPathContext& c, WatchDogJobTraits&) { c.SyncFolderFirst = 1; },
     kBase | 0x2000000},
    {"NAS 4.0.3", [](CScanPathContext&, WatchDogJobTraits& t) { t.bSyncServer403 = 1; }, kBase | 0x80},
    {"resume", [](CScanPathContext&, WatchDogJobTraits& t) { t.bResume = 1; }, kBase | 0x100000},
    {"privilege check", [](CScanPathContext&, WatchDogJobTraits& t) { t.bCheckPrivilegeEx = 1; },
     kBase | 0x40000000},
    {"profile check", [](CScanPathContext&, WatchDogJobTraits& t) { t.bCheckProfile = 1; },
     kBase | 0x8000000},
    {"share database through the relay",
     [](CScanPathContext&, WatchDogJobTraits& t) { t.bShareDatabaseViaRelay = 1; }, kBase | 0x10000010},
    {"special-character names", [](CScanPathContext&, WatchDogJobTraits& t) { t.bSpecialCharNames = 1; },
     kBase | (0x200ull << 32)},
    {"rebuild", [](CScanPathContext& c, WatchDogJobTraits&) { c.BuildCacheFlag = NORB_BUILD_FULL_CACHE; },
     kBase | NORB_BUILD_FULL_CACHE},
    {"high cache flags", [](CScanPathContext& c, WatchDogJobTraits&) { c.BuildCacheFlag = 0x14ll << 32; },
     kBase | (0x14ull << 32)},
};

// Instances are numbered by row, so a row inserted in the middle renumbers those after it; the
// name printed on failure stays the reliable key.
INSTANTIATE_TEST_SUITE_P(Table, WatchDogJobFlagsTest, ::testing::ValuesIn(kFlagCases));

TEST(WatchDogJobPlanTest, BlocksMarkersAndJobValueFollowTheContext) {
    CScanPathContext context;
    context.UpdateView = 1;
    context.UseDestCache = 1;
    context.CaseSensitive = 1;
    WatchDogJobPlan plan = GetWatchDogJobPlan(context, {});
    EXPECT_TRUE(plan.bView && plan.bViewMarkers && plan.bDestCache);
    EXPECT_FALSE(plan.bSrcCache);
    EXPECT_EQ(plan.nJobValue, 1);

    // The context is reused: UseDestCache is still 1 here, and this half makes no claim about
    // bDestCache.
    context.UpdateView = 0;
    context.UseSrcCache = 1;
    context.CaseSensitive = 0;
    plan = GetWatchDogJobPlan(context, {});
    EXPECT_FALSE(plan.bView || plan.bViewMarkers);
    EXPECT_TRUE(plan.bSrcCache);
    EXPECT_EQ(plan.nJobValue, 0);
}

// The result is 0x2211: neither IgnoreCompare (0x20000000) nor bResume (0x100000) shows up in it,
// the source cache is dropped though asked for, and the job value is 1 although CaseSensitive is
// 0.
TEST(WatchDogJobPlanTest, ViewRefreshTakesItsFlagWith0x211AndJobValue1) {
    CScanPathContext context;
    context.RefreshViewFlag = 0x2000;
    context.UpdateView = 1; // a refresh takes no view block whatever the context says
    context.UseDestCache = 1;
    context.UseSrcCache = 1;
    context.CaseSensitive = 0;
    context.IgnoreCompare = 1;
    WatchDogJobTraits traits;
    traits.bResume = 1;
    WatchDogJobPlan plan = GetWatchDogJobPlan(context, traits);
    EXPECT_EQ(plan.ullFlags, 0x2000u | 0x211u);
    EXPECT_EQ(plan.nJobValue, 1);
    EXPECT_TRUE(plan.bDestCache);
    EXPECT_FALSE(plan.bView || plan.bSrcCache || plan.bViewMarkers);

    // The one trait shown to reach a refresh's flags; bResume is still set and still adds nothing.
    traits.bSpecialCharNames = 1;
    EXPECT_EQ(GetWatchDogJobPlan(context, traits).ullFlags, 0x2211u | (0x200ull << 32));
}

// ---------------------------------------------------------------------------------------
// When a background pass is due

class WatchDogLaunchTest : public SessionTest {
protected:
    // A FILETIME counts 100 ns ticks, so an hour is 3600 * 10^7 = 36000000000. The product goes
    // through a signed type because a negative double has no defined conversion to an unsigned
    // one; added to the unsigned count it wraps, so -168 moves the time back.
    static FILETIME HoursFromNow(double hours) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
        ticks += static_cast<LONGLONG>(hours * 36000000000.0);
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    }
    // Gives an empty string when the value is missing or not a string; _wtoi64 turns that into 0,
    // which fails the callers' comparison with the current time.
    CString StoredRefreshTime() const {
        WCHAR text[64] = {};
        DWORD size = sizeof(text);
        if (RegGetValueW(HKEY_CURRENT_USER, m_pair.strRegPath, L"LastRefreshCacheTime", RRF_RT_REG_SZ,
                         nullptr, text, &size) != ERROR_SUCCESS)
            return CString();
        return CString(text);
    }
};

TEST_F(WatchDogLaunchTest, APassIsDueOnlyOnceMoreWholeHoursThanThePeriodWentBy) {
    CTelvaSession& s = Open();
    ASSERT_EQ(s.m_unPeriodRefreshCacheHourTime, 168u);
    // Some milliseconds pass before the launch reads the clock, so the age is already slightly
    // over 168 hours; it is still 168 whole hours, which is not more than the period.
    s.m_ftLastRefreshCache = HoursFromNow(-168);
    EXPECT_FALSE(s.LaunchWatchDog()) << "exactly the period";
    s.m_ftLastRefreshCache = HoursFromNow(-169);
    EXPECT_TRUE(s.LaunchWatchDog()) << "one hour more";
    s.m_ftLastRefreshCache = FILETIME{};
    EXPECT_FALSE(s.LaunchWatchDog()) << "no refresh recorded";
}

TEST_F(WatchDogLaunchTest, ATimeAheadOfTheClockIsReplacedByNow) {
    CTelvaSession& s = Open();
    s.m_ftLastRefreshCache = HoursFromNow(+5);
    EXPECT_FALSE(s.LaunchWatchDog());
    const LONGLONG stored = _wtoi64(StoredRefreshTime());
    EXPECT_LE(std::llabs(stored - TelvaUtils::GetCurrentUnixTime()), 5) << "now is recorded";
    // The member must be corrected along with the registry value, since the next call is judged by
    // it.
    EXPECT_LE(std::llabs(TelvaUtils::FileTimeToTime(s.m_ftLastRefreshCache) - stored), 1);
    EXPECT_FALSE(s.LaunchWatchDog()) << "and the period starts again";
}

TEST_F(WatchDogLaunchTest, WithPeriodZeroOnlyALeftoverTemporaryTreeLaunches) {
    CTelvaSession& s = Open();
    ASSERT_NE(s.m_TmpDestCachePathInfo.szPath[0], 0);
    s.m_unPeriodRefreshCacheHourTime = 0;
    // Far beyond the default 168 hours, so the refusal below comes from the zero period and not
    // from a recent refresh.
    s.m_ftLastRefreshCache = HoursFromNow(-1000);
    EXPECT_FALSE(s.LaunchWatchDog());

    ASSERT_TRUE(CreateDirectoryW(s.m_TmpDestCachePathInfo.szPath, nullptr));
    SetTelvaDebugMask(0x23);
    EXPECT_TRUE(s.LaunchWatchDog());
    // Shows that the launch came from finding the directory, as the elapsed time is the same as in
    // the refused call.
    EXPECT_EQ(LogLinesWith(L") PathExist"), 1u);
}

TEST_F(WatchDogLaunchTest, RecordingTheRefreshRemovesTheTemporaryTree) {
    CTelvaSession& s = Open();
    ASSERT_TRUE(CreateDirectoryW(s.m_TmpDestCachePathInfo.szPath, nullptr));
    // Ties the session's path to the one checked after saving; were they different directories,
    // the later check for absence would pass without anything being removed.
    ASSERT_TRUE(Exists("info/.destcachetmp"));
    s.SaveRefreshCacheTime();
    EXPECT_FALSE(Exists("info/.destcachetmp"));
    EXPECT_LE(std::llabs(_wtoi64(StoredRefreshTime()) - TelvaUtils::GetCurrentUnixTime()), 5);
}

} // namespace
