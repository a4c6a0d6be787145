// The NAS sync log of a pair: the paging and the NAS's busy and failure answers, the intake
// rules of each entry, the reconciliation of an entry with what the NAS and the local
// folder hold now, and entries whose paths would lead out of the pair.
#include "RemoteChangeTestSupport.h"

#include "FakeApplication.h"
#include "TelvaDB.h"
#include "TelvaDBLogEventInfoTable.h"
#include "TelvaStringTable.h"

#include "Clock.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using remotetest::RemoteChangeTest;
using remotetest::Row;

// A row of a file of the NAS folder as the log names it ("/share/Public/...").
Row FileRow(LONGLONG id, int action, const std::wstring& rel, const std::wstring& oldRel = L"") {
    Row row;
    row.logId = id;
    row.action = action;
    row.path = L"/share/Public/" + rel;
    if (!oldRel.empty())
        row.oldPath = L"/share/Public/" + oldRel;
    row.isFolder = NRX_LOG_INFO_ISFOLDER_FILE;
    return row;
}
// Rows of another share folder: taken in and passed over without a look at the NAS.
std::vector<Row> OtherRows(std::vector<LONGLONG> ids) {
    std::vector<Row> rows;
    for (LONGLONG id : ids) {
        Row row;
        row.logId = id;
        row.path = L"/share/Other/f" + std::to_wstring(id) + L".txt";
        rows.push_back(row);
    }
    return rows;
}

class SyncLog : public RemoteChangeTest {
protected:
    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        RemoteChangeTest::TearDown();
    }
    // The retry waits of the log and of the NAS probes pass a hundred times as fast.
    static void FastWaits() { win32test::SetClockMode(win32test::ClockMode::Scaled(100)); }
    // The lower indexes of the requests made since `from`.
    std::vector<LONGLONG> Lowers(size_t from) {
        std::vector<LONGLONG> out;
        const auto calls = m_manager.SyncLogCalls();
        for (size_t i = from; i < calls.size(); ++i)
            out.push_back(calls[i].lower);
        return out;
    }
    // One row read as a pass of its own, the pair having learnt its index.
    int ReadRow(CTelvaSession& s, const Row& row, BOOL duringInit = FALSE) {
        m_manager.SetSyncLog({row});
        s.m_un64MaxLogNumber = row.logId;
        return ReadLog(s, static_cast<ULONGLONG>(row.logId), duringInit);
    }
    bool CacheHas(const std::string& rel) const { return Exists("info/.destcache/" + rel); }
    // The NAS logs 'new/a.txt', in a folder whose cache is not built yet, and 'top.txt' in
    // the root's, which is.
    void LogAFileInAFolderNotBuiltAndOneAtTheTop() {
        ::mkdir(P("nas/Public/new").c_str(), 0755);
        NasFile("new/a.txt", "a");
        NasFile("top.txt", "t");
        ::mkdir(P("info/.destcache").c_str(), 0755);
        ::mkdir(P("info/.destcache/.telva").c_str(), 0755);
        telvatest::WriteFileBytes(P("info/.destcache/.telva/.built"), "");
        m_manager.SetSyncLog({FileRow(1, 5, L"new/a.txt"), FileRow(2, 5, L"top.txt")});
    }

    telvatest::FakeApplication m_app;
};

// ---------------------------------------------------------------------------------------
// Paging

TEST_F(SyncLog, PagesOfTenAreReadUpToTheLearntIndexFromTheHighestIdMet) {
    CTelvaSession& s = OpenRemote();
    ASSERT_EQ(s.m_unLogPageBufferCount, 10u);
    std::vector<LONGLONG> ids(25), gaps(20);
    for (int i = 0; i < 25; ++i)
        ids[i] = i + 1;
    for (int i = 0; i < 20; ++i)
        gaps[i] = 3 * (i + 1);
    const struct {
        const char* name;
        std::vector<LONGLONG> ids;
        LONGLONG learnt;
        std::vector<LONGLONG> lowers;
        LONGLONG processed;
    } cases[] = {
        {"to the end of the log", ids, 25, {1, 11, 21}, 25},
        {"the learnt index reached before the end", ids, 15, {1, 11}, 15},
        // The NAS's end flag ends the pass at the last row it gave.
        {"ids with gaps", gaps, 100, {1, 31}, 60},
    };
    for (const auto& c : cases) {
        m_manager.SetSyncLog(OtherRows(c.ids));
        s.m_un64MaxLogNumber = c.learnt;
        s.m_n64ProcessedMaxLogIdx = 0;
        const size_t before = m_manager.SyncLogCalls().size();
        EXPECT_EQ(ReadLog(s, 1), 0) << c.name;
        EXPECT_EQ(Lowers(before), c.lowers) << c.name;
        for (const auto& call : m_manager.SyncLogCalls())
            EXPECT_EQ(call.count, 10u) << c.name;
        EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, c.processed) << c.name;
        EXPECT_EQ(s.m_un64MaxLogNumber, c.learnt) << c.name;
    }
    EXPECT_TRUE(TakeDownloads().empty());
}

TEST_F(SyncLog, AStopBetweenTwoRowsLeavesTheTargetAtTheLastHandledIndex) {
    CTelvaSession& s = OpenRemote();
    std::vector<LONGLONG> ids;
    for (int i = 1; i <= 25; ++i)
        ids.push_back(i);
    m_manager.SetSyncLog(OtherRows(ids));
    s.m_un64MaxLogNumber = 25;
    int requests = 0;
    m_manager.m_onSyncLog = [&] {
        if (++requests == 2)
            s.m_bStopPollingThread = 1;
    };
    EXPECT_EQ(ReadLog(s, 1), -1);
    EXPECT_EQ(s.m_un64MaxLogNumber, 10);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 10);
    m_manager.m_onSyncLog = nullptr;
    s.m_bStopPollingThread = 0;
}

