// The database-backed history: opening a file that is damaged, held or missing, writing
// single records and batches within the row limit, and the page the view shows with its
// texts, link cells, order and reload.
#include "HistoryFixture.h"

#include "Clock.h"
#include "Time.h"

namespace {

using historytest::Rows;

// Drives CDBLog against a real database file in a scratch folder, with file-engine failures
// scripted through m_script and the stored rows read back over a second SQLite connection.
// DBLogTest adds a fixed clock and a filter for the recorded renames. HistoryViewTest builds on it
// with a host window, a list control and an opened history bound to that list. Its tests write
// rows, fetch a page with GetData and hand it to FillListView, then check cell texts and links.
// Scripted failures have to be set before InitDBLog, since that call meets them.
class DBLogTest : public historytest::HistoryTest {
protected:
    // A fixed system time and the FILETIME number it stands for.
    LONGLONG FixTime() {
        // The third field is the day of the week, so this is 12 June 2024, 07:18:10. Records
        // written without a time are expected to carry exactly that moment.
        SYSTEMTIME st{2024, 6, 3, 12, 7, 18, 10, 0};
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        win32test::FixSystemTime(ft);
        // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
        // undefined.
        return static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    }
    // Keeps the order in which the script recorded the calls, so index 0 is the first try and
    // index 1 the second.
    std::vector<fakenorb::CallRecord> Renames() const {
        std::vector<fakenorb::CallRecord> renames;
        for (const fakenorb::CallRecord& c : m_script.Calls()) {
            if (c.call == fakenorb::Call::Rename)
                renames.push_back(c);
        }
        return renames;
    }
    static const std::string kNotSqlite;
};

// A full 4096 bytes without the SQLite file header, so SQLite answers that this is not a database
// instead of taking it for a new, empty one.
const std::string DBLogTest::kNotSqlite = std::string(4096, 'x');

// The clock is fixed before InitDBLog because the number in the new file name is the FILETIME
// value of that moment, and the test has to build the same name.
TEST_F(DBLogTest, AFileThatIsNotSqliteIsMovedAsideAndAnEmptyHistoryCreated) {
    const LONGLONG now = FixTime();
    WriteBytes("FileUpdateLog.db", kNotSqlite);
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    ASSERT_TRUE(history.IsOpen());
    const std::string broken = "FileUpdateLog.db.broken(" + std::to_string(now) + ")";
    EXPECT_EQ(ReadBytes(broken), kNotSqlite) << "the damaged file is kept under its new name";
    EXPECT_EQ(Stored("SELECT Count(*) FROM LogFileInfo"), (Rows{{"0"}}));
    // SQLite gives a new database user_version 0, so an 8 here shows that the history set up the
    // replacement file and did not merely create it.
    EXPECT_EQ(Stored("PRAGMA user_version"), (Rows{{"8"}}));
}

// FixTime is not called here: the name is built from the time, and the two tries must end up with
// different names.
TEST_F(DBLogTest, ARenameMeetingAnExistingNameIsTriedAgainWithANewTime) {
    WriteBytes("FileUpdateLog.db", kNotSqlite);
    // 80 is the Windows code for a file that already exists. Only the next rename is scripted to
    // fail, so the second one goes through.
    m_script.FailNext(fakenorb::Call::Rename, m_dbPath.GetString(), {80});
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    EXPECT_TRUE(history.IsOpen());
    const auto renames = Renames();
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[0].result, 80);
    EXPECT_EQ(renames[1].result, 0);
    EXPECT_NE(renames[0].newPath, renames[1].newPath) << "the second try takes the time anew";
    // rfind with start position 0 can match only at the beginning, which makes this a test for the
    // prefix.
    EXPECT_EQ(renames[1].newPath.rfind(m_dbPath.GetString() + std::wstring(L".broken("), 0), 0u);
    // Two renames were called but one line is logged, the one for the failure.
    EXPECT_EQ(LogLines(L"CDBLog::OnLoadData Rename("), 1);
}

