// Connecting sync roots and handing the platform's requests on to the caller.
#include "CloudFileInternal.h"

#include <mutex>
#include <optional>

namespace telvacloud {

namespace {

constexpr int kFetchData = 0;
constexpr int kCancelFetchData = 1;
constexpr int kEndOfTable = -1;
constexpr LONG kRequestAborted = 1235;

// The process-wide table of open connections. Records are shared: a look-up hands out a
// reference under the lock, so a disconnect on another thread never frees a record that
// a request or a callback is still using.
class ConnectionTable {
public:
    std::shared_ptr<SyncRootConnection> Find(LONGLONG key) {
        std::lock_guard guard(m_lock);
        auto it = m_connections.find(key);
        return it == m_connections.end() ? nullptr : it->second;
    }
    void Add(LONGLONG key, std::shared_ptr<SyncRootConnection> connection) {
        std::lock_guard guard(m_lock);
        m_connections[key] = std::move(connection);
    }
    std::shared_ptr<SyncRootConnection> Remove(LONGLONG key) {
        std::lock_guard guard(m_lock);
        auto it = m_connections.find(key);
        if (it == m_connections.end())
            return nullptr;
        auto connection = std::move(it->second);
        m_connections.erase(it);
        return connection;
    }

private:
    std::mutex m_lock;
    std::map<LONGLONG, std::shared_ptr<SyncRootConnection>> m_connections;
};

// Emptied when the library is unloaded; records still in it go without a disconnect.
ConnectionTable g_connections;

// The record a platform callback is for: the context it was connected with, as long as
// that connection is still in the table.
std::shared_ptr<SyncRootConnection> RecordOfCallback(const CF_CALLBACK_INFO* info) {
    auto connection = FindConnection(info->ConnectionKey);
    if (!connection || connection.get() != info->CallbackContext)
        return nullptr;
    return connection;
}

std::optional<CloudFileCallback> CallbackOfType(const SyncRootConnection& connection, int type) {
    auto it = connection.callbacks.find(type);
    if (it == connection.callbacks.end())
        return std::nullopt;
    return it->second;
}

// The caller's copy of the platform's information, with the caller's context; `process`
// receives the copy of the process information when the platform gave one.
CloudFileCallbackInfo CopyInfo(const CF_CALLBACK_INFO* from, const SyncRootConnection& connection,
                               std::optional<CloudFileProcessInfo>& process) {
    CloudFileCallbackInfo to{};
    to.llConnectionKey = from->ConnectionKey;
    to.lpCallbackContext = connection.context;
    to.lpVolumeGuidName = from->VolumeGuidName;
    to.lpVolumeDosName = from->VolumeDosName;
    to.dwVolumeSerialNumber = from->VolumeSerialNumber;
    to.llSyncRootFileId = from->SyncRootFileId.QuadPart;
    to.lpSyncRootIdentity = from->SyncRootIdentity;
    to.dwSyncRootIdentityLength = from->SyncRootIdentityLength;
    to.llFileId = from->FileId.QuadPart;
    to.llFileSize = from->FileSize.QuadPart;
    to.lpFileIdentity = from->FileIdentity;
    to.dwFileIdentityLength = from->FileIdentityLength;
    to.lpNormalizedPath = from->NormalizedPath;
    to.llTransferKey = from->TransferKey.QuadPart;
    to.bPriorityHint = from->PriorityHint;
    if (const CF_PROCESS_INFO* p = from->ProcessInfo) {
        process = CloudFileProcessInfo{p->ProcessId,     p->ImagePath,   p->PackageName,
                                       p->ApplicationId, p->CommandLine, p->SessionId};
        to.pProcessInfo = &*process;
    }
    return to;
}

std::wstring RequestPath(const CF_CALLBACK_INFO* info) {
    return std::wstring(info->VolumeDosName ? info->VolumeDosName : L"") +
           (info->NormalizedPath ? info->NormalizedPath : L"");
}

// Logs a platform request and finds the record it is for.
std::shared_ptr<SyncRootConnection> RequestRecord(LPCWSTR format, const CF_CALLBACK_INFO* info) {
    Diag(format, RequestPath(info));
    return RecordOfCallback(info);
}

// Calls the caller's callback with copies made in this call's storage; nothing is locked
// while it runs.
void HandOn(CloudFileCallback callback, const CF_CALLBACK_INFO* info, const SyncRootConnection& connection,
            const void* params) {
    std::optional<CloudFileProcessInfo> process;
    const CloudFileCallbackInfo copy = CopyInfo(info, connection, process);
    callback(&copy, params);
}

void CALLBACK OnFetchDataCallback(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS* params) {
    Guard(
        [&] {
            auto connection = RequestRecord(L"OnFetchData %s callback\n", info);
            if (!connection)
                return 0;
            auto callback = CallbackOfType(*connection, kFetchData);
            if (!callback) {
                // Nobody will fetch the data: fail the read now instead of letting the reading
                // program wait for the platform's time-out.
                ExecuteOnConnection(*connection, info->TransferKey.QuadPart, 0, kRequestAborted, nullptr,
                                    params->FetchData.RequiredFileOffset.QuadPart,
                                    params->FetchData.RequiredLength.QuadPart);
                return 0;
            }
            const CloudFileFetchParams fetch{sizeof(CloudFileFetchParams), 0,
                                             params->FetchData.RequiredFileOffset.QuadPart,
                                             params->FetchData.RequiredLength.QuadPart};
            HandOn(*callback, info, *connection, &fetch);
            return 0;
        },
        0);
}

void CALLBACK OnCancelFetchDataCallback(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS* params) {
    Guard(
        [&] {
            auto connection = RequestRecord(L"OnCancelFetchData %s callback\n", info);
            if (!connection)
                return 0;
            auto callback = CallbackOfType(*connection, kCancelFetchData);
            if (!callback)
                return 0;
            CloudFileCancelParams cancel{};
            cancel.dwSize = 12;
            if (params->Cancel.Flags & CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT)
                cancel.dwCancelFlags = 1;
            else if (params->Cancel.Flags & CF_CALLBACK_CANCEL_FLAG_IO_ABORTED)
                cancel.dwCancelFlags = 2;
            HandOn(*callback, info, *connection, &cancel);
            return 0;
        },
        0);
}

} // namespace

SyncRootConnection::SyncRootConnection()
    : registration{{CF_CALLBACK_TYPE_FETCH_DATA, OnFetchDataCallback},
                   {CF_CALLBACK_TYPE_CANCEL_FETCH_DATA, OnCancelFetchDataCallback},
                   CF_CALLBACK_REGISTRATION_END} {}

HRESULT SyncRootConnection::Connect(LPCWSTR rootPath, LPVOID callerContext) {
    // Set before the platform can call back; a failed connect frees the record anyway.
    path = rootPath;
    context = callerContext;
    const HRESULT hr =
        CfConnectSyncRoot(rootPath, registration, this,
                          static_cast<CF_CONNECT_FLAGS>(CF_CONNECT_FLAG_REQUIRE_PROCESS_INFO |
                                                        CF_CONNECT_FLAG_REQUIRE_FULL_FILE_PATH),
                          &key);
    if (FAILED(hr)) {
        Diag(L"Could not connect to sync root, hr %08x\n", hr);
        path.clear();
        context = nullptr;
    }
    return hr;
}

HRESULT SyncRootConnection::Disconnect() {
    const HRESULT hr = CfDisconnectSyncRoot(key);
    if (SUCCEEDED(hr)) {
        path.clear();
        context = nullptr;
        callbacks.clear();
    } else {
        Diag(L"Could not disconnect the sync root, hr %08x\n", hr);
    }
    return hr;
}

std::shared_ptr<SyncRootConnection> FindConnection(LONGLONG key) {
    if (key == -1)
        return nullptr;
    return g_connections.Find(key);
}

} // namespace telvacloud

