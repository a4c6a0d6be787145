// The edit-connection wizard's twins of the password page and the two-step password page in
// the array-mode host, with a scripted first page standing for the login page until the
// edit wizard's own arrives: the pages after a two-step result or a chosen method, what
// Apply hands the login page, the NAS line, and Back to the first page.
#include "AuthChangeDlg.h"
#include "EditLoginPage.h"
#include "NewImportWizDialog.h"
#include "PasswordPages.h"
#include "PendingSignInPages.h"
#include "VerifyCodePages.h"
#include "SignInResource.h"

#include "ControlTestSupport.h"
#include "DrawnImages.h"
#include "FakeMainWindow.h"
#include "PictureBytes.h"
#include "TelvaStringTable.h"

#include "GdiRecord.h"
#include "UserTestHooks.h"
#include "UserTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using usertest::TemplateBuilder;
using win32test::UiDriver;

// Control id of the static whose place in the host is kept for the pages. EditHost passes it to
// the base class and also creates the static under it, so both uses must stay the same.
constexpr int kPlaceholder = 1139;

// A page of the test's own made from a small template (the first page, and the later pages
// the tests only go to).
class ScriptedPage : public CNewImportWizPage {
public:
    // CreatePage builds the window from a template in memory, so the ids the tests pass in need no
    // dialog resource. They serve just to tell the pages apart in Active() and in what
    // OnWizardNext returns.
    explicit ScriptedPage(UINT id) : CNewImportWizPage(id) {}
    BOOL CreatePage(CWnd* host) override { return CreateIndirect(m_template.Get(), host); }

private:
    TemplateBuilder m_template{WS_CHILD, 0, 0, 200, 100, L""};
};

// The login page as the later pages use it, its calls noted.
class ScriptedLoginPage : public ScriptedPage, public IEditLoginPage {
public:
    // 518 is the first page's id. The later pages return it from Back, and the tests compare it
    // with Active() after a cancelled method choice.
    ScriptedLoginPage() : ScriptedPage(518) {}
    void ResetLoginInfo() override { m_calls.push_back("ResetLoginInfo"); }
    // The call is noted without its argument, so the list shows the order and m_strPassword shows
    // which value came last.
    void SetPassword(const CString& password) override {
        m_calls.push_back("SetPassword");
        m_strPassword = password;
    }
    int GetLoginResult() const override { return m_nResult; }
    // The result is noted and also kept, so a page that resets it to 0 reads that 0 back through
    // GetLoginResult.
    void SetLoginResult(int result) override {
        m_calls.push_back("SetLoginResult(" + std::to_string(result) + ")");
        m_nResult = result;
    }
    CString GetLastAddress() const override { return m_strAddress; }
    CString GetLoginUserName() const override { return L"ann"; }
    BOOL IsSwitchAccepted() const override { return m_bSwitch; }
    CString GetEditedCloudName() const override { return m_strCloudName; }
    CString GetEditedPassword() const override { return L"Stored-1"; }
    int GetSignInOptions() const override { return m_nOptions; }
    BOOL IsPasswordless() const override { return m_bPasswordless; }
    BOOL IsAttemptLimitReached() const override { return FALSE; }
    BOOL HasConnectedNewConnection() const override { return m_bConnected; }
    // Applying is counted apart from m_calls, so the comparisons of call lists do not have to
    // mention it.
    void ApplyChanges() override { ++m_nApplied; }
    void WaitForLogin() override { m_calls.push_back("WaitForLogin"); }
    DWORD SendSecurityCode(LONG*) override { return 762; }
    // The login type and the session go into one string: a QR session qs-1 of type 16 appears as
    // "CancelPendingLogin(16,qs-1)".
    void CancelPendingLogin(int loginType, const CString& sessionId) override {
        m_calls.push_back("CancelPendingLogin(" + std::to_string(loginType) + "," +
                          win32::WideToUtf8(sessionId.GetString()) + ")");
    }
    CString GetSecurityQuestion() const override { return m_strQuestion; }
    void ClearSecurityQuestion() override { m_strQuestion.Empty(); }
    CString m_strQuestion;
    // The driver's sign-in: each start noted, the session the page is given.
    BOOL StartLogin(int loginType, const CString& credential) override {
        // The start is recorded and nothing else happens. FALSE tells the caller that no login is
        // running, and the result stays what the test has put into m_nResult.
        m_calls.push_back("StartLogin(" + std::to_string(loginType) + "," +
                          win32::WideToUtf8(credential.GetString()) + ")");
        return FALSE;
    }
    BOOL IsLoginRunning() const override { return FALSE; }
    int GetLoginType() const override { return m_nLoginType; }
    std::string GetQRCodeContent() const override { return std::string(); }
    CString GetCodeToDisplay() const override { return CString(); }
    CString GetSessionId() const override { return CString(); }
    // One flag answers both this and HasConnectedNewConnection, so a test sets m_bConnected alone
    // to make the sign-in count as done.
    BOOL HasTemporaryConnection() const override { return m_bConnected; }
    void UseTokenLogin() override { m_calls.push_back("UseTokenLogin"); }
    int m_nLoginType = 0;

