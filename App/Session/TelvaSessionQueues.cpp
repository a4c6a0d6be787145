// The pair's work, written down before it is done: sync actions (uploads, downloads,
// renames, deletions) for the action threads, scan and build-cache actions for the scanning
// thread. Each kind goes to its table, or to its in-memory queue while the table is not in
// use or refuses the row. The scanning thread takes its work here in a fixed order and waits
// here for the stages of that work to end; a flush drops everything at once.
#include "TelvaSession.h"

#include "DirMonitor.h"
#include "PinRequest.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>

using namespace sessionpath;

namespace {

// Scans and cache builds of a selective-sync change in space-saving mode.
constexpr LONGLONG kSpaceSavingScanFlags = 0x14ll << 32;
constexpr LONGLONG kExcludedScanFlags = 0x18ll << 32;
constexpr LONGLONG kBuildFullCacheFlag = 0x1000000;
// The NAS stat record of a probe.
constexpr DWORD kProbeInfoFlags = 0x180;
constexpr int kProbeAttempts = 3;
constexpr DWORD kProbeRetryMs = 200;
// How long a wait for the pair's work sleeps between two tests at most when nothing wakes it.
constexpr DWORD kSyncWorkRecheckMs = 50;

CScanPathContext* ScanContextOf(const CFileAction* action) {
    return action ? dynamic_cast<CScanPathContext*>(action->pContext) : nullptr;
}

void DeleteScanAction(CFileAction* action) {
    CFileActionQueue::DeleteAction(action);
}

// The path's form in a mirror tree: a view entry of a file is its name with ".file", a
// cache entry of a file its name without a trailing separator.
CString MirrorForm(CString path, WCHAR separator, BOOL isDir, bool viewTree) {
    if (path.IsEmpty() || isDir)
        return path;
    path = WithoutTrailing(path, separator);
    if (viewTree)
        path += L".file";
    return path;
}

WCHAR SeparatorOf(const SyncPathInfo* record) {
    return record && record->wPathSymbol ? record->wPathSymbol : L'\\';
}

} // namespace

// ---------------------------------------------------------------------------------------
// Sync actions

