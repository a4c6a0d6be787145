/*
 * Presents Linux's sysfs and mount table as a Windows-style tree of USB controllers, hubs, devices
 * and disks. ReadDeviceTree scans the USB folder anew on each call and fills a flat list in which
 * nodes refer to each other by index, with parents added before their children; the Find methods
 * then search that snapshot. VolumeDiskNumber goes the other way, from a folder through its mount
 * to a disk, and forms the disk number just as the tree does, so the two can be matched. Both take
 * their paths from one locked source that tests can redirect.
 */
#include "DeviceTree.h"

#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace win32 {

namespace {

struct Source {
    std::mutex lock;
    std::string sysRoot;   // empty: /sys
    std::string mountInfo; // empty: /proc/self/mountinfo
};

Source& TreeSource() {
    static Source s;
    return s;
}

const bool kRegistered = win32test::RegisterResetHook([] { win32test::SetDeviceTreeSource({}, {}); });

// Copies both paths under the lock, so callers can do their slow file reading without holding it.
// The defaults are filled in here and not stored, which is why setting empty strings is enough to
// restore them.
void CurrentSource(std::string& sysRoot, std::string& mountInfo) {
    Source& s = TreeSource();
    std::lock_guard guard(s.lock);
    sysRoot = s.sysRoot.empty() ? std::string("/sys") : s.sysRoot;
    mountInfo = s.mountInfo.empty() ? std::string("/proc/self/mountinfo") : s.mountInfo;
}

constexpr wchar_t kUsbClassKey[] = L"{36FC9E60-C465-11CF-8056-444553540000}\\";
constexpr wchar_t kDiskClassKey[] = L"{4D36E967-E325-11CE-BFC1-08002BE10318}\\";
constexpr wchar_t kControllerInterface[] = L"#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
constexpr wchar_t kHubInterface[] = L"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr wchar_t kDiskInterface[] = L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// sysfs attributes are plain files of at most a page; a mount table is read up to this.
constexpr size_t kAttributeLimit = 4096;
constexpr size_t kMountTableLimit = 16u << 20;

// The start of a plain file (not a link, a pipe or a device), at most `limit` bytes;
// false when it is not one or cannot be read.
bool ReadPlainFile(const fs::path& file, size_t limit, std::string& text, bool followLinks = false) {
    text.clear();
    std::error_code ec;
    const fs::file_status st = followLinks ? fs::status(file, ec) : fs::symlink_status(file, ec);
    if (ec || st.type() != fs::file_type::regular)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    // The reported file size is not consulted, as /proc and sysfs files do not report how much
    // text they hold. The buffer starts at the limit and shrinks to what was read; reaching the
    // end early is normal, and an empty file still answers true with empty text.
    text.resize(limit);
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// The first line of a small attribute file, without blanks at its ends; empty when unread.
std::string ReadAttribute(const fs::path& file) {
    std::string line;
    if (!ReadPlainFile(file, kAttributeLimit, line))
        return std::string();
    line = line.substr(0, line.find('\n'));
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// The fallback stands in for an attribute that is missing, blank or does not start with a number.
// Text after the digits is ignored. In base 16, "1d6b" gives 7531.
unsigned long ReadNumber(const fs::path& file, int base, unsigned long fallback = 0) {
    const std::string text = ReadAttribute(file);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    return end == text.c_str() ? fallback : value;
}

// "8:17" -> 8 and 17: digits, a colon, digits, nothing else.
bool ParseDevNumbers(const std::string& text, unsigned& major, unsigned& minor) {
    const auto colon = text.find(':');
    // At most nine digits on either side keeps each number within 999999999, which fits 32 bits,
    // so the conversions below cannot overflow. Empty text has no colon and fails here too.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || colon > 9 ||
        text.size() - colon - 1 > 9)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != colon && !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    major = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    minor = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
    return true;
}

bool ReadDevNumbers(const fs::path& file, unsigned& major, unsigned& minor) {
    return ParseDevNumbers(ReadAttribute(file), major, minor);
}

// Whether `path` (made canonical) lies in the folder `root` (canonical too).
bool Inside(const fs::path& path, const fs::path& root) {
    // Compares whole path components, not characters, so "/sys2/x" does not count as inside
    // "/sys". The root itself counts as inside.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue; // a root given with a trailing separator
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

// The real folder behind a link of the tree, when it stays inside the tree's root.
bool RealInside(const fs::path& link, const fs::path& root, fs::path& real) {
    std::error_code ec;
    real = fs::canonical(link, ec);
    // An empty root means CanonicalRoot failed. It must be refused here, because Inside has no
    // components to compare then and would accept every path. A dangling link fails through the
    // error code.
    return !ec && !root.empty() && Inside(real, root);
}

fs::path CanonicalRoot(const std::string& sysRoot) {
    std::error_code ec;
    fs::path root = fs::canonical(sysRoot, ec);
    return ec ? fs::path() : root;
}

// The one formula for disk numbers, used by both the tree and VolumeDiskNumber; a change must
// serve both. Device 8:16 gives 0x80010, which is 524304.
DWORD DiskNumberOf(unsigned major, unsigned minor) {
    return (static_cast<DWORD>(major) << 16) | (minor & 0xFFFF);
}

// "1-2.3" -> true: a USB device's own name (interfaces carry a ':', root hubs are "usbN").
bool IsUsbDeviceName(const std::string& name) {
    // Dots are accepted only after the dash and not at the end. "1-2.3" passes, while "usb1" (no
    // dash), "1-2:1.0" (a colon) and "1-2." do not.
    const auto dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i == dash)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c == '.' && i > dash))
            return false;
    }
    return name.back() != '.';
}

