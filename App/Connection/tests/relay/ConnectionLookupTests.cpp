// The account-service look-up of a cloud device name and the access token: what is asked
// and when, the candidates and ports the answers give, the relay attempts the option mask
// allows, and what a refused token does to the stored tokens.
#include "RelayFixture.h"

#include "ConfigKey.h"
#include "Clock.h"

namespace {

class LookupTest : public relaytest::RelayTest {
protected:
    std::string Devices() const override {
        return R"([{"device_id": "D-1", "device_name": "nas1",
                    "info": {"lan_gateway": {"ipv4": "192.168.7.1"}, "lan_ips": [{"ipv4": "192.168.7.20"}],
                             "wan_ips": [{"ipv4": "198.51.100.4"}]},
                    "network": [{"type": "skyrel", "skyrel_id": "D-1"}, {"type": "skyrel_p2p"},
                                {"type": "lan_ip", "protocol": "http", "port": 5000, "ipv4": "192.168.7.20"},
                                {"type": "lan_ip", "protocol": "https", "port": 5001, "ipv4": "192.168.7.21"},
                                {"type": "wan_ip", "protocol": "http", "port": 8080, "ipv4": "198.51.100.4"},
                                {"type": "wan_ip", "protocol": "https", "port": 8443, "ipv4": "198.51.100.4"},
                                {"type": "ddns", "protocol": "https", "port": 8443, "host": "nas1.example.net"},
                                {"type": "ddns", "protocol": "https", "port": 8443, "host": "nas1.vorn-relays.cn"}]},
                   {"device_id": "D-2", "device_name": "nas2",
                    "local_services": [{"service_name": "Secured DorviManager", "internal_port": 5001,
                                        "external_port": 8443},
                                       {"service_name": "Other", "internal_port": 7000}],
                    "network": [{"type": "skyrel", "skyrel_id": "D-2"}]}])";
    }
    void SetUp() override {
        RelayTest::SetUp();
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, L"Main page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        m_window->m_hMainPage = m_page.GetSafeHwnd();
    }
    void TearDown() override {
        RelayTest::TearDown();
        m_page.DestroyWindow();
    }

    BOOL LookUp(CTelvaConnection& c, DWORD mask, const CString& address, CString* host = nullptr,
                USHORT* port = nullptr) {
        RelayOpenArgs args;
        args.strUserName = L"ann";
        args.strPassword = L"secret";
        args.wPort = 5000;
        int result = 0;
        return c.GetDeviceInformationV11(mask, 4, 0, address, args, host, port, nullptr, &result);
    }
    size_t Searches() const { return AccountRequests("/v1.1/device/search").size(); }
    static const PingAddressEntry* Entry(const CTelvaConnection& c, const CString& address) {
        for (const PingAddressEntry& e : c.m_Addresses)
            if (e.strAddress.CompareNoCase(address) == 0)
                return &e;
        return nullptr;
    }

    CWnd m_page;
};

TEST_F(LookupTest, ANameWithoutADeviceBeforeItsFirstDotAsksNothing) {
    CTelvaConnection& c = RelayConnection();
    EXPECT_FALSE(LookUp(c, 0x10, L".vorn-relays.com"));
    EXPECT_FALSE(LookUp(c, 0x10, L"nas1.example.net")) << "not under the maker's domains";
    EXPECT_EQ(Searches(), 0u);
    EXPECT_EQ(c.m_unDeviceLookupCount, 0u);
}

