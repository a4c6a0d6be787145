// The walk that finds the portable storage device on USB, over device trees of the tests'
// own: which hubs count as the device, the id file, the drives of its two storages and
// their sizes, and the flags the import wizard reads.
#include "USBEnumerater.h"

#include "TelvaDebugLog.h"

#include "Debug.h"
#include "MachineRecord.h"
#include "TestEnv.h"
#include "UsbTreeSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr ULONGLONG kGiB = 1ull << 30;

class USBEnumeraterTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        Fresh();
    }
    // An empty tree of one root hub with four ports, no removable drives, no log lines.
    void Fresh() {
        m_root = ScratchFolder("usb" + std::to_string(++m_trees));
        m_tree = std::make_unique<usbtest::FakeUsbTree>(m_root + "/tree");
        m_tree->Bus(1, 4);
        m_tree->Install();
        win32test::MachineRecordForTest().drives.clear();
        win32test::ClearDebugOutput();
    }

    // A removable drive of the machine behind a folder, with its size and free space.
    std::string Drive(wchar_t letter, ULONGLONG total, ULONGLONG free) {
        const std::string folder = m_root + "/mnt/" + static_cast<char>(letter);
        std::filesystem::create_directories(folder);
        win32::DriveRecord drive{DRIVE_REMOVABLE, L"FAT32", L"MIBBLE"};
        drive.totalBytes = total;
        drive.freeBytes = free;
        win32test::MachineRecordForTest().drives[letter] = drive;
        win32test::MapDrive(letter, folder);
        return folder;
    }
    // A storage on a hub's port whose disk is mounted on the drive's folder (0: a disk with
    // nothing mounted, as a card reader without a card).
    void Storage(const std::string& hub, int port, wchar_t letter, ULONGLONG total = 32 * kGiB,
                 ULONGLONG free = 24 * kGiB) {
        const std::string block = "sd" + std::string(1, static_cast<char>('b' + m_disks));
        const unsigned minor = 16u * static_cast<unsigned>(++m_disks);
        m_tree->Storage(hub, port, block, 8, minor, letter ? Drive(letter, total, free) : std::string());
    }
    static void IdFile(const std::string& folder, const std::string& bytes) {
        std::filesystem::create_directories(folder + "/.upload");
        std::ofstream(folder + "/.upload/.XB_ID", std::ios::binary) << bytes;
    }
    // The device's hub on a root port: internal storage on port 3 with its id file (none:
    // no file), SD card on port 2 when a letter is given.
    std::string Device(int rootPort, std::optional<std::string> id, wchar_t internal, wchar_t sd = 0,
                       USHORT product = 0x0617, BYTE protocol = 3, USHORT vendor = 0x05E3) {
        const std::string hub = m_tree->Hub("usb1", rootPort, vendor, product, protocol, 4);
        Storage(hub, 3, internal, 64 * kGiB, 16 * kGiB);
        if (id)
            IdFile(m_root + "/mnt/" + static_cast<char>(internal), *id);
        if (sd)
            Storage(hub, 2, sd, 32 * kGiB, 24 * kGiB);
        return hub;
    }
    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

    std::string m_root;
    std::unique_ptr<usbtest::FakeUsbTree> m_tree;
    int m_disks = 0;
    int m_trees = 0;
    USBEnumerater m_walk;
};

