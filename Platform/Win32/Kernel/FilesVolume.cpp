// Names and places (temporary files, full and current paths, long names, final paths)
// and the drive and volume questions.
#include "FileObject.h"

#include "MachineRecord.h"
#include "Places.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace win32 {

namespace {

constexpr DWORD kNtfsFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                             FILE_PERSISTENT_ACLS | FILE_SUPPORTS_SPARSE_FILES |
                             FILE_SUPPORTS_REPARSE_POINTS | FILE_SUPPORTS_HARD_LINKS |
                             FILE_SUPPORTS_EXTENDED_ATTRIBUTES;

// The drives that exist, in letter order: C: and Z:, the machine record's and the mapped ones.
std::vector<wchar_t> Drives() {
    std::vector<wchar_t> letters = {L'C', L'Z'};
    for (const auto& [letter, record] : Machine().drives)
        letters.push_back(ToUpper(letter));
    for (wchar_t letter : MappedDriveLetters())
        letters.push_back(letter);
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    return letters;
}

bool DriveExists(wchar_t letter) {
    auto d = Drives();
    return std::find(d.begin(), d.end(), ToUpper(letter)) != d.end();
}

DriveRecord DriveOf(wchar_t letter) {
    const auto& drives = Machine().drives;
    for (const auto& [l, record] : drives)
        if (ToUpper(l) == ToUpper(letter))
            return record;
    return DriveRecord();
}

// The NT device of a drive: one volume per letter, numbered from A: as 1.
std::wstring DeviceOf(wchar_t letter) {
    return L"\\Device\\HarddiskVolume" + std::to_wstring(ToUpper(letter) - L'A' + 1);
}

// A root path as the volume calls take it ("C:\", "\\server\share\", "\\?\C:\"): the
// parsed root, or 123 (no trailing separator), 144 (a folder below the root).
DWORD ParseRoot(LPCWSTR root, WindowsPath& wp) {
    std::wstring text = root ? std::wstring(root) : CurrentDirectory();
    if (!root) {
        WindowsPath cwd;
        if (DWORD e = ParseWindowsPath(text, cwd, kParseNoChecks))
            return e;
        text = cwd.RootText() + L"\\";
    }
    if (text.empty() || (text.back() != L'\\' && text.back() != L'/'))
        return ERROR_INVALID_NAME;
    if (DWORD e = ParseWindowsPath(text, wp, kParseNoChecks))
        return e;
    return wp.names.empty() ? ERROR_SUCCESS : ERROR_DIR_NOT_ROOT;
}

bool IsFolder(const std::string& posix) {
    struct stat s;
    return stat(posix.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

std::string FdTarget(int fd) {
    char buf[PATH_MAX];
    ssize_t n = readlink(FdPath(fd).c_str(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    std::string path(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::atomic<unsigned> g_tempCounter{0};

} // namespace

DWORD VolumeSerialOfFd(int fd) {
    std::wstring w = PosixToWindowsPath(FdTarget(fd), true);
    if (w.size() >= 2 && w[1] == L':')
        return DriveOf(w[0]).serial;
    return DriveRecord().serial;
}

} // namespace win32

using win32::Fail;

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    std::wstring path = win32::PosixToWindowsPath(win32::Places().temp);
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    // A buffer too short is cleared, so that a caller who reads it anyway finds no part
    // of a path in it.
    if (lpBuffer && nBufferLength > 0 && nBufferLength <= path.size())
        std::memset(lpBuffer, 0, nBufferLength * sizeof(wchar_t));
    return win32::CopyOut(path, lpBuffer, nBufferLength);
}

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring base = lpPathName;
    if (base.size() > MAX_PATH - 14) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/')
        base += L'\\';
    // Up to three characters of the prefix, then the number in hexadecimal.
    base += std::wstring(lpPrefixString ? lpPrefixString : L"").substr(0, 3);
    auto nameOf = [&](unsigned number) {
        wchar_t hex[8];
        swprintf(hex, 8, L"%X", number);
        return base + hex + L".tmp";
    };
    auto copy = [&](const std::wstring& name) {
        size_t n = name.copy(lpTempFileName, MAX_PATH - 1);
        lpTempFileName[n] = L'\0';
    };
    if (uUnique) {
        // A caller-given number: the name alone, nothing is made or checked.
        unsigned number = uUnique & 0xFFFF;
        copy(nameOf(number));
        return number;
    }
    // Numbers start at a point that differs between processes and calls, and the first
    // free one is made (as an empty file), so that two callers never get the same name.
    unsigned start = win32::g_tempCounter.fetch_add(1) + static_cast<unsigned>(getpid() * 2654435761u) +
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        unsigned number = ((start + i) & 0xFFFF);
        if (!number)
            continue;
        std::wstring name = nameOf(number);
        HANDLE h =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            copy(name);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        DWORD e = GetLastError();
        // A folder that is missing, or is a file, is not a folder to make a name in.
        if (e == ERROR_PATH_NOT_FOUND) {
            SetLastError(ERROR_DIRECTORY);
            return 0;
        }
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED)
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
    if (lpFilePart)
        *lpFilePart = nullptr;
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring_view given = lpFileName;
    win32::WindowsPath wp;
    std::wstring full;
    if (given.substr(0, 4) == L"\\\\?\\") {
        full = given; // the long form is taken as it is
    } else {
        if (DWORD e = win32::ParseWindowsPath(given, wp, win32::kParseNoChecks)) {
            SetLastError(e);
            return 0;
        }
        full = wp.Text();
    }
    DWORD n = win32::CopyOut(full, lpBuffer, nBufferLength);
    if (n == full.size() && lpFilePart && !full.empty() && full.back() != L'\\') {
        size_t slash = full.rfind(L'\\');
        if (slash != std::wstring::npos)
            *lpFilePart = lpBuffer + slash + 1;
    }
    return n;
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return win32::CopyOut(win32::CurrentDirectory(), lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
    if (!lpPathName)
        return Fail(ERROR_INVALID_PARAMETER);
    win32::WindowsPath given;
    if (DWORD e = win32::ParseWindowsPath(lpPathName, given))
        return Fail(e);
    win32::ResolvedPath r;
    if (DWORD e = win32::ResolveParsedPath(given, r))
        return Fail(e);
    if (r.state != win32::PathState::Exists)
        return Fail(win32::MissingError(r));
    if (!win32::IsFolder(r.posix))
        return Fail(ERROR_DIRECTORY);
    given.trailingSeparator = false;
    given.longForm = false;
    win32::SetCurrentDirectoryText(given.Text());
    return TRUE;
}

DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
    if (!lpszShortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // There are no short names here, so every name is long already: the path as written,
    // relative when given so, once it is known to exist. Its case on disk is the business
    // of the true-case query, not of this call.
    win32::ResolvedPath r;
    if (DWORD e = win32::ResolveWindowsPath(lpszShortPath, r)) {
        SetLastError(e);
        return 0;
    }
    if (r.state != win32::PathState::Exists) {
        SetLastError(win32::MissingError(r));
        return 0;
    }
    return win32::CopyOut(lpszShortPath, lpszLongPath, cchBuffer);
}

DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
    return GetLongPathNameW(lpszLongPath, lpszShortPath, cchBuffer);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    std::wstring dir = lpDirectoryName ? std::wstring(lpDirectoryName) : win32::CurrentDirectory();
    // A volume's device name with a backslash ("\\.\E:\") is its root.
    if (dir.size() >= 7 && dir.compare(0, 4, L"\\\\.\\") == 0 && dir[5] == L':' && dir[6] == L'\\')
        dir.erase(0, 4);
    win32::ResolvedPath r;
    if (DWORD e = win32::ResolveWindowsPath(dir, r))
        return Fail(e);
    if (r.state != win32::PathState::Exists)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (!win32::IsFolder(r.posix))
        return Fail(ERROR_DIRECTORY);
    struct statvfs vfs;
    if (statvfs(r.posix.c_str(), &vfs) != 0)
        return Fail(win32::ErrorFromErrno(errno));
    ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    ULONGLONG total = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
    ULONGLONG available = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    ULONGLONG free = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
    const auto& m = win32::Machine();
    if (m.totalDiskBytes)
        total = *m.totalDiskBytes;
    if (m.freeDiskBytes)
        available = free = *m.freeDiskBytes;
    if (!r.windows.unc && r.windows.drive) {
        const win32::DriveRecord drive = win32::DriveOf(r.windows.drive);
        if (drive.spaceError)
            return Fail(drive.spaceError);
        if (drive.totalBytes)
            total = *drive.totalBytes;
        if (drive.freeBytes)
            available = free = *drive.freeBytes;
    }
    if (win32::DiskFullForTest(r.posix))
        available = free = 0;
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = available;
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = total;
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = free;
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(lpRootPathName, &available, &total, &free))
        return FALSE;
    // 4 KiB clusters of 512-byte sectors, as NTFS formats them; counts beyond 32 bits
    // are capped.
    constexpr ULONGLONG kCluster = 4096;
    auto clusters = [](ULONGLONG bytes) {
        return static_cast<DWORD>(std::min<ULONGLONG>(bytes / kCluster, 0xFFFFFFFFull));
    };
    if (lpSectorsPerCluster)
        *lpSectorsPerCluster = 8;
    if (lpBytesPerSector)
        *lpBytesPerSector = 512;
    if (lpNumberOfFreeClusters)
        *lpNumberOfFreeClusters = clusters(available.QuadPart);
    if (lpTotalNumberOfClusters)
        *lpTotalNumberOfClusters = clusters(total.QuadPart);
    return TRUE;
}

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
    std::wstring root;
    if (lpRootPathName) {
        root = lpRootPathName;
        if (root.size() == 2 && root[1] == L':')
            root += L'\\';
    }
    win32::WindowsPath wp;
    if (win32::ParseRoot(lpRootPathName ? root.c_str() : nullptr, wp))
        return DRIVE_NO_ROOT_DIR;
    if (wp.unc) {
        std::string posix;
        return win32::MapRoot(wp, posix) == ERROR_SUCCESS ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    }
    if (!win32::DriveExists(wp.drive))
        return DRIVE_NO_ROOT_DIR;
    return win32::DriveOf(wp.drive).type;
}

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    for (wchar_t letter : win32::Drives())
        mask |= 1u << (letter - L'A');
    return mask;
}

DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
    std::wstring list;
    for (wchar_t letter : win32::Drives()) {
        list += letter;
        list += L":\\";
        list += L'\0';
    }
    // The strings without the final terminator when they fit, else the size they need
    // with it.
    if (!lpBuffer || nBufferLength < list.size() + 1)
        return static_cast<DWORD>(list.size() + 1);
    std::memcpy(lpBuffer, list.data(), list.size() * sizeof(wchar_t));
    lpBuffer[list.size()] = L'\0';
    return static_cast<DWORD>(list.size());
}

BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer,
                           DWORD nFileSystemNameSize) {
    win32::WindowsPath wp;
    if (DWORD e = win32::ParseRoot(lpRootPathName, wp))
        return Fail(e);
    win32::DriveRecord drive;
    if (!wp.unc) {
        if (!win32::DriveExists(wp.drive))
            return Fail(ERROR_PATH_NOT_FOUND);
        drive = win32::DriveOf(wp.drive);
    }
    std::string posix;
    if (DWORD e = win32::MapRoot(wp, posix))
        return Fail(wp.unc ? e : ERROR_NOT_READY); // a drive of the record with nothing behind it
    if (!win32::IsFolder(posix))
        return Fail(ERROR_NOT_READY);
    auto put = [](const std::wstring& text, LPWSTR buffer, DWORD size) {
        if (!buffer)
            return true;
        if (size <= text.size())
            return false;
        std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        return true;
    };
    if (!put(drive.label, lpVolumeNameBuffer, nVolumeNameSize) ||
        !put(drive.fileSystem, lpFileSystemNameBuffer, nFileSystemNameSize))
        return Fail(ERROR_BAD_LENGTH);
    if (lpVolumeSerialNumber)
        *lpVolumeSerialNumber = drive.serial;
    if (lpMaximumComponentLength)
        *lpMaximumComponentLength = 255;
    if (lpFileSystemFlags)
        *lpFileSystemFlags = drive.fileSystem == L"NTFS" ? win32::kNtfsFlags
                                                         : FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return TRUE;
}

