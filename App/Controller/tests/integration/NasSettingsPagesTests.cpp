// A connection's settings against the NAS emulator: the Sync page in the page container
// (locked by the NAS's access list, or saved after the management password), the
// management-password prompt with the NAS checking the password, and the filter setting
// dialog storing and sending a connection's file filter. The real dialog service runs the
// prompt; the test types and clicks as a user does.
#include "NasSettingsFixture.h"

#include "ConfigAuthDlg.h"
#include "ConnectionLinkInfo.h"
#include "FilterByName.h"
#include "FakePageFactory.h"
#include "FilterSettingDlg.h"
#include "InitConfig1.h"
#include "MessageBoxAnswer.h"
#include "ModeSettingDlg.h"
#include "PolicyResource.h"
#include "PolicySettingDlg.h"
#include "PromptDialogService.h"
#include "SettingsResource.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"

#include "Clock.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace connectiontest {
namespace {

using win32test::UiDriver;

// The number of patterns in a tab-joined text.
int PatternCount(CString patterns) {
    return patterns.IsEmpty() ? 0 : patterns.Replace(L"\t", L"\t") + 1;
}

constexpr char kPassword[] = "Cfg-Pass-1"; // the emulator's management password

std::string Acl(int managerMode, int usePassword, int smartSync, int fileFilter) {
    const auto item = [](const char* section, const char* key, int value) {
        return std::string(R"({"section":")") + section + R"(","key":")" + key + R"(","value":")" +
               std::to_string(value) + R"("})";
    };
    return R"({"config_acl":[)" + item("Admin", "manager mode", managerMode) + "," +
           item("Admin", "use manager password", usePassword) + "," + item("Admin", "client set config", 0) +
           "," + item("Synchronize", "smart sync", smartSync) + "," + item("Policy", "conflict Policy", 0) +
           "," + item("Policy", "black file filter", fileFilter) + "," + item("Mails", "all", 0) + "]}";
}

class NasSettingsPages : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_dialogs.m_bAskWithoutDisplay = true;
        TelvaSetPageFactory(&m_pages);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_container.m_pDialogs = &m_dialogs;
        m_app.m_pMainWnd = &m_container;
        ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr));
        // Shown and large enough for a whole page, so that clicks reach the page's controls.
        m_container.SetWindowPos(nullptr, 0, 0, 1200, 900, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        TelvaSetPageFactory(nullptr);
        m_window->m_connections.clear();
        telvatest::DropQuitMessages();
        SettingsTest::TearDown();
    }

    // The linked connection, listed by the main window, with the NAS's access list read.
    CTelvaConnection& Listed(const std::string& acl, int syncMode = 1) {
        EXPECT_TRUE(m_nas.SetConfig(acl)) << m_nas.Error();
        CTelvaConnection& c = Linked();
        c.m_NasSettings.nSyncModeType = syncMode;
        c.GetNASConfigACLSettings();
        m_window->m_connections = {&c};
        m_nas.ClearJournal();
        return c;
    }
    void SetAcl(CTelvaConnection& c, const std::string& acl) {
        ASSERT_TRUE(m_nas.SetConfig(acl)) << m_nas.Error();
        c.GetNASConfigACLSettings();
        m_nas.ClearJournal();
    }
    CModeSettingDlg* SyncPage() {
        return dynamic_cast<CModeSettingDlg*>(m_container.GetPage(TELVA_PAGE_NAS_MODE));
    }
    HWND SmartDelete() { return ::GetDlgItem(SyncPage()->m_hWnd, IDC_MODE_SMART_DELETE); }
    size_t PasswordChecks() {
        size_t n = 0;
        for (const auto& e : m_nas.Journal())
            n += e.func == "orvel_auth_config_password" ? 1 : 0;
        return n;
    }
    DWORD StoredSyncMode() {
        DWORD value = 0, size = sizeof value;
        RegGetValueW(HKEY_CURRENT_USER, TEST_KEY L"\\Settings\\Mode", L"SyncModeType", RRF_RT_REG_DWORD,
                     nullptr, &value, &size);
        return value;
    }
    // Runs `act` once `ready` holds, inside the modal loop then running; a bounded look at
    // each idle of the test's thread.
    static void WhenReady(const std::function<bool()>& ready, const std::function<void()>& act) {
        auto tries = std::make_shared<int>(0);
        auto look = std::make_shared<std::function<void()>>();
        *look = [ready, act, tries, look] {
            if (!ready()) {
                if (++*tries < 3000) {
                    ::Sleep(5);
                    win32test::WhenIdle(GetCurrentThreadId(), [look] {
                        if (*look)
                            (*look)();
                    });
                }
                return;
            }
            act();
            *look = nullptr;
        };
        win32test::WhenIdle(GetCurrentThreadId(), [look] {
            if (*look)
                (*look)();
        });
    }
    // Runs `act` on the management-password prompt once it is there.
    void OnPrompt(const std::function<void(HWND)>& act) {
        auto prompt = std::make_shared<HWND>(nullptr);
        WhenReady(
            [this, prompt] {
                for (HWND open : m_window->OpenDialogs())
                    if (::IsWindow(open) && ::GetDlgItem(open, IDC_AUTH_PASSWORD) && ::IsWindowVisible(open))
                        *prompt = open;
                return *prompt != nullptr;
            },
            [act, prompt] { act(*prompt); });
    }
    // The NAS answers a password check after a second and a half.
    void SlowPasswordCheck() {
        telvatest::NasFault slow;
        slow.func = "orvel_auth_config_password";
        slow.delayMs = 1500;
        ASSERT_GE(m_nas.AddFault(slow), 0);
    }
    static void TypeAndOk(HWND prompt, const wchar_t* text) {
        UiDriver(prompt).Type(::GetDlgItem(prompt, IDC_AUTH_PASSWORD), text);
        UiDriver(prompt).Click(::GetDlgItem(prompt, IDOK));
    }

    CWinApp m_app{L"Telva"};
    CTelvaPromptDialogs m_dialogs;
    telvatest::FakePageFactory m_fakes; // the pages the program's factory does not make
    CTelvaPageFactory m_pages{&m_fakes};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
};

