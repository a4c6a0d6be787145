// The edit-connection wizard without a NAS: the reminder and the wizard through the dialog
// service, the first page's view of the edited connection (its address, its state and the
// button that follows it), its input checks and the port it signs in on, what OK applies
// without a login (nothing, the computer name after the question, the port options without
// one), a connection a worker still serves, the status line's links and the LAN search.
#include "EditConnectionDlg.h"
#include "EditConnectionPage.h"
#include "EditConnectionRemindDlg.h"
#include "EditConnectionResource.h"
#include "PromptDialogService.h"
#include "AddNASDlg.h"
#include "SetupResource.h"
#include "TelvaMenuDlg.h"
#include "TelvaConnection.h"

#include "ConfigKey.h"
#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "MessageBoxAnswer.h"
#include "MessagePump.h"
#include "RegistryFixture.h"
#include "TelvaStringTable.h"

#include "Registry.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using win32test::UiDriver;

// These are macros and not constants because EDIT_KEY is built by joining adjacent string
// literals. The 1 that ends EDIT_KEY is the unConnectionID that Settings() gives the record, so
// the two have to change together.
#define EDIT_ROOT L"SOFTWARE\\Vorn\\Telva"
#define EDIT_KEY EDIT_ROOT L"\\ConnectionInfo\\1"

// Expected texts are loaded by resource id, so a reworded string does not break the tests, while a
// page that shows the wrong string does.
std::wstring Text(UINT id) {
    return TelvaLoadString(id).GetString();
}

// A test calls Edited() first and Open() second, because the wizard is built with the pointer that
// Edited() puts in m_connection. Page(), Item(), Type() and PressOk() need the wizard open with
// its pages still in place.
class EditConnectionPageTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // A login asks the main window for a new connection. With null as the answer no login can
        // succeed, so a test that starts one sees it end as not reached, without a network.
        m_window.m_makeConnection = [] { return nullptr; };
    }
    void TearDown() override {
        // The wizard goes first because it was given a raw pointer to the connection. The main
        // window's list holds such a pointer too, so it is emptied before the connection is
        // deleted. A wizard that has ended may have no window left, hence the handle check before
        // DestroyWindow.
        if (m_wizard) {
            if (m_wizard->GetSafeHwnd())
                m_wizard->DestroyWindow();
            m_wizard.reset();
        }
        m_window.m_connections.clear();
        m_connection.reset();
        ControlTest::TearDown();
    }

    static ConnectionLinkInfo Settings() {
        ConnectionLinkInfo s;
        s.unConnectionID = 1;
        s.nEnabled = 1;
        s.strServerName = L"NAS-A";
        s.strRegPath = EDIT_KEY;
        s.strPCName = L"PC-1";
        s.strIPAddress = L"192.168.1.20";
        s.strNasID = L"uid-1";
        s.strNasSUID = L"nas-1";
        s.strLocalUserID = L"local-1";
        s.strUserName = L"ann";
        s.strPassword = L"secret";
        s.usPort = 8080;
        return s;
    }
    // The edited connection: opened from the record, listed by the main window.
    CTelvaConnection& Edited(const ConnectionLinkInfo& settings = Settings()) {
        // A second call in the same test deletes the previous connection, so a wizard still open
        // on it has to be destroyed first, as the looping tests do at the end of a round. The
        // assignment to m_connections then replaces the old pointer in the main window's list.
        m_connection = std::make_unique<CTelvaConnection>(&m_window);
        EXPECT_TRUE(m_connection->Open(&settings, settings.unConnectionID));
        // No sign-in takes place that could supply the display address, so it is set by hand. The
        // first page shows it in its address box.
        m_connection->m_strDisplayAddress = settings.strIPAddress;
        m_window.m_connections = {m_connection.get()};
        return *m_connection;
    }
    // The wizard, modeless, on its first page.
    CCEditConnectionDlg_1& Open() {
        // Create instead of DoModal returns to the test at once, which can then type, click and
        // look between steps. The pump lets the messages posted during creation arrive before the
        // page is used.
        m_wizard = std::make_unique<CCEditConnectionDlg>(m_connection.get(), nullptr);
        EXPECT_TRUE(m_wizard->Create(IDD_EDIT_CONNECTION, nullptr));
        m_wizard->ShowWindow(SW_SHOW);
        Pump();
        return Page();
    }
    // The page is looked up again on each call and not kept, because a finished or cancelled
    // wizard has dropped its pages. After such an end this must not be called.
    CCEditConnectionDlg_1& Page() { return *dynamic_cast<CCEditConnectionDlg_1*>(m_wizard->FindLoginPage()); }
    HWND Item(int id) { return ::GetDlgItem(Page().m_hWnd, id); }
    void Type(int id, const std::wstring& text) {
        ::SetFocus(Item(id));
        ::SetWindowTextW(Item(id), text.c_str());
    }
    static void Pump() { telvatest::PumpMessages(); }
    // The pump handles what the click has posted, so the test sees the finished state. If OK opens
    // a message box, the click does not return until the box is answered, which is why such tests
    // wrap this call in AnswerBoxWhenShown.
    void PressOk() {
        UiDriver().Click(Item(IDOK));
        Pump();
    }
    // The wizard ended through its finish (its pages went with it).
    bool Finished() const { return !m_wizard->m_bArrayMode && m_wizard->m_pages.empty(); }
    // The whole tree under the root becomes one string. Comparing it before and after a step
    // therefore also catches a value written under a name the test does not know about.
    static std::string Stored() {
        telvatest::RegistryDumpOptions options;
        options.maskBinary = true;
        return telvatest::DumpRegistry(EDIT_ROOT, options);
    }
    static CString StoredText(LPCWSTR name) {
        CConfigKey key;
        CString value;
        return key.Open(CString(EDIT_KEY) + L"\\LinkInfo") == ERROR_SUCCESS && key.QueryText(name, value)
                   ? value
                   : CString(L"<none>");
    }

    // Members are destroyed in reverse order: wizard, connection, main window, application. What
    // holds a pointer thus goes before what it points to, even if TearDown did not get that far.
    telvatest::FakeApplication m_app;
    telvatest::FakeMainWindow m_window;
    std::unique_ptr<CTelvaConnection> m_connection;
    std::unique_ptr<CCEditConnectionDlg> m_wizard;
};

