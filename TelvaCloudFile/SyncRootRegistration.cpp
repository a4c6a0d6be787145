// Registering, unregistering and identifying sync roots.
#include "CloudFileInternal.h"

#include "SyncRootManager.h"
#include "ThreadToken.h"

#include <cstring>
#include <vector>

using namespace Windows::Storage;
using namespace Windows::Storage::Provider;

namespace telvacloud {

namespace {

constexpr wchar_t kNameSpaceKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";
constexpr wchar_t kDefaultIcon[] = L"%SystemRoot%\\system32\\shell32.dll,-257";
constexpr int kUnregisterRounds = 10;
constexpr DWORD kSettleMs = 1000;
// Room the platform's standard information of a sync root is read into.
constexpr DWORD kSyncRootInfoBytes = 5160;

constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT kCloudFileAccessDenied = static_cast<HRESULT>(0x8007018Bu);

class RegKey {
public:
    ~RegKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

std::wstring WithBackslash(const std::wstring& path) {
    return !path.empty() && path.back() == L'\\' ? path : path + L"\\";
}

// The user SID of the calling thread's effective token: its impersonation token when it
// has one, else the process token. Empty when it cannot be read.
std::wstring UserSidText() {
    FileHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Out()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Out()))
        return std::wstring();
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return std::wstring();
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size))
        return std::wstring();
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return std::wstring();
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

std::wstring BuildSyncRootId(LPCWSTR provider, LPCWSTR account) {
    const std::wstring sid = UserSidText();
    if (sid.empty())
        return std::wstring();
    return std::wstring(provider) + L"!" + sid + L"!" + account;
}

// Removes the Explorer namespace entries whose default value is the id, which the
// platform adds for every registered root.
void RemoveNamespaceEntries(const std::wstring& id) {
    if (id.empty())
        return;
    std::vector<std::wstring> matching;
    {
        RegKey nameSpace;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kNameSpaceKey, 0, KEY_READ, nameSpace.Out()) != ERROR_SUCCESS)
            return;
        for (DWORD index = 0;; ++index) {
            WCHAR name[260];
            DWORD nameChars = 260;
            LSTATUS rc =
                RegEnumKeyExW(nameSpace.Get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS)
                continue;
            const std::wstring subKey = std::wstring(kNameSpaceKey) + L"\\" + name;
            RegKey entry;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, entry.Out()) != ERROR_SUCCESS)
                continue;
            WCHAR value[260];
            DWORD bytes = sizeof(value);
            DWORD type = 0;
            if (RegQueryValueExW(entry.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                 &bytes) != ERROR_SUCCESS)
                continue;
            const std::wstring text(value, wcsnlen(value, bytes / sizeof(WCHAR)));
            if (text == id)
                matching.push_back(subKey);
        }
    }
    for (const std::wstring& subKey : matching)
        SHDeleteKeyW(HKEY_CURRENT_USER, subKey.c_str());
}

HRESULT RegisterSyncRootImpl(LPCWSTR path, LPCWSTR provider, LPCWSTR account, LPCWSTR displayName,
                             LPCWSTR iconResource) {
    const std::wstring id = BuildSyncRootId(provider, account);
    if (id.empty())
        return E_FAIL;
    StorageFolder folder;
    HRESULT hr = StorageFolder::GetFolderFromPath(WithBackslash(path), folder);
    if (SUCCEEDED(hr)) {
        StorageProviderSyncRootInfo info;
        info.Id = id;
        info.Path = folder;
        info.DisplayNameResource = displayName ? displayName : provider;
        info.IconResource = iconResource ? iconResource : kDefaultIcon;
        info.HydrationPolicy = StorageProviderHydrationPolicy::Full;
        info.HydrationPolicyModifier = StorageProviderHydrationPolicyModifier::AutoDehydrationAllowed;
        info.PopulationPolicy = StorageProviderPopulationPolicy::AlwaysFull;
        info.InSyncPolicy = StorageProviderInSyncPolicy::FileCreationTime |
                            StorageProviderInSyncPolicy::DirectoryCreationTime |
                            StorageProviderInSyncPolicy::FileLastWriteTime |
                            StorageProviderInSyncPolicy::DirectoryLastWriteTime;
        info.HardlinkPolicy = StorageProviderHardlinkPolicy::None;
        info.ShowSiblingsAsGroup = false;
        info.Version = L"1.0.0";
        info.AllowPinning = false;
        hr = StorageProviderSyncRootManager::Register(info);
    }
    if (FAILED(hr)) {
        Diag(L"Could not register the sync root, hr %08x\n", hr);
        RemoveNamespaceEntries(id);
        return hr;
    }
    Sleep(kSettleMs);
    RemoveNamespaceEntries(id);
    return S_OK;
}

// Whether the path is a sync root or lies in one, of any provider; the provider's name
// when it does.
bool SyncRootProvider(LPCWSTR path, std::wstring& providerName) {
    alignas(8) BYTE buffer[kSyncRootInfoBytes];
    DWORD returned = 0;
    if (FAILED(CfGetSyncRootInfoByPath(WithBackslash(path).c_str(), CF_SYNC_ROOT_INFO_STANDARD, buffer,
                                       sizeof(buffer), &returned)))
        return false;
    const auto* info = reinterpret_cast<const CF_SYNC_ROOT_STANDARD_INFO*>(buffer);
    providerName.assign(info->ProviderName, wcsnlen(info->ProviderName, CF_MAX_PROVIDER_NAME_LENGTH + 1));
    return true;
}

