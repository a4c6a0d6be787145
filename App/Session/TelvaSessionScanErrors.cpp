// The scan reports that ask for no transfer: entries found in sync after all (stale view,
// cache and error marks go, and a space-saving pair settles the entry's cloud-file state),
// names that differ only in letter case, entries the engine could not compare, permanent
// errors, deferred files and the failures that leave an entry marked as synchronising.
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

// Any one of these three bits in the low half of the flags makes a job quiet. A quiet job leaves
// folder placeholders alone and does not ask for a new pass when the scan of a root fails.
constexpr DWORD kQuietMask = 0xE000;
// The sum of FILE_SHARE_READ (1), FILE_SHARE_WRITE (2) and FILE_SHARE_DELETE (4), so opening an
// entry here does not shut out other programs that use it.
constexpr DWORD kShareAll = 7;
// The high bits of a job whose folder placeholders refresh the overlay.
constexpr DWORD kPlaceholderOverlayBits = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x100;

// Counted in characters of szConnectPath exactly as stored, a trailing separator included. A null
// record gives 0, to go with the empty root that RootOf returns for it.
int RootLength(const SyncPathInfo* record) {
    return record ? static_cast<int>(wcslen(record->szConnectPath)) : 0;
}

CString RootOf(const SyncPathInfo* record) {
    return record ? CString(record->szConnectPath) : CString();
}

// isDir matters for ERROR_NOT_SUPPORTED alone: that status is permanent for a folder and not for a
// file. The other four are permanent for both.
bool IsPermanent(DWORD status, BOOL isDir) {
    return status == ERROR_ACCESS_DENIED || status == ERROR_FILENAME_EXCED_RANGE ||
           status == ERROR_INVALID_NAME || status == ERROR_FILE_TOO_LARGE ||
           (status == ERROR_NOT_SUPPORTED && isDir);
}

