// CAsyncSocket: datagrams on loopback, the read notification delivered on the message loop
// of the thread that asked for it, and the socket errors in Windows' codes.
#include "AfxSock.h"

#include "TestEnv.h"
#include "User.h"

#include <gtest/gtest.h>

#include "IpHelper.h"
#include "MachineRecord.h"

#include <arpa/inet.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

class MfcSocket : public telvatest::TelvaTest {};

class Receiver : public CAsyncSocket {
public:
    void OnReceive(int) override {
        char buffer[64];
        SOCKADDR_IN from{};
        int size = sizeof(from);
        const int n = ReceiveFrom(buffer, sizeof(buffer), reinterpret_cast<SOCKADDR*>(&from), &size);
        if (n > 0)
            got.emplace_back(buffer, static_cast<size_t>(n));
        thread = std::this_thread::get_id();
    }
    std::vector<std::string> got;
    std::thread::id thread;
};

TEST_F(MfcSocket, ADatagramReachesTheOwnersLoopAndBindingTwiceWithoutReuseFails) {
    Receiver receiver;
    ASSERT_TRUE(receiver.Socket(SOCK_DGRAM, FD_READ));
    const int on = 1;
    ASSERT_TRUE(receiver.SetSockOpt(SO_REUSEADDR, &on, sizeof(on)));
    ASSERT_TRUE(receiver.Bind(0, L"127.0.0.1"));
    CString address;
    UINT port = 0;
    ASSERT_TRUE(receiver.GetSockName(address, port));
    EXPECT_EQ(address, L"127.0.0.1");

    char buffer[8];
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK) << "nothing waits";

    CAsyncSocket taken;
    ASSERT_TRUE(taken.Socket(SOCK_DGRAM, 0));
    EXPECT_FALSE(taken.Bind(port, L"127.0.0.1"));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEADDRINUSE);

    CAsyncSocket sender;
    ASSERT_TRUE(sender.Create(0, SOCK_DGRAM, 0, L"127.0.0.1"));
    ASSERT_EQ(sender.SendTo("hello", 5, port, L"127.0.0.1"), 5);
    ASSERT_EQ(sender.SendTo("again", 5, port, L"127.0.0.1"), 5);
    for (int i = 0; i < 5000 && receiver.got.size() < 2; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(1);
    }
    EXPECT_EQ(receiver.got, (std::vector<std::string>{"hello", "again"})) << "watched again after each";
    EXPECT_EQ(receiver.thread, std::this_thread::get_id());

    receiver.Close();
    EXPECT_EQ(receiver.m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(sender.SendTo("late", 4, port, L"127.0.0.1"), 4) << "datagrams to no one are not an error";
}

} // namespace

// A plain socket bound to the address at the port, for what arrives there.
int BoundAt(const char* address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The datagrams waiting at the socket after a bounded wait for `expected` of them.
std::vector<std::string> Arrived(int fd, size_t expected, int ms) {
    std::vector<std::string> got;
    for (int waited = 0; waited <= ms && got.size() <= expected; ++waited) {
        char buffer[64];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n >= 0) {
            got.emplace_back(buffer, static_cast<size_t>(n));
            continue;
        }
        if (got.size() == expected && expected > 0)
            break;
        usleep(1000);
    }
    return got;
}

uint16_t FreeUdpPort() {
    const int fd = BoundAt("127.0.0.1", 0);
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    close(fd);
    return ntohs(local.sin_port);
}

TEST_F(MfcSocket, ABroadcastUnderTheTestHomeReachesTheGroupOnlyAndWithoutOneNobody) {
    const uint16_t port = FreeUdpPort();
    const int two = BoundAt("127.0.0.2", port), three = BoundAt("127.0.0.3", port),
              four = BoundAt("127.0.0.4", port);
    const int any = BoundAt("0.0.0.0", port);
    ASSERT_GE(two, 0);
    ASSERT_GE(three, 0);
    ASSERT_GE(four, 0);
    CAsyncSocket sender;
    ASSERT_TRUE(sender.Create(0, SOCK_DGRAM, 0, L"127.0.0.2"));
    const int on = 1;
    ASSERT_TRUE(sender.SetSockOpt(SO_BROADCAST, &on, sizeof(on)));

    // No group: sent as far as the sender knows, received by nobody.
    EXPECT_EQ(sender.SendTo("none", 4, port, L"255.255.255.255"), 4);
    EXPECT_TRUE(Arrived(two, 0, 200).empty());
    EXPECT_TRUE(Arrived(three, 0, 0).empty());
    EXPECT_TRUE(Arrived(four, 0, 0).empty());
    if (any >= 0)
        EXPECT_TRUE(Arrived(any, 0, 0).empty()) << "nothing went out on a real interface";

    // The home's file names the group: its members get one datagram each, nobody else.
    std::ofstream(Home() + "/machine-network.txt")
        << "adapter 127.0.0.2 255.0.0.0 02:00:00:00:00:02 lan0\nbroadcast 127.0.0.2 127.0.0.3 bogus\n";
    EXPECT_EQ(sender.SendTo("hello", 5, port, L"255.255.255.255"), 5);
    EXPECT_EQ(Arrived(two, 1, 5000), std::vector<std::string>{"hello"});
    EXPECT_EQ(Arrived(three, 1, 5000), std::vector<std::string>{"hello"});
    EXPECT_TRUE(Arrived(four, 0, 100).empty());
    if (any >= 0)
        EXPECT_TRUE(Arrived(any, 0, 0).empty());
    // A datagram to one address is sent as it is.
    EXPECT_EQ(sender.SendTo("one", 3, port, L"127.0.0.4"), 3);
    EXPECT_EQ(Arrived(four, 1, 5000), std::vector<std::string>{"one"});

    // The same file gives the machine's adapters: the interface list and the MAC.
    std::vector<DWORD> addresses;
    ASSERT_EQ(GetIPv4InterfaceAddresses(addresses), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0], htonl(0x7F000002));
    IP_ADAPTER_INFO info[2];
    ULONG size = sizeof(info);
    ASSERT_EQ(GetAdaptersInfo(info, &size), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(info[0].AddressLength, 6u);
    EXPECT_EQ(info[0].Address[5], 2);
    EXPECT_STREQ(info[0].IpAddressList.IpAddress.String, "127.0.0.2");
    for (int fd : {two, three, four, any})
        if (fd >= 0)
            close(fd);
}

