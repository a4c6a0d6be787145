// The sharing manager's device-configuration calls against the emulator, through the
// scripted engine's copies of a NAS tree's endpoint: their refusals, which of them repeat
// a request the NAS did not answer, and the codes their callers see.
#include "ShareConfigCalls.h"

#include "FakeNorb.h"
#include "NasRequestTest.h"

#include "PathMap.h"
#include "ShareManagerService.h"
#include "Text.h"

#include <atomic>

namespace {

using nasreqtest::kSyncCgi;

class ShareConfig : public nasreqtest::NasRequestTest {
protected:
    void SetUp() override {
        NasRequestTest::SetUp();
        const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port);
        script.AddNas(url, win32::PosixToWindowsPath(ScratchFolder("tree")), win32::Utf8ToWide(sid));
        ASSERT_EQ(NorbOpenConnection(4, 0, url.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1, 4,
                                     L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"",
                                     nullptr, FALSE, nullptr, 1, nullptr, 0, &target.hEngineConnection,
                                     nullptr, nullptr),
                  0);
        target.strHost = L"127.0.0.1";
        target.wPort = static_cast<USHORT>(port);
    }
    void TearDown() override {
        if (target.hEngineConnection)
            NorbCloseConnection(&target.hEngineConnection, 1);
        NasRequestTest::TearDown();
    }
    size_t Sent(const std::string& func) {
        size_t n = 0;
        for (const auto& e : nas.Journal())
            n += e.func == func ? 1 : 0;
        return n;
    }

    fakenorb::Script script;
    ShareCallTarget target;
    std::atomic<BOOL> enabled{TRUE};
    CShareConfigCalls calls{[this] { return enabled.load(); }};
};

