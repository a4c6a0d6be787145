// Start-up loading: which connections and pairs come to life, which keys go, the upgrade
// wait, and how stored values read back.
#include "ConfigFixture.h"

#include "ConfigKey.h"

#include "Threads.h"

#include <thread>

namespace configtest {
namespace {

using telvatest::FakeConnection;

// The text is written in the order Dump uses, so plain string equality can prove the round trip:
// the unnamed value first, then the names in alphabetical order, with subkeys after the values of
// their parent. A value added here has to keep that order, or the comparison fails although
// nothing was lost.
TEST_F(ConfigTest, RegistryTextLoadsAndDumpsBackTheSame) {
    const std::string text = "[]\n"
                             "\"ShowOverlayPathList\"=sz:\"a,b\\tTelvaSession1\"\n"
                             "[ConnectionInfo]\n"
                             "[ConnectionInfo\\1]\n"
                             "@=sz:\"\\\"\\u{1}é\"\n"
                             "\"Index\"=qword:-1\n"
                             "\"Names\"=multi:\"x\",\"y\"\n"
                             "\"Port\"=dword:4294967295\n"
                             "\"Secret\"=hex:00 7f ff\n";
    ASSERT_TRUE(Load(text));
    EXPECT_EQ(Dump(), text);
    // The starred form hides the bytes but keeps their number, three here. Comparing the two
    // positions also shows that hiding changes nothing ahead of this value, since "Secret" would
    // otherwise sit at another offset.
    EXPECT_EQ(Dump(true).find("\"Secret\"=hex(3):*"), text.find("\"Secret\"")) << Dump(true);
    EXPECT_FALSE(Load("[Broken\n")) << "a bad line is reported";
}

TEST_F(ConfigTest, StartUpKeepsOnlyWhatItMustDeleteAndLoadsTheRest) {
    // The three connections take three different ways through start-up. Connection 1 has no pair
    // and is deleted, connection 2 has two good pairs and is loaded, and connection 3 is named by
    // a pair that cannot be loaded, so it stays stored without coming to life.
    ASSERT_TRUE(Load(
        LinkInfo(1) + LinkInfo(2) + LinkInfo(3) + "[ConnectionInfo\\Stray]\n" +
        Pair(1, 2, "C:\\\\Sync\\\\A") + Pair(2, 2, "C:\\\\Sync\\\\B", "\"MaxFileListCount\"=dword:500\n") +
        // The only pair of connection 3 cannot be loaded: its local folder is missing.
        "[FolderPairInfo\\3]\n\"ConnectionID\"=dword:3\n\"Enable\"=dword:1\n\"Privilege\"=dword:1\n"
        "\"SyncInfoPath\"=sz:\"C:\\\\Info\\\\3\"\n\"ShareFolderPath\"=sz:\"/home/x\"\n"));
    CreateWindow();
    m_dlg->OnInitDialog();
    const std::vector<UINT> posted = RunMessages();

    ASSERT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetKeyAt(0), 2u);
    auto* loaded = static_cast<FakeConnection*>(m_dlg->m_ConnectionArray.GetAt(0));
    // Pairs 1 and 2 both carry connection number 2, so one connection holds two sessions. Sessions
    // are numbered after the pair keys, not after the connection.
    std::vector<UINT32> sessions;
    loaded->GetSessionIDList(sessions);
    EXPECT_EQ(sessions, (std::vector<UINT32>{1, 2}));
    EXPECT_EQ(m_window->m_monitored, (std::vector<UINT32>{1, 2})) << "each session gets its change monitor";
    EXPECT_EQ(loaded->m_nMaxFileListUpdates, 1) << "a pair carries a file-list maximum";
    EXPECT_TRUE(loaded->m_starts.empty()) << "a later stage starts the connections";
    EXPECT_EQ(loaded->m_record.strPassword, L"Old-Secret1") << "the earlier stored form still opens";

    EXPECT_FALSE(KeyExists(L"ConnectionInfo\\1")) << "no pair names connection 1";
    EXPECT_FALSE(KeyExists(L"ConnectionInfo\\Stray")) << "a key that is no number";
    EXPECT_TRUE(KeyExists(L"ConnectionInfo\\3\\LinkInfo")) << "a pair names it, though it cannot be loaded";
    EXPECT_TRUE(KeyExists(L"FolderPairInfo\\3"));
    EXPECT_EQ(Logged(L"CTelvaDlg::LoadSyncInfo No sync pair existed by ConnectionID(1)"), 1);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_TELVA_AFTER_LOAD), 1)
        << "the next stage is posted once";
    EXPECT_EQ(m_window->m_nRegionDialogs, 0) << "a region is chosen";

    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, TELVA_MAPPING_NAME);
    EXPECT_NE(mapping, nullptr) << "the shell extension's block exists while the controller does";
    CloseHandle(mapping);
}

