// The pair's LAN nodes and the downloads LAN peers serve: ranks and picks of the nodes, where
// peers know a local file, the node lists kept in view records, a peer's request for a file
// here, and the LAN-sync start and end reports of a download.
#include "ActionTestSupport.h"

#include "BackJob.h"

#include <memory>

namespace {

using sessiontest::ActionTest;

// The flags Ready gives to the job. They must mark a download to the local side, since the LAN
// reports under test belong to downloads.
constexpr ULONGLONG kDownload = NORB_SYNC_DOWNLOAD | NORB_JOB_TO_LOCAL | 0x2;
// A file time in 100 ns units whose low half is zero: Record splits it into 0x01D60000 and 0, so a
// time that lost its high half would read back as 0 and match nothing.
constexpr ULONGLONG kTime = 0x01D6000000000000ull;

// Opens a real session with LAN sync switched on, and lets a test put node lists in the session's
// table and node ids in a file's view record. These are two separate stores: Nodes fills the first
// and Order reads it, Record fills the second and StoredEngines reads it.
class LanLists : public ActionTest {
protected:
    // The pair gets the engine key KEY1, and the connection maps that key to the folder key FKEY1.
    // Nodes uses KEY1 by default, so a list added without a key belongs to this pair; "OTHER" in
    // the tests is a key without a list.
    CTelvaSession& Live(bool withTable = false) {
        CTelvaSession& s = OpenLive(withTable);
        m_connection.m_bLANSyncReady = TRUE;
        m_connection.m_bLANSyncEnabled = TRUE;
        s.m_strSyncingFolderHash = L"KEY1";
        m_connection.m_folderKeys["KEY1"] = "FKEY1";
        return s;
    }
    static LanEngineEntry Node(LPCWSTR id, UINT32 rank, LPCWSTR host = L"127.0.0.2", WORD port = 8100) {
        LanEngineEntry e;
        e.strLocalUserUID = id;
        e.strAddress = host;
        e.wPort = port;
        e.nPriority = rank;
        e.nDeviceType = 7;
        return e;
    }
    // Adds a new list on each call and merges nothing: two calls with different keys leave two
    // lists in the table. The session's lock is held because the table is shared state of the
    // session.
    void Nodes(CTelvaSession& s, std::vector<LanEngineEntry> entries, LPCWSTR key = L"KEY1") {
        s.Lock();
        s.m_LanEngineTable.push_back({key, std::move(entries)});
        s.Unlock();
    }
    // The ids in table order, which is what the rank tests compare. A list index the table does
    // not have throws from at() and so fails the test.
    std::vector<CString> Order(CTelvaSession& s, size_t list = 0) {
        std::vector<CString> ids;
        for (const LanEngineEntry& e : s.GetLanEngineTable().at(list).entries)
            ids.push_back(e.strLocalUserUID);
        return ids;
    }
    // A view record of the view tree's entry for "f.bin" with the version and node list.
    CString Record(CTelvaSession& s, LONGLONG size, ULONGLONG time, LPCWSTR engines) {
        const CString path = s.MapLocalToView(L("f.bin"), FALSE);
        HANDLE file = nullptr;
        // CREATE_ALWAYS lets a test call Record again for the same path, to bring back a list the
        // session has dropped or to give the file another version.
        EXPECT_EQ(NorbOpenFile4(path, 2, GENERIC_READ | GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                                s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &file),
                  0);
        auto record = std::make_unique<NorbViewFileInfo>();
        record->ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(time);
        record->ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(time >> 32);
        record->llFileSize = size;
        wcsncpy(record->szLanEngines, engines, NORB_VIEW_TEXT - 1);
        // The mask names the three fields filled above. Time and size go in with the list because
        // together they say which version of the file the list belongs to.
        EXPECT_EQ(
            NorbSetViewFileInfo(record.get(), file, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_LAN_ENGINES),
            0);
        NorbCloseFile(&file);
        return path;
    }
    // Reads the record from the view tree itself and not through the session, so a test sees what
    // was really stored.
    CString StoredEngines(CTelvaSession& s, const CString& path) {
        auto record = std::make_unique<NorbViewFileInfo>();
        NorbGetViewFileInfoByPath(s.m_ViewPathInfo.hConnection, 2, path, NORB_VIEW_ALL, FALSE, record.get());
        return record->szLanEngines;
    }
};

TEST_F(LanLists, RanksMoveNodesAndEqualRanksGoAfter) {
    CTelvaSession& s = Live();
    Nodes(s, {Node(L"a", 100), Node(L"b", 200), Node(L"c", 300)});
    // The results are taken in order. c falls from 300 to 200 and goes behind b, which has 200
    // already; a's 0 changes nothing; b's 200 is the rank it has, so b must stay before c and not
    // be moved behind its equal.
    const std::vector<std::pair<CString, UINT32>> results{{L"c", 200}, {L"a", 0}, {L"b", 200}};
    EXPECT_TRUE(s.AddSearchEngineResult("KEY1", &results));
    EXPECT_EQ(Order(s), (std::vector<CString>{L"a", L"b", L"c"}))
        << "c joins b's rank behind it; a's 0 is ignored";
    // 0xFFFFFF is 16777215, far above the 200 of b and c, so a goes from the front to the end.
    const std::vector<std::pair<CString, UINT32>> unmeasured{{L"a", 0xFFFFFF}};
    EXPECT_TRUE(s.AddSearchEngineResult("KEY1", &unmeasured));
    EXPECT_EQ(Order(s), (std::vector<CString>{L"b", L"c", L"a"}));
    // A key without a list is reported as FALSE, though the ids in the results do exist under
    // KEY1.
    EXPECT_FALSE(s.AddSearchEngineResult("OTHER", &results));
}

TEST_F(LanLists, PicksKeepTheSettingsCountAndThePreferredNodesFirst) {
    CTelvaSession& s = Live();
    std::vector<LanEngineEntry> many;
    // Ids "0" to "21" with ranks 1000 to 1021: more nodes than any of the counts below keeps, so
    // the setting decides the number and not the length of the list.
    for (int i = 0; i < 22; ++i)
        many.push_back(Node(CString(std::to_wstring(i).c_str()), 1000 + i));
    Nodes(s, many);
    // A setting of 0 does not mean no nodes: it falls back to 8. With 3, three of the 22 remain.
    const struct {
        int keep;
        size_t kept;
    } cases[] = {{0, 8}, {3, 3}, {20, 20}}; // 20: 25 may be picked, so 22 are, then trimmed
    for (const auto& c : cases) {
        m_connection.m_nLanNodeKeep = c.keep;
        // A new map for each case, so that picks of the case before cannot count towards this
        // size.
        LanCandidateMap picked;
        EXPECT_TRUE(s.UpdateLanEngineState("KEY1", nullptr, &picked, FALSE));
        EXPECT_EQ(picked.size(), c.kept) << c.keep;
        // The picks start at rank 0 and do not carry the 1000 and up from the table.
        for (const auto& [id, value] : picked)
            EXPECT_EQ(value.nRank, 0u);
    }
    // With room for one node, "5" must win twice: over "0", which has the best rank in the table,
    // and over "7", which comes later in the preferred list.
    m_connection.m_nLanNodeKeep = 1;
    const std::vector<CString> preferred{L"5", L"7"};
    LanCandidateMap picked;
    EXPECT_TRUE(s.UpdateLanEngineState("KEY1", &preferred, &picked, TRUE));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].first, L"5");
    EXPECT_EQ(picked[0].second.strHost, L"127.0.0.2");
    // A key without a list gives FALSE, as it does for the ranks.
    LanCandidateMap none;
    EXPECT_FALSE(s.UpdateLanEngineState("OTHER", nullptr, &none, FALSE));
}

