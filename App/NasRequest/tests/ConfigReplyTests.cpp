// The device-configuration replies: the error-only status, the notify log's filter and
// numbers, the items with their encoded values, the access list, the internal keys, and
// the names of the settings.
#include "ConfigJson.h"
#include "NRXConfigRequests.h"
#include "LoggedReplyTest.h"
#include "NasSettingItems.h"
#include "TelvaDebugLog.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ConfigReply = nasreqtest::LoggedReplyTest;

TEST_F(ConfigReply, StatusMeansAnErrorAndMinusThreeMeansNothingConfigured) {
    CGetConfigNotifyItemInfoJson notify;
    EXPECT_EQ(notify.Parser(R"({"status":0,"count":1,"event":[{"event_id":"1"}]})"), -1)
        << "a success reply carries no status";
    EXPECT_EQ(notify.m_nStatus, -1);
    EXPECT_TRUE(Logged(L"CGetConfigNotifyItemInfoJson::Parser status(0)"));
    EXPECT_EQ(notify.Parser(R"({"status":-3,"count":1,"event":[{"event_id":"1"}]})"), 1);
    EXPECT_EQ(notify.m_nStatus, -4);
    EXPECT_TRUE(notify.m_Events.empty());

    CGetConfigItemInfoJson items;
    EXPECT_EQ(items.Parser(R"({"status":-3})"), 1);
    EXPECT_EQ(items.m_nStatus, -4);
    EXPECT_EQ(items.Parser(R"({"status":1,"total":1})"), -1);
    EXPECT_EQ(
        items.Parser(R"({"total":0,"config":[{"section":"Policy","key":"conflict Policy","value":"1"}]})"),
        1);
    EXPECT_EQ(items.m_nStatus, 0);
    EXPECT_TRUE(items.m_Items.empty()) << "total 0: nothing read";

    CAuthConfigPasswordJson password;
    EXPECT_EQ(password.Parser(R"({"auth_result":0})"), 1);
    EXPECT_EQ(password.m_nStatus, 0);
    EXPECT_EQ(password.m_nAuthResult, 0);
    EXPECT_EQ(password.Parser(R"({"status":-3,"auth_result":0})"), 1);
    EXPECT_EQ(password.m_nAuthResult, -1);

    for (const char* body : {"", "not json", R"({"status":"x"})"})
        EXPECT_EQ(items.Parser(body), -1) << body;
    EXPECT_EQ(items.Parser("[1]"), 1) << "a root that is no object is read as nothing";
}

