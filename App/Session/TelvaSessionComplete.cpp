// The end of one file of a job: its view marks, error lists and retry counter, a conflict,
// the failures that ask for a rescan or a cache rebuild, and the change-history record.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace sessionpath;

int MapSyncErrorType(DWORD dwError);

namespace {

constexpr int kGiveUpAttempts = 30;
// A removal that failed again waits this much longer per failure before it is asked again,
// up to the given number of steps, looking at the stop flags every tick.
constexpr DWORD kRemovalRetryStepMs = 500;
constexpr DWORD kRemovalRetryRounds = 10;
constexpr DWORD kRemovalRetryTickMs = 100;
// Removals whose failures in a row are counted at once; past it the count starts afresh.
constexpr size_t kRemovalFailuresKept = 4096;
// Folder renames toward the NAS left unanswered in a row and asked again (about half a
// minute of waits) before the pair signs in again instead.
constexpr DWORD kFolderRenameAskRetries = 12;
// How long a folder rename queued again counts as a move under way, from when it was queued.
constexpr ULONGLONG kAskedAgainUnderWayMs = 60000;
// Folder moves noted whose records were at neither place, and old places noted as holding
// records not in step, at most; past it the oldest goes.
constexpr size_t kMostMovesNoted = 64;
// The pair's value that keeps the old places noted, one path each.
constexpr wchar_t kMovedOutPlacesValue[] = L"MovedOutPlaces";
// How often a scan waiting for a rename asked again looks whether it has been carried.
constexpr DWORD kAskedAgainPollMs = 20;

// Queued again (the queue it went to not dropped since) less than that long ago.
bool QueuedAgainLately(ULONGLONG askedAt, ULONGLONG now) {
    return askedAt != 0 && now - askedAt < kAskedAgainUnderWayMs;
}

// One more failure in a row of `key`, counted in `failures` (the caller holds the session
// mutex); the counts start afresh once too many items are counted at once.
DWORD CountInARow(std::map<CString, DWORD>& failures, const CString& key) {
    if (failures.size() >= kRemovalFailuresKept && !failures.count(key))
        failures.clear();
    return ++failures[key];
}

bool SameNoCase(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

// Another program holds the file open without letting it be deleted: what would replace it
// cannot (the disk answers 5 for a target in use), and an open for deleting it says so (32).
bool HeldByAnotherProgram(const CString& path) {
    const HANDLE file = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool IsSettled(DWORD status) {
    return status == 0 || status == 5003 || status == 3 || status == 2;
}

void EraseAll(std::vector<CString>& list, const CString& path) {
    if (path.IsEmpty())
        return;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const CString& item) { return SameNoCase(item, path); }),
        list.end());
}

void AddOnce(std::vector<CString>& list, const CString& path) {
    if (!path.IsEmpty() &&
        std::none_of(list.begin(), list.end(), [&](const CString& i) { return SameNoCase(i, path); }))
        list.push_back(path);
}

FILETIME AsFileTime(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

} // namespace

void CTelvaSession::DropRenamedViewMarks(CBackJob* pJob, BOOL isDir) {
    SyncPathInfo* viewTree = pJob ? pJob->ViewBlock() : nullptr;
    if (!viewTree || !(pJob->m_ullFlags & NORB_JOB_VIEW) || !viewTree->szAuxPath[0])
        return;
    CString oldView(viewTree->szAuxPath);
    if (!isDir && !EndsWithNoCase(oldView, L".file"))
        oldView += L".file";
    UpdateView(&m_ViewPathInfo, oldView, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, isDir);
    UpdateView(&m_ViewPathInfo, oldView, m_strErrorMarkerPath, FILE_ACTION_REMOVED, isDir);
}

int CTelvaSession::FileCompleteAction(CBackJob* pJob, DWORD dwStatus, int nVerdict, int nChangeKind,
                                      UINT nCode, int* pnDirCount, LONG* pbAbort,
                                      const NorbProgressInfo* pProgress, BOOL bMove, int* pnCounted) {
    (void)pnDirCount;
    if (pnCounted)
        *pnCounted = 0;
    if (!pJob)
        return 0;
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    const CString source = pJob->GetCurrentPath(0);
    const CString view = pJob->GetCurrentPath(1);
    const CString dest = pJob->GetCurrentPath(2);
    SyncPathInfo* viewTree = pJob->ViewBlock();
    // The view block is the job's own, whichever way the entry goes.
    const bool hasView = (pJob->m_ullFlags & NORB_JOB_VIEW) != 0 && !view.IsEmpty();
    const CString& syncRoot = m_strSynchronizingMarkerPath;
    const CString& errorRoot = m_strErrorMarkerPath;
    const CString& ignoreRoot = m_strErrorIgnoreMarkerPath;
    const bool download = (low & NORB_JOB_TO_LOCAL) != 0;
    const auto underLocal = [this](const CString& path) {
        return !m_strLocalRootPath.IsEmpty() && PrefixNoCase(path, m_strLocalRootPath);
    };
    const auto viewPresent = [&](const CString& root, const CString& path, BOOL isDir) {
        const CString target = TranslateBackDir(path, static_cast<int>(wcslen(viewTree->szConnectPath)), root,
                                                viewTree->hConnection, 0);
        BOOL present = FALSE;
        return !target.IsEmpty() &&
               NorbIsPathPresent(viewTree->hConnection, 2, target, isDir, FALSE, L"", nullptr, &present) ==
                   0 &&
               present;
    };
    const auto errorList = [&]() -> std::vector<CString>& {
        if (download)
            return (high & 0x1) ? m_ErrorDownloadCloudFiles : m_ErrorDownloadFiles;
        return m_ErrorUploadFiles;
    };
    const auto ignoreMark = [&](DWORD status, bool local) {
        UpdateView(&m_ViewPathInfo, view, syncRoot, FILE_ACTION_REMOVED, FALSE);
        UpdateView(&m_ViewPathInfo, view, errorRoot, FILE_ACTION_REMOVED, FALSE);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->dwErrorCode = status;
        info->dwErrorOrigin = local ? 2 : 1;
        UpdateView(&m_ViewPathInfo, view, ignoreRoot, FILE_ACTION_ADDED, FALSE, FALSE, info.get(),
                   NORB_VIEW_ERROR_CODE | NORB_VIEW_ERROR_ORIGIN);
    };

    ApplyOfficePinRule(pJob);
    // An upload left for a removal and kept across a close is done once its file is up. Its
    // meeting with the NAS's file as a conflict is not: the conflicts' store starts empty at
    // each open, and the one recorded as the pair closed went with it. Nor is one that ends as
    // the pair closes, cut short or not: the next run asks it again, and finds it in step if it
    // went up.
    if (!download && nCode == NORB_COPY_FILE_COMPLETE && dwStatus == 0 && nVerdict != NORB_SYNC_CONFLICT &&
        !m_bExit && underLocal(source))
        TakeKeptUploadLeft(source);
    bool overlay = true;
    if (!hasView) {
        // Without a view there is nothing to mark; only the overlay follows.
    } else if (nVerdict == NORB_SYNC_CONFLICT) {
        ConflictFileRecord row{};
        row.SrcPathInfo = *pJob->ReportSrc();
        row.ViewPathInfo = *viewTree;
        row.DestPathInfo = *pJob->ReportDest();
        SetSyncPathText(row.SrcPathInfo.szPath, source);
        SetSyncPathText(row.ViewPathInfo.szPath, view);
        SetSyncPathText(row.DestPathInfo.szPath, dest);
        if (pJob->HasPathInfo4()) {
            row.SrcCachePathInfo = *pJob->GetPathInfo4();
            SetSyncPathText(row.SrcCachePathInfo.szPath, pJob->GetCurrentPath(3));
            row.bUseSrcCache = TRUE;
        }
        if (pJob->HasPathInfo5()) {
            row.DestCachePathInfo = *pJob->GetPathInfo5();
            SetSyncPathText(row.DestCachePathInfo.szPath, pJob->GetCurrentPath(4));
            row.bUseDestCache = TRUE;
        }
        row.UpdateView = TRUE;
        // The policy's winner is told by the side the job copied from.
        row.IsDuringRestore = download ? TRUE : FALSE;
        row.SyncType = download ? 2 : 1;
        RecordConflict(row);
        if (UpdateView(&m_ViewPathInfo, view, syncRoot, FILE_ACTION_ADDED, FALSE))
            UpdateView(&m_ViewPathInfo, view, errorRoot, FILE_ACTION_REMOVED, FALSE);
    } else if ((IsSettled(dwStatus) || nVerdict == NORB_SYNC_EQUAL || nVerdict == 9) &&
               nVerdict != NORB_SYNC_DEFERRED) {
        if (nVerdict == 9) {
            TELVA_LOG(0x20, L"CTelvaSession::FileCompleteAction(%s) NORB_SYNC_SKIP_REMOVE_FILE(%s)",
                      GetSessionName(), source);
            return 0;
        }
        if (dwStatus == 0 && nVerdict != NORB_SYNC_EQUAL) {
            IncrementCompletedCount();
            if (pnCounted && !m_bExit)
                *pnCounted = 1;
            RecordFileResult(pJob, 0, nVerdict, nChangeKind, bMove, pbAbort);
            NoteCaseRenameMade(pJob);
            // The user's file removed or renamed away here, done on the NAS as the pair's
            // file of another spelling: the other device's file of this one is free to come.
            if (!download && pJob->ReportSrc() && pJob->ReportDest() && IsNasRecord(*pJob->ReportDest())) {
                if ((low & (NORB_JOB_RENAME | NORB_JOB_SCAN | NORB_JOB_COPY)) == NORB_JOB_RENAME)
                    ReleaseNasCaseTwinLeftHere(CString(pJob->ReportSrc()->szAuxPath),
                                               CString(pJob->ReportDest()->szAuxPath));
                else if (IsRemovalJob(low))
                    ReleaseNasCaseTwinLeftHere(source, dest);
            }
        }
        if (nCode == NORB_RENAME_FILE_COMPLETE) {
            DropRenamedViewMarks(pJob, FALSE);
            if (dwStatus == 0)
                EndCaseOnlyRenameFailures(pJob, dwStatus);
        }
        if (IsRemovalJob(low)) {
            Lock();
            m_RemovalFailures.erase(source);
            DropRemovalsUnansweredAt(dest, false);
            ForgetCaseRenameSpellings(source);
            Unlock();
            QueueUploadsAfterRemoval(dest, false);
        }
        if (nCode == NORB_RENAME_FILE_COMPLETE && dwStatus == 0 && underLocal(dest)) {
            RescanIfRemovedMeanwhile(dest);
            // A file the NAS rewrote and then renamed: the edit's download asked the old name,
            // which the NAS no longer has, and its log entry is spent; this rename brought the
            // local file to the new name with its old bytes. The file is looked at on the NAS.
            if (!m_bUseSpaceSaving && !underLocal(source))
                RescanFromItsSide(source, FALSE, 0);
            // A file the user changed here that the rename carried as it is (the NAS renamed it
            // in letter case only): the change's report named the old spelling, which the
            // rename took away, and was dropped. The file is looked at here, which sends the
            // change up under the new name.
            if (!underLocal(source))
                RescanRenamedIfChanged(dest, view);
        }
        // A file renamed here and sent up as a rename: an edit made just before the rename was
        // reported under the old name, found nothing there and was dropped, and the NAS holds
        // the old bytes under the new name, as the records do. The file is looked at here.
        if (nCode == NORB_RENAME_FILE_COMPLETE && dwStatus == 0 && underLocal(source) && !underLocal(dest))
            RescanRenamedIfChanged(source, view);
        if (low & 0x1) {
            ClearFileMarkInMarkedFolder(view);
        } else {
            UpdateView(&m_ViewPathInfo, view, syncRoot, FILE_ACTION_REMOVED, FALSE);
        }
        if (nVerdict != NORB_SYNC_EQUAL)
            UpdateView(&m_ViewPathInfo, view, ignoreRoot, FILE_ACTION_REMOVED, FALSE);
        if (viewPresent(errorRoot, view, FALSE)) {
            Lock();
            EraseAll(errorList(), source);
            EraseAll(m_SkippedFileList, source);
            EraseAll(m_SkippedFileList, dest);
            EraseAll(m_ErrorOthersFiles, source);
            EraseAll(m_ErrorOthersFiles, dest);
            Unlock();
            UpdateView(&m_ViewPathInfo, view, errorRoot, FILE_ACTION_REMOVED, FALSE);
            if (m_pMainDlg)
                m_pMainDlg->SetTrayIconDirty();
        }
        Lock();
        EraseAll(m_PostProcessPaths, source);
        EraseAll(m_PostProcessPaths, dest);
        Unlock();
    } else {
        const bool local = (nCode == NORB_COPY_FILE_COMPLETE && (low & 0x40000)) || nChangeKind == 3
                               ? underLocal(dest)
                               : download;
        // A file here that another program holds open while the NAS's version comes down is
        // not refused for good: it waits as a held file does and comes down once let go,
        // instead of being set aside at its first failure while the pair read up to date.
        if (dwStatus == ERROR_ACCESS_DENIED && download && underLocal(dest) && HeldByAnotherProgram(dest))
            dwStatus = ERROR_SHARING_VIOLATION;
        bool retryDecision = true;
        switch (static_cast<LONG>(dwStatus)) {
        case 1383: {
            CString cachePath = (low & NORB_FIX_CACHE) ? source
                                : pJob->HasPathInfo4() && !pJob->GetCurrentPath(3).IsEmpty()
                                    ? pJob->GetCurrentPath(3)
                                    : pJob->GetCurrentPath(4);
            const SyncPathInfo* tree = (low & NORB_FIX_CACHE) ? pJob->ReportSrc()
                                       : pJob->HasPathInfo4() && !pJob->GetCurrentPath(3).IsEmpty()
                                           ? pJob->GetPathInfo4()
                                           : pJob->GetPathInfo5();
            const CString nas =
                TranslateBackDir(cachePath, static_cast<int>(wcslen(tree->szConnectPath)),
                                 CString(m_DestPathInfo.szConnectPath), m_DestPathInfo.hConnection, 0);
            if (!nas.IsEmpty())
                AddBuildCacheAction(nas, FALSE, TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, NORB_BUILD_FULL_CACHE,
                                    &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                                    &m_DestCachePathInfo, nullptr, (low & 0x2000000) ? 1 : 0);
            break;
        }
        case ERROR_INVALID_DATA: // 13: what the engine read no longer matches: look again
            AddScanAction(source, FALSE, TRUE, TRUE, FALSE, download ? TRUE : FALSE, 0, pJob->ReportSrc(),
                          viewTree, pJob->ReportDest(), pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                          pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr, FALSE, FALSE, FALSE, FALSE,
                          FALSE, TRUE, 0);
            break;
        case 12: // the letter case of the name differs between the trees
            SettleCaseMismatch(pJob, pbAbort);
            break;
        case -32: // the engine found the user's home folder gone
            if (m_pConnection)
                m_pConnection->CheckHomeFolderAvail();
            break;
        case -33: // the engine found the pair's NAS folder gone: the job ends if it is
            if (m_pConnection)
                m_pConnection->CheckSyncingFolderStatus(pbAbort);
            if (m_bIsLocked)
                return 7;
            retryDecision = false;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_NAME:
        case ERROR_FILE_TOO_LARGE:
            RecordFileResult(pJob, dwStatus, nVerdict, nChangeKind, bMove, pbAbort);
            ignoreMark(dwStatus, local);
            if (dwStatus == ERROR_FILENAME_EXCED_RANGE && m_pMainDlg) {
                const CString path = underLocal(source) ? source : dest;
                const int cut = path.ReverseFind(L'\\');
                m_pMainDlg->PostFileNotification(216, 648, cut > 0 ? path.Left(cut) : CString(),
                                                 path.Mid(cut + 1), 1, 3);
            }
            retryDecision = false;
            break;
        default:
            break;
        }
        if (retryDecision && !(low & NORB_FIX_CACHE) &&
            (dwStatus != 0 || nVerdict == 0 || nVerdict == NORB_SYNC_DEFERRED)) {
            const int result =
                CountFailure(pJob, dwStatus, nVerdict, nCode, pbAbort, pProgress, bMove, nChangeKind);
            if (result >= 0)
                return result;
        }
    }

    if (overlay) {
        const bool localIsDest =
            pJob->ReportDest()->hConnection == m_MonitoredPathInfo.hConnection &&
            CString(pJob->ReportDest()->szConnectPath) == m_MonitoredPathInfo.szConnectPath;
        const CString localSide = localIsDest ? dest : source;
        int refreshFolder = 0;
        if (!(low & 0x1) && hasView) {
            const CString parent = ParentOf(view, SeparatorOf(*viewTree));
            refreshFolder = !parent.IsEmpty() && !SameNoCase(parent, CString(viewTree->szConnectPath)) &&
                            !viewPresent(syncRoot, parent, TRUE);
            if (m_bUseSpaceSaving)
                refreshFolder = nCode == 80 ? 1 : 0;
        }
        RefreshLocalOverlay(localSide, refreshFolder, nullptr);
    }
    return 0;
}

