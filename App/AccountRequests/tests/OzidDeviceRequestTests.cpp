// The device requests against the emulator playing the device service: the three steps
// of the full list and what one failed step leaves, the search by name with the service's
// answer codes, and one device's relay settings and addresses.
#include "OzidDeviceAPI.h"
#include "OzidRequestTest.h"

#include <functional>

namespace {

using ozidtest::kVersion;
using telvatest::NasFault;

constexpr char kOwn[] = "/v1.1/device";
constexpr char kOrg[] = "/v1.2/device";
constexpr char kSearch[] = "/v1.1/device/search";
constexpr char kNetwork[] = "/v1.1/device/{device_id}/network";
constexpr wchar_t kAccessToken[] = L"user-token-1";

class OzidDevices : public ozidtest::OzidRequestTest {
protected:
    std::string AccountConfig() const override {
        return R"({"account": {"tokens": {"user-token-1": {"user_id": "u1"}}, "devices": [
            {"device_id": "D-own", "device_name": "Home NAS", "token": "device-token-own",
             "local_services": [{"service_name": "DorviManager", "external_port": 8080}],
             "network": [{"type": "skyrel", "skyrel_id": "RELAY-OWN"}, {"type": "skyrel_p2p"},
                         {"type": "lan_ip", "protocol": "https", "port": 443, "ipv4": "192.168.1.5"},
                         {"type": "lan_ip", "protocol": "http", "port": 8080, "ipv4": "192.168.1.5"},
                         {"type": "lan_ip", "protocol": "http", "port": 8080, "ipv4": ""},
                         {"type": "wan_ip", "protocol": "https", "port": 8443, "ipv4": "203.0.113.7"},
                         {"type": "wan_ip", "protocol": "http", "port": 8081, "ipv6": "2001:db8::7"},
                         {"type": "ddns", "protocol": "https", "port": 8443, "host": "home.example.net"},
                         {"type": "ddns", "protocol": "https", "port": 8443, "host": "HOME.example.net"}]},
            {"device_id": "D-shared", "device_name": "a b&c", "source": "shared", "token": "device-token-shared"},
            {"device_id": "D-org", "device_name": "Org NAS", "source": "org"}]}})";
    }
    void TearDown() override {
        FreeOzidDeviceInfoList(count, &devices);
        FreeOzidCloudInfo(&info);
        OzidRequestTest::TearDown();
    }

    int All() {
        FreeOzidDeviceInfoList(count, &devices);
        apiStatus = -7;
        return OzidAPIGetAllDeviceInfo(host.c_str(), kAccessToken, kVersion, 0, nullptr, nullptr, nullptr,
                                       nullptr, &apiStatus, &count, &devices);
    }
    int ByName(LPCWSTR name, LPCWSTR token = kAccessToken) {
        FreeOzidDeviceInfoList(count, &devices);
        apiStatus = -7;
        return OzidAPIGetDeviceInfoByName(host.c_str(), token, name, kVersion, 0, nullptr, nullptr, nullptr,
                                          nullptr, &apiStatus, &count, &devices);
    }
    int Relay(LPCWSTR deviceId) {
        FreeOzidCloudInfo(&info);
        return OzidAPIGetSkyrelSetting(host.c_str(), kAccessToken, deviceId, kVersion, 0, nullptr, nullptr,
                                       nullptr, nullptr, &info);
    }
    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (DWORD i = 0; i < count; ++i)
            kinds.push_back(devices[i]->nListKind);
        return kinds;
    }

    DWORD count = 0;
    OzidDeviceRecord** devices = nullptr;
    int apiStatus = 0;
    OzidCloudInfo info{};
};

TEST_F(OzidDevices, TheFullListAsksThreeTimesAndKeepsWhatItGot) {
    ASSERT_EQ(All(), 0);
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(apiStatus, 0);
    EXPECT_EQ(devices[0]->strDeviceID, L"D-own");
    ASSERT_EQ(devices[0]->LocalServices.size(), 1u);
    EXPECT_EQ(devices[0]->LocalServices[0].nExternalPort, 8080);
    auto journal = nas.Journal("https");
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].target, "/v1.1/device");
    EXPECT_EQ(journal[1].target, "/v1.1/device/sharedtome");
    EXPECT_EQ(journal[2].target,
              "/v1.2/device?access_token=user-token-1&offset=0&limit=200&organization_id=all");
    for (const auto& e : journal) {
        EXPECT_EQ(e.method, "GET");
        EXPECT_EQ(e.outcome, "served") << e.target << ": " << e.reason;
        EXPECT_EQ(e.Header("Authorization"), "Bearer user-token-1");
        ExpectHeaderSet(e);
    }

    // A step that fails is logged; the others still count.
    NasFault drop = Fault(kOwn);
    drop.drop = true;
    ASSERT_GT(nas.AddFault(drop), 0);
    EXPECT_EQ(All(), 0);
    EXPECT_EQ(Kinds(), (std::vector<int>{2, 3}));

    win32test::ClearDebugOutput();
    ASSERT_GT(nas.AddFault(Fault(kOrg, 503)), 0);
    EXPECT_EQ(All(), 12) << "the last step's outcome";
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2})) << "and the devices of the steps before";
    EXPECT_TRUE(Logged(
        L"OzidAPIGetAllDeviceInfo(Orgnization): NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL(statusCode=503)"));

    ASSERT_GT(nas.AddFault(Body(kOrg, R"({"code":1013001})")), 0);
    EXPECT_EQ(All(), 1013001) << "a refusal of the last step is its code";
    EXPECT_EQ(apiStatus, 3);
    EXPECT_EQ(count, 2u);

    ASSERT_GT(nas.AddFault(Fault(kOwn, 404)), 0);
    EXPECT_EQ(All(), 0);
    EXPECT_TRUE(Logged(L"OzidAPIGetAllDeviceInfo: NRX_PARSE_XML_CGI_NOT_FOUND(statusCode=404)"));

    // A token the service does not know: every step refused, nothing handed out.
    FreeOzidDeviceInfoList(count, &devices);
    EXPECT_EQ(OzidAPIGetAllDeviceInfo(host.c_str(), L"stale", kVersion, 0, nullptr, nullptr, nullptr, nullptr,
                                      &apiStatus, &count, &devices),
              10);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(devices, nullptr);
}

