// The session object: construction with its settings, the lock, the two resets, the small
// accessors and what the connection asks of it between the larger operations.
#include "TelvaSession.h"

#include "ApplicationService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Registry.h"
#include "Win32.h"

#include <cstdlib>

namespace {

void* DefaultLogBufferAlloc(size_t bytes) {
    return std::calloc(1, bytes);
}

void DefaultLogBufferFree(void* buffer) {
    std::free(buffer);
}

telvatest::LogBufferAlloc g_logBufferAlloc = DefaultLogBufferAlloc;
telvatest::LogBufferFree g_logBufferFree = DefaultLogBufferFree;

} // namespace

void telvatest::SetSessionLogBufferAllocator(LogBufferAlloc alloc, LogBufferFree release) {
    g_logBufferAlloc = alloc ? alloc : DefaultLogBufferAlloc;
    g_logBufferFree = release ? release : DefaultLogBufferFree;
}

CTelvaSession::CTelvaSession(IConnectionService* pConnection, IMainWindowService* pMainDlg)
    : m_pConnection(pConnection), m_pMainDlg(pMainDlg), m_MonitoredPathInfo{}, m_DestPathInfo{},
      m_ViewPathInfo{}, m_DestCachePathInfo{}, m_TmpDestCachePathInfo{} {
    m_hSessionMutex = CreateMutexW(nullptr, FALSE, nullptr);
    m_hSyncWorkEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_BackManager.SetOwner(this, m_hSessionMutex);
    m_ThreadProcs.pfnUpload = HandleSyncUploadFileActionThread;
    m_ThreadProcs.pfnDownload = HandleSyncDownloadFileActionThread;
    m_ThreadProcs.pfnFreeUpSpace = FreeUpSpaceThread;
    m_ThreadProcs.pfnRetry = RetryErrorFilesThread;
    m_ThreadProcs.pfnCheckShareItem = CheckShareItemExistedThread;
    InitRetrySchedule();
    if (const IApplicationService* app = TelvaGetApp()) {
        m_strUserDataFolder = app->GetDataFolder();
        if (!m_strUserDataFolder.IsEmpty() &&
            m_strUserDataFolder[m_strUserDataFolder.GetLength() - 1] != L'\\')
            m_strUserDataFolder += L'\\';
    }
    if (pMainDlg) {
        const SessionTuning tuning = pMainDlg->GetSessionTuning();
        m_unCheckWaitedShareItems =
            tuning.unCheckWaitedShareItems < 600000 ? 600000 : tuning.unCheckWaitedShareItems;
        m_unKeepResumeFileDays = tuning.unKeepResumeFileDays;
        m_unScanningThreadNum = tuning.unScanningThreadNum >= 1 && tuning.unScanningThreadNum <= 10
                                    ? tuning.unScanningThreadNum
                                    : 2;
        m_unMaxDiffLogNum = tuning.unMaxDiffLogNum;
        m_unMinResumeSupportSize = tuning.unMinResumeSupportSize;
        m_bResumeEnable = tuning.bResumeEnable;
        m_unPeriodRefreshCacheHourTime =
            tuning.unPeriodRefreshCacheHourTime ? tuning.unPeriodRefreshCacheHourTime : 168;
        m_bUseDestCache = pMainDlg->IsUseDestCache();
    }
}

CTelvaSession::~CTelvaSession() {
    Close(TRUE, FALSE, nullptr);
    StopWatchDog();
    // The engine's last reports of the pair's jobs reach the session's callbacks: they end
    // before anything those callbacks use goes, and before the lent mutex is closed.
    m_BackManager.DrainJobs();
    m_BackManager.SetOwner(this, nullptr);
    // Close leaves nothing open that a thread could still use; what it keeps is freed here.
    ReleaseDatabases();
    FreeLogPageBuffers();
    if (m_hSessionMutex) {
        CloseHandle(m_hSessionMutex);
        m_hSessionMutex = nullptr;
    }
    if (m_hSyncWorkEvent) {
        CloseHandle(m_hSyncWorkEvent);
        m_hSyncWorkEvent = nullptr;
    }
}

void CTelvaSession::Lock() {
    // The wait is never skipped, not even while the session closes: a thread that went on
    // without the mutex could change state that the shutdown is freeing. The shutdown
    // itself never holds the mutex while it waits for a thread.
    if (m_hSessionMutex)
        WaitForSingleObject(m_hSessionMutex, INFINITE);
}