TEST_F(USBEnumeraterTest, TheDeviceWithItsCardGivesOneRecordOfBothDrivesInMiB) {
    Device(2, "MB0001\n", L'E', L'F');
    m_walk.EnumerateUSBHostControllers();
    EXPECT_TRUE(m_walk.m_bDeviceFound);
    EXPECT_TRUE(m_walk.m_bIdsComplete);
    ASSERT_EQ(m_walk.GetDeviceCount(), 1);
    EXPECT_EQ(m_walk.GetDeviceIdAt(0), L"MB0001") << "the final line feed is dropped";
    const MibbleDeviceInfo* d = m_walk.LookupDevice(L"MB0001");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(m_walk.LookupDevice(L"mb0001"), nullptr) << "ids compare exactly";
    EXPECT_EQ(d->m_strInternalPath, L"E:\\");
    EXPECT_EQ(d->m_strSDPath, L"F:\\");
    EXPECT_EQ(d->m_ullInternalTotal, 65536u);
    EXPECT_EQ(d->m_ullInternalUsed, 49152u);
    EXPECT_EQ(d->m_ullSDTotal, 32768u);
    EXPECT_EQ(d->m_ullSDUsed, 8192u);
    EXPECT_EQ(Logged(L"USBEnumerater::EnumerateUSBHostControllers Start"), 1);
    EXPECT_EQ(Logged(L"USBEnumerater::EnumerateUSBHostControllers End"), 1);

    // The log lines are information (0x20); a walk again starts from an empty list.
    SetTelvaDebugMask(TELVA_LOG_ERROR);
    win32test::ClearDebugOutput();
    m_walk.EnumerateUSBHostControllers();
    EXPECT_EQ(m_walk.GetDeviceCount(), 1);
    EXPECT_EQ(Logged(L"USBEnumerater::EnumerateUSBHostControllers"), 0);
}

TEST_F(USBEnumeraterTest, OnlyTheTwoHubIdentitiesAreTheDevice) {
    const struct {
        USHORT vendor, product;
        BYTE protocol;
        bool device;
    } cases[] = {
        {0x05E3, 0x0617, 3, true},  {0x05E3, 0x0610, 2, true},  {0x05E3, 0x0617, 2, false},
        {0x05E3, 0x0610, 3, false}, {0x05E3, 0x0618, 3, false}, {0x05E4, 0x0617, 3, false},
    };
    for (const auto& c : cases) {
        USB_DEVICE_DESCRIPTOR d{};
        d.idVendor = c.vendor;
        d.idProduct = c.product;
        d.bDeviceProtocol = c.protocol;
        EXPECT_EQ(USBEnumerater::IsMibbleHub(d, 0x05E3) != FALSE, c.device) << std::hex << c.product;
    }
    // Through the tree as well: a hub of the identity with an id on its port 3.
    for (const auto& c : {cases[1], cases[2], cases[4]}) {
        Fresh();
        Device(1, "X1", L'E', 0, c.product, c.protocol, c.vendor);
        m_walk.EnumerateUSBHostControllers();
        EXPECT_EQ(m_walk.GetDeviceCount(), c.device ? 1 : 0)
            << std::hex << c.product << " " << int(c.protocol);
        EXPECT_EQ(m_walk.m_bDeviceFound != FALSE, c.device);
    }
}

TEST_F(USBEnumeraterTest, WithoutACardOrWithItsDriveNotMountedTheSDPartStaysEmpty) {
    Device(1, "NOCARD", L'E'); // no reader on port 2
    const std::string hub = Device(3, "UNMOUNTED", L'G');
    Storage(hub, 2, 0); // a reader whose disk has nothing mounted
    m_walk.EnumerateUSBHostControllers();
    ASSERT_EQ(m_walk.GetDeviceCount(), 2);
    for (const wchar_t* id : {L"NOCARD", L"UNMOUNTED"}) {
        const MibbleDeviceInfo* d = m_walk.LookupDevice(id);
        ASSERT_NE(d, nullptr) << win32::WideToUtf8(id);
        EXPECT_TRUE(d->m_strSDPath.IsEmpty());
        EXPECT_EQ(d->m_ullSDTotal, 0u);
        EXPECT_EQ(d->m_ullSDUsed, 0u);
        EXPECT_EQ(d->m_ullInternalTotal, 65536u);
    }
    EXPECT_TRUE(m_walk.m_bIdsComplete);
}

