// The configuration store's test fixture: a controller on a window of its own in a fresh
// TELVA_HOME, the fakes of the application, the rest of the controller and the engine,
// registry trees loaded from text and dumped for comparison, and the debug log captured.
#pragma once

#include "TelvaDlg.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "RegistryFixture.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include "Debug.h"
#include "PathMap.h"
#include "User.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace configtest {

#define TEST_ROOT L"SOFTWARE\\Vorn\\Telva"

// A Windows path with its backslashes doubled, for the registry text.
inline std::string Esc(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path)
        out += c == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
    return out;
}

// Writes a file, making its folders first.
inline void WriteFile(const std::string& path, const std::string& bytes = "x") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The controller with the upgrade of the older layout played by the test.
class TestTelvaDlg : public CTelvaDlg {
public:
    // Starts the upgrade; without one the upgrade cannot start.
    std::function<BOOL(TestTelvaDlg&)> m_startUpgrade;
    int m_nResets = 0;
    // The controller's own start of the upgrade thread.
    BOOL StartRealUpgradeThread() { return CTelvaDlg::StartUpgradeThread(); }
    std::atomic<int> m_nAppMessages{0}; // WM_APP messages the window handled (read by the upgrade thread)
    std::vector<std::pair<WPARAM, LPARAM>> m_sysCommands; // WM_SYSCOMMAND sent to the window

protected:
    BOOL StartUpgradeThread() override { return m_startUpgrade ? m_startUpgrade(*this) : FALSE; }
    void ResetStoredData() override { ++m_nResets; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP)
            ++m_nAppMessages;
        if (message == WM_SYSCOMMAND)
            m_sysCommands.emplace_back(wParam, lParam);
        return CTelvaDlg::WindowProc(message, wParam, lParam);
    }
};

class ConfigTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_SYSINFO | TELVA_LOG_INFO);
        m_app = std::make_unique<telvatest::FakeApplication>();
        m_app->m_dataFolder = win32::PosixToWindowsPath(ScratchFolder("data")).c_str();
        m_app->m_dataFolder += L"\\";
        m_window = std::make_unique<telvatest::FakeMainWindow>();
        m_window->m_onNewConnection = [this](telvatest::FakeConnection& connection) {
            m_made.push_back(&connection);
            if (m_prepare)
                m_prepare(connection);
        };
        m_dlg = std::make_unique<TestTelvaDlg>();
        m_dlg->m_CurrentSettings.nRegion = 1;
        m_infoRoot = ScratchFolder("data/FolderPairs");
        m_dlg->m_strInfoRoot = win32::PosixToWindowsPath(m_infoRoot).c_str();
    }
    void TearDown() override {
        if (m_dlg && m_dlg->GetSafeHwnd())
            m_dlg->DestroyWindow();
        m_dlg.reset();
        m_window.reset();
        m_app.reset();
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    ::testing::AssertionResult Load(const std::string& text) {
        return telvatest::LoadRegistryText(TEST_ROOT, text);
    }
    static std::string Dump(bool maskSecrets = false) {
        telvatest::RegistryDumpOptions options;
        options.maskBinary = maskSecrets;
        return telvatest::DumpRegistry(TEST_ROOT, options);
    }
    static bool KeyExists(const std::wstring& sub) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(TEST_ROOT) + L"\\" + sub).c_str(), 0, KEY_READ,
                          &key))
            return false;
        RegCloseKey(key);
        return true;
    }

    // The controller's window, for the messages it posts and handles.
    void CreateWindow() {
        ASSERT_TRUE(m_dlg->CreateEx(0, nullptr, L"Telva", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
        // No update check goes out from the controller's tests, whatever clock they move.
        m_dlg->KillTimer(TRAY_TIMER_UPDATE_CHECK);
    }
    // Handles the messages waiting for this thread's windows and answers those posted to
    // the controller, in order.
    std::vector<UINT> RunMessages() {
        std::vector<UINT> seen;
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (msg.hwnd == m_dlg->GetSafeHwnd())
                seen.push_back(msg.message);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return seen;
    }

    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

    // A connection's link values as a complete, valid fixture.
    static std::string LinkInfo(int n, const std::string& extra = {}) {
        const std::string key = "[ConnectionInfo\\" + std::to_string(n) + "\\LinkInfo]\n";
        return key + "\"Enabled\"=dword:1\n\"PCName\"=sz:\"PC-1\"\n\"IPAddress\"=sz:\"192.168.1.20\"\n" +
               "\"Port\"=dword:8080\n\"UserName\"=sz:\"ann\"\n\"NasID\"=sz:\"uid-1\"\n\"NasSUID\"=sz:\"nas-"
               "1\"\n" +
               "\"LocalUserID\"=sz:\"local-1\"\n" +
               // "Old-Secret1" in the earlier stored form under the key text "ann".
               "\"Password\"=hex:ec c6 02 3d 99 87 e3 b7 86 c6 42 66\n" + extra;
    }
    // A valid pair of connection n.
    static std::string Pair(int m, int n, const std::string& local, const std::string& extra = {}) {
        return "[FolderPairInfo\\" + std::to_string(m) + "]\n\"ConnectionID\"=dword:" + std::to_string(n) +
               "\n\"Enable\"=dword:1\n\"Privilege\"=dword:2\n\"SyncInfoPath\"=sz:\"C:\\\\Info\\\\" +
               std::to_string(m) + "\"\n\"MonitoredPath\"=sz:\"" + local +
               "\"\n\"ShareFolderPath\"=sz:\"/home/.Telva\"\n" + extra;
    }

    std::unique_ptr<telvatest::FakeApplication> m_app;
    std::unique_ptr<telvatest::FakeMainWindow> m_window;
    fakenorb::Script m_script;
    std::unique_ptr<TestTelvaDlg> m_dlg;
    std::string m_infoRoot;
    std::vector<telvatest::FakeConnection*> m_made;            // every connection the controller made
    std::function<void(telvatest::FakeConnection&)> m_prepare; // readies each as it is made
};

} // namespace configtest
