// The sessions' operations on cloud-files placeholders, through the main program's own
// binding of the cloud-files library: making and refreshing placeholders from NAS
// metadata, converting local items, pin states and placeholder states. Without a binding
// they answer codes and change nothing.
#include "TelvaUtils.h"

#include "Norb.h"
#include "TelvaDebugLog.h"
#include "VCloudFileBinder.h"

#include "Files.h"

namespace {

int Low16(HRESULT hr) {
    return static_cast<int>(HRESULT_CODE(hr));
}

LONGLONG SizeOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// The description of the item at `path`; its name (the last component) is its identity
// and lives in `identity` while the record is used.
PlaceholderRecord MakeRecord(const CString& path, CString& identity, BOOL folder, const FILETIME& creation,
                             const FILETIME& lastAccess, const FILETIME& lastWrite, LONGLONG size) {
    identity = TelvaUtils::GetLeafName(path, L'\\');
    PlaceholderRecord record{};
    record.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    record.ftCreationTime = creation;
    record.ftLastAccessTime = lastAccess;
    record.ftLastWriteTime = lastWrite;
    record.dwReserved = 0;
    record.llFileSize = size;
    record.lpFileIdentity = identity.GetString();
    record.dwIdentityLength = static_cast<DWORD>((identity.GetLength() + 1) * sizeof(WCHAR));
    return record;
}

// The result of freeing a file's data for the unpinned state.
int Dehydrate(const CString& path) {
    const HRESULT hr = vcf::DehydratePlaceholder(path);
    if (hr == S_OK)
        return 0;
    TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::ConvertToCloudFile vcDehydratePlaceholder FAILED(%s)(%x)(%d)",
              path, hr, Low16(hr));
    return Low16(hr);
}

} // namespace

CString TelvaUtils::GenerateRandomTelvaCloudFile(const CString& folder, const CString& sourceFile) {
    WIN32_FILE_ATTRIBUTE_DATA source{};
    if (!GetFileAttributesExLong(sourceFile, &source)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::GenerateRandomTelvaCloudFile GetFileAttributesEx(%s) failed(%d)", sourceFile,
                  GetLastError());
        return CString();
    }
    const CString temp = GetTempFileName(folder);
    if (temp.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::GenerateRandomTelvaCloudFile GenerateRandomTelvaFileName failed");
        return CString();
    }
    // Only the name is wanted: the placeholder takes the place of the empty file.
    NorbDeleteFileByPath(nullptr, temp, TRUE, nullptr, nullptr);
    CString identity;
    const PlaceholderRecord record =
        MakeRecord(temp, identity, FALSE, source.ftCreationTime, source.ftLastAccessTime,
                   source.ftLastWriteTime, SizeOf(source));
    const HRESULT hr = vcf::CreatePlaceholder(GetParentPath(temp, L'\\'), &record);
    if (hr != S_OK) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::GenerateRandomTelvaCloudFile CreateCloudFile FAILED(%s)(%x)(%d)", temp, hr,
                  Low16(hr));
        return CString();
    }
    WIN32_FILE_ATTRIBUTE_DATA made{};
    if (!GetFileAttributesExLong(temp, &made)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::GenerateRandomTelvaCloudFile GetFileAttributesEx(%s) failed(%d)", temp,
                  GetLastError());
    } else if (made.ftLastWriteTime.dwHighDateTime == source.ftLastWriteTime.dwHighDateTime &&
               made.ftLastWriteTime.dwLowDateTime == source.ftLastWriteTime.dwLowDateTime &&
               made.nFileSizeHigh == source.nFileSizeHigh && made.nFileSizeLow == source.nFileSizeLow) {
        return temp;
    } else {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"TelvaUtils::GenerateRandomTelvaCloudFile Attribute not match(%s) (%d/%d)(%d/%d)(%d/%d)(%d/%d)",
            sourceFile, made.ftLastWriteTime.dwHighDateTime, source.ftLastWriteTime.dwHighDateTime,
            made.ftLastWriteTime.dwLowDateTime, source.ftLastWriteTime.dwLowDateTime, made.nFileSizeHigh,
            source.nFileSizeHigh, made.nFileSizeLow, source.nFileSizeLow);
    }
    NorbDeleteFileByPath(nullptr, temp, TRUE, nullptr, nullptr);
    return CString();
}

