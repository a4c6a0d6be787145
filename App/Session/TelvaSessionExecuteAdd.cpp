// The executors of added and modified paths, one destination at a time. A file becomes one
// engine copy job (it is never copied on the dispatch thread); a folder is made on the
// other side with the engine's synchronous folder call, and its outcome is recorded here:
// history, view marks, the case-conflict list, disk-full state and rescans of whatever
// side still holds the folder when the call failed for another reason. A source that can
// no longer be examined loses its stale view entry; one whose tree root went away is
// queued again, since the root may come back (a NAS restarting, a drive plugged in).
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "ShellPaths.h"
#include "VCloudFileBinder.h"
#include "Win32.h"

#include <iterator>

using namespace sessionpath;

namespace {

constexpr DWORD kLowFolderCopy = NORB_JOB_COPY | NORB_JOB_FOLDER; // a folder with all it holds
constexpr DWORD kLowFileCopy = NORB_JOB_COPY | NORB_JOB_FILE;
constexpr int kPostProcessWaitRounds = 11;
constexpr DWORD kPostProcessWaitMs = 100;
// How long the report of a folder the pair made here is waited for after the making; the
// wait ends as soon as it came.
constexpr DWORD kFolderMadeReportWaitMs = 250;
constexpr UINT kTextError = 216;
constexpr UINT kTextFolderNameTooLong = 649;
// The engine's answer for a folder whose name differs only in case from one already there.
constexpr DWORD kCaseConflict = 12;
// A folder whose sides did not answer after its call failed goes again this many times in a
// row before the pair is re-synced.
constexpr DWORD kFolderLookRetries = 12;

void PumpFewMessages() {
    MSG msg;
    for (int i = 0; i < 5 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int ViewRootLength(const SyncPathInfo& view) {
    return static_cast<int>(wcslen(view.szConnectPath));
}

} // namespace

int CTelvaSession::MonitorAddPath(LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                                  CActionContext* lpContext, CStringArray* pAryView,
                                  CStringArray* pAryDestination, CStringArray* pAryDestCache, BOOL bCopyDir) {
    return ExecuteAddOrModify(TRUE, lpszPath, lpszCachePath, pAction, lpContext, pAryView, pAryDestination,
                              pAryDestCache, bCopyDir);
}

int CTelvaSession::MonitorModifyPath(LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                                     CActionContext* lpContext, CStringArray* pAryView,
                                     CStringArray* pAryDestination, CStringArray* pAryDestCache) {
    return ExecuteAddOrModify(FALSE, lpszPath, lpszCachePath, pAction, lpContext, pAryView, pAryDestination,
                              pAryDestCache, FALSE);
}

BOOL CTelvaSession::WriteDestinationPaths(ActionRecords* records, INT_PTR index,
                                          const CStringArray* destinations, const CStringArray* views,
                                          const CStringArray* destCaches, CString* viewPath,
                                          CString* destCachePath) {
    // A path that does not fit its record is never cut: a cut path names another item.
    if (destinations && index < destinations->GetCount() && !destinations->GetAt(index).IsEmpty() &&
        SetSyncPathText(records->dest.szPath, destinations->GetAt(index)) != 0)
        return FALSE;
    if (views && index < views->GetCount()) {
        if (SetSyncPathText(records->view.szPath, views->GetAt(index)) != 0)
            return FALSE;
        *viewPath = views->GetAt(index);
    }
    if (destCaches && index < destCaches->GetCount()) {
        if (SetSyncPathText(records->destCache.szPath, destCaches->GetAt(index)) != 0)
            return FALSE;
        *destCachePath = destCaches->GetAt(index);
    }
    return TRUE;
}

int CTelvaSession::ExecuteAddOrModify(BOOL add, LPCWSTR lpszPath, LPCWSTR lpszCachePath, CFileAction* pAction,
                                      CActionContext* lpContext, CStringArray* pAryView,
                                      CStringArray* pAryDestination, CStringArray* pAryDestCache,
                                      BOOL bCopyDir) {
    const LPCWSTR name = add ? L"MonitorAddPath" : L"MonitorModifyPath";
    ActionRecordsLease lease;
    ActionRecords& records = *lease;
    if (!EnterExecutor(name, lpContext, &records, pAction) || !lpszPath)
        return 0;
    if (lpszPath[0] && SetSyncPathText(records.src.szPath, lpszPath) != 0)
        return 0;
    if (lpszCachePath && lpszCachePath[0] && records.useSrcCache &&
        SetSyncPathText(records.srcCache.szPath, lpszCachePath) != 0)
        return 0;

    int result = 1;
    const INT_PTR count = pAryDestination ? pAryDestination->GetCount() : 0;
    CString viewPath, destCachePath;
    for (INT_PTR i = 0; i < count; ++i) {
        if (!WriteDestinationPaths(&records, i, pAryDestination, pAryView, pAryDestCache, &viewPath,
                                   &destCachePath)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::%s(%s) path too long(%s)(%d)", name,
                      m_DestPathInfo.szPath, pAryDestination->GetAt(i), ERROR_FILENAME_EXCED_RANGE);
            result = 0;
            continue;
        }
        DWORD lo = 0, hi = 0;

        // An upload into a folder whose look on the NAS is to come waits for that look.
        if (records.dest.hConnection == m_DestPathInfo.hConnection)
            WaitForLookAtItsFolder(pAction, lpContext, CString(records.dest.szPath),
                                   SeparatorOf(records.dest));

        if (add && bCopyDir) {
            UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, TRUE);
            if (!m_bUseSpaceSaving)
                RefreshLocalOverlay(LocalSidePath(&records, lpszPath), 1, nullptr);
            GetActionJobFlags(lpContext, kLowFolderCopy, TRUE, &lo, &hi);
            StartActionJob(&records, lpContext, lo, hi);
            continue;
        }

        // What the source is: the source cache answers for a NAS source unless it lacks the
        // path, then the source itself is asked.
        BOOL isDir = FALSE;
        int kind = ERROR_FILE_NOT_FOUND;
        if (records.useSrcCache)
            kind = NorbIsPathDirectory(records.srcCache.hConnection, records.srcCache.nPathType,
                                       records.srcCache.szPath, TRUE, L"", nullptr, &isDir);
        if (kind == ERROR_FILE_NOT_FOUND || kind == ERROR_PATH_NOT_FOUND)
            kind = NorbIsPathDirectory(records.src.hConnection, records.src.nPathType, lpszPath, TRUE,
                                       add ? CString() : m_strSlaveID, &m_bExit, &isDir);
        if (kind != 0) {
            if (!HandleKindTestFailure(add, lpszPath, pAction, &records, lpContext, pAryView, i, kind))
                return 0;
            continue;
        }

        if (!isDir) {
            GetActionJobFlags(lpContext, kLowFileCopy, TRUE, &lo, &hi);
            if (StartActionJob(&records, lpContext, lo, hi) == 0)
                result = 0;
            continue;
        }

        if (!ExecuteFolder(add, lpszPath, pAction, &records, lpContext, viewPath, destCachePath)) {
            result = 0;
            RequestTrayRefresh();
        }
    }
    return result;
}

