// The login thread against the scripted engine on the manual clock: the network wait, the
// failed rounds and their back-off, the answers that park or end the thread, the stored
// token, the China-region cloud names and the cluster checks after the sign-in.
#include "ConnectionFixture.h"

#include "ScriptedShareManager.h"

#include "TelvaServiceDomains.h"

#include "Clock.h"
#include "NetworkList.h"
#include "NetworkState.h"
#include "Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace connectiontest;

namespace {

// The scripted NAS the login signs in to, by its one address.
const std::wstring kUrl = L"http://127.0.0.9:5000";

// Both flags are written by the login thread and read by the test, hence atomics. They are
// file-wide, so StartLogin clears them before each start; an id of 0 means the thread has not
// begun.
std::atomic<DWORD> g_loginThread{0};
std::atomic<bool> g_loginEnded{false};

// The login thread, telling the test which thread it is and when it has ended.
unsigned __stdcall TracedLogin(void* param) {
    // The id is stored before ConnectThread is entered, because the helpers pass it to
    // ThreadInTimedWait to learn whether the login is at rest on the clock.
    g_loginThread = GetCurrentThreadId();
    const unsigned result = CTelvaConnection::ConnectThread(param);
    // Set after ConnectThread has returned, so a test that sees TRUE also sees the state and error
    // code the login left behind.
    g_loginEnded = true;
    return result;
}

// Takes the keep-alive's place: it loops without a timeout and does nothing on each wake, and it
// ends when WaitWorkerEvent returns zero. A started keep-alive therefore has a live thread but
// adds no traffic of its own to the script.
unsigned __stdcall IdleKeepAlive(void* param) {
    while (static_cast<CTelvaConnection*>(param)->WaitWorkerEvent(ConnectionWorker::KeepAlive, INFINITE)) {
    }
    return 0;
}

// An address that does not answer: the next candidate, or the back-off.
fakenorb::OpenAnswer Unreachable() {
    fakenorb::OpenAnswer answer;
    answer.code = 53;
    answer.reached = 0;
    return answer;
}

// The NAS answered and refused with the code.
fakenorb::OpenAnswer Refused(int code) {
    fakenorb::OpenAnswer answer;
    answer.code = code;
    answer.reached = 1;
    return answer;
}

// Runs the real login thread against the script while time stands still. A test calls Prepared,
// scripts the answers, calls StartLogin, and then alternates between waiting for the thread to
// rest and moving the clock. The clock moves only when the test says so, so waits of minutes are
// checked to the millisecond.
class LoginTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        win32test::SetNetworkProbeAnswers(true, true);
        win32test::SetClockMode(win32test::ClockMode::Manual());
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, L"Main page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        m_window->m_hMainPage = m_page.GetSafeHwnd();
    }
    void TearDown() override {
        // The connection is stopped while the clock is still manual and the page still exists,
        // because the login thread waits on the one and posts to the other.
        if (m_connection)
            m_connection->Stop(0);
        win32test::SetClockMode(win32test::ClockMode::Real());
        m_page.DestroyWindow();
        ConnectionTest::TearDown();
    }

    // A connection that logs in at its one address, the scripted NAS, without a ping round.
    CTelvaConnection& Prepared() {
        // Tests with several cases call this once per case. The former connection is stopped and
        // dropped before its script is replaced, so no login thread of an earlier case works on
        // the new one.
        if (m_connection)
            m_connection->Stop(0);
        m_connection.reset();
        m_script = std::make_unique<fakenorb::Script>();
        CTelvaConnection& c = Opened();
        m_script->AddNas(kUrl, win32::PosixToWindowsPath(ScratchFolder("nas")), L"sid-1");
        c.m_bAutoConnect = FALSE;
        c.m_strLoginAddress = L"127.0.0.9";
        c.m_strDefaultAddress = L"127.0.0.9";
        c.m_wPort = 5000;
        // The address list is shared with the worker threads, so even this set-up change is made
        // under the connection's mutex.
        c.Lock();
        c.m_Addresses.clear();
        c.Unlock();
        // StartConnectThread now runs TracedLogin, which passes on to the real ConnectThread, so
        // the production login is what gets tested.
        c.SetWorkerBody(ConnectionWorker::Connect, TracedLogin);
        c.SetWorkerBody(ConnectionWorker::KeepAlive, IdleKeepAlive);
        return c;
    }

    void StartLogin(CTelvaConnection& c) {
        // Cleared before the start, as values left by an earlier case would let Ended or the loop
        // below succeed at once.
        g_loginEnded = false;
        g_loginThread = 0;
        ASSERT_EQ(c.StartConnectThread(), 0u);
        for (int i = 0; i < 5000 && g_loginThread.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(g_loginThread.load(), 0u);
    }

    // Sign-ins the script has seen since Prepared, failed ones included.
    size_t Opens() const { return m_script->Opens().size(); }

    // The login thread made `opens` sign-ins and now waits on the clock (or has ended).
    bool Settled(size_t opens) {
        // The first stage polls in real time, up to about 5 s, until the expected sign-in has been
        // made; the manual clock is not touched.
        for (int i = 0; i < 5000 && Opens() < opens; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Opens() < opens)
            return false;
        for (int i = 0; i < 500; ++i) {
            // The count is compared again once the thread rests or has ended, so one sign-in too
            // many fails as surely as one too few.
            if (g_loginEnded.load() || win32test::ThreadInTimedWait(g_loginThread, 10))
                return Opens() == opens;
        }
        return false;
    }

    // The login thread ended (within 5 s of real time, the clock standing still).
    static bool Ended() {
        for (int i = 0; i < 5000 && !g_loginEnded.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return g_loginEnded.load();
    }

    // Advances the clock by less than the wait the thread is in: it goes on waiting.
    ::testing::AssertionResult StillWaitsAfter(DWORD ms) {
        // The count is taken before the clock moves. A wait that ends too early shows up as an
        // extra sign-in, or as a thread no longer in a timed wait. Tests follow this with the last
        // millisecond, for example 59999 and then 1 for a one-minute wait.
        const size_t before = Opens();
        win32test::AdvanceClock(ms);
        if (!win32test::ThreadInTimedWait(g_loginThread, 5000))
            return ::testing::AssertionFailure() << "the login thread does not wait";
        if (Opens() != before)
            return ::testing::AssertionFailure() << "another sign-in after " << ms << " ms";
        return ::testing::AssertionSuccess();
    }

    // The WM_USER+2121 notices the main page got since the last look.
    int MainPageNotices() {
        int n = 0;
        MSG msg;
        // PM_REMOVE empties the page's queue, so a later call counts only newer notices. It must
        // run on the test's thread, which created the window and so owns its queue.
        while (PeekMessageW(&msg, m_page.GetSafeHwnd(), 0, 0, PM_REMOVE))
            n += msg.message == WM_USER + 2121 ? 1 : 0;
        return n;
    }

    // Counts over the recorded posts without clearing them, so the figure is a running total for
    // the test.
    int PostsToController(UINT message) const {
        int n = 0;
        for (const auto& post : m_window->Posted())
            n += post.message == message ? 1 : 0;
        return n;
    }

    CWnd m_page;
};

} // namespace

