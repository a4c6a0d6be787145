// The Explorer error state of an item and its custom states.
#include "CloudFileInternal.h"

#include "ShellProperties.h"
#include "SyncRootManager.h"

using namespace Windows::Storage;
using namespace Windows::Storage::Provider;

namespace telvacloud {

namespace {

constexpr DWORD kClearErrorMode = 1;

// One reference to a COM object, released when it goes.
template <class T> class ComRef {
public:
    ~ComRef() {
        if (m_object)
            m_object->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&m_object); }
    T* operator->() const { return m_object; }

private:
    T* m_object = nullptr;
};

// COM on the calling thread for the length of one call, undone when it was done here.
class ComScope {
public:
    ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    HRESULT m_hr;
};

HRESULT SetItemErrorState(LPCWSTR path, bool set) {
    ComScope com;
    ComRef<IShellItem2> item;
    ComRef<IPropertyStore> store;
    HRESULT hr = SHCreateItemFromParsingName(path, nullptr, IID_IShellItem2, item.Out());
    if (SUCCEEDED(hr))
        hr = item->GetPropertyStore(
            static_cast<GETPROPERTYSTOREFLAGS>(GPS_READWRITE | GPS_VOLATILEPROPERTIESONLY),
            IID_IPropertyStore, store.Out());
    if (SUCCEEDED(hr)) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (set) {
            value.vt = VT_ERROR;
            value.scode = E_FAIL;
        }
        hr = store->SetValue(PKEY_LastSyncError, value);
        if (SUCCEEDED(hr))
            hr = store->Commit();
    }
    if (FAILED(hr)) {
        Diag(L"Failed to set error state with %08x\n", hr);
        return hr;
    }
    return S_OK;
}

HRESULT RemoveItemErrorState(LPCWSTR path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastErrorResult();
    HRESULT hr;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        StorageFolder folder;
        hr = StorageFolder::GetFolderFromPath(path, folder);
        if (SUCCEEDED(hr))
            hr = StorageProviderItemProperties::SetAsync(folder, {});
    } else {
        StorageFile file;
        hr = StorageFile::GetFileFromPath(path, file);
        if (SUCCEEDED(hr))
            hr = StorageProviderItemProperties::SetAsync(file, {});
    }
    if (FAILED(hr)) {
        Diag(L"Failed to RemoveErrorStatus for %s with %08x\n", path, hr);
        return hr;
    }
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, path, nullptr);
    return S_OK;
}

// The argument check of both exports: a path is needed and its item must be there.
HRESULT CheckItem(LPCWSTR path) {
    if (!path)
        return E_INVALIDARG;
    return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? E_FAIL : S_OK;
}

} // namespace

} // namespace telvacloud

using namespace telvacloud;

HRESULT vcSetErrorStatus(LPCWSTR path, LPCWSTR message, BOOL keepStates) {
    return Guard(
        [&]() -> HRESULT {
            if (HRESULT hr = CheckItem(path))
                return hr;
            if (!keepStates)
                RemoveItemErrorState(path);
            return SetItemErrorState(path, true);
        },
        E_OUTOFMEMORY);
}

HRESULT vcRemoveErrorStatus(LPCWSTR path, DWORD mode) {
    return Guard(
        [&]() -> HRESULT {
            if (HRESULT hr = CheckItem(path))
                return hr;
            return mode == kClearErrorMode ? SetItemErrorState(path, false) : RemoveItemErrorState(path);
        },
        E_OUTOFMEMORY);
}
