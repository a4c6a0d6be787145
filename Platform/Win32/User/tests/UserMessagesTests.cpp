// Message queues: posting and retrieving, filters, WM_QUIT, sending between threads (the
// sender answering what is sent to it while it waits), time-outs, MsgWaitForMultipleObjects,
// an idle thread that uses no CPU, and a killed thread.
#include "UserTestSupport.h"

#include "LastError.h"
#include "Sync.h"
#include "TestEnv.h"

#include <atomic>
#include <memory>
#include <pthread.h>
#include <time.h>

namespace {

using telvatest::TelvaTest;
using usertest::MakeWindow;
using usertest::Recorder;
using usertest::UiThread;

// The thread that runs a test owns the windows it makes directly, and a UiThread or std::thread
// plays the other side of the cross-thread cases. Handlers set through Recorder::On run inside the
// window procedure on the window's own thread, and the tests read back what arrived with
// Recorder::Of. The recorder is one object for the whole process, so SetUp empties it: handlers
// capture test locals by reference and must not be called in a later test.
class UserMessages : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Recorder::Get().Reset();
    }
};

// The four posts carry wParam 1 to 4, so wParam tells the place in the posting order. The filtered
// calls pick 3 and 4 out first, and the unfiltered calls then find 1 and 2.
TEST_F(UserMessages, PostedMessagesComeInOrderThroughTheFilters) {
    HWND a = MakeWindow(WS_POPUP);
    HWND b = MakeWindow(WS_POPUP);
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageW(b, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessageW(a, WM_APP + 3, 3, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 4, 4, 0));

    MSG m;
    // PM_NOREMOVE leaves the message queued, which is why wParam 2 still turns up in the second
    // GetMessageW below.
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_NOREMOVE)) << "a window filter picks that window's messages";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    // WM_USER + 1 and + 2 lie below the range; WM_APP + 3 and + 4 are both inside it, and the
    // earlier post wins.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP, 0xBFFF, PM_REMOVE)) << "a range filter";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 3));
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) << "-1 picks thread messages";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 4));
    EXPECT_EQ(m.hwnd, nullptr);
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 1u) << "the rest in the order posted";
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 2u);
    // With the queue proved empty, the next GetMessageW can only return because of the quit
    // request.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

    PostQuitMessage(3);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE) << "WM_QUIT makes GetMessage answer 0";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);

    SetLastError(0);
    // The failure value is -1, not 0, so a message loop has to test for > 0; a loop that only
    // tests for non-zero would run on after an error.
    EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x12345678), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE))
        << "an unknown window filter is -1/1400";
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(UserMessages, PostingRules) {
    HWND w = MakeWindow(WS_POPUP);
    SetLastError(0);
    // The lParam of WM_SETTEXT points at the caller's text. A post returns before the message is
    // handled, so the text could be gone by then; only a send keeps the caller waiting.
    EXPECT_FALSE(PostMessageW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY))
        << "a system message carrying a pointer cannot be posted (1159)";
    std::atomic<DWORD> noQueue{0};
    // This thread calls no message function, so it has no queue, and after the join it has ended
    // as well.
    std::thread t([&] { noQueue = GetCurrentThreadId(); });
    t.join();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(noQueue, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID))
        << "a thread without a queue gives 1444";
    UINT a = RegisterWindowMessageW(L"TaskbarCreated");
    // Registered messages are numbered from 0xC000 up, above the WM_APP range, so they cannot
    // collide with the constants used in these tests.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(L"taskbarcreated"), a) << "registered names compare without case";
    EXPECT_NE(RegisterWindowMessageW(L"Telva.Other"), a);
    DestroyWindow(w);
}

TEST_F(UserMessages, PostsFromAWorkerArriveOnTheWindowThreadInOrder) {
    UiThread ui;
    HWND w = nullptr;
    ui.Run([&] { w = MakeWindow(WS_POPUP); });
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            PostMessageW(w, WM_USER + 100, static_cast<WPARAM>(i), 0);
    });
    // After the join all 50 posts have been made, so what follows only has to wait for their
    // handling.
    worker.join();
    // The count is read before the empty Run. That Run gives the thread something more to do, so
    // there is an idle still to come even when it has already handled all the posts.
    uint64_t idle = win32test::IdleCount(ui.Id());
    ui.Run([] {});
    ASSERT_TRUE(win32test::WaitIdle(ui.Id(), idle, 10000));
    auto got = Recorder::Get().Of(w, WM_USER + 100);
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(got[static_cast<size_t>(i)].wParam, static_cast<WPARAM>(i)) << "posted order is kept";
        EXPECT_EQ(got[static_cast<size_t>(i)].thread, ui.Id()) << "handled on the window's thread";
    }
    ui.Run([&] { DestroyWindow(w); });
}

