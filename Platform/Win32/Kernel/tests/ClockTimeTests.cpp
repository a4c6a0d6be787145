// The clock (real, scaled, manual), sleeps on it, the wait primitive of the other families,
// system time, and the calendar and time-zone calls.
#include "Win32.h"

#include "FileTimeConv.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using telvatest::TelvaTest;
using win32test::ClockMode;

// Reads the standard library's steady clock directly, so it keeps real speed whatever mode the
// test clock is in. Its starting point is arbitrary; only differences between two readings mean
// anything.
int64_t RealMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Several of these tests leave the mode they chose in place when they end, and
// RealSleepLastsItsTime chooses none, so each test counts on starting with a real clock.
class ClockTest : public TelvaTest {};

TEST_F(ClockTest, ManualClockStandsStillUntilAdvanced) {
    win32test::SetClockMode(ClockMode::Manual());
    ULONGLONG t0 = GetTickCount64();
    LARGE_INTEGER c0, c1, f;
    ASSERT_TRUE(QueryPerformanceCounter(&c0));
    // Waits on real time through the standard library. The Win32 Sleep would block on the manual
    // clock, and no other thread is here to advance it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GetTickCount64(), t0) << "a manual clock must not move by itself";
    win32test::AdvanceClock(1500);
    EXPECT_EQ(GetTickCount64(), t0 + 1500);
    // The 32-bit counters are the low half of the 64-bit one and wrap after 2^32 ms, about 49.7
    // days, so the expected value is cut down the same way.
    EXPECT_EQ(GetTickCount(), static_cast<DWORD>(t0 + 1500));
    EXPECT_EQ(timeGetTime(), static_cast<DWORD>(t0 + 1500));
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10000000) << "the performance counter runs at 10 MHz";
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    // At 10 MHz a millisecond is 10000 counts, so the step is 15000000. Equality can be exact
    // because nothing but AdvanceClock moves the counter.
    EXPECT_EQ(c1.QuadPart - c0.QuadPart, 1500 * 10000);
}

// The manual hour puts the clock far ahead of real time before the other modes take over. A switch
// that went back to the plain real reading would drop about 3600000 ms and fail the last
// comparisons.
TEST_F(ClockTest, ModeChangesNeverTurnTheClockBack) {
    ULONGLONG a = GetTickCount64();
    win32test::SetClockMode(ClockMode::Manual());
    win32test::AdvanceClock(3600 * 1000);
    ULONGLONG b = GetTickCount64();
    win32test::SetClockMode(ClockMode::Scaled(10));
    ULONGLONG c = GetTickCount64();
    win32test::SetClockMode(ClockMode::Real());
    ULONGLONG d = GetTickCount64();
    EXPECT_GE(b, a + 3600 * 1000);
    EXPECT_GE(c, b);
    EXPECT_GE(d, c);
}

TEST_F(ClockTest, ScaledClockShortensSleepsAndTimeOuts) {
    win32test::SetClockMode(ClockMode::Scaled(50));
    int64_t real0 = RealMs();
    ULONGLONG tick0 = GetTickCount64();
    Sleep(1000);
    EXPECT_GE(GetTickCount64() - tick0, 1000u) << "Sleep(1000) lasts 1000 ms on the clock";
    // The limit lies well above the expected 20 ms, to allow for a busy machine, yet below 1000
    // ms, so an unscaled sleep still fails.
    EXPECT_LT(RealMs() - real0, 700) << "at 50 times the speed it lasts about 20 ms of real time";

    // A manual-reset event that starts unsignalled and that nobody sets, so the wait can end only
    // by its time-out: 2000 ms on the clock, about 40 ms of real time.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    real0 = RealMs();
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_TIMEOUT);
    EXPECT_LT(RealMs() - real0, 700);
    CloseHandle(event);
}