    std::vector<std::string> m_calls;
    CString m_strPassword, m_strAddress = L"mynas.vorn-relays.com", m_strCloudName;
    int m_nResult = 0, m_nOptions = 0, m_nApplied = 0;
    BOOL m_bSwitch = FALSE, m_bPasswordless = FALSE, m_bConnected = FALSE;
};

// The verification-code page as the method's setter sees it.
class ScriptedVerifyPage : public ScriptedPage, public CSignInPageCalls {
public:
    ScriptedVerifyPage() : ScriptedPage(861) {}
    void RecordLoginResult(int) override {}
    CString GetPassword() const override { return CString(); }
    void ShowLoginResult(int, const CString&, int) override {}
    void OnConnectStarted(BOOL) override {}
    // The method is the one thing this page keeps. The tests set m_nMethod to 0 before each
    // choice, so a 0 afterwards means that no method was handed over.
    void SetMethod(int method) override { m_nMethod = method; }
    int m_nMethod = 0;
};

class EditHost : public CNewImportWizDialog {
public:
    // The base class gets 0 as its template because Make() builds the window from memory.
    EditHost() : CNewImportWizDialog(0) { m_nPlaceholderId = kPlaceholder; }
    // 0x82 and 0x80 are the dialog template's atoms for the Static and Button classes. The static
    // marks the area for the pages, and the three buttons carry the ids a wizard host works with;
    // the driver test sends its command with the id of Next.
    bool Make(CWnd* owner) {
        m_template.Add(SS_LEFT, 10, 10, 400, 240, kPlaceholder, 0x82, L"")
            .Add(BS_PUSHBUTTON, 10, 260, 40, 14, IDC_WIZARD_BACK, 0x80, L"< Back")
            .Add(BS_PUSHBUTTON, 60, 260, 40, 14, IDC_WIZARD_NEXT, 0x80, L"Next >")
            .Add(BS_PUSHBUTTON, 110, 260, 40, 14, IDCANCEL, 0x80, L"Cancel");
        return CreateIndirect(m_template.Get(), owner) != FALSE;
    }

private:
    TemplateBuilder m_template{WS_POPUP, 0, 0, 420, 280, L"Edit Connection"};
};

class EditSignInPagesTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, which would otherwise use
        // page pointers that are still null.
        ASSERT_TRUE(m_wizard.Make(&m_host));
        m_login = new ScriptedLoginPage;
        m_password = new CCEditConnectionDlg_2;
        m_twoStep = new CEdit2AuthPWDConnDlg;
        m_verify = new ScriptedVerifyPage;
        m_wizard.AddPage(m_login, 518, 1);
        m_wizard.AddPage(m_password, IDD_EDIT_PASSWORD, 2);
        m_wizard.AddPage(new ScriptedPage(855), 855, 3);
        m_wizard.AddPage(new ScriptedPage(856), 856, 4);
        m_wizard.AddPage(m_twoStep, IDD_EDIT_2AUTH_PASSWORD, 5);
        m_wizard.AddPage(m_verify, 861, 6);
        // Array mode is switched on and the first page shown after the last AddPage, so the wizard
        // starts with its complete list.
        m_wizard.m_bArrayMode = TRUE;
        ASSERT_TRUE(m_wizard.ShowFirstPage(TRUE));
    }
    void TearDown() override {
        // The pages are removed while the host window still exists, and the host goes before the
        // base class tears down the window that owns it.
        if (m_wizard.GetSafeHwnd()) {
            m_wizard.RemoveAllPages();
            m_wizard.DestroyWindow();
        }
        ControlTest::TearDown();
    }
    // Handles what is in the queue and returns as soon as it is empty. It does not wait, so
    // something that comes later, such as a timer, is not covered.
    static void Pump() {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // 0 means that no page is active, which matches none of the ids used here.
    UINT Active() const {
        CNewImportWizPage* page = m_wizard.GetActivePage();
        return page ? page->m_nResourceID : 0;
    }
    // The command goes directly to the page's window and not through the mouse, so it arrives even
    // if the button is disabled or hidden. A test using it shows what the command does, not that
    // the user could have clicked.
    static void Click(CWnd& page, int id) {
        ::SendMessageW(page.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, id)));
        Pump();
    }

    telvatest::FakeMainWindow m_window;
    EditHost m_wizard;
    ScriptedLoginPage* m_login = nullptr;
    CCEditConnectionDlg_2* m_password = nullptr;
    CEdit2AuthPWDConnDlg* m_twoStep = nullptr;
    ScriptedVerifyPage* m_verify = nullptr;
};

