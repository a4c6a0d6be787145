// Waitable objects and waits of one process: events, mutexes, semaphores, the waits for
// one, any or all objects with their time-outs, critical sections, SRW locks, condition
// variables, one-time initialisation and the Interlocked family.
#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using telvatest::TelvaTest;
using win32test::ClockMode;

// Reads the steady clock, which does not jump when the system time is set and keeps running when a
// test puts the waits on the manual clock.
int64_t RealMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits (bounded) until `done` holds.
template <class F> bool Eventually(F done, int timeoutMs = 5000) {
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time-out of zero. The one-millisecond sleep keeps the loop from using up a processor.
    int64_t end = RealMs() + timeoutMs;
    while (!done()) {
        if (RealMs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Tests with blocked threads follow one order: start the thread, let WaitersBlocked confirm that
// it sleeps, then signal. Signalling earlier could let the thread find the object already set, and
// the wake-up would go untested.
class SyncTest : public TelvaTest {};

// ---- events ----

TEST_F(SyncTest, AutoResetEventWakesExactlyOneOfTwoWaiters) {
    // The two FALSE values ask for auto-reset and for an event that starts unset.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    std::atomic<int> woken{0};
    // Starting from WAIT_FAILED means that a slot no thread has written cannot pass for a
    // successful wait.
    std::atomic<DWORD> results[2] = {WAIT_FAILED, WAIT_FAILED};
    std::vector<std::thread> waiters;
    // The index is captured by copy, since the loop variable changes while the threads run; the
    // rest is shared by reference and outlives them through the joins.
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&, i] {
            results[i] = WaitForSingleObject(event, INFINITE);
            ++woken;
        });
    ASSERT_TRUE(win32test::WaitersBlocked(2, 5000));

    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(Eventually([&] { return woken.load() >= 1; }));
    // Gives a second waiter, if one had been released wrongly, time to raise the count before it
    // is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 1) << "one SetEvent on an auto-reset event releases one waiter";
    EXPECT_TRUE(win32test::WaitersBlocked(1, 0)) << "the other one still waits";
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the released waiter reset the event";

    // The remaining waiter needs its own signal, or the joins below would block for good.
    ASSERT_TRUE(SetEvent(event));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(results[0].load(), WAIT_OBJECT_0);
    EXPECT_EQ(results[1].load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_F(SyncTest, ManualResetEventReleasesEveryWaiterAndStaysSet) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> waiters;
    std::atomic<int> released{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                ++released;
        });
    ASSERT_TRUE(win32test::WaitersBlocked(3, 5000));
    ASSERT_TRUE(SetEvent(event));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "a manual-reset event stays set";
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);

    HANDLE initiallySet = CreateEventExW(
        nullptr, nullptr, CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET, EVENT_ALL_ACCESS);
    ASSERT_NE(initiallySet, nullptr);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
    // Asking twice tells the kinds apart: an auto-reset event would be used up by the first wait.
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
    CloseHandle(initiallySet);
    SetLastError(0);
    // 0x100 is neither of the two flags used above.
    EXPECT_EQ(CreateEventExW(nullptr, nullptr, 0x100, EVENT_ALL_ACCESS), nullptr)
        << "unknown flags should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SyncTest, PulseEventReleasesTheCurrentWaitersAndLeavesTheEventReset) {
    for (BOOL manual : {TRUE, FALSE}) {
        HANDLE event = CreateEventW(nullptr, manual, FALSE, nullptr);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&] {
                // The limit of 3000 ms lets a waiter that misses the pulse return and fail the
                // count, where INFINITE would hang the join.
                if (WaitForSingleObject(event, 3000) == WAIT_OBJECT_0)
                    ++released;
            });
        // A pulse reaches just the threads waiting at that moment and is not remembered, so both
        // must be asleep before it is sent.
        ASSERT_TRUE(win32test::WaitersBlocked(2, 5000));
        ASSERT_TRUE(PulseEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a pulsed event is left reset";
        // The pulse is expected to free both waiters of a manual-reset event but one of an
        // auto-reset event.
        ASSERT_TRUE(Eventually([&] { return released.load() >= (manual ? 2 : 1); }));
        if (!manual) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(released.load(), 1) << "a pulse of an auto-reset event releases one waiter";
            // Frees the waiter the pulse left behind, which brings the count to two for both
            // kinds.
            ASSERT_TRUE(SetEvent(event));
        }
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(released.load(), 2) << (manual ? "manual" : "auto");
        CloseHandle(event);
    }
}