TEST_F(ClockTest, RealSleepLastsItsTime) {
    int64_t real0 = RealMs();
    Sleep(60);
    int64_t took = RealMs() - real0;
    EXPECT_GE(took, 59);
    EXPECT_LT(took, 1000);
    // Clears the thread's last error first, so that a value left by an earlier call cannot be
    // taken for one set by Sleep(0).
    SetLastError(0);
    Sleep(0);
    EXPECT_EQ(GetLastError(), 0u) << "Sleep(0) only yields";
    EXPECT_EQ(SleepEx(1, TRUE), 0u) << "without queued calls an alertable sleep ends normally";
}

// Three threads sleep on a clock that only this thread moves. One step stops just short of the
// earliest deadline and the next passes all three, which checks both early waking and missed
// waking without depending on real timing.
TEST_F(ClockTest, AdvanceWakesEverySleeperWhoseDeadlinePassed) {
    win32test::SetClockMode(ClockMode::Manual());
    const ULONGLONG start = GetTickCount64();
    std::mutex lock;
    // Shared by the sleepers and this thread, so it is used under the lock until the threads are
    // joined. The sleep length comes first in the pair, so sorting orders the records by it.
    std::vector<std::pair<DWORD, ULONGLONG>> woke; // (sleep, tick seen on waking)
    std::vector<std::thread> threads;
    // Each thread needs its own copy of ms, since the loop variable is gone by the time the thread
    // may read it. The other captures are references to locals that outlive the threads, because
    // of the joins below.
    for (DWORD ms : {300u, 100u, 200u})
        threads.emplace_back([&, ms] {
            Sleep(ms);
            std::lock_guard guard(lock);
            woke.emplace_back(ms, GetTickCount64() - start);
        });
    // The clock must not move before all three are asleep: a thread that called Sleep after the
    // last advance would take its deadline from the later tick, never wake, and hang the join.
    ASSERT_TRUE(win32test::WaitersBlocked(3, 5000)) << "three sleepers should block on the manual clock";

    // One millisecond short of the shortest sleep, 100 ms.
    win32test::AdvanceClock(99);
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(woke.empty()) << "no deadline has passed yet";
    }
    // Brings the total to 99 + 901 = 1000 ms, past the deadlines at 100, 200 and 300.
    win32test::AdvanceClock(901);
    {
        // AdvanceClock returns once every due sleeper has left its sleep; each records
        // right after, so wait for the records (bounded).
        for (int i = 0; i < 500; ++i) {
            {
                // The guard ends with this inner block, before the pause below; holding it through
                // the pause would keep the sleepers from adding their records. The 500 rounds of 2
                // ms give them at least a second.
                std::lock_guard guard(lock);
                if (woke.size() == 3)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // After the joins no other thread touches the vector, so it is read and sorted below without
    // the lock.
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(woke.size(), 3u);
    std::sort(woke.begin(), woke.end());
    for (auto& [ms, seen] : woke)
        EXPECT_GE(seen, ms) << "a sleeper of " << ms << " ms must not wake early";
    EXPECT_EQ(GetTickCount64() - start, 1000u);
}

// Covers the two ways out of a wait, by deadline and by notification. The manual clock makes the
// first exact to the millisecond and rules out a time-out in the second.
TEST_F(ClockTest, ClockConditionTimesOutOnTheClockAndWakesOnNotify) {
    win32test::SetClockMode(ClockMode::Manual());
    std::mutex lock;
    win32::ClockCondition condition;
    bool ready = false;
    // -1 stands for a wait that has not returned yet. It is atomic because this thread reads it
    // without the lock while the waiter may be storing its result.
    std::atomic<int> status{-1};
    std::thread waiter([&] {
        std::unique_lock guard(lock);
        status =
            static_cast<int>(condition.Wait(guard, win32::Deadline::After(30000), [&] { return ready; }));
    });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    win32test::AdvanceClock(29999);
    // At 29999 ms the wait is 1 ms short of its deadline, and the next step of 1 ms lands exactly
    // on it: a deadline counts as passed when the clock reaches it, not one tick later.
    EXPECT_EQ(status.load(), -1) << "the deadline has not passed";
    win32test::AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(status.load(), static_cast<int>(win32::WaitStatus::TimedOut));

    // Reset before the second thread starts, so the last check cannot pass on a value left by the
    // first wait.
    status = -1;
    std::thread notified([&] {
        std::unique_lock guard(lock);
        status = static_cast<int>(condition.Wait(guard, win32::Deadline::Never(), [&] { return ready; }));
    });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    {
        // Taking this lock works only because Wait gives it up while blocked. Setting the flag
        // under it also means the waiter cannot test the condition, see false and then miss the
        // notification.
        std::lock_guard guard(lock);
        ready = true;
    }
    condition.NotifyAll();
    notified.join();
    EXPECT_EQ(status.load(), static_cast<int>(win32::WaitStatus::Ready));
}

// Goes through the sources of system time in turn: real time, real time plus an offset, a fixed
// value, that value moved by the manual clock, and real time again after the reset.
TEST_F(ClockTest, SystemTimeTakesAnOffsetOrAFixedValue) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Converts to 100 ns ticks since 1601: seconds times 10000000, nanoseconds divided by 100,
    // plus the distance between the epochs. The two clocks are read one after the other, so the
    // comparison allows 10000000 ticks, one second.
    LONGLONG real =
        static_cast<LONGLONG>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + win32::kUnixEpochAsFileTime;
    EXPECT_LT(std::llabs(static_cast<LONGLONG>(win32::FileTimeToU64(ft)) - real), 10000000LL)
        << "system time is real time by default";

    // One day in ticks: 86400 s times 10000000.
    const LONGLONG day = 864000000000LL;
    win32test::SetSystemTimeOffset(day);
    GetSystemTimeAsFileTime(&ft);
    EXPECT_LT(std::llabs(static_cast<LONGLONG>(win32::FileTimeToU64(ft)) - (real + day)), 10000000LL);

    FILETIME fixed = win32::U64ToFileTime(133600000000000000ULL);
    win32test::FixSystemTime(fixed);
    // Real time passes here while the fixed value must not change; without the pause, a clock that
    // still ran could go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    GetSystemTimePreciseAsFileTime(&ft);
    EXPECT_EQ(win32::FileTimeToU64(ft), 133600000000000000ULL) << "a fixed system time stands still";
    win32test::SetClockMode(ClockMode::Manual());
    // 2500 ms at 10000 ticks each add 25000000 to the fixed value. Switching to the manual mode
    // must not add anything itself, or the exact comparison fails.
    win32test::AdvanceClock(2500);
    GetSystemTimeAsFileTime(&ft);
    EXPECT_EQ(win32::FileTimeToU64(ft), 133600000000000000ULL + 2500 * 10000)
        << "and moves with the manual clock";

    win32test::ResetPlatform();
    GetSystemTimeAsFileTime(&ft);
    // Real time is read afresh, since the earlier reading is older by all the steps in between.
    clock_gettime(CLOCK_REALTIME, &ts);
    real = static_cast<LONGLONG>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + win32::kUnixEpochAsFileTime;
    EXPECT_LT(std::llabs(static_cast<LONGLONG>(win32::FileTimeToU64(ft)) - real), 10000000LL)
        << "the reset returns to real time";
}

// ---- calendar ----

SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0, WORD dow = 0) {
    SYSTEMTIME st;
    st.wYear = y;
    st.wMonth = mo;
    // The default 0 means Sunday, not "unset". That does no harm in input to SystemTimeToFileTime,
    // which ignores it, but a value compared through Show must give the true day.
    st.wDayOfWeek = dow;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

// Prints all eight fields, so comparing two of these texts compares the whole structure, and a
// failure shows both dates in readable form.
std::string Show(const SYSTEMTIME& st) {
    char buf[96];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u.%03u (dow %u)", st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return buf;
}

TEST(FileTimeCalendar, KnownInstantsRoundTripWithTheirDayOfWeek) {
    struct Case {
        ULONGLONG ticks;
        SYSTEMTIME expected; // with its day of the week
    } cases[] = {
        {0ULL, St(1601, 1, 1, 0, 0, 0, 0, 1)},                          // a Monday
        {116444736000000000ULL, St(1970, 1, 1, 0, 0, 0, 0, 4)},         // Unix epoch, a Thursday
        {137919572480000000ULL, St(2038, 1, 19, 3, 14, 8, 0, 2)},       // 2^31 s after the epoch
        {159394408960000000ULL, St(2106, 2, 7, 6, 28, 16, 0, 0)},       // 2^32 s after the epoch
        {125962560000000000ULL, St(2000, 2, 29, 0, 0, 0, 0, 2)},        // a leap day
        {94670208000000000ULL, St(1901, 1, 1, 0, 0, 0, 0, 2)},          // 1900 was no leap year
        {133600000001234567ULL, St(2024, 5, 12, 15, 6, 40, 123, 0)},    // milliseconds truncated
        {0x7FFF35F4F06C7FFFULL, St(30827, 12, 31, 23, 59, 59, 999, 5)}, // the last SYSTEMTIME
    };
    for (const auto& c : cases) {
        FILETIME ft = win32::U64ToFileTime(c.ticks);
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.ticks;
        EXPECT_EQ(Show(st), Show(c.expected)) << "FILETIME " << c.ticks;
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &back)) << Show(st);
        // SYSTEMTIME stops at milliseconds, so the way back loses the rest: 133600000001234567
        // returns as 133600000001230000, with 4567 ticks dropped.
        EXPECT_EQ(win32::FileTimeToU64(back), c.ticks - c.ticks % 10000) << Show(st);
    }
}

