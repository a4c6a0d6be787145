// The NAS-status, quota, syncing-folder, system-sid and write-log requests against the
// emulator: what each sends, what it hands back, and its refusals.
#include "NRXSyncRequests.h"
#include "NasRequestTest.h"

#include <string>

namespace {

using nasreqtest::kSyncCgi;
using nasreqtest::kWfmCgi;
using telvatest::NasFault;

constexpr int64_t kGB = 1073741824LL;

class NRXNasState : public nasreqtest::NasRequestTest {
protected:
    NasFault Reply(const std::string& func, const std::string& body,
                   const std::string& path = kSyncCgi) const {
        NasFault f = Fault(path, func);
        f.hasBody = true;
        f.body = body;
        return f;
    }
};

TEST_F(NRXNasState, NasStatusCopiedWholeOnSuccess) {
    ASSERT_TRUE(nas.SetConfig(R"({"nas_status": {"home_folder_enable": 1, "recycle_bin_enable": 2,)"
                              R"( "versioning_version": "---", "home_folder_available": null}})"));
    NRXNASStatusInfo info{};
    int status = 99;
    EXPECT_EQ(NRXTelvaGetNASStatus(Info(), L"127.0.0.1", port, L"", 0, nullptr, &status, &info), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info.nStatus, 0);
    EXPECT_EQ(info.bHomeFolderEnabled, 1);
    EXPECT_EQ(info.bRecycleBinEnabled, 0);
    EXPECT_EQ(info.bHomeFolderAvailable, 1) << "not said: available";
    EXPECT_EQ(std::wstring(info.szVersioningVersion), L"");
    EXPECT_EQ(nas.Journal()[0].Query("check_detail"), "0");

    ASSERT_GT(nas.AddFault(Reply("orvel_get_nas_status", R"({"status":4,"home_folder_enable":0})")), 0);
    NRXNASStatusInfo untouched{};
    untouched.bHomeFolderEnabled = 7;
    EXPECT_EQ(NRXTelvaGetNASStatus(Info(), L"127.0.0.1", port, L"", 0, nullptr, &status, &untouched), 0);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(untouched.bHomeFolderEnabled, 7) << "an error status copies nothing";
}

class NRXQuota : public NRXNasState {
protected:
    int Quota(int getAll = 0) {
        if (entries)
            NRXFreeUserQuotaList(count, entries);
        entries = nullptr;
        status = 99;
        return DorviManGetQuotaInformation(Info(), L"127.0.0.1", port, L"", getAll, nullptr, &enabled,
                                           &freeSize, &totalSize, &count, &entries, &status);
    }
    void TearDown() override {
        NRXFreeUserQuotaList(count, entries);
        NRXNasState::TearDown();
    }

