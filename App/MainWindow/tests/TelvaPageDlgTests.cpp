// The page container: the main page shown at start with the button row hidden, the
// button row and the page area at the screen's scale, the four modes and their titles, the
// preference page shown first, tab switches, pages that refuse to be left, look-ups, and
// the pages' lifetime (made by the factory, deleted with their windows), and Next, Back,
// Finish and Cancel with the questions of leaving the setup wizard.
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakePromptDialogs.h"
#include "FakeSession.h"
#include "TelvaDebugLog.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"

#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using telvatest::FakePage;
using win32test::UiDriver;

// Drives a real CTelvaPageDlg whose surroundings are fakes: FakeMainWindow records what the
// container asks of the program, FakePageFactory makes the pages and keeps a journal of their
// calls. The main page is a member of the fixture and not a factory page, so m_factory.m_made and
// m_nAlive don't count it. Each test starts with the container created and the main page already
// active.
class PageContainerTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_mainPage.m_nDialogId = 575;
        // The main page and the anchor id must be in place before Create, because creating the
        // dialog already lays out and shows the main page; the first test finds it active without
        // any further call.
        m_container.m_MainPages.Add(TELVA_PAGE_MAIN, &m_mainPage);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_app.m_pMainWnd = &m_container;
        ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr));
    }
    void TearDown() override {
        // The application must not keep a pointer to a container that is about to be destroyed.
        m_app.m_pMainWnd = nullptr;
        // A test may have destroyed the container itself, as
        // PagesGoWithTheirWindowsWhateverTheyAnswer does, so the window is destroyed here only if
        // it still exists.
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        // A WM_QUIT left in the thread's queue would end the first message loop of the next test,
        // for example that of a modal box.
        telvatest::DropQuitMessages();
        ControlTest::TearDown();
    }

    // Shown within the container, which itself stays hidden here.
    static bool Shown(HWND h) { return (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }
    std::wstring Title() const { return UiDriver::Text(m_container.m_hWnd); }
    // The name the active page shows ("Proxy", "Page 6"...), empty when none is active.
    std::wstring Active() const {
        CTelvaPage* page = m_container.GetActivePage();
        return page ? UiDriver::Text(page->m_hWnd) : std::wstring();
    }
    // Gives the child's rectangle in the container's client coordinates, so that the expected
    // places can be worked out without knowing where the container lies on the screen.
    CRect InContainer(HWND child) const {
        CRect rc;
        ::GetWindowRect(child, &rc);
        m_container.ScreenToClient(&rc);
        return rc;
    }
    // Gives null when no page of that type has been made. Most callers use the result at once, so
    // the pages in question have to be created first.
    FakePage* Page(int type) const { return dynamic_cast<FakePage*>(m_container.GetPage(type)); }
    // Looks for the note posted to the main page's window and takes it off the queue. Each posting
    // therefore answers true once, and a second true needs a second showing.
    bool MainPageShownNoteWaits() const {
        MSG msg;
        return PeekMessageW(&msg, m_mainPage.m_hWnd, WM_TELVA_MAIN_PAGE_SHOWN, WM_TELVA_MAIN_PAGE_SHOWN,
                            PM_REMOVE) != FALSE;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakePageFactory m_factory;
    // Declared after m_factory, which its constructor takes, and before m_container. Members go in
    // reverse order, so the container is destroyed before the page it points to, and the page
    // before the factory.
    FakePage m_mainPage{TELVA_PAGE_MAIN, nullptr, m_factory};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
};

// SetUp alone has to produce the first half of these results. The second half calls SetMainPage
// with the main page already active, which has to run the whole cycle of asking, hiding and
// showing and not return early.
TEST_F(PageContainerTest, TheMainPageIsShownTitledAndToldWithTheButtonRowHidden) {
    EXPECT_EQ(m_container.GetActivePage(), &m_mainPage);
    EXPECT_TRUE(Shown(m_mainPage.m_hWnd));
    EXPECT_EQ(Title(), L"Telva - Main Page");
    // Takes the first note off the queue, so the same check at the end of the test can only be met
    // by a note from the second showing.
    EXPECT_TRUE(MainPageShownNoteWaits());
    EXPECT_EQ(m_window.m_quickStartCalls, std::vector<BOOL>{TRUE});
    for (int id : {IDC_CONTAINER_CANCEL, IDC_CONTAINER_APPLY, IDC_CONTAINER_BACK, IDC_CONTAINER_OK,
                   IDC_CONTAINER_FINISH})
        EXPECT_FALSE(Shown(::GetDlgItem(m_container.m_hWnd, id))) << id;
    // This style lets the dialog manager carry the Tab key from the container into the controls of
    // the child page.
    EXPECT_TRUE(m_container.GetExStyle() & WS_EX_CONTROLPARENT);

    // Shown again: the page that is shown is asked, hidden and shown again; with the
    // quick-start flag set the guide is not started.
    m_window.m_bQuickStartFlag = TRUE;
    m_factory.m_journal.clear();
    m_container.SetMainPage();
    EXPECT_EQ(m_factory.Of("CanLeavePage").size(), 1u);
    EXPECT_EQ(m_factory.Of("OnPageActivated"), std::vector<int>{TELVA_PAGE_MAIN});
    EXPECT_EQ(m_window.m_quickStartCalls.size(), 1u);
    EXPECT_TRUE(MainPageShownNoteWaits());
}

// LayoutButtons works from the window's right and bottom edges, then places each button from its
// neighbour: Cancel first, Apply left of it, Back left of Apply. Finish shares Cancel's place and
// OK shares Back's, as the two of a pair belong to different modes.
TEST_F(PageContainerTest, TheButtonRowAndThePagesFollowTheWindowAndTheScale) {
    for (double s : {1.0, 1.5, 1.75}) {
        Scale(s);
        m_container.LayoutButtons();
        // This is the whole window, frame included, moved into client coordinates, not the client
        // rectangle. The margins are measured from these edges.
        CRect window;
        m_container.GetWindowRect(&window);
        m_container.ScreenToClient(&window);
        auto rect = [this](int id) { return InContainer(::GetDlgItem(m_container.m_hWnd, id)); };
        const CRect cancel = rect(IDC_CONTAINER_CANCEL), apply = rect(IDC_CONTAINER_APPLY),
                    back = rect(IDC_CONTAINER_BACK);
        // The product is subtracted as a double and cut afterwards, so the order of rounding
        // matters. With the right edge at 800 and a scale of 1.5, 800 - 52.5 is 747.5 and the
        // button ends at 747; rounding the margin first could give 748.
        EXPECT_EQ(cancel.right, static_cast<int>(window.right - 35 * s)) << s;
        EXPECT_EQ(cancel.bottom, static_cast<int>(window.bottom - 25 * s)) << s;
        EXPECT_EQ(rect(IDC_CONTAINER_FINISH), cancel) << s;
        EXPECT_EQ(apply.right, static_cast<int>(cancel.left - 8 * s)) << s;
        EXPECT_EQ(apply.top, cancel.top) << s;
        EXPECT_EQ(apply.Height(), cancel.Height()) << s;
        EXPECT_EQ(back.right, static_cast<int>(apply.left - 8 * s)) << s;
        EXPECT_EQ(back.bottom, static_cast<int>(window.bottom - 25 * s)) << s;
        EXPECT_EQ(rect(IDC_CONTAINER_OK), back) << s;
    }

    // The page area starts one pixel right of the title strip and below it and ends a
    // pixel inside the main window; a page takes it less two pixels each side and two below.
    const CRect strip = InContainer(::GetDlgItem(m_container.m_hWnd, IDC_TITLE_STRIP));
    CRect window;
    m_container.GetWindowRect(&window);
    m_container.ScreenToClient(&window);
    // These small margins are plain pixels and don't grow with the scale. With a strip from left 0
    // to bottom 40 and a window ending at 800 by 600, the area is (1, 40, 799, 599) and the page
    // lands at (3, 40, 797, 597); its top is not moved in.
    const CRect area(strip.left + 1, strip.bottom, window.right - 1, window.bottom - 1);
    const CRect placed(area.left + 2, area.top, area.right - 2, area.bottom - 2);
    EXPECT_EQ(InContainer(m_mainPage.m_hWnd), placed);
    // The page is told the full area, while its window takes the reduced one; the two must not be
    // mixed up.
    EXPECT_EQ(CRect(m_mainPage.m_rcPage), area);
    // A page shown again after another one keeps that place.
    m_container.CreatePreferencePages(-1);
    EXPECT_EQ(InContainer(m_container.GetActivePage()->m_hWnd), placed);
    m_container.DestroyPreferencePages();
    m_container.SetMainPage();
    EXPECT_EQ(InContainer(m_mainPage.m_hWnd), placed);
}

// Wizard and preferences have separate page lists and open flags, so the preferences can come and
// go without touching the wizard's eight pages or the page to return to.
TEST_F(PageContainerTest, TheSetupWizardIsMadeOnceAndThePreferencesOpenOverIt) {
    m_container.CreateSetupPages();
    // The wizard's order is not the order of the type numbers. Next and Back with the answer 0
    // walk this list, so 10 follows 7 and 8 follows 11, and the later navigation tests rest on it.
    EXPECT_EQ(m_factory.m_made, (std::vector<int>{6, 7, 10, 11, 8, 12, 9, 13}));
    EXPECT_EQ(Title(), L"Telva - Add NAS");
    EXPECT_TRUE(m_container.m_bSetupWizardOpen);
    CTelvaPage* first = m_container.GetSetupConfigPage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_nDialogId, 319u);
    EXPECT_EQ(m_container.GetActivePage(), first);
    EXPECT_EQ(m_container.m_pReturnPage, first);
    EXPECT_FALSE(Shown(m_mainPage.m_hWnd));

    m_container.CreateSetupPages();
    EXPECT_EQ(m_factory.m_made.size(), 8u) << "nothing changes while the wizard is open";
    EXPECT_EQ(m_container.GetSetupConfigPage(), first);

    m_container.CreatePreferencePages(-1);
    EXPECT_EQ(Title(), L"Telva - Settings");
    // Opening the preferences hides the wizard's page but leaves it as the return page, which is
    // how OK and Cancel find their way back to it.
    EXPECT_EQ(m_container.m_pReturnPage, first);
    m_container.DestroyPreferencePages();
    EXPECT_FALSE(m_container.m_bPreferenceOpen);
    EXPECT_EQ(m_container.m_nPreferenceIndex, -1);

    // After the wizard ended, eight fresh pages.
    m_container.DestroySetupPages();
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    // The return page belonged to the wizard and is deleted with it, so the pointer has to be
    // cleared or the next return would go to a freed page.
    EXPECT_EQ(m_container.m_pReturnPage, nullptr);
    m_container.CreateSetupPages();
    // The count runs over the whole test: eight wizard pages, four preference pages and eight
    // wizard pages again make 20.
    EXPECT_EQ(m_factory.m_made.size(), 20u);
    EXPECT_NE(m_container.GetSetupConfigPage(), nullptr);
}

