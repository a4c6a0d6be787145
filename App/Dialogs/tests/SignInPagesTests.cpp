// The sign-in pages after the setup wizard's first page, in the real page container with the
// fake first page (tests/fixtures/FakePageFactory.h) standing for the login page: the
// password page (its placeholder, what Apply hands the login, the outcome's lines and
// colours, the page after a two-step result), the NAS line, the classic two-step page (code,
// mail, question), the two-step password page and the chooser of another method.
#include "AuthChangeDlg.h"
#include "InitConfig1.h"
#include "InitTwoStepAuth.h"
#include "PasswordPages.h"
#include "PendingSignInPages.h"
#include "VerifyCodePages.h"
#include "SignInResource.h"

#include "ControlTestSupport.h"
#include "DrawnImages.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakeSession.h"
#include "IdleLook.h"
#include "MessageBoxAnswer.h"
#include "PictureBytes.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "TelvaDebugLog.h"

#include "Clock.h"
#include "Debug.h"
#include "GdiRecord.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using telvatest::FakePage;
using win32test::UiDriver;

// The program's pages of the types under test, the fake ones for the rest (the first page
// among them).
class SignInFactory : public ITelvaPageFactory {
public:
    // Registers itself as the global page factory for as long as it lives, and the destructor
    // clears that again. By the time the body runs both members are initialised, so a page asked
    // for straight after registration can already be made.
    explicit SignInFactory(telvatest::FakePageFactory& fakes) : m_fakes(fakes) { TelvaSetPageFactory(this); }
    ~SignInFactory() override { TelvaSetPageFactory(nullptr); }
    // Chooses the maker of a page by its type. The flag is read on each call, so it has an effect
    // on pages made after it is set: a fixture that wants the real timed pages must set it before
    // CreateSetupPages runs.
    CTelvaPage* NewPage(int pageType, CTelvaPageDlg* container) override {
        // The timed sign-in pages stand as the pages the others lead to, unless their own
        // tests ask for them.
        const bool timed = pageType == TELVA_PAGE_SETUP_VERIFY_CODE || pageType == TELVA_PAGE_SETUP_QR_CODE ||
                           pageType == TELVA_PAGE_SETUP_APPROVE;
        if (pageType == TELVA_PAGE_SETUP_FIRST || (timed && !m_bRealTimedPages))
            return m_fakes.NewPage(pageType, container);
        return m_real.NewPage(pageType, container);
    }
    // Goes to the fake factory whichever of the two made the page, so a connection set on a real
    // page ends up with the fakes as well.
    void SetPageConnection(CTelvaPage* page, IConnectionService* connection) override {
        m_fakes.SetPageConnection(page, connection);
    }

    // FALSE-like default: the verification-code, QR-code and approval types come from the fakes.
    // TimedSignInPagesTest turns it on in its constructor.
    bool m_bRealTimedPages = false;

private:
    telvatest::FakePageFactory& m_fakes;
    // Initialised from m_fakes, so it must stay declared below it: members are initialised in the
    // order of their declaration.
    CTelvaPageFactory m_real{&m_fakes};
};

// The fixture puts real sign-in pages into a real container and keeps the first page fake. A test
// shows a page, acts on it, then plays the end of a login by setting m_nLoginResult (or calling
// Link for a success) and calling DoNext on the container. What the page asked of the login is
// read back from the journal of the fakes. Nothing logs in by itself, so each step happens where
// the test says so.
class SignInPagesTest : public telvatest::ControlTest {
protected:
    // The order matters here: the hook on new pages has to be in place before CreateSetupPages,
    // since it is what catches the first page in m_first and gives it the address and user name
    // the other pages display.
    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        m_fakes.m_onNewPage = [this](FakePage& page) {
            if (page.m_nType == TELVA_PAGE_SETUP_FIRST) {
                m_first = &page;
                page.m_strAddress = L"10.0.0.5";
                page.m_strUserName = L"ann";
            }
        };
        m_mainPage.m_nDialogId = 575;
        m_container.m_MainPages.Add(TELVA_PAGE_MAIN, &m_mainPage);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_app.m_pMainWnd = &m_container;
        ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr));
        m_container.CreateSetupPages();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_first
        // without checking it.
        ASSERT_NE(m_first, nullptr);
    }
    // The application's main window pointer is cleared before the container is destroyed, because
    // MFC posts a quit message when the window it knows as the main one goes. Quit messages that
    // were posted all the same are dropped, so that they cannot end a message loop of the next
    // test.
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        // ExchangeSetupConnection hands back the connection it held, and the caller then owns it.
        // With none linked it gives null, which delete accepts.
        delete m_window.ExchangeSetupConnection(nullptr);
        telvatest::DropQuitMessages();
        ControlTest::TearDown();
    }

    // Activates the page of that type and serves the queued messages, so work the page posts to
    // itself while being shown is done on return. Page must be the class the factory makes for the
    // type; for a type left to the fakes, use Fake instead.
    template <class Page> Page& Show(int type) {
        auto* page = dynamic_cast<Page*>(m_container.GetPage(type));
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(m_container.ActivatePage(page));
        Pump();
        return *page;
    }
    // Valid for the types the factory leaves to the fakes; for a real page the cast has no result
    // to refer to.
    FakePage& Fake(int type) { return *dynamic_cast<FakePage*>(m_container.GetPage(type)); }
    // Looks the active page up by its pointer among the setup pages and gives its type. The answer
    // is -1 when the active page is not one of them.
    int ActiveType() const {
        CTelvaPage* active = m_container.GetActivePage();
        for (int i = 0; i < m_container.m_SetupPages.GetCount(); ++i)
            if (m_container.m_SetupPages.GetAt(i) == active)
                return static_cast<int>(m_container.m_SetupPages.GetKeyAt(i));
        return -1;
    }
    // Empties this thread's message queue without waiting. Messages posted by the handlers it
    // calls are served in the same run, so a chain of posted steps is finished when it returns.
    static void Pump() {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // Sends the command a button would send, directly to the page. It neither moves the focus nor
    // looks whether the button is enabled, so a test can reach the handler behind a disabled
    // button, and has to set the focus itself where that counts.
    static void Click(CWnd& page, int id) {
        ::SendMessageW(page.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, id)));
        Pump();
    }
    // The focus comes first because a password box drops its placeholder on receiving it. The text
    // then replaces the whole content, and the edit control notifies the page as it does for
    // typing.
    static void Type(CWnd& page, int id, const std::wstring& text) {
        ::SetFocus(::GetDlgItem(page.m_hWnd, id));
        ::SetWindowTextW(::GetDlgItem(page.m_hWnd, id), text.c_str());
    }
    static std::wstring Text(CWnd& page, int id) { return UiDriver::Text(::GetDlgItem(page.m_hWnd, id)); }
    // The control is shown on its page (the container itself stays hidden in these tests).
    static bool Shown(CWnd& page, int id) {
        // Reads the control's own style bit. IsWindowVisible would also ask for visible parents
        // and so answer no for every control of a hidden container.
        return (::GetWindowLongW(::GetDlgItem(page.m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    // `act` at the first idle of this thread at which `ready` holds (bounded).
    void WhenTrue(std::function<bool()> ready, std::function<void()> act) {
        // The look is kept in m_looks so that it can be cancelled later. Whatever the two
        // functions capture by reference has to outlive the look or its cancelling.
        m_looks.push_back(telvatest::WhenIdleAndReady(std::move(ready), std::move(act)));
    }
    // The colour the page gives the text of one of its controls.
    static COLORREF TextColour(CWnd& page, int id, UINT message = WM_CTLCOLOREDIT) {
        // The page's handler for the colour message sets the text colour on the device context it
        // is handed, so the test passes one of its own and reads the colour back from it. The
        // message has to fit the control: the default is for edit boxes, WM_CTLCOLORSTATIC for
        // static ones.
        HWND control = ::GetDlgItem(page.m_hWnd, id);
        HDC dc = ::GetDC(control);
        ::SendMessageW(page.m_hWnd, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
        // Has to be read before the release, after which the context is no longer the test's to
        // use.
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(control, dc);
        return colour;
    }
    // A click on the status line's link of that id.
    static void ClickLink(CWnd& page, int control, const wchar_t* id) {
        NMLINK link{};
        link.hdr.hwndFrom = ::GetDlgItem(page.m_hWnd, control);
        link.hdr.idFrom = static_cast<UINT_PTR>(control);
        link.hdr.code = NM_CLICK;
        // The structure starts out zeroed and at most MAX_LINKID_TEXT - 1 characters are copied,
        // so the id stays terminated even when it is too long.
        wcsncpy(link.item.szID, id, MAX_LINKID_TEXT - 1);
        ::SendMessageW(page.m_hWnd, WM_NOTIFY, static_cast<WPARAM>(control), reinterpret_cast<LPARAM>(&link));
        Pump();
    }
    // Filters the journal down to the calls on the first page, in their order. A call is noted
    // with its arguments and ends in a closing bracket, as in "ApplyRegionHostSuffix(4,123456)",
    // whose arguments are the login type and the code; notes of another form are left out.
    std::vector<std::string> FirstPageCalls() const {
        std::vector<std::string> out;
        for (const auto& e : m_fakes.m_journal)
            if (e.pageType == TELVA_PAGE_SETUP_FIRST && !e.what.empty() && e.what.back() == ')')
                out.push_back(e.what);
        return out;
    }
    // The setup connection linked, as a login that succeeded leaves it.
    void Link() {
        // The main window takes the new connection over and the one it replaces is deleted here.
        // Calling it again therefore leaks nothing.
        auto* c = new telvatest::FakeConnection;
        c->GetNasPathInfo()->hConnection = reinterpret_cast<HANDLE>(0x55);
        delete m_window.ExchangeSetupConnection(c);
    }
    // The chooser once it is open, then `act` with its window.
    void WhenChooserOpens(std::function<void(HWND)> act) {
        // Both functions run after this method has returned, so the window handle they share lives
        // on the heap and not in a local variable.
        auto chooser = std::make_shared<HWND>(nullptr);
        WhenTrue(
            [this, chooser] {
                // The open dialogs may include message boxes and wait windows, so the chooser is
                // told by one of its own controls. GetDlgItem finds a hidden control too, which
                // makes this work even when that method is not offered.
                for (HWND h : m_window.OpenDialogs())
                    if (::GetDlgItem(h, IDC_AUTHCHANGE_TOTP))
                        *chooser = h;
                return *chooser != nullptr;
            },
            [act, chooser] { act(*chooser); });
    }
    // Must be called before the action that opens the boxes, since a box keeps its caller waiting
    // until it is answered. The vector receives the texts later, so it has to live until the look
    // has ended.
    void AnswerBoxes(int count, int answer, std::vector<std::wstring>* texts) {
        m_looks.push_back(telvatest::AnswerBoxesAsShown(m_window, count, answer, texts));
    }
    // Translates the visible buttons into method bits, in ascending order. A chooser offering 2, 4
    // and 16 gives {2, 4, 16}, which tests can compare without knowing any control id.
    static std::vector<int> ShownMethods(HWND chooser) {
        std::vector<int> out;
        for (int bit : {1, 2, 4, 8, 16, 32})
            if (UiDriver::Visible(::GetDlgItem(chooser, CAuthChangeDlg::ButtonOf(bit))))
                out.push_back(bit);
        return out;
    }

    // The order of these members is part of the setup: the factory and the main page need m_fakes,
    // and the container needs the factory. They are destroyed in reverse, so the container goes
    // while the factories behind its pages still exist.
    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakePageFactory m_fakes;
    SignInFactory m_factory{m_fakes};
    telvatest::FakePage m_mainPage{TELVA_PAGE_MAIN, nullptr, m_fakes};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
    FakePage* m_first = nullptr;
    // The looks a test has queued. Setting the function one of them points to to null cancels it.
    std::vector<std::shared_ptr<std::function<void()>>> m_looks;
};

// ---- the password page

TEST_F(SignInPagesTest, ThePasswordPagesPlaceholderIsGreyAndAnEmptyPasswordIsWhatApplySends) {
    auto& page = Show<CInitPasswordConfig>(TELVA_PAGE_SETUP_PASSWORD);
    // The placeholder is real text in the edit box and differs from typed text by its colour, so
    // the box's content alone does not tell whether a password was entered. The click on Next
    // below shows that the page does not send it.
    EXPECT_EQ(Text(page, IDC_SIGNIN_PASSWORD), L"Enter your password");
    EXPECT_EQ(TextColour(page, IDC_SIGNIN_PASSWORD), RGB(192, 192, 192));
    EXPECT_EQ(Text(page, IDC_SIGNIN_NAS_LINE), L"10.0.0.5");
    EXPECT_EQ(Text(page, IDC_SIGNIN_USER), L"ann");
    // Showing the page has already made calls on the first page; they are cleared so that the list
    // below holds just what the click causes.
    m_fakes.m_journal.clear();
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_EQ(FirstPageCalls(),
              (std::vector<std::string>{"SetPassword()", "SetPassword()", "ApplyRegionHostSuffix(0,)"}))
        << "emptied by Apply, then the page's empty password, then the login";
    EXPECT_EQ(page.m_body.m_strStatus, L"Login...");
    EXPECT_EQ(page.m_body.StatusColour(), RGB(0, 36, 255));
    // The button stays off while the login runs and comes back with its result, so a second login
    // cannot be started from it in between.
    EXPECT_FALSE(UiDriver::Enabled(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_NEXT)));

    // The first page's login ended refused: its Next brings the result to this page.
    m_first->m_nLoginResult = 314;
    m_container.DoNext();
    Pump();
    EXPECT_EQ(page.m_body.m_strStatus, TelvaLoadString(314));
    EXPECT_EQ(page.m_body.StatusColour(), RGB(255, 0, 0));
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(page.m_hWnd, IDC_SIGNIN_PASSWORD));
    EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_NEXT)));
    EXPECT_EQ(m_first->m_nLoginResult, 0) << "the next Apply starts again";

    // Typed: the page's password goes to the login.
    ::SetFocus(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_PASSWORD));
    // The focus alone empties the box, so what is set next counts as typed text and gets the
    // colour of typed text.
    EXPECT_EQ(Text(page, IDC_SIGNIN_PASSWORD), L"");
    ::SetWindowTextW(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_PASSWORD), L"Ann-Secret-1");
    EXPECT_EQ(TextColour(page, IDC_SIGNIN_PASSWORD), RGB(54, 62, 136));
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_EQ(m_first->m_strPassword, L"Ann-Secret-1");
    // Connected: on to the folder-pair page.
    Link();
    m_container.DoNext();
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FOLDER_PAIRS);
}

