// The pair's tray state and texts: the decision table in its order, the adjustments for
// scanning and full disks, and what reaches the windows when the state changes.
#include "SessionTestSupport.h"

#include "TelvaStringTable.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

using sessiontest::SessionTest;

// Each test writes the session's fields directly, has the state recomputed, usually through
// UpdateStatus, and then reads the icon type and the two texts or the posts recorded by the
// connection and window objects. Setting a field alone shows nothing in the icon or texts until
// the state is computed again.
class SessionStatus : public SessionTest {
protected:
    // Brings an opened session to the point where UpdateStatus settles on type 3, up to date. A
    // test then changes only what it is about, so any other result comes from that change. Tests
    // that call this in a loop rely on each call giving a session without the fields, queued
    // actions and error marker of the previous pass.
    CTelvaSession& OpenIdle() {
        CTelvaSession& s = Open();
        s.m_bIsValidSession = 1;
        s.m_bConnecting = 0;
        s.m_bScanning = 0;
        return s;
    }
    // The marker is a directory, and CreateDirectoryW fails when it already exists, so call this
    // once per opened session. A failed ASSERT here leaves only the helper; the calling test goes
    // on.
    void MakeErrorMarker(CTelvaSession& s) { ASSERT_TRUE(CreateDirectoryW(s.m_strErrorMarkerPath, nullptr)); }
    // Expected texts come from the same string table by id, so a changed wording does not break
    // the tests, while a wrongly chosen id does.
    static CString Text(UINT id) { return TelvaLoadString(id); }
};