TEST_F(ConfigReply, NotifyEventsFilteredByUserAndDeviceExceptShareEvents) {
    CGetConfigNotifyItemInfoJson p;
    p.m_strExpectedUserName = L"ann";
    p.m_strExpectedDeviceUID = L"DEV-1";
    ASSERT_EQ(p.Parser(R"({"count":5,"event":[)"
                       R"({"event_id":"1","event_action":"5","event_user":"bob","event_duid":"DEV-9"},)"
                       R"({"event_id":"2","event_action":"6","event_user":"bob","event_duid":"DEV-1"},)"
                       R"({"event_id":"3","event_action":"0","event_user":"ANN","event_duid":"dev-1"},)"
                       R"({"event_id":"4","event_action":"0","event_user":"ann","event_duid":"DEV-2"},)"
                       R"({"event_id":12,"event_action":" +0","event_type":28,"event_status":"-2",)"
                       R"("event_user":"ann","event_duid":"DEV-1","event_value":"-","event_modifier":"-x",)"
                       R"("event_time":"2024/01/01","unknown":"dropped"}]})"),
              1);
    EXPECT_EQ(p.m_nCount, 5);
    ASSERT_EQ(p.m_Events.size(), 3u);
    EXPECT_EQ(p.m_Events[0].nEventID, 1) << "a share event of another user and device is kept";
    EXPECT_EQ(p.m_Events[1].nEventID, 3) << "the user and device compare without case";
    EXPECT_TRUE(Logged(L"CGetConfigNotifyItemInfoJson::Parser username not match(ann)(bob)"));
    EXPECT_TRUE(Logged(L"CGetConfigNotifyItemInfoJson::Parser deviceUID not match(DEV-1)(DEV-2)"));
    const ConfigNotifyEvent& e = p.m_Events[2];
    EXPECT_EQ(e.nEventID, 12) << "a number reads as its text";
    EXPECT_EQ(e.nAction, 0);
    EXPECT_EQ(e.nType, 28);
    EXPECT_EQ(e.nStatus, -2);
    EXPECT_EQ(e.strValue, L"") << "a leading hyphen-minus is no value";
    EXPECT_EQ(e.strModifier, L"");
    EXPECT_EQ(e.strTime, L"2024/01/01");

    CGetConfigNotifyItemInfoJson any;
    ASSERT_EQ(any.Parser(R"({"count":1,"event":[{"event_id":"12","event_user":"x","event_value":"v"}]})"), 1);
    ASSERT_EQ(any.m_Events.size(), 1u) << "without an expected user every event is taken";
    EXPECT_EQ(any.m_Events[0].nEventID, 12);
    EXPECT_EQ(any.m_Events[0].strValue, L"v");

    EXPECT_EQ(any.Parser(R"({"count":0,"event":[{"event_id":"1"}]})"), 1);
    EXPECT_TRUE(any.m_Events.empty()) << "count 0: nothing read";
    for (const char* bad :
         {R"({"count":1,"event":[{"event_id":"x1"}]})", R"({"count":1,"event":[{"event_id":"9999999999"}]})",
          R"({"count":1,"event":[{"event_id":[1]}]})"})
        EXPECT_EQ(any.Parser(bad), -1) << "a number without its digits fails the reply: " << bad;
}

TEST_F(ConfigReply, DeviceItemsNumberedDecodedAndRetabbed) {
    // "p\xC3\xA4ss" in UTF-8, base64 with a line break inside.
    CGetConfigItemInfoJson p;
    ASSERT_EQ(p.Parser(R"({"device":"PC-1","duid":"DEV-1","total":5,"config":[)"
                       R"({"section":"Mails","key":"sender password","value":"cMOk\nc3M="},)"
                       R"({"section":"Policy","key":"black file filter","value":"*.tmp\\t*.bak"},)"
                       R"({"section":"Mails","key":"no such key","value":"1"},)"
                       R"({"section":"mails","key":"SERVER PORT","value":""},)"
                       R"({"key":"smart sync","value":"1"}]})"),
              1);
    EXPECT_EQ(p.m_strDeviceName, L"PC-1");
    EXPECT_EQ(p.m_strDeviceUID, L"DEV-1");
    EXPECT_EQ(p.m_nTotal, 5);
    ASSERT_EQ(p.m_Items.size(), 3u) << "an unknown key and an element without section are dropped";
    EXPECT_EQ(p.m_Items[0].nItem, NRX_CONFIG_ITEM_MAIL_PASSWORD);
    EXPECT_EQ(p.m_Items[0].strValue, L"p\u00e4ss");
    EXPECT_EQ(p.m_Items[1].nItem, NRX_CONFIG_ITEM_BLACK_FILE_FILTER);
    EXPECT_EQ(p.m_Items[1].strValue, L"*.tmp\t*.bak");
    EXPECT_EQ(p.m_Items[2].nItem, NRX_CONFIG_ITEM_MAIL_SERVER_PORT);
    EXPECT_EQ(p.m_Items[2].strValue, L"") << "an empty value is taken empty";
}

