// The file-update history table: its schema and the upgrade of older files, the one-row
// and batch inserts, trimming from the oldest end, the re-linking to folder pairs and the
// filtered, paged reads.
#include "DatabaseFixture.h"

#include "TelvaFileUpdateLogTable.h"

#include <algorithm>
#include <set>

namespace {

using dbtest::Connection;
using dbtest::Rows;

// Callback for sqlite3_trace_v2 with SQLITE_TRACE_STMT, where the third argument is the prepared
// statement. sqlite3_sql gives its text with the parameters unfilled, and may give null. The
// context is the test's vector, which has to outlive the tracing.
int RecordStatement(unsigned, void* context, void* stmt, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
        static_cast<std::vector<std::string>*>(context)->push_back(sql);
    return 0;
}

// Counts statements and not occurrences: one INSERT that stores two rows counts once. The match is
// case-sensitive.
int CountContaining(const std::vector<std::string>& statements, const std::string& text) {
    return static_cast<int>(std::count_if(statements.begin(), statements.end(), [&](const std::string& s) {
        return s.find(text) != std::string::npos;
    }));
}

std::vector<std::string> ColumnNames(sqlite3* db) {
    std::vector<std::string> names;
    // table_info gives a row per column in table order, with the name in its second field.
    for (const auto& row : dbtest::Query(db, "PRAGMA table_info(LogFileInfo)"))
        names.push_back(row[1]);
    return names;
}

// The order counts: a new file must have exactly these columns in this sequence, and WriteOldFile
// builds earlier files from the same list.
const std::vector<std::string> kAllColumns = {"LogFile_ID",
                                              "Session_ID",
                                              "Connection_ID",
                                              "RestoreFile",
                                              "Result",
                                              "SrcDir",
                                              "ShareFolder",
                                              "DateTime",
                                              "FolderPath",
                                              "FileName",
                                              "OldFilePath",
                                              "UpdateFrom",
                                              "Operation",
                                              "MaxFileListCount",
                                              "DestSpecialCharFileName",
                                              "DestSpecialCharFilePath"};

// Makes a row that the table accepts as long as session and connection are not 0. Result,
// OldFilePath, MaxFileListCount and the two DestSpecialChar fields keep the record's own initial
// values, and tests set them where they matter.
FileUpdateLogRecord Row(int session, int connection, int operation, int updateFrom, const wchar_t* name) {
    FileUpdateLogRecord row;
    row.Session_ID = session;
    row.Connection_ID = connection;
    row.Operation = operation;
    row.UpdateFrom = updateFrom;
    row.FileName = name;
    row.DateTime = L"2024-06-03 07:05:09";
    row.FolderPath = L"\\docs";
    row.SrcDir = L"Z:\\home\\ann\\Sync";
    row.ShareFolder = L"/home/.Telva/ann";
    return row;
}

class FileUpdateLogSchemaTest : public dbtest::DatabaseTest {
protected:
    // Disconnects before the base class cleans up, also for the tests in which Initialize fails.
    void TearDown() override {
        m_db.DBDisconnect();
        DatabaseTest::TearDown();
    }
    // Connects the file and creates the table, recording the statements Initialize runs.
    int Initialize(std::vector<std::string>& statements) {
        // -1 stands for a failure before Initialize was reached, so a test that expects its 0
        // cannot pass because the file did not open.
        if (!Connect(m_db, "FileUpdateLog.db"))
            return -1;
        CTelvaDBTable* table = nullptr;
        if (!m_db.CreateTable(2, &table))
            return -1;
        // Tracing starts after CreateTable, so the list holds what Initialize runs. It has to be
        // switched off again below: the list belongs to the test and is gone by the time TearDown
        // disconnects m_db.
        sqlite3_trace_v2(m_db.m_pDBHandle, SQLITE_TRACE_STMT, RecordStatement, &statements);
        const int result = table->Initialize();
        sqlite3_trace_v2(m_db.m_pDBHandle, 0, nullptr, nullptr);
        return result;
    }
    // Reads the version from the file through the open handle, so it can be called only after
    // Initialize has connected.
    std::string Version() { return dbtest::Query(m_db.m_pDBHandle, "PRAGMA user_version")[0][0]; }
    // A file of an earlier version: the table with every column but the missing ones.
    void WriteOldFile(int version, const std::set<std::string>& missing) {
        // Joins the names that are not missing, without types except for the key. LogFile_ID comes
        // first and so gets no comma before it; for a file without Result the text runs on from
        // RestoreFile to SrcDir.
        std::string columns;
        for (const std::string& name : kAllColumns) {
            if (missing.count(name))
                continue;
            columns += columns.empty() ? "" : ",";
            columns += name + (name == "LogFile_ID" ? " INTEGER PRIMARY KEY AUTOINCREMENT" : "");
        }
        // The connection closes when the function returns, before Initialize opens the file. The
        // ASSERT macros need a void function, and on failure they leave this function but not the
        // test that called it.
        Connection old(PosixPath("FileUpdateLog.db"));
        ASSERT_EQ(old.Exec("CREATE TABLE LogFileInfo(" + columns + ")"), SQLITE_OK);
        ASSERT_EQ(old.Exec("PRAGMA user_version = " + std::to_string(version)), SQLITE_OK);
    }

