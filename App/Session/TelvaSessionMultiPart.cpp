// Batches of small files the engine carries together with the file it is at: the queued
// files of the same folder offered for an upload, a download or a removal, and the end of
// such a batch, where every file of it is settled by its own outcome.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>

using namespace sessionpath;

namespace {

constexpr UINT kUploadBatch = 131;
constexpr UINT kDownloadBatch = 135;
constexpr UINT kDeleteBatch = 136;

void EraseAll(std::vector<CString>& list, const CString& path) {
    if (path.IsEmpty())
        return;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CString& item) { return item.CompareNoCase(path) == 0; }),
               list.end());
}

FILETIME AsFileTime(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// A zeroed entry of the list with its name; null when it cannot be made.
NorbMultiPartEntry* MakeEntry(const CString& name) {
    if (name.IsEmpty() || name.GetLength() >= NORB_RESUME_NAME_CHARS)
        return nullptr;
    auto* entry = static_cast<NorbMultiPartEntry*>(std::calloc(1, sizeof(NorbMultiPartEntry)));
    if (entry)
        wcsncpy(entry->szName, name.GetString(), NORB_RESUME_NAME_CHARS - 1);
    return entry;
}

} // namespace

CString CTelvaSession::BatchEntryPath(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPCWSTR lpszDestPath,
                                      LPCWSTR name) {
    // A download batch keeps its files under their local names, the others under their
    // source's.
    const bool destSide = nCode == kDownloadBatch;
    const SyncPathInfo& tree = destSide ? *pJob->ReportDest() : *pJob->ReportSrc();
    const CString path(destSide ? (lpszDestPath ? lpszDestPath : L"") : (lpszSrcPath ? lpszSrcPath : L""));
    const CString folder = ParentOf(path, SeparatorOf(tree));
    return folder.IsEmpty() ? CString() : JoinPath(folder, SeparatorOf(tree), name);
}

