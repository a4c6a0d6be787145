// Requests that ask about one NAS path without changing it: the stat request (kind,
// access, extended privilege, size, time, versioning of one named item), the folder and
// presence tests built on it, the size of a folder and the write-permission check, with
// their reply parsers.
//
// Each returns an NRX result code: 0 when the exchange completed, the NAS's outcome then
// in the status. For the stat family and the folder size the status is a Win32 number (0
// found, 3 no item of that name and kind, 5 refused, 87 no usable size, -1 nothing
// recognised); for the permission check it is the NRX status.
#pragma once

#include "NRXListing.h"
#include "NRXParsers.h"

#include <cstdint>
#include <string>
#include <vector>

// Node field flags the stat request alone reads; they also ask the NAS for more.
#define NRX_NODE_PRIVILEGE 0x080
#define NRX_NODE_UPLOAD_CHECK 0x100

// A stat reply: the one item of the expected name whose kind the type mask accepts.
class CGetPathInfoJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;

    int m_nStatus = -1;
    int m_nRawStatus = 0;
    std::wstring m_strFileName;
    int m_dwListType = NRX_LIST_FILES | NRX_LIST_FOLDERS;
    int m_dwFieldFlags = 0;
    std::vector<NRXNodeInfo> m_vecNodeInfo;
};

class CGetFolderSizeJson {
public:
    int Parser(const char* body);

    int m_nStatus = -1;
    int m_bSizeFound = 0;
    int64_t m_llSize = 0;
};

class CNRXPermissionCheckJson {
public:
    int Parser(const char* body);

    int m_nStatus = 0; // the NAS's own number
    int m_bReadOnly = 0;
};

// The stat request of `name` in `folder`. With bAsGiven the team-folder mapping is not
// applied. With status 0 the record holds the asked fields; with status 3 under
// NRX_NODE_UPLOAD_CHECK it still carries the extended privilege.
int NRXGetPathInformation(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR name,
                          LPCWSTR folder, int dwFieldFlags, int dwListType, int bAsGiven, int* pCancel,
                          int* pStatus, NRXNodeInfo* pNode);
// Whether a whole path is a folder (*pbFolder 1 with status 0).
int NRXIsPathDirectory(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR path,
                       int* pCancel, int* pStatus, int* pbFolder);
// Whether an item of the asked kind exists at a whole path; a share is asked of the
// share list.
int NRXIsPathPresent(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR path,
                     int bFolder, int bAsGiven, int* pCancel, int* pStatus, int* pbPresent);
int NRXGetFolderSize(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR name,
                     LPCWSTR folder, int* pCancel, int* pStatus, int64_t* pllSize);
// Whether the user may write to folder/name; the read-only flag may be null.
int NRXTelvaCheckPermission(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR folder,
                            LPCWSTR name, int* pCancel, int* pStatus, int* pbReadOnly);

// Hands the transfers the size and permission queries they ask of a NAS path.
void NRXRegisterPathQueries();