TEST_F(SyncTest, EventCallsRefuseOtherHandles) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(mutex)) << "SetEvent on a mutex should fail with ERROR_INVALID_HANDLE";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(mutex)) << "a closed handle should fail with ERROR_INVALID_HANDLE";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// ---- time-outs ----

TEST_F(SyncTest, TimeOutGivesWaitTimeoutWithinTolerance) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int64_t start = RealMs();
    EXPECT_EQ(WaitForSingleObject(event, 120), WAIT_TIMEOUT);
    int64_t took = RealMs() - start;
    // One millisecond of slack is allowed below the 120 ms asked for, and 400 ms above it for a
    // busy machine.
    EXPECT_GE(took, 119) << "a wait must not time out early";
    EXPECT_LT(took, 120 + 400) << "nor much later";

    start = RealMs();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a zero time-out only looks";
    // Naming the same event twice is accepted in a wait for any; a wait for all refuses it, as
    // WaitArgumentsWindowsRefuses shows.
    HANDLE both[] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_LT(RealMs() - start, 100);
    CloseHandle(event);
}

TEST_F(SyncTest, ManualClockTimesOutOnlyWhenAdvanced) {
    // The mode is switched before the waiter starts, so that its 60-second limit is measured on
    // the manual clock from the beginning.
    win32test::SetClockMode(ClockMode::Manual());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // 0xDEAD is none of the wait results, so reading it back means that the wait has not returned
    // yet.
    std::atomic<DWORD> result{0xDEAD};
    std::atomic<int64_t> returnedAt{0};
    std::thread waiter([&] {
        result = WaitForSingleObject(event, 60000);
        returnedAt = RealMs();
    });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    win32test::AdvanceClock(59999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), 0xDEADu) << "59,999 ms of a 60,000 ms wait have passed";
    // Taken just before the last millisecond is added. Both ends of the measurement use real time,
    // so the check sees how quickly the thread wakes and not how far the manual clock moved.
    int64_t advancedAt = RealMs();
    win32test::AdvanceClock(1);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    EXPECT_LT(returnedAt.load() - advancedAt, 500) << "the wait ends at once when the clock passes its end";

    HANDLE events[] = {event, CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::thread many([&] { result = WaitForMultipleObjects(2, events, TRUE, 1000); });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    win32test::AdvanceClock(1000);
    many.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    CloseHandle(events[1]);
    CloseHandle(event);
}

// ---- waits for several objects ----

TEST_F(SyncTest, WaitForAnyGivesTheLowestSignalledIndex) {
    HANDLE e[3];
    for (auto& h : e)
        h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The higher index is set first, alone, and gives 2. With 1 and 2 both set the answer must be
    // 1. The events are manual-reset, so the earlier wait does not use them up.
    ASSERT_TRUE(SetEvent(e[2]));
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    ASSERT_TRUE(SetEvent(e[1]));
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);

    // Both events are cleared so that the next wait really blocks instead of returning at once.
    ResetEvent(e[1]);
    ResetEvent(e[2]);
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForMultipleObjects(3, e, FALSE, INFINITE); });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    SetEvent(e[1]);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 1);
    for (auto h : e)
        CloseHandle(h);
}

TEST_F(SyncTest, WaitForAllWaitsForEveryObjectAndTakesThemTogether) {
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The semaphore starts at zero and is the last object to arrive, so it alone decides when a
    // wait for the three can succeed.
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 5, nullptr);
    HANDLE all[] = {a, b, sem};

    ASSERT_TRUE(SetEvent(a));
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    // This look also takes the auto-reset event, which is why it is set again before the second
    // part.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0)
        << "a wait for all that fails takes none of the objects";

    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForMultipleObjects(3, all, TRUE, INFINITE); });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    ASSERT_TRUE(SetEvent(a));
    ASSERT_TRUE(SetEvent(b));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), 0xDEADu) << "two of three objects are not enough";
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "nor are they taken while the third is missing";
    // The check above took the event from under the blocked waiter. It has to be put back, or the
    // semaphore's release would not complete the set and the join would hang.
    SetEvent(a);
    ASSERT_TRUE(ReleaseSemaphore(sem, 1, nullptr));
    waiter.join();
    // A wait for all reports plain WAIT_OBJECT_0, not the index of the object that arrived last.
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT) << "the wait took the auto-reset events";
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT) << "and the semaphore's count";
    for (auto h : all)
        CloseHandle(h);
}

