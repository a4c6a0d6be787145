// The advanced and personal preference pages in the controller's page container, saved by
// the controller's own store: the settings pages' protocol (tabs, back arrow, Apply with and
// without an edit), the advanced page's switches, LAN sync rows, logs and self-test, and the
// personal page's language, region, start-up, import and default folder.
#include "PreferencePagesFixture.h"

#include "AdvSettingDlg.h"
#include "ConfigKey.h"
#include "DebugLogSettings.h"
#include "FileBytes.h"
#include "HttpServer.h"
#include "FakePageFactory.h"
#include "FakePromptDialogs.h"
#include "InitConfig1.h"
#include "LanguageSupport.h"
#include "MessageBoxAnswer.h"
#include "NRXShareLog.h"
#include "PersonalSettingDlg.h"
#include "SettingsResource.h"
#include "TelvaDebugLog.h"
#include "VHttpServerLog.h"

#include "Scrivlog.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <fstream>

namespace configtest {
namespace {


TEST_F(PreferencePages, TheTabsSwitchPagesTheBackArrowLeavesAndApplyFollowsTheEdits) {
    Open(TELVA_PAGE_ADVANCED);
    // The index counts from the proxy page: proxy 0, personal 1, advanced 2, free-up-space 3. The
    // loop needs the page ids to follow in that same order, because it finds the expected page as
    // TELVA_PAGE_PROXY plus the index.
    const struct {
        int tab, index;
    } tabs[] = {{IDC_TAB_PROXY, 0}, {IDC_TAB_FREE_UP_SPACE, 3}, {IDC_TAB_PERSONAL, 1}, {IDC_TAB_ADVANCED, 2}};
    for (const auto& t : tabs) {
        // The clicked tabs are the advanced page's own, so every round first goes back to that
        // page. The last row then clicks the tab of the page already shown, which must leave it in
        // place.
        m_dlg->SwitchPreferencePage(0, TELVA_PAGE_ADVANCED);
        Click(TELVA_PAGE_ADVANCED, t.tab);
        UiDriver().Settle();
        EXPECT_EQ(m_dlg->m_nPreferenceIndex, t.index) << t.tab;
        EXPECT_EQ(m_dlg->GetActivePage(), m_dlg->GetPage(TELVA_PAGE_PROXY + t.index));
    }
    // Apply without an edit stores only the page shown first next time.
    HWND apply = Control(TELVA_PAGE_ADVANCED, IDC_SETTINGS_APPLY);
    // Four tab switches lie behind this check, so it also shows that moving between pages does not
    // count as an edit.
    EXPECT_FALSE(UiDriver::Enabled(apply));
    m_dlg->m_bSettingsChanged = FALSE;
    Apply(TELVA_PAGE_ADVANCED);
    // The whole store is compared, not one value, so any other setting written by this Apply would
    // fail here. The 2 is the advanced page's index from the table above.
    EXPECT_EQ(Settings(), "[Settings]\n\"FirstPage\"=dword:2\n");
    // A box checked and unchecked again: Apply stores nothing and greys the button.
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_NOTIFY);
    EXPECT_TRUE(UiDriver::Enabled(apply));
    // The first click alone marks the change. The second click puts the old value back, and it is
    // the Apply after it that must clear the flag and grey the button.
    EXPECT_TRUE(m_dlg->m_bSettingsChanged);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_NOTIFY);
    Apply(TELVA_PAGE_ADVANCED);
    EXPECT_EQ(Settings(), "[Settings]\n\"FirstPage\"=dword:2\n");
    EXPECT_FALSE(UiDriver::Enabled(apply));
    EXPECT_FALSE(m_dlg->m_bSettingsChanged);

    // The personal page's Apply stores its own index.
    Click(TELVA_PAGE_ADVANCED, IDC_TAB_PERSONAL);
    UiDriver().Settle();
    Apply(TELVA_PAGE_PERSONAL);
    // The 1 replaces the earlier 2 under the same name, so the store still holds a single line.
    EXPECT_EQ(Settings(), "[Settings]\n\"FirstPage\"=dword:1\n");
    // The back arrow leaves the preferences.
    Click(TELVA_PAGE_PERSONAL, IDC_SETTINGS_BACK);
    EXPECT_FALSE(m_dlg->m_bPreferenceOpen);
}

