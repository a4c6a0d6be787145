// The add-sync-pair dialog storing a new pair when no pair key could be had or when its
// session could not be made: the pairs already stored, their information and the user's
// files stay as they are.

#include "AddSyncPairDlg.h"
#include "FolderPairResource.h"
#include "LocalFolderChecks.h"
#include "TelvaStringTable.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakePromptDialogs.h"
#include "FakeSession.h"
#include "MessageBoxAnswer.h"

#include "Registry.h"
#include "UserTestDriver.h"

#include <gtest/gtest.h>

namespace {

using win32test::UiDriver;

// Runs the dialog modally against fakes, then compares the registry, the disk and what the fake
// main window recorded. SetUp registers one ready connection with m_window; a test plants stored
// pairs with MakeKey and WriteFile, fills the dialog's fields before it is shown, clicks OK while
// its boxes are answered, and probes with KeyExists and Exists what is left. The fakes hold raw
// pointers to each other's objects, so they are all members that live as long as the test.
class AddSyncPairStoreTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_connection.m_strServerName = L"NAS-A";
        m_connection.m_unConnectionID = 2;
        m_connection.SetReady(true);
        m_window.m_connections.push_back(&m_connection);
        m_app.m_pMainWnd = &m_host;
    }
    void TearDown() override {
        // Done before the base teardown, so that the application object keeps no pointer to the
        // inherited m_host while the base fixture clears up.
        m_app.m_pMainWnd = nullptr;
        ControlTest::TearDown();
    }
    // A failed open of any kind counts as a missing key, so a true result proves the key is there
    // and readable. The handle is closed at once, so that the probe leaves no open handle on a key
    // that is to be deleted.
    static bool KeyExists(const wchar_t* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // A pair's dialog in add mode on /Public with the local folder given, its notice off.
    void AddMode(CAddSyncPairDlg& dlg, const wchar_t* local) {
        DWORD one = 1;
        // RegSetKeyValueW makes the subkey when it is missing, so nothing has to create it first.
        // It is written before the dialog runs, as the tests expect exactly one box.
        RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"NotShowAddSessionNotifyMsg", REG_DWORD, &one,
                        sizeof(one));
        dlg.m_pConnection = &m_connection;
        dlg.m_bMayChangeLocal = dlg.m_bMayChangeNas = 1;
        dlg.m_strShareFolderPath = L"/Public";
        dlg.m_strShareFolderFullPath = L"/share/CACHEDEV1_DATA/Public";
        dlg.m_strShareFolderAlias = L"Public";
        dlg.m_nPrivilege = 2;
        dlg.m_pDialogs = &m_prompts;
        dlg.m_strLocalFolder = local;
        dlg.m_cloud.isBound = [] { return false; };
    }
    // Apply, its boxes answered OK: the dialog's result.
    INT_PTR Apply(CAddSyncPairDlg& dlg, std::vector<std::wstring>& texts) {
        // The callback works on dlg.m_hWnd, so it depends on RunModal calling it once the window
        // exists. IDOK is enabled by force there, which lets the click through whatever state the
        // dialog gave its button.
        return telvatest::RunModal(dlg, [&] {
            // Set up before the click, because the click may not return until the boxes it brings
            // up are answered. Each box's text lands in texts, which the tests count and compare.
            auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, &texts);
            ::EnableWindow(::GetDlgItem(dlg.m_hWnd, IDOK), TRUE);
            UiDriver().Click(::GetDlgItem(dlg.m_hWnd, IDOK));
            *look = nullptr; // a turn still queued finds it empty
        });
    }
    // Returns void because ASSERT_EQ needs that. A failure leaves only this helper, and the
    // calling test goes on with a failure recorded. A key that already exists is opened and keeps
    // its content.
    static void MakeKey(const wchar_t* path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The name hides the API function inside the class, hence the leading :: on the real call. An
    // existing file is emptied first by CREATE_ALWAYS.
    static void WriteFile(const wchar_t* path) {
        HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, "kept", 4, &written, nullptr);
        ::CloseHandle(file);
    }
    // True for a file and for a folder alike, so one probe serves both information folders and the
    // files in them.
    static bool Exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

    CWinApp m_app{L"Telva"};
    telvatest::FakeApplication m_services;
    telvatest::FakeMainWindow m_window;
    fakenorb::Script m_engine;
    telvatest::FakeConnection m_connection;
    telvatest::FakePromptDialogs m_prompts;
};

