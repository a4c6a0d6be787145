#include "AfxSock.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "Modules.h"
#include "Text.h"
#include "User.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

BOOL Fail(int err) {
    WSASetErrorFromErrno(err);
    return FALSE;
}

constexpr UINT kNotifyMessage = WM_USER + 1;
constexpr LPCWSTR kNotifyClass = L"TelvaSocketNotifyWindow";

// The watcher: one epoll set over every socket that asked for notifications, each armed
// once; a ready socket is posted to its owner's window and armed again after its handler.
struct Entry {
    CAsyncSocket* socket = nullptr;
    HWND window = nullptr;
    int fd = -1;
};

struct Watcher {
    std::mutex lock;
    std::map<UINT_PTR, Entry> entries;
    UINT_PTR nextId = 1;
    int epoll = -1;
    std::thread thread;

    void Run() {
        epoll_event events[16];
        for (;;) {
            const int n = epoll_wait(epoll, events, 16, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int i = 0; i < n; ++i) {
                const UINT_PTR id = static_cast<UINT_PTR>(events[i].data.u64);
                HWND window = nullptr;
                {
                    std::lock_guard guard(lock);
                    auto found = entries.find(id);
                    if (found != entries.end())
                        window = found->second.window;
                }
                if (window)
                    PostMessageW(window, kNotifyMessage, static_cast<WPARAM>(id), FD_READ);
            }
        }
    }

    void EnsureStarted() {
        if (epoll >= 0)
            return;
        epoll = epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0)
            return;
        thread = std::thread([this] { Run(); });
        thread.detach(); // lives as long as the process: sockets may be made at any time
    }

    bool Arm(UINT_PTR id, int fd, bool add) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.u64 = id;
        return epoll_ctl(epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) == 0;
    }
};

Watcher& TheWatcher() {
    static Watcher* watcher = new Watcher; // never destroyed: its thread outlives static destruction
    return *watcher;
}

// The calling thread's notification window and how many of its sockets use it.
struct ThreadWindow {
    HWND window = nullptr;
    int users = 0;
};
thread_local ThreadWindow t_window;

LRESULT CALLBACK NotifyProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kNotifyMessage)
        return DefWindowProcW(hWnd, message, wParam, lParam);
    Watcher& watcher = TheWatcher();
    const UINT_PTR id = static_cast<UINT_PTR>(wParam);
    CAsyncSocket* socket = nullptr;
    {
        std::lock_guard guard(watcher.lock);
        auto found = watcher.entries.find(id);
        if (found != watcher.entries.end())
            socket = found->second.socket;
    }
    // Sockets are closed only on this thread, so the socket found lives through its handler.
    if (socket)
        socket->OnReceive(0);
    std::lock_guard guard(watcher.lock);
    auto found = watcher.entries.find(id);
    if (found != watcher.entries.end())
        watcher.Arm(id, found->second.fd, false);
    return 0;
}

HWND AcquireThreadWindow() {
    if (!t_window.window) {
        static std::once_flag registered;
        std::call_once(registered, [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = NotifyProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = kNotifyClass;
            RegisterClassW(&wc);
        });
        t_window.window = CreateWindowExW(0, kNotifyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
        if (!t_window.window)
            return nullptr;
    }
    ++t_window.users;
    return t_window.window;
}

void ReleaseThreadWindow() {
    if (t_window.users > 0 && --t_window.users == 0 && t_window.window) {
        DestroyWindow(t_window.window);
        t_window.window = nullptr;
    }
}

bool ParseAddress(LPCWSTR text, in_addr& address) {
    if (!text || !*text) {
        address.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return inet_pton(AF_INET, win32::WideToUtf8(text).c_str(), &address) == 1;
}

} // namespace

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    if (m_hSocket != INVALID_SOCKET)
        CAsyncSocket::Close();
}

