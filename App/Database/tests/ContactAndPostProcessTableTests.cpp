// The contact e-mail table and the post-process table: one row per key, a replacing
// insert, and reads that skip rows without a key.
#include "DatabaseFixture.h"

#include "TelvaContactEmailTable.h"
#include "TelvaPostProcessFileTable.h"

namespace {

using dbtest::Connection;

// Tests two keyed tables, contacts by address and post-process notes by destination path, each on
// its own scratch file. They treat a repeated key differently: the contact table refuses the
// second insert and keeps the old row, while the post-process table replaces it. Rows without a
// usable key or type come from a second connection; GetData leaves them out, yet
// GetCachedRecordNumber counts them. One fixture opens its table through Create and the other
// through Construct, so both ways of attaching a table are used.
class ContactEmailTableTest : public dbtest::TableTest<CTelvaContactEmailTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("ContactEmail.db", 5);
    }
    std::vector<ContactEmailRecord> Read() {
        std::vector<ContactEmailRecord> contacts;
        // The result is dropped, so a failed read shows up as a wrong number of contacts in the
        // caller.
        m_table->GetData(contacts);
        return contacts;
    }
};

TEST_F(ContactEmailTableTest, AnAddressIsStoredOnce) {
    const ContactEmailRecord ann{L"Ann", L"ann@example.com"};
    EXPECT_EQ(m_table->InsertDataAtTail(&ann), 1);
    const ContactEmailRecord again{L"Other", L"ann@example.com"};
    EXPECT_EQ(m_table->InsertDataAtTail(&again), -1);
    EXPECT_EQ(m_table->InsertDataAtTail(static_cast<const ContactEmailRecord*>(nullptr)), -1);
    const std::vector<ContactEmailRecord> contacts = Read();
    ASSERT_EQ(contacts.size(), 1u);
    // The refused insert must not have changed the name of the existing row.
    EXPECT_EQ(contacts[0].Name, L"Ann");
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 1);
}

TEST_F(ContactEmailTableTest, ContactsComeBackInOrderWithOnlyTheirOwnNames) {
    // The nameless contact follows a named one, so a reader that kept the previous name would
    // return it here. The other two carry characters beyond ASCII and apostrophes through the
    // insert and the read.
    const ContactEmailRecord records[] = {{L"J\u00fcrgen \u738b", L"j@example.com"},
                                          {L"", L"noname@example.com"},
                                          {L"O'Hara", L"o'hara@example.com"}};
    for (const ContactEmailRecord& record : records)
        ASSERT_GT(m_table->InsertDataAtTail(&record), 0);
    Connection other(PosixPath("ContactEmail.db"));
    ASSERT_EQ(other.Exec("INSERT INTO ContactEmail(Email, Name) VALUES('', 'no address')"), SQLITE_OK);
    const std::vector<ContactEmailRecord> contacts = Read();
    ASSERT_EQ(contacts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(contacts[i].Email, records[i].Email);
        EXPECT_EQ(contacts[i].Name, records[i].Name);
    }
    // An empty name is stored as an empty string; a NULL cell would read as "<NULL>".
    EXPECT_EQ(Stored("SELECT Name FROM ContactEmail WHERE Email = 'noname@example.com'")[0][0], "");

    EXPECT_TRUE(m_table->DeleteRecordByEmail(L"o'hara@example.com"));
    // Deleting an unknown address succeeds without removing anything, whereas an empty address is
    // refused.
    EXPECT_TRUE(m_table->DeleteRecordByEmail(L"nobody@example.com"));
    EXPECT_FALSE(m_table->DeleteRecordByEmail(L""));
    // Four rows less the deleted one leave three, of which the one without address is not
    // returned.
    EXPECT_EQ(Read().size(), 2u);
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 3); // the row without address counts
}

TEST_F(ContactEmailTableTest, SchemaVersionZeroBecomesOneAndANewerOneFails) {
    int version = 0;
    // A new SQLite file has user_version 0, so the 1 was written when SetUp opened the table.
    EXPECT_EQ(m_table->GetSchemaVersion(&version), 1);
    EXPECT_EQ(version, 1);
    {
        Connection other(PosixPath("Newer.db"));
        ASSERT_EQ(other.Exec("PRAGMA user_version = 2"), SQLITE_OK);
    }
    CTelvaDB newer;
    // Connecting works; it is Initialize that rejects version 2, and Open turns that into nullptr.
    EXPECT_EQ(Open<CTelvaContactEmailTable>(newer, "Newer.db", 5), nullptr);
    EXPECT_EQ(LogLines(L"CTelvaContactEmailTable::Initialize failed(version(2) not match)"), 1);
    // Open does not disconnect when it fails, so the test closes the database itself.
    EXPECT_EQ(newer.DBDisconnect(), 1);
}

