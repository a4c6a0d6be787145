// The engine's verdict on one compared entry of a scan: the work it asks for (a sync action
// into the queue of its direction, a conflict row, a smart-delete archive entry, a case
// conflict, an online-only placeholder instead of a transfer) and the view marks that drive
// the overlays. Reports that carry an error or leave the entry alone go on in
// TelvaSessionScanErrors.cpp.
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

namespace {

constexpr DWORD kQuietMask = 0xE000;
constexpr DWORD kShareAll = 7;

CString RootOf(const SyncPathInfo* record) {
    return record ? CString(record->szConnectPath) : CString();
}

int RootLength(const SyncPathInfo* record) {
    return record ? static_cast<int>(wcslen(record->szConnectPath)) : 0;
}

// The low word's activity-dialog kind and the high word's pin bits an action carries on.
LONGLONG BackupFlagsOf(DWORD low, DWORD high) {
    DWORD outLow = 0;
    for (DWORD bit : {0x2000u, 0x4000u, 0x8000u})
        if (low & bit) {
            outLow = bit;
            break;
        }
    DWORD outHigh = 0;
    if (high & 0x1)
        outHigh = 0x1;
    else if (high & 0x20)
        outHigh = 0x20;
    else if ((high & 0x4) && !(high & 0x10))
        outHigh = 0x4;
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(outHigh) << 32) | outLow);
}

} // namespace

int CTelvaSession::ScanCompleteAction(CBackJob* pJob, CTelvaSession* pSession, DWORD dwStatus,
                                      DWORD dwSyncStatus, BOOL bIsDir, const NorbProgressInfo* pProgress,
                                      int nUnused, SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                                      SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                                      SyncPathInfo* pDestCachePathInfo, LONG* pbAbort,
                                      int32_t* pnSpaceSavingMode, BOOL bEntriesWalked) {
    (void)nUnused;
    if (!pJob || !pSession)
        return NORB_PROGRESS_CONTINUE;
    CTelvaSession& s = *pSession;
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    const bool hasViewFlag = (low & NORB_JOB_VIEW) != 0;
    const bool quiet = (low & kQuietMask) != 0;
    const bool freeUpSpace = (high & 0x100) != 0;
    // Every entry of every scan reports here: the view path is read only where it is used,
    // and the destination only where the source is not the local side.
    const CString source = pJob->GetCurrentPath(0);
    if (!hasViewFlag)
        pViewPathInfo = nullptr;

    // The local-side path of the entry: whichever of source and destination lies in the
    // local folder.
    const CString localRoot(s.m_MonitoredPathInfo.szConnectPath);
    const WCHAR localSep = SeparatorOf(s.m_MonitoredPathInfo);
    const CString localWith = localRoot.IsEmpty() ? CString() : WithTrailing(localRoot, localSep);
    const auto inLocal = [&](const CString& path) {
        return !localRoot.IsEmpty() && !path.IsEmpty() &&
               (PrefixNoCase(path, localWith) ||
                path.CompareNoCase(WithoutTrailing(localRoot, localSep)) == 0);
    };
    const bool sourceLocal = inLocal(source);
    const CString dest = sourceLocal ? CString() : pJob->GetCurrentPath(2);
    const CString localSide = sourceLocal ? source : inLocal(dest) ? dest : CString();
    if (!bIsDir && !quiet && !freeUpSpace)
        s.ApplyOfficePinRule(pJob);

    // The placeholder check of a folder the job scans from its top is done once it is
    // reported: the folder-enter filter finds the marker next time.
    const CString view =
        bIsDir && (high & 0x18) == 0x18 && pViewPathInfo ? pJob->GetCurrentPath(1) : CString();
    if (bIsDir && (high & 0x18) == 0x18 && pViewPathInfo && !view.IsEmpty() && pSrcPathInfo &&
        s.GetRootPathInfo(source) == &s.m_MonitoredPathInfo &&
        WithoutTrailing(source, localSep) == WithoutTrailing(CString(pSrcPathInfo->szPath), localSep)) {
        const WCHAR viewSep = SeparatorOf(*pViewPathInfo);
        const CString telva = JoinPath(WithoutTrailing(view, viewSep), viewSep, L".telva");
        HANDLE file = nullptr;
        if (NorbOpenFile(telva, pViewPathInfo->nPathType, 0, kShareAll, OPEN_ALWAYS, 0,
                         pViewPathInfo->hConnection, TRUE, FALSE, nullptr, pbAbort, &file) == 0) {
            NorbCloseFile(&file);
            if (NorbOpenFile(JoinPath(telva, viewSep, L".checked"), pViewPathInfo->nPathType, 0, kShareAll,
                             OPEN_ALWAYS, 0, pViewPathInfo->hConnection, FALSE, FALSE, nullptr, pbAbort,
                             &file) == 0)
                NorbCloseFile(&file);
        }
    }

    // An item in step whose name was changed in letter case only on the PC. So too one that
    // only the NAS changed since: the rename takes the NAS's file along, and the NAS's log of
    // it has the change looked at under the new name. Left for the NAS's side alone, a change
    // whose log entry was read before the program stopped never came down, met there by a name
    // in another case, and the rename never went up.
    if (dwStatus == 0 && (dwSyncStatus == NORB_SYNC_EQUAL || dwSyncStatus == NORB_SYNC_DEFERRED) &&
        sourceLocal && hasViewFlag && !quiet && !freeUpSpace && !(low & (NORB_FIX_CACHE | NORB_JOB_TO_LOCAL)))
        s.QueueCaseOnlyRename(pJob, bIsDir, pViewPathInfo, pDestPathInfo, pDestCachePathInfo,
                              dwSyncStatus == NORB_SYNC_DEFERRED);

    // An item both trees answered for, or one gone from its tree, ends its count of scans
    // asked again without an answer.
    if (dwStatus == 0 || dwStatus == ERROR_FILE_NOT_FOUND || dwStatus == ERROR_PATH_NOT_FOUND)
        s.NoteUnansweredScan(source, true);
    bool viewChanged = false;
    if (dwStatus != 0 || dwSyncStatus == NORB_SYNC_UNKNOWN || dwSyncStatus == NORB_SYNC_DEFERRED) {
        viewChanged = s.ScanCompleteOtherReport(pJob, dwStatus, dwSyncStatus, bIsDir, pProgress, pSrcPathInfo,
                                                pViewPathInfo, pDestPathInfo, pSrcCachePathInfo,
                                                pDestCachePathInfo, pbAbort, pnSpaceSavingMode);
    } else {
        viewChanged = s.ScanCompleteWork(pJob, dwSyncStatus, bIsDir, pSrcPathInfo, pViewPathInfo,
                                         pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo, pbAbort,
                                         pnSpaceSavingMode, localSide, quiet, freeUpSpace, bEntriesWalked);
    }

    // The overlay of the entry in the local folder follows its marks (placeholders show
    // their own state).
    if (viewChanged && (bIsDir || !(low & 0x1)) && !s.m_bUseSpaceSaving) {
        const bool localIsDest = pDestPathInfo &&
                                 pDestPathInfo->hConnection == s.m_MonitoredPathInfo.hConnection &&
                                 RootOf(pDestPathInfo) == localRoot;
        s.RefreshLocalOverlay(localIsDest ? pJob->GetCurrentPath(2) : source, 1, nullptr);
    }
    return NORB_PROGRESS_CONTINUE;
}