TEST_F(USBEnumeraterTest, AnEmptyIdLeavesTheIdsIncompleteAndNoIdFileChangesNothing) {
    for (const char* empty : {"", "\n"}) {
        Fresh();
        Device(2, std::string(empty), L'E', L'F');
        m_walk.EnumerateUSBHostControllers();
        EXPECT_FALSE(m_walk.m_bIdsComplete) << "id file \"" << empty << "\"";
        EXPECT_FALSE(m_walk.m_bDeviceFound);
        EXPECT_EQ(m_walk.GetDeviceCount(), 0);
    }
    Fresh();
    Device(2, std::nullopt, L'E', L'F');
    m_walk.EnumerateUSBHostControllers();
    EXPECT_TRUE(m_walk.m_bIdsComplete);
    EXPECT_FALSE(m_walk.m_bDeviceFound);
    EXPECT_EQ(m_walk.GetDeviceCount(), 0);

    // The card seen while the internal storage has no drive yet: its id is still to come.
    Fresh();
    const std::string hub = m_tree->Hub("usb1", 2, 0x05E3, 0x0617, 3, 4);
    Storage(hub, 3, 0);
    Storage(hub, 2, L'F');
    m_walk.EnumerateUSBHostControllers();
    EXPECT_FALSE(m_walk.m_bIdsComplete);
    EXPECT_EQ(m_walk.GetDeviceCount(), 0);
}

