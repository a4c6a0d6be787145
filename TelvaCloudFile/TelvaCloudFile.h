// TelvaCloudFile: the cloud-files services behind 28 plain C functions, for the space-saving
// mode of the main program and the hydrating downloads of the file-access library. The
// records that cross the boundary and the function types the callers bind are those of
// CloudFileApi.h; this header declares the exports themselves.
//
// Every function returns 0 or an HRESULT (E_INVALIDARG for a missing or invalid argument,
// E_FAIL for an unknown connection, an empty sync-root id, a folder where a file is
// needed or a path that does not exist, else the platform's code), except the queries
// that answer a boolean. The library keeps no log file: its diagnostics are lines on the
// process's standard output.
#pragma once

#include "CloudFileApi.h"

// The one provider name the library compares sync roots against.
#define TELVA_CLOUD_PROVIDER_NAME L"VornTelvaCloudProvider"

extern "C" {
void vcInit();
void vcUninit();
HRESULT vcRegisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account, LPCWSTR displayName,
                           LPCWSTR iconResource);
BOOL vcIsRegisteredSyncRoot(LPCWSTR path, LONG* providerState);
HRESULT vcUnregisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account);
HRESULT vcConnectSyncRoot(LPCWSTR path, const CloudFileCallbackEntry* table, LPVOID context,
                          LONGLONG* connectionKey);
HRESULT vcDisconnectSyncRoot(LONGLONG* connectionKey);
HRESULT vcCreatePlaceholder(LPCWSTR folder, const PlaceholderRecord* record);
HRESULT vcConvertToPlaceholder(LPCWSTR path, const PlaceholderRecord* record);
HRESULT vcRevertPlaceholderByPath(LPCWSTR path);
HRESULT vcUpdatePlaceholder(HANDLE file, const PlaceholderRecord* record);
HRESULT vcUpdatePlaceholderByPath(LPCWSTR path, const PlaceholderRecord* record);
HRESULT vcGetPlaceholderInfo(HANDLE file, PlaceholderStateRecord* state);
HRESULT vcGetPlaceholderInfoByPath(LPCWSTR path, PlaceholderStateRecord* state);
HRESULT vcHydratePlaceholder(HANDLE file);
HRESULT vcHydratePlaceholderByPath(LPCWSTR path);
HRESULT vcDehydratePlaceholder(LPCWSTR path);
HRESULT vcSetPinState(HANDLE file, DWORD pinState);
HRESULT vcSetPinStateByPath(LPCWSTR path, DWORD pinState);
HRESULT vcSetInSyncState(HANDLE file, DWORD inSync);
HRESULT vcSetInSyncStateByPath(LPCWSTR path, DWORD inSync);
HRESULT vcExecuteAction(LONGLONG connectionKey, LONGLONG transferKey, DWORD actionType, LONG status,
                        LPCVOID buffer, LONGLONG offset, LONGLONG length);
HRESULT vcReportTransferState(LONGLONG connectionKey, LONGLONG transferKey, DWORD value, ULONGLONG total,
                              ULONGLONG completed);
BOOL vcSupportCloudFiles();
BOOLEAN vcIsSyncRootRegistered(LPCWSTR path, LONG* providerState);
HRESULT vcSetErrorStatus(LPCWSTR path, LPCWSTR message, BOOL keepStates);
HRESULT vcRemoveErrorStatus(LPCWSTR path, DWORD mode);
HRESULT vcGetSyncRootId(LPCWSTR path, LPWSTR buffer, DWORD bufferChars, DWORD* idLength);
}
