// The Winsock calls of a client that connects without blocking: non-blocking mode, select
// with its time-out on the one clock (a connect that completes is writable, one that fails
// an exception, a closed connection readable), the look-ups of a service and a host.
#include "Clock.h"
#include "TestHooks.h"
#include "Threads.h"
#include "Winsock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// A listener on 127.0.0.1 and a free port; closed with the object.
struct Listener {
    // The zeroed address asks for port 0, so the system picks a free one; only after bind can
    // getsockname tell which. Connects complete from the backlog, without an accept. Pass the
    // object by reference: a copy would close the same descriptor a second time.
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        EXPECT_EQ(listen(fd, 4), 0);
        EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    int fd = -1;
    int port = 0;
};

// Port and address go into the structure in network byte order, hence htons and htonl.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A non-blocking socket whose connect to the port is under way (or done).
SOCKET Connecting(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    // Has to come before connect, or the connect itself would block.
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    const sockaddr_in a = Loopback(port);
    const int rc = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << "a non-blocking connect does not wait";
    return s;
}

int ClosedPort() {
    // The port number is copied out before the destructor of l closes the socket, so the caller
    // gets a port that was valid a moment ago and now refuses.
    Listener l;
    return l.port; // nothing listens there once it is closed
}

TEST(WinsockSelect, AConnectThatCompletesIsWritableAndOneRefusedIsAnException) {
    Listener listener;
    SOCKET ok = Connecting(listener.port);
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(ok, &w);
    FD_SET(ok, &e);
    // An upper bound of 10 s; select returns as soon as the state of the connect is known.
    const TIMEVAL t{10, 0};
    // The first argument is 0 in all these calls: Winsock ignores the descriptor count that POSIX
    // select needs. The socket is in both sets but ready in one, so the count is 1.
    EXPECT_EQ(winsock::select(0, nullptr, &w, &e, &t), 1);
    EXPECT_TRUE(FD_ISSET(ok, &w));
    EXPECT_FALSE(FD_ISSET(ok, &e));
    closesocket(ok);

    SOCKET refused = Connecting(ClosedPort());
    // select cuts the sets down to the sockets that are ready, so they are filled again before
    // each use.
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(refused, &w);
    FD_SET(refused, &e);
    EXPECT_EQ(winsock::select(0, nullptr, &w, &e, &t), 1) << "the failure is told as an exception";
    EXPECT_FALSE(FD_ISSET(refused, &w)) << "a failed connect is never writable, as on Windows";
    EXPECT_TRUE(FD_ISSET(refused, &e));
    closesocket(refused);
}

TEST(WinsockSelect, DataAndAClosedPeerAreReadableAndEmptySetsAreInvalid) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fd_set r;
    FD_ZERO(&r);
    FD_SET(pair[0], &r);
    const TIMEVAL none{0, 0};
    EXPECT_EQ(winsock::select(0, &r, nullptr, nullptr, &none), 0) << "a time-out of 0 only looks";
    EXPECT_FALSE(FD_ISSET(pair[0], &r)) << "the sets are emptied on time-out";
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    // The time-out above took the socket out of the set; without this the next call would get an
    // empty set, which is an error.
    FD_SET(pair[0], &r);
    EXPECT_EQ(winsock::select(0, &r, nullptr, nullptr, &none), 1);
    char c;
    // Takes the only byte out, so that the readiness checked next can come from the closed peer
    // alone.
    ASSERT_EQ(read(pair[0], &c, 1), 1);
    close(pair[1]);
    FD_SET(pair[0], &r);
    EXPECT_EQ(winsock::select(0, &r, nullptr, nullptr, &none), 1) << "the peer's close reads as 0 bytes";
    close(pair[0]);

    fd_set empty;
    FD_ZERO(&empty);
    // With no socket in any set there is nothing to wait for: the call fails at once instead of
    // returning 0 as a time-out does.
    EXPECT_EQ(winsock::select(0, &empty, nullptr, nullptr, &none), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST(WinsockSelect, TheTimeOutRunsOnTheClockAndTerminateThreadEndsTheWait) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    // The destructor puts the real clock back on every way out, also when an ASSERT returns early,
    // so later tests do not run on a clock that stands still.
    struct RealClockAfter {
        ~RealClockAfter() { win32test::SetClockMode(win32test::ClockMode::Real()); }
    } realClockAfter;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // -2 is neither a count, nor 0 for a time-out, nor SOCKET_ERROR (-1), so it means that select
    // has not returned yet.
    std::atomic<int> result{-2};
    std::thread waiter([&] {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(pair[0], &r);
        const TIMEVAL minute{60, 0};
        result = winsock::select(0, &r, nullptr, nullptr, &minute);
    });
    // In real time the minute never passes while the clock stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -2);
    win32test::AdvanceClock(59000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), -2) << "59 s are not the minute";
    // 59000 ms and 1000 ms make up the 60 s asked for, so the wait must end now; join would hang
    // if it did not.
    win32test::AdvanceClock(1000);
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    std::atomic<int> error{0};
    // Lives on this test's stack while the new thread uses it through a pointer, so the test has
    // to wait for the thread before it returns.
    std::pair<int, std::atomic<int>*> state(pair[0], &error);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* state = static_cast<std::pair<int, std::atomic<int>*>*>(p);
            fd_set r;
            FD_ZERO(&r);
            FD_SET(state->first, &r);
            // A null time-out waits without end and nothing is written to the pair, so
            // TerminateThread is the one thing that can end this call.
            const int rc = winsock::select(0, &r, nullptr, nullptr, nullptr);
            // The last error belongs to the calling thread, so it is read here and handed over
            // through the atomic.
            state->second->store(rc == SOCKET_ERROR ? WSAGetLastError() : 0);
            return 0;
        },
        &state, 0, nullptr);
    ASSERT_TRUE(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The thread is not cut off in the middle: its select returns SOCKET_ERROR with WSAEINTR, and
    // the thread goes on to store that code before it ends.
    EXPECT_TRUE(TerminateThread(thread, 1));
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(error.load(), WSAEINTR);
    CloseHandle(thread);
    close(pair[0]);
    close(pair[1]);
}

