#include "EnumNasShare.h"

#include "FinderReply.h"

#include "LanInterfaces.h"

#include "Handles.h"
#include "Sync.h"
#include "Threads.h"
#include "User.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr int kReceiveSliceMs = 1000;

// The PC's IPv4 addresses in the system's order, host order.
std::vector<DWORD> InterfaceAddresses() {
    sockaddr_in list[TELVA_MAX_IPV4_INTERFACES] = {};
    int count = 0;
    std::vector<DWORD> addresses;
    if (!GetIPv4InterfaceList(list, &count))
        return addresses;
    for (int i = 0; i < count && i < NAS_FINDER_MAX_INTERFACES; ++i)
        addresses.push_back(ntohl(list[i].sin_addr.s_addr));
    return addresses;
}

std::mutex g_defaultsLock;
NasFinderSettings* g_defaults = nullptr;

sockaddr_in SocketAddress(DWORD address, USHORT port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// Posts an entry to its receiver, which then owns it; a window that is gone cannot.
void PostEntry(HWND window, UINT message, NasFinderEntry* entry) {
    if (!window || !PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(entry)))
        delete entry;
}

} // namespace

// ---- SockBcast

SockBcast::SockBcast(const NasFinderSettings& settings, const std::vector<DWORD>& ownAddresses, HWND window,
                     UINT message)
    : m_settings(settings), m_ownAddresses(ownAddresses), m_hWnd(window), m_uMessage(message) {}

SockBcast::~SockBcast() {
    if (m_socket >= 0) {
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
    }
}

BOOL SockBcast::CreateAndBind(DWORD address) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0)
        return FALSE;
    const int on = 1;
    if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        return FALSE;
    const sockaddr_in local = SocketAddress(address, m_settings.localPort);
    return bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