TEST_F(NasSettingsPages, ALockedSmartDeleteShowsTheStoredValueAndIsNeverSentUntilTheLockGoes) {
    CTelvaConnection& c = Listed(Acl(1, 0, 0, 0), 2);
    m_container.CreateNASSettingPages(&c);
    ASSERT_NE(SyncPage(), nullptr);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(SyncPage()->m_hWnd, IDC_SETTINGS_TITLE)), L"Settings (NAS-A)");
    EXPECT_FALSE(UiDriver::Enabled(SmartDelete()));
    EXPECT_EQ(UiDriver::Checked(SmartDelete()), BST_CHECKED) << "the stored value";
    // The disabled box takes no click; a save of the page then sends nothing.
    UiDriver().Click(SmartDelete());
    m_container.m_bSettingsChanged = TRUE;
    m_container.DoNext();
    EXPECT_TRUE(Saves().empty());
    EXPECT_EQ(PasswordChecks(), 0u);

    // The lock goes (use password on): the box is enabled as it stands.
    SetAcl(c, Acl(1, 1, 0, 0));
    SyncPage()->SendMessage(WM_TELVA_CONFIG_PERMISSIONS_CHANGED);
    EXPECT_TRUE(UiDriver::Enabled(SmartDelete()));
    UiDriver().Click(SmartDelete());
    EXPECT_EQ(UiDriver::Checked(SmartDelete()), BST_UNCHECKED);
    // It comes back: the stored value is shown again.
    SetAcl(c, Acl(1, 0, 0, 0));
    SyncPage()->SendMessage(WM_TELVA_CONFIG_PERMISSIONS_CHANGED);
    EXPECT_FALSE(UiDriver::Enabled(SmartDelete()));
    EXPECT_EQ(UiDriver::Checked(SmartDelete()), BST_CHECKED);
}

