// The device-configuration requests against the emulator: what each sends, what it hands
// back, its refusals, and a save read back from the NAS.
#include "NRXConfigRequests.h"
#include "NRXSyncRequests.h"
#include "NasRequestTest.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using nasreqtest::kSyncCgi;
using nasreqtest::kWfmCgi;

// A caller's item list: slots that may be empty.
struct Items {
    std::vector<std::unique_ptr<NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO>> owned;
    std::deque<std::wstring> values; // the items point into them
    std::vector<PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO> slots;
    NRX_TELVA_DEVICE_CONFIG_ITEM_LIST list{};

    Items& Add(int32_t item, const std::wstring& value, int32_t action = 0) {
        values.push_back(value);
        owned.push_back(std::make_unique<NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO>());
        owned.back()->nItem = item;
        owned.back()->lpValue = values.back().data();
        owned.back()->nAction = action;
        slots.push_back(owned.back().get());
        return Sync();
    }
    Items& Empty() {
        slots.push_back(nullptr);
        return Sync();
    }
    Items& Sync() {
        list.unCount = static_cast<uint32_t>(slots.size());
        list.ppItems = slots.data();
        return *this;
    }
};

class NRXConfig : public nasreqtest::NasRequestTest {
protected:
    int Save(Items& items, LPCWSTR password = nullptr, int nTemplate = 2, LPCWSTR device = L"DEV-1") {
        status = 99;
        return NRXSetDeviceConfigInfo(Info(), L"127.0.0.1", port, nullptr, L"ann", device, password,
                                      nTemplate, &items.list, &status);
    }
    int Read(int mode, int checkExist, LPCWSTR device = L"DEV-1") {
        NRXFreeDeviceConfigItemList(&read);
        status = 99;
        return NRXGetDeviceConfigInfo(Info(), L"127.0.0.1", port, device, mode, checkExist, nullptr, &status,
                                      &read);
    }
    int Notify(LPCWSTR user, LPCWSTR device, int lower, int upper) {
        NRXFreeConfigNotifyItemList(&events);
        status = 99;
        return NRXGetConfigNotifyInfo(Info(), L"127.0.0.1", port, user, device, lower, upper, nullptr,
                                      &status, &events);
    }
    void TearDown() override {
        NRXFreeDeviceConfigItemList(&read);
        NRXFreeConfigNotifyItemList(&events);
        NasRequestTest::TearDown();
    }
    telvatest::NasJournalEntry Last() {
        auto journal = nas.Journal();
        EXPECT_FALSE(journal.empty());
        return journal.empty() ? telvatest::NasJournalEntry() : journal.back();
    }

    int status = 99;
    NRX_TELVA_DEVICE_CONFIG_ITEM_LIST read{};
    NRX_TELVA_CONFIG_NOTIFY_ITEM_LIST events{};
};

TEST_F(NRXConfig, SaveNumbersTheNamedItemsWithoutGaps) {
    Items items;
    items.Add(NRX_CONFIG_ITEM_SMART_SYNC, L"1").Add(0, L"zero").Add(NRX_CONFIG_ITEM_MANUAL_VERSION, L"7");
    ASSERT_EQ(Save(items), 0);
    EXPECT_EQ(status, 0);
    const auto e = Last();
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.outcome, "served") << e.reason;
    EXPECT_EQ(e.Query("config_number"), "2");
    EXPECT_EQ(e.Query("apply"), "1");
    EXPECT_EQ(e.Query("device_uid"), "DEV-1");
    EXPECT_EQ(e.rawForm,
              "section0=Synchronize&key0=smart%20sync&value0=1&section1=Config&key1=manual%20version"
              "&value1=7");
    EXPECT_TRUE(Logged(L"NRXSetDeviceConfigInfo(127.0.0.1:" + std::to_wstring(port) +
                       L"): GetConfigItemContent failed(0)(zero)"));
    EXPECT_EQ(DebugText().find(L"GetConfigItemContent failed",
                               DebugText().find(L"GetConfigItemContent failed") + 1),
              std::wstring::npos)
        << "one line for the one unnamed item";

    Items none;
    none.Empty().Add(0, L"a").Empty();
    EXPECT_EQ(Save(none), NRX_PARSE_XML_INVALID_PARAMETER);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(Logged(L"): NRX_PARSE_XML_INVALID_PARAMETER item number(0)"));
    EXPECT_EQ(nas.Journal().size(), 1u) << "nothing sent";
}

