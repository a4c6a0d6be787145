// What the lower subsystems ask of the main window, answered by the controller. The
// answers live on the controller; this object only maps the service calls onto them, so
// that the controller's own names (kept as its callers know them) never clash with the
// service's.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "BackJob.h"
#include "ConfigKey.h"
#include "ProcessUIThread.h"
#include "TelvaConnection.h"
#include "TelvaDebugLog.h"
#include "TelvaMain.h"
#include "TelvaPage.h"
#include "TelvaUtils.h"

#include "DialogLock.h"
#include "User.h"

class CTelvaDlgServices final : public IMainWindowService {
public:
    explicit CTelvaDlgServices(CTelvaDlg& owner) : m(owner) {}

    const std::vector<wchar_t>& GetSpecialCharTable() const override { return m.m_SpecialChars; }
    const std::vector<wchar_t>& GetSubstituteTable() const override { return m.m_SubstituteChars; }
    int GetRegion() const override {
        const int region = m.m_CurrentSettings.nRegion;
        return region == 1 || region == 2 ? region : 0;
    }

    void IncreaseOpenBoxCount() override { ++m.m_nOpenModalCount; }
    void DecreaseOpenBoxCount() override { --m.m_nOpenModalCount; }
    LONG GetOpenBoxCount() const override { return m.m_nOpenModalCount.load(); }
    void RegisterOpenDialog(HWND dialog) override { m.RegisterOpenDialog(dialog); }
    void UnregisterOpenDialog(HWND dialog) override { m.UnregisterOpenDialog(dialog); }

