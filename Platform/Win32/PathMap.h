// Windows paths to POSIX paths and back. Z: is the POSIX root (Z:\home\ann is /home/ann),
// C: is the per-user drive folder, other drive letters and \\server\share map through a
// table the tests set. \\?\ and \\?\UNC\ are accepted and removed; without them a path
// longer than MAX_PATH - 1 characters is refused with 206.
#pragma once

#include "WinTypes.h"

#include <string>
#include <string_view>

namespace win32 {

// Maps a full Windows path. 0 and the POSIX path, or the Win32 error Windows would give
// (3 unmapped drive or bad form, 53 unknown share, 123 illegal name, 206 too long).
DWORD MapWindowsPath(std::wstring_view path, std::string& posix);

// The Windows form of a POSIX path: C:\... inside the per-user drive folder, a mapped
// drive or share when one holds it, Z:\... otherwise.
std::wstring PosixToWindowsPath(std::string_view posix);

} // namespace win32

namespace win32test {
// Maps a drive letter (other than Z:) to a POSIX folder; an empty folder removes it.
void MapDrive(wchar_t letter, const std::string& posixRoot);
// Maps \\server\share (case-insensitive) to a POSIX folder; an empty folder removes it.
void MapShare(const std::wstring& server, const std::wstring& share, const std::string& posixRoot);
} // namespace win32test