TEST_F(AddSyncPairStoreTest, NoFreePairKeyLeavesTheStoredPairsAndTellsThePairWasNotMade) {
    const wchar_t* stored[] = {L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\1", L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\2"};
    for (const wchar_t* path : stored) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    DWORD one = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"NotShowAddSessionNotifyMsg", REG_DWORD, &one,
                    sizeof(one));
    ::CreateDirectoryW(L"C:\\Added", nullptr);
    // Set before the dialog runs, so that its request for a key is the step that fails. The two
    // keys planted above then show whether the failure path touches stored pairs.
    m_window.m_bNoPairKey = true;

    CAddSyncPairDlg dlg(&m_host);
    dlg.m_pConnection = &m_connection;
    dlg.m_bMayChangeLocal = dlg.m_bMayChangeNas = 1;
    dlg.m_strShareFolderPath = L"/Public";
    dlg.m_strShareFolderFullPath = L"/share/CACHEDEV1_DATA/Public";
    dlg.m_strShareFolderAlias = L"Public";
    dlg.m_nPrivilege = 2;
    dlg.m_pDialogs = &m_prompts;
    dlg.m_strLocalFolder = L"C:\\Added";
    dlg.m_cloud.isBound = [] { return false; };
    std::vector<std::wstring> texts;
    const INT_PTR result = telvatest::RunModal(dlg, [&] {
        auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, &texts);
        ::EnableWindow(::GetDlgItem(dlg.m_hWnd, IDOK), TRUE);
        UiDriver().Click(::GetDlgItem(dlg.m_hWnd, IDOK));
        look.reset();
    });
    // OK was clicked, yet the result is IDCANCEL: the caller must not take the pair for added.
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], TelvaLoadString(IDS_ADDPAIR_NOT_ADDED).GetString());
    EXPECT_TRUE(m_window.m_writtenPairs.empty()) << "nothing written without a key";
    for (const wchar_t* path : stored)
        EXPECT_TRUE(KeyExists(path)) << win32::WideToUtf8(path);
    // The parent is checked by itself too, since a clean-up aimed at it and not at one pair's key
    // would take every stored pair along.
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo"));
}

// The session of the new pair could not be made: its own key and information folder are
// taken back, nothing of another pair's and nothing of the user's.
TEST_F(AddSyncPairStoreTest, AFailedSessionTakesBackOnlyItsOwnKeyAndInformationFolder) {
    const wchar_t* stored[] = {L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\1", L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\2"};
    for (const wchar_t* path : stored)
        MakeKey(path);
    // The new pair's key as the controller writes it, and its information folder as the
    // session began to fill it.
    m_window.m_nNextPairKey = 3;
    // Key 3 and folder 9 differ on purpose: a clean-up that mixed up the two numbers would miss
    // FolderPairs\9 and fail the checks below. Folder 8 stands for the neighbour that has to
    // survive.
    m_window.m_unNextInfoFolder = 9;
    MakeKey(L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\3");
    // CreateDirectoryW makes one level at a time, so the list runs from parent to child.
    for (const wchar_t* folder : {L"C:\\Data", L"C:\\Data\\FolderPairs", L"C:\\Data\\FolderPairs\\8",
                                  L"C:\\Data\\FolderPairs\\9", L"C:\\Added"})
        ::CreateDirectoryW(folder, nullptr);
    WriteFile(L"C:\\Data\\FolderPairs\\8\\session.db");
    WriteFile(L"C:\\Data\\FolderPairs\\9\\session.db");
    WriteFile(L"C:\\Added\\mine.txt");
    // The number is that of the new pair's key, so only this pair's session is refused, after its
    // record was written.
    m_connection.m_failSessions.insert(3);

    CAddSyncPairDlg dlg(&m_host);
    AddMode(dlg, L"C:\\Added");
    std::vector<std::wstring> texts;
    EXPECT_EQ(Apply(dlg, texts), IDCANCEL);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], TelvaLoadString(IDS_ADDPAIR_NOT_ADDED).GetString());
    // One record was written, so the failure came after that step and there is something to take
    // back. Its path proves that folder 9 was the one given to this pair.
    ASSERT_EQ(m_window.m_writtenPairs.size(), 1u);
    EXPECT_EQ(m_window.m_writtenPairs[0].first.strSyncInfoPath, L"C:\\Data\\FolderPairs\\9");
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\3")) << "its own key taken back";
    // The folder held session.db, and a folder that is not empty cannot be removed by
    // RemoveDirectoryW alone, so its content has to go first.
    EXPECT_FALSE(Exists(L"C:\\Data\\FolderPairs\\9")) << "its own information folder taken back";
    for (const wchar_t* path : stored)
        EXPECT_TRUE(KeyExists(path)) << win32::WideToUtf8(path);
    EXPECT_TRUE(Exists(L"C:\\Data\\FolderPairs\\8\\session.db")) << "another pair's information";
    EXPECT_TRUE(Exists(L"C:\\Added\\mine.txt")) << "the user's file in the chosen folder";
    EXPECT_TRUE(m_window.m_startedPairs.empty());
}

} // namespace
