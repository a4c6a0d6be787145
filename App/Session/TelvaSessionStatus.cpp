// The pair's state for the user interface: a tray icon type with a short status text and
// a message, recomputed from the session's flags, its work lists and the two marker
// folders of its view tree, and the transfer counters the tray's progress figures read.
// The windows are only posted to, so that a caller on any thread never waits for the
// user-interface thread.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"

#include "Norb.h"
#include "Win32.h"

namespace {

// The user messages the status posts.
constexpr UINT kMainPagePairChanged = WM_USER + 2125;
constexpr UINT kTrayPopupPairChanged = WM_USER + 2900;

struct StatusResult {
    DWORD type = 0;
    CString text;
    CString message;
};

StatusResult Status(DWORD type, UINT textId, UINT messageId) {
    return {type, TelvaLoadString(textId), TelvaLoadString(messageId)};
}

// Types 1 and 3 (working or idle) are the states in which the pair syncs.
bool IsSyncingGroup(DWORD type) {
    return type == 1 || type == 3;
}

} // namespace

BOOL CTelvaSession::IsViewMarkerPresent(const CString& marker) {
    if (marker.IsEmpty() || !m_ViewPathInfo.hConnection)
        return FALSE;
    BOOL present = FALSE;
    return NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, marker, TRUE, FALSE, L"", nullptr, &present) ==
               0 &&
           present;
}

BOOL CTelvaSession::HasCaseConflictPaths() {
    Lock();
    const BOOL any = m_CaseConflictPathList.empty() ? FALSE : TRUE;
    Unlock();
    return any;
}

BOOL CTelvaSession::HasErrorIgnoredItems() {
    if (!IsViewMarkerPresent(m_strErrorIgnoreMarkerPath))
        return FALSE;
    // The tree's root stays once its last entry has gone.
    BOOL empty = TRUE;
    if (IsFolderEmpty(&m_ViewPathInfo, m_strErrorIgnoreMarkerPath, nullptr, &empty) != 0 || empty)
        return FALSE;
    // Only what the sync-error centre lists holds the pair in error: the user can see it
    // and send it back. The walk ends at the first entry.
    bool listed = false;
    VisitSyncErrorEntries(m_strErrorIgnoreMarkerPath, [&listed](const SyncErrorFileInfo&) {
        listed = true;
        return false;
    });
    return listed ? TRUE : FALSE;
}

bool CTelvaSession::HasOwedLooks() {
    Lock();
    const bool any = !m_PostProcessProcessingPaths.empty();
    Unlock();
    return any;
}

BOOL CTelvaSession::HasStatusWork(BOOL secondPass) {
    auto queuesBusy = [this] {
        return m_SyncUploadFileActQue.GetCount() || m_SyncUploadTmpFileActQue.GetCount() ||
               m_SyncDownloadFileActQue.GetCount() || m_SyncDownloadFolderActQue.GetCount();
    };
    // The lists change under the session mutex on the jobs' and the monitor's threads while
    // any thread recomputes the state, so they are looked at under it, all at once. The marker
    // look below asks the view tree and is made without the mutex.
    Lock();
    const bool postProcessing = !m_PostProcessPaths.empty() || !m_PostProcessProcessingPaths.empty() ||
                                !m_CaseConflictPathList.empty();
    const bool unpinned = !m_WaitUnpinnedFiles.empty() || !m_CreatingUnpinnedFiles.empty();
    const bool markFailed = !m_mapSynchronizingAddFailed.empty();
    const bool failingOrFetching = !m_ErrorSyncingPaths.empty() || !m_FetchDataRequests.empty();
    const bool converting = m_BackManager.m_unConvertFileJobs > 0;
    Unlock();
    if (secondPass)
        return postProcessing || GetPendingPostProcessCount() || unpinned || queuesBusy();
    // A synchronizing mark that could not be written still stands for work in progress.
    if (IsViewMarkerPresent(m_strSynchronizingMarkerPath) || markFailed)
        return TRUE;
    if (failingOrFetching)
        return TRUE;
    if (postProcessing || GetPendingPostProcessCount())
        return TRUE;
    if (queuesBusy())
        return TRUE;
    return m_bDuringConvertFiles || converting;
}

