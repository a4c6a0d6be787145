// The stand-alone wizard's host with pages of the test's own: which of Back, Next and Import
// show as the user moves through a list of pages, what the pages' hooks can refuse, the type
// codes the array accepts, and the array's Next without a sign-in.
#include "NewImportWizDialog.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"

#include "TelvaDebugLog.h"

#include "Debug.h"
#include "UserTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using usertest::TemplateBuilder;
using win32test::UiDriver;

// The host places its pages by this control, so the id given to m_nPlaceholderId and the one in
// the template must stay the same.
constexpr int kPlaceholder = 1139;

// A page made from a small template in memory, whose hooks answer what the test scripted.
class TestPage : public CNewImportWizPage {
public:
    explicit TestPage(UINT id) : CNewImportWizPage(id) {}
    // Zero asks for the neighbouring page in order, -1 stays, and any other value is taken as the
    // id of the page to show.
    int m_nNext = 0, m_nBack = 0;
    BOOL m_bLeave = TRUE, m_bCancel = TRUE, m_bFinish = TRUE;
    // Counted outside the page, which the host deletes when the wizard ends.
    std::shared_ptr<int> m_waits = std::make_shared<int>(0);
    int OnWizardNext() override { return m_nNext; }
    int OnWizardBack() override { return m_nBack; }
    BOOL OnKillActive() override { return m_bLeave; }
    // The base's own handling still runs, and only its answer is replaced by the scripted one.
    BOOL OnQueryCancel() override {
        CNewImportWizPage::OnQueryCancel();
        return m_bCancel;
    }
    BOOL OnWizardFinish() override { return m_bFinish; }
    void WaitForConnectThread() override { ++*m_waits; }
    // Built from the template in memory, so the ids given to these pages need no dialog resource
    // behind them.
    BOOL CreatePage(CWnd* host) override { return CreateIndirect(m_template.Get(), host); }

private:
    TemplateBuilder m_template{WS_CHILD, 0, 0, 200, 100, L""};
};

