// The connection test against the NAS emulator through the engine itself: a signed-in
// connection passes the check, the 100 MiB test file goes to the user's home folder and
// back (as the emulator's journal shows) and neither copy is left after; closing during the
// upload ends the dialog within its bound and leaves no file on the NAS or the computer.
#include "ConnectionTestDlg.h"
#include "ConnectionTestResource.h"

#include "ControlTestSupport.h"
#include "EmulatorSignIn.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "NasEmulator.h"

#include "PathMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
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
    static void Pump() {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    static bool PumpUntil(const std::function<bool()>& done, int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Pump();
        return true;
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
