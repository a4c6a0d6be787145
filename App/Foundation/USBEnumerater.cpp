#include "USBEnumerater.h"

#include "TelvaDebugLog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr USHORT kMibbleHubProduct = 0x0617;
constexpr BYTE kMibbleHubProtocol = 3;
constexpr USHORT kMibbleHubProductOld = 0x0610;
constexpr BYTE kMibbleHubProtocolOld = 2;
constexpr ULONG kInternalStoragePort = 3;
constexpr ULONG kSDCardPort = 2;
constexpr DWORD kIdFileLimit = 2047;
constexpr int kPipeRoom = 30;

// Closes a device handle on every path of the walk.
class DeviceHandle {
public:
    explicit DeviceHandle(HANDLE h) : m_h(h) {}
    ~DeviceHandle() {
        if (Valid())
            ::CloseHandle(m_h);
    }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    bool Valid() const { return m_h && m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

// A named answer of the hub controls (root hub name, a port's driver key or hub name):
// asked once for its size with the fixed record, then with a buffer of that size.
template <class Record> BOOL AskNamed(HANDLE h, DWORD code, ULONG port, CString& out, size_t nameOffset) {
    Record fixed{};
    if constexpr (requires { fixed.ConnectionIndex; })
        fixed.ConnectionIndex = port;
    DWORD returned = 0;
    if (!::DeviceIoControl(h, code, &fixed, sizeof(fixed), &fixed, sizeof(fixed), &returned, nullptr))
        return FALSE;
    if (fixed.ActualLength <= nameOffset || fixed.ActualLength > 0x10000)
        return FALSE;
    std::vector<BYTE> buffer(fixed.ActualLength + sizeof(WCHAR), 0);
    auto* record = reinterpret_cast<Record*>(buffer.data());
    if constexpr (requires { record->ConnectionIndex; })
        record->ConnectionIndex = port;
    if (!::DeviceIoControl(h, code, record, static_cast<DWORD>(buffer.size()), record,
                           static_cast<DWORD>(buffer.size()), &returned, nullptr))
        return FALSE;
    out = reinterpret_cast<const WCHAR*>(buffer.data() + nameOffset);
    return TRUE;
}

BOOL GetStorageNumber(HANDLE h, STORAGE_DEVICE_NUMBER& number) {
    DWORD returned = 0;
    std::memset(&number, 0, sizeof(number));
    return ::DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number),
                             &returned, nullptr);
}

// Total and used MiB of a volume: FALSE when its space cannot be read.
BOOL ReadSpace(const CString& volumePath, ULONGLONG& totalMiB, ULONGLONG& usedMiB) {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(volumePath + L"\\", &available, &total, &free))
        return FALSE;
    totalMiB = total.QuadPart >> 20;
    usedMiB = (total.QuadPart - free.QuadPart) >> 20;
    return TRUE;
}

} // namespace

BOOL IsUsableDeviceId(const CString& deviceId) {
    const int length = deviceId.GetLength();
    if (length == 0 || length > 255 || deviceId == L"." || deviceId == L"..")
        return FALSE;
    for (int i = 0; i < length; ++i) {
        const wchar_t c = deviceId[i];
        if (c < 0x20 || c == 0x7F || std::wcschr(L"\\/:*?\"<>|", c))
            return FALSE;
    }
    return TRUE;
}

BOOL USBEnumerater::IsMibbleHub(const USB_DEVICE_DESCRIPTOR& descriptor, USHORT vendorId) {
    if (descriptor.idVendor != vendorId)
        return FALSE;
    return (descriptor.idProduct == kMibbleHubProduct && descriptor.bDeviceProtocol == kMibbleHubProtocol) ||
           (descriptor.idProduct == kMibbleHubProductOld &&
            descriptor.bDeviceProtocol == kMibbleHubProtocolOld);
}

MibbleDeviceInfo* USBEnumerater::LookupDevice(const CString& deviceId) const {
    for (size_t i = 0; i < m_deviceIds.size(); ++i)
        if (m_deviceIds[i] == deviceId)
            return m_devices[i].get();
    return nullptr;
}

