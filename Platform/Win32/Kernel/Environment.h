// Environment variables as a Windows program sees them: the Windows variables derived
// from the per-user places and the machine record (USERPROFILE, APPDATA, TEMP, WinDir,
// ProgramFiles...), the record's own map over them, what the process sets, and the POSIX
// environment for the rest. Names compare without case. The POSIX environment itself is
// never changed: a set variable lives in this process's table (so other threads' getenv
// stays safe), and GetEnvironmentStringsW hands the merged block to a child.
#pragma once

#include "WinTypes.h"

#include <optional>
#include <string>
#include <string_view>

typedef WCHAR* LPWCH;

// The length without the terminator when it fits; else the size needed, terminator
// included, with the buffer untouched. 0 with ERROR_ENVVAR_NOT_FOUND when not set.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// %NAME% without case; an unknown name stays as written. The result counts the
// terminator; when it exceeds nSize nothing is written (a size query with nSize 0).
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
// "NAME=value\0...\0\0", sorted without case; freed with FreeEnvironmentStringsW.
LPWCH GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(LPWCH penv);
// The Windows folder, the one %windir% names before the process changes it. The length
// without the terminator when it fits; else the size needed, terminator included, with the
// buffer untouched.
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);

namespace win32 {

std::optional<std::wstring> EnvironmentValue(std::wstring_view name);
std::wstring ExpandEnvironment(std::wstring_view text);

} // namespace win32

#include "Memory.h"
#include "SystemInfo.h"