    CTelvaDB m_db;
};

TEST_F(FileUpdateLogSchemaTest, ANewFileGetsEveryColumnAndVersionEightWithoutAlter) {
    std::vector<std::string> statements;
    ASSERT_EQ(Initialize(statements), 1);
    EXPECT_EQ(ColumnNames(m_db.m_pDBHandle), kAllColumns);
    EXPECT_EQ(Version(), "8");
    // A new file gets its columns from the CREATE statement, so the upgrade has nothing to add.
    EXPECT_EQ(CountContaining(statements, "ALTER"), 0);
}

TEST_F(FileUpdateLogSchemaTest, AnOlderFileGetsExactlyItsMissingColumnsAppended) {
    // Version 7 is below 8, so Initialize looks for missing columns and adds one by ALTER for each
    // of these two, leaving the 14 others alone.
    WriteOldFile(7, {"Result", "OldFilePath"});
    std::vector<std::string> statements;
    ASSERT_EQ(Initialize(statements), 1);
    EXPECT_EQ(CountContaining(statements, "ALTER"), 2);
    // SQLite adds a column at the end of the table. The upgraded file therefore has the 14 old
    // columns in their order, then Result and OldFilePath, unlike a new file where they are fifth
    // and eleventh. Code that reads this table has to name its columns and not count on their
    // position.
    std::vector<std::string> expected;
    for (const std::string& name : kAllColumns) {
        if (name != "Result" && name != "OldFilePath")
            expected.push_back(name);
    }
    expected.push_back("Result");
    expected.push_back("OldFilePath");
    EXPECT_EQ(ColumnNames(m_db.m_pDBHandle), expected);
    EXPECT_EQ(Version(), "8");
}

TEST_F(FileUpdateLogSchemaTest, AVersionEightFileIsNotExamined) {
    // The file claims version 8 but lacks Result, and it stays at 15 columns. The version number
    // alone decides whether columns are checked, so a column added to the schema later needs a
    // higher version too, or existing files would not get it.
    WriteOldFile(8, {"Result"});
    std::vector<std::string> statements;
    ASSERT_EQ(Initialize(statements), 1);
    EXPECT_EQ(CountContaining(statements, "ALTER"), 0);
    EXPECT_EQ(ColumnNames(m_db.m_pDBHandle).size(), kAllColumns.size() - 1);
}

TEST_F(FileUpdateLogSchemaTest, AFailingAlterFailsInitialize) {
    {
        // A view of that name passes the CREATE and the column checks, but takes no column.
        Connection old(PosixPath("FileUpdateLog.db"));
        ASSERT_EQ(old.Exec("CREATE VIEW LogFileInfo AS SELECT 1 AS LogFile_ID"), SQLITE_OK);
        ASSERT_EQ(old.Exec("PRAGMA user_version = 7"), SQLITE_OK);
    }
    std::vector<std::string> statements;
    EXPECT_EQ(Initialize(statements), 0);
    EXPECT_EQ(LogLines(L"CTelvaFileUpdateLogTable::Initialize Upgrade failed"), 1);
    // The version is left at 7 after a failed upgrade, so the next Initialize tries it again
    // instead of taking the file as complete.
    EXPECT_EQ(Version(), "7");
}

class FileUpdateLogTableTest : public dbtest::TableTest<CTelvaFileUpdateLogTable> {
protected:
    // Table number 2 is the one CreateTable answers with a CTelvaFileUpdateLogTable.
    void SetUp() override {
        TableTest::SetUp();
        Create("FileUpdateLog.db", 2);
    }
    // The table takes an untyped pointer, so the compiler cannot check what is passed. This
    // wrapper and the next accept just the type each call expects.
    LONGLONG Insert(const FileUpdateLogRecord& row) { return m_table->InsertDataAtTail((LPVOID)&row, -1); }
    LONGLONG InsertBatch(const std::vector<FileUpdateLogRecord>& rows) {
        // The pointer is to the vector itself and not to its first element.
        return m_table->InsertMultiDataAtTail((LPVOID)&rows);
    }
    // Reads rows lower to upper, counted from 1 with both ends included. total gets the number of
    // all matches, whatever the page. Connection 0, an empty search and filter 0 each leave that
    // condition out. A call that should be refused must go to GetDataInfo directly, since a false
    // result fails the test here.
    std::vector<FileUpdateLogRecord> Page(int lower, int upper, UINT& total, int connection = 0,
                                          const CString& search = CString(), int filter = 0,
                                          BOOL failedOnly = FALSE) {
        std::vector<FileUpdateLogRecord> rows;
        EXPECT_TRUE(m_table->GetDataInfo(rows, lower, upper, connection, search, filter, CString(), TRUE,
                                         failedOnly, total));
        return rows;
    }
};

TEST_F(FileUpdateLogTableTest, RowsWithoutSessionAreRefusedAloneAndSkippedInABatch) {
    EXPECT_EQ(Insert(Row(0, 1, 1, 1, L"a.txt")), -1);
    EXPECT_EQ(LogLines(L"CTelvaFileUpdateLogTable::InsertDataAtTail invalid parameter"), 1);
    // A connection of 0 is refused like a session of 0: a single insert needs both ids.
    EXPECT_EQ(Insert(Row(1, 0, 1, 1, L"a.txt")), -1);
    // In a batch a row without a session is dropped and the rest is stored, and the result does
    // not tell that a row is missing.
    EXPECT_GT(InsertBatch({Row(0, 1, 1, 1, L"skipped.txt"), Row(1, 1, 1, 1, L"kept.txt")}), 0);
    EXPECT_EQ(Stored("SELECT FileName FROM LogFileInfo"), (Rows{{"kept.txt"}}));
    // With its one row dropped, the batch has nothing left to store and fails with -1, the same as
    // an empty list.
    EXPECT_EQ(InsertBatch({Row(0, 1, 1, 1, L"skipped.txt")}), -1);
    EXPECT_EQ(InsertBatch({}), -1);
}

TEST_F(FileUpdateLogTableTest, ABatchIsOneStatementStoringWhatSingleInsertsStore) {
    FileUpdateLogRecord renamed = Row(3, 2, 3, 1, L"new.txt");
    renamed.OldFilePath = L"\\docs\\old.txt";
    FileUpdateLogRecord failed = Row(3, 2, 1, 2, L"big.txt");
    failed.Result = 5;
    failed.MaxFileListCount = 1200;
    failed.DestSpecialCharFileName = L"a\uFF1Ab.txt";
    std::vector<std::string> statements;
    sqlite3_trace_v2(m_db.m_pDBHandle, SQLITE_TRACE_STMT, RecordStatement, &statements);
    // The table is empty before, so the batch takes ids 1 and 2, and the single inserts below go
    // on with 3 and 4.
    EXPECT_EQ(InsertBatch({renamed, failed}), 2);
    sqlite3_trace_v2(m_db.m_pDBHandle, 0, nullptr, nullptr);
    EXPECT_EQ(CountContaining(statements, "INSERT"), 1);
    // The same two rows one by one.
    EXPECT_EQ(Insert(renamed), 3);
    EXPECT_EQ(Insert(failed), 4);
    const Rows stored =
        Stored("SELECT Session_ID, Connection_ID, DateTime, OldFilePath, Result, "
               "MaxFileListCount, RestoreFile, DestSpecialCharFileName, DestSpecialCharFilePath "
               "FROM LogFileInfo ORDER BY LogFile_ID");
    ASSERT_EQ(stored.size(), 4u);
    // The renamed row shows what happens to fields left unset: OldFilePath, Result and
    // MaxFileListCount become NULL, RestoreFile is 0, and the two DestSpecialChar columns hold
    // empty text. A query on them has to allow for both forms.
    EXPECT_EQ(stored[0], (std::vector<std::string>{"3", "2", "2024-06-03 07:05:09", "\\docs\\old.txt",
                                                   "<NULL>", "<NULL>", "0", "", ""}));
    // The three bytes are U+FF1A in UTF-8. The literal is split after them because the b of b.txt
    // is a hex digit and would be read as part of the last escape.
    EXPECT_EQ(stored[1],
              (std::vector<std::string>{"3", "2", "2024-06-03 07:05:09", "<NULL>", "5", "1200", "0",
                                        "a\xEF\xBC\x9A"
                                        "b.txt",
                                        ""}));
    // Rows 1 and 3 come from the same record, as do 2 and 4, so a change to one insert path has to
    // be made in the other as well.
    EXPECT_EQ(stored[2], stored[0]);
    EXPECT_EQ(stored[3], stored[1]);
}

TEST_F(FileUpdateLogTableTest, DeletionsOfFilesAndFoldersAreRestorable) {
    std::vector<FileUpdateLogRecord> rows;
    for (int operation = 1; operation <= 13; ++operation)
        rows.push_back(Row(1, 1, operation, 1, L"f"));
    ASSERT_GT(InsertBatch(rows), 0);
    const Rows restorable =
        Stored("SELECT Operation FROM LogFileInfo WHERE RestoreFile = 1 ORDER BY Operation");
    // RestoreFile is worked out from the operation at insert: of 1 to 13, just 2 and 6 get 1. The
    // other 11 get 0 and not NULL, as the count below shows.
    EXPECT_EQ(restorable, (Rows{{"2"}, {"6"}}));
    EXPECT_EQ(Stored("SELECT Count(*) FROM LogFileInfo WHERE RestoreFile = 0")[0][0], "11");
}

TEST_F(FileUpdateLogTableTest, ValuesOutsideTheirRangesReadBackAsZero) {
    Connection other(PosixPath("FileUpdateLog.db"));
    // Written past the table's inserts. Row x holds 9, 14, 4 and -3, which all read back as 0. Row
    // y holds 7, 13, 3 and 8, which are kept; 13 and 3 are the last values accepted for Operation
    // and UpdateFrom, as x has the next ones up.
    ASSERT_EQ(
        other.Exec("INSERT INTO LogFileInfo(Session_ID, Connection_ID, Result, Operation, UpdateFrom, "
                   "MaxFileListCount, FileName) VALUES(1, 1, 9, 14, 4, -3, 'x'), (1, 1, 7, 13, 3, 8, 'y')"),
        SQLITE_OK);
    UINT total = 0;
    const auto rows = Page(1, 10, total);
    ASSERT_EQ(rows.size(), 2u);
    // The rows are found by name, so the checks do not depend on the order in which the page lists
    // them.
    const FileUpdateLogRecord& x = rows[0].FileName == L"x" ? rows[0] : rows[1];
    const FileUpdateLogRecord& y = rows[0].FileName == L"x" ? rows[1] : rows[0];
    EXPECT_EQ(x.Result, 0);
    EXPECT_EQ(x.Operation, 0);
    EXPECT_EQ(x.UpdateFrom, 0);
    EXPECT_EQ(x.MaxFileListCount, 0);
    EXPECT_EQ(y.Result, 7);
    EXPECT_EQ(y.Operation, 13);
    EXPECT_EQ(y.UpdateFrom, 3);
    EXPECT_EQ(y.MaxFileListCount, 8);
}

TEST_F(FileUpdateLogTableTest, TrimmingRemovesTheOldestRowsWhateverOrderTheTableIsScannedIn) {
    // With an index the planner may prefer, an unordered sub-select would visit the rows in
    // the index's order (here newest first).
    Connection other(PosixPath("FileUpdateLog.db"));
    ASSERT_EQ(other.Exec("CREATE INDEX BySession ON LogFileInfo(Session_ID)"), SQLITE_OK);
    // Ids rise from 1 to 10 while sessions fall from 10 to 1, so going through the index meets id
    // 10 first. A trim that followed it would remove 10, 9 and 8 in place of 1, 2 and 3.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Insert(Row(10 - i, 1, 1, 1, L"f")), i + 1);
    // The argument is the number of rows to remove; the result 1 means success and is not a count.
    EXPECT_EQ(m_table->DeleteRecordAtHead(3), 1);
    EXPECT_EQ(Stored("SELECT Min(LogFile_ID), Count(*) FROM LogFileInfo"), (Rows{{"4", "7"}}));
    // The cached count has to drop by the same three rows, from 10 to 7.
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 7);
}