TEST_F(SignInPagesTest, ThePasswordPageShowsAResultWithItsSecondLineAndItsLinkChecksForUpdates) {
    // Most result codes are also the ids of their texts, and some add a second line: 381 gives
    // text 381, a line break, then text 377, while 316 stands alone. The expectation is built from
    // the string table, so rewording a text does not break the test.
    const struct {
        int code;
        CString text;
    } cases[] = {{376, TelvaLoadString(376) + L"\n" + TelvaLoadString(378)},
                 {381, TelvaLoadString(381) + L"\n" + TelvaLoadString(377)},
                 {777, TelvaLoadString(777) + L"\n" + TelvaLoadString(780)},
                 {316, TelvaLoadString(316)}};
    auto& page = Show<CInitPasswordConfig>(TELVA_PAGE_SETUP_PASSWORD);
    // The results are shown one after another without a login or a reset between them, so each
    // status must fully replace the one before it.
    for (const auto& k : cases) {
        page.ShowLoginResult(k.code, CString(), 0);
        EXPECT_EQ(page.m_body.m_strStatus, k.text) << k.code;
        EXPECT_EQ(page.m_body.StatusColour(), RGB(255, 0, 0));
    }
    // The loop ended on 316, which has no second line, so a result with a link is shown again
    // before the clicks.
    page.ShowLoginResult(381, CString(), 0);
    ClickLink(page, IDC_SIGNIN_STATUS, L"3");
    ClickLink(page, IDC_SIGNIN_STATUS, L"1");
    EXPECT_EQ(m_window.m_updateChecks, (std::vector<int>{1})) << "only the link 3 checks for updates";

    // A login that cannot start: 138 in red, Apply enabled.
    m_first->m_bConnectStarts = FALSE;
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_EQ(page.m_body.m_strStatus, TelvaLoadString(138));
    EXPECT_EQ(page.m_body.StatusColour(), RGB(255, 0, 0));
    EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_NEXT)));

    // Back clears the box and the status and goes back to the first page.
    ::SetFocus(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_PASSWORD));
    ::SetWindowTextW(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_PASSWORD), L"typed");
    ::SetFocus(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_BACK)); // as the click gives it
    Click(page, IDC_SIGNIN_BACK);
    EXPECT_TRUE(page.m_body.m_strStatus.IsEmpty());
    EXPECT_EQ(Text(page, IDC_SIGNIN_PASSWORD), L"Enter your password");
    // The stored password is checked as well as the box, because the box shows its placeholder
    // again and would not reveal a password that was kept.
    EXPECT_TRUE(page.m_body.m_strPassword.IsEmpty());
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
}

TEST_F(SignInPagesTest, ATwoStepResultGoesToThePageOfTheMethodUsedLast) {
    // The method used last is taken when the options still offer it: 16 with bit 0x10 leads to
    // page 850 and 128 with bit 0x80 to page 854. Without its bit it falls back to the security
    // code, so 16 with options 0 leads to page 854 with method 4.
    const struct {
        int method;
        int options;
        int page;
        int verifyMethod; // 0: the verification-code page is not asked
    } cases[] = {{16, 0x10, 850, 0}, {32, 0x20, 851, 0},  {128, 0x80, 854, 128},
                 {16, 0x00, 854, 4}, {128, 0x00, 854, 4}, {4, 0xFF, 854, 4}};
    auto& page = Show<CInitPasswordConfig>(TELVA_PAGE_SETUP_PASSWORD);
    for (const auto& k : cases) {
        m_window.m_n2SVAuthType = k.method;
        m_first->m_nSignInOptions = k.options;
        // Set to 0 before each case so that a method left by the previous one cannot pass for this
        // one's. Where the verification-code page is not used, the 0 has to remain.
        Fake(TELVA_PAGE_SETUP_VERIFY_CODE).m_nMethod = 0;
        page.RecordLoginResult(751);
        EXPECT_EQ(page.GetNextPageId(), k.page) << k.method << " " << k.options;
        EXPECT_EQ(Fake(TELVA_PAGE_SETUP_VERIFY_CODE).m_nMethod, k.verifyMethod);
    }
    // Without a main window the method is 4.
    m_first->m_nSignInOptions = 0xFF;
    TelvaSetMainWindow(nullptr);
    page.RecordLoginResult(751);
    EXPECT_EQ(page.GetNextPageId(), 854);
    TelvaSetMainWindow(&m_window);
    EXPECT_EQ(Fake(TELVA_PAGE_SETUP_VERIFY_CODE).m_nMethod, 4);
    // Not connected and no two-step result: the page stays.
    page.RecordLoginResult(314);
    // -1 means there is no next page, which keeps the user where the result is shown.
    EXPECT_EQ(page.GetNextPageId(), -1);
}

