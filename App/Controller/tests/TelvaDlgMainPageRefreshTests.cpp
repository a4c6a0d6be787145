// The main page's refreshes the sessions ask the controller for: the look at one
// connection's sync-error mark, and timer 9 while the page asks for refreshes; asked from
// another thread, both are carried to the window's thread.
#include "FakePairsFixture.h"

#include "FakePromptDialogs.h"
#include "TelvaMain.h"
#include "TelvaResource.h"

#include "UserTestHooks.h"

#include <thread>

namespace configtest {
namespace {

class MainPageRefreshTest : public FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        CreateWindow();
        m_a = AddConnection(1);
        m_b = AddConnection(2);
        m_window->m_connections = {m_a, m_b};
        m_main.m_pDialogs = &m_dialogs;
    }
    void TearDown() override {
        if (m_main.GetSafeHwnd())
            m_main.DestroyWindow();
        m_dlg->m_MainPages.RemoveAll();
        FakePairsTest::TearDown();
    }
    void OpenMainPage() {
        m_dlg->m_MainPages.Add(TELVA_PAGE_MAIN, &m_main);
        ASSERT_TRUE(m_main.Create(IDD_TELVA_MAIN, m_dlg.get()));
        m_main.SendMessage(WM_TELVA_MAIN_REBUILD);
        Drain();
        ASSERT_EQ(m_main.CurrentValidConnection(), m_a);
    }
    // The 2153 messages posted to the main page since the last look (taken away).
    int MarkRefreshes() {
        MSG msg;
        int count = m_nTaken;
        m_nTaken = 0;
        while (PeekMessageW(&msg, m_main.GetSafeHwnd(), WM_TELVA_MAIN_SYNC_ERROR_ICON,
                            WM_TELVA_MAIN_SYNC_ERROR_ICON, PM_REMOVE))
            ++count;
        return count;
    }
    // Runs the window's messages other than the page's 2153, which the test counts.
    void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TELVA_MAIN_SYNC_ERROR_ICON && msg.hwnd == m_main.GetSafeHwnd())
                ++m_nTaken;
            else
                DispatchMessageW(&msg);
        }
    }
    LONGLONG Timer9() {
        return win32test::WindowTimerPeriodMs(m_dlg->GetSafeHwnd(), TELVA_TIMER_PAGE_REFRESH);
    }

    telvatest::FakeConnection *m_a = nullptr, *m_b = nullptr;
    telvatest::FakePromptDialogs m_dialogs;
    CTelvaMain m_main;
    int m_nTaken = 0;
};

TEST_F(MainPageRefreshTest, TheMarkIsLookedAtOnlyForTheCurrentConnectionWhenItsStateDiffers) {
    // Without a main page nothing is posted.
    m_dlg->RefreshMainPageForConnection(1, 1);
    OpenMainPage();
    MarkRefreshes();
    struct Case {
        UINT id;
        int flag;
        int icon;
        int posted;
    };
    const Case cases[] = {
        {1, 1, 833, 1}, // the current connection, not marked, a view change: looked at
        {1, 0, 833, 0}, // not marked and told so: nothing
        {1, 1, IDI_MAIN_SYNC_ERRORS_FOUND, 0},
        {1, 0, IDI_MAIN_SYNC_ERRORS_FOUND, 1},
        {2, 1, 833, 0}, // another connection than the page's
        {3, 1, 833, 0}, // no such connection
    };
    for (const Case& c : cases) {
        m_main.m_nSyncErrorIcon = c.icon;
        m_dlg->RefreshMainPageForConnection(c.id, c.flag);
        EXPECT_EQ(MarkRefreshes(), c.posted) << c.id << " " << c.flag << " " << c.icon;
    }
    // From a session's thread: carried to the window's thread, then looked at there.
    m_main.m_nSyncErrorIcon = 833;
    std::thread session([&] { m_dlg->GetServices()->RefreshMainPageForConnection(1, 1); });
    session.join();
    EXPECT_EQ(MarkRefreshes(), 0);
    Drain();
    EXPECT_EQ(MarkRefreshes(), 1);
}

TEST_F(MainPageRefreshTest, TimerNineIsArmedOnlyWhileTheMainPageAsksForRefreshes) {
    m_dlg->StartMainPageRefreshTimer();
    EXPECT_EQ(Timer9(), -1) << "no main page";
    OpenMainPage();
    m_dlg->StartMainPageRefreshTimer();
    EXPECT_EQ(Timer9(), -1) << "the page asks for none";
    m_main.m_bRefreshAsked = TRUE;
    std::thread session([&] { m_dlg->GetServices()->StartMainPageRefreshTimer(); });
    session.join();
    EXPECT_EQ(Timer9(), -1) << "a timer is armed on the window's thread";
    Drain();
    EXPECT_EQ(Timer9(), 2000);
    m_dlg->KillTimer(TELVA_TIMER_PAGE_REFRESH);
    m_dlg->StartMainPageRefreshTimer();
    EXPECT_EQ(Timer9(), 2000);
}

} // namespace
} // namespace configtest
