// The USB device tree read from a sysfs-shaped folder and the mount table: the input names
// one device below a root hub, gives the texts of its attribute files, its disk's and
// partition's numbers, and the mount table (where "@MNT" stands for the drive's folder).
// The tree read must hold together (every parent and child a node of it) and the volume's
// disk number be answered or refused, whatever the files hold.
#include "FuzzSupport.h"

#include "DeviceTree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A directory entry's name from the input: no separator, no NUL, not "." or "..".
std::string EntryName(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == ".." || name.size() > 200)
        return "1-1";
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const fs::path home = fuzz::Home();
    const fs::path base = home / "tree";
    std::error_code ec;
    fs::remove_all(base, ec);
    const fs::path sys = base / "sys";
    const fs::path usb1 = sys / "devices" / "usb1";
    const std::string name = EntryName(in.Text());
    const fs::path device = usb1 / name;
    const fs::path disk = device / (name + ":1.0") / "block" / "sdb";
    fs::create_directories(disk / "sdb1", ec);
    fs::create_directories(sys / "bus" / "usb" / "devices", ec);
    fs::create_directories(sys / "dev" / "block", ec);
    fs::create_directories(base / "mnt", ec);
    for (const char* attribute : {"idVendor", "idProduct", "bDeviceClass", "bDeviceProtocol", "maxchild",
                                  "speed", "version", "product"})
        Write(device / attribute, in.Text());
    Write(usb1 / "maxchild", in.Text());
    Write(usb1 / "bDeviceClass", "09\n");
    Write(disk / "dev", in.Text());
    Write(disk / "sdb1" / "dev", in.Text());
    Write(disk / "sdb1" / "partition", in.Text());
    fs::create_directory_symlink(usb1, sys / "bus" / "usb" / "devices" / "usb1", ec);
    fs::create_directory_symlink(device, sys / "bus" / "usb" / "devices" / name, ec);
    fs::create_directory_symlink(disk, sys / "dev" / "block" / "8:16", ec);
    fs::create_directory_symlink(disk / "sdb1", sys / "dev" / "block" / "8:17", ec);
    std::string table = in.Rest();
    const std::string mnt = (base / "mnt").string();
    for (size_t at = table.find("@MNT"); at != std::string::npos; at = table.find("@MNT", at + mnt.size()))
        table.replace(at, 4, mnt);
    Write(base / "mountinfo", table);
    win32test::SetDeviceTreeSource(sys.string(), (base / "mountinfo").string());

    const win32::DeviceTreeSnapshot tree = win32::ReadDeviceTree();
    const int count = static_cast<int>(tree.nodes.size());
    for (int i = 0; i < count; ++i) {
        const win32::DeviceNode& node = tree.nodes[static_cast<size_t>(i)];
        if ((i == 0) != (node.parent < 0) || node.parent >= count)
            abort();
        for (int child : node.children)
            if (child <= 0 || child >= count || tree.nodes[static_cast<size_t>(child)].parent != i)
                abort();
        if (!node.InterfacePath().empty() && tree.FindByInterfacePath(node.InterfacePath()) < 0)
            abort();
    }
    DWORD number = 0, partition = 0;
    win32::VolumeDiskNumber(mnt, number, partition);
    return 0;
}