TEST_F(ConfigTest, NoLoadablePairDeletesNoConnectionThatAPairNames) {
    const std::string stored =
        LinkInfo(4) + "[FolderPairInfo\\9]\n\"ConnectionID\"=dword:4\n\"Enable\"=dword:1\n";
    // Pair 9 has no folders, so the load finds no usable pair at all. Its connection number alone
    // must protect connection 4. The whole store is compared before and after, so a deletion of
    // the pair itself would show as well.
    ASSERT_TRUE(Load(stored));
    const std::string before = Dump();
    m_dlg->LoadSyncInfo();
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0);
    EXPECT_EQ(Dump(), before) << "the one unreadable pair does not cost the user the connection";

    // In self-test mode a connection without pairs is loaded too.
    m_dlg->m_dwEnableAutoTest = 1;
    // Self-test mode is entered here with both members set. Load adds to what is stored, so
    // connection 4 is still there beside connection 5. Neither has a loadable pair, and the count
    // goes from 0 to 2.
    m_dlg->m_CurrentSettings.bEnableDebugLog = 1;
    ASSERT_TRUE(Load(LinkInfo(5)));
    m_dlg->LoadSyncInfo();
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 2);
}

TEST_F(ConfigTest, ConnectionsThatCannotOpenOrAddAPairKeepTheirKeys) {
    // Two failures at different depths: connection 1 opens but one of its two sessions cannot be
    // made, while connection 2 already fails on opening. The first must stay in the array with
    // what works, the second must not get there, and both must keep their keys.
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A") + Pair(2, 1, "C:\\\\B") +
                     // Connection 2 lacks its login address: the connection refuses the record.
                     "[ConnectionInfo\\2\\LinkInfo]\n\"PCName\"=sz:\"PC\"\n" + Pair(3, 2, "C:\\\\C")));
    // The connection is created inside LoadSyncInfo, so the hook that makes session 2 fail has to
    // be in place before the call.
    m_prepare = [](FakeConnection& connection) { connection.m_failSessions = {2}; };
    const std::string before = Dump();
    m_dlg->LoadSyncInfo();
    ASSERT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    std::vector<UINT32> sessions;
    m_dlg->m_ConnectionArray.GetAt(0)->GetSessionIDList(sessions);
    EXPECT_EQ(sessions, (std::vector<UINT32>{1})) << "the other pair goes on";
    EXPECT_EQ(
        Logged(
            L"CTelvaDlg::LoadSyncInfo AddSession (src=C:\\B)(dest=/home/.Telva)(connectionid=1)(sessionid=2) "
            L"failed"),
        1);
    EXPECT_EQ(Dump(), before) << "nothing is deleted for either";
}

// OnLoadData runs on the test's own thread and does not return while the upgrade is waited for.
// Whatever happens during the wait therefore has to come from the second thread, which stands for
// both the upgrade and the user who quits.
TEST_F(ConfigTest, UpgradeWaitServesTheWindowAndStopsAtTheExitFlag) {
    CreateWindow();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread upgrade;
    m_dlg->m_startUpgrade = [&](TestTelvaDlg& dlg) {
        // The value is no real handle. Non-null stands for a running upgrade, and setting it back
        // to null stands for its end.
        dlg.m_hUpgradeThread = reinterpret_cast<HANDLE>(1);
        upgrade = std::thread([&dlg, release] {
            // The window keeps handling its messages while the upgrade runs; the user then
            // quits before it ends.
            for (int i = 0; i < 500 && dlg.m_nAppMessages == 0; ++i)
                Sleep(10);
            dlg.m_bExiting = TRUE;
            // The handle stays non-null after the exit flag is set, until the event is signalled
            // or ten seconds pass. When OnLoadData returns before that, it is the flag that ended
            // the wait and not the end of the upgrade.
            WaitForSingleObject(release, 10000);
            dlg.m_hUpgradeThread = nullptr;
        });
        return TRUE;
    };
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A")));
    // This leaves a pair whose connection is gone, the state in which these tests expect
    // OnLoadData to turn to the upgrade.
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo");
    // The message is queued before the wait begins, so it is counted only if the wait itself
    // handles messages. Without that the worker would go on polling up to its limit of 500 times
    // 10 ms, five seconds, and the count would still be 0.
    m_dlg->PostMessage(WM_APP, 0, 0);
    m_dlg->OnLoadData(0, 0);
    // The order matters: signalling first lets the worker finish at once instead of after its
    // timeout, and the event may be closed only after the join, because the worker waits on it.
    SetEvent(release);
    upgrade.join();
    CloseHandle(release);
    EXPECT_EQ(m_dlg->m_nAppMessages.load(), 1);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0) << "nothing is loaded";
    EXPECT_TRUE(RunMessages().empty()) << "and no further stage is posted";
    EXPECT_EQ(m_dlg->m_nResets, 0);
}