TEST_F(OzidDevices, SearchByNameAndTheServicesAnswers) {
    ASSERT_EQ(ByName(L"a b&c"), 0) << "the name arrives whole";
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(devices[0]->strDeviceID, L"D-shared");
    EXPECT_EQ(devices[0]->nListKind, 1);
    EXPECT_EQ(apiStatus, 0);
    EXPECT_EQ(nas.Journal("https").back().target, "/v1.1/device/search?device_name=a%20b%26c");

    win32test::ClearDebugOutput();
    EXPECT_EQ(ByName(L"nobody"), 1020027);
    EXPECT_EQ(apiStatus, 9);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Logged(L"OzidAPIGetDeviceInfoByName: API result not OK(1020027)"));

    struct Case {
        const char* name;
        int status;
        const char* body; // null: the service's own reply under a fault status
        int result;
        int apiStatus;
        DWORD devices;
    } cases[] = {
        {"code 1013001", 0, R"({"code":1013001})", 1013001, 3, 0},
        {"400 with code 0 is read", 400, R"({"code":0,"result":[{"device_id":"X1"},{"device_id":"X2"}]})", 0,
         0, 2},
        {"401", 401, nullptr, 10, -7, 0},
        {"404", 404, nullptr, 10, -7, 0},
        {"407", 407, nullptr, 11, -7, 0},
        {"505", 505, nullptr, 12, -7, 0},
        {"200 empty", 0, "", 14, -7, 0},
    };
    for (const auto& c : cases) {
        ASSERT_GT(nas.AddFault(c.body ? Body(kSearch, c.body, c.status) : Fault(kSearch, c.status)), 0);
        EXPECT_EQ(ByName(L"Home NAS"), c.result) << c.name;
        EXPECT_EQ(apiStatus, c.apiStatus) << c.name;
        EXPECT_EQ(count, c.devices) << c.name;
    }
    EXPECT_EQ(ByName(L"Home NAS", L"stale"), 10) << "the service's 401 for a token it does not know";
    EXPECT_EQ(ByName(nullptr), 8);
    EXPECT_EQ(ByName(L"Home NAS", L""), 8);
}

TEST_F(OzidDevices, RelaySettingsAndAddressesOfOneDevice) {
    ASSERT_EQ(Relay(L"D-own"), 0);
    EXPECT_EQ(nas.Journal("https").back().target, "/v1.1/device/D-own/network");
    EXPECT_EQ(info.nSkyrelStatus, 0);
    EXPECT_STREQ(info.szSkyrelID, L"RELAY-OWN");
    EXPECT_EQ(info.bP2PAvailable, 1);
    ASSERT_EQ(info.dwLanIPv4Count, 1u) << "repeated and empty addresses are stored once, or not at all";
    EXPECT_STREQ(info.lppLanIPv4[0], L"192.168.1.5");
    ASSERT_EQ(info.dwWanIPv4Count, 1u);
    EXPECT_STREQ(info.lppWanIPv4[0], L"203.0.113.7");
    ASSERT_EQ(info.dwIPv6Count, 1u);
    EXPECT_STREQ(info.lppIPv6[0], L"2001:db8::7");
    ASSERT_EQ(info.dwDdnsCount, 1u);
    EXPECT_EQ(info.nLanHttpPort, 8080);
    EXPECT_EQ(info.nLanHttpsPort, 443);
    EXPECT_EQ(info.nWanHttpPort, 8081);
    EXPECT_EQ(info.nWanHttpsPort, 8443);

    // The service's refusal is read: 0, with the answer in the record.
    ASSERT_EQ(Relay(L"unknown"), 0);
    EXPECT_EQ(info.nSkyrelStatus, 4);
    EXPECT_EQ(info.szSkyrelID[0], 0) << "cleared first";
    EXPECT_EQ(info.dwLanIPv4Count, 0u);

    ASSERT_EQ(Relay(L""), 0);
    EXPECT_EQ(nas.Journal("https").back().target, "/v1.1/device//network");
    ASSERT_EQ(Relay(nullptr), 0);
    ASSERT_EQ(Relay(L"a/b?c"), 0);
    EXPECT_EQ(nas.Journal("https").back().target, "/v1.1/device/a%2Fb%3Fc/network")
        << "an id stays one segment";

    struct Case {
        int status;
        const char* body;
        int result;
    } cases[] = {{400, nullptr, 10}, {407, nullptr, 11}, {504, nullptr, 12}, {0, "", 14}, {0, "{}", 14}};
    for (const auto& c : cases) {
        ASSERT_GT(nas.AddFault(c.body ? Body(kNetwork, c.body) : Fault(kNetwork, c.status)), 0);
        EXPECT_EQ(Relay(L"D-own"), c.result) << c.status;
    }
    EXPECT_EQ(OzidAPIGetSkyrelSetting(host.c_str(), kAccessToken, L"D-own", kVersion, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              8);
}

} // namespace