// Edits on two pages survive the tab switches and a refused Apply: nothing of either is
// stored while the LAN-sync choice is refused, both are once it is taken back.
TEST_F(PreferencePages, EditsOfEveryPageSurviveTheTabsAndARefusedApply) {
    // Two connections are needed: with a single one the page hides the box in which the NAS is
    // picked.
    AddConnection(1, L"Office NAS");
    AddConnection(2, L"Home NAS");
    // Connection 1 is the one capable NAS, so picking "Home NAS", which is connection 2, is the
    // choice that gets refused.
    m_window->m_lanSyncCapable = {1};
    Open(TELVA_PAGE_PERSONAL);
    Click(TELVA_PAGE_PERSONAL, IDC_PERS_LAUNCH);
    Click(TELVA_PAGE_PERSONAL, IDC_TAB_ADVANCED);
    UiDriver().Settle();
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_NOTIFY);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_LAN_SYNC);
    UiDriver().Select(Control(TELVA_PAGE_ADVANCED, IDC_ADV_LAN_BOX), L"Home NAS");
    // The action is handed over as a lambda because Apply does not come back until its message box
    // is answered. The helper presses OK and returns the box's text as first and its caption as
    // second.
    const auto box = telvatest::AnswerBoxWhenShown(*m_window, IDOK, [&] { Apply(TELVA_PAGE_ADVANCED); });
    EXPECT_EQ(box.second, L"LAN Sync Configuration Error");
    // An empty store means that not even FirstPage was written, so the LAN-sync check comes before
    // the first write. The start-up edit is valid by itself and still has to wait.
    EXPECT_EQ(Settings(), "") << "refused: nothing of either page";
    EXPECT_TRUE(m_dlg->m_bSettingsChanged);
    EXPECT_TRUE(UiDriver::Enabled(Control(TELVA_PAGE_ADVANCED, IDC_SETTINGS_APPLY)));
    Click(TELVA_PAGE_ADVANCED, IDC_TAB_PERSONAL);
    UiDriver().Settle();
    // The start-up box was ticked when the page opened, and the one click cleared it. Still being
    // clear here shows that returning to the page does not reload it from the stored settings.
    EXPECT_EQ(UiDriver::Checked(Control(TELVA_PAGE_PERSONAL, IDC_PERS_LAUNCH)), BST_UNCHECKED);
    EXPECT_TRUE(UiDriver::Enabled(Control(TELVA_PAGE_PERSONAL, IDC_SETTINGS_APPLY)));
    Click(TELVA_PAGE_PERSONAL, IDC_TAB_ADVANCED);
    UiDriver().Settle();
    // This second click unticks LAN sync and so withdraws the refused choice. The notification and
    // start-up edits are left as they were and go out with the next Apply.
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_LAN_SYNC);
    Apply(TELVA_PAGE_ADVANCED);
    // The start value 7 is neither of the expected results, so a read that left the variable
    // untouched could not pass for a stored 0 or 1.
    DWORD value = 7;
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"NotLaunchAtStartup", value));
    // The stored name is the negative of the box: start-up unticked is stored as 1. The
    // notification value below follows its box directly, so unticked is stored as 0.
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"EnableNotification", value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(m_dlg->m_bSettingsChanged);
}

TEST_F(PreferencePages, TheAdvancedSwitchesAreStoredWithTheirEffects) {
    // Mask and log handles belong to the process and not to the fixture, so the logs opened here
    // are closed again at the end of the case.
    TelvaOpenDebugLogs(TEST_ROOT, m_app->m_dataFolder);
    // The settings must be in place before Open, since the page takes its ticks from them. From
    // these values the first clicks turn the debug log off (1 to 0) and the update check on (0 to
    // 1).
    m_dlg->m_CurrentSettings.bEnableDebugLog = 1;
    m_dlg->m_CurrentSettings.bCheckForUpdate = 0;
    Open(TELVA_PAGE_ADVANCED);
    EXPECT_EQ(UiDriver::Checked(Control(TELVA_PAGE_ADVANCED, IDC_ADV_DEBUG_LOG)), BST_CHECKED);
    EXPECT_EQ(UiDriver::Checked(Control(TELVA_PAGE_ADVANCED, IDC_ADV_CHECK_UPDATE)), BST_UNCHECKED);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_DEBUG_LOG);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_NOTIFY);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_CHECK_UPDATE);
    Click(TELVA_PAGE_ADVANCED, IDC_SETTINGS_APPLY);
    DWORD value = 7;
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"EnableDebugLog", value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(TelvaDebugMask(), 0x3u) << "no DebugLevel: the switch off gives mask 3";
    // The same switch also reaches the library behind m_script as a record limit: 10000 with the
    // debug log off, and -1 once it is on again further down.
    EXPECT_EQ(m_script.DebugMaxRecords(), 10000);
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"EnableNotification", value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"EnableCheckforUpdate", value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(m_window->m_updateChecks, (std::vector<int>{0})) << "turned on: one check at once";

    Click(TELVA_PAGE_ADVANCED, IDC_ADV_DEBUG_LOG);
    Click(TELVA_PAGE_ADVANCED, IDC_SETTINGS_APPLY);
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"EnableDebugLog", value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(TelvaDebugMask(), 0x103Fu);
    EXPECT_EQ(m_script.DebugMaxRecords(), -1);
    // The update box stayed ticked through this second Apply and no check was added. A check
    // therefore follows the change from off to on, not each save made with the box on.
    EXPECT_EQ(m_window->m_updateChecks.size(), 1u);
    TelvaCloseDebugLogs();
}