// The Policy page saved through the container on the real connection: turning the special
// characters off asks first (No saves nothing, Yes stores the option off), turning them on
// asks nothing, and the sharing policy is sent only once the user chose another entry.
TEST_F(NasSettingsPages,
       ThePolicyPageAsksBeforeTheSpecialCharactersGoOffAndSendsTheSharingPolicyOnlyWhenChanged) {
    CTelvaConnection& c = Listed(Acl(0, 0, 1, 1));
    c.m_bSupportSpecialCharFile = TRUE;
    c.m_NasSettings.nSpecialCharFile = 1;
    c.m_NasSettings.nConflictPolicy = 5;
    m_nasShare->m_nPolicy = 16;
    m_container.CreateNASSettingPages(&c);
    m_container.SwitchNASSettingPage(0, TELVA_PAGE_NAS_POLICY);
    auto* page = dynamic_cast<CPolicySettingDlg*>(m_container.GetPage(TELVA_PAGE_NAS_POLICY));
    ASSERT_NE(page, nullptr);
    HWND special = ::GetDlgItem(page->m_hWnd, IDC_POLICY_SPECIAL);
    HWND apply = ::GetDlgItem(page->m_hWnd, IDC_SETTINGS_APPLY);
    HWND list = ::GetDlgItem(page->m_hWnd, IDC_POLICY_SPECIAL_LIST);
    ASSERT_EQ(UiDriver::Checked(special), BST_CHECKED);
    EXPECT_TRUE(UiDriver::Enabled(list));
    const auto stored = [] {
        DWORD value = 99, size = sizeof value;
        RegGetValueW(HKEY_CURRENT_USER, TEST_KEY L"\\Settings\\Advanced", L"SpecialCharFile",
                     RRF_RT_REG_DWORD, nullptr, &value, &size);
        return value;
    };

    UiDriver().Click(special);
    UINT type = 0;
    auto box = telvatest::AnswerBoxWhenShown(
        *m_window, IDNO, [&] { UiDriver().Click(apply); }, &type);
    EXPECT_NE(box.first.find(L"Are you sure you want to disable this option?"), std::wstring::npos);
    EXPECT_EQ(box.second, L"Telva");
    EXPECT_EQ(type & 0xF, static_cast<UINT>(MB_YESNO));
    EXPECT_TRUE(Saves().empty()) << "No saves nothing";
    EXPECT_EQ(c.m_NasSettings.nSpecialCharFile, 1);
    EXPECT_TRUE(UiDriver::Enabled(apply)) << "the change is still to be saved";

    box = telvatest::AnswerBoxWhenShown(*m_window, IDYES, [&] { UiDriver().Click(apply); });
    EXPECT_FALSE(box.first.empty());
    EXPECT_EQ(stored(), 0u) << "SpecialCharFile off in Settings\\Advanced";
    EXPECT_FALSE(UiDriver::Enabled(list)) << "the list follows the saved option";
    EXPECT_TRUE(m_nasShare->m_policies.empty()) << "the sharing entry was not changed";

    // Turning it on asks nothing.
    UiDriver().Click(special);
    box = telvatest::AnswerBoxWhenShown(*m_window, IDNO, [&] { UiDriver().Click(apply); });
    EXPECT_TRUE(box.first.empty()) << "no question";
    EXPECT_EQ(stored(), 1u);
    EXPECT_TRUE(UiDriver::Enabled(list));

    // A chosen sharing entry is sent with the next save.
    HWND sharing = ::GetDlgItem(page->m_hWnd, IDC_POLICY_SHARING);
    for (int i = 0; i < 2000 && !UiDriver::Enabled(sharing); ++i) {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(1);
    }
    ASSERT_TRUE(UiDriver::Enabled(sharing)) << "the NAS answered the user policy";
    UiDriver().Select(sharing, std::wstring_view(L"Accept shared files automatically"));
    UiDriver().Click(apply);
    EXPECT_EQ(m_nasShare->m_policies, std::vector<int>{64});
}

// The NAS changed the locked value after the page showed it (a merge of its settings): the
// page still shows the old one, and a save of the NAS pages (an edit of the other page)
// sends no smart delete.
TEST_F(NasSettingsPages, ALockedSmartDeleteIsNotSentWhenTheStoredValueChangedUnderThePage) {
    CTelvaConnection& c = Listed(Acl(1, 0, 0, 0), 1);
    m_container.CreateNASSettingPages(&c);
    ASSERT_NE(SyncPage(), nullptr);
    EXPECT_FALSE(UiDriver::Enabled(SmartDelete()));
    EXPECT_EQ(UiDriver::Checked(SmartDelete()), BST_UNCHECKED);
    c.m_NasSettings.nSyncModeType = 2;
    m_container.m_bSettingsChanged = TRUE;
    m_container.DoNext();
    for (const auto& save : Saves())
        EXPECT_EQ(Keys(save).find("smart sync"), std::string::npos) << Keys(save);
    EXPECT_EQ(c.GetNasSettingValues().nSyncModeType, 2) << "the NAS's value stays";
}

