// The controller's LAN announcements: two controllers on loopback addresses carry an
// announcement through their sockets and threads, the starters of the datagram and address
// threads, the change announcement's difference, the power events and the address monitor's
// prompt end.
#include "FakePairsFixture.h"
#include "LanControllerSupport.h"

#include "BroadcastSocket.h"
#include "LanAnnouncerService.h"
#include "LanDatagram.h"
#include "ProcessUDPThread.h"

#include "IpHelper.h"

#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace configtest {
namespace {

using lancontroller::AnyAddress;
using lancontroller::BringUp;
using lancontroller::FakeLanConnection;
using lancontroller::OneAddress;
using lancontroller::RemovalDuringUse;
using lancontroller::WaitUntil;

// The UDP thread as the timers see it, not started: what they queue stays in its queue.
class QueueOnlyUDPThread : public CProcessUDPThread {
public:
    using CProcessUDPThread::m_SendQueue;
    using CProcessUDPThread::OnSendQueued;
};

// The sending controller's address and the receiving one's.
constexpr auto SenderAddresses = &OneAddress<0x7F000002>;
constexpr auto ReceiverAddresses = &OneAddress<INADDR_LOOPBACK>;

// A UDP port free on loopback now.
WORD FreePort() {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t size = sizeof(local);
    getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size);
    close(probe);
    return ntohs(local.sin_port);
}

CString Uid(char c) {
    return CString(std::wstring(40, static_cast<wchar_t>(c)).c_str());
}

class LanTest : public FakePairsTest {
protected:
    FakeLanConnection* AddLanConnection(CTelvaDlg& dlg, UINT32 n) {
        auto* connection = new FakeLanConnection;
        connection->m_unConnectionID = n;
        connection->m_strServerName = L"nas";
        dlg.m_ConnectionArray.Add(n, connection);
        return connection;
    }
};

TEST_F(LanTest, TheTimersCheckOfTheAddressesReadsTheListWhileTheUDPThreadRebuildsIt) {
    FakeLanConnection* connection = AddLanConnection(*m_dlg, 1);
    connection->m_wPort = FreePort();
    BringUp(*m_dlg, SenderAddresses, L"127.0.0.1");
    CProcessUDPThread* thread = m_dlg->m_pProcessUDPThread.load();
    for (int i = 0; i < 50; ++i) {
        thread->PostThreadMessage(WM_TELVA_UDP_UNINIT_NET, 0, 0);
        thread->PostThreadMessage(WM_TELVA_UDP_INIT_NET, 0, 1);
        int changed = 0;
        m_dlg->InitializeNetwork(&changed); // timer 4's check, on the window's thread
    }
    // Once the rebuilds are through, the stored list is the one the sockets were built for.
    int changed = -1;
    EXPECT_TRUE(WaitUntil([&] {
        return m_dlg->m_nBroadcastSockets.load() == 1 && m_dlg->InitializeNetwork(&changed) && changed == 0;
    }));
}

TEST_F(LanTest, ASocketRebuildAfterTheEndStoppedTheAddressMonitorStartsItNoMore) {
    win32test::CaptureDebugOutput(true); // the rebuilds are counted by their lines
    FakeLanConnection* connection = AddLanConnection(*m_dlg, 1);
    connection->m_wPort = FreePort();
    BringUp(*m_dlg, SenderAddresses, L"127.0.0.1");
    const auto monitor = [&] {
        std::lock_guard guard(m_dlg->m_IPMonitorLock);
        return m_dlg->m_hIPMonitorThread;
    };
    ASSERT_NE(monitor(), nullptr) << "the rebuild started the address monitor";
    // The end stops the address monitor before the UDP thread, which may still take a rebuild
    // (timer 4 posts one when the addresses change): the monitor it would start again would
    // outlive the controller.
    m_dlg->StopIPMonitorThread(500);
    ASSERT_EQ(monitor(), nullptr);
    CProcessUDPThread* thread = m_dlg->m_pProcessUDPThread.load();
    thread->PostThreadMessage(WM_TELVA_UDP_UNINIT_NET, 0, 0);
    thread->PostThreadMessage(WM_TELVA_UDP_INIT_NET, 0, 1);
    thread->PostThreadMessage(WM_TELVA_UDP_UNINIT_NET, 0, 0);
    ASSERT_TRUE(WaitUntil([&] {
        return Logged(L"CTelvaDlg::InitNet socket [") == 2 && m_dlg->m_nBroadcastSockets.load() == 0;
    })) << "the rebuild ran";
    EXPECT_EQ(monitor(), nullptr);
}

