// The pair's work queues: sync actions with their skip rules and memory check, scan and
// build-cache actions and the order the scanning thread takes them in, the waits, the
// flush; and the job starts with their counters and the paths a job marks as its own.
#include "IntakeTestSupport.h"

#include "FakeApplication.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

using sessiontest::IntakeTest;

class Queues : public IntakeTest {
protected:
    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        IntakeTest::TearDown();
    }

    // An upload of a local path (the view tree marked only when asked).
    int Upload(CTelvaSession& s, const CString& path, BOOL isDir = FALSE, BOOL skipCheck = FALSE,
               DWORD code = FILE_ACTION_ADDED, bool withView = true) {
        return s.AddSyncAction(path, L"", L"", L"", isDir, FALSE, code, 1, &s.m_MonitoredPathInfo,
                               withView ? &s.m_ViewPathInfo : nullptr, &s.m_DestPathInfo, nullptr, nullptr,
                               FALSE, skipCheck, 5, L"", 0);
    }
    int Scan(CTelvaSession& s, const CString& path, BOOL noDupCheck = FALSE) {
        return s.AddScanAction(path, TRUE, TRUE, FALSE, FALSE, FALSE, 0, &s.m_MonitoredPathInfo,
                               &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr, nullptr, FALSE, noDupCheck,
                               TRUE, FALSE, FALSE, FALSE, 0);
    }
    int BuildCache(CTelvaSession& s, const CString& path) {
        return s.AddBuildCacheAction(path, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, 0x1000000,
                                     &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, nullptr,
                                     nullptr, FALSE);
    }
    // The intake set-up of a pair that may work: valid and connected.
    CTelvaSession& OpenLive(bool withTable = true) {
        CTelvaSession& s = OpenIntake(withTable);
        s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        return s;
    }
    // What the intake set-up opened, closed so that the next case opens afresh.
    void CloseIntake() {
        m_session->m_pUploadActionTable = nullptr;
        m_session->m_hUploadEvent = nullptr;
        m_session.reset();
        m_db.DBDisconnect();
        m_table = nullptr;
        CloseHandle(m_event);
        m_event = nullptr;
    }
    void GiveScanSlots(size_t count) {
        m_window.SetScanSlots(count, [] { return new CScanPathContext; });
    }
    static void QueueRecord(CFileActionQueue& queue, const CString& name) {
        auto* action = new CFileAction;
        action->FileName = name;
        queue.InsertAtTail(action);
    }
    static void ZeroCounters(CTelvaSession& s) {
        s.m_unScanningJobs = s.m_unBuildFullCacheJobs = s.m_unRunningJobs = 0;
        s.m_unRunningUploadJobs = s.m_unRunningDownloadJobs = s.m_unRunningSyncJobs = 0;
        s.m_bDuringFreeUpSpace = 0;
    }
    int StartJob(CTelvaSession& s, DWORD low, DWORD high) {
        return s.StartSync(&s.m_MonitoredPathInfo, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, nullptr,
                           L"", L"", L"", L"", L"", low, high, TRUE);
    }

    telvatest::FakeApplication m_app;
};

// ---------------------------------------------------------------------------------------
// Sync actions

TEST_F(Queues, TheSameUploadTwiceIsStoredOnceAndTheSecondIsLoggedAsADuplicate) {
    CTelvaSession& s = OpenLive();
    Touch("a.txt", "hello");
    EXPECT_EQ(Upload(s, L("a.txt")), 1);
    EXPECT_EQ(Upload(s, L("a.txt")), 0);
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 1);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 0u);
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::AddSyncAction(" + std::wstring(s.m_strNasRootPath) + L") Skip"),
              1u);
    EXPECT_EQ(LogLinesWith(L"(bDuplicate=1)(m_bSlientRelaunch=0))"), 1u);
    EXPECT_TRUE(EventSet());

    // Without the table the queue holds it, and tells the same duplicate.
    s.m_pUploadActionTable = nullptr;
    EXPECT_EQ(Upload(s, L("b.txt")), 1);
    EXPECT_EQ(Upload(s, L("b.txt")), 0);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
    EXPECT_EQ(LogLinesWith(L"(bDuplicate=1)(m_bSlientRelaunch=0))"), 2u);
}