TEST_F(EditConnectionPageTest, TheFirstPageShowsTheConnectionsErrorAndTheButtonThatFollowsIt) {
    // The three sign-in errors -37, -36 and -10 can be dealt with by editing on, so their text
    // gets a blank line and this sentence, and the button reads Next. For -19 and -7 the text
    // stands without it and the button stays OK.
    const std::wstring more = L"\n\n" + Text(IDS_EDIT1_CONTINUE_EDITING);
    const struct {
        int error;
        bool renewal;
        std::wstring status;
        UINT button;
    } cases[] = {
        {-37, false, Text(IDS_CONN_SETUP_TWO_STEP) + more, IDS_EDIT1_NEXT},
        {-36, false, Text(IDS_EDIT1_TWO_STEP_NEEDED) + more, IDS_EDIT1_NEXT},
        {-10, false, Text(IDS_CONN_BAD_CREDENTIALS) + more, IDS_EDIT1_NEXT},
        {-19, false, Text(381) + L"\n" + Text(IDS_CONN_FW_UPGRADE_LINK), IDS_EDIT1_OK},
        {-7, false, Text(IDS_CONN_FORCE_SSL), IDS_EDIT1_OK},
        // Disconnected and due to sign in again (its account sign-in expired).
        {0, true, L"", IDS_EDIT1_RECONNECT},
        {0, false, L"", IDS_EDIT1_OK},
    };
    // With -10, for example, the status is the bad-credentials text, two line breaks and the
    // continue-editing text, in red, over a Next button. With error 0 the status is empty, and the
    // renewal flag alone decides between Reconnect and OK.
    for (const auto& k : cases) {
        CTelvaConnection& c = Edited();
        // Both fields are set before Open(), since the test relies on the page taking the
        // connection's state while it opens and asks for no refresh later.
        c.m_nConnectError = k.error;
        c.m_bAccountRenewal = k.renewal;
        CCEditConnectionDlg_1& page = Open();
        EXPECT_EQ(std::wstring(page.StatusText().GetString()), k.status) << k.error;
        // The colour is checked just for a status with text; for an empty one it is left open.
        if (!k.status.empty()) {
            EXPECT_EQ(page.StatusColour(), RGB(255, 0, 0));
        }
        EXPECT_EQ(UiDriver::Text(Item(IDOK)), Text(k.button)) << k.error;
        EXPECT_EQ(UiDriver::Text(Item(IDC_EDIT1_ADDRESS)), L"192.168.1.20");
        EXPECT_EQ(UiDriver::Text(Item(IDC_EDIT1_PC_NAME)), L"PC-1");
        EXPECT_EQ(UiDriver::Text(Item(IDC_EDIT1_USER)), L"ann");
        // The wizard must be gone before the next round, where Edited() deletes the connection it
        // points to.
        m_wizard->DestroyWindow();
        m_wizard.reset();
    }
}

