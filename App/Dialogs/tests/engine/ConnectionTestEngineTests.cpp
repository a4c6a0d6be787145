// The connection test against the NAS emulator through the engine itself: a signed-in
// connection passes the check, the 100 MiB test file goes to the user's home folder and
// back (as the emulator's journal shows) and neither copy is left after; closing during the
// upload ends the dialog within its bound and leaves no file on the NAS or the computer; the
// program's own connection, signed in to the emulator, is told the NAS's refusal of its
// user (status 5), and, when the NAS stops answering, the error its own keep-alive check
// met (the NAS backing up, a password or a two-step verification the NAS now wants, an
// error without a message of its own).
#include "ConnectionTestDlg.h"
#include "MessagePump.h"
#include "ConnectionTestResource.h"

#include "ControlTestSupport.h"
#include "EmulatorSignIn.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "NasEmulator.h"
#include "TelvaConnection.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TestEnv.h"

#include "NetworkState.h"
#include "PathMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

using telvatest::FakeConnection;
using win32test::UiDriver;

class ConnectionTestOnTheEmulator : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_state = ScratchFolder("nas");
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        ASSERT_TRUE(m_nas.Start(m_state, options)) << m_nas.Error();
        std::filesystem::create_directories(TestFolder());
        std::wstring root = win32::Utf8ToWide(m_nas.HttpUrl(""));
        // The program's connections are rooted at the NAS's address, without a slash after it.
        while (!root.empty() && root.back() == L'/')
            root.pop_back();
        ASSERT_EQ(telvatest::SignInEngine(root, &m_tree), 0);
        SyncPathInfo& record = *m_connection.GetNasPathInfo();
        SetSyncPathText(record.szConnectPath, root.c_str());
        SetSyncPathText(record.szPath, root.c_str());
        record.hConnection = m_tree;
        record.wPathSymbol = L'/';
        record.nConnectionType = 4;
        m_connection.SetReady(true);
        m_window.m_connections.push_back(&m_connection);
        m_dlg.m_pConnection = &m_connection;
    }
    void TearDown() override {
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        m_nas.Stop();
        ControlTest::TearDown();
    }

    std::string TestFolder() const { return m_nas.SharesFolder() + "/home/.Telva/.telva"; }
    static void Pump() { telvatest::PumpMessages(); }
    static bool PumpUntil(const std::function<bool()>& done, int seconds = 120) {
        return telvatest::PumpMessagesUntil(done, seconds);
    }
    static bool Enabled(HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; }
    static void Click(HWND d, int id) {
        ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
    }
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code e;
        for (const auto& entry : std::filesystem::directory_iterator(folder, e))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> TempFiles() const {
        WCHAR temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        std::string posix;
        win32::MapWindowsPath(temp, posix);
        return Names(posix);
    }

    telvatest::NasEmulator m_nas;
    std::string m_state;
    telvatest::FakeMainWindow m_window;
    FakeConnection m_connection;
    HANDLE m_tree = nullptr;
    CConnectionTestDlg m_dlg;
};

} // namespace