TEST_F(ConfigTest, AnUpgradeThatEndsOrCannotStartLetsLoadingGoOn) {
    CreateWindow();
    // The pair is stored without its connection, which the worker supplies later. A loaded
    // connection therefore proves that the loading waited for the upgrade.
    ASSERT_TRUE(Load(Pair(1, 1, "C:\\\\A")));
    std::thread upgrade;
    m_dlg->m_startUpgrade = [&](TestTelvaDlg& dlg) {
        dlg.m_hUpgradeThread = reinterpret_cast<HANDLE>(1);
        upgrade = std::thread([&dlg] {
            // What the upgrade migrates, the loading then finds.
            EXPECT_TRUE(telvatest::LoadRegistryText(TEST_ROOT, LinkInfo(1)));
            // The handle is cleared last. If it were cleared before the registry text is loaded,
            // OnLoadData could go on and read the store while connection 1 is still missing.
            dlg.m_hUpgradeThread = nullptr;
        });
        return TRUE;
    };
    m_dlg->OnLoadData(0, 0);
    // The wait ends as soon as the handle is null, when the worker may not have returned yet. A
    // std::thread that is still joinable when destroyed ends the program, so the join is needed in
    // any case.
    upgrade.join();
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    // The next stages follow the loading's one message.
    std::vector<UINT> posted = RunMessages();
    // Handling the first message may post others, so the test fixes only which one comes first and
    // that it comes once, not the length of the list.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), static_cast<UINT>(WM_TELVA_AFTER_LOAD));
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_TELVA_AFTER_LOAD), 1);

    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo");
    // With the hook empty no upgrade can start. Together with the deleted connection key this
    // leads to the reset, and region 0 makes the same run ask for a region too.
    m_dlg->m_startUpgrade = nullptr;
    m_dlg->m_CurrentSettings.nRegion = 0;
    m_dlg->OnLoadData(0, 0);
    EXPECT_EQ(m_dlg->m_nResets, 1) << "without an upgrade the stored data is reset";
    EXPECT_EQ(m_window->m_nRegionDialogs, 1) << "no region chosen yet";
    // The highest count seen and the present count are both needed: the first shows that the
    // dialog was counted while open, the second that the count was taken back afterwards.
    EXPECT_EQ(m_window->MostOpenBoxes(), 1) << "counted as an open modal dialog while it shows";
    EXPECT_EQ(m_window->GetOpenBoxCount(), 0);
    posted = RunMessages();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_TELVA_AFTER_LOAD), 1);
}

// ---- stored values ----

TEST_F(ConfigTest, PairValuesReadBackWithTheirDefaultsAndBounds) {
    // The extra values replace or complete what Pair writes itself. Pair 1 tests values out of
    // range or absent, pair 2 explicit zeros, and pair 3 a negative time.
    ASSERT_TRUE(
        Load(Pair(1, 7, "C:\\\\A",
                  "\"LastRefreshCacheTime\"=sz:\"1700000000\"\n\"Privilege\"=dword:3\n"
                  "\"NotSyncFolders\"=sz:\"a\\t\\tb\"\n\"ProcessedMaxLogIdx64\"=sz:\"9000000000\"\n") +
             Pair(2, 7, "C:\\\\B",
                  "\"LastRefreshCacheTime\"=sz:\"0\"\n\"UseSpaceSaving\"=dword:0\n"
                  "\"SpaceSavingSetting\"=dword:1\n\"SyncStatus\"=dword:0\n") +
             Pair(3, 7, "C:\\\\C", "\"LastRefreshCacheTime\"=sz:\"-5\"\n")));
    FolderPairInfo first;
    ASSERT_TRUE(m_dlg->LoadFolderPairInfoByRegPath(TEST_ROOT L"\\FolderPairInfo\\1", &first));
    EXPECT_EQ(first.unSessionID, 1u);
    EXPECT_EQ(first.unConnectionID, 7u);
    // A FILETIME counts steps of 100 ns from 1601, split into two halves. Here 1700000000 seconds
    // times 10000000 plus 116444736000000000, the distance from 1601 to 1970, gives
    // 133444736000000000.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(first.ftLastRefreshCacheTime.dwHighDateTime) << 32) |
                            first.ftLastRefreshCacheTime.dwLowDateTime;
    EXPECT_EQ(ticks, 133444736000000000ull);
    EXPECT_EQ(first.nPrivilege, 0) << "a privilege other than 1 or 2";
    // The stored text is split at tabs, and the empty piece between the two tabs is dropped.
    EXPECT_EQ(first.NotSyncFolders, (std::vector<CString>{L"a", L"b"}));
    // The index is stored as text and does not fit 32 bits, whose largest unsigned value is
    // 4294967295, so it must not pass through a DWORD on the way.
    EXPECT_EQ(first.llProcessedMaxLogIdx, 9000000000LL);
    EXPECT_EQ(first.nUseSpaceSaving, 1) << "absent space saving is on";
    // The flag tells "never stored" from "stored as on", which the value 1 alone cannot. Pair 2
    // below stores a 0 and comes back with no flag set.
    EXPECT_EQ(first.nFlags & FOLDER_PAIR_FLAG_SPACE_SAVING_UNSET, FOLDER_PAIR_FLAG_SPACE_SAVING_UNSET);
    EXPECT_EQ(first.nSpaceSavingSetting, 0) << "though a reset record holds 1";
    EXPECT_EQ(first.nSyncStatus, 1);

    for (const wchar_t* key : {TEST_ROOT L"\\FolderPairInfo\\2", TEST_ROOT L"\\FolderPairInfo\\3"}) {
        FolderPairInfo pair;
        ASSERT_TRUE(m_dlg->LoadFolderPairInfoByRegPath(key, &pair));
        // Joining both halves with OR gives 0 only when both are 0, the mark of a pair without a
        // time.
        EXPECT_EQ(pair.ftLastRefreshCacheTime.dwLowDateTime | pair.ftLastRefreshCacheTime.dwHighDateTime, 0u)
            << "0 or less is no time";
    }
    FolderPairInfo second;
    m_dlg->LoadFolderPairInfoByRegPath(TEST_ROOT L"\\FolderPairInfo\\2", &second);
    EXPECT_EQ(second.nUseSpaceSaving, 0);
    EXPECT_EQ(second.nFlags, 0);
    EXPECT_EQ(second.nSpaceSavingSetting, 1);
    EXPECT_EQ(second.nSyncStatus, 0);
}