TEST_F(NRXConfig, SaveTemplateEncodingsActionsAndPassword) {
    Items items;
    items.Add(NRX_CONFIG_ITEM_BLACK_FILE_FILTER, L"a\tb", 1)
        .Add(NRX_CONFIG_ITEM_MAIL_PASSWORD, L"p\u00e4ss", 2)
        .Add(NRX_CONFIG_ITEM_MAIL_SEND_METHOD, L"");
    ASSERT_EQ(Save(items, nullptr, 1), 0);
    EXPECT_EQ(Last().rawForm, "template=1&section0=Policy&key0=black%20file%20filter&value0=a%5Ctb&action0=1"
                              "&section1=Mails&key1=sender%20password&value1=cMOkc3M%3D"
                              "&section2=Mails&key2=send%20method&value2=");
    EXPECT_EQ(items.values[0], L"a\tb") << "the caller's value keeps its tab";

    Items one;
    one.Add(NRX_CONFIG_ITEM_MAIL_PASSWORD, L"");
    ASSERT_EQ(Save(one, L"Cfg+Pw/1?", 2), 0);
    const auto e = Last();
    EXPECT_EQ(e.rawForm.find("template"), std::string::npos) << "template 2 sends none";
    EXPECT_EQ(e.form.back().first, "password") << "the password comes last";
    EXPECT_EQ(e.form.back().second, "Q2ZnK1B3LzE/");
    EXPECT_EQ(e.Form("value0"), "") << "an empty password item is sent empty";
    AddSecret("Q2ZnK1B3LzE/");
    AddSecret("Cfg+Pw/1?");
}

TEST_F(NRXConfig, SavedItemsReadBackRaisedAndLogged) {
    Items items;
    items.Add(NRX_CONFIG_ITEM_CONFLICT_POLICY, L"3")
        .Add(NRX_CONFIG_ITEM_BLACK_FILE_FILTER, L"*.tmp\t*.bak")
        .Add(NRX_CONFIG_ITEM_MAIL_PASSWORD, L"s\u00e9cret");
    EXPECT_EQ(Read(NRX_CONFIG_READ_ALL, 1), 0);
    EXPECT_EQ(status, -4) << "no configuration for the device yet";
    EXPECT_EQ(read.unCount, 0u);
    ASSERT_EQ(Save(items), 0);
    ASSERT_EQ(status, 0);

    ASSERT_EQ(Read(NRX_CONFIG_READ_DEVICE, 1), 0);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(read.unCount, 4u);
    EXPECT_EQ(read.ppItems[0]->nItem, NRX_CONFIG_ITEM_CONFLICT_POLICY);
    EXPECT_EQ(std::wstring(read.ppItems[0]->lpValue), L"3");
    EXPECT_EQ(std::wstring(read.ppItems[1]->lpValue), L"*.tmp\t*.bak");
    EXPECT_EQ(std::wstring(read.ppItems[2]->lpValue), L"s\u00e9cret");
    EXPECT_EQ(read.ppItems[3]->nItem, NRX_CONFIG_ITEM_MANUAL_VERSION) << "the NAS raises its version";
    EXPECT_EQ(std::wstring(read.ppItems[3]->lpValue), L"1");
    EXPECT_EQ(read.ppItems[3]->nAction, 0);

    ASSERT_EQ(Notify(L"ann", L"DEV-1", 0, 10), 0);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(events.unCount, 1u);
    EXPECT_EQ(events.ppItems[0]->nAction, 0);
    EXPECT_EQ(std::wstring(events.ppItems[0]->szDeviceUID), L"DEV-1");
    EXPECT_EQ(events.ppItems[0]->lpValue, nullptr);

    NRXMaxLogInfo maxLog{};
    int maxStatus = 0;
    ASSERT_EQ(NRXTelvaGetMaxLog(Info(), L"127.0.0.1", port, L"", L"", nullptr, &maxLog, &maxStatus), 0);
    EXPECT_EQ(maxLog.llNotifyIndex, events.ppItems[0]->nEventID);
}

TEST_F(NRXConfig, ReadModesAndTheirQueryTails) {
    const struct {
        int mode;
        int checkExist;
        const char* tail;
    } cases[] = {{NRX_CONFIG_READ_ALL, 1, "&get_all=2&check_exist=1"},
                 {NRX_CONFIG_READ_TEMPLATE, 0, "&get_all=1&get_template=1"},
                 {NRX_CONFIG_READ_TEMPLATE, 1, "&get_all=1&get_template=1&check_exist=1"},
                 {0, 0, "&get_all=1"},
                 {NRX_CONFIG_READ_DEVICE, 0, "&get_all=1"}};
    for (const auto& c : cases) {
        ASSERT_EQ(Read(c.mode, c.checkExist), 0) << c.tail;
        const std::string target = Last().target;
        EXPECT_EQ(target.substr(target.size() - std::string(c.tail).size()), c.tail);
        EXPECT_NE(target.find("&device_uid=DEV-1"), std::string::npos);
    }

    endpoint->info.bSyncCGI = 0;
    ASSERT_EQ(Read(NRX_CONFIG_READ_DEVICE, 0), 0);
    EXPECT_EQ(Last().cgi, kWfmCgi);
    NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST internal{};
    const size_t sent = nas.Journal().size();
    EXPECT_EQ(NRXGetInternalConfigInfo(Info(), L"127.0.0.1", port, nullptr, &internal),
              NRX_PARSE_XML_INVALID_PARAMETER)
        << "the web file manager has no internal read";
    EXPECT_EQ(nas.Journal().size(), sent);
}