TEST(SignInNasLine, OneNameWhenBothAreTheSameAndTheCloudSuffixOnlyAtTheEnd) {
    // The line is the address, followed by the name in brackets when it says something else. The
    // cloud suffix is cut from the name whatever its case, but from the address only when
    // dropSuffix is set. A suffix with nothing before it stays, since cutting it would leave an
    // empty name. Address and name that differ in case alone, as in the ninth row, count as one.
    const struct {
        const wchar_t* address;
        const wchar_t* name;
        BOOL dropSuffix;
        const wchar_t* line;
    } cases[] = {
        {L"10.0.0.5", L"10.0.0.5", FALSE, L"10.0.0.5"},
        {L"10.0.0.5", L"", FALSE, L"10.0.0.5"},
        {L"10.0.0.5", L"mynas.vorn-relays.com", FALSE, L"10.0.0.5 (mynas)"},
        {L"10.0.0.5", L"MyNas.VORN-RELAYS.CN", FALSE, L"10.0.0.5 (MyNas)"},
        {L"10.0.0.5", L"TelvaNAS", FALSE, L"10.0.0.5 (TelvaNAS)"},
        {L"10.0.0.5", L".vorn-relays.com", FALSE, L"10.0.0.5 (.vorn-relays.com)"}, // the suffix alone
        {L"mynas.vorn-relays.com", L"", TRUE, L"mynas"},
        {L"mynas.vorn-relays.com", L"", FALSE, L"mynas.vorn-relays.com"},
        {L"mynas.vorn-relays.com", L"MYNAS.vorn-relays.com", TRUE, L"mynas"},
        {L".vorn-relays.cn", L"", TRUE, L".vorn-relays.cn"},
        {L"a.vorn-relays.cn", L"", TRUE, L"a"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(std::wstring(SignInNasLine(k.address, k.name, k.dropSuffix).GetString()), k.line)
            << k.address << " / " << k.name;
}

TEST_F(SignInPagesTest, TheSetupPageDropsTheAddressSuffixOnlyAfterAnAccountSearch) {
    m_first->m_strAddress = L"mynas.vorn-relays.com";
    auto& page = Show<CInitPasswordConfig>(TELVA_PAGE_SETUP_PASSWORD);
    EXPECT_EQ(Text(page, IDC_SIGNIN_NAS_LINE), L"mynas.vorn-relays.com");
    m_first->m_bFromAccount = TRUE;
    // The line is worked out when the page is shown, so after changing the flag the test leaves
    // the page and comes back to it.
    m_container.ActivatePage(m_container.GetSetupConfigPage());
    Show<CInitPasswordConfig>(TELVA_PAGE_SETUP_PASSWORD);
    EXPECT_EQ(Text(page, IDC_SIGNIN_NAS_LINE), L"mynas");
    EXPECT_EQ(FirstPageCalls().back(), "ResetLoginInfo()") << "a page shown resets the login's step";
}

// ---- the chooser

class AuthChangeTest : public SignInPagesTest {};

TEST_F(AuthChangeTest, TheOfferedButtonsStandInBitOrderEightPixelsApart) {
    // Each mask offers at least two methods, since a single one is decided without showing the
    // window. 0x12, for example, is 2 and 16, so two buttons are expected, with the second placed
    // directly under the first and no gap for those left out.
    for (int mask : {0x3F, 0x05, 0x12, 0x28, 0x1C}) {
        std::vector<int> shown;
        std::vector<RECT> rects;
        int height = 0;
        CAuthChangeDlg chooser(mask, 0);
        chooser.m_pSetupLoginPage = m_first;
        // Everything about the window is collected inside the step, because the window no longer
        // exists once the modal run has returned.
        const INT_PTR answer = telvatest::RunModal(chooser, [&] {
            HWND d = chooser.m_hWnd;
            shown = ShownMethods(d);
            for (int bit : shown)
                rects.push_back(UiDriver::Rect(::GetDlgItem(d, CAuthChangeDlg::ButtonOf(bit))));
            RECT client{};
            ::GetClientRect(d, &client);
            height = client.bottom;
            EXPECT_EQ(m_window.OpenDialogs().size(), 1u) << "registered while open";
            ::SendMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
        });
        EXPECT_EQ(answer, IDCANCEL) << "the main window's close";
        EXPECT_TRUE(m_window.OpenDialogs().empty());
        std::vector<int> expected;
        for (int bit : {1, 2, 4, 8, 16, 32})
            if (mask & bit)
                expected.push_back(bit);
        EXPECT_EQ(shown, expected) << mask;
        for (size_t i = 1; i < rects.size(); ++i)
            EXPECT_EQ(rects[i].top, rects[i - 1].bottom + 8) << mask;
        ASSERT_FALSE(rects.empty());
        // The window ends 35 pixels below its last button, so its height follows the number of
        // methods offered and not the full set.
        EXPECT_EQ(height, rects.back().bottom + 35);
    }
}

TEST_F(AuthChangeTest, OneMethodDecidesWithoutShowingAndTheMailAloneAsksAtOnce) {
    // 16 is missing from this list because it does not decide by itself: the mail has to be asked
    // for and sent first, as the part below shows.
    for (int bit : {1, 2, 4, 8, 32}) {
        CAuthChangeDlg chooser(bit, 0);
        bool stepRan = false;
        EXPECT_EQ(telvatest::RunModal(chooser, [&] { stepRan = true; }), IDOK);
        EXPECT_EQ(chooser.m_nSelectedMethod, bit);
        EXPECT_FALSE(stepRan) << "ended before it was ever idle";
    }
    // The mail alone: the question at once; its Cancel ends with IDOK and no choice.
    CAuthChangeDlg mail(16, 0);
    mail.m_pSetupLoginPage = m_first;
    std::pair<std::wstring, std::wstring> box;
    // The modal call is made inside the action, so that the answer to its question is already
    // waiting when the question opens.
    box = telvatest::AnswerBoxWhenShown(m_window, IDCANCEL, [&] { EXPECT_EQ(mail.DoModal(), IDOK); });
    EXPECT_EQ(box.first, TelvaLoadString(754));
    // IDOK does not mean that a method was chosen. A caller must look at m_nSelectedMethod, where
    // 0 stands for no choice.
    EXPECT_EQ(mail.m_nSelectedMethod, 0);
    EXPECT_EQ(m_fakes.Of("SendSecurityCode()").size(), 0u);
    // No known bit: logged, IDOK without a choice.
    CAuthChangeDlg none(64, 0);
    EXPECT_EQ(none.DoModal(), IDOK);
    EXPECT_EQ(none.m_nSelectedMethod, 0);
}

TEST_F(AuthChangeTest, TheMailsOutcomeDecidesTheChoiceOrKeepsTheChooserOpen) {
    // When the mail is the one method offered, a failure ends the chooser with IDOK and no choice.
    // With another method beside it, 762 or a reached limit leaves the chooser open so that the
    // user can take the other: 762 with mask 16 gives IDOK, with mask 18 it gives -2. Result 138
    // ends it with IDCANCEL even though another method is offered.
    const struct {
        DWORD result;
        BOOL limit;
        int mask;
        const wchar_t* message;
        INT_PTR answer; // -2: still open
        int choice;
    } cases[] = {
        {0, FALSE, 16, L"An email containing your security code has been sent to you.", IDOK, 16},
        {762, FALSE, 16, nullptr, IDOK, 0},
        {837, TRUE, 16, nullptr, IDOK, 0},
        {762, FALSE, 16 | 2, nullptr, -2, 0},
        {837, TRUE, 16 | 4, nullptr, -2, 0},
        {138, FALSE, 16 | 4, nullptr, IDCANCEL, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.result) + " mask " + std::to_string(k.mask));
        m_first->m_dwMailResult = k.result;
        m_first->m_bLimitReached = k.limit;
        CAuthChangeDlg chooser(k.mask, 0);
        chooser.m_pSetupLoginPage = m_first;
        // Filled by the look while the chooser runs, in the order the boxes appear: first the
        // question, then the outcome.
        std::vector<std::wstring> boxes;
        INT_PTR answer = 0;
        // OK to the question, then to the outcome's box.
        AnswerBoxes(2, IDOK, &boxes);
        if (k.mask == 16)
            answer = chooser.DoModal(); // asked at once
        else
            answer = telvatest::RunModal(
                chooser, [&] { UiDriver().Click(::GetDlgItem(chooser.m_hWnd, IDC_AUTHCHANGE_EMAIL)); });
        EXPECT_EQ(answer, k.answer);
        EXPECT_EQ(chooser.m_nSelectedMethod, k.choice);
        // Fatal, because the lines below index both entries.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0], TelvaLoadString(754).GetString());
        // The temporary strings live until the end of this declaration, so copying the chosen
        // pointer into a wstring here is what keeps the text. The limit takes precedence over the
        // result: with it the box shows text 769 and not the text of 837.
        const std::wstring expected = k.message ? k.message
                                      : k.limit ? TelvaLoadString(769).GetString()
                                                : TelvaLoadString(k.result).GetString();
        EXPECT_EQ(boxes[1], expected);
    }
    // One request per case: neither the failures nor a chooser that stays open lead to a second
    // mail.
    EXPECT_EQ(m_fakes.Of("SendSecurityCode()").size(), std::size(cases));
}

// ---- the classic two-step page

TEST_F(SignInPagesTest, TheClassicPageSendsTheCodeAndShowsAWrongOneInRed) {
    auto& page = Show<CInitTwoStepAuth>(TELVA_PAGE_SETUP_TWO_STEP);
    EXPECT_EQ(Text(page, IDC_SIGNIN_LABEL), L"Security code:");
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_BACK));
    // Enter in an empty box does nothing.
    m_fakes.m_journal.clear();
    // Keys reach an MFC dialog page through PreTranslateMessage before the control sees them, so
    // the test hands the message in there. TRUE means the key was consumed, which holds here even
    // though nothing is sent.
    MSG enter{::GetDlgItem(page.m_hWnd, IDC_SIGNIN_CODE), WM_KEYDOWN, VK_RETURN, 0};
    EXPECT_TRUE(page.PreTranslateMessage(&enter));
    Pump();
    EXPECT_TRUE(FirstPageCalls().empty());

    Type(page, IDC_SIGNIN_CODE, L"123456");
    EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_NEXT)));
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_EQ(FirstPageCalls(), (std::vector<std::string>{"ApplyRegionHostSuffix(4,123456)"}));
    EXPECT_EQ(page.m_strStatus, L"Login...");
    // The login's end: the first page's Next with its result.
    m_first->m_nLoginResult = 838;
    m_container.DoNext();
    Pump();
    EXPECT_EQ(page.m_strStatus, TelvaLoadString(838));
    EXPECT_EQ(page.StatusColour(), RGB(255, 0, 0));
    // The login type is back at 0 after a refused code, so the next attempt does not carry on as
    // the old one.
    EXPECT_EQ(m_first->m_nLoginType, 0);
    // Connected: on to the next page.
    Link();
    m_container.DoNext();
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FOLDER_PAIRS);
}