int CTelvaSession::CountFailure(CBackJob* pJob, DWORD dwStatus, int nVerdict, UINT nCode, LONG* pbAbort,
                                const NorbProgressInfo* pProgress, BOOL bMove, int nChangeKind) {
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const DWORD high = static_cast<DWORD>(pJob->ReportFlags() >> 32);
    const bool download = (low & NORB_JOB_TO_LOCAL) != 0;
    const CString source = pJob->GetCurrentPath(0);
    const CString view = pJob->GetCurrentPath(1);
    const bool toErrorRoot = dwStatus == ERROR_DISK_FULL || nVerdict == NORB_SYNC_DEFERRED;
    const bool onSyncRoot = dwStatus == 12 || (pProgress && pProgress->dwAttempts == 0);
    if (!toErrorRoot && !onSyncRoot) {
        if (nCode == NORB_COPY_FILE_COMPLETE && pbAbort && *pbAbort) {
            // A small file's transfer was cut short for another: it goes into the queue again.
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::FileCompleteAction(%s) file retry to sync(cancel by small file)(%s)",
                      GetSessionName(), source);
            if (download)
                AddSyncAction(source, CString(), pJob->GetCurrentPath(3), CString(), FALSE, FALSE,
                              FILE_ACTION_MODIFIED, 2, &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                              &m_DestCachePathInfo, nullptr, FALSE, FALSE, -1, CString(), -1);
            else
                AddSyncAction(source, CString(), pJob->GetCurrentPath(3), CString(), FALSE, FALSE,
                              FILE_ACTION_MODIFIED, 1, &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo,
                              nullptr, &m_DestCachePathInfo, FALSE, FALSE, -1, CString(), -1);
            return 0;
        }
        return NORB_PROGRESS_RETRY;
    }

    // The counter lives in the view record of the file's mark and starts again whenever the
    // file itself changed between two failures.
    const CString& root = toErrorRoot ? m_strErrorMarkerPath : m_strSynchronizingMarkerPath;
    SyncPathInfo& tree = m_ViewPathInfo;
    const CString entryPath =
        TranslateBackDir(view, static_cast<int>(wcslen(tree.szConnectPath)), root, tree.hConnection, 0);
    DWORD counter = 0;
    if (!entryPath.IsEmpty()) {
        TelvaUtils::CreateFolder(ParentOf(entryPath, SeparatorOf(tree)), FALSE, nullptr);
        HANDLE entry = nullptr;
        if (NorbOpenFile4(entryPath, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS,
                          FILE_FLAG_BACKUP_SEMANTICS, tree.hConnection, FALSE, FALSE, L"", nullptr,
                          &entry) == 0) {
            auto info = std::make_unique<NorbViewFileInfo>();
            const BOOL known = NorbGetViewFileInfo(entry, NORB_VIEW_ALL, nullptr, info.get());
            const bool figures = pProgress && pProgress->llFileSize > 0 && pProgress->ullLastWriteTime != 0;
            const bool changed =
                figures &&
                (info->llFileSize != pProgress->llFileSize ||
                 !TelvaUtils::IsSameFileTime(info->ftLastWriteTime, AsFileTime(pProgress->ullLastWriteTime)));
            if (!known || changed) {
                if (pProgress) {
                    info->llFileSize = pProgress->llFileSize;
                    info->ftLastWriteTime = AsFileTime(pProgress->ullLastWriteTime);
                }
                info->dwRetryCount = nVerdict == NORB_SYNC_DEFERRED ? 0xFFFFFFFF : 1;
            } else if (nVerdict != NORB_SYNC_DEFERRED) {
                ++info->dwRetryCount;
            }
            counter = info->dwRetryCount;
            if (NorbSetViewFileInfo(info.get(), entry,
                                    NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_RETRY_COUNT) == 0) {
                if (toErrorRoot) {
                    UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED,
                               FALSE);
                } else {
                    UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, FALSE);
                }
            }
            NorbCloseFile(&entry);
        }
    }

    if (counter >= kGiveUpAttempts && counter != 0xFFFFFFFF && dwStatus == ERROR_SHARING_VIOLATION) {
        RecordFileResult(pJob, dwStatus, nVerdict, nChangeKind, bMove, pbAbort);
        MarkErrorIgnored(view, FALSE, dwStatus, download ? 2 : 1);
        // Given up, it no longer waits for the retry thread.
        Lock();
        EraseAll(m_ErrorOthersFiles, source);
        Unlock();
        return -1;
    }
    Lock();
    if (nVerdict == NORB_SYNC_DEFERRED) {
        AddOnce(m_SkippedFileList, source);
    } else if (dwStatus == ERROR_DISK_FULL) {
        AddOnce(download ? ((high & 0x1) ? m_ErrorDownloadCloudFiles : m_ErrorDownloadFiles)
                         : m_ErrorUploadFiles,
                source);
    }
    Unlock();
    if (dwStatus == ERROR_DISK_FULL && m_pMainDlg)
        m_pMainDlg->SetTrayIconDirty();
    if (nVerdict != NORB_SYNC_DEFERRED && dwStatus != ERROR_DISK_FULL && dwStatus != ERROR_ACCESS_DENIED &&
        dwStatus != ERROR_FILENAME_EXCED_RANGE && dwStatus != ERROR_INVALID_NAME) {
        // A removal's source is gone: a scan of it finds nothing to carry, and the other
        // side would keep what the user removed. The removal itself is asked again.
        // A removal that kept what changed on the other side (1383), or that its own
        // follow-up settles (13, 12), is not asked again.
        if (IsRemovalJob(low) && dwStatus != 1383 && dwStatus != ERROR_INVALID_DATA && dwStatus != 12) {
            Lock();
            const DWORD failures = std::max(counter, CountInARow(m_RemovalFailures, source));
            Unlock();
            if (RetryRemoval(source, (low & NORB_JOB_FOLDER) != 0, failures, pbAbort))
                return -1;
            Lock();
            m_RemovalFailures.erase(source);
            Unlock();
        }
        if (RetryCaseOnlyRename(pJob, pbAbort))
            return -1;
        // Any other failure is scanned again at once; its counter keeps the count of tries.
        // Past as many failures in a row as a held file is given up after, the file is left
        // to the retry thread, which asks again on the waits of its count: a NAS that keeps
        // refusing the file is not asked again at once for as long as it refuses.
        // A held file waits for the retry thread from its first failure: tries made at once
        // come a few milliseconds apart, and thirty of them would give the file up within a
        // hold of a fraction of a second, a file let go unchanged then never sent.
        const bool held = dwStatus == ERROR_SHARING_VIOLATION;
        if ((held || counter >= kGiveUpAttempts) && counter != 0xFFFFFFFF) {
            // Under the spelling it failed under last, which its mark is kept under: a folder
            // renamed here in letter case meanwhile leaves no mark under the old one.
            Lock();
            EraseAll(m_ErrorOthersFiles, source);
            m_ErrorOthersFiles.push_back(source);
            Unlock();
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::FileCompleteAction(%s) left to the retry(%s)(%u)(%d)",
                      GetSessionName(), source, counter, static_cast<int>(dwStatus));
        } else {
            std::vector<CString> retry{source};
            ProcessRetryFile(&retry, m_strSynchronizingMarkerPath, FALSE, pbAbort, TRUE);
        }
        // A rename that failed (the NAS refused the session) left the item under its old name
        // on the other side: the scan of the new name carries it as a new item, and the old
        // name's removal is found by a scan of the folder it was renamed from, made on the
        // other side as well: a scan reports what its side holds, and only the other side
        // still holds the old name (the renamed side's own scan of the folder finds nothing
        // of it).
        if ((low & (NORB_JOB_RENAME | NORB_JOB_SCAN | NORB_JOB_COPY)) == NORB_JOB_RENAME) {
            // The failed rename carries nothing any more. Still noted as under way until the
            // job ends, it had the looks below take the item at its old place for one it
            // carries: a removal there was left to it, and the item stayed at the old place
            // for good (the NAS moved it, and its new place had come here as a new file).
            EndStartedMoveOf(pJob);
            AskCaseOnlyRenameHereAgain(pJob, counter, pbAbort);
            const SyncPathInfo* renamed = pJob->ReportSrc();
            if (renamed)
                QueueRemovalOfOldSpelling(CString(renamed->szAuxPath), FALSE);
            const CString old = renamed ? CString(renamed->szAuxPath) : CString();
            const int cut = old.ReverseFind(renamed ? sessionpath::SeparatorOf(*renamed) : L'\\');
            if (cut > 0 && old.CompareNoCase(source) != 0) {
                RescanFromItsSide(old.Left(cut), TRUE, 0);
                const SyncPathInfo* other = pJob->ReportDest();
                if (other && other != renamed && other->szConnectPath[0]) {
                    const CString there = NasFormOf(
                        TranslateBackDir(old.Left(cut), static_cast<int>(wcslen(renamed->szConnectPath)),
                                         CString(other->szConnectPath), other->hConnection, 0),
                        other);
                    const int queued = there.IsEmpty() ? -1 : RescanFromItsSide(there, TRUE, 0);
                    TELVA_LOG(0x20,
                              L"CTelvaSession::FileCompleteAction(%s) rename failed, folder left "
                              L"scanned(%s)(%s)(%d)",
                              GetSessionName(), old.Left(cut), there, queued);
                }
            }
        }
    }
    return -1;
}

