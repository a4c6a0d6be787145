// The shell extension's surroundings: the registry root from Main.ini, the synchronised
// folders and their display names from the registry, the change stamp's reload rule, the
// exclusion tests, the menu texts and the selection list file.
#include "ExtHelpers.h"
#include "ExtSettings.h"
#include "TelvaCachePipe.h"

#include "FileBytes.h"
#include "RegistryFixture.h"
#include "ScriptedPipeServer.h"
#include "TestEnv.h"
#include "TestHooks.h"

#include <fstream>

namespace {

using telvatest::LoadRegistryText;

// These tests call the settings functions directly in the test process, without a COM host. The
// functions work on shared globals such as g_strRegRoot, so each test sets them anew before it
// starts.
class ExtSettingsTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        telvatest::TelvaTest::SetUp();
        InitModuleSettings(nullptr);
    }
    void TearDown() override {
        // The view of the stamp block outlives a single call, so it is closed here; otherwise the
        // next test could still see this one's stamp.
        CloseChangeStampMapping();
        telvatest::TelvaTest::TearDown();
    }

    void WriteIni(const std::string& text) {
        ASSERT_TRUE(telvatest::MakeFolders(ProgramFolder() + "/Config"));
        // The stream is a temporary and closes at the end of the statement, so the text is
        // complete in the file before the library reads it. An earlier ini is overwritten.
        std::ofstream(ProgramFolder() + "/Config/Main.ini") << text;
    }
    // The value goes below the current g_strRegRoot, so the root must be loaded before this is
    // called. The size is in bytes and includes the ending null.
    static void SetList(const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, g_strRegRoot.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"ShowOverlayPathList", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // The file is read as raw bytes, so the encoding and a possible byte-order mark are part of
    // what is compared.
    static std::string Bytes(const std::wstring& path) {
        std::string posix;
        EXPECT_EQ(win32::MapWindowsPath(path, posix), 0u);
        return telvatest::ReadFileBytes(posix);
    }
    // The stamp is written as 16-bit characters without an ending null. New mapping memory is
    // zero, which ends the first stamp, and a later one of the same length covers it fully.
    static void WriteStamp(void* view, const char* digits) {
        for (size_t i = 0; digits[i]; ++i)
            static_cast<char16_t*>(view)[i] = static_cast<char16_t>(digits[i]);
    }
};

using Folders = std::vector<std::wstring>;

TEST_F(ExtSettingsTest, TheRootComesFromMainIniBesideTheLibrary) {
    EXPECT_EQ(g_strRegRoot, L"Software\\Vorn\\Telva") << "no Main.ini: the default";
    EXPECT_EQ(g_strIniPath, ModuleFolder() + L"Config\\Main.ini");
    WriteIni("[Main]\nRootPath=Software\\Other\\Root\n");
    LoadRootPathFromIni();
    EXPECT_EQ(g_strRegRoot, L"Software\\Other\\Root");
    // The other root was loaded just before, so this shows that an empty value brings the default
    // back and does not keep the last root.
    WriteIni("[Main]\nRootPath=\n");
    LoadRootPathFromIni();
    EXPECT_EQ(g_strRegRoot, L"Software\\Vorn\\Telva") << "an empty value: the default";
}

TEST_F(ExtSettingsTest, TheOverlayListGivesTheMonitoredAndTaggedFolders) {
    struct Case {
        const wchar_t* value;
        Folders monitored;
        Folders tagged;
    };
    const Case cases[] = {
        {L"C:\\A,D:\\B\tTelvaSession2", {L"C:\\A\\", L"D:\\B\\"}, {L"D:\\B\\"}},
        {L"C:\\A\t", {L"C:\\A\\"}, {}},      // a tab with nothing after: cut, not tagged
        {L"C:\\A\tOther", {L"C:\\A\\"}, {}}, // a tag that is no session's
        {L"C:\\Me, and you,D:\\B,", {L"C:\\Me, and you\\", L"D:\\B,\\"}, {}}, // commas inside folder names
        {L"\\\\nas\\share\\x,C:\\", {L"\\\\nas\\share\\x\\", L"C:\\"}, {}},
    };
    for (const Case& c : cases) {
        SetList(c.value);
        TelvaFolderLists lists;
        EXPECT_TRUE(LoadOverlayPathList(lists, false)) << win32::WideToUtf8(c.value);
        EXPECT_EQ(lists.monitored, c.monitored) << win32::WideToUtf8(c.value);
        EXPECT_EQ(lists.tagged, c.tagged) << win32::WideToUtf8(c.value);
    }

    TelvaFolderLists lists;
    // The lists are filled first, one tagged and one monitored, so that emptying them can be seen.
    // The same object is used again on purpose.
    SetList(L"C:\\A\tTelvaSession1");
    ASSERT_TRUE(LoadOverlayPathList(lists, false));
    SetList(L"");
    LoadOverlayPathList(lists, false);
    EXPECT_TRUE(lists.monitored.empty() && lists.tagged.empty()) << "an empty value empties the lists";
    SetList(L"C:\\A");
    ASSERT_TRUE(LoadOverlayPathList(lists, false));
    SHDeleteValueW(HKEY_CURRENT_USER, g_strRegRoot.c_str(), L"ShowOverlayPathList");
    EXPECT_FALSE(LoadOverlayPathList(lists, false));
    EXPECT_TRUE(lists.monitored.empty()) << "a missing value empties them too";
}

