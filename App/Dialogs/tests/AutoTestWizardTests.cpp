// The self-test wizard as a tester drives it, over the shared fakes and the scripted engine
// on the manual clock: its opening through the dialog service (named to the main window for
// the run, its self-test log made once and shared with the engine), the choice page building
// fresh pages for each test, the login values and the login run's counters and times as the
// keep-alive thread's reports come in, and which page the connection's reports reach.
#include "AutoTestDlg.h"
#include "AutoTestPages.h"
#include "AutoTestResource.h"
#include "ImportResource.h"
#include "MessageBoxAnswer.h"
#include "ProcessInfo.h"
#include "TelvaUtils.h"
#include "PromptDialogService.h"
#include "PromptDialogs.h"

#include "ControlTestSupport.h"
#include "DebugLogSettings.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "MessagePump.h"
#include "TelvaDebugLog.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"

#include "Clock.h"
#include "Debug.h"
#include "PathMap.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using win32test::UiDriver;

// The scripted NAS is registered under this address and the engine's connection is opened to the
// same one. The two have to match for the open in SetUp to find its NAS.
const wchar_t kNasAddress[] = L"http://127.0.0.1:5000";

// Drives the wizard through window messages as a user would and reads the results back from its
// controls, the captured log and the scripted engine's call list. SetUp gives the fake connection
// a real handle of the scripted engine; Open shows the wizard modelessly, so the test's own thread
// keeps control; StartLogin walks to the login run; Report plays the keep-alive thread's part.
// With the manual clock, waits pass only in AdvanceClock, so a test moves the clock first and then
// reports or checks.
class AutoTestWizardTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Switched on before any wizard exists, so that Logged can find lines from the first step
        // on.
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO | TELVA_LOG_SYSINFO);
        // With this off the service refuses to open the wizard and answers IDCANCEL, which the
        // test without a display relies on.
        m_dialogs.m_bAskWithoutDisplay = true;
        m_connection.m_strServerName = L"NAS1";
        m_connection.m_unConnectionID = 1;
        // The list and m_pFirstConnection hold the same raw pointer. A test that swaps the
        // connection has to change both.
        m_window.m_connections = {&m_connection};
        m_window.m_bAutoTestMode = TRUE;
        m_window.m_pFirstConnection = &m_connection;
        m_script.AddNas(kNasAddress, win32::PosixToWindowsPath(ScratchFolder("nas")), L"sid-1");
        HANDLE tree = nullptr;
        // The call answers 0 on success and gives the handle in tree. An assertion that fails here
        // ends SetUp, so the record below never gets a handle that was not opened.
        ASSERT_EQ(NorbOpenConnection(4, 0, kNasAddress, L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1, 4,
                                     L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"",
                                     nullptr, FALSE, nullptr, 1, nullptr, 0, &tree, nullptr, nullptr),
                  0);
        // The login run needs this handle to drop the engine's session. A test that sets it to
        // null gets a disconnect the engine refuses.
        m_connection.m_nasRecord.hConnection = tree;
    }
    // Some tests have already destroyed the window, and some never made a wizard, so both are
    // asked for first. The wizard goes before the base teardown, and the clock is set back to real
    // because its mode is shared and would otherwise carry over into the next test.
    void TearDown() override {
        if (m_wizard && m_wizard->GetSafeHwnd())
            m_wizard->DestroyWindow();
        m_wizard.reset();
        win32test::SetClockMode(win32test::ClockMode::Real());
        ControlTest::TearDown();
    }

    // The wizard as its opener makes it, shown without a modal loop.
    void Open(IConnectionService* connection = nullptr) {
        // Assigning here deletes the wizard of an earlier Open, so tests that open twice destroy
        // its window first. The first page is appended before Create, as the window needs a page
        // to show.
        m_wizard = std::make_unique<CAutoTestDlg>();
        m_wizard->m_pConnection = connection ? connection : &m_connection;
        m_wizard->AppendPage(std::make_unique<CAutoTestPage1>(m_wizard.get()));
        ASSERT_TRUE(m_wizard->Create(IDD_AUTOTEST, nullptr));
        m_wizard->ShowWindow(SW_SHOW);
        UiDriver().Settle();
    }
    HWND Host(int id) const { return ::GetDlgItem(m_wizard->GetSafeHwnd(), id); }
    // The command goes straight to the wizard and not through the button, so it arrives even when
    // the button is disabled or hidden. Tests that care about the button's state check it
    // separately. Settle then lets the messages that the press posted run, so the result can be
    // read on return.
    void Press(int id) {
        ::SendMessageW(m_wizard->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(Host(id)));
        UiDriver().Settle();
    }
    // Null while the page is not in the list. Pages are built anew when a test is chosen, so a
    // window handle kept from before such a choice must not be used afterwards.
    HWND Page(UINT id) const {
        CNewImportWizPage* page = m_wizard->GetPageByResourceID(id);
        return page ? page->GetSafeHwnd() : nullptr;
    }
    // 0 when no page is active, which matches no dialog resource.
    UINT Active() const {
        CNewImportWizPage* page = m_wizard->GetActivePage();
        return page ? page->m_nResourceID : 0;
    }
    // The ids in list order, so a comparison catches a page left over, missing or in the wrong
    // place.
    std::vector<UINT> PageIds() const {
        std::vector<UINT> ids;
        for (const CNewImportWizPage* page : m_wizard->m_pageList)
            ids.push_back(page->m_nResourceID);
        return ids;
    }
    std::wstring Text(UINT page, int id) const { return UiDriver::Text(::GetDlgItem(Page(page), id)); }
    void SetField(UINT page, int id, const wchar_t* text) {
        ::SetWindowTextW(::GetDlgItem(Page(page), id), text);
        // Setting the text makes an edit control tell its parent of the change. The messages are
        // run out here, so that the state of Start already follows the new value when the caller
        // looks.
        UiDriver().Settle();
    }
    // To the login run: the chosen values, then Start.
    CAutoTestPage3& StartLogin(const wchar_t* runs, const wchar_t* disconnect, const wchar_t* reconnect) {
        // Expects the choice page to be active with the login test selected. The first Next builds
        // and opens the values page, the second starts the run. With a ready connection that means
        // the first disconnect has been asked for on return; with one that is down, the first
        // reconnect.
        Press(IDC_WIZARD_NEXT);
        SetField(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_RUNS, runs);
        SetField(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_DISCONNECT, disconnect);
        SetField(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_RECONNECT, reconnect);
        Press(IDC_WIZARD_NEXT);
        // The reference holds only while this page stays in the wizard: closing it or choosing a
        // test again replaces the page.
        return *dynamic_cast<CAutoTestPage3*>(m_wizard->GetPageByResourceID(IDD_AUTOTEST_LOGIN_RUN));
    }
    // The keep-alive thread's report of a check, as the main window's connection posts it.
    void Report(BOOL usable) {
        ::PostMessageW(m_wizard->GetSafeHwnd(), WM_AUTOTEST_CONNECT_STATUS, 0, usable);
        UiDriver().Settle();
    }
    // A static control has no colour to ask for. The page sets it on the device context when it
    // answers WM_CTLCOLORSTATIC, so the same message is sent with a context of our own and the
    // colour read back before that is released.
    static COLORREF TextColour(HWND page, int id) {
        HDC dc = ::GetDC(page);
        ::SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(page, dc);
        return colour;
    }
    // Counts lines, not occurrences, so a line that holds the text twice counts once. The capture
    // grows through the whole test; where earlier steps log the same text, a test takes the count
    // before and compares the difference.
    static int Logged(const std::wstring& text) {
        int count = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            count += line.find(text) != std::wstring::npos ? 1 : 0;
        return count;
    }
    // Counts the engine calls that set the session information and nothing else: the mask is
    // compared for equality, so a call that sets more than that is left out. The count runs from
    // the start of the test and over every wizard it opens.
    int Disconnects() const {
        int count = 0;
        for (const auto& call : m_script.ConnectionCalls())
            count +=
                call.call == fakenorb::Call::SetConnectionInformation && call.mask == NORB_CI_SESSION ? 1 : 0;
        return count;
    }

    fakenorb::Script m_script;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_connection;
    CTelvaPromptDialogs m_dialogs;
    // Declared last, so it would be destroyed first of these members, before the connection and
    // the window it points to.
    std::unique_ptr<CAutoTestDlg> m_wizard;
};