class TestHost : public CNewImportWizDialog {
public:
    TestHost() : CNewImportWizDialog(0) { m_nPlaceholderId = kPlaceholder; }
    // Next and Import lie on the same spot of the template, so the host has to show at most one of
    // them at a time.
    bool Make(CWnd* owner) {
        m_template.Add(SS_LEFT, 10, 10, 200, 100, kPlaceholder, 0x82, L"")
            .Add(BS_PUSHBUTTON, 10, 120, 40, 14, IDC_WIZARD_BACK, 0x80, L"< Back")
            .Add(BS_PUSHBUTTON, 60, 120, 40, 14, IDC_WIZARD_NEXT, 0x80, L"Next >")
            .Add(BS_PUSHBUTTON, 60, 120, 40, 14, IDC_WIZARD_IMPORT, 0x80, L"Import")
            .Add(BS_PUSHBUTTON, 110, 120, 40, 14, IDCANCEL, 0x80, L"Cancel");
        return CreateIndirect(m_template.Get(), owner) != FALSE;
    }
    // Reads the control's own style bit. IsWindowVisible would also ask whether the parents are
    // visible, and this popup is created without WS_VISIBLE. An id with no control reads as not
    // shown.
    bool Shown(int id) const { return (::GetWindowLongW(::GetDlgItem(m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0; }
    // Sent, not posted: the host has finished with the click when this returns, so a test can
    // check the result on its next line.
    void Command(int id) { SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

private:
    TemplateBuilder m_template{WS_POPUP, 0, 0, 240, 140, L"Wizard"};
};

class WizardHostTest : public telvatest::ControlTest {
protected:
    // The capture and the mask are set before a test makes its host, so that the error and info
    // lines which Logged counts are kept.
    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    }
    // The order matters: the window goes first, then the host, then the pages, because the host's
    // m_pageList holds plain pointers into m_pages.
    void TearDown() override {
        if (m_wizard && m_wizard->GetSafeHwnd())
            m_wizard->DestroyWindow();
        m_wizard.reset();
        m_pages.clear();
        ControlTest::TearDown();
    }
    // A host in list mode with `count` pages of dialog ids 601, 602...
    TestHost& ListHost(int count) {
        // A test may call this twice. The old window goes before its pages are freed, and the
        // reference returned by the earlier call is dead from here on.
        if (m_wizard && m_wizard->GetSafeHwnd())
            m_wizard->DestroyWindow();
        m_pages.clear();
        m_wizard = std::make_unique<TestHost>();
        // Ids follow the index: with three pages they are 601, 602 and 603, and m_pages[2] answers
        // to 603.
        for (int i = 0; i < count; ++i) {
            m_pages.push_back(std::make_unique<TestPage>(601 + i));
            m_wizard->m_pageList.push_back(m_pages.back().get());
        }
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(m_wizard->Make(&m_host));
        return *m_wizard;
    }
    // Counts the lines that hold the text, so a line holding it twice counts once.
    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

    telvatest::FakeMainWindow m_window;
    std::unique_ptr<TestHost> m_wizard;
    // Left to the destructor, the pages would go before the host that points at them, as members
    // die in reverse order. TearDown therefore resets both by hand.
    std::vector<std::unique_ptr<TestPage>> m_pages;
};

TEST_F(WizardHostTest, ImportOrNextShowByThePageCountAndBackAfterTheFirstPage) {
    {
        // With a single page the first is also the last, so Import shows at once. The block ends
        // this reference before the next ListHost replaces the host.
        TestHost& host = ListHost(1);
        ASSERT_TRUE(host.ShowFirstPage(FALSE));
        EXPECT_TRUE(host.Shown(IDC_WIZARD_IMPORT));
        EXPECT_FALSE(host.Shown(IDC_WIZARD_NEXT));
        EXPECT_FALSE(host.Shown(IDC_WIZARD_BACK));
    }
    TestHost& host = ListHost(2);
    ASSERT_TRUE(host.ShowFirstPage(FALSE));
    EXPECT_FALSE(host.Shown(IDC_WIZARD_IMPORT));
    EXPECT_TRUE(host.Shown(IDC_WIZARD_NEXT));
    EXPECT_FALSE(host.Shown(IDC_WIZARD_BACK));
    EXPECT_EQ(host.GetActivePage(), m_pages[0].get());
    // The page sits at the placeholder's corner, one pixel in.
    const RECT place = UiDriver::Rect(::GetDlgItem(host.m_hWnd, kPlaceholder));
    const RECT page = UiDriver::Rect(m_pages[0]->m_hWnd);
    EXPECT_EQ(page.left, place.left + 1);
    EXPECT_EQ(page.top, place.top);

    host.Command(IDC_WIZARD_NEXT);
    EXPECT_EQ(host.GetActivePage(), m_pages[1].get());
    EXPECT_TRUE(host.Shown(IDC_WIZARD_BACK));
    EXPECT_TRUE(host.Shown(IDC_WIZARD_IMPORT)) << "the last page is reached";
    EXPECT_FALSE(host.Shown(IDC_WIZARD_NEXT));
    EXPECT_FALSE(::GetWindowLongW(m_pages[0]->m_hWnd, GWL_STYLE) & WS_VISIBLE);

    host.Command(IDC_WIZARD_NEXT);
    EXPECT_EQ(host.GetActivePage(), m_pages[1].get()) << "Next on the last page stays";

    host.Command(IDC_WIZARD_BACK);
    EXPECT_EQ(host.GetActivePage(), m_pages[0].get());
    EXPECT_FALSE(host.Shown(IDC_WIZARD_BACK));
    EXPECT_TRUE(host.Shown(IDC_WIZARD_NEXT));
    EXPECT_FALSE(host.Shown(IDC_WIZARD_IMPORT));
}

// With pages 601 to 603, both -1 and the unknown id 999 leave the first page active.
TEST_F(WizardHostTest, APageThatStaysOrNamesNoPageKeepsTheWizardWhereItIs) {
    TestHost& host = ListHost(3);
    ASSERT_TRUE(host.ShowFirstPage(FALSE));
    m_pages[0]->m_nNext = -1;
    host.Command(IDC_WIZARD_NEXT);
    EXPECT_EQ(host.GetActivePage(), m_pages[0].get());
    m_pages[0]->m_nNext = 999;
    host.Command(IDC_WIZARD_NEXT);
    EXPECT_EQ(host.GetActivePage(), m_pages[0].get());
    // An id jumps to that page; a page that may not be left stays.
    m_pages[0]->m_nNext = 603;
    // The target is valid now, so only the refusal to be left can hold the page. Once that is
    // lifted, the same click goes from 601 straight to 603, past 602.
    m_pages[0]->m_bLeave = FALSE;
    host.Command(IDC_WIZARD_NEXT);
    EXPECT_EQ(host.GetActivePage(), m_pages[0].get());
    m_pages[0]->m_bLeave = TRUE;
    host.Command(IDC_WIZARD_NEXT);
    EXPECT_EQ(host.GetActivePage(), m_pages[2].get());
}

TEST_F(WizardHostTest, ARefusedCancelOrFinishKeepsEveryPage) {
    TestHost& host = ListHost(2);
    ASSERT_TRUE(host.ShowFirstPage(FALSE));
    host.Command(IDC_WIZARD_NEXT);
    m_pages[1]->m_bCancel = FALSE;
    host.Command(IDCANCEL);
    EXPECT_TRUE(::IsWindow(host.m_hWnd));
    EXPECT_TRUE(m_pages[0]->m_bCreated && m_pages[1]->m_bCreated);
    EXPECT_EQ(host.GetActivePage(), m_pages[1].get());
    // The refusal comes from the first page while the second is the active one: a page that is not
    // showing can hold back the finish too.
    m_pages[0]->m_bFinish = FALSE;
    host.Command(IDC_WIZARD_IMPORT);
    EXPECT_TRUE(::IsWindow(m_pages[0]->m_hWnd));
    EXPECT_EQ(host.GetActivePage(), m_pages[1].get());
}

TEST_F(WizardHostTest, TheArrayTakesTypesOneToSixAndItsNextLogsWhyItStays) {
    m_wizard = std::make_unique<TestHost>();
    TestHost& host = *m_wizard;
    ASSERT_TRUE(host.Make(&m_host));
    // The array owns its pages: they go with RemoveAllPages.
    auto* login = new TestPage(518);
    auto* password = new TestPage(519);
    auto* verify = new TestPage(861);
    // Types 0 and 7 lie just outside the accepted range of 1 to 6. A page that AddPage turns down
    // stays the caller's, so the test deletes it itself.
    auto* refused = new TestPage(600);
    EXPECT_EQ(host.AddPage(refused, 600, 0), 0);
    EXPECT_EQ(host.AddPage(refused, 600, 7), 0);
    EXPECT_EQ(host.AddPage(nullptr, 600, 1), 0);
    delete refused;
    EXPECT_EQ(host.AddPage(login, 518, 1), 1);
    EXPECT_EQ(host.AddPage(password, 519, 2), 1);
    EXPECT_EQ(host.AddPage(verify, 861, 6), 1);
    host.m_bArrayMode = TRUE;
    EXPECT_EQ(host.FindLoginPage(), login);
    EXPECT_EQ(host.FindVerifyPage(), verify);
    EXPECT_EQ(host.GetPageByResourceID(519), password);
    ASSERT_TRUE(host.ShowFirstPage(TRUE));
    EXPECT_FALSE(host.Shown(IDC_WIZARD_NEXT) || host.Shown(IDC_WIZARD_IMPORT) || host.Shown(IDC_WIZARD_BACK));

    login->m_nNext = -1;
    // Called directly, because array mode shows no Next button here and the returned value is
    // wanted too.
    EXPECT_FALSE(host.DoWizardNext());
    EXPECT_EQ(Logged(L"CNewImportWizDialog::DoWizardNext(result=-1)"), 1);
    login->m_nNext = 4242;
    EXPECT_FALSE(host.DoWizardNext());
    EXPECT_EQ(Logged(L"CNewImportWizDialog::DoWizardNext GetPageByResourceID get null page"), 1);
    // Goes from 518 to 861 without passing 519, although 519 was added between them.
    login->m_nNext = 861;
    EXPECT_TRUE(host.DoWizardNext());
    EXPECT_EQ(host.GetActivePage(), verify);
    // Zero asks for the page after this one, and verify was added last, so there is none.
    verify->m_nNext = 0;
    EXPECT_FALSE(host.DoWizardNext());
    EXPECT_EQ(host.GetActivePage(), verify);
    EXPECT_EQ(Logged(L"CNewImportWizDialog::DoWizardNext the current page was the last page"), 1);

    // Back from a later sign-in page to another waits for the login page's thread.
    verify->m_nBack = 519;
    host.Command(IDC_WIZARD_BACK);
    EXPECT_EQ(host.GetActivePage(), password);
    EXPECT_EQ(*login->m_waits, 1);
    // Cancel: the login page agrees and its thread is waited for, then the pages go.
    const std::shared_ptr<int> waits = login->m_waits;
    host.Command(IDCANCEL);
    // The count rises from 1 to 2 and is read through the copy taken before the cancel, since
    // login points to a deleted page by now.
    EXPECT_EQ(*waits, 2);
    // This is the host's own array, not the fixture's member of the same name, which stays empty
    // in this test.
    EXPECT_TRUE(host.m_pages.empty());
    EXPECT_FALSE(host.m_bArrayMode);
}

} // namespace
