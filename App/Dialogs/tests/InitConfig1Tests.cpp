// The setup wizard's first page in the real page container, with the connections the main
// window makes scripted: which addresses it takes and with which port, what each login
// result does (the message and its colour, the page the wizard goes on to, the setup
// connection kept or closed, the stored data reset on a first setup only), that a login is
// never started twice and Cancel waits for it, the search menu, what "Profile.ini" may set,
// and the account sign-in's listening port.
#include "InitConfig1.h"
#include "MessagePump.h"

#include "AddNASDlg.h"
#include "AddNasResource.h"
#include "EnumNasShare.h"
#include "TelvaMenuDlg.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakeSession.h"
#include "IdleLook.h"
#include "OzidSocketMan.h"
#include "TelvaPageDlg.h"
#include "TelvaStringTable.h"
#include "TelvaResource.h"

#include "TelvaDebugLog.h"

#include "Clock.h"
#include "Debug.h"
#include "PathMap.h"
#include "UserTestHooks.h"
#include "Winsock.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using telvatest::FakeConnection;
using win32test::UiDriver;

class SetupPageOneTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO | TELVA_LOG_SYSINFO);
        m_window.m_bAnyLinked = FALSE;
        m_window.m_onNewConnection = [this](FakeConnection& c) {
            c.m_onTryConnect = [this](FakeConnection& self, ConnectionLoginParams* p) {
                m_lastRequest = *p;
                return m_onLogin ? m_onLogin(self, p) : 138u;
            };
            c.m_onSessionInfo = [this](FakeConnection&, ConnectionLoginParams*, ConnectionLoginInfo* info) {
                info->strSessionID = L"s-1";
                info->QRImage = "qr";
                return DWORD(m_nSessionResult);
            };
        };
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
        delete m_window.ExchangeSetupConnection(nullptr);
        telvatest::DropQuitMessages();
        ControlTest::TearDown();
    }

    // The wizard started, its first page shown.
    CInitConfig1& Page() {
        if (!m_container.m_bSetupWizardOpen)
            m_container.CreateSetupPages();
        auto* page = dynamic_cast<CInitConfig1*>(m_container.GetSetupConfigPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    HWND Item(int id) { return ::GetDlgItem(Page().m_hWnd, id); }
    void Type(int id, const std::wstring& text) {
        ::SetFocus(Item(id));
        ::SetWindowTextW(Item(id), text.c_str());
    }
    void Fill(const std::wstring& address, const std::wstring& user = L"ann", const std::wstring& pc = L"PC-1") {
        Type(IDC_INIT1_ADDRESS, address);
        Type(IDC_INIT1_USER, user);
        Type(IDC_INIT1_PC_NAME, pc);
        ::SetFocus(Item(IDC_INIT1_PC_NAME));
    }
    static void Pump() { telvatest::PumpMessages(); }
    static bool PumpUntil(const std::function<bool()>& done) {
        return telvatest::PumpMessagesUntil(done, 30, 1);
    }
    // Next on the page, as the user clicks it, until the login's end is handled.
    // The container stays hidden here, so the click is the button's own notification.
    void ClickNext() {
        ::SendMessageW(Page().m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_INIT1_NEXT, BN_CLICKED),
                       reinterpret_cast<LPARAM>(Item(IDC_INIT1_NEXT)));
    }
    bool Next() {
        ClickNext();
        Pump();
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
    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }
    // A login that connects: an engine handle, the NAS's identities and its folders.
    static UINT32 Connected(FakeConnection& c) {
        c.GetNasPathInfo()->hConnection = reinterpret_cast<HANDLE>(0x55);
        c.m_strNASUID = L"nas-1";
        c.m_strNASCUID = L"cuid-1";
        c.m_bHasSyncingFolders = TRUE;
        c.m_strOzidEmail = L"ann@example.com";
        return 0;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakePageFactory m_fakePages;
    // The program's pages, but fakes for the timed sign-in pages, which would ask the fake
    // connection for sessions of their own once shown.
    struct PageOneFactory : CTelvaPageFactory {
        explicit PageOneFactory(telvatest::FakePageFactory* fakes)
            : CTelvaPageFactory(fakes), m_fakes(fakes) {}
        CTelvaPage* NewPage(int pageType, CTelvaPageDlg* container) override {
            if (pageType == TELVA_PAGE_SETUP_VERIFY_CODE || pageType == TELVA_PAGE_SETUP_QR_CODE ||
                pageType == TELVA_PAGE_SETUP_APPROVE)
                return m_fakes->NewPage(pageType, container);
            return CTelvaPageFactory::NewPage(pageType, container);
        }
        telvatest::FakePageFactory* m_fakes;
    } m_factory{&m_fakePages};
    struct Register {
        explicit Register(ITelvaPageFactory* f) { TelvaSetPageFactory(f); }
    } m_register{&m_factory};
    telvatest::FakePage m_mainPage{TELVA_PAGE_MAIN, nullptr, m_fakePages};
    CTelvaPageDlg m_container{IDD_TELVA_DIALOG, nullptr};
    std::function<UINT32(FakeConnection&, ConnectionLoginParams*)> m_onLogin;
    ConnectionLoginParams m_lastRequest;
    int m_nSessionResult = 0;
};

TEST(SetupPageOneChecks, AnAddressIsTakenByItsFormAndTellsItsNetwork) {
    constexpr int lan = CInitConfig1::kLan, internet = CInitConfig1::kInternet;
    const struct {
        const wchar_t* address;
        int message;
        int kind;
    } cases[] = {
        {L"nas:8080", 861, 0},
        {L"nas_01.vorn-relays.com:80", 861, 0}, // the port is named before anything else
        {L".nas", 317, 0},
        {L"1.2.3", 317, 0},
        {L"nas_01", 317, 0},
        {L"my-nas.vorn-relays.com", 317, 0},
        {L".vorn-relays.com", 317, 0}, // the global suffix alone names no device
        {L"a.vorn-relays.cn", 0, internet},
        {L"MyNas.Vorn-Relays.com", 0, internet},
        {L"NAS-01", 0, lan},
        {L"nas01", 0, lan},
        {L"10.1.2.3", 0, lan},
        {L"172.16.0.1", 0, lan},
        {L"192.168.0.9", 0, lan},
        {L"172.32.0.1", 0, internet},
        {L"203.0.113.5", 0, internet},
        {L"nas.example.com", 0, internet},
        {L"0.0.0.0", 317, 0},
        {L"1.2.3.04", 0, internet}, // a host name of digits and dots that reads as an address
    };
    for (const auto& k : cases) {
        int kind = 0;
        EXPECT_EQ(CInitConfig1::CheckAddress(k.address, &kind), k.message) << k.address;
        if (k.message == 0)
            EXPECT_EQ(kind, k.kind) << k.address;
    }
    EXPECT_FALSE(CInitConfig1::IsValidComputerName(L"my pc"));
    EXPECT_FALSE(CInitConfig1::IsValidComputerName(L"pc_1"));
    EXPECT_TRUE(CInitConfig1::IsValidComputerName(L"My-PC"));
}

TEST_F(SetupPageOneTest, PlaceholdersCountAsEmptyAndNextWaitsForAllThreeFields) {
    CInitConfig1& page = Page();
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    EXPECT_EQ(UiDriver::Text(Item(IDC_INIT1_ADDRESS)), L"or type in IP address or Nimbrel URL");
    EXPECT_EQ(UiDriver::Text(Item(IDC_INIT1_USER)), L"Username");
    EXPECT_FALSE(UiDriver::Enabled(Item(IDC_INIT1_NEXT)));
    Type(IDC_INIT1_ADDRESS, L"10.0.0.5");
    EXPECT_FALSE(UiDriver::Enabled(Item(IDC_INIT1_NEXT))) << "the user box still shows its placeholder";
    Type(IDC_INIT1_USER, L"ann");
    EXPECT_TRUE(UiDriver::Enabled(Item(IDC_INIT1_NEXT)));
    // Leaving a box empty puts its placeholder back.
    Type(IDC_INIT1_USER, L"");
    ::SetFocus(Item(IDC_INIT1_ADDRESS));
    EXPECT_EQ(UiDriver::Text(Item(IDC_INIT1_USER)), L"Username");
    EXPECT_FALSE(UiDriver::Enabled(Item(IDC_INIT1_NEXT)));
    EXPECT_FALSE(page.m_bUserTyped);
}

TEST_F(SetupPageOneTest, ARefusedAddressOrNameSaysWhyAndNoLoginStarts) {
    const struct {
        const wchar_t* address;
        const wchar_t* pc;
        int message;
    } cases[] = {{L"nas:8080", L"PC-1", 861}, {L"nas_01", L"PC-1", 317}, {L"10.0.0.5", L"my pc", 530},
                 {L"mynas.vorn-relays.com", L"PC-1", 570}};
    m_window.m_linkedCloudNames = {L"MYNAS.vorn-relays.com"};
    for (const auto& k : cases) {
        Fill(k.address, L"ann", k.pc);
        EXPECT_FALSE(Page().StartLogin(0, CString())) << k.address;
        EXPECT_EQ(Page().StatusText(), TelvaLoadString(k.message)) << k.address;
        EXPECT_EQ(Page().StatusColour(), RGB(255, 0, 0));
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    }
    EXPECT_EQ(m_window.m_nConnectionsMade, 0);
}

TEST_F(SetupPageOneTest, TheSpecifiedPortOfTheNetworkAndProtocolInEffectIsUsed) {
    const struct {
        const wchar_t* address;
        BOOL secure;
        USHORT port;
    } cases[] = {{L"10.1.2.3", FALSE, 6000}, {L"NAS-01", FALSE, 6000}, {L"203.0.113.5", FALSE, 7000},
                 {L"nas.example.com", TRUE, 7443}, {L"10.1.2.3", TRUE, 0}};
    for (const auto& k : cases) {
        CInitConfig1& page = Page();
        page.m_bUseSpecifyHttpPort = TRUE;
        page.m_wLanHttpPort = 6000;
        page.m_wInternetHttpPort = 7000;
        page.m_bUseSpecifyHttpsPort = TRUE;
        page.m_wLanHttpsPort = 0; // kept at the default
        page.m_wInternetHttpsPort = 7443;
        Fill(k.address);
        ::CheckDlgButton(page.m_hWnd, IDC_INIT1_SECURE, k.secure ? BST_CHECKED : BST_UNCHECKED);
        ASSERT_TRUE(Next());
        EXPECT_EQ(m_lastRequest.wPort, k.port) << k.address << " " << k.secure;
        EXPECT_EQ(m_lastRequest.bSSL, k.secure);
        EXPECT_EQ(m_lastRequest.wDefaultPorts[0], 8080);
        EXPECT_EQ(m_lastRequest.wDefaultPorts[1], 443);
    }
}

TEST_F(SetupPageOneTest, ALoginShowsConnectingAndAFailureItsMessageInRed) {
    std::atomic<bool> release{false};
    std::atomic<int> statusColour{0};
    m_onLogin = [&](FakeConnection&, ConnectionLoginParams*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 316u;
    };
    Fill(L"10.0.0.5");
    ClickNext();
    ASSERT_TRUE(PumpUntil([&] { return Page().IsLoginRunning(); }));
    EXPECT_EQ(Page().StatusText(), L"Connecting...");
    EXPECT_EQ(Page().StatusColour(), RGB(0, 36, 255));
    EXPECT_FALSE(UiDriver::Enabled(Item(IDC_INIT1_NEXT)));
    // Neither Next nor Enter starts a second login beside it.
    EXPECT_FALSE(Page().StartLogin(0, CString()));
    MSG enter{Item(IDC_INIT1_USER), WM_KEYDOWN, VK_RETURN, 0};
    EXPECT_TRUE(Page().PreTranslateMessage(&enter)) << "Enter is the page's own";
    m_container.DoNext();
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return !Page().IsLoginRunning(); }));
    EXPECT_EQ(m_window.m_nConnectionsMade, 1);
    EXPECT_EQ(Page().StatusText(), TelvaLoadString(316));
    EXPECT_EQ(Page().StatusColour(), RGB(255, 0, 0));
    EXPECT_TRUE(UiDriver::Enabled(Item(IDC_INIT1_NEXT)));
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
    EXPECT_EQ(m_window.GetSetupConnection(), nullptr) << "a failed password login keeps no connection";
    EXPECT_EQ(Page().m_pKeptConnection.load(), nullptr);
    (void)statusColour;
}