// A stored number of seconds past what a FILETIME holds would overflow into some other
// time: it loads as no time, as 0 does.
TEST_F(ConfigTest, ATimeNoFileTimeHoldsLoadsAsNoTime) {
    // The first number fits 64 bits, but 1000000000000 times 10000000 is 10^19, beyond the largest
    // signed 64-bit value of about 9.22 * 10^18. The second number, nearly 10^20, is already too
    // large to be read as a 64-bit integer.
    ASSERT_TRUE(Load(Pair(1, 7, "C:\\\\A", "\"LastRefreshCacheTime\"=sz:\"1000000000000\"\n") +
                     Pair(2, 7, "C:\\\\B", "\"LastRefreshCacheTime\"=sz:\"99999999999999999999\"\n")));
    for (const wchar_t* key : {TEST_ROOT L"\\FolderPairInfo\\1", TEST_ROOT L"\\FolderPairInfo\\2"}) {
        FolderPairInfo pair;
        ASSERT_TRUE(m_dlg->LoadFolderPairInfoByRegPath(key, &pair));
        EXPECT_EQ(pair.ftLastRefreshCacheTime.dwLowDateTime | pair.ftLastRefreshCacheTime.dwHighDateTime, 0u)
            << win32::WideToUtf8(key);
    }
    auto ticks = [](LONGLONG seconds) {
        const FILETIME t = TelvaSecondsToFileTime(seconds);
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // The conversion's upper limit is the largest signed 64-bit tick count: take away the 1601 to
    // 1970 distance, divide by the ticks per second and drop the rest, which gives 910692730085.
    // One second more would pass the limit.
    const LONGLONG last = (0x7FFFFFFFFFFFFFFFLL - 116444736000000000LL) / 10000000LL;
    EXPECT_EQ(ticks(last), static_cast<ULONGLONG>(last) * 10000000ULL + 116444736000000000ULL);
    EXPECT_EQ(TelvaFileTimeToSeconds(TelvaSecondsToFileTime(last)), last) << "the last second held";
    EXPECT_EQ(ticks(-11644473600LL), 0u) << "1601";
    // The conversion itself accepts times before 1970: 3600 seconds are 36000000000 ticks less
    // than the 1970 value. Refusing 0 and negative seconds is the business of the pair loading,
    // not of this function.
    EXPECT_EQ(ticks(-3600), 116444700000000000ull);
    // The values lie one second past each end and at the two ends of the 64-bit range. Multiplying
    // the extreme ones before checking them would overflow. The smallest is written as a
    // subtraction because its digits alone do not fit a long long.
    for (LONGLONG outside : {last + 1, LONGLONG{0x7FFFFFFFFFFFFFFFLL}, LONGLONG{-11644473601LL},
                             LONGLONG{-0x7FFFFFFFFFFFFFFFLL - 1}})
        EXPECT_EQ(ticks(outside), 0u) << outside;
}

TEST_F(ConfigTest, PairsMissingARequiredValueAreInvalidAndLogged) {
    ASSERT_TRUE(Load("[FolderPairInfo\\1]\n\"Enable\"=dword:1\n\"Privilege\"=dword:1\n"
                     "\"SyncInfoPath\"=sz:\"C:\\\\I\"\n\"ShareFolderPath\"=sz:\"/s\"\n"
                     "[FolderPairInfo\\2]\n\"Enable\"=dword:1\n\"SyncInfoPath\"=sz:\"C:\\\\I\"\n"
                     "\"MonitoredPath\"=sz:\"C:\\\\M\"\n\"ShareFolderPath\"=sz:\"\"\n" +
                     Pair(3, 1, "C:\\\\Good")));
    FolderPairInfo pair;
    EXPECT_FALSE(m_dlg->LoadFolderPairInfoByRegPath(TEST_ROOT L"\\FolderPairInfo\\1", &pair));
    // Logged counts what has been written so far, so this check for none has to stand before pair
    // 2 is loaded, whose missing values do write such lines.
    EXPECT_EQ(Logged(L"QueryRegister("), 0) << "a missing local folder has no line of its own";
    EXPECT_EQ(
        Logged(L"CTelvaDlg::LoadFolderPairInfoByRegPath Invalid sync "
               L"info(regpath=" TEST_ROOT L"\\FolderPairInfo\\1)(enable=1)(syncinfopath=C:\\I)(srcpath=)"),
        1);
    // The record is used again, and the reset keeps values read from pair 1 from making up for
    // those that pair 2 lacks.
    pair.Reset();
    EXPECT_FALSE(m_dlg->LoadFolderPairInfoByRegPath(TEST_ROOT L"\\FolderPairInfo\\2", &pair));
    EXPECT_EQ(Logged(L"QueryRegister(TELVA_FOLDERPAIR_PRIVILEGE) Failed(2)"), 1);
    EXPECT_EQ(Logged(L"QueryRegister(TELVA_FOLDERPAIR_SHARE_FOLDER)"), 1) << "an empty NAS folder";
    pair.Reset();
    EXPECT_FALSE(m_dlg->LoadFolderPairInfoByRegPath(TEST_ROOT L"\\FolderPairInfo\\404", &pair));

    std::vector<FolderPairInfo> pairs;
    m_dlg->LoadFolderPairInfo(pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].strMonitoredPath, L"C:\\Good");
    EXPECT_EQ(Logged(L"CTelvaDlg::LoadFolderPairInfo Invalid sync info"), 2);
    // The list still holds one pair from the call before. A size of 1 afterwards shows that the
    // function replaces the contents rather than adding to them.
    m_dlg->LoadFolderPairInfoByConnectionID(1, pairs);
    EXPECT_EQ(pairs.size(), 1u);
    m_dlg->LoadFolderPairInfoByConnectionID(2, pairs);
    EXPECT_TRUE(pairs.empty());
    // This counts the stored keys, the two invalid ones included, so it differs from the number of
    // pairs that load.
    EXPECT_EQ(m_dlg->GetFolderPairCount(), 3);
}

