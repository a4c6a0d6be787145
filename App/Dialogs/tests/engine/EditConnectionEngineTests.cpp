// The edit-connection wizard signing in through the program's own connection and the engine
// against two NAS emulators with identities of their own (127.0.0.2, the edited connection's
// NAS, and 127.0.0.3, another NAS): a refused stored password leads to the password page,
// where a wrong one is told and the connection goes back to its token and the right one is
// applied; a two-step account is signed in on the verification-code page; a connection that
// waited for two-step verification signs in without it; another NAS at the address asks for
// the switch, and only Yes switches the connection (its stored data cleared, the new NAS's
// identity written, its pairs made again and then in sync with the new NAS) or, without pairs,
// tells the failure.
#include "EditConnectionDlg.h"
#include "EditConnectionPage.h"
#include "EditConnectionResource.h"
#include "MessagePump.h"
#include "TelvaDebugLog.h"
#include "Debug.h"
#include "PasswordPages.h"
#include "SetupResource.h"
#include "SignInResource.h"
#include "TelvaConnection.h"
#include "TelvaDlg.h"
#include "VerifyCodePages.h"

#include "DirMonitor.h"
#include "TelvaSession.h"

#include "ConfigKey.h"
#include "StoredSecret.h"
#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "MessageBoxAnswer.h"
#include "NasEmulator.h"
#include "RegistryFixture.h"
#include "TelvaStringTable.h"

#include "NetworkState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using win32test::UiDriver;

#define EDIT_ROOT L"SOFTWARE\\Vorn\\Telva"
#define EDIT_KEY EDIT_ROOT L"\\ConnectionInfo\\1"

std::wstring Text(UINT id) {
    return TelvaLoadString(id).GetString();
}

std::string Identity(const char* name, const char* id) {
    return std::string(R"({"identity": {"hostname": ")") + name + R"(", "UID": "NASUID-)" + id +
           R"(", "SUID": "NASSUID-)" + id + R"(", "CUID": "NASCUID-)" + id +
           R"("}, "accounts": {"tom": {"password": "Tom-1", "two_step": true}}})";
}

class EditConnectionOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        win32test::SetNetworkProbeAnswers(true, true);
        for (auto [nas, host, name, id] : {std::tuple{&m_nasA, "127.0.0.2", "NAS-A", "A"},
                                           std::tuple{&m_nasB, "127.0.0.3", "NAS-B", "B"}}) {
            telvatest::NasOptions options;
            options.tls = telvatest::NasTls::None;
            options.hosts = {host};
            options.config = Identity(name, id);
            // The NAS's file monitor logs what a test writes on its disk when asked (scan_now).
            options.watchSeconds = 3600;
            ASSERT_TRUE(nas->Start(ScratchFolder(std::string("nas-") + id), options)) << nas->Error();
        }
        m_window.m_makeConnection = [this]() -> IConnectionService* {
            return new CTelvaConnection(&m_window);
        };
        m_window.m_switchNas = [this](IConnectionService* c) { return m_store.SwitchNAS(c); };
        m_window.m_loadPairs = [this](UINT32 id, std::vector<FolderPairInfo>& pairs) {
            m_store.LoadFolderPairInfoByConnectionID(id, pairs);
        };
        m_window.m_loadConnectionInfo = [this](UINT32 id, ConnectionLinkInfo* info) {
            return m_store.LoadConnectionInfo(id, info);
        };
    }
    void TearDown() override {
        if (m_wizard) {
            if (m_wizard->GetSafeHwnd())
                m_wizard->DestroyWindow();
            m_wizard.reset();
        }
        m_window.m_connections.clear();
        if (m_connection)
            m_connection->Close(FALSE);
        m_connection.reset();
        // The change monitors of real sessions go after their sessions.
        for (auto& monitor : m_monitors)
            monitor->Stop();
        m_monitors.clear();
        telvatest::DropQuitMessages();
        m_nasA.Stop();
        m_nasB.Stop();
        ControlTest::TearDown();
    }

    // The stored connection 1 at NAS A (its key holds what a reopen needs), with a pair
    // when asked, and the connection object opened from it, signed in with `password`.
    CTelvaConnection& Edited(const std::wstring& user, const std::wstring& password, bool withPair = false) {
        const std::string port = std::to_string(m_nasA.HttpPort());
        std::string text =
            "[ConnectionInfo\\1]\n[ConnectionInfo\\1\\LinkInfo]\n\"Enabled\"=dword:1\n"
            "\"IPAddress\"=sz:\"127.0.0.2\"\n\"LocalUserID\"=sz:\"local-1\"\n"
            "\"NasID\"=sz:\"NASUID-A\"\n\"NasSUID\"=sz:\"NASSUID-A\"\n\"NasCUID\"=sz:\"NASCUID-A\"\n"
            "\"NasUserUID\"=sz:\"user-1\"\n\"PCName\"=sz:\"PC-1\"\n\"Port\"=dword:" +
            port + "\n\"UserName\"=sz:\"" + win32::WideToUtf8(user) + "\"\n";
        if (withPair) {
            const std::string local = ScratchFolder("local");
            text +=
                "[FolderPairInfo\\1]\n\"ConnectionID\"=dword:1\n\"Enable\"=dword:1\n\"Privilege\"=dword:2\n"
                "\"SyncInfoPath\"=sz:\"" +
                Escape(win32::PosixToWindowsPath(ScratchFolder("info"))) + "\"\n\"MonitoredPath\"=sz:\"" +
                Escape(win32::PosixToWindowsPath(local)) + "\"\n\"ShareFolderPath\"=sz:\"/Public\"\n";
        }
        EXPECT_TRUE(telvatest::LoadRegistryText(EDIT_ROOT, text));
        // The password as the store seals it.
        std::vector<BYTE> sealed;
        EXPECT_TRUE(TelvaSealSecret(password.c_str(), user.c_str(), sealed));
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, EDIT_KEY L"\\LinkInfo", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"Password", 0, REG_BINARY, sealed.data(), static_cast<DWORD>(sealed.size()));
        RegCloseKey(key);
        ConnectionLinkInfo s;
        s.unConnectionID = 1;
        s.nEnabled = 1;
        s.strServerName = L"NAS-A";
        s.strRegPath = EDIT_KEY;
        s.strPCName = L"PC-1";
        s.strIPAddress = L"127.0.0.2";
        s.strNasID = L"NASUID-A";
        s.strNasSUID = L"NASSUID-A";
        s.strNasCUID = L"NASCUID-A";
        s.strLocalUserID = L"local-1";
        s.strUserName = user.c_str();
        s.strPassword = password.c_str();
        s.usPort = static_cast<USHORT>(m_nasA.HttpPort());
        m_connection = std::make_unique<CTelvaConnection>(&m_window);
        EXPECT_TRUE(m_connection->Open(&s, 1));
        m_connection->m_strDisplayAddress = L"127.0.0.2";
        m_connection->m_strVToken = L"saved-token";
        m_window.m_connections = {m_connection.get()};
        return *m_connection;
    }
    static std::string Escape(const std::wstring& path) {
        std::string out;
        for (char c : win32::WideToUtf8(path)) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        return out;
    }
    CCEditConnectionDlg_1& Open(LONG* openerCancelled = nullptr) {
        m_wizard = std::make_unique<CCEditConnectionDlg>(m_connection.get(), openerCancelled);
        EXPECT_TRUE(m_wizard->Create(IDD_EDIT_CONNECTION, nullptr));
        m_wizard->ShowWindow(SW_SHOW);
        Pump();
        CCEditConnectionDlg_1& page = Page();
        // The emulators' port, as the connection options give it.
        page.m_bUseSpecifyHttpPort = TRUE;
        page.m_wLanHttpPort = page.m_wInternetHttpPort = static_cast<USHORT>(m_nasA.HttpPort());
        return page;
    }
    CCEditConnectionDlg_1& Page() { return *dynamic_cast<CCEditConnectionDlg_1*>(m_wizard->FindLoginPage()); }
    HWND Item(CWnd& page, int id) { return ::GetDlgItem(page.m_hWnd, id); }
    UINT Active() const {
        CNewImportWizPage* page = m_wizard->GetActivePage();
        return page ? page->m_nResourceID : 0;
    }
    static void Pump() { telvatest::PumpMessages(); }
    static bool PumpUntil(const std::function<bool()>& done) {
        return telvatest::PumpMessagesUntil(done, 60);
    }
    bool Finished() const { return !m_wizard->m_bArrayMode && m_wizard->m_pages.empty(); }
    static CString StoredText(LPCWSTR name) {
        CConfigKey key;
        CString value;
        return key.Open(CString(EDIT_KEY) + L"\\LinkInfo") == ERROR_SUCCESS && key.QueryText(name, value)
                   ? value
                   : CString(L"<none>");
    }
    static std::string Stored() {
        telvatest::RegistryDumpOptions options;
        options.maskBinary = true;
        return telvatest::DumpRegistry(EDIT_ROOT, options);
    }
    // Answers the boxes the action opens, one after the other with the given buttons: their
    // texts, in order.
    std::vector<std::wstring> AnswerBoxes(std::vector<int> answers, const std::function<void()>& press,
                                          const std::function<bool()>& over = {}) {
        auto seen = std::make_shared<std::vector<std::wstring>>();
        auto left = std::make_shared<std::vector<int>>(std::move(answers));
        auto look = std::make_shared<std::function<void()>>();
        auto alive = std::make_shared<bool>(true);
        *look = [this, seen, left, look, alive] {
            if (!*alive || left->empty())
                return;
            const std::vector<HWND> open = m_window.OpenDialogs();
            if (!open.empty() && ::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TEXT) &&
                ::GetDlgItem(open.back(), left->front())) {
                seen->push_back(UiDriver::Text(::GetDlgItem(open.back(), IDC_MESSAGE_BOX_TEXT)));
                const int answer = left->front();
                left->erase(left->begin());
                UiDriver().Click(::GetDlgItem(open.back(), answer));
            }
            ::Sleep(2);
            win32test::WhenIdle(GetCurrentThreadId(), [look] {
                if (*look)
                    (*look)();
            });
        };
        win32test::WhenIdle(GetCurrentThreadId(), [look] {
            if (*look)
                (*look)();
        });
        press();
        PumpUntil([&] { return left->empty() || (over && over()); });
        *alive = false;
        Pump();
        *look = nullptr;
        return *seen;
    }
    // Clicks and waits until the page's login and what it started have ended.
    void ClickAndWait(CWnd& page, int id) {
        UiDriver().Click(Item(page, id));
        Pump();
        PumpUntil([&] { return m_wizard->m_pages.empty() || !Page().IsLoginRunning(); });
        Pump();
    }

    telvatest::FakeApplication m_app;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeSessionFactory m_factory;
    CTelvaDlg m_store;
    telvatest::NasEmulator m_nasA, m_nasB;
    std::unique_ptr<CTelvaConnection> m_connection;
    std::unique_ptr<CCEditConnectionDlg> m_wizard;
    std::vector<std::unique_ptr<CDirMonitor>> m_monitors;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(EditConnectionOnTheEmulator, ARefusedPasswordLeadsToThePasswordPageWhereOnlyTheRightOneIsApplied) {
    CTelvaConnection& c = Edited(L"ann", L"Old-1");
    c.m_nConnectError = -10;
    CCEditConnectionDlg_1& page = Open();
    EXPECT_EQ(UiDriver::Text(Item(page, IDOK)), Text(IDS_EDIT1_NEXT));
    ClickAndWait(page, IDOK);
    ASSERT_TRUE(PumpUntil([&] { return Active() == IDD_EDIT_PASSWORD; }));

    auto* password = dynamic_cast<CCEditConnectionDlg_2*>(m_wizard->GetActivePage());
    ASSERT_NE(password, nullptr);
    ::SetFocus(Item(*password, IDC_SIGNIN_PASSWORD));
    ::SetWindowTextW(Item(*password, IDC_SIGNIN_PASSWORD), L"Wrong-1");
    c.m_LoginInfo = ConnectionLoginInfo();
    UiDriver().Click(Item(*password, IDC_SIGNIN_NEXT));
    ASSERT_TRUE(PumpUntil([&] {
        return UiDriver::Text(Item(*password, IDC_SIGNIN_STATUS)) == Text(IDS_CONN_BAD_CREDENTIALS);
    }));
    EXPECT_EQ(Active(), static_cast<UINT>(IDD_EDIT_PASSWORD));
    EXPECT_EQ(c.m_LoginInfo.unKind, static_cast<UINT32>(LOGIN_KIND_TOKEN)) << "back on its saved token";
    EXPECT_EQ(c.m_LoginInfo.strCode, L"saved-token");
    EXPECT_EQ(c.GetPassword(), L"Old-1") << "nothing applied";

    ::SetFocus(Item(*password, IDC_SIGNIN_PASSWORD));
    ::SetWindowTextW(Item(*password, IDC_SIGNIN_PASSWORD), L"Ann-Secret-1");
    UiDriver().Click(Item(*password, IDC_SIGNIN_NEXT));
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
    EXPECT_EQ(c.GetPassword(), L"Ann-Secret-1");
}