void CTelvaSession::UpdateStatus(BOOL bUpdateTrayIcon) {
    if (m_bExit)
        return;
    const CString server = m_pConnection ? m_pConnection->GetServerName() : CString();
    const CString share = m_strShareFolderPath;
    BOOL errorMarker = FALSE;
    StatusResult result;
    if (!m_bIsSyncingPath) {
        result = StatusResult{0, CString(), CString()};
    } else if (!m_bSyncStatus) {
        result = Status(5, IDS_STATUS_PAUSED, IDS_STATUS_PAUSED);
    } else if (!m_bLocalRootFolder) {
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s] Local folder access denied (%s)", server,
                  CString(m_MonitoredPathInfo.szConnectPath));
        result = Status(2, IDS_STATUS_ERROR, IDS_STATUS_ACCESS_DENIED);
    } else if (m_dwSessionErrorCode == 5) {
        result = Status(2, IDS_STATUS_ERROR, IDS_STATUS_SPACE_LOCAL);
    } else if (m_nPrivilege == 0 || m_nPrivilege == -1) {
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s][%s] Share folder access denied", server, share);
        result = Status(2, IDS_STATUS_ERROR, IDS_STATUS_ACCESS_DENIED);
    } else if (m_bReadDeletable) {
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s][%s] Share folder read deletable", server, share);
        result = Status(2, IDS_STATUS_ERROR, IDS_STATUS_ACCESS_DENIED);
    } else if (IsVolumeMoved(true)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s][%s] Share folder volume path changed", server, share);
        result = Status(2, IDS_STATUS_ERROR, IDS_STATUS_VOLUME_MOVED);
    } else if (m_bIsLocked) {
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s][%s] Share folder/volume is locked", server, share);
        result = Status(2, IDS_STATUS_ERROR, IDS_STATUS_LOCKED);
    } else if (m_dwSessionErrorCode != 0) {
        CString full = share;
        if (!m_strShareSubPath.IsEmpty()) {
            if (full.IsEmpty() || full[full.GetLength() - 1] != L'/')
                full += L'/';
            full += m_strShareSubPath[0] == L'/' ? m_strShareSubPath.Mid(1) : m_strShareSubPath;
        }
        TELVA_LOG(TELVA_LOG_ERROR, L"[%s][%s] Session disabled", server, full);
        m_dwSessionErrorCode = 4;
        result = Status(2, IDS_STATUS_ERROR, IDS_STATUS_STOP);
    } else if (!m_bIsValidSession) {
        const UINT id = m_bConnecting ? IDS_STATUS_CONNECTING : IDS_STATUS_DISCONNECTED;
        result = Status(4, id, id);
    } else {
        errorMarker = IsViewMarkerPresent(m_strErrorMarkerPath);
        if (HasStatusWork(FALSE)) {
            result = Status(1, IDS_STATUS_SYNCHRONIZE, IDS_STATUS_SYNCHRONIZING);
        } else if (m_bDuringWatchDogScan) {
            result = Status(1, IDS_STATUS_SCANNING, IDS_STATUS_SCANNING);
        } else {
            Sleep(100);
            if (HasStatusWork(TRUE)) {
                result = Status(1, IDS_STATUS_SYNCHRONIZE, IDS_STATUS_SYNCHRONIZING);
            } else {
                const UINT id = m_unMaxFileListCount ? IDS_STATUS_WARNING : IDS_STATUS_UP_TO_DATE;
                result = Status(3, id, id);
            }
        }
    }

    if (m_dwTrayIconType == 3 && result.type == 3 && m_bScanning &&
        ((m_pBuildCacheTable && m_pBuildCacheTable->GetRecordNumber() > 0) ||
         m_BuildFullCacheActQue.GetCount()))
        result = Status(1, IDS_STATUS_SCANNING, IDS_STATUS_SCANNING);
    // The lists of files refused for want of space change under the session mutex on the
    // jobs' threads.
    Lock();
    const bool uploads = !m_ErrorUploadFiles.empty();
    const bool downloads = !m_ErrorDownloadFiles.empty() || !m_ErrorDownloadCloudFiles.empty();
    Unlock();
    if (errorMarker && !m_bScanning && !m_bDuringConvertFiles && m_BackManager.m_unConvertFileJobs == 0 &&
        result.type == 3 && (uploads || downloads)) {
        const UINT message = uploads && downloads ? IDS_STATUS_SPACE_BOTH
                             : uploads            ? IDS_STATUS_SPACE_NAS
                                                  : IDS_STATUS_SPACE_LOCAL;
        result = Status(2, IDS_STATUS_ERROR, message);
    }
    // An item set aside after a failure (a removal the NAS refused, a download whose target
    // another program holds, a rename this disk refused) leaves the two sides apart until the
    // user sends it back from the sync-error centre: the pair is not up to date.
    bool ignoredItems = false;
    if (result.type == 3 && HasErrorIgnoredItems()) {
        result = Status(2, IDS_STATUS_ERROR, IDS_TRAY_TIP_SYNC_ERRORS);
        ignoredItems = true;
    }

    // Another thread may be storing its own result: the stored texts are read under the
    // mutex they are written under.
    Lock();
    const DWORD oldType = m_dwTrayIconType;
    const bool textsSame = result.text == m_strStatusText && result.message == m_strStatusMessage;
    Unlock();
    if (result.type == oldType && textsSame) {
        if (result.type != 2)
            return;
        // The same error: the connection shows it again only when its own text is not
        // yet the long message of this error.
        UINT longMessage = 0;
        if (!m_bLocalRootFolder)
            longMessage = IDS_STATUS_LOCAL_INACCESSIBLE;
        else if (m_bReadDeletable)
            longMessage = IDS_STATUS_NO_PERMISSION;
        else if (m_bIsLocked)
            longMessage = IDS_STATUS_LOCKED_DETAIL;
        else if (m_nPrivilege == 0 || m_nPrivilege == -1)
            longMessage = IDS_STATUS_PRIVILEGE_SUSPENDED;
        else if (IsVolumeMoved(true))
            longMessage = IDS_STATUS_VOLUME_MOVED;
        if (!longMessage || !m_pConnection || TelvaLoadString(longMessage) == m_pConnection->GetStatusText())
            return;
    } else if (result.type != oldType) {
        if (result.type == 3 || result.type == 0 || ignoredItems)
            ResetCountersOnIdle();
        if (result.type == 2) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateStatus(%s) TrayIconType_Msg(%d)(%d)(%s)",
                      CString(m_DestPathInfo.szConnectPath), static_cast<int>(m_dwSessionErrorCode.Get()),
                      errorMarker ? 1 : 0, result.message);
        }
    }

    if (m_pMainDlg && m_pMainDlg->IsSelfTestWindowOpen() &&
        IsSyncingGroup(oldType) != IsSyncingGroup(result.type))
        m_pMainDlg->NotifySelfTestStatus(m_pConnection);
    Lock();
    m_strStatusText = result.text;
    m_strStatusMessage = result.message;
    m_bIdleWithIgnoredItems = ignoredItems;
    m_dwTrayIconType = result.type;
    Unlock();
    if (m_pMainDlg && !m_bExit)
        m_pMainDlg->PostToMainPage(kMainPagePairChanged, m_pConnection ? m_pConnection->GetConnectionID() : 0,
                                   m_unFolderPairID);
    if (bUpdateTrayIcon && m_pConnection)
        m_pConnection->UpdateTrayIcon(TRUE);
    if (m_pMainDlg)
        m_pMainDlg->PostToTrayPopupPairs(kTrayPopupPairChanged, 0, m_unFolderPairID);
}