int CTelvaSession::AddSyncAction(const CString& strPath, const CString& strOldPath,
                                 const CString& strCachePath, const CString& strOldCachePath, BOOL bIsDir,
                                 BOOL bDuringRestore, DWORD dwAction, UINT unSyncType,
                                 SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                                 SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                                 SyncPathInfo* pDestCachePathInfo, BOOL bCopyDir, BOOL bSkipProcessingCheck,
                                 LONGLONG n64FileSize, const CString& strDeviceName,
                                 LONGLONG n64BackupFlags) {
    const BOOL stop = CheckStopAction(0);
    if (stop || strPath.IsEmpty() || !pSrcPathInfo || !pDestPathInfo) {
        if (stop && !strPath.IsEmpty() && pSrcPathInfo)
            NoteRefusedChange(dwAction, strPath, strOldPath, bIsDir, pSrcPathInfo, pDestPathInfo);
        return 0;
    }
    const bool download = unSyncType == 2;
    CTelvaSyncFileLogTable* table = download ? m_pDownloadActionTable : m_pUploadActionTable;
    CFileActionQueue& queue = download ? m_SyncDownloadFileActQue : m_SyncUploadFileActQue;
    CheckQueuedMemory(L"AddSyncAction", TRUE);

    const BOOL relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    BOOL duplicate = 0;
    bool skip = relaunch;
    if (!skip && !bIsDir && !bSkipProcessingCheck && IsProcessingFile(strPath, static_cast<int>(dwAction)))
        skip = true;
    if (!skip && table && table->IsDuplicate(dwAction, strPath, strOldPath, &bIsDir))
        skip = true, duplicate = 1;
    if (!skip && queue.IsDuplicate(dwAction, strPath, strOldPath, &bIsDir))
        skip = true, duplicate = 1;
    if (skip) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddSyncAction(%s) Skip "
                  L"(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)(bDuplicate=%d)(m_bSlientRelaunch=%d))",
                  m_strNasRootPath, strPath, bIsDir, bDuringRestore, duplicate, relaunch);
        return 0;
    }
    TELVA_LOG(TELVA_LOG_DETAIL,
              L"CTelvaSession::AddSyncAction(%s)(strPath=%s)(strOldPath=%s)(bIsDir=%d)(bDuringRestore=%d)"
              L"(dwAction=%d)(unSyncType=%d)",
              m_strNasRootPath, strPath, strOldPath, bIsDir, bDuringRestore, dwAction, unSyncType);

    auto action = std::make_unique<CFileAction>();
    auto context = std::make_unique<CActionContext>();
    action->Reset();
    action->Action = dwAction;
    action->FileName = WithoutTrailing(strPath, SeparatorOf(pSrcPathInfo));
    action->OldFileName = strOldPath;
    action->IsDir = bIsDir;
    action->IsProcessFolderFirst = 0;
    action->FileSize = bIsDir ? -1 : n64FileSize;
    if (pSrcCachePathInfo) {
        action->CacheFileName = strCachePath;
        action->OldCacheFileName = strOldCachePath;
        if (!strCachePath.IsEmpty()) {
            context->pSrcCachePathInfo = GetPathInfoSlot(pSrcCachePathInfo);
            context->UseSrcCache = 1;
        }
    }

    Lock();
    const int sourceRoot = static_cast<int>(wcslen(pSrcPathInfo->szConnectPath));
    const auto translate = [&](const CString& path, SyncPathInfo* target) {
        return path.IsEmpty() ? CString()
                              : TranslateBackDir(path, sourceRoot, CString(target->szConnectPath),
                                                 target->hConnection, 0);
    };
    CString viewPath, oldViewPath;
    if (pViewPathInfo) {
        viewPath = MirrorForm(translate(strPath, pViewPathInfo), SeparatorOf(pViewPathInfo), bIsDir, true);
        oldViewPath =
            MirrorForm(translate(strOldPath, pViewPathInfo), SeparatorOf(pViewPathInfo), bIsDir, true);
        if (!viewPath.IsEmpty())
            context->AryView.Add(viewPath);
        if (!oldViewPath.IsEmpty())
            context->AryOldView.Add(oldViewPath);
        context->pViewPathInfo = GetPathInfoSlot(pViewPathInfo);
        context->UpdateView = 1;
    }
    if (pDestCachePathInfo) {
        const CString cachePath = translate(strPath, pDestCachePathInfo);
        const CString oldCachePath = translate(strOldPath, pDestCachePathInfo);
        if (!cachePath.IsEmpty()) {
            context->AryDestCache.Add(cachePath);
            context->pDestCachePathInfo = GetPathInfoSlot(pDestCachePathInfo);
            context->UseDestCache = 1;
        }
        if (!oldCachePath.IsEmpty())
            context->AryOldDestCache.Add(oldCachePath);
    }
    const CString destPath = translate(strPath, pDestPathInfo);
    const CString oldDestPath = translate(strOldPath, pDestPathInfo);
    Unlock();
    if (!destPath.IsEmpty())
        context->AryDestination.Add(destPath);
    if (!oldDestPath.IsEmpty())
        context->AryOldDest.Add(oldDestPath);
    context->pSrcPathInfo = GetPathInfoSlot(pSrcPathInfo);
    context->pDestPathInfo = GetPathInfoSlot(pDestPathInfo);
    context->IsDuringRestore = bDuringRestore ? 1 : 0;
    context->IsSyncAction = 1;
    context->CopyDir = bCopyDir;
    context->SyncType = static_cast<int32_t>(unSyncType);
    context->BackupFlags = static_cast<ULONGLONG>(n64BackupFlags);
    action->CopyDir = bCopyDir;
    action->pContext = context.get();

    bool inTable = false;
    if (!StoreSyncAction(table, queue, action, context, &inTable)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddSyncAction(%s) InsertAtTail failed (strPath=%s)(%d)(bIsDir=%d)"
                  L"(bDuringRestore=%d)",
                  m_strNasRootPath, strPath, GetLastError(), bIsDir, bDuringRestore);
        action->pContext = nullptr;
        return 0;
    }
    if (inTable && download && !bIsDir && dwAction == FILE_ACTION_ADDED && n64FileSize > 0)
        AskLanPeersForDownload(destPath, pSrcPathInfo, pSrcCachePathInfo, strCachePath, n64FileSize,
                               strDeviceName);

    IncrementQueuedCount();
    if (pinrequest::HasRequest(n64BackupFlags)) {
        // The pin request is kept until the transfer has left the file in its wanted state:
        // a download still waiting when the program ends is not forgotten.
        const CString localPath = pDestPathInfo == &m_MonitoredPathInfo  ? destPath
                                  : pSrcPathInfo == &m_MonitoredPathInfo ? WithoutTrailing(strPath, L'\\')
                                                                         : CString();
        if (!localPath.IsEmpty())
            AddConvertFileInDB(localPath, bIsDir, n64BackupFlags);
    }
    if (pViewPathInfo) {
        for (const CString* view : {&viewPath, &oldViewPath}) {
            if (view->IsEmpty())
                continue;
            if (UpdateView(pViewPathInfo, *view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, bIsDir)) {
                UpdateView(pViewPathInfo, *view, m_strErrorMarkerPath, FILE_ACTION_REMOVED, bIsDir);
                UpdateView(pViewPathInfo, *view, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, bIsDir);
            }
        }
    }
    // The overlay of the item in the local folder (RefreshLocalOverlay).
    MapToPeerPath(pDestPathInfo == &m_MonitoredPathInfo ? destPath : strPath, m_bUseSpaceSaving, nullptr);
    if (m_pMainDlg && IsIdleState())
        m_pMainDlg->SetTrayIconDirty();
    if (HANDLE event = download ? m_hDownloadEvent : m_hUploadEvent)
        SetEvent(event);
    if (m_pMainDlg)
        m_pMainDlg->SetTrayTextDirty();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Scan and build-cache actions