TEST_F(FileUpdateLogTableTest, RowsOfASessionOrAConnectionAreDeleted) {
    // The rows get ids 1 to 4. Session 2 then removes b, connection 3 removes d and id 1 removes
    // a, which leaves c. No two of the deletes hit the same row.
    ASSERT_GT(InsertBatch({Row(1, 1, 1, 1, L"a"), Row(2, 1, 1, 1, L"b"), Row(3, 2, 1, 1, L"c"),
                           Row(4, 3, 1, 1, L"d")}),
              0);
    EXPECT_EQ(m_table->DeleteRecordBySessionID(2), 1);
    EXPECT_EQ(m_table->DeleteRecordByConnectionID(3), 1);
    EXPECT_EQ(m_table->DeleteRecordByID(1), 1);
    EXPECT_EQ(Stored("SELECT FileName FROM LogFileInfo"), (Rows{{"c"}}));
}

TEST_F(FileUpdateLogTableTest, FolderPairsGiveTheirIdsToRowsOfTheirShareFolder) {
    Connection other(PosixPath("FileUpdateLog.db"));
    // The rows have a share folder but no session or connection, a state the table's own inserts
    // refuse. The doubled quote is SQL's way to write one quote, so the stored name is O'Hara.
    ASSERT_EQ(other.Exec("INSERT INTO LogFileInfo(ShareFolder, Operation, FileName) VALUES"
                         "('/home/.Telva/ann', 2, 'a'), ('/home/O''Hara', 1, 'b'), ('/home/gone', 6, 'c')"),
              SQLITE_OK);
    std::vector<FolderPairInfo> pairs(3);
    // All three pairs use connection 4, so the session tells which pair a row was linked to. The
    // last pair's folder has no row and must do no harm.
    const struct {
        UINT32 session;
        const wchar_t* share;
    } given[] = {{7, L"/home/.Telva/ann"}, {8, L"/home/O'Hara"}, {9, L"/home/none"}};
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i].unConnectionID = 4;
        pairs[i].unSessionID = given[i].session;
        pairs[i].strMonitoredPath = L"Z:\\Sync";
        pairs[i].strShareFolderPath = given[i].share;
    }
    // Rows are matched by share folder. Row a gets session 7 and, being operation 2, RestoreFile
    // 1; row b gets session 8 and its RestoreFile stays NULL. Row c, whose folder belongs to no
    // pair, is deleted, so the list passed in has to hold all the pairs whose history is to be
    // kept.
    EXPECT_EQ(m_table->UpdateIDbyFolderPairInfo(&pairs), 1);
    EXPECT_EQ(
        Stored("SELECT FileName, Session_ID, Connection_ID, RestoreFile FROM LogFileInfo ORDER BY FileName"),
        (Rows{{"a", "7", "4", "1"}, {"b", "8", "4", "<NULL>"}}));
    const std::vector<FolderPairInfo> none;
    // An empty list is answered with 0, not with the 1 of a finished update.
    EXPECT_EQ(m_table->UpdateIDbyFolderPairInfo(&none), 0);
}