TEST_F(EditSignInPagesTest, ThePasswordPageGoesOnByTheTwoStepMethodOrAppliesTheChanges) {
    const struct {
        int method;
        int options;
        UINT page;
        int verifyMethod;
    } cases[] = {{16, 0x10, 855, 0}, {32, 0x20, 856, 0}, {128, 0x80, 861, 128}, {16, 0x00, 861, 4}};
    // Method 16 with option bit 0x10 leads to page 855, 32 with 0x20 to 856, and 128 with 0x80 to
    // the verification page with method 128. In the last row method 16 is set but its bit is
    // missing from the options, so the page falls back to the verification code with method 4.
    for (const auto& k : cases) {
        ASSERT_TRUE(m_wizard.ActivatePage(m_password));
        m_window.m_n2SVAuthType = k.method;
        m_login->m_nOptions = k.options;
        m_verify->m_nMethod = 0;
        m_password->RecordLoginResult(751);
        // OnWizardNext is called directly, so its answer is compared without the wizard acting on
        // it.
        EXPECT_EQ(static_cast<UINT>(m_password->OnWizardNext()), k.page) << k.method;
        EXPECT_EQ(m_verify->m_nMethod, k.verifyMethod);
    }
    // The new connection up: the changes are applied, the page stays for the wizard's end.
    m_password->RecordLoginResult(0);
    m_login->m_bConnected = TRUE;
    // -1 tells the wizard to stay where it is, unlike the page ids returned above.
    EXPECT_EQ(m_password->OnWizardNext(), -1);
    EXPECT_EQ(m_login->m_nApplied, 1);
}

TEST_F(EditSignInPagesTest, ApplyGivesBackTheStoredPasswordAndTheNasLineAlwaysLosesTheSuffix) {
    ASSERT_TRUE(m_wizard.ActivatePage(m_password));
    Pump();
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(m_password->m_hWnd, IDC_SIGNIN_NAS_LINE)), L"mynas");
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(m_password->m_hWnd, IDC_SIGNIN_PASSWORD)), L"Enter your password");
    // Showing the page may already have called the login page, so the list is emptied to leave
    // just what Next causes.
    m_login->m_calls.clear();
    Click(*m_password, IDC_SIGNIN_NEXT);
    // Apply puts the stored password back, then the wizard's driver signs in with what the
    // box holds (the placeholder is no password).
    EXPECT_EQ(m_login->m_calls,
              (std::vector<std::string>{"SetLoginResult(0)", "SetPassword", "SetPassword", "StartLogin(0,)"}));
    // Of the two SetPassword calls the second one counts: it replaced the stored "Stored-1" with
    // the empty content of the box.
    EXPECT_TRUE(m_login->m_strPassword.IsEmpty());
    EXPECT_TRUE(m_password->GetPassword().IsEmpty()) << "the placeholder is no password";
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_EDIT_PASSWORD)) << "not connected: the page stays";

    // The edited connection's cloud name beside the address, unless the user switched NAS.
    m_login->m_strAddress = L"10.0.0.5";
    m_login->m_strCloudName = L"mynas.vorn-relays.com";
    // The NAS line is expected to be composed when the page is shown. Going to the first page and
    // back makes the password page read the changed address and cloud name.
    ASSERT_TRUE(m_wizard.ActivatePage(m_login));
    ASSERT_TRUE(m_wizard.ActivatePage(m_password));
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(m_password->m_hWnd, IDC_SIGNIN_NAS_LINE)), L"10.0.0.5 (mynas)");
    m_login->m_bSwitch = TRUE;
    ASSERT_TRUE(m_wizard.ActivatePage(m_login));
    ASSERT_TRUE(m_wizard.ActivatePage(m_password));
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(m_password->m_hWnd, IDC_SIGNIN_NAS_LINE)), L"10.0.0.5");

    // Back: to the first page.
    ::SetFocus(::GetDlgItem(m_password->m_hWnd, IDC_SIGNIN_BACK));
    Click(*m_password, IDC_SIGNIN_BACK);
    EXPECT_EQ(Active(), 518u);
}