TEST_F(SyncTest, WaitsForAllNeverTakeHalfAPair) {
    // Two threads each want the pair while the pairs arrive one object at a time; a wait
    // that took one object of a pair would leave the counts uneven.
    HANDLE s1 = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    HANDLE s2 = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    HANDLE pair[] = {s1, s2};
    std::atomic<int> pairs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            // Each thread stops once 100 ms go by without a full pair. How the pairs are split
            // between the threads does not matter, only that they add up to 200 with both counts
            // back at zero.
            while (WaitForMultipleObjects(2, pair, TRUE, 100) == WAIT_OBJECT_0)
                ++pairs;
        });
    for (int i = 0; i < 200; ++i) {
        ReleaseSemaphore(s1, 1, nullptr);
        ReleaseSemaphore(s2, 1, nullptr);
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(pairs.load(), 200);
    EXPECT_EQ(WaitForSingleObject(s1, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(s2, 0), WAIT_TIMEOUT);
    CloseHandle(s1);
    CloseHandle(s2);
}

TEST_F(SyncTest, WaitArgumentsWindowsRefuses) {
    // The event is already set, so a refused wait can only be due to its arguments and would
    // otherwise succeed at once.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // One more than the limit of 64 objects. Copies of one handle are enough, because the count is
    // what is being tested.
    std::vector<HANDLE> many(65, event);
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL all;
        DWORD error;
    } cases[] = {
        {"no handles", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"65 handles", 65, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"one object twice in a wait for all", 2, many.data(), TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so an error left by the case before cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(WaitForMultipleObjects(64, many.data(), FALSE, 0), WAIT_OBJECT_0) << "64 handles are allowed";

    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // The good event comes first and is set, yet the wait must still fail: a valid, signalled
    // handle earlier in the list does not hide a bad one after it.
    HANDLE withBad[] = {event, closed};
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), closed, INVALID_HANDLE_VALUE}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED) << "should fail with ERROR_INVALID_HANDLE";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED)
        << "one bad handle fails the whole wait";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
}

// ---- mutexes ----

TEST_F(SyncTest, ReentrantMutexTakenTwiceNeedsTwoReleases) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner takes it again";
    // Each try runs on a new thread, because the owner itself would simply take the mutex again.
    // The join comes before r is read, which lets r be a plain variable.
    auto otherTries = [&] {
        DWORD r = 0;
        std::thread([&] {
            r = WaitForSingleObject(mutex, 0);
            // A thread that gets the mutex gives it back before it ends; otherwise the mutex would
            // be abandoned and the next wait would report that.
            if (r == WAIT_OBJECT_0)
                ReleaseMutex(mutex);
        }).join();
        return r;
    };
    EXPECT_EQ(otherTries(), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(otherTries(), WAIT_TIMEOUT) << "one release of two leaves it owned";
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(otherTries(), WAIT_OBJECT_0) << "the second release frees it";
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex)) << "a third release should fail with ERROR_NOT_OWNER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(mutex);
}