TEST_F(LanLists, CandidatesOfAPairWithOneKeyAndNoneWithTwo) {
    CTelvaSession& s = Live();
    Nodes(s, {Node(L"a", 100)});
    CStringA key, folderKey;
    CString root, name;
    BOOL found = FALSE;
    // The local path d\f.bin comes out as the name a peer understands: relative to the pair's
    // folder, with forward slashes and a leading one. The share's root is handed out separately.
    s.GetLanEngineCandidates(L("d\\f.bin"), key, &folderKey, &root, name, found);
    EXPECT_EQ(key, "KEY1");
    EXPECT_EQ(folderKey, "FKEY1");
    EXPECT_EQ(root, L"/Public");
    EXPECT_EQ(name, L"/d/f.bin");
    EXPECT_TRUE(found);
    // A second list under another key makes the pair's key ambiguous. The same variables are
    // passed again on purpose: they still hold KEY1, the name and TRUE, so the checks below prove
    // that the call clears them.
    Nodes(s, {Node(L"b", 100)}, L"KEY2");
    s.GetLanEngineCandidates(L("d\\f.bin"), key, &folderKey, &root, name, found);
    EXPECT_TRUE(key.IsEmpty());
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(found);
}

TEST_F(LanLists, AStoredListServesOnlyItsOwnVersion) {
    CTelvaSession& s = Live();
    // The ids are kept as one string, parted by semicolons; the call below must split it and keep
    // the order.
    const CString path = Record(s, 5000, kTime, L"a;b");
    std::vector<CString> ids;
    s.GetDownloadEngineList(&s.m_ViewPathInfo, path, 5000, ids, kTime);
    EXPECT_EQ(ids, (std::vector<CString>{L"a", L"b"}));
    // Without this the two ids of the first call would still be there and the check for an empty
    // list could not tell anything.
    ids.clear();
    // 10000000 units of 100 ns are one second, so a difference that small already makes the list
    // stale.
    s.GetDownloadEngineList(&s.m_ViewPathInfo, path, 5000, ids, kTime + 10000000);
    EXPECT_TRUE(ids.empty()) << "the same size at another time is another version";
    EXPECT_TRUE(StoredEngines(s, path).IsEmpty()) << "its list was dropped";
    // Dropping the list writes to the record, and that write leaves a line in the log.
    EXPECT_GE(LogLinesWith(L"GetDownloadEngineList NorbSetViewFileInfo"), 1u);
}