TEST_F(Queues, AFileBeingTransferredIsSkippedUnlessTheCheckIsWaivedAndAFolderNever) {
    CTelvaSession& s = OpenLive(false);
    const struct {
        const char* name;
        BOOL isDir;
        BOOL skipCheck;
        int queued;
    } cases[] = {
        {"busy.txt", FALSE, FALSE, 0},
        {"waived.txt", FALSE, TRUE, 1},
        {"folder", TRUE, FALSE, 1},
    };
    for (const auto& c : cases) {
        s.m_mapProcessingFile[std::wstring(L(c.name))] = FILE_ACTION_MODIFIED;
        EXPECT_EQ(Upload(s, L(c.name), c.isDir, c.skipCheck, FILE_ACTION_MODIFIED), c.queued) << c.name;
    }
    EXPECT_EQ(LogLinesWith(L"(bDuplicate=0)(m_bSlientRelaunch=0))"), 1u) << "the busy file's skip";
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 2u);
}

TEST_F(Queues, WithoutTheTableActionsLeaveTheQueueInOrderAndTheMemoryCheckFallsOnEach2000th) {
    CTelvaSession& s = OpenLive(false);
    const auto name = [this](int i) { return L("f" + std::to_string(i) + ".txt"); };
    std::vector<int> checksAfter;
    for (int i = 1; i <= 4000; ++i) {
        ASSERT_EQ(Upload(s, name(i), FALSE, FALSE, FILE_ACTION_ADDED, false), 1) << i;
        if (i == 1999 || i == 2000 || i == 3999 || i == 4000)
            checksAfter.push_back(m_window.m_nMemoryChecks);
    }
    EXPECT_EQ(checksAfter, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::AddSyncAction("), 0u) << "no skip";
    for (int i = 1; i <= 4000; ++i) {
        CFileAction* head = nullptr;
        ASSERT_EQ(s.m_SyncUploadFileActQue.GetDataAtHead(&head, TRUE), 1);
        EXPECT_EQ(head->FileName, name(i));
        CFileActionQueue::DeleteAction(head);
        if (HasFailure())
            break;
    }
}

// ---------------------------------------------------------------------------------------
// Scan and build-cache actions

TEST_F(Queues, WhileAFullCacheJobRunsWaitingBuildWorkHoldsBackEveryScan) {
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    CTelvaSession& s = OpenLive(false);
    GiveScanSlots(2);
    EXPECT_EQ(BuildCache(s, L"\\Public\\deep"), 1);
    EXPECT_EQ(Scan(s, L("a")), 1);
    s.m_unScanningJobs = 1;
    s.m_unBuildFullCacheJobs = 1;
    EXPECT_EQ(s.PreScanningAction(), nullptr);
    EXPECT_EQ(LogLinesWith(L"Extract from m_BuildFullCacheActQue(m_unBuildFullCacheJobs=1)(Wait)"), 1u);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 1u);
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), 1u);
    EXPECT_EQ(m_window.BusyScanSlots(), 0u) << "the slot went back";

    // Once the build job ends, the build work comes first, then the scan.
    s.m_unBuildFullCacheJobs = 0;
    CFileAction* slot = s.PreScanningAction();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->FileName, L"\\Public\\deep");
    EXPECT_EQ(dynamic_cast<CScanPathContext*>(slot->pContext)->BuildCacheFlag, 0x1000000);
    CFileAction* next = s.PreScanningAction();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->FileName, L("a"));
    EXPECT_EQ(m_window.BusyScanSlots(), 2u);
    EXPECT_EQ(s.PreScanningAction(), nullptr) << "no free slot";
    m_window.ReleaseScanSlot(slot);
    m_window.ReleaseScanSlot(next);
}

TEST_F(Queues, ScansOfTheSamePathAreSkippedUnlessTheCallerWaivesTheTest) {
    CTelvaSession& s = OpenLive(false);
    EXPECT_EQ(Scan(s, L("a")), 1);
    EXPECT_EQ(Scan(s, L("a")), 0);
    EXPECT_EQ(LogLinesWith(L"(m_bSlientRelaunch=0)(bIsDuplicate=1))"), 1u);
    EXPECT_EQ(Scan(s, L("a"), TRUE), 1);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 2u);
    EXPECT_EQ(BuildCache(s, L"\\Public"), 1);
    EXPECT_EQ(BuildCache(s, L"\\Public"), 0) << "build work is always tested";
}

