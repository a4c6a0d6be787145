// The storage-provider classes the system uses: folders and files opened from a path,
// the sync-root manager with its registration record, and an item's custom states.
//
// The platform's classes raise errors; here every call returns its HRESULT instead, and
// the asynchronous look-ups and updates have completed when the call returns.
//
// Registrations live in the per-user registry store (so they follow TELVA_HOME), one key
// per sync-root id below
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\SyncRootManager.
// Registering a root also adds the navigation-pane entry Explorer shows for it: a
// subkey of HKEY_CURRENT_USER\...\Explorer\Desktop\NameSpace whose default value is the
// id. A root's items are the folder and everything below it; roots are told apart by
// their folder on disk, whichever drive form names it.
#pragma once

#include "Win32.h"

#include <string>
#include <string_view>
#include <vector>

namespace Windows::Storage {

enum class StorageItemTypes { None = 0, File = 1, Folder = 2 };

// A file or folder looked up by its path. It keeps the path text it was looked up by.
class IStorageItem {
public:
    const std::wstring& Path() const { return m_path; }
    bool IsOfType(StorageItemTypes type) const { return type == m_type; }

protected:
    IStorageItem() = default;
    IStorageItem(std::wstring path, StorageItemTypes type) : m_path(std::move(path)), m_type(type) {}

private:
    std::wstring m_path;
    StorageItemTypes m_type = StorageItemTypes::None;
};

class StorageFolder : public IStorageItem {
public:
    StorageFolder() = default;
    // The object of a path the platform knows to be a folder (its own records).
    explicit StorageFolder(std::wstring path) : IStorageItem(std::move(path), StorageItemTypes::Folder) {}
    // The HRESULT of 2 or 3 for a missing item, of ERROR_DIRECTORY (267) for a file.
    static HRESULT GetFolderFromPath(std::wstring_view path, StorageFolder& folder);
};

class StorageFile : public IStorageItem {
public:
    StorageFile() = default;
    explicit StorageFile(std::wstring path) : IStorageItem(std::move(path), StorageItemTypes::File) {}
    // The HRESULT of 2 or 3 for a missing item, E_INVALIDARG for a folder.
    static HRESULT GetFileFromPath(std::wstring_view path, StorageFile& file);
};

} // namespace Windows::Storage

namespace Windows::Storage::Provider {

enum class StorageProviderHydrationPolicy : int { Partial = 0, Progressive = 1, Full = 2, AlwaysFull = 3 };
enum class StorageProviderHydrationPolicyModifier : unsigned {
    None = 0,
    ValidationRequired = 1,
    StreamingAllowed = 2,
    AutoDehydrationAllowed = 4,
    AllowFullRestartHydration = 8,
};
enum class StorageProviderPopulationPolicy : int { Full = 1, AlwaysFull = 2 };
enum class StorageProviderInSyncPolicy : unsigned {
    Default = 0,
    FileCreationTime = 0x1,
    FileReadOnlyAttribute = 0x2,
    FileHiddenAttribute = 0x4,
    FileSystemAttribute = 0x8,
    DirectoryCreationTime = 0x10,
    DirectoryReadOnlyAttribute = 0x20,
    DirectoryHiddenAttribute = 0x40,
    DirectorySystemAttribute = 0x80,
    FileLastWriteTime = 0x100,
    DirectoryLastWriteTime = 0x200,
    PreserveInsyncForSyncEngine = 0x80000000u,
};
constexpr StorageProviderInSyncPolicy operator|(StorageProviderInSyncPolicy a,
                                                StorageProviderInSyncPolicy b) {
    return static_cast<StorageProviderInSyncPolicy>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
enum class StorageProviderHardlinkPolicy : unsigned { None = 0, Allowed = 1 };
enum class StorageProviderProtectionMode : int { Unknown = 0, Personal = 1 };

// One registration: what Explorer and the cloud filter know of a sync root.
struct StorageProviderSyncRootInfo {
    std::wstring Id;
    StorageFolder Path;
    std::wstring DisplayNameResource;
    std::wstring IconResource;
    StorageProviderHydrationPolicy HydrationPolicy = StorageProviderHydrationPolicy::Partial;
    StorageProviderHydrationPolicyModifier HydrationPolicyModifier =
        StorageProviderHydrationPolicyModifier::None;
    StorageProviderPopulationPolicy PopulationPolicy = StorageProviderPopulationPolicy::Full;
    StorageProviderInSyncPolicy InSyncPolicy = StorageProviderInSyncPolicy::Default;
    StorageProviderHardlinkPolicy HardlinkPolicy = StorageProviderHardlinkPolicy::None;
    bool ShowSiblingsAsGroup = true;
    std::wstring Version;
    bool AllowPinning = true;
    StorageProviderProtectionMode ProtectionMode = StorageProviderProtectionMode::Unknown;
    std::wstring RecycleBinUri;
    std::vector<BYTE> Context;
};

class StorageProviderSyncRootManager {
public:
    // Adds or replaces the registration of the record's id. E_INVALIDARG for an empty id,
    // an id with "\" or a record without a folder.
    static HRESULT Register(const StorageProviderSyncRootInfo& syncRootInformation);
    // HRESULT of ERROR_NOT_FOUND (0x80070490) for an id that is not registered.
    static HRESULT Unregister(std::wstring_view id);
    // The registration of the root that holds the folder (the root or a folder below it);
    // HRESULT of ERROR_NOT_FOUND when no root does.
    static HRESULT GetSyncRootInformationForFolder(const StorageFolder& folder,
                                                   StorageProviderSyncRootInfo& info);
};

// One custom state of an item, as Explorer shows it in the item's status column.
struct StorageProviderItemProperty {
    int Id = 0;
    std::wstring Value;
    std::wstring IconResource;
};

class StorageProviderItemProperties {
public:
    // Replaces the item's custom states (an empty list clears them).
    static HRESULT SetAsync(const IStorageItem& item,
                            const std::vector<StorageProviderItemProperty>& itemProperties);
};

} // namespace Windows::Storage::Provider

namespace cftest {
// The custom states an item carries (empty when it has none or does not exist).
std::vector<Windows::Storage::Provider::StorageProviderItemProperty> ItemProperties(const std::wstring& path);
} // namespace cftest
