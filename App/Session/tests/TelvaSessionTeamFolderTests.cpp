// The team folders of the home pair: their log passes and thresholds, their processed
// indexes in the registry, the share items with their keys, invitations and names, the
// joining and leaving of team folders, the share markers, and the stop of a share only once
// the NAS confirms it has none.
#include "RemoteChangeTestSupport.h"

#include "BackJob.h"
#include "FakeApplication.h"
#include "TelvaStringTable.h"

#include <atomic>
#include <thread>

namespace {

using remotetest::ReadRegValue;
using remotetest::RegTextOf;
using remotetest::RemoteChangeTest;
using remotetest::Row;

const CString kKey = L"vtf://T1/";
const CString kLink = L"/home/.Telva/Team1/";

// The fixture drives a real session against doubles of the manager, the connection, the window and
// the engine. Tests change a field or a scripted answer, call one session method, then read the
// result from files, the registry and the doubles' records.
class TeamFolders : public RemoteChangeTest {
protected:
    // The home pair with one team folder "Team1" (key vtf://T1/), its local, cache and NAS
    // folders, on a connection that caches max logs.
    CTelvaSession& OpenHome() {
        CTelvaSession& s = OpenRemote();
        // Both this flag and the connection's max-log cache must be on. With either one off the
        // session follows no team folders: the log pass returns 0 at once and loading the indexes
        // deletes their registry key.
        s.m_bHomeFolder = 1;
        m_connection.m_bMaxLogCache = TRUE;
        m_connection.m_bTeamFolder = TRUE;
        ::mkdir(P("local/Team1").c_str(), 0755);
        ::mkdir(P("nas/Public/Team1").c_str(), 0755);
        ::mkdir(P("info/.destcache").c_str(), 0755);
        ::mkdir(P("info/.destcache/Team1").c_str(), 0755);
        ::mkdir(P("info/.view").c_str(), 0755);
        ::mkdir(P("info/.view/Team1").c_str(), 0755);
        // The two lists are parallel: the link path at a position belongs to the key at the same
        // position. A log pass skips its work while their lengths differ, so a test that changes
        // one must normally change the other.
        s.m_TeamFolderList = {TeamFolderEntry(kKey)};
        s.m_TeamFolderLinkPaths = {kLink};
        return s;
    }
    // The home pair whose Team1 is the user's own share, with a NAS that repairs links.
    CTelvaSession& OpenHomeOwningTeam1() {
        CTelvaSession& s = OpenHome();
        // NRX_EVENT_TYPE_SHARE marks a folder this user shares out, NRX_EVENT_TYPE_SHARED one that
        // somebody else shares with this user. The first is ended by an unshare, the second by a
        // leave, so the type decides which record of the manager a test has to look at.
        ShareItemRecord own;
        own.nType = NRX_EVENT_TYPE_SHARE;
        own.nStatus = 512;
        own.strShareID = L"S1";
        s.m_ShareItemList = {{W("local") + L"\\Team1", own}};
        m_manager.m_bLinkFixed = TRUE;
        return s;
    }
    // Sets the first team folder's max log number and processed index in memory only. The registry
    // stays as it is, so a later StoredIndex shows what the session itself wrote. The list must
    // not be empty.
    void Learnt(CTelvaSession& s, LONGLONG maxLog, LONGLONG processed) {
        s.m_TeamFolderList[0].second = {maxLog, processed};
    }
    // Scripts the cached max log number the connection gives for Team1. Besides real numbers, -1
    // stands for a number not known yet and 0 for a team folder database that failed.
    void NasTeamMaxLog(LONGLONG n) { m_connection.m_teamMaxLogs[L"vtf://T1"] = n; }
    CString SubKey(const CString& name) const {
        return CString(m_pair.strRegPath) + L"\\TeamFolder\\" + name;
    }
    std::wstring StoredIndex(const CString& name) const {
        const auto value = ReadRegValue(SubKey(name), L"ProcessedMaxLogIdx64");
        return value.type == REG_SZ ? RegTextOf(value) : L"<none>";
    }
    // A key that cannot be opened for any reason counts as absent.
    bool KeyExists(const CString& path) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // Looks in the waiting queue and, when there is one, in the action table, so the answer does
    // not depend on which of the two holds the build.
    bool BuildQueued(CTelvaSession& s, const CString& nasPath) {
        return s.m_BuildFullCacheActQue.FindPath(nasPath, TRUE, 1) ||
               (s.m_pBuildCacheTable &&
                s.m_pBuildCacheTable->IsDuplicate(&s.m_DestPathInfo, nasPath, TRUE) > 0);
    }
    // The same question for the local side: the path is looked up against the monitored folder,
    // not the NAS folder.
    bool ScanQueued(CTelvaSession& s, const CString& localPath) {
        return s.m_ScanFileActQue.FindPath(localPath, TRUE, 0) ||
               (s.m_pScanActionTable &&
                s.m_pScanActionTable->IsDuplicate(&s.m_MonitoredPathInfo, localPath, TRUE) > 0);
    }
    // Counts writes and deletions of marker files in the engine's whole call record. The number
    // only grows, so callers compare it with one taken earlier.
    int MarkerWrites() const {
        int n = 0;
        for (const fakenorb::CallRecord& call : m_engine.Calls())
            n += (call.call == fakenorb::Call::WriteFile || call.call == fakenorb::Call::Delete) &&
                 call.path.find(L".telva_sn") != std::wstring::npos;
        return n;
    }
    // A joined team folder as the NAS lists it, and the refresh that applies it.
    TeamFolderRecord Joined(const CString& shareId = L"S1") {
        // The local path is the Team1 folder that OpenHome created, so a refresh finds a real
        // folder to put the marker and the icon in.
        TeamFolderRecord item;
        item.nType = NRX_EVENT_TYPE_SHARED;
        item.nStatus = TEAM_FOLDER_STATUS_ACCEPTED;
        item.strShareID = shareId;
        item.strName = L"Team1";
        item.strLocalPath = W("local") + L"\\Team1";
        return item;
    }
    // Links and keys must have the same order and length. Empty lists tell the session that the
    // NAS lists no team folder any more, which is how the tests leave one.
    void Refresh(CTelvaSession& s, const std::vector<TeamFolderRecord>& items,
                 const std::vector<CString>& links, const std::vector<CString>& keys, int waited = 0) {
        s.UpdateWaitedShareItemsNum(waited, items, links, keys, links, keys, 0, 0, nullptr, FALSE);
    }

