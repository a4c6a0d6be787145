// What the change monitor of a pair asks the connection: whether a local folder or a file
// name is left out of syncing, and whether the recycle-bin warning is due.
#include "ConnectionFixture.h"

#include "ScriptedShareManager.h"

using connectiontest::ConnectionTest;
using telvatest::FakeSession;

namespace {

const CString kRoot = L"C:\\Sync\\";

class FilterTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        m_session.SetPair(L"C:\\Sync\\", L"/Public");
        m_window->m_pathFilters.unFolderDepth = 3;
        m_window->m_pathFilters.ExcludeFolderNames = {L"node_modules"};
        m_window->m_pathFilters.strDataFolderParent = L"C:\\Sync\\AppData\\";
    }
    FakeSession m_session;
};

TEST_F(FilterTest, FolderFilterTable) {
    CTelvaConnection& connection = Opened();
    connection.SetFileFilter(L".*\t~*");
    m_session.m_notSyncFolders = {L"/Skip", L"/Media/Old"};
    struct Case {
        LPCWSTR path;
        BOOL excluded;
    };
    for (const Case& c :
         {Case{L"C:\\Sync", FALSE}, Case{L"C:\\Sync\\Docs", FALSE}, Case{L"C:\\Sync\\.git", TRUE},
          Case{L"C:\\Sync\\Docs\\.hidden\\x", TRUE}, Case{L"C:\\Sync\\a\\b\\c", FALSE},
          Case{L"C:\\Sync\\a\\b\\c\\d", TRUE}, Case{L"C:\\Sync\\x\\Node_Modules\\y", TRUE},
          Case{L"C:\\Sync\\skip", TRUE}, Case{L"C:\\Sync\\Skip\\deeper", TRUE},
          Case{L"C:\\Sync\\Skipped", FALSE}, Case{L"C:\\Sync\\Media\\Old\\", TRUE},
          Case{L"C:\\Sync\\Media", FALSE}, Case{L"C:\\Sync\\AppData\\Roaming", TRUE}})
        EXPECT_EQ(connection.IsExcludedLocalFolder(&m_session, c.path, kRoot), c.excluded)
            << CStringA(c.path).GetString();
    m_session.m_notSyncFolders = {L"/"};
    EXPECT_TRUE(connection.IsExcludedLocalFolder(&m_session, L"C:\\Sync", kRoot))
        << "the whole pair deselected";
    EXPECT_TRUE(connection.IsExcludedLocalFolder(nullptr, L"C:\\Sync\\Docs", kRoot));
}

TEST_F(FilterTest, NameFilterTable) {
    CTelvaConnection& connection = Opened();
    connection.SetFileFilter(L"*.TMP\t~$*");
    struct Case {
        LPCWSTR path;
        BOOL ignored;
    };
    for (const Case& c :
         {Case{L"C:\\Sync\\a.txt", FALSE}, Case{L"C:\\Sync\\a.tmp", TRUE}, Case{L"C:\\Sync\\d\\A.Tmp", TRUE},
          Case{L"C:\\Sync\\~$doc.docx", TRUE}, Case{L"C:\\Sync\\.DS_Store", TRUE},
          Case{L"C:\\Sync\\.telva_sn", TRUE}, Case{L"C:\\Sync\\a\\b\\f.txt", FALSE},
          Case{L"C:\\Sync\\a\\b\\c\\f.txt", TRUE}, Case{L"C:\\Sync\\", TRUE}})
        EXPECT_EQ(connection.IsIgnoredLocalName(&m_session, c.path), c.ignored)
            << CStringA(c.path).GetString();
    connection.SetFileFilter(L"");
    EXPECT_FALSE(connection.IsIgnoredLocalName(&m_session, L"C:\\Sync\\a.tmp"))
        << "a login replaced the list";
}

TEST_F(FilterTest, TheRecycleBinWarningIsDueOnceWhileTheBinIsOff) {
    CTelvaConnection& connection = Opened();
    telvatest::ScriptedShareManager share;
    connection.m_pShareManager = &share;
    share.m_nRecycleBinState = 0;
    EXPECT_TRUE(connection.ShowRecycleBinWarningTip());
    EXPECT_EQ(share.m_recycleBinQueries, 1);
    EXPECT_FALSE(connection.ShowRecycleBinWarningTip()) << "asked again only after the period";
    EXPECT_EQ(share.m_recycleBinQueries, 1);
    connection.m_pShareManager = nullptr;
}

TEST_F(FilterTest, AnEnabledBinOrAFailedQueryIsNoWarning) {
    for (int result : {0, 12029}) {
        CTelvaConnection& connection = Opened();
        telvatest::ScriptedShareManager share;
        connection.m_pShareManager = &share;
        share.m_nRecycleBinState = 1;
        share.m_recycleBinResult = result;
        EXPECT_FALSE(connection.ShowRecycleBinWarningTip()) << result;
        EXPECT_EQ(share.m_recycleBinQueries, 1);
        connection.m_pShareManager = nullptr;
    }
}

} // namespace