TEST_F(ConnectionTestOnTheEmulator, TheWholeTestFileGoesToTheHomeFolderAndBackAndNeitherCopyStays) {
    const std::vector<std::string> tempBefore = TempFiles();
    m_nas.ClearJournal();
    const INT_PTR result = telvatest::RunModal(m_dlg, [&] {
        HWND d = m_dlg.GetSafeHwnd();
        ASSERT_TRUE(PumpUntil([&] { return Enabled(d, IDC_CONNTEST_START); }, 60));
        EXPECT_EQ(UiDriver::Text(::GetDlgItem(d, IDC_CONNTEST_RESULT)), L"No errors detected.");
        EXPECT_EQ(m_dlg.ResultIcon(IDC_CONNTEST_NAS_RESULT), IDI_CONNTEST_PASSED);
        Click(d, IDC_CONNTEST_START);
        ASSERT_TRUE(PumpUntil([&] { return Enabled(d, IDC_CONNTEST_START); }));
        EXPECT_NE(m_dlg.Gauge().m_strUpload, L"- KB/s");
        EXPECT_NE(m_dlg.Gauge().m_strDownload, L"- KB/s");
        EXPECT_DOUBLE_EQ(m_dlg.Gauge().m_dPercent, 100);
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(Names(TestFolder()).empty()) << "the NAS test file is removed";
    EXPECT_EQ(TempFiles(), tempBefore) << "the local test file is removed";

    // What went over the wire: the whole file up into the test folder, down again, then
    // its removal there.
    std::string uploaded, downloaded, removed;
    long long uploadBytes = 0;
    for (const auto& e : m_nas.Journal()) {
        const std::string what = e.func + " " + e.rawQuery + " " + e.rawForm;
        if (what.find(".telva") == std::string::npos)
            continue;
        if (e.func.find("upload") != std::string::npos && e.outcome == "served") {
            uploaded = what;
            uploadBytes += e.bodyLength;
        } else if (e.func.find("download") != std::string::npos) {
            downloaded = what;
        } else if (e.func.find("delete") != std::string::npos) {
            removed = what;
        }
    }
    EXPECT_NE(uploaded.find("home"), std::string::npos) << uploaded;
    EXPECT_GE(uploadBytes, 104857600LL) << "the whole 100 MiB went up";
    EXPECT_FALSE(downloaded.empty());
    EXPECT_FALSE(removed.empty());
}

TEST_F(ConnectionTestOnTheEmulator, ClosingDuringTheUploadEndsWithinTheBoundAndLeavesNoTestFile) {
    const std::vector<std::string> tempBefore = TempFiles();
    std::chrono::steady_clock::time_point closed;
    const INT_PTR result = telvatest::RunModal(m_dlg, [&] {
        HWND d = m_dlg.GetSafeHwnd();
        ASSERT_TRUE(PumpUntil([&] { return Enabled(d, IDC_CONNTEST_START); }, 60));
        Click(d, IDC_CONNTEST_START);
        ASSERT_TRUE(PumpUntil([&] { return m_dlg.m_copy[0].llDone.load() > 0; }));
        closed = std::chrono::steady_clock::now();
        Click(d, IDC_CONNTEST_CLOSE);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(3000));
    EXPECT_TRUE(Names(TestFolder()).empty());
    EXPECT_EQ(TempFiles(), tempBefore);
}

// ---- the NAS check of the program's own connection

namespace {

// A connection signed in through the program's own login against the emulator at
// 127.0.0.2, as the connection test finds a linked one.
class ConnectionTestOfTheProgramsConnection : public telvatest::ControlTest {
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
                                    port + R"(, "sslPort": 0, "extPort": )" + port + R"(, "extSslPort": 0}})"));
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
        // As the connection's own connect thread leaves a linked connection once signed in:
        // valid, its sharing requests on the engine connection.
        m_connection->SetValidConnection(TRUE);
        m_connection->GetShareManager()->SetConnectionHandle(m_connection->GetNasEngineConnection());
        m_window.m_connections.push_back(m_connection.get());
        m_dlg.m_pConnection = m_connection.get();
    }
    void TearDown() override {
        m_window.m_connections.clear();
        if (m_connection)
            m_connection->Stop(0);
        m_connection.reset();
        m_nas.Stop();
        ControlTest::TearDown();
    }

    // The connection's keep-alive thread, started as the end of a linked connection's login
    // starts it; back once its first round found the connection valid and it idles.
    void StartKeepAlive() {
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
    }
    // The NAS stops listing its shares (neither the dialog's nor the keep-alive's check
    // passes, so the keep-alive signs in again), with its sync service's version from 5 on
    // (the keep-alive's full check refuses older ones) and, when asked, backing up.
    void NasStopsListing(bool backingUp) {
        telvatest::NasFault tree;
        tree.path = "/cgi-bin/telva/telvasrv.cgi";
        tree.func = "get_tree";
        tree.count = 0;
        tree.status = 500;
        ASSERT_GE(m_nas.AddFault(tree), 0);
        ASSERT_TRUE(m_nas.SetConfig(std::string(R"({"prepare": {"is_booting": 0, "is_recovering": 0,
            "is_backuping_restoring": )") + (backingUp ? "1" : "0") + R"(, "is_migrating": 0, "orvel_cgi": 1,
            "fcgi": 1, "user_type": 0, "Telva_version": "5.1.0.0", "Telva_bundl_version": "5.1.0.0",
            "versioning_version": "2"}})"));
    }
    // The sign-in answers a status the engine does not know.
    void LoginAnswers(int status) {
        telvatest::NasFault login;
        login.path = "/cgi-bin/telva/telvasrv_login.cgi";
        login.count = 0;
        login.hasBody = true;
        login.body = "{\"status\": " + std::to_string(status) + "}";
        ASSERT_GE(m_nas.AddFault(login), 0);
    }
    struct Outcome {
        INT_PTR result = 0;
        int icon = 0;
        std::wstring text;
        bool startEnabled = true;
    };
    // The dialog run until its NAS step shows a result (bounded), then closed with OK.
    Outcome RunCheck() {
        Outcome out;
        out.result = telvatest::RunModal(m_dlg, [&] {
            HWND d = m_dlg.GetSafeHwnd();
            telvatest::PumpMessagesUntil([&] { return m_dlg.ResultIcon(IDC_CONNTEST_NAS_RESULT) != 0; }, 120);
            out.icon = m_dlg.ResultIcon(IDC_CONNTEST_NAS_RESULT);
            out.text = UiDriver::Text(::GetDlgItem(d, IDC_CONNTEST_RESULT));
            out.startEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDC_CONNTEST_START)) != FALSE;
            ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        return out;
    }

    telvatest::NasEmulator m_nas;
    telvatest::FakeApplication m_services;
    telvatest::FakeMainWindow m_window;
    std::unique_ptr<CTelvaConnection> m_connection;
    CConnectionTestDlg m_dlg;
};

TEST_F(ConnectionTestOfTheProgramsConnection, AUserTheNasDisabledIsTold302) {
    // The emulator's status setting is taken whole: the home folder stays on.
    ASSERT_TRUE(m_nas.SetConfig(R"({"nas_status": {"home_folder_enable": 1, "recycle_bin_enable": 1,
                                   "device_db_exist": 1, "log_db_exist": 1, "share_db_exist": 1,
                                   "user_enable": 0, "home_folder_available": 1, "is_recovering": 0}})"));
    const Outcome out = RunCheck();
    EXPECT_EQ(out.result, IDOK);
    EXPECT_EQ(out.icon, IDI_CONNTEST_FAILED);
    EXPECT_EQ(out.text, TelvaLoadString(302).GetString());
    EXPECT_FALSE(out.startEnabled);
    EXPECT_EQ(m_connection->GetNASStatusCode(), 5);
}

