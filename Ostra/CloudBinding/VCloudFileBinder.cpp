#include "VCloudFileBinder.h"

#include <atomic>
#include <new>

const char* const VCloudFileBinder::kEntryNames[kEntryCount] = {
    "vcInit",
    "vcUninit",
    "vcRegisterSyncRoot",
    "vcIsRegisteredSyncRoot",
    "vcUnregisterSyncRoot",
    "vcConnectSyncRoot",
    "vcDisconnectSyncRoot",
    "vcCreatePlaceholder",
    "vcConvertToPlaceholder",
    "vcRevertPlaceholderByPath",
    "vcUpdatePlaceholder",
    "vcUpdatePlaceholderByPath",
    "vcGetPlaceholderInfo",
    "vcGetPlaceholderInfoByPath",
    "vcHydratePlaceholder",
    "vcHydratePlaceholderByPath",
    "vcDehydratePlaceholder",
    "vcSetPinState",
    "vcSetPinStateByPath",
    "vcSetInSyncState",
    "vcSetInSyncStateByPath",
    "vcExecuteAction",
    "vcReportTransferState",
    "vcSupportCloudFiles",
    "vcIsSyncRootRegistered",
    "vcSetErrorStatus",
    "vcRemoveErrorStatus",
    "vcGetSyncRootId",
};

namespace {

std::atomic<VCloudFileBinder*> g_pCloudFileBinder{nullptr};

template <class F> bool Bind(HMODULE module, const char* name, F& entry) {
    FARPROC proc = GetProcAddress(module, name);
    if (!proc)
        return false;
    entry = reinterpret_cast<F>(proc);
    return true;
}

} // namespace

VCloudFileBinder::VCloudFileBinder() {
    m_hModule = LoadLibraryW(L"TelvaCloudFile.dll");
    if (!m_hModule)
        return;
    // In table order; the first missing name ends the look-up.
    m_bLoaded = Bind(m_hModule, kEntryNames[0], vcInit) && Bind(m_hModule, kEntryNames[1], vcUninit) &&
                Bind(m_hModule, kEntryNames[2], vcRegisterSyncRoot) &&
                Bind(m_hModule, kEntryNames[3], vcIsRegisteredSyncRoot) &&
                Bind(m_hModule, kEntryNames[4], vcUnregisterSyncRoot) &&
                Bind(m_hModule, kEntryNames[5], vcConnectSyncRoot) &&
                Bind(m_hModule, kEntryNames[6], vcDisconnectSyncRoot) &&
                Bind(m_hModule, kEntryNames[7], vcCreatePlaceholder) &&
                Bind(m_hModule, kEntryNames[8], vcConvertToPlaceholder) &&
                Bind(m_hModule, kEntryNames[9], vcRevertPlaceholderByPath) &&
                Bind(m_hModule, kEntryNames[10], vcUpdatePlaceholder) &&
                Bind(m_hModule, kEntryNames[11], vcUpdatePlaceholderByPath) &&
                Bind(m_hModule, kEntryNames[12], vcGetPlaceholderInfo) &&
                Bind(m_hModule, kEntryNames[13], vcGetPlaceholderInfoByPath) &&
                Bind(m_hModule, kEntryNames[14], vcHydratePlaceholder) &&
                Bind(m_hModule, kEntryNames[15], vcHydratePlaceholderByPath) &&
                Bind(m_hModule, kEntryNames[16], vcDehydratePlaceholder) &&
                Bind(m_hModule, kEntryNames[17], vcSetPinState) &&
                Bind(m_hModule, kEntryNames[18], vcSetPinStateByPath) &&
                Bind(m_hModule, kEntryNames[19], vcSetInSyncState) &&
                Bind(m_hModule, kEntryNames[20], vcSetInSyncStateByPath) &&
                Bind(m_hModule, kEntryNames[21], vcExecuteAction) &&
                Bind(m_hModule, kEntryNames[22], vcReportTransferState) &&
                Bind(m_hModule, kEntryNames[23], vcSupportCloudFiles) &&
                Bind(m_hModule, kEntryNames[24], vcIsSyncRootRegistered) &&
                Bind(m_hModule, kEntryNames[25], vcSetErrorStatus) &&
                Bind(m_hModule, kEntryNames[26], vcRemoveErrorStatus) &&
                Bind(m_hModule, kEntryNames[27], vcGetSyncRootId);
}

VCloudFileBinder::~VCloudFileBinder() {
    if (m_hModule)
        FreeLibrary(m_hModule);
}

VCloudFileBinder* VGetCloudFileBinder() {
    return g_pCloudFileBinder.load(std::memory_order_acquire);
}

VCloudFileBinder* VBindCloudFileLibrary() {
    delete g_pCloudFileBinder.exchange(nullptr, std::memory_order_acq_rel);
    auto* binder = new (std::nothrow) VCloudFileBinder;
    if (!binder)
        return nullptr;
    bool keep = false;
    if (binder->IsLoaded()) {
        binder->vcInit();
        keep = binder->vcSupportCloudFiles() != FALSE;
    }
    if (!keep) {
        delete binder;
        return nullptr;
    }
    g_pCloudFileBinder.store(binder, std::memory_order_release);
    return binder;
}

