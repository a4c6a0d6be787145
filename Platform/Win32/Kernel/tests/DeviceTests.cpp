// The device calls over a USB tree of the test's own (and, where it has one, over the
// machine's): interface lists, device nodes, the hub controls and the storage numbers of
// disks and volumes.
#include "FileTestSupport.h"
#include "UsbTreeSupport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using filetest::FileTest;

// Truncates, so calling it on an existing attribute file or mount table replaces the whole
// content. A stream that fails to open is not reported here; the checks that read the file later
// would show it.
void WriteText(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Each test gets a fresh tree: bus 1 with four ports, a hub in port 2 of its root hub, and on that
// hub a card reader in port 2 and a stick in port 3. The ids the tests expect follow from these
// ports: the hub is 1-2, the reader 1-2.2 and the stick 1-2.3. Changing a port here changes the
// literals in nearly every test below.
class DeviceTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        m_tree = std::make_unique<usbtest::FakeUsbTree>(P("tree"));
        m_tree->Bus(1, 4);
        // The vendor, product and protocol (3) come back in the device descriptor that the hub
        // control test reads from port 2 of the root hub.
        m_hub = m_tree->Hub("usb1", 2, 0x05E3, 0x0617, 3, 4);
        // The stick is block device 8:16 and mounted. The mount table test relies on these
        // numbers, where the disk number is major and minor packed together: (8 << 16) | 16 =
        // 524304.
        m_stick = m_tree->Storage(m_hub, 3, "sdb", 8, 16, P("mnt/stick"));
        // The empty mount folder leaves the card unmounted, so it is listed as a disk but belongs
        // to no drive.
        m_card = m_tree->Storage(m_hub, 2, "sdc", 8, 32, "");
        m_tree->Install();
        // Drive E needs both halves: the record gives its type, file system and label, and the
        // mapping below ties the letter to the folder the stick is mounted on. The second half is
        // what lets a volume query arrive at the stick's disk number.
        win32test::MachineRecordForTest().drives[L'E'] =
            win32::DriveRecord{DRIVE_REMOVABLE, L"FAT32", L"STICK"};
        win32test::MapDrive(L'E', P("mnt/stick"));
    }

    // The interface paths of a class (an instance id narrows it to that device's).
    static std::vector<std::wstring> Interfaces(const GUID& guid, LPCWSTR device = nullptr) {
        // Walks the list by index until the enumeration fails. It checks with EXPECT throughout,
        // because gtest's ASSERT macros return without a value and so can't be used in a function
        // that returns one.
        std::vector<std::wstring> paths;
        HDEVINFO list = SetupDiGetClassDevsW(&guid, device, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        EXPECT_NE(list, INVALID_HANDLE_VALUE);
        for (DWORD i = 0;; ++i) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof(data);
            if (!SetupDiEnumDeviceInterfaces(list, nullptr, &guid, i, &data)) {
                // The end of the list is itself checked: a failure for another reason, such as a
                // wrong record size, would otherwise pass for a short or empty list.
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
                break;
            }
            DWORD needed = 0;
            // The first call passes no buffer and must fail, but still has to fill in the size in
            // bytes that the second call is given.
            EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &needed, nullptr));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            std::vector<BYTE> buffer(needed);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            // cbSize is the size of the fixed record, not of the buffer behind it, which is longer
            // by most of the path.
            detail->cbSize = sizeof(*detail);
            EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, needed, &needed, nullptr));
            paths.emplace_back(detail->DevicePath);
        }
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
        return paths;
    }
    // Asks twice: the fixed record is too short for a real name but brings back ActualLength, and
    // the second call uses a buffer of that many bytes. Input and output share one buffer. A
    // refused first call is returned as text, for example "<failed 87>", so that a test can
    // compare names and failures with the same EXPECT_EQ.
    static std::wstring NamedAnswer(HANDLE h, DWORD code, ULONG port) {
        USB_NODE_CONNECTION_NAME fixed{};
        fixed.ConnectionIndex = port;
        DWORD returned = 0;
        if (!DeviceIoControl(h, code, &fixed, sizeof(fixed), &fixed, sizeof(fixed), &returned, nullptr))
            return L"<failed " + std::to_wstring(GetLastError()) + L">";
        std::vector<BYTE> buffer(fixed.ActualLength);
        auto* record = reinterpret_cast<USB_NODE_CONNECTION_NAME*>(buffer.data());
        // The new buffer starts zeroed, so the port has to be set again; without this the second
        // call would ask about port 0, which is refused.
        record->ConnectionIndex = port;
        EXPECT_TRUE(DeviceIoControl(h, code, record, fixed.ActualLength, record, fixed.ActualLength,
                                    &returned, nullptr));
        EXPECT_EQ(returned, fixed.ActualLength);
        return record->NodeName;
    }
    // Works for disk interface paths and for volume names such as \\.\E: alike. On failure the
    // result is all zeros, which can't be told from a real answer unless the caller passes error;
    // it receives 0 on success and otherwise the code of the open or of the control, whichever
    // failed.
    static STORAGE_DEVICE_NUMBER Number(LPCWSTR path, DWORD* error = nullptr) {
        STORAGE_DEVICE_NUMBER n{};
        HANDLE h =
            CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (error)
                *error = GetLastError();
            return n;
        }
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &n, sizeof(n),
                                        &returned, nullptr);
        // Read before CloseHandle, which may change the thread's last error.
        if (error)
            *error = ok ? 0 : GetLastError();
        CloseHandle(h);
        return n;
    }

    // Owned by the fixture, so that tests can unplug devices or edit files under the tree while
    // handles and node numbers obtained earlier are still held.
    std::unique_ptr<usbtest::FakeUsbTree> m_tree;
    // Bus names as returned by the tree, the same names that appear under bus/usb/devices and that
    // FindByName takes.
    std::string m_hub, m_stick, m_card;
};

