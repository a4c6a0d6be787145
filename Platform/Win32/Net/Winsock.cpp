/*
 * Lets Windows socket code run on POSIX sockets: calls go to the system, and a failure's errno is
 * translated into a WSA code kept per thread. The wait is built on poll in short slices, so that
 * the deadline is judged on the program's own clock and a killed thread leaves the wait promptly.
 * The two look-ups fill a record owned by the calling thread, whose pointers refer to storage in
 * that same record. Service look-ups first consult a table that tests fill; it is shared by all
 * threads and guarded by one mutex.
 */
#include "Winsock.h"

#include "Clock.h"
#include "LastError.h"
#include "TestHooks.h"
#include "Threads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

thread_local int t_lastSocketError = 0;

// The services a test answers for getservbyname: name -> port, or -1 for no entry.
std::mutex g_servicesLock;
std::map<std::string, int> g_services;

// The bool exists only to run the registration during static initialisation. It stands below the
// mutex and the map because objects of one source file are initialised in order, and the hook uses
// both.
const bool kServicesReset = win32test::RegisterResetHook([] {
    std::lock_guard guard(g_servicesLock);
    g_services.clear();
});

int WsaError(int err) {
    switch (err) {
    case EINTR:
        return WSAEINTR;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so this label covers both; a second label
    // would not compile.
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    // A write to a connection the peer has dropped gives EPIPE, which Windows code knows only as a
    // reset.
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case ENOTCONN:
        return WSAENOTCONN;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

} // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    if (lpWSAData) {
        // Zeroing first leaves both strings padded with null characters. The version asked for is
        // echoed without a check, while the highest version is reported as 2.2.
        std::memset(lpWSAData, 0, sizeof(*lpWSAData));
        lpWSAData->wVersion = wVersionRequested;
        lpWSAData->wHighVersion = MAKEWORD(2, 2);
        std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
        std::strcpy(lpWSAData->szSystemStatus, "Running");
    }
    return 0;
}

// No start-up count is kept, so calls need not be balanced and open sockets are unaffected.
int WSACleanup() {
    return 0;
}

