// A USB device tree of a test's own: a folder laid out as sysfs (root hubs, devices on hub
// ports, disks with one partition below a device) and a mount table that mounts those
// partitions on folders, handed to the device stand-in. The drive letters that reach the
// mounted folders are the test's to map (win32test::MapDrive).
#pragma once

#include "DeviceTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace usbtest {

class FakeUsbTree {
public:
    explicit FakeUsbTree(const std::string& root) : m_root(root) {
        std::filesystem::create_directories(Sys() + "/bus/usb/devices");
        std::filesystem::create_directories(Sys() + "/dev/block");
        std::ofstream(MountInfo()).flush();
    }

    std::string Sys() const { return m_root + "/sys"; }
    std::string MountInfo() const { return m_root + "/mountinfo"; }

    // Makes the stand-in read this tree (the platform reset goes back to the machine's).
    void Install() const { win32test::SetDeviceTreeSource(Sys(), MountInfo()); }

    // A root hub "usbN" of `ports` ports on a host controller of its own.
    std::string Bus(int bus, int ports) {
        const std::string name = "usb" + std::to_string(bus);
        const std::string dir = Sys() + "/devices/pci0000:00/0000:00:" + std::to_string(bus) + ".0/" + name;
        Attributes(dir, 0x1D6B, 0x0002, 9, 1, ports, "480", "Root hub");
        Link(name, dir);
        return name;
    }

    // A device on `port` of the hub `parent` ("usb1", "1-2"); its name ("1-2.3").
    std::string Device(const std::string& parent, int port, USHORT vendor, USHORT product, BYTE deviceClass,
                       BYTE protocol, int ports = 0, const std::string& text = "Device") {
        const std::string name =
            (parent.compare(0, 3, "usb") == 0 ? parent.substr(3) + "-" : parent + ".") + std::to_string(port);
        const std::string dir = m_dirs.at(parent) + "/" + name;
        Attributes(dir, vendor, product, deviceClass, protocol, ports, "480", text);
        Link(name, dir);
        return name;
    }
    std::string Hub(const std::string& parent, int port, USHORT vendor, USHORT product, BYTE protocol,
                    int ports = 4) {
        return Device(parent, port, vendor, product, 9, protocol, ports, "Hub");
    }
    // A mass-storage device on `port` with one disk ("sdb", major:minor) whose first
    // partition is mounted on `mountPoint` (empty: not mounted).
    std::string Storage(const std::string& parent, int port, const std::string& block, unsigned major,
                        unsigned minor, const std::string& mountPoint) {
        const std::string name = Device(parent, port, 0x1234, 0x5678, 0, 0, 0, "Storage");
        Disk(name, block, major, minor, mountPoint);
        return name;
    }
    void Disk(const std::string& device, const std::string& block, unsigned major, unsigned minor,
              const std::string& mountPoint) {
        const std::string disk =
            m_dirs.at(device) + "/" + device + ":1.0/host0/target0:0:0/0:0:0:0/block/" + block;
        const std::string part = disk + "/" + block + "1";
        std::filesystem::create_directories(part);
        Write(disk + "/dev", std::to_string(major) + ":" + std::to_string(minor));
        Write(part + "/dev", std::to_string(major) + ":" + std::to_string(minor + 1));
        Write(part + "/partition", "1");
        std::filesystem::create_symlink(disk, Sys() + "/dev/block/" + std::to_string(major) + ":" +
                                                  std::to_string(minor));
        std::filesystem::create_symlink(part, Sys() + "/dev/block/" + std::to_string(major) + ":" +
                                                  std::to_string(minor + 1));
        if (mountPoint.empty())
            return;
        std::filesystem::create_directories(mountPoint);
        std::ofstream(MountInfo(), std::ios::app)
            << ++m_mountId << " 1 " << major << ":" << (minor + 1) << " / "
            << std::filesystem::canonical(mountPoint).string() << " rw,relatime shared:1 - vfat /dev/"
            << block << "1 rw\n";
    }
    // Takes a device out of the tree, as when it is unplugged.
    void Unplug(const std::string& name) {
        std::filesystem::remove(Sys() + "/bus/usb/devices/" + name);
        std::filesystem::remove_all(m_dirs.at(name));
    }

private:
    static void Write(const std::string& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }
    static std::string Hex(unsigned value, int digits) {
        char text[8];
        std::snprintf(text, sizeof(text), "%0*x", digits, value);
        return text;
    }
    void Attributes(const std::string& dir, USHORT vendor, USHORT product, BYTE deviceClass, BYTE protocol,
                    int ports, const std::string& speed, const std::string& text) {
        std::filesystem::create_directories(dir);
        Write(dir + "/idVendor", Hex(vendor, 4));
        Write(dir + "/idProduct", Hex(product, 4));
        Write(dir + "/bDeviceClass", Hex(deviceClass, 2));
        Write(dir + "/bDeviceProtocol", Hex(protocol, 2));
        Write(dir + "/maxchild", std::to_string(ports));
        Write(dir + "/speed", speed);
        Write(dir + "/version", " 2.00");
        Write(dir + "/product", text);
    }
    void Link(const std::string& name, const std::string& dir) {
        m_dirs[name] = dir;
        std::filesystem::create_symlink(dir, Sys() + "/bus/usb/devices/" + name);
    }

    std::string m_root;
    std::map<std::string, std::string> m_dirs;
    int m_mountId = 20;
};

} // namespace usbtest