TEST_F(AutoTestWizardTest, OpenedByTheServiceItIsNamedForItsRunAndMakesTheSelfTestLogOnce) {
    telvatest::FakeApplication app;
    const std::string data = ScratchFolder("data");
    // The logs go to a scratch folder, so the file can be read back below and other runs' lines
    // are not in it.
    TelvaOpenDebugLogs(L"SOFTWARE\\Vorn\\Telva", win32::PosixToWindowsPath(data).c_str());
    // The self-test log must not exist yet; otherwise the loop could not tell that the first
    // opening makes it.
    ASSERT_EQ(g_pTelvaAutoTestLog.load(), nullptr);
    CTelvaLogHandle* firstLog = nullptr;
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_SELF_TEST);
        prompt.pConnection = &m_connection;
        bool seen = false;
        // Queued before DoModal, which does not return until the wizard closes. The callback runs
        // inside the modal loop and is the only place to look at the open wizard. It captures
        // locals by reference, which holds because DoModal returns within the same round.
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            ASSERT_EQ(open.size(), 1u) << "the wizard registers as open";
            EXPECT_TRUE(m_window.IsSelfTestWindowOpen());
            EXPECT_EQ(m_window.GetConnectionTestDialog(), open.front()) << "the connection's checks go to it";
            seen = true;
            ::PostMessageW(open.front(), WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        });
        EXPECT_EQ(m_dialogs.DoModal(prompt), IDCANCEL);
        // An assertion that fails in the callback leaves only the callback. This flag shows that
        // its checks were reached.
        EXPECT_TRUE(seen);
        EXPECT_FALSE(m_window.IsSelfTestWindowOpen());
        EXPECT_TRUE(m_window.OpenDialogs().empty()) << "the closed wizard leaves the open-dialog list";
        // Read after the wizard has closed: the logger outlives the window that made it, which
        // lets the second round get the same one.
        CTelvaLogHandle* log = g_pTelvaAutoTestLog.load();
        ASSERT_NE(log, nullptr);
        EXPECT_GE(log->m_nLogId, 0);
        EXPECT_EQ(m_script.AutoTestLogId(), log->m_nLogId) << "the engine writes into the same file";
        if (opening == 1)
            firstLog = log;
        EXPECT_EQ(log, firstLog) << "a second opening makes no second logger";
    }
    // TELVA_LOG_LOGIN is not among the levels SetUp names, yet the line is expected in the
    // self-test file, under the [Telva][AutoTest] prefix.
    TelvaDebugLog(TELVA_LOG_LOGIN, L"CAutoTestPage3::UpdateConnectStatus marker");
    // Closed before the file is read, so that whatever the logger still holds is written out.
    TelvaCloseDebugLogs();
    std::ifstream in(data + "/TelvaAutoTestLog.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Telva][AutoTest] CAutoTestPage3::UpdateConnectStatus marker"),
              std::string::npos)
        << text.str();
}

TEST_F(AutoTestWizardTest, WithoutADisplayTheSelfTestIsNotOpened) {
    m_dialogs.m_bAskWithoutDisplay = false;
    ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_SELF_TEST);
    prompt.pConnection = &m_connection;
    // The refusal shows no window, so the line on stderr is the only sign of it. The capture has
    // to start before DoModal.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_dialogs.DoModal(prompt), IDCANCEL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the self-test of"), std::string::npos);
    // Refused before the main window was told of any self-test, so there is nothing to undo.
    EXPECT_EQ(m_window.m_nSelfTestOpenings.load(), 0);
}

TEST_F(AutoTestWizardTest, TheChoiceBuildsFreshPagesForEachTest) {
    Open();
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_CHOICE));
    // The order matters to the tests: index 0 is the login test and index 1 the paired-folder
    // test, and Select is called with these numbers throughout.
    EXPECT_EQ(UiDriver::Items(::GetDlgItem(Page(IDD_AUTOTEST_CHOICE), IDC_AUTOTEST_KIND)),
              (std::vector<std::wstring>{L"Login Test", L"Adding Paired Folder Test"}));
    EXPECT_FALSE(UiDriver::Visible(Host(IDC_WIZARD_BACK)));
    EXPECT_TRUE(UiDriver::Visible(Host(IDC_WIZARD_NEXT)));

    Press(IDC_WIZARD_NEXT);
    // Next was pressed without a choice being made, so this also shows that the login test is
    // preselected.
    EXPECT_EQ(m_wizard->m_nTestType, AUTOTEST_TYPE_LOGIN);
    EXPECT_EQ(PageIds(),
              (std::vector<UINT>{IDD_AUTOTEST_CHOICE, IDD_AUTOTEST_LOGIN_VALUES, IDD_AUTOTEST_LOGIN_RUN}));
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_LOGIN_VALUES));

    Press(IDC_WIZARD_BACK);
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_CHOICE));
    UiDriver().Select(::GetDlgItem(Page(IDD_AUTOTEST_CHOICE), IDC_AUTOTEST_KIND), 1);
    Press(IDC_WIZARD_NEXT);
    EXPECT_EQ(m_wizard->m_nTestType, AUTOTEST_TYPE_ADD_PAIR);
    // Three pages, not five: going back and choosing again replaces what follows the choice page
    // and does not add to it.
    EXPECT_EQ(PageIds(),
              (std::vector<UINT>{IDD_AUTOTEST_CHOICE, IDD_AUTOTEST_PAIR_VALUES, IDD_AUTOTEST_PAIR_RUN}))
        << "the login pages went before the pair pages came";
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_PAIR_VALUES));

    Press(IDC_WIZARD_BACK);
    UiDriver().Select(::GetDlgItem(Page(IDD_AUTOTEST_CHOICE), IDC_AUTOTEST_KIND), 0);
    Press(IDC_WIZARD_NEXT);
    EXPECT_EQ(PageIds(),
              (std::vector<UINT>{IDD_AUTOTEST_CHOICE, IDD_AUTOTEST_LOGIN_VALUES, IDD_AUTOTEST_LOGIN_RUN}));
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_RUNS), L"") << "a fresh values page";
}

TEST_F(AutoTestWizardTest, StartNeedsANumberAboveZeroInEveryLoginValue) {
    Open();
    Press(IDC_WIZARD_NEXT);
    EXPECT_EQ(UiDriver::Text(Host(IDC_WIZARD_NEXT)), L"Start");
    EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Cancel");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_DISCONNECT), L"180");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_RECONNECT), L"180");
    EXPECT_FALSE(UiDriver::Enabled(Host(IDC_WIZARD_NEXT))) << "the number of runs is empty at first";
    // Leading digits are enough: 3x passes while x does not. 99999999999 does not fit into 32 bits
    // and still counts as a number above zero. The rows with an empty or zero wait show that every
    // one of the three fields can hold Start back.
    const struct {
        const wchar_t *runs, *disconnect, *reconnect;
        bool enabled;
    } cases[] = {
        {L"3", L"180", L"180", true}, {L"0", L"180", L"180", false}, {L"x", L"180", L"180", false},
        {L"3", L"", L"180", false},   {L"3", L"180", L"0", false},   {L"3x", L"1", L"99999999999", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::WideToUtf8(std::wstring(c.runs) + L"," + c.disconnect + L"," + c.reconnect));
        // All three fields are written in every round, because each still holds the value of the
        // case before.
        SetField(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_RUNS, c.runs);
        SetField(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_DISCONNECT, c.disconnect);
        SetField(IDD_AUTOTEST_LOGIN_VALUES, IDC_AUTOTEST_RECONNECT, c.reconnect);
        EXPECT_EQ(UiDriver::Enabled(Host(IDC_WIZARD_NEXT)), c.enabled);
    }
}

