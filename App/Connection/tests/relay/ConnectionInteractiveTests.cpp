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
