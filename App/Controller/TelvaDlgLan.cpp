// The controller's side of the LAN announcements: the datagrams it writes and reads, the
// broadcast sockets of its UDP thread, the thread that checks received datagrams, the
// watch on the PC's addresses with the power events, and the messages that switch LAN sync
// on and off.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "BroadcastSocket.h"
#include "HttpServer.h"
#include "LanAnnouncerService.h"
#include "LanDatagram.h"
#include "ProcessUDPThread.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "WorkerThread.h"

#include "IpHelper.h"
#include "Win32.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#ifndef PBT_APMSUSPEND
// Announcements start on the window's thread: RunLanAnnouncePass works out which share folders to
// announce and queues them on the UDP thread object, and SendUDPCommand writes them to the
// broadcast sockets that InitNet opened. Received datagrams go the other way, from
// ReceiveUDPDatagram through a queue to ProcessUDPPacketThread, which hands valid ones to the LAN
// sync connection. IPMonitorThread reports address changes to the window, which has the UDP thread
// set up its network again. m_tLanSyncEpoch ties this together: it dates each run of
// announcements, and 0 means that none may be sent.
#define PBT_APMSUSPEND 0x0004
#endif
#ifndef PBT_APMRESUMESUSPEND
#define PBT_APMRESUMESUSPEND 0x0007
#endif

