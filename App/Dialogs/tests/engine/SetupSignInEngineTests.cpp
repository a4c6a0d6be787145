// Setup page one signing in through the program's own connection and the engine against the
// NAS emulator at 127.0.0.2 (127.0.0.1 is the relay tunnel's end): a login without a
// password is refused and moves on to the password page with its connection kept; the
// account's password connects, the setup connection stays with the main window and the
// stored data of a first setup is reset once.
#include "InitConfig1.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "NasEmulator.h"
#include "TelvaConnection.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "TelvaDebugLog.h"

#include "Debug.h"
#include "NetworkState.h"

#include <gtest/gtest.h>

#include <chrono>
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
        m_window.m_makeConnection = [this]() -> IConnectionService* { return new CTelvaConnection(&m_window); };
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
    // A NAS with passwordless sign-in and, beside "ann", two accounts that use it, one of them
    // offering the QR code and the approval.
    virtual std::string Config() const {
        return R"({"auth": {"function_support": "passwordless_login"},
                  "accounts": {"pia": {"password": "Pia-1", "passwordless": {"passwordless_en": 1, "qrcode_en": 1,
                                                                               "approve_login_en": 1}},
                                "pat": {"password": "Pat-1", "passwordless": {"passwordless_en": 1}}}})";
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
    static void Pump() {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Pump();
        return true;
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