TEST_F(ConfigTest, ConnectionValuesReadBackWithTheirDefaultsAndBounds) {
    ASSERT_TRUE(Load(
        LinkInfo(3, "\"UseSpecifyHttpPort\"=dword:1\n\"SpecifyLANHttpPort\"=dword:0\n"
                    "\"SpecifyInternetHttpPort\"=dword:70000\n\"UseSpecifyHttpsPort\"=dword:1\n"
                    "\"SpecifyLANHttpsPort\"=dword:8443\n") +
        "[ConnectionInfo\\3]\n\"TeamFolderUserType\"=sz:\"2\\tteam text\"\n"
        "\"LastCheckRecycleBinTime\"=sz:\"1700000000\"\n\"SetNASConfig\"=dword:1\n"
        "\"SetNASConfigFlags\"=dword:5\n"
        "[ConnectionInfo\\3\\Settings]\n\"SetNASConfig\"=dword:1\n\"SetNASConfigFlags\"=dword:6\n"
        "[ConnectionInfo\\3\\Settings\\Policy]\n\"ConflictPolicy\"=dword:7\n"
        "[ConnectionInfo\\3\\Settings\\Mail]\n\"NasSentEmail\"=dword:3\n\"SMTPServer\"=sz:\"smtp.x\"\n"));
    ConnectionLinkInfo info;
    ASSERT_TRUE(m_dlg->LoadConnectionInfo(3, &info));
    EXPECT_EQ(info.strRegPath, TEST_ROOT L"\\ConnectionInfo\\3");
    EXPECT_EQ(info.nTeamFolderUserType, 2);
    EXPECT_EQ(info.strTeamFolderUserText, L"team text");
    EXPECT_EQ(info.usSpecifyLANHttpPort, 0) << "0 is no port";
    // Cut down to 16 bits, 70000 would turn into 4464 and pass for a real port. The range has to
    // be checked before the value is narrowed.
    EXPECT_EQ(info.usSpecifyInternetHttpPort, 0) << "70000 is no port";
    EXPECT_EQ(info.usSpecifyLANHttpsPort, 8443);
    EXPECT_EQ(info.NasSettings.nConflictPolicy, 5);
    EXPECT_EQ(info.NasSettings.nNasSentEmail, 0);
    EXPECT_EQ(info.NasSettings.strSMTPServer, L"smtp.x");
    EXPECT_EQ(info.NasSettings.nSyncModeType, 1);
    EXPECT_EQ(info.NasSettings.strFileFilterPolicy, TELVA_DEFAULT_FILE_FILTER);
    EXPECT_EQ(info.NasSettings.nLANSync, 0)
        << "LAN-peer sync, and with it downloads from peers, stays off until the user turns it on";
    EXPECT_EQ(info.nSetNASConfig, 1);
    // The flags are stored in two places with different values, 5 directly under the connection
    // and 6 under its Settings key, so the result shows which place wins.
    EXPECT_EQ(info.unSetNASConfigFlags, 6u) << "the connection manager's key is read first";
    EXPECT_EQ(info.llProcessedMaxNotifyLogIdx, -1);
    EXPECT_EQ(info.nAutoConnect, 1);

    // An absent value, an empty one and one without a tab are three different cases: absent gives
    // type 1, empty gives 0, and a bare number gives that type with no text.
    const struct {
        const char* stored; // the value, or null for none
        int type;
        const wchar_t* text;
    } userTypes[] = {{nullptr, 1, L""}, {"\"\"", 0, L""}, {"\"4\"", 4, L""}};
    for (const auto& c : userTypes) {
        // Load leaves other stored values alone, so without this deletion the absent case would
        // still find the value of the first load. The record is reused too and held "team text",
        // so an empty text also shows that loading clears it.
        SHDeleteValueW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo\\3", L"TeamFolderUserType");
        if (c.stored) {
            ASSERT_TRUE(
                Load(std::string("[ConnectionInfo\\3]\n\"TeamFolderUserType\"=sz:") + c.stored + "\n"));
        }
        ASSERT_TRUE(m_dlg->LoadConnectionInfo(3, &info));
        EXPECT_EQ(info.nTeamFolderUserType, c.type) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(info.strTeamFolderUserText, c.text);
    }
    // The older layout's place of the NAS configuration is read when the manager's is not there.
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo\\3\\Settings");
    ASSERT_TRUE(m_dlg->LoadConnectionInfo(3, &info));
    EXPECT_EQ(info.unSetNASConfigFlags, 5u);
    // One value below the accepted range and one above it; both fall back to 5.
    for (const char* policy : {"0", "7"}) {
        ASSERT_TRUE(Load(std::string("[ConnectionInfo\\3\\Settings\\Policy]\n\"ConflictPolicy\"=dword:") +
                         policy + "\n"));
        ASSERT_TRUE(m_dlg->LoadConnectionInfo(3, &info));
        EXPECT_EQ(info.NasSettings.nConflictPolicy, 5) << policy;
    }
    ConnectionLinkInfo untouched;
    untouched.strPCName = L"kept";
    EXPECT_FALSE(m_dlg->LoadConnectionInfo(99, &untouched));
    EXPECT_EQ(untouched.strPCName, L"kept") << "a missing key leaves the record";
}