TEST_F(ConfigReply, AccessListFlagsByExactSectionAndKey) {
    CGetConfigACLInfoJson p;
    ASSERT_EQ(p.Parser(R"({"total":5,"config":[)"
                       R"({"section":"Admin","key":"manager mode","value":"0"},)"
                       R"({"section":"Admin","key":"use manager password","value":"yes"},)"
                       R"({"section":"admin","key":"client set config","value":"1"},)"
                       R"({"section":"Mails","key":"all","value":1},)"
                       R"({"section":"Policy","key":"black file filter","value":"1"},)"
                       R"({"section":"Policy","key":"black file filter","value":"0"}]})"),
              1);
    EXPECT_EQ(p.m_nStatus, 0);
    EXPECT_EQ(p.m_bManagerMode, 0) << "\"0\" gives 0";
    EXPECT_EQ(p.m_bUseManagerPassword, 1) << "any other value gives 1";
    EXPECT_EQ(p.m_bClientSetConfig, 0) << "a lower-case section matches nothing";
    EXPECT_EQ(p.m_bMails, 1);
    EXPECT_EQ(p.m_bBlackFileFilter, 0) << "a later element overwrites an earlier one";

    EXPECT_EQ(p.Parser(R"({"status":-3,"total":1,"config":[{"section":"Mails","key":"all","value":"1"}]})"),
              1);
    EXPECT_EQ(p.m_nStatus, -4);
    EXPECT_EQ(p.m_bMails, 0) << "an error status reads no flag";
}

TEST_F(ConfigReply, InternalKeysWithoutCase) {
    CGetInternalConfigItemInfoJson p;
    ASSERT_EQ(p.Parser(R"({"total":3,"config":[{"key":"lan_sync_port","value":"5000"},)"
                       R"({"key":"no_such_key","value":"1"},{"key":"ENABLE_LAN_SYNC","value":"1"}]})"),
              1);
    ASSERT_EQ(p.m_Items.size(), 2u);
    EXPECT_EQ(p.m_Items[0].nItem, NRX_INTERNAL_LAN_SYNC_PORT);
    EXPECT_EQ(p.m_Items[0].strValue, L"5000");
    EXPECT_EQ(p.m_Items[1].nItem, NRX_INTERNAL_ENABLE_LAN_SYNC);
    EXPECT_EQ(ReadInternalConfigItem(""), 0);
    EXPECT_EQ(ReadInternalConfigItem("LAN_connection_idle_sec_time"), 1);
    EXPECT_EQ(ReadInternalConfigItem("download_engine_num"), 19);
}

TEST(ConfigItemNames, BothDirections) {
    std::wstring section = L"x", key = L"y";
    EXPECT_FALSE(GetConfigItemContent(0, section, key));
    EXPECT_EQ(section, L"");
    EXPECT_EQ(key, L"");
    EXPECT_FALSE(GetConfigItemContent(3, section, key)) << "only single bits name settings";
    ASSERT_TRUE(GetConfigItemContent(NRX_CONFIG_ITEM_MANUAL_VERSION, section, key));
    EXPECT_EQ(section, L"Config");
    EXPECT_EQ(key, L"manual version");

    EXPECT_EQ(DeviceConfigKeyToItem("mails", "SERVER PORT"), 512);
    EXPECT_EQ(DeviceConfigKeyToItem("Mails", "smart sync"), 0) << "a key of another section";
    EXPECT_EQ(DeviceConfigKeyToItem("", "smart sync"), 0);
    EXPECT_EQ(DeviceConfigKeyToItem("Mails", "server port "), 0) << "the whole key compares";
    for (int32_t item = 1; item <= NRX_CONFIG_ITEM_MANUAL_VERSION; item <<= 1) {
        ASSERT_TRUE(GetConfigItemContent(item, section, key)) << item;
        EXPECT_EQ(DeviceConfigKeyToItem(win32::WideToUtf8(section), win32::WideToUtf8(key)), item);
    }
}

} // namespace

namespace {

// A read list of (item, value) pairs.
struct ReadList {
    std::vector<NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO> items;
    std::vector<std::wstring> values;
    std::vector<PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO> slots;
    NRX_TELVA_DEVICE_CONFIG_ITEM_LIST list{};