TEST_F(FileUpdateLogTableTest, PagesCountEveryMatchAndAPageBeyondTheEndIsEmpty) {
    std::vector<FileUpdateLogRecord> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(Row(1, 1, 1, 1, L"f"));
        // The date is set on the copy inside the vector, after push_back, so the days run from 01
        // to 05 in insertion order.
        rows.back().DateTime.Format(L"2024-06-0%d 10:00:00", i + 1);
    }
    ASSERT_GT(InsertBatch(rows), 0);
    UINT total = 0;
    // An upper end past the last row is allowed and is cut to the total, here from 20 to 5.
    auto page = Page(1, 20, total);
    EXPECT_EQ(total, 5u);
    ASSERT_EQ(page.size(), 5u);
    EXPECT_EQ(page[0].DateTime, L"2024-06-01 10:00:00");
    // Rows 2 and 3 are both included, which gives the second and third day.
    page = Page(2, 3, total);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].DateTime, L"2024-06-02 10:00:00");
    EXPECT_EQ(page[1].DateTime, L"2024-06-03 10:00:00");
    // Clears earlier lines so that the count below belongs to the next read.
    ClearLog();
    EXPECT_TRUE(Page(6, 20, total).empty());
    EXPECT_EQ(total, 5u);
    // The upper end is logged as 5 although 20 was asked for, so it had been cut before the
    // comparison. The lower end 6 then lies above it; the call still succeeds, with no rows and
    // the full total.
    EXPECT_EQ(LogLines(L"GetDataInfo invalid number unTotalNum(5) nLower(6) nUpper(5)"), 1);
    std::vector<FileUpdateLogRecord> out;
    // A negative lower end is an invalid argument and fails the call, unlike a page that merely
    // lies past the end.
    EXPECT_FALSE(m_table->GetDataInfo(out, -1, 3, 0, CString(), 0, CString(), TRUE, FALSE, total));
}

