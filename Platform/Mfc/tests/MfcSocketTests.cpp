// CAsyncSocket: datagrams on loopback, the read notification delivered on the message loop
// of the thread that asked for it, and the socket errors in Windows' codes.
#include "AfxSock.h"

#include "TestEnv.h"
#include "User.h"

#include <gtest/gtest.h>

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
