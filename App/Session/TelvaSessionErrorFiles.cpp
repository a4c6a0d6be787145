// What the pair's records of trouble give the rest of the program: the entries of the
// sync-error and smart-delete centres, read from the view tree's marker trees, and the
// second look at uploads that ended with a time-out, kept in the error-file database.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "ApplicationService.h"
#include "CloudFileApi.h"
#include "Norb.h"
#include "VCloudFileBinder.h"
#include "Win32.h"

#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kReadAccess = GENERIC_READ;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Seconds since 1970 of a file time.
LONGLONG UnixSeconds(ULONGLONG ticks) {
    return static_cast<LONGLONG>(ticks / 10000000ULL) - 11644473600LL;
}

ULONGLONG TicksOf(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// A path with one trailing ".file" cut; the ending is the engine's own and compared as
// written.
CString WithoutRecordEnding(const CString& path) {
    const int n = path.GetLength();
    if (n >= 5 && path.Right(5) == L".file")
        return path.Left(n - 5);
    return path;
}

// One view record read through the engine: false when it cannot be opened or read.
bool ReadViewRecord(const SyncPathInfo& view, const CString& path, DWORD selector, NorbViewFileInfo* info,
                    FILETIME* creation = nullptr, FILETIME* lastAccess = nullptr) {
    HANDLE record = nullptr;
    if (NorbOpenFile4(path, view.nPathType, kReadAccess, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                      view.hConnection, FALSE, TRUE, L"", nullptr, &record) != 0 ||
        !record)
        return false;
    DWORD mask = 0;
    const bool read = NorbGetViewFileInfo(record, selector, &mask, info) != FALSE;
    if (read && (creation || lastAccess)) {
        FILETIME unused{};
        NorbGetFileTime(record, creation ? creation : &unused, lastAccess ? lastAccess : &unused, &unused, nullptr);
    }
    NorbCloseFile(&record);
    return read;
}

// The items of a folder of a marker tree, each with its full path (no trailing separator)
// and whether it is a folder; empty when the folder cannot be opened or listed.
std::vector<std::pair<CString, bool>> ListMarkerFolder(const SyncPathInfo& view, const CString& folder) {
    std::vector<std::pair<CString, bool>> items;
    HANDLE handle = nullptr;
    if (NorbOpenFile(folder, view.nPathType, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, view.hConnection, TRUE, FALSE, L"", nullptr, &handle) != 0 ||
        !handle)
        return items;
    const WCHAR sep = SeparatorOf(view);
    auto entry = std::make_unique<NorbFileInfo>();
    const DWORD fields = NORB_INFO_PATH | NORB_INFO_NAME | NORB_INFO_ATTRIBUTES;
    int status = NorbFindFirstFile(handle, fields, L"*", 0, 0, nullptr, entry.get());
    while (status == 0) {
        CString path = WithoutTrailing(CString(entry->szPathName), sep);
        if (path.IsEmpty())
            path = JoinPath(folder, sep, CString(entry->szName));
        items.emplace_back(path, (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        *entry = NorbFileInfo{};
        status = NorbFindNextFile(handle, fields, 0, 0, nullptr, entry.get());
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    return items;
}

// The pair's part of an entry of either centre: its connection, pair and local item.
template <class Entry>
void FillPairEntry(CTelvaSession& pair, Entry& entry, const CString& localPath, BOOL isFolder) {
    entry.unConnectionID = pair.m_pConnection ? pair.m_pConnection->GetConnectionID() : 0;
    entry.unFolderPairID = pair.m_unFolderPairID;
    entry.bIsFolder = isFolder;
    entry.strLocalRootPath = pair.m_strLocalRootPath;
    entry.strLocalPath = localPath;
    entry.strFileName = TelvaUtils::GetLeafName(localPath, SeparatorOf(pair.m_MonitoredPathInfo));
}

} // namespace

CString CTelvaSession::GetSyncErrorDescription(DWORD dwErrorCode) {
    CString text;
    switch (dwErrorCode) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return TelvaLoadString(IDS_STATUS_ACCESS_DENIED);
    case ERROR_NOT_SUPPORTED:
        text.Format(TelvaLoadString(IDS_SYNC_ERROR_TOO_MANY_FILES), m_unMaxFileListCount, m_unMaxFileListCount);
        return text;
    case ERROR_INVALID_NAME:
        return TelvaLoadString(IDS_SYNC_ERROR_INVALID_NAME);
    case ERROR_FILENAME_EXCED_RANGE:
        return TelvaLoadString(IDS_SYNC_ERROR_NAME_TOO_LONG);
    case ERROR_FILE_TOO_LARGE: {
        const IApplicationService* app = TelvaGetApp();
        const ULONGLONG limit = app ? app->GetMaxFileSize() : 0;
        text.Format(TelvaLoadString(IDS_SYNC_ERROR_FILE_TOO_LARGE), static_cast<int>(limit >> 30));
        return text;
    }
    default:
        return CString();
    }
}

void CTelvaSession::GetSyncErrorFileInfo_Internal(const CString& strPath, std::vector<SyncErrorFileInfo>* pOut) {
    if (!pOut)
        return;
    VisitSyncErrorEntries(strPath, [pOut](const SyncErrorFileInfo& entry) {
        pOut->push_back(entry);
        return true;
    });
}

bool CTelvaSession::VisitSyncErrorEntries(const CString& strPath,
                                          const std::function<bool(const SyncErrorFileInfo&)>& take) {
    // The paths the user sent back change under the session mutex on the centre's threads
    // while this walk runs on others (the state's look among them): they are read once, under it.
    Lock();
    RetriedPaths retried{m_SyncErrorRetryFiles, m_SyncErrorRetryFolders};
    Unlock();
    return VisitSyncErrorEntries(strPath, retried, take);
}

bool CTelvaSession::VisitSyncErrorEntries(const CString& strPath, RetriedPaths& retried,
                                          const std::function<bool(const SyncErrorFileInfo&)>& take) {
    if (strPath.IsEmpty())
        return true;
    const SyncPathInfo& view = m_ViewPathInfo;
    const WCHAR sep = SeparatorOf(view);
    const CString local = TelvaLoadString(IDS_HISTORY_LOCAL);
    const CString nas = TelvaLoadString(IDS_HISTORY_NAS);
    const CString folder = WithTrailing(strPath, sep);
    CString marker;
    marker.Format(L"%s%s%c%s", folder, L".telva", sep, L".errorignorefolder");

    const auto localPathOf = [&](const CString& path) {
        return TranslateBackDir(path, m_strErrorIgnoreMarkerPath.GetLength(),
                                CString(m_MonitoredPathInfo.szConnectPath), m_MonitoredPathInfo.hConnection, 0);
    };
    // One entry from the record at `recordPath`, unless the code has no message or the user
    // sent the path back to synchronisation; false when the caller wants no more.
    const auto add = [&](const CString& localPath, const CString& recordPath, BOOL isFolder,
                         std::vector<CString>& sentBack) {
        auto info = std::make_unique<NorbViewFileInfo>();
        if (!ReadViewRecord(view, recordPath, NORB_VIEW_ERROR_CODE | NORB_VIEW_ERROR_ORIGIN, info.get()))
            return true;
        SyncErrorFileInfo entry;
        FillPairEntry(*this, entry, localPath, isFolder);
        entry.strErrorDescription = GetSyncErrorDescription(info->dwErrorCode);
        entry.strErrorOrigin = info->dwErrorOrigin == 2 ? nas : local;
        if (entry.strErrorDescription.IsEmpty()) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaFileUpdateLogTable::GetSyncErrorFileInfo_Internal(%s) unknown error(%d)(%s)",
                      m_strNasRootPath, info->dwErrorCode, recordPath);
            return true;
        }
        if (TelvaUtils::IsPathRelatedToList(localPath, &sentBack, FALSE, FALSE, TRUE, FALSE))
            return true;
        return take(entry);
    };

    BOOL present = FALSE;
    if (NorbIsPathPresent(view.hConnection, view.nPathType, marker, FALSE, TRUE, L"", nullptr, &present) == 0 &&
        present) {
        // A folder recorded as a whole is one entry; what lies below it is not walked.
        return add(localPathOf(strPath), marker, TRUE, retried.folders);
    }
    for (const auto& [path, isFolder] : ListMarkerFolder(view, strPath)) {
        bool more = true;
        if (!isFolder)
            more = add(WithoutRecordEnding(localPathOf(path)), path, FALSE, retried.files);
        else if (TelvaUtils::GetLeafName(path, sep) != L".telva")
            more = VisitSyncErrorEntries(path, retried, take);
        if (!more)
            return false;
    }
    return true;
}

