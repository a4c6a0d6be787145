// Admission, dispatch and the stop test: the pair's own refusals before the main window's
// limits, a pool without a free slot, counters found broken, a dispatch that cannot run its
// executor, the folder-first download that gives way to a waiting file, and each condition
// of the stop test and of the share-ready test on its own.
#include "ActionTestSupport.h"

#include <thread>

namespace {

using sessiontest::ActionTest;
using sessiontest::TestAction;

// Runs the session's dispatch machinery against a main window whose limits and slot pool the tests
// control. An action passes three stages: admission raises the checked counters, a slot is taken
// from the pool, and MonitorDispatchAction runs it or gives the counters back. The tests break one
// stage at a time and check that counters, queues and slots end up balanced. RunPassUntil runs an
// endless pass on a second thread and stops it through the session's stop flag and event. The
// later tests leave dispatch aside and check the stop test, its latch, the share-ready test and
// the list of slave ids.
class Dispatch : public ActionTest {
protected:
    // Runs a pass on a thread of its own until `done` holds (bounded), then stops it.
    template <typename Pass, typename Done>
    void RunPassUntil(CTelvaSession& s, Pass pass, Done done, bool upload) {
        std::thread runner([&] { pass(); });
        // Gives up after 1000 sleeps of 5 ms without reporting a failure itself; the caller's own
        // checks show whether the condition was reached.
        for (int i = 0; i < 1000 && !done(); ++i)
            Sleep(5);
        (upload ? s.m_bStopUploadThread : s.m_bStopDownloadThread) = 1;
        // The stop flag is set before the event, so a pass woken by the event finds it already
        // raised.
        SetEvent(upload ? s.m_hUploadEvent : s.m_hDownloadEvent);
        // The thread's lambda refers to this function's parameters, so it has to end before the
        // function returns.
        runner.join();
        WaitQuiet(s);
    }
};

TEST_F(Dispatch, WhileScanningOnlyForcedAdmissionsPass) {
    CTelvaSession& s = OpenLive();
    s.m_bScanning = 1;
    // The scanning flag is the pair's own reason to refuse, so neither the window's admission list
    // nor the counters may change.
    EXPECT_EQ(CTelvaSession::MonitorPreStartAction(&s, FALSE, 1, FALSE, FALSE), 0);
    EXPECT_TRUE(m_window.Admissions().empty()) << "refused before the main window is asked";
    EXPECT_EQ(s.m_unCheckedJobs, 0u);

    // The pair is still scanning; the TRUE at the end is what lets this request through.
    CFileAction* slot = CTelvaSession::AcquireDispatchSlot(&s, 0, 1, FALSE, TRUE);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(s.m_unCheckedJobs, 1u);
    EXPECT_EQ(s.m_unCheckedUploadJobs, 1u);
    ASSERT_EQ(m_window.Admissions().size(), 1u);
    EXPECT_TRUE(m_window.Admissions()[0].small);
    // Called without a slot, this gives back what the admission counted. The slot was never
    // dispatched, so it goes back to the window separately.
    s.MonitorDispatchAction(nullptr, 1, FALSE);
    m_window.ReleaseActionSlot(slot);
    EXPECT_EQ(s.m_unCheckedJobs, 0u);
    EXPECT_EQ(s.m_unCheckedUploadJobs, 0u);
}

TEST_F(Dispatch, AnExhaustedPoolGivesTheCountersBackAndLeavesTheActionStored) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(10));
    // A pool of no slots: the window can admit the action, but there is nothing to run it in.
    m_window.SetActionSlots(0, nullptr);
    Touch("a.txt", "a");
    TestAction a;
    Upload(a, s, FILE_ACTION_ADDED, "a.txt");
    s.m_SyncUploadFileActQue.InsertAtTail(Queued(a));
    // Waiting for three admissions shows that the pass tries again after a failed round, and that
    // each round returns its counters; otherwise they would add up.
    RunPassUntil(
        s, [&] { s.ProcessSyncUploadFileAction(); }, [&] { return m_window.Admissions().size() >= 3; }, true);
    EXPECT_GE(m_window.Admissions().size(), 3u);
    for (const auto& call : m_window.Admissions())
        EXPECT_TRUE(call.admitted) << "the main window admitted, the pool had nothing";
    EXPECT_EQ(s.m_unCheckedJobs, 0u);
    EXPECT_EQ(s.m_unCheckedUploadJobs, 0u);
    // The action is still stored, so it can run once the pool has a slot again.
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
    EXPECT_EQ(Jobs(), 0u);
}