namespace {

// Used as long as no connection supplies a LAN sync port of its own.
constexpr WORD kDefaultLanSyncPort = 18600;
constexpr DWORD kNotifyRetryMs = 1000;

// Expects the address in host byte order, so a value from a sockaddr_in has to pass through ntohl
// first. 0xC0A80105 becomes 192.168.1.5.
CString DottedText(DWORD hostOrder) {
    CString text;
    text.Format(L"%d.%d.%d.%d", static_cast<int>((hostOrder >> 24) & 0xFF),
                static_cast<int>((hostOrder >> 16) & 0xFF), static_cast<int>((hostOrder >> 8) & 0xFF),
                static_cast<int>(hostOrder & 0xFF));
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The datagrams

void CTelvaDlg::SendUDPCommand(IConnectionService* connection, int type,
                               const std::vector<CString>& shareFolderUIDs) {
    // Once the program is closing, the connection a request names may be freed already.
    if (m_bExiting)
        return;
    // A request queued before its NAS was removed names a freed connection: only one still
    // listed is used, and the walk keeps it from deletion for the send.
    const ConnectionWalk walk(*this);
    const auto& listed = walk.Connections();
    // The search compares pointer values only and does not touch the object, which is what makes
    // it usable on a pointer that may already be freed. Nothing may be called on the connection
    // before this line.
    if (std::find(listed.begin(), listed.end(), connection) == listed.end())
        return;
    ILanAnnouncerService* announcer = LanAnnouncerOf(connection);
    // An announcement needs the local server's port, an open socket and a running epoch.
    // OnUnInitLANSync sets the epoch to 0, so requests still queued at that moment end here.
    if (!connection || !announcer || m_wLanServerPort == 0 || m_nBroadcastSockets <= 0 ||
        m_tLanSyncEpoch <= 0)
        return;
    const LanAnnouncerIdentity identity = announcer->GetLanAnnouncerIdentity();
    // Without a key in the identity nothing is announced; RunLanAnnouncePass makes the same test
    // before it queues.
    if (identity.strKey.IsEmpty())
        return;
    LanAnnouncementHeader header;
    memcpy(header.mac, m_MacAddress, sizeof(header.mac));
    header.wPort = m_wLanServerPort;
    header.tEpoch = static_cast<INT32>(m_tLanSyncEpoch.load());
    header.nType = type;
    header.bBusy = m_bLanServerBusy;
    std::vector<std::string> datagrams;
    if (!BuildLanDatagrams(header, identity, shareFolderUIDs, datagrams))
        return;
    const CString name = connection->GetDisplayName();
    for (const std::string& datagram : datagrams) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::SendUDPCommand (%s)(%d)", name, type);
        // Each datagram goes out on each open socket, so that it reaches the network of each
        // interface: 2 datagrams on 3 sockets are 6 sends.
        for (int i = 0; i < m_nBroadcastSockets; ++i)
            if (CBroadcastSocket* socket = m_pBroadcastSockets[i])
                socket->SendTo(datagram.data(), static_cast<int>(datagram.size()), socket->m_nPort,
                               m_strBroadcastAddress);
    }
}

// Runs on the datagram thread, or directly in the receive callback when that thread has no event.
// Anything the parser does not accept is dropped without an answer.
void CTelvaDlg::ProcessUDPPacket(const BYTE* bytes, int length, const CString& senderAddress) {
    // Once the program is closing, its connections are closed and freed without a lock.
    if (m_bExiting)
        return;
    const ConnectionWalk walk(*this);
    IConnectionService* connection = LanSyncConnectionOf(walk.Connections());
    ILanAnnouncerService* announcer = LanAnnouncerOf(connection);
    // The length must cover both headers before the parser sees the bytes. The announcer is tested
    // ahead of IsLANSyncReady, so the connection is not called when there is none for LAN sync.
    if (!bytes || length < TELVA_LAN_HEADER_BYTES + TELVA_LAN_INNER_HEADER_BYTES || !announcer ||
        !connection->IsLANSyncReady())
        return;
    UdpPeerInfo peer;
    if (ParseLanDatagram(bytes, length, senderAddress, announcer->GetLanAnnouncerIdentity(), peer) !=
        LanDatagramVerdict::Accepted)
        return;
    announcer->DispatchUDPInfo(ToLanAnnouncement(peer));
}

// ---------------------------------------------------------------------------------------
// The sockets (on the UDP thread)

int CTelvaDlg::StoredInterfaces(sockaddr_in* list) {
    std::lock_guard guard(m_StoredInterfacesLock);
    if (list)
        std::copy(m_StoredInterfaces, m_StoredInterfaces + m_nStoredInterfaces, list);
    return m_nStoredInterfaces;
}

void CTelvaDlg::StoreInterfaces(const sockaddr_in* list, int count) {
    std::lock_guard guard(m_StoredInterfacesLock);
    // The count is limited to the size of the array before anything is copied. UninitNet passes a
    // null list with 0, which copies nothing and empties the store.
    m_nStoredInterfaces = std::clamp(count, 0, TELVA_MAX_IPV4_INTERFACES);
    std::copy(list, list + m_nStoredInterfaces, m_StoredInterfaces);
}

// Returns 0 when the PC's addresses are the stored ones, else a nonzero value whose sign has no
// meaning for the callers. From 3 stored addresses to 1 gives -2, from 2 to 3 gives 1, and an
// exchanged address at the same count gives 1. Compare the result with 0, not with greater than 0.
int CTelvaDlg::IsNetworkInterfacesChanged() {
    sockaddr_in current[TELVA_MAX_IPV4_INTERFACES];
    int count = 0;
    // A failed query counts as no addresses at all, so with addresses stored it shows up as a
    // change.
    if (!m_pfnGetInterfaceList || !m_pfnGetInterfaceList(current, &count))
        count = 0;
    // The UDP thread stores the list while the window's timer compares with it: one copy.
    sockaddr_in stored[TELVA_MAX_IPV4_INTERFACES];
    const int storedCount = StoredInterfaces(stored);
    if (count != storedCount)
        return count - storedCount;
    // The order of the interfaces does not matter: stored A, B against current B, A matches twice
    // and is no change, while A, C matches once and is. The break keeps a current address from
    // being counted more than once.
    int matched = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < storedCount; ++j)
            if (current[i].sin_addr.s_addr == stored[j].sin_addr.s_addr) {
                ++matched;
                break;
            }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::IsNetworkInterfacesChanged Match Count(%d), nIFnum(%d)", matched,
              count);
    return matched != count ? 1 : 0;
}