TEST_F(PreferencePages, TheLanSyncRowsFollowTheConnectionsAndUncheckingTurnsItOffEverywhere) {
    Open(TELVA_PAGE_ADVANCED);
    for (int id : {IDC_ADV_LAN_LABEL, IDC_ADV_LAN_SYNC, IDC_ADV_LAN_TEXT, IDC_ADV_LAN_BOX})
        EXPECT_FALSE(UiDriver::Visible(Control(TELVA_PAGE_ADVANCED, id))) << "no connection: hidden " << id;
    // The pages are dropped so that the next Open builds them anew, now with a connection listed.
    m_dlg->DestroyPreferencePages();

    FakeConnection* office = AddConnection(1, L"Office NAS");
    // The connection's selected flag, its running state and the window's choice (id 1) all name
    // the same NAS, so unticking the box has a real LAN sync to end.
    office->m_lanSyncState.bSelected = TRUE;
    office->m_bLANSyncActive = true;
    m_window->m_nLanSyncChoice = 1;
    Open(TELVA_PAGE_ADVANCED);
    EXPECT_TRUE(UiDriver::Visible(Control(TELVA_PAGE_ADVANCED, IDC_ADV_LAN_SYNC)));
    EXPECT_FALSE(UiDriver::Visible(Control(TELVA_PAGE_ADVANCED, IDC_ADV_LAN_BOX)))
        << "one connection: no box";
    EXPECT_EQ(UiDriver::Checked(Control(TELVA_PAGE_ADVANCED, IDC_ADV_LAN_SYNC)), BST_CHECKED);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_LAN_SYNC);
    Click(TELVA_PAGE_ADVANCED, IDC_SETTINGS_APPLY);
    // This has to be an ASSERT: the next lines call back(), which is undefined on an empty vector.
    ASSERT_FALSE(m_window->m_settingsUpdates.empty());
    // The mask may carry bits of other settings too, so the one bit is cut out before it is
    // compared.
    EXPECT_EQ(m_window->m_settingsUpdates.back().mask & 0x20000, 0x20000u);
    // No connection is named by -1; the ids used in these tests start at 1.
    EXPECT_EQ(m_window->m_settingsUpdates.back().settings.nLanSyncConnectionID, -1) << "on nowhere";
    // The controller's switch runs on its worker: the connection that had it turns it off.
    for (int i = 0; i < 600 && office->m_nLANSyncDisables == 0; ++i) {
        // The loop gives the worker up to 600 rounds of 10 ms, about six seconds, and stops at the
        // first disable it sees. Settling in every round keeps this thread's messages served,
        // which a plain wait would not do.
        UiDriver().Settle();
        ::Sleep(10);
    }
    // A loop that ran out of rounds ends up here with a count of 0, so a worker that never acted
    // is reported as a failure and does not hang the run.
    EXPECT_EQ(office->m_nLANSyncDisables, 1);
    EXPECT_EQ(office->m_nLANSyncSets, 0);
}