TEST_F(EditConnectionOnTheEmulator, ATwoStepAccountSignsInWithTheCodeOnTheVerificationPage) {
    CTelvaConnection& c = Edited(L"tom", L"Tom-1");
    c.m_nConnectError = -36;
    CCEditConnectionDlg_1& page = Open();
    ClickAndWait(page, IDOK);
    ASSERT_TRUE(PumpUntil([&] { return Active() == IDD_EDIT_VERIFY_CODE; }));
    auto* verify = dynamic_cast<CEditVerifyCodeConnDlg*>(m_wizard->GetActivePage());
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->GetMethod(), 4);
    ::SetFocus(Item(*verify, IDC_SIGNIN_VERIFY_CODE));
    ::SetWindowTextW(Item(*verify, IDC_SIGNIN_VERIFY_CODE), L"271828");
    Pump();
    UiDriver().Click(Item(*verify, IDC_SIGNIN_NEXT));
    ASSERT_TRUE(PumpUntil([&] { return Finished(); })) << "applied once signed in";
}

TEST_F(EditConnectionOnTheEmulator, AConnectionThatWaitedForTwoStepVerificationSignsInWithoutItAndResumes) {
    CTelvaConnection& c = Edited(L"ann", L"Ann-Secret-1");
    c.m_nConnectError = -37;
    CCEditConnectionDlg_1& page = Open();
    const auto [text, title] =
        telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] { ClickAndWait(page, IDOK); });
    EXPECT_EQ(text, Text(IDS_EDIT1_TWO_STEP_OFF));
    EXPECT_EQ(title, Text(IDS_TELVA_PRODUCT));
    ASSERT_TRUE(PumpUntil([&] { return Finished(); }));
    EXPECT_EQ(c.GetLastConnectError(), 0) << "told to reconnect";
}

