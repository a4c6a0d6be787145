// The interface of the cloud-files library TelvaCloudFile as its callers see it: the
// records that cross it and the 28 exports, which callers bind at run time by name. The
// library includes this header for its own declarations; the file-access library and the
// main program bind it through VCloudFileBinder.h. Results are HRESULTs (S_OK 0).
#pragma once

#include "Win32.h"

typedef BYTE BOOLEAN;

// What a placeholder is made of, handed in by the callers (creation, conversion, update).
struct PlaceholderRecord {
    DWORD dwFileAttributes; // FILE_ATTRIBUTE_DIRECTORY for a folder
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime; // also the change time
    DWORD dwReserved;         // 0
    LONGLONG llFileSize;      // 0 for a folder
    LPCWSTR lpFileIdentity;   // the item's name in its folder, also its file identity
    DWORD dwIdentityLength;   // bytes of the name with its terminator
};

// A placeholder's state, filled by the library.
struct PlaceholderStateRecord {
    LONGLONG llOnDiskDataSize;
    LONGLONG llModifiedDataSize;
    DWORD dwPinState; // 0 unspecified, 1 pinned, 2 unpinned, 3 excluded, 4 inherit
    DWORD dwInSync;   // 1 in sync
    LONGLONG llFileId;
    LONGLONG llSyncRootFileId;
};

// The cloud-files pin states.
enum VCF_PIN_STATE {
    VCF_PIN_STATE_UNSPECIFIED = 0,
    VCF_PIN_STATE_PINNED = 1,
    VCF_PIN_STATE_UNPINNED = 2, // online only: the data is dropped
    VCF_PIN_STATE_EXCLUDED = 3,
    VCF_PIN_STATE_INHERIT = 4,
};

struct CloudFileProcessInfo {
    DWORD dwProcessId;
    LPCWSTR lpImagePath;
    LPCWSTR lpPackageName;
    LPCWSTR lpApplicationId;
    LPCWSTR lpCommandLine;
    DWORD dwSessionId;
};

// The copy of the platform's callback information handed to a caller's callback; its
// strings are valid only while the callback runs.
struct CloudFileCallbackInfo {
    LONGLONG llConnectionKey;
    LPVOID lpCallbackContext; // the caller context given at connect time
    LPCWSTR lpVolumeGuidName;
    LPCWSTR lpVolumeDosName; // "C:"
    DWORD dwVolumeSerialNumber;
    LONGLONG llSyncRootFileId;
    LPCVOID lpSyncRootIdentity;
    DWORD dwSyncRootIdentityLength;
    LONGLONG llFileId;
    LONGLONG llFileSize;
    LPCVOID lpFileIdentity;
    DWORD dwFileIdentityLength;
    LPCWSTR lpNormalizedPath; // from the volume root, beginning with "\"
    LONGLONG llTransferKey;
    BYTE bPriorityHint;
    CloudFileProcessInfo* pProcessInfo; // null when the platform gave none
};

struct CloudFileFetchParams {
    DWORD dwSize; // 24
    DWORD dwReserved;
    LONGLONG llRequiredFileOffset;
    LONGLONG llRequiredLength;
};

struct CloudFileCancelParams {
    DWORD dwSize; // 12
    DWORD dwReserved;
    DWORD dwCancelFlags; // 1 I/O time-out, 2 aborted I/O
    BYTE abPadding[12];
};

typedef void(CALLBACK* CloudFileCallback)(const CloudFileCallbackInfo* info, const void* params);

// One row of a caller's callback table: type 0 fetch data, 1 cancel fetch data; a row of
// type -1 ends the table.
struct CloudFileCallbackEntry {
    int nType;
    CloudFileCallback pCallback;
};