// Both settings pages receive the same connection, and the switch accepts no page type but those
// two.
TEST_F(PageContainerTest, TheNasSettingsEditTheirConnection) {
    telvatest::FakeConnection connection;
    // Without a connection there is nothing to edit, so no page is made at all.
    m_container.CreateNASSettingPages(nullptr);
    EXPECT_TRUE(m_factory.m_made.empty());
    m_container.CreateNASSettingPages(&connection);
    EXPECT_EQ(m_factory.m_made, (std::vector<int>{TELVA_PAGE_NAS_MODE, TELVA_PAGE_NAS_POLICY}));
    EXPECT_EQ(Title(), L"Telva - NAS Settings");
    EXPECT_EQ(Active(), L"Sync");
    EXPECT_EQ(Page(TELVA_PAGE_NAS_MODE)->m_pConnection, &connection);
    EXPECT_EQ(Page(TELVA_PAGE_NAS_POLICY)->m_pConnection, &connection);
    EXPECT_EQ(Page(TELVA_PAGE_NAS_POLICY)->m_nDialogId, 171u);

    m_container.SwitchNASSettingPage(0, TELVA_PAGE_NAS_POLICY);
    EXPECT_EQ(Active(), L"Policy");
    m_container.SwitchNASSettingPage(0, 5); // no such page
    // This type exists, but among the preferences; the NAS settings must ignore it just like a
    // number that no page has.
    m_container.SwitchNASSettingPage(0, TELVA_PAGE_PROXY);
    EXPECT_EQ(Active(), L"Policy");
}

// An explicit preference page type wins over the remembered index; anything else falls back to the
// index, and an index outside 0 to 3 falls back to 0.
TEST_F(PageContainerTest, ThePreferencePageShownFirstAndTheTabSwitches) {
    // Switching is ignored while the preferences are closed.
    m_container.SwitchPreferencePage(0, TELVA_PAGE_PERSONAL);
    EXPECT_EQ(m_container.GetActivePage(), &m_mainPage);

    struct Case {
        int argument;   // the page type asked, or -1
        int remembered; // the main window's first preference page
        const wchar_t* shown;
        int index;
    };
    // The last row asks for type 17 - 10 = 7, which is a wizard page, so the remembered index 1
    // decides and Personal is shown. In the row before it the remembered 0 is ignored, because the
    // type asked for is a preference page with index 3.
    for (const Case c : {Case{-1, 2, L"Advanced", 2}, Case{-1, 7, L"Proxy", 0}, Case{-1, -1, L"Proxy", 0},
                         Case{TELVA_PAGE_FREE_UP_SPACE, 0, L"Free up space", 3},
                         Case{TELVA_PAGE_ADVANCED - 10, 1, L"Personal", 1}}) {
        m_window.m_nFirstPreferencePage = c.remembered;
        m_container.CreatePreferencePages(c.argument);
        EXPECT_EQ(Active(), c.shown) << c.argument << " " << c.remembered;
        EXPECT_EQ(m_container.m_nPreferenceIndex, c.index) << c.argument << " " << c.remembered;
        EXPECT_TRUE(m_container.m_bPreferenceOpen);
        // CreatePreferencePages does nothing while the preferences are open, so without this every
        // later row would still see the first row's page.
        m_container.DestroyPreferencePages();
    }

    m_container.CreatePreferencePages(TELVA_PAGE_PROXY);
    m_container.m_bSettingsChanged = TRUE;
    m_container.CreatePreferencePages(TELVA_PAGE_ADVANCED);
    EXPECT_EQ(Active(), L"Proxy") << "nothing happens while the preferences are open";
    EXPECT_TRUE(m_container.m_bSettingsChanged);
    // 14 and 19 are the numbers just outside the preference types 15 to 18; the third is a real
    // page type of another mode.
    for (int outside : {14, 19, TELVA_PAGE_SETUP_FIRST}) {
        m_container.SwitchPreferencePage(0, outside);
        EXPECT_EQ(Active(), L"Proxy") << outside;
    }
    m_container.SwitchPreferencePage(0, TELVA_PAGE_PERSONAL);
    EXPECT_EQ(Active(), L"Personal");
    EXPECT_EQ(m_container.m_nPreferenceIndex, 1);
    EXPECT_FALSE(Shown(Page(TELVA_PAGE_PROXY)->m_hWnd));
}

// CanLeavePage is asked before anything is hidden. A refusal therefore leaves the active page, the
// title and the open flags as they were, whichever mode was asked for.
TEST_F(PageContainerTest, APageThatRefusesToBeLeftBlocksEveryChange) {
    m_mainPage.m_bCanLeave = FALSE;
    EXPECT_FALSE(m_container.ActivatePage(&m_mainPage)) << "even the page itself";
    EXPECT_FALSE(m_container.DeactivateActivePage());

    m_container.CreateSetupPages();
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    m_container.CreatePreferencePages(-1);
    EXPECT_FALSE(m_container.m_bPreferenceOpen);
    telvatest::FakeConnection connection;
    m_container.CreateNASSettingPages(&connection);
    EXPECT_FALSE(m_container.m_bNASSettingOpen);
    // The pages are made before the old page is asked, so a refusal leaves them in the list
    // without a mode being open. A later opening has to cope with pages that already exist.
    EXPECT_NE(Page(TELVA_PAGE_NAS_MODE), nullptr) << "the new pages wait, made but hidden";
    EXPECT_EQ(m_container.GetActivePage(), &m_mainPage);
    EXPECT_EQ(Title(), L"Telva - Main Page");

    // A refusing settings page keeps its tab.
    m_mainPage.m_bCanLeave = TRUE;
    // The refused opening above may have left preference pages behind; they are dropped so that
    // the next opening starts from an empty list.
    m_container.DestroyPreferencePages();
    m_container.CreatePreferencePages(TELVA_PAGE_PROXY);
    Page(TELVA_PAGE_PROXY)->m_bCanLeave = FALSE;
    m_container.SwitchPreferencePage(0, TELVA_PAGE_ADVANCED);
    EXPECT_EQ(Active(), L"Proxy");
    // The index must stay with the page still shown and not move to 2, since it is saved later as
    // the preference page to show first.
    EXPECT_EQ(m_container.m_nPreferenceIndex, 0);
}

// GetPage by type searches the preference pages too, while the look-up by dialog id covers the
// main page and the wizard's pages. An answer from Next or Back can therefore not lead into the
// preferences.
TEST_F(PageContainerTest, LookUpsByTypeAndByDialogId) {
    m_container.CreateSetupPages();
    m_container.CreatePreferencePages(-1);
    EXPECT_EQ(m_container.GetMainPage(), &m_mainPage);
    EXPECT_EQ(m_container.GetPageByResourceID(575), &m_mainPage);
    EXPECT_EQ(m_container.GetPageByResourceID(853), m_container.GetPage(TELVA_PAGE_SETUP_2AUTH_PASSWORD));
    ASSERT_NE(m_container.GetPage(TELVA_PAGE_PROXY), nullptr);
    EXPECT_EQ(m_container.GetPage(TELVA_PAGE_PROXY)->m_nDialogId, 425u);
    EXPECT_EQ(m_container.GetPageByResourceID(425), nullptr) << "the preference pages are not searched";
    EXPECT_EQ(m_container.GetPage(2), nullptr);
    EXPECT_EQ(m_container.GetPage(14), nullptr);
}