// The connection goes while its Sync page is open: a later change of the NAS's access list
// reads nothing of it, and the box keeps what it showed.
TEST_F(NasSettingsPages, TheAccessListsChangeAfterThePagesConnectionWentReadsNothingOfIt) {
    auto gone = std::make_unique<telvatest::FakeConnection>();
    gone->m_configPermissions.nManagerMode = 1;
    gone->m_nasSettings.nSyncModeType = 2;
    m_window->m_connections = {gone.get()};
    m_container.CreateNASSettingPages(gone.get());
    ASSERT_NE(SyncPage(), nullptr);
    EXPECT_FALSE(UiDriver::Enabled(SmartDelete()));
    EXPECT_EQ(UiDriver::Checked(SmartDelete()), BST_CHECKED);
    m_window->m_connections.clear();
    gone.reset();
    SyncPage()->SendMessage(WM_TELVA_CONFIG_PERMISSIONS_CHANGED);
    EXPECT_EQ(UiDriver::Checked(SmartDelete()), BST_CHECKED);
    m_container.m_bSettingsChanged = TRUE;
    m_container.DoNext();
    EXPECT_TRUE(Saves().empty());
}

TEST_F(NasSettingsPages, SmartDeleteIsSentOnlyAfterTheNasAcceptedTheManagementPassword) {
    CTelvaConnection& c = Listed(Acl(1, 1, 0, 0), 0);
    m_container.CreateNASSettingPages(&c);
    ASSERT_NE(SyncPage(), nullptr);
    EXPECT_TRUE(UiDriver::Enabled(SmartDelete()));
    EXPECT_EQ(UiDriver::Checked(SmartDelete()), BST_UNCHECKED) << "0 counts as off";
    HWND apply = ::GetDlgItem(SyncPage()->m_hWnd, IDC_SETTINGS_APPLY);
    EXPECT_FALSE(UiDriver::Enabled(apply));
    UiDriver().Click(SmartDelete());
    EXPECT_TRUE(UiDriver::Enabled(apply)) << "an edit enables Apply";
    EXPECT_TRUE(m_container.m_bSettingsChanged);

    // Cancelled: nothing is sent, the edit and the changed flag stay.
    OnPrompt([](HWND prompt) { UiDriver(prompt).Click(::GetDlgItem(prompt, IDCANCEL)); });
    UiDriver().Click(apply);
    EXPECT_TRUE(Saves().empty());
    EXPECT_EQ(PasswordChecks(), 0u) << "nothing held, nothing checked before the user typed";
    EXPECT_TRUE(m_container.m_bSettingsChanged);
    EXPECT_TRUE(UiDriver::Enabled(apply));

    // A wrong password: "Invalid password." and the prompt stays; then the right one.
    OnPrompt([this](HWND prompt) {
        const auto box = telvatest::AnswerBoxWhenShown(*m_window, IDOK, [&] { TypeAndOk(prompt, L"wrong"); });
        EXPECT_EQ(box.first, L"Invalid password.");
        EXPECT_EQ(box.second, L"Error");
        EXPECT_TRUE(::IsWindow(prompt)) << "the prompt stays after a refusal";
        UiDriver(prompt).Click(::GetDlgItem(prompt, IDC_AUTH_PASSWORD));
        ::SetWindowTextW(::GetDlgItem(prompt, IDC_AUTH_PASSWORD), L"");
        TypeAndOk(prompt, L"Cfg-Pass-1");
    });
    UiDriver().Click(apply);
    EXPECT_EQ(PasswordChecks(), 2u);
    ASSERT_EQ(Saves().size(), 1u) << "sent once the password was accepted";
    EXPECT_NE(Keys(Saves()[0]).find("smart sync"), std::string::npos) << Keys(Saves()[0]);
    EXPECT_EQ(StoredSyncMode(), 2u);
    EXPECT_EQ(Logged(L"[NAS-A] Smart Delete Enable"), 1);
    EXPECT_EQ(c.GetConfigPassword(), CString(kPassword)) << "the accepted password is held";
    EXPECT_FALSE(m_container.m_bSettingsChanged);
    EXPECT_FALSE(UiDriver::Enabled(apply)) << "a save greys Apply";
    telvatest::ExpectNoSecretLogged({kPassword, "Q2ZnLVBhc3MtMQ=="});
}