void CTelvaSession::Unlock() {
    if (m_hSessionMutex)
        ReleaseMutex(m_hSessionMutex);
}

CString CTelvaSession::GetShareDisplayName() const {
    return m_strShareFolderAlias.IsEmpty() ? m_strShareFolderPath : m_strShareFolderAlias;
}

void CTelvaSession::InitRetrySchedule() {
    m_RetryIntervals.clear();
    for (UINT seconds : {60u, 120u, 300u, 600u, 1200u, 2400u, 4800u, 10800u, 28800u})
        m_RetryIntervals.push_back(seconds);
}

void CTelvaSession::ResetConfiguration() {
    Close(FALSE, FALSE, nullptr);
    ResetRuntimeState();
    m_bExit = 0;
    m_bLocalRootFolder = 1;
    m_bIsSyncingPath = 0;
    m_bSpaceSavingSettingPending = 0;
    m_bHomeFolder = 0;
    m_bUseDestCache = m_pMainDlg ? m_pMainDlg->IsUseDestCache() : 1;
    m_unFolderPairID = 0;
    m_dwTrayIconType = 4;
    m_unPairConnectionID = 0;
    m_unRunningDispatchThreads = 0;
    m_n64ProcessedMaxLogIdx = -1;
    m_nPrivilege = 0;
    m_bReadDeletable = 0;
    m_bIsLocked = 0;
    m_bSpaceSavingChange = 0;
    m_unMaxFileListCount = 0;
    for (CString* text : {&m_strShareFolderPath,
                          &m_strShareSubPath,
                          &m_strShareFolderFullPath,
                          &m_strShareFolderAlias,
                          &m_strSyncInfoPath,
                          &m_strRegPath,
                          &m_strRegVolumePath,
                          &m_strVolumePath,
                          &m_strSlaveID,
                          &m_strQuickAccessName,
                          &m_strLocalRootPath,
                          &m_strNasRootPath,
                          &m_strViewRootPath,
                          &m_strDestCacheBasePath,
                          &m_strTmpDestCacheBasePath,
                          &m_strShareRoot,
                          &m_strShareRelPath,
                          &m_strNasSyncingFolderPrefix,
                          &m_strShareRootPath,
                          &m_strNasLogPrefix,
                          &m_strNasVolumeLogPrefix,
                          &m_strSynchronizingMarkerPath,
                          &m_strErrorMarkerPath,
                          &m_strErrorIgnoreMarkerPath,
                          &m_strArchivePath,
                          &m_strResumePath,
                          &m_strSyncingFolderHash})
        text->Empty();
    for (SessionDatabase* database :
         {&m_LogEventInfoDB, &m_UploadActionDB, &m_DownloadActionDB, &m_DownloadFolderActionDB,
          &m_ScanActionDB, &m_BuildCacheDB, &m_ConflictFileDB, &m_ErrorFileDB, &m_SelectiveSyncDB,
          &m_ConvertFileDB, &m_SpecialCharFileDB, &m_PostProcessFileDB})
        database->strPath.Empty();
    m_SelectiveSyncFolders.clear();
    for (SyncPathInfo* record : {&m_MonitoredPathInfo, &m_DestPathInfo, &m_ViewPathInfo, &m_DestCachePathInfo,
                                 &m_TmpDestCachePathInfo})
        *record = SyncPathInfo{};
}