BOOL CTelvaSession::FillScanContext(CFileAction* action, CScanPathContext* context, const CString& strPath,
                                    BOOL bIsDir, SyncPathInfo* pSrc, SyncPathInfo* pView, SyncPathInfo* pDest,
                                    SyncPathInfo* pSrcCache, SyncPathInfo* pDestCache) {
    action->FileName = WithoutTrailing(strPath, SeparatorOf(pSrc));
    action->IsDir = bIsDir;
    context->IsDir = bIsDir;
    context->UseSrcCache = pSrcCache != nullptr;
    context->UseDestCache = pDestCache != nullptr;
    // The records may be rewritten by a reconnect: they are copied under the session mutex.
    Lock();
    context->SrcPathInfo = *pSrc;
    context->DestPathInfo = *pDest;
    // Each record's root is the pair's folder in its tree: paths map root to root.
    const CString sourceRoot(pSrc->szConnectPath);
    BOOL fits = SetSyncPathText(context->SrcPathInfo.szPath, strPath) == 0;
    const auto translate = [&](const SyncPathInfo& target) {
        return TranslateBackDir(strPath, sourceRoot.GetLength(), CString(target.szConnectPath),
                                target.hConnection, 0);
    };
    const CString destPath = translate(*pDest);
    if (!destPath.IsEmpty() && SetSyncPathText(context->DestPathInfo.szPath, destPath) != 0)
        fits = FALSE;
    const struct {
        SyncPathInfo* given;
        SyncPathInfo* copy;
        bool view;
    } mirrors[] = {{pView, &context->ViewPathInfo, true},
                   {pSrcCache, &context->SrcCachePathInfo, false},
                   {pDestCache, &context->DestCachePathInfo, false}};
    for (const auto& mirror : mirrors) {
        if (!mirror.given) {
            *mirror.copy = SyncPathInfo{};
            continue;
        }
        *mirror.copy = *mirror.given;
        const CString path =
            MirrorForm(translate(*mirror.given), SeparatorOf(mirror.given), bIsDir, mirror.view);
        if (SetSyncPathText(mirror.copy->szPath, path) != 0)
            fits = FALSE;
    }
    Unlock();
    // A path that does not fit a record would name another item: the action is refused.
    return fits;
}

BOOL CTelvaSession::StoreScanAction(CTelvaScanFileLogTable* table, CFileActionQueue& queue,
                                    CFileAction* action) {
    // Stored or refused, the caller's action is taken over.
    if (table && table->InsertDataAtTail(this, action) >= 0) {
        DeleteScanAction(action);
        return TRUE;
    }
    if (queue.InsertAtTail(action))
        return TRUE;
    DeleteScanAction(action);
    return FALSE;
}

void CTelvaSession::WakeScanningThread() {
    if (m_hScanningEvent) {
        ResetEvent(m_hScanningEvent);
        SetEvent(m_hScanningEvent);
    }
    // New scan work ends a wait for the sync work.
    SignalSyncWork();
}

CFileAction* CTelvaSession::NewScanAction(CScanPathContext** context) {
    auto* action = new CFileAction;
    *context = new CScanPathContext;
    action->Reset();
    action->pContext = *context;
    return action;
}

CFileAction* CTelvaSession::NewFilledScanAction(
    const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete, BOOL bWaitforScanComplete,
    BOOL bDuringRestore, int nRefreshViewFlag, SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
    SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
    BOOL bScanFolderFirst, BOOL bCaseSensitive, BOOL bIgnoreCompare, BOOL bIgnoreSmartDeleteCheck,
    BOOL bIgnoreMultipartUpload, LONGLONG n64BuildCacheFlag) {
    CScanPathContext* context = nullptr;
    CFileAction* action = NewScanAction(&context);
    context->IsInitComplete = bIsInitComplete;
    context->WaitforScanComplete = bWaitforScanComplete;
    context->UpdateView = bUpdateView;
    context->IsDuringRestore = bDuringRestore;
    context->ScanFolderFirst = bScanFolderFirst;
    context->CaseSensitive = bCaseSensitive;
    context->IgnoreCompare = bIgnoreCompare;
    context->IgnoreSmartDeleteCheck = bIgnoreSmartDeleteCheck;
    context->IgnoreMultipartUpload = bIgnoreMultipartUpload;
    context->RefreshViewFlag = nRefreshViewFlag;
    context->BuildCacheFlag = n64BuildCacheFlag;
    context->SyncFolderFirst = context->FlushLocalChange = context->BuildFullCacheComplete = 0;
    const BOOL filled = FillScanContext(action, context, strPath, bIsDir, pSrcPathInfo, pViewPathInfo,
                                        pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo);
    if (filled)
        return action;
    DeleteScanAction(action);
    return nullptr;
}