TEST(FileTimeCalendar, EveryFileTimeHasItsUnixTime) {
    const struct {
        ULONGLONG ticks;
        LONGLONG sec;
        long nsec;
    } cases[] = {
        {116444736000000000ULL, 0, 0},
        {116444736000000001ULL, 0, 100},
        {116444735999999999ULL, -1, 999999900},
        {0, -11644473600LL, 0},                              // 1601, before 64-bit nanoseconds reach
        {0x0000000100000001ULL, -11644473171LL, 496729700},  // a time a program set
        {2650467743999999999ULL, 253402300799LL, 999999900}, // 9999-12-31 23:59:59.9999999
        {0xFFFFFFFFFFFFFFFFULL, 910692730085LL, 477580700},  // not a time: the largest one
    };
    for (const auto& c : cases) {
        // Seconds round down, not towards zero, because tv_nsec may not be negative: one tick
        // before the Unix epoch is -1 s plus 999999900 ns. The all-ones value yields the same
        // result as 0x7FFFFFFFFFFFFFFF: 922337203685 s since 1601, less 11644473600, is
        // 910692730085.
        const timespec ts = win32::TimespecFromFileTime(win32::U64ToFileTime(c.ticks));
        EXPECT_EQ(static_cast<LONGLONG>(ts.tv_sec), c.sec) << c.ticks;
        EXPECT_EQ(ts.tv_nsec, c.nsec) << c.ticks;
    }
}

