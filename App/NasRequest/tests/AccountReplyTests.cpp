// The account-service, login-session and LAN search replies: the device network's
// resources, the device lists, the aggregate reply of one device, the token replies, the
// login-page replies and a LAN peer's answer; and that no token reaches a log.
#include "AccountJson.h"
#include "LoggedReplyTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using AccountReply = nasreqtest::LoggedReplyTest;

constexpr char kNetwork[] = R"({"code":1013002,"result":{"resources":[)"
                            R"({"type":"skyrel","skyrel_id":"RELAY-1"},{"type":"skyrel_p2p"},)"
                            R"({"type":"lan_ip","protocol":"https","port":443,"ipv4":"192.168.1.5"},)"
                            R"({"type":"LAN_IP","protocol":"http","port":8080,"ipv4":"192.168.1.5"},)"
                            R"({"type":"lan_ip","protocol":"http","port":8080,"ipv4":"FE80::1"},)"
                            R"({"type":"lan_ip","protocol":"http","port":8080,"ipv4":"fe80::1"},)"
                            R"({"type":"wan_ip","protocol":"https","port":8443,"ipv6":"2001:db8::5"},)"
                            R"({"type":"ddns","protocol":"http","port":80,"host":"nas.example.net"},)"
                            R"({"type":"wan_ip","protocol":"ftp","port":21,"ipv4":"203.0.113.1"},)"
                            R"({"type":"tunnel","protocol":"http","port":9000},)"
                            R"({"type":"vpn","protocol":"http","port":1},)"
                            R"({"type":"lan_ip","protocol":"http","port":"80","ipv4":"10.0.0.1"}]}})";

TEST_F(AccountReply, DeviceNetworkResources) {
    COzidGetSkyrelInfoJson p;
    ASSERT_EQ(p.Parser(kNetwork), 1);
    EXPECT_EQ(p.m_nCode, 1013002);
    const OzidNetworkInfo& n = p.m_Info;
    EXPECT_EQ(n.nState, 4) << "the resources are read whatever the code";
    EXPECT_EQ(n.strSkyrelID, L"RELAY-1");
    EXPECT_EQ(n.bP2PAvailable, 1);
    EXPECT_EQ(n.nLanHttpsPort, 443);
    EXPECT_EQ(n.nLanHttpPort, 8080);
    ASSERT_EQ(n.LanIPv4.size(), 2u) << "one address once, whatever its case";
    EXPECT_EQ(n.LanIPv4[0], L"192.168.1.5");
    EXPECT_EQ(n.LanIPv4[1], L"FE80::1");
    ASSERT_EQ(n.IPv6.size(), 1u) << "a WAN resource with only ipv6 goes to the IPv6 list";
    EXPECT_EQ(n.IPv6[0], L"2001:db8::5");
    EXPECT_EQ(n.nWanHttpsPort, 8443);
    EXPECT_EQ(n.nWanHttpPort, 80);
    ASSERT_EQ(n.DdnsHostNames.size(), 1u);
    EXPECT_TRUE(n.WanIPv4.empty()) << "an ftp resource gives nothing";
    EXPECT_TRUE(Logged(L"COzidGetSkyrelInfoJson::Parser Unknown protocol type (ftp)"));
    EXPECT_TRUE(Logged(L"COzidGetSkyrelInfoJson::Parser Unknown IP type (vpn)"));
    EXPECT_FALSE(Logged(L"Unknown IP type (tunnel)"));

    EXPECT_EQ(p.Parser(R"({"result":{"resources":[]}})"), -1) << "no code";
    EXPECT_TRUE(p.m_Info.LanIPv4.empty()) << "reset before the read";
    ASSERT_EQ(p.Parser(R"({"code":1020027})"), 1);
    EXPECT_EQ(p.m_Info.nState, 1) << "1020027 is the device list's own state";
    // JSON that is no object reads, but names no answer: never the accepted one.
    ASSERT_EQ(p.Parser(kNetwork), 1);
    for (const char* body : {"[]", "null", "\"ok\""}) {
        ASSERT_EQ(p.Parser(body), 1) << body;
        EXPECT_EQ(p.m_nCode, -1) << body;
        EXPECT_EQ(p.m_Info.nState, OZID_STATE_FAILED) << body;
        COzidGetAllDeviceInfoJson list;
        ASSERT_EQ(list.Parser(body, 1), 1) << body;
        EXPECT_EQ(list.m_nState, OZID_STATE_FAILED) << body;
    }
}