// The processed index reaches the registry once a page, and stays below the oldest entry
// whose queued work has not ended (gone with a kill, that work is asked again only by the entry
// read again); once the pair's work has all ended the index read is stored. A run killed after
// its entries' work and before that write leaves the registry at the page's start: the entries
// read again after the restart find their work done, so none is lost or queued twice.
TEST_F(SyncLog, APageReadAgainAfterAKillBeforeItsIndexWasWrittenChangesNothing) {
    CTelvaSession& s = OpenRemote();
    const ULONGLONG t = remotetest::kBaseTime;
    std::vector<Row> rows;
    std::vector<std::wstring> downloads;
    for (int i = 1; i <= 8; ++i) {
        const std::wstring name = L"n" + std::to_wstring(i) + L".txt";
        NasFile("n" + std::to_string(i) + ".txt", "new", t);
        rows.push_back(FileRow(i, 5, name));
        downloads.push_back(L"1 /Public/" + name);
    }
    // The program's own upload: the cache shows the NAS file already.
    NasFile("own.txt", "mine", t);
    CacheFile(s, "own.txt", 4, t);
    rows.push_back(FileRow(9, 5, L"own.txt"));
    // Gone on the NAS, still here: a local delete.
    CacheFile(s, "gone.txt", 1, t);
    telvatest::WriteFileBytes(P("local/gone.txt"), "g");
    rows.push_back(FileRow(10, 3, L"gone.txt"));
    downloads.push_back(L"2 /Public/gone.txt");
    // Gone on both sides: only the pair's records go.
    CacheFile(s, "old.txt", 3, t);
    rows.push_back(FileRow(11, 3, L"old.txt"));
    NasFile("late.txt", "late", t);
    rows.push_back(FileRow(12, 5, L"late.txt"));
    downloads.push_back(L"1 /Public/late.txt");
    m_manager.SetSyncLog(rows);
    s.m_un64MaxLogNumber = 12;
    s.m_n64ProcessedMaxLogIdx = 0;
    s.WriteProcessedLogIndex(0);
    const auto stored = [&] {
        return remotetest::RegTextOf(remotetest::ReadRegValue(s.m_strRegPath, L"ProcessedMaxLogIdx64"));
    };
    std::vector<std::wstring> atRequests;
    m_manager.m_onSyncLog = [&] { atRequests.push_back(stored()); };
    ASSERT_EQ(ReadLog(s, 1), 0);
    EXPECT_EQ(atRequests, (std::vector<std::wstring>{L"0", L"0"})) << "stored past a download still queued";
    EXPECT_EQ(stored(), L"0");
    EXPECT_EQ(TakeDownloads(), downloads);
    s.EndLogEntryWorkOnceQuiet();
    EXPECT_EQ(stored(), L"12");

    // The kill: what the entries did stays (the cache tree, the queued work); the registry
    // and the session's memory are back at the page's start.
    s.WriteProcessedLogIndex(0);
    s.m_n64ProcessedMaxLogIdx = 0;
    atRequests.clear();
    ASSERT_EQ(ReadLog(s, 1), 0);
    EXPECT_EQ(atRequests.size(), 2u);
    EXPECT_TRUE(TakeDownloads().empty());
    for (const char* rel : {"n1.txt", "n8.txt", "own.txt", "late.txt"})
        EXPECT_TRUE(CacheHas(rel)) << rel;
    EXPECT_FALSE(CacheHas("gone.txt"));
    EXPECT_FALSE(CacheHas("old.txt"));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 12);
    EXPECT_EQ(stored(), L"12");
    m_manager.m_onSyncLog = nullptr;
}

TEST_F(SyncLog, TheNasAnswersOfTheLogDecideRetriesAndTheEnd) {
    CTelvaSession& s = OpenRemote();
    FastWaits();
    m_manager.SetSyncLog(OtherRows({1, 2, 3}));
    s.m_un64MaxLogNumber = 3;

    EXPECT_EQ(ReadLog(s, 0), -1) << "lower 0";
    EXPECT_TRUE(m_manager.SyncLogCalls().empty());

    // Busy answers are waited out without counting; database failures count to three.
    size_t before = m_manager.SyncLogCalls().size();
    m_manager.ScriptSyncLog({{0, -19}, {0, -20}, {0, -19}, {0, -19}, {0, -16}, {0, -17}});
    EXPECT_EQ(ReadLog(s, 1), 0);
    EXPECT_EQ(m_manager.SyncLogCalls().size() - before, 7u);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 3);

    before = m_manager.SyncLogCalls().size();
    s.m_un64MaxLogNumber = 3;
    m_manager.ScriptSyncLog({{0, -16}, {0, -18}, {0, -16}});
    EXPECT_EQ(ReadLog(s, 4), -16);
    EXPECT_EQ(m_manager.SyncLogCalls().size() - before, 3u);

    // Another failure ends the call with the target just below the lower index.
    m_manager.ScriptSyncLog({{ERROR_NOT_SUPPORTED, 0}});
    s.m_un64MaxLogNumber = 9;
    EXPECT_EQ(ReadLog(s, 4), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(s.m_un64MaxLogNumber, 3);
}

TEST_F(SyncLog, AMissingLogResetsTheProcessedIndexAndForcesAFullPollingNext) {
    CTelvaSession& s = OpenRemote();
    s.UpdateProcessedLogIndex(40, TRUE);
    s.m_un64MaxLogNumber = 45;
    m_manager.ScriptSyncLog({{0, -21}});
    PollingCycle cycle;
    cycle.bGetSyncLog = 1;
    cycle.ullLower = 41;
    s.RunIncrementalPass(cycle);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 0);
    EXPECT_EQ(remotetest::RegTextOf(remotetest::ReadRegValue(s.m_strRegPath, L"ProcessedMaxLogIdx64")), L"0");
    EXPECT_EQ(cycle.bLogMissing, 1);
    EXPECT_EQ(s.EndPollingCycle(cycle), PollStep::AtOnce);
    EXPECT_EQ(s.m_PollState.bForceFullPolling, 1);
}

// ---------------------------------------------------------------------------------------
// Intake

TEST_F(SyncLog, OnlyTheLowerCaseShareIdMarkerIsPassedOver) {
    CTelvaSession& s = OpenRemote();
    NasFile("A.TELVA_SN", "id");
    m_manager.SetSyncLog({FileRow(1, 5, L".telva_sn"), FileRow(2, 5, L"A.TELVA_SN")});
    s.m_un64MaxLogNumber = 2;
    EXPECT_EQ(ReadLog(s, 1), 0);
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/A.TELVA_SN"}));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 2);
}

// A marker passed over takes the index to its own entry only: the entries of the pages after
// it are not read yet, and a kill before they are must leave them to the next start.
TEST_F(SyncLog, AMarkerPassedOverDoesNotTakeTheStoredIndexPastThePagesNotReadYet) {
    CTelvaSession& s = OpenRemote();
    std::vector<Row> rows = OtherRows({1, 2, 4, 5, 6, 7, 8, 9, 10});
    rows.insert(rows.begin() + 2, FileRow(3, 5, L".telva_sn"));
    NasFile("late.txt", "late");
    rows.push_back(FileRow(11, 5, L"late.txt"));
    m_manager.SetSyncLog(rows);
    s.m_un64MaxLogNumber = 11;
    s.m_n64ProcessedMaxLogIdx = 0;
    s.WriteProcessedLogIndex(0);
    std::vector<std::wstring> atRequests;
    m_manager.m_onSyncLog = [&] {
        atRequests.push_back(
            remotetest::RegTextOf(remotetest::ReadRegValue(s.m_strRegPath, L"ProcessedMaxLogIdx64")));
    };
    EXPECT_EQ(ReadLog(s, 1), 0);
    m_manager.m_onSyncLog = nullptr;
    EXPECT_EQ(atRequests, (std::vector<std::wstring>{L"0", L"10"}));
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/late.txt"}));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 11);
}