// Several rows set more than one condition on purpose: the expected result then tells which
// condition is asked first. When a new state is added, give it a row that also sets the conditions
// it must outrank.
TEST_F(SessionStatus, TheDecisionTableInItsOrder) {
    struct Row {
        const char* name;
        std::function<void(CTelvaSession&)> set;
        DWORD type;
        UINT text; // 0: empty
        UINT message;
    };
    const Row rows[] = {
        {"disabled whatever else",
         [](CTelvaSession& s) {
             // Four conditions are set at once, and the disabled pair wins over paused, missing
             // folder and missing privilege: type 0 with both texts empty.
             s.m_bIsSyncingPath = 0;
             s.m_bSyncStatus = 0;
             s.m_bLocalRootFolder = 0;
             s.m_nPrivilege = 0;
         },
         0, 0, 0},
        {"paused with the local folder gone",
         [](CTelvaSession& s) {
             // Paused is decided before the missing folder and the privilege of -1, so the user
             // sees type 5 and no error.
             s.m_bSyncStatus = 0;
             s.m_bLocalRootFolder = 0;
             s.m_nPrivilege = -1;
         },
         5, IDS_STATUS_PAUSED, IDS_STATUS_PAUSED},
        {"local folder gone", [](CTelvaSession& s) { s.m_bLocalRootFolder = 0; }, 2, IDS_STATUS_ERROR,
         IDS_STATUS_ACCESS_DENIED},
        {"local disk full",
         [](CTelvaSession& s) {
             // Code 5 is asked before the privilege: with privilege 0 set as well, the message is
             // still the full local disk and not access denied.
             s.m_dwSessionErrorCode = 5;
             s.m_nPrivilege = 0;
         },
         2, IDS_STATUS_ERROR, IDS_STATUS_SPACE_LOCAL},
        {"locked and no privilege",
         [](CTelvaSession& s) {
             // Both conditions give type 2, so only the message shows the order: access denied
             // comes before the lock.
             s.m_bIsLocked = 1;
             s.m_nPrivilege = 0;
         },
         2, IDS_STATUS_ERROR, IDS_STATUS_ACCESS_DENIED},
        {"read/delete only",
         [](CTelvaSession& s) {
             // The session is locked here too, and the read/delete-only state still gives access
             // denied rather than the lock message.
             s.m_bReadDeletable = 1;
             s.m_bIsLocked = 1;
         },
         2, IDS_STATUS_ERROR, IDS_STATUS_ACCESS_DENIED},
        {"volume moved",
         [](CTelvaSession& s) {
             // The two volume texts differ, which counts as moved. The lock is set to show that
             // the moved volume is reported first.
             s.m_strVolumePath = L"/share/MD0_DATA";
             s.m_strRegVolumePath = L"/share/CACHEDEV1_DATA";
             s.m_bIsLocked = 1;
         },
         2, IDS_STATUS_ERROR, IDS_STATUS_VOLUME_MOVED},
        {"disconnected and locked",
         [](CTelvaSession& s) {
             // The lock outranks the lost connection: type 2 with the lock message, where an
             // invalid session alone gives type 4.
             s.m_bIsValidSession = 0;
             s.m_bIsLocked = 1;
         },
         2, IDS_STATUS_ERROR, IDS_STATUS_LOCKED},
        {"connecting",
         [](CTelvaSession& s) {
             // Connecting and disconnected share type 4, so the text is what tells them apart. The
             // session is invalid in both rows, hence connecting has to be asked first.
             s.m_bIsValidSession = 0;
             s.m_bConnecting = 1;
         },
         4, IDS_STATUS_CONNECTING, IDS_STATUS_CONNECTING},
        {"disconnected", [](CTelvaSession& s) { s.m_bIsValidSession = 0; }, 4, IDS_STATUS_DISCONNECTED,
         IDS_STATUS_DISCONNECTED},
        {"queued work",
         [](CTelvaSession& s) {
             // The action is handed to the queue as a raw pointer and the test does not delete it.
             // One waiting upload is enough to turn type 3 into type 1.
             auto* a = new CFileAction;
             a->Action = FILE_ACTION_ADDED;
             a->FileName = L"C:\\x";
             s.m_SyncUploadFileActQue.InsertAtTail(a);
         },
         1, IDS_STATUS_SYNCHRONIZE, IDS_STATUS_SYNCHRONIZING},
        {"a synchronizing mark that could not be written",
         [](CTelvaSession& s) { s.m_mapSynchronizingAddFailed[L"C:\\v\\a.file"] = FALSE; }, 1,
         IDS_STATUS_SYNCHRONIZE, IDS_STATUS_SYNCHRONIZING},
        {"watchdog scan", [](CTelvaSession& s) { s.m_bDuringWatchDogScan = 1; }, 1, IDS_STATUS_SCANNING,
         IDS_STATUS_SCANNING},
        {"a capped listing", [](CTelvaSession& s) { s.m_unMaxFileListCount = 5000; }, 3, IDS_STATUS_WARNING,
         IDS_STATUS_WARNING},
        {"idle", [](CTelvaSession&) {}, 3, IDS_STATUS_UP_TO_DATE, IDS_STATUS_UP_TO_DATE},
    };
    for (const Row& row : rows) {
        // A new opening for each row matters: the action left by the queued work row, or the
        // watchdog flag, would otherwise turn the later idle row into type 1.
        CTelvaSession& s = OpenIdle();
        row.set(s);
        s.UpdateStatus(TRUE);
        EXPECT_EQ(s.GetTrayIconType(), row.type) << row.name;
        // A text id of 0 in the row stands for an empty string and is not looked up in the string
        // table.
        EXPECT_EQ(s.GetStatusText(), row.text ? Text(row.text) : CString()) << row.name;
        EXPECT_EQ(s.GetStatusMessage(), row.message ? Text(row.message) : CString()) << row.name;
    }
}

// UpdateStatus writes to the error code as well as reading it. The codes 1, 3 and 0xFFFFFFFF all
// end as 4 with the stop message, while 5 is kept, because it selects the local disk message and
// must still do so at the next computation.
TEST_F(SessionStatus, ASessionErrorShowsStopAndBecomesFourButAFullDiskStaysFive) {
    for (DWORD code : {1u, 3u, 0xFFFFFFFFu}) {
        CTelvaSession& s = OpenIdle();
        s.m_dwSessionErrorCode = code;
        s.UpdateStatus(TRUE);
        EXPECT_EQ(s.GetTrayIconType(), 2u);
        EXPECT_EQ(s.GetStatusText(), Text(IDS_STATUS_ERROR));
        EXPECT_EQ(s.GetStatusMessage(), Text(IDS_STATUS_STOP));
        EXPECT_EQ(s.m_dwSessionErrorCode, 4u) << code;
    }
    CTelvaSession& s = OpenIdle();
    s.m_dwSessionErrorCode = 5;
    s.UpdateStatus(TRUE);
    EXPECT_EQ(s.GetStatusMessage(), Text(IDS_STATUS_SPACE_LOCAL));
    EXPECT_EQ(s.m_dwSessionErrorCode, 5u);
}

