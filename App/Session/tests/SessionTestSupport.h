// The set-up the session tests share: a scratch folder with the pair's local folder and
// information folder, the fake main window and connection, the scripted engine, and a
// folder-pair record of connection 1 that a test adjusts before it opens the session.
// The NAS folder of an opened session is "/Public" with separator "/" (the connection's
// start fills it in a running program).
#pragma once

#include "TelvaSession.h"

#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "FileBytes.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include "Debug.h"
#include "Win32.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace sessiontest {

class SessionTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("pair");
        ::mkdir((m_dir + "/local").c_str(), 0755);
        m_connection.m_unConnectionID = 1;
        m_connection.m_strUserName = L"ann";
        m_connection.m_strServerName = L"nas";
        m_connection.m_strSyncServiceVersion = L"5.0.1";
        m_pair.unConnectionID = 1;
        m_pair.unSessionID = 1;
        m_pair.nEnable = 1;
        m_pair.nPrivilege = 2;
        m_pair.strRegPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\1";
        m_pair.strSyncInfoPath = W("info");
        m_pair.strMonitoredPath = W("local");
        m_pair.strShareFolderPath = L"/Public";
        SetTelvaDebugMask(0x0003);
        win32test::CaptureDebugOutput(true);
    }
    void TearDown() override {
        m_session.reset();
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    // The Windows form of a path below the scratch folder ("" for the folder itself).
    CString W(const std::string& rel = "") const {
        return CString(win32::PosixToWindowsPath(rel.empty() ? m_dir : m_dir + "/" + rel).c_str());
    }
    std::string P(const std::string& rel) const { return m_dir + "/" + rel; }
    bool Exists(const std::string& rel) const {
        struct stat st;
        return ::lstat(P(rel).c_str(), &st) == 0;
    }
    DWORD Attributes(const std::string& rel) const { return GetFileAttributesW(W(rel)); }
    size_t LogLinesWith(const std::wstring& text) const {
        size_t n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos;
        return n;
    }

    // A new session of the fake connection and window, opened from the record.
    CTelvaSession& Open(bool expectOpened = true) {
        m_session = std::make_unique<CTelvaSession>(&m_connection, &m_window);
        EXPECT_EQ(m_session->Open(m_pair), expectOpened ? TRUE : FALSE);
        return *m_session;
    }
    // An opened session on a local NAS tree whose connection is up and valid.
    CTelvaSession& OpenLive() {
        CTelvaSession& s = Open();
        GiveLocalNas(s);
        s.m_bIsValidSession = 1;
        m_connection.SetReady(true);
        return s;
    }
    // The NAS folder the connection's start would give the pair.
    void GiveNasFolder(CTelvaSession& session) {
        SyncPathInfo& nas = session.m_DestPathInfo;
        SetSyncPathText(nas.szPath, L"/Public");
        SetSyncPathText(nas.szConnectPath, L"/Public");
        nas.wPathSymbol = L'/';
        nas.nConnectionType = 4;
        nas.nPathType = 2;
        session.m_strNasRootPath = L"/Public/";
    }

    // A folder below the scratch folder as a tree of its own engine connection.
    void OpenLocalTree(SyncPathInfo& tree, const std::string& rel) {
        ::mkdir(P(rel).c_str(), 0755);
        tree = SyncPathInfo{};
        SetSyncPathText(tree.szPath, W(rel));
        SetSyncPathText(tree.szConnectPath, W(rel));
        tree.nPathType = 2;
        tree.wPathSymbol = L'\\';
        ASSERT_EQ(NorbOpenConnection(0, 2, tree.szConnectPath, L"", L"", 0, L"", L"", L"", L"", L"", L"", 0,
                                     0, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"",
                                     L"", nullptr, FALSE, nullptr, FALSE, nullptr, 0, &tree.hConnection,
                                     nullptr, nullptr),
                  0);
    }
    // A second local tree ("nas" below the scratch folder) that stands for the NAS folder,
    // reached through an engine connection of its own.
    // The record is written under the session's mutex: the pair's threads may be running.
    void GiveLocalNas(CTelvaSession& session) {
        SyncPathInfo nas{};
        OpenLocalTree(nas, "nas");
        nas.nReserved = 2;
        session.Lock();
        session.m_DestPathInfo = nas;
        session.Unlock();
        session.m_strNasRootPath = W("nas") + L"\\";
    }

    std::string m_dir;
    fakenorb::Script m_engine;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_connection;
    FolderPairInfo m_pair;
    std::unique_ptr<CTelvaSession> m_session;
};

} // namespace sessiontest