TEST_F(Queues, WaitingForSyncWorkEndsWhenAScanArrivesWhileUploadsStillRun) {
    CTelvaSession& s = OpenLive(false);
    s.m_unRunningSyncJobs = 1;
    LONG stop = 0;
    std::atomic<int> result{-1};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread waiter([&] {
        result = s.WaitforSyncActionsComplete(&stop);
        SetEvent(done);
    });
    EXPECT_EQ(WaitForSingleObject(done, 50), WAIT_TIMEOUT) << "uploads still run";
    EXPECT_EQ(Scan(s, L("new")), 1);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    InterlockedExchange(&stop, 1);
    waiter.join();
    CloseHandle(done);
    EXPECT_EQ(result, 1);

    // A stop ends the wait with 0.
    s.m_ScanFileActQue.RemoveAll();
    EXPECT_EQ(s.WaitforSyncActionsComplete(&stop), 0);
}

TEST_F(Queues, WaitingForSyncWorkWakesWhenTheLastAdmittedActionEndsWithoutPolling) {
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "upload" : "download");
        CTelvaSession& s = OpenLive(false);
        s.m_unCheckedJobs = 1;
        (kind == 1 ? s.m_unCheckedUploadJobs : s.m_unCheckedDownloadJobs) = 1;
        // With the clock standing still no recheck ever falls due: only the end of the
        // dispatch can end the wait.
        win32test::SetClockMode(win32test::ClockMode::Manual());
        LONG stop = 0;
        auto result = std::async(std::launch::async, [&] { return s.WaitforSyncActionsComplete(&stop); });
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << "an action is still admitted";
        s.MonitorDispatchAction(nullptr, kind, FALSE);
        const bool woke = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(woke) << "the end of the dispatch did not wake the wait";
        if (!woke) {
            InterlockedExchange(&stop, 1);
            win32test::SetClockMode(win32test::ClockMode::Real());
        }
        EXPECT_EQ(result.get(), woke ? 1 : 0);
        win32test::SetClockMode(win32test::ClockMode::Real());
        CloseIntake();
    }
}