TEST_F(EditConnectionPageTest, ARelayedConnectionShowsItsCloudNameWithTheInternetPort) {
    CTelvaConnection& c = Edited();
    // The loopback address stands for the local end of a relay, which would tell the user nothing,
    // so the page shows the cloud name. The two ports differ on purpose: 8181 in the page proves
    // that the external one was taken and not the internal 8080.
    c.m_strDisplayAddress = L"127.0.0.1";
    c.m_strDeviceCloudName = L"mynas.vorn-relays.com";
    c.m_usExternalHttpPort = 8181;
    c.m_usInternalHttpPort = 8080;
    CCEditConnectionDlg_1& page = Open();
    EXPECT_EQ(UiDriver::Text(Item(IDC_EDIT1_ADDRESS)), L"mynas.vorn-relays.com");
    EXPECT_EQ(page.m_wPort, 8181);
    // The start values hold the same pair as the boxes, cloud name and 8181, and not the loopback
    // address or the record's 8080.
    EXPECT_EQ(page.m_wStartPort, 8181);
    EXPECT_EQ(page.m_strStartAddress, L"mynas.vorn-relays.com");
}

TEST_F(EditConnectionPageTest, OkWithoutAChangeFinishesWithoutALoginAndWritesNothing) {
    Edited();
    Open();
    // The dump is taken after Open(), so whatever opening may write does not count against OK.
    const std::string before = Stored();
    int made = 0;
    // This factory replaces the one from SetUp and counts its calls. A login would have to come
    // through here, so a count of 0 shows that none was tried, which the unchanged registry alone
    // would not prove.
    m_window.m_makeConnection = [&made]() -> IConnectionService* {
        ++made;
        return nullptr;
    };
    PressOk();
    EXPECT_EQ(made, 0) << "no login";
    EXPECT_TRUE(Finished());
    EXPECT_EQ(Stored(), before);
}

TEST_F(EditConnectionPageTest, OnlyTheComputerNameAsksAndOnlyYesWritesIt) {
    Edited();
    Open();
    Type(IDC_EDIT1_PC_NAME, L"Office-PC");
    const std::string before = Stored();
    // OK blocks inside the question's modal loop, so the helper answers the box while the click is
    // still running and hands back the box's text and title for the checks that follow.
    const auto [text, title] = telvatest::AnswerBoxWhenShown(m_window, IDNO, [&] { PressOk(); });
    EXPECT_EQ(text, Text(IDS_EDIT1_RECONNECT_QUESTION));
    EXPECT_EQ(title, Text(IDS_EDIT1_ATTENTION));
    EXPECT_EQ(Stored(), before) << "No writes nothing";
    EXPECT_FALSE(Finished()) << "the wizard stays";

    // The same wizard is used again: No has left the typed name in the box, so a second OK asks
    // once more. No connection can be made in this fixture, so the name written after Yes got
    // there without a login.
    telvatest::AnswerBoxWhenShown(m_window, IDYES, [&] { PressOk(); });
    EXPECT_EQ(StoredText(L"PCName"), L"Office-PC");
    // The running connection must take the new name as well as the record, otherwise the program
    // would go on with PC-1 until the record is read again.
    EXPECT_EQ(m_connection->GetPCName(), L"Office-PC");
    EXPECT_TRUE(Finished());
}

