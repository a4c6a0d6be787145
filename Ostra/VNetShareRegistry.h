// The network connections that UNC and WebDAV roots need. One record per address is
// shared, by a reference count, among all connection objects that use the address; a
// connection the registry made itself is cancelled when its last user releases it. Drive
// letters whose connection dropped are reconnected and kept in a list of their own, which
// the library's uninitialisation sweeps with the share list.
#pragma once

#include "Win32.h"
#include "WNet.h"

#include <mutex>
#include <string>
#include <vector>

struct VNetShareRecord;
typedef int (*VNetShareReleaseProc)(VNetShareRecord* record);

// One registered network connection.
struct VNetShareRecord {
    LONG nRefCount = 0;
    std::wstring strRemotePath; // the address as registered: \\server\share or a WebDAV URL
    std::wstring strLocalName;  // the drive name of a drive record ("Z:"); empty for shares
    DWORD dwNetType = WNNC_NET_LANMAN;
    BOOL bOwned = FALSE; // the registry made the connection and cancels it at the last release
    VNetShareReleaseProc pfnRelease = nullptr;
};

// Connect modes.
#define VNET_CONNECT_CREATE_NEW 1
#define VNET_CONNECT_REPLACE 2
#define VNET_CONNECT_EXISTING 3
#define VNET_CONNECT_REUSE 4

class VNetShareRegistry {
public:
    // The one registry of the process.
    static VNetShareRegistry& Instance();

    // 0 with a referenced record in *ppRecord; -1 when the address cannot be normalised,
    // 3 not connected (mode 3), 87 another mode, 183 a connection exists (mode 1), or the
    // WNet error. ERROR_SESSION_CREDENTIAL_CONFLICT counts as connected (not owned).
    int Connect(DWORD dwNetType, LPCWSTR lpAddress, LPCWSTR lpUserName, LPCWSTR lpPassword,
                VNetShareRecord** ppRecord, int nMode);
    // 0; 87 a null record; 3 not registered. The last release runs the record's release
    // function.
    int Release(VNetShareRecord* pRecord);
    // Reconnects a drive letter Windows remembers: 0 (with a referenced drive record when
    // it connected); -1 nothing remembered (mode 4: 3), 183, 87 or the WNet error.
    int RestoreDrive(int nIgnored, LPCWSTR lpDriveName, LPCWSTR lpUserName, LPCWSTR lpPassword,
                     VNetShareRecord** ppRecord, int nMode);
    // 0 found (stored in *ppRecord only when it is given and still null), 1168 not found.
    int FindShare(LPCWSTR lpAddress, DWORD dwNetType, int nIgnored, VNetShareRecord** ppRecord);
    int FindDrive(LPCWSTR lpDriveName, DWORD dwNetType, VNetShareRecord** ppRecord);

    // The sweep of the library's uninitialisation: each share record loses one reference,
    // each drive record's connection is cancelled; both lists end empty. The last code.
    DWORD ReleaseAll();

    size_t ShareCount();
    size_t DriveCount();

private:
    VNetShareRegistry() = default;
    // Unlists and frees a record.
    void Remove(VNetShareRecord* pRecord);
    VNetShareRecord* AddShare(DWORD dwNetType, LPCWSTR lpAddress, BOOL bOwned);

    friend int VNetShareLastRelease(VNetShareRecord* pRecord);

    // One registry operation at a time (connections may open on several threads).
    std::recursive_mutex m_lock;
    std::vector<VNetShareRecord*> m_Shares;
    std::vector<VNetShareRecord*> m_Drives;
};

// The release function of share records: cancels an owned connection (a failure keeps the
// record listed with count 0 and is returned), then unlists and frees the record. 0, 87
// for a null record, 3 when it is not this registry's record.
int VNetShareLastRelease(VNetShareRecord* pRecord);

// The sweep (VNetShareRegistry::ReleaseAll).
DWORD VNetDriveRelease();

// Finds a connection of the provider ("Microsoft Windows Network" when empty) among the
// connected resources, or the remembered ones with `bRecent`: by local name with
// `bMatchLocal`, by the whole remote name for WebDAV, else by the path's server. 0 with
// the names handed out, 1168 when none matches.
DWORD VNetDriveList(LPCWSTR lpProvider, LPCWSTR lpPath, BOOL bWebDav, std::wstring* pLocalName,
                    std::wstring* pRemoteName, BOOL bRecent, BOOL bMatchLocal);
// Cancels every connection of the provider to the path's server.
void VNetDriveCancelServer(LPCWSTR lpProvider, LPCWSTR lpPath);
// Makes a connection (the older call for `bLegacy`); the WNet code.
DWORD VNetDriveConnect(LPCWSTR lpProvider, LPCWSTR lpLocalName, LPCWSTR lpRemoteName, LPCWSTR lpUserName,
                       LPCWSTR lpPassword, BOOL bLegacy);
// The form of an address the connection list uses: a WebDAV URL as UNC, a UNC path without
// one trailing backslash. 1, or 0 for an empty address or another network type.
BOOL VNetSharePath(DWORD dwNetType, LPCWSTR lpAddress, std::wstring& strPath);
BOOL VNetProviderName(DWORD dwNetType, std::wstring& strProvider);
