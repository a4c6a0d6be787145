// The machine's USB device tree as the device calls see it (SetupAPI interface lists, the
// configuration manager's nodes, the USB hub controls and the storage device numbers), read
// from sysfs: each root hub under /sys/bus/usb/devices ("usbN") stands for one host
// controller, the devices "B-P.P..." hang on the port their name ends with, hubs are the
// devices of class 9 (with "maxchild" ports), and the block devices below a device are its
// disks, numbered by their major and minor numbers. A volume's disk is found through the
// mount table: the file system that holds the drive's folder, its device, and that device's
// disk. Tests hand the stand-in a tree of their own: a folder laid out as sysfs and a file
// laid out as /proc/self/mountinfo.
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

namespace win32 {

enum class DeviceKind {
    Root,       // the tree's root node
    Controller, // a USB host controller (one per root hub)
    Hub,        // a hub: a root hub or a device of class 9
    UsbDevice,  // any other USB device
    Disk,       // a disk below a USB device
};

struct DeviceNode {
    DeviceKind kind = DeviceKind::Root;
    std::string name;         // the sysfs name ("usb1", "1-2.3"), a disk's block name
    std::wstring instanceId;  // "USB\VID_05E3&PID_0617\1-2"
    std::wstring driverKey;   // the driver's key, unique in the tree
    std::wstring description; // the product text, or what the node is
    int parent = -1;
    std::vector<int> children; // in port order (disks in name order)
    // USB devices and hubs.
    USHORT vendor = 0, product = 0, bcdUSB = 0, bcdDevice = 0;
    BYTE deviceClass = 0, deviceSubClass = 0, deviceProtocol = 0, maxPacketSize0 = 0;
    BYTE numConfigurations = 0, speed = 1; // speed: 0 low, 1 full, 2 high, 3 super
    USHORT address = 0;
    int port = 0;  // the port of its parent hub it hangs on
    int ports = 0; // hubs: the number of ports
    // Disks: the device number and the major:minor numbers of the disk.
    DWORD number = 0;
    unsigned major = 0, minor = 0;

    // Device interface paths: a controller's, a disk's ("\\?\...#{guid}"), a hub's name as
    // the hub controls give it (without "\\.\").
    std::wstring InterfacePath() const;
    std::wstring HubName() const;
};

struct DeviceTreeSnapshot {
    std::vector<DeviceNode> nodes; // [0] is the root
    int Find(std::wstring_view instanceId) const;
    int FindByInterfacePath(std::wstring_view path) const; // with or without "\\?\" / "\\.\"
    int FindByName(const std::string& name) const;
    int FindHubByName(std::wstring_view hubName) const;
};

// The tree as it is now.
DeviceTreeSnapshot ReadDeviceTree();

// Whether the USB device of that sysfs name ("usb1", "1-2.3") is still plugged in.
bool UsbDevicePresent(const std::string& name);

// The disk number of the volume that holds a POSIX folder: true and the number, or false
// when no mounted block device holds it.
bool VolumeDiskNumber(const std::string& posixFolder, DWORD& number, DWORD& partition);

} // namespace win32

namespace win32test {
// Reads the device tree from `sysRoot` (laid out as /sys) and the mount table from
// `mountInfo` (laid out as /proc/self/mountinfo) instead of the machine's; empty texts go
// back to the machine's. Reset by the platform reset.
void SetDeviceTreeSource(const std::string& sysRoot, const std::string& mountInfo);
} // namespace win32test
