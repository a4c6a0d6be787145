// The scanning thread: the sync signal's stop, the job of a view refresh, a stop in the
// middle of a pass; and the entry of a selective-sync change.
#include "IntakeTestSupport.h"

#include "FakeApplication.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using sessiontest::IntakeTest;

class Scanning : public IntakeTest {
protected:
    void TearDown() override {
        if (m_session)
            StopScanning(*m_session);
        win32test::SetClockMode(win32test::ClockMode::Real());
        IntakeTest::TearDown();
    }
    // A pair that may work, with a pool of scan slots.
    CTelvaSession& OpenLive(size_t slots = 2) {
        CTelvaSession& s = OpenIntake(false);
        s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        m_window.SetScanSlots(slots, [] { return new CScanPathContext; });
        return s;
    }
    int Scan(CTelvaSession& s, const CString& path, BOOL waitForScan = FALSE, int refreshViewFlag = 0) {
        return s.AddScanAction(path, TRUE, TRUE, FALSE, waitForScan, FALSE, refreshViewFlag,
                               &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo,
                               &s.m_ViewPathInfo, &s.m_ViewPathInfo, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE,
                               0);
    }
    void StopScanning(CTelvaSession& s) {
        if (!s.m_hScanningThread)
            return;
        InterlockedExchange(&s.m_bStopScanningThread, 1);
        SetEvent(s.m_hScanningEvent);
        win32test::SetClockMode(win32test::ClockMode::Real());
        EXPECT_EQ(WaitForSingleObject(s.m_hScanningThread, 10000), WAIT_OBJECT_0);
        CloseHandle(s.m_hScanningThread);
        CloseHandle(s.m_hScanningEvent);
        s.m_hScanningThread = s.m_hScanningEvent = nullptr;
    }
    bool JobsCreated(size_t count) {
        for (int i = 0; i < 5000 && m_engine.JobCreations().size() < count; ++i)
            Sleep(1);
        return m_engine.JobCreations().size() >= count;
    }

    telvatest::FakeApplication m_app;
};

TEST_F(Scanning, AtSignalLevelSixEveryCycleGoesStraightToItsWaitLeavingTheQueuesAlone) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = OpenLive();
    m_connection.m_bSyncSignal = TRUE;
    m_connection.m_nSyncSignalLevel = 6;
    ASSERT_EQ(Scan(s, L("a")), 1);
    ASSERT_EQ(s.StartScanningThread(), 0u);
    EXPECT_EQ(s.StartScanningThread(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "one thread per pair";
    const DWORD thread = GetThreadId(s.m_hScanningThread);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(win32test::ThreadBlocked(thread, 5000)) << cycle;
        EXPECT_TRUE(s.m_bScanningIdle);
        EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 1u);
        EXPECT_EQ(m_window.m_nScanSlotRequests, 0);
        win32test::AdvanceClock(20000);
    }

    // Once the signal allows it, the next cycle takes the scan.
    m_connection.m_nSyncSignalLevel = 1;
    win32test::SetClockMode(win32test::ClockMode::Real());
    SetEvent(s.m_hScanningEvent);
    ASSERT_TRUE(JobsCreated(1));
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 0u);
}

TEST_F(Scanning, TheFirstPassEndsOnceACycleHasWaitedForItsSyncWork) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = OpenLive();
    ASSERT_TRUE(s.m_bFirstSyncPass);
    m_connection.m_bSyncSignal = TRUE;
    m_connection.m_nSyncSignalLevel = 6;
    ASSERT_EQ(s.StartScanningThread(), 0u);
    ASSERT_TRUE(win32test::ThreadBlocked(GetThreadId(s.m_hScanningThread), 5000));
    EXPECT_TRUE(s.m_bFirstSyncPass) << "a cycle held at the signal's stop waited for nothing";

    m_connection.m_nSyncSignalLevel = 1;
    win32test::SetClockMode(win32test::ClockMode::Real());
    SetEvent(s.m_hScanningEvent);
    for (int i = 0; i < 5000 && s.m_bFirstSyncPass; ++i)
        Sleep(1);
    EXPECT_FALSE(s.m_bFirstSyncPass);
}

TEST_F(Scanning, AViewRefreshRunsWithoutTheViewAndTheSourceCache) {
    CTelvaSession& s = OpenLive();
    ASSERT_EQ(Scan(s, L("d"), FALSE, 0x4000), 1);
    ASSERT_EQ(s.StartScanningThread(), 0u);
    ASSERT_TRUE(JobsCreated(1));
    const fakenorb::JobCreation job = m_engine.JobCreations()[0];
    EXPECT_EQ(job.flagsLow, 0x4211u);
    EXPECT_EQ(job.flagsHigh, 0x200u) << "the connection allows special-character names";
    EXPECT_EQ(job.paths[0], std::wstring(L("d")));
    EXPECT_TRUE(job.paths[1].empty()) << "no view";
    EXPECT_TRUE(job.paths[3].empty()) << "no source cache";
    EXPECT_FALSE(job.paths[4].empty()) << "the destination cache stays";

    // An ordinary scan of the same folder carries the view and the scan bits.
    ASSERT_EQ(Scan(s, L("e")), 1);
    SetEvent(s.m_hScanningEvent);
    ASSERT_TRUE(JobsCreated(2));
    const fakenorb::JobCreation scan = m_engine.JobCreations()[1];
    EXPECT_EQ(scan.flagsLow, 0x10u | (s.m_bResumeEnable ? 0x100000u : 0u) | 0x200 | 0x1 | 0x10000);
    EXPECT_FALSE(scan.paths[1].empty());
}

