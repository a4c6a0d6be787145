// A connection's "Policy" page in the page container, on the shared fakes: what it shows of
// the connection (the conflict policies and the one held, the title, the thumbnail default
// of entry-level models, the special-character row, the lock of the conflict policy), Enter,
// a connection the main window does not know, the user-policy query with its wait dialog
// on the manual clock, and the filter dialog it opens.
#include "PolicySettingDlg.h"

#include "ConnectionLinkInfo.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakeSession.h"
#include "FilterByName.h"
#include "FilterSettingDlg.h"
#include "InitConfig1.h"
#include "PolicyResource.h"
#include "ScriptedShareManager.h"
#include "SettingsResource.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "Clock.h"
#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

using win32test::UiDriver;

// Fixture for the page in a real container window. SetUp makes that window the app's main window
// and gives the fake main window one known connection, whose sharing manager is scripted. Open()
// builds the pages through the container and returns the policy page, and the tests then read its
// controls by id. m_inQuery tells the test thread that the query's worker has started, and
// m_looking tells idle callbacks that the test still runs.
class PolicyPage : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // The factory has to be in place before a page is built. It is a member of the fixture, so
        // TearDown takes it out again before the member goes.
        TelvaSetPageFactory(&m_pages);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_app.m_pMainWnd = &m_container;
        ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr));
        m_container.SetWindowPos(nullptr, 0, 0, 1200, 900, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        m_nas.m_strDisplayName = L"NAS1";
        // The version decides the special-character row: the tests see it shown with 5.0.1 and
        // hidden with 5.0.0.
        m_nas.m_strSyncServiceVersion = L"5.0.1";
        m_nas.m_pShareManager = &m_manager;
        m_window.m_connections = {&m_nas};
    }
    void TearDown() override {
        *m_looking = false;
        // Cleared first, so the app holds no pointer to the container while that is being
        // destroyed.
        m_app.m_pMainWnd = nullptr;
        // TearDown also runs when an assertion in SetUp failed, and then there may be no window to
        // destroy.
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        TelvaSetPageFactory(nullptr);
        // The list holds a plain pointer to m_nas. Members go in reverse order of declaration, so
        // m_window outlives m_nas and must not keep it.
        m_window.m_connections.clear();
        // The tests share this thread's message queue, and a quit message left in it would meet
        // the next test.
        telvatest::DropQuitMessages();
        ControlTest::TearDown();
    }
    // The NAS settings of the connection, on the Policy tab.
    CPolicySettingDlg* Open(IConnectionService* connection = nullptr) {
        // Without an argument the page is built for m_nas, the connection the main window knows.
        m_container.CreateNASSettingPages(connection ? connection : &m_nas);
        // The Policy tab, as the main window passes its message on.
        m_container.SwitchNASSettingPage(0, TELVA_PAGE_NAS_POLICY);
        Pump();
        // Null if there is no such page or it is of another class, so callers check the result
        // before they use it.
        auto* p = dynamic_cast<CPolicySettingDlg*>(m_container.GetPage(TELVA_PAGE_NAS_POLICY));
        return p;
    }
    // Drains this thread's queue in up to 50 rounds and stops at the first round that finds
    // nothing. One posted message thus takes two rounds: one that handles it and one that sees the
    // queue empty. A WM_QUIT is taken like other messages and does not end the loop.
    static void Pump() {
        MSG msg{};
        for (int round = 0; round < 50; ++round) {
            bool any = false;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                any = true;
                // Windows get their chance to take a key before it is translated, as in the
                // program's own message loop.
                if (!AfxPreTranslateMessage(&msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            if (!any)
                return;
        }
    }
    static HWND Item(CWnd* page, int id) { return ::GetDlgItem(page->GetSafeHwnd(), id); }
    // Runs `step` with the wait dialog's text once "Waiting..." is up, looking again at each
    // idle of this thread (bounded, and never after the test): the thread may go idle before
    // the timer that shows it has run, on a loaded machine.
    void WhenWaiting(std::function<void(HWND)> step) {
        // The look is held by a shared pointer because it has to queue itself again after this
        // method has returned.
        auto look = std::make_shared<std::function<void()>>();
        // The function refers to itself weakly. A strong reference inside its own capture would be
        // a cycle that never frees it; the queued idle callback holds the strong one.
        std::weak_ptr<std::function<void()>> self = look;
        auto tries = std::make_shared<int>(0);
        *look = [step, self, tries, alive = m_looking] {
            // TearDown sets the flag to false. A look still queued then returns before it touches
            // the step, whose captures may be gone.
            if (!*alive)
                return;
            // The step runs at most once, since this branch returns without queuing another look.
            if (HWND text = UiDriver().FindText(L"Waiting...")) {
                step(text);
                return;
            }
            // The counter rises before it is compared, so there are at most 200 looks: after the
            // 200th it reads 200 and nothing more is queued.
            if (auto again = self.lock(); again && ++*tries < 200)
                win32test::WhenIdle(GetCurrentThreadId(), [again] { (*again)(); });
        };
        win32test::WhenIdle(GetCurrentThreadId(), [look] { (*look)(); });
    }
    // Waits (bounded, in real time: the clock may stand still) until the query's worker is in the sharing
    // manager.
    bool WaitForQuery() {
        // Sleeps without handling messages, so none of the page's timers or posted answers run on
        // this thread meanwhile. A test can rely on the page being as Open() left it.
        for (int i = 0; i < 2000 && m_inQuery.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_inQuery.load() != 0;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_nas;
    telvatest::ScriptedShareManager m_manager;
    telvatest::FakePageFactory m_fakes;
    // Declared after m_fakes, whose address it takes, and before the container, so both factories
    // outlive the container's pages.
    CTelvaPageFactory m_pages{&m_fakes};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
    // Atomic because the query's worker raises it while the test thread reads it.
    std::atomic<int> m_inQuery{0};
    // Shared, not a plain bool: an idle callback keeps its own reference and can still read the
    // flag after the fixture is gone.
    std::shared_ptr<bool> m_looking = std::make_shared<bool>(true);
};

// Stored policies 0 and 9 are shown as 1, while 2, 3 and 5 are shown as stored. A thumbnail value
// of -1 leaves the box to the model: "VLE-4 Bay" and "Box-20" come out ticked, "DS-416" does not.
// A value of 0 or 1 decides by itself, as "vle-1" with 0 shows.
TEST_F(PolicyPage, ItShowsTheConnectionsPoliciesAndTheRowsItsNasSupports) {
    struct Case {
        const char* what;
        int stored;
        int shownPolicy;
        int thumbnails;
        const wchar_t* model;
        bool ticked;
    } cases[] = {
        {"stored 0", 0, 1, -1, L"VLE-4 Bay", true},   {"stored 9", 9, 1, -1, L"DS-416", false},
        {"stored 3", 3, 3, -1, L"Box-20", true},      {"thumbnails chosen off", 5, 5, 0, L"vle-1", false},
        {"thumbnails chosen on", 2, 2, 1, L"", true},
    };
    // The order on screen, which is not the numbering of the policies: policy 5 is shown as one of
    // the positions 0 to 4. That is why the check below compares the selected text and not the
    // index.
    const std::vector<std::wstring> order = {
        L"Ask me for each file", L"Rename the files on the NAS", L"Rename the files on the computer",
        L"Replace the files on the NAS", L"Replace the files on the computer"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_nas.m_nasSettings.nConflictPolicy = c.stored;
        m_nas.m_nasSettings.nCreatePhotoThumbnail = c.thumbnails;
        m_nas.m_strNASModel = c.model;
        CPolicySettingDlg* page = Open();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(UiDriver::Items(Item(page, IDC_POLICY_CONFLICT)), order);
        EXPECT_EQ(page->GetChosenConflictPolicy(), c.shownPolicy);
        const int shown = UiDriver::Selection(Item(page, IDC_POLICY_CONFLICT));
        // With no selection the index would be negative, and the cast below would turn it into a
        // huge one.
        ASSERT_GE(shown, 0);
        EXPECT_EQ(UiDriver::Items(Item(page, IDC_POLICY_CONFLICT))[static_cast<size_t>(shown)],
                  TelvaLoadString(c.shownPolicy == 1   ? IDS_POLICY_RENAME_LOCAL
                                  : c.shownPolicy == 2 ? IDS_POLICY_RENAME_NAS
                                  : c.shownPolicy == 3 ? IDS_POLICY_REPLACE_NAS
                                                       : IDS_POLICY_ASK_EACH_FILE)
                      .GetString());
        EXPECT_EQ(UiDriver::Text(Item(page, IDC_SETTINGS_TITLE)), L"Settings (NAS1)");
        EXPECT_EQ(UiDriver::Checked(Item(page, IDC_POLICY_THUMBNAIL)),
                  c.ticked ? BST_CHECKED : BST_UNCHECKED);
        for (int id :
             {IDC_POLICY_SPECIAL_LABEL, IDC_POLICY_SPECIAL, IDC_POLICY_SPECIAL_HELP, IDC_POLICY_SPECIAL_LIST})
            EXPECT_TRUE(UiDriver::Visible(Item(page, id))) << id;
        EXPECT_TRUE(UiDriver::Enabled(Item(page, IDC_POLICY_CONFLICT)));
        // The next case changes the connection, and a new page has to read it. The page pointer is
        // not used after this.
        m_container.DestroyNASSettingPages();
    }
}

// The policy is greyed when the manager mode is on, no management password is in use and the
// permission for the conflict policy is 0. The second half changes just the password setting, so
// that alone accounts for the combo being enabled again.
TEST_F(PolicyPage, ANasWithoutSpecialCharactersHidesTheirRowAndALockedPolicyIsGreyed) {
    m_nas.m_strSyncServiceVersion = L"5.0.0";
    m_nas.m_configPermissions.nManagerMode = 1;
    m_nas.m_configPermissions.nUseManagerPassword = 0;
    m_nas.m_configPermissions.nConflictPolicy = 0;
    CPolicySettingDlg* page = Open();
    ASSERT_NE(page, nullptr);
    const RECT before = UiDriver::Rect(Item(page, IDC_POLICY_THUMBNAIL));
    for (int id :
         {IDC_POLICY_SPECIAL_LABEL, IDC_POLICY_SPECIAL, IDC_POLICY_SPECIAL_HELP, IDC_POLICY_SPECIAL_LIST})
        EXPECT_FALSE(UiDriver::Visible(Item(page, id))) << id;
    EXPECT_FALSE(UiDriver::Enabled(Item(page, IDC_POLICY_CONFLICT)));
    EXPECT_EQ(UiDriver::Rect(Item(page, IDC_POLICY_THUMBNAIL)).top, before.top) << "no other control moves";
    m_container.DestroyNASSettingPages();
    // With the management password the policy can be changed.
    m_nas.m_configPermissions.nUseManagerPassword = 1;
    page = Open();
    EXPECT_TRUE(UiDriver::Enabled(Item(page, IDC_POLICY_CONFLICT)));
}

TEST_F(PolicyPage, EnterDoesNothingAndAConnectionTheMainWindowDoesNotKnowShowsNothing) {
    m_nas.m_nasSettings.nSpecialCharFile = 1;
    m_nas.m_nasSettings.nCreatePhotoThumbnail = 1;
    CPolicySettingDlg* page = Open();
    ASSERT_NE(page, nullptr);
    // The click leaves an unsaved change behind. Without it the check for no saves would prove
    // little, as there would be nothing to save.
    UiDriver().Click(Item(page, IDC_POLICY_THUMBNAIL));
    Pump();
    EXPECT_TRUE(m_container.m_bSettingsChanged);
    for (int id : {IDC_POLICY_CONFLICT, IDC_SETTINGS_OK, IDC_SETTINGS_APPLY})
        UiDriver().PressKey(Item(page, id), VK_RETURN);
    Pump();
    EXPECT_TRUE(m_nas.NasSettingsSaves().empty()) << "no Apply, no OK";
    EXPECT_EQ(m_container.GetPage(TELVA_PAGE_NAS_POLICY), page) << "the pages stay";
    m_container.DestroyNASSettingPages();

    // This connection is not in the main window's list. Both options are on in its own settings,
    // so the unticked boxes below show that its values were not taken.
    telvatest::FakeConnection stranger;
    stranger.m_strDisplayName = L"Gone";
    stranger.m_nasSettings.nSpecialCharFile = 1;
    stranger.m_nasSettings.nCreatePhotoThumbnail = 1;
    page = Open(&stranger);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(UiDriver::Text(Item(page, IDC_SETTINGS_TITLE)), L"Settings ()");
    EXPECT_EQ(UiDriver::Checked(Item(page, IDC_POLICY_THUMBNAIL)), BST_UNCHECKED);
    EXPECT_EQ(UiDriver::Checked(Item(page, IDC_POLICY_SPECIAL)), BST_UNCHECKED);
    EXPECT_FALSE(UiDriver::Enabled(Item(page, IDC_POLICY_SPECIAL_LIST)));
    EXPECT_EQ(UiDriver::Selection(Item(page, IDC_POLICY_CONFLICT)), 0) << "the first entry";
    // The filter button does nothing for it.
    const size_t open = m_window.OpenDialogs().size();
    UiDriver().Click(Item(page, IDC_POLICY_FILTER));
    EXPECT_EQ(m_window.OpenDialogs().size(), open);
}

TEST_F(PolicyPage, AQuickAnswerSelectsTheNasPolicyWithoutAWaitAndCountsAsNoChange) {
    // The manual clock is set before the page opens, so that the query and the timer of its wait
    // dialog both start on it.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    m_manager.m_nPolicy = 32;
    m_manager.m_onUserPolicy = [this](LONG*) {
        ++m_inQuery;
        ::Sleep(300);
        return 0;
    };
    CPolicySettingDlg* page = Open();
    ASSERT_NE(page, nullptr);
    HWND sharing = Item(page, IDC_POLICY_SHARING);
    EXPECT_FALSE(UiDriver::Enabled(sharing)) << "until the NAS answers";
    // The worker has to be in the callback before the clock moves, or the advance would not count
    // towards its sleep of 300 ms.
    ASSERT_TRUE(WaitForQuery());
    const size_t open = m_window.OpenDialogs().size();
    UiDriver().AdvanceClock(300);
    // The worker finishes on its own thread in its own time, and the page takes the answer on this
    // one. Hence the real pauses between the pumps.
    for (int i = 0; i < 200 && !UiDriver::Enabled(sharing); ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(UiDriver::Enabled(sharing));
    EXPECT_EQ(UiDriver::Items(sharing)[static_cast<size_t>(UiDriver::Selection(sharing))],
              L"Always reject sharing");
    EXPECT_FALSE(UiDriver::Enabled(Item(page, IDC_SETTINGS_APPLY))) << "the NAS's own value is no change";
    // The clock now stands 1300 ms after the page opened, past the 1000 ms at which a slow query
    // shows its dialog. A timer left running would show it here.
    UiDriver().AdvanceClock(1000);
    Pump();
    EXPECT_EQ(UiDriver().FindText(L"Waiting..."), nullptr) << "no wait dialog after the answer";
    EXPECT_EQ(m_window.OpenDialogs().size(), open);
    // A save of another change sends no sharing policy (the save waits on the real clock).
    win32test::SetClockMode(win32test::ClockMode::Real());
    UiDriver().Click(Item(page, IDC_POLICY_THUMBNAIL));
    m_container.DoNext();
    const auto saves = m_nas.NasSettingsSaves();
    ASSERT_EQ(saves.size(), 1u);
    // -1 stands for no sharing policy in the save, although the combo shows the value that came
    // from the NAS.
    EXPECT_EQ(saves[0].sharingPolicy, -1);
}

TEST_F(PolicyPage, ASlowAnswerShowsWaitingAfterASecondAndItsCancelReachesTheSharingManager) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<LONG> cancelSeen{0};
    m_manager.m_nPolicy = 64;
    m_manager.m_onUserPolicy = [&](LONG* cancel) {
        ++m_inQuery;
        // Looks at the cancel flag every 50 ms for up to 1500 ms, so without a cancel the query
        // would outlast the one-second limit by half a second.
        for (int waited = 0; waited < 1500; waited += 50) {
            if (cancel && *cancel) {
                cancelSeen = *cancel;
                return 1235;
            }
            ::Sleep(50);
        }
        return 0;
    };
    CPolicySettingDlg* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForQuery());
    // 950 ms and the 50 ms further down make exactly 1000, which pins the moment the dialog
    // appears from both sides.
    UiDriver().AdvanceClock(950);
    Pump();
    EXPECT_EQ(UiDriver().FindText(L"Waiting..."), nullptr) << "not before a second";
    bool shown = false;
    // Queued before the clock moves, because the dialog comes up and waits on this same thread,
    // which could not queue the step by then.
    WhenWaiting([&](HWND text) {
        shown = true;
        // The text is a child of the wait dialog, so its parent is the window with the Cancel
        // button.
        if (HWND wait = ::GetParent(text))
            UiDriver().Click(::GetDlgItem(wait, IDCANCEL));
    });
    UiDriver().AdvanceClock(50);
    Pump();
    EXPECT_TRUE(shown) << "the wait dialog at 1000 ms";
    // The worker sees the flag only when its current 50 ms sleep ends, so each round moves the
    // clock by one such step.
    for (int i = 0; i < 200 && cancelSeen.load() == 0; ++i) {
        UiDriver().AdvanceClock(50);
        Pump();
    }
    EXPECT_EQ(cancelSeen.load(), 1) << "the cancel flag reached the sharing manager";
    win32test::SetClockMode(win32test::ClockMode::Real());
    // Leaves time for a late answer to arrive before the combo is checked: after a cancel it has
    // to stay disabled.
    for (int i = 0; i < 100; ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HWND sharing = Item(page, IDC_POLICY_SHARING);
    EXPECT_FALSE(UiDriver::Enabled(sharing));
    EXPECT_EQ(UiDriver::Items(sharing)[static_cast<size_t>(UiDriver::Selection(sharing))],
              L"Notify me after sharing occurs");
}

// The pages go while "Waiting..." is up (another connection's settings opened from the tray,
// the program's end): the wait ends with them, nothing after it reaches the deleted page, and
// the worker that outlives the page's wait drops its late answer.
TEST_F(PolicyPage, PagesThatGoWhileTheQueryWaitsLeaveNothingBehindThem) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<bool> release{false}, answered{false};
    m_manager.m_nPolicy = 32;
    // A NAS that keeps the request, whatever the cancel flag says, past the page's wait.
    m_manager.m_onUserPolicy = [&](LONG*) {
        ++m_inQuery;
        // Ends by itself after 20000 rounds, so a test that fails before the release does not
        // leave the worker running for good.
        for (int i = 0; i < 20000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answered = true;
        return 0;
    };
    CPolicySettingDlg* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForQuery());
    bool shown = false;
    WhenWaiting([&](HWND) {
        shown = true;
        // Real time before the pages go: this thread cannot advance a manual clock while it is
        // inside their destruction.
        win32test::SetClockMode(win32test::ClockMode::Real());
        m_container.DestroyNASSettingPages();
    });
    UiDriver().AdvanceClock(1000);
    Pump();
    win32test::SetClockMode(win32test::ClockMode::Real());
    EXPECT_TRUE(shown);
    EXPECT_EQ(m_container.GetPage(TELVA_PAGE_NAS_POLICY), nullptr);
    EXPECT_EQ(UiDriver().FindText(L"Waiting..."), nullptr);
    release = true;
    // The callback uses this test's local variables by reference, so the test must not end before
    // it is through with them.
    for (int i = 0; i < 5000 && !answered.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(answered.load());
    // Gives the late answer time to be delivered, if anything still delivers it, while the page is
    // already gone.
    for (int i = 0; i < 50; ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
}

TEST_F(PolicyPage, FilterSettingsOpensTheFilterDialogWithTheConnectionsPatterns) {
    m_nas.m_nasSettings.strFileFilterPolicy = L"*.tmp\t~*";
    CPolicySettingDlg* page = Open();
    ASSERT_NE(page, nullptr);
    bool seen = false;
    // Queued before the click, since the click does not return until the filter dialog has ended.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        for (HWND h : m_window.OpenDialogs()) {
            // Other windows may be in the list of open dialogs, so the class picks the right one.
            auto* dialog = dynamic_cast<CFilterSettingDlg*>(CWnd::FromHandle(h));
            if (!dialog)
                continue;
            seen = true;
            EXPECT_EQ(dialog->m_pConnection, &m_nas);
            ASSERT_EQ(dialog->m_Pages.size(), 2u);
            auto* names = dynamic_cast<CFilterByName*>(dialog->m_Pages[0]);
            ASSERT_NE(names, nullptr);
            EXPECT_EQ(names->m_strFilterText, L"*.tmp\t~*");
            EXPECT_NE(dynamic_cast<CFilterByType*>(dialog->m_Pages[1]), nullptr);
            EXPECT_EQ(dialog->m_nByNameIndex, 0);
            EXPECT_EQ(dialog->m_nByTypeIndex, 1);
            // The dialog counts as one open box while it runs, and the count is back at 0 after it
            // ends.
            EXPECT_EQ(m_window.GetOpenBoxCount(), 1);
            dialog->EndDialog(IDCANCEL);
        }
    });
    UiDriver().Click(Item(page, IDC_POLICY_FILTER));
    EXPECT_TRUE(seen);
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
}

} // namespace