int CTelvaSession::AddScanAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView, BOOL bIsInitComplete,
                                 BOOL bWaitforScanComplete, BOOL bDuringRestore, int nRefreshViewFlag,
                                 SyncPathInfo* pSrcPathInfo, SyncPathInfo* pViewPathInfo,
                                 SyncPathInfo* pDestPathInfo, SyncPathInfo* pSrcCachePathInfo,
                                 SyncPathInfo* pDestCachePathInfo, BOOL bScanFolderFirst, BOOL bNoDupCheck,
                                 BOOL bCaseSensitive, BOOL bIgnoreCompare, BOOL bIgnoreSmartDeleteCheck,
                                 BOOL bIgnoreMultipartUpload, LONGLONG n64BuildCacheFlag) {
    if (CheckStopAction(0)) {
        if (pSrcPathInfo && !strPath.IsEmpty())
            NoteRefusedWhileNotReady(strPath, bIsDir, pSrcPathInfo);
        return 0;
    }
    if (!pSrcPathInfo || !pDestPathInfo)
        return 0;
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::AddScanAction(%s)(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)",
              m_strNasRootPath, strPath, bIsDir, bDuringRestore);
    const BOOL relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    BOOL duplicate = 0;
    if (!relaunch && !strPath.IsEmpty() && !bNoDupCheck)
        duplicate =
            m_ScanFileActQue.FindPath(strPath, bIsDir, 0) ||
            (m_pScanActionTable && m_pScanActionTable->IsDuplicate(pSrcPathInfo, strPath, bIsDir) > 0);
    if (relaunch || strPath.IsEmpty() || duplicate) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddScanAction(%s) Skip "
                  L"(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)(m_bSlientRelaunch=%d)(bIsDuplicate=%d))",
                  m_strNasRootPath, strPath, bIsDir, bDuringRestore, relaunch, duplicate);
        return 0;
    }
    CFileAction* action = NewFilledScanAction(
        strPath, bIsDir, bUpdateView, bIsInitComplete, bWaitforScanComplete, bDuringRestore, nRefreshViewFlag,
        pSrcPathInfo, pViewPathInfo, pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo, bScanFolderFirst,
        bCaseSensitive, bIgnoreCompare, bIgnoreSmartDeleteCheck, bIgnoreMultipartUpload, n64BuildCacheFlag);
    if (!action || !StoreScanAction(m_pScanActionTable, m_ScanFileActQue, action)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddScanAction(%s) InsertAtTail failed (strPath=%s)(%d)(bIsDir=%d)"
                  L"(bDuringRestore=%d)",
                  m_strNasRootPath, strPath, GetLastError(), bIsDir, bDuringRestore);
        return 0;
    }
    WakeScanningThread();
    return 1;
}

int CTelvaSession::AddBuildCacheAction(const CString& strPath, BOOL bIsDir, BOOL bUpdateView,
                                       BOOL bIsInitComplete, BOOL bBuildFullCacheComplete,
                                       BOOL bWaitforScanComplete, BOOL bDuringRestore, BOOL bFlushLocalChange,
                                       LONGLONG n64BuildCacheFlag, SyncPathInfo* pSrcPathInfo,
                                       SyncPathInfo* pViewPathInfo, SyncPathInfo* pDestPathInfo,
                                       SyncPathInfo* pSrcCachePathInfo, SyncPathInfo* pDestCachePathInfo,
                                       BOOL bSyncFolderFirst) {
    if (strPath.IsEmpty() || !pSrcPathInfo || !pDestPathInfo)
        return 0;
    TELVA_LOG(TELVA_LOG_DETAIL,
              L"CTelvaSession::AddBuildCacheAction(%s)(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)"
              L"(bFlushLocalChange=%d)(BuildCacheFlag=%lld)",
              m_strNasRootPath, strPath, bIsDir, bDuringRestore, bFlushLocalChange, n64BuildCacheFlag);
    const BOOL relaunch = m_pMainDlg && m_pMainDlg->IsSlientRelaunch();
    const BOOL duplicate =
        !relaunch &&
        (m_BuildFullCacheActQue.FindPath(strPath, bIsDir, 1) ||
         (m_pBuildCacheTable && m_pBuildCacheTable->IsDuplicate(pSrcPathInfo, strPath, bIsDir) > 0));
    if (relaunch || duplicate) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddBuildCacheAction(%s) Duplicate Skip "
                  L"(strPath=%s)(bIsDir=%d)(bDuringRestore=%d)(bFlushLocalChange=%d)(BuildCacheFlag=%lld)"
                  L"(m_bSlientRelaunch=%d)(bDuplicate=%d)",
                  m_strNasRootPath, strPath, bIsDir, bDuringRestore, bFlushLocalChange, n64BuildCacheFlag,
                  relaunch, duplicate);
        return 0;
    }
    CScanPathContext* context = nullptr;
    CFileAction* action = NewScanAction(&context);
    context->IsInitComplete = bIsInitComplete;
    context->BuildFullCacheComplete = bBuildFullCacheComplete;
    context->WaitforScanComplete = bWaitforScanComplete;
    context->IsDuringRestore = bDuringRestore;
    context->FlushLocalChange = bFlushLocalChange;
    context->UpdateView = bUpdateView;
    context->SyncFolderFirst = bSyncFolderFirst;
    context->BuildCacheFlag = n64BuildCacheFlag;
    context->ScanFolderFirst = context->CaseSensitive = context->IgnoreCompare = 0;
    context->IgnoreSmartDeleteCheck = context->IgnoreMultipartUpload = 0;
    context->RefreshViewFlag = 0;
    const BOOL filled = FillScanContext(action, context, strPath, bIsDir, pSrcPathInfo, pViewPathInfo,
                                        pDestPathInfo, pSrcCachePathInfo, pDestCachePathInfo);
    if (!filled)
        DeleteScanAction(action);
    if (!filled || !StoreScanAction(m_pBuildCacheTable, m_BuildFullCacheActQue, action)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddBuildCacheAction(%s) InsertAtTail failed (strPath=%s)(%d)(bIsDir=%d)"
                  L"(bDuringRestore=%d)(bFlushLocalChange=%d)(BuildCacheFlag=%lld)",
                  m_strNasRootPath, strPath, GetLastError(), bIsDir, bDuringRestore, bFlushLocalChange,
                  n64BuildCacheFlag);
        return 0;
    }
    WakeScanningThread();
    if ((n64BuildCacheFlag & kBuildFullCacheFlag) && IsIdleState())
        UpdateStatus(TRUE);
    return 1;
}