// The marker counts only together with an entry in a failure list. Here the lists are left empty,
// so the result stays type 3.
TEST_F(SessionStatus, AnErrorMarkerAloneLeavesThePairUpToDate) {
    CTelvaSession& s = OpenIdle();
    MakeErrorMarker(s);
    s.UpdateStatus(TRUE);
    EXPECT_EQ(s.GetTrayIconType(), 3u);
    EXPECT_EQ(s.GetStatusText(), Text(IDS_STATUS_UP_TO_DATE));
}

// Failed uploads point to the NAS disk, failed downloads and failed cloud file downloads to the
// local one. The last row has an upload and a cloud entry, one for each side, and so gets the
// message for both disks.
TEST_F(SessionStatus, TheFailureListsChooseTheDiskMessage) {
    struct Row {
        bool uploads, downloads, cloud;
        UINT message;
    };
    for (const Row& row :
         {Row{true, false, false, IDS_STATUS_SPACE_NAS}, Row{false, true, false, IDS_STATUS_SPACE_LOCAL},
          Row{false, false, true, IDS_STATUS_SPACE_LOCAL}, Row{true, false, true, IDS_STATUS_SPACE_BOTH}}) {
        CTelvaSession& s = OpenIdle();
        // Needed before UpdateStatus: without the marker, entries in these lists leave the pair
        // idle.
        MakeErrorMarker(s);
        if (row.uploads)
            s.m_ErrorUploadFiles.push_back(L"C:\\u");
        if (row.downloads)
            s.m_ErrorDownloadFiles.push_back(L"C:\\d");
        if (row.cloud)
            s.m_ErrorDownloadCloudFiles.push_back(L"C:\\c");
        s.UpdateStatus(TRUE);
        EXPECT_EQ(s.GetTrayIconType(), 2u);
        EXPECT_EQ(s.GetStatusText(), Text(IDS_STATUS_ERROR));
        EXPECT_EQ(s.GetStatusMessage(), Text(row.message));
    }
}

// Reaching idle has side effects: it empties the upload errors, the uploading list and the
// processing map, and takes the queued count from 7 to 0. The failed cloud downloads must outlive
// that reset, so that they can still be reported once the marker exists.
TEST_F(SessionStatus, FailedCloudFileDownloadsSurviveReachingIdle) {
    CTelvaSession& s = OpenIdle();
    s.m_ErrorDownloadCloudFiles.push_back(L"C:\\c");
    s.m_ErrorUploadFiles.push_back(L"C:\\u");
    s.m_UploadingFiles.push_back(L"C:\\p");
    s.m_mapProcessingFile[L"C:\\p"] = 1;
    s.m_unQueuedCount = 7;
    s.UpdateStatus(TRUE); // no ".error" marker: idle, and the idle reset runs
    ASSERT_EQ(s.GetTrayIconType(), 3u);
    EXPECT_EQ(s.m_ErrorDownloadCloudFiles.size(), 1u);
    EXPECT_TRUE(s.m_ErrorUploadFiles.empty());
    EXPECT_TRUE(s.m_UploadingFiles.empty());
    EXPECT_TRUE(s.m_mapProcessingFile.empty());
    EXPECT_EQ(s.m_unQueuedCount, 0u);

    // Only the cloud entry is left by now, so the message is the local disk. Had the upload entry
    // survived the reset, it would be the message for both disks.
    MakeErrorMarker(s);
    s.UpdateStatus(TRUE);
    EXPECT_EQ(s.GetTrayIconType(), 2u);
    EXPECT_EQ(s.GetStatusMessage(), Text(IDS_STATUS_SPACE_LOCAL));
}

