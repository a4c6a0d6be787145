// The one record that answers the machine questions (Windows version, code page, drives,
// adapters, memory...). Tests set it through MachineRecordForTest(); a reset returns the
// defaults: Windows 10 build 19045, an x86 program under WOW64, code page UTF-8.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

struct DriveRecord {
    UINT type = 3;                     // DRIVE_FIXED
    std::wstring fileSystem = L"NTFS"; // as GetVolumeInformationW names it
    std::wstring label;
    DWORD serial = 0x1234ABCD;
    // The volume's size and free space; none: the file system's behind the drive's folder.
    std::optional<ULONGLONG> totalBytes;
    std::optional<ULONGLONG> freeBytes;
    // The error the free-space query on the drive fails with (0: it answers).
    DWORD spaceError = 0;
};

struct AdapterRecord {
    std::string name; // interface name
    std::wstring description;
    std::vector<uint8_t> mac; // usually 6 bytes
    std::string ipAddress;    // dotted IPv4, "0.0.0.0" for none
    std::string ipMask;
    std::string gateway;
    // Interfaces that a UDP socket's interface list marks loopback or point-to-point.
    bool loopback = false;
    bool pointToPoint = false;
};

struct MachineRecord {
    DWORD majorVersion = 10;
    DWORD minorVersion = 0;
    DWORD buildNumber = 19045;
    WORD servicePackMajor = 0;
    WORD servicePackMinor = 0;
    std::wstring csdVersion;
    BYTE productType = 1; // VER_NT_WORKSTATION
    std::wstring productName = L"Windows 10 Pro";
    std::wstring displayVersion = L"22H2";
    DWORD updateBuildRevision = 3803; // the registry's UBR: 19045.3803
    WORD suiteMask = 0x0100;          // VER_SUITE_SINGLEUSERTS, as a desktop edition
    std::wstring internetExplorerVersion = L"11.0.19041.3636";
    bool wow64 = true;              // the x86 client on 64-bit Windows
    bool versionQueryFails = false; // the version query answers an error
    UINT ansiCodePage = 65001;      // CP_ACP: UTF-8, or 1252 / 936 for the lossy tests
    UINT oemCodePage = 437;
    LANGID userUiLanguage = 0x0409;
    LANGID systemUiLanguage = 0x0409;
    LANGID userDefaultLangId = 0x0409;
    LANGID systemDefaultLangId = 0x0409;
    std::wstring computerName = L"TELVA-PC";
    std::wstring defaultBrowserProgId = L"MSEdgeHTM";
    // Drive letters beyond C: and Z: that exist, with their kind.
    std::map<wchar_t, DriveRecord> drives;
    // Memory and disk figures; empty means read from the machine (sysinfo, statvfs).
    std::optional<ULONGLONG> totalPhysicalMemory;
    std::optional<ULONGLONG> availablePhysicalMemory;
    std::optional<ULONGLONG> freeDiskBytes;
    std::optional<ULONGLONG> totalDiskBytes;
    // Network adapters; when TELVA_HOME is set none of the real interfaces is listed (the
    // home's network file may give some, see HomeNetwork).
    std::optional<std::vector<AdapterRecord>> adapters;
    // The addresses a datagram to the limited broadcast address reaches while TELVA_HOME is
    // set (each as a datagram of its own at the same port); none: the home's network file's.
    std::optional<std::vector<std::string>> broadcastGroup;
    bool networkAlive = true;
    // Extra Windows environment variables (name -> value), over the derived ones.
    std::map<std::wstring, std::wstring> environment;
    DWORD numberOfProcessors = 0; // 0: the machine's count
    // The firmware's SMBIOS structure table (the raw structures, without the header that
    // GetSystemFirmwareTable puts before them); none: the firmware offers no SMBIOS.
    std::optional<std::vector<uint8_t>> smbiosTable;
    // Root certificates (PEM files) the file trust check trusts beside the system's.
    std::vector<std::string> trustedRootFiles;
};

// The current record (read-only for the product).
const MachineRecord& Machine();

// What the file "machine-network.txt" in TELVA_HOME says of the network, so that each of
// several client processes on one machine has its own adapters (loopback addresses and
// MACs of its own) and its broadcasts reach the test's clients only. One item a line:
//   adapter ADDRESS MASK MAC [NAME]     (MAC as 02:00:00:00:00:02)
//   broadcast ADDRESS [ADDRESS...]
// Lines that do not read so are skipped, and so are group addresses that are not this
// machine's (loopback or an address of one of its interfaces): a broadcast never leaves the
// machine. Read at each call (the file is small and asked for at socket builds and sends
// only); its first 64 KiB only.
struct HomeNetwork {
    bool present = false; // TELVA_HOME is set and the file is there
    std::vector<AdapterRecord> adapters;
    std::vector<std::string> broadcastGroup;
};
HomeNetwork ReadHomeNetwork();
// The adapters the machine answers with: the record's, else the home file's; none when
// TELVA_HOME is set without them; empty optional: the machine's real interfaces.
std::optional<std::vector<AdapterRecord>> ConfiguredAdapters();
// The broadcast group while TELVA_HOME is set (the record's, else the home file's, else
// none); empty optional without TELVA_HOME (broadcasts go to the real network).
std::optional<std::vector<std::string>> BroadcastGroup();

} // namespace win32

namespace win32test {
// The record tests change; ResetMachineRecord() restores the defaults.
win32::MachineRecord& MachineRecordForTest();
void ResetMachineRecord();
} // namespace win32test