// A connection reset by its peer: a connected socket whose peer closed it with a reset.
SOCKET ResetConnection(const Listener& l) {
    // The connect may still be under way when this returns; the blocking accept below waits for
    // it.
    SOCKET s = Connecting(l.port);
    const int peer = accept(l.fd, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    // Linger switched on with 0 seconds makes close send a reset instead of the usual orderly end.
    const linger now{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    close(peer);
    // Bounded: the reset shows in the socket's error state.
    for (int i = 0; i < 500; ++i) {
        // Only POLLOUT is asked for, as poll reports POLLERR unasked. 500 rounds of at most 10 ms
        // keep the whole wait within about 5 s.
        pollfd p{s, POLLOUT, 0};
        if (poll(&p, 1, 10) == 1 && (p.revents & POLLERR))
            break;
    }
    return s;
}

double ThreadCpuSeconds() {
    // User and system time of the calling thread alone, so work in other threads does not disturb
    // the measurement.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(WinsockSelect, AResetConnectionIsAnExceptionAndOnlyWritableIsWaitedForWithoutSpinning) {
    Listener l;
    SOCKET s = ResetConnection(l);
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(s, &w);
    FD_SET(s, &e);
    const TIMEVAL second{1, 0};
    EXPECT_EQ(winsock::select(0, nullptr, &w, &e, &second), 1);
    EXPECT_TRUE(FD_ISSET(s, &e));
    // Asked only whether it can be written, it never can (as a failed connect): the wait
    // runs out, without taking the processor for the whole of it.
    FD_ZERO(&w);
    FD_SET(s, &w);
    const double before = ThreadCpuSeconds();
    EXPECT_EQ(winsock::select(0, nullptr, &w, nullptr, &second), 0);
    // The wait lasts one second, so a loop that polled without sleeping would use close to 1.0 s
    // of processor time; half of that is the limit.
    EXPECT_LT(ThreadCpuSeconds() - before, 0.5);
    closesocket(s);
}

TEST(WinsockSelect, AThreadThatWaitedLeavesNoDescriptorBehind) {
    const auto openDescriptors = [] {
        int count = 0;
        // F_GETFD fails with -1 on a number that is not open, so this counts the open descriptors
        // below 4096.
        for (int fd = 0; fd < 4096; ++fd)
            count += fcntl(fd, F_GETFD) != -1;
        return count;
    };
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // This byte is never read, so select finds pair[0] readable at once in each of the 20 threads.
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    const int before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        std::thread waiter([&] {
            fd_set r;
            FD_ZERO(&r);
            FD_SET(pair[0], &r);
            const TIMEVAL none{0, 0};
            EXPECT_EQ(winsock::select(0, &r, nullptr, nullptr, &none), 1);
        });
        waiter.join();
    }
    // One descriptor left behind per thread would add 20; the margin below 5 leaves room for some
    // that are opened once and kept.
    EXPECT_LT(openDescriptors() - before, 5);
    close(pair[0]);
    close(pair[1]);
}

TEST(WinsockLookups, AServiceIsTheHooksAnswerOrTheSystemsAndAHostItsAddresses) {
    win32test::SetServiceEntry("mail", 2525);
    const SERVENT* mail = winsock::getservbyname("mail", nullptr);
    ASSERT_TRUE(mail);
    // s_port holds the port in network byte order in a wider integer, so it is cut to 16 bits
    // before ntohs.
    EXPECT_EQ(ntohs(static_cast<uint16_t>(mail->s_port)), 2525);
    // A port of -1 makes the name unknown, whatever the system's own table says.
    win32test::SetServiceEntry("mail", -1);
    EXPECT_EQ(winsock::getservbyname("mail", "tcp"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANO_DATA);
    // The system's answer can be checked only on a machine that has the services file.
    if (access("/etc/services", R_OK) == 0) {
        const SERVENT* smtp = winsock::getservbyname("smtp", "tcp");
        ASSERT_TRUE(smtp);
        EXPECT_EQ(ntohs(static_cast<uint16_t>(smtp->s_port)), 25);
    }

    const HOSTENT* host = winsock::gethostbyname("127.0.0.1");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ASSERT_TRUE(host->h_addr_list[0]);
    // An entry of h_addr_list is not text but the 4 raw address bytes in network order, so it is
    // compared with htonl's result.
    EXPECT_EQ(reinterpret_cast<const in_addr*>(host->h_addr_list[0])->s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(winsock::gethostbyname(""), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

    char name[256] = {};
    EXPECT_EQ(gethostname(name, sizeof(name)), 0);
    EXPECT_NE(name[0], '\0');
    win32test::ResetPlatform();
}

TEST(WinsockMode, FionbioSwitchesTheSocketAndOtherCommandsAreRefused) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    char c;
    EXPECT_EQ(recv(s, &c, 1, 0), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == ENOTCONN);
    EXPECT_EQ(ioctlsocket(s, 12345, &on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(ioctlsocket(s, FIONBIO, nullptr), SOCKET_ERROR);
    closesocket(s);
}

} // namespace
