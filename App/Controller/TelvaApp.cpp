// The application object's start and end, its log settings and the tuning values of
// "Main.ini".
#include "TelvaApp.h"

#include "DebugLogSettings.h"
#include "DpiScale.h"
#include "LanServerService.h"
#include "NRXShareLog.h"
#include "ProgramVersion.h"
#include "TelvaDebugLog.h"
#include "TelvaDlg.h"
#include "TelvaMain.h"
#include "TelvaResource.h"
#include "TelvaSession.h"
#include "TelvaUtils.h"

#include "AfxDisp.h"
#include "GdiPlus.h"
#include "Ini.h"
#include "Norb.h"
#include "ProcessInfo.h"
#include "Registry.h"
#include "User.h"
#include "UserControls.h"
#include "UserDisplay.h"

#include <cwchar>
#include <string>

namespace {

// What the LAN client is given at start: the certificate file and the client name, and
// the mutex its requests share.
char g_szLanClientCertificate[32767];
char g_szLanClientName[32767];
HANDLE g_hLanClientMutex = nullptr;

// The folder part of the program file's path (cut at its last backslash).
CString ProgramFolderOf() {
    WCHAR path[2048] = {};
    GetModuleFileNameW(nullptr, path, 2048);
    CString folder = path;
    const int slash = folder.ReverseFind(L'\\');
    return slash >= 0 ? folder.Left(slash) : folder;
}

CString Expanded(const CString& text) {
    WCHAR out[2048] = {};
    if (text.IsEmpty() || ExpandEnvironmentStringsW(text, out, 2048) == 0)
        return CString();
    return out;
}

// The user's Local AppData folder as the shell folders name it, expanded; the profile's
// usual place when they name none.
CString LocalAppDataFolder() {
    CString folder;
    TelvaUtils::GetLocalAppDataFolder(folder);
    CString expanded = Expanded(folder);
    if (expanded.IsEmpty()) {
        OSVERSIONINFOEXW version = TelvaUtils::GetCachedOSVersion();
        if (version.dwOSVersionInfoSize == 0 && TelvaUtils::GetOSVersion())
            version = TelvaUtils::GetCachedOSVersion();
        const bool nt6 = version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion > 5 ||
                         version.dwOSVersionInfoSize == 0;
        expanded = Expanded(nt6 ? L"%USERPROFILE%\\AppData\\Local"
                                : L"%USERPROFILE%\\Local Settings\\Application Data");
    }
    return expanded;
}

CString JoinFolder(const CString& folder, LPCWSTR name) {
    CString joined;
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'\\')
        joined.Format(L"%s%s", folder, name);
    else
        joined.Format(L"%s\\%s", folder, name);
    return joined;
}

std::string Ansi(const CString& text) {
    std::string out;
    TelvaUtils::WideToStdString(text, out, FALSE);
    return out;
}

// One key of section "Main": present when the file gives a non-empty text.
bool ReadMainKey(const CString& ini, LPCWSTR key, CString& value) {
    WCHAR buffer[260] = {};
    const DWORD length = GetPrivateProfileStringW(L"Main", key, L"", buffer, 260, ini);
    value = buffer;
    return length != 0 && !value.IsEmpty();
}

// Whether the argument text holds a word after a switch character, as HasCommandLineWord
// finds it, without taking it out.
bool HasSwitchWord(const WCHAR* line, const WCHAR* word) {
    const size_t length = wcslen(word);
    for (const WCHAR* p = line; p && *p; ++p)
        if ((*p == L'-' || *p == L'/') && wcsncmp(p + 1, word, length) == 0)
            return true;
    return false;
}

// The display's notices (shown on a display, none found, the display went away) are lines
// of the debug log like the program's own.
void LogDisplayNotice(const wchar_t* line) {
    TELVA_LOG(TELVA_LOG_ERROR, L"%s", line);
}

} // namespace