void CTelvaSession::ResetRuntimeState() {
    m_bExit = 0;
    m_bConnectFinished = 0;
    m_unCheckedJobs = m_unCheckedUploadJobs = m_unCheckedDownloadJobs = m_unCheckedDownloadFolderFirstJobs =
        0;
    m_unRunningJobs = m_unRunningUploadJobs = m_unRunningDownloadJobs = 0;
    m_unRunningSyncJobs = m_unScanningJobs = m_unBuildFullCacheJobs = 0;
    m_unQueuedCount = m_unStartedCount = m_unCompletedCount = 0;
    m_un64MaxLogNumber = 0;
    m_dwSessionErrorCode = 0;
    m_unRunningDispatchThreads = 0;
    m_unCheckedSyncNum = 0;
    m_bLocalRootFolder = 1;
    m_bConnecting = 1;
    m_bIsValidSession = 0;
    m_bFullLocalScanRequested = 0;
    m_bLocalChangesLost = 0;
    m_bLocalFolderReplaced = false;
    {
        std::lock_guard guard(m_settledLocalFolderLock);
        m_settledLocalFolder.reset();
    }
    m_unScannedFileCount = m_unScannedFolderCount = m_unProcessedFileCount = 0;
    m_strLastUploadFolder.Empty();
    m_strLastUploadFile.Empty();
    m_strOfficeTmpNewFile.Empty();
    m_strOfficeTmpOldFile.Empty();
    for (SyncLogInfo* row : m_LogEventInfoRows)
        delete row;
    m_LogEventInfoRows.clear();
    if (m_LogPageBuffers)
        return; // kept from an earlier start
    m_LogPageBuffers = new void*[TELVA_LOG_PAGE_BUFFER_COUNT]();
    m_unLogPageBufferCount = 0;
    for (UINT i = 0; i < TELVA_LOG_PAGE_BUFFER_COUNT; ++i) {
        void* buffer = g_logBufferAlloc(TELVA_LOG_PAGE_BUFFER_BYTES);
        if (!buffer)
            break;
        m_LogPageBuffers[i] = buffer;
        ++m_unLogPageBufferCount;
    }
}

void CTelvaSession::FreeLogPageBuffers() {
    if (!m_LogPageBuffers)
        return;
    for (UINT i = 0; i < m_unLogPageBufferCount; ++i)
        g_logBufferFree(m_LogPageBuffers[i]);
    delete[] m_LogPageBuffers;
    m_LogPageBuffers = nullptr;
    m_unLogPageBufferCount = 0;
    for (SyncLogInfo* row : m_LogEventInfoRows)
        delete row;
    m_LogEventInfoRows.clear();
}

// ---- what the connection and the change monitor ask

void CTelvaSession::RequestConnectionCheck() {
    Lock();
    m_bCheckConnectionRequested = 1;
    if (m_hCheckConnectionEvent)
        SetEvent(m_hCheckConnectionEvent);
    Unlock();
}

BOOL CTelvaSession::IsInPathList(const CString& shareFolderUID) {
    Lock();
    BOOL found = FALSE;
    for (const CString& entry : m_TeamFolderList)
        if (entry.CompareNoCase(shareFolderUID) == 0) {
            found = TRUE;
            break;
        }
    Unlock();
    return found;
}

void CTelvaSession::RequestFullLocalScan() {
    // One flag for any number of requests; the scanning thread takes it when it wakes.
    InterlockedExchange(&m_bFullLocalScanRequested, 1);
    if (m_hScanningEvent)
        SetEvent(m_hScanningEvent);
}

BOOL CTelvaSession::QueueRequestedLocalScan() {
    // Before the connection is up the request waits: the first scan of the pair comes then.
    if (!m_bConnectFinished || !m_MonitoredPathInfo.szPath[0] ||
        !InterlockedExchange(&m_bFullLocalScanRequested, 0))
        return FALSE;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::QueueRequestedLocalScan(%s) full local scan",
              m_strNasRootPath);
    AddScanAction(CString(m_MonitoredPathInfo.szPath), TRUE, TRUE, FALSE, FALSE, FALSE, 0,
                  &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo, nullptr,
                  m_bUseDestCache ? &m_DestCachePathInfo : nullptr, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE,
                  0);
    // The local folder's walk meets only what is here: an item removed here whose report the
    // monitor lost is found by the look from the NAS's side, which removes on the NAS what is
    // gone here since its record. Only while the local folder is there: gone, everything in
    // it would read as removed. Nor while it is empty: a folder that lost everything it held
    // (a drive not mounted under it, a folder put back empty) is settled with the user by the
    // full pass's check of an emptied side, never carried over to the NAS from here. Nor when
    // another folder stands in the local folder's place, or has been watched under its path
    // since the pair started: what it lacks was never removed in it, and that check settles it.
    const DWORD root = GetFileAttributesW(m_MonitoredPathInfo.szPath);
    BOOL empty = TRUE;
    if (InterlockedExchange(&m_bLocalChangesLost, 0) && !m_bLocalFolderReplaced && m_bLocalRootFolder &&
        root != INVALID_FILE_ATTRIBUTES && (root & FILE_ATTRIBUTE_DIRECTORY) &&
        IsFolderEmpty(&m_MonitoredPathInfo, nullptr, &empty) == 0 && !empty &&
        MatchLocalFolder() != LocalFolderMatch::Another)
        AddRescan(CString(m_DestPathInfo.szPath), TRUE, m_DestPathInfo.hConnection, 0);
    return TRUE;
}

