// The setup wizard signing in through the program's own connection and the engine against
// the NAS emulator at 127.0.0.2 (127.0.0.1 is the relay tunnel's end): page one's login
// without a password is refused and moves on to the password page with its connection kept,
// the account's password connects (the setup connection stays with the main window, the
// stored data of a first setup is reset once), passwordless accounts go to their method's
// page and a NAS already linked is refused; the password page sends what its box holds; the
// classic two-step page signs in with the security code or the question's answer; the
// chooser has the NAS mail the code.
#include "AddNASSyncFolderDlg.h"
#include "AddSyncPairDlg.h"
#include "AuthChangeDlg.h"
#include "FolderPairResource.h"
#include "MessagePump.h"
#include "InitConfig1.h"
#include "InitConfig1_2.h"
#include "InitTwoStepAuth.h"
#include "PasswordPages.h"
#include "PendingSignInPages.h"
#include "VerifyCodePages.h"
#include "SignInResource.h"

#include "ControlTestSupport.h"
#include "DrawnImages.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakeSession.h"
#include "MessageBoxAnswer.h"
#include "NasEmulator.h"
#include "PictureBytes.h"
#include "TelvaConnection.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "TelvaDebugLog.h"

#include "Clock.h"
#include "Debug.h"
#include "GdiRecord.h"
#include "NetworkState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>

namespace {

using win32test::UiDriver;

class SetupSignInOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO | TELVA_LOG_LOGIN);
        win32test::SetNetworkProbeAnswers(true, true);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        options.hosts = {"127.0.0.2"};
        options.config = Config();
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nas"), options)) << m_nas.Error();
        m_window.m_bAnyLinked = FALSE;
        m_window.m_makeConnection = [this]() -> IConnectionService* {
            return new CTelvaConnection(&m_window);
        };
        m_mainPage.m_nDialogId = 575;
        m_container.m_MainPages.Add(TELVA_PAGE_MAIN, &m_mainPage);
        m_container.m_nAnchorId = IDC_TITLE_STRIP;
        m_app.m_pMainWnd = &m_container;
        ASSERT_TRUE(m_container.Create(IDD_TELVA_DIALOG, nullptr));
        m_container.CreateSetupPages();
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        if (m_container.GetSafeHwnd())
            m_container.DestroyWindow();
        delete m_window.ExchangeSetupConnection(nullptr);
        telvatest::DropQuitMessages();
        m_nas.Stop();
        ControlTest::TearDown();
    }
    // A NAS with passwordless sign-in and, beside "ann", two accounts that use it (one of them
    // offering the QR code and the approval) and two with two-step verification (one with
    // the security question as its alternative).
    virtual std::string Config() const {
        return R"({"auth": {"function_support": "passwordless_login"},
                  "accounts": {"pia": {"password": "Pia-1", "passwordless": {"passwordless_en": 1, "qrcode_en": 1,
                                                                               "approve_login_en": 1}},
                                "pat": {"password": "Pat-1", "passwordless": {"passwordless_en": 1}},
                                "tom": {"password": "Tom-1", "two_step": true},
                                "quin": {"password": "Quin-1", "two_step": true, "lost_phone": "2"}}})";
    }

    CInitConfig1& Page() { return *dynamic_cast<CInitConfig1*>(m_container.GetSetupConfigPage()); }
    HWND Item(int id) { return ::GetDlgItem(Page().m_hWnd, id); }
    void Type(int id, const std::wstring& text) {
        ::SetFocus(Item(id));
        ::SetWindowTextW(Item(id), text.c_str());
    }
    // The emulator's address with its HTTP port given as the connection options give it.
    void Fill(const std::wstring& user = L"ann") {
        CInitConfig1& page = Page();
        page.m_bUseSpecifyHttpPort = TRUE;
        page.m_wLanHttpPort = static_cast<USHORT>(m_nas.HttpPort());
        page.m_wInternetHttpPort = static_cast<USHORT>(m_nas.HttpPort());
        Type(IDC_INIT1_ADDRESS, L"127.0.0.2");
        Type(IDC_INIT1_USER, user);
        Type(IDC_INIT1_PC_NAME, L"PC-1");
        ::SetFocus(Item(IDC_INIT1_PC_NAME));
    }
    static void Pump() { telvatest::PumpMessages(); }
    static bool PumpUntil(const std::function<bool()>& done) {
        return telvatest::PumpMessagesUntil(done, 60);
    }
    // The page's login with its password, until its end is handled.
    bool Login(const CString& password) {
        Page().SetPassword(password);
        if (!Page().StartLogin(0, CString()))
            return false;
        return PumpUntil([&] { return !Page().IsLoginRunning(); });
    }
    // The setup page type of the page shown, -1 when it is none of them.
    int ActiveType() const {
        CTelvaPage* active = m_container.GetActivePage();
        for (int i = 0; i < m_container.m_SetupPages.GetCount(); ++i)
            if (m_container.m_SetupPages.GetAt(i) == active)
                return static_cast<int>(m_container.m_SetupPages.GetKeyAt(i));
        return -1;
    }
    std::vector<telvatest::NasJournalEntry> Logins() const {
        std::vector<telvatest::NasJournalEntry> out;
        for (const auto& e : m_nas.Journal("http"))
            if (e.path == "/cgi-bin/authLogin.cgi")
                out.push_back(e);
        return out;
    }

    telvatest::NasEmulator m_nas;
    // The program's connections read the application's settings (its port, its folders).
    telvatest::FakeApplication m_services;
    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakePageFactory m_fakePages;
    CTelvaPageFactory m_factory{&m_fakePages};
    struct Register {
        explicit Register(ITelvaPageFactory* f) { TelvaSetPageFactory(f); }
    } m_register{&m_factory};
    telvatest::FakePage m_mainPage{TELVA_PAGE_MAIN, nullptr, m_fakePages};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
};

TEST_F(SetupSignInOnTheEmulator, NoPasswordIsRefusedThenThePasswordConnects) {
    Fill();
    ASSERT_TRUE(Login(CString()));
    EXPECT_EQ(Page().StatusText(), TelvaLoadString(314));
    EXPECT_EQ(Page().StatusColour(), RGB(255, 0, 0));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_PASSWORD);
    ASSERT_FALSE(Logins().empty()) << "the sign-in reached the NAS";
    EXPECT_EQ(Logins().back().host, "127.0.0.2");
    EXPECT_NE(Page().m_pKeptConnection.load(), nullptr) << "the next step signs in on it";

    m_container.ActivatePage(&Page());
    ASSERT_TRUE(Login(L"Ann-Secret-1"));
    IConnectionService* setup = m_window.GetSetupConnection();
    ASSERT_NE(setup, nullptr);
    EXPECT_NE(setup->GetNasEngineConnection(), nullptr);
    EXPECT_EQ(m_window.m_nStoredDataResets, 1);
}

} // namespace