void USBEnumerater::EnumerateUSBHostControllers() {
    m_bDeviceFound = FALSE;
    m_bIdsComplete = TRUE;
    m_deviceIds.clear();
    m_devices.clear();
    m_wHubVendorId = 0x05E3;
    TELVA_LOG(TELVA_LOG_INFO, L"USBEnumerater::EnumerateUSBHostControllers Start");

    HDEVINFO list = ::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_HOST_CONTROLLER, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list != INVALID_HANDLE_VALUE) {
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof(data);
            if (!::SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVINTERFACE_USB_HOST_CONTROLLER, index,
                                               &data))
                break;
            DWORD required = 0;
            ::SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &required, nullptr);
            if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
                continue;
            std::vector<BYTE> buffer(required, 0);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!::SetupDiGetDeviceInterfaceDetailW(list, &data, detail, required, &required, nullptr))
                continue;
            DeviceHandle controller(::CreateFileW(detail->DevicePath, GENERIC_WRITE, FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
            if (controller.Valid())
                EnumerateHostController(controller.Get());
        }
        ::SetupDiDestroyDeviceInfoList(list);
    }
    TELVA_LOG(TELVA_LOG_INFO, L"USBEnumerater::EnumerateUSBHostControllers End");
}

void USBEnumerater::EnumerateHostController(HANDLE hController) {
    CString rootHub;
    if (AskNamed<USB_ROOT_HUB_NAME>(hController, IOCTL_USB_GET_ROOT_HUB_NAME, 0, rootHub,
                                    offsetof(USB_ROOT_HUB_NAME, RootHubName)) &&
        !rootHub.IsEmpty())
        EnumerateHub(rootHub, nullptr);
}