BOOL CTelvaDlg::UninitNet() {
    // Goes through the whole array and not just the counted part, so no socket is missed if the
    // count and the slots differ.
    for (int i = TELVA_MAX_IPV4_INTERFACES - 1; i >= 0; --i) {
        CBroadcastSocket* socket = m_pBroadcastSockets[i];
        if (!socket)
            continue;
        CString address;
        UINT port = 0;
        if (socket->GetSockName(address, port))
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::UninitNet Close Socket [%s]", address);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UninitNet Close unknown Socket");
        // Notifications are switched off before the socket is closed and deleted, so that none is
        // still asked for on an object about to go.
        socket->AsyncSelect(0);
        socket->ShutDown(CAsyncSocket::both);
        socket->Close();
        delete socket;
        m_pBroadcastSockets[i] = nullptr;
        if (m_nBroadcastSockets > 0)
            --m_nBroadcastSockets;
    }
    m_nBroadcastSockets = 0;
    // The stored addresses go together with the sockets. The next comparison then reports a change
    // as soon as the PC has an address, which lets the network be set up again.
    StoreInterfaces(nullptr, 0);
    m_arrBoundAddresses.clear();
    return TRUE;
}

// Brings the sockets in line with the PC's addresses and the connections. Without force, open
// sockets are taken as good and nothing is examined. With force, changed addresses or the lack of
// a ready connection close them, and otherwise the open ones are kept. The result tells whether at
// least one socket is open.
BOOL CTelvaDlg::InitNet(BOOL force) {
    if (!force && m_nBroadcastSockets > 0)
        return TRUE;
    if (IsNetworkInterfacesChanged() != 0)
        UninitNet();
    BOOL possible = FALSE;
    WORD port = kDefaultLanSyncPort;
    // Once the program is closing, its connections are closed and freed without a lock.
    if (!m_bExiting) {
        const ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections())
            if (connection->IsLANSyncReady()) {
                possible = TRUE;
                break;
            }
        if (ILanAnnouncerService* lan = LanAnnouncerOf(LanSyncConnectionOf(walk.Connections())))
            port = lan->GetLanSyncPort();
    }
    // With no connection ready for LAN sync, sockets from an earlier setup are closed too, so the
    // program stops listening as well as sending.
    if (!possible || m_bExiting) {
        UninitNet();
        return FALSE;
    }
    if (m_nBroadcastSockets > 0)
        return TRUE;

    sockaddr_in interfaces[TELVA_MAX_IPV4_INTERFACES];
    int count = 0;
    if (!m_pfnGetInterfaceList || !m_pfnGetInterfaceList(interfaces, &count))
        count = 0;
    count = std::clamp(count, 0, TELVA_MAX_IPV4_INTERFACES);
    // The full list is stored before any socket is tried. An interface that is skipped below
    // therefore still counts as known, and does not look like a change at each later comparison.
    StoreInterfaces(interfaces, count);
    for (int i = 0; i < count; ++i) {
        auto* socket = new CBroadcastSocket(port, interfaces, count);
        const CString address = DottedText(ntohl(interfaces[i].sin_addr.s_addr));
        // Only LAN addresses get a socket. If the function that tells them apart is not available,
        // no address passes.
        if (!m_pfnIsLanAddress || !m_pfnIsLanAddress(interfaces[i].sin_addr)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::InitNet Not LAN IP[%s]", address);
            delete socket;
            continue;
        }
        const int on = 1;
        // SO_REUSEADDR has to be set between creating and binding the socket, as it has no effect
        // on a bind already made. It lets the port be shared with another socket that also allows
        // it. If any of the three calls fails, just this interface is given up.
        if (!socket->Socket(SOCK_DGRAM, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE) ||
            !socket->SetSockOpt(SO_REUSEADDR, &on, sizeof(on)) || !socket->Bind(port, address)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::InitNet socket [%s] create error, code=%d", address,
                      CAsyncSocket::GetLastError());
            delete socket;
            continue;
        }
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::InitNet socket [%s] OK", address);
        // Sending to a broadcast address is refused by the system unless SO_BROADCAST is set on
        // the socket.
        socket->SetSockOpt(SO_BROADCAST, &on, sizeof(on));
        socket->SetSockOpt(SO_DONTROUTE, &on, sizeof(on));
        socket->m_pfnReceive = &CTelvaDlg::ReceiveUDPDatagram;
        socket->m_pContext = this;
        // Slots are filled by the number of sockets opened and not by the interface's index, so
        // there are no gaps: if the second of 3 interfaces is no LAN address, the sockets are in
        // slots 0 and 1. m_arrBoundAddresses grows in the same step.
        m_pBroadcastSockets[m_nBroadcastSockets] = socket;
        m_arrBoundAddresses.push_back(address);
        ++m_nBroadcastSockets;
    }
    // Started even when no socket could be opened, since a later address change is what may make
    // one possible.
    StartIPMonitorThread();
    return m_nBroadcastSockets > 0;
}

