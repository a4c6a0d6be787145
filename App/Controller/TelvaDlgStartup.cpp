// The controller's start-up after its window exists: the first stage's texts, default
// exclusions, cloud-files binding, tray tip and change log; the guides stage; and the last
// stage, which starts the pools, the prompt thread, the workers, the pipe server, the
// connections and the timers. Each stage is started by a posted message, so that the
// message loop and the tray answer before the slow work begins.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "CloudFileMan.h"
#include "ConfigKey.h"
#include "DBLog.h"
#include "DpiScale.h"
#include "InitConfig1.h"
#include "KolmHelpers.h"
#include "MainWindowService.h"
#include "ProcessUIThread.h"
#include "ProgramVersion.h"
#include "PromptDialogService.h"
#include "ShareFileUserThread.h"
#include "TelvaMain.h"
#include "RelayLibraryService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Clock.h"
#include "Handles.h"
#include "SystemInfo.h"
#include "Threads.h"
#include "User.h"

#include <cstdlib>
#include <ctime>

namespace {

// The folder names and file-name patterns no pair ever syncs, in the order they are tried.
const wchar_t* const kExcludedFolders[] = {
    L"System Volume Information",
    L"RECYCLER",
    L"@Recycle",
    L"$Recycle.Bin",
    L".@__thumb",
    L".upload_cache",
    L".telva",
    L".telvaclient",
    L".syncing_db",
    L".timemachine",
};
const wchar_t* const kExcludedFilePatterns[] = {
    L"desktop.ini", L"ehthumbs.db",   L"thumbcache_*.db", L"iconcache_*.db",  L"NTUSER.*",   L".DS_Store",
    L".AppleDB",    L".AppleDesktop", L".AppleDouble",    L".Spotlight-V100", L".fseventsd", L".Trashes",
    L"._*",         L"~*.tmp",        L".dsData",         L"vicon",           L".vicon",     L"vt_temp.*",
};

// The tray data holds this many characters of a tip.
constexpr int kTrayTipChars = 127;
// The tray icon of a program that is not connected yet.
constexpr UINT kTrayIconDisconnected = 524;
// The change log keeps this many rows when the program names no limit.
constexpr int kDefaultHistoryRows = 50000;

} // namespace

unsigned(__stdcall* CTelvaDlg::s_pfnPipeThread)(void*) = &CTelvaDlg::PipeThread;
KolmHelpers* (*CTelvaDlg::s_pfnNewKolmHelpers)() = [] { return new KolmHelpers; };

void CTelvaDlg::InitWindowLook() {
    SetWindowText(TelvaLoadString(IDS_TITLE_MAIN_PAGE));
    // A shared image: the system owns it, so it outlives the window and is never destroyed.
    const int size = TelvaGetDpiScale() >= 1.25 ? 48 : 32;
    LPCWSTR name = MAKEINTRESOURCEW(IDI_TELVA_PROGRAM);
    HICON icon = static_cast<HICON>(
        LoadImageW(AfxFindResourceHandle(name, RT_GROUP_ICON), name, IMAGE_ICON, size, size, LR_SHARED));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    if (!m_bmpBackground.GetSafeHandle())
        m_bmpBackground.LoadBitmap(IDB_TELVA_BACKGROUND);
}

void CTelvaDlg::BindRelayLibrary() {
    // One binding serves the process: a second controller, or a library a test stands in
    // for, keeps the one there is.
    if (g_pKolmHelpers || TelvaGetRelayLibrary() || !s_pfnNewKolmHelpers)
        return;
    KolmHelpers* kolm = s_pfnNewKolmHelpers();
    if (!kolm)
        return;
    g_pKolmHelpers = kolm;
    if (!kolm->IsBound()) {
        // Without the library relay connections are not offered; the binding's end takes it
        // out of the process.
        delete kolm;
        g_pKolmHelpers = nullptr;
        return;
    }
    CConfigKey root;
    DWORD enabled = 0;
    CString path;
    // The path is read into 2048 bytes, terminator included; a longer one counts as absent.
    if (root.Create(m_strRegRoot, KEY_READ) != ERROR_SUCCESS ||
        !root.QueryDword(L"EnableSkyrelV2Debug", enabled) || enabled != 1 ||
        !root.QueryText(L"SkyrelDebugPath", path, 2048 / sizeof(WCHAR) - 1) || path.IsEmpty())
        return;
    std::string ansi;
    TelvaUtils::WideToStdString(path, ansi, FALSE);
    if (kolm->IsBound()) {
        kolm->Skyrel_p2p_set_log_level(0);
        kolm->Skyrel_p2p_set_log_path(ansi.c_str());
    }
}