TEST_F(EditConnectionPageTest, OnlyThePortOptionsAreWrittenWithoutAQuestion) {
    Edited();
    CCEditConnectionDlg_1& page = Open();
    // The LAN port the connection signs in on now, and an Internet port of its own.
    page.m_bUseSpecifyHttpPort = TRUE;
    // 8080 is the port the record already signs in on, so specifying it changes nothing for the
    // login. The Internet port 8083 is the actual edit, and it can be stored without signing in.
    page.m_wLanHttpPort = 8080;
    page.m_wInternetHttpPort = 8083;
    // A question would hold OK's click in its modal loop: the wizard ends at once.
    PressOk();
    EXPECT_TRUE(Finished());
    CConfigKey key;
    // Both start at 0, which differs from the expected 1 and 8083, so a read that leaves them
    // alone cannot pass.
    DWORD use = 0, wan = 0;
    ASSERT_EQ(key.Open(CString(EDIT_KEY) + L"\\LinkInfo"), ERROR_SUCCESS);
    EXPECT_TRUE(key.QueryDword(L"UseSpecifyHttpPort", use));
    EXPECT_TRUE(key.QueryDword(L"SpecifyInternetHttpPort", wan));
    EXPECT_EQ(use, 1u);
    EXPECT_EQ(wan, 8083u);
}

TEST_F(EditConnectionPageTest, TheChecksRefuseWithTheirTextAndAcceptABareNameWithAHyphen) {
    // Each refused row has one fault. "nas:8080" carries a port, ".nas" begins with a dot, "1.2.3"
    // is an IPv4 address one part short, and the fourth is a cloud name with a hyphen. "my_pc"
    // comes with the record's own address, so its refusal must come from the name. "a-b" shows
    // that a hyphen in a name without dots is accepted.
    const struct {
        const wchar_t* address;
        const wchar_t* name;
        UINT status; // 0: accepted (the address changed, so a login starts)
    } cases[] = {
        {L"nas:8080", L"PC-1", IDS_INIT1_PORT_IN_ADDRESS},
        {L".nas", L"PC-1", IDS_INIT1_BAD_ADDRESS},
        {L"1.2.3", L"PC-1", IDS_INIT1_BAD_ADDRESS},
        {L"my-nas.vorn-relays.com", L"PC-1", IDS_INIT1_BAD_ADDRESS},
        {L"192.168.1.20", L"my_pc", IDS_INIT1_PC_NAME_INVALID},
        {L"a-b", L"PC-1", 0},
    };
    for (const auto& k : cases) {
        Edited();
        CCEditConnectionDlg_1& page = Open();
        Type(IDC_EDIT1_ADDRESS, k.address);
        Type(IDC_EDIT1_PC_NAME, k.name);
        PressOk();
        // A refusal has to come before any login starts, so the text, its colour and the idle
        // login are checked together.
        if (k.status) {
            EXPECT_EQ(std::wstring(page.StatusText().GetString()), Text(k.status)) << k.address;
            EXPECT_EQ(page.StatusColour(), RGB(255, 0, 0));
            EXPECT_FALSE(page.IsLoginRunning());
        } else {
            EXPECT_EQ(page.m_strLoginAddress, CString(k.address));
            // No connection can be made here: the login ends at once with the NAS not
            // reached, asks nothing and writes nothing, and the wizard stays.
            telvatest::PumpMessagesUntil([&] { return !page.IsLoginRunning(); }, 30);
            // The login may leave messages behind when it stops running. They are handled here,
            // before the status text is read.
            Pump();
            EXPECT_EQ(std::wstring(page.StatusText().GetString()), Text(IDS_CONN_CLUSTER_FAILED));
        }
        EXPECT_FALSE(Finished()) << k.address;
        m_wizard->DestroyWindow();
        m_wizard.reset();
    }
}

TEST_F(EditConnectionPageTest, SecureLoginForAnAddressOutsideTheListTakesTheRegionsDefaultPort) {
    // Region 1 gives 443 and region 2 gives 5001. The third row is region 1 again with a LAN port
    // of the user's own, and 5443 wins over the 443. None of the three is the record's 8080, so a
    // port left unchanged fails in each row.
    const struct {
        int region;
        bool specified;
        USHORT port;
    } cases[] = {{1, false, 443}, {2, false, 5001}, {1, true, 5443}};
    for (const auto& k : cases) {
        Edited();
        m_window.m_region = k.region;
        CCEditConnectionDlg_1& page = Open();
        if (k.specified) {
            page.m_bUseSpecifyHttpsPort = TRUE;
            page.m_wLanHttpsPort = 5443;
        }
        UiDriver().Click(Item(IDC_EDIT1_SECURE));
        PressOk();
        // The login cannot reach a NAS and ends by itself. Waiting for that keeps the wizard from
        // being destroyed in the middle of it, and m_wPort still holds the port it was started
        // with.
        telvatest::PumpMessagesUntil([&] { return !page.IsLoginRunning(); }, 30);
        EXPECT_EQ(page.m_wPort, k.port) << k.region;
        m_wizard->DestroyWindow();
        m_wizard.reset();
    }
}

