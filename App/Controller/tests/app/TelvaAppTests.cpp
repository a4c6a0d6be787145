// The application object: its command-line words, the tuning values of "Main.ini", the
// registry root, the one-instance guard between processes, the restart hand-over, the
// relaunch and the crash dumper.
#include "TelvaApp.h"

#include "DebugLogSettings.h"
#include "TelvaDebugLog.h"

#include "Handles.h"
#include "Modules.h"
#include "NamedObjects.h"
#include "PathMap.h"
#include "Processes.h"
#include "Registry.h"
#include "RunningThreads.h"
#include "ShellPaths.h"
#include "Sync.h"
#include "TestEnv.h"
#include "User.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const wchar_t kRoot[] = L"SOFTWARE\\Vorn\\Telva";

class TelvaAppTest : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        TelvaCloseDebugLogs();
        SetTelvaDebugMask(0x0003);
        CloseRestartMutex();
        TelvaTest::TearDown();
    }
    void WriteMainIni(const std::string& text) {
        telvatest::MakeFolders(ProgramFolder() + "/Config");
        std::ofstream(ProgramFolder() + "/Config/Main.ini") << "[Main]\r\n" << text;
    }
    void SetDword(const std::wstring& key, const wchar_t* name, DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &value, sizeof(value)),
                  ERROR_SUCCESS);
    }
};

TEST_F(TelvaAppTest, ACommandLineWordCountsAfterASwitchAsAPrefixAndIsTakenOut) {
    const struct {
        const wchar_t* line;
        const wchar_t* word;
        BOOL found;
        const wchar_t* after;
    } cases[] = {
        {L"-exit_telva", L"exit_telva", TRUE, L""},
        {L"/exit_telvaX", L"exit_telva", TRUE, L"X"},
        {L"a -launch_telva b", L"launch_telva", TRUE, L"a  b"},
        {L"launch_telva", L"launch_telva", FALSE, L"launch_telva"},
        {L"-Exit_telva", L"exit_telva", FALSE, L"-Exit_telva"},
        {L"--Restart slient_launch_telva", L"exit_telva", FALSE, L"--Restart slient_launch_telva"},
    };
    for (const auto& c : cases) {
        CTelvaApp app;
        std::wstring buffer = c.line;
        app.m_lpCmdLine = buffer.data();
        EXPECT_EQ(app.HasCommandLineWord(c.word), c.found) << c.line;
        EXPECT_STREQ(app.m_lpCmdLine, c.after) << c.line;
    }
}

TEST_F(TelvaAppTest, TuningValuesTakeTheirDefaultsAndBounds) {
    {
        CTelvaApp app;
        app.LoadMainIniValues();
        EXPECT_EQ(app.PeriodPollingTime, 5000u) << "no Main.ini";
        EXPECT_EQ(app.SpeedLimitPeriodPollingTime, 10000u);
        EXPECT_EQ(app.SyncStopPeriodPollingTime, 180000u);
        EXPECT_EQ(app.CheckWaitedShareItems, 600000u);
        EXPECT_EQ(app.MaxFileSize, 536870912000LL);
        EXPECT_EQ(app.MaxDiskReserveSize, 104857600LL);
        EXPECT_EQ(app.MaxLogCount, 50000);
        EXPECT_EQ(app.FolderDepth, -1);
        EXPECT_EQ(app.MaxErrorRetry, -1);
        EXPECT_EQ(app.KeepResumeFileDays, 7);
        EXPECT_EQ(app.CreateUnpinnedFileMaxQueueNum, 3000);
        EXPECT_EQ(app.MaxFolderPairNum, 32);
        EXPECT_EQ(app.Port, 0);
    }
    WriteMainIni("PeriodPollingTime=100\r\nSpeedLimitPeriodPollingTime=20000\r\nMaxFileSize=-1\r\n"
                 "MaxDiskReserveSize=2048\r\nMaxLogCount=\r\nFolderDepth=3\r\nPort=8080\r\n"
                 "CheckWaitedShareItems=1000\r\nGetNodeListLANModeLimit=500\r\n");
    CTelvaApp app;
    app.LoadMainIniValues();
    EXPECT_EQ(app.PeriodPollingTime, 5000u) << "never below 5000";
    EXPECT_EQ(app.SpeedLimitPeriodPollingTime, 20000u);
    EXPECT_EQ(app.MaxFileSize, 536870912000LL) << "a negative size gives 500 GiB";
    EXPECT_EQ(app.MaxDiskReserveSize, 2048LL);
    EXPECT_EQ(app.MaxLogCount, 50000) << "present but empty";
    EXPECT_EQ(app.FolderDepth, 3);
    EXPECT_EQ(app.GetMainIniPort(), 8080);
    EXPECT_EQ(app.CheckWaitedShareItems, 600000u);
    EXPECT_EQ(app.GetNodeListLANModeLimit(), 500);
    EXPECT_EQ(app.GetNodeListOthersModeLimit(), 0);
}

