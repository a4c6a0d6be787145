// The queue of conflicts waiting for the conflict pass.
#include "DatabaseFixture.h"

#include "TelvaConflictFileTable.h"

#include <memory>

namespace {

using dbtest::Connection;

// Checks the conflict queue on a database file of its own per test: what it refuses, what it
// writes, how the head is read and removed, and how a queued pair is recognised. The helper
// returns a record that is accepted as it stands, so a test changes just the fields it is about.
// Rows go in through InsertDataAtTail or, for damaged content, through a second connection to the
// same file. Outcomes are compared as return values, captured log lines and raw cells.
std::unique_ptr<ConflictFileRecord> Conflict(const std::wstring& src = L"C:\\pair\\f.txt") {
    auto record = std::make_unique<ConflictFileRecord>();
    wcscpy(record->SrcPathInfo.szPath, src.c_str());
    wcscpy(record->DestPathInfo.szPath, L"/Share/f.txt");
    wcscpy(record->ViewPathInfo.szPath, L"C:\\info\\view\\f.txt");
    record->SyncType = 1;
    return record;
}

class ConflictFileTableTest : public dbtest::TableTest<CTelvaConflictFileTable> {
protected:
    void SetUp() override {
        // The base SetUp must run first, as it makes the scratch folder in which Create opens its
        // file. If Create fails its assertion, GoogleTest skips the test body, so the tests use
        // m_table without a null check.
        TableTest::SetUp();
        Create("ConflictFile.db", 6);
    }
    dbtest::Rows Stored(const char* columns) const {
        // The call is qualified because this method hides the base Stored, which takes a whole
        // statement.
        return TableTest::Stored(std::string("SELECT ") + columns + " FROM ConflictFileInfo");
    }
};

TEST_F(ConflictFileTableTest, RecordsWithoutTheirRequiredPathsAreRefused) {
    auto noView = Conflict();
    noView->ViewPathInfo.szPath[0] = 0;
    EXPECT_EQ(m_table->InsertDataAtTail(noView.get()), -1);
    EXPECT_EQ(LogLines(L"CTelvaConflictFileTable::GetDBString ViewFileName is empty"), 1);

    auto noDestCache = Conflict();
    // The flag alone makes the empty cache path an error; with the flag off, the same record is
    // accepted.
    noDestCache->bUseDestCache = TRUE;
    EXPECT_EQ(m_table->InsertDataAtTail(noDestCache.get()), -1);
    EXPECT_EQ(LogLines(L"CTelvaConflictFileTable::GetDBString DestCacheFileName is empty"), 1);
    EXPECT_EQ(m_table->InsertDataAtTail(nullptr), -1);
    EXPECT_TRUE(Stored("*").empty());
}

TEST_F(ConflictFileTableTest, CachePathsAreWrittenOnlyWhenTheirFlagIsSet) {
    auto record = Conflict();
    wcscpy(record->SrcCachePathInfo.szPath, L"C:\\cache\\src");
    wcscpy(record->DestCachePathInfo.szPath, L"C:\\cache\\dest");
    // Both cache paths are filled but one flag is set, so the source path must be dropped. Its
    // cell is then NULL, not an empty string, which Query would show as "".
    record->bUseDestCache = TRUE;
    ASSERT_EQ(m_table->InsertDataAtTail(record.get()), 1);
    const dbtest::Rows rows = Stored("SrcCacheFileName, DestCacheFileName, bUseSrcCache, bUseDestCache");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"<NULL>", "C:\\cache\\dest", "0", "1"}));
}

TEST_F(ConflictFileTableTest, TheHeadIsReadBackWithFlagsAsStoredAndWholePaths) {
    // 3 + 3000 + 5 = 3008 characters, far beyond MAX_PATH, with an apostrophe that must survive
    // the SQL.
    const std::wstring longPath = L"C:\\" + std::wstring(3000, L'x') + L"\\it's";
    auto record = Conflict(longPath);
    record->SyncType = 2;
    record->IsDuringRestore = TRUE;
    record->bUseSrcCache = TRUE;
    wcscpy(record->SrcCachePathInfo.szPath, L"C:\\cache\\f.txt");
    ASSERT_EQ(m_table->InsertDataAtTail(record.get()), 1);
    Connection other(PosixPath("ConflictFile.db"));
    // A stored 7 must read back as 1 in the flag UpdateView, while the SyncType of 2 comes back
    // unchanged.
    ASSERT_EQ(other.Exec("UPDATE ConflictFileInfo SET UpdateView = 7"), SQLITE_OK);

    auto out = std::make_unique<ConflictFileRecord>();
    // Starts at 1 so that the 0 checked afterwards proves the call wrote it.
    BOOL isEmpty = 1;
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, FALSE), 1);
    EXPECT_EQ(isEmpty, 0);
    EXPECT_EQ(std::wstring(out->SrcPathInfo.szPath), longPath);
    EXPECT_STREQ(out->DestPathInfo.szPath, L"/Share/f.txt");
    EXPECT_STREQ(out->ViewPathInfo.szPath, L"C:\\info\\view\\f.txt");
    EXPECT_STREQ(out->SrcCachePathInfo.szPath, L"C:\\cache\\f.txt");
    EXPECT_STREQ(out->DestCachePathInfo.szPath, L"");
    EXPECT_EQ(out->UpdateView, 1);
    EXPECT_EQ(out->IsDuringRestore, 1);
    EXPECT_EQ(out->bUseSrcCache, 1);
    EXPECT_EQ(out->bUseDestCache, 0);
    EXPECT_EQ(out->SyncType, 2);

    // Without the delete flag the conflict stays queued until the pass deletes it by id.
    auto again = std::make_unique<ConflictFileRecord>();
    EXPECT_EQ(m_table->GetDataAtHead(again.get(), &isEmpty, FALSE), 1);
    EXPECT_EQ(m_table->DeleteRecordByID(1), 1);
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 0);
    EXPECT_EQ(m_table->GetDataAtHead(again.get(), &isEmpty, FALSE), 0);
    EXPECT_EQ(isEmpty, 1);
}

