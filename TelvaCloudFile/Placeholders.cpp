// Placeholders and file states: creation, conversion, update, revert, information,
// hydration, dehydration, pin and in-sync states, and the answers to the platform's
// requests.
#include "CloudFileInternal.h"

#include <cstring>

namespace telvacloud {

namespace {

constexpr DWORD kPinnedAttribute = 0x80000;
// Room the platform's standard information of a placeholder is read into.
constexpr DWORD kPlaceholderInfoBytes = 4160;
constexpr int kOplockRetries = 3;
constexpr DWORD kOplockRetryMs = 1000;

bool BadHandle(HANDLE file) {
    return !file || file == INVALID_HANDLE_VALUE;
}

LARGE_INTEGER Ticks(const FILETIME& ft) {
    LARGE_INTEGER v;
    v.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return v;
}

LARGE_INTEGER Large(LONGLONG value) {
    LARGE_INTEGER v;
    v.QuadPart = value;
    return v;
}

// The metadata creation and update give a placeholder. The platform keeps the pinned
// state apart, so the attribute does not travel with the metadata.
CF_FS_METADATA MetadataOf(const PlaceholderRecord& record) {
    CF_FS_METADATA meta{};
    meta.BasicInfo.CreationTime = Ticks(record.ftCreationTime);
    meta.BasicInfo.LastAccessTime = Ticks(record.ftLastAccessTime);
    meta.BasicInfo.LastWriteTime = Ticks(record.ftLastWriteTime);
    meta.BasicInfo.ChangeTime = meta.BasicInfo.LastWriteTime;
    meta.BasicInfo.FileAttributes = record.dwFileAttributes & ~kPinnedAttribute;
    meta.FileSize.QuadPart = (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : record.llFileSize;
    return meta;
}

DWORD IdentityBytes(LPCWSTR name) {
    return name ? static_cast<DWORD>((wcslen(name) + 1) * sizeof(WCHAR)) : 0;
}

// Opens an item by path for the handle forms: no access rights, read sharing, folders
// with backup semantics. A hydration never opens a folder: E_FAIL for one.
HRESULT OpenPlaceholderByPath(LPCWSTR path, FileHandle& handle, bool forHydration) {
    const std::wstring prefixed = AddLongPathPrefix(path);
    const DWORD attributes = GetFileAttributesW(prefixed.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastErrorResult();
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (folder && forHydration)
        return E_FAIL;
    *handle.Out() = CreateFileW(prefixed.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle.Get() == INVALID_HANDLE_VALUE)
        return LastErrorResult();
    return S_OK;
}

template <class Operation> HRESULT OnPath(LPCWSTR path, Operation operation, bool forHydration = false) {
    if (!path)
        return E_INVALIDARG;
    FileHandle handle;
    if (HRESULT hr = OpenPlaceholderByPath(path, handle, forHydration))
        return hr;
    return operation(handle.Get());
}

// The exclusive oplock open, tried again up to three times a second apart while another
// program holds the file.
HRESULT OpenExclusive(const std::wstring& path, HANDLE& handle, bool logFirstFailure) {
    HRESULT hr = CfOpenFileWithOplock(path.c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &handle);
    if (FAILED(hr) && logFirstFailure)
        Diag(L"CfOpenFileWithOplock fail 1 %s, %d\n", path, hr);
    for (int retry = 0; FAILED(hr) && retry < kOplockRetries; ++retry) {
        Sleep(kOplockRetryMs);
        hr = CfOpenFileWithOplock(path.c_str(), CF_OPEN_FILE_FLAG_EXCLUSIVE, &handle);
        if (FAILED(hr))
            Diag(L"CfOpenFileWithOplock fail 2 %s, %d\n", path, hr);
    }
    return hr;
}

// Closes an oplock handle with the platform's call.
class OplockHandle {
public:
    ~OplockHandle() {
        if (m_handle != INVALID_HANDLE_VALUE)
            CfCloseHandle(m_handle);
    }
    HANDLE& Ref() { return m_handle; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

HRESULT CreatePlaceholderImpl(LPCWSTR folder, const PlaceholderRecord& record) {
    const std::wstring base = folder;
    const std::wstring withSlash = !base.empty() && base.back() == L'\\' ? base : base + L"\\";
    const bool directory = record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    CF_PLACEHOLDER_CREATE_INFO entry{};
    entry.RelativeFileName = record.lpFileIdentity;
    entry.FsMetadata = MetadataOf(record);
    entry.FileIdentity = record.lpFileIdentity;
    entry.FileIdentityLength = IdentityBytes(record.lpFileIdentity);
    entry.Flags = static_cast<CF_PLACEHOLDER_CREATE_FLAGS>(
        CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC |
        (directory ? CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION : 0));
    Diag(L"Creating placeholder for %sx\n", record.lpFileIdentity);
    DWORD processed = 0;
    const HRESULT hr = CfCreatePlaceholders(withSlash.c_str(), &entry, 1, CF_CREATE_FLAG_NONE, &processed);
    if (FAILED(hr)) {
        Diag(L"Failed to create placeholder for %s with %08x\n", record.lpFileIdentity, hr);
        return hr;
    }
    const std::wstring created = base + L"\\" + record.lpFileIdentity;
    if (GetFileAttributesW(created.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return -1;
    }
    return S_OK;
}

HRESULT ConvertToPlaceholderImpl(LPCWSTR path, const PlaceholderRecord& record) {
    const std::wstring prefixed = AddLongPathPrefix(path);
    OplockHandle handle;
    if (HRESULT hr = OpenExclusive(prefixed, handle.Ref(), false))
        return hr;
    return CfConvertToPlaceholder(handle.Ref(), record.lpFileIdentity, record.dwIdentityLength,
                                  CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr);
}

HRESULT DehydratePlaceholderImpl(LPCWSTR path) {
    const std::wstring prefixed = AddLongPathPrefix(path);
    const DWORD attributes = GetFileAttributesW(prefixed.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastErrorResult();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return E_FAIL;
    Diag(L"Dehydrating file %s\n", prefixed);
    OplockHandle handle;
    if (HRESULT hr = OpenExclusive(prefixed, handle.Ref(), true))
        return hr;
    return CfDehydratePlaceholder(handle.Ref(), Large(0), Large(-1), CF_DEHYDRATE_FLAG_NONE, nullptr);
}

bool IsFolderHandle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

NTSTATUS MapCompletionStatus(LONG status) {
    switch (status) {
    case 5:
        return STATUS_CLOUD_FILE_ACCESS_DENIED;
    case 32:
        return STATUS_CLOUD_FILE_IN_USE;
    case 112:
        return STATUS_CLOUD_FILE_INSUFFICIENT_RESOURCES;
    case 1223:
        return STATUS_CLOUD_FILE_REQUEST_CANCELED;
    case 1231:
        return STATUS_CLOUD_FILE_NETWORK_UNAVAILABLE;
    case 1235:
        return STATUS_CLOUD_FILE_REQUEST_ABORTED;
    case 1460:
        return STATUS_CLOUD_FILE_REQUEST_TIMEOUT;
    default:
        break;
    }
    if (status <= 0)
        return status;
    return static_cast<NTSTATUS>(0xC0070000u | (static_cast<DWORD>(status) & 0xFFFF));
}

HRESULT ExecuteOnConnection(const SyncRootConnection& connection, LONGLONG transferKey, DWORD actionType,
                            LONG status, LPCVOID buffer, LONGLONG offset, LONGLONG length) {
    CF_OPERATION_INFO info{};
    info.StructSize = sizeof(info);
    info.ConnectionKey = connection.key;
    info.TransferKey.QuadPart = transferKey;
    info.CorrelationVector = nullptr;
    info.SyncStatus = nullptr;
    info.RequestKey.QuadPart = 0;
    CF_OPERATION_PARAMETERS params{};
    const NTSTATUS completion = MapCompletionStatus(status);
    switch (actionType) {
    case 1:
        info.Type = CF_OPERATION_TYPE_ACK_DEHYDRATE;
        params.ParamSize = CF_SIZE_OF_OP_PARAM(AckDehydrate);
        params.AckDehydrate.Flags = CF_OPERATION_ACK_DEHYDRATE_FLAG_NONE;
        params.AckDehydrate.CompletionStatus = completion;
        params.AckDehydrate.DehydratedFileIdentity = nullptr;
        params.AckDehydrate.DehydratedFileIdentityLength = 0;
        break;
    case 2:
        info.Type = CF_OPERATION_TYPE_ACK_DELETE;
        params.ParamSize = CF_SIZE_OF_OP_PARAM(AckDelete);
        params.AckDelete.Flags = CF_OPERATION_ACK_DELETE_FLAG_NONE;
        params.AckDelete.CompletionStatus = completion;
        break;
    case 3:
        info.Type = CF_OPERATION_TYPE_ACK_RENAME;
        params.ParamSize = CF_SIZE_OF_OP_PARAM(AckRename);
        params.AckRename.Flags = CF_OPERATION_ACK_RENAME_FLAG_NONE;
        params.AckRename.CompletionStatus = completion;
        break;
    default:
        info.Type = CF_OPERATION_TYPE_TRANSFER_DATA;
        params.ParamSize = CF_SIZE_OF_OP_PARAM(TransferData);
        params.TransferData.Flags = CF_OPERATION_TRANSFER_DATA_FLAG_NONE;
        params.TransferData.CompletionStatus = completion;
        params.TransferData.Buffer = buffer;
        params.TransferData.Offset.QuadPart = offset;
        params.TransferData.Length.QuadPart = length;
        break;
    }
    return CfExecute(&info, &params);
}

} // namespace telvacloud

using namespace telvacloud;

HRESULT vcCreatePlaceholder(LPCWSTR folder, const PlaceholderRecord* record) {
    return Guard(
        [&]() -> HRESULT {
            if (!folder || !record || !record->lpFileIdentity)
                return E_INVALIDARG;
            return CreatePlaceholderImpl(folder, *record);
        },
        E_OUTOFMEMORY);
}

HRESULT vcConvertToPlaceholder(LPCWSTR path, const PlaceholderRecord* record) {
    return Guard(
        [&]() -> HRESULT {
            if (!path || !record)
                return E_INVALIDARG;
            return ConvertToPlaceholderImpl(path, *record);
        },
        E_OUTOFMEMORY);
}

HRESULT vcUpdatePlaceholder(HANDLE file, const PlaceholderRecord* record) {
    return Guard(
        [&]() -> HRESULT {
            if (BadHandle(file) || !record)
                return E_INVALIDARG;
            // The zero size of a folder follows the record; the population flag follows the item.
            const CF_FS_METADATA meta = MetadataOf(*record);
            const CF_UPDATE_FLAGS flags = static_cast<CF_UPDATE_FLAGS>(
                CF_UPDATE_FLAG_MARK_IN_SYNC |
                (IsFolderHandle(file) ? CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION : 0));
            return CfUpdatePlaceholder(file, &meta, record->lpFileIdentity,
                                       IdentityBytes(record->lpFileIdentity), nullptr, 0, flags, nullptr,
                                       nullptr);
        },
        E_OUTOFMEMORY);
}

HRESULT vcUpdatePlaceholderByPath(LPCWSTR path, const PlaceholderRecord* record) {
    return Guard(
        [&]() -> HRESULT {
            if (!record)
                return E_INVALIDARG;
            return OnPath(path, [&](HANDLE file) { return vcUpdatePlaceholder(file, record); });
        },
        E_OUTOFMEMORY);
}

HRESULT vcRevertPlaceholderByPath(LPCWSTR path) {
    return Guard(
        [&]() -> HRESULT {
            return OnPath(
                path, [](HANDLE file) { return CfRevertPlaceholder(file, CF_REVERT_FLAG_NONE, nullptr); });
        },
        E_OUTOFMEMORY);
}

HRESULT vcGetPlaceholderInfo(HANDLE file, PlaceholderStateRecord* state) {
    return Guard(
        [&]() -> HRESULT {
            if (BadHandle(file) || !state)
                return E_INVALIDARG;
            alignas(8) BYTE buffer[kPlaceholderInfoBytes];
            DWORD returned = 0;
            const HRESULT hr =
                CfGetPlaceholderInfo(file, CF_PLACEHOLDER_INFO_STANDARD, buffer, sizeof(buffer), &returned);
            if (FAILED(hr))
                return hr;
            const auto* info = reinterpret_cast<const CF_PLACEHOLDER_STANDARD_INFO*>(buffer);
            state->llOnDiskDataSize = info->OnDiskDataSize.QuadPart;
            state->llModifiedDataSize = info->ModifiedDataSize.QuadPart;
            const DWORD pin = static_cast<DWORD>(info->PinState);
            state->dwPinState =
                pin <= CF_PIN_STATE_INHERIT ? pin : static_cast<DWORD>(CF_PIN_STATE_UNSPECIFIED);
            state->dwInSync = info->InSyncState == CF_IN_SYNC_STATE_IN_SYNC ? 1 : 0;
            state->llFileId = info->FileId.QuadPart;
            state->llSyncRootFileId = info->SyncRootFileId.QuadPart;
            return S_OK;
        },
        E_OUTOFMEMORY);
}

HRESULT vcGetPlaceholderInfoByPath(LPCWSTR path, PlaceholderStateRecord* state) {
    return Guard(
        [&]() -> HRESULT {
            if (!state)
                return E_INVALIDARG;
            return OnPath(path, [&](HANDLE file) { return vcGetPlaceholderInfo(file, state); });
        },
        E_OUTOFMEMORY);
}

HRESULT vcHydratePlaceholder(HANDLE file) {
    return Guard(
        [&]() -> HRESULT {
            if (BadHandle(file))
                return E_INVALIDARG;
            if (IsFolderHandle(file))
                return E_FAIL;
            return CfHydratePlaceholder(file, Large(0), Large(-1), CF_HYDRATE_FLAG_NONE, nullptr);
        },
        E_OUTOFMEMORY);
}

HRESULT vcHydratePlaceholderByPath(LPCWSTR path) {
    return Guard(
        [&]() -> HRESULT {
            return OnPath(
                path, [](HANDLE file) { return vcHydratePlaceholder(file); }, true);
        },
        E_OUTOFMEMORY);
}

HRESULT vcDehydratePlaceholder(LPCWSTR path) {
    return Guard(
        [&]() -> HRESULT {
            if (!path)
                return E_INVALIDARG;
            return DehydratePlaceholderImpl(path);
        },
        E_OUTOFMEMORY);
}

HRESULT vcSetPinState(HANDLE file, DWORD pinState) {
    return Guard(
        [&]() -> HRESULT {
            if (BadHandle(file))
                return E_INVALIDARG;
            const bool known = pinState >= CF_PIN_STATE_PINNED && pinState <= CF_PIN_STATE_INHERIT;
            const CF_PIN_STATE state = known ? static_cast<CF_PIN_STATE>(pinState) : CF_PIN_STATE_UNSPECIFIED;
            return CfSetPinState(file, state, CF_SET_PIN_FLAG_NONE, nullptr);
        },
        E_OUTOFMEMORY);
}

HRESULT vcSetPinStateByPath(LPCWSTR path, DWORD pinState) {
    return Guard(
        [&]() -> HRESULT { return OnPath(path, [&](HANDLE file) { return vcSetPinState(file, pinState); }); },
        E_OUTOFMEMORY);
}

HRESULT vcSetInSyncState(HANDLE file, DWORD inSync) {
    return Guard(
        [&]() -> HRESULT {
            if (BadHandle(file))
                return E_INVALIDARG;
            return CfSetInSyncState(file,
                                    inSync == 1 ? CF_IN_SYNC_STATE_IN_SYNC : CF_IN_SYNC_STATE_NOT_IN_SYNC,
                                    CF_SET_IN_SYNC_FLAG_NONE, nullptr);
        },
        E_OUTOFMEMORY);
}

HRESULT vcSetInSyncStateByPath(LPCWSTR path, DWORD inSync) {
    return Guard(
        [&]() -> HRESULT {
            return OnPath(path, [&](HANDLE file) { return vcSetInSyncState(file, inSync); });
        },
        E_OUTOFMEMORY);
}

HRESULT vcExecuteAction(LONGLONG connectionKey, LONGLONG transferKey, DWORD actionType, LONG status,
                        LPCVOID buffer, LONGLONG offset, LONGLONG length) {
    return Guard(
        [&]() -> HRESULT {
            auto connection = FindConnection(connectionKey);
            if (!connection)
                return E_FAIL;
            return ExecuteOnConnection(*connection, transferKey, actionType, status, buffer, offset, length);
        },
        E_OUTOFMEMORY);
}

HRESULT vcReportTransferState(LONGLONG connectionKey, LONGLONG transferKey, DWORD value, ULONGLONG total,
                              ULONGLONG completed) {
    return Guard(
        [&]() -> HRESULT {
            if (value == 0 || completed > total)
                return E_INVALIDARG;
            auto connection = FindConnection(connectionKey);
            if (!connection)
                return E_FAIL;
            LARGE_INTEGER key, all, done;
            key.QuadPart = transferKey;
            all.QuadPart = static_cast<LONGLONG>(total);
            done.QuadPart = static_cast<LONGLONG>(completed);
            return CfReportProviderProgress(connection->key, key, all, done);
        },
        E_OUTOFMEMORY);
}