TEST_F(ConfigTest, RequiredLinkValuesDecideValidity) {
    const struct {
        const char* change;
        BOOL valid;
    } cases[] = {
        {"", TRUE},
        {"\"NasID\"=sz:\"\"\n", FALSE},
        {"\"LocalUserID\"=sz:\"\"\n", FALSE},
        {"\"Password\"=hex:01 02 03\n", FALSE},       // does not open
        {"\"VToken\"=hex:54 56 53 32 00\n", FALSE},   // present and does not open
        {"\"AuthToken\"=hex:54 56 53 32 00\n", TRUE}, // only left empty
    };
    for (const auto& c : cases) {
        // Starting again from nothing keeps the damaged value of one case from deciding the next.
        SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo");
        ASSERT_TRUE(Load(LinkInfo(1, c.change)));
        ConnectionLinkInfo info;
        EXPECT_EQ(m_dlg->LoadConnectionInfo(1, &info), c.valid) << c.change;
        EXPECT_TRUE(info.strAuthToken.IsEmpty());
    }
    // Here the values are missing altogether, where the table above has them present but empty or
    // unreadable. Loading the full set each time brings back the value that the pass before
    // deleted.
    for (const wchar_t* name : {L"PCName", L"Port", L"UserName", L"Password", L"NasSUID"}) {
        ASSERT_TRUE(Load(LinkInfo(1)));
        SHDeleteValueW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo\\1\\LinkInfo", name);
        ConnectionLinkInfo info;
        EXPECT_FALSE(m_dlg->LoadConnectionInfo(1, &info)) << "without " << win32::WideToUtf8(name);
    }
    // Without its link values the record loads empty; the connection then refuses it.
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo\\1\\LinkInfo");
    // The connection's own key still exists, and that is enough for the load to succeed, unlike
    // number 99 in the test above. A caller therefore cannot take TRUE as proof of a usable
    // record, and Open has to make that decision.
    ConnectionLinkInfo info;
    EXPECT_TRUE(m_dlg->LoadConnectionInfo(1, &info));
    FakeConnection connection;
    EXPECT_FALSE(connection.Open(&info, 1));
}

