// The new names of NAS items whose names differ only in case from an item of this PC, with
// the pair's local folder and NAS cache tree on the scripted engine: which items keep their
// names, the suffix and its counter, the 255-character limit, names that are taken, trees
// that cannot be examined, and the full paths of the two rename maps.
#include "CaseConflictDlg.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "PromptDialogService.h"

#include "Debug.h"
#include "Win32.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Renames = std::vector<std::pair<std::wstring, std::wstring>>;

Renames Of(const CCaseConflictDlg::RenameList& list) {
    Renames out;
    for (const auto& [from, to] : list)
        out.emplace_back(from.GetString(), to.GetString());
    return out;
}

class CaseConflictNames : public telvatest::ControlTest {
protected:
    static constexpr const wchar_t* kLocal = L"C:\\Sync";
    static constexpr const wchar_t* kCache = L"C:\\Cache";
    static constexpr const wchar_t* kNas = L"/home/.Telva";

    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        ::CreateDirectoryW(kLocal, nullptr);
        ::CreateDirectoryW(kCache, nullptr);
        ::CreateDirectoryW(L"C:\\Sync\\Docs", nullptr);
        ::CreateDirectoryW(L"C:\\Cache\\Docs", nullptr);
        m_pair.SetRecord(telvatest::kMonitoredSlot, kLocal, L'\\');
        m_pair.SetRecord(telvatest::kDestSlot, kNas, L'/');
        m_pair.SetRecord(telvatest::kDestCacheSlot, kCache, L'\\');
        m_window.SetSessionValid(&m_pair, true);
        m_pass.m_pSession = &m_pair;
        m_pass.m_strNASParentPath = L"/home/.Telva/Docs";
    }
    static void File(const wchar_t* path) {
        HANDLE h = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << win32::WideToUtf8(path);
        ::CloseHandle(h);
    }

    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_connection;
    telvatest::FakeSession m_pair{&m_connection, FolderPairInfo()};
    fakenorb::Script m_script;
    CCaseConflictDlg m_pass;
};