TEST_F(SyncTest, MutexBelongsToItsThread) {
    // TRUE makes the creating thread the owner from the start, with no wait needed.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    DWORD release = 1, error = 0, wait = 0;
    std::thread([&] {
        // The last error is kept per thread, so it has to be cleared and read inside the thread
        // that makes the failing call, then carried out in a variable.
        SetLastError(0);
        release = ReleaseMutex(mutex);
        error = GetLastError();
        wait = WaitForSingleObject(mutex, 50);
    }).join();
    EXPECT_FALSE(release) << "another thread's release should fail with ERROR_NOT_OWNER";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(wait, WAIT_TIMEOUT) << "the initial owner holds it";

    // Handed on in arrival order as it is released.
    std::atomic<DWORD> got{0xDEAD};
    std::thread waiter([&] {
        got = WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    ASSERT_TRUE(ReleaseMutex(mutex));
    waiter.join();
    EXPECT_EQ(got.load(), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST_F(SyncTest, MutexOfAnEndedThreadIsAbandonedToTheNextWait) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread takes the mutex twice and ends without a release, so the new owner's count of one
    // shows that the old count is not inherited.
    std::thread([&] {
        WaitForSingleObject(mutex, 0);
        WaitForSingleObject(mutex, 0);
    }).join();
    // The unset event takes index 0, so the result must carry the offset of the mutex:
    // WAIT_ABANDONED_0 + 1.
    HANDLE both[] = {other, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_ABANDONED_0 + 1)
        << "the first wait after the owner ended gets WAIT_ABANDONED_0 + its index";
    EXPECT_TRUE(ReleaseMutex(mutex)) << "and the ownership, with a count of one";
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    // Leaves the mutex free, so that the owner thread below can take it with a zero time-out.
    ReleaseMutex(mutex);

    // A waiter blocked at the time gets it as abandoned.
    std::atomic<bool> taken{false};
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread owner([&] {
        WaitForSingleObject(mutex, 0);
        taken = true;
        WaitForSingleObject(go, INFINITE);
    });
    // The waiter may start only after the owner holds the mutex; in the other order it could take
    // the mutex itself and nothing would be abandoned.
    ASSERT_TRUE(Eventually([&] { return taken.load(); }));
    std::atomic<DWORD> got{0xDEAD};
    std::thread waiter([&] {
        got = WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    });
    // The two blocked threads are the owner, sleeping on go, and the waiter, sleeping on the
    // mutex.
    ASSERT_TRUE(win32test::WaitersBlocked(2, 5000));
    // Waking the owner lets its thread end while it still holds the mutex, and that ending is what
    // releases the waiter.
    SetEvent(go);
    owner.join();
    waiter.join();
    EXPECT_EQ(got.load(), WAIT_ABANDONED_0);
    for (HANDLE h : {mutex, other, go})
        CloseHandle(h);
}

// ---- semaphores ----

TEST_F(SyncTest, SemaphoreCountsAndRefusesToPassItsMaximum) {
    HANDLE sem = CreateSemaphoreW(nullptr, 2, 3, nullptr);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT) << "the count is used up";
    LONG previous = -1;
    // Reports the count before the release, 0, and leaves it at 2.
    ASSERT_TRUE(ReleaseSemaphore(sem, 2, &previous));
    EXPECT_EQ(previous, 0);
    // Set to a value no count can have, so that a number left from the call before is not mistaken
    // for a new one.
    previous = -1;
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(sem, 2, &previous)) << "2 + 2 > 3 should fail with ERROR_TOO_MANY_POSTS";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    // The count goes from 2 to the maximum of 3. A previous value of 2 proves that the refused
    // release did not add even a part of its two.
    ASSERT_TRUE(ReleaseSemaphore(sem, 1, &previous)) << "the failed release changed nothing";
    EXPECT_EQ(previous, 2);
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(sem, 0, nullptr)) << "should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(sem);

    // In turn: a maximum of zero, a negative start, a start above the maximum, and a negative
    // maximum.
    struct Bad {
        LONG initial, maximum;
    } bad[] = {{0, 0}, {-1, 5}, {6, 5}, {0, -1}};
    for (const auto& b : bad) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreW(nullptr, b.initial, b.maximum, nullptr), nullptr)
            << b.initial << "/" << b.maximum << " should fail with ERROR_INVALID_PARAMETER";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(SyncTest, SignalObjectAndWaitSignalsThenWaits) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // pong is set only after ping has arrived, so the call below can succeed only if it signals
    // first and waits second.
    std::thread partner([&] {
        if (WaitForSingleObject(ping, 5000) == WAIT_OBJECT_0)
            SetEvent(pong);
    });
    EXPECT_EQ(SignalObjectAndWait(ping, pong, 5000, FALSE), WAIT_OBJECT_0);
    partner.join();

    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    SetLastError(0);
    // The mutex has no owner, so the signalling step fails and the call reports that error instead
    // of the result of a wait.
    EXPECT_EQ(SignalObjectAndWait(mutex, pong, 0, FALSE), WAIT_FAILED)
        << "releasing a mutex one does not own should fail with ERROR_NOT_OWNER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    for (HANDLE h : {ping, pong, mutex})
        CloseHandle(h);
}

TEST_F(SyncTest, CurrentThreadPseudoHandleIsTheCallingThread) {
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT)
        << "a running thread is not signalled";
    HANDLE real = nullptr;
    std::thread t([&] {
        // The pseudo-handle stands for whichever thread uses it, so the duplicate has to be made
        // inside the new thread. Made outside, it would refer to the test's own thread.
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS));
    });
    t.join();
    ASSERT_NE(real, nullptr);
    EXPECT_NE(real, GetCurrentThread());
    EXPECT_EQ(WaitForSingleObject(real, 5000), WAIT_OBJECT_0) << "the duplicate is the thread, ended now";
    CloseHandle(real);
}

// ---- critical sections, SRW locks, condition variables ----