TEST_F(LoginTest, WithTheNetworkDownNothingIsTriedAndTheLoginFollowsWithinFiveSecondsOfItsReturn) {
    CTelvaConnection& c = Prepared();
    // Set after Prepared, since SetUp has made the probes answer; from here the probes and the
    // reported connectivity agree that there is no network.
    win32test::SetNetworkProbeAnswers(false, false);
    win32test::SetNetworkConnectivity(NLM_CONNECTIVITY_DISCONNECTED);
    StartLogin(c);
    for (int i = 0; i < 3; ++i) {
        // The thread must be seen waiting before each step, or the clock could move before the
        // wait begins and the step would be lost.
        ASSERT_TRUE(win32test::ThreadInTimedWait(g_loginThread, 5000));
        win32test::AdvanceClock(5000);
    }
    ASSERT_TRUE(win32test::ThreadInTimedWait(g_loginThread, 5000));
    EXPECT_EQ(Opens(), 0u);
    // Three full waits have passed and a fourth has begun, yet there is one notice.
    EXPECT_EQ(MainPageNotices(), 1) << "the notice is posted once";
    EXPECT_FALSE(c.m_bConnecting.load());

    win32test::SetNetworkProbeAnswers(true, true);
    win32test::SetNetworkConnectivity({});
    // The network is back, but the thread notices it when its present 5 s wait runs out: nothing
    // after 4999 ms, the sign-in after one more.
    EXPECT_TRUE(StillWaitsAfter(4999));
    win32test::AdvanceClock(1);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Opens(), 1u);
    EXPECT_TRUE(c.m_bIsValidConnection.load());
    EXPECT_EQ(c.m_nConnectError.load(), 0);
}

