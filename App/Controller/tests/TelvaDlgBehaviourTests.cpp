// The main window's own behaviour (keys, frameless move and resize), its small services
// (the system proxy, the clean-up of archived debug logs, questions about the
// connections), its timers on the manual clock and the memory check with its relaunch.
#include "ConfigFixture.h"

#include "FakeTray.h"
#include "TelvaApp.h"

#include "Clock.h"
#include "Modules.h"
#include "ProcessInfo.h"
#include "Processes.h"
#include "UserTestHooks.h"

#include <chrono>
#include <cwchar>
#include <filesystem>

namespace configtest {
namespace {

using telvatest::FakeConnection;
namespace fs = std::filesystem;

// Connections made here belong to the fixture, and the dialog's array holds plain pointers to
// them. The tests drive the dialog by direct calls, by sent messages, or by timers on a clock they
// advance themselves.
class BehaviourTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        m_dlg->m_pTray = &m_tray;
    }
    void TearDown() override {
        // Empties the dialog's array before the connections are freed, so that the dialog is not
        // left with dangling pointers while the base class tears it down.
        m_dlg->m_ConnectionArray.RemoveAll();
        m_connections.clear();
        CloseRestartMutex();
        ConfigTest::TearDown();
    }
    FakeConnection* Connection(UINT32 n, const ConnectionTrayValues& values) {
        auto* connection = new FakeConnection;
        connection->m_unConnectionID = n;
        connection->m_trayValues = values;
        m_dlg->m_ConnectionArray.Add(n, connection);
        // The order of creation is the index in m_connections, which the login retry test uses to
        // match each connection with its table row.
        m_connections.emplace_back(connection);
        return connection;
    }
    // Builds a message for a direct call of PreTranslateMessage, so nothing has to pass through
    // the queue.
    MSG Message(UINT message, WPARAM wParam, LPARAM lParam) const {
        MSG msg{};
        msg.hwnd = m_dlg->GetSafeHwnd();
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        return msg;
    }
    // Milliseconds until the window's next timer is due.
    static LONGLONG NextTimerMs() {
        const LONGLONG due = win32test::NextTimerDueNs(GetCurrentThreadId());
        // Gives -1 when no timer is set, which fails the lower bounds in the tests. The division
        // turns nanoseconds into whole milliseconds, rounded down.
        return due < 0 ? -1 : (due - win32::ClockNowNs()) / 1000000;
    }
    // The program file the platform names for this process, made to exist.
    static void ProvideProgramFile() {
        WCHAR program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::string posix;
        ASSERT_EQ(win32::MapWindowsPath(program, posix), 0u);
        // Copies the running test binary to the place where the relaunch looks for the program.
        // Overwriting lets a file left by an earlier test do no harm.
        fs::copy_file("/proc/self/exe", posix, fs::copy_options::overwrite_existing);
    }

    telvatest::FakeTray m_tray;
    std::vector<std::unique_ptr<FakeConnection>> m_connections;
};

TEST_F(BehaviourTest, EnterAndEscapeNeverCloseTheWindowAndPressesOnTheFrameMoveOrSizeIt) {
    CreateWindow();
    // By default a dialog takes Enter and Escape as OK and Cancel and closes. A TRUE result means
    // that the key goes no further.
    for (WPARAM key : {static_cast<WPARAM>(VK_RETURN), static_cast<WPARAM>(VK_ESCAPE)}) {
        MSG msg = Message(WM_KEYDOWN, key, 0);
        EXPECT_TRUE(m_dlg->PreTranslateMessage(&msg)) << "swallowed: " << key;
    }
    EXPECT_TRUE(::IsWindow(m_dlg->GetSafeHwnd()));

    const LPARAM point = MAKELPARAM(40, 7);
    // Each row presses the left button on one part of the frame. A press on the caption or a
    // border yields one system command that carries the point on, while a maximised window or a
    // press in the client area yields none.
    const struct {
        UINT hitTest;
        BOOL maximized;
        WPARAM command; // 0: none
    } cases[] = {
        {HTCAPTION, FALSE, 0xF014}, {HTBOTTOMRIGHT, FALSE, 0xF008}, {HTLEFT, FALSE, 0xF001},
        {HTCAPTION, TRUE, 0},       {HTCLIENT, FALSE, 0},
    };
    for (const auto& c : cases) {
        m_dlg->m_sysCommands.clear();
        m_dlg->m_bMaximized = c.maximized;
        // The dialog works from the hit test it remembered, so that is set as well as the one in
        // the message. After the press it must be back at HTCLIENT even where no command was
        // issued, or a later press could act on a stale position.
        m_dlg->m_nLastHitTest = c.hitTest;
        MSG msg = Message(WM_NCLBUTTONDOWN, c.hitTest, point);
        m_dlg->PreTranslateMessage(&msg);
        if (c.command) {
            ASSERT_EQ(m_dlg->m_sysCommands.size(), 1u) << c.hitTest;
            EXPECT_EQ(m_dlg->m_sysCommands[0].first, c.command);
            EXPECT_EQ(m_dlg->m_sysCommands[0].second, point);
        } else {
            EXPECT_TRUE(m_dlg->m_sysCommands.empty()) << c.hitTest << " maximised " << c.maximized;
        }
        EXPECT_EQ(m_dlg->m_nLastHitTest, static_cast<UINT>(HTCLIENT)) << "the press is over";
    }
}

