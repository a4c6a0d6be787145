// The background LAN search: its start and its end after 30 s on timer 1, and a found NAS
// taken into the connection with its MAC address only once the NAS at the found address has
// said that it is that connection's NAS (the NAS emulator on loopback). Nothing leaves the
// machine: the search sends from and to loopback addresses only.
#include "ConfigFixture.h"

#include "EnumNasShare.h"
#include "NasEmulator.h"

#include "Clock.h"
#include "UserTestHooks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace configtest {
namespace {

using telvatest::FakeConnection;

USHORT FreePort(int type) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t size = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

class NasSearchTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        NasFinderSettings loopback;
        loopback.interfaces = [] { return std::vector<DWORD>{0x7F000001}; };
        loopback.localPort = FreePort(SOCK_DGRAM);
        loopback.probeAddress = 0x7F000002;
        loopback.probePort = FreePort(SOCK_DGRAM);
        loopback.servicePort = FreePort(SOCK_STREAM);
        CEnumNasShare::SetDefaultSettings(loopback);
    }
    void TearDown() override {
        if (m_dlg)
            m_dlg->EndNasSearch();
        m_dlg->m_ConnectionArray.RemoveAll();
        m_connections.clear();
        CEnumNasShare::SetDefaultSettings(NasFinderSettings());
        ConfigTest::TearDown();
    }
    FakeConnection* Connection(UINT32 n, const wchar_t* mac, const wchar_t* nasUid) {
        auto* connection = new FakeConnection;
        connection->m_unConnectionID = n;
        connection->m_strMACAddress = mac;
        connection->m_strNASUID = nasUid;
        connection->m_strNASCUID = L"NASCUID-0001";
        connection->m_strUserName = L"ann";
        connection->m_chosenHost.strAddress = L"192.168.9.9";
        m_dlg->m_ConnectionArray.Add(n, connection);
        m_connections.emplace_back(connection);
        return connection;
    }
    // Hands a result to the controller and runs its messages until the check it started has
    // come back (at most 20 s).
    void Found(const NasFinderEntry& entry) {
        m_dlg->SendMessage(WM_TELVA_NAS_FINDER_ENTRY, 0, reinterpret_cast<LPARAM>(new NasFinderEntry(entry)));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_dlg->m_NasHostChecks.empty() && std::chrono::steady_clock::now() < end) {
            RunMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(m_dlg->m_NasHostChecks.empty()) << "the check came back";
    }

    std::vector<std::unique_ptr<FakeConnection>> m_connections;
};

TEST_F(NasSearchTest, TimerOneEndsTheSearchAfterThirtySecondsAndALaterRequestStartsNone) {
    CreateWindow();
    win32test::SetClockMode(win32test::ClockMode::Manual());
    m_dlg->SendMessage(WM_TELVA_START_NAS_ENUMERATION, 0, 0);
    ASSERT_NE(m_dlg->m_pEnumNasShare, nullptr);
    EXPECT_TRUE(m_dlg->m_bNasEnumerationStarted);
    EXPECT_FALSE(m_dlg->m_bNasEnumerationStopped);
    CEnumNasShare* first = m_dlg->m_pEnumNasShare;
    m_dlg->SendMessage(WM_TELVA_START_NAS_ENUMERATION, 0, 0);
    EXPECT_EQ(m_dlg->m_pEnumNasShare, first) << "one search at a time";

    win32test::AdvanceClock(29999);
    RunMessages();
    EXPECT_EQ(m_dlg->m_pEnumNasShare, first);
    win32test::AdvanceClock(1);
    RunMessages();
    EXPECT_EQ(m_dlg->m_pEnumNasShare, nullptr) << "ended by timer 1";
    EXPECT_TRUE(m_dlg->m_bNasEnumerationStarted) << "and still marked started";
    m_dlg->SendMessage(WM_TELVA_START_NAS_ENUMERATION, 0, 0);
    EXPECT_EQ(m_dlg->m_pEnumNasShare, nullptr) << "so a later request starts none";
    win32test::AdvanceClock(60000);
    RunMessages();

    // Stopping a running search (the setup pages) lets the next request start one.
    m_dlg->m_bNasEnumerationStarted = FALSE;
    m_dlg->SendMessage(WM_TELVA_START_NAS_ENUMERATION, 0, 0);
    ASSERT_NE(m_dlg->m_pEnumNasShare, nullptr);
    m_dlg->GetServices()->StopNasEnumeration();
    EXPECT_EQ(m_dlg->m_pEnumNasShare, nullptr);
    EXPECT_FALSE(m_dlg->m_bNasEnumerationStarted);
    EXPECT_TRUE(m_dlg->m_bNasEnumerationStopped);
    EXPECT_TRUE(m_dlg->GetServices()->IsNasEnumerationPending());
    m_dlg->SendMessage(WM_TELVA_START_NAS_ENUMERATION, 0, 0);
    EXPECT_NE(m_dlg->m_pEnumNasShare, nullptr);
}