TEST_F(PreferencePages, ClearLogsEmptiesEveryLogAndTheLabelOpensTheSelfTestOnlyWhenBothSwitchesAreOn) {
    Open(TELVA_PAGE_ADVANCED);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_CLEAR_LOGS);
    size_t cleared = 0;
    // The script records the library's other calls as well, so the ClearLog ones are counted out
    // of the list.
    for (const auto& call : m_script.Calls())
        cleared += call.call == fakenorb::Call::ClearLog ? 1 : 0;
    EXPECT_EQ(cleared, 1u);

    // Both switches on but no connection to test: nothing opens.
    m_dlg->m_dwEnableAutoTest = 1;
    m_dlg->m_CurrentSettings.bEnableDebugLog = 1;
    // The window keeps its own copy of the mode. It has to be taken after both switches are set,
    // or the click would be judged by the old state.
    m_window->m_bAutoTestMode = m_dlg->IsSelfTestMode();
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_DEBUG_LABEL);
    UiDriver().Settle();
    EXPECT_TRUE(m_prompts.Runs().empty());

    // With a connection present, the switches alone decide whether the self-test opens in the
    // cases below.
    AddConnection(1, L"Office NAS");
    const struct {
        DWORD autoTest;
        int debugLog;
        size_t runs;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {1, 1, 1}};
    for (const auto& k : cases) {
        m_dlg->m_dwEnableAutoTest = k.autoTest;
        m_dlg->m_CurrentSettings.bEnableDebugLog = k.debugLog;
        m_window->m_bAutoTestMode = m_dlg->IsSelfTestMode();
        // The list of runs grows from case to case, so each case compares the difference. For the
        // last row that is 1 - 0 = 1.
        const size_t before = m_prompts.Runs().size();
        const LONG modalBefore = m_window->GetOpenBoxCount();
        // If the dialog's script never runs, the -1 stays and cannot equal modalBefore + 1.
        LONG modalDuring = -1;
        if (k.runs)
            m_prompts.Script(TELVA_PROMPT_DIALOG_SELF_TEST, [&](PromptDialog&) -> INT_PTR {
                // The count has to be read from inside the dialog, because it is back at its old
                // value by the time the click returns.
                modalDuring = m_window->GetOpenBoxCount();
                return IDCANCEL;
            });
        Click(TELVA_PAGE_ADVANCED, IDC_ADV_DEBUG_LABEL);
        UiDriver().Settle();
        // The message prints the two switches side by side: "10" is the case with the self-test
        // switch on and the debug log off.
        EXPECT_EQ(m_prompts.Runs().size() - before, k.runs) << k.autoTest << k.debugLog;
        if (k.runs) {
            EXPECT_EQ(m_prompts.Runs().back().kind, TELVA_PROMPT_DIALOG_SELF_TEST);
            EXPECT_EQ(modalDuring, modalBefore + 1) << "counted as a modal dialog while it runs";
        }
        // Checked for the cases that open nothing too: whatever the click does, the count of open
        // boxes must come out balanced.
        EXPECT_EQ(m_window->GetOpenBoxCount(), modalBefore);
    }
}

// Clear Logs empties the program's three logs and the sharing and local-server libraries'
// logs; the transfer history beside them stays.
TEST_F(PreferencePages, ClearLogsEmptiesTheDebugLogsAndLeavesTheHistory) {
    const std::string data = ScratchFolder("data");
    const char* const names[] = {"TelvaLog.log", "TelvaSysLog.log", "TelvaAutoTestLog.log"};
    // The two arrays run in parallel: names[i] is the file of the log published through
    // holders[i].
    std::atomic<CTelvaLogHandle*>* const holders[] = {&g_pTelvaMainLog, &g_pTelvaSysInfoLog,
                                                      &g_pTelvaAutoTestLog};
    // These pointers own the loggers. The global holders only borrow them, so each logger must
    // stay alive for as long as its holder points to it.
    std::unique_ptr<CTelvaLogHandle> logs[3];
    for (int i = 0; i < 3; ++i) {
        logs[i] = std::make_unique<CTelvaLogHandle>(win32::PosixToWindowsPath(data + "/" + names[i]).c_str(),
                                                    -1, TRUE);
        vAsyncLog(logs[i]->m_nLogId, L"a line before the clear");
        // Clear Logs is a command without arguments and can reach these loggers only through the
        // globals, so they have to be published before the click.
        holders[i]->store(logs[i].get());
    }
    NRXShareInitialization(3, m_app->m_dataFolder, -1, 1, 1);
    g_NRXShareLog.Write(0x4, L"a sharing request");
    VHttpServerInitialize(3, m_app->m_dataFolder, -1, TRUE, TRUE);
    g_VHttpServerLog.Write(0x4, L"a local request");
    // The temporary stream closes at the end of the statement, so the history is complete on disk
    // before the logs are cleared.
    std::ofstream(data + "/FileUpdateLog.db") << "history";

    Open(TELVA_PAGE_ADVANCED);
    Click(TELVA_PAGE_ADVANCED, IDC_ADV_CLEAR_LOGS);
    // The loggers write out what they queued as they go.
    for (int i = 0; i < 3; ++i) {
        // The global is emptied before its logger is destroyed; the other way round it would point
        // to a freed object for a moment. The file is read after the logger is gone, when nothing
        // more can be added to it.
        holders[i]->store(nullptr);
        logs[i].reset();
        EXPECT_EQ(telvatest::ReadFileBytes(data + "/" + names[i]).find("a line before"), std::string::npos)
            << names[i];
    }
    // The library is shut down before its log is read, so the check sees the file in its final
    // state.
    NRXShareUnInitialization();
    EXPECT_EQ(telvatest::ReadFileBytes(data + "/TelvaNRXShareLibLog.log").find("a sharing request"),
              std::string::npos);
    VHttpServerUninitialize();
    EXPECT_EQ(telvatest::ReadFileBytes(data + "/TelvaHttpServerDllLog.log").find("a local request"),
              std::string::npos);
    EXPECT_EQ(telvatest::ReadFileBytes(data + "/FileUpdateLog.db"), "history");
}