TEST(FileTimeCalendar, InvalidFieldsFailWithInvalidParameter) {
    // Each entry has one thing wrong, so a missing check shows up by itself. The dates include
    // both year limits, a 31st in a 30-day month, and 29 February in 1900, which the century rule
    // makes a common year.
    SYSTEMTIME bad[] = {
        St(1600, 12, 31),   St(30828, 1, 1),       St(2024, 0, 1),           St(2024, 13, 1),
        St(2024, 1, 0),     St(2024, 4, 31),       St(1900, 2, 29),          St(2023, 2, 29),
        St(2024, 1, 1, 24), St(2024, 1, 1, 0, 60), St(2024, 1, 1, 0, 0, 60), St(2024, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : bad) {
        FILETIME ft;
        // Cleared for each entry; otherwise the code left by the previous failure would satisfy
        // the check below.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft))
            << Show(st) << " should fail with ERROR_INVALID_PARAMETER";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << Show(st);
    }
    // The day given is 6, though 29 February 2024 was a Thursday, 4. A wrong day of the week must
    // not make a valid date fail.
    SYSTEMTIME ok = St(2024, 2, 29, 23, 59, 59, 999, 6 /* ignored */);
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&ok, &ft)) << "the day of the week is not read";

    // The first value past the limit, with just the top bit of the high half set.
    FILETIME tooLarge = win32::U64ToFileTime(0x8000000000000000ULL);
    SYSTEMTIME st;
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st)) << "should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FileTimeCalendar, CompareFileTimeOrdersBothHalves) {
    // The earlier time has the larger low half, so a comparison that looked at the low halves
    // first would reverse the order.
    FILETIME a = win32::U64ToFileTime(0x00000001FFFFFFFFULL), b = win32::U64ToFileTime(0x0000000200000000ULL);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(FileTimeCalendar, DosDatesKeepTwoSecondStepsFrom1980To2107) {
    SYSTEMTIME st = St(2024, 5, 17, 13, 45, 31);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    // The year since 1980 takes the top 7 bits, the month 4 and the day 5: 22528 + 160 + 17 =
    // 22705. Seven bits reach 127, hence the last year, 2107.
    EXPECT_EQ(date, ((2024 - 1980) << 9) | (5 << 5) | 17);
    // Hours take 5 bits, minutes 6, and the seconds, halved to fit, 5: 31 / 2 is 15, which reads
    // back as 30.
    EXPECT_EQ(time, (13 << 11) | (45 << 5) | 15) << "31 s is stored as 30 s";
    FILETIME back;
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &back));
    SYSTEMTIME out;
    ASSERT_TRUE(FileTimeToSystemTime(&back, &out));
    EXPECT_EQ(Show(out), Show(St(2024, 5, 17, 13, 45, 30, 0, 5)));

    // The last two-second step before the range begins. Its year offset would be -1, which the
    // unsigned field cannot hold.
    SYSTEMTIME early = St(1979, 12, 31, 23, 59, 58);
    ASSERT_TRUE(SystemTimeToFileTime(&early, &ft));
    SetLastError(0);
    EXPECT_FALSE(FileTimeToDosDateTime(&ft, &date, &time)) << "1979 should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // Day 30 fits its five bits, so unpacking alone does not catch it; the date must also be
    // checked against the length of February 2024.
    EXPECT_FALSE(DosDateTimeToFileTime((44 << 9) | (2 << 5) | 30, 0, &ft)) << "30 February is refused";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- time zones ----