TEST_F(EditConnectionPageTest, AConnectionAWorkerStillServesIsNotRewrittenAndTheWizardStays) {
    Edited();
    CCEditConnectionDlg_1& page = Open();
    // The edits below are those of the port-options test, where they are written without a
    // question. The pending worker is the one difference, so the refusal can be put down to it.
    m_window.m_pendingWorkers = {m_connection.get()};
    page.m_bUseSpecifyHttpPort = TRUE;
    page.m_wLanHttpPort = 8080;
    page.m_wInternetHttpPort = 8083;
    const std::string before = Stored();
    // The box merely informs and is closed with OK. Nothing may be written before it, as the dump
    // compared afterwards covers the whole tree.
    const auto [text, title] = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { PressOk(); });
    EXPECT_EQ(text, Text(IDS_EDIT1_CONNECTION_BUSY));
    EXPECT_EQ(Stored(), before);
    EXPECT_FALSE(Finished()) << "the edits stay on the page";
    EXPECT_EQ(page.m_wInternetHttpPort, 8083);
}

TEST_F(EditConnectionPageTest, TheStatusLinksSearchTheAccountOpenTheHelpPageAndCheckForUpdates) {
    Edited();
    CCEditConnectionDlg_1& page = Open();
    // This sends the notification that a SysLink control sends its parent on a click, with the
    // link's id in szID. The structure starts zeroed and at most MAX_LINKID_TEXT - 1 characters
    // are copied, so the id stays terminated.
    const auto click = [&](const wchar_t* id) {
        NMLINK link{};
        link.hdr.hwndFrom = Item(IDC_EDIT1_STATUS);
        link.hdr.idFrom = IDC_EDIT1_STATUS;
        link.hdr.code = NM_CLICK;
        wcsncpy(link.item.szID, id, MAX_LINKID_TEXT - 1);
        ::SendMessageW(page.m_hWnd, WM_NOTIFY, IDC_EDIT1_STATUS, reinterpret_cast<LPARAM>(&link));
        Pump();
    };
    // Launches are counted from here because the recorded list may already hold calls from
    // earlier. The ASSERT on the count also makes sure that back() has an element to return.
    const size_t launches = win32test::ShellExecuteCalls().size();
    click(L"2");
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), launches + 1);
    EXPECT_EQ(win32test::ShellExecuteCalls().back().file, L"https://www.vorn.com/telva/help/vorn-id");
    // Link 3 goes to the main window and not to the browser: exactly one update check is recorded,
    // with the argument 1.
    click(L"3");
    EXPECT_EQ(m_window.m_updateChecks, (std::vector<int>{1}));
}

TEST_F(EditConnectionPageTest, AnOldBrowserSearchesTheLanAtOnceAndTheCloseRequestReachesTheList) {
    Edited();
    // The version is set before Open() because the arrow is already expected to be hidden on the
    // freshly opened page. Without its menu, the search button leads straight to the LAN list.
    m_window.m_nBrowserVersion = 9;
    CCEditConnectionDlg_1& page = Open();
    EXPECT_FALSE(::IsWindowVisible(Item(IDC_EDIT1_SEARCH_ARROW)));
    HWND list = nullptr;
    // The hook is queued before the click, since the click does not return while the list is open.
    // It copies the window handle because the page object will be gone afterwards, and it posts
    // the close instead of sending it, so the hook is over before the list begins to end.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        list = page.m_pAddNasDlg ? page.m_pAddNasDlg->GetSafeHwnd() : nullptr;
        // The main window's close of its dialogs while the list is open.
        ::PostMessageW(page.m_hWnd, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    });
    UiDriver().Click(Item(IDC_EDIT1_SEARCH));
    Pump();
    // The cancelled wizard deleted its pages: only windows are looked at from here on.
    EXPECT_NE(list, nullptr) << "no menu: the LAN list at once";
    // IsWindow also returns false for a null handle, so this means something only together with
    // the check before it that a list was opened.
    EXPECT_FALSE(::IsWindow(list)) << "the list ended";
    EXPECT_TRUE(m_wizard->m_pages.empty()) << "the wizard was cancelled";
}