bool IsRootHubName(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "usb") != 0)
        return false;
    return std::all_of(name.begin() + 3, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "1-2.3" -> "1-2"; "1-2" -> "usb1".
std::string ParentName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        return name.substr(0, dot);
    return "usb" + name.substr(0, name.find('-'));
}

int PortOf(const std::string& name) {
    // The port is the last number of the name: 3 for "1-2.3" and 2 for "1-2". A value above 255 is
    // answered as 0.
    const auto at = name.find_last_of(".-");
    const unsigned long port = std::strtoul(name.c_str() + at + 1, nullptr, 10);
    return port > 255 ? 0 : static_cast<int>(port);
}

// Turns the sysfs speed into a code from 0 to 3: "1.5" gives 0, "12" gives 1, "480" gives 2 and
// "5000" gives 3. An unread or zero speed gets 1, the same as "12".
BYTE SpeedOf(const std::string& text) {
    const double mbits = std::atof(text.c_str());
    if (mbits <= 0)
        return 1;
    if (mbits < 10)
        return 0;
    if (mbits < 100)
        return 1;
    if (mbits < 1000)
        return 2;
    return 3;
}

// " 2.10" -> 0x0210.
USHORT BcdOf(const std::string& text) {
    unsigned major = 0, minor = 0;
    // The minor part is read as hexadecimal so that its digits stay as written: "10" becomes 0x10,
    // not 0x0A. One number alone is enough, so "2" gives 0x0200.
    if (std::sscanf(text.c_str(), "%u.%x", &major, &minor) < 1)
        return 0;
    return static_cast<USHORT>(((major & 0xFF) << 8) | (minor & 0xFF));
}

std::wstring Hex4(unsigned value) {
    wchar_t text[8];
    std::swprintf(text, 8, L"%04X", value & 0xFFFF);
    return text;
}