TEST_F(AutoTestWizardTest, TheConnectionsReportsReachOnlyTheRunningLoginPage) {
    Open();
    // Answers whether the wizard passes a report on to the page given. The report is sent to the
    // wizard, and the page's copy is then looked for in the message queue.
    const auto reaches = [&](UINT page) {
        // Sent, so the host has passed it on (or dropped it) when the call returns.
        ::SendMessageW(m_wizard->GetSafeHwnd(), WM_AUTOTEST_CONNECT_STATUS, 0, 1);
        MSG msg{};
        // The filter takes only this page's message. PM_REMOVE takes it out of the queue, so the
        // run page never acts on it and the next call starts with none waiting.
        return ::PeekMessageW(&msg, Page(page), WM_AUTOTEST_CONNECT_STATUS, WM_AUTOTEST_CONNECT_STATUS,
                              PM_REMOVE) != FALSE;
    };
    EXPECT_FALSE(reaches(IDD_AUTOTEST_CHOICE));
    Press(IDC_WIZARD_NEXT);
    EXPECT_FALSE(reaches(IDD_AUTOTEST_LOGIN_VALUES));
    Press(IDC_WIZARD_BACK);
    UiDriver().Select(::GetDlgItem(Page(IDD_AUTOTEST_CHOICE), IDC_AUTOTEST_KIND), 1);
    Press(IDC_WIZARD_NEXT);
    EXPECT_FALSE(reaches(IDD_AUTOTEST_PAIR_VALUES));
    Press(IDC_WIZARD_BACK);
    UiDriver().Select(::GetDlgItem(Page(IDD_AUTOTEST_CHOICE), IDC_AUTOTEST_KIND), 0);
    // With the connection down the run starts with a reconnect, so no disconnect is involved when
    // the last check is made.
    m_connection.SetReady(false);
    StartLogin(L"2", L"1", L"1");
    EXPECT_TRUE(reaches(IDD_AUTOTEST_LOGIN_RUN));
}

// Two runs, 1 s connected and 1 s disconnected: each cycle drops the engine's session,
// asks for a check, waits, asks for the reconnect and times it to the report.
TEST_F(AutoTestWizardTest, TheLoginRunTimesEachReconnectToItsReport) {
    // Set before the wizard opens, so that the run's timers and its time measurements all use the
    // clock the test moves.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    m_connection.SetReady(true);
    Open();
    CAutoTestPage3& run = StartLogin(L"2", L"1", L"1");
    const HWND page = run.GetSafeHwnd();
    EXPECT_FALSE(UiDriver::Visible(Host(IDC_WIZARD_NEXT)));
    EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Stop");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STATUS), L"{NAS1} testing...");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"0/2");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_AVERAGE), L"-");
    EXPECT_EQ(TextColour(page, IDC_AUTOTEST_STATUS), RGB(0, 0, 255));

    // A usable connection is dropped first.
    EXPECT_EQ(Disconnects(), 1);
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STEP), L"Disconnecting...");
    // FALSE in this list is the check after a drop, TRUE the reconnect. One FALSE and nothing else
    // means that the reconnect is still being waited for.
    EXPECT_EQ(m_connection.CheckRequests(), (std::vector<BOOL>{FALSE}));
    EXPECT_TRUE(m_connection.GetForceCheckConnection()) << "the check is asked for";
    // Confirms the drop. Only this report starts the 1 s wait before the reconnect, so the clock
    // is not moved until it has come in.
    Report(FALSE);
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STEP), L"Disconnected. Waiting to re-connect...");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"0/2") << "the drop is no run";

    // Two different times, so that average, shortest and longest cannot be mistaken for one
    // another: 500 and 734 give 1234 ms, or 617 ms on average, shown as 0.62 s. 734 ms is rounded
    // to 0.73 s.
    const ULONGLONG reconnectTimes[] = {500, 734};
    const BOOL results[] = {TRUE, FALSE};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The 1 s spent disconnected. Measuring starts when this wait ends, so the 1000 ms are not
        // part of the reconnect time.
        UiDriver().AdvanceClock(1000);
        EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STEP), L"Connecting...");
        EXPECT_EQ(m_connection.CheckRequests().back(), TRUE) << "the reconnect";
        EXPECT_EQ(Logged(L"CAutoTestPage3::UpdateConnectStatus CheckConnection(Connecting)[IN][" +
                         std::to_wstring(i + 1) + L"]----------------------------------"),
                  1);
        // The clock moves between the request and its report, and this gap is what the page
        // measures.
        UiDriver().AdvanceClock(reconnectTimes[i]);
        Report(results[i]);
        // Only the first round has a next cycle: another 1 s connected, then the second drop and
        // its report. The failed second round is the last run, so no drop follows it.
        if (i == 0) {
            EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STEP),
                      L"Connected. Waiting to disconnect...");
            EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_SUCCESS), L"1/2");
            UiDriver().AdvanceClock(1000);
            EXPECT_EQ(Disconnects(), 2);
            Report(FALSE);
        }
    }
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"2/2");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_SUCCESS), L"1/2");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_FAILED), L"1/2");
    // The failed reconnect's time counts too: 1234 ms over 2 runs.
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_AVERAGE), L"0.62 s");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_MIN), L"0.50 s");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_MAX), L"0.73 s");
    // The dash stands for no value yet, so this only shows that a start time was filled in.
    EXPECT_NE(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_MAX_START), L"-");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STATUS), L"{NAS1} test finished");
    EXPECT_EQ(TextColour(page, IDC_AUTOTEST_STATUS), RGB(53, 183, 21));
    EXPECT_NE(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_END), L"-");
    EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Close");
    EXPECT_EQ(UiDriver::Text(Host(IDC_WIZARD_NEXT)), L"Test Again");
    EXPECT_TRUE(UiDriver::Visible(Host(IDC_WIZARD_NEXT)));
    // One failure out of the two runs made, logged once.
    EXPECT_EQ(Logged(L"(Connecting)(Failed)(1/2)"), 1);

    // Longer than both 1 s waits together, so a timer still running after the last run would show
    // up as a third disconnect.
    UiDriver().AdvanceClock(5000);
    EXPECT_EQ(Disconnects(), 2) << "nothing more after the last run";
    Press(IDC_WIZARD_NEXT);
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_LOGIN_VALUES)) << "Test Again goes back to the values";
}

// The keep-alive thread also reports the checks other askers wake it for (a pair's polling
// while the link is down, say). Such a report neither puts off the reconnect that is waited
// for nor counts as a run while no reconnect is timed.
TEST_F(AutoTestWizardTest, AReportNoStepAskedForIsNoRunAndPutsNothingOff) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    m_connection.SetReady(true);
    Open();
    StartLogin(L"2", L"10", L"10");
    ASSERT_EQ(Disconnects(), 1);
    Report(FALSE);
    // 6 s of the 10 s wait have passed when the stray report comes. If it started the wait afresh,
    // the reconnect would be due at 16 s, and the check after 4 s more, at 10 s, would find only
    // the FALSE.
    UiDriver().AdvanceClock(6000);
    Report(FALSE);
    UiDriver().AdvanceClock(4000);
    EXPECT_EQ(m_connection.CheckRequests(), (std::vector<BOOL>{FALSE, TRUE})) << "the reconnect is due";
    UiDriver().AdvanceClock(500);
    // This report answers the reconnect asked for 500 ms earlier, so it is the one that counts.
    Report(TRUE);
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"1/2");
    // The same for the connected wait: 3 s, a stray report, then 7 s. Had that report been timed,
    // the longest time would no longer be 0.50 s.
    UiDriver().AdvanceClock(3000);
    Report(TRUE);
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"1/2") << "no reconnect was timed";
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_MAX), L"0.50 s");
    UiDriver().AdvanceClock(7000);
    EXPECT_EQ(Disconnects(), 2) << "the disconnect is due";
    m_wizard->DestroyWindow();

    // A disconnect the engine refuses: the next report is no run, and the disconnect is tried
    // again after the wait.
    const HANDLE tree = m_connection.m_nasRecord.hConnection;
    // Without a handle the engine refuses the disconnect. The handle is kept in tree, to be put
    // back before the second try.
    m_connection.m_nasRecord.hConnection = nullptr;
    Open();
    StartLogin(L"1", L"10", L"10");
    // Taken as a base and not compared with a number, because the two disconnects of the first
    // wizard are in the count and a refused call may be recorded too.
    const int refused = Disconnects();
    // The three are from the first wizard: the drop, the reconnect and the second drop. The
    // refused disconnect has added none.
    EXPECT_EQ(m_connection.CheckRequests().size(), 3u) << "no check asked after the refusal";
    // Put back before the report, so that the try after the 10 s wait can succeed.
    m_connection.m_nasRecord.hConnection = tree;
    Report(TRUE);
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"0/1");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STEP), L"Connected. Waiting to disconnect...");
    UiDriver().AdvanceClock(10000);
    EXPECT_EQ(Disconnects(), refused + 1) << "tried again";
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STEP), L"Disconnecting...");
}

