// The cloud filter calls the system makes: the platform's information, sync roots and
// their connections, placeholders (creation, conversion, update, revert, information,
// hydration, dehydration, pin and in-sync states) and the answers a provider gives to
// the platform's requests.
//
// A placeholder is an ordinary file or folder whose Windows metadata record (one packed
// user extended attribute, FileMetadata.h) carries the placeholder's state in its
// extension bytes: identity, pin and in-sync states and the ranges of the content that
// are present. A file's content is a sparse file of the placeholder's size; the ranges
// that are not present are holes. While any range is missing the file carries
// FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS; pinned and unpinned files carry
// FILE_ATTRIBUTE_PINNED and FILE_ATTRIBUTE_UNPINNED.
//
// A read of a missing range through a stand-in call (ReadFile, the copy calls, the
// hydration call) first fetches it from the provider connected to the sync root in this
// process: the platform raises the provider's fetch callback on a worker thread and the
// reader waits until CfExecute has filled the range or failed it. The wait ends with a
// cancellation (time-out) after 60 s on the platform clock without an answer; every
// delivery and progress report starts the 60 s again. Without a connected provider the
// read fails with ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING; a missing range never reads as
// zeros.
//
// A placeholder stays in sync while its content is not changed: a write by anyone, which
// shows in the file's last-write time or size, takes it out of sync, as a write does on
// Windows. The stand-in's own bookkeeping keeps the last-write time as it was.
#pragma once

#include "SystemInfo.h"
#include "Win32.h"

#include <cstdint>
#include <string>
#include <vector>

typedef unsigned char BOOLEAN;
typedef LONGLONG USN;

// Completion and failure statuses of the platform's requests.
#define STATUS_CANCELLED (static_cast<NTSTATUS>(0xC0000120u))
#define STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING (static_cast<NTSTATUS>(0xC000CF01u))
#define STATUS_CLOUD_FILE_INSUFFICIENT_RESOURCES (static_cast<NTSTATUS>(0xC000CF10u))
#define STATUS_CLOUD_FILE_NETWORK_UNAVAILABLE (static_cast<NTSTATUS>(0xC000CF11u))
#define STATUS_CLOUD_FILE_UNSUCCESSFUL (static_cast<NTSTATUS>(0xC000CF12u))
#define STATUS_CLOUD_FILE_IN_USE (static_cast<NTSTATUS>(0xC000CF14u))
#define STATUS_CLOUD_FILE_REQUEST_ABORTED (static_cast<NTSTATUS>(0xC000CF16u))
#define STATUS_CLOUD_FILE_ACCESS_DENIED (static_cast<NTSTATUS>(0xC000CF18u))
#define STATUS_CLOUD_FILE_REQUEST_CANCELED (static_cast<NTSTATUS>(0xC000CF1Bu))
#define STATUS_CLOUD_FILE_REQUEST_TIMEOUT (static_cast<NTSTATUS>(0xC000CF1Fu))

// Win32 errors of the cloud files that WinError.h does not name.
#define ERROR_CLOUD_FILE_INSUFFICIENT_RESOURCES 387L
#define ERROR_CLOUD_FILE_NETWORK_UNAVAILABLE 388L
#define ERROR_CLOUD_FILE_UNSUCCESSFUL 389L
#define ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT 390L
#define ERROR_CLOUD_FILE_INCOMPATIBLE_HARDLINKS 396L
#define ERROR_CLOUD_FILE_REQUEST_TIMEOUT 426L

// ---- platform information ----

typedef struct CF_PLATFORM_INFO {
    DWORD BuildNumber;
    DWORD RevisionNumber;
    DWORD IntegrationNumber;
} CF_PLATFORM_INFO;

// The build and revision of the machine record; fails when the version query does.
HRESULT CfGetPlatformInfo(CF_PLATFORM_INFO* PlatformVersion);

// ---- sync roots ----

typedef enum CF_SYNC_ROOT_INFO_CLASS : int {
    CF_SYNC_ROOT_INFO_BASIC = 0,
    CF_SYNC_ROOT_INFO_STANDARD = 1,
    CF_SYNC_ROOT_INFO_PROVIDER = 2,
} CF_SYNC_ROOT_INFO_CLASS;