TEST_F(SignInPagesTest, TheClassicPagesLinkMailsTheCodeOrAsksTheQuestion) {
    // The mail: asked, then a login of type 8 behind its wait dialog, whose end tells the
    // mail went; the mailed code then goes as a security code.
    m_first->m_nSignInOptions = 0x08;
    // The page takes the sign-in options when it is shown, so they are set just before this.
    auto& page = Show<CInitTwoStepAuth>(TELVA_PAGE_SETUP_TWO_STEP);
    m_fakes.m_journal.clear();
    std::pair<std::wstring, std::wstring> sent;
    // This look has to be queued before the link is used, since the link does not return until the
    // whole exchange is over. The order is: the question is answered, the wait dialog opens, the
    // look sees it and plays the login's end with DoNext, and the box telling that the mail went
    // is answered.
    WhenTrue([&] { return m_window.m_nWaitDialogs > 0; },
             [&] { sent = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { m_container.DoNext(); }); });
    const auto asked = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] {
        page.OnAlternativeLink();
        Pump();
    });
    EXPECT_EQ(asked.first, TelvaLoadString(754));
    EXPECT_EQ(m_window.m_strWaitMessage, TelvaLoadString(755));
    EXPECT_EQ(sent.first, TelvaLoadString(767));
    EXPECT_EQ(sent.second, TelvaLoadString(103));
    // Type 8 with no code is the request for the mail. The code that arrives by mail is later sent
    // with type 4, as the call after the next click shows.
    EXPECT_EQ(FirstPageCalls(), (std::vector<std::string>{"ApplyRegionHostSuffix(8,)"}));
    Type(page, IDC_SIGNIN_CODE, L"271828");
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_EQ(FirstPageCalls().back(), "ApplyRegionHostSuffix(4,271828)");
    // Puts the fake back to no login under way, so the second part does not start in the middle of
    // the mail's.
    m_first->m_nLoginType = 0;

    // The question: its text above the box, the answer's link, Back shown; Back returns to
    // the code and never leaves the page.
    m_first->m_nSignInOptions = 0x02;
    m_first->m_strSecurityQuestion = L"The name of your first school?";
    // Leaving the page and showing it again makes it pick up the new options and the question.
    m_container.ActivatePage(m_container.GetSetupConfigPage());
    Show<CInitTwoStepAuth>(TELVA_PAGE_SETUP_TWO_STEP);
    page.OnAlternativeLink();
    EXPECT_EQ(Text(page, IDC_SIGNIN_LABEL), L"The name of your first school?");
    EXPECT_EQ(Text(page, IDC_SIGNIN_LINK), TelvaLoadString(748).GetString());
    EXPECT_TRUE(Shown(page, IDC_SIGNIN_BACK));
    EXPECT_EQ(page.m_nAuthType, 2);
    Type(page, IDC_SIGNIN_CODE, L"Red");
    m_first->m_bConnectStarts = TRUE;
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_EQ(FirstPageCalls().back(), "ApplyRegionHostSuffix(2,Red)");
    m_first->m_nLoginResult = 839;
    m_container.DoNext();
    Pump();
    EXPECT_EQ(page.m_strStatus, TelvaLoadString(839));
    // Back has two meanings on this page: while the question is shown it returns to the code and
    // the page stays active, which the type check below confirms.
    Click(page, IDC_SIGNIN_BACK);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_TWO_STEP);
    EXPECT_EQ(Text(page, IDC_SIGNIN_LABEL), L"Security code:");
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_BACK));
    EXPECT_EQ(page.m_nAuthType, 4);

    // Answers used up: 837, back to the code.
    page.OnAlternativeLink();
    m_first->m_bLimitReached = TRUE;
    // The same result, 839, was a red line above. With the limit reached it becomes a box with
    // text 837, and the page falls back to the code because no further answer is accepted.
    const auto used =
        telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { page.ShowLoginResult(839, CString(), 0); });
    EXPECT_EQ(used.first, TelvaLoadString(837));
    EXPECT_EQ(page.m_nAuthType, 4);

    // No alternative at all: 810.
    m_first->m_bLimitReached = FALSE;
    m_first->m_nSignInOptions = 0;
    // The question has to be emptied along with the options, so that neither of them is left to
    // lead to an alternative.
    m_first->m_strSecurityQuestion.Empty();
    m_container.ActivatePage(m_container.GetSetupConfigPage());
    Show<CInitTwoStepAuth>(TELVA_PAGE_SETUP_TWO_STEP);
    const auto none = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { page.OnAlternativeLink(); });
    EXPECT_EQ(none.first, TelvaLoadString(810));
}

// ---- the two-step password page

TEST(TwoStepPasswordMethods, PasswordlessOffersTheMailTheQrCodeAndTheApprovalOnly) {
    // The option bits and the chooser's bits are different sets: 0x04 becomes 1, 0x10 becomes 2,
    // 0x20 becomes 4 and 0x80 becomes 8, while 16, the mail, is there without any option. So 0x84
    // gives 16, 1 and 8, and 0x30 gives 16, 2 and 4. A passwordless sign-in leaves out 1 and 8.
    EXPECT_EQ(CTwoStepPasswordBody::OfferedMethods(0xFF, TRUE), 16 | 2 | 4);
    EXPECT_EQ(CTwoStepPasswordBody::OfferedMethods(0x00, TRUE), 16);
    EXPECT_EQ(CTwoStepPasswordBody::OfferedMethods(0xFF, FALSE), 16 | 2 | 4 | 1 | 8);
    EXPECT_EQ(CTwoStepPasswordBody::OfferedMethods(0x84, FALSE), 16 | 1 | 8);
    EXPECT_EQ(CTwoStepPasswordBody::OfferedMethods(0x30, FALSE), 16 | 2 | 4);
}

TEST_F(SignInPagesTest, TheTwoStepPasswordPageGoesToThePageOfTheChosenMethod) {
    // The chooser's bit is translated once more into the method of the verification-code page: 1
    // becomes 4, 8 becomes 128 and 16 becomes 8. Bits 2 and 4 have pages of their own, so the
    // method there stays at the 0 set below.
    const struct {
        int bit;
        int page;
        int verifyMethod;
    } cases[] = {{1, 854, 4}, {8, 854, 128}, {16, 854, 8}, {2, 850, 0}, {4, 851, 0}};
    m_first->m_nSignInOptions = 0xFF;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bit);
        m_container.ActivatePage(m_container.GetSetupConfigPage());
        auto& page = Show<CInit2AuthPWDConfig>(TELVA_PAGE_SETUP_2AUTH_PASSWORD);
        Fake(TELVA_PAGE_SETUP_VERIFY_CODE).m_nMethod = 0;
        std::vector<int> shown;
        std::vector<std::wstring> boxes;
        // Queued before the link is used, because OnLinkClicked runs the chooser modally and
        // returns only after it has closed.
        WhenChooserOpens([&](HWND chooser) {
            shown = ShownMethods(chooser);
            if (k.bit == 16) {
                m_first->m_dwMailResult = 0;
                // The mail brings two boxes, its question and its outcome. Their answers are
                // queued before the click, which does not return while a box is open.
                AnswerBoxes(2, IDOK, &boxes);
                UiDriver().Click(::GetDlgItem(chooser, IDC_AUTHCHANGE_EMAIL));
            } else {
                UiDriver().Click(::GetDlgItem(chooser, CAuthChangeDlg::ButtonOf(k.bit)));
            }
        });
        page.m_body.OnLinkClicked();
        Pump();
        EXPECT_EQ(shown, (std::vector<int>{1, 2, 4, 8, 16})) << "never the password itself";
        EXPECT_EQ(ActiveType(), k.page == 854   ? TELVA_PAGE_SETUP_VERIFY_CODE
                                : k.page == 850 ? TELVA_PAGE_SETUP_QR_CODE
                                                : TELVA_PAGE_SETUP_APPROVE);
        EXPECT_EQ(Fake(TELVA_PAGE_SETUP_VERIFY_CODE).m_nMethod, k.verifyMethod);
    }
}

TEST_F(SignInPagesTest, TheTwoStepPasswordPageStaysBacksOrMovesOnAsTheChooserEnds) {
    m_first->m_bPasswordless = TRUE;
    m_first->m_nSignInOptions = 0x30;
    auto& page = Show<CInit2AuthPWDConfig>(TELVA_PAGE_SETUP_2AUTH_PASSWORD);
    EXPECT_EQ(Text(page, IDC_SIGNIN_PASSWORD), L"Password");
    // The chooser closed by its box: no method, not connected, the page stays.
    std::vector<int> shown;
    WhenChooserOpens([&](HWND chooser) {
        // With 0x30 and a passwordless sign-in this should be the QR code, the approval and the
        // mail, that is 2, 4 and 16.
        shown = ShownMethods(chooser);
        // A result that arrives meanwhile is not shown.
        page.ShowLoginResult(314, CString(), 0);
        UiDriver().Click(::GetDlgItem(chooser, IDC_AUTHCHANGE_CLOSE));
    });
    page.m_body.OnLinkClicked();
    Pump();
    EXPECT_EQ(shown, (std::vector<int>{2, 4, 16}));
    // The result that came while the chooser was open has been dropped and not kept for later, so
    // the status is still empty.
    EXPECT_EQ(page.m_body.m_nStatus, 0u);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_2AUTH_PASSWORD);
    // Closed the same way with the connection up: Next moves on.
    Link();
    WhenChooserOpens([&](HWND chooser) { UiDriver().Click(::GetDlgItem(chooser, IDC_AUTHCHANGE_CLOSE)); });
    page.m_body.OnLinkClicked();
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FOLDER_PAIRS);
    // The connection is taken back and deleted, so the next part starts unconnected. Otherwise the
    // page would move on again and the step back could not be seen.
    delete m_window.ExchangeSetupConnection(nullptr);
    // Cancelled: back to the first page.
    Show<CInit2AuthPWDConfig>(TELVA_PAGE_SETUP_2AUTH_PASSWORD);
    // This message ends the chooser with IDCANCEL, which the page treats differently from the
    // close button: the close button stays or moves on, the cancel goes back to the first page.
    WhenChooserOpens([&](HWND chooser) { ::SendMessageW(chooser, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0); });
    page.m_body.OnLinkClicked();
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
}