BOOL CTelvaSession::ExecuteFolder(BOOL add, LPCWSTR lpszPath, const CFileAction* action, ActionRecords* records,
                                  CActionContext* context, const CString& viewPath, const CString& destCachePath) {
    const CString destPath(records->dest.szPath);
    const CString slave = add ? m_strSlaveID : CString();
    BOOL settled = TRUE;

    const bool filtered = m_pConnection && m_pConnection->IsFilterPath(this, CString(lpszPath), &records->src,
                                                                       TRUE, nullptr, nullptr);
    bool done = filtered;
    bool destLacksFolder = false;
    bool leftMeanwhile = false;
    // The look at the NAS noted below ends once what it drops is gone, or with the addition
    // whichever way it leaves before that: a note left behind would hold up every later
    // rename of the folder.
    struct LookNote {
        CTelvaSession* session;
        const void* looker = nullptr;
        void End() {
            if (looker)
                session->EndFolderLook(looker);
            looker = nullptr;
        }
        ~LookNote() { End(); }
    } look{this};
    if (!done && add && action && action->Action == FILE_ACTION_ADDED)
        WaitForMovesOutOf(action, context, destPath, SeparatorOf(records->dest));
    if (!done) {
        // Already there on both the destination and the view tree: nothing to make.
        BOOL present = FALSE;
        const int asked =
            records->useDestCache
                ? NorbIsPathPresent(records->destCache.hConnection, records->destCache.nPathType,
                                    destCachePath, TRUE, TRUE, m_strSlaveID, nullptr, &present)
                : NorbIsPathPresent(records->dest.hConnection, records->dest.nPathType, destPath, TRUE, TRUE,
                                    m_strSlaveID, add ? &m_bExit : nullptr, &present);
        destLacksFolder = asked == 0 && !present;
        BOOL viewPresent = FALSE;
        if (asked == 0 && present && records->hasView) {
            done = NorbIsPathPresent(records->view.hConnection, records->view.nPathType, viewPath, TRUE, TRUE,
                                     slave, &m_bExit, &viewPresent) != 0 ||
                   viewPresent;
        }
        // A folder that appears here where the mirror and the records both still hold one may
        // have been away from this place: the NAS is asked itself. A move away whose answer never came
        // (the NAS moved the folder, the pair did not hear so) leaves both showing the folder
        // here, so the folder moved back was taken for one in step, nothing was made, and the
        // look into it took each file for one the NAS had removed. The mirror's stale folder
        // goes; the folder is then made as one the NAS lacks. Only while the folder is still
        // here: one renamed or moved on while its report waited is no longer the user's to
        // make, and the NAS lacking it then only tells that the NAS has it at its new place.
        // A rename or removal of the folder (or one above it) reported while the NAS answers
        // waits for the look (m_FolderLooksUnderWay), noted before the folder is found here.
        if (done && viewPresent && add && action && action->Action == FILE_ACTION_ADDED && records->useDestCache &&
            records->dest.hConnection == m_DestPathInfo.hConnection) {
            look.looker = action;
            NoteFolderLook(action, destPath);
        }
        if (look.looker && TelvaUtils::IsFolderHere(lpszPath)) {
            BOOL onNas = TRUE;
            const int onNasAsked = NorbIsPathPresent(records->dest.hConnection, records->dest.nPathType,
                                                     destPath, TRUE, TRUE, m_strSlaveID, &m_bExit, &onNas);
            // No answer says nothing of the NAS's folder: taken for one in step, the folder was
            // left unmade there, and the removal of the place it came back from, once the NAS
            // answered, removed the NAS's folder that holds its files. It is asked again
            // instead, and removals toward the NAS wait for its answer.
            if (onNasAsked != 0) {
                if (m_bExit)
                    return FALSE;
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CTelvaSession::MonitorAddPath(%s) folder the mirror holds not looked at on the NAS, "
                    L"asked again(%s)(%s)(%d)",
                    m_DestPathInfo.szPath, lpszPath, destPath, onNasAsked);
                // Past its retries the pair is re-synced and the addition holds nothing more up.
                NoteFolderAddUnsettled(CString(lpszPath));
                if (!FolderLookUnanswered(action, context))
                    EndFolderAddUnsettled(CString(lpszPath));
                return FALSE;
            }
            if (!onNas) {
                const int code =
                    NorbDeleteFileByPath(records->destCache.hConnection, destCachePath, TRUE, L"", nullptr);
                TELVA_LOG(code == 0 ? TELVA_LOG_INFO : TELVA_LOG_ERROR,
                          L"CTelvaSession::MonitorAddPath(%s) mirror of a folder the NAS lacks dropped(%s)(%s)(%d)",
                          m_DestPathInfo.szPath, lpszPath, destCachePath, code);
                done = false;
                destLacksFolder = true;
                // Renamed, moved or removed here while the NAS answered: the mirror and the
                // records at this place are stale all the same, and go. Kept, the rename took
                // them along, and the look at the new place took every file for one the NAS
                // had removed. The folder is not made here; its rename then meets no record
                // of it, and the look at the new place sends its files up as new.
                leftMeanwhile = !TelvaUtils::IsFolderHere(lpszPath);
            }
            // The NAS holds a folder here again (another device wrote into the old place, or an
            // upload's retry made it), but the records at this place are the moved folder's,
            // brought by the rename above after the move: nothing below is in step. Kept, the
            // look took the folder's files for ones the NAS had removed. Gone, a file on both
            // sides is compared, one here only goes up.
            // The mirror's entries there are the moved folder's too: kept, the log's entry of
            // the move, read with the old place there again, compared them to the NAS's folder
            // and removed the files here all the same.
            if (TakeMovedOutPlace(CString(lpszPath)) && onNas && !viewPath.IsEmpty()) {
                DropRecordsBelowNewFolder(viewPath, lpszPath);
                NorbDeleteFileByPath(records->destCache.hConnection,
                                     JoinPath(destCachePath, SeparatorOf(records->destCache), L"*"), TRUE,
                                     L"", nullptr);
            }
        }
    }

    // A folder that appeared here and that the NAS does not hold has nothing in step below it:
    // records left there name what the pair once held at that place (a folder moved away and
    // moved back here, its move away carried on the NAS, the move back told as another folder
    // because something new is in it). Kept, they made the look into the folder take every
    // file it brought along for one the NAS had removed since, and the files were removed
    // here. Gone, the look sends the files up as new ones. The folder's own record is written
    // anew once the folder is made.
    if (!done && destLacksFolder && add && action && action->Action == FILE_ACTION_ADDED &&
        records->hasView && records->dest.hConnection == m_DestPathInfo.hConnection && !viewPath.IsEmpty())
        DropRecordsBelowNewFolder(viewPath, lpszPath);
    look.End();
    // The NAS has answered for itself (or was not asked): uploads into the folder go on.
    EndFolderAddAhead(action);
    if (leftMeanwhile) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorAddPath(%s) folder gone here while the NAS answered(%s)",
                  m_DestPathInfo.szPath, lpszPath);
        return TRUE;
    }
    if (!done) {
        const DWORD delay = m_pConnection && m_pConnection->IsSupportCheckSyncSingalNum()
                                ? m_pConnection->GetSyncLevelDelay()
                                : 0;

        // A folder made in the local folder is the pair's own change: the change monitor
        // is to skip it. Making it is one report of the folder added, known by its own mark
        // (`making`), which goes once that report came. A folder already here (one the user
        // made or moved onto the place) is not made by the call: a report of it added is the
        // user's, and tells of the files it brought along.
        ProcessPathEntry inFlight, making;
        const bool local = !m_strLocalRootPath.IsEmpty() && PrefixNoCase(destPath, m_strLocalRootPath);
        if (local) {
            inFlight.path = WithTrailing(destPath, SeparatorOf(m_MonitoredPathInfo));
            inFlight.action = 3;
            if (GetFileAttributesW(destPath) == INVALID_FILE_ATTRIBUTES) {
                making.path = inFlight.path;
                making.action = FILE_ACTION_ADDED;
            }
            Lock();
            if (making.action != 0)
                m_ProcessFolderList.push_back(making);
            m_ProcessFolderList.push_back(inFlight);
            Unlock();
        }

        // One folder call per destination at a time, shared with the post-process report of
        // running jobs; a holder that does not let go is waited for a little over a second.
        Lock();
        const bool mine = m_strCurrentPostProcessPath != destPath;
        if (mine)
            m_strCurrentPostProcessPath = destPath;
        Unlock();
        for (int round = 0; !mine && round < kPostProcessWaitRounds && !m_bExit; ++round) {
            Lock();
            const bool busy = m_strCurrentPostProcessPath == destPath;
            Unlock();
            if (!busy)
                break;
            Sleep(kPostProcessWaitMs);
        }

        CBackJob job;
        const HWND window = m_pMainDlg ? m_pMainDlg->GetMainWindowHandle() : nullptr;
        job.Setup(this, window, &records->src,
                  context->UpdateView && records->hasView ? &records->view : nullptr, &records->dest,
                  context->UseSrcCache && records->useSrcCache ? &records->srcCache : nullptr,
                  context->UseDestCache && records->useDestCache ? &records->destCache : nullptr,
                  m_pfnProgressCallback, &job);
        DWORD error = 0;
        int32_t secondFlag = 0;
        const BOOL engineResult = NorbUpdateDir(
            lpszPath, records->view.szPath, destPath,
            records->useSrcCache ? records->srcCache.szPath : nullptr,
            records->useDestCache ? destCachePath.GetString() : L"", records->src.hConnection,
            records->src.nScheme, records->hasView ? records->view.hConnection : nullptr,
            records->hasView ? records->view.nScheme : 0, records->dest.hConnection, records->dest.nScheme,
            records->useSrcCache ? records->srcCache.hConnection : nullptr,
            records->useSrcCache ? records->srcCache.nScheme : 0,
            records->useDestCache ? records->destCache.hConnection : nullptr,
            records->useDestCache ? records->destCache.nScheme : 0, 1, m_strSlaveID, &m_bExit,
            m_pfnProgressCallback, &job, delay, GetSpaceSavingMode(), &secondFlag, &error);

        Lock();
        if (m_strCurrentPostProcessPath == destPath)
            m_strCurrentPostProcessPath.Empty();
        Unlock();
        if (local) {
            // The change the folder causes may still be on its way to the monitor.
            int hit = 0;
            if (FindInPathList(&m_ProcessFolderList, &inFlight, &hit, FALSE) && hit == 0)
                for (int round = 0; round < 2; ++round) {
                    PumpFewMessages();
                    Sleep(1);
                }
            FindInPathList(&m_ProcessFolderList, &inFlight, nullptr, TRUE);
            // The engine's post-process mark of the folder ends with the call (it tells of no
            // later step). Left behind, it took every later report of the folder added for the
            // pair's own: a folder the user moved onto the place afterwards never went up.
            ReleasePostProcessPath(&job, NORB_COPY_POST_PROCESS);
            // The report of the folder made may come a little after the call.
            if (making.action != 0 && GetFileAttributesW(destPath) != INVALID_FILE_ATTRIBUTES)
                WaitForInFlightHit(m_ProcessFolderList, making, kFolderMadeReportWaitMs);
            FindInPathList(&m_ProcessFolderList, &making, nullptr, TRUE);
        }
        Lock();
        if (m_strLastUploadFolder == lpszPath)
            m_strLastUploadFolder.Empty();
        Unlock();

        if (engineResult && !secondFlag) {
            RecordFolderCopied(lpszPath, records, context, viewPath, error);
        } else {
            HandleFolderFailure(add, lpszPath, action, records, context, viewPath, &job, engineResult, error);
            settled = engineResult;
        }
    }
    // Answered, the addition no longer holds removals up; only once the folder is made, so
    // that the NAS's folder at the place it came from is never removed before it.
    if (add)
        EndFolderAddUnsettled(CString(lpszPath));
    if (!settled)
        return FALSE;

    if (context->UpdateView && (context->BackupFlags & 0xE000) == 0) {
        ClearViewMarks(&m_ViewPathInfo, viewPath, TRUE);
        RefreshLocalOverlay(LocalSidePath(records, lpszPath), 1, nullptr);
        WakeScanningIfIdle(!add);
    }
    // A folder added here is made on the NAS alone when its items are to follow one by one,
    // each with its own change; but a folder moved in from elsewhere in the tree brings its
    // files along in one rename, and they have no change of their own to tell. Once the
    // folder is on the NAS a look into it here queues whatever it holds with no record and
    // no queued change. The look waits for the folder: made before it, it finds the folder
    // missing on the NAS and goes no deeper, and the folder's queued addition covers it.
    if (!filtered && add && action && action->Action == FILE_ACTION_ADDED &&
        records->dest.hConnection == m_DestPathInfo.hConnection && !PathIsDirectoryEmptyW(lpszPath) &&
        AddRescan(CString(lpszPath), TRUE, m_MonitoredPathInfo.hConnection) <= 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::MonitorAddPath(%s) AddScanAction failed(%s)",
                  m_DestPathInfo.szPath, lpszPath);
    return TRUE;
}