#define CF_MAX_PROVIDER_NAME_LENGTH 255
#define CF_MAX_PROVIDER_VERSION_LENGTH 255

typedef struct CF_HYDRATION_POLICY {
    USHORT Primary;
    USHORT Modifier;
} CF_HYDRATION_POLICY;

typedef struct CF_POPULATION_POLICY {
    USHORT Primary;
    USHORT Modifier;
} CF_POPULATION_POLICY;

typedef struct CF_SYNC_ROOT_STANDARD_INFO {
    LARGE_INTEGER SyncRootFileId;
    CF_HYDRATION_POLICY HydrationPolicy;
    CF_POPULATION_POLICY PopulationPolicy;
    DWORD InSyncPolicy;
    DWORD HardLinkPolicy;
    DWORD ProviderStatus;
    WCHAR ProviderName[CF_MAX_PROVIDER_NAME_LENGTH + 1];
    WCHAR ProviderVersion[CF_MAX_PROVIDER_VERSION_LENGTH + 1];
    DWORD SyncRootIdentityLength;
    BYTE SyncRootIdentity[1];
} CF_SYNC_ROOT_STANDARD_INFO;

// The information of the sync root that holds `FilePath` (the root itself or an item
// below it). ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT when there is none; a buffer shorter
// than the record fails with ERROR_INSUFFICIENT_BUFFER and the size needed in
// ReturnedLength. Only the standard class is answered.
HRESULT CfGetSyncRootInfoByPath(LPCWSTR FilePath, CF_SYNC_ROOT_INFO_CLASS InfoClass, PVOID InfoBuffer,
                                DWORD InfoBufferLength, DWORD* ReturnedLength);

// ---- connections and callbacks ----

typedef LONGLONG CF_CONNECTION_KEY;
typedef LARGE_INTEGER CF_TRANSFER_KEY;
typedef LARGE_INTEGER CF_REQUEST_KEY;

typedef struct CF_PROCESS_INFO {
    DWORD StructSize;
    DWORD ProcessId;
    LPCWSTR ImagePath;
    LPCWSTR PackageName;
    LPCWSTR ApplicationId;
    LPCWSTR CommandLine;
    DWORD SessionId;
} CF_PROCESS_INFO;

typedef struct CF_CALLBACK_INFO {
    DWORD StructSize;
    CF_CONNECTION_KEY ConnectionKey;
    LPVOID CallbackContext;
    LPCWSTR VolumeGuidName;
    LPCWSTR VolumeDosName;
    DWORD VolumeSerialNumber;
    LARGE_INTEGER SyncRootFileId;
    LPCVOID SyncRootIdentity;
    DWORD SyncRootIdentityLength;
    LARGE_INTEGER FileId;
    LARGE_INTEGER FileSize;
    LPCVOID FileIdentity;
    DWORD FileIdentityLength;
    LPCWSTR NormalizedPath;
    CF_TRANSFER_KEY TransferKey;
    UCHAR PriorityHint;
    PVOID CorrelationVector;
    CF_PROCESS_INFO* ProcessInfo;
    CF_REQUEST_KEY RequestKey;
} CF_CALLBACK_INFO;

typedef enum CF_CALLBACK_FETCH_DATA_FLAGS : int {
    CF_CALLBACK_FETCH_DATA_FLAG_NONE = 0,
    CF_CALLBACK_FETCH_DATA_FLAG_RECOVERY = 1,
    CF_CALLBACK_FETCH_DATA_FLAG_EXPLICIT_HYDRATION = 2,
} CF_CALLBACK_FETCH_DATA_FLAGS;

typedef enum CF_CALLBACK_CANCEL_FLAGS : int {
    CF_CALLBACK_CANCEL_FLAG_NONE = 0,
    CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT = 1,
    CF_CALLBACK_CANCEL_FLAG_IO_ABORTED = 2,
} CF_CALLBACK_CANCEL_FLAGS;

