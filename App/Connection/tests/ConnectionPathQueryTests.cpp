// What the controller, the pipe server and the sharing centre ask a connection about its
// pairs: the shell extension's path questions, the per-path commands, the syncing-folder
// look-ups, the quota book-keeping, the login candidates and the removal of a pair.
#include "ConnectionFixture.h"

#include "TelvaUtils.h"

#include <cwchar>
#include <string>
#include <tuple>

namespace {

using connectiontest::ConnectionTest;
using telvatest::FakeSession;

// Asks an opened connection, without a login, about pairs and syncing folders that each test adds
// by hand. Add registers a fake session through the connection's own AddSession, and the fakes
// record what is asked of them. Pairs keep the order in which they are added, and several tests
// depend on that order.
class PathQueryTest : public ConnectionTest {
protected:
    // The test must call Opened first, since the pair goes into m_connection. A failed add is
    // reported here but does not stop the test, which is why callers assert the returned pointers
    // before using them.
    FakeSession* Add(UINT32 id, const wchar_t* local, const wchar_t* share, const wchar_t* slave = L"",
                     int enable = 1) {
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = 1;
        pair.nEnable = enable;
        pair.strShareFolderPath = share;
        pair.strMonitoredPath = local;
        pair.strSlaveID = slave;
        // Each pair has its own registry key, ending in its id.
        pair.strRegPath.Format(TEST_KEY L"\\FolderPairInfo\\%d", id);
        auto* session = static_cast<FakeSession*>(m_connection->AddSession(pair));
        EXPECT_NE(session, nullptr);
        return session;
    }
    // Fills in what identifies a folder and leaves sizes, real path, key and lock at their
    // defaults for the test to set.
    static SyncingFolderEntry Folder(const wchar_t* path, const wchar_t* name, const wchar_t* slave = L"") {
        SyncingFolderEntry e;
        e.strFolderPath = path;
        e.strFolderName = name;
        e.strSlaveID = slave;
        return e;
    }
};

TEST_F(PathQueryTest, ShellExtensionQueriesAnswerForTheFirstPairThatHoldsThePath) {
    CTelvaConnection& c = Opened();
    // The home pair is added before the pair nested inside it, so it is the first match for paths
    // that both hold.
    FakeSession* home = Add(1, L"C:\\Sync\\", L"/home/.Telva");
    FakeSession* inner = Add(2, L"C:\\Sync\\Inner\\", L"/Public");
    ASSERT_TRUE(home && inner);
    c.m_bIsValidConnection = TRUE;
    SessionStateValues rooted;
    rooted.bSyncRootConnected = TRUE;
    home->SetState(rooted);

    // The folder without its separator lies in the pair; a sibling with a longer name does
    // not; of two nested pairs the one added first answers.
    struct Case {
        LPCWSTR path;
        BOOL inPair;
    };
    for (const Case& k :
         {Case{L"C:\\Sync", TRUE}, Case{L"c:\\sync\\a.txt", TRUE}, Case{L"C:\\Sync\\Inner\\b.txt", TRUE},
          Case{L"C:\\SyncOther\\a", FALSE}, Case{L"D:\\Elsewhere", FALSE}}) {
        const std::string label = CStringA(k.path).GetString();
        // The presets are neither 0 nor 1, so a query that fails to write its answer is noticed.
        int v6 = 9, v33 = 7, v35 = 9, v51 = 9, v52 = 9, v53 = 9;
        EXPECT_EQ(c.PipeQuerySharedPath(k.path, &v6), k.inPair) << label;
        EXPECT_EQ(c.PipeQueryPathState1(k.path, &v33), k.inPair) << label;
        EXPECT_EQ(c.PipeQueryPathState2(k.path, &v35), k.inPair) << label;
        EXPECT_EQ(c.PipeQueryPathState3(k.path, &v51), k.inPair) << label;
        EXPECT_EQ(c.PipeQueryPathState4(k.path, &v52), k.inPair) << label;
        EXPECT_EQ(c.PipeQueryPathState5(k.path, &v53), k.inPair) << label;
        EXPECT_EQ(v33, 7) << label << ": without multi-path links the preset answer stands";
        // The return value says whether a pair holds the path, and the output carries the answer.
        // Outside every pair the output is still written, as 0.
        EXPECT_EQ(v6, k.inPair ? 1 : 0) << label;
        // For the path under Inner, an answer from the inner pair on /Public would be about a
        // share; the 1 shows that the outer home pair was asked.
        EXPECT_EQ(v35, k.inPair ? 1 : 0) << label << ": the home pair answers";
        EXPECT_EQ(v51, k.inPair ? 1 : 0) << label;
        EXPECT_EQ(v52, k.inPair ? 1 : 0) << label;
        EXPECT_EQ(v53, k.inPair ? 1 : 0) << label;
    }

    int value = 0;
    c.m_bSupportMultiPathLink = TRUE;
    // Same kind of path as in the loop, where 7 was left standing; with multi-path links the query
    // writes its own answer.
    EXPECT_TRUE(c.PipeQueryPathState1(L"C:\\Sync\\a", &value));
    EXPECT_EQ(value, 1);
    c.m_bIsValidConnection = FALSE;
    // Still TRUE, because the path lies in a pair; being disconnected changes the answer, not the
    // match.
    EXPECT_TRUE(c.PipeQuerySharedPath(L"C:\\Sync\\a", &value));
    EXPECT_EQ(value, 0) << "no sharing while disconnected";
    EXPECT_FALSE(c.PipeQuerySharedPath(L"", &value));
    home->m_bStopAction = TRUE;
    EXPECT_TRUE(c.PipeQueryPathState4(L"C:\\Sync\\a", &value));
    EXPECT_EQ(value, 0) << "the pair may not work now";
    m_window->m_unlisted = {home};
    EXPECT_TRUE(c.PipeQueryPathState5(L"C:\\Sync\\a", &value));
    EXPECT_EQ(value, 0) << "the controller holds no monitor for the pair";
    // Emptied again so that the commands below meet the home pair with its monitor.
    m_window->m_unlisted.clear();

    EXPECT_TRUE(c.SyncNowByPath(L"C:\\Sync\\Inner\\b.txt"));
    EXPECT_FALSE(c.SyncNowByPath(L"C:\\SyncOther"));
    // The nested file is synced by the outer pair alone, and the path outside both pairs adds no
    // call to the count.
    EXPECT_EQ(home->m_nSyncNows.load(), 1);
    EXPECT_EQ(inner->m_nSyncNows.load(), 0);

    // A pin request goes to every pair that holds the first path.
    EXPECT_TRUE(c.SyncFileWithFlag({L"C:\\Sync\\Inner\\b.txt", L"C:\\Sync\\c.txt"}, 0x100000000LL));
    EXPECT_EQ(home->m_pinRequests.size(), 1u);
    ASSERT_EQ(inner->m_pinRequests.size(), 1u);
    EXPECT_EQ(inner->m_pinRequests[0].first.size(), 2u) << "with the whole list";
    // With no first path there is nothing to match, so an empty list is refused.
    EXPECT_FALSE(c.SyncFileWithFlag({}, 0));
    EXPECT_FALSE(c.SyncFileWithFlag({L"C:\\Other\\x"}, 0));
}

TEST_F(PathQueryTest, TheSyncErrorCentreGetsTheEntriesOfEveryPairInTheirOrder) {
    CTelvaConnection& c = Opened();
    FakeSession* first = Add(1, L"C:\\Sync\\", L"/Public");
    FakeSession* second = Add(2, L"C:\\Other\\", L"/Media");
    ASSERT_TRUE(first && second);
    const auto entry = [](const wchar_t* name) {
        SyncErrorFileInfo e;
        e.strFileName = name;
        return e;
    };
    first->m_strErrorIgnorePath = L"C:\\Info1\\.telva\\.errorignore";
    first->m_syncErrorEntries = {entry(L"a.txt"), entry(L"b.txt")};
    second->m_strErrorIgnorePath = L"C:\\Info2\\.telva\\.errorignore";
    second->m_syncErrorEntries = {entry(L"c.txt")};

    std::vector<SyncErrorFileInfo> entries{entry(L"kept")};
    // Three entries are added, but the result is 2, which matches the number of pairs and not that
    // of entries. A caller that wants the entries must use the vector's size: 1 held before, plus
    // 2 and 1, makes 4.
    EXPECT_EQ(c.GetSyncErrorFileInfo(entries), 2);
    ASSERT_EQ(entries.size(), 4u) << "appended to what the caller holds";
    EXPECT_EQ(entries[0].strFileName, L"kept");
    EXPECT_EQ(entries[1].strFileName, L"a.txt");
    EXPECT_EQ(entries[2].strFileName, L"b.txt");
    EXPECT_EQ(entries[3].strFileName, L"c.txt");
}

TEST_F(PathQueryTest, PairsAreFoundByNasPathAndSlaveId) {
    CTelvaConnection& c = Opened();
    FakeSession* docs = Add(1, L"C:\\Docs\\", L"/Team", L"s1");
    // The last argument adds this pair disabled, which the shortcut checks below depend on.
    FakeSession* off = Add(2, L"C:\\Off\\", L"/Archive", L"s1", 0);
    ASSERT_TRUE(docs && off);
    // The NAS path of a pair is its share followed by this part, here /Team/Docs; the other pair
    // has none and stays /Archive.
    docs->SetPathString(L"/Docs");

    // A file below the pair's folder is enough for this look-up, whereas the one by slave id and
    // path is given the folder itself.
    EXPECT_TRUE(c.FindSessionByNASPath(L"/Team/Docs/a.txt"));
    EXPECT_FALSE(c.FindSessionByNASPath(L"/team/Docs/a.txt")) << "compared with case";
    EXPECT_EQ(c.FindSessionBySlaveAndPath(L"/team/docs", L"s1"), docs) << "path without case";
    EXPECT_EQ(c.FindSessionBySlaveAndPath(L"/Team/Docs", L"S1"), nullptr) << "slave id with case";
    EXPECT_EQ(c.FindSessionByLocalFolder(L"c:\\docs\\"), docs);

    // Only a disabled pair gives up its shortcut; every argument is needed.
    EXPECT_FALSE(c.RemoveQuickAccessByPath(L"/Team/Docs", L"s1", L"Docs"));
    EXPECT_TRUE(c.RemoveQuickAccessByPath(L"/archive", L"s1", L"Off"));
    EXPECT_FALSE(c.RemoveQuickAccessByPath(L"/Archive", L"", L"Off"));
    EXPECT_TRUE(docs->m_quickAccessRemovals.empty());
    EXPECT_EQ(off->m_quickAccessRemovals, (std::vector<CString>{L"Off"}));

    // A cluster connection starts nothing without a slave id; a pair is started with its
    // monitor, paused by its NAS path.
    c.m_strSlaveID = L"s0";
    EXPECT_FALSE(c.StartSessionBySharePath(L"/Team/Docs", L""));
    EXPECT_EQ(Logged(L"StartSessionBySharePath Invalid SlaveID()/ShareFolder(/Team/Docs)"), 1);
    EXPECT_TRUE(c.StartSessionBySharePath(L"/Team/Docs", L"s1"));
    EXPECT_EQ(docs->m_nStarts.load(), 1);
    EXPECT_EQ(docs->m_nProcessedEnableUpdates.load(), 1);
    EXPECT_FALSE(c.StartSessionBySharePath(L"/team/docs", L"s1")) << "started by its exact NAS path";
    // Pausing finds the pair without regard to case, while starting it just above needed the exact
    // path. Callers cannot carry the rule of one over to the other.
    EXPECT_TRUE(c.SetSyncStatusAll(L"/TEAM/docs", L"s1", 0));
    EXPECT_FALSE(c.SetSyncStatusAll(L"/Team/Docs", L"s2", 0));
    // The call with slave id s2 reached no pair, so a single status is recorded.
    EXPECT_EQ(docs->m_syncStatusSets, (std::vector<int>{0}));

    int done = 0;
    EXPECT_TRUE(c.UpdateSpaceSavingSettingByPath(&done, L"/Team/Docs", L"s1", TRUE, 2, FALSE));
    EXPECT_FALSE(c.UpdateSpaceSavingSettingByPath(&done, L"/team/docs", L"s1", TRUE, 2, FALSE));
    EXPECT_EQ(docs->m_spaceSavingChanges.size(), 1u);

    std::vector<CString> local, nas;
    // The two lists run in parallel: the same index means the same pair, in the order of adding,
    // disabled pairs included.
    c.CollectSessionPathPairs(local, nas);
    EXPECT_EQ(local, (std::vector<CString>{L"C:\\Docs\\", L"C:\\Off\\"}));
    EXPECT_EQ(nas, (std::vector<CString>{L"/Team/Docs", L"/Archive"}));
    EXPECT_FALSE(c.AreSessionsIdle()) << "a pair is enabled";
    docs->m_bWatchDogActive = TRUE;
    EXPECT_TRUE(c.IsWatchDogBusy(1));
    EXPECT_FALSE(c.IsWatchDogBusy(2));
    // An id that belongs to no pair is answered with FALSE.
    EXPECT_FALSE(c.IsWatchDogBusy(9));
}

TEST_F(PathQueryTest, PendingNasSettingsAreStoredAndKeptInMemoryWhenTheRegistryFails) {
    CTelvaConnection& c = Opened();
    EXPECT_TRUE(c.UpdateSetNASConfigFlags(0x24));
    // The dump shows the value in decimal: 0x24 is 2 * 16 + 4 = 36.
    EXPECT_NE(Dump().find("[ConnectionInfo\\1\\Settings]\n\"SetNASConfigFlags\"=dword:36"), std::string::npos)
        << Dump();
    // Without a registry path the value cannot be stored. The call returns FALSE, but the member
    // still takes the new flags, and they replace the old ones: 0x8, not 0x24 and 0x8 joined to
    // 0x2C.
    c.m_strRegPath.Empty();
    EXPECT_FALSE(c.UpdateSetNASConfigFlags(0x8));
    EXPECT_EQ(c.m_dwSetNASConfigFlags, 0x8u);
}

TEST_F(PathQueryTest, SessionSyncStatusOfAllPairsMarksTheConnectionFirst) {
    CTelvaConnection& c = Opened();
    FakeSession* a = Add(1, L"C:\\A\\", L"/A");
    FakeSession* b = Add(2, L"C:\\B\\", L"/B");
    FakeSession* none = Add(3, L"", L"/C");
    ASSERT_TRUE(a && b && none);
    std::vector<BOOL> seen;
    // Records the connection's own flag at the moment the pair is told, which is how the order of
    // the two steps becomes visible.
    a->m_onSetSyncStatus = [&](int) { seen.push_back(c.m_bSyncStatus.load()); };
    // Starts from FALSE, so a TRUE seen by the pair must have been set by the call itself.
    c.m_bSyncStatus = FALSE;
    c.SetSessionSyncStatus(L"*", 1);
    EXPECT_EQ(seen, (std::vector<BOOL>{TRUE})) << "the connection syncs before its pairs resume";
    EXPECT_EQ(b->m_syncStatusSets, (std::vector<int>{1}));
    EXPECT_TRUE(none->m_syncStatusSets.empty()) << "a pair without a local folder is skipped";

    seen.clear();
    c.m_bSyncStatus = FALSE;
    c.SetSessionSyncStatus(L"*", 0);
    // Pausing leaves the flag at FALSE while the pairs are told; it is raised for a resume only.
    EXPECT_EQ(seen, (std::vector<BOOL>{FALSE}));
    // A NAS path in place of the star reaches that one pair. The recorded lists are cumulative, so
    // the second pair shows 1, 0, 1 and the first still 1, 0.
    c.SetSessionSyncStatus(L"/B", 1);
    EXPECT_EQ(b->m_syncStatusSets, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(a->m_syncStatusSets, (std::vector<int>{1, 0}));
}

TEST_F(PathQueryTest, SyncingFolderLookUps) {
    CTelvaConnection& c = Opened();
    SyncingFolderEntry home = Folder(L"/home/.Telva", L"home");
    // Before any folder is listed a key is still given, worked out from the path and the slave id.
    EXPECT_EQ(c.GetSyncingFolderHash(L"/Public", L"s1").GetLength(), 40);
    c.ReplaceSyncingFolders({home});

    CString volume = L"untouched";
    // With no share listed the call fails and leaves the output as it was.
    EXPECT_FALSE(c.GetVolumePath(L"/home/.Telva", L"", volume)) << "only the home sync folder is listed";
    EXPECT_EQ(volume, L"untouched");

    SyncingFolderEntry pub = Folder(L"/Public", L"Public", L"s1");
    pub.strVolumePath = L"/share/CACHEDEV1_DATA";
    pub.strRealPath = L"/share/CACHEDEV1_DATA/Public";
    pub.strClientKey = "key-public";
    pub.nReadDeletable = 1;
    SyncingFolderEntry locked = Folder(L"/Locked", L"Locked");
    locked.nVolumeLock = 1;
    c.ReplaceSyncingFolders({home, pub, locked});

    // Once shares are listed, a path that is not among them still gives TRUE; the miss is logged
    // and the output is left alone. TRUE therefore does not mean found, and a caller has to preset
    // the output to tell the difference.
    EXPECT_TRUE(c.GetVolumePath(L"/Nowhere", L"s1", volume));
    EXPECT_EQ(volume, L"untouched");
    EXPECT_EQ(Logged(L"GetVolumePath not found(/Nowhere)(s1)"), 1);
    // Found although the case differs from the listed /Public.
    EXPECT_TRUE(c.GetVolumePath(L"/public", L"s1", volume));
    EXPECT_EQ(volume, L"/share/CACHEDEV1_DATA");
    // The pairs' place in the NAS's log is the folder's own real path on its volume, for a
    // share as for the home sync folder: never the volume root, which every other share on
    // that volume begins with, nor an empty text that every log path begins with.
    volume = L"untouched";
    EXPECT_FALSE(c.GetSyncingFolderVolumePath(L"/home/.Telva", L"", volume))
        << "the home sync folder before its real path is known";
    EXPECT_EQ(volume, L"untouched");
    EXPECT_TRUE(c.GetSyncingFolderVolumePath(L"/Public", L"s1", volume));
    EXPECT_EQ(volume, L"/share/CACHEDEV1_DATA/Public");
    home.strRealPath = L"/share/homes/ann/.Telva";
    SyncingFolderEntry bare = Folder(L"/Bare", L"Bare", L"s1");
    // This folder knows its volume but not its real path, to show that the volume root is not used
    // in its place.
    bare.strVolumePath = L"/share/CACHEDEV1_DATA";
    // The call replaces the whole list, so the locked folder is gone until it is listed again
    // below.
    c.ReplaceSyncingFolders({home, pub, bare});
    EXPECT_TRUE(c.GetSyncingFolderVolumePath(L"/home/.Telva", L"", volume));
    EXPECT_EQ(volume, L"/share/homes/ann/.Telva");
    volume = L"untouched";
    EXPECT_FALSE(c.GetSyncingFolderVolumePath(L"/Bare", L"s1", volume)) << "a share without a real path";
    EXPECT_EQ(volume, L"untouched");
    c.ReplaceSyncingFolders({home, pub, locked});

    EXPECT_EQ(c.LookupSyncingFolderValue1(L"/Public", L"s1"), L"/share/CACHEDEV1_DATA/Public");
    // The two look-ups differ in how they compare: the real path needs the exact NAS path, the
    // folder name ignores the path's case. In both the slave id has to match exactly.
    EXPECT_EQ(c.LookupSyncingFolderValue1(L"/public", L"s1"), L"") << "the real path by the exact path";
    EXPECT_EQ(c.LookupSyncingFolderValue2(L"/public", L"s1"), L"Public");
    EXPECT_EQ(c.LookupSyncingFolderValue2(L"/Public", L"S1"), L"") << "slave ids with case";
    EXPECT_EQ(c.FindSyncingFolderSlave(L"/Public", L"s1"), L"s1");
    // A listed folder answers with the key the NAS gave it, not with a hash.
    EXPECT_EQ(c.GetSyncingFolderHash(L"/PUBLIC", L"s1"), L"key-public");
    // Here the slave id comes first and the path second, the reverse of the look-ups above.
    EXPECT_TRUE(c.GetReadDeletable(L"s1", L"/Public"));
    EXPECT_FALSE(c.GetIsLocked(L"s1", L"/Public"));
    EXPECT_TRUE(c.GetIsLocked(L"", L"/locked"));
    // A folder that is not listed counts as not locked.
    EXPECT_FALSE(c.GetIsLocked(L"", L"/Gone"));

    // A folder the NAS does not list gets the same key each time: the hash of its path and
    // slave id.
    const CString first = c.GetSyncingFolderHash(L"/Unlisted", L"s2");
    std::string expected;
    // The two literals join into one text, so what is hashed is the path followed directly by the
    // slave id, with no separator.
    TelvaUtils::CreateHashValue(L"/Unlisted"
                                L"s2",
                                expected);
    EXPECT_EQ(first, CString(CStringA(expected.c_str())));
    EXPECT_EQ(first.GetLength(), 40);
    EXPECT_EQ(c.GetSyncingFolderHash(L"/Unlisted", L"s2"), first);
    // The slave id is part of the hashed text, so the same path on another node has another key.
    EXPECT_NE(c.GetSyncingFolderHash(L"/Unlisted", L""), first);
}

TEST_F(PathQueryTest, QuotaUsageNeverGoesBelowZero) {
    CTelvaConnection& c = Opened();
    c.m_llQuotaUsed = 100;
    c.m_llQuotaFree = 5;
    c.UpdateQuotaUsage(5, TRUE, L"");
    EXPECT_EQ(c.m_llQuotaUsed.load(), 100) << "unknown figures are not booked";
    c.m_bQuotaKnown = TRUE;
    struct Case {
        LONGLONG used, free, bytes;
        BOOL added;
        LONGLONG usedAfter, freeAfter;
    };
    // An addition that uses up the free space sets free to 0 and leaves used at 100; with 50 free,
    // the same 5 bytes give 105 and 45. A removal of 5 from 3 used stops at 0 instead of -2, while
    // free still gains all 5.
    for (const Case& k : {Case{100, 5, 5, TRUE, 100, 0}, Case{100, 50, 5, TRUE, 105, 45},
                          Case{3, 10, 5, FALSE, 0, 15}, Case{30, 10, 5, FALSE, 25, 15}}) {
        c.m_llQuotaUsed = k.used;
        c.m_llQuotaFree = k.free;
        c.UpdateQuotaUsage(k.bytes, k.added, L"");
        EXPECT_EQ(c.m_llQuotaUsed.load(), k.usedAfter) << k.used << " " << k.free;
        EXPECT_EQ(c.m_llQuotaFree.load(), k.freeAfter) << k.used << " " << k.free;
    }

    // Folder quotas book against the folder of the pair's alias.
    c.m_bSupportFolderQuota = TRUE;
    SyncingFolderEntry team = Folder(L"/Team", L"Team");
    team.llUsedSize = 10;
    team.llFreeSize = 4;
    c.ReplaceSyncingFolders({Folder(L"/home/.Telva", L"home"), team});
    // The alias finds the folder without regard to case. The 4 bytes use up its free space, so, as
    // in the first case above, free becomes 0 and used stays at 10.
    c.UpdateQuotaUsage(4, TRUE, L"team");
    EXPECT_EQ(c.GetSyncingFolders()[1].llFreeSize, 0);
    EXPECT_EQ(c.GetSyncingFolders()[1].llUsedSize, 10);
    // Removing 20 from 10 used stops at 0, and free grows by the full 20.
    c.UpdateQuotaUsage(20, FALSE, L"Team");
    EXPECT_EQ(c.GetSyncingFolders()[1].llUsedSize, 0);
    EXPECT_EQ(c.GetSyncingFolders()[1].llFreeSize, 20);
}

TEST_F(PathQueryTest, LoginCandidatesComeFromTheNasAddressReport) {
    CTelvaConnection& c = Opened();
    // A reference into the connection itself, so the lines below fill in the very report that the
    // list is built from.
    NorbAddressInfo& r = c.m_CandidateHost;
    wcscpy(r.szHostAddress, L"127.0.0.1");
    // Of these four, one address survives: the loopback and the broadcast address are left out,
    // and the repeated one is taken once.
    wcscpy(r.szLocalAddressList, L"127.0.0.1,192.168.1.5,192.168.1.5,255.255.255.255");
    wcscpy(r.szDDNSName, L"nas.example.org");
    // The first name differs from the one above in case alone and counts as the same host.
    wcscpy(r.szDDNSNameList, L"NAS.example.org,other.example.org");
    wcscpy(r.szExternalAddress, L"8.8.8.8");
    wcscpy(r.szLocalAddress, L"10.1.2.3");
    // Starts with one blank entry, which must not appear in the result: the list is rebuilt, not
    // added to.
    std::vector<PingAddressEntry> list(1);
    c.BuildLoginCandidateList(list);
    std::vector<std::tuple<std::wstring, int, int>> got;
    for (const PingAddressEntry& e : list)
        got.emplace_back(e.strAddress.GetString(), e.nKind, e.nType);
    // Ten reported addresses and names become six. The host comes first, then the LAN list, the
    // names, the external address and last the single local address. The first number is 1 for the
    // host and LAN entries and 2 for those reached from outside; the second sets the names (9)
    // apart from the external address (2).
    EXPECT_EQ(got, (std::vector<std::tuple<std::wstring, int, int>>{
                       {L"127.0.0.1", 1, 1},
                       {L"192.168.1.5", 1, 1},
                       {L"nas.example.org", 2, 9},
                       {L"other.example.org", 2, 9},
                       {L"8.8.8.8", 2, 2},
                       {L"10.1.2.3", 1, 1},
                   }))
        << "the host as reported, never a LAN entry 127.0.0.1, each name once";
}

TEST_F(PathQueryTest, ARemovedPairLeavesTheCacheOrIsRebuiltWhileItsSyncRootStays) {
    CTelvaConnection& c = Opened();
    FakeSession* gone = Add(1, L"C:\\A\\", L"/A", L"s1");
    FakeSession* kept = Add(2, L"C:\\B\\", L"/B", L"s1");
    ASSERT_TRUE(gone && kept);
    // Both pairs share one slave id and so one cache group, which has to outlive the removal of
    // the first pair.
    c.UpdateMaxLogCacheEntry(L"s1", 1, L"/A");
    c.UpdateMaxLogCacheEntry(L"s1", 2, L"/B");
    FakeSession stranger;
    // A session that the connection does not hold is refused.
    EXPECT_FALSE(c.RemoveSyncPair(&stranger));

    EXPECT_TRUE(c.RemoveSyncPair(gone));
    EXPECT_EQ(c.GetSessionByID(1), nullptr);
    ASSERT_EQ(c.m_MaxLogCache.size(), 1u);
    // The group stays for the second pair and loses just the entry of the removed one.
    ASSERT_EQ(c.m_MaxLogCache[0].second.entries.size(), 1u);
    EXPECT_EQ(c.m_MaxLogCache[0].second.entries[0].unSessionID, 2u);
    EXPECT_EQ(Logged(L"[NAS-A] Remove Sync Pair(NAS Path=/A)"), 1);

    // A sync root that could not be unregistered keeps its pair: read again, opened,
    // monitored and started.
    kept->m_bFailClose = true;
    FolderPairInfo stored;
    stored.unSessionID = 2;
    stored.unConnectionID = 1;
    stored.strRegPath = TEST_KEY L"\\FolderPairInfo\\2";
    stored.strShareFolderPath = L"/B";
    stored.strMonitoredPath = L"C:\\B\\";
    // The record the controller hands out when the pair is read again; it carries the same id and
    // paths as the pair.
    m_window->m_storedPairs = {stored};
    EXPECT_FALSE(c.RemoveSyncPair(kept));
    // The same object stays in the list, so pointers to it remain good. It has been opened twice,
    // once when added and once on the rebuild, and started once, by the rebuild.
    EXPECT_EQ(c.GetSessionByID(2), kept);
    EXPECT_EQ(kept->m_nOpens, 2);
    EXPECT_EQ(kept->m_nStarts.load(), 1);

    // Without its record it is given up.
    m_window->m_storedPairs.clear();
    // The close still fails as before, but with no record to rebuild from the pair is removed and
    // the call returns TRUE.
    EXPECT_TRUE(c.RemoveSyncPair(kept));
    EXPECT_EQ(c.GetSessionByID(2), nullptr);
}

} // namespace