TEST_F(DBLogTest, ARenameThatFailsOtherwiseDeletesTheFile) {
    struct Case {
        int code;
        bool reopened; // a file that was already gone leaves room for a new history
    };
    // 5 is access denied, 2 file not found and 3 path not found. The damaged file really is on
    // disk in each round, whatever the code says, so a history that opens after 2 or 3 shows that
    // the file was removed first.
    for (const Case c : {Case{5, false}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(c.code);
        // The folder is shared by the rounds. Writing truncates the file, so the database that
        // round 2 leaves behind is damaged again before round 3.
        WriteBytes("FileUpdateLog.db", kNotSqlite);
        m_script.FailNext(fakenorb::Call::Rename, m_dbPath.GetString(), {c.code});
        CDBLog history;
        history.InitDBLog(m_dbPath, 50000);
        EXPECT_EQ(history.IsOpen(), c.reopened);
        EXPECT_EQ(Exists("FileUpdateLog.db"), c.reopened) << "deleted, and created again only when reopened";
    }
}

TEST_F(DBLogTest, AHistoryThatCannotBeOpenedStaysClosedAndDoesNothing) {
    WriteBytes("FileUpdateLog.db", kNotSqlite);
    // 32 is a sharing violation. It hits the open itself, before the content is looked at, so the
    // bytes that are not SQLite must not lead to the rename used for damaged files.
    m_script.FailNext(fakenorb::Call::Open, m_dbPath.GetString(), {32});
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    EXPECT_FALSE(history.IsOpen());
    EXPECT_EQ(
        LogLines(L"CDBLog::InitDBLog NorbOpenFile(" + std::wstring(m_dbPath.GetString()) + L") failed(32)"),
        1);
    EXPECT_TRUE(Renames().empty());
    EXPECT_EQ(ReadBytes("FileUpdateLog.db"), kNotSqlite) << "a held file is left as it is";
    EXPECT_FALSE(history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"a.txt", L"", 1, 1, L""));
    EXPECT_FALSE(history.WriteLog(std::vector<FileUpdateRecord>(1)));
    // The vector starts with one stale row, so the check for empty below proves that GetData
    // clears its output even when the history is closed.
    std::vector<FileUpdateLogRecord> rows(1);
    EXPECT_EQ(history.GetData(1, 10, 0, L"", 0, FALSE, rows), 0);
    EXPECT_TRUE(rows.empty());

    // Neither may a file whose presence cannot even be asked.
    m_script.SetFailure(m_dbPath.GetString(), 5);
    // Here the failure comes one step earlier, when InitDBLog asks whether the path exists. An
    // unknown answer must not be taken for a missing file, which would let a new history be
    // created.
    CDBLog unknown;
    unknown.InitDBLog(m_dbPath, 50000);
    EXPECT_FALSE(unknown.IsOpen());
    EXPECT_EQ(LogLines(L"CDBLog::InitDBLog NorbIsPathPresent("), 1);
}

