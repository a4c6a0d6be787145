// The queue of sync actions: rows written column by column from a file action and its
// context, peeked at and taken from the head, checked for duplicates, and written in
// bursts of up to 201 rows a statement that go in whole or not at all.
#include "DatabaseFixture.h"

#include "TelvaSyncFileLogTable.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <tuple>

namespace {

using dbtest::Connection;

// A file action with its own context, as the session's queues hold them.
struct QueuedAction {
    // A cleared action with a reset context, as the take form expects.
    QueuedAction() { action.pContext = &context; }
    // The action keeps a bare pointer to the context beside it, so an object of this type must
    // stay where it was built. A copied or moved one would have an action that still points at the
    // old object's context.
    explicit QueuedAction(const CString& path, DWORD code = FILE_ACTION_ADDED) {
        action.Action = code;
        action.FileName = path;
        action.pContext = &context;
        context.SyncType = 1;
    }
    CFileAction action;
    CActionContext context;
};

// The object lives on the heap, so its address holds while the vector of owners in the burst tests
// grows. Those tests keep raw pointers to the actions, and these would dangle if the vector held
// the objects themselves.
std::unique_ptr<QueuedAction> Action(const CString& path, DWORD code = FILE_ACTION_ADDED) {
    return std::make_unique<QueuedAction>(path, code);
}

// Empty items are added like the others, which lets a test hand the table a list with a gap and
// see what becomes of it.
CStringArray List(std::initializer_list<const wchar_t*> items) {
    CStringArray list;
    for (const wchar_t* item : items)
        list.Add(item);
    return list;
}

// Copies the list into a standard vector so that one EXPECT_EQ compares length, order and text
// together.
std::vector<std::wstring> Items(const CStringArray& list) {
    std::vector<std::wstring> items;
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        items.emplace_back(list.GetAt(i).GetString());
    return items;
}

// The statements a connection runs that begin with `prefix`.
struct StatementLog {
    explicit StatementLog(const char* what) : prefix(what) {}
    const char* prefix;
    std::vector<std::string> statements;
};

// SQLite calls this as a statement starts to run and passes the statement as the third argument.
// sqlite3_sql gives the text as it was compiled, so a bound value shows as its placeholder while a
// value written into the text is visible. The tests rely on that difference. The prefix is
// compared with case, so it must be spelled as the table spells it.
int RecordStatement(unsigned, void* context, void* stmt, void*) {
    auto* log = static_cast<StatementLog*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && strncmp(sql, log->prefix, strlen(log->prefix)) == 0)
        log->statements.push_back(sql);
    return 0;
}

class SyncFileLogTableTest : public dbtest::TableTest<CTelvaSyncFileLogTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("UploadFileLog.db", 3);
    }
    // SQLite keeps the pointer to the log, so the log must outlive the tracing. Pass nullptr to
    // stop it before the log goes out of scope.
    void Trace(StatementLog* log) {
        sqlite3_trace_v2(m_db.m_pDBHandle, SQLITE_TRACE_STMT, log ? RecordStatement : nullptr, log);
    }
    // Gives the ID of the row read, 0 when the queue is empty and -1 when the call is refused. A
    // caller that does not look at the empty flag gets a local one in its place.
    int Take(QueuedAction& out, BOOL remove, BOOL* isEmpty = nullptr) {
        BOOL empty = 0;
        return m_table->GetDataAtHead(&out.action, isEmpty ? isEmpty : &empty, remove);
    }
    // Reads the rows by SQL rather than through the table's own calls, so a fault in those cannot
    // hide itself. The order by SyncFile_ID is the order in which rows were queued.
    std::vector<std::string> QueuedNames() const {
        std::vector<std::string> names;
        for (const auto& row : Stored("SELECT FileName FROM SyncFileInfo ORDER BY SyncFile_ID"))
            names.push_back(row[0]);
        return names;
    }
};