TEST_F(LoginTest, FailedRoundsWaitOneTwoFourEightTenMinutesAndASuccessResetsTheFactor) {
    CTelvaConnection& c = Prepared();
    // Five scripted failures; the sixth sign-in gets the NAS's ordinary successful answer.
    m_script->ScriptOpen(kUrl, std::vector<fakenorb::OpenAnswer>(5, Unreachable()));
    StartLogin(c);
    // The wait doubles up to 8 minutes and is then capped at 10 rather than reaching 16.
    const DWORD minutes[] = {1, 2, 4, 8, 10};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("round " + std::to_string(i + 1));
        ASSERT_TRUE(Settled(i + 1));
        EXPECT_TRUE(StillWaitsAfter(minutes[i] * 60000 - 1));
        // Read while the thread still waits: the factor is the length in minutes of the present
        // wait, and it grows for the next one.
        EXPECT_EQ(c.m_unRetryBackoff.load(), minutes[i]);
        win32test::AdvanceClock(1);
    }
    ASSERT_TRUE(Ended());
    const std::vector<fakenorb::OpenCall> opens = m_script->Opens();
    ASSERT_EQ(opens.size(), 6u);
    // The first round gives an address 15 s to answer, the second 60 s.
    EXPECT_EQ(opens[0].timeoutMs, 15000u);
    EXPECT_EQ(opens[1].timeoutMs, 60000u) << "after the first round";
    EXPECT_EQ(opens[5].result, 0);
    EXPECT_TRUE(c.m_bIsValidConnection.load());
    // Back from 10 to 1, so a later loss of the link starts again with the short wait.
    EXPECT_EQ(c.m_unRetryBackoff.load(), 1u);
    EXPECT_EQ(PostsToController(WM_USER + 1523), 1) << "the LAN search is asked once per thread";
}

TEST_F(LoginTest, ABusyNasIsAskedAgainAfterTwentySecondsWithoutCountingARound) {
    for (const int code : {-30, -31, -34}) {
        SCOPED_TRACE(code);
        CTelvaConnection& c = Prepared();
        m_script->ScriptOpen(kUrl, {Refused(code), Unreachable()});
        StartLogin(c);
        ASSERT_TRUE(Settled(1));
        EXPECT_EQ(c.m_nConnectError.load(), code);
        EXPECT_TRUE(StillWaitsAfter(19999));
        win32test::AdvanceClock(1);
        ASSERT_TRUE(Settled(2));
        // The first failed round waits one minute: the busy answer counted none.
        EXPECT_TRUE(StillWaitsAfter(59999));
        win32test::AdvanceClock(1);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Opens(), 3u);
        EXPECT_TRUE(c.m_bIsValidConnection.load());
    }
}

TEST_F(LoginTest, RefusedCredentialsParkTheThreadUntilAReconnectOrTheRetryMarker) {
    for (const bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "reconnect" : "retry marker");
        CTelvaConnection& c = Prepared();
        m_script->ScriptOpen(kUrl, {Refused(-10)});
        StartLogin(c);
        ASSERT_TRUE(Settled(1));
        // Three times 5 s pass without a sign-in, where a mere back-off would in time try again by
        // itself.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(StillWaitsAfter(5000)) << "parked";
        EXPECT_EQ(c.m_nConnectError.load(), -10);
        EXPECT_FALSE(c.m_bConnecting.load());
        if (reconnect) {
            // A reconnect wakes the parked thread with the clock standing still. The marker is a
            // plain flag that wakes nobody, so in the other case the clock must move 5 s before
            // the thread looks at it.
            c.ForceReconnect();
        } else {
            c.m_bRetryMarker = TRUE;
            win32test::AdvanceClock(5000);
        }
        ASSERT_TRUE(Ended());
        EXPECT_EQ(Opens(), 2u);
        EXPECT_EQ(c.m_nConnectError.load(), 0);
        EXPECT_TRUE(c.m_bIsValidConnection.load());
    }
}