TEST_F(AccountReply, DeviceListsAndTheirDevices) {
    COzidGetAllDeviceInfoJson none;
    ASSERT_EQ(none.Parser(R"({"code":1020027,"result":[{"device_id":"D"}]})", 1), 1);
    EXPECT_EQ(none.m_nState, 9);
    EXPECT_TRUE(none.m_Devices.empty());
    EXPECT_EQ(none.Parser(R"({"result":[]})", 1), -1);

    COzidGetAllDeviceInfoJson p;
    ASSERT_EQ(
        p.Parser(
            R"({"code":0,"result":[)"
            R"({"device_id":"D1","token":"DEVICE-TOKEN-SECRET","error":"0","info":{"device_type":"Brax NAS",)"
            R"("firmware_version":"5.0.1","host_name":"nas1","region":"chn","lan_ips":[{"name":"eth0",)"
            R"("ipv4":"192.168.1.5"}],"lan_gateway":{"ipv4":"192.168.1.1"}},)"
            R"("local_services":[{"service_name":"web","external_port":443,"internal_port":"80",)"
            R"("private":true,"published":1}],"local_users":[{"user_name":"ann"}],)"
            R"("permissions":{"basic_info":true,"remote_access":1},"model_info":{"name":"VN-400"}},)"
            R"({"device_id":"D2","error":"12"},)"
            R"({"device_id":"D3","info":{"device_type":"Brax","firmware_version":"h5.0.1"}},)"
            R"({"device_id":"D4","nickname":"Office","info":{"firmware_version":"5.0",)"
            R"("firmware_build_number":"20240101","firmware_number":"7","agent_version":"2"}}]})",
            2),
        1);
    EXPECT_EQ(p.m_nState, 0);
    ASSERT_EQ(p.m_Devices.size(), 3u) << "a device with a numeric error is skipped";
    const OzidDeviceRecord& d1 = p.m_Devices[0];
    EXPECT_EQ(d1.Info.strFirmwareVersion, L"h5.0.1");
    EXPECT_EQ(d1.Info.nRegion, 2);
    ASSERT_EQ(d1.Info.LanIPs.size(), 1u);
    EXPECT_EQ(d1.Info.LanIPs[0].strIPv4, L"192.168.1.5");
    EXPECT_EQ(d1.Info.LanGateway.strIPv4, L"192.168.1.1");
    ASSERT_EQ(d1.LocalServices.size(), 1u);
    EXPECT_EQ(d1.LocalServices[0].nExternalPort, 443);
    EXPECT_EQ(d1.LocalServices[0].nInternalPort, 0) << "a port as text is not read";
    EXPECT_EQ(d1.LocalServices[0].bPrivate, 1);
    EXPECT_EQ(d1.LocalServices[0].bPublished, 0) << "only a JSON boolean counts";
    ASSERT_EQ(d1.LocalUsers.size(), 1u);
    EXPECT_EQ(d1.Permissions.bBasicInfo, 1);
    EXPECT_EQ(d1.Permissions.bRemoteAccess, 0);
    EXPECT_EQ(d1.Firmware.strName, L"VN-400");
    EXPECT_EQ(d1.nListKind, 2);
    EXPECT_EQ(p.m_Devices[1].Info.strFirmwareVersion, L"h5.0.1") << "an h already there stays one";
    const OzidDeviceRecord& d4 = p.m_Devices[2];
    EXPECT_EQ(d4.Info.strHostName, L"Office");
    EXPECT_EQ(d4.Info.strFirmwareVersion, L"");
    EXPECT_EQ(d4.Info.strFirmwareBuildNumber, L"");
    EXPECT_EQ(d4.Info.strFirmwareNumber, L"");
    EXPECT_EQ(d4.Info.strAgentVersion, L"2");
    EXPECT_FALSE(Logged(L"DEVICE-TOKEN-SECRET"));
}