TEST_F(EditConnectionOnTheEmulator, AnotherNasAtTheAddressSwitchesOnlyAfterYes) {
    CTelvaConnection& c = Edited(L"ann", L"Ann-Secret-1", true);
    CCEditConnectionDlg_1& page = Open();
    ::SetFocus(Item(page, IDC_EDIT1_ADDRESS));
    ::SetWindowTextW(Item(page, IDC_EDIT1_ADDRESS), L"127.0.0.3");
    page.m_wLanHttpPort = page.m_wInternetHttpPort = static_cast<USHORT>(m_nasB.HttpPort());
    const std::string before = Stored();
    std::pair<std::wstring, std::wstring> asked;
    asked = telvatest::AnswerBoxWhenShown(m_window, IDNO, [&] { ClickAndWait(page, IDOK); });
    CString expected;
    expected.Format(TelvaLoadString(IDS_EDIT1_NEW_NAS_QUESTION).GetString(), L"NAS-B");
    EXPECT_EQ(asked.first, std::wstring(expected.GetString()));
    EXPECT_EQ(asked.second, Text(IDS_EDIT1_DEVICE_CHANGE));
    EXPECT_EQ(Stored(), before) << "No writes nothing";
    EXPECT_EQ(m_window.m_nSwitchNasCalls, 0);
    EXPECT_FALSE(Finished());

    // A failure would show its box: it is answered, and the test tells the log.
    const std::vector<std::wstring> boxes = AnswerBoxes(
        {IDYES, IDOK}, [&] { ClickAndWait(page, IDOK); }, [&] { return Finished(); });
    ASSERT_EQ(boxes.size(), 1u) << telvatest::DebugOutputText();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(m_window.m_nSwitchNasCalls, 1);
    EXPECT_EQ(StoredText(L"NasSUID"), L"NASSUID-B");
    EXPECT_EQ(StoredText(L"NasCUID"), L"NASCUID-B");
    EXPECT_EQ(c.GetNASUID(), L"NASSUID-B");
    EXPECT_EQ(m_factory.Made().size(), 1u) << "the pair's session made again";
}