// Destroying a set of pages is not a page change: nobody is asked, and a refusing page goes like
// the others. The test then follows ownership through failed creations up to the end of the
// container.
TEST_F(PageContainerTest, PagesGoWithTheirWindowsWhateverTheyAnswer) {
    m_container.CreateSetupPages();
    CTelvaPage* first = m_container.GetSetupConfigPage();
    ASSERT_TRUE(first && first->GetSafeHwnd());
    static_cast<FakePage*>(first)->m_bCanLeave = FALSE;
    m_factory.m_journal.clear();
    m_container.DestroySetupPages();
    // A page gets its window when it is first activated. Only the first page has been shown, so it
    // alone hears OnPageDestroy, while all eight objects are deleted in list order.
    EXPECT_EQ(m_factory.Of("OnPageDestroy"), std::vector<int>{TELVA_PAGE_SETUP_FIRST});
    EXPECT_EQ(m_factory.Of("deleted"), (std::vector<int>{6, 7, 10, 11, 8, 12, 9, 13}));
    // Each journal entry notes whether the page's window was alive at that moment. Deleting the
    // object first would leave a window whose messages go to freed memory.
    for (const auto& e : m_factory.m_journal)
        EXPECT_TRUE(e.what != "deleted" || !e.windowAlive) << e.pageType << " deleted with its window";
    EXPECT_EQ(m_factory.m_nAlive, 0) << "the main page, which the start-up owns, is no factory page";

    // A page that cannot be made: the ones made go too.
    m_factory.m_failTypes = {TELVA_PAGE_SETUP_TWO_STEP};
    m_container.CreateSetupPages();
    // A wizard with a gap in its order is not kept: when one page fails, the list is emptied and
    // the wizard stays closed.
    EXPECT_EQ(m_container.m_SetupPages.GetCount(), 0);
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(m_factory.m_nAlive, 0);

    // A window that cannot be made is tried again at the next activation.
    m_factory.m_failTypes.clear();
    // The factory runs this hook on each page as it makes it, so the flag is set before the
    // container tries to create the window.
    m_factory.m_onNewPage = [](FakePage& page) {
        page.m_bFailWindow = page.m_nType == TELVA_PAGE_SETUP_FIRST;
    };
    m_container.CreateSetupPages();
    FakePage* failed = Page(TELVA_PAGE_SETUP_FIRST);
    ASSERT_NE(failed, nullptr);
    // A failed window, unlike a failed page object, leaves the pages in their list. The wizard is
    // not marked open, and StartSetupWizard can try the same page again.
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_FALSE(failed->m_bCreated);
    failed->m_bFailWindow = FALSE;
    EXPECT_TRUE(m_container.StartSetupWizard());
    EXPECT_TRUE(failed->m_bCreated);

    // The container's end deletes the pages it owns and only the main page's window.
    m_container.CreatePreferencePages(-1);
    m_container.DestroyWindow();
    EXPECT_EQ(m_factory.m_nAlive, 0);
    // The main page's window goes with the container, but the object is a member of the fixture
    // and outlives it, so the container may only forget it.
    EXPECT_EQ(m_mainPage.GetSafeHwnd(), nullptr);
    EXPECT_EQ(m_container.GetMainPage(), nullptr);
}

// ---- Next, Back, Finish and Cancel

class PageNavigationTest : public PageContainerTest {
protected:
    // Both log levels are switched on after the base set-up, so a test that counts log lines sees
    // errors and information alike.
    void SetUp() override {
        PageContainerTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    }
    // Gives -2 when no page is active, a number that none of the page types used here has.
    int ActiveType() const {
        auto* page = dynamic_cast<FakePage*>(m_container.GetActivePage());
        return page ? page->m_nType : (m_container.GetActivePage() == &m_mainPage ? TELVA_PAGE_MAIN : -2);
    }
    // Counts the captured lines that contain the text. The count covers everything captured so
    // far, so a test that expects 1 also shows that the line was not written a second time.
    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }
    // Answers the next message box once it runs, noting the texts it shows.
    void AnswerBox(int answer) {
        // This must be called before the action that opens the box. The box is modal and keeps its
        // caller waiting, so the answer is given from an idle callback that runs inside the box's
        // own message loop.
        win32test::WhenIdle(GetCurrentThreadId(), [this, answer] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            // The assertion leaves only this callback, not the test. It reports an idle loop that
            // runs with no box open.
            ASSERT_FALSE(open.empty());
            m_boxTexts.clear();
            ::EnumChildWindows(
                open.back(),
                [](HWND child, LPARAM texts) {
                    // The texts are read before the answer is posted, because the child windows
                    // are gone once the box closes. The answer is posted and not sent, so this
                    // callback returns before the box handles it.
                    reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(UiDriver::Text(child));
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&m_boxTexts));
            ::PostMessageW(open.back(), WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        });
    }
    // Compares whole texts of single child windows, so a message with other words around it does
    // not count. The box's caption is found the same way, as the checks for its title show.
    bool BoxSaid(const std::wstring& text) const {
        for (const std::wstring& t : m_boxTexts)
            if (t == text)
                return true;
        return false;
    }

    std::vector<std::wstring> m_boxTexts;
};

// The active page's answer decides: 0 takes the next page in the list, -1 stays, and any other
// number is looked up as a dialog id. Each way of staying writes its own log line and returns
// false.
TEST_F(PageNavigationTest, NextFollowsThePagesAnswersAndStaysOnTheLastPage) {
    m_container.CreateSetupPages();
    ASSERT_EQ(ActiveType(), 6);
    EXPECT_TRUE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 7) << "0: the next page of the wizard";

    // The answer is the dialog id of page 12, not its type, so this step jumps over 10, 11 and 8.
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
    // From 12 the list goes on with 9 and then 13, so two calls reach the last page.
    EXPECT_TRUE(m_container.DoWizardNext());
    EXPECT_TRUE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 13);
    EXPECT_FALSE(m_container.DoWizardNext());
    EXPECT_EQ(ActiveType(), 13);
    EXPECT_EQ(Logged(L"CTelvaPageDlg::DoWizardNext the current page was the last page"), 1);
}

// Back reads the page's answer like Next does, but on the first page it has nowhere to go and
// shows that page again.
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
    // A dialog id may point anywhere in the wizard: here Back leads forward in the list, from 7 to
    // 13.
    Page(7)->m_nBackId = static_cast<int>(Page(13)->m_nDialogId);
    m_container.DoBack();
    EXPECT_EQ(ActiveType(), 13);

    m_container.SetMainPage();
    m_container.DoBack();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN) << "Back only inside the wizard";
}

TEST_F(PageNavigationTest, BackFromASignInPageEndsTheConnectAttemptAndTheFirstPageFinishesItsLogin) {
    m_container.CreateSetupPages();
    // Gives the two calls of interest since the last look and empties the journal, so each check
    // covers one step. A bare call throws away what the steps before it left.
    const auto calls = [this] {
        std::vector<std::string> out;
        for (const auto& e : m_factory.m_journal)
            if (e.what == "WaitForConnectThread" || e.what == "RunWorkerWithWait")
                out.push_back(e.what);
        m_factory.m_journal.clear();
        return out;
    };
    using Calls = std::vector<std::string>;
    const int twoStep = static_cast<int>(Page(12)->m_nDialogId);
    const int password = static_cast<int>(Page(7)->m_nDialogId);
    m_container.DoWizardNext(); // 7
    m_container.DoWizardNext(); // 10
    calls();
    m_container.DoBack();
    EXPECT_EQ(calls(), Calls{"WaitForConnectThread"}) << "from 10 to 7";
    m_container.DoBack();
    // The order matters: the connect attempt is waited for first, and only then does the first
    // page finish its login, so both don't work on the login at once.
    EXPECT_EQ(calls(), (Calls{"WaitForConnectThread", "RunWorkerWithWait"})) << "from 7 to the first page";
    m_container.DoBack();
    EXPECT_EQ(calls(), Calls{"RunWorkerWithWait"}) << "the first page shown again";

    // The two-step page leaves without waiting; a refused Back waits for nothing.
    Page(6)->m_nNextId = twoStep;
    m_container.DoWizardNext();
    Page(12)->m_nBackId = password;
    calls();
    m_container.DoBack();
    // The wait depends on the page that is left, not on the one that is shown: page 12 is left
    // here, and although Back arrives at the password page nothing is waited for.
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(ActiveType(), 7);
    Page(7)->m_nBackId = -1;
    m_container.DoBack();
    EXPECT_EQ(calls(), Calls{});
}

