// The container's Next, Back, Finish and Cancel in the setup wizard, the preferences and the
// NAS settings: moving by the pages' answers, refusals that stop a command, and the two
// questions of leaving the wizard.
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakeSession.h"
#include "TelvaDebugLog.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"

#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using telvatest::FakePage;
using win32test::UiDriver;

class PageNavigationTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        m_mainPage.m_nDialogId = 575;
        m_container.m_MainPages.Add(TELVA_PAGE_MAIN, &m_mainPage);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_app.m_pMainWnd = &m_container;
        ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr));
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        telvatest::DropQuitMessages();
        ControlTest::TearDown();
    }
    FakePage* Page(int type) const { return dynamic_cast<FakePage*>(m_container.GetPage(type)); }
    int ActiveType() const {
        auto* page = dynamic_cast<FakePage*>(m_container.GetActivePage());
        return page ? page->m_nType : (m_container.GetActivePage() == &m_mainPage ? TELVA_PAGE_MAIN : -2);
    }
    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }
    // Answers the next message box once it runs, noting the texts it shows.
    void AnswerBox(int answer) {
        win32test::WhenIdle(GetCurrentThreadId(), [this, answer] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            ASSERT_FALSE(open.empty());
            m_boxTexts.clear();
            ::EnumChildWindows(
                open.back(),
                [](HWND child, LPARAM texts) {
                    reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(UiDriver::Text(child));
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&m_boxTexts));
            ::PostMessageW(open.back(), WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        });
    }
    bool BoxSaid(const std::wstring& text) const {
        for (const std::wstring& t : m_boxTexts)
            if (t == text)
                return true;
        return false;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakePageFactory m_factory;
    FakePage m_mainPage{TELVA_PAGE_MAIN, nullptr, m_factory};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
    std::vector<std::wstring> m_boxTexts;
};

TEST_F(PageNavigationTest, NextFollowsThePagesAnswersAndStaysOnTheLastPage) {
    m_container.CreateSetupPages();
    ASSERT_EQ(ActiveType(), 6);
    EXPECT_TRUE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 7) << "0: the next page of the wizard";

    Page(7)->m_nNextId = static_cast<int>(Page(12)->m_nDialogId);
    EXPECT_TRUE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 12) << "a dialog id";

    Page(12)->m_nNextId = -1;
    EXPECT_FALSE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 12);
    EXPECT_EQ(Logged(L"CTelvaPageDlg::DoWizardNext(result=-1)"), 1);

    Page(12)->m_nNextId = 4242;
    EXPECT_FALSE(m_container.DoWizardNext());
    EXPECT_EQ(Logged(L"CTelvaPageDlg::DoWizardNext GetPageByResourceID get null page"), 1);

    Page(12)->m_nNextId = 0;
    EXPECT_TRUE(m_container.DoWizardNext());
    EXPECT_TRUE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 13);
    EXPECT_FALSE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 13);
    EXPECT_EQ(Logged(L"CTelvaPageDlg::DoWizardNext the current page was the last page"), 1);
}

TEST_F(PageNavigationTest, BackShowsThePreviousPageAndTheFirstPageAgain) {
    m_container.CreateSetupPages();
    m_container.DoBack();
    EXPECT_EQ(ActiveType(), 6) << "the first page shows itself again";
    m_container.DoWizardNext();
    m_container.DoWizardNext();
    ASSERT_EQ(ActiveType(), 10);
    m_container.DoBack();
    EXPECT_EQ(ActiveType(), 7);
    Page(7)->m_nBackId = -1;
    m_container.DoBack();
    EXPECT_EQ(ActiveType(), 7);
    Page(7)->m_nBackId = static_cast<int>(Page(13)->m_nDialogId);
    m_container.DoBack();
    EXPECT_EQ(ActiveType(), 13);

    m_container.SetMainPage();
    m_container.DoBack();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN) << "Back only inside the wizard";
}

TEST_F(PageNavigationTest, CancelAsksToLeaveWithAnyConnectionAndToExitWithNone) {
    telvatest::FakeConnection unlinked;
    m_window.m_bAnyLinked = FALSE;
    m_window.m_connections = {&unlinked};
    m_container.CreateSetupPages();

    AnswerBox(IDNO);
    m_container.OnCancel();
    EXPECT_TRUE(BoxSaid(L"Are you sure you want to leave without adding a NAS?"));
    EXPECT_TRUE(m_container.m_bSetupWizardOpen) << "No keeps the wizard";

    Page(11)->m_bCancelAnswer = FALSE;
    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_TRUE(m_container.m_bSetupWizardOpen) << "a page refused";
    Page(11)->m_bCancelAnswer = TRUE;

    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
    EXPECT_TRUE(::IsWindow(m_container.m_hWnd));

    m_window.m_connections.clear();
    m_container.CreateSetupPages();
    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_TRUE(BoxSaid(L"Are you sure you want to exit Telva?"));
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(m_container.m_nModalResult, IDCANCEL) << "the program ends";
}

TEST_F(PageNavigationTest, CancelLeavesThePreferencesAndTheNasSettings) {
    m_container.CreateSetupPages();
    m_container.DoWizardNext();
    m_container.CreatePreferencePages(-1);
    m_container.OnCancel();
    EXPECT_FALSE(m_container.m_bPreferenceOpen);
    EXPECT_EQ(ActiveType(), 7) << "back to the wizard's page";
    EXPECT_EQ(UiDriver::Text(m_container.m_hWnd), L"Telva - Add NAS");

    telvatest::FakeConnection connection;
    m_window.m_connections = {&connection};
    AnswerBox(IDYES);
    m_container.OnCancel();
    m_container.CreateNASSettingPages(&connection);
    ASSERT_TRUE(m_container.m_bNASSettingOpen);
    m_container.OnCancel();
    EXPECT_FALSE(m_container.m_bNASSettingOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
}

TEST_F(PageNavigationTest, FinishAsksEveryMadePageAndStopsAtTheFirstRefusal) {
    m_container.CreateSetupPages();
    m_container.DoWizardNext();
    Page(7)->m_bFinishAnswer = FALSE;
    m_container.DoFinish();
    EXPECT_TRUE(m_container.m_bSetupWizardOpen) << "the pages stay";
    EXPECT_TRUE(m_window.m_titleMenuButtons.empty());

    Page(7)->m_bFinishAnswer = TRUE;
    Page(7)->m_bCanLeave = FALSE;
    m_container.DoFinish();
    EXPECT_TRUE(m_container.m_bSetupWizardOpen) << "the page shown refused to be left";

    Page(7)->m_bCanLeave = TRUE;
    m_container.DoFinish();
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
    EXPECT_EQ(m_window.m_titleMenuButtons, std::vector<BOOL>{TRUE});
}

} // namespace