TEST_F(SignInPagesTest, TheTwoStepPasswordPagesOutcomes) {
    auto& page = Show<CInit2AuthPWDConfig>(TELVA_PAGE_SETUP_2AUTH_PASSWORD);
    // The placeholder sends an empty password.
    m_fakes.m_journal.clear();
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_EQ(FirstPageCalls(),
              (std::vector<std::string>{"SetPassword()", "SetPassword()", "ApplyRegionHostSuffix(0,)"}));
    EXPECT_EQ(page.m_body.m_nStatus, 137u);
    // A refused password: red, the page stays.
    m_first->m_nLoginResult = 314;
    m_container.DoNext();
    Pump();
    // A refused password can be corrected on this page, so 314 stays on it as a status line. The
    // result after it, 316, is told in a box and leaves the page.
    EXPECT_EQ(page.m_body.m_nStatus, 314u);
    EXPECT_EQ(page.m_body.StatusColour(), RGB(255, 0, 0));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_2AUTH_PASSWORD);
    // Another result: the error box (216), then Back.
    const auto box =
        telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { page.ShowLoginResult(316, CString(), 0); });
    EXPECT_EQ(box.first, TelvaLoadString(316));
    EXPECT_EQ(box.second, TelvaLoadString(216));
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);

    // 381: the box's link closes it and checks for updates.
    Show<CInit2AuthPWDConfig>(TELVA_PAGE_SETUP_2AUTH_PASSWORD);
    bool boxSeen = false;
    auto tries = std::make_shared<int>(0);
    // The function queues itself again until the box is there, and for that it holds a shared
    // pointer to itself. Setting it to null breaks that circle, which happens when the box is
    // found and once more after ShowLoginResult has returned.
    auto look = std::make_shared<std::function<void()>>();
    *look = [&, tries, look] {
        for (HWND h : m_window.OpenDialogs())
            if (::GetDlgItem(h, IDC_MESSAGE_BOX_TEXT)) {
                // Compared here, while the box is still open, because the link message sent next
                // closes it.
                boxSeen = UiDriver::Text(::GetDlgItem(h, IDC_MESSAGE_BOX_TEXT)) ==
                          std::wstring((TelvaLoadString(381) + L"\n" + TelvaLoadString(377)).GetString());
                ::SendMessageW(h, WM_TELVA_LINK_CLICKED, 0, 0);
                *look = nullptr;
                // Clearing the function also destroys what it captured, so nothing captured may be
                // used from here on.
                return;
            }
        // Limited to 2000 tries, so a box that does not appear does not keep the queue busy for
        // good.
        if (++*tries < 2000)
            win32test::WhenIdle(GetCurrentThreadId(), [look] {
                // A call may still be queued after the test has cleared the function, and calling
                // an empty std::function would throw.
                if (*look)
                    (*look)();
            });
    };
    win32test::WhenIdle(GetCurrentThreadId(), [look] {
        if (*look)
            (*look)();
    });
    page.ShowLoginResult(381, CString(), 0);
    *look = nullptr;
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(m_window.m_updateChecks, (std::vector<int>{1}));
}

} // namespace

// ---- the verification-code, QR-code and approval pages (with the fake first page)

namespace {

// Adds the real timed pages and a clock the test moves by hand, so that countdowns and polling of
// several minutes run at once and end on an exact second. A test that needs real waiting, such as
// the chooser's mail, switches the clock back to real.
class TimedSignInPagesTest : public SignInPagesTest {
protected:
    // Set in the constructor because the pages are created in SetUp, and the factory looks at the
    // flag at that moment.
    TimedSignInPagesTest() { m_factory.m_bRealTimedPages = true; }
    void SetUp() override {
        SignInPagesTest::SetUp();
        win32test::SetClockMode(win32test::ClockMode::Manual());
    }
    // Pending looks are ended first: they refer to local variables of a test body that has already
    // returned, and destroying the windows could still give them a chance to run. The clock is set
    // back to real so that the next test does not start with it stopped.
    void TearDown() override {
        EndLooks();
        win32test::SetClockMode(win32test::ClockMode::Real());
        SignInPagesTest::TearDown();
    }
    CInitVerifyCodeConfig& Verify() {
        return *dynamic_cast<CInitVerifyCodeConfig*>(m_container.GetPage(TELVA_PAGE_SETUP_VERIFY_CODE));
    }
    CInitPendingSignInPage& Pending(int type) {
        return *dynamic_cast<CInitPendingSignInPage*>(m_container.GetPage(type));
    }
    // The verification-code page shown for the method.
    CInitVerifyCodeConfig& ShowVerify(int method) {
        // The page may still be active from an earlier case, so it is left first; showing it again
        // then starts it afresh. The method is set before it is shown, because the texts and the
        // countdown depend on it from the start.
        m_container.ActivatePage(m_first);
        Pump();
        Verify().SetMethod(method);
        return Show<CInitVerifyCodeConfig>(TELVA_PAGE_SETUP_VERIFY_CODE);
    }
    // The clock `seconds` on, the page's timers served each second.
    static void Seconds(int seconds) {
        // Goes in steps of one second. Windows merges the waiting timer messages of one timer, so
        // a single large jump would serve one tick where the page should see many.
        for (int i = 0; i < seconds; ++i) {
            win32test::AdvanceClock(1000);
            Pump();
        }
    }
    static COLORREF StaticColour(CWnd& page, int id) { return TextColour(page, id, WM_CTLCOLORSTATIC); }
    // Looks still waiting end here: they hold the test's own variables.
    void EndLooks() {
        // The function itself is emptied, not just the pointer to it dropped, since a call that is
        // still queued may share it and would otherwise run it.
        for (auto& look : m_looks)
            if (look)
                *look = nullptr;
        m_looks.clear();
    }
    // Counts exact matches over the whole journal, whichever page they belong to, unlike
    // FirstPageCalls.
    int Notes(const std::string& what) const {
        int n = 0;
        for (const auto& e : m_fakes.m_journal)
            n += e.what == what ? 1 : 0;
        return n;
    }
    bool LoggedLine(const std::wstring& part) const {
        for (const auto& line : win32test::DebugOutput())
            if (line.find(part) != std::wstring::npos)
                return true;
        return false;
    }
};

} // namespace

TEST_F(TimedSignInPagesTest, TheVerifyCodePagesCountdownStartsByMethodTurnsRedAtThirtyAndGoesBackAtZero) {
    // The start depends on the method: 179 seconds for the security code, 299 for the mailed code
    // and the question. With 179, the test moves 148 seconds to reach 00:31, one more to the red
    // 00:30, and the last 30 to zero, where the page goes back.
    const struct {
        int method;
        const wchar_t* start;
        int seconds;
    } cases[] = {{4, L"02:59", 179}, {8, L"04:59", 299}, {2, L"04:59", 299}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.method);
        auto& page = ShowVerify(k.method);
        EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), k.start);
        EXPECT_TRUE(Shown(page, IDC_SIGNIN_COUNTDOWN));
        Seconds(k.seconds - 31);
        EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"00:31");
        EXPECT_EQ(StaticColour(page, IDC_SIGNIN_COUNTDOWN), RGB(0, 50, 125));
        Seconds(1);
        EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"00:30");
        EXPECT_EQ(StaticColour(page, IDC_SIGNIN_COUNTDOWN), RGB(193, 39, 45));
        Seconds(30);
        EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"00:00");
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST) << "the code's life ended";
    }
}

TEST_F(TimedSignInPagesTest, TheVerifyCodePageStaysAtZeroWhileALoginTheChooserOrABoxIsOpen) {
    // A login of the page's runs.
    auto& page = ShowVerify(4);
    // Tells the page that a login it started is running, so its code may still be accepted
    // although the time is up.
    page.OnConnectStarted(TRUE);
    Seconds(179);
    EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"00:00");
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_VERIFY_CODE);

    // The chooser is open when the code runs out; choosing the QR code then moves on.
    ShowVerify(4);
    m_first->m_nSignInOptions = 0x10;
    int whileOpen = -1;
    // The clock is moved from inside the chooser's own modal loop, so the timers of the page
    // behind it go on being served and the countdown reaches zero while the chooser is open.
    WhenChooserOpens([&](HWND chooser) {
        Seconds(179);
        whileOpen = ActiveType();
        UiDriver().Click(::GetDlgItem(chooser, CAuthChangeDlg::ButtonOf(2)));
    });
    ::SendMessageW(page.m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                   reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_LINK)));
    Pump();
    EXPECT_EQ(whileOpen, TELVA_PAGE_SETUP_VERIFY_CODE) << "no Back while the chooser is open";
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_QR_CODE);

    // An error box is open when the code runs out: the countdown's Back waits; the box's own
    // Back follows it.
    auto& again = ShowVerify(4);
    int whileBox = -1;
    // Result 295 opens a box and ShowLoginResult waits in it, so the clock has to be moved by a
    // look queued beforehand, which then also closes the box.
    WhenTrue([&] { return !m_window.OpenDialogs().empty(); },
             [&] {
                 Seconds(179);
                 whileBox = ActiveType();
                 UiDriver().Click(::GetDlgItem(m_window.OpenDialogs().back(), IDOK));
             });
    again.ShowLoginResult(295, CString(), 0);
    Pump();
    EXPECT_EQ(whileBox, TELVA_PAGE_SETUP_VERIFY_CODE) << "no Back while the box is open";
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
}