// The registration the sync-root manager holds for the folder of the path as given.
HRESULT SyncRootInformation(LPCWSTR path, StorageProviderSyncRootInfo& info) {
    StorageFolder folder;
    HRESULT hr = StorageFolder::GetFolderFromPath(path, folder);
    if (SUCCEEDED(hr))
        hr = StorageProviderSyncRootManager::GetSyncRootInformationForFolder(folder, info);
    return hr;
}

bool IsSyncRootOfProvider(LPCWSTR path, LONG* providerState) {
    if (providerState)
        *providerState = -1;
    std::wstring provider;
    if (!SyncRootProvider(path, provider))
        return false;
    if (!providerState || provider != TELVA_CLOUD_PROVIDER_NAME)
        return true;
    StorageProviderSyncRootInfo info;
    const HRESULT hr = SyncRootInformation(path, info);
    if (FAILED(hr)) {
        Diag(L"Could not check if the sync root is registered, hr %08x\n", hr);
        *providerState = 0;
    } else if (!info.Id.empty()) {
        *providerState = 1;
    }
    return true;
}

bool IsRegistered(LPCWSTR path, LONG* providerState) {
    if (providerState)
        *providerState = -1;
    return path && *path && IsSyncRootOfProvider(path, providerState);
}

bool StillSyncRoot(LPCWSTR path) {
    return path && *path && IsSyncRootOfProvider(path, nullptr);
}

HRESULT UnregisterSyncRootImpl(LPCWSTR path, LPCWSTR provider, LPCWSTR account) {
    HRESULT result = E_FAIL;
    for (int round = 0; round < kUnregisterRounds; ++round) {
        const HRESULT hr = StorageProviderSyncRootManager::Unregister(BuildSyncRootId(provider, account));
        if (SUCCEEDED(hr)) {
            if (!StillSyncRoot(path))
                return S_OK;
            Sleep(kSettleMs);
            result = E_FAIL;
            continue;
        }
        Diag(L"Could not unregister the sync root, hr %08x\n", hr);
        if (hr == kElementNotFound || hr == kAccessDenied || hr == kCloudFileAccessDenied)
            return hr;
        if (!StillSyncRoot(path))
            return hr;
        Sleep(kSettleMs);
        result = hr;
    }
    return result;
}

HRESULT GetSyncRootIdImpl(LPCWSTR path, LPWSTR buffer, DWORD bufferChars, DWORD* idLength) {
    StorageProviderSyncRootInfo info;
    const HRESULT hr = SyncRootInformation(path, info);
    if (FAILED(hr)) {
        Diag(L"GetSyncRootInformationForFolder(%s) failed, hr %08x\n", path, hr);
        return hr;
    }
    if (info.Id.empty())
        return E_FAIL;
    if (idLength)
        *idLength = static_cast<DWORD>(info.Id.size());
    // The id and its terminator must fit; a buffer of exactly that size does.
    if (bufferChars < info.Id.size() + 1)
        return E_INVALIDARG;
    std::memcpy(buffer, info.Id.c_str(), (info.Id.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

} // namespace

} // namespace telvacloud

using namespace telvacloud;

HRESULT vcRegisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account, LPCWSTR displayName,
                           LPCWSTR iconResource) {
    return Guard(
        [&]() -> HRESULT {
            if (!path || !provider || !account)
                return E_INVALIDARG;
            // Inside a root of this provider there is nothing to do; a root of another provider
            // cannot hold ours, and saying success would leave the folder without space saving.
            std::wstring enclosing;
            if (SyncRootProvider(path, enclosing))
                return enclosing == TELVA_CLOUD_PROVIDER_NAME ? S_OK : E_FAIL;
            return RegisterSyncRootImpl(path, provider, account, displayName, iconResource);
        },
        E_OUTOFMEMORY);
}

HRESULT vcUnregisterSyncRoot(LPCWSTR path, LPCWSTR provider, LPCWSTR account) {
    return Guard(
        [&]() -> HRESULT {
            if (!provider || !account)
                return E_INVALIDARG;
            return UnregisterSyncRootImpl(path, provider, account);
        },
        E_OUTOFMEMORY);
}

BOOL vcIsRegisteredSyncRoot(LPCWSTR path, LONG* providerState) {
    return Guard([&]() -> BOOL { return IsRegistered(path, providerState) ? TRUE : FALSE; }, FALSE);
}

BOOLEAN vcIsSyncRootRegistered(LPCWSTR path, LONG* providerState) {
    return Guard([&]() -> BOOLEAN { return IsRegistered(path, providerState) ? 1 : 0; }, BOOLEAN(0));
}

HRESULT vcGetSyncRootId(LPCWSTR path, LPWSTR buffer, DWORD bufferChars, DWORD* idLength) {
    return Guard(
        [&]() -> HRESULT {
            if (!path || !buffer || bufferChars == 0)
                return E_INVALIDARG;
            return GetSyncRootIdImpl(path, buffer, bufferChars, idLength);
        },
        E_OUTOFMEMORY);
}