// Does not open or close sockets itself, but asks the UDP thread to do so when the addresses have
// changed. The return value only says whether there is something to work with; a caller that needs
// to know about a change passes the changed pointer, which may be null.
BOOL CTelvaDlg::InitializeNetwork(int* changed) {
    const int change = IsNetworkInterfacesChanged();
    if (changed)
        *changed = change;
    const int stored = StoredInterfaces(nullptr);
    if (change == 0)
        return stored != 0;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::InitializeNetwork Detect Network Interfaces has changed %d->%d",
              stored, change);
    if (CProcessUDPThread* thread = m_pProcessUDPThread)
        thread->PostThreadMessage(WM_TELVA_UDP_INIT_NET, 0, 1);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::InitializeNetwork Send Acquire Telva client");
    return TRUE;
}

void CTelvaDlg::ReceiveUDPDatagram(void* context, DWORD sender, const BYTE* bytes, int length) {
    auto* dlg = static_cast<CTelvaDlg*>(context);
    // A closing program's datagram thread and its wake event are gone or going: the datagram
    // is neither queued nor read here.
    CProcessUDPThread* thread = dlg && !dlg->m_bExiting ? dlg->m_pProcessUDPThread.load() : nullptr;
    // A cheap check that keeps foreign traffic on the port out of the queue. At least 12 bytes are
    // needed because bytes 10 and 11 are read, low byte first: 01 00 gives 1 and passes, 00 01
    // gives 256 and is dropped.
    if (!thread || thread->IsExiting() || !bytes || length < 12 || bytes[6] != 'V' || bytes[7] != 'T' ||
        (bytes[10] | (bytes[11] << 8)) != 1)
        return;
    const CString address = DottedText(sender);
    if (dlg->m_hProcessUDPPacketEvent) {
        // The datagram is queued before the event is set, so the woken thread finds it.
        thread->QueueReceived(address, bytes, length);
        SetEvent(dlg->m_hProcessUDPPacketEvent);
        return;
    }
    dlg->ProcessUDPPacket(bytes, length, address);
}

// ---------------------------------------------------------------------------------------
// The datagram-processing thread and the address monitor

DWORD CTelvaDlg::StartProcessUDPPacketThread() {
    if (m_hProcessUDPPacketThread) {
        // A second start only wakes the running thread, which looks at the queue again.
        SetEvent(m_hProcessUDPPacketEvent);
        return 0;
    }
    return telvaworker::Start(
        m_hProcessUDPPacketThread, m_hProcessUDPPacketEvent, m_bStopProcessUDPPacket, 0,
        &CTelvaDlg::ProcessUDPPacketThread, this,
        L"CTelvaDlg::StartProcessUDPPacketThread Create process UDP packet event failed(%d)!",
        L"CTelvaDlg::StartProcessUDPPacketThread Create process UDP packet thread failed(%d)");
}