TEST_F(SetupPageOneTest, WrongCredentialsGoOnToThePageTheAccountSignsInOn) {
    const struct {
        BOOL passwordless;
        UINT32 options;
        int method;
        int page;
    } cases[] = {{FALSE, 0x30, 16, TELVA_PAGE_SETUP_PASSWORD},
                 {TRUE, 0x30, 32, TELVA_PAGE_SETUP_APPROVE},
                 {TRUE, 0x30, 16, TELVA_PAGE_SETUP_QR_CODE},
                 {TRUE, 0x20, 16, TELVA_PAGE_SETUP_APPROVE},
                 {TRUE, 0x00, 16, TELVA_PAGE_SETUP_PASSWORD}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.page);
        m_window.m_nPasswordlessAuthType = k.method;
        m_onLogin = [&](FakeConnection&, ConnectionLoginParams* p) {
            p->pLoginInfo->bPasswordless = k.passwordless;
            p->pLoginInfo->unFlags = k.options;
            return 314u;
        };
        if (m_container.m_bSetupWizardOpen)
            m_container.ActivatePage(&Page());
        Fill(L"10.0.0.5");
        ASSERT_TRUE(Next());
        EXPECT_EQ(ActiveType(), k.page);
        EXPECT_EQ(Page().StatusText(), TelvaLoadString(314));
        EXPECT_NE(Page().m_pKeptConnection.load(), nullptr) << "the next step signs in on it";
    }
}

