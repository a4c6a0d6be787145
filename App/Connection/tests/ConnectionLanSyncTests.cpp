// LAN sync of a connection: the NAS's tuning of it, starting and stopping it, a peer's
// question for a file and the search-engine jobs; and the settings that switch it, the
// proxy, the team-folder lists and the waited share items.
#include "ConnectionFixture.h"

#include "ScriptedShareManager.h"

#include "Registry.h"

#include <ctime>
#include <cwchar>

namespace {

using connectiontest::ConnectionTest;
using telvatest::FakeSession;

class LanSyncTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        m_share = std::make_unique<telvatest::ScriptedShareManager>();
    }
    void TearDown() override {
        if (m_connection)
            m_connection->m_pShareManager = nullptr;
        ConnectionTest::TearDown();
    }
    // A signed-in connection on which LAN sync can run.
    CTelvaConnection& Ready() {
        CTelvaConnection& c = Opened();
        c.m_pShareManager = m_share.get();
        c.m_bIsValidConnection = TRUE;
        c.m_bSecureConnect = TRUE;
        c.m_strLANSyncClientKey = "client";
        c.m_bSupportLANSync = TRUE;
        c.m_bSupportInternalConfig = TRUE;
        c.m_NasSettings.nLANSync = 1;
        return c;
    }
    FakeSession* Add(UINT32 id, const wchar_t* local, const wchar_t* share) {
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strShareFolderPath = share;
        pair.strMonitoredPath = local;
        return static_cast<FakeSession*>(m_connection->AddSession(pair));
    }
    int Posts(UINT message) const {
        int n = 0;
        for (const auto& p : m_window->Posted())
            n += p.message == message ? 1 : 0;
        return n;
    }
    void Apply(std::vector<std::pair<int, CString>> items) {
        m_share->m_internalConfig = std::move(items);
        m_connection->ProcessInternalRegistryInfo();
    }
    std::unique_ptr<telvatest::ScriptedShareManager> m_share;
};

TEST_F(LanSyncTest, StartAndShutdownClearEveryPeerAndJobAndTellTheController) {
    CTelvaConnection& c = Ready();
    FakeSession* pair = Add(1, L"C:\\A\\", L"/A");
    ASSERT_TRUE(pair);
    m_window->m_bLocalServer = true;
    c.AddSearchEngineJob("client", L"C:\\A\\big.iso", L"job", L"", 20 << 20, 1, 0);
    c.StartLANSync(7);
    EXPECT_TRUE(c.IsLANSyncActive());
    EXPECT_TRUE(c.GetSearchEngineJobs().empty());
    EXPECT_EQ(pair->m_lanEngineRemovals, (std::vector<int>{-1}));
    ASSERT_EQ(Posts(WM_USER + 1530), 1);
    EXPECT_EQ(m_window->Posted().back().lParam, 7);
    EXPECT_EQ(m_window->m_localServerPauses, (std::vector<BOOL>{FALSE}));

    c.ShutdownLANSync();
    EXPECT_FALSE(c.IsLANSyncActive());
    EXPECT_EQ(Posts(WM_USER + 1531), 1);
    EXPECT_EQ(m_window->m_lanConnectionRemovals, (std::vector<std::pair<int, int>>{{5, -1}}));
    EXPECT_EQ(m_window->m_nLocalServerCancels.load(), 1);
    EXPECT_EQ(m_window->m_localServerPauses, (std::vector<BOOL>{FALSE, TRUE}));
    c.ShutdownLANSync();
    EXPECT_EQ(Posts(WM_USER + 1531), 1) << "a stopped LAN sync is not stopped again";

    c.m_bIsValidConnection = FALSE;
    c.StartLANSync(0);
    EXPECT_FALSE(c.IsLANSyncActive()) << "not while the connection is not ready";
}