// The management password one NAS accepted belongs to that NAS: the NAS settings of another
// connection, opened later, neither go out on it when their own prompt is cancelled nor
// carry it to the other NAS.
TEST_F(NasSettingsPages, AManagementPasswordGivenForOneNasIsNeverSentToAnother) {
    CTelvaConnection& c = Listed(Acl(1, 1, 0, 0), 1);
    m_container.CreateNASSettingPages(&c);
    ASSERT_NE(SyncPage(), nullptr);
    UiDriver().Click(SmartDelete());
    OnPrompt([](HWND prompt) { TypeAndOk(prompt, L"Cfg-Pass-1"); });
    m_container.DoNext();
    ASSERT_EQ(Saves().size(), 1u);
    m_container.DestroyNASSettingPages();

    telvatest::FakeConnection other;
    other.m_bNeedsConfigPassword = TRUE;
    other.m_nasSettings.nSyncModeType = 1;
    m_window->m_connections = {&c, &other};
    m_container.CreateNASSettingPages(&other);
    ASSERT_NE(SyncPage(), nullptr);
    UiDriver().Click(SmartDelete());
    OnPrompt([](HWND prompt) { UiDriver(prompt).Click(::GetDlgItem(prompt, IDCANCEL)); });
    m_container.DoNext();
    EXPECT_TRUE(other.m_nasSettingsSaves.empty())
        << "sent with " << win32::WideToUtf8(other.m_nasSettingsSaves[0].password.GetString());
    EXPECT_TRUE(m_container.m_bSettingsChanged);
    m_container.DestroyNASSettingPages();
    m_window->m_connections = {&c};
}

TEST_F(NasSettingsPages, AHeldPasswordIsCheckedWithoutAWindowAndAWrongOneIsDroppedSilently) {
    CTelvaConnection& c = Listed(Acl(1, 1, 0, 0));
    {
        // The clock stands still: the check ends before its half second, however long the
        // machine takes, and no please-wait window comes.
        win32test::SetClockMode(win32test::ClockMode::Manual());
        c.SetConfigRequest(L"Cfg-Pass-1", 0);
        CConfigAuthDlg prompt;
        prompt.m_pConnection = &c;
        prompt.m_strVerifiedPassword = c.GetConfigPassword();
        EXPECT_EQ(prompt.DoModal(), IDOK);
        win32test::SetClockMode(win32test::ClockMode::Real());
        EXPECT_FALSE(prompt.m_bWasShown) << "accepted before anything was shown";
        EXPECT_EQ(prompt.m_nResult, 0);
        EXPECT_EQ(prompt.m_strVerifiedPassword, L"Cfg-Pass-1");
        EXPECT_EQ(m_window->m_nWaitDialogs, 0);
    }
    {
        // A held password the NAS refuses: the prompt waits, without a message.
        CConfigAuthDlg prompt;
        prompt.m_pConnection = &c;
        prompt.m_strVerifiedPassword = L"old-one";
        const size_t boxes = m_window->OpenDialogs().size();
        OnPrompt([&](HWND dialog) {
            EXPECT_EQ(m_window->OpenDialogs().size(), boxes + 1) << "no box beside the prompt";
            EXPECT_FALSE(UiDriver::Enabled(::GetDlgItem(dialog, IDOK))) << "OK waits for typing";
            EXPECT_TRUE(prompt.m_strVerifiedPassword.IsEmpty());
            // The main window's close of its dialogs.
            UiDriver().Post(dialog, WM_TELVA_CLOSE_OPEN_DIALOGS);
        });
        EXPECT_EQ(prompt.DoModal(), IDCANCEL);
        EXPECT_EQ(prompt.m_nResult, -1);
        EXPECT_EQ(c.GetConfigPassword(), L"Cfg-Pass-1") << "a refused password is not kept";
    }
    {
        // OK on an untouched box checks an empty password.
        CConfigAuthDlg prompt;
        prompt.m_pConnection = &c;
        m_nas.ClearJournal();
        OnPrompt([&](HWND dialog) {
            const auto box = telvatest::AnswerBoxWhenShown(
                *m_window, IDOK, [&] { ::SendMessageW(dialog, WM_COMMAND, IDOK, 0); });
            EXPECT_EQ(box.first, L"Invalid password.");
            UiDriver().Post(dialog, WM_COMMAND, IDCANCEL);
        });
        EXPECT_EQ(prompt.DoModal(), IDCANCEL);
        const auto journal = m_nas.Journal();
        ASSERT_EQ(PasswordChecks(), 1u);
        for (const auto& e : journal)
            if (e.func == "orvel_auth_config_password")
                for (const auto& [name, value] : e.query)
                    if (name == "password")
                        EXPECT_EQ(value, "");
    }
}

