// The cache watchdog's passes through the scripted engine: a rebuild of the destination
// cache one folder level per job, the scan that follows, the end report, the ways a pass
// ends early, and the repair of the destination cache against a leftover temporary tree
// and the NAS.
#include "SessionTestSupport.h"
#include "WatchDogThread.h"

#include "FakeApplication.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>


namespace {

using sessiontest::SessionTest;

// One report of a job of the pass; `entry` set marks a folder the engine reports without
// walking it.
int Report(CBackJob& job, UINT code, LPCWSTR source = L"", DWORD status = 0, int32_t entry = 0) {
    // The callback is called directly on the test's thread, so whatever it does is done when
    // Report returns. It finds its watchdog through the job's m_pOwner, which must be set
    // beforehand.
    LONG cancel = 0;
    return CWatchDogThread::WatchDogProgressCallback(0, &job, code, status, 0, 0, 0, source, nullptr, L"", L"", L"",
                                                     nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, &cancel,
                                                     entry, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, 0, nullptr);
}

// Fixture for two kinds of test: whole passes that WatchDog() starts on a thread of its own and
// that end with a posted message, and single reports handed to a watchdog that was never started.
// The trees live on the local disk and are checked there.
class WatchDogPass : public SessionTest {
protected:
    // The session goes first, while the engine, the window and the connection of the base fixture
    // still stand.
    void TearDown() override {
        m_session.reset();
        SessionTest::TearDown();
    }

