// The self-test wizard's login run through the program's own connection, its keep-alive
// thread and the engine against the NAS emulator at 127.0.0.2, on a scaled clock: each cycle
// drops the engine's session of the NAS, the keep-alive thread's check reports it, and the
// reconnect signs in again and is timed to the thread's report; a reconnect the NAS refuses
// is a failed run whose time still counts.
#include "AutoTestDlg.h"
#include "AutoTestPages.h"
#include "AutoTestResource.h"
#include "DirMonitor.h"
#include "ImportResource.h"
#include "MessagePump.h"
#include "TelvaConnection.h"
#include "TelvaDebugLog.h"
#include "TelvaSession.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "NasEmulator.h"

#include "Clock.h"
#include "Debug.h"
#include "NetworkState.h"
#include "PathMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using win32test::UiDriver;

// The shared fake main window, but a new pair gets its change monitor and is started on the
// program's connection as the main window does it, so that the pair really syncs.
class PairingWindow : public telvatest::FakeMainWindow {
public:
    BOOL CreateDirMonitor(ISessionService* session) override {
        if (!FakeMainWindow::CreateDirMonitor(session) || !session->GetMonitoredPathInfo())
            return FALSE;
        auto monitor = std::make_unique<CDirMonitor>();
        monitor->m_strMonitorPath = session->GetMonitoredPathInfo()->szConnectPath;
        monitor->m_pSession = session;
        const SessionMonitorCallbacks callbacks = session->GetMonitorCallbacks();
        if (monitor->StartMonitor(callbacks.pfnResolveAction, callbacks.pfnStartAction,
                                  callbacks.pfnPreStartAction, session) != 0) {
            monitor->Stop();
            return FALSE;
        }
        // The session resumes its monitor once it is connected.
        if (monitor->HasDirectoryChangeThread())
            monitor->m_bPaused = TRUE;
        std::lock_guard hold(m_monitorLock);
        m_monitors[session] = std::move(monitor);
        return TRUE;
    }
    CDirMonitor* GetDirMonitor(ISessionService* session) override {
        std::lock_guard hold(m_monitorLock);
        const auto it = m_monitors.find(session);
        return it == m_monitors.end() ? nullptr : it->second.get();
    }
    void* IsSessionListed(ISessionService* session) override { return GetDirMonitor(session); }
    BOOL StartSessionsBySharePath(UINT32 connectionId, const CString& nasPath,
                                  const CString& slaveId) override {
        FakeMainWindow::StartSessionsBySharePath(connectionId, nasPath, slaveId);
        return m_pPairConnection && m_pPairConnection->StartSessionBySharePath(nasPath, slaveId);
    }
    // After the connection's sessions are closed.
    void StopMonitors() {
        std::lock_guard hold(m_monitorLock);
        for (auto& [session, monitor] : m_monitors)
            monitor->Stop();
        m_monitors.clear();
    }

    CTelvaConnection* m_pPairConnection = nullptr;

private:
    std::mutex m_monitorLock;
    std::map<ISessionService*, std::unique_ptr<CDirMonitor>> m_monitors;
};

class AutoTestOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        win32test::SetNetworkProbeAnswers(true, true);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        options.hosts = {"127.0.0.2"};
        // The shares the adding-paired-folder test picks from: the prefix alone, a share the
        // user may not write, a locked one, and three it may pair.
        options.config = R"({"shares": ["Public", "home", "TelvaAutoTest", "TelvaAutoTest1", "TelvaAutoTest2",
                                        "TelvaAutoTest3", "TelvaAutoTest4", "TelvaAutoTest10"],
                             "share_states": {"TelvaAutoTest2": {"privilege": 0}, "TelvaAutoTest3": {"lock": 1}}})";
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
        m_window.StopMonitors();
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
    CTelvaSessionFactory m_sessions;
    PairingWindow m_window;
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