// Splits a 64-bit time into its halves: 0x0000000100000002 gives dwHighDateTime 1 and
// dwLowDateTime 2.
FILETIME AsFileTime(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// Whether `path` is the root of its tree (the record's own path), trailing separators aside.
bool IsTreeRoot(const CString& path, const SyncPathInfo* tree) {
    // An empty path or a missing record is not a root. The comparison ignores case and accepts
    // either spelling the record holds, szConnectPath or szPath, since a report may carry either
    // one.
    if (!tree || path.IsEmpty())
        return false;
    const WCHAR separator = SeparatorOf(*tree);
    return WithoutTrailing(path, separator).CompareNoCase(WithoutTrailing(CString(tree->szConnectPath), separator)) ==
               0 ||
           WithoutTrailing(path, separator).CompareNoCase(WithoutTrailing(CString(tree->szPath), separator)) == 0;
}

// Removes every entry equal to the path, duplicates included, by an exact comparison that respects
// case. It takes no lock itself, so a caller that passes a shared session list must hold the
// session lock.
void EraseExact(std::vector<CString>& list, const CString& path) {
    if (!path.IsEmpty())
        list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

} // namespace

// Works through the cases in a fixed order, and the first that applies returns: in sync, letter
// case, not comparable, status 0, 2 or 3, permanent error, deferred file, failed root, any other
// failure. The order matters: a status of 0, 2 or 3 has left before the error branches, and a root
// has left before the last step could mark it as synchronising. TRUE comes back where the entry's
// marks or lists were settled, and from the folder placeholder step when a bit of
// kPlaceholderOverlayBits is set; the other exits give FALSE.
BOOL CTelvaSession::ScanCompleteOtherReport(CBackJob* pJob, DWORD dwStatus, DWORD dwSyncStatus, BOOL bIsDir,
                                            const NorbProgressInfo* pProgress, SyncPathInfo* pSrcPathInfo,
                                            SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                                            SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                                            LONG* pbAbort, int32_t* pnSpaceSavingMode) {
    // The job packs two sets of bits into one 64-bit value. A test such as high & 0x100 therefore
    // looks at bit 40 of the whole.
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    const CString source = pJob->GetCurrentPath(0);
    const CString view = pJob->GetCurrentPath(1);
    const CString dest = pJob->GetCurrentPath(2);
    const CString srcCache = pJob->GetCurrentPath(3);
    const CString destCache = pJob->GetCurrentPath(4);
    // Source and view, with their records, are needed by nearly every branch. The destination and
    // both cache paths may be missing and are checked where they are used.
    if (!pViewPathInfo || view.IsEmpty() || source.IsEmpty() || !pSrcPathInfo)
        return FALSE;
    const bool downloadJob = (low & NORB_JOB_TO_LOCAL) != 0;
    const bool quiet = (low & kQuietMask) != 0;
    const int viewRoot = RootLength(pViewPathInfo);
    // Gives the place that belongs to the view path below a marker root. viewRoot tells how many
    // leading characters are the view's own root, so it has to come from the same record as the
    // view path.
    const auto markOf = [&](const CString& root) {
        return TranslateBackDir(view, viewRoot, root, pViewPathInfo->hConnection, 0);
    };
    // Presence in the view tree: TRUE only when the engine answered present.
    const auto inView = [&](const CString& path, BOOL isDir) {
        BOOL present = FALSE;
        return !path.IsEmpty() &&
               NorbIsPathPresent(pViewPathInfo->hConnection, pViewPathInfo->nPathType, path, isDir, TRUE, L"",
                                 pbAbort, &present) == 0 &&
               present;
    };
    // The job's own flag, the record and the path must all be there. One of them alone does not
    // prove that this job works with a destination cache.
    const bool destCacheGiven = pJob->HasPathInfo5() && pDestCachePathInfo && !destCache.IsEmpty();
    // The text must hold exactly three %s, filled in this order: session name, destination path,
    // cache path. The copy is deleted only after the engine has answered that it is present; a
    // failed query leaves it alone.
    const auto deleteCacheCopy = [&](LPCWSTR text) {
        BOOL present = FALSE;
        if (destCacheGiven &&
            NorbIsPathPresent(pDestCachePathInfo->hConnection, pDestCachePathInfo->nPathType, destCache,
                              bIsDir, TRUE, L"", pbAbort, &present) == 0 &&
            present) {
            TELVA_LOG(0x20, text, GetSessionName(), dest, destCache);
            NorbDeleteFileByPath(pDestCachePathInfo->hConnection, destCache, TRUE, L"", pbAbort);
        }
    };

    // In sync after all.
    if (dwSyncStatus == NORB_SYNC_EQUAL || dwStatus == 5003) {
        // Status 5003 by itself counts as a missing destination, without asking the engine again.
        bool destMissing = dwStatus == 5003;
        if (!destMissing && pDestPathInfo && !dest.IsEmpty()) {
            BOOL present = TRUE;
            // Missing needs a query that succeeded and answered absent. When the NAS gives no
            // answer, destMissing stays false, so a lost connection does not clear marks or delete
            // view files.
            destMissing = NorbIsPathPresent(pDestPathInfo->hConnection, pDestPathInfo->nPathType, dest,
                                            bIsDir, TRUE, GetSlaveID(), pbAbort, &present) == 0 &&
                          !present;
        }
        // The stronger case: the scan's status and the fresh query both say the entry is not
        // there. With status 5003 destMissing is true but gone is false, so only marks go. With
        // status 2 and an absent destination both are true, and the view file and the cache copy
        // are deleted as well.
        const bool gone =
            destMissing && (dwStatus == ERROR_FILE_NOT_FOUND || dwStatus == ERROR_PATH_NOT_FOUND);
        if (inView(markOf(m_strSynchronizingMarkerPath), bIsDir)) {
            if (gone) {
                if (inView(view, bIsDir)) {
                    TELVA_LOG(
                        0x20,
                        L"CTelvaSession::ScanCompleteAction(%s) DestFile(%s) not exist, delete view file(%s)",
                        GetSessionName(), dest, view);
                    NorbDeleteFileByPath(pViewPathInfo->hConnection, view, TRUE, L"", pbAbort);
                }
                deleteCacheCopy(L"CTelvaSession::ScanCompleteAction(%s) DestFile(%s) not exist, delete "
                                L"destcachefile(%s)");
                // The resume mark goes only in this stronger case; a destination that is merely
                // missing loses its synchronising mark and keeps the resume mark.
                UpdateView(&m_ViewPathInfo, view, m_strResumePath, FILE_ACTION_REMOVED, bIsDir);
                UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, bIsDir);
            } else if (destMissing) {
                UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, bIsDir);
            }
        }
        // Decided here but acted on last, after the lists are cleaned and the cloud-file state is
        // settled.
        bool removeError = false;
        if (destMissing && inView(markOf(m_strErrorMarkerPath), bIsDir)) {
            if (gone) {
                // Asked again because the block above may already have deleted the view file.
                // Either mark can exist without the other, so each block has to do the deletion by
                // itself.
                if (inView(view, bIsDir)) {
                    TELVA_LOG(
                        0x20,
                        L"CTelvaSession::ScanCompleteAction(%s) DestFile(%s) not exist, delete viewfile(%s)",
                        GetSessionName(), dest, view);
                    NorbDeleteFileByPath(pViewPathInfo->hConnection, view, TRUE, L"", pbAbort);
                }
                deleteCacheCopy(
                    L"CTelvaSession::ScanCompleteAction(%s) DestFile(%s) delete cache(tszDestCachePath=%s)");
            }
            // A hydration that failed for want of space keeps its error until it is retried.
            const CString nas = TranslateBackDir(source, RootLength(pSrcPathInfo), RootOf(&m_DestPathInfo),
                                                 m_DestPathInfo.hConnection, 0);
            Lock();
            // The list is searched by NAS path, which is why the source was first carried over to
            // the root of m_DestPathInfo. A hit leaves removeError false and the error mark in
            // place.
            removeError = std::find(m_ErrorDownloadCloudFiles.begin(), m_ErrorDownloadCloudFiles.end(),
                                    nas) == m_ErrorDownloadCloudFiles.end();
            Unlock();
        }
        Lock();
        // Both ends are erased from both lists, since an entry may have been recorded under its
        // source or its destination path. The lists are shared, hence the lock around the loop.
        for (std::vector<CString>* list : {&m_ErrorOthersFiles, &m_PostProcessPaths}) {
            EraseExact(*list, source);
            EraseExact(*list, dest);
        }
        Unlock();
        if (IsCloudFileLibraryBound() && pnSpaceSavingMode && *pnSpaceSavingMode != 0) {
            // The local end of the pair is the destination of a download and the source of any
            // other job.
            const CString local = downloadJob ? dest : source;
            // Compared by address: the path must resolve to this session's own monitored record,
            // not to one that merely looks the same. Paths of any other tree keep their cloud-file
            // state untouched.
            if (GetRootPathInfo(local) == &m_MonitoredPathInfo)
                SettleCloudFileState(pJob, local, bIsDir, pbAbort);
        }
        if (removeError)
            UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, bIsDir);
        return TRUE;
    }

    TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s) (%s)(dwSyncStatus=%d)(dwStatus=%d)(bIsDir=%d)",
              GetSessionName(), source, dwSyncStatus, dwStatus, bIsDir);

    // A name that differs from the stored one only in letter case.
    if (dwStatus == 12) {
        CString stored;
        // With a destination cache in play, the only remedy is to drop a cache copy kept under the
        // other spelling. No conflict is recorded on this route, and it ends here whether or not
        // anything was deleted.
        if (destCacheGiven) {
            if (TelvaUtils::CheckCaseDisMatch(destCache, stored)) {
                const CString nas = TranslateBackDir(stored, RootLength(pDestCachePathInfo),
                                                     RootOf(&m_DestPathInfo), m_DestPathInfo.hConnection, 0);
                // Starts as TRUE and counts only after a successful query, so the cache copy is
                // dropped only when the NAS has clearly answered that the stored spelling is not
                // there.
                BOOL present = TRUE;
                if (!nas.IsEmpty() &&
                    NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nas, FALSE, TRUE,
                                      GetSlaveID(), pbAbort, &present) == 0 &&
                    !present) {
                    TELVA_LOG(
                        0x20,
                        L"CTelvaSession::ScanCompleteAction(%s) (strDestPath=%s) not exist, delete cache(%s)",
                        GetSessionName(), nas, stored);
                    BOOL cached = FALSE;
                    if (NorbIsPathPresent(pDestCachePathInfo->hConnection, pDestCachePathInfo->nPathType,
                                          stored, bIsDir, TRUE, L"", pbAbort, &cached) == 0 &&
                        cached) {
                        TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s) delete cache(strTemp=%s)",
                                  GetSessionName(), stored);
                        NorbDeleteFileByPath(pDestCachePathInfo->hConnection, stored, TRUE, L"", pbAbort);
                    }
                }
            }
            return FALSE;
        }
        if (!pDestPathInfo || (pDestPathInfo->nScheme != 0 && pDestPathInfo->nScheme != 1))
            return FALSE;
        // Both roots are looked up from the paths themselves. If either path belongs to no known
        // tree, there is nothing to translate between and the report ends.
        SyncPathInfo* srcRoot = GetRootPathInfo(source);
        SyncPathInfo* destRoot = GetRootPathInfo(dest);
        if (!srcRoot || !destRoot)
            return FALSE;
        // Remembers which path showed the mismatch together with the tree it lies in. The two must
        // stay a pair, because the length of that tree's root is used below to carry the spellings
        // over to the source side. The destination is tried first, the source cache only if the
        // destination shows no mismatch.
        CString checked;
        const SyncPathInfo* checkedTree = nullptr;
        if (TelvaUtils::CheckCaseDisMatch(dest, stored)) {
            TELVA_LOG(0x20,
                      L"CTelvaSession::ScanCompleteAction(%s) CheckCaseDisMatch(tszDestPath=%s)(strTemp=%s)",
                      GetSessionName(), dest, stored);
            checked = dest;
            checkedTree = destRoot;
        } else if (pJob->HasPathInfo4() && pSrcCachePathInfo && !srcCache.IsEmpty() &&
                   TelvaUtils::CheckCaseDisMatch(srcCache, stored)) {
            TELVA_LOG(
                0x20,
                L"CTelvaSession::ScanCompleteAction(%s) CheckCaseDisMatch(tszDestCachePath=%s)(strTemp=%s)",
                GetSessionName(), srcCache, stored);
            checked = srcCache;
            checkedTree = pSrcCachePathInfo;
        }
        CString original, displayed;
        if (!checkedTree || !TelvaUtils::GetCommonPathPart(checked, stored, original, displayed) ||
            original.IsEmpty() || displayed.IsEmpty())
            return FALSE;
        TELVA_LOG(0x20,
                  L"CTelvaSession::ScanCompleteAction(%s) "
                  L"GetCaseDisMatchPath(strCastDisMatchOriPath=%s)(strCastDisMatchDisplayPath=%s)",
                  GetSessionName(), original, displayed);
        const WCHAR srcSep = SeparatorOf(*srcRoot);
        // Both spellings are carried to the source tree and asked for there, one after the other.
        // Either, both or neither may exist, so one report can add two conflicts, or add one and
        // clean the cache for the other.
        for (const CString& part : {displayed, original}) {
            const CString inSource = WithoutTrailing(
                TranslateBackDir(part, RootLength(checkedTree), RootOf(srcRoot), srcRoot->hConnection, 0),
                srcSep);
            if (inSource.IsEmpty())
                continue;
            BOOL present = FALSE;
            // Keeps "absent" apart from "no answer". A failed query satisfies neither branch
            // below, so it adds no conflict and deletes no cache copy.
            const bool asked = NorbIsPathPresent(srcRoot->hConnection, srcRoot->nPathType, inSource, bIsDir,
                                                 TRUE, GetSlaveID(), pbAbort, &present) == 0;
            if (asked && present) {
                Lock();
                // A path at or below a listed entry is already covered: with a folder in the list,
                // a file inside it adds nothing. This keeps one renamed folder from filling the
                // list with its contents.
                const bool known =
                    std::any_of(m_CaseConflictPathList.begin(), m_CaseConflictPathList.end(),
                                [&](const CString& entry) { return IsAtOrBelow(inSource, entry, srcSep); });
                if (!known) {
                    m_CaseConflictPathList.push_back(inSource);
                    TELVA_LOG(0x20,
                              &part == &displayed ? L"CTelvaSession::ScanCompleteAction(%s) Add in "
                                                    L"m_CaseConflictPathList(strCastDisMatchDisplayPath=%s)"
                                                  : L"CTelvaSession::ScanCompleteAction(%s) Add in "
                                                    L"m_CaseConflictPathList(strOriSrcPath=%s)",
                              GetSessionName(), inSource);
                }
                Unlock();
                // Called after the lock is released, and also when the conflict was already known.
                UpdateStatus(TRUE);
            } else if (asked && pJob->HasPathInfo4() && pSrcCachePathInfo) {
                // The source does not have this spelling, so a source cache copy under it is
                // stale. The path is carried from the source root to the cache root, checked for
                // presence and then deleted; a failed deletion is only logged.
                const CString cached =
                    TranslateBackDir(inSource, RootLength(srcRoot), RootOf(pSrcCachePathInfo),
                                     pSrcCachePathInfo->hConnection, 0);
                BOOL there = FALSE;
                if (!cached.IsEmpty() &&
                    NorbIsPathPresent(pSrcCachePathInfo->hConnection, pSrcCachePathInfo->nPathType, cached,
                                      bIsDir, TRUE, L"", pbAbort, &there) == 0 &&
                    there) {
                    if (NorbDeleteFileByPath(pSrcCachePathInfo->hConnection, cached, TRUE, L"", pbAbort) == 0)
                        TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s) delete cache(%s)",
                                  GetSessionName(), cached);
                    else
                        TELVA_LOG(TELVA_LOG_ERROR,
                                  L"CTelvaSession::ScanCompleteAction(%s) delete cache(%s) failed",
                                  GetSessionName(), cached);
                }
            }
        }
        return FALSE;
    }

    // The engine could not compare the item: it is looked at again, or the NAS mirror is
    // rebuilt for it. An item gone from its tree (2, 3) is not: the scan would only report
    // the same again, for ever. A folder as well as a file: one recorded and missing from
    // the other side's listing whose second look got no answer was left here, removed on the
    // NAS, until some later pass came to it. The root of a side is not: its failed scan is
    // the whole pass's, made again below.
    if (dwSyncStatus == NORB_SYNC_UNKNOWN && !IsPermanent(dwStatus, TRUE) &&
        !(bIsDir && IsTreeRoot(source, pSrcPathInfo)) &&
        dwStatus != ERROR_FILE_NOT_FOUND && dwStatus != ERROR_PATH_NOT_FOUND) {
        // The test above passes TRUE to IsPermanent whatever the entry is, so a file with
        // ERROR_NOT_SUPPORTED is not looked at again either. As that status is not permanent for a
        // file, it falls through to the last step and stays marked as synchronising.
        TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s) NORB_SYNC_UNKNOWN(%s)(dwStatus=%d)",
                  GetSessionName(), source, dwStatus);
        // Noted only when there is a real error code and the job is not a cache repair. An entry
        // that could not be compared but has status 0 is scanned again without being noted.
        if (dwStatus != 0 && !(low & NORB_FIX_CACHE))
            NoteUnansweredScan(source, false);
        if (low & NORB_FIX_CACHE) {
            // A cache repair works on the NAS path, so the source is translated to it first. An
            // empty translation queues nothing.
            const CString nas = TranslateBackDir(source, RootLength(pSrcPathInfo), RootOf(&m_DestPathInfo),
                                                 m_DestPathInfo.hConnection, 0);
            if (!nas.IsEmpty())
                AddBuildCacheAction(nas, bIsDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, NORB_BUILD_FULL_CACHE,
                                    &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                                    &m_DestCachePathInfo, nullptr, FALSE);
        } else {
            // Queues the same entry with the same records and direction. A cache record is handed
            // on only if this job had one; otherwise nullptr tells the new scan to do without it.
            AddScanAction(source, bIsDir, TRUE, FALSE, FALSE, downloadJob ? TRUE : FALSE, 0, pSrcPathInfo,
                          pViewPathInfo, pDestPathInfo, pJob->HasPathInfo4() ? pSrcCachePathInfo : nullptr,
                          pJob->HasPathInfo5() ? pDestCachePathInfo : nullptr, FALSE, FALSE, TRUE, FALSE,
                          FALSE, FALSE, 0);
        }
        return FALSE;
    }

    // A folder of a space-saving pair that is in order: its placeholder and in-sync mark.
    if (dwStatus == 0 || dwStatus == ERROR_FILE_NOT_FOUND || dwStatus == ERROR_PATH_NOT_FOUND) {
        // Every report with status 0, 2 or 3 ends inside this block, so the steps after it see
        // real failures only. Files, quiet jobs, cache repairs, pairs without space saving and
        // sources whose nScheme is not 0 leave at once with nothing changed.
        if (!bIsDir || quiet || !IsCloudFileLibraryBound() || !pnSpaceSavingMode || *pnSpaceSavingMode == 0 ||
            pSrcPathInfo->nScheme != 0 || (low & NORB_FIX_CACHE))
            return FALSE;
        const CString localRoot = WithoutTrailing(CString(m_MonitoredPathInfo.szConnectPath), L'\\');
        const CString folder = WithoutTrailing(source, L'\\');
        // The folder must lie in the monitored tree, and the root of that tree is left out: only
        // folders below it are given a placeholder here.
        if (GetRootPathInfo(folder) != &m_MonitoredPathInfo || folder.CompareNoCase(localRoot) == 0)
            return FALSE;
        bool retry = false;
        DWORD pin = 0, inSync = 0;
        // A folder that is already a placeholder only has its in-sync state corrected, and only if
        // it is not yet 1. One that is not is converted.
        if (TelvaUtils::GetPlaceholderState(&pin, &inSync, folder)) {
            if (inSync != 1) {
                const DWORD result = static_cast<DWORD>(vcf::SetInSyncStateByPath(folder, 1));
                // The low 16 bits of such a result hold the Win32 code: 0x80070002 gives 2,
                // ERROR_FILE_NOT_FOUND. A folder that has vanished in the meantime is no reason to
                // try again; any other failure is.
                const DWORD code = result & 0xFFFF;
                retry = result != 0 && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
            }
        } else if (const int result = TelvaUtils::ConvertToCloudFile(TRUE, 0, folder); result != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ScanCompleteAction(%s) ConvertToCloudFile(%s) failed(%d)",
                      GetSessionName(), folder, result);
            retry = true;
        }
        if (retry) {
            // The folder is kept for a later attempt. Search and append happen under one lock, so
            // two reports cannot both find it absent and add it twice.
            Lock();
            if (!TelvaUtils::IsPathRelatedToList(folder, &m_WaitSetPinPathList, FALSE, FALSE, FALSE, FALSE))
                m_WaitSetPinPathList.push_back(folder);
            Unlock();
        }
        // The bits of the mask add up to 0x12F. A job with high 0x20 gives TRUE, one with only
        // 0x10 gives FALSE.
        return (high & kPlaceholderOverlayBits) != 0;
    }

    TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s)(dwSyncStatus=%d)(dwStatus=%d)", GetSessionName(),
              dwSyncStatus, dwStatus);

    // A permanent error: written into the change history once, then kept as ignored.
    if (IsPermanent(dwStatus, bIsDir)) {
        const CString ignoredMark = markOf(m_strErrorIgnoreMarkerPath);
        // Starts as TRUE, so the history gets its record only when the engine has answered that
        // the ignored mark is absent. This query has to come before MarkErrorIgnored, which adds
        // that very mark; the other way round, no record would be written.
        BOOL present = TRUE;
        if (!ignoredMark.IsEmpty() &&
            NorbIsPathPresent(pViewPathInfo->hConnection, pViewPathInfo->nPathType, ignoredMark, bIsDir, TRUE,
                              L"", pbAbort, &present) == 0 &&
            !present && m_pMainDlg) {
            const int from = downloadJob ? 2 : 1;
            m_pMainDlg->AddFileUpdateRecord(this, source, nullptr, bIsDir ? 5 : 1, from,
                                            MapSyncErrorType(dwStatus), nullptr);
        }
        // Runs even when the mark was already there, so the stored error code follows the latest
        // failure. The origin is the same value the history record uses: 2 for a download, 1
        // otherwise.
        MarkErrorIgnored(view, bIsDir, dwStatus, downloadJob ? 2 : 1);
        return TRUE;
    }

    // A deferred file: its error view file records the size and time it was seen with.
    if (dwSyncStatus == NORB_SYNC_DEFERRED && !bIsDir && pProgress) {
        const CString errorFile = markOf(m_strErrorMarkerPath);
        TELVA_LOG(0x20, L"CTelvaSession::ScanCompleteAction(%s)(ErrorViewFile=%s)", GetSessionName(),
                  errorFile);
        if (!errorFile.IsEmpty()) {
            // OPEN_ALWAYS creates a missing file but not the folders above it, so these must exist
            // before the open.
            TelvaUtils::CreateFolder(ParentOf(errorFile, SeparatorOf(*pViewPathInfo)), TRUE, pbAbort);
            HANDLE file = nullptr;
            if (NorbOpenFile4(errorFile, pViewPathInfo->nPathType, GENERIC_READ | GENERIC_WRITE, kShareAll,
                              OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, pViewPathInfo->hConnection, FALSE,
                              TRUE, L"", pbAbort, &file) == 0) {
                auto info = std::make_unique<NorbViewFileInfo>();
                const DWORD fields = NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_RETRY_COUNT;
                const FILETIME seen = AsFileTime(pProgress->ullLastWriteTime);
                // True only if the stored size and time both match what the scan has just seen.
                // The file is then left as it is, retry count included; a new or changed file gets
                // all three fields written afresh.
                const bool same = NorbGetViewFileInfo(file, fields, nullptr, info.get()) &&
                                  info->llFileSize == pProgress->llFileSize &&
                                  TelvaUtils::IsSameFileTime(info->ftLastWriteTime, seen);
                if (!same) {
                    info->llFileSize = pProgress->llFileSize;
                    info->ftLastWriteTime = seen;
                    info->dwRetryCount = 0xFFFFFFFF;
                    // The synchronising mark goes only once the new details are stored. If the
                    // write fails, the mark stays and the entry does not look settled.
                    if (NorbSetViewFileInfo(info.get(), file, fields) == 0)
                        UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED,
                                   FALSE);
                }
                NorbCloseFile(&file);
            }
        }
        Lock();
        // Recorded once per path, also when the error file could not be opened or written, so the
        // skipped entry is still known to the session.
        if (std::find(m_SkippedFileList.begin(), m_SkippedFileList.end(), source) == m_SkippedFileList.end())
            m_SkippedFileList.push_back(source);
        Unlock();
        if (m_pMainDlg)
            m_pMainDlg->SetTrayIconDirty();
        return TRUE;
    }

    // A scan of a whole side that failed (the NAS refused the session as the pass began, a
    // listing of the root cut short) compared nothing at all, and the marks hold nothing a
    // refresh could settle for the root: the pair makes its whole pass again, at its next
    // polling cycle.
    if (bIsDir && !quiet && IsTreeRoot(source, pSrcPathInfo)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ScanCompleteAction(%s) scan of the root failed(%s)(%d), re-sync",
                  GetSessionName(), source, dwStatus);
        // Only the flag is set: no mark is written for the root and no scan is queued from here.
        m_bReconnect = 1;
        return FALSE;
    }

    // Any other failure: the entry stays marked as synchronising until a transfer or a scan
    // settles it.
    if (UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, bIsDir)) {
        // The two error marks go only after the synchronising mark was added. Removing them
        // regardless could leave a failed entry with no mark at all.
        UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, bIsDir);
        UpdateView(&m_ViewPathInfo, view, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, bIsDir);
    }
    (void)pDestPathInfo;
    return TRUE;
}

