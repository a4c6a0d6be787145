// The requests that follow what happens on the NAS: the highest sync-log index of one
// folder or of many, a page of sync-log entries, the NAS status, the user's quota and the
// volume sizes, the folders that can be synchronised (on a cluster: those of every node),
// the system sid, and the entry the client writes into the NAS's sync log.
//
// Each is one synchronous exchange on the request frame (NRXFrame.h) and returns its
// result code: 0 the reply was read (the NAS's own verdict then stands in the status
// output), 2 no connection, 3 not sent, 4 empty reply or timed out twice, 6 not received,
// 8 an argument or the record failed its check (nothing sent), 11 proxy authentication
// required, 12 service unavailable, 14 a reply that cannot be read, another HTTP status or
// a cancelled transfer, 16 the certificate was refused. The status output is -1 on entry
// and stays so when no reply was read. The record is the caller's private copy: a request
// writes only the proxy it found into it.
//
// Memory a request hands out (pointer arrays, their records, the client key) is released
// with the free functions below.
#pragma once

#include "NasStateJson.h"
#include "Norb.h"
#include "SyncLogJson.h"
#include "WinTypes.h"

#include <cstdint>

#define NRX_FOLDER_PATH_CHARS 260

// NAS status -23 of a request whose caller's buffer was too small.
#define NRX_STATUS_INSUFFICIENT_BUFFER (-23)

// The single max-log request's answer. The request presets the index and the sync signal
// to -1; the other fields keep what the caller set unless the NAS gave a value that is
// not negative.
struct NRXMaxLogInfo {
    int64_t llMaxLogIndex;
    int64_t llNotifyIndex;
    int64_t llGlobalNotifyIndex;
    int32_t nSyncSignal;
    int32_t nSlowDownSeconds;
};

struct NRXFolderMaxLogEntry {
    WCHAR szFolderPath[NRX_FOLDER_PATH_CHARS]; // a NAS path
    int64_t llMaxLogIndex;
};

// The multi-folder max-log request: at least one folder, none of its entries null.
struct NRXFolderMaxLogList {
    uint32_t unFolderCount;
    int64_t llNotifyIndex;
    int64_t llGlobalNotifyIndex;
    int32_t nSyncSignal;
    int32_t nSlowDownSeconds;
    NRXFolderMaxLogEntry** ppEntries;
};

// One folder the syncing-folder request lists; all zero where the reply gave nothing.
struct NRXSyncingFolderInfo {
    WCHAR szSlaveID[260];
    WCHAR szHostName[520];
    WCHAR szName[260];
    WCHAR szPath[260];
    WCHAR szVolumePath[260];
    char* lpFileKey; // null when the reply gave none
    int32_t nPrivilege;
    int32_t nVolumeID;
    int64_t llUsedSize;
    int64_t llCapacity;
    int64_t llFreeSize;
    int32_t bReadDeletable;
    int32_t bVolumeLocked;
    int32_t bVolumeEncrypted;
    int32_t bLocked;
    int32_t bEncrypted;
};

int NRXTelvaGetMaxLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpFolder,
                      LPCWSTR lpSlaveID, int* pCancel, NRXMaxLogInfo* pMaxLogInfo, int* pStatus);

int NRXTelvaOrvelGetMaxLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                           int* pCancel, NRXFolderMaxLogList* pList, int* pStatus);

// Up to *pCount (the capacity of ppEntries) entries from index llLower on, copied whole
// into the caller's records; *pCount then says how many were filled.
int NRXTelvaGetSyncLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                       int64_t llLower, LPCWSTR lpSyncingFolder, LPCWSTR lpSubFolder, int* pCancel,
                       uint32_t* pCount, SyncLogInfo** ppEntries, int32_t* pEnd, int* pStatus);

int NRXTelvaGetNASStatus(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                         int nCheckDetail, int* pCancel, int* pStatus, NRXNASStatusInfo* pNASStatus);

int DorviManGetQuotaInformation(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                int bGetAll, int* pCancel, int* pQuotaEnabled, int64_t* pVolumeFreeSize,
                                int64_t* pVolumeTotalSize, uint32_t* pCount, UserQuotaEntry*** pppEntries,
                                int* pStatus);

int NRXTelvaGetNASSyncingolderList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int bDetail,
                                   int bRefresh, int* pCancel, char** ppClientKey, int* pAdminGroup,
                                   uint32_t* pCount, NRXSyncingFolderInfo*** pppFolders);

// The sid is copied when it fits *pCapacity characters with its terminator; else
// *pCapacity says what it needs and the status is -23.
int NRXGetSystemSid(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int* pStatus,
                    uint32_t* pCapacity, LPWSTR lpSid);

// The action is one of 4, 10 and 14.
int NRXWriteSyncLog(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, LPCWSTR lpFilePath,
                    int nAction, int* pStatus);

void NRXFreeUserQuotaList(uint32_t unCount, UserQuotaEntry** ppEntries);
void NRXFreeSyncingFolderList(uint32_t unCount, NRXSyncingFolderInfo** ppFolders);
void NRXFreeClientKey(char* lpClientKey);