namespace {

TEST_F(SetupSignInOnTheEmulator, APasswordlessAccountGoesOnToThePageOfItsMethod) {
    const struct {
        const wchar_t* user;
        int method;
        int page;
    } cases[] = {{L"pia", 32, TELVA_PAGE_SETUP_APPROVE},
                 {L"pia", 16, TELVA_PAGE_SETUP_QR_CODE},
                 {L"pat", 16, TELVA_PAGE_SETUP_PASSWORD}};
    for (const auto& k : cases) {
        SCOPED_TRACE(win32::WideToUtf8(k.user) + " " + std::to_string(k.method));
        m_window.m_nPasswordlessAuthType = k.method;
        m_container.ActivatePage(&Page());
        Fill(k.user);
        ASSERT_TRUE(Login(CString()));
        EXPECT_EQ(ActiveType(), k.page);
        EXPECT_TRUE(Page().IsPasswordless());
    }
}

TEST_F(SetupSignInOnTheEmulator, ANasAlreadyLinkedIsRefusedAndTheNewConnectionClosed) {
    m_window.m_linkedNas = {{L"NASSUID-0001", L"NASCUID-0001"}};
    Fill();
    ASSERT_TRUE(Login(L"Ann-Secret-1"));
    EXPECT_EQ(Page().StatusText(), TelvaLoadString(570));
    EXPECT_EQ(m_window.GetSetupConnection(), nullptr);
    EXPECT_EQ(m_window.m_nStoredDataResets, 0);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    ASSERT_FALSE(Logins().empty());
}

} // namespace

namespace {

class SignInPagesOnTheEmulator : public SetupSignInOnTheEmulator {
protected:
    template <class P> P* Active() { return dynamic_cast<P*>(m_container.GetActivePage()); }
    static void Click(CWnd& page, int id) {
        ::SendMessageW(page.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, id)));
    }
    static void TypeInto(CWnd& page, int id, const std::wstring& text) {
        ::SetFocus(::GetDlgItem(page.m_hWnd, id));
        ::SetWindowTextW(::GetDlgItem(page.m_hWnd, id), text.c_str());
    }
    int CodeMails() const {
        int n = 0;
        for (const auto& e : Logins())
            n += e.rawForm.find("send_mail=") != std::string::npos ? 1 : 0;
        return n;
    }
    // Signs the two-step account in with its password: the NAS asks for the second step.
    void SignInToTheSecondStep(const std::wstring& user, const CString& password) {
        Fill(user);
        ASSERT_TRUE(Login(password));
        // On to the password page, which forgets the result; page one tells it.
        ASSERT_EQ(ActiveType(), TELVA_PAGE_SETUP_PASSWORD);
        ASSERT_EQ(Page().StatusText(), TelvaLoadString(751));
    }
    std::vector<std::shared_ptr<std::function<void()>>> m_looks;
};

TEST_F(SignInPagesOnTheEmulator, ThePasswordPageSendsAnEmptyPasswordForItsPlaceholderThenTheTypedOne) {
    Fill();
    ASSERT_TRUE(Login(CString()));
    auto* page = Active<CInitPasswordConfig>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_PASSWORD)), L"Enter your password");
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_NAS_LINE)), L"127.0.0.2");
    m_nas.ClearJournal();
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return page->m_body.m_strStatus == TelvaLoadString(314); }));
    EXPECT_EQ(page->m_body.StatusColour(), RGB(255, 0, 0));
    ASSERT_FALSE(Logins().empty());
    EXPECT_EQ(Logins().back().Form("pwd"), "") << "the placeholder is no password";

    TypeInto(*page, IDC_SIGNIN_PASSWORD, L"Ann-Secret-1");
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
    ASSERT_NE(m_window.GetSetupConnection(), nullptr);
    EXPECT_NE(m_window.GetSetupConnection()->GetNasEngineConnection(), nullptr);
}

// The wizard closed while page two asks the NAS for a folder's size: the sign-in page, which
// goes first, releases the setup connection, and the size query must not use it after that.
TEST_F(SignInPagesOnTheEmulator, ClosingTheWizardDuringAFolderSizeQueryUsesNoClosedConnection) {
    Fill();
    ASSERT_TRUE(Login(CString()));
    auto* page = Active<CInitPasswordConfig>();
    ASSERT_NE(page, nullptr);
    TypeInto(*page, IDC_SIGNIN_PASSWORD, L"Ann-Secret-1");
    telvatest::NasFault f;
    f.path = "/cgi-bin/telva/telvasrv.fcgi";
    f.func = "stat";
    f.delayMs = 1500;
    f.count = 0;
    ASSERT_GT(m_nas.AddFault(f), 0);
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
    auto* pairs = Active<CInitConfig1_2>();
    ASSERT_NE(pairs, nullptr);
    // The home folder's size is asked (its reply waits).
    ASSERT_GT(pairs->RunningSizeQueries(), 0u);
    m_container.DestroyWindow();
    Pump();
    EXPECT_EQ(m_window.GetSetupConnection(), nullptr) << "the closed wizard keeps no connection";
}

TEST_F(SignInPagesOnTheEmulator, TheClassicPageSignsInWithTheSecurityCode) {
    SignInToTheSecondStep(L"tom", L"Tom-1");
    m_container.ActivatePage(m_container.GetPage(TELVA_PAGE_SETUP_TWO_STEP));
    auto* page = Active<CInitTwoStepAuth>();
    ASSERT_NE(page, nullptr);
    TypeInto(*page, IDC_SIGNIN_CODE, L"000000");
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return page->m_strStatus == TelvaLoadString(838); }));
    EXPECT_EQ(page->StatusColour(), RGB(255, 0, 0));
    TypeInto(*page, IDC_SIGNIN_CODE, L"271828");
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
    EXPECT_NE(m_window.GetSetupConnection()->GetNasEngineConnection(), nullptr);
}

TEST_F(SignInPagesOnTheEmulator, TheClassicPageAsksTheQuestionAndSignsInWithItsAnswer) {
    SignInToTheSecondStep(L"quin", L"Quin-1");
    EXPECT_EQ(Page().GetSecurityQuestion(), L"The name of your first school?");
    m_container.ActivatePage(m_container.GetPage(TELVA_PAGE_SETUP_TWO_STEP));
    auto* page = Active<CInitTwoStepAuth>();
    ASSERT_NE(page, nullptr);
    page->OnAlternativeLink();
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_LABEL)),
              L"The name of your first school?");
    TypeInto(*page, IDC_SIGNIN_CODE, L"Red");
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return page->m_strStatus == TelvaLoadString(839); }));
    TypeInto(*page, IDC_SIGNIN_CODE, L"Blue");
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
}

