// The folders a folder pair leaves out of synchronisation.
#include "DatabaseFixture.h"

#include "TelvaSelectiveSyncTable.h"

namespace {

using dbtest::Connection;

// The 0 and 1 are the same in the records built here. Row ids that the tests expect later, such as
// 5 and 6, are given out by the table on insertion.
std::vector<SelectiveSyncFolderRecord> Folders(std::initializer_list<const wchar_t*> paths) {
    std::vector<SelectiveSyncFolderRecord> records;
    for (const wchar_t* path : paths)
        records.push_back({0, 1, path});
    return records;
}

std::vector<std::wstring> Paths(const std::vector<SelectiveSyncFolderRecord>& records) {
    std::vector<std::wstring> paths;
    for (const SelectiveSyncFolderRecord& record : records)
        paths.emplace_back(record.Path.GetString());
    return paths;
}

// Counts the INSERT statements a connection runs and the rows of each.
int RecordInsert(unsigned, void* context, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    // Transaction statements such as BEGIN and COMMIT are traced too, so they are filtered out by
    // the first six characters.
    if (sql && strncmp(sql, "INSERT", 6) == 0) {
        size_t rows = 0;
        // Counts opening parentheses after VALUES, so "VALUES(?),(?)" gives 2. The ++p steps past
        // the one just found, otherwise strchr would return it again. This holds while no path
        // written into the SQL text contains a parenthesis.
        for (const char* p = strstr(sql, "VALUES"); p && (p = strchr(p, '(')); ++p)
            ++rows;
        static_cast<std::vector<size_t>*>(context)->push_back(rows);
    }
    return 0;
}

class SelectiveSyncTableTest : public dbtest::TableTest<CTelvaSelectiveSyncTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Construct("SelectiveSync.db", 5, "SelectiveSyncFolderInfo", L"SelectiveSyncFolderInfo");
    }
    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. After a
    // failed read the paths collected so far are still returned.
    std::vector<std::wstring> Read() {
        std::vector<SelectiveSyncFolderRecord> records;
        EXPECT_TRUE(m_table->GetDataInfo(records));
        return Paths(records);
    }
};

