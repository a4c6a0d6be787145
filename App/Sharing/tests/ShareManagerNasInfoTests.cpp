// The sharing manager's NAS-information operations and sync notices against the emulator:
// what each asks and returns, their tries while the NAS is unavailable, the syncing-folder
// list it builds, and the session activation at a cluster node.
#include "ShareManagerFixture.h"

#include "TelvaUtils.h"

#include <functional>

namespace {

using sharingtest::ShareManagerTest;
using telvatest::NasFault;

// Ordered so that the connection gets steadily worse: plain calls first, then a refused request,
// then a connection reported as disconnected, and last a closed handle. Steps that need a working
// m_tree must stay above the close near the end.
TEST_F(ShareManagerTest, NasInformationAndSyncNoticesComeThroughTheClone) {
    CString systemId;
    EXPECT_EQ(manager.NRXGetSystemSid(systemId, nullptr), 0);
    EXPECT_EQ(manager.SetSyncStart(nullptr, 2), 0);
    EXPECT_EQ(manager.SetSyncStop(7, nullptr), 0);
    // The numbers passed in must arrive in the query: the second argument of SetSyncStart as
    // "channel", the first of SetSyncStop as "number".
    for (const auto& e : nas.Journal()) {
        if (e.func == "orvel_sync_start")
            EXPECT_EQ(e.Query("channel"), "2");
        if (e.func == "orvel_sync_done")
            EXPECT_EQ(e.Query("number"), "7");
    }

    // Without a connection handle the call returns ERROR_NOT_SUPPORTED, although its debug text
    // names ERROR_INVALID_PARAMETER. The test pins both, so neither can be changed alone.
    EXPECT_EQ(manager.WriteSyncLog(nullptr, L"/Public/Sync/a.txt", 4, nullptr), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::WriteSyncLog ERROR_INVALID_PARAMETER"));
    // A result of 0 would not prove that anything was stored, so the highest log index is read
    // before and after the write and must have grown.
    NRXMaxLogInfo before{};
    ASSERT_EQ(MaxLog(before), 0);
    EXPECT_EQ(manager.WriteSyncLog(m_tree, L"/Public/Sync/a.txt", 4, nullptr), 0);
    NRXMaxLogInfo after{};
    ASSERT_EQ(MaxLog(after), 0);
    EXPECT_GT(after.llMaxLogIndex, before.llMaxLogIndex) << "the entry is in the NAS's sync log";

    NasVolumeInformation volume;
    EXPECT_EQ(manager.GetNASVolumeInformation(nullptr, L"", TRUE, volume, nullptr), 0);
    NasUserIdentity identity;
    // This short overload answers true on success. The longer one, used in the retry table below,
    // returns a result code instead, so the two cannot be checked the same way.
    EXPECT_TRUE(manager.GetNASUserUID(static_cast<USHORT>(nas.HttpPort()), identity));
    EXPECT_FALSE(identity.strNasUID.IsEmpty());
    NasDomainAddressList addresses;
    EXPECT_EQ(manager.GetDomainIPList(m_tree, L"127.0.0.1", static_cast<USHORT>(nas.HttpPort()), nullptr,
                                      addresses),
              0);
    // Port 0 counts as missing connection information, even with a usable handle and address.
    EXPECT_EQ(manager.GetDomainIPList(m_tree, L"127.0.0.1", 0, nullptr, addresses), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(telvatest::DebugOutputHas(
        L"CShareManager::GetDomainIPList ERROR_INVALID_PARAMETER(connection info)"));

    // The NAS refuses the system id to this user: access denied, not a generic failure.
    ASSERT_GE(nas.AddFault(Reply("orvel_get_system_sid", R"({"status": 4})", 1)), 0);
    EXPECT_EQ(manager.NRXGetSystemSid(systemId, nullptr), ERROR_ACCESS_DENIED);
    // The handle is still open here; the flag alone makes the operation refuse, with another code
    // than the NAS's own refusal above.
    connection.m_bDisconnected = true;
    EXPECT_EQ(manager.NRXGetSystemSid(systemId, nullptr), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::getSystemSid !IsShareEnable()"));
    connection.m_bDisconnected = false;

    // Nothing to clone: these report a failure and send nothing.
    HANDLE closed = m_tree;
    // The manager lets go of the handle before it is closed. The close call gets the address of
    // m_tree, so the old value was copied to "closed" first, for the calls that pass a stale
    // handle explicitly.
    manager.SetConnectionHandle(nullptr);
    NorbCloseConnection(&m_tree, 1);
    // Cleared after the close, so that the empty journal at the end speaks only for the three
    // calls that follow.
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(manager.WriteSyncLog(closed, L"/Public/Sync/a.txt", 4, nullptr), -1);
    EXPECT_EQ(manager.NRXGetSystemSid(systemId, nullptr, closed), -1);
    EXPECT_EQ(manager.SetSyncStart(nullptr, 0), -1);
    EXPECT_TRUE(nas.Journal().empty());
}

// A NAS that keeps answering "unavailable": each operation's tries, and what the network
// state at the retry test makes of them.
TEST_F(ShareManagerTest, EachOperationTriesAsItsRuleSays) {
    const USHORT port = static_cast<USHORT>(nas.HttpPort());
    NasUserIdentity identity;
    NasDomainAddressList addresses;
    NasVolumeInformation volume;
    std::vector<SyncingFolderEntry> folders;
    CStringA key;
    struct Case {
        const char* func;
        const wchar_t* name;
        std::function<int()> call;
        // Requests expected with the network up, the first one included: 3 means one request and
        // two repeats.
        size_t tries;
        int result; // with the network up
    };
    // The calls capture the locals above by reference and share them from round to round.
    // WriteSyncLog and SetSyncStart turn the unavailable answer into -1, the others pass on
    // SHARE_RESULT_SERVICE_UNAVAILABLE.
    const Case cases[] = {
        {"orvel_get_nas_uid", L"GetNASUserUID",
         [&] { return manager.GetNASUserUID(m_tree, L"127.0.0.1", port, nullptr, identity); }, 2,
         SHARE_RESULT_SERVICE_UNAVAILABLE},
        {"get_domain_ip_list", L"GetDomainIPList",
         [&] { return manager.GetDomainIPList(m_tree, L"127.0.0.1", port, nullptr, addresses); }, 2,
         SHARE_RESULT_SERVICE_UNAVAILABLE},
        {"orvel_write_log", L"WriteSyncLog",
         [&] { return manager.WriteSyncLog(m_tree, L"/Public/a", 4, nullptr); }, 3, -1},
        {"orvel_get_quota_info", L"GetNASVolumeInformation",
         [&] { return manager.GetNASVolumeInformation(nullptr, L"", FALSE, volume, nullptr); }, 3,
         SHARE_RESULT_SERVICE_UNAVAILABLE},
        {"orvel_get_syncing_folder_list", L"GetSyncingFolderList",
         [&] {
             return manager.GetSyncingFolderList(nullptr, folders, FALSE, FALSE, L"", nullptr, L"ann", key,
                                                 nullptr);
         },
         3, SHARE_RESULT_SERVICE_UNAVAILABLE},
        {"orvel_sync_start", L"SetSyncStart", [&] { return manager.SetSyncStart(nullptr, 0); }, 1, -1},
    };
    for (const Case& c : cases) {
        for (const bool networkUp : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.func << ", network up " << networkUp);
            NasFault unavailable = Fault(c.func);
            unavailable.status = 503;
            // The previous round's fault goes first, so that just one fault is set in each round.
            ASSERT_TRUE(nas.ClearFaults());
            ASSERT_GE(nas.AddFault(unavailable), 0);
            ASSERT_TRUE(nas.ClearJournal());
            win32test::MachineRecordForTest().networkAlive = networkUp;
            // An operation with a single try never gets to the retry test, so the network state
            // cannot change its result.
            const bool single = c.tries == 1;
            // For orvel_write_log this means -1 after 3 requests with the network up, and
            // ERROR_NETWORK_UNREACHABLE after 1 with it down. For orvel_sync_start it is -1 after
            // 1 request both times.
            EXPECT_EQ(c.call(), networkUp || single ? c.result : ERROR_NETWORK_UNREACHABLE);
            EXPECT_EQ(Sent(c.func), networkUp ? c.tries : 1);
            win32test::MachineRecordForTest().networkAlive = true;
        }
    }
    // The number in retry(n) is one below the count of tries: 1 for the operation that tries
    // twice, 2 for the one that tries three times.
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetDomainIPList dwParsingRet(12) retry(1)"));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::WriteSyncLog dwParsingRet(12) retry(2)"));
    EXPECT_TRUE(
        telvatest::DebugOutputHas(L"CShareManager::GetSyncingFolderList NRXTelvaGetNASSyncinFolderList "
                                  L"NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL retry)"));
}

// The caller cancels while the NAS is unavailable: once the flag is seen between tries,
// no further try follows.
TEST_F(ShareManagerTest, ACancelBetweenTriesEndsTheOperation) {
    LONG cancel = 0;
    struct CancellingConnection : telvatest::FakeConnection {
        LONG* flag = nullptr;
        int asked = 0;
        // Asked once before the first try, then at each retry test.
        BOOL IsDisconnected() override {
            // The second question is the first retry test, so the flag goes up after the first
            // answer and before a repeat. FALSE is still returned, so that the cancel flag and not
            // a lost connection ends the operation.
            if (++asked == 2)
                *flag = 1;
            return FALSE;
        }
    } cancelling;
    // Must be set before the operation runs, because the second question writes through this
    // pointer.
    cancelling.flag = &cancel;
    manager.Attach(&cancelling);
    NasFault unavailable = Fault("orvel_get_sync_log");
    unavailable.status = 503;
    ASSERT_GE(nas.AddFault(unavailable), 0);
    // The four pointers match the count of 4 passed below.
    for (size_t i = 0; i < 4; ++i)
        pointers[i] = &storage[i];
    UINT count = 4;
    int end = 0, nasStatus = 0;
    EXPECT_EQ(manager.GetTelvaSyncLog(-1, 1, 0, L"/Public/Sync", L"/Public/Sync", L"", &count, pointers, &end,
                                      &nasStatus, &cancel),
              ERROR_REQUEST_ABORTED);
    // A bound, not an exact count: the flag may be noticed before the second request or only after
    // it.
    EXPECT_LE(Sent("orvel_get_sync_log"), 2u);
    EXPECT_FALSE(telvatest::DebugOutputHas(L"CShareManager::GetTelvaSyncLog dwParsingRet(12) retry(1)"));
    // The manager was given the address of a local object, so the fixture's connection is attached
    // again before that object goes out of scope.
    manager.Attach(&connection);
}

TEST_F(ShareManagerTest, TheSyncingFolderListSkipsBackupFoldersAndUpdatesTheHomeFolder) {
    ASSERT_GE(nas.AddFault(Reply("orvel_get_syncing_folder_list", R"({
        "status": 1, "admingroup": 1, "client_key": "0a1B00ff", "total": 3, "folder": [
          {"name": "Public", "path": "/share/CACHEDEV1_DATA/Public", "realpath": "/share/CACHEDEV1_DATA/Public",
           "privilege": 1, "lock": 1, "volume_id": 1, "fkey": "fk-1"},
          {"name": "Backups", "path": "/share/CACHEDEV1_DATA/.TimeMachine", "privilege": 2, "volume_id": 1},
          {"name": "telva", "path": "/share/homes/ann/.Telva", "realpath": "/share/CACHEDEV2_DATA/homes",
           "privilege": 2, "volume_lock": 1, "read_deletable": 1, "volume_id": 2}]})",
                                 1)),
              0);
    SyncingFolderEntry home;
    home.strFolderPath = L"/home/.Telva";
    home.strFolderName = L"/home/.Telva";
    // Two equal entries show that the update reaches every match and does not stop at the first.
    std::vector<SyncingFolderEntry> list{home, home};
    int admin = 0;
    // Starts with other content to show that the key is replaced, not appended to.
    CStringA key = "old";
    ASSERT_EQ(manager.GetSyncingFolderList(nullptr, list, FALSE, FALSE, L"", &admin, L"ann", key, nullptr),
              0);
    // Two entries were there and three items arrive: Backups is skipped, telva only updates,
    // Public is added, which makes 2 + 1 = 3.
    ASSERT_EQ(list.size(), 3u) << "the backup folder is not listed, the home folder's item adds nothing";
    // The values come from the "telva" item: volume_lock 1, read_deletable 1 and volume_id 2.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].nVolumeLock, 1);
        EXPECT_EQ(list[i].nReadDeletable, 1);
        EXPECT_EQ(list[i].nVolumeID, 2);
    }
    const SyncingFolderEntry& e = list[2];
    // The listed path is the share path /Public, while strRealPath keeps the volume path as the
    // NAS sent it.
    EXPECT_EQ(e.strFolderPath, CString(L"/Public"));
    EXPECT_EQ(e.strFolderName, CString(L"Public"));
    EXPECT_EQ(e.strRealPath, CString(L"/share/CACHEDEV1_DATA/Public"));
    EXPECT_EQ(e.nPrivilege, 1);
    EXPECT_EQ(e.nShareFolderLock, 1);
    EXPECT_EQ(e.strFolderKey, CStringA("fk-1"));
    std::string hash;
    // The entry's client key is a hash of its listed path. The reply's "client_key" is a different
    // thing and comes back through the key argument.
    ASSERT_TRUE(TelvaUtils::CreateHashValue(L"/Public", hash));
    EXPECT_EQ(e.strClientKey, CStringA(hash.c_str()));
    EXPECT_EQ(admin, 1);
    // The hexadecimal text 0a1B00ff becomes four bytes, whatever the case of its digits. The
    // length is given because the third byte is zero and would otherwise end the string.
    EXPECT_EQ(key, CStringA("\x0a\x1b\x00\xff", 4)) << "the key's bytes";
}