TEST_F(AutoTestWizardTest, OneRunEndsAtTheFirstReport) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    m_connection.SetReady(false);
    Open();
    StartLogin(L"1", L"1", L"1");
    EXPECT_EQ(Disconnects(), 0) << "a connection that is down is reconnected at once";
    // The list starts with TRUE: a connection that is down skips the disconnect and its wait.
    EXPECT_EQ(m_connection.CheckRequests(), (std::vector<BOOL>{TRUE}));
    Report(TRUE);
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"1/1");
    EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STATUS), L"{NAS1} test finished");
    // Well past both 1 s waits. One run was asked for, so no further check may follow.
    UiDriver().AdvanceClock(5000);
    EXPECT_EQ(m_connection.CheckRequests().size(), 1u);
}

TEST_F(AutoTestWizardTest, StopEndsTheRunAndASecondCancelClosesTheWizard) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    m_connection.SetReady(false);
    // Built by hand and not with Open, because RunModal makes the window itself and the result of
    // the modal run is what is tested.
    m_wizard = std::make_unique<CAutoTestDlg>();
    m_wizard->m_pConnection = &m_connection;
    m_wizard->AppendPage(std::make_unique<CAutoTestPage1>(m_wizard.get()));
    const INT_PTR result = telvatest::RunModal(*m_wizard, [&] {
        StartLogin(L"3", L"1", L"1");
        // The same button has two meanings. While a run goes on it stops the run and keeps the
        // wizard open; after that it reads Close and ends the dialog.
        Press(IDCANCEL);
        EXPECT_TRUE(::IsWindowVisible(m_wizard->GetSafeHwnd())) << "the first Cancel only stops";
        EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_STATUS), L"{NAS1} test stopped");
        EXPECT_EQ(TextColour(Page(IDD_AUTOTEST_LOGIN_RUN), IDC_AUTOTEST_STATUS), RGB(255, 0, 0));
        EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Close");
        EXPECT_EQ(UiDriver::Text(Host(IDC_WIZARD_NEXT)), L"Test Again");
        EXPECT_TRUE(UiDriver::Visible(Host(IDC_WIZARD_NEXT)));
        // The reconnect was already asked for when Stop was pressed, so its report can still come
        // in late.
        Report(TRUE);
        EXPECT_EQ(Text(IDD_AUTOTEST_LOGIN_RUN, IDC_AUTOTEST_COUNT), L"0/3")
            << "a report after Stop is ignored";
        Press(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

// ---- the adding-paired-folder test

class AutoTestPairsTest : public AutoTestWizardTest {
protected:
    // Builds a shared folder whose NAS path and real path both follow from its name. The default
    // privilege of 1 makes it a candidate; 0 makes a folder the user may not write to.
    static SyncingFolderEntry Entry(const wchar_t* name, int privilege = 1) {
        SyncingFolderEntry e;
        e.nPrivilege = privilege;
        e.strFolderName = name;
        e.strFolderPath = CString(L"/") + name;
        e.strRealPath = CString(L"/share/CACHEDEV1_DATA/") + name;
        return e;
    }
    // A pair the connection already has, on that NAS path, in that state.
    void Pair(UINT32 id, const wchar_t* nasPath, DWORD state = 3) {
        // The NAS path is what decides whether a folder counts as covered. Every such pair also
        // counts towards the wanted total, so it lowers the number still to be added.
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = m_connection.m_unConnectionID;
        pair.strShareFolderPath = nasPath;
        // AddSession answers with the service interface. The state can only be set on the fake
        // behind it, hence the cast.
        auto* session = static_cast<telvatest::FakeSession*>(m_connection.AddSession(pair));
        ASSERT_NE(session, nullptr);
        SessionStateValues values;
        values.dwStateCode = state;
        session->SetState(values);
    }
    // To the values page of the test.
    void ChoosePairs(IConnectionService* connection = nullptr) {
        // An assertion that fails here leaves only this helper. The connection may be replaced by
        // a test's own, which must then be in the main window's list as well.
        Open(connection);
        UiDriver().Select(::GetDlgItem(Page(IDD_AUTOTEST_CHOICE), IDC_AUTOTEST_KIND), 1);
        Press(IDC_WIZARD_NEXT);
        ASSERT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_PAIR_VALUES));
    }
    // Needs the pair pages to be there, so ChoosePairs comes first. The reference ends with the
    // page, when the wizard closes or a test is chosen again.
    CAutoTestAddSyncPairPage2& Values() {
        return *dynamic_cast<CAutoTestAddSyncPairPage2*>(
            m_wizard->GetPageByResourceID(IDD_AUTOTEST_PAIR_VALUES));
    }
    CAutoTestAddSyncPairPage3& RunPage() {
        return *dynamic_cast<CAutoTestAddSyncPairPage3*>(
            m_wizard->GetPageByResourceID(IDD_AUTOTEST_PAIR_RUN));
    }
    // The prefix and the memory interval keep their defaults, TelvaAutoTest and 60 s, unless a
    // test sets them itself.
    void SetValues(const CString& root, const wchar_t* total, const wchar_t* interval) {
        SetField(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_ROOT, root);
        SetField(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_TOTAL, total);
        SetField(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_INTERVAL, interval);
    }
    std::wstring RunText(int id) const { return Text(IDD_AUTOTEST_PAIR_RUN, id); }
    CString Root() { return win32::PosixToWindowsPath(ScratchFolder("pairs")).c_str(); }
    // Start, and the first addition on the manual clock: its timer of no period waits the
    // shortest time a timer waits.
    void StartRun() {
        // Needs the manual clock, set before the wizard was opened.
        Press(IDC_WIZARD_NEXT);
        UiDriver().AdvanceClock(USER_TIMER_MINIMUM);
    }
    // New pairs come in step at once.
    void PairsComeInStep() {
        // The hook runs while the new pair is being added and puts it into state 3 there, so the
        // page has nothing left to wait for. It captures nothing and may stay set for the whole
        // test.
        m_window.m_onCreateDirMonitor = [](ISessionService* session) {
            SessionStateValues values;
            values.dwStateCode = 3;
            static_cast<telvatest::FakeSession*>(session)->SetState(values);
            return TRUE;
        };
    }
};

