// The order of a pair's lock and its connection's mutex: a pair takes the connection mutex
// while it holds its own lock (its admission walks every connection's pairs from inside
// it), so the connection never waits for a pair's lock, nor calls into a pair, with its
// mutex held. Each test runs both sides on two threads at the point where the wrong order
// would stop them both; a watchdog ends the pair's side when it is still waiting after a
// few seconds (its waits then fail at once), so a wrong order fails the test instead of
// hanging it.
#include "ConnectionPulseFixture.h"

#include "Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace connectiontest;

namespace {

constexpr DWORD kDeadlockMs = 5000;

// A thread of the platform's own, so that the watchdog can end it.
class SideThread {
public:
    explicit SideThread(std::function<void()> body) : m_body(std::move(body)) {
        m_thread = CreateThread(nullptr, 0, &SideThread::Run, this, 0, nullptr);
    }
    ~SideThread() {
        if (m_thread)
            CloseHandle(m_thread);
    }
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;
    // TRUE when the thread ended within the time; else it is ended and FALSE returned.
    bool Finish(DWORD ms) {
        if (!m_thread)
            return false;
        if (WaitForSingleObject(m_thread, ms) == WAIT_OBJECT_0)
            return true;
        TerminateThread(m_thread, 1);
        return false;
    }

private:
    static DWORD WINAPI Run(LPVOID self) {
        static_cast<SideThread*>(self)->m_body();
        return 0;
    }
    std::function<void()> m_body;
    HANDLE m_thread = nullptr;
};

// Waits (bounded) until the flag is set.
bool Reached(const std::atomic<bool>& flag) {
    for (int i = 0; i < 500 && !flag.load(); ++i)
        Sleep(10);
    return flag.load();
}

class PairLockTest : public PulseTest {};

TEST_F(PairLockTest, AWalkWaitingForAPairsLockLetsThePairsAdmissionWalkTheConnection) {
    // The tray tip reads each pair's counts under the pair's lock while a pair, inside its
    // own lock, adds up every pair's transfers for its admission.
    CTelvaConnection& c = Ready();
    telvatest::FakeSession* pair = AddPair(c, 1);
    AddPair(c, 2, L"/Team");
    std::atomic<bool> pairLocked{false}, walkInPair{false}, admitted{false};
    SideThread admission([&] {
        pair->Lock();
        pairLocked = true;
        Reached(walkInPair);
        Sleep(50); // the walk is now waiting for this pair's lock
        UINT running = 0;
        c.ForEachSession([&](ISessionService* session) { running += session->GetJobCounters().unRunning; });
        admitted = true;
        pair->Unlock();
    });
    ASSERT_TRUE(Reached(pairLocked));
    SideThread tray([&] {
        UINT listed = 0;
        c.ForEachSession([&](ISessionService* session) {
            if (session == pair)
                walkInPair = true;
            listed += session->GetTrayCounts().unTotalActions;
        });
    });
    const bool admissionEnded = admission.Finish(kDeadlockMs);
    EXPECT_TRUE(admissionEnded) << "the pair's admission waited for the connection mutex for good";
    EXPECT_TRUE(tray.Finish(kDeadlockMs));
    EXPECT_TRUE(admitted.load());
}

} // namespace
