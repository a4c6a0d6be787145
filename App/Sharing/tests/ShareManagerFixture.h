// The sharing manager against the NAS emulator, with clones of a real engine connection
// signed in there as the test account; the owning connection is a fake whose state the
// test sets. The emulator starts with each test and stops after it.
#pragma once

#include "ShareManager.h"

#include "Debug.h"
#include "FakeSession.h"
#include "MachineRecord.h"
#include "EmulatorSignIn.h"
#include "NasEmulator.h"
#include "NRXConfigRequests.h"
#include "NasSettingItems.h"
#include "ConfigJson.h"
#include "Norb.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace sharingtest {

using telvatest::NasFault;

class ShareManagerTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        SetTelvaDebugMask(0xFFFFFFFFu);
        win32test::CaptureDebugOutput(true);
        m_folder = ScratchFolder("nas");
        for (const char* dir : {"/shares", "/shares/Public", "/shares/Public/Sync"})
            ::mkdir((m_folder + dir).c_str(), 0755);
        telvatest::NasOptions options;
        options.tls = telvatest::NasTls::None;
        options.watchSeconds = 3600; // the test asks for each scan
        ASSERT_TRUE(nas.Start(m_folder, options)) << nas.Error();
        ASSERT_EQ(SignIn(), 0);
        manager.Attach(&connection);
        manager.SetServer(L"127.0.0.1", static_cast<USHORT>(nas.HttpPort()));
        manager.SetConnectionHandle(m_tree);
        ASSERT_TRUE(nas.ClearJournal());
    }

    void TearDown() override {
        manager.Close();
        if (m_tree)
            NorbCloseConnection(&m_tree, 1);
        nas.Stop();
        TelvaTest::TearDown();
    }

    int SignIn() { return telvatest::SignInEngine(win32::Utf8ToWide(nas.HttpUrl("/Public/Sync")), &m_tree); }

    NasFault Fault(const std::string& func, int count = 0) const {
        // The max-log request goes to the CGI the NAS's sync service offers; the function
        // names one request.
        NasFault f;
        f.func = func;
        f.count = count;
        return f;
    }
    NasFault Reply(const std::string& func, const std::string& body, int count = 0) const {
        NasFault f = Fault(func, count);
        f.hasBody = true;
        f.body = body;
        return f;
    }

    size_t Sent(const std::string& func) const {
        size_t n = 0;
        for (const auto& e : nas.Journal())
            n += e.func == func ? 1 : 0;
        return n;
    }

    int MaxLog(NRXMaxLogInfo& info, LONG* cancel = nullptr) {
        return manager.GetTelvaMaxLog(info, L"/Public/Sync", L"", cancel);
    }

    int SyncLog(LONGLONG lower, uint32_t& count, int& nasStatus) {
        for (size_t i = 0; i < 4; ++i)
            pointers[i] = &storage[i];
        int end = 0;
        UINT n = count;
        const int result = manager.GetTelvaSyncLog(-1, lower, 0, L"/Public/Sync", L"/Public/Sync", L"", &n,
                                                   pointers, &end, &nasStatus, nullptr);
        count = n;
        return result;
    }

    telvatest::NasEmulator nas;
    telvatest::FakeConnection connection;
    CShareManager manager;
    HANDLE m_tree = nullptr;
    std::string m_folder;
    SyncLogInfo storage[4] = {};
    SyncLogInfo* pointers[4] = {};
};

} // namespace sharingtest
