// Threads: creation, stacks, exit codes, ids, suspension, priorities and TerminateThread.
#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

using telvatest::TelvaTest;

int64_t RealMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls about once a millisecond for a state that another thread sets. The condition is tested
// before the time, so one that already holds returns true without sleeping. A false return means
// the time ran out, and callers wrap it in ASSERT_TRUE.
template <class F> bool Eventually(F done, int timeoutMs = 5000) {
    int64_t end = RealMs() + timeoutMs;
    while (!done()) {
        if (RealMs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs a std::function on a stand-in thread.
DWORD WINAPI RunFunction(LPVOID p) {
    // p is the address of the caller's std::function, not a copy, so that object must still exist
    // while the thread runs.
    return (*static_cast<std::function<DWORD()>*>(p))();
}

// The non-const reference keeps temporaries out, since the thread receives the address of body. A
// test must keep body, and whatever it captures, alive until the thread has ended.
HANDLE Start(std::function<DWORD()>& body, DWORD* id = nullptr, DWORD flags = 0, SIZE_T stack = 0) {
    return CreateThread(nullptr, stack, RunFunction, &body, flags, id);
}

class ThreadTest : public TelvaTest {};

TEST_F(ThreadTest, ThreadHandleGivesIdExitCodeAndEnd) {
    // A manual-reset event, unset at first, holds the thread inside its body so that the checks
    // for a running thread don't race with its end.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::function<DWORD()> body = [&] {
        seenId = GetCurrentThreadId();
        WaitForSingleObject(go, INFINITE);
        return DWORD{42};
    };
    DWORD id = 0;
    HANDLE thread = Start(body, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE) << "a running thread answers STILL_ACTIVE";
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    // A second handle obtained from the id. Waiting on it while reading the exit code through the
    // first shows that both refer to the same thread.
    HANDLE opened = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id);
    ASSERT_NE(opened, nullptr);

    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0)
        << "a thread handle is signalled when it ends";
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(seenId.load(), id);
    EXPECT_NE(GetCurrentThreadId(), id);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));

    SetLastError(0);
    EXPECT_EQ(OpenThread(SYNCHRONIZE, FALSE, 0xFFFFFFF0u), nullptr)
        << "should fail with ERROR_INVALID_PARAMETER";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // go is a valid open handle of another kind, so this tests the type check and not the lookup.
    EXPECT_FALSE(GetExitCodeThread(go, &code)) << "an event is no thread: ERROR_INVALID_HANDLE";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE h : {thread, opened, go})
        CloseHandle(h);
}

// Measures the calling thread, so it has to run on the thread under test. If the attributes can't
// be read it answers 0, which fails the size checks. pthread_getattr_np may allocate, hence the
// destroy.
size_t OwnStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// A function whose frame alone is 200 KB.
__attribute__((noinline)) DWORD UseBigFrame() {
    // volatile keeps the compiler from dropping the array along with its reads and writes, which
    // would leave nothing to test.
    volatile char big[200 * 1024];
    // A step of 256 bytes makes 800 writes and touches every page of the frame, so a stack that is
    // too small faults here.
    for (size_t i = 0; i < sizeof(big); i += 256)
        big[i] = static_cast<char>(i / 256 + 1);
    // The sum proves that the frame held its data: the 800 values, each cut to a byte, add up to
    // 98448, so the callers' test against zero passes.
    DWORD sum = 0;
    for (size_t i = 0; i < sizeof(big); i += 256)
        sum += static_cast<unsigned char>(big[i]);
    return sum;
}

// The counterpart of the lambda below in the signature _beginthreadex needs. The stack size goes
// back through out, and the return value becomes the exit code.
unsigned __stdcall BigFrameEntry(void* out) {
    *static_cast<size_t*>(out) = OwnStackSize();
    return UseBigFrame() != 0 ? 7 : 8;
}