// Sets distinct values in most fields, stores them, alters two columns from outside, then takes
// the row and compares field by field. Distinct slot numbers and list contents make a swapped pair
// of columns show up.
TEST_F(SyncFileLogTableTest, AnActionComesBackWithItsContextAsItWasQueued) {
    auto queued = Action(L"C:\\pair\\O'Brien\\f.txt", FILE_ACTION_RENAMED_NEW_NAME);
    CFileAction& a = queued->action;
    CActionContext& c = queued->context;
    a.OldFileName = L"C:\\pair\\old.txt";
    a.CacheFileName = L"C:\\info\\cache\\f.txt";
    a.OldCacheFileName = L"C:\\info\\cache\\old.txt";
    a.IsProcessFolderFirst = TRUE;
    a.CopyDir = TRUE;
    a.FileSize = 123456789012LL;
    // The empty middle item is left out when the list is joined, so three items go in and two come
    // back.
    c.AryDestination = List({L"/Share/a", L"", L"/Share/b"});
    c.AryDestCache = List({L"C:\\info\\dc\\f.txt"});
    c.AryView = List({L"C:\\info\\view\\f.txt.file"});
    c.AryOldView = List({L"C:\\info\\view\\old.txt.file"});
    c.pSrcPathInfo = 1;
    c.pViewPathInfo = 3;
    c.pDestPathInfo = 2;
    c.pDestCachePathInfo = 5;
    c.CopyDir = TRUE;
    c.UpdateView = TRUE;
    c.UseDestCache = TRUE;
    c.IgnoreMultipartUpload = TRUE;
    // The top bit is set, so the number does not fit a signed 64-bit integer as a positive one.
    // SQLite's integers are signed, and the value must still come back with the same bits.
    c.BackupFlags = 0x8000000000000001ULL;
    c.SyncType = 7;
    ASSERT_EQ(m_table->InsertDataAtTail(&a), 1);

    // Lists are the non-empty elements joined by one tab; no reference is NULL.
    EXPECT_EQ(
        Stored("SELECT AryDestination, AryDestCache, AryOldDest, pSrcCachePathInfo FROM SyncFileInfo")[0],
        (std::vector<std::string>{"/Share/a\t/Share/b", "C:\\info\\dc\\f.txt", "", "0"}));
    // A flag stored as anything but 1 reads as 0; a slot the session cannot have as none.
    Connection other(PosixPath("UploadFileLog.db"));
    // The insert has been committed by now, so a second connection can change the row. Going
    // around the table is the way to get values into it that the insert would not be given here.
    ASSERT_EQ(other.Exec("UPDATE SyncFileInfo SET IsSyncAction = 2, pDestPathInfo = 9"), SQLITE_OK);

    QueuedAction out;
    // The stored size is 123456789012. A different number in the receiving action shows whether
    // the take writes to that field.
    out.action.FileSize = 77;
    // Starts at the opposite of the expected answer, so a call that leaves the flag untouched
    // fails the check below.
    BOOL isEmpty = 1;
    EXPECT_EQ(Take(out, TRUE, &isEmpty), 1);
    EXPECT_EQ(isEmpty, 0);
    EXPECT_EQ(out.action.Action, static_cast<DWORD>(FILE_ACTION_RENAMED_NEW_NAME));
    EXPECT_EQ(out.action.FileName, a.FileName);
    EXPECT_EQ(out.action.OldFileName, a.OldFileName);
    EXPECT_EQ(out.action.CacheFileName, a.CacheFileName);
    EXPECT_EQ(out.action.OldCacheFileName, a.OldCacheFileName);
    EXPECT_EQ(out.action.IsProcessFolderFirst, 1);
    EXPECT_EQ(out.action.IsDir, 0);
    EXPECT_EQ(out.action.CopyDir, 1);
    EXPECT_EQ(out.action.FileSize, 77); // the size is left as the caller passed it
    EXPECT_EQ(Items(out.context.AryDestination), (std::vector<std::wstring>{L"/Share/a", L"/Share/b"}));
    EXPECT_EQ(Items(out.context.AryDestCache), Items(c.AryDestCache));
    EXPECT_EQ(Items(out.context.AryView), Items(c.AryView));
    EXPECT_TRUE(out.context.AryOldDest.IsEmpty());
    EXPECT_EQ(Items(out.context.AryOldView), Items(c.AryOldView));
    EXPECT_EQ(out.context.pSrcPathInfo, 1);
    EXPECT_EQ(out.context.pViewPathInfo, 3);
    // The row held 9 here after the outside update, and a number that is no slot is read as no
    // slot at all.
    EXPECT_EQ(out.context.pDestPathInfo, SYNC_PATH_SLOT_NONE);
    // This slot was not set before the insert and was stored as 0, which is read back as none.
    EXPECT_EQ(out.context.pSrcCachePathInfo, SYNC_PATH_SLOT_NONE);
    EXPECT_EQ(out.context.pDestCachePathInfo, 5);
    EXPECT_EQ(out.context.CopyDir, 1);
    EXPECT_EQ(out.context.UpdateView, 1);
    EXPECT_EQ(out.context.IsSyncAction, 0);
    EXPECT_EQ(out.context.UseDestCache, 1);
    EXPECT_EQ(out.context.UseSrcCache, 0);
    EXPECT_EQ(out.context.IgnoreMultipartUpload, 1);
    EXPECT_EQ(out.context.BackupFlags, 0x8000000000000001ULL);
    EXPECT_EQ(out.context.SyncType, 7); // as stored
    // The take was asked to remove, so the row must be gone from the file, and the count kept by
    // the table must have followed.
    EXPECT_TRUE(Stored("SELECT * FROM SyncFileInfo").empty());
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 0);
}