TEST_F(LanSyncTest, TheNasInternalConfigurationTunesAndSwitchesLanSync) {
    CTelvaConnection& c = Ready();
    const NASInternalSettings& s = c.m_NASInternalSettings;
    c.StartLANSync(0);
    Apply({{9, L"2"}});
    EXPECT_TRUE(c.IsLANSyncActive()) << "only 0 and 1 are taken";
    Apply({{9, L"0"}});
    EXPECT_FALSE(c.IsLANSyncActive());
    Apply({{9, L"1"}});
    EXPECT_TRUE(c.IsLANSyncActive());

    m_window->m_lanConnectionRemovals.clear();
    Apply({{4, L"0"}, {18, L"1"}, {0, L"5"}, {3, L"0"}, {7, L"-1"}, {12, L"9"}});
    EXPECT_EQ(s.nClientIdleConnection, -1);
    EXPECT_TRUE(m_window->m_lanConnectionRemovals.empty()) << "no limit drops nothing";
    EXPECT_EQ(s.nCheckEmptyFolder, 0) << "stored inverted";
    EXPECT_EQ(s.nSearchEngineMaxThread, 8) << "below 1 is ignored";
    EXPECT_EQ(s.llLANSyncMinSize, -1);
    Apply({{4, L"5"}});
    EXPECT_EQ(m_window->m_lanConnectionRemovals, (std::vector<std::pair<int, int>>{{5, 0}}))
        << "any limit is lower than none";
    m_window->m_lanConnectionRemovals.clear();
    Apply({{4, L"2"}});
    EXPECT_EQ(m_window->m_lanConnectionRemovals, (std::vector<std::pair<int, int>>{{2, 0}}));
    // During a login the lower limit is only stored.
    c.Worker(ConnectionWorker::Connect).hThread = reinterpret_cast<HANDLE>(1);
    Apply({{4, L"1"}});
    c.Worker(ConnectionWorker::Connect).hThread = nullptr;
    EXPECT_EQ(s.nClientIdleConnection, 1);
    EXPECT_EQ(m_window->m_lanConnectionRemovals.size(), 1u);

    // The same port restarts nothing; another one moves the local server.
    m_window->m_bLocalServer = true;
    const int starts = Posts(WM_USER + 1530);
    Apply({{20, L"18600"}});
    EXPECT_EQ(Posts(WM_USER + 1530), starts);
    EXPECT_EQ(m_window->m_nLocalServerStops.load(), 0);
    Apply({{20, L"18601"}});
    EXPECT_EQ(s.nLANSyncPort, 18601);
    EXPECT_EQ(m_window->m_nLocalServerStops.load(), 1);
    EXPECT_EQ(Posts(WM_USER + 1531), 2);
    EXPECT_EQ(Posts(WM_USER + 1530), starts + 1);
    EXPECT_TRUE(c.IsLANSyncActive());

    // Key 1 changes the local server's settings.
    m_window->m_bLocalServer = true;
    Apply({{1, L"60"}, {6, L"4"}});
    ASSERT_EQ(m_window->m_localServerSettings.size(), 1u);
    EXPECT_EQ(m_window->m_localServerSettings[0], (std::array<int, 3>{4, 20, 60}));
    EXPECT_EQ(Logged(L"ProcessInternalRegistryInfo(1) (3600)->(60)"), 1);

    m_share->m_internalConfigResult = 12029;
    Apply({{9, L"0"}});
    EXPECT_TRUE(c.IsLANSyncActive()) << "a failed request changes nothing";
}

TEST_F(LanSyncTest, APeerAsksForAFile) {
    CTelvaConnection& c = Ready();
    FakeSession* pair = Add(1, L"C:\\A\\", L"/A");
    ASSERT_TRUE(pair);
    pair->m_strPeerClientKey = "client";
    pair->m_peerFiles = {{L"C:\\A\\held.iso", true}, {L"C:\\A\\absent.iso", false}};
    const LONGLONG big = 20 << 20;
    struct Case {
        LPCWSTR path;
        LONGLONG size;
        int preset;
        int answer;
    };
    for (const Case& k : {Case{L"C:\\A\\held.iso", 5, 0, 8}, Case{L"C:\\A\\held.iso", 0, 0, 8},
                          Case{L"C:\\A\\unknown.iso", big, 0, 7}, Case{L"C:\\A\\absent.iso", big, 0, 3},
                          Case{L"C:\\A\\held.iso", big, 0, 1}, Case{L"C:\\A\\held.iso", big, 4, 4}}) {
        int result = k.preset;
        c.FindLANSyncFile("client", k.path, &result, nullptr, nullptr, nullptr, nullptr, k.size, 0);
        EXPECT_EQ(result, k.answer) << CStringA(k.path).GetString() << " " << k.size;
    }
    c.m_NasSettings.nLANSync = 0;
    int result = 0;
    c.FindLANSyncFile("client", L"C:\\A\\held.iso", &result, nullptr, nullptr, nullptr, nullptr, big, 0);
    EXPECT_EQ(result, 6) << "the account's LAN sync is off";
}

