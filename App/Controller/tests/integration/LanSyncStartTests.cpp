// LAN sync on and off in the controller: the local server's start thread, the socket
// builds of the UDP thread that follow it, the announcement schedule with the server paused
// around its stamp, the stop, a port held by another program, a changed port and the
// window's end. The server is the program's own on loopback; a second controller receives
// the announcements the first sends.
#include "FakePairsFixture.h"
#include "LanControllerSupport.h"
#include "LanServerRig.h"

#include "BroadcastSocket.h"
#include "HttpServer.h"
#include "LanAnnouncerService.h"
#include "LanDatagram.h"
#include "ProcessUDPThread.h"

#include "Clock.h"
#include "UserTestHooks.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace configtest {
namespace {

using lanserver::HttpReply;
using lanserver::LanHttpsClient;
using lanserver::PortHolder;

using lancontroller::BringUp;
using lancontroller::OneAddress;
using lancontroller::WaitUntil;
using LanConnection = lancontroller::FakeLanConnection;

// The controller that notes the LAN-search starts it takes (their lParam).
class LanSyncDlg : public TestTelvaDlg {
public:
    std::mutex lock;
    std::vector<LPARAM> searchStarts;
    std::vector<LPARAM> Starts() {
        std::lock_guard guard(lock);
        return searchStarts;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TELVA_START_LAN_SEARCH) {
            std::lock_guard guard(lock);
            searchStarts.push_back(lParam);
        }
        return TestTelvaDlg::WindowProc(message, wParam, lParam);
    }
};

class LanSyncStartTest : public FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        const std::string cert = Home() + "/Cert/cert.pem", key = Home() + "/Cert/key.pem";
        ASSERT_TRUE(VHttpServerPrepareCertificate(cert.c_str(), key.c_str()));
        m_app->m_bLocalServerReady = TRUE;
        m_app->m_localServerCert = cert;
        m_app->m_localServerKey = key;
        m_dlg.reset(new LanSyncDlg);
        m_dlg->m_CurrentSettings.nRegion = 1;
        m_dlg->m_strInfoRoot = win32::PosixToWindowsPath(m_infoRoot).c_str();
        m_connection = new LanConnection;
        m_connection->m_unConnectionID = 1;
        m_connection->m_strServerName = L"nas";
        m_connection->m_strDisplayName = L"Office NAS";
        m_connection->m_shareFolderIds = {CString(std::wstring(40, L'a').c_str())};
        m_base = static_cast<WORD>(lanserver::FreeRun(12));
        ASSERT_NE(m_base, 0);
        m_connection->m_wPort = m_base;
        m_dlg->m_ConnectionArray.Add(1, m_connection);
        CreateWindow();
        m_dlg->m_pfnGetInterfaceList = &OneAddress<0x7F000002>;
        m_dlg->m_pfnIsLanAddress = &lancontroller::AnyAddress;
        m_dlg->m_strBroadcastAddress = L"127.0.0.3";
        m_dlg->StartProcessUDPThread();
        ASSERT_EQ(m_dlg->StartProcessUDPPacketThread(), 0u);
        ASSERT_TRUE(WaitUntil([&] { return m_dlg->m_pProcessUDPThread.load()->m_nThreadID != 0; }));
    }
    void TearDown() override {
        if (m_dlg && m_dlg->GetSafeHwnd())
            m_dlg->DestroyWindow();
        m_receiver.reset();
        FakePairsTest::TearDown();
    }
    LanSyncDlg& Dlg() { return static_cast<LanSyncDlg&>(*m_dlg); }

    // Takes the window's messages until `done` holds (bounded).
    template <class Done> bool Pump(Done done, int ms = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    void Post(UINT message, WPARAM wParam, LPARAM lParam) {
        ASSERT_TRUE(::PostMessageW(m_dlg->GetSafeHwnd(), message, wParam, lParam));
    }
    // LAN sync switched on as the connection does it, until the search start came back.
    void StartLanSync() {
        const size_t before = Dlg().Starts().size();
        Post(WM_TELVA_INIT_LAN_SYNC, 0, 0);
        ASSERT_TRUE(Pump([&] { return Dlg().Starts().size() > before && m_dlg->m_pLanServer.load(); }));
    }
    LONGLONG TimerMs(UINT id) { return win32test::WindowTimerPeriodMs(m_dlg->GetSafeHwnd(), id); }
    // The status of check_alive on the server's port: 1 served, -1 when answered otherwise.
    int CheckAlive(int port) {
        LanHttpsClient client(port);
        const HttpReply reply = client.Post("/func=check_alive", "a=1", 10000);
        if (reply.code == 503)
            return 503;
        return reply.code == 200 ? lanserver::StatusOf(reply.body) : static_cast<int>(reply.code);
    }
    // A second controller on 127.0.0.3 that reads the announcements.
    LanConnection* StartReceiver() {
        m_receiver = std::make_unique<TestTelvaDlg>();
        auto* receiving = new LanConnection;
        receiving->m_unConnectionID = 1;
        receiving->m_strServerName = L"nas";
        receiving->m_wPort = m_base;
        receiving->m_identity.strLocalUserUID = L"local-user-b";
        m_receiver->m_ConnectionArray.Add(1, receiving);
        BringUp(*m_receiver, &OneAddress<0x7F000003>, L"127.0.0.2");
        return receiving;
    }

    LanConnection* m_connection = nullptr;
    WORD m_base = 0;
    std::unique_ptr<TestTelvaDlg> m_receiver;
};

