// Machine questions of TelvaUtils, answered from the machine record.
#include "TelvaUtils.h"

#include "TelvaDebugLog.h"

#include "Com.h"
#include "Debug.h"
#include "MachineRecord.h"
#include "NetworkList.h"
#include "NetworkState.h"
#include "Registry.h"
#include "TestEnv.h"

namespace {

class TelvaUtilsSystem : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        telvatest::ResetTelvaUtilsVersionCache();
    }
    void TearDown() override {
        telvatest::ResetTelvaUtilsVersionCache();
        TelvaTest::TearDown();
    }
    // The version a test plays, read afresh.
    static void PlayWindows(DWORD major, DWORD minor, DWORD build) {
        auto& m = win32test::MachineRecordForTest();
        m.majorVersion = major;
        m.minorVersion = minor;
        m.buildNumber = build;
        telvatest::ResetTelvaUtilsVersionCache();
    }
};

TEST_F(TelvaUtilsSystem, CompareOSVersionAgainstTheRunningWindows) {
    struct {
        DWORD major, minor, build;
        const wchar_t* text;
        int result;
    } cases[] = {
        {10, 0, 19045, L"10.0.17763", 0}, {10, 0, 17134, L"10.0.17763", -1}, {10, 0, 19045, L"6.1", 1},
        {10, 0, 19045, L"11.0", -1},      {10, 0, 19045, L"10.0", 0},        {6, 2, 19045, L"10.0.17763", 0},
        {6, 2, 19045, L"10.0.22000", -1}, {6, 1, 7601, L"6.2", -1},          {10, 0, 19045, L"10", 0},
        {10, 0, 19045, L"", 0},
    };
    for (const auto& c : cases) {
        PlayWindows(c.major, c.minor, c.build);
        EXPECT_EQ(TelvaUtils::CompareOSVersion(c.text), c.result)
            << c.text << " on " << c.major << "." << c.minor << "." << c.build;
    }
}

TEST_F(TelvaUtilsSystem, ProductNamesByVersionAndBuild) {
    struct {
        DWORD major, minor, build;
        BYTE productType;
        const wchar_t* name;
    } cases[] = {
        {6, 2, 22000, 1, L"Windows 11"},
        {6, 2, 21999, 1, L"Windows 10"},
        {6, 3, 22631, 1, L"Windows 11"},
        {6, 1, 7601, 1, L"Windows 7"},
        {6, 1, 7601, 3, L"Windows Server 2008 R2"},
        {6, 2, 9200, 1, L"Windows 8"},
        {6, 3, 9600, 3, L""},
        {5, 1, 2600, 1, L"Windows XP"},
        {10, 0, 19045, 1,
         L""}, // only a program that declares Windows 10 sees 10.0, and the table stops at 6.3
    };
    for (const auto& c : cases) {
        PlayWindows(c.major, c.minor, c.build);
        win32test::MachineRecordForTest().productType = c.productType;
        CString name(L"old");
        TelvaUtils::GetOSName(name);
        EXPECT_EQ(name, c.name) << c.major << "." << c.minor << "." << c.build;
    }
    PlayWindows(6, 2, 22000);
    EXPECT_TRUE(TelvaUtils::IsWin11());
    EXPECT_TRUE(TelvaUtils::IsVistaOrLater());
    EXPECT_EQ(TelvaUtils::GetCurrentBuildNumber(), 22000u) << "read from the registry on 6.2";
    PlayWindows(6, 2, 9200);
    EXPECT_FALSE(TelvaUtils::IsWin10Later());
    EXPECT_EQ(TelvaUtils::GetCurrentBuildNumber(), 9200u);
    win32test::MachineRecordForTest().versionQueryFails = true;
    telvatest::ResetTelvaUtilsVersionCache();
    EXPECT_FALSE(TelvaUtils::GetOSVersion());
    EXPECT_EQ(TelvaUtils::GetCurrentBuildNumber(), 0u);
    EXPECT_EQ(TelvaUtils::CompareOSVersion(L"6.1"), 0);
}

TEST_F(TelvaUtilsSystem, TheHardwareAddressOfTheFirstAdapterWithOne) {
    BYTE buffer[8];
    DWORD size = sizeof(buffer);
    EXPECT_FALSE(TelvaUtils::GetMACaddress(buffer, size)) << "no adapter with TELVA_HOME set";

    win32::AdapterRecord none, wired;
    none.name = "tun0";
    wired.name = "eth0";
    wired.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    win32test::MachineRecordForTest().adapters = std::vector<win32::AdapterRecord>{none, wired};
    size = sizeof(buffer);
    memset(buffer, 0xEE, sizeof(buffer));
    ASSERT_TRUE(TelvaUtils::GetMACaddress(buffer, size));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buffer[5], 0x55);
    EXPECT_EQ(buffer[6], 0) << "the rest of the buffer is zeroed";

    BYTE small[4];
    size = sizeof(small);
    EXPECT_FALSE(TelvaUtils::GetMACaddress(small, size)) << "a 6-byte address does not fit 4 bytes";
    size = 0;
    EXPECT_FALSE(TelvaUtils::GetMACaddress(buffer, size));
}