TEST_F(AccountReply, IdsTokensAndHostNamesArriveWholeOrNotAtAll) {
    const std::string fits(259, 'a'), over(260, 'b');
    const struct {
        const char* key;
        std::wstring OzidDeviceRecord::*field;
        size_t overLength; // what a text of 260 characters becomes
    } kRows[] = {
        {"device_id", &OzidDeviceRecord::strDeviceID, 0},
        {"user_id", &OzidDeviceRecord::strUserID, 0},
        {"domain_name", &OzidDeviceRecord::strDomainName, 0},
        {"token", &OzidDeviceRecord::strDeviceToken, 0},
        {"access_code", &OzidDeviceRecord::strAccessCode, 0},
        {"device_name", &OzidDeviceRecord::strDeviceName, 259}, // a name shown is only cut
    };
    for (const auto& row : kRows) {
        const std::string key = row.key;
        const std::string body = R"({"code":0,"result":[{")" + key + R"(":")" + fits + R"("},{")" + key +
                                 R"(":")" + over + R"("}]})";
        COzidGetAllDeviceInfoJson list;
        ASSERT_EQ(list.Parser(body.c_str(), 1), 1) << key;
        ASSERT_EQ(list.m_Devices.size(), 2u) << key;
        EXPECT_EQ((list.m_Devices[0].*row.field).size(), 259u) << key;
        EXPECT_EQ((list.m_Devices[1].*row.field).size(), row.overLength) << key;
    }
    COzidGetSkyrelInfoJson network;
    const std::string relay =
        R"({"code":0,"result":{"resources":[{"type":"skyrel","skyrel_id":")" + over + R"("}]}})";
    ASSERT_EQ(network.Parser(relay.c_str()), 1);
    EXPECT_EQ(network.m_Info.strSkyrelID, L"");
}

TEST_F(AccountReply, AggregateSectionsReadByTheirParsers) {
    COzidGetAllDeviceInfoJson devices;
    COzidGetSkyrelInfoJson network;
    COzidAPIGetPublicIPJson publicIP;
    COzidGetCloudInfoJson p;
    ASSERT_EQ(
        p.Parser(R"({"device":{"data":{"code":0},"status_code":200,"error":"bad data"},)"
                 R"("network":{"data":"{\"code\":1013001,\"result\":{\"resources\":[{\"type\":\"skyrel\",)"
                 R"(\"skyrel_id\":\"R\"}]}}","status_code":200},)"
                 R"("geo_info":{"data":"{\"code\":0,\"result\":{\"public_ip\":\"198.51.100.7\"}}"}})",
                 &devices, &network, &publicIP),
        1);
    EXPECT_TRUE(Logged(L"COzidGetCloudInfoJson COzidGetAllDeviceInfoJson data is null"));
    EXPECT_EQ(p.m_nDeviceInfoResult, -1);
    EXPECT_EQ(p.m_DeviceInfoStatus.m_nHttpStatusCode, 200) << "still read";
    EXPECT_EQ(p.m_DeviceInfoStatus.tszError, L"bad data");
    EXPECT_EQ(p.m_nSkyrelSettingResult, 1);
    EXPECT_EQ(p.m_SkyrelSettingStatus.m_nAPIReturnCode, 3);
    EXPECT_TRUE(Logged(L"COzidGetCloudInfoJson m_SkyrelSettingStatus API failed(3)"));
    EXPECT_EQ(network.m_Info.strSkyrelID, L"R");
    EXPECT_EQ(p.m_nPublicIPResult, 1);
    EXPECT_EQ(p.m_PublicIPStatus.m_nAPIReturnCode, 0);
    EXPECT_EQ(publicIP.m_strPublicIP, L"198.51.100.7");

    ASSERT_EQ(p.Parser(R"({"device":{"data":"{\"code\":0,\"result\":[{\"token\":\"TOKEN-IN-DATA\"}]}"},)"
                       R"("network":{"data":"not json"}})",
                       &devices, nullptr, nullptr),
              1);
    EXPECT_EQ(p.m_nDeviceInfoResult, 1);
    EXPECT_EQ(devices.m_Devices.size(), 1u);
    EXPECT_EQ(p.m_nSkyrelSettingResult, -1) << "a section without its parser is skipped";
    EXPECT_EQ(p.Parser("x", &devices, &network, &publicIP), -1);
    EXPECT_FALSE(Logged(L"TOKEN-IN-DATA"));
}

