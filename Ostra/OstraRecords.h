// The records of the exported interface that callers allocate and the connections fill or
// read. Texts are wide and zero-terminated in fixed arrays; every filler clears a record
// before it fills it.
#pragma once

#include "Win32.h"

#define OSTRA_MAX_PATH_TEXT 32767
#define OSTRA_TEXT 260

// The NAS address block (inside the connection record, and an out record of Open).
struct OstraNASAddressInfo {
    int nHttpPort;
    int nHttpsPort;
    int nExtHttpPort;
    int nExtHttpsPort;
    WCHAR szLocalAddress[OSTRA_TEXT];
    WCHAR szLocalAddressList[2080];
    WCHAR szExternalAddress[OSTRA_TEXT];
    WCHAR szHostAddress[OSTRA_TEXT];
    WCHAR szDynamicHostName[OSTRA_TEXT];
    WCHAR szDDNSName[OSTRA_TEXT];
    WCHAR szDDNSNameList[2080];
};

// The connection-information record of CVConnection::GetInformation. The flag bits of a
// request select the fields (0x1 root path, 0x2 type, 0x4 scheme, 0x8 or 0x40000000 the
// access right; the others belong to the NAS and LAN-peer connections).
struct OstraConnectionInformation {
    WCHAR szPathName[OSTRA_MAX_PATH_TEXT]; // the root path or URL root
    WCHAR szServerName[OSTRA_TEXT];
    WCHAR szNASUserName[OSTRA_TEXT];
    WCHAR szUID[OSTRA_TEXT];
    WCHAR szSUID[OSTRA_TEXT];
    WCHAR szCUID[OSTRA_TEXT];
    WCHAR szUserCUID[OSTRA_TEXT];
    WCHAR szSessionID[OSTRA_TEXT];
    WCHAR szToken[OSTRA_TEXT];
    WCHAR szHost[OSTRA_TEXT];
    WCHAR szHomePath[OSTRA_TEXT];
    WCHAR szAppVersion[OSTRA_TEXT];
    WCHAR szAppPackageVersion[OSTRA_TEXT];
    WCHAR szNASVersion[OSTRA_TEXT];
    WCHAR szNASBuild[OSTRA_TEXT];
    WCHAR szMACAddress[OSTRA_TEXT];
    WCHAR szPassword[OSTRA_TEXT];
    WCHAR szComputerName[OSTRA_TEXT];
    WCHAR szPeerComputerName[OSTRA_TEXT]; // the LAN peer's (0x800000)
    WCHAR szSlaveID[OSTRA_TEXT];
    WCHAR szVetoFiles[OSTRA_MAX_PATH_TEXT];
    int nConnectionType;
    int nConnectionScheme;
    int nAccessRight;     // 2 read and write, 1 read only, 0 none
    int nFileSystemFlags; // of the root's volume (0x10)
    int nTag;             // the LAN peer's (0x1000000)
    int nReserved;
    int bIsAdmin;
    int bACLEnabled;
    int bUseSSL;
    int bSyncCGI;
    int nStoredNumber;
    WCHAR szModel[OSTRA_TEXT];
    WCHAR szFirmwareVersion[OSTRA_TEXT];
    LONGLONG llQueueLimit;
    LONGLONG llMessageQueueLimit;
    OstraNASAddressInfo addressInfo;
};

// A listing's information flag: with 0x40, the attributes tell a folder from a file and
// nothing more, which a local folder's listing answers without a look at each entry (the
// other flags still fill their fields).
#define OSTRA_INFO_KIND_ONLY 0x100000

// The file-information record of CVFile::GetInformation, listings and path information.
struct OstraFileInformation {
    WCHAR szPathName[OSTRA_MAX_PATH_TEXT];    // 0x1
    WCHAR szName[OSTRA_MAX_PATH_TEXT];        // 0x2: the name in its folder
    WCHAR szDisplayName[OSTRA_MAX_PATH_TEXT]; // 0x4
    int nSmallIconIndex;                      // 0x8
    int nOpenIconIndex;                       // 0x8
    int nAccessRight;                         // 0x10
    DWORD dwSFAttributes;                     // 0x20
    DWORD dwAttributes;                       // 0x40
    int bHaveChild;                           // 0x4000
    int nPrivilegeEx;
    int nVersioningSupport; // -1 when the NAS gives none
    int nMaxFileList;
    FILETIME ftCreationTime;          // 0x80
    FILETIME ftLastAccessTime;        // 0x80
    FILETIME ftLastWriteTime;         // 0x80
    LONGLONG llFileSize;              // 0x100
    WCHAR szOrvelShareID[OSTRA_TEXT]; // 0x200
    int nOrvelType;                   // 0x200
};

// The EXIF dates of an image file object.
struct OstraEXIFInfo {
    WCHAR szDateTaken[20];
    WCHAR szDateWritten[20];
};

// The proxy settings a connection hands out after the proxy asked for authentication.
struct OstraProxyInfo {
    int nProxyMode; // 0 none, 1 system, 2 manual
    int nAccessType;
    WCHAR szProxyServer[OSTRA_TEXT];
    WCHAR szProxyBypass[OSTRA_TEXT];
    int nReserved;
    WCHAR szProxyUser[OSTRA_TEXT];
    WCHAR szProxyPassword[OSTRA_TEXT];
};

// The caller's two-step record of Open.
struct OstraTwoStepInfo {
    int nLoginKind;
    LPCWSTR lpText;
    int bEmergencyLimitReached;
    int nTwoStepFlags;
};

struct OstraHostListEntry {
    int nAddressKind;
    int nPort;
    int nRoundTripMs; // 0xFFFFFF: unreachable
    WCHAR szHost[OSTRA_TEXT];
};

struct OstraNASAccessInfo {
    WCHAR szRelayHost[OSTRA_TEXT];
    int nLanHttpPort;
    int nLanTlsPort;
    int nWanHttpPort;
    int nWanTlsPort;
    int nTunnelPort;
    int nHostCount;
    OstraHostListEntry** ppHostList; // caller-owned entries
};

// Caller records the NAS transfers read and fill; their fields belong to the NAS
// connection.
// One file of a multi-part upload or delete (callers pass an array of pointers to these;
// a null pointer is skipped).
struct OstraMultiPartItem {
    int nResult;         // out: the NAS outcome for this file, -1 when the reply did not name it
    class CVFile* pFile; // upload only: the local file to send
    WCHAR szName[2048];  // the file's name in the destination folder
    LONGLONG llFileSize;
    FILETIME ftLastWriteTime;
};
// The caller's record of one NAS version: the id of the NAS's last background job, the
// versioning lock and the version it is for (each at most 259 characters).
struct OstraVersioningInfo {
    WCHAR szJobID[OSTRA_TEXT];
    WCHAR szLockID[OSTRA_TEXT];
    WCHAR szVersionID[OSTRA_TEXT];
};
// Whether the NAS holds the delta it made, and its size in bytes.
struct OstraDeltaStat {
    int nExist;
    LONGLONG llSize;
};

// The NAS request layer's session record, handed out by CloneConnectionInstance.
struct NRXAuthContext;

// The relay tunnel a NAS login may ask for: the callback writes the local port.
struct OstraTunnelRequest {
    int nCancel;
    int nTunnelPort;
    int nUserValue1;
    int nUserValue2;
};
typedef void (*OstraTunnelProc)(OstraTunnelRequest* request);
// Called with its data and the host before every system login of a NAS connection.
typedef void (*OstraLoginNotifyProc)(void* data, LPCWSTR host);
