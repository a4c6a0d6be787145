// Folder operations through the engine, the texts and names of sync states, and the
// version and file-name gates the sessions and the main window share.
#include "TelvaUtils.h"

#include "MainWindowService.h"
#include "Norb.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"

#include <climits>
#include <cwchar>
#include <memory>
#include <vector>

namespace {

// All sharing modes, as the engine's opens of the program's own folders use them.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The leading decimal number of a text; 0 when there is none.
long LeadingNumber(const CString& text) {
    return std::wcstol(text.GetString(), nullptr, 10);
}

bool EndsWithNoCase(const CString& name, const wchar_t* suffix) {
    const int n = static_cast<int>(wcslen(suffix));
    return name.GetLength() >= n && name.Right(n).CompareNoCase(suffix) == 0;
}

} // namespace

int TelvaUtils::CreateFolder(const CString& path, BOOL flag, LONG* cancel) {
    HANDLE folder = nullptr;
    if (NorbOpenFile(path, 2, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS, 0, nullptr, TRUE, flag, L"", cancel,
                     &folder) != 0)
        return 0;
    NorbCloseFile(&folder);
    return 1;
}

int TelvaUtils::OpenParentFolder(HANDLE connection, int pathType, const CString& path, BOOL flag,
                                 LPCWSTR text, LONG* cancel, HANDLE* folder) {
    if (path.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    // A path without any separator has no parent in any tree; the engine need not be asked.
    if (path.FindOneOf(L"\\/") < 0)
        return ERROR_PATH_NOT_FOUND;
    WCHAR symbol[2] = {};
    NorbGetConnectionPathSymbol(connection, 2, symbol);
    if (!symbol[0])
        return ERROR_INVALID_HANDLE;
    CString trimmed = path;
    if (trimmed[trimmed.GetLength() - 1] == symbol[0])
        trimmed.Delete(trimmed.GetLength() - 1);
    const int cut = trimmed.ReverseFind(symbol[0]);
    if (cut <= 0)
        return ERROR_PATH_NOT_FOUND;
    HANDLE opened = nullptr;
    const int result = NorbOpenFile(trimmed.Left(cut), pathType, GENERIC_READ, kShareAll, OPEN_ALWAYS, 0,
                                    connection, TRUE, flag, text, cancel, &opened);
    if (result == 0) {
        if (folder)
            *folder = opened;
        else
            NorbCloseFile(&opened);
    }
    return result;
}

int TelvaUtils::SetViewFileInfo(const SyncPathInfo* record, const LONGLONG* size, const CString& path,
                                const FILETIME* lastWrite) {
    if (!record || !size || !lastWrite || path.IsEmpty())
        return ERROR_INVALID_PARAMETER;
    int result = OpenParentFolder(record->hConnection, record->nPathType, path, TRUE, L"", nullptr, nullptr);
    if (result != 0)
        return result;
    HANDLE entry = nullptr;
    result = NorbOpenFile4(path, record->nPathType, GENERIC_WRITE, kShareAll, CREATE_ALWAYS, 0,
                           record->hConnection, FALSE, TRUE, L"", nullptr, &entry);
    if (result != 0)
        return result;
    NorbViewFileInfo info{};
    info.ftLastWriteTime = *lastWrite;
    info.llFileSize = *size;
    result = NorbSetViewFileInfo(&info, entry, NORB_VIEW_TIME | NORB_VIEW_SIZE);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::SetViewFileInfo NorbSetViewFileInfo(%s) failed(%d)", path,
                  result);
    NorbCloseFile(&entry);
    return result;
}