// Walks one queue through its states: empty, two rows, peeked twice, head deleted by ID, and
// emptied again.
TEST_F(SyncFileLogTableTest, TakingWithoutDeleteGivesTheSameRowAndAnEmptyTableSaysSo) {
    QueuedAction out;
    BOOL isEmpty = 0;
    // An empty queue is answered with 0 and the flag set. It is not a failure, which would be -1.
    EXPECT_EQ(Take(out, TRUE, &isEmpty), 0);
    EXPECT_EQ(isEmpty, 1);

    auto first = Action(L"C:\\pair\\a.txt");
    auto second = Action(L"C:\\pair\\b.txt");
    ASSERT_EQ(m_table->InsertDataAtTail(&first->action), 1);
    ASSERT_EQ(m_table->InsertDataAtTail(&second->action), 2);
    EXPECT_EQ(Take(out, FALSE), 1);
    QueuedAction again;
    EXPECT_EQ(Take(again, FALSE), 1);
    EXPECT_EQ(again.action.FileName, L"C:\\pair\\a.txt");
    // A row that was read without removal is deleted afterwards by the ID the read returned. The
    // next take then gives row 2, so the head has moved on by one.
    EXPECT_EQ(m_table->DeleteRecordByID(1), 1);
    EXPECT_EQ(Take(again, TRUE), 2);
    EXPECT_EQ(Take(again, TRUE, &isEmpty), 0);
    EXPECT_EQ(isEmpty, 1);

    // Actions without their context are refused and write nothing.
    CFileAction bare;
    bare.FileName = L"C:\\pair\\c.txt";
    EXPECT_EQ(m_table->InsertDataAtTail(&bare), -1);
    EXPECT_EQ(m_table->GetDataAtHead(&bare, &isEmpty, TRUE), -1);
    EXPECT_TRUE(Stored("SELECT * FROM SyncFileInfo").empty());
}

