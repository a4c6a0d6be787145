#pragma once

// The fixture the server's connection, limit and held-answer tests share: a server on the rig,
// the door its scripted controller waits at, and a bounded wait on the connection table.

#include "LanServerRig.h"
#include "TestEnv.h"
#include "Debug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace lanserver {

class LanServerFixture : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
        ASSERT_TRUE(m_rig.Start(Home()));
    }
    void TearDown() override {
        m_door.Open();
        EndPeers();
        if (HasFailure())
            fprintf(stderr, "%ls\n", telvatest::DebugOutputText().c_str());
        m_rig.Stop();
        EXPECT_EQ(CWebSocketServer::OffThreadCalls(), 0);
        VHttpServerUninitialize();
        TelvaTest::TearDown();
    }
    // Ends what a test left running against the server, once the door is open.
    virtual void EndPeers() {}
    bool WaitConnections(size_t n) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_rig.Server()->ConnectionCount() != n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return m_rig.Server()->ConnectionCount() == n;
    }
    LanServerRig m_rig;
    Door m_door;
};

} // namespace lanserver
