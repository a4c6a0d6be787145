// Pausing and resuming a pair, a team folder joined or left, a path restored from the NAS
// recycle bin.
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using sessiontest::SessionTest;

// The tests drive a live session through its status switch, its scan requests and its team-folder
// and recycle-bin calls, then read what these left in the registry, the session's flags and its
// action queues. Pausing empties the scan queue and closes the gate of the connect thread;
// resuming opens the gate and, once the pair is connected, queues a scan of the local folder.
// Events stand in for thread handles where a test needs a thread that seems to be running. The
// queues are cleared between steps so that each count belongs to one call.
class PairOperations : public SessionTest {
protected:
    // The type filter makes the read fail for a value that is not a DWORD, so true proves the
    // stored type as well as the presence.
    bool StoredStatus(DWORD* value) const {
        DWORD size = sizeof(*value);
        return RegGetValueW(HKEY_CURRENT_USER, m_pair.strRegPath, L"SyncStatus", RRF_RT_REG_DWORD, nullptr,
                            value, &size) == ERROR_SUCCESS;
    }
    // The result is the sum of what AddScanAction returned, which the callers compare with the
    // count before they rely on a filled queue.
    int QueueScans(CTelvaSession& s, int count) {
        int queued = 0;
        for (int i = 0; i < count; ++i)
            queued += s.AddScanAction(W("local\\d" + std::to_string(i)), TRUE, TRUE, FALSE, FALSE, FALSE, 0,
                                      &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                                      nullptr, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, 0);
        return queued;
    }
    // The pointers lead into the queue's own actions, so a list taken before RemoveAll must not be
    // used after it.
    static std::vector<const CFileAction*> Actions(const CFileActionQueue& queue) {
        std::vector<const CFileAction*> all;
        for (const CFileAction* a = queue.Head(); a; a = a->pNext)
            all.push_back(a);
        return all;
    }
};

TEST_F(PairOperations, TheStatusThePairHasChangesNothingNotEvenTheRegistry) {
    CTelvaSession& s = OpenLive();
    ASSERT_TRUE(s.m_bSyncStatus);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_pair.strRegPath, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        // The value is deleted first so that any write shows: if setting the status the pair
        // already has stored it again, the read below would succeed.
        RegDeleteValueW(key, L"SyncStatus");
        RegCloseKey(key);
    }
    s.SetSyncStatus(1);
    DWORD value = 7;
    EXPECT_FALSE(StoredStatus(&value));
    EXPECT_FALSE(s.m_bSyncStatusChanged);

    s.SetSyncStatus(0);
    ASSERT_TRUE(StoredStatus(&value)) << "kept as a DWORD";
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(s.m_bSyncStatus);
    EXPECT_TRUE(s.m_bSyncStatusChanged);
    s.SetSyncStatus(1);
    ASSERT_TRUE(StoredStatus(&value));
    EXPECT_EQ(value, 1u);
}

TEST_F(PairOperations, APauseWhileTheFirstFlushStillRunsFlushesOnTheCallersThread) {
    CTelvaSession& s = OpenLive();
    ASSERT_EQ(QueueScans(s, 3), 3);
    s.SetSyncStatus(0);
    // The flush runs on its own thread, so the test polls for up to 5000 rounds of about a
    // millisecond. The handle is read under the session's lock because that thread clears it.
    for (int i = 0; i < 5000; ++i) {
        s.Lock();
        const bool running = s.m_hPauseFlushThread != nullptr;
        s.Unlock();
        if (!running)
            break;
        Sleep(1);
    }
    EXPECT_EQ(s.m_hPauseFlushThread, nullptr) << "the flush thread clears its handle";
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 0u);

    // A flush that still runs: the next pause does the work itself before it returns.
    s.SetSyncStatus(1);
    ASSERT_EQ(QueueScans(s, 2), 2);
    // The event is never signalled, so as a thread handle it looks like a flush that does not
    // finish. The pause must neither wait for it nor count on it.
    HANDLE busy = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.m_hPauseFlushThread = busy;
    s.SetSyncStatus(0);
    // The count is read straight after the call without polling: the two scans must be gone by the
    // time the pause returns.
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 0u);
    EXPECT_EQ(s.m_hPauseFlushThread, busy);
    // The session has to let go of the handle before it is closed, or it would keep a dead one.
    s.m_hPauseFlushThread = nullptr;
    CloseHandle(busy);
}