// The switched pair with its real session, its change monitor and the main window's scan and
// action pools: after Yes it syncs with the new NAS both ways, and what the PC held from the
// old NAS stays on the PC and goes to the new one.
TEST_F(EditConnectionOnTheEmulator, AfterTheSwitchThePairIsInSyncWithTheNewNas) {
    CTelvaSessionFactory sessions;
    m_window.SetScanSlots(4, [] { return new CScanPathContext; });
    m_window.SetActionSlots(8, [] { return new CActionContext; });
    m_window.m_onCreateDirMonitor = [this](ISessionService* session) -> BOOL {
        auto monitor = std::make_unique<CDirMonitor>();
        monitor->m_strMonitorPath = session->GetMonitoredPathInfo()->szConnectPath;
        monitor->m_pSession = session;
        const SessionMonitorCallbacks callbacks = session->GetMonitorCallbacks();
        if (monitor->StartMonitor(callbacks.pfnResolveAction, callbacks.pfnStartAction,
                                  callbacks.pfnPreStartAction, session) != 0)
            return FALSE;
        monitor->m_bPaused = TRUE;
        m_window.m_pDirMonitor = monitor.get();
        m_monitors.push_back(std::move(monitor));
        return TRUE;
    };
    Edited(L"ann", L"Ann-Secret-1", true);
    const std::string local = ScratchFolder("local");
    const std::string nasB = m_nasB.SharesFolder() + "/Public";
    std::filesystem::create_directories(nasB);
    WriteAll(local + "/kept-from-a.txt", "held on the PC before the switch");
    WriteAll(nasB + "/only-on-b.txt", "written on NAS B");
    ASSERT_NE(m_nasB.Command(R"({"cmd": "scan_now"})").find("\"ok\": true"), std::string::npos);

    CCEditConnectionDlg_1& page = Open();
    ::SetFocus(Item(page, IDC_EDIT1_ADDRESS));
    ::SetWindowTextW(Item(page, IDC_EDIT1_ADDRESS), L"127.0.0.3");
    page.m_wLanHttpPort = page.m_wInternetHttpPort = static_cast<USHORT>(m_nasB.HttpPort());
    const std::vector<std::wstring> boxes = AnswerBoxes(
        {IDYES, IDOK}, [&] { ClickAndWait(page, IDOK); }, [&] { return Finished(); });
    ASSERT_EQ(boxes.size(), 1u) << telvatest::DebugOutputText();
    ASSERT_TRUE(Finished());
    // The connection's own copy is rewritten by its login thread, which the switch has just
    // started again: the identity is read where the switch stored it.
    EXPECT_EQ(StoredText(L"NasSUID"), L"NASSUID-B");

    const bool synced = PumpUntil([&] {
        return ReadAll(nasB + "/kept-from-a.txt") == "held on the PC before the switch" &&
               ReadAll(local + "/only-on-b.txt") == "written on NAS B";
    });
    EXPECT_TRUE(synced) << telvatest::DebugOutputText();
    EXPECT_EQ(ReadAll(local + "/kept-from-a.txt"), "held on the PC before the switch");
    EXPECT_EQ(ReadAll(nasB + "/kept-from-a.txt"), "held on the PC before the switch");
    EXPECT_EQ(ReadAll(local + "/only-on-b.txt"), "written on NAS B");
    EXPECT_FALSE(std::filesystem::exists(m_nasA.SharesFolder() + "/Public/kept-from-a.txt"))
        << "the old NAS is no longer synced";
}

TEST_F(EditConnectionOnTheEmulator, ANasAnotherConnectionLinksIsRefusedAndNothingIsWritten) {
    CTelvaConnection& c = Edited(L"ann", L"Ann-Secret-1");
    m_window.m_linkedNas = {{L"NASSUID-B", L"NASCUID-B"}};
    CCEditConnectionDlg_1& page = Open();
    ::SetFocus(Item(page, IDC_EDIT1_ADDRESS));
    ::SetWindowTextW(Item(page, IDC_EDIT1_ADDRESS), L"127.0.0.3");
    page.m_wLanHttpPort = page.m_wInternetHttpPort = static_cast<USHORT>(m_nasB.HttpPort());
    const std::string before = Stored();
    // The other NAS answers in place of the connection's: the switch is asked for, and its
    // login finds the NAS another connection links.
    const std::vector<std::wstring> boxes = AnswerBoxes(
        {IDYES, IDOK}, [&] { ClickAndWait(page, IDOK); },
        [&] {
            return !Page().m_hSwitchThread && Page().StatusText() == TelvaLoadString(IDS_INIT1_NAS_SELECTED);
        });
    EXPECT_EQ(boxes.size(), 1u) << "the switch question alone";
    EXPECT_EQ(std::wstring(Page().StatusText().GetString()), Text(IDS_INIT1_NAS_SELECTED));
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(m_window.m_nSwitchNasCalls, 0);
    EXPECT_FALSE(Finished());
    EXPECT_EQ(c.GetNASUID(), L"NASSUID-A");
}