TEST_F(ConfigTest, AddressValuesAreCorrectedAndDuplicatesDropped) {
    // A value is the address, the side and the type, separated by commas. The side ends up as 1 or
    // 2: "word" gives 1 and 3 gives 2. A missing type or one out of range, such as 12, becomes 0.
    const struct {
        const char* value;
        const wchar_t* address; // null: passed over
        int side;
        int type;
    } cases[] = {
        {"192.168.1.5,1,1", L"192.168.1.5", 1, 1},
        {"nas-box,1,1", L"nas-box", 1, 8},           // a name without a dot is a device name
        {"10.0.0.9,2,5", L"10.0.0.9", 2, 5},         // kept as stored
        {"host.example,2,3", L"host.example", 2, 9}, // type 3 only for a cloud device name
        {"203.0.113.4,2", L"203.0.113.4", 2, 0},
        {"lan.example,word", L"lan.example", 1, 0},
        {"10.0.0.7,3,12", L"10.0.0.7", 2, 0},
        {"bare,", nullptr, 0, 0},
        {"nocomma", nullptr, 0, 0},
        {"NAS-BOX,2,4", nullptr, 0, 0}, // differs from an earlier one only in case
    };
    // The count is one more than the values written, 11 for 10. The load must pass over the
    // missing Address11 without adding an empty entry.
    std::string values = "[ConnectionInfo\\1\\LinkInfo\\NASInfo]\n\"AddressNUM\"=dword:" +
                         std::to_string(std::size(cases) + 1) + "\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        values += "\"Address" + std::to_string(i + 1) + "\"=sz:\"" + cases[i].value + "\"\n";
    ASSERT_TRUE(Load(LinkInfo(1) + values));
    ConnectionLinkInfo info;
    ASSERT_TRUE(m_dlg->LoadConnectionInfo(1, &info));
    size_t next = 0;
    for (const auto& c : cases) {
        if (!c.address)
            continue;
        // The expected entries are matched in stored order, with the passed-over ones skipped. The
        // assertion must come before the index, which would otherwise run past the end of a list
        // that is too short.
        ASSERT_LT(next, info.Addresses.size()) << c.value;
        const PingAddressEntry& entry = info.Addresses[next++];
        EXPECT_EQ(entry.strAddress, c.address) << c.value;
        EXPECT_EQ(entry.nKind, c.side) << c.value;
        EXPECT_EQ(entry.nType, c.type) << c.value;
        EXPECT_EQ(entry.dwRoundTripTime, TELVA_PING_NOT_MEASURED);
    }
    EXPECT_EQ(next, info.Addresses.size()) << "the passed-over values and the missing last one add nothing";
}

TEST_F(ConfigTest, AccountTokensLoadPerAccount) {
    std::vector<BYTE> access, refresh;
    ASSERT_TRUE(TelvaSealSecret(L"acc-1", L"ann@example.com", access));
    ASSERT_TRUE(TelvaSealSecret(L"ref-1", L"ann@example.com", refresh));
    auto hex = [](const std::vector<BYTE>& bytes) {
        std::string out;
        char buf[4];
        for (BYTE b : bytes) {
            snprintf(buf, sizeof(buf), "%02x ", b);
            out += buf;
        }
        return out;
    };
    // Bob's entry holds the bytes sealed for Ann. The account name is part of the seal, so they
    // cannot be opened under his name. His entry still loads, with an empty token.
    ASSERT_TRUE(Load("[OzidInformation\\ann@example.com]\n\"AccessToken\"=hex:" + hex(access) +
                     "\n\"RefreshToken\"=hex:" + hex(refresh) +
                     "\n[OzidInformation\\bob@example.com]\n\"AccessToken\"=hex:" + hex(access) + "\n"));
    m_dlg->LoadOzidTokens();
    ASSERT_EQ(m_dlg->m_OzidTokens.size(), 2u);
    EXPECT_EQ(m_dlg->m_OzidTokens[0]->strAccount, L"ann@example.com");
    EXPECT_EQ(m_dlg->m_OzidTokens[0]->strAccessToken, L"acc-1");
    EXPECT_EQ(m_dlg->m_OzidTokens[0]->strRefreshToken, L"ref-1");
    EXPECT_TRUE(m_dlg->m_OzidTokens[1]->strAccessToken.IsEmpty()) << "sealed under another account's name";
}

TEST_F(ConfigTest, SecretsKeepEveryCharacterWhateverTheCodePage) {
    // The code page is set before sealing, so a conversion through it on either way would lose the
    // Cyrillic and Chinese characters, for which 1252 has no place.
    win32test::MachineRecordForTest().ansiCodePage = 1252;
    const CString password =
        L"\x041F\x0430\x0440\x043E\x043B\x044C-\x5BC6-\u00e9"; // none of 1252 but the last
    const CString user = L"\x0410\x043D\x043D\x0430";
    std::vector<BYTE> sealed;
    ASSERT_TRUE(TelvaSealSecret(password, user, sealed));
    CString opened;
    ASSERT_TRUE(TelvaOpenSecret(sealed, user, opened));
    EXPECT_EQ(opened, password);
    // The two names differ in their last letter alone, U+0430 against U+0431. Both are missing
    // from code page 1252, so names squeezed through it could become equal and the secret would
    // wrongly open.
    EXPECT_FALSE(TelvaOpenSecret(sealed, L"\x0410\x043D\x043D\x0431", opened)) << "another user's name";
}