// Each test sets TZ itself (POSIX rules, so no zone files are needed) and returns to the
// UTC the test program runs in.
class TimeZoneTest : public TelvaTest {
protected:
    // tzset makes the C library read the variable again; setting it alone may leave the old rules
    // in use.
    void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Runs even when an assertion has ended the test early, so a zone does not leak into the next
    // one. UTC is back before the base class does its own clean-up.
    void TearDown() override {
        setenv("TZ", "UTC", 1);
        tzset();
        TelvaTest::TearDown();
    }
    // POSIX offsets count westwards, so CET-1 is one hour ahead of UTC. M3.5.0 is the last Sunday
    // of March, at 02:00 as no time is given; /3 moves the October change to 03:00 local time.
    static constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    static constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
    // Daylight time starts in month 10 and ends in month 4, so it runs across the new year, unlike
    // in the two northern zones.
    static constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
};

// Uses EXPECT because ASSERT returns without a value and cannot be used here. The result starts
// zeroed, so a failed call still leaves something defined to compare.
SYSTEMTIME ToLocal(const TIME_ZONE_INFORMATION* tz, const SYSTEMTIME& utc) {
    SYSTEMTIME local{};
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(tz, &utc, &local)) << Show(utc);
    return local;
}

SYSTEMTIME ToUtc(const TIME_ZONE_INFORMATION* tz, const SYSTEMTIME& local) {
    SYSTEMTIME utc{};
    EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(tz, &local, &utc)) << Show(local);
    return utc;
}

// Leaves out the milliseconds and the day of the week, so the time-zone tests can name their
// expected results as short literals.
std::string Clock(const SYSTEMTIME& st) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond);
    return buf;
}

