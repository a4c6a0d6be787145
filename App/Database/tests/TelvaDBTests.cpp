// The database object and the table base: connecting and closing, creating and releasing
// tables, the busy rule, the base operations and the INSERT builders.
#include "DatabaseFixture.h"

#include "TelvaDBLogEventInfoTable.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

using dbtest::Connection;
using dbtest::DatabaseTest;
using dbtest::Query;

// A table of the test's own on the base, as an opener that constructs its table does.
class PlainTable : public CTelvaDBTableBase {
public:
    explicit PlainTable(sqlite3* handle) : CTelvaDBTableBase(handle, "Plain", L"Plain") {}
    // The form with an SQL text is called by its qualified name because this override hides it. IF
    // NOT EXISTS lets the table be initialised on a file that has it already.
    int Initialize() override {
        return CTelvaDBTableBase::Initialize(
            "CREATE TABLE IF NOT EXISTS Plain(Id INTEGER PRIMARY KEY, Value TEXT)");
    }
    // Declaring this override hides the base's other forms of the same name. The using lines below
    // bring them back, so the tests can call them on a PlainTable directly.
    int DeleteRecordByID(int id) override {
        return CTelvaDBTableBase::DeleteRecordByID(&m_pDeleteStmt, id, "Id");
    }
    using CTelvaDBTableBase::DeleteRecordByID;
    using CTelvaDBTableBase::InsertDataAtTail;
};

// The context is an int owned by the caller, which must stay alive until tracing is switched off.
int CountStatements(unsigned, void* context, void*, void*) {
    ++*static_cast<int*>(context);
    return 0;
}

class TelvaDBTest : public DatabaseTest {
protected:
    // Connects a.db with a table of the test's own on it.
    PlainTable* OpenPlain(CTelvaDB& db) {
        // Gives nullptr when the file cannot be opened or the table cannot be created, so callers
        // check one pointer.
        if (!Connect(db, "a.db"))
            return nullptr;
        // The new table goes into the database's vector before it is initialised. It is therefore
        // held there even if Initialize fails, and the tests do not delete it themselves.
        auto* table = new PlainTable(db.m_pDBHandle);
        db.m_Tables.push_back(table);
        return table->Initialize() ? table : nullptr;
    }
};