TEST_F(SyncTest, CriticalSectionIsReentrantAndExcludesOthers) {
    CRITICAL_SECTION cs;
    // 100 is the number of spins tried before a blocked thread goes to sleep; it does not change
    // who may enter.
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 100));
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs)) << "the owner enters again";
    EXPECT_EQ(cs.RecursionCount, 2);
    BOOL otherEntered = TRUE;
    // A second thread is needed, since the owner's own try would succeed. The variable starts as
    // TRUE, so the check also shows that the try wrote its result.
    std::thread([&] { otherEntered = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherEntered);
    LeaveCriticalSection(&cs);
    std::thread([&] { otherEntered = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherEntered) << "still held once";
    LeaveCriticalSection(&cs);

    // A plain long, so the section is its only protection: 4 threads with 5000 rounds each give
    // 20,000, and lost updates would leave less. Entering twice in each round tests the nested
    // count under contention.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
    DeleteCriticalSection(&cs);
}

TEST_F(SyncTest, SrwLockSharesReadersAndExcludesWriters) {
    SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockShared(&lock);
    // Each starts as the opposite of what is expected, so a value left unwritten fails its check.
    BOOL secondReader = FALSE, writer = TRUE;
    std::thread([&] {
        secondReader = TryAcquireSRWLockShared(&lock);
        // The main thread holds the lock shared throughout this thread's life, so the exclusive
        // try must fail whatever the reader's try gave.
        writer = TryAcquireSRWLockExclusive(&lock);
        if (secondReader)
            ReleaseSRWLockShared(&lock);
    }).join();
    EXPECT_TRUE(secondReader) << "readers share the lock";
    EXPECT_FALSE(writer) << "a writer waits for the readers";
    ReleaseSRWLockShared(&lock);

    long counter = 0;
    std::atomic<long> readsSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                AcquireSRWLockExclusive(&lock);
                ++counter;
                ReleaseSRWLockExclusive(&lock);
                AcquireSRWLockShared(&lock);
                // Each thread has raised the counter before it reads, so every read must see more
                // than zero: 3 threads with 3000 reads give 9000.
                readsSeen += counter > 0;
                ReleaseSRWLockShared(&lock);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 9000);
    EXPECT_EQ(readsSeen.load(), 9000);
    EXPECT_TRUE(TryAcquireSRWLockExclusive(&lock)) << "nothing is left held";
    ReleaseSRWLockExclusive(&lock);
}

TEST_F(SyncTest, ConditionVariableHandsOverAndTimesOut) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
    std::vector<int> queue;
    int consumed = 0;
    std::thread consumer([&] {
        EnterCriticalSection(&cs);
        while (consumed < 100) {
            // The queue is looked at again after each wake-up, because a condition variable may
            // wake without cause and a wake sent while nobody sleeps is not kept. The sleep gives
            // up the section while it waits and holds it again on return.
            while (queue.empty())
                SleepConditionVariableCS(&cv, &cs, INFINITE);
            // Several items may have been added before the consumer runs, so it counts the whole
            // queue and not one item per wake-up.
            consumed += static_cast<int>(queue.size());
            queue.clear();
        }
        LeaveCriticalSection(&cs);
    });
    for (int i = 0; i < 100; ++i) {
        // Adding inside the section means the consumer either sees the item in its check or is
        // already asleep when the wake is sent, so no wake-up is lost between the two.
        EnterCriticalSection(&cs);
        queue.push_back(i);
        LeaveCriticalSection(&cs);
        WakeConditionVariable(&cv);
    }
    consumer.join();
    EXPECT_EQ(consumed, 100);

    // Entered twice on purpose: the sleep has to give up both levels and restore both, which the
    // recursion count of 2 then confirms.
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    SetLastError(0);
    EXPECT_FALSE(SleepConditionVariableCS(&cv, &cs, 20)) << "should time out with ERROR_TIMEOUT";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(cs.RecursionCount, 2) << "the section is held again as it was";
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);

    // With an SRW lock, on the manual clock.
    win32test::SetClockMode(ClockMode::Manual());
    SRWLOCK lock = SRWLOCK_INIT;
    std::atomic<int> result{-1};
    std::atomic<DWORD> error{0};
    std::thread sleeper([&] {
        AcquireSRWLockShared(&lock);
        // The mode flag must match how the lock was taken, here shared, since the sleep releases
        // the lock and takes it again in that mode.
        result = SleepConditionVariableSRW(&cv, &lock, 5000, CONDITION_VARIABLE_LOCKMODE_SHARED);
        // Read before the lock is released, so no later call can replace the error.
        error = GetLastError();
        ReleaseSRWLockShared(&lock);
    });
    ASSERT_TRUE(win32test::WaitersBlocked(1, 5000));
    // Moves the clock by exactly the sleeper's limit, so the time-out comes without five real
    // seconds passing.
    win32test::AdvanceClock(5000);
    sleeper.join();
    EXPECT_EQ(result.load(), FALSE);
    EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_TIMEOUT));
}