TEST_F(PreferencePages, TheLanguageIsStoredAtOnceOnlyWhenTheUserAgreesToRestart) {
    Open(TELVA_PAGE_PERSONAL);
    HWND box = Control(TELVA_PAGE_PERSONAL, IDC_PERS_LANGUAGE);
    EXPECT_EQ(UiDriver::Items(box).size(), 2u);
    EXPECT_EQ(UiDriver::Selection(box), 0);
    // No: the row goes back, nothing is written.
    auto seen = telvatest::AnswerBoxWhenShown(*m_window, IDNO, [&] { UiDriver().Select(box, 1); });
    EXPECT_EQ(seen.first,
              L"You need to restart the application to make the changes effective.  Do you want to "
              L"restart now?");
    EXPECT_EQ(seen.second, L"Warning");
    // The box had already moved to row 1 when the question came up, so the page itself must set it
    // back after a No.
    EXPECT_EQ(UiDriver::Selection(box), 0);
    DWORD value = 0;
    EXPECT_FALSE(Stored(L"", L"LanguageId", value));
    // The row in use: no question.
    const size_t boxes = m_window->OpenDialogs().size();
    // Choosing the current row again still notifies the page, so the page has to compare the row
    // with the language in use before it asks.
    UiDriver().Select(box, 0);
    EXPECT_EQ(m_window->OpenDialogs().size(), boxes);
    // Yes: stored and the restart asked for; Apply and the changed flag untouched.
    const auto relaunches = [this] {
        // The restart is seen as a message in the fake window's list of posted ones. Counting them
        // lets the check demand exactly one, not just at least one.
        int n = 0;
        for (const auto& m : m_window->Posted())
            n += m.message == WM_USER + 1511 ? 1 : 0;
        return n;
    };
    // The No has put the box back on row 0, so choosing row 1 is a change again and brings the
    // question up a second time.
    seen = telvatest::AnswerBoxWhenShown(*m_window, IDYES, [&] { UiDriver().Select(box, 1); });
    EXPECT_FALSE(seen.first.empty());
    EXPECT_TRUE(Stored(L"", L"LanguageId", value));
    EXPECT_EQ(value, 0x0407u);
    EXPECT_EQ(relaunches(), 1);
    EXPECT_FALSE(m_dlg->m_bSettingsChanged);
    EXPECT_FALSE(UiDriver::Enabled(Control(TELVA_PAGE_PERSONAL, IDC_SETTINGS_APPLY)));
}