SyncPathSlot CTelvaSession::GetPathInfoSlot(const SyncPathInfo* pathInfo) const {
    const SyncPathInfo* records[SYNC_PATH_SLOT_COUNT] = {&m_MonitoredPathInfo, &m_DestPathInfo,
                                                         &m_ViewPathInfo, &m_DestCachePathInfo,
                                                         &m_TmpDestCachePathInfo};
    for (int i = 0; i < SYNC_PATH_SLOT_COUNT; ++i)
        if (records[i] == pathInfo)
            return i + 1;
    return SYNC_PATH_SLOT_NONE;
}

SyncPathInfo* CTelvaSession::GetPathInfoBySlot(SyncPathSlot slot) {
    SyncPathInfo* records[SYNC_PATH_SLOT_COUNT] = {&m_MonitoredPathInfo, &m_DestPathInfo, &m_ViewPathInfo,
                                                   &m_DestCachePathInfo, &m_TmpDestCachePathInfo};
    if (slot < 1 || slot > SYNC_PATH_SLOT_COUNT)
        return nullptr;
    return records[slot - 1];
}

CString CTelvaSession::GetSessionName() const {
    return TelvaUtils::GetSessionKeyName(m_strRegPath);
}

CString CTelvaSession::GetLocalSyncPath() const {
    return m_strLocalRootPath.IsEmpty() ? CString(m_MonitoredPathInfo.szConnectPath) : m_strLocalRootPath;
}

CTelvaSession::VolumeTexts CTelvaSession::GetVolumeTexts() const {
    std::lock_guard guard(m_VolumeTextLock);
    return {m_strVolumePath, m_strRegVolumePath};
}

bool CTelvaSession::IsVolumeMoved(bool appliedKnown) const {
    std::lock_guard guard(m_VolumeTextLock);
    return !m_strVolumePath.IsEmpty() && (!appliedKnown || !m_strRegVolumePath.IsEmpty()) &&
           m_strVolumePath != m_strRegVolumePath;
}

LONG CTelvaSession::UpdateVolumePathReg(const CString& volumePath, BOOL force) {
    const bool write =
        (GetVolumeTexts().applied.IsEmpty() && !volumePath.IsEmpty()) || (force && volumePath.IsEmpty());
    if (!write || m_strRegPath.IsEmpty())
        return -1;
    HKEY key = nullptr;
    LONG result =
        RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateVolumePathReg(%s) RegCreateKeyEx Failed(%d)",
                  m_strShareFolderPath, result);
        return result;
    }
    if (volumePath.IsEmpty()) {
        result = RegDeleteValueW(key, L"VolumePath");
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession(%s)::UpdateVolumePathReg RegDeleteValue Failed(%d)",
                      m_strShareFolderPath, result);
            RegCloseKey(key);
            return -1;
        }
        result = ERROR_SUCCESS;
    } else {
        result = RegSetValueExW(key, L"VolumePath", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(volumePath.GetString()),
                                static_cast<DWORD>((volumePath.GetLength() + 1) * sizeof(WCHAR)));
        if (result != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateVolumePathReg(%s) RegSetValueEx(TELVA_FOLDERPAIR_VOLUME_PATH "
                      L"Failed(%d))",
                      m_strShareFolderPath, result);
    }
    RegCloseKey(key);
    // The status and the connection's checks read it under the mutex, the workers under its
    // own lock, on their own threads.
    Lock();
    {
        std::lock_guard guard(m_VolumeTextLock);
        m_strRegVolumePath = volumePath;
    }
    Unlock();
    return result;
}

// ---- the factory the connections make their sessions with

CTelvaSessionFactory::CTelvaSessionFactory() {
    TelvaSetSessionFactory(this);
}

CTelvaSessionFactory::~CTelvaSessionFactory() {
    if (TelvaGetSessionFactory() == this)
        TelvaSetSessionFactory(nullptr);
}

ISessionService* CTelvaSessionFactory::NewSession(IConnectionService* connection) {
    return new (std::nothrow) CTelvaSession(connection, TelvaGetMainWindow());
}