    // A pair that may work, its NAS folder a local tree, its destination cache open.
    CTelvaSession& OpenLive(size_t slots = 2) {
        CTelvaSession& s = Open();
        GiveLocalNas(s);
        s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        // Each folder job needs a scan context from these slots. With none to give, a pass starts
        // but cannot finish, which the cancel test relies on.
        m_window.SetScanSlots(slots, [] { return new CScanPathContext; });
        // No real window stands behind this handle; posted messages are read back from
        // m_window.Posted().
        m_window.m_hMainWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));
        OpenTree(s.m_MonitoredPathInfo);
        OpenTree(s.m_DestCachePathInfo);
        return s;
    }
    // Has to return void, as a fatal ASSERT can only leave such a function.
    void OpenTree(SyncPathInfo& tree) {
        CreateDirectoryW(tree.szConnectPath, nullptr);
        // A tree that is already connected keeps its handle. Opening it again would overwrite the
        // handle and leak the first connection.
        if (tree.hConnection)
            return;
        ASSERT_EQ(NorbOpenConnection(0, 2, tree.szConnectPath, L"", L"", 0, L"", L"", L"", L"", L"", L"", 0, 0,
                                     L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"",
                                     nullptr, FALSE, nullptr, FALSE, nullptr, 0, &tree.hConnection, nullptr,
                                     nullptr),
                  0);
    }
    void Nas(const std::string& rel, const std::string& bytes) { telvatest::WriteFileBytes(P("nas/" + rel), bytes); }
    void NasDir(const std::string& rel) { ::mkdir(P("nas/" + rel).c_str(), 0755); }

    // The outcome of the end report, once the pass posted it (0 when it did not in time).
    WPARAM WaitForEnd(DWORD ms = 20000) {
        // The messages are looked at before the time is, so a limit of 0 still looks once. The
        // first end report posted wins: after a second pass in the same test this would still
        // return the outcome of the first.
        for (DWORD waited = 0;; waited += 5) {
            for (const auto& posted : m_window.Posted())
                if (posted.message == WM_TELVA_WATCHDOG_END)
                    return posted.wParam;
            if (waited >= ms)
                return 0;
            Sleep(5);
        }
    }
    std::vector<fakenorb::JobCreation> JobsWith(ULONGLONG bits) const {
        std::vector<fakenorb::JobCreation> found;
        for (const fakenorb::JobCreation& job : m_engine.JobCreations()) {
            // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
            const ULONGLONG flags = (static_cast<ULONGLONG>(job.flagsHigh) << 32) | job.flagsLow;
            // All the bits asked for must be set, and others may be set too. Asking for 0x10 alone
            // therefore also returns the rebuild jobs.
            if ((flags & bits) == bits)
                found.push_back(job);
        }
        return found;
    }

    // A watchdog of the pair and one of its repair jobs, over the temporary tree a stopped
    // pass left behind.
    void StartRepair(CTelvaSession& s) {
        // The tree is connected before its path info is assigned to the job below, so that the
        // job's copy carries the open connection.
        OpenTree(s.m_TmpDestCachePathInfo);
        m_watchDog.m_pSession = &s;
        m_watchDog.m_pMainDlg = &m_window;
        m_repair.m_pOwner = &m_watchDog;
        // NORB_FIX_CACHE marks the job as a repair, NORB_BUILD_FULL_CACHE as a rebuild; the
        // callback treats their reports differently.
        m_repair.SetFlags(NORB_JOB_SCAN | NORB_FIX_CACHE | 0x400 | 0x1);
        m_repair.m_PathInfo1 = s.m_TmpDestCachePathInfo;
        m_repair.m_PathInfo3 = s.m_MonitoredPathInfo;
    }
    // An entry of a cache tree: an empty file (its view record stands for the NAS file).
    void Tmp(const std::string& rel) { Entry("info/.destcachetmp/" + rel); }
    void Cache(const std::string& rel) { Entry("info/.destcache/" + rel); }
    void Entry(const std::string& rel) {
        // The parents are created too, so an entry such as gone-dir/x.txt brings its folder along.
        std::filesystem::create_directories(std::filesystem::path(P(rel)).parent_path());
        telvatest::WriteFileBytes(P(rel), "");
    }
    // Gives an entry of a tree the view record of a NAS file of that size and time.
    void ViewRecord(const SyncPathInfo& tree, const std::string& rel, LONGLONG size, ULONGLONG time) {
        HANDLE file = nullptr;
        // OPEN_EXISTING means that the entry must already have been made with Tmp() or Cache().
        // The backup flag is what lets Windows open a folder as well as a file.
        ASSERT_EQ(NorbOpenFile4(W(rel), tree.nPathType, GENERIC_WRITE, 7, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                tree.hConnection, FALSE, TRUE, L"", nullptr, &file),
                  0);
        auto record = std::make_unique<NorbViewFileInfo>();
        record->llFileSize = size;
        // A FILETIME keeps its 64 bits in two halves, the low one first.
        record->ftLastWriteTime = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
        EXPECT_EQ(NorbSetViewFileInfo(record.get(), file, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
        NorbCloseFile(&file);
    }
    // The rebuilds the repair queued, in order.
    std::vector<const CFileAction*> QueuedRebuilds() {
        // Walks the list without taking anything out. The actions still belong to the queue, so
        // the pointers hold only while it is left unchanged.
        std::vector<const CFileAction*> queued;
        for (const CFileAction* action = m_watchDog.m_BuildFullCacheActQue.Head(); action; action = action->pNext)
            queued.push_back(action);
        return queued;
    }

    telvatest::FakeApplication m_app;
    // Declared before m_repair, whose m_pOwner points to it, so that it is destroyed after the
    // job.
    CWatchDogThread m_watchDog;
    CBackJob m_repair;
};

TEST_F(WatchDogPass, AForegroundRebuildCopiesTheNasFolderLevelByLevelIntoTheCacheThenScans) {
    CTelvaSession& s = OpenLive();
    // Three levels with one file each, so that every folder needs a job of its own and every job
    // has something to copy.
    Nas("a.txt", "aaa");
    NasDir("d1");
    Nas("d1/b.txt", "bb");
    NasDir("d1/d2");
    Nas("d1/d2/c.txt", "c");

    s.WatchDog(FALSE);
    ASSERT_NE(s.m_pWatchDogThread, nullptr);
    EXPECT_TRUE(m_window.IsWatchDogRunning());
    // Outcome 1 is a pass that ran to its end; an aborted or cancelled one reports 2.
    ASSERT_EQ(WaitForEnd(), 1u);
    // The end message is the last one posted and carries the session's ID, which tells the window
    // whose pass is over.
    EXPECT_EQ(m_window.Posted().back().lParam, static_cast<LPARAM>(s.GetSessionID()));
    // The test window only records the message, so the test makes the call that releases the
    // thread and clears the scan state.
    s.OnWatchDogEnded(1);
    EXPECT_EQ(s.m_pWatchDogThread, nullptr);
    EXPECT_FALSE(s.m_bDuringWatchDogScan);

    // One engine job per folder, each listing one level.
    const std::vector<fakenorb::JobCreation> builds = JobsWith(NORB_BUILD_FULL_CACHE | 0x10);
    // One job each for nas, nas\d1 and nas\d1\d2, created from the top down, since a folder is
    // queued by the job that lists its parent.
    ASSERT_EQ(builds.size(), 3u);
    for (const fakenorb::JobCreation& job : builds)
        EXPECT_EQ(job.folderDepth, 1) << win32::WideToUtf8(job.paths[0]);
    EXPECT_EQ(builds[0].paths[0], std::wstring(W("nas")));
    EXPECT_NE(builds[1].paths[0].find(L"d1"), std::wstring::npos);
    EXPECT_NE(builds[2].paths[0].find(L"d2"), std::wstring::npos);
    // The destination cache mirrors the NAS folder; the temporary tree and the pass's
    // action databases are gone.
    EXPECT_TRUE(Exists("info/.destcache/a.txt"));
    EXPECT_TRUE(Exists("info/.destcache/d1/b.txt"));
    EXPECT_TRUE(Exists("info/.destcache/d1/d2/c.txt"));
    EXPECT_FALSE(Exists("info/.destcachetmp"));
    EXPECT_FALSE(Exists("info/TmpScanFileLog.db"));
    EXPECT_FALSE(Exists("info/TmpBuildCacheLog.db"));

    // The local scan with the cache follows; a foreground pass refreshes no view.
    const std::vector<fakenorb::JobCreation> scans = JobsWith(0x10);
    // The three rebuild jobs carry the flag 0x10 as well, so the local scan is the fourth and
    // last.
    ASSERT_EQ(scans.size(), 4u);
    EXPECT_EQ(scans[3].paths[0], std::wstring(CString(s.m_MonitoredPathInfo.szPath)));
    EXPECT_TRUE(JobsWith(NORB_REFRESH_VIEW).empty());

    // The end records the refresh and lets the window know.
    EXPECT_NE(s.m_ftLastRefreshCache.dwHighDateTime | s.m_ftLastRefreshCache.dwLowDateTime, 0u);
    EXPECT_FALSE(m_window.m_mainPageRefreshes.empty());
}

TEST_F(WatchDogPass, ARebuildRunsOneFolderJobAtATime) {
    CTelvaSession& s = OpenLive();
    // The folders come first in the listing, so the root's job has its files still to
    // report when it queues them.
    for (const char* folder : {"a", "b"}) {
        NasDir(folder);
        for (int i = 0; i < 10; ++i)
            Nas(std::string(folder) + "/f" + std::to_string(i), "x");
    }
    // The forty files keep the root's job busy after it has come across a and b. If a queued
    // folder could start early, its reports would fall among these.
    for (int i = 0; i < 40; ++i)
        Nas("z" + std::to_string(i), "x");

    s.WatchDog(FALSE);
    ASSERT_EQ(WaitForEnd(), 1u);
    s.OnWatchDogEnded(1);
    // Root, a and b. This number must be certain before the runs below are compared with it.
    ASSERT_EQ(JobsWith(NORB_BUILD_FULL_CACHE | 0x10).size(), 3u);
    EXPECT_TRUE(Exists("info/.destcache/b/f9"));

    // A job's reports all return before it ends, and the next job starts only after that
    // end: the files of one folder never interleave with another folder's.
    std::vector<std::wstring> runs; // the folders of the file reports, one per run
    std::string order;
    for (const fakenorb::JobCallback& call : m_engine.JobCallbacks()) {
        // Only file reports of the rebuild are kept. The scan that follows also reports files, but
        // does not have the temporary tree as its cache.
        if ((call.code != NORB_SCAN_FILE_ENTER && call.code != NORB_SCAN_FILE_COMPLETE) ||
            call.sourceCache.find(L".destcachetmp") == std::wstring::npos)
            continue;
        const std::wstring folder = call.source.substr(0, call.source.rfind(L'\\'));
        // A new run starts only when the folder changes. Jobs one after the other give root, a, b
        // and thus 3 runs; with a mixed in among the root's files it would be root, a, root, a, b
        // and thus 5.
        if (runs.empty() || runs.back() != folder) {
            runs.push_back(folder);
            order += win32::WideToUtf8(folder) + "\n";
        }
    }
    EXPECT_EQ(runs.size(), 3u) << order;
}

TEST_F(WatchDogPass, ABackgroundPassAlsoRefreshesTheView) {
    CTelvaSession& s = OpenLive();
    Nas("a.txt", "aaa");
    s.WatchDog(TRUE);
    ASSERT_NE(s.m_pWatchDogThread, nullptr);
    ASSERT_EQ(WaitForEnd(), 1u);
    s.OnWatchDogEnded(1);
    const std::vector<fakenorb::JobCreation> refresh = JobsWith(NORB_REFRESH_VIEW);
    // One refresh job, where the foreground pass above has none.
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(refresh[0].flagsLow & 0xFFFF, 0x2211u);
    EXPECT_EQ(refresh[0].jobValue, 1);
    EXPECT_TRUE(Exists("info/.destcache/a.txt"));
}

TEST_F(WatchDogPass, ABackgroundPassWaitsForAnotherPairsRunningPass) {
    CTelvaSession& s = OpenLive();
    // The flag belongs to the window and not to the session, so it holds back this pair although
    // no pass of its own is running. No thread is created.
    m_window.SetWatchDogRunning(TRUE);
    s.WatchDog(TRUE);
    EXPECT_EQ(s.m_pWatchDogThread, nullptr);
}

TEST_F(WatchDogPass, SyncNowCancelsARunningPassAndStartsItAgainInTheForeground) {
    CTelvaSession& s = OpenLive(0); // no scan slot: the pass cannot finish on its own
    Nas("a.txt", "aaa");
    s.WatchDog(TRUE);
    ASSERT_NE(s.m_pWatchDogThread, nullptr);
    // Waits up to about five seconds for the scanning thread to exist, so that the cancel meets a
    // pass under way and not one that has yet to begin.
    for (int i = 0; i < 5000 && !s.m_pWatchDogThread->m_hScanningThread; ++i)
        Sleep(1);
    // Sync now does not start a second pass beside the first. It cancels the running one and notes
    // the restart, which is carried out only when the end is handled.
    s.OnTraymenuSyncNow();
    EXPECT_TRUE(s.m_bRestartWatchDog);
    ASSERT_EQ(WaitForEnd(), 2u);
    EXPECT_FALSE(Exists("info/.destcachetmp")) << "a cancelled pass leaves no tree";

    // The slots must be there before the end is handled, because OnWatchDogEnded starts the next
    // pass at once.
    m_window.SetScanSlots(2, [] { return new CScanPathContext; });
    s.OnWatchDogEnded(2);
    EXPECT_FALSE(s.m_bRestartWatchDog);
    ASSERT_NE(s.m_pWatchDogThread, nullptr) << "the foreground pass starts at once";
    EXPECT_FALSE(s.m_pWatchDogThread->m_bBackground);
}


TEST_F(WatchDogPass, AReportDuringThePairsStopAbortsThePassWhichKeepsItsTreeForTheRepair) {
    CTelvaSession& s = OpenLive();
    // No pass runs here: the tree is made by hand, and the watchdogs are driven by calling their
    // methods directly.
    ASSERT_TRUE(CreateDirectoryW(s.m_TmpDestCachePathInfo.szPath, nullptr));
    CWatchDogThread watchDog;
    watchDog.m_pSession = &s;
    watchDog.m_pMainDlg = &m_window;
    CBackJob job;
    job.m_pOwner = &watchDog;
    job.SetFlags(NORB_JOB_SCAN | NORB_BUILD_FULL_CACHE);

    s.m_bExit = 1;
    // Even a normal end of a job is answered with an abort once the pair is stopping, and the
    // watchdog notes it in m_bAborted.
    EXPECT_EQ(Report(job, NORB_JOB_END), NORB_PROGRESS_ABORT);
    EXPECT_TRUE(watchDog.m_bAborted);

    watchDog.ExitInstance();
    // ExitInstance has already posted the report when it returns, so a single look without waiting
    // is enough.
    EXPECT_EQ(WaitForEnd(0), 2u);
    EXPECT_TRUE(Exists("info/.destcachetmp")) << "kept for the repair pass";

    // A cancelled pass is not repaired: its tree goes.
    CWatchDogThread cancelled;
    cancelled.m_pSession = &s;
    cancelled.m_pMainDlg = &m_window;
    // Both watchdogs leave aborted; m_bCancel alone makes the difference. An abort keeps the tree
    // so that the next pass can go on from it, a cancel deletes it.
    cancelled.m_bAborted = 1;
    cancelled.m_bCancel = 1;
    cancelled.ExitInstance();
    EXPECT_FALSE(Exists("info/.destcachetmp"));
}

TEST_F(WatchDogPass, ATemporaryTreeWithContentIsRepairedAnEmptyOneOrABrokenConnectionRebuilt) {
    CTelvaSession& s = OpenLive();
    CWatchDogThread watchDog;
    watchDog.m_pSession = &s;
    watchDog.m_pMainDlg = &m_window;
    SyncPathInfo& tmp = s.m_TmpDestCachePathInfo;
    EXPECT_FALSE(watchDog.IsDestCacheBuilt()) << "no connection to check";
    OpenTree(tmp);
    EXPECT_FALSE(watchDog.IsDestCacheBuilt()) << "empty, without its mark";
    ASSERT_TRUE(CreateDirectoryW(W("info\\.destcachetmp\\.telva"), nullptr));
    telvatest::WriteFileBytes(P("info/.destcachetmp/.telva/.built"), "");
    // The mark is enough by itself: a NAS folder without files also gives a built tree, and that
    // must not look like one never filled.
    EXPECT_TRUE(watchDog.IsDestCacheBuilt()) << "a built tree";
    telvatest::WriteFileBytes(P("info/.destcachetmp/a.txt"), "a");
    EXPECT_TRUE(watchDog.IsDestCacheBuilt()) << "any content";
    NorbCloseConnection(&tmp.hConnection, 1);
}

TEST_F(WatchDogPass, ACacheActionAlreadyQueuedOrDuringASilentRelaunchIsNotQueued) {
    CTelvaSession& s = OpenLive();
    CWatchDogThread watchDog;
    watchDog.m_pSession = &s;
    watchDog.m_pMainDlg = &m_window;
    // Nothing but the path differs between the calls, so a refusal comes from the path already
    // queued or from the window's flag.
    const auto queue = [&](const CString& path) {
        return watchDog.AddBuildCacheAction(path, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, NORB_BUILD_FULL_CACHE,
                                            &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo,
                                            &s.m_TmpDestCachePathInfo, nullptr, FALSE);
    };
    EXPECT_TRUE(queue(W("nas\\d")));
    EXPECT_FALSE(queue(W("nas\\d"))) << "already queued";
    m_window.m_bSlientRelaunch = true;
    EXPECT_FALSE(queue(W("nas\\e")));
    m_window.m_bSlientRelaunch = false;
    // The refusal during the relaunch left no trace, so the same path is accepted afterwards.
    EXPECT_TRUE(queue(W("nas\\e")));
    // The folders d and e; the two refused calls added nothing.
    EXPECT_EQ(watchDog.m_BuildFullCacheActQue.GetCount(), 2u);
}

TEST_F(WatchDogPass, ARepairDeletesACacheEntryThatNeitherTheTemporaryTreeNorTheNasHolds) {
    CTelvaSession& s = OpenLive();
    StartRepair(s);
    // Each entry stands for one case: both.txt is in both trees, gone.txt and gone-dir are in the
    // cache alone, and kept.txt is missing from the temporary tree but present on the NAS.
    Tmp(".telva/.built");
    Tmp("both.txt");
    Cache("both.txt");
    Cache("gone.txt");
    Cache("gone-dir/x.txt");
    Cache("kept.txt");
    Nas("kept.txt", "k");

    // The report that the temporary tree's root is complete sets off the comparison. Only then is
    // it known what that folder holds, so a cache entry without a twin can be checked against the
    // NAS.
    EXPECT_EQ(Report(m_repair, NORB_SCAN_DIR_COMPLETE, W("info/.destcachetmp")), 0);
    EXPECT_FALSE(Exists("info/.destcache/gone.txt"));
    EXPECT_FALSE(Exists("info/.destcache/gone-dir"));
    EXPECT_TRUE(Exists("info/.destcache/kept.txt")) << "still on the NAS";
    EXPECT_TRUE(Exists("info/.destcache/both.txt"));
    EXPECT_TRUE(Exists("info/.destcache/.telva/.built")) << "marked built as its temporary twin";
    // The NAS answered for each entry, so nothing is left to be rebuilt later.
    EXPECT_TRUE(QueuedRebuilds().empty());
}

TEST_F(WatchDogPass, ARepairFileGoneFromTheNasIsDroppedFromBothTreesAndOneTheNasChangedIsCopied) {
    CTelvaSession& s = OpenLive();
    StartRepair(s);
    Tmp("gone.txt");
    Cache("gone.txt");
    // SKIP tells the engine to leave the file alone: its NAS original is gone, so there is nothing
    // to copy and both entries are deleted here.
    EXPECT_EQ(Report(m_repair, NORB_SCAN_FILE_ENTER, W("info/.destcachetmp/gone.txt")), NORB_PROGRESS_SKIP);
    EXPECT_FALSE(Exists("info/.destcachetmp/gone.txt"));
    EXPECT_FALSE(Exists("info/.destcache/gone.txt")) << "nothing copied";

    Tmp("changed.txt");
    Cache("changed.txt");
    Nas("changed.txt", "changed");
    // With the file on the NAS the entry is refreshed right away, and 0 lets the job go on.
    EXPECT_EQ(Report(m_repair, NORB_SCAN_FILE_ENTER, W("info/.destcachetmp/changed.txt")), 0);
    auto record = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(NorbGetViewFileInfoByPath(s.m_DestCachePathInfo.hConnection, 2, W("info/.destcache/changed.txt"),
                                          NORB_VIEW_SIZE, FALSE, record.get()));
    // The 7 characters of "changed". The cache entry was created empty, so the figure can only
    // come from its view record.
    EXPECT_EQ(record->llFileSize, 7) << "the cache entry carries the NAS file's size";
    EXPECT_TRUE(QueuedRebuilds().empty());
}

TEST_F(WatchDogPass, ARepairFileWhoseTreesAgreeGoesToTheSessionsHandler) {
    CTelvaSession& s = OpenLive();
    StartRepair(s);
    // The pattern serves as a detector: the filtered answer comes from the session's handler, so
    // the result shows who dealt with the report.
    m_connection.m_ignoredNamePatterns = {L"*.tmp"};
    Tmp("a.tmp");
    Cache("a.tmp");
    // FILETIME counts in steps of 100 ns, so 10,000,000 of them make one second.
    const ULONGLONG time = 133000000000000000ull, second = 10000000;
    ViewRecord(s.m_TmpDestCachePathInfo, "info/.destcachetmp/a.tmp", 5, time);
    // Same size and one second apart still counts as agreement.
    ViewRecord(s.m_DestCachePathInfo, "info/.destcache/a.tmp", 5, time + second);

    // Not on the NAS either: the watchdog, had it looked, would have dropped it.
    EXPECT_EQ(Report(m_repair, NORB_SCAN_FILE_ENTER, W("info/.destcachetmp/a.tmp")), NORB_PROGRESS_FILTERED)
        << "the session's handler filters the name";
    EXPECT_TRUE(Exists("info/.destcachetmp/a.tmp"));
    EXPECT_TRUE(Exists("info/.destcache/a.tmp"));

    // The size stays at 5 and only the time moves, so the gap of three seconds alone makes the
    // trees disagree. The NAS does not have the file, and the entry is dropped.
    ViewRecord(s.m_DestCachePathInfo, "info/.destcache/a.tmp", 5, time + 3 * second);
    EXPECT_EQ(Report(m_repair, NORB_SCAN_FILE_ENTER, W("info/.destcachetmp/a.tmp")), NORB_PROGRESS_SKIP)
        << "3 s apart the trees disagree and the NAS is asked";
    EXPECT_FALSE(Exists("info/.destcache/a.tmp"));
}

TEST_F(WatchDogPass, ARepairItemTheNasCannotAnswerForIsSkippedAndRebuiltIntoTheCache) {
    CTelvaSession& s = OpenLive();
    StartRepair(s);
    ASSERT_TRUE(CreateDirectoryW(W("info/.destcachetmp/d"), nullptr));
    // Unreachable is not the same as missing: the NAS has said nothing about the item, so deleting
    // it would be premature.
    m_engine.SetFailure(std::wstring(W("nas/d")), ERROR_NETWORK_UNREACHABLE);
    // The last argument marks a folder that the engine reports without walking it, so its content
    // has to come from a rebuild.
    EXPECT_EQ(Report(m_repair, NORB_SCAN_DIR_COMPLETE, W("info/.destcachetmp/d"), 0, 1), NORB_PROGRESS_SKIP);
    Tmp("f.txt");
    m_engine.FailCall(fakenorb::Call::Open, std::wstring(W("nas/f.txt")), ERROR_NETWORK_UNREACHABLE);
    EXPECT_EQ(Report(m_repair, NORB_SCAN_FILE_ENTER, W("info/.destcachetmp/f.txt")), NORB_PROGRESS_SKIP);
    // The temporary entry survives, unlike that of a file the NAS is known not to have.
    EXPECT_TRUE(Exists("info/.destcachetmp/f.txt"));

    const std::vector<const CFileAction*> queued = QueuedRebuilds();
    // One action per report, in the order of the reports, which the table below follows.
    ASSERT_EQ(queued.size(), 2u);
    const std::pair<std::string, BOOL> expected[] = {{"d", TRUE}, {"f.txt", FALSE}};
    for (size_t i = 0; i < 2; ++i) {
        // The queue keeps its context as an untyped pointer; rebuild actions carry a
        // CScanPathContext.
        const auto* context = static_cast<const CScanPathContext*>(queued[i]->pContext);
        EXPECT_EQ(queued[i]->FileName, W("nas/" + expected[i].first));
        EXPECT_EQ(queued[i]->IsDir, expected[i].second);
        EXPECT_EQ(context->BuildCacheFlag, static_cast<LONGLONG>(NORB_BUILD_FULL_CACHE));
        EXPECT_TRUE(context->UseSrcCache);
        // A full rebuild fills the temporary tree instead. Here the action names the item's own
        // path in the destination cache, so only that item is renewed.
        EXPECT_EQ(CString(context->SrcCachePathInfo.szPath), W("info/.destcache/" + expected[i].first))
            << "rebuilt straight into the destination cache";
    }
}

} // namespace