TEST_F(LanLists, APeersRequestReachesOnlyFilesBelowThePairsFolder) {
    CTelvaSession& s = Live();
    Dir("a");
    // "peer bytes" is 10 bytes long, the size a request has to name to find this file.
    Touch("a/b.txt", "peer bytes");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(L("a\\b.txt"), GetFileExInfoStandard, &data));
    const ULONGLONG time = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    // A request must name the version as well as the path. Two seconds later still counts as the
    // same time, three seconds earlier does not, and one byte more is another file. The paths with
    // ".." and with a drive letter try to leave the pair's folder.
    const struct {
        LPCWSTR path;
        LONGLONG size;
        LONGLONG shift; // seconds from the local file's time
        BOOL found;
    } cases[] = {{L"/a/b.txt", 10, 0, TRUE},        {L"/a/b.txt", 10, 2, TRUE},
                 {L"/a/b.txt", 10, -3, FALSE},      {L"/a/b.txt", 11, 0, FALSE},
                 {L"/a/../../x.txt", 10, 0, FALSE}, {L"/C:/x.txt", 10, 0, FALSE},
                 {L"/a/missing.txt", 10, 0, FALSE}};
    for (const auto& c : cases) {
        // 7 is not TRUE, so a row that expects the file passes only if the call wrote the answer
        // itself.
        BOOL found = 7;
        CString local, view;
        // The return value is TRUE in all the rows, also when no file is found: it tells that the
        // key belongs to this pair, while found tells about the file. The shift is in seconds and
        // is turned into 100 ns units here.
        EXPECT_TRUE(s.FindLocalFileForPeer("KEY1", c.path, &found, nullptr, nullptr, &local, &view, c.size,
                                           static_cast<LONGLONG>(time) + c.shift * 10000000))
            << CStringA(c.path).GetString();
        EXPECT_EQ(found == TRUE, c.found == TRUE) << CStringA(c.path).GetString() << " " << c.shift;
        // The local path is given for this file even where size or time do not fit and found is
        // FALSE, so a caller must look at found and not at the path.
        if (CString(c.path) == L"/a/b.txt")
            EXPECT_EQ(local, L("a\\b.txt"));
        if (CString(c.path).Find(L"..") >= 0 || CString(c.path).Find(L':') >= 0)
            EXPECT_TRUE(local.IsEmpty()) << "no path is given out";
    }
    BOOL found = FALSE;
    // A key the pair does not have fails the call itself, before any question of the file.
    EXPECT_FALSE(
        s.FindLocalFileForPeer("OTHER", L"/a/b.txt", &found, nullptr, nullptr, nullptr, nullptr, 10, 0));
}