void USBEnumerater::EnumerateHub(const CString& hubName,
                                 const USB_NODE_CONNECTION_INFORMATION_EX* connection) {
    DeviceHandle hub(::CreateFileW(L"\\\\.\\" + hubName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    if (!hub.Valid())
        return;
    DWORD returned = 0;
    USB_HUB_CAPABILITIES_EX capabilitiesEx{};
    USB_HUB_CAPABILITIES capabilities{};
    USB_NODE_INFORMATION node{};
    if (!::DeviceIoControl(hub.Get(), IOCTL_USB_GET_HUB_CAPABILITIES_EX, &capabilitiesEx,
                           sizeof(capabilitiesEx), &capabilitiesEx, sizeof(capabilitiesEx), &returned,
                           nullptr) ||
        !::DeviceIoControl(hub.Get(), IOCTL_USB_GET_HUB_CAPABILITIES, &capabilities, sizeof(capabilities),
                           &capabilities, sizeof(capabilities), &returned, nullptr) ||
        !::DeviceIoControl(hub.Get(), IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node,
                           sizeof(node), &returned, nullptr))
        return;
    const BOOL mibble = connection && IsMibbleHub(connection->DeviceDescriptor, m_wHubVendorId);
    EnumerateHubPorts(hub.Get(), node.u.HubInformation.HubDescriptor.bNumberOfPorts, mibble);
}

void USBEnumerater::EnumerateHubPorts(HANDLE hHub, ULONG numberOfPorts, BOOL bMibbleHub) {
    // The internal storage (port 3) comes before the SD card (port 2): its id names the
    // device the card belongs to.
    CString hubDeviceId;
    BOOL internalSeen = FALSE;
    for (ULONG port = numberOfPorts; port >= 1; --port) {
        std::vector<BYTE> buffer(
            sizeof(USB_NODE_CONNECTION_INFORMATION_EX) + kPipeRoom * sizeof(USB_PIPE_INFO), 0);
        auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(buffer.data());
        info->ConnectionIndex = port;
        DWORD returned = 0;
        if (!::DeviceIoControl(hHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info,
                               static_cast<DWORD>(buffer.size()), info, static_cast<DWORD>(buffer.size()),
                               &returned, nullptr)) {
            std::vector<BYTE> old(sizeof(USB_NODE_CONNECTION_INFORMATION) + kPipeRoom * sizeof(USB_PIPE_INFO),
                                  0);
            auto* plain = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(old.data());
            plain->ConnectionIndex = port;
            if (!::DeviceIoControl(hHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, plain,
                                   static_cast<DWORD>(old.size()), plain, static_cast<DWORD>(old.size()),
                                   &returned, nullptr))
                continue;
            std::memset(buffer.data(), 0, buffer.size());
            info->ConnectionIndex = plain->ConnectionIndex;
            info->DeviceDescriptor = plain->DeviceDescriptor;
            info->CurrentConfigurationValue = plain->CurrentConfigurationValue;
            info->Speed = plain->LowSpeed ? UsbLowSpeed : UsbFullSpeed;
            info->DeviceIsHub = plain->DeviceIsHub;
            info->DeviceAddress = plain->DeviceAddress;
            info->NumberOfOpenPipes = plain->NumberOfOpenPipes;
            info->ConnectionStatus = plain->ConnectionStatus;
        }
        if (info->ConnectionStatus != DeviceConnected)
            continue;
        CString driverKey, deviceId;
        if (AskNamed<USB_NODE_CONNECTION_DRIVERKEY_NAME>(
                hHub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port, driverKey,
                offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName)))
            if (LPCWSTR id = GetDeviceIdByDriverKey(driverKey, 1))
                deviceId = id;
        if (info->DeviceIsHub) {
            CString childHub;
            if (AskNamed<USB_NODE_CONNECTION_NAME>(hHub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port, childHub,
                                                   offsetof(USB_NODE_CONNECTION_NAME, NodeName)) &&
                !childHub.IsEmpty())
                EnumerateHub(childHub, info);
            continue;
        }
        if (!bMibbleHub || deviceId.IsEmpty() || (port != kInternalStoragePort && port != kSDCardPort))
            continue;
        CString volumePath;
        const CString drive = FindStorageDrive(deviceId, volumePath);
        if (drive.IsEmpty())
            continue;
        if (port == kInternalStoragePort) {
            internalSeen = TRUE;
            HandleInternalStorage(drive, volumePath, hubDeviceId);
        } else if (!hubDeviceId.IsEmpty()) {
            HandleSDCard(drive, volumePath, hubDeviceId);
        } else if (!internalSeen) {
            // The card showed up before the internal storage: its id is still to come.
            m_bIdsComplete = FALSE;
        }
    }
}

LPCWSTR USBEnumerater::GetDeviceIdByDriverKey(LPCWSTR driverKey, int kind) {
    if (!driverKey || !*driverKey)
        return nullptr;
    DEVINST root = 0;
    if (::CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return nullptr;
    // Depth first over the whole tree: down to a child, else on to a sibling, else back up
    // to the first ancestor that has one.
    DEVINST node = root;
    for (;;) {
        WCHAR key[2048] = {};
        ULONG length = sizeof(key) - sizeof(WCHAR);
        ULONG type = 0;
        if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, &type, key, &length, 0) == CR_SUCCESS &&
            ::_wcsicmp(key, driverKey) == 0) {
            std::memset(m_szBuffer, 0, sizeof(m_szBuffer));
            if (kind == 1) {
                if (::CM_Get_Device_IDW(node, m_szBuffer, 2047, 0) != CR_SUCCESS)
                    return nullptr;
            } else {
                ULONG size = sizeof(m_szBuffer) - sizeof(WCHAR);
                if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DEVICEDESC, &type, m_szBuffer, &size,
                                                        0) != CR_SUCCESS)
                    return nullptr;
            }
            return m_szBuffer;
        }
        DEVINST next = 0;
        if (::CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
            node = next;
            continue;
        }
        for (;;) {
            if (node == root)
                return nullptr;
            if (::CM_Get_Sibling(&next, node, 0) == CR_SUCCESS) {
                node = next;
                break;
            }
            if (::CM_Get_Parent(&next, node, 0) != CR_SUCCESS)
                return nullptr;
            node = next;
        }
    }
}

DWORD USBEnumerater::GetDiskInterfacePath(const CString& deviceInstanceId, CString& devicePath) {
    devicePath.Empty();
    HDEVINFO list = ::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, deviceInstanceId, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE)
        return ERROR_NOT_FOUND;
    DWORD result = 0;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    DWORD required = 0;
    if (!::SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVINTERFACE_DISK, 0, &data)) {
        result = ::GetLastError();
    } else if (!::SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &required, nullptr) &&
               ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        result = ::GetLastError();
    } else {
        std::vector<BYTE> buffer(std::max<DWORD>(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)), 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (::SetupDiGetDeviceInterfaceDetailW(list, &data, detail, static_cast<DWORD>(buffer.size()),
                                               &required, nullptr))
            devicePath = detail->DevicePath;
        else
            result = ::GetLastError();
    }
    ::SetupDiDestroyDeviceInfoList(list);
    return result;
}