CTelvaApp::CTelvaApp() {
    TelvaSetApp(this);
    TelvaSetDpiScale(TelvaReadScreenDpiScale());
    // The current folder is never searched for libraries.
    SetDllDirectoryW(L"");
}

CTelvaApp::~CTelvaApp() {
    TelvaCloseDebugLogs();
    if (AfxGetResourceHandle() != AfxGetInstanceHandle()) {
        AfxSetResourceHandle(nullptr);
        m_LanguageSupport.FreeResourceLibrary();
    }
    if (TelvaGetApp() == this)
        TelvaSetApp(nullptr);
}

void CTelvaApp::WaitForRestartHandOver() {
    if (!wcsstr(GetCommandLineW(), L"--Restart"))
        return;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, TELVA_RESTART_MUTEX_NAME);
    const DWORD error = GetLastError();
    if (mutex && (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)) {
        // The old instance holds the mutex until it ends; one that hangs on its way out
        // must not keep the new one from ever starting.
        const DWORD wait = WaitForSingleObject(mutex, TELVA_RESTART_WAIT_MS);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            ReleaseMutex(mutex);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaApp::InitInstance the old instance did not end(%d)", wait);
    }
    if (mutex)
        CloseHandle(mutex);
}

BOOL CTelvaApp::PostToRunningInstance() {
    HWND window = GetWindow(GetDesktopWindow(), GW_CHILD);
    // The list may change while it is walked: the walk is bounded by its length.
    for (int step = 0; window && IsWindow(window) && step < 4096; ++step) {
        if (GetPropW(window, TELVA_INSTANCE_NAME)) {
            if (HasCommandLineWord(L"exit_telva"))
                PostMessageW(window, WM_TELVA_EXIT_APP, 0, 0);
            else if (!HasCommandLineWord(L"launch_telva"))
                PostMessageW(window, WM_TELVA_TRAY_ICON_NOTIFY, 1, WM_LBUTTONDBLCLK);
            return TRUE;
        }
        window = GetWindow(window, GW_HWNDNEXT);
    }
    return FALSE;
}

BOOL CTelvaApp::TakeInstanceSemaphore() {
    const ULONGLONG deadline = GetTickCount64() + TELVA_INSTANCE_WAIT_MS;
    BOOL waited = FALSE;
    for (;;) {
        m_hInstanceSemaphore = CreateSemaphoreW(nullptr, 1, 1, TELVA_INSTANCE_NAME);
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            if (!waited || (!HasSwitchWord(m_lpCmdLine, L"exit_telva") && !win32::EndSessionAsked()))
                return TRUE;
            // The instance an exit request was meant for has ended, or this start was told to
            // end while it waited: nothing to start.
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaApp::InitInstance Telva already ended");
            CloseInstanceSemaphore();
            return FALSE;
        }
        if (!waited)
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaApp::InitInstance Telva already exists");
        CloseHandle(m_hInstanceSemaphore);
        m_hInstanceSemaphore = nullptr;
        if (PostToRunningInstance())
            return FALSE;
        // The end of the session while this start waits ends it: it has made nothing yet.
        if (win32::EndSessionAsked()) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaApp::InitInstance ended while waiting for the running instance");
            return FALSE;
        }
        if (GetTickCount64() >= deadline) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaApp::InitInstance the running instance did not answer");
            return FALSE;
        }
        waited = TRUE;
        Sleep(50);
    }
}

void CTelvaApp::CloseInstanceSemaphore() {
    if (!m_hInstanceSemaphore)
        return;
    ReleaseSemaphore(m_hInstanceSemaphore, 1, nullptr);
    CloseHandle(m_hInstanceSemaphore);
    m_hInstanceSemaphore = nullptr;
}

void CTelvaApp::ShowCreateFolderFailed(int line, const CString& folder) {
    CString text;
    text.Format(L"%s, %d: Create %s failed.", L"TelvaApp.cpp", line, folder);
    AfxMessageBox(text);
}

