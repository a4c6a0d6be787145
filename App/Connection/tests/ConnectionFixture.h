// The connection tests' fixture: a fresh TELVA_HOME with the application and main window
// fakes, the scripted engine, fake sessions made for the connection and the debug log
// captured. A test builds a connection from a complete stored record, may give it an
// engine connection to a scripted NAS at an address, and reads the registry back through
// the configuration store's own loader.
#pragma once

#include "ConfigKey.h"
#include "TelvaConnection.h"
#include "TelvaDlg.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "RegistryFixture.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include "Debug.h"
#include "PathMap.h"

#include <memory>
#include <string>

namespace connectiontest {

#define TEST_ROOT L"SOFTWARE\\Vorn\\Telva"
#define TEST_KEY TEST_ROOT L"\\ConnectionInfo\\1"

class ConnectionTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_SYSINFO | TELVA_LOG_INFO);
        m_app = std::make_unique<telvatest::FakeApplication>();
        m_window = std::make_unique<telvatest::FakeMainWindow>();
        m_factory = std::make_unique<telvatest::FakeSessionFactory>();
        m_script = std::make_unique<fakenorb::Script>();
    }
    void TearDown() override {
        m_connection.reset();
        m_script.reset();
        m_factory.reset();
        m_window.reset();
        m_app.reset();
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

    // A complete stored connection 1 at a LAN address.
    static ConnectionLinkInfo Settings() {
        ConnectionLinkInfo s;
        s.unConnectionID = 1;
        s.nEnabled = 1;
        s.strServerName = L"NAS-A";
        s.strRegPath = TEST_KEY;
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

    // A connection opened from the record (Settings() unless given).
    CTelvaConnection& Opened(const ConnectionLinkInfo& settings = Settings()) {
        m_connection = std::make_unique<CTelvaConnection>(m_window.get());
        EXPECT_TRUE(m_connection->Open(&settings, settings.unConnectionID));
        return *m_connection;
    }

    // Gives the connection an engine connection to a scripted NAS at the address
    // ("http://127.0.0.1:5000").
    void Connect(CTelvaConnection& connection, const std::wstring& address) {
        m_script->AddNas(address, win32::PosixToWindowsPath(ScratchFolder("nas")), L"sid-1");
        HANDLE tree = nullptr;
        ASSERT_EQ(NorbOpenConnection(4, 0, address.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1,
                                     4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"",
                                     L"", nullptr, FALSE, nullptr, 1, nullptr, 0, &tree, nullptr, nullptr),
                  0);
        connection.m_DestPathInfo.hConnection = tree;
    }

    // The stored connection 1 as the configuration store loads it; false when it is not
    // valid there.
    bool ReadBack(ConnectionLinkInfo& info) {
        CTelvaDlg store;
        return store.LoadConnectionInfo(1, &info) != 0;
    }

    ::testing::AssertionResult Load(const std::string& text) {
        return telvatest::LoadRegistryText(TEST_ROOT, text);
    }
    static std::string Dump() {
        telvatest::RegistryDumpOptions options;
        options.maskBinary = true;
        return telvatest::DumpRegistry(TEST_ROOT, options);
    }

    // A value of the stored connection 1's key or one of its sub-keys ("\Settings"); the
    // fallback when it is missing.
    static CString StoredText(const CString& subKey, LPCWSTR name, const CString& missing = L"<none>") {
        CConfigKey key;
        CString value;
        return key.Open(CString(TEST_KEY) + subKey) == ERROR_SUCCESS && key.QueryText(name, value) ? value
                                                                                                   : missing;
    }
    static DWORD StoredDword(const CString& subKey, LPCWSTR name, DWORD missing = 0xDEADu) {
        CConfigKey key;
        DWORD value = 0;
        return key.Open(CString(TEST_KEY) + subKey) == ERROR_SUCCESS && key.QueryDword(name, value) ? value
                                                                                                    : missing;
    }

    std::unique_ptr<telvatest::FakeApplication> m_app;
    std::unique_ptr<telvatest::FakeMainWindow> m_window;
    std::unique_ptr<telvatest::FakeSessionFactory> m_factory;
    std::unique_ptr<fakenorb::Script> m_script;
    std::unique_ptr<CTelvaConnection> m_connection;
};

} // namespace connectiontest