void CTelvaDlg::AddExcludedFolderName(const CString& name) {
    if (name.IsEmpty())
        return;
    CString lower = name;
    lower.MakeLower();
    m_arrExcludedFolders.push_back(lower);
}

void CTelvaDlg::AddExcludedFilePattern(const CString& pattern) {
    if (pattern.IsEmpty())
        return;
    CString lower = pattern;
    lower.MakeLower();
    m_vecExcludedFilePatterns.push_back(lower);
}

void CTelvaDlg::InitStartupTexts() {
    GetFileVersionText(m_strFullVersion, TRUE);
    GetFileVersionText(m_strVersion, FALSE);
    TELVA_LOG(TELVA_LOG_SYSINFO, L"Telva Client Windows Version(%s)", m_strFullVersion);
    TELVA_LOG(TELVA_LOG_SYSINFO, L"Release build");
    CString osName;
    TelvaUtils::GetOSName(osName);
    if (!osName.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnInitDialog OS(%s)", osName);
        TELVA_LOG(TELVA_LOG_SYSINFO, L"Platform(%s)", osName);
    }

    WCHAR computer[260] = {};
    DWORD size = 260;
    const CString computerName = GetComputerNameW(computer, &size) ? CString(computer) : CString();
    if (computerName.IsEmpty())
        m_strUserAgent.Format(L"Telva/%s (%s)", m_strVersion, osName);
    else
        m_strUserAgent.Format(L"Telva/%s (%s, %s)", m_strVersion, osName, computerName);

    if (const IApplicationService* app = TelvaGetApp()) {
        CString data = app->GetDataFolder();
        while (!data.IsEmpty() && data[data.GetLength() - 1] == L'\\')
            data.Delete(data.GetLength() - 1);
        // The data folder is "<Local AppData>\Vorn\Telva": nothing below Local AppData syncs.
        CString parent = TelvaUtils::GetParentPath(TelvaUtils::GetParentPath(data, L'\\'), L'\\');
        if (!parent.IsEmpty()) {
            if (parent[parent.GetLength() - 1] != L'\\')
                parent += L'\\';
            m_strLocalAppDataParent = parent;
        }
    }

    m_arrExcludedFolders.clear();
    m_vecExcludedFilePatterns.clear();
    for (const wchar_t* name : kExcludedFolders)
        AddExcludedFolderName(name);
    for (const wchar_t* pattern : kExcludedFilePatterns)
        AddExcludedFilePattern(pattern);
}

void CTelvaDlg::BindCloudFiles() {
    m_bCloudFilesSupported = VBindCloudFileLibrary() != nullptr;
    // Every space-saving path asks for the manager first: without it the pairs behave as if
    // the platform had no cloud files. It has no state, so one object serves the process.
    static CloudFileMan s_cloudFileMan;
    g_pCloudFileMan = m_bCloudFilesSupported ? &s_cloudFileMan : nullptr;
    if (!m_bCloudFilesSupported)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnInitDialog !g_pTelvaCloudFileHelper(%d)(%d)(%d)", 0, 0,
                  GetLastError());
}

void CTelvaDlg::InitTrayTip() {
    const CString product = TelvaLoadString(IDS_TELVA_PRODUCT);
    if (m_strFullVersion.IsEmpty())
        m_strTrayTip = product;
    else
        m_strTrayTip.Format(L"%s %s", product, m_strFullVersion);
    ITrayService* tray = m_pTray ? m_pTray : this;
    tray->SetTrayTip(m_strTrayTip.Left(kTrayTipChars));
    tray->UpdateTrayIcon();
    // Until the first tray refresh the program shows itself as not yet connected.
    m_nTrayState = 4;
    tray->SetTrayIcon(kTrayIconDisconnected);
    tray->UpdateTrayIcon();
}