void CTelvaSession::AddScanAction(const std::vector<CString>& includedFolders,
                                  const std::vector<CString>& excludedFolders, LONG* pStop) {
    const bool spaceSaving = m_bUseSpaceSaving && m_pMainDlg && m_pMainDlg->IsCloudFilesSupported();
    const LONGLONG high = spaceSaving ? kSpaceSavingScanFlags : 0;
    SyncPathInfo* cache = m_bUseDestCache ? &m_DestCachePathInfo : nullptr;
    const int localRoot = static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath));
    const int nasRoot = static_cast<int>(wcslen(m_DestPathInfo.szConnectPath));
    for (const CString& folder : includedFolders) {
        const CString nasPath = TranslateBackDir(folder, localRoot, CString(m_DestPathInfo.szConnectPath),
                                                 m_DestPathInfo.hConnection, 0);
        if (nasPath.IsEmpty())
            continue;
        CString cachePath;
        if (m_bUseDestCache) {
            cachePath = TranslateBackDir(nasPath, nasRoot, CString(m_DestCachePathInfo.szConnectPath),
                                         m_DestCachePathInfo.hConnection, 0);
            const CString viewPath = TranslateBackDir(nasPath, nasRoot, CString(m_ViewPathInfo.szConnectPath),
                                                      m_ViewPathInfo.hConnection, 0);
            if (!viewPath.IsEmpty())
                NorbDeleteFileByPath(m_ViewPathInfo.hConnection, viewPath, TRUE, L"", pStop);
        }
        if (!cachePath.IsEmpty()) {
            auto info = std::make_unique<NorbFileInfo>();
            int probe = -1;
            for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
                *info = NorbFileInfo{};
                HANDLE file = nullptr;
                probe = NorbOpenFile3(nasPath, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0,
                                      m_DestPathInfo.hConnection, TRUE, kProbeInfoFlags, TRUE, m_strSlaveID,
                                      1, 0, pStop, info.get(), &file);
                NorbCloseFile(&file);
                if (probe == 0 || probe == ERROR_FILE_NOT_FOUND || probe == ERROR_PATH_NOT_FOUND)
                    break;
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::AddScanAction(%s)(selective folder change) NorbOpenFile "
                          L"failed(%d)(strPath=%s),retry",
                          m_strNasRootPath, probe, nasPath);
                if (attempt + 1 < kProbeAttempts)
                    Sleep(kProbeRetryMs);
            }
            if (probe == 0 || probe == ERROR_FILE_NOT_FOUND || probe == ERROR_PATH_NOT_FOUND) {
                const bool found = probe == 0;
                NorbDeleteFileByPath(m_DestCachePathInfo.hConnection, cachePath, TRUE, L"", nullptr);
                if (UpdateCache(cachePath, nasPath, info.get(), CString(), CString(), 0, found ? TRUE : FALSE,
                                found ? FILE_ACTION_ADDED : FILE_ACTION_REMOVED, FALSE, FALSE, pStop,
                                CString(), nullptr) != 0)
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::AddScanAction(%s)(selective folder change) UpdateCache failed "
                              L"(strDestPath=%s)(strDestCachePath=%s)",
                              m_strNasRootPath, nasPath, cachePath);
            }
            AddBuildCacheAction(nasPath, 1, 1, 0, 1, 0, 1, 0, high | kBuildFullCacheFlag, &m_DestPathInfo,
                                &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, 0);
        } else {
            AddScanAction(nasPath, 1, 1, 0, 0, 1, 0, &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                          nullptr, nullptr, 0, 0, 1, 0, 0, 0, high);
        }
        AddScanAction(folder, 1, 1, 0, 0, 0, 0, &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo,
                      nullptr, cache, 0, 0, 1, 0, 0, 0, high);
        MapToPeerPath(folder, !m_bUseSpaceSaving, nullptr);
        if (m_pMainDlg)
            m_pMainDlg->SetTrayIconDirty();
    }
    if (!spaceSaving)
        return;
    for (const CString& folder : excludedFolders)
        AddScanAction(folder, 1, 1, 0, 0, 0, 0, &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo,
                      nullptr, cache, 0, 0, 1, 0, 0, 0, kExcludedScanFlags);
}

// ---------------------------------------------------------------------------------------
// Taking work

BOOL CTelvaSession::HasBuildCacheWork() {
    return m_BuildFullCacheActQue.GetCount() > 0 ||
           (m_pBuildCacheTable && m_pBuildCacheTable->GetCachedRecordNumber(false) > 0);
}