// A refused path must be noticed before the open database is closed. Otherwise a bad call would
// cost the caller the connection it had.
TEST_F(TelvaDBTest, ConnectRefusesAnEmptyPathAndKeepsTheOpenDatabase) {
    CTelvaDB db;
    ASSERT_TRUE(Connect(db, "a.db", 3));
    sqlite3* const open = db.m_pDBHandle;
    EXPECT_EQ(db.m_nKindCode, 3);
    EXPECT_EQ(db.DBConnect(L"", 6, 1, nullptr), 0);
    EXPECT_EQ(db.DBConnect(nullptr, 6, 1, nullptr), 0);
    EXPECT_EQ(db.m_pDBHandle, open);
    // An equal pointer does not prove that the connection is still open, so a statement is run on
    // it.
    EXPECT_EQ(sqlite3_exec(open, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db.DBDisconnect(), 1);
}

// Connecting an object that is already connected replaces everything: the tables leave the vector,
// the kind code is the new one and the handle belongs to the new file. The pointer to the old
// table is not used after the second connect.
TEST_F(TelvaDBTest, ConnectAgainClosesTheOldDatabaseAndItsTablesFirst) {
    CTelvaDB db;
    ASSERT_TRUE(Connect(db, "a.db"));
    CTelvaDBTable* table = nullptr;
    ASSERT_EQ(db.CreateTable(1, &table), 1);
    ASSERT_EQ(table->Initialize(), 1);
    ASSERT_TRUE(Connect(db, "b.db", 5));
    EXPECT_TRUE(db.m_Tables.empty());
    EXPECT_EQ(db.m_nKindCode, 5);
    // SQLite itself is asked which file is open, so the check does not depend on what the object
    // remembers.
    EXPECT_STREQ(sqlite3_db_filename(db.m_pDBHandle, "main"), PosixPath("b.db").c_str());
    EXPECT_EQ(db.DBDisconnect(), 1);
}

TEST_F(TelvaDBTest, ConnectResolvesTheWindowsPathAndRefusesWhatItCannotReach) {
    CTelvaDB db;
    // Creates the file under its first spelling and closes it, so the next connect has an existing
    // name to find.
    ASSERT_TRUE(Connect(db, "Case.db"));
    ASSERT_EQ(db.DBDisconnect(), 1);
    // Windows names ignore case: the existing file is opened, not a second one.
    ASSERT_TRUE(Connect(db, "CASE.DB"));
    EXPECT_STREQ(sqlite3_db_filename(db.m_pDBHandle, "main"), PosixPath("Case.db").c_str());
    EXPECT_EQ(db.DBDisconnect(), 1);

    // No drive Q is mapped here. The failed connect must leave the handle null, and so must not
    // leave a half opened one behind.
    EXPECT_EQ(db.DBConnect(L"Q:\\nowhere\\x.db", 6, 1, nullptr), 0);
    EXPECT_EQ(db.m_pDBHandle, nullptr);
    // A missing folder is not created on the way to the file, so the connect fails. Closing the
    // object afterwards still succeeds because nothing is open.
    EXPECT_EQ(db.DBConnect((WinPath("missing") + L"\\x.db").c_str(), 6, 1, nullptr), 0);
    EXPECT_EQ(db.DBDisconnect(), 1);
    // A path whose UTF-8 form does not fit the open call's buffer.
    const std::wstring longPath = L"\\\\?\\" + WinPath(std::string(2100, 'n'));
    // The name alone has 2100 characters, and its UTF-8 form has at least as many bytes. The path
    // is refused with a log line of its own and not cut short.
    EXPECT_EQ(db.DBConnect(longPath.c_str(), 6, 1, nullptr), 0);
    EXPECT_EQ(LogLines(L"CTelvaDB::DBConnect path too long"), 1);
}

TEST_F(TelvaDBTest, AFailingCloseIsTriedSixTimesAndKeepsTheHandle) {
    CTelvaDB db;
    ASSERT_TRUE(Connect(db, "a.db"));
    sqlite3* const open = db.m_pDBHandle;
    sqlite3_stmt* kept = nullptr;
    // An unfinished statement makes SQLite refuse to close the connection with SQLITE_BUSY, which
    // is the 5 in the log lines below.
    ASSERT_EQ(sqlite3_prepare_v2(open, "SELECT 1", -1, &kept, nullptr), SQLITE_OK);

    int result = -1;
    // Six tries have five waits between them, and with 100 for each wait that makes the 500
    // expected. The failure line is written five times as well.
    EXPECT_EQ(RunWithManualClock([&] { result = db.DBDisconnect(); }, 100), 500u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LogLines(L"CTelvaDB::DBDisconnect failed(5)"), 5);
    EXPECT_EQ(db.m_pDBHandle, open);

    // Connecting elsewhere while the old file cannot be closed fails and leaves it open.
    ClearLog();
    // Connecting to another file has to close the old one first, so it goes through the same tries
    // and the same 500 before it gives up. The old handle must then still be on a.db and not on a
    // new file.
    EXPECT_EQ(RunWithManualClock([&] { result = Connect(db, "b.db") ? 1 : 0; }, 100), 500u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(db.m_pDBHandle, open);
    EXPECT_STREQ(sqlite3_db_filename(open, "main"), PosixPath("a.db").c_str());

    // Finalising the statement removes what held the connection, and the close that failed before
    // now succeeds and clears the handle.
    sqlite3_finalize(kept);
    EXPECT_EQ(db.DBDisconnect(), 1);
    EXPECT_EQ(db.m_pDBHandle, nullptr);
}

// With no connection there is nothing to close, and the answer is success. The null entry is a
// marker: it is still there afterwards only if the vector was not worked through.
TEST_F(TelvaDBTest, DisconnectOfAClosedObjectLeavesTheVectorAlone) {
    CTelvaDB db;
    db.m_Tables.push_back(nullptr);
    EXPECT_EQ(db.DBDisconnect(), 1);
    EXPECT_EQ(db.m_Tables.size(), 1u);
}

// The pointer passed in may already hold a table, and CreateTable releases that one first, even if
// it then fails on the code.
TEST_F(TelvaDBTest, CreateTableWithAnUnknownCodeReleasesTheTableThePointerHeld) {
    CTelvaDB db;
    CTelvaDBTable* table = nullptr;
    EXPECT_EQ(db.CreateTable(1, &table), 0); // not connected
    ASSERT_TRUE(Connect(db, "a.db"));
    EXPECT_EQ(db.CreateTable(1, nullptr), 0);
    ASSERT_EQ(db.CreateTable(1, &table), 1);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(db.m_Tables.size(), 1u);
    // Each round starts with a table in the pointer and ends by making a new one, so that every
    // unknown code meets a live table. After the failed call both the pointer and the vector must
    // be empty, which means no caller is left with a dangling pointer.
    for (int code : {0, 13, -1}) {
        EXPECT_EQ(db.CreateTable(code, &table), 0) << code;
        EXPECT_EQ(table, nullptr);
        EXPECT_TRUE(db.m_Tables.empty());
        ASSERT_EQ(db.CreateTable(1, &table), 1);
    }
    EXPECT_EQ(db.DBDisconnect(), 1);
}

TEST_F(TelvaDBTest, ReleaseTableRemovesOnlyTablesOfItsVector) {
    CTelvaDB db;
    ASSERT_TRUE(Connect(db, "a.db"));
    CTelvaDBTable* first = nullptr;
    CTelvaDBTable* second = nullptr;
    ASSERT_EQ(db.CreateTable(1, &first), 1);
    ASSERT_EQ(db.CreateTable(8, &second), 1);

    // This table belongs to the test through the unique_ptr and is in no vector. If ReleaseTable
    // deleted it, it would be deleted a second time at the end of the test.
    auto stranger = std::make_unique<PlainTable>(db.m_pDBHandle);
    CTelvaDBTable* strangerRef = stranger.get();
    EXPECT_EQ(db.ReleaseTable(&strangerRef), 0);
    EXPECT_EQ(strangerRef, stranger.get());
    EXPECT_EQ(db.ReleaseTable(nullptr), 0);

    // A release clears the caller's pointer and takes out that entry alone, so the second table
    // moves up to index 0.
    EXPECT_EQ(db.ReleaseTable(&first), 1);
    EXPECT_EQ(first, nullptr);
    ASSERT_EQ(db.m_Tables.size(), 1u);
    EXPECT_EQ(db.m_Tables[0], second);
    EXPECT_EQ(db.DBDisconnect(), 1);

    CTelvaDB empty;
    // An object that was not connected has an empty vector, so the lookup fails in the same way.
    EXPECT_EQ(empty.ReleaseTable(&strangerRef), 0);
}

// Holds the file locked from another connection and records what the log said last at each sleep.
// The list that results gives the order of the waits and not just their number.
TEST_F(TelvaDBTest, ABusyFileFailsAfterThreeStepsAndThreeSleeps) {
    CTelvaDB db;
    auto* table = Open<CTelvaDBLogEventInfoTable>(db, "LogEventInfo.db", 1);
    ASSERT_NE(table, nullptr);
    auto row = std::make_unique<LogEventRecord>();
    wcscpy(row->szPathName, L"/a");

    // Which statement each sleep follows.
    std::vector<std::wstring> sleeps;
    // Keeps the last log line from the class name onward and without its line end, so the entries
    // can be compared with the fixed texts below.
    const auto noteSleep = [&] {
        const std::wstring line = LastLogLine();
        const size_t start = line.find(L"CTelva");
        sleeps.push_back(line.substr(start, line.find_last_not_of(L"\r\n") + 1 - start));
    };
    const std::wstring insertStep =
        L"CTelvaDBTableBase::InsertDataAtTail sqlite3_step (get table LogEventInfo record) failed (nRetry)";
    const std::wstring countStep =
        L"CTelvaDBTableBase::GetRecordNumber sqlite3_step (get table LogEventInfo record count) failed";

    // A write transaction of another connection keeps reads waiting only in a file with a
    // rollback journal (readers of a write-ahead log read on): the busy rule is the same.
    ASSERT_EQ(Query(db.m_pDBHandle, "PRAGMA journal_mode = TRUNCATE")[0][0], "truncate");
    Connection other(PosixPath("LogEventInfo.db"));
    // BEGIN EXCLUSIVE takes the lock at once, before anything is written. Until the COMMIT further
    // down, the table's connection can neither read nor write the file.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    ClearLog();
    LONGLONG inserted = 0;
    RunWithManualClock([&] { inserted = table->InsertDataAtTail(row.get()); }, 200, noteSleep);
    EXPECT_EQ(inserted, -1);
    // The insert is stepped three times with a sleep after each answer; the count that is
    // read again after every insert then follows the same rule.
    EXPECT_EQ(sleeps, (std::vector<std::wstring>{insertStep, insertStep, insertStep, countStep, countStep,
                                                 countStep}));
    // The log must hold as many lines for the insert as there were sleeps after it, so no fourth
    // try is made without a sleep.
    EXPECT_EQ(LogLines(insertStep), 3);

    // A head read fails the same way and does not report an empty table.
    sleeps.clear();
    // Starts as empty to see that a failed read clears it. A caller told that the queue is empty
    // would stop, although rows may be waiting behind the lock.
    BOOL isEmpty = 1;
    int read = 0;
    auto out = std::make_unique<LogEventRecord>();
    RunWithManualClock([&] { read = table->GetDataAtHead(out.get(), &isEmpty, TRUE); }, 200, noteSleep);
    EXPECT_EQ(read, -1);
    EXPECT_EQ(isEmpty, 0);
    const std::wstring headRetry =
        L"CTelvaDBLogEventInfoTable::GetDataAtHead sqlite3_step (get table record failed)(retry)";
    EXPECT_EQ(sleeps,
              (std::vector<std::wstring>{headRetry, headRetry, headRetry, countStep, countStep, countStep}));

    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    // Once the lock is gone the same row goes in through the same table, so the failed tries have
    // left nothing that stands in the way.
    EXPECT_GT(table->InsertDataAtTail(row.get()), 0);
    EXPECT_EQ(db.DBDisconnect(), 1);
}

TEST_F(TelvaDBTest, BaseOperationsAnswerAsTheirCallersExpect) {
    CTelvaDB db;
    PlainTable* table = OpenPlain(db);
    ASSERT_NE(table, nullptr);

    // Deleting a row that does not exist counts as success, so callers need not know whether
    // someone else removed it first.
    EXPECT_EQ(table->DeleteRecordByID(42), 1); // no such row
    // The insert that takes an SQL text returns the ID of the new row, here 1 and then 2.
    EXPECT_EQ(table->InsertDataAtTail(std::string("INSERT INTO Plain(Value) VALUES('x')")), 1);
    EXPECT_EQ(table->InsertDataAtTail(std::string("INSERT INTO Plain(Value) VALUES('y')")), 2);
    EXPECT_EQ(table->GetCachedRecordNumber(false), 2);
    EXPECT_EQ(table->DeleteRecordByID(1), 1);
    EXPECT_EQ(table->GetCachedRecordNumber(false), 1);

    // An empty text does not touch the table; the count is still refreshed.
    sqlite3_exec(db.m_pDBHandle, "INSERT INTO Plain(Value) VALUES('behind')", nullptr, nullptr, nullptr);
    // The row added behind the table's back joins the one left after the delete, so the kept count
    // goes from 1 to 2 although this insert itself is refused.
    EXPECT_EQ(table->InsertDataAtTail(std::string()), -1);
    EXPECT_EQ(LogLines(L"CTelvaDBTableBase::InsertDataAtTail SQL string Empty (failed)"), 1);
    EXPECT_EQ(table->GetCachedRecordNumber(false), 2);
    EXPECT_EQ(table->InsertDataAtTail(std::string("INSERT INTO Nowhere(x) VALUES(1)")), -1);

    // This form returns success and puts the number into the argument. The -5 shows that it is
    // really written.
    int count = -5;
    EXPECT_EQ(table->GetRecordNumber(&count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table->GetRecordNumber(), 2);

    int statements = 0;
    // Counts the statements during the next two calls. A version of zero or less must be refused
    // before SQLite is asked anything.
    sqlite3_trace_v2(db.m_pDBHandle, SQLITE_TRACE_STMT, CountStatements, &statements);
    EXPECT_EQ(table->UpdateSchemaVersion(0), 0);
    EXPECT_EQ(table->UpdateSchemaVersion(-3), 0);
    EXPECT_EQ(statements, 0);
    sqlite3_trace_v2(db.m_pDBHandle, 0, nullptr, nullptr);
    int version = -1;
    // The version is written and read back through the table itself, so both calls must agree on
    // where it is kept.
    EXPECT_EQ(table->UpdateSchemaVersion(7), 1);
    EXPECT_EQ(table->GetSchemaVersion(&version), 1);
    EXPECT_EQ(version, 7);

    EXPECT_TRUE(table->IsFieldExist("Value"));
    // Asking for a missing column is an ordinary question, so its answer must not leave an error
    // in the log. The log is cleared first to make that visible.
    ClearLog();
    EXPECT_FALSE(table->IsFieldExist("Missing"));
    EXPECT_TRUE(win32test::DebugOutput().empty());

    EXPECT_EQ(table->DeleteAllRecord(), 1);
    EXPECT_EQ(table->GetCachedRecordNumber(false), 0);
    // An empty text and a statement that cannot be compiled are both reported as false.
    EXPECT_FALSE(table->ExecuteSQL(std::string()));
    EXPECT_FALSE(table->ExecuteSQL("DELETE FROM Nowhere"));
    EXPECT_EQ(db.DBDisconnect(), 1);
}

// Counts the statements that begin with the table's own count query. rfind with position 0 looks
// at the start of the text alone, so a count inside a longer statement does not match.
int NoteCountStatement(unsigned, void* context, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && std::string(sql).rfind("SELECT Count(*)", 0) == 0)
        ++*static_cast<int*>(context);
    return 0;
}

// The count after a write is kept, not counted again, while the table's own statements
// are the only ones that changed rows; every other change is noticed and counted.
TEST_F(TelvaDBTest, TheKeptCountFollowsEveryWriteWhoeverMadeIt) {
    CTelvaDB db;
    PlainTable* table = OpenPlain(db);
    ASSERT_NE(table, nullptr);
    sqlite3* const handle = db.m_pDBHandle;
    Connection other(PosixPath("a.db"));
    // Counts the rows afresh, past anything the table keeps. Its text begins like the query that
    // the trace looks for, so it is called only after the tracing has been switched off.
    const auto rows = [&] { return std::stoi(Query(handle, "SELECT Count(*) FROM Plain")[0][0]); };
    const auto insert = [&] {
        return table->InsertDataAtTail(std::string("INSERT INTO Plain(Value) VALUES('v')"));
    };

    // The table's own inserts and deletes, a multi-row insert and a counted delete among them.
    int counted = 0;
    // Tracing starts after the table is open, so a count made while opening it is not included.
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, NoteCountStatement, &counted);
    for (int i = 0; i < 5; ++i)
        ASSERT_GT(insert(), 0);
    ASSERT_GT(table->InsertDataAtTail(std::string("INSERT INTO Plain(Value) VALUES('a'),('b'),('c')")), 0);
    EXPECT_EQ(table->DeleteRecordByID(2), 1);
    EXPECT_EQ(table->DeleteRecordByID(99), 1); // no such row
    EXPECT_TRUE(table->ExecuteCountedDelete("DELETE FROM Plain WHERE Id IN (3, 4)"));
    EXPECT_FALSE(table->ExecuteCountedDelete("DELETE FROM Nowhere"));
    EXPECT_EQ(table->InsertDataAtTail(std::string("INSERT INTO Nowhere(x) VALUES(1)")), -1);
    // Five single inserts and one of three rows make 8. Deleting row 2 leaves 7, row 99 does not
    // exist, and rows 3 and 4 bring it to 5. The two statements on Nowhere fail and must change
    // nothing.
    EXPECT_EQ(table->GetCachedRecordNumber(false), 5);
    int kept = -1;
    EXPECT_EQ(table->GetKeptRecordNumber(&kept), 1);
    EXPECT_EQ(kept, 5);
    // The figure of 5 was therefore reached by adding and subtracting, without asking the table
    // for its count even once.
    EXPECT_EQ(counted, 0);
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another connection inserts", [&] { other.Exec("INSERT INTO Plain(Value) VALUES('o'),('p')"); }},
        {"another connection deletes",
         [&] { other.Exec("DELETE FROM Plain WHERE Id = (SELECT MIN(Id) FROM Plain)"); }},
        {"the same connection deletes behind the table",
         [&] {
             // This change comes through the table's own connection but not through the table, so
             // watching other connections alone would miss it.
             sqlite3_exec(handle, "DELETE FROM Plain WHERE Id = (SELECT MAX(Id) FROM Plain)", nullptr,
                          nullptr, nullptr);
         }},
        {"an uncounted statement of the table",
         [&] { table->ExecuteSQL("INSERT INTO Plain(Value) VALUES('q')"); }},
        {"an insert rolled back",
         [&] {
             // Both inserts succeed and raise the count by two, and the rollback then takes the
             // rows away again without the table being told. The kept figure has to come back down
             // with them.
             sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
             insert();
             insert();
             sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
         }},
        {"an insert committed in a transaction",
         [&] {
             // Here the rows stay. The figure must be right after the commit as well, with neither
             // row lost nor counted twice.
             sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
             insert();
             sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
         }},
    };
    // The cases share one table and run in order, so the number of rows differs from case to case.
    // Each is compared with a fresh count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(table->GetKeptRecordNumber(&kept), 1);
        EXPECT_EQ(kept, rows());
        // And the write that follows builds on the right figure.
        ASSERT_GT(insert(), 0);
        // A wrong figure that was corrected only for the reader would show here, because this
        // write adds to whatever the table has kept.
        EXPECT_EQ(table->GetCachedRecordNumber(false), rows());
    }
    EXPECT_EQ(db.DBDisconnect(), 1);
}

