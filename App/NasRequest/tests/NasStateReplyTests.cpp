// The NAS-status, syncing-folder, quota and system-sid replies, the generic status reply,
// the trash-recovery and recycle-bin replies, and the size units of the folder list.
#include "NasStateJson.h"
#include "NRXJsonRules.h"
#include "ShareStatusJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t kGB = 1073741824LL;

TEST(NasStatusReply, FlagsDefaultsAndTheVersion) {
    CGetNASStatusJson p;
    ASSERT_EQ(p.Parser(R"({"status":1,"home_folder_enable":1,"recycle_bin_enable":2,"device_db_exist":1,)"
                       R"("log_db_exist":true,"share_db_exist":0,"user_enable":1,"versioning_enable":1,)"
                       R"("orvel_versioning_enable":1,"is_recovering":0,"versioning_version":"---"})"),
              1);
    const NRXNASStatusInfo& s = p.m_Info;
    EXPECT_EQ(s.nStatus, 0);
    EXPECT_EQ(s.bHomeFolderEnabled, 1);
    EXPECT_EQ(s.bRecycleBinEnabled, 0) << "a flag is 1 only for 1";
    EXPECT_EQ(s.bDeviceDBExists, 1);
    EXPECT_EQ(s.bLogDBExists, 1) << "true reads as 1";
    EXPECT_EQ(s.bShareDBExists, 0);
    EXPECT_EQ(s.bVersioningEnabled, 1);
    EXPECT_EQ(s.bSyncAppVersioningEnabled, 1);
    EXPECT_EQ(s.bHomeFolderAvailable, 1) << "an older NAS that does not say has its home folder";
    EXPECT_EQ(std::wstring(s.szVersioningVersion), L"") << "--- names no version";

    ASSERT_EQ(p.Parser(R"({"home_folder_available":0,"versioning_version":"3.1"})"), 1);
    EXPECT_EQ(p.m_Info.nStatus, 0);
    EXPECT_EQ(p.m_Info.bHomeFolderAvailable, 0);
    EXPECT_EQ(std::wstring(p.m_Info.szVersioningVersion), L"3.1");

    ASSERT_EQ(p.Parser(R"({"status":4,"home_folder_enable":1})"), 1);
    EXPECT_EQ(p.m_Info.nStatus, -3);
    EXPECT_EQ(p.m_Info.bHomeFolderEnabled, 0) << "nothing is read after an error status";
    EXPECT_EQ(p.Parser("{"), -1);
}

TEST(SizeUnits, KnownUnitsAndBytes) {
    for (const wchar_t* unit : {L"Byte", L"kb", L"MB", L"gb", L"TB", L"PB", L"eb"})
        EXPECT_EQ(IsKnownSizeUnit(unit), 1) << unit;
    for (const wchar_t* unit : {L"", L"bytes", L"B", L"ZB"})
        EXPECT_EQ(IsKnownSizeUnit(unit), 0) << unit;
    EXPECT_EQ(SizeUnitToBytes(L"3", L"gb"), 3 * kGB);
    EXPECT_EQ(SizeUnitToBytes(L"-4", L"GB"), -1);
    EXPECT_EQ(SizeUnitToBytes(L"0", L"GB"), 0);
    EXPECT_EQ(SizeUnitToBytes(L"7", L"Byte"), 7);
    EXPECT_EQ(SizeUnitToBytes(L"2", L"EB"), 2LL << 60);
    EXPECT_EQ(SizeUnitToBytes(L"5", L"ZB"), -1);
}