// The disks below one USB device's folder: block devices of its own interfaces, not of the
// devices that hang on it (a hub's children are folders inside it too). Real folders only:
// sysfs links lead back up the tree.
void FindDisks(const fs::path& folder, int depth, std::vector<std::pair<std::string, fs::path>>& disks) {
    // Bounds the recursion: the device's own folder is depth 0, and folders deeper than 8 are not
    // looked into. A folder that cannot be listed adds no disks and stops nothing else.
    if (depth > 8)
        return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    std::vector<fs::path> below;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (sec || st.type() != fs::file_type::directory)
            continue;
        const std::string name = it->path().filename().string();
        // Skipping folders named like USB devices is what keeps a child device's disks from being
        // credited to the device above it.
        if (IsUsbDeviceName(name))
            continue;
        // Each folder directly in "block" is a whole disk. The search goes no deeper there, so
        // partition folders such as sda/sda1 are not taken for disks.
        if (name == "block") {
            std::error_code bec;
            for (fs::directory_iterator b(it->path(), bec); !bec && b != fs::directory_iterator();
                 b.increment(bec)) {
                std::error_code dec;
                if (b->symlink_status(dec).type() == fs::file_type::directory && !dec)
                    disks.emplace_back(b->path().filename().string(), b->path());
            }
            continue;
        }
        below.push_back(it->path());
    }
    for (const fs::path& next : below)
        FindDisks(next, depth + 1, disks);
}

} // namespace

std::wstring DeviceNode::InterfacePath() const {
    std::wstring id = instanceId;
    std::replace(id.begin(), id.end(), L'\\', L'#');
    switch (kind) {
    case DeviceKind::Controller:
        return L"\\\\?\\" + id + kControllerInterface;
    case DeviceKind::Disk:
        return L"\\\\?\\" + id + kDiskInterface;
    case DeviceKind::Hub:
        return L"\\\\?\\" + id + kHubInterface;
    default:
        return std::wstring();
    }
}

// The same text as a hub's InterfacePath without the four leading characters; the two have to
// change together.
std::wstring DeviceNode::HubName() const {
    if (kind != DeviceKind::Hub)
        return std::wstring();
    std::wstring id = instanceId;
    std::replace(id.begin(), id.end(), L'\\', L'#');
    return id + kHubInterface;
}

int DeviceTreeSnapshot::Find(std::wstring_view instanceId) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (EqualsNoCase(nodes[i].instanceId, instanceId))
            return static_cast<int>(i);
    return -1;
}

int DeviceTreeSnapshot::FindByInterfacePath(std::wstring_view path) const {
    std::wstring_view bare = path;
    if (bare.size() > 4 && (bare.substr(0, 4) == L"\\\\?\\" || bare.substr(0, 4) == L"\\\\.\\"))
        bare.remove_prefix(4);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const std::wstring own = nodes[i].InterfacePath();
        // The empty test has to come first: taking substr(4) of an empty view would throw.
        if (!own.empty() && EqualsNoCase(std::wstring_view(own).substr(4), bare))
            return static_cast<int>(i);
    }
    return -1;
}

// A controller and its root hub share one name, such as "usb1". Controllers are passed over so
// that looking up a parent by name gives the hub, the node that devices are attached to.
int DeviceTreeSnapshot::FindByName(const std::string& name) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].kind != DeviceKind::Root && nodes[i].kind != DeviceKind::Controller &&
            nodes[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int DeviceTreeSnapshot::FindHubByName(std::wstring_view hubName) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].kind == DeviceKind::Hub && EqualsNoCase(nodes[i].HubName(), hubName))
            return static_cast<int>(i);
    return -1;
}