TEST_F(DBLogTest, RecordsKeepTheirTimeInTheStoredFormAndLoseTheirLineFeeds) {
    FixTime();
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    ASSERT_TRUE(history.IsOpen());
    // The month and day come with one digit, and 2024-6-3 is stored as 2024-06-03. The padding
    // matters because the column holds text, which sorts by time only when the fields have equal
    // width.
    EXPECT_TRUE(history.WriteLog(3, 7, 0, L"Z:\\home\\ann\\Sync", L"/home/.Telva/ann", L"\\two\nlines",
                                 L"a\nb.txt", L"\\old.txt", 3, 1, L"2024-6-3 07:05:09"));
    // An empty time means now, which FixTime has set to 2024-06-12 07:18:10.
    EXPECT_TRUE(history.WriteLog(3, 7, 0, L"Z:\\home\\ann\\Sync", L"/home/.Telva/ann", L"\\", L"now.txt", L"",
                                 1, 2, L""));
    // The first argument is the connection. 0 is refused, and the caller learns of it through the
    // return value.
    EXPECT_FALSE(history.WriteLog(0, 7, 0, L"Z:\\Sync", L"/home", L"\\", L"refused.txt", L"", 1, 2, L""))
        << "a record that the table refuses was not stored";
    // Line feeds became spaces, and the empty old path of the second record is stored as NULL, not
    // as an empty text.
    EXPECT_EQ(
        Stored(
            "SELECT DateTime, FolderPath, FileName, OldFilePath, Connection_ID, Session_ID FROM LogFileInfo"),
        (Rows{{"2024-06-03 07:05:09", "\\two lines", "a b.txt", "\\old.txt", "3", "7"},
              {"2024-06-12 07:18:10", "\\", "now.txt", "<NULL>", "3", "7"}}));

    std::vector<FileUpdateRecord> batch(2);
    batch[0] = {3, 7, L"Z:\\Sync", L"/home", L"\\x",      L"big\n.bin", L"", L"2024-6-4 08:00:00",
                5, 1, 1,           1200,     L"a\uFF1Ab", L""};
    batch[1] = {3,   7, L"Z:\\Sync", L"/home", L"\\x", L"gone.txt", L"",
                L"", 0, 2,           2,        0,      L"",         L"/home/x/gone.txt"};
    EXPECT_TRUE(history.WriteLog(batch));
    // In a batch a result of 0 and a list count of 0 are stored as NULL, while 5 and 1200 are
    // kept. An empty special-character path stays an empty text, unlike the old path of a single
    // record.
    EXPECT_EQ(
        Stored("SELECT DateTime, FileName, Result, MaxFileListCount, RestoreFile, DestSpecialCharFilePath "
               "FROM LogFileInfo WHERE FolderPath = '\\x'"),
        (Rows{{"2024-06-04 08:00:00", "big .bin", "5", "1200", "0", ""},
              {"2024-06-12 07:18:10", "gone.txt", "<NULL>", "<NULL>", "1", "/home/x/gone.txt"}}));
}

TEST_F(DBLogTest, AWriteThatTheDatabaseRefusesIsAFailure) {
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    ASSERT_TRUE(history.IsOpen());
    ASSERT_TRUE(history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"before.txt", L"", 1, 1, L""));
    // The database becomes read-only under the writer.
    ASSERT_EQ(sqlite3_exec(history.m_DB.m_pDBHandle, "PRAGMA query_only = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // query_only makes SQLite refuse changes on the history's own connection only, so the test can
    // still read the file through Stored. Both forms of WriteLog have to report the refusal, and
    // the row written earlier has to survive.
    EXPECT_FALSE(history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"after.txt", L"", 1, 1, L""));
    EXPECT_EQ(LogLines(L"CDBLog::WriteLog InsertDataAtTail failed("), 1);
    EXPECT_FALSE(history.WriteLog(std::vector<FileUpdateRecord>{
        {1, 1, L"Z:\\Sync", L"/home", L"\\", L"batch.txt", L"", L"", 0, 1, 1}}));
    EXPECT_EQ(Stored("SELECT FileName FROM LogFileInfo"), (Rows{{"before.txt"}}));
}