int closesocket(SOCKET s) {
    // A listening or reading thread blocked on the socket wakes at the shutdown; close
    // alone would leave it waiting.
    ::shutdown(s, SHUT_RDWR);
    // The result of the shutdown is ignored, since it fails on a socket that was never connected;
    // only the close decides the answer.
    if (::close(s) != 0) {
        WSASetErrorFromErrno(errno);
        return SOCKET_ERROR;
    }
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    // FIONBIO with a null argp is not taken here. It falls to the next check, which refuses it
    // with WSAEINVAL because it is not FIONREAD either.
    if (cmd == static_cast<long>(FIONBIO) && argp) {
        int on = *argp != 0;
        if (::ioctl(s, FIONBIO, &on) != 0) {
            WSASetErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
        return 0;
    }
    if (cmd != static_cast<long>(FIONREAD) || !argp) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // The system writes an int, while u_long may be wider, so the count goes through a local and
    // is then widened. On failure *argp keeps its old value.
    int waiting = 0;
    if (::ioctl(s, FIONREAD, &waiting) != 0) {
        WSASetErrorFromErrno(errno);
        return SOCKET_ERROR;
    }
    *argp = static_cast<u_long>(waiting);
    return 0;
}

int WSAGetLastError() {
    return t_lastSocketError;
}

void WSASetLastError(int error) {
    t_lastSocketError = error;
}

int WSASetErrorFromErrno(int err) {
    t_lastSocketError = WsaError(err);
    // Windows code may read either error function after a failed socket call, so both are given
    // the same code.
    SetLastError(static_cast<DWORD>(t_lastSocketError));
    return t_lastSocketError;
}

// ---------------------------------------------------------------- select

namespace {

// How long one poll waits at most before the clock is read again: the clock may run
// scaled or stand still until a test moves it, so the time-out is judged on it, not here.
constexpr int kSliceMs = 20;

// At each place select calls this, the caller's sets still hold, or again hold, what was passed
// in.
int SelectFail(int error) {
    WSASetLastError(error);
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

// Adding one to the event counter makes the descriptor readable, which ends the poll. The context
// is the local descriptor variable of the select call being interrupted. The result can be
// dropped: a write refused because the counter is full finds it readable already.
void WakeSelect(void* context) {
    const uint64_t one = 1;
    (void)!write(*static_cast<int*>(context), &one, sizeof(one));
}

void ClearSets(fd_set* readfds, fd_set* writefds, fd_set* exceptfds) {
    for (fd_set* set : {readfds, writefds, exceptfds})
        if (set)
            FD_ZERO(set);
}

// The thread's wake-up descriptor, closed when the thread ends: a program that mails from
// a thread of its own per message would otherwise keep one for every thread it ran.
struct WakeFd {
    // If creation fails the value is -1, which poll skips. The wait then still ends within one
    // slice, when the loop checks for a kill.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~WakeFd() {
        if (fd >= 0)
            close(fd);
    }
};

int SelectWakeFd() {
    // Built on a thread's first select, so threads that never wait here hold no descriptor.
    thread_local WakeFd wake;
    return wake.fd;
}

} // namespace

int winsock::select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const TIMEVAL* timeout) {
    if (!win32::ThreadCheckpoint())
        return SelectFail(WSAEINTR);
    std::vector<pollfd> fds;
    // A socket in several sets becomes one poll entry with combined events: descriptor 5 in
    // readfds and exceptfds gives a single entry with POLLIN | POLLPRI.
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
        short events = 0;
        if (readfds && FD_ISSET(fd, readfds))
            events |= POLLIN;
        if (writefds && FD_ISSET(fd, writefds))
            events |= POLLOUT;
        if (exceptfds && FD_ISSET(fd, exceptfds))
            events |= POLLPRI;
        if (events)
            fds.push_back({fd, events, 0});
    }
    // This must come before the wake-up descriptor is added, after which the vector is never
    // empty.
    if (fds.empty())
        return SelectFail(WSAEINVAL);
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0))
        return SelectFail(WSAEINVAL);
    // The time-out becomes nanoseconds in 64 bits: 1 s and 500000 us give 1000000000 + 500000000 =
    // 1500000000.
    const win32::Deadline deadline =
        timeout ? win32::Deadline::AfterNs(static_cast<int64_t>(timeout->tv_sec) * 1000000000 +
                                           static_cast<int64_t>(timeout->tv_usec) * 1000)
                : win32::Deadline::Never();
    int wake = SelectWakeFd();
    // Declared after wake, so it is destroyed first and the callback's context outlives the
    // registration.
    win32::ScopedInterrupt interrupt(&WakeSelect, &wake);
    // The wake-up entry stays last: fds.back() finds it, and the loops over sockets stop before
    // it.
    fds.push_back({wake, POLLIN, 0});
    const size_t sockets = fds.size() - 1;
    for (;;) {
        if (win32::IsCurrentThreadKilled())
            return SelectFail(WSAEINTR);
        int slice = kSliceMs;
        // With 50 ms left the slice is 20, with 7 ms left it is 7, and with none left poll only
        // looks and returns.
        if (!deadline.IsNever())
            slice = static_cast<int>(std::min<DWORD>(static_cast<DWORD>(kSliceMs), deadline.RemainingMs()));
        const int rc = poll(fds.data(), fds.size(), slice);
        // A signal that interrupts poll is no failure; the loop goes on to check the deadline and
        // waits again.
        if (rc < 0 && errno != EINTR)
            return SelectFail(WsaError(errno));
        if (fds.back().revents & POLLIN) {
            // The counter must be drained, or the descriptor would stay readable and each later
            // poll would return at once.
            uint64_t count;
            (void)!read(wake, &count, sizeof(count));
        }
        int ready = 0;
        if (rc > 0) {
            // The sets are emptied only when poll reported something, then refilled with the ready
            // sockets. After a quiet slice they are untouched and need no restoring.
            ClearSets(readfds, writefds, exceptfds);
            for (size_t i = 0; i < sockets; ++i) {
                const pollfd& p = fds[i];
                const bool failed = (p.revents & (POLLERR | POLLNVAL)) != 0;
                // A closed or reset connection reads (recv tells 0 or the error), as there.
                if ((p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
                    FD_SET(p.fd, readfds);
                    ++ready;
                }
                // A connect that failed is an exception on Windows, never writable.
                if ((p.events & POLLOUT) && (p.revents & POLLOUT) && !failed) {
                    FD_SET(p.fd, writefds);
                    ++ready;
                }
                // Poll reports errors without being asked. A refused connect held in writefds and
                // exceptfds, with POLLOUT and POLLERR set, is therefore counted once, here. A
                // socket ready in two sets counts twice.
                if ((p.events & POLLPRI) && ((p.revents & POLLPRI) || failed)) {
                    FD_SET(p.fd, exceptfds);
                    ++ready;
                }
            }
            if (ready > 0)
                return ready;
            // Only the wake-up or a state the sets do not ask for: put the sets back. A
            // socket in error that only writefds holds stays so and poll would tell it at
            // once each time: it is left out of the rest of the wait rather than spun on.
            for (size_t i = 0; i < sockets; ++i) {
                pollfd& p = fds[i];
                // The complement marks a skipped entry, as poll ignores negative descriptors: 5
                // becomes -6 and ~(-6) is 5 again. It also works for descriptor 0, which a minus
                // sign would leave unchanged.
                const int fd = p.fd < 0 ? ~p.fd : p.fd;
                if (p.events & POLLIN)
                    FD_SET(fd, readfds);
                if (p.events & POLLOUT)
                    FD_SET(fd, writefds);
                if (p.events & POLLPRI)
                    FD_SET(fd, exceptfds);
                if (p.fd >= 0 && (p.revents & (POLLERR | POLLNVAL)))
                    p.fd = ~p.fd;
            }
        }
        // Tested after the poll, so a zero time-out still looks at the sockets once, and a socket
        // ready in the last slice wins over the time-out.
        if (deadline.Passed()) {
            ClearSets(readfds, writefds, exceptfds);
            return 0;
        }
    }
}

