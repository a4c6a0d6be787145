// A connection whose HTTP answer is still owed: what the peer may send meanwhile (an upgrade,
// a request in the middle of a download, its close), the stop of the server while such a
// connection is being ended, and a keep-alive peer's next request after each kind of answer.
#include "LanServerFixture.h"
#include "LanServerRig.h"

#include "TestEnv.h"

#include "Debug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace lanserver {
namespace {

using namespace std::chrono_literals;

// The first step of the handshake, complete enough to reach the controller, where HoldAuth1 can
// stop it.
std::string Step1() {
    return Form({{"auth_data", "p"},
                 {"file_path", ""},
                 {"local_user_uid", "u"},
                 {"nas_uid", "nas-uid"},
                 {"share_folder_uid", "sf1"},
                 {"file_time", ""},
                 {"file_size", ""},
                 {"digest", "d"},
                 {"iv", "i"},
                 {"nas_cuid", "nas-cuid"}});
}

std::string Request(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Size is only what the peer claims. Tests that want a stall pass 1 against a file of 48 MiB and
// still get a long answer; those that read the whole file pass its true 10 bytes.
std::string Download(const std::string& sid, const std::string& folderSid, const std::string& size) {
    return Form({{"file_path", "a"},
                 {"nas_uid", "nas-uid"},
                 {"share_folder_uid", "sf1"},
                 {"sid", sid},
                 {"share_folder_sid", folderSid},
                 {"file_time", "0"},
                 {"file_size", size},
                 {"offset", "0"},
                 {"nas_cuid", "nas-cuid"}});
}

// A complete WebSocket handshake of version 13, so when the server ends the connection the cause
// is the moment it was sent and not a missing header.
const std::string kUpgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                             "Sec-WebSocket-Protocol: ws-protocol\r\n\r\n";

class LanServerHeld : public LanServerFixture {
protected:
    // Keeps each auth_1 answer owed until m_door opens. TearDown opens the door before it stops
    // the rig, so a test that fails half way doesn't leave jobs blocked.
    void HoldAuth1() {
        m_rig.handler = [this](int event, int, void*, int*) {
            if (event == VHTTP_EVENT_AUTH_1)
                m_door.Wait();
            return -2;
        };
    }
    // Asks on a new connection of its own, so the answer tells whether the server as a whole still
    // works, whatever happened to the peers of the test.
    bool Served() {
        LanHttpsClient next(m_rig.Port());
        return StatusOf(next.Post("/func=check_alive", "a=1").body) == 1;
    }
};

TEST_F(LanServerHeld, AnUpgradeSentWhileAnAnswerIsOwedEndsTheConnection) {
    HoldAuth1();
    LanWsClient peer;
    ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
    ASSERT_TRUE(peer.WriteAll(Request("/func=auth_1", Step1())));
    ASSERT_TRUE(m_door.WaitWaiting(1));
    // The first request's job is at the door and its answer unsent, so a switch to WebSocket now
    // would leave that answer without an HTTP connection to go to.
    ASSERT_TRUE(peer.WriteAll(kUpgrade));
    EXPECT_TRUE(peer.Closed());
    EXPECT_TRUE(WaitConnections(0));
    m_door.Open();
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_AUTH_1, 1));
    EXPECT_TRUE(Served());
    // Served asks only check_alive, so the count of one is the peer's own request, not run a
    // second time.
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_1), 1);
}

TEST_F(LanServerHeld, PeersThatCloseRightAfterAskingTooSoonLeaveNothingBehind) {
    HoldAuth1();
    // Held in the controller, then the next request and the close at once; and two requests
    // in one write with the close behind them.
    for (int i = 0; i < 6; ++i) {
        // The peer is destroyed at the end of each turn, so its close follows directly on the
        // second request.
        auto peer = std::make_unique<LanWsClient>();
        ASSERT_TRUE(peer->ConnectTls(m_rig.Port()));
        ASSERT_TRUE(peer->WriteAll(Request("/func=auth_1", Step1())));
        // The door stays shut through the whole loop and earlier jobs remain at it, so the number
        // to wait for grows from 1 to 6.
        ASSERT_TRUE(m_door.WaitWaiting(i + 1));
        ASSERT_TRUE(peer->WriteAll(Request("/func=check_alive", "a=1")));
    }
    for (int i = 0; i < 20; ++i) {
        LanWsClient peer;
        ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
        // check_alive doesn't stop at the door, so these peers race the server's answer to the
        // first request with their second one and the close.
        ASSERT_TRUE(peer.WriteAll(Request("/func=check_alive", "a=1") + Request("/func=check_alive", "a=1")));
    }
    // All 26 connections must be gone while six jobs are still held. Only after that does the door
    // open, so the jobs finish for peers that no longer exist.
    EXPECT_TRUE(WaitConnections(0));
    m_door.Open();
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_AUTH_1, 6));
    EXPECT_TRUE(Served());
    EXPECT_FALSE(telvatest::DebugOutputHas(L"Error(8)"));
}