TEST_F(Scanning, AStopDuringAPassGivesTheSlotBackAndLeavesTheRestQueued) {
    CTelvaSession& s = OpenLive(1);
    s.m_pfnProgressCallback = &sessiontest::KeepCounters; // the first scan never ends
    ASSERT_EQ(Scan(s, L("a"), TRUE), 1);
    ASSERT_EQ(Scan(s, L("b")), 1);
    ASSERT_EQ(Scan(s, L("c")), 1);
    ASSERT_EQ(s.StartScanningThread(), 0u);
    ASSERT_TRUE(JobsCreated(1));
    EXPECT_EQ(m_window.BusyScanSlots(), 1u);
    InterlockedExchange(&s.m_bStopScanningThread, 1);
    ASSERT_EQ(WaitForSingleObject(s.m_hScanningThread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m_window.BusyScanSlots(), 0u);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 2u);
    EXPECT_EQ(m_engine.JobCreations().size(), 1u);
}

// A stop that comes between the take of an action and its job puts the action back: here
// the one that ends the first scan, so the pair still leaves its scanning state once the
// stop lifts (dropped, it kept the pair scanning until the next re-sync).
TEST_F(Scanning, AStopBetweenTheTakeAndTheJobPutsTheActionBackAndTheFirstScanStillEnds) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = OpenLive();
    s.m_bScanning = 1;
    m_connection.m_bSyncSignal = TRUE;
    m_window.m_scanSlotHook = [this] { m_connection.m_nSyncSignalLevel = 6; };
    ASSERT_EQ(s.AddScanAction(L("a"), TRUE, TRUE, TRUE, FALSE, FALSE, 0, &s.m_MonitoredPathInfo,
                              &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr, &s.m_ViewPathInfo, FALSE, FALSE,
                              TRUE, FALSE, FALSE, FALSE, 0),
              1);
    ASSERT_EQ(s.StartScanningThread(), 0u);
    ASSERT_TRUE(win32test::ThreadBlocked(GetThreadId(s.m_hScanningThread), 5000));
    EXPECT_EQ(m_window.m_nScanSlotRequests, 1);
    EXPECT_EQ(m_window.BusyScanSlots(), 0u);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 1u) << "the action taken is queued again";
    EXPECT_TRUE(m_engine.JobCreations().empty());
    EXPECT_TRUE(s.m_bScanning);

    m_window.m_scanSlotHook = nullptr;
    m_connection.m_nSyncSignalLevel = 1;
    win32test::SetClockMode(win32test::ClockMode::Real());
    SetEvent(s.m_hScanningEvent);
    ASSERT_TRUE(JobsCreated(1));
    EXPECT_EQ(m_engine.JobCreations()[0].paths[0], std::wstring(L("a")));
    for (int i = 0; i < 5000 && s.m_bScanning; ++i)
        Sleep(1);
    EXPECT_FALSE(s.m_bScanning) << "the first scan's end ran";
}

// Scan work queued while a cycle ends (here by the conflict prompt of its after-passes) is
// taken at once: its wake-up came before the thread reset its event for the idle wait, which
// under the manual clock never times out.
TEST_F(Scanning, ScanWorkQueuedAsACycleEndsIsTakenWithoutWaitingForTheIdleTimeOut) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = OpenLive();
    s.m_ConflictFileList.emplace_back();
    auto queued = std::make_shared<std::atomic<bool>>(false);
    m_window.m_enginePromptHook = [this, &s, queued](int kind, ISessionService*) {
        if (kind == 1 && !queued->exchange(true))
            Scan(s, L("late"));
        return FALSE;
    };
    ASSERT_EQ(s.StartScanningThread(), 0u);
    for (int i = 0; i < 500 && m_engine.JobCreations().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(queued->load());
    EXPECT_EQ(m_engine.JobCreations().size(), 1u);
    StopScanning(s);
    m_window.m_enginePromptHook = nullptr;
}

TEST_F(Scanning, ASelectiveSyncChangeOfADisabledPairOnlyStoresTheList) {
    CTelvaSession& s = OpenLive();
    s.m_bIsSyncingPath = 0;
    EXPECT_EQ(s.ApplySelectiveSyncChange(nullptr, {L"/x"}, {L"/"}, TRUE), 1);
    EXPECT_EQ(s.m_SelectiveSyncFolders, (std::vector<CString>{L"/x"}));
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 0u);
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), 0u);
}

TEST_F(Scanning, ASelectiveSyncChangeOfTheWholePairIncludesEveryExcludedFolderAgain) {
    CTelvaSession& s = OpenLive();
    s.m_SelectiveSyncFolders = {L"/a", L"/b/c"};
    EXPECT_EQ(s.ApplySelectiveSyncChange(nullptr, {}, {L"/"}, FALSE), 1);
    EXPECT_TRUE(s.m_SelectiveSyncFolders.empty());
    EXPECT_TRUE(s.m_ScanFileActQue.FindPath(L("a"), TRUE, 0));
    EXPECT_TRUE(s.m_ScanFileActQue.FindPath(L("b\\c"), TRUE, 0));

    // A changed folder counts when it is an excluded one, lies below one or above one.
    s.m_ScanFileActQue.RemoveAll();
    s.m_SelectiveSyncFolders = {L"/a", L"/b/c"};
    EXPECT_EQ(s.ApplySelectiveSyncChange(nullptr, {L"/a"}, {L"/b", L"/z", L"/a/d"}, FALSE), 1);
    EXPECT_TRUE(s.m_ScanFileActQue.FindPath(L("b"), TRUE, 0));
    EXPECT_TRUE(s.m_ScanFileActQue.FindPath(L("a\\d"), TRUE, 0));
    EXPECT_FALSE(s.m_ScanFileActQue.FindPath(L("z"), TRUE, 0));
}

} // namespace