TEST_F(SyncLog, LogPathsMatchThePairByItsPrefixesAndBecomeFullNasPaths) {
    CTelvaSession& s = OpenRemote();
    const struct {
        const char* name;
        const wchar_t *syncingPrefix, *subPath, *nasRoot, *path;
        const wchar_t* full; // empty: not the pair's
    } cases[] = {
        {"the pair's folder itself", L"/public/sync/", L"/Sync", L"/Public/Sync", L"/Public/Sync",
         L"/Public/Sync"},
        {"below the pair's folder", L"/public/sync/", L"/Sync", L"/Public/Sync", L"/Public/Sync/d/a.txt",
         L"/Public/Sync/d/a.txt"},
        {"a sibling with the same start", L"/public/sync/", L"/Sync", L"/Public/Sync", L"/Public/SyncX/a.txt",
         L""},
        {"a share in the volume's form", L"/share/cachedev1_data/public/", L"", L"/Public",
         L"/share/CACHEDEV1_DATA/Public/d/a.txt", L"/Public/d/a.txt"},
        {"another share on the same volume", L"/share/cachedev1_data/public/", L"", L"/Public",
         L"/share/CACHEDEV1_DATA/Other/a.txt", L""},
        {"the volume's path", L"", L"", L"/Public", L"/share/Public/a.txt", L"/Public/a.txt"},
        {"another volume's path", L"", L"", L"/Public", L"/share/CACHEDEV2_DATA/Public/d/a.txt",
         L"/Public/d/a.txt"},
        {"another share on another volume", L"", L"", L"/Public", L"/share/CACHEDEV2_DATA/Other/a.txt", L""},
    };
    for (const auto& c : cases) {
        s.m_strNasSyncingFolderPrefix = c.syncingPrefix;
        s.m_strShareSubPath = c.subPath;
        SetSyncPathText(s.m_DestPathInfo.szPath, c.nasRoot);
        CString lower = c.path;
        lower.MakeLower();
        int prefix = 0;
        const BOOL matched = s.MatchPairPath(lower, &prefix);
        EXPECT_EQ(matched != FALSE, c.full[0] != 0) << c.name;
        if (matched)
            EXPECT_EQ(s.FullNasPathOf(CString(c.path), prefix), CString(c.full)) << c.name;
    }
}

TEST_F(SyncLog, DuringACacheBuildRowsOfUnbuiltFoldersWaitAndAreTakenInOrderAfterIt) {
    CTelvaSession& s = OpenRemote();
    ::mkdir(P("nas/Public/new").c_str(), 0755);
    NasFile("new/b.txt", "b");
    NasFile("new/a.txt", "a");
    m_manager.SetSyncLog({FileRow(1, 5, L"new/b.txt"), FileRow(2, 5, L"new/a.txt")});
    s.m_un64MaxLogNumber = 2;
    s.m_n64ProcessedMaxLogIdx = 0;
    s.m_unBuildFullCacheJobs = 1;
    EXPECT_EQ(ReadLog(s, 1), 0);
    EXPECT_EQ(s.GetWaitSyncLogNumber(), 2u);
    EXPECT_TRUE(TakeDownloads().empty());

    // While the build runs the wait list stays as it is.
    EXPECT_EQ(ReadLog(s, 3, FALSE, FALSE), 0);
    EXPECT_EQ(s.GetWaitSyncLogNumber(), 2u);

    s.m_unBuildFullCacheJobs = 0;
    EXPECT_EQ(ReadLog(s, 3, FALSE, FALSE), 0);
    EXPECT_EQ(s.GetWaitSyncLogNumber(), 0u);
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/new/b.txt", L"1 /Public/new/a.txt"}));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 2);
}

// The wait list taken before the log is read, as a start takes it, moves the processed index
// only by the rows it takes: the entries logged after them have not been read yet, and the
// read of the log that follows starts with them.
TEST_F(SyncLog, AWaitListPassLeavesTheEntriesAfterItsRowsToTheNextRead) {
    CTelvaSession& s = OpenRemote();
    ::mkdir(P("nas/Public/new").c_str(), 0755);
    NasFile("new/a.txt", "a");
    m_manager.SetSyncLog({FileRow(1, 5, L"new/a.txt")});
    s.m_un64MaxLogNumber = 1;
    s.m_n64ProcessedMaxLogIdx = 0;
    s.m_unBuildFullCacheJobs = 1;
    EXPECT_EQ(ReadLog(s, 1), 0);
    ASSERT_EQ(s.GetWaitSyncLogNumber(), 1u);
    s.m_unBuildFullCacheJobs = 0;

    NasFile("later.txt", "logged while the program was down");
    m_manager.SetSyncLog({FileRow(1, 5, L"new/a.txt"), FileRow(2, 5, L"later.txt")});
    s.m_un64MaxLogNumber = 2;
    EXPECT_EQ(ReadLog(s, 1, TRUE, FALSE), 0);
    EXPECT_EQ(s.GetWaitSyncLogNumber(), 0u);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 1) << "an entry not read yet was counted as processed";

    EXPECT_EQ(ReadLog(s, static_cast<ULONGLONG>(s.m_n64ProcessedMaxLogIdx) + 1), 0);
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/later.txt"}));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 2);
}

// Without the LogEventInfo table the rows put aside wait in memory alone, gone with the
// process: the index stored stays below the oldest of them while the entries after it are
// taken, and a row the wait-list pass does not carry stays on the list.
TEST_F(SyncLog, TheStoredIndexStaysBelowARowWaitingInMemoryAlone) {
    CTelvaSession& s = OpenRemote();
    ASSERT_EQ(s.m_pLogEventInfoTable, nullptr);
    LogAFileInAFolderNotBuiltAndOneAtTheTop();
    s.m_un64MaxLogNumber = 2;
    s.m_n64ProcessedMaxLogIdx = 0;
    s.WriteProcessedLogIndex(0);
    const auto stored = [&] {
        return remotetest::RegTextOf(remotetest::ReadRegValue(s.m_strRegPath, L"ProcessedMaxLogIdx64"));
    };
    s.m_unBuildFullCacheJobs = 1;
    EXPECT_EQ(ReadLog(s, 1), 0);
    ASSERT_EQ(s.GetWaitSyncLogNumber(), 1u);
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/top.txt"}));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 2);
    EXPECT_EQ(stored(), L"0") << "a restart would not read the waiting entry again";

    // The NAS does not answer the row's probe: the pass stops, the row stays, so does the index.
    FastWaits();
    s.m_unBuildFullCacheJobs = 0;
    m_engine.FailNext(fakenorb::Call::Open, L"/Public/new/a.txt",
                      {ERROR_NETWORK_UNREACHABLE, ERROR_NETWORK_UNREACHABLE, ERROR_NETWORK_UNREACHABLE});
    EXPECT_EQ(ReadLog(s, 3, FALSE, FALSE), -1);
    ASSERT_EQ(s.GetWaitSyncLogNumber(), 1u);
    EXPECT_TRUE(TakeDownloads().empty());
    EXPECT_EQ(stored(), L"0");

    s.m_un64MaxLogNumber = 2;
    EXPECT_EQ(ReadLog(s, 3, FALSE, FALSE), 0);
    EXPECT_EQ(s.GetWaitSyncLogNumber(), 0u);
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/new/a.txt"}));
    EXPECT_EQ(stored(), L"0") << "stored past the download still queued";
    s.EndLogEntryWorkOnceQuiet();
    EXPECT_EQ(stored(), L"2");
}