// This form of GetDataAtHead fills in an action code and a size and removes nothing. A folder at
// the head is stepped over, so with a folder alone in the queue the answer is the same as for an
// empty one.
TEST_F(SyncFileLogTableTest, ThePeekLooksOnlyAtFileRows) {
    DWORD action = 0;
    LONGLONG size = 0;
    EXPECT_EQ(m_table->GetDataAtHead(&action, &size), 0);
    auto folder = Action(L"C:\\pair\\dir");
    folder->action.IsDir = TRUE;
    ASSERT_GT(m_table->InsertDataAtTail(&folder->action), 0);
    EXPECT_EQ(m_table->GetDataAtHead(&action, &size), 0);
    auto file = Action(L"C:\\pair\\dir\\f.txt", FILE_ACTION_MODIFIED);
    // The size is larger than 32 bits can hold, so a narrowing anywhere between the insert and the
    // peek would change it.
    file->action.FileSize = 5000000000LL;
    ASSERT_GT(m_table->InsertDataAtTail(&file->action), 0);
    // The file is the second row queued, so the 1 returned here means that a row was found and is
    // not its ID.
    EXPECT_EQ(m_table->GetDataAtHead(&action, &size), 1);
    EXPECT_EQ(action, static_cast<DWORD>(FILE_ACTION_MODIFIED));
    EXPECT_EQ(size, 5000000000LL);
    EXPECT_EQ(Stored("SELECT Count(*) FROM SyncFileInfo")[0][0], "2");
}

// Each case gives the number of actions and the rows expected in each INSERT. For 450 actions that
// is 201 + 201 + 48, and 202 is the smallest burst that needs a second statement.
TEST_F(SyncFileLogTableTest, ABurstGoesInUpTo201RowsAStatement) {
    struct Case {
        int actions;
        std::vector<int> rowsPerStatement;
    };
    for (const Case& c : {Case{201, {201}}, Case{202, {201, 1}}, Case{450, {201, 201, 48}}}) {
        SCOPED_TRACE(c.actions);
        // Each round starts from an empty table, so the kept count can be compared with the number
        // of actions of that round alone.
        ASSERT_EQ(m_table->DeleteAllRecord(), 1);
        std::vector<std::unique_ptr<QueuedAction>> owned;
        std::vector<CFileAction*> burst;
        for (int i = 0; i < c.actions; ++i) {
            owned.push_back(Action(CString(win32::FormatW(L"C:\\pair\\f%03d.txt", i).c_str())));
            burst.push_back(&owned.back()->action);
        }
        // Entries without an action or a context are passed over.
        CFileAction bare;
        // The two unusable entries land at indexes 3 and 5, inside the first statement's share.
        // With 201 actions the vector has 203 entries and one statement is still expected, so
        // passed over entries must not use up places in a statement.
        burst.insert(burst.begin() + 3, nullptr);
        burst.insert(burst.begin() + 5, &bare);
        StatementLog inserts("INSERT");
        Trace(&inserts);
        const LONGLONG last = m_table->InsertMultiDataAtTail(&burst);
        Trace(nullptr);
        std::vector<int> rows;
        for (const std::string& sql : inserts.statements) {
            int n = 0;
            // A burst writes its values into the statement text, and the opening quote with the
            // path occurs once per row because the other text fields are empty here. Counting it
            // therefore counts the rows.
            for (size_t at = sql.find("'C:\\pair\\f"); at != std::string::npos;
                 at = sql.find("'C:\\pair\\f", at + 1))
                ++n;
            rows.push_back(n);
        }
        EXPECT_EQ(rows, c.rowsPerStatement);
        // The result is the ID of the last row written. It is compared with the table's highest ID
        // and not with a number, so the check holds whether or not IDs start over after the rows
        // are deleted.
        EXPECT_EQ(last, std::stoll(Stored("SELECT max(SyncFile_ID) FROM SyncFileInfo")[0][0]));
        EXPECT_EQ(m_table->GetCachedRecordNumber(false), c.actions);
        EXPECT_EQ(QueuedNames().back(), win32::FormatA("C:\\pair\\f%03d.txt", c.actions - 1));
    }
    std::vector<CFileAction*> none;
    // A burst with nothing to write is answered as a failure, with -1 and not 0.
    EXPECT_EQ(m_table->InsertMultiDataAtTail(&none), -1);
    EXPECT_EQ(m_table->InsertMultiDataAtTail(nullptr), -1);
}

