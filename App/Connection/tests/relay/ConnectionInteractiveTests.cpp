// The interactive login of the connection dialogs: which addresses and ports are tried and
// in which order, what the NAS's answers turn into, and when the account service and the
// relay tunnel are asked. The engine is scripted; the pings and the account service are
// the emulator's.
#include "RelayFixture.h"

#include "NetworkList.h"
#include "NetworkState.h"

#include <cwchar>

namespace {

class InteractiveTest : public relaytest::RelayTest {
protected:
    std::vector<std::string> Hosts() const override { return {"127.0.0.1", "127.0.0.2"}; }
    void SetUp() override {
        RelayTest::SetUp();
        win32test::SetNetworkProbeAnswers(true, true);
        m_window->m_dwPingTime = 3000;
        m_window->m_region = 1;
        m_folder = win32::PosixToWindowsPath(ScratchFolder("norb"));
    }

    // A new connection, as a dialog makes for its login.
    CTelvaConnection& Fresh() {
        if (m_connection)
            m_connection->Stop(0);
        m_connection = std::make_unique<CTelvaConnection>(m_window.get());
        return *m_connection;
    }
    static ConnectionLoginParams Params(const CString& address, USHORT port = 0, BOOL ssl = FALSE) {
        ConnectionLoginParams p;
        p.strAddress = address;
        p.ChosenNas.strAddress = address;
        p.wPort = port;
        p.bSSL = ssl;
        p.strUserName = L"ann";
        p.strPassword = L"secret";
        p.strPCName = L"PC-1";
        p.strLocalUserUID = L"local-1";
        return p;
    }
    // The addresses signed in at, in order (the tunnel's own left out unless asked).
    std::vector<std::wstring> Opens(bool tunnel = false) const {
        std::vector<std::wstring> out;
        for (const fakenorb::OpenCall& call : m_script->Opens())
            if (tunnel || call.url.find(L"//127.0.0.1:") == std::wstring::npos)
                out.push_back(call.url);
        return out;
    }
    static std::wstring Url(const std::string& host, int port, bool tls = false) {
        return (tls ? L"https://" : L"http://") + win32::Utf8ToWide(host) + L":" + std::to_wstring(port);
    }