DWORD CTelvaDlg::StartIPMonitorThread() {
    std::lock_guard guard(m_IPMonitorLock);
    // Once the monitor has been stopped for good it must not come back. InitNet may still call
    // this from the UDP thread while the window shuts down, and without this flag it would start a
    // new monitor that nobody stops.
    if (m_bIPMonitorEnded)
        return 0;
    if (m_hIPMonitorThread) {
        SetEvent(m_hIPMonitorEvent);
        return 0;
    }
    return telvaworker::Start(m_hIPMonitorThread, m_hIPMonitorEvent, m_bStopIPMonitor, 0,
                              &CTelvaDlg::IPMonitorThread, this,
                              L"CTelvaDlg::StartIPMonitorThread Create update IP monitor event failed(%d)!",
                              L"CTelvaDlg::StartIPMonitorThread Create update IP monitor thread failed(%d)");
}

void CTelvaDlg::StopIPMonitorThread(DWORD waitMs) {
    std::lock_guard guard(m_IPMonitorLock);
    // Set under the lock that StartIPMonitorThread also takes, so a start comes either wholly
    // before the stop, and is stopped with it, or after it, and is refused. The lock stays held
    // during the wait; the monitor thread does not take it, so the two cannot block each other.
    m_bIPMonitorEnded = true;
    StopWorker(L"CTelvaDlg::OnDestroy(Stop IP monitor thread)", m_hIPMonitorThread, m_hIPMonitorEvent,
               m_bStopIPMonitor, waitMs);
}

unsigned __stdcall CTelvaDlg::ProcessUDPPacketThread(void* controller) {
    auto* dlg = static_cast<CTelvaDlg*>(controller);
    while (dlg->m_pProcessUDPThread.load() && !dlg->m_bStopProcessUDPPacket &&
           dlg->m_hProcessUDPPacketEvent) {
        CProcessUDPThread* thread = dlg->m_pProcessUDPThread;
        if (thread && thread->HasReceived() && !thread->IsExiting()) {
            std::vector<CProcessUDPThread::ReceivedDatagram> batch;
            // Takes what is queued in one batch and works on it outside the queue. The continue
            // further down then looks at the queue again before sleeping, so datagrams that
            // arrived meanwhile are handled without another signal.
            thread->TakeReceived(batch);
            for (const auto& datagram : batch) {
                // Tested for each datagram, so a long batch does not hold up the stop.
                if (dlg->m_bStopProcessUDPPacket)
                    break;
                dlg->ProcessUDPPacket(reinterpret_cast<const BYTE*>(datagram.bytes.data()),
                                      static_cast<int>(datagram.bytes.size()), datagram.strAddress);
            }
            continue;
        }
        WaitForSingleObject(dlg->m_hProcessUDPPacketEvent, INFINITE);
    }
    return 0;
}

// Asks the system for the next address change, sleeps until it comes or m_hIPMonitorEvent is set,
// and reports a change to the window. That one event serves for the stop, the resume and a
// repeated start; the flags tell which was meant.
unsigned __stdcall CTelvaDlg::IPMonitorThread(void* controller) {
    auto* dlg = static_cast<CTelvaDlg*>(controller);
    // Auto-reset and not signalled at first: a wait that returns for a change also uses it up, so
    // the next round does not see the same change again.
    HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!changed)
        return 0;
    const auto waitForResume = [dlg] {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::IPMonitorThread System suspended");
        // WindowProc clears m_bSystemSuspended and sets this event on resume. A stop ends the wait
        // as well, hence the test of the stop flag that follows the first use.
        WaitForSingleObject(dlg->m_hIPMonitorEvent, INFINITE);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::IPMonitorThread System resume");
    };
    while (!dlg->m_bStopIPMonitor && dlg->m_hIPMonitorEvent) {
        if (dlg->m_bSystemSuspended)
            waitForResume();
        if (dlg->m_bStopIPMonitor)
            break;
        OVERLAPPED overlapped{};
        overlapped.hEvent = changed;
        HANDLE handle = nullptr;
        const DWORD asked = NotifyAddrChange(&handle, &overlapped);
        // ERROR_IO_PENDING is the normal answer for an overlapped request and means that the event
        // will be set later.
        if (asked != NO_ERROR && asked != ERROR_IO_PENDING) {
            // Retried each second; a stop or a wake still ends the pause at once.
            WaitForSingleObject(dlg->m_hIPMonitorEvent, kNotifyRetryMs);
            continue;
        }
        HANDLE events[2] = {changed, dlg->m_hIPMonitorEvent};
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // Whatever woke the thread, the request is not left behind for the next round.
        CancelIPChangeNotify(&overlapped);
        if (woke == WAIT_OBJECT_0) {
            if (dlg->m_bStopIPMonitor)
                break;
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::IPMonitorThread IP changes detected");
            // A change seen while the system goes to sleep is held back and reported after the
            // resume, when the network can be used again.
            if (dlg->m_bSystemSuspended)
                waitForResume();
            // A timer belongs to its window's thread: the expiry is posted, as a timer of
            // no delay would fire at once.
            if (HWND window = dlg->GetSafeHwnd())
                ::PostMessageW(window, WM_TIMER, TELVA_TIMER_IP_CHANGE, 0);
        } else if (woke == WAIT_OBJECT_0 + 1) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::IPMonitorThread Close Command detected");
        } else {
            break;
        }
    }
    CloseHandle(changed);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The UDP thread and LAN sync on and off