BOOL CTelvaApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), 0xFF};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    WaitForRestartHandOver();

    // The registry root, which "Main.ini" may move (the shell extension reads the same key).
    {
        WCHAR root[2048] = {};
        const CString ini = ProgramFolderOf() + L"\\Config\\Main.ini";
        GetPrivateProfileStringW(L"Main", L"RootPath", TELVA_DEFAULT_REG_ROOT, root, 2048, ini);
        m_strRegRoot = root[0] ? root : TELVA_DEFAULT_REG_ROOT;
    }
    LoadLogSettings();

    if (!TakeInstanceSemaphore()) {
        m_eStartEnd = TelvaStartEnd::SecondInstance;
        return FALSE;
    }

    if (HasCommandLineWord(L"launch_telva")) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaApp::InitInstance Check launch Telva");
        int launch = 1;
        IsLaunchAtStartupDisabled(&launch);
        if (!launch) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaApp::InitInstance Check launch Telva(do not launch)");
            CloseInstanceSemaphore();
            m_eStartEnd = TelvaStartEnd::NotLaunched;
            return FALSE;
        }
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaApp::InitInstance Check launch Telva(launch)");
    } else if (m_lpCmdLine && wcsstr(m_lpCmdLine, L"slient_launch_telva")) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaApp::InitInstance Slient launch Telva");
        m_bSilentLaunch = TRUE;
    }

    // With a display the windows are shown on it, laid out at its resolution; without one
    // the program runs headless.
    win32::display::SetNoticeSink(&LogDisplayNotice);
    if (const std::string display = win32::display::DisplayFromEnvironment(); !display.empty()) {
        std::string error;
        if (win32::display::Open(display, error))
            TelvaSetDpiScale(TelvaReadScreenDpiScale());
    }

    if (!AfxOleInit()) {
        AfxMessageBox(L"Fail to init OLE");
        CloseInstanceSemaphore();
        m_eStartEnd = TelvaStartEnd::OleFailed;
        return FALSE;
    }
    TELVA_LOG(TELVA_LOG_START, L"CTelvaApp::InitInstance Telva Start");
    AfxSocketInit();
    Gdiplus::GdiplusStartupInput gdiplusInput;
    GdiplusStartup(&m_gdiplusToken, &gdiplusInput, nullptr);

    const int level = TelvaCoarseLogLevel(TelvaDebugMask());
    const BOOL selfTest = FALSE;

    m_strClientName = BuildClientName();

    m_strAppFolder = ProgramFolderOf();
    const CString configFolder = m_strAppFolder + L"\\Config";
    BOOL present = FALSE;
    if (NorbIsPathPresent(nullptr, 2, configFolder, TRUE, FALSE, L"", nullptr, &present) != 0 || !present) {
        if (!TelvaUtils::CreateFolder(configFolder, FALSE, nullptr)) {
            ShowCreateFolderFailed(__LINE__, configFolder);
            CloseInstanceSemaphore();
            m_eStartEnd = TelvaStartEnd::FolderFailed;
            return FALSE;
        }
    }
    m_strAppFolder += L"\\";
    const std::string appFolderA = Ansi(m_strAppFolder);
    // The local server's key is this installation's own, kept with the user's data: a key
    // shipped beside the program would be everyone's.
    const std::string dataFolderA = Ansi(GetLocalAppDataPath());
    m_strCertPath = (dataFolderA + "\\Cert\\cert.pem").c_str();
    m_strKeyPath = (dataFolderA + "\\Cert\\key.pem").c_str();
    const std::string clientNameA = Ansi(m_strClientName);

    const CString logFolder = GetLocalAppDataPath();
    NorbInitialize(level, logFolder, MaxRecordNum, SaveLog, Append, m_strCertPath, clientNameA.c_str(),
                   selfTest);
    NRXShareInitialization(level, logFolder, MaxRecordNum, SaveLog, Append);

    memset(g_szLanClientCertificate, 0, sizeof(g_szLanClientCertificate));
    memset(g_szLanClientName, 0, sizeof(g_szLanClientName));
    strncpy(g_szLanClientCertificate, m_strCertPath, sizeof(g_szLanClientCertificate) - 1);
    strncpy(g_szLanClientName, clientNameA.empty() ? "Vorn Telva for Windows" : clientNameA.c_str(),
            sizeof(g_szLanClientName) - 1);
    if (!g_hLanClientMutex)
        g_hLanClientMutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (const DWORD mask = g_NRXShareLog.mask.load(); mask & 0x4) {
        // The LAN client's line reaches the debugger only.
        const win32::FormatArg args[] = {win32::MakeFormatArg(level), win32::MakeFormatArg(0),
                                         win32::MakeFormatArg(0),
                                         win32::MakeFormatArg(static_cast<int>(mask))};
        TelvaWriteLogLineV(-1, L"[TelvaWebSocket]",
                           L"WebSocketInitialization: DebugLevel=%d, MaxRecordNum=%d, Append=%d, NRXLevel=%d",
                           args, 4);
    }

    m_bLocalServerReady = FALSE;
    ILanServerService* server = TelvaGetLanServer();
    const int serverResult =
        server ? server->VHttpServerInitialize(level, logFolder, MaxRecordNum, SaveLog, Append)
               : ERROR_CALL_NOT_IMPLEMENTED;
    if (serverResult == 0)
        m_bLocalServerReady = TRUE;
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaApp::InitInstance VHttpServerInitialize failed(%d)", serverResult);

    m_strConfigFolder = configFolder;
    m_strMainIniPath = configFolder + L"\\Main.ini";

    const CString localAppData = LocalAppDataFolder();
    if (localAppData.IsEmpty()) {
        CloseInstanceSemaphore();
        m_eStartEnd = TelvaStartEnd::NoLocalAppData;
        return FALSE;
    }
    m_strLocalAppData = localAppData;
    if (m_strLocalAppData[m_strLocalAppData.GetLength() - 1] != L'\\')
        m_strLocalAppData += L"\\";
    CString dataFolder = JoinFolder(m_strLocalAppData, L"Vorn") + L"\\";
    dataFolder += L"Telva";
    if (!TelvaUtils::CreateFolder(dataFolder, FALSE, nullptr)) {
        ShowCreateFolderFailed(__LINE__, dataFolder);
        CloseInstanceSemaphore();
        m_eStartEnd = TelvaStartEnd::FolderFailed;
        return FALSE;
    }
    dataFolder += L"\\";
    if (ILanServerService* lanServer = TelvaGetLanServer();
        lanServer && !lanServer->VHttpServerPrepareCertificate(m_strCertPath, m_strKeyPath))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaApp::InitInstance the local server's key could not be made");
    m_strConfigIniPath = dataFolder + L"Config.ini";
    m_strHistoryDbPath = dataFolder + L"FileUpdateLog.db";
    m_strContactsDbPath = dataFolder + L"ContactEmail.db";
    m_strSystemLogPath = dataFolder + L"~TelvaSystem.log";
    m_strQuickAccessPath = dataFolder + L"Quick Access";
    m_strDataFolder = dataFolder;
    CMiniDumper::SetDumpFolder(dataFolder);
    TelvaInstallCrashDumper();

    LoadMainIniValues();
    m_LanguageSupport.SetRegistryKey(HKEY_CURRENT_USER, m_strRegRoot);
    m_LanguageSupport.LoadBestLanguage();

    RunController();

    TELVA_LOG(TELVA_LOG_SYSINFO, L"Telva Close");
    CloseInstanceSemaphore();
    if (m_hTriggerEvent) {
        SetEvent(m_hTriggerEvent);
        CloseHandle(m_hTriggerEvent);
        m_hTriggerEvent = nullptr;
    }
    return FALSE;
}