TEST_F(ThreadTest, SmallStackRequestsStillGetEightMebibytes) {
    size_t stack = 0;
    std::function<DWORD()> body = [&] {
        stack = OwnStackSize();
        return UseBigFrame() != 0 ? DWORD{7} : DWORD{8};
    };
    // 10,240 bytes is far less than the 204,800 of the big frame, so taking the request literally
    // would crash the thread.
    HANDLE thread = Start(body, nullptr, 0, 10240);
    ASSERT_NE(thread, nullptr);
    // Waiting for the end also makes it valid to read the plain variable stack, which the thread
    // wrote without a lock.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u) << "a thread asked for 10,240 bytes runs a 200 KB frame";
    EXPECT_GE(stack, 8u << 20);
    CloseHandle(thread);

    size_t beginStack = 0;
    unsigned id = 0;
    // _beginthreadex answers the handle as an integer, 0 on failure, so it is cast for the Win32
    // calls and has to be closed like any other.
    uintptr_t begun = _beginthreadex(nullptr, 10240, BigFrameEntry, &beginStack, 0, &id);
    ASSERT_NE(begun, 0u);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(begun), 10000), WAIT_OBJECT_0);
    GetExitCodeThread(reinterpret_cast<HANDLE>(begun), &code);
    EXPECT_EQ(code, 7u);
    EXPECT_GE(beginStack, 8u << 20);
    CloseHandle(reinterpret_cast<HANDLE>(begun));

    std::function<DWORD()> large = [&] {
        stack = OwnStackSize();
        return DWORD{0};
    };
    // stack still holds the first thread's size, and the new value must reach 33,554,432 bytes.
    // The flag marks the size as the reservation.
    thread = Start(large, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, 32u << 20);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_GE(stack, 32u << 20) << "a larger request is honoured";
    CloseHandle(thread);
}

// Its destructor is the evidence that a thread's stack was unwound. The flag must outlive the
// thread that holds the guard.
struct SetOnDestroy {
    std::atomic<bool>* flag;
    ~SetOnDestroy() { *flag = true; }
};

unsigned __stdcall EndThreadEntry(void* flag) {
    SetOnDestroy guard{static_cast<std::atomic<bool>*>(flag)};
    // _endthreadex does not return, so the function needs no return statement and the guard is
    // destroyed by unwinding, not by reaching the end of the scope.
    _endthreadex(78);
}

TEST_F(ThreadTest, ExitThreadEndsWithItsCodeAndRunsDestructors) {
    std::atomic<bool> destroyed{false};
    // The return type is spelled out because the body has no return statement. It would otherwise
    // be deduced as void, which std::function<DWORD()> does not accept.
    std::function<DWORD()> body = [&]() -> DWORD {
        SetOnDestroy guard{&destroyed};
        ExitThread(77);
    };
    HANDLE thread = Start(body);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 77u);
    EXPECT_TRUE(destroyed.load()) << "the thread's stack is unwound";
    CloseHandle(thread);

    // Reset so that the second half can't pass on the flag set by the first thread.
    destroyed = false;
    uintptr_t begun = _beginthreadex(nullptr, 0, EndThreadEntry, &destroyed, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(begun), 5000), WAIT_OBJECT_0);
    GetExitCodeThread(reinterpret_cast<HANDLE>(begun), &code);
    EXPECT_EQ(code, 78u);
    EXPECT_TRUE(destroyed.load());
    CloseHandle(reinterpret_cast<HANDLE>(begun));
}

TEST_F(ThreadTest, SuspendedThreadStartsOnResume) {
    std::atomic<bool> started{false};
    std::function<DWORD()> body = [&] {
        started = true;
        return DWORD{0};
    };
    DWORD id = 0;
    HANDLE thread = Start(body, &id, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // started would also be false for a thread that had merely not been scheduled yet. Waiting
    // until it is blocked, then pausing, rules that out.
    EXPECT_TRUE(win32test::ThreadBlocked(id, 5000)) << "a thread created suspended waits";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(started.load());
    // The count goes from 1 to 0 here, and that lets the thread enter its body.
    EXPECT_EQ(ResumeThread(thread), 1u) << "ResumeThread answers the previous suspend count";
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(started.load());
    SetLastError(0);
    EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1)) << "an ended thread: ERROR_ACCESS_DENIED";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(thread);
}

TEST_F(ThreadTest, SuspendTakesEffectAtTheThreadsNextStandInCall) {
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::function<DWORD()> body = [&] {
        while (!stop) {
            ++rounds;
            Sleep(0);
        }
        return DWORD{0};
    };
    DWORD id = 0;
    HANDLE thread = Start(body, &id);
    // The thread has to be in its loop before it is suspended, or the later comparison of rounds
    // would say nothing.
    ASSERT_TRUE(Eventually([&] { return rounds.load() > 10; }));
    EXPECT_EQ(SuspendThread(thread), 0u);
    // SuspendThread may return while the thread is still finishing a round, so rounds is read
    // after the thread is known to be blocked.
    ASSERT_TRUE(win32test::ThreadBlocked(id, 5000)) << "the thread stops at its next Sleep";
    long seen = rounds.load();
    // Each call answers the count before it: the two suspensions give 0 and 1, the two resumes
    // give 2 and 1, and the thread runs again when the count reaches 0.
    EXPECT_EQ(SuspendThread(thread), 1u) << "suspensions nest";
    EXPECT_EQ(ResumeThread(thread), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rounds.load(), seen) << "one suspension is still held";
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_TRUE(Eventually([&] { return rounds.load() > seen + 10; })) << "it runs again";
    EXPECT_EQ(ResumeThread(thread), 0u) << "resuming a running thread changes nothing";
    // Set after the last suspension is lifted, since a suspended thread could not see it and the
    // wait below would run out.
    stop = true;
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
}

