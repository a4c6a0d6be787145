// The application object: its command-line words, the tuning values of "Main.ini", the
// registry root, the one-instance guard between processes, the restart hand-over, the
// relaunch and the crash dumper.
#include "TelvaApp.h"

#include "PromptDialogService.h"
#include "PromptResource.h"
#include "TelvaDlg.h"
#include "TelvaMain.h"
#include "TelvaMenuDlg.h"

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
#include "RegistryFixture.h"
#include "TestEnv.h"
#include "UserTestDriver.h"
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
#include <atomic>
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

// ---- the main page after the program's start-up

// The NAS the program knows, at a loopback address nothing answers on: its connection tries
// and fails to sign in, which the removal does not need.
const char kLinkedNas[] = "[ConnectionInfo\\1\\LinkInfo]\n\"Enabled\"=dword:1\n\"PCName\"=sz:\"PC-1\"\n"
                          "\"ServerName\"=sz:\"NAS-A\"\n"
                          "\"IPAddress\"=sz:\"127.0.0.9\"\n\"Port\"=dword:9\n\"UserName\"=sz:\"ann\"\n"
                          "\"NasID\"=sz:\"uid-1\"\n\"NasSUID\"=sz:\"nas-1\"\n\"LocalUserID\"=sz:\"local-1\"\n"
                          "\"Password\"=hex:ec c6 02 3d 99 87 e3 b7 86 c6 42 66\n"
                          "[FolderPairInfo\\1]\n\"ConnectionID\"=dword:1\n\"Enable\"=dword:1\n"
                          "\"Privilege\"=dword:2\n\"SyncInfoPath\"=sz:\"C:\\\\Info\\\\1\"\n"
                          "\"MonitoredPath\"=sz:\"C:\\\\Sync\"\n\"ShareFolderPath\"=sz:\"/home/.Telva\"\n"
                          "[Settings\\Mode]\n\"Region\"=dword:1\n";

// Polls `done` every 50 ms for at most `ms`.
template <class Done> bool Within(int ms, Done done) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        Sleep(50);
    }
    return done();
}