void CTelvaSession::DropRecordsBelowNewFolder(const CString& viewPath, LPCWSTR lpszPath) {
    const CString root(m_ViewPathInfo.szConnectPath);
    const WCHAR sep = SeparatorOf(m_ViewPathInfo);
    if (root.IsEmpty() || WithoutTrailing(viewPath, sep).CompareNoCase(WithoutTrailing(root, sep)) == 0 ||
        !PrefixNoCase(viewPath, WithTrailing(root, sep)))
        return;
    BOOL viewed = FALSE;
    if (NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, viewPath, TRUE, TRUE, L"",
                          nullptr, &viewed) != 0 ||
        !viewed)
        return;
    const int code = NorbDeleteFileByPath(m_ViewPathInfo.hConnection, viewPath, TRUE, L"", nullptr);
    TELVA_LOG(code == 0 ? TELVA_LOG_INFO : TELVA_LOG_ERROR,
              L"CTelvaSession::MonitorAddPath(%s) records of a folder the NAS lacks dropped(%s)(%s)(%d)",
              m_DestPathInfo.szPath, lpszPath, viewPath, code);
}

void CTelvaSession::RecordFolderCopied(LPCWSTR lpszPath, ActionRecords* records, CActionContext* context,
                                       const CString& viewPath, DWORD error) {
    m_unFolderLooksFailed = 0;
    const CString path = context->IsDuringRestore ? CString(records->dest.szPath) : CString(lpszPath);
    AddFolderHistory(path, context->IsDuringRestore ? 2 : 1, error);
    Lock();
    TelvaUtils::IsPathUnderListItem(path, &m_ErrorOthersFiles, TRUE, TRUE, FALSE);
    Unlock();
    if (context->IsDuringRestore && m_pConnection && m_pConnection->IsSpecialCharFileEnabled())
        UpdateSpecialCharFileRecord(path, 1, 0);
    if (m_bUseSpaceSaving && error == 0)
        vcf::RemoveErrorStatus(path, static_cast<DWORD>(m_bCloudErrorTypeVersion));

    // A folder made again is no longer an archived deletion.
    if (viewPath.IsEmpty())
        return;
    const CString archived = TranslateBackDir(viewPath, ViewRootLength(records->view), m_strArchivePath,
                                              records->view.hConnection, 0);
    BOOL present = FALSE;
    if (!archived.IsEmpty() &&
        NorbIsPathPresent(records->view.hConnection, records->view.nPathType, archived, TRUE, FALSE, nullptr,
                          nullptr, &present) == 0 &&
        present) {
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, archived, FALSE, L"", nullptr);
        UpdateView(&m_ViewPathInfo, viewPath, m_strArchivePath, FILE_ACTION_REMOVED, TRUE);
    }
}

