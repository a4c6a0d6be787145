// The add-sync-pair dialog storing a new pair when no pair key could be had: the pairs
// already stored stay as they are.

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
        m_app.m_pMainWnd = nullptr;
        ControlTest::TearDown();
    }
    static bool KeyExists(const wchar_t* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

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
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], TelvaLoadString(IDS_ADDPAIR_NOT_ADDED).GetString());
    EXPECT_TRUE(m_window.m_writtenPairs.empty()) << "nothing written without a key";
    for (const wchar_t* path : stored)
        EXPECT_TRUE(KeyExists(path)) << win32::WideToUtf8(path);
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo"));
}

} // namespace
