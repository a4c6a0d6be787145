// The configuration-event and global-event threads with the scripted sharing manager:
// how they page the two notify logs, what they act on, the pending push and its password
// question, and how they back off from a failing NAS.
#include "ConnectionPulseFixture.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace connectiontest {
namespace {

// Runs the handling of the two notify logs against a scripted sharing manager and checks the pages
// asked, the settings saved and the indexes kept. Event builds a log entry that by default belongs
// to ann on local-1, which the connection takes as its own, and whose value follows from the ID,
// such as v2 for ID 2. A test sets the processed index and the NAS's highest index, then runs one
// wake-up on its own thread, so the results can be checked right after the call. The test of the
// growing pause starts the real thread instead and moves a manual clock.
ConfigNotifyEvent Event(int id, int action, const std::wstring& user = L"ann",
                        const std::wstring& device = L"local-1", int type = 0) {
    ConfigNotifyEvent e;
    e.nEventID = id;
    e.nAction = action;
    e.nType = type;
    e.strUser = user;
    e.strDeviceUID = device;
    e.strModifier = L"bob";
    e.strValue = L"v" + std::to_wstring(id);
    return e;
}

class ConfigEventTest : public PulseTest {
protected:
    // A ready connection that supports device configuration; the two threads' slots as
    // their start leaves them, so a test may run one wake-up on its own thread.
    CTelvaConnection& Configured() {
        CTelvaConnection& c = Ready();
        c.m_bSupportSetNASConfig = TRUE;
        c.Worker(ConnectionWorker::ConfigEvent).bStop = FALSE;
        c.Worker(ConnectionWorker::GlobalEvent).bStop = FALSE;
        return c;
    }
    // The notify pages asked, as (lower, upper) of one log.
    std::vector<std::pair<int, int>> Pages(bool global) {
        std::vector<std::pair<int, int>> pages;
        // Calls for both logs are recorded in one list; filtering it keeps the order in which the
        // pages were asked.
        for (const auto& call : m_share.NotifyCalls())
            if (call.global == global)
                pages.push_back({call.lower, call.upper});
        return pages;
    }
};

TEST_F(ConfigEventTest, ConfigLogIsPagedElevenAtATimeFromTheProcessedIndex) {
    CTelvaConnection& c = Configured();
    c.m_un64MaxNotifyNumber = 5;
    c.ProcessConfigEvents();
    EXPECT_TRUE(m_share.NotifyCalls().empty()) << "nothing before the merge set a processed index";

    c.m_n64ProcessedMaxNotifyLogIdx = 100;
    c.m_un64MaxNotifyNumber = 125;
    // Each entry matches in only one respect, the first by user and the second by device. Both
    // have to match before the configuration is read.
    m_share.m_notifyLog = {Event(103, 0, L"ann", L"other-device"), Event(110, 0, L"bob", L"local-1")};
    c.ProcessConfigEvents();
    // A page spans its first index plus ten: 101 to 111, then 112 to 122. The last one is cut at
    // the NAS's highest index, 125.
    EXPECT_EQ(Pages(false), (std::vector<std::pair<int, int>>{{101, 111}, {112, 122}, {123, 125}}));
    EXPECT_TRUE(m_share.ConfigReads().empty()) << "a change of another device or user is none of ours";
    // The index moves to the end of the range, 125, and not to the last entry found, 110, so the
    // gap is not asked for again.
    EXPECT_EQ(c.m_n64ProcessedMaxNotifyLogIdx.load(), 125);
    EXPECT_EQ(StoredText(L"", L"ProcessedMaxNotifyLogIdx64"), L"125");
}

TEST_F(ConfigEventTest, OwnConfigurationChangeIsReadAppliedAndRecorded) {
    CTelvaConnection& c = Configured();
    c.m_n64ProcessedMaxNotifyLogIdx = 0;
    c.m_un64MaxNotifyNumber = 2;
    c.UpdateSetNASConfigFlags(NAS_SETTING_CONFLICT_POLICY | NAS_SETTING_SMTP_SERVER);
    m_share.m_notifyLog = {Event(2, 0, L"ANN", L"LOCAL-1")};
    // Besides the setting, the answer carries a manual version of 9, which is what ends up as the
    // processed configuration index below.
    m_share.m_deviceConfig[NRX_CONFIG_READ_ALL] = {{NRX_CONFIG_ITEM_CONFLICT_POLICY, L"3"},
                                                   {NRX_CONFIG_ITEM_MANUAL_VERSION, L"9"}};
    c.ProcessConfigEvents();
    ASSERT_EQ(m_share.ConfigReads().size(), 1u) << "the user and device compare without case";
    EXPECT_EQ(m_share.ConfigReads()[0].readMode, NRX_CONFIG_READ_ALL);
    EXPECT_EQ(c.GetNasSettings().nConflictPolicy, 3);
    EXPECT_EQ(c.m_n64ProcessedMaxConfigLogIdx.load(), 9);
    // The NAS's new conflict policy wins over the pending local one; the mail server goes.
    const auto saves = m_share.ConfigSaves();
    ASSERT_EQ(saves.size(), 1u);
    // The read has to come before the push. Otherwise the old local conflict policy would go out
    // and overwrite the 3 that the NAS has just reported.
    ASSERT_EQ(saves[0].items.size(), 1u);
    EXPECT_EQ(saves[0].items[0].nItem, NRX_CONFIG_ITEM_MAIL_SERVER_NAME);
    EXPECT_EQ(c.GetSetNASConfigFlags(), 0u);
}

TEST_F(ConfigEventTest, ShareEventsRefreshTheHomePairAndHandOnShareItems) {
    CTelvaConnection& c = Configured();
    telvatest::FakeSession* home = AddPair(c, 1, L"/home");
    telvatest::FakeSession* other = AddPair(c, 2, L"/Public");
    home->m_bShareRoot = TRUE;
    c.m_n64ProcessedMaxNotifyLogIdx = 0;
    c.m_un64MaxNotifyNumber = 2;
    m_share.m_notifyLog = {Event(1, 5, L"bob", L"dev-b", 27), Event(2, 5, L"carl", L"dev-c", 28)};
    c.ProcessConfigEvents();
    // Two share events lead to a single refresh, and only of the pair marked as the share root.
    EXPECT_EQ(home->m_nShareItemUpdates.load(), 1);
    EXPECT_EQ(other->m_nShareItemUpdates.load(), 0);
    ASSERT_EQ(home->m_shareItemsFromConfig.size(), 1u) << "only share items (type 28) are handed on";
    // The item is handed on as user, modifier and value of event 2, in this order.
    EXPECT_EQ(home->m_shareItemsFromConfig[0], (std::vector<std::wstring>{L"carl", L"bob", L"v2"}));
}

TEST_F(ConfigEventTest, PendingItemsThatNeedThePasswordAskForItFirst) {
    CTelvaConnection& c = Configured();
    c.m_ConfigACL.bManagerMode = 1;
    c.m_ConfigACL.bUseManagerPassword = 1;
    // Under manager mode with a password, a 0 means that the item needs the password, while the 1
    // below leaves the conflict policy writable without it.
    c.m_ConfigACL.bMails = 0;
    c.m_ConfigACL.bConflictPolicy = 1;
    m_window->m_onConfigPrompt = [&](IConnectionService* connection, int kind) {
        EXPECT_EQ(c.GetConfigWaitState(), TELVA_WAIT_CONFIG_PASSWORD);
        // The connection waits while the prompt is open, and this answer ends the wait. An empty
        // text with -1 stands for no accepted password, so nothing is pushed.
        static_cast<CTelvaConnection*>(connection)->SetConfigRequest(L"", -1);
        (void)kind;
    };

    c.UpdateSetNASConfigFlags(NAS_SETTING_CONFLICT_POLICY);
    c.ProcessConfigEvents();
    EXPECT_EQ(m_share.ConfigSaves().size(), 1u) << "a writable item is pushed without asking";
    EXPECT_TRUE(m_window->ConfigPrompts().empty());
    EXPECT_EQ(c.GetSetNASConfigFlags(), 0u);

    c.UpdateSetNASConfigFlags(NAS_SETTING_SMTP_SERVER);
    c.ProcessConfigEvents();
    ASSERT_EQ(m_window->ConfigPrompts().size(), 1u);
    EXPECT_EQ(m_window->ConfigPrompts()[0].kind, TELVA_PROMPT_CONFIG_AUTH);
    EXPECT_EQ(m_share.ConfigSaves().size(), 1u) << "no push before the password";
    EXPECT_EQ(c.GetSetNASConfigFlags(), NAS_SETTING_SMTP_SERVER) << "the item stays pending";
    EXPECT_EQ(c.GetConfigWaitState(), 0);

    // A verdict of 0 marks the password as accepted, so the next wake-up can push without asking.
    c.SetConfigRequest(L"admin-pw", 0);
    c.ProcessConfigEvents();
    ASSERT_EQ(m_share.ConfigSaves().size(), 2u) << "with an accepted password the push goes";
    // Had the question come up again, the callback would have replaced the password with an empty
    // one. Finding admin-pw here therefore also shows that no prompt opened.
    EXPECT_EQ(m_share.ConfigSaves()[1].password, L"admin-pw");
    EXPECT_EQ(c.GetSetNASConfigFlags(), 0u);

    c.m_ConfigACL.bUseManagerPassword = 0;
    EXPECT_EQ(c.CheckNASConfigFlags(NAS_SETTING_SMTP_SERVER), 0) << "no manager password, no question";
}

TEST_F(ConfigEventTest, AFailedPushKeepsTheItemsPending) {
    CTelvaConnection& c = Configured();
    c.UpdateSetNASConfigFlags(NAS_SETTING_FILE_FILTER | NAS_SETTING_PHOTO_THUMBNAIL);
    // Only the first save is scripted to fail; the second wake-up finds the list used up and
    // succeeds.
    m_share.m_configSaveResults = {ERROR_BAD_NETPATH};
    c.ProcessConfigEvents();
    EXPECT_EQ(c.GetSetNASConfigFlags(), NAS_SETTING_FILE_FILTER | NAS_SETTING_PHOTO_THUMBNAIL);
    c.ProcessConfigEvents();
    EXPECT_EQ(c.GetSetNASConfigFlags(), 0u) << "pushed at the next wake-up";
    // Even when all bits are to be cleared, 0x7FFF is reduced only to 0x5000, which is 0x1000 and
    // 0x4000 together.
    EXPECT_EQ(CTelvaConnection::ClearConfigFlags(0x7FFF, 0xFFFFFFFF), 0x1000u | 0x4000u)
        << "0x1000 is never cleared, nor items the NAS does not keep";
}

TEST_F(ConfigEventTest, AFailingNotifyPageIsAskedAgainAfterAGrowingPause) {
    // The manual clock has to be in place before the thread starts, so that its pauses run on this
    // clock and end only through AdvanceClock.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaConnection& c = Configured();
    c.m_n64ProcessedMaxNotifyLogIdx = 0;
    c.m_un64MaxNotifyNumber = 3;
    // Two failures are scripted, so the third request succeeds and the pauses before it are 5 s
    // and 10 s.
    m_share.m_notifyResults = {-1, -1};
    ASSERT_EQ(c.StartProcessConfigEventThread(), 0u);
    const DWORD id = ThreadOf(c, ConnectionWorker::ConfigEvent);
    SetEvent(c.Worker(ConnectionWorker::ConfigEvent).hEvent);
    // Waiting until the thread is in its pause makes the page count stable; without this the check
    // could run before the request was made.
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(Pages(false).size(), 1u);
    // The clock stops one millisecond short of 5000 first, which proves that the pause is not
    // shorter. The 9999 and 1 below do the same for 10 s.
    win32test::AdvanceClock(4999);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(Pages(false).size(), 1u);
    win32test::AdvanceClock(1);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(Pages(false).size(), 2u) << "asked again after 5 s";
    win32test::AdvanceClock(9999);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(Pages(false).size(), 2u);
    win32test::AdvanceClock(1);
    // After the successful page there is no pause to wait for, so the index is polled in real
    // time, for 500 rounds of 5 ms at least before giving up.
    for (int i = 0; i < 500 && c.m_n64ProcessedMaxNotifyLogIdx.load() != 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Pages(false), (std::vector<std::pair<int, int>>{{1, 3}, {1, 3}, {1, 3}})) << "then after 10 s";
    EXPECT_EQ(c.m_n64ProcessedMaxNotifyLogIdx.load(), 3);

    // A stop ends the pause at once.
    m_share.Script([](telvatest::ScriptedShareManager& s) { s.m_notifyResults = {-1}; });
    // With 3 processed, a highest index of 4 gives the thread exactly one new entry to ask for,
    // and that request fails and starts a pause.
    c.m_un64MaxNotifyNumber = 4;
    SetEvent(c.Worker(ConnectionWorker::ConfigEvent).hEvent);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    // The flag is set before the event. In the other order the thread could wake, find no stop and
    // go back to waiting.
    c.Worker(ConnectionWorker::ConfigEvent).bStop = TRUE;
    SetEvent(c.Worker(ConnectionWorker::ConfigEvent).hEvent);
    DWORD code = STILL_ACTIVE;
    for (int i = 0; i < 500 && code == STILL_ACTIVE; ++i) {
        GetExitCodeThread(c.Worker(ConnectionWorker::ConfigEvent).hThread, &code);
        if (code == STILL_ACTIVE)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "the thread ends without waiting out its pause";
    // Three pages from the first part and the failed one make four, so the stop did not trigger
    // another request.
    EXPECT_EQ(Pages(false).size(), 4u);
    EXPECT_EQ(c.m_n64ProcessedMaxNotifyLogIdx.load(), 3);
}

TEST_F(ConfigEventTest, GlobalLogMarksWhatChangedAndRecordsEachEvent) {
    CTelvaConnection& c = Configured();
    telvatest::FakeSession* pair = AddPair(c, 1, L"/Public");
    c.m_bSupportFolderPairing = TRUE;
    c.m_bSupportInternalConfig = TRUE;
    c.m_n64ProcessedMaxGlobalNotifyLogIdx = 3;
    c.m_un64MaxGlobalNotifyNumber = 10;
    m_share.m_globalLog = {Event(4, 2, L"", L""), Event(5, 7, L"", L""), Event(6, 4, L"", L""),
                           Event(7, 0, L"", L"")};
    m_share.m_acl.bManagerMode = 1;
    m_share.m_deviceConfig[NRX_CONFIG_READ_ALL] = {{NRX_CONFIG_ITEM_SMART_SYNC, L"1"}};
    SyncingFolderEntry folder;
    folder.strFolderPath = L"/Public";
    folder.nPrivilege = 2;
    folder.strVolumePath = L"/share/CACHEDEV1_DATA";
    folder.strClientKey = "uid-new";
    m_share.m_syncingFolders = {folder};
    // The pair already holds the privilege that the folder list reports, and the update is still
    // expected to reach it once.
    pair->m_nNRXPrivilege = 2;
    c.ProcessGlobalEvents();
    EXPECT_EQ(Pages(true), (std::vector<std::pair<int, int>>{{4, 5}, {6, 7}}))
        << "two a page, until the access list, the folder list and the configuration are all marked";
    // Paging ended at 7 because nothing was left to mark, yet the index goes to the NAS's 10. The
    // entries 8 to 10 need no reading, as the refresh covers them.
    EXPECT_EQ(c.m_n64ProcessedMaxGlobalNotifyLogIdx.load(), 10);
    EXPECT_EQ(c.m_ConfigACL.bManagerMode, 1) << "the access list read again";
    EXPECT_EQ(m_share.m_internalConfigQueries, 1) << "the internal settings read again";
    // The item's value is not stored as it comes: 1 from the NAS becomes sync mode 2.
    EXPECT_EQ(c.GetNasSettings().nSyncModeType, 2) << "the configuration applied";
    EXPECT_EQ(pair->m_privilegeUpdates, std::vector<int>{2});
    EXPECT_EQ(pair->GetShareFolderUID(), L"uid-new");
    EXPECT_EQ(pair->GetStateValues().strVolumePath, L"/share/CACHEDEV1_DATA");
    EXPECT_EQ(c.m_n64ProcessedMaxConfigLogIdx.load(), -1)
        << "the global thread records no configuration index";
}

TEST_F(ConfigEventTest, AFailedGlobalPageLowersTheNasIndexForTheNextPoll) {
    CTelvaConnection& c = Configured();
    c.m_n64ProcessedMaxGlobalNotifyLogIdx = 3;
    c.m_un64MaxGlobalNotifyNumber = 10;
    m_share.m_globalLog = {Event(4, 7, L"", L"")};
    // The first page, 4 to 5, succeeds and the second, 6 to 7, fails.
    m_share.m_globalResults = {0, -1};
    c.ProcessGlobalEvents();
    EXPECT_EQ(Pages(true), (std::vector<std::pair<int, int>>{{4, 5}, {6, 7}}));
    EXPECT_EQ(c.m_n64ProcessedMaxGlobalNotifyLogIdx.load(), 4);
    // The value falls from 10 to 5, the end of the last page read, while the processed index stays
    // at 4, the last entry recorded. When the NAS reports 10 again, that looks like news and the
    // rest is fetched.
    EXPECT_EQ(c.m_un64MaxGlobalNotifyNumber.load(), 5);

    // A processed index of 20 lies above the NAS's 8. Counting on from 21 would find nothing, so
    // the page is 8 to 8 and the processed index comes down to 8.
    c.m_n64ProcessedMaxGlobalNotifyLogIdx = 20;
    c.m_un64MaxGlobalNotifyNumber = 8;
    m_share.m_globalLog = {Event(8, 7, L"", L"")};
    c.ProcessGlobalEvents();
    EXPECT_EQ(Pages(true).back(), (std::pair<int, int>{8, 8})) << "a reset log is read again from its end";
    EXPECT_EQ(c.m_n64ProcessedMaxGlobalNotifyLogIdx.load(), 8);
}

// The password prompt starts with the password the connection holds; the prompt thread's
// answers reach the connection through its service and end its wait.
TEST_F(ConfigEventTest, PromptAnswersReachTheConnectionThroughItsService) {
    CTelvaConnection& c = Configured();
    c.m_ConfigACL.bManagerMode = 1;
    c.m_ConfigACL.bUseManagerPassword = 1;
    c.m_ConfigACL.bMails = 0;
    c.SetConfigRequest(L"old-pw", 5); // the NAS refused it
    std::wstring shown;
    m_window->m_onConfigPrompt = [&](IConnectionService* connection, int kind) {
        EXPECT_EQ(kind, TELVA_PROMPT_CONFIG_AUTH);
        shown = connection->GetConfigRequestText().GetString();
        connection->SetConfigRequest(L"admin-pw", 0);
    };
    c.UpdateSetNASConfigFlags(NAS_SETTING_SMTP_SERVER);
    c.ProcessConfigEvents();
    EXPECT_EQ(shown, L"old-pw");
    EXPECT_TRUE(m_share.ConfigSaves().empty()) << "a refused password is asked again first";
    // The good password arrived during the previous wake-up, but the push that was held back then
    // goes out only now.
    c.ProcessConfigEvents();
    ASSERT_EQ(m_share.ConfigSaves().size(), 1u);
    EXPECT_EQ(m_share.ConfigSaves()[0].password, L"admin-pw");

    HANDLE event = c.GetConfigRequestEvent(); // made for the password's wait
    ASSERT_NE(event, nullptr);
    // The earlier answers may have left the event signalled. Without the reset the wait below
    // could succeed even if the policy answer signalled nothing.
    ResetEvent(event);
    static_cast<IConnectionService&>(c).SetRequestedConflictPolicy(2);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(c.m_nConfigPromptAnswer.load(), 2);
}

// The settings dialogs' save on its own thread: its verdict, the sharing policy after the
// settings, and the dialog told when it is over, whatever the outcome.
TEST_F(ConfigEventTest, TheSettingsSaveThreadReportsEachPartAndTellsTheDialog) {
    CTelvaConnection& c = Configured();
    WithMainPage(c);
    struct Case {
        DWORD mask;
        BOOL setPolicy;
        int policyResult;
        BOOL result;
    };
    const Case cases[] = {
        {NAS_SETTING_CONFLICT_POLICY, FALSE, 0, TRUE},
        {0, FALSE, 0, FALSE}, // nothing to save
        {NAS_SETTING_CONFLICT_POLICY, TRUE, 0, TRUE},
        {NAS_SETTING_CONFLICT_POLICY, TRUE, -1, FALSE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << k.mask << ", policy " << k.setPolicy);
        m_share.m_policyResult = k.policyResult;
        // The manager collects the policies over all rounds, so the list is emptied for each case.
        m_share.m_policies.clear();
        NasSettingInfo settings = c.GetNasSettings();
        settings.nConflictPolicy = 3;
        UpdateSettingsRequest request;
        request.pSettings = &settings;
        request.dwMask = k.mask;
        request.bWriteRegistry = TRUE;
        request.bSetUserPolicy = k.setPolicy;
        request.nUserPolicy = 32;
        request.hNotifyWnd = m_page.GetSafeHwnd();
        request.pConnection = &c;
        // The thread works on the request and settings of this round, which live on the stack;
        // joining it here keeps them valid until it is done.
        std::thread([&] { CTelvaConnection::UpdateSettingsThreadProc(&request); }).join();
        EXPECT_EQ(request.bResult, k.result);
        EXPECT_EQ(m_share.m_policies, k.setPolicy ? std::vector<int>{32} : std::vector<int>{});
        EXPECT_EQ(CountOf(PagePosts(), WM_TELVA_SETTINGS_DONE), 1);
    }
    // The last round ended with a failed policy, yet the conflict policy is still 3: the settings
    // saved before it are not rolled back.
    EXPECT_EQ(c.GetNasSettings().nConflictPolicy, 3);
}

// The password dialog's check: the NAS's verdict goes back, the password is kept once the
// NAS answered, and the dialog is told in every case.
TEST_F(ConfigEventTest, ThePasswordCheckThreadKeepsOnlyAPasswordTheNasAccepted) {
    CTelvaConnection& c = Configured();
    WithMainPage(c);
    struct Case {
        int result;
        int verdict;
        const wchar_t* password;
        const wchar_t* kept;
    };
    // The accepted password comes first, so that the refused and the unsent one each have a kept
    // password they must not replace.
    const Case cases[] = {{0, 0, L"Right-Pw-7", L"Right-Pw-7"},
                          {0, 3, L"Wrong-Pw-7", L"Right-Pw-7"},
                          {ERROR_BAD_NETPATH, 0, L"Unsent-Pw-7", L"Right-Pw-7"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "result " << k.result << ", verdict " << k.verdict);
        m_share.m_authResult = k.result;
        m_share.m_nAuthVerdict = k.verdict;
        AuthConfigRequest request;
        request.strPassword = k.password;
        request.hNotifyWnd = m_page.GetSafeHwnd();
        request.pConnection = &c;
        std::thread([&] { CTelvaConnection::AuthConfigThreadProc(&request); }).join();
        // The verdict counts only if the call itself succeeded. In the last case it is 0, but the
        // network error turns the result into -1, so it cannot pass for an acceptance.
        EXPECT_EQ(request.nResult, k.result == 0 ? k.verdict : -1);
        EXPECT_EQ(c.GetConfigRequestText(), CString(k.kept));
        EXPECT_EQ(CountOf(PagePosts(), WM_TELVA_SETTINGS_DONE), 1);
    }
    // The log is searched after all rounds, so a password written late, by a later round, would be
    // found too.
    for (const Case& k : cases)
        EXPECT_EQ(Logged(k.password), 0) << "no password in the log";
}

} // namespace
} // namespace connectiontest