void CTelvaSession::HandleFolderFailure(BOOL add, LPCWSTR lpszPath, const CFileAction* action,
                                        ActionRecords* records, CActionContext* context, const CString& viewPath,
                                        CBackJob* job, BOOL engineResult, DWORD error) {
    const LPCWSTR name = add ? L"MonitorAddPath" : L"MonitorModifyPath";
    const CString destPath(records->dest.szPath);
    const CString destCachePath(records->destCache.szPath);

    if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE ||
        error == ERROR_FILE_TOO_LARGE) {
        job->UpdateProgress(0, NORB_COPY_DIR_DONE, lpszPath, viewPath, destPath,
                            records->useSrcCache ? records->srcCache.szPath : nullptr,
                            records->useDestCache ? records->destCache.szPath : nullptr, nullptr);
        const CString ignored = TranslateBackDir(viewPath, ViewRootLength(records->view),
                                                 m_strErrorIgnoreMarkerPath, records->view.hConnection, 0);
        BOOL present = FALSE;
        if (!ignored.IsEmpty() &&
            NorbIsPathPresent(records->view.hConnection, records->view.nPathType, ignored, TRUE, TRUE,
                              nullptr, nullptr, &present) == 0 &&
            !present)
            RecordDirResult(job, error, 0, 0, FALSE, &m_bExit);
        MarkErrorIgnored(viewPath, TRUE, error, context->IsDuringRestore ? 2 : 1);
        if (add && !m_bUseSpaceSaving)
            RefreshLocalOverlay(LocalSidePath(records, lpszPath), 1, records->src.szPath);
        if (error == ERROR_FILENAME_EXCED_RANGE && m_pMainDlg) {
            const WCHAR sep = SeparatorOf(records->src);
            m_pMainDlg->PostFileNotification(kTextError, kTextFolderNameTooLong,
                                             TelvaUtils::GetParentPath(lpszPath, sep),
                                             TelvaUtils::GetLeafName(lpszPath, sep), 1, 3);
        }
        return;
    }

    if (!engineResult && error == kCaseConflict && context->UseDestCache) {
        BOOL present = FALSE;
        CString conflict;
        if (NorbIsPathPresent(records->dest.hConnection, records->dest.nPathType, destPath, TRUE, TRUE,
                              m_strSlaveID, &m_bExit, &present) == 0 &&
            present) {
            conflict = destPath;
        } else {
            CString stored;
            if (TelvaUtils::CheckCaseDisMatch(destCachePath, stored) && !stored.IsEmpty()) {
                const CString translated =
                    TranslateBackDir(stored, static_cast<int>(wcslen(records->destCache.szConnectPath)),
                                     CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
                present = FALSE;
                if (!translated.IsEmpty() &&
                    NorbIsPathPresent(records->dest.hConnection, records->dest.nPathType, translated, TRUE,
                                      TRUE, m_strSlaveID, &m_bExit, &present) == 0 &&
                    present)
                    conflict = translated;
            }
        }
        if (!conflict.IsEmpty()) {
            Lock();
            m_CaseConflictPathList.push_back(conflict);
            Unlock();
            UpdateStatus(TRUE);
        }
        return;
    }

    if (records->dest.nScheme == 1 ||
        (records->dest.nScheme == 0 && !engineResult && error == kCaseConflict && !context->UseDestCache)) {
        CheckLocalCaseConflict(name, lpszPath, records);
        return;
    }

    if (error == ERROR_DISK_FULL) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::%s(%s) NorbUpdateDir(%s) failed(ERROR_DISK_FULL)", name,
                  m_DestPathInfo.szPath, destPath);
        if (m_dwSessionErrorCode != 5) {
            SetSessionErrorCode(5);
            UpdateStatus(TRUE);
        }
        return;
    }
    if (engineResult)
        return;

    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::%s(%s) NorbUpdateDir failed(%s))", name,
              m_DestPathInfo.szPath, destPath);
    AlignFolderAfterFailure(add, lpszPath, action, records, context, viewPath);
}