    telvatest::FakeApplication m_app;
};

// ---------------------------------------------------------------------------------------
// The log passes

TEST_F(TeamFolders, AfterTheFirstCycleTheNasIndexDecidesBetweenReadingIgnoringAndRebuilding) {
    CTelvaSession& s = OpenHome();
    const CString local = W("local") + L"\\Team1";
    // M is the learnt number, 1000 in each round. Up to 2000 ahead the log is read (3000), one
    // more rebuilds (3001). Up to 10 behind the answer is ignored and 1000 stays learnt (990), one
    // more rebuilds and also empties the view (989).
    const struct {
        const char* name;
        LONGLONG nas;
        bool read, rebuild, viewEmptied;
        LONGLONG learntAfter;
    } cases[] = {
        {"M + 2000 reads the log", 3000, true, false, false, 3000},
        {"M + 2001 rebuilds", 3001, false, true, false, 3001},
        {"M - 10 is a late answer", 990, false, false, false, 1000},
        {"M - 11 empties the view and rebuilds", 989, false, true, true, 989},
    };
    for (const auto& c : cases) {
        // The round before may have moved both numbers, for example to 3001, so they are put back
        // to 1000 first.
        Learnt(s, 1000, 1000);
        NasTeamMaxLog(c.nas);
        // The two old files are the witnesses: the one in the cache folder disappears in both
        // kinds of rebuild, the one in the view only when the NAS number fell too far back.
        telvatest::WriteFileBytes(P("info/.destcache/Team1/old.txt"), "x");
        telvatest::WriteFileBytes(P("info/.view/Team1/old.txt.file"), "");
        // Entries left from an earlier rebuild would make this round look as if it had queued one.
        s.m_BuildFullCacheActQue.RemoveAll();
        s.m_ScanFileActQue.RemoveAll();
        const size_t calls = m_manager.SyncLogCalls().size();

        // The second argument is FALSE here for a later cycle; the next test passes TRUE for the
        // first one. A rebuild is no failure, so 0 comes back in all four cases.
        EXPECT_EQ(s.UpdateTeamfolderLog(&s.m_bStopPollingThread, FALSE, FALSE), 0) << c.name;

        const auto logCalls = m_manager.SyncLogCalls();
        ASSERT_EQ(logCalls.size(), calls + (c.read ? 1 : 0)) << c.name;
        if (c.read) {
            // Reading goes on one past the processed index: 1000 is done, so the lowest id asked
            // for is 1001.
            EXPECT_EQ(logCalls.back().lower, 1001) << c.name;
            EXPECT_EQ(logCalls.back().folder, L"vtf://T1") << c.name;
        }
        EXPECT_EQ(s.m_TeamFolderList[0].second.n64MaxLogNumber, c.learntAfter) << c.name;
        // Only the content of the cache folder goes; the folder itself has to stay, as the next
        // check confirms.
        EXPECT_EQ(!Exists("info/.destcache/Team1/old.txt"), c.rebuild) << c.name;
        EXPECT_TRUE(Exists("info/.destcache/Team1")) << c.name;
        EXPECT_EQ(!Exists("info/.view/Team1/old.txt.file"), c.viewEmptied) << c.name;
        // A rebuild needs both sides: the cache is built anew from the NAS folder and the local
        // folder is scanned against it.
        EXPECT_EQ(BuildQueued(s, L"/Public/Team1"), c.rebuild) << c.name;
        EXPECT_EQ(ScanQueued(s, local), c.rebuild) << c.name;
        // After a rebuild the index jumps to the NAS number, as the logs before it no longer
        // matter. In the last round that takes the stored value down from 3001 to 989, so this
        // write must go through although it is lower.
        if (c.rebuild) {
            EXPECT_EQ(s.m_TeamFolderList[0].second.n64ProcessedMaxLogIdx, c.nas) << c.name;
            EXPECT_EQ(StoredIndex(L"T1"), std::to_wstring(c.nas)) << c.name;
        }
    }
}

TEST_F(TeamFolders, TheFirstCycleContinuesFromAGoodIndexAndOtherwiseEmptiesTheCacheFolderQuietly) {
    CTelvaSession& s = OpenHome();
    // The NAS number and the learnt number are both 1000 here, so only the index and the .built
    // file decide. Reading goes on only with an index above 0 and a cache folder marked as built;
    // 0, -1 or a missing mark each empty the folder.
    const struct {
        const char* name;
        LONGLONG processed;
        bool built, read;
    } cases[] = {
        {"built, known index", 900, true, true},
        {"index 0", 0, true, false},
        {"index unknown", -1, true, false},
        {"cache folder not built", 900, false, false},
    };
    for (const auto& c : cases) {
        Learnt(s, 1000, c.processed);
        NasTeamMaxLog(1000);
        telvatest::WriteFileBytes(P("info/.destcache/Team1/old.txt"), "x");
        ::mkdir(P("info/.destcache/Team1/.telva").c_str(), 0755);
        // The last case writes no .built file and relies on the round before having emptied the
        // cache folder, its .built file included. Moving that case behind one that reads the log
        // would change its meaning.
        if (c.built)
            telvatest::WriteFileBytes(P("info/.destcache/Team1/.telva/.built"), "");
        s.m_BuildFullCacheActQue.RemoveAll();
        s.m_ScanFileActQue.RemoveAll();
        const size_t calls = m_manager.SyncLogCalls().size();

        // TRUE makes this the first cycle.
        s.UpdateTeamfolderLog(&s.m_bStopPollingThread, TRUE, FALSE);

        EXPECT_EQ(m_manager.SyncLogCalls().size(), calls + (c.read ? 1 : 0)) << c.name;
        EXPECT_EQ(Exists("info/.destcache/Team1/old.txt"), c.read) << c.name;
        // Where the cache was emptied, the index takes the NAS number 1000 and none of the older
        // log entries are read. After a plain read it is not checked.
        if (!c.read)
            EXPECT_EQ(s.m_TeamFolderList[0].second.n64ProcessedMaxLogIdx, 1000) << c.name;
        // In the first cycle even an emptied cache folder queues neither a build nor a scan,
        // unlike a rebuild in a later cycle.
        EXPECT_FALSE(BuildQueued(s, L"/Public/Team1")) << c.name;
        EXPECT_FALSE(ScanQueued(s, W("local") + L"\\Team1")) << c.name;
    }
}

TEST_F(TeamFolders, AMissingLogStartsTheTeamFolderOverAndListsOfTwoLengthsAreLeftAlone) {
    CTelvaSession& s = OpenHome();
    Learnt(s, 1000, 1000);
    NasTeamMaxLog(1005);
    // 1005 is within 2000 of 1000, so the log is read, and that read answers -21. The code is
    // handed on to the caller and the index drops to 0 in memory and in the registry, a value from
    // which a first cycle starts over instead of reading on.
    m_manager.ScriptSyncLog({{0, -21}});
    EXPECT_EQ(s.UpdateTeamfolderLog(&s.m_bStopPollingThread, FALSE, FALSE), -21);
    EXPECT_EQ(s.m_TeamFolderList[0].second.n64ProcessedMaxLogIdx, 0);
    EXPECT_EQ(StoredIndex(L"T1"), L"0");

    // A refresh caught half-way: no team folder is asked about this cycle.
    s.m_TeamFolderLinkPaths.push_back(L"/home/.Telva/Team2/");
    // The count of lookups shows that the pass stops before it even asks for the cached number,
    // not merely before reading a log. With one key and two links the positions can no longer be
    // trusted to match.
    const size_t queries = m_connection.CachedMaxLogQueriesOf(L"vtf://T1");
    const size_t calls = m_manager.SyncLogCalls().size();
    EXPECT_EQ(s.UpdateTeamfolderLog(&s.m_bStopPollingThread, FALSE, FALSE), 0);
    EXPECT_EQ(m_connection.CachedMaxLogQueriesOf(L"vtf://T1"), queries);
    EXPECT_EQ(m_manager.SyncLogCalls().size(), calls);
}

TEST_F(TeamFolders, OtherThreadsTakeTheSessionLockWhileTheCacheIsAskedAgainAndAgain) {
    CTelvaSession& s = OpenHome();
    NasTeamMaxLog(-1); // not asked by the connection yet: looked up again every 500 ms
    LONG stop = 0;
    // Starts at a value the method does not return in this test, so the 0 checked after the join
    // shows that it really came back.
    std::atomic<int> failed{-1};
    std::thread poller([&] { failed = s.IsTeamFolderDBFailed(&stop); });
    // Waits up to 10 seconds for a second lookup, which proves that the poller has been through at
    // least one pause and is still asking.
    for (int i = 0; i < 2000 && m_connection.CachedMaxLogQueriesOf(L"vtf://T1") < 2; ++i)
        Sleep(5);
    EXPECT_GE(m_connection.CachedMaxLogQueriesOf(L"vtf://T1"), 2u);
    // 100 ms is much shorter than the 500 ms pause. A poller that kept the session mutex while it
    // waits would let this time out, and the pair's other threads would stall in the same way.
    EXPECT_EQ(WaitForSingleObject(s.m_hSessionMutex, 100), WAIT_OBJECT_0);
    // Released before the join, as the poller may need the mutex itself to finish.
    ReleaseMutex(s.m_hSessionMutex);
    // Being stopped without an answer is not a failed database, so the result is 0. Only the NAS
    // number 0 gives 1, as the last check shows.
    InterlockedExchange(&stop, 1);
    poller.join();
    EXPECT_EQ(failed, 0);

    // 0 is an answer, so the method returns without waiting and needs no stop flag.
    NasTeamMaxLog(0);
    EXPECT_EQ(s.IsTeamFolderDBFailed(nullptr), 1);
}

// ---------------------------------------------------------------------------------------
// Processed indexes in the registry

TEST_F(TeamFolders, AClusterTeamFoldersIndexIsKeptUnderItsNodeAndReadBack) {
    CTelvaSession& s = OpenHome();
    s.m_strSlaveID = L"node2";
    // On a cluster node the key is the node name, a tab and the usual key. The registry subkey
    // keeps the node and the tab but drops the scheme and the closing slash: node2, tab, T1.
    s.m_TeamFolderList = {TeamFolderEntry(L"node2\tvtf://T1/")};

    // Force does not help here: without its node the key matches no entry of the list, and nothing
    // is written under a plain T1.
    EXPECT_EQ(s.SetTeamFolderProcessedLogInxReg(L"vtf://T1", L"", 5, TRUE), -1); // no node given
    EXPECT_EQ(s.SetTeamFolderProcessedLogInxReg(L"vtf://T1", L"node2", 77, FALSE), 0);
    const auto value = ReadRegValue(SubKey(L"node2\tT1"), L"ProcessedMaxLogIdx64");
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(RegTextOf(value), L"77");
    // Two digits and the closing null, counted in bytes. A size without the null would leave the
    // text unterminated for other readers of the value.
    EXPECT_EQ(value.bytes.size(), 3u * sizeof(WCHAR));

    // Lower without force: nothing; the form without slave id writes the same subkey.
    EXPECT_EQ(s.SetTeamFolderProcessedLogInxReg(L"vtf://T1", L"node2", 70, FALSE), -1);
    EXPECT_EQ(StoredIndex(L"node2\tT1"), L"77");
    EXPECT_EQ(s.SetTeamFolderProcessedLogInxReg(L"node2\tvtf://T1", 0, TRUE), 0);
    EXPECT_EQ(StoredIndex(L"node2\tT1"), L"0");
    // The index stands at 0 after the forced write, so 78 is higher and needs no force. This is
    // the value the load has to find below.
    EXPECT_EQ(s.SetTeamFolderProcessedLogInxReg(L"vtf://T1", L"node2", 78, FALSE), 0);

    // A stale subkey goes at the load; the listed one maps back to its key.
    HKEY stale = nullptr;
    // Stands for a team folder that was left while nobody updated the registry: its subkey has no
    // entry in the list.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SubKey(L"node2\tGone"), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &stale, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(stale);
    // With the number in memory wiped, the 78 expected after the load can only come from the
    // registry.
    s.m_TeamFolderList[0].second.n64ProcessedMaxLogIdx = -1;
    s.LoadTeamFolderProcessedLogInxReg();
    EXPECT_EQ(s.m_TeamFolderList[0].second.n64ProcessedMaxLogIdx, 78);
    EXPECT_FALSE(KeyExists(SubKey(L"node2\tGone")));
    EXPECT_TRUE(KeyExists(SubKey(L"node2\tT1")));
}

TEST_F(TeamFolders, APairThatFollowsNoTeamFoldersLosesTheWholeKey) {
    CTelvaSession& s = OpenHome();
    // Either reason alone must be enough, so each round switches both conditions on again and then
    // only one of them off.
    for (const char* why : {"not the home folder", "no max-log cache"}) {
        s.m_bHomeFolder = 1;
        m_connection.m_bMaxLogCache = TRUE;
        // Put below the 5 written next, because an unforced write is refused when its index is the
        // lower one, as 70 after 77 in the test before.
        s.m_TeamFolderList[0].second.n64ProcessedMaxLogIdx = -1;
        ASSERT_EQ(s.SetTeamFolderProcessedLogInxReg(L"vtf://T1", L"", 5, FALSE), 0) << why;
        ASSERT_TRUE(KeyExists(SubKey(L"T1"))) << why;
        if (std::string(why) == "not the home folder")
            s.m_bHomeFolder = 0;
        else
            m_connection.m_bMaxLogCache = FALSE;
        s.LoadTeamFolderProcessedLogInxReg();
        // The whole TeamFolder key goes, not just the subkey T1. The log pass and the failure
        // check then answer 0, so a pair without team folders does not look like a broken one.
        EXPECT_FALSE(KeyExists(CString(m_pair.strRegPath) + L"\\TeamFolder")) << why;
        EXPECT_EQ(s.UpdateTeamfolderLog(&s.m_bStopPollingThread, FALSE, FALSE), 0) << why;
        EXPECT_EQ(s.IsTeamFolderDBFailed(nullptr), 0) << why;
    }
}

// ---------------------------------------------------------------------------------------
// Share items

TEST_F(TeamFolders, WhenTheNasDropsShareItemsTheEnginesListsAreClearedWithTheSessionMutexReleased) {
    // The connection takes its own mutex for the update, and the pair's other threads go on
    // meanwhile.
    CTelvaSession& s = OpenHome();
    // The first list holds the folder names and the second their keys, as they were last handed to
    // the engine. Both start filled so that the clearing can be seen.
    s.m_EngineTeamFolderInfo[0] = {L"Team1"};
    s.m_EngineTeamFolderInfo[1] = {kKey};
    m_connection.m_bShareItemSupport = FALSE;
    std::atomic<bool> otherThreadGotIn{false};
    m_connection.m_onSetTeamFolderInfo = [&] {
        // The attempt has to come from another thread: a Windows mutex can be taken again by the
        // thread that owns it, so a wait in the callback itself would succeed even with the mutex
        // still held.
        std::thread other([&] {
            if (WaitForSingleObject(s.m_hSessionMutex, 100) == WAIT_OBJECT_0) {
                otherThreadGotIn = true;
                ReleaseMutex(s.m_hSessionMutex);
            }
        });
        // Joined inside the callback, so the attempt is over before the connection's update
        // returns and really falls within it.
        other.join();
    };
    Refresh(s, {}, {}, {});
    // The callback refers to local variables of this test and must not outlive them.
    m_connection.m_onSetTeamFolderInfo = nullptr;
    EXPECT_EQ(m_connection.m_nTeamFolderInfoClears.load(), 1);
    EXPECT_TRUE(otherThreadGotIn.load());
    EXPECT_TRUE(s.m_EngineTeamFolderInfo[0].empty());
    EXPECT_TRUE(s.m_EngineTeamFolderInfo[1].empty());
    EXPECT_TRUE(s.m_TeamFolderList.empty());
}

TEST_F(TeamFolders, AShareKeyIsTheShareIdOnlyWhenItIsFortyCharactersAndThePairIsNoClusterNode) {
    CTelvaSession& s = OpenHome();
    // One character less and one more than 40 show that the length must match exactly.
    const CString forty(L'a', 40), short39(L'a', 39), long41(L'a', 41);
    auto hashOf = [](const CString& text) {
        std::string out;
        EXPECT_TRUE(TelvaUtils::CreateHashValue(text, out));
        return CStringA(out.c_str());
    };
    EXPECT_EQ(s.MakeShareKey(forty), CStringA(forty));
    EXPECT_EQ(s.MakeShareKey(short39), hashOf(short39));
    EXPECT_EQ(s.MakeShareKey(long41), hashOf(long41));
    // With a slave id even a share id of 40 characters is hashed, together with the node name:
    // here 45 characters of text, the forty and node2. The same share thus gets a different key on
    // each node.
    s.m_strSlaveID = L"node2";
    const CStringA key = s.MakeShareKey(forty);
    EXPECT_EQ(key, hashOf(forty + L"node2"));
    // The hash is 40 lower-case hex digits, so a hashed key has the same length as a share id that
    // is used as it is.
    ASSERT_EQ(key.GetLength(), 40);
    for (int i = 0; i < key.GetLength(); ++i)
        EXPECT_TRUE(isdigit(key[i]) || (key[i] >= 'a' && key[i] <= 'f')) << key.GetString();
}

TEST_F(TeamFolders, TheCheckThreadRequestsATrayRefreshOnlyWhenTheInvitationsChange) {
    // A NAS of share events: one invitation waits.
    CTelvaSession& s = OpenHome();
    // With both flags off the session takes its invitations from the share events instead of the
    // team folder list.
    m_connection.m_bMaxLogCache = FALSE;
    m_connection.m_bTeamFolder = FALSE;
    s.m_unCheckWaitedShareItems = 20;
    ShareEventRecord invitation;
    invitation.unEventID = 3;
    invitation.nEventType = NRX_EVENT_TYPE_SHARED;
    invitation.nEventStatus = TEAM_FOLDER_STATUS_INVITED;
    invitation.strShareID = L"S9";
    invitation.strFile = L"/home/.Telva/Team9";
    m_manager.m_events = {invitation};
    ASSERT_EQ(s.StartCheckShareItemExistedThread(), 0u);
    // The check runs in a thread of its own, so the test waits, for up to 10 seconds, until its
    // first tray request shows up.
    for (int i = 0; i < 2000 && m_window.m_nTrayRefreshRequests == 0; ++i)
        Sleep(5);
    EXPECT_EQ(s.m_unWaitedShareItemsNum, 1u);
    EXPECT_EQ(m_window.m_nTrayRefreshRequests, 1);
    EXPECT_EQ(m_connection.m_nWaitedTotalUpdates, 1);
    // Further rounds with the same count change nothing.
    const int queries = m_manager.m_eventQueries;
    for (int i = 0; i < 2000 && m_manager.m_eventQueries < queries + 3; ++i)
        Sleep(5);
    // The flag is set before the event: a thread woken first could find it still clear and go back
    // to waiting.
    InterlockedExchange(&s.m_bStopCheckShareItemThread, 1);
    SetEvent(s.m_hCheckShareItemEvent);
    // The thread must have ended before the counts are final and before the session and the
    // doubles it uses are torn down.
    EXPECT_EQ(WaitForSingleObject(s.m_hCheckShareItemThread, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(m_window.m_nTrayRefreshRequests, 1);
    EXPECT_EQ(m_connection.m_nWaitedTotalUpdates, 1);
}

TEST_F(TeamFolders, JoinedNamesClashIgnoringCaseAndAFreeNameIsNumbered) {
    CTelvaSession& s = OpenHome();
    ShareItemRecord a, b;
    a.nType = b.nType = NRX_EVENT_TYPE_SHARED;
    a.nStatus = b.nStatus = TEAM_FOLDER_STATUS_ACCEPTED;
    a.strShareID = L"A";
    // The second item gets no display name, so its name can be taken only from its local path,
    // Projects (1).
    a.strDisplayName = L"Projects";
    b.strShareID = L"B";
    s.m_ShareItemList = {{W("local") + L"\\Projects", a}, {W("local") + L"\\Projects (1)", b}};

    // 1 means that another joined share has the name, 0 that it is free. Share C may not take
    // PROJECTS, while share A may keep the name it already holds.
    EXPECT_EQ(s.LookupShareItem(L"/home/.Telva/PROJECTS", L"C", 0), 1);
    EXPECT_EQ(s.LookupShareItem(L"/home/.Telva/Projects", L"A", 0), 0); // its own name
    EXPECT_EQ(s.LookupShareItem(L"/home/.Telva/Other", L"C", 0), 0);

    const CString path = W("local") + L"\\Projects";
    // A wanted local path that no share item uses is returned unchanged, even though the name
    // Projects is taken.
    EXPECT_EQ(s.GetUniqueLocalSharePath(L"Projects", 1, W("local") + L"\\Free", L"C", nullptr),
              W("local") + L"\\Free");
    // The path is taken, so numbers are tried from 1: Projects (1) belongs to the second item,
    // which leaves (2). The numbered result is a NAS path, not a local one. Without that item,
    // below, (1) is free.
    EXPECT_EQ(s.GetUniqueLocalSharePath(L"Projects", 1, path, L"C", nullptr),
              CString(L"/Public/Projects (2)"));
    s.m_ShareItemList.pop_back();
    EXPECT_EQ(s.GetUniqueLocalSharePath(L"Projects", 1, path, L"C", nullptr),
              CString(L"/Public/Projects (1)"));
}

// ---------------------------------------------------------------------------------------
// Joining and leaving

TEST_F(TeamFolders, AJoinedTeamFolderIsMarkedAndStartsAtTheNasIndexALeftOneLosesItAll) {
    CTelvaSession& s = OpenHome();
    // The lists start empty, so the refresh sees Team1 as newly joined; with OpenHome's entry in
    // place there would be nothing to join.
    s.m_TeamFolderList.clear();
    s.m_TeamFolderLinkPaths.clear();
    // Notices are posted only outside a full scan.
    s.m_bScanning = 0;
    // This is the number the manager gives for the folder when it is joined. It is separate from
    // the cached number that NasTeamMaxLog scripts for the log passes.
    m_manager.m_folderMaxLogs[L"vtf://T1"] = 500;
    const CString local = W("local") + L"\\Team1";

    Refresh(s, {Joined()}, {kLink}, {kKey});
    ASSERT_EQ(s.m_TeamFolderList.size(), 1u);
    EXPECT_EQ(s.m_TeamFolderList[0].first, kKey);
    // The cached max log number is still unknown, while the processed index starts at the NAS's
    // 500. The folder's older log entries are therefore skipped, and reading later goes on at 501.
    EXPECT_EQ(s.m_TeamFolderList[0].second.n64MaxLogNumber, -1);
    EXPECT_EQ(s.m_TeamFolderList[0].second.n64ProcessedMaxLogIdx, 500);
    EXPECT_EQ(StoredIndex(L"T1"), L"500");
    EXPECT_TRUE(Exists("info/.destcache/Team1/.telva_sn"));
    EXPECT_TRUE(Exists("local/Team1/.telva_sn"));
    EXPECT_TRUE(Exists("local/Team1/desktop.ini"));
    ASSERT_EQ(m_window.FileNotices().size(), 1u);
    EXPECT_EQ(m_window.FileNotices()[0].captionId, static_cast<UINT>(IDS_TEAM_FOLDER_JOINED_TITLE));
    EXPECT_EQ(m_window.FileNotices()[0].textId, static_cast<UINT>(IDS_TEAM_FOLDER_JOINED));
    EXPECT_EQ(m_window.FileNotices()[0].name, CString(L"Team1"));
    ASSERT_EQ(m_window.ConnectionPathCalls().size(), 1u);
    EXPECT_EQ(m_window.ConnectionPathCalls()[0].second, 1);
    // Joining also makes the connection cache this folder's max log number, under the key without
    // its slash. Leaving must remove that entry again, or the folder would still be asked about.
    ASSERT_EQ(m_connection.m_maxLogCacheFolders.size(), 1u);
    EXPECT_EQ(m_connection.m_maxLogCacheFolders[0], CString(L"vtf://T1"));
    // The sharing centre's links into the team folder resolve to its NAS path.
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://T1/docs/a.txt", L""), CString(L"/home/.Telva/Team1/docs/a.txt"));

    // Leaving undoes each step of the join: list entry, registry subkey, markers, icon file and
    // max-log entry, and it posts a second notice.
    Refresh(s, {}, {}, {});
    EXPECT_TRUE(s.m_TeamFolderList.empty());
    EXPECT_EQ(s.GetShareLinkInfo(L"vtf://T1/docs/a.txt", L""), CString());
    EXPECT_FALSE(KeyExists(SubKey(L"T1")));
    EXPECT_FALSE(Exists("info/.destcache/Team1/.telva_sn"));
    EXPECT_FALSE(Exists("local/Team1/.telva_sn"));
    EXPECT_FALSE(Exists("local/Team1/desktop.ini"));
    ASSERT_EQ(m_window.FileNotices().size(), 2u);
    EXPECT_EQ(m_window.FileNotices()[1].captionId, static_cast<UINT>(IDS_TEAM_FOLDER_LEFT_TITLE));
    EXPECT_EQ(m_window.FileNotices()[1].textId, static_cast<UINT>(IDS_TEAM_FOLDER_LEFT));
    ASSERT_EQ(m_connection.m_removedMaxLogCacheEntries.size(), 1u);
    EXPECT_EQ(m_connection.m_removedMaxLogCacheEntries[0].second, CString(L"vtf://T1"));
}

TEST_F(TeamFolders, TheShellShowsALeftTeamFolderWithoutOverlayUntilItIsJoinedAgain) {
    CTelvaSession& s = OpenHome();
    s.m_TeamFolderList.clear();
    s.m_TeamFolderLinkPaths.clear();
    s.m_bScanning = 0;
    m_manager.m_folderMaxLogs[L"vtf://T1"] = 500;
    ::mkdir(P("local/Other").c_str(), 0755);
    ::mkdir(P("info/.view/Other").c_str(), 0755);
    const CString team = W("local") + L"\\Team1", other = W("local") + L"\\Other";
    auto overlay = [&](const CString& path) {
        // Starts at a value that is no overlay state, so a call that sets nothing cannot pass for
        // 0 or 3.
        int state = -1;
        EXPECT_TRUE(s.GetPathSyncState(path, &state)) << path.GetString();
        return state;
    };
    ASSERT_EQ(overlay(team), 3) << "a folder whose view entry is there is up to date";
    ASSERT_EQ(overlay(other), 3);

    Refresh(s, {Joined()}, {kLink}, {kKey});
    EXPECT_EQ(overlay(team), 3) << "a joined team folder shows its state";
    Refresh(s, {}, {}, {});
    // The folder is still on disk, so the 0 checked next comes from the session remembering that
    // it was left and not from a missing path.
    ASSERT_TRUE(Exists("local/Team1")) << "the left team folder's local folder stays";
    EXPECT_EQ(overlay(team), 0) << "a left team folder shows none";
    // Explorer may ask with a closing backslash; both spellings must give the same answer.
    EXPECT_EQ(overlay(team + L"\\"), 0);
    EXPECT_EQ(overlay(other), 3) << "another folder of the pair keeps its state";
    // This refresh has nothing to leave. It must not wipe the memory of the earlier leave; only
    // joining again does that, as the last check shows.
    Refresh(s, {}, {}, {});
    EXPECT_EQ(overlay(team), 0) << "a refresh that changes nothing keeps the flag";
    Refresh(s, {Joined()}, {kLink}, {kKey});
    EXPECT_EQ(overlay(team), 3) << "joined again";
}

TEST_F(TeamFolders, DuringAFullScanJoiningAndLeavingPostNoNoticeAndALeftCacheFolderGoes) {
    CTelvaSession& s = OpenHome();
    s.m_TeamFolderList.clear();
    s.m_TeamFolderLinkPaths.clear();
    // During a full scan joining still writes the markers, but no notice is posted for either
    // change. On leaving, the cache folder goes as a whole while the user's local folder stays.
    s.m_bScanning = 1;
    Refresh(s, {Joined()}, {kLink}, {kKey});
    EXPECT_TRUE(Exists("local/Team1/.telva_sn"));
    Refresh(s, {}, {}, {});
    EXPECT_TRUE(m_window.FileNotices().empty());
    EXPECT_FALSE(Exists("info/.destcache/Team1"));
    EXPECT_TRUE(Exists("local/Team1"));
}

TEST_F(TeamFolders, AnOwnFolderTheNasStillKnowsIsNotUnsharedWhenOnePresenceTestMissesIt) {
    CTelvaSession& s = OpenHome();
    TeamFolderRecord own;
    own.nType = NRX_EVENT_TYPE_SHARE;
    own.nStatus = 512;
    own.strShareID = L"S7";
    own.strNasID = L"N7";
    own.strName = L"Mine";
    // The folder exists locally but not on the NAS, so the presence test misses it in all three
    // refreshes. Only the NAS's answer about share S7 differs between them.
    own.strLocalPath = W("local") + L"\\Mine"; // no such folder on the NAS
    ::mkdir(P("local/Mine").c_str(), 0755);

    m_manager.m_sharePaths[L"S7"] = L"/home/.Telva/Mine";
    // The NAS still gives a path for S7, so the miss may be a folder that was moved or is briefly
    // out of reach. Ending the share here would take it from its members for nothing.
    Refresh(s, {own}, {}, {});
    EXPECT_TRUE(m_manager.m_unshares.empty());
    EXPECT_EQ(s.m_ShareItemList.size(), 1u);

    m_manager.m_sharePathResult = 53; // no answer: nothing either
    Refresh(s, {own}, {}, {});
    EXPECT_TRUE(m_manager.m_unshares.empty());

    m_manager.m_sharePathResult = 0;
    // The call now succeeds and names no path, which is the confirmation needed. Only this third
    // refresh unshares the folder, drops its share item and tells the user.
    m_manager.m_sharePaths.clear(); // the NAS keeps no share S7
    Refresh(s, {own}, {}, {});
    ASSERT_EQ(m_manager.m_unshares.size(), 1u);
    EXPECT_EQ(m_manager.m_unshares[0].shareId, L"S7");
    EXPECT_TRUE(s.m_ShareItemList.empty());
    ASSERT_EQ(m_window.Balloons().size(), 1u);
    CString text;
    text.Format(TelvaLoadString(IDS_TEAM_FOLDER_LEFT), L"Mine");
    EXPECT_EQ(m_window.Balloons()[0].text, text);
}

// ---------------------------------------------------------------------------------------
// Share markers

class ShareMarkers : public TeamFolders {
protected:
    // The share item is put straight into the list instead of coming through a refresh, because
    // joining would write markers of its own. The tests lay just the markers they need.
    CTelvaSession& OpenMarked(const CString& shareId = L"S1") {
        CTelvaSession& s = OpenHome();
        s.m_bTeamFolderInfoUpdated = 1;
        ShareItemRecord item;
        item.nType = NRX_EVENT_TYPE_SHARED;
        item.nStatus = TEAM_FOLDER_STATUS_ACCEPTED;
        item.strShareID = shareId;
        s.m_ShareItemList = {{W("local") + L"\\Team1", item}};
        return s;
    }
    // A marker is 260 bytes with the share id at the front and nulls behind it: S1 is two
    // characters and 258 nulls. The id must be shorter than the file so that a null ends it.
    void Mark(const std::string& folder, const std::string& id) {
        std::string bytes(260, '\0');
        bytes.replace(0, id.size(), id);
        telvatest::WriteFileBytes(P(folder + "/.telva_sn"), bytes);
    }
    // The view, NAS and cache folders are fixed to Team1, so the local path given must be Team1's
    // as well.
    void Check(CTelvaSession& s, const CString& local, DWORD flags = 0x10200) {
        const CString view = W("info\\.view\\Team1"), cache = W("info\\.destcache\\Team1");
        s.CheckOrvelShareStatus(&s, local, view, L"/Public/Team1", nullptr, cache, &s.m_MonitoredPathInfo,
                                &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr, &s.m_DestCachePathInfo, 52,
                                flags, nullptr);
    }
};

TEST_F(ShareMarkers, ThreeMarkersTheShareItemsConfirmAreLeftAsTheyAre) {
    CTelvaSession& s = OpenMarked();
    for (const char* folder : {"local/Team1", "info/.view/Team1", "info/.destcache/Team1"})
        Mark(folder, "S1");
    // Counted after the markers are in place, so only what the check itself writes or deletes
    // makes a difference.
    const int before = MarkerWrites();
    Check(s, W("local") + L"\\Team1");
    EXPECT_EQ(MarkerWrites(), before);
    // A marker of another share is written again from the share item.
    Mark("info/.view/Team1", "S0");
    Check(s, W("local") + L"\\Team1");
    EXPECT_GT(MarkerWrites(), before);
    // Three bytes are compared so that the null after the id is checked too. The length is given
    // because a plain literal would end at that null.
    EXPECT_EQ(telvatest::ReadFileBytes(P("info/.view/Team1/.telva_sn")).substr(0, 3), std::string("S1\0", 3));
}

TEST_F(ShareMarkers, AFolderThatIsNoShareItemLosesItsMarkersAndThePairsFolderGetsItsIconBack) {
    CTelvaSession& s = OpenMarked();
    // The markers still say S1, but no share item backs them. The list decides, not the marker
    // files.
    s.m_ShareItemList.clear();
    for (const char* folder : {"local/Team1", "info/.view/Team1", "info/.destcache/Team1"})
        Mark(folder, "S1");
    telvatest::WriteFileBytes(P("local/Team1/desktop.ini"), "[.ShellClassInfo]");
    Check(s, W("local") + L"\\Team1");
    EXPECT_FALSE(Exists("local/Team1/.telva_sn"));
    EXPECT_FALSE(Exists("local/Team1/desktop.ini"));
    EXPECT_FALSE(Exists("info/.view/Team1/.telva_sn"));
    EXPECT_FALSE(Exists("info/.destcache/Team1/.telva_sn"));

    // The pair's own folder: its markers go and the program's icon comes back.
    for (const auto& [spaceSaving, win11, icon] :
         {std::tuple{FALSE, false, "TelvaFolder.ico"},
          std::tuple{TRUE, false, "TelvaFolder_space_saving_mode.ico"},
          std::tuple{FALSE, true, "TelvaFolder_win11.ico"}}) {
        // Windows 11 begins at build 22000, so 22631 is on its side and 19045 is a Windows 10
        // build.
        win32test::MachineRecordForTest().buildNumber = win11 ? 22631 : 19045;
        // The detected version is cached; without the reset later rounds would keep the answer of
        // the first one.
        telvatest::ResetTelvaUtilsVersionCache();
        s.m_bUseSpaceSaving = spaceSaving;
        Mark("local", "S1");
        ::unlink(P("local/desktop.ini").c_str());
        s.ResetRootFolderIcon(W("local"), L"CheckOrvelShareStatus");
        const std::string ini = telvatest::ReadFileBytes(P("local/desktop.ini"));
        // The icon names differ before their ending, so none is contained in another and a match
        // means exactly the expected icon.
        EXPECT_NE(ini.find(icon), std::string::npos) << icon << ": " << ini;
    }
}

TEST_F(ShareMarkers, AFilteredFolderGetsOnlyItsCacheMarker) {
    CTelvaSession& s = OpenMarked();
    // All three folders exist on disk, so the two markers that are missing are left out because of
    // the filter and not for want of a folder.
    m_connection.m_filteredFolderNames.push_back(L"Team1");
    s.UpdateShareID(W("local") + L"\\Team1", L"S1", TRUE, nullptr);
    EXPECT_TRUE(Exists("info/.destcache/Team1/.telva_sn"));
    EXPECT_FALSE(Exists("local/Team1/.telva_sn"));
    EXPECT_FALSE(Exists("info/.view/Team1/.telva_sn"));
}

TEST_F(ShareMarkers, AJoinedFolderTheNasStillKnowsIsNotLeftWhenItsLocalFolderWentAway) {
    CTelvaSession& s = OpenMarked();
    // Only the view and the cache are marked: rmdir removes just an empty folder, so a marker in
    // the local one would keep it there.
    Mark("info/.view/Team1", "S1");
    Mark("info/.destcache/Team1", "S1");
    ::rmdir(P("local/Team1").c_str());
    m_manager.m_sharePaths[L"S1"] = L"/home/.Telva/Team1";
    // A missing local folder alone is not taken as leaving: while the NAS still names a path for
    // S1, no leave is sent. Once it names none, the same check leaves the share once and shows a
    // balloon.
    Check(s, W("local") + L"\\Team1");
    EXPECT_TRUE(m_manager.m_leaves.empty());
    m_manager.m_sharePaths.clear();
    Check(s, W("local") + L"\\Team1");
    EXPECT_EQ(m_manager.m_leaves.size(), 1u);
    EXPECT_EQ(m_window.Balloons().size(), 1u);
}

// A NAS without max logs answers the share information of each folder itself.
TEST_F(ShareMarkers, AnOlderNasNamesTheShareItsFolderCarriesOrWhetherItIsGone) {
    CTelvaSession& s = OpenMarked();
    s.m_ShareItemList.clear(); // not consulted for such a NAS
    const CString local = W("local") + L"\\Team1";
    // Calls the per-folder check directly, so the choice between the two ways of checking plays no
    // part here; the entered-folder test below covers it.
    auto check = [&] {
        s.CheckShareStatus(&s, local, W("info\\.view\\Team1"), L"/Public/Team1", nullptr,
                           W("info\\.destcache\\Team1"), &s.m_MonitoredPathInfo, &s.m_ViewPathInfo,
                           &s.m_DestPathInfo, nullptr, &s.m_DestCachePathInfo, 52, 0x10200, nullptr);
    };
    auto marker = [&](const std::string& folder) {
        return telvatest::ReadFileBytes(P(folder + "/.telva_sn")).substr(0, 2);
    };
    ShareFolderRecord joined;
    joined.strShareID = L"S1";
    joined.bIsPathPresent = 1;
    joined.nShareIDStatus = 1;
    joined.nType = NRX_EVENT_TYPE_SHARED;
    m_manager.SetShareFolder(L"/Public/Team1", 0, joined);

    // Present on the NAS: the three markers take its share id; agreeing markers ask nothing.
    Mark("local/Team1", "S0");
    check();
    for (const char* folder : {"local/Team1", "info/.view/Team1", "info/.destcache/Team1"})
        EXPECT_EQ(marker(folder), "S1") << folder;
    // With three markers that agree the second check must add no query; otherwise each visit to a
    // shared folder would cost a request to the NAS.
    const size_t asked = m_manager.m_shareFolderQueries.size();
    check();
    EXPECT_EQ(m_manager.m_shareFolderQueries.size(), asked);

    // Gone from the NAS: left only once the NAS keeps no share of that id.
    joined.bIsPathPresent = 0;
    m_manager.SetShareFolder(L"/Public/Team1", 0, joined);
    // The markers agreed after the last check, and agreeing markers are not asked about. A
    // different id in the cache makes the check ask again and see that the folder is gone.
    Mark("info/.destcache/Team1", "S0");
    m_manager.m_sharePaths[L"S1"] = L"/home/.Telva/Team1";
    check();
    EXPECT_TRUE(m_manager.m_leaves.empty());
    m_manager.m_sharePaths.clear();
    check();
    EXPECT_EQ(m_manager.m_leaves.size(), 1u);
    EXPECT_EQ(m_window.Balloons().size(), 1u);

    // No share under this path: markers of a share the NAS keeps elsewhere stay; others go.
    for (const char* folder : {"local/Team1", "info/.view/Team1", "info/.destcache/Team1"})
        Mark(folder, "S2");
    Mark("info/.destcache/Team1", "S0");
    // This answer means that the NAS finds no share at the folder's path, which is not the same as
    // the share being gone: S2 may live elsewhere.
    m_manager.SetShareFolder(L"/Public/Team1", ERROR_INVALID_DATA, ShareFolderRecord{});
    m_manager.m_sharePaths[L"S2"] = L"/home/.Telva/Moved";
    // The path /home/.Telva/Moved lies in the home folder, so it is looked up below the pair's NAS
    // folder with /home replaced by that folder's path.
    m_manager.SetShareFolder(std::wstring(s.m_DestPathInfo.szPath) + L"/.Telva/Moved", 2,
                             ShareFolderRecord{});
    check();
    EXPECT_EQ(marker("local/Team1"), "S2");
    EXPECT_TRUE(m_manager.m_unshares.empty());
    // The record of leaves is not reset in this test: the 1 is still the leave from the step
    // above, so no new one was sent.
    EXPECT_EQ(m_manager.m_leaves.size(), 1u);
    // A share the NAS keeps outside the home sync folder, or none at all: the markers go
    // quietly, and no share is ended.
    for (const wchar_t* elsewhere : {L"/Public/Moved", static_cast<const wchar_t*>(nullptr)}) {
        // Written again in each round, because the round before deleted them.
        for (const char* folder : {"local/Team1", "info/.view/Team1", "info/.destcache/Team1"})
            Mark(folder, "S2");
        Mark("info/.destcache/Team1", "S0");
        m_manager.m_sharePaths.clear();
        if (elsewhere)
            m_manager.m_sharePaths[L"S2"] = elsewhere;
        check();
        const std::string why = elsewhere ? "outside the home sync folder" : "no share";
        EXPECT_FALSE(Exists("local/Team1/.telva_sn")) << why;
        EXPECT_FALSE(Exists("info/.view/Team1/.telva_sn")) << why;
        EXPECT_FALSE(Exists("info/.destcache/Team1/.telva_sn")) << why;
        EXPECT_TRUE(m_manager.m_unshares.empty()) << why;
        // Still the one leave and one balloon from before: the markers are removed without ending
        // a share or telling the user.
        EXPECT_EQ(m_manager.m_leaves.size(), 1u) << why;
        EXPECT_EQ(m_window.Balloons().size(), 1u) << why;
    }
}

// A folder a job enters is checked against the share items where the NAS keeps max logs and
// by the NAS's per-folder answer where it does not.
TEST_F(ShareMarkers, AnEnteredFolderIsAskedOfTheNasOnlyWhenItKeepsNoMaxLogs) {
    CTelvaSession& s = OpenMarked();
    ShareFolderRecord present;
    present.strShareID = L"S1";
    present.bIsPathPresent = 1;
    present.nShareIDStatus = 1;
    present.nType = NRX_EVENT_TYPE_SHARED;
    m_manager.SetShareFolder(L"/Public/Team1", 0, present);
    CBackJob job;
    ASSERT_EQ(job.Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_DestPathInfo, &s.m_ViewPathInfo, nullptr,
                        &s.m_DestCachePathInfo, &CTelvaSession::BackupProgressCallback, &job),
              0u);
    job.SetFlags(NORB_JOB_VIEW | 0x200);
    // Both rounds must end with the same markers; they differ only in whether the NAS was asked to
    // get there.
    for (const BOOL maxLogs : {TRUE, FALSE}) {
        SCOPED_TRACE(maxLogs ? "max logs" : "no max logs");
        m_connection.m_bMaxLogCache = maxLogs;
        for (const char* folder : {"local/Team1", "info/.view/Team1"})
            ::unlink(P(std::string(folder) + "/.telva_sn").c_str());
        // Only the cache still names the share, so the local and the view marker have to be
        // restored from the share items or from the NAS's answer.
        Mark("info/.destcache/Team1", "S1");
        m_manager.m_shareFolderQueries.clear();
        s.CheckEnteredFolderShareStatus(&job, 69, W("local\\Team1"), W("info\\.view\\Team1"),
                                        L"/Public/Team1", L"", W("info\\.destcache\\Team1"),
                                        &s.m_MonitoredPathInfo, &s.m_DestPathInfo, nullptr);
        // With max logs the share items are enough and no query may be sent; without them exactly
        // one goes out, for the folder entered.
        EXPECT_EQ(m_manager.m_shareFolderQueries,
                  maxLogs ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"/Public/Team1"});
        EXPECT_TRUE(Exists("local/Team1/.telva_sn"));
        EXPECT_TRUE(Exists("info/.view/Team1/.telva_sn"));
    }
}

TEST_F(ShareMarkers, AnUploadedRemovalBelowAGoneTeamFolderLeavesItOnlyWhileSharingIsOn) {
    CTelvaSession& s = OpenMarked();
    Mark("info/.view/Team1", "S1");
    Mark("info/.destcache/Team1", "S1");
    ::rmdir(P("local/Team1").c_str());
    // The removed file lies below Team1, and the session works out the top folder from its path.
    // With the local Team1 gone and no path scripted for S1, only the sharing switch can hold the
    // leave back.
    const CString removed = W("local") + L"\\Team1\\a.txt";
    m_manager.m_bShareEnabled = FALSE;
    s.CheckRemovedTopFolderShareStatus(removed, L"", L"", L"");
    EXPECT_TRUE(m_manager.m_leaves.empty());
    m_manager.m_bShareEnabled = TRUE;
    s.CheckRemovedTopFolderShareStatus(removed, L"", L"", L"");
    EXPECT_EQ(m_manager.m_leaves.size(), 1u);
}

TEST_F(ShareMarkers, AFullRemovalOfThePairsFolderChecksEachTeamFolderBelowIt) {
    CTelvaSession& s = OpenMarked();
    // The share item and this marker name S1, while the local and the view marker are missing, so
    // a check of Team1 can be seen by their return.
    Mark("info/.destcache/Team1", "S1");
    CBackJob job;
    ASSERT_EQ(job.Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_DestPathInfo, &s.m_ViewPathInfo, nullptr,
                        &s.m_DestCachePathInfo, &CTelvaSession::BackupProgressCallback, &job),
              0u);
    job.SetFlags(NORB_JOB_VIEW | 0x200);
    // The job enters the pair's own folder, not Team1, so the markers can come back only if the
    // session goes through the team folders below it by itself. With sharing switched off it does
    // not.
    const auto enter = [&] {
        s.CheckEnteredFolderShareStatus(&job, 69, W("local"), W("info\\.view"), L"/Public", L"",
                                        W("info\\.destcache"), &s.m_MonitoredPathInfo, &s.m_DestPathInfo,
                                        nullptr);
    };
    m_manager.m_bShareEnabled = FALSE;
    enter();
    EXPECT_FALSE(Exists("local/Team1/.telva_sn"));
    m_manager.m_bShareEnabled = TRUE;
    enter();
    EXPECT_TRUE(Exists("local/Team1/.telva_sn"));
    EXPECT_TRUE(Exists("info/.view/Team1/.telva_sn"));
}

