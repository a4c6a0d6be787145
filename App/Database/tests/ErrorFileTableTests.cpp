// The files of a folder pair that failed to synchronise.
#include "DatabaseFixture.h"

#include "TelvaErrorFileTable.h"

namespace {

using dbtest::Connection;

// Covers the table of failed files: replacing inserts, slash conversion, deletes with and without
// an error code, and both ways of reading. The helper sets path and code, and a test fills further
// fields itself where they matter. A second connection adds rows with missing or odd values, or a
// second row for a path that the table's insert would have replaced. The two readers differ on a
// row without a path: GetData leaves it out, while GetDataAtHead returns its id and can remove it,
// so the queue moves on.
ErrorFileRecord Failure(const wchar_t* path, int code) {
    ErrorFileRecord row;
    row.PathName = path;
    row.ErrorCode = code;
    return row;
}

class ErrorFileTableTest : public dbtest::TableTest<CTelvaErrorFileTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        // The session constructs this table itself.
        Construct("ErrorFile.db", 7, "ErrorFileInfo", L"ErrorFileInfo");
    }
    dbtest::Rows Stored() const {
        // Sorting by File_ID gives insertion order, which the checks by row index rely on.
        return TableTest::Stored("SELECT PathName, ErrorCode, FileSize, FileLastWriteTime FROM ErrorFileInfo "
                                 "ORDER BY File_ID");
    }
};

TEST_F(ErrorFileTableTest, ASecondFailureOfAPathReplacesItsRow) {
    ErrorFileRecord first = Failure(L"C:\\pair\\a.txt", 5);
    first.FileSize = 0;
    // A nonzero time that the second record does not set, so the 0 found later shows that the row
    // was replaced as a whole and not merged.
    first.FileLastWriteTime = -133000000000000000LL;
    ASSERT_GT(m_table->InsertDataAtTail(&first), 0);
    ErrorFileRecord second = Failure(L"C:\\pair\\a.txt", 32);
    // 8589934592, a size that does not fit in 32 bits.
    second.FileSize = 1LL << 33;
    ASSERT_GT(m_table->InsertDataAtTail(&second), 0);
    const dbtest::Rows rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"C:\\pair\\a.txt", "32", "8589934592", "0"}));
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 1);

    ErrorFileRecord empty = Failure(L"", 1);
    EXPECT_EQ(m_table->InsertDataAtTail(&empty), -1);
    EXPECT_EQ(m_table->InsertDataAtTail(nullptr), -1);
}

TEST_F(ErrorFileTableTest, ForwardSlashesAreStoredMatchedAndDeletedAsBackSlashes) {
    ErrorFileRecord row = Failure(L"a/b", 5);
    ASSERT_GT(m_table->InsertDataAtTail(&row), 0);
    // The insert converts the caller's own record, not just the stored text.
    EXPECT_EQ(row.PathName, L"a\\b");
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0][0], "a\\b");

    // The other spelling names the same file, so it must replace the row instead of adding one.
    ErrorFileRecord again = Failure(L"a\\b", 6);
    ASSERT_GT(m_table->InsertDataAtTail(&again), 0);
    ASSERT_EQ(Stored().size(), 1u);
    // The delete converts its argument as well, and a null code matches whatever code is stored.
    EXPECT_TRUE(m_table->DeleteRecordByInfo(L"a/b", nullptr));
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 0);
}

TEST_F(ErrorFileTableTest, ADeleteWithAnErrorCodeRemovesOnlyThatRow) {
    ErrorFileRecord row = Failure(L"x\\it's", 5);
    ASSERT_GT(m_table->InsertDataAtTail(&row), 0);
    Connection other(PosixPath("ErrorFile.db"));
    // Gives the path a second row, which the table's own insert would not leave in place. The
    // doubled apostrophe is SQL's way of writing one inside a string.
    ASSERT_EQ(other.Exec("INSERT INTO ErrorFileInfo(PathName, ErrorCode) VALUES('x\\it''s', 7)"), SQLITE_OK);

    const int code = 5;
    const int absent = 9;
    // The call succeeds although no row has code 9, so its result does not tell whether a row was
    // removed.
    EXPECT_TRUE(m_table->DeleteRecordByInfo(L"x\\it's", &absent));
    EXPECT_EQ(Stored().size(), 2u);
    EXPECT_TRUE(m_table->DeleteRecordByInfo(L"x\\it's", &code));
    const dbtest::Rows rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "7");

    // Without a path the delete is refused, even though a null code would match any error.
    EXPECT_FALSE(m_table->DeleteRecordByInfo(L"", nullptr));
    EXPECT_FALSE(m_table->DeleteRecordByInfo(nullptr, nullptr));
}