TEST_F(ShareConfig, RefusalsSendNothing) {
    std::vector<NasConfigItem> items;
    std::vector<ConfigNotifyEvent> events;
    NRX_TELVA_CONFIG_ACL_INFO flags{};
    EXPECT_EQ(calls.GetDeviceConfigInfo(target, L"", 3, 0, items, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(calls.SetDeviceConfigInfo(target, L"local-1", L"ann", L"", 2, {}, nullptr),
              ERROR_INVALID_PARAMETER)
        << "an empty list";
    EXPECT_EQ(calls.GetConfigNotifyInfo(target, L"", L"", 5, 4, events, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(calls.SetUserPolicy(target, 17, nullptr), ERROR_INVALID_PARAMETER);
    ShareCallTarget none = target;
    none.hEngineConnection = nullptr;
    EXPECT_EQ(calls.GetConfigACLInfo(none, flags, nullptr), ERROR_NOT_SUPPORTED) << "no engine connection";
    enabled = FALSE;
    EXPECT_EQ(calls.GetConfigACLInfo(target, flags, nullptr), ERROR_NOT_SUPPORTED) << "sharing not enabled";
    EXPECT_TRUE(Logged(L"CShareManager::GetConfigACLInfo !IsShareEnable()"));
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(ShareConfig, ReadsAreRepeatedByTheirTriesTheSaveNever) {
    NRX_TELVA_CONFIG_ACL_INFO flags{};
    telvatest::NasFault busy = Fault(kSyncCgi, "orvel_get_config_acl", 503);
    busy.count = 1;
    ASSERT_GT(nas.AddFault(busy), 0);
    EXPECT_EQ(calls.GetConfigACLInfo(target, flags, nullptr), 0) << "the second attempt is answered";
    EXPECT_EQ(Sent("orvel_get_config_acl"), 2u);
    busy.count = 0;
    ASSERT_GT(nas.AddFault(busy), 0);
    EXPECT_EQ(calls.GetConfigACLInfo(target, flags, nullptr), SHARE_RESULT_SERVICE_UNAVAILABLE)
        << "the access list is a query the polling retries";
    EXPECT_EQ(Sent("orvel_get_config_acl"), 4u) << "two tries";
    EXPECT_TRUE(Logged(L"CShareManager::GetConfigACLInfo dwParsingRet(12) retry(1)"));

    telvatest::NasFault notifyBusy = Fault(kSyncCgi, "orvel_query_notify", 503);
    notifyBusy.count = 0;
    ASSERT_GT(nas.AddFault(notifyBusy), 0);
    std::vector<ConfigNotifyEvent> events;
    EXPECT_EQ(calls.GetConfigNotifyInfo(target, L"local-1", L"ann", 1, 5, events, nullptr), -1);
    EXPECT_EQ(Sent("orvel_query_notify"), 3u) << "three tries";
    EXPECT_TRUE(Logged(L"CShareManager::GetConfigNotifyInfo dwParsingRet(12) retry(2)"));
    EXPECT_TRUE(Logged(L"CShareManager::GetConfigNotifyInfo dwParsingRet(12) retry(1)"));

    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_save_device_config", 503)), 0);
    EXPECT_EQ(calls.SetDeviceConfigInfo(target, L"local-1", L"ann", L"", 2, {{1, L"1", 0}}, nullptr), -1);
    EXPECT_EQ(Sent("orvel_save_device_config"), 1u) << "a save is never repeated";
}

TEST_F(ShareConfig, NoConfigurationUnreachableAndCancelledAsTheCallersSeeThem) {
    std::vector<NasConfigItem> items{{8, L"stale", 0}};
    EXPECT_EQ(calls.GetDeviceConfigInfo(target, L"local-1", 3, 1, items, nullptr), ERROR_FILE_NOT_FOUND)
        << "the NAS keeps no configuration for the device";
    EXPECT_TRUE(items.empty());
    ASSERT_EQ(calls.SetDeviceConfigInfo(target, L"local-1", L"ann", L"", 2, {{2, L"4", 0}}, nullptr), 0);
    ASSERT_EQ(calls.GetDeviceConfigInfo(target, L"local-1", 2, 1, items, nullptr), 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].nItem, NRX_CONFIG_ITEM_CONFLICT_POLICY);
    EXPECT_EQ(items[0].strValue, L"4");

    LONG cancel = 1;
    int verdict = 7;
    EXPECT_EQ(calls.AuthConfigPassword(target, L"pw", &verdict, &cancel), ERROR_REQUEST_ABORTED);
    EXPECT_EQ(verdict, 7);

    ShareCallTarget closed = target;
    closed.wPort = 1; // nothing listens there
    std::vector<ConfigNotifyEvent> events;
    EXPECT_EQ(calls.GetConfigNotifyInfo(closed, L"local-1", L"ann", 0, 10, events, nullptr),
              ERROR_BAD_NETPATH)
        << "the NAS unreachable while the network is up";
}

// The notify log's events this device and user act on; a share event concerns everyone.
TEST_F(ShareConfig, OnlyOwnEventsAndShareEventsAreKept) {
    struct Case {
        int action;
        const wchar_t* user;
        const wchar_t* device;
        bool kept;
        const wchar_t* line; // logged when dropped
    };
    const Case cases[] = {
        {0, L"ANN", L"LOCAL-1", true, nullptr},
        {0, L"ann", L"other-device", false, L"strDeviceUID not equal(local-1)(other-device)"},
        {0, L"bob", L"local-1", false, L"strUsername not equal(ann)(bob)"},
        {5, L"bob", L"dev-b", true, nullptr},
    };
    for (const Case& c : cases) {
        ConfigNotifyEvent e;
        e.nAction = c.action;
        e.strUser = c.user;
        e.strDeviceUID = c.device;
        EXPECT_EQ(CShareConfigCalls::KeepNotifyEvent(L"local-1", L"ann", e), c.kept)
            << c.user << " " << c.device;
        if (c.line) {
            EXPECT_TRUE(Logged(std::wstring(L"CShareManager::GetConfigNotifyInfo ") + c.line));
        }
    }
    ConfigNotifyEvent foreign;
    foreign.strUser = L"bob";
    foreign.strDeviceUID = L"dev-b";
    EXPECT_TRUE(CShareConfigCalls::KeepNotifyEvent(L"", L"", foreign)) << "the global log is everyone's";
}

} // namespace