TEST_F(TimeZoneTest, LocalTimeFollowsTzAcrossDaylightSavingChanges) {
    UseZone(kBerlin);
    struct Case {
        SYSTEMTIME utc;
        const char* local;
    } cases[] = {
        {St(2024, 3, 31, 0, 59, 59), "2024-03-31 01:59:59"}, // last second of winter time
        {St(2024, 3, 31, 1, 0, 0), "2024-03-31 03:00:00"},   // clocks go from 02:00 to 03:00
        {St(2024, 7, 1, 10, 0, 0), "2024-07-01 12:00:00"},
        {St(2024, 10, 27, 0, 59, 59), "2024-10-27 02:59:59"},
        {St(2024, 10, 27, 1, 0, 0), "2024-10-27 02:00:00"}, // clocks go back from 03:00 to 02:00
        {St(2025, 1, 15, 12, 0, 0), "2025-01-15 13:00:00"},
    };
    TIME_ZONE_INFORMATION rules;
    for (const auto& c : cases) {
        // A null zone takes the rules of the date converted, so this result must not depend on the
        // current time, which is still whatever the previous round fixed.
        EXPECT_EQ(Clock(ToLocal(nullptr, c.utc)), c.local) << "UTC " << Clock(c.utc) << " with TZ";
        // The zone's Windows rules (this year's) give the same local times.
        win32test::FixSystemTime([&] {
            // Places "now" within the case's own year, since GetTimeZoneInformation describes the
            // current year. Any date in that year would do, as the rules cover both halves of it.
            SYSTEMTIME noon = St(c.utc.wYear, 6, 1, 12);
            FILETIME ft;
            SystemTimeToFileTime(&noon, &ft);
            return ft;
        }());
        GetTimeZoneInformation(&rules);
        EXPECT_EQ(Clock(ToLocal(&rules, c.utc)), c.local)
            << "UTC " << Clock(c.utc) << " with the zone's rules";
    }

    struct Back {
        SYSTEMTIME local;
        const char* utc;
    } back[] = {
        {St(2024, 7, 1, 12, 0, 0), "2024-07-01 10:00:00"},
        {St(2024, 10, 27, 2, 30, 0), "2024-10-27 01:30:00"}, // occurs twice: standard time
        {St(2024, 3, 31, 2, 30, 0), "2024-03-31 01:30:00"},  // does not occur: standard bias
        {St(2024, 12, 24, 18, 0, 0), "2024-12-24 17:00:00"},
    };
    for (const auto& c : back) {
        EXPECT_EQ(Clock(ToUtc(nullptr, c.local)), c.utc) << "local " << Clock(c.local) << " with TZ";
        // The rules are still those of the last case above, from 2025, and are applied to 2024
        // dates. That works because they are yearly rules, resolved in the year of the date. The
        // repeated 02:30 less the standard hour gives 01:30 UTC.
        EXPECT_EQ(Clock(ToUtc(&rules, c.local)), c.utc)
            << "local " << Clock(c.local) << " with the zone's rules";
    }
}