TEST_F(PairOperations, APauseHoldsTheConnectThreadAtItsGateUntilTheResume) {
    CTelvaSession& s = OpenLive();
    s.m_hConnectEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.m_hConnectThread = s.m_hConnectEvent; // stands for a running connect thread
    s.SetSyncStatus(0);
    EXPECT_TRUE(s.m_bConnectThreadSuspended);
    std::atomic<int> passed{-1};
    // The result starts at -1, so the test can tell a gate that has not returned from one that
    // returned "go on" (1) or "stop" (0).
    std::thread gate([&] { passed = s.WaitAtConnectGate() ? 1 : 0; });
    Sleep(50);
    EXPECT_EQ(passed.load(), -1) << "held";
    s.SetSyncStatus(1);
    // The join ends only if the resume released the waiting thread; a gate that stayed shut would
    // hang the test here.
    gate.join();
    EXPECT_EQ(passed.load(), 1);
    EXPECT_FALSE(s.m_bConnectThreadSuspended);

    // A stop releases the gate too, with "stop".
    s.SetSyncStatus(0);
    std::thread stopped([&] { passed = s.WaitAtConnectGate() ? 1 : 0; });
    // The stop flag is set before the event, so a thread woken by the event already finds it and
    // answers "stop". In the other order it could wake and see no reason to end.
    InterlockedExchange(&s.m_bStopConnectThread, 1);
    SetEvent(s.m_hConnectEvent);
    stopped.join();
    EXPECT_EQ(passed.load(), 0);
    s.m_hConnectThread = nullptr;
    // Both fields hold the same event, so it is closed once, after the thread field has been
    // cleared.
    CloseHandle(s.m_hConnectEvent);
    s.m_hConnectEvent = nullptr;
}

TEST_F(PairOperations, ResumingAConnectedPairRescansItsLocalFolderOnce) {
    CTelvaSession& s = OpenLive();
    s.SetSyncStatus(0);
    s.SetSyncStatus(1);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 0u) << "not connected yet";
    // From here the pair counts as connected. The pause that follows leaves no scans behind, so
    // the single one counted afterwards comes from the resume.
    s.m_bConnectFinished = 1;
    s.SetSyncStatus(0);
    s.SetSyncStatus(1);
    ASSERT_EQ(s.m_ScanFileActQue.GetCount(), 1u);
    EXPECT_EQ(Actions(s.m_ScanFileActQue)[0]->FileName, CString(s.m_MonitoredPathInfo.szPath));
}

// The change monitor asks for a full scan when changes went unreported; the scanning thread
// queues one scan of the local folder for any number of requests, once the pair is connected.
// After the monitor lost its reports, the NAS's side is looked at against it too, for what is
// gone here.
TEST_F(PairOperations, AFullScanTheMonitorAsksForIsQueuedOnceConnected) {
    CTelvaSession& s = OpenLive();
    s.RequestFullLocalScan();
    EXPECT_FALSE(s.QueueRequestedLocalScan()) << "not connected yet: the first scan comes then";
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 0u);
    s.m_bConnectFinished = 1;
    // This is the second request, the first having been made before the connection. One scan is
    // queued, and the next call finds nothing left to do.
    s.RequestFullLocalScan();
    EXPECT_TRUE(s.QueueRequestedLocalScan());
    EXPECT_FALSE(s.QueueRequestedLocalScan()) << "one scan for the requests";
    ASSERT_EQ(s.m_ScanFileActQue.GetCount(), 1u);
    EXPECT_EQ(Actions(s.m_ScanFileActQue)[0]->FileName, CString(s.m_MonitoredPathInfo.szPath));

    // An emptied local folder is left to the check of an emptied side: nothing of it goes to
    // the NAS from this look.
    s.m_ScanFileActQue.RemoveAll();
    s.NoteLocalChangesLost();
    s.RequestFullLocalScan();
    EXPECT_TRUE(s.QueueRequestedLocalScan());
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 1u) << "the NAS's side looked at against an empty folder";

    // One file makes the local folder non-empty, which is what lets the second scan, from the
    // NAS's side, be queued behind the local one.
    telvatest::WriteFileBytes(P("local/kept.txt"), "k");
    s.m_ScanFileActQue.RemoveAll();
    s.NoteLocalChangesLost();
    s.RequestFullLocalScan();
    EXPECT_TRUE(s.QueueRequestedLocalScan());
    ASSERT_EQ(s.m_ScanFileActQue.GetCount(), 2u);
    EXPECT_EQ(Actions(s.m_ScanFileActQue)[1]->FileName, CString(s.m_DestPathInfo.szPath));
    s.m_ScanFileActQue.RemoveAll();
    // The loss is not noted again here. One scan instead of two shows that the previous call used
    // up the note.
    s.RequestFullLocalScan();
    EXPECT_TRUE(s.QueueRequestedLocalScan());
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), 1u) << "the next request after it: the local folder alone";
}