// Host and port are taken over together or not at all: ":3128" has a port but no host, "proxy" has
// no colon, and both leave the host empty and the port 0. In manual mode even a well-formed system
// proxy is ignored.
TEST_F(BehaviourTest, TheSystemProxyGivesHostAndPortOnlyFromAHostAColonAndAPort) {
    const struct {
        int mode;
        const wchar_t* text;
        const wchar_t* host;
        int port;
    } cases[] = {
        {TELVA_PROXY_AUTOMATIC, L"10.0.0.1:3128", L"10.0.0.1", 3128},
        {TELVA_PROXY_AUTOMATIC, L":3128", L"", 0},
        {TELVA_PROXY_AUTOMATIC, L"proxy", L"", 0},
        {TELVA_PROXY_MANUAL, L"10.0.0.1:3128", L"", 0},
    };
    for (const auto& c : cases) {
        // Starts each row from an empty proxy, since values left from the first row would hide
        // that a later one took nothing over.
        m_dlg->m_ActiveProxy = TelvaActiveProxy();
        m_dlg->m_ActiveProxy.nMode = c.mode;
        m_dlg->m_bProxyInUse = FALSE;
        NorbProxyInfo record{};
        record.nProxyMode = 1;
        wcscpy(record.szProxyServer, c.text);
        m_dlg->GetProxyInfo(&record);
        EXPECT_EQ(m_dlg->m_ActiveProxy.strHost, CString(c.host)) << c.text;
        EXPECT_EQ(m_dlg->m_ActiveProxy.nPort, c.port) << c.text;
        EXPECT_EQ(m_dlg->m_bProxyInUse, c.port != 0);
    }
}

TEST_F(BehaviourTest, ArchivedDebugLogsOlderThanAWeekAreDeletedAtStart) {
    const fs::path data = Home() + "/data";
    const auto now = fs::file_time_type::clock::now();
    // Age is judged by the time of last write and in whole days. 8 x 24 = 192 hours is 8 days and
    // goes; 7 x 24 + 23 = 191 hours still counts as 7 days and stays, although the date in its
    // name is as old. The third file is older still but has another name prefix.
    const struct {
        const char* name;
        std::chrono::hours age;
        bool stays;
    } files[] = {
        {"Telva_debug_logs_20240101_000000.zip", std::chrono::hours(8 * 24), false},
        {"Telva_debug_logs_20240102_000000.zip", std::chrono::hours(7 * 24 + 23), true},
        {"Other_debug_logs.zip", std::chrono::hours(30 * 24), true},
    };
    for (const auto& f : files) {
        WriteFile((data / f.name).string());
        // Set after the file is written, because writing would bring the time back to now.
        fs::last_write_time(data / f.name, now - f.age);
    }
    fs::create_directories(data / "Telva_debug_logs_folder");
    fs::last_write_time(data / "Telva_debug_logs_folder", now - std::chrono::hours(30 * 24));
    m_dlg->CleanDebugLogFolder();
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(data / f.name), f.stays) << f.name;
    EXPECT_TRUE(fs::exists(data / "Telva_debug_logs_folder")) << "folders are left alone";
}