// An entry to be put aside that the LogEventInfo table does not take is kept nowhere: the
// pass stops below it, and the entries after it wait with it for the next pass.
TEST_F(SyncLog, AnEntryTheWaitTableRefusesStopsThePassBelowIt) {
    CTelvaSession& s = OpenRemote();
    ::mkdir(P("info").c_str(), 0755);
    CTelvaDB db;
    ASSERT_TRUE(
        db.DBConnect(W("info\\LogEventInfo.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1, nullptr));
    CTelvaDBTable* table = nullptr;
    ASSERT_TRUE(db.CreateTable(1, &table));
    ASSERT_TRUE(table->Initialize());
    s.m_pLogEventInfoTable = static_cast<CTelvaDBLogEventInfoTable*>(table);
    LogAFileInAFolderNotBuiltAndOneAtTheTop();
    s.m_un64MaxLogNumber = 2;
    s.m_n64ProcessedMaxLogIdx = 0;
    s.m_unBuildFullCacheJobs = 1;
    // The table's file loses its table behind the session's back: every insert fails.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(P("info/LogEventInfo.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "DROP TABLE LogEventInfo", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(other);

    EXPECT_EQ(ReadLog(s, 1), -1);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 0) << "the index passed an entry kept nowhere";
    EXPECT_EQ(s.m_un64MaxLogNumber, 0);
    EXPECT_TRUE(TakeDownloads().empty());
    s.m_pLogEventInfoTable = nullptr;
    db.ReleaseTable(&table);
    db.DBDisconnect();
}

TEST_F(SyncLog, PathsThatWouldLeadOutOfThePairChangeNothing) {
    CTelvaSession& s = OpenRemote();
    ::mkdir(P("nas/Other").c_str(), 0755);
    telvatest::WriteFileBytes(P("nas/Other/x"), "keep");
    ::mkdir(P("nas/Public/a").c_str(), 0755);
    Row climbs = FileRow(1, 5, L"../Other/x");
    Row backslashes = FileRow(2, 3, L"a\\..\\..\\Other\\x");
    Row renamedFrom = FileRow(3, 1, L"a/x", L"../Other/x");
    m_manager.SetSyncLog({climbs, backslashes, renamedFrom});
    s.m_un64MaxLogNumber = 3;
    EXPECT_EQ(ReadLog(s, 1), 0);

    // A team folder's row whose rewrite would climb out of the pair.
    Row team;
    team.logId = 4;
    team.action = 5;
    team.path = L"/share/Public/.team_folder/T1/../../../Other/x";
    team.isFolder = NRX_LOG_INFO_ISFOLDER_FILE;
    m_manager.SetSyncLog({team});
    ULONGLONG target = 4;
    LONGLONG processed = 3;
    EXPECT_EQ(s.ProcessLogEvent(4, FALSE, TRUE, &s.m_bStopPollingThread, &target, &processed, L"vtf://T1",
                                L"/home/.Telva/T1/", CString()),
              0);
    EXPECT_EQ(processed, 4);

    EXPECT_TRUE(TakeDownloads().empty());
    EXPECT_EQ(LogLinesWith(L"Unsafe path dropped"), 4u);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 3);
    EXPECT_TRUE(Exists("nas/Other/x"));
    EXPECT_FALSE(Exists("Other"));
    EXPECT_FALSE(Exists("info/Other"));
    EXPECT_FALSE(Exists("local/x"));
}

// ---------------------------------------------------------------------------------------
// Reconciliation

TEST_F(SyncLog, AnEntryTheNasNoLongerBearsOutIsQueuedAsWhatTheNasShows) {
    CTelvaSession& s = OpenRemote();
    NasFile("back.txt", "b");
    GiveViewEntry("back.txt");
    CacheFile(s, "old.txt", 3, remotetest::kBaseTime);
    GiveViewEntry("old.txt");

    // Added, but gone on the NAS: a local delete.
    CacheFile(s, "gone.txt", 1, remotetest::kBaseTime);
    telvatest::WriteFileBytes(P("local/gone.txt"), "g");
    ReadRow(s, FileRow(1, 5, L"gone.txt"));
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"2 /Public/gone.txt"}));

    // Removed, but there: a download, the view entry gone first so that the download is
    // not taken for a local delete.
    ReadRow(s, FileRow(2, 3, L"back.txt"));
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"1 /Public/back.txt"}));
    EXPECT_FALSE(Exists(ViewFile("back.txt")));
    EXPECT_TRUE(CacheHas("back.txt"));

    // Removed and absent on both sides: only the pair's own records go.
    ReadRow(s, FileRow(3, 3, L"old.txt"));
    EXPECT_TRUE(TakeDownloads().empty());
    EXPECT_FALSE(CacheHas("old.txt"));
    EXPECT_FALSE(Exists(ViewFile("old.txt")));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 3);
}

TEST_F(SyncLog, ARenameMovesTheCacheEntryOnlyWhileItStillMatchesTheNasFile) {
    CTelvaSession& s = OpenRemote();
    const ULONGLONG t = remotetest::kBaseTime;
    const struct {
        const char* name;
        std::wstring from, to;
        ULONGLONG nasTime;
        bool oldStays;
        std::vector<std::wstring> downloads;
        bool cacheMoved;
    } cases[] = {
        {"times 2 s apart",
         L"r1.txt",
         L"r2.txt",
         t + remotetest::Seconds(2),
         false,
         {L"5 /Public/r2.txt </Public/r1.txt>"},
         true},
        {"times 3 s apart",
         L"s1.txt",
         L"s2.txt",
         t + remotetest::Seconds(3),
         false,
         {L"2 /Public/s1.txt", L"1 /Public/s2.txt"},
         false},
        {"the old path still on the NAS",
         L"u1.txt",
         L"u2.txt",
         t,
         true,
         {L"1 /Public/u1.txt", L"1 /Public/u2.txt"},
         false},
    };
    LONGLONG id = 10;
    for (const auto& c : cases) {
        const std::string from = win32::WideToUtf8(c.from), to = win32::WideToUtf8(c.to);
        CacheFile(s, from, 5, t);
        NasFile(to, "12345", c.nasTime);
        if (c.oldStays)
            NasFile(from, "12345", t);
        ReadRow(s, FileRow(++id, 1, c.to, c.from));
        EXPECT_EQ(TakeDownloads(), c.downloads) << c.name;
        if (c.cacheMoved) {
            EXPECT_FALSE(CacheHas(from)) << c.name;
            EXPECT_TRUE(CacheHas(to)) << c.name;
        }
    }
}