int TelvaUtils::DeleteFolderTree(const CString& folder) {
    HANDLE handle = nullptr;
    int result =
        NorbOpenFile(folder, 2, 0, kShareAll, OPEN_EXISTING, 0, nullptr, TRUE, TRUE, L"", nullptr, &handle);
    if (result != 0)
        return result;
    // The listing record is large; it lives on the heap.
    const auto entry = std::make_unique<NorbFileInfo>();
    constexpr DWORD kInfo = NORB_INFO_PATH | NORB_INFO_ATTRIBUTES;
    result = NorbFindFirstFile(handle, kInfo, L"*", 1, 0, nullptr, entry.get());
    while (result == 0) {
        NorbDeleteFileByPath(nullptr, entry->szPathName, FALSE, nullptr, nullptr);
        result = NorbFindNextFile(handle, kInfo, 1, 0, nullptr, entry.get());
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    return result;
}

CString TelvaUtils::GetSyncErrorText(int type, UINT connectionId) {
    switch (type) {
    case 1:
        return TelvaLoadString(IDS_SYNC_ERROR_ACCESS_DENIED);
    case 2:
        return TelvaLoadString(IDS_SYNC_ERROR_NAME_TOO_LONG);
    case 3:
        return TelvaLoadString(IDS_SYNC_ERROR_RESTORE_MISSING);
    case 4:
        return TelvaLoadString(IDS_SYNC_ERROR_DELETE_MISSING);
    case 5:
        return TelvaLoadString(IDS_SYNC_ERROR_TOO_MANY_FILES);
    case 6: {
        const IMainWindowService* window = TelvaGetMainWindow();
        const UINT count = window ? window->GetMaxFileListCountById(connectionId) : 0;
        CString text;
        text.Format(TelvaLoadString(IDS_SYNC_ERROR_TOO_MANY_FILES), count, count);
        return text;
    }
    case 8:
        return TelvaLoadString(IDS_SYNC_ERROR_INVALID_NAME);
    default:
        return CString();
    }
}

CString TelvaUtils::GetSyncSpeedModeName(int mode) {
    switch (mode) {
    case 3:
        return L"SYNCSLOWDOWN";
    case 6:
        return L"SYNCSTOP";
    default:
        return L"SYNCNOLIMIT";
    }
}

CString TelvaUtils::GetPermissionName(int permission) {
    switch (permission) {
    case 0:
        return L"deny";
    case 1:
        return L"read only";
    case 2:
        return L"r/w";
    default:
        return L"Unknown";
    }
}

CString TelvaUtils::GetSessionKeyName(const CString& path) {
    const long number = LeadingNumber(GetLeafName(path, L'\\'));
    if (number <= 0)
        return CString();
    CString name;
    name.Format(L"%s%d", L"TelvaSession", static_cast<int>(number));
    return name;
}

bool TelvaUtils::GetWhatsNewVersion(const CString& version) {
    if (version.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetWhatsNewVersion failed(%s)", version);
        return false;
    }
    // The components compare one by one with 5.0.0; a missing one counts as 0, so 5.0 is
    // 5.0.0 and a fourth component can never lift a 4.x version past it.
    const long gate[3] = {5, 0, 0};
    int start = 0;
    for (const long part : gate) {
        long number = 0;
        if (start >= 0) {
            const int dot = version.Find(L'.', start);
            number = LeadingNumber(version.Mid(start, dot < 0 ? INT_MAX : dot - start));
            start = dot < 0 ? -1 : dot + 1;
        }
        if (number != part)
            return number > part;
    }
    return true;
}

bool TelvaUtils::IsOfficeFile(const CString& name) {
    if (name.IsEmpty())
        return false;
    for (const wchar_t* extension : {L".xls", L".ppt", L".doc", L".xlsx", L".pptx", L".docx"})
        if (EndsWithNoCase(name, extension))
            return true;
    return false;
}

bool TelvaUtils::IsWordFile(const CString& name) {
    const int dot = name.ReverseFind(L'.');
    if (dot < 0)
        return false;
    CString extension = name.Mid(dot);
    if (extension.GetLength() != 4 && extension.GetLength() != 5)
        return false;
    extension.MakeLower();
    return extension == L".doc" || extension == L".docx";
}
