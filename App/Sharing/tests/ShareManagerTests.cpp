// The sharing manager against the NAS emulator, with clones of a real engine connection
// signed in there: the frame's checks, its retry rules and result mapping, and the
// sync-log operations that remote polling runs on.
#include "ShareManagerFixture.h"

#include "ShareManagerCall.h"

#include <algorithm>

#include "NRXConfigRequests.h"

namespace {

using sharingtest::ShareManagerTest;
using telvatest::NasFault;

TEST_F(ShareManagerTest, FrameChecksEndAnOperationBeforeAnyRequest) {
    std::vector<MaxLogFolderRequest> none;
    NRXMaxLogInfo info{};
    EXPECT_EQ(manager.GetOrvelTelvaMaxLog(L"", info, none, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetOrvelTelvaMaxLog ERROR_INVALID_PARAMETER"));
    uint32_t zero = 0;
    int nasStatus = 0;
    EXPECT_EQ(SyncLog(1, zero, nasStatus), ERROR_INVALID_PARAMETER);

    connection.m_bDisconnected = true;
    EXPECT_EQ(MaxLog(info), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetTelvaMaxLog !IsShareEnable()"));
    connection.m_bDisconnected = false;

    // No engine connection to clone: a failure, never a success without a request.
    manager.SetConnectionHandle(nullptr);
    EXPECT_EQ(MaxLog(info), -1);
    uint32_t four = 4;
    EXPECT_EQ(SyncLog(1, four, nasStatus), -1);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";

    EXPECT_EQ(manager.UnsupportedQuery(nullptr, nullptr, nullptr), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(manager.UnsupportedQuery(nullptr, nullptr, nullptr), ERROR_NOT_SUPPORTED);
}

TEST_F(ShareManagerTest, SetServerKeepsThePairUnlessBothAreGiven) {
    CString host;
    USHORT port = 0;
    manager.SetServer(L"", 5000);
    manager.SetServer(L"10.0.0.9", 0);
    manager.GetServer(host, port);
    EXPECT_EQ(host, CString(L"127.0.0.1"));
    EXPECT_EQ(port, nas.HttpPort());
    manager.SetServer(L"10.0.0.9", 8080);
    manager.GetServer(host, port);
    EXPECT_EQ(host, CString(L"10.0.0.9"));
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(manager.SetProxyInfo(2, L"proxy:3128", L"u", L"p"), 1) << "no request description held";
}

// An unavailable NAS: each operation's tries, and what the network state at the retry test
// makes of them.
TEST_F(ShareManagerTest, RetriesFollowTheRuleOfEachOperation) {
    struct Case {
        bool syncLog;
        bool networkUp;
        size_t sent; // the max-log request itself asks twice before it gives up
        int result;
    };
    const Case cases[] = {
        {false, true, 2 * 2, 1201},
        {true, true, 3, -1},
        {false, false, 1 * 2, ERROR_NETWORK_UNREACHABLE},
        {true, false, 1, ERROR_NETWORK_UNREACHABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sync log " << c.syncLog << ", network up " << c.networkUp);
        const std::string func = c.syncLog ? "orvel_get_sync_log" : "orvel_get_max_log";
        NasFault unavailable = Fault(func);
        unavailable.status = 503;
        ASSERT_TRUE(nas.ClearFaults());
        ASSERT_GE(nas.AddFault(unavailable), 0);
        ASSERT_TRUE(nas.ClearJournal());
        win32test::MachineRecordForTest().networkAlive = c.networkUp;
        NRXMaxLogInfo info{};
        uint32_t count = 4;
        int nasStatus = 0;
        EXPECT_EQ(c.syncLog ? SyncLog(1, count, nasStatus) : MaxLog(info), c.result);
        EXPECT_EQ(Sent(func), c.sent);
        win32test::MachineRecordForTest().networkAlive = true;
    }
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetTelvaSyncLog dwParsingRet(12) retry(2)"));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetTelvaSyncLog dwParsingRet(12) retry(1)"));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetTelvaMaxLog dwParsingRet(12) retry(1)"));
}

TEST_F(ShareManagerTest, ResultsMapTheParseResultAndTheNasStatus) {
    NRXMaxLogInfo info{};
    ASSERT_GE(nas.AddFault(Reply("orvel_get_max_log", R"({"status": 3})", 1)), 0);
    EXPECT_EQ(MaxLog(info), ERROR_INVALID_SID) << "the NAS rejected the session id";
    ASSERT_GE(nas.AddFault(Reply("orvel_get_max_log", R"({"status": 7})", 1)), 0);
    EXPECT_EQ(MaxLog(info), -1) << "other NAS statuses are not passed on";

    // The sync log answers 0 whatever the NAS said; its status goes to the caller.
    ASSERT_GE(nas.AddFault(Reply("orvel_get_sync_log", R"({"status": -17})", 1)), 0);
    uint32_t count = 4;
    int nasStatus = 0;
    EXPECT_EQ(SyncLog(1, count, nasStatus), 0);
    EXPECT_NE(nasStatus, 0);

    // Nothing listens at the address.
    manager.SetServer(L"127.0.0.1", static_cast<USHORT>(telvatest::ClosedLoopbackPort()));
    EXPECT_EQ(MaxLog(info), ERROR_BAD_NETPATH);
    win32test::MachineRecordForTest().networkAlive = false;
    EXPECT_EQ(MaxLog(info), ERROR_NETWORK_UNREACHABLE);
    win32test::MachineRecordForTest().networkAlive = true;
}

TEST_F(ShareManagerTest, ManyFoldersInOneRequestKeepWhatTheNasDidNotReport) {
    std::vector<MaxLogFolderRequest> folders = {{L"/Public/Sync", 5}, {L"/Public/Other", 77}};
    NRXMaxLogInfo info{};
    info.llNotifyIndex = 11;
    info.nSlowDownSeconds = 9;
    ASSERT_GE(nas.AddFault(Reply("orvel_get_max_log",
                                 R"({"status": 1, "max_log0": 42, "max_log1": -1, "notify_index": -1,
                                     "slow_down_sec": 0})",
                                 1)),
              0);
    EXPECT_EQ(manager.GetOrvelTelvaMaxLog(L"", info, folders, nullptr), 0);
    EXPECT_EQ(folders[0].llMaxLogIndex, 42);
    EXPECT_EQ(folders[1].llMaxLogIndex, 77) << "not reported: the caller's value stays";
    EXPECT_EQ(info.llNotifyIndex, 11);
    EXPECT_EQ(info.nSlowDownSeconds, 9) << "only a slow-down above 0 is copied";

    std::vector<MaxLogFolderRequest> withEmpty = {{L"/Public/Sync", -1}, {L"", -1}};
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.GetOrvelTelvaMaxLog(L"", info, withEmpty, nullptr), -1);
    EXPECT_TRUE(nas.Journal().empty());

    // A rejected session without a node prefix: no activation, the status is the result.
    ASSERT_GE(nas.AddFault(Reply("orvel_get_max_log", R"({"status": 3})", 0)), 0);
    EXPECT_EQ(manager.GetOrvelTelvaMaxLog(L"", info, folders, nullptr), -29);
    EXPECT_EQ(Sent("activate"), 0u);
}

TEST_F(ShareManagerTest, PathLockExcludesOnlyTheSamePath) {
    ASSERT_EQ(manager.LockSharePath(L"C:\\Sync\\Team\\"), 1);
    EXPECT_EQ(manager.LockSharePath(L"C:\\Sync"), 1) << "a parent does not wait";
    EXPECT_EQ(manager.LockSharePath(L"C:\\Sync\\Team\\Sub"), 1) << "nor a child";
    EXPECT_EQ(manager.LockSharePath(L"c:\\sync\\TEAM"), 0) << "the same path in other case, after the wait";
    std::thread release([&] {
        for (int i = 0; i < 100 && manager.SharingPathCount() < 4; ++i)
            Sleep(10);
        Sleep(250);
        manager.UnlockSharePath(L"C:\\Sync\\Team");
    });
    EXPECT_EQ(manager.LockSharePath(L"C:\\Sync\\Team/"), 1) << "proceeds once released";
    release.join();
    EXPECT_EQ(manager.SharingPathCount(), 3u);
}

// A file the NAS's own monitor logs: the newest index moves, and the page holds its entry,
// each request carrying the clone's session id.
TEST_F(ShareManagerTest, AnUploadOnTheNasReachesThePoll) {
    NRXMaxLogInfo before{};
    ASSERT_EQ(MaxLog(before), 0);
    { std::ofstream(nas.SharesFolder() + "/Public/Sync/new.txt") << "fresh bytes"; }
    ASSERT_NE(nas.Command(R"({"cmd": "scan_now"})"), "");

    std::vector<MaxLogFolderRequest> folders = {{L"/Public/Sync", -1}};
    NRXMaxLogInfo info{};
    ASSERT_EQ(manager.GetOrvelTelvaMaxLog(L"", info, folders, nullptr), 0);
    EXPECT_GT(folders[0].llMaxLogIndex, before.llMaxLogIndex);

    uint32_t count = 4;
    int nasStatus = -1;
    ASSERT_EQ(SyncLog(before.llMaxLogIndex + 1, count, nasStatus), 0);
    EXPECT_EQ(nasStatus, 0);
    ASSERT_GE(count, 1u);
    bool found = false;
    for (uint32_t i = 0; i < count; ++i)
        found = found || CString(storage[i].szFilePath).Find(L"new.txt") >= 0;
    EXPECT_TRUE(found);

    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(m_tree, &clone), 0);
    const std::string sid = win32::WideToUtf8(clone->lpSid);
    NorbDestroyConnectionInstance(m_tree, clone);
    for (const auto& e : nas.Journal())
        EXPECT_EQ(e.Query("sid"), sid) << e.func;
    telvatest::ExpectNoSecretLogged(nas.IssuedSecrets());
}

