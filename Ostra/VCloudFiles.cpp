/*
 * Makes local items into cloud-files placeholders, refreshes them and sets their pin and sync
 * state. CreateCloudFile and ConvertToCloudFileEx describe the item in a PlaceholderRecord and
 * then choose by what is on disk whether to create, update, dehydrate or convert. Pin states exist
 * in two numberings, the library's and the cloud-files one, and are translated through one table.
 * The functions that return int answer 0 for success, else a Win32 error, the low 16 bits of the
 * HRESULT or a code of their own.
 */
#include "VCloudFiles.h"

#include "OstraLog.h"
#include "VCloudFileBinder.h"
#include "VHelpers.h"
#include "VPathTrueCase.h"

#include <utility>
#include <vector>

namespace {

// Reduces 0x80070005 to 5, the Win32 error inside it.
int Low16(HRESULT hr) {
    return static_cast<int>(HRESULT_CODE(hr));
}

// "C:\Sync\a.txt" gives "C:\Sync"; a path without a backslash gives an empty text.
std::wstring ParentFolder(const std::wstring& path) {
    const size_t sep = path.find_last_of(L'\\');
    return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep);
}

} // namespace

// The record points into `identity`, which the caller owns: the string has to outlive the record
// and stay unchanged while it is in use.
PlaceholderRecord VMakePlaceholderRecord(LPCWSTR path, std::wstring& identity, DWORD attributes,
                                         FILETIME creation, FILETIME lastAccess, FILETIME lastWrite,
                                         LONGLONG size) {
    std::wstring buffer;
    identity = VGetLastPathPart(path, L'\\', buffer);
    PlaceholderRecord record{};
    record.dwFileAttributes = attributes;
    record.ftCreationTime = creation;
    record.ftLastAccessTime = lastAccess;
    record.ftLastWriteTime = lastWrite;
    record.dwReserved = 0;
    // Folders carry no size, whatever the caller passed.
    record.llFileSize = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : size;
    record.lpFileIdentity = identity.c_str();
    // The platform keeps the identity's length in 16 bits.
    record.dwIdentityLength = static_cast<DWORD>(((identity.size() % 65536) + 1) * sizeof(WCHAR));
    return record;
}

// Tells a link by comparing where the opened path ends up with the path as given. A null or empty
// path, or one whose attributes cannot be read, is no link.
bool IsSymbolLinkPath(LPCWSTR path) {
    if (!path || !path[0])
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return false;
    // Only a reparse point with size 0 is looked at further; everything else is answered without
    // opening the item.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || data.nFileSizeHigh != 0 ||
        data.nFileSizeLow != 0)
        return false;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // No access rights are asked for, as the handle serves only to learn the final path. The open
    // follows the link because FILE_FLAG_OPEN_REPARSE_POINT is not set, and a folder can be opened
    // only with backup semantics.
    HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read before logging, which could change the last error.
        const DWORD error = GetLastError();
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"IsSymbolLinkPath CreateFile FAILED(%s)(%d)", path, error);
        // The link's target is missing.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    std::wstring finalPath = VFinalDrivePath(handle);
    CloseHandle(handle);
    if (finalPath.empty())
        return false;
    std::wstring given = path;
    // Both sides get a closing backslash, so "C:\Docs" and "C:\Docs\" do not count as different
    // places.
    if (folder) {
        if (finalPath.back() != L'\\')
            finalPath += L'\\';
        if (given.back() != L'\\')
            given += L'\\';
    }
    return !win32::EqualsNoCase(finalPath, given);
}

// Answers -1 without the binder or a path, 0 when set, and otherwise an error code.
int SetPinState(LPCWSTR path, VCF_PIN_STATE pin) {
    if (!VGetCloudFileBinder() || !path || !path[0])
        return -1;
    // Links are refused for the excluded state only, with a code of their own that callers can
    // tell from a system error.
    if (pin == VCF_PIN_STATE_EXCLUDED && IsSymbolLinkPath(path)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"SetPinState(%s)(%d) IsSymbolLinkPath Ignore", path,
                  static_cast<int>(pin));
        return OSTRA_ERROR_LINK_NOT_EXCLUDED;
    }
    const HRESULT hr = vcf::SetPinStateByPath(path, pin);
    if (hr == S_OK)
        return 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"SetPinState vcSetPinState(%s) FAILED(%x)(%d)", path, hr, Low16(hr));
    return Low16(hr);
}

int SetInSyncState(LPCWSTR path) {
    if (!VGetCloudFileBinder() || !path || !path[0])
        return -1;
    const HRESULT hr = vcf::SetInSyncStateByPath(path, 1);
    if (hr == S_OK)
        return 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"SetInSyncState vcSetInSyncStateByPath FAILED(%s)(%x)(%d)", path, hr,
              Low16(hr));
    return Low16(hr);
}

