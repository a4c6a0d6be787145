// Freeing local space in space-saving mode: the two free-up queues of the pair, the thread
// that works through the conversion table and the queues, and the pair's part of a pass the
// controller starts. Nothing is converted here: each folder or file goes to the scanning
// thread as a conversion scan, and the engine makes the placeholders in its convert job.
#include "TelvaSession.h"

#include "MainWindowService.h"
#include "PinRequest.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

using namespace pinrequest;
using namespace sessionpath;

namespace {

// A pass the controller started; never stored in the conversion table.
constexpr LONGLONG kControllerPass = 0x10000000000LL;

bool IsStoredTrigger(LONGLONG trigger) {
    return trigger == kPinBit || trigger == kFreeUpBit || trigger == kMakeAvailableBit;
}

// The pin state a row's request leaves a file in.
DWORD WantedPinState(LONGLONG trigger) {
    return trigger == kPinBit ? kPinPinned : trigger == kFreeUpBit ? kPinUnpinned : kPinUnspecified;
}

CScanPathContext* ScanContextOf(const CFileAction* action) {
    return action ? dynamic_cast<CScanPathContext*>(action->pContext) : nullptr;
}

} // namespace

BOOL CTelvaSession::AddFreeUpSpaceAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView,
                                         BOOL bIsInitComplete, BOOL bWaitforScanComplete, BOOL bDuringRestore,
                                         int nRefreshViewFlag, SyncPathInfo* pSrcPathInfo,
                                         SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                                         SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                                         BOOL bScanFolderFirst, BOOL bSkipDuplicateCheck,
                                         CFileActionQueue* pQueue, BOOL bCaseSensitive, BOOL bIgnoreCompare,
                                         BOOL bIgnoreSmartDeleteCheck, BOOL bIgnoreMultipartUpload,
                                         LONGLONG n64BuildCacheFlag, BOOL bAddToConvertDB) {
    if (m_bExit || !pSrcPathInfo || !pDestPathInfo || !pQueue)
        return FALSE;
    TELVA_LOG(TELVA_LOG_DETAIL,
              L"CTelvaSession::AddFreeUpSpaceAction(%s)(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)",
              m_strNasRootPath, strPath, bIsDir, bDuringRestore);
    const BOOL relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    const CString queued =
        WithoutTrailing(strPath, pSrcPathInfo->wPathSymbol ? pSrcPathInfo->wPathSymbol : L'\\');
    BOOL duplicate = FALSE;
    if (!relaunch && !strPath.IsEmpty() && !bSkipDuplicateCheck)
        duplicate = pQueue->IsDuplicate(0, queued, CString(), &bIsDir);
    if (relaunch || strPath.IsEmpty() || duplicate) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddFreeUpSpaceAction(%s) Skip "
                  L"(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)(m_bSlientRelaunch=%d)(bIsDuplicate=%d))",
                  m_strNasRootPath, strPath, bIsDir, bDuringRestore, relaunch, duplicate);
        return FALSE;
    }

    CFileAction* action = NewFilledScanAction(
        strPath, bIsDir, bUpdateView, bIsInitComplete, bWaitforScanComplete, bDuringRestore, nRefreshViewFlag,
        pSrcPathInfo, pViewPathInfo, pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo, bScanFolderFirst,
        bCaseSensitive, bIgnoreCompare, bIgnoreSmartDeleteCheck, bIgnoreMultipartUpload, n64BuildCacheFlag);
    if (!action || !pQueue->InsertAtTail(action)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddFreeUpSpaceAction(%s) InsertAtTail failed "
                  L"(strPath=%s)(%d)(bIsDir=%d)(bDuringRestore=%d)",
                  m_strNasRootPath, strPath, GetLastError(), bIsDir, bDuringRestore);
        CFileActionQueue::DeleteAction(action);
        return FALSE;
    }

    if (HasRequest(n64BuildCacheFlag) && bAddToConvertDB) {
        // The request outlives the queue (and the program) in the conversion table, always
        // by its local path.
        const CString localFolder(m_MonitoredPathInfo.szPath);
        const bool local = PrefixNoCase(strPath, localFolder) ||
                           (localFolder.GetLength() > 1 &&
                            strPath.CompareNoCase(localFolder.Left(localFolder.GetLength() - 1)) == 0);
        if (local) {
            AddConvertFileInDB(strPath, bIsDir, n64BuildCacheFlag);
        } else {
            const CString mapped = TranslateBackDir(strPath, static_cast<int>(wcslen(pSrcPathInfo->szPath)),
                                                    localFolder, m_MonitoredPathInfo.hConnection, 0);
            if (!mapped.IsEmpty() && PrefixNoCase(mapped, localFolder))
                AddConvertFileInDB(mapped, bIsDir, n64BuildCacheFlag);
        }
    }
    if (m_hFreeUpSpaceEvent) {
        ResetEvent(m_hFreeUpSpaceEvent);
        SetEvent(m_hFreeUpSpaceEvent);
    }
    return TRUE;
}