TEST_F(TimedSignInPagesTest, TheVerifyCodePagesTitleAndTextsFollowTheMethodAndTheSignIn) {
    m_first->m_strSecurityQuestion = L"The name of your first pet?";
    // The title depends on the kind of sign-in, 834 for passwordless and 845 otherwise, while the
    // link and the label depend on the method. For the question the label is the question itself,
    // not a text from the table.
    const struct {
        int method;
        BOOL passwordless;
        UINT title;
        CString link, label;
    } cases[] = {
        {4, FALSE, 845, TelvaLoadString(857), TelvaLoadString(753)},
        {8, TRUE, 834, TelvaLoadString(852), TelvaLoadString(854)},
        {128, FALSE, 845,
         L"Enter the verification code generated by the \"Vorn Authenticator\" app. Or <a>try "
         L"another way</a> to log in.",
         TelvaLoadString(854)},
        {2, FALSE, 845, TelvaLoadString(859), L"The name of your first pet?"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.method);
        m_first->m_bPasswordless = k.passwordless;
        auto& page = ShowVerify(k.method);
        EXPECT_EQ(CString(Text(page, IDC_SIGNIN_TITLE).c_str()), TelvaLoadString(k.title));
        EXPECT_EQ(CString(Text(page, IDC_SIGNIN_LINK).c_str()), k.link);
        EXPECT_EQ(CString(Text(page, IDC_SIGNIN_LABEL).c_str()), k.label);
    }
    // The loop compares the page with the string table, which would also match if both were empty.
    // These two lines pin the actual wording.
    EXPECT_EQ(TelvaLoadString(834), L"Passwordless Login");
    EXPECT_EQ(TelvaLoadString(845), L"2-Step Verification");
}

TEST_F(TimedSignInPagesTest, TheVerifyCodePagesNextIsNeverEnabledForAnEmptyBox) {
    auto& page = ShowVerify(4);
    HWND next = ::GetDlgItem(page.m_hWnd, IDC_SIGNIN_NEXT);
    EXPECT_FALSE(UiDriver::Enabled(next));
    m_fakes.m_journal.clear();
    // Enter and Next with nothing typed send nothing.
    Type(page, IDC_SIGNIN_VERIFY_CODE, L"");
    MSG enter{page.m_hWnd, WM_KEYDOWN, VK_RETURN, 0};
    page.PreTranslateMessage(&enter);
    // The click reaches the handler even though the button is disabled, so this checks that the
    // handler itself refuses an empty box.
    Click(page, IDC_SIGNIN_NEXT);
    EXPECT_TRUE(FirstPageCalls().empty());

    Type(page, IDC_SIGNIN_VERIFY_CODE, L"123456");
    EXPECT_TRUE(UiDriver::Enabled(next));
    Type(page, IDC_SIGNIN_VERIFY_CODE, L"");
    EXPECT_FALSE(UiDriver::Enabled(next));
    // A wrong code leaves the box as typed: Next with it; an empty box after a result: not.
    page.ShowLoginResult(838, CString(), 0);
    // Showing a result ends the running state, but the button still follows the content of the
    // box, and that is empty at this point.
    EXPECT_FALSE(UiDriver::Enabled(next));
    Type(page, IDC_SIGNIN_VERIFY_CODE, L"654321");
    page.PreTranslateMessage(&enter);
    Pump();
    EXPECT_EQ(FirstPageCalls(), (std::vector<std::string>{"ApplyRegionHostSuffix(4,654321)"}));
    EXPECT_FALSE(UiDriver::Enabled(next)) << "not while the login runs";
}

TEST_F(TimedSignInPagesTest, TheSecurityCodeTurnsToTheQuestionWithoutTheChooserWhenOneIsSet) {
    m_first->m_nSignInOptions = 0x06;
    m_first->m_strSecurityQuestion = L"The name of your first pet?";
    auto& page = ShowVerify(4);
    // The chooser is not expected here. If it opens after all, the look notes it and cancels it,
    // so the test fails instead of waiting in a modal window.
    bool opened = false;
    WhenChooserOpens([&](HWND chooser) {
        opened = true;
        ::SendMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
    });
    ::SendMessageW(page.m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                   reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_LINK)));
    Pump();
    EXPECT_FALSE(opened);
    EXPECT_EQ(page.GetMethod(), 2);
    EXPECT_EQ(Text(page, IDC_SIGNIN_LABEL), L"The name of your first pet?");
    // Turning to the question starts its own countdown of 299 seconds and does not go on with what
    // was left for the code.
    EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"04:59");
    // Back forgets the question on the first page.
    Click(page, IDC_SIGNIN_BACK);
    EXPECT_TRUE(m_first->m_strSecurityQuestion.IsEmpty());
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
}

TEST(VerifyCodeChooser, TheOfferedMethodsFollowTheMethodTheOptionsAndThePasswordlessSignIn) {
    // The options map to the chooser's bits as on the password page, with 0x40 added for the
    // password, bit 32. The page then leaves out its own method: from the mail, 0x84 gives 1 and 8
    // but not 16. From the question the security code is the one way out, whatever the options
    // say.
    const struct {
        int method, options;
        BOOL passwordless;
        int mask;
    } cases[] = {
        {2, 0xFF, FALSE, 1},                // the question: only the security code
        {4, 0xFF, TRUE, 32 | 2 | 4 | 16},   // passwordless: the password, never the codes
        {4, 0xBF, TRUE, 2 | 4 | 16},        // no password without 0x40
        {4, 0xFF, FALSE, 8 | 2 | 4 | 16},   // not the page's own security code
        {128, 0xFF, FALSE, 1 | 2 | 4 | 16}, // nor its own online code
        {8, 0xFF, FALSE, 1 | 8 | 2 | 4},    // the mail not again
        {4, 0x00, FALSE, 16},
        {8, 0x84, FALSE, 1 | 8},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CVerifyCodeBody::OfferedMethods(k.method, k.options, k.passwordless), k.mask)
            << k.method << " " << std::hex << k.options << " " << k.passwordless;
}

TEST_F(TimedSignInPagesTest, TheVerifyCodePageGoesToTheChosenMethodOrPage) {
    // Three of the choices keep the page and change its method, and three lead to another page and
    // leave the method as it was. From method 4, bit 8 stays here with method 128, while bit 2
    // opens the QR-code page and the method remains 4.
    const struct {
        int from;
        BOOL passwordless;
        int bit;
        int method; // the page's method after the choice
        int page;   // the page shown after it
    } cases[] = {
        {128, FALSE, 1, 4, TELVA_PAGE_SETUP_VERIFY_CODE}, {4, FALSE, 8, 128, TELVA_PAGE_SETUP_VERIFY_CODE},
        {4, FALSE, 16, 8, TELVA_PAGE_SETUP_VERIFY_CODE},  {4, FALSE, 2, 4, TELVA_PAGE_SETUP_QR_CODE},
        {4, FALSE, 4, 4, TELVA_PAGE_SETUP_APPROVE},       {4, TRUE, 32, 4, TELVA_PAGE_SETUP_2AUTH_PASSWORD}};
    // The chooser's mail runs behind its wait, on the real clock.
    win32test::SetClockMode(win32test::ClockMode::Real());
    m_first->m_nSignInOptions = 0xFF;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bit);
        m_first->m_bPasswordless = k.passwordless;
        m_first->m_dwMailResult = 0;
        auto& page = ShowVerify(k.from);
        // With method 128 the page first waits for a session. The result 0 with a session id ends
        // that waiting, so the link is used from the state in which the code can be entered.
        if (k.from == 128)
            page.ShowLoginResult(0, L"s-1", 0);
        std::vector<std::wstring> boxes;
        std::vector<int> shown;
        WhenChooserOpens([&](HWND chooser) {
            shown = ShownMethods(chooser);
            if (k.bit == 16)
                AnswerBoxes(2, IDOK, &boxes);
            UiDriver().Click(::GetDlgItem(chooser, CAuthChangeDlg::ButtonOf(k.bit)));
        });
        ::SendMessageW(page.m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                       reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_LINK)));
        Pump();
        EXPECT_EQ(ActiveType(), k.page) << testing::PrintToString(shown);
        EXPECT_EQ(page.GetMethod(), k.method);
        // The looks refer to boxes and shown, which end with this pass of the loop.
        EndLooks();
    }
}

TEST_F(TimedSignInPagesTest, TheVerifyCodePageShowsWrongCodesInRedAndOtherFailuresInABoxThenGoesBack) {
    const struct {
        int method;
        int result;
        BOOL limit;
        UINT status; // the red status line; 0: a box
        UINT box;
    } cases[] = {{8, 838, FALSE, 851, 0}, {4, 838, FALSE, 838, 0}, {2, 839, FALSE, 839, 0},
                 {4, 314, FALSE, 851, 0}, {4, 295, FALSE, 0, 295}, {2, 839, TRUE, 0, 837}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.method) + " " + std::to_string(k.result));
        m_first->m_bLimitReached = k.limit;
        auto& page = ShowVerify(k.method);
        std::vector<std::wstring> boxes;
        // Queued in the cases without a box too. An unexpected box would be answered and recorded,
        // so the check for an empty list fails instead of the test hanging.
        AnswerBoxes(1, IDOK, &boxes);
        page.ShowLoginResult(k.result, CString(), 0);
        Pump();
        if (k.status) {
            EXPECT_EQ(page.m_body.m_strStatus, TelvaLoadString(k.status));
            EXPECT_EQ(page.m_body.StatusColour(), RGB(255, 0, 0));
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_VERIFY_CODE);
        } else {
            EXPECT_EQ(boxes, (std::vector<std::wstring>{TelvaLoadString(k.box).GetString()}));
            EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
        }
        EndLooks();
    }
}

TEST_F(TimedSignInPagesTest, TheVerifyCodeBoxsLinkChecksForUpdatesOnTheCompatibilityFailures) {
    for (int result : {376, 381, 295}) {
        SCOPED_TRACE(result);
        m_window.m_updateChecks.clear();
        auto& page = ShowVerify(4);
        std::wstring text;
        // No button of the box is clicked. The page gets the link message with the box's handle
        // and has to close that box itself, otherwise ShowLoginResult below would not return.
        WhenTrue([&] { return !m_window.OpenDialogs().empty(); },
                 [&] {
                     HWND box = m_window.OpenDialogs().back();
                     text = UiDriver::Text(::GetDlgItem(box, IDC_MESSAGE_BOX_TEXT));
                     ::SendMessageW(page.m_hWnd, WM_TELVA_MESSAGE_BOX_LINK, 0, reinterpret_cast<LPARAM>(box));
                 });
        page.ShowLoginResult(result, CString(), 0);
        Pump();
        // For 295 the same message closes the box but starts no check, so the update depends on
        // the result and not on the link alone.
        EXPECT_EQ(m_window.m_updateChecks, result != 295 ? std::vector<int>{1} : std::vector<int>{});
        if (result == 381) {
            EXPECT_EQ(CString(text.c_str()), TelvaLoadString(381) + L"\n" + TelvaLoadString(377));
        } else if (result == 376) {
            EXPECT_EQ(CString(text.c_str()),
                      TelvaLoadString(376) + L"\n" + TelvaLoadString(IDS_SIGNIN_FW_UPGRADE_LINK));
        }
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
        EndLooks();
    }
}

