// The items waiting to become online-only: one row per path and directory flag, deleted
// by the trigger bit that queued them, read in pages of twenty.
#include "DatabaseFixture.h"

#include "TelvaConvertFileTable.h"

namespace {

using dbtest::Connection;

// Drives the conversion queue through inserts, paged reads, head reads and deletes, and compares
// the stored rows as short text lines. Insert passes the table a copy, so a test can hand over a
// temporary and does not see changes made to the record. Page returns ids alone, which is enough
// to show where a page begins and ends. A second connection adds rows of one path and flag that
// the table's own insert would have replaced. The trigger constants lie above the low 32 bits, so
// a value cut to 32 bits would become 0.
constexpr LONGLONG kBit32 = 1LL << 32;
// The LL suffix is needed, as shifting a 32-bit int this far is undefined. The value is
// 8589934592, the form in which it appears in the stored rows.
constexpr LONGLONG kBit33 = 1LL << 33;
constexpr LONGLONG kBit34 = 1LL << 34;
constexpr LONGLONG kBit35 = 1LL << 35;

ConvertFileRecord Item(const CString& path, BOOL isDir = FALSE, LONGLONG trigger = kBit32) {
    ConvertFileRecord record;
    record.Path = path;
    record.IsDir = isDir;
    record.TriggerAction = trigger;
    return record;
}

class ConvertFileTableTest : public dbtest::TableTest<CTelvaConvertFileTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Construct("ConvertFile.db", 8, "ConvertFileInfo", L"ConvertFileInfo");
    }
    LONGLONG Insert(const ConvertFileRecord& record) {
        ConvertFileRecord copy = record;
        return m_table->InsertDataAtTail(&copy);
    }
    std::vector<int> Page(int firstId) {
        std::vector<ConvertFileRecord> records;
        // The read must succeed even when the page is empty, such as one that starts past the last
        // id.
        EXPECT_TRUE(m_table->GetDataInfo(records, firstId));
        std::vector<int> ids;
        for (const ConvertFileRecord& record : records)
            ids.push_back(record.File_ID);
        return ids;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (const auto& row :
             Stored("SELECT Path, IsDir, TriggerAction FROM ConvertFileInfo ORDER BY File_ID"))
            rows.push_back(row[0] + "|" + row[1] + "|" + row[2]);
        return rows;
    }
};

// Both ends are included, so Ids(25, 44) holds 20 ids.
std::vector<int> Ids(int first, int last) {
    std::vector<int> ids;
    for (int id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

TEST_F(ConvertFileTableTest, PagesHoldTwentyRowsFromTheFirstIdAsked) {
    EXPECT_TRUE(Page(1).empty());
    ASSERT_EQ(Insert(Item(L"C:\\pair\\f01")), 1);
    Connection other(PosixPath("ConvertFile.db"));
    // The recursion yields 2 to 50, so together with the first insert the ids run from 1 to 50
    // without a gap.
    ASSERT_EQ(
        other.Exec("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                   "INSERT INTO ConvertFileInfo(Path, IsDir, TriggerAction) SELECT 'C:\\pair\\f' || i, 0, "
                   "4294967296 FROM n"),
        SQLITE_OK);
    // Ids start at 1, so -1 and 0 both give the first page.
    EXPECT_EQ(Page(-1), Ids(1, 20));
    EXPECT_EQ(Page(0), Ids(1, 20));
    EXPECT_EQ(Page(25), Ids(25, 44));
    // Only six rows are left from 45 to 50, so the last page is short.
    EXPECT_EQ(Page(45), Ids(45, 50));
    EXPECT_TRUE(Page(51).empty());
}

TEST_F(ConvertFileTableTest, AnItemIsQueuedOncePerDirectoryFlag) {
    ASSERT_EQ(Insert(Item(L"C:\\pair\\it's")), 1);
    ASSERT_EQ(Insert(Item(L"C:\\pair\\it's", TRUE)), 2);
    // The same path and flag replace row 1 under a new id, which moves the item behind the
    // directory row. The triggers are not merged: kBit32 and kBit33 together would be stored as
    // 12884901888.
    ASSERT_EQ(Insert(Item(L"C:\\pair\\it's", FALSE, kBit33)), 3);
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"C:\\pair\\it's|1|4294967296", "C:\\pair\\it's|0|8589934592"}));
    EXPECT_EQ(Stored("SELECT File_ID FROM ConvertFileInfo WHERE IsDir = 0")[0][0], "3");
    ConvertFileRecord empty;
    EXPECT_EQ(m_table->InsertDataAtTail(&empty), -1);
    EXPECT_EQ(m_table->InsertDataAtTail(nullptr), -1);
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 2);
}