// The adding-paired-folder test on the emulator's shares: of the prefixed shares it picks
// those the user may write and that are not locked, in natural order; each addition makes a
// real pair between a new numbered local folder and its share, which comes up to date while
// the page waits for it; a share gone from the NAS before its turn is a failed addition,
// listed in the failure button's tooltip.
TEST_F(AutoTestOnTheEmulator, EachAdditionMakesARealPairThatComesUpToDateAndAGoneShareFails) {
    ASSERT_EQ(m_connection->UpdateNASSyncingFolderList(nullptr, FALSE, FALSE), 0u);
    {
        std::ofstream file(m_nas.SharesFolder() + "/TelvaAutoTest1/hello.txt", std::ios::binary);
        file << "hello from the NAS";
    }
    // A pair belongs to its connection by the connection's id, as a linked connection has one.
    m_connection->m_unConnectionID = 1;
    // The pairs read their NAS log index from the connection's cache, which its polling
    // thread keeps.
    ASSERT_EQ(m_connection->StartPollingThread(), 0u);
    m_window.m_pPairConnection = m_connection.get();
    m_window.m_strPairInfoRoot = win32::PosixToWindowsPath(ScratchFolder("info")).c_str();
    m_window.SetScanSlots(4, [] { return new CScanPathContext; });
    m_window.SetActionSlots(8, [] { return new CActionContext; });
    const std::string rootOnDisk = ScratchFolder("pairs");
    const CString root = win32::PosixToWindowsPath(rootOnDisk).c_str();

    Open();
    UiDriver().Select(::GetDlgItem(Page(IDD_AUTOTEST_CHOICE), IDC_AUTOTEST_KIND), 1);
    Press(IDC_WIZARD_NEXT);
    const HWND values = Page(IDD_AUTOTEST_PAIR_VALUES);
    ASSERT_NE(values, nullptr);
    ::SetWindowTextW(::GetDlgItem(values, IDC_AUTOTEST_ROOT), root);
    ::SetWindowTextW(::GetDlgItem(values, IDC_AUTOTEST_TOTAL), L"3");
    ::SendMessageW(::GetDlgItem(values, IDC_AUTOTEST_SPACE_SAVING), BM_SETCHECK, BST_UNCHECKED, 0);
    // The states of the pairs as each addition ends, read when the page says it waits.
    std::vector<DWORD> statesAtTheEnd;
    const auto newest = [&]() -> ISessionService* {
        std::vector<UINT32> ids;
        m_connection->GetSessionIDList(ids);
        return ids.empty() ? nullptr : m_connection->GetSessionByID(ids.back());
    };
    Press(IDC_WIZARD_NEXT);
    const HWND run = Page(IDD_AUTOTEST_PAIR_RUN);
    ASSERT_NE(run, nullptr);
    const auto shown = [&](int id) { return UiDriver::Text(::GetDlgItem(run, id)); };
    EXPECT_EQ(m_wizard->m_nTestCount, 3);
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return shown(IDC_AUTOTEST_COUNT) == L"1/3"; }, 60))
        << "the first addition at once";
    if (ISessionService* first = newest())
        statesAtTheEnd.push_back(first->GetStateValues().dwStateCode);
    EXPECT_EQ(m_wizard->m_vecNasFolders, (std::vector<CString>{L"TelvaAutoTest4", L"TelvaAutoTest10"}))
        << "neither the prefix alone, nor the share not writable, nor the locked one";

    // The last share goes from the NAS before its turn.
    ASSERT_TRUE(m_nas.SetConfig(R"({"shares": ["Public", "home", "TelvaAutoTest", "TelvaAutoTest1",
                                     "TelvaAutoTest2", "TelvaAutoTest3", "TelvaAutoTest4"]})"));
    ASSERT_EQ(m_connection->UpdateNASSyncingFolderList(nullptr, FALSE, FALSE), 0u);
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return shown(IDC_AUTOTEST_COUNT) == L"2/3"; }, 60));
    if (ISessionService* second = newest())
        statesAtTheEnd.push_back(second->GetStateValues().dwStateCode);
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return shown(IDC_AUTOTEST_COUNT) == L"3/3"; }, 60));
    EXPECT_EQ(shown(IDC_AUTOTEST_SUCCESS), L"2/3");
    EXPECT_EQ(shown(IDC_AUTOTEST_FAILED), L"1/3");
    EXPECT_EQ(shown(IDC_AUTOTEST_STATUS), L"{" + std::wstring(Name()) + L"} Added all paired folders");
    auto* page =
        dynamic_cast<CAutoTestAddSyncPairPage3*>(m_wizard->GetPageByResourceID(IDD_AUTOTEST_PAIR_RUN));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetFailureTip(), CString(L"Failed to add paired folders as follows:\nTelvaAutoTest10"));
    EXPECT_TRUE(UiDriver::Visible(::GetDlgItem(run, IDC_AUTOTEST_FAILURES)));

    ASSERT_EQ(m_window.m_writtenPairs.size(), 2u);
    const wchar_t* shares[] = {L"TelvaAutoTest1", L"TelvaAutoTest4"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const FolderPairInfo& pair = m_window.m_writtenPairs[i].first;
        const CString local = root + L"\\" + std::to_wstring(i + 1).c_str();
        EXPECT_EQ(pair.strRegPath,
                  CString(L"SOFTWARE\\Vorn\\Telva\\FolderPairInfo\\") + std::to_wstring(i + 1).c_str());
        EXPECT_EQ(pair.strMonitoredPath, local);
        EXPECT_EQ(pair.strShareFolderPath, CString(L"/") + shares[i]);
        EXPECT_EQ(Logged(L"[" + std::wstring(Name()) + L"] Add Sync Pair(NAS Path=/share/CACHEDEV1_DATA/" +
                         shares[i] + L")(Local Path=" + std::wstring(local) +
                         L")(SpaceSaving=0)(SelectiveSync=0)"),
                  1);
        ASSERT_LT(i, statesAtTheEnd.size());
        EXPECT_TRUE(statesAtTheEnd[i] == 1 || statesAtTheEnd[i] == 3)
            << "in step when its addition ended: " << statesAtTheEnd[i];
    }
    // The pairs sync for real: the NAS's file reaches the first pair's folder.
    const std::string hello = rootOnDisk + "/1/hello.txt";
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return std::filesystem::exists(hello); }, 60));
    std::ifstream in(hello, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello from the NAS");
}

} // namespace