// Renames kept over a pause are queued again in an order the NAS can carry: a folder moved
// into another before that one moved on goes first, and a rename onto the place another one
// leaves goes after it.
TEST_F(Queues, RenamesKeptOverAPauseAreQueuedAgainInAnOrderTheNasCanCarry) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> kept; // old, new, in the order made
        std::vector<std::string> queued;                       // new paths, in the queue's order
    } cases[] = {
        {"into a folder that moved on",
         {{"Top/Docs", "Top/Box/Docs"}, {"Top/Box", "Projects/Box"}},
         {"Top/Box/Docs", "Projects/Box"}},
        {"onto the place another leaves", {{"A", "T"}, {"B", "A"}}, {"T", "A"}},
        {"a swap of two names", {{"A", "T"}, {"B", "A"}, {"T", "B"}}, {"T", "A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTelvaSession& s = OpenLive(false);
        s.m_bSyncStatus = 0;
        for (const auto& [from, to] : c.kept)
            s.NoteRenameCutShort(L(to), L(from), TRUE, false);
        s.m_bSyncStatus = 1;
        s.AskCutShortRenamesAgain();
        std::vector<std::string> queued;
        s.m_SyncUploadFileActQue.Lock();
        const CFileAction* action = s.m_SyncUploadFileActQue.Head();
        for (UINT i = 0; action && i < s.m_SyncUploadFileActQue.GetCount(); ++i, action = action->pNext) {
            std::string path = win32::WideToUtf8(std::wstring(action->FileName.GetString()));
            const std::string local = win32::WideToUtf8(std::wstring(L("").GetString()));
            if (path.rfind(local, 0) == 0)
                path = path.substr(local.size());
            std::replace(path.begin(), path.end(), '\\', '/');
            queued.push_back(path);
        }
        s.m_SyncUploadFileActQue.Unlock();
        EXPECT_EQ(queued, c.queued);
        CloseIntake();
    }
}

TEST_F(Queues, AFlushEmptiesEveryStoreAndDeletesTheViewTreesMarkers) {
    const struct {
        bool closing;
        bool spaceSaving;
        int rowsLeft;
        bool errorMarkerKept;
    } cases[] = {
        {false, false, 0, false},
        {true, false, 1, false},
        {false, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "closing " << c.closing << " space-saving " << c.spaceSaving);
        CTelvaSession& s = OpenLive();
        Touch("a.txt");
        ASSERT_EQ(Upload(s, L("a.txt")), 1);
        for (CFileActionQueue* queue : {&s.m_SyncDownloadFolderActQue, &s.m_SyncUploadTmpFileActQue,
                                        &s.m_SyncUploadFileActQue, &s.m_SyncDownloadFileActQue})
            QueueRecord(*queue, L"x");
        ASSERT_EQ(Scan(s, L("d")), 1);
        s.m_WaitUnpinnedFiles.push_back(L("p.txt"));
        for (const CString& marker : {s.m_strSynchronizingMarkerPath, s.m_strErrorMarkerPath}) {
            CreateDirectoryW(marker, nullptr);
            ASSERT_NE(GetFileAttributesW(marker), INVALID_FILE_ATTRIBUTES);
        }
        m_window.m_bCloudFilesSupported = c.spaceSaving;
        s.m_bUseSpaceSaving = c.spaceSaving;
        s.m_bKeepErrorMarker = 0;
        s.m_bExit = c.closing;
        // A folder rename asked again and queued is a move under way that no action notes:
        // the flush drops it, and nothing is to wait for it any more.
        s.Lock();
        s.NoteRenameAskedAgain(L("Moved"), L("Old"));
        const CString moved = s.TranslateBetween(L("Moved"), s.m_MonitoredPathInfo, s.m_DestPathInfo);
        EXPECT_FALSE(moved.IsEmpty());
        EXPECT_TRUE(s.IsRenameAskedAgainLanding(moved + L"/in.txt"));
        s.Unlock();

        s.FlushAllScanActions();
        s.Lock();
        EXPECT_FALSE(s.IsRenameAskedAgainLanding(moved + L"/in.txt"));
        // Its look on the NAS first stays for the next pass.
        EXPECT_EQ(s.m_RenamesAskedAgain.count(L("Moved")), 1u);
        s.m_RenamesAskedAgain.clear();
        s.Unlock();
        for (CFileActionQueue* queue :
             {&s.m_SyncDownloadFolderActQue, &s.m_SyncUploadTmpFileActQue, &s.m_SyncUploadFileActQue,
              &s.m_SyncDownloadFileActQue, &s.m_ScanFileActQue})
            EXPECT_EQ(queue->GetCount(), 0u);
        EXPECT_EQ(m_table->GetCachedRecordNumber(false), c.rowsLeft);
        EXPECT_TRUE(s.m_WaitUnpinnedFiles.empty());
        EXPECT_EQ(GetFileAttributesW(s.m_strSynchronizingMarkerPath), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW(s.m_strErrorMarkerPath) != INVALID_FILE_ATTRIBUTES, c.errorMarkerKept);
        EXPECT_EQ(s.m_bKeepErrorMarker, c.errorMarkerKept ? 1 : 0);
        ASSERT_FALSE(m_window.TransferSessionsRemoved().empty());
        EXPECT_EQ(m_window.TransferSessionsRemoved().back(), &s);
        s.m_bExit = 0;
        m_table->DeleteAllRecord();
        CloseIntake();
    }
}

// A folder rename asked again and queued holds back a scan of its landing place, of a folder
// above it or below it, in the local or the NAS's form, until its executor takes it; a flush
// that drops it drops the waiting scan too. A neighbour whose name only begins alike, and a
// note older than its minute, hold nothing back.
TEST_F(Queues, AScanWaitsForARenameAskedAgainThatLandsWhereItLooks) {
    CTelvaSession& s = OpenLive();
    const CString nas = s.TranslateBetween(L("Moved/in"), s.m_MonitoredPathInfo, s.m_DestPathInfo);
    ASSERT_FALSE(nas.IsEmpty());
    const struct {
        CString scanned;
        bool held;
    } places[] = {
        {CString(s.m_MonitoredPathInfo.szPath), true}, {L("Moved"), true}, {L("Moved/in/deep.txt"), true},
        {nas, true},                                   {L("Moved2"), false}, {L("Old"), false},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.scanned.GetString());
        s.Lock();
        s.NoteRenameAskedAgain(L("Moved"), L("Old"));
        s.Unlock();
        // Taken by its executor a moment later, the scan goes.
        std::atomic<bool> taken{false};
        std::thread executor([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            taken = true;
            s.TakeRenameAskedAgain(L("Moved"), L("Old"));
        });
        EXPECT_TRUE(s.WaitForRenamesAskedAgainAround(place.scanned));
        EXPECT_EQ(taken.load(), place.held);
        executor.join();
    }

    // A flush while the scan waits drops the rename from the queue, and the scan with it.
    s.Lock();
    s.NoteRenameAskedAgain(L("Moved"), L("Old"));
    s.Unlock();
    std::thread flush([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        s.FlushAllScanActions();
    });
    EXPECT_FALSE(s.WaitForRenamesAskedAgainAround(L("Moved/in")));
    flush.join();

    // Noted more than a minute ago, it no longer counts as under way.
    s.Lock();
    s.m_RenamesAskedAgain[L("Moved")] = {L("Old"), GetTickCount64() - 61000};
    s.Unlock();
    EXPECT_TRUE(s.WaitForRenamesAskedAgainAround(L("Moved/in")));
    s.Lock();
    s.m_RenamesAskedAgain.clear();
    s.Unlock();
    CloseIntake();
}

