// The names of an open item as the file system keeps them, shared by the file-access
// library and the main program: the path with its true letter case (from the item's NT
// object name) and the final path in drive form (from the final NT path and the drives'
// device names). Both follow redirections only as far as the handle does.
#pragma once

#include "NtObject.h"
#include "WinTypes.h"

#include <string>

typedef NTSTATUS(WINAPI* VNtQueryObjectProc)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// NtQueryObject of "ntdll.dll", looked up once; null when the system has none.
VNtQueryObjectProc VNtQueryObjectEntry();

// The given path's leading part joined to the name behind the volume of the handle's
// object name, in its stored case: the part before the name keeps the drive (2
// characters) or "\\?\" and the drive (6). Empty when the object has no volume name.
std::wstring VDisplayNameFromObject(HANDLE handle, const std::wstring& path, VNtQueryObjectProc query);

// The final path of an open item with its volume replaced by the drive letter whose
// device name begins it; empty when no drive holds it.
std::wstring VFinalDrivePath(HANDLE handle);