TEST_F(USBEnumeraterTest, AnIdFileThatIsANamedPipeDoesNotHoldTheWalk) {
    // The device's storage is the user's to format: its id file may be a named pipe that
    // no one writes. The walk reads nothing from it and goes on.
    Device(2, std::nullopt, L'E', L'F');
    const std::string pipe = m_root + "/mnt/E/.upload/.XB_ID";
    std::filesystem::create_directories(m_root + "/mnt/E/.upload");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Device(1, "MB0002", L'G');
    std::atomic<bool> done{false};
    std::thread walk([&] {
        m_walk.EnumerateUSBHostControllers();
        done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool inTime = done;
    while (!done) { // let the walk out of the pipe's open
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    walk.join();
    EXPECT_TRUE(inTime) << "the walk waited for a writer of the id file";
    ASSERT_EQ(m_walk.GetDeviceCount(), 1);
    EXPECT_EQ(m_walk.GetDeviceIdAt(0), L"MB0002");
}

TEST_F(USBEnumeraterTest, AnIdFileReachedThroughALinkOutOfTheDriveIsNotRead) {
    // The id names folders on the NAS and here: a link on the device's storage must not
    // make a file of this PC the device's id.
    const std::string outside = m_root + "/outside";
    std::filesystem::create_directories(outside + "/folder");
    std::ofstream(outside + "/secret") << "SECRET1\n";
    std::ofstream(outside + "/folder/.XB_ID") << "SECRET2\n";
    for (int folderLink = 0; folderLink < 2; ++folderLink) {
        Fresh();
        Device(2, std::nullopt, L'E');
        const std::string upload = m_root + "/mnt/E/.upload";
        if (folderLink) {
            std::filesystem::create_directory_symlink(outside + "/folder", upload);
        } else {
            std::filesystem::create_directories(upload);
            std::filesystem::create_symlink(outside + "/secret", upload + "/.XB_ID");
        }
        m_walk.EnumerateUSBHostControllers();
        EXPECT_EQ(m_walk.GetDeviceCount(), 0) << (folderLink ? "a linked folder" : "a linked file");
        EXPECT_FALSE(m_walk.m_bDeviceFound);
        EXPECT_TRUE(m_walk.m_bIdsComplete);
    }
}

TEST_F(USBEnumeraterTest, TwoDevicesGiveTwoRecordsInWalkOrder) {
    // Ports are walked from the highest down; the second device sits behind another hub.
    Device(1, "FIRST-PORT", L'E', L'F');
    const std::string outer = m_tree->Hub("usb1", 4, 0x1A40, 0x0101, 1, 4);
    const std::string inner = m_tree->Hub(outer, 2, 0x05E3, 0x0610, 2, 4);
    Storage(inner, 3, L'G', 16 * kGiB, 8 * kGiB);
    IdFile(m_root + "/mnt/G", "BEHIND-HUB");
    m_walk.EnumerateUSBHostControllers();
    ASSERT_EQ(m_walk.GetDeviceCount(), 2);
    EXPECT_EQ(m_walk.GetDeviceIdAt(0), L"BEHIND-HUB");
    EXPECT_EQ(m_walk.GetDeviceIdAt(1), L"FIRST-PORT");
    EXPECT_EQ(m_walk.GetDeviceAt(0)->m_strInternalPath, L"G:\\");
    EXPECT_EQ(m_walk.GetDeviceAt(0)->m_ullInternalTotal, 16384u);
    EXPECT_EQ(m_walk.GetDeviceAt(1)->m_strSDPath, L"F:\\");
}

TEST_F(USBEnumeraterTest, ADriveWhoseSpaceCannotBeReadGivesNoRecordOrNoCard) {
    Device(2, "MB0001", L'E', L'F');
    win32test::MachineRecordForTest().drives[L'F'].spaceError = ERROR_NOT_READY;
    m_walk.EnumerateUSBHostControllers();
    ASSERT_EQ(m_walk.GetDeviceCount(), 1);
    EXPECT_TRUE(m_walk.GetDeviceAt(0)->m_strSDPath.IsEmpty()) << "the card's space could not be read";
    EXPECT_EQ(m_walk.GetDeviceAt(0)->m_ullSDTotal, 0u);

    win32test::MachineRecordForTest().drives[L'E'].spaceError = ERROR_NOT_READY;
    m_walk.EnumerateUSBHostControllers();
    EXPECT_EQ(m_walk.GetDeviceCount(), 0);
    EXPECT_TRUE(m_walk.m_bDeviceFound) << "the id was read";
}

TEST_F(USBEnumeraterTest, AnIdThatIsNotOnePlainFileNameGivesNoRecord) {
    const std::string longest(255, 'a');
    const struct {
        std::string bytes;
        bool kept;
    } cases[] = {
        {"..\\..\\x", false}, {"../x", false},
        {"a:b", false},       {"a*b", false},
        {"a?b", false},       {"a\"b", false},
        {"a<b", false},       {"a>b", false},
        {"a|b", false},       {std::string("a\x01"), false},
        {"a\tb", false},      {".", false},
        {"..", false},        {longest + "a", false},
        {longest, true},      {"M\xC3\xBCller 2", true},
        {"..x", true},
    };
    for (const auto& c : cases) {
        Fresh();
        Device(2, c.bytes, L'E', L'F');
        m_walk.EnumerateUSBHostControllers();
        EXPECT_EQ(m_walk.GetDeviceCount(), c.kept ? 1 : 0) << c.bytes;
        EXPECT_TRUE(m_walk.m_bIdsComplete) << c.bytes;
        EXPECT_EQ(Logged(L"is not a folder name"), c.kept ? 0 : 1) << c.bytes;
    }
    EXPECT_EQ(m_walk.GetDeviceIdAt(0), L"..x");
    Fresh();
    Device(2, "M\xC3\xBCller 2\n", L'E');
    m_walk.EnumerateUSBHostControllers();
    ASSERT_EQ(m_walk.GetDeviceCount(), 1);
    EXPECT_EQ(m_walk.GetDeviceIdAt(0), L"M\u00FCller 2") << "the id file is UTF-8";
}

TEST_F(USBEnumeraterTest, TheDriverKeyLeadsToTheDeviceIdOrItsDescription) {
    Device(2, "MB0001", L'E');
    DEVINST node = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&node, L"USB\\VID_1234&PID_5678\\1-2.3", 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    WCHAR key[256] = {};
    ULONG length = sizeof(key);
    ASSERT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, nullptr, key, &length, 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    std::wstring lower = win32::ToLower(key);
    LPCWSTR id = m_walk.GetDeviceIdByDriverKey(lower.c_str(), 1);
    ASSERT_NE(id, nullptr) << "compared without case";
    EXPECT_EQ(std::wstring(id), L"USB\\VID_1234&PID_5678\\1-2.3");
    LPCWSTR text = m_walk.GetDeviceIdByDriverKey(key, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"Storage");
    EXPECT_EQ(m_walk.GetDeviceIdByDriverKey(L"{36FC9E60-C465-11CF-8056-444553540000}\\9-9", 1), nullptr);
}

TEST(USBEnumeraterOnTheMachine, TheMachinesUsbTreeIsWalkedWithoutError) {
    if (!std::filesystem::is_directory("/sys/bus/usb/devices"))
        GTEST_SKIP() << "this machine's /sys has no USB bus: nothing to walk";
    USBEnumerater walk;
    walk.EnumerateUSBHostControllers();
    EXPECT_TRUE(walk.m_bIdsComplete || walk.m_bDeviceFound);
    EXPECT_LE(walk.GetDeviceCount(), 64);
}

} // namespace
