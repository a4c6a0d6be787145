// The application object: the whole life of the program runs inside its start-up call.
// It prepares what the process needs before any window exists (the registry root, the
// debug logs, the one-instance guard, the libraries, the program and data folders, the
// tuning values of "Config\Main.ini", the crash dumper and the language), then makes the
// hidden main window from its template, runs the window's modal loop until the program
// exits, and ends.
//
// One instance runs per user: a second start finds the running one by the property its
// main window carries, tells it what the second start was asked for (show the main
// window, or exit) and ends. A relaunch ("--Restart") hands over through the restart
// mutex, which the old instance holds until it ends.
#pragma once

#include "ApplicationService.h"
#include "BackManager.h"
#include "LanguageSupport.h"
#include "WinApp.h"

#include <mutex>

class CTelvaDlg;
class CTelvaMain;

// The single-instance semaphore and the window property of the running main window.
#define TELVA_INSTANCE_NAME L"AFX_TELVA_H__86EB98CB_026F_4871_9B7A_B5D8FABDAD52__INCLUDED_"
// Held by an instance that relaunched itself until it ends.
#define TELVA_RESTART_MUTEX_NAME L"YOUR_RESTART-MUTEX_NAME"
// The longest a restarted instance waits for the old one to end.
#define TELVA_RESTART_WAIT_MS 60000
// How long a start waits for an instance that is starting or ending.
#define TELVA_INSTANCE_WAIT_MS 60000
#define TELVA_CLIENT_TRIGGER_EVENT L"Global\\VornTelvaClientTriggerEvent"
// What the second start posts to the running instance's main window.
#define WM_TELVA_EXIT_APP (WM_USER + 2149)
#define WM_TELVA_TRAY_ICON_NOTIFY (WM_USER + 2111)

// Where the start-up call ended, for the log and for whoever watches the process.
enum class TelvaStartEnd {
    NotStarted,
    SecondInstance, // another instance runs; it was told and this one ends
    NotLaunched,    // a sign-in start while starting at sign-in is switched off
    OleFailed,
    FolderFailed,     // the configuration or data folder cannot be made
    NoLocalAppData,   // no per-user data folder can be found
    ControllerFailed, // the main window could not be made
    Closed,           // the main window ran and closed
};

class CTelvaApp : public CWinApp, public IApplicationService {
public:
    CTelvaApp();
    ~CTelvaApp() override;
    CTelvaApp(const CTelvaApp&) = delete;
    CTelvaApp& operator=(const CTelvaApp&) = delete;

    // The whole run; always FALSE, so that the framework goes on to ExitInstance.
    BOOL InitInstance() override;
    // The libraries' ends; 0.
    int ExitInstance() override;
    BOOL OnIdle(LONG lCount) override { return CWinApp::OnIdle(lCount); }

    // Reads the log settings and opens the main and system-information logs.
    void LoadLogSettings();
    // The log folder: the Local AppData folder, "Vorn" and "Telva", without a final
    // separator; empty when there is no Local AppData folder.
    CString GetLocalAppDataPath();
    // TRUE when the argument text holds the word right after a "-" or "/" (a prefix
    // match, case-sensitive); the switch character and the word are then removed.
    BOOL HasCommandLineWord(LPCWSTR word);
    // Clears *launch when "NotLaunchAtStartup" is set; the registry's result.
    LONG IsLaunchAtStartupDisabled(int* launch);
    // The tuning values of section "Main" of "Main.ini", read and bounded.
    void LoadMainIniValues();
    CString GetAppFolder() const { return m_strAppFolder; }
    CString GetQuickAccessPath() const { return m_strQuickAccessPath; }
    TelvaStartEnd GetStartEnd() const { return m_eStartEnd; }
    // The start asked for a silent start ("slient_launch_telva"): no start-up balloon.
    BOOL IsSilentLaunch() const { return m_bSilentLaunch; }
    CString GetClientName() const { return m_strClientName; }
    // "Vorn Telva for Windows " and the program's version, which is named only when its
    // version record has the build text.
    static CString BuildClientName();