bool CTelvaSession::IsRemovalJob(DWORD low) {
    return (low & (NORB_JOB_DELETE | NORB_JOB_SCAN | NORB_JOB_COPY | NORB_JOB_RENAME)) == NORB_JOB_DELETE;
}

SyncPathInfo* CTelvaSession::RemovalToAskAgain(const CString& source, bool isDir, bool* back) {
    SyncPathInfo* tree = GetRootPathInfo(source);
    if (source.IsEmpty() || !tree ||
        (tree != &m_MonitoredPathInfo && tree != &m_DestPathInfo && tree != &m_DestCachePathInfo))
        return nullptr;
    // A source that is back is the user's again: the rescan of it decides.
    BOOL present = FALSE;
    const int asked =
        NorbIsPathPresent(tree->hConnection, tree->nPathType, source, isDir ? TRUE : FALSE, TRUE,
                          tree == &m_MonitoredPathInfo ? CString() : m_strSlaveID, &m_bExit, &present);
    if (back)
        *back = asked == 0 && present;
    return asked == 0 && !present ? tree : nullptr;
}

bool CTelvaSession::RetryRemoval(const CString& source, bool isDir, DWORD failures, LONG* pbAbort) {
    SyncPathInfo* tree = RemovalToAskAgain(source, isDir);
    if (!tree)
        return false;
    if (!WaitBeforeAskingAgain(failures, pbAbort))
        return true;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::FileCompleteAction(%s) removal failed, asked again(%s)(%u)",
              GetSessionName(), source, failures);
    QueueHeldBackRemoval(source, *tree, isDir ? TRUE : FALSE);
    return true;
}

bool CTelvaSession::RetryFolderRemovalHere(const CString& source) {
    Lock();
    const DWORD failures = CountInARow(m_RemovalFailures, source);
    Unlock();
    bool back = false;
    SyncPathInfo* tree = RemovalToAskAgain(source, true, &back);
    // The folder is on the other side again (the user's file in it went up while the removal
    // ran, and stayed here): the removal no longer stands, and set aside as a folder that
    // cannot be changed, what the other side did remove of it stayed here for good. The folder
    // is looked at again instead, as a due retry does that finds it back.
    if (!tree && back) {
        if (SyncPathInfo* root = GetRootPathInfo(source)) {
            DropFolderRemovalOfFolderBack(source, *root);
            return true;
        }
    }
    Lock();
    if (!tree) {
        m_RemovalFailures.erase(source);
        Unlock();
        return false;
    }
    // The file may stay held for hours: the wait is not slept on the job's lane, which the
    // pair's other work needs meanwhile. The polling cycle queues the removal once it is due.
    const ULONGLONG due = GetTickCount64() + AskAgainWaitMs(failures);
    const auto listed =
        std::find_if(m_FolderRemovalsAskedLater.begin(), m_FolderRemovalsAskedLater.end(),
                     [&](const RemovalAskedLater& r) { return SameNoCase(r.source, source); });
    const bool later = listed != m_FolderRemovalsAskedLater.end() ||
                       m_FolderRemovalsAskedLater.size() < kRemovalFailuresKept;
    if (listed != m_FolderRemovalsAskedLater.end())
        listed->due = std::min(listed->due, due);
    else if (later)
        m_FolderRemovalsAskedLater.push_back({source, tree, due});
    Unlock();
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::FileCompleteAction(%s) folder removal failed, asked again in %u ms(%s)(%u)",
              GetSessionName(), later ? AskAgainWaitMs(failures) : 0, source, failures);
    // Past the bound it is asked again at once.
    if (!later)
        QueueHeldBackRemoval(source, *tree, TRUE);
    return true;
}

void CTelvaSession::AskDueFolderRemovalsAgain() {
    if (m_bExit)
        return;
    const ULONGLONG now = GetTickCount64();
    std::vector<RemovalAskedLater> due;
    Lock();
    std::erase_if(m_FolderRemovalsAskedLater, [&](const RemovalAskedLater& r) {
        if (r.due > now)
            return false;
        due.push_back(r);
        return true;
    });
    Unlock();
    for (const RemovalAskedLater& r : due) {
        // The folder may be on the other side again since its failure (the user's file in it
        // went up): the removal no longer stands, and asked all the same it took that file
        // here. The folder here is looked at again instead, which carries what the other side
        // removed of it, as after a failure with the folder back. One the other side does not
        // answer for is asked again as before.
        bool back = false;
        RemovalToAskAgain(r.source, true, &back);
        if (back) {
            DropFolderRemovalOfFolderBack(r.source, *r.tree);
            continue;
        }
        QueueHeldBackRemoval(r.source, *r.tree, TRUE);
    }
}

void CTelvaSession::DropFolderRemovalOfFolderBack(const CString& source, const SyncPathInfo& tree) {
    Lock();
    m_RemovalFailures.erase(source);
    Unlock();
    const CString nas = &tree == &m_DestPathInfo ? source : TranslateBetween(source, tree, m_DestPathInfo);
    const CString local = nas.IsEmpty() ? CString() : TranslateBetween(nas, m_DestPathInfo, m_MonitoredPathInfo);
    // From both sides: the folder made again on the NAS may hold the other device's files,
    // which no log entry need tell of.
    const int queued = !local.IsEmpty() ? ScanBothSides(local, TRUE)
                                        : (nas.IsEmpty() ? -1 : RescanFromItsSide(nas, TRUE, 0));
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::FolderRemovalAskedAgain(%s) folder removal no longer asked, folder looked at on "
              L"both sides(%s)(%d)",
              GetSessionName(), source, queued);
}