// Two things are needed to show scanning: work in the build-cache queue and the scanning flag. The
// test adds them one after the other and finds type 3 after the first and type 1 after the second.
TEST_F(SessionStatus, AnIdlePairScanningWithBuildCacheWorkShowsScanning) {
    CTelvaSession& s = OpenIdle();
    s.UpdateStatus(TRUE);
    ASSERT_EQ(s.GetTrayIconType(), 3u);
    auto* scan = new CFileAction;
    scan->FileName = L"/Public/d";
    s.m_BuildFullCacheActQue.InsertAtTail(scan);
    s.UpdateStatus(TRUE);
    EXPECT_EQ(s.GetTrayIconType(), 3u) << "without the scanning flag the cache work does not show";
    // No UpdateStatus follows: SetScanningState brings the new state about by itself, and the
    // texts are current when it returns.
    s.SetScanningState(TRUE);
    EXPECT_EQ(s.GetTrayIconType(), 1u);
    EXPECT_EQ(s.GetStatusText(), Text(IDS_STATUS_SCANNING));
    EXPECT_EQ(s.GetStatusMessage(), Text(IDS_STATUS_SCANNING));
}

TEST_F(SessionStatus, AChangePostsToTheWindowsAndAnUnchangedCallPostsNothing) {
    // Set before the session is opened. The 9 comes back as lParam in the posts to the main page
    // and the tray popup, which is how a window can tell which pair changed.
    m_pair.unSessionID = 9;
    CTelvaSession& s = OpenIdle();
    // Both flags are set before the first change, since that change is expected to give one popup
    // post and one self-test notice.
    m_window.m_bTrayPopupPairs = true;
    m_window.m_bSelfTestOpen = true;
    s.UpdateStatus(TRUE);
    auto posts = m_window.MainPagePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, static_cast<UINT>(WM_USER + 2125));
    EXPECT_EQ(posts[0].wParam, 1u) << "the connection id";
    EXPECT_EQ(posts[0].lParam, 9) << "the session id";
    ASSERT_EQ(m_window.TrayPopupPosts().size(), 1u);
    EXPECT_EQ(m_window.TrayPopupPosts()[0].message, static_cast<UINT>(WM_USER + 2900));
    EXPECT_EQ(m_window.TrayPopupPosts()[0].lParam, 9);
    // Only entries equal to TRUE are counted, so an update recorded with FALSE would not disturb
    // the figure.
    EXPECT_EQ(std::ranges::count(m_connection.m_trayIconUpdates, TRUE), 1);
    EXPECT_EQ(m_window.m_nSelfTestNotices, 1) << "not connected to up to date crosses the groups";

    // Same state, same texts: the counts of the main page, the popup and the tray all stay at 1.
    s.UpdateStatus(TRUE);
    EXPECT_EQ(m_window.MainPagePosts().size(), 1u);
    EXPECT_EQ(m_window.TrayPopupPosts().size(), 1u);
    EXPECT_EQ(std::ranges::count(m_connection.m_trayIconUpdates, TRUE), 1);

    s.UpdateStatus(FALSE); // unchanged: nothing, whatever the tray flag
    // Pausing is a real change, so the main page gets its second post. The tray count stays at 1
    // because UpdateStatus was called with FALSE.
    s.m_bSyncStatus = 0;
    s.UpdateStatus(FALSE);
    EXPECT_EQ(m_window.MainPagePosts().size(), 2u);
    EXPECT_EQ(std::ranges::count(m_connection.m_trayIconUpdates, TRUE), 1)
        << "the caller updates the tray itself";
}

// An exception to the rule that an unchanged state posts nothing. While the pair is locked and the
// connection's own text is not yet the detailed lock text, each call posts again: 1, then 2. Once
// the connection shows that text, the third call leaves the count at 2.
TEST_F(SessionStatus, AnUnchangedErrorIsToldAgainWhileTheConnectionShowsAnotherText) {
    CTelvaSession& s = OpenIdle();
    s.m_bIsLocked = 1;
    s.UpdateStatus(TRUE);
    ASSERT_EQ(m_window.MainPagePosts().size(), 1u);
    s.UpdateStatus(TRUE);
    EXPECT_EQ(m_window.MainPagePosts().size(), 2u) << "the connection does not show the lock yet";
    // The test writes the connection's text by hand; this alone ends the repeated posts, as
    // nothing in the session changes.
    m_connection.m_strStatusText = Text(IDS_STATUS_LOCKED_DETAIL);
    s.UpdateStatus(TRUE);
    EXPECT_EQ(m_window.MainPagePosts().size(), 2u);
}