TEST_F(AutoTestPairsTest, TheValuesPageStartsWithItsDefaultsInAFreshOrEmptyRootFolder) {
    WCHAR profile[MAX_PATH] = {};
    ASSERT_GT(::ExpandEnvironmentStringsW(L"%userprofile%", profile, MAX_PATH), 0u);
    const CString taken = CString(profile) + L"\\TelvaAutoTest";
    // The first folder holds a file, the second is empty: the second is taken.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ChoosePairs();
        EXPECT_EQ(Text(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_PREFIX), L"TelvaAutoTest");
        EXPECT_EQ(Text(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_TOTAL), L"32");
        EXPECT_EQ(Text(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_INTERVAL), L"30");
        EXPECT_EQ(Text(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_MEMORY_INTERVAL), L"60");
        const HWND box = ::GetDlgItem(Page(IDD_AUTOTEST_PAIR_VALUES), IDC_AUTOTEST_SPACE_SAVING);
        EXPECT_EQ(UiDriver::Checked(box), BST_UNCHECKED) << "no cloud-files library here";
        EXPECT_FALSE(UiDriver::Enabled(box));
        EXPECT_EQ(UiDriver::Text(Host(IDC_WIZARD_NEXT)), L"Start");
        EXPECT_TRUE(UiDriver::Enabled(Host(IDC_WIZARD_NEXT)));
        const std::wstring root = Text(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_ROOT);
        if (round == 0) {
            EXPECT_EQ(root, std::wstring(taken)) << "made when missing";
            EXPECT_NE(::GetFileAttributesW(taken), INVALID_FILE_ATTRIBUTES);
            // A file in the first folder makes it unusable as a root, and the second name is made
            // as an empty folder. The second round must then skip the one and take the other, not
            // make a third.
            const HANDLE file = ::CreateFileW(taken + L"\\kept.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            ::CloseHandle(file);
            ASSERT_TRUE(::CreateDirectoryW(CString(profile) + L"\\TelvaAutoTest(1)", nullptr));
        } else {
            EXPECT_EQ(root, std::wstring(CString(profile) + L"\\TelvaAutoTest(1)")) << "the empty one";
        }
        // The window goes before the next round opens a wizard, so that the root is searched for
        // again on a fresh values page.
        m_wizard->DestroyWindow();
    }
    // An empty number disables Start.
    ChoosePairs();
    // Zero is refused in this field too, although the other values on the page are valid.
    SetField(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_MEMORY_INTERVAL, L"0");
    EXPECT_FALSE(UiDriver::Enabled(Host(IDC_WIZARD_NEXT)));
}

// A profile where every candidate name is taken by something that is no folder ends the
// search for a root after its bounded number of names: the field stays empty, Start is off.
TEST_F(AutoTestPairsTest, TheRootSearchEndsAfterItsBoundedNumberOfNames) {
    WCHAR profile[MAX_PATH] = {};
    ASSERT_GT(::ExpandEnvironmentStringsW(L"%userprofile%", profile, MAX_PATH), 0u);
    std::string posix;
    // The files are made through the standard library, which needs the path on disk and not the
    // Windows one. The mapping answers 0 when it succeeds.
    ASSERT_EQ(win32::MapWindowsPath(profile, posix), 0u);
    const std::filesystem::path onDisk = posix;
    // The temporary stream is closed at the end of the statement, so a plain file of one byte with
    // a folder's name is left behind.
    std::ofstream(onDisk / "TelvaAutoTest") << "x";
    // With the name without a number these make exactly kMaxRootCandidates taken names: for a
    // limit of 100 that would be one plain name and the numbers 1 to 99.
    for (int n = 1; n < CAutoTestAddSyncPairPage2::kMaxRootCandidates; ++n)
        std::ofstream(onDisk / ("TelvaAutoTest(" + std::to_string(n) + ")")) << "x";
    ChoosePairs();
    EXPECT_EQ(Text(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_ROOT), L"");
    EXPECT_FALSE(UiDriver::Enabled(Host(IDC_WIZARD_NEXT)));
    // The first name beyond the limit was free. That it was not made shows that the search ended
    // at its limit and not at a free name.
    EXPECT_FALSE(std::filesystem::exists(
        onDisk / ("TelvaAutoTest(" + std::to_string(CAutoTestAddSyncPairPage2::kMaxRootCandidates) + ")")));
}

// Start picks the NAS folders named with the prefix (beyond it) that the user may write and
// no pair covers, in natural order; too few are asked for, and a root that cannot be made
// keeps the page.
TEST_F(AutoTestPairsTest, StartPicksTheUncoveredPrefixedFoldersOrSaysWhatIsMissing) {
    // Pair 1 covers TelvaAutoTest7 although its path is in lower case. Pair 2 sits on a folder
    // inside TelvaAutoTest8, which rules out the whole shared folder.
    Pair(1, L"/telvaautotest7");
    Pair(2, L"/TELVAAUTOTEST8/Sub");
    // Out of eleven, three are left: 1, 2 and 10. The bare prefix has nothing beyond it, 3 has no
    // privilege, 4 and 5 are locked below, 6 differs from the prefix in case, 7 and 8 are covered,
    // and Other has another name. Listed as 10, 1, 2, they also show the order: by plain text 10
    // would come before 2.
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest"),  Entry(L"TelvaAutoTest10"),
                                           Entry(L"TelvaAutoTest1"), Entry(L"TelvaAutoTest3", 0),
                                           Entry(L"TelvaAutoTest4"), Entry(L"TelvaAutoTest5"),
                                           Entry(L"telvaautotest6"), Entry(L"TelvaAutoTest7"),
                                           Entry(L"TelvaAutoTest8"), Entry(L"TelvaAutoTest2"),
                                           Entry(L"Other")};
    // The indexes follow the list above: entry 4 is TelvaAutoTest4 and entry 5 is TelvaAutoTest5.
    // Each kind of lock alone is enough to rule a folder out.
    m_connection.m_syncingFolderEntries[4].nShareFolderLock = 1;
    m_connection.m_syncingFolderEntries[5].nVolumeLock = 1;
    ChoosePairs();
    SetValues(Root(), L"5", L"30");
    // Called directly and not through the button, to get its answer: the id of the page to go to,
    // or -1 to stay.
    EXPECT_EQ(Values().OnWizardNext(), IDD_AUTOTEST_PAIR_RUN);
    EXPECT_EQ(m_wizard->m_vecNasFolders,
              (std::vector<CString>{L"TelvaAutoTest1", L"TelvaAutoTest2", L"TelvaAutoTest10"}));
    // 5 pairs wanted less the 2 already there leaves 3 to add, which is just what the three
    // folders allow.
    EXPECT_EQ(m_wizard->m_nTestCount, 3);
    EXPECT_EQ(m_wizard->m_nTotalPairs, 5);
    EXPECT_EQ(m_wizard->m_nAddIntervalSeconds, 30);
    EXPECT_EQ(m_wizard->m_nMemoryIntervalSeconds, 60);
    EXPECT_EQ(m_wizard->m_strNasFolderPrefix, CString(L"TelvaAutoTest"));

    // One more wanted than there are folders.
    SetValues(Root(), L"6", L"30");
    // 6 wanted less 2 there makes 4, with 3 folders to be had, so the box asks for 1 more. The
    // call runs inside the helper because it does not return until the box is answered.
    const auto [text, title] =
        telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { EXPECT_EQ(Values().OnWizardNext(), -1); });
    EXPECT_NE(text.find(L"Please create 1 more shared folders for testing."), std::wstring::npos) << text;
    EXPECT_EQ(title, L"Error");

    // A root that cannot be made.
    const CString file = Root() + L"\\a-file";
    // A plain file takes the place of the parent folder, so no folder can be made below it. Five
    // pairs are wanted again, so the folders suffice and only the root is at fault.
    const HANDLE handle =
        ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ::CloseHandle(handle);
    SetValues(file + L"\\below", L"5", L"30");
    const auto [invalid, caption] =
        telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { EXPECT_EQ(Values().OnWizardNext(), -1); });
    EXPECT_EQ(invalid, L"Invalid operation, please try again.");
    EXPECT_EQ(caption, L"Error");
    EXPECT_EQ(Logged(L"CAutoTestAddSyncPairPage2::OnWizardNext CreateFolder("), 1);
}

// 32 wanted, 30 pairs there, one folder to pair: one more is asked for. The total reached:
// the run page says so at once and adds nothing.
TEST_F(AutoTestPairsTest, TheTotalDecidesWhatIsStillNeeded) {
    for (UINT32 id = 1; id <= 30; ++id)
        Pair(id, CString(L"/Pair") + std::to_wstring(id).c_str());
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest1")};
    ChoosePairs();
    SetValues(Root(), L"32", L"30");
    const auto [text, title] =
        telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { EXPECT_EQ(Values().OnWizardNext(), -1); });
    EXPECT_NE(text.find(L"create 1 more"), std::wstring::npos) << text;

    // 30 wanted and 30 there leaves nothing to add. The folder still free is not used, and the run
    // page opens in its finished state.
    SetValues(Root(), L"30", L"30");
    Press(IDC_WIZARD_NEXT);
    ASSERT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_PAIR_RUN));
    EXPECT_EQ(RunText(IDC_AUTOTEST_STATUS), L"{NAS1} Added all paired folders");
    // Two dashes stand for a count that never began: no addition was attempted.
    EXPECT_EQ(RunText(IDC_AUTOTEST_COUNT), L"--");
    EXPECT_EQ(RunText(IDC_AUTOTEST_START), L"--");
    EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Close");
    EXPECT_TRUE(m_window.m_writtenPairs.empty());
}