TEST_F(SignInPagesOnTheEmulator, TheChooserHasTheNasMailTheCodeOnceOrSaysWhyNot) {
    SignInToTheSecondStep(L"tom", L"Tom-1");
    m_nas.ClearJournal();
    {
        CAuthChangeDlg chooser(AUTH_METHOD_EMAIL | AUTH_METHOD_TOTP, 0);
        chooser.m_pSetupLoginPage = &Page();
        std::vector<std::wstring> boxes;
        m_looks.push_back(telvatest::AnswerBoxesAsShown(m_window, 2, IDOK, &boxes));
        const INT_PTR answer = telvatest::RunModal(
            chooser, [&] { UiDriver().Click(::GetDlgItem(chooser.m_hWnd, IDC_AUTHCHANGE_EMAIL)); });
        EXPECT_EQ(answer, IDOK);
        EXPECT_EQ(chooser.m_nSelectedMethod, AUTH_METHOD_EMAIL);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1], TelvaLoadString(767).GetString());
        EXPECT_EQ(CodeMails(), 1);
    }
    {
        // The NAS refuses the mail: 762, and the chooser stays for the other method.
        Page().SetPassword(L"wrong");
        CAuthChangeDlg chooser(AUTH_METHOD_EMAIL | AUTH_METHOD_TOTP, 0);
        chooser.m_pSetupLoginPage = &Page();
        std::vector<std::wstring> boxes;
        m_looks.push_back(telvatest::AnswerBoxesAsShown(m_window, 2, IDOK, &boxes));
        bool stillOpen = false;
        const INT_PTR answer = telvatest::RunModal(chooser, [&] {
            UiDriver().Click(::GetDlgItem(chooser.m_hWnd, IDC_AUTHCHANGE_EMAIL));
            stillOpen = chooser.m_hWnd && (chooser.m_nFlags & WF_CONTINUEMODAL);
            UiDriver().Click(::GetDlgItem(chooser.m_hWnd, IDC_AUTHCHANGE_TOTP));
        });
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(answer, IDOK);
        EXPECT_EQ(chooser.m_nSelectedMethod, AUTH_METHOD_TOTP);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1], TelvaLoadString(762).GetString());
    }
    {
        // The limit of mails reached: 769 though the request answered 837; the mail alone
        // offered ends without a choice.
        Page().SetPassword(L"Tom-1");
        telvatest::NasFault f;
        f.path = "/cgi-bin/authLogin.cgi";
        f.hasBody = true;
        f.body = R"(<?xml version="1.0"?><VDocRoot><send_result><![CDATA[0]]></send_result>)"
                 R"(<emergency_try_count><![CDATA[3]]></emergency_try_count>)"
                 R"(<emergency_try_limit><![CDATA[3]]></emergency_try_limit></VDocRoot>)";
        ASSERT_GT(m_nas.AddFault(f), 0);
        CAuthChangeDlg chooser(AUTH_METHOD_EMAIL, 0);
        chooser.m_pSetupLoginPage = &Page();
        std::vector<std::wstring> boxes;
        m_looks.push_back(telvatest::AnswerBoxesAsShown(m_window, 2, IDOK, &boxes));
        EXPECT_EQ(chooser.DoModal(), IDOK);
        EXPECT_EQ(chooser.m_nSelectedMethod, 0);
        EXPECT_EQ(chooser.m_nMailResult, 837);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1], TelvaLoadString(769).GetString());
    }
}

// Neither the password nor the security code is written anywhere the sign-in leaves behind:
// the program's log, or any file under its home (the settings' stand-in, logs, caches) beside
// the emulator's own folder.
TEST_F(SignInPagesOnTheEmulator, NoPasswordOrSecurityCodeIsLoggedOrWrittenUnderTheHome) {
    const std::wstring code = L"271828";
    // Every line the program may write, the sign-in's own among them.
    SetTelvaDebugMask(0xFFFF);
    win32test::CaptureDebugOutput(true);
    SignInToTheSecondStep(L"tom", L"Tom-1");
    m_container.ActivatePage(m_container.GetPage(TELVA_PAGE_SETUP_TWO_STEP));
    auto* page = Active<CInitTwoStepAuth>();
    ASSERT_NE(page, nullptr);
    TypeInto(*page, IDC_SIGNIN_CODE, code);
    Click(*page, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
    ASSERT_NE(m_window.GetSetupConnection(), nullptr);

    const std::wstring log = telvatest::DebugOutputText();
    ASSERT_NE(log.find(L"Login process start"), std::wstring::npos) << "the sign-in was logged";
    for (const std::wstring& secret : {std::wstring(L"Tom-1"), code})
        EXPECT_EQ(log.find(secret), std::wstring::npos)
            << "logged: " << std::string(secret.begin(), secret.end());

    namespace fs = std::filesystem;
    const fs::path nas = fs::path(ScratchFolder("nas"));
    for (const auto& entry : fs::recursive_directory_iterator(Home())) {
        if (!entry.is_regular_file())
            continue;
        const fs::path rel = fs::relative(entry.path(), nas);
        if (!rel.empty() && rel.native().rfind("..", 0) != 0)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* secret : {"Tom-1", "271828"}) {
            std::string wide;
            for (const char* c = secret; *c; ++c) {
                wide += *c;
                wide += '\0';
            }
            EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds " << secret;
            EXPECT_EQ(bytes.find(wide), std::string::npos)
                << entry.path() << " holds " << secret << " (UTF-16)";
        }
    }
}

// The wizard closed while the password page's sign-in runs: the close waits for the login,
// and nothing it leaves behind is handled by a page that is gone.
TEST_F(SignInPagesOnTheEmulator, ClosingTheWizardDuringTheSignInLeavesNothingRunning) {
    Fill();
    ASSERT_TRUE(Login(CString()));
    auto* page = Active<CInitPasswordConfig>();
    ASSERT_NE(page, nullptr);
    TypeInto(*page, IDC_SIGNIN_PASSWORD, L"Ann-Secret-1");
    Click(*page, IDC_SIGNIN_NEXT);
    // One message at a time, so that the close comes while the login runs.
    MSG msg{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Page().IsLoginRunning() && std::chrono::steady_clock::now() < end)
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    ASSERT_TRUE(Page().IsLoginRunning());
    m_container.DestroyWindow();
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pump();
    delete m_window.ExchangeSetupConnection(nullptr);
}