// Leaves the entry with the ignored mark in place of the synchronising and error marks. The error
// code and its origin are stored in the mark's view file.
void CTelvaSession::MarkErrorIgnored(const CString& view, BOOL bIsDir, DWORD dwError, DWORD dwOrigin) {
    UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, bIsDir);
    UpdateView(&m_ViewPathInfo, view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, bIsDir);
    // make_unique clears the whole structure, and the mask in the call below names the only two
    // fields that carry a value. A field added here needs its bit in that mask too.
    auto info = std::make_unique<NorbViewFileInfo>();
    info->dwErrorCode = dwError;
    info->dwErrorOrigin = dwOrigin;
    UpdateView(&m_ViewPathInfo, view, m_strErrorIgnoreMarkerPath, FILE_ACTION_ADDED, bIsDir, FALSE,
               info.get(), NORB_VIEW_ERROR_CODE | NORB_VIEW_ERROR_ORIGIN);
}

// Answers TRUE only if no upload of the file is queued or running and the NAS copy has the same
// size and last write time. Each lookup that fails answers FALSE, so a doubt keeps the local
// contents on disk. The cheap checks in memory come first, the query to the NAS last.
BOOL CTelvaSession::IsSafeToDehydrate(const CString& localPath, LONG* pbAbort) {
    // An upload of the file waiting or running means the NAS does not hold this version yet.
    BOOL file = FALSE;
    // A new file and a changed one are queued under different codes, so both are looked for in
    // each of the two queues and, if it exists, in the upload table.
    for (DWORD code : {static_cast<DWORD>(FILE_ACTION_ADDED), static_cast<DWORD>(FILE_ACTION_MODIFIED)}) {
        if (m_SyncUploadFileActQue.IsDuplicate(code, localPath, CString(), &file) ||
            m_SyncUploadTmpFileActQue.IsDuplicate(code, localPath, CString(), &file) ||
            (m_pUploadActionTable && m_pUploadActionTable->IsDuplicate(code, localPath, CString(), &file)))
            return FALSE;
    }
    // The lock covers just the lookup and is released before the disk and the NAS are asked, which
    // can take long.
    Lock();
    const bool running = m_mapProcessingFile.count(std::wstring(localPath.GetString())) != 0;
    Unlock();
    if (running)
        return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA local{};
    if (!TelvaUtils::GetFileAttributesExLong(localPath, &local))
        return FALSE;
    const CString nasPath = TranslateBackDir(localPath, RootLength(&m_MonitoredPathInfo),
                                             RootOf(&m_DestPathInfo), m_DestPathInfo.hConnection, 0);
    if (nasPath.IsEmpty())
        return FALSE;
    auto info = std::make_unique<NorbFileInfo>();
    HANDLE handle = nullptr;
    // Asks for no read or write access: only the details returned in info are wanted.
    // OPEN_EXISTING makes a file missing on the NAS a failure, and so a FALSE.
    const int opened = NorbOpenFile3(nasPath, m_DestPathInfo.nPathType, 0, kShareAll, OPEN_EXISTING, 0,
                                     m_DestPathInfo.hConnection, FALSE, 0x180, TRUE, GetSlaveID(), TRUE, 0,
                                     pbAbort, info.get(), &handle);
    // Called before the result is examined, so the early return below leaves no handle behind.
    NorbCloseFile(&handle);
    if (opened != 0)
        return FALSE;
    // The high part is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 bytes.
    const LONGLONG size = (static_cast<LONGLONG>(local.nFileSizeHigh) << 32) | local.nFileSizeLow;
    // Size and last write time are the whole test; the contents are not read.
    return info->llFileSize == size &&
           TelvaUtils::IsSameFileTime(info->ftLastWriteTime, local.ftLastWriteTime);
}

