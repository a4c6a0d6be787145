// The pipe client against the scripted server: the records on the wire, the pipe's name,
// the reconnect after a server restart, the bounded waits on the clock and the busy and
// missing server.
#include "TelvaCachePipe.h"

#include "ScriptedPipeServer.h"
#include "TestEnv.h"
#include "TestHooks.h"

#include <atomic>
#include <thread>

namespace {

using telvatest::PipeAnswer;
using telvatest::ScriptedPipeServer;

// Each test puts a scripted server under the client's own pipe name. Where a wait is measured, the
// clock is manual, Transact runs on a second thread through Start, and the test's thread moves the
// time, so a limit of two seconds is checked to the millisecond without waiting for it.
class CachePipeTest : public telvatest::TelvaTest {
protected:
    // The real clock comes back before the base class cleans up, so a manual clock never reaches
    // the next test.
    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        telvatest::TelvaTest::TearDown();
    }

    static TelvaPipeReply Cleared() {
        TelvaPipeReply reply;
        std::memset(&reply, 0, sizeof(reply));
        return reply;
    }

    // Runs one transaction on another thread and waits until it blocks on the clock.
    struct Pending {
        std::thread thread;
        // The worker writes id and result while the test's thread reads them, hence the atomics.
        // An id of 0 means not yet running; a result of -1 means Transact has not returned, then 1
        // or 0 is what it gave.
        std::atomic<DWORD> id{0};
        std::atomic<int> result{-1};
        void Join() { thread.join(); }
    };
    // Returns once the worker has published its id, or after 5000 short sleeps; whether it is
    // blocked yet is for the caller to check with ThreadBlocked. The worker holds p, pipe and
    // reply by reference, so Join has to come before any of them leaves scope.
    static void Start(Pending& p, CTelvaCachePipe& pipe, TelvaPipeReply& reply, int command, int param = 0) {
        p.thread = std::thread([&p, &pipe, &reply, command, param] {
            p.id = GetCurrentThreadId();
            p.result = pipe.Transact(L"C:\\A\\x.txt", &reply, command, param) ? 1 : 0;
        });
        // Real time: the test's clock may stand still.
        for (int i = 0; i < 5000 && p.id == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const std::wstring m_name = BuildCachePipeName();
};

TEST_F(CachePipeTest, TheRequestAndReplyHaveTheirFixedLayoutAndThePipeIsTheUsersOwn) {
    const std::wstring sid = GetUserSidString();
    EXPECT_EQ(sid.rfind(L"S-1-5-21-", 0), 0u) << "the token user's SID text";
    EXPECT_EQ(m_name, L"\\\\.\\Pipe\\VornTelvaCache" + sid);

    ScriptedPipeServer server(m_name);
    ASSERT_TRUE(server.Start());
    server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{3});
    server.SetAnswer(TELVA_PIPE_MENU_TEXT, PipeAnswer{-1, L"Share the link"}, 2);
    CTelvaCachePipe pipe;
    TelvaPipeReply reply = Cleared();
    ASSERT_TRUE(pipe.Transact(L"C:\\A\\x.txt", &reply, TELVA_PIPE_SYNC_STATE));
    EXPECT_EQ(reply.nResult, 3);
    reply = Cleared();
    ASSERT_TRUE(pipe.Transact(L"", &reply, TELVA_PIPE_MENU_TEXT, 2));
    EXPECT_EQ(std::u16string(reply.szText), u"Share the link");

    // 3 characters for the drive and 257 letters make 260, the longest path accepted; the one with
    // "b" added has 261.
    const std::wstring longest = L"C:\\" + std::wstring(257, L'a');
    ASSERT_EQ(longest.size(), 260u);
    ASSERT_TRUE(pipe.Transact(longest, &reply, TELVA_PIPE_SYNC_STATE));
    EXPECT_FALSE(pipe.Transact(longest + L"b", &reply, TELVA_PIPE_SYNC_STATE))
        << "a path past the field is refused, never cut";

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u) << "nothing sent for the refused path";
    for (const auto& request : seen)
        EXPECT_EQ(request.bytes, 532u) << "exactly one request record per request";
    // The command numbers are written out, because a comparison with the constants would still
    // pass if their values changed on the wire.
    EXPECT_EQ(seen[0].command, 1);
    EXPECT_EQ(seen[0].path, u"C:\\A\\x.txt");
    EXPECT_EQ(seen[1].command, 22);
    EXPECT_EQ(seen[1].param, 2);
    EXPECT_TRUE(seen[1].path.empty());
    EXPECT_EQ(seen[2].path, win32::WideToUtf16(longest)) << "260 characters arrive whole";
    EXPECT_TRUE(seen[2].zeroAt261);
    EXPECT_EQ(server.Connections(), 1u) << "one connection kept across requests";
}