void CTelvaDlg::StartProcessUDPThread() {
    if (m_pProcessUDPThread)
        return;
    // Created suspended, because the fields below and m_pProcessUDPThread have to be in place
    // before the thread runs its first line.
    auto* thread = static_cast<CProcessUDPThread*>(
        AfxBeginThread(RUNTIME_CLASS(CProcessUDPThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!thread) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::StartProcessUDPThread Failed to create refresh overlay icon thread");
        return;
    }
    // OnUdpThreadFinished joins the thread and deletes the object. Were MFC to delete it at the
    // thread's end, the handle would be gone before the join and the object deleted twice.
    thread->m_bAutoDelete = FALSE;
    thread->m_pMainWnd = this;
    thread->m_pController = this;
    thread->m_hMainWnd = GetSafeHwnd();
    m_pProcessUDPThread = thread;
    thread->ResumeThread();
}

void CTelvaDlg::StopProcessUDPThread() {
    CProcessUDPThread* thread = m_pProcessUDPThread;
    if (!thread)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnDestroy(Close m_pProcessUDPThread)");
    thread->Stop();
    // The thread reports its end to the window, whose handler joins it; without the window
    // it is joined here.
    if (thread->m_hMainWnd && ::IsWindow(thread->m_hMainWnd) && thread->m_hMainWnd == GetSafeHwnd()) {
        // Messages have to be pumped here: the thread's end arrives as a message to this same
        // window, and its handler is what sets the pointer to null. A plain wait would keep that
        // message from being handled.
        PumpMessagesUntil([&] { return m_pProcessUDPThread.load() == nullptr; });
        return;
    }
    OnUdpThreadFinished(0, 0);
}

LRESULT CTelvaDlg::OnUdpThreadFinished(WPARAM wParam, LPARAM) {
    CProcessUDPThread* thread = m_pProcessUDPThread;
    // A null pointer means that the thread was joined already, so a second report does nothing.
    if (!thread)
        return 0;
    telvaworker::JoinEnded(thread->m_hThread, static_cast<DWORD>(wParam));
    // The pointer is cleared before the object is deleted, so code that reads it from now on finds
    // null instead of a deleted thread. This also ends the loop of ProcessUDPPacketThread.
    m_pProcessUDPThread = nullptr;
    delete thread;
    return 0;
}

// Switches LAN sync on in up to two rounds. The first starts the local server on a thread of its
// own and returns; that thread's end posts this message again, and the second round then has the
// UDP thread set up its sockets.
LRESULT CTelvaDlg::OnInitLANSync(WPARAM, LPARAM lParam) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnInitLANSync");
    KillTimer(TELVA_TIMER_LAN_ANNOUNCE);
    KillTimer(TELVA_TIMER_LAN_PEER_QUERY);
    // A start that runs posts this message again when it ends.
    if (m_bLanServerStarting.load()) {
        m_bRepostInitLANSync = TRUE;
        return 0;
    }
    // No start is under way at this point, so this collects a thread that is done or about to end,
    // and frees m_hLanServerStartThread for a new one.
    JoinLanServerStartThread(INFINITE);
    const IApplicationService* app = TelvaGetApp();
    if (!m_bLanServerStartDone.load() && app && app->IsLocalServerReady() && !m_pLanServer.load() &&
        !m_bExiting) {
        // Marked before the thread runs: it may end before this returns.
        m_bLanServerStarting = TRUE;
        m_bRepostInitLANSync = TRUE;
        m_hLanServerStartThread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CTelvaDlg::VHttpServerStartThread, this, 0, nullptr));
        if (m_hLanServerStartThread)
            return 0;
        // No thread means that nobody would clear the marks or post the message again. Both are
        // taken back, and the network is set up without the server.
        m_bLanServerStarting = FALSE;
        m_bRepostInitLANSync = FALSE;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnLoadData create thread VHttpServerStartThread failed(%x)",
                  GetLastError());
    }
    if (!TelvaUtils::IsVistaOrLater())
        return 0;
    m_lLanSyncSavedValue = lParam;
    if (CProcessUDPThread* thread = m_pProcessUDPThread)
        thread->PostThreadMessage(WM_TELVA_UDP_INIT_NET, 1, 1);
    return 0;
}