typedef struct CF_CALLBACK_PARAMETERS {
    DWORD ParamSize;
    union {
        struct {
            DWORD Flags; // CF_CALLBACK_CANCEL_FLAGS
            union {
                struct {
                    LARGE_INTEGER FileOffset;
                    LARGE_INTEGER Length;
                } FetchData;
            };
        } Cancel;
        struct {
            DWORD Flags; // CF_CALLBACK_FETCH_DATA_FLAGS
            LARGE_INTEGER RequiredFileOffset;
            LARGE_INTEGER RequiredLength;
            LARGE_INTEGER OptionalFileOffset;
            LARGE_INTEGER OptionalLength;
            LARGE_INTEGER LastDehydrationTime;
            DWORD LastDehydrationReason;
        } FetchData;
    };
} CF_CALLBACK_PARAMETERS;

typedef void(CALLBACK* CF_CALLBACK)(const CF_CALLBACK_INFO* CallbackInfo,
                                    const CF_CALLBACK_PARAMETERS* CallbackParameters);

typedef enum CF_CALLBACK_TYPE : int {
    CF_CALLBACK_TYPE_FETCH_DATA = 0,
    CF_CALLBACK_TYPE_VALIDATE_DATA = 1,
    CF_CALLBACK_TYPE_CANCEL_FETCH_DATA = 2,
    CF_CALLBACK_TYPE_NONE = static_cast<int>(0xFFFFFFFFu),
} CF_CALLBACK_TYPE;

typedef struct CF_CALLBACK_REGISTRATION {
    CF_CALLBACK_TYPE Type;
    CF_CALLBACK Callback;
} CF_CALLBACK_REGISTRATION;

#define CF_CALLBACK_REGISTRATION_END                                                                         \
    { CF_CALLBACK_TYPE_NONE, nullptr }

typedef enum CF_CONNECT_FLAGS : int {
    CF_CONNECT_FLAG_NONE = 0,
    CF_CONNECT_FLAG_REQUIRE_PROCESS_INFO = 2,
    CF_CONNECT_FLAG_REQUIRE_FULL_FILE_PATH = 4,
    CF_CONNECT_FLAG_BLOCK_SELF_IMPLICIT_HYDRATION = 8,
} CF_CONNECT_FLAGS;

// Connects this process as the provider of the sync root at `SyncRootPath` (the root
// itself). ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT for a folder that is no sync root,
// ERROR_CLOUD_FILE_ALREADY_CONNECTED when the root is connected already. The key is
// never -1. Callbacks run on the platform's worker threads, several at a time.
HRESULT CfConnectSyncRoot(LPCWSTR SyncRootPath, const CF_CALLBACK_REGISTRATION* CallbackTable,
                          LPCVOID CallbackContext, CF_CONNECT_FLAGS ConnectFlags,
                          CF_CONNECTION_KEY* ConnectionKey);
// Waits for the callbacks in progress to return; reads still waiting for the provider
// fail with STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING. ERROR_NOT_FOUND for an unknown key.
HRESULT CfDisconnectSyncRoot(CF_CONNECTION_KEY ConnectionKey);

typedef enum CF_OPERATION_TYPE : int {
    CF_OPERATION_TYPE_TRANSFER_DATA = 0,
    CF_OPERATION_TYPE_RETRIEVE_DATA = 1,
    CF_OPERATION_TYPE_ACK_DATA = 2,
    CF_OPERATION_TYPE_RESTART_HYDRATION = 3,
    CF_OPERATION_TYPE_TRANSFER_PLACEHOLDERS = 4,
    CF_OPERATION_TYPE_ACK_DEHYDRATE = 5,
    CF_OPERATION_TYPE_ACK_DELETE = 6,
    CF_OPERATION_TYPE_ACK_RENAME = 7,
} CF_OPERATION_TYPE;

typedef struct CF_SYNC_STATUS CF_SYNC_STATUS;

typedef struct CF_OPERATION_INFO {
    DWORD StructSize;
    CF_OPERATION_TYPE Type;
    CF_CONNECTION_KEY ConnectionKey;
    CF_TRANSFER_KEY TransferKey;
    const void* CorrelationVector;
    const CF_SYNC_STATUS* SyncStatus;
    CF_REQUEST_KEY RequestKey;
} CF_OPERATION_INFO;