int CTelvaSession::OnBatchOffer(CBackJob* pJob, UINT nCode, LPCWSTR lpszSrcPath, LPCWSTR lpszDestPath,
                                const int32_t* pnSpaceSavingMode, const NorbResumeInfo* pResumeInfo,
                                const NorbResumeInfo* pDeltaInfo, NorbMultiPartList* pMultiPart,
                                LONG* pbCancel) {
    if (!pMultiPart)
        return NORB_PROGRESS_CONTINUE;
    pMultiPart->nCount = 0;
    pMultiPart->ppEntries = nullptr;
    if (!lpszSrcPath || !lpszSrcPath[0] || !m_pConnection || !m_pMainDlg)
        return NORB_PROGRESS_CONTINUE;
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const bool upload = (low & NORB_SYNC_UPLOAD) != 0;
    const CString source(lpszSrcPath);
    const SyncPathInfo& srcTree = *pJob->ReportSrc();
    const WCHAR separator = SeparatorOf(srcTree);

    CTelvaSyncFileLogTable* table = nullptr;
    int wanted = 0;
    int action = FILE_ACTION_MODIFIED;
    BOOL photos = FALSE;
    LONGLONG budget = -1;
    switch (nCode) {
    case kDownloadBatch:
        if (!(low & NORB_SYNC_DOWNLOAD) || !pnSpaceSavingMode || *pnSpaceSavingMode != 2)
            return NORB_PROGRESS_CONTINUE;
        table = m_pDownloadActionTable;
        wanted = static_cast<int>(m_pMainDlg->GetMultiPartDownloadFileNum());
        break;
    case kDeleteBatch: {
        if (!m_pConnection->GetNASCapability4() || !upload || !m_pUploadActionTable)
            return NORB_PROGRESS_CONTINUE;
        // Only a file the local side no longer holds is removed with others.
        BOOL present = TRUE;
        if (NorbIsPathPresent(srcTree.hConnection, srcTree.nPathType, source, FALSE, FALSE, m_strSlaveID,
                              pbCancel, &present) != 0 ||
            present)
            return NORB_PROGRESS_CONTINUE;
        table = m_pUploadActionTable;
        wanted = static_cast<int>(m_pMainDlg->GetMultiPartDeleteFileNum());
        action = FILE_ACTION_REMOVED;
        break;
    }
    case kUploadBatch: {
        if (!m_pConnection->GetNASCapability3() || !upload || !m_pUploadActionTable)
            return NORB_PROGRESS_CONTINUE;
        // A file the engine resumes or sends as a delta goes by itself.
        if ((pResumeInfo && pResumeInfo->szTempName[0]) || (pDeltaInfo && pDeltaInfo->szTempName[0]))
            return NORB_PROGRESS_CONTINUE;
        const LONGLONG limit = static_cast<LONGLONG>(m_pConnection->GetMaxMultiPartFileSize());
        LONGLONG size = 0;
        if (TelvaUtils::GetFileSizeEx(&size, FALSE, source) != 0 || size >= limit)
            return NORB_PROGRESS_CONTINUE;
        table = m_pUploadActionTable;
        wanted = static_cast<int>(m_pMainDlg->GetMultiPartUploadFileNum());
        photos = m_pConnection->IsCreatePhotoThumbnail();
        budget = limit - size;
        break;
    }
    default:
        return NORB_PROGRESS_CONTINUE;
    }
    if (!table || wanted <= 1)
        return NORB_PROGRESS_CONTINUE;
    if (nCode == kDownloadBatch)
        Sleep(1);

    std::vector<CString> names;
    Lock();
    if (nCode == kDownloadBatch)
        table->GetMultiPartDownloadDataAtHead(this, source, separator, names, wanted - 1);
    else if (nCode == kDeleteBatch)
        table->GetMultiPartDeleteDataAtHead(this, source, separator, names, wanted - 1);
    else
        table->GetMultiPartUploadDataAtHead(this, source, separator, names, photos, wanted - 1, budget);
    Unlock();
    if (names.empty())
        return NORB_PROGRESS_CONTINUE;

    // The rows handed out have left the queue: a file another job is busy with is looked at
    // again once that job is done, so that its change is not lost.
    // So is a file going up to a NAS place that a removal job is still emptying (as the first
    // file waited for, OnFileEnter).
    const CString folder = WithTrailing(ParentOf(source, separator), separator);
    const WCHAR nasSeparator = SeparatorOf(m_DestPathInfo);
    const CString nasFolder = ParentOf(CString(lpszDestPath ? lpszDestPath : L""), nasSeparator);
    Lock();
    for (size_t i = names.size(); i-- > 0;) {
        const CString full = folder + names[i];
        const bool busy = m_mapProcessingFile.count(std::wstring(full.GetString())) != 0 ||
                          (nCode == kUploadBatch && TelvaUtils::WildcardMatch(L"*.bc", names[i])) ||
                          (nCode == kUploadBatch && !nasFolder.IsEmpty() &&
                           RemovalUnderWayAt(JoinPath(nasFolder, nasSeparator, names[i])));
        if (!busy)
            continue;
        TELVA_LOG(TELVA_LOG_INFO,
                  L"pTelvaSession::BackupProgressCallback(%s) skip processing file(lpszSrcPath=%s)",
                  GetSessionName(), full);
        if (!TelvaUtils::IsPathUnderListItem(full, &m_PostProcessProcessingPaths, FALSE, TRUE, FALSE))
            m_PostProcessProcessingPaths.push_back(full);
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    }
    Unlock();
    if (names.empty())
        return NORB_PROGRESS_CONTINUE;

    const size_t count = names.size() + 1;
    auto** entries = static_cast<NorbMultiPartEntry**>(std::calloc(count + 1, sizeof(NorbMultiPartEntry*)));
    size_t made = 0;
    if (entries) {
        const CString leaf = FileNameOf(lpszSrcPath);
        for (size_t i = 0; i < count; ++i) {
            entries[i] = MakeEntry(i == 0 ? leaf : names[i - 1]);
            if (!entries[i])
                break;
            ++made;
        }
    }
    if (made < count) {
        // Without the whole list the engine carries only its own file; the others are found
        // again by a scan.
        for (const CString& name : names)
            AddScanAction(folder + name, FALSE, TRUE, TRUE, FALSE, (low & NORB_JOB_TO_LOCAL) ? TRUE : FALSE,
                          0, pJob->ReportSrc(), pJob->ViewBlock(), pJob->ReportDest(),
                          pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                          pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr, FALSE, FALSE, FALSE, FALSE,
                          FALSE, FALSE, 0);
        if (entries) {
            for (size_t i = 0; i < made; ++i)
                std::free(entries[i]);
            std::free(entries);
        }
        return NORB_PROGRESS_CONTINUE;
    }
    pMultiPart->ppEntries = entries;
    pMultiPart->nCount = static_cast<int32_t>(count);
    for (const CString& name : names) {
        IncrementStartedCount();
        const CString recorded = BatchEntryPath(pJob, nCode, lpszSrcPath, lpszDestPath, name);
        Lock();
        m_mapProcessingFile[std::wstring(recorded.GetString())] = action;
        Unlock();
    }
    m_pMainDlg->RequestTrayRefresh();
    return NORB_PROGRESS_CONTINUE;
}