// Threads share one connection: inserts and deletes through the table beside statements
// that go behind its back leave a count that is exact.
TEST_F(TelvaDBTest, TheKeptCountStaysExactWhileThreadsShareTheConnection) {
    CTelvaDB db;
    PlainTable* table = OpenPlain(db);
    ASSERT_NE(table, nullptr);
    sqlite3* const handle = db.m_pDBHandle;
    std::vector<std::thread> threads;
    // Each of the two threads inserts 200 rows and tries to delete the row of every third round, i
    // = 0, 3 up to 198, which is 67 of them.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const LONGLONG id =
                    table->InsertDataAtTail(std::string("INSERT INTO Plain(Value) VALUES('t')"));
                if (i % 3 == 0 && id > 0)
                    table->DeleteRecordByID(static_cast<int>(id));
            }
        });
    // Alternates 50 inserts and 50 deletes directly on the handle. The delete takes the lowest ID,
    // which may be a row that another thread is about to delete, so the final number of rows
    // depends on timing.
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i)
            sqlite3_exec(handle,
                         i % 2 ? "DELETE FROM Plain WHERE Id = (SELECT MIN(Id) FROM Plain)"
                               : "INSERT INTO Plain(Value) VALUES('behind')",
                         nullptr, nullptr, nullptr);
    });
    for (std::thread& thread : threads)
        thread.join();
    int kept = -1;
    // Because the total cannot be known beforehand, the kept count is compared with a count made
    // now that the threads have ended.
    EXPECT_EQ(table->GetKeptRecordNumber(&kept), 1);
    EXPECT_EQ(kept, std::stoi(Query(handle, "SELECT Count(*) FROM Plain")[0][0]));
    EXPECT_EQ(db.DBDisconnect(), 1);
}