TEST_F(TimeZoneTest, ZoneInformationDescribesThisYearsRules) {
    UseZone(kBerlin);
    SYSTEMTIME summer = St(2024, 7, 1, 12);
    FILETIME ft;
    SystemTimeToFileTime(&summer, &ft);
    // The return value tells whether daylight time is in force now, so the current time has to be
    // fixed before the call.
    win32test::FixSystemTime(ft);
    TIME_ZONE_INFORMATION tz;
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(tz.Bias, -60);
    EXPECT_EQ(tz.StandardBias, 0);
    // Added to Bias, not used in its place: in summer UTC = local - 60 - 60, so 12:00 UTC is 14:00
    // local.
    EXPECT_EQ(tz.DaylightBias, -60);
    EXPECT_EQ(std::wstring(tz.StandardName), L"CET");
    EXPECT_EQ(std::wstring(tz.DaylightName), L"CEST");
    // Daylight time starts on the last Sunday of March at 02:00 standard time and ends on
    // the last Sunday of October at 03:00 daylight time.
    EXPECT_EQ(tz.DaylightDate.wMonth, 3);
    EXPECT_EQ(tz.DaylightDate.wDayOfWeek, 0);
    EXPECT_EQ(tz.DaylightDate.wDay, 5);
    EXPECT_EQ(tz.DaylightDate.wHour, 2);
    EXPECT_EQ(tz.DaylightDate.wYear, 0) << "a yearly rule";
    EXPECT_EQ(tz.StandardDate.wMonth, 10);
    EXPECT_EQ(tz.StandardDate.wDayOfWeek, 0);
    EXPECT_EQ(tz.StandardDate.wDay, 5);
    EXPECT_EQ(tz.StandardDate.wHour, 3);

    SYSTEMTIME winter = St(2024, 1, 10, 12);
    SystemTimeToFileTime(&winter, &ft);
    win32test::FixSystemTime(ft);
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_STANDARD);

    // The time is still fixed in January, so New York is expected on standard time too.
    UseZone(kNewYork);
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_STANDARD);
    EXPECT_EQ(tz.Bias, 300);
    EXPECT_EQ(tz.DaylightDate.wMonth, 3);
    EXPECT_EQ(tz.DaylightDate.wDay, 2) << "the second Sunday of March";
    EXPECT_EQ(tz.StandardDate.wMonth, 11);
    EXPECT_EQ(tz.StandardDate.wDay, 1) << "the first Sunday of November";
    EXPECT_EQ(tz.StandardDate.wHour, 2);

    DYNAMIC_TIME_ZONE_INFORMATION dyn;
    EXPECT_EQ(GetDynamicTimeZoneInformation(&dyn), TIME_ZONE_ID_STANDARD);
    EXPECT_EQ(dyn.Bias, 300);
    // TZ holds a rule string here rather than a tz database name, and the key name is that string
    // unchanged.
    EXPECT_EQ(std::wstring(dyn.TimeZoneKeyName), win32::Utf8ToWide(kNewYork));

    UseZone("UTC");
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_UNKNOWN) << "a zone without daylight time";
    EXPECT_EQ(tz.Bias, 0);
    // A month of 0 marks a zone without a daylight rule.
    EXPECT_EQ(tz.DaylightDate.wMonth, 0);
}

// With the start in October and the end in April, daylight time is everything outside the stretch
// from April to October. A plain "start <= time < end" test would never find it.
TEST_F(TimeZoneTest, SouthernZoneHasDaylightTimeAcrossTheNewYear) {
    UseZone(kSydney);
    SYSTEMTIME winter = St(2024, 7, 1);
    FILETIME ft;
    SystemTimeToFileTime(&winter, &ft);
    win32test::FixSystemTime(ft);
    TIME_ZONE_INFORMATION tz;
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_STANDARD) << "July is winter in Sydney";
    EXPECT_EQ(tz.Bias, -600);
    EXPECT_EQ(tz.DaylightDate.wMonth, 10);
    EXPECT_EQ(tz.StandardDate.wMonth, 4);
    // Runs the same dates through the process's zone and through its Windows rules. The casts give
    // both list entries one type, without which the list's type could not be deduced.
    for (const TIME_ZONE_INFORMATION* zone : {static_cast<const TIME_ZONE_INFORMATION*>(nullptr),
                                              static_cast<const TIME_ZONE_INFORMATION*>(&tz)}) {
        EXPECT_EQ(Clock(ToLocal(zone, St(2024, 1, 15, 0, 0, 0))), "2024-01-15 11:00:00");
        EXPECT_EQ(Clock(ToLocal(zone, St(2024, 7, 15, 0, 0, 0))), "2024-07-15 10:00:00");
        // 20:00 plus 11 hours falls on the next day, so the local year is already 2025 while the
        // UTC year is 2024.
        EXPECT_EQ(Clock(ToLocal(zone, St(2024, 12, 31, 20, 0, 0))), "2025-01-01 07:00:00");
    }
}

