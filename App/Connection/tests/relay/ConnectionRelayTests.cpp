// The relay binding and a connection's tunnel: which libraries bind, how the tunnel is
// opened (token refresh, retries, the answers that count as connected), that a failed
// tunnel is closed once, and that the tunnel's local end reaches the NAS.
#include "RelayFixture.h"

#include "NRXIdentityRequests.h"

#include <unistd.h>

#include <chrono>
#include <thread>
#include <tuple>

namespace {

using relaytest::RelayTest;

class RelayBindingTest : public connectiontest::ConnectionTest {
protected:
    void TearDown() override {
        win32test::ResetMachineRecord();
        ConnectionTest::TearDown();
    }
};

TEST_F(RelayBindingTest, OnlyACompleteLibraryUnderWow64IsBound) {
    {
        KolmHelpers complete;
        EXPECT_TRUE(complete.IsBound());
        EXPECT_EQ(TelvaGetRelayLibrary(), &complete);
        EXPECT_EQ(g_pKolmHelpers, &complete);
        void* session = complete.CreateSession();
        EXPECT_NE(session, nullptr);
        complete.CloseSession(session);
    }
    EXPECT_EQ(TelvaGetRelayLibrary(), nullptr);

    // The build without its last name, found first in the program's folder.
    const std::string link = ProgramFolder() + "/libSkyrelP2P.so";
    ASSERT_EQ(symlink(TELVA_INCOMPLETE_RELAY_LIBRARY, link.c_str()), 0);
    {
        KolmHelpers incomplete;
        EXPECT_NE(incomplete.GetModule(), nullptr) << "loaded, and kept";
        EXPECT_FALSE(incomplete.IsBound());
        EXPECT_EQ(incomplete.CreateSession(), nullptr);
        EXPECT_EQ(incomplete.GetConnectionMode(nullptr), -1);
        EXPECT_EQ(incomplete.Connect(nullptr, "D-1", "tok-1"), -200);
        EXPECT_EQ(incomplete.StartTunnel(nullptr, 0, 5000), -200);
        EXPECT_EQ(incomplete.GetCloudInfo("nas1", "tok-1"), nullptr);
        CTelvaConnection& c = Opened();
        c.m_nSupportKolm = 1;
        c.m_strDeviceID = L"D-1";
        c.m_strAccessToken = L"tok-1";
        DWORD mapped = 7;
        EXPECT_EQ(c.OpenKolmTunnel(5000, &mapped, nullptr), -1);
        EXPECT_EQ(mapped, 0u);
        m_connection.reset();
    }
    unlink(link.c_str());

    win32test::MachineRecordForTest().wow64 = false;
    KolmHelpers x86;
    EXPECT_FALSE(x86.IsBound());
    EXPECT_EQ(x86.GetModule(), nullptr) << "not even loaded";
    EXPECT_EQ(Logged(L"KolmHelpers::KolmHelpers x86 OS"), 1);
}

TEST_F(RelayTest, ARefusedTokenIsRefreshedOnceAndTheTunnelReachesTheNas) {
    CTelvaConnection& c = RelayConnection(L"tok-old");
    DWORD mapped = 0;
    ASSERT_EQ(c.OpenKolmTunnel(5000, &mapped, nullptr), 0);
    ASSERT_GT(mapped, 0u);
    EXPECT_EQ(c.m_dwKolmMappedPort, mapped);
    EXPECT_NE(c.m_pKolmSession, nullptr);
    EXPECT_EQ(c.m_eSkyrelTunnelType, 2) << "the relay's own mode";
    EXPECT_EQ(AccountRequests("/oauth/token").size(), 1u) << "one refresh";
    EXPECT_NE(c.m_strAccessToken, L"tok-old");
    EXPECT_EQ(Logged(L"OpenKolmTunnel Skyrel_p2p_connect(-1)"), 1);
    EXPECT_EQ(Logged(L"[LOGINLOG] Kolm Connect start"), 2);

    // What the engine would send to the tunnel's local end arrives at the NAS.
    nas.ClearJournal();
    int identified = 0;
    EXPECT_EQ(NRXValidIP(L"127.0.0.1", static_cast<int>(mapped), 0, FALSE, L"ann", L"", L"", L"TelvaTest", 0,
                         L"", L"", L"", L"", &identified, nullptr, 10000, nullptr, nullptr, 0),
              0);
    bool reached = false;
    for (const auto& e : nas.Journal("http"))
        reached = reached || e.path == "/cgi-bin/authLogin.cgi";
    EXPECT_TRUE(reached);

    c.CloseKolmTunnel();
    EXPECT_EQ(c.m_pKolmSession, nullptr);
    EXPECT_EQ(c.m_dwKolmMappedPort, 0u);
    EXPECT_EQ(c.m_eSkyrelTunnelType, 0);
}

TEST_F(RelayTest, TheLibrarysAnswersDecideTheAttempts) {
    struct Case {
        const char* name;
        const char* script; // member of the device
        std::vector<int> answers;
        int result;
        int attempts;
    } cases[] = {
        {"already connected is connected", "connect_results", {-3}, 0, 1},
        {"a tunnel on port 0 is tried again", "tunnel_results", {0, 0}, 0, 3},
        {"another failure is tried again", "connect_results", {-9}, 0, 2},
        {"five attempts at most", "tunnel_results", {0, 0, 0, 0, 0, 0}, -1, 5},
    };
    for (const Case& c : cases) {
        relay->Device(0)["connect_results"] = Json::Value(Json::arrayValue);
        relay->Device(0)["tunnel_results"] = Json::Value(Json::arrayValue);
        for (int answer : c.answers)
            relay->Device(0)[c.script].append(answer);
        relay->Device(0)["case"] = c.name; // a new script text: its answers count anew
        relay->Write();
        win32test::ClearDebugOutput();
        CTelvaConnection& connection = RelayConnection();
        const auto start = std::chrono::steady_clock::now();
        DWORD mapped = 0;
        EXPECT_EQ(connection.OpenKolmTunnel(5000, &mapped, nullptr), c.result) << c.name;
        EXPECT_EQ(mapped > 0, c.result == 0) << c.name;
        EXPECT_EQ(Logged(L"[LOGINLOG] Kolm Connect start"), c.attempts) << c.name;
        if (c.attempts == 5) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
                << "four pauses of 500 ms";
            EXPECT_EQ(connection.m_pKolmSession, nullptr) << "closed without a port";
        }
        m_connection.reset();
    }
}