// Next inside the wizard: what the active page's step asks of the first page (C, type 6)
// and of the page shown (P), what it logs and at which level, the timers and controls of
// a passwordless page, and whether the wizard moves on.
TEST_F(PageNavigationTest, NextInTheWizardTakesTheActivePagesSignInStep) {
    // kNoSetup means no setup connection at all, kUnlinked one whose handle is null, kLinked one
    // with a handle. The pages treat the three differently: a password page with result 314 and an
    // unlinked connection moves on.
    enum { kNoSetup, kUnlinked, kLinked };
    enum { kUntouched, kPolls, kRestarted };
    struct After {
        int loginType;
        const wchar_t* text;
        int result;
    };
    // The defaults let a row name just what differs from an idle first page. The rows use
    // designated initializers, which must follow the order of these members, so a member that is
    // moved breaks the rows.
    struct Case {
        int type;
        int link = kNoSetup;
        int result = 0, loginType = 0;
        bool busy = false, starts = true, stepDone = false;
        int method = 0;
        const wchar_t* request = L"";
        const wchar_t* code = L"";
        // What is expected: the calls on C and P in order, the one line logged (at that
        // level), the wizard moving on, the sign-in methods remembered, the page's timers
        // and C's login afterwards (null: as it was).
        std::vector<std::string> calls = {};
        const wchar_t* log = nullptr;
        DWORD level = TELVA_LOG_INFO;
        bool moves = false;
        std::vector<std::pair<BOOL, int>> authTypes = {};
        int timers = kUntouched;
        std::optional<After> c = std::nullopt;
    };
    const wchar_t* connect = L"CTelvaPageDlg::DoSetupNext DoConnect";
    // To read a row, take the password page with result 751: it records the result, logs the
    // two-step line and moves from 7 to 10. On the code page, method 128 with request s9 and code
    // 123456 sends both joined by a tab, and without a code it sends s9 alone; method 8 is sent on
    // as login type 4.
    const Case cases[] = {
        // The first page connects with a password, or moves on with a result or a link.
        {.type = 6, .calls = {"6 ApplyRegionHostSuffix(0,)"}, .log = connect, .c = After{0, L"", 0}},
        {.type = 6, .result = 314, .moves = true},
        {.type = 6, .link = kLinked, .moves = true},
        // The password page.
        {.type = 7,
         .calls = {"7 RecordLoginResult(0)", "6 SetPassword(pw)", "6 ApplyRegionHostSuffix(0,)",
                   "7 OnConnectStarted(1)"},
         .log = connect},
        {.type = 7, .link = kLinked, .calls = {"7 RecordLoginResult(0)"}, .moves = true},
        {.type = 7,
         .result = 751,
         .calls = {"7 RecordLoginResult(751)"},
         .log = L"CTelvaPageDlg::DoSetupNext Two Step Verify",
         .moves = true},
        {.type = 7,
         .link = kUnlinked,
         .result = 314,
         .calls = {"7 RecordLoginResult(314)"},
         .log = L"CTelvaPageDlg::DoSetupNext DoWizardNext",
         .moves = true},
        {.type = 7,
         .result = 314,
         .loginType = 4,
         .calls = {"7 RecordLoginResult(314)", "7 ShowLoginResult(314,,0)"},
         .c = After{0, L"", 0}},
        // The two-step password page.
        {.type = 10,
         .starts = false,
         .calls = {"6 SetPassword(pw)", "6 ApplyRegionHostSuffix(0,)", "10 OnConnectStarted(0)"},
         .log = connect},
        {.type = 10, .stepDone = true, .moves = true},
        {.type = 10, .result = 838, .calls = {"10 ShowLoginResult(838,,0)"}, .c = After{0, L"", 0}},
        // The verification-code page.
        {.type = 11, .link = kLinked, .method = 128, .moves = true, .authTypes = {{TRUE, 128}}},
        {.type = 11, .stepDone = true, .method = 128, .moves = true},
        {.type = 11,
         .result = 838,
         .loginType = 4,
         .method = 4,
         .request = L"s9",
         .calls = {"11 ShowLoginResult(838,s9,0)"},
         .c = After{0, L"", 0}},
        {.type = 11,
         .method = 128,
         .request = L"s9",
         .code = L"123456",
         .calls = {"6 ApplyRegionHostSuffix(128,s9\t123456)", "11 OnConnectStarted(1)"}},
        {.type = 11,
         .method = 128,
         .request = L"s9",
         .calls = {"6 ApplyRegionHostSuffix(128,s9)", "11 OnConnectStarted(1)"}},
        {.type = 11, .loginType = 128, .method = 128, .calls = {"11 ShowLoginResult(0,s1,0)"}},
        {.type = 11,
         .method = 8,
         .code = L"123456",
         .calls = {"6 ApplyRegionHostSuffix(4,123456)", "11 OnConnectStarted(1)"},
         .log = connect},
        // The QR-code page.
        {.type = 8, .link = kLinked, .moves = true, .authTypes = {{TRUE, 16}}},
        {.type = 8, .stepDone = true, .moves = true},
        {.type = 8, .loginType = 16, .request = L"s1", .calls = {"6 ApplyRegionHostSuffix(16,s1)"}},
        {.type = 8,
         .result = 848,
         .loginType = 16,
         .busy = true,
         .request = L"s1",
         .log = L"CTelvaPageDlg::DoSetupNext PollingStatus(QRCode)",
         .timers = kPolls},
        {.type = 8,
         .result = 849,
         .loginType = 16,
         .request = L"s1",
         .calls = {"8 ShowLoginResult(849,,0)"},
         .log = L"CTelvaPageDlg::DoSetupNext PollingStatus(QRCode)"},
        {.type = 8, .loginType = 16, .calls = {"8 ShowQRCode(qr,s1)"}},
        {.type = 8,
         .result = 138,
         .loginType = 16,
         .calls = {"8 ShowLoginResult(138,,0)"},
         .log = L"CTelvaPageDlg::DoSetupNext Get Passwordless QRCode failed(138)",
         .level = TELVA_LOG_ERROR,
         .c = After{0, L"", 138}},
        {.type = 8,
         .calls = {"6 ApplyRegionHostSuffix(16,)", "8 ClearRequest()", "8 ShowLoadingAnimation()"},
         .timers = kRestarted,
         .c = After{16, L"", 0}},
        {.type = 8, .starts = false, .calls = {"6 ApplyRegionHostSuffix(16,)"}},
        // The approval page.
        {.type = 9, .link = kLinked, .moves = true, .authTypes = {{TRUE, 32}}},
        {.type = 9,
         .result = 848,
         .loginType = 32,
         .request = L"s1",
         .log = L"CTelvaPageDlg::DoSetupNext PollingStatus(ApproveLogin)",
         .timers = kPolls},
        {.type = 9, .loginType = 32, .calls = {"9 ShowVerifyCode(42,s1)"}},
        {.type = 9,
         .result = 849,
         .loginType = 32,
         .calls = {"9 ShowLoginResult(849,,0)"},
         .log = L"CTelvaPageDlg::DoSetupNext Get Passwordless Verify Code failed(849)",
         .level = TELVA_LOG_ERROR,
         .c = After{0, L"", 849}},
        {.type = 9,
         .loginType = 16,
         .calls = {"6 ApplyRegionHostSuffix(32,)", "9 ClearRequest()", "9 ShowLoadingAnimation()"},
         .timers = kRestarted},
        // The two-step choice.
        {.type = 12, .link = kLinked, .moves = true},
        {.type = 12,
         .method = 4,
         .code = L"654321",
         .calls = {"6 ApplyRegionHostSuffix(4,654321)", "12 OnConnectStarted(1)"},
         .c = After{4, L"654321", 0}},
        {.type = 12,
         .result = 838,
         .loginType = 4,
         .method = 4,
         .calls = {"12 ShowLoginResult(838,,48)"},
         .c = After{0, L"", 838}},
        // The folder pairs.
        {.type = 13, .link = kLinked, .calls = {"13 ClearFolderPairs()"}},
    };
    // Follows the order in which the wizard's pages are made. 13 has no entry because it is the
    // last page; a row that claimed to move on from it would make at() throw.
    const std::map<int, int> nextType = {{6, 7}, {7, 10}, {10, 11}, {11, 8}, {8, 12}, {12, 9}, {9, 13}};
    telvatest::FakeConnection setup;
    // Gives the time to the thread's next timer, rounded to whole seconds, or -1 with no timer.
    // With 2.98 s left, 2.98 + 0.5 is cut to 3, so the few milliseconds a row takes don't change
    // the answer. The countdown is 60 s away, so the nearest timer is the poll.
    const auto pollSeconds = [] {
        const LONGLONG due = win32test::NextTimerDueNs(GetCurrentThreadId());
        return due < 0 ? -1 : (due - win32::ClockNowNs() + 500000000) / 1000000000;
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row++) + ", page type " + std::to_string(c.type));
        // Each row gets fresh pages, because the step changes the first page's login. The old ones
        // must go first, as CreateSetupPages does nothing while the wizard is open.
        m_container.DestroySetupPages();
        m_container.CreateSetupPages();
        FakePage& first = *Page(TELVA_PAGE_SETUP_FIRST);
        first.m_nLoginResult = c.result;
        first.m_nLoginType = c.loginType;
        // A text that no row sends itself, so an empty text expected afterwards proves that the
        // login was reset.
        first.m_strLoginText = L"t";
        first.m_bLoginRunning = c.busy;
        first.m_bConnectStarts = c.starts;
        first.m_bPasswordless = TRUE;
        // 0x30 is the 48 that the two-step page is expected to pass as the last value of
        // ShowLoginResult; the other pages pass 0 there.
        first.m_nSignInOptions = 0x30;
        first.m_qrContent = "qr";
        first.m_strCodeToDisplay = L"42";
        first.m_strSessionId = L"s1";
        FakePage& page = *Page(c.type);
        // The page must be active before the timers and controls are added, since activation gives
        // it the window they hang on. What activation itself writes to the journal is cleared
        // below, before the step under test.
        ASSERT_TRUE(m_container.ActivatePage(&page));
        page.m_strPagePassword = L"pw";
        page.m_bStepDone = c.stepDone;
        page.m_nMethod = c.method;
        page.m_strRequest = c.request;
        page.m_strCode = c.code;
        // A countdown running and a poll far off; the countdown shown, "Loading..." hidden.
        page.SetTimer(2, 60000, nullptr);
        // Ten seconds differ clearly from the three seconds a waiting page sets, so the remaining
        // time tells whether the poll was set anew.
        page.SetTimer(3, 10000, nullptr);
        HWND countdown = ::CreateWindowExW(0, L"Static", L"02:59", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20,
                                           page.m_hWnd, reinterpret_cast<HMENU>(1739), nullptr, nullptr);
        HWND loading = ::CreateWindowExW(0, L"Static", L"Loading...", WS_CHILD, 0, 0, 40, 20, page.m_hWnd,
                                         reinterpret_cast<HMENU>(1737), nullptr, nullptr);
        setup.m_nasRecord.hConnection = c.link == kLinked ? reinterpret_cast<HANDLE>(1) : nullptr;
        m_window.m_pSetupConnection = c.link == kNoSetup ? nullptr : &setup;
        m_window.m_authTypes.clear();
        m_factory.m_journal.clear();
        // With a line expected, only its level is switched on, so a line written at another level
        // is not captured and the row fails. With none expected both levels are on, to catch any
        // line.
        SetTelvaDebugMask(c.log ? c.level : TELVA_LOG_ERROR | TELVA_LOG_INFO);
        win32test::ClearDebugOutput();

        m_container.DoNext();

        std::vector<std::string> calls;
        // Journal entries that end in a bracket are calls with their arguments. Plain notes such
        // as OnPageActivated are left out, as the page change is checked by the active type.
        for (const auto& e : m_factory.m_journal)
            if (!e.what.empty() && e.what.back() == ')')
                calls.push_back(std::to_string(e.pageType) + " " + e.what);
        EXPECT_EQ(calls, c.calls);
        std::vector<std::wstring> logged;
        for (std::wstring line : win32test::DebugOutput())
            if (const size_t at = line.find(L"CTelvaPageDlg::DoSetupNext"); at != std::wstring::npos) {
                // Cuts whatever stands before the function's name and the line ends after it, so
                // that the rest can be compared as a whole text.
                line = line.substr(at);
                while (!line.empty() && line.back() == L'\n')
                    line.pop_back();
                logged.push_back(line);
            }
        EXPECT_EQ(logged, c.log ? std::vector<std::wstring>{c.log} : std::vector<std::wstring>{});
        EXPECT_EQ(ActiveType(), c.moves ? nextType.at(c.type) : c.type);
        EXPECT_EQ(m_window.m_authTypes, c.authTypes);
        // Rows without these values make no claim about the first page's login, so they pass
        // whether the step changed it or not.
        if (c.c) {
            EXPECT_EQ(first.m_nLoginType, c.c->loginType);
            EXPECT_EQ(std::wstring(first.m_strLoginText.GetString()), c.c->text);
            EXPECT_EQ(first.m_nLoginResult, c.c->result);
        }
        switch (c.timers) {
        case kUntouched:
            EXPECT_EQ(pollSeconds(), 10);
            EXPECT_TRUE(Shown(countdown));
            EXPECT_FALSE(Shown(loading));
            break;
        case kPolls:
            EXPECT_EQ(pollSeconds(), 3) << "the poll is due in 3000 ms";
            // KillTimer answers true only if the timer existed, so this is a check and a clean-up
            // in one.
            EXPECT_TRUE(page.KillTimer(2)) << "the countdown goes on";
            break;
        // A new request has to stop the old countdown and the old poll, or they would act on a
        // request that no longer counts; until the answer comes, "Loading..." takes the
        // countdown's place.
        case kRestarted:
            EXPECT_FALSE(page.KillTimer(2));
            EXPECT_FALSE(page.KillTimer(3));
            EXPECT_FALSE(Shown(countdown));
            EXPECT_TRUE(Shown(loading));
            break;
        }
        page.KillTimer(2);
        page.KillTimer(3);
    }
    // The rows narrowed the mask to single levels; both are needed again from here on.
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);

    // No step without the first page, nor while a page outside the wizard is shown.
    m_window.m_pSetupConnection = &setup;
    m_container.DestroySetupPages();
    m_container.CreateSetupPages();
    ASSERT_TRUE(m_container.ActivatePage(Page(TELVA_PAGE_SETUP_PASSWORD)));
    FakePage* first = Page(TELVA_PAGE_SETUP_FIRST);
    // Once out of the list the page is no longer the container's to delete, so the test destroys
    // its window and then the object. The pointer was fetched earlier because the look-up can't
    // find the page afterwards.
    m_container.m_SetupPages.RemoveAt(0);
    first->DestroyWindow();
    delete first;
    m_factory.m_journal.clear();
    m_container.DoNext();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_PASSWORD);
    m_container.ActivatePage(&m_mainPage);
    m_container.DoNext();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
    // No entry may be a call with arguments: neither of the two steps may have asked anything of a
    // page.
    for (const auto& e : m_factory.m_journal)
        EXPECT_NE(e.what.back(), ')') << e.what;
    // The preferences opened over the wizard save on Apply.
    m_container.CreatePreferencePages(TELVA_PAGE_PROXY);
    m_container.DoNext();
    EXPECT_EQ(m_window.m_settingsUpdates.size(), 1u);
    // The connection is a local of this test, while m_window lives until after TearDown, so the
    // pointer must not outlast it.
    m_window.m_pSetupConnection = nullptr;
}