TEST_F(TimeZoneTest, LocalFileTimeUsesTodaysBiasForEveryDate) {
    UseZone(kBerlin);
    SYSTEMTIME summer = St(2024, 7, 1, 12);
    FILETIME now;
    SystemTimeToFileTime(&summer, &now);
    win32test::FixSystemTime(now);

    // A winter date under a summer "now": 08:00 becomes 10:00 with today's two hours, where
    // Berlin's own January offset would give 09:00.
    SYSTEMTIME winterUtc = St(2024, 1, 10, 8);
    FILETIME utc, local, back;
    SystemTimeToFileTime(&winterUtc, &utc);
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME st;
    FileTimeToSystemTime(&local, &st);
    EXPECT_EQ(Clock(st), "2024-01-10 10:00:00") << "Windows converts with the bias of now (summer: +2 h)";
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    // The way back uses the same bias of now, so the round trip is exact although the local time
    // in between is not what a clock showed that day.
    EXPECT_EQ(win32::FileTimeToU64(back), win32::FileTimeToU64(utc));

    SYSTEMTIME localNow;
    GetLocalTime(&localNow);
    EXPECT_EQ(Clock(localNow), "2024-07-01 14:00:00");
    SYSTEMTIME utcNow;
    GetSystemTime(&utcNow);
    EXPECT_EQ(Clock(utcNow), "2024-07-01 12:00:00");
    EXPECT_EQ(utcNow.wDayOfWeek, 1) << "2024-07-01 is a Monday";
}

TEST_F(TimeZoneTest, GivenZoneRulesUseTheWeekOfTheMonth) {
    // A zone of its own, written as Windows writes one: daylight time from the second
    // Sunday of March 02:00 to the first Sunday of November 02:00, 5 h west of UTC.
    TIME_ZONE_INFORMATION tz = {};
    tz.Bias = 300;
    // Added to the 300 of Bias, giving 240 minutes, or 4 h west, in summer. StandardBias stays 0
    // from the initializer.
    tz.DaylightBias = -60;
    // Here St's day argument is the week of the month: year 0, month 3, week 2, 02:00, Sunday. For
    // 2024 that is 10 March.
    tz.DaylightDate = St(0, 3, 2, 2, 0, 0, 0, 0);
    tz.StandardDate = St(0, 11, 1, 2, 0, 0, 0, 0);
    EXPECT_EQ(Clock(ToLocal(&tz, St(2024, 3, 10, 6, 59, 59))), "2024-03-10 01:59:59");
    EXPECT_EQ(Clock(ToLocal(&tz, St(2024, 3, 10, 7, 0, 0))), "2024-03-10 03:00:00");
    EXPECT_EQ(Clock(ToLocal(&tz, St(2024, 11, 3, 5, 59, 59))), "2024-11-03 01:59:59");
    // 06:00 UTC less the 4 summer hours is 02:00, the moment daylight time ends, so the clock
    // shows 01:00 again; one second earlier it showed 01:59:59.
    EXPECT_EQ(Clock(ToLocal(&tz, St(2024, 11, 3, 6, 0, 0))), "2024-11-03 01:00:00");
    // Week 5 is the last one, also in a month where that day comes only four times.
    tz.DaylightDate = St(0, 2, 5, 2, 0, 0, 0, 4); // last Thursday of February
    tz.StandardDate = St(0, 10, 5, 2, 0, 0, 0, 0);
    EXPECT_EQ(Clock(ToLocal(&tz, St(2024, 2, 29, 6, 59, 0))), "2024-02-29 01:59:00");
    EXPECT_EQ(Clock(ToLocal(&tz, St(2024, 2, 29, 7, 0, 0))), "2024-02-29 03:00:00");
    // No daylight rule: the standard bias all year.
    TIME_ZONE_INFORMATION plain = {};
    // Negative means east of UTC: 330 minutes are 5 h 30 min, so midnight UTC is 05:30 local. Both
    // rule dates stay zero, so no time of year selects DaylightBias.
    plain.Bias = -330;
    EXPECT_EQ(Clock(ToLocal(&plain, St(2024, 7, 1, 0, 0, 0))), "2024-07-01 05:30:00");
    EXPECT_EQ(Clock(ToUtc(&plain, St(2024, 7, 1, 5, 30, 0))), "2024-07-01 00:00:00");

    // The zone is the valid one used above, so only the date, 30 February, can make the call fail.
    SYSTEMTIME bad = St(2024, 2, 30), out;
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&tz, &bad, &out))
        << "should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
