// The controller's frame: its members, the shared block the shell extension watches, the
// controller mutex and the lookup of the default folder's session.
#include "TelvaDlg.h"

#include "CameraImportThread.h"
#include "CopyDlg.h"

#include "ApplicationService.h"
#include "DebugLogSettings.h"
#include "PageFactoryService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "DirMonitor.h"
#include "InstanceThread.h"
#include "RefreshOverlayIconThread.h"
#include "ShellDialogService.h"
#include "WaitDlg.h"
#include "TelvaMenuDlg.h"
#include "ProcessUDPThread.h"
#include "ProcessUIThread.h"
#include "QuickStartThread.h"
#include "PromptDialogService.h"
#include "RegionDlg.h"
#include "TelvaDB.h"
#include "NasFinderEntry.h"
#include "DBLog.h"

#include "FileMapping.h"
#include "Sync.h"

BEGIN_MESSAGE_MAP(CTelvaDlg, CTrayDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_TELVA_SWITCH_NAS_SETTING_PAGE, &CTelvaDlg::SwitchNASSettingPage)
ON_MESSAGE(WM_TELVA_SWITCH_PREFERENCE_PAGE, &CTelvaDlg::SwitchPreferencePage)
ON_MESSAGE(WM_TELVA_LOAD_DATA, &CTelvaDlg::OnLoadData)
ON_MESSAGE(WM_TELVA_AFTER_LOAD, &CTelvaDlg::OnShowWhatsNew)
ON_MESSAGE(WM_TELVA_INIT_CONTINUE, &CTelvaDlg::OnInitContinue)
ON_MESSAGE(WM_TELVA_QUICK_START_COMPLETE, &CTelvaDlg::OnQuickStartComplete)
ON_MESSAGE(WM_TELVA_CLOUD_QUICK_START_COMPLETE, &CTelvaDlg::OnCloudQuickStartComplete)
ON_MESSAGE(WM_TELVA_NOTIFY_QUICK_START, &CTelvaDlg::OnNotifyQuickStartWindow)
ON_MESSAGE(WM_TELVA_REGION_ANSWERED, &CTelvaDlg::OnRegionAnswered)
ON_WM_DESTROY()
ON_WM_GETMINMAXINFO()
ON_COMMAND(TELVA_TITLE_ABOUT, &CTelvaDlg::OnCommand1530)
ON_COMMAND(TELVA_TITLE_HELP, &CTelvaDlg::OnCommand1531)
ON_COMMAND(TELVA_TITLE_SETTINGS, &CTelvaDlg::OnCommand1532)
ON_COMMAND(TELVA_TITLE_MENU_BUTTON, &CTelvaDlg::ForwardToMainPage)
ON_COMMAND(TELVA_TITLE_SECOND_MENU_BUTTON, &CTelvaDlg::ForwardToMainPage)
ON_MESSAGE(WM_TELVA_MENU_COMMAND, &CTelvaDlg::OnHelp)
ON_MESSAGE(WM_TELVA_START_SETUP_WIZARD, &CTelvaDlg::OnStartSetupWizard)
ON_MESSAGE(WM_TELVA_FORWARD_TO_MAIN_PAGE, &CTelvaDlg::OnForwardToMainPageMessage)
ON_WM_ENDSESSION()
ON_MESSAGE(WM_TELVA_PROMPT_THREAD_END, &CTelvaDlg::OnPromptThreadEnd)
ON_MESSAGE(WM_TELVA_INIT_LAN_SYNC, &CTelvaDlg::OnInitLANSync)
ON_MESSAGE(WM_TELVA_UNINIT_LAN_SYNC, &CTelvaDlg::OnUnInitLANSync)
ON_MESSAGE(WM_TELVA_START_LAN_SEARCH, &CTelvaDlg::OnStartLANSearch)
ON_MESSAGE(WM_TELVA_UDP_THREAD_END, &CTelvaDlg::OnUdpThreadFinished)
ON_MESSAGE(WM_TELVA_START_UPGRADE, &CTelvaDlg::OnStartUpgrade)
ON_MESSAGE(WM_TELVA_END_MODAL_CHILD, &CTelvaDlg::OnEndModalChild)
ON_MESSAGE(WM_TELVA_SET_ALL_SYNC_STATUS, &CTelvaDlg::OnSetAllSyncStatus)
ON_MESSAGE(WM_TELVA_DEVICE_WIPED, &CTelvaDlg::OnDeviceWiped)
ON_MESSAGE(WM_TELVA_WORKER_FINISHED, &CTelvaDlg::OnWorkerFinished)
ON_WM_CTLCOLOR()
ON_WM_CREATE()
ON_WM_TIMER()
ON_MESSAGE(WM_TELVA_START_NAS_ENUMERATION, &CTelvaDlg::OnStartNasEnumeration)
ON_MESSAGE(WM_TELVA_NAS_FINDER_ENTRY, &CTelvaDlg::OnNasSearchResult)
ON_MESSAGE(WM_TELVA_NAS_HOST_CHECKED, &CTelvaDlg::OnNasHostChecked)
ON_MESSAGE(WM_TELVA_ARM_MAIN_PAGE_REFRESH, &CTelvaDlg::OnArmMainPageRefresh)
ON_MESSAGE(WM_TELVA_REFRESH_MAIN_PAGE_FOR, &CTelvaDlg::OnRefreshMainPageFor)
ON_MESSAGE(WM_TELVA_RELAUNCH, &CTelvaDlg::OnRelaunch)
ON_MESSAGE(WM_TELVA_SLIENT_RELAUNCH, &CTelvaDlg::OnSlientRelaunchTelva)
ON_MESSAGE(WM_TELVA_EXIT_PROGRAM, &CTelvaDlg::OnExitApp)
ON_MESSAGE(WM_TELVA_MEMORY_CHECK, &CTelvaDlg::OnCheckMemory)
ON_MESSAGE(WM_TELVA_TRAY_TOOLTIP, &CTelvaDlg::OnTrayTooltip)
ON_MESSAGE(WM_TELVA_FILE_NOTIFICATION, &CTelvaDlg::OnFileNotification)
ON_MESSAGE(WM_TELVA_SYNC_SUMMARY, &CTelvaDlg::OnSyncSummaryNotification)
ON_MESSAGE(WM_TELVA_SHARE_FILE_REQUEST, &CTelvaDlg::OnShareFileRequest)
ON_MESSAGE(WM_TELVA_SHELL_MAIN_PAGE, &CTelvaDlg::OnShellPostToMainPage)
ON_MESSAGE(WM_TELVA_DELETE_ARCHIVED, &CTelvaDlg::OnDeleteArchived)
ON_MESSAGE(WM_TELVA_RESTORE_ARCHIVED, &CTelvaDlg::OnRestoreArchived)
ON_MESSAGE(WM_TELVA_SHELL_PATH_COMMAND, &CTelvaDlg::OnShellPathCommand)
ON_MESSAGE(WM_TELVA_OPEN_NAS_RECYCLE_BIN, &CTelvaDlg::OpenNasRecycleBin)
ON_MESSAGE(WM_TELVA_SMART_DELETE_WARNING, &CTelvaDlg::OnShowSmartDeleteWarningMsg)
ON_MESSAGE(WM_TELVA_CAMERA_IMPORT_ENDED, &CTelvaDlg::OnHelperThreadFinished)
ON_MESSAGE(WM_IMPORT_SHOW_COPY_WINDOW, &CTelvaDlg::OnShowCopyWindow)
ON_MESSAGE(WM_COPY_ACTIVE_WINDOW, &CTelvaDlg::OnActiveCopyWindow)
ON_MESSAGE(WM_TELVA_SHARE_USER_ENDED, &CTelvaDlg::OnShareThreadFinished)
ON_MESSAGE(WM_TELVA_SHARE_FILE_USER_ENDED, &CTelvaDlg::OnShareLinkThreadFinished)
ON_MESSAGE(WM_TELVA_OVERLAY_THREAD_END, &CTelvaDlg::OnOverlayThreadEnded)
ON_MESSAGE(WM_TELVA_WATCHDOG_END, &CTelvaDlg::OnWatchDogEnded)
END_MESSAGE_MAP()