TEST_F(ExtSettingsTest, PairsAreNamedByTheirFolderAndTheirNasFirstOneKept) {
    // Pairs 1 and 2 are the same folder apart from letter case and the last backslash, so only
    // pair 1 counts and gives its name and NAS. Pair 4 has no folder and is passed over. Pairs 3
    // and 5 have connections without a server name, so their names are just Work and Other.
    ASSERT_TRUE(LoadRegistryText(g_strRegRoot, R"([ConnectionInfo\7\LinkInfo]
"ServerName"=sz:"NAS-7"
[FolderPairInfo\1]
"MonitoredPath"=sz:"C:\\Sync\\Photos\\"
"ConnectionID"=dword:7
[FolderPairInfo\2]
"MonitoredPath"=sz:"c:\\sync\\photos"
"ConnectionID"=dword:9
[FolderPairInfo\3]
"MonitoredPath"=sz:"D:\\Work"
"ConnectionID"=dword:0
[FolderPairInfo\4]
"MonitoredPath"=sz:""
"ConnectionID"=dword:7
[FolderPairInfo\5]
"MonitoredPath"=sz:"E:\\Other"
"ConnectionID"=dword:9
)"));
    // E:\Other is not in this list and still gets a name: the names follow the folder pairs, not
    // the overlay list. Unlike the monitored folders, they are kept without the last backslash.
    SetList(L"C:\\Sync\\Photos,D:\\Work");
    TelvaFolderLists lists;
    ASSERT_TRUE(LoadOverlayPathList(lists, true));
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"C:\\Sync\\Photos", L"Photos (NAS-7)"}, {L"D:\\Work", L"Work"}, {L"E:\\Other", L"Other"}};
    EXPECT_EQ(lists.pairNames, expected)
        << "the first of equal folders, the server name of its connection when there is one";
}

TEST_F(ExtSettingsTest, ListsAreReadAgainOncePerNewStampAndNeverWithoutTheBlock) {
    // The list is set before the first call, so the empty result below can only come from the
    // missing block.
    SetList(L"C:\\A");
    TelvaFolderLists first, second;
    EXPECT_FALSE(ReloadListsOnNewStamp(first, false)) << "no block while the main program is not running";
    EXPECT_TRUE(first.monitored.empty());

    // The test plays the main program here by making the named block that the library looks for.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2048,
                                        L"Local\\TelvaMappingObject");
    ASSERT_NE(mapping, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 2048);
    ASSERT_NE(view, nullptr);
    WriteStamp(view, "1700000000");
    EXPECT_TRUE(ReloadListsOnNewStamp(first, false));
    EXPECT_EQ(first.monitored, Folders{L"C:\\A\\"});
    // The registry changes but the stamp does not, so the old folder has to stay. Whoever changes
    // the list must also write a new stamp for it to be seen.
    SetList(L"C:\\B");
    EXPECT_FALSE(ReloadListsOnNewStamp(first, false)) << "the same stamp: no reload";
    EXPECT_EQ(first.monitored, Folders{L"C:\\A\\"});
    WriteStamp(view, "1700000001");
    EXPECT_TRUE(ReloadListsOnNewStamp(first, false));
    EXPECT_EQ(first.monitored, Folders{L"C:\\B\\"});
    // The first object has already taken 1700000001, and the second must still reload. What was
    // last seen therefore belongs to each lists object and cannot be one flag for the process.
    EXPECT_TRUE(ReloadListsOnNewStamp(second, false)) << "another object's lists follow the same change";
    EXPECT_EQ(second.monitored, Folders{L"C:\\B\\"});
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