CString CTelvaApp::BuildClientName() {
    CString version, build;
    if (!TelvaReadProgramVersion(version, &build) || build.IsEmpty())
        version.Empty();
    return CString(L"Vorn Telva for Windows ") + version;
}

BOOL CTelvaApp::RunController() {
    // The connections make their pairs' sessions through the registered factory; it must
    // outlive the main window, which closes the connections and their sessions.
    CTelvaSessionFactory sessionFactory;
    // The main page belongs to this stack too: the container shows it once the window is
    // made and never deletes it, and it outlives the controller's window.
    CTelvaMain mainPage;
    CTelvaDlg controller;
    TelvaSetMainWindow(controller.GetServices());
    TELVA_LOG(TELVA_LOG_SYSINFO, L"Telva Start");
    EnterMainPage(controller, mainPage);
    if (!controller.Create(IDD_TELVA_DIALOG, nullptr)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaApp::InitInstance the main window failed(%d)", GetLastError());
        m_eStartEnd = TelvaStartEnd::ControllerFailed;
        return FALSE;
    }
    m_hTriggerEvent = CreateEventW(nullptr, FALSE, FALSE, TELVA_CLIENT_TRIGGER_EVENT);
    controller.ShowWindow(SW_HIDE);
    m_pMainWnd = &controller;
    controller.m_bSilentLaunch = m_bSilentLaunch;
    // An end asked while the window was being made (the end of the session) already ended
    // its loop before it ran.
    if (!controller.m_bExiting.load())
        controller.RunModalLoop(0);
    controller.DestroyWindow();
    TelvaSetMainWindow(nullptr);
    m_pMainWnd = nullptr;
    m_eStartEnd = TelvaStartEnd::Closed;
    return TRUE;
}