    // ---- IApplicationService
    CString GetRegistryRoot() const override { return m_strRegRoot; }
    CString GetProgramFolder() const override { return m_strAppFolder; }
    CString GetDataFolder() const override { return m_strDataFolder; }
    int GetMaxLogCount() const override { return MaxLogCount; }
    HANDLE GetClientTriggerEvent() const override { return m_hTriggerEvent; }
    int GetFolderDepth() const override { return FolderDepth; }
    ULONGLONG GetMaxFileSize() const override { return static_cast<ULONGLONG>(MaxFileSize); }
    ULONGLONG GetMaxDiskReserveSize() const override { return static_cast<ULONGLONG>(MaxDiskReserveSize); }
    CString GetLanguageCode() const override { return m_LanguageSupport.GetLanguageCode(); }
    CLanguageSupport* GetLanguageSupport() override { return &m_LanguageSupport; }
    // The photo types of the application-wide job manager (an extension with its dot).
    BOOL IsPhotoFile(const CString& extension) const override { return m_BackManager.IsPhotoFile(extension); }
    CBackManager* GetBackManager() override { return &m_BackManager; }
    // The culture name of the language in use ("en-us", "ja-jp").
    CString GetCultureName() const { return m_LanguageSupport.GetCultureName(); }
    USHORT GetMainIniPort() const override { return static_cast<USHORT>(Port); }
    int GetMaxFolderPairNum() const override { return MaxFolderPairNum; }
    int GetNodeListLANModeLimit() const override { return GetNodeListLANModeLimit_; }
    int GetNodeListOthersModeLimit() const override { return GetNodeListOthersModeLimit_; }
    DWORD GetPeriodPollingTime() const override { return PeriodPollingTime; }
    DWORD GetSpeedLimitPeriodPollingTime() const override { return SpeedLimitPeriodPollingTime; }
    DWORD GetSyncStopPeriodPollingTime() const override { return SyncStopPeriodPollingTime; }
    BOOL IsLocalServerReady() const override { return m_bLocalServerReady; }
    std::string GetLocalServerCertFile() const override { return std::string(m_strCertPath.GetString()); }
    std::string GetLocalServerKeyFile() const override { return std::string(m_strKeyPath.GetString()); }

    // ---- the tuning values (names as in "Main.ini")
    DWORD PeriodPollingTime = 5000;
    DWORD SpeedLimitPeriodPollingTime = 10000;
    DWORD SyncStopPeriodPollingTime = 180000;
    int CreateUnpinnedFileMaxQueueNum = 3000;
    int MaxFolderPairNum = 32;
    int Port = 0;
    int FolderDepth = -1;
    int KeepResumeFileDays = 7;
    int MaxErrorRetry = -1;
    LONGLONG MaxFileSize = 536870912000LL;
    LONGLONG MaxDiskReserveSize = 104857600LL;
    int GetNodeListLANModeLimit_ = 0;
    int GetNodeListOthersModeLimit_ = 0;
    DWORD CheckWaitedShareItems = 600000;
    int MaxLogCount = TELVA_DEFAULT_MAX_LOG_COUNT;

    // ---- the log settings
    int MaxRecordNum = 10000;
    BOOL SaveLog = TRUE;
    BOOL Append = TRUE;
    BOOL EnableDebugLog = FALSE;
    DWORD m_dwDebugLevelMask = static_cast<DWORD>(-1); // from "DebugLevel"; -1 when absent

private:
    // Releases and closes the single-instance semaphore (every early end after it).
    void CloseInstanceSemaphore();
    // The message box of a folder that cannot be made.
    void ShowCreateFolderFailed(int line, const CString& folder);
    // Steps 1 and 2 of the start and the end of a second start.
    void WaitForRestartHandOver();
    // Tells the running instance's main window what this start was asked; FALSE when no
    // window of an instance takes requests (it is starting or ending).
    BOOL PostToRunningInstance();
    // Takes the single-instance semaphore. An instance that holds it without a main window
    // that takes requests is starting or ending: this start waits for its window (and tells
    // it) or for its end (and then runs as the instance; an exit request then has nothing to
    // end). A SIGTERM or SIGINT while it waits ends this start. FALSE when this start ends
    // here.
    BOOL TakeInstanceSemaphore();
    // Runs the main window until it closes.
    BOOL RunController();

public:
    // The main page entered in the controller's page map, as the start-up does before it
    // makes the controller's window.
    static void EnterMainPage(CTelvaDlg& controller, CTelvaMain& mainPage);

private:
    CString m_strConfigFolder;
    CString m_strMainIniPath;
    CString m_strRegRoot = TELVA_DEFAULT_REG_ROOT;
    CString m_strMakerKey = L"SOFTWARE\\Vorn";
    CString m_strAppFolder;
    CString m_strDataFolder;
    CString m_strConfigIniPath;
    CString m_strHistoryDbPath;
    CString m_strSystemLogPath;
    CString m_strContactsDbPath;
    CString m_strLocalAppData;
    CString m_strQuickAccessPath;
    CStringA m_strCertPath;
    CStringA m_strKeyPath;
    CString m_strClientName;
    BOOL m_bEnableDebugLogPresent = FALSE;
    BOOL m_bLocalServerReady = FALSE;
    BOOL m_bSilentLaunch = FALSE;
    ULONG_PTR m_gdiplusToken = 0;
    HANDLE m_hInstanceSemaphore = nullptr;
    HANDLE m_hTriggerEvent = nullptr;
    CLanguageSupport m_LanguageSupport;
    // The job manager of the copy, size-calculation and import windows.
    CBackManager m_BackManager;
    TelvaStartEnd m_eStartEnd = TelvaStartEnd::NotStarted;
};

