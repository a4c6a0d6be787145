// What the account requests read without a server: token bodies the JSON reader balks
// at, the relay library's aggregate cloud information of one device (its parts, their
// statuses and the lists handed out), and the release of what was handed out.
#include "OzidDeviceAPI.h"

#include "Debug.h"
#include "JsonText.h"
#include "NRXShareLog.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(OzidReply, OutlandishTokenBodiesAreUnreadOrClampedNeverACrash) {
    struct Case {
        const char* name;
        std::string body;
        int result;
    } cases[] = {
        {"empty", "", -1},
        {"JSON but no object: read, nothing in it", R"(["access_token"])", 1},
        {"cut short", R"({"user_id":)", -1},
        // The JSON reader throws past its nesting limit.
        {"deep nesting", R"({"a":)" + std::string(5000, '[') + std::string(5000, ']') + "}", -1},
        {"numbers beyond 64 bits signed",
         R"({"user_id":18446744073709551615,"expires_in":18446744073709551615})", 1},
    };
    for (const Case& c : cases) {
        COzidAPIAPPSigninJson token;
        EXPECT_EQ(token.Parser(c.body.c_str()), c.result) << c.name;
        EXPECT_TRUE(token.GetAccessToken().empty()) << c.name;
        COzidGetTokenInfoJson info;
        EXPECT_EQ(info.Parser(c.body.c_str()), c.result) << c.name;
    }
    COzidGetTokenInfoJson info;
    ASSERT_EQ(info.Parser(R"({"user_id":18446744073709551615,"expires_in":4294967301})"), 1);
    EXPECT_EQ(info.m_strUserID, L"18446744073709551615");
    EXPECT_EQ(info.m_nExpiresIn, INT_MAX) << "clamped, not cut to its low 32 bits";
    ASSERT_EQ(info.Parser(R"({"expires_in":-9223372036854775808})"), 1);
    EXPECT_EQ(info.m_nExpiresIn, INT_MIN);
}

// One part of the aggregate text: the embedded reply as a string, its HTTP status and
// the relay library's error text.
Json::Value Part(const std::string& data, int status = 200, const std::string& error = "") {
    Json::Value part;
    part["data"] = data;
    part["status_code"] = status;
    part["error"] = error;
    return part;
}

constexpr char kDevices[] = R"({"code":0,"result":[{"device_id":"D-1","device_name":"Home",)"
                            R"("token":"device-token-1","local_users":[{"user_name":"ann"}]},)"
                            R"({"device_id":"D-2","device_name":"Office"}]})";
constexpr char kNetwork[] = R"({"code":0,"result":{"resources":[{"type":"skyrel","skyrel_id":"RELAY-1"},)"
                            R"({"type":"skyrel_p2p"},)"
                            R"({"type":"lan_ip","protocol":"https","port":443,"ipv4":"192.168.1.5"},)"
                            R"({"type":"lan_ip","protocol":"http","port":8080,"ipv4":""},)"
                            R"({"type":"ddns","protocol":"https","port":8443,"host":"nas.example.net"}]}})";

std::string Aggregate(const Json::Value& device, const Json::Value& network, const Json::Value& geo) {
    Json::Value root(Json::objectValue);
    if (!device.isNull())
        root["device"] = device;
    if (!network.isNull())
        root["network"] = network;
    if (!geo.isNull())
        root["geo_info"] = geo;
    return telvatest::WriteJson(root);
}

class OzidCloudInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::CaptureDebugOutput(true);
        NRXShareUpdateDebugLevel(3, 0, FALSE);
    }
    void TearDown() override {
        FreeOzidDeviceInfoList(count, &devices);
        FreeOzidCloudInfo(&info);
        NRXShareUpdateDebugLevel(0, 0, FALSE);
        win32test::CaptureDebugOutput(false);
    }
    int Read(const std::string& text) {
        FreeOzidDeviceInfoList(count, &devices);
        count = 0;
        FreeOzidCloudInfo(&info);
        info = OzidCloudInfo{};
        info.nSkyrelStatus = 77; // the mark of a record the call did not touch
        return OzidAPIGetCloudInfo(text.c_str(), &count, &devices, &deviceResult, &deviceCode, &info,
                                   &skyrelResult, &skyrelCode);
    }
    static bool Logged(const std::wstring& text) { return telvatest::DebugOutputHas(text); }

    DWORD count = 0;
    OzidDeviceRecord** devices = nullptr;
    OzidCloudInfo info{};
    DWORD deviceResult = 0, skyrelResult = 0;
    int deviceCode = 0, skyrelCode = 0;
};