// The choice of question depends on whether there is any connection, not on whether one is linked:
// the single unlinked connection gives the question about leaving, an empty list the one about
// exiting.
TEST_F(PageNavigationTest, CancelAsksToLeaveWithAnyConnectionAndToExitWithNone) {
    telvatest::FakeConnection unlinked;
    m_window.m_bAnyLinked = FALSE;
    m_window.m_connections = {&unlinked};
    m_container.CreateSetupPages();

    AnswerBox(IDNO);
    m_container.OnCancel();
    EXPECT_TRUE(BoxSaid(L"Are you sure you want to leave without adding a NAS?"));
    EXPECT_TRUE(m_container.m_bSetupWizardOpen) << "No keeps the wizard";

    // Page 11 has never been shown, yet its refusal stops Cancel, so the question goes to pages
    // without a window as well.
    Page(11)->m_bCancelAnswer = FALSE;
    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_TRUE(m_container.m_bSetupWizardOpen) << "a page refused";
    Page(11)->m_bCancelAnswer = TRUE;

    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
    // Leaving the wizard with a connection in the list goes back to the main page and keeps the
    // container, in contrast to the exit below, which ends the dialog with IDCANCEL.
    EXPECT_TRUE(::IsWindow(m_container.m_hWnd));

    m_window.m_connections.clear();
    m_container.CreateSetupPages();
    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_TRUE(BoxSaid(L"Are you sure you want to exit Telva?"));
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(m_container.m_nModalResult, IDCANCEL) << "the program ends";
}

// Cancel closes the topmost mode only. The preferences and the NAS settings close without a
// question, so no answer is queued for them; the wizard below needs its own Cancel with its own
// answer.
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

// The question needs both a signed-in account and more than one device. The two rounds at the
// start each take away one condition and must reach the main page without any box.
TEST_F(PageNavigationTest, FinishOffersTheAccountsOtherDevicesAndStartsTheWizardAgainOnYes) {
    // Signed in with one device, or with two but no account: no question.
    m_window.m_strAccountSignIn = L"ann@example.com";
    m_factory.m_onNewPage = [](FakePage& page) { page.m_nDeviceCount = 1; };
    m_container.CreateSetupPages();
    m_container.DoFinish();
    EXPECT_EQ(m_window.MostOpenBoxes(), 0);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
    m_window.m_strAccountSignIn.Empty();
    // The device count is set on each page as it is made, so it is the pages of the next wizard
    // that report two devices.
    m_factory.m_onNewPage = [](FakePage& page) { page.m_nDeviceCount = 2; };
    m_container.CreateSetupPages();
    m_container.DoFinish();
    EXPECT_EQ(m_window.MostOpenBoxes(), 0);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);

    m_window.m_strAccountSignIn = L"ann@example.com";
    m_container.CreateSetupPages();
    const size_t made = m_factory.m_made.size();
    AnswerBox(IDYES);
    m_container.DoFinish();
    EXPECT_TRUE(BoxSaid(L"Add more NAS from Ozid?"));
    EXPECT_TRUE(BoxSaid(L"Result"));
    EXPECT_EQ(m_factory.m_made.size(), made + 8) << "eight fresh pages";
    EXPECT_TRUE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    // The two finished rounds above gave one title bar call each. Starting the wizard again adds
    // none, and the final No brings the third.
    EXPECT_EQ(m_window.m_titleMenuButtons.size(), 2u) << "the title bar stays as the wizard has it";

    // Yes, but a page refuses: the wizard stays as it is.
    Page(13)->m_bFinishAnswer = FALSE;
    // Finish asks only pages that are marked as created. Page 13 was never shown, so the mark is
    // set by hand to let its refusal count.
    Page(13)->m_bCreated = TRUE;
    AnswerBox(IDYES);
    m_container.DoFinish();
    EXPECT_EQ(m_factory.m_made.size(), made + 8);
    Page(13)->m_bFinishAnswer = TRUE;

    AnswerBox(IDNO);
    m_container.DoFinish();
    EXPECT_FALSE(m_container.m_bSetupWizardOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
    EXPECT_EQ(m_window.m_titleMenuButtons.size(), 3u);
}