int TelvaUtils::SetPinState(int pinState, const CString& path) {
    if (!VGetCloudFileBinder() || path.IsEmpty())
        return -1;
    // A link is never excluded: its target is not this pair's to keep online only.
    if (pinState == VCF_PIN_STATE_EXCLUDED && IsSymbolLinkPath(TRUE, path)) {
        TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::SetPinState(%s)(%d) IsSymbolLinkPath Ignore", path, pinState);
        return TELVA_ERROR_LINK_NOT_EXCLUDED;
    }
    const HRESULT hr = vcf::SetPinStateByPath(path, static_cast<DWORD>(pinState));
    if (hr == S_OK)
        return 0;
    TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::SetPinState(%d)", pinState);
    return Low16(hr);
}

int TelvaUtils::ConvertToCloudFile(BOOL directory, int pinState, const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExLong(path, &data)) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::ConvertToCloudFile FAILED(%s)(%d)", path, error);
        return static_cast<int>(error);
    }
    return ConvertToCloudFileEx(directory, pinState, path, data.ftCreationTime, data.ftLastAccessTime,
                                data.ftLastWriteTime, SizeOf(data));
}

int TelvaUtils::ConvertToCloudFileEx(BOOL directory, int pinState, const CString& path, FILETIME creation,
                                     FILETIME lastAccess, FILETIME lastWrite, LONGLONG size) {
    if (!VGetCloudFileBinder() || path.IsEmpty() || pinState < VCF_PIN_STATE_UNSPECIFIED ||
        pinState > VCF_PIN_STATE_EXCLUDED)
        return path.IsEmpty() || pinState == VCF_PIN_STATE_UNPINNED ? ERROR_INVALID_PARAMETER
                                                                    : ERROR_NOT_SUPPORTED;

    DWORD current = 0;
    if (GetPlaceholderState(&current, nullptr, path)) {
        if (directory || current == static_cast<DWORD>(pinState))
            return 0;
        if (pinState == VCF_PIN_STATE_UNPINNED)
            return Dehydrate(path);
        const int result = SetPinState(pinState, path);
        if (result != 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::ConvertToCloudFile SetPinStateByPath FAILED(%s)(%x)(%d)",
                      path, static_cast<HRESULT>(E_FAIL), result);
        return result;
    }

    CString identity;
    const PlaceholderRecord record =
        MakeRecord(path, identity, directory, creation, lastAccess, lastWrite, size);
    const HRESULT hr = vcf::ConvertToPlaceholder(path, &record);
    if (hr != S_OK) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::ConvertToCloudFile vcConvertToPlaceholder FAILED(%s)(%x)(%d)", path, hr,
                  Low16(hr));
        return Low16(hr);
    }
    // A folder keeps the pin state it inherits unless it is to stay out of the cloud.
    if (directory && pinState != VCF_PIN_STATE_EXCLUDED)
        return 0;
    if (pinState == VCF_PIN_STATE_UNPINNED)
        return Dehydrate(path);
    if (pinState == VCF_PIN_STATE_UNSPECIFIED)
        return 0;
    const int result = SetPinState(pinState, path);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::ConvertToCloudFile vcSetPinStateByPath FAILED(%s)(%d)", path,
                  result);
    return result;
}

bool TelvaUtils::GetPlaceholderState(DWORD* pinState, DWORD* inSync, const CString& path) {
    const VCloudFileBinder* binder = VGetCloudFileBinder();
    if (!binder || path.IsEmpty() || !binder->IsLoaded())
        return false;
    PlaceholderStateRecord state{};
    if (vcf::GetPlaceholderInfoByPath(path, &state) != S_OK)
        return false;
    DWORD pin = state.dwPinState;
    if (pin == VCF_PIN_STATE_UNSPECIFIED) {
        // An item whose data stays online counts as unpinned whatever its own pin state.
        const DWORD attributes = GetFileAttributesLongPath(path);
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_UNPINNED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS)))
            pin = VCF_PIN_STATE_UNPINNED;
    }
    if (pinState)
        *pinState = pin;
    if (inSync)
        *inSync = state.dwInSync;
    return true;
}