TEST_F(LookupTest, TheDeviceGivesCandidatesAndPortsAndTheLookUpWaitsTenMinutes) {
    CTelvaConnection& c = RelayConnection();
    c.m_strDeviceID.Empty();
    c.m_nSupportKolm = -1;
    c.m_Addresses.clear();
    EXPECT_FALSE(LookUp(c, 0, L"nas1.vorn-relays.com")) << "mask 0: no tunnel";
    EXPECT_EQ(Searches(), 1u) << "the cloud information alone";
    EXPECT_EQ(AccountRequests("/oauth/token").size(), 0u);
    EXPECT_EQ(c.m_pKolmSession, nullptr);
    EXPECT_EQ(Logged(L"[LOGINLOG] Kolm start"), 0);
    EXPECT_EQ(c.m_strDeviceID, L"D-1");
    EXPECT_EQ(c.m_nSupportKolm, 1);
    EXPECT_EQ(c.m_strForwardedFor, L"198.51.100.4");

    struct Expected {
        const wchar_t* address;
        int kind, type;
    } expected[] = {{L"192.168.7.1", 1, 1},
                    {L"192.168.7.20", 1, 1},
                    {L"192.168.7.21", 1, 1},
                    {L"198.51.100.4", 2, 2},
                    {L"nas1.example.net", 2, 9}};
    for (const Expected& e : expected) {
        const PingAddressEntry* entry = Entry(c, e.address);
        ASSERT_NE(entry, nullptr) << CString(e.address).GetString();
        EXPECT_EQ(entry->nKind, e.kind) << CString(e.address).GetString();
        EXPECT_EQ(entry->nType, e.type) << CString(e.address).GetString();
    }
    EXPECT_EQ(Entry(c, L"nas1.vorn-relays.cn"), nullptr) << "the second region's names are left out";
    EXPECT_EQ(c.m_usInternalHttpPort, 5000);
    EXPECT_EQ(c.m_usInternalHttpsPort, 5001);
    EXPECT_EQ(c.m_usExternalHttpPort, 8080);
    EXPECT_EQ(c.m_usExternalHttpsPort, 8443);

    const size_t listed = c.m_Addresses.size();
    EXPECT_FALSE(LookUp(c, 0, L"nas1.vorn-relays.com"));
    EXPECT_EQ(Searches(), 1u) << "within ten minutes nothing is asked";
    EXPECT_EQ(c.m_Addresses.size(), listed);
    win32test::AdvanceClock(600001);
    EXPECT_FALSE(LookUp(c, 0, L"nas1.vorn-relays.com"));
    EXPECT_EQ(Searches(), 2u);
}

TEST_F(LookupTest, TheSecuredServiceAloneGivesOnlyTheHttpsPorts) {
    CTelvaConnection& c = RelayConnection();
    c.m_strDeviceID.Empty();
    EXPECT_FALSE(LookUp(c, 0, L"nas2.vorn-relays.com"));
    EXPECT_EQ(c.m_strDeviceID, L"D-2");
    EXPECT_EQ(c.m_usInternalHttpsPort, 5001);
    EXPECT_EQ(c.m_usExternalHttpsPort, 8443);
    EXPECT_EQ(c.m_usInternalHttpPort, 0);
    EXPECT_EQ(c.m_usExternalHttpPort, 0);
}

TEST_F(LookupTest, TheTunnelOnlyMaskSucceedsOnceAPortIsMapped) {
    CTelvaConnection& c = RelayConnection();
    c.m_strDeviceID.Empty();
    c.m_nSupportKolm = -1;
    CString host;
    USHORT port = 0;
    ASSERT_TRUE(LookUp(c, 0x30, L"nas1.vorn-relays.com", &host, &port));
    EXPECT_EQ(host, L"127.0.0.1");
    EXPECT_GT(port, 0);
    EXPECT_EQ(port, c.m_dwKolmMappedPort);
    EXPECT_TRUE(m_script->Opens().empty()) << "no engine connection";
    EXPECT_FALSE(c.m_bRelayConnection);
}

TEST_F(LookupTest, AnUnknownDeviceEndsTheLookUpsOfTheConnection) {
    CTelvaConnection& c = RelayConnection();
    EXPECT_FALSE(LookUp(c, 0, L"nas9.vorn-relays.com"));
    EXPECT_EQ(c.m_nDeviceLookupStatus, 9);
    const size_t asked = Searches();
    EXPECT_GE(asked, 1u);
    c.m_llLastDeviceQuery = 0;
    EXPECT_FALSE(LookUp(c, 0, L"nas9.vorn-relays.com"));
    EXPECT_EQ(Searches(), asked);
    // The account service's other final answers block the later look-ups the same way.
    for (int status : {7, 8}) {
        c.m_nDeviceLookupStatus = status;
        c.m_llLastDeviceQuery = 0;
        EXPECT_FALSE(LookUp(c, 0, L"nas1.vorn-relays.com")) << status;
        EXPECT_EQ(Searches(), asked) << status;
    }
    c.m_nDeviceLookupStatus = 0;
    EXPECT_FALSE(LookUp(c, 0, L"nas1.vorn-relays.com"));
    EXPECT_GT(Searches(), asked) << "any other status asks again";
}