TEST_F(TelvaDBTest, TheBaseSlotsOfAnInterfaceATableDoesNotServeFail) {
    CTelvaDB db;
    PlainTable* table = OpenPlain(db);
    ASSERT_NE(table, nullptr);
    // The calls go through the interface, as they would from code that does not know the table's
    // type. PlainTable gives these forms no body of its own, so the base answers.
    CTelvaDBTable* slots = table;
    int row = 0;
    EXPECT_EQ(slots->InsertDataAtTail(&row), -1);
    EXPECT_EQ(slots->InsertDataAtTail(&row, -1), -1);
    EXPECT_EQ(slots->InsertMultiDataAtTail(&row), -1);
    // The answer is -1 and not 0, so a form that is not served cannot be mistaken for an empty
    // queue.
    EXPECT_EQ(slots->GetDataAtHead(&row, nullptr, FALSE), -1);
    EXPECT_EQ(db.DBDisconnect(), 1);
}

TEST_F(TelvaDBTest, InsertBuildersQuoteEveryTextValue) {
    std::string columns, values;
    // A missing column name, or a time without text, is refused before either string is changed.
    // The two lists must keep the same number of entries, or the values would shift to other
    // columns.
    EXPECT_FALSE(CTelvaDBTableBase::MakeInsertDBString(columns, values, 5, ""));
    EXPECT_FALSE(CTelvaDBTableBase::MakeInsertDBString(columns, values, L"x", nullptr, TRUE));
    EXPECT_FALSE(CTelvaDBTableBase::MakeInsertDBString(columns, values, DBTimeText{L""}, "T", TRUE));
    EXPECT_EQ(columns, "");
    EXPECT_EQ(values, "");

    // From here each call appends one name and one value, with a comma before all but the first.
    // The shifted number is 1099511627776, which is beyond 32 bits.
    EXPECT_TRUE(CTelvaDBTableBase::MakeInsertDBString(columns, values, -7, "A"));
    EXPECT_TRUE(CTelvaDBTableBase::MakeInsertDBString(columns, values, LONGLONG(1) << 40, "B"));
    EXPECT_TRUE(CTelvaDBTableBase::MakeInsertDBString(columns, values, L"O'Brien", "C", TRUE));
    EXPECT_TRUE(CTelvaDBTableBase::MakeInsertDBString(columns, values, L"", "D", TRUE));
    EXPECT_TRUE(CTelvaDBTableBase::MakeInsertDBString(columns, values, L"\u00e9", "E", TRUE));
    EXPECT_TRUE(CTelvaDBTableBase::MakeInsertDBString(columns, values, DBTimeText{L"2024-01-02 03:04:05"},
                                                      "F", TRUE));
    // An empty text is a valid value and becomes a pair of quotes, while the quote in O'Brien is
    // doubled. The accented letter is written as its two UTF-8 bytes.
    EXPECT_EQ(columns, "A,B,C,D,E,F");
    EXPECT_EQ(values, "-7,1099511627776,'O''Brien','','\xc3\xa9',strftime('2024-01-02 03:04:05')");

    std::string quoted;
    // The quoting function itself refuses an empty text, unlike the builder above. It adds no
    // outer quotes: two quotes, an a and one quote become four, the a and two.
    EXPECT_FALSE(SqlQuoteText(L"", quoted, TRUE));
    EXPECT_TRUE(SqlQuoteText(L"''a'", quoted, TRUE));
    EXPECT_EQ(quoted, "''''a''");
}