// A folder's cache build mirrors the NAS as it is when it lists the folder: a name the NAS
// renamed or removed meanwhile leaves the cache, while the file here, in step with its record,
// is not the build's to touch. The entries about that name, read after the build (the
// rename, or an earlier entry put aside while the build ran), find the cache showing the
// change already; the file here must still go. A name the pair renamed itself, or one made
// anew here without a record, stays.
TEST_F(SyncLog, ANasRemovalACacheBuildTookInFirstStillRemovesTheFileHere) {
    CTelvaSession& s = OpenRemote();
    const ULONGLONG t = remotetest::kBaseTime;
    enum class Here { OldInStep, NewOnly, OldWithoutRecord };
    const struct {
        const char* name;
        std::string from, to; // `to` empty: the NAS holds no new name
        int rowAction;        // on `to` from `from` for a rename, else on `from`
        Here here;
        std::vector<std::wstring> downloads;
    } cases[] = {
        {"the NAS's rename", "a1.md", "a2.dat", 1, Here::OldInStep, {L"2 /Public/a1.md"}},
        {"the old name's addition put aside during the build",
         "b1.md",
         "b2.dat",
         5,
         Here::OldInStep,
         {L"2 /Public/b1.md"}},
        {"a removal", "c1.md", "", 3, Here::OldInStep, {L"2 /Public/c1.md"}},
        {"the echo of the pair's own rename", "d1.md", "d2.dat", 1, Here::NewOnly, {}},
        {"the echo of the pair's own rename, the old name made anew here",
         "e1.md",
         "e2.dat",
         1,
         Here::OldWithoutRecord,
         {}},
        {"a removal of a name made anew here", "f1.md", "", 3, Here::OldWithoutRecord, {}},
    };
    LONGLONG id = 10;
    for (const auto& c : cases) {
        if (!c.to.empty()) {
            NasFile(c.to, "12345", t);
            CacheFile(s, c.to, 5, t);
        }
        const std::string here = c.here == Here::NewOnly ? c.to : c.from;
        telvatest::WriteFileBytes(P("local/" + here), "12345");
        if (c.here != Here::OldWithoutRecord)
            GiveViewEntry(here);
        const std::wstring from = win32::Utf8ToWide(c.from), to = win32::Utf8ToWide(c.to);
        ReadRow(s, c.rowAction == 1 ? FileRow(++id, 1, to, from) : FileRow(++id, c.rowAction, from));
        EXPECT_EQ(TakeDownloads(), c.downloads) << c.name;
        EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, id) << c.name;
    }
}

// The NAS's log of a file move this PC asked for in an earlier run (its own UID), read at the
// start with the records and the mirror still at the old place: the file not here at the new
// place, the move is taken for the pair's own, its record follows to the new place, and
// nothing comes down; so also with a file made again at the old place or the new folder made
// again here. A file here at the old place as its record says, or a record the NAS's file no
// longer matches (another device's file renamed there beside the one the user kept here),
// leaves the entry carried as the NAS's rename.
TEST_F(SyncLog, AnOwnFileMoveOfAnEarlierRunReadAtTheStartIsSettledUnlessTheOldPlaceHoldsTheRecordsFile) {
    CTelvaSession& s = OpenRemote();
    m_connection.m_strLocalUserUID = L"me";
    const ULONGLONG t = remotetest::kBaseTime;
    const auto record = [&](const std::string& rel, LONGLONG size) {
        GiveViewEntry(rel);
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(W(ViewFile(rel)), s.m_ViewPathInfo.nPathType, GENERIC_READ | GENERIC_WRITE, 7,
                                OPEN_EXISTING, 0, s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
                  0);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = size;
        info->ftLastWriteTime = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
        EXPECT_EQ(NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
        NorbCloseFile(&entry);
    };
    enum class Here { Nothing, MadeAgainAtTheOldPlace, FolderMadeAgain, OldAsRecorded };
    const struct {
        const char* name;
        Here here;
        LONGLONG recorded; // the record's size at the old place; the NAS's file has 5 bytes
        bool settled;
    } cases[] = {
        {"neither place here", Here::Nothing, 5, true},
        {"a file made again at the old place", Here::MadeAgainAtTheOldPlace, 5, true},
        {"the new folder made again", Here::FolderMadeAgain, 5, true},
        {"the old place here as its record says", Here::OldAsRecorded, 5, false},
        {"the record not as the NAS's file", Here::MadeAgainAtTheOldPlace, 7, false},
    };
    LONGLONG id = 10;
    for (const auto& c : cases) {
        const std::string n = std::to_string(++id);
        const std::string from = "o" + n + "/f.txt", folder = "p" + n, to = folder + "/f.txt";
        for (const std::string& made : {"local/o" + n, "info/.view/o" + n, "info/.view/" + folder, "nas/Public/o" + n,
                                        "nas/Public/" + folder})
            ::mkdir(P(made).c_str(), 0755);
        NasFile(to, "12345", t);
        CacheFile(s, from, 5, t);
        record(from, c.recorded);
        if (c.here == Here::MadeAgainAtTheOldPlace)
            telvatest::WriteFileBytes(P("local/" + from), "made again");
        if (c.here == Here::OldAsRecorded) {
            telvatest::WriteFileBytes(P("local/" + from), std::string(static_cast<size_t>(c.recorded), 'x'));
            SetTime(P("local/" + from), t);
        }
        if (c.here == Here::FolderMadeAgain)
            ::mkdir(P("local/" + folder).c_str(), 0755);
        Row row = FileRow(id, 1, win32::Utf8ToWide(to), win32::Utf8ToWide(from));
        row.deviceUid = L"me";
        ReadRow(s, row, TRUE);
        const auto downloads = TakeDownloads();
        EXPECT_EQ(downloads.empty(), c.settled) << c.name;
        EXPECT_EQ(Exists(ViewFile(to)), c.settled) << c.name;
        EXPECT_EQ(Exists(ViewFile(from)), !c.settled) << c.name;
    }
}

// An entry put aside in memory while its folder's cache was built is taken again for what
// the NAS holds then, not for what the entry said the NAS held when it was read: the NAS
// renamed the file in between, and the build took the new name in.
TEST_F(SyncLog, AnEntryPutAsideDuringABuildIsTakenForWhatTheNasHoldsOnceItEnds) {
    CTelvaSession& s = OpenRemote();
    ASSERT_EQ(s.m_pLogEventInfoTable, nullptr);
    const ULONGLONG t = remotetest::kBaseTime;
    ::mkdir(P("nas/Public/new").c_str(), 0755);
    ::mkdir(P("local/new").c_str(), 0755);
    ::mkdir(P("info/.view/new").c_str(), 0755);
    telvatest::WriteFileBytes(P("local/new/x.md"), "12345");
    GiveViewEntry("new/x.md");
    Row row = FileRow(1, 5, L"new/x.md");
    row.exist = 1;
    row.size = 5;
    row.mtime = t;
    m_manager.SetSyncLog({row});
    s.m_un64MaxLogNumber = 1;
    s.m_n64ProcessedMaxLogIdx = 0;
    s.m_unBuildFullCacheJobs = 1;
    EXPECT_EQ(ReadLog(s, 1), 0);
    ASSERT_EQ(s.GetWaitSyncLogNumber(), 1u);

    NasFile("new/y.dat", "12345", t);
    CacheFile(s, "new/y.dat", 5, t);
    ::mkdir(P("info/.destcache/new/.telva").c_str(), 0755);
    telvatest::WriteFileBytes(P("info/.destcache/new/.telva/.built"), "");
    s.m_unBuildFullCacheJobs = 0;
    EXPECT_EQ(ReadLog(s, 2, FALSE, FALSE), 0);
    EXPECT_EQ(s.GetWaitSyncLogNumber(), 0u);
    EXPECT_FALSE(CacheHas("new/x.md")) << "the old name is back in the cache";
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"2 /Public/new/x.md"}));
}