// With m_bExit set, UpdateStatus leaves the state as it was. The session is otherwise idle, so a
// computation would have given type 3 and a post; the type stays 4 and the main page hears
// nothing.
TEST_F(SessionStatus, AClosingSessionIsNeverRecomputed) {
    CTelvaSession& s = OpenIdle();
    s.m_bExit = 1;
    s.UpdateStatus(TRUE);
    EXPECT_EQ(s.GetTrayIconType(), 4u);
    EXPECT_TRUE(m_window.MainPagePosts().empty());
    s.m_bExit = 0;
}

TEST_F(SessionStatus, ThreadsRecomputingAtOnceAndAWindowReadingShareTheTextsSafely) {
    CTelvaSession& s = OpenIdle();
    // The monitor's, the action and the dispatch threads and the engine's callbacks all
    // recompute the state, while the windows read the texts.
    for (int round = 0; round < 20; ++round) {
        // The fields are written only while no worker thread is running, so what the threads
        // compete for is the computed state. Even rounds give the disabled state, odd rounds the
        // paused one.
        s.m_bIsSyncingPath = round % 2; // disabled, or paused
        s.m_bSyncStatus = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&s] {
                s.UpdateStatus(TRUE);
                // The text and the message are fetched by two separate calls, with other threads
                // possibly writing in between. The comparison still holds because both states used
                // here have the same value for the two.
                EXPECT_EQ(s.GetStatusText(), s.GetStatusMessage());
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(s.GetStatusText(), round % 2 ? Text(IDS_STATUS_PAUSED) : CString());
    }
}

// A job's callback lists a file to look at again after the job while the polling thread
// recomputes the state: the state reads the lists under the session mutex they are changed
// under (a data race on the list before, which ThreadSanitizer showed in the pair's runs).
TEST_F(SessionStatus, WorkListedWhileTheStateIsRecomputedIsReadUnderTheSessionMutex) {
    CTelvaSession& s = OpenIdle();
    std::atomic<bool> done{false};
    std::thread lister([&] {
        // The bound ends the thread even if the flag is never raised. Adding and clearing take the
        // mutex separately, so the state can be computed with the lists filled as well as empty.
        for (int i = 0; i < 100000 && !done; ++i) {
            s.Lock();
            s.m_PostProcessProcessingPaths.push_back(L"Z:\\pair\\busy.txt");
            s.m_ErrorSyncingPaths.push_back(L"Z:\\pair\\failed.txt");
            s.Unlock();
            s.Lock();
            s.m_PostProcessProcessingPaths.clear();
            s.m_ErrorSyncingPaths.clear();
            s.Unlock();
        }
    });
    // With a watchdog scan under way the state has no second look, which waits 100 ms.
    s.m_bDuringWatchDogScan = 1;
    // Results are not checked here, since they depend on timing. The loop exists to read the lists
    // while the other thread changes them.
    for (int round = 0; round < 200; ++round)
        s.UpdateStatus(FALSE);
    done = true;
    // Each pass of the lister ends by clearing both lists, so after the join they are empty and up
    // to date is the only expected result. From here on the lists can be touched without the
    // mutex.
    lister.join();
    s.m_bDuringWatchDogScan = 0;
    s.UpdateStatus(FALSE);
    EXPECT_EQ(s.GetStatusText(), Text(IDS_STATUS_UP_TO_DATE));
    s.m_PostProcessProcessingPaths.push_back(L"Z:\\pair\\busy.txt");
    s.UpdateStatus(FALSE);
    EXPECT_EQ(s.GetStatusText(), Text(IDS_STATUS_SYNCHRONIZE)) << "a file listed to look at again is work";
}