TEST_F(SelectiveSyncTableTest, ListsAreWrittenAHundredRowsPerStatement) {
    std::vector<SelectiveSyncFolderRecord> records;
    for (int i = 0; i < 250; ++i)
        records.push_back({0, 1, CString(win32::FormatW(L"/f%03d", i).c_str())});
    // The record without a path makes 251 records. The expected result of 250 and the first
    // statement of 100 rows show that it is skipped and takes up no place in a statement.
    records.insert(records.begin() + 7, SelectiveSyncFolderRecord{0, 1, CString()});
    std::vector<size_t> statements;
    sqlite3_trace_v2(m_db.m_pDBHandle, SQLITE_TRACE_STMT, RecordInsert, &statements);
    EXPECT_EQ(m_table->InsertMultiDataAtTail(&records), 250);
    // The callback writes into a local vector, so it is removed before the vector goes out of
    // scope and before the count below can run SQL.
    sqlite3_trace_v2(m_db.m_pDBHandle, 0, nullptr, nullptr);
    EXPECT_EQ(statements, (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 250);
}

TEST_F(SelectiveSyncTableTest, OnlyListsWithoutPathsRunNothing) {
    std::vector<SelectiveSyncFolderRecord> none;
    EXPECT_EQ(m_table->InsertMultiDataAtTail(&none), -1);
    EXPECT_EQ(LogLines(L"CTelvaSelectiveSyncTable::InsertMultiDataAtTail invalid parameter"), 1);
    EXPECT_EQ(m_table->InsertMultiDataAtTail(nullptr), -1);
    // A list that is not empty but holds only empty paths ends like an empty one, with -1 and no
    // row.
    std::vector<SelectiveSyncFolderRecord> empties = Folders({L"", L""});
    EXPECT_EQ(m_table->InsertMultiDataAtTail(&empties), -1);
    SelectiveSyncFolderRecord empty{0, 1, CString()};
    EXPECT_EQ(m_table->InsertDataAtTail(&empty), -1);
    EXPECT_EQ(m_table->GetRecordNumber(), 0);
}

TEST_F(SelectiveSyncTableTest, FoldersComeBackSortedByPath) {
    EXPECT_TRUE(Read().empty());
    // Inserted out of order on purpose: the ids become 1 to 4 in this order while reading sorts by
    // path, so "/a" is read with id 3.
    std::vector<SelectiveSyncFolderRecord> records = Folders({L"/b", L"/a/c", L"/a", L"/it's"});
    ASSERT_GT(m_table->InsertMultiDataAtTail(&records), 0);
    SelectiveSyncFolderRecord one{0, 1, L"/\u00e9t\u00e9"};
    EXPECT_EQ(m_table->InsertDataAtTail(&one), 5);
    // The accented path comes last because its first UTF-8 byte after the slash is greater than an
    // ASCII letter. The quote in "/it's" has to survive the SQL unchanged.
    EXPECT_EQ(Read(), (std::vector<std::wstring>{L"/a", L"/a/c", L"/b", L"/it's", L"/\u00e9t\u00e9"}));

    // The table refuses an empty path, so a row with a NULL path has to be written through a
    // second connection.
    Connection other(PosixPath("SelectiveSync.db"));
    ASSERT_EQ(other.Exec("INSERT INTO SelectiveSyncFolderInfo(Path) VALUES(NULL)"), SQLITE_OK);
    std::vector<SelectiveSyncFolderRecord> read;
    ASSERT_TRUE(m_table->GetDataInfo(read));
    ASSERT_EQ(read.size(), 6u);
    // SQLite sorts NULL before text, so the sixth row moves to the front and reads as an empty
    // path.
    EXPECT_TRUE(read[0].Path.IsEmpty());
    EXPECT_EQ(read[0].Valid, 1);
    EXPECT_EQ(read[0].Folder_ID, 6);
    EXPECT_EQ(read[1].Folder_ID, 3);
}

TEST_F(SelectiveSyncTableTest, AReplacementIsWholeOrNotAtAll) {
    std::vector<SelectiveSyncFolderRecord> old = Folders({L"/old1", L"/old2"});
    ASSERT_TRUE(m_table->ReplaceAllRecords(old));
    EXPECT_EQ(Read(), (std::vector<std::wstring>{L"/old1", L"/old2"}));

    // The second statement of the new list fails.
    Connection other(PosixPath("SelectiveSync.db"));
    // ABORT undoes just the failing statement and leaves the transaction open, so the old list
    // comes back only if ReplaceAllRecords itself rolls back.
    ASSERT_EQ(
        other.Exec("CREATE TRIGGER Refuse BEFORE INSERT ON SelectiveSyncFolderInfo WHEN NEW.Path = '/bad' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        SQLITE_OK);
    std::vector<SelectiveSyncFolderRecord> list;
    for (int i = 0; i < 150; ++i)
        list.push_back({0, 1, CString(win32::FormatW(L"/new%03d", i).c_str())});
    // With 100 rows to a statement, index 120 falls in the second one. By then the old rows are
    // deleted and 100 new ones written, which is the state that must not remain.
    list[120].Path = L"/bad";
    EXPECT_FALSE(m_table->ReplaceAllRecords(list));
    EXPECT_EQ(Read(), (std::vector<std::wstring>{L"/old1", L"/old2"}));
    // The cached count must go back as well: 2, not 0 or 100.
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 2);

    // The trigger is still in place but refuses only "/bad", so the same list now goes through.
    list[120].Path = L"/good";
    EXPECT_TRUE(m_table->ReplaceAllRecords(list));
    EXPECT_EQ(m_table->GetRecordNumber(), 150);
    // An empty list is a valid replacement and clears the table, whereas InsertMultiDataAtTail
    // answers -1 to one.
    EXPECT_TRUE(m_table->ReplaceAllRecords({}));
    EXPECT_TRUE(Read().empty());
}

TEST_F(SelectiveSyncTableTest, AReplacementOfABusyFileChangesNothing) {
    std::vector<SelectiveSyncFolderRecord> old = Folders({L"/old"});
    ASSERT_TRUE(m_table->ReplaceAllRecords(old));
    Connection other(PosixPath("SelectiveSync.db"));
    // Takes the write lock without changing anything, so the replacement cannot begin writing
    // while this transaction is open.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    // Starts as TRUE so that the FALSE checked below can only come from the call.
    BOOL replaced = TRUE;
    RunWithManualClock([&] { replaced = m_table->ReplaceAllRecords(Folders({L"/new"})); }, 200);
    EXPECT_FALSE(replaced);
    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(Read(), (std::vector<std::wstring>{L"/old"}));
}

} // namespace