typedef enum CF_OPERATION_TRANSFER_DATA_FLAGS : int {
    CF_OPERATION_TRANSFER_DATA_FLAG_NONE = 0,
} CF_OPERATION_TRANSFER_DATA_FLAGS;
typedef enum CF_OPERATION_ACK_DEHYDRATE_FLAGS : int {
    CF_OPERATION_ACK_DEHYDRATE_FLAG_NONE = 0,
} CF_OPERATION_ACK_DEHYDRATE_FLAGS;
typedef enum CF_OPERATION_ACK_RENAME_FLAGS : int {
    CF_OPERATION_ACK_RENAME_FLAG_NONE = 0,
} CF_OPERATION_ACK_RENAME_FLAGS;
typedef enum CF_OPERATION_ACK_DELETE_FLAGS : int {
    CF_OPERATION_ACK_DELETE_FLAG_NONE = 0,
} CF_OPERATION_ACK_DELETE_FLAGS;

typedef struct CF_OPERATION_PARAMETERS {
    DWORD ParamSize;
    union {
        struct {
            CF_OPERATION_TRANSFER_DATA_FLAGS Flags;
            NTSTATUS CompletionStatus;
            LPCVOID Buffer;
            LARGE_INTEGER Offset;
            LARGE_INTEGER Length;
        } TransferData;
        struct {
            CF_OPERATION_ACK_DEHYDRATE_FLAGS Flags;
            NTSTATUS CompletionStatus;
            LPCVOID DehydratedFileIdentity;
            DWORD DehydratedFileIdentityLength;
        } AckDehydrate;
        struct {
            CF_OPERATION_ACK_RENAME_FLAGS Flags;
            NTSTATUS CompletionStatus;
        } AckRename;
        struct {
            CF_OPERATION_ACK_DELETE_FLAGS Flags;
            NTSTATUS CompletionStatus;
        } AckDelete;
    };
} CF_OPERATION_PARAMETERS;

// The parameter size of one kind of operation: the union's start plus that member.
#define CF_SIZE_OF_OP_PARAM(field)                                                                           \
    (static_cast<DWORD>(offsetof(CF_OPERATION_PARAMETERS, field) + sizeof(CF_OPERATION_PARAMETERS::field)))

// Answers a request of a connection. Transfer data with status 0 writes the buffer into
// the file at the offset: the offset is a multiple of 4,096 and so is the length, unless
// the range ends at the end of the file. Once the requested range is present the
// waiting read goes on; a failure status fails it with that status (the buffer is not
// read). ERROR_CLOUD_FILE_INVALID_REQUEST for a transfer key that has no request waiting
// (or one of another connection), E_INVALIDARG for a malformed call.
HRESULT CfExecute(const CF_OPERATION_INFO* OpInfo, CF_OPERATION_PARAMETERS* OpParams);
// Progress of a transfer; it also starts the request's time-out again.
HRESULT CfReportProviderProgress(CF_CONNECTION_KEY ConnectionKey, CF_TRANSFER_KEY TransferKey,
                                 LARGE_INTEGER ProviderProgressTotal,
                                 LARGE_INTEGER ProviderProgressCompleted);

// ---- placeholders ----

// FILE_BASIC_INFO: the Win32 layer's.
typedef struct CF_FS_METADATA {
    FILE_BASIC_INFO BasicInfo;
    LARGE_INTEGER FileSize;
} CF_FS_METADATA;

typedef enum CF_PLACEHOLDER_CREATE_FLAGS : int {
    CF_PLACEHOLDER_CREATE_FLAG_NONE = 0,
    CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION = 0x1,
    CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC = 0x2,
    CF_PLACEHOLDER_CREATE_FLAG_SUPERSEDE = 0x4,
    CF_PLACEHOLDER_CREATE_FLAG_ALWAYS_FULL = 0x8,
} CF_PLACEHOLDER_CREATE_FLAGS;

typedef struct CF_PLACEHOLDER_CREATE_INFO {
    LPCWSTR RelativeFileName;
    CF_FS_METADATA FsMetadata;
    LPCVOID FileIdentity;
    DWORD FileIdentityLength;
    CF_PLACEHOLDER_CREATE_FLAGS Flags;
    HRESULT Result;
    USN CreateUsn;
} CF_PLACEHOLDER_CREATE_INFO;

typedef enum CF_CREATE_FLAGS : int {
    CF_CREATE_FLAG_NONE = 0,
    CF_CREATE_FLAG_STOP_ON_ERROR = 1,
} CF_CREATE_FLAGS;