// ---------------------------------------------------------------------------------------
// Team-folder paths

TEST_F(TeamFolders, APathIsInsideATeamFolderOnlyBelowItsWholeName) {
    CTelvaSession& s = OpenHome();
    const CString root = W("local");
    // The path is compared with the folder's name and a backslash behind it, ignoring case. Team1
    // itself matches only once the separator is added, a.txt below team1 matches, and Team1b
    // differs at the b. An empty path is in no team folder.
    const struct {
        CString path;
        BOOL addSeparator, inside;
    } cases[] = {
        {root + L"\\Team1", FALSE, FALSE},       {root + L"\\Team1", TRUE, TRUE},
        {root + L"\\team1\\a.txt", FALSE, TRUE}, {root + L"\\Team1b", TRUE, FALSE},
        {root + L"\\Team1b\\x", FALSE, FALSE},   {CString(), TRUE, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.IsSharedTeamFolder(c.path, c.addSeparator), c.inside) << c.path.GetString();
}

TEST_F(TeamFolders, ALinkRepairTakesTheTeamFolderThatHoldsThePath) {
    CTelvaSession& s = OpenHomeOwningTeam1();

    // Without cached max logs no repair is asked for, although the manager would report one as
    // done.
    m_connection.m_bMaxLogCache = FALSE;
    s.FixTeamFolderLink(W("local") + L"\\Team1\\sub", nullptr);
    EXPECT_TRUE(m_manager.m_linkRepairs.empty());

    m_connection.m_bMaxLogCache = TRUE;
    // The path given is a subfolder with a closing backslash, yet the repair goes to the team
    // folder that holds it, by its NAS path. A repaired link then queues a cache build and a local
    // scan of the whole team folder.
    s.FixTeamFolderLink(W("local") + L"\\Team1\\sub\\", nullptr);
    ASSERT_EQ(m_manager.m_linkRepairs.size(), 1u);
    EXPECT_EQ(m_manager.m_linkRepairs[0].first, L"/Public/Team1");
    EXPECT_EQ(m_manager.m_linkRepairs[0].second, NRX_EVENT_TYPE_SHARE);
    EXPECT_TRUE(BuildQueued(s, L"/Public/Team1"));
    EXPECT_TRUE(ScanQueued(s, W("local") + L"\\Team1"));
}

TEST_F(TeamFolders, TheEnginesBrokenLinkReportRepairsTheTeamFolderOfItsLocalSide) {
    CTelvaSession& s = OpenHomeOwningTeam1();
    CBackJob job;
    // The NAS folder is the source and the local one the target, so the local path arrives as the
    // destination of the report.
    ASSERT_EQ(job.Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, nullptr,
                        nullptr, &CTelvaSession::BackupProgressCallback, &job),
              0u);
    // Only the two paths vary. The other arguments are zero, null or fresh variables, so one
    // report cannot influence the next.
    const auto report = [&](const CString& src, const CString& dest) {
        LONG cancel = 0;
        int32_t skip = 0, related = -1, space = 0, space2 = 0;
        DWORD delay = 0;
        NorbProgressInfo progress{};
        NorbMultiPartList multi{};
        return CTelvaSession::BackupProgressCallback(0, &job, 130, 0, 0, 0, 0, src, L"", dest, L"", L"",
                                                     nullptr, &progress, &skip, 0, nullptr, nullptr, 0,
                                                     &cancel, 0, 0, 0, 0, &related, &delay, nullptr, &multi,
                                                     nullptr, &space, &space2, 0, nullptr);
    };

    // Without the NAS's support nothing is asked; with it the local side is taken, whichever
    // of the two paths it is.
    EXPECT_EQ(report(L"/Public/Team1/a.txt", W("local") + L"\\Team1\\a.txt"), NORB_PROGRESS_CONTINUE);
    EXPECT_TRUE(m_manager.m_linkRepairs.empty());
    m_connection.m_bFixTeamFolderLink = TRUE;
    // Neither path is on the local side, so there is no team folder to look up and nothing is
    // repaired. The job goes on in each case, as a broken link must not stop it.
    EXPECT_EQ(report(L"/Public/Team1/a.txt", L"/Public/x"), NORB_PROGRESS_CONTINUE);
    EXPECT_TRUE(m_manager.m_linkRepairs.empty());
    EXPECT_EQ(report(L"/Public/Team1/a.txt", W("local") + L"\\Team1\\a.txt"), NORB_PROGRESS_CONTINUE);
    ASSERT_EQ(m_manager.m_linkRepairs.size(), 1u);
    EXPECT_EQ(m_manager.m_linkRepairs[0].first, L"/Public/Team1");
}