// A cluster node: its sign-in names the node, the activation goes to the node the prefix
// names, and the node list shows each folder with its host.
class ClusterShareManagerTest : public ShareManagerTest {
protected:
    void SetUp() override {
        ShareManagerTest::SetUp();
        // The base class has already signed in without a cluster, so the new configuration has to
        // be in place before the second sign-in below, which then names the node.
        ASSERT_TRUE(nas.SetConfig(
            R"({"slaves": ["N2", "N3"], "sync_login": {"cluster_status": 1, "slave_id": "N2"}})"));
        manager.SetConnectionHandle(nullptr);
        NorbCloseConnection(&m_tree, 1);
        ASSERT_EQ(SignIn(), 0);
        manager.SetConnectionHandle(m_tree);
        // Drops the sign-in's own requests, so that each test counts from zero.
        ASSERT_TRUE(nas.ClearJournal());
    }
};

// The web file manager knows the shares of its own node alone: a cluster node's
// connection never takes its "not found" for the NAS's.
TEST_F(ClusterShareManagerTest, ASharePathIsNotAskedOfOneNodesWebFileManager) {
    CString path;
    // The result is -1, where a connection without a cluster answers ERROR_FILE_NOT_FOUND for the
    // same unknown id.
    EXPECT_EQ(manager.GetSharePath(L"NOSUCH", path, nullptr), -1);
    EXPECT_EQ(Sent("orvel_get_share_path"), 0u);
}