// The main window asks its open dialogs to close while the chooser's mail request runs behind
// its please-wait dialog: the chooser ends cancelled, without a choice and without a box after
// the request (the program's end would wait on it).
TEST_F(SignInPagesOnTheEmulator, TheChooserAskedToCloseDuringTheMailEndsCancelledWithoutAChoice) {
    SignInToTheSecondStep(L"tom", L"Tom-1");
    telvatest::NasFault f;
    f.path = "/cgi-bin/authLogin.cgi";
    f.delayMs = 1500;
    ASSERT_GT(m_nas.AddFault(f), 0);
    CAuthChangeDlg chooser(AUTH_METHOD_EMAIL | AUTH_METHOD_TOTP, 0);
    chooser.m_pSetupLoginPage = &Page();
    std::vector<std::wstring> boxes;
    m_looks.push_back(telvatest::AnswerBoxesAsShown(m_window, 2, IDOK, &boxes));
    // Once the please-wait dialog shows, the close request comes.
    auto tries = std::make_shared<int>(0);
    auto look = std::make_shared<std::function<void()>>();
    *look = [this, &chooser, tries, look] {
        if (m_window.m_nWaitDialogs > 0) {
            ::PostMessageW(chooser.m_hWnd, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
            return;
        }
        if (++*tries < 2000) {
            ::Sleep(5);
            win32test::WhenIdle(GetCurrentThreadId(), [look] {
                if (*look)
                    (*look)();
            });
        }
    };
    m_looks.push_back(look);
    const INT_PTR answer = telvatest::RunModal(chooser, [&] {
        win32test::WhenIdle(GetCurrentThreadId(), [look] {
            if (*look)
                (*look)();
        });
        UiDriver().Click(::GetDlgItem(chooser.m_hWnd, IDC_AUTHCHANGE_EMAIL));
    });
    EXPECT_GT(m_window.m_nWaitDialogs, 0) << "the request outlasted the first wait";
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(chooser.m_nSelectedMethod, 0);
    ASSERT_EQ(boxes.size(), 1u) << "only the question";
    EXPECT_EQ(boxes[0], TelvaLoadString(754).GetString());
    // The looks hold themselves until they are emptied (the second box never came).
    for (auto& l : m_looks)
        *l = nullptr;
}

// Next twice before the first is handled (a double click, Enter after Next): one login, and
// while it runs the page says it logs in, never that the NAS could not be reached.
TEST_F(SignInPagesOnTheEmulator, ASecondNextWhileThePasswordSignsInStartsNothingAndShowsNoFailure) {
    Fill();
    ASSERT_TRUE(Login(CString()));
    auto* page = Active<CInitPasswordConfig>();
    ASSERT_NE(page, nullptr);
    TypeInto(*page, IDC_SIGNIN_PASSWORD, L"Ann-Secret-1");
    win32test::ClearDebugOutput();
    Click(*page, IDC_SIGNIN_NEXT);
    Click(*page, IDC_SIGNIN_NEXT);
    bool failureShown = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (page->m_body.m_strStatus == TelvaLoadString(138))
            failureShown = true;
        return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS;
    }));
    EXPECT_FALSE(failureShown);
    size_t starts = 0;
    for (const auto& line : win32test::DebugOutput())
        starts += line.find(L"Login process start") != std::wstring::npos ? 1 : 0;
    EXPECT_EQ(starts, 1u);
}

} // namespace

// ---- the verification-code, QR-code and approval pages against the emulator

namespace {

std::string QrPicture() {
    const auto png = telvatest::MakeQrLikePng();
    return std::string(png.begin(), png.end());
}

class TimedSignInOnTheEmulator : public SignInPagesOnTheEmulator {
protected:
    std::string Config() const override {
        std::string base64;
        const std::string png = QrPicture();
        TelvaUtils::Base64Encode(base64, reinterpret_cast<const BYTE*>(png.data()),
                                 static_cast<int>(png.size()));
        return R"({"auth": {"function_support": "passwordless_login", "qr_code_image": ")" + base64 +
               R"(", "approve_number": "4837"},
                  "accounts": {"pia": {"password": "Pia-1", "passwordless": {"passwordless_en": 1, "qrcode_en": 1,
                                                                               "approve_login_en": 1}},
                                "tom": {"password": "Tom-1", "two_step": true}}})";
    }
    void TearDown() override {
        for (auto& look : m_looks)
            if (look)
                *look = nullptr;
        m_looks.clear();
        SignInPagesOnTheEmulator::TearDown();
    }
    // The NAS's requests of that sign-in function ("qr_code", "approve", "verification_code";
    // "" the withdrawal of a verification-code session, which names none) with that op.
    std::vector<telvatest::NasJournalEntry> Requests(const std::string& func, const std::string& op) const {
        std::vector<telvatest::NasJournalEntry> out;
        for (const auto& e : Logins())
            if (e.Form("func") == func && e.Form("op") == op)
                out.push_back(e);
        return out;
    }
    // The session's state on the NAS: "undecided" (not answered on the phone yet: check
    // again), "pending" (the NAS's auth_pass 2, which the client reads as denied on the
    // phone), "approved".
    bool SetSession(const CString& id, const std::string& state) {
        return m_nas.SetConfig(R"({"login_sessions": {")" + win32::WideToUtf8(id.GetString()) +
                               R"(": {"state": ")" + state + R"("}}})");
    }
    // Passwordless "pia" signed in up to the page of its method.
    CInitPendingSignInPage* ToThePageOf(int method) {
        m_window.m_nPasswordlessAuthType = method;
        Fill(L"pia");
        if (!Login(CString()))
            return nullptr;
        auto* page = Active<CInitPendingSignInPage>();
        if (page && !PumpUntil([&] { return !page->m_body.m_strSessionID.IsEmpty(); }))
            return nullptr;
        return page;
    }
    // The poll's timer due now, and the check it asks for ended.
    bool Poll(CInitPendingSignInPage& page, const std::string& func, size_t checksBefore) {
        win32test::AdvanceClock(3000);
        return PumpUntil(
            [&] { return Requests(func, "4").size() > checksBefore && !Page().IsLoginRunning(); });
    }
    void AnswerBoxes(int count, std::vector<std::wstring>* texts) {
        m_looks.push_back(telvatest::AnswerBoxesAsShown(m_window, count, IDOK, texts));
    }
};

} // namespace

TEST_F(TimedSignInOnTheEmulator, TheQrCodePageShowsTheNasPictureChecksWhilePendingAndConnects) {
    auto* page = ToThePageOf(16);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_QR_CODE);
    EXPECT_EQ(Requests("qr_code", "2").size(), 1u) << "one session asked for on show";
    EXPECT_EQ(page->m_body.m_qrImage, QrPicture()) << "the picture's bytes whole";
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_COUNTDOWN)), L"02:59");
    EXPECT_FALSE(::GetWindowLongW(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_LOADING_TEXT), GWL_STYLE) &
                 WS_VISIBLE)
        << "\"Loading...\" until the picture came";
    const auto images = telvatest::ImagesDrawnOnErase(page->m_hWnd);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rect.right - images[0].rect.left, 250);
    EXPECT_EQ(images[0].rect.bottom - images[0].rect.top, 250);
    EXPECT_EQ(images[0].image->width, 116);

    // Not answered on the phone yet: checked again every 3 s, the page stays.
    ASSERT_TRUE(SetSession(page->m_body.m_strSessionID, "undecided"));
    ASSERT_TRUE(Poll(*page, "qr_code", 0));
    EXPECT_EQ(Requests("qr_code", "4").back().Form("session"),
              win32::WideToUtf8(page->m_body.m_strSessionID.GetString()));
    ASSERT_TRUE(Poll(*page, "qr_code", 1));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_QR_CODE);

    // Approved: connected, the method remembered as the passwordless one.
    ASSERT_TRUE(SetSession(page->m_body.m_strSessionID, "approved"));
    win32test::AdvanceClock(3000);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
    EXPECT_NE(m_window.GetSetupConnection()->GetNasEngineConnection(), nullptr);
    EXPECT_EQ(m_window.m_authTypes, (std::vector<std::pair<BOOL, int>>{{TRUE, 16}}));
}