BOOL CTelvaSession::HasScanWork() {
    return m_ScanFileActQue.GetCount() > 0 || HasBuildCacheWork() ||
           (m_pScanActionTable && m_pScanActionTable->GetCachedRecordNumber(false) > 0);
}

BOOL CTelvaSession::HasDownloadWork() {
    return m_SyncDownloadFileActQue.GetCount() > 0 || m_SyncDownloadFolderActQue.GetCount() > 0 ||
           (m_pDownloadActionTable && m_pDownloadActionTable->GetCachedRecordNumber(false) > 0) ||
           (m_pDownloadFolderActionTable && m_pDownloadFolderActionTable->GetCachedRecordNumber(false) > 0);
}

BOOL CTelvaSession::HasUploadWork() {
    return m_SyncUploadFileActQue.GetCount() > 0 || m_SyncUploadTmpFileActQue.GetCount() > 0 ||
           (m_pUploadActionTable && m_pUploadActionTable->GetCachedRecordNumber(false) > 0);
}

bool CTelvaSession::StoreSyncAction(CTelvaSyncFileLogTable* table, CFileActionQueue& queue,
                                    std::unique_ptr<CFileAction>& action,
                                    std::unique_ptr<CActionContext>& context, bool* pInTable) {
    action->pContext = context.get();
    if (pInTable)
        *pInTable = false;
    if (table && table->InsertDataAtTail(action.get()) >= 0) {
        // The row is a copy: the records built here go.
        action->pContext = nullptr;
        if (pInTable)
            *pInTable = true;
        return true;
    }
    if (queue.InsertAtTail(action.get())) {
        // The queue owns the record and its context from here on.
        context.release();
        action.release();
        return true;
    }
    return false;
}

BOOL CTelvaSession::HasSyncWork() {
    return HasDownloadWork() || HasUploadWork();
}

BOOL CTelvaSession::TakeScanAction(CTelvaScanFileLogTable* table, CFileActionQueue& queue,
                                   CFileAction* slot) {
    if (table) {
        BOOL empty = FALSE;
        if (table->GetCachedRecordNumber(false) > 0 && table->GetDataAtHead(this, slot, &empty) > 0)
            return TRUE;
        return FALSE;
    }
    CFileAction* head = nullptr;
    if (!queue.GetDataAtHead(&head, TRUE) || !head)
        return FALSE;
    CScanPathContext* target = ScanContextOf(slot);
    slot->CopyFrom(head);
    if (target)
        target->CopyFrom(ScanContextOf(head));
    DeleteScanAction(head);
    return TRUE;
}

void CTelvaSession::ReturnScanAction(CFileAction* slot) {
    const CScanPathContext* from = ScanContextOf(slot);
    if (!slot || !from || !m_pScanSlotQueue)
        return;
    CScanPathContext* context = nullptr;
    CFileAction* action = NewScanAction(&context);
    action->CopyFrom(slot); // keeps the new record's own context
    context->CopyFrom(from);
    if (!m_pScanSlotQueue->InsertAtHead(action))
        DeleteScanAction(action);
}

CFileAction* CTelvaSession::PreScanningAction() {
    if (!m_bExit) {
        Lock();
        if (m_unScanningJobs == 0 && m_unBuildFullCacheJobs != 0) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::PreScanningAction(%s) ERROR m_unScanningJobs(%d),m_unBuildFullCacheJobs(%d)",
                m_strNasRootPath, m_unScanningJobs.load(), m_unBuildFullCacheJobs.load());
            m_unBuildFullCacheJobs = 0;
        }
        Unlock();
    }
    const BOOL stop = CheckStopAction(0);
    if (stop || !m_pMainDlg)
        return nullptr;
    CFileAction* slot = m_pMainDlg->AcquireScanSlot();
    if (!slot)
        return nullptr;
    const int buildRecords = m_pBuildCacheTable ? m_pBuildCacheTable->GetCachedRecordNumber(false) : 0;
    const UINT buildQueued = m_BuildFullCacheActQue.GetCount();
    const int scanRecords = m_pScanActionTable ? m_pScanActionTable->GetCachedRecordNumber(false) : 0;
    const UINT scanQueued = m_ScanFileActQue.GetCount();
    BOOL taken = FALSE;
    CFileActionQueue* from = &m_ScanFileActQue;
    const auto takeBuildCache = [&](LPCWSTR fromTable, LPCWSTR fromQueue) {
        from = &m_BuildFullCacheActQue;
        if (buildRecords > 0) {
            TELVA_LOG(TELVA_LOG_INFO, fromTable, m_strNasRootPath, m_unBuildFullCacheJobs.load());
            taken = TakeScanAction(m_pBuildCacheTable, m_BuildFullCacheActQue, slot);
        } else if (buildQueued > 0) {
            TELVA_LOG(TELVA_LOG_INFO, fromQueue, m_strNasRootPath, m_unBuildFullCacheJobs.load());
            taken = TakeScanAction(nullptr, m_BuildFullCacheActQue, slot);
        }
    };
    if (m_bDuringBuildFullCache) {
        takeBuildCache(
            L"CTelvaSession::PreScanningAction(%s) Extract from m_BuildCacheDB(m_bDuringBuildFullCache)",
            L"CTelvaSession::PreScanningAction(%s) Extract from "
            L"m_BuildFullCacheActQue(m_bDuringBuildFullCache)");
    } else if (buildRecords > 0 || buildQueued > 0) {
        if (m_unBuildFullCacheJobs == 0)
            takeBuildCache(L"CTelvaSession::PreScanningAction(%s) Extract from "
                           L"m_BuildCacheDB(m_unBuildFullCacheJobs=%d)",
                           L"CTelvaSession::PreScanningAction(%s) Extract from "
                           L"m_BuildFullCacheActQue(m_unBuildFullCacheJobs=%d)");
        else
            // A running full build must end before more build work starts, and scans wait
            // behind build work: they compare against the cache it is building.
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::PreScanningAction(%s) Extract from "
                      L"m_BuildFullCacheActQue(m_unBuildFullCacheJobs=%d)(Wait)",
                      m_strNasRootPath, m_unBuildFullCacheJobs.load());
    } else if (scanRecords > 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PreScanningAction(%s) Extract from ScanFileDB",
                  m_strNasRootPath);
        taken = TakeScanAction(m_pScanActionTable, m_ScanFileActQue, slot);
    } else if (scanQueued > 0) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PreScanningAction(%s) Extract from m_ScanFileActQue",
                  m_strNasRootPath);
        taken = TakeScanAction(nullptr, m_ScanFileActQue, slot);
    }
    if (taken) {
        m_pScanSlotQueue = from;
        return slot;
    }
    if (!m_pMainDlg->ReleaseScanSlot(slot)) {
        delete slot->pContext;
        slot->pContext = nullptr;
        slot->Delete();
    }
    TELVA_LOG(
        TELVA_LOG_INFO,
        L"CTelvaSession::PreScanningAction(%s) Total(%d/%d) m_bDuringBuildFullCache(%d) "
        L"bCheckStopAction(%d) bGetFileAction(%d) unGetBuildCacheRecordNum(%d) unBuildFullCacheActQue(%d) "
        L"unGetScanFileRecordNum(%d) unScanFileActQue(%d)",
        m_strNasRootPath, m_unScanningJobs.load(), m_unBuildFullCacheJobs.load(), m_bDuringBuildFullCache.Get(),
        stop, taken, buildRecords, buildQueued, scanRecords, scanQueued);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The waits

