// The items named differently on the PC and on the NAS: one row per NAS path, removed and
// renamed below a folder, read and changed by column flags.
#include "DatabaseFixture.h"

#include "TelvaSpecialCharFileTable.h"

namespace {

using dbtest::Connection;

// An item under its NAS path and local path; the names are the last components.
SpecialCharFileRecord Item(const CString& nasPath, const CString& localPath, int isDir = 0) {
    // Splits at the last separator: "/s/a" gives the folder "/s" and the name "a". An item
    // directly below the root, such as "/x", gets an empty folder.
    SpecialCharFileRecord record;
    record.DestFullPath = nasPath;
    record.SrcFullPath = localPath;
    record.Path = nasPath.Left(nasPath.ReverseFind(L'/'));
    record.DestFileName = nasPath.Mid(nasPath.ReverseFind(L'/') + 1);
    record.SrcFileName = localPath.Mid(localPath.ReverseFind(L'\\') + 1);
    record.IsDir = isDir;
    return record;
}

class SpecialCharFileTableTest : public dbtest::TableTest<CTelvaSpecialCharFileTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Construct("SpecialCharFile.db", 8, "SpecialCharInfo", L"SpecialCharInfo");
    }
    // InsertDataAtTail takes a pointer to a non-const record. The cast lets tests pass the
    // temporary that Item returns, which is not a const object itself.
    LONGLONG Insert(const SpecialCharFileRecord& record) {
        return m_table->InsertDataAtTail(const_cast<SpecialCharFileRecord*>(&record));
    }
    // NAS path | local path | folder of every row, in NAS path order.
    std::vector<std::string> Rows() const {
        // Paths compare by character code, so capitals come first: "/A/h" stands before "/a/g" in
        // the expected lists.
        std::vector<std::string> rows;
        for (const auto& row :
             Stored("SELECT DestFullPath, SrcFullPath, Path FROM SpecialCharInfo ORDER BY DestFullPath"))
            rows.push_back(row[0] + "|" + row[1] + "|" + row[2]);
        return rows;
    }
};

TEST_F(SpecialCharFileTableTest, AnInsertReplacesTheRowOfItsNasPath) {
    ASSERT_GT(Insert(Item(L"/s/it's\uFF1F", L"C:\\p\\it's?")), 0);
    // Same NAS path with another local path: one row must remain, holding the newer local path.
    ASSERT_GT(Insert(Item(L"/s/it's\uFF1F", L"C:\\p\\other")), 0);
    // The three escaped bytes are the UTF-8 form of U+FF1F, since Stored returns the text as
    // bytes.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"/s/it's\xEF\xBC\x9F|C:\\p\\other|/s"}));
    SpecialCharFileRecord noName = Item(L"/s/it's\uFF1F", L"C:\\p\\x");
    noName.SrcFileName.Empty();
    EXPECT_EQ(Insert(noName), -1);
    // The refused insert still costs the earlier row: the row of that NAS path is gone although -1
    // came back. A caller cannot take -1 to mean that nothing changed.
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(
        LogLines(L"CTelvaSpecialCharFileTable::InsertDataAtTail strPath(/s) SrcFileName() DestFileName(it's"),
        1);
}

TEST_F(SpecialCharFileTableTest, GetDataSkipsIncompleteRowsWithoutCarryingValuesOver) {
    ASSERT_GT(Insert(Item(L"/s/a", L"C:\\p\\a", 1)), 0);
    Connection other(PosixPath("SpecialCharFile.db"));
    // Leaves SrcFullPath NULL and places the incomplete row between two complete ones, so a value
    // left over from "/s/a" would show up in this row or the next.
    ASSERT_EQ(other.Exec("INSERT INTO SpecialCharInfo(DestFullPath, Path, DestFileName, SrcFileName, IsDir) "
                         "VALUES('/s/b', '/s', 'b', 'b', 0)"),
              SQLITE_OK);
    ASSERT_GT(Insert(Item(L"/s/c", L"C:\\p\\c")), 0);
    std::vector<SpecialCharFileRecord> records;
    ASSERT_TRUE(m_table->GetData(records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].DestFullPath, L"/s/a");
    // The first row is a folder and the last is not, so an IsDir carried over would read 1 for
    // "/s/c" instead of the 0 checked below.
    EXPECT_EQ(records[0].IsDir, 1);
    EXPECT_EQ(records[1].SrcFullPath, L"C:\\p\\c");
    SpecialCharFileRecord copy;
    copy = &records[1];
    // Assigning a null pointer leaves the record as it was, so the values copied from "/s/c" are
    // still there afterwards.
    copy = static_cast<const SpecialCharFileRecord*>(nullptr);
    EXPECT_EQ(copy.DestFullPath, L"/s/c");
    EXPECT_EQ(copy.IsDir, 0);
    // The empty third group is the missing local path. Had the previous row's value been kept,
    // "C:\p\a" would stand there.
    EXPECT_EQ(LogLines(L"CTelvaSpecialCharFileTable::GetData Invalid data(/s)(b)()(/s/b)(b)(0)"), 1);
}