TEST_F(TimedSignInOnTheEmulator, TheQrCodePageTellsARefusalAndCancelsAPendingSessionOnBackOnly) {
    auto* page = ToThePageOf(16);
    ASSERT_NE(page, nullptr);
    std::vector<std::wstring> boxes;
    AnswerBoxes(1, &boxes);
    ASSERT_TRUE(SetSession(page->m_body.m_strSessionID, "pending"));
    win32test::AdvanceClock(3000);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FIRST; }));
    EXPECT_EQ(boxes,
              (std::vector<std::wstring>{L"The login request sent to the mobile device has been denied."}));
    EXPECT_TRUE(Requests("qr_code", "3").empty()) << "a refused session is not withdrawn";

    // Back with a session pending: one withdrawal of it.
    page = ToThePageOf(16);
    ASSERT_NE(page, nullptr);
    const std::string session = win32::WideToUtf8(page->m_body.m_strSessionID.GetString());
    m_nas.ClearJournal();
    Click(*page, IDC_SIGNIN_BACK);
    ASSERT_TRUE(
        PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FIRST && !Page().IsLoginRunning(); }));
    ASSERT_EQ(Requests("qr_code", "3").size(), 1u);
    EXPECT_EQ(Requests("qr_code", "3")[0].Form("session"), session);

    // The code's end: back without a box, and nothing is withdrawn after it.
    page = ToThePageOf(16);
    ASSERT_NE(page, nullptr);
    boxes.clear();
    AnswerBoxes(1, &boxes);
    m_nas.ClearJournal();
    page->m_body.m_nCountdown = 1;
    win32test::AdvanceClock(1000);
    ASSERT_TRUE(
        PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FIRST && !Page().IsLoginRunning(); }));
    Pump();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Requests("qr_code", "3").empty());
}

TEST_F(TimedSignInOnTheEmulator, TheApprovalPageShowsTheNasNumberResendsAndConnects) {
    auto* page = ToThePageOf(32);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_APPROVE);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_APPROVE_NUMBER)), L"4 8 3 7");
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_COUNTDOWN)), L"02:59");

    // From one minute left the request can be sent again: the old one withdrawn first.
    page->m_body.m_nCountdown = 61;
    win32test::AdvanceClock(1000);
    Pump();
    ASSERT_NE(::GetWindowLongW(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_APPROVE_RESEND), GWL_STYLE) & WS_VISIBLE,
              0);
    const std::string first = win32::WideToUtf8(page->m_body.m_strSessionID.GetString());
    m_nas.ClearJournal();
    ::SendMessageW(page->m_hWnd, WM_TELVA_LINK_CLICKED, 0,
                   reinterpret_cast<LPARAM>(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_APPROVE_RESEND)));
    ASSERT_TRUE(PumpUntil([&] { return !page->m_body.m_strSessionID.IsEmpty(); }));
    ASSERT_EQ(Requests("approve", "3").size(), 1u);
    EXPECT_EQ(Requests("approve", "3")[0].Form("session"), first);
    EXPECT_EQ(Requests("approve", "1").size(), 1u);
    EXPECT_LT(Requests("approve", "3")[0].seq, Requests("approve", "1")[0].seq);
    EXPECT_NE(win32::WideToUtf8(page->m_body.m_strSessionID.GetString()), first);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_SIGNIN_COUNTDOWN)), L"02:59");

    ASSERT_TRUE(SetSession(page->m_body.m_strSessionID, "approved"));
    win32test::AdvanceClock(3000);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
    EXPECT_EQ(m_window.m_authTypes, (std::vector<std::pair<BOOL, int>>{{TRUE, 32}}));
}

TEST_F(TimedSignInOnTheEmulator, TheApprovalPageTellsARefusalAndGoesBack) {
    auto* page = ToThePageOf(32);
    ASSERT_NE(page, nullptr);
    std::vector<std::wstring> boxes;
    AnswerBoxes(1, &boxes);
    ASSERT_TRUE(SetSession(page->m_body.m_strSessionID, "pending"));
    win32test::AdvanceClock(3000);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FIRST; }));
    EXPECT_EQ(boxes,
              (std::vector<std::wstring>{L"The login request sent to the mobile device has been denied."}));
}

// A session the NAS refuses outright (not a denial on the phone) is told and ends the page
// without a connection and without a method remembered, on both pages.
TEST_F(TimedSignInOnTheEmulator, ARefusedSessionIsToldAndGoesBackUnconnectedStoringNoMethod) {
    for (int method : {16, 32}) {
        SCOPED_TRACE(method);
        m_window.m_authTypes.clear();
        auto* page = ToThePageOf(method);
        ASSERT_NE(page, nullptr);
        std::vector<std::wstring> boxes;
        AnswerBoxes(1, &boxes);
        ASSERT_TRUE(SetSession(page->m_body.m_strSessionID, "refused"));
        win32test::AdvanceClock(3000);
        ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FIRST; }));
        Pump();
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
        EXPECT_TRUE(m_window.m_authTypes.empty());
        EXPECT_EQ(boxes.size(), 1u) << "the failure is told";
    }
}