TEST_F(CachePipeTest, AServerRestartedBetweenRequestsCostsOneReconnect) {
    auto first = std::make_unique<ScriptedPipeServer>(m_name);
    ASSERT_TRUE(first->Start());
    first->SetAnswer(TELVA_PIPE_ALIVE, PipeAnswer{1});
    CTelvaCachePipe pipe;
    TelvaPipeReply reply = Cleared();
    ASSERT_TRUE(pipe.Transact(L"", &reply, TELVA_PIPE_ALIVE));
    // The old server has to be gone before the second takes the same name. The client makes no
    // call in between, so it meets the lost connection inside its next Transact.
    first.reset();

    ScriptedPipeServer second(m_name);
    ASSERT_TRUE(second.Start());
    second.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{2});
    reply = Cleared();
    EXPECT_TRUE(pipe.Transact(L"C:\\A\\x.txt", &reply, TELVA_PIPE_SYNC_STATE));
    EXPECT_EQ(reply.nResult, 2) << "the caller sees a normal answer";
    EXPECT_EQ(second.Connections(), 1u);
    EXPECT_EQ(second.Requests().size(), 1u);
}

TEST_F(CachePipeTest, ASilentServerIsGivenUpOnTheClockAndTheNextRequestConnectsAnew) {
    ScriptedPipeServer server(m_name);
    ASSERT_TRUE(server.Start());
    server.SetAnswer(TELVA_PIPE_SYNC_STATE, PipeAnswer{.result = 3, .hang = true});
    server.SetAnswer(TELVA_PIPE_MENU_TEXT, PipeAnswer{.text = L"late", .hang = true});
    server.SetAnswer(TELVA_PIPE_ALIVE, PipeAnswer{1});
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaCachePipe pipe;

    struct Case {
        int command;
        DWORD timeoutMs;
    };
    size_t asked = 0;
    for (const Case c : {Case{TELVA_PIPE_SYNC_STATE, 2000}, Case{TELVA_PIPE_MENU_TEXT, 500}}) {
        TelvaPipeReply reply = Cleared();
        Pending p;
        Start(p, pipe, reply, c.command, 1);
        // The request must have reached the server before the clock moves: a thread blocked
        // earlier (while connecting) would otherwise start its reply wait after the advance.
        ++asked;
        for (int i = 0; i < 5000 && server.Requests().size() < asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(server.Requests().size(), asked);
        ASSERT_TRUE(win32test::ThreadBlocked(p.id, 5000));
        // One millisecond short of the limit, then the last one: 1999 and 1 for the sync state,
        // 499 and 1 for the menu text.
        win32test::AdvanceClock(c.timeoutMs - 1);
        EXPECT_EQ(p.result.load(), -1) << "command " << c.command << " still waits";
        win32test::AdvanceClock(1);
        p.Join();
        EXPECT_EQ(p.result.load(), 0)
            << "command " << c.command << " gives up after " << c.timeoutMs << " ms";
        EXPECT_EQ(reply.nResult, 0) << "the abandoned reply is never written";
    }
    TelvaPipeReply reply = Cleared();
    EXPECT_TRUE(pipe.Transact(L"", &reply, TELVA_PIPE_ALIVE));
    // Two abandoned requests and this one make 3. On a connection kept open, a late reply could be
    // taken for the answer to the next request.
    EXPECT_EQ(server.Connections(), 3u) << "each abandoned request closed its connection";
}

TEST_F(CachePipeTest, NoReplyBufferNoServerOrABusyServerGiveFalseWithinTheirBounds) {
    CTelvaCachePipe pipe;
    EXPECT_FALSE(pipe.Transact(L"C:\\A", nullptr, TELVA_PIPE_SYNC_STATE));
    EXPECT_EQ(win32test::PipeOpenAttempts(m_name), 0u) << "a null reply touches no pipe";

    TelvaPipeReply reply = Cleared();
    // The clock is still real here, so the call can run on this thread; with a manual clock nobody
    // would be left to advance a wait.
    EXPECT_FALSE(pipe.Transact(L"C:\\A", &reply, TELVA_PIPE_SYNC_STATE));
    EXPECT_EQ(win32test::PipeOpenAttempts(m_name), 3u) << "no server: three attempts";
    EXPECT_FALSE(pipe.IsConnected());

    // One client holds the only instance the server allows.
    ScriptedPipeServer server(m_name);
    server.SetMaxClients(1);
    ASSERT_TRUE(server.Start());
    CTelvaCachePipe holder;
    ASSERT_TRUE(holder.Transact(L"", &reply, TELVA_PIPE_ALIVE));
    EXPECT_TRUE(holder.IsConnected());

    win32test::SetClockMode(win32test::ClockMode::Manual());
    // The three attempts above and the holder's count under the same name, so only the difference
    // from here on is checked.
    const size_t before = win32test::PipeOpenAttempts(m_name);
    Pending p;
    Start(p, pipe, reply, TELVA_PIPE_SYNC_STATE);
    // The attempts fall at 0, 50 and 100 ms. Each round waits until the worker is blocked, sees
    // that 49 ms bring no new attempt, and lets the next millisecond start one. Two rounds are
    // enough for three attempts: the call returns after the third without another wait, or Join
    // would hang on the standing clock.
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(win32test::ThreadBlocked(p.id, 5000));
        EXPECT_EQ(win32test::PipeOpenAttempts(m_name) - before, attempt);
        win32test::AdvanceClock(49);
        EXPECT_EQ(win32test::PipeOpenAttempts(m_name) - before, attempt) << "50 ms between attempts";
        win32test::AdvanceClock(1);
    }
    p.Join();
    EXPECT_EQ(p.result.load(), 0);
    EXPECT_EQ(win32test::PipeOpenAttempts(m_name) - before, 3u);
    EXPECT_EQ(server.Connections(), 1u);
}

} // namespace
