// Windows paths to POSIX paths and back. Z: is the POSIX root (Z:\home\ann is /home/ann),
// C: is the per-user drive folder, other drive letters and \\server\share map through a
// table the tests set. \\?\ and \\?\UNC\ are accepted and removed; without them a path of
// MAX_PATH characters or more is refused with 206, "/" is a separator, "." and ".." are
// resolved, and trailing dots and spaces of the last name (the final dot of the others)
// are dropped, as Windows does.
//
// Windows file systems ignore case and keep it; the system's case-conflict logic depends
// on that. Resolving a path tries the exact name first (one stat when it exists) and only
// for a missing name scans its folder without case, so that creating A.txt beside a.txt
// reaches a.txt.
#pragma once

#include "FileStat.h"
#include "WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// A full Windows path taken apart: its root (a drive or a share) and its names.
struct WindowsPath {
    bool unc = false;
    wchar_t drive = 0;          // drive letter as given, when !unc
    std::wstring server, share; // when unc
    std::vector<std::wstring> names;
    bool trailingSeparator = false;
    bool longForm = false; // given with \\?\ (names kept exactly as given)

    // "C:\a\b" or "\\server\share\a\b"; with `longPrefix` "\\?\C:\a\b" or "\\?\UNC\server\share\a\b".
    std::wstring Text(bool longPrefix = false) const;
    // The root alone: "C:" or "\\server\share".
    std::wstring RootText() const;
};

enum ParseFlags : unsigned {
    kParseNoChecks = 1, // normalise only, as GetFullPathNameW: no name rules, no length limit
};

// Normalises a Windows path (relative ones against the current directory) and checks the
// name rules: 0, or 3 (bad form, device path), 53 (bad share form), 123 (a name Windows
// refuses: " * : < > ? | /, control characters, device names such as CON or NUL.txt),
// 206 (too long).
DWORD ParseWindowsPath(std::wstring_view path, WindowsPath& out, unsigned flags = 0);

// How far a resolved path exists on disk.
enum class PathState {
    Exists,        // the whole path exists (as a file, a folder or a link)
    LastMissing,   // only the last name is missing; its folder exists
    ParentMissing, // a folder on the way is missing or is not a folder
};

struct ResolvedPath {
    WindowsPath windows; // the normalised path; names that exist carry their case on disk
    std::string posix;   // existing part in its case on disk, the missing rest as given
    PathState state = PathState::Exists;
    FileStat st; // lstat of posix when state is Exists
    bool IsRoot() const { return windows.names.empty(); }
};

// Resolves a Windows path to the file on disk. 0 with `out` filled (check out.state), or
// the error of ParseWindowsPath, 3 for an unmapped drive, 53 for an unknown share, or
// the error of the file system (5 when a folder cannot be searched).
DWORD ResolveWindowsPath(std::wstring_view path, ResolvedPath& out);
DWORD ResolveParsedPath(const WindowsPath& path, ResolvedPath& out);

// 2 or 3 (as a resolution of the path would end for it) when a kept folder listing tells at
// once that the path names nothing; 0 when only the whole resolution can tell. Answers only
// for a drive path that its parse would leave as it is.
DWORD KnownMissing(std::wstring_view path);

// The POSIX folder a drive or share maps to: 0, 3 (unmapped drive) or 53 (unknown share).
DWORD MapRoot(const WindowsPath& path, std::string& posixRoot);

// Maps a full Windows path without looking at the disk (no case resolution): 0 and the
// POSIX path, or the error of ParseWindowsPath / MapRoot.
DWORD MapWindowsPath(std::wstring_view path, std::string& posix);

// The Windows path of an existing item with every name in its case on disk, in the form
// given (with \\?\ when given so), as GetFinalPathNameByHandleW and NtQueryObject answer
// it on Windows: Z:\...\docs\a.txt for Z:\...\Docs\A.TXT. 2 or 3 when it does not exist.
DWORD TrueCaseWindowsPath(std::wstring_view path, std::wstring& out);

// The Windows form of a POSIX path: C:\... inside the per-user drive folder, a mapped
// drive or share when one holds it, Z:\... otherwise. With `canonicalRoots` the roots are
// also compared in their resolved form (for paths the kernel reports, such as /proc links).
std::wstring PosixToWindowsPath(std::string_view posix, bool canonicalRoots = false);

// The drive letters that exist beyond C: and Z: through the mapping table (upper case).
std::vector<wchar_t> MappedDriveLetters();

// The process's current directory in Windows form ("C:\dir", "C:\" for a root).
std::wstring CurrentDirectory();
void SetCurrentDirectoryText(const std::wstring& full);

} // namespace win32

namespace win32test {
// Maps a drive letter (other than Z:) to a POSIX folder; an empty folder removes it.
void MapDrive(wchar_t letter, const std::string& posixRoot);
// Maps \\server\share (case-insensitive) to a POSIX folder; an empty folder removes it.
void MapShare(const std::wstring& server, const std::wstring& share, const std::string& posixRoot);
} // namespace win32test