TEST_F(NasSettingsPages, ASlowCheckShowsThePleaseWaitWindowUntilItEnds) {
    CTelvaConnection& c = Listed(Acl(1, 1, 0, 0));
    // The please-wait window comes after half a second and goes with the answer.
    SlowPasswordCheck();
    CConfigAuthDlg prompt;
    prompt.m_pConnection = &c;
    prompt.m_strVerifiedPassword = L"Cfg-Pass-1";
    EXPECT_EQ(prompt.DoModal(), IDOK);
    EXPECT_EQ(m_window->m_nWaitDialogs, 1);
    EXPECT_EQ(m_window->m_strWaitMessage, L"Please wait...");
    EXPECT_EQ(prompt.m_nResult, 0);
}

// The main window closes its dialogs while the held password is still being checked (the
// please-wait window up): the prompt ends cancelled, whatever the NAS answers afterwards.
TEST_F(NasSettingsPages, TheMainWindowsCloseDuringTheHeldPasswordsCheckEndsThePromptCancelled) {
    CTelvaConnection& c = Listed(Acl(1, 1, 0, 0));
    SlowPasswordCheck();
    CConfigAuthDlg prompt;
    prompt.m_pConnection = &c;
    prompt.m_strVerifiedPassword = L"Cfg-Pass-1";
    // The main window's close of its open dialogs reaches the prompt.
    WhenReady([&] { return m_window->m_nWaitDialogs > 0 && prompt.GetSafeHwnd(); },
              [&] { ::SendMessageW(prompt.GetSafeHwnd(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0); });
    EXPECT_EQ(prompt.DoModal(), IDCANCEL);
    EXPECT_EQ(m_window->m_nWaitDialogs, 1);
    EXPECT_EQ(prompt.m_nResult, -1);
    EXPECT_TRUE(prompt.m_strVerifiedPassword.IsEmpty());
}

TEST_F(NasSettingsPages, WithoutAMainWindowOkAcceptsNothing) {
    CTelvaConnection& c = Listed(Acl(1, 1, 0, 0));
    CConfigAuthDlg prompt;
    prompt.m_pConnection = &c;
    OnPrompt([&](HWND dialog) {
        TelvaSetMainWindow(nullptr);
        UiDriver(dialog).Type(::GetDlgItem(dialog, IDC_AUTH_PASSWORD), L"Cfg-Pass-1");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        TelvaSetMainWindow(m_window.get());
    });
    EXPECT_EQ(prompt.DoModal(), IDCANCEL);
    EXPECT_EQ(prompt.m_nResult, -1);
    EXPECT_EQ(PasswordChecks(), 0u);
}

// ---- the filter setting dialog

class FilterDialog : public NasSettingsPages {
protected:
    // Runs the dialog with the name page showing the pattern text and the type page, pressing
    // Apply (or doing what `act` does) once it is idle.
    INT_PTR Run(CTelvaConnection& c, const CString& patterns,
                const std::function<void(CFilterSettingDlg&, CFilterByName&)>& act = {}) {
        CFilterByName names;
        names.m_strFilterText = patterns;
        CFilterByType types;
        CFilterSettingDlg dialog;
        dialog.AddPage(&names);
        dialog.AddPage(&types);
        dialog.m_nByNameIndex = 0;
        dialog.m_nByTypeIndex = 1;
        dialog.m_pConnection = &c;
        dialog.m_pDialogs = &m_dialogs;
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            EXPECT_FALSE(UiDriver::Enabled(::GetDlgItem(dialog.m_hWnd, IDOK))) << "Apply starts greyed";
            EXPECT_FALSE(UiDriver::Visible(::GetDlgItem(dialog.m_hWnd, IDC_FILTER_TAB_TYPE)));
            EXPECT_FALSE(types.m_bCreated) << "the type page is never made beside the name page";
            m_typePageMade = types.m_bCreated;
            if (act)
                act(dialog, names);
            else
                dialog.SendMessage(WM_COMMAND, IDOK);
        });
        const INT_PTR result = dialog.DoModal();
        EXPECT_EQ(m_typePageMade, FALSE);
        return result;
    }
    std::vector<telvatest::NasJournalEntry> FilterSaves() {
        std::vector<telvatest::NasJournalEntry> saves;
        for (const auto& e : Saves())
            if (Keys(e).find("black file filter") != std::string::npos)
                saves.push_back(e);
        return saves;
    }
    CString StoredFilter() {
        wchar_t text[512] = {};
        DWORD size = sizeof text;
        RegGetValueW(HKEY_CURRENT_USER, TEST_KEY L"\\Settings\\Policy", L"FileFilterPolicy", RRF_RT_REG_SZ,
                     nullptr, text, &size);
        return text;
    }
    BOOL m_typePageMade = FALSE;
};