TEST_F(ThreadTest, PriorityIsRecorded) {
    // A thread of its own keeps the changed priority away from the thread that runs the other
    // tests.
    std::thread([] {
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
        // The background mode is accepted but is not a priority level, so the final read must
        // still find BELOW_NORMAL. The refused value 3 must leave it alone as well.
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN));
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 3)) << "should fail with ERROR_INVALID_PARAMETER";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    }).join();
    SetLastError(0);
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ThreadTest, ThreadsNotStartedHereStillHaveRecords) {
    std::atomic<DWORD> id{0};
    std::atomic<HANDLE> opened{nullptr};
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread comes from std::thread, not CreateThread, yet it can be found by its id and
    // opened like the others.
    std::thread t([&] {
        id = GetCurrentThreadId();
        opened = OpenThread(SYNCHRONIZE, FALSE, id);
        WaitForSingleObject(go, INFINITE);
    });
    // A handle that is no longer null shows that the id has been stored as well, because the
    // thread writes it first.
    ASSERT_TRUE(Eventually([&] { return opened.load() != nullptr; }));
    EXPECT_NE(id.load(), GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
    SetEvent(go);
    t.join();
    // The wait has a time limit even after join, so the test doesn't depend on the handle being
    // signalled before join returns.
    EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0) << "signalled once the std::thread ended";
    // Preset to STILL_ACTIVE so that the 0 below must have been written by the call.
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(opened, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(opened);
    CloseHandle(go);
}

// ---- TerminateThread ----

TEST_F(ThreadTest, TerminateThreadInSleepInfiniteReturnsOnceTheThreadHasEnded) {
    std::atomic<bool> unwound{false};
    std::atomic<DWORD> sleepError{0}, waitResult{0}, waitError{0};
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::function<DWORD()> body = [&] {
        SetOnDestroy guard{&unwound};
        // An infinite Sleep has no normal end, so the lines after it run because the kill made it
        // return. The last error is saved at once, before another call can change it.
        Sleep(INFINITE);
        sleepError = GetLastError();
        // From now on every wait fails at once.
        waitResult = WaitForSingleObject(never, INFINITE);
        waitError = GetLastError();
        // Differs from the 9 given to TerminateThread, so the exit code shows which of the two is
        // kept.
        return DWORD{1};
    };
    DWORD id = 0;
    HANDLE thread = Start(body, &id);
    ASSERT_TRUE(win32test::ThreadBlocked(id, 5000));
    EXPECT_TRUE(TerminateThread(thread, 9));
    // The zero time-out matters: a longer wait would also pass if the thread were still on its way
    // out.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0)
        << "TerminateThread returns after the thread ended";
    EXPECT_TRUE(unwound.load()) << "the thread ran out through its own code";
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 9u) << "the exit code is TerminateThread's";
    EXPECT_EQ(sleepError.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(waitResult.load(), WAIT_FAILED);
    EXPECT_EQ(waitError.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_TRUE(TerminateThread(thread, 10)) << "an ended thread is terminated already";
    CloseHandle(thread);
    CloseHandle(never);
}

TEST_F(ThreadTest, TerminateThreadReachesEveryKindOfWait) {
    // On the manual clock, which this test does not advance, the 60-second wait can't expire by
    // itself, so its end must come from the kill.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
    std::mutex lock;
    win32::ClockCondition condition;
    struct Case {
        const char* what;
        std::function<DWORD()> body;
        DWORD flags;
    } cases[] = {
        {"a wait with a time-out on the manual clock", [&] { return WaitForSingleObject(event, 60000); }, 0},
        {"a wait for all",
         [&] {
             // Neither object is signalled: the event starts unset and the semaphore starts at 0.
             HANDLE both[] = {event, sem};
             return WaitForMultipleObjects(2, both, TRUE, INFINITE);
         },
         0},
        {"a condition variable",
         [&] {
             EnterCriticalSection(&cs);
             // SleepConditionVariableCS owns the critical section again when it returns, also
             // after a failure, so it must be left here. Otherwise it would still be held when the
             // test deletes it.
             BOOL r = SleepConditionVariableCS(&cv, &cs, INFINITE);
             LeaveCriticalSection(&cs);
             return static_cast<DWORD>(r);
         },
         0},
        {"the wait primitive of the other families",
         [&] {
             std::unique_lock guard(lock);
             // With no deadline and a predicate that is false each time, being killed is the one
             // way out of this wait.
             return static_cast<DWORD>(condition.Wait(guard, win32::Deadline::Never(), [] { return false; }));
         },
         0},
        {"a thread created suspended", [] { return DWORD{5}; }, CREATE_SUSPENDED},
    };
    // Not const, because Start takes a modifiable reference to the body. The table outlives the
    // threads, as each one has ended before the next is started.
    for (auto& c : cases) {
        DWORD id = 0;
        HANDLE thread = Start(c.body, &id, c.flags);
        ASSERT_TRUE(win32test::ThreadBlocked(id, 5000)) << c.what;
        EXPECT_TRUE(TerminateThread(thread, 3)) << c.what;
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << c.what;
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        // The suspended case would return 5 if its body set the code, so 3 shows that
        // TerminateThread's value is used.
        EXPECT_EQ(code, 3u) << c.what;
        CloseHandle(thread);
    }
    DeleteCriticalSection(&cs);
    CloseHandle(event);
    CloseHandle(sem);
}

TEST_F(ThreadTest, KilledThreadsMutexIsAbandoned) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    std::function<DWORD()> body = [&] {
        WaitForSingleObject(mutex, INFINITE);
        Sleep(INFINITE);
        return DWORD{0};
    };
    DWORD id = 0;
    HANDLE thread = Start(body, &id);
    // The mutex starts without an owner, so the first wait succeeds at once. A blocked thread is
    // therefore in its Sleep and already owns the mutex.
    ASSERT_TRUE(win32test::ThreadBlocked(id, 5000));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateThread(thread, 0));
    // An abandoned mutex still passes to the waiter, so this thread now owns it and must release
    // it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED) << "the killed thread ran out owning it";
    ReleaseMutex(mutex);
    CloseHandle(thread);
    CloseHandle(mutex);
}