// The application-wide job manager answers which files are photos (for the image preview).
TEST_F(TelvaAppTest, TheJobManagerKnowsThePhotoTypes) {
    CTelvaApp app;
    EXPECT_TRUE(app.IsPhotoFile(L".JPG"));
    EXPECT_TRUE(app.IsPhotoFile(L".png"));
    EXPECT_FALSE(app.IsPhotoFile(L".txt"));
}

TEST_F(TelvaAppTest, ARelaunchStartsTheProgramWithRestartAndKeepsTheMutexSoASecondOneStartsNothing) {
    // The program file the platform reports for this process.
    WCHAR program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::string posix;
    ASSERT_EQ(win32::MapWindowsPath(program, posix), 0u);
    std::filesystem::copy_file("/proc/self/exe", posix, std::filesystem::copy_options::overwrite_existing);

    ASSERT_TRUE(RelaunchProgram(L"slient_launch_telva"));
    auto starts = win32test::ProcessStarts();
    ASSERT_EQ(starts.size(), 1u);
    WCHAR quoted[MAX_PATH];
    wcscpy(quoted, program);
    PathQuoteSpacesW(quoted);
    EXPECT_EQ(starts[0].commandLine, std::wstring(quoted) + L" --Restart slient_launch_telva");

    // Another thread (as another process would) finds the mutex held.
    std::thread([] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, TELVA_RESTART_MUTEX_NAME);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the relaunching process holds it";
        CloseHandle(mutex);
    }).join();

    EXPECT_FALSE(RelaunchProgram(nullptr)) << "a relaunch is under way";
    EXPECT_EQ(win32test::ProcessStarts().size(), 1u) << "nothing more is started";
}

// ---- several processes

int RunAppChild(const std::vector<std::string>& args) {
    std::wstring line;
    for (const std::string& a : args)
        line += (line.empty() ? L"" : L" ") + std::wstring(a.begin(), a.end());
    CTelvaApp app;
    std::wstring buffer = line;
    app.m_lpCmdLine = buffer.data();
    app.InitInstance();
    app.ExitInstance();
    return static_cast<int>(app.GetStartEnd());
}

TELVA_CHILD(telva_app) {
    return RunAppChild(args);
}

// The program as its entry runs it: SIGTERM and SIGINT are the end of the session. Once
// the program is through its exit, none of the threads it made may still run; the child
// names them and ends with kThreadsLeft instead.
constexpr int kThreadsLeft = 97;

TELVA_CHILD(telva_app_session) {
    win32::EnableEndSessionSignals();
    const int end = RunAppChild(args);
    const std::vector<win32test::RunningThread> left = win32test::RunningCreatedThreads();
    for (const win32test::RunningThread& thread : left) {
        Dl_info info{};
        const bool named = dladdr(thread.start, &info) != 0 && info.dli_sname;
        fprintf(stderr, "thread %u still runs: %s\n", static_cast<unsigned>(thread.id),
                named ? info.dli_sname : "(no name)");
    }
    return left.empty() ? end : kThreadsLeft;
}

TEST_F(TelvaAppTest, RootPathMovesTheRegistrySoStartingAtSignInIsSwitchedOffThere) {
    WriteMainIni("RootPath=SOFTWARE\\Other\\Telva\r\n");
    SetDword(L"SOFTWARE\\Other\\Telva\\Settings\\Advanced", L"NotLaunchAtStartup", 1);
    auto child = telvatest::StartChild("telva_app", {"-launch_telva"});
    EXPECT_EQ(child.Wait(60000), static_cast<int>(TelvaStartEnd::NotLaunched))
        << "a sign-in start reads the moved root and ends at once";
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, TELVA_INSTANCE_NAME);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << "the early end let go of the guard";
    CloseHandle(semaphore);
}

// The window of the running instance, or null.
HWND FindRunningInstance() {
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w && IsWindow(w); w = GetWindow(w, GW_HWNDNEXT))
        if (GetPropW(w, TELVA_INSTANCE_NAME))
            return w;
    return nullptr;
}