// The file identity the platform keeps for a placeholder is at most 4 KiB.
#define CF_PLACEHOLDER_MAX_FILE_IDENTITY_LENGTH 4096

// Creates placeholders in a folder below a sync root (ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT
// otherwise): a file gets the size of its metadata and no content, a folder is made
// empty. Each entry's Result tells its outcome (ERROR_ALREADY_EXISTS for a name that is
// there); the call answers the first failure.
HRESULT CfCreatePlaceholders(LPCWSTR BaseDirectoryPath, CF_PLACEHOLDER_CREATE_INFO* PlaceholderArray,
                             DWORD PlaceholderCount, CF_CREATE_FLAGS CreateFlags, PDWORD EntriesProcessed);

typedef enum CF_OPEN_FILE_FLAGS : int {
    CF_OPEN_FILE_FLAG_NONE = 0,
    CF_OPEN_FILE_FLAG_EXCLUSIVE = 1,
    CF_OPEN_FILE_FLAG_WRITE_ACCESS = 2,
    CF_OPEN_FILE_FLAG_DELETE_ACCESS = 4,
    CF_OPEN_FILE_FLAG_FOREGROUND = 8,
} CF_OPEN_FILE_FLAGS;

// An open whose oplock breaks to nobody: the exclusive form is refused with
// ERROR_SHARING_VIOLATION while any other handle to the item is open (of this process or
// of a program a test plays). Close the handle with CfCloseHandle.
HRESULT CfOpenFileWithOplock(LPCWSTR FilePath, CF_OPEN_FILE_FLAGS Flags, PHANDLE ProtectedHandle);
void CfCloseHandle(HANDLE FileHandle);

typedef enum CF_CONVERT_FLAGS : int {
    CF_CONVERT_FLAG_NONE = 0,
    CF_CONVERT_FLAG_MARK_IN_SYNC = 0x1,
    CF_CONVERT_FLAG_DEHYDRATE = 0x2,
    CF_CONVERT_FLAG_ENABLE_ON_DEMAND_POPULATION = 0x4,
    CF_CONVERT_FLAG_ALWAYS_FULL = 0x8,
} CF_CONVERT_FLAGS;

// Makes the item a placeholder with its content present (or gives it a new identity when
// it is one already). It must lie below a sync root; a file with more than one hard link
// is refused (ERROR_CLOUD_FILE_INCOMPATIBLE_HARDLINKS).
HRESULT CfConvertToPlaceholder(HANDLE FileHandle, LPCVOID FileIdentity, DWORD FileIdentityLength,
                               CF_CONVERT_FLAGS ConvertFlags, USN* ConvertUsn, LPOVERLAPPED Overlapped);

typedef struct CF_FILE_RANGE {
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER Length;
} CF_FILE_RANGE;

typedef enum CF_UPDATE_FLAGS : int {
    CF_UPDATE_FLAG_NONE = 0,
    CF_UPDATE_FLAG_VERIFY_IN_SYNC = 0x1,
    CF_UPDATE_FLAG_MARK_IN_SYNC = 0x2,
    CF_UPDATE_FLAG_DEHYDRATE = 0x4,
    CF_UPDATE_FLAG_ENABLE_ON_DEMAND_POPULATION = 0x8,
    CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION = 0x10,
    CF_UPDATE_FLAG_REMOVE_FILE_IDENTITY = 0x20,
    CF_UPDATE_FLAG_CLEAR_IN_SYNC = 0x40,
} CF_UPDATE_FLAGS;

// Replaces a placeholder's times, attributes, size and identity without fetching
// anything; content beyond a smaller size is dropped, a larger size adds a missing range.
// Dehydrate ranges drop those ranges' content (an in-sync placeholder only).
HRESULT CfUpdatePlaceholder(HANDLE FileHandle, const CF_FS_METADATA* FsMetadata, LPCVOID FileIdentity,
                            DWORD FileIdentityLength, const CF_FILE_RANGE* DehydrateRangeArray,
                            DWORD DehydrateRangeCount, CF_UPDATE_FLAGS UpdateFlags, USN* UpdateUsn,
                            LPOVERLAPPED Overlapped);

typedef enum CF_REVERT_FLAGS : int {
    CF_REVERT_FLAG_NONE = 0,
} CF_REVERT_FLAGS;