TEST_F(PageNavigationTest, AStoppedNasEnumerationStartsAgainWhenTheWizardEnds) {
    // Counts the matching messages in everything posted so far. The expected numbers therefore
    // grow through the test: each real end of the wizard adds one, and a blocked one leaves the
    // count alone.
    const auto enumerations = [this] {
        int n = 0;
        for (const auto& posted : m_window.Posted())
            n += posted.message == WM_USER + 1523 ? 1 : 0;
        return n;
    };
    m_container.CreateSetupPages();
    m_container.DoFinish();
    EXPECT_EQ(enumerations(), 0) << "none is pending";

    // The flag stays set for the rest of the test, so every later end of the wizard or of the NAS
    // settings has to post the message again.
    m_window.m_bNasEnumerationPending = TRUE;
    m_container.CreateSetupPages();
    m_container.DoFinish();
    EXPECT_EQ(enumerations(), 1);

    telvatest::FakeConnection connection;
    m_window.m_connections = {&connection};
    m_container.CreateSetupPages();
    AnswerBox(IDNO);
    m_container.OnCancel();
    EXPECT_EQ(enumerations(), 1) << "Cancel ended at the question";
    Page(9)->m_bCancelAnswer = FALSE;
    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_EQ(enumerations(), 1) << "a page refused";
    Page(9)->m_bCancelAnswer = TRUE;
    // Empties the journal after the blocked attempts, so the wait found below belongs to the
    // Cancel that went through.
    m_factory.m_journal.clear();
    AnswerBox(IDYES);
    m_container.OnCancel();
    EXPECT_EQ(enumerations(), 2);
    EXPECT_EQ(m_factory.Of("WaitForConnectThread"), std::vector<int>{TELVA_PAGE_SETUP_FIRST})
        << "the first page's attempt ends once it agreed";

    m_container.CreateNASSettingPages(&connection);
    m_container.OnCancel();
    EXPECT_EQ(enumerations(), 3);
}

// Finish passes two gates: the created pages' own answers, then the active page's consent to be
// left. The title bar is touched after both, so its list stays empty while either one refuses.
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

// ---- Apply, OK and the settings' save