namespace vcf {

namespace {

// The bound library, or null while none is.
const VCloudFileBinder* Bound() {
    const VCloudFileBinder* b = VGetCloudFileBinder();
    return b && b->IsLoaded() ? b : nullptr;
}

} // namespace

#define VCF_FORWARD(entry, ...)                                                                              \
    const VCloudFileBinder* b = Bound();                                                                     \
    return b ? b->entry(__VA_ARGS__) : E_NOTIMPL

HRESULT RegisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account, LPCWSTR displayName,
                         LPCWSTR iconResource) {
    VCF_FORWARD(vcRegisterSyncRoot, path, provider, account, displayName, iconResource);
}
HRESULT UnregisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account) {
    VCF_FORWARD(vcUnregisterSyncRoot, path, provider, account);
}
HRESULT ConnectSyncRoot(LPCWSTR path, const CloudFileCallbackEntry* table, LPVOID context, LONGLONG* key) {
    VCF_FORWARD(vcConnectSyncRoot, path, table, context, key);
}
HRESULT DisconnectSyncRoot(LONGLONG* key) {
    VCF_FORWARD(vcDisconnectSyncRoot, key);
}
HRESULT CreatePlaceholder(LPCWSTR folder, const PlaceholderRecord* record) {
    VCF_FORWARD(vcCreatePlaceholder, folder, record);
}
HRESULT ConvertToPlaceholder(LPCWSTR path, const PlaceholderRecord* record) {
    VCF_FORWARD(vcConvertToPlaceholder, path, record);
}
HRESULT RevertPlaceholderByPath(LPCWSTR path) {
    VCF_FORWARD(vcRevertPlaceholderByPath, path);
}
HRESULT UpdatePlaceholder(HANDLE file, const PlaceholderRecord* record) {
    VCF_FORWARD(vcUpdatePlaceholder, file, record);
}
HRESULT UpdatePlaceholderByPath(LPCWSTR path, const PlaceholderRecord* record) {
    VCF_FORWARD(vcUpdatePlaceholderByPath, path, record);
}
HRESULT GetPlaceholderInfo(HANDLE file, PlaceholderStateRecord* state) {
    VCF_FORWARD(vcGetPlaceholderInfo, file, state);
}
HRESULT GetPlaceholderInfoByPath(LPCWSTR path, PlaceholderStateRecord* state) {
    VCF_FORWARD(vcGetPlaceholderInfoByPath, path, state);
}
HRESULT HydratePlaceholder(HANDLE file) {
    VCF_FORWARD(vcHydratePlaceholder, file);
}
HRESULT HydratePlaceholderByPath(LPCWSTR path) {
    VCF_FORWARD(vcHydratePlaceholderByPath, path);
}
HRESULT DehydratePlaceholder(LPCWSTR path) {
    VCF_FORWARD(vcDehydratePlaceholder, path);
}
HRESULT SetPinState(HANDLE file, DWORD pinState) {
    VCF_FORWARD(vcSetPinState, file, pinState);
}
HRESULT SetPinStateByPath(LPCWSTR path, DWORD pinState) {
    VCF_FORWARD(vcSetPinStateByPath, path, pinState);
}
HRESULT SetInSyncState(HANDLE file, DWORD inSync) {
    VCF_FORWARD(vcSetInSyncState, file, inSync);
}
HRESULT SetInSyncStateByPath(LPCWSTR path, DWORD inSync) {
    VCF_FORWARD(vcSetInSyncStateByPath, path, inSync);
}
HRESULT ExecuteAction(LONGLONG connectionKey, LONGLONG transferKey, LONG status, LPCVOID buffer,
                      LONGLONG offset, LONGLONG length) {
    VCF_FORWARD(vcExecuteAction, connectionKey, transferKey, 0, status, buffer, offset, length);
}
HRESULT ReportTransferState(LONGLONG connectionKey, LONGLONG transferKey, DWORD value, ULONGLONG total,
                            ULONGLONG completed) {
    VCF_FORWARD(vcReportTransferState, connectionKey, transferKey, value, total, completed);
}
HRESULT SetErrorStatus(LPCWSTR path, LPCWSTR message, BOOL keepStates) {
    VCF_FORWARD(vcSetErrorStatus, path, message, keepStates);
}
HRESULT RemoveErrorStatus(LPCWSTR path, DWORD mode) {
    VCF_FORWARD(vcRemoveErrorStatus, path, mode);
}
HRESULT GetSyncRootId(LPCWSTR path, LPWSTR buffer, DWORD bufferChars, DWORD* idLength) {
    VCF_FORWARD(vcGetSyncRootId, path, buffer, bufferChars, idLength);
}

#undef VCF_FORWARD

BOOL IsRegisteredSyncRoot(LPCWSTR path, LONG* providerState) {
    const VCloudFileBinder* b = Bound();
    return b ? b->vcIsRegisteredSyncRoot(path, providerState) : FALSE;
}
BOOLEAN IsSyncRootRegistered(LPCWSTR path, LONG* providerState) {
    const VCloudFileBinder* b = Bound();
    return b ? b->vcIsSyncRootRegistered(path, providerState) : 0;
}
BOOL SupportCloudFiles() {
    const VCloudFileBinder* b = Bound();
    return b ? b->vcSupportCloudFiles() : FALSE;
}

} // namespace vcf