TEST_F(LanTest, AnAnnouncementCrossesTwoControllersOnLoopbackThroughTheirThreads) {
    const WORD port = FreePort();
    FakeLanConnection* sending = AddLanConnection(*m_dlg, 1);
    sending->m_wPort = port;
    sending->m_strDisplayName = L"Office NAS";
    auto receiver = std::make_unique<TestTelvaDlg>();
    FakeLanConnection* receiving = AddLanConnection(*receiver, 1);
    receiving->m_wPort = port;
    receiving->m_identity.strLocalUserUID = L"local-user-b";

    BringUp(*m_dlg, SenderAddresses, L"127.0.0.1");
    BringUp(*receiver, ReceiverAddresses, L"127.0.0.2");
    EXPECT_EQ(m_dlg->m_arrBoundAddresses, std::vector<CString>{L"127.0.0.2"});
    EXPECT_EQ(Logged(L"CTelvaDlg::InitNet socket [127.0.0.1] OK"), 1);

    m_dlg->m_wLanServerPort = 18601;
    m_dlg->m_bLanServerBusy = TRUE;
    m_dlg->m_tLanSyncEpoch = 1700000321;
    const std::vector<CString> uids = {Uid('a'), Uid('b')};
    ASSERT_TRUE(m_dlg->m_pProcessUDPThread.load()->QueuePacket(sending, TELVA_LAN_ANNOUNCE_FULL, uids));

    ASSERT_TRUE(WaitUntil([&] { return !receiving->Dispatched().empty(); }));
    const LanAnnouncement got = receiving->Dispatched()[0];
    EXPECT_EQ(got.strAddress, L"127.0.0.2");
    EXPECT_EQ(got.strLocalUserUID, L"local-user-a");
    EXPECT_EQ(got.wPort, 18601);
    EXPECT_EQ(got.tLanSyncEpoch, 1700000321);
    EXPECT_EQ(got.nKind, TELVA_LAN_ANNOUNCE_FULL);
    EXPECT_EQ(got.nDeviceType, 1);
    EXPECT_TRUE(got.bBusy);
    EXPECT_EQ(got.texts, uids);
    EXPECT_EQ(Logged(L"CTelvaDlg::SendUDPCommand (Office NAS)(1)"), 1);
    EXPECT_TRUE(sending->Dispatched().empty()) << "the sender's own datagram never reaches its reader";

    // Without the local server's port nothing is sent (the writer stops before any socket).
    m_dlg->m_wLanServerPort = 0;
    m_dlg->SendUDPCommand(sending, TELVA_LAN_ANNOUNCE_ADDED, uids);
    m_dlg->m_wLanServerPort = 18601;
    ASSERT_TRUE(
        m_dlg->m_pProcessUDPThread.load()->QueuePacket(sending, TELVA_LAN_ANNOUNCE_REMOVED, {Uid('a')}));
    ASSERT_TRUE(WaitUntil([&] { return receiving->Dispatched().size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(receiving->Dispatched().size(), 2u);
    EXPECT_EQ(receiving->Dispatched()[1].nKind, TELVA_LAN_ANNOUNCE_REMOVED);

    receiver.reset();
}

TEST_F(LanTest, ASecondStartWakesTheRunningThreadAndAnswersZero) {
    CreateWindow();
    ASSERT_EQ(m_dlg->StartIPMonitorThread(), 0u);
    const HANDLE monitor = m_dlg->m_hIPMonitorThread;
    ASSERT_TRUE(WaitUntil([] { return win32test::PendingAddressChangeRequests() == 1; }));
    EXPECT_EQ(m_dlg->StartIPMonitorThread(), 0u);
    EXPECT_EQ(m_dlg->m_hIPMonitorThread, monitor) << "no second thread";
    ASSERT_TRUE(WaitUntil([] { return Logged(L"CTelvaDlg::IPMonitorThread Close Command detected") == 1; }));
    ASSERT_TRUE(WaitUntil([] { return win32test::PendingAddressChangeRequests() == 1; })) << "asks again";

    ASSERT_EQ(m_dlg->StartProcessUDPPacketThread(), 0u);
    const HANDLE datagrams = m_dlg->m_hProcessUDPPacketThread;
    EXPECT_EQ(m_dlg->StartProcessUDPPacketThread(), 0u);
    EXPECT_EQ(m_dlg->m_hProcessUDPPacketThread, datagrams);

    // An address change sets timer 4 on the window.
    win32test::SignalAddressChange();
    ASSERT_TRUE(WaitUntil([] { return Logged(L"CTelvaDlg::IPMonitorThread IP changes detected") == 1; }));
    MSG msg;
    ASSERT_TRUE(WaitUntil([&] {
        return PeekMessageW(&msg, m_dlg->GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_NOREMOVE) &&
               msg.wParam == TELVA_TIMER_IP_CHANGE;
    }));
}

TEST_F(LanTest, TheAddressMonitorEndsPromptlyOnItsStopFlagAlsoWhileSuspended) {
    CreateWindow();
    ASSERT_EQ(m_dlg->StartIPMonitorThread(), 0u);
    ASSERT_TRUE(WaitUntil([] { return win32test::PendingAddressChangeRequests() == 1; }));
    m_dlg->SendMessage(WM_POWERBROADCAST, 0x0004 /* suspend */, 0);
    EXPECT_TRUE(m_dlg->m_bSystemSuspended.load());
    m_dlg->StartIPMonitorThread(); // woken, it finds the system suspended
    ASSERT_TRUE(WaitUntil([] { return Logged(L"CTelvaDlg::IPMonitorThread System suspended") == 1; }));
    EXPECT_EQ(win32test::PendingAddressChangeRequests(), 0) << "no request while suspended";
    m_dlg->SendMessage(WM_POWERBROADCAST, 0x0007 /* resume */, 0);
    EXPECT_FALSE(m_dlg->m_bSystemSuspended.load());
    ASSERT_TRUE(WaitUntil([] { return Logged(L"CTelvaDlg::IPMonitorThread System resume") == 1; }));
    ASSERT_TRUE(WaitUntil([] { return win32test::PendingAddressChangeRequests() == 1; }));

    const HANDLE thread = m_dlg->m_hIPMonitorThread;
    m_dlg->m_bStopIPMonitor = 1;
    SetEvent(m_dlg->m_hIPMonitorEvent);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(win32test::PendingAddressChangeRequests(), 0) << "its request went with it";
    CloseHandle(thread);
    CloseHandle(m_dlg->m_hIPMonitorEvent);
    m_dlg->m_hIPMonitorThread = nullptr;
    m_dlg->m_hIPMonitorEvent = nullptr;
}

TEST_F(LanTest, TheChangeAnnouncementQueuesWhatWasAddedAndRemovedOnceEach) {
    CreateWindow();
    FakeLanConnection* connection = AddLanConnection(*m_dlg, 1);
    QueueOnlyUDPThread thread;
    m_dlg->m_pProcessUDPThread = &thread;
    struct Forget {
        CTelvaDlg* dlg;
        ~Forget() { dlg->m_pProcessUDPThread = nullptr; }
    } forget{m_dlg.get()};
    m_dlg->m_nBroadcastSockets = 1;
    m_dlg->m_tLanSyncEpoch = 1700000000;
    m_dlg->m_arrLanShareFolderIds = {Uid('a'), Uid('b'), Uid('c')};
    connection->m_shareFolderIds = {Uid('d'), Uid('b'), Uid('e'), Uid('a')};

    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_LAN_ANNOUNCE, 0);
    ASSERT_EQ(thread.m_SendQueue.size(), 2u);
    EXPECT_EQ(thread.m_SendQueue[0].nType, TELVA_LAN_ANNOUNCE_ADDED);
    EXPECT_EQ(thread.m_SendQueue[0].shareFolderUIDs, (std::vector<CString>{Uid('d'), Uid('e')}));
    EXPECT_EQ(thread.m_SendQueue[1].nType, TELVA_LAN_ANNOUNCE_REMOVED);
    EXPECT_EQ(thread.m_SendQueue[1].shareFolderUIDs, std::vector<CString>{Uid('c')});
    EXPECT_EQ(thread.m_SendQueue[0].pConnection, connection);
    EXPECT_TRUE(m_dlg->m_bLanPeerQueryReady);
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_LAN_ANNOUNCE, 0);
    EXPECT_EQ(thread.m_SendQueue.size(), 2u) << "nothing changed since";

    // The full announcement sends the whole list and stamps the time anew.
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_LAN_PEER_QUERY, 0);
    ASSERT_EQ(thread.m_SendQueue.size(), 3u);
    EXPECT_EQ(thread.m_SendQueue[2].nType, TELVA_LAN_ANNOUNCE_FULL);
    EXPECT_EQ(thread.m_SendQueue[2].shareFolderUIDs, connection->m_shareFolderIds);
    EXPECT_NE(m_dlg->m_tLanSyncEpoch.load(), 1700000000);

    // Not ready, nothing queued.
    connection->SetReady(false);
    connection->m_shareFolderIds = {Uid('z')};
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_LAN_ANNOUNCE, 0);
    EXPECT_EQ(thread.m_SendQueue.size(), 3u);
}