// The switch signs in to the new NAS on its own thread first; that login's outcome is the
// switch's, not a result of the page: the wait dialog stays up until the switch has ended,
// and no second login can start beside it.
TEST_F(EditConnectionOnTheEmulator, TheSwitchsOwnLoginDoesNotEndItsWaitBeforeTheSwitchIsDone) {
    Edited(L"ann", L"Ann-Secret-1", true);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> entered{false};
    m_window.m_switchNas = [&](IConnectionService* c) {
        entered = true;
        ::WaitForSingleObject(release, 20000);
        return m_store.SwitchNAS(c);
    };
    CCEditConnectionDlg_1& page = Open();
    ::SetFocus(Item(page, IDC_EDIT1_ADDRESS));
    ::SetWindowTextW(Item(page, IDC_EDIT1_ADDRESS), L"127.0.0.3");
    page.m_wLanHttpPort = page.m_wInternetHttpPort = static_cast<USHORT>(m_nasB.HttpPort());
    // Once the switch works on the stored data: is the wait still shown?
    int held = -1;
    auto look = std::make_shared<std::function<void()>>();
    *look = [&, look] {
        if (held >= 0)
            return;
        if (entered.load()) {
            held = Page().m_pWaitDlg != nullptr ? 1 : 0;
            ::SetEvent(release);
            return;
        }
        ::Sleep(2);
        win32test::WhenIdle(GetCurrentThreadId(), [look] {
            if (*look)
                (*look)();
        });
    };
    win32test::WhenIdle(GetCurrentThreadId(), [look] {
        if (*look)
            (*look)();
    });
    const auto over = [&] {
        // Out of the wait's loop while the switch still works: the wait ended early.
        if (entered.load() && held < 0) {
            held = Page().m_pWaitDlg != nullptr ? 1 : 0;
            ::SetEvent(release);
        }
        return Finished();
    };
    const std::vector<std::wstring> boxes = AnswerBoxes(
        {IDYES, IDOK}, [&] { ClickAndWait(page, IDOK); }, over);
    ::SetEvent(release);
    PumpUntil([&] { return Finished() || (held >= 0 && !Page().m_hSwitchThread); });
    ::CloseHandle(release);
    EXPECT_EQ(held, 1) << "the wait ended while the switch still ran";
    ASSERT_EQ(boxes.size(), 1u) << telvatest::DebugOutputText();
    EXPECT_TRUE(Finished());
    EXPECT_EQ(StoredText(L"NasSUID"), L"NASSUID-B");
    *look = nullptr;
}

// A switch of a connection without folder pairs: the store keeps everything of the
// connection (there is nothing to switch), the user is told, and the wizard stays open.
TEST_F(EditConnectionOnTheEmulator, ASwitchWithoutPairsChangesNothingAndTellsIt) {
    CTelvaConnection& c = Edited(L"ann", L"Ann-Secret-1");
    CCEditConnectionDlg_1& page = Open();
    ::SetFocus(Item(page, IDC_EDIT1_ADDRESS));
    ::SetWindowTextW(Item(page, IDC_EDIT1_ADDRESS), L"127.0.0.3");
    page.m_wLanHttpPort = page.m_wInternetHttpPort = static_cast<USHORT>(m_nasB.HttpPort());
    const std::string before = Stored();
    const std::vector<std::wstring> boxes = AnswerBoxes({IDYES, IDOK}, [&] { ClickAndWait(page, IDOK); });
    PumpUntil([&] { return !Page().m_hSwitchThread; });
    ASSERT_EQ(boxes.size(), 2u) << telvatest::DebugOutputText();
    EXPECT_EQ(boxes[1], Text(IDS_EDIT1_SWITCH_FAILED));
    EXPECT_EQ(m_window.m_nSwitchNasCalls, 1);
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(c.GetNASUID(), L"NASSUID-A");
    EXPECT_FALSE(Finished());
}