TEST_F(SetupPageOneTest, AFirstSetupResetsTheStoredDataOnceAndNeverBesideAConnection) {
    const struct {
        BOOL listed, stored;
        int resets;
    } cases[] = {{FALSE, FALSE, 1}, {TRUE, FALSE, 0}, {FALSE, TRUE, 0}};
    for (const auto& k : cases) {
        m_window.m_bAnyLinked = k.listed;
        m_window.m_bStoredConnections = k.stored;
        m_window.m_nStoredDataResets = 0;
        m_window.m_nCacheDeletions = 0;
        m_onLogin = [](FakeConnection& c, ConnectionLoginParams*) { return Connected(c); };
        if (m_container.m_bSetupWizardOpen)
            m_container.ActivatePage(&Page());
        Page().m_bFromAccount = FALSE;
        Fill(L"10.0.0.5");
        ASSERT_TRUE(Next());
        EXPECT_EQ(m_window.m_nStoredDataResets, k.resets) << k.listed << k.stored;
        EXPECT_EQ(m_window.m_nCacheDeletions, k.resets);
        ASSERT_NE(m_window.GetSetupConnection(), nullptr) << "the connection stays with the main window";
        // On to the page after page one, whose own Next moves on while the setup connection
        // is linked.
        EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_PASSWORD);
    }
}