// False means no placeholder, a failed query or a binder that is not loaded. `pin` may be null;
// otherwise it is 0 on failure and holds the cloud-files number on success.
bool GetPlaceholderState(LPCWSTR path, DWORD* pin) {
    if (pin)
        *pin = 0;
    const VCloudFileBinder* binder = VGetCloudFileBinder();
    if (!binder || !binder->IsLoaded())
        return false;
    PlaceholderStateRecord state{};
    if (vcf::GetPlaceholderInfoByPath(path, &state) != S_OK)
        return false;
    if (pin)
        *pin = state.dwPinState;
    return true;
}

namespace {

// The library's numbers and the cloud-files numbers of the same pin states.
constexpr std::pair<OSTRA_FILE_PIN_STATE, VCF_PIN_STATE> kPinStates[] = {
    {OSTRA_FILE_PIN_STATE_UNSPECIFIED, VCF_PIN_STATE_UNSPECIFIED},
    {OSTRA_FILE_PIN_STATE_UNPINNED, VCF_PIN_STATE_UNPINNED},
    {OSTRA_FILE_PIN_STATE_PINNED, VCF_PIN_STATE_PINNED},
    {OSTRA_FILE_PIN_STATE_EXCLUDED, VCF_PIN_STATE_EXCLUDED},
    {OSTRA_FILE_PIN_STATE_INHERIT, VCF_PIN_STATE_INHERIT},
};

} // namespace

// Searches the shared table from the library's side. An unknown state leaves `*converted` unset,
// so the caller must look at the answer before reading it.
bool ConvertPinState(OSTRA_FILE_PIN_STATE state, VCF_PIN_STATE* converted) {
    for (const auto& [ostra, cloud] : kPinStates) {
        if (ostra == state) {
            *converted = cloud;
            return true;
        }
    }
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"ConvertPinState(OSTRA_FILE_PIN_STATE) UNKNOWN PIN STATE(%d)",
              static_cast<int>(state));
    return false;
}

// The opposite direction over the same table, so the two cannot disagree.
bool ConvertPinState(VCF_PIN_STATE state, OSTRA_FILE_PIN_STATE* converted) {
    for (const auto& [ostra, cloud] : kPinStates) {
        if (cloud == state) {
            *converted = ostra;
            return true;
        }
    }
    OSTRA_LOG(OSTRA_LOG_DETAIL, L"ConvertPinState(VCF_PIN_STATE) UNKNOWN PIN STATE(%d)",
              static_cast<int>(state));
    return false;
}

namespace {

// Step shared by the missing item and the emptied one: a new placeholder in the parent.
int CreateInParent(const std::wstring& path, const PlaceholderRecord& record) {
    // The call gets the folder to create in; the item's own name travels in the record's identity.
    const HRESULT hr = vcf::CreatePlaceholder(ParentFolder(path).c_str(), &record);
    if (hr == S_OK)
        return 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile FAILED(%s)(%d)(%d)(%d)", path, hr, Low16(hr), -1);
    return Low16(hr);
}

// Online only for a placeholder that already is one.
int DehydrateForPinState(LPCWSTR path) {
    const HRESULT hr = vcf::DehydratePlaceholder(path);
    if (hr == S_OK)
        return 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile vcDehydratePlaceholder FAILED(%s)(%x)(%d)", path, hr,
              Low16(hr));
    return Low16(hr);
}

} // namespace