TEST_F(SyncFileLogTableTest, ABurstThatFailsPartWayLeavesTheQueueAsItWas) {
    auto before = Action(L"C:\\pair\\before.txt");
    ASSERT_EQ(m_table->InsertDataAtTail(&before->action), 1);
    std::vector<std::unique_ptr<QueuedAction>> owned;
    std::vector<CFileAction*> burst;
    // Counting from 1 makes f300 the 300th action. The statements hold 1 to 201, 202 to 402 and
    // 403 to 450, so the first has already run when the second one fails.
    for (int i = 1; i <= 450; ++i) {
        owned.push_back(Action(CString(win32::FormatW(L"C:\\pair\\f%03d.txt", i).c_str())));
        burst.push_back(&owned.back()->action);
    }
    // The 300th action cannot be written: its statement, the second, fails.
    Connection other(PosixPath("UploadFileLog.db"));
    // RAISE(ABORT) undoes the failing statement alone and leaves the transaction open with the 201
    // rows of the first. Those rows disappear only if the table rolls the whole burst back.
    ASSERT_EQ(other.Exec("CREATE TRIGGER refuse BEFORE INSERT ON SyncFileInfo WHEN NEW.FileName = "
                         "'C:\\pair\\f300.txt' BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    EXPECT_EQ(m_table->InsertMultiDataAtTail(&burst), -1);
    EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"C:\\pair\\before.txt"}));
    // The kept count must forget the first statement's rows as well, or it would say 202.
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 1);
    EXPECT_EQ(LogLines(L"CTelvaSyncFileLogTable::InsertMultiDataAtTail failed"), 1);

    // The connection is left outside any transaction: the same burst goes in once it can.
    ASSERT_EQ(other.Exec("DROP TRIGGER refuse"), SQLITE_OK);
    EXPECT_GT(m_table->InsertMultiDataAtTail(&burst), 0);
    EXPECT_EQ(QueuedNames().size(), 451u);
    // A non-zero answer means that no transaction is open, so the successful burst was committed
    // and not left pending.
    EXPECT_NE(sqlite3_get_autocommit(m_db.m_pDBHandle), 0);
}

TEST_F(SyncFileLogTableTest, DuplicatesAreTheSameActionOnTheSamePathExactly) {
    const CString added = L"C:\\pair\\it's.txt";
    const CString removed = L"C:\\pair\\gone.txt";
    auto add = Action(added, FILE_ACTION_ADDED);
    auto remove = Action(removed, FILE_ACTION_REMOVED);
    auto rename = Action(L"C:\\pair\\new.txt", FILE_ACTION_RENAMED_NEW_NAME);
    rename->action.OldFileName = L"C:\\pair\\old.txt";
    // The loop over the cases only asks and writes nothing, so these three rows are the queue that
    // each case is checked against.
    for (QueuedAction* q : {add.get(), remove.get(), rename.get()})
        ASSERT_GT(m_table->InsertDataAtTail(&q->action), 0);

    struct Case {
        DWORD action;
        const wchar_t* path;
        const wchar_t* oldPath;
        BOOL duplicate;
    };
    const Case cases[] = {
        {FILE_ACTION_MODIFIED, added, L"", TRUE}, // an addition and a modification are one action
        {FILE_ACTION_ADDED, added, L"", TRUE},
        {FILE_ACTION_REMOVED, added, L"", FALSE},
        {FILE_ACTION_MODIFIED, L"C:\\pair\\It's.txt", L"", FALSE}, // case counts
        {FILE_ACTION_REMOVED, removed, L"", TRUE},
        {FILE_ACTION_MODIFIED, removed, L"", FALSE},
        {FILE_ACTION_RENAMED_NEW_NAME, L"C:\\pair\\new.txt", L"C:\\pair\\old.txt", TRUE},
        {FILE_ACTION_RENAMED_NEW_NAME, L"C:\\pair\\new.txt", L"C:\\pair\\other.txt", FALSE},
        {FILE_ACTION_ADDED, L"C:\\pair\\new.txt", L"", FALSE},
    };
    // The old path matters for a rename: the same new name with another old name is a different
    // action. An addition at the rename's new name is no duplicate of the rename either.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << CString(c.path).GetString());
        const BOOL isDir = FALSE;
        EXPECT_EQ(m_table->IsDuplicate(c.action, c.path, c.oldPath, &isDir), c.duplicate);
    }
    // A rename without its old name cannot be checked and runs no query.
    StatementLog selects("SELECT");
    Trace(&selects);
    EXPECT_EQ(m_table->IsDuplicate(FILE_ACTION_RENAMED_NEW_NAME, L"C:\\pair\\new.txt", L"", nullptr), FALSE);
    EXPECT_EQ(m_table->IsDuplicate(FILE_ACTION_ADDED, L"", L"", nullptr), FALSE);
    Trace(nullptr);
    EXPECT_TRUE(selects.statements.empty());
    // Each of the two refused questions writes one line of its own.
    EXPECT_EQ(LogLines(L"CTelvaSyncFileLogTable::IsDuplicate invalid parameter"), 2);
}