TEST_F(TeamFolders, ALogPathInATeamFolderIsNamedByTheShareItemWhoseTextIsWholeComponents) {
    CTelvaSession& s = OpenHome();
    const auto item = [](INT32 type, const CString& text) {
        ShareItemRecord r;
        r.nType = type;
        r.strItemText = text;
        return r;
    };
    const CString local = W("local");
    // The last item's local path is the pair's folder itself, so it leaves no name to put into a
    // log path.
    s.m_ShareItemList = {{local + L"\\Team1", item(NRX_EVENT_TYPE_SHARED, L"/.team_folder/abc/")},
                         {local + L"\\Asked", item(2, L"/.team_folder/inv/")},
                         {local, item(NRX_EVENT_TYPE_SHARED, L"/.team_folder/root/")}};
    // Items that were removed a moment ago are searched too, because log entries about them can
    // still arrive. This text has no closing slash and must match like those that have one.
    s.m_RemovedShareItemList = {{local + L"\\Old", item(NRX_EVENT_TYPE_SHARE, L"/.team_folder/old")}};
    const CString base =
        s.m_strNasSyncingFolderPrefix.IsEmpty() ? s.m_strNasVolumeLogPrefix : s.m_strNasSyncingFolderPrefix;
    ASSERT_EQ(base, L"/share/Public/");
    // 1 means the path was renamed, 0 that no item fits and -1 that the fitting item gives no
    // name. For /share/homes/.team_folder/abc/x/y.txt the part up to abc/ is replaced by the
    // prefix and Team1, giving /share/Public/Team1/x/y.txt. The folder abcd does not match abc.
    const struct {
        const wchar_t* path;
        int answer;
        const wchar_t* after;
    } cases[] = {
        {L"/share/homes/.team_folder/abc/x/y.txt", 1, L"/share/Public/Team1/x/y.txt"},
        {L"/.team_folder/abc", 1, L"/share/Public/Team1"},
        {L"/.team_folder/abcd/x", 0, L"/.team_folder/abcd/x"},
        {L"/.team_folder/old/z", 1, L"/share/Public/Old/z"},
        {L"/.team_folder/inv/z", 0, L"/.team_folder/inv/z"},
        {L"/.team_folder/root/q", -1, L"/.team_folder/root/q"},
    };
    for (const auto& c : cases) {
        // The method rewrites its argument in place, so each case works on a copy; where the
        // answer is 0 or -1 the text must come back unchanged.
        CString path = c.path;
        EXPECT_EQ(s.TranslateShareItemLogPath(path), c.answer) << CStringA(c.path).GetString();
        EXPECT_EQ(path, c.after) << CStringA(c.path).GetString();
    }

    // In a pass of the pair's own log the named path is the team folder's in the pair.
    NasFile("Team1/x.txt", "t");
    Row row;
    row.logId = 1;
    row.action = 5;
    row.path = L"/share/homes/.team_folder/abc/x.txt";
    row.isFolder = NRX_LOG_INFO_ISFOLDER_FILE;
    m_manager.SetSyncLog({row});
    s.m_un64MaxLogNumber = 1;
    EXPECT_EQ(ReadLog(s, 1), 0);
    // The download is queued under the folder's path in the pair, and no line in the log calls the
    // path unknown.
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/Team1/x.txt"}));
    EXPECT_EQ(LogLinesWith(L"Not Found path in Team Folder DB"), 0u);
}

