// Machine questions of TelvaUtils: disks, shell folders, the Windows version, adapters,
// memory and WOW64.
#include "TelvaUtils.h"

#include "TelvaDebugLog.h"

#include "Files.h"
#include "IpHelper.h"
#include "LastError.h"
#include "Modules.h"
#include "NetworkList.h"
#include "NetworkState.h"
#include "Registry.h"
#include "SystemInfo.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Closes a registry key on every path.
class RegKey {
public:
    RegKey() = default;
    ~RegKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool Open(HKEY root, LPCWSTR path) {
        return RegOpenKeyExW(root, path, 0, KEY_READ, &m_key) == ERROR_SUCCESS;
    }
    // A REG_SZ or REG_EXPAND_SZ value of at most 2048 bytes.
    bool ReadText(LPCWSTR name, CString& text) const {
        wchar_t data[2048 / sizeof(wchar_t) + 1] = {}; // zero-filled, one more unit: always terminated
        DWORD type = 0, size = 2048;
        if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        text = data;
        return true;
    }

private:
    HKEY m_key = nullptr;
};

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The version record, read once per process.
struct VersionCache {
    std::mutex lock;
    bool filled = false;
    OSVERSIONINFOEXW info{};
};

VersionCache& Version() {
    static VersionCache* cache = new VersionCache; // read by threads that may outlive static destruction
    return *cache;
}

OSVERSIONINFOEXW CachedVersion() {
    std::lock_guard guard(Version().lock);
    return Version().info;
}

bool ReadFreeBytes(const CString& path, ULONGLONG& freeForCaller, ULONGLONG& total) {
    ULARGE_INTEGER available{}, size{}, free{};
    if (!GetDiskFreeSpaceExW(path.GetString(), &available, &size, &free))
        return false;
    freeForCaller = available.QuadPart;
    total = size.QuadPart;
    return true;
}

} // namespace

namespace telvatest {
void ResetTelvaUtilsVersionCache() {
    std::lock_guard guard(Version().lock);
    Version().filled = false;
    Version().info = OSVERSIONINFOEXW{};
}
} // namespace telvatest

// ---- Disks

bool TelvaUtils::LocalDiskSizeAvailByPercentage(int percent, const CString& path) {
    ULONGLONG freeBytes = 0, total = 0;
    if (path.IsEmpty() || percent == 0 || !ReadFreeBytes(path, freeBytes, total))
        return true;
    const LONGLONG reserve = static_cast<LONGLONG>(percent) * static_cast<LONGLONG>(total) / 100;
    if (static_cast<LONGLONG>(freeBytes) <= reserve) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"TelvaUtils::LocalDiskSizeAvailByPercentage(%s) disk size (%lld) not enough (ReservedSize=%lld) "
            L"unReservedPercentage(%d)",
            path, static_cast<LONGLONG>(freeBytes), reserve, percent);
        return false;
    }
    return true;
}

bool TelvaUtils::LocalDiskSizeAvail(const CString& path, LONGLONG reserve) {
    ULONGLONG freeBytes = 0, total = 0;
    if (path.IsEmpty() || !ReadFreeBytes(path, freeBytes, total))
        return true;
    if (static_cast<LONGLONG>(freeBytes) <= reserve) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"TelvaUtils::LocalDiskSizeAvail(%s) disk size (%lld) not enough (ReservedSize=%lld)", path,
                  static_cast<LONGLONG>(freeBytes), reserve);
        return false;
    }
    return true;
}

bool TelvaUtils::GetDiskFreeSpace(LONGLONG* freeBytes, const CString& path) {
    if (!freeBytes)
        return false;
    ULONGLONG available = 0, total = 0;
    if (ReadFreeBytes(path, available, total)) {
        *freeBytes = static_cast<LONGLONG>(available);
        return true;
    }
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceW(path.GetString(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        *freeBytes =
            static_cast<LONGLONG>(static_cast<ULONGLONG>(freeClusters) * sectorsPerCluster * bytesPerSector);
    else
        *freeBytes = 0;
    return true;
}

// ---- Shell folders

bool TelvaUtils::GetDownloadsFolder(CString& folder) {
    folder.Empty();
    RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, kShellFolders))
        return false;
    if (!key.ReadText(L"{374DE290-123F-4565-9164-39C4925E467B}", folder) || folder.IsEmpty()) {
        folder.Empty();
        if (!key.ReadText(L"Personal", folder) || folder.IsEmpty()) {
            folder.Empty();
            return false;
        }
        if (folder[folder.GetLength() - 1] != L'\\')
            folder += L'\\';
        folder += L"Downloads";
    }
    return !folder.IsEmpty();
}