TEST_F(TimedSignInOnTheEmulator, TheOnlineVerificationCodeWaitsForItsSessionSendsItWithTheCodeAndResends) {
    SignInToTheSecondStep(L"tom", L"Tom-1");
    auto* verify = dynamic_cast<CInitVerifyCodeConfig*>(m_container.GetPage(TELVA_PAGE_SETUP_VERIFY_CODE));
    ASSERT_NE(verify, nullptr);
    verify->SetMethod(128);
    m_nas.ClearJournal();
    m_container.ActivatePage(verify);
    HWND box = ::GetDlgItem(verify->m_hWnd, IDC_SIGNIN_VERIFY_CODE);
    HWND next = ::GetDlgItem(verify->m_hWnd, IDC_SIGNIN_NEXT);
    EXPECT_FALSE(::GetWindowLongW(box, GWL_STYLE) & WS_VISIBLE) << "hidden until the session";
    EXPECT_FALSE(UiDriver::Enabled(next));
    ASSERT_TRUE(PumpUntil([&] { return !verify->GetRequestText().IsEmpty(); }));
    EXPECT_EQ(Requests("verification_code", "1").size(), 1u);
    EXPECT_TRUE(::GetWindowLongW(box, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(UiDriver::Text(::GetDlgItem(verify->m_hWnd, IDC_SIGNIN_COUNTDOWN)), L"02:59");
    EXPECT_FALSE(UiDriver::Enabled(next)) << "nothing typed yet";

    // A wrong code: the session and the code go together; the NAS refuses it.
    const CString session = verify->GetRequestText();
    ASSERT_TRUE(m_nas.SetConfig(R"({"login_sessions": {")" + win32::WideToUtf8(session.GetString()) +
                                R"(": {"code": "246810"}}})"));
    TypeInto(*verify, IDC_SIGNIN_VERIFY_CODE, L"111111");
    Click(*verify, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] {
        return !verify->m_body.m_strStatus.IsEmpty() && !verify->m_body.m_bLoginRunning &&
               verify->m_body.m_strStatus != TelvaLoadString(137);
    }));
    ASSERT_FALSE(Requests("verification_code", "7").empty());
    EXPECT_EQ(Requests("verification_code", "7").back().Form("session"),
              win32::WideToUtf8(session.GetString()));
    EXPECT_EQ(Requests("verification_code", "7").back().Form("verify_code"), "111111");
    EXPECT_EQ(verify->m_body.m_strStatus, TelvaLoadString(851));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_VERIFY_CODE);

    // The resend from one minute left: the old session withdrawn, then a new one.
    verify->m_body.m_nCountdown = 61;
    win32test::AdvanceClock(1000);
    Pump();
    HWND resend = ::GetDlgItem(verify->m_hWnd, IDC_SIGNIN_VERIFY_RESEND);
    ASSERT_TRUE(::GetWindowLongW(resend, GWL_STYLE) & WS_VISIBLE);
    m_nas.ClearJournal();
    ::SendMessageW(verify->m_hWnd, WM_TELVA_LINK_CLICKED, 0, reinterpret_cast<LPARAM>(resend));
    ASSERT_TRUE(PumpUntil([&] { return !verify->GetRequestText().IsEmpty(); }));
    ASSERT_EQ(Requests("", "3").size(), 1u);
    EXPECT_EQ(Requests("", "3")[0].Form("session"), win32::WideToUtf8(session.GetString()));
    EXPECT_EQ(Requests("", "3")[0].outcome, "served");
    EXPECT_LT(Requests("", "3")[0].seq, Requests("verification_code", "1")[0].seq);

    // The right code signs in; the method is remembered.
    const CString second = verify->GetRequestText();
    ASSERT_TRUE(m_nas.SetConfig(R"({"login_sessions": {")" + win32::WideToUtf8(second.GetString()) +
                                R"(": {"code": "246810"}}})"));
    TypeInto(*verify, IDC_SIGNIN_VERIFY_CODE, L"246810");
    Click(*verify, IDC_SIGNIN_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }));
    EXPECT_EQ(m_window.m_authTypes, (std::vector<std::pair<BOOL, int>>{{FALSE, 128}}));
}

// ---- the folder pairs of a new connection, on the emulator: setup page two and the NAS
// folder picker over the program's own connection, signed in as the wizard signs in

namespace {

namespace fs = std::filesystem;

class FolderPairsOnTheEmulator : public SignInPagesOnTheEmulator {
protected:
    void SetUp() override {
        SignInPagesOnTheEmulator::SetUp();
        for (const char* folder : {"/home/.Telva/Docs", "/Public/a/b", "/Public/ab", "/Media/Clips", "/Locked/x",
                                   "/Nothing/y"})
            fs::create_directories(m_nas.SharesFolder() + folder);
        // The home sync folder holds 3 MB and 5 KB.
        for (const auto& [file, size] : {std::pair<const char*, std::uintmax_t>{"/home/.Telva/plan.pdf", 3 << 20},
                                         {"/home/.Telva/Docs/notes.txt", 5 << 10}}) {
            std::ofstream(m_nas.SharesFolder() + file, std::ios::binary).flush();
            fs::resize_file(m_nas.SharesFolder() + file, size);
        }
    }
    // The NAS's list of the folders that may be synchronised, as a NAS sends it: the home
    // sync folder under its name "Telva", with the state given.
    static std::string Folders(const std::string& homeState = "") {
        const auto folder = [](const std::string& name, int privilege, const std::string& extra = "") {
            return R"({"name": ")" + name + R"(", "path": "/share/CACHEDEV1_DATA/)" + name +
                   R"(", "realpath": "/share/CACHEDEV1_DATA/)" + name + R"(", "privilege": )" +
                   std::to_string(privilege) + R"(, "read_deletable": 0, "volume_lock": 0, "lock": 0, "volume_id": 1)" +
                   extra + "}";
        };
        return "[" + folder("Telva", 2, homeState) + ", " + folder("Public", 2) + ", " + folder("Media", 1) + ", " +
               folder("Locked", 2, R"(, "lock": 1)") + ", " + folder("Nothing", 0) + "]";
    }
    std::string Config() const override {
        return R"({"shares": ["Public", "home", "Media", "Locked", "Nothing"], "readonly": ["/Media"],
                   "entries": {"/Media/Clips": {"set": {"privilege": "777"}}},
                   "syncing_folders": )" +
               Folders() + "}";
    }
    // The wizard signed in with the account's password, on page two.
    CInitConfig1_2* ToPageTwo() {
        Fill();
        if (!Login(CString()))
            return nullptr;
        auto* password = Active<CInitPasswordConfig>();
        if (!password)
            return nullptr;
        TypeInto(*password, IDC_SIGNIN_PASSWORD, L"Ann-Secret-1");
        Click(*password, IDC_SIGNIN_NEXT);
        if (!PumpUntil([&] { return ActiveType() == TELVA_PAGE_SETUP_FOLDER_PAIRS; }))
            return nullptr;
        auto* page = Active<CInitConfig1_2>();
        if (page)
            PumpUntil([&] { return page->m_nListRefills > 0; });
        return page;
    }
    // Runs the picker; the step runs at an idle moment of its own loop once the root is
    // listed (not inside the please-wait window's loop, which the listing runs in).
    INT_PTR RunPicker(CAddNASSyncFolderDlg& picker, const std::function<void()>& step) {
        auto tries = std::make_shared<int>(0);
        auto look = std::make_shared<std::function<void()>>();
        *look = [&picker, step, tries, look] {
            SelectiveSyncTreeItem* root =
                picker.m_hWnd ? picker.m_tree.GetRecord(picker.m_tree.GetRootItem()) : nullptr;
            // This look goes with the next line: what it needs is copied first.
            CAddNASSyncFolderDlg* dialog = &picker;
            if (root && root->bChildrenLoaded) {
                const std::function<void()> run = step;
                *look = nullptr;
                run();
                if (dialog->m_hWnd && (dialog->m_nFlags & WF_CONTINUEMODAL))
                    dialog->EndDialog(-2);
                return;
            }
            if (++*tries > 30000) {
                *look = nullptr;
                if (dialog->m_hWnd)
                    dialog->EndDialog(-3);
                return;
            }
            ::Sleep(1);
            win32test::WhenIdle(GetCurrentThreadId(), [look] {
                if (*look)
                    (*look)();
            });
        };
        win32test::WhenIdle(GetCurrentThreadId(), [look] {
            if (*look)
                (*look)();
        });
        const INT_PTR result = picker.DoModal();
        *look = nullptr;
        return result;
    }
    static std::wstring Profile() {
        WCHAR profile[MAX_PATH] = {};
        ExpandEnvironmentStringsW(L"%userprofile%", profile, MAX_PATH);
        return profile;
    }
};