TEST_F(SetupPageOneTest, ANasAlreadyLinkedIsRefusedAndItsNewConnectionClosed) {
    m_window.m_linkedNas = {{L"nas-1", L"cuid-1"}};
    m_onLogin = [](FakeConnection& c, ConnectionLoginParams*) { return Connected(c); };
    Fill(L"10.0.0.5");
    ASSERT_TRUE(Next());
    EXPECT_EQ(Page().StatusText(), L"The NAS had been selected.");
    EXPECT_EQ(m_window.GetSetupConnection(), nullptr);
    EXPECT_EQ(m_window.m_nStoredDataResets, 0);
    EXPECT_EQ(ActiveType(), TELVA_PAGE_SETUP_FIRST);
}

TEST_F(SetupPageOneTest, TheAccountServiceAsksForASignInWithItsHelpLine) {
    m_onLogin = [](FakeConnection&, ConnectionLoginParams*) { return 777u; };
    Fill(L"10.0.0.5");
    ASSERT_TRUE(Next());
    EXPECT_EQ(Page().StatusText(), TelvaLoadString(777) + L"\n" + TelvaLoadString(780));
}

TEST_F(SetupPageOneTest, CancelDuringALoginWaitsTwoSecondsThenRaisesTheFlagBehindPleaseWait) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<int> flagSeenAt{-1};
    std::atomic<bool> entered{false};
    m_onLogin = [&](FakeConnection&, ConnectionLoginParams* p) {
        entered = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (__atomic_load_n(p->pCancel, __ATOMIC_ACQUIRE) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        flagSeenAt = static_cast<int>(GetTickCount64() - 0);
        return 1223u;
    };
    Fill(L"10.0.0.5");
    ClickNext();
    ASSERT_TRUE(PumpUntil([&] { return entered.load(); }));
    const ULONGLONG start = GetTickCount64();
    const DWORD ui = GetCurrentThreadId();
    std::thread clock([&] {
        ASSERT_TRUE(win32test::ThreadInTimedWait(ui, 30000));
        EXPECT_EQ(flagSeenAt.load(), -1) << "the flag stays down during the first wait";
        win32test::AdvanceClock(2000);
    });
    Page().WaitForConnectThread();
    clock.join();
    win32test::SetClockMode(win32test::ClockMode::Real());
    EXPECT_GE(static_cast<ULONGLONG>(flagSeenAt.load()), start + 2000);
    EXPECT_EQ(m_window.m_nWaitDialogs, 1);
    EXPECT_EQ(m_window.m_strWaitMessage, L"Please wait...");
    EXPECT_FALSE(Page().IsLoginRunning()) << "the wait ended with the login's end";
    EXPECT_EQ(Page().m_lCancelled, 0) << "the flag is as it was before";
}