// Brings the placeholder of a local entry in line with the high bits of the job, given its present
// pin state. In order: an entry that is no placeholder yet is converted, a full one is freed, an
// online-only one is queued for download, one whose pin already fits only has its in-sync state
// checked, and the rest get a new pin. The early returns skip the record deletion at the end.
void CTelvaSession::SettleCloudFileState(CBackJob* pJob, const CString& localPath, BOOL bIsDir,
                                         LONG* pbAbort) {
    const ULONGLONG flags = pJob->ReportFlags();
    const DWORD low = static_cast<DWORD>(flags);
    const DWORD high = static_cast<DWORD>(flags >> 32);
    const bool keep = (high & 0x1) != 0;
    const bool freeUpJob = (high & 0x100) != 0;
    const CString name = GetSessionName();
    // Stays 0 when no conversion record is to be removed. It becomes 1 where the entry is kept on
    // the device and 2 where its space is freed.
    int trigger = 0;
    DWORD pin = 0, inSync = 0;
    const auto inSyncNow = [&](DWORD state) { vcf::SetInSyncStateByPath(localPath, state); };
    // Freeing the space of a file only once the NAS holds this very file; otherwise it stays
    // full and is not in sync.
    const auto verified = [&] {
        if (bIsDir || IsSafeToDehydrate(localPath, pbAbort))
            return true;
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::ScanCompleteAction(%s) vcDehydratePlaceholder ignored(%s)", name,
                  localPath);
        inSyncNow(0);
        return false;
    };

    if (!TelvaUtils::GetPlaceholderState(&pin, &inSync, localPath)) {
        // Size and times are read from the file first because the conversion is handed them. If
        // either step fails, the entry is left without pin or in-sync changes.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!TelvaUtils::GetFileAttributesExLong(localPath, &data)) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ScanCompleteAction(%s) GetFileAttributesEx failed(%s)(%d)", name,
                      localPath, GetLastError());
            return;
        }
        const LONGLONG size = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (const int result = TelvaUtils::ConvertToCloudFileEx(
                bIsDir, 0, localPath, data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime, size);
            result != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ScanCompleteAction(%s) ConvertToCloudFile failed(%s)(%d)", name,
                      localPath, result);
            return;
        }
        // Bit 0x1 pins files and folders, bit 0x20 pins files only. With high 0x20 alone a file
        // gets pin state 1, while a folder is converted and then left as it is.
        if (keep || (!bIsDir && (high & 0x20))) {
            if (const int result = TelvaUtils::SetPinState(1, localPath); result != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ScanCompleteAction(%s) vcSetPinState(VCF_PIN_STATE_PINNED) "
                          L"failed(%s)(%d)",
                          name, localPath, result);
            trigger = 1;
            inSyncNow(1);
        } else if (((high & 0x2) || freeUpJob) && verified()) {
            if (const int result = TelvaUtils::SetPinState(2, localPath); result != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ScanCompleteAction(%s) vcSetPinState(VCF_PIN_STATE_UNPINNED) "
                          L"failed(%s)(%d)",
                          name, localPath, result);
            // The in-sync state is set only if this succeeds; after a failure the log is the only
            // trace.
            const HRESULT hr = vcf::DehydratePlaceholder(localPath);
            if (hr != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ScanCompleteAction(%s) vcDehydratePlaceholder failed(%s)(%d)",
                          name, localPath, static_cast<int>(hr));
            else
                inSyncNow(1);
            trigger = 2;
        }
    } else if (((high & 0x2) && pin != 2) || (freeUpJob && pin == 0)) {
        // Freeing up space: the NAS mirror must hold the file, and the NAS this very version.
        const CString mirror =
            TranslateBackDir(localPath, RootLength(&m_MonitoredPathInfo), RootOf(&m_DestCachePathInfo),
                             m_DestCachePathInfo.hConnection, 0);
        // An untranslatable path, a failed query and an absent mirror copy all end the same way:
        // the entry stays full, and neither its pin nor its in-sync state changes. A failed
        // verification after this does clear the in-sync state.
        BOOL cached = FALSE;
        if (mirror.IsEmpty() ||
            NorbIsPathPresent(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, mirror, bIsDir,
                              TRUE, L"", pbAbort, &cached) != 0 ||
            !cached) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ScanCompleteAction(%s) vcDehydratePlaceholder ignored(%s)", name,
                      localPath);
            return;
        }
        if (!verified())
            return;
        // Counted only after both checks have passed, so an ignored request does not show up as
        // started work.
        IncrementStartedCount();
        if (pin != 2)
            if (const int result = TelvaUtils::SetPinState(2, localPath); result != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ScanCompleteAction(%s) vcSetPinState failed(%s)(%d)", name,
                          localPath, result);
        const HRESULT hr = vcf::DehydratePlaceholder(localPath);
        trigger = 2;
        if (hr == 0) {
            inSyncNow(1);
            if (m_pMainDlg)
                m_pMainDlg->AddFileUpdateRecord(this, localPath, nullptr, 12, 1, 0, nullptr);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::ScanCompleteAction(%s) vcDehydratePlaceholder failed(%s)(%x)(%d)",
                      name, localPath, static_cast<DWORD>(hr), static_cast<DWORD>(hr) & 0xFFFF);
            // The low 16 bits hold the Win32 code: 0x80070070 gives 0x70, which is 112,
            // ERROR_DISK_FULL. Other failures are only logged.
            if ((static_cast<DWORD>(hr) & 0xFFFF) == ERROR_DISK_FULL) {
                // No room to dehydrate in place: a fresh placeholder of the verified NAS file
                // takes the file's place.
                const CString folder =
                    JoinPath(WithoutTrailing(CString(m_MonitoredPathInfo.szConnectPath), L'\\'), L'\\',
                             L".telvaclient");
                const CString temporary = TelvaUtils::GenerateRandomTelvaCloudFile(folder, localPath);
                if (temporary.IsEmpty()) {
                    TELVA_LOG(
                        TELVA_LOG_ERROR,
                        L"CTelvaSession::ScanCompleteAction(%s) GenerateRandomTelvaCloudFile failed(%s)",
                        name, localPath);
                } else if (MoveFileExW(temporary, localPath, MOVEFILE_REPLACE_EXISTING)) {
                    // Set again because the file now at this path is a new one; the state given to
                    // the old file went away with it.
                    TelvaUtils::SetPinState(2, localPath);
                    if (m_pMainDlg)
                        m_pMainDlg->AddFileUpdateRecord(this, localPath, L"", 12, 1, 0, nullptr);
                    inSyncNow(1);
                } else {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::ScanCompleteAction(%s) MoveFileEx(%s) failed(%d)", name,
                              localPath, GetLastError());
                    // The old file is still in place, so only the unused temporary one is removed;
                    // it is local, hence no connection. The error status then shows on the entry
                    // itself.
                    NorbDeleteFileByPath(nullptr, temporary, TRUE, L"", pbAbort);
                    vcf::SetErrorStatus(localPath, L"Error", TRUE);
                }
            }
        }
    } else if ((high & (0x1 | 0x4 | 0x20)) && pin == 2 && !(high & 0x10)) {
        // Making an online-only file available: its download.
        if ((low & 0x1) && (high & 0x4)) {
            // With both bits set no download is queued; the placeholder is only marked as in sync.
            inSyncNow(1);
        } else if (CheckStopAction(0)) {
            // The session is stopping, so nothing is queued, and the entry is marked as not in
            // sync since its contents have not arrived.
            inSyncNow(0);
        } else {
            // Picks the ends so that path is the NAS side and other the local side, whichever way
            // the reporting job ran: a download has the NAS at index 0, any other job at index 2.
            const bool downloadJob = (low & NORB_JOB_TO_LOCAL) != 0;
            const CString path = downloadJob ? pJob->GetCurrentPath(0) : pJob->GetCurrentPath(2);
            const CString other = downloadJob ? pJob->GetCurrentPath(2) : pJob->GetCurrentPath(0);
            const bool hasCache = pJob->HasPathInfo5();
            const CString cachePath = hasCache ? pJob->GetCurrentPath(4) : CString();
            // Hands on a single request bit, with 0x1 before 0x20 before 0x4, and adds 0x800, the
            // bit that holds back the record deletion at the end of this method. High 0x21 gives
            // 0x801.
            const DWORD outHigh = keep ? 0x801 : (high & 0x20) ? 0x820 : 0x804;
            AddSyncAction(path, CString(), cachePath, CString(), FALSE, TRUE, FILE_ACTION_MODIFIED, 2,
                          GetRootPathInfo(path), &m_ViewPathInfo, GetRootPathInfo(other),
                          hasCache ? GetRootPathInfo(cachePath) : nullptr, nullptr, FALSE, FALSE, -1,
                          CString(), static_cast<LONGLONG>(static_cast<ULONGLONG>(outHigh) << 32));
        }
    } else if ((!keep || pin == 1) && (!(high & 0x4) || pin == 0) &&
               (!(high & 0x20) || pin == (bIsDir ? 0u : 1u))) {
        // This branch is for a pin that already fits: 1 for bit 0x1, 0 for bit 0x4, and for bit
        // 0x20 1 on a file or 0 on a folder. State 3 fits none of them, so it gets here only when
        // none of these bits is set, and is then reset to 0.
        if (pin == 3)
            if (const int result = TelvaUtils::SetPinState(0, localPath); result != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::ScanCompleteAction(%s) vcSetPinState(VCF_PIN_STATE_UNSPECIFIED) "
                          L"failed(%s)(%d)",
                          name, localPath, result);
        const CString mark = TranslateBackDir(MapLocalToView(localPath, bIsDir), RootLength(&m_ViewPathInfo),
                                              m_strSynchronizingMarkerPath, m_ViewPathInfo.hConnection, 0);
        // Starts as TRUE, so the in-sync state is raised only when the engine has answered that no
        // synchronising mark exists. An entry still waiting for a transfer stays out of sync.
        BOOL marked = TRUE;
        if (inSync == 0 && !mark.IsEmpty() &&
            NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, mark, bIsDir, TRUE, L"",
                              pbAbort, &marked) == 0 &&
            !marked)
            inSyncNow(1);
        // Read again because the call above may just have changed it. The record of a kept entry
        // is removed only once the entry really is in sync.
        DWORD nowInSync = 0;
        if (keep && m_pConvertFileTable && TelvaUtils::GetPlaceholderState(nullptr, &nowInSync, localPath) &&
            nowInSync == 1)
            trigger = 1;
    } else {
        // Pins for bit 0x1, or for bit 0x20 on a file not yet pinned; anything else goes back to
        // 0. High 0x4 on a pinned file gives 0, high 0x20 on a file in state 0 gives 1.
        const int wanted = keep || (!bIsDir && (high & 0x20) && pin != 1) ? 1 : 0;
        if (const int result = TelvaUtils::SetPinState(wanted, localPath); result != 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ScanCompleteAction(%s) vcSetPinState failed(%s)(%d)",
                      name, localPath, result);
        if (keep)
            trigger = 1;
        inSyncNow(1);
    }

    // A job carrying 0x800, the bit added to the downloads queued above, leaves the record alone.
    // So does a session without a conversion table.
    if (trigger != 0 && !(high & 0x800) && m_pConvertFileTable) {
        // The kind sits in the upper half, as the job's high bits do: trigger 1 gives 0x100000000
        // and trigger 2 gives 0x200000000.
        const LONGLONG kind = static_cast<LONGLONG>(static_cast<ULONGLONG>(trigger) << 32);
        m_pConvertFileTable->DeleteRecordByPath(localPath, bIsDir, &kind);
    }
}