bool win32::FinalPathOf(HANDLE hFile, DWORD dwFlags, std::wstring& out) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return false;
    const DWORD volume = dwFlags & 0x7;
    if ((dwFlags & ~0xFu) ||
        (volume != VOLUME_NAME_DOS && volume != VOLUME_NAME_NT && volume != VOLUME_NAME_NONE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string posix = win32::FdTarget(f->fd);
    if (posix.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The kernel names the open file by its path now, links resolved: the final path.
    std::wstring w = win32::PosixToWindowsPath(posix, true);
    const bool unc = w.size() >= 2 && w[0] == L'\\' && w[1] == L'\\';
    if (volume == VOLUME_NAME_DOS)
        out = unc ? L"\\\\?\\UNC\\" + w.substr(2) : L"\\\\?\\" + w;
    else if (volume == VOLUME_NAME_NT)
        out = unc ? L"\\Device\\Mup\\" + w.substr(2) : win32::DeviceOf(w[0]) + w.substr(2);
    else if (unc)
        out = w.substr(w.find(L'\\', w.find(L'\\', 2) + 1));
    else
        out = w.substr(2);
    return true;
}

DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
    std::wstring out;
    if (!win32::FinalPathOf(hFile, dwFlags, out))
        return 0;
    DWORD n = win32::CopyOut(out, lpszFilePath, cchFilePath);
    SetLastError(ERROR_SUCCESS);
    return n;
}

DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax) {
    std::wstring_view name = lpDeviceName ? lpDeviceName : L"";
    if (name.size() != 2 || name[1] != L':' || !win32::DriveExists(name[0])) {
        SetLastError(lpDeviceName ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A list of strings: the device, then an empty string.
    std::wstring device = win32::DeviceOf(name[0]);
    if (!lpTargetPath || ucchMax < device.size() + 2) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpTargetPath, device.data(), device.size() * sizeof(wchar_t));
    lpTargetPath[device.size()] = L'\0';
    lpTargetPath[device.size() + 1] = L'\0';
    return static_cast<DWORD>(device.size() + 2);
}