TEST_F(SetupPageOneTest, TheOptionsDialogsPortsAreKeptForTheProtocolAndLogged) {
    CInitConfig1& page = Page();
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        HWND dialog = UiDriver().FindText(L"Additional Connection Options", L"#32770");
        for (HWND h = ::GetWindow(::GetDesktopWindow(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
            if (::GetDlgItem(h, IDC_CONNOPT_LAN_PORT))
                dialog = h;
        ASSERT_NE(dialog, nullptr);
        ::SendMessageW(::GetDlgItem(dialog, IDC_CONNOPT_SPECIFY), BM_SETCHECK, BST_CHECKED, 0);
        ::SetWindowTextW(::GetDlgItem(dialog, IDC_CONNOPT_LAN_PORT), L"6000");
        ::SetWindowTextW(::GetDlgItem(dialog, IDC_CONNOPT_WAN_PORT), L"70000");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    ::SendMessageW(page.m_hWnd, WM_TELVA_INIT1_OPTIONS, 0, 0);
    EXPECT_TRUE(page.m_bUseSpecifyHttpPort);
    EXPECT_FALSE(page.m_bUseSpecifyHttpsPort);
    EXPECT_EQ(page.m_wLanHttpPort, 6000);
    EXPECT_EQ(page.m_wInternetHttpPort, 8080) << "70000 keeps the dialog's default";
    EXPECT_EQ(Logged(L"Advanced Connection Options SSL(0) UseAutoConnect(1) UseSpecifyPort(1) LANPort(6000) "
                     L"InternetPort(8080)"),
              1);
}

// ---- Profile.ini

class SetupProfileTest : public SetupPageOneTest {
protected:
    // Writes the profile, with the permission bits, into the page's profile folder.
    void WriteProfile(const std::string& text, mode_t mode) {
        const std::string folder = ScratchFolder("public");
        const std::string file = folder + "/Profile.ini";
        std::ofstream(file) << "[NasProfile]\n" << text;
        ::chmod(file.c_str(), mode);
        m_folder = win32::PosixToWindowsPath(folder);
    }
    CInitConfig1& ProfilePage() {
        m_fakePages.m_onNewPage = nullptr;
        m_container.CreateSetupPages();
        return Page();
    }
    std::wstring m_folder;
};

TEST_F(SetupProfileTest, TheUsersOwnProfileFillsTheAddressAndMayOnlyTurnSecureLoginOn) {
    const struct {
        const char* text;
        mode_t mode;
        const wchar_t* address;
        BOOL secure;
        BOOL autoConnect;
    } cases[] = {
        {"IP=10.0.0.9\nSSL=1\nBestConnection=0\n", 0600, L"10.0.0.9", TRUE, FALSE},
        {"SSL=2\n", 0644, L"or type in IP address or Nimbrel URL", FALSE, TRUE},
        {"SSL=0\n", 0600, L"or type in IP address or Nimbrel URL", FALSE, TRUE},
        {"IP=10.6.6.6\nSSL=1\n", 0666, L"or type in IP address or Nimbrel URL", FALSE, TRUE}, // others may write
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        WriteProfile(k.text, k.mode);
        // A page made anew reads the profile in its set-up.
        m_container.DestroySetupPages();
        m_container.m_bSetupWizardOpen = FALSE;
        auto* page = new CInitConfig1(&m_container);
        page->m_strProfileFolder = m_folder.c_str();
        ASSERT_TRUE(page->Create(IDD_INIT_CONFIG_1, &m_container));
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(page->m_hWnd, IDC_INIT1_ADDRESS)), k.address);
        EXPECT_EQ(page->m_bSecureLogin, k.secure);
        EXPECT_EQ(UiDriver::Checked(::GetDlgItem(page->m_hWnd, IDC_INIT1_SECURE)),
                  k.secure ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(page->m_bAutoConnect, k.autoConnect);
        page->DestroyWindow();
        delete page;
    }
}

// ---- the account sign-in's port

class OzidPortTest : public SetupPageOneTest {
protected:
    void SetUp() override {
        SetupPageOneTest::SetUp();
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    void TearDown() override {
        for (SOCKET s : m_taken)
            ::closesocket(s);
        SetupPageOneTest::TearDown();
    }
    // Holds the loopback port (another program's listener); false when it is already held.
    bool Take(USHORT port) {
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(s, 1) != 0) {
            ::closesocket(s);
            return false;
        }
        m_taken.push_back(s);
        return true;
    }
    // Runs the sign-in thread; when it opened the browser, the browser's address, and the
    // thread is then ended as a closed wait dialog ends it.
    std::wstring RunSignIn() {
        const size_t before = win32test::ShellExecuteCalls().size();
        CInitConfig1& page = Page();
        HANDLE thread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CInitConfig1::OzidLoginThreadProc, &page, 0, nullptr));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT && win32test::ShellExecuteCalls().size() == before &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::wstring opened;
        if (win32test::ShellExecuteCalls().size() > before)
            opened = win32test::ShellExecuteCalls().back().file;
        while (::WaitForSingleObject(thread, 10) == WAIT_TIMEOUT)
            if (COzidSocketMan* socket = page.m_pOzidSocket.load())
                socket->CloseListenSocket();
        ::CloseHandle(thread);
        Pump();
        return opened;
    }
    std::vector<SOCKET> m_taken;
};