CTelvaDlg::CTelvaDlg(CWnd* pParent) : CTrayDialog(IDD_TELVA_DIALOG, pParent) {
    // Pages go below the title strip; the window may become smaller than its template.
    m_nAnchorId = IDC_TITLE_STRIP;
    m_bMinTrack = FALSE;
    IApplicationService* app = TelvaGetApp();
    m_strRegRoot = app ? app->GetRegistryRoot() : CString(TELVA_DEFAULT_REG_ROOT);
    if (m_strRegRoot.IsEmpty())
        m_strRegRoot = TELVA_DEFAULT_REG_ROOT;
    m_DefaultSettings.SetDefaults();
    m_CurrentSettings.SetDefaults();
    m_CurrentSettings.bEnableDebugLog = TelvaDebugLogSettings().bEnableDebugLog;
    m_hMutex = CreateMutexW(nullptr, FALSE, nullptr);
    m_hDialogMutex = CreateMutexW(nullptr, FALSE, nullptr);
    m_hSessionsMutex = CreateMutexW(nullptr, FALSE, nullptr);
    TelvaUtils::SplitToVector(TELVA_SPECIAL_CHARS, L'\t', m_SpecialChars);
    TelvaUtils::SplitToVector(TELVA_SPECIAL_CHAR_SUBSTITUTES, L'\t', m_SubstituteChars);
    m_pServices = MakeServices();
}

CDialog* CTelvaDlg::NewWaitDialog(CWnd* owner, const CString& message) {
    auto* dialog = new CWaitDlg(owner, nullptr, FALSE);
    dialog->SetMessage(message);
    return dialog;
}