bool TelvaUtils::HoldsNoBytesHere(const CString& path) {
    if (path.IsEmpty())
        return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_OFFLINE));
}

int TelvaUtils::CreateCloudFile(BOOL directory, const CString& givenPath, FILETIME creation,
                                FILETIME lastAccess, FILETIME lastWrite, LONGLONG size) {
    if (!VGetCloudFileBinder() || givenPath.IsEmpty())
        return givenPath.IsEmpty() ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED;
    CString path = givenPath;
    if (path.GetLength() > 4 && path.Left(4) != L"\\\\?\\")
        path = L"\\\\?\\" + path;

    const DWORD attributes = GetFileAttributesW(path);
    CString identity;
    const PlaceholderRecord record =
        MakeRecord(path, identity, directory, creation, lastAccess, lastWrite, directory ? 0 : size);
    const CString parent = GetParentPath(path, L'\\');

    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const HRESULT hr = vcf::CreatePlaceholder(parent, &record);
        if (hr == S_OK)
            return 0;
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::CreateCloudFile CreateCloudFile FAILED(%s)(%x)(%d)(%d)",
                  path, hr, Low16(hr), -1);
        return Low16(hr);
    }

    if (attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) {
        HRESULT hr = vcf::UpdatePlaceholderByPath(path, &record);
        if (hr != S_OK) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"TelvaUtils::CreateCloudFile vcUpdatePlaceholderByPath FAILED(%s)(%x)(%d)(%d)", path,
                      hr, Low16(hr), attributes);
            return Low16(hr);
        }
        if (directory || record.llFileSize != 0)
            return 0;
        WIN32_FILE_ATTRIBUTE_DATA local{};
        if (!GetFileAttributesExLong(path, &local)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::CreateCloudFile GetFileAttributesEx FAILED(%s)(%d)",
                      path, GetLastError());
            return 0;
        }
        const LONGLONG localSize = SizeOf(local);
        if (localSize == 0)
            return 0;
        // The NAS file is empty now, but the placeholder still shows its old size: it is
        // made anew.
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::CreateCloudFile Delete cloud file(%s)(size=%lld)", path,
                  localSize);
        if (!DeleteFileW(path)) {
            const DWORD error = GetLastError();
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"TelvaUtils::CreateCloudFile Delete cloud file(%s)(size=%lld) failed(%d)", path,
                      localSize, error);
            return static_cast<int>(error);
        }
        hr = vcf::CreatePlaceholder(parent, &record);
        if (hr == S_OK)
            return 0;
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::CreateCloudFile FAILED(%s)(%x)(%d)(%d)", path, hr, Low16(hr),
                  attributes);
        return Low16(hr);
    }

    // An item that holds its data: only a placeholder in sync with the NAS may lose it,
    // so edits not yet uploaded and files that never were placeholders keep theirs.
    HRESULT hr = S_OK;
    if (!directory) {
        DWORD inSync = 0;
        if (!GetPlaceholderState(nullptr, &inSync, path))
            hr = HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE);
        else if (inSync != 1)
            hr = HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_IN_SYNC);
    }
    if (hr == S_OK)
        hr = vcf::DehydratePlaceholder(path);
    if (hr != S_OK) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::CreateCloudFile vcDehydratePlaceholder FAILED(%s)(%x)(%d)(%d)", identity, hr,
                  Low16(hr), attributes);
        return Low16(hr);
    }
    hr = vcf::UpdatePlaceholderByPath(path, &record);
    if (hr != S_OK) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"TelvaUtils::CreateCloudFile vcUpdatePlaceholderByPath FAILED(%s)(%x)(%d)(%d)", path, hr,
                  Low16(hr), attributes);
        return Low16(hr);
    }
    return 0;
}
