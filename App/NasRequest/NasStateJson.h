// The replies that tell a client the state of the NAS: the sync service's status, the
// folders that can be synchronised (plain and cluster), the user's quota with the volume
// sizes, and the system sid.
//
// Parser(body) takes the reply as NUL-terminated UTF-8: 1 when it was read (a NAS error
// then stands in the status), -1 when it is not JSON, a member has a type its rule cannot
// read, or in the cases each class names. Each Parser resets the results it names first.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

#define NAS_STATUS_TEXT_CHARS 260

// The NAS-status reply's record, copied whole to the caller once its status is 0.
struct NRXNASStatusInfo {
    int32_t bHomeFolderEnabled;
    int32_t bRecycleBinEnabled;
    int32_t bDeviceDBExists;
    int32_t bLogDBExists;
    int32_t bShareDBExists;
    int32_t bUserEnabled;
    int32_t bVersioningEnabled;
    int32_t bSyncAppVersioningEnabled;
    int32_t bHomeFolderAvailable;
    int32_t bRecovering;
    WCHAR szVersioningVersion[NAS_STATUS_TEXT_CHARS]; // empty when the NAS names none
    int32_t nStatus;                                  // mapped
};

// The NAS-status reply (func orvel_get_nas_status). No virtual operation.
class CGetNASStatusJson {
public:
    CGetNASStatusJson();
    int Parser(const char* body);
    NRXNASStatusInfo m_Info;
};

// One folder of the NAS that can be synchronised.
struct SyncingFolderItem {
    std::wstring strSlaveID;  // cluster reply: the node that lists it
    std::wstring strHostName; // cluster reply: that node's host name
    std::wstring strName;
    std::wstring strPath;
    std::wstring strVolumePath; // "/share/<volume>" of the folder's real path
    std::string strFileKey;
    int32_t nPrivilege = -1;
    int32_t bReadDeletable = 0;
    int32_t bVolumeLocked = 0;
    int32_t bVolumeEncrypted = 0;
    int32_t bLocked = 0;
    int32_t bEncrypted = 0;
    int64_t llUsedSize = -1; // bytes
    int64_t llCapacity = -1;
    int64_t llFreeSize = -1;
    int32_t nVolumeID = 0;
};

// 1 when the unit is one the folder list sizes its folders in ("Byte", "KB", "MB", "GB",
// "TB", "PB", "EB", without regard to case).
int IsKnownSizeUnit(const std::wstring& unit);
// A size text in a unit as bytes: a negative size or an unknown unit -1, 0 for 0; bits
// above 64 are lost.
int64_t SizeUnitToBytes(const std::wstring& size, const std::wstring& unit);

// The cut of a folder's real path to its volume: "/share/<volume>" (the whole text when
// nothing follows the volume); a real path outside "/share/" keeps what is before its
// first "/".
std::wstring NRXVolumePathOf(const std::wstring& realPath);

class CGetSyncingFolderListBaseJson {
public:
    virtual int Parser(const char* body) = 0;

    int m_nStatus = -1;
    int m_nTotal = 0; // folders (plain reply) or nodes (cluster reply)
    int m_nAdminGroup = -1;
    std::string m_strClientKey;
    // Not emptied by Parser: a parser object reads one reply.
    std::vector<SyncingFolderItem> m_Items;

    std::string GetClientKey() const { return m_strClientKey; }

protected:
    ~CGetSyncingFolderListBaseJson() = default;
};

// func orvel_get_syncing_folder_list. A mapped status of -3 or -29 makes the reply
// unreadable (-1).
class CGetSyncingFolderListJson final : public CGetSyncingFolderListBaseJson {
public:
    int Parser(const char* body) override;
};

// func orvel_get_cluster_node_list: the folders of every node.
class CGetClusterSyncingFolderListJson final : public CGetSyncingFolderListBaseJson {
public:
    int Parser(const char* body) override;
};

struct UserQuotaEntry {
    int32_t nVolumeID = 0;
    int64_t llQuotaSize = -1; // bytes
    int64_t llAvailableSize = -1;
    int64_t llUsedSize = -1;
};

// func orvel_get_quota_info. Only the status is reset by Parser.
class CGetUserQuotaJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1; // mapped
    int64_t m_llVolumeFreeSize = 0;
    int64_t m_llVolumeTotalSize = 0;
    std::vector<UserQuotaEntry> m_Entries;
    int m_bQuotaEnabled = 0;
};

// func orvel_get_system_sid. A reply without "status" is unreadable (-1).
class CGetSystemJson final {
public:
    virtual int Parser(const char* body);

    int m_nStatus = -1;
    std::wstring GetSid() const { return m_strSid; }

private:
    std::wstring m_strSid;
};