CString CTelvaSession::GetStatusText() {
    Lock();
    const CString text = m_strStatusText;
    Unlock();
    return text;
}

CString CTelvaSession::GetStatusMessage() {
    Lock();
    const CString message = m_strStatusMessage;
    Unlock();
    return message;
}

SessionTrayCounts CTelvaSession::GetTrayCounts() const {
    auto& self = const_cast<CTelvaSession&>(*this);
    auto count = [](const auto& list) { return static_cast<UINT>(list.size()); };
    SessionTrayCounts counts;
    self.Lock();
    counts.unUploading = count(m_RunningUploadJobList);
    counts.unDownloading = count(m_RunningDownloadJobList) + count(m_DownloadingList);
    counts.unErrorUpload = count(m_ErrorUploadFiles);
    counts.unErrorDownload = count(m_ErrorDownloadFiles);
    counts.unErrorDownloadCloud = count(m_ErrorDownloadCloudFiles);
    counts.unErrorOversize = count(m_ErrorOversizeFiles);
    self.Unlock();
    counts.unTotalActions = self.GetTotalActionCount();
    return counts;
}

SessionStateValues CTelvaSession::GetStateValues() const {
    auto& self = const_cast<CTelvaSession&>(*this);
    SessionStateValues v;
    self.Lock();
    v.IsSyncingPath = m_bIsSyncingPath ? TRUE : FALSE;
    v.SyncStatus = m_bSyncStatus ? 1 : 0;
    v.bConnecting = m_bConnecting ? TRUE : FALSE;
    v.m_bIsValidSession = m_bIsValidSession ? TRUE : FALSE;
    v.m_bLocalRootFolder = m_bLocalRootFolder ? TRUE : FALSE;
    v.nPrivilege = m_nPrivilege;
    v.nReadDeletable = m_bReadDeletable ? 1 : 0;
    v.nIsLocked = m_bIsLocked ? 1 : 0;
    v.strVolumePath = m_strVolumePath;
    v.strAppliedVolumePath = m_strRegVolumePath;
    v.dwStateCode = m_dwTrayIconType.load();
    v.strStatusText = m_strStatusText;
    v.unQueuedCount = m_unQueuedCount;
    v.bRunningJob = m_unRunningJobs.load() != 0 ? TRUE : FALSE;
    v.bQueuedJobs = m_unCheckedJobs.load() != 0 || self.m_SyncUploadFileActQue.GetCount() ||
                            self.m_SyncUploadTmpFileActQue.GetCount() ||
                            self.m_SyncDownloadFileActQue.GetCount() ||
                            self.m_SyncDownloadFolderActQue.GetCount()
                        ? TRUE
                        : FALSE;
    v.unMaxFileListCount = m_unMaxFileListCount;
    v.bSyncRootConnected = m_bSyncRootConnected ? TRUE : FALSE;
    self.Unlock();
    return v;
}