// The pair's connect thread records the volume it applied while the connection's status and
// keep-alive threads read the state: each read sees the path before or after, whole (a data
// race on the text before, which ThreadSanitizer showed with two programs running).
TEST_F(SessionStatus, TheAppliedVolumeChangesWhileTheStateIsReadAreSeenWhole) {
    CTelvaSession& s = OpenIdle();
    const CString volume = L"/share/CACHEDEV1_DATA";
    // Both forms of the call are checked once before the reader starts: FALSE with a path records
    // it, TRUE with an empty path removes it. The results inside the loop are not looked at.
    ASSERT_EQ(s.UpdateVolumePathReg(volume, FALSE), ERROR_SUCCESS);
    ASSERT_EQ(s.UpdateVolumePathReg(CString(), TRUE), ERROR_SUCCESS);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const CString seen = s.GetStateValues().strAppliedVolumePath;
            // The field moves only between empty and the full path, so any other text would be a
            // mixture of the two.
            if (!seen.IsEmpty() && seen != volume)
                ADD_FAILURE() << "read " << win32::WideToUtf8(seen.GetString());
        }
    });
    for (int round = 0; round < 100; ++round) {
        s.UpdateVolumePathReg(volume, FALSE);
        s.UpdateVolumePathReg(CString(), TRUE);
    }
    done = true;
    reader.join();
    // The last call of the loop removed the path, so the final read must be empty.
    EXPECT_TRUE(s.GetStateValues().strAppliedVolumePath.IsEmpty());
}

// The connection's status thread records the volume the NAS names for the pair's folder,
// while the action, scanning and polling threads ask whether the pair may go on, which
// compares it with the volume applied: each question sees both texts whole. The volume
// moving away stops the pair; back at the applied one, it goes on.
TEST_F(SessionStatus, TheVolumeChangingWhileTheWorkersAskWhetherToGoOnIsReadWhole) {
    CTelvaSession& s = OpenLive();
    s.m_bIsSyncingPath = 1;
    s.m_bSyncStatus = 1;
    s.m_nPrivilege = 2;
    const CString applied = L"/share/CACHEDEV1_DATA";
    const CString moved = L"/share/CACHEDEV12_DATA_MOVED";
    ASSERT_EQ(s.UpdateVolumePathReg(applied, FALSE), ERROR_SUCCESS);
    s.UpdateVolumePath(applied);
    // The starting point has to be a pair that may go on; otherwise the TRUE expected after the
    // move would prove nothing about the volume.
    ASSERT_FALSE(s.CheckStopAction(TRUE));
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t)
        workers.emplace_back([&] {
            while (!done) {
                // The answers are dropped, as either can be right while the volumes change. Only
                // the reading matters here.
                s.CheckStopAction(TRUE);
                s.IsPollingReady();
            }
        });
    for (int round = 0; round < 200; ++round) {
        // Even rounds name the moved volume, odd rounds the applied one. Round 199 is the last, so
        // the loop ends with both texts at the applied volume.
        s.UpdateVolumePath(round % 2 ? applied : moved);
        s.UpdateVolumePathReg(CString(), TRUE);
        s.UpdateVolumePathReg(applied, FALSE);
    }
    done = true;
    for (std::thread& worker : workers)
        worker.join();
    // The workers have ended, so the answers are now settled and can be checked: a different
    // volume stops the pair, and naming the applied one again lets it go on without any other
    // reset.
    s.UpdateVolumePath(moved);
    EXPECT_TRUE(s.CheckStopAction(TRUE)) << "the pair went on with its folder on another volume";
    s.UpdateVolumePath(applied);
    EXPECT_FALSE(s.CheckStopAction(TRUE));
}