// A queued rename takes away from its place the item at its old name and everything below
// it, and brings to its new name what is at and below that; a folder beside either whose
// name begins the same is not below it.
TEST_F(SyncFileLogTableTest, AQueuedRenameTakesAwayItsOldNameAndBringsItsNewOne) {
    // The names hold characters outside ASCII, and the cases below differ from them in the case of
    // both ASCII and other letters. A comparison that folds either kind would give a wrong answer.
    auto rename = Action(L"/Share/Projekt \u00c4/x\uff0ay 769", FILE_ACTION_RENAMED_NEW_NAME);
    rename->action.OldFileName = L"/Share/x\uff0ay 769";
    auto removal = Action(L"/Share/gone", FILE_ACTION_REMOVED);
    for (QueuedAction* q : {rename.get(), removal.get()})
        ASSERT_GT(m_table->InsertDataAtTail(&q->action), 0);
    // path, taken away (HasRenameFrom), brought (HasRenameTo)
    const std::tuple<const wchar_t*, BOOL, BOOL> cases[] = {
        {L"/Share/x\uff0ay 769", TRUE, FALSE},
        {L"/Share/x\uff0ay 769/caf\u00e9 690.dat", TRUE, FALSE},
        {L"/Share/x\uff0ay 769 2/a.txt", FALSE, FALSE},
        {L"/Share/X\uff0aY 769", FALSE, FALSE}, // case counts
        {L"/Share", FALSE, FALSE},
        {L"/Share/Projekt \u00c4/x\uff0ay 769", FALSE, TRUE},
        {L"/Share/Projekt \u00c4/x\uff0ay 769/plan 7.txt", FALSE, TRUE},
        {L"/Share/Projekt \u00c4/x\uff0ay 7690", FALSE, FALSE},
        {L"/Share/projekt \u00e4/x\uff0ay 769", FALSE, FALSE}, // case counts
        {L"/Share/gone", FALSE, FALSE},                        // a removal moves nothing
        {L"", FALSE, FALSE},
    };
    // The character after the matched name decides what lies below it. In "769 2/a.txt" a space
    // follows the old name, and in "7690" a digit follows the new one, so neither is below; in
    // "769/plan 7.txt" the separator follows.
    for (const auto& [path, taken, brought] : cases) {
        SCOPED_TRACE(CString(path).GetString());
        EXPECT_EQ(m_table->HasRenameFrom(path, L'/'), taken);
        EXPECT_EQ(m_table->HasRenameTo(path, L'/'), brought);
    }
    BOOL empty = FALSE;
    // Two takes empty the queue, the rename first and the removal after it. The questions that
    // follow must then find nothing.
    for (int i = 0; i < 2; ++i) {
        QueuedAction taken(L"");
        Take(taken, TRUE, &empty);
    }
    EXPECT_EQ(m_table->HasRenameFrom(L"/Share/x\uff0ay 769", L'/'), FALSE) << "the rename was taken";
    EXPECT_EQ(m_table->HasRenameTo(L"/Share/Projekt \u00c4/x\uff0ay 769", L'/'), FALSE)
        << "the rename was taken";
}

