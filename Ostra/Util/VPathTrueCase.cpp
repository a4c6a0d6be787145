/*
 * Recovers the names the file system keeps for an open handle. One route takes the NT object name
 * and joins the part behind its volume to the drive of the caller's path; the other takes the
 * final NT path and looks for the drive whose device name begins it. Both answer an empty text on
 * failure, so a caller has to test for that before using the name.
 */
#include "VPathTrueCase.h"

#include "Files.h"
#include "Modules.h"
#include "SystemInfo.h"
#include "Text.h"

#include <cwchar>
#include <memory>
#include <vector>

namespace {

// Room for the longest path with its terminator after the name record.
constexpr size_t kObjectNameBytes = sizeof(OBJECT_NAME_INFORMATION) + 32768 * sizeof(WCHAR);

// Whether the device name (an NT volume) starts the final path, followed by a separator.
bool DeviceStarts(const std::wstring& finalPath, const std::wstring& device) {
    // The separator keeps "\Device\HarddiskVolume1" from matching "\Device\HarddiskVolume12\a".
    // The size test comes first so that the index behind the device name is valid.
    return !device.empty() && finalPath.size() > device.size() &&
           win32::StartsWithNoCase(finalPath, device) && finalPath[device.size()] == L'\\';
}

} // namespace

VNtQueryObjectProc VNtQueryObjectEntry() {
    static const VNtQueryObjectProc entry = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<VNtQueryObjectProc>(GetProcAddress(ntdll, "NtQueryObject")) : nullptr;
    }();
    return entry;
}

std::wstring VDisplayNameFromObject(HANDLE handle, const std::wstring& path, VNtQueryObjectProc query) {
    // Not cleared: the query fills the record it answers with, and clearing room for the
    // longest name for every look cost more than the look.
    const std::unique_ptr<BYTE[]> buffer(new BYTE[kObjectNameBytes]);
    ULONG length = 0;
    const NTSTATUS status =
        query(handle, ObjectNameInformation, buffer.get(), static_cast<ULONG>(kObjectNameBytes), &length);
    if (status != STATUS_SUCCESS)
        return {};
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.get());
    if (!info->Name.Buffer || info->Name.Length == 0)
        return {};
    const std::wstring name(info->Name.Buffer, info->Name.Length / sizeof(WCHAR));
    const std::wstring upper = win32::ToUpper(name);
    const size_t volume = upper.find(L"HARDDISKVOLUME");
    if (volume == std::wstring::npos)
        return {};
    // In "\Device\HarddiskVolume3\Docs\A.txt" this finds the separator behind the volume number,
    // so the tail is "\Docs\A.txt".
    const size_t tailStart = name.find(L'\\', volume);
    if (tailStart == std::wstring::npos)
        return {};
    const std::wstring tail = name.substr(tailStart);
    const size_t minimum = path.compare(0, 4, L"\\\\?\\") == 0 ? 6 : 2;
    // For "c:\docs\a.txt" (13 characters) and the tail "\Docs\A.txt" (11) the prefix is 2, which
    // gives "c:\Docs\A.txt". A tail as long as the path or longer would leave no drive, hence the
    // minimum.
    size_t prefix = path.size() > tail.size() ? path.size() - tail.size() : 0;
    if (prefix < minimum)
        prefix = minimum;
    return path.substr(0, std::min(prefix, path.size())) + tail;
}

std::wstring VFinalDrivePath(HANDLE handle) {
    std::vector<WCHAR> buffer(32767);
    const DWORD n =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_NT);
    // A buffer that is too small is reported as the size needed, so a count at or above the
    // capacity is a failure too.
    if (n == 0 || n >= buffer.size())
        return {};
    const std::wstring finalPath(buffer.data(), n);
    std::vector<WCHAR> drives(2048);
    const DWORD len = GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data());
    if (len == 0 || len >= drives.size())
        return {};
    // The drives come as one block of zero-terminated strings, and an empty string ends it.
    for (const WCHAR* d = drives.data(); *d; d += wcslen(d) + 1) {
        // QueryDosDeviceW wants "C:" without the backslash that the drive list carries.
        const WCHAR drive[3] = {d[0], L':', 0};
        WCHAR device[2048];
        if (QueryDosDeviceW(drive, device, 2048) == 0)
            continue;
        if (DeviceStarts(finalPath, device))
            return std::wstring(drive) + finalPath.substr(wcslen(device));
    }
    return {};
}