// ---------------------------------------------------------------- look-ups

namespace {

// The entry's pointers lead into the other members, so the record must stay in place while a
// caller uses it. Table answers use name and proto; system answers keep their strings in buffer.
struct ServiceRecord {
    servent entry{};
    std::string name;
    std::string proto;
    char* aliases[1] = {nullptr};
    std::vector<char> buffer = std::vector<char>(4096);
};

struct HostRecord {
    hostent entry{};
    std::string name;
    char* aliases[1] = {nullptr};
    // The raw addresses that the pointers in list refer to; changing this vector invalidates that
    // list.
    std::vector<in_addr> addresses;
    std::vector<char*> list;
};

} // namespace

SERVENT* winsock::getservbyname(const char* name, const char* proto) {
    thread_local ServiceRecord record;
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    {
        std::lock_guard guard(g_servicesLock);
        const auto found = g_services.find(name);
        if (found != g_services.end()) {
            // A name the table marks as absent ends the look-up here, so the system's database
            // cannot answer for it.
            if (found->second < 0 || found->second > 65535) {
                WSASetLastError(WSANO_DATA);
                return nullptr;
            }
            record.name = name;
            record.proto = proto ? proto : "tcp";
            record.entry.s_name = record.name.data();
            record.entry.s_aliases = record.aliases;
            // The port is stored in network order: 80 is 0x0050, which a little-endian machine
            // holds as 0x5000.
            record.entry.s_port = static_cast<int>(htons(static_cast<uint16_t>(found->second)));
            record.entry.s_proto = record.proto.data();
            return &record.entry;
        }
    }
    servent* result = nullptr;
    // A missing service can come back as success with a null result, so both are tested.
    if (getservbyname_r(name, proto, &record.entry, record.buffer.data(), record.buffer.size(), &result) !=
            0 ||
        !result) {
        WSASetLastError(WSANO_DATA);
        return nullptr;
    }
    return &record.entry;
}

HOSTENT* winsock::gethostbyname(const char* name) {
    thread_local HostRecord record;
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    addrinfo hints{};
    // Only IPv4 is asked for, which is what allows each result to be read as a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    // The record is changed only after the name has resolved, so a failed look-up leaves the
    // thread's previous answer intact.
    record.name = name;
    record.addresses.clear();
    for (addrinfo* a = found; a; a = a->ai_next) {
        const in_addr address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
        const bool seen = std::any_of(record.addresses.begin(), record.addresses.end(),
                                      [&](const in_addr& b) { return b.s_addr == address.s_addr; });
        if (!seen)
            record.addresses.push_back(address);
    }
    freeaddrinfo(found);
    record.list.clear();
    // Pointers are taken only once the vector is complete, because growing it could move the
    // addresses. The null added afterwards ends the list.
    for (in_addr& address : record.addresses)
        record.list.push_back(reinterpret_cast<char*>(&address));
    record.list.push_back(nullptr);
    record.entry.h_name = record.name.data();
    record.entry.h_aliases = record.aliases;
    record.entry.h_addrtype = AF_INET;
    record.entry.h_length = sizeof(in_addr);
    record.entry.h_addr_list = record.list.data();
    return &record.entry;
}

void win32test::SetServiceEntry(const std::string& name, int port) {
    std::lock_guard guard(g_servicesLock);
    // A second call for the same name replaces the earlier port.
    g_services[name] = port;
}