// The scan asks before every action it queues, so the answer must follow the queue as it
// changes between asks, and no name may reach the query text, however it is spelled.
TEST_F(SyncFileLogTableTest, DuplicateAnswersFollowTheQueueAndNamesStayOutOfTheQueryText) {
    // Pasted into a query as it is, this name would close the text literal and add a condition
    // that is true for any row.
    const CString path = L"C:\\pair\\it's ' OR 1=1 --.txt";
    StatementLog selects("SELECT");
    Trace(&selects);
    EXPECT_EQ(m_table->IsDuplicate(FILE_ACTION_ADDED, path, L"", nullptr), FALSE);
    auto add = Action(path, FILE_ACTION_ADDED);
    ASSERT_GT(m_table->InsertDataAtTail(&add->action), 0);
    EXPECT_EQ(m_table->IsDuplicate(FILE_ACTION_MODIFIED, path, L"", nullptr), TRUE);
    // The queue has a row now, so a condition that is true for any row would answer TRUE here.
    // FALSE shows that the name was compared as plain text.
    EXPECT_EQ(m_table->IsDuplicate(FILE_ACTION_REMOVED, path, L"", nullptr), FALSE);
    EXPECT_EQ(m_table->IsDuplicate(FILE_ACTION_RENAMED_NEW_NAME, path, path, nullptr), FALSE);

    QueuedAction out;
    ASSERT_GT(Take(out, TRUE), 0);
    // The same question has been asked before and the answer has changed twice since, so an answer
    // remembered from an earlier call would be wrong.
    EXPECT_EQ(m_table->IsDuplicate(FILE_ACTION_ADDED, path, L"", nullptr), FALSE) << "the row was taken";
    Trace(nullptr);

    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(selects.statements.empty());
    for (const std::string& sql : selects.statements)
        EXPECT_EQ(sql.find("pair"), std::string::npos) << sql;
    // The 3 is FILE_ACTION_MODIFIED, so the line belongs to the one question that was answered
    // TRUE. A null folder flag is written as 0.
    EXPECT_EQ(LogLines(L"CTelvaSyncFileLogTable::IsDuplicate strPath(C:\\pair\\it's ' OR 1=1 --.txt) "
                       L"strOldPath()unAction(3) pbIsDir(0)"),
              1);
}