void CTelvaSession::ResetCountersOnIdle() {
    Lock();
    m_unQueuedCount = m_unStartedCount = m_unCompletedCount = 0;
    // Failed cloud-file downloads stay listed: their placeholders still show the error.
    for (std::vector<CString>* list :
         {&m_ErrorUploadFiles, &m_ErrorDownloadFiles, &m_ErrorOversizeFiles, &m_ErrorOthersFiles,
          &m_PostProcessPaths, &m_PostProcessProcessingPaths, &m_HeldBackRemovals, &m_HeldBackFolderRemovals,
          &m_UploadingFiles, &m_RetriedFileList, &m_RetriedFolderList})
        list->clear();
    m_HeldBackRenames.clear();
    m_RemovalsOnceRenamed.clear();
    m_CaseRenamesAwaited.clear();
    m_CaseRenamesMade.clear();
    m_DownloadingList.clear();
    m_mapProcessingFile.clear();
    Unlock();
    if (m_pSpecialCharFileTable)
        m_pSpecialCharFileTable->ClearData();
    if (!(m_bUseSpaceSaving && m_bSyncRootConnected))
        RefreshOverlayIcon(0, CString(m_MonitoredPathInfo.szConnectPath));
}

void CTelvaSession::SetScanningState(BOOL bScanning) {
    Lock();
    m_bScanning = bScanning;
    Unlock();
    if (bScanning)
        UpdateStatus(TRUE);
}

void CTelvaSession::IncrementQueuedCount() {
    Lock();
    ++m_unQueuedCount;
    Unlock();
    if (m_pConnection)
        m_pConnection->IncrementQueuedCount();
    if (m_pMainDlg)
        m_pMainDlg->IncrementQueuedCount();
}

void CTelvaSession::IncrementStartedCount() {
    Lock();
    ++m_unStartedCount;
    Unlock();
    if (m_pMainDlg)
        m_pMainDlg->IncrementStartedCount();
}

void CTelvaSession::IncrementCompletedCount() {
    Lock();
    ++m_unCompletedCount;
    Unlock();
    if (m_pConnection)
        m_pConnection->IncrementCompletedCount();
    if (m_pMainDlg)
        m_pMainDlg->IncrementCompletedCount();
}