TEST_F(FolderPairsOnTheEmulator, PageTwoPairsTheHomeFolderWithItsSizeAndFinishHandsTheConnectionOver) {
    m_window.m_localFolders = {CString((Profile() + L"\\Telva").c_str())};
    m_window.m_unNextInfoFolder = 7;
    CInitConfig1_2* page = ToPageTwo();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_lstPairs.GetItemCount(), 1) << "the home folder alone, whatever else the NAS lists";
    std::vector<std::wstring> cells = UiDriver::Cells(page->m_lstPairs.m_hWnd, 0);
    EXPECT_EQ(cells[0], L"/home/.Telva");
    EXPECT_EQ(cells[3], Profile() + L"\\Telva (1)") << "\"Telva\" is taken";
    // Its size as the NAS tells it.
    const CString size = TelvaUtils::FormatSpeed(TRUE, (3 << 20) + (5 << 10));
    ASSERT_TRUE(PumpUntil([&] { return page->RunningSizeQueries() == 0; }));
    cells = UiDriver::Cells(page->m_lstPairs.m_hWnd, 0);
    EXPECT_EQ(cells[1], std::wstring(size.GetString()));
    EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(page->m_hWnd, IDC_INIT2_FINISH)));

    IConnectionService* setup = m_window.GetSetupConnection();
    const auto box = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { page->OnFinish(); });
    EXPECT_EQ(box.first, TelvaLoadString(IDS_FOLDER_PAIR_EXCLUDED_TYPES).GetString());
    ASSERT_TRUE(PumpUntil([&] { return !m_window.m_addedConnections.empty(); }));
    const auto& added = m_window.m_addedConnections[0];
    EXPECT_EQ(added.connection.get(), setup) << "the connection that signed in";
    EXPECT_NE(added.connection->GetNasEngineConnection(), nullptr) << "still signed in";
    EXPECT_EQ(m_window.GetSetupConnection(), nullptr);
    ASSERT_EQ(added.pairs.size(), 1u);
    const FolderPairInfo& pair = added.pairs[0];
    EXPECT_EQ(pair.strShareFolderPath, L"/home/.Telva");
    EXPECT_FALSE(pair.strShareFolderFullPath.IsEmpty()) << "the home folder's real path on the NAS";
    EXPECT_EQ(pair.strMonitoredPath, CString((Profile() + L"\\Telva (1)").c_str()));
    EXPECT_EQ(pair.nPrivilege, 2);
    EXPECT_EQ(pair.strSyncInfoPath, L"C:\\Data\\FolderPairs\\7");
    // Closed as the main window closes a connection, while the emulator still answers.
    IConnectionService* handed = m_window.m_addedConnections[0].connection.release();
    handed->Close(FALSE);
    delete handed;
}

TEST_F(FolderPairsOnTheEmulator, AHomeFolderTheNasListsLockedOrReadDeleteIsNotPairedAnUnlockedOneIs) {
    const struct {
        const char* state;
        int rows;
    } cases[] = {{R"(, "lock": 1)", 0}, {R"(, "read_deletable": 1)", 0}, {"", 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.state);
        ASSERT_TRUE(m_nas.SetConfig(R"({"syncing_folders": )" + Folders(k.state) + "}"));
        CInitConfig1_2* page = ToPageTwo();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->m_lstPairs.GetItemCount(), k.rows);
        EXPECT_EQ(UiDriver::Enabled(::GetDlgItem(page->m_hWnd, IDC_INIT2_FINISH)), k.rows > 0);
        // Back to the start for the next case, as a new wizard.
        m_container.DestroySetupPages();
        delete m_window.ExchangeSetupConnection(nullptr);
        m_container.CreateSetupPages();
        m_container.ActivatePage(&Page());
    }
}