TEST_F(FilterDialog, TheRowsAreJoinedByTabsStoredAndSentAndAnUnchangedListClosesAtOnce) {
    CTelvaConnection& c = Listed(Acl(0, 0, 0, 0));
    c.m_NasSettings.strFileFilterPolicy = L"*.part*\t*.tmp";
    const struct {
        const char* how;
        const wchar_t* patterns;
        const wchar_t* sent;
    } cases[] = {
        {"empty pieces dropped, the list's order", L"b b\t\t*.tmp", L"*.tmp\tb b"},
        {"no pattern left", L"", L""},
        {"the same patterns", L"*.tmp\t*.part*", nullptr}, // shown sorted: as stored
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.how);
        c.m_NasSettings.strFileFilterPolicy = L"*.part*\t*.tmp";
        m_nas.ClearJournal();
        EXPECT_EQ(Run(c, k.patterns), IDOK);
        if (!k.sent) {
            EXPECT_TRUE(Saves().empty()) << "unchanged: nothing sent";
            continue;
        }
        EXPECT_EQ(FilterSaves().size(), 1u);
        EXPECT_EQ(StoredFilter(), k.sent);
        EXPECT_EQ(c.GetNasSettingValues().strFileFilterPolicy, k.sent);
        EXPECT_EQ(Logged(L"[NAS-A] File Filter (" + std::wstring(k.sent) + L")"), 1);
    }
    EXPECT_EQ(PasswordChecks(), 0u) << "an open filter needs no password";
}

