// The connection's settings exchange with a NAS (the emulator, reached through the sharing
// manager's own calls): the merge after a login, the save and read of items, and what
// applying a record does to the connection, its registry key and its pending items.
#include "ConnectionPulseFixture.h"
#include "NasSettingsFixture.h"

#include "NasEmulator.h"
#include "StoredSecret.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <thread>

namespace connectiontest {
namespace {

// Rows of section, key and value as the NAS keeps them. The manual version is the configuration's
// index: a connection that has processed index 4 has seen this configuration, while one that
// stopped at 2 finds it changed.
const Items kNasConfig = {{"Policy", "conflict Policy", "3"},
                          {"Policy", "black file filter", "*.nas"},
                          {"Config", "manual version", "4"}};

// Nothing is flagged as pending and no merge has been done before, so the NAS's values overwrite
// the connection's in memory and in the registry. The null argument stands where a stop flag can
// be passed; here nothing can cut the merge short.
TEST_F(SettingsTest, FirstMergeWithNothingPendingTakesTheNasConfiguration) {
    NasConfig(kNasConfig);
    CTelvaConnection& c = Linked();
    c.MergeConfig(nullptr);
    EXPECT_TRUE(Saves().empty());
    EXPECT_EQ(c.GetNasSettings().nConflictPolicy, 3);
    EXPECT_EQ(c.GetNasSettings().strFileFilterPolicy, L"*.nas");
    EXPECT_EQ(StoredDword(L"\\Settings\\Policy", L"ConflictPolicy"), 3u);
    EXPECT_EQ(StoredText(L"\\Settings\\Policy", L"FileFilterPolicy"), L"*.nas");
    // This value and the flag read on the next line mark that a first merge has happened. Later
    // tests set the member by hand to get past the first-merge path.
    EXPECT_EQ(StoredDword(L"\\Settings", L"SetNASConfig"), 1u);
    EXPECT_TRUE(c.GetSetConfigtoNAS());
    EXPECT_EQ(StoredText(L"", L"ProcessedMaxNotifyLogIdx64"), L"17");
    EXPECT_EQ(StoredText(L"", L"ProcessedMaxGlobalNotifyLogIdx64"), L"5");
    // The recorded configuration index is the 4 of the NAS's manual version, so the next merge
    // finds nothing new on the NAS.
    EXPECT_EQ(StoredText(L"", L"ProcessedMaxConfigLogIdx64"), L"4");
    EXPECT_EQ(m_window->m_nAskMePolicyWrites.load(), 1);
}

// Just the SMTP server is flagged, yet a first merge compares every item. The policy (2 against
// 3), the filter (the connection's own against *.nas) and the server name the NAS does not hold
// all differ, so one save carries three keys.
TEST_F(SettingsTest, FirstMergeWithPendingItemsPushesEveryDifferenceThenTakesTheNasBack) {
    NasConfig(kNasConfig);
    CTelvaConnection& c = Linked();
    c.m_NasSettings.nConflictPolicy = 2;
    c.m_NasSettings.strSMTPServer = L"smtp.example";
    c.UpdateSetNASConfigFlags(NAS_SETTING_SMTP_SERVER);
    c.MergeConfig(nullptr);
    const auto saves = Saves();
    ASSERT_EQ(saves.size(), 1u);
    // Every item of the all-items mask in which the client differs from the NAS's copy.
    EXPECT_EQ(Keys(saves[0]), "conflict Policy,black file filter,server name");
    EXPECT_EQ(saves[0].Form("value0"), "2");
    // The policy stays 2 although the NAS began with 3: the push came first, so the configuration
    // taken back already holds the client's value.
    EXPECT_EQ(c.GetNasSettings().nConflictPolicy, 2);
    EXPECT_EQ(StoredText(L"", L"ProcessedMaxConfigLogIdx64"), L"5") << "the NAS's index after the push";
    EXPECT_EQ(c.GetSetNASConfigFlags(), 0u);
    EXPECT_EQ(StoredDword(L"\\Settings", L"SetNASConfigFlags"), 0u);
    EXPECT_TRUE(m_window->ConfigPrompts().empty());
}

// The stored index 4 equals the NAS's manual version, so only the client has changed and there is
// nothing to ask. After a first merge just the flagged items travel: the filter differs here too,
// but it is not in the save.
TEST_F(SettingsTest, PendingItemsOverAnUnchangedNasConfigurationArePushedWithoutAQuestion) {
    NasConfig(kNasConfig);
    CTelvaConnection& c = Linked();
    c.m_bSetConfigtoNAS = TRUE;
    c.m_n64ProcessedMaxConfigLogIdx = 4;
    c.m_NasSettings.nConflictPolicy = 1;
    c.UpdateSetNASConfigFlags(NAS_SETTING_CONFLICT_POLICY);
    c.MergeConfig(nullptr);
    ASSERT_EQ(Saves().size(), 1u);
    EXPECT_EQ(Keys(Saves()[0]), "conflict Policy");
    EXPECT_TRUE(m_window->ConfigPrompts().empty());
    EXPECT_EQ(c.GetSetNASConfigFlags(), 0u);
}

TEST_F(SettingsTest, BothSidesChangedAsksOnceAndTheAnswerDecides) {
    const struct {
        int answer;
        size_t saves;
        int policy;    // the connection's conflict policy afterwards
        // Answer 1 pushes the client's 1 and clears the flag. Answer 2 takes the NAS's 3 and drops
        // the pending item without a save. Answer 7 is neither, so the client keeps its 1 and the
        // item stays pending.
        DWORD pending; // the items still pending
    } cases[] = {{1, 1, 1, 0}, {2, 0, 3, 0}, {7, 0, 1, NAS_SETTING_CONFLICT_POLICY}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        // The first row sends a save; left in the journal it would be counted in the second row,
        // which expects none.
        m_nas.ClearJournal();
        // The configuration is set again for each row because answer 1 changes the NAS's copy.
        NasConfig(kNasConfig);
        CTelvaConnection& c = Linked();
        c.m_bSetConfigtoNAS = TRUE;
        c.m_n64ProcessedMaxConfigLogIdx = 2; // the NAS changed since
        c.m_NasSettings.nConflictPolicy = 1;
        c.UpdateSetNASConfigFlags(NAS_SETTING_CONFLICT_POLICY);
        m_window->m_configPrompts.clear();
        m_answer = k.answer;
        c.MergeConfig(nullptr);
        ASSERT_EQ(m_window->ConfigPrompts().size(), 1u);
        EXPECT_EQ(m_window->ConfigPrompts()[0].kind, TELVA_PROMPT_CONFLICT_POLICY);
        EXPECT_EQ(Saves().size(), k.saves);
        EXPECT_EQ(c.GetNasSettings().nConflictPolicy, k.policy);
        EXPECT_EQ(c.GetSetNASConfigFlags(), k.pending);
        EXPECT_EQ(StoredText(L"", L"ProcessedMaxNotifyLogIdx64"), L"17") << "the indexes are recorded";
        // The reference c is dead once the connection is released, so it is stopped first, and the
        // next row takes its own from Linked().
        c.Stop(0);
        m_connection.reset();
    }
}

// The merge blocks while its question is open, so it runs on a thread of its own and is given the
// connection's stop flag, which lets Stop end the wait without an answer.
TEST_F(SettingsTest, AStopDuringTheQuestionRecordsNothing) {
    NasConfig(kNasConfig);
    CTelvaConnection& c = Linked();
    c.m_bSetConfigtoNAS = TRUE;
    c.m_n64ProcessedMaxConfigLogIdx = 2;
    c.m_NasSettings.nConflictPolicy = 1;
    c.UpdateSetNASConfigFlags(NAS_SETTING_CONFLICT_POLICY);
    std::thread merge([&] { c.MergeConfig(c.GetStopFlag()); });
    // Waits up to five seconds (1000 turns of 5 ms) for the question to open. A stop before that
    // point would test a merge that never asked.
    for (int i = 0; i < 1000 && c.GetConfigWaitState() != TELVA_WAIT_CONFIG_CONFLICT; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(c.GetConfigWaitState(), TELVA_WAIT_CONFIG_CONFLICT);
    c.Stop(0);
    merge.join();
    EXPECT_EQ(StoredText(L"", L"ProcessedMaxNotifyLogIdx64"), L"<none>");
    EXPECT_EQ(StoredText(L"", L"ProcessedMaxConfigLogIdx64"), L"<none>");
    // Neither 0 nor the 1 a finished merge writes, so the next merge still counts as the first.
    EXPECT_EQ(StoredDword(L"\\Settings", L"SetNASConfig"), 0xDEADu);
    EXPECT_EQ(c.GetSetNASConfigFlags(), NAS_SETTING_CONFLICT_POLICY) << "the change stays pending";
}

// The second list is the NAS's default configuration. The user's own has a conflict policy (3), so
// the default 5 is not used; it has no server name, so that default is pushed. The index is
// already 4 and nothing is pending, which leaves the defaults as the sole reason for a save.
TEST_F(SettingsTest, DefaultItemsTheUserConfigurationLacksArePushedWithTheDefaults) {
    NasConfig(kNasConfig, {{"Mails", "server name", "smtp.default"}, {"Policy", "conflict Policy", "5"}});
    CTelvaConnection& c = Linked();
    c.m_bSetConfigtoNAS = TRUE;
    c.m_n64ProcessedMaxConfigLogIdx = 4;
    c.MergeConfig(nullptr);
    ASSERT_GE(Saves().size(), 1u);
    EXPECT_EQ(Keys(Saves()[0]), "server name") << "only what the user's configuration lacks";
    EXPECT_EQ(Saves()[0].Form("value0"), "smtp.default");
    EXPECT_EQ(c.GetNasSettings().strSMTPServer, L"smtp.default") << "and the NAS's configuration applied";
}

TEST_F(SettingsTest, SavedItemsTravelInTheNasFormsAndReadBack) {
    CTelvaConnection& c = Linked();
    NasSettingInfo mine;
    mine.nSyncModeType = 2;
    // Above 65535, the highest port number, so it has no valid form to send.
    mine.nSMTPPort = 70000;
    mine.nSecureType = 1;
    EXPECT_EQ(c.UpdateConfigtoNAS(&mine, NAS_SETTING_PHOTO_THUMBNAIL, L"local-1", L"ann", L"", nullptr), 0u);
    EXPECT_TRUE(Saves().empty()) << "a client-only item sends nothing";
    ASSERT_EQ(c.UpdateConfigtoNAS(&mine,
                                  NAS_SETTING_SYNC_MODE | NAS_SETTING_SMTP_PORT | NAS_SETTING_SECURE_TYPE,
                                  L"local-1", L"ann", L"", nullptr),
              0u);
    ASSERT_EQ(Saves().size(), 1u);
    // Each item is a section, key and value sharing one number, counted from 0. The NAS's numbers
    // differ from the client's: sync mode 2 is sent as 1 and secure type 1 as 2. The port 70000
    // goes out as an empty value.
    EXPECT_EQ(Saves()[0].rawForm,
              "section0=Synchronize&key0=smart%20sync&value0=1&section1=Mails&key1=server%20port"
              "&value1=&section2=Mails&key2=server%20security%20protocol&value2=2");

    NasSettingInfo read;
    DWORD mask = 0;
    ASSERT_EQ(c.UpdateDefaultConfig(&read, &mask, NRX_CONFIG_READ_DEVICE, 0, L"local-1", nullptr), 0u);
    // The mask reports which items the NAS returned. The port counts although its value is empty,
    // and it reads back as 0.
    EXPECT_EQ(mask, NAS_SETTING_SYNC_MODE | NAS_SETTING_SMTP_PORT | NAS_SETTING_SECURE_TYPE);
    EXPECT_EQ(read.nSyncModeType, 2);
    EXPECT_EQ(read.nSMTPPort, 0);
    EXPECT_EQ(read.nSecureType, 1);
    EXPECT_EQ(read.llConfigIndex, 1) << "the NAS's index of the saved configuration";
    // An unknown mode is not an error: the call returns 0, so a caller cannot tell from the result
    // that nothing was read.
    EXPECT_EQ(c.UpdateDefaultConfig(&read, &mask, 4, 0, L"local-1", nullptr), 0u) << "no such read mode";
    EXPECT_EQ(c.UpdateDefaultConfig(&read, &mask, NRX_CONFIG_READ_DEVICE, 1, L"other-device", nullptr),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
        << "a device the NAS keeps nothing for";
}

TEST_F(SettingsTest, ApplyingARecordWritesTheRegistryAndTellsWhatChanged) {
    CTelvaConnection& c = Linked();
    c.m_NasSettings.strFileFilterPolicy = L"*.a\t*.b";
    c.m_NasSettings.strAuthUserName = L"mailer";
    c.m_NasSettings.strAuthUserPassword = L"p\u00e4ss";
    // A copy to edit: each call below compares it with the connection's current settings for the
    // items in the mask.
    NasSettingInfo r = c.GetNasSettings();

    // Counted before the first call, so that the line written on opening is not taken for one the
    // update wrote.
    const int opened = Logged(L"[NAS-A] File Filter"); // the open tells the filter once
    r.strFileFilterPolicy = L"*.b\t*.a";
    ASSERT_TRUE(c.UpdateSettingsInfo(&r, NAS_SETTING_FILE_FILTER, 1, 0, nullptr, L""));
    EXPECT_EQ(Logged(L"[NAS-A] File Filter"), opened) << "the same patterns in another order change nothing";
    r.strFileFilterPolicy = L"*.b\t*.a\t";
    ASSERT_TRUE(c.UpdateSettingsInfo(&r, NAS_SETTING_FILE_FILTER, 1, 0, nullptr, L""));
    EXPECT_EQ(Logged(L"[NAS-A] File Filter (*.b\t*.a\t)"), 1) << "an extra tab is a change";
    EXPECT_EQ(StoredText(L"\\Settings\\Policy", L"FileFilterPolicy"), L"*.b\t*.a\t");

    // The stored password can be read only with the user name it was sealed under. A change of
    // name alone must therefore write the password again, though the mask names just the user
    // name.
    r.strAuthUserName = L"mailer2";
    ASSERT_TRUE(c.UpdateSettingsInfo(&r, NAS_SETTING_AUTH_USER_NAME, 1, 0, nullptr, L""));
    CConfigKey mail;
    ASSERT_EQ(mail.Open(CString(TEST_KEY) + L"\\Settings\\Mail"), ERROR_SUCCESS);
    CString password;
    EXPECT_TRUE(mail.QuerySecret(L"AuthUserPassword", L"mailer2", password))
        << "the password is sealed again under the new name";
    EXPECT_EQ(password, L"p\u00e4ss");
    EXPECT_EQ(StoredText(L"\\Settings\\Mail", L"AuthUserName"), L"mailer2");

    EXPECT_FALSE(c.UpdateSettingsInfo(&r, 0, 1, 1, nullptr, L"")) << "an empty mask";
    c.m_bIsValidConnection = FALSE;
    r.nConflictPolicy = 4;
    // The fourth argument is now 1, which asks for the item to go to the NAS as well; with 0, as
    // above, it is applied locally only. Without a connection the call still succeeds: the value
    // is stored and its flag is kept in memory and in the registry.
    EXPECT_TRUE(c.UpdateSettingsInfo(&r, NAS_SETTING_CONFLICT_POLICY, 1, 1, nullptr, L""));
    EXPECT_TRUE(Saves().empty()) << "not connected: nothing sent";
    EXPECT_EQ(c.GetSetNASConfigFlags(), NAS_SETTING_CONFLICT_POLICY) << "the item waits for the event thread";
    EXPECT_EQ(StoredDword(L"\\Settings", L"SetNASConfigFlags"), NAS_SETTING_CONFLICT_POLICY);
    EXPECT_EQ(StoredDword(L"\\Settings\\Policy", L"ConflictPolicy"), 4u);

    c.m_bIsValidConnection = TRUE;
    telvatest::NasFault refused;
    refused.func = "orvel_save_device_config";
    refused.status = 500;
    // The fault answers a single save. It is never removed, yet the second push below goes
    // through.
    ASSERT_GT(m_nas.AddFault(refused), 0);
    EXPECT_FALSE(c.UpdateSettingsInfo(&r, NAS_SETTING_SYNC_MODE, 1, 1, nullptr, L"")) << "a failed push";
    EXPECT_EQ(c.GetSetNASConfigFlags(), NAS_SETTING_CONFLICT_POLICY | NAS_SETTING_SYNC_MODE);
    // Only the item sent loses its flag. The conflict policy was not in this mask and goes on
    // waiting.
    ASSERT_TRUE(c.UpdateSettingsInfo(&r, NAS_SETTING_SYNC_MODE, 1, 1, nullptr, L""));
    EXPECT_EQ(c.GetSetNASConfigFlags(), NAS_SETTING_CONFLICT_POLICY) << "a push clears what it sent";
}

} // namespace
} // namespace connectiontest