void CTelvaSession::RescanUnansweredFolder(const CString& path) {
    if (path.IsEmpty() || m_bExit)
        return;
    const DWORD failed = CountFolderLookFailure();
    if (failed == 0)
        return;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::BackupProgressCallback(%s) folder not answered, looked at again(%s)(%d)",
              GetSessionName(), path, static_cast<int>(failed));
    WaitAfterFailures(failed);
    if (!m_bExit)
        RescanFromItsSide(path, TRUE, 0);
}

void CTelvaSession::AlignFolderAfterFailure(BOOL add, LPCWSTR lpszPath, const CFileAction* action,
                                            ActionRecords* records, CActionContext* context,
                                            const CString& viewPath) {
    const LPCWSTR name = add ? L"MonitorAddPath" : L"MonitorModifyPath";
    const CString destPath(records->dest.szPath);
    const CString slave = add ? m_strSlaveID : CString();
    BOOL src = FALSE, dest = FALSE;
    int asked = NorbIsPathPresent(records->src.hConnection, records->src.nPathType, lpszPath, TRUE, TRUE,
                                  m_strSlaveID, &m_bExit, &src);
    const bool srcAnswered = asked == 0;
    if (srcAnswered)
        asked = NorbIsPathPresent(records->dest.hConnection, records->dest.nPathType, destPath, TRUE, TRUE,
                                  m_strSlaveID, &m_bExit, &dest);
    if (asked != 0) {
        // A side that did not answer (a server fault, a session the NAS forgot) said nothing
        // of the folder, which the failed call may not have made: the action goes again.
        // Dropped, the folder stayed on one side for good. A source found gone is the user's
        // removal, carried by its own change. A side that keeps not answering has the pair
        // re-synced, which compares it whole.
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) folder not looked at(%s)(%s)(%d)", name,
                  m_DestPathInfo.szPath, lpszPath, destPath, asked);
        if (action && !m_bExit && (!srcAnswered || src))
            FolderLookUnanswered(action, context);
        return;
    }
    m_unFolderLooksFailed = 0;

    // Each cache follows its own tree: made where its tree has the folder, deleted where the
    // source no longer has it.
    const auto alignCache = [&](const SyncPathInfo& cache, BOOL treeHas, const CString& shown,
                                DWORD failLevel) {
        const CString cachePath(cache.szPath);
        BOOL cached = FALSE;
        if (NorbIsPathPresent(cache.hConnection, cache.nPathType, cachePath, TRUE, TRUE, slave, nullptr,
                              &cached) != 0)
            return;
        if (treeHas && !cached) {
            const bool made = TelvaUtils::CreateFolder(cachePath, FALSE, nullptr) == 0;
            TELVA_LOG(made ? TELVA_LOG_INFO : failLevel,
                      made ? L"CTelvaSession::%s(%s) Add cache folder success(%s)(%s)"
                           : L"CTelvaSession::%s(%s) Add cache folder failed(%s)(%s)",
                      name, m_DestPathInfo.szPath, shown, cachePath);
        } else if (!src && cached) {
            const int code = NorbDeleteFileByPath(cache.hConnection, cachePath, TRUE, L"", nullptr);
            if (code == 0)
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) delete cache folder success(%s)(%s)", name,
                          m_DestPathInfo.szPath, shown, cachePath);
            else
                TELVA_LOG(failLevel, L"CTelvaSession::%s(%s) delete cache folder failed(%s)(%s)(%d)", name,
                          m_DestPathInfo.szPath, shown, cachePath, code);
        }
    };
    if (context->UseSrcCache && records->useSrcCache)
        alignCache(records->srcCache, src, CString(lpszPath), TELVA_LOG_INFO);
    if (context->UseDestCache && records->useDestCache)
        alignCache(records->destCache, dest, destPath, TELVA_LOG_ERROR);

    if (src && dest)
        return;
    if (src || dest) {
        if (!add)
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::MonitorModifyPath(%s) NorbUpdateDir failed(%s)(%d)(%s)(%d) "
                      L"AddScanAction)",
                      m_DestPathInfo.szPath, lpszPath, src, destPath, dest);
        const CString path = src ? CString(lpszPath) : destPath;
        const HANDLE side = src ? records->src.hConnection : records->dest.hConnection;
        const int scanned = AddRescan(path, TRUE, side);
        if (scanned < 0)
            return;
        // The modify executor tells which side and tree the scan is of.
        CString tag;
        if (!add)
            tag.Format(L"(%d)", (src ? 1 : 3) + (side == m_DestPathInfo.hConnection ? 1 : 0));
        if (scanned > 0)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) AddScanAction%s(%s))", name,
                      m_DestPathInfo.szPath, tag, path);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::%s(%s) AddScanAction%s failed(%s))", name,
                      m_DestPathInfo.szPath, tag, path);
        return;
    }
    BOOL viewed = FALSE;
    if (!viewPath.IsEmpty() &&
        NorbIsPathPresent(records->view.hConnection, records->view.nPathType, viewPath, TRUE, TRUE, slave,
                          nullptr, &viewed) == 0 &&
        viewed) {
        const int code = NorbDeleteFileByPath(records->view.hConnection, viewPath, TRUE, L"", nullptr);
        if (code == 0)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) delete view folder success(%s)(%s)(%s)", name,
                      m_DestPathInfo.szPath, lpszPath, destPath, viewPath);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::%s(%s) delete view folder failed(%s)(%s)(%s)(%d)",
                      name, m_DestPathInfo.szPath, lpszPath, destPath, viewPath, code);
    }
}