TEST_F(SpecialCharFileTableTest, RemovePathTakesOnlyTheRowsBelowTheFolder) {
    // Holds the folder itself, a child, a grandchild, a sibling that shares the prefix ("/a/bc"),
    // a folder that an unescaped "a_b" would match ("/a/axb"), and a path that differs in case.
    for (const auto& [nas, local] :
         {std::pair{L"/a/b", L"C:\\x\\b"}, std::pair{L"/a/b/c", L"C:\\x\\b\\c"},
          std::pair{L"/a/b/c/d", L"C:\\x\\b\\c\\d"}, std::pair{L"/a/bc", L"C:\\x\\bc"},
          std::pair{L"/a/axb/e", L"C:\\x\\axb\\e"}, std::pair{L"/A/B/f", L"C:\\y\\f"}})
        ASSERT_GT(Insert(Item(nas, local)), 0);
    // Removes "/a/b/c", "/a/b/c/d" and, because case is ignored, "/A/B/f". The row of "/a/b"
    // itself stays, since only rows below the folder go.
    ASSERT_TRUE(m_table->RemovePath(L"/a/b", L'/'));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"/a/axb/e|C:\\x\\axb\\e|/a/axb", "/a/b|C:\\x\\b|/a",
                                                "/a/bc|C:\\x\\bc|/a"}));
    // A folder named with an underscore reaches no other folder.
    ASSERT_TRUE(m_table->RemovePath(L"/a/a_b/", L'/'));
    // The separator chooses the column: a slash compares NAS paths, a backslash local paths. An
    // underscore in a LIKE pattern matches one character of any kind, so it has to be escaped or
    // "axb" would go too. Matching no row still counts as success.
    ASSERT_TRUE(m_table->RemovePath(L"C:\\x\\a_b", L'\\'));
    EXPECT_EQ(Rows().size(), 3u);
    ASSERT_TRUE(m_table->RemovePath(L"C:\\x\\axb", L'\\'));
    EXPECT_EQ(Rows().size(), 2u);
    // A separator other than the two, or an empty folder, is refused and removes nothing, as the
    // count of 2 below confirms.
    EXPECT_FALSE(m_table->RemovePath(L"/a", L'|'));
    EXPECT_FALSE(m_table->RemovePath(L"", L'/'));
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 2);
}

TEST_F(SpecialCharFileTableTest, RenamePathMovesTheRowsBelowAFolderRenamedOnBothSides) {
    ASSERT_GT(Insert(Item(L"/a/s/f", L"C:\\x\\a\\s\\f")), 0);
    // Below "/a" on the NAS but elsewhere on the PC, so the rename must leave it alone: both paths
    // of a row have to lie below the old folders.
    ASSERT_GT(Insert(Item(L"/a/g", L"D:\\elsewhere\\g")), 0);
    // Differs from the renamed folder only in case and must stay. Renaming respects case, whereas
    // RemovePath ignores it.
    ASSERT_GT(Insert(Item(L"/A/h", L"C:\\x\\A\\h")), 0);
    // For "/a/s/f" three columns change together: the NAS path, the local path and the folder,
    // which becomes "/z/s". The two names stay "f".
    EXPECT_TRUE(m_table->RenamePath(L"C:\\x\\a", L"C:\\x\\z", L"/a", L"/z"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"/A/h|C:\\x\\A\\h|/A", "/a/g|D:\\elsewhere\\g|/a",
                                                "/z/s/f|C:\\x\\z\\s\\f|/z/s"}));
    std::vector<SpecialCharFileRecord> records;
    SpecialCharFileRecord criteria;
    criteria.DestFullPath = L"/z/s/f";
    // A true result means that at least one row was found, which is why records[0] can be read
    // without a check of the size.
    ASSERT_TRUE(m_table->GetDataByFlags(criteria, records, TELVA_DB_SPECIAL_CHAR_FILE_FULLDESTPATH));
    EXPECT_EQ(records[0].SrcFileName, L"f");
    EXPECT_EQ(records[0].DestFileName, L"f");
    // No row lies below "/q", and that is reported as false, unlike RemovePath, which returns true
    // when nothing matches.
    EXPECT_FALSE(m_table->RenamePath(L"C:\\x\\q", L"C:\\x\\r", L"/q", L"/r"));
    EXPECT_FALSE(m_table->RenamePath(L"", L"C:\\x\\r", L"/q", L"/r"));
}