TEST(SyncingFolderReply, ItemsSizesAndVolumePaths) {
    CGetSyncingFolderListJson p;
    ASSERT_EQ(
        p.Parser(
            R"({"status":1,"admingroup":1,"client_key":"K-1","total":4,"folder":[)"
            R"({"name":"Public","path":"/Public","privilege":2,"read_deletable":1,"lock":1,"fkey":"F1",)"
            R"("used_size":"3","used_unit":"gb","capacity":"10","capacity_unit":"GB","free_size":"7",)"
            R"("volume_id":2,"realpath":"/share/CACHEDEV1_DATA/Public"},)"
            R"({"path":"/nameless"},)"
            R"({"name":"Odd","used_size":"3","used_unit":"QB","free_size":"1","realpath":"/share/VOL2"},)"
            R"({"name":"Neg","used_size":"-4","used_unit":"GB","capacity":"0","capacity_unit":"GB"}]})"),
        1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.m_nTotal, 4);
    EXPECT_EQ(p.m_nAdminGroup, 1);
    EXPECT_EQ(p.GetClientKey(), "K-1");
    ASSERT_EQ(p.m_Items.size(), 3u) << "an item without a name is skipped";
    const SyncingFolderItem& a = p.m_Items[0];
    EXPECT_EQ(a.strName, L"Public");
    EXPECT_EQ(a.strPath, L"/Public");
    EXPECT_EQ(a.nPrivilege, 2);
    EXPECT_EQ(a.bReadDeletable, 1);
    EXPECT_EQ(a.bLocked, 1);
    EXPECT_EQ(a.bVolumeLocked, 0);
    EXPECT_EQ(a.strFileKey, "F1");
    EXPECT_EQ(a.llUsedSize, 3 * kGB) << "units compare without case";
    EXPECT_EQ(a.llCapacity, 10 * kGB);
    EXPECT_EQ(a.llFreeSize, 7 * kGB) << "the free size is in the capacity's unit";
    EXPECT_EQ(a.nVolumeID, 2);
    EXPECT_EQ(a.strVolumePath, L"/share/CACHEDEV1_DATA");
    const SyncingFolderItem& odd = p.m_Items[1];
    EXPECT_EQ(odd.llUsedSize, -1) << "an unknown unit";
    EXPECT_EQ(odd.llFreeSize, -1) << "a free size without capacity_unit";
    EXPECT_EQ(odd.nPrivilege, -1) << "each item starts from the defaults, not the one before";
    EXPECT_EQ(odd.strVolumePath, L"/share/VOL2");
    EXPECT_EQ(p.m_Items[2].llUsedSize, -1) << "a negative size";
    EXPECT_EQ(p.m_Items[2].llCapacity, 0);
}

TEST(SyncingFolderReply, StatusesThatMakeTheReplyUnreadable) {
    for (const char* body : {R"({"status":3,"total":1,"folder":[{"name":"a"}]})", R"({"status":4})", ""}) {
        CGetSyncingFolderListJson p;
        EXPECT_EQ(p.Parser(body), -1) << body;
    }
    CGetSyncingFolderListJson p;
    ASSERT_EQ(p.Parser(R"({"status":1,"total":0,"folder":[{"name":"a"}]})"), 1);
    EXPECT_TRUE(p.m_Items.empty()) << "total 0: nothing listed";
    EXPECT_EQ(NRXVolumePathOf(L"/share/VOL_1/a/b"), L"/share/VOL_1");
    EXPECT_EQ(NRXVolumePathOf(L"/mnt/x"), L"");
    EXPECT_EQ(NRXVolumePathOf(L"nopath"), L"nopath");
}

TEST(ClusterFolderReply, NodesTheirFoldersAndNamelessNodes) {
    CGetClusterSyncingFolderListJson p;
    ASSERT_EQ(
        p.Parser(R"({"status":0,"count":3,"slave":[)"
                 R"({"slave_id":"S1","hostname":"node1","folder":[{"name":"A","path":"/A","permission":2},)"
                 R"({"path":"/nameless"}]},)"
                 R"({"slave_id":"","hostname":"ghost","folder":[{"name":"G","path":"/G"}]},)"
                 R"({"slave_id":"S2","folder":[{"name":"B","path":"/B"}]}]})"),
        1);
    EXPECT_EQ(p.m_nTotal, 3);
    ASSERT_EQ(p.m_Items.size(), 2u) << "a node with an empty slave id lists nothing";
    EXPECT_EQ(p.m_Items[0].strSlaveID, L"S1");
    EXPECT_EQ(p.m_Items[0].strHostName, L"node1");
    EXPECT_EQ(p.m_Items[0].nPrivilege, 2);
    EXPECT_EQ(p.m_Items[1].strSlaveID, L"S2");
    EXPECT_EQ(p.m_Items[1].strHostName, L"");
    EXPECT_EQ(p.m_Items[1].nPrivilege, -1);

    CGetClusterSyncingFolderListJson refused;
    ASSERT_EQ(
        refused.Parser(R"({"status":-3,"count":1,"slave":[{"slave_id":"S1","folder":[{"name":"A"}]}]})"), 1);
    EXPECT_EQ(refused.m_nStatus, -3);
    EXPECT_TRUE(refused.m_Items.empty());
}