    std::wstring m_folder;
};

TEST_F(InteractiveTest, TheNasAnswerGivesTheMessage) {
    struct Case {
        int code;
        UINT32 kind;
        UINT32 message;
    } const cases[] = {{-36, LOGIN_KIND_PASSWORD, 751},      {-36, LOGIN_KIND_SECURITY_ANSWER, 839},
                       {-36, LOGIN_KIND_SECURITY_CODE, 838}, {-38, LOGIN_KIND_PASSWORD, 848},
                       {-40, LOGIN_KIND_PASSWORD, 849},      {-37, LOGIN_KIND_PASSWORD, 752},
                       {-9, LOGIN_KIND_PASSWORD, 317}};
    for (const Case& k : cases) {
        CTelvaConnection& c = Fresh();
        m_script->ScriptOpen(L"http://127.0.0.2:5000", {{k.code}});
        ConnectionLoginInfo login;
        login.unKind = k.kind;
        if (k.kind != LOGIN_KIND_PASSWORD)
            login.strCode = L"123456";
        ConnectionLoginParams p = Params(L"127.0.0.2", 5000);
        p.pLoginInfo = &login;
        EXPECT_EQ(c.TryConnectV11(&p), k.message) << k.code << " kind " << k.kind;
        EXPECT_EQ(c.m_DestPathInfo.hConnection, nullptr);
    }
    EXPECT_EQ(Opens().size(), std::size(cases)) << "one port typed: one sign-in each";
}

TEST_F(InteractiveTest, ATypedAddressTriesBothPortsOfTheRegionAndPassesAnotherNas) {
    CTelvaConnection& c = Fresh();
    // Neither port answers the ping: the region's own secure port goes first.
    m_script->ScriptOpen(L"https://127.0.0.2:5001", {{-41}});
    m_script->AddNas(L"https://127.0.0.2:443", m_folder);
    ConnectionLoginParams p = Params(L"127.0.0.2", 0, TRUE);
    EXPECT_EQ(c.TryConnectV11(&p), 0u);
    EXPECT_EQ(Opens(), (std::vector<std::wstring>{L"https://127.0.0.2:5001", L"https://127.0.0.2:443"}));
    EXPECT_NE(c.m_DestPathInfo.hConnection, nullptr);
    EXPECT_EQ(Logged(L"[LOGINLOG] Ping start"), 1) << "the two ports are pinged";

    // Another NAS at both: the first one's address is handed back.
    CTelvaConnection& d = Fresh();
    m_script->ScriptOpen(L"https://127.0.0.2:5001", {{-41}});
    m_script->ScriptOpen(L"https://127.0.0.2:443", {{-41}});
    ConnectionLoginParams q = Params(L"127.0.0.2", 0, TRUE);
    EXPECT_EQ(d.TryConnectV11(&q), 681u);
    EXPECT_EQ(q.strOtherNasAddress, L"127.0.0.2");
    EXPECT_EQ(d.m_DestPathInfo.hConnection, nullptr);
}

TEST_F(InteractiveTest, TheAddressesAreTriedInTheOrderThePingLeft) {
    // The edited connection's LAN address answers the ping at the typed port; the typed
    // address does not.
    CTelvaConnection edited(m_window.get());
    edited.m_Addresses = {{TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN, L"127.0.0.2"}};
    CTelvaConnection& c = Fresh();
    const int port = nas.HttpPort();
    m_script->ScriptOpen(Url("127.0.0.3", port), {{-1}});
    m_script->ScriptOpen(Url("127.0.0.2", port), {{-1}});
    ConnectionLoginParams p = Params(L"127.0.0.3", static_cast<USHORT>(port));
    p.bUseSpecifyHttpPort = TRUE;
    p.pEditedConnection = &edited;
    EXPECT_NE(c.TryConnectV11(&p), 0u);
    EXPECT_EQ(Opens(), (std::vector<std::wstring>{Url("127.0.0.2", port), Url("127.0.0.3", port)}));
}

TEST_F(InteractiveTest, NoDirectSignInWhenForcedOrOffline) {
    CTelvaConnection& c = Fresh();
    m_window->m_bForceSkyrel = TRUE;
    ConnectionLoginParams p = Params(L"127.0.0.2", 5000);
    EXPECT_EQ(c.TryConnectV11(&p), 138u);
    EXPECT_TRUE(Opens().empty());

    m_window->m_bForceSkyrel = FALSE;
    win32test::SetNetworkProbeAnswers(false, false);
    win32test::SetNetworkConnectivity(NLM_CONNECTIVITY_DISCONNECTED);
    CTelvaConnection& d = Fresh();
    ConnectionLoginParams q = Params(L"127.0.0.2", 5000);
    EXPECT_EQ(d.TryConnectV11(&q), 316u);
    EXPECT_TRUE(Opens().empty());
}

TEST_F(InteractiveTest, ANasThatDoesNotSayWhoItsUserIsIsClosedAgain) {
    CTelvaConnection& c = Fresh();
    m_script->AddNas(L"http://127.0.0.2:5000", m_folder);
    m_script->FailInformation(L"http://127.0.0.2:5000", NORB_CI_IDENTIFIERS, -1);
    ConnectionLoginParams p = Params(L"127.0.0.2", 5000);
    EXPECT_EQ(c.TryConnectV11(&p), 312u);
    EXPECT_EQ(c.m_DestPathInfo.hConnection, nullptr);
    EXPECT_EQ(m_script->ConnectionCallsOf(fakenorb::Call::CloseConnection).size(), 1u);
}

TEST_F(InteractiveTest, ABareNameIsNotLookedUp) {
    CTelvaConnection& c = Fresh();
    m_script->AddNas(L"http://nas1:5000", m_folder);
    ConnectionLoginParams p = Params(L"nas1", 5000);
    p.strAccessToken = L"tok-1";
    EXPECT_EQ(c.TryConnectV11(&p), 0u);
    EXPECT_TRUE(AccountRequests().empty());
    EXPECT_EQ(Opens(), (std::vector<std::wstring>{L"http://nas1:5000"}));
}

TEST_F(InteractiveTest, AnUnknownCloudDeviceThatDoesNotAnswerAsksForTheAccount) {
    CTelvaConnection& c = Fresh();
    m_script->ScriptOpen(L"http://nas9.vorn-relays.com:5000", {{-9}});
    ConnectionLoginParams p = Params(L"nas9.vorn-relays.com", 5000);
    p.strAccessToken = L"tok-1";
    EXPECT_EQ(c.TryConnectV11(&p), 777u);
    EXPECT_FALSE(AccountRequests("/v1.1/device/search").empty()) << "looked up";
    EXPECT_EQ(Logged(L"CTelvaConnection::TryConnectV11 No such device"), 1);

    // Signed in with an account, the plain answer stands.
    CTelvaConnection& d = Fresh();
    m_script->ScriptOpen(L"http://nas9.vorn-relays.com:5000", {{-9}});
    ConnectionLoginParams q = Params(L"nas9.vorn-relays.com", 5000);
    q.strAccessToken = L"tok-1";
    q.bAccountSignIn = TRUE;
    EXPECT_EQ(d.TryConnectV11(&q), 317u);
}

TEST_F(InteractiveTest, ACloudDeviceIsTriedThroughTheTunnelFirstThenItsLanAddresses) {
    // The device's gateway and WAN address are silent; its LAN address answers the ping.
    const int port = nas.HttpPort(), secure = nas.HttpsPort();
    ASSERT_TRUE(nas.SetConfig(R"({"account": {"devices": [{"device_id": "D-1", "device_name": "nas1",
        "info": {"lan_gateway": {"ipv4": "127.0.0.3"}},
        "network": [{"type": "skyrel", "skyrel_id": "D-1"}, {"type": "skyrel_p2p"},
                    {"type": "lan_ip", "protocol": "http", "port": )" +
                              std::to_string(port) + R"(, "ipv4": "127.0.0.2"},
                    {"type": "lan_ip", "protocol": "https", "port": )" +
                              std::to_string(secure) + R"(, "ipv4": "127.0.0.2"},
                    {"type": "wan_ip", "protocol": "http", "port": )" +
                              std::to_string(port) + R"(, "ipv4": "127.0.0.4"},
                    {"type": "wan_ip", "protocol": "https", "port": )" +
                              std::to_string(secure) + R"(, "ipv4": "127.0.0.4"}]}]}})"))
        << nas.Error();
    // The tunnel reaches the device but the NAS behind it is not the scripted one.
    CTelvaConnection& c = Fresh();
    m_script->AddNas(Url("127.0.0.2", port), m_folder);
    ConnectionLoginParams p = Params(L"nas1.vorn-relays.com");
    p.strAccessToken = L"tok-1";
    p.strNASCUID = L"NASCUID-0001"; // the ping counts the NAS it expects
    EXPECT_EQ(c.TryConnectV11(&p), 0u);
    EXPECT_EQ(Logged(L"CTelvaConnection::TryConnectV11 Try skyrel"), 1);
    EXPECT_EQ(Logged(L"CTelvaConnection::TryConnectV11 Try Others"), 1);
    const std::vector<std::wstring> all = Opens(true);
    ASSERT_GE(all.size(), 2u);
    EXPECT_NE(all.front().find(L"//127.0.0.1:"), std::wstring::npos) << "the tunnel first";
    EXPECT_EQ(Opens(), (std::vector<std::wstring>{Url("127.0.0.2", port)})) << "then the answering LAN";
    EXPECT_EQ(c.m_strDeviceID, L"D-1");
    EXPECT_EQ(c.m_strCloudDNSAddress, L"nas1.vorn-relays.com");

    // Forced through the tunnel, the device's addresses are not signed in at.
    m_window->m_bForceSkyrel = TRUE;
    CTelvaConnection& d = Fresh();
    const size_t before = m_script->Opens().size();
    ConnectionLoginParams q = Params(L"nas1.vorn-relays.com");
    q.strAccessToken = L"tok-1";
    EXPECT_NE(d.TryConnectV11(&q), 0u);
    EXPECT_EQ(Opens().size(), 1u) << "only the earlier LAN sign-in";
    EXPECT_GT(m_script->Opens().size(), before) << "the tunnel was tried";
}

// After the sign-in the list is made again from the NAS's own report, the typed address and
// what the chosen NAS named; the port kept is the one of the typed address's kind.
TEST_F(InteractiveTest, ASignInRebuildsTheAddressListFromTheNasReport) {
    const std::wstring url = L"http://127.0.0.2:5000";
    NorbConnectionInformation report{};
    report.addressInfo.nHttpPort = 5080;
    report.addressInfo.nExtHttpPort = 8081;
    wcscpy(report.addressInfo.szLocalAddress, L"192.168.1.30");
    wcscpy(report.addressInfo.szLocalAddressList, L"192.168.1.30,192.168.1.31");
    wcscpy(report.addressInfo.szExternalAddress, L"203.0.113.5");
    wcscpy(report.addressInfo.szHostAddress, L"203.0.113.5:8081");
    wcscpy(report.addressInfo.szCloudName, L"nas1.vorn-relays.com");
    wcscpy(report.addressInfo.szDDNSName, L"nas1.vorn-ddns.net");
    NorbConnectionInformation named{};
    wcscpy(named.szServerName, L"NAS-ONE");
    struct Case {
        BOOL refresh;
        USHORT chosenHttpPort;
        CString chosenLan;
        bool reported;
    } const cases[] = {{TRUE, 0, L"", true}, {TRUE, 5090, L"", true}, {FALSE, 0, L"192.168.1.40", false}};
    for (const Case& k : cases) {
        CTelvaConnection& c = Fresh();
        m_script->AddNas(url, m_folder);
        m_script->SetInformation(url, NORB_CI_ADDRESSES, report);
        m_script->SetInformation(url, NORB_CI_SERVER_NAME, named);
        ConnectionLoginParams p = Params(L"127.0.0.2", 5000);
        p.bRefreshAddressList = k.refresh;
        p.ChosenNas.usHttpPort = k.chosenHttpPort;
        p.ChosenNas.strLanAddress = k.chosenLan;
        p.ChosenNas.strDdnsName = L"chosen.myvorn-ddns.io";
        ASSERT_EQ(c.TryConnectV11(&p), 0u);
        auto entry = [&](const CString& address) {
            const int i = TelvaUtils::FindAddressEntry(address, &c.m_Addresses);
            return i < 0 ? std::pair<int, int>{0, 0}
                         : std::pair<int, int>{c.m_Addresses[i].nKind, c.m_Addresses[i].nType};
        };
        const std::pair<int, int> lan{TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_LAN};
        const std::pair<int, int> wan{TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_WAN};
        const std::pair<int, int> none{0, 0};
        EXPECT_EQ(entry(L"127.0.0.2"), wan) << "the typed address by its own type";
        EXPECT_EQ(entry(L"chosen.myvorn-ddns.io"),
                  (std::pair<int, int>{TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_DDNS}));
        EXPECT_EQ(entry(L"NAS-ONE"),
                  (std::pair<int, int>{TELVA_ADDRESS_KIND_LAN, TELVA_ADDRESS_DEVICE_NAME}));
        if (k.reported) {
            EXPECT_EQ(entry(L"192.168.1.30"), lan);
            EXPECT_EQ(entry(L"192.168.1.31"), lan);
            EXPECT_EQ(entry(L"203.0.113.5"), wan) << "the host address is the external one, without its port";
            EXPECT_EQ(entry(L"nas1.vorn-relays.com"),
                      (std::pair<int, int>{TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_CLOUD_NAME}));
            EXPECT_EQ(entry(L"nas1.vorn-ddns.net"),
                      (std::pair<int, int>{TELVA_ADDRESS_KIND_INTERNET, TELVA_ADDRESS_DDNS}));
            EXPECT_EQ(c.m_strCloudDNSAddress, L"nas1.vorn-relays.com");
            EXPECT_EQ(c.m_usInternalHttpPort, k.chosenHttpPort ? k.chosenHttpPort : 5080)
                << "the chosen NAS's port first";
            EXPECT_EQ(c.m_usExternalHttpPort, 8081);
            EXPECT_EQ(c.m_wPort, 8081) << "the typed address is an Internet one";
        } else {
            EXPECT_EQ(entry(L"192.168.1.40"), lan) << "no LAN address came from the NAS";
            EXPECT_EQ(entry(L"192.168.1.30"), none) << "the NAS was not asked";
        }
    }
    EXPECT_EQ(Logged(L"CTelvaConnection::TryConnect NorbGetConnectionInformation2(ExternalIP=203.0.113.5)"),
              2);
}

TEST_F(InteractiveTest, TheSecondTwoStepRoundThroughTheTunnelAsksTheAccountServiceNothing) {
    CTelvaConnection& c = Fresh();
    const std::wstring tunnel = Url("127.0.0.1", 47001);
    // What the first round left: the engine connection's address through the tunnel.
    wcscpy(c.m_DestPathInfo.szPath, tunnel.c_str());
    c.m_DestPathInfo.nConnectionType = 4;
    m_script->AddNas(tunnel, m_folder);
    ASSERT_TRUE(nas.ClearJournal());
    ConnectionLoginInfo login;
    login.unKind = LOGIN_KIND_SECURITY_CODE;
    login.strCode = L"123456";
    ConnectionLoginParams p = Params(L"nas1.vorn-relays.com");
    p.pLoginInfo = &login;
    EXPECT_EQ(c.TryConnectV11(&p), 0u);
    EXPECT_TRUE(AccountRequests().empty());
    const auto opens = m_script->Opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].url, tunnel);
    EXPECT_EQ(opens[0].loginKind, static_cast<int32_t>(LOGIN_KIND_SECURITY_CODE));
    EXPECT_EQ(opens[0].loginCode, L"123456");
}

} // namespace