TEST_F(CaseConflictNames, TheLocalItemKeepsItsNameAndEveryOtherNasNameGetsTheNextFreeSuffix) {
    File(L"C:\\Sync\\Docs\\Report.txt");
    struct Case {
        const char* what;
        std::wstring local;
        std::vector<CString> files, folders;
        std::vector<std::wstring> takenLocally, takenInCache;
        Renames files_, folders_;
    } cases[] = {
        {"the local item among the NAS names",
         L"C:\\Sync\\Docs\\Report.txt",
         {L"Report.txt", L"report.TXT"},
         {},
         {},
         {},
         {{L"/home/.Telva/Docs/Report.txt", L"/home/.Telva/Docs/Report.txt"},
          {L"/home/.Telva/Docs/report.TXT", L"/home/.Telva/Docs/report_conflict_(0).TXT"}},
         {}},
        {"no local item: every name stays",
         L"",
         {L"A", L"a"},
         {},
         {},
         {},
         {{L"/home/.Telva/Docs/A", L"/home/.Telva/Docs/A"}, {L"/home/.Telva/Docs/a", L"/home/.Telva/Docs/a"}},
         {}},
        {"a local item that is none of the NAS names is joined with a backslash",
         L"C:\\Sync\\Docs\\Report.txt",
         {L"REPORT.txt"},
         {},
         {},
         {},
         {{L"C:\\Sync\\Docs\\Report.txt", L"C:\\Sync\\Docs\\Report.txt"},
          {L"/home/.Telva/Docs/REPORT.txt", L"/home/.Telva/Docs/REPORT_conflict_(0).txt"}},
         {}},
        {"x_conflict_(0) taken locally: x_conflict_(1), the next item from _conflict_(2)",
         L"C:\\Sync\\Docs\\Report.txt",
         {L"x", L"y"},
         {},
         {L"C:\\Sync\\Docs\\x_conflict_(0)"},
         {},
         {{L"C:\\Sync\\Docs\\Report.txt", L"C:\\Sync\\Docs\\Report.txt"},
          {L"/home/.Telva/Docs/x", L"/home/.Telva/Docs/x_conflict_(1)"},
          {L"/home/.Telva/Docs/y", L"/home/.Telva/Docs/y_conflict_(2)"}},
         {}},
        {"x_conflict_(0) taken in the NAS cache: the same",
         L"C:\\Sync\\Docs\\Report.txt",
         {L"x", L"y"},
         {},
         {},
         {L"C:\\Cache\\Docs\\x_conflict_(0)"},
         {{L"C:\\Sync\\Docs\\Report.txt", L"C:\\Sync\\Docs\\Report.txt"},
          {L"/home/.Telva/Docs/x", L"/home/.Telva/Docs/x_conflict_(1)"},
          {L"/home/.Telva/Docs/y", L"/home/.Telva/Docs/y_conflict_(2)"}},
         {}},
        {"folders first, a dot file keeps its extension",
         L"C:\\Sync\\Docs\\Report.txt",
         {L".profile"},
         {L"Report.txt"},
         {},
         {},
         {{L"C:\\Sync\\Docs\\Report.txt", L"C:\\Sync\\Docs\\Report.txt"},
          {L"/home/.Telva/Docs/.profile", L"/home/.Telva/Docs/_conflict_(1).profile"}},
         {{L"/home/.Telva/Docs/Report.txt", L"/home/.Telva/Docs/Report.txt_conflict_(0)"}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::wstring& p : c.takenLocally)
            m_script.SetPresent(p, true);
        for (const std::wstring& p : c.takenInCache)
            m_script.SetPresent(p, true);
        m_pass.m_strLocalPath = c.local.c_str();
        m_pass.m_arrConflictFiles = c.files;
        m_pass.m_arrConflictFolders = c.folders;
        m_pass.ResolveCaseConflict();
        EXPECT_EQ(Of(m_pass.m_mapFileRename), c.files_);
        EXPECT_EQ(Of(m_pass.m_mapFolderRename), c.folders_);
        for (const std::wstring& p : c.takenLocally)
            m_script.Clear(p);
        for (const std::wstring& p : c.takenInCache)
            m_script.Clear(p);
    }
}

TEST_F(CaseConflictNames, ALongNameIsCutSoThatNameAndSuffixMake255WithTheExtensionOfTheCutName) {
    File(L"C:\\Sync\\Docs\\Report.txt");
    // Paths past 260 characters are examined in their long form.
    m_pair.SetRecord(telvatest::kMonitoredSlot, L"\\\\?\\C:\\Sync", L'\\');
    m_pair.SetRecord(telvatest::kDestCacheSlot, L"\\\\?\\C:\\Cache", L'\\');
    m_pass.m_strLocalPath = L"C:\\Sync\\Docs\\Report.txt";
    const std::wstring plain(255, L'p');
    const std::wstring dotted = std::wstring(200, L'd') + L".part" + std::wstring(50, L'e'); // 255
    const std::wstring farDot = std::wstring(250, L'f') + L".txt1";                          // 255
    m_pass.m_arrConflictFiles = {L"report.txt", plain.c_str(), dotted.c_str(), farDot.c_str()};
    m_pass.ResolveCaseConflict();
    const Renames files = Of(m_pass.m_mapFileRename);
    ASSERT_EQ(files.size(), 5u);
    const auto leaf = [](const std::wstring& path) { return path.substr(path.rfind(L'/') + 1); };
    EXPECT_EQ(leaf(files[2].second), std::wstring(242, L'p') + L"_conflict_(1)");
    EXPECT_EQ(leaf(files[2].second).size(), 255u);
    // The cut keeps 255 - 13 characters; the extension is what follows the cut name's last dot.
    EXPECT_EQ(leaf(files[3].second),
              std::wstring(200, L'd') + L"_conflict_(2).part" + std::wstring(37, L'e'));
    EXPECT_EQ(leaf(files[3].second).size(), 255u);
    EXPECT_EQ(leaf(files[4].second), std::wstring(242, L'f') + L"_conflict_(3)") << "the dot was cut away";
}

// The NAS and this PC hold names of at most 255 bytes: a name of wide characters, short in
// characters, still gets a new name the two sides can hold, with its suffix and extension.
TEST_F(CaseConflictNames, ANewNameFitsIn255BytesAndItsSuffixNeverPushesItPast) {
    File(L"C:\\Sync\\Docs\\Report.txt");
    m_pass.m_strLocalPath = L"C:\\Sync\\Docs\\Report.txt";
    const std::wstring wide(83, L'\u5831');            // 249 bytes
    const std::wstring wideFile = wide + L".txt";          // 253 bytes
    const std::wstring plain(255, L'q');
    m_pair.SetRecord(telvatest::kMonitoredSlot, L"\\\\?\\C:\\Sync", L'\\');
    m_pair.SetRecord(telvatest::kDestCacheSlot, L"\\\\?\\C:\\Cache", L'\\');
    // The long name's candidates _conflict_(2) to _conflict_(9) are taken: the next suffix is a
    // character longer.
    for (int n = 2; n <= 9; ++n)
        m_script.SetPresent(L"\\\\?\\C:\\Sync\\Docs\\" + std::wstring(242, L'q') + L"_conflict_(" +
                                std::to_wstring(n) + L")",
                            true);
    m_pass.m_arrConflictFiles = {L"report.txt", wideFile.c_str(), plain.c_str()};
    m_pass.ResolveCaseConflict();
    const Renames files = Of(m_pass.m_mapFileRename);
    ASSERT_EQ(files.size(), 4u);
    const auto leaf = [](const std::wstring& path) { return path.substr(path.rfind(L'/') + 1); };
    for (size_t i = 1; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::wstring name = leaf(files[i].second);
        EXPECT_LE(win32::WideToUtf8(name).size(), 255u);
        EXPECT_LE(name.size(), 255u);
    }
    EXPECT_EQ(leaf(files[2].second), std::wstring(79, L'\u5831') + L"_conflict_(1).txt");
    EXPECT_EQ(leaf(files[3].second), std::wstring(241, L'q') + L"_conflict_(10)");
}

// Names that are no plain name of the folder ("." and "..", a path, a dot part behind the
// backslash this PC reads as a separator) are never renamed: their full paths would name
// another item than the folder's own.
TEST_F(CaseConflictNames, ANameThatIsNoPlainNameOfTheFolderIsLeftAlone) {
    File(L"C:\\Sync\\Docs\\Report.txt");
    m_pass.m_strLocalPath = L"C:\\Sync\\Docs\\Report.txt";
    m_pass.m_arrConflictFolders = {L"..", L".", L"a/../../b"};
    m_pass.m_arrConflictFiles = {L"report.txt", L"../Report.txt", L"sub/x", L"..\\..\\x"};
    m_pass.ResolveCaseConflict();
    EXPECT_TRUE(Of(m_pass.m_mapFolderRename).empty());
    EXPECT_EQ(Of(m_pass.m_mapFileRename),
              (Renames{{L"C:\\Sync\\Docs\\Report.txt", L"C:\\Sync\\Docs\\Report.txt"},
                       {L"/home/.Telva/Docs/report.txt", L"/home/.Telva/Docs/report_conflict_(0).txt"}}));
}

TEST_F(CaseConflictNames, ATreeThatCannotBeExaminedLeavesNoNameFreeAndAPassThatFindsNoneRenamesNothing) {
    File(L"C:\\Sync\\Docs\\Report.txt");
    m_pass.m_strLocalPath = L"C:\\Sync\\Docs\\Report.txt";
    m_pass.m_arrConflictFiles = {L"report.txt", L"b"};
    // A failed look-up is no free name: the next candidate is tried.
    m_script.SetFailure(L"C:\\Sync\\Docs\\report_conflict_(0).txt", ERROR_ACCESS_DENIED);
    m_script.SetPresent(L"C:\\Cache\\Docs\\report_conflict_(1).txt", false);
    m_pass.ResolveCaseConflict();
    Renames files = Of(m_pass.m_mapFileRename);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].second, L"/home/.Telva/Docs/report_conflict_(1).txt");
    EXPECT_EQ(files[2].second, L"/home/.Telva/Docs/b_conflict_(2)");

    // Nothing answers: the pass gives up after its bound and leaves both maps empty.
    for (int n = 0; n <= CCaseConflictDlg::kMaxRefusedNames + 1; ++n)
        m_script.SetFailure(L"C:\\Sync\\Docs\\b_conflict_(" + std::to_wstring(n) + L")", ERROR_ACCESS_DENIED);
    m_pass.m_arrConflictFiles = {L"b"};
    m_pass.m_arrConflictFolders.clear();
    m_pass.ResolveCaseConflict();
    EXPECT_TRUE(m_pass.m_mapFileRename.empty());
    EXPECT_TRUE(m_pass.m_mapFolderRename.empty());
    EXPECT_TRUE(telvatest::DebugOutputHas(
        L"CCaseConflictDlg::ResolveCaseConflict (/home/.Telva/Docs) no free name after 1000 tries"));
}