bool CTelvaSession::FolderBackBeforeItsRemovalAskedAgain(const CString& source) {
    // Only a removal asked again after a failure: the NAS's removal of the folder was told
    // long before, and the user's file written in the folder since may have gone up after the
    // retry's look at the NAS, making the folder there again. Removed all the same, that file
    // went here, recorded by its upload, and stayed on the NAS alone.
    Lock();
    const bool again = m_RemovalFailures.count(source) != 0;
    Unlock();
    if (!again)
        return false;
    bool back = false;
    RemovalToAskAgain(source, true, &back);
    SyncPathInfo* tree = back ? GetRootPathInfo(source) : nullptr;
    if (!tree)
        return false;
    DropFolderRemovalOfFolderBack(source, *tree);
    return true;
}

DWORD CTelvaSession::AskAgainWaitMs(DWORD failures) {
    // A side that keeps refusing (a session the NAS forgot, a NAS restarting) is asked again
    // on a growing wait, so that a retry does not follow its refusal at once for as long as
    // the refusals last.
    return std::min<DWORD>(failures > 1 ? failures - 1 : 0, kRemovalRetryRounds) * kRemovalRetryStepMs;
}

bool CTelvaSession::WaitBeforeAskingAgain(DWORD failures, LONG* pbAbort) {
    for (DWORD i = 0; i < AskAgainWaitMs(failures) / kRemovalRetryTickMs; ++i) {
        if (m_bExit || (pbAbort && __atomic_load_n(pbAbort, __ATOMIC_RELAXED)))
            return false;
        Sleep(kRemovalRetryTickMs);
    }
    return true;
}

namespace {

// The new and the old path of a rename job of the PC's item that changes the letter case of
// its name alone; empty when the job is no such rename.
std::pair<CString, CString> CaseOnlyRenameOf(CBackJob* pJob, const CString& localRoot) {
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const SyncPathInfo* renamed = pJob->ReportSrc();
    if ((low & (NORB_JOB_RENAME | NORB_JOB_SCAN | NORB_JOB_COPY)) != NORB_JOB_RENAME || !renamed)
        return {};
    const CString path(renamed->szPath), old(renamed->szAuxPath);
    const WCHAR separator = SeparatorOf(*renamed);
    if (path.IsEmpty() || path == old || path.CompareNoCase(old) != 0 ||
        !PrefixNoCase(path, WithTrailing(localRoot, separator)))
        return {};
    return {path, old};
}

} // namespace

bool CTelvaSession::RetryCaseOnlyRename(CBackJob* pJob, LONG* pbAbort) {
    // The NAS still holds the item under its old spelling, which this side's case-blind
    // names take for the same item: the look at the new name finds nothing left to carry,
    // and a look on the NAS at the new spelling finds nothing there, which a folder's
    // follow-up took for its removal on the NAS and removed the user's folder here. The
    // folder that holds the item is scanned here instead, which meets the item in step
    // under another case and queues its rename again.
    const auto [path, old] = CaseOnlyRenameOf(pJob, m_strLocalRootPath);
    const int cut = path.ReverseFind(SeparatorOf(*pJob->ReportSrc()));
    if (path.IsEmpty() || cut <= 0)
        return false;
    Lock();
    const DWORD failures = CountInARow(m_CaseRenameFailures, path);
    // The NAS keeps the spelling the item had before the rename; a rename of a spelling that
    // had not reached the NAS either leaves the NAS's spelling of the first.
    const auto pending = m_CaseRenameNasSpellings.find(old);
    const CString spelling = pending != m_CaseRenameNasSpellings.end() ? pending->second : old;
    if (pending != m_CaseRenameNasSpellings.end())
        m_CaseRenameNasSpellings.erase(pending);
    if (spelling == path) {
        m_CaseRenameNasSpellings.erase(path);
    } else {
        if (m_CaseRenameNasSpellings.size() >= kRemovalFailuresKept && !m_CaseRenameNasSpellings.count(path))
            m_CaseRenameNasSpellings.clear();
        m_CaseRenameNasSpellings[path] = spelling;
    }
    Unlock();
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::FileCompleteAction(%s) case-only rename failed, asked again(%s)(%s)(%u)",
              GetSessionName(), old, path, failures);
    if (WaitBeforeAskingAgain(failures, pbAbort))
        AddRescan(path.Left(cut), TRUE, m_MonitoredPathInfo.hConnection, 0); // the pair's root as well
    return true;
}

void CTelvaSession::AskCaseOnlyRenameHereAgain(CBackJob* pJob, DWORD failures, LONG* pbAbort) {
    // A file the NAS renamed in letter case only whose rename here failed (another program
    // held it open): the file stays here under the old spelling and the NAS holds the new one.
    // The look that follows a failure takes the two for one file, in step or changed here
    // only, and carries nothing; a save held back for the rename stayed here alone. The rename
    // is asked again, on the growing wait of its failures, while the NAS still holds the new
    // spelling and the file is here under the old one.
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const SyncPathInfo* nas = pJob->ReportSrc();
    const SyncPathInfo* here = pJob->ReportDest();
    if (!(low & NORB_JOB_TO_LOCAL) || (low & NORB_JOB_FOLDER) || failures >= kGiveUpAttempts || !nas ||
        !here || nas->hConnection != m_DestPathInfo.hConnection ||
        here->hConnection != m_MonitoredPathInfo.hConnection || m_bExit)
        return;
    const CString newNas(nas->szPath), oldNas(nas->szAuxPath), oldLocal(here->szAuxPath);
    if (newNas.IsEmpty() || newNas == oldNas || newNas.CompareNoCase(oldNas) != 0 || oldLocal.IsEmpty())
        return;
    const auto holds = [&](const SyncPathInfo& tree, const CString& path, LPCWSTR slave) {
        BOOL present = FALSE;
        return NorbIsPathPresent(tree.hConnection, tree.nPathType, path, FALSE, TRUE, slave, &m_bExit,
                                 &present) == 0 &&
               present;
    };
    if (!holds(m_DestPathInfo, newNas, m_strSlaveID) || !holds(m_MonitoredPathInfo, oldLocal, L""))
        return;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::FileCompleteAction(%s) case-only rename here failed, asked again(%s)(%s)(%u)",
              GetSessionName(), oldNas, newNas, failures);
    if (!WaitBeforeAskingAgain(failures, pbAbort))
        return;
    const auto mirrorOf = [&](const CString& path) {
        return TranslateBetween(path, m_DestPathInfo, m_DestCachePathInfo);
    };
    AddSyncAction(newNas, oldNas, mirrorOf(newNas), mirrorOf(oldNas), FALSE, TRUE,
                  FILE_ACTION_RENAMED_NEW_NAME, 2, &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                  &m_DestCachePathInfo, nullptr, FALSE, FALSE, -1, CString(), 0);
}

void CTelvaSession::EndCaseOnlyRenameFailures(CBackJob* pJob, DWORD dwStatus) {
    const auto [path, old] = CaseOnlyRenameOf(pJob, m_strLocalRootPath);
    const SyncPathInfo* renamed = pJob->ReportSrc();
    Lock();
    if (!path.IsEmpty())
        m_CaseRenameFailures.erase(path);
    // The NAS's spelling is kept until a rename of the item is through.
    if (IsSettled(dwStatus) && !path.IsEmpty()) {
        m_CaseRenameNasSpellings.erase(path);
        m_CaseRenameNasSpellings.erase(old);
    } else if (IsSettled(dwStatus) && renamed && !m_CaseRenameNasSpellings.empty()) {
        // A rename on of an item whose case-only rename was pending took the NAS's item along.
        ForgetCaseRenameSpellings(CString(renamed->szAuxPath));
    }
    Unlock();
}

void CTelvaSession::AwaitCaseRename(const CString& newLocal, bool anew) {
    // Under the session lock. A rename skipped afresh starts with no proof: one left from an
    // earlier rename of the name says nothing of the NAS's file now.
    if (anew)
        m_CaseRenamesMade.erase(std::remove(m_CaseRenamesMade.begin(), m_CaseRenamesMade.end(), newLocal),
                                m_CaseRenamesMade.end());
    if (std::find(m_CaseRenamesAwaited.begin(), m_CaseRenamesAwaited.end(), newLocal) !=
        m_CaseRenamesAwaited.end())
        return;
    if (m_CaseRenamesAwaited.size() >= kRemovalFailuresKept) {
        m_CaseRenamesAwaited.clear();
        m_CaseRenamesMade.clear();
    }
    m_CaseRenamesAwaited.push_back(newLocal);
}

void CTelvaSession::ForgetCaseRename(const CString& newLocal) {
    Lock();
    for (std::vector<CString>* list : {&m_CaseRenamesAwaited, &m_CaseRenamesMade})
        list->erase(std::remove(list->begin(), list->end(), newLocal), list->end());
    Unlock();
}

void CTelvaSession::NoteCaseRenameMade(CBackJob* pJob) {
    // The job's own success under the new spelling: the case-only rename itself, or the
    // file carried up under that name (an edit saved under it while the rename waited).
    Lock();
    const bool awaited = !m_CaseRenamesAwaited.empty();
    Unlock();
    if (!awaited)
        return;
    CString made = CaseOnlyRenameOf(pJob, m_strLocalRootPath).first;
    if (made.IsEmpty()) {
        const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
        const CString source = pJob->GetCurrentPath(0);
        const CString dest = pJob->GetCurrentPath(2);
        if ((low & (NORB_JOB_RENAME | NORB_JOB_DELETE | NORB_JOB_TO_LOCAL)) || source.IsEmpty() ||
            dest.IsEmpty() || GetRootPathInfo(source) != &m_MonitoredPathInfo ||
            GetRootPathInfo(dest) != &m_DestPathInfo ||
            TranslateBetween(source, m_MonitoredPathInfo, m_DestPathInfo) != dest)
            return;
        made = source;
    }
    Lock();
    if (std::find(m_CaseRenamesAwaited.begin(), m_CaseRenamesAwaited.end(), made) !=
            m_CaseRenamesAwaited.end() &&
        std::find(m_CaseRenamesMade.begin(), m_CaseRenamesMade.end(), made) == m_CaseRenamesMade.end())
        m_CaseRenamesMade.push_back(made);
    Unlock();
}