bool TelvaUtils::GetLocalAppDataFolder(CString& folder) {
    folder.Empty();
    RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, kShellFolders) || !key.ReadText(L"Local AppData", folder)) {
        folder.Empty();
        return false;
    }
    return !folder.IsEmpty();
}

// ---- The Windows version

bool TelvaUtils::GetOSVersion() {
    {
        std::lock_guard guard(Version().lock);
        if (Version().filled)
            return true;
    }
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)))
        return false;
    // Without a manifest naming it, Windows 8.1 and later report 6.2; the minor version is
    // found by asking for ever higher ones.
    if (info.dwMajorVersion == 6 && info.dwMinorVersion == 2) {
        for (DWORD minor = 2; minor < 100; ++minor) {
            OSVERSIONINFOEXW wanted{};
            wanted.dwOSVersionInfoSize = sizeof(wanted);
            wanted.dwPlatformId = info.dwPlatformId;
            wanted.dwMajorVersion = 6;
            wanted.dwMinorVersion = minor;
            ULONGLONG condition = 0;
            condition = VerSetConditionMask(condition, VER_PLATFORMID, VER_EQUAL);
            condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
            condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
            if (!VerifyVersionInfoW(&wanted, VER_PLATFORMID | VER_MAJORVERSION | VER_MINORVERSION, condition))
                break;
            info.dwMinorVersion = minor;
        }
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetOSVersion (%d)(%d)(%d)(%d)", info.wProductType,
              info.dwPlatformId, info.dwMinorVersion, info.dwMajorVersion);
    std::lock_guard guard(Version().lock);
    Version().info = info;
    Version().filled = true;
    return true;
}

OSVERSIONINFOEXW TelvaUtils::GetCachedOSVersion() {
    return CachedVersion();
}

bool TelvaUtils::IsVistaOrLater() {
    if (!GetOSVersion())
        return false;
    const OSVERSIONINFOEXW info = CachedVersion();
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 5;
}

bool TelvaUtils::IsWin10Later() {
    // Windows 10 brought the Quick Access shell class.
    HKEY key = nullptr;
    const bool present = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{679f85cb-0220-4080-b29b-5540cc05aab6}", 0,
                                       KEY_READ, &key) == ERROR_SUCCESS;
    if (present)
        RegCloseKey(key);
    TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::IsWin10Later(%d)", present ? 1 : 0);
    return present;
}

bool TelvaUtils::IsWin11() {
    return IsWin10Later() && GetCurrentBuildNumber() > 21999;
}

DWORD TelvaUtils::GetCurrentBuildNumber() {
    if (!GetOSVersion())
        return 0;
    const OSVERSIONINFOEXW info = CachedVersion();
    if (info.dwMajorVersion != 6 || !IsWin10Later())
        return info.dwBuildNumber;
    RegKey key;
    CString build;
    if (!key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion") ||
        !key.ReadText(L"CurrentBuildNumber", build))
        return 0;
    return static_cast<DWORD>(_wtol(build.GetString()));
}

int TelvaUtils::CompareOSVersion(const CString& version) {
    if (version.IsEmpty() || version.Find(L'.') < 0 || !GetOSVersion())
        return 0;
    const int firstDot = version.Find(L'.');
    const LONG major = _wtol(version.Left(firstDot).GetString());
    const CString rest = version.Mid(firstDot + 1);
    const LONG minor = _wtol(rest.GetString());
    const int secondDot = rest.Find(L'.');
    const LONG build = secondDot < 0 ? 0 : _wtol(rest.Mid(secondDot + 1).GetString());

    const OSVERSIONINFOEXW info = CachedVersion();
    DWORD runningMajor = info.dwMajorVersion, runningMinor = info.dwMinorVersion;
    if (runningMajor == 6 && IsWin10Later()) {
        runningMajor = 10;
        runningMinor = 0;
    }
    const LONGLONG rMajor = runningMajor, rMinor = runningMinor;
    if (rMajor != major)
        return rMajor > major ? 1 : -1;
    if (rMinor != minor)
        return rMinor > minor ? 1 : -1;
    if (build >= 1) {
        const DWORD current = GetCurrentBuildNumber();
        if (current != 0 && static_cast<LONGLONG>(current) < build)
            return -1;
    }
    return 0;
}

