// The PC's IPv4 interface list: the machine's order, loopback, point-to-point and
// address-less interfaces left out, and the cut after twenty.
#include "LanInterfaces.h"

#include "MachineRecord.h"
#include "TestEnv.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LanInterfaces : public telvatest::TelvaTest {};

win32::AdapterRecord Adapter(const std::string& address, bool loopback = false, bool pointToPoint = false) {
    win32::AdapterRecord record;
    record.name = "if" + address;
    record.ipAddress = address;
    record.loopback = loopback;
    record.pointToPoint = pointToPoint;
    return record;
}

// The buffer starts zeroed, so a failed conversion would compare as an empty text.
std::string Text(const sockaddr_in& entry) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &entry.sin_addr, text, sizeof(text));
    return text;
}

TEST_F(LanInterfaces, ListsTheUsableAddressesInOrderAndCutsAfterTwenty) {
    // The call is given no array length, so a caller has to provide TELVA_MAX_IPV4_INTERFACES
    // entries.
    sockaddr_in list[TELVA_MAX_IPV4_INTERFACES];
    // Starts at -1, so the 0 expected below must have been written by the call.
    int count = -1;
    ASSERT_TRUE(GetIPv4InterfaceList(list, &count));
    EXPECT_EQ(count, 0) << "with TELVA_HOME set no real interface is listed";

    // Three of the five are left out and the rest close up without gaps, so the fifth adapter is
    // found at index 1.
    std::vector<win32::AdapterRecord> adapters = {Adapter("192.168.1.20"), Adapter("127.0.0.1", true),
                                                  Adapter("10.8.0.2", false, true), Adapter("0.0.0.0"),
                                                  Adapter("172.16.4.9")};
    win32test::MachineRecordForTest().adapters = adapters;
    ASSERT_TRUE(GetIPv4InterfaceList(list, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Text(list[0]), "192.168.1.20");
    EXPECT_EQ(Text(list[1]), "172.16.4.9");
    EXPECT_EQ(list[0].sin_port, 0) << "only the address is set";
    // In sockaddr_in two bytes of family and two of port come before the address.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(&list[0])[4], 192) << "network order at bytes 4 to 7";

    adapters.clear();
    for (int i = 1; i <= 25; ++i)
        adapters.push_back(Adapter("10.0.0." + std::to_string(i)));
    win32test::MachineRecordForTest().adapters = adapters;
    ASSERT_TRUE(GetIPv4InterfaceList(list, &count));
    ASSERT_EQ(count, TELVA_MAX_IPV4_INTERFACES);
    EXPECT_EQ(Text(list[19]), "10.0.0.20");
}

} // namespace

TEST(LanSocketAddress, PrivateAndLoopbackAddressesGetASocketOthersNot) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true},     {"172.16.0.1", true},   {"172.31.255.1", true}, {"192.168.1.5", true},
        {"127.0.0.2", true},    {"127.255.0.9", true},  {"172.32.0.1", false},  {"8.8.8.8", false},
        {"169.254.1.1", false}, {"192.169.0.1", false}, {"11.0.0.1", false},    {"0.0.0.0", false},
    };
    for (const auto& [text, lan] : cases) {
        in_addr address{};
        ASSERT_EQ(inet_pton(AF_INET, text, &address), 1);
        EXPECT_EQ(IsLanSocketAddress(address) != FALSE, lan) << text;
        EXPECT_EQ(IsPrivateIPv4(address) != FALSE, lan && std::string(text).rfind("127.", 0) != 0) << text;
    }
}