HWND WaitForRunningInstance(int timeoutMs) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < stop) {
        if (HWND w = FindRunningInstance())
            return w;
        Sleep(50);
    }
    return nullptr;
}

// The next message posted to this thread's windows, waiting at most timeoutMs.
bool NextMessage(MSG& msg, int timeoutMs) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < stop) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message >= WM_USER)
                return true;
        Sleep(20);
    }
    return false;
}

TEST_F(TelvaAppTest, ASecondStartTellsTheRunningInstanceWhatItWasAskedAndEnds) {
    // This process plays the running instance: the guard and a window with the property.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, TELVA_INSTANCE_NAME);
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(SetPropW(window, TELVA_INSTANCE_NAME, reinterpret_cast<HANDLE>(1)));
    const struct {
        std::vector<std::string> args;
        UINT message; // 0: nothing
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {{}, WM_USER + 2111, 1, 0x203},
        {{"-exit_telva"}, WM_USER + 2149, 0, 0},
        {{"/exit_telvaX"}, WM_USER + 2149, 0, 0},
        {{"-launch_telva"}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto child = telvatest::StartChild("telva_app", c.args);
        EXPECT_EQ(child.Wait(), static_cast<int>(TelvaStartEnd::SecondInstance));
        if (!c.message)
            continue;
        MSG msg{};
        ASSERT_TRUE(NextMessage(msg, 30000)) << "nothing came for " << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(msg.hwnd, window);
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.wParam, c.wParam);
        EXPECT_EQ(msg.lParam, c.lParam);
    }
    // "-launch_telva" posted nothing: the next start's message is the next one here.
    auto child = telvatest::StartChild("telva_app", {});
    EXPECT_EQ(child.Wait(), static_cast<int>(TelvaStartEnd::SecondInstance));
    MSG msg{};
    ASSERT_TRUE(NextMessage(msg, 30000));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2111));
    DestroyWindow(window);
    CloseHandle(semaphore);
}

// Every dump file below a folder.
std::vector<std::string> DumpFiles(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".dmp")
            found.push_back(entry.path().filename().string());
    return found;
}

// How many "Telva Close" lines the program's system-information logs below a folder hold:
// the last line of a program that ended by its own path.
size_t CloseLines(const std::string& root) {
    size_t lines = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        if (entry.path().filename() != "TelvaSysLog.log")
            continue;
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);)
            lines += line.find("Telva Close") != std::string::npos;
    }
    return lines;
}

TEST_F(TelvaAppTest, TwoProcessesTheExitWordEndsTheFirstAndAKilledFirstLeavesNothingBehind) {
    auto first = telvatest::StartChild("telva_app", {});
    ASSERT_NE(WaitForRunningInstance(60000), nullptr)
        << "the first instance shows its main window's property";
    auto second = telvatest::StartChild("telva_app", {"-exit_telva"});
    EXPECT_EQ(second.Wait(), static_cast<int>(TelvaStartEnd::SecondInstance));
    EXPECT_EQ(first.Wait(60000), static_cast<int>(TelvaStartEnd::Closed)) << "the first instance exits";
    EXPECT_EQ(FindRunningInstance(), nullptr);
    EXPECT_EQ(CloseLines(Home()), 1u) << "the first instance logged its close; the second never ran one";

    auto killed = telvatest::StartChild("telva_app", {});
    ASSERT_NE(WaitForRunningInstance(60000), nullptr);
    killed.Kill();
    // The kernel lets go of what the killed process held; the guard is free shortly after.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HANDLE probe = nullptr;
    while ((probe = OpenSemaphoreW(SYNCHRONIZE, FALSE, TELVA_INSTANCE_NAME)) != nullptr &&
           std::chrono::steady_clock::now() < stop) {
        CloseHandle(probe);
        Sleep(20);
    }
    ASSERT_EQ(probe, nullptr) << "the killed instance's guard went with it";
    // The guard and the window went with the process: the next start is a first one,
    // which here ends at once as a sign-in start with starting at sign-in switched off.
    SetDword(std::wstring(kRoot) + L"\\Settings\\Advanced", L"NotLaunchAtStartup", 1);
    auto next = telvatest::StartChild("telva_app", {"-launch_telva"});
    EXPECT_EQ(next.Wait(), static_cast<int>(TelvaStartEnd::NotLaunched));
    EXPECT_EQ(FindRunningInstance(), nullptr) << "no window was made";
}