// The account search's browser sign-in, cancelled from its wait: the page's account tokens
// stay as they were, so a first search of the run opens no account list and a later one
// opens it with the earlier token. With 4343 taken the sign-in comes back to 14343.
TEST_F(EditConnectionPageTest, ACancelledBrowserSignInKeepsTheTokensItHad) {
    // The socket listens on loopback port 4343 through both rounds and so forces the sign-in onto
    // its second port. If the bind fails, the test still runs and just leaves out the check for
    // 14343.
    SOCKET taken = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4343);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool held =
        ::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(taken, 1) == 0;
    if (!held)
        GTEST_LOG_(INFO) << "4343 is held by another program already";
    // The first round has no token, so the list must stay closed and listToken keeps its "<no
    // list>" mark. The second starts with "earlier-token", and the list must open with exactly
    // that token although the new sign-in was cancelled.
    for (const wchar_t* earlier : {L"", L"earlier-token"}) {
        Edited();
        CCEditConnectionDlg_1& page = Open();
        page.m_strAccessToken = earlier;
        page.m_strRefreshToken = *earlier ? L"earlier-refresh" : L"";
        const size_t launches = win32test::ShellExecuteCalls().size();
        // The browser opens (the sign-in waits for it): the thread's wait is woken to look.
        std::atomic<bool> stop{false};
        // The launch need not bring the page's thread any message, so its loop could sleep on and
        // the idle hook would not run. This thread watches for the launch, for 20 seconds at most,
        // and then posts WM_NULL, which does nothing except wake the loop.
        std::thread wake([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop && win32test::ShellExecuteCalls().size() == launches &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::PostMessageW(page.m_hWnd, WM_NULL, 0, 0);
        });
        bool cancelled = false;
        CString listToken = L"<no list>";
        // The function queues itself again from inside a hook, so it lives in a shared pointer
        // that each hook copies. It also captures that pointer, a cycle that setting *look to null
        // after the run breaks. A hook still queued by then finds the function empty and does
        // nothing.
        auto look = std::make_shared<std::function<void()>>();
        // Limits the looking: 4000 rounds with a 2 ms sleep are at least 8 seconds, after which
        // nothing is queued any more and the checks fail instead of the hook running for ever.
        auto tries = std::make_shared<int>(0);
        *look = [&, look, tries] {
            // The list is the last thing to appear, so it is looked for first and ends the chain
            // by returning without queueing again. Its token is copied before EndDialog, while the
            // dialog still exists.
            if (page.m_pAddNasDlg && page.m_pAddNasDlg->GetSafeHwnd()) {
                listToken = static_cast<CAddNASDlg*>(page.m_pAddNasDlg)->m_strAccessToken;
                static_cast<CDialog*>(page.m_pAddNasDlg)->EndDialog(IDCANCEL);
                return;
            }
            // The cancel waits for a recorded launch, so it meets a sign-in that is really under
            // way and not one about to start. The flag keeps the later rounds from closing the
            // wait a second time.
            if (!cancelled && page.m_pWaitDlg && win32test::ShellExecuteCalls().size() > launches) {
                // The user closes the wait while the browser still signs in.
                cancelled = true;
                page.m_pWaitDlg->EndDialog(IDCANCEL);
            }
            if (++*tries > 4000)
                return;
            ::Sleep(2);
            win32test::WhenIdle(GetCurrentThreadId(), [look] {
                if (*look)
                    (*look)();
            });
        };
        // The first look is queued before the menu command is sent, because the command runs the
        // wait, and in the second round the list, before it returns.
        win32test::WhenIdle(GetCurrentThreadId(), [look] {
            if (*look)
                (*look)();
        });
        ::SendMessageW(page.m_hWnd, WM_TELVA_MENU_COMMAND, IDS_INIT1_VIA_OZID, 0);
        Pump();
        stop = true;
        // The thread uses the page's window handle, so it is joined before the wizard is
        // destroyed. The stop flag set just before spares it the rest of its 20 seconds.
        wake.join();
        *look = nullptr;
        EXPECT_TRUE(cancelled) << win32::WideToUtf8(earlier);
        EXPECT_EQ(page.m_hOzidLoginThread, nullptr) << "the sign-in thread ended";
        EXPECT_EQ(page.m_strAccessToken, CString(earlier));
        EXPECT_EQ(listToken, *earlier ? CString(earlier) : CString(L"<no list>"));
        const std::vector<win32test::ShellExecuteCall> calls = win32test::ShellExecuteCalls();
        ASSERT_GT(calls.size(), launches);
        if (held) {
            EXPECT_NE(calls.back().file.find(L"14343"), std::wstring::npos)
                << win32::WideToUtf8(calls.back().file);
        }
        m_wizard->DestroyWindow();
        m_wizard.reset();
    }
    ::closesocket(taken);
}