// One-row inserts share one compiled statement: each row carries its own values, none of
// the row before, and no name reaches the statement's text.
TEST_F(SyncFileLogTableTest, RowsInsertedOneByOneKeepTheirOwnValues) {
    auto full = Action(L"C:\\pair\\it's 名前.txt", FILE_ACTION_RENAMED_NEW_NAME);
    full->action.OldFileName = L"C:\\pair\\old.txt";
    full->action.FileSize = 4096;
    full->context.AryDestination = List({L"/Share/it's 名前.txt"});
    full->context.UpdateView = TRUE;
    full->context.BackupFlags = 0x8000000000000001ULL;
    // An action with few values goes in between two inserts of the full one. Anything left bound
    // from the first row would appear in the second.
    auto bare = Action(L"C:\\pair\\b.txt");
    StatementLog inserts("INSERT");
    Trace(&inserts);
    ASSERT_EQ(m_table->InsertDataAtTail(&full->action), 1);
    ASSERT_EQ(m_table->InsertDataAtTail(&bare->action), 2);
    ASSERT_EQ(m_table->InsertDataAtTail(&full->action), 3);
    Trace(nullptr);

    using Row = std::vector<std::string>;
    // typeof tells an empty text from NULL, and the old name must be text even when there is none.
    // The flags with the top bit and the lowest bit set read as -9223372036854775808 + 1 in
    // SQLite's signed integers.
    EXPECT_EQ(Stored("SELECT FileName, OldFileName, AryDestination, UpdateView, BackupFlags, FileSize, "
                     "typeof(OldFileName) FROM SyncFileInfo ORDER BY SyncFile_ID"),
              (std::vector<Row>{
                  {"C:\\pair\\it's 名前.txt", "C:\\pair\\old.txt", "/Share/it's 名前.txt", "1",
                   "-9223372036854775807", "4096", "text"},
                  {"C:\\pair\\b.txt", "", "", "0", "0", "0", "text"},
                  {"C:\\pair\\it's 名前.txt", "C:\\pair\\old.txt", "/Share/it's 名前.txt", "1",
                   "-9223372036854775807", "4096", "text"},
              }));
    // Tracing reports each run of a statement, so three inserts give three entries even when they
    // run the same compiled statement.
    ASSERT_EQ(inserts.statements.size(), 3u);
    for (const std::string& sql : inserts.statements)
        EXPECT_EQ(sql.find("pair"), std::string::npos) << sql;
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 3);
}

} // namespace

namespace {

// The take form and a batch read work on one queue at once: every action is handed out
// exactly once, because each read deletes what it read before it lets the table go.
TEST_F(SyncFileLogTableTest, TwoReadersAtOnceNeverHandOutTheSameAction) {
    constexpr int kQueued = 300;
    std::vector<std::unique_ptr<QueuedAction>> owned;
    std::vector<CFileAction*> burst;
    for (int i = 0; i < kQueued; ++i) {
        owned.push_back(Action(CString(win32::FormatW(L"C:\\pair\\f%03d.txt", i).c_str())));
        owned.back()->context.UseDestCache = TRUE;
        burst.push_back(&owned.back()->action);
    }
    ASSERT_GT(m_table->InsertMultiDataAtTail(&burst), 0);

    std::vector<std::wstring> taken;
    std::vector<std::wstring> batched;
    std::thread taker([&] {
        // The limit of 600 rounds ends the loop if the queue does not drain, so a fault shows as a
        // failed check and not as a test that hangs.
        for (int round = 0; round < 2 * kQueued; ++round) {
            QueuedAction out;
            BOOL isEmpty = 0;
            // Empty and failed reads both end this thread. The rows it leaves behind are for the
            // batch reader, which goes on until the table counts none.
            if (m_table->GetDataAtHead(&out.action, &isEmpty, TRUE) <= 0)
                break;
            // The folder part "C:\pair\" has eight characters. Dropping it leaves a name such as
            // f000.txt, so an action handed to both threads gives two equal entries.
            taken.emplace_back(out.action.FileName.Mid(8).GetString());
        }
    });
    std::thread batcher([&] {
        for (int round = 0; round < 2 * kQueued; ++round) {
            std::vector<CString> names;
            m_table->GetMultiPartUploadDataAtHead(nullptr, L"C:\\pair\\first.txt", L'\\', names, FALSE, 5,
                                                  -1);
            // An empty batch alone does not end the loop; the table must also have no rows left.
            if (names.empty() && m_table->GetRecordNumber() == 0)
                break;
            for (const CString& name : names)
                batched.emplace_back(name.GetString());
        }
    });
    // Each thread fills a vector of its own, so no lock is needed, but the vectors may be read
    // only after both threads have ended.
    taker.join();
    batcher.join();
    std::vector<std::wstring> all = taken;
    all.insert(all.end(), batched.begin(), batched.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kQueued));
    // After sorting, equal names stand side by side. 300 names without an equal pair mean that
    // none was handed out twice and none was lost.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(m_table->GetRecordNumber(), 0);
}

} // namespace