BOOL CTelvaSession::ScanCompleteWork(CBackJob* pJob, DWORD dwSyncStatus, BOOL bIsDir,
                                     SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                                     SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                                     SyncPathInfo* pDestCachePathInfo, LONG* pbAbort,
                                     int32_t* pnSpaceSavingMode, const CString& localSide, bool quiet,
                                     bool freeUpSpace, BOOL bEntriesWalked) {
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    const bool fixCache = (low & NORB_FIX_CACHE) != 0;
    const bool downloadJob = (low & NORB_JOB_TO_LOCAL) != 0;
    const bool hasView = pViewPathInfo != nullptr;

    // Nothing is queued while the pair stops, nor by a free-up-space pass: the entry is
    // simply not in sync yet.
    if (freeUpSpace || CheckStopAction(0)) {
        if (!localSide.IsEmpty())
            vcf::SetInSyncStateByPath(localSide, 0);
        return FALSE;
    }
    // Only these verdicts leave work or marks; an entry in step (most of a scan) needs none
    // of the entry's paths.
    if (dwSyncStatus != NORB_SYNC_CONFLICT && dwSyncStatus != NORB_SYNC_REMOVE &&
        dwSyncStatus != NORB_SYNC_TRANSFER && dwSyncStatus != NORB_SYNC_COPY)
        return FALSE;
    CString source = pJob->GetCurrentPath(0);
    const CString view = pJob->GetCurrentPath(1);
    const CString dest = pJob->GetCurrentPath(2);
    const CString srcCache = pJob->GetCurrentPath(3);
    const CString destCache = pJob->GetCurrentPath(4);
    if (source.IsEmpty() || !pSrcPathInfo || !pDestPathInfo || ((low & NORB_JOB_VIEW) && !pViewPathInfo))
        return FALSE;

    const int viewRoot = RootLength(pViewPathInfo);
    const auto markOf = [&](const CString& root) {
        return hasView && !view.IsEmpty()
                   ? TranslateBackDir(view, viewRoot, root, pViewPathInfo->hConnection, 0)
                   : CString();
    };
    const auto viewPresent = [&](const CString& path, BOOL isDir, bool* present) {
        BOOL answer = FALSE;
        const bool asked =
            !path.IsEmpty() && NorbIsPathPresent(pViewPathInfo->hConnection, pViewPathInfo->nPathType, path,
                                                 isDir, TRUE, L"", pbAbort, &answer) == 0;
        *present = asked && answer;
        return asked;
    };
    const auto markSynchronizing = [&] {
        if (!hasView || view.IsEmpty())
            return false;
        if (!UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, bIsDir))
            return false;
        return true;
    };

    // A conflict: both sides changed since the view record.
    if (dwSyncStatus == NORB_SYNC_CONFLICT) {
        ConflictFileRecord row{};
        if (fixCache) {
            row.SrcPathInfo = m_DestPathInfo;
            SetSyncPathText(row.SrcPathInfo.szPath,
                            TranslateBackDir(source, RootLength(pSrcPathInfo), RootOf(&m_DestPathInfo),
                                             m_DestPathInfo.hConnection, 0));
            row.SrcCachePathInfo = *pSrcPathInfo;
            SetSyncPathText(row.SrcCachePathInfo.szPath, source);
            row.bUseSrcCache = TRUE;
        } else {
            row.SrcPathInfo = *pSrcPathInfo;
            SetSyncPathText(row.SrcPathInfo.szPath, source);
            if (pSrcCachePathInfo) {
                row.SrcCachePathInfo = *pSrcCachePathInfo;
                SetSyncPathText(row.SrcCachePathInfo.szPath, srcCache);
                row.bUseSrcCache = TRUE;
            }
            if (pDestCachePathInfo) {
                row.DestCachePathInfo = *pDestCachePathInfo;
                SetSyncPathText(row.DestCachePathInfo.szPath, destCache);
                row.bUseDestCache = TRUE;
            }
        }
        if (pViewPathInfo) {
            row.ViewPathInfo = *pViewPathInfo;
            SetSyncPathText(row.ViewPathInfo.szPath, view);
        }
        row.DestPathInfo = *pDestPathInfo;
        SetSyncPathText(row.DestPathInfo.szPath, dest);
        row.UpdateView = hasView;
        // The policy's winner is told by the side the scan compared from.
        row.IsDuringRestore = fixCache || downloadJob ? TRUE : FALSE;
        row.SyncType = downloadJob ? 2 : 1;
        RecordConflict(row);
        if (markSynchronizing()) {
            UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, bIsDir);
            UpdateView(&m_ViewPathInfo, view, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, bIsDir);
        }
        return TRUE;
    }

    int direction = downloadJob ? 2 : 1;
    if (!downloadJob && dwSyncStatus == NORB_SYNC_REMOVE && (low & 0x200) && (low & 0x800))
        direction = 2;

    // Missing here, from a look at the NAS's side: removed here only while the local folder
    // was watched and there all the time the job ran. Otherwise nothing is removed on the NAS;
    // a later look decides once the folder is back.
    if (dwSyncStatus == NORB_SYNC_REMOVE && downloadJob && !fixCache &&
        GetRootPathInfo(dest) == &m_MonitoredPathInfo && MissedHereIsUnsure(pJob)) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::ScanCompleteAction(%s) the local folder was away during the look, kept(%s)",
            GetSessionName(), dest);
        return FALSE;
    }

    // An ignored error inside a folder blocks the folder's removal.
    if (dwSyncStatus == NORB_SYNC_REMOVE && direction == 2 && bIsDir && hasView) {
        const CString ignored = markOf(m_strErrorIgnoreMarkerPath);
        BOOL empty = TRUE;
        if (!ignored.IsEmpty() && IsFolderEmpty(&m_ViewPathInfo, ignored, nullptr, &empty) == 0 && !empty) {
            TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s)Dir error ignore=%s\n)", GetSessionName(),
                      ignored);
            return FALSE;
        }
    }

    // The engine carries the entry in this job: it is synchronising now, unless an error
    // mark says otherwise.
    if (dwSyncStatus == NORB_SYNC_TRANSFER) {
        bool present = false;
        const CString error = markOf(m_strErrorMarkerPath);
        const bool asked = hasView && viewPresent(error, FALSE, &present);
        if (!(asked && present) && markSynchronizing()) {
            UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, bIsDir);
            return TRUE;
        }
        return FALSE;
    }
    if (dwSyncStatus != NORB_SYNC_COPY && dwSyncStatus != NORB_SYNC_REMOVE)
        return FALSE;

    // A name whose letter case differs between the trees is the user's to settle.
    const auto caseConflict = [&](const SyncPathInfo* sourceRecord) {
        CString nasPath = source;
        if (sourceRecord && sourceRecord != &m_DestPathInfo)
            nasPath = TranslateBackDir(source, RootLength(sourceRecord), RootOf(&m_DestPathInfo),
                                       m_DestPathInfo.hConnection, 0);
        AddCaseConflictPath(nasPath);
    };

    // The NAS renamed the pair's file in letter case alone (nasPath, the spelling the PC keeps;
    // mirrorSpelled, the NAS's new spelling in its mirror): the NAS's spelling is taken here.
    const auto tookNasSpelling = [&](const CString& nasPath, const CString& mirrorSpelled) {
        bool renamed = false;
        if (!nasPath.IsEmpty() && !mirrorSpelled.IsEmpty())
            TakeNasSpellingHere(m_DestPathInfo, nasPath, mirrorSpelled, FALSE, &renamed);
        return renamed;
    };

    CString storedCase;
    if (dwSyncStatus == NORB_SYNC_REMOVE && direction == 2 && !quiet && GetDeleteMode() == 2 &&
        !(low & 0x80000000)) {
        // Archived for the smart-delete centre instead of removed. An entry that cannot be
        // written leaves the NAS copy alone too: the next scan reports the deletion again.
        if (!AddArchivePath(view, bIsDir))
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ScanCompleteAction(%s) not archived, kept(%s)",
                      GetSessionName(), dest);
        return FALSE;
    }
    if (dwSyncStatus == NORB_SYNC_COPY) {
        if (direction == 1 && pDestCachePathInfo && !destCache.IsEmpty()) {
            if (TelvaUtils::CheckCaseDisMatch(destCache, storedCase)) {
                TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s) CaseDisMatch(tszDestCachePath=%s)",
                          GetSessionName(), destCache);
                // The pair's file changed here while the NAS renamed it in letter case alone:
                // its record is still of the spelling here, and the NAS's mirror holds the
                // NAS's. The NAS's spelling is taken here as its rename's log brings it, and
                // the rename's look at the file under the new name sends the change up there,
                // or meets the NAS's own change as a conflict. A file here with no record of
                // its spelling is another item than the NAS's: the user settles the two.
                bool recorded = false;
                if (!bIsDir && !fixCache && GetRootPathInfo(source) == &m_MonitoredPathInfo &&
                    GetRootPathInfo(destCache) == &m_DestCachePathInfo &&
                    viewPresent(view, FALSE, &recorded) && recorded &&
                    tookNasSpelling(TranslateBackDir(source, RootLength(pSrcPathInfo),
                                                     RootOf(&m_DestPathInfo), m_DestPathInfo.hConnection, 0),
                                    storedCase))
                    return FALSE;
                caseConflict(pSrcPathInfo);
                return FALSE;
            }
        } else if (direction == 1 && hasView && !view.IsEmpty()) {
            if (TelvaUtils::CheckCaseDisMatch(view, storedCase)) {
                CString nas = TranslateBackDir(storedCase, viewRoot, RootOf(&m_DestPathInfo),
                                               m_DestPathInfo.hConnection, 0);
                if (!bIsDir && EndsWithNoCase(nas, L".file"))
                    nas = nas.Left(nas.GetLength() - 5);
                BOOL present = FALSE;
                if (!nas.IsEmpty() &&
                    NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nas, bIsDir, TRUE,
                                      GetSlaveID(), pbAbort, &present) == 0 &&
                    present) {
                    TELVA_LOG(0x20,
                              L"CTelvaSession::ScanCompleteAction(%s) "
                              L"CaseDisMatch(tszViewPath=%s)(tszLongPath=%s)(tszDestPath=%s)",
                              GetSessionName(), view, storedCase, nas);
                    caseConflict(pSrcPathInfo);
                    return FALSE;
                }
            }
        } else if (direction == 2 && TelvaUtils::CheckCaseDisMatch(dest, storedCase)) {
            TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s) CaseDisMatch(tszDestPath=%s)",
                      GetSessionName(), dest);
            // The NAS's file under a new spelling of the name of the pair's file here, which the
            // NAS no longer holds under the spelling here: the NAS respelt the file, and a look
            // at its folder (one its own rename in case brought here) met the new spelling
            // before the file's rename or its removal and addition from the NAS's log came
            // down. Taken for two files, the NAS's went to a copy of a case conflict and the
            // pair's file here was removed. It is the pair's file when its record names the
            // spelling here, or the NAS's log says so: its rename of the file queued here, or
            // its removal of the spelling here waiting for a move. The rename here then looks
            // at the file under the new name, and a change of the NAS's comes down. Two files
            // the NAS holds side by side stay the user's to settle.
            if (!bIsDir && !fixCache && TakeNasRespellingOfOwnFile(storedCase, dest, source, pbAbort))
                return FALSE;
            caseConflict(pSrcPathInfo);
            return FALSE;
        }
    } else if (direction == 2) {
        if (TelvaUtils::CheckCaseDisMatch(dest, storedCase)) {
            caseConflict(GetRootPathInfo(source));
            return FALSE;
        }
        WarnRecycleBinIfDue();
    }

    // The queue and table of the action.
    const bool folderFirst = direction == 2 && bIsDir && dwSyncStatus == NORB_SYNC_COPY && (low & 0x2000000);
    CFileActionQueue& queue = folderFirst      ? m_SyncDownloadFolderActQue
                              : direction == 2 ? m_SyncDownloadFileActQue
                                               : m_SyncUploadFileActQue;
    CTelvaSyncFileLogTable* table = folderFirst      ? m_pDownloadFolderActionTable
                                    : direction == 2 ? m_pDownloadActionTable
                                                     : m_pUploadActionTable;

    CString nasOfFixCache;
    if (fixCache)
        nasOfFixCache = TranslateBackDir(source, RootLength(pSrcPathInfo), RootOf(&m_DestPathInfo),
                                         m_DestPathInfo.hConnection, 0);
    // A folder the other side lacks goes over whole, as an added folder copied with all it
    // holds, when no scan compares its entries: a folder made alone would stay empty. Where
    // a job walks them, each one comes with its own action and the folder is only made.
    const bool wholeFolder = bIsDir && dwSyncStatus == NORB_SYNC_COPY && !bEntriesWalked;
    const DWORD code = wholeFolder                      ? FILE_ACTION_ADDED
                       : dwSyncStatus == NORB_SYNC_COPY ? FILE_ACTION_MODIFIED
                                                        : FILE_ACTION_REMOVED;
    const CString actionPath = dwSyncStatus == NORB_SYNC_COPY ? (fixCache ? nasOfFixCache : source) : dest;
    if (actionPath.IsEmpty())
        return FALSE;
    // An item here that the NAS's mirror no longer holds because a move of the NAS's, queued
    // or under way, took it elsewhere: that move carries it. Removed here, the folder went
    // while its move was carried, and the files it held with it.
    if (dwSyncStatus == NORB_SYNC_REMOVE && !fixCache && !dest.IsEmpty() &&
        GetRootPathInfo(source) == &m_MonitoredPathInfo && IsNasMoveTakingAway(dest, source)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanCompleteAction(%s) left to the NAS's move(%s)(%s)",
                  GetSessionName(), source, dest);
        return FALSE;
    }

    // An item gone from here that the pair's own removal of its folder took (one that failed
    // half way, its records still there): the scan that follows the failure finds it gone
    // here, and carried as the user's removal it took what the NAS holds at that place now,
    // another device's folder made again there.
    if (dwSyncStatus == NORB_SYNC_REMOVE && GetRootPathInfo(actionPath) == &m_MonitoredPathInfo &&
        IsOwnFolderRemovalReport(actionPath)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::ScanCompleteAction(%s) left to the pair's own removal(%s)",
                  GetSessionName(), actionPath);
        return FALSE;
    }

    CheckQueuedMemory(L"ScanCompleteAction", FALSE);

    const bool restoreCandidate = !bIsDir && dwSyncStatus == NORB_SYNC_REMOVE && downloadJob &&
                                  (high & 0x80) && IsCloudFileLibraryBound() && pnSpaceSavingMode &&
                                  *pnSpaceSavingMode != 0 &&
                                  GetRootPathInfo(actionPath) == &m_MonitoredPathInfo;

    // Work already queued or under way, or a folder the pair may not write.
    const BOOL relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    BOOL processing = FALSE, duplicate = FALSE, readOnly = FALSE;
    if (!relaunch) {
        processing = !bIsDir && IsProcessingFile(actionPath, static_cast<int>(code));
        if (!processing)
            duplicate = queue.IsDuplicate(code, actionPath, CString(), &bIsDir) ||
                        (table && table->IsDuplicate(code, actionPath, CString(), &bIsDir));
        if (!processing && !duplicate && !restoreCandidate)
            readOnly = IsReadOnlyFolderSkipped(view, static_cast<int>(code), direction, bIsDir);
    }
    if (relaunch || processing || duplicate || readOnly) {
        TELVA_LOG(0x20,
                  L"CTelvaSession::ScanCompleteAction(%s) Skip "
                  L"action(%s)(m_bSlientRelaunch=%d)(bDuplicate=%d)(bProcessingFile=%d)(bIgnoreReadOnly=%d)",
                  GetSessionName(), source, relaunch, duplicate, processing, readOnly);
        return FALSE;
    }

    // The action and its context.
    auto action = std::make_unique<CFileAction>();
    auto context = std::make_unique<CActionContext>();
    action->Reset();
    context->Reset();
    action->Action = code;
    action->FileName = actionPath;
    action->IsProcessFolderFirst = folderFirst ? 1 : 0;
    action->IsDir = bIsDir;
    action->CopyDir = wholeFolder ? 1 : 0;
    context->CopyDir = wholeFolder ? 1 : 0;
    action->FileSize = dwSyncStatus == NORB_SYNC_COPY ? pJob->m_Progress.llFileSize : -1;
    SyncPathInfo* srcRoot = GetRootPathInfo(RootOf(pSrcPathInfo));
    SyncPathInfo* destRoot = GetRootPathInfo(RootOf(pDestPathInfo));
    if (!destRoot)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::ScanCompleteAction(%s)!pDestPathInfo (strPath=%s)(dwSyncStatus=%d)",
                  GetSessionName(), RootOf(pDestPathInfo), dwSyncStatus);
    if (dwSyncStatus == NORB_SYNC_COPY) {
        context->pSrcPathInfo = GetPathInfoSlot(fixCache ? &m_DestPathInfo : srcRoot);
        context->pDestPathInfo = GetPathInfoSlot(destRoot);
        if (!dest.IsEmpty())
            context->AryDestination.Add(dest);
    } else {
        context->pSrcPathInfo = GetPathInfoSlot(destRoot);
        context->pDestPathInfo = GetPathInfoSlot(fixCache ? &m_DestPathInfo : srcRoot);
        const CString other = fixCache ? nasOfFixCache : source;
        if (!other.IsEmpty())
            context->AryDestination.Add(other);
    }
    if (hasView) {
        context->pViewPathInfo = GetPathInfoSlot(GetRootPathInfo(RootOf(pViewPathInfo)));
        if (!view.IsEmpty())
            context->AryView.Add(view);
        context->UpdateView = 1;
    }
    context->IsDuringRestore = downloadJob ? 1 : 0;
    context->SyncType = direction;
    context->IsSyncAction = 1;
    context->IgnoreMultipartUpload = (low & 0x20000) ? 1 : 0;
    context->BackupFlags = static_cast<ULONGLONG>(BackupFlagsOf(low, high));
    if (downloadJob) {
        CString cachePath;
        SyncPathInfo* cacheRoot = nullptr;
        if (fixCache && !nasOfFixCache.IsEmpty()) {
            cachePath = source;
            cacheRoot = srcRoot;
        } else if (pJob->HasPathInfo4() && pSrcCachePathInfo && !srcCache.IsEmpty()) {
            cachePath = srcCache;
            cacheRoot = GetRootPathInfo(RootOf(pSrcCachePathInfo));
        }
        if (!cachePath.IsEmpty()) {
            if (dwSyncStatus == NORB_SYNC_COPY) {
                context->UseSrcCache = 1;
                context->pSrcCachePathInfo = GetPathInfoSlot(cacheRoot);
                action->CacheFileName = cachePath;
            } else {
                context->UseDestCache = 1;
                context->pDestCachePathInfo = GetPathInfoSlot(cacheRoot);
                context->AryDestCache.Add(cachePath);
            }
        }
    } else if (pJob->HasPathInfo5() && pDestCachePathInfo && !destCache.IsEmpty()) {
        SyncPathInfo* cacheRoot = GetRootPathInfo(RootOf(pDestCachePathInfo));
        if (dwSyncStatus == NORB_SYNC_COPY) {
            context->UseDestCache = 1;
            context->pDestCachePathInfo = GetPathInfoSlot(cacheRoot);
            context->AryDestCache.Add(destCache);
        } else {
            context->UseSrcCache = 1;
            context->pSrcCachePathInfo = GetPathInfoSlot(cacheRoot);
            action->CacheFileName = destCache;
        }
    }

    if (restoreCandidate) {
        RestoreAsPlaceholder(actionPath, context.get(), pbAbort);
        return FALSE;
    }

    // A new NAS file shown online only: its placeholder is made instead of a download.
    if (!bIsDir && dwSyncStatus == NORB_SYNC_COPY && downloadJob && IsCloudFileLibraryBound() &&
        pnSpaceSavingMode && *pnSpaceSavingMode == 2 && !(high & 0x400) && destRoot == &m_MonitoredPathInfo &&
        GetRootPathInfo(dest) == &m_MonitoredPathInfo) {
        BOOL localPresent = TRUE, viewPresentNow = TRUE;
        const bool localAsked =
            NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, dest, FALSE,
                              TRUE, L"", pbAbort, &localPresent) == 0;
        const bool viewAsked = !hasView || view.IsEmpty() ||
                               NorbIsPathPresent(pViewPathInfo->hConnection, pViewPathInfo->nPathType, view,
                                                 FALSE, TRUE, L"", pbAbort, &viewPresentNow) == 0;
        if (localAsked && viewAsked && !localPresent && (!hasView || view.IsEmpty() || !viewPresentNow)) {
            UnpinnedFileEntry entry;
            entry.strLocalPath = dest;
            entry.strViewPath = view;
            entry.strMirrorPath = action->CacheFileName;
            entry.strNasPath = TranslateBackDir(dest, RootLength(&m_MonitoredPathInfo),
                                                RootOf(&m_DestPathInfo), m_DestPathInfo.hConnection, 0);
            IncrementQueuedCount();
            // No worker drains a list of placeholders to make in this build: each is made
            // now, and a failure falls back to the download.
            if (CreateUnpinnedFile(entry)) {
                if (m_pMainDlg)
                    m_pMainDlg->SetTrayTextDirty();
                return FALSE;
            }
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ScanCompleteAction(%s) CreateUnpinnedFile failed(%s)(%s)",
                      GetSessionName(), entry.strLocalPath, entry.strNasPath);
        }
    }

    // Kept for the LAN peers below: the action belongs to its queue once stored.
    const CString cacheFileName = action->CacheFileName;
    const LONGLONG fileSize = pJob->m_Progress.llFileSize;

    // Into the table, else the queue.
    if (!StoreSyncAction(table, queue, action, context)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ScanCompleteAction(%s) InsertAtTail Failed(%s)(%d)",
                  GetSessionName(), source, GetLastError());
        action->pContext = nullptr;
        return FALSE;
    }

    IncrementQueuedCount();
    bool viewChanged = false;
    if (hasView && !view.IsEmpty()) {
        UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, bIsDir);
        for (const CString* root : {&m_strErrorMarkerPath, &m_strErrorIgnoreMarkerPath}) {
            bool present = false;
            if (viewPresent(markOf(*root), bIsDir, &present) && present) {
                UpdateView(&m_ViewPathInfo, view, *root, FILE_ACTION_REMOVED, bIsDir);
                viewChanged = true;
            }
        }
    }
    if (direction == 2) {
        if (m_hDownloadEvent)
            SetEvent(m_hDownloadEvent);
        // A file big enough to fetch from a peer: the peers of the LAN are asked now which
        // of them holds it, so that the download can go to one of them first.
        if (dwSyncStatus == NORB_SYNC_COPY)
            AskLanPeersForDownload(dest, pSrcPathInfo, pSrcCachePathInfo, cacheFileName, fileSize, CString());
    } else if (m_hUploadEvent) {
        SetEvent(m_hUploadEvent);
    }
    if (m_pMainDlg)
        m_pMainDlg->SetTrayTextDirty();
    return viewChanged;
}