// Two additions 30 s apart, in natural order, into the root's folders 1 and 2.
TEST_F(AutoTestPairsTest, EachAdditionPairsTheNextFolderWithTheNextNumberedLocalFolder) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    PairsComeInStep();
    // Listed in reverse, so that pairing 1 first shows the sorting and not the order of the list.
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest2"), Entry(L"TelvaAutoTest1")};
    ChoosePairs();
    const CString root = Root();
    SetValues(root, L"2", L"30");
    // Space saving asked for (the box is only greyed without the cloud-files library).
    ::SendMessageW(::GetDlgItem(Page(IDD_AUTOTEST_PAIR_VALUES), IDC_AUTOTEST_SPACE_SAVING), BM_SETCHECK,
                   BST_CHECKED, 0);
    StartRun();
    ASSERT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_PAIR_RUN));
    EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Stop");
    // The first addition does not wait for the interval, which only lies between two additions.
    ASSERT_EQ(m_window.m_writtenPairs.size(), 1u) << "the first at once";
    EXPECT_EQ(RunText(IDC_AUTOTEST_STATUS), L"{NAS1} Added paired folder {TelvaAutoTest1}. Waiting...");
    EXPECT_EQ(RunText(IDC_AUTOTEST_COUNT), L"1/2");
    EXPECT_EQ(RunText(IDC_AUTOTEST_SUCCESS), L"1/2");
    EXPECT_EQ(RunText(IDC_AUTOTEST_FAILED), L"0/2");
    EXPECT_EQ(TextColour(Page(IDD_AUTOTEST_PAIR_RUN), IDC_AUTOTEST_STATUS), RGB(0, 0, 255));
    // 29 s and then 1 s more: one second before the 30 s interval is over nothing may happen, and
    // at its end the second pair is due.
    UiDriver().AdvanceClock(29000);
    EXPECT_EQ(m_window.m_writtenPairs.size(), 1u);
    UiDriver().AdvanceClock(1000);
    ASSERT_EQ(m_window.m_writtenPairs.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const FolderPairInfo& pair = m_window.m_writtenPairs[i].first;
        // One number runs through it all: the pair at index 0 is NAS folder TelvaAutoTest1 with
        // local folder 1, key 1 and session 1, and index 1 is the same with 2.
        const CString local = root + L"\\" + std::to_wstring(i + 1).c_str();
        const CString name = CString(L"TelvaAutoTest") + std::to_wstring(i + 1).c_str();
        EXPECT_EQ(pair.strMonitoredPath, local);
        // The run makes the local folder itself; the test only provided the root.
        EXPECT_NE(::GetFileAttributesW(local), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(pair.strShareFolderPath, L"/" + name);
        EXPECT_EQ(pair.strRegPath,
                  CString(L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\") + std::to_wstring(i + 1).c_str());
        EXPECT_EQ(pair.nUseSpaceSaving, 1);
        EXPECT_EQ(pair.nSpaceSavingSetting, 0);
        EXPECT_EQ(Logged(L"[NAS1] Add Sync Pair(NAS Path=/share/CACHEDEV1_DATA/" + std::wstring(name) +
                         L")(Local Path=" + std::wstring(local) + L")(SpaceSaving=1)(SelectiveSync=0)"),
                  1);
        EXPECT_NE(m_connection.GetSessionByID(i + 1), nullptr);
    }
    EXPECT_EQ(m_window.m_startedPairs.size(), 2u);
    EXPECT_EQ(RunText(IDC_AUTOTEST_STATUS), L"{NAS1} Added all paired folders");
    EXPECT_EQ(TextColour(Page(IDD_AUTOTEST_PAIR_RUN), IDC_AUTOTEST_STATUS), RGB(53, 183, 21));
    EXPECT_NE(RunText(IDC_AUTOTEST_END), L"--");
    EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Close");
    EXPECT_EQ(UiDriver::Text(Host(IDC_WIZARD_NEXT)), L"Test Again");
    // With no failure there is nothing to list, so the control for it stays hidden.
    EXPECT_FALSE(UiDriver::Visible(::GetDlgItem(Page(IDD_AUTOTEST_PAIR_RUN), IDC_AUTOTEST_FAILURES)));
    Press(IDC_WIZARD_NEXT);
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_PAIR_VALUES)) << "Test Again goes back to the values";
}

// A pair whose record could not be written, and a folder gone from the NAS meanwhile, are
// failures, listed in the failure button's tooltip; the run goes on with the next.
TEST_F(AutoTestPairsTest, FailedAdditionsAreCountedAndListed) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    PairsComeInStep();
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest1"), Entry(L"TelvaAutoTest2"),
                                           Entry(L"TelvaAutoTest3")};
    ChoosePairs();
    SetValues(Root(), L"3", L"1");
    // The main window now answers that the record could not be written. It is set before the run
    // starts, so it meets the first addition.
    m_window.m_bUpdateSessionRegAnswer = FALSE;
    StartRun();
    EXPECT_EQ(RunText(IDC_AUTOTEST_FAILED), L"1/3") << "a record not written is no addition";
    // The failed addition leaves no session behind on the connection.
    EXPECT_EQ(m_connection.GetSessionByID(1), nullptr);
    m_window.m_bUpdateSessionRegAnswer = TRUE;
    // Index 1 is TelvaAutoTest2. It was picked when the run started and is gone from the NAS
    // before its turn comes, so its addition has to look at the current list again.
    m_connection.m_syncingFolderEntries.erase(m_connection.m_syncingFolderEntries.begin() + 1);
    // One step per addition: the first second brings the failure for the missing folder, the next
    // one the success of TelvaAutoTest3.
    UiDriver().AdvanceClock(1000);
    UiDriver().AdvanceClock(1000);
    EXPECT_EQ(RunText(IDC_AUTOTEST_COUNT), L"3/3");
    EXPECT_EQ(RunText(IDC_AUTOTEST_SUCCESS), L"1/3");
    EXPECT_EQ(RunText(IDC_AUTOTEST_FAILED), L"2/3");
    EXPECT_TRUE(UiDriver::Visible(::GetDlgItem(Page(IDD_AUTOTEST_PAIR_RUN), IDC_AUTOTEST_FAILURES)));
    EXPECT_EQ(RunPage().GetFailureTip(),
              CString(L"Failed to add paired folders as follows:\nTelvaAutoTest1\nTelvaAutoTest2"));
    // The log divides by the additions tried so far, 2 of 2 after the second, while the page
    // divides by the planned total and ends at 2/3.
    EXPECT_EQ(Logged(L"Add Folder Pair(Failed)(2/2)"), 1) << "failed over attempted";
}