    int enabled = -5;
    int64_t freeSize = -5, totalSize = -5;
    uint32_t count = 0;
    UserQuotaEntry** entries = nullptr;
    int status = 0;
};

TEST_F(NRXQuota, QuotaOffGivesTheVolumeSizesAlone) {
    EXPECT_EQ(Quota(1), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(freeSize, 100 * kGB);
    EXPECT_EQ(totalSize, 200 * kGB);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].Query("get_all"), "1");
    EXPECT_EQ(journal[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(journal[0].Header("Pragma"), "no-cache");
    EXPECT_FALSE(journal[0].HasHeader("Content-Type")) << "the no-cache requests send no content type";
}

TEST_F(NRXQuota, EntriesWithTheirAvailableSizes) {
    ASSERT_TRUE(nas.SetConfig(R"({"quota": {"quota_enable": 1, "quota": [)"
                              R"({"vol_id": 1, "quota_size": "100 GB", "used_quota_size": "30 GB"},)"
                              R"({"vol_id": 2, "quota_size": "100 GB", "used_quota_size": "120 GB"},)"
                              R"({"vol_id": 3, "quota_size": "", "used_quota_size": "1 GB"}]}})"));
    EXPECT_EQ(Quota(), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(enabled, 1);
    ASSERT_EQ(count, 2u) << "an entry with an empty quota size is none";
    EXPECT_EQ(entries[0]->nVolumeID, 1);
    EXPECT_EQ(entries[0]->llQuotaSize, 100 * kGB);
    EXPECT_EQ(entries[0]->llUsedSize, 30 * kGB);
    EXPECT_EQ(entries[0]->llAvailableSize, 70 * kGB);
    EXPECT_EQ(entries[1]->nVolumeID, 2);
    EXPECT_EQ(entries[1]->llAvailableSize, 0) << "used above the quota: nothing is left";
    EXPECT_EQ(nas.Journal()[0].Query("get_all"), "");

    ASSERT_GT(nas.AddFault(Reply("orvel_get_quota_info", R"({"status":5,"quota_enable":1})")), 0);
    EXPECT_EQ(Quota(), 0);
    EXPECT_EQ(status, -1) << "the NAS's error leaves the status unknown";
    EXPECT_TRUE(Logged(
        win32::FormatW(L"[TelvaNRX] DorviManGetQuotaInformation(127.0.0.1:%d): ERROR_UNKNOWN (-4)", port)));
    EXPECT_EQ(count, 0u);

    win32test::ClearDebugOutput();
    EXPECT_EQ(DorviManGetQuotaInformation(Info(), L"127.0.0.1", port, L"", 0, nullptr, nullptr, &freeSize,
                                          &totalSize, &count, &entries, &status),
              8);
    EXPECT_TRUE(Logged(win32::FormatW(
        L"DorviManGetQuotaInformation(127.0.0.1:%d) : NRX_PARSE_XML_INVALID_PARAMETER", port)));
}

class NRXFolders : public NRXNasState {
protected:
    int Folders(int detail = 1, int refresh = 0) {
        NRXFreeSyncingFolderList(count, folders);
        NRXFreeClientKey(key);
        folders = nullptr;
        key = nullptr;
        admin = 99;
        return NRXTelvaGetNASSyncingolderList(Info(), L"127.0.0.1", port, detail, refresh, nullptr, &key,
                                              &admin, &count, &folders);
    }
    void TearDown() override {
        NRXFreeSyncingFolderList(count, folders);
        NRXFreeClientKey(key);
        NRXNasState::TearDown();
    }

    char* key = nullptr;
    int admin = 0;
    uint32_t count = 0;
    NRXSyncingFolderInfo** folders = nullptr;
};

TEST_F(NRXFolders, ThePlainListWithSizesAndVolumes) {
    ASSERT_TRUE(nas.SetConfig(
        R"({"syncing_folders": [)"
        R"({"name": "Public", "path": "/Public", "realpath": "/share/CACHEDEV1_DATA/Public", "privilege": 2,)"
        R"( "used_size": "3", "used_unit": "gb", "capacity": "10", "capacity_unit": "GB", "free_size": "7",)"
        R"( "volume_lock": 1, "fkey": "FK1", "volume_id": 1},)"
        R"({"name": "Odd", "path": "/Odd", "used_size": "-4", "used_unit": "GB", "free_size": "1",)"
        R"( "capacity": "1", "capacity_unit": "XB", "privilege": 1}]})"));
    EXPECT_EQ(Folders(1, 1), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(key, "CLIENTKEY-0001");
    EXPECT_EQ(admin, 0);
    const NRXSyncingFolderInfo& a = *folders[0];
    EXPECT_EQ(std::wstring(a.szName), L"Public");
    EXPECT_EQ(std::wstring(a.szPath), L"/Public");
    EXPECT_EQ(std::wstring(a.szVolumePath), L"/share/CACHEDEV1_DATA");
    EXPECT_EQ(std::wstring(a.szSlaveID), L"");
    EXPECT_STREQ(a.lpFileKey, "FK1");
    EXPECT_EQ(a.llUsedSize, 3 * kGB);
    EXPECT_EQ(a.llCapacity, 10 * kGB);
    EXPECT_EQ(a.llFreeSize, 7 * kGB);
    EXPECT_EQ(a.bVolumeLocked, 1);
    EXPECT_EQ(a.nVolumeID, 1);
    const NRXSyncingFolderInfo& odd = *folders[1];
    EXPECT_EQ(odd.llUsedSize, -1);
    EXPECT_EQ(odd.llFreeSize, -1) << "the capacity's unit is unknown";
    EXPECT_EQ(odd.lpFileKey, nullptr);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].func, "orvel_get_syncing_folder_list");
    EXPECT_EQ(journal[0].Query("detail"), "1");
    EXPECT_EQ(journal[0].Query("refresh"), "1");
    EXPECT_TRUE(Logged(win32::FormatW(
        L"NRXTelvaGetNASSyncingolderList(127.0.0.1:%d): Folder bVolumeLock(Public)(/Public)", port)));
    EXPECT_TRUE(Logged(L"Folder(Odd)(/Odd)(1)"));

    for (const char* body : {R"({"status":3,"total":1,"folder":[{"name":"a"}]})", R"({"status":4})"}) {
        ASSERT_GT(nas.AddFault(Reply("orvel_get_syncing_folder_list", body)), 0);
        EXPECT_EQ(Folders(), 14) << body;
        EXPECT_EQ(count, 0u);
    }
    EXPECT_TRUE(Logged(win32::FormatW(
        L"NRXTelvaGetNASSyncingolderList(127.0.0.1:%d) NRX_PARSE_XML_FAIL(status=-29)", port)));

    ASSERT_GT(nas.AddFault(Reply("orvel_get_syncing_folder_list", R"({"status":1,"total":0})")), 0);
    EXPECT_EQ(Folders(), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(folders, nullptr);
    EXPECT_TRUE(Logged(L"SyncingFolderInfoList==0(status=0)"));
}

TEST_F(NRXFolders, AClusterNodeAsksForTheNodeList) {
    ASSERT_TRUE(nas.SetConfig(
        R"({"cluster_nodes": [)"
        R"({"slave_id": "S1", "hostname": "node-1", "folder": [{"name": "A", "path": "/A", "permission": 2}]},)"
        R"({"slave_id": "", "hostname": "ghost", "folder": [{"name": "G", "path": "/G"}]},)"
        R"({"slave_id": "S2", "hostname": "node-2", "folder": [{"name": "B", "path": "/B"}]}]})"));
    nasreqtest::Endpoint::Set(Info()->szSlaveID, L"S1");
    Info()->bSyncCGI = 0;
    EXPECT_EQ(Folders(0), 0);
    ASSERT_EQ(count, 2u) << "the node without an id lists nothing";
    EXPECT_EQ(std::wstring(folders[0]->szSlaveID), L"S1");
    EXPECT_EQ(std::wstring(folders[0]->szHostName), L"node-1");
    EXPECT_EQ(folders[0]->nPrivilege, 2);
    EXPECT_EQ(std::wstring(folders[1]->szSlaveID), L"S2");
    EXPECT_EQ(std::wstring(folders[1]->szName), L"B");
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].func, "orvel_get_cluster_node_list");
    EXPECT_EQ(journal[0].cgi, kSyncCgi) << "the node list is the sync server's, whatever the flag";
    EXPECT_EQ(journal[0].slave, "") << "and never with a prefix";
    EXPECT_EQ(journal[0].Query("detail"), "");
}

TEST_F(NRXNasState, SystemSidAndItsBuffer) {
    WCHAR buffer[300] = {};
    uint32_t capacity = 300;
    int status = 99;
    EXPECT_EQ(NRXGetSystemSid(Info(), L"127.0.0.1", port, nullptr, &status, &capacity, buffer), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::wstring(buffer), L"SYSSID-0001");

    const std::string longSid(260, 'S');
    ASSERT_TRUE(nas.SetConfig("{\"system_sid\": \"" + longSid + "\"}"));
    buffer[0] = 0;
    capacity = 260;
    EXPECT_EQ(NRXGetSystemSid(Info(), L"127.0.0.1", port, nullptr, &status, &capacity, buffer), 0);
    EXPECT_EQ(status, -23);
    EXPECT_EQ(capacity, 261u);
    EXPECT_EQ(buffer[0], 0) << "nothing copied";
    capacity = 261;
    EXPECT_EQ(NRXGetSystemSid(Info(), L"127.0.0.1", port, nullptr, &status, &capacity, buffer), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(win32::WideToUtf8(buffer), longSid);

    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_get_system_sid", 407)), 0);
    EXPECT_EQ(NRXGetSystemSid(Info(), L"127.0.0.1", port, nullptr, &status, &capacity, buffer), 11);
    EXPECT_TRUE(Logged(win32::FormatW(L"NRXGetSystemSid(127.0.0.1:%d): HTTP_STATUS_PROXY_AUTH_REQ", port)));
    ASSERT_GT(nas.AddFault(Reply("orvel_get_system_sid", R"({"status":4})")), 0);
    EXPECT_EQ(NRXGetSystemSid(Info(), L"127.0.0.1", port, nullptr, &status, &capacity, buffer), 0);
    EXPECT_EQ(status, -3);

    ASSERT_TRUE(nas.ClearJournal());
    nasreqtest::Endpoint::Set(Info()->szSlaveID, L"S1");
    EXPECT_EQ(NRXGetSystemSid(Info(), L"127.0.0.1", port, nullptr, &status, &capacity, buffer), 8)
        << "a cluster node has no system sid";
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXNasState, WriteLogEntersTheNasLog) {
    int status = 99;
    EXPECT_EQ(NRXWriteSyncLog(Info(), L"127.0.0.1", port, nullptr, L"/Public/\u00e9 & b.txt", 4, &status), 0);
    EXPECT_EQ(status, 0);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].Query("filepath"), "/Public/\xc3\xa9 & b.txt");
    EXPECT_NE(journal[0].rawQuery.find("filepath=%2FPublic%2F\xc3\xa9%20%26%20b.txt"), std::string::npos)
        << "punctuation encoded, the rest raw UTF-8: " << journal[0].rawQuery;
    const std::string log = Must(R"({"cmd":"synclog"})");
    EXPECT_NE(log.find("\"action\": 4"), std::string::npos) << log;

    ASSERT_GT(nas.AddFault(Reply("orvel_write_log", R"({"status":5,"success":"false"})")), 0);
    EXPECT_EQ(NRXWriteSyncLog(Info(), L"127.0.0.1", port, nullptr, L"/Public/x", 10, &status), 0);
    EXPECT_EQ(status, -4) << "the NAS's error, mapped";

    ASSERT_TRUE(nas.ClearJournal());
    for (int action : {5, 0, 12, -1}) {
        status = 99;
        EXPECT_EQ(NRXWriteSyncLog(Info(), L"127.0.0.1", port, nullptr, L"/Public/x", action, &status), 8)
            << action;
        EXPECT_EQ(status, 99);
    }
    EXPECT_EQ(NRXWriteSyncLog(Info(), L"127.0.0.1", port, nullptr, L"", 4, &status), 8);
    Info()->bSyncCGI = 0;
    EXPECT_EQ(NRXWriteSyncLog(Info(), L"127.0.0.1", port, nullptr, L"/Public/x", 4, &status), 8);
    EXPECT_TRUE(nas.Journal().empty()) << "nothing sent";
}

} // namespace