// One hydration request on its way from the sync session through the engine library into
// the file-access library, which fetches the range from the NAS and hands it to the
// platform transfer named by the callback record.
struct CloudFileCopyContext {
    LPCWSTR pszPath;                            // the placeholder's local path
    const CloudFileCallbackInfo* pCallbackInfo; // its connection and transfer keys
    LONGLONG llOffset;                          // first byte asked for
    LONGLONG llRemaining;                       // from llOffset to the end of the file
    LONGLONG llLength;                          // bytes asked for; the writer may set the piece size
    DWORD dwReserved;
    LPVOID pSession; // the folder pair (not owned)
    DWORD dwStartTick;
    double dLastReportSeconds;
    LONG* pbCancel;          // the request's cancel word
    LPVOID pCloudFileHelper; // the binding the request goes through
};

// The 28 exports, in the order callers look them up.
typedef void (*PFN_vcInit)();
typedef void (*PFN_vcUninit)();
typedef HRESULT (*PFN_vcRegisterSyncRoot)(LPCWSTR path, LPCWSTR provider, LPCWSTR account,
                                          LPCWSTR displayName, LPCWSTR iconResource);
typedef BOOL (*PFN_vcIsRegisteredSyncRoot)(LPCWSTR path, LONG* providerState);
typedef HRESULT (*PFN_vcUnregisterSyncRoot)(LPCWSTR path, LPCWSTR provider, LPCWSTR account);
typedef HRESULT (*PFN_vcConnectSyncRoot)(LPCWSTR path, const CloudFileCallbackEntry* table, LPVOID context,
                                         LONGLONG* connectionKey);
typedef HRESULT (*PFN_vcDisconnectSyncRoot)(LONGLONG* connectionKey);
typedef HRESULT (*PFN_vcCreatePlaceholder)(LPCWSTR folder, const PlaceholderRecord* record);
typedef HRESULT (*PFN_vcConvertToPlaceholder)(LPCWSTR path, const PlaceholderRecord* record);
typedef HRESULT (*PFN_vcRevertPlaceholderByPath)(LPCWSTR path);
typedef HRESULT (*PFN_vcUpdatePlaceholder)(HANDLE file, const PlaceholderRecord* record);
typedef HRESULT (*PFN_vcUpdatePlaceholderByPath)(LPCWSTR path, const PlaceholderRecord* record);
typedef HRESULT (*PFN_vcGetPlaceholderInfo)(HANDLE file, PlaceholderStateRecord* state);
typedef HRESULT (*PFN_vcGetPlaceholderInfoByPath)(LPCWSTR path, PlaceholderStateRecord* state);
typedef HRESULT (*PFN_vcHydratePlaceholder)(HANDLE file);
typedef HRESULT (*PFN_vcHydratePlaceholderByPath)(LPCWSTR path);
typedef HRESULT (*PFN_vcDehydratePlaceholder)(LPCWSTR path);
typedef HRESULT (*PFN_vcSetPinState)(HANDLE file, DWORD pinState);
typedef HRESULT (*PFN_vcSetPinStateByPath)(LPCWSTR path, DWORD pinState);
typedef HRESULT (*PFN_vcSetInSyncState)(HANDLE file, DWORD inSync);
typedef HRESULT (*PFN_vcSetInSyncStateByPath)(LPCWSTR path, DWORD inSync);
typedef HRESULT (*PFN_vcExecuteAction)(LONGLONG connectionKey, LONGLONG transferKey, DWORD actionType,
                                       LONG status, LPCVOID buffer, LONGLONG offset, LONGLONG length);
typedef HRESULT (*PFN_vcReportTransferState)(LONGLONG connectionKey, LONGLONG transferKey, DWORD value,
                                             ULONGLONG total, ULONGLONG completed);
typedef BOOL (*PFN_vcSupportCloudFiles)();
typedef BOOLEAN (*PFN_vcIsSyncRootRegistered)(LPCWSTR path, LONG* providerState);
typedef HRESULT (*PFN_vcSetErrorStatus)(LPCWSTR path, LPCWSTR message, BOOL keepStates);
typedef HRESULT (*PFN_vcRemoveErrorStatus)(LPCWSTR path, DWORD mode);
typedef HRESULT (*PFN_vcGetSyncRootId)(LPCWSTR path, LPWSTR buffer, DWORD bufferChars, DWORD* idLength);