TEST_F(SessionStatus, TheStateValuesCopyTheFolderStateAndTellQueuedWork) {
    CTelvaSession& s = OpenIdle();
    s.m_bIsSyncingPath = 1;
    s.m_bSyncStatus = 7; // any resumed value reads as running
    s.m_nPrivilege = 1;
    s.m_bReadDeletable = 1;
    s.m_bIsLocked = 1;
    s.m_strVolumePath = L"/share/CACHEDEV2_DATA";
    s.m_strRegVolumePath = L"/share/CACHEDEV1_DATA";
    s.m_unMaxFileListCount = 4;
    s.m_unQueuedCount = 3;
    s.m_bSyncRootConnected = 1;
    // The state code and status text are results of this computation, so it must run before the
    // values are read. The pair is in error, not idle, so the idle reset does not run and the
    // queued count of 3 survives.
    s.UpdateStatus(FALSE);
    SessionStateValues v = s.GetStateValues();
    EXPECT_TRUE(v.IsSyncingPath);
    EXPECT_EQ(v.SyncStatus, 1);
    EXPECT_FALSE(v.bConnecting);
    EXPECT_TRUE(v.m_bIsValidSession);
    EXPECT_EQ(v.nPrivilege, 1);
    EXPECT_EQ(v.nReadDeletable, 1);
    EXPECT_EQ(v.nIsLocked, 1);
    EXPECT_EQ(v.strVolumePath, L"/share/CACHEDEV2_DATA");
    EXPECT_EQ(v.strAppliedVolumePath, L"/share/CACHEDEV1_DATA");
    EXPECT_EQ(v.dwStateCode, 2u);
    EXPECT_EQ(v.strStatusText, Text(IDS_STATUS_ERROR));
    EXPECT_EQ(v.unQueuedCount, 3u);
    EXPECT_EQ(v.unMaxFileListCount, 4u);
    EXPECT_TRUE(v.bSyncRootConnected);
    EXPECT_FALSE(v.bPollingPending);
    // Read straight from the field at the next GetStateValues, with no UpdateStatus in between.
    s.m_bSyncStatus = 0;
    EXPECT_EQ(s.GetStateValues().SyncStatus, 0);

    // Actions waiting in any sync queue, or jobs admitted and not yet running, are queued
    // jobs; a scan job is not a running job.
    EXPECT_FALSE(s.GetStateValues().bQueuedJobs);
    for (CFileActionQueue* queue : {&s.m_SyncUploadFileActQue, &s.m_SyncUploadTmpFileActQue,
                                    &s.m_SyncDownloadFileActQue, &s.m_SyncDownloadFolderActQue}) {
        auto* action = new CFileAction;
        action->Action = FILE_ACTION_ADDED;
        action->FileName = L"C:\\Sync\\later.txt";
        ASSERT_EQ(queue->InsertAtTail(action), 1);
        EXPECT_TRUE(s.GetStateValues().bQueuedJobs);
        // Emptied before the next queue is tried, so each queue has to raise bQueuedJobs on its
        // own.
        queue->RemoveAll();
    }
    ++s.m_unCheckedJobs;
    EXPECT_TRUE(s.GetStateValues().bQueuedJobs);
    --s.m_unCheckedJobs;
    // Each counter is put back after its check. A scanning job left counted, or a running one,
    // would blur what the next line proves.
    ++s.m_unScanningJobs;
    EXPECT_FALSE(s.GetStateValues().bRunningJob);
    --s.m_unScanningJobs;
    ++s.m_unRunningJobs;
    EXPECT_TRUE(s.GetStateValues().bRunningJob);
    --s.m_unRunningJobs;
}

// One call on the session also raises the totals kept by the connection and the window, so the
// owners need no call of their own. Completed is raised twice, to 2, which tells adding from
// merely setting a value.
TEST_F(SessionStatus, TheCountersRiseAtEveryOwner) {
    CTelvaSession& s = OpenIdle();
    s.IncrementQueuedCount();
    s.IncrementStartedCount();
    s.IncrementCompletedCount();
    s.IncrementCompletedCount();
    EXPECT_EQ(s.m_unQueuedCount, 1u);
    EXPECT_EQ(s.m_unStartedCount, 1u);
    EXPECT_EQ(s.m_unCompletedCount, 2u);
    EXPECT_EQ(m_connection.m_nQueuedCount, 1u);
    EXPECT_EQ(m_connection.m_nCompletedCount, 2u);
    EXPECT_EQ(m_window.m_nQueuedCount, 1u);
    EXPECT_EQ(m_window.m_nStartedCount, 1u);
    EXPECT_EQ(m_window.m_nCompletedCount, 2u);
}

} // namespace