// A folder's move (Top/Docs to Top/Box/Docs) read after the move of the folder above it
// (Top/Box to Projects/Box) took it on, the mirror holding neither of the entry's places: the
// entry tells of the folder as the NAS held it when it logged the move. Taken as it told, the
// folder came back into the mirror under Top/Box, which the NAS no longer has, and Top/Box
// came back here empty. The NAS is asked: a folder gone from the new place leaves the mirror
// as it is, and nothing is brought down; one still there (another device's move of a folder
// the mirror never held) comes down as before.
TEST_F(SyncLog, AFolderMoveReadAfterAMoveAboveItTookItOnBringsNothingBack) {
    const ULONGLONG t = remotetest::kBaseTime;
    const struct {
        const char* name;
        BOOL duringInit;
        bool nasHoldsIt;
    } cases[] = {
        {"taken on, a pass of its own", FALSE, false},
        {"taken on, the pass of a re-sync", TRUE, false},
        {"still at the new place", FALSE, true},
    };
    CTelvaSession& s = OpenRemote();
    LONGLONG id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string top = "Top" + std::to_string(id), box = "Projects/Box" + std::to_string(id);
        for (const std::string& folder : std::vector<std::string>{"Projects", box, box + "/Docs"}) {
            ::mkdir(P("nas/Public/" + folder).c_str(), 0755);
            ::mkdir(P("info/.destcache/" + folder).c_str(), 0755);
        }
        if (c.nasHoldsIt)
            for (const std::string& folder : std::vector<std::string>{top, top + "/Box", top + "/Box/Docs"})
                ::mkdir(P("nas/Public/" + folder).c_str(), 0755);
        const std::wstring moved = win32::Utf8ToWide(top + "/Box/Docs");
        Row row = FileRow(++id, 4, moved, win32::Utf8ToWide(top + "/Docs"));
        row.isFolder = NRX_LOG_INFO_ISFOLDER_DIR;
        row.exist = 1;
        row.size = 0;
        row.mtime = t;
        row.oldExist = 0;
        row.oldSize = 0;
        row.oldMtime = t;
        ReadRow(s, row, c.duringInit);
        EXPECT_EQ(CacheHas(top + "/Box"), c.nasHoldsIt);
        const std::vector<std::wstring> downloads = TakeDownloads();
        const bool broughtDown = std::any_of(downloads.begin(), downloads.end(), [&](const std::wstring& d) {
            return d.rfind(L"1 /Public/" + moved, 0) == 0;
        });
        EXPECT_EQ(broughtDown, c.nasHoldsIt);
        EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, id);
    }
}

