// A space-saving pair wired as in the program, for the hydration test and benchmark: the
// program's cloud-files library over the platform stand-in, the controller's fetch worker,
// the engine signed in to the NAS emulator on loopback, and a session whose local folder is
// the registered and connected sync root. Placeholders of NAS files are read as another
// program reads them.
#pragma once

#include "CloudFileMan.h"
#include "TelvaDlg.h"
#include "TelvaSession.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "FakeApplication.h"
#include "CloudCopyWait.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "EmulatorSignIn.h"
#include "NasEmulator.h"
#include "NasFolderRecord.h"

#include "CloudFilter.h"
#include "Clock.h"
#include "Norb.h"
#include "Win32.h"

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hydration {

class Rig {
public:
    // Everything below `folder` (which must exist); false with Error() telling why.
    bool Start(const std::string& folder, const std::string& cloudLibrary) {
        m_folder = folder;
        for (const char* sub : {"/program", "/local", "/info", "/data", "/data/Quick Access", "/nas",
                                "/nas/shares", "/nas/shares/Public", "/nas/shares/Public/Sync"})
            ::mkdir((folder + sub).c_str(), 0755);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        if (!nas.Start(folder + "/nas", options))
            return Fail("the NAS emulator: " + nas.Error());
        const std::string link = folder + "/program/libTelvaCloudFile.so";
        ::unlink(link.c_str());
        if (::symlink(cloudLibrary.c_str(), link.c_str()) != 0 || !VBindCloudFileLibrary())
            return Fail("the cloud-files library " + cloudLibrary);
        m_app.m_programFolder = L"C:\\Program\\";
        m_app.m_dataFolder = Windows("data") + L"\\";
        g_pCloudFileMan = &m_cloud;
        m_window.m_pfnFetchDataThreadProc = &CTelvaDlg::FetchDataThreadProc;
        m_connection.m_unConnectionID = 1;
        m_connection.m_strServerName = L"nas";
        m_connection.m_strDisplayName = L"Office";

        FolderPairInfo pair;
        pair.unConnectionID = 1;
        pair.unSessionID = 1;
        pair.nEnable = 1;
        pair.nPrivilege = 2;
        pair.nUseSpaceSaving = 1;
        pair.nSpaceSavingSetting = 1;
        pair.strRegPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\1";
        pair.strSyncInfoPath = Windows("info");
        pair.strMonitoredPath = Windows("local");
        pair.strShareFolderPath = L"/Public/Sync";
        session = std::make_unique<CTelvaSession>(&m_connection, &m_window);
        // The library's settling wait after a registration passes on a fast clock.
        win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
        const BOOL opened = session->Open(pair);
        win32test::SetClockMode(win32test::ClockMode::Real());
        if (!opened || !session->m_hSyncRootConnection)
            return Fail("the pair did not open as a connected sync root");

        if (telvatest::SignInEngine(win32::Utf8ToWide(nas.HttpUrl("/Public/Sync")), &m_nasTree) != 0)
            return Fail("the engine's NAS tree");
        telvatest::UseNasFolder(*session, L"/Public/Sync", m_nasTree);
        // A pair at work: its stop test lets its queues take actions (the rescan of a stale
        // placeholder) instead of latching the pair stopped.
        session->m_bIsValidSession = 1;
        m_connection.SetReady(true);
        return true;
    }

    void Stop() {
        if (session)
            session->Close(FALSE, FALSE, nullptr);
        session.reset();
        if (m_nasTree)
            NorbCloseConnection(&m_nasTree, 1);
        g_pCloudFileMan = nullptr;
        nas.Stop();
    }

    // The NAS file (below the pair's NAS folder) and its online-only placeholder.
    std::string NasFile(const std::string& name) const {
        return m_folder + "/nas/shares/Public/Sync/" + name;
    }
    bool Placeholder(const std::string& name, LONGLONG size) {
        const FILETIME time{0x5A000000u, 0x01DA0000u};
        return TelvaUtils::CreateCloudFile(FALSE, Windows("local/" + name), time, time, time, size) == 0;
    }
    // Reads [0, length) of the local file as another program.
    NTSTATUS Read(const std::string& name, ULONGLONG length, std::string* bytes) {
        return cftest::ReadAsProgram(Windows("local/" + name).GetString(), 0, length, bytes);
    }

    CString Windows(const std::string& rel) const {
        return CString(win32::PosixToWindowsPath(m_folder + "/" + rel).c_str());
    }
    const std::string& Error() const { return m_error; }

    telvatest::NasEmulator nas;
    telvatest::FakeMainWindow m_window;
    std::unique_ptr<CTelvaSession> session;

private:
    bool Fail(const std::string& why) {
        m_error = why;
        return false;
    }

    std::string m_folder, m_error;
    telvatest::FakeApplication m_app;
    telvatest::FakeConnection m_connection;
    CloudFileMan m_cloud;
    HANDLE m_nasTree = nullptr;
};

} // namespace hydration
