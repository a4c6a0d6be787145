// The local-folder checks on a folder reached through a symbolic link: the folder the link
// leads to is what a pair would sync, so it must pass the overlap and location checks too.

#include "LocalFolderChecks.h"

#include "FolderPairResource.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"

#include "PathMap.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Builds folders and symbolic links at mapped Windows paths, then hands the link paths to
// CheckLocalFolder and expects each verdict to follow the link's target. SetUp makes the data
// folder and the folder that holds the links; the test adds the targets, the existing pair and the
// refused locations. Link goes through Posix because the standard library works on host paths, not
// Windows ones.
class LocalFolderLinkTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_window.m_pathFilters.strDataFolderParent = L"C:\\AppData\\Vorn";
        m_app.m_pMainWnd = &m_host;
        ::CreateDirectoryW(L"C:\\AppData", nullptr);
        ::CreateDirectoryW(L"C:\\AppData\\Vorn", nullptr);
        ::CreateDirectoryW(L"C:\\AppData\\Vorn\\Data", nullptr);
        ::CreateDirectoryW(L"C:\\Links", nullptr);
    }
    void TearDown() override {
        // Cleared before the base tear-down, so that m_app holds no pointer to m_host while the
        // base cleans up.
        m_app.m_pMainWnd = nullptr;
        ControlTest::TearDown();
    }
    static std::string Posix(const wchar_t* path) {
        std::string posix;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void. After a failed mapping the string is still returned.
        EXPECT_EQ(win32::MapWindowsPath(path, posix), 0u);
        return posix;
    }
    // A folder C:\Links\<name> that is a symbolic link to `target`.
    static CString Link(const wchar_t* name, const wchar_t* target) {
        const CString link = CString(L"C:\\Links\\") + name;
        // The target comes first, the link second. This overload throws if the link already
        // exists, so every case needs a name of its own.
        fs::create_directory_symlink(Posix(target), Posix(link));
        return link;
    }
    static FolderPairCloudFiles Unbound() {
        FolderPairCloudFiles cloud;
        // All three callbacks answer no, so the cloud-files state gives no reason to refuse a
        // folder in these cases.
        cloud.isBound = [] { return false; };
        cloud.isPlaceholder = [](const CString&) { return false; };
        cloud.isRegisteredSyncRoot = [](const CString&, LONG*) { return FALSE; };
        return cloud;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeApplication m_services;
    telvatest::FakeMainWindow m_window;
    fakenorb::Script m_engine;
};

TEST_F(LocalFolderLinkTest, AFolderReachedThroughALinkIsCheckedWhereItLeads) {
    ::CreateDirectoryW(L"C:\\Pending", nullptr);
    ::CreateDirectoryW(L"C:\\Paired", nullptr);
    ::CreateDirectoryW(L"C:\\Paired\\Inner", nullptr);
    ::CreateDirectoryW(L"C:\\System", nullptr);
    ::CreateDirectoryW(L"C:\\Plain", nullptr);
    // The linked case leads to C:\Paired\Inner, so it tests a folder inside a paired one, not an
    // equal path.
    m_window.m_localFolders = {L"C:\\Paired"};
    // Written with a trailing backslash while the case's target has none; the two must still
    // match.
    const std::vector<CString> refused = {L"C:\\System\\"};
    // A message and check of 0 stand for an accepted folder, as in the ToPlain row.
    const struct {
        const wchar_t* name;
        const wchar_t* target;
        UINT message;
        char check;
    } cases[] = {
        {L"ToPending", L"C:\\Pending", IDS_FOLDER_ALREADY_SELECTED, 'A'},
        {L"ToData", L"C:\\AppData\\Vorn\\Data", IDS_FOLDER_NOT_SUPPORTED, 'E'},
        {L"ToPaired", L"C:\\Paired\\Inner", IDS_FOLDER_ALREADY_SELECTED, 'G'},
        {L"ToSystem", L"C:\\System", IDS_FOLDER_NOT_SUPPORTED, 'H'},
        {L"ToPlain", L"C:\\Plain", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(c.name));
        const CString link = Link(c.name, c.target);
        const LocalFolderVerdict verdict = CheckLocalFolder(link, {L"C:\\Pending"}, refused, Unbound(), L"Checks");
        EXPECT_EQ(verdict.unMessageId, c.message);
        EXPECT_EQ(verdict.chCheck, c.check);
    }
    // A folder inside a linked folder is checked where it leads too.
    ::CreateDirectoryW(L"C:\\AppData\\Vorn\\Data\\Deep", nullptr);
    // The link is a middle part of this path, not its end. ToData is the link left by the loop, so
    // this has to run after it.
    const LocalFolderVerdict deep =
        CheckLocalFolder(L"C:\\Links\\ToData\\Deep", {}, refused, Unbound(), L"Checks");
    EXPECT_EQ(deep.chCheck, 'E');
}

} // namespace