TEST_F(EditSignInPagesTest, TheTwoStepPasswordPageGoesToTheMethodsPageOrBackWhenTheChooserIsCancelled) {
    // The chooser's bits are numbered differently from the methods: bit 1 gives method 4 and bit 8
    // gives method 128, both on page 861, while bits 2 and 4 go to the QR-code and approval pages,
    // which take no method.
    const struct {
        int bit;
        UINT page;
        int verifyMethod;
    } cases[] = {{1, 861, 4}, {8, 861, 128}, {2, 855, 0}, {4, 856, 0}};
    // All eight low option bits are set, so no method drops out because the NAS does not offer it.
    m_login->m_nOptions = 0xFF;
    for (const auto& k : cases) {
        ASSERT_TRUE(m_wizard.ActivatePage(m_twoStep));
        m_verify->m_nMethod = 0;
        // The chooser runs modally inside OnLinkClicked, so its click is queued beforehand. The
        // dialog is recognised among the open ones by a control that the chooser has.
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            for (HWND h : m_window.OpenDialogs())
                if (::GetDlgItem(h, IDC_AUTHCHANGE_TOTP))
                    UiDriver().Click(::GetDlgItem(h, CAuthChangeDlg::ButtonOf(k.bit)));
        });
        m_twoStep->m_body.OnLinkClicked();
        Pump();
        EXPECT_EQ(Active(), k.page) << k.bit;
        EXPECT_EQ(m_verify->m_nMethod, k.verifyMethod);
    }
    ASSERT_TRUE(m_wizard.ActivatePage(m_twoStep));
    // Here the chooser is closed by the main window's request and none of its methods is picked.
    // The wizard must then return to the first page and not stay on the two-step page it came
    // from.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        for (HWND h : m_window.OpenDialogs())
            if (::GetDlgItem(h, IDC_AUTHCHANGE_TOTP))
                ::SendMessageW(h, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    });
    m_twoStep->m_body.OnLinkClicked();
    Pump();
    EXPECT_EQ(Active(), 518u) << "cancelled: back to the first page";
}

// ---- the timed sign-in pages' edit twins

class EditTimedSignInPagesTest : public telvatest::ControlTest {
protected:
    // In this fixture the login page alone is scripted; the pages after it are the edit wizard's
    // own. Destinations are therefore checked by their real dialog ids and not by 855, 856 and
    // 861.
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(m_wizard.Make(&m_host));
        m_login = new ScriptedLoginPage;
        m_qr = new CEditQRCodeConnDlg;
        m_approve = new CEditApproveLoginConnDlg;
        m_verify = new CEditVerifyCodeConnDlg;
        m_wizard.AddPage(m_login, 518, 1);
        m_wizard.AddPage(new CCEditConnectionDlg_2, IDD_EDIT_PASSWORD, 2);
        m_wizard.AddPage(m_qr, IDD_EDIT_QR_CODE, 3);
        m_wizard.AddPage(m_approve, IDD_EDIT_APPROVE_LOGIN, 4);
        m_wizard.AddPage(new CEdit2AuthPWDConnDlg, IDD_EDIT_2AUTH_PASSWORD, 5);
        m_wizard.AddPage(m_verify, IDD_EDIT_VERIFY_CODE, 6);
        m_wizard.m_bArrayMode = TRUE;
        ASSERT_TRUE(m_wizard.ShowFirstPage(TRUE));
        m_login->m_nOptions = 0xFF;
    }
    void TearDown() override {
        if (m_wizard.GetSafeHwnd()) {
            m_wizard.RemoveAllPages();
            m_wizard.DestroyWindow();
        }
        ControlTest::TearDown();
    }
    static void Pump() {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    UINT Active() const {
        CNewImportWizPage* page = m_wizard.GetActivePage();
        return page ? page->m_nResourceID : 0;
    }
    // The pump belongs to showing a page here: the timed pages start their own request when they
    // appear, and it should be done before the test clears its notes or sets a result.
    bool Show(CNewImportWizPage* page) {
        const bool shown = m_wizard.ActivatePage(page);
        Pump();
        return shown;
    }
    static std::wstring Text(CWnd* page, int id) { return UiDriver::Text(::GetDlgItem(page->m_hWnd, id)); }
    // The chooser's button of that method clicked when it opens, from the page's link.
    void Choose(CWnd* page, int bit) {
        // Queued before the link message is sent, because the chooser opens inside that message
        // and holds it until a button is clicked. The message carries the link's window handle, as
        // it would coming from the control.
        win32test::WhenIdle(GetCurrentThreadId(), [this, bit] {
            for (HWND h : m_window.OpenDialogs())
                if (::GetDlgItem(h, IDC_AUTHCHANGE_TOTP))
                    UiDriver().Click(::GetDlgItem(h, CAuthChangeDlg::ButtonOf(bit)));
        });
        ::SendMessageW(page->m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                       reinterpret_cast<LPARAM>(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_LINK)));
        Pump();
    }

    telvatest::FakeMainWindow m_window;
    EditHost m_wizard;
    ScriptedLoginPage* m_login = nullptr;
    CEditQRCodeConnDlg* m_qr = nullptr;
    CEditApproveLoginConnDlg* m_approve = nullptr;
    CEditVerifyCodeConnDlg* m_verify = nullptr;
};