TEST_F(BehaviourTest, QuestionsAboutTheConnections) {
    EXPECT_FALSE(m_dlg->AreAllSessionsIdle()) << "no connection: not idle";
    EXPECT_FALSE(m_dlg->HasEnabledConnection());
    ConnectionTrayValues idle;
    idle.bEnabled = TRUE;
    Connection(1, idle)->m_bSessionsIdle = TRUE;
    EXPECT_TRUE(m_dlg->AreAllSessionsIdle());
    EXPECT_TRUE(m_dlg->HasEnabledConnection());
    // One busy connection is enough to make the whole answer FALSE, while one enabled connection
    // was enough for TRUE above.
    Connection(2, ConnectionTrayValues())->m_bSessionsIdle = FALSE;
    EXPECT_FALSE(m_dlg->AreAllSessionsIdle());

    // The old entry shows that the output list is replaced and not appended to. Tabs separate,
    // runs of tabs and tabs at either end add no empty piece, and the space within "b c" is kept.
    std::vector<CString> pieces{L"stale"};
    SplitMultiPathText(L"\ta\t\tb c\t", pieces);
    EXPECT_EQ(pieces, (std::vector<CString>{L"a", L"b c"}));
}

TEST_F(BehaviourTest, WhatTheMainPageAndThePageContainerAskOfTheMainWindow) {
    IMainWindowService* services = m_dlg->GetServices();
    // A folder check runs while the sync-now queue holds what it found.
    EXPECT_FALSE(services->HasRunningFolderChecks());
    FakeConnection* connection = Connection(1, ConnectionTrayValues());
    // An entry in the queue is all that the question looks at; no check really runs on the
    // connection.
    m_dlg->m_SyncNowList.push_back({connection, 7});
    EXPECT_TRUE(services->HasRunningFolderChecks());
    m_dlg->m_SyncNowList.clear();
    // A removal changes the tray's overall state.
    m_dlg->m_bTrayIconDirty = FALSE;
    services->SetConnectionsChanged();
    EXPECT_TRUE(m_dlg->m_bTrayIconDirty);
    // A stopped LAN NAS enumeration waits for the wizard's end.
    EXPECT_FALSE(services->IsNasEnumerationPending());
    m_dlg->m_bNasEnumerationStopped = TRUE;
    EXPECT_TRUE(services->IsNasEnumerationPending());
}

TEST_F(BehaviourTest, TheLoginRetryWakesTheConnectionsThatWaitAndComesBackWithinTheHour) {
    CreateWindow();
    // The clock is switched before the timer is set, so that the due time and the later readings
    // come from the same manual clock and no real waiting is needed.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    // In state 3 the last error decides: -21 is left alone while the other listed errors wake the
    // connection. States 4, 6, 7 and 8 wake it without an error, and states 1 and 2 do not.
    const struct {
        int error, state;
        bool woken;
    } cases[] = {{-3, 3, true}, {-23, 3, true},  {-24, 3, true}, {-12, 3, true}, {-11, 3, true},
                 {-5, 3, true}, {-4, 3, true},   {0, 6, true},   {0, 7, true},   {0, 4, true},
                 {0, 8, true},  {-21, 3, false}, {0, 1, false},  {0, 2, false}};
    UINT32 n = 1;
    for (const auto& c : cases) {
        ConnectionTrayValues v;
        v.nLastError = c.error;
        v.nStateCode = c.state;
        Connection(n++, v);
    }
    // Uses the same timer id that the handler sets again, so NextTimerMs afterwards reads the new
    // period and not the rest of this 1000 ms.
    m_dlg->SetTimer(TELVA_TIMER_RETRY_LOGIN, 1000, nullptr);
    win32test::AdvanceClock(1000);
    RunMessages();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(m_connections[i]->m_nLoginRetryWakes.load(), cases[i].woken ? 1 : 0)
            << "error " << cases[i].error << " state " << cases[i].state;
    const LONGLONG next = NextTimerMs();
    // 3000000 ms is 50 minutes, and 3599400 ms is 600 ms short of an hour. The log gives whole
    // minutes, rounded down: 3299999 ms would be reported as 54.
    EXPECT_GE(next, 3000000);
    EXPECT_LE(next, 3599400);
    EXPECT_EQ(Logged(L"CTelvaDlg::OnTimer Next check retry login time (" + std::to_wstring(next / 60000) +
                     L" min)"),
              1);
    // The period is drawn at random, so many seeds are tried; both bounds are allowed values.
    for (unsigned seed = 0; seed < 300; ++seed) {
        srand(seed);
        const UINT period = CTelvaDlg::RetryLoginPeriod();
        ASSERT_GE(period, 3000000u);
        ASSERT_LE(period, 3599400u);
    }
}