bool CTelvaSession::MissedHereIsUnsure(const CBackJob* pJob) {
    if (m_localWatchBreaks.load() != pJob->m_ulOwnerMark || !m_bLocalRootFolder)
        return true;
    const DWORD root = GetFileAttributesW(m_MonitoredPathInfo.szPath);
    return root == INVALID_FILE_ATTRIBUTES || !(root & FILE_ATTRIBUTE_DIRECTORY);
}

void CTelvaSession::RestoreAsPlaceholder(const CString& localPath, CActionContext* context, LONG* pbAbort) {
    // A removal of the file, or of a folder above it, already waits for its upload: the
    // user deleted it here, so it is not brought back.
    if (m_pUploadActionTable) {
        const CString root = WithoutTrailing(CString(m_MonitoredPathInfo.szConnectPath), L'\\');
        CString path = localPath;
        BOOL isDir = FALSE;
        while (!path.IsEmpty() && path.CompareNoCase(root) != 0 && !(pbAbort && *pbAbort)) {
            if (m_pUploadActionTable->IsDuplicate(FILE_ACTION_REMOVED, path, CString(), &isDir)) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ScanCompleteAction(%s) !CreateCloudFile dupliate sync(%s)",
                          GetSessionName(), path);
                return;
            }
            path = ParentOf(path, L'\\');
            isDir = TRUE;
        }
    }
    if (context->AryDestination.GetSize() == 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::ScanCompleteAction(%s) Invalid pActionContect CreateCloudFile(%s)",
                  GetSessionName(), localPath);
        return;
    }
    // The removal's context runs from the local side to the NAS: the NAS file is read
    // through the context's destination, the record its path belongs to.
    SyncPathInfo* nas = GetPathInfoBySlot(context->pDestPathInfo);
    if (!nas)
        return;
    const CString nasPath = context->AryDestination.GetAt(0);
    auto info = std::make_unique<NorbFileInfo>();
    HANDLE file = nullptr;
    const int opened =
        NorbOpenFile3(nasPath, nas->nPathType, 0, kShareAll, OPEN_EXISTING, 0, nas->hConnection, FALSE, 0x180,
                      TRUE, GetSlaveID(), TRUE, 0, pbAbort, info.get(), &file);
    NorbCloseFile(&file);
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND)
        return;
    if (opened != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::ScanCompleteAction(%s) CreateCloudFile(%s) NorbOpenFile3(%s) failed(%d)",
                  GetSessionName(), localPath, nasPath, opened);
        return;
    }
    const CString parent = ParentOf(localPath, L'\\');
    BOOL present = TRUE;
    if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, parent, TRUE, TRUE,
                          L"", pbAbort, &present) == 0 &&
        !present) {
        HANDLE folder = nullptr;
        if (NorbOpenFile6(parent, m_MonitoredPathInfo.nPathType, 0, kShareAll, OPEN_ALWAYS, 0,
                          m_MonitoredPathInfo.hConnection, TRUE, TRUE, nullptr, pbAbort, 3, &folder) != 0)
            return; // without its folder there is no placeholder
        if (m_pMainDlg)
            m_pMainDlg->AddFileUpdateRecord(this, parent, nullptr, 5, 2, 0, nullptr);
        NorbCloseFile(&folder);
    }
    const int made =
        TelvaUtils::CreateCloudFile(FALSE, localPath, info->ftCreationTime, info->ftLastAccessTime,
                                    info->ftLastWriteTime, info->llFileSize);
    if (made != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::ScanCompleteAction(%s) CreateCloudFile(%s) (NORB_NOT_DELETE_SRC_FILE) "
                  L"failed(%d)",
                  GetSessionName(), localPath, made);
        return;
    }
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CTelvaSession::ScanCompleteAction(%s) CreateCloudFile(%s) (NORB_NOT_DELETE_SRC_FILE) Success",
              GetSessionName(), localPath);
    DWORD pin = 0;
    if (!TelvaUtils::GetPlaceholderState(&pin, nullptr, localPath) || pin != 2)
        TelvaUtils::SetPinState(2, localPath);
    if (m_pMainDlg)
        m_pMainDlg->AddFileUpdateRecord(this, localPath, nullptr, 1, 2, 0, nullptr);
}