namespace {

// Builds the controls that a save reads, so that tests can change one and look at what reaches the
// main window. A save compares the controls with m_currentSettings and reports the differences as
// a bit mask with a record, which the fake main window collects in m_settingsUpdates.
class SettingsSaveTest : public PageNavigationTest {
protected:
    // A check box or a combo box on a page, as the page's template would hold it.
    static void Check(HWND page, int id, bool checked) {
        // An existing box is used again and only its state changes, so one test can call this
        // several times for the same control.
        HWND box = ::GetDlgItem(page, id);
        if (!box)
            box = ::CreateWindowExW(0, L"Button", L"", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 20, 10, page,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ::CheckDlgButton(page, id, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    // Items of (text, data); `selected` the index chosen, -1 none.
    static void Combo(HWND page, int id, std::vector<std::pair<const wchar_t*, LPARAM>> items, int selected) {
        // Unlike a check box, the combo box is rebuilt each time, because the lists of items
        // differ between calls.
        HWND combo = ::GetDlgItem(page, id);
        if (combo)
            ::DestroyWindow(combo);
        combo = ::CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 80, 100, page,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        for (const auto& [text, data] : items) {
            // Each item carries its value as item data. A save has to go by this value: "China"
            // stands at index 1 but is stored as region 2.
            const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
        }
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    }
    // The four preference pages made, each with a window, showing the settings in force.
    void OpenPreferences() {
        // Every control is set to the value in force, so a test that changes one control can
        // expect exactly that control's bit.
        m_container.CreatePreferencePages(TELVA_PAGE_PROXY);
        // Pages get their windows on first showing, so each tab is visited once before controls
        // are put on it. The walk ends on the first tab, which is why the saves report 0 as the
        // first page.
        for (int type : {TELVA_PAGE_PERSONAL, TELVA_PAGE_ADVANCED, TELVA_PAGE_FREE_UP_SPACE})
            m_container.SwitchPreferencePage(0, type);
        m_container.SwitchPreferencePage(0, TELVA_PAGE_PROXY);
        HWND personal = Page(TELVA_PAGE_PERSONAL)->m_hWnd;
        Check(personal, 1088, true);
        Check(personal, 1099, true);
        Combo(personal, 1142, {{L"Z:\\home\\ann\\Telva", 0}}, 0);
        Combo(personal, 1652, {{L"Global", 1}, {L"China", 2}}, 0);
        HWND advanced = Page(TELVA_PAGE_ADVANCED)->m_hWnd;
        Check(advanced, 1393, false);
        Check(advanced, 1457, true);
        Check(advanced, 1459, true);
        Combo(advanced, 1646, {{L"None", static_cast<LPARAM>(-1)}, {L"NAS 1", 1}, {L"NAS 2", 2}}, 0);
        HWND space = Page(TELVA_PAGE_FREE_UP_SPACE)->m_hWnd;
        Check(space, 1687, false);
        Check(space, 1692, false);
        Combo(space, 1693, {{L"Daily", 1}, {L"Weekly", 2}, {L"Monthly", 3}}, 0);
        Combo(space, 1695, {{L"5%", 5}, {L"10%", 10}, {L"50%", 50}}, 0);
        // The flag is set although nothing differs, because without it the save stores the shown
        // tab alone and never compares the controls.
        m_container.m_bSettingsChanged = TRUE;
    }
    void SetUp() override {
        PageNavigationTest::SetUp();
        // These values have to match the first items and the box states that OpenPreferences sets
        // up; a mismatch would add a bit to every mask.
        GlobalSettingInfo& s = m_window.m_currentSettings;
        s.SetDefaults();
        s.strDefaultFolder = L"Z:\\home\\ann\\Telva";
        s.nRegion = 1;
        s.nDiskReservedPercentage = 5;
    }
    // Gives 0 both when nothing was saved and when the last save had an empty mask, so the number
    // of saves is checked next to it where the two must be told apart.
    UINT32 LastMask() const {
        return m_window.m_settingsUpdates.empty() ? 0 : m_window.m_settingsUpdates.back().mask;
    }
    std::wstring LastBox() const { return m_boxTexts.empty() ? std::wstring() : m_boxTexts.front(); }
};

// With the changed flag clear, OK sends the tab's index alone: mask 0x1, no record, index 2 for
// Advanced. With the flag set but no difference, not even that is sent and the number of saves
// stays at 1.
TEST_F(SettingsSaveTest, OkWithoutAChangeSavesOnlyThePreferencePageShown) {
    m_container.CreatePreferencePages(TELVA_PAGE_ADVANCED);
    m_container.DoOK();
    ASSERT_EQ(m_window.m_settingsUpdates.size(), 1u);
    EXPECT_EQ(m_window.m_settingsUpdates[0].firstPage, 2);
    EXPECT_FALSE(m_window.m_settingsUpdates[0].hasRecord);
    EXPECT_EQ(m_window.m_settingsUpdates[0].mask, 0x1u);
    EXPECT_FALSE(m_container.m_bPreferenceOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);

    // Changed but equal to what is in force: nothing is written, and OK still closes.
    OpenPreferences();
    m_container.DoOK();
    EXPECT_EQ(m_window.m_settingsUpdates.size(), 1u);
    EXPECT_FALSE(m_container.m_bPreferenceOpen);
}

TEST_F(SettingsSaveTest, EachChangedControlSetsItsBitAndItsValue) {
    struct Case {
        const char* what;
        std::function<void()> change;
        UINT32 mask;
        // May be null in rows with mask 0, because those expect no save and never call it.
        std::function<bool(const GlobalSettingInfo&)> stored;
    };
    const Case cases[] = {
        {"camera import", [this] { Check(Page(16)->m_hWnd, 1088, false); }, 0x2,
         [](const GlobalSettingInfo& s) { return s.bEnableCameraImport == 0; }},
        {"launch at startup", [this] { Check(Page(16)->m_hWnd, 1099, false); }, 0x4,
         [](const GlobalSettingInfo& s) { return s.bLaunchAtStartup == 0; }},
        {"debug log", [this] { Check(Page(17)->m_hWnd, 1393, true); }, 0x8,
         [](const GlobalSettingInfo& s) { return s.bEnableDebugLog == 1; }},
        {"default folder",
         [this] {
             Combo(Page(16)->m_hWnd, 1142, {{L"Z:\\data", 0}}, 0);
         },
         0x8000, [](const GlobalSettingInfo& s) { return s.strDefaultFolder == L"Z:\\data"; }},
        {"notifications", [this] { Check(Page(17)->m_hWnd, 1457, false); }, 0x10000,
         [](const GlobalSettingInfo& s) { return s.bEnableNotification == 0; }},
        {"region item data 2",
         [this] {
             Combo(Page(16)->m_hWnd, 1652, {{L"Global", 1}, {L"China", 2}}, 1);
         },
         0x40000, [](const GlobalSettingInfo& s) { return s.nRegion == 2; }},
        {"update check", [this] { Check(Page(17)->m_hWnd, 1459, false); }, 0x80000,
         [](const GlobalSettingInfo& s) { return s.bCheckForUpdate == 0; }},
        {"free up space", [this] { Check(Page(18)->m_hWnd, 1687, true); }, 0x100000,
         [](const GlobalSettingInfo& s) { return s.bEnableFreeUpSpace == 1; }},
        {"by frequency, weekly",
         [this] {
             Check(Page(18)->m_hWnd, 1692, true);
             // The frequency box is checked and the chosen item's data is 2, so the mode becomes
             // 2.
             Combo(Page(18)->m_hWnd, 1693, {{L"Daily", 1}, {L"Weekly", 2}}, 1);
         },
         0x200000, [](const GlobalSettingInfo& s) { return s.nFreeUpSpaceMode == 2; }},
        {"by frequency, an unknown item counts as by space",
         [this] {
             Check(Page(18)->m_hWnd, 1692, true);
             // The item data 9 is none of the known frequencies. It is read as the mode already in
             // force, so no bit is set and nothing is written.
             Combo(Page(18)->m_hWnd, 1693, {{L"Yearly", 9}}, 0);
         },
         0, nullptr},
        {"reserved 10 %",
         [this] {
             Combo(Page(18)->m_hWnd, 1695, {{L"10%", 10}}, 0);
         },
         0x800000, [](const GlobalSettingInfo& s) { return s.nDiskReservedPercentage == 10; }},
        {"reserved 50 % keeps the setting",
         [this] {
             // 50 is no accepted percentage, so the 5 in force stays. The value is not cut to the
             // nearest accepted one.
             Combo(Page(18)->m_hWnd, 1695, {{L"50%", 50}}, 0);
         },
         0, nullptr},
        {"cloud link chosen", [this] { Page(17)->m_nCloudLink = 2; }, 0x1000000,
         [](const GlobalSettingInfo& s) { return s.nSkyrelType == 2; }},
        {"cloud link not chosen", [this] { Page(17)->m_nCloudLink = -1; }, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_window.m_settingsUpdates.clear();
        OpenPreferences();
        c.change();
        m_container.DoNext();
        if (c.mask == 0) {
            // Apply with nothing to change doesn't store the shown tab either.
            EXPECT_TRUE(m_window.m_settingsUpdates.empty());
        } else {
            ASSERT_EQ(m_window.m_settingsUpdates.size(), 1u);
            EXPECT_EQ(LastMask(), c.mask);
            EXPECT_EQ(m_window.m_settingsUpdates[0].firstPage, 0);
            EXPECT_TRUE(c.stored(m_window.m_settingsUpdates[0].settings));
        }
        EXPECT_FALSE(m_container.m_bSettingsChanged) << "Apply clears the flag";
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_container.m_hWnd, IDC_CONTAINER_APPLY)));
        EXPECT_TRUE(m_container.m_bPreferenceOpen) << "Apply leaves the pages open";
        // Closing deletes the pages, so the next row starts with new controls that hold the values
        // in force.
        m_container.DestroyPreferencePages();
    }
}

// The LAN sync choice is checked before anything is written, so one bad choice also holds back the
// valid change made beside it. The pages and the changed flag stay, and the user can correct the
// choice and press OK again.
TEST_F(SettingsSaveTest, ALanSyncChoiceTheNasCannotTakeIsShownAndNothingIsSaved) {
    m_window.m_lanSyncCapable = {1};
    OpenPreferences();
    Check(Page(16)->m_hWnd, 1088, false); // another change, which waits too
    Combo(Page(17)->m_hWnd, 1646, {{L"None", static_cast<LPARAM>(-1)}, {L"NAS 2", 2}}, 1);
    AnswerBox(IDOK);
    m_container.DoOK();
    EXPECT_TRUE(BoxSaid(L"LAN sync cannot use 2"));
    EXPECT_TRUE(BoxSaid(L"LAN Sync Configuration Error"));
    EXPECT_TRUE(m_window.m_settingsUpdates.empty());
    EXPECT_TRUE(m_container.m_bPreferenceOpen) << "the pages stay with the user's values";
    EXPECT_TRUE(m_container.m_bSettingsChanged);

    Combo(Page(17)->m_hWnd, 1646, {{L"None", static_cast<LPARAM>(-1)}, {L"NAS 1", 1}}, 1);
    m_container.DoOK();
    ASSERT_EQ(m_window.m_settingsUpdates.size(), 1u);
    // Both changes arrive in one save, the corrected choice and the camera box that had to wait.
    EXPECT_EQ(LastMask(), 0x20000u | 0x2u);
    EXPECT_EQ(m_window.m_settingsUpdates[0].settings.nLanSyncConnectionID, 1);
    EXPECT_FALSE(m_container.m_bPreferenceOpen);

    // Leaving LAN sync (-1) needs no capable NAS.
    m_window.m_nLanSyncChoice = 1;
    // OpenPreferences selects "None", whose data is -1, while the main window holds 1 as the
    // choice. That is the one difference, and it is accepted without asking whether a NAS is
    // capable.
    OpenPreferences();
    m_container.DoNext();
    EXPECT_EQ(LastMask(), 0x20000u);
    EXPECT_EQ(m_window.m_settingsUpdates.back().settings.nLanSyncConnectionID, -1);
}

TEST_F(SettingsSaveTest, TheProxyIsCheckedFirstAndAChangeWakesTheConnections) {
    telvatest::FakeConnection first, second;
    m_window.m_connections = {&first, &second};
    OpenPreferences();
    FakePage* proxy = Page(TELVA_PAGE_PROXY);
    proxy->m_bHasProxy = TRUE;
    // Starts from the settings in force, so only the three fields changed below can differ.
    proxy->m_proxy = m_window.m_currentSettings;
    proxy->m_proxy.nProxyMode = TELVA_PROXY_MANUAL;
    proxy->m_proxy.strProxyServer = L"proxy.example";
    proxy->m_proxy.strProxyPassword = L"secret";
    proxy->m_bValidInput = FALSE;
    Check(Page(16)->m_hWnd, 1088, false);
    m_container.DoNext();
    // The camera box differs too, but the proxy page's check comes before the comparison and stops
    // the whole save. The changed flag stays set, so the next DoNext tries again without setting
    // it.
    EXPECT_TRUE(m_window.m_settingsUpdates.empty()) << "a failed check saves nothing";
    EXPECT_EQ(first.m_nProxyWakes, 0);

    proxy->m_bValidInput = TRUE;
    m_container.DoNext();
    ASSERT_EQ(m_window.m_settingsUpdates.size(), 1u);
    EXPECT_EQ(LastMask(), 0x2u | 0x10u | 0x400u | 0x4000u) << "the user name is no change of its own";
    const GlobalSettingInfo& stored = m_window.m_settingsUpdates[0].settings;
    EXPECT_EQ(stored.nProxyMode, TELVA_PROXY_MANUAL);
    EXPECT_EQ(stored.strProxyServer, L"proxy.example");
    EXPECT_EQ(stored.strProxyPassword, L"secret");
    EXPECT_EQ(stored.strProxyUserName, m_window.m_currentSettings.strProxyUserName)
        << "copied with its password";
    EXPECT_EQ(first.m_nProxyWakes, 1);
    EXPECT_EQ(second.m_nProxyWakes, 1);

    // No proxy change: nobody is woken.
    proxy->m_proxy = m_window.m_currentSettings;
    // The successful Apply above cleared the flag, so it has to be set again for the controls to
    // be compared.
    m_container.m_bSettingsChanged = TRUE;
    Check(Page(16)->m_hWnd, 1099, false);
    m_container.DoNext();
    // 0x2 shows up again because the camera box is still clear and the fake main window leaves
    // m_currentSettings as it was. The proxy bits are gone, and with them the reason to wake the
    // connections.
    EXPECT_EQ(LastMask(), 0x2u | 0x4u);
    EXPECT_EQ(first.m_nProxyWakes, 1);
}

TEST_F(SettingsSaveTest, OkReturnsToTheWizardPageThePreferencesWereOpenedFrom) {
    m_container.CreateSetupPages();
    m_container.DoWizardNext();
    m_container.CreatePreferencePages(-1);
    m_container.DoOK();
    EXPECT_FALSE(m_container.m_bPreferenceOpen);
    EXPECT_EQ(ActiveType(), 7);
    EXPECT_EQ(Title(), L"Telva - Add NAS");
    // Apply inside the wizard itself saves nothing.
    m_container.DoNext();
    // The one save is that of the preferences' OK. Inside the wizard the same button call runs the
    // sign-in step and must not store anything.
    EXPECT_EQ(m_window.m_settingsUpdates.size(), 1u);
}

// Does for one connection what its base does for the global settings: the connection's record
// holds the values in force, and a save runs in a worker that hands mask, record, sharing policy
// and password to the fake connection.
class NasSettingsSaveTest : public SettingsSaveTest {
protected:
    void SetUp() override {
        SettingsSaveTest::SetUp();
        m_connection.m_strServerName = L"nas-one";
        m_connection.m_nasSettings.nConflictPolicy = 3;
        m_connection.m_nasSettings.nSyncModeType = 1;
        // -1 counts as switched off, so an unchecked box is no difference; checking it stores 1.
        m_connection.m_nasSettings.nCreatePhotoThumbnail = -1;
        m_connection.m_nasSettings.nSpecialCharFile = 0;
        m_window.m_connections = {&m_connection};
        m_container.m_pDialogs = &m_dialogs;
    }
    // Both pages shown once, their controls as the connection's values give them.
    void OpenNasSettings() {
        // Visits both tabs so that each page has its window before the controls are put on it. The
        // mode page is shown last and its box left clear, which stands for mode 1.
        m_container.CreateNASSettingPages(&m_connection);
        m_container.SwitchNASSettingPage(0, TELVA_PAGE_NAS_POLICY);
        m_container.SwitchNASSettingPage(0, TELVA_PAGE_NAS_MODE);
        Check(Page(3)->m_hWnd, 1182, false);
        HWND policy = Page(4)->m_hWnd;
        Combo(policy, 1084, {{L"Keep both", 3}}, 0);
        Page(4)->m_nConflictPolicy = 3;
        Check(policy, 1456, false);
        Check(policy, 1458, false);
        m_container.m_bSettingsChanged = TRUE;
    }
    std::vector<telvatest::FakeConnection::NasSettingsSave> Saves() const {
        return m_connection.NasSettingsSaves();
    }