TEST(QuotaReply, EntriesAvailableSizesAndVolumes) {
    CGetUserQuotaJson p;
    ASSERT_EQ(
        p.Parser(
            R"({"status":1,"volume_free_size":"1.5 TB","volume_total_size":"2 TB","quota_enable":1,)"
            R"("quota":[{"vol_id":1,"quota_size":"100 GB","used_quota_size":"30 GB"},)"
            R"({"vol_id":2,"quota_size":"100 GB","used_quota_size":"120 GB"},)"
            R"({"vol_id":3,"quota_size":"","used_quota_size":"1 GB"},)"
            R"({"vol_id":4,"quota_size":"10 GB","used_quota_size":"1 GB","avaiable_quota_size":"5 GB"}]})"),
        1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.m_llVolumeFreeSize, 1649267441664LL);
    EXPECT_EQ(p.m_llVolumeTotalSize, 2199023255552LL);
    EXPECT_EQ(p.m_bQuotaEnabled, 1);
    ASSERT_EQ(p.m_Entries.size(), 3u) << "an entry with an empty quota size is not added";
    EXPECT_EQ(p.m_Entries[0].nVolumeID, 1);
    EXPECT_EQ(p.m_Entries[0].llAvailableSize, 70 * kGB);
    EXPECT_EQ(p.m_Entries[1].llAvailableSize, -1) << "used above the quota: nothing can be said";
    EXPECT_EQ(p.m_Entries[2].nVolumeID, 4);
    EXPECT_EQ(p.m_Entries[2].llAvailableSize, 5 * kGB) << "the NAS's own figure is taken";

    CGetUserQuotaJson off;
    ASSERT_EQ(
        off.Parser(R"({"status":1,"volume_free_size":"1 GB","quota_enable":false,"quota_size":"1 GB"})"), 1);
    EXPECT_EQ(off.m_nStatus, 0);
    EXPECT_EQ(off.m_bQuotaEnabled, 0);
    EXPECT_TRUE(off.m_Entries.empty());
    EXPECT_EQ(off.m_llVolumeFreeSize, kGB);

    CGetUserQuotaJson root;
    ASSERT_EQ(root.Parser(R"({"quota_enable":1,"quota_size":"2 GB","used_quota_size":"1 GB","vol_id":9})"),
              1);
    ASSERT_EQ(root.m_Entries.size(), 1u) << "without a quota list the reply itself is the entry";
    EXPECT_EQ(root.m_Entries[0].nVolumeID, 0) << "vol_id is read from list entries only";

    CGetUserQuotaJson failed;
    ASSERT_EQ(failed.Parser(R"({"status":5,"quota_enable":1})"), 1);
    EXPECT_EQ(failed.m_nStatus, -4);
    CGetUserQuotaJson noFree;
    ASSERT_EQ(noFree.Parser(R"({"volume_free_size":""})"), 1);
    EXPECT_EQ(noFree.m_nStatus, -1) << "a volume free size that cannot be read";
}

TEST(SystemSidReply, StatusRules) {
    CGetSystemJson p;
    ASSERT_EQ(p.Parser(R"({"status":0,"sid":"SYS-1"})"), 1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.GetSid(), L"SYS-1");
    ASSERT_EQ(p.Parser(R"({"status":4})"), 1);
    EXPECT_EQ(p.m_nStatus, -3);
    ASSERT_EQ(p.Parser(R"({"status":7})"), 1);
    EXPECT_EQ(p.m_nStatus, -1);
    EXPECT_EQ(p.Parser(R"({"sid":"SYS-1"})"), -1) << "a reply without a status is unreadable";
}