TEST_F(Dispatch, BrokenCountersAreLoggedAndResetBeforeTheMainWindowIsAsked) {
    CTelvaSession& s = OpenLive();
    // States that cannot be true: a total of 0 with two uploads in it, and a total of 0 with one
    // download in it.
    s.m_unCheckedJobs = 0;
    s.m_unCheckedUploadJobs = 2;
    s.m_unRunningJobs = 0;
    s.m_unRunningDownloadJobs = 1;
    EXPECT_EQ(CTelvaSession::MonitorPreStartAction(&s, TRUE, 1, FALSE, FALSE), 1);
    EXPECT_EQ(LogLinesWith(L"ERROR m_unCheckedJobs(0),m_unCheckedUploadJobs(2),m_unCheckedDownloadJobs(0)"),
              1u);
    EXPECT_EQ(LogLinesWith(L"ERROR m_unRunningJobs(0),m_unRunningUploadJobs(0),m_unRunningDownloadJobs(1)"),
              1u);
    // Without the reset the admission would raise the 2 to 3.
    EXPECT_EQ(s.m_unCheckedUploadJobs, 1u) << "reset, then raised by the admission";
    EXPECT_EQ(s.m_unCheckedJobs, 1u);
    EXPECT_EQ(s.m_unRunningDownloadJobs, 0u);
    s.MonitorDispatchAction(nullptr, 1, FALSE);
}

TEST_F(Dispatch, AnUploadWithoutDestinationRecordRunsNoExecutorAndWakesTheUploadThread) {
    CTelvaSession& s = OpenLive();
    s.m_bScanning = 0; // the first scan of the opening is over
    // A manual-reset event that starts unsignalled: once set it stays set, so the later check
    // cannot miss the signal.
    HANDLE scanning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.m_hScanningEvent = scanning;
    Touch("a.txt", "a");
    CFileAction* slot = CTelvaSession::AcquireDispatchSlot(&s, 0, 1, FALSE, FALSE);
    ASSERT_NE(slot, nullptr);
    // The slot is filled by hand with a source record and a destination name but no destination
    // record, which is the condition under test.
    auto* context = static_cast<CActionContext*>(slot->pContext);
    slot->Action = FILE_ACTION_ADDED;
    slot->FileName = L("a.txt");
    context->pSrcPathInfo = s.GetPathInfoSlot(&s.m_MonitoredPathInfo);
    context->SyncType = 1;
    context->AryDestination.Add(N("a.txt"));
    // Cleared here so that the signal found afterwards comes from this dispatch.
    ResetEvent(m_event);
    s.MonitorDispatchAction(slot, 0, 0);
    EXPECT_EQ(LogLinesWith(L"<< (" + std::wstring(L("a.txt")) + L") got processing."), 1u);
    // The dispatch writes its opening line, but the line for the action itself is missing, which
    // shows that no executor ran.
    EXPECT_EQ(LogLinesWith(L"(FILE_ACTION_ADDED)"), 0u);
    EXPECT_EQ(Jobs(), 0u);
    EXPECT_EQ(s.m_unCheckedJobs, 0u);
    EXPECT_EQ(s.m_unCheckedUploadJobs, 0u);
    EXPECT_EQ(s.m_unRunningDispatchThreads, 0u);
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(m_window.BusyActionSlots(), 0u);
    // The pair is idle and no marker folder is there: the scanning thread is woken.
    EXPECT_EQ(WaitForSingleObject(scanning, 0), WAIT_OBJECT_0);
    // Taken out of the session before it is closed, so the session holds no closed handle.
    s.m_hScanningEvent = nullptr;
    CloseHandle(scanning);
}