    telvatest::FakeConnection m_connection;
    telvatest::FakePromptDialogs m_dialogs;
};

TEST_F(NasSettingsSaveTest, EachChangedControlSetsItsBitAndTheWorkerGetsTheRecord) {
    OpenNasSettings();
    m_container.DoNext();
    EXPECT_TRUE(Saves().empty()) << "nothing differs";

    Check(Page(3)->m_hWnd, 1182, true);
    Page(4)->m_nConflictPolicy = 2;
    Check(Page(4)->m_hWnd, 1456, true);
    Check(Page(4)->m_hWnd, 1458, true);
    m_container.m_bSettingsChanged = TRUE;
    m_container.DoNext();
    ASSERT_EQ(Saves().size(), 1u);
    // Saves returns a copy of the list, so the entry is copied out and not held by reference into
    // a temporary.
    const auto save = Saves()[0];
    EXPECT_EQ(save.mask, 0x2u | 0x4u | 0x2000u | 0x4000u);
    EXPECT_EQ(save.record.nSyncModeType, 2);
    EXPECT_EQ(save.record.nConflictPolicy, 2);
    EXPECT_EQ(save.record.nCreatePhotoThumbnail, 1);
    EXPECT_EQ(save.record.nSpecialCharFile, 1);
    // The sharing policy is not shown on the page, so -1 is passed to say that none was chosen.
    EXPECT_EQ(save.sharingPolicy, -1);
    EXPECT_EQ(m_connection.m_configFlagChecks, std::vector<DWORD>{0x2u | 0x4u | 0x2000u | 0x4000u});
    EXPECT_EQ(m_window.m_nWaitDialogs, 0) << "a quick worker needs no wait dialog";
    EXPECT_FALSE(m_container.m_bSettingsChanged);

    // A connection value of 0 counts as 1; OK closes the pages after the save.
    m_container.DestroyNASSettingPages();
    // The clear box means mode 1, and 0 is read as 1, so the two agree and OK closes the pages
    // without starting the worker.
    m_connection.m_nasSettings.nSyncModeType = 0;
    OpenNasSettings();
    m_container.DoOK();
    EXPECT_EQ(Saves().size(), 1u);
    EXPECT_FALSE(m_container.m_bNASSettingOpen);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_MAIN);
}

TEST_F(NasSettingsSaveTest, OnlyTheSharingPolicyShownStillStartsTheWorker) {
    OpenNasSettings();
    FakePage* policy = Page(4);
    policy->m_bSharingShown = TRUE;
    policy->m_sharingItems[0] = 2; // 16
    policy->m_sharingItems[1] = 0; // 64
    policy->m_sharingItems[2] = 1; // 32
    // Each array entry holds the combo index at which one policy stands. Index 0 is found in entry
    // 1, which is 64; index 1 in entry 2, which is 32; index 2 in entry 0, which is 16. Index 3 is
    // in none of them and gives -1.
    for (const auto& [index, value] : std::vector<std::pair<int, int>>{{0, 64}, {1, 32}, {2, 16}, {3, -1}}) {
        Combo(policy->m_hWnd, 1086, {{L"a", 0}, {L"b", 0}, {L"c", 0}, {L"d", 0}}, index);
        m_container.m_bSettingsChanged = TRUE;
        m_container.DoNext();
        ASSERT_FALSE(Saves().empty());
        // The sharing policy has no bit in the mask, so an empty mask must not be taken as nothing
        // to do while the policy is shown.
        EXPECT_EQ(Saves().back().mask, 0u);
        EXPECT_EQ(Saves().back().sharingPolicy, value) << index;
    }
    EXPECT_EQ(Saves().size(), 4u);
}

// A connection that needs a management password has it asked before the worker starts. Cancelling
// with no password remembered ends the save, and OK then keeps the pages open with the user's
// values.
TEST_F(NasSettingsSaveTest, TheManagementPasswordIsAskedAndWithoutOneNothingIsSaved) {
    m_connection.m_bNeedsConfigPassword = TRUE;
    m_connection.m_strConfigPassword = L"kept-before";
    OpenNasSettings();
    Check(Page(3)->m_hWnd, 1182, true);
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFIG_AUTH, [this](PromptDialog& p) -> INT_PTR {
        EXPECT_EQ(static_cast<ConfigAuthPrompt&>(p).strText, L"kept-before")
            << "it starts with the connection's text";
        EXPECT_EQ(m_window.GetOpenBoxCount(), 1) << "counted while it runs";
        return IDCANCEL;
    });
    m_container.DoOK();
    ASSERT_EQ(m_dialogs.Runs().size(), 1u);
    EXPECT_EQ(m_dialogs.Runs()[0].kind, TELVA_PROMPT_DIALOG_CONFIG_AUTH);
    EXPECT_TRUE(Saves().empty()) << "cancelled with none remembered";
    EXPECT_TRUE(m_container.m_bNASSettingOpen);
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);

    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFIG_AUTH, [](PromptDialog& p) -> INT_PTR {
        auto& auth = static_cast<ConfigAuthPrompt&>(p);
        auth.strText = L"admin-pw";
        auth.nValue = 7;
        return IDOK;
    });
    // With the connection's own text empty, the password typed in the prompt is the one that
    // reaches the worker.
    m_connection.m_strConfigPassword.Empty();
    m_container.DoNext();
    ASSERT_EQ(Saves().size(), 1u);
    EXPECT_EQ(Saves()[0].password, L"admin-pw") << "the connection keeps none of its own";
    ASSERT_EQ(m_connection.m_configRequests.size(), 1u);
    // The prompt's text and its number are handed to the connection as one request, before or
    // beside the save that uses the password.
    EXPECT_EQ(m_connection.m_configRequests[0], std::make_pair(CString(L"admin-pw"), 7));

    // Cancelled later: the password given before still serves; one the connection keeps
    // goes first.
    m_connection.m_strConfigPassword = L"own";
    m_container.m_bSettingsChanged = TRUE;
    m_container.DoNext();
    ASSERT_EQ(Saves().size(), 2u);
    EXPECT_EQ(Saves()[1].password, L"own");
}

TEST_F(NasSettingsSaveTest, ASlowWorkerShowsTheWaitDialogUntilItEnds) {
    OpenNasSettings();
    Check(Page(3)->m_hWnd, 1182, true);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Holds the worker back until the wait dialog has been seen. The limit of 30 seconds keeps a
    // test in which the dialog never appears from hanging for good.
    m_connection.m_onSaveNasSettings = [release] { ::WaitForSingleObject(release, 30000); };
    // Once the wait dialog runs, the worker may end; its message ends the dialog.
    win32test::WhenIdle(GetCurrentThreadId(), [this, release] {
        // Runs in the wait dialog's own message loop, so the dialog must be known to the container
        // by now. Releasing the worker here is what lets the dialog end and DoOK return.
        EXPECT_NE(m_container.m_pWaitDlg, nullptr);
        ::SetEvent(release);
    });
    m_container.DoOK();
    EXPECT_EQ(m_window.m_nWaitDialogs, 1);
    EXPECT_EQ(m_window.m_strWaitMessage, L"Please wait...");
    // The dialog is gone when DoOK returns, so the pointer to it has to be cleared as well.
    EXPECT_EQ(m_container.m_pWaitDlg, nullptr);
    EXPECT_EQ(Saves().size(), 1u);
    EXPECT_FALSE(m_container.m_bNASSettingOpen);
    ::CloseHandle(release);
}

TEST_F(NasSettingsSaveTest, PagesOfTwoConnectionsAreLoggedAndTheModePagesOneIsSaved) {
    telvatest::FakeConnection other;
    other.m_strServerName = L"nas-two";
    m_window.m_connections = {&m_connection, &other};
    OpenNasSettings();
    // Gives the policy page another connection than the mode page. The save notices the
    // difference, logs both names and goes on with the mode page's connection alone.
    Page(4)->m_pConnection = &other;
    Check(Page(3)->m_hWnd, 1182, true);
    m_container.DoNext();
    EXPECT_EQ(Logged(L"CTelvaPageDlg::SaveNASSettingInfo Invalid Connection(nas-one)(nas-two)"), 1);
    EXPECT_EQ(Saves().size(), 1u);
    EXPECT_TRUE(other.NasSettingsSaves().empty());

    // A connection that is gone saves nothing.
    m_window.m_connections = {&other};
    // The pages still point to the first connection, but the main window no longer lists it. The
    // save checks the pointer against that list before using it, so the count stays at 1.
    m_container.m_bSettingsChanged = TRUE;
    m_container.DoNext();
    EXPECT_EQ(Saves().size(), 1u);
}

} // namespace
