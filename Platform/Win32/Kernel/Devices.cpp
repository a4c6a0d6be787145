/*
 * Answers the SetupAPI, configuration manager and DeviceIoControl calls from snapshots of the
 * device tree. Listing interfaces, locating a node or opening a device by its interface or hub
 * name reads a new snapshot and caches it, while the calls that step between nodes or read their
 * properties use the cached one. Node numbers and open handles hold instance ids instead of
 * positions in a snapshot, so they are looked up again on each use and fail once the device is
 * gone. The usual path is to list a class, take an interface path from the list, open it, and send
 * controls to the handle; hub controls then lead to the next hub by name. One mutex guards the
 * cached snapshot and the number tables.
 */
#include "Devices.h"

#include "DeviceTree.h"
#include "FileObject.h"
#include "Handles.h"
#include "LastError.h"
#include "PathMap.h"
#include "Text.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

const GUID GUID_DEVINTERFACE_USB_HOST_CONTROLLER = {
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
const GUID GUID_DEVINTERFACE_USB_HUB = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
const GUID GUID_DEVINTERFACE_DISK = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

namespace win32 {

namespace {

bool SameGuid(const GUID& a, const GUID& b) {
    // Comparing raw bytes works because a GUID is 16 bytes with no padding between its fields.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The tree the node calls walk: read again by each locate and each interface list, so a
// walk sees one consistent tree between them.
struct Nodes {
    // Guards all the fields below. A snapshot itself is const once stored, so readers use it after
    // letting go of the lock.
    std::mutex lock;
    std::shared_ptr<const DeviceTreeSnapshot> tree;
    // Entries are added but not removed here, so a number keeps meaning the same instance id
    // across snapshots, and a device that comes back under that id gets its old number.
    std::map<std::wstring, DEVINST> numbers; // folded instance id -> its number
    std::map<DEVINST, std::wstring> ids;
    // Starts at 1, so 0 is free to be the "no node" value that the calls write before they can
    // fail.
    DEVINST next = 1;
};

Nodes& AllNodes() {
    static Nodes n;
    return n;
}

// The tree is read before the lock is taken, so slow file reads do not hold up other threads. If
// two threads refresh at once, the last to store wins the cache, but each goes on with the
// snapshot it read. Callers must keep the returned pointer for as long as they use references into
// its nodes.
std::shared_ptr<const DeviceTreeSnapshot> FreshTree() {
    auto tree = std::make_shared<const DeviceTreeSnapshot>(ReadDeviceTree());
    Nodes& n = AllNodes();
    std::lock_guard guard(n.lock);
    n.tree = tree;
    return tree;
}

std::shared_ptr<const DeviceTreeSnapshot> CurrentTree() {
    {
        // The inner block ends the guard before FreshTree is called. FreshTree locks the same
        // non-recursive mutex, so calling it with the guard still held would deadlock.
        Nodes& n = AllNodes();
        std::lock_guard guard(n.lock);
        if (n.tree)
            return n.tree;
    }
    return FreshTree();
}

// Gives an instance id its number, making one up on first sight. The key is upper-cased, so
// spellings that differ only in case share a number; the first spelling seen is the one kept for
// looking the node up again.
DEVINST NumberOf(const std::wstring& instanceId) {
    Nodes& n = AllNodes();
    std::lock_guard guard(n.lock);
    const std::wstring folded = ToUpper(instanceId);
    auto at = n.numbers.find(folded);
    if (at != n.numbers.end())
        return at->second;
    const DEVINST number = n.next++;
    n.numbers.emplace(folded, number);
    n.ids.emplace(number, instanceId);
    return number;
}

// The node of a number in the current tree, or -1.
int NodeOf(const DeviceTreeSnapshot& tree, DEVINST number) {
    // The id is copied out under the lock and the tree searched after it. A number that was never
    // given out and a number whose device is not in this tree both come back as -1.
    std::wstring id;
    {
        Nodes& n = AllNodes();
        std::lock_guard guard(n.lock);
        auto at = n.ids.find(number);
        if (at == n.ids.end())
            return -1;
        id = at->second;
    }
    return tree.Find(id);
}

// The result of one interface listing. The paths are copied when the list is made, so member
// indexes stay stable while the tree changes, and a listed device may be gone by the time it is
// opened.
class DeviceInfoList : public KernelObject {
public:
    DeviceInfoList() : KernelObject(ObjectKind::Other) {}
    GUID guid{};
    std::vector<std::wstring> paths;
};

enum class OpenKind { Controller, Hub, Disk, Volume };

// An open device or volume. It keeps names, not a node index, because an index is valid only in
// the snapshot it came from.
class DeviceObject : public KernelObject {
public:
    DeviceObject() : KernelObject(ObjectKind::Other) {}
    OpenKind kind = OpenKind::Disk;
    std::wstring instanceId; // devices
    std::string usbName;     // devices: the USB device they are or hang on
    std::string posixRoot;   // volumes
};

// An unknown handle and a handle to some other kind of object both end as null with
// ERROR_INVALID_HANDLE, since casting a null pointer gives null again.
std::shared_ptr<DeviceInfoList> LookupList(HDEVINFO handle) {
    auto object = LookupHandle(handle);
    auto list = std::dynamic_pointer_cast<DeviceInfoList>(object);
    if (!list)
        SetLastError(ERROR_INVALID_HANDLE);
    return list;
}

// Takes exactly six characters, a drive with nothing after it: "\\.\C:" matches, while "\\.\C:\"
// (seven characters) and "\\?\C:" do not.
bool IsVolumeName(std::wstring_view name) {
    return name.size() == 6 && name.substr(0, 4) == L"\\\\.\\" &&
           ((name[4] >= L'A' && name[4] <= L'Z') || (name[4] >= L'a' && name[4] <= L'z')) && name[5] == L':';
}

// What follows "\\.\" or "\\?\" in a device name, or empty.
std::wstring_view DeviceTail(std::wstring_view name) {
    // The result is a view into the argument, so it must not outlive the caller's text.
    if (name.size() <= 4 || (name.substr(0, 4) != L"\\\\.\\" && name.substr(0, 4) != L"\\\\?\\"))
        return std::wstring_view();
    std::wstring_view tail = name.substr(4);
    // Interface paths and hub names are one name with '#' parts and a class GUID.
    if (tail.find(L'\\') != std::wstring_view::npos || tail.find(L'#') == std::wstring_view::npos ||
        tail.find(L'{') == std::wstring_view::npos)
        return std::wstring_view();
    return tail;
}

// A named answer ({..., ActualLength, name}) written by the Windows rule.
template <class Record>
BOOL PutNamed(Record* out, DWORD outSize, WCHAR* name, const std::wstring& text, LPDWORD returned) {
    const size_t offset = reinterpret_cast<const BYTE*>(name) - reinterpret_cast<const BYTE*>(out);
    if (!out || outSize < sizeof(Record))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    const size_t actual = offset + (text.size() + 1) * sizeof(WCHAR);
    out->ActualLength = static_cast<ULONG>(actual);
    const size_t room = (outSize - offset) / sizeof(WCHAR);
    // The one character held back is for the null. The size check above keeps room at 1 or more,
    // as the record's size already includes the first character of the name; otherwise room - 1
    // would wrap around.
    const size_t copied = std::min(text.size(), room - 1);
    std::memcpy(name, text.data(), copied * sizeof(WCHAR));
    name[copied] = L'\0';
    if (returned)
        *returned = static_cast<DWORD>(std::min<size_t>(outSize, actual));
    return TRUE;
}

void FillDescriptor(const DeviceNode& node, USB_DEVICE_DESCRIPTOR& d) {
    // 18 and 1 are the length and type that USB fixes for a device descriptor.
    d.bLength = 18;
    d.bDescriptorType = 1;
    d.bcdUSB = node.bcdUSB;
    d.bDeviceClass = node.deviceClass;
    d.bDeviceSubClass = node.deviceSubClass;
    d.bDeviceProtocol = node.deviceProtocol;
    d.bMaxPacketSize0 = node.maxPacketSize0;
    d.idVendor = node.vendor;
    d.idProduct = node.product;
    d.bcdDevice = node.bcdDevice;
    d.iManufacturer = 1;
    // String index 0 means that the device has no such string, so a product index is given only
    // when there is a text.
    d.iProduct = node.description.empty() ? 0 : 2;
    d.iSerialNumber = 0;
    d.bNumConfigurations = node.numConfigurations;
}

// The device on a hub's port: 0 and its node (-1 for none), or 87 for a port the hub lacks.
DWORD PortDevice(const DeviceTreeSnapshot& tree, int hub, LPVOID in, DWORD inSize, ULONG& port, int& device) {
    device = -1;
    if (!in || inSize < sizeof(ULONG))
        return ERROR_INVALID_PARAMETER;
    std::memcpy(&port, in, sizeof(ULONG));
    const DeviceNode& h = tree.nodes[static_cast<size_t>(hub)];
    if (port < 1 || static_cast<int>(port) > h.ports)
        return ERROR_INVALID_PARAMETER;
    for (int child : h.children)
        if (tree.nodes[static_cast<size_t>(child)].port == static_cast<int>(port))
            device = child;
    return 0;
}

// Answers one control for the hub at index `hub`. That node must have a parent, because the
// parent's kind decides whether this is a root hub.
BOOL HubControl(const DeviceTreeSnapshot& tree, int hub, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                DWORD outSize, LPDWORD returned) {
    const DeviceNode& h = tree.nodes[static_cast<size_t>(hub)];
    const bool root = tree.nodes[static_cast<size_t>(h.parent)].kind == DeviceKind::Controller;
    // Checks the room, clears the record and sets the returned count, so the cases below fill in
    // only the fields they know. The clearing also wipes the input when a caller passes one buffer
    // for both directions, so anything needed from the input must be read first.
    auto fixed = [&](size_t size) {
        if (!out || outSize < size)
            return false;
        std::memset(out, 0, size);
        if (returned)
            *returned = static_cast<DWORD>(size);
        return true;
    };
    switch (code) {
    case IOCTL_USB_GET_NODE_INFORMATION: {
        if (!fixed(sizeof(USB_NODE_INFORMATION)))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        auto* info = static_cast<USB_NODE_INFORMATION*>(out);
        info->NodeType = UsbHub;
        info->u.HubInformation.HubDescriptor.bDescriptorLength = 9;
        info->u.HubInformation.HubDescriptor.bDescriptorType = 0x29;
        // The descriptor's port count is a single byte, so larger counts are held at 255 instead
        // of wrapping.
        info->u.HubInformation.HubDescriptor.bNumberOfPorts = static_cast<UCHAR>(std::min(h.ports, 255));
        info->u.HubInformation.HubIsBusPowered = root ? FALSE : TRUE;
        return TRUE;
    }
    case IOCTL_USB_GET_HUB_CAPABILITIES:
        if (!fixed(sizeof(USB_HUB_CAPABILITIES)))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        static_cast<USB_HUB_CAPABILITIES*>(out)->HubIs2xCapable = h.bcdUSB >= 0x0200 ? 1 : 0;
        return TRUE;
    case IOCTL_USB_GET_HUB_CAPABILITIES_EX:
        if (!fixed(sizeof(USB_HUB_CAPABILITIES_EX)))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        static_cast<USB_HUB_CAPABILITIES_EX*>(out)->CapabilityFlags =
            (h.bcdUSB >= 0x0200 ? 1u : 0u) | (h.speed >= 2 ? 2u : 0u) | (root ? 0x20u : 0u);
        return TRUE;
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION: {
        ULONG port = 0;
        int device = -1;
        // This has to come before fixed(): the port is copied into a local here, and a shared
        // input and output buffer is zeroed there.
        if (DWORD e = PortDevice(tree, hub, in, inSize, port, device))
            return Fail(e);
        const bool ex = code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX;
        if (!fixed(ex ? sizeof(USB_NODE_CONNECTION_INFORMATION_EX) : sizeof(USB_NODE_CONNECTION_INFORMATION)))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        // Generic because the two record types share these fields and differ in how they report
        // speed. An empty port is a valid answer: the index and NoDeviceConnected are set and the
        // rest stays zero.
        auto fill = [&](auto* info) {
            info->ConnectionIndex = port;
            info->ConnectionStatus = NoDeviceConnected;
            if (device < 0)
                return;
            const DeviceNode& d = tree.nodes[static_cast<size_t>(device)];
            FillDescriptor(d, info->DeviceDescriptor);
            info->CurrentConfigurationValue = 1;
            info->DeviceIsHub = d.kind == DeviceKind::Hub;
            info->DeviceAddress = d.address;
            info->ConnectionStatus = DeviceConnected;
        };
        if (ex) {
            auto* info = static_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(out);
            fill(info);
            info->Speed = device < 0 ? 0 : tree.nodes[static_cast<size_t>(device)].speed;
        } else {
            auto* info = static_cast<USB_NODE_CONNECTION_INFORMATION*>(out);
            fill(info);
            // The older record can only tell low speed (0) from everything else, so full, high and
            // super speed all give FALSE here.
            info->LowSpeed = device >= 0 && tree.nodes[static_cast<size_t>(device)].speed == 0;
        }
        return TRUE;
    }
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
    case IOCTL_USB_GET_NODE_CONNECTION_NAME: {
        ULONG port = 0;
        int device = -1;
        if (DWORD e = PortDevice(tree, hub, in, inSize, port, device))
            return Fail(e);
        // Unlike the connection information above, a name needs a device, so an empty port is an
        // error here.
        if (device < 0)
            return Fail(ERROR_INVALID_PARAMETER);
        const DeviceNode& d = tree.nodes[static_cast<size_t>(device)];
        if (code == IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME) {
            auto* record = static_cast<USB_NODE_CONNECTION_DRIVERKEY_NAME*>(out);
            if (!PutNamed(record, outSize, record ? record->DriverKeyName : nullptr, d.driverKey, returned))
                return FALSE;
            // Written after PutNamed, which sets only the length and the name. The port comes from
            // the local copy, so it is right even if the input buffer was the output buffer.
            record->ConnectionIndex = port;
            return TRUE;
        }
        auto* record = static_cast<USB_NODE_CONNECTION_NAME*>(out);
        if (!PutNamed(record, outSize, record ? record->NodeName : nullptr, d.HubName(), returned))
            return FALSE;
        record->ConnectionIndex = port;
        return TRUE;
    }
    default:
        return Fail(ERROR_INVALID_FUNCTION);
    }
}

BOOL PutDeviceNumber(LPVOID out, DWORD outSize, LPDWORD returned, DWORD number, DWORD partition) {
    if (!out || outSize < sizeof(STORAGE_DEVICE_NUMBER))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* record = static_cast<STORAGE_DEVICE_NUMBER*>(out);
    record->DeviceType = FILE_DEVICE_DISK;
    record->DeviceNumber = number;
    record->PartitionNumber = partition;
    if (returned)
        *returned = sizeof(STORAGE_DEVICE_NUMBER);
    return TRUE;
}

// Shared walk behind the child, sibling and parent calls: `which` is 0 for the first child, 1 for
// the next sibling and 2 for the parent. The output is zeroed before the other checks, so a failed
// call leaves 0 there. An unknown or vanished starting node gives CR_INVALID_DEVNODE, while a node
// that merely has no such relative gives CR_NO_SUCH_DEVNODE, which is how a walk finds its end.
CONFIGRET Relative(PDEVINST out, DEVINST from, ULONG flags, int which) {
    if (!out)
        return CR_INVALID_POINTER;
    *out = 0;
    if (flags)
        return CR_INVALID_FLAG;
    auto tree = CurrentTree();
    const int node = NodeOf(*tree, from);
    if (node < 0)
        return CR_INVALID_DEVNODE;
    const DeviceNode& n = tree->nodes[static_cast<size_t>(node)];
    int target = -1;
    if (which == 0 && !n.children.empty())
        target = n.children.front();
    if (which == 1 && n.parent >= 0) {
        const auto& siblings = tree->nodes[static_cast<size_t>(n.parent)].children;
        // Stops one short of the end, since the last child has no next sibling. With siblings 4, 7
        // and 9, starting from 7 gives 9 and starting from 9 leaves the target at -1.
        for (size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i] == node)
                target = siblings[i + 1];
    }
    if (which == 2)
        target = n.parent;
    if (target < 0)
        return CR_NO_SUCH_DEVNODE;
    *out = NumberOf(tree->nodes[static_cast<size_t>(target)].instanceId);
    return CR_SUCCESS;
}

} // namespace

// Looks only at the form of the name and not at the tree, so a name accepted here can still fail
// to open.
bool IsDeviceName(std::wstring_view name) {
    return IsVolumeName(name) || !DeviceTail(name).empty();
}

// Returns an error code and leaves the last error alone; `out` is written only on success.
DWORD OpenDevice(std::wstring_view name, HANDLE& out) {
    auto object = std::make_shared<DeviceObject>();
    if (IsVolumeName(name)) {
        std::string posix;
        // MapWindowsPath gives a nonzero result on failure. The volume's disk is not looked up
        // here but at each control call.
        if (MapWindowsPath(std::wstring(1, name[4]) + L":\\", posix))
            return ERROR_FILE_NOT_FOUND;
        object->kind = OpenKind::Volume;
        object->posixRoot = posix;
    } else {
        auto tree = FreshTree();
        const std::wstring_view tail = DeviceTail(name);
        // Interface paths are tried first and hub names second, since both forms pass the same
        // test in DeviceTail.
        int node = tree->FindByInterfacePath(tail);
        if (node < 0)
            node = tree->FindHubByName(tail);
        if (node < 0)
            return ERROR_FILE_NOT_FOUND;
        const DeviceNode& n = tree->nodes[static_cast<size_t>(node)];
        object->instanceId = n.instanceId;
        // A disk's own name is a block device name, so the presence check later needs the name of
        // the USB device above it.
        object->usbName =
            n.kind == DeviceKind::Disk ? tree->nodes[static_cast<size_t>(n.parent)].name : n.name;
        object->kind = n.kind == DeviceKind::Controller ? OpenKind::Controller
                       : n.kind == DeviceKind::Hub      ? OpenKind::Hub
                       : n.kind == DeviceKind::Disk     ? OpenKind::Disk
                                                        : OpenKind::Disk;
        // Plain USB devices and the tree's root cannot be opened. Returning before the handle is
        // inserted lets the object simply be freed.
        if (n.kind == DeviceKind::UsbDevice || n.kind == DeviceKind::Root)
            return ERROR_FILE_NOT_FOUND;
    }
    out = InsertHandle(std::move(object));
    return 0;
}

} // namespace win32

using win32::Fail;

// Lists interface paths only, so DIGCF_DEVICEINTERFACE is required, along with either a class or
// DIGCF_ALLCLASSES. A class other than the three known ones gives a valid but empty list, not an
// error.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags) {
    if (!(Flags & DIGCF_DEVICEINTERFACE) || (!ClassGuid && !(Flags & DIGCF_ALLCLASSES))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto tree = win32::FreshTree();
    auto list = std::make_shared<win32::DeviceInfoList>();
    if (ClassGuid)
        list->guid = *ClassGuid;
    for (const win32::DeviceNode& node : tree->nodes) {
        // Without a class, a node is wanted when it has an interface path at all.
        const bool wanted = ClassGuid ? (win32::SameGuid(*ClassGuid, GUID_DEVINTERFACE_USB_HOST_CONTROLLER) &&
                                         node.kind == win32::DeviceKind::Controller) ||
                                            (win32::SameGuid(*ClassGuid, GUID_DEVINTERFACE_USB_HUB) &&
                                             node.kind == win32::DeviceKind::Hub) ||
                                            (win32::SameGuid(*ClassGuid, GUID_DEVINTERFACE_DISK) &&
                                             node.kind == win32::DeviceKind::Disk)
                                      : !node.InterfacePath().empty();
        // A non-empty Enumerator narrows the list to the device with exactly that instance id,
        // ignoring case; a prefix such as "USB" does not match.
        if (!wanted || (Enumerator && *Enumerator && !win32::EqualsNoCase(node.instanceId, Enumerator)))
            continue;
        list->paths.push_back(node.InterfacePath());
    }
    SetLastError(0);
    return win32::InsertHandle(std::move(list));
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA, const GUID* InterfaceClassGuid,
                                 DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    auto list = win32::LookupList(DeviceInfoSet);
    if (!list)
        return FALSE;
    if (!DeviceInterfaceData || !InterfaceClassGuid)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // ERROR_NO_MORE_ITEMS is the normal end of an enumeration, reached by raising the index from 0
    // until the call fails. Asking for another class than the list was made for ends the same way.
    if (!win32::SameGuid(*InterfaceClassGuid, list->guid) || MemberIndex >= list->paths.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    DeviceInterfaceData->InterfaceClassGuid = *InterfaceClassGuid;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    // The index travels to the detail call in this field, raised by one so that a zeroed record is
    // not taken for the first member: member 0 is stored as 1 and read back as paths[0].
    DeviceInterfaceData->Reserved = MemberIndex + 1;
    return TRUE;
}

// Meant to be called twice: once without a buffer to learn the size, then with one. The interface
// record must come from an enumeration of the same list, since it carries only a position.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA) {
    auto list = win32::LookupList(DeviceInfoSet);
    if (!list)
        return FALSE;
    if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    const ULONG_PTR at = DeviceInterfaceData->Reserved;
    if (at < 1 || at > list->paths.size())
        return Fail(ERROR_INVALID_PARAMETER);
    const std::wstring& path = list->paths[at - 1];
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                            (path.size() + 1) * sizeof(WCHAR));
    // Set before the buffer is checked, because the sizing call is expected to fail and still
    // needs the number.
    if (RequiredSize)
        *RequiredSize = needed;
    // No buffer with size 0 is the sizing call and gives ERROR_INSUFFICIENT_BUFFER; no buffer with
    // a nonzero size is a caller's mistake and gets a different error.
    if (!DeviceInterfaceDetailData)
        return Fail(DeviceInterfaceDetailDataSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
    // cbSize is the size of the fixed structure, not of the whole buffer, which is passed
    // separately.
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (DeviceInterfaceDetailDataSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    // The type check keeps this call from closing a handle that is not a device list.
    if (!win32::LookupList(DeviceInfoSet))
        return FALSE;
    win32::RemoveHandle(DeviceInfoSet);
    return TRUE;
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, const WCHAR* pDeviceID, ULONG ulFlags) {
    if (!pdnDevInst)
        return CR_INVALID_POINTER;
    *pdnDevInst = 0;
    if (ulFlags & ~CM_LOCATE_DEVNODE_PHANTOM)
        return CR_INVALID_FLAG;
    // Refreshes the cached tree, so the child, sibling and parent calls that follow walk what is
    // plugged in now.
    auto tree = win32::FreshTree();
    // A null or empty id means the root, which is node 0.
    const int node = pDeviceID && *pDeviceID ? tree->Find(pDeviceID) : 0;
    if (node < 0)
        return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = win32::NumberOf(tree->nodes[static_cast<size_t>(node)].instanceId);
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    return win32::Relative(pdnDevInst, dnDevInst, ulFlags, 0);
}

CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    return win32::Relative(pdnDevInst, dnDevInst, ulFlags, 1);
}

CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    return win32::Relative(pdnDevInst, dnDevInst, ulFlags, 2);
}

CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
    if (!Buffer)
        return CR_INVALID_POINTER;
    if (ulFlags)
        return CR_INVALID_FLAG;
    auto tree = win32::CurrentTree();
    const int node = win32::NodeOf(*tree, dnDevInst);
    if (node < 0)
        return CR_INVALID_DEVNODE;
    const std::wstring& id = tree->nodes[static_cast<size_t>(node)].instanceId;
    // BufferLen counts characters, with the null included, whereas the property call below counts
    // bytes.
    if (BufferLen < id.size() + 1)
        return CR_BUFFER_SMALL;
    std::memcpy(Buffer, id.c_str(), (id.size() + 1) * sizeof(WCHAR));
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                            PVOID Buffer, PULONG pulLength, ULONG ulFlags) {
    if (!pulLength)
        return CR_INVALID_POINTER;
    if (ulFlags)
        return CR_INVALID_FLAG;
    auto tree = win32::CurrentTree();
    const int node = win32::NodeOf(*tree, dnDevInst);
    if (node < 0)
        return CR_INVALID_DEVNODE;
    const win32::DeviceNode& n = tree->nodes[static_cast<size_t>(node)];
    std::wstring value;
    switch (ulProperty) {
    case CM_DRP_DRIVER:
        value = n.driverKey;
        break;
    case CM_DRP_DEVICEDESC:
        value = n.description;
        break;
    case CM_DRP_HARDWAREID:
        // The hardware id is the instance id without its last part: "USB\VID_05E3&PID_0617\1-2"
        // gives "USB\VID_05E3&PID_0617". An id without a backslash is kept whole, as substr then
        // runs to the end.
        value = n.instanceId.substr(0, n.instanceId.rfind(L'\\'));
        break;
    default:
        return CR_INVALID_PROPERTY;
    }
    if (value.empty())
        return CR_NO_SUCH_VALUE;
    const ULONG needed = static_cast<ULONG>((value.size() + 1) * sizeof(WCHAR));
    if (pulRegDataType)
        *pulRegDataType = 1; // REG_SZ
    // pulLength is the buffer's size on entry and the needed size on return, in bytes. A null
    // buffer is the sizing call; the type has been stored by then, so one such call yields both.
    if (!Buffer || *pulLength < needed) {
        *pulLength = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(Buffer, value.c_str(), needed);
    *pulLength = needed;
    return CR_SUCCESS;
}

// Volumes are answered from the mount table at each call. Devices are first checked for presence
// and then found again in the tree by instance id, and the kind fixed at opening decides which
// controls are known.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
    if (lpBytesReturned)
        *lpBytesReturned = 0;
    auto base = win32::LookupHandle(hDevice);
    if (!base)
        return FALSE;
    auto object = std::dynamic_pointer_cast<win32::DeviceObject>(base);
    if (!object)
        return Fail(ERROR_INVALID_FUNCTION);
    if (lpOverlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    if (object->kind == win32::OpenKind::Volume) {
        if (dwIoControlCode != IOCTL_STORAGE_GET_DEVICE_NUMBER)
            return Fail(ERROR_INVALID_FUNCTION);
        DWORD number = 0, partition = 0;
        if (!win32::VolumeDiskNumber(object->posixRoot, number, partition))
            return Fail(ERROR_INVALID_FUNCTION);
        return win32::PutDeviceNumber(lpOutBuffer, nOutBufferSize, lpBytesReturned, number, partition);
    }
    // Asked apart from the tree because the cached snapshot may still list a device that has since
    // been unplugged.
    if (!win32::UsbDevicePresent(object->usbName))
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    auto tree = win32::CurrentTree();
    int node = tree->Find(object->instanceId);
    // The cached snapshot may have been read while the device was away, so a miss is tried once
    // more on a fresh one before the device is reported as gone.
    if (node < 0) {
        tree = win32::FreshTree();
        node = tree->Find(object->instanceId);
    }
    if (node < 0)
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    const win32::DeviceNode& n = tree->nodes[static_cast<size_t>(node)];
    switch (object->kind) {
    case win32::OpenKind::Controller: {
        if (dwIoControlCode != IOCTL_USB_GET_ROOT_HUB_NAME)
            return Fail(ERROR_INVALID_FUNCTION);
        // A controller's first child is its root hub, whose name is the answer below; from there a
        // caller opens the hub and goes on port by port.
        if (n.children.empty())
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        auto* record = static_cast<USB_ROOT_HUB_NAME*>(lpOutBuffer);
        return win32::PutNamed(record, nOutBufferSize, record ? record->RootHubName : nullptr,
                               tree->nodes[static_cast<size_t>(n.children.front())].HubName(),
                               lpBytesReturned);
    }
    case win32::OpenKind::Hub:
        return win32::HubControl(*tree, node, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                 nOutBufferSize, lpBytesReturned);
    case win32::OpenKind::Disk:
        if (dwIoControlCode != IOCTL_STORAGE_GET_DEVICE_NUMBER)
            return Fail(ERROR_INVALID_FUNCTION);
        // Partition 0 stands for the whole disk; a volume handle reports the partition found for
        // its folder instead.
        return win32::PutDeviceNumber(lpOutBuffer, nOutBufferSize, lpBytesReturned, n.number, 0);
    default:
        return Fail(ERROR_INVALID_FUNCTION);
    }
}
