// ICMP echo: what the system's ICMP service answers, results and last errors together.
// The echo itself needs the kernel's unprivileged ICMP socket, which
// net.ipv4.ping_group_range may refuse this user; those cases then skip, saying so.
#include "Win32.h"

#include "Clock.h"
#include "TestEnv.h"

#include <arpa/inet.h>

#include <vector>

namespace {

class Icmp : public telvatest::TelvaTest {};

// The functions must resolve from one library and be missing from the other, although both load.
TEST_F(Icmp, TheFunctionsAreFoundInTheIpHelperLibraryOnly) {
    HMODULE iphlpapi = LoadLibraryW(L"Iphlpapi.dll");
    ASSERT_NE(iphlpapi, nullptr);
    EXPECT_NE(GetProcAddress(iphlpapi, "IcmpCreateFile"), nullptr);
    EXPECT_NE(GetProcAddress(iphlpapi, "IcmpSendEcho"), nullptr);
    EXPECT_NE(GetProcAddress(iphlpapi, "IcmpCloseHandle"), nullptr);
    FreeLibrary(iphlpapi);
    HMODULE icmp = LoadLibraryW(L"ICMP.DLL");
    ASSERT_NE(icmp, nullptr);
    // Clearing the last error first proves that the code checked below comes from the failed
    // look-up.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(icmp, "IcmpSendEcho"), nullptr)
        << "the old library is not there to fall back on";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(icmp);
}

// Goes from refusals that need no ICMP socket to those that need a real handle, so the first part
// runs even where the rest is skipped.
TEST_F(Icmp, BadHandlesAndBuffersAreRefused) {
    char reply[256];
    char data[32] = {};
    SetLastError(0);
    EXPECT_EQ(IcmpSendEcho(INVALID_HANDLE_VALUE, inet_addr("127.0.0.1"), data, 32, nullptr, reply,
                           sizeof(reply), 1000),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A valid handle of another kind must be refused just as an invalid one is.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(IcmpCloseHandle(event)) << "an event is no ICMP handle";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);

    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        GTEST_SKIP() << "net.ipv4.ping_group_range gives this user no ICMP socket";
    }
    // A null reply buffer is a bad parameter, while one that is merely too small, as in the next
    // call, has its own error.
    EXPECT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.1"), data, 32, nullptr, nullptr, 0, 1000), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // One byte short: the echo tests below pass the same record and 32 data bytes with 8 more, not
    // 7.
    EXPECT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.1"), data, 32, nullptr, reply,
                           sizeof(ICMP_ECHO_REPLY) + 32 + 7, 1000),
              0u)
        << "room for the record, the data and an ICMP error is needed";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    EXPECT_FALSE(IcmpCloseHandle(icmp)) << "closed twice";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Icmp, TheLoopbackAddressEchoesTheData) {
    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        GTEST_SKIP() << "net.ipv4.ping_group_range gives this user no ICMP socket";
    }
    std::vector<char> data(32, 'E');
    // Exactly the smallest size accepted: the record, the 32 data bytes and 8 bytes for an ICMP
    // error.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + 32 + 8);
    IP_OPTION_INFORMATION options{};
    options.Ttl = 10;
    ASSERT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.1"), data.data(), 32, &options, reply.data(),
                           static_cast<DWORD>(reply.size()), 5000),
              1u);
    const auto* record = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
    EXPECT_EQ(record->Status, static_cast<ULONG>(IP_SUCCESS));
    EXPECT_EQ(record->Address, inet_addr("127.0.0.1"));
    // Asserted rather than expected, because the next line reads 32 bytes through the record's
    // data pointer.
    ASSERT_EQ(record->DataSize, 32);
    EXPECT_EQ(std::string(static_cast<const char*>(record->Data), 32), std::string(32, 'E'));
    EXPECT_TRUE(IcmpCloseHandle(icmp));
}

// Covers the three outcomes of set answers: a delay, a negative value that means never, and an
// address that was not named.
TEST_F(Icmp, TestAnswersComeAfterTheirDelayOrTheTimeOut) {
    win32test::SetEchoAnswer("127.0.0.2", 300);
    win32test::SetEchoAnswer("127.0.0.3", -1);
    HANDLE icmp = IcmpCreateFile();
    ASSERT_NE(icmp, INVALID_HANDLE_VALUE) << "no socket is needed while answers are set";
    // The text fills 4 bytes and the other 28 are zero; the whole array is sent, so the echoed
    // size is 32 and not the length of the text.
    char data[32] = "echo";
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + sizeof(data) + 8);
    ULONGLONG start = GetTickCount64();
    ASSERT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.2"), data, sizeof(data), nullptr, reply.data(),
                           static_cast<DWORD>(reply.size()), 5000),
              1u);
    // The delay is a lower bound only, since a busy machine may take longer.
    EXPECT_GE(GetTickCount64() - start, 300u);
    const auto* record = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
    EXPECT_EQ(record->Status, static_cast<ULONG>(IP_SUCCESS));
    EXPECT_EQ(record->Address, inet_addr("127.0.0.2"));
    EXPECT_EQ(record->DataSize, sizeof(data));
    // Never answered, or not named: the time-out, on the clock.
    win32test::SetClockMode(win32test::ClockMode::Scaled(50));
    for (const char* address : {"127.0.0.3", "127.0.0.4"}) {
        start = GetTickCount64();
        EXPECT_EQ(IcmpSendEcho(icmp, inet_addr(address), data, sizeof(data), nullptr, reply.data(),
                               static_cast<DWORD>(reply.size()), 5000),
                  0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_REQ_TIMED_OUT));
        EXPECT_GE(GetTickCount64() - start, 5000u);
    }
    // The real clock comes back before the handle is closed and the answers are dropped.
    win32test::SetClockMode(win32test::ClockMode::Real());
    EXPECT_TRUE(IcmpCloseHandle(icmp));
    win32test::ClearEchoAnswers();
}

} // namespace