LRESULT CTelvaDlg::OnUnInitLANSync(WPARAM, LPARAM) {
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnUnInitLANSync");
    KillTimer(TELVA_TIMER_LAN_ANNOUNCE);
    KillTimer(TELVA_TIMER_LAN_PEER_QUERY);
    // Set to 0 before the UDP thread is told to close its sockets, so announcements still waiting
    // there are no longer sent. The server is paused and not taken down, so a later start can
    // resume it.
    m_tLanSyncEpoch = 0;
    m_bLanPeerQueryReady = FALSE;
    PauseLanServer(1);
    if (CProcessUDPThread* thread = m_pProcessUDPThread)
        thread->PostThreadMessage(WM_TELVA_UDP_UNINIT_NET, 0, 0);
    return 0;
}

LRESULT CTelvaDlg::OnStartLANSearch(WPARAM, LPARAM lParam) {
    // The server stays paused while the announcement time changes: no peer is served on an
    // announcement of the run before.
    BOOL paused = FALSE;
    {
        // The lock keeps the server from being exchanged or freed between reading the pointer and
        // pausing it.
        std::lock_guard guard(m_LanServerLock);
        if (CHttpServer* server = m_pLanServer; server && m_wLanServerPort > 0) {
            server->Pause(1);
            paused = TRUE;
        }
    }
    // The peer search runs from the first start of LAN sync until the window goes.
    StartSearchEngineThread();
    // Announcements carry the local server's port: without a running server none is sent.
    if (!paused)
        return 0;
    // Seeds the rand call that spreads the peer queries in RunLanAnnouncePass.
    srand(static_cast<unsigned>(time(nullptr)));
    m_tLanSyncEpoch = TelvaUtils::GetCurrentUnixTime();
    // With lParam 1 the first full announcement follows after 10 seconds; otherwise the delay of 0
    // makes it come as soon as the system's timers allow.
    SetTimer(TELVA_TIMER_LAN_PEER_QUERY, lParam == 1 ? 10000 : 0, nullptr);
    PauseLanServer(0);
    return 0;
}

LRESULT CTelvaDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_POWERBROADCAST && wParam == PBT_APMSUSPEND) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::WindowProc PBT_APMSUSPEND");
        if (::IsWindowVisible(m_hWnd))
            ShowWindow(SW_MINIMIZE);
        if (!m_bExiting)
            m_bSystemSuspended = TRUE;
        return TRUE;
    }
    if (message == WM_POWERBROADCAST && wParam == PBT_APMRESUMESUSPEND) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::WindowProc PBT_APMRESUMESUSPEND");
        if (!m_bExiting) {
            // The flag has to be cleared before the event is set. The monitor thread would
            // otherwise wake, still find the system suspended and wait again with the signal used
            // up.
            m_bSystemSuspended = FALSE;
            if (m_hIPMonitorEvent)
                SetEvent(m_hIPMonitorEvent);
        }
        return TRUE;
    }
    return CTrayDialog::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------