// A root where no numbered folder can be made any more ends the search after its bounded
// number of tries: that addition fails, and the run goes on.
TEST_F(AutoTestPairsTest, ALocalRootWhereNothingCanBeMadeFailsTheAdditionAfterBoundedTries) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    PairsComeInStep();
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest1"), Entry(L"TelvaAutoTest2")};
    ChoosePairs();
    // The path on disk is kept next to its Windows form, because the root itself is replaced
    // below.
    const std::string rootOnDisk = ScratchFolder("pairs");
    SetValues(win32::PosixToWindowsPath(rootOnDisk).c_str(), L"2", L"30");
    StartRun();
    ASSERT_EQ(RunText(IDC_AUTOTEST_SUCCESS), L"1/2");
    // The root becomes a file: nothing can be made below it.
    std::filesystem::remove_all(rootOnDisk);
    std::ofstream(rootOnDisk) << "x";
    // The first addition has logged this text as well, so only the lines added from here on are
    // counted.
    const int before = Logged(L"CAutoTestAddSyncPairPage3::GetLocalPath local root path");
    UiDriver().AdvanceClock(30000);
    EXPECT_EQ(RunText(IDC_AUTOTEST_COUNT), L"2/2");
    EXPECT_EQ(RunText(IDC_AUTOTEST_FAILED), L"1/2");
    // One line per try, so the difference is the number of tries. It ends exactly at the limit,
    // and the folder is then counted as failed.
    EXPECT_EQ(Logged(L"CAutoTestAddSyncPairPage3::GetLocalPath local root path") - before,
              CAutoTestAddSyncPairPage3::kMaxLocalCandidates);
    EXPECT_EQ(RunPage().GetFailureTip(),
              CString(L"Failed to add paired folders as follows:\nTelvaAutoTest2"));
    // Still only the first pair: without a local folder no record is written.
    EXPECT_EQ(m_window.m_writtenPairs.size(), 1u);
}

// A memory shortage while pairs are added stops the run and pauses every pair, without a
// relaunch; on any other page the wizard has the program relaunched.
TEST_F(AutoTestPairsTest, LowMemoryStopsTheAdditionsOrRelaunchesOnAnotherPage) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    PairsComeInStep();
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest1"), Entry(L"TelvaAutoTest2")};
    ChoosePairs();
    ::PostMessageW(m_wizard->GetSafeHwnd(), WM_AUTOTEST_LOW_MEMORY, 0, 0);
    UiDriver().Settle();
    // No run was under way, so the shortage is handled by a relaunch. The count goes on through
    // the test and is compared with 1 again below.
    EXPECT_EQ(m_window.m_nForcedRelaunches.load(), 1) << "the values page is no run";
    SetValues(Root(), L"2", L"30");
    StartRun();
    ASSERT_EQ(m_window.m_writtenPairs.size(), 1u);
    // Empties the list of the posts made by the first addition, so that only what the shortage
    // causes is seen.
    m_window.ClearPosts();
    ::PostMessageW(m_wizard->GetSafeHwnd(), WM_AUTOTEST_LOW_MEMORY, 0, 0);
    UiDriver().Settle();
    EXPECT_EQ(m_window.m_nForcedRelaunches.load(), 1) << "no relaunch under a run";
    EXPECT_EQ(RunText(IDC_AUTOTEST_STATUS),
              L"{NAS1} Stop adding paired folders\n(Stopped due to insufficient memory)");
    EXPECT_EQ(TextColour(Page(IDD_AUTOTEST_PAIR_RUN), IDC_AUTOTEST_STATUS), RGB(255, 0, 0));
    const auto posted = m_window.Posted();
    // Exactly one message with both parameters 0. More than one would mean that the pairs are told
    // separately.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_USER + 1516));
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 0);
    // Two full intervals of 30 s. One folder was still to be paired, so a timer left running would
    // write a second pair.
    UiDriver().AdvanceClock(60000);
    EXPECT_EQ(m_window.m_writtenPairs.size(), 1u) << "nothing added after the stop";
}

// The status part: the memory figure at its interval, the connection's state and its pairs'
// health as their changes are told, and the link to the pair manager.
TEST_F(AutoTestPairsTest, TheStatusShowsMemoryConnectionAndPairHealth) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    Pair(1, L"/Work", 3);
    // State 2 is the one counted as abnormal here, state 3 is healthy: of the two pairs one is
    // reported.
    Pair(2, L"/Photos", 2);
    m_connection.m_trayValues.nStateCode = 3;
    ChoosePairs();
    SetValues(Root(), L"2", L"30");
    SetField(IDD_AUTOTEST_PAIR_VALUES, IDC_AUTOTEST_MEMORY_INTERVAL, L"10");
    // Builds the expected text from the same functions at the moment of the call, so it follows
    // whichever memory figure is set. It has to be called while that figure still holds.
    const auto memoryText = [] {
        ULONGLONG available = 0, total = 0;
        EXPECT_TRUE(TelvaUtils::GetAvailableVirtualMemSize(available, total));
        return std::wstring(TelvaUtils::FormatSpeed(FALSE, static_cast<LONGLONG>(available)) + L"/" +
                            TelvaUtils::FormatSpeed(FALSE, static_cast<LONGLONG>(total)));
    };
    // 3 shifted by 30 bits is 3 GiB. The later 2 GiB gives another text, so a figure that was not
    // refreshed can be told from one that was.
    win32test::SetAvailableVirtualMemory(3ull << 30);
    Press(IDC_WIZARD_NEXT);
    ASSERT_EQ(Active(), static_cast<UINT>(IDD_AUTOTEST_PAIR_RUN));
    const std::wstring first = memoryText();
    EXPECT_EQ(RunText(IDC_AUTOTEST_MEMORY), first);
    win32test::SetAvailableVirtualMemory(2ull << 30);
    // At 9 s the old figure must still be shown although the memory has changed; the tenth second
    // brings the new one.
    UiDriver().AdvanceClock(9000);
    EXPECT_EQ(RunText(IDC_AUTOTEST_MEMORY), first);
    UiDriver().AdvanceClock(1000);
    EXPECT_EQ(RunText(IDC_AUTOTEST_MEMORY), memoryText());
    EXPECT_NE(RunText(IDC_AUTOTEST_MEMORY), first);
    // Takes the made-up figure back, as it is set for the process and not for this wizard.
    win32test::SetAvailableVirtualMemory(std::nullopt);

    EXPECT_EQ(RunText(IDC_AUTOTEST_CONNECTION_STATE), L"Normal");
    EXPECT_EQ(RunText(IDC_AUTOTEST_PAIR_HEALTH), L"Abnormal(1) (<a>Manage paired folders</a>)");
    // 1 and 3 count as normal and the other states tried, 2, 0 and 5, do not. Each is told by a
    // message, because changing the value alone does not refresh the page.
    for (const auto& [state, shown] : std::vector<std::pair<int, const wchar_t*>>{
             {1, L"Normal"}, {3, L"Normal"}, {2, L"Abnormal"}, {0, L"Abnormal"}, {5, L"Abnormal"}}) {
        m_connection.m_trayValues.nStateCode = state;
        ::PostMessageW(m_wizard->GetSafeHwnd(), WM_AUTOTEST_STATUS_CHANGED, 0, 0);
        UiDriver().Settle();
        EXPECT_EQ(RunText(IDC_AUTOTEST_CONNECTION_STATE), shown) << state;
    }
    // The abnormal pair goes to state 1, so none is left and the number in brackets goes away. The
    // link stays in the text in both cases.
    SessionStateValues values;
    values.dwStateCode = 1;
    static_cast<telvatest::FakeSession*>(m_connection.GetSessionByID(2))->SetState(values);
    ::PostMessageW(m_wizard->GetSafeHwnd(), WM_AUTOTEST_STATUS_CHANGED, 0, 0);
    UiDriver().Settle();
    EXPECT_EQ(RunText(IDC_AUTOTEST_PAIR_HEALTH), L"Normal (<a>Manage paired folders</a>)");

    // Only the post caused by the link is to be counted below.
    m_window.ClearPosts();
    const HWND link = ::GetDlgItem(Page(IDD_AUTOTEST_PAIR_RUN), IDC_AUTOTEST_PAIR_HEALTH);
    ::PostMessageW(Page(IDD_AUTOTEST_PAIR_RUN), WM_USER + 705, 0,
                   reinterpret_cast<LPARAM>(CWnd::FromHandlePermanent(link)));
    UiDriver().Settle();
    const auto posts = m_window.MainPagePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, static_cast<UINT>(WM_USER + 2148));
}