TEST_F(CaseConflictNames, APairTheMainWindowNoLongerKnowsGetsNoFileNames) {
    File(L"C:\\Sync\\Docs\\Report.txt");
    m_window.SetSessionValid(&m_pair, false);
    m_pass.m_strLocalPath = L"C:\\Sync\\Docs\\Report.txt";
    m_pass.m_arrConflictFiles = {L"report.txt"};
    m_pass.ResolveCaseConflict();
    EXPECT_TRUE(m_pass.m_mapFileRename.empty());
    EXPECT_TRUE(m_pass.m_mapRowName.empty());
}

// The dialog service answers the prompt thread's prompt with the pass's maps.
TEST_F(CaseConflictNames, TheDialogServiceAnswersTheCasePromptWithThePassesRenames) {
    File(L"C:\\Sync\\Docs\\Report.txt");
    CTelvaPromptDialogs dialogs;
    EXPECT_TRUE(dialogs.Serves(TELVA_PROMPT_DIALOG_CASE_CONFLICT));
    CaseConflictPrompt prompt;
    prompt.pSession = &m_pair;
    prompt.strNasParentPath = L"/home/.Telva/Docs";
    prompt.strLocalDisplayPath = L"C:\\Sync\\Docs\\Report.txt";
    prompt.NasFileNames = {L"Report.txt", L"report.TXT"};
    // Without a display too: nobody is asked anything.
    EXPECT_EQ(dialogs.DoModal(prompt), IDOK);
    ASSERT_EQ(prompt.FileRenames.size(), 2u);
    EXPECT_EQ(prompt.FileRenames[L"/home/.Telva/Docs/report.TXT"],
              L"/home/.Telva/Docs/report_conflict_(0).TXT");
    EXPECT_EQ(prompt.FileRenames[L"/home/.Telva/Docs/Report.txt"], L"/home/.Telva/Docs/Report.txt");
}

} // namespace