void TelvaUtils::GetOSName(CString& name) {
    name.Empty();
    if (!GetOSVersion())
        return;
    const OSVERSIONINFOEXW info = CachedVersion();
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
    if (major == 5 && minor == 0) {
        name = L"Windows 2000";
    } else if (major == 5 && minor == 1) {
        name = L"Windows XP";
    } else if (major == 5 && minor == 2) {
        if (workstation && system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            name = L"Windows XP Professional x64 Edition";
        else if (info.wSuiteMask & VER_SUITE_WH_SERVER)
            name = L"Windows Home Server";
        else if (GetSystemMetrics(SM_SERVERR2) != 0)
            name = L"Windows Server 2003 R2";
        else
            name = L"Windows Server 2003";
    } else if (major == 6 && minor == 0) {
        name = workstation ? L"Windows Vista" : L"Windows Server 2008";
    } else if (major == 6 && minor == 1) {
        name = workstation ? L"Windows 7" : L"Windows Server 2008 R2";
    } else if (major == 6 && (minor == 2 || minor == 3)) {
        if (IsWin10Later())
            name = GetCurrentBuildNumber() < 22000 ? L"Windows 10" : L"Windows 11";
        else if (minor == 2)
            name = workstation ? L"Windows 8" : L"Windows Server 2012";
        else if (workstation)
            name = L"Windows 8.1";
    }
}

CString TelvaUtils::GetFileSysName(const CString& path) {
    if (path.GetLength() < 2 || path[1] != L':')
        return CString();
    const CString root = path.Left(2) + L"\\";
    wchar_t fileSystem[261] = {};
    if (!GetVolumeInformationW(root.GetString(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 261)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetFileSysName GetVolumeInformation failed(%d)",
                  GetLastError());
        return CString();
    }
    return fileSystem;
}

// ---- Adapter, memory, WOW64

bool TelvaUtils::GetMACaddress(BYTE* buffer, DWORD& size) {
    if (!buffer || size == 0)
        return false;
    memset(buffer, 0, size);
    ULONG length = 0;
    DWORD result = GetAdaptersInfo(nullptr, &length);
    if (result != ERROR_BUFFER_OVERFLOW) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetMACaddress GetAdaptersInfo failed(%d)", result);
        return false;
    }
    struct FreeBlock {
        void operator()(void* p) const { free(p); }
    };
    std::unique_ptr<IP_ADAPTER_INFO, FreeBlock> adapters(static_cast<IP_ADAPTER_INFO*>(malloc(length)));
    if (!adapters) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetMACaddress Failed to allocate buffer(%d)",
                  GetLastError());
        return false;
    }
    result = GetAdaptersInfo(adapters.get(), &length);
    if (result != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetMACaddress GetAdaptersInfo failed(%d)", result);
        return false;
    }
    for (const IP_ADAPTER_INFO* a = adapters.get(); a; a = a->Next) {
        if (a->AddressLength == 0)
            continue;
        if (a->AddressLength > size)
            return false;
        memcpy(buffer, a->Address, a->AddressLength);
        size = a->AddressLength;
        return true;
    }
    return false;
}

BOOL TelvaUtils::GetAvailableVirtualMemSize(ULONGLONG& available, ULONGLONG& total) {
    available = 0;
    total = 0;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return FALSE;
    TELVA_LOG(TELVA_LOG_INFO,
              L"TelvaUtils::GetAvailableVirtualMemSize Physical(%lld/%lld) Virtual(%lld/%lld)",
              status.ullAvailPhys, status.ullTotalPhys, status.ullTotalVirtual, status.ullAvailVirtual);
    available = status.ullAvailVirtual;
    total = status.ullTotalVirtual;
    return TRUE;
}

int TelvaUtils::IsWow64(BOOL& flag) {
    using IsWow64ProcessFn = BOOL (*)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    const auto isWow64Process =
        kernel ? reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel, "IsWow64Process")) : nullptr;
    BOOL answer = FALSE;
    if (isWow64Process && isWow64Process(GetCurrentProcess(), &answer)) {
        flag = answer;
        TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::IsWow64(%d)", answer);
        return 0;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::IsWow64 Failed(%d)", GetLastError());
    return -1;
}

BOOL TelvaUtils::IsConnectionAlive() {
    DWORD flags = 0;
    if (IsNetworkAlive(&flags) && InternetGetConnectedState(&flags, 0))
        return TRUE;
    const DWORD probeError = GetLastError();
    // The apartment is left initialised: the calling thread keeps asking.
    CoInitialize(nullptr);
    INetworkListManager* manager = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                  reinterpret_cast<void**>(&manager));
    if (FAILED(hr) || !manager) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::IsConnectionAlive CoCreateInstance failed(%x)", hr);
        SetLastError(probeError);
        return FALSE;
    }
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    hr = manager->GetConnectivity(&connectivity);
    manager->Release();
    if (FAILED(hr)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::IsConnectionAlive GetConnectivity failed(%x)", hr);
        SetLastError(probeError);
        return FALSE;
    }
    // Connected, unless disconnected or without traffic on both protocols.
    const bool alive = connectivity != NLM_CONNECTIVITY_DISCONNECTED &&
                       connectivity != (NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC);
    if (!alive)
        SetLastError(probeError);
    return alive ? TRUE : FALSE;
}