void CTelvaDlg::OpenChangeLog() {
    const IApplicationService* app = TelvaGetApp();
    if (!app || m_pFileUpdateLog)
        return;
    const int maxRows = app->GetMaxLogCount();
    m_pOwnFileUpdateLog = std::make_unique<CDBLog>();
    m_pFileUpdateLog = m_pOwnFileUpdateLog.get();
    m_pFileUpdateLog->InitDBLog(app->GetDataFolder() + L"FileUpdateLog.db",
                                maxRows ? maxRows : kDefaultHistoryRows);
}

void CTelvaDlg::ClearFileUpdateHistory() {
    if (m_pFileUpdateLog)
        m_pFileUpdateLog->ClearAll();
}

// ---------------------------------------------------------------------------------------
// The last stage

BOOL CTelvaDlg::StartPipeThread() {
    if (!s_pfnPipeThread) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    // The stop of an earlier server is undone for this one.
    m_bPipeStop = FALSE;
    if (!m_hPipeStopEvent)
        m_hPipeStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(m_hPipeStopEvent);
    if (!m_hPipeStopEvent)
        return FALSE;
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, s_pfnPipeThread, this, 0, &id));
    if (!thread || thread == INVALID_HANDLE_VALUE)
        return FALSE;
    if (m_hPipeThread && m_hPipeThread != thread)
        CloseHandle(m_hPipeThread);
    m_hPipeThread = thread;
    return TRUE;
}

LRESULT CTelvaDlg::OnInitContinue(WPARAM, LPARAM) {
    if (m_bStartupContinued || m_bExiting)
        return 0;
    if (IRelayLibraryService* relay = TelvaGetRelayLibrary()) {
        relay->SetSite(m_CurrentSettings.nRegion == 2 ? 8 : 4);
        SetSkyrelProxy();
    }
    m_bStartupContinued = TRUE;
    ITrayService* tray = m_pTray ? m_pTray : this;
    tray->AddAnimationIcon(531);
    tray->AddAnimationIcon(532);

    m_bNoEnabledConnection = !HasEnabledConnection();
    if (!m_bNoEnabledConnection) {
        if (!m_bSilentLaunch)
            tray->ShowBalloon(TelvaLoadString(IDS_TELVA_STARTED_TITLE),
                              TelvaLoadString(IDS_TELVA_STARTED_TEXT), nullptr, 0, NIIF_INFO);
    } else {
        PostMessage(WM_TELVA_TRAY_TOOLTIP, 0, IDS_TRAY_WAITING_FOR_LINK);
    }

    // The default folder must be one of the pairs' local folders.
    if (!m_CurrentSettings.strDefaultFolder.IsEmpty()) {
        std::vector<CString> folders;
        CollectAllLocalFolders(folders);
        bool found = false;
        for (CString folder : folders) {
            while (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'\\')
                folder.Delete(folder.GetLength() - 1);
            found = found || folder.CompareNoCase(m_CurrentSettings.strDefaultFolder) == 0;
        }
        if (!found)
            UpdateDefaultFolder();
    } else {
        UpdateDefaultFolder();
    }
    SaveMonitoredPathRegistry();

    CreateSlotPools();
    DWORD macSize = sizeof(m_MacAddress);
    TelvaUtils::GetMACaddress(m_MacAddress, macSize);
    RegisterPromptDialogs();
    StartProcessUIThread();
    StartProcessUDPThread();
    StartConvertPinStateThread();
    RegisterAutoPlayChoices(0);
    SyncNASNowThread();
    StartFreeUpSpaceThread();
    StartProcessUDPPacketThread();

    // Without the pipe server the shell extension gets no answers, but the pairs still
    // sync: the rest of the stage runs, and timer 3 tries the pipe thread again.
    if (!StartPipeThread()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::OnInitContinue: Failed to create pipe thread with code %d!",
                  GetLastError());
        m_bPipeRetryPending = TRUE;
    }
    StartConnectionsAndTimers();
    return 0;
}