TEST_F(TeamFolders, ARemovedFolderThisUserSharesDirectlyInThePairHasItsLinkRepaired) {
    CTelvaSession& s = OpenHome();
    ShareItemRecord own;
    own.nType = NRX_EVENT_TYPE_SHARE;
    ShareItemRecord joined;
    joined.nType = NRX_EVENT_TYPE_SHARED;
    // Only the first item qualifies. Inner is the user's own share but one level deeper, and
    // Joined belongs to somebody else.
    s.m_ShareItemList = {{W("local") + L"\\Team1", own},
                         {W("local") + L"\\Team1\\Inner", own},
                         {W("local") + L"\\Joined", joined}};
    m_manager.m_bLinkFixed = TRUE;
    LONGLONG id = 0;
    for (const wchar_t* rel : {L"Joined", L"Team1/Inner", L"Team1"}) {
        Row row;
        // The ids rise to 1, 2 and 3 together with the session's max log number, so each round
        // brings a row that is new to the session.
        row.logId = ++id;
        row.action = 3;
        row.path = std::wstring(L"/share/Public/") + rel;
        row.isFolder = NRX_LOG_INFO_ISFOLDER_DIR;
        m_manager.SetSyncLog({row});
        s.m_un64MaxLogNumber = id;
        EXPECT_EQ(ReadLog(s, static_cast<ULONGLONG>(id)), 0);
    }
    // Three removals were read but only Team1's led to a repair, and its local folder was not
    // deleted in spite of the logged removal.
    ASSERT_EQ(m_manager.m_linkRepairs.size(), 1u);
    EXPECT_EQ(m_manager.m_linkRepairs[0].first, L"/Public/Team1");
    EXPECT_EQ(m_manager.m_linkRepairs[0].second, NRX_EVENT_TYPE_SHARE);
    EXPECT_TRUE(Exists("local/Team1"));
}

} // namespace