TEST_F(ClusterShareManagerTest, ARejectedSessionIsActivatedOnceAtTheNodeAndAskedAgain) {
    std::vector<MaxLogFolderRequest> folders = {{L"/Public/Sync", 5}};
    NRXMaxLogInfo info{};
    ASSERT_GE(nas.AddFault(Reply("orvel_get_max_log", R"({"status": 3})", 2)), 0);
    // Both prepared rejections are used up, one by the first request and one by the repeat. The
    // call then gives up with -29 instead of activating again.
    EXPECT_EQ(manager.GetOrvelTelvaMaxLog(L"N3", info, folders, nullptr), -29);
    EXPECT_EQ(Sent("activate"), 1u);
    EXPECT_EQ(Sent("orvel_get_max_log"), 2u) << "the first answer and the repeat after the activation";
    for (const auto& e : nas.Journal())
        if (e.func == "activate")
            EXPECT_EQ(e.slave, "N3");
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CShareManager::GetOrvelTelvaMaxLog NRX_AUTH_FAIL"));
    // A failed call leaves the index the caller passed in as it was.
    EXPECT_EQ(folders[0].llMaxLogIndex, 5);

    // Activated, the repeat is answered.
    ASSERT_GE(nas.AddFault(Reply("orvel_get_max_log", R"({"status": 3})", 1)), 0);
    EXPECT_EQ(manager.GetOrvelTelvaMaxLog(L"N3", info, folders, nullptr), 0);
    // The journal was not cleared in between, so this is one activation for each of the two calls.
    EXPECT_EQ(Sent("activate"), 2u);

    std::vector<SyncingFolderEntry> list;
    CStringA key;
    ASSERT_EQ(manager.GetSyncingFolderList(nullptr, list, TRUE, FALSE, L"N2", nullptr, L"ann", key, nullptr),
              0);
    ASSERT_FALSE(list.empty());
    // With the node list asked for, the host is added to the shown name, which tells apart equal
    // folders of different nodes.
    EXPECT_EQ(list[0].strFolderName, CString(L"Public (TelvaNAS-N2)"));
    EXPECT_EQ(list[0].strSlaveID, CString(L"N2"));
    std::string hash;
    // The node's id is joined to the path before hashing, so /Public on N2 gets another client key
    // than /Public on a NAS without a cluster.
    ASSERT_TRUE(TelvaUtils::CreateHashValue(L"/PublicN2", hash));
    EXPECT_EQ(list[0].strClientKey, CStringA(hash.c_str()));
}

} // namespace