// Turns a placeholder back into an ordinary item. Missing content is fetched first, so
// that the ordinary file holds the real data; a failed fetch fails the revert.
HRESULT CfRevertPlaceholder(HANDLE FileHandle, CF_REVERT_FLAGS RevertFlags, LPOVERLAPPED Overlapped);

typedef enum CF_PIN_STATE : int {
    CF_PIN_STATE_UNSPECIFIED = 0,
    CF_PIN_STATE_PINNED = 1,
    CF_PIN_STATE_UNPINNED = 2,
    CF_PIN_STATE_EXCLUDED = 3,
    CF_PIN_STATE_INHERIT = 4,
} CF_PIN_STATE;

typedef enum CF_IN_SYNC_STATE : int {
    CF_IN_SYNC_STATE_NOT_IN_SYNC = 0,
    CF_IN_SYNC_STATE_IN_SYNC = 1,
} CF_IN_SYNC_STATE;

typedef enum CF_PLACEHOLDER_INFO_CLASS : int {
    CF_PLACEHOLDER_INFO_BASIC = 0,
    CF_PLACEHOLDER_INFO_STANDARD = 1,
} CF_PLACEHOLDER_INFO_CLASS;

typedef struct CF_PLACEHOLDER_STANDARD_INFO {
    LARGE_INTEGER OnDiskDataSize;
    LARGE_INTEGER ValidatedDataSize;
    LARGE_INTEGER ModifiedDataSize;
    LARGE_INTEGER PropertiesSize;
    CF_PIN_STATE PinState;
    CF_IN_SYNC_STATE InSyncState;
    LARGE_INTEGER FileId;
    LARGE_INTEGER SyncRootFileId;
    DWORD FileIdentityLength;
    BYTE FileIdentity[1];
} CF_PLACEHOLDER_STANDARD_INFO;

// ERROR_NOT_A_CLOUD_FILE for an item that is no placeholder. A buffer that holds the
// record but not the whole identity gets the record and ERROR_MORE_DATA; a shorter one
// ERROR_INSUFFICIENT_BUFFER. ReturnedLength is what was written.
HRESULT CfGetPlaceholderInfo(HANDLE FileHandle, CF_PLACEHOLDER_INFO_CLASS InfoClass, PVOID InfoBuffer,
                             DWORD InfoBufferLength, PDWORD ReturnedLength);

typedef enum CF_HYDRATE_FLAGS : int {
    CF_HYDRATE_FLAG_NONE = 0,
} CF_HYDRATE_FLAGS;
typedef enum CF_DEHYDRATE_FLAGS : int {
    CF_DEHYDRATE_FLAG_NONE = 0,
    CF_DEHYDRATE_FLAG_BACKGROUND = 1,
} CF_DEHYDRATE_FLAGS;

// Fetches the missing content of [StartingOffset, StartingOffset + Length) (a length of
// -1: to the end) and returns once it is present or the fetch failed.
HRESULT CfHydratePlaceholder(HANDLE FileHandle, LARGE_INTEGER StartingOffset, LARGE_INTEGER Length,
                             CF_HYDRATE_FLAGS HydrateFlags, LPOVERLAPPED Overlapped);
// Drops the content of a range (-1: to the end), keeping the size. Only an in-sync
// placeholder gives its content up: ERROR_NOT_A_CLOUD_FILE or
// ERROR_CLOUD_FILE_NOT_IN_SYNC otherwise, the content kept.
HRESULT CfDehydratePlaceholder(HANDLE FileHandle, LARGE_INTEGER StartingOffset, LARGE_INTEGER Length,
                               CF_DEHYDRATE_FLAGS DehydrateFlags, LPOVERLAPPED Overlapped);

typedef enum CF_SET_PIN_FLAGS : int {
    CF_SET_PIN_FLAG_NONE = 0,
    CF_SET_PIN_FLAG_RECURSE = 1,
    CF_SET_PIN_FLAG_RECURSE_ONLY = 2,
    CF_SET_PIN_FLAG_RECURSE_STOP_ON_ERROR = 4,
} CF_SET_PIN_FLAGS;

HRESULT CfSetPinState(HANDLE FileHandle, CF_PIN_STATE PinState, CF_SET_PIN_FLAGS PinFlags,
                      LPOVERLAPPED Overlapped);

