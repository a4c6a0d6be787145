#include "LocalFolderChecks.h"

#include "CloudFileMan.h"
#include "FolderPairResource.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

#include <vector>

namespace {

CString WithBackslash(const CString& path) {
    CString out = path;
    if (out.Right(1) != L"\\")
        out += L"\\";
    return out;
}

// The local folder and another one agree over the length of the shorter, ignoring case:
// one of them holds the other.
bool Overlaps(const CString& folder, const CString& other) {
    const CString a = WithBackslash(folder), b = WithBackslash(other);
    const int length = std::min(a.GetLength(), b.GetLength());
    return a.Left(length).CompareNoCase(b.Left(length)) == 0;
}

// The folder the links on the way to this one lead to, when that is another folder: the
// folder a pair on it would sync. Empty when it is the folder itself or cannot be told.
CString LinkedFolder(const CString& folder) {
    const HANDLE handle = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return CString();
    std::vector<WCHAR> buffer(32768);
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), 32768, 0);
    CloseHandle(handle);
    if (length == 0 || length >= 32768)
        return CString();
    CString linked(buffer.data(), static_cast<int>(length));
    if (linked.Left(8).CompareNoCase(L"\\\\?\\UNC\\") == 0)
        linked = L"\\\\" + linked.Mid(8);
    else if (linked.Left(4) == L"\\\\?\\")
        linked = linked.Mid(4);
    // A drive's root keeps its separator ("C:\\").
    while (linked.GetLength() > 3 && linked.Right(1) == L"\\")
        linked = linked.Left(linked.GetLength() - 1);
    if (linked.IsEmpty() || WithBackslash(linked).CompareNoCase(WithBackslash(folder)) == 0)
        return CString();
    return linked;
}

// An open local folder, closed when the checks are done with it.
struct OpenFolder {
    HANDLE hFile = nullptr;
    ~OpenFolder() { NorbCloseFile(&hFile); }
};

} // namespace

FolderPairCloudFiles FolderPairCloudFiles::Program() {
    FolderPairCloudFiles cloud;
    cloud.isBound = [] { return TelvaGetMainWindow() && VGetCloudFileBinder(); };
    cloud.isPlaceholder = [](const CString& path) {
        return TelvaUtils::GetPlaceholderState(nullptr, nullptr, path);
    };
    cloud.isRegisteredSyncRoot = [](const CString& path, LONG* state) {
        return vcf::IsRegisteredSyncRoot(path, state);
    };
    cloud.revertPlaceholders = [](const CString& path) { return vcf::RevertPlaceholderByPath(path); };
    cloud.registerSyncRoot = [](const CString& path, const CString& id, const CString& name) {
        return CloudFileMan::RegisterSyncRoot(path, id, name);
    };
    cloud.unregisterSyncRoot = [](const CString& path, const CString& id) {
        return CloudFileMan::UnregisterSyncRoot(path, id);
    };
    return cloud;
}

std::vector<CString> RefusedLocalLocations() {
    std::vector<CString> refused;
    for (LPCWSTR variable : {L"%WinDir%", L"%ProgramW6432%", L"%ProgramFiles%"}) {
        WCHAR buffer[MAX_PATH] = {};
        const DWORD length = ExpandEnvironmentStringsW(variable, buffer, MAX_PATH);
        // An unknown variable stays as it was written: no location.
        if (length == 0 || length > MAX_PATH || buffer[0] == L'\0' || buffer[0] == L'%')
            continue;
        refused.push_back(WithBackslash(buffer));
    }
    return refused;
}

bool IsInsideFolder(const CString& path, const CString& root) {
    CString base = root;
    while (!base.IsEmpty() && (base.Right(1) == L"\\" || base.Right(1) == L"/"))
        base = base.Left(base.GetLength() - 1);
    if (base.IsEmpty() || path.GetLength() < base.GetLength())
        return false;
    if (path.Left(base.GetLength()).CompareNoCase(base) != 0)
        return false;
    // A sibling whose name only begins with the root's ("...\Vorn2") is not inside it.
    return path.GetLength() == base.GetLength() || path[base.GetLength()] == L'\\' ||
           path[base.GetLength()] == L'/';
}