using namespace telvacloud;

HRESULT vcConnectSyncRoot(LPCWSTR path, const CloudFileCallbackEntry* table, LPVOID context,
                          LONGLONG* connectionKey) {
    return Guard(
        [&]() -> HRESULT {
            if (!path || !table || !connectionKey || table[0].nType == kEndOfTable || !table[0].pCallback)
                return E_INVALIDARG;
            auto connection = std::make_shared<SyncRootConnection>();
            for (const CloudFileCallbackEntry* row = table; row->nType != kEndOfTable; ++row)
                if (row->pCallback)
                    connection->callbacks.emplace(row->nType, row->pCallback); // the first of a type stays
            const HRESULT hr = connection->Connect(path, context);
            if (FAILED(hr)) {
                Diag(L"Could not connect to sync root, hr %08x\n", hr);
                return hr;
            }
            const LONGLONG connected = connection->key;
            g_connections.Add(connected, std::move(connection));
            *connectionKey = connected;
            return S_OK;
        },
        E_OUTOFMEMORY);
}

HRESULT vcDisconnectSyncRoot(LONGLONG* connectionKey) {
    return Guard(
        [&]() -> HRESULT {
            if (!connectionKey || *connectionKey == -1)
                return E_INVALIDARG;
            auto connection = g_connections.Remove(*connectionKey);
            if (!connection)
                return E_FAIL;
            const HRESULT hr = connection->Disconnect();
            if (hr < 0)
                Diag(L"Could not disconnect sync root, hr %08x\n", hr);
            connection.reset();
            *connectionKey = -1;
            return hr;
        },
        E_OUTOFMEMORY);
}
