// The run-time binding of the cloud-files library "TelvaCloudFile.dll": the module, the
// 28 entries looked up by name in a fixed order, and the wrappers through which the rest
// of the program calls them. A library that lacks any entry, or whose support test
// answers false, is not kept: the process then has no binding and every wrapper answers
// E_NOTIMPL, so the program runs unchanged where cloud files are not available.
//
// Each module that calls the library (the file-access library, the main program) links
// this code and keeps a binding of its own.
#pragma once

#include "CloudFileApi.h"

#include <cstddef>

class VCloudFileBinder {
public:
    // Loads the library and looks its entries up, stopping at the first missing one.
    VCloudFileBinder();
    // Frees the module.
    ~VCloudFileBinder();
    VCloudFileBinder(const VCloudFileBinder&) = delete;
    VCloudFileBinder& operator=(const VCloudFileBinder&) = delete;

    // Set only when every entry was found.
    bool IsLoaded() const { return m_bLoaded; }
    HMODULE Module() const { return m_hModule; }

    static constexpr size_t kEntryCount = 28;
    static const char* const kEntryNames[kEntryCount];

    PFN_vcInit vcInit = nullptr;
    PFN_vcUninit vcUninit = nullptr;
    PFN_vcRegisterSyncRoot vcRegisterSyncRoot = nullptr;
    PFN_vcIsRegisteredSyncRoot vcIsRegisteredSyncRoot = nullptr;
    PFN_vcUnregisterSyncRoot vcUnregisterSyncRoot = nullptr;
    PFN_vcConnectSyncRoot vcConnectSyncRoot = nullptr;
    PFN_vcDisconnectSyncRoot vcDisconnectSyncRoot = nullptr;
    PFN_vcCreatePlaceholder vcCreatePlaceholder = nullptr;
    PFN_vcConvertToPlaceholder vcConvertToPlaceholder = nullptr;
    PFN_vcRevertPlaceholderByPath vcRevertPlaceholderByPath = nullptr;
    PFN_vcUpdatePlaceholder vcUpdatePlaceholder = nullptr;
    PFN_vcUpdatePlaceholderByPath vcUpdatePlaceholderByPath = nullptr;
    PFN_vcGetPlaceholderInfo vcGetPlaceholderInfo = nullptr;
    PFN_vcGetPlaceholderInfoByPath vcGetPlaceholderInfoByPath = nullptr;
    PFN_vcHydratePlaceholder vcHydratePlaceholder = nullptr;
    PFN_vcHydratePlaceholderByPath vcHydratePlaceholderByPath = nullptr;
    PFN_vcDehydratePlaceholder vcDehydratePlaceholder = nullptr;
    PFN_vcSetPinState vcSetPinState = nullptr;
    PFN_vcSetPinStateByPath vcSetPinStateByPath = nullptr;
    PFN_vcSetInSyncState vcSetInSyncState = nullptr;
    PFN_vcSetInSyncStateByPath vcSetInSyncStateByPath = nullptr;
    PFN_vcExecuteAction vcExecuteAction = nullptr;
    PFN_vcReportTransferState vcReportTransferState = nullptr;
    PFN_vcSupportCloudFiles vcSupportCloudFiles = nullptr;
    PFN_vcIsSyncRootRegistered vcIsSyncRootRegistered = nullptr;
    PFN_vcSetErrorStatus vcSetErrorStatus = nullptr;
    PFN_vcRemoveErrorStatus vcRemoveErrorStatus = nullptr;
    PFN_vcGetSyncRootId vcGetSyncRootId = nullptr;

private:
    HMODULE m_hModule = nullptr;
    bool m_bLoaded = false;
};

// The binding of this module, or null when the library is missing or unsupported.
VCloudFileBinder* VGetCloudFileBinder();

// Makes the binding anew (the earlier one, if any, is released): the library is kept
// only when it was bound completely and, after its initialisation call, its support test
// answers true. Returns the binding or null.
VCloudFileBinder* VBindCloudFileLibrary();

// The wrappers: the entry's result, E_NOTIMPL while no library is bound.
namespace vcf {
HRESULT RegisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account, LPCWSTR displayName,
                         LPCWSTR iconResource);
HRESULT UnregisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account);
HRESULT ConnectSyncRoot(LPCWSTR path, const CloudFileCallbackEntry* table, LPVOID context,
                        LONGLONG* connectionKey);
HRESULT DisconnectSyncRoot(LONGLONG* connectionKey);
HRESULT CreatePlaceholder(LPCWSTR folder, const PlaceholderRecord* record);
HRESULT ConvertToPlaceholder(LPCWSTR path, const PlaceholderRecord* record);
HRESULT RevertPlaceholderByPath(LPCWSTR path);
HRESULT UpdatePlaceholder(HANDLE file, const PlaceholderRecord* record);
HRESULT UpdatePlaceholderByPath(LPCWSTR path, const PlaceholderRecord* record);
HRESULT GetPlaceholderInfo(HANDLE file, PlaceholderStateRecord* state);
HRESULT GetPlaceholderInfoByPath(LPCWSTR path, PlaceholderStateRecord* state);
HRESULT HydratePlaceholder(HANDLE file);
HRESULT HydratePlaceholderByPath(LPCWSTR path);
HRESULT DehydratePlaceholder(LPCWSTR path);
HRESULT SetPinState(HANDLE file, DWORD pinState);
HRESULT SetPinStateByPath(LPCWSTR path, DWORD pinState);
HRESULT SetInSyncState(HANDLE file, DWORD inSync);
HRESULT SetInSyncStateByPath(LPCWSTR path, DWORD inSync);
// Always a data transfer: the action type is forced to 0.
HRESULT ExecuteAction(LONGLONG connectionKey, LONGLONG transferKey, LONG status, LPCVOID buffer,
                      LONGLONG offset, LONGLONG length);
HRESULT ReportTransferState(LONGLONG connectionKey, LONGLONG transferKey, DWORD value, ULONGLONG total,
                            ULONGLONG completed);
HRESULT SetErrorStatus(LPCWSTR path, LPCWSTR message, BOOL keepStates);
HRESULT RemoveErrorStatus(LPCWSTR path, DWORD mode);
HRESULT GetSyncRootId(LPCWSTR path, LPWSTR buffer, DWORD bufferChars, DWORD* idLength);
// The boolean entries answer false while no library is bound.
BOOL IsRegisteredSyncRoot(LPCWSTR path, LONG* providerState);
BOOLEAN IsSyncRootRegistered(LPCWSTR path, LONG* providerState);
BOOL SupportCloudFiles();
} // namespace vcf