    explicit ReadList(const std::vector<std::pair<int32_t, std::wstring>>& pairs) {
        values.reserve(pairs.size());
        items.reserve(pairs.size());
        for (const auto& [item, value] : pairs) {
            values.push_back(value);
            items.push_back({item, values.back().data(), 0});
        }
        for (auto& item : items)
            slots.push_back(&item);
        list = {static_cast<uint32_t>(slots.size()), slots.data()};
    }
};

class SettingItems : public ConfigReply {
protected:
    void SetUp() override {
        ConfigReply::SetUp();
        SetTelvaDebugMask(TELVA_LOG_ERROR);
    }
    void TearDown() override {
        SetTelvaDebugMask(0);
        ConfigReply::TearDown();
    }
};

TEST_F(SettingItems, ReadValuesTakenOrLeftWithTheirBits) {
    NasSettingInfo record;
    record.nSMTPPort = 25;
    LONGLONG index = 0;
    ReadList read({{NRX_CONFIG_ITEM_SMART_SYNC, L"3"},
                   {NRX_CONFIG_ITEM_MAIL_SECURITY_PROTOCOL, L"1"},
                   {NRX_CONFIG_ITEM_MANUAL_VERSION, L"42"},
                   {NRX_CONFIG_ITEM_CONFLICT_POLICY, L""},
                   {NRX_CONFIG_ITEM_OFFICIAL_VERSION, L"9"}});
    const DWORD mask = NasSettingsFromConfigItems(read.list, record, index, L"NAS1");
    EXPECT_EQ(mask, NAS_SETTING_SYNC_MODE | NAS_SETTING_SECURE_TYPE) << "an empty policy is not read";
    EXPECT_EQ(record.nSyncModeType, 1) << "an unknown sync mode leaves the field";
    EXPECT_TRUE(Logged(L"CTelvaConnection(NAS1)::UpdateDefaultConfig Unknown sync mode type(3)"));
    EXPECT_EQ(record.nSecureType, 2) << "the NAS's 1 is the client's 2";
    EXPECT_EQ(index, 42);

    for (const wchar_t* port : {L"70000", L"-1", L""}) {
        record.nSMTPPort = 25;
        ReadList ports({{NRX_CONFIG_ITEM_MAIL_SERVER_PORT, port}});
        EXPECT_EQ(NasSettingsFromConfigItems(ports.list, record, index, L"NAS1"), NAS_SETTING_SMTP_PORT);
        EXPECT_EQ(record.nSMTPPort, 0) << port;
    }
}

TEST_F(SettingItems, SentItemsInTheirOrderAndForms) {
    NasSettingInfo record;
    record.nSyncModeType = 2;
    record.nSecureType = 1;
    DWORD sent = 0;
    for (int port : {0, 70000}) {
        record.nSMTPPort = port;
        const auto items = NasSettingsToConfigItems(
            record, NAS_SETTING_SECURE_TYPE | NAS_SETTING_SMTP_PORT | NAS_SETTING_SYNC_MODE, sent);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].nItem, NRX_CONFIG_ITEM_SMART_SYNC);
        EXPECT_EQ(items[0].strValue, L"1") << "smart delete is sent as on";
        EXPECT_EQ(items[1].nItem, NRX_CONFIG_ITEM_MAIL_SERVER_PORT);
        EXPECT_EQ(items[1].strValue, L"") << "port " << port << " is sent empty";
        EXPECT_EQ(items[2].nItem, NRX_CONFIG_ITEM_MAIL_SECURITY_PROTOCOL);
        EXPECT_EQ(items[2].strValue, L"2");
        EXPECT_EQ(sent, NAS_SETTING_SECURE_TYPE | NAS_SETTING_SMTP_PORT | NAS_SETTING_SYNC_MODE);
    }
    EXPECT_TRUE(NasSettingsToConfigItems(record, NAS_SETTING_PHOTO_THUMBNAIL, sent).empty());
    EXPECT_EQ(sent, 0u) << "a client-only setting sends nothing";
    EXPECT_EQ(NasSettingsToConfigItems(record, NAS_SETTING_ALL_ITEMS, sent).size(), 12u);
}

} // namespace