TEST_F(ShareManagerTest, NasStatusAndInternalConfigurationComeThroughTheClone) {
    NRXNASStatusInfo status{};
    EXPECT_EQ(manager.GetNASStatus(TRUE, status, nullptr), 0);
    connection.m_bDisconnected = true;
    EXPECT_EQ(manager.GetNASStatus(FALSE, status, nullptr), 0) << "asked before sharing is up";
    connection.m_bDisconnected = false;

    std::vector<std::pair<int, CString>> items;
    EXPECT_EQ(manager.GetInternalConfigInfo(nullptr, items, nullptr), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(telvatest::DebugOutputHas(
        L"CShareManager::GetInternalConfigInfo ERROR_INVALID_PARAMETER(connection info)"));
    EXPECT_EQ(manager.GetInternalConfigInfo(m_tree, items, nullptr), 0);
    for (const auto& [key, value] : items)
        EXPECT_NE(key, 0);

    NasFault unavailable = Fault("orvel_get_nas_status");
    unavailable.status = 503;
    ASSERT_GE(nas.AddFault(unavailable), 0);
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.GetNASStatus(FALSE, status, nullptr), -1);
    EXPECT_EQ(Sent("orvel_get_nas_status"), 3u);
}

// The configuration calls go to the manager's own connection while sharing is up, or to
// the caller's (the login's) at the caller's address whatever the sharing state.
TEST_F(ShareManagerTest, ConfigurationCallsGoToTheManagersConnectionOrTheCallers) {
    const USHORT port = static_cast<USHORT>(nas.HttpPort());
    NRX_TELVA_CONFIG_ACL_INFO flags{};
    EXPECT_EQ(manager.GetConfigACLInfo(flags, nullptr, nullptr, L"", 0), 0);
    connection.m_bDisconnected = true;
    EXPECT_EQ(manager.GetConfigACLInfo(flags, nullptr, nullptr, L"", 0), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetConfigACLInfo !IsShareEnable()"));
    EXPECT_EQ(manager.GetConfigACLInfo(flags, nullptr, m_tree, L"127.0.0.1", port), 0);
    EXPECT_EQ(manager.GetConfigACLInfo(flags, nullptr, m_tree, L"", port), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(telvatest::DebugOutputHas(
        L"CShareManager::GetConfigACLInfo ERROR_INVALID_PARAMETER(connection info)"));
    EXPECT_EQ(Sent("orvel_get_config_acl"), 2u);
    connection.m_bDisconnected = false;

    ASSERT_EQ(manager.SetDeviceConfigInfo(L"local-1", L"ann", L"", 2,
                                          {{NRX_CONFIG_ITEM_CONFLICT_POLICY, L"4", 0}}, nullptr, nullptr, L"",
                                          0),
              0);
    std::vector<NasConfigItem> items;
    ASSERT_EQ(manager.GetDeviceConfigInfo(L"local-1", 2, 1, items, nullptr, m_tree, L"127.0.0.1", port), 0);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].nItem, NRX_CONFIG_ITEM_CONFLICT_POLICY);
    EXPECT_EQ(items[0].strValue, CString(L"4"));

    // Another user's share event stays; the NAS's "not found" is 2.
    ASSERT_GE(nas.AddFault(Reply("orvel_query_notify",
                                 R"({"count": 2, "event": [
                                     {"event_id": "7", "event_action": "0", "event_user": "bob", "event_duid": "b"},
                                     {"event_id": "8", "event_action": "5", "event_user": "bob", "event_duid": "b"}]})",
                                 1)),
              0);
    std::vector<ConfigNotifyEvent> events;
    ASSERT_EQ(manager.GetConfigNotifyInfo(L"local-1", L"ann", 1, 10, events, nullptr), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].nEventID, 8);
    ASSERT_GE(nas.AddFault(Reply("orvel_query_notify", R"({"status": -3})", 1)), 0);
    EXPECT_EQ(manager.GetConfigNotifyInfo(L"local-1", L"ann", 1, 10, events, nullptr), ERROR_FILE_NOT_FOUND);

    int verdict = -1;
    EXPECT_EQ(manager.AuthConfigPassword(L"not-the-password", &verdict, nullptr), 0);
    EXPECT_NE(verdict, 0) << "a wrong password is refused";
    EXPECT_FALSE(telvatest::DebugOutputHas(L"not-the-password"));

    // An engine connection that gives no clone: a failure, nothing sent.
    HANDLE closed = m_tree;
    manager.SetConnectionHandle(nullptr);
    NorbCloseConnection(&m_tree, 1);
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.SetDeviceConfigInfo(L"local-1", L"ann", L"", 2,
                                          {{NRX_CONFIG_ITEM_CONFLICT_POLICY, L"1", 0}}, nullptr, closed,
                                          L"127.0.0.1", port),
              -1);
    EXPECT_EQ(manager.GetDeviceConfigInfo(L"local-1", 2, 1, items, nullptr, closed, L"127.0.0.1", port), -1);
    EXPECT_EQ(Sent("orvel_save_device_config") + Sent("orvel_get_device_config"), 0u);
}