TEST_F(EditTimedSignInPagesTest, TheVerifyCodeTwinCountsDownAppliesOnceConnectedAndGoesToTheEditPages) {
    // The method is set before the page is shown, since the page picks its texts by it. Method 4
    // is the one the other pages hand over for the security code.
    m_verify->SetMethod(4);
    ASSERT_TRUE(Show(m_verify));
    EXPECT_EQ(Text(m_verify, IDC_SIGNIN_COUNTDOWN), L"02:59");
    EXPECT_EQ(CString(Text(m_verify, IDC_SIGNIN_LINK).c_str()), TelvaLoadString(857));
    EXPECT_EQ(CString(Text(m_verify, IDC_SIGNIN_TITLE).c_str()), TelvaLoadString(845));
    m_login->m_bConnected = TRUE;
    // The flag is raised for this one call and taken back below. Left on, it would make the page
    // apply the changes again instead of going on to the chosen method's page.
    EXPECT_EQ(m_verify->OnWizardNext(), -1);
    EXPECT_EQ(m_login->m_nApplied, 1) << "the edited connection's changes applied";
    m_login->m_bConnected = FALSE;

    const struct {
        int bit;
        BOOL passwordless;
        UINT page;
    } cases[] = {{2, FALSE, IDD_EDIT_QR_CODE},
                 {4, FALSE, IDD_EDIT_APPROVE_LOGIN},
                 {32, TRUE, IDD_EDIT_2AUTH_PASSWORD}};
    // The page is shown again in each round because the previous choice has left it. Bit 32 is
    // tried with a passwordless sign-in, where it leads to the two-step password page.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bit);
        m_login->m_bPasswordless = k.passwordless;
        ASSERT_TRUE(Show(m_verify));
        Choose(m_verify, k.bit);
        EXPECT_EQ(Active(), k.page);
    }
}

TEST_F(EditTimedSignInPagesTest, TheQrCodeTwinShowsTheCodeCancelsItsSessionOnBackAndAppliesOnceConnected) {
    ASSERT_TRUE(Show(m_qr));
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_EDIT_QR_CODE))
        << "its Next asks the driver; no method, it stays";
    // The image is 29 pixels wide so that it can be picked out among whatever else the page draws.
    // Just one drawn image of that width is accepted, so a code that is missing or drawn twice
    // fails.
    const auto png = telvatest::MakePng(29, 29, 0xFF000000);
    m_qr->ShowQRCode(std::string(png.begin(), png.end()), L"qs-1");
    EXPECT_EQ(Text(m_qr, IDC_SIGNIN_COUNTDOWN), L"02:59");
    int images = 0;
    for (const auto& op : telvatest::ImagesDrawnOnErase(m_qr->m_hWnd))
        images += op.image->width == 29 ? 1 : 0;
    EXPECT_EQ(images, 1);
    m_login->m_bConnected = TRUE;
    EXPECT_EQ(m_qr->OnWizardNext(), -1);
    EXPECT_EQ(m_login->m_nApplied, 1);
    m_login->m_bConnected = FALSE;

    m_login->m_calls.clear();
    // Leaving by Back must end the session on the login page's side, with the QR login type 16 and
    // the id that came with the code. The page then forgets the id, so the second Back below
    // cancels nothing.
    EXPECT_EQ(m_qr->OnWizardBack(), 518);
    EXPECT_EQ(m_login->m_calls, (std::vector<std::string>{"CancelPendingLogin(16,qs-1)"}));
    m_login->m_calls.clear();
    EXPECT_EQ(m_qr->OnWizardBack(), 518);
    EXPECT_TRUE(m_login->m_calls.empty()) << "no session left to cancel";

    // The security code chosen: the verification-code twin with method 4.
    ASSERT_TRUE(Show(m_qr));
    // Bit 1 of the chooser stands for the security code, and the real verification page must
    // report method 4 afterwards.
    Choose(m_qr, 1);
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_EDIT_VERIFY_CODE));
    EXPECT_EQ(m_verify->GetMethod(), 4);
}