TEST_F(PreferencePages, RegionStartUpAndImportAreStoredWithTheirEffects) {
    FakeConnection* office = AddConnection(1, L"Office NAS");
    // The handle is a mere token that is never opened here. The fake library records it with the
    // region call, which proves that the call was made for this connection.
    office->m_nasRecord.hConnection = reinterpret_cast<HANDLE>(0x51);
    m_window->m_localFolders = {L"Z:\\home\\ann\\Office"};
    // The default folder must be one of the paired folders. Otherwise opening the page would
    // itself mark a change, and the check right after Open would fail.
    m_dlg->m_CurrentSettings.strDefaultFolder = L"Z:\\home\\ann\\Office";
    m_dlg->m_CurrentSettings.bEnableCameraImport = 0;
    Open(TELVA_PAGE_PERSONAL);
    EXPECT_FALSE(m_dlg->m_bSettingsChanged);
    HWND region = Control(TELVA_PAGE_PERSONAL, IDC_PERS_REGION);
    EXPECT_EQ(UiDriver::Items(region), (std::vector<std::wstring>{L"Global", L"China"}));
    UiDriver().Select(region, L"China");
    Click(TELVA_PAGE_PERSONAL, IDC_PERS_LAUNCH);
    Click(TELVA_PAGE_PERSONAL, IDC_PERS_IMPORT);
    Click(TELVA_PAGE_PERSONAL, IDC_SETTINGS_APPLY);
    DWORD value = 0;
    EXPECT_TRUE(Stored(L"\\Settings\\Mode", L"Region", value));
    // The region is numbered differently in each place: China is row 1 of the box, is stored as 2,
    // and is passed to the library as 1.
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(m_script.RegionCalls(),
              (std::vector<std::pair<HANDLE, int32_t>>{{reinterpret_cast<HANDLE>(0x51), 1}}));
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"NotLaunchAtStartup", value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(Stored(L"\\Settings\\Policy", L"EnableCameraImport", value));
    EXPECT_EQ(value, 1u);
    HKEY handler = nullptr;
    // The stored flag alone would not show that the import takes effect, so the handler's registry
    // key is opened as well.
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Handlers\\TelvaAutoPlay", 0,
                      KEY_READ, &handler),
        ERROR_SUCCESS)
        << "turned on: the AutoPlay handler is registered";
    // A failed EXPECT does not end the test, so the handle can still be null at this point.
    if (handler)
        RegCloseKey(handler);
}

TEST_F(PreferencePages, TheDefaultFolderFollowsThePairs) {
    // No pairs: an empty box, and the stored folder goes (the controller's own choice).
    ASSERT_TRUE(Load("[Settings\\Mode]\n\"DefaultFolder\"=sz:\"Z:\\\\home\\\\ann\\\\Gone\"\n"));
    // The store and the settings in memory start with the same folder, so the change found below
    // comes from the missing pair and not from a difference between the two.
    m_dlg->m_CurrentSettings.strDefaultFolder = L"Z:\\home\\ann\\Gone";
    // The hook lets the controller make the choice with its own code. With no pair to choose from,
    // the result is empty.
    m_window->m_onUpdateDefaultFolder = [this] {
        m_dlg->UpdateDefaultFolder();
        return m_dlg->m_strDefaultFolder;
    };
    Open(TELVA_PAGE_PERSONAL);
    EXPECT_TRUE(UiDriver::Items(Control(TELVA_PAGE_PERSONAL, IDC_PERS_FOLDER)).empty());
    EXPECT_TRUE(m_dlg->m_bSettingsChanged) << "the folder gone: Apply is offered at once";
    EXPECT_TRUE(UiDriver::Enabled(Control(TELVA_PAGE_PERSONAL, IDC_SETTINGS_APPLY)));
    Click(TELVA_PAGE_PERSONAL, IDC_SETTINGS_APPLY);
    // The value is kept and written as an empty text; it is not deleted from the store.
    EXPECT_NE(Settings().find("\"DefaultFolder\"=sz:\"\"\n"), std::string::npos) << Settings();
    EXPECT_TRUE(m_dlg->m_CurrentSettings.strDefaultFolder.IsEmpty());
    m_dlg->DestroyPreferencePages();
    // The second half works with a scripted choice, so the controller's own must no longer be
    // asked.
    m_window->m_onUpdateDefaultFolder = nullptr;

    // A stored folder no longer paired: a new one is chosen and selected.
    m_window->m_localFolders = {L"Z:\\home\\ann\\Office", L"Z:\\home\\ann\\Photos"};
    // The scripted choice is the second folder, so selection 1 below cannot come from a box that
    // simply falls back to its first row.
    m_window->m_strChosenDefaultFolder = L"Z:\\home\\ann\\Photos";
    m_dlg->m_CurrentSettings.strDefaultFolder = L"Z:\\home\\ann\\Gone";
    Open(TELVA_PAGE_PERSONAL);
    HWND folder = Control(TELVA_PAGE_PERSONAL, IDC_PERS_FOLDER);
    EXPECT_EQ(UiDriver::Selection(folder), 1) << "the folder chosen instead";
    EXPECT_TRUE(m_dlg->m_bSettingsChanged);
    EXPECT_TRUE(UiDriver::Enabled(Control(TELVA_PAGE_PERSONAL, IDC_SETTINGS_APPLY)));
    Click(TELVA_PAGE_PERSONAL, IDC_SETTINGS_APPLY);
    EXPECT_NE(Settings().find("\"DefaultFolder\"=sz:\"Z:\\\\home\\\\ann\\\\Photos\""), std::string::npos)
        << Settings();
}