TEST_F(FolderPairsOnTheEmulator, ThePickerListsWhatTheNasListsGreysPairedFoldersAndTakesTheSharesLevel) {
    ASSERT_NE(ToPageTwo(), nullptr);
    IConnectionService* setup = m_window.GetSetupConnection();
    ASSERT_NE(setup, nullptr);
    CAddNASSyncFolderDlg picker(nullptr);
    // As the add-sync-pair dialog opens it.
    CString root = setup->GetNasPathInfo()->szConnectPath;
    if (root.Right(1) == L"/")
        root = root.Left(root.GetLength() - 1);
    picker.m_strRootPrefix = root;
    picker.m_pConnection = setup;
    picker.m_bWizard = 1;
    picker.m_PairedPaths = {L"/public/A"};
    CSelectiveSyncTreeCtrl& tree = picker.m_tree;
    const auto children = [&](HTREEITEM parent) {
        std::vector<std::wstring> out;
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
            out.push_back(tree.GetItemText(item).GetString());
        return out;
    };
    const auto child = [&](HTREEITEM parent, const wchar_t* name) -> HTREEITEM {
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
            if (tree.GetItemText(item) == name)
                return item;
        return nullptr;
    };
    const auto expand = [&](HTREEITEM item) {
        picker.SendMessage(WM_TELVA_TREE_LOAD_CHILDREN, 0, reinterpret_cast<LPARAM>(item));
        Pump();
    };
    const auto click = [&](HTREEITEM item) {
        tree.SelectItem(item);
        picker.SendMessage(WM_TELVA_TREE_CHECK_CLICK, 0, reinterpret_cast<LPARAM>(item));
    };
    std::vector<std::wstring> texts;
    const INT_PTR result = RunPicker(picker, [&] {
        const HTREEITEM top = tree.GetRootItem();
        EXPECT_EQ(children(top), (std::vector<std::wstring>{L"Telva", L"Public", L"Media"}))
            << "the locked and the no-access folders are not listed";
        // Deeper levels as the NAS lists them.
        const HTREEITEM home = child(top, L"Telva");
        ASSERT_NE(home, nullptr);
        expand(home);
        EXPECT_EQ(children(home), std::vector<std::wstring>{L"Docs"});
        const HTREEITEM pub = child(top, L"Public");
        ASSERT_NE(pub, nullptr);
        expand(pub);
        EXPECT_EQ(children(pub), (std::vector<std::wstring>{L"a", L"ab"}));
        const HTREEITEM a = child(pub, L"a");
        const HTREEITEM ab = child(pub, L"ab");
        ASSERT_TRUE(a && ab);
        expand(a);
        const HTREEITEM b = child(a, L"b");
        ASSERT_NE(b, nullptr);
        for (HTREEITEM grey : {pub, a, b}) {
            EXPECT_TRUE(picker.IsItemDisabled(grey)) << std::wstring(tree.GetItemText(grey).GetString());
            click(grey);
            EXPECT_FALSE(UiDriver::Enabled(::GetDlgItem(picker.m_hWnd, IDOK)));
        }
        EXPECT_FALSE(picker.IsItemDisabled(ab));
        click(ab);
        EXPECT_TRUE(UiDriver::Enabled(::GetDlgItem(picker.m_hWnd, IDOK)));
        // The NAS itself is no folder to pair.
        // (A second box answered too: a refused sub-folder below must fail, not wait.)
        auto look = telvatest::AnswerBoxesAsShown(m_window, 2, IDOK, &texts);
        click(top);
        UiDriver().Click(::GetDlgItem(picker.m_hWnd, IDOK));
        EXPECT_TRUE(picker.m_nFlags & WF_CONTINUEMODAL) << "the picker stays";
        // A sub-folder the NAS lists writable in a share the user may only read.
        const HTREEITEM media = child(top, L"Media");
        ASSERT_NE(media, nullptr);
        expand(media);
        const HTREEITEM clips = child(media, L"Clips");
        ASSERT_NE(clips, nullptr);
        click(clips);
        UiDriver().Click(::GetDlgItem(picker.m_hWnd, IDOK));
        *look = nullptr; // a turn still queued finds it empty
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"Access denied");
    EXPECT_EQ(picker.m_strSharePath, L"/Media");
    EXPECT_EQ(picker.m_strSubPath, L"/Clips");
    EXPECT_EQ(picker.m_nAccessLevel, 1) << "the share's read only";
    EXPECT_EQ(picker.m_strDisplayName, L"Media");
    EXPECT_EQ(picker.m_strRealPath, L"/share/CACHEDEV1_DATA/Media");
}

// Add mode over the signed-in connection: the folder's files counted on the NAS, the pair
// written under its key, its session made on the connection and started, the trigger set
// and the line logged; a folder with more files than the NAS lists is refused with its limit.
TEST_F(FolderPairsOnTheEmulator, AddModeStoresThePairOfTheNasFolderStartsItAndRefusesOneTooLargeToList) {
    ASSERT_NE(ToPageTwo(), nullptr);
    IConnectionService* setup = m_window.GetSetupConnection();
    ASSERT_NE(setup, nullptr);
    telvatest::FakeSessionFactory sessions;
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO | TELVA_LOG_LOGIN | TELVA_LOG_SYSINFO);
    HANDLE trigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_services.m_hTriggerEvent = trigger;
    m_window.m_nNextPairKey = 5;
    m_window.m_unNextInfoFolder = 4;
    DWORD one = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva", L"NotShowAddSessionNotifyMsg", REG_DWORD, &one,
                    sizeof(one));
    ::CreateDirectoryW(L"C:\\Pairs", nullptr);
    const auto open = [&](CAddSyncPairDlg& dlg, const wchar_t* sub, const wchar_t* local) {
        ::CreateDirectoryW(local, nullptr);
        dlg.m_pConnection = setup;
        dlg.m_bMayChangeLocal = dlg.m_bMayChangeNas = 1;
        dlg.m_strShareFolderPath = L"/Public";
        dlg.m_strShareSubFolderPath = sub;
        dlg.m_strShareFolderFullPath = L"/share/CACHEDEV1_DATA/Public";
        dlg.m_strShareFolderAlias = L"Public";
        dlg.m_nPrivilege = 2;
        dlg.m_strLocalFolder = local;
        dlg.m_cloud.isBound = [] { return false; };
    };
    const auto apply = [&](CAddSyncPairDlg& dlg, std::vector<std::wstring>* texts) {
        return telvatest::RunModal(dlg, [&] {
            auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, texts);
            ::EnableWindow(::GetDlgItem(dlg.m_hWnd, IDOK), TRUE);
            UiDriver().Click(::GetDlgItem(dlg.m_hWnd, IDOK));
            *look = nullptr; // a turn still queued finds it empty
        });
    };

    CAddSyncPairDlg added(nullptr);
    open(added, L"/a", L"C:\\Pairs\\Added");
    std::vector<std::wstring> texts;
    EXPECT_EQ(apply(added, &texts), IDOK);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(added.m_nFileCountResult, 0) << "the folder's files counted on the NAS";
    ASSERT_EQ(m_window.m_writtenPairs.size(), 1u);
    const FolderPairInfo& pair = m_window.m_writtenPairs[0].first;
    EXPECT_EQ(m_window.m_writtenPairs[0].second, setup->GetConnectionID());
    EXPECT_EQ(pair.strRegPath, L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\5");
    EXPECT_EQ(pair.strSyncInfoPath, L"C:\\Data\\FolderPairs\\4");
    EXPECT_EQ(pair.strShareFolderPath + pair.strShareSubFolderPath, L"/Public/a");
    EXPECT_NE(setup->GetSessionByID(5), nullptr) << "the session made on the connection";
    EXPECT_EQ(m_window.m_startedPairs,
              (std::vector<std::pair<UINT32, CString>>{{setup->GetConnectionID(), L"/Public/a"}}));
    EXPECT_EQ(WaitForSingleObject(trigger, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"[" + std::wstring(setup->GetServerName().GetString()) +
                                          L"] Add Sync Pair(NAS Path=/Public/a)(Local Path=C:\\Pairs\\Added)"
                                          L"(SpaceSaving=0)(SelectiveSync=0)"));

    // More files than the NAS lists in one folder.
    ASSERT_TRUE(m_nas.SetConfig(R"({"max_file_list": 1})"));
    CAddSyncPairDlg large(nullptr);
    open(large, L"", L"C:\\Pairs\\Large");
    texts.clear();
    const INT_PTR result = telvatest::RunModal(large, [&] {
        auto look = telvatest::AnswerBoxesAsShown(m_window, 1, IDOK, &texts);
        ::EnableWindow(::GetDlgItem(large.m_hWnd, IDOK), TRUE);
        UiDriver().Click(::GetDlgItem(large.m_hWnd, IDOK));
        *look = nullptr; // a turn still queued finds it empty
        EXPECT_TRUE(large.m_nFlags & WF_CONTINUEMODAL) << "the dialog stays";
        large.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    CString refusal;
    refusal.Format(TelvaLoadString(IDS_ADDPAIR_TOO_MANY_FILES), 1, 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], refusal.GetString());
    EXPECT_EQ(m_window.m_writtenPairs.size(), 1u) << "nothing more written";
    CloseHandle(trigger);
}

} // namespace