// The files a database left open beside itself, anywhere below the folder; the platform's
// registry store is left out (this test process holds it open too). A rollback journal kept
// empty between transactions is no trace: only one with content (a transaction not ended)
// is.
std::vector<std::string> OpenDatabaseTraces(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("registry.db", 0) == 0)
            continue;
        for (const char* tail : {"-journal", "-wal"})
            if (name.size() > strlen(tail) &&
                name.compare(name.size() - strlen(tail), strlen(tail), tail) == 0 &&
                (strcmp(tail, "-wal") == 0 || entry.file_size(error) > 0))
                found.push_back(entry.path().string());
    }
    return found;
}

TEST_F(TelvaAppTest, SigtermEndsTheProgramByItsOwnShutDownAndASecondSignalChangesNothing) {
    auto running = telvatest::StartChild("telva_app_session", {});
    ASSERT_NE(WaitForRunningInstance(60000), nullptr);
    ASSERT_EQ(kill(running.Pid(), SIGTERM), 0);
    kill(running.Pid(), SIGINT);
    EXPECT_EQ(running.Wait(30000), static_cast<int>(TelvaStartEnd::Closed))
        << "ended by its own path, in time, with no thread of its own left (" << kThreadsLeft << ")";
    EXPECT_EQ(CloseLines(Home()), 1u) << "it logged its close";
    EXPECT_EQ(FindRunningInstance(), nullptr) << "the window and its property are gone";
    HANDLE guard = OpenSemaphoreW(SYNCHRONIZE, FALSE, TELVA_INSTANCE_NAME);
    EXPECT_EQ(guard, nullptr) << "the one-instance guard is released";
    if (guard)
        CloseHandle(guard);
    const std::vector<std::string> traces = OpenDatabaseTraces(Home());
    EXPECT_TRUE(traces.empty()) << "every database it opened is closed: "
                                << (traces.empty() ? "" : traces[0]);

    // The next start is a first one again (here one that ends at once: a sign-in start with
    // starting at sign-in switched off).
    SetDword(std::wstring(kRoot) + L"\\Settings\\Advanced", L"NotLaunchAtStartup", 1);
    auto next = telvatest::StartChild("telva_app_session", {"-launch_telva"});
    EXPECT_EQ(next.Wait(), static_cast<int>(TelvaStartEnd::NotLaunched));

    // Ctrl-C in a terminal ends it the same way.
    SetDword(std::wstring(kRoot) + L"\\Settings\\Advanced", L"NotLaunchAtStartup", 0);
    auto interrupted = telvatest::StartChild("telva_app_session", {});
    ASSERT_NE(WaitForRunningInstance(60000), nullptr);
    ASSERT_EQ(kill(interrupted.Pid(), SIGINT), 0);
    EXPECT_EQ(interrupted.Wait(30000), static_cast<int>(TelvaStartEnd::Closed));
    EXPECT_EQ(CloseLines(Home()), 2u) << "the sign-in start that ended at once never ran the program";
}

TEST_F(TelvaAppTest, ARestartWaitsWhileTheOldInstanceHoldsTheRestartMutex) {
    SetDword(std::wstring(kRoot) + L"\\Settings\\Advanced", L"NotLaunchAtStartup", 1);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, TELVA_RESTART_MUTEX_NAME);
    ASSERT_NE(mutex, nullptr);
    auto restarted = telvatest::StartChild("telva_app", {"--Restart", "-launch_telva"});
    EXPECT_EQ(restarted.Wait(1500), -1) << "still waiting for the old instance";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    EXPECT_EQ(restarted.Wait(), static_cast<int>(TelvaStartEnd::NotLaunched))
        << "it goes on once the mutex is free";
}

TEST_F(TelvaAppTest, ACrashOfTheRunningProgramWritesOneDumpNamedByTheTimeAndEndsByItsSignal) {
    auto running = telvatest::StartChild("telva_app", {});
    ASSERT_NE(WaitForRunningInstance(60000), nullptr);
    ASSERT_EQ(kill(running.Pid(), SIGSEGV), 0);
    EXPECT_EQ(running.Wait(60000), 128 + SIGSEGV) << "the crash is not reported as a clean end";
    const std::vector<std::string> dumps = DumpFiles(Home());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{3}\.dmp)")))
        << dumps[0];
}

TEST_F(TelvaAppTest, WithoutABuildInTheVersionRecordTheClientNameEndsWithTheBlank) {
    // The program's resources carry no build text.
    EXPECT_EQ(CTelvaApp::BuildClientName(), CString(L"Vorn Telva for Windows "));
}

} // namespace