TEST_F(LanServerHeld, ARequestInTheMiddleOfADownloadEndsItAndFreesItsPlaceOnce) {
    m_rig.SetFile(std::string(48 << 20, 'z'));
    m_rig.Server()->UpdateSettings(1, 20, 3600);
    std::string sid, folderSid;
    LanWsClient peer;
    {
        ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
        std::string reply;
        ASSERT_TRUE(peer.Post("/func=auth_1", Step1(), reply));
        ASSERT_TRUE(peer.Post("/func=auth_2", Form({{"auth_data", "a"}, {"iv", "i"}}), reply));
        sid = StringOf(reply, "sid");
        folderSid = StringOf(reply, "share_folder_sid");
    }
    ASSERT_TRUE(peer.WriteAll(Request("/func=download_file", Download(sid, folderSid, "1"))));
    // Once 256 KiB have come the download is surely under way, and most of the 48 MiB is still
    // unsent when the next request follows.
    ASSERT_TRUE(peer.Drain(256 * 1024));
    ASSERT_TRUE(peer.WriteAll(Request("/func=check_alive", "a=1")));
    // The peer goes on reading what was sent before the server ended the connection.
    EXPECT_TRUE(peer.Closed(30000));
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_DOWNLOAD_END, 1));
    EXPECT_TRUE(WaitConnections(0));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"Error(17)"));

    // The one place is free: a second peer takes it and stalls, and a third is told busy
    // (the place was given back once, not twice).
    LanHttpsClient second(m_rig.Port());
    std::string sid2, folderSid2;
    // The second peer signs in before the place is taken, so its later refusal can only be about
    // the place and not about its session.
    ASSERT_TRUE(second.Authenticate("sf1", sid2, folderSid2));
    LanWsClient stalled;
    ASSERT_TRUE(stalled.ConnectTls(m_rig.Port()));
    std::string reply;
    ASSERT_TRUE(stalled.Post("/func=auth_1", Step1(), reply));
    ASSERT_TRUE(stalled.Post("/func=auth_2", Form({{"auth_data", "a"}, {"iv", "i"}}), reply));
    ASSERT_TRUE(stalled.WriteAll(Request("/func=download_file",
                                         Download(StringOf(reply, "sid"), StringOf(reply, "share_folder_sid"), "1"))));
    ASSERT_TRUE(stalled.Drain(256 * 1024));
    // The place has one holder, the stalled peer. Had the first download given it back twice,
    // there would be two places and this request would receive the file instead of an empty
    // answer.
    const HttpReply busy = second.Post("/func=download_file", Download(sid2, folderSid2, "1"));
    EXPECT_EQ(busy.code, 200);
    EXPECT_EQ(busy.contentLength, 0) << "busy: the place is taken";
    m_rig.Server()->CancelAllConnection();
    EXPECT_TRUE(stalled.Closed());
    // The events are counted over the whole test: one end for the first download and one for the
    // stalled one.
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_DOWNLOAD_END, 2));
    // The cancel ended the second peer's connection and its session too.
    m_rig.SetFile("0123456789");
    // Authenticating again also replaces both ids, and the download that follows must use the new
    // ones.
    ASSERT_TRUE(second.Authenticate("sf1", sid2, folderSid2));
    EXPECT_EQ(second.Post("/func=download_file", Download(sid2, folderSid2, "10")).body, "0123456789");
}