// The rule the team-folder operations use, on the frame alone: a NAS whose sync database
// is still opening is asked again after a pause, from the same budget of tries.
TEST_F(ShareManagerTest, ADatabaseStillOpeningIsAskedAgainAfterAPause) {
    struct Probe : CShareManager {
        using CShareManager::Call;
        using CShareManager::MapResult;
        using CShareManager::Retry;
        using CShareManager::RunTries;
    } probe;
    probe.Attach(&connection);
    struct Case {
        std::vector<int> statuses; // the NAS's answer to each try
        size_t tries;
        int result;
    };
    const Case cases[] = {{{-17, -17, 0}, 3, 0}, {{-17, -17, -17}, 3, -17}, {{-5}, 1, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tries " << c.tries << ", result " << c.result);
        Probe::Call call(probe, L"Probe", nullptr);
        size_t n = 0;
        probe.RunTries(call, Probe::Retry::DatabaseOpening, 3, [&] {
            call.status = c.statuses[std::min(n, c.statuses.size() - 1)];
            ++n;
            return 0;
        });
        EXPECT_EQ(n, c.tries);
        EXPECT_EQ(probe.MapResult(call), c.result);
    }
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::Probe NRX_TELVA_DB_OPEN retry(2)"));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::Probe NRX_TELVA_DB_OPEN retry(1)"));
}

