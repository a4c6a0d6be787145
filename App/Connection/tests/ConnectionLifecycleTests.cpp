// The connection object: opening from a stored record and after a login, start, the worker
// threads' convention, the session list, stop and close, the shown address.
#include "ConnectionFixture.h"

#include "Win32.h"

#include <atomic>
#include <chrono>
#include <thread>

using connectiontest::ConnectionTest;
using telvatest::FakeSession;

namespace {

// Worker bodies that run as the connection's threads do: until their stop flag or the
// closing of the connection, counting how many are running.
std::atomic<int> g_running{0};
std::atomic<int> g_started{0};

template <ConnectionWorker W> unsigned __stdcall WaitingBody(void* param) {
    auto* connection = static_cast<CTelvaConnection*>(param);
    ++g_started;
    ++g_running;
    while (connection->WaitWorkerEvent(W, 20)) {
    }
    // A little work after the stop, as a thread finishing its round would.
    Sleep(30);
    --g_running;
    return 0;
}

// A polling body that never looks at its stop flag: only termination ends it.
unsigned __stdcall StubbornBody(void* param) {
    auto* connection = static_cast<CTelvaConnection*>(param);
    ++g_started;
    ++g_running;
    while (WaitForSingleObject(connection->Worker(ConnectionWorker::Polling).hEvent, 20) != WAIT_FAILED) {
    }
    --g_running;
    return 0;
}

// Waits (bounded) until n bodies run.
bool WaitStarted(int n) {
    for (int i = 0; i < 500 && g_started.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_started.load() >= n;
}

FolderPairInfo Pair(UINT32 session, UINT32 connection = 1) {
    FolderPairInfo pair;
    pair.unSessionID = session;
    pair.unConnectionID = connection;
    pair.strShareFolderPath = L"/Public";
    pair.strMonitoredPath = L"C:\\Sync\\A";
    return pair;
}

} // namespace

TEST_F(ConnectionTest, OpenLogsEachMissingValueAndCopiesTheRest) {
    ConnectionLinkInfo s = Settings();
    s.strPCName.Empty();
    s.strUserName.Empty();
    CTelvaConnection connection(m_window.get());
    EXPECT_FALSE(connection.Open(&s, 1));
    EXPECT_EQ(Logged(L"CTelvaConnection::Open(1) failed PCName is empty!"), 1);
    EXPECT_EQ(Logged(L"CTelvaConnection::Open(1) failed UserName is empty!"), 1);
    EXPECT_EQ(Logged(L"failed LoginAddr is empty"), 0);
    EXPECT_EQ(
        Logged(
            L"CTelvaConnection::Open failed NAS(NAS-A) IPAddr(192.168.1.20) username() m_unConnectionID(1)"),
        1);
    EXPECT_EQ(connection.m_strLoginAddress, L"192.168.1.20");
    EXPECT_EQ(connection.m_strNASUID, L"nas-1");
    EXPECT_EQ(connection.m_strPassword, L"secret");
    EXPECT_EQ(connection.m_wPort, 8080);

    CTelvaConnection none(m_window.get());
    EXPECT_FALSE(none.Open(nullptr, 1));
    EXPECT_FALSE(none.Open(&s, 0));
    EXPECT_EQ(Logged(L"CTelvaConnection::Open failed Invalid parameters!"), 2);
}

TEST_F(ConnectionTest, OpenTakesTheSpecifiedPortOfTheLoginAddressKind) {
    struct Case {
        const wchar_t* address;
        int secure, useHttp, useHttps;
        USHORT expected;
    } cases[] = {
        {L"192.168.1.20", 1, 0, 1, 5443}, // LAN, HTTPS specified
        {L"8.8.4.4", 1, 0, 1, 15443},     // Internet, HTTPS specified
        {L"192.168.1.20", 0, 1, 0, 5080}, // LAN, HTTP specified
        {L"192.168.1.20", 0, 0, 1, 8080}, // HTTPS specified but HTTP in use: the stored port
    };
    for (const Case& c : cases) {
        ConnectionLinkInfo s = Settings();
        s.strIPAddress = c.address;
        s.nSecureConnect = c.secure;
        s.nUseSpecifyHttpPort = c.useHttp;
        s.nUseSpecifyHttpsPort = c.useHttps;
        s.usSpecifyLANHttpPort = 5080;
        s.usSpecifyLANHttpsPort = 5443;
        s.usSpecifyInternetHttpsPort = 15443;
        CTelvaConnection connection(m_window.get());
        ASSERT_TRUE(connection.Open(&s, 1));
        EXPECT_EQ(connection.m_wPort, c.expected) << c.address;
    }
    EXPECT_EQ(Logged(L"CTelvaConnection::Open(1) Specify port (8080->5443)"), 1);
    EXPECT_EQ(Logged(L"CTelvaConnection::Open(1) Specify port (8080->15443)"), 1);
}

TEST_F(ConnectionTest, OpenTypesTheDefaultAddress) {
    struct Case {
        const wchar_t* address;
        int storedType;
        const wchar_t* email;
        int expected;
    } cases[] = {
        {L"nas1.vorn-relays.com", 0, L"ann@example.com", TELVA_ADDRESS_RELAY_UNKNOWN},
        {L"nas1.vorn-relays.com", 0, L"", TELVA_ADDRESS_CLOUD_NAME},
        {L"10.0.0.9", 0, L"ann@example.com", TELVA_ADDRESS_LAN},
        {L"nas1.vorn-relays.com", 9, L"ann@example.com", 9}, // a stored type stays
    };
    for (const Case& c : cases) {
        ConnectionLinkInfo s = Settings();
        s.strDefaultIPAddress = c.address;
        s.nDefaultIPAddressType = c.storedType;
        s.strOzidEmail = c.email;
        s.nAutoConnect = 0;
        CTelvaConnection connection(m_window.get());
        ASSERT_TRUE(connection.Open(&s, 1));
        EXPECT_EQ(connection.m_nDefaultAddressType, c.expected) << c.address << " " << c.email;
        EXPECT_EQ(connection.GetDisplayAddress(1), c.address) << "without auto connect the default is shown";
    }
}

TEST_F(ConnectionTest, TheSecondOpenNeedsEveryLoginValue) {
    CTelvaConnection& connection = Opened();
    EXPECT_TRUE(connection.Open(2, TEST_ROOT L"\\ConnectionInfo\\2"));
    EXPECT_EQ(connection.GetConnectionID(), 2u);
    EXPECT_EQ(connection.GetRegPath(), TEST_ROOT L"\\ConnectionInfo\\2");
    EXPECT_FALSE(connection.Open(3, L"")) << "no key path";
    EXPECT_FALSE(connection.Open(0, TEST_KEY)) << "no number";
    connection.m_strNASUID.Empty();
    EXPECT_FALSE(connection.Open(3, TEST_KEY)) << "no NAS UID";
    EXPECT_EQ(connection.GetConnectionID(), 2u) << "a refused open changes nothing";
}

TEST_F(ConnectionTest, StartRefusesADisabledConnectionAndASecondLoginThread) {
    ConnectionLinkInfo s = Settings();
    s.nEnabled = 0;
    CTelvaConnection& disabled = Opened(s);
    EXPECT_EQ(disabled.Start(1), 5);
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::Start NOT Enable!"), 1);
    EXPECT_EQ(disabled.Worker(ConnectionWorker::Connect).hThread, nullptr) << "nothing started";

    g_started = 0;
    CTelvaConnection& connection = Opened();
    connection.SetWorkerBody(ConnectionWorker::Connect, nullptr);
    EXPECT_EQ(connection.Start(0), static_cast<int>(ERROR_CALL_NOT_IMPLEMENTED))
        << "a slot without a body cannot start";
    connection.SetWorkerBody(ConnectionWorker::Connect, WaitingBody<ConnectionWorker::Connect>);
    EXPECT_EQ(connection.Start(0), 0);
    EXPECT_EQ(connection.StartConnectThread(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::StartConnectThread ERROR_INVALID_HANDLE!"), 1);
    EXPECT_EQ(connection.Start(0), 6);
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::Start StartConnectThread failed(6)!"), 1);
    ASSERT_TRUE(WaitStarted(1));
    connection.Stop(0);
    EXPECT_EQ(g_running.load(), 0);
    EXPECT_EQ(connection.Worker(ConnectionWorker::Connect).hThread, nullptr);
}

TEST_F(ConnectionTest, AddSessionRefusesForeignAndEmptyPairsAndAClosingConnection) {
    CTelvaConnection& connection = Opened();
    EXPECT_EQ(connection.AddSession(Pair(1, 2)), nullptr) << "another connection's pair";
    EXPECT_EQ(connection.AddSession(Pair(0)), nullptr) << "no pair number";
    EXPECT_EQ(
        Logged(L"CTelvaConnection::AddSession failed NAS(NAS-A) DestShareFolder(/Public) unConnectionID(2) "
               L"unSessionID(1)"),
        1);
    ISessionService* added = connection.AddSession(Pair(4));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetSessionID(), 4u);
    EXPECT_EQ(connection.GetSessionByID(4), added);
    m_factory->m_onNew = [](FakeSession& session) { session.m_bFailOpen = true; };
    EXPECT_EQ(connection.AddSession(Pair(5)), nullptr) << "a session that does not open";
    m_factory->m_onNew = nullptr;
    ASSERT_NE(connection.AddSession(Pair(2)), nullptr);
    std::vector<UINT32> ids;
    connection.GetSessionIDList(ids);
    EXPECT_EQ(ids, (std::vector<UINT32>{2, 4}));

    connection.Stop(0);
    EXPECT_EQ(connection.AddSession(Pair(3)), nullptr) << "after Stop";
    ids.clear();
    connection.GetSessionIDList(ids);
    EXPECT_TRUE(ids.empty()) << "Stop closed and deleted the sessions";

    CTelvaConnection& other = Opened();
    m_factory.reset();
    EXPECT_EQ(other.AddSession(Pair(1)), nullptr) << "no session factory";
    EXPECT_EQ(Logged(L"unSessionID(1)"), 2);
}

TEST_F(ConnectionTest, StopJoinsEveryThreadBeforeTheFirstSessionCloses) {
    g_started = 0;
    g_running = 0;
    CTelvaConnection& connection = Opened();
    connection.SetWorkerBody(ConnectionWorker::Connect, WaitingBody<ConnectionWorker::Connect>);
    connection.SetWorkerBody(ConnectionWorker::KeepAlive, WaitingBody<ConnectionWorker::KeepAlive>);
    connection.SetWorkerBody(ConnectionWorker::Polling, StubbornBody);
    connection.SetWorkerBody(ConnectionWorker::NASStatus, WaitingBody<ConnectionWorker::NASStatus>);
    connection.SetWorkerBody(ConnectionWorker::ConfigEvent, WaitingBody<ConnectionWorker::ConfigEvent>);
    connection.SetWorkerBody(ConnectionWorker::GlobalEvent, WaitingBody<ConnectionWorker::GlobalEvent>);
    std::vector<int> runningAtClose;
    m_factory->m_onNew = [&](FakeSession& session) {
        session.m_onClose = [&](FakeSession&) { runningAtClose.push_back(g_running.load()); };
    };
    ASSERT_NE(connection.AddSession(Pair(1)), nullptr);
    ASSERT_NE(connection.AddSession(Pair(2)), nullptr);
    ASSERT_EQ(connection.Start(0), 0);
    EXPECT_EQ(connection.StartKeepConnectAliveThread(), 0u);
    EXPECT_EQ(connection.StartPollingThread(), 0u);
    EXPECT_EQ(connection.StartGetNASStatusThread(), 0u);
    EXPECT_EQ(connection.StartProcessConfigEventThread(), 0u);
    EXPECT_EQ(connection.StartProcessGlobalEventThread(), 0u);
    EXPECT_EQ(connection.StartKeepConnectAliveThread(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_TRUE(WaitStarted(6));

    connection.Stop(1);
    EXPECT_EQ(runningAtClose, (std::vector<int>{0, 0})) << "no thread still ran when a session closed";
    EXPECT_EQ(g_running.load(), 0);
    for (int i = 0; i < static_cast<int>(ConnectionWorker::Count); ++i) {
        EXPECT_EQ(connection.Worker(static_cast<ConnectionWorker>(i)).hThread, nullptr) << i;
        EXPECT_EQ(connection.Worker(static_cast<ConnectionWorker>(i)).hEvent, nullptr) << i;
    }
    const auto made = m_factory->Made();
    (void)made;
    EXPECT_TRUE(connection.IsClosing());
    EXPECT_EQ(Logged(L"CTelvaConnection::Stop(NAS=NAS-A)(user=ann)"), 1);
}

TEST_F(ConnectionTest, CloseTwiceWritesOneClosingLineAndClosesTheEngineConnection) {
    CTelvaConnection& connection = Opened();
    Connect(connection, L"http://127.0.0.1:5000");
    connection.Close(0);
    EXPECT_EQ(connection.m_DestPathInfo.hConnection, nullptr);
    connection.Close(0);
    EXPECT_EQ(Logged(L"[NAS-A] NAS Close"), 1);
    EXPECT_EQ(Logged(L"CTelvaConnection::Close(NAS=192.168.1.20)(user=ann)"), 1);
    const auto closes = m_script->ConnectionCallsOf(fakenorb::Call::CloseConnection);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].values, std::vector<int64_t>{1}) << "no slave id: mode 1";
}

TEST_F(ConnectionTest, TheShownAddressNamesTheRelayAndShortensChinaRegionNames) {
    struct Case {
        const wchar_t* display;
        const wchar_t* shown;
    } cases[] = {
        {L"127.0.0.1", L"Halvane Link"},
        {L"nas1.vorn-relays.cn", L"nas1"},
        {L"nas1.vorn-relays.com", L"nas1.vorn-relays.com"},
        {L"192.168.1.20", L"192.168.1.20"},
    };
    CTelvaConnection& connection = Opened();
    for (const Case& c : cases) {
        connection.m_strDisplayAddress = c.display;
        EXPECT_EQ(connection.GetDisplayAddress(0), c.shown) << c.display;
        EXPECT_EQ(connection.GetDisplayAddress(1), c.display);
    }
    connection.m_strDisplayAddress.Empty();
    EXPECT_EQ(connection.GetDisplayAddress(0), L"192.168.1.20") << "the login address when none is shown";
}

TEST_F(ConnectionTest, ValidityChangesAreLoggedOnceAndShowTheChosenAddress) {
    ConnectionLinkInfo s = Settings();
    s.nAutoConnect = 0;
    s.strDefaultIPAddress = L"nas.example.org";
    CTelvaConnection& connection = Opened(s);
    connection.m_strDisplayAddress = L"x";
    connection.SetValidConnection(1);
    connection.SetValidConnection(1);
    EXPECT_EQ(connection.GetDisplayAddress(1), L"nas.example.org");
    connection.SetValidConnection(0);
    EXPECT_EQ(Logged(L"[NAS-A] NAS connected(192.168.1.20:8080)"), 1);
    EXPECT_EQ(Logged(L"[NAS-A] NAS disconnected(192.168.1.20:8080)"), 1);
}