TEST(ShareReply, SuccessWordStatusAndFile) {
    const struct {
        const char* body;
        int success;
    } cases[] = {{R"({"status":1,"success":true})", 1},
                 {R"({"status":1,"success":"true"})", 1},
                 {R"({"status":1,"success":"True"})", 0},
                 {R"({"status":1,"success":1})", 0},
                 {R"({"status":1})", 0}};
    for (const auto& c : cases) {
        CShareJson p;
        ASSERT_EQ(p.Parser(c.body), 1) << c.body;
        EXPECT_EQ(p.m_bSuccess, c.success) << c.body;
        EXPECT_EQ(p.m_nStatus, 1) << c.body;
    }
    CShareJson p;
    ASSERT_EQ(p.Parser(R"({"file":"/Public/\u00e9.txt"})"), 1);
    EXPECT_EQ(p.m_nStatus, -1) << "a missing status keeps -1";
    EXPECT_EQ(p.GetFile(), L"/Public/\u00e9.txt");
    EXPECT_EQ(p.Parser("oops"), -1);
}

TEST(TrashAndRecycleReplies, RequiredMembers) {
    CGetTrashRecoveryJson t;
    ASSERT_EQ(t.Parser(R"({"status":1,"pid":"77"})"), 1);
    EXPECT_EQ(t.m_nStatus, 0);
    EXPECT_EQ(t.GetProcessID(), L"77");
    EXPECT_EQ(t.Parser(R"({"status":1,"pid":""})"), -1) << "a started job without its id";
    EXPECT_EQ(t.Parser(R"({"pid":"77"})"), -1);
    ASSERT_EQ(t.Parser(R"({"status":4})"), 1);
    EXPECT_EQ(t.m_nStatus, -3);

    CGetRecycleBinJson r;
    ASSERT_EQ(r.Parser(R"({"recycle_bin_enable":"1"})"), 1);
    EXPECT_EQ(r.m_bRecycleBinEnabled, 1);
    ASSERT_EQ(r.Parser("[]"), 1);
    EXPECT_EQ(r.m_bRecycleBinEnabled, -1);
}

TEST(JsonReaders, WideStringAndNumberRules) {
    Json::Value v;
    ASSERT_TRUE(NRXParseJson(R"({"a":"x\u00e9","n":null,"big":3000000000,"r":-2.9,"b":true,"s":"5"})", v));
    WCHAR buffer[JSON_WIDE_STRING_MAX] = L"old";
    JsonGetWideString(v, "a", buffer);
    EXPECT_EQ(std::wstring(buffer), L"x\u00e9");
    JsonGetWideString(v, "n", buffer);
    EXPECT_EQ(std::wstring(buffer), L"");
    JsonGetWideString(v, nullptr, buffer);
    EXPECT_EQ(std::wstring(buffer), L"");
    EXPECT_EQ(NRXJsonNum(v, "r"), -2);
    EXPECT_EQ(NRXJsonNum(v, "b"), 1);
    EXPECT_EQ(NRXJsonNum(v, "n"), 0);
    EXPECT_EQ(NRXJsonNum(v, "missing"), 0);
    EXPECT_EQ(NRXJsonNum64(v, "big"), 3000000000LL);
    EXPECT_THROW(NRXJsonNum(v, "big"), CNRXMemberTypeError) << "out of the 32-bit range";
    EXPECT_THROW(NRXJsonNum(v, "s"), CNRXMemberTypeError);
    EXPECT_EQ(NRXGetJsonInt(v, "s", -1), 5);
    EXPECT_EQ(NRXGetJsonInt(v, "b", -1), -1) << "a boolean gives the default";
    EXPECT_EQ(NRXGetJsonInt(v, "missing", 7), 7);
    EXPECT_EQ(NRXGetJsonInt(v, nullptr, 3), 3);
}

} // namespace