TEST_F(LanSyncStartTest, TwoStartsWhileTheServerStartsMakeOneStartAndOneSocketBuildAfterIt) {
    // The start thread cannot hand over its server while the test holds the server's lock.
    std::unique_lock hold(m_dlg->m_LanServerLock);
    m_dlg->SendMessage(WM_TELVA_INIT_LAN_SYNC, 0, 0);
    const HANDLE thread = m_dlg->m_hLanServerStartThread;
    ASSERT_NE(thread, nullptr);
    m_dlg->SendMessage(WM_TELVA_INIT_LAN_SYNC, 0, 5);
    EXPECT_EQ(m_dlg->m_hLanServerStartThread, thread) << "one start thread";
    EXPECT_TRUE(m_dlg->m_bRepostInitLANSync.load());
    EXPECT_EQ(m_dlg->m_nBroadcastSockets.load(), 0) << "no socket build before the start ends";
    hold.unlock();

    ASSERT_TRUE(Pump([&] { return !Dlg().Starts().empty(); }));
    // What else is queued still comes: one search start, after the re-posted LAN-sync start.
    Pump([] { return false; }, 300);
    EXPECT_EQ(Dlg().Starts(), std::vector<LPARAM>{1});
    EXPECT_EQ(Logged(L"CTelvaDlg::OnInitLANSync"), 3);
    ASSERT_NE(m_dlg->m_pLanServer.load(), nullptr);
    EXPECT_EQ(m_dlg->m_wLanServerPort.load(), m_base);
    EXPECT_TRUE(m_dlg->m_bLanServerStartDone.load());
    EXPECT_EQ(m_dlg->m_nBroadcastSockets.load(), 1);
    // The search with lParam 1: the first announcement in ten seconds, the server serving.
    EXPECT_EQ(TimerMs(TELVA_TIMER_LAN_PEER_QUERY), 10000);
    EXPECT_NE(m_dlg->m_tLanSyncEpoch.load(), 0);
    EXPECT_NE(m_dlg->m_hSearchEngineThread, nullptr);
    EXPECT_EQ(CheckAlive(m_base), 1);

    // With the server running: the sockets again, and the search start with the lParam given.
    Post(WM_TELVA_INIT_LAN_SYNC, 0, 7);
    ASSERT_TRUE(Pump([&] { return Dlg().Starts().size() == 2; }));
    EXPECT_EQ(Dlg().Starts().back(), 7);
    EXPECT_EQ(m_dlg->m_hLanServerStartThread, nullptr) << "the ended start thread was joined, none started";

    // lParam 0: the first announcement at once (the shortest interval a timer has).
    m_dlg->SendMessage(WM_TELVA_START_LAN_SEARCH, 0, 0);
    EXPECT_EQ(TimerMs(TELVA_TIMER_LAN_PEER_QUERY), USER_TIMER_MINIMUM);
    EXPECT_EQ(CheckAlive(m_base), 1) << "resumed after the stamp";
}