TEST_F(LanLists, APeersQuestionGetsTheRecentDownloadersKeptInTheFilesRecord) {
    CTelvaSession& s = Live();
    OpenLocalTree(s.m_DestCachePathInfo, "cache"); // its root without a separator, as a pair keeps it
    Dir("a");
    ::mkdir(P("cache/a").c_str(), 0755);
    Touch("a/b.txt", "peer bytes");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(L("a\\b.txt"), GetFileExInfoStandard, &data));
    const LONGLONG time =
        static_cast<LONGLONG>((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                              data.ftLastWriteTime.dwLowDateTime);
    BOOL found = FALSE;
    CString local, view;
    // The first request is made to learn the view path, which is where the record with the takers
    // has to be written for the second request to find it.
    ASSERT_TRUE(
        s.FindLocalFileForPeer("KEY1", L"/a/b.txt", &found, nullptr, nullptr, &local, &view, 10, time));
    ASSERT_TRUE(found);
    // The answering side notes the takers in the record of the entry it was given, in the
    // pair's cache tree, under the downloaders' bit.
    HANDLE entry = nullptr;
    ASSERT_EQ(NorbOpenFile4(view, s.m_DestCachePathInfo.nPathType, GENERIC_READ | GENERIC_WRITE, 7,
                            CREATE_ALWAYS, 0, s.m_DestCachePathInfo.hConnection, FALSE, TRUE, L"", nullptr,
                            &entry),
              0);
    auto record = std::make_unique<NorbViewFileInfo>();
    // The same time and size as the local file, so the record describes the version the peer asks
    // about.
    record->ftLastWriteTime = data.ftLastWriteTime;
    record->llFileSize = 10;
    wcscpy(record->szNasName, L"x;a");
    ASSERT_EQ(
        NorbSetViewFileInfo(record.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_NAS_NAME_ALT),
        0);
    NorbCloseFile(&entry);
    LPWSTR takers = nullptr;
    // The outputs that are not wanted are passed as null; here the takers alone are of interest.
    ASSERT_TRUE(
        s.FindLocalFileForPeer("KEY1", L"/a/b.txt", &found, &takers, nullptr, nullptr, nullptr, 10, time));
    ASSERT_NE(takers, nullptr);
    EXPECT_STREQ(takers, L"x;a");
    // The text is an array the caller owns and has to free with delete[].
    delete[] takers;
}