typedef enum CF_SET_IN_SYNC_FLAGS : int {
    CF_SET_IN_SYNC_FLAG_NONE = 0,
} CF_SET_IN_SYNC_FLAGS;

HRESULT CfSetInSyncState(HANDLE FileHandle, CF_IN_SYNC_STATE InSyncState, CF_SET_IN_SYNC_FLAGS InSyncFlags,
                         USN* InSyncUsn);

// ---- test hooks ----

namespace cftest {

// One CfExecute call as the platform received it.
struct ExecuteCall {
    CF_CONNECTION_KEY connectionKey = 0;
    LONGLONG transferKey = 0;
    CF_OPERATION_TYPE type = CF_OPERATION_TYPE_TRANSFER_DATA;
    DWORD paramSize = 0;
    NTSTATUS completionStatus = 0;
    bool buffer = false; // a buffer was given
    LONGLONG offset = 0, length = 0;
    HRESULT result = S_OK;
};
std::vector<ExecuteCall> ExecuteCalls();

struct ProgressReport {
    CF_CONNECTION_KEY connectionKey = 0;
    LONGLONG transferKey = 0;
    LONGLONG total = 0, completed = 0;
};
std::vector<ProgressReport> ProgressReports();

// One placeholder entry as CfCreatePlaceholders received it.
struct PlaceholderCreation {
    std::wstring name;
    DWORD attributes = 0;
    LONGLONG size = 0;
    DWORD identityLength = 0;
    CF_PLACEHOLDER_CREATE_FLAGS flags = CF_PLACEHOLDER_CREATE_FLAG_NONE;
};
std::vector<PlaceholderCreation> PlaceholderCreations();

// The process a program read is made by, as the platform tells the provider.
struct ProgramProcess {
    DWORD processId = 0;
    std::wstring imagePath, packageName, applicationId, commandLine;
    DWORD sessionId = 0;
};

struct ProgramReadOptions {
    // Without a process the provider learns none (as for a process the platform cannot
    // describe).
    const ProgramProcess* process = nullptr;
    // The platform's time-out of one request, on the platform clock.
    DWORD timeoutMs = 60000;
};

// Plays another program that reads [offset, offset + length) of the file at `path`: a
// missing range is fetched as for any read (the fetch callback on a worker thread, this
// call waiting for CfExecute). Returns STATUS_SUCCESS with the bytes read (fewer at the
// end of the file), or the status the read failed with: the provider's failure status,
// STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING without a provider, STATUS_CLOUD_FILE_REQUEST_
// TIMEOUT after the time-out (the provider gets a cancellation with the time-out flag),
// STATUS_CANCELLED when aborted (a cancellation with the aborted flag).
NTSTATUS ReadAsProgram(const std::wstring& path, ULONGLONG offset, ULONGLONG length, std::string* data,
                       const ProgramReadOptions& options = {});
// Every program read still waiting gives up, as a program that cancels its I/O.
void AbortProgramReads();
// The number of requests waiting for the provider (fetches raised and not yet answered).
size_t PendingRequests();

// Unregistration answers success but the registration stays (as while the platform still
// holds the folder), until turned off or the platform reset.
void KeepSyncRootsOnUnregister(bool on);
// Unregistration removes the registration but leaves the folder marked as a sync root of
// its provider: the cloud filter still finds the root, the sync-root manager answers its
// information with an empty id.
void LeaveSyncRootMarks(bool on);
// Plays a failure of a sync-root manager or folder-object call: `hr` answers it from now
// on (S_OK: normal again).
enum class ManagerCall { Register, Unregister, GetInformationForFolder, FolderFromPath, SetItemProperties };
void FailManagerCall(ManagerCall call, HRESULT hr);

// Plays placeholder calls the platform refuses (a file in use, a full disk): the next
// `count` such calls on a placeholder answer `hr` and change nothing (S_OK: normal again).
enum class PlaceholderCall { Dehydrate, SetInSyncState };
void FailPlaceholderCalls(PlaceholderCall call, HRESULT hr, int count);

// Writes a raw pin-state value into a placeholder's state (values the platform may hold
// beyond the five the calls set).
bool SetRawPinState(const std::wstring& path, DWORD pinState);

} // namespace cftest