bool CTelvaSession::CaseRenameMadeHere(const CString& newLocal) const {
    // Under the session lock.
    return std::find(m_CaseRenamesMade.begin(), m_CaseRenamesMade.end(), newLocal) != m_CaseRenamesMade.end();
}

bool CTelvaSession::HasCaseRenameSpelling(const CString& localPath) const {
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    for (const auto& [newPath, spelling] : m_CaseRenameNasSpellings)
        if (localPath.GetLength() >= newPath.GetLength() && localPath.Left(newPath.GetLength()) == newPath &&
            (localPath.GetLength() == newPath.GetLength() || localPath[newPath.GetLength()] == separator))
            return true;
    return false;
}

bool CTelvaSession::AskFolderRenameAgain(const CString& newLocal, const CString& oldLocal, LONG* pbAbort) {
    constexpr size_t kMostAskedAgain = 256;
    Lock();
    // The NAS holds such a folder under another spelling: its own follow-up names it there.
    if (HasCaseRenameSpelling(oldLocal) || HasCaseRenameSpelling(newLocal)) {
        Unlock();
        return false;
    }
    // A NAS that keeps leaving the move unanswered while the folder is still at its old place
    // there has the rename asked again, found not made and sent once more, round after round:
    // asked on the growing wait of its failures, and past the retries the pair signs in again.
    // The full pass that follows compares both sides whole; the look on the NAS is kept for it.
    const DWORD failures = CountInARow(m_FolderRenamesUnanswered, newLocal);
    if (failures > kFolderRenameAskRetries) {
        m_FolderRenamesUnanswered.erase(newLocal);
        if (m_RenamesAskedAgain.size() < kMostAskedAgain || m_RenamesAskedAgain.count(newLocal))
            m_RenamesAskedAgain[newLocal] = {oldLocal, 0};
        Unlock();
        m_bReconnect = 1;
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::FileCompleteAction(%s) folder rename not answered %u times, signing in "
                  L"again(%s)(%s)",
                  GetSessionName(), failures, oldLocal, newLocal);
        return true;
    }
    Unlock();
    // Cut short by a stop, it is queued at once: the queue's flush or the stop's refusal keeps
    // it for the pair's next run.
    WaitBeforeAskingAgain(failures, pbAbort);
    if (m_bExit)
        return true;
    Lock();
    if (m_RenamesAskedAgain.size() < kMostAskedAgain || m_RenamesAskedAgain.count(newLocal))
        NoteRenameAskedAgain(newLocal, oldLocal);
    Unlock();
    SyncPathInfo* cache = m_bUseDestCache ? &m_DestCachePathInfo : nullptr;
    const int queued = AddSyncAction(newLocal, oldLocal, CString(), CString(), TRUE, FALSE,
                                     FILE_ACTION_RENAMED_NEW_NAME, 1, &m_MonitoredPathInfo, &m_ViewPathInfo,
                                     &m_DestPathInfo, nullptr, cache, FALSE, FALSE, -1, CString(), 0);
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::FileCompleteAction(%s) folder rename not answered, asked again(%s)(%s)(%d)(%u)",
        GetSessionName(), oldLocal, newLocal, queued, failures);
    return true;
}

void CTelvaSession::EndFolderRenameUnanswered(const CString& newLocal) {
    Lock();
    m_FolderRenamesUnanswered.erase(newLocal);
    Unlock();
}

void CTelvaSession::SettleRecordsOfMovesOutOf(const CString& newLocal, const CString& oldLocal) {
    const auto viewed = [&](const CString& local, bool* there) {
        const CString view = TranslateBetween(local, m_MonitoredPathInfo, m_ViewPathInfo);
        BOOL found = FALSE;
        if (view.IsEmpty() || NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, view, TRUE,
                                                TRUE, L"", nullptr, &found) != 0)
            return false;
        *there = found != FALSE;
        return true;
    };
    bool newViewed = true, oldViewed = true;
    const bool none = viewed(newLocal, &newViewed) && viewed(oldLocal, &oldViewed) && !newViewed && !oldViewed;
    const CString within = WithTrailing(newLocal, SeparatorOf(m_MonitoredPathInfo));
    std::vector<std::pair<CString, CString>> inside;
    Lock();
    std::erase_if(m_FolderMovesWithoutRecords, [&](const auto& move) {
        if (!PrefixNoCase(move.second, within))
            return false;
        inside.push_back(move);
        return true;
    });
    if (none) {
        if (m_FolderMovesWithoutRecords.size() >= kMostMovesNoted)
            m_FolderMovesWithoutRecords.erase(m_FolderMovesWithoutRecords.begin());
        m_FolderMovesWithoutRecords.emplace_back(newLocal, oldLocal);
    }
    // The records stay where the rename above brought them, so that the look at a folder moved
    // back there still asks the NAS first, and the renames and removals reported meanwhile wait
    // for it; only they are not taken as in step there (TakeMovedOutPlace).
    bool noted = false;
    for (const auto& [movedTo, movedFrom] : inside) {
        // Noted again in this run: no longer an earlier run's place.
        const CString& from = movedFrom;
        std::erase_if(m_MovedOutPlacesOfEarlierRun,
                      [&](const CString& place) { return place.CompareNoCase(from) == 0; });
        if (std::find(m_MovedOutPlaces.begin(), m_MovedOutPlaces.end(), movedFrom) != m_MovedOutPlaces.end())
            continue;
        if (m_MovedOutPlaces.size() >= kMostMovesNoted)
            m_MovedOutPlaces.erase(m_MovedOutPlaces.begin());
        m_MovedOutPlaces.push_back(movedFrom);
        noted = true;
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::FileCompleteAction(%s) records brought by the rename above a folder moved "
                  L"out of it noted as not in step(%s)(%s)",
                  GetSessionName(), movedFrom, movedTo);
    }
    if (noted)
        ++m_ullMovedOutPlacesChange;
    Unlock();
    if (noted)
        KeepMovedOutPlaces();
}

bool CTelvaSession::TakeMovedOutPlace(const CString& local) {
    const bool noted = TakePairPath(m_MovedOutPlaces, m_ullMovedOutPlacesChange, local);
    if (noted)
        KeepMovedOutPlaces();
    return noted;
}

void CTelvaSession::KeepMovedOutPlaces() {
    KeepPairPaths(kMovedOutPlacesValue, m_MovedOutPlaces, m_ullMovedOutPlacesChange, m_ullMovedOutPlacesKept,
                  m_movedOutPlacesKeptLock);
}

void CTelvaSession::ReadMovedOutPlaces() {
    std::vector<CString> places = ReadPairPaths(kMovedOutPlacesValue, kMostMovesNoted);
    Lock();
    m_MovedOutPlacesOfEarlierRun = places;
    m_MovedOutPlaces = std::move(places);
    Unlock();
}

void CTelvaSession::DropMovedOutPlacesOfEarlierRun() {
    Lock();
    const size_t before = m_MovedOutPlaces.size();
    std::erase_if(m_MovedOutPlaces, [&](const CString& place) {
        return std::any_of(m_MovedOutPlacesOfEarlierRun.begin(), m_MovedOutPlacesOfEarlierRun.end(),
                           [&](const CString& earlier) { return earlier.CompareNoCase(place) == 0; });
    });
    m_MovedOutPlacesOfEarlierRun.clear();
    const size_t dropped = before - m_MovedOutPlaces.size();
    if (dropped)
        ++m_ullMovedOutPlacesChange;
    Unlock();
    if (!dropped)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::DropMovedOutPlacesOfEarlierRun(%s) places not taken dropped(%d)",
              GetSessionName(), static_cast<int>(dropped));
    KeepMovedOutPlaces();
}

bool CTelvaSession::TakeRenameAskedAgain(const CString& newLocal, const CString& oldLocal) {
    Lock();
    const auto it = m_RenamesAskedAgain.find(newLocal);
    const bool asked = it != m_RenamesAskedAgain.end() && it->second.oldPath == oldLocal;
    if (it != m_RenamesAskedAgain.end())
        m_RenamesAskedAgain.erase(it);
    Unlock();
    return asked;
}

bool CTelvaSession::IsRenameAskedAgain(const CString& newLocal, const CString& oldLocal) const {
    const auto it = m_RenamesAskedAgain.find(newLocal);
    return it != m_RenamesAskedAgain.end() && it->second.oldPath == oldLocal;
}

void CTelvaSession::NoteRenameAskedAgain(const CString& newLocal, const CString& oldLocal) {
    m_RenamesAskedAgain[newLocal] = {oldLocal, GetTickCount64()};
}

bool CTelvaSession::IsRenameAskedAgainLanding(const CString& nasPath) {
    const ULONGLONG now = GetTickCount64();
    return std::any_of(m_RenamesAskedAgain.begin(), m_RenamesAskedAgain.end(), [&](const auto& entry) {
        if (!QueuedAgainLately(entry.second.askedAt, now))
            return false;
        const CString there = TranslateBetween(entry.first, m_MonitoredPathInfo, m_DestPathInfo);
        return !there.IsEmpty() && IsAtOrBelow(nasPath, there, L'/');
    });
}

bool CTelvaSession::IsRenameAskedAgainLeaving(const CString& localPath) {
    if (localPath.IsEmpty())
        return false;
    const ULONGLONG now = GetTickCount64();
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    return std::any_of(m_RenamesAskedAgain.begin(), m_RenamesAskedAgain.end(), [&](const auto& entry) {
        return QueuedAgainLately(entry.second.askedAt, now) &&
               IsAtOrBelow(localPath, entry.second.oldPath, separator);
    });
}

std::vector<CString> CTelvaSession::RenamesAskedAgainLandingAround(const CString& localPath) {
    std::vector<CString> landing;
    if (localPath.IsEmpty())
        return landing;
    const ULONGLONG now = GetTickCount64();
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    for (const auto& [newLocal, rename] : m_RenamesAskedAgain)
        if (QueuedAgainLately(rename.askedAt, now) &&
            (IsAtOrBelow(localPath, newLocal, separator) || IsAtOrBelow(newLocal, localPath, separator)))
            landing.push_back(newLocal);
    return landing;
}