DWORD CTelvaSession::CountFolderLookFailure() {
    const DWORD failed = ++m_unFolderLooksFailed;
    if (failed <= kFolderLookRetries)
        return failed;
    m_unFolderLooksFailed = 0;
    m_bReconnect = 1;
    return 0;
}

bool CTelvaSession::FolderLookUnanswered(const CFileAction* action, const CActionContext* context) {
    const DWORD failed = CountFolderLookFailure();
    if (failed == 0)
        return false;
    RequeueAfterFailures(action, context, failed);
    return true;
}

void CTelvaSession::NoteFolderAddUnsettled(const CString& localPath) {
    constexpr size_t kMostNoted = 256;
    Lock();
    if (m_FolderAddsUnsettled.size() < kMostNoted || m_FolderAddsUnsettled.count(localPath))
        m_FolderAddsUnsettled[localPath] = GetTickCount64();
    Unlock();
}

void CTelvaSession::EndFolderAddUnsettled(const CString& localPath) {
    Lock();
    if (!m_FolderAddsUnsettled.empty())
        m_FolderAddsUnsettled.erase(localPath);
    Unlock();
}

bool CTelvaSession::IsFolderAddUnsettled(const CString& removedFolder) {
    // An addition asked again comes back within seconds; one no longer asked (its retries
    // spent and the pair re-synced, or its queue dropped) holds nothing.
    constexpr ULONGLONG kUnsettledForMs = 60000;
    const ULONGLONG now = GetTickCount64();
    const WCHAR sep = SeparatorOf(m_MonitoredPathInfo);
    const auto nameOf = [sep](const CString& path) {
        const CString bare = WithoutTrailing(path, sep);
        return bare.Mid(bare.ReverseFind(sep) + 1);
    };
    // The removal of the folder itself or of one above it, or of a folder of its name (the
    // place it came back from, its files maybe there on the NAS). Any other removal goes on:
    // held, another folder's removal of its own place beside came after the log read that
    // brought that place back, and left it there empty on both sides.
    const auto touches = [&](const CString& noted) {
        return removedFolder.IsEmpty() || IsAtOrBelow(noted, removedFolder, sep) ||
               nameOf(noted).CompareNoCase(nameOf(removedFolder)) == 0;
    };
    Lock();
    for (auto it = m_FolderAddsUnsettled.begin(); it != m_FolderAddsUnsettled.end();)
        it = now - it->second >= kUnsettledForMs ? m_FolderAddsUnsettled.erase(it) : std::next(it);
    const bool unsettled = std::any_of(m_FolderAddsUnsettled.begin(), m_FolderAddsUnsettled.end(),
                                       [&](const auto& note) { return touches(note.first); });
    Unlock();
    return unsettled;
}