TEST_F(OzidPortTest, ATakenPortMovesTheSignInToTheOtherAndBothTakenOpenNoBrowser) {
    // The redirect address in the sign-in page's address, its colon escaped or not.
    const auto comesBackTo = [](const std::wstring& url, const std::wstring& port) {
        return url.find(L"127.0.0.1%3A" + port + L"%2F") != std::wstring::npos ||
               url.find(L"127.0.0.1:" + port + L"/") != std::wstring::npos;
    };
    std::wstring opened = RunSignIn();
    if (!opened.empty() && !comesBackTo(opened, L"4343"))
        GTEST_LOG_(INFO) << "4343 was held by another program";
    if (!Take(4343))
        GTEST_LOG_(INFO) << "4343 is held by another program already";
    opened = RunSignIn();
    EXPECT_TRUE(comesBackTo(opened, L"14343")) << win32::WideToUtf8(opened);
    if (!Take(14343))
        GTEST_LOG_(INFO) << "14343 is held by another program already";
    opened = RunSignIn();
    EXPECT_TRUE(opened.empty()) << "no browser without a port to come back to";
    EXPECT_GE(Logged(L"CInitConfig1::OzidLoginThreadProc no loopback port to listen on"), 1);
}

// ---- Search NAS

class SearchNasTest : public SetupPageOneTest {
protected:
    void SetUp() override {
        SetupPageOneTest::SetUp();
        // The LAN search stays on loopback, where nothing answers: the test hands the list
        // its rows itself.
        NasFinderSettings s;
        s.interfaces = [] { return std::vector<DWORD>{0x7F000001u}; };
        s.localPort = FreeUdpPort();
        s.probeAddress = 0x7F000002u;
        s.probePort = FreeUdpPort();
        s.servicePort = 1;
        CEnumNasShare::SetDefaultSettings(s);
        m_window.m_strOzidHost = L"127.0.0.1:1";
    }
    void TearDown() override {
        CEnumNasShare::SetDefaultSettings(NasFinderSettings());
        SetupPageOneTest::TearDown();
    }
    static USHORT FreeUdpPort() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t size = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    // The add-NAS list once it is open (bounded), then `act` with it.
    void WhenListOpens(std::function<void(CAddNASDlg&)> act) {
        auto dlg = std::make_shared<CAddNASDlg*>(nullptr);
        m_looks.push_back(telvatest::WhenIdleAndReady(
            [dlg] {
                for (HWND h = ::GetWindow(::GetDesktopWindow(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
                    if (::GetDlgItem(h, IDC_ADDNAS_LIST))
                        *dlg = dynamic_cast<CAddNASDlg*>(CWnd::FromHandlePermanent(h));
                return *dlg != nullptr;
            },
            [act, dlg] { act(**dlg); }));
    }
    std::vector<std::shared_ptr<std::function<void()>>> m_looks;
    // Picks the one row of a found NAS in the LAN list.
    static void PickRow(CAddNASDlg& dlg) {
        auto* e = new NasFinderEntry;
        e->strName = L"OfficeNAS";
        e->strMac = L"00-11-32-aa-bb-cc";
        e->strAddress = L"10.0.0.7";
        e->strCloudName = L"officenas.vorn-relays.com";
        e->strFirmware = L"5.1.0";
        e->nRelation = 1;
        ::SendMessageW(dlg.m_hWnd, WM_TELVA_NAS_FINDER_ENTRY, 0, reinterpret_cast<LPARAM>(e));
        Pump();
        HWND list = ::GetDlgItem(dlg.m_hWnd, IDC_ADDNAS_LIST);
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        Pump();
        ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, IDOK)));
    }
    bool ArrowShown() {
        return (::GetWindowLongW(Item(IDC_INIT1_SEARCH_ARROW), GWL_STYLE) & WS_VISIBLE) != 0;
    }
};

