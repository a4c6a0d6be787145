// The fixture of the connection's pulse (max-log polling, NAS status, tray state and
// quota): a signed-in connection with the scripted sharing manager, fake sessions added as
// folder pairs, a fixed random source for the polling interval, and a main-page window
// whose posted messages a test reads back. The clock is real unless a test makes it
// manual; TearDown stops the connection and puts the real clock and random source back.
#pragma once

#include "ConnectionFixture.h"
#include "ScriptedShareManager.h"

#include "Clock.h"
#include "User.h"
#include "Wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace connectiontest {

class PulseTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        s_random = 0;
        CTelvaConnection::s_pfnRand = [] { return s_random; };
    }
    void TearDown() override {
        if (m_connection)
            m_connection->Stop(0);
        if (m_page.GetSafeHwnd())
            m_page.DestroyWindow();
        win32test::SetClockMode(win32test::ClockMode::Real());
        CTelvaConnection::s_pfnRand = &rand;
        ConnectionTest::TearDown();
    }

    // A connection that is signed in, valid and ready for its sessions, with the scripted
    // sharing manager.
    CTelvaConnection& Ready() {
        CTelvaConnection& c = Opened();
        c.m_pShareManager = &m_share;
        c.m_bSyncStatus = TRUE;
        c.m_bIsValidConnection = TRUE;
        c.m_bNASServiceReady = TRUE;
        c.m_nConnectError = 0;
        return c;
    }

    // Adds a pair of the connection as a fake session: its id, NAS share path and whether
    // it syncs and runs.
    telvatest::FakeSession* AddPair(CTelvaConnection& c, UINT32 id, const CString& sharePath = L"/Public") {
        FolderPairInfo pair;
        pair.unSessionID = id;
        pair.unConnectionID = c.GetConnectionID();
        pair.strShareFolderPath = sharePath;
        pair.strMonitoredPath.Format(L"C:\\Sync\\%u\\", id);
        auto* session = static_cast<telvatest::FakeSession*>(c.AddSession(pair));
        EXPECT_NE(session, nullptr);
        return session;
    }

    // A session state that counts in the tray summary: syncing, running, valid, with its
    // local folder and read/write access, in the state and text given.
    static SessionStateValues Counted(DWORD stateCode = 3, const CString& text = CString()) {
        SessionStateValues v;
        v.IsSyncingPath = TRUE;
        v.SyncStatus = 1;
        v.m_bIsValidSession = TRUE;
        v.m_bLocalRootFolder = TRUE;
        v.nPrivilege = 2;
        v.dwStateCode = stateCode;
        v.strStatusText = text;
        return v;
    }

    // Gives the controller a main page; its posted messages are read with PagePosts.
    void WithMainPage(CTelvaConnection& c, bool showsConnection = true) {
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, L"Main page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        m_window->m_hMainPage = m_page.GetSafeHwnd();
        m_window->m_pMainPageConnection = showsConnection ? &c : nullptr;
    }
    // The messages posted to the main page since the last call, in order.
    std::vector<MSG> PagePosts() {
        std::vector<MSG> posts;
        MSG msg;
        while (m_page.GetSafeHwnd() && PeekMessageW(&msg, m_page.GetSafeHwnd(), 0, 0, PM_REMOVE))
            posts.push_back(msg);
        return posts;
    }
    static int CountOf(const std::vector<MSG>& posts, UINT message) {
        int n = 0;
        for (const MSG& m : posts)
            n += m.message == message ? 1 : 0;
        return n;
    }

    // The worker's thread id, for waiting until it blocks in its next timed wait.
    static DWORD ThreadOf(CTelvaConnection& c, ConnectionWorker worker) {
        return GetThreadId(c.Worker(worker).hThread);
    }

    static inline int s_random = 0;
    telvatest::ScriptedShareManager m_share;
    CWnd m_page;
};

} // namespace connectiontest