LocalFolderVerdict CheckLocalFolder(const CString& folder, const std::vector<CString>& pending,
                                    const std::vector<CString>& refused, const FolderPairCloudFiles& cloud,
                                    LPCWSTR logPrefix) {
    const auto refuse = [](UINT message, char check) { return LocalFolderVerdict{message, check}; };
    // The checks of where the folder lies also apply to where its links lead.
    std::vector<CString> places = {folder};
    if (const CString linked = LinkedFolder(folder); !linked.IsEmpty())
        places.push_back(linked);

    // A. Another pair of this wizard or dialog holds it or lies in it.
    for (const CString& place : places)
        for (const CString& other : pending)
            if (!other.IsEmpty() && Overlaps(place, other)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"%s Folder is sleceted to sync(%s)", logPrefix, place);
                return refuse(IDS_FOLDER_ALREADY_SELECTED, 'A');
            }
    // B. A placeholder, unless it is what this program's own root left behind.
    if (cloud.isPlaceholder && cloud.isPlaceholder(folder)) {
        LONG state = 0;
        const BOOL inRoot = cloud.isRegisteredSyncRoot ? cloud.isRegisteredSyncRoot(folder, &state) : FALSE;
        if (!inRoot || state != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"%s IsCloudFile(%s)", logPrefix, folder);
            return refuse(IDS_FOLDER_NOT_SUPPORTED, 'B');
        }
    }

    OpenFolder file;
    const int opened = NorbOpenFile(folder, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0, nullptr, TRUE,
                                    FALSE, L"", nullptr, &file.hFile);
    if (opened != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s NorbOpenFile(%s) (GENERIC_READ) failed(%d)", logPrefix, folder, opened);
        // C. The user may not open it for writing.
        if (opened == ERROR_ACCESS_DENIED) {
            TELVA_LOG(TELVA_LOG_ERROR, L"%s NorbOpenFile ERROR_ACCESS_DENIED(%s)", logPrefix, folder);
            return refuse(IDS_FOLDER_NO_RIGHTS, 'C');
        }
    }

    // D. Hidden.
    DWORD attributes = 0;
    if (file.hFile && NorbGetFileAttributes(file.hFile, &attributes) == 0 && (attributes & FILE_ATTRIBUTE_HIDDEN)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s NorbOpenFile FILE_ATTRIBUTE_HIDDEN(%s)(%x)", logPrefix, folder, attributes);
        return refuse(IDS_FOLDER_NOT_SUPPORTED, 'D');
    }

    // E. The program's own data.
    IMainWindowService* window = TelvaGetMainWindow();
    const CString dataRoot = window ? window->GetPathFilterSettings().strDataFolderParent : CString();
    for (const CString& place : places)
        if (!dataRoot.IsEmpty() && IsInsideFolder(place, dataRoot)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"%s Path not supported(%s)", logPrefix, place);
            return refuse(IDS_FOLDER_NOT_SUPPORTED, 'E');
        }

    // F. Not read and write for the user.
    int32_t right = 0;
    if (file.hFile && NorbGetFileAccessRight(file.hFile, nullptr, &right) == 0 && right != 2) {
        TELVA_LOG(TELVA_LOG_ERROR, L"%s NorbGetFileAccessRight(%s)(%d)", logPrefix, folder, right);
        return refuse(IDS_FOLDER_NO_RIGHTS, 'F');
    }

    // G. A pair of any connection holds it or lies in it.
    for (const CString& place : places)
        if (window && window->IsLocalFolderSelected(WithBackslash(place))) {
            TELVA_LOG(TELVA_LOG_ERROR, L"%s IsLocalFolderSelected(%s)", logPrefix, place);
            return refuse(IDS_FOLDER_ALREADY_SELECTED, 'G');
        }

    // H. A system location.
    for (const CString& place : places) {
        const CString withSeparator = WithBackslash(place);
        for (const CString& location : refused)
            if (withSeparator.GetLength() >= location.GetLength() &&
                withSeparator.Left(location.GetLength()).CompareNoCase(location) == 0) {
                TELVA_LOG(TELVA_LOG_ERROR, L"%s Filtered(%s)(%s)", logPrefix, location, withSeparator);
                return refuse(IDS_FOLDER_NOT_SUPPORTED, 'H');
            }
    }

    // I. An optical drive.
    for (const CString& place : places)
        if (GetDriveTypeW(place.Left(3)) == DRIVE_CDROM) {
            TELVA_LOG(TELVA_LOG_ERROR, L"%s DRIVE_CDROM(%s)", logPrefix, place);
            return refuse(IDS_FOLDER_NOT_SUPPORTED, 'I');
        }
    return LocalFolderVerdict{};
}