TEST_F(LanSyncTest, SearchJobsAreKeptOncePerKeyAndClearedByFolder) {
    CTelvaConnection& c = Ready();
    const LONGLONG big = 20 << 20;
    c.AddSearchEngineJob("one", L"C:\\A\\x", L"job1", L"", big, 1, 0);
    c.AddSearchEngineJob("one", L"C:\\A\\y", L"job1", L"", big, 0, 2);
    c.AddSearchEngineJob("two", L"C:\\B\\z", L"job2", L"", big, 1, 0);
    c.AddSearchEngineJob("two", L"C:\\B\\small", L"job3", L"", 5, 1, 0);
    c.AddSearchEngineJob("two", L"C:\\B\\none", L"job4", L"", big, 0, 0);
    auto jobs = c.GetSearchEngineJobs();
    ASSERT_EQ(jobs.size(), 2u) << "a small file or one without a request number is no job";
    EXPECT_EQ(jobs[0].first, L"job1");
    EXPECT_EQ(jobs[0].second.strLocalPath, L"C:\\A\\y") << "the second job of a key replaces the first";
    EXPECT_EQ(jobs[1].first, L"job2");
    EXPECT_EQ(m_window->m_nSearchEngineWakes.load(), 3);
    c.ClearSearchEngineJobList(CString(L"one"));
    jobs = c.GetSearchEngineJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, L"job2");
    c.RemoveSearchEngineJob(L"job2");
    EXPECT_TRUE(c.GetSearchEngineJobs().empty());
}

TEST_F(LanSyncTest, SettingsSwitchLanSyncAndPassTheProxyOn) {
    CTelvaConnection& c = Ready();
    Connect(c, L"http://127.0.0.1:5000");
    c.m_NasSettings.nLANSync = 0;
    c.SetLANSyncSettings();
    DWORD value = 0, size = sizeof(value);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, TEST_KEY L"\\Settings\\Mode", L"LANSync", RRF_RT_REG_DWORD,
                           nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Logged(L"[NAS-A] LanSync Enable"), 1);
    EXPECT_TRUE(c.IsLANSyncActive());
    c.DisableLANSync();
    EXPECT_FALSE(c.IsLANSyncActive());
    EXPECT_EQ(Posts(WM_USER + 1531), 1);

    c.ApplyProxySettings(1, L"proxy:3128", L"u", L"p");
    EXPECT_EQ(m_script->ConnectionCallsOf(fakenorb::Call::SetProxyInfo).size(), 1u);
    ASSERT_EQ(m_share->m_proxies.size(), 1u);
    EXPECT_EQ(m_share->m_proxies[0].host, L"proxy:3128");
}

// A time that many minutes from now (negative: ago).
FILETIME MinutesFromNow(LONGLONG minutes) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG t = ((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime) +
                        static_cast<ULONGLONG>(minutes * 600000000LL);
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFF), static_cast<DWORD>(t >> 32)};
}

TEST_F(LanSyncTest, TheRecycleBinIsAskedByTheTimesOfTheLastWarningAndCheck) {
    CTelvaConnection& c = Ready();
    ASSERT_TRUE(Load("[ConnectionInfo\\1]\n\"LastCheckRecycleBinTime\"=sz:\"1\"\n"));
    m_share->m_nRecycleBinState = 0;
    struct Case {
        LONGLONG warnedMinutesAgo, checkedMinutes; // 0: none
        int queries;
        BOOL warning;
    };
    for (const Case& k : {Case{10, -30 * 60, 0, FALSE}, Case{30, -30 * 60, 1, TRUE},
                          Case{30, -5 * 60, 0, FALSE}, Case{0, 5 * 60, 1, TRUE}, Case{0, 0, 1, TRUE}}) {
        m_share->m_recycleBinQueries = 0;
        c.m_ftLastRecycleBinWarning = k.warnedMinutesAgo ? MinutesFromNow(-k.warnedMinutesAgo) : FILETIME{};
        c.m_ftLastCheckRecycleBinTime = k.checkedMinutes ? MinutesFromNow(k.checkedMinutes) : FILETIME{};
        EXPECT_EQ(c.ShowRecycleBinWarningTip(), k.warning) << k.warnedMinutesAgo << " " << k.checkedMinutes;
        EXPECT_EQ(m_share->m_recycleBinQueries, k.queries) << k.warnedMinutesAgo << " " << k.checkedMinutes;
    }
    // A check in the future was dropped, in memory and in the registry.
    EXPECT_EQ(c.m_ftLastCheckRecycleBinTime.dwLowDateTime | c.m_ftLastCheckRecycleBinTime.dwHighDateTime, 0u);
    EXPECT_EQ(Dump().find("LastCheckRecycleBinTime"), std::string::npos);

    c.SaveCheckRecycleBinTime();
    WCHAR text[32] = {};
    DWORD size = sizeof(text);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, TEST_KEY, L"LastCheckRecycleBinTime", RRF_RT_REG_SZ, nullptr,
                           text, &size),
              ERROR_SUCCESS);
    const long long seconds = std::wcstoll(text, nullptr, 10);
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(time(nullptr)), 120.0)
        << "seconds since 1970";
}