// The steps are tied together by messages and events: WM_USER + 1 starts the inner loop, which
// announces itself with inLoop; WM_USER + 3 is sent into it; WM_USER + 2 ends it, which outOfLoop
// reports.
TEST_F(UserMessages, SendToAThreadInANestedLoopIsAnswered) {
    UiThread ui;
    HWND w = nullptr;
    HANDLE inLoop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE outOfLoop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ui.Run([&] { w = MakeWindow(WS_POPUP); });
    // The window's thread runs a loop of its own inside a handler, as a modal dialog does.
    Recorder::Get().On(WM_USER + 1, [&](HWND h, UINT, WPARAM, LPARAM, LRESULT& r) {
        // Set just before the loop starts. A send that arrives in between simply waits for the
        // first GetMessageW.
        SetEvent(inLoop);
        MSG m;
        // GetMessageW does not hand out sent messages: it calls the window procedure for them
        // itself and goes on waiting. WM_USER + 3 is therefore answered inside this call and never
        // appears in m.
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            // The message that ends the loop is not dispatched, so the recorder never sees it.
            if (m.message == WM_USER + 2)
                break;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        SetEvent(outOfLoop);
        r = 0;
        return true;
    });
    // Here w is the WPARAM and hides the window of the same name: 21 comes in and 42 goes back as
    // the result of the send.
    Recorder::Get().On(WM_USER + 3, [](HWND, UINT, WPARAM w, LPARAM, LRESULT& r) {
        r = static_cast<LRESULT>(w * 2);
        return true;
    });
    PostMessageW(w, WM_USER + 1, 0, 0);
    ASSERT_EQ(WaitForSingleObject(inLoop, 10000), WAIT_OBJECT_0);
    LRESULT r = SendMessageW(w, WM_USER + 3, 21, 0);
    EXPECT_EQ(r, 42) << "a thread in a nested loop answers sent messages";
    auto sent = Recorder::Get().Of(w, WM_USER + 3);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].thread, ui.Id());
    PostMessageW(w, WM_USER + 2, 0, 0);
    // The handler uses both events by reference, so they may be closed only once it is past its
    // last SetEvent.
    ASSERT_EQ(WaitForSingleObject(outOfLoop, 10000), WAIT_OBJECT_0);
    ui.Run([&] { DestroyWindow(w); });
    CloseHandle(inLoop);
    CloseHandle(outOfLoop);
}

TEST_F(UserMessages, SendersAnswerWhatIsSentToThemWhileTheyWait) {
    UiThread ui;
    HWND local = MakeWindow(WS_POPUP);
    HWND remote = nullptr;
    ui.Run([&] { remote = MakeWindow(WS_POPUP); });
    // The other thread's handler sends back to this thread's window before answering.
    Recorder::Get().On(WM_USER + 10, [&](HWND h, UINT, WPARAM, LPARAM, LRESULT& r) {
        // Handlers are found by message alone, so this one serves both windows and tells them
        // apart by handle. The test's thread waits in its send to remote, remote's thread sends to
        // local, the waiting thread answers 100, and 1 + 100 = 101 goes back. Recorder::Proc lets
        // go of its lock before it calls a handler; holding it would deadlock here, as the second
        // thread needs it to record its message.
        if (h == remote) {
            r = 1 + SendMessageW(local, WM_USER + 10, 0, 0);
        } else {
            r = 100;
        }
        return true;
    });
    EXPECT_EQ(SendMessageW(remote, WM_USER + 10, 0, 0), 101)
        << "the nested send was answered by the waiting sender";
    auto onLocal = Recorder::Get().Of(local, WM_USER + 10);
    ASSERT_EQ(onLocal.size(), 1u);
    EXPECT_EQ(onLocal[0].thread, GetCurrentThreadId());
    ui.Run([&] { DestroyWindow(remote); });
    DestroyWindow(local);
}