int CTelvaSession::MultiPartFileCompleteAction(CBackJob* pJob, DWORD dwStatus, NorbMultiPartList* pList,
                                               LONG* pbCancel, UINT nCode) {
    (void)dwStatus; // every file of the batch carries its own outcome
    if (!pJob || !pList || !pList->ppEntries)
        return 0;
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const bool download = (low & NORB_JOB_TO_LOCAL) != 0;
    const SyncPathInfo& srcTree = *pJob->ReportSrc();
    const SyncPathInfo& destTree = *pJob->ReportDest();
    const SyncPathInfo* viewTree = pJob->ViewBlock();
    const CString view = (pJob->m_ullFlags & NORB_JOB_VIEW) ? pJob->GetCurrentPath(1) : CString();
    const WCHAR viewSeparator = viewTree ? SeparatorOf(*viewTree) : L'\\';
    const CString srcFolder =
        WithTrailing(ParentOf(pJob->GetCurrentPath(0), SeparatorOf(srcTree)), SeparatorOf(srcTree));
    const CString destFolder =
        WithTrailing(ParentOf(pJob->GetCurrentPath(2), SeparatorOf(destTree)), SeparatorOf(destTree));
    const CString viewFolder =
        view.IsEmpty() ? CString() : WithTrailing(ParentOf(view, viewSeparator), viewSeparator);
    const bool localIsDest = destTree.hConnection == m_MonitoredPathInfo.hConnection &&
                             CString(destTree.szConnectPath) == m_MonitoredPathInfo.szConnectPath;
    int operation = nCode == NORB_REMOVE_FILE_COMPLETE ? 2 : 1;
    if (nCode == NORB_REMOVE_FILE_COMPLETE && IsSharedTeamFolder(m_strLocalRootPath, TRUE))
        operation = 10;
    const auto errorMarked = [&](const CString& itemView) {
        if (!viewTree || itemView.IsEmpty())
            return false;
        const CString entry = TranslateBackDir(itemView, static_cast<int>(wcslen(viewTree->szConnectPath)),
                                               m_strErrorMarkerPath, viewTree->hConnection, 0);
        BOOL present = FALSE;
        return !entry.IsEmpty() &&
               NorbIsPathPresent(viewTree->hConnection, 2, entry, FALSE, FALSE, L"", nullptr, &present) ==
                   0 &&
               present;
    };

    for (int i = 0; i < pList->nCount; ++i) {
        const NorbMultiPartEntry* item = pList->ppEntries[i];
        if (!item || !item->szName[0])
            continue;
        const CString itemSrc = srcFolder + item->szName;
        const CString itemDest = destFolder + item->szName;
        const CString itemView = viewFolder.IsEmpty() ? CString() : viewFolder + item->szName + L".file";
        const CString localPath = localIsDest ? itemDest : itemSrc;
        const CString otherPath = localIsDest ? itemSrc : itemDest;
        const DWORD status = item->dwFailure;
        if (status != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::MultiPartFileCompleteAction(%s) upload fail(%s) AddScanAction",
                      GetSessionName(), itemSrc);
            if (status == ERROR_DISK_FULL) {
                KeepBatchRetryCounter(itemView, item->llFileSize,
                                      (static_cast<ULONGLONG>(item->ftLastWriteTime.dwHighDateTime) << 32) |
                                          item->ftLastWriteTime.dwLowDateTime);
                Lock();
                std::vector<CString>& list = download ? m_ErrorDownloadFiles : m_ErrorUploadFiles;
                if (std::none_of(list.begin(), list.end(),
                                 [&](const CString& p) { return p.CompareNoCase(itemSrc) == 0; }))
                    list.push_back(itemSrc);
                Unlock();
                if (m_pMainDlg)
                    m_pMainDlg->SetTrayIconDirty();
            } else {
                // The file is looked at again from its side, so its change is carried later.
                AddScanAction(itemSrc, FALSE, TRUE, TRUE, FALSE, (low & 0x400) ? TRUE : FALSE, 0,
                              pJob->ReportSrc(), pJob->ViewBlock(), pJob->ReportDest(),
                              pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                              pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr, FALSE, FALSE, FALSE,
                              FALSE, FALSE, FALSE, 0);
            }
        } else {
            DropErrorFileRows(itemSrc, itemDest);
            IncrementCompletedCount();
            if (m_pMainDlg)
                m_pMainDlg->AddFileUpdateRecord(this, localPath, nullptr, operation, download ? 2 : 1, 0,
                                                otherPath);
            if (nCode == NORB_COPY_FILE_COMPLETE) {
                if (m_bUseSpaceSaving)
                    vcf::RemoveErrorStatus(localPath, static_cast<DWORD>(m_bCloudErrorTypeVersion));
                if (!download && m_pConnection && item->llFileSize > 0)
                    m_pConnection->UpdateQuotaUsage(item->llFileSize, TRUE, m_strShareFolderAlias);
            }
            if (!itemView.IsEmpty()) {
                UpdateView(&m_ViewPathInfo, itemView, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED,
                           FALSE);
                UpdateView(&m_ViewPathInfo, itemView, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, FALSE);
                if (errorMarked(itemView)) {
                    Lock();
                    EraseAll(m_ErrorUploadFiles, itemSrc);
                    EraseAll(m_SkippedFileList, itemSrc);
                    EraseAll(m_ErrorOthersFiles, itemSrc);
                    Unlock();
                    UpdateView(&m_ViewPathInfo, itemView, m_strErrorMarkerPath, FILE_ACTION_REMOVED, FALSE);
                }
            }
            Lock();
            EraseAll(m_PostProcessPaths, itemSrc);
            EraseAll(m_PostProcessPaths, itemDest);
            Unlock();
        }
        Lock();
        m_mapProcessingFile.erase(std::wstring(localPath.GetString()));
        Unlock();
        if (status == 0)
            RefreshLocalOverlay(localPath, m_bUseSpaceSaving ? 0 : 1, nullptr);
    }
    (void)pbCancel;
    return 0;
}

