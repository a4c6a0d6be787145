// GetAdaptersInfo: the two-call size protocol and the machine record's adapters.
#include "Win32.h"

#include "TestEnv.h"

#include <vector>

namespace {

class IpHelper : public telvatest::TelvaTest {};

// No adapter at all is reported as ERROR_NO_DATA and not as success with an empty list; a missing
// size pointer is a bad parameter.
TEST_F(IpHelper, WithTelvaHomeNoRealInterfaceIsListed) {
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_NO_DATA));
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IpHelper, TheRecordsAdaptersInASizedBuffer) {
    win32::AdapterRecord wired;
    wired.name = "eth0";
    wired.description = L"Wired";
    wired.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    wired.ipAddress = "192.168.1.20";
    wired.ipMask = "255.255.255.0";
    wired.gateway = "192.168.1.1";
    // The second adapter copies the first and differs only in its name and a 20-byte hardware
    // address, longer than the record can hold.
    win32::AdapterRecord wide = wired;
    wide.name = "ib0";
    wide.mac.assign(20, 0xAB);
    win32test::MachineRecordForTest().adapters = std::vector<win32::AdapterRecord>{wired, wide};

    ULONG size = 0;
    // The first call of the protocol passes no buffer and learns the size, here two records.
    ASSERT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    ASSERT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
    std::vector<BYTE> buffer(size);
    // One byte too few must fail as a missing buffer does, and the size needed is written back
    // over the short one.
    ULONG shortSize = size - 1;
    EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &shortSize),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(shortSize, size);
    ASSERT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size),
              static_cast<DWORD>(ERROR_SUCCESS));

    // The records are a list linked through Next inside the caller's buffer, so they are valid
    // only while that buffer lives.
    const IP_ADAPTER_INFO* first = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data());
    EXPECT_STREQ(first->AdapterName, "eth0");
    EXPECT_STREQ(first->Description, "Wired");
    ASSERT_EQ(first->AddressLength, 6u);
    EXPECT_EQ(first->Address[5], 0x55);
    EXPECT_STREQ(first->IpAddressList.IpAddress.String, "192.168.1.20");
    EXPECT_STREQ(first->IpAddressList.IpMask.String, "255.255.255.0");
    EXPECT_STREQ(first->GatewayList.IpAddress.String, "192.168.1.1");
    ASSERT_NE(first->Next, nullptr);
    // The 20 bytes are cut to 8, and the length reports what was stored, not the original size.
    EXPECT_EQ(first->Next->AddressLength, 8u) << "the record holds at most 8 address bytes";
    EXPECT_EQ(first->Next->Next, nullptr);
}

} // namespace