// The share information of a folder, asked by its path from the pair's NAS root on.
TEST_F(ShareManagerTest, AFoldersShareInformationIsAskedByItsPathFromThePairsRoot) {
    for (const char* dir : {"/home", "/home/.Telva", "/home/.Telva/Team", "/home/.Telva/Mine"})
        ::mkdir((m_folder + "/shares" + dir).c_str(), 0755);
    const std::string shareId(40, 'a');
    ASSERT_TRUE(nas.SetConfig(R"({"team_folder_list": [{"event_type": 4, "path": "/home/.Telva/Team",
        "share_id": ")" + shareId +
                              R"(", "nas_id": "NAS-1"}]})"))
        << nas.Error();
    telvatest::FakeSession session;
    session.m_strNasRootPath = L"/home/.Telva";
    ShareFolderRecord record;
    EXPECT_EQ(manager.GetShareFolderInfo(&session, L"/home/.Telva/Team/", L"", record, nullptr), 0);
    EXPECT_EQ(record.strShareID, CString(win32::Utf8ToWide(shareId).c_str()));
    EXPECT_EQ(record.strNasID, L"NAS-1");
    EXPECT_EQ(record.nType, 4);
    EXPECT_EQ(record.bIsPathPresent, 1);
    EXPECT_EQ(record.nShareIDStatus, 1);

    EXPECT_EQ(manager.GetShareFolderInfo(&session, L"/home/.Telva/Mine", L"", record, nullptr),
              ERROR_INVALID_DATA)
        << "a folder nobody shares has no share information";
    EXPECT_TRUE(record.strShareID.IsEmpty());
    EXPECT_EQ(manager.GetShareFolderInfo(&session, L"/home/.Telva/Gone", L"", record, nullptr), 2);
    EXPECT_EQ(record.bIsPathPresent, 0);

    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.GetShareFolderInfo(&session, L"/Public/Team", L"", record, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(manager.GetShareFolderInfo(nullptr, L"/home/.Telva/Team", L"", record, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing asked outside the pair's root";
    connection.m_bDisconnected = true;
    EXPECT_EQ(manager.GetShareFolderInfo(&session, L"/home/.Telva/Team", L"", record, nullptr),
              ERROR_NOT_SUPPORTED);
    connection.m_bDisconnected = false;
    EXPECT_TRUE(record.strShareID.IsEmpty()) << "a failed call leaves no earlier answer";
}

} // namespace