CTelvaDlg::~CTelvaDlg() {
    m_SystemImageListLarge.Detach();
    m_SystemImageListSmall.Detach();
    StopPipeServer();
    StopOverlayRefreshThread();
    if (m_hPipeStopEvent)
        CloseHandle(m_hPipeStopEvent);
    if (TelvaGetMainWindow() == m_pServices.get())
        TelvaSetMainWindow(nullptr);
    if (m_pOwnShellDialogs && TelvaGetShellDialogs() == m_pOwnShellDialogs.get())
        TelvaSetShellDialogs(nullptr);
    if (m_pOwnPageFactory && TelvaGetPageFactory() == m_pOwnPageFactory.get())
        TelvaSetPageFactory(nullptr);
    StopSpaceSavingThreads();
    StopWorkerThreads();
    StopWorker(L"CTelvaDlg::OnDestroy(Stop Process UDP Packet thread)", m_hProcessUDPPacketThread,
               m_hProcessUDPPacketEvent, m_bStopProcessUDPPacket, 500);
    StopIPMonitorThread(500);
    StopProcessUDPThread();
    StopUpdateFileDBThread();
    StopArchiveDebugLogThread();
    StopSearchEngineThread();
    EndLanServer();
    CloseFileUpdateLog();
    CloseContactDatabase();
    for (const auto& [session, monitor] : m_DirMonitors) {
        monitor->Stop();
        delete monitor;
    }
    m_DirMonitors.clear();
    for (int i = 0; i < m_ConnectionArray.GetCount(); ++i)
        delete m_ConnectionArray.GetAt(i);
    m_ConnectionArray.RemoveAll();
    CloseSharedBlock();
    if (m_hMutex)
        CloseHandle(m_hMutex);
    if (m_hDialogMutex)
        CloseHandle(m_hDialogMutex);
    // A window that never went through its end still closes its peer connections.
    CloseAllLanConnections();
    if (m_hSessionsMutex)
        CloseHandle(m_hSessionsMutex);
}

BOOL CTelvaDlg::OnInitDialog() {
    CTrayDialog::OnInitDialog();
    InitWindowLook();
    LoadIcons();
    InitStartupTexts();
    BindCloudFiles();
    BindRelayLibrary();
    LoadGlobalSettings();
    m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, TELVA_MAPPING_SIZE,
                                    TELVA_MAPPING_NAME);
    if (m_hMapping)
        m_pMappedView = MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, TELVA_MAPPING_SIZE);
    if (!m_pMappedView)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnInitDialog CreateFileMapping failed(%d)", GetLastError());
    if (IApplicationService* app = TelvaGetApp())
        m_strInfoRoot = app->GetDataFolder() + L"FolderPairs";
    LoadOzidServiceSettings();
    CleanDebugLogFolder();
    SetTimer(TELVA_TIMER_UI_REFRESH, TELVA_UI_REFRESH_MS, nullptr);
    InitTrayTip();
    OpenChangeLog();
    // Parked off-screen and hidden until the user opens it, or the first-run setup shows it.
    SetWindowPos(nullptr, -1000, -1000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    PostMessage(WM_TELVA_LOAD_DATA, 0, 0);
    return TRUE;
}

void CTelvaDlg::OnSize(UINT nType, int cx, int cy) {
    CTrayDialog::OnSize(nType, cx, cy);
    LayoutActivePage();
}

void CTelvaDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CTrayDialog::OnShowWindow(bShow, nStatus);
    if (bShow)
        PlaceOnShow();
    LayoutActivePage();
}

void CTelvaDlg::Lock() {
    if (!m_bExiting)
        WaitForSingleObject(m_hMutex, INFINITE);
}

void CTelvaDlg::Unlock() {
    ReleaseMutex(m_hMutex);
}

ISessionService* CTelvaDlg::FindDefaultFolderSession() {
    if (m_strDefaultFolder.IsEmpty())
        return nullptr;
    CString wanted = m_strDefaultFolder;
    if (wanted[wanted.GetLength() - 1] != L'\\')
        wanted += L'\\';
    ISessionService* found = nullptr;
    Lock();
    for (int i = 0; i < m_ConnectionArray.GetCount() && !found; ++i) {
        IConnectionService* connection = m_ConnectionArray.GetAt(i);
        std::vector<UINT32> ids;
        connection->GetSessionIDList(ids);
        for (UINT32 id : ids) {
            ISessionService* session = connection->GetSessionByID(id);
            if (!session)
                continue;
            CString folder = session->GetLocalSyncPath();
            if (folder.IsEmpty())
                continue;
            if (folder[folder.GetLength() - 1] != L'\\')
                folder += L'\\';
            if (folder.CompareNoCase(wanted) == 0) {
                found = session;
                break;
            }
        }
    }
    Unlock();
    return found;
}

CString CTelvaDlg::ConnectionKeyPath(UINT32 connectionId) const {
    CString path;
    path.Format(L"%s%s\\%d", m_strRegRoot, L"\\ConnectionInfo", connectionId);
    return path;
}

void CTelvaDlg::DeleteKeyTree(const CString& path) {
    SHDeleteKeyW(HKEY_CURRENT_USER, path);
}