TEST_F(LoginTest, AReconnectAskedForDuringAFailingAttemptIsNotWaitedThrough) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy NAS" : "unreachable address");
        CTelvaConnection& c = Prepared();
        fakenorb::OpenAnswer failing = busy ? Refused(-30) : Unreachable();
        // The request arrives while the sign-in is still in progress, before the thread has begun
        // to wait. If the login dropped it, the thread would wait on a clock nobody moves, and
        // Ended would fail after its 5 s of real time.
        failing.during = [&c] { c.ForceReconnect(); };
        m_script->ScriptOpen(kUrl, {failing});
        StartLogin(c);
        ASSERT_TRUE(Ended()) << "the next attempt follows without the minute's (or the busy 20 s) wait";
        EXPECT_EQ(Opens(), 2u);
        EXPECT_TRUE(c.m_bIsValidConnection.load());
    }
}

TEST_F(LoginTest, APasswordChangedDuringARefusedAttemptIsTriedAtOnce) {
    CTelvaConnection& c = Prepared();
    fakenorb::OpenAnswer refused = Refused(-10);
    // By the time the refusal arrives, the password it concerns is no longer the connection's, so
    // the thread does not park as it does for an unchanged one.
    refused.during = [&c] { c.m_strPassword = L"changed"; };
    m_script->ScriptOpen(kUrl, {refused});
    StartLogin(c);
    ASSERT_TRUE(Ended()) << "no wait on the clock";
    const std::vector<fakenorb::OpenCall> opens = m_script->Opens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].password, L"secret");
    EXPECT_EQ(opens[1].password, L"changed");
    EXPECT_EQ(c.m_nConnectError.load(), 0);
}

TEST_F(LoginTest, OnlyATokenTheNasRefusedIsDeletedAndTheNextOpenGoesWithoutIt) {
    const struct {
        fakenorb::OpenAnswer answer;
        bool kept;
        // Code -10 drops the token and signs in again without it; -21 keeps the token and leaves
        // the thread waiting; -19 and -6 keep it and end the thread after one sign-in.
        bool ends;
    } cases[] = {
        {Refused(-10), false, true}, {{-21, 0}, true, false}, {{-19, 0}, true, true}, {{-6, 0}, true, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.code);
        CTelvaConnection& c = Prepared();
        // The token exists twice, sealed in the registry and plain in memory, and the checks below
        // want both kept or both gone.
        ASSERT_TRUE(Load("[ConnectionInfo\\1\\LinkInfo]\n\"AuthToken\"=sz:\"sealed-token\"\n"));
        c.m_strAuthToken = L"tok-1";
        m_script->ScriptOpen(kUrl, {k.answer});
        StartLogin(c);
        ASSERT_TRUE(k.ends ? Ended() : Settled(1));
        const std::vector<fakenorb::OpenCall> opens = m_script->Opens();
        ASSERT_GE(opens.size(), 1u);
        EXPECT_EQ(opens[0].token, L"tok-1");
        EXPECT_EQ(Dump().find("AuthToken") != std::string::npos, k.kept) << Dump();
        EXPECT_EQ(c.m_strAuthToken == L"tok-1", k.kept);
        if (!k.kept) {
            ASSERT_EQ(opens.size(), 2u) << "the next open follows at once";
            EXPECT_EQ(opens[1].token, L"");
            EXPECT_TRUE(c.m_bIsValidConnection.load());
            continue;
        }
        EXPECT_EQ(opens.size(), 1u);
        EXPECT_EQ(c.m_nConnectError.load(), k.answer.code);
        if (k.answer.code == -21) {
            EXPECT_EQ(m_window->m_nProxyRefreshes.load(), 1) << "the proxy is asked again";
            // The token outlives the wait: the sign-in after the reconnect carries it again.
            c.ForceReconnect();
            ASSERT_TRUE(Ended());
            ASSERT_EQ(m_script->Opens().size(), 2u);
            EXPECT_EQ(m_script->Opens()[1].token, L"tok-1");
        }
    }
}