// Counts its runs through the parameter and hands out a fixed context. The low two bits of an
// INIT_ONCE context are reserved, and 0x1230 leaves them clear.
BOOL CALLBACK CountingInit(PINIT_ONCE, PVOID parameter, PVOID* context) {
    auto* calls = static_cast<std::atomic<int>*>(parameter);
    ++*calls;
    // Keeps the first run going while other threads arrive, so that they have to wait for it and
    // not merely find it finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    *context = reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x1230));
    return TRUE;
}

// Sets its own error before returning FALSE, so the test can tell whether the caller of
// InitOnceExecuteOnce receives that very code.
BOOL CALLBACK FailingInit(PINIT_ONCE, PVOID parameter, PVOID*) {
    ++*static_cast<std::atomic<int>*>(parameter);
    SetLastError(ERROR_NOT_READY);
    return FALSE;
}

TEST_F(SyncTest, InitOnceRunsOnceAndRetriesAfterAFailure) {
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    std::atomic<int> calls{0};
    std::atomic<int> agreed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            PVOID context = nullptr;
            // A thread counts as agreeing only if the call succeeds and gives the same context,
            // whether that thread ran the function or waited for another to do so.
            if (InitOnceExecuteOnce(&once, CountingInit, &calls, &context) &&
                context == reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x1230)))
                ++agreed;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(agreed.load(), 6) << "every caller gets the context";

    // Set up at run time with InitOnceInitialize, where the first one uses the static initialiser;
    // both must start as not yet run.
    INIT_ONCE failing;
    InitOnceInitialize(&failing);
    std::atomic<int> failures{0};
    SetLastError(0);
    EXPECT_FALSE(InitOnceExecuteOnce(&failing, FailingInit, &failures, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY)) << "the function's own error";
    // The failure must not mark the object as done: the second call runs the function again and
    // the count reaches 2.
    EXPECT_FALSE(InitOnceExecuteOnce(&failing, FailingInit, &failures, nullptr));
    EXPECT_EQ(failures.load(), 2) << "a failed initialisation runs again next time";
}

// The results follow two patterns: Increment, Decrement and Add return the new value, while the
// exchanges and the Or, And and Xor return the old one. A caller that mixes them up is off by one
// operation.
TEST(Interlocked, ResultsAsWindowsGivesThem) {
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    // Returns the old 9 and leaves 12; the InterlockedAdd after it returns the new 15.
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(InterlockedAdd(&v, 3), 15);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 14), 15) << "no exchange when the comparand differs";
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 15), 15);
    EXPECT_EQ(v, 1);
    // The bits run on from 1: Or with 6 leaves 7, And with 3 leaves 3, Xor with 1 leaves 2, and
    // each call returns the value before its change.
    EXPECT_EQ(InterlockedOr(&v, 6), 1);
    EXPECT_EQ(InterlockedAnd(&v, 3), 7);
    EXPECT_EQ(InterlockedXor(&v, 1), 3);
    EXPECT_EQ(v, 2);

    // 1 << 40 does not fit in 32 bits, so an operation that worked on the lower half alone would
    // give a visibly different result.
    LONGLONG w = 1LL << 40;
    EXPECT_EQ(InterlockedIncrement64(&w), (1LL << 40) + 1);
    EXPECT_EQ(InterlockedCompareExchange64(&w, 7, (1LL << 40) + 1), (1LL << 40) + 1);
    EXPECT_EQ(InterlockedExchangeAdd64(&w, 1LL << 33), 7);
    EXPECT_EQ(w, 7 + (1LL << 33));

    int a = 0, b = 0;
    PVOID p = &a;
    // The comparand &a matches, so p now points to b and the old pointer comes back. The exchange
    // after it returns &b, which proves the swap took place.
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
    EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);

    // A plain LONG shared without a lock: 4 threads with 10,000 increments each reach 40,000 only
    // if no update is lost.
    LONG shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                InterlockedIncrement(&shared);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 40000);
}

} // namespace