TEST_F(PairOperations, JoiningATeamFolderFetchesItAndRebuildsItsMirrorLeavingRemovesIt) {
    CTelvaSession& s = OpenLive();
    ASSERT_TRUE(s.m_bUseDestCache);
    ::mkdir(P("nas/team").c_str(), 0755);
    ::mkdir(P("local/team").c_str(), 0755);
    // The third argument tells joining (1) from leaving (2). The local path goes in, but the
    // queued actions name the folder on the NAS: "local\\team" becomes "nas\\team".
    s.UpdateShareSyncingView(W("local\\team"), 0, 1, nullptr);
    std::vector<const CFileAction*> fetch = Actions(s.m_SyncDownloadFileActQue);
    ASSERT_EQ(fetch.size(), 1u);
    EXPECT_EQ(fetch[0]->Action, static_cast<DWORD>(FILE_ACTION_ADDED));
    EXPECT_EQ(fetch[0]->FileName, W("nas\\team"));
    EXPECT_TRUE(fetch[0]->IsDir);
    ASSERT_EQ(s.m_BuildFullCacheActQue.GetCount(), 1u);
    EXPECT_EQ(Actions(s.m_BuildFullCacheActQue)[0]->FileName, W("nas\\team"));

    // Both queues are emptied so that the fetch and the rebuild of the join are not counted for
    // the leave.
    s.m_SyncDownloadFileActQue.RemoveAll();
    s.m_BuildFullCacheActQue.RemoveAll();
    s.UpdateShareSyncingView(W("local\\team"), 0, 2, nullptr);
    fetch = Actions(s.m_SyncDownloadFileActQue);
    ASSERT_EQ(fetch.size(), 1u);
    EXPECT_EQ(fetch[0]->Action, static_cast<DWORD>(FILE_ACTION_REMOVED));
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), 0u) << "no rebuild on a leave";
}

TEST_F(PairOperations, ARestoredFileWhoseGrandparentIsMissingFetchesThatFolder) {
    CTelvaSession& s = OpenLive();
    ::mkdir(P("nas/g").c_str(), 0755);
    ::mkdir(P("nas/g/p").c_str(), 0755);
    telvatest::WriteFileBytes(P("nas/g/p/f.txt"), "f");
    // Neither "g" nor "g\\p" exists locally. Fetching "f.txt" alone would have no folder to go
    // into, so one action for "nas\\g", the highest missing folder, covers all that lies beneath
    // it.
    s.RecoverTrashPath(nullptr, FALSE, W("nas\\g\\p\\f.txt"));
    const std::vector<const CFileAction*> fetch = Actions(s.m_SyncDownloadFileActQue);
    ASSERT_EQ(fetch.size(), 1u);
    EXPECT_EQ(fetch[0]->FileName, W("nas\\g"));
    EXPECT_TRUE(fetch[0]->IsDir);
    EXPECT_EQ(fetch[0]->Action, static_cast<DWORD>(FILE_ACTION_ADDED));

    s.m_SyncDownloadFileActQue.RemoveAll();
    s.m_BuildFullCacheActQue.RemoveAll();
    // This path lies outside the pair's NAS folder, so it has no local counterpart and neither
    // queue may receive anything.
    s.RecoverTrashPath(nullptr, FALSE, W("elsewhere\\f.txt"));
    EXPECT_EQ(s.m_SyncDownloadFileActQue.GetCount(), 0u);
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), 0u);
}

} // namespace