TEST_F(LanSyncStartTest, AFailedStartAnnouncesNothingAndIsNotTriedAgainUntilItsMarkIsCleared) {
    LanConnection* receiving = StartReceiver();
    std::vector<std::unique_ptr<PortHolder>> held;
    for (int i = 0; i < 10; ++i)
        held.push_back(std::make_unique<PortHolder>(m_base + i));
    for (const auto& h : held)
        ASSERT_TRUE(h->Held());
    Post(WM_TELVA_INIT_LAN_SYNC, 0, 0);
    ASSERT_TRUE(Pump([&] { return !Dlg().Starts().empty(); }));
    EXPECT_EQ(Logged(L"CTelvaDlg::VHttpServerStartThread VHttpServerStart failed(-1)"), 1);
    EXPECT_EQ(m_dlg->m_pLanServer.load(), nullptr);
    EXPECT_EQ(m_dlg->m_wLanServerPort.load(), 0);
    EXPECT_TRUE(m_dlg->m_bLanServerStartDone.load());
    EXPECT_EQ(m_dlg->m_tLanSyncEpoch.load(), 0) << "no stamp without a server";
    EXPECT_EQ(TimerMs(TELVA_TIMER_LAN_PEER_QUERY), -1) << "no announcement is scheduled";

    // Started again: no second try of the server.
    Post(WM_TELVA_INIT_LAN_SYNC, 0, 0);
    ASSERT_TRUE(Pump([&] { return Dlg().Starts().size() == 2; }));
    EXPECT_EQ(Logged(L"VHttpServerStart failed"), 1);
    EXPECT_EQ(m_dlg->m_hLanServerStartThread, nullptr);
    held.clear();

    // The mark cleared (as a changed LAN-sync port clears it): the next start serves and
    // announces its port.
    m_dlg->StopLocalServer();
    StartLanSync();
    EXPECT_EQ(m_dlg->m_wLanServerPort.load(), m_base);
    m_dlg->SendMessage(WM_TELVA_START_LAN_SEARCH, 0, 0);
    ASSERT_TRUE(Pump([&] { return !receiving->Dispatched().empty(); }));
    EXPECT_EQ(receiving->Dispatched()[0].wPort, m_base);
    EXPECT_EQ(receiving->Dispatched()[0].nKind, TELVA_LAN_ANNOUNCE_FULL);
}

TEST_F(LanSyncStartTest, AStopPausesAndSilencesAndTheNextStartStampsAnewOnTheSameSearchThread) {
    StartLanSync();
    m_dlg->SendMessage(WM_TELVA_START_LAN_SEARCH, 0, 1);
    const INT64 first = m_dlg->m_tLanSyncEpoch.load();
    const HANDLE search = m_dlg->m_hSearchEngineThread;
    ASSERT_NE(search, nullptr);
    m_dlg->SetTimer(TELVA_TIMER_LAN_ANNOUNCE, 1000, nullptr);

    m_dlg->SendMessage(WM_TELVA_UNINIT_LAN_SYNC, 0, 0);
    EXPECT_EQ(m_dlg->m_tLanSyncEpoch.load(), 0);
    EXPECT_EQ(TimerMs(TELVA_TIMER_LAN_ANNOUNCE), -1);
    EXPECT_EQ(TimerMs(TELVA_TIMER_LAN_PEER_QUERY), -1);
    EXPECT_EQ(CheckAlive(m_base), 503) << "paused";
    EXPECT_TRUE(WaitUntil([&] { return m_dlg->m_nBroadcastSockets.load() == 0; })) << "sockets closed";
    EXPECT_NE(m_dlg->m_pLanServer.load(), nullptr) << "the server stays";

    // Later: a new stamp, the same search thread.
    win32test::SetSystemTimeOffset(5000LL * 10000);
    m_dlg->SendMessage(WM_TELVA_START_LAN_SEARCH, 0, 1);
    EXPECT_NE(m_dlg->m_tLanSyncEpoch.load(), 0);
    EXPECT_NE(m_dlg->m_tLanSyncEpoch.load(), first);
    EXPECT_EQ(m_dlg->m_hSearchEngineThread, search);
    EXPECT_EQ(CheckAlive(m_base), 1);
    win32test::SetSystemTimeOffset(0);
}

