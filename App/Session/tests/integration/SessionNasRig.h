// A pair opened against the real engine and the NAS emulator on loopback: the local folder,
// the information folder and the NAS share "/Public/Sync" below one scratch folder, the
// pair's NAS tree logged in as ann. A fixture sets what differs in Prepare, before the pair
// opens.
#pragma once

#include "TelvaSession.h"

#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "EmulatorSignIn.h"
#include "NasEmulator.h"
#include "NasFolderRecord.h"
#include "TestEnv.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace telvatest {

class SessionNasRig : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("pair");
        for (const char* sub :
             {"/local", "/info", "/nas", "/nas/shares", "/nas/shares/Public", "/nas/shares/Public/Sync"})
            ::mkdir((m_dir + sub).c_str(), 0755);
        NasOptions options;
        options.tls = NasTls::None;
        ASSERT_TRUE(m_nas.Start(m_dir + "/nas", options)) << m_nas.Error();
        m_connection.m_unConnectionID = 1;
        m_connection.m_strServerName = L"nas";
        Prepare();

        FolderPairInfo pair;
        pair.unConnectionID = 1;
        pair.unSessionID = 1;
        pair.nEnable = 1;
        pair.nPrivilege = 2;
        pair.strRegPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\1";
        pair.strSyncInfoPath = W("info");
        pair.strMonitoredPath = W("local");
        pair.strShareFolderPath = L"/Public/Sync";
        m_session = std::make_unique<CTelvaSession>(&m_connection, &m_window);
        ASSERT_TRUE(m_session->Open(pair));
        m_session->m_bIsValidSession = 1;
        m_connection.SetReady(true);

        ASSERT_EQ(telvatest::SignInEngine(win32::Utf8ToWide(m_nas.HttpUrl("/Public/Sync")), &m_nasTree), 0);
        UseNasFolder(*m_session, L"/Public/Sync", m_nasTree);
    }
    void TearDown() override {
        if (m_session) {
            WaitJobs();
            m_session->Close(FALSE, FALSE, nullptr);
        }
        m_session.reset();
        if (m_nasTree)
            NorbCloseConnection(&m_nasTree, 1);
        m_nas.Stop();
        TelvaTest::TearDown();
    }
    // The connection's and the window's settings of the fixture.
    virtual void Prepare() {}

    CString W(const std::string& rel) const {
        return CString(win32::PosixToWindowsPath(m_dir + "/" + rel).c_str());
    }
    // The jobs the pair started have ended (bounded).
    void WaitJobs() {
        for (int i = 0; i < 3000 && m_session->m_unRunningJobs != 0; ++i)
            Sleep(5);
    }

    std::string m_dir;
    NasEmulator m_nas;
    FakeApplication m_app;
    FakeMainWindow m_window;
    FakeConnection m_connection;
    std::unique_ptr<CTelvaSession> m_session;
    HANDLE m_nasTree = nullptr;
};

} // namespace telvatest