BOOL CAsyncSocket::Socket(int nSocketType, long lEvent, int nProtocolType, int nAddressFormat) {
    if (m_hSocket != INVALID_SOCKET || nAddressFormat != PF_INET)
        return Fail(EINVAL);
    const int fd = socket(AF_INET, nSocketType | SOCK_CLOEXEC | SOCK_NONBLOCK, nProtocolType);
    if (fd < 0)
        return Fail(errno);
    m_hSocket = fd;
    if (lEvent && !AsyncSelect(lEvent)) {
        const int error = WSAGetLastError();
        Close();
        WSASetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCWSTR lpszSocketAddress) {
    if (!Socket(nSocketType, lEvent))
        return FALSE;
    if (Bind(nSocketPort, lpszSocketAddress))
        return TRUE;
    const int error = WSAGetLastError();
    Close();
    WSASetLastError(error);
    return FALSE;
}

BOOL CAsyncSocket::Bind(UINT nSocketPort, LPCWSTR lpszSocketAddress) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(nSocketPort));
    if (!ParseAddress(lpszSocketAddress, local.sin_addr))
        return Fail(EINVAL);
    if (bind(m_hSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return Fail(errno);
    int type = 0;
    socklen_t size = sizeof(type);
    if (getsockopt(m_hSocket, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM)
        OpenBroadcastCompanion(local, type);
    return TRUE;
}

void CAsyncSocket::OpenBroadcastCompanion(const sockaddr_in& local, int type) {
    const uint32_t address = ntohl(local.sin_addr.s_addr);
    // Bound to every address (which takes broadcasts already), or to loopback (which has none).
    if (address == INADDR_ANY || (address >> 24) == 127 || address == INADDR_BROADCAST || local.sin_port == 0)
        return;
    unsigned index = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs* i = list; i && !index; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == local.sin_addr.s_addr)
            index = if_nametoindex(i->ifa_name);
    freeifaddrs(list);
    if (!index)
        return;
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    const int on = 1;
    sockaddr_in broadcast = local;
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&broadcast), sizeof(broadcast)) != 0) {
        close(fd);
        return;
    }
    m_nBroadcastFd = fd;
    m_nBroadcastIfIndex = index;
    if (m_nNotifyId)
        AsyncSelect(FD_READ); // the companion is watched with the socket
}

int CAsyncSocket::ReceiveBroadcast(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen) {
    for (;;) {
        sockaddr_in sender{};
        iovec part{lpBuf, static_cast<size_t>(nBufLen)};
        char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof(sender);
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = recvmsg(m_nBroadcastFd, &message, MSG_DONTWAIT);
        if (n < 0)
            return -1;
        unsigned arrived = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                arrived = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
        // Only what came in on the bound address's interface.
        if (arrived != m_nBroadcastIfIndex)
            continue;
        if (lpSockAddr && lpSockAddrLen) {
            const int size = std::min(*lpSockAddrLen, static_cast<int>(sizeof(sender)));
            memcpy(lpSockAddr, &sender, static_cast<size_t>(size));
            *lpSockAddrLen = size;
        }
        return static_cast<int>(n);
    }
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel) {
    if (setsockopt(m_hSocket, nLevel, nOptionName, lpOptionValue, static_cast<socklen_t>(nOptionLen)) != 0)
        return Fail(errno);
    return TRUE;
}

BOOL CAsyncSocket::GetSockName(CString& rSocketAddress, UINT& rSocketPort) {
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    if (getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return Fail(errno);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
    rSocketAddress = CString(win32::Utf8ToWide(text).c_str());
    rSocketPort = ntohs(local.sin_port);
    return TRUE;
}

int CAsyncSocket::SendTo(const void* lpBuf, int nBufLen, UINT nHostPort, LPCWSTR lpszHostAddress,
                         int nFlags) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(nHostPort));
    if (!lpszHostAddress || !*lpszHostAddress)
        target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    else if (!ParseAddress(lpszHostAddress, target.sin_addr))
        return Fail(EINVAL) ? 0 : SOCKET_ERROR;
    return SendTo(lpBuf, nBufLen, reinterpret_cast<const SOCKADDR*>(&target), sizeof(target), nFlags);
}