TEST_F(NasSearchTest, AFoundNasIsTakenOnlyWhenTheNasAtItsAddressConfirmsTheConnectionsIdentity) {
    CreateWindow();
    telvatest::NasEmulator nas;
    ASSERT_TRUE(nas.Start(ScratchFolder("emulator"), {})) << nas.Error();
    NasFinderEntry found;
    found.strAddress = L"127.0.0.1";
    found.strMac = L"00-11-22-aa-bb-cc";
    found.strReportedAddress = L"203.0.113.7";
    found.strDdnsName = L"nas.example.net";
    found.strCloudName = L"cloud-nas";
    found.strName = L"TelvaNAS";
    found.nFileManagerPort = nas.HttpPort();
    found.nFileManagerSslPort = nas.HttpsPort();

    const struct {
        const char* what;
        const wchar_t* nasUid;
        const wchar_t* nasCuid;
        int port; // 0: the emulator's
        bool taken;
    } cases[] = {
        {"the NAS confirms", L"NASSUID-0001", L"NASCUID-0001", 0, true},
        {"the NAS confirms, its second key not known here", L"nassuid-0001", L"", 0, true},
        {"another NAS answers", L"NASSUID-9999", L"NASCUID-0001", 0, false},
        {"its second key differs", L"NASSUID-0001", L"NASCUID-0002", 0, false},
        {"nothing answers", L"NASSUID-0001", L"NASCUID-0001", FreePort(SOCK_STREAM), false},
    };
    UINT32 n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept as the connection's own text: another case, no dashes.
        FakeConnection* connection = Connection(n++, L"001122AABBCC", c.nasUid);
        connection->m_strNASCUID = c.nasCuid;
        FakeConnection* other = Connection(n++, L"0011223344FF", L"NASSUID-0001");
        NasFinderEntry entry = found;
        if (c.port)
            entry.nFileManagerPort = c.port;
        Found(entry);
        const NasHostInfo host = connection->m_chosenHost;
        if (c.taken) {
            EXPECT_EQ(host.strAddress, L"127.0.0.1");
            EXPECT_EQ(host.strLanAddress, L"127.0.0.1");
            EXPECT_EQ(host.strExternalAddress, L"203.0.113.7");
            EXPECT_EQ(host.strDdnsName, L"nas.example.net");
            EXPECT_EQ(host.strCloudName, L"cloud-nas");
            EXPECT_EQ(host.strMACAddress, L"00-11-22-aa-bb-cc");
            EXPECT_EQ(host.usHttpPort, nas.HttpPort());
            EXPECT_EQ(host.usHttpsPort, nas.HttpsPort());
        } else {
            EXPECT_EQ(host.strAddress, L"192.168.9.9") << "unchanged";
            EXPECT_TRUE(host.strExternalAddress.IsEmpty() && host.usHttpPort == 0);
        }
        EXPECT_EQ(other->m_chosenHost.strAddress, L"192.168.9.9") << "another NAS's connection";
        m_dlg->m_ConnectionArray.RemoveAll();
    }
    nas.Stop();
}

} // namespace
} // namespace configtest