class PostProcessFileTableTest : public dbtest::TableTest<CTelvaPostProcessFileTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Construct("PostProcessFile.db", 8, "PostProcessFileInfo", L"PostProcessFileInfo");
    }
    dbtest::Rows Stored() const {
        // The rowid order makes the result predictable when there are several rows.
        return TableTest::Stored("SELECT DestFullPath, Type, IsDir FROM PostProcessFileInfo ORDER BY rowid");
    }
};

PostProcessFileRecord Note(const wchar_t* path, int type, int isDir) {
    PostProcessFileRecord record;
    record.DestFullPath = path;
    record.Type = type;
    record.IsDir = isDir;
    return record;
}

TEST_F(PostProcessFileTableTest, APathIsStoredWithoutItsTrailingSlashAndReplaced) {
    PostProcessFileRecord record = Note(L"/Share/a/", 1, 1);
    EXPECT_GT(m_table->InsertDataAtTail(&record), 0);
    // The insert trims the caller's own record, so the second insert below already passes the path
    // without its slash.
    EXPECT_EQ(record.DestFullPath, L"/Share/a");
    record.Type = 2;
    EXPECT_GT(m_table->InsertDataAtTail(&record), 0);
    EXPECT_EQ(Stored(), (dbtest::Rows{{"/Share/a", "2", "1"}}));
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 1);
}

TEST_F(PostProcessFileTableTest, ARefusedRecordStillRemovesTheRowOfItsPath) {
    PostProcessFileRecord record = Note(L"/Share/it's", 1, 0);
    ASSERT_GT(m_table->InsertDataAtTail(&record), 0);
    record.Type = 0;
    // The row of the path is deleted before the type is checked. A caller whose record is refused
    // has therefore also lost the earlier row.
    EXPECT_EQ(m_table->InsertDataAtTail(&record), -1);
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(
        LogLines(L"CTelvaPostProcessFileTable::InsertDataAtTail invalid parameters DestFullPath(/Share/it's) "
                 L"type(0) IsDir(0)"),
        1);
    PostProcessFileRecord empty;
    // Type 1 was accepted above, so the type is not what gets this record refused.
    empty.Type = 1;
    EXPECT_EQ(m_table->InsertDataAtTail(&empty), -1);
    EXPECT_EQ(m_table->InsertDataAtTail(nullptr), -1);
}

TEST_F(PostProcessFileTableTest, GetDataSkipsRowsWithoutTypeOrPathAndCarriesNothingOver) {
    std::vector<PostProcessFileRecord> records;
    // An empty table is a success with no records, not a failure.
    EXPECT_TRUE(m_table->GetData(records));
    EXPECT_TRUE(records.empty());

    Connection other(PosixPath("PostProcessFile.db"));
    ASSERT_EQ(other.Exec("INSERT INTO PostProcessFileInfo(DestFullPath, Type, IsDir) VALUES"
                         "('/one', 1, 1), ('/zero', 0, 0), ('', 3, 1), ('/two', 5, NULL)"),
              SQLITE_OK);
    ASSERT_TRUE(m_table->GetData(records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].DestFullPath, L"/one");
    EXPECT_EQ(records[0].Type, 1);
    EXPECT_EQ(records[0].IsDir, 1);
    EXPECT_EQ(records[1].DestFullPath, L"/two");
    EXPECT_EQ(records[1].Type, 5);
    // A NULL IsDir reads as -1; the 1 of the rows before it must not carry over.
    EXPECT_EQ(records[1].IsDir, -1);
    EXPECT_EQ(LogLines(L"CTelvaPostProcessFileTable::GetData Invalid data(/zero)(0)(0)"), 1);

    EXPECT_TRUE(m_table->DeleteRecordByInfo(L"/one"));
    EXPECT_FALSE(m_table->DeleteRecordByInfo(L""));
    ASSERT_TRUE(m_table->GetData(records));
    // The vector still held two records from the first read, so a size of 1 shows that GetData
    // replaces its content instead of appending.
    ASSERT_EQ(records.size(), 1u);
    // Four rows less '/one' leave three, including the two that GetData skips.
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 3);
}

} // namespace