// Covers the list calls first through the helper, then by hand for the error cases that the
// helper's correct sizes can't reach.
TEST_F(DeviceTest, InterfaceListsNameEachControllerAndTheDisksOfADevice) {
    const auto controllers = Interfaces(GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].substr(0, 4), L"\\\\?\\");
    // The stick and the card; being mounted is no condition for being listed.
    EXPECT_EQ(Interfaces(GUID_DEVINTERFACE_DISK).size(), 2u);
    // A disk's instance id joins the bus name of its USB device and its block device name, here
    // 1-2.3 and sdb.
    const auto disks = Interfaces(GUID_DEVINTERFACE_DISK, L"USBSTOR\\DISK\\1-2.3&sdb");
    ASSERT_EQ(disks.size(), 1u);
    // An unknown device gives a valid list with nothing in it, not a failed call: the helper also
    // expects a usable handle.
    EXPECT_TRUE(Interfaces(GUID_DEVINTERFACE_DISK, L"USBSTOR\\DISK\\9-9&sdz").empty());

    HDEVINFO list = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    // One byte off is enough to be refused, and the same item is read normally once the size is
    // right.
    data.cbSize = sizeof(data) - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVINTERFACE_DISK, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    data.cbSize = sizeof(data);
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVINTERFACE_DISK, 0, &data));
    // Room for the fixed record but not for the whole path, so the two calls below can fail for
    // different reasons with the same buffer.
    std::vector<BYTE> small(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 8);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(small.data());
    detail->cbSize = 6;
    // This buffer is also too short, so the expected code shows that the record size is judged
    // before the buffer length.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, static_cast<DWORD>(small.size()),
                                                  nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER)) << "a record of another size";
    detail->cbSize = sizeof(*detail);
    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, static_cast<DWORD>(small.size()),
                                                  &needed, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The size counts from where the path begins and includes the terminating null, rather than
    // adding the path to sizeof the record, whose first character and padding would then be
    // counted twice. The stick's path stands in for item 0, so that item must be the stick or have
    // a path of equal length.
    EXPECT_EQ(needed, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                          (disks[0].size() + 1) * sizeof(WCHAR));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
    // The first call ended the handle, so a second one has to be recognised as stale instead of
    // freeing the list again.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr, DIGCF_PRESENT),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "device lists without interfaces";
}