TEST_F(LookupTest, ARefusedAccountTokenAsksTheUserToSignInAgain) {
    CTelvaConnection& c = RelayConnection();
    c.m_strOzidEmail = L"ann@example.com";
    m_window->m_OzidTokens.push_back({L"ann@example.com", L"tok-unknown", L""});
    EXPECT_FALSE(LookUp(c, 0, L"nas1.vorn-relays.com"));
    EXPECT_TRUE(c.IsAccountRenewalPending());
    MSG msg{};
    bool posted = false;
    while (PeekMessageW(&msg, m_page.GetSafeHwnd(), 0, 0, PM_REMOVE))
        posted = posted || (msg.message == WM_USER + 2130 && msg.lParam == 1);
    EXPECT_TRUE(posted);
    EXPECT_EQ(m_window->m_OzidTokens.front().strAccessToken, L"tok-unknown")
        << "a refused look-up is no refused sign-in: the tokens stay";
}

TEST_F(LookupTest, OnlyTheServicesRefusalEndsTheStoredTokens) {
    CTelvaConnection& c = Opened();
    // The account's refresh token is refused by the service itself: both go.
    OzidTokenInfo account{L"ann@example.com", L"tok-a", L"rt-unknown"};
    EXPECT_FALSE(c.CheckAccessTokenAndUpdate(&account));
    EXPECT_TRUE(account.strAccessToken.IsEmpty());
    EXPECT_TRUE(account.strRefreshToken.IsEmpty());
    ASSERT_EQ(m_window->m_OzidTokens.size(), 1u);
    EXPECT_TRUE(m_window->m_OzidTokens.front().strAccessToken.IsEmpty());

    // The service cannot be reached: the tokens stay.
    m_window->m_OzidTokens.clear();
    const CString serviceHost = m_window->m_strOzidHost;
    m_window->m_strOzidHost = L"127.0.0.1:1";
    OzidTokenInfo kept{L"ann@example.com", L"tok-a", L"rt-a"};
    EXPECT_FALSE(c.CheckAccessTokenAndUpdate(&kept));
    EXPECT_EQ(kept.strAccessToken, L"tok-a");
    EXPECT_EQ(kept.strRefreshToken, L"rt-a");
    EXPECT_TRUE(m_window->m_OzidTokens.empty());

    // The program's own sign-in: the token is kept sealed in the connection's record.
    m_window->m_strOzidHost = serviceHost;
    c.m_strCloudDNSAddress = L"nas1.vorn-relays.com";
    OzidTokenInfo app;
    ASSERT_TRUE(c.CheckAccessTokenAndUpdate(&app));
    ASSERT_FALSE(app.strAccessToken.IsEmpty());
    EXPECT_EQ(c.m_strAccessToken, app.strAccessToken);
    CConfigKey key;
    ASSERT_EQ(key.Open(CString(TEST_KEY) + L"\\LinkInfo\\NASInfo"), ERROR_SUCCESS);
    CString stored;
    ASSERT_TRUE(key.QuerySecret(L"AccessToken", L"ann", stored));
    EXPECT_EQ(stored, app.strAccessToken);
    EXPECT_EQ(Dump().find(win32::WideToUtf8(app.strAccessToken.GetString())), std::string::npos)
        << "never in the clear";
    EXPECT_TRUE(c.UpdateCloudTokens(L""));
    EXPECT_FALSE(key.QuerySecret(L"AccessToken", L"ann", stored));
    c.m_strCloudDNSAddress.Empty();
    EXPECT_FALSE(c.UpdateCloudTokens(L"tok-x")) << "no cloud name, nothing stored";
    EXPECT_EQ(c.m_strAccessToken, L"tok-x");
}

} // namespace