void CTelvaSession::SignalSyncWork() {
    if (m_hSyncWorkEvent)
        SetEvent(m_hSyncWorkEvent);
}

template <class Done> int CTelvaSession::WaitPumping(LONG* pStop, Done done) {
    const auto stopped = [&] { return CheckStopAction(0) || FlagSet(pStop); };
    for (;;) {
        if (stopped())
            return 0;
        MSG msg;
        for (int i = 0; i < 5 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (stopped())
                return 0;
        }
        // Reset before the test, so that a change made after it ends the wait below.
        if (m_hSyncWorkEvent)
            ResetEvent(m_hSyncWorkEvent);
        if (done())
            return 1;
        // What nobody signals (a stop, the placeholder lists, a second waiter's reset that
        // came between this thread's test and its wait) is seen at the next recheck.
        if (!m_hSyncWorkEvent || MsgWaitForMultipleObjects(1, &m_hSyncWorkEvent, FALSE, kSyncWorkRecheckMs,
                                                           QS_ALLINPUT) == WAIT_FAILED)
            Sleep(1);
    }
}

int CTelvaSession::WaitforScanActionsComplete(LONG* pStop) {
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforScanActionsComplete(%s)(Start)", m_strNasRootPath);
    const int done = WaitPumping(pStop, [this] { return m_unScanningJobs == 0; });
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforScanActionsComplete(%s)(Complete)", m_strNasRootPath);
    return done;
}

int CTelvaSession::WaitforBuildFullCacheActionsComplete(LONG* pStop) {
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforBuildFullCacheActionsComplete(%s)(Start)",
              m_strNasRootPath);
    // During a full build the next build job may start while this one runs.
    const int done = WaitPumping(
        pStop, [this] { return m_unScanningJobs == 0 || (m_bDuringBuildFullCache && HasBuildCacheWork()); });
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforBuildFullCacheActionsComplete(%s)(Complete)",
              m_strNasRootPath);
    return done;
}

int CTelvaSession::WaitforSyncActionsComplete(LONG* pStop) {
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforSyncActionsComplete(%s)(Start)", m_strNasRootPath);
    if (m_hDownloadEvent && HasDownloadWork())
        SetEvent(m_hDownloadEvent);
    if (m_hUploadEvent && HasUploadWork())
        SetEvent(m_hUploadEvent);
    Lock();
    const bool placeholdersWait = !m_WaitUnpinnedFiles.empty();
    Unlock();
    if (placeholdersWait && m_pMainDlg)
        m_pMainDlg->QueueCreateUnpinnedFile(TRUE, this);
    const int done = WaitPumping(pStop, [this] {
        // New scan work is news for the caller, who looks at the scan stores again.
        if (HasScanWork() || m_FreeUpSpaceActQue.GetCount() > 0)
            return true;
        if (m_unScanningJobs > 0 || m_unRunningSyncJobs > 0 || m_unCheckedJobs > 0 || HasSyncWork())
            return false;
        Lock();
        const bool placeholders = !m_WaitUnpinnedFiles.empty() || !m_CreatingUnpinnedFiles.empty();
        Unlock();
        return !placeholders && m_BackManager.GetLiveEngineJobs() == 0;
    });
    TELVA_LOG(TELVA_LOG_DETAIL, L"CTelvaSession::WaitforSyncActionsComplete(%s)(Complete)", m_strNasRootPath);
    return done;
}