void CTelvaDlg::RegisterPromptDialogs() {
    if (!m_pPromptDialogs) {
        m_pOwnPromptDialogs = std::make_unique<CTelvaPromptDialogs>();
        m_pPromptDialogs = m_pOwnPromptDialogs.get();
    }
    if (!m_pDialogs)
        m_pDialogs = m_pPromptDialogs;
    if (auto* main = dynamic_cast<CTelvaMain*>(GetMainPage()); main && !main->m_pDialogs)
        main->m_pDialogs = m_pPromptDialogs;
    // The windows of the shell's and the tray's requests, unless some are registered.
    if (!TelvaGetShellDialogs()) {
        m_pOwnShellDialogs = std::make_unique<CTelvaShellDialogs>(m_pPromptDialogs);
        TelvaSetShellDialogs(m_pOwnShellDialogs.get());
    }
    if (!TelvaGetPageFactory()) {
        m_pOwnPageFactory = std::make_unique<CTelvaPageFactory>();
        TelvaSetPageFactory(m_pOwnPageFactory.get());
    }
}

void CTelvaDlg::StartProcessUIThread() {
    if (m_pProcessUIThread || !m_pPromptDialogs)
        return;
    auto* thread = static_cast<CProcessUIThread*>(
        AfxBeginThread(RUNTIME_CLASS(CProcessUIThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!thread) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::StartProcessUIThread Failed to create refresh overlay icon thread");
        return;
    }
    thread->m_bAutoDelete = FALSE;
    thread->m_pMainWnd = this;
    thread->m_pController = GetServices();
    thread->m_pDialogs = m_pPromptDialogs;
    m_pProcessUIThread = thread;
    thread->ResumeThread();
}

void CTelvaDlg::StartConnectionsAndTimers() {
    if (m_bConnectionsStarted)
        return;
    m_bConnectionsStarted = TRUE;
    m_bContactsOpen = OpenContactDatabase();
    std::vector<IConnectionService*> enabled;
    {
        ConnectionWalk walk(*this);
        for (IConnectionService* connection : walk.Connections())
            if (connection && connection->GetTrayValues().bEnabled)
                enabled.push_back(connection);
    }
    for (IConnectionService* connection : enabled)
        connection->Start(1);
    StartUpdateQuotaThread();
    StartArchiveDebugLogThread();
    StartUpdateFileDBThread();
    StartCreateUnpinnedFileThread();

    srand(static_cast<unsigned>(time(nullptr)));
    SetTimer(TELVA_TIMER_RETRY_LOGIN, RetryLoginPeriod(), nullptr);
    if (TelvaDebugMask() > 0x107E)
        SetTimer(TELVA_TIMER_SAMPLING, TELVA_SAMPLING_INTERVAL_MS, nullptr);
    if (m_bNoEnabledConnection) {
        // A first run: the setup pages are the window's content, shown in the middle.
        SetHeaderButtonsActive(FALSE);
        CreateSetupPages();
        CenterWindow();
        ShowWindow(SW_SHOWNORMAL);
        SetForegroundWindow();
        SetFocus();
    } else {
        UpdateConnectionActivityFlag();
        if (CTelvaPage* page = GetMainPage(); page && page->GetSafeHwnd())
            page->PostMessage(WM_TELVA_MAIN_PAGE_REFRESH, 0, 0);
    }
    if (m_bCloudFilesSupported)
        GetCheckFreeUpSpaceMSTime(m_CurrentSettings.bDuringFreeUpSpace);
}

void CTelvaDlg::SetHeaderButtonsActive(BOOL active) {
    m_bHeaderButtonsActive = active ? TRUE : FALSE;
}

void CTelvaDlg::RetryPipeThread() {
    if (!m_bPipeRetryPending || m_bExiting)
        return;
    if (StartPipeThread()) {
        m_bPipeRetryPending = FALSE;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::OnTimer pipe thread started");
    }
}