TEST_F(RelayTest, AFailedTunnelIsClosedByOneThreadOffTheLibrarysCallback) {
    CTelvaConnection& c = RelayConnection();
    // The close thread takes the tunnel down under the connection's mutex: it is read so.
    const auto tunnel = [&c] {
        c.Lock();
        const auto state = std::make_tuple(c.m_pKolmSession, c.m_hKolmCloseThread, c.m_dwKolmMappedPort);
        c.Unlock();
        return state;
    };
    DWORD mapped = 0;
    ASSERT_EQ(c.OpenKolmTunnel(5000, &mapped, nullptr), 0);
    // Two failures in quick succession start one close thread.
    CTelvaConnection::KolmTunnelStatusCallback(6, &c);
    CTelvaConnection::KolmTunnelStatusCallback(6, &c);
    for (int i = 0; i < 500 && (std::get<0>(tunnel()) || std::get<1>(tunnel())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(std::get<0>(tunnel()), nullptr);
    EXPECT_EQ(std::get<1>(tunnel()), nullptr);
    EXPECT_EQ(Logged(L"KolmTunnelStatusCallback KolmCloseSessionThread start"), 1);

    // The library itself reports a broken device on its own thread.
    ASSERT_EQ(c.OpenKolmTunnel(5000, &mapped, nullptr), 0);
    relay->Device(0)["broken"] = true;
    relay->Write();
    for (int i = 0; i < 500 && std::get<0>(tunnel()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(std::get<0>(tunnel()), nullptr);
    EXPECT_EQ(std::get<2>(tunnel()), 0u);
    EXPECT_EQ(Logged(L"KolmTunnelStatusCallback failed"), 3);
}

TEST_F(RelayTest, NoTunnelWithoutRelaySupportOrWhenCancelled) {
    CTelvaConnection& c = RelayConnection();
    DWORD mapped = 9;
    c.m_nSupportKolm = -1;
    EXPECT_EQ(c.OpenKolmTunnel(5000, &mapped, nullptr), -1);
    c.m_nSupportKolm = 1;
    LONG cancel = 1;
    EXPECT_EQ(c.OpenKolmTunnel(5000, &mapped, &cancel), -1);
    EXPECT_EQ(Logged(L"OpenKolmTunnel failed(supportKolm="), 2);
    EXPECT_EQ(Logged(L"[LOGINLOG] Kolm start"), 0);
}

} // namespace