void CTelvaSession::HandleFreeUpSpaceAction(CFileAction* pAction) {
    CScanPathContext* context = ScanContextOf(pAction);
    if (context && !pAction->FileName.IsEmpty()) {
        m_bNeedScan = 1;
        // The context's records carry the session's roots and connections: the scan maps
        // the path from them as from the session's own.
        const int queued = AddScanAction(
            pAction->FileName, context->IsDir, context->UpdateView, 0, context->WaitforScanComplete,
            context->IsDuringRestore, context->RefreshViewFlag, &context->SrcPathInfo,
            context->ViewPathInfo.szConnectPath[0] ? &context->ViewPathInfo : nullptr, &context->DestPathInfo,
            context->UseSrcCache ? &context->SrcCachePathInfo : nullptr,
            context->UseDestCache ? &context->DestCachePathInfo : nullptr, context->ScanFolderFirst, TRUE,
            context->CaseSensitive, context->IgnoreCompare, context->IgnoreSmartDeleteCheck,
            context->IgnoreMultipartUpload, context->BuildCacheFlag);
        m_bProcessConvertFileDB = 0;
        if (!queued && (context->BuildCacheFlag & kControllerPass) && m_bDuringFreeUpSpace) {
            // No convert job will end this pair's part of the pass: it ends here, or the
            // controller's pass would wait for it for ever.
            Lock();
            m_bDuringFreeUpSpace = 0;
            Unlock();
            if (m_pMainDlg)
                m_pMainDlg->UpdateFreeUpSpaceSize();
        }
    }
    CFileActionQueue::DeleteAction(pAction);
}

BOOL CTelvaSession::TriggerFreeUpSpace() {
    if (!VGetCloudFileBinder() || !m_bUseSpaceSaving || !m_bSyncRootConnected)
        return m_bDuringFreeUpSpace ? TRUE : FALSE;
    // The pair is in the pass before its action is queued: the free-up thread may handle the
    // action at once, and when it can queue no scan it ends the pair's part there, which it
    // can only do once the part has begun.
    Lock();
    const bool begins = !m_bDuringFreeUpSpace;
    if (begins)
        m_bDuringFreeUpSpace = 1;
    Unlock();
    if (!begins)
        return TRUE;
    const CString localFolder(m_MonitoredPathInfo.szPath);
    if (AddFreeUpSpaceAction(localFolder, TRUE, 1, 0, 0, 0, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                             &m_DestPathInfo, nullptr, &m_DestCachePathInfo, 0, 0,
                             &m_TriggerFreeUpSpaceActQue, 1, 0, 0, 0, kControllerPass, TRUE)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::TriggerFreeUpSpace(%s) m_bDuringFreeUpSpace",
                  localFolder);
        UpdateStatus(TRUE);
    } else {
        // Nothing was queued, so nothing else ends the part.
        Lock();
        m_bDuringFreeUpSpace = 0;
        Unlock();
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::TriggerFreeUpSpace(%s) AddFreeUpSpaceAction failed",
                  localFolder);
    }
    return m_bDuringFreeUpSpace ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------