TEST_F(LanSyncStartTest, APortHeldByAnotherProgramIsSkippedAndAChangedPortStartsTheServerAnew) {
    LanConnection* receiving = StartReceiver();
    PortHolder other(m_base);
    ASSERT_TRUE(other.Held());
    StartLanSync();
    // The next free one of the ports tried (the one after it, unless the machine uses that
    // one too meanwhile).
    const WORD served = m_dlg->m_wLanServerPort.load();
    EXPECT_GT(served, m_base);
    EXPECT_LE(served, m_base + 9);
    EXPECT_EQ(CheckAlive(served), 1);
    m_dlg->SendMessage(WM_TELVA_START_LAN_SEARCH, 0, 0);
    ASSERT_TRUE(Pump([&] { return !receiving->Dispatched().empty(); }));
    EXPECT_EQ(receiving->Dispatched()[0].wPort, served) << "the port served is the one announced";

    // The connection's port changes: the server goes (as the connection stops it through the
    // window's services), and the next start serves on the new port.
    const WORD moved = static_cast<WORD>(lanserver::FreePort());
    m_connection->m_wPort = moved;
    IMainWindowService* services = m_dlg->GetServices();
    ASSERT_TRUE(services->HasLocalServer());
    EXPECT_EQ(services->GetLocalServerPort(), served);
    services->StopLocalServer();
    EXPECT_FALSE(services->HasLocalServer());
    EXPECT_EQ(m_dlg->m_wLanServerPort.load(), 0);
    EXPECT_EQ(CheckAlive(served), 0) << "nobody serves the old port";
    StartLanSync();
    EXPECT_EQ(m_dlg->m_wLanServerPort.load(), moved);
    EXPECT_EQ(CheckAlive(moved), 1);
}

TEST_F(LanSyncStartTest, TheShutDownOfLanSyncEndsEveryServerConnectionAndPausesTheServer) {
    StartLanSync();
    m_dlg->SendMessage(WM_TELVA_START_LAN_SEARCH, 0, 1);
    lanserver::LanWsClient peer;
    ASSERT_TRUE(peer.ConnectTls(m_base));
    LanHttpsClient keptAlive(m_base);
    ASSERT_EQ(lanserver::StatusOf(keptAlive.Post("/func=check_alive", "a=1").body), 1);
    // The connection's shut-down, through the window's services in its order.
    IMainWindowService* services = m_dlg->GetServices();
    services->RemoveExtraLANConnection(-1, -1);
    services->CancelAllLocalServerConnections();
    services->PauseLocalServer(TRUE);
    EXPECT_TRUE(peer.Closed(20000)) << "every server connection ends";
    EXPECT_EQ(keptAlive.Post("/func=check_alive", "a=1").code, 503);
    EXPECT_EQ(keptAlive.Connects(), 2) << "the kept-alive connection was ended";
    EXPECT_TRUE(m_dlg->PooledLanConnections().empty());
    services->PauseLocalServer(FALSE);
    EXPECT_EQ(CheckAlive(m_base), 1);
}

TEST_F(LanSyncStartTest, TheWindowsEndStopsTheSearchThreadAndTheServerInTime) {
    StartLanSync();
    m_dlg->SendMessage(WM_TELVA_START_LAN_SEARCH, 0, 1);
    ASSERT_NE(m_dlg->m_hSearchEngineThread, nullptr);
    const auto start = std::chrono::steady_clock::now();
    m_dlg->DestroyWindow();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(Logged(L"CTelvaDlg::OnDestroy(Stop Search Engine thread)"), 1);
    EXPECT_EQ(m_dlg->m_hSearchEngineThread, nullptr);
    EXPECT_EQ(m_dlg->m_pLanServer.load(), nullptr);
    EXPECT_EQ(CheckAlive(m_base), 0) << "nobody serves any more";
}

TEST_F(LanSyncStartTest, TheWindowsEndWhileTheServerStartsKeepsNoServer) {
    std::unique_lock hold(m_dlg->m_LanServerLock);
    m_dlg->SendMessage(WM_TELVA_INIT_LAN_SYNC, 0, 0);
    ASSERT_NE(m_dlg->m_hLanServerStartThread, nullptr);
    m_dlg->m_bExiting = TRUE; // as the end begins, before its waits
    hold.unlock();
    m_dlg->EndLanServer();
    EXPECT_EQ(m_dlg->m_pLanServer.load(), nullptr);
    EXPECT_EQ(m_dlg->m_hLanServerStartThread, nullptr);
    EXPECT_EQ(CheckAlive(m_base), 0) << "the server the start made went with it";
    m_dlg->m_bExiting = FALSE;
}

// The connection whose LAN-sync port changes while the server's start has read the old one:
// the hook runs once, on the start thread, right after that read.
class PortMovedDuringStart : public LanConnection {
public:
    WORD GetLanSyncPort() const override {
        const WORD port = LanConnection::GetLanSyncPort();
        if (GetCurrentThreadId() != m_nMainThread && GetCurrentThreadId() != m_nUdpThread && m_onStartRead &&
            !m_bFired.exchange(true))
            m_onStartRead();
        return port;
    }
    DWORD m_nMainThread = 0;
    DWORD m_nUdpThread = 0;
    std::function<void()> m_onStartRead;
    mutable std::atomic<bool> m_bFired{false};
};

