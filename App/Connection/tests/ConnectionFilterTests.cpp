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

// A pair whose NAS tree is the engine's: its separator comes from the engine.
class TreeFilterTest : public FilterTest {
protected:
    CTelvaConnection& Paired() {
        CTelvaConnection& connection = Opened();
        Connect(connection, L"http://127.0.0.9:5000");
        m_session.SetRecord(telvatest::kDestSlot, L"/Public", L'/', connection.m_DestPathInfo.hConnection, 2,
                            5);
        m_nas = m_session.GetDestPathInfo();
        connection.SetFileFilter(L""); // the settings' default text holds ".*"
        return connection;
    }
    BOOL Filtered(CTelvaConnection& c, LPCWSTR path, BOOL selective = FALSE, int* depth = nullptr,
                  int* deselected = nullptr) {
        return c.IsFilterPath(&m_session, path, m_nas, selective, depth, deselected);
    }
    BOOL FolderFiltered(CTelvaConnection& c, LPCWSTR path, CString* name = nullptr, int* depth = nullptr) {
        return c.IsFilterFolderPath(&m_session, path, m_nas, name, FALSE, depth, nullptr);
    }
    const SyncPathInfo* m_nas = nullptr;
};

TEST_F(TreeFilterTest, TheFilterTextBecomesLowerCasePatternsAndTheHiddenFlag) {
    CTelvaConnection& c = Opened();
    EXPECT_EQ(c.SetFileFilter(L".*\t*.TMP"), 2);
    EXPECT_EQ(c.m_pFileFilter->patterns, (std::vector<CString>{L".*", L"*.tmp"}));
    EXPECT_TRUE(c.m_pFileFilter->bHideDotNames);
    EXPECT_EQ(c.SetFileFilter(L"a\t\tb\t"), 2) << "no empty pattern";
    EXPECT_FALSE(c.m_pFileFilter->bHideDotNames);
    EXPECT_EQ(c.SetFileFilter(L""), 0);
    EXPECT_TRUE(c.m_pFileFilter->patterns.empty());
}

TEST_F(TreeFilterTest, NasPathsByHiddenNamesDepthDeselectionAndFolderNames) {
    CTelvaConnection& c = Paired();
    m_window->m_pathFilters.unFolderDepth = 1;
    int depth = -1;
    EXPECT_FALSE(Filtered(c, L"/Public/a.txt", FALSE, &depth)) << "a file in the root";
    EXPECT_EQ(depth, 1);
    EXPECT_TRUE(Filtered(c, L"/Public/d/a.txt", FALSE, &depth)) << "a file of a first-level folder";
    EXPECT_EQ(depth, 2);
    CString name;
    EXPECT_FALSE(FolderFiltered(c, L"/Public/d", &name, &depth)) << "the first-level folder itself";
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(name, L"d");

    m_window->m_pathFilters.unFolderDepth = 8;
    EXPECT_FALSE(Filtered(c, L"/Public/Photos/.cache/a.jpg")) << "no hidden-name pattern";
    c.SetFileFilter(L".*");
    EXPECT_TRUE(Filtered(c, L"/Public/Photos/.cache/a.jpg"));
    EXPECT_TRUE(FolderFiltered(c, L"/Public/Photos/.cache"));
    c.SetFileFilter(L"");

    int deselected = 0;
    m_session.m_notSyncFolders = {L"/"};
    EXPECT_TRUE(Filtered(c, L"/Public", TRUE, nullptr, &deselected)) << "the whole pair deselected";
    EXPECT_EQ(deselected, 1);
    m_session.m_notSyncFolders = {L"/a"};
    const struct {
        LPCWSTR path;
        BOOL selective, excluded;
    } deselection[] = {
        {L"/Public/a", TRUE, TRUE},     {L"/Public/A/x.txt", TRUE, TRUE}, {L"/Public/ab", TRUE, FALSE},
        {L"/Public/ab/a", TRUE, FALSE}, {L"/Public/a", FALSE, FALSE},
    };
    for (const auto& k : deselection) {
        deselected = 0;
        EXPECT_EQ(Filtered(c, k.path, k.selective, nullptr, &deselected), k.excluded)
            << CStringA(k.path).GetString();
        EXPECT_EQ(deselected, k.excluded ? 1 : 0);
    }

    // Folder names excluded wherever they occur, the program's own ".Telva" folder never.
    m_window->m_pathFilters.ExcludeFolderNames = {L"node_modules", L".telva"};
    EXPECT_TRUE(Filtered(c, L"/Public/x/Node_Modules/y.js"));
    EXPECT_TRUE(FolderFiltered(c, L"/Public/x/node_modules"));
    EXPECT_FALSE(FolderFiltered(c, L"/Public/.Telva", &name));
    EXPECT_EQ(name, L".Telva");
    EXPECT_TRUE(FolderFiltered(c, L"/Public/.telva"));

    // The names the NAS reports: whole folder names and patterns of any name.
    c.m_pNASPathList = std::make_shared<std::vector<CString>>(std::vector<CString>{L"@Recycle", L"*.lock"});
    EXPECT_TRUE(Filtered(c, L"/Public/@Recycle/f.txt"));
    EXPECT_TRUE(Filtered(c, L"/Public/d/f.lock"));
    EXPECT_TRUE(FolderFiltered(c, L"/Public/@recycle"));
    EXPECT_FALSE(Filtered(c, L"/Public/d/f.txt"));
    EXPECT_TRUE(c.IsNASSymbolicLink(L"/Public/@Recycle", m_nas));
    EXPECT_FALSE(c.IsNASSymbolicLink(L"/Public/Docs", m_nas));
    EXPECT_TRUE(c.IsFilterPath(&m_session, L"/Public/a.txt", nullptr, FALSE, nullptr, nullptr))
        << "no tree record";
}

TEST_F(TreeFilterTest, InternalNamesPatternsAndTheViewTreeInTheNameFilter) {
    CTelvaConnection& c = Paired();
    m_session.SetRecord(telvatest::kViewSlot, L"C:\\Info\\view", L'\\');
    c.SetFileFilter(
        L"*.~*\t*.!BW!\t~*.*\t#*.*\t*.part*\tthumbs.db\t*.crdownload\t.*\t*.tmp\t*.temp\t*.pst\t*.ost");
    m_window->m_pathFilters.DefaultExcludePatterns = {L"desktop.ini"};
    const struct {
        LPCWSTR path;
        BOOL ignored;
    } cases[] = {
        {L"C:\\Sync\\report.docx", FALSE}, {L"C:\\Sync\\Thumbs.db", TRUE},   {L"C:\\Sync\\d\\a.TMP", TRUE},
        {L"C:\\Sync\\Desktop.ini", TRUE},  {L"/Public/d/a.tmp", TRUE},       {L"/Public/d/b.txt", FALSE},
        {L"C:\\Info\\view\\a.tmp", FALSE}, {L"C:\\Elsewhere\\a.tmp", FALSE},
    };
    for (const auto& k : cases)
        EXPECT_EQ(c.IsIgnoredFileName(&m_session, k.path), k.ignored) << CStringA(k.path).GetString();
    c.SetFileFilter(L"");
    for (LPCWSTR internal : {L"C:\\Sync\\.DS_STORE", L"C:\\Sync\\d\\.ds_store", L"C:\\Sync\\.telva_sn",
                             L"C:\\Sync\\.ostra_last_access"})
        EXPECT_TRUE(c.IsIgnoredFileName(&m_session, internal)) << CStringA(internal).GetString();
    EXPECT_FALSE(c.IsIgnoredFileName(nullptr, L"C:\\Sync\\.telva_sn"));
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