void CTelvaApp::EnterMainPage(CTelvaDlg& controller, CTelvaMain& mainPage) {
    controller.m_MainPages.Add(TELVA_PAGE_MAIN, &mainPage);
    if (controller.GetMainPage() == &mainPage)
        mainPage.m_nDialogId = IDD_TELVA_MAIN;
}

int CTelvaApp::ExitInstance() {
    win32::display::Close();
    NorbUnInitialize();
    NRXShareUnInitialization();
    if (g_NRXShareLog.mask.load() & 0x4)
        TelvaWriteLogLineV(-1, L"[TelvaWebSocket]", L"WebSocketUnInitialization", nullptr, 0);
    if (ILanServerService* server = TelvaGetLanServer(); server && m_bLocalServerReady)
        server->VHttpServerUninitialize();
    if (g_hLanClientMutex) {
        CloseHandle(g_hLanClientMutex);
        g_hLanClientMutex = nullptr;
    }
    if (m_gdiplusToken) {
        GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
    return 0;
}

void CTelvaApp::LoadLogSettings() {
    TelvaOpenDebugLogs(m_strRegRoot, GetLocalAppDataPath());
    const TelvaDebugLogState& state = TelvaDebugLogSettings();
    SaveLog = state.bSaveLog;
    Append = state.bAppend;
    EnableDebugLog = state.bEnableDebugLog;
    MaxRecordNum = state.nMaxRecords;
    m_dwDebugLevelMask = state.bHasLevel ? state.dwLevelMask : static_cast<DWORD>(-1);
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof(value), type = 0;
    const CString advanced = m_strRegRoot + L"\\Settings\\Advanced";
    m_bEnableDebugLogPresent =
        RegOpenKeyExW(HKEY_CURRENT_USER, advanced, 0, KEY_READ, &key) == ERROR_SUCCESS &&
        RegQueryValueExW(key, L"EnableDebugLog", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
            ERROR_SUCCESS;
    if (key)
        RegCloseKey(key);
}

CString CTelvaApp::GetLocalAppDataPath() {
    const CString folder = LocalAppDataFolder();
    if (folder.IsEmpty())
        return CString();
    CString path;
    path.Format(folder[folder.GetLength() - 1] == L'\\' ? L"%s%s\\%s" : L"%s\\%s\\%s", folder, L"Vorn",
                L"Telva");
    return path;
}

BOOL CTelvaApp::HasCommandLineWord(LPCWSTR word) {
    if (!m_lpCmdLine || !word || !*word)
        return FALSE;
    const size_t length = wcslen(word);
    for (WCHAR* p = m_lpCmdLine; *p; ++p) {
        if ((*p == L'-' || *p == L'/') && wcsncmp(p + 1, word, length) == 0) {
            wmemmove(p, p + 1 + length, wcslen(p + 1 + length) + 1);
            return TRUE;
        }
    }
    return FALSE;
}

LONG CTelvaApp::IsLaunchAtStartupDisabled(int* launch) {
    HKEY key = nullptr;
    const CString advanced = m_strRegRoot + L"\\Settings\\Advanced";
    LONG result =
        RegCreateKeyExW(HKEY_CURRENT_USER, advanced, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    DWORD value = 0, size = sizeof(value), type = 0;
    result =
        RegQueryValueExW(key, L"NotLaunchAtStartup", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    if (result == ERROR_SUCCESS && value != 0 && launch)
        *launch = 0;
    RegCloseKey(key);
    return result;
}

void CTelvaApp::LoadMainIniValues() {
    const CString folder = ProgramFolderOf() + L"\\";
    const CString ini = folder + L"Config\\Main.ini";
    CString text;
    if (ReadMainKey(ini, L"FolderDepth", text))
        FolderDepth = _wtoi(text);
    MaxErrorRetry = ReadMainKey(ini, L"MaxErrorRetry", text) ? _wtoi(text) : -1;
    MaxFileSize = ReadMainKey(ini, L"MaxFileSize", text) ? _wtoi64(text) : 536870912000LL;
    if (MaxFileSize < 0)
        MaxFileSize = 536870912000LL;
    MaxDiskReserveSize = ReadMainKey(ini, L"MaxDiskReserveSize", text) ? _wtoi64(text) : 104857600LL;
    if (MaxDiskReserveSize < 0)
        MaxDiskReserveSize = 104857600LL;
    auto atLeast = [&](LPCWSTR key, DWORD floor) {
        if (!ReadMainKey(ini, key, text))
            return floor;
        const DWORD value = static_cast<DWORD>(_wtoi(text));
        return value < floor ? floor : value;
    };
    PeriodPollingTime = atLeast(L"PeriodPollingTime", 5000);
    SpeedLimitPeriodPollingTime = atLeast(L"SpeedLimitPeriodPollingTime", 10000);
    SyncStopPeriodPollingTime = atLeast(L"SyncStopPeriodPollingTime", 180000);
    CheckWaitedShareItems = atLeast(L"CheckWaitedShareItems", 600000);
    KeepResumeFileDays = ReadMainKey(ini, L"KeepResumeFileDays", text) ? _wtoi(text) : 7;
    Port = ReadMainKey(ini, L"Port", text) ? _wtoi(text) : 0;
    GetNodeListLANModeLimit_ = 0;
    if (ReadMainKey(ini, L"GetNodeListLANModeLimit", text))
        GetNodeListLANModeLimit_ = _wtoi(text);
    GetNodeListOthersModeLimit_ = 0;
    if (ReadMainKey(ini, L"GetNodeListOthersModeLimit", text))
        GetNodeListOthersModeLimit_ = _wtoi(text);
    if (ReadMainKey(ini, L"CreateUnpinnedFileMaxQueueNum", text))
        CreateUnpinnedFileMaxQueueNum = _wtoi(text);
    if (ReadMainKey(ini, L"MaxFolderPairNum", text))
        MaxFolderPairNum = _wtoi(text);
    // The history's limit: a limit that is no positive count would trim every row away.
    MaxLogCount = TelvaReadMaxLogCount(folder);
}
