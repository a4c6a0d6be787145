// The replies that tell a client what changed on the NAS: the highest sync-log index of
// one folder or of many (with the configuration-notify indexes, the sync signal and the
// slow-down request), and a page of sync-log entries.
//
// Parser(body) takes the reply as NUL-terminated UTF-8: 1 when it was read (a NAS error
// then stands in the status), -1 when it is not JSON or a member has a type its rule
// cannot read. Each Parser resets its results first. These classes have no virtual
// operation.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <utility>
#include <vector>

// Field mask of the sync-log reply: which members each entry reads.
#define NRX_LOG_INFO_FILEPATH 0x01
#define NRX_LOG_INFO_ACTION 0x02 // and old_filepath for the moving actions
#define NRX_LOG_INFO_DEVICE 0x04
#define NRX_LOG_INFO_LOGID 0x08
#define NRX_LOG_INFO_ISFOLDER 0x10
#define NRX_LOG_INFO_SIZE 0x20
#define NRX_LOG_INFO_EXIST 0x40
#define NRX_LOG_INFO_MTIME 0x80
#define NRX_LOG_INFO_ALL (-1)

// Is-folder values of an entry.
#define NRX_LOG_INFO_ISFOLDER_NA 0 // unknown
#define NRX_LOG_INFO_ISFOLDER_DIR 1
#define NRX_LOG_INFO_ISFOLDER_FILE 2

#define SYNC_LOG_PATH_CHARS 32767
#define SYNC_LOG_DEVICE_CHARS 260

// The status the sync-log reply takes when the NAS ends its log with action -90.
#define NRX_SYNC_LOG_STATUS_ENDED (-21)

// One NAS sync-log entry as the sessions consume it. Texts hold at most their field's
// characters with the terminator.
struct SyncLogInfo {
    WCHAR szFilePath[SYNC_LOG_PATH_CHARS];
    WCHAR szOldFilePath[SYNC_LOG_PATH_CHARS]; // moves and renames only
    WCHAR szDevice[SYNC_LOG_DEVICE_CHARS];
    WCHAR szDeviceUID[SYNC_LOG_DEVICE_CHARS];
    int32_t dwAction;  // the client's action code (NRXSyncLogAction); -1 unknown
    uint64_t unLogID;  // the NAS's log id, all 64 bits
    int32_t nIsFolder; // NRX_LOG_INFO_ISFOLDER_*
    int64_t llSize;    // -1 unknown
    int32_t nExist;    // 1 exists, 0 gone, -1 unknown
    FILETIME ftMTime;  // 0 unknown
    int64_t llOldSize; // -1 unknown
    int32_t nOldExist; // -1 unknown
    FILETIME ftOldMTime;
};

// An entry with every field at its default (empty texts, -1 for the unknowns, 0 times).
void NRXResetSyncLogInfo(SyncLogInfo& info);

// The client's action code of a NAS action; -1 for one the client does not know. (NAS -90
// is no action: it ends the log.)
int NRXSyncLogAction(int nNasAction);

// A time of the NAS (seconds since 1970-01-01 UTC, all 64 bits) as a FILETIME; a time
// before 1601 or beyond what a FILETIME holds gives 0 (unknown).
FILETIME NRXUnixSecondsToFileTime(int64_t seconds);

// The max-log reply (func orvel_get_max_log).
class CTelvaGetMaxLogJson {
public:
    int Parser(const char* body);

    // Input: how many folders one request asked for (0: the single-folder form).
    int m_nFolderCount = 0;

    int m_nStatus = -1; // mapped
    int64_t m_llNotifyIndex = -1;
    int64_t m_llGlobalNotifyIndex = -1;
    int m_nSyncSignal = -1;
    int m_nSlowDownSeconds = 0;
    // (folder index, max log index) for each folder that reported one, in folder order.
    std::vector<std::pair<int, int64_t>> m_MaxLogs;
};

// A page of the sync log (func orvel_get_sync_log).
class CGetTelvaSyncLogJson {
public:
    int Parser(const char* body);

    // Inputs: the members each entry reads, and how many entries the caller can take (0:
    // any number). Entries beyond the limit are counted, not kept, so a reply cannot make
    // the parser hold more than the caller asked for.
    int m_nFieldMask = NRX_LOG_INFO_ALL;
    uint32_t m_unEntryLimit = 0;

    int m_nStatus = -1; // raw
    int m_nEnd = 0;
    std::vector<SyncLogInfo> m_Entries;
    // Entries of the reply, the kept ones and those beyond the limit.
    uint32_t m_unEntriesRead = 0;
};