bool CTelvaSession::WaitForRenamesAskedAgainAround(const CString& scanPath) {
    const SyncPathInfo* tree = scanPath.IsEmpty() ? nullptr : GetRootPathInfo(scanPath);
    const CString local = tree == &m_MonitoredPathInfo ? scanPath
                          : tree == &m_DestPathInfo || tree == &m_DestCachePathInfo
                              ? TranslateBetween(scanPath, *tree, m_MonitoredPathInfo)
                              : CString();
    if (local.IsEmpty())
        return true;
    const UINT flushes = m_unQueueFlushes;
    Lock();
    const std::vector<CString> awaited = RenamesAskedAgainLandingAround(local);
    Unlock();
    if (awaited.empty())
        return true;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::ScanningThread(%s) scan waits for a rename asked again(%s)(%s)",
              m_strNasRootPath, scanPath, awaited.front());
    // Each note lasts a bounded time, so the wait does too.
    for (;;) {
        Lock();
        const bool waiting = !RenamesAskedAgainLandingAround(local).empty();
        Unlock();
        if (!waiting || m_unQueueFlushes != flushes || IsScanStopCondition() || m_bExit)
            break;
        Sleep(kAskedAgainPollMs);
    }
    // A flush of the queues meanwhile dropped the scans queued with this one, and the rename
    // too unless its executor had it already: run now, the scan met the folder's records at
    // the old place all the same, or went on in the middle of the re-sync that follows.
    const bool dropped = m_unQueueFlushes != flushes;
    TELVA_LOG(TELVA_LOG_INFO,
              dropped ? L"CTelvaSession::ScanningThread(%s) queues flushed, waiting scan dropped(%s)"
                      : L"CTelvaSession::ScanningThread(%s) rename asked again carried, scan goes(%s)",
              m_strNasRootPath, scanPath);
    return !dropped;
}

void CTelvaSession::SettleRenamesAskedAgain() {
    // The pass compares each side with the records: a moved folder whose records stayed at
    // the old place is a new folder there, beside the NAS's moved one, and what the user
    // removed from it meanwhile comes back from the NAS.
    Lock();
    std::map<CString, RenameAskedAgain> asked;
    asked.swap(m_RenamesAskedAgain);
    m_FolderRenamesUnanswered.clear();
    Unlock();
    const auto present = [&](const SyncPathInfo& tree, const CString& path, const CString& slave,
                             bool* there) {
        BOOL found = FALSE;
        if (path.IsEmpty() || NorbIsPathPresent(tree.hConnection, tree.nPathType, path, TRUE, TRUE, slave,
                                                &m_bExit, &found) != 0)
            return false;
        *there = found != FALSE;
        return true;
    };
    for (const auto& [newLocal, rename] : asked) {
        const CString& oldLocal = rename.oldPath;
        const CString newNas = TranslateBetween(newLocal, m_MonitoredPathInfo, m_DestPathInfo);
        const CString oldNas = TranslateBetween(oldLocal, m_MonitoredPathInfo, m_DestPathInfo);
        bool oldHere = true, newHere = false, oldThere = true, newThere = false;
        if (!present(m_MonitoredPathInfo, oldLocal, CString(), &oldHere) ||
            !present(m_MonitoredPathInfo, newLocal, CString(), &newHere) ||
            !present(m_DestPathInfo, oldNas, m_strSlaveID, &oldThere) ||
            !present(m_DestPathInfo, newNas, m_strSlaveID, &newThere) || oldHere || !newHere || oldThere ||
            !newThere)
            continue;
        MoveRecordsOfRename(
            TranslateBetween(oldLocal, m_MonitoredPathInfo, m_ViewPathInfo),
            TranslateBetween(newLocal, m_MonitoredPathInfo, m_ViewPathInfo),
            m_bUseDestCache ? TranslateBetween(oldNas, m_DestPathInfo, m_DestCachePathInfo) : CString(),
            m_bUseDestCache ? TranslateBetween(newNas, m_DestPathInfo, m_DestCachePathInfo) : CString());
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::PollingThread(%s) folder rename made on both sides, records moved(%s)(%s)",
                  m_strNasRootPath, oldLocal, newLocal);
    }
}

void CTelvaSession::MoveRecordsOfRename(const CString& oldView, const CString& newView,
                                        const CString& oldCache, const CString& newCache) {
    const auto move = [&](const SyncPathInfo& records, const CString& from, const CString& to) {
        if (!from.IsEmpty() && !to.IsEmpty())
            NorbRenamePath(from, to, records.hConnection, 2, FALSE, L"", &m_bExit, 0);
    };
    move(m_ViewPathInfo, oldView, newView);
    if (m_bUseDestCache)
        move(m_DestCachePathInfo, oldCache, newCache);
}

void CTelvaSession::QueueRemovalOfOldSpelling(const CString& oldLocal, BOOL isDir) {
    // A rename of the PC's item whose case-only rename had not reached the NAS failed: the NAS
    // still holds the item under its old spelling, and the scans that follow the failure carry
    // the new name alone. The old name's removal goes up as the user's, once the item is gone
    // here under every spelling.
    if (oldLocal.IsEmpty())
        return;
    Lock();
    const bool pending = HasCaseRenameSpelling(oldLocal);
    Unlock();
    BOOL present = TRUE;
    if (!pending ||
        NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, oldLocal, isDir,
                          FALSE, CString(), &m_bExit, &present) != 0 ||
        present)
        return;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::FileCompleteAction(%s) rename failed, old spelling's removal queued(%s)",
              GetSessionName(), oldLocal);
    QueueHeldBackRemoval(oldLocal, m_MonitoredPathInfo, isDir);
}

bool CTelvaSession::NasHoldsFolder(const CString& nasPath, LONG* pbCancel) {
    BOOL there = FALSE;
    return NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nasPath, TRUE, TRUE,
                             m_strSlaveID, pbCancel, &there) == 0 &&
           there;
}

void CTelvaSession::FetchFolderOfFailedRename(CBackJob* pJob, const CString& nasPath,
                                              const CString& localPath, LONG* pbCancel) {
    // Whatever is here at the old place or the new one is the rename's to settle (or the
    // user's): the NAS's folder is fetched only where it would meet nothing.
    const CString oldLocal(pJob->ReportDest()->szAuxPath);
    const auto here = [](const CString& path) {
        return path.IsEmpty() || GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ||
               !IsNotFound(static_cast<int>(GetLastError()));
    };
    if (here(oldLocal) || here(localPath))
        return;
    if (!NasHoldsFolder(nasPath, pbCancel))
        return;
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::BackupProgressCallback(%s) renamed folder gone here, fetched whole(%s)(%s)(%s)",
        GetSessionName(), oldLocal, localPath, nasPath);
    QueueFolderFetch(nasPath, m_bUseDestCache ? NasToMirror(nasPath) : CString(), TRUE);
}

void CTelvaSession::JoinFolderOfFailedRename(const CString& localPath, const CString& nasPath,
                                             LONG* pbCancel) {
    // A folder the NAS does not hold at its old place (one made here and moved on before it
    // went up) that meets a folder at its new place on the NAS (another device made one of
    // that name before the pair read it from the NAS's log): the rename moved nothing, and no
    // report of either side will tell of the other's files. Both folders are looked at as
    // one: what is here alone goes up, what is on the NAS alone comes down, a file on both
    // with other bytes is a conflict with both kept. Nothing is removed on either side.
    // With no folder at the new place on the NAS either (another device's folder removed
    // before the look, a parent the NAS lacks) the folder here is still looked at from this
    // side, so that what it holds goes up as new instead of staying here alone.
    if (!TelvaUtils::IsFolderHere(localPath))
        return;
    const bool nasHolds = NasHoldsFolder(nasPath, pbCancel);
    TELVA_LOG(TELVA_LOG_INFO,
              nasHolds ? L"CTelvaSession::BackupProgressCallback(%s) renamed folder joins the NAS's folder(%s)(%s)"
                       : L"CTelvaSession::BackupProgressCallback(%s) renamed folder goes up as new(%s)(%s)",
              GetSessionName(), localPath, nasPath);
    RescanFromItsSide(localPath, TRUE, 0);
    if (nasHolds)
        RescanFromItsSide(nasPath, TRUE, 0);
}

void CTelvaSession::ForgetCaseRenameSpellings(const CString& localPath) {
    const WCHAR separator = SeparatorOf(m_MonitoredPathInfo);
    for (auto it = m_CaseRenameNasSpellings.begin(); it != m_CaseRenameNasSpellings.end();) {
        const CString& key = it->first;
        const bool below =
            key.GetLength() >= localPath.GetLength() && !localPath.IsEmpty() &&
            key.Left(localPath.GetLength()) == localPath &&
            (key.GetLength() == localPath.GetLength() || key[localPath.GetLength()] == separator);
        it = below ? m_CaseRenameNasSpellings.erase(it) : std::next(it);
    }
}

CString CTelvaSession::NasSpellingWhileCaseRenamePending(const CString& localPath, const CString& nasPath) {
    Lock();
    const bool none = m_CaseRenameNasSpellings.empty();
    Unlock();
    if (none)
        return CString();
    const WCHAR localSep = SeparatorOf(m_MonitoredPathInfo);
    const WCHAR nasSep = SeparatorOf(m_DestPathInfo);
    const auto leafOf = [](const CString& path, WCHAR separator) {
        const CString text = WithoutTrailing(path, separator);
        return text.Mid(text.ReverseFind(separator) + 1);
    };
    const auto depthOf = [](const CString& text, WCHAR separator) {
        int n = 0;
        for (int i = 0; i < text.GetLength(); ++i)
            n += text[i] == separator;
        return n;
    };
    // The NAS path's names, each with its place in the text.
    const CString nas = WithoutTrailing(nasPath, nasSep);
    std::vector<std::pair<int, int>> names; // start, length
    for (int start = 0; start <= nas.GetLength();) {
        int end = nas.Find(nasSep, start);
        if (end < 0)
            end = nas.GetLength();
        names.emplace_back(start, end - start);
        start = end + 1;
    }
    CString spelt = nas;
    bool changed = false;
    Lock();
    for (const auto& [newPath, spelling] : m_CaseRenameNasSpellings) {
        // The item itself or an item in it, named as the PC spells it now.
        if (localPath.GetLength() < newPath.GetLength() || localPath.Left(newPath.GetLength()) != newPath ||
            (localPath.GetLength() > newPath.GetLength() && localPath[newPath.GetLength()] != localSep))
            continue;
        const int depth = depthOf(localPath.Mid(newPath.GetLength()), localSep);
        const CString newName = leafOf(newPath, localSep), nasName = leafOf(spelling, localSep);
        const int at = static_cast<int>(names.size()) - 1 - depth;
        // The NAS path names the item as the PC spells it, and the NAS's name differs in case alone.
        if (at <= 0 || nasName.GetLength() != newName.GetLength() || nasName.CompareNoCase(newName) != 0 ||
            nas.Mid(names[at].first, names[at].second) != newName)
            continue;
        for (int i = 0; i < nasName.GetLength(); ++i)
            spelt.SetAt(names[at].first + i, nasName[i]);
        changed = true;
    }
    Unlock();
    if (!changed || spelt == nas)
        return CString();
    return nasPath.GetLength() > nas.GetLength() ? spelt + nasSep : spelt;
}