// Once the program is closing, its connections are closed and freed on the window's thread
// without a lock (the controller's lock does nothing then), while the UDP thread still runs
// until late in the shut-down: from then on it must not call into any connection, neither
// for a datagram it receives, nor for a send or a socket rebuild asked earlier.
TEST_F(LanTest, OnceTheProgramIsClosingTheUDPThreadLeavesTheConnectionsAlone) {
    const WORD port = FreePort();
    FakeLanConnection* sending = AddLanConnection(*m_dlg, 1);
    sending->m_wPort = port;
    auto receiver = std::make_unique<TestTelvaDlg>();
    FakeLanConnection* receiving = AddLanConnection(*receiver, 1);
    receiving->m_wPort = port;
    receiving->m_identity.strLocalUserUID = L"local-user-b";
    BringUp(*m_dlg, SenderAddresses, L"127.0.0.1");
    BringUp(*receiver, ReceiverAddresses, L"127.0.0.2");
    m_dlg->m_wLanServerPort = 18601;
    m_dlg->m_tLanSyncEpoch = 1700000321;
    CProcessUDPThread* sender = m_dlg->m_pProcessUDPThread;

    // The receiver closes (its datagram thread is stopped early in the shut-down); a
    // datagram reaches its socket, which its UDP thread reads.
    receiver->m_bExiting = TRUE;
    receiver->StopWorker(L"", receiver->m_hProcessUDPPacketThread, receiver->m_hProcessUDPPacketEvent,
                         receiver->m_bStopProcessUDPPacket, 5000);
    const int receivingBefore = receiving->m_nTouched.load();
    ASSERT_TRUE(sender->QueuePacket(sending, TELVA_LAN_ANNOUNCE_FULL, {Uid('a')}));
    ASSERT_TRUE(WaitUntil([&] { return Logged(L"CTelvaDlg::SendUDPCommand (nas)(1)") == 1; }));
    sender->PostThreadMessage(WM_TELVA_UDP_UNINIT_NET, 0, 0); // after the send, in order
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->m_nBroadcastSockets.load() == 0; }));
    const int fd = receiver->m_pBroadcastSockets[0]->m_hSocket;
    ASSERT_TRUE(WaitUntil([&] {
        int waiting = 0;
        return ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
    })) << "the receiver's UDP thread read the datagram";
    // Its UDP thread joined, all it did with the datagram is done.
    receiver->StopProcessUDPThread();
    EXPECT_TRUE(receiving->Dispatched().empty());
    EXPECT_EQ(receiving->m_nTouched.load(), receivingBefore);

    // The sender closes with a send and a socket rebuild asked before.
    sender->PostThreadMessage(WM_TELVA_UDP_INIT_NET, 0, 1);
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->m_nBroadcastSockets.load() == 1; }));
    m_dlg->m_bExiting = TRUE;
    const int sendingBefore = sending->m_nTouched.load();
    ASSERT_TRUE(sender->QueuePacket(sending, TELVA_LAN_ANNOUNCE_FULL, {Uid('a')}));
    sender->PostThreadMessage(WM_TELVA_UDP_INIT_NET, 0, 1);
    ASSERT_TRUE(WaitUntil([&] { return m_dlg->m_nBroadcastSockets.load() == 0; }));
    EXPECT_EQ(sending->m_nTouched.load(), sendingBefore);
    EXPECT_EQ(Logged(L"CTelvaDlg::SendUDPCommand (nas)(1)"), 1);
    m_dlg->m_bExiting = FALSE;
    receiver.reset();
}