TEST_F(DBLogTest, AtTheLimitOneMoreRecordRemovesTheOldest) {
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    ASSERT_TRUE(history.IsOpen());
    {
        sqlite3* db = nullptr;
        // The rows go in through a second connection, which is far quicker than 50000 calls of
        // WriteLog. The history does not see them arrive, so a count remembered from InitDBLog
        // would still be 0 and nothing would be removed.
        ASSERT_EQ(sqlite3_open_v2(Posix("FileUpdateLog.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                         "INSERT INTO LogFileInfo(Session_ID, Connection_ID, DateTime, FileName) "
                         "SELECT 1, 1, '2024-01-01 00:00:00', 'f' || i FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_TRUE(history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"newest.txt", L"", 1, 1, L""));
    // 50000 rows and one more make 50001, so one row goes: the smallest ID moves from 1 to 2. Max
    // over the comparison gives 1 when at least one row has the new name.
    EXPECT_EQ(Stored("SELECT Count(*), Min(LogFile_ID), Max(FileName = 'newest.txt') FROM LogFileInfo"),
              (Rows{{"50000", "2", "1"}}));

    // A batch removes every surplus row at once.
    CDBLog small;
    small.InitDBLog(m_dataWin + L"Small.db", 3);
    ASSERT_TRUE(small.IsOpen());
    std::vector<FileUpdateRecord> batch;
    for (int i = 0; i < 5; ++i) {
        batch.push_back({1, 1, L"Z:\\Sync", L"/home", L"\\", L"", L"", L"", 0, 1, 1});
        batch.back().strFileName.Format(L"f%d", i);
    }
    // Five records against a limit of 3 leave a surplus of two, so f0 and f1 go although they came
    // in the same batch.
    EXPECT_TRUE(small.WriteLog(batch));
    EXPECT_EQ(historytest::Query(Posix("Small.db"), "SELECT FileName FROM LogFileInfo ORDER BY LogFile_ID"),
              (Rows{{"f2"}, {"f3"}, {"f4"}}));
}

// The view: a host window and the page's list, bound as the page binds it.
class HistoryHost : public CWnd {
public:
    int reloads = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Counts the reload request and still passes it on, so the window's normal handling is
        // unchanged.
        if (message == WM_TELVA_HISTORY_RELOAD)
            ++reloads;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class HistoryViewTest : public DBLogTest {
protected:
    // The base runs first because it sets m_dbPath. The host has to exist before the list, its
    // child, and the list before the history can add columns to it. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        DBLogTest::SetUp();
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 500,
                                    nullptr, nullptr));
        ASSERT_TRUE(m_list.Create(WS_VISIBLE | WS_CHILD | LVS_REPORT, CRect(0, 0, 880, 480), &m_host, 1191));
        m_history.InitDBLog(m_dbPath, 50000);
        ASSERT_TRUE(m_history.IsOpen());
        ASSERT_TRUE(m_history.InsertListColumns(&m_list));
    }
    // Undoes SetUp in reverse: the child window, then its parent, then the base, which releases
    // the temporary AFX objects.
    void TearDown() override {
        m_list.DestroyWindow();
        m_host.DestroyWindow();
        DBLogTest::TearDown();
    }
    // Reads the first page and shows it, as the page does.
    std::vector<FileUpdateLogRecord> Show(int total = -1) {
        // A negative total skips the check of the count. SortItems does not refill the list by
        // itself here, so the tests call this again to see a new order.
        std::vector<FileUpdateLogRecord> rows;
        const int count = m_history.GetData(1, 100, 0, L"", 0, FALSE, rows);
        if (total >= 0) {
            EXPECT_EQ(count, total);
        }
        m_history.FillListView(rows);
        return rows;
    }
    std::vector<CString> Column(int column) const {
        std::vector<CString> texts;
        for (int i = 0; i < m_list.GetItemCount(); ++i)
            texts.push_back(m_list.GetItemText(i, column));
        return texts;
    }

    // Members are destroyed in reverse order of declaration, so the history goes before the list
    // it is bound to, and the list before its host.
    HistoryHost m_host;
    CLogListCtrl m_list;
    CDBLog m_history;
};

TEST_F(HistoryViewTest, TheListGetsEightColumnsWithTheirHeadersAndWidths) {
    const std::pair<const wchar_t*, int> expected[] = {
        {L"Date", 80},        {L"Time", 80},       {L"Path", 100},  {L"File Name", 120},
        {L"Update From", 80}, {L"Operation", 120}, {L"Result", 80}, {L"Restore", 80}};
    for (int c = 0; c < 8; ++c) {
        WCHAR text[64] = {};
        LVCOLUMNW column{};
        // GetColumn fills only the fields named in the mask, and the text goes into the caller's
        // buffer, whose size must be given as well.
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 64;
        ASSERT_TRUE(m_list.GetColumn(c, &column));
        EXPECT_STREQ(text, expected[c].first);
        EXPECT_EQ(column.cx, expected[c].second);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    EXPECT_TRUE(m_list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
    EXPECT_FALSE(m_history.m_bVirtualMode);
}

TEST_F(HistoryViewTest, RowsShowTheirTextsAndLinkCells) {
    // The two numbers before the date are the operation and then the origin: 1, 2 here is
    // operation 1 from the NAS, and 2, 1 below is a deletion on the local side. The source folder
    // ends in a backslash, which must not show up twice in the path.
    ASSERT_TRUE(m_history.WriteLog(1, 1, 3, L"Z:\\home\\ann\\Sync\\", L"/home/.Telva/ann", L"\\R&D",
                                   L"a&b.txt", L"\\old.txt", 1, 2, L"2024-6-1 10:00:00"));
    ASSERT_TRUE(m_history.WriteLog(1, 1, 0, L"Z:\\home\\ann\\Sync", L"/home/.Telva/ann", L"\\docs",
                                   L"gone.txt", L"", 2, 1, L"2024-6-2 10:00:00"));
    ASSERT_TRUE(m_history.WriteLog(1, 1, 0, L"Z:\\home\\ann\\Sync", L"/home/.Telva/ann", L"\\", L"top.txt",
                                   L"", 4, 3, L"2024-6-3 10:00:00"));
    Show(3);
    ASSERT_EQ(m_list.GetItemCount(), 3);
    // Newest first.
    EXPECT_EQ(Column(0), (std::vector<CString>{L"2024-06-03", L"2024-06-02", L"2024-06-01"}));
    EXPECT_EQ(Column(1), (std::vector<CString>{L"10:00:00", L"10:00:00", L"10:00:00"}));
    // The text is the last part of the source folder followed by the folder path. Each ampersand
    // is doubled for display, so R&D reads R&&D, while the paths kept in the links hold the plain
    // name.
    EXPECT_EQ(Column(2), (std::vector<CString>{L"Sync\\", L"Sync\\docs", L"Sync\\R&&D"}));
    EXPECT_EQ(Column(3), (std::vector<CString>{L"top.txt", L"gone.txt", L"a&&b.txt"}));
    EXPECT_EQ(Column(4), (std::vector<CString>{L"Client", L"Local", L"NAS"}));
    EXPECT_EQ(Column(5), (std::vector<CString>{L"File edited", L"File deleted", L"--"}));
    EXPECT_EQ(Column(6), (std::vector<CString>{L"Success", L"Success", L"Failed"}));
    EXPECT_EQ(Column(7), (std::vector<CString>{L"", L"Click", L""}));

    // The folder link: "file:\\" + SrcDir + "\" + FolderPath without its leading backslash.
    ASSERT_NE(m_list.FindCellLink(1, 2), nullptr);
    EXPECT_EQ(m_list.FindCellLink(1, 2)->m_strLinkPath, L"file:\\\\Z:\\home\\ann\\Sync\\docs");
    EXPECT_EQ(m_list.FindCellLink(0, 2)->m_strLinkPath, L"file:\\\\Z:\\home\\ann\\Sync\\");
    EXPECT_EQ(m_list.FindCellLink(0, 3)->m_strLinkPath, L"file:\\\\Z:\\home\\ann\\Sync\\top.txt");
    // The link holds the address of the list's own look, not a copy of it.
    EXPECT_EQ(m_list.FindCellLink(0, 3)->m_pLinkProperties, &m_list.m_LinkLook);
    // A deleted file has no file link, but a restore link.
    EXPECT_EQ(m_list.FindCellLink(1, 3), nullptr);
    ASSERT_NE(m_list.FindCellLink(1, 7), nullptr);
    EXPECT_EQ(m_list.FindCellLink(1, 7)->m_strLinkPath, L"file:\\\\Z:\\home\\ann\\Sync\\docs\\gone.txt");
    EXPECT_EQ(m_list.FindCellLink(1, 7)->m_nOperation, 2);
    EXPECT_EQ(m_list.FindCellLink(1, 6), nullptr) << "a success without a NAS-side name";
    // A failed row explains itself through its result cell.
    const CLinkItem* failed = m_list.FindCellLink(2, 6);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->m_nResult, 3);
    EXPECT_EQ(failed->m_nUpdateFrom, 2);
    EXPECT_EQ(failed->m_nConnectionID, 1);
    EXPECT_EQ(failed->m_nSessionID, 1);
    EXPECT_EQ(failed->m_strLocalPath, L"Z:\\home\\ann\\Sync\\R&D\\a&b.txt");
    EXPECT_EQ(failed->m_strOldFilePath, L"\\old.txt");
    // Five of the seven links are looked up above, and the total guards against links in cells
    // that are not checked one by one.
    EXPECT_EQ(m_list.GetCellLinkCount(), 7);

    // Showing the page again replaces the rows and their links.
    Show(3);
    EXPECT_EQ(m_list.GetItemCount(), 3);
    EXPECT_EQ(m_list.GetCellLinkCount(), 7);
}

TEST_F(HistoryViewTest, TheFirstClickOnTimeShowsTheOldestFirstAndOnAnotherColumnSortsItDescending) {
    ASSERT_TRUE(
        m_history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"b.txt", L"", 1, 1, L"2024-6-2 10:00:00"));
    ASSERT_TRUE(
        m_history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"c.txt", L"", 1, 1, L"2024-6-1 10:00:00"));
    ASSERT_TRUE(
        m_history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"a.txt", L"", 1, 1, L"2024-6-3 10:00:00"));
    Show();
    EXPECT_EQ(Column(3), (std::vector<CString>{L"a.txt", L"b.txt", L"c.txt"})) << "newest first";
    // Time descending is the starting order, so choosing column 1 turns it round. A newly chosen
    // column starts descending, and choosing it again makes it ascending.
    m_history.SortItems(1);
    Show();
    EXPECT_EQ(Column(3), (std::vector<CString>{L"c.txt", L"b.txt", L"a.txt"})) << "oldest first";
    m_history.SortItems(3);
    Show();
    EXPECT_EQ(Column(3), (std::vector<CString>{L"c.txt", L"b.txt", L"a.txt"})) << "file names descending";
    m_history.SortItems(3);
    Show();
    EXPECT_EQ(Column(3), (std::vector<CString>{L"a.txt", L"b.txt", L"c.txt"})) << "then ascending";
}