void CTelvaSession::ProcessErrorFileInDB(LONG* pStop) {
    if (!m_ErrorFileDB.bInUse || !m_pErrorFileTable || m_pErrorFileTable->GetCachedRecordNumber(true) == 0 ||
        CheckStopAction(0))
        return;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB start", m_strNasRootPath);
    std::vector<ErrorFileRecord> rows;
    m_pErrorFileTable->GetData(rows);
    for (const ErrorFileRecord& row : rows) {
        if (FlagSet(pStop))
            break;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB %s", m_strNasRootPath, row.PathName);
        if (row.IsFolder == 0 && row.ErrorCode == ERROR_TIMEOUT && row.UpdateFrom == 1 &&
            !FixMetadata(row.PathName, pStop, row.FileSize, FileTimeOf(static_cast<ULONGLONG>(row.FileLastWriteTime))))
            continue;
        if (row.File_ID >= 0)
            m_pErrorFileTable->DeleteRecordByID(row.File_ID);
    }
}

BOOL CTelvaSession::FixMetadata(const CString& strPathName, LONG* pStop, LONGLONG n64Size, FILETIME ftTime) {
    if (strPathName.IsEmpty())
        return TRUE;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::FixMetadata %s (%lld)(%s)", m_strNasRootPath, strPathName,
              n64Size, TelvaUtils::FormatTime(&ftTime));
    const auto under = [&](const SyncPathInfo& record, WCHAR from, WCHAR to, LPCWSTR suffix) {
        CString path = CString(record.szPath) + strPathName + suffix;
        path.Replace(from, to);
        return path;
    };
    const CString localPath = under(m_MonitoredPathInfo, L'/', L'\\', L"");
    const CString nasPath = under(m_DestPathInfo, L'\\', L'/', L"");
    const CString cachePath = under(m_DestCachePathInfo, L'/', L'\\', L"");
    const CString viewPath = under(m_ViewPathInfo, L'/', L'\\', L".file");

    auto info = std::make_unique<NorbFileInfo>();
    HANDLE handle = nullptr;
    const int result = NorbOpenFile3(nasPath, m_DestPathInfo.nPathType, 0, kShareAll, OPEN_EXISTING, 0,
                                     m_DestPathInfo.hConnection, FALSE, NORB_INFO_TIMES | NORB_INFO_SIZE, TRUE,
                                     m_strSlaveID, 1, 0, pStop, info.get(), &handle);
    const bool opened = handle != nullptr;
    NorbCloseFile(&handle);
    if (result == ERROR_NETWORK_UNREACHABLE || result == ERROR_BAD_NETPATH || result == -1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB NorbOpenFile3 Retry Next Time(%s)(%d)",
                  m_strNasRootPath, nasPath, result);
        return FALSE;
    }
    if (result != 0 || !opened) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB NorbOpenFile3 Delete record(%s)(%d)",
                  m_strNasRootPath, nasPath, result);
        return TRUE;
    }
    if (info->llFileSize != n64Size) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB FileSize not match Ignore(%s)(%lld)(%lld)",
                  m_strNasRootPath, nasPath, info->llFileSize, n64Size);
        return TRUE;
    }
    const LONGLONG nasSeconds = UnixSeconds(TicksOf(info->ftLastWriteTime));
    const LONGLONG rowSeconds = UnixSeconds(TicksOf(ftTime));
    if (nasSeconds - rowSeconds > 2 || rowSeconds - nasSeconds > 2) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB FileTime not match Ignore(%s)(%s)(%s)",
                  m_strNasRootPath, nasPath, TelvaUtils::FormatTime(&info->ftLastWriteTime),
                  TelvaUtils::FormatTime(&ftTime));
        return TRUE;
    }
    // The upload did arrive: the mirror and the view take the file as it was sent.
    const int cacheResult = TelvaUtils::SetViewFileInfo(&m_DestCachePathInfo, &n64Size, cachePath, &ftTime);
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB Update destcache file(%s)(%lld)(%s)(%d)",
              m_strNasRootPath, cachePath, n64Size, TelvaUtils::FormatTime(&ftTime), cacheResult);
    const int viewResult = TelvaUtils::SetViewFileInfo(&m_ViewPathInfo, &n64Size, viewPath, &ftTime);
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB Update view file(%s)(%lld)(%s)(%d)",
              m_strNasRootPath, viewPath, n64Size, TelvaUtils::FormatTime(&ftTime), viewResult);
    if (m_hSyncRootConnection && m_bUseSpaceSaving) {
        if (!TelvaUtils::GetPlaceholderState(nullptr, nullptr, localPath) &&
            TelvaUtils::ConvertToCloudFile(FALSE, VCF_PIN_STATE_UNSPECIFIED, localPath) != 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::ProcessErrorFileInDB ConvertToCloudFile(%s) failed(%d)",
                      m_strNasRootPath, localPath, GetLastError());
        vcf::SetInSyncStateByPath(localPath, 1);
    }
    return TRUE;
}

UINT CTelvaSession::GetUploadActionCount(int) {
    return m_pUploadActionTable ? static_cast<UINT>(m_pUploadActionTable->GetCachedRecordNumber(false)) : 0;
}

UINT CTelvaSession::GetDownloadActionCount(int) {
    return m_pDownloadActionTable ? static_cast<UINT>(m_pDownloadActionTable->GetCachedRecordNumber(false)) : 0;
}

UINT CTelvaSession::GetDownloadFolderActionCount(int) {
    return m_pDownloadFolderActionTable ? static_cast<UINT>(m_pDownloadFolderActionTable->GetCachedRecordNumber(false))
                                        : 0;
}

UINT CTelvaSession::GetTotalActionCount() {
    // One queue's mutex at a time; the table counts are the cached ones.
    return m_SyncUploadFileActQue.GetCount() + m_SyncUploadTmpFileActQue.GetCount() +
           m_SyncDownloadFileActQue.GetCount() + m_SyncDownloadFolderActQue.GetCount() + GetUploadActionCount(0) +
           GetDownloadActionCount(0) + GetDownloadFolderActionCount(0);
}