// The dialog's own check fails, so the connection's keep-alive thread checks at once; the
// dialog tells what that check recorded, read once the check is over (the thread takes the
// forced flag as its round begins).
TEST_F(ConnectionTestOfTheProgramsConnection, TheKeepAlivesCheckTellsTheNasIsBackingUp) {
    StartKeepAlive();
    NasStopsListing(true);
    // It answers slowly: the keep-alive's check outlasts the dialog's half-second looks at
    // the forced flag, which the thread took as the check began.
    telvatest::NasFault slow;
    slow.path = "/cgi-bin/telva/telvasrvPrepare.cgi";
    slow.count = 0;
    slow.delayMs = 1500;
    ASSERT_GE(m_nas.AddFault(slow), 0);
    const Outcome out = RunCheck();
    EXPECT_EQ(out.result, IDOK);
    EXPECT_EQ(out.icon, IDI_CONNTEST_FAILED);
    EXPECT_EQ(out.text, TelvaLoadString(IDS_CONN_BACKUP_STOP).GetString());
    EXPECT_FALSE(out.startEnabled);
    EXPECT_EQ(m_connection->GetConnectStatus(), -34);
    EXPECT_FALSE(m_connection->IsConnectedFlag());
}

TEST_F(ConnectionTestOfTheProgramsConnection, AnErrorWithoutAMessageOfItsOwnIsToldAsAFailedConnection) {
    StartKeepAlive();
    NasStopsListing(false);
    LoginAnswers(-99); // a status the engine does not know: its sign-in fails with 1326
    const Outcome out = RunCheck();
    EXPECT_EQ(out.result, IDOK);
    EXPECT_EQ(out.icon, IDI_CONNTEST_FAILED);
    EXPECT_EQ(out.text, TelvaLoadString(IDS_CONNTEST_FAILED).GetString());
    EXPECT_FALSE(out.startEnabled);
    EXPECT_EQ(m_connection->GetConnectStatus(), ERROR_LOGON_FAILURE);
    EXPECT_FALSE(m_connection->IsConnectedFlag());
}

// The NAS no longer takes the sign-in's token (the user's password was changed there), so
// the keep-alive signs in with the old password, which the NAS refuses.
TEST_F(ConnectionTestOfTheProgramsConnection, APasswordTheNasNoLongerTakesIsTold314) {
    StartKeepAlive();
    NasStopsListing(false);
    ASSERT_TRUE(m_nas.SetConfig(R"({"tokens_refused": true, "accounts": {"ann": {"password": "Ann-New-2"}}})"));
    const Outcome out = RunCheck();
    EXPECT_EQ(out.result, IDOK);
    EXPECT_EQ(out.icon, IDI_CONNTEST_FAILED);
    EXPECT_EQ(out.text, TelvaLoadString(IDS_CONN_BAD_CREDENTIALS).GetString());
    EXPECT_FALSE(out.startEnabled);
    EXPECT_EQ(m_connection->GetConnectStatus(), -10);
    EXPECT_FALSE(m_connection->IsConnectedFlag());
}

// The account turned two-step verification on: the NAS drops the token and asks a password
// sign-in for its code, which the keep-alive cannot give.
TEST_F(ConnectionTestOfTheProgramsConnection, AnAccountThatNowWantsTwoStepVerificationIsTold751) {
    StartKeepAlive();
    NasStopsListing(false);
    ASSERT_TRUE(m_nas.SetConfig(R"({"tokens_refused": true, "accounts": {"ann": {"two_step": true}}})"));
    const Outcome out = RunCheck();
    EXPECT_EQ(out.result, IDOK);
    EXPECT_EQ(out.icon, IDI_CONNTEST_FAILED);
    EXPECT_EQ(out.text, TelvaLoadString(IDS_CONN_NEED_TWO_STEP).GetString());
    EXPECT_FALSE(out.startEnabled);
    EXPECT_EQ(m_connection->GetConnectStatus(), -36);
    EXPECT_FALSE(m_connection->IsConnectedFlag());
}

} // namespace