// A long list, a pattern of the longest length a row gives, and characters the NAS's
// one-line form must carry: stored whole, sent whole, read back as the same patterns.
TEST_F(FilterDialog, ALongListAndUnusualCharactersAreStoredAndSentWhole) {
    CTelvaConnection& c = Listed(Acl(0, 0, 0, 0));
    c.m_NasSettings.strFileFilterPolicy = L"*.tmp";
    std::vector<std::wstring> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back(L"pattern-" + std::to_wstring(i) + L"-*.bin");
    rows.push_back(std::wstring(2047, L'x'));
    rows.push_back(L"a&b=c%20+d");
    rows.push_back(L"caf\u00e9 \u65e5\u672c");
    std::wstring joined;
    for (const auto& r : rows)
        joined += (joined.empty() ? L"" : L"\t") + r;
    // The list shows them sorted, and that order is stored and sent.
    CString shown;
    EXPECT_EQ(Run(c, joined.c_str(),
                  [&](CFilterSettingDlg& dialog, CFilterByName&) {
                      shown = dialog.ReadNamePatterns();
                      dialog.SendMessage(WM_COMMAND, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(static_cast<size_t>(shown.GetLength()), joined.size()) << "every pattern whole";
    joined = shown.GetString();
    ASSERT_EQ(FilterSaves().size(), 1u);
    std::wstring stored(joined.size() + 16, L'\0');
    DWORD size = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, TEST_KEY L"\\Settings\\Policy", L"FileFilterPolicy",
                           RRF_RT_REG_SZ, nullptr, stored.data(), &size),
              ERROR_SUCCESS);
    stored.resize(wcslen(stored.c_str()));
    EXPECT_TRUE(stored == joined) << stored.size() << " of " << joined.size();
    std::string value;
    const auto saves = FilterSaves();
    for (const auto& [name, v] : saves[0].form)
        if (name.rfind("value", 0) == 0)
            value = v;
    EXPECT_EQ(value.size(), win32::WideToUtf8(joined).size() + (rows.size() - 1)) << "each TAB sent as \\t";
    const std::string first = "a&b=c%20+d\\tcaf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\\tpattern-0-*.bin";
    EXPECT_EQ(value.substr(0, first.size()), first);
}

// The connection goes while the dialog is open: Apply reads and sends nothing of it.
TEST_F(FilterDialog, ApplyAfterTheConnectionWentSendsNothing) {
    auto gone = std::make_unique<telvatest::FakeConnection>();
    gone->m_nasSettings.strFileFilterPolicy = L"*.tmp";
    m_window->m_connections = {gone.get()};
    CFilterByName names;
    names.m_strFilterText = L"*.bak";
    CFilterSettingDlg dialog;
    dialog.AddPage(&names);
    dialog.m_nByNameIndex = 0;
    dialog.m_pConnection = gone.get();
    dialog.m_pDialogs = &m_dialogs;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        m_window->m_connections.clear();
        gone.reset();
        dialog.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// "Default" replaces the user's patterns with the program's twelve, which Apply stores and
// sends in the order the list shows them.
TEST_F(FilterDialog, DefaultStoresTheProgramsPatternsInTheListsOrder) {
    CTelvaConnection& c = Listed(Acl(0, 0, 0, 0));
    c.m_NasSettings.strFileFilterPolicy = L"mine.txt";
    CString shown;
    EXPECT_EQ(Run(c, L"mine.txt",
                  [&](CFilterSettingDlg& dialog, CFilterByName& names) {
                      UiDriver(names.m_hWnd).Click(::GetDlgItem(names.m_hWnd, IDC_FNAME_DEFAULT));
                      EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(dialog.m_hWnd, IDOK)));
                      for (int i = 0; i < names.m_listFilter.GetItemCount(); ++i)
                          shown += (i ? L"\t" : L"") + names.m_listFilter.GetItemText(i, 0);
                      UiDriver(dialog.m_hWnd).Click(::GetDlgItem(dialog.m_hWnd, IDOK));
                  }),
              IDOK);
    EXPECT_EQ(PatternCount(shown), 12);
    EXPECT_NE(shown, CString(TELVA_DEFAULT_FILE_FILTER)) << "the list sorts them";
    EXPECT_EQ(StoredFilter(), shown);
    EXPECT_EQ(FilterSaves().size(), 1u);
}

TEST_F(FilterDialog, TheNasPasswordIsAskedFirstAndWithoutItNothingIsSentAndTheDialogStays) {
    CTelvaConnection& c = Listed(Acl(1, 1, 0, 0));
    c.m_NasSettings.strFileFilterPolicy = L"*.tmp";
    // Cancelled: the dialog stays with the user's rows, nothing sent; then its own Cancel.
    EXPECT_EQ(Run(c, L"*.tmp\t*.bak",
                  [this](CFilterSettingDlg& dialog, CFilterByName&) {
                      OnPrompt([](HWND prompt) { UiDriver(prompt).Click(::GetDlgItem(prompt, IDCANCEL)); });
                      dialog.SendMessage(WM_COMMAND, IDOK);
                      EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd)) << "the dialog stays open";
                      EXPECT_EQ(dialog.ReadNamePatterns(), L"*.bak\t*.tmp");
                      dialog.SendMessage(WM_COMMAND, IDCANCEL);
                  }),
              IDCANCEL);
    EXPECT_TRUE(Saves().empty());
    EXPECT_EQ(StoredFilter(), L"");

    // Given: stored, logged and sent with the password.
    OnPrompt([](HWND prompt) { TypeAndOk(prompt, L"Cfg-Pass-1"); });
    EXPECT_EQ(Run(c, L"*.tmp\t*.bak"), IDOK);
    EXPECT_EQ(FilterSaves().size(), 1u);
    EXPECT_EQ(StoredFilter(), L"*.bak\t*.tmp");
    EXPECT_EQ(Logged(L"[NAS-A] File Filter (*.bak\t*.tmp)"), 1);
    telvatest::ExpectNoSecretLogged({kPassword, "Q2ZnLVBhc3MtMQ=="});
}

} // namespace
} // namespace connectiontest