TEST_F(TimedSignInPagesTest, TheResendLinkShowsFromSixtySecondsOnlyForTheOnlineCodeAndCancelsTheOldSession) {
    auto& page = ShowVerify(4);
    // Leaves 59 seconds of the 179, past the point at which the link appears for the online code.
    Seconds(120);
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_VERIFY_RESEND)) << "not for the security code";

    ShowVerify(128);
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_VERIFY_CODE)) << "no box before the session";
    EXPECT_FALSE(UiDriver::Enabled(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_NEXT)));
    EXPECT_TRUE(Shown(page, IDC_SIGNIN_LOADING_TEXT));
    EXPECT_EQ(FirstPageCalls().back(), "ApplyRegionHostSuffix(128,)") << "the session asked for";
    // The countdown starts with the session and not with the page, which is why the full 02:59 is
    // expected only now.
    page.ShowLoginResult(0, L"s-1", 0);
    EXPECT_TRUE(Shown(page, IDC_SIGNIN_VERIFY_CODE));
    EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"02:59");
    // 179 less 118 leaves 61 seconds, still without the link; the next second reaches 60 and shows
    // it.
    Seconds(118);
    EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"01:01");
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_VERIFY_RESEND));
    Seconds(1);
    EXPECT_TRUE(Shown(page, IDC_SIGNIN_VERIFY_RESEND));

    // The code with the session; then the resend: the old session goes before a new one.
    Type(page, IDC_SIGNIN_VERIFY_CODE, L"123456");
    Click(page, IDC_SIGNIN_NEXT);
    // With a session, the second argument carries the session id and the code, separated by a tab.
    EXPECT_EQ(FirstPageCalls().back(), "ApplyRegionHostSuffix(128,s-1\t123456)");
    page.ShowLoginResult(314, L"s-1", 0);
    m_fakes.m_journal.clear();
    ::SendMessageW(page.m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                   reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_VERIFY_RESEND)));
    Pump();
    // The order is the point of this check: the old session is cancelled while its id is still
    // known, then the login is reset, then a new session is asked for with an empty id.
    EXPECT_EQ(FirstPageCalls(), (std::vector<std::string>{"CancelPendingLogin(128,s-1)", "ResetLoginInfo()",
                                                          "ApplyRegionHostSuffix(128,)"}));
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_VERIFY_RESEND));
}

// ---- the QR-code and approval pages

namespace {

std::string PngBytes(int side, uint32_t argb = 0xFF000000) {
    // A square picture of a single colour. The bytes go into the string by iterators, since a PNG
    // contains zero bytes at which a copy from a plain pointer would stop.
    const auto png = telvatest::MakePng(side, side, argb);
    return std::string(png.begin(), png.end());
}

std::vector<win32::DrawOp> ImagesDrawn(CWnd& page) {
    return telvatest::ImagesDrawnOnErase(page.m_hWnd);
}

} // namespace

TEST_F(TimedSignInPagesTest, TheQrCodePageAsksOnceShowsTheCodeBelowTheCountdownAndPollsUntilConnected) {
    // Runs the same path for both kinds of sign-in, since the title and the remembered kind differ
    // while the requests do not.
    for (BOOL passwordless : {TRUE, FALSE}) {
        SCOPED_TRACE(passwordless);
        m_first->m_bPasswordless = passwordless;
        m_window.m_authTypes.clear();
        m_container.ActivatePage(m_first);
        m_fakes.m_journal.clear();
        auto& page = Show<CInitPendingSignInPage>(TELVA_PAGE_SETUP_QR_CODE);
        EXPECT_EQ(FirstPageCalls(),
                  (std::vector<std::string>{"ResetLoginInfo()", "ApplyRegionHostSuffix(16,)"}));
        EXPECT_TRUE(Shown(page, IDC_SIGNIN_LOADING_TEXT));
        EXPECT_FALSE(Shown(page, IDC_SIGNIN_COUNTDOWN));
        EXPECT_EQ(CString(Text(page, IDC_SIGNIN_TITLE).c_str()), TelvaLoadString(passwordless ? 834 : 845));

        // The session's answer: the picture, 250 px square 15 px below the countdown.
        m_first->m_qrContent = PngBytes(41);
        // The fake first page holds the session's answer, and DoNext below is what delivers it to
        // the page.
        m_first->m_strSessionId = L"qs-1";
        m_container.DoNext();
        Pump();
        EXPECT_FALSE(Shown(page, IDC_SIGNIN_LOADING_TEXT));
        EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"02:59");
        const auto images = ImagesDrawn(page);
        ASSERT_EQ(images.size(), 1u);
        CRect countdown;
        ::GetWindowRect(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_COUNTDOWN), &countdown);
        ::ScreenToClient(page.m_hWnd, reinterpret_cast<POINT*>(&countdown.left));
        ::ScreenToClient(page.m_hWnd, reinterpret_cast<POINT*>(&countdown.right));
        // The countdown's corners were converted from screen to page coordinates, as the drawing
        // is recorded in those. The square starts 15 pixels below it and is 250 high, hence the
        // 265 at its lower edge.
        EXPECT_EQ(CRect(images[0].rect),
                  CRect(countdown.left, countdown.bottom + 15, countdown.left + 250, countdown.bottom + 265));
        EXPECT_EQ(images[0].image->width, 41) << "the picture scaled into the square";

        // Every 3 s the session is checked while the NAS keeps it pending.
        m_fakes.m_journal.clear();
        Seconds(3);
        EXPECT_EQ(FirstPageCalls(), (std::vector<std::string>{"ApplyRegionHostSuffix(16,qs-1)"}));
        // 848 keeps the session pending. The next check comes three seconds later: after two there
        // is still the one call, and the third brings the second.
        m_first->m_nLoginResult = 848;
        m_container.DoNext();
        Pump();
        Seconds(2);
        EXPECT_EQ(FirstPageCalls().size(), 1u);
        Seconds(1);
        EXPECT_EQ(FirstPageCalls().back(), "ApplyRegionHostSuffix(16,qs-1)");
        // Approved: the method remembered, on to the folder pairs.
        Link();
        m_container.DoNext();
        Pump();
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FOLDER_PAIRS);
        EXPECT_EQ(m_window.m_authTypes, (std::vector<std::pair<BOOL, int>>{{passwordless, 16}}));
        // The connection and the result 848 are both undone, so that the second pass does not
        // begin as connected or with an old result.
        delete m_window.ExchangeSetupConnection(nullptr);
        m_first->m_nLoginResult = 0;
    }
}

TEST_F(TimedSignInPagesTest, TheQrCodePageEndsOnARefusalTheCodesEndOrBackAndCancelsOnlyAPendingSession) {
    // Brings the page to a pending session, then clears the journal, so each part below sees only
    // the calls made by the way the session ends.
    const auto show = [&](const std::string& image) -> CInitPendingSignInPage& {
        m_container.ActivatePage(m_first);
        m_first->m_nLoginResult = 0;
        auto& page = Show<CInitPendingSignInPage>(TELVA_PAGE_SETUP_QR_CODE);
        m_first->m_qrContent = image;
        m_first->m_strSessionId = L"qs-1";
        m_container.DoNext();
        Pump();
        m_fakes.m_journal.clear();
        return page;
    };
    // Refused on the phone: the box, then back, the session not cancelled again.
    auto& page = show(PngBytes(21));
    std::vector<std::wstring> boxes;
    AnswerBoxes(1, IDOK, &boxes);
    m_first->m_nLoginResult = 849;
    m_container.DoNext();
    Pump();
    EXPECT_EQ(boxes,
              (std::vector<std::wstring>{L"The login request sent to the mobile device has been denied."}));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    // A refusal has already ended the session, so there is nothing left to withdraw.
    EXPECT_EQ(Notes("CancelPendingLogin(16,qs-1)"), 0);
    EndLooks();

    // The code's end: back without a box, nothing to cancel.
    show(PngBytes(21));
    boxes.clear();
    // No box is expected; the answer is queued so that one would show up in the list and not block
    // the test.
    AnswerBoxes(1, IDOK, &boxes);
    Seconds(179);
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Notes("CancelPendingLogin(16,qs-1)"), 0);
    EndLooks();

    // Back with the session pending: one cancel; Enter and Escape do nothing.
    show(PngBytes(21));
    // A dialog would normally take Enter and Escape as OK and Cancel. Both must be consumed here,
    // or a stray key could end a session that is waiting for the phone.
    for (WPARAM key : {WPARAM(VK_RETURN), WPARAM(VK_ESCAPE)}) {
        MSG msg{page.m_hWnd, WM_KEYDOWN, key, 0};
        EXPECT_TRUE(page.PreTranslateMessage(&msg));
    }
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_QR_CODE);
    Click(page, IDC_SIGNIN_BACK);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    // The whole list is compared, so a second cancel or any further request would fail the test
    // too.
    EXPECT_EQ(FirstPageCalls(), (std::vector<std::string>{"CancelPendingLogin(16,qs-1)"}));
}