// The free-up-space thread

DWORD WINAPI CTelvaSession::FreeUpSpaceThread(LPVOID pParam) {
    auto* session = static_cast<CTelvaSession*>(pParam);
    while (!session->m_bExit && !session->m_bStopFreeUpSpaceThread) {
        session->RunFreeUpSpacePass();
        if (!session->m_hFreeUpSpaceEvent) {
            session->m_bStopFreeUpSpaceThread = 1;
            break;
        }
        // The event is auto-reset and not cleared before the wait: a request queued while
        // the pass ran ends the wait at once instead of waiting for the next one.
        WaitForSingleObject(session->m_hFreeUpSpaceEvent, INFINITE);
    }
    return 1;
}

void CTelvaSession::RunFreeUpSpacePass() {
    const auto mayGoOn = [this] {
        return !m_bStopFreeUpSpaceThread && !m_bExit && VGetCloudFileBinder() && m_bUseSpaceSaving &&
               m_bSyncRootConnected;
    };
    CString nasFolder;
    const auto drainQueues = [&](LPCWSTR line) {
        while (mayGoOn() &&
               (m_FreeUpSpaceActQue.GetCount() > 0 || m_TriggerFreeUpSpaceActQue.GetCount() > 0)) {
            TELVA_LOG(TELVA_LOG_INFO, line, nasFolder, m_FreeUpSpaceActQue.GetCount(),
                      m_TriggerFreeUpSpaceActQue.GetCount());
            CFileAction* action = nullptr;
            if (!m_FreeUpSpaceActQue.GetDataAtHead(&action, TRUE) &&
                !m_TriggerFreeUpSpaceActQue.GetDataAtHead(&action, TRUE))
                break;
            HandleFreeUpSpaceAction(action);
        }
    };
    if (!mayGoOn())
        return;
    // The connect thread and the polling thread rewrite the NAS record under the mutex.
    Lock();
    nasFolder = m_DestPathInfo.szPath;
    Unlock();

    // Rows whose path carries an error mark go to the end of the table once the walk is
    // over, so that the walk meets each of them once and the sync settles the path first.
    std::vector<ConvertFileRecord> retryLater;
    const auto deleteRow = [this](const ConvertFileRecord& row) {
        Lock();
        m_pConvertFileTable->DeleteRecordByID(row.File_ID);
        Unlock();
    };
    const int localRoot = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    const auto marked = [&](const CString& root, const ConvertFileRecord& row) {
        if (root.IsEmpty())
            return false;
        CString mark = TranslateBackDir(row.Path, localRoot, root, m_ViewPathInfo.hConnection, 0);
        if (mark.IsEmpty())
            return false;
        if (!row.IsDir)
            mark += L".file";
        BOOL present = FALSE;
        return NorbIsPathPresent(m_ViewPathInfo.hConnection, m_ViewPathInfo.nPathType, mark, row.IsDir, FALSE,
                                 L"", &m_bExit, &present) == 0 &&
               present;
    };
    const auto judge = [&](const ConvertFileRecord& row) {
        if (IsNotSyncFolder(row.Path, TRUE, &m_MonitoredPathInfo) &&
            !marked(m_strSynchronizingMarkerPath, row)) {
            // A deselected path is not synced, so it is not converted either.
            deleteRow(row);
            return;
        }
        if (row.Path.IsEmpty() || !IsPathInLocalFolder(row.Path) || !IsStoredTrigger(row.TriggerAction)) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::FreeUpSpaceThread delete data from DB(4)(%s)",
                      row.Path);
            deleteRow(row);
            return;
        }
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, row.Path,
                              row.IsDir, FALSE, L"", &m_bExit, &present) != 0 ||
            !present) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::FreeUpSpaceThread delete data from DB(1)(%s)(%d)",
                      row.Path, GetLastError());
            deleteRow(row);
            return;
        }
        DWORD pin = 0, inSync = 0;
        if (!row.IsDir) {
            if (!TelvaUtils::GetPlaceholderState(&pin, &inSync, row.Path) || !inSync || pin == kPinExcluded) {
                const DWORD error = GetLastError();
                if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::FreeUpSpaceThread delete data from DB(3)(%s)(%d)", row.Path,
                              error);
                    deleteRow(row);
                }
                return; // not settled yet: a later walk looks again
            }
            if (pin == WantedPinState(row.TriggerAction)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::FreeUpSpaceThread delete data from DB(2)(%s)",
                          row.Path);
                deleteRow(row);
                return;
            }
            if (pin == kPinUnpinned && row.TriggerAction != kFreeUpBit && CheckStopAction(0)) {
                // Its data would have to come from the NAS, which the pair cannot do now.
                TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::FreeUpSpaceThread Ignore(%s)", row.Path);
                return;
            }
        }
        const bool errorIgnore = marked(m_strErrorIgnoreMarkerPath, row);
        if (errorIgnore || marked(m_strErrorMarkerPath, row)) {
            TELVA_LOG(TELVA_LOG_INFO,
                      errorIgnore ? L"CTelvaSession::FreeUpSpaceThread Retry(%s) error ignore file"
                                  : L"CTelvaSession::FreeUpSpaceThread Retry(%s) error file",
                      row.Path);
            deleteRow(row);
            retryLater.push_back(row);
            return;
        }
        // The row stays until a later walk finds the wanted state.
        if (AddFreeUpSpaceAction(row.Path, row.IsDir, 1, 0, 0, 0, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                                 &m_DestPathInfo, nullptr, &m_DestCachePathInfo, 0, 0, &m_FreeUpSpaceActQue,
                                 1, 0, 0, 0, row.TriggerAction, FALSE)) {
            if (!m_bNeedScan) {
                m_bNeedScan = 1;
                UpdateStatus(TRUE);
            }
            drainQueues(L"CTelvaSession::FreeUpSpaceThread(%s) Extract(2) from "
                        L"m_FreeUpSpaceActQue(%d)m_TriggerFreeUpSpaceActQue(%d)");
        }
    };

    if (m_bProcessConvertFileDB && m_pConvertFileTable &&
        m_pConvertFileTable->GetCachedRecordNumber(false) > 0) {
        bool walked = true;
        int firstId = 1;
        for (;;) {
            std::vector<ConvertFileRecord> rows;
            Lock();
            const BOOL read = m_pConvertFileTable->GetDataInfo(rows, firstId);
            Unlock();
            if (!read || rows.empty())
                break;
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::FreeUpSpaceThread(%s) ConvertFileDataList(%d)",
                      nasFolder, static_cast<int>(rows.size()));
            firstId = rows.back().File_ID + 1;
            for (const ConvertFileRecord& row : rows) {
                if (!mayGoOn()) {
                    walked = false;
                    break;
                }
                judge(row);
            }
            if (!walked)
                break;
        }
        // A walk cut short by a stop or a change of mode is taken up again at the next pass.
        if (walked)
            m_bProcessConvertFileDB = 0;
    }

    drainQueues(L"CTelvaSession::FreeUpSpaceThread(%s) Extract from "
                L"m_FreeUpSpaceActQue(%d)m_TriggerFreeUpSpaceActQue(%d)");

    for (const ConvertFileRecord& row : retryLater) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::FreeUpSpaceThread(%s) Retry file(%s)", nasFolder,
                  row.Path);
        AddConvertFileInDB(row.Path, row.IsDir, row.TriggerAction);
    }
}