TEST_F(ExtSettingsTest, ExcludedAndInternalNamesAndFoldersOutsideArePassedOver) {
    // The last part of the path is compared, with a backslash at the end ignored and letter case
    // aside. The name must match as a whole: Recycle alone is not excluded.
    EXPECT_TRUE(IsExcludedName(L"C:\\A\\$RECYCLE.BIN\\"));
    EXPECT_TRUE(IsExcludedName(L".TELVA"));
    EXPECT_FALSE(IsExcludedName(L"C:\\A\\Recycle"));
    const Folders monitored = {L"C:\\A\\", L"D:\\B\\"};
    struct Case {
        const wchar_t* path;
        bool isFile;
        bool notEligible;
    };
    const Case cases[] = {
        {L"C:\\A\\@Recycle\\x.txt", true, true},
        {L"C:\\A\\sub\\.@__thumb\\deep", false, true},
        {L"c:\\a\\x.txt", true, false},    // letter case aside, as the file system does
        {L"C:\\A", false, false},          // the monitored folder itself
        {L"C:\\A\\@Recycle", true, false}, // a file of that name is no folder
        {L"E:\\x.txt", true, true},
        {L"", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOutsideOrInExcludedFolder(&monitored, c.path, c.isFile), c.notEligible)
            << win32::WideToUtf8(c.path);
    // Without a list of monitored folders every path counts as outside.
    EXPECT_TRUE(IsOutsideOrInExcludedFolder(nullptr, L"C:\\A\\x.txt", true));
    EXPECT_TRUE(IsInternalFileName(L"C:\\A\\.DS_Store"));
    EXPECT_TRUE(IsInternalFileName(L"desktop.INI\\"));
    EXPECT_FALSE(IsInternalFileName(L"C:\\A\\x.txt"));
}

TEST_F(ExtSettingsTest, MenuTextsComeFromTheMainProgramOrTheLibrary) {
    std::wstring text;
    LoadMenuText(text, 102, nullptr);
    EXPECT_EQ(text, L"Share link");
    CTelvaCachePipe pipe;
    LoadMenuText(text, 102, &pipe);
    EXPECT_EQ(text, L"Share link") << "no main program: the library's text";

    telvatest::ScriptedPipeServer server(BuildCachePipeName());
    // The pipe object failed to reach a server just before and is used again here, so an earlier
    // failure must not keep it from connecting later.
    ASSERT_TRUE(server.Start());
    LoadMenuText(text, 100, &pipe);
    EXPECT_EQ(text, L"TelvaExt");
    EXPECT_TRUE(server.Requests().empty()) << "id 100 has no text index: never asked";
    LoadMenuText(text, 102, &pipe);
    EXPECT_EQ(text, L"Share link") << "an empty answer: the library's text";
    // The answer is set for parameter 2, the text index that string id 102 maps to.
    server.SetAnswer(TELVA_PIPE_MENU_TEXT, telvatest::PipeAnswer{-1, L"Share the link"}, 2);
    LoadMenuText(text, 102, &pipe);
    EXPECT_EQ(text, L"Share the link");
    const auto seen = server.Requests();
    // Two requests are the two calls for id 102 since the server started. The call for id 100 adds
    // none, and the earlier ones had no server to reach.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].command, 22);
    EXPECT_EQ(seen[1].param, 2);
    EXPECT_EQ(MapStringIdToTextIndex(205), 7);
    // Index 0 means that the main program has no text for the id, so the library's own is used
    // without asking.
    EXPECT_EQ(MapStringIdToTextIndex(118), 0);
}

TEST_F(ExtSettingsTest, TheSelectionListFileCarriesTheItemsOrOnlyTheirCount) {
    std::wstring name;
    // The first line is the count passed in, 3, and not the four items given. The second line is
    // the base folder C:\A\, taken off every name, so C:\A\sub\z.txt becomes sub\z.txt. A tab ends
    // each name, and a line end parts the items from the excluded ones.
    WriteSelectionListFile(name, {L"C:\\A\\x.txt", L"C:\\A\\y.txt", L"C:\\A\\sub\\z.txt", L"D:\\other.txt"},
                           {L"C:\\A\\@Recycle\\old.txt"}, 1000, 3);
    ASSERT_FALSE(name.empty());
    const size_t slash = name.rfind(L'\\');
    EXPECT_EQ(name.substr(slash + 1, 3), L"ext");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW gives the folder with its last backslash, so the slash is kept in the compared
    // part of the name.
    EXPECT_EQ(name.substr(0, slash + 1), temp);
    const std::string bytes = Bytes(name);
    EXPECT_EQ(bytes, win32::WideToUtf16LE(L"3\nC:\\A\\\nx.txt\ty.txt\tsub\\z.txt\t\n@Recycle\\old.txt\t"))
        << "UTF-16LE without a byte-order mark; the item outside the base folder left out";

    // With 1200 items the names are left out and the file ends after the count, so the reader must
    // be ready for a file without a base folder line.
    std::vector<std::wstring> many(1200, L"C:\\A\\f.txt");
    WriteSelectionListFile(name, many, {}, 1000, 1200);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(Bytes(name), win32::WideToUtf16LE(L"1200\n"));

    // The name still holds the file from the call before, so an empty result shows that it is
    // cleared and that no old file name is sent by mistake.
    WriteSelectionListFile(name, {}, {}, -1, 2);
    EXPECT_TRUE(name.empty()) << "no base folder and under 1000 items: no file";

    win32test::SetDiskFull(true);
    WriteSelectionListFile(name, {L"C:\\A\\x.txt"}, {}, -1, 1);
    // The disk is made usable again right after the call, so that only this one write fails.
    win32test::SetDiskFull(false);
    EXPECT_TRUE(name.empty()) << "a file that cannot be made gives no name to send";
}

} // namespace