TEST_F(ErrorFileTableTest, GetDataSkipsRowsWithoutPathAndCarriesNothingOver) {
    ErrorFileRecord full = Failure(L"c:\\one", 5);
    // All further fields get nonzero values, so anything carried over into the next record would
    // show.
    full.IsFolder = 1;
    full.UpdateFrom = 2;
    full.FileSize = 123;
    full.FileLastWriteTime = 456;
    ASSERT_GT(m_table->InsertDataAtTail(&full), 0);
    Connection other(PosixPath("ErrorFile.db"));
    ASSERT_EQ(other.Exec("INSERT INTO ErrorFileInfo(ErrorCode) VALUES(8)"), SQLITE_OK);
    // The empty text in the FileSize column must read as 0.
    ASSERT_EQ(other.Exec("INSERT INTO ErrorFileInfo(PathName, FileSize) VALUES('c:\\two', '')"), SQLITE_OK);

    std::vector<ErrorFileRecord> rows;
    ASSERT_TRUE(m_table->GetData(rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].PathName, L"c:\\one");
    EXPECT_EQ(rows[0].File_ID, 1);
    EXPECT_EQ(rows[0].IsFolder, 1);
    EXPECT_EQ(rows[0].ErrorCode, 5);
    EXPECT_EQ(rows[0].UpdateFrom, 2);
    EXPECT_EQ(rows[0].FileSize, 123);
    EXPECT_EQ(rows[0].FileLastWriteTime, 456);
    EXPECT_EQ(rows[1].PathName, L"c:\\two");
    // The pathless row took id 2, so an id cannot be worked out from the position in the vector.
    EXPECT_EQ(rows[1].File_ID, 3);
    EXPECT_EQ(rows[1].IsFolder, 0);
    // A missing code reads as -1, unlike the other missing numbers, which read as 0.
    EXPECT_EQ(rows[1].ErrorCode, -1);
    EXPECT_EQ(rows[1].UpdateFrom, 0);
    EXPECT_EQ(rows[1].FileSize, 0);
    EXPECT_EQ(rows[1].FileLastWriteTime, 0);
}

TEST_F(ErrorFileTableTest, TheHeadComesBackWholeAndARowWithoutPathIsStillTaken) {
    const std::wstring longPath = L"C:\\" + std::wstring(3000, L'p');
    ErrorFileRecord row = Failure(longPath.c_str(), 112);
    row.FileSize = 99;
    // Larger than 32 bits, so a shortened time would be noticed.
    row.FileLastWriteTime = 1234567890123LL;
    row.IsFolder = 1;
    row.UpdateFrom = 3;
    ASSERT_EQ(m_table->InsertDataAtTail(&row), 1);
    Connection other(PosixPath("ErrorFile.db"));
    ASSERT_EQ(other.Exec("INSERT INTO ErrorFileInfo(ErrorCode) VALUES(4)"), SQLITE_OK);

    ErrorFileRecord out;
    // Starts at the opposite of the expected value, so the check shows that the call sets it.
    BOOL isEmpty = 1;
    EXPECT_EQ(m_table->GetDataAtHead(&out, &isEmpty, FALSE), 1);
    EXPECT_EQ(isEmpty, 0);
    EXPECT_EQ(out.PathName, longPath.c_str());
    EXPECT_EQ(out.FileSize, 99);
    EXPECT_EQ(out.FileLastWriteTime, 1234567890123LL);
    EXPECT_EQ(out.IsFolder, 1);
    EXPECT_EQ(out.ErrorCode, 112);
    EXPECT_EQ(out.UpdateFrom, 3);
    // The read left the row in place, so it is removed by the id that the read returned.
    EXPECT_EQ(m_table->DeleteRecordByID(1), 1);

    ErrorFileRecord damaged;
    // The id is returned although the record is unusable, and the delete flag takes the row out.
    EXPECT_EQ(m_table->GetDataAtHead(&damaged, &isEmpty, TRUE), 2);
    EXPECT_TRUE(damaged.PathName.IsEmpty());
    EXPECT_EQ(damaged.ErrorCode, -1);
    EXPECT_EQ(
        LogLines(
            L"CTelvaErrorFileTable::GetDataAtHead ErrorFileInformation incorrect(PathName is NULL)(LogID=0)"),
        1);
    // Returns 0 with isEmpty set, which confirms that the damaged row is gone and no longer blocks
    // the head.
    EXPECT_EQ(m_table->GetDataAtHead(&damaged, &isEmpty, TRUE), 0);
    EXPECT_EQ(isEmpty, 1);
}

} // namespace