TEST_F(TelvaDBTest, TextAndTimeValuesWithQuotesAreStoredLiterally) {
    CTelvaDB db;
    PlainTable* table = OpenPlain(db);
    ASSERT_NE(table, nullptr);
    const wchar_t* texts[] = {L"O'Brien", L"x'); DROP TABLE Plain; --"};
    for (const wchar_t* text : texts) {
        // Each text goes in twice, once as text and once as a time. strftime with one argument
        // treats it as a format, and a format without a percent sign comes back unchanged, so both
        // rows should read the same.
        for (bool time : {false, true}) {
            std::string columns, values;
            ASSERT_TRUE(
                time ? CTelvaDBTableBase::MakeInsertDBString(columns, values, DBTimeText{text}, "Value", TRUE)
                     : CTelvaDBTableBase::MakeInsertDBString(columns, values, text, "Value", TRUE));
            EXPECT_GT(table->InsertDataAtTail("INSERT INTO Plain(" + columns + ") VALUES(" + values + ")"),
                      0);
        }
    }
    const dbtest::Rows rows = Query(db.m_pDBHandle, "SELECT Value FROM Plain ORDER BY Id");
    // Two texts in two forms give four rows. The number also shows that the table still exists
    // after the text that contains a DROP statement.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], "O'Brien");
    EXPECT_EQ(rows[1][0], "O'Brien");
    EXPECT_EQ(rows[2][0], "x'); DROP TABLE Plain; --");
    EXPECT_EQ(rows[3][0], "x'); DROP TABLE Plain; --");
    EXPECT_EQ(db.DBDisconnect(), 1);
}