TEST_F(BehaviourTest, WithoutALanSyncConnectionThePeerQueryComesBackAfterFiveMinutesAndUpToAMinute) {
    CreateWindow();
    win32test::SetClockMode(win32test::ClockMode::Manual());
    // The wait has a random part, so the range is checked repeatedly. Setting the timer under the
    // same id replaces the long one that the previous round left, which brings the next query back
    // to 10 ms.
    for (int round = 0; round < 20; ++round) {
        m_dlg->SetTimer(TELVA_TIMER_LAN_PEER_QUERY, 10, nullptr);
        win32test::AdvanceClock(10);
        RunMessages();
        const LONGLONG next = NextTimerMs();
        // 300000 ms is five minutes, and 359000 adds at most 59 seconds.
        ASSERT_GE(next, 300000);
        ASSERT_LE(next, 359000);
        EXPECT_NE(m_dlg->m_tLanSyncEpoch, 0) << "the list is started anew";
    }
}

TEST_F(BehaviourTest, EveryTimerAlsoReachesTheTrayWindowAndTheResourceSampleRunsOnlyAtTheDetailedLevels) {
    CreateWindow();
    // SendMessage runs the handler before it returns, so no messages have to be pumped. The id
    // belongs to the tray window and takes effect because the dialog passes its timers on.
    m_dlg->SendMessage(WM_TIMER, TRAY_TIMER_SHOW_MAXIMIZED, 0);
    EXPECT_TRUE(::IsZoomed(m_dlg->GetSafeHwnd())) << "the tray window's own timer did its work";

    // 4 GiB is well above the minimum, so the memory check that follows the sample logs its figure
    // without starting a relaunch.
    win32test::SetAvailableVirtualMemory(1ull << 32);
    SetTelvaDebugMask(0x103F);
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_SAMPLING, 0);
    EXPECT_EQ(Logged(L"CPU(process="), 0);
    // The two masks differ in the bit 0x0040 alone, so that bit is what switches the sample on.
    SetTelvaDebugMask(0x107F);
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_SAMPLING, 0);
    EXPECT_EQ(Logged(L"CPU(process="), 1);
    EXPECT_EQ(Logged(L"CTelvaDlg::CheckMemory Remaining virtual memory"), 1) << "the memory check follows";
}

TEST_F(BehaviourTest, TooLittleVirtualMemoryRelaunchesSilentlyOnce) {
    CreateWindow();
    ProvideProgramFile();
    // Neither result that CheckMemory can give, so the checks show that it wrote one.
    int relaunched = -1;
    win32test::SetAvailableVirtualMemory(TELVA_MIN_VIRTUAL_MEMORY);
    m_dlg->CheckMemory(&relaunched);
    EXPECT_EQ(relaunched, 0) << "exactly 500 MiB is enough";
    EXPECT_TRUE(win32test::ProcessStarts().empty());

    // The comparison is strict: the minimum itself passes and one byte less triggers the relaunch.
    win32test::SetAvailableVirtualMemory(TELVA_MIN_VIRTUAL_MEMORY - 1);
    m_dlg->CheckMemory(&relaunched);
    EXPECT_EQ(relaunched, 1);
    const auto starts = win32test::ProcessStarts();
    ASSERT_EQ(starts.size(), 1u);
    // The end of the command line is compared letter for letter, so the spelling of the argument
    // is part of what must stay the same.
    EXPECT_TRUE(starts[0].commandLine.ends_with(L" --Restart slient_launch_telva")) << starts[0].commandLine;
    EXPECT_TRUE(m_dlg->m_bSlientRelaunch.load());
    EXPECT_TRUE(m_dlg->m_bExiting.load()) << "the old instance ends";

    // Memory is still one byte short here. The relaunch that has begun is what stops a second
    // process, and the caller is told 0.
    m_dlg->CheckMemory(&relaunched);
    EXPECT_EQ(relaunched, 0) << "once a relaunch began, never again";
    EXPECT_EQ(win32test::ProcessStarts().size(), 1u);
}