int CAsyncSocket::SendTo(const void* lpBuf, int nBufLen, const SOCKADDR* lpSockAddr, int nSockAddrLen,
                         int nFlags) {
    if (nBufLen < 0)
        return Fail(EINVAL) ? 0 : SOCKET_ERROR;
    const auto* target = reinterpret_cast<const sockaddr_in*>(lpSockAddr);
    if (target && nSockAddrLen >= static_cast<int>(sizeof(sockaddr_in)) && target->sin_family == AF_INET &&
        target->sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        if (const auto group = win32::BroadcastGroup()) {
            // The test's clients only: one datagram to each address of the group.
            for (const std::string& member : *group) {
                sockaddr_in to = *target;
                if (inet_pton(AF_INET, member.c_str(), &to.sin_addr) != 1)
                    continue;
                sendto(m_hSocket, lpBuf, static_cast<size_t>(nBufLen), nFlags | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            }
            return nBufLen;
        }
    }
    const ssize_t sent = sendto(m_hSocket, lpBuf, static_cast<size_t>(nBufLen), nFlags | MSG_NOSIGNAL,
                                lpSockAddr, static_cast<socklen_t>(nSockAddrLen));
    if (sent < 0)
        return Fail(errno) ? 0 : SOCKET_ERROR;
    return static_cast<int>(sent);
}

int CAsyncSocket::ReceiveFrom(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen,
                              int nFlags) {
    if (nBufLen < 0)
        return Fail(EINVAL) ? 0 : SOCKET_ERROR;
    socklen_t size = lpSockAddrLen ? static_cast<socklen_t>(*lpSockAddrLen) : 0;
    const ssize_t n = recvfrom(m_hSocket, lpBuf, static_cast<size_t>(nBufLen), nFlags | MSG_DONTWAIT,
                               lpSockAddr, lpSockAddr ? &size : nullptr);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && m_nBroadcastFd >= 0) {
        const int error = errno;
        const int got = ReceiveBroadcast(lpBuf, nBufLen, lpSockAddr, lpSockAddrLen);
        if (got >= 0)
            return got;
        errno = error;
    }
    if (n < 0)
        return Fail(errno) ? 0 : SOCKET_ERROR;
    if (lpSockAddrLen)
        *lpSockAddrLen = static_cast<int>(size);
    return static_cast<int>(n);
}

BOOL CAsyncSocket::AsyncSelect(long lEvent) {
    if (m_hSocket == INVALID_SOCKET)
        return Fail(EBADF);
    Watcher& watcher = TheWatcher();
    if (m_nNotifyId) {
        std::lock_guard guard(watcher.lock);
        epoll_ctl(watcher.epoll, EPOLL_CTL_DEL, m_hSocket, nullptr);
        watcher.entries.erase(m_nNotifyId);
        m_nNotifyId = 0;
        if (m_nBroadcastNotifyId) {
            epoll_ctl(watcher.epoll, EPOLL_CTL_DEL, m_nBroadcastFd, nullptr);
            watcher.entries.erase(m_nBroadcastNotifyId);
            m_nBroadcastNotifyId = 0;
        }
        ReleaseThreadWindow();
    }
    if (!(lEvent & FD_READ))
        return TRUE;
    HWND window = AcquireThreadWindow();
    if (!window)
        return Fail(ENOMEM);
    std::lock_guard guard(watcher.lock);
    watcher.EnsureStarted();
    const UINT_PTR id = watcher.nextId++;
    if (watcher.epoll < 0 || !watcher.Arm(id, m_hSocket, true)) {
        const int error = watcher.epoll < 0 ? ENOMEM : errno;
        ReleaseThreadWindow();
        return Fail(error);
    }
    watcher.entries[id] = Entry{this, window, m_hSocket};
    m_nNotifyId = id;
    if (m_nBroadcastFd >= 0) {
        const UINT_PTR companion = watcher.nextId++;
        if (watcher.Arm(companion, m_nBroadcastFd, true)) {
            watcher.entries[companion] = Entry{this, window, m_nBroadcastFd};
            m_nBroadcastNotifyId = companion;
        }
    }
    return TRUE;
}

BOOL CAsyncSocket::ShutDown(int nHow) {
    const int how = nHow == receives ? SHUT_RD : nHow == sends ? SHUT_WR : SHUT_RDWR;
    if (shutdown(m_hSocket, how) != 0)
        return Fail(errno);
    return TRUE;
}

void CAsyncSocket::Close() {
    if (m_hSocket == INVALID_SOCKET)
        return;
    AsyncSelect(0);
    close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    if (m_nBroadcastFd >= 0)
        close(m_nBroadcastFd);
    m_nBroadcastFd = -1;
}

void CAsyncSocket::OnReceive(int nErrorCode) {
    (void)nErrorCode;
}