// A connection that notes what it is asked once the main window has let it go: it stands
// for the object a log-out deletes.
class LeavingConnection : public telvatest::FakeConnection {
public:
    // Each override notes the call first and then passes it on, so the wizard behaves as with the
    // plain fake until the connection is let go.
    ISessionService* GetSessionByID(UINT32 sessionId) override {
        Note();
        return FakeConnection::GetSessionByID(sessionId);
    }
    std::vector<SyncingFolderEntry> GetSyncingFolderEntries() const override {
        Note();
        return FakeConnection::GetSyncingFolderEntries();
    }
    ConnectionTrayValues GetTrayValues() override {
        Note();
        return FakeConnection::GetTrayValues();
    }
    void ForEachSession(const std::function<void(ISessionService*)>& visit) override {
        Note();
        FakeConnection::ForEachSession(visit);
    }
    CString GetServerName() const override {
        Note();
        return FakeConnection::GetServerName();
    }

    // Both are atomic, so a call from another thread is noted as well. The counter is mutable
    // because some of the overridden methods are const.
    std::atomic<bool> m_bGone{false};
    mutable std::atomic<int> m_nAskedWhenGone{0};

private:
    // Counts only from the moment m_bGone is set; the calls made before that are the run's normal
    // work.
    void Note() const {
        if (m_bGone)
            ++m_nAskedWhenGone;
    }
};

// The log-out as the main window handles a message: the connection leaves its list (and is
// deleted).
std::function<void()> g_logOut;
LRESULT CALLBACK LogOutWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The function is asked for first, so a message that comes after the test has cleared it goes
    // the ordinary way and does not call into locals that are gone.
    if (message == WM_USER + 1525 && g_logOut) {
        g_logOut();
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The page serves its messages while a new pair comes in step; a log-out handled then (a
// remote wipe the main window hears of, say) deletes the connection. The page asks nothing
// more of it, neither in its wait nor at its next addition or status refresh, and the run
// stops.
TEST_F(AutoTestPairsTest, AConnectionLoggedOutWhileAPairComesInStepIsNotAskedAgain) {
    // The page's wait sleeps between its rounds: the clock runs, ten times as fast.
    win32test::SetClockMode(win32test::ClockMode::Scaled(10));
    LeavingConnection leaving;
    leaving.m_strServerName = L"NAS1";
    leaving.m_unConnectionID = 1;
    // The engine's handle is shared with the fixture's connection, so no second one has to be
    // opened.
    leaving.m_nasRecord.hConnection = m_connection.m_nasRecord.hConnection;
    leaving.m_syncingFolderEntries = {Entry(L"TelvaAutoTest1"), Entry(L"TelvaAutoTest2"),
                                      Entry(L"TelvaAutoTest3")};
    // The fixture's connection is taken out, so that clearing the list later leaves the main
    // window with none at all.
    m_window.m_connections = {&leaving};
    m_window.m_pFirstConnection = &leaving;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = LogOutWindowProc;
    windowClass.lpszClassName = L"TelvaTestLogOut";
    ::RegisterClassW(&windowClass);
    const HWND main = ::CreateWindowExW(0, L"TelvaTestLogOut", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    // The object is only marked and not deleted, so that a call made too late is counted and does
    // not touch freed memory. The list is emptied before the mark is set, in the order of a real
    // log-out.
    g_logOut = [&] {
        m_window.m_connections.clear();
        m_window.m_pFirstConnection = nullptr;
        leaving.m_bGone = true;
    };
    // The first pair stays out of step; its addition is when the main window hears of the
    // wipe.
    m_window.m_onCreateDirMonitor = [&](ISessionService*) {
        ::PostMessageW(main, WM_USER + 1525, 0, 0);
        return TRUE;
    };

    ChoosePairs(&leaving);
    SetValues(Root(), L"3", L"1");
    Press(IDC_WIZARD_NEXT);
    // The log-out has to have happened before the wait below means anything: without it the
    // counter would be 0 for the wrong reason.
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return leaving.m_bGone.load(); }, 10));
    // Past the wait's rounds and the next addition's time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Two seconds are about twenty on a clock ten times as fast. With additions 1 s apart, the
    // next one and several more would have fallen due.
    telvatest::PumpMessagesUntil([&] { return std::chrono::steady_clock::now() > end; }, 5);
    // The function holds references to this test's locals, so it is cleared before they go out of
    // scope.
    g_logOut = nullptr;
    ::DestroyWindow(main);

    // The marked connection was asked nothing in all that time. The texts below must therefore
    // come from what the page already had, the server's name in the status included.
    EXPECT_EQ(leaving.m_nAskedWhenGone.load(), 0);
    EXPECT_EQ(m_window.m_writtenPairs.size(), 1u);
    // The first addition still counts, as its record was written before the log-out. The other two
    // were never tried.
    EXPECT_EQ(RunText(IDC_AUTOTEST_COUNT), L"1/3");
    EXPECT_EQ(RunText(IDC_AUTOTEST_STATUS), L"{NAS1} Stop adding paired folders");
    EXPECT_EQ(UiDriver::Text(Host(IDCANCEL)), L"Close");
}

// A folder the NAS lists twice (once for each of two cluster nodes, say) is one candidate:
// picked twice, the run would pair the same NAS folder with two local folders.
TEST_F(AutoTestPairsTest, AFolderListedTwiceIsPairedOnce) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    PairsComeInStep();
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest1"), Entry(L"TelvaAutoTest1"),
                                           Entry(L"TelvaAutoTest2")};
    // The two entries now have the same name and path and differ only in this field, so a
    // comparison of whole entries would take them for two folders.
    m_connection.m_syncingFolderEntries[1].strSlaveID = L"2";
    ChoosePairs();
    // 3 wanted and none there yet: the list has three entries but two folders, so 1 more is asked
    // for.
    SetValues(Root(), L"3", L"1");
    const auto [text, title] =
        telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { EXPECT_EQ(Values().OnWizardNext(), -1); });
    EXPECT_NE(text.find(L"Please create 1 more shared folders for testing."), std::wstring::npos) << text;

    // With 2 wanted the two folders are enough. The run pairs each once, where a duplicate would
    // have put TelvaAutoTest1 in both places.
    SetValues(Root(), L"2", L"1");
    StartRun();
    UiDriver().AdvanceClock(1000);
    ASSERT_EQ(m_window.m_writtenPairs.size(), 2u);
    EXPECT_EQ(m_window.m_writtenPairs[0].first.strShareFolderPath, L"/TelvaAutoTest1");
    EXPECT_EQ(m_window.m_writtenPairs[1].first.strShareFolderPath, L"/TelvaAutoTest2");
}

// A wait longer than a timer can hold waits the longest a timer waits, not the remainder
// of its milliseconds wrapped round 32 bits (4294968 s would come back after 704 ms).
TEST_F(AutoTestPairsTest, AWaitBeyondTheTimersRangeIsNoShortWait) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    PairsComeInStep();
    m_connection.m_syncingFolderEntries = {Entry(L"TelvaAutoTest1"), Entry(L"TelvaAutoTest2")};
    ChoosePairs();
    // 4294968 s are 4294968000 ms, which is 704 more than 32 bits can count (4294967296).
    SetValues(Root(), L"2", L"4294968");
    StartRun();
    ASSERT_EQ(m_window.m_writtenPairs.size(), 1u);
    // A wait of 704 ms would have ended long before these 60 s, so the second pair would be there.
    UiDriver().AdvanceClock(60000);
    EXPECT_EQ(m_window.m_writtenPairs.size(), 1u) << "the next addition came early";
    EXPECT_EQ(RunText(IDC_AUTOTEST_COUNT), L"1/2");
    // Stops the run with its wait still pending, then closes the window, so that the second half
    // starts from a new wizard on the same connection.
    Press(IDCANCEL);
    m_wizard->DestroyWindow();

    m_connection.SetReady(true);
    Open();
    // The login run has waits of its own, one connected and one disconnected, and both are given
    // the same oversized value.
    StartLogin(L"2", L"4294968", L"4294968");
    ASSERT_EQ(Disconnects(), 1);
    Report(FALSE);
    UiDriver().AdvanceClock(60000);
    // The single request is the check after the drop. A second one would be the reconnect, asked
    // for after the wrapped 704 ms.
    EXPECT_EQ(m_connection.CheckRequests().size(), 1u) << "the reconnect came early";
}

} // namespace