CString CTelvaSession::OtherNasSpellingOf(const CString& nasPath, LONG* pbCancel, NorbFileInfo* pEntry) {
    const WCHAR separator = SeparatorOf(m_DestPathInfo);
    const CString path = WithoutTrailing(nasPath, separator);
    const int cut = path.ReverseFind(separator);
    if (cut <= 0)
        return CString();
    const CString folder = path.Left(cut), name = path.Mid(cut + 1);
    HANDLE handle = nullptr;
    if (name.IsEmpty() ||
        NorbOpenFile(folder, m_DestPathInfo.nPathType, GENERIC_READ, 7, OPEN_EXISTING, 0,
                     m_DestPathInfo.hConnection, TRUE, TRUE, m_strSlaveID, pbCancel, &handle) != 0)
        return CString();
    constexpr DWORD kFields = NORB_INFO_NAME | NORB_INFO_SIZE | NORB_INFO_ATTRIBUTES;
    auto entry = std::make_unique<NorbFileInfo>();
    CString found;
    int matches = 0;
    int answer = NorbFindFirstFile(handle, kFields, L"*", 0, 0, pbCancel, entry.get());
    for (; answer == 0; answer = NorbFindNextFile(handle, kFields, 0, 0, pbCancel, entry.get())) {
        const CString entryName(entry->szName);
        if (entryName != name && entryName.CompareNoCase(name) == 0) {
            found = JoinPath(folder, separator, entryName);
            if (pEntry)
                *pEntry = *entry;
            ++matches;
        }
    }
    NorbFindClose(handle);
    NorbCloseFile(&handle);
    return answer == ERROR_NO_MORE_FILES && matches == 1 ? found : CString();
}

void CTelvaSession::DropErrorFileRows(const CString& source, const CString& dest) {
    // A deletion writes to the table's database even when it finds nothing, and almost every
    // file that goes over never failed: the table's count is looked at first. The table keeps
    // that count through each of its own writes, and no one else writes it, so a row written
    // there is never missed; asking the database for it cost one transaction a file.
    Lock();
    if (m_ErrorFileDB.bInUse && m_pErrorFileTable && m_pErrorFileTable->GetCachedRecordNumber(false) > 0) {
        m_pErrorFileTable->DeleteRecordByInfo(source, nullptr);
        m_pErrorFileTable->DeleteRecordByInfo(dest, nullptr);
    }
    Unlock();
}

void CTelvaSession::RecordFileResult(CBackJob* pJob, DWORD dwStatus, int nVerdict, int nChangeKind,
                                     BOOL bMove, LONG* pbAbort) {
    if (!pJob)
        return;
    const UINT code = pJob->m_dwProgressCode;
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    const CString source = pJob->GetCurrentPath(0);
    const CString dest = pJob->GetCurrentPath(2);
    const int category = MapSyncErrorType(dwStatus);

    Lock();
    const CString pendingPath = pJob->m_strPendingPath;
    const int pendingFrom = pJob->m_nPendingUpdateFrom;
    pJob->m_strPendingPath.Empty();
    pJob->m_strPendingPath2.Empty();
    pJob->m_nPendingUpdateFrom = 0;
    Unlock();

    if (dwStatus == 0 && (code == NORB_COPY_FILE_COMPLETE || code == 80 ||
                          code == NORB_RENAME_FILE_COMPLETE || code == NORB_REMOVE_FILE_COMPLETE))
        DropErrorFileRows(source, dest);

    int mode = nChangeKind == 4 ? 2 : nChangeKind;
    const bool fileCode = code == NORB_COPY_FILE_ENTER || code == NORB_REMOVE_FILE_ENTER ||
                          code == NORB_RENAME_FILE_ENTER || code == 72 || code == NORB_COPY_FILE_COMPLETE ||
                          code == NORB_REMOVE_FILE_COMPLETE || code == NORB_RENAME_FILE_COMPLETE ||
                          code == 80;
    const bool copyCode = code == NORB_COPY_FILE_ENTER || code == NORB_RENAME_FILE_ENTER ||
                          code == NORB_COPY_FILE_COMPLETE || code == NORB_RENAME_FILE_COMPLETE;
    if (category != 0 && fileCode) {
        const bool inCache = pJob->HasPathInfo5() && !pJob->GetCurrentPath(4).IsEmpty();
        const SyncPathInfo* tree = inCache ? pJob->GetPathInfo5() : pJob->ReportDest();
        BOOL present = FALSE;
        NorbIsPathPresent(tree->hConnection, tree->nPathType, inCache ? pJob->GetCurrentPath(4) : dest, FALSE,
                          TRUE, m_strSlaveID, nullptr, &present);
        mode = present ? (copyCode ? 2 : 3) : (copyCode ? 1 : 0);
        // A failure of a file whose two sides already agree changed nothing.
        if (mode == 2 && !pJob->m_bHydrated && InSyncAfterAll(pJob, pbAbort))
            mode = 0;
    }

    const auto inTeamFolder = [this](const CString& path) {
        return IsSharedTeamFolder(path, FALSE) != FALSE;
    };
    const CString server = m_pConnection ? m_pConnection->GetServerName() : CString();
    const auto fromText = [](int from) {
        return from == 1 ? L"Local" : from == 2 ? L"NAS" : from == 3 ? L"Client" : L"Unknown";
    };
    const auto record = [&](const CString& path, LPCWSTR oldPath, LPCWSTR nasPath, int operation, int from) {
        if (m_pMainDlg && !path.IsEmpty())
            m_pMainDlg->AddFileUpdateRecord(this, path, oldPath, operation, from, category, nasPath);
    };

    // A removal waiting for its move that this report does not take as its old path is a
    // removal after all: it is written out, never dropped.
    const auto writePending = [&] {
        if (pendingPath.IsEmpty())
            return;
        record(pendingPath, nullptr, nullptr, category != 0 || inTeamFolder(pendingPath) ? 10 : 2,
               pendingFrom);
        if (category != 0)
            TELVA_LOG(
                TELVA_LOG_ERROR, L"[%s][%s][Sync] Sync file failed(path=%s)(Update from=%s)(error=%s)",
                server, m_strShareFolderPath, pendingPath, fromText(pendingFrom),
                TelvaUtils::GetSyncErrorText(category, m_pConnection ? m_pConnection->GetConnectionID() : 0));
    };
    if (nVerdict == NORB_SYNC_EQUAL || (dwStatus != 0 && category == 0)) {
        writePending();
        return;
    }

    const DWORD high = static_cast<DWORD>(pJob->ReportFlags() >> 32);
    const bool local = (code == NORB_COPY_FILE_COMPLETE && (low & 0x40000)) || mode == 3
                           ? !m_strLocalRootPath.IsEmpty() && PrefixNoCase(dest, m_strLocalRootPath)
                           : (low & NORB_JOB_TO_LOCAL) != 0;
    const CString path = local ? dest : source;
    const CString other = local ? source : dest;
    const int from = local ? (pJob->m_bFromPeer ? 3 : 2) : 1;
    const bool done = dwStatus == 0;
    const LONGLONG size = pJob->m_Progress.llFileSize;
    const bool specialChars = m_pConnection && m_pConnection->IsSpecialCharFileEnabled();
    const bool movedHere = copyCode && mode == 1 &&
                           (code == NORB_RENAME_FILE_ENTER || code == NORB_RENAME_FILE_COMPLETE) &&
                           !pendingPath.IsEmpty();
    const auto clearCloudError = [&] {
        if (m_bUseSpaceSaving && category == 0)
            vcf::RemoveErrorStatus(path, static_cast<DWORD>(m_bCloudErrorTypeVersion));
    };
    // The quota figures follow the NAS side's bytes; the connection takes its own lock.
    const auto bookQuota = [&](LONGLONG bytes, BOOL added) {
        if (m_pConnection && bytes > 0)
            m_pConnection->UpdateQuotaUsage(bytes, added, m_strShareFolderAlias);
    };
    const auto count = [&](UINT SyncSummaryRecord::*counter) {
        Lock();
        ++(m_SyncSummary.*counter);
        m_SyncSummary.strLastPath = path;
        if (counter == &SyncSummaryRecord::unDownloadedFiles && pJob->m_bFromPeer)
            ++m_SyncSummary.unLanDownloadedFiles;
        Unlock();
    };
    if (!movedHere)
        writePending();
    if (copyCode && mode == 1) {
        if (done && local)
            count(&SyncSummaryRecord::unDownloadedFiles);
        if (movedHere) {
            record(path, pendingPath, other, bMove ? 8 : 3, from);
            if (specialChars) {
                UpdateSpecialCharFileRecord(pendingPath, 1, 1);
                UpdateSpecialCharFileRecord(path, 1, 0);
            }
        } else {
            record(path, nullptr, other, 1, from);
            if (done && !local)
                bookQuota(size, TRUE);
            if (done && local && specialChars)
                UpdateSpecialCharFileRecord(path, 1, 0);
            clearCloudError();
        }
    } else if (copyCode && mode == 2) {
        if (done && local)
            count(&SyncSummaryRecord::unModifiedDownloadedFiles);
        // The job's own kind decides: the 0x4 a reversed entry carries marks its conversion
        // rows, not a conversion job, and its change is still the user's to see.
        if (!((pJob->m_ullFlags >> 32) & 0x107)) {
            record(path, nullptr, other, 4, from);
            clearCloudError();
        } else if (pJob->m_bHydrated) {
            record(path, nullptr, other, 13, 1);
        }
        // A conversion that reached the file settles its row.
        const LONGLONG trigger = (high & 0x1) ? 1 : (high & 0x2) ? 2 : (high & 0x4) ? 4 : 0;
        if (trigger != 0 && !(trigger == 2 && (high & 0x800)) && m_pConvertFileTable) {
            const CString localPath = PrefixNoCase(source, m_strLocalRootPath) ? source : dest;
            const LONGLONG rowTrigger = trigger << 32;
            m_pConvertFileTable->DeleteRecordByPath(localPath, FALSE, &rowTrigger);
        }
        // A changed file books only the change of its size.
        if (done && !local && pJob->m_llPreviousSize >= 0)
            bookQuota(size > pJob->m_llPreviousSize ? size - pJob->m_llPreviousSize
                                                    : pJob->m_llPreviousSize - size,
                      size > pJob->m_llPreviousSize);
    } else if (mode == 3 && (code == 80 || code == 72)) {
        if (done && local)
            count(&SyncSummaryRecord::unDeletedLocalFiles);
        // The first half of a move: the next report of the job decides what it was.
        Lock();
        pJob->m_strPendingPath = path;
        pJob->m_nPendingUpdateFrom = from;
        Unlock();
    } else if (mode == 3 && (code == NORB_REMOVE_FILE_COMPLETE || code == NORB_REMOVE_FILE_ENTER)) {
        if (done && local)
            count(&SyncSummaryRecord::unDeletedLocalFiles);
        const CString nasSide = !m_strNasRootPath.IsEmpty() && source.Find(m_strNasRootPath) == 0 ? source
                                : !m_strNasRootPath.IsEmpty() && dest.Find(m_strNasRootPath) == 0 ? dest
                                                                                                  : other;
        record(path, nullptr, nasSide, category != 0 || (done && inTeamFolder(path)) ? 10 : 2, from);
        if (specialChars)
            UpdateSpecialCharFileRecord(path, 1, 1);
        if (!local && category == 0)
            bookQuota(size, FALSE);
    }
    if (category != 0)
        TELVA_LOG(
            TELVA_LOG_ERROR, L"[%s][%s][Sync] Sync file failed(path=%s)(Update from=%s)(error=%s)", server,
            m_strShareFolderPath, path, fromText(from),
            TelvaUtils::GetSyncErrorText(category, m_pConnection ? m_pConnection->GetConnectionID() : 0));
}