// Starts a new instance of the program: its quoted path, "--Restart" and the extra
// arguments. The restart mutex is taken and kept until this process ends, so the new
// instance goes on only once this one is gone. The result of CreateProcessW, or 0 when a
// relaunch is under way already (nothing is started then).
BOOL RelaunchProgram(LPCWSTR extraArguments = nullptr);
// Lets go of the restart mutex this process holds after a relaunch (the end of the process
// does the same).
void CloseRestartMutex();

// The crash dumper: one dump file in the data folder per crash, named by the local time.
class CMiniDumper {
public:
    CMiniDumper();
    virtual ~CMiniDumper();
    // The installed filter: 0 (search on) without a dumper, else the result of WriteDump.
    static LONG WINAPI TopLevelFilter(struct _EXCEPTION_POINTERS* pExceptionInfo);
    // TRUE when a dump was written.
    BOOL WriteDump(struct _EXCEPTION_POINTERS* pExceptionInfo);
    // Keeps the records the dump needs: modules without their data segments (but ntdll's)
    // and the threads.
    static BOOL CALLBACK MiniDumpCallback(PVOID param, struct _MINIDUMP_CALLBACK_INPUT* input,
                                          struct _MINIDUMP_CALLBACK_OUTPUT* output);
    // The folder dumps go to: the data folder, or the program file's path when it is not
    // known yet.
    static void SetDumpFolder(const CString& folder);

    WCHAR m_szDumpPath[2048] = {};
    WCHAR m_szDumpFolder[2048] = {};
};

// Installs the crash dumper once per process.
void TelvaInstallCrashDumper();

// The process's and the machine's processor load, smoothed over the last five samples.
class CpuUsageSampler {
public:
    static CpuUsageSampler& Instance();
    ~CpuUsageSampler();
    // The process's average percentage; the outputs the machine's average (first and
    // third) and the machine's busy time in 100-ns units. Asked again within 200 ms it
    // answers the same.
    int GetProcessCpuUsage(int* systemPercent, ULONGLONG* busyTime, int* systemAverage);
    // Binds GetSystemTimes from "Kernel32.dll" (the timer does it before its first sample).
    void BindSystemTimes();

private:
    CpuUsageSampler() = default;
    std::mutex m_lock;
    ULONGLONG m_prevSystemTime = 0, m_prevIdle = 0, m_prevKernel = 0, m_prevUser = 0;
    ULONGLONG m_prevProcessKernel = 0, m_prevProcessUser = 0;
    DWORD m_prevTick = 0;
    int m_systemRing[5] = {}, m_processRing[5] = {};
    int m_fill = 0, m_next = 0;
    int m_systemAverage = 0, m_processAverage = 0;
    ULONGLONG m_busy = 0;
    HMODULE m_hKernel = nullptr;
    BOOL(WINAPI* m_pfnGetSystemTimes)(FILETIME*, FILETIME*, FILETIME*) = nullptr;
};
