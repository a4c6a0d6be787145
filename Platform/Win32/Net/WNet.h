// The Windows network connections (mpr): the providers' names, the list of connected and
// remembered disk resources, and making and cancelling connections to the shares of the
// path mapping's UNC table (PathMap.h). A connection with a local name (a drive letter)
// maps that letter to the share, so that paths on the drive reach it; cancelling it drops
// the letter again. Drive connections made with CONNECT_UPDATE_PROFILE are remembered:
// they stay listed under RESOURCE_REMEMBERED (and RESOURCE_RECENT) after a cancel that
// does not update the profile, as a dropped network drive does on Windows.
//
// Credentials are kept per server as Windows keeps them: a second user for a server that
// is already connected is refused with ERROR_SESSION_CREDENTIAL_CONFLICT (1219).
#pragma once

#include "WinError.h"
#include "WinTypes.h"

#include <string>
#include <vector>

#define RESOURCE_CONNECTED 0x00000001
#define RESOURCE_GLOBALNET 0x00000002
#define RESOURCE_REMEMBERED 0x00000003
#define RESOURCE_RECENT 0x00000004
#define RESOURCE_CONTEXT 0x00000005

#define RESOURCETYPE_ANY 0x00000000
#define RESOURCETYPE_DISK 0x00000001
#define RESOURCETYPE_PRINT 0x00000002

#define RESOURCEDISPLAYTYPE_GENERIC 0x00000000
#define RESOURCEDISPLAYTYPE_SERVER 0x00000002
#define RESOURCEDISPLAYTYPE_SHARE 0x00000003

#define RESOURCEUSAGE_CONNECTABLE 0x00000001
#define RESOURCEUSAGE_CONTAINER 0x00000002

#define CONNECT_UPDATE_PROFILE 0x00000001
#define CONNECT_UPDATE_RECENT 0x00000002
#define CONNECT_TEMPORARY 0x00000004
#define CONNECT_INTERACTIVE 0x00000008

#define WNNC_NET_LANMAN 0x00020000
#define WNNC_NET_DAV 0x002E0000

#ifndef ERROR_ALREADY_ASSIGNED
#define ERROR_ALREADY_ASSIGNED 85L
#endif
#ifndef ERROR_BAD_DEVICE
#define ERROR_BAD_DEVICE 1200L
#endif

typedef struct _NETRESOURCEW {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    LPWSTR lpLocalName;
    LPWSTR lpRemoteName;
    LPWSTR lpComment;
    LPWSTR lpProvider;
} NETRESOURCEW, *LPNETRESOURCEW;

// *lpBufferSize counts characters; a short buffer answers ERROR_MORE_DATA with the size
// needed, terminator included. An unknown network type answers ERROR_BAD_PROVIDER.
DWORD WNetGetProviderNameW(DWORD dwNetType, LPWSTR lpProviderName, LPDWORD lpBufferSize);

// Disk resources only (RESOURCETYPE_DISK or ANY); RESOURCE_CONNECTED lists the connected
// ones, drive and deviceless alike, RESOURCE_REMEMBERED and RESOURCE_RECENT the remembered
// drives. The list is taken when the enumeration opens.
DWORD WNetOpenEnumW(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEW lpNetResource,
                    LPHANDLE lphEnum);
// *lpcCount of 0xFFFFFFFF asks for as many entries as fit. The entries come first in the
// buffer, their texts after them. A buffer too small for the next entry answers
// ERROR_MORE_DATA with the bytes needed; the end of the list ERROR_NO_MORE_ITEMS.
DWORD WNetEnumResourceW(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize);
DWORD WNetCloseEnum(HANDLE hEnum);

// The remote name is a share of the UNC table (\\server\share, optionally with a folder
// below it: unknown ones answer ERROR_BAD_NETPATH) or, for the WebDAV provider, an http or
// https URL, listed in its UNC form (\\host\path). A local name in use answers
// ERROR_ALREADY_ASSIGNED.
DWORD WNetAddConnection2W(LPNETRESOURCEW lpNetResource, LPCWSTR lpPassword, LPCWSTR lpUserName,
                          DWORD dwFlags);
// The older form: a remembered drive connection with the stored credentials.
DWORD WNetAddConnectionW(LPCWSTR lpRemoteName, LPCWSTR lpPassword, LPCWSTR lpLocalName);
// lpName is a local name ("Z:") or the remote name of a deviceless connection. Without
// CONNECT_UPDATE_PROFILE a remembered drive stays remembered; with it the drive is
// forgotten. Nothing of that name: ERROR_NOT_CONNECTED.
DWORD WNetCancelConnection2W(LPCWSTR lpName, DWORD dwFlags, BOOL fForce);

namespace win32test {

// One network connection as the tests seed and read it.
struct NetConnection {
    std::wstring localName;  // "Z:" or empty for a deviceless connection
    std::wstring remoteName; // \\server\share..., as listed
    std::wstring provider = L"Microsoft Windows Network";
    std::wstring userName;
    bool connected = true;
    bool remembered = false;
};

// Adds a connection (a connected drive maps its letter to the share, as a real one does).
void AddNetConnection(const NetConnection& connection);
// The connections as they are now, in the order they were made.
std::vector<NetConnection> NetConnections();
// From now on every WNetAddConnection2W / WNetAddConnectionW answers `code` without
// connecting (0: normal behaviour again), as when other credentials hold the server (1219).
void SetNetAddConnectionResult(DWORD code);
// How many WNetAddConnection2W / WNetAddConnectionW calls were made.
size_t NetAddConnectionCalls();

} // namespace win32test
