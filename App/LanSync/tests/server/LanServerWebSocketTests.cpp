// The search over WebSocket: one text answer per message (also one sent in fragments),
// nothing for a func the WebSocket does not carry, and the connection closed for a message
// too long or a second one while the first is served.
#include "LanServerRig.h"

#include "TestEnv.h"

#include "Debug.h"

#include <gtest/gtest.h>

#include <thread>

namespace lanserver {
namespace {

using namespace std::chrono_literals;

const std::string kSearch =
    "func=search_engine&nas_uid=nas-uid&share_folder_uid=sf1&file_path=a%20b.txt&file_size=10&file_time=0"
    "&local_user_uid=peer-user&nas_cuid=nas-cuid";

class LanServerWebSocket : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
        ASSERT_TRUE(m_rig.Start(Home()));
    }
    void TearDown() override {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
            m_changed.notify_all();
        }
        m_rig.Stop();
        EXPECT_EQ(CWebSocketServer::OffThreadCalls(), 0);
        VHttpServerUninitialize();
        TelvaTest::TearDown();
    }

    // Waits (bounded) until the server's log holds the text `count` times.
    static bool WaitLogged(const std::wstring& text, int count) {
        for (int i = 0; i < 2000; ++i) {
            const std::wstring log = telvatest::DebugOutputText();
            int n = 0;
            for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1))
                ++n;
            if (n >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    LanServerRig m_rig;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false, m_held = false;
};

TEST_F(LanServerWebSocket, ASearchGetsOneTextAnswerAlsoWhenItCameInFragments) {
    LanWsClient peer;
    ASSERT_TRUE(peer.Connect(m_rig.Port()));
    std::string reply;
    ASSERT_TRUE(peer.Send(kSearch));
    ASSERT_TRUE(peer.Receive(reply));
    EXPECT_EQ(StatusOf(reply), 1) << reply;
    ASSERT_TRUE(peer.Send(kSearch, {17}));
    ASSERT_TRUE(peer.Receive(reply));
    EXPECT_EQ(StatusOf(reply), 1) << reply;
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_SEARCH_ENGINE), 2);

    // A func the WebSocket does not carry, or none known, is not answered: the next
    // search's answer is the next text. (Each is sent once the job has passed the one
    // before: a message while a job runs ends the connection.)
    ASSERT_TRUE(peer.Send("func=nope&nas_uid=x"));
    ASSERT_TRUE(WaitLogged(L"ParseURL failed", 1));
    ASSERT_TRUE(peer.Send("func=auth_1&auth_data=x&file_path=&nas_uid=n&nas_cuid=c&local_user_uid=u"
                          "&share_folder_uid=s&file_time=&file_size=&digest=d&iv=i"));
    ASSERT_TRUE(WaitLogged(L"::Run Error(17)", 2));
    ASSERT_TRUE(peer.Send(kSearch, {5, 5, 5}));
    ASSERT_TRUE(peer.Receive(reply));
    EXPECT_EQ(StatusOf(reply), 1) << reply;
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_1), 0);
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_SEARCH_ENGINE), 3);
}

TEST_F(LanServerWebSocket, AMessageTooLongOrASecondOneDuringTheJobClosesTheConnection) {
    {
        LanWsClient peer;
        ASSERT_TRUE(peer.Connect(m_rig.Port()));
        std::string longest = kSearch;
        longest.resize(8191, 'x');
        ASSERT_TRUE(peer.Send(longest));
        std::string reply;
        ASSERT_TRUE(peer.Receive(reply)) << "8191 bytes are read";
        std::string tooLong = kSearch;
        tooLong.resize(8192, 'x');
        ASSERT_TRUE(peer.Send(tooLong, {4096}));
        EXPECT_TRUE(peer.Closed());
    }
    m_rig.handler = [this](int event, int, void*, int*) {
        if (event == VHTTP_EVENT_SEARCH_ENGINE) {
            std::unique_lock guard(m_lock);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait_for(guard, 30s, [&] { return m_open; });
        }
        return -2;
    };
    LanWsClient peer;
    ASSERT_TRUE(peer.Connect(m_rig.Port()));
    ASSERT_TRUE(peer.Send(kSearch));
    {
        std::unique_lock guard(m_lock);
        ASSERT_TRUE(m_changed.wait_for(guard, 20s, [&] { return m_held; }));
    }
    ASSERT_TRUE(peer.Send(kSearch));
    EXPECT_TRUE(peer.Closed());
}

} // namespace
} // namespace lanserver