TEST_F(LanServerHeld, AStopWhileAConnectionIsBeingEndedReturnsSoon) {
    for (int i = 0; i < 4; ++i) {
        // SetUp has already started the server for the first round. Later rounds need a fresh
        // start, since each round ends with a stop.
        if (i > 0) {
            m_rig.Stop();
            ASSERT_TRUE(m_rig.Start(Home()));
        }
        // Each round has its own door, because the one from the round before has been opened and
        // would hold nothing.
        Door door;
        m_rig.handler = [&door](int event, int, void*, int*) {
            if (event == VHTTP_EVENT_AUTH_1)
                door.Wait();
            return -2;
        };
        LanWsClient peer;
        ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
        ASSERT_TRUE(peer.WriteAll(Request("/func=auth_1", Step1())));
        ASSERT_TRUE(door.WaitWaiting(1));
        // The debug text grows from round to round. Searching from this position keeps an
        // Error(17) of an earlier round from ending the wait too soon.
        const size_t seen = telvatest::DebugOutputText().size();
        ASSERT_TRUE(peer.WriteAll(Request("/func=check_alive", "a=1")));
        // Waits about two seconds at most for the sign that the server has begun to end the
        // connection, and goes on without failing if it doesn't come.
        for (int w = 0; w < 2000 && telvatest::DebugOutputText().find(L"Error(17)", seen) == std::wstring::npos; ++w)
            std::this_thread::sleep_for(1ms);
        // Opened right before the stop, so that the job's finish, the ending of the connection and
        // the stop all fall together. Left shut, the door would keep the job and the stop waiting.
        door.Open();
        const auto before = std::chrono::steady_clock::now();
        m_rig.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        // The handler refers to this round's door, which is about to be destroyed, so it must not
        // stay set for the next start.
        m_rig.handler = nullptr;
    }
}

// After each kind of whole answer, the same connection serves the peer's next request.
TEST_F(LanServerHeld, AKeepAlivePeerIsServedAfterEveryKindOfAnswer) {
    m_rig.SetFile("0123456789");
    std::string sid, folderSid;
    {
        LanHttpsClient client(m_rig.Port());
        ASSERT_TRUE(client.Authenticate("sf1", sid, folderSid));
    }
    struct Case {
        const char* name;
        std::string request;
        // Runs between connecting and asking, to change the settings for the two busy cases. Where
        // it is null the settings stay as they are.
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"check_alive", Request("/func=check_alive", "a=1"), nullptr},
        {"a job's answer", Request("/func=auth_1", Step1()), nullptr},
        {"a job's failure", Request("/func=check_permission", "x=1"), nullptr},
        {"a body too long", Request("/func=auth_1", std::string(9000, 'x')), nullptr},
        {"no body (406)", "POST /func=auth_1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", nullptr},
        {"no func (404)", Request("/func=nothing", "a=1"), nullptr},
        {"a download", Request("/func=download_file", Download(sid, folderSid, "10")), nullptr},
        {"a refused download", Request("/func=download_file", Download("forged", folderSid, "10")), nullptr},
        {"a busy download", Request("/func=download_file", Download(sid, folderSid, "10")),
         [this] { m_rig.Server()->UpdateSettings(0, 20, 3600); }},
        {"a busy handshake", Request("/func=auth_1", Step1()),
         [this] { m_rig.Server()->UpdateSettings(1, 0, 3600); }},
    };
    for (const Case& c : cases) {
        // One download place and room for handshakes, whatever the case before has set. The busy
        // cases then lower one of the two to 0.
        m_rig.Server()->UpdateSettings(1, 20, 3600);
        LanWsClient peer;
        ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
        if (c.before)
            c.before();
        std::string reply;
        ASSERT_TRUE(peer.WriteAll(c.request)) << c.name;
        EXPECT_TRUE(peer.ReadReply(reply)) << c.name;
        // The limits are put back before the next requests, so the busy settings touch only the
        // answer under test.
        m_rig.Server()->UpdateSettings(1, 20, 3600);
        EXPECT_TRUE(peer.Post("/func=check_alive", "a=1", reply)) << c.name;
        EXPECT_EQ(StatusOf(reply), 1) << c.name;
        // Asked twice on purpose: bytes left over from the first answer, or a state not reset
        // after it, might show only at the second.
        EXPECT_TRUE(peer.Post("/func=check_alive", "a=1", reply)) << c.name;
        EXPECT_EQ(StatusOf(reply), 1) << c.name;
    }
    // Each peer here read its answer before asking again, so no connection may have been ended for
    // asking too soon.
    EXPECT_FALSE(telvatest::DebugOutputHas(L"Error(17)"));
}

} // namespace
} // namespace lanserver