TEST_F(SpecialCharFileTableTest, UpdatesAndReadsByFlags) {
    ASSERT_GT(Insert(Item(L"/s/a", L"C:\\p\\a")), 0);
    ASSERT_GT(Insert(Item(L"/s/b", L"C:\\p\\b", 1)), 0);
    SpecialCharFileRecord change;
    change.IsDir = 2;
    // IsDir is checked before it is written: 2 is refused, while 1 is accepted in the next update.
    EXPECT_FALSE(m_table->UpdateDataByFlags(L"/s/a", TELVA_DB_SPECIAL_CHAR_FILE_ISDIR, change));
    change.IsDir = 1;
    change.SrcFileName = L"it's";
    EXPECT_TRUE(m_table->UpdateDataByFlags(
        L"/s/a", TELVA_DB_SPECIAL_CHAR_FILE_ISDIR | TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME, change));
    EXPECT_FALSE(m_table->UpdateDataByFlags(L"/s/a", TELVA_DB_SPECIAL_CHAR_FILE_PATH, change)); // empty value
    // The DestFileName of this record was not set either, so this update has an empty value as
    // well.
    EXPECT_FALSE(m_table->UpdateDataByFlags(L"/s/a", TELVA_DB_SPECIAL_CHAR_FILE_DESTFILENAME, change));

    // Starts with one record in the vector to show that a refused read also empties it.
    std::vector<SpecialCharFileRecord> records{SpecialCharFileRecord()};
    SpecialCharFileRecord criteria;
    EXPECT_FALSE(m_table->GetDataByFlags(criteria, records, 0));
    EXPECT_TRUE(records.empty());
    // Two rows match: "/s/b" was inserted with IsDir 1 and "/s/a" was changed to 1 above.
    criteria.IsDir = 1;
    criteria.Path = L"/s";
    ASSERT_TRUE(m_table->GetDataByFlags(criteria, records,
                                        TELVA_DB_SPECIAL_CHAR_FILE_ISDIR | TELVA_DB_SPECIAL_CHAR_FILE_PATH));
    ASSERT_EQ(records.size(), 2u);
    criteria.SrcFileName = L"it's";
    // IsDir and Path are still filled in, but without their flags they play no part. The result is
    // one row, not three, because the vector is refilled and not appended to.
    ASSERT_TRUE(m_table->GetDataByFlags(criteria, records, TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].DestFullPath, L"/s/a");
    criteria.SrcFileName = L"IT's";
    // Names compare with case, and a search that finds no row returns false.
    EXPECT_FALSE(m_table->GetDataByFlags(criteria, records, TELVA_DB_SPECIAL_CHAR_FILE_SRCFILENAME));
    criteria.DestFileName.Empty();
    EXPECT_FALSE(m_table->GetDataByFlags(criteria, records, TELVA_DB_SPECIAL_CHAR_FILE_DESTFILENAME));
    EXPECT_EQ(LogLines(L"CTelvaSpecialCharFileTable::GetDataByFlags(10) strDestFileName invalid parameter"),
              1);
}

TEST_F(SpecialCharFileTableTest, ClearDataRemovesOnlyRowsWhoseKindWasNeverSet) {
    // Inserts one row for each of the kinds -1, 0 and 1. ClearData must take the -1 row and leave
    // the other two.
    ASSERT_GT(Insert(Item(L"/s/a", L"C:\\p\\a", -1)), 0);
    ASSERT_GT(Insert(Item(L"/s/b", L"C:\\p\\b", 0)), 0);
    ASSERT_GT(Insert(Item(L"/s/c", L"C:\\p\\c", 1)), 0);
    EXPECT_TRUE(m_table->ClearData());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"/s/b|C:\\p\\b|/s", "/s/c|C:\\p\\c|/s"}));
    EXPECT_TRUE(m_table->DeleteRecordByInfo(L"/s/b"));
    EXPECT_FALSE(m_table->DeleteRecordByInfo(L""));
    // Two rows were left after ClearData and one was deleted by its path. The call with an empty
    // path must not have removed another.
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 1);
}

} // namespace