TEST_F(ConvertFileTableTest, ATriggerDeletesOnlyTheRowsQueuedByExactlyItsBit) {
    ASSERT_GT(Insert(Item(L"C:\\pair\\a", FALSE, kBit32)), 0);
    // With these additions the four rows hold kBit32, kBit33, both bits together (12884901888) and
    // kBit34.
    Connection other(PosixPath("ConvertFile.db"));
    // Rows of the same path under other triggers, written beside the table's own.
    ASSERT_EQ(other.Exec("INSERT INTO ConvertFileInfo(Path, IsDir, TriggerAction) VALUES"
                         "('C:\\pair\\a', 0, 8589934592), ('C:\\pair\\a', 0, 12884901888), "
                         "('C:\\pair\\a', 0, 17179869184)"),
              SQLITE_OK);
    const LONGLONG only35 = kBit35;
    // No row has this bit, so nothing is removed, and the call still returns true.
    EXPECT_TRUE(m_table->DeleteRecordByPath(L"C:\\pair\\a", FALSE, &only35));
    EXPECT_EQ(Rows().size(), 4u);
    const LONGLONG bits32and33 = kBit32 | kBit33;
    // Two bits are passed but only the kBit32 row goes; the kBit33 row and the combined one stay.
    // The path also matches with forward slashes.
    EXPECT_TRUE(m_table->DeleteRecordByPath(L"C:/pair/a", FALSE, &bits32and33));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"C:\\pair\\a|0|8589934592", "C:\\pair\\a|0|12884901888",
                                                "C:\\pair\\a|0|17179869184"}));
    const LONGLONG bits33and34 = kBit33 | kBit34;
    EXPECT_TRUE(m_table->DeleteRecordByPath(L"C:\\pair\\a", FALSE, &bits33and34));
    // Again a single row goes, from three to two, although both bits had a row of their own.
    EXPECT_EQ(Rows().size(), 2u);
    // A null trigger matches whatever queued the row, but the directory flag must still agree, and
    // these rows are files.
    EXPECT_TRUE(m_table->DeleteRecordByPath(L"C:/pair/a", TRUE, nullptr));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(m_table->DeleteRecordByPath(L"C:/pair/a", FALSE, nullptr));
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(m_table->DeleteRecordByPath(L"", FALSE, nullptr));
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 0);
}

TEST_F(ConvertFileTableTest, TheHeadComesBackWholeAndNumberingRestartsOnAnEmptyTable) {
    ConvertFileRecord out;
    BOOL isEmpty = 0;
    EXPECT_EQ(m_table->GetDataAtHead(&out, &isEmpty, TRUE), 0);
    EXPECT_EQ(isEmpty, 1);

    const CString longPath = L"C:\\pair\\" + CString(std::wstring(3000, L'x').c_str());
    // The low bits sit beside a high one, so losing either half of the 64-bit value would show.
    ASSERT_EQ(Insert(Item(longPath, TRUE, kBit34 | 5)), 1);
    // The row is left in place here because the paged read below needs it too.
    EXPECT_EQ(m_table->GetDataAtHead(&out, &isEmpty, FALSE), 1);
    EXPECT_EQ(out.Path, longPath);
    EXPECT_EQ(out.IsDir, 1);
    EXPECT_EQ(out.TriggerAction, kBit34 | 5);
    EXPECT_EQ(out.File_ID, 1);
    std::vector<ConvertFileRecord> page;
    ASSERT_TRUE(m_table->GetDataInfo(page, 1));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].Path, longPath);
    EXPECT_EQ(m_table->GetDataAtHead(&out, &isEmpty, TRUE), 1);
    EXPECT_TRUE(Rows().empty());

    // The table is empty again, yet numbering goes on at 2; only ResetTable after the full delete
    // brings it back to 1.
    ASSERT_EQ(Insert(Item(L"C:\\pair\\b")), 2);
    ASSERT_EQ(m_table->DeleteAllRecord(), 1);
    m_table->ResetTable();
    EXPECT_EQ(Insert(Item(L"C:\\pair\\c")), 1);
}

} // namespace