// The program started as its entry starts it, on a thread of this child, while the child's
// main thread plays the user: on the main page it asks for the removal of the NAS's row, as
// the row's menu does, and answers the confirmation with OK or Cancel (args[0]); at a first
// start (args[1] "first") it looks for the quick-start guide on the way. The child
// ends with 0 when the question came with the NAS's name and the row went (OK) or stayed
// (Cancel), and with the step that failed otherwise.
TELVA_CHILD(telva_app_remove) {
    const bool confirm = !args.empty() && args[0] == "ok";
    CTelvaApp app;
    std::wstring line;
    app.m_lpCmdLine = line.data();
    std::atomic<bool> ended{false};
    std::thread program([&] {
        app.InitInstance();
        app.ExitInstance();
        ended = true;
    });
    const auto fail = [&](int step, const char* what) {
        fprintf(stderr, "step %d: %s\n", step, what);
        if (HWND main = FindRunningInstance())
            PostMessageW(main, WM_TELVA_EXIT_PROGRAM, 0, 0);
        if (Within(60000, [&] { return ended.load(); }))
            program.join();
        else
            program.detach();
        return step;
    };
    HWND main = nullptr;
    if (!Within(60000, [&] { return (main = FindRunningInstance()) != nullptr; }))
        return fail(1, "no main window");
    auto* controller = dynamic_cast<CTelvaDlg*>(CWnd::FromHandlePermanent(main));
    auto* page = controller ? dynamic_cast<CTelvaMain*>(controller->GetMainPage()) : nullptr;
    if (!page)
        return fail(2, "the start-up made no main page");
    // The last stage gives the page the program's dialogs and then has it fill its list.
    if (!Within(60000, [&] { return page->m_lstNAS.GetSafeHwnd() && page->m_lstNAS.GetItemCount() == 1; }))
        return fail(3, "the NAS's row did not come");
    // A start before the quick-start guide was seen shows it in its guides stage: the main
    // page shown as the window was made started none of its own, which would have ended at
    // once and been taken as seen.
    if (args.size() > 1 && args[1] == "first" &&
        !Within(30000, [&] { return win32test::UiDriver().FindText(L"Quick Start") != nullptr; }))
        return fail(10, "the first start showed no quick-start guide");
    auto* dialogs = dynamic_cast<CTelvaPromptDialogs*>(page->m_pDialogs);
    if (!dialogs)
        return fail(4, "the main page has not the program's dialogs");
    // Nobody is at a display here: the child answers as one would.
    dialogs->m_bAskWithoutDisplay = true;
    PostMessageW(page->GetSafeHwnd(), WM_TELVA_MENU_COMMAND, TELVA_MAIN_MENU_REMOVE, 1);
    HWND caption = nullptr;
    if (!Within(30000, [&] {
            return (caption = win32test::UiDriver().FindText(L"Remove NAS from Telva")) != nullptr;
        }))
        return fail(5, "no confirmation");
    // The dialog is titled as its caption; the template's caption is there before the
    // dialog has filled in its question.
    HWND question = GetAncestor(caption, GA_ROOT);
    std::wstring text;
    Within(10000, [&] {
        text = win32test::UiDriver::Text(GetDlgItem(question, IDC_LOGOUT_QUESTION));
        return text.find(L"%s") == std::wstring::npos;
    });
    if (text != L"Are you sure you want to remove this NAS (NAS-A)? ") {
        fprintf(stderr, "asked: %s\n", win32::WideToUtf8(text).c_str());
        return fail(6, "the question does not name the NAS");
    }
    win32test::UiDriver(question).Click(GetDlgItem(question, confirm ? IDOK : IDCANCEL));
    if (!Within(30000, [&] { return !IsWindow(question); }))
        return fail(7, "the confirmation did not end");
    // After OK the removal's worker takes the NAS away and the page rebuilds its list; after
    // Cancel nothing was started (the registry, read once the program is gone, tells).
    if (confirm && !Within(60000, [&] { return page->m_lstNAS.GetItemCount() == 0; }))
        return fail(8, "the row stayed");
    if (!confirm && page->m_lstNAS.GetItemCount() != 1)
        return fail(8, "the row went");
    PostMessageW(main, WM_TELVA_EXIT_PROGRAM, 0, 0);
    if (!Within(60000, [&] { return ended.load(); })) {
        program.detach();
        return 9;
    }
    program.join();
    return 0;
}

// The main page's Remove command after the program's real start-up asks with the program's
// own confirmation, and only OK removes the NAS (its stored link goes with it).
TEST_F(TelvaAppTest, AfterTheStartUpTheMainPagesRemoveAsksAndOnlyOkRemovesTheNas) {
    ASSERT_TRUE(telvatest::LoadRegistryText(kRoot, kLinkedNas));
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Sync", nullptr));
    // The guide not seen yet, as a new installation has it.
    SetDword(kRoot, L"NotShowQuickStart", 0);
    const auto linked = [] {
        HKEY key = nullptr;
        const bool there =
            RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\ConnectionInfo\\1").c_str(), 0,
                          KEY_READ, &key) == ERROR_SUCCESS;
        if (key)
            RegCloseKey(key);
        return there;
    };
    auto cancelled = telvatest::StartChild("telva_app_remove", {"cancel", "first"});
    EXPECT_EQ(cancelled.Wait(180000), 0) << "the step that failed (see its output)";
    EXPECT_TRUE(linked()) << "Cancel keeps the NAS";
    auto confirmed = telvatest::StartChild("telva_app_remove", {"ok"});
    EXPECT_EQ(confirmed.Wait(180000), 0) << "the step that failed (see its output)";
    EXPECT_FALSE(linked()) << "OK removes the NAS";
}

TEST_F(TelvaAppTest, WithoutABuildInTheVersionRecordTheClientNameEndsWithTheBlank) {
    // The program's resources carry no build text.
    EXPECT_EQ(CTelvaApp::BuildClientName(), CString(L"Vorn Telva for Windows "));
}

} // namespace