void CTelvaSession::CheckLocalCaseConflict(LPCWSTR name, LPCWSTR lpszPath, ActionRecords* records) {
    const CString destPath(records->dest.szPath);
    SyncPathInfo* srcTree = GetRootPathInfo(CString(lpszPath));
    SyncPathInfo* destTree = GetRootPathInfo(destPath);
    if (!srcTree || !destTree)
        return;
    CString stored;
    if (!TelvaUtils::CheckCaseDisMatch(destPath, stored) || stored.IsEmpty()) {
        stored.Empty();
        BOOL isDir = TRUE;
        if (NorbIsPathDirectory(records->dest.hConnection, records->dest.nPathType, destPath, TRUE,
                                m_strSlaveID, &m_bExit, &isDir) != 0 ||
            isDir)
            return;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) CheckCaseDisMatch(tszDestPath=%s)(strTemp=%s)", name,
              m_DestPathInfo.szPath, destPath, stored);
    // A path of the destination tree in the tree of the source, where the conflict list keeps
    // its paths.
    const auto inSourceTree = [&](const CString& path) {
        CString translated = TranslateBackDir(path, static_cast<int>(wcslen(destTree->szPath)),
                                              CString(srcTree->szPath), srcTree->hConnection, 0);
        TelvaUtils::RemoveTrailingSeparator(translated);
        return translated;
    };
    const auto addConflict = [&](const CString& path, LPCWSTR label) {
        if (path.IsEmpty())
            return;
        Lock();
        const bool known =
            TelvaUtils::IsPathUnderListItem(path, &m_CaseConflictPathList, FALSE, FALSE, FALSE);
        if (!known)
            m_CaseConflictPathList.push_back(path);
        Unlock();
        if (known)
            return;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) Add in m_CaseConflictPathList(%s=%s)", name,
                  m_DestPathInfo.szPath, label, path);
        UpdateStatus(TRUE);
    };
    if (stored.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) GetCaseDisMatchPath(strDestPath=%s) is file", name,
                  m_DestPathInfo.szPath, destPath);
        addConflict(inSourceTree(destPath), L"strCastDisMatchOriPath");
        return;
    }
    CString original, display;
    if (!TelvaUtils::GetCommonPathPart(destPath, stored, original, display) || original.IsEmpty() ||
        display.IsEmpty())
        return;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::%s(%s) "
              L"GetCaseDisMatchPath(strCastDisMatchOriPath=%s)(strCastDisMatchDisplayPath=%s)",
              name, m_DestPathInfo.szPath, original, display);
    addConflict(inSourceTree(original), L"strCastDisMatchOriPath");
    addConflict(inSourceTree(display), L"strCastDisMatchDisplayPath");
}

