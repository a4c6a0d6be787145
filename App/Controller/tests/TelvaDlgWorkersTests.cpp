// The controller's sync-now and quota workers and the remote wipe of a connection.
#include "FakePairsFixture.h"


#include "Clock.h"

namespace configtest {
namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;

// Runs the controller's background jobs against fake connections and counts what they were told to
// do. The sync-now queue is stepped by hand on the test's thread, while the quota and wipe workers
// run as real threads. The quota test drives a manual clock, and the wipe test pumps messages
// until the worker has reported its end.
class Workers : public FakePairsTest {
protected:
    void TearDown() override {
        // Workers are stopped before the clock mode changes and the fixture they use is taken
        // down.
        if (m_dlg)
            m_dlg->StopWorkerThreads();
        win32test::SetClockMode(win32test::ClockMode::Real());
        FakePairsTest::TearDown();
    }
};

TEST_F(Workers, ABusySessionHoldsTheSyncNowQueueUntilItsScanEnds) {
    FakeConnection* connection = AddConnection(1);
    FakeSession* first = AddSession(connection, 7);
    FakeSession* second = AddSession(connection, 8);
    // No session has the number 99, so the middle entry stands for one that has gone.
    m_dlg->m_SyncNowList = {{connection, 7}, {connection, 99}, {connection, 8}};
    connection->SetWatchDogRunning(7, true);

    // The step keeps its place in these two variables between calls, so the same pair must be
    // passed each time.
    CTelvaDlg::SyncNowRequest pending;
    bool hasPending = false;
    m_dlg->RunSyncNowStep(pending, hasPending);
    EXPECT_TRUE(hasPending);
    EXPECT_EQ(first->m_nSyncNows.load(), 1);
    EXPECT_EQ(second->m_nSyncNows.load(), 0) << "waits for the first";
    m_dlg->RunSyncNowStep(pending, hasPending);
    EXPECT_EQ(first->m_nSyncNows.load(), 1) << "told once";
    EXPECT_EQ(m_dlg->m_SyncNowList.size(), 3u);

    connection->SetWatchDogRunning(7, false);
    // This one step finishes session 7, skips 99 and tells session 8, whose scan is not running,
    // so the queue ends up empty.
    m_dlg->RunSyncNowStep(pending, hasPending);
    EXPECT_FALSE(hasPending);
    EXPECT_EQ(second->m_nSyncNows.load(), 1) << "a gone session is passed over";
    EXPECT_TRUE(m_dlg->m_SyncNowList.empty());
}

TEST_F(Workers, TheFirstQuotaRefreshComesTwelveHoursAfterTheStart) {
    FakeConnection* connection = AddConnection(1);
    win32test::SetClockMode(win32test::ClockMode::Manual());
    ASSERT_EQ(m_dlg->StartUpdateQuotaThread(), 0u);
    const DWORD id = GetThreadId(m_dlg->m_hUpdateQuotaThread);
    // The clock may move only once the thread is waiting; moved earlier, the advance could pass
    // before the wait began.
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 20000));
    EXPECT_EQ(connection->m_nVolumeRefreshes.load(), 0) << "the sign-in read the figures";
    // 12 * 60 * 60 * 1000 = 43200000 ms; one second less must not trigger the refresh.
    win32test::AdvanceClock(43200000 - 1000);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 20000));
    EXPECT_EQ(connection->m_nVolumeRefreshes.load(), 0);
    win32test::AdvanceClock(1000);
    // The refresh happens on the worker's thread, so the test polls for it, with a limit.
    for (int i = 0; i < 20000 && connection->m_nVolumeRefreshes == 0; ++i)
        win32test::ThreadInTimedWait(id, 1);
    EXPECT_EQ(connection->m_nVolumeRefreshes.load(), 1);
    EXPECT_EQ(connection->m_volumeRefreshArgs, std::make_pair(BOOL(0), BOOL(1)));
}

TEST_F(Workers, ARemoteWipeRunsOnlyForAListedConnectionThatAsksForIt) {
    CreateWindow();
    FakeConnection* connection = AddConnection(1);
    connection->m_nLastConnectError = -5;
    m_dlg->SendMessage(WM_TELVA_DEVICE_WIPED, 0, reinterpret_cast<LPARAM>(connection));
    EXPECT_TRUE(m_dlg->m_RemoteWipeList.empty()) << "another error";
    EXPECT_EQ(connection->m_nWipes.load(), 0);

    connection->m_nLastConnectError = -22;
    // An entry added by hand stands for a running worker, so the request that follows starts none.
    m_dlg->m_RemoteWipeList.push_back({connection, nullptr});
    m_dlg->SendMessage(WM_TELVA_DEVICE_WIPED, 0, reinterpret_cast<LPARAM>(connection));
    EXPECT_EQ(m_dlg->m_RemoteWipeList.size(), 1u) << "one worker runs already";
    EXPECT_EQ(connection->m_nWipes.load(), 0);
    EXPECT_EQ(m_dlg->SendMessage(WM_TELVA_WORKER_FINISHED, 0, 12345), 0) << "not listed";
    // The finished message takes the entry off the list, which lets the next request start a
    // worker.
    EXPECT_EQ(m_dlg->SendMessage(WM_TELVA_WORKER_FINISHED, 0, reinterpret_cast<LPARAM>(connection)), 0);
    EXPECT_TRUE(m_dlg->m_RemoteWipeList.empty());

    // The worker wipes and logs the connection out, then tells the controller it ended.
    m_dlg->SendMessage(WM_TELVA_DEVICE_WIPED, 0, reinterpret_cast<LPARAM>(connection));
    EXPECT_EQ(m_dlg->m_RemoteWipeList.size(), 1u);
    // The worker's end arrives as a message, so the list empties only while messages are pumped;
    // the count keeps a failure from hanging the test.
    for (int i = 0; i < 5000 && !m_dlg->m_RemoteWipeList.empty(); ++i) {
        RunMessages();
        Sleep(1);
    }
    EXPECT_TRUE(m_dlg->m_RemoteWipeList.empty());
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0) << "logged out";
}

} // namespace
} // namespace configtest