TEST_F(LanSyncTest, TeamFolderListsReachTheEngineOnceAcceptedOrAfterThreeRefusals) {
    CTelvaConnection& c = Ready();
    Connect(c, L"http://127.0.0.1:5000");
    const std::vector<CString> texts{L"Shared A", L"Shared B"};
    c.m_strSlaveID = L"s1";
    const std::vector<CString> none;
    EXPECT_FALSE(c.UpdateTeamFolderInfo(L"", &texts, &none)) << "the lists differ in length";
    EXPECT_FALSE(c.UpdateTeamFolderInfo(L"", &texts, nullptr));
    const std::vector<CString> mixed{L"s1\tvtf://a/", L"vtf://b/"};
    EXPECT_FALSE(c.UpdateTeamFolderInfo(L"", &texts, &mixed)) << "a bare path on a cluster";
    EXPECT_EQ(m_script->ConnectionCallsOf(fakenorb::Call::SetTeamFolderInfo).size(), 0u) << "nothing sent";

    const std::vector<CString> links{L"s1\tVTF://A/", L"s1\tvtf://b/"};
    c.UpdateMaxLogCacheEntry(L"s1", 1, L"vtf://a");
    c.UpdateMaxLogCacheEntry(L"s1", 1, L"vtf://gone/");
    c.UpdateMaxLogCacheEntry(L"s1", 1, L"/Public");
    // Another update holds the engine: three refused attempts, and the cache still pruned.
    c.m_bTeamFolderBusy = TRUE;
    EXPECT_FALSE(c.UpdateTeamFolderInfo(L"", &texts, &links));
    EXPECT_EQ(Logged(L"UpdateTeamFolderInfo(NAS-A) SetTeamFolderInfo Retry"), 3);
    EXPECT_EQ(m_script->ConnectionCallsOf(fakenorb::Call::SetTeamFolderInfo).size(), 0u);
    std::vector<CString> folders;
    for (const MaxLogFolderEntry& e : c.m_MaxLogCache[0].second.entries)
        folders.push_back(e.strFolder);
    EXPECT_EQ(folders, (std::vector<CString>{L"vtf://a", L"/Public"}))
        << "a listed link is kept without its slash and in other case";
    c.m_bTeamFolderBusy = FALSE;
    EXPECT_TRUE(c.UpdateTeamFolderInfo(L"", &texts, &links));
    EXPECT_EQ(m_script->ConnectionCallsOf(fakenorb::Call::SetTeamFolderInfo).size(), 1u);
}

TEST_F(LanSyncTest, WaitedShareItemsAreToldOnlyWhenTheirCountChanges) {
    CTelvaConnection& c = Ready();
    FakeSession* home = Add(1, L"C:\\Home\\", L"/home/.Telva");
    ASSERT_TRUE(home);
    m_window->m_connections = {&c};
    home->m_nWaitedShareItemsNum = 3;
    c.UpdateWaitedShareItemsTotal();
    EXPECT_EQ(c.GetWaitedShareItemsTotal(), 3);
    EXPECT_EQ(m_window->m_waitedTotals, (std::vector<LONG>{3}));
    c.UpdateWaitedShareItemsTotal();
    EXPECT_EQ(m_window->m_waitedTotals.size(), 1u) << "an unchanged count tells nothing";
    home->m_bShareNotReady = TRUE;
    c.UpdateWaitedShareItemsTotal();
    EXPECT_EQ(c.GetWaitedShareItemsTotal(), 0);
    m_window->m_connections.clear();
}

} // namespace