// Another device's folder moved twice in a row, both moves read after the second: the folder
// comes down at its last place and only that place is in the mirror, whether the mirror held
// its first place or never held it (then neither of a move's places is held, and the NAS is
// asked), as a pass of its own and as the first pass after a restart.
TEST_F(SyncLog, AnotherDevicesFolderMovedTwiceAndReadAfterBothComesDownAtItsLastPlace) {
    const ULONGLONG t = remotetest::kBaseTime;
    struct Entry {
        int action;
        std::string path, oldPath;
        int exist;
    };
    const struct {
        const char* name;
        std::vector<std::string> mirror, nas;
        std::vector<Entry> entries;
        std::vector<std::string> inMirror, notInMirror;
        // The end of the last request to bring down, "" for none; at a start only the renames
        // the mirror took are queued, the start's comparison brings the rest down.
        std::string lastDown, lastDownAtStart;
    } cases[] = {
        {"moved twice",
         {"P", "P/A"},
         {"P", "P/C"},
         {{4, "P/B", "P/A", 1}, {4, "P/C", "P/B", 1}},
         {"P/C"},
         {"P/A", "P/B"},
         "/Public/P/C </Public/P/B>",
         "/Public/P/C </Public/P/B>"},
        {"moved twice, a folder the mirror never held",
         {"P"},
         {"P", "P/Z"},
         {{4, "P/Y", "P/X", 1}, {4, "P/Z", "P/Y", 1}},
         {"P/Z"},
         {"P/X", "P/Y"},
         "/Public/P/Z",
         ""},
    };
    CTelvaSession& s = OpenRemote();
    LONGLONG id = 0;
    int round = 0;
    for (const BOOL duringInit : {FALSE, TRUE}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (duringInit ? ", at a start" : ", a pass of its own"));
            const std::string top = "Run" + std::to_string(round++);
            ::mkdir(P("nas/Public/" + top).c_str(), 0755);
            ::mkdir(P("info/.destcache/" + top).c_str(), 0755);
            ::mkdir(P("local/" + top).c_str(), 0755);
            for (const std::string& folder : c.mirror) {
                ::mkdir(P("info/.destcache/" + top + "/" + folder).c_str(), 0755);
                ::mkdir(P("local/" + top + "/" + folder).c_str(), 0755);
            }
            // The first pass writes entries into folders the build finished.
            if (duringInit)
                for (const std::string& folder : std::vector<std::string>{"", top, top + "/P"}) {
                    ::mkdir(P("info/.destcache/" + folder + "/.telva").c_str(), 0755);
                    telvatest::WriteFileBytes(P("info/.destcache/" + folder + "/.telva/.built"), "");
                }
            for (const std::string& folder : c.nas)
                ::mkdir(P("nas/Public/" + top + "/" + folder).c_str(), 0755);
            std::vector<Row> rows;
            const LONGLONG first = id + 1;
            for (const Entry& e : c.entries) {
                Row row = FileRow(++id, e.action, win32::Utf8ToWide(top + "/" + e.path),
                                  e.oldPath.empty() ? L"" : win32::Utf8ToWide(top + "/" + e.oldPath));
                row.isFolder = NRX_LOG_INFO_ISFOLDER_DIR;
                row.exist = e.exist;
                row.size = 0;
                row.mtime = t;
                if (!e.oldPath.empty()) {
                    row.oldExist = 0;
                    row.oldSize = 0;
                    row.oldMtime = t;
                }
                rows.push_back(row);
            }
            m_manager.SetSyncLog(rows);
            s.m_un64MaxLogNumber = id;
            ReadLog(s, static_cast<ULONGLONG>(first), duringInit);
            for (const std::string& folder : c.inMirror)
                EXPECT_TRUE(CacheHas(top + "/" + folder)) << folder;
            for (const std::string& folder : c.notInMirror)
                EXPECT_FALSE(CacheHas(top + "/" + folder)) << folder;
            const std::vector<std::wstring> downloads = TakeDownloads();
            std::wstring all;
            for (const std::wstring& d : downloads)
                all += d + L"; ";
            const std::string& lastDown = duringInit ? c.lastDownAtStart : c.lastDown;
            std::wstring last = win32::Utf8ToWide(lastDown);
            if (!last.empty())
                last.insert(8, win32::Utf8ToWide(top + "/"));
            if (const size_t at = last.find(L"</Public/"); at != std::wstring::npos)
                last.insert(at + 9, win32::Utf8ToWide(top + "/"));
            ASSERT_EQ(downloads.empty(), last.empty()) << win32::WideToUtf8(all);
            if (!last.empty()) {
                const std::wstring& d = downloads.back();
                EXPECT_TRUE(d.size() >= last.size() && d.compare(d.size() - last.size(), last.size(), last) == 0)
                    << win32::WideToUtf8(all);
            }
            EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, id);
        }
    }
}

TEST_F(SyncLog, AnEntryTheUserMayNotReadIsNotTransferredAndLeavesTheView) {
    CTelvaSession& s = OpenRemote();
    NasFile("denied.txt", "d");
    GiveViewEntry("denied.txt");
    m_engine.FailCall(fakenorb::Call::Open, L"/Public/denied.txt", ERROR_ACCESS_DENIED);
    ReadRow(s, FileRow(1, 5, L"denied.txt"));
    EXPECT_TRUE(TakeDownloads().empty());
    EXPECT_FALSE(Exists(ViewFile("denied.txt")));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 1);
}

TEST_F(SyncLog, TheFirstPassUpdatesTheCacheAndQueuesOnlyTheRenamesTheCacheApplied) {
    CTelvaSession& s = OpenRemote();
    const ULONGLONG t = remotetest::kBaseTime;
    NasFile("added.txt", "abc");
    CacheFile(s, "was.txt", 5, t);
    // The first pass writes entries into folders the build finished.
    ::mkdir(P("info/.destcache/.telva").c_str(), 0755);
    telvatest::WriteFileBytes(P("info/.destcache/.telva/.built"), "");
    NasFile("now.txt", "12345", t);
    ReadRow(s, FileRow(1, 5, L"added.txt"), TRUE);
    EXPECT_TRUE(TakeDownloads().empty());
    EXPECT_TRUE(CacheHas("added.txt"));
    ReadRow(s, FileRow(2, 1, L"now.txt", L"was.txt"), TRUE);
    EXPECT_EQ(TakeDownloads(), (std::vector<std::wstring>{L"5 /Public/now.txt </Public/was.txt>"}));
}

TEST_F(SyncLog, ANameTheCacheCannotMirrorIsLeftToThePostProcessingOnce) {
    CTelvaSession& s = OpenRemote();
    // The NAS file "a:b" holds the local name "a\uFF1Ab"; a NAS file named so cannot be
    // mirrored under the same name.
    s.TranslateBackDir(L"/Public/a:b", 7, CString(s.m_MonitoredPathInfo.szPath), nullptr, 0);
    NasFile("a\xEF\xBC\x9A"
            "b",
            "x");
    s.m_pPostProcessFileTable = nullptr;
    ReadRow(s, FileRow(1, 5, L"a\uFF1Ab"));
    ReadRow(s, FileRow(2, 6, L"a\uFF1Ab"));
    EXPECT_EQ(s.m_SpecialCharPathList, (std::vector<CString>{L"/Public/a\uFF1Ab"}));
    EXPECT_TRUE(TakeDownloads().empty());
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 2);
}

TEST_F(SyncLog, ANameTheCacheKeepsInAnotherCaseGivesWayOnlyWhenTheNasNoLongerHoldsIt) {
    const struct {
        const char* name;
        std::string cached, nasExtra, entry;
        bool folder;
        std::vector<std::wstring> downloads;
        std::vector<CString> conflicts;
        bool cacheTakesEntry;
    } cases[] = {
        {"a folder the NAS renamed in case", "Docs/a.txt", "", "docs", true, {L"1 /Public/docs"}, {}, true},
        {"the NAS holds both spellings",
         "Pics/a.txt",
         "Pics/a.txt",
         "pics",
         true,
         {},
         {L"/Public/pics"},
         false},
        {"a file the NAS renamed in case",
         "note.txt",
         "",
         "NOTE.txt",
         false,
         {},
         {L"/Public/note.txt"},
         false},
    };
    CTelvaSession& s = OpenRemote();
    LONGLONG id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CacheFile(s, c.cached, 1, remotetest::kBaseTime);
        if (c.folder)
            ::mkdir(P("nas/Public/" + c.entry).c_str(), 0755);
        NasFile(c.folder ? c.entry + "/a.txt" : c.entry, "x");
        if (!c.nasExtra.empty()) {
            ::mkdir(P("nas/Public/" + c.nasExtra.substr(0, c.nasExtra.find('/'))).c_str(), 0755);
            NasFile(c.nasExtra, "x");
        }
        Row row = FileRow(++id, 5, win32::Utf8ToWide(c.entry));
        if (c.folder)
            row.isFolder = NRX_LOG_INFO_ISFOLDER_DIR;
        ReadRow(s, row);
        EXPECT_EQ(TakeDownloads(), c.downloads);
        EXPECT_EQ(s.m_CaseConflictPathList, c.conflicts);
        EXPECT_EQ(CacheHas(c.entry), c.cacheTakesEntry);
        const std::string kept = c.folder ? c.cached.substr(0, c.cached.find('/')) : c.cached;
        EXPECT_EQ(CacheHas(kept), !c.cacheTakesEntry) << "the spelling the cache kept";
        EXPECT_EQ(s.m_ScanFileActQue.GetCount(), c.conflicts.empty() ? 0u : 1u)
            << "a conflict is scanned again";
        EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, id);
        s.m_CaseConflictPathList.clear();
        CFileAction* scan = nullptr;
        while (s.m_ScanFileActQue.GetDataAtHead(&scan, TRUE) == 1)
            CFileActionQueue::DeleteAction(scan);
    }
}