// The LAN side's look-ups of the LAN-sync connection on the controller's other threads: the
// NAS is logged out (on the window's thread) while each is inside a call of the connection,
// and is freed only once the look-up is done with it.
TEST_F(LanTest, ANasRemovedWhileTheLanSideUsesItsConnectionGoesOnlyOnceThatUseEnded) {
    CreateWindow();
    const std::string datagram(64, 'x');
    const struct {
        const char* what;
        std::function<void(CTelvaDlg&)> run;
    } callers[] = {
        {"a received datagram's check",
         [&](CTelvaDlg& dlg) {
             dlg.ProcessUDPPacket(reinterpret_cast<const BYTE*>(datagram.data()),
                                  static_cast<int>(datagram.size()), L"127.0.0.9");
         }},
        {"the broadcast sockets' build", [](CTelvaDlg& dlg) { dlg.InitNet(TRUE); }},
        {"the local server's start", [](CTelvaDlg& dlg) { CTelvaDlg::VHttpServerStartThread(&dlg); }},
        {"the close of idle LAN peers", [](CTelvaDlg& dlg) { dlg.CloseIdleLanPeers(); }},
    };
    m_dlg->m_pfnGetInterfaceList = nullptr; // the build finds no address to bind
    UINT32 n = 1;
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.what);
        FakeLanConnection* connection = AddLanConnection(*m_dlg, n++);
        RemovalDuringUse removal;
        removal.Arm(*m_dlg, *connection, connection->m_onLook);
        std::thread user([&] { caller.run(*m_dlg); });
        ASSERT_TRUE(removal.Entered());
        m_dlg->LogoutConnection(connection, TRUE);
        user.join();
        EXPECT_FALSE(removal.GoneWhileUsed()) << "freed while still in use";
        EXPECT_TRUE(removal.Destroyed()) << "the removal ends with the connection gone";
    }
    m_dlg->StopIPMonitorThread(5000);
}