TEST_F(SearchNasTest, AnOldBrowserOpensTheLanListAtOnceAndAPickFillsTheAddressAndTheCloudName) {
    m_window.m_nBrowserVersion = 9;
    CInitConfig1& page = Page();
    EXPECT_FALSE(ArrowShown());
    bool opened = false;
    WhenListOpens([&](CAddNASDlg& dlg) {
        opened = !dlg.m_bAccountMode;
        PickRow(dlg);
    });
    ::SendMessageW(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_INIT1_SEARCH, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(IDC_INIT1_SEARCH)));
    EXPECT_TRUE(opened) << "the LAN list, no menu";
    EXPECT_EQ(g_pTelvaMenuDlg, nullptr);
    EXPECT_EQ(UiDriver::Text(Item(IDC_INIT1_ADDRESS)), L"10.0.0.7");
    EXPECT_EQ(UiDriver::Text(Item(IDC_INIT1_CLOUD_NAME)), L"officenas.vorn-relays.com");
    // A click on the cloud name takes it as the address.
    ::SendMessageW(page.m_hWnd, WM_TELVA_INIT1_CLOUD_NAME, 0, 0);
    EXPECT_EQ(UiDriver::Text(Item(IDC_INIT1_ADDRESS)), L"officenas.vorn-relays.com");
}