TEST_F(OzidCloudInfoTest, EveryPartReadGivesTheDevicesAndTheRelaySettings) {
    ASSERT_EQ(Read(Aggregate(Part(kDevices), Part(kNetwork), Part(R"({"code":0})"))), 0);
    EXPECT_EQ(deviceResult, 0u);
    EXPECT_EQ(skyrelResult, 0u);
    EXPECT_EQ(deviceCode, 0);
    EXPECT_EQ(skyrelCode, 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(devices[0]->strDeviceID, L"D-1");
    EXPECT_EQ(devices[0]->nListKind, 1);
    ASSERT_EQ(devices[0]->LocalUsers.size(), 1u) << "the record took its lists along";
    EXPECT_EQ(devices[1]->strDeviceName, L"Office");

    EXPECT_EQ(info.nSkyrelStatus, 0);
    EXPECT_EQ(info.bP2PAvailable, 1);
    EXPECT_STREQ(info.szSkyrelID, L"RELAY-1");
    ASSERT_EQ(info.dwLanIPv4Count, 1u) << "the empty address is not stored";
    EXPECT_STREQ(info.lppLanIPv4[0], L"192.168.1.5");
    ASSERT_EQ(info.dwDdnsCount, 1u);
    EXPECT_STREQ(info.lppDdnsHostNames[0], L"nas.example.net");
    EXPECT_EQ(info.nLanHttpsPort, 443);
    EXPECT_EQ(info.nLanHttpPort, 8080);
    EXPECT_EQ(info.nWanHttpsPort, 8443);
    EXPECT_FALSE(Logged(L"device-token-1")) << "a device's token never reaches a log";
}

TEST_F(OzidCloudInfoTest, PartsStatusesAndWhatTheyLeaveAlone) {
    const Json::Value none;
    struct Case {
        const char* name;
        std::string text;
        int result;
        DWORD deviceResult, skyrelResult;
        int deviceCode, skyrelCode;
        bool networkFilled;
        const wchar_t* line;
    } cases[] = {
        {"not JSON", "relay error", 14, 14, 14, -1, -1, false, L"OzidAPIGetCloudInfo: Parser failed"},
        {"device part 505", Aggregate(Part(kDevices, 505), none, none), 0, 12, 14, 0, -1, false,
         L"OzidAPIGetCloudInfo: m_DeviceInfoStatus.m_nHttpStatusCode(505)"},
        {"device part 504", Aggregate(Part(kDevices, 504), none, none), 0, 0, 14, 0, -1, false, nullptr},
        {"device part 400", Aggregate(Part(kDevices, 400), none, none), 0, 0, 14, 0, -1, false, nullptr},
        {"device part 401", Aggregate(Part(kDevices, 401), none, none), 0, 10, 14, 0, -1, false, nullptr},
        {"network part 407", Aggregate(none, Part(kNetwork, 407), none), 0, 14, 11, -1, 0, true, nullptr},
        {"network part error", Aggregate(none, Part(kNetwork, 200, "relay timed out"), none), 0, 14, 14, -1,
         0, true, L"OzidAPIGetCloudInfo: m_SkyrelSettingStatus.tszError(relay timed out)"},
        {"device part not JSON", Aggregate(Part("<html>"), none, none), 0, 14, 14, -1, -1, false, nullptr},
        {"device code 1013001", Aggregate(Part(R"({"code":1013001})"), none, none), 0, 0, 14, 3, -1, false,
         L"OzidAPIGetCloudInfo: m_DeviceInfoStatus.m_nAPIReturnCode(3)"},
        {"public-IP part 407", Aggregate(none, none, Part(R"({"code":0})", 407)), 0, 14, 14, -1, -1, false,
         L"OzidAPIGetCloudInfo: m_PublicIPStatus.m_nHttpStatusCode(407)"},
    };
    for (const Case& c : cases) {
        win32test::ClearDebugOutput();
        EXPECT_EQ(Read(c.text), c.result) << c.name;
        EXPECT_EQ(deviceResult, c.deviceResult) << c.name;
        EXPECT_EQ(skyrelResult, c.skyrelResult) << c.name;
        EXPECT_EQ(deviceCode, c.deviceCode) << c.name;
        EXPECT_EQ(skyrelCode, c.skyrelCode) << c.name;
        EXPECT_EQ(info.nSkyrelStatus, c.networkFilled ? 0 : 77)
            << c.name << ": untouched without a network part";
        EXPECT_EQ(count, c.deviceCode == 0 ? 2u : 0u) << c.name << ": devices only for a device code of 0";
        if (c.line) {
            EXPECT_TRUE(Logged(c.line)) << c.name;
        }
    }
}

TEST_F(OzidCloudInfoTest, ReleasingTwiceOrNothingIsHarmless) {
    ASSERT_EQ(Read(Aggregate(Part(kDevices), Part(kNetwork), Json::Value())), 0);
    ASSERT_EQ(count, 2u);
    FreeOzidDeviceInfoList(count, &devices);
    EXPECT_EQ(devices, nullptr);
    EXPECT_EQ(count, 2u) << "the count is the caller's";
    FreeOzidDeviceInfoList(count, &devices) /* a stale count over an absent array */;
    FreeOzidDeviceInfoList(5, nullptr);

    FreeOzidCloudInfo(&info);
    EXPECT_EQ(info.lppLanIPv4, nullptr);
    EXPECT_EQ(info.lppDdnsHostNames, nullptr);
    EXPECT_EQ(info.dwLanIPv4Count, 1u) << "counts stay";
    FreeOzidCloudInfo(&info);
    FreeOzidCloudInfo(nullptr);
    // Under AddressSanitizer a leak or a second release of any of these fails the run.
}

} // namespace