// Goes down by first child, sideways by sibling and back up by parent, then checks lookup by id,
// the registry properties and what becomes of a node number after its device is unplugged.
TEST_F(DeviceTest, NodesFormOneTreeFromTheRootDownToTheDisks) {
    DEVINST root = 0, node = 0, next = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL),
              static_cast<CONFIGRET>(CR_SUCCESS));
    WCHAR id[MAX_DEVICE_ID_LEN] = {};
    // Root -> controller -> root hub -> hub (port 2) -> SD reader (port 2), stick (port 3).
    std::vector<std::wstring> path;
    node = root;
    // Four steps from the root: path[0] is the controller, path[1] the root hub, path[2] the hub
    // and path[3] the card reader. The loop leaves node on the reader, which is where the sibling
    // check starts.
    for (int depth = 0; depth < 4; ++depth) {
        ASSERT_EQ(CM_Get_Child(&next, node, 0), static_cast<CONFIGRET>(CR_SUCCESS)) << depth;
        node = next;
        ASSERT_EQ(CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
        path.emplace_back(id);
    }
    EXPECT_EQ(path[2], L"USB\\VID_05E3&PID_0617\\1-2");
    EXPECT_EQ(path[3], L"USB\\VID_1234&PID_5678\\1-2.2") << "children in port order";
    ASSERT_EQ(CM_Get_Sibling(&next, node, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    ASSERT_EQ(CM_Get_Device_IDW(next, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(std::wstring(id), L"USB\\VID_1234&PID_5678\\1-2.3");
    DEVINST stick = next, disk = 0, parent = 0;
    // The end of a sibling chain has its own answer, the same one given for a missing child or
    // parent.
    EXPECT_EQ(CM_Get_Sibling(&next, stick, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    ASSERT_EQ(CM_Get_Child(&disk, stick, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    ASSERT_EQ(CM_Get_Device_IDW(disk, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(std::wstring(id), L"USBSTOR\\DISK\\1-2.3&sdb");
    EXPECT_EQ(CM_Get_Child(&next, disk, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    ASSERT_EQ(CM_Get_Parent(&parent, disk, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    // Node numbers are compared directly, so a device must keep its number however it is reached:
    // as a sibling, as a parent or by id.
    EXPECT_EQ(parent, stick);
    EXPECT_EQ(CM_Get_Parent(&parent, root, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));

    // Located by id (any case), the same number; an id too long for the buffer.
    DEVINST again = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&again, L"usb\\vid_1234&pid_5678\\1-2.3", 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(again, stick);
    EXPECT_EQ(CM_Locate_DevNodeW(&again, L"USB\\VID_1234&PID_5678\\7-7", 0),
              static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    // Five characters can't hold the id, and the call must say so rather than hand back a cut one.
    EXPECT_EQ(CM_Get_Device_IDW(stick, id, 5, 0), static_cast<CONFIGRET>(CR_BUFFER_SMALL));

    // The driver key, size first; a device that has gone keeps no node.
    ULONG type = 0, length = 0;
    // With no buffer the call fails but sets length, which counts bytes; hence the division by
    // sizeof(WCHAR) on the next line.
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(stick, CM_DRP_DRIVER, &type, nullptr, &length, 0),
              static_cast<CONFIGRET>(CR_BUFFER_SMALL));
    std::vector<WCHAR> key(length / sizeof(WCHAR));
    ASSERT_EQ(CM_Get_DevNode_Registry_PropertyW(stick, CM_DRP_DRIVER, &type, key.data(), &length, 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(std::wstring(key.data()).substr(0, 1), L"{");
    // length is both input and output and still holds the driver key's size, so it is set back to
    // the full size of id before the next property is read.
    length = sizeof(id);
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(stick, CM_DRP_DEVICEDESC, &type, id, &length, 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(std::wstring(id), L"Storage");
    m_tree->Unplug(m_stick);
    // The root is still found after the unplugging, while the stick's old number is reported as
    // invalid instead of leading to another device.
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(CM_Get_Device_IDW(stick, id, MAX_DEVICE_ID_LEN, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
}

// Follows the chain a USB viewer would: controller interface, root hub name, root hub, name of the
// hub in port 2, and that hub's ports. Each name comes from the previous handle, so an early
// failure stops the test with ASSERT.
TEST_F(DeviceTest, HubControlsAnswerNamesSizeFirstAndEachPortsConnection) {
    const auto controllers = Interfaces(GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
    ASSERT_EQ(controllers.size(), 1u);
    HANDLE hc = CreateFileW(controllers[0].c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
    ASSERT_NE(hc, INVALID_HANDLE_VALUE) << GetLastError();
    USB_ROOT_HUB_NAME fixed{};
    DWORD returned = 0;
    // A record too short for the name still succeeds, as long as it holds the fixed part;
    // ActualLength then gives the size for the full request.
    ASSERT_TRUE(DeviceIoControl(hc, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &fixed, sizeof(fixed), &returned,
                                nullptr));
    EXPECT_EQ(returned, sizeof(fixed));
    std::vector<BYTE> buffer(fixed.ActualLength);
    auto* name = reinterpret_cast<USB_ROOT_HUB_NAME*>(buffer.data());
    ASSERT_TRUE(DeviceIoControl(hc, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, name, fixed.ActualLength,
                                &returned, nullptr));
    const std::wstring rootHub = name->RootHubName;
    // Two bytes can't even hold the ActualLength field, so this fails, unlike the short but
    // complete record above.
    EXPECT_FALSE(DeviceIoControl(hc, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, name, 2, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A control meant for disks, sent to a controller: the answer depends on the kind of device
    // behind the handle, not only on the code being known.
    EXPECT_FALSE(DeviceIoControl(hc, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, name, fixed.ActualLength,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(hc);

    HANDLE root = CreateFileW((L"\\\\.\\" + rootHub).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(root, INVALID_HANDLE_VALUE) << GetLastError();
    USB_NODE_INFORMATION node{};
    ASSERT_TRUE(DeviceIoControl(root, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node,
                                sizeof(node), &returned, nullptr));
    EXPECT_EQ(node.u.HubInformation.HubDescriptor.bNumberOfPorts, 4);
    USB_NODE_CONNECTION_INFORMATION_EX info{};
    info.ConnectionIndex = 2;
    ASSERT_TRUE(DeviceIoControl(root, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &info, sizeof(info),
                                &info, sizeof(info), &returned, nullptr));
    EXPECT_EQ(info.ConnectionStatus, DeviceConnected);
    EXPECT_TRUE(info.DeviceIsHub);
    EXPECT_EQ(info.DeviceDescriptor.idVendor, 0x05E3);
    EXPECT_EQ(info.DeviceDescriptor.idProduct, 0x0617);
    EXPECT_EQ(info.DeviceDescriptor.bDeviceProtocol, 3);
    // Cleared so that what port 2 left in the record can't be taken for the answer about port 1.
    info = {};
    info.ConnectionIndex = 1;
    ASSERT_TRUE(DeviceIoControl(root, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &info, sizeof(info),
                                &info, sizeof(info), &returned, nullptr));
    // An empty port is a successful answer with its own status, not an error; only port numbers
    // outside the hub's range fail.
    EXPECT_EQ(info.ConnectionStatus, NoDeviceConnected);
    // Ports count from 1, and this root hub has four, so 0 and 5 are the nearest values on either
    // side of the range.
    for (ULONG port : {0u, 5u}) {
        info.ConnectionIndex = port;
        EXPECT_FALSE(DeviceIoControl(root, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &info, sizeof(info),
                                     &info, sizeof(info), &returned, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << port;
    }
    const std::wstring hubName = NamedAnswer(root, IOCTL_USB_GET_NODE_CONNECTION_NAME, 2);
    EXPECT_NE(hubName.find(L"VID_05E3&PID_0617"), std::wstring::npos) << win32::WideToUtf8(hubName);
    CloseHandle(root);

    HANDLE hub = CreateFileW((L"\\\\.\\" + hubName).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hub, INVALID_HANDLE_VALUE) << GetLastError();
    USB_NODE_CONNECTION_INFORMATION plain{};
    plain.ConnectionIndex = 3;
    // The form without EX is a separate control with its own record, which carries a LowSpeed
    // flag.
    ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, &plain, sizeof(plain), &plain,
                                sizeof(plain), &returned, nullptr));
    EXPECT_EQ(plain.ConnectionStatus, DeviceConnected);
    EXPECT_FALSE(plain.DeviceIsHub);
    EXPECT_FALSE(plain.LowSpeed);
    // The call succeeds with an empty name; a failure would have come back as "<failed ...>" and
    // not matched.
    EXPECT_EQ(NamedAnswer(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, 3), L"")
        << "a device that is no hub has no hub name";
    // The port's driver key leads to its node.
    const std::wstring key = NamedAnswer(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 3);
    DEVINST stick = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&stick, L"USB\\VID_1234&PID_5678\\1-2.3", 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    WCHAR own[256] = {};
    ULONG length = sizeof(own);
    // The type pointer is null here, as a caller that wants only the text may pass it.
    ASSERT_EQ(CM_Get_DevNode_Registry_PropertyW(stick, CM_DRP_DRIVER, nullptr, own, &length, 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(key, std::wstring(own));
    // 87 is ERROR_INVALID_PARAMETER. The same empty port would answer a connection information
    // request with success, so the two controls differ here.
    EXPECT_EQ(NamedAnswer(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 1), L"<failed 87>")
        << "an empty port";

    // A hub unplugged while open answers that it has gone.
    m_tree->Unplug(m_hub);
    // The handle opened before the unplugging stays a valid handle, but its device must be looked
    // up again for each request: the same control code worked on the root hub earlier.
    EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node,
                                 sizeof(node), &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle(hub);
    // Clears the code left by the failed control, so that the one checked below comes from
    // CreateFileW.
    SetLastError(0);
    EXPECT_EQ(CreateFileW((L"\\\\.\\" + hubName).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Compares the numbers reached by two routes, the disk's interface path and the drive letter. This
// is how a program finds out which USB disk a drive belongs to.
TEST_F(DeviceTest, AVolumeHasTheNumberOfTheDiskItsFolderIsMountedFrom) {
    const auto disks = Interfaces(GUID_DEVINTERFACE_DISK, L"USBSTOR\\DISK\\1-2.3&sdb");
    ASSERT_EQ(disks.size(), 1u);
    // Starts as a nonzero value, so the check for 0 passes only if Number really wrote a success.
    DWORD error = 1;
    const STORAGE_DEVICE_NUMBER disk = Number(disks[0].c_str(), &error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(disk.DeviceType, static_cast<DEVICE_TYPE>(FILE_DEVICE_DISK));
    const STORAGE_DEVICE_NUMBER volume = Number(L"\\\\.\\E:", &error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(volume.DeviceType, disk.DeviceType);
    EXPECT_EQ(volume.DeviceNumber, disk.DeviceNumber);
    // The disk number is the whole disk's, and the partition is given beside it: the volume is
    // partition 1 of the stick.
    EXPECT_EQ(volume.PartitionNumber, 1u);
    const STORAGE_DEVICE_NUMBER card =
        Number(Interfaces(GUID_DEVINTERFACE_DISK, L"USBSTOR\\DISK\\1-2.2&sdc")[0].c_str());
    // Without this, a constant number for all disks would pass the comparison above.
    EXPECT_NE(card.DeviceNumber, disk.DeviceNumber);

    // A drive whose folder no mounted disk holds, and a drive that is not there.
    win32test::MapDrive(L'F', P("elsewhere"));
    // The folder exists, so the failure is about the missing disk and not about a missing folder.
    // A mapped drive without a disk and an unknown letter give different codes, and callers can
    // tell them apart.
    MakeDir(P("elsewhere"));
    Number(L"\\\\.\\F:", &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    Number(L"\\\\.\\Q:", &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The free space of the volume, through its device name too; the record's figures.
    auto& e = win32test::MachineRecordForTest().drives[L'E'];
    // Changed through a reference into the machine record, so the next call sees it. 64ull << 30
    // is 64 GiB, 68719476736 bytes, which needs the 64-bit constant: it doesn't fit in 32 bits.
    e.totalBytes = 64ull << 30;
    e.freeBytes = 16ull << 30;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\\\.\\E:\\", &available, &total, &free)) << GetLastError();
    EXPECT_EQ(total.QuadPart, 64ull << 30);
    EXPECT_EQ(free.QuadPart, 16ull << 30);
    // The byte figures stay set; the error has to win over them.
    e.spaceError = ERROR_NOT_READY;
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"E:\\", &available, &total, &free));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
}

// The tree and the mount table are what the machine (or a test) hands over: odd files,
// links that leave the tree, loops and escapes give a clear answer, never a hang, a crash
// or a read outside the tree's root.
TEST_F(DeviceTest, OddTreesAndMountTablesGiveClearAnswersAndNothingOutsideTheRoot) {
    namespace fs = std::filesystem;
    // The tree is spoiled by hand from here on, after the fixture has installed it, and then read
    // once with ReadDeviceTree.
    const std::string sys = m_tree->Sys();
    // A device folder outside the root that looks like a USB device, reached by a link
    // from the bus's list; and a link loop beside it.
    const std::string outside = P("outside/1-4");
    fs::create_directories(outside);
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"idVendor", "abcd"}, {"idProduct", "0001"}, {"bDeviceClass", "00"}, {"product", "Outside"}})
        WriteText(outside + "/" + name, text + "\n");
    // By its name this would be a device in port 4 of bus 1, so only the place the link leads to
    // tells it from a real one.
    fs::create_symlink(outside, sys + "/bus/usb/devices/1-4");
    // A link to itself: resolving it fails with too many levels of links, and the entry has to be
    // dropped without ending the whole listing.
    fs::create_symlink(sys + "/bus/usb/devices/1-1", sys + "/bus/usb/devices/1-1");
    // The hub's product text and the stick's vendor are links to files outside the root,
    // the stick's class a named pipe that no one writes, the stick's product text one line
    // of 8 MiB.
    const std::string hubDir = fs::canonical(sys + "/bus/usb/devices/" + m_hub).string();
    WriteText(P("outside/secret"), "Secret\n");
    // create_symlink fails on an existing name, so the old file goes first; mkfifo below needs the
    // same.
    fs::remove(hubDir + "/product");
    fs::create_symlink(P("outside/secret"), hubDir + "/product");
    const std::string stickDir = fs::canonical(sys + "/bus/usb/devices/" + m_stick).string();
    WriteText(P("outside/vendor"), "abcd\n");
    fs::remove(stickDir + "/idVendor");
    fs::create_symlink(P("outside/vendor"), stickDir + "/idVendor");
    // 8388608 characters without a line end, so a reader that waits for the end of the line would
    // take them all in.
    WriteText(stickDir + "/product", std::string(8 << 20, 'p'));
    fs::remove(stickDir + "/bDeviceClass");
    // Opening a named pipe for reading normally blocks until someone opens it for writing, so a
    // plain open of this attribute would hang the reader.
    ASSERT_EQ(mkfifo((stickDir + "/bDeviceClass").c_str(), 0600), 0);
    // A device with no attributes at all.
    fs::create_directories(hubDir + "/1-2.4");
    fs::create_symlink(hubDir + "/1-2.4", sys + "/bus/usb/devices/1-2.4");

    // The flag is atomic because both threads use it while running. The snapshot needs no lock:
    // the reader writes it, and the test looks at it only after join.
    std::atomic<bool> done{false};
    win32::DeviceTreeSnapshot tree;
    // The read runs in a thread of its own so that a hang becomes a failed test instead of a test
    // run that never ends.
    std::thread reader([&] {
        tree = win32::ReadDeviceTree();
        done = true;
    });
    // At most 3000 waits of 10 ms, about 30 seconds, and far less when the read returns promptly.
    for (int i = 0; i < 3000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Kept before the rescue below, which lets a stuck reader finish and would make a late read
    // look like one in time.
    const bool inTime = done;
    if (!done) { // let the reader out of the pipe's open
        // Opening the writing end wakes a reader blocked in open, and closing it gives that reader
        // an end of file. O_NONBLOCK keeps this open from blocking in turn if no reader is there;
        // it then fails, and fd is negative.
        const int fd = open((stickDir + "/bDeviceClass").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
    // Joined before the ASSERT: leaving the test with a joinable thread would end the whole
    // program through std::terminate.
    reader.join();
    ASSERT_TRUE(inTime) << "the tree read hung on a named pipe";
    EXPECT_EQ(tree.FindByName("1-4"), -1) << "a device outside the root is not listed";
    EXPECT_EQ(tree.FindByName("1-1"), -1);
    const int hub = tree.FindByName(m_hub);
    // FindByName gives -1 for a missing name, so the index is checked before it is used and cast.
    ASSERT_GE(hub, 0);
    EXPECT_NE(tree.nodes[static_cast<size_t>(hub)].description, L"Secret")
        << "read through a link out of the root";
    const int stick = tree.FindByName(m_stick);
    ASSERT_GE(stick, 0);
    // The linked file says abcd, so 0 shows that the link was not followed; the device itself
    // stays in the list.
    EXPECT_EQ(tree.nodes[static_cast<size_t>(stick)].vendor, 0);
    // An upper limit only: the long text may be cut or dropped, but not kept whole.
    EXPECT_LE(tree.nodes[static_cast<size_t>(stick)].description.size(), 4096u);
    const int bare = tree.FindByName("1-2.4");
    ASSERT_GE(bare, 0);
    EXPECT_EQ(tree.nodes[static_cast<size_t>(bare)].vendor, 0);
    // With no attribute files to read, the port can come only from the name: the 4 after the last
    // dot of 1-2.4.
    EXPECT_EQ(tree.nodes[static_cast<size_t>(bare)].port, 4);

    // Mount tables: escapes in the mount point, a device field that leaves /sys/dev/block
    // for a disk-like folder outside the root, a mount point that is a file.
    fs::create_directories(P("outside/block/part"));
    // If the device field were followed to this folder, the volume would get a number made from
    // 8:96, a disk that is not in the tree.
    WriteText(P("outside/block/dev"), "8:96\n");
    WriteText(P("outside/block/part/dev"), "8:97\n");
    WriteText(P("outside/block/part/partition"), "1\n");
    // The mount points are written with links resolved, so that they still match when the test's
    // own folder is reached through a link.
    const std::string canonRoot = fs::canonical(P("")).string();
    MakeDir(P("mnt/with space"));
    WriteText(P("mnt/plain"), "a file\n");
    // Takes the place of major:minor in a mount line, so it works as a path only if the field is
    // joined to the block folder unchecked.
    const std::string up = "../../../../outside/block/part";
    // The lines have the layout of Linux's mountinfo: the third field is the device and the fifth
    // the mount point, with special characters as a backslash and three octal digits. In the first
    // case \040 is 4 * 8 = 32, a space, so the line matches the folder; 8:17 is the stick's
    // partition, and the number expected is its disk's, 8:16.
    const struct {
        const char* name;
        std::string line;   // the mount table's one line
        std::string folder; // the drive's folder
        bool numbered;      // whether the volume gets a disk number
        // Compared only where numbered is true; the zeros in the other rows are fillers.
        DWORD number;
    } cases[] = {
        {"an escaped space", "30 1 8:17 / " + canonRoot + "/mnt/with\\040space rw - vfat /dev/sdb1 rw",
         "mnt/with space", true, (8u << 16) | 16},
        {"a device field that leaves the tree",
         "30 1 " + up + " / " + canonRoot + "/mnt/stick rw - vfat x rw", "mnt/stick", false, 0},
        {"a device field that is not major:minor", "30 1 sdb1 / " + canonRoot + "/mnt/stick rw - vfat x rw",
         "mnt/stick", false, 0},
        {"an escape that is not three octal digits",
         "30 1 8:17 / " + canonRoot + "/mnt/with\\9space rw - x y rw", "mnt/with space", false, 0},
        {"an escape cut short", "30 1 8:17 / " + canonRoot + "/mnt/with\\04 rw - x y rw", "mnt/with space",
         false, 0},
        {"a mount point that is a file", "30 1 8:17 / " + canonRoot + "/mnt/plain rw - x y rw", "mnt/plain",
         true, (8u << 16) | 16},
        {"a line cut short", "30 1 8:17", "mnt/stick", false, 0},
    };
    for (const auto& c : cases) {
        // Replaces the whole table, so the stick's own mount line is gone and can't supply an
        // answer for a bad one. The cases also need the table to be read again on each call.
        WriteText(m_tree->MountInfo(), c.line + "\n");
        DWORD number = 0, partition = 0;
        EXPECT_EQ(win32::VolumeDiskNumber(P(c.folder), number, partition), c.numbered) << c.name;
        if (c.numbered) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

// Uses TEST, not the fixture, so no tree is built here. Two counts are compared and no ids, since
// the hardware differs from machine to machine; if the USB folder exists but is empty, 0 equals 0
// and the test passes.
TEST(DeviceTreeOfTheMachine, TheMachinesUsbBusIsListedOneControllerPerRootHub) {
    if (!std::filesystem::is_directory("/sys/bus/usb/devices"))
        GTEST_SKIP() << "this machine's /sys has no USB bus";
    size_t roots = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices")) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 matches only at the start: usb1 counts as a root hub, 1-2.3 does
        // not.
        roots += name.rfind("usb", 0) == 0 ? 1 : 0;
    }
    HDEVINFO list = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_HOST_CONTROLLER, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(list, INVALID_HANDLE_VALUE);
    size_t listed = 0;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    // listed is both the next index and the count so far, so when the call fails past the last
    // item it holds the total.
    while (SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVINTERFACE_USB_HOST_CONTROLLER,
                                       static_cast<DWORD>(listed), &data))
        ++listed;
    SetupDiDestroyDeviceInfoList(list);
    EXPECT_EQ(listed, roots);
}

} // namespace