// ---------------------------------------------------------------------------------------
// Job starts

TEST_F(Queues, EachKindOfJobRaisesItsOwnCounters) {
    CTelvaSession& s = OpenLive(false);
    s.m_pfnProgressCallback = &sessiontest::KeepCounters;
    const struct {
        DWORD low, high;
        UINT scanning, buildFull, running, upload, download, sync;
        BOOL freeUp;
    } cases[] = {
        {0x10, 0, 1, 0, 0, 0, 0, 0, 0},
        {0x10 | 0x1000000, 0, 1, 1, 0, 0, 0, 0, 0},
        {0x800 | 0x400000, 0, 0, 0, 1, 1, 0, 1, 0},
        {0x800000, 0, 0, 0, 1, 0, 1, 0, 0},
        {0x10, 0x100, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.low << " " << c.high);
        ZeroCounters(s);
        const size_t before = m_engine.JobCreations().size();
        EXPECT_EQ(StartJob(s, c.low, c.high), 1);
        ASSERT_EQ(m_engine.JobCreations().size(), before + 1);
        EXPECT_EQ(m_engine.JobCreations().back().flagsLow, c.low);
        EXPECT_EQ(m_engine.JobCreations().back().flagsHigh, c.high);
        EXPECT_EQ(s.m_unScanningJobs, c.scanning);
        EXPECT_EQ(s.m_unBuildFullCacheJobs, c.buildFull);
        EXPECT_EQ(s.m_unRunningJobs, c.running);
        EXPECT_EQ(s.m_unRunningUploadJobs, c.upload);
        EXPECT_EQ(s.m_unRunningDownloadJobs, c.download);
        EXPECT_EQ(s.m_unRunningSyncJobs, c.sync);
        EXPECT_EQ(s.m_bDuringFreeUpSpace, c.freeUp);
    }
}

