// USBEnumerater: walks the PC's USB device tree to find the maker's portable storage
// device (a hub with the internal storage on port 3 and the SD card reader on port 2) and
// the drives of its two storages. Each device is known by the id text in the file
// "\.upload\.XB_ID" of its internal storage. The import wizard runs the walk on its
// detection thread and reads the results after the thread has reported.
#pragma once

#include "CString.h"
#include "Win32.h"

#include <memory>
#include <vector>

// One portable device found by the walk; sizes in MiB.
class MibbleDeviceInfo {
public:
    virtual ~MibbleDeviceInfo() = default;

    CString m_strDeviceId;
    CString m_strInternalPath; // "E:\"
    CString m_strSDPath;       // empty without an SD card
    ULONGLONG m_ullInternalTotal = 0;
    ULONGLONG m_ullInternalUsed = 0;
    ULONGLONG m_ullSDTotal = 0;
    ULONGLONG m_ullSDUsed = 0;
};

class USBEnumerater {
public:
    USBEnumerater() = default;
    virtual ~USBEnumerater() = default;
    USBEnumerater(const USBEnumerater&) = delete;
    USBEnumerater& operator=(const USBEnumerater&) = delete;

    // One complete walk; the flags and the device list start afresh.
    void EnumerateUSBHostControllers();

    void EnumerateHostController(HANDLE hController);
    void EnumerateHub(const CString& hubName, const USB_NODE_CONNECTION_INFORMATION_EX* connection);
    void EnumerateHubPorts(HANDLE hHub, ULONG numberOfPorts, BOOL bMibbleHub);

    // The device instance id (kind 1) or the description (kind 0) of the node whose driver
    // key is `driverKey` (compared without case); null when none has it. The text lives in
    // the walker's buffer until the next call.
    LPCWSTR GetDeviceIdByDriverKey(LPCWSTR driverKey, int kind);
    // The device path of the first present disk interface of a device: 0, or the error
    // (1168 when the interface list cannot be made).
    DWORD GetDiskInterfacePath(const CString& deviceInstanceId, CString& devicePath);

    // Whether the hub descriptor seen from its port is the portable device's hub.
    static BOOL IsMibbleHub(const USB_DEVICE_DESCRIPTOR& descriptor, USHORT vendorId);

    // The device list, in walk order; lookups compare ids exactly.
    int GetDeviceCount() const { return static_cast<int>(m_deviceIds.size()); }
    CString GetDeviceIdAt(int index) const { return m_deviceIds.at(static_cast<size_t>(index)); }
    const MibbleDeviceInfo* GetDeviceAt(int index) const {
        return m_devices.at(static_cast<size_t>(index)).get();
    }
    MibbleDeviceInfo* LookupDevice(const CString& deviceId) const;

    BOOL m_bDeviceFound = FALSE;
    BOOL m_bIdsComplete = TRUE;
    USHORT m_wHubVendorId = 0x05E3;

private:
    // The drive root ("E:\") of the disk below a port's device, or empty.
    CString FindStorageDrive(const CString& portDeviceId, CString& volumePath);
    // The internal storage's id file read into the flags and the list: TRUE and the id when
    // it could be read (whatever it holds).
    BOOL HandleInternalStorage(const CString& driveRoot, const CString& volumePath, CString& deviceId);
    void HandleSDCard(const CString& driveRoot, const CString& volumePath, const CString& hubDeviceId);

    std::vector<CString> m_deviceIds;
    std::vector<std::unique_ptr<MibbleDeviceInfo>> m_devices;
    WCHAR m_szBuffer[2048] = {};
};

// Whether a device's id text may name a folder: one plain file name (no separator, no ':',
// none of the characters Windows refuses in names, no control character, not "." or "..",
// at most 255 characters).
BOOL IsUsableDeviceId(const CString& deviceId);
