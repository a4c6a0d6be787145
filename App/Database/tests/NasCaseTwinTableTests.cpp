// The NAS case twins' table: a second table of the post-process file, paths kept exactly as
// spelt, moved with a rename of a folder above them, and a file written before the table
// existed opening with its rows intact.
#include "DatabaseFixture.h"

#include "TelvaNasCaseTwinTable.h"
#include "TelvaPostProcessFileTable.h"

namespace {

using dbtest::Connection;

class NasCaseTwinTableTest : public dbtest::TableTest<CTelvaNasCaseTwinTable> {
protected:
    // Number 12 gives the twins' table, which lives in the same file as table 11, the post-process
    // files.
    void SetUp() override {
        TableTest::SetUp();
        Create("PostProcessFile.db", 12);
    }
    // Copies the paths into standard strings so that whole lists can be compared. The order is
    // part of what the tests check.
    std::vector<std::wstring> Paths() {
        std::vector<CString> paths;
        EXPECT_TRUE(m_table->GetPaths(paths));
        std::vector<std::wstring> out;
        for (const CString& path : paths)
            out.emplace_back(static_cast<LPCWSTR>(path));
        return out;
    }
};

TEST_F(NasCaseTwinTableTest, PathsAreKeptOnceInTheirOwnSpellingAndGoOneByOne) {
    // Adding a path again succeeds without a second row, so callers need not look first. The
    // spelling with a small a is another path and gets its own row.
    EXPECT_TRUE(m_table->AddPath(L"/Share/it's/A.txt"));
    EXPECT_TRUE(m_table->AddPath(L"/Share/it's/A.txt"));
    EXPECT_TRUE(m_table->AddPath(L"/Share/it's/a.txt"));
    EXPECT_TRUE(m_table->AddPath(L"/Share/\u65e5\u672c/B.txt"));
    EXPECT_FALSE(m_table->AddPath(L""));
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"/Share/it's/A.txt", L"/Share/it's/a.txt",
                                                  L"/Share/\u65e5\u672c/B.txt"}));
    EXPECT_TRUE(m_table->DeletePath(L"/Share/it's/A.txt"));
    // Deleting a path that is not there counts as success.
    EXPECT_TRUE(m_table->DeletePath(L"/Share/nothing"));
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"/Share/it's/a.txt", L"/Share/\u65e5\u672c/B.txt"}));
}

TEST_F(NasCaseTwinTableTest, AMoveTakesThePathsAtAndBelowItsSpellingOnly) {
    // The list holds a folder, paths below it, and a neighbour whose name merely begins the same.
    // The escapes 672c and 672C are one and the same character. The names % and _ are wildcards in
    // a LIKE pattern and must be taken literally here.
    for (const wchar_t* path : {L"/S/\u65e5\u672c/A.txt", L"/S/\u65e5\u672c", L"/S/\u65e5\u672c 2/A.txt",
                                L"/S/\u65e5\u672C/x/A.txt", L"/S/%/A.txt", L"/S/_/A.txt"})
        ASSERT_TRUE(m_table->AddPath(path));
    ASSERT_TRUE(m_table->AddPath(L"/S/D/A.txt"));
    ASSERT_TRUE(m_table->AddPath(L"/S/d/A.txt"));
    // The separator marks where the folder's name ends: the folder itself and what follows it
    // after a slash move, while the neighbour with " 2" in its name stays.
    EXPECT_TRUE(m_table->MovePaths(L"/S/\u65e5\u672c", L"/S/it's", L'/'));
    EXPECT_TRUE(m_table->MovePaths(L"/S/%", L"/S/pct", L'/'));
    EXPECT_TRUE(m_table->MovePaths(L"/S/D", L"/S/E", L'/'));
    // Moved rows keep their places in the list. /S/_ was not caught by the move of /S/%, nor /S/d
    // by that of /S/D.
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"/S/it's/A.txt", L"/S/it's", L"/S/\u65e5\u672c 2/A.txt",
                                                  L"/S/it's/x/A.txt", L"/S/pct/A.txt", L"/S/_/A.txt",
                                                  L"/S/E/A.txt", L"/S/d/A.txt"}));
    // Onto a path already noted: one row stays.
    EXPECT_TRUE(m_table->MovePaths(L"/S/E", L"/S/it's", L'/'));
    // /S/E/A.txt turns into /S/it's/A.txt, which is already there, so 8 rows become 7 and the move
    // does not fail on the duplicate.
    EXPECT_EQ(Paths().size(), 7u);
}

TEST_F(NasCaseTwinTableTest, AFileWithoutTheTableGainsItAndKeepsItsOtherRows) {
    {
        // Builds a file that has just the post-process table, and closes it before it is opened
        // below.
        Connection old(PosixPath("Old.db"));
        ASSERT_EQ(old.Exec("CREATE TABLE PostProcessFileInfo(DestFullPath TEXT PRIMARY KEY NOT NULL, "
                           "Type INTEGER, IsDir INTEGER); "
                           "INSERT INTO PostProcessFileInfo VALUES('/Share/kept', 1, 0)"),
                  SQLITE_OK);
    }
    CTelvaDB db;
    auto* twins = Open<CTelvaNasCaseTwinTable>(db, "Old.db", 12);
    ASSERT_NE(twins, nullptr);
    CTelvaDBTable* post = nullptr;
    // Both tables work on one open database, and initialising either must leave the other's rows
    // alone.
    ASSERT_TRUE(db.CreateTable(11, &post));
    ASSERT_TRUE(post->Initialize());
    ASSERT_TRUE(twins->AddPath(L"/Share/A.txt"));
    std::vector<PostProcessFileRecord> records;
    ASSERT_TRUE(static_cast<CTelvaPostProcessFileTable*>(post)->GetData(records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].DestFullPath, L"/Share/kept");
    // The post-process pass empties its own table only.
    ASSERT_TRUE(post->DeleteAllRecord());
    EXPECT_EQ(db.DBDisconnect(), 1);

    // Opening the file a second time shows that the path was written to disk and outlived the
    // emptying of the other table.
    CTelvaDB again;
    auto* reopened = Open<CTelvaNasCaseTwinTable>(again, "Old.db", 12);
    ASSERT_NE(reopened, nullptr);
    std::vector<CString> paths;
    ASSERT_TRUE(reopened->GetPaths(paths));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], L"/Share/A.txt");
    EXPECT_EQ(again.DBDisconnect(), 1);
}

} // namespace