TEST_F(SyncLog, AnEntryTheNasCannotBeAskedAboutHoldsThePassUntilItIsSkippedAtTheTenth) {
    CTelvaSession& s = OpenRemote();
    FastWaits();
    NasFile("stuck.txt", "s");
    m_engine.FailCall(fakenorb::Call::Open, L"/Public/stuck.txt", ERROR_NETWORK_UNREACHABLE);
    m_manager.SetSyncLog({FileRow(7, 5, L"stuck.txt")});
    for (int pass = 1; pass < 10; ++pass) {
        s.m_un64MaxLogNumber = 7;
        EXPECT_EQ(ReadLog(s, 7), -1) << pass;
        EXPECT_EQ(s.m_un64MaxLogNumber, 6) << pass;
    }
    s.m_un64MaxLogNumber = 7;
    EXPECT_EQ(ReadLog(s, 7), 0);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 7);
    EXPECT_EQ(LogLinesWith(L"NAS probe keeps failing, skipped"), 1u);
    EXPECT_TRUE(TakeDownloads().empty());
}

TEST_F(SyncLog, PassesTheStopTestHeldBackBeforeTheNasWasAskedNeverSkipTheEntry) {
    CTelvaSession& s = OpenRemote();
    FastWaits();
    NasFile("held.txt", "h");
    m_manager.SetSyncLog({FileRow(7, 5, L"held.txt")});
    // A pair on a sub-folder of a share whose privilege is not known yet (its folder does not
    // answer): the stop test holds every probe back before it asks the NAS.
    s.m_strShareSubPath = L"sub";
    s.m_nPrivilege = -1;
    const std::wstring folder = s.m_DestPathInfo.szPath;
    m_engine.FailCall(fakenorb::Call::Open, folder, ERROR_NETWORK_UNREACHABLE);
    for (int pass = 1; pass <= 12; ++pass) {
        s.m_un64MaxLogNumber = 7;
        EXPECT_EQ(ReadLog(s, 7), -1) << pass;
        EXPECT_EQ(s.m_un64MaxLogNumber, 6) << pass;
    }
    EXPECT_EQ(LogLinesWith(L"NAS probe keeps failing, skipped"), 0u) << "no pass asked the NAS";
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, -1);

    // Once the pair knows its privilege the entry is taken.
    m_engine.FailCall(fakenorb::Call::Open, folder, 0);
    s.m_nPrivilege = 2;
    s.m_un64MaxLogNumber = 7;
    EXPECT_EQ(ReadLog(s, 7), 0);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 7);
    EXPECT_EQ(LogLinesWith(L"NAS probe keeps failing, skipped"), 0u);
}

TEST_F(SyncLog, AFolderSharedWithTheUserIsMarkedAsSharedAndTheUserIsToldOnce) {
    CTelvaSession& s = OpenRemote();
    s.m_bHomeFolder = TRUE;
    for (const char* folder : {"nas/Public/team", "local/team", "nas/Public/other", "local/other"})
        ::mkdir(P(folder).c_str(), 0755);
    m_manager.SetShareFolder(L"/Public/team", 0, L"sid-1");
    m_manager.SetShareFolder(L"/Public/other", 5, L"");
    Row shared = FileRow(1, 7, L"team");
    shared.isFolder = NRX_LOG_INFO_ISFOLDER_DIR;
    ReadRow(s, shared);
    Row refused = FileRow(2, 8, L"other");
    refused.isFolder = NRX_LOG_INFO_ISFOLDER_DIR;
    ReadRow(s, refused);
    const auto notices = m_window.FileNotices();
    ASSERT_EQ(notices.size(), 1u) << "the NAS gave no share information of the second folder";
    EXPECT_EQ(notices[0].captionId, static_cast<UINT>(IDS_TEAM_FOLDER_JOINED_TITLE));
    EXPECT_EQ(notices[0].textId, static_cast<UINT>(IDS_TEAM_FOLDER_JOINED));
    EXPECT_EQ(notices[0].folder, W("local\\team"));
    EXPECT_EQ(notices[0].name, L"team");
    EXPECT_EQ(notices[0].clickAction, 1);
    EXPECT_EQ(notices[0].iconFlags, 1);
    EXPECT_TRUE(m_window.Notifications().empty()) << "a notice of the folder, not of the pair";
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 2);
}

// The NAS's log of the pair's own rename of a folder, its mirror moved with it when the rename
// went up: the folder's mirror is built again at every level, not its top alone. A tree still
// coming down when the user renamed it had its files in the mirror before they were here, and
// their downloads ended under the old name; with the marks below the top left, the build took
// those folders' mirrors as whole and their files never came under the new name.
TEST_F(SyncLog, TheLogOfTheOwnFolderRenameHasEveryFolderOfItsMirrorBuiltAgain) {
    CTelvaSession& s = OpenRemote();
    for (const char* made :
         {"nas/Public/mine", "nas/Public/mine/d", "nas/Public/mine/d/e", "local/mine", "info/.view/mine"})
        ::mkdir(P(made).c_str(), 0755);
    NasFile("mine/d/e/f.txt", "12345");
    CacheFile(s, "mine/d/e/f.txt", 5, remotetest::kBaseTime);
    const std::vector<std::string> folders = {"mine", "mine/d", "mine/d/e"};
    for (const std::string& folder : folders) {
        ::mkdir(P("info/.destcache/" + folder + "/.telva").c_str(), 0755);
        telvatest::WriteFileBytes(P("info/.destcache/" + folder + "/.telva/.built"), "");
    }
    Row row = FileRow(1, 1, L"mine", L"tree");
    row.isFolder = NRX_LOG_INFO_ISFOLDER_DIR;
    ReadRow(s, row);
    for (const std::string& folder : folders)
        EXPECT_FALSE(Exists("info/.destcache/" + folder + "/.telva/.built")) << folder;
    EXPECT_TRUE(Exists("info/.destcache/mine/d/e/f.txt")) << "the mirror's entries stay for the build";
}

} // namespace