// A NAS file the pair is to download (the NAS's log or a scan brought it) asks the pair's LAN
// peers who holds it, so that the download can go to one of them first: only a new file, big
// enough for a peer, while the pair knows peers of its key, and only once the download is
// stored in the pair's download table.
TEST_F(LanLists, ADownloadStoredForTheLogsNewFileAsksThePeersWhoHoldIt) {
    CTelvaSession& s = Live(true);
    // The fixture's table stores the downloads here.
    s.m_pDownloadActionTable = s.m_pUploadActionTable;
    // The one table now stands in the download slot alone, so an action that is stored there was
    // taken as a download.
    s.m_pUploadActionTable = nullptr;
    OpenLocalTree(s.m_DestCachePathInfo, "cache");
    m_connection.m_llLANSyncMinSize = 1000;
    Nodes(s, {Node(L"a", 100)});
    struct Case {
        const char* rel;
        LONGLONG size;
        DWORD action;
        BOOL isDir;
        bool asked;
    };
    // The least size is 1000 and is itself big enough: 999 asks nobody, 1000 does. A changed file
    // and a folder are not asked for, whatever their size.
    const Case cases[] = {
        {"big.bin", 5000, FILE_ACTION_ADDED, FALSE, true},
        {"small.bin", 999, FILE_ACTION_ADDED, FALSE, false},
        {"least.bin", 1000, FILE_ACTION_ADDED, FALSE, true},
        {"changed.bin", 5000, FILE_ACTION_MODIFIED, FALSE, false},
        {"Folder", -1, FILE_ACTION_ADDED, TRUE, false},
    };
    for (const Case& c : cases) {
        const CString cache = CString(s.m_DestCachePathInfo.szPath) + L"\\" + CString(c.rel);
        HANDLE record = nullptr;
        ASSERT_EQ(NorbOpenFile4(cache, s.m_DestCachePathInfo.nPathType, GENERIC_READ | GENERIC_WRITE, 7,
                                CREATE_ALWAYS, 0, s.m_DestCachePathInfo.hConnection, FALSE, FALSE, L"",
                                nullptr, &record),
                  0);
        // The cache tree's record gets the size and time of the NAS file before the action is
        // added, the same size that is passed to AddSyncAction below.
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = c.size;
        info->ftLastWriteTime = {static_cast<DWORD>(kTime), static_cast<DWORD>(kTime >> 32)};
        ASSERT_EQ(NorbSetViewFileInfo(info.get(), record, NORB_VIEW_SIZE | NORB_VIEW_TIME), 0);
        NorbCloseFile(&record);
        // The jobs pile up over the cases, so each case is measured by the growth: one more if the
        // peers are asked, none otherwise.
        const size_t before = m_connection.m_searchJobs.size();
        // The result is 1 in all the cases: the download is stored whether or not peers are asked
        // about it.
        EXPECT_EQ(s.AddSyncAction(N(c.rel), L"", cache, L"", c.isDir, TRUE, c.action, 2, &s.m_DestPathInfo,
                                  &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, &s.m_DestCachePathInfo, nullptr,
                                  FALSE, FALSE, c.size, L"PC-A", 0),
                  1)
            << c.rel;
        // This has to be an ASSERT, because back() below needs a job to be there.
        ASSERT_EQ(m_connection.m_searchJobs.size(), before + (c.asked ? 1 : 0)) << c.rel;
        if (!c.asked)
            continue;
        const auto& job = m_connection.m_searchJobs.back();
        EXPECT_EQ(job.engineKey, "KEY1");
        EXPECT_EQ(job.fileName, L"/" + CString(c.rel));
        EXPECT_EQ(job.cachePath, cache);
        EXPECT_EQ(job.deviceName, L"PC-A") << "the device that made the file";
        EXPECT_EQ(job.size, c.size);
    }
    // Without peers of the pair's key nothing is asked.
    s.Lock();
    // The same kind of file as big.bin, new and 5000 bytes long, so the missing peers are the one
    // reason left for not asking.
    s.m_LanEngineTable.clear();
    s.Unlock();
    const size_t before = m_connection.m_searchJobs.size();
    EXPECT_EQ(s.AddSyncAction(N("other.bin"), L"", CString(s.m_DestCachePathInfo.szPath) + L"\\other.bin",
                              L"", FALSE, TRUE, FILE_ACTION_ADDED, 2, &s.m_DestPathInfo, &s.m_ViewPathInfo,
                              &s.m_MonitoredPathInfo, &s.m_DestCachePathInfo, nullptr, FALSE, FALSE, 5000,
                              L"", 0),
              1);
    EXPECT_EQ(m_connection.m_searchJobs.size(), before);
    // The table was borrowed from the fixture, so the session gives up the pointer before the
    // teardown.
    s.m_pDownloadActionTable = nullptr;
}