TEST_F(HistoryViewTest, APageThatStartsBeforeOneOrAfterItsEndAsksNothing) {
    ASSERT_TRUE(m_history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"a.txt", L"", 1, 1, L""));
    std::vector<FileUpdateLogRecord> rows(2);
    // Positions count from 1 and both ends belong to the page: 1 to 1 is one row, 0 to 10 starts
    // too early and 5 to 4 is reversed. The two stale rows show that a rejected page clears the
    // output too.
    EXPECT_EQ(m_history.GetData(0, 10, 0, L"", 0, FALSE, rows), 0);
    EXPECT_TRUE(rows.empty());
    rows.resize(2);
    EXPECT_EQ(m_history.GetData(5, 4, 0, L"", 0, FALSE, rows), 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(m_history.GetData(1, 1, 0, L"", 0, FALSE, rows), 1);
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(HistoryViewTest, ClearAllEmptiesTableAndListAndAsksThePageToReload) {
    ASSERT_TRUE(m_history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"a.txt", L"", 1, 1, L""));
    ASSERT_TRUE(m_history.WriteLog(1, 1, 0, L"Z:\\Sync", L"/home", L"\\", L"b.txt", L"", 2, 1, L""));
    Show(2);
    ASSERT_EQ(m_list.GetItemCount(), 2);
    m_history.ClearAll();
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.GetCellLinkCount(), 0);
    EXPECT_EQ(Stored("SELECT Count(*) FROM LogFileInfo"), (Rows{{"0"}}));
    // No message loop runs in this test, so the request must have reached the host before ClearAll
    // returned.
    EXPECT_EQ(m_host.reloads, 1);
}

} // namespace