TEST_F(TelvaUtilsSystem, DiskReservesFailOpen) {
    auto& m = win32test::MachineRecordForTest();
    m.totalDiskBytes = 1000;
    m.freeDiskBytes = 100;
    EXPECT_TRUE(TelvaUtils::LocalDiskSizeAvailByPercentage(0, L"C:\\"));
    EXPECT_FALSE(TelvaUtils::LocalDiskSizeAvailByPercentage(100, L"C:\\"));
    EXPECT_FALSE(TelvaUtils::LocalDiskSizeAvailByPercentage(10, L"C:\\"))
        << "100 free is not above 10% of 1000";
    EXPECT_TRUE(TelvaUtils::LocalDiskSizeAvailByPercentage(9, L"C:\\"));
    EXPECT_FALSE(TelvaUtils::LocalDiskSizeAvail(L"C:\\", 100)) << "a reserve equal to the free bytes";
    EXPECT_TRUE(TelvaUtils::LocalDiskSizeAvail(L"C:\\", 99));
    EXPECT_TRUE(TelvaUtils::LocalDiskSizeAvail(L"Q:\\", 1LL << 60)) << "a disk that cannot be asked";
    EXPECT_TRUE(TelvaUtils::LocalDiskSizeAvailByPercentage(100, L""));

    LONGLONG freeBytes = -1;
    EXPECT_TRUE(TelvaUtils::GetDiskFreeSpace(&freeBytes, L"C:\\"));
    EXPECT_EQ(freeBytes, 100);
    EXPECT_TRUE(TelvaUtils::GetDiskFreeSpace(&freeBytes, L"Q:\\"));
    EXPECT_EQ(freeBytes, 0);
    EXPECT_FALSE(TelvaUtils::GetDiskFreeSpace(nullptr, L"C:\\"));

    EXPECT_EQ(TelvaUtils::GetFileSysName(L"C:\\Users\\x"), L"NTFS");
    win32::DriveRecord stick;
    stick.fileSystem = L"FAT32";
    m.drives[L'E'] = stick;
    EXPECT_EQ(TelvaUtils::GetFileSysName(L"E:\\a"), L"") << "a drive without anything behind it";
    EXPECT_EQ(TelvaUtils::GetFileSysName(L"\\\\server\\share"), L"");
}

TEST_F(TelvaUtilsSystem, ShellFoldersAsStored) {
    CString folder;
    ASSERT_TRUE(TelvaUtils::GetDownloadsFolder(folder));
    EXPECT_FALSE(folder.IsEmpty());
    ASSERT_TRUE(TelvaUtils::GetLocalAppDataFolder(folder));
    EXPECT_FALSE(folder.IsEmpty());

    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const wchar_t documents[] = L"%USERPROFILE%\\Documents";
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Personal", REG_EXPAND_SZ, documents, sizeof(documents)),
        ERROR_SUCCESS);
    HKEY open = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &open), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(open, L"{374DE290-123F-4565-9164-39C4925E467B}"), ERROR_SUCCESS);
    RegCloseKey(open);
    ASSERT_TRUE(TelvaUtils::GetDownloadsFolder(folder));
    EXPECT_EQ(folder, L"%USERPROFILE%\\Documents\\Downloads")
        << "without the Downloads value, Documents + Downloads";
}

TEST_F(TelvaUtilsSystem, MemoryAndWow64) {
    auto& m = win32test::MachineRecordForTest();
    m.totalPhysicalMemory = 8ULL << 30;
    m.availablePhysicalMemory = 2ULL << 30;
    ULONGLONG available = 1, total = 1;
    ASSERT_TRUE(TelvaUtils::GetAvailableVirtualMemSize(available, total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);

    BOOL wow64 = FALSE;
    EXPECT_EQ(TelvaUtils::IsWow64(wow64), 0);
    EXPECT_TRUE(wow64);
    m.wow64 = false;
    EXPECT_EQ(TelvaUtils::IsWow64(wow64), 0);
    EXPECT_FALSE(wow64);
}

} // namespace

TEST_F(TelvaUtilsSystem, TheNetworkIsAliveByTheQuickProbesElseByTheNetworkList) {
    EXPECT_TRUE(TelvaUtils::IsConnectionAlive());
    EXPECT_EQ(win32test::ComInstancesCreated(), 0u) << "both quick probes answered";
    win32test::SetNetworkProbeAnswers(false, {});
    struct Case {
        int connectivity;
        BOOL alive;
    } const cases[] = {{NLM_CONNECTIVITY_IPV4_INTERNET, 1},
                       {NLM_CONNECTIVITY_DISCONNECTED, 0},
                       {NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC, 0},
                       {NLM_CONNECTIVITY_IPV6_NOTRAFFIC, 1}};
    for (const auto& c : cases) {
        win32test::SetNetworkConnectivity(c.connectivity);
        EXPECT_EQ(TelvaUtils::IsConnectionAlive(), c.alive) << "connectivity " << c.connectivity;
    }
    win32test::SetNetworkConnectivity({}, E_UNEXPECTED);
    EXPECT_FALSE(TelvaUtils::IsConnectionAlive());
}