// The announcement timers (on the window's thread)

void CTelvaDlg::RunLanAnnouncePass(UINT timer) {
    if (timer == TELVA_TIMER_IP_CHANGE) {
        int changed = 0;
        // A posted expiry without a real difference in addresses ends here, before the epoch or
        // the folder list is touched.
        if (!InitializeNetwork(&changed) || changed == 0)
            return;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnTimer IP Change");
    }
    if (timer != TELVA_TIMER_LAN_ANNOUNCE) {
        KillTimer(TELVA_TIMER_LAN_PEER_QUERY);
        m_tLanSyncEpoch = TelvaUtils::GetCurrentUnixTime();
        m_arrLanShareFolderIds.clear();
    }
    // The walk keeps the connection from deletion for the pass; what the pass queues for it
    // is sent only while it is still listed.
    const ConnectionWalk walk(*this);
    IConnectionService* connection = LanSyncConnectionOf(walk.Connections());
    // Without a LAN sync connection 300,000 ms, or 5 minutes, stand in for its broadcast period.
    const int interval = connection ? connection->GetPeriodBroadcastMs() : 300000;
    KillTimer(TELVA_TIMER_LAN_ANNOUNCE);
    CProcessUDPThread* thread = m_pProcessUDPThread;
    ILanAnnouncerService* announcer = LanAnnouncerOf(connection);
    std::vector<CString> current;
    if (thread && m_nBroadcastSockets > 0 && !m_bExiting && connection && announcer &&
        connection->GetLanSyncState().bSupported && !announcer->GetLanAnnouncerIdentity().strKey.IsEmpty() &&
        !connection->IsNotReady()) {
        m_bLanPeerQueryReady = TRUE;
        if (m_tLanSyncEpoch > 0 && announcer->GetLanShareFolderIds(current)) {
            if (timer == TELVA_TIMER_LAN_PEER_QUERY) {
                m_arrLanShareFolderIds = current;
                // A peer query announces the full list whatever was announced before, and that
                // list becomes the base for later differences.
                thread->QueuePacket(connection, TELVA_LAN_ANNOUNCE_FULL, current);
            } else {
                const auto listed = [](const std::vector<CString>& list, const CString& id) {
                    for (const CString& item : list)
                        if (item == id)
                            return true;
                    return false;
                };
                // With A, B announced before and B, C shared now, C goes out as added and A as
                // removed. After an address change the old list is empty, so all current folders
                // count as added.
                std::vector<CString> added, removed;
                for (const CString& id : current)
                    if (!listed(m_arrLanShareFolderIds, id))
                        added.push_back(id);
                for (const CString& id : m_arrLanShareFolderIds)
                    if (!listed(current, id))
                        removed.push_back(id);
                // Replaced only after both differences have been worked out, since the removed
                // folders are found by comparing with the old list.
                m_arrLanShareFolderIds = current;
                if (!added.empty())
                    thread->QueuePacket(connection, TELVA_LAN_ANNOUNCE_ADDED, added);
                if (!removed.empty())
                    thread->QueuePacket(connection, TELVA_LAN_ANNOUNCE_REMOVED, removed);
            }
        }
    }
    // The query timer is set again with a random extra of 0 to 59 seconds, so that PCs started
    // together do not keep broadcasting at the same moment. With the 5-minute period the next
    // query comes after 300 to 359 seconds, also when this pass had nothing to send.
    if (timer == TELVA_TIMER_LAN_PEER_QUERY)
        SetTimer(TELVA_TIMER_LAN_PEER_QUERY, static_cast<UINT>(interval + (rand() % 60) * 1000), nullptr);
}