TEST_F(Queues, APausedPairStartsOnlyJobsThatMayRunWhilePaused) {
    CTelvaSession& s = OpenLive(false);
    s.m_pfnProgressCallback = &sessiontest::KeepCounters;
    s.m_bSyncStatus = 0;
    for (DWORD high : {0x0u, 0x8u, 0x1u, 0x2u, 0x4u, 0x100u}) {
        SCOPED_TRACE(high);
        ZeroCounters(s);
        const size_t before = m_engine.JobCreations().size();
        EXPECT_EQ(StartJob(s, 0x10, high), 1) << "not attempted counts as started";
        const bool mayRun = high != 0 && high != 0x8;
        EXPECT_EQ(m_engine.JobCreations().size(), before + (mayRun ? 1 : 0));
        EXPECT_EQ(s.m_unScanningJobs, mayRun && high != 0x100 ? 1u : 0u);
    }
    // Preconditions that leave a job unattempted: a view job without a view, a full build
    // without a cache, a missing destination path.
    s.m_bSyncStatus = 1;
    ZeroCounters(s);
    const size_t before = m_engine.JobCreations().size();
    EXPECT_EQ(s.StartSync(&s.m_MonitoredPathInfo, nullptr, &s.m_DestPathInfo, nullptr, nullptr, L"", L"", L"",
                          L"", L"", 0x10010, 0, TRUE),
              1);
    EXPECT_EQ(s.StartSync(&s.m_MonitoredPathInfo, nullptr, &s.m_DestPathInfo, nullptr, nullptr, L"", L"", L"",
                          L"", L"", 0x1000010, 0, TRUE),
              1);
    SyncPathInfo empty{};
    EXPECT_EQ(s.StartSync(&s.m_MonitoredPathInfo, nullptr, &empty, nullptr, nullptr, L"", L"", L"", L"", L"",
                          0x10, 0, TRUE),
              1);
    EXPECT_EQ(m_engine.JobCreations().size(), before);
    EXPECT_EQ(s.m_unScanningJobs, 0u);
}

TEST_F(Queues, ARefusedJobGivesItsCountersBackAndShortMemoryAsksForARelaunch) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(40));
    CTelvaSession& s = OpenLive(false);
    s.m_pfnProgressCallback = &sessiontest::KeepCounters;
    ResetEvent(m_event);
    m_engine.FailNextJobs({8, 8, 8, 8, 8});
    EXPECT_EQ(StartJob(s, 0x800 | 0x400000, 0), 0);
    EXPECT_EQ(s.m_unRunningJobs, 0u);
    EXPECT_EQ(s.m_unRunningUploadJobs, 0u);
    EXPECT_EQ(s.m_unRunningSyncJobs, 0u);
    EXPECT_TRUE(EventSet()) << "the upload thread looks again";
    EXPECT_EQ(m_window.m_nSlientRelaunches, 1);
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::StartSync ERROR_NOT_ENOUGH_MEMORY(SlientRelaunch)"), 1u);

    // Another refusal: counters back, no relaunch; a free-up-space job ends its pass.
    m_engine.FailNextJobs({87});
    EXPECT_EQ(StartJob(s, 0x10, 0x100), 0);
    EXPECT_EQ(s.m_bDuringFreeUpSpace, 0);
    EXPECT_EQ(m_window.m_nFreeUpSpaceSizeUpdates, 1);
    EXPECT_EQ(m_window.m_nSlientRelaunches, 1);
}

TEST_F(Queues, AJobsEndGivesItsCountersBackAndWakesTheScanningThreadOnceIdle) {
    CTelvaSession& s = OpenLive(false);
    m_connection.m_ignoredNamePatterns = {L"desktop.ini"}; // the scan finds nothing to upload
    HANDLE scanning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.m_hScanningEvent = scanning;
    s.m_bScanning = 0;
    s.m_dwTrayIconType = 1;
    EXPECT_EQ(StartJob(s, 0x10 | 0x1000000, 0), 1);
    ASSERT_EQ(WaitForSingleObject(scanning, 5000), WAIT_OBJECT_0) << "the end pulses the scanning thread";
    EXPECT_EQ(s.m_unScanningJobs, 0u);
    EXPECT_EQ(s.m_unBuildFullCacheJobs, 0u);
    EXPECT_TRUE(s.m_BackManager.m_SyncJobMap.empty());
    s.m_BackManager.DrainJobs();
    s.m_hScanningEvent = nullptr;
    CloseHandle(scanning);
}

TEST_F(Queues, AJobThatEndsWhileAnotherIsBeingStartedLeavesTheNewJobCounted) {
    CTelvaSession& s = OpenLive(false);
    s.m_pfnProgressCallback = &sessiontest::KeepCounters;
    ZeroCounters(s);
    constexpr DWORD kDownload = 0x800 | 0x800000;
    // A download that runs: counted, and listed by the job manager.
    auto* running = new CBackJob;
    running->m_pManager = &s.m_BackManager;
    running->m_pOwner = &s;
    running->m_ullFlags = kDownload;
    s.m_BackManager.m_SyncJobMap.insert(running);
    s.m_unRunningJobs = s.m_unRunningDownloadJobs = s.m_unRunningSyncJobs = 1;
    // It ends after the next download has been counted and before the job manager lists that
    // one: the list is empty for a moment while a counted job exists.
    m_window.m_onNextMainWindowHandle = [&] { s.JobComplete(running); };
    EXPECT_EQ(StartJob(s, kDownload, 0), 1);
    EXPECT_EQ(s.m_unRunningJobs, 1u) << "the new job is still counted against the limits";
    EXPECT_EQ(s.m_unRunningDownloadJobs, 1u);
    EXPECT_EQ(s.m_unRunningSyncJobs, 1u);
    EXPECT_EQ(s.m_unStartingJobs, 0u);
    s.m_BackManager.DrainJobs();
}

