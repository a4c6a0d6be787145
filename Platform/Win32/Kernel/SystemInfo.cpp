#include "SystemInfo.h"

#include "ProcessInfo.h"

#include "Handles.h"
#include "LastError.h"
#include "MachineRecord.h"
#include "Modules.h"
#include "Places.h"
#include "Text.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

using win32::Machine;

template <class Info> void FillVersion(Info& info) {
    const auto& m = Machine();
    info.dwMajorVersion = m.majorVersion;
    info.dwMinorVersion = m.minorVersion;
    info.dwBuildNumber = m.buildNumber;
    info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    size_t n = std::min(m.csdVersion.size(), static_cast<size_t>(127));
    wmemcpy(info.szCSDVersion, m.csdVersion.data(), n);
    info.szCSDVersion[n] = L'\0';
}

void FillVersionEx(OSVERSIONINFOEXW& info) {
    const auto& m = Machine();
    info.wServicePackMajor = m.servicePackMajor;
    info.wServicePackMinor = m.servicePackMinor;
    info.wSuiteMask = m.suiteMask;
    info.wProductType = m.productType;
    info.wReserved = 0;
}

bool Test(BYTE condition, DWORD current, DWORD wanted) {
    switch (condition) {
    case VER_EQUAL:
        return current == wanted;
    case VER_GREATER:
        return current > wanted;
    case VER_GREATER_EQUAL:
        return current >= wanted;
    case VER_LESS:
        return current < wanted;
    case VER_LESS_EQUAL:
        return current <= wanted;
    default:
        return false;
    }
}

BYTE ConditionOf(DWORDLONG mask, DWORD typeBit) {
    int slot = __builtin_ctz(typeBit);
    return static_cast<BYTE>((mask >> (slot * 3)) & 7);
}

unsigned Processors() {
    if (Machine().numberOfProcessors)
        return Machine().numberOfProcessors;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

void FillSystemInfo(LPSYSTEM_INFO info, bool native) {
    *info = SYSTEM_INFO{};
    const bool x86 = Machine().wow64 && !native;
    info->wProcessorArchitecture = x86 ? PROCESSOR_ARCHITECTURE_INTEL : PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(static_cast<uintptr_t>(x86 ? 0x7FFEFFFFull : 0x7FFFFFFEFFFFull));
    unsigned n = Processors();
    // An x86 program sees at most 32 processors.
    if (x86 && n > 32)
        n = 32;
    info->dwNumberOfProcessors = n;
    info->dwActiveProcessorMask = n >= sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << n) - 1;
    info->dwProcessorType = x86 ? PROCESSOR_INTEL_PENTIUM : PROCESSOR_AMD_X8664;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = 0x9E0A;
}

ULONGLONG ResidentBytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long size = 0, resident = 0;
    int n = fscanf(f, "%llu %llu", &size, &resident);
    fclose(f);
    return n == 2 ? resident * static_cast<ULONGLONG>(sysconf(_SC_PAGESIZE)) : 0;
}

// Copies a name into a caller's buffer of *size characters (terminator included).
bool CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD size, DWORD shortError) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(shortError);
        return false;
    }
    wmemcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

const bool kRegistered =
    win32::RegisterSystemProc(L"ntdll.dll", "RtlGetVersion", &RtlGetVersion) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetVersionExW", &GetVersionExW) &&
    win32::RegisterSystemProc(L"kernel32.dll", "VerifyVersionInfoW", &VerifyVersionInfoW) &&
    win32::RegisterSystemProc(L"kernel32.dll", "VerSetConditionMask", &VerSetConditionMask) &&
    win32::RegisterSystemProc(L"kernel32.dll", "IsWow64Process", &IsWow64Process) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetSystemInfo", &GetSystemInfo) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetNativeSystemInfo", &GetNativeSystemInfo) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GlobalMemoryStatusEx", &GlobalMemoryStatusEx) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetComputerNameW", &GetComputerNameW) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetSystemFirmwareTable", &GetSystemFirmwareTable) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetUserDefaultUILanguage", &GetUserDefaultUILanguage) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetSystemDefaultUILanguage", &GetSystemDefaultUILanguage) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetUserDefaultLangID", &GetUserDefaultLangID) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetSystemDefaultLangID", &GetSystemDefaultLangID) &&
    win32::RegisterSystemProc(L"kernel32.dll", "GetUserDefaultLCID", &GetUserDefaultLCID) &&
    win32::RegisterSystemProc(L"advapi32.dll", "GetUserNameW", &GetUserNameW) &&
    win32::RegisterSystemProc(L"user32.dll", "GetSystemMetrics", &GetSystemMetrics);

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
    if (!lpVersionInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (Machine().versionQueryFails) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    FillVersion(*lpVersionInformation);
    if (size == sizeof(OSVERSIONINFOEXW))
        FillVersionEx(*reinterpret_cast<LPOSVERSIONINFOEXW>(lpVersionInformation));
    return TRUE;
}