TEST_F(Dispatch, AFolderDownloadWaitingForItsSlotLetsAWaitingFileGoAsAFileAction) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(10));
    // With a limit of 0 the window turns down each folder-first request, which keeps the folder
    // waiting for the whole test.
    m_window.m_unFolderFirstLimit = 0;
    ::mkdir(P("nas/d").c_str(), 0755);
    TouchNas("f.txt", "file");
    TestAction folder, file;
    Download(folder, s, FILE_ACTION_ADDED, "d", TRUE);
    folder.action.IsProcessFolderFirst = 1;
    Download(file, s, FILE_ACTION_ADDED, "f.txt");
    s.m_SyncDownloadFolderActQue.InsertAtTail(Queued(folder));
    s.m_SyncDownloadFileActQue.InsertAtTail(Queued(file));
    RunPassUntil(
        s, [&] { s.ProcessDownloadFileAction(); }, [&] { return Jobs() >= 1; }, false);
    const auto calls = m_window.Admissions();
    ASSERT_GE(calls.size(), 2u);
    // The first request is the folder's and is refused. The second must come without the
    // folder-first mark, or the waiting file would be held back by the folder's limit.
    EXPECT_EQ(calls[0].type, 2);
    EXPECT_TRUE(calls[0].folderFirst);
    EXPECT_FALSE(calls[0].admitted);
    EXPECT_FALSE(calls[1].folderFirst);
    EXPECT_TRUE(calls[1].admitted);
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_EQ(LastJob().paths[0], std::wstring(N("f.txt")));
    // The fixed bits add up to 0x80040A; a session with resume enabled adds 0x100000, giving
    // 0x90040A.
    EXPECT_EQ(LastJob().flagsLow, 0xAu | 0x400 | 0x800000 | (s.m_bResumeEnable ? 0x100000u : 0u));
    EXPECT_EQ(s.m_SyncDownloadFolderActQue.GetCount(), 1u) << "the folder still waits for its own slot";
    EXPECT_EQ(s.m_SyncDownloadFileActQue.GetCount(), 0u);
    EXPECT_EQ(telvatest::ReadFileBytes(P("local/f.txt")), "file");
}