// Plays the part of the copy engine: it calls the session's progress callback directly with the
// LAN start and end codes and looks at the job's fields, the peers that were asked and the handles
// that were given back.
class LanDownload : public LanLists {
protected:
    CTelvaSession& Ready() {
        CTelvaSession& s = Live();
        m_job = std::make_unique<CBackJob>();
        EXPECT_EQ(m_job->Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo,
                               &s.m_ViewPathInfo, nullptr, &CTelvaSession::BackupProgressCallback,
                               m_job.get()),
                  0u);
        m_job->SetFlags(kDownload);
        m_job->m_PathInfo1.nScheme = 6;
        m_connection.m_llLANSyncMinSize = 1000;
        // The nodes differ in host and port, so a request shows which of them was asked; a has the
        // better rank and comes first in the stored list too.
        Nodes(s, {Node(L"a", 100, L"127.0.0.2", 8101), Node(L"b", 200, L"127.0.0.3", 8102)});
        m_cache = Record(s, 5000, kTime, L"a;b");
        return s;
    }
    // The handle and the url go both ways: a start may fill them, and an end takes the handle and
    // sets it to null once it is given back. The other outputs are dropped. The progress time is
    // always kTime, whatever time the record holds.
    int Send(UINT code, DWORD status, LONGLONG size, HANDLE* lan, WCHAR* url) {
        NorbProgressInfo progress{};
        progress.llFileSize = size;
        progress.ullLastWriteTime = kTime;
        const CString src = N("d/f.bin"), dest = L("d\\f.bin");
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        int32_t skip = 0, related = 0, space = 0, space2 = 0;
        DWORD delay = 0;
        LONG cancel = 0;
        NorbMultiPartList multi{};
        return CTelvaSession::BackupProgressCallback(0, m_job.get(), code, status, 0, 0, 0, src, view, dest,
                                                     m_cache, nullptr, url, &progress, &skip, 0, nullptr,
                                                     nullptr, 2, &cancel, 0, 0, 0, 0, &related, &delay,
                                                     nullptr, &multi, lan, &space, &space2, 0, nullptr);
    }
    std::unique_ptr<CBackJob> m_job;
    // The view path of f.bin at the top of the tree, while Send names d/f.bin: the node list is
    // looked up by this path and not by the name of the source.
    CString m_cache;
};

TEST_F(LanDownload, AFileBelowTheLeastSizeIsNotOfferedToPeers) {
    CTelvaSession& s = Ready();
    HANDLE lan = nullptr;
    WCHAR url[NORB_LAN_URL_CHARS] = {};
    // One byte under the least size of 1000. ABORT here ends the LAN attempt before a peer is
    // asked or the url is filled.
    EXPECT_EQ(Send(NORB_LAN_SYNC_START, 0, 999, &lan, url), NORB_PROGRESS_ABORT);
    EXPECT_TRUE(m_job->m_strLanEngineKey.IsEmpty()) << "the job is untouched";
    EXPECT_TRUE(m_window.LanRequests().empty());
    EXPECT_EQ(url[0], L'\0');

    m_connection.m_llLANSyncMinSize = -1;
    // The record is written anew with size 5, because a list stored for 5000 bytes would belong to
    // another version.
    m_cache = Record(s, 5, kTime, L"a;b");
    EXPECT_EQ(Send(NORB_LAN_SYNC_START, 0, 5, &lan, url), NORB_PROGRESS_CONTINUE)
        << "no least size: any is tried";
    EXPECT_EQ(m_job->m_strLanEngineKey, "KEY1");
}

