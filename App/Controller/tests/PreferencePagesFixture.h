// The preference pages in the controller's page container, saved by the controller's own
// store: the fixture of the settings pages' tests, with a few steps they share.
#pragma once

#include "ConfigFixture.h"

#include "ConfigKey.h"
#include "FakePageFactory.h"
#include "FakePromptDialogs.h"
#include "InitConfig1.h"
#include "LanguageSupport.h"
#include "SettingsResource.h"

#include "UserTestDriver.h"
#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

namespace configtest {

using telvatest::FakeConnection;
using win32test::UiDriver;

class PreferencePages : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        TelvaSetApp(m_app.get());
        m_languages.m_AvailableLanguages = {0x0409, 0x0407};
        m_languages.m_wCurrentLangId = 0x0409;
        m_languages.SetRegistryKey(HKEY_CURRENT_USER, TEST_ROOT);
        m_app->m_pLanguages = &m_languages;
        CreateWindow();
        // Shown and large enough for a whole page, so that clicks reach the pages' controls.
        m_dlg->SetWindowPos(nullptr, 0, 0, 1200, 900, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        m_winApp.m_pMainWnd = m_dlg.get();
        TelvaSetPageFactory(&m_pages);
        m_dlg->m_pDialogs = &m_prompts;
        GlobalSettingInfo& s = m_dlg->m_CurrentSettings;
        s.SetDefaults();
        s.nRegion = 1;
        // The page container's saves go to the controller's store, whose values the pages show.
        m_window->m_currentSettings = s;
        m_window->m_onUpdateSettings = [this](int page, const GlobalSettingInfo* record, UINT32 mask) {
            const BOOL saved = m_dlg->UpdateSettingsInfo(page, record, mask);
            m_window->m_currentSettings = m_dlg->m_CurrentSettings;
            return saved;
        };
    }
    void TearDown() override {
        if (m_dlg)
            m_dlg->DestroyPreferencePages();
        m_window->m_connections.clear();
        for (int i = 0; i < m_dlg->m_ConnectionArray.GetCount(); ++i)
            delete m_dlg->m_ConnectionArray.GetAt(i);
        m_dlg->m_ConnectionArray.RemoveAll();
        TelvaSetPageFactory(nullptr);
        m_winApp.m_pMainWnd = nullptr;
        m_app->m_pLanguages = nullptr;
        TelvaSetApp(nullptr);
        telvatest::DropQuitMessages();
        ConfigTest::TearDown();
    }

    // The settings in force taken in by the pages made from now on.
    void InForce() { m_window->m_currentSettings = m_dlg->m_CurrentSettings; }
    void Open(int pageType) {
        InForce();
        m_dlg->CreatePreferencePages(pageType);
        ASSERT_TRUE(m_dlg->m_bPreferenceOpen);
    }
    HWND Page(int pageType) const { return m_dlg->GetPage(pageType)->GetSafeHwnd(); }
    HWND Control(int pageType, int id) const { return ::GetDlgItem(Page(pageType), id); }
    void Click(int pageType, int id) { EXPECT_TRUE(UiDriver().Click(Control(pageType, id))) << id; }
    // The page's Apply as its button sends it, also while the button is greyed (as OK saves).
    void Apply(int pageType) {
        ::SendMessageW(Page(pageType), WM_COMMAND, MAKEWPARAM(IDC_SETTINGS_APPLY, BN_CLICKED),
                       reinterpret_cast<LPARAM>(Control(pageType, IDC_SETTINGS_APPLY)));
    }
    // A connection listed by the main window and by the controller.
    FakeConnection* AddConnection(UINT32 id, const wchar_t* name) {
        auto* connection = new FakeConnection;
        connection->m_unConnectionID = id;
        connection->m_strDisplayName = name;
        m_dlg->m_ConnectionArray.Add(id, connection);
        m_window->m_connections.push_back(connection);
        return connection;
    }
    static bool Stored(const wchar_t* key, const wchar_t* name, DWORD& value) {
        CConfigKey k;
        return k.Open(CString(TEST_ROOT) + key) == ERROR_SUCCESS && k.QueryDword(name, value);
    }
    std::string Settings() { return Dump(); }

    CWinApp m_winApp{L"Telva"};
    CLanguageSupport m_languages;
    telvatest::FakePromptDialogs m_prompts;
    telvatest::FakePageFactory m_fakes; // the proxy and free-up-space pages
    CTelvaPageFactory m_pages{&m_fakes};
};

} // namespace configtest