// The settings move LAN sync away from a NAS (on the window's thread, the move on a worker)
// while another worker removes that NAS: it is freed only once the move is done with it.
TEST_F(LanTest, ANasRemovedWhileLanSyncMovesAwayFromItGoesOnlyOnceTheMoveIsDone) {
    CreateWindow();
    FakeLanConnection* connection = AddLanConnection(*m_dlg, 1);
    RemovalDuringUse removal;
    removal.Arm(*m_dlg, *connection, connection->m_onLook);
    std::thread remover([&] {
        if (removal.Entered())
            m_dlg->LogoutConnection(connection, TRUE);
    });
    GlobalSettingInfo settings;
    settings.nLanSyncConnectionID = -1;
    m_dlg->UpdateSettingsInfo(0, &settings, 0x20000);
    remover.join();
    EXPECT_FALSE(removal.GoneWhileUsed()) << "freed during the move";
    EXPECT_TRUE(removal.Destroyed());
}

// The announcement timer's pass runs on the window's thread while a worker removes the NAS;
// what the pass queued for it goes out later on the UDP thread, once the NAS is gone.
TEST_F(LanTest, AnAnnouncementQueuedForANasRemovedMeanwhileIsDropped) {
    win32test::CaptureDebugOutput(true);
    CreateWindow();
    FakeLanConnection* connection = AddLanConnection(*m_dlg, 1);
    connection->m_shareFolderIds = {Uid('a')};
    QueueOnlyUDPThread thread;
    thread.m_pController = m_dlg.get();
    m_dlg->m_pProcessUDPThread = &thread;
    struct Forget {
        CTelvaDlg* dlg;
        ~Forget() { dlg->m_pProcessUDPThread = nullptr; }
    } forget{m_dlg.get()};
    m_dlg->m_nBroadcastSockets = 1;
    m_dlg->m_wLanServerPort = 18601;
    m_dlg->m_tLanSyncEpoch = 1700000000;

    RemovalDuringUse removal;
    removal.Arm(*m_dlg, *connection, connection->m_onLook);
    std::thread remover([&] {
        if (removal.Entered())
            m_dlg->LogoutConnection(connection, TRUE);
    });
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_LAN_PEER_QUERY, 0);
    remover.join();
    EXPECT_FALSE(removal.GoneWhileUsed()) << "freed during the pass";
    ASSERT_TRUE(removal.Destroyed());
    ASSERT_EQ(thread.m_SendQueue.size(), 1u) << "the pass announced the NAS while it was there";

    thread.OnSendQueued(0, 0);
    EXPECT_TRUE(thread.m_SendQueue.empty());
    EXPECT_EQ(Logged(L"CTelvaDlg::SendUDPCommand"), 0) << "nothing is sent for a NAS that went";
    m_dlg->m_nBroadcastSockets = 0;
}

// A quit posted before the UDP thread has made its message queue is refused; the thread
// must end all the same, or the shut-down, which waits for it without a limit, hangs.
TEST_F(LanTest, TheUDPThreadEndsOnAStopAskedBeforeItRan) {
    auto* thread = static_cast<CProcessUDPThread*>(
        AfxBeginThread(RUNTIME_CLASS(CProcessUDPThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    thread->Stop();
    thread->ResumeThread();
    const DWORD ended = WaitForSingleObject(thread->m_hThread, 5000);
    EXPECT_EQ(ended, WAIT_OBJECT_0);
    if (ended != WAIT_OBJECT_0) {
        ASSERT_TRUE(WaitUntil([&] { return thread->PostThreadMessage(WM_TELVA_UDP_QUIT, 0, 0) != FALSE; }));
        WaitForSingleObject(thread->m_hThread, 5000);
    }
    delete thread;
}

} // namespace
} // namespace configtest