TEST_F(FileUpdateLogTableTest, TheSearchFindsNamesHoldingAQuoteAndIsNeverSql) {
    ASSERT_GT(InsertBatch({Row(1, 1, 1, 1, L"O'Hara notes.txt"), Row(1, 1, 1, 1, L"Ohara.txt"),
                           Row(1, 1, 1, 1, L"other.txt")}),
              0);
    UINT total = 0;
    // The caller passes the quote already doubled, and it matches the single quote in the stored
    // name. The lower-case o and h match O'Hara, so the case of ASCII letters does not count.
    auto rows = Page(1, 10, total, 0, L"o''h");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].FileName, L"O'Hara notes.txt");
    EXPECT_EQ(Page(1, 10, total, 0, L"hara").size(), 2u);
    // A text that would end the literal and add a condition finds nothing and harms nothing.
    EXPECT_TRUE(Page(1, 10, total, 0, L"x' OR '1'='1").empty());
    EXPECT_EQ(total, 0u);
    // The table still holds its three rows after the searches.
    EXPECT_EQ(Stored("SELECT Count(*) FROM LogFileInfo")[0][0], "3");
}

TEST_F(FileUpdateLogTableTest, FiltersSelectTheirOperationsAndConnectionZeroListsAll) {
    std::vector<FileUpdateLogRecord> rows;
    // Makes 13 operations times 3 sources, 39 rows, with the connection equal to the source so
    // that one set of rows serves the connection checks as well.
    for (int operation = 1; operation <= 13; ++operation) {
        for (int from = 1; from <= 3; ++from)
            rows.push_back(Row(1, from, operation, from, L"f"));
    }
    // The row for operation o and source f is at (o - 1) * 3 + (f - 1), so index 4 is operation 2,
    // source 2.
    rows[4].Result = 2; // operation 2 from the NAS failed
    ASSERT_GT(InsertBatch(rows), 0);
    using Pairs = std::set<std::pair<int, int>>;
    // Each case pairs a filter with the operation and source combinations it must return. Filters
    // 1 and 2 split operation 1 by source, 3 to 6 take their operations from all sources, and 7
    // and 8 want source 1. Operation 4 belongs to none of them, so such rows are listed with
    // filter 0 alone.
    const std::vector<std::pair<int, Pairs>> cases = {
        {1, {{1, 1}}},
        {2, {{1, 2}, {1, 3}}},
        {3,
         {{2, 1},
          {2, 2},
          {2, 3},
          {6, 1},
          {6, 2},
          {6, 3},
          {10, 1},
          {10, 2},
          {10, 3},
          {11, 1},
          {11, 2},
          {11, 3}}},
        {4, {{3, 1}, {3, 2}, {3, 3}, {7, 1}, {7, 2}, {7, 3}}},
        {5, {{8, 1}, {8, 2}, {8, 3}, {9, 1}, {9, 2}, {9, 3}}},
        {6, {{5, 1}, {5, 2}, {5, 3}}},
        {7, {{12, 1}}},
        {8, {{13, 1}}},
    };
    for (const auto& [filter, expected] : cases) {
        // Adds the filter number to the message of a check that fails in this round.
        SCOPED_TRACE(filter);
        UINT total = 0;
        Pairs found;
        for (const FileUpdateLogRecord& row : Page(1, 100, total, 0, CString(), filter))
            found.insert({row.Operation, row.UpdateFrom});
        EXPECT_EQ(found, expected);
        // The set would hide a row returned twice. Each combination is stored once, so the total
        // must equal the size of the set.
        EXPECT_EQ(total, expected.size());
    }
    UINT total = 0;
    EXPECT_EQ(Page(1, 100, total).size(), 39u);
    // Connection 2 has one row for each of the 13 operations.
    EXPECT_EQ(Page(1, 100, total, 2).size(), 13u);
    // Failed rows are those with a Result other than 0, and one row of the 39 has it.
    const auto failed = Page(1, 100, total, 0, CString(), 0, TRUE);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Result, 2);
    // The conditions are joined: filter 1 asks for source 1, but the rows of connection 3 come
    // from source 3, so nothing is left.
    EXPECT_EQ(Page(1, 100, total, 3, CString(), 1).size(), 0u);
}

} // namespace