// ---------------------------------------------------------------------------------------
// Dropping everything

void CTelvaSession::ClearScanQueues() {
    m_BackManager.CancelAllScanJobs();
    if (!m_bExit) {
        for (CTelvaDBTableBase* table : {static_cast<CTelvaDBTableBase*>(m_pScanActionTable),
                                         static_cast<CTelvaDBTableBase*>(m_pBuildCacheTable),
                                         static_cast<CTelvaDBTableBase*>(m_pConvertFileTable)})
            if (table)
                table->DeleteAllRecord();
    }
    m_BuildFullCacheActQue.RemoveAll();
    m_ScanFileActQue.RemoveAll();
    m_FreeUpSpaceActQue.RemoveAll();
    m_bDuringConvertFiles = 0;
}

UINT CTelvaSession::FlushAllScanActions() {
    ++m_unQueueFlushes;
    m_BackManager.CancelAllJobs(TRUE, FALSE);
    if (m_bMonitorPausedForBuild && m_pDirMonitor)
        m_pDirMonitor->ClearQueue();
    Lock();
    for (DispatchThreadRecord* record : m_DispatchThreads)
        InterlockedExchange(&record->bStop, 1);
    Unlock();
    ClearScanQueues();
    if (!m_bExit)
        for (CTelvaSyncFileLogTable* table :
             {m_pUploadActionTable, m_pDownloadActionTable, m_pDownloadFolderActionTable})
            if (table)
                table->DeleteAllRecord();
    for (CFileActionQueue* queue : {&m_SyncDownloadFolderActQue, &m_SyncUploadTmpFileActQue,
                                    &m_SyncUploadFileActQue, &m_SyncDownloadFileActQue})
        queue->RemoveAll();
    // A rename cut short and queued again went with the queues: it waits for the next run.
    KeepCutShortRenamesForLater();
    // So did a rename asked again: it lands nowhere now. It is kept as a rename cut short,
    // queued again once the pair runs again and looking on the NAS first (the entry stays for
    // that look, and for the next pass's). Dropped, the scan at the resume met the moved folder
    // with its records still at the old place: what the user removed from it came back from
    // the NAS, and what the user edited in it stayed here.
    std::vector<std::pair<CString, CString>> askedAgain;
    Lock();
    for (auto& [newLocal, rename] : m_RenamesAskedAgain) {
        if (rename.askedAt != 0)
            askedAgain.emplace_back(newLocal, rename.oldPath);
        rename.askedAt = 0;
    }
    Unlock();
    for (const auto& [newLocal, oldLocal] : askedAgain)
        NoteRenameCutShort(newLocal, oldLocal, TRUE, true);
    Lock();
    if (m_pPendingUploadAction) {
        CFileActionQueue::DeleteAction(m_pPendingUploadAction);
        m_pPendingUploadAction = nullptr;
    }
    m_ConflictFileList.clear();
    // The scans went with the queues, and so does their count of scans unanswered.
    m_UnansweredScans.clear();
    m_UnansweredScanDue.clear();
    m_bUnansweredScans = false;
    Unlock();

    // Each dispatch thread was told to stop; one that does not end is made to end before its
    // record goes, since the thread reads it.
    UINT terminated = 0;
    for (;;) {
        Lock();
        DispatchThreadRecord* record = nullptr;
        if (!m_DispatchThreads.empty()) {
            record = m_DispatchThreads.front();
            m_DispatchThreads.erase(m_DispatchThreads.begin());
        }
        Unlock();
        if (!record)
            break;
        bool ended = true;
        if (record->hThread) {
            if (WaitForSingleObject(record->hThread, 60000) == WAIT_TIMEOUT) {
                ended = TerminateThread(record->hThread, 0) != FALSE;
                terminated += ended ? 1 : 0;
            }
            if (ended)
                CloseHandle(record->hThread);
        }
        // A thread that could not be ended keeps its record: it may still read it.
        if (ended)
            delete record;
    }

    if (m_pMainDlg && m_pMainDlg->IsCloudFilesSupported() && m_bUseSpaceSaving)
        m_bKeepErrorMarker = 1;
    else if (!m_strErrorMarkerPath.IsEmpty())
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strErrorMarkerPath, FALSE, L"", nullptr);
    if (!m_strSynchronizingMarkerPath.IsEmpty())
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strSynchronizingMarkerPath, FALSE, L"", nullptr);

    Lock();
    for (std::vector<CString>* list :
         {&m_ConvertPendingPathList, &m_ErrorSyncingPaths, &m_MSPinnedFilePathList, &m_MSRecheckFilePathList,
          &m_WaitSetPinPathList, &m_WaitUnpinnedFiles})
        list->clear();
    Unlock();
    if (m_pMainDlg)
        m_pMainDlg->RemoveRunningTransferSession(this);
    return terminated;
}
