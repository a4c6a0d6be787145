// The self-test wizard's login run through the program's own connection, its keep-alive
// thread and the engine against the NAS emulator at 127.0.0.2, on a scaled clock: each cycle
// drops the engine's session of the NAS, the keep-alive thread's check reports it, and the
// reconnect signs in again and is timed to the thread's report; a reconnect the NAS refuses
// is a failed run whose time still counts.
#include "AutoTestDlg.h"
#include "AutoTestPages.h"
#include "AutoTestResource.h"
#include "ImportResource.h"
#include "MessagePump.h"
#include "TelvaConnection.h"
#include "TelvaDebugLog.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "NasEmulator.h"

#include "Clock.h"
#include "Debug.h"
#include "NetworkState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using win32test::UiDriver;

class AutoTestOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        win32test::SetNetworkProbeAnswers(true, true);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        options.hosts = {"127.0.0.2"};
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nas"), options)) << m_nas.Error();
        // Every address the NAS reports of itself is the emulator's, so a reopen of the
        // connection reaches it (and nothing off the machine).
        const std::string port = std::to_string(m_nas.HttpPort());
        ASSERT_TRUE(m_nas.SetConfig(R"({"addresses": {"mygrovenas_hn": "", "ddns_hn": "", "ddns_hn_list": "",
                                       "external_ip": "127.0.0.2", "local_ip": "127.0.0.2",
                                       "host_ip": "127.0.0.2", "local_ip_list": "127.0.0.2", "port": )" +
                                    port + R"(, "sslPort": 0, "extPort": )" + port +
                                    R"(, "extSslPort": 0}})"));
        m_connection = std::make_unique<CTelvaConnection>(&m_window);
        ConnectionLoginParams p;
        p.strAddress = L"127.0.0.2";
        p.ChosenNas.strAddress = L"127.0.0.2";
        p.wPort = static_cast<USHORT>(m_nas.HttpPort());
        p.bUseSpecifyHttpPort = TRUE;
        p.wSpecifyLanHttpPort = p.wPort;
        p.strUserName = L"ann";
        p.strPassword = L"Ann-Secret-1";
        p.strPCName = L"PC-1";
        p.strLocalUserUID = L"local-1";
        ASSERT_EQ(m_connection->TryConnectV11(&p), 0u);
        ASSERT_NE(m_connection->GetNasEngineConnection(), nullptr);
        m_connection->SetValidConnection(TRUE);
        m_connection->GetShareManager()->SetConnectionHandle(m_connection->GetNasEngineConnection());
        m_window.m_connections.push_back(m_connection.get());
        m_window.m_bAutoTestMode = TRUE;
        m_window.m_pFirstConnection = m_connection.get();

        SetTelvaDebugMask(0xFFFFFFFFu);
        win32test::CaptureDebugOutput(true);
        m_connection->StartKeepConnectAliveThread();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(telvatest::DebugOutputHas(L"KeepConnectAliveThread CheckDestConnection(OUT)") &&
                 m_connection->m_dwKeepAliveWait.load() == INFINITE) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(m_connection->m_dwKeepAliveWait.load(), INFINITE);
        ASSERT_TRUE(m_connection->IsConnectedFlag());
        // The login run's waits of seconds pass ten times faster.
        win32test::SetClockMode(win32test::ClockMode::Scaled(10));
    }
    void TearDown() override {
        if (m_wizard && m_wizard->GetSafeHwnd())
            m_wizard->DestroyWindow();
        m_wizard.reset();
        win32test::SetClockMode(win32test::ClockMode::Real());
        m_window.m_connections.clear();
        if (m_connection)
            m_connection->Stop(0);
        m_connection.reset();
        telvatest::DropQuitMessages();
        m_nas.Stop();
        ControlTest::TearDown();
    }

    // The wizard as the dialog service opens it: named to the main window for its run.
    void Open() {
        m_wizard = std::make_unique<CAutoTestDlg>();
        m_wizard->m_pConnection = m_connection.get();
        m_wizard->AppendPage(std::make_unique<CAutoTestPage1>(m_wizard.get()));
        m_wizard->m_onWindow = [this](HWND hwnd) { m_window.SetSelfTestWindow(hwnd); };
        ASSERT_TRUE(m_wizard->Create(IDD_AUTOTEST, nullptr));
        m_wizard->ShowWindow(SW_SHOW);
        telvatest::PumpMessages();
    }
    HWND Host(int id) const { return ::GetDlgItem(m_wizard->GetSafeHwnd(), id); }
    void Press(int id) {
        ::SendMessageW(m_wizard->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(Host(id)));
        telvatest::PumpMessages();
    }
    HWND Page(UINT id) const {
        CNewImportWizPage* page = m_wizard->GetPageByResourceID(id);
        return page ? page->GetSafeHwnd() : nullptr;
    }
    std::wstring Text(int id) const { return UiDriver::Text(::GetDlgItem(Page(IDD_AUTOTEST_LOGIN_RUN), id)); }
    void StartLogin(const wchar_t* runs, const wchar_t* disconnect, const wchar_t* reconnect) {
        Press(IDC_WIZARD_NEXT);
        const HWND values = Page(IDD_AUTOTEST_LOGIN_VALUES);
        ::SetWindowTextW(::GetDlgItem(values, IDC_AUTOTEST_RUNS), runs);
        ::SetWindowTextW(::GetDlgItem(values, IDC_AUTOTEST_DISCONNECT), disconnect);
        ::SetWindowTextW(::GetDlgItem(values, IDC_AUTOTEST_RECONNECT), reconnect);
        Press(IDC_WIZARD_NEXT);
    }
    bool Finished() const {
        return telvatest::PumpMessagesUntil(
            [&] { return Text(IDC_AUTOTEST_STATUS) == L"{" + std::wstring(Name()) + L"} test finished"; },
            120);
    }
    CString Name() const { return m_connection->GetServerName(); }
    static int Logged(const std::wstring& text) {
        int count = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            count += line.find(text) != std::wstring::npos ? 1 : 0;
        return count;
    }
    static COLORREF TextColour(HWND page, int id) {
        HDC dc = ::GetDC(page);
        ::SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(page, dc);
        return colour;
    }

    telvatest::NasEmulator m_nas;
    telvatest::FakeApplication m_services;
    telvatest::FakeMainWindow m_window;
    std::unique_ptr<CTelvaConnection> m_connection;
    std::unique_ptr<CAutoTestDlg> m_wizard;
};