extern "C" NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation) {
    if (!lpVersionInformation)
        return STATUS_INVALID_PARAMETER;
    DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(RTL_OSVERSIONINFOW) && size != sizeof(RTL_OSVERSIONINFOEXW))
        return STATUS_INVALID_PARAMETER;
    if (Machine().versionQueryFails)
        return STATUS_UNSUCCESSFUL;
    FillVersion(*lpVersionInformation);
    if (size == sizeof(RTL_OSVERSIONINFOEXW))
        FillVersionEx(*reinterpret_cast<PRTL_OSVERSIONINFOEXW>(lpVersionInformation));
    return STATUS_SUCCESS;
}

ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
    if (!TypeMask || !Condition)
        return ConditionMask;
    Condition &= 7;
    for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1)
        if (TypeMask & bit)
            ConditionMask |= static_cast<ULONGLONG>(Condition) << (__builtin_ctz(bit) * 3);
    return ConditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                        DWORDLONG dwlConditionMask) {
    if (!lpVersionInformation || !dwTypeMask || !dwlConditionMask) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return FALSE;
    }
    const auto& m = Machine();
    const auto& want = *lpVersionInformation;
    for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1)
        if ((dwTypeMask & bit) && !ConditionOf(dwlConditionMask, bit)) {
            SetLastError(ERROR_BAD_ARGUMENTS);
            return FALSE;
        }
    bool ok = true;
    // The version numbers are one hierarchy: 10.0 is at least 6.3 whatever 0 and 3 say.
    const struct {
        DWORD bit;
        DWORD current, wanted;
    } hierarchy[] = {
        {VER_MAJORVERSION, m.majorVersion, want.dwMajorVersion},
        {VER_MINORVERSION, m.minorVersion, want.dwMinorVersion},
        {VER_SERVICEPACKMAJOR, m.servicePackMajor, want.wServicePackMajor},
        {VER_SERVICEPACKMINOR, m.servicePackMinor, want.wServicePackMinor},
    };
    bool decided = false;
    for (const auto& level : hierarchy) {
        if (!(dwTypeMask & level.bit) || level.current == level.wanted)
            continue;
        ok = Test(ConditionOf(dwlConditionMask, level.bit), level.current, level.wanted);
        decided = true;
        break;
    }
    if (!decided)
        for (const auto& level : hierarchy)
            if (dwTypeMask & level.bit)
                ok = ok && Test(ConditionOf(dwlConditionMask, level.bit), level.current, level.wanted);
    if (dwTypeMask & VER_BUILDNUMBER)
        ok = ok && Test(ConditionOf(dwlConditionMask, VER_BUILDNUMBER), m.buildNumber, want.dwBuildNumber);
    if (dwTypeMask & VER_PLATFORMID)
        ok = ok &&
             Test(ConditionOf(dwlConditionMask, VER_PLATFORMID), VER_PLATFORM_WIN32_NT, want.dwPlatformId);
    if (dwTypeMask & VER_PRODUCT_TYPE)
        ok = ok && Test(ConditionOf(dwlConditionMask, VER_PRODUCT_TYPE), m.productType, want.wProductType);
    if (dwTypeMask & VER_SUITENAME) {
        BYTE how = ConditionOf(dwlConditionMask, VER_SUITENAME);
        WORD have = m.suiteMask & want.wSuiteMask;
        ok = ok && (how == VER_OR ? have != 0 : have == want.wSuiteMask);
    }
    if (!ok) {
        SetLastError(ERROR_OLD_WIN_VERSION);
        return FALSE;
    }
    return TRUE;
}

BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
    if (!Wow64Process) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every process of the system is the same program kind, so any process handle
    // answers the record.
    if (hProcess != GetCurrentProcess() &&
        !win32::LookupHandleAs<win32::KernelObject>(hProcess, win32::ObjectKind::Process))
        return FALSE;
    *Wow64Process = Machine().wow64 ? TRUE : FALSE;
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
    if (lpSystemInfo)
        FillSystemInfo(lpSystemInfo, false);
}

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
    if (lpSystemInfo)
        FillSystemInfo(lpSystemInfo, true);
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
    if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct sysinfo si = {};
    sysinfo(&si);
    const ULONGLONG unit = si.mem_unit ? si.mem_unit : 1;
    const auto& m = Machine();
    ULONGLONG totalPhys = m.totalPhysicalMemory.value_or(si.totalram * unit);
    ULONGLONG availPhys = m.availablePhysicalMemory.value_or((si.freeram + si.bufferram) * unit);
    if (availPhys > totalPhys)
        availPhys = totalPhys;
    ULONGLONG swapTotal = si.totalswap * unit, swapFree = si.freeswap * unit;
    ULONGLONG totalVirtual = m.wow64 ? 0x7FFE0000ull : 0x7FFFFFFE0000ull;
    ULONGLONG used = ResidentBytes();
    lpBuffer->dwMemoryLoad = totalPhys ? static_cast<DWORD>(100 - availPhys * 100 / totalPhys) : 0;
    lpBuffer->ullTotalPhys = totalPhys;
    lpBuffer->ullAvailPhys = availPhys;
    lpBuffer->ullTotalPageFile = totalPhys + swapTotal;
    lpBuffer->ullAvailPageFile = availPhys + swapFree;
    lpBuffer->ullTotalVirtual = totalVirtual;
    lpBuffer->ullAvailVirtual = win32test::AvailableVirtualMemoryOverride().value_or(
        used < totalVirtual ? totalVirtual - used : 0);
    lpBuffer->ullAvailExtendedVirtual = 0;
    return TRUE;
}

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    const std::wstring& name = Machine().computerName;
    if (!CopyName(name, lpBuffer, nSize, ERROR_BUFFER_OVERFLOW))
        return FALSE;
    *nSize = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
    std::wstring name = win32::Utf8ToWide(win32::Places().userName);
    if (!CopyName(name, lpBuffer, pcbBuffer, ERROR_INSUFFICIENT_BUFFER))
        return FALSE;
    *pcbBuffer = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

LANGID GetUserDefaultUILanguage() {
    return Machine().userUiLanguage;
}
LANGID GetSystemDefaultUILanguage() {
    return Machine().systemUiLanguage;
}
LANGID GetUserDefaultLangID() {
    return Machine().userDefaultLangId;
}
LANGID GetSystemDefaultLangID() {
    return Machine().systemDefaultLangId;
}
// The default sort order (0) leaves an LCID equal to its language id.
LCID GetUserDefaultLCID() {
    return Machine().userDefaultLangId;
}
LCID GetSystemDefaultLCID() {
    return Machine().systemDefaultLangId;
}

// Weak, so that the window model's full definition takes its place in the library.
__attribute__((weak)) int GetSystemMetrics(int nIndex) {
    return 0;
}

UINT GetSystemFirmwareTable(DWORD FirmwareTableProviderSignature, DWORD, PVOID pFirmwareTableBuffer,
                            DWORD BufferSize) {
    if (FirmwareTableProviderSignature != RSMB_PROVIDER_SIGNATURE) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    const auto& table = Machine().smbiosTable;
    if (!table) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
    }
    const uint32_t length = static_cast<uint32_t>(table->size());
    const UINT needed = 8 + length;
    if (!pFirmwareTableBuffer || BufferSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return needed;
    }
    auto* out = static_cast<uint8_t*>(pFirmwareTableBuffer);
    out[0] = 0; // Used20CallingMethod
    out[1] = 3; // SMBIOS major version
    out[2] = 0; // minor version
    out[3] = 0; // DMI revision
    memcpy(out + 4, &length, 4);
    if (length)
        memcpy(out + 8, table->data(), length);
    return needed;
}