TEST_F(Dispatch, APausedPairsPassWaitsBetweenRoundsInsteadOfSpinning) {
    CTelvaSession& s = OpenLive();
    Touch("a.txt", "a");
    TestAction a;
    Upload(a, s, FILE_ACTION_ADDED, "a.txt");
    s.m_SyncUploadFileActQue.InsertAtTail(Queued(a));
    // Paused after the action is queued, so the pass has work it may not start.
    s.m_bSyncStatus = 0;
    DWORD id = 0;
    // CreateThread hands out the thread id that ThreadBlocked needs. The lambda captures nothing,
    // so it converts to a thread function and gets the session through its parameter.
    HANDLE pass = CreateThread(
        nullptr, 0,
        [](LPVOID session) -> DWORD {
            static_cast<CTelvaSession*>(session)->ProcessSyncUploadFileAction();
            return 0;
        },
        &s, 0, &id);
    ASSERT_NE(pass, nullptr);
    // A pass that spun through its rounds would not be found blocked.
    EXPECT_TRUE(win32test::ThreadBlocked(id, 2000)) << "the pass waits on its event";
    EXPECT_EQ(WaitForSingleObject(pass, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "work is left: it keeps waiting";
    s.m_bStopUploadThread = 1;
    SetEvent(s.m_hUploadEvent);
    // The wait is bounded, so a pass that ignored the stop flag would fail the test and not hang
    // it.
    EXPECT_EQ(WaitForSingleObject(pass, 5000), WAIT_OBJECT_0);
    CloseHandle(pass);
    EXPECT_TRUE(m_window.Admissions().empty());
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
}

// ---------------------------------------------------------------------------------------
// The stop test

TEST_F(Dispatch, TheStopTestOneConditionAtATime) {
    CTelvaSession& s = OpenLive();
    // The registered path has to be set, since the volume cases are judged by comparing the
    // current path with it.
    s.m_strRegVolumePath = L"/share/CACHEDEV1_DATA";
    // Each entry changes one thing in an otherwise good state. Three of them must not stop the
    // pair: the unchanged state, an empty volume path, which does not count as a moved volume, and
    // error code 5, while code 4 does stop it.
    const struct {
        const char* name;
        std::function<void()> set;
        BOOL stop;
    } cases[] = {
        {"nothing wrong", [] {}, 0},
        {"closing", [&] { s.m_bExit = 1; }, 1},
        {"disabled", [&] { s.m_bIsSyncingPath = 0; }, 1},
        {"paused", [&] { s.m_bSyncStatus = 0; }, 1},
        {"not valid", [&] { s.m_bIsValidSession = 0; }, 1},
        {"connection not ready", [&] { m_connection.SetReady(false); }, 1},
        {"no access", [&] { s.m_nPrivilege = 0; }, 1},
        {"access unknown", [&] { s.m_nPrivilege = -1; }, 1},
        {"read-deletable", [&] { s.m_bReadDeletable = 1; }, 1},
        {"locked", [&] { s.m_bIsLocked = 1; }, 1},
        {"volume moved", [&] { s.m_strVolumePath = L"/share/CACHEDEV2_DATA"; }, 1},
        {"volume path gone", [&] { s.m_strVolumePath = L""; }, 0},
        {"local disk low", [&] { s.m_dwSessionErrorCode = 5; }, 0},
        {"pair stopped", [&] { s.m_dwSessionErrorCode = 4; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a case can change is put back first, because the setters leave their change
        // in place.
        s.m_bExit = 0;
        s.m_bIsSyncingPath = s.m_bSyncStatus = s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        s.m_nPrivilege = 2;
        s.m_bReadDeletable = s.m_bIsLocked = 0;
        s.m_strVolumePath = s.m_strRegVolumePath;
        s.m_dwSessionErrorCode = 0;
        // Shows that the base state is good, and also that the stop latched by the case before has
        // been lifted.
        EXPECT_EQ(s.CheckStopAction(0), 0);
        c.set();
        EXPECT_EQ(s.CheckStopAction(0), c.stop);
        EXPECT_EQ(s.CheckStopAction(0), c.stop) << "latched: the same answer";
        s.m_bExit = 0;
    }
}

// The two tests disagree in both directions: error code 5 fails the share-ready test alone, and a
// paused pair fails the stop test alone.
TEST_F(Dispatch, TheShareReadyTestWantsNoDiskErrorButLetsAPausedPairThrough) {
    CTelvaSession& s = OpenLive();
    EXPECT_EQ(s.CheckShareReady(), 0);
    s.m_dwSessionErrorCode = 5;
    EXPECT_EQ(s.CheckShareReady(), 1);
    EXPECT_EQ(s.CheckStopAction(0), 0) << "the sync itself goes on with a low local disk";
    s.m_dwSessionErrorCode = 0;
    s.m_bSyncStatus = 0;
    EXPECT_EQ(s.CheckShareReady(), 0);
    EXPECT_EQ(s.CheckStopAction(0), 1);
}

TEST_F(Dispatch, WithoutTheLatchTheStatusIsRefreshedAtEveryCall) {
    CTelvaSession& s = OpenLive();
    const std::wstring line = L"Share folder read deletable";
    s.m_bReadDeletable = 1;
    // With the argument 1 each call looks at the state anew, so three calls write three lines.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.CheckStopAction(1), 1);
    EXPECT_EQ(LogLinesWith(line), 3u);
    // With 0, the first call writes the fourth line and latches the stop; the next two answer from
    // the latch and add none.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.CheckStopAction(0), 1);
    EXPECT_EQ(LogLinesWith(line), 4u) << "latched at the first call";
    s.m_bReadDeletable = 0;
    // The latch does not outlive its cause: once the state is good again the next call clears it.
    EXPECT_EQ(s.CheckStopAction(0), 0);
    EXPECT_FALSE(s.m_bActionStopped);
}

TEST_F(Dispatch, TheSlaveIdsAreThePairsAndItsTeamFoldersOnce) {
    CTelvaSession& s = OpenLive();
    // The slave id is the part before the tab. The spellings node2 and NODE2 count as one id, and
    // the first is kept; the last key has no tab and so no id.
    s.m_TeamFolderList = {L"node2\t/Team/a", L"NODE2\t/Team/b", L"node3\t/Team/c", L"/Team/d"};
    std::vector<CString> ids;
    s.CollectSlaveIDs(&ids);
    // The team folders' ids are held back as well while the pair has no id of its own.
    EXPECT_TRUE(ids.empty()) << "a pair without a slave id has none";
    s.m_strSlaveID = L"node1";
    s.CollectSlaveIDs(&ids);
    std::wstring joined;
    // A semicolon follows every id, so an empty one shows up as a second semicolon at the end.
    for (const CString& id : ids)
        joined += std::wstring(id.GetString()) + L";";
    // A key without a slave id (a team folder of the pair's own node) adds the empty id.
    EXPECT_EQ(win32::WideToUtf8(joined), "node1;node2;node3;;");
}

} // namespace