BOOL SockBcast::EnableBroadcast() {
    const int on = 1;
    return m_socket >= 0 && setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

BOOL SockBcast::SendProbe() {
    BYTE probe[16] = {};
    probe[10] = 1;
    const sockaddr_in to = SocketAddress(m_settings.probeAddress, m_settings.probePort);
    sendto(m_socket, probe, sizeof(probe), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    return TRUE;
}

void SockBcast::OnReceive() {
    BYTE reply[NAS_FINDER_MAX_REPLY] = {};
    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t got =
        recvfrom(m_socket, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < FINDER_REPLY_HEAD_SIZE || fromSize < sizeof(from))
        return;
    const DWORD sender = ntohl(from.sin_addr.s_addr);
    // A NAS program running on this PC is not a NAS of the LAN.
    if (std::find(m_ownAddresses.begin(), m_ownAddresses.end(), sender) != m_ownAddresses.end())
        return;
    auto* entry = new NasFinderEntry;
    if (!ParseFinderReply(sender, reply, static_cast<int>(got), entry) || entry->strName.IsEmpty()) {
        delete entry;
        return;
    }
    entry->strMac.Format(L"%02x-%02x-%02x-%02x-%02x-%02x", reply[0], reply[1], reply[2], reply[3], reply[4],
                         reply[5]);
    PostEntry(m_hWnd, m_uMessage, entry);
}

// ---- CEnumNasShare

void CEnumNasShare::SetDefaultSettings(const NasFinderSettings& settings) {
    std::lock_guard<std::mutex> lock(g_defaultsLock);
    delete g_defaults;
    g_defaults = new NasFinderSettings(settings);
}

NasFinderSettings CEnumNasShare::DefaultSettings() {
    std::lock_guard<std::mutex> lock(g_defaultsLock);
    NasFinderSettings settings = g_defaults ? *g_defaults : NasFinderSettings();
    if (!settings.interfaces)
        settings.interfaces = InterfaceAddresses;
    return settings;
}

CEnumNasShare::CEnumNasShare() : CEnumNasShare(DefaultSettings()) {}

CEnumNasShare::CEnumNasShare(const NasFinderSettings& settings) : m_settings(settings) {
    if (!m_settings.interfaces)
        m_settings.interfaces = InterfaceAddresses;
}

CEnumNasShare::~CEnumNasShare() {
    DeleteSockets();
    if (m_finder.m_bConnected.load())
        m_finder.SendFinish();
    // The reader ends here, before the callbacks' object goes.
    m_finder.Close();
    m_finder.m_bConnected = FALSE;
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void CEnumNasShare::DeleteSockets() {
    StopReceiver();
    for (auto& socket : m_sockets)
        socket.reset();
}

BOOL CEnumNasShare::StartFinderService() {
    if (!m_finder.m_bConnected.load()) {
        m_finder.Close();
        m_finder.SetStateCallback(&CEnumNasShare::OnFinderState, this);
        m_finder.SetDataCallback(&CEnumNasShare::OnFinderData, this);
        m_finder.Open(m_settings.servicePort, 0);
        m_finder.m_bConnected = m_finder.Start();
        if (!m_finder.m_bConnected.load())
            return FALSE;
    }
    return TRUE;
}

int CEnumNasShare::Start(HWND window) {
    m_interfaces = m_settings.interfaces ? m_settings.interfaces() : std::vector<DWORD>();
    if (m_interfaces.size() > NAS_FINDER_MAX_INTERFACES)
        m_interfaces.resize(NAS_FINDER_MAX_INTERFACES);
    StopReceiver();
    for (size_t i = 0; i < m_interfaces.size(); ++i) {
        m_sockets[i] =
            std::make_unique<SockBcast>(m_settings, m_interfaces, window, WM_TELVA_NAS_FINDER_ENTRY);
        if (!m_sockets[i]->CreateAndBind(m_interfaces[i])) {
            // The port is held on this PC: the program that holds it searches for us.
            DeleteSockets();
            // Set before the reader can run: its answers go there.
            m_hResultWnd = window;
            m_uResultMessage = WM_TELVA_NAS_FINDER_ENTRY;
            if (!StartFinderService())
                return -1;
            m_finder.SendFind();
            return 0;
        }
        if (m_sockets[i]->EnableBroadcast())
            m_sockets[i]->SendProbe();
    }
    StartReceiver();
    return 0;
}

void CEnumNasShare::OnFinderState(void* context, CSocketManager*, int event) {
    if (event == FINDER_IPC_EVENT_LOST && context)
        static_cast<CEnumNasShare*>(context)->m_finder.m_bConnected = FALSE;
}

void CEnumNasShare::OnFinderData(void* context, CSocketManager* manager, CIPCCmd* command) {
    if (!command)
        return;
    if (manager)
        manager->RemoveCommand(command);
    auto* self = static_cast<CEnumNasShare*>(context);
    DWORD size = 0;
    if (self && command->GetCommand() == FINDER_IPC_FIND && command->GetSizeItem(&size) &&
        size >= FINDER_REPLY_HEAD_SIZE && size <= NAS_FINDER_MAX_REPLY) {
        BYTE raw[4] = {};
        int addressSize = sizeof(raw);
        BYTE reply[NAS_FINDER_MAX_REPLY] = {};
        int replySize = static_cast<int>(size);
        if (command->GetItem(FINDER_IPC_ITEM_ADDRESS, raw, &addressSize) && addressSize == 4 &&
            command->GetItem(FINDER_IPC_ITEM_REPLY, reply, &replySize)) {
            const DWORD address = static_cast<DWORD>(raw[0]) | static_cast<DWORD>(raw[1]) << 8 |
                                  static_cast<DWORD>(raw[2]) << 16 | static_cast<DWORD>(raw[3]) << 24;
            auto* entry = new NasFinderEntry;
            if (ParseFinderReply(address, reply, replySize, entry))
                PostEntry(self->m_hResultWnd, self->m_uResultMessage, entry);
            else
                delete entry;
        }
    }
    delete command;
}

void CEnumNasShare::StartReceiver() {
    bool any = false;
    for (auto& socket : m_sockets)
        any = any || socket;
    if (!any)
        return;
    if (m_wakeFd < 0)
        m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return;
    m_bStopReceiver = false;
    m_hReceiver = CreateThread(nullptr, 0, &CEnumNasShare::ReceiverProc, this, 0, nullptr);
}

void CEnumNasShare::StopReceiver() {
    if (!m_hReceiver)
        return;
    m_bStopReceiver = true;
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof(one)) < 0) {
        // Full already: it wakes anyway, and the flag ends it within a slice.
    }
    WaitForSingleObject(m_hReceiver, INFINITE);
    CloseHandle(m_hReceiver);
    m_hReceiver = nullptr;
    uint64_t drained = 0;
    while (read(m_wakeFd, &drained, sizeof(drained)) > 0) {
    }
}

DWORD WINAPI CEnumNasShare::ReceiverProc(LPVOID param) {
    static_cast<CEnumNasShare*>(param)->Receive();
    return 0;
}

void CEnumNasShare::Receive() {
    std::vector<pollfd> waits;
    std::vector<SockBcast*> owners;
    for (auto& socket : m_sockets)
        if (socket && socket->Descriptor() >= 0) {
            waits.push_back({socket->Descriptor(), POLLIN, 0});
            owners.push_back(socket.get());
        }
    waits.push_back({m_wakeFd, POLLIN, 0});
    while (!m_bStopReceiver.load()) {
        for (pollfd& p : waits)
            p.revents = 0;
        const int ready = poll(waits.data(), waits.size(), kReceiveSliceMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        for (size_t i = 0; i < owners.size() && !m_bStopReceiver.load(); ++i)
            if (waits[i].revents & POLLIN)
                owners[i]->OnReceive();
    }
}