DeviceTreeSnapshot ReadDeviceTree() {
    std::string sysRoot, mountInfo;
    CurrentSource(sysRoot, mountInfo);
    DeviceTreeSnapshot tree;
    DeviceNode root;
    root.kind = DeviceKind::Root;
    root.instanceId = L"HTREE\\ROOT\\0";
    root.description = L"Computer";
    // The root must stay at index 0, since controllers are added below that index. When the USB
    // folder is missing or unreadable, this node is the whole tree.
    tree.nodes.push_back(root);

    // Every device's entry is a link into the tree's device folders: one that leads out of
    // the tree's root, or nowhere, is left out.
    const fs::path treeRoot = CanonicalRoot(sysRoot);
    const fs::path devices = fs::path(sysRoot) / "bus" / "usb" / "devices";
    std::vector<std::string> hubs, others;
    std::map<std::string, fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool hub = IsRootHubName(name);
        if (!hub && !IsUsbDeviceName(name))
            continue;
        fs::path real;
        std::error_code dec;
        if (!RealInside(it->path(), treeRoot, real) || !fs::is_directory(real, dec))
            continue;
        folders[name] = real;
        (hub ? hubs : others).push_back(name);
    }
    // Compares the number after "usb", so usb2 comes before usb10. The names have passed
    // IsRootHubName, so skipping three characters stays within the text.
    auto byBus = [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 3) < std::atoi(b.c_str() + 3);
    };
    std::sort(hubs.begin(), hubs.end(), byBus);
    // Parents before children: fewer levels first, then by port.
    auto levels = [](const std::string& name) { return std::count(name.begin(), name.end(), '.'); };
    // The build loop looks up each parent in the tree by name and drops a device whose parent is
    // not there yet, so "1-2" has to come before "1-2.3". Within one level the order is that of
    // the text, which puts "1-10" before "1-2"; addChild arranges siblings by port regardless.
    std::sort(others.begin(), others.end(), [&](const std::string& a, const std::string& b) {
        if (levels(a) != levels(b))
            return levels(a) < levels(b);
        return a < b;
    });

    // Appends the node, links it to its parent both ways and returns its index. Callers keep
    // indices and not references, because a later append may move the whole list. For the same
    // reason the parent's child list is looked up only after the append.
    auto addChild = [&](int parent, DeviceNode node) {
        node.parent = parent;
        tree.nodes.push_back(std::move(node));
        const int at = static_cast<int>(tree.nodes.size() - 1);
        auto& siblings = tree.nodes[static_cast<size_t>(parent)].children;
        // Children stay in port order.
        auto pos = std::find_if(siblings.begin(), siblings.end(), [&](int other) {
            return tree.nodes[static_cast<size_t>(other)].port > tree.nodes[static_cast<size_t>(at)].port;
        });
        // The new child goes before the first sibling with a higher port: 3 lands between 1 and 4.
        // Siblings with equal ports keep the order in which they were added.
        siblings.insert(pos, at);
        return at;
    };
    // Identifiers and class codes are hexadecimal in sysfs; packet size, configuration count,
    // address and port count are decimal. Attributes that cannot be read leave 64 for the packet
    // size, 1 for the configurations and 0 for the other plain numbers.
    auto fillUsb = [&](DeviceNode& node, const fs::path& dir) {
        node.vendor = static_cast<USHORT>(ReadNumber(dir / "idVendor", 16));
        node.product = static_cast<USHORT>(ReadNumber(dir / "idProduct", 16));
        node.bcdDevice = static_cast<USHORT>(ReadNumber(dir / "bcdDevice", 16));
        node.deviceClass = static_cast<BYTE>(ReadNumber(dir / "bDeviceClass", 16));
        node.deviceSubClass = static_cast<BYTE>(ReadNumber(dir / "bDeviceSubClass", 16));
        node.deviceProtocol = static_cast<BYTE>(ReadNumber(dir / "bDeviceProtocol", 16));
        node.maxPacketSize0 = static_cast<BYTE>(ReadNumber(dir / "bMaxPacketSize0", 10, 64));
        node.numConfigurations = static_cast<BYTE>(ReadNumber(dir / "bNumConfigurations", 10, 1));
        node.bcdUSB = BcdOf(ReadAttribute(dir / "version"));
        node.speed = SpeedOf(ReadAttribute(dir / "speed"));
        node.address = static_cast<USHORT>(ReadNumber(dir / "devnum", 10));
        node.ports = static_cast<int>(ReadNumber(dir / "maxchild", 10));
        node.description = Utf8ToWide(ReadAttribute(dir / "product"));
    };

    // Each root hub entry yields two nodes: a controller made up from the hub's name, and below it
    // the hub with the values read from sysfs.
    for (const std::string& name : hubs) {
        DeviceNode controller;
        controller.kind = DeviceKind::Controller;
        controller.name = name;
        controller.instanceId = L"PCI\\USB_HOST_CONTROLLER\\" + Utf8ToWide(name);
        controller.driverKey = std::wstring(kUsbClassKey) + L"HC_" + Utf8ToWide(name);
        controller.description = L"USB Host Controller";
        const int at = addChild(0, controller);
        DeviceNode hub;
        hub.kind = DeviceKind::Hub;
        hub.name = name;
        fillUsb(hub, folders[name]);
        hub.instanceId = L"USB\\ROOT_HUB\\" + Utf8ToWide(name);
        hub.driverKey = std::wstring(kUsbClassKey) + Utf8ToWide(name);
        if (hub.description.empty())
            hub.description = L"USB Root Hub";
        addChild(at, hub);
    }
    for (const std::string& name : others) {
        const int parent = tree.FindByName(ParentName(name));
        // A device whose parent was left out, or did not read as a hub, is left out as well.
        // Everything below it then goes the same way, since its name is never found.
        if (parent < 0 || tree.nodes[static_cast<size_t>(parent)].kind != DeviceKind::Hub)
            continue;
        DeviceNode node;
        node.name = name;
        const fs::path dir = folders[name];
        fillUsb(node, dir);
        // Class 9 is the USB hub class. The choice decides more than the label: only hubs can take
        // further devices, and only other devices are searched for disks.
        node.kind = node.deviceClass == 9 ? DeviceKind::Hub : DeviceKind::UsbDevice;
        node.port = PortOf(name);
        // The bus name at the end keeps two identical devices apart. Vendor 0x1A2B and product
        // 0x3C at "1-2" give USB\VID_1A2B&PID_003C\1-2.
        node.instanceId =
            L"USB\\VID_" + Hex4(node.vendor) + L"&PID_" + Hex4(node.product) + L"\\" + Utf8ToWide(name);
        node.driverKey = std::wstring(kUsbClassKey) + Utf8ToWide(name);
        if (node.description.empty())
            node.description = node.kind == DeviceKind::Hub ? L"Generic USB Hub" : L"USB Composite Device";
        const int at = addChild(parent, node);
        if (node.kind != DeviceKind::UsbDevice)
            continue;
        std::vector<std::pair<std::string, fs::path>> disks;
        FindDisks(dir, 0, disks);
        // A directory listing has no set order; sorting by block name gives a device with several
        // disks the same numbering on each read.
        std::sort(disks.begin(), disks.end());
        for (const auto& [block, path] : disks) {
            DeviceNode disk;
            disk.kind = DeviceKind::Disk;
            disk.name = block;
            if (!ReadDevNumbers(path / "dev", disk.major, disk.minor))
                continue;
            disk.number = DiskNumberOf(disk.major, disk.minor);
            disk.instanceId = L"USBSTOR\\DISK\\" + Utf8ToWide(name) + L"&" + Utf8ToWide(block);
            disk.driverKey = std::wstring(kDiskClassKey) + Utf8ToWide(block);
            disk.description = L"Disk drive";
            // Disks have no USB port, so they are counted 0, 1, 2 in the order they are added. A
            // disk skipped above for unreadable numbers leaves no gap.
            disk.port = static_cast<int>(tree.nodes[static_cast<size_t>(at)].children.size());
            addChild(at, disk);
        }
    }
    return tree;
}