TEST_F(AutoTestOnTheEmulator, EachCycleDropsTheLinkAndTimesTheReconnectToTheKeepAlivesReport) {
    Open();
    StartLogin(L"2", L"1", L"1");
    ASSERT_TRUE(Finished()) << win32::WideToUtf8(Text(IDC_AUTOTEST_STATUS)) << " "
                            << win32::WideToUtf8(Text(IDC_AUTOTEST_COUNT));
    EXPECT_EQ(Text(IDC_AUTOTEST_COUNT), L"2/2");
    EXPECT_EQ(Text(IDC_AUTOTEST_SUCCESS), L"2/2");
    EXPECT_EQ(Text(IDC_AUTOTEST_FAILED), L"0/2");
    EXPECT_EQ(TextColour(Page(IDD_AUTOTEST_LOGIN_RUN), IDC_AUTOTEST_STATUS), RGB(53, 183, 21));
    EXPECT_EQ(Logged(L"CAutoTestPage3::UpdateConnectStatus CheckConnection(Disconnecting)[IN]"), 2)
        << "the engine dropped the NAS's session twice";
    EXPECT_EQ(Logged(L"CAutoTestPage3::UpdateConnectStatus CheckConnection(Connecting)[IN][1]"
                     L"----------------------------------"),
              1);
    EXPECT_EQ(
        Logged(L"CAutoTestPage3::OnUpdateAutoTestConnectStatus CheckConnection(Connecting)(Success)(2/2)"),
        1);
    EXPECT_NE(Text(IDC_AUTOTEST_AVERAGE), L"-");
    EXPECT_NE(Text(IDC_AUTOTEST_MIN_START), L"-");
    EXPECT_TRUE(telvatest::PumpMessagesUntil([&] { return m_connection->IsConnectedFlag() != FALSE; }, 30))
        << "signed in again at the end";
}

TEST_F(AutoTestOnTheEmulator, AReconnectTheNasRefusesIsAFailedRunWhoseTimeCounts) {
    Open();
    // The sign-in of the first reconnect is refused, its retry too (the check after the first
    // drop signs in with two calls before it).
    telvatest::NasFault refused;
    refused.path = "/cgi-bin/authLogin.cgi";
    refused.skip = 2;
    refused.count = 2;
    refused.status = 503;
    ASSERT_GE(m_nas.AddFault(refused), 0);
    StartLogin(L"2", L"1", L"1");
    ASSERT_TRUE(Finished()) << win32::WideToUtf8(Text(IDC_AUTOTEST_STATUS)) << " "
                            << win32::WideToUtf8(Text(IDC_AUTOTEST_COUNT));
    EXPECT_EQ(Text(IDC_AUTOTEST_COUNT), L"2/2");
    EXPECT_EQ(Text(IDC_AUTOTEST_FAILED), L"1/2");
    EXPECT_EQ(Text(IDC_AUTOTEST_SUCCESS), L"1/2");
    EXPECT_NE(Text(IDC_AUTOTEST_MIN), L"-");
    EXPECT_NE(Text(IDC_AUTOTEST_MAX), L"-");
    EXPECT_NE(Text(IDC_AUTOTEST_AVERAGE), L"-");
}

} // namespace