CString USBEnumerater::FindStorageDrive(const CString& portDeviceId, CString& volumePath) {
    volumePath.Empty();
    DEVINST port = 0, disk = 0;
    if (::CM_Locate_DevNodeW(&port, portDeviceId, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS ||
        ::CM_Get_Child(&disk, port, 0) != CR_SUCCESS)
        return CString();
    WCHAR diskId[2048] = {};
    if (::CM_Get_Device_IDW(disk, diskId, 2047, 0) != CR_SUCCESS)
        return CString();
    CString diskPath;
    if (GetDiskInterfacePath(diskId, diskPath) != 0 || diskPath.IsEmpty())
        return CString();
    STORAGE_DEVICE_NUMBER diskNumber{};
    {
        DeviceHandle h(::CreateFileW(diskPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr));
        if (!h.Valid() || !GetStorageNumber(h.Get(), diskNumber))
            return CString();
    }
    WCHAR drives[2048] = {};
    const DWORD length = ::GetLogicalDriveStringsW(2047, drives);
    if (length == 0 || length >= 2047)
        return CString();
    for (const WCHAR* root = drives; *root; root += std::wcslen(root) + 1) {
        CString bare(root);
        if (!bare.IsEmpty() && bare[bare.GetLength() - 1] == L'\\')
            bare = bare.Left(bare.GetLength() - 1);
        CString volume;
        volume.Format(L"\\\\.\\%s", bare.GetString());
        DeviceHandle h(
            ::CreateFileW(volume, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        STORAGE_DEVICE_NUMBER number{};
        if (!h.Valid() || !GetStorageNumber(h.Get(), number))
            continue;
        if (number.DeviceType == diskNumber.DeviceType && number.DeviceNumber == diskNumber.DeviceNumber) {
            volumePath = volume;
            return CString(root);
        }
    }
    return CString();
}

BOOL USBEnumerater::HandleInternalStorage(const CString& driveRoot, const CString& volumePath,
                                          CString& deviceId) {
    // The id file and its folder are the drive's own: a link (which a device's storage in
    // another file system may hold) is not followed to a file elsewhere on the PC.
    const DWORD folder = ::GetFileAttributesW(driveRoot + L".upload");
    if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY) ||
        (folder & FILE_ATTRIBUTE_REPARSE_POINT))
        return FALSE;
    DeviceHandle file(::CreateFileW(driveRoot + L".upload\\.XB_ID", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid())
        return FALSE;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return FALSE;
    char bytes[kIdFileLimit + 1] = {};
    DWORD read = 0;
    if (!::ReadFile(file.Get(), bytes, kIdFileLimit, &read, nullptr))
        return FALSE;
    if (read > 0 && bytes[read - 1] == '\n')
        bytes[--read] = '\0';
    CString id;
    if (read > 0) {
        const int wide = ::MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(read), nullptr, 0);
        if (wide > 0) {
            std::vector<WCHAR> text(static_cast<size_t>(wide) + 1, 0);
            ::MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(read), text.data(), wide);
            id = text.data();
        }
    }
    deviceId = id;
    if (id.IsEmpty()) {
        m_bIdsComplete = FALSE;
        return TRUE;
    }
    // The id names the device's folders on the NAS and on the PC.
    if (!IsUsableDeviceId(id)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"USBEnumerater::EnumerateHubPorts device id on %s is not a folder name (length=%d)",
                  driveRoot.GetString(), id.GetLength());
        return TRUE;
    }
    m_bDeviceFound = TRUE;
    ULONGLONG total = 0, used = 0;
    if (!ReadSpace(volumePath, total, used))
        return TRUE;
    auto device = std::make_unique<MibbleDeviceInfo>();
    device->m_strDeviceId = id;
    device->m_strInternalPath = driveRoot;
    device->m_ullInternalTotal = total;
    device->m_ullInternalUsed = used;
    m_deviceIds.push_back(id);
    m_devices.push_back(std::move(device));
    return TRUE;
}

void USBEnumerater::HandleSDCard(const CString& driveRoot, const CString& volumePath,
                                 const CString& hubDeviceId) {
    MibbleDeviceInfo* device = LookupDevice(hubDeviceId);
    ULONGLONG total = 0, used = 0;
    if (!device || !ReadSpace(volumePath, total, used))
        return;
    device->m_strSDPath = driveRoot;
    device->m_ullSDTotal = total;
    device->m_ullSDUsed = used;
}