// The main window's close while the page signs in (the NAS never answers): the wizard ends
// in bounded time, its login thread joined, and the outcome shows nowhere.
TEST_F(EditConnectionOnTheEmulator, TheMainWindowsCloseDuringALoginEndsTheWizardWithoutItsOutcome) {
    CTelvaConnection& c = Edited(L"ann", L"Ann-Secret-1");
    c.m_nConnectError = -10;
    telvatest::NasFault f;
    f.path = "/cgi-bin/authLogin.cgi";
    f.stallAfter = 0;
    f.count = 0;
    ASSERT_GT(m_nasA.AddFault(f), 0);
    CCEditConnectionDlg_1& page = Open();
    UiDriver().Click(Item(page, IDOK));
    Pump();
    ASSERT_TRUE(page.IsLoginRunning());
    ASSERT_TRUE(PumpUntil([&] {
        for (const telvatest::NasJournalEntry& e : m_nasA.Journal())
            if (e.cgi == "/cgi-bin/authLogin.cgi")
                return true;
        return false;
    }));
    const auto start = std::chrono::steady_clock::now();
    ::PostMessageW(page.m_hWnd, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_wizard->m_pages.empty(); }));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // 2 s for the login to stop, 5 s before it is ended: well short of the HTTP time-outs.
    EXPECT_LT(took.count(), 15000) << "the close waited for the stalled NAS";
    for (HWND open : m_window.OpenDialogs())
        EXPECT_EQ(::GetDlgItem(open, IDC_MESSAGE_BOX_TEXT), nullptr) << "no outcome told";
    EXPECT_EQ(c.GetPassword(), L"Ann-Secret-1");
    GTEST_LOG_(INFO) << "the close took " << took.count() << " ms";
    m_nasA.ClearFaults();
}

// The edited connection signed in: the page names the NAS as the NAS names itself, reads
// the NAS's MAC address and keeps it with the connection; the opener's raised flag stops
// both questions to the engine.
TEST_F(EditConnectionOnTheEmulator, TheConnectedNasGivesItsNameAndMacAddressUnlessTheOpenerEnds) {
    for (LONG openerCancelled : {0, 1}) {
        CTelvaConnection& c = Edited(L"ann", L"Ann-Secret-1");
        HANDLE tree = nullptr;
        const std::wstring url = L"http://127.0.0.2:" + std::to_wstring(m_nasA.HttpPort()) + L"/Public";
        DWORD timeout = 10000;
        NorbLoginState login{};
        ASSERT_EQ(NorbOpenConnection(4, 0, url.c_str(), L"ann", L"Ann-Secret-1", 0, L"", L"", L"", L"PC-1",
                                     L"local-1", L"client-7", 1, 4, L"", L"NASUID-A", L"NASCUID-A", L"",
                                     nullptr, nullptr, L"5.0.0", L"3.1.0", L"TelvaTest/1.0", L"", L"", L"",
                                     &timeout, FALSE, &login, 1, nullptr, 0, &tree, nullptr, nullptr),
                  0);
        c.Lock();
        c.m_DestPathInfo.hConnection = tree;
        c.Unlock();
        c.m_strServerName = L"old-name";
        c.m_strMACAddress.Empty();
        // The MAC address is read as the page opens (its wait runs in the opening's pump).
        CCEditConnectionDlg_1& page = Open(&openerCancelled);
        if (openerCancelled) {
            EXPECT_EQ(page.m_strServerName, L"old-name");
            EXPECT_TRUE(page.m_strMACAddress.IsEmpty());
        } else {
            EXPECT_EQ(page.m_strServerName, L"NAS-A");
            EXPECT_EQ(page.m_strMACAddress, L"00:11:22:33:44:55");
        }
        CConfigKey key;
        CString stored;
        const bool saved = key.Open(CString(EDIT_KEY) + L"\\LinkInfo") == ERROR_SUCCESS &&
                           key.QueryText(L"MACAddress", stored) && !stored.IsEmpty();
        EXPECT_EQ(saved, openerCancelled == 0) << win32::WideToUtf8(stored.GetString());
        m_wizard->DestroyWindow();
        m_wizard.reset();
        m_window.m_connections.clear();
        c.Close(FALSE);
        m_connection.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, EDIT_ROOT);
    }
}

} // namespace