TEST_F(TimedSignInPagesTest, AFailedFirstQrRequestIsToldAndGoesBackAndAPictureOtherThanASmallPngIsNotDrawn) {
    m_container.ActivatePage(m_first);
    auto& page = Show<CInitPendingSignInPage>(TELVA_PAGE_SETUP_QR_CODE);
    std::vector<std::wstring> boxes;
    AnswerBoxes(1, IDOK, &boxes);
    // The failure comes before any session exists, so there is no picture and no countdown yet.
    m_first->m_nLoginResult = 138;
    m_container.DoNext();
    Pump();
    EXPECT_EQ(boxes, (std::vector<std::wstring>{TelvaLoadString(138).GetString()}));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    EndLooks();

    const auto jpeg = telvatest::MakeJpeg(21, 21, 0x000000);
    std::string oversized = PngBytes(21);
    // Begins with a valid PNG and is one byte over the limit, so its size is the one reason to
    // turn it down.
    oversized.resize(kQrImageMaxBytes + 1, '\0');
    for (const std::string& bytes : {std::string(jpeg.begin(), jpeg.end()), oversized}) {
        win32test::ClearDebugOutput();
        m_container.ActivatePage(m_first);
        m_first->m_nLoginResult = 0;
        Show<CInitPendingSignInPage>(TELVA_PAGE_SETUP_QR_CODE);
        m_first->m_qrContent = bytes;
        m_first->m_strSessionId = L"qs-1";
        m_container.DoNext();
        Pump();
        EXPECT_TRUE(ImagesDrawn(page).empty());
        EXPECT_TRUE(LoggedLine(
            L"CInitQRCodeConfig::ShowQRCode the QR code is no PNG picture of at most 1048576 bytes"));
        EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"02:59") << "the session still runs";
    }
    EXPECT_TRUE(IsAcceptedQrImage(PngBytes(21)));
    EXPECT_FALSE(IsAcceptedQrImage(PngBytes(21).substr(0, 8))) << "the signature alone";
    EXPECT_FALSE(IsAcceptedQrImage(std::string()));
}

// Whatever the NAS sends as the QR picture, a broken or hostile PNG draws nothing and the
// page goes on; a whole PNG up to the limit is drawn.
TEST_F(TimedSignInPagesTest, TheQrCodePageDrawsOnlyAWholePngFromTheNasBytes) {
    const std::string png = PngBytes(21);
    std::string garbage = png.substr(0, 8);
    // The pattern is computed and not random, so a failure can be repeated with the same bytes: it
    // starts with 7, then 138.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 131 + 7) & 0xFF);
    std::string atLimit = png;
    atLimit.resize(kQrImageMaxBytes, '\0'); // whole, then padding after its end
    // A header promising a huge picture with next to no data behind it.
    std::string huge = png;
    // In a PNG the width is stored in bytes 16 to 19 and the height in bytes 20 to 23, highest
    // byte first. Setting the second byte of each to 0x7F promises 8,323,072 pixels a side.
    for (int i = 0; i < 4; ++i) {
        huge[16 + i] = static_cast<char>(i == 1 ? 0x7F : 0);
        huge[20 + i] = static_cast<char>(i == 1 ? 0x7F : 0);
    }
    // The last cut takes 14 bytes: the end chunk of a PNG has 12, so two more are lost from the
    // checksum of the chunk before it. Padding after the end chunk, on the other hand, leaves the
    // picture whole and it is drawn.
    const struct {
        const char* what;
        std::string bytes;
        size_t drawn;
    } cases[] = {
        {"whole", png, 1},
        {"whole, padded to the limit", atLimit, 1},
        {"the signature then garbage", garbage, 0},
        {"cut in its header", png.substr(0, 20), 0},
        {"cut in its data", png.substr(0, png.size() / 2), 0},
        {"cut in its last checksum", png.substr(0, png.size() - 14), 0},
        {"a huge header", huge, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        m_container.ActivatePage(m_first);
        m_first->m_nLoginResult = 0;
        auto& page = Show<CInitPendingSignInPage>(TELVA_PAGE_SETUP_QR_CODE);
        m_first->m_qrContent = k.bytes;
        m_first->m_strSessionId = L"qs-1";
        m_container.DoNext();
        Pump();
        EXPECT_EQ(ImagesDrawn(page).size(), k.drawn);
        EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"02:59") << "the session still runs";
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_QR_CODE);
    }
}

TEST(PendingSignInChooser, TheOfferedMethodsLeaveOutThePagesOwnMethod) {
    // The mail is in every mask and the page's own method in none. For the approval page, login
    // type 32, options 0x94 give 1, 2 and 8 from 0x04, 0x10 and 0x80, plus 16. Option 0x60 brings
    // the password, 32, in a passwordless sign-in.
    const struct {
        int loginType, options;
        BOOL passwordless;
        int mask;
    } cases[] = {
        {16, 0x60, TRUE, 16 | 32 | 4}, // e-mail, password, approval
        {16, 0x20, TRUE, 16 | 4},      // no password without 0x40
        {16, 0xFF, FALSE, 16 | 1 | 8 | 4},
        {32, 0x94, FALSE, 16 | 1 | 8 | 2}, // e-mail, security code, online code, QR
        {32, 0x70, TRUE, 16 | 32 | 2},
        {32, 0x00, FALSE, 16},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CPendingSignInBody::OfferedMethods(k.loginType, k.options, k.passwordless), k.mask)
            << k.loginType << " " << std::hex << k.options;
}

TEST_F(TimedSignInPagesTest, TheChooserOfTheQrAndApprovalPagesOffersTheirMethods) {
    win32test::SetClockMode(win32test::ClockMode::Real());
    // The same rule seen through the real window: the masks 16, 32 and 4 of the first case come
    // out as {4, 16, 32}, because ShownMethods lists the buttons in ascending order.
    const struct {
        int type;
        BOOL passwordless;
        int options;
        std::vector<int> shown;
    } cases[] = {{TELVA_PAGE_SETUP_QR_CODE, TRUE, 0x60, {4, 16, 32}},
                 {TELVA_PAGE_SETUP_APPROVE, FALSE, 0x94, {1, 2, 8, 16}}};
    for (const auto& k : cases) {
        m_first->m_bPasswordless = k.passwordless;
        m_first->m_nSignInOptions = k.options;
        m_container.ActivatePage(m_first);
        auto& page = Show<CInitPendingSignInPage>(k.type);
        std::vector<int> shown;
        WhenChooserOpens([&](HWND chooser) {
            shown = ShownMethods(chooser);
            ::SendMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
        });
        ::SendMessageW(page.m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                       reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_LINK)));
        Pump();
        EXPECT_EQ(shown, k.shown);
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST) << "cancelled: back";
        EndLooks();
    }
}

TEST_F(TimedSignInPagesTest, TheApprovalPageShowsTheNumberSpacedAndLargeAndResendsItFromOneMinute) {
    m_first->m_bPasswordless = TRUE;
    m_container.ActivatePage(m_first);
    auto& page = Show<CInitPendingSignInPage>(TELVA_PAGE_SETUP_APPROVE);
    EXPECT_EQ(FirstPageCalls().back(), "ApplyRegionHostSuffix(32,)");
    m_first->m_strCodeToDisplay = L"4837";
    m_first->m_strSessionId = L"as-1";
    m_container.DoNext();
    Pump();
    HWND number = ::GetDlgItem(page.m_hWnd, IDC_SIGNIN_APPROVE_NUMBER);
    EXPECT_EQ(Text(page, IDC_SIGNIN_APPROVE_NUMBER), L"4 8 3 7");
    EXPECT_TRUE(Shown(page, IDC_SIGNIN_APPROVE_NUMBER));
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(number, WM_GETFONT, 0, 0)), sizeof(font), &font);
    // A font height may be negative, which Windows reads as the height of the characters without
    // the leading, so the sign is dropped before comparing.
    EXPECT_EQ(std::abs(font.lfHeight), 48);
    EXPECT_EQ(StaticColour(page, IDC_SIGNIN_APPROVE_NUMBER), RGB(0, 50, 125));
    EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"02:59");
    // The approval request lasts 179 seconds like the QR code. At 61 seconds left the link is
    // still hidden, and the next second shows it at 01:00.
    Seconds(118);
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_APPROVE_RESEND));
    Seconds(1);
    EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"01:00");
    ASSERT_TRUE(Shown(page, IDC_SIGNIN_APPROVE_RESEND));
    RECT numberRect, resendRect;
    ::GetWindowRect(number, &numberRect);
    ::GetWindowRect(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_APPROVE_RESEND), &resendRect);
    // Both rectangles are in screen coordinates, so they can be compared directly; the link stands
    // 20 pixels to the right of the number.
    EXPECT_EQ(resendRect.left, numberRect.right + 20);

    // Resent: the old request withdrawn, a new one asked for and its number shown afresh.
    m_fakes.m_journal.clear();
    ::SendMessageW(page.m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                   reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_SIGNIN_APPROVE_RESEND)));
    Pump();
    EXPECT_EQ(FirstPageCalls(), (std::vector<std::string>{"CancelPendingLogin(32,as-1)", "ResetLoginInfo()",
                                                          "ApplyRegionHostSuffix(32,)"}));
    EXPECT_FALSE(Shown(page, IDC_SIGNIN_APPROVE_RESEND));
    // A new number and session id are given, so the checks below would notice a page that went on
    // showing the old request. The countdown starts again at its full length as well.
    m_first->m_strCodeToDisplay = L"1234";
    m_first->m_strSessionId = L"as-2";
    m_container.DoNext();
    Pump();
    EXPECT_EQ(Text(page, IDC_SIGNIN_APPROVE_NUMBER), L"1 2 3 4");
    EXPECT_EQ(Text(page, IDC_SIGNIN_COUNTDOWN), L"02:59");

    // Approved: method 32 remembered.
    Link();
    m_container.DoNext();
    Pump();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FOLDER_PAIRS);
    EXPECT_EQ(m_window.m_authTypes, (std::vector<std::pair<BOOL, int>>{{TRUE, 32}}));
}

TEST_F(TimedSignInPagesTest, TheApprovalPageTellsARefusalWithTheDeniedTextAndGoesBack) {
    m_container.ActivatePage(m_first);
    Show<CInitPendingSignInPage>(TELVA_PAGE_SETUP_APPROVE);
    m_first->m_strCodeToDisplay = L"4837";
    m_first->m_strSessionId = L"as-1";
    m_container.DoNext();
    Pump();
    std::vector<std::wstring> boxes;
    AnswerBoxes(1, IDOK, &boxes);
    // The refusal code is the same 849 as on the QR-code page and leads to the same text, so both
    // pages are held to one wording.
    m_first->m_nLoginResult = 849;
    m_container.DoNext();
    Pump();
    EXPECT_EQ(boxes,
              (std::vector<std::wstring>{L"The login request sent to the mobile device has been denied."}));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
}