TEST_F(LoginTest, AChinaRegionCloudNameIsOpenedOnlyAsTheUsersOwnAddressWithoutAnAccount) {
    const std::wstring cloud = std::wstring(L"dev1") + TELVA_CLOUD_SUFFIX_REGION_2;
    for (const bool account : {true, false}) {
        SCOPED_TRACE(account ? "with an account" : "without");
        CTelvaConnection& c = Prepared();
        c.m_strLoginAddress = cloud.c_str();
        c.m_strDefaultAddress = cloud.c_str();
        c.m_strOzidEmail = account ? L"ann@example.com" : L"";
        StartLogin(c);
        if (account) {
            // Settled(0) would also accept a thread that has ended; here it has to be waiting.
            ASSERT_TRUE(win32test::ThreadInTimedWait(g_loginThread, 5000));
            // One minute is the first back-off, and the factor then stands at 2, although no
            // address was opened.
            win32test::AdvanceClock(60000);
            ASSERT_TRUE(win32test::ThreadInTimedWait(g_loginThread, 5000));
            EXPECT_EQ(Opens(), 0u) << "never opened";
            EXPECT_EQ(c.m_unRetryBackoff.load(), 2u) << "each turn counts as a failed round";
        } else {
            ASSERT_TRUE(Settled(1));
            EXPECT_EQ(m_script->Opens()[0].url, L"http://" + cloud + L":5000");
        }
    }
}

TEST_F(LoginTest, ANasWhoseClusterChangedEndsTheLoginWithItsCode) {
    const struct {
        const wchar_t* stored;
        const wchar_t* reported;
        int code;
    } cases[] = {
        {L"", L"node-2", -27}, {L"node-1", L"node-2", -6}, {L"node-1", L"", -28}, {L"node-1", L"NODE-1", 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.code));
        CTelvaConnection& c = Prepared();
        c.m_strSlaveID = k.stored;
        telvatest::ScriptedShareManager sharing;
        c.m_pShareManager = &sharing;
        NorbConnectionInformation info{};
        wcscpy(info.szSlaveID, k.reported);
        m_script->SetInformation(kUrl, NORB_CI_SLAVE, info);
        StartLogin(c);
        ASSERT_TRUE(Ended());
        // Each mismatch ends the thread after a single sign-in; there is no back-off and no second
        // try.
        EXPECT_EQ(Opens(), 1u);
        EXPECT_EQ(c.m_nConnectError.load(), k.code);
        const bool connected = k.code == 0;
        EXPECT_EQ(c.m_bIsValidConnection.load() != 0, connected);
        // The worker table is read under the connection's mutex, as other threads may change it.
        c.Lock();
        const bool keepAlive = c.Worker(ConnectionWorker::KeepAlive).hThread != nullptr;
        c.Unlock();
        EXPECT_EQ(keepAlive, connected) << "the keep-alive runs only for the linked NAS";
        EXPECT_EQ(sharing.m_hConnection != nullptr, connected) << "the sharing manager's engine connection";
        // The sharing manager lives for this pass of the loop only. The connection is stopped
        // first and its pointer cleared next, or it would keep the address of a destroyed object.
        c.Stop(0);
        c.m_pShareManager = nullptr;
        if (!connected) {
            EXPECT_EQ(Logged(L"ConnectFinish connect failed(" + std::to_wstring(k.code) + L")"), 1);
        }
    }
}

// The engine's connection information tells the newer team-folder interface with the sync
// service's CGI; the team folders and their share checks follow it.
TEST_F(LoginTest, TheSyncServicesCgiGivesTheConnectionTheNewerTeamFolderInterface) {
    for (const int syncCgi : {1, 0}) {
        SCOPED_TRACE(syncCgi);
        CTelvaConnection& c = Prepared();
        telvatest::ScriptedShareManager sharing;
        c.m_pShareManager = &sharing;
        NorbConnectionInformation info{};
        // Both values are reported by the NAS, so the 0 case shows that an explicit no leaves the
        // older interface in place.
        info.bSyncCGI = syncCgi;
        m_script->SetInformation(kUrl, NORB_CI_SYNC_CGI, info);
        StartLogin(c);
        ASSERT_TRUE(Ended());
        ASSERT_TRUE(c.m_bIsValidConnection.load());
        EXPECT_EQ(c.IsTeamFolderEnabled() != 0, syncCgi != 0);
        // Stopped before the pointer is cleared, and both before the local sharing manager goes
        // out of scope.
        c.Stop(0);
        c.m_pShareManager = nullptr;
    }
}