bool CTelvaSession::PinListedFile(const CString& path) {
    TelvaUtils::SetPinState(1, path);
    DWORD state = 0;
    return TelvaUtils::GetPlaceholderState(&state, nullptr, path)
               ? state == 1
               : TelvaUtils::ConvertToCloudFile(FALSE, 1, path) == 0;
}

void CTelvaSession::ApplyOfficePinRule(CBackJob* pJob) {
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    if ((low & 0xE000) || !m_bUseSpaceSaving)
        return;
    const CString source = pJob->GetCurrentPath(0);
    const CString view = pJob->GetCurrentPath(1);
    const bool sourceLocal = GetRootPathInfo(source) == &m_MonitoredPathInfo;
    CString local;
    if (low & NORB_JOB_TO_LOCAL) {
        const CString dest = pJob->GetCurrentPath(2);
        if (GetRootPathInfo(dest) == &m_MonitoredPathInfo)
            local = dest;
    } else if (sourceLocal) {
        local = source;
    }
    if (local.IsEmpty() || !TelvaUtils::IsOfficeFile(local))
        return;
    const DWORD localAttributes = GetFileAttributesW(local);
    const DWORD viewAttributes = view.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(view);
    if (localAttributes != INVALID_FILE_ATTRIBUTES && viewAttributes != INVALID_FILE_ATTRIBUTES) {
        const bool pinned =
            (localAttributes & FILE_ATTRIBUTE_PINNED) && !(localAttributes & FILE_ATTRIBUTE_UNPINNED);
        Lock();
        const bool listed =
            TelvaUtils::IsPathUnderListItem(local, &m_MSPinnedFilePathList, FALSE, FALSE, FALSE);
        Unlock();
        if (pinned || listed) {
            // The view entry remembers the pin, so freeing space later leaves the file whole.
            if (!(viewAttributes & FILE_ATTRIBUTE_PINNED))
                SetFileAttributesW(view, viewAttributes | FILE_ATTRIBUTE_PINNED);
            if (listed) {
                Lock();
                const bool done = PinListedFile(local);
                if (done)
                    TelvaUtils::IsPathUnderListItem(local, &m_MSPinnedFilePathList, TRUE, FALSE, FALSE);
                Unlock();
                if (done)
                    NotifyPathChanged(local, TRUE);
            }
        } else if (viewAttributes & FILE_ATTRIBUTE_PINNED) {
            SetFileAttributesW(view, viewAttributes & ~FILE_ATTRIBUTE_PINNED);
        }
    }
    // Uploads of the two older formats are noted for a later look (the list is emptied when
    // the pair stops).
    if (sourceLocal && (EndsWithNoCase(local, L".ppt") || EndsWithNoCase(local, L".xls"))) {
        Lock();
        if (!TelvaUtils::IsPathRelatedToList(local, &m_MSRecheckFilePathList, FALSE, FALSE, FALSE, FALSE))
            m_MSRecheckFilePathList.push_back(local);
        Unlock();
    }
}

void CTelvaSession::AddCaseConflictPath(const CString& nasPath) {
    if (nasPath.IsEmpty())
        return;
    const WCHAR nasSep = SeparatorOf(m_DestPathInfo);
    const CString path = WithoutTrailing(nasPath, nasSep);
    Lock();
    const bool known = std::any_of(m_CaseConflictPathList.begin(), m_CaseConflictPathList.end(),
                                   [&](const CString& entry) { return IsAtOrBelow(path, entry, nasSep); });
    if (!known)
        m_CaseConflictPathList.push_back(path);
    Unlock();
    UpdateStatus(TRUE);
}

void CTelvaSession::SettleCaseMismatch(CBackJob* pJob, LONG* pbAbort) {
    const auto rootLength = [](const SyncPathInfo* tree) {
        return static_cast<int>(wcslen(tree->szConnectPath));
    };
    const auto present = [&](const SyncPathInfo* tree, const CString& path) {
        BOOL found = FALSE;
        return !path.IsEmpty() &&
               NorbIsPathPresent(tree->hConnection, tree->nPathType, path, FALSE, TRUE, GetSlaveID(), pbAbort,
                                 &found) == 0 &&
               found;
    };
    const auto deleteCache = [&](const SyncPathInfo* cache, const CString& path) {
        if (NorbDeleteFileByPath(cache->hConnection, path, FALSE, GetSlaveID(), pbAbort) == 0)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::FileCompleteAction(%s) delete cache(strTemp=%s)",
                      GetSessionName(), path);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::FileCompleteAction(%s) delete cache(%s) failed",
                      GetSessionName(), path);
    };
    const CString source = pJob->GetCurrentPath(0);
    const CString dest = pJob->GetCurrentPath(2);
    const CString srcCache = pJob->GetCurrentPath(3);
    const CString destCache = pJob->GetCurrentPath(4);
    CString onDisk;

    // An upload against the NAS mirror: the mirror's name is what the NAS had.
    if (pJob->HasPathInfo5() && !destCache.IsEmpty()) {
        const SyncPathInfo* cache = pJob->GetPathInfo5();
        const bool differs = TelvaUtils::CheckCaseDisMatch(destCache, onDisk);
        const CString nas =
            TranslateBackDir(differs ? onDisk : destCache, rootLength(cache),
                             CString(m_DestPathInfo.szConnectPath), m_DestPathInfo.hConnection, 0);
        if (present(&m_DestPathInfo, nas)) {
            AddCaseConflictPath(nas);
        } else if (differs) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::FileCompleteAction(%s) (strDestPath=%s) not exist, delete cache(%s)",
                      GetSessionName(), nas, onDisk);
            deleteCache(cache, onDisk);
        }
        return;
    }

    // A download into the local folder: the name on disk and the name the job carries are
    // looked up in the source tree, level by level from where they part.
    if (GetRootPathInfo(dest) != &m_MonitoredPathInfo)
        return;
    const CString reported = TelvaUtils::CheckCaseDisMatch(dest, onDisk) ? dest
                             : !srcCache.IsEmpty() && TelvaUtils::CheckCaseDisMatch(srcCache, onDisk)
                                 ? srcCache
                                 : CString();
    CString jobLevel, diskLevel;
    if (reported.IsEmpty() || !TelvaUtils::GetCommonPathPart(reported, onDisk, jobLevel, diskLevel))
        return;
    // The NAS respelt the pair's own file here in letter case (its download under the new
    // spelling met the file under the old one): the NAS's spelling is taken here, and the
    // rename's look at the file under it brings the NAS's bytes down. Listed as a case
    // conflict, the NAS's file went to a copy of a case conflict on both sides.
    if (reported == dest && !TelvaUtils::IsFolderHere(onDisk) &&
        TakeNasRespellingOfOwnFile(onDisk, dest, source, pbAbort)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::FileCompleteAction(%s) the NAS respelt the file(%s)(%s)",
                  GetSessionName(), onDisk, source);
        return;
    }
    const SyncPathInfo* reportedTree = reported == dest ? &m_MonitoredPathInfo : pJob->GetPathInfo4();
    const SyncPathInfo* src = GetRootPathInfo(source);
    const SyncPathInfo* sourceCache = pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr;
    if (!src || !reportedTree)
        return;
    for (const CString& level : {jobLevel, diskLevel}) {
        const CString inSource = TranslateBackDir(level, rootLength(reportedTree),
                                                  CString(src->szConnectPath), src->hConnection, 0);
        if (present(src, inSource)) {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaSession::FileCompleteAction(%s) Add in m_CaseConflictPathList(strOriSrcPath=%s)",
                GetSessionName(), inSource);
            AddCaseConflictPath(inSource);
        } else if (sourceCache && reportedTree != sourceCache) {
            // The mirror still lists a name the source no longer holds.
            const CString stale =
                TranslateBackDir(level, rootLength(reportedTree), CString(sourceCache->szConnectPath),
                                 sourceCache->hConnection, 0);
            if (present(sourceCache, stale))
                deleteCache(sourceCache, stale);
        }
    }
}

bool CTelvaSession::InSyncAfterAll(CBackJob* pJob, LONG* pbAbort) {
    const auto at = [](const SyncPathInfo* tree, const CString& path) {
        auto record = std::make_unique<SyncPathInfo>(*tree);
        SetSyncPathText(record->szPath, path);
        return record;
    };
    auto src = at(pJob->ReportSrc(), pJob->GetCurrentPath(0));
    auto dest = at(pJob->ReportDest(), pJob->GetCurrentPath(2));
    std::unique_ptr<SyncPathInfo> view;
    if ((pJob->m_ullFlags & NORB_JOB_VIEW) && !pJob->GetCurrentPath(1).IsEmpty())
        view = at(pJob->ViewBlock(), pJob->GetCurrentPath(1));
    DWORD error = 0;
    return GetSyncStatus(src.get(), nullptr, view.get(), dest.get(), nullptr, nullptr, nullptr, &error,
                         pbAbort) == 1;
}