// Brings the item at the path to an online-only placeholder with the given times and size. What is
// there decides the way: nothing, a placeholder whose data is not local, or an item with its data.
int CreateCloudFile(LPCWSTR path, BOOL isFolder, FILETIME creation, FILETIME lastAccess, FILETIME lastWrite,
                    LONGLONG size) {
    if (!path || !path[0])
        return ERROR_INVALID_PARAMETER;
    if (!VGetCloudFileBinder())
        return ERROR_NOT_SUPPORTED;
    std::wstring identity;
    const PlaceholderRecord record = VMakePlaceholderRecord(
        path, identity, isFolder ? FILE_ATTRIBUTE_DIRECTORY : 0, creation, lastAccess, lastWrite, size);
    const std::wstring target = path;
    const DWORD attributes = GetFileAttributesW(path);
    // Any failure to read the attributes is taken as a missing item; if that was wrong, the
    // creation reports its own error.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return CreateInParent(target, record);

    // This attribute marks an item whose data is not fully on disk, so there is nothing to
    // dehydrate and updating the record is enough.
    if (attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) {
        HRESULT hr = vcf::UpdatePlaceholderByPath(path, &record);
        if (hr != S_OK) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile vcUpdatePlaceholderByPath FAILED(%s)(%d)(%d)(%d)",
                      path, hr, Low16(hr), attributes);
            return Low16(hr);
        }
        // Only a file whose new size is 0 needs the check of the size on disk.
        if (isFolder || size != 0)
            return 0;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The update has already succeeded, so failing to read the size is logged but still
        // answers 0.
        if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile GetFileAttributesEx FAILED(%s)(%d)", path,
                      GetLastError());
            return 0;
        }
        // Joins the two halves of the size: a high part of 1 and a low part of 0 are 4294967296
        // bytes.
        const LONGLONG onDisk = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (onDisk == 0)
            return 0;
        // A NAS file now empty: the placeholder still shows the old size, so it is made anew.
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CreateCloudFile Delete cloud file(%s)(size=%lld)", path, onDisk);
        if (!DeleteFileW(path)) {
            const DWORD error = GetLastError();
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile Delete cloud file(%s)(size=%lld) failed(%d)", path,
                      onDisk, error);
            return static_cast<int>(error);
        }
        return CreateInParent(target, record);
    }

    // A full item: its data goes only when the library finds it in sync; the library's
    // refusal (no placeholder, not in sync) keeps the data and is the answer.
    HRESULT hr = vcf::DehydratePlaceholder(path);
    if (hr != S_OK) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"vcDehydratePlaceholder FAILED(%s)(%d)(%d)(%d)", path, hr, Low16(hr),
                  attributes);
        return Low16(hr);
    }
    // The record is updated only after the data could be released, so a refusal above also leaves
    // the old times and size in place.
    hr = vcf::UpdatePlaceholderByPath(path, &record);
    if (hr != S_OK) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"vcUpdatePlaceholderByPath FAILED(%s)(%d)(%d)(%d)", path, hr, Low16(hr),
                  attributes);
        return Low16(hr);
    }
    return 0;
}

// Converts an existing item and applies the pin state, or adjusts only the pin state of one that
// already is a placeholder. The state is in the library's numbering and must be 1 to 4.
int ConvertToCloudFileEx(LPCWSTR path, BOOL isFolder, int state, DWORD attributes, FILETIME creation,
                         FILETIME lastAccess, FILETIME lastWrite, LONGLONG size) {
    if (!VGetCloudFileBinder()) {
        if (!path || !path[0])
            return ERROR_INVALID_PARAMETER;
        return state == 1 || state == 3 || state == 4 ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER;
    }
    if (!path || !path[0] || state < 1 || state > 4)
        return ERROR_INVALID_PARAMETER;
    VCF_PIN_STATE wanted;
    // `wanted` has a value only when this is true, so the comparison below tests `converts` first.
    const bool converts = ConvertPinState(static_cast<OSTRA_FILE_PIN_STATE>(state), &wanted);

    DWORD current = 0;
    // An existing placeholder keeps its times and size here. Folders, and files already in the
    // wanted state, need nothing more.
    if (GetPlaceholderState(path, &current)) {
        // The current state is in the cloud-files numbering: compared with the wanted one
        // in the same numbering.
        if (isFolder || !converts || current == static_cast<DWORD>(wanted))
            return 0;
        // Unpinning is carried out by releasing the local data, not by setting a pin state.
        if (state == OSTRA_FILE_PIN_STATE_UNPINNED)
            return DehydrateForPinState(path);
        const int r = SetPinState(path, wanted);
        if (r != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile vcSetPinStateByPath FAILED(%s)(%d)", path, r);
        return r;
    }

    std::wstring identity;
    // The folder attribute is added before the record is made, because it also sets the size to 0.
    const PlaceholderRecord record = VMakePlaceholderRecord(
        path, identity, isFolder ? (attributes | FILE_ATTRIBUTE_DIRECTORY) : attributes, creation, lastAccess,
        lastWrite, size);
    const HRESULT hr = vcf::ConvertToPlaceholder(path, &record);
    if (hr != S_OK) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile vcConvertToPlaceholder FAILED(%s)(%d)(%d)", path, hr,
                  Low16(hr));
        return Low16(hr);
    }
    // After the conversion a folder goes on only to be excluded; the other states leave it as it
    // is.
    if (isFolder && state != OSTRA_FILE_PIN_STATE_EXCLUDED)
        return 0;
    int r = 0;
    switch (state) {
    case OSTRA_FILE_PIN_STATE_UNPINNED:
        // The converted file still holds its data, which is released here to make it online only.
        return DehydrateForPinState(path);
    case OSTRA_FILE_PIN_STATE_PINNED:
        r = SetPinState(path, VCF_PIN_STATE_PINNED);
        break;
    case OSTRA_FILE_PIN_STATE_EXCLUDED:
        r = SetPinState(path, VCF_PIN_STATE_EXCLUDED);
        break;
    // The remaining state asks for the conversion alone, so the pin state is not touched.
    default:
        return 0;
    }
    if (r != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CreateCloudFile vcSetPinStateByPath FAILED(%s)(%d)", path, r);
    return r;
}