// The pairs change while the page is open: the folder the user picked and not yet applied
// stays picked while it is still a paired folder; once its pair is gone, the stored
// default is shown again, and without it the box is left empty with Apply offered.
TEST_F(PreferencePages, AReloadOfTheFoldersKeepsThePickOfTheUserWhileItIsStillPaired) {
    m_window->m_localFolders = {L"Z:\\home\\ann\\Office", L"Z:\\home\\ann\\Photos"};
    m_dlg->m_CurrentSettings.strDefaultFolder = L"Z:\\home\\ann\\Office";
    Open(TELVA_PAGE_PERSONAL);
    HWND folder = Control(TELVA_PAGE_PERSONAL, IDC_PERS_FOLDER);
    EXPECT_EQ(UiDriver::Selection(folder), 0);
    // The pick now differs from the stored default, so the reloads below can tell which of the two
    // the page keeps.
    UiDriver().Select(folder, L"Z:\\home\\ann\\Photos");
    EXPECT_TRUE(m_dlg->m_bSettingsChanged);
    m_window->m_localFolders.push_back(L"Z:\\home\\ann\\Music");
    ::SendMessageW(Page(TELVA_PAGE_PERSONAL), WM_TELVA_RELOAD_DEFAULT_FOLDERS, 0, 0);
    // Compared by text, since a reload fills the list anew and a row number alone would not prove
    // which folder is shown.
    EXPECT_EQ(UiDriver::Text(folder), L"Z:\\home\\ann\\Photos") << "the user's pick";
    // Its pair gone: the stored default again.
    m_window->m_localFolders = {L"Z:\\home\\ann\\Office", L"Z:\\home\\ann\\Music"};
    ::SendMessageW(Page(TELVA_PAGE_PERSONAL), WM_TELVA_RELOAD_DEFAULT_FOLDERS, 0, 0);
    // Row 0 is "Office", the default still held in the settings. The lost pick is not replaced by
    // the newly added folder.
    EXPECT_EQ(UiDriver::Selection(folder), 0);
    // And the stored default gone as well: nothing chosen, Apply offered.
    m_window->m_localFolders = {L"Z:\\home\\ann\\Music"};
    // The earlier pick has already set the flag. Without clearing it, the check below would pass
    // even if the reload marked nothing.
    m_dlg->m_bSettingsChanged = FALSE;
    ::SendMessageW(Page(TELVA_PAGE_PERSONAL), WM_TELVA_RELOAD_DEFAULT_FOLDERS, 0, 0);
    // A selection of -1 means that no row is chosen: the one folder left is not taken on the
    // user's behalf.
    EXPECT_EQ(UiDriver::Selection(folder), -1);
    EXPECT_TRUE(m_dlg->m_bSettingsChanged);

    // A pick kept through a reload is what Apply stores.
    m_window->m_localFolders = {L"Z:\\home\\ann\\Office", L"Z:\\home\\ann\\Photos"};
    ::SendMessageW(Page(TELVA_PAGE_PERSONAL), WM_TELVA_RELOAD_DEFAULT_FOLDERS, 0, 0);
    // The box was left without a selection, so the folder is picked afresh once its pair is back.
    // The reload that follows must keep this pick until Apply.
    UiDriver().Select(folder, L"Z:\\home\\ann\\Photos");
    ::SendMessageW(Page(TELVA_PAGE_PERSONAL), WM_TELVA_RELOAD_DEFAULT_FOLDERS, 0, 0);
    Apply(TELVA_PAGE_PERSONAL);
    // The settings still named "Office" until this Apply, so finding "Photos" shows that the kept
    // pick was stored and not the old default.
    EXPECT_NE(Settings().find("\"DefaultFolder\"=sz:\"Z:\\\\home\\\\ann\\\\Photos\""), std::string::npos)
        << Settings();
}

} // namespace
} // namespace configtest