TEST_F(TelvaDBTest, ErrorsAreLoggedWithTheConnectionsMessage) {
    CTelvaDB db;
    ASSERT_TRUE(Connect(db, "a.db"));
    sqlite3_exec(db.m_pDBHandle, "SELECT * FROM Nowhere", nullptr, nullptr, nullptr);
    ClearLog();
    // The message is read from the connection's last error, so no other statement may run between
    // the failing one and this call. Clearing the log does not touch the connection.
    PrintDBError(db.m_pDBHandle);
    EXPECT_EQ(LogLines(L"PrintError (no such table: Nowhere)(1)"), 1);
    EXPECT_EQ(db.DBDisconnect(), 1);
}

} // namespace

namespace {

// Takes a plain vector as its context and keeps each statement, whatever it begins with. The
// context must be exactly that type, since it is cast without a check.
int RecordStatement(unsigned, void* context, void* stmt, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
        static_cast<std::vector<std::string>*>(context)->push_back(sql);
    return 0;
}

// Only the queue files, which their owners create again when they cannot be opened, give
// up waiting for the disk; the history commits without waiting for it through a write-ahead
// log, which a power loss cannot corrupt; the other files that persist keep SQLite's default.
TEST_F(TelvaDBTest, OnlyQueueFilesWriteWithoutWaitingForTheDisk) {
    struct Case {
        int typeCode;
        bool queue;
        const char* synchronous;
        const char* journal;
    };
    // SQLite reports the synchronous setting as a number: 0 is OFF, 1 is NORMAL and 2 is FULL.
    for (const Case& c : {Case{1, true, "0", "wal"}, Case{6, true, "0", "wal"}, Case{3, true, "0", "wal"},
                          Case{4, true, "0", "wal"}, Case{2, false, "1", "wal"},
                          Case{5, false, "2", "truncate"}, Case{7, false, "2", "truncate"},
                          Case{8, false, "2", "truncate"}, Case{11, false, "2", "truncate"}}) {
        SCOPED_TRACE(c.typeCode);
        CTelvaDB db;
        // Each type code gets a file of its own. Write-ahead mode is stored in the file, so a
        // shared one would carry the mode of one case into the next.
        ASSERT_TRUE(Connect(db, "file" + std::to_string(c.typeCode) + ".db"));
        CTelvaDBTable* table = nullptr;
        ASSERT_EQ(db.CreateTable(c.typeCode, &table), 1);
        ASSERT_EQ(table->Initialize(), 1);
        // CreateTable hands out the interface, while the insert that takes an SQL text is reached
        // through the base class.
        auto* base = dynamic_cast<CTelvaDBTableBase*>(table);
        ASSERT_NE(base, nullptr);
        // Before any insert: a queue that is only emptied does not wait for the disk either.
        EXPECT_EQ(Query(db.m_pDBHandle, "PRAGMA synchronous")[0][0], c.synchronous);
        std::vector<std::string> statements;
        sqlite3_trace_v2(db.m_pDBHandle, SQLITE_TRACE_STMT, RecordStatement, &statements);
        // The table's name is looked up in the file, and DEFAULT VALUES needs no column names, so
        // the same insert serves every type code. SQLite's internal tables are left out of the
        // lookup.
        base->InsertDataAtTail(std::string("INSERT INTO ") +
                               Query(db.m_pDBHandle,
                                     "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                     "name NOT LIKE 'sqlite%'")[0][0] +
                               " DEFAULT VALUES");
        sqlite3_trace_v2(db.m_pDBHandle, 0, nullptr, nullptr);
        const bool pragma =
            std::find(statements.begin(), statements.end(), "PRAGMA synchronous = OFF") != statements.end();
        EXPECT_EQ(pragma, c.queue);
        EXPECT_EQ(Query(db.m_pDBHandle, "PRAGMA synchronous")[0][0], c.synchronous);
        EXPECT_EQ(Query(db.m_pDBHandle, "PRAGMA journal_mode")[0][0], c.journal);
        EXPECT_EQ(db.DBDisconnect(), 1);
    }
}

// A queue file commits through a write-ahead log. What a program that stops without closing
// the file leaves on disk (taken here as a copy of the file and its log while the
// connection is open and the log not folded in) gives every committed row to the next
// open; a file its owner deletes and makes anew under the same name starts empty, without
// the rows of a log left beside it.
TEST_F(TelvaDBTest, AQueueFileKeepsCommittedRowsOverAStopAndANewFileTakesNoLeftLog) {
    namespace fs = std::filesystem;
    {
        CTelvaDB db;
        CTelvaDBTable* table = nullptr;
        ASSERT_TRUE(Connect(db, "events.db"));
        ASSERT_EQ(db.CreateTable(1, &table), 1);
        ASSERT_EQ(table->Initialize(), 1);
        auto* base = dynamic_cast<CTelvaDBTableBase*>(table);
        for (int i = 0; i < 25; ++i)
            ASSERT_GT(base->InsertDataAtTail(std::string("INSERT INTO LogEventInfo DEFAULT VALUES")), 0);
        // Proves that the log has content at this point. With an empty log the copies below would
        // not test what they are meant to.
        ASSERT_GT(fs::file_size(PosixPath("events.db-wal")), 0u);
        // The copies must be made before the disconnect, because closing the last connection folds
        // the log into the file and removes it. SQLite finds a log by the file's name with -wal
        // added, so each copy is named to match its database.
        fs::copy_file(PosixPath("events.db"), PosixPath("stopped.db"));
        fs::copy_file(PosixPath("events.db-wal"), PosixPath("stopped.db-wal"));
        // Only the log is copied under this name. When anew.db is opened there is no database file
        // yet, just the log lying beside it.
        fs::copy_file(PosixPath("events.db-wal"), PosixPath("anew.db-wal"));
        EXPECT_EQ(db.DBDisconnect(), 1);
    }
    // Opens the file as an owner would and returns the number of rows. A step that fails gives -1,
    // which cannot be confused with the 0 of an empty table.
    const auto rowsAfterOpen = [&](const std::string& name) {
        CTelvaDB db;
        CTelvaDBTable* table = nullptr;
        if (!Connect(db, name) || !db.CreateTable(1, &table) || !table->Initialize())
            return -1;
        const int count = table->GetRecordNumber();
        db.DBDisconnect();
        return count;
    };
    // The 25 rows were committed one by one and the copy was not closed properly, so the open has
    // to recover them from the log.
    EXPECT_EQ(rowsAfterOpen("stopped.db"), 25);
    EXPECT_EQ(rowsAfterOpen("anew.db"), 0);
}

} // namespace