TEST_F(ConflictFileTableTest, AWaitingConflictIsFoundByItsTwoFilesInEitherOrder) {
    ASSERT_EQ(m_table->InsertDataAtTail(Conflict(L"C:\\pair\\it's.txt").get()), 1);
    EXPECT_TRUE(m_table->IsDuplicate(L"C:\\pair\\it's.txt", L"/Share/f.txt"));
    // The row holds the local path as source and the share path as destination, so this call
    // matches it crosswise.
    EXPECT_TRUE(m_table->IsDuplicate(L"/Share/f.txt", L"C:\\pair\\it's.txt")) << "the other side's scan";
    // Both paths must match; one in common is not enough.
    EXPECT_FALSE(m_table->IsDuplicate(L"C:\\pair\\it's.txt", L"/Share/g.txt"));
    EXPECT_FALSE(m_table->IsDuplicate(L"", L"/Share/f.txt"));
    EXPECT_EQ(m_table->DeleteRecordByID(1), 1);
    EXPECT_FALSE(m_table->IsDuplicate(L"C:\\pair\\it's.txt", L"/Share/f.txt")) << "settled";
}

TEST_F(ConflictFileTableTest, DamagedRowsAreTakenByIdWithEmptyPaths) {
    Connection other(PosixPath("ConflictFile.db"));
    // A stored path that the record cannot hold whole, and a row missing its view path.
    const std::string tooLong(SYNC_PATH_INFO_PATH_CHARS, 'y');
    // The three damaged rows get the ids 1, 2 and 3, which the reads below return in that order.
    ASSERT_EQ(other.Exec("INSERT INTO ConflictFileInfo(SrcFileName, DestFileName, ViewFileName, UpdateView) "
                         "VALUES('/a', '" +
                         tooLong + "', '/v', 1)"),
              SQLITE_OK);
    ASSERT_EQ(other.Exec("INSERT INTO ConflictFileInfo(SrcFileName, DestFileName, SrcCacheFileName) "
                         "VALUES('/a', '/b', '" +
                         tooLong + "')"),
              SQLITE_OK);
    ASSERT_EQ(
        other.Exec("INSERT INTO ConflictFileInfo(SrcFileName, DestFileName, ViewFileName, SrcCacheFileName) "
                   "VALUES('/a', '/b', '/v', '" +
                   tooLong + "')"),
        SQLITE_OK);

    auto out = std::make_unique<ConflictFileRecord>();
    BOOL isEmpty = 0;
    // The id comes back and the row is removed although its content is unusable; a damaged head
    // that stayed would be returned by every later read.
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), 1);
    // One overlong path empties the whole record: the source '/a' would fit, and UpdateView was
    // stored as 1.
    EXPECT_STREQ(out->SrcPathInfo.szPath, L"");
    EXPECT_STREQ(out->DestPathInfo.szPath, L"");
    EXPECT_EQ(out->UpdateView, 0);

    // A marker value: for a row without its view path the call returns the id but does not fill in
    // SyncType.
    out->SyncType = 9;
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), 2);
    EXPECT_EQ(out->SyncType, 9); // left as passed
    EXPECT_EQ(LogLines(L"Conflict file incorrect(pSrcPathName/pDestPathName/pViewPathName is NULL)"), 1);

    // An overlong cache path counts like an overlong main path, so the source stays empty here
    // too.
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), 3);
    EXPECT_STREQ(out->SrcPathInfo.szPath, L"");
    EXPECT_STREQ(out->SrcCachePathInfo.szPath, L"");
    EXPECT_EQ(m_table->GetRecordNumber(), 0);
}

} // namespace