TEST_F(LanDownload, EveryRefusingPeerLeavesTheNasAndTheNextStartReadsTheListAgain) {
    Ready();
    HANDLE lan = nullptr;
    WCHAR url[NORB_LAN_URL_CHARS] = {};
    // No peer was added to the window, so both nodes refuse. That is no error: the answer is
    // CONTINUE with a null handle, and the download goes on from the NAS. The url is still made,
    // from the engine key and the file's name.
    EXPECT_EQ(Send(NORB_LAN_SYNC_START, 0, 5000, &lan, url), NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(lan, nullptr);
    EXPECT_EQ(CString(url), L"KEY1/d/f.bin");
    EXPECT_TRUE(m_job->m_LanEngineIds.empty());
    auto asked = m_window.LanRequests();
    ASSERT_EQ(asked.size(), 2u) << "both nodes, in list order";
    EXPECT_EQ(asked[0].host, L"127.0.0.2");
    EXPECT_EQ(asked[0].port, 8101);
    EXPECT_EQ(asked[0].option, 7);
    EXPECT_EQ(asked[0].folderKey, "FKEY1");
    EXPECT_EQ(asked[0].fileName, L"/d/f.bin");
    EXPECT_EQ(asked[1].nodeId, L"b");

    // A later file of the job uses the job's fields: the stored list is read again.
    WCHAR next[NORB_LAN_URL_CHARS] = {};
    // Now b answers. a is asked first again and refuses, so the requests grow from 2 to 4 and the
    // handle is b's.
    m_window.AddLanPeer(L"127.0.0.3", 8102, reinterpret_cast<HANDLE>(0x77));
    EXPECT_EQ(Send(NORB_LAN_SYNC_START, 0, 5000, &lan, next), NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(lan, reinterpret_cast<HANDLE>(0x77));
    EXPECT_EQ(m_window.LanRequests().size(), 4u);
    EXPECT_EQ(m_job->m_LanEngineIds, std::vector<CString>{}) << "b was the last one tried";
}

TEST_F(LanDownload, AFailedPeerDropsTheFilesListAndAnUnexpectedStatusCountsAsLost) {
    CTelvaSession& s = Ready();
    const HANDLE peer = reinterpret_cast<HANDLE>(0x55); // the pool's; only handed back here
    for (DWORD status : {1397u, 231u, 5u}) {
        // Each failed end drops the stored list, so it has to be put back for the next status;
        // otherwise the later rounds would find it empty from the start.
        Record(s, 5000, kTime, L"a;b");
        HANDLE lan = peer;
        WCHAR url[NORB_LAN_URL_CHARS] = {};
        EXPECT_EQ(Send(NORB_LAN_SYNC_COMPLETE, status, 5000, &lan, url), NORB_PROGRESS_CONTINUE);
        EXPECT_EQ(lan, nullptr);
        const auto returned = m_window.LanReturns();
        ASSERT_FALSE(returned.empty());
        EXPECT_EQ(returned.back().first, peer);
        // 1397 and 231 are passed on to the pool as they came; 5 is not among the expected ones
        // and becomes 1201.
        EXPECT_EQ(returned.back().second, status == 5 ? 1201u : status);
        EXPECT_TRUE(StoredEngines(s, m_cache).IsEmpty()) << status;
    }
    EXPECT_EQ(LogLinesWith(L"LAN Sync failed"), 3u);
    EXPECT_EQ(LogLinesWith(L"update status(5)->(1201)"), 1u);
}

TEST_F(LanDownload, ACopyOfTheNasVersionIsServedAndAnotherIsRefused) {
    CTelvaSession& s = Ready();
    const HANDLE peer = reinterpret_cast<HANDLE>(0x55); // the pool's; only handed back here
    // No LAN start is sent in this test, so the fields a start would have filled are set by hand.
    m_job->m_strLanFileName = L"/d/f.bin";
    m_job->m_strLanRootPath = L"/Public";
    Dir("d");
    Touch("d/f.bin", std::string(4999, 'x'));
    HANDLE lan = peer;
    WCHAR url[NORB_LAN_URL_CHARS] = {};
    // The peer reports success, but the copy has 4999 bytes and the NAS's file 5000. The size on
    // disk decides: the answer is RETRY, the peer is returned with 1201 instead of 0, and the list
    // that led to it is dropped.
    EXPECT_EQ(Send(NORB_LAN_SYNC_COMPLETE, 0, 5000, &lan, url), NORB_PROGRESS_RETRY)
        << "a copy of another size is fetched from the NAS again";
    EXPECT_EQ(m_window.LanReturns().back().second, 1201u);
    EXPECT_FALSE(m_job->m_bFromPeer);
    EXPECT_TRUE(StoredEngines(s, m_cache).IsEmpty());

    // The NAS's version from the peer is taken, and the file's end knows it came from a peer
    // (its change-log entry is then the client's); the next file's LAN start begins unmarked.
    Touch("d/f.bin", std::string(5000, 'x'));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(L("d\\f.bin"), GetFileExInfoStandard, &data));
    // The record takes the time of the copy just written, so that size and time both name the
    // version that lies on disk.
    m_cache = Record(s, 5000,
                     (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime,
                     L"a;b");
    lan = peer;
    EXPECT_EQ(Send(NORB_LAN_SYNC_COMPLETE, 0, 5000, &lan, url), NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(m_window.LanReturns().back().second, 0u);
    EXPECT_TRUE(m_job->m_bFromPeer);
    lan = nullptr;
    // 999 bytes are too few for a peer, yet even a start that is turned down must clear the mark,
    // or the next file from the NAS would pass for a peer's.
    Send(NORB_LAN_SYNC_START, 0, 999, &lan, url);
    EXPECT_FALSE(m_job->m_bFromPeer);
}

} // namespace