// While the self-test wizard runs, a memory shortage is its to decide: the main window tells
// it and relaunches nothing; the wizard's own forced relaunch then starts at once. The
// wizard also hears of the first connection's state changes, and only of that one's.
TEST_F(BehaviourTest, ARunningSelfTestDecidesTheRelaunchAndHearsTheFirstConnection) {
    CreateWindow();
    ProvideProgramFile();
    FakeConnection* first = Connection(1, ConnectionTrayValues());
    FakeConnection* second = Connection(2, ConnectionTrayValues());
    // The self-test mode needs both settings; further down, clearing the debug log alone turns it
    // off while the wizard's window stays registered.
    m_dlg->m_dwEnableAutoTest = 1;
    m_dlg->m_CurrentSettings.bEnableDebugLog = 1;
    const HWND wizard =
        ::CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(wizard);
    IMainWindowService* window = m_dlg->GetServices();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->IsSelfTestWindowOpen());
    window->SetSelfTestWindow(wizard);
    EXPECT_TRUE(window->IsSelfTestWindowOpen());
    EXPECT_EQ(window->GetConnectionTestDialog(), wizard);
    // Takes the matching messages out of the queue as it counts them, so each call reports what
    // has arrived since the one before. It works because the dialog posts to the wizard and this
    // thread pumps no messages in between.
    const auto pending = [wizard](UINT message) {
        MSG msg{};
        int count = 0;
        while (::PeekMessageW(&msg, wizard, message, message, PM_REMOVE))
            ++count;
        return count;
    };

    window->NotifySelfTestStatus(first);
    window->NotifySelfTestStatus(second);
    EXPECT_EQ(pending(WM_USER + 2157), 1) << "the first connection only";

    int relaunched = -1;
    win32test::SetAvailableVirtualMemory(TELVA_MIN_VIRTUAL_MEMORY - 1);
    m_dlg->CheckMemory(&relaunched);
    // The result is 1 as in an actual relaunch, so a caller cannot tell from it alone whether a
    // process was started; the two flags below show that none was.
    EXPECT_EQ(relaunched, 1) << "the shortage is reported to the caller";
    EXPECT_EQ(pending(WM_USER + 2158), 1) << "the wizard is told";
    EXPECT_TRUE(win32test::ProcessStarts().empty());
    EXPECT_FALSE(m_dlg->m_bSlientRelaunch.load());
    EXPECT_FALSE(m_dlg->m_bExiting.load());

    // Without the debug log the self-test mode is off: nothing goes to the wizard.
    m_dlg->m_CurrentSettings.bEnableDebugLog = 0;
    EXPECT_EQ(window->GetConnectionTestDialog(), nullptr);
    window->NotifySelfTestStatus(first);
    EXPECT_EQ(pending(WM_USER + 2157), 0);
    m_dlg->m_CurrentSettings.bEnableDebugLog = 1;

    // Called with TRUE, it starts the process although the wizard is still registered, and sends
    // the wizard no further memory notice.
    window->SlientRelaunch(TRUE);
    const auto starts = win32test::ProcessStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].commandLine.ends_with(L" --Restart slient_launch_telva")) << starts[0].commandLine;
    EXPECT_TRUE(m_dlg->m_bSlientRelaunch.load());
    EXPECT_TRUE(m_dlg->m_bExiting.load()) << "the old instance ends";
    EXPECT_EQ(pending(WM_USER + 2158), 0);
    // Unregisters the window before it is destroyed, so that the dialog does not keep a handle to
    // a window that is gone.
    window->SetSelfTestWindow(nullptr);
    EXPECT_FALSE(window->IsSelfTestWindowOpen());
    ::DestroyWindow(wizard);
}

} // namespace
} // namespace configtest