TEST_F(AccountReply, TokenRepliesAndPublicAddress) {
    COzidAPIAPPSigninJson token;
    ASSERT_EQ(token.Parser(R"({"access_token":"AT-1","token_type":"Bearer","refresh_token":"RT-1",)"
                           R"("expires_in":"3600"})"),
              1);
    EXPECT_EQ(token.GetAccessToken(), L"AT-1");
    EXPECT_EQ(token.GetRefreshToken(), L"RT-1");
    EXPECT_EQ(token.m_nExpiresIn, 3600);
    ASSERT_EQ(token.Parser(R"({"error":"invalid_grant","error_description":"expired"})"), 1);
    EXPECT_EQ(token.GetError(), L"invalid_grant");
    EXPECT_EQ(token.GetAccessToken(), L"");

    COzidGetTokenInfoJson info;
    ASSERT_EQ(info.Parser(R"({"user_id":"U1","user":{"display_name":"Ann","email":"ann@example.com"},)"
                          R"("expires_in":60})"),
              1);
    EXPECT_EQ(info.m_strDisplayName, L"Ann");
    EXPECT_EQ(info.m_strEmail, L"ann@example.com");
    EXPECT_EQ(info.m_strUserID, L"U1");

    COzidAPIGetPublicIPJson ip;
    ASSERT_EQ(ip.Parser(R"({"message":"m"})"), 1);
    EXPECT_EQ(ip.m_nCode, -1) << "no code: the reset value";
    EXPECT_FALSE(Logged(L"AT-1"));
    EXPECT_FALSE(Logged(L"RT-1"));
}

TEST_F(AccountReply, LoginPageRepliesAndLanSearch) {
    CGetQRCodeJson qr;
    ASSERT_EQ(qr.Parser(R"({"error_code":0,"data":{"auth_pass":1,"session":"SESS"}})", LOGIN_SESSION_QR_CODE),
              1);
    EXPECT_TRUE(Logged(L"CGetQRCodeJson Invalid qr_code"));
    EXPECT_EQ(qr.m_strCode, "");
    EXPECT_EQ(qr.m_strSession, "SESS");
    ASSERT_EQ(qr.Parser(R"({"data":{"auth_pass":1,"verify_code":"42"}})", LOGIN_SESSION_APPROVE), 1);
    EXPECT_EQ(qr.m_strCode, "42");
    EXPECT_TRUE(Logged(L"CGetQRCodeJson Invalid session"));
    ASSERT_EQ(qr.Parser(R"({"data":{"auth_pass":2,"qr_code":"Q"}})", LOGIN_SESSION_QR_CODE), 1);
    EXPECT_TRUE(Logged(L"CGetQRCodeJson Invalid auth_pass(2)"));
    EXPECT_EQ(qr.m_strCode, "");
    ASSERT_EQ(qr.Parser(R"({"error_code":5,"data":{"auth_pass":1,"qr_code":"Q"}})", LOGIN_SESSION_QR_CODE),
              1);
    EXPECT_TRUE(Logged(L"CGetQRCodeJson ErrorCode(5)"));
    EXPECT_EQ(qr.Parser("[1]", LOGIN_SESSION_QR_CODE), -1);

    CUserPasswordlessJson methods;
    ASSERT_EQ(methods.Parser(R"({"data":{"passwordless_en":1,"qrcode_en":"1"}})"), 1);
    EXPECT_EQ(methods.m_bPasswordlessEnabled, 1);
    EXPECT_EQ(methods.m_bQRCodeEnabled, 1);
    EXPECT_EQ(methods.m_bApproveLoginEnabled, 0);
    EXPECT_EQ(methods.m_bPasswordEnabled, 1) << "not said: password sign-in is on";
    for (const char* none : {R"({"error_code":3,"data":{"password_en":1}})", R"({"error_code":0})"}) {
        ASSERT_EQ(methods.Parser(none), 1);
        EXPECT_EQ(methods.m_bPasswordlessEnabled + methods.m_bQRCodeEnabled + methods.m_bApproveLoginEnabled +
                      methods.m_bPasswordEnabled,
                  0)
            << none << ": a reply without methods allows none";
    }
    EXPECT_EQ(methods.Parser("\"x\""), -1);

    CSearchEngineJson search;
    ASSERT_EQ(search.Parser(R"({"status":3,"user_uid_list":"U1,U2"})"), 1);
    EXPECT_EQ(search.m_nStatus, 3);
    EXPECT_EQ(search.m_strUserUIDList, L"");
    ASSERT_EQ(search.Parser(R"({"status":4,"user_uid_list":"U1,J\u00fcrgen"})"), 1);
    EXPECT_EQ(search.m_strUserUIDList, L"U1,J\u00fcrgen") << "decoded as UTF-8";

    EXPECT_EQ(IsStringInList(L"abc", {L"x", L"ABC"}), 1);
    EXPECT_EQ(IsStringInList(L"abc", {}), 0);
}

} // namespace