TEST_F(ThreadTest, ScopedInterruptWakesABlockingCallOutsideTheWaits) {
    std::mutex lock;
    std::condition_variable cv;
    bool interrupted = false;
    std::atomic<bool> registered{false};
    // The callback gets a single void pointer and its lambda captures nothing, so what it needs
    // travels in this struct.
    struct Ctx {
        std::mutex* lock;
        std::condition_variable* cv;
        bool* interrupted;
    } ctx{&lock, &cv, &interrupted};
    std::function<DWORD()> body = [&] {
        // Registered before the wait and kept in scope throughout it, so a kill at any point of
        // the wait finds the callback.
        win32::ScopedInterrupt interrupt(
            [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                // The flag changes under the same mutex the waiter uses. Without it the
                // notification could fall between the waiter's check and its sleep, and be lost.
                std::lock_guard guard(*c->lock);
                *c->interrupted = true;
                c->cv->notify_all();
            },
            &ctx);
        registered = true;
        std::unique_lock guard(lock);
        // The predicate covers a kill that arrives after registration but before the wait:
        // interrupted is already true and the thread doesn't block.
        cv.wait(guard, [&] { return interrupted; });
        return win32::IsCurrentThreadKilled() ? DWORD{1} : DWORD{2};
    };
    HANDLE thread = Start(body);
    ASSERT_TRUE(Eventually([&] { return registered.load(); }));
    EXPECT_TRUE(TerminateThread(thread, 4));
    // A plain bool can be read here because the callback set it before the thread could leave its
    // wait, and TerminateThread returned after the thread had ended.
    EXPECT_TRUE(interrupted);
    CloseHandle(thread);
}

TEST_F(ThreadTest, ThreadThatDoesNotRunOutIsLoggedAndLeftAlone) {
    // A short limit keeps the test quick, as the spinning thread makes TerminateThread use all of
    // it.
    win32test::SetTerminateLimit(50, false);
    win32test::CaptureDebugOutput(true);
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::function<DWORD()> body = [&] {
        running = true;
        // Spins without a stand-in call, so nothing can tell it that it was killed.
        while (!release)
            std::this_thread::yield();
        return DWORD{0};
    };
    HANDLE thread = Start(body);
    // The thread must already be in its own code. Killed before that, it might still end in time
    // and the time-out would not be reached.
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    SetLastError(0);
    int64_t start = RealMs();
    EXPECT_FALSE(TerminateThread(thread, 6)) << "a thread still running after the limit: ERROR_TIMEOUT";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // Leaves one millisecond of slack below the limit of 50, and still shows that the call waited
    // before giving up.
    EXPECT_GE(RealMs() - start, 49);
    auto lines = win32test::DebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"still runs"), std::wstring::npos);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    // The failed call must not leave its 6 behind as the exit code of a thread that is still
    // running.
    EXPECT_EQ(code, STILL_ACTIVE);
    // The thread uses release and running by reference, so it has to be let go and waited for
    // before these locals disappear.
    release = true;
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

} // namespace