BOOL CTelvaSession::HandleKindTestFailure(BOOL add, LPCWSTR lpszPath, CFileAction* action,
                                          ActionRecords* records, CActionContext* context,
                                          CStringArray* pAryView, INT_PTR index, int code) {
    const LPCWSTR name = add ? L"MonitorAddPath" : L"MonitorModifyPath";
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::%s(%s) NorbIsPathDirectory Failed(%s)(%d)", name,
              m_DestPathInfo.szPath, lpszPath, code);
    const ULONGLONG backup = context->BackupFlags;
    if (backup == 0x4000 || backup == 0x8000 || backup == 0x2000) {
        RequestTrayRefresh();
        return TRUE;
    }
    const CString root = RecordRoot(records->src);
    const CString slave = add ? m_strSlaveID : CString();

    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        // The source is gone: so is its view entry, once the destination does not have it either.
        const CString viewPath =
            pAryView && index < pAryView->GetCount() ? pAryView->GetAt(index) : CString();
        // A destination a move under way is taking its item away from is not gone: the move
        // carries the view entry to the new name once done. Removed now, the entry of a file
        // renamed here in letter case only (this report of the old spelling read after the
        // rename, the NAS's item already renamed) was lost, and the scan of the new spelling
        // met the NAS's copy and the user's next edit with no record of either, a conflict
        // left to the user while the edit stayed here.
        Lock();
        const bool moving = IsMovingOutOf(CString(records->dest.szPath));
        Unlock();
        if (moving)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) view kept, a move takes the item away(%s)(%s)", name,
                      m_DestPathInfo.szPath, records->dest.szPath, viewPath);
        if (!viewPath.IsEmpty() && !moving) {
            const BOOL isDir = EndsWithNoCase(viewPath, L".file") ? FALSE : TRUE;
            BOOL present = FALSE;
            if (NorbIsPathPresent(records->dest.hConnection, records->dest.nPathType, records->dest.szPath,
                                  isDir, TRUE, m_strSlaveID, &m_bExit, &present) == 0 &&
                !present) {
                BOOL viewed = FALSE;
                if (NorbIsPathPresent(records->view.hConnection, records->view.nPathType, viewPath, isDir,
                                      TRUE, slave, nullptr, &viewed) == 0 &&
                    viewed) {
                    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) delete view(%s)", name,
                              m_DestPathInfo.szPath, viewPath);
                    NorbDeleteFileByPath(records->view.hConnection, viewPath, TRUE, L"", nullptr);
                }
                ClearViewMarks(&m_ViewPathInfo, viewPath, isDir);
                RefreshLocalOverlay(LocalSidePath(records, lpszPath), 1, nullptr);
            }
        }
        RequestTrayRefresh();
        return TRUE;
    }

    if (!action->IsDir || root.IsEmpty()) {
        RequestTrayRefresh();
        return TRUE;
    }
    SyncPathInfo* found = SessionRecordOfRoot(root);
    if (!found) {
        if (add)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorAddPath pSrcPathInfo(%s) not found",
                      m_DestPathInfo.szPath);
        else
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorModifyPath(%s) pSrcPathInfo not found",
                      m_DestPathInfo.szPath);
        return FALSE;
    }
    if (found->hConnection != records->src.hConnection) {
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::%s(%s) pSrcPathInfo->hConnection(%s) != lpContext->SrcPathInfo.hConnection(%s)",
            name, m_DestPathInfo.szPath, found->szConnectPath, records->src.szConnectPath);
        return FALSE;
    }
    int32_t status = 0;
    BOOL exists = FALSE;
    if (found->nScheme == 5 || found->nScheme == 6)
        exists = NorbValidateConnection(records->src.hConnection, FALSE, FALSE, m_strSlaveID, &m_bExit,
                                        &status, nullptr);
    else
        status = NorbIsPathPresent(records->src.hConnection, records->src.nPathType, root, TRUE, TRUE,
                                   m_strSlaveID, &m_bExit, &exists);
    if (exists)
        RootCheckPassed();
    if (!exists && !CheckStopAction(0)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) !bSrcRootExist(%s)(%d)", name,
                  m_DestPathInfo.szPath, root, status);
        if (status != -19 && status != -20)
            RequeueAfterMissingRoot(action, context);
    }
    return FALSE;
}