namespace {

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// "\040" and the like in a mount table's fields: a backslash and three octal digits of a
// byte; anything else is kept as it stands.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte, as \377 is 255. For \040 the
        // sum is 4 times 8, which is 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2]) &&
            IsOctal(text[i + 3]) && text[i + 1] <= '3') {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool HoldsPath(const std::string& mountPoint, const std::string& folder) {
    // The root needs its own case, because the separator test below would look for a second '/'
    // right after it.
    if (mountPoint == "/")
        return true;
    if (folder.compare(0, mountPoint.size(), mountPoint) != 0)
        return false;
    // The character after the mount point must be a separator: "/mnt/a" holds "/mnt/a/b" but not
    // "/mnt/ab".
    return folder.size() == mountPoint.size() || folder[mountPoint.size()] == '/';
}

} // namespace

bool UsbDevicePresent(const std::string& name) {
    std::string sysRoot, mountInfo;
    CurrentSource(sysRoot, mountInfo);
    std::error_code ec;
    // An empty name would test the devices folder itself and so seem present, hence the first
    // check. The test follows the entry's link, so a link that leads nowhere counts as absent.
    return !name.empty() && fs::exists(fs::path(sysRoot) / "bus" / "usb" / "devices" / name, ec);
}

// Goes from the folder to the deepest mount that holds it, then to that mount's block device and
// its whole disk. The outputs count only when the answer is true; partition may already have been
// changed when a later step fails.
bool VolumeDiskNumber(const std::string& posixFolder, DWORD& number, DWORD& partition) {
    std::string sysRoot, mountInfo;
    CurrentSource(sysRoot, mountInfo);
    std::error_code ec;
    // Links in the folder are resolved first, since the mount table lists real paths. Parts of the
    // path that do not exist yet are allowed; if resolving fails, the path is used as given.
    std::string folder = fs::weakly_canonical(posixFolder, ec).string();
    if (ec || folder.empty())
        folder = posixFolder;
    // /proc/self/mountinfo is a plain file of size 0 behind the link /proc/self.
    std::string table;
    if (!ReadPlainFile(mountInfo, kMountTableLimit, table, true))
        return false;
    std::istringstream in(table);
    std::string line, best, bestDev;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        if (!(fields >> id >> parent >> dev >> root >> point))
            continue;
        // Has to happen before the comparison: the folder holds real spaces where the table has
        // \040, and the length that picks the deepest mount must be that of the real path.
        point = Unescape(point);
        // The deepest mount holds the folder; a later mount on the same point covers it.
        if (point.front() == '/' && HoldsPath(point, folder) && point.size() >= best.size()) {
            best = point;
            bestDev = dev;
        }
    }
    // The device field names the block device as major:minor; its folder in /sys/dev/block
    // is a link into the tree's devices.
    unsigned major = 0, minor = 0;
    // When no mount matched, bestDev is still empty and is refused here.
    if (!ParseDevNumbers(bestDev, major, minor))
        return false;
    fs::path real;
    // File systems without a disk behind them, such as tmpfs, carry a device number with major 0.
    // That parses well but has no entry under dev/block, so they end here with false.
    if (!RealInside(fs::path(sysRoot) / "dev" / "block" / bestDev, CanonicalRoot(sysRoot), real))
        return false;
    fs::path disk = real;
    partition = 0;
    // Only a partition's folder has this file, and the folder above it is the whole disk. For 8:17
    // as the first partition of sdb, partition becomes 1 and the number comes from sdb's own 8:16.
    // A file system placed straight on a disk keeps partition 0.
    if (fs::symlink_status(real / "partition", ec).type() == fs::file_type::regular) {
        partition = static_cast<DWORD>(ReadNumber(real / "partition", 10));
        disk = real.parent_path();
    }
    if (!ReadDevNumbers(disk / "dev", major, minor))
        return false;
    number = DiskNumberOf(major, minor);
    return true;
}

} // namespace win32

// Takes effect from the next read on; snapshots already taken stay as they are. An empty string
// selects the default for that path alone.
void win32test::SetDeviceTreeSource(const std::string& sysRoot, const std::string& mountInfo) {
    auto& s = win32::TreeSource();
    std::lock_guard guard(s.lock);
    s.sysRoot = sysRoot;
    s.mountInfo = mountInfo;
}