    BOOL IsSlientRelaunch() const override { return m.m_bSlientRelaunch.load(); }
    BOOL PostMainMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        HWND window = m.GetSafeHwnd();
        return window && ::PostMessageW(window, message, wParam, lParam) ? TRUE : FALSE;
    }

    BOOL IsUseDestCache() const override { return m.m_Globals.dwUseDestCache != 0; }
    void GetNasRecyclePath(const CString& localPath, const CString& nasPath, CString& recycleFolder,
                           CString& leafName, CString& nasItemPath) override {
        m.GetNasRecyclePath(localPath, nasPath, recycleFolder, leafName, nasItemPath);
    }
    BOOL IsCloudFilesSupported() const override { return m.m_bCloudFilesSupported; }
    SessionTuning GetSessionTuning() const override {
        SessionTuning tuning;
        const TelvaGlobalValues& g = m.m_Globals;
        tuning.unScanningThreadNum = g.dwScanningThreadNum;
        tuning.unMaxDiffLogNum = g.dwMaxDiffLogNum;
        tuning.unMinResumeSupportSize = g.dwMinResumeSupportSize;
        tuning.bResumeEnable = g.dwTelvaResumeEnable != 0;
        tuning.unPeriodRefreshCacheHourTime =
            g.dwPeriodRefreshCacheHourTime ? g.dwPeriodRefreshCacheHourTime : 168;
        return tuning;
    }
    int GetNasKind() const override { return 0; }
    void DestroyDirMonitor(ISessionService* session) override {
        if (CDirMonitor* monitor = m.GetDirMonitor(session))
            m.DestroyDirMonitor(monitor);
    }
    void CollectPairFolders(ISessionService* except, std::vector<CString>& localFolders,
                            std::vector<CString>& infoFolders) override {
        m.ForEachListedSession([&](ISessionService* session) {
            if (session == except)
                return;
            localFolders.push_back(session->GetLocalSyncPath());
            infoFolders.push_back(session->GetSyncInfoPath());
        });
    }
    UINT GetMaxFileListCountById(UINT connectionId) const override {
        return m.GetMaxFileListCount(connectionId);
    }
    CDBLog* GetFileUpdateHistory() override { return m.m_pFileUpdateLog; }
    ISessionService* FindSessionByPath(const CString& path) override { return m.FindSessionByPath(path); }
    void RecoverTrashPathForSession(LONG* cancel, BOOL isFolder, const CString& localPath,
                                    const CString& restoredPath) override {
        m.RecoverTrashPathForSession(cancel, isFolder, localPath, restoredPath);
    }
    BOOL RetrySyncPath(const CString& path, const CString& oldPath, BOOL isFolder, BOOL nasSide,
                       int connectionId, int sessionId) override {
        return m.RetrySyncPath(path, oldPath, isFolder, nasSide, connectionId, sessionId);
    }
    void AddFileUpdateRecord(ISessionService* session, const CString& localPath, LPCWSTR oldPath,
                             int operation, int updateFrom, int result, LPCWSTR nasPath) override {
        m.AddFileUpdateRecord(session, localPath, oldPath, operation, updateFrom, result, nasPath);
    }

    IConnectionService* NewConnection() override { return new CTelvaConnection(this); }
    BOOL CreateDirMonitor(ISessionService* session) override {
        return m.CreateDirMonitor(session) != nullptr;
    }
    void UpdateConnectionActivityFlag() override { m.UpdateConnectionActivityFlag(); }
    HWND GetPageWindow(int pageType) override {
        CTelvaPage* page = m.GetPage(pageType);
        return page ? page->GetSafeHwnd() : nullptr;
    }
    void RunRegionDialog() override { m.RunRegionDialog(); }

    void CheckUpdateNow(int kind) override { m.CheckUpdateNow(kind); }
    BOOL IsFreeUpSpaceRoundActive() const override { return m.IsFreeUpSpaceRoundActive(); }
    void GetCheckFreeUpSpaceMSTime(int flag) override { m.GetCheckFreeUpSpaceMSTime(flag); }
    CDialog* NewWaitDialog(CWnd* owner, const CString& message) override {
        return m.NewWaitDialog(owner, message);
    }
    void RefreshTrayHistory() override { m.m_bPopupListDirty = TRUE; }
    void ClearFileUpdateHistory() override { m.ClearFileUpdateHistory(); }

    LONGLONG GetMultiPartFileSize() const override { return m.m_Globals.llMultiPartFileSize; }
    DWORD GetMultiPartUploadFileNum() const override { return m.GetMultiPartUploadFileNum(); }
    DWORD GetMultiPartDownloadFileNum() const override { return m.GetMultiPartDownloadFileNum(); }
    DWORD GetMultiPartDeleteFileNum() const override { return m.GetMultiPartDeleteFileNum(); }
    BOOL IsAutoTestMode() const override { return m.IsSelfTestMode(); }
    void CloseSessionDialogs(IConnectionService* connection) override {
        if (m.m_pProcessUIThread)
            m.m_pProcessUIThread->CloseTargetPrompts(connection);
    }
    void ClearUnsedOzid(const CString& account) override { m.ClearUnsedOzid(account); }
    CString OzidHost() const override { return m.OzidHost(); }
    BOOL FindOzidTokens(OzidTokenInfo* record) override { return m.FindOzidTokens(record); }
    CString OzidSignInPage() const override { return m.OzidSignInPage(); }
    bool GetOzidTokenByCode(const CString& code, const CString& verifier, const CString& redirect,
                            LONG* stopFlag, CString& accessToken, CString& refreshToken) override {
        return m.GetOzidTokenByCode(code, verifier, redirect, stopFlag, accessToken, refreshToken);
    }
    CString GetOzidTokenInfo(const CString& accessToken, LONG* stopFlag) override {
        return m.GetOzidTokenInfo(accessToken, stopFlag);
    }
    BOOL UpdateOzidTokens(OzidTokenInfo record) override { return m.UpdateOzidTokens(std::move(record)); }

    BOOL IsReady() const override { return m.m_bStartupContinued; }
    // The start-up decides on the guides in its own stage, after the settings are loaded:
    // the main page shown as the window is made (the default of "NotShowQuickStart" still
    // in force) must not start a guide that would end at once and be taken as seen.
    BOOL IsQuickStartFlagSet() const override { return m.m_bStartupContinued ? FALSE : TRUE; }
    void ShowQuickStartGuide(BOOL show) override { m.ShowQuickStartGuide(show); }
    int GetFirstPreferencePage() const override {
        const int page = m.m_CurrentSettings.nFirstPage;
        return page >= 0 && page <= 3 ? page : 0;
    }
    BOOL IsNotificationEnabled() const override { return m.m_CurrentSettings.bEnableNotification != 0; }

    PathFilterSettings GetPathFilterSettings() const override {
        PathFilterSettings settings;
        settings.unFolderDepth = GetFolderDepthLimit();
        settings.ExcludeFolderNames = m.m_arrExcludedFolders;
        settings.DefaultExcludePatterns = m.m_vecExcludedFilePatterns;
        settings.strDataFolderParent = m.m_strLocalAppDataParent;
        return settings;
    }
    UINT GetFolderDepthLimit() const override {
        const IApplicationService* app = TelvaGetApp();
        const int depth = app ? app->GetFolderDepth() : -1;
        return depth < 0 ? 0xFFFFFFFF : static_cast<UINT>(depth);
    }
    const std::vector<CString>& GetDefaultExcludePatterns() const override {
        return m.m_vecExcludedFilePatterns;
    }
    DWORD GetPeriodCheckRecycleBinHourTime() const override {
        return m.m_Globals.dwPeriodCheckRecycleBinHourTime;
    }

    void CheckMemory(int* lowMemory) override { m.CheckMemory(lowMemory); }
    BOOL IsShowSmartWarning() const override { return m.m_Globals.dwNotShowSmartWarningMsg == 0; }
    // The overlay refresh thread is not part of this program yet: the extension asks again.
    void RequestOverlayRefresh(const CString&, const CString&, const CString&, int, UINT, UINT) override {}
    void StartMainPageRefreshTimer() override { m.StartMainPageRefreshTimer(); }
    void RefreshMainPageForConnection(UINT connectionId, int flag) override {
        m.RefreshMainPageForConnection(connectionId, flag);
    }
    void PostPathNotification(UINT textId) override { m.PostPathNotification(textId); }
    void SetTrayTextDirty() override { m.m_bTrayTextDirty = TRUE; }
    BOOL PostToMainPage(UINT message, WPARAM wParam, LPARAM lParam) override {
        CTelvaPage* page = m.GetMainPage();
        HWND window = page ? page->GetSafeHwnd() : nullptr;
        return window && ::PostMessageW(window, message, wParam, lParam) ? TRUE : FALSE;
    }
    BOOL PostToTrayPopupPairs(UINT message, WPARAM wParam, LPARAM lParam) override {
        HWND popup = m.m_pTray ? m.m_pTray->GetTrayPopupWindow() : nullptr;
        return popup && ::IsWindowVisible(popup) && ::PostMessageW(popup, message, wParam, lParam) ? TRUE
                                                                                                   : FALSE;
    }
    BOOL IsSelfTestWindowOpen() const override { return m.m_hSelfTestDialog.load() != nullptr; }
    void NotifySelfTestStatus(IConnectionService* connection) override { m.PostStatusChanged(connection); }
    void SetSelfTestWindow(HWND dialog) override { m.m_hSelfTestDialog = dialog; }
    void IncrementQueuedCount() override { ++m.m_unQueuedCount; }
    void IncrementStartedCount() override { ++m.m_unStartedCount; }
    void IncrementCompletedCount() override { ++m.m_unCompletedCount; }

    BOOL IsUpdateCheckSettingOn() const override { return m.m_CurrentSettings.bCheckForUpdate != 0; }
    BOOL QueueAppPrompt(int kind) override {
        return m.m_pProcessUIThread && m.m_pProcessUIThread->QueueGlobalPrompt(&m, kind);
    }
    BOOL IsPromptQueued(IConnectionService* connection, int kind) override {
        return m.m_pProcessUIThread && m.m_pProcessUIThread->IsRequestQueued(connection, kind);
    }
    BOOL QueuePrompt(IConnectionService* connection, int kind) override {
        if ((kind != TELVA_PROMPT_CONFLICT_POLICY && kind != TELVA_PROMPT_CONFIG_AUTH) ||
            !m.m_pProcessUIThread)
            return FALSE;
        return m.m_pProcessUIThread->QueuePrompt(connection, kind);
    }

    DWORD GetPingTime() const override { return m.m_Globals.dwPingTime ? m.m_Globals.dwPingTime : 3000; }
    BOOL IsForceSkyrel() const override { return m.m_Globals.dwForceSkyrel != 0; }
    CString GetUserAgent() const override { return m.m_strUserAgent; }
    CString GetClientVersion() const override { return m.m_strVersion; }
    void GetProxySettings(int& mode, CString& server, CString& userName, CString& password) const override {
        mode = m.m_ActiveProxy.nMode;
        server = m.m_ActiveProxy.strAddress;
        userName = m.m_ActiveProxy.strUserName;
        password = m.m_ActiveProxy.strPassword;
    }
    void GetProxyInfo(const NorbProxyInfo* record) override { m.GetProxyInfo(record); }
    HWND GetConnectionTestDialog() const override { return m.GetSelfTestDialog(); }
    BOOL IsFirstConnection(const IConnectionService* connection) const override {
        return connection && m.m_ConnectionArray.GetCount() > 0 && m.m_ConnectionArray.GetAt(0) == connection;
    }
    void PostSessionNotification(const CString& title, const CString& text, int kind, int flag) override {
        m.PostSessionNotification(title, text, kind, flag);
    }
    void* IsSessionListed(ISessionService* session) override { return m.GetDirMonitor(session); }
    void RemoveOverlayRequests(UINT) override {}
    IConnectionService* FindConnection(UINT connectionId) override {
        for (IConnectionService* connection : GetConnections())
            if (connection && connection->GetConnectionID() == connectionId)
                return connection;
        return nullptr;
    }
    BOOL IsConnectionValid(const IConnectionService* connection) override {
        return m.IsConnectionValid(const_cast<IConnectionService*>(connection));
    }
    void RequestTrayRefresh() override { m.m_bTrayIconDirty = TRUE; }

    LPTHREAD_START_ROUTINE GetFetchDataThreadProc() const override { return &CTelvaDlg::FetchDataThreadProc; }
    void CancelFetchData(ISessionService* session, LONGLONG transferKey) override {
        m.CancelFetchData(session, transferKey);
    }
    BOOL QueueEnginePrompt(int kind, ISessionService* session) override {
        return m.m_pProcessUIThread && m.m_pProcessUIThread->QueueRequest(session, kind);
    }
    BOOL IsEnginePromptThreadRunning() const override { return m.m_pProcessUIThread != nullptr; }
    BOOL IsEnginePromptServed(int kind) const override {
        return m.m_pProcessUIThread && m.m_pProcessUIThread->IsServed(kind);
    }
    void SetCurrentOperation(int operation) override { m.m_nRemovalKind = operation; }
    void QueueCreateUnpinnedFile(BOOL add, ISessionService* session) override {
        m.QueueCreateUnpinnedFile(add, session);
    }
    void AddRecentChanges(std::vector<PathEventRecord> entries) override {
        m.AddRecentChanges(std::move(entries));
    }
    UINT GetRecentChangesLimit() const override { return m.GetRecentChangesLimit(); }
    void PostFileNotification(UINT captionId, UINT textId, const CString& folder, const CString& name,
                              int clickAction, int iconFlags) override {
        m.PostFileNotification(captionId, textId, folder, name, clickAction, iconFlags);
    }

    CFileAction* AcquireScanSlot() override { return m.AcquireScanSlot(); }
    BOOL ReleaseScanSlot(CFileAction* slot) override { return m.ReleaseScanSlot(slot); }
    void SlientRelaunch(BOOL force) override { m.SlientRelaunch(force); }
    HWND GetMainWindowHandle() const override { return m.GetSafeHwnd(); }
    void SetTrayIconDirty() override { m.m_bTrayIconDirty = TRUE; }
    void CloseSessionDialogs(IConnectionService*, ISessionService* session) override {
        if (m.m_pProcessUIThread)
            m.m_pProcessUIThread->CloseTargetPrompts(session);
    }
    void RemoveShareFolderSid(const CString& nasUid, const CString& deviceKey, const CStringA& sid) override {
        m.RemoveShareFolderSid(nasUid, deviceKey, sid);
    }
    void UpdateFreeUpSpaceSize() override { m.UpdateFreeUpSpaceSize(); }
    void RemoveRunningTransferSession(ISessionService*) override {}
    void PostTransferFinished(void* job) override { m.PostTransferFinished(static_cast<CBackJob*>(job)); }
    BOOL IsLanSyncLogOn() const override { return m.m_bLANSyncLogSwitch; }
    void RemoveExtraLANConnection(int limit, int mode) override { m.RemoveExtraLANConnection(limit, mode); }
    BOOL HasLocalServer() const override { return m.m_pLanServer.load() != nullptr; }
    int GetLocalServerPort() const override { return m.m_wLanServerPort.load(); }
    void StopLocalServer() override { m.StopLocalServer(); }
    void UpdateLocalServerSettings(int threads, int idleConnections, int idleSeconds) override {
        m.UpdateLanServerSettings(threads, idleConnections, idleSeconds);
    }
    void PauseLocalServer(BOOL pause) override { m.PauseLanServer(pause ? 1 : 0); }
    void CancelAllLocalServerConnections() override { m.CancelAllLanServerConnections(); }
    void SignalSearchEngine() override { m.SignalSearchEngine(); }
    CString GetCurrentSearchPath() const override { return m.GetCurrentSearchPath(); }
    HANDLE GetLANConnection(ISessionService* session, int32_t engineTag, const CString& host, WORD port,
                            int option, const CString& nodeId, const CStringA& engineKey,
                            const CStringA& folderKey, const CString& fileName, LONGLONG size, LONGLONG time,
                            LONG* cancel) override {
        HANDLE connection = nullptr;
        m.GetLANConnection(session, engineTag, host, port, option, nodeId, engineKey, folderKey, fileName,
                           cancel, &connection, time, size);
        return connection;
    }
    void FreeLANConnection(ISessionService* session, int32_t engineTag, HANDLE connection,
                           DWORD status) override {
        m.FreeLANConnection(session, engineTag, connection, status);
    }
    void CheckLanConnectionsInUse(std::vector<CString>& engineIds) override {
        m.CheckLanConnectionsInUse(engineIds);
    }
    BOOL LockTransferList(void* job) override { return m.IsTransferListed(static_cast<CBackJob*>(job)); }
    void PostTransferProgress(void* job, const TransferItem& item, BOOL) override {
        m.PostTransferProgress(static_cast<CBackJob*>(job), &item, FALSE);
    }
    BOOL IsLanSyncOn() const override { return m.m_CurrentSettings.nLanSyncConnectionID >= 0; }
    void AnnounceLanSyncNow() override {}
    CDirMonitor* GetDirMonitor(ISessionService* session) override { return m.GetDirMonitor(session); }
    BOOL IsExiting() const override { return m.m_bExiting.load(); }

    BOOL GetShowAskMeConflictPolicy() const override { return m.m_Globals.dwShowAskMeConflictPolicy != 0; }
    void UpdateAskMeConflictPolicy() override { m.UpdateAskMeConflictPolicy(); }
    BOOL IsSessionValid(ISessionService* session) override { return m.IsSessionValid(session); }
    BOOL RemoveSessionBySharePath(UINT connectionId, const CString& sharePath,
                                  const CString& localPath) override {
        return m.RemoveSessionBySharePath(connectionId, sharePath, localPath);
    }
    std::vector<CString> GetContactAddresses() const override { return m.CopyContactAddresses(); }
    void AddContactEmails(const std::vector<CString>& emails) override { m.AddContactEmails(emails); }
    std::vector<ContactEntry> GetContacts() const override {
        std::lock_guard guard(m.m_ContactsLock);
        return m.GetContacts();
    }
    void RemoveContactEmail(const CString& email) override { m.RemoveContactEmail(email); }
    int IsNoPairSyncing() override { return m.IsNoPairSyncing(); }
    BOOL BeginWatchDogLaunch() override {
        DialogLock lock(m.m_hDialogMutex, m.m_bExiting);
        return m.m_bLaunchingWatchDog.exchange(TRUE) ? FALSE : TRUE;
    }
    void EndWatchDogLaunch() override {
        DialogLock lock(m.m_hDialogMutex, m.m_bExiting);
        m.m_bLaunchingWatchDog = FALSE;
    }
    BOOL IsWatchDogRunning() const override { return m.m_bWatchDogRunning.load(); }
    void SetWatchDogRunning(BOOL running) override { m.m_bWatchDogRunning = running; }
    int GetCurrentOperation() const override { return m.m_nRemovalKind.load(); }
    void SetInstallerPath(const CString& path) override { m.m_strInstallerPath = path; }

    BOOL PreStartAction(ISessionService* session, int type, BOOL folderFirst, BOOL small) override {
        return m.PreStartAction(session, 0, type, folderFirst, small);
    }
    CFileAction* AcquireActionSlot() override { return m.AcquireActionSlot(); }
    void ReleaseActionSlot(CFileAction* slot) override { m.ReleaseActionSlot(slot); }

    std::vector<IConnectionService*> GetConnections() override {
        std::vector<IConnectionService*> list;
        DialogLock lock(m.m_hDialogMutex, m.m_bExiting);
        for (int i = 0; i < m.m_ConnectionArray.GetCount(); ++i)
            list.push_back(m.m_ConnectionArray.GetAt(i));
        return list;
    }
    BOOL AskConnections(const std::function<BOOL(IConnectionService*)>& ask) override {
        return m.AskListedConnections(ask);
    }
    BOOL HasAnyLinkedConnection() override { return !GetConnections().empty(); }
    BOOL IsSyncingEnabled() const override { return m.m_bAnyConnectionActive.load(); }
    void PostRefreshConnections() override { m.ToggleAllSyncStatus(); }
    int GetTrayState() const override { return m.m_nTrayState; }
    BOOL IsSpecialTrayState() const override { return m.m_nTrayAlt != 0; }
    int GetConnectingCount() const override { return m.m_bTrayConnecting ? 1 : 0; }
    BOOL HasImportWindow() const override { return FALSE; }
    BOOL IsQuickStartCompleted() const override { return m.m_Globals.dwNotShowQuickStart != 0; }
    BOOL IsSpaceSavingPromptRequested() const override { return m.m_bSpaceSavingPromptRequested; }
    void ClearSpaceSavingPromptRequest() override { m.m_bSpaceSavingPromptRequested = FALSE; }
    void SetSmartWarningConfirm(DWORD value) override { m.m_Globals.dwSmartWarningConfirm = value; }
    size_t GetTransferCount() override { return m.GetTransferItems().size(); }
    std::vector<std::pair<LPARAM, TransferItem>> CopyTransferTable() override {
        std::vector<std::pair<LPARAM, TransferItem>> table;
        for (auto& [job, item] : m.GetTransferItems())
            table.emplace_back(reinterpret_cast<LPARAM>(job), item);
        return table;
    }
    BOOL CopyTransfer(LPARAM key, TransferItem& item) override {
        for (auto& [job, listed] : m.GetTransferItems())
            if (reinterpret_cast<LPARAM>(job) == key) {
                item = listed;
                return TRUE;
            }
        return FALSE;
    }
    void GetRecentChangedFiles(std::vector<PathEventRecord>& records) override {
        m.GetRecentChangedFiles(records);
    }
    BOOL FindSessionById(UINT32 sessionId, int* canRun) override {
        return m.FindSessionById(sessionId, canRun);
    }
    void ShowShareLinkDialogForPath(const CString&) override {}
    void ShowCameraImport(const CString&, int) override {}
    BOOL ExitProgram() override { return m.ExitProgram(); }

    BOOL GetActivityFlag() const override { return m.m_bAnyConnectionActive.load() || m.IsSelfTestMode(); }
    int GetShownTrayIconState() const override { return m.m_nTrayState; }
    IConnectionService* GetMainPageConnection() const override { return nullptr; }
    BOOL SelectMainPageConnection(IConnectionService* connection) override {
        auto* main = dynamic_cast<CTelvaMain*>(m.GetMainPage());
        return main && main->GetSafeHwnd() ? main->SelectConnection(connection) : FALSE;
    }
    BOOL IsDeltaSyncDisabled() const override { return m.m_Globals.dwDisableDeltaSync != 0; }
    BOOL IsSecondStartupStage() const override { return m.m_bStartupContinued; }
    int UpdateTrayIconState() override { return m.UpdateTrayIconState(); }
    BOOL LogoutConnection(IConnectionService* connection, BOOL force) override {
        return m.LogoutConnection(connection, force);
    }
    // A folder check runs while the sync-now queue holds the sessions it found.
    BOOL HasRunningFolderChecks() const override { return !m.IsSyncNowQueueEmpty(); }
    // A changed list of connections changes the tray's overall state.
    void SetConnectionsChanged() override { m.m_bTrayIconDirty = TRUE; }
    BOOL IsNasEnumerationPending() const override { return m.m_bNasEnumerationStopped; }
    void StopNasEnumeration() override { m.StopNasEnumeration(); }
    IConnectionService* GetSetupConnection() const override { return m.m_pSetupConnection.load(); }
    void SetAuthTypeReg(BOOL passwordless, int method) override { m.SetAuthTypeReg(passwordless, method); }
    CString GetAccountSignInText() const override {
        std::lock_guard guard(m.m_AccountSignInLock);
        return m.m_strAccountSignIn;
    }
    void SetAccountSignInText(const CString& account) override {
        std::lock_guard guard(m.m_AccountSignInLock);
        m.m_strAccountSignIn = account;
    }
    IConnectionService* ExchangeSetupConnection(IConnectionService* connection) override {
        return m.m_pSetupConnection.exchange(connection);
    }
    BOOL SwitchNAS(IConnectionService* connection) override { return m.SwitchNAS(connection); }
    void LoadFolderPairInfoByConnectionID(UINT32 connectionId, std::vector<FolderPairInfo>& pairs) override {
        m.LoadFolderPairInfoByConnectionID(connectionId, pairs);
    }
    BOOL LoadConnectionInfo(UINT32 connectionId, ConnectionLinkInfo* info) override {
        return m.LoadConnectionInfo(connectionId, info);
    }
    BOOL HasPendingWorker(const IConnectionService* connection) override { return m.HasPendingWorker(connection); }
    BOOL FindLinkedNas(const CString& nasUid, const CString& nasCuid) override {
        BOOL found = FALSE;
        AskConnections([&](IConnectionService* c) {
            const CString cuid = c->GetNASCUID();
            if (!nasCuid.IsEmpty() && !cuid.IsEmpty())
                found = cuid.CompareNoCase(nasCuid) == 0;
            else
                found = !nasUid.IsEmpty() && c->GetNASUID().CompareNoCase(nasUid) == 0;
            return found;
        });
        return found;
    }
    BOOL IsCloudNasLinked(const CString& name) override {
        if (!TelvaUtils::IsCloudDeviceName(name))
            return FALSE;
        BOOL found = FALSE;
        AskConnections([&](IConnectionService* c) {
            found = c->GetChosenHost().strCloudName.CompareNoCase(name) == 0 ||
                    c->GetNasAddress().CompareNoCase(name) == 0;
            return found;
        });
        return found;
    }
    BOOL HasAnyBusyConnection() override {
        BOOL busy = FALSE;
        AskConnections([&](IConnectionService* c) {
            busy = c->HasBusySession();
            return busy;
        });
        return busy;
    }
    BOOL HasStoredConnections() override { return m.HasStoredConnections(); }
    void ResetStoredData() override { m.ResetStoredData(); }
    void DeleteSessionCacheFiles() override { m.ClearDataFolderCaches(); }
    int GetBrowserVersion() const override { return m.m_nBrowserMajorVersion; }
    int GetPasswordlessAuthType() const override {
        const DWORD method = m.m_Globals.dwPasswordlessAuthType;
        return method ? static_cast<int>(method) : 16;
    }
    int Get2SVAuthType() const override {
        const DWORD method = m.m_Globals.dw2SVAuthType;
        return method ? static_cast<int>(method) : 4;
    }
    GlobalSettingInfo GetCurrentSettings() const override { return m.m_CurrentSettings; }
    BOOL UpdateSettingsInfo(int firstPage, const GlobalSettingInfo* settings, UINT32 mask) override {
        return m.UpdateSettingsInfo(firstPage, settings, mask);
    }
    void GetLanSyncChoices(int* current, std::vector<int>* capable) override {
        std::map<int, CString> all, lan;
        m.CollectLanSyncConnectionLists(current, &all, &lan);
        capable->clear();
        for (const auto& entry : lan)
            capable->push_back(entry.first);
    }
    CString GetLanSyncErrorText(int key) override { return m.GetLanSyncUnavailableReason(key); }
    std::vector<std::pair<int, CString>> GetLanSyncConnectionNames() override {
        std::map<int, CString> all;
        m.CollectLanSyncConnectionLists(nullptr, &all, nullptr);
        return {all.begin(), all.end()};
    }
    std::vector<CString> CollectLocalFolders() override {
        std::vector<CString> folders;
        m.CollectAllLocalFolders(folders);
        return folders;
    }
    CString UpdateDefaultFolder() override {
        m.UpdateDefaultFolder();
        return m.m_strDefaultFolder;
    }
    BOOL AddConnection(IConnectionService** connection, std::vector<FolderPairInfo>* pairs) override {
        return m.AddConnection(connection, pairs);
    }
    BOOL UpdateSessionReg(FolderPairInfo* pair, UINT32 connectionId) override {
        return m.UpdateSessionReg(pair, connectionId);
    }
    int GetFolderPairCount() override { return m.GetFolderPairCount(); }
    CString GetNewFolderPairRegPath(BOOL take) override { return m.GetNewFolderPairRegPath(take); }
    UINT32 ScanNumberedDataFolders() override { return m.ScanNumberedDataFolders(); }
    CString GetPairInfoRoot() const override { return m.m_strInfoRoot; }
    BOOL IsLocalFolderSelected(const CString& folder) override { return m.IsPathInSyncedFolders(folder); }
    BOOL SaveMonitoredPathRegistry() override { return m.SaveMonitoredPathRegistry(); }
    BOOL StartSessionsBySharePath(UINT32 connectionId, const CString& nasPath,
                                  const CString& slaveId) override {
        BOOL started = FALSE;
        AskConnections([&](IConnectionService* c) {
            if (c->GetConnectionID() != connectionId)
                return FALSE;
            started = c->StartSessionBySharePath(nasPath, slaveId);
            return TRUE;
        });
        m.SaveMonitoredPathRegistry();
        m.StartMainPageRefreshTimer();
        return started;
    }

private:
    CTelvaDlg& m;
};

std::unique_ptr<IMainWindowService> CTelvaDlg::MakeServices() {
    return std::make_unique<CTelvaDlgServices>(*this);
}

CFileAction* CTelvaDlg::AcquireActionSlot() {
    if (m_bExiting)
        return nullptr;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    CFileAction* slot = m_ActionSlots.TakeFree();
    if (slot)
        slot->Clear();
    return slot;
}

void CTelvaDlg::UpdateAskMeConflictPolicy() {
    CConfigKey key;
    if (key.Create(KeyPath(L"\\Settings\\Policy")) != ERROR_SUCCESS)
        return;
    if (key.SetDword(L"ShowAskMeConflictPolicy", 1) == ERROR_SUCCESS)
        m_Globals.dwShowAskMeConflictPolicy = 1;
}