// ---- numbering ----

TEST_F(ConfigTest, NewConnectionKeysAreNumberedFromWhatExists) {
    // With no number used yet in this run, the highest key counts and the gap at 3 and 4 is left
    // alone: 5 gives 6. The second call gives 7 because the member remembers 6.
    ASSERT_TRUE(Load("[ConnectionInfo\\1]\n[ConnectionInfo\\2]\n[ConnectionInfo\\5]\n"));
    EXPECT_EQ(m_dlg->GetNewConnectionRegPath(), TEST_ROOT L"\\ConnectionInfo\\6");
    EXPECT_EQ(m_dlg->m_unLastConnectionID, 6u);
    EXPECT_EQ(m_dlg->GetNewConnectionRegPath(), TEST_ROOT L"\\ConnectionInfo\\7")
        << "numbers grow within a run";

    m_dlg->m_unLastConnectionID = 2;
    EXPECT_EQ(m_dlg->GetNewConnectionRegPath(), TEST_ROOT L"\\ConnectionInfo\\3") << "the next one is free";
    ASSERT_TRUE(Load("[ConnectionInfo\\3]\n"));
    // The number after 2 is taken now, so the search starts again from 1. Key 1 exists and key 2
    // has just been deleted, which makes 2 the answer.
    m_dlg->m_unLastConnectionID = 2;
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT L"\\ConnectionInfo\\2");
    EXPECT_EQ(m_dlg->GetNewConnectionRegPath(), TEST_ROOT L"\\ConnectionInfo\\2") << "the lowest free from 1";

    m_dlg->m_bExiting = TRUE;
    m_dlg->m_unLastConnectionID = 0;
    EXPECT_EQ(m_dlg->GetNewConnectionRegPath(), L"") << "no number once the program exits";
}

TEST_F(ConfigTest, NewPairKeysAreRecordedOnlyWhenCommitted) {
    ASSERT_TRUE(Load("[FolderPairInfo\\1]\n[FolderPairInfo\\3]\n"));
    // FALSE only looks: asking twice gives 4 both times. TRUE records the number, so the second
    // committed call gives 5 although no key 4 was ever written.
    EXPECT_EQ(m_dlg->GetNewFolderPairRegPath(FALSE), TEST_ROOT L"\\FolderPairInfo\\4");
    EXPECT_EQ(m_dlg->GetNewFolderPairRegPath(FALSE), TEST_ROOT L"\\FolderPairInfo\\4");
    EXPECT_EQ(m_dlg->GetNewFolderPairRegPath(TRUE), TEST_ROOT L"\\FolderPairInfo\\4");
    EXPECT_EQ(m_dlg->GetNewFolderPairRegPath(TRUE), TEST_ROOT L"\\FolderPairInfo\\5");
    CConfigKey written;
    ASSERT_EQ(written.Create(TEST_ROOT L"\\FolderPairInfo\\5"), ERROR_SUCCESS);
    written.Close();
    EXPECT_EQ(m_dlg->GetNewFolderPairRegPath(FALSE), TEST_ROOT L"\\FolderPairInfo\\6")
        << "not the key of the number committed last, which is taken by now";
    EXPECT_EQ(m_dlg->GetNewFolderPairRegPath(FALSE), TEST_ROOT L"\\FolderPairInfo\\6");
    // Number 3 is taken and 4 is free. Key 2 is free too but is not given out: unlike connections,
    // pairs do not go back to the lowest gap.
    m_dlg->m_unLastFolderPairID = 2;
    EXPECT_EQ(m_dlg->GetNewFolderPairRegPath(TRUE), TEST_ROOT L"\\FolderPairInfo\\4")
        << "past a taken next number the probing goes on upward";
}

TEST_F(ConfigTest, InformationFoldersAreNumberedAboveTheHighestFolder) {
    for (const char* name : {"1", "2", "7"})
        ScratchFolder(std::string("data/FolderPairs/") + name);
    // The name is a number above all the folders. If files were counted, the first answer would be
    // 13 and not 8.
    FILE* file = fopen((m_infoRoot + "/12").c_str(), "w"); // a file, not a folder
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_EQ(m_dlg->ScanNumberedDataFolders(), 8u);
    // No folder 8 was made by the test, yet the next answer is 9: the number given last is
    // remembered. Once folder 10 exists, the listing is read again and its highest folder leads to
    // 11.
    EXPECT_EQ(m_dlg->ScanNumberedDataFolders(), 9u);
    ScratchFolder("data/FolderPairs/10");
    EXPECT_EQ(m_dlg->ScanNumberedDataFolders(), 11u) << "a taken next number sends it back to the listing";
}

} // namespace
} // namespace configtest