TEST_F(NRXConfig, NotifyRangeUserEscapeAndCutTexts) {
    const std::string longTime(300, 'T');
    Must(R"({"cmd": "notify_add", "log": "notify_log", "event": {"event_id": "5", "event_action": "0", )"
         R"("event_user": "a&b", "event_duid": "DEV-1", "event_time": ")" +
         longTime + R"(", "event_value": "v1"}})");
    EXPECT_EQ(Notify(L"a&b", L"DEV-1", 5, 4), NRX_PARSE_XML_INVALID_PARAMETER);
    EXPECT_EQ(status, 99) << "no output touched";
    EXPECT_TRUE(nas.Journal().empty());

    ASSERT_EQ(Notify(L"a&b", L"DEV-1", 5, 5), 0);
    const auto e = Last();
    EXPECT_NE(e.target.find("&lower=5&upper=5&user=a%26b&device_uid=DEV-1"), std::string::npos) << e.target;
    ASSERT_EQ(events.unCount, 1u);
    EXPECT_EQ(std::wstring(events.ppItems[0]->szTime), std::wstring(259, L'T'));
    EXPECT_EQ(std::wstring(events.ppItems[0]->szUser), L"a&b");
    EXPECT_EQ(std::wstring(events.ppItems[0]->lpValue), L"v1");

    ASSERT_EQ(Notify(nullptr, nullptr, 0, 3), 0) << "without a user or device: the global log";
    EXPECT_EQ(Last().target.find("&user="), std::string::npos);
    EXPECT_EQ(events.unCount, 0u);
}

TEST_F(NRXConfig, AccessListInternalSettingsAndErrors) {
    ASSERT_TRUE(nas.SetConfig(R"({"config_acl": [{"section": "Admin", "key": "manager mode", "value": "1"},)"
                              R"({"section": "Mails", "key": "all", "value": "1"}],)"
                              R"("internal_config": [{"key": "LAN_sync_port", "value": "4000"}]})"));
    NRX_TELVA_CONFIG_ACL_INFO flags{};
    ASSERT_EQ(NRXGetConfigACL(Info(), L"127.0.0.1", port, nullptr, &status, &flags), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(flags.bManagerMode, 1);
    EXPECT_EQ(flags.bMails, 1);
    EXPECT_EQ(flags.bUseManagerPassword, 0);

    NRX_TELVA_INTERNAL_CONFIG_ITEM_LIST internal{};
    ASSERT_EQ(NRXGetInternalConfigInfo(Info(), L"127.0.0.1", port, nullptr, &internal), 0);
    ASSERT_EQ(internal.unCount, 1u);
    EXPECT_EQ(internal.ppItems[0]->nKey, NRX_INTERNAL_LAN_SYNC_PORT);
    EXPECT_EQ(std::wstring(internal.ppItems[0]->lpValue), L"4000");
    NRXFreeInternalConfigItemList(&internal);

    telvatest::NasFault error = Fault(kSyncCgi, "orvel_get_config_acl");
    error.mergeJson = R"({"status": -3})";
    ASSERT_GT(nas.AddFault(error), 0);
    flags.bMails = 7;
    ASSERT_EQ(NRXGetConfigACL(Info(), L"127.0.0.1", port, nullptr, &status, &flags), 0);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(flags.bManagerMode, 0);
    EXPECT_EQ(flags.bMails, 0) << "an error status leaves every flag 0";

    error.mergeJson = R"({"status": 5})";
    ASSERT_GT(nas.AddFault(error), 0);
    EXPECT_EQ(NRXGetConfigACL(Info(), L"127.0.0.1", port, nullptr, &status, &flags), NRX_PARSE_XML_FAIL);
    EXPECT_TRUE(Logged(L"NRXGetConfigACL(127.0.0.1:" + std::to_wstring(port) + L") NRX_PARSE_XML_FAIL"));

    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_query_notify", 503)), 0);
    EXPECT_EQ(Notify(L"ann", nullptr, 0, 1), NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL);
    EXPECT_TRUE(
        Logged(L"NRXGetConfigNotifyInfo(127.0.0.1:" + std::to_wstring(port) + L") failed dwStatus(12)"));
}

} // namespace