TEST_F(LanSyncStartTest, AStartThatFailsAfterThePortChangedMeanwhileTriesTheNewPort) {
    // Every port from the old one up is held: the start on it fails.
    std::vector<std::unique_ptr<PortHolder>> held;
    for (int i = 0; i < 10; ++i)
        held.push_back(std::make_unique<PortHolder>(m_base + i));
    for (const auto& h : held)
        ASSERT_TRUE(h->Held());
    auto* moving = new PortMovedDuringStart;
    moving->m_unConnectionID = 2;
    moving->m_wPort = m_base;
    moving->m_nMainThread = GetCurrentThreadId();
    moving->m_nUdpThread = m_dlg->m_pProcessUDPThread.load()->m_nThreadID;
    m_dlg->m_ConnectionArray.Add(2, moving);
    {
        const CTelvaDlg::ConnectionWalk walk(*m_dlg);
        ASSERT_EQ(CTelvaDlg::LanSyncConnectionOf(walk.Connections()), moving);
    }
    const WORD moved = static_cast<WORD>(lanserver::FreePort());
    // The port change as the connection makes it: the server stopped (none yet), its start
    // mark cleared, the new port set.
    moving->m_onStartRead = [&] {
        m_dlg->StopLocalServer();
        moving->m_wPort = moved;
    };
    Post(WM_TELVA_INIT_LAN_SYNC, 0, 0);
    // The start on the old port fails; the changed port is tried by the start that follows
    // (the re-posted one, or the connection's own LAN-sync start at the latest).
    ASSERT_TRUE(Pump([&] { return !Dlg().Starts().empty(); }));
    EXPECT_TRUE(moving->m_bFired.load());
    EXPECT_EQ(Logged(L"CTelvaDlg::VHttpServerStartThread VHttpServerStart failed(-1)"), 1);
    if (!m_dlg->m_pLanServer.load())
        Post(WM_TELVA_INIT_LAN_SYNC, 0, 1);
    EXPECT_TRUE(Pump([&] { return m_dlg->m_pLanServer.load() != nullptr; }, 5000))
        << "the failure on the old port kept the new one from being tried";
    EXPECT_EQ(m_dlg->m_wLanServerPort.load(), moved);
    EXPECT_EQ(CheckAlive(moved), 1);
}

// LAN sync switched on and off again and again while the connection's threads stop the
// server (port changes), pause, resume and end its connections, and the window goes while a
// start may still run: one server at most, none left once the window went, each on a port
// that is then dead.
TEST_F(LanSyncStartTest, StartsStopsAndTheWindowsEndRacingLeaveNoServerBehind) {
    IMainWindowService* services = m_dlg->GetServices();
    std::atomic<bool> done{false};
    std::atomic<int> stops{0};
    // The ports this program's servers served on (other programs may hold the others).
    std::mutex seenLock;
    std::set<int> seen{m_base};
    std::thread connection([&] {
        while (!done.load()) {
            services->PauseLocalServer(TRUE);
            services->CancelAllLocalServerConnections();
            services->PauseLocalServer(FALSE);
            if (const int port = services->GetLocalServerPort(); port > 0) {
                std::lock_guard guard(seenLock);
                seen.insert(port);
            }
            if (services->HasLocalServer() || stops.load() % 3 == 0) {
                services->StopLocalServer();
                ++stops;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (int round = 0; round < 30; ++round) {
        Post(WM_TELVA_INIT_LAN_SYNC, 0, round % 2);
        Pump([] { return false; }, 10);
        if (round % 4 == 0)
            Post(WM_TELVA_UNINIT_LAN_SYNC, 0, 0);
        Pump([] { return false; }, 5);
    }
    Post(WM_TELVA_INIT_LAN_SYNC, 0, 1);
    m_dlg->DestroyWindow();
    done = true;
    connection.join();
    EXPECT_GT(stops.load(), 0);
    EXPECT_EQ(m_dlg->m_pLanServer.load(), nullptr);
    EXPECT_EQ(m_dlg->m_hLanServerStartThread, nullptr);
    if (m_dlg->m_wLanServerPort.load() > 0)
        seen.insert(m_dlg->m_wLanServerPort.load());
    for (int port : seen)
        EXPECT_EQ(CheckAlive(port), 0) << "a server left on " << port;
}

} // namespace
} // namespace configtest