// A worker's send to a window that its thread destroys before it gets to the send fails
// with 1400, as do the worker's messages to that window afterwards and those to the windows
// of a thread that has ended.
TEST_F(UserMessages, WorkerMessagesToADestroyedWindowFail) {
    struct Outcome {
        // Starts at a value the failing calls do not give, so a 0 found later was really returned.
        LRESULT result = -1;
        DWORD error = 0;
    };
    auto sendAndWait = [](HWND w) {
        Outcome o;
        // The last error belongs to the thread, so it is cleared and read on the thread that
        // sends.
        SetLastError(0);
        o.result = SendMessageW(w, WM_USER + 2, 0, 0);
        o.error = GetLastError();
        return o;
    };
    auto sendWithTimeout = [](HWND w) {
        Outcome o;
        DWORD_PTR answer = 0;
        SetLastError(0);
        // The return value only tells success or failure; the handler's own result would go to
        // answer.
        o.result = SendMessageTimeoutW(w, WM_USER + 2, 0, 0, SMTO_NORMAL, 10000, &answer); // 0: failed
        o.error = GetLastError();
        return o;
    };
    struct Case {
        const char* what;
        std::function<Outcome(HWND)> send;
    } cases[] = {{"SendMessage", sendAndWait}, {"SendMessageTimeout", sendWithTimeout}};
    // The answer is non-zero so that a delivered message cannot pass for a failed one:
    // SendMessageW would return 5, not 0.
    Recorder::Get().On(WM_USER + 2, [](HWND, UINT, WPARAM, LPARAM, LRESULT& r) {
        r = 5;
        return true;
    });
    for (const auto& c : cases) {
        HWND doomed = nullptr, busy = nullptr;
        // Held by pointer so that the thread can be ended in the middle of the round, before the
        // last send. Each round needs a new one.
        auto ui = std::make_unique<UiThread>();
        ui->Run([&] {
            busy = MakeWindow(WS_POPUP);
            doomed = MakeWindow(WS_POPUP);
        });
        std::promise<void> inHandler;
        // Replaces the handler of the round before, whose promise and windows are gone. A promise
        // can be set only once, and one WM_USER + 1 is posted in each round.
        Recorder::Get().On(WM_USER + 1, [&](HWND, UINT, WPARAM, LPARAM, LRESULT& r) {
            inHandler.set_value();
            // Busy until the worker's send waits in the queue, then the window goes.
            for (int i = 0; i < 10000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            DestroyWindow(doomed);
            r = 0;
            return true;
        });
        ASSERT_TRUE(PostMessageW(busy, WM_USER + 1, 0, 0));
        // The worker may start only when the window's thread is inside the handler. Before that,
        // its message loop would answer the send with 5.
        ASSERT_EQ(inHandler.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        Outcome queued, again, post;
        // The first send waits in the queue while the window goes and returns only after that, so
        // the second send and the post find a handle that is already dead.
        std::thread worker([&] {
            queued = c.send(doomed);
            again = c.send(doomed);
            SetLastError(0);
            post.result = PostMessageW(doomed, WM_USER + 2, 0, 0);
            post.error = GetLastError();
        });
        worker.join();
        EXPECT_EQ(queued.result, 0) << c.what << " whose window went while it waited";
        EXPECT_EQ(queued.error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.what;
        EXPECT_EQ(again.result, 0) << c.what << " to the destroyed window";
        EXPECT_EQ(again.error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.what;
        EXPECT_EQ(post.result, FALSE);
        EXPECT_EQ(post.error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_TRUE(Recorder::Get().Of(doomed, WM_USER + 2).empty()) << "the destroyed window got nothing";

        ui.reset(); // the thread ends with its window
        EXPECT_FALSE(IsWindow(busy)) << "a thread's windows end with it";
        Outcome ended = c.send(busy);
        EXPECT_EQ(ended.result, 0) << c.what << " to a window of an ended thread";
        EXPECT_EQ(ended.error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.what;
    }
}

TEST_F(UserMessages, SendMessageTimeoutGivesUpOnABusyThread) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND w = nullptr;
    // A plain thread instead of a UiThread, because this one must not run a message loop while the
    // send waits.
    std::thread busy([&] {
        w = MakeWindow(WS_POPUP);
        SetEvent(made);
        WaitForSingleObject(release, 10000); // takes no messages meanwhile
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        DestroyWindow(w);
    });
    ASSERT_EQ(WaitForSingleObject(made, 10000), WAIT_OBJECT_0);
    // Starts at 7, so the 0 checked below shows that the failed call cleared it.
    DWORD_PTR result = 7;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(w, WM_USER, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT)) << "a send that times out fails with 1460";
    EXPECT_EQ(result, 0u);
    SetEvent(release);
    // The thread uses the events and w by reference, so it has to end before they do.
    busy.join();
    CloseHandle(release);
    CloseHandle(made);
}

TEST_F(UserMessages, MsgWaitWakesForObjectsAndForMessages) {
    // An auto-reset event: the wait that it satisfies also resets it, so the last wait can end
    // only through the message.
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(e);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    DWORD self = GetCurrentThreadId();
    // The join comes before the wait, so the message is already queued when the wait begins. With
    // one handle, the result for messages is WAIT_OBJECT_0 + 1.
    std::thread([&] {
        Sleep(20);
        PostThreadMessageW(self, WM_APP, 0, 0);
    }).join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1)
        << "a posted message ends the wait with WAIT_OBJECT_0 + count";
    MSG m;
    // Takes the message out, so that it is not left in this thread's queue for a later test.
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    CloseHandle(e);
}

// Gives the clock's reading as one number of nanoseconds: 3 s and 250 ns become 3000000250. The LL
// factor makes the product 64 bits wide.
long long CpuNs(clockid_t clock) {
    struct timespec t {};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// A thread blocked in GetMessage is parked, not polling: over a second of wall time its CPU
// clock (and the process's, the thread that waits here sleeping) hardly moves, with no timer,
// with a timer far ahead on the real clock and on a manual clock that does not move. The
// CPU clocks count only what these threads run, so a loaded machine does not disturb it.
TEST_F(UserMessages, AnIdleUiThreadIsParkedAndUsesNoCpu) {
    struct Case {
        const char* what;
        bool manual;
        UINT timerMs;
    } cases[] = {{"no timer", false, 0},
                 {"a timer a minute ahead", false, 60000},
                 {"a timer on a manual clock", true, 2000}};
    for (const auto& c : cases) {
        // The clock is switched before the thread and its timer exist, so the timer is set on the
        // manual clock.
        if (c.manual)
            win32test::SetClockMode(win32test::ClockMode::Manual());
        UiThread ui;
        HWND w = nullptr;
        clockid_t cpu{};
        bool haveClock = false;
        uint64_t before = win32test::IdleCount(ui.Id());
        ui.Run([&] {
            // Asked on the UI thread itself, since pthread_self has to name the thread to be
            // measured.
            haveClock = pthread_getcpuclockid(pthread_self(), &cpu) == 0;
            w = MakeWindow(WS_POPUP);
            if (c.timerMs)
                SetTimer(w, 1, c.timerMs, nullptr);
        });
        ASSERT_TRUE(haveClock);
        ASSERT_TRUE(win32test::WaitIdle(ui.Id(), before, 10000)) << c.what;
        EXPECT_TRUE(win32test::ThreadBlocked(ui.Id(), 5000)) << c.what << ": GetMessage parks the thread";
        const long long threadStart = CpuNs(cpu), processStart = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long threadUsed = CpuNs(cpu) - threadStart;
        const long long processUsed = CpuNs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        // The limits over one second are 10 ms (1 percent) for the thread and 50 ms (5 percent)
        // for the whole process, which includes the test's own thread.
        EXPECT_LT(threadUsed, 10000000LL) << c.what << ": an idle message loop must not poll";
        EXPECT_LT(processUsed, 50000000LL) << c.what << ": nothing else of the window layer polls either";
        EXPECT_TRUE(Recorder::Get().Of(w, WM_TIMER).empty()) << c.what;
        ui.Run([&] { DestroyWindow(w); });
    }
}

TEST_F(UserMessages, AKilledThreadLeavesItsMessageLoop) {
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Starts at 5 so that the -1 below must have been written by the thread after GetMessageW
    // returned.
    BOOL result = 5;
    DWORD error = 0;
    // The thread function captures nothing, as it has to convert to a plain function pointer, so
    // what it needs comes through this struct. The struct and the variables behind it live on the
    // test's stack; the wait for the thread's end keeps them valid long enough.
    struct Ctx {
        HANDLE started;
        BOOL* result;
        DWORD* error;
    } ctx{started, &result, &error};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            MSG m;
            // Makes the thread's message queue before started is set.
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
            SetEvent(c->started);
            *c->result = GetMessageW(&m, nullptr, 0, 0);
            *c->error = GetLastError();
            return 0;
        },
        &ctx, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(started, 10000), WAIT_OBJECT_0);
    // The thread is not cut off on the spot: its GetMessageW returns with an error, and the two
    // lines that store result and error still run. The wait on t must come before they are read.
    EXPECT_TRUE(TerminateThread(t, 9));
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(result, -1) << "GetMessage on a killed thread fails";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(t);
    CloseHandle(started);
}

} // namespace