TEST_F(SearchNasTest, ANewerBrowserOffersBothSearchesBelowTheButton) {
    m_window.m_nBrowserVersion = 11;
    CInitConfig1& page = Page();
    EXPECT_TRUE(ArrowShown());
    ::SendMessageW(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_INIT1_SEARCH, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(IDC_INIT1_SEARCH)));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    std::vector<std::wstring> items;
    for (int i = 0; i < g_pTelvaMenuDlg->m_arrCommands.GetSize(); ++i)
        items.push_back(g_pTelvaMenuDlg->m_arrCommands[i]->m_strText.GetString());
    EXPECT_EQ(items, (std::vector<std::wstring>{L"via LAN", L"via Ozid"}));
    RECT button{}, menu{};
    ::GetWindowRect(Item(IDC_INIT1_SEARCH), &button);
    ::GetWindowRect(g_pTelvaMenuDlg->m_hWnd, &menu);
    EXPECT_GE(menu.top, button.bottom - 1) << "below the button";
    g_pTelvaMenuDlg->DestroyWindow();
    Pump();
    EXPECT_EQ(g_pTelvaMenuDlg, nullptr);

    // "via LAN" from the menu: the LAN list.
    WhenListOpens([&](CAddNASDlg& dlg) { PickRow(dlg); });
    ::SendMessageW(page.m_hWnd, WM_TELVA_MENU_COMMAND, IDS_INIT1_VIA_LAN, 0);
    EXPECT_EQ(UiDriver::Text(Item(IDC_INIT1_ADDRESS)), L"10.0.0.7");
}

TEST_F(SearchNasTest, TheAccountSearchSignsInThroughTheBrowserBehindWaitingWithoutTokens) {
    CInitConfig1& page = Page();
    const size_t before = win32test::ShellExecuteCalls().size();
    // The wait ends as a user closes it: the listener is closed and the thread ends.
    auto look = telvatest::WhenIdleAndReady([&] { return page.m_pOzidSocket.load() != nullptr; },
                                            [&] { page.m_pOzidSocket.load()->CloseListenSocket(); });
    ::SendMessageW(page.m_hWnd, WM_TELVA_MENU_COMMAND, IDS_INIT1_VIA_OZID, 0);
    *look = nullptr;
    EXPECT_EQ(m_window.m_strWaitMessage, L"Waiting...");
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), before + 1) << "the browser's sign-in";
    EXPECT_EQ(page.m_hOzidLoginThread, nullptr);
}

TEST_F(SearchNasTest, ARememberedAccountSearchesItsDevicesAfterTheStartWithItsCachedTokens) {
    m_window.m_strAccountSignIn = L"ann@example.com";
    OzidTokenInfo kept;
    kept.strAccount = L"ann@example.com";
    kept.strAccessToken = L"acc-1";
    kept.strRefreshToken = L"ref-1";
    m_window.m_OzidTokens.push_back(kept);
    bool accountList = false;
    CString token;
    WhenListOpens([&](CAddNASDlg& dlg) {
        accountList = dlg.m_bAccountMode != FALSE;
        token = dlg.m_strAccessToken;
        dlg.EndDialog(IDCANCEL);
    });
    const size_t before = win32test::ShellExecuteCalls().size();
    Page();
    ASSERT_TRUE(PumpUntil([&] { return accountList; })) << "the page's timer opens the account's list";
    EXPECT_EQ(token, L"acc-1");
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), before) << "no browser with cached tokens";
}

TEST_F(SearchNasTest, AnAccountsDeviceSignedInKeepsItsTokensAndTheAccountName) {
    m_onLogin = [](FakeConnection& c, ConnectionLoginParams*) { return Connected(c); };
    CInitConfig1& page = Page();
    Fill(L"officenas.vorn-relays.com");
    page.m_bFromAccount = TRUE;
    page.m_strCloudDeviceName = L"officenas.vorn-relays.com";
    page.m_strAccessToken = L"acc-2";
    page.m_strRefreshToken = L"ref-2";
    ASSERT_TRUE(Next());
    EXPECT_EQ(m_window.m_strAccountSignIn, L"ann@example.com");
    ASSERT_EQ(m_window.m_OzidTokens.size(), 1u);
    EXPECT_EQ(m_window.m_OzidTokens[0].strAccount, L"ann@example.com");
    EXPECT_EQ(m_window.m_OzidTokens[0].strAccessToken, L"acc-2");
    EXPECT_EQ(m_window.m_OzidTokens[0].strRefreshToken, L"ref-2");
}

} // namespace