// The home's network file is the test's, but what it names is sent to: a group address
// that is not this machine's is dropped (nothing is sent to it), and a file grown huge is
// read no further than its first 64 KiB.
TEST_F(MfcSocket, TheHomesNetworkFileKeepsBroadcastsOnThisMachineAndIsReadOnlyInPart) {
    const auto group = [&](const std::string& text) {
        std::ofstream(Home() + "/machine-network.txt", std::ios::trunc) << text;
        const auto members = win32::BroadcastGroup();
        return members ? *members : std::vector<std::string>{"(none)"};
    };
    EXPECT_EQ(group("broadcast 127.0.0.2 8.8.8.8 192.0.2.1 10.255.255.255 127.0.0.3\n"),
              (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    // An address past the first 64 KiB is not read; nor is the line cut at the limit.
    const std::string filler(70 * 1024, ' ');
    EXPECT_EQ(group("broadcast 127.0.0.2\n" + filler + "\nbroadcast 127.0.0.4\n"),
              std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(group("broadcast 127.0.0.3\nbroadcast" + std::string(64 * 1024 - 38, ' ') + "127.0.0.25\n"),
              std::vector<std::string>{"127.0.0.3"});
}

// In a network namespace of the test's own (a user namespace over it, so no privilege is
// needed) with a pair of virtual interfaces: a socket bound to one of its addresses receives
// a datagram that the other end sent to the limited broadcast address at its port, as on
// Windows, once: not the copy that came in on the other interface.
TEST_F(MfcSocket, ASocketBoundToAnAddressReceivesTheLimitedBroadcastsOfItsInterface) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            _exit(77);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        if (system("ip link add v0 type veth peer name v1 && ip addr add 10.77.0.1/24 brd + dev v0 && "
                   "ip addr add 10.77.1.2/24 brd + dev v1 && ip link set v0 up && ip link set v1 up && "
                   "ip link set lo up") != 0)
            _exit(77);
        // Both ends are this machine's: what comes in on v0 from v1's address is taken.
        for (const char* conf : {"all", "v0"}) {
            std::ofstream(std::string("/proc/sys/net/ipv4/conf/") + conf + "/accept_local") << "1";
            std::ofstream(std::string("/proc/sys/net/ipv4/conf/") + conf + "/rp_filter") << "0";
        }
        const uint16_t port = 18677;
        CAsyncSocket receiver;
        const int on = 1;
        if (!receiver.Socket(SOCK_DGRAM, 0) || !receiver.SetSockOpt(SO_REUSEADDR, &on, sizeof(on)) ||
            !receiver.Bind(port, L"10.77.0.1"))
            _exit(2);
        // The other interface's end sends, out of its own interface, to the broadcast address.
        const auto send = [&](const char* device, const char* from, const char* text) {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
            setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, static_cast<socklen_t>(strlen(device)));
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
            const ssize_t n = sendto(fd, text, strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            close(fd);
            return n == static_cast<ssize_t>(strlen(text));
        };
        // Sent out of v1 it arrives on v0, the bound address's interface; its copy that the
        // sending machine keeps comes in on v1, which is not.
        int sends = 1;
        if (!send("v1", "10.77.1.2", "peer"))
            _exit(3);
        // A link just set up may take a moment to carry its first datagram: sent again until
        // one came (each copy is read below; only the first counts).
        std::vector<std::string> got;
        for (int waited = 0; waited < 5000 && got.empty(); ++waited) {
            char buffer[64];
            SOCKADDR_IN sender{};
            int size = sizeof(sender);
            const int n =
                receiver.ReceiveFrom(buffer, sizeof(buffer), reinterpret_cast<SOCKADDR*>(&sender), &size);
            if (n > 0)
                got.emplace_back(buffer, static_cast<size_t>(n));
            else
                usleep(1000);
            if (got.empty() && waited % 500 == 499 && (++sends, !send("v1", "10.77.1.2", "peer")))
                _exit(3);
        }
        if (got != std::vector<std::string>{"peer"})
            _exit(4);
        // One copy for each send: the one that came in on v1 is not read.
        usleep(200000);
        char buffer[64];
        int n = 0;
        while ((n = receiver.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr)) > 0)
            got.emplace_back(buffer, static_cast<size_t>(n));
        if (static_cast<int>(got.size()) > sends)
            _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace of our own here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2 bind, 3 send, 4 not received, 5 the other interface's copy came too";
}