// ---- the reminder and the wizard through the program's dialog service

class EditConnectionEntryTest : public EditConnectionPageTest {
protected:
    void SetUp() override {
        EditConnectionPageTest::SetUp();
        m_dialogs.m_bAskWithoutDisplay = true;
    }
    // 0xDEAD stands for a value that is not there, which keeps "nothing stored" apart from a
    // stored 0. A value of another type gives 0xDEAD too, because RRF_RT_REG_DWORD makes the read
    // fail.
    static DWORD NotShowValue() {
        DWORD value = 0xDEAD, size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, EDIT_ROOT, L"NotShowEditConnectionWarningMsg", RRF_RT_REG_DWORD,
                         nullptr, &value, &size) != ERROR_SUCCESS)
            return 0xDEAD;
        return value;
    }
    CTelvaPromptDialogs m_dialogs;
};

TEST_F(EditConnectionEntryTest, TheRemindersBoxIsStoredByOkAloneAndBothDialogsRunAsOpenDialogs) {
    ConnectionDialogPrompt remind(TELVA_PROMPT_DIALOG_EDIT_REMINDER);
    // The close button stores nothing, even with the box ticked.
    bool registered = false;
    // DoModal blocks, so the clicks are queued first and run inside the dialog's loop. Whether the
    // dialog was registered is noted there as well, since it is closed by the time DoModal
    // returns.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        const std::vector<HWND> open = m_window.OpenDialogs();
        registered = !open.empty();
        if (!registered)
            return;
        UiDriver().Click(::GetDlgItem(open.back(), IDC_REMIND_CHECK));
        UiDriver().Click(::GetDlgItem(open.back(), IDC_REMIND_CLOSE));
    });
    // The close button returns IDOK just like the OK button, so the return value cannot tell the
    // two apart; the registry value is what differs.
    EXPECT_EQ(m_dialogs.DoModal(remind), IDOK);
    EXPECT_TRUE(registered) << "the reminder is one of the main window's open dialogs";
    EXPECT_EQ(NotShowValue(), 0xDEADu);

    // The second run ticks the box again: the dialog is a new one, and the tick of the first run
    // was not stored. This time OK writes 1.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        const std::vector<HWND> open = m_window.OpenDialogs();
        if (open.empty())
            return;
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(open.back(), IDC_REMIND_TITLE)), L"Remind");
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(open.back(), IDC_REMIND_CHECK)),
                  L"Don't show this message again");
        UiDriver().Click(::GetDlgItem(open.back(), IDC_REMIND_CHECK));
        UiDriver().Click(::GetDlgItem(open.back(), IDOK));
    });
    EXPECT_EQ(m_dialogs.DoModal(remind), IDOK);
    EXPECT_EQ(NotShowValue(), 1u);

    // The wizard: its host and its first page are open dialogs; the main window's close of
    // its dialogs ends it.
    Edited();
    ConnectionDialogPrompt edit(TELVA_PROMPT_DIALOG_EDIT_CONNECTION);
    edit.pConnection = m_connection.get();
    size_t open = 0;
    std::wstring title;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        // Counted while the wizard is up, since the list is empty once it ends. The expected 2 are
        // the host and its first page, and the title control is searched for in both because its
        // window is a child of one of them.
        open = m_window.OpenDialogs().size();
        for (HWND h : m_window.OpenDialogs())
            if (HWND t = ::GetDlgItem(h, IDC_EDIT1_TITLE))
                title = UiDriver::Text(t);
        // Close is called from inside the wizard's own loop, while DoModal is still on the stack.
        // That makes DoModal return IDCANCEL, as if the user had cancelled.
        m_dialogs.Close(edit);
    });
    EXPECT_EQ(m_dialogs.DoModal(edit), IDCANCEL);
    EXPECT_EQ(open, 2u);
    EXPECT_EQ(title, L"Edit Connection");
    EXPECT_TRUE(m_window.OpenDialogs().empty());
}

} // namespace