// A sync job's start notes a removal or a rename while it runs; a free-up-space job of the
// same path that ends meanwhile leaves those notes to their own job.
TEST_F(Queues, AJobsEndTakesAwayOnlyTheNotesItsOwnStartMade) {
    CTelvaSession& s = OpenLive(false);
    const CString dest = L"/Public/p/new", from = L"/Public/p/old";
    const struct {
        const char* name;
        DWORD low, high;
        bool removal, ownNotes;
    } cases[] = {
        {"sync removal", NORB_JOB_DELETE | 0x1, 0, true, true},
        {"free-up-space removal", NORB_JOB_DELETE | 0x1, 0x100, true, false},
        {"sync rename", NORB_JOB_RENAME | 0x1, 0, false, true},
        {"free-up-space rename", NORB_JOB_RENAME | 0x1, 0x100, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.m_RemovalsUnderWay.assign({{nullptr, dest}});
        s.m_MovesIntoLocal.assign({{nullptr, dest}});
        s.m_MovesOutOf.assign({{nullptr, from}});
        auto* job = new CBackJob;
        job->m_pManager = &s.m_BackManager;
        job->m_pOwner = &s;
        job->m_ullFlags = c.low | (static_cast<ULONGLONG>(c.high) << 32);
        wcscpy(job->DestBlock()->szPath, dest.GetString());
        wcscpy(job->DestBlock()->szAuxPath, from.GetString());
        s.m_BackManager.m_SyncJobMap.insert(job);
        s.JobComplete(job);
        EXPECT_EQ(s.m_RemovalsUnderWay.size(), c.removal && c.ownNotes ? 0u : 1u);
        EXPECT_EQ(s.m_MovesIntoLocal.size(), !c.removal && c.ownNotes ? 0u : 1u);
        EXPECT_EQ(s.m_MovesOutOf.size(), !c.removal && c.ownNotes ? 0u : 1u);
    }
    EXPECT_TRUE(s.m_BackManager.m_SyncJobMap.empty());
}

// ---------------------------------------------------------------------------------------
// The paths a job is changing now

TEST_F(Queues, EachProgressCodeMarksItsPathWithItsOwnValueInItsOwnSlot) {
    CTelvaSession& s = OpenLive(false);
    const struct {
        int code;
        BOOL flag;
        int value;
        int slot;
    } postProcess[] = {{25, 0, 3, 0}, {55, 0, 2, 0}, {81, 0, 5, 0},
                       {81, 1, 1, 0}, {83, 0, 4, 1}, {83, 1, 2, 1}};
    for (const auto& c : postProcess) {
        SCOPED_TRACE(c.code);
        CBackJob job;
        s.m_ProcessFolderList.clear();
        s.AddPostProcessPath(&job, c.code, L"C:\\p\\d", c.flag);
        ASSERT_EQ(s.m_ProcessFolderList.size(), 1u);
        EXPECT_EQ(s.m_ProcessFolderList[0].path, L"C:\\p\\d\\") << "a folder path ends with its separator";
        EXPECT_EQ(s.m_ProcessFolderList[0].action, c.value);
        EXPECT_EQ(job.m_PostProcessSlots[c.slot].nValue, c.value);
        EXPECT_TRUE(job.m_PostProcessSlots[1 - c.slot].strPath.IsEmpty());
        s.ReleasePostProcessPath(&job, c.slot == 1 ? 84 : 26);
        EXPECT_TRUE(s.m_ProcessFolderList.empty());
        EXPECT_TRUE(job.m_PostProcessSlots[c.slot].strPath.IsEmpty());
    }

    const struct {
        int code;
        BOOL flag;
        ULONGLONG jobFlags;
        int value;
        BOOL extra;
        int slot;
    } transfer[] = {{21, 0, 0, 1, 0, 0}, {21, 0, 0x40000, 1, 1, 0}, {53, 0, 0, 2, 0, 0}, {70, 0, 0, 5, 0, 0},
                    {70, 1, 0, 1, 0, 0}, {72, 0, 0, 4, 0, 1},       {72, 1, 0, 2, 0, 1}};
    for (const auto& c : transfer) {
        SCOPED_TRACE(testing::Message() << c.code << " flag " << c.flag);
        CBackJob job;
        job.m_ullFlags = c.jobFlags;
        s.m_ProcessFileList.clear();
        s.AddTransferPath(&job, c.code, L"C:\\p\\f.txt", c.flag);
        ASSERT_EQ(s.m_ProcessFileList.size(), 1u);
        EXPECT_EQ(s.m_ProcessFileList[0].path, L"C:\\p\\f.txt");
        EXPECT_EQ(s.m_ProcessFileList[0].action, c.value);
        EXPECT_EQ(s.m_ProcessFileList[0].extra, c.extra);
        EXPECT_EQ(job.m_TransferSlots[c.slot].nValue, c.value);
        s.ReleaseTransferPath(&job, c.slot == 1 ? 80 : 22);
        EXPECT_TRUE(s.m_ProcessFileList.empty());
    }

    // A code without a value marks nothing: such an entry could never be released.
    CBackJob job;
    s.AddPostProcessPath(&job, 99, L"C:\\p\\d", 0);
    s.AddTransferPath(&job, 99, L"C:\\p\\f.txt", 0);
    EXPECT_TRUE(s.m_ProcessFolderList.empty());
    EXPECT_TRUE(s.m_ProcessFileList.empty());
}

TEST_F(Queues, AReleaseGivesTheChangeMonitorAMomentOnlyWhileTheChangeIsUnseen) {
    CTelvaSession& s = OpenLive(false);
    const UINT marker = WM_APP + 7;
    const auto pending = [&] {
        MSG msg;
        return PeekMessageW(&msg, nullptr, marker, marker, PM_NOREMOVE) != FALSE;
    };

    // An empty slot releases nothing, not even an entry of the same path.
    CBackJob idle;
    s.m_ProcessFolderList.push_back({L"C:\\p\\d\\", 3, 0, 0});
    s.ReleasePostProcessPath(&idle, 26);
    EXPECT_EQ(s.m_ProcessFolderList.size(), 1u);
    s.m_ProcessFolderList.clear();

    // The monitor met the change (busy mark set): removed at once, no message handled.
    CBackJob seen;
    s.AddPostProcessPath(&seen, 25, L"C:\\p\\d", 0);
    s.m_ProcessFolderList[0].hit = 1;
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), marker, 0, 0));
    s.ReleasePostProcessPath(&seen, 26);
    EXPECT_TRUE(s.m_ProcessFolderList.empty());
    EXPECT_TRUE(pending()) << "nothing was pumped";

    // Not met yet: the thread's messages move before the entry goes.
    CBackJob unseen;
    s.AddTransferPath(&unseen, 21, L"C:\\p\\f.txt", 0);
    s.ReleaseTransferPath(&unseen, 22);
    EXPECT_TRUE(s.m_ProcessFileList.empty());
    EXPECT_FALSE(pending());
}

TEST_F(Queues, ARunningJobIsFoundAndRemovedKeepingTheOthersOrder) {
    std::vector<CBackJob*> list;
    CBackJob a, b, c;
    list = {&a, &b, &c};
    EXPECT_FALSE(CTelvaSession::FindRunningJob(nullptr, &a, TRUE));
    EXPECT_FALSE(CTelvaSession::FindRunningJob(&list, nullptr, TRUE));
    EXPECT_TRUE(CTelvaSession::FindRunningJob(&list, &b, FALSE));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(CTelvaSession::FindRunningJob(&list, &b, TRUE));
    EXPECT_EQ(list, (std::vector<CBackJob*>{&a, &c}));
    EXPECT_FALSE(CTelvaSession::FindRunningJob(&list, &b, TRUE));
}

} // namespace