void CTelvaSession::KeepBatchRetryCounter(const CString& itemView, LONGLONG llSize, ULONGLONG ullLastWrite) {
    // The counter lives in the view record of the file's error mark and starts again when
    // the file changed between two failures, as for a file carried by itself.
    if (itemView.IsEmpty())
        return;
    SyncPathInfo& tree = m_ViewPathInfo;
    const CString entryPath = TranslateBackDir(itemView, static_cast<int>(wcslen(tree.szConnectPath)),
                                               m_strErrorMarkerPath, tree.hConnection, 0);
    if (entryPath.IsEmpty())
        return;
    TelvaUtils::CreateFolder(ParentOf(entryPath, SeparatorOf(tree)), FALSE, nullptr);
    HANDLE entry = nullptr;
    if (NorbOpenFile4(entryPath, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS,
                      tree.hConnection, FALSE, FALSE, L"", nullptr, &entry) != 0)
        return;
    auto info = std::make_unique<NorbViewFileInfo>();
    const BOOL known = NorbGetViewFileInfo(entry, NORB_VIEW_ALL, nullptr, info.get());
    const bool changed = llSize > 0 && ullLastWrite != 0 &&
                         (info->llFileSize != llSize ||
                          !TelvaUtils::IsSameFileTime(info->ftLastWriteTime, AsFileTime(ullLastWrite)));
    if (!known || changed) {
        info->llFileSize = llSize;
        info->ftLastWriteTime = AsFileTime(ullLastWrite);
        info->dwRetryCount = 1;
    } else {
        ++info->dwRetryCount;
    }
    if (NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_RETRY_COUNT) == 0)
        UpdateView(&m_ViewPathInfo, itemView, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, FALSE);
    NorbCloseFile(&entry);
}