TEST_F(EditTimedSignInPagesTest, TheApprovalTwinShowsTheNumberAndGoesToTheQrCodeTwin) {
    ASSERT_TRUE(Show(m_approve));
    // The number is shown with a space between its digits, so "4837" becomes "4 8 3 7". The
    // session id as-1 is passed along but does not show in the text.
    m_approve->ShowVerifyCode(L"4837", L"as-1");
    EXPECT_EQ(Text(m_approve, IDC_SIGNIN_APPROVE_NUMBER), L"4 8 3 7");
    EXPECT_EQ(Text(m_approve, IDC_SIGNIN_COUNTDOWN), L"02:59");
    m_login->m_bConnected = TRUE;
    EXPECT_EQ(m_approve->OnWizardNext(), -1);
    EXPECT_EQ(m_login->m_nApplied, 1);
    m_login->m_bConnected = FALSE;
    Choose(m_approve, 2);
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_EDIT_QR_CODE));
}

// The wizard's sign-in driver (the host's Next): a connected new connection sends every later
// page's Next to ApplyChanges; a pending session of the QR-code and approval pages is asked
// again, and its pending answer (848) re-arms the page's timer 3 for 3000 ms.
TEST_F(EditTimedSignInPagesTest, TheDriverAppliesOnceConnectedAndPollsAPendingSessionEveryThreeSeconds) {
    // The host gets the command its Next button would send, so the whole path through the wizard
    // is tested and not just a page's OnWizardNext.
    const auto next = [&] {
        ::SendMessageW(m_wizard.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
        Pump();
    };
    m_login->m_bConnected = TRUE;
    for (CNewImportWizPage* page : m_wizard.m_pages) {
        // (The timed pages ask the driver themselves when they show.)
        ASSERT_TRUE(Show(page));
        // The count is read after Show(), because a timed page that asks the driver on showing may
        // already have applied once. What next() adds must then be exactly one.
        const int applied = m_login->m_nApplied;
        next();
        EXPECT_EQ(m_login->m_nApplied, applied + 1) << page->m_nResourceID;
    }
    m_login->m_bConnected = FALSE;

    for (CEditPendingSignInPage* page : std::vector<CEditPendingSignInPage*>{m_qr, m_approve}) {
        // The login types of the two pages, 16 for the QR code and 32 for the approval, are
        // expected as the first argument of StartLogin.
        const int type = page == m_qr ? 16 : 32;
        ASSERT_TRUE(Show(page));
        // No image bytes are needed: the session id s-1 is what makes the page count as having a
        // pending session.
        if (type == 16)
            m_qr->ShowQRCode(std::string(), L"s-1");
        else
            m_approve->ShowVerifyCode(L"4837", L"s-1");
        // Showing the page may have armed the timer and noted calls. Both are cleared, so the
        // StartLogin found below comes from next(), and so does a timer that exists at the end.
        page->KillTimer(3);
        m_login->m_calls.clear();
        m_login->m_nResult = 0;
        next();
        EXPECT_EQ(m_login->m_calls, (std::vector<std::string>{"StartLogin(" + std::to_string(type) + ",s-1)"}));
        // The NAS has no answer yet.
        m_login->m_nResult = 848;
        next();
        // The timer was killed above, so finding it with a period of 3000 ms shows that it was
        // armed again, and that the page will ask the NAS once more without the user.
        EXPECT_EQ(win32test::WindowTimerPeriodMs(page->m_hWnd, 3), 3000) << type;
        Pump();
    }
}

} // namespace
