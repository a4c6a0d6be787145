// The server's limits as peers meet them: running downloads, authenticated peers (with
// the controller told through event 22), the job queue, and the keep-alive setting.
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

// Drives the server to its limits with real peers, some of them on threads while m_door holds
// their requests inside the controller. A test opens the door before it joins the threads, since a
// held request ends no other way. EndPeers joins what a test left in m_threads, because destroying
// a joinable std::thread ends the program.
class LanServerLimits : public LanServerFixture {
protected:
    void EndPeers() override {
        for (auto& t : m_threads)
            t.join();
    }
    static std::string Download(const std::string& sid, const std::string& folderSid) {
        return Form({{"file_path", "a.txt"},
                     {"nas_uid", "nas-uid"},
                     {"share_folder_uid", "sf1"},
                     {"sid", sid},
                     {"share_folder_sid", folderSid},
                     {"file_time", "0"},
                     {"file_size", "10"},
                     {"offset", "0"},
                     {"nas_cuid", "nas-cuid"}});
    }
    // Carries the same fields as a download request except the offset.
    static std::string Check(const std::string& sid, const std::string& folderSid) {
        return Form({{"file_path", "a.txt"},
                     {"nas_uid", "nas-uid"},
                     {"share_folder_uid", "sf1"},
                     {"sid", sid},
                     {"share_folder_sid", folderSid},
                     {"file_time", "0"},
                     {"file_size", "10"},
                     {"nas_cuid", "nas-cuid"}});
    }
    // A peer with a session, on a connection of its own.
    struct Peer {
        // Owned through a pointer so that a Peer can move into a vector, and so that reset() can
        // end one peer's connection while the others stay open.
        std::unique_ptr<LanHttpsClient> client;
        std::string sid, folderSid;
    };
    Peer NewPeer(const std::string& user) {
        Peer p{std::make_unique<LanHttpsClient>(m_rig.Port()), "", ""};
        // EXPECT is used because ASSERT can't return from a function that gives a value. After a
        // failure the ids may be empty, and the test goes on.
        EXPECT_TRUE(p.client->Authenticate("sf1", p.sid, p.folderSid, user)) << user;
        return p;
    }
    // Counts the busy-status events that carry one status: 4 when the server becomes full, 1 when
    // it has room again.
    int Events22(int status) {
        int n = 0;
        for (const Event& e : m_rig.Events())
            n += e.event == VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS && e.status == status ? 1 : 0;
        return n;
    }

    std::vector<std::thread> m_threads;
};

TEST_F(LanServerLimits, TwoRunningDownloadsHoldTheOtherFileRequestsBusy) {
    // Downloads stop at the door just as they begin, which keeps their places taken for as long as
    // the test needs. Other events pass straight through, so signing in still works.
    m_rig.handler = [this](int event, int, void*, int*) {
        if (event == VHTTP_EVENT_DOWNLOAD_BEGIN)
            m_door.Wait();
        return -2;
    };
    // The three sessions are made before a download starts, so a busy answer later can't come from
    // the sign-in.
    std::vector<Peer> peers;
    for (const char* user : {"a", "b", "c"})
        peers.push_back(NewPeer(user));
    HttpReply running[2];
    // Each thread writes to its own slot of running. The index is captured by value because the
    // loop goes on changing it.
    for (int i = 0; i < 2; ++i)
        m_threads.emplace_back([&, i] {
            running[i] =
                peers[i].client->Post("/func=download_file", Download(peers[i].sid, peers[i].folderSid));
        });
    // Both downloads must have reached the controller before the third peer asks, or the third
    // could take one of the two places.
    ASSERT_TRUE(m_door.WaitWaiting(2));

    Peer& third = peers[2];
    // A busy download is told by code 200 with a length of 0, while the two requests after it
    // report busy as status 4 in their JSON.
    const HttpReply file = third.client->Post("/func=download_file", Download(third.sid, third.folderSid));
    EXPECT_EQ(file.code, 200);
    EXPECT_EQ(file.contentLength, 0) << "busy: an empty answer";
    EXPECT_EQ(StatusOf(third.client
                           ->Post("/func=check_permission", Form({{"nas_uid", "nas-uid"},
                                                                  {"share_folder_uid", "sf1"},
                                                                  {"sid", third.sid},
                                                                  {"share_folder_sid", third.folderSid},
                                                                  {"nas_cuid", "nas-cuid"}}))
                           .body),
              4);
    EXPECT_EQ(
        StatusOf(third.client->Post("/func=check_file_present", Check(third.sid, third.folderSid)).body), 4);

    // The door opens before the joins, which would otherwise wait forever for the held downloads.
    m_door.Open();
    for (auto& t : m_threads)
        t.join();
    // Emptied so that EndPeers doesn't join these threads again, since joining a finished
    // std::thread a second time throws.
    m_threads.clear();
    // Counted before the third peer tries again below, as that download raises the number to 3.
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_DOWNLOAD_BEGIN), 2) << "the third took no place";
    for (const HttpReply& r : running)
        EXPECT_EQ(r.body, "0123456789");
    EXPECT_EQ(third.client->Post("/func=download_file", Download(third.sid, third.folderSid)).body,
              "0123456789")
        << "the places are free again";
}

TEST_F(LanServerLimits, TheTwentiethSessionMakesTheServerBusyUntilOneCloses) {
    // The vector keeps the clients alive, and with them their connections. A peer that went out of
    // scope would give its place back.
    std::vector<Peer> peers;
    for (int i = 0; i < 19; ++i)
        peers.push_back(NewPeer("user-" + std::to_string(i)));
    // Nineteen sessions, user-0 to user-18, are still below the limit and report nothing.
    EXPECT_EQ(Events22(4), 0);
    peers.push_back(NewPeer("user-19"));
    // The event may arrive after the peer has its answer, so the test waits for it before it
    // counts.
    ASSERT_TRUE(m_rig.WaitEvent(VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS, 1));
    EXPECT_EQ(Events22(4), 1);

    LanHttpsClient late(m_rig.Port());
    std::string sid, folderSid;
    EXPECT_FALSE(late.Authenticate("sf1", sid, folderSid, "user-20"));
    // Authenticate tells only that it failed, so the first step is sent once more by hand to see
    // the status.
    const HttpReply refused = late.Post("/func=auth_1", Form({{"auth_data", "p"},
                                                              {"file_path", ""},
                                                              {"local_user_uid", "user-20"},
                                                              {"nas_uid", "nas-uid"},
                                                              {"share_folder_uid", "sf1"},
                                                              {"file_time", ""},
                                                              {"file_size", ""},
                                                              {"digest", "d"},
                                                              {"iv", "i"},
                                                              {"nas_cuid", "nas-cuid"}}));
    EXPECT_EQ(StatusOf(refused.body), 4);
    // The twenty accepted peers asked the controller once each, so either refused attempt would
    // have made this 21 or more.
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_1), 20) << "refused before the controller";

    // Closing user-19's connection is enough to free its place, with no request to sign out. The
    // second event is the one that reports room.
    peers.back().client.reset();
    ASSERT_TRUE(m_rig.WaitEvent(VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS, 2));
    EXPECT_EQ(Events22(1), 1) << "room again";
    EXPECT_TRUE(late.Authenticate("sf1", sid, folderSid, "user-20"));
}

TEST_F(LanServerLimits, AFullQueueAnswersBusyAtOnce) {
    // The first auth step is held in the controller, so each such request keeps a worker occupied
    // until the door opens.
    m_rig.handler = [this](int event, int, void*, int*) {
        if (event == VHTTP_EVENT_AUTH_1)
            m_door.Wait();
        return -2;
    };
    const std::string step = Form({{"auth_data", "p"},
                                   {"file_path", ""},
                                   {"local_user_uid", "u"},
                                   {"nas_uid", "nas-uid"},
                                   {"share_folder_uid", "sf1"},
                                   {"file_time", ""},
                                   {"file_size", ""},
                                   {"digest", "d"},
                                   {"iv", "i"},
                                   {"nas_cuid", "nas-cuid"}});
    // Sized before the threads start, because they write to their slots by reference and growing
    // the vector would move them.
    std::vector<HttpReply> held(15);
    for (int i = 0; i < 10; ++i)
        m_threads.emplace_back([&, i] { held[i] = LanHttpsClient(m_rig.Port()).Post("/func=auth_1", step); });
    // The first ten must be inside the workers before five more are sent, so that the number
    // waiting is exactly 5. Ten running and five waiting make 15, and the sixteenth request finds
    // no place.
    ASSERT_TRUE(m_door.WaitWaiting(10)) << "ten workers run";
    // Five more wait in the queue.
    for (int i = 10; i < 15; ++i)
        m_threads.emplace_back([&, i] { held[i] = LanHttpsClient(m_rig.Port()).Post("/func=auth_1", step); });
    // The loop gives up after 20 seconds, and the assert after it then reports the wrong count
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (m_rig.Server()->WaitingJobs() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(m_rig.Server()->WaitingJobs(), 5);
    // The door is still shut, so an answer within this time can't come from a worker that became
    // free.
    const auto before = std::chrono::steady_clock::now();
    const HttpReply busy = LanHttpsClient(m_rig.Port()).Post("/func=auth_1", step);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "no wait for a place";
    EXPECT_EQ(StatusOf(busy.body), 4);
    EXPECT_TRUE(telvatest::DebugOutputHas(L"Error(8)"));
    m_door.Open();
    for (auto& t : m_threads)
        t.join();
    m_threads.clear();
    int served = 0;
    for (const HttpReply& r : held)
        served += StatusOf(r.body) == 1 ? 1 : 0;
    EXPECT_EQ(served, 15) << "the running and waiting ones were all answered";
}

TEST_F(LanServerLimits, APauseDropsTheWaitingJobsAndTheirConnections) {
    m_rig.handler = [this](int event, int, void*, int*) {
        if (event == VHTTP_EVENT_AUTH_1)
            m_door.Wait();
        return -2;
    };
    const std::string step = Form({{"auth_data", "p"},
                                   {"file_path", ""},
                                   {"local_user_uid", "u"},
                                   {"nas_uid", "nas-uid"},
                                   {"share_folder_uid", "sf1"},
                                   {"file_time", ""},
                                   {"file_size", ""},
                                   {"digest", "d"},
                                   {"iv", "i"},
                                   {"nas_cuid", "nas-cuid"}});
    std::vector<HttpReply> replies(15);
    for (int i = 0; i < 10; ++i)
        m_threads.emplace_back(
            [&, i] { replies[i] = LanHttpsClient(m_rig.Port()).Post("/func=auth_1", step, 8000); });
    ASSERT_TRUE(m_door.WaitWaiting(10));
    for (int i = 10; i < 15; ++i)
        m_threads.emplace_back(
            [&, i] { replies[i] = LanHttpsClient(m_rig.Port()).Post("/func=auth_1", step, 8000); });
    // This one deadline also bounds the wait for the queue to empty further down, so the two loops
    // share the 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (m_rig.Server()->WaitingJobs() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(m_rig.Server()->WaitingJobs(), 5);
    // The pause gets its own thread because it may have to wait for workers that are held at the
    // door, and this thread is the one that opens it.
    std::thread pause([this] { m_rig.Server()->Pause(1); });
    // The door stays shut until the queue is empty. If it opened sooner, a freed worker could take
    // a waiting job to the controller and the count of 10 would not hold.
    while (m_rig.Server()->WaitingJobs() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    m_door.Open();
    pause.join();
    for (auto& t : m_threads)
        t.join();
    m_threads.clear();
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_1), 10) << "the waiting ones never reached the controller";
    // This covers the ten held requests as well: their controller calls finish once the door
    // opens, but the peers get no answer.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(replies[i].code, 0) << i << ": a paused server answers nothing more";
    EXPECT_TRUE(telvatest::DebugOutputHas(L"OnJobCancel"));
}

TEST_F(LanServerLimits, ANewKeepAliveTimeReachesTheOpenConnectionsOnly) {
    LanHttpsClient a(m_rig.Port()), b(m_rig.Port());
    // The two requests make sure that both connections are open before the setting changes.
    ASSERT_EQ(a.Post("/func=check_alive", "sid=1").code, 200);
    ASSERT_EQ(b.Post("/func=check_alive", "sid=1").code, 200);
    CWebSocketServer* server = m_rig.Server();
    // The two calls differ just in the last argument. This one repeats the time in force, so the
    // counter must stay at 0.
    server->UpdateSettings(2, 20, 3600);
    EXPECT_EQ(server->KeepAliveUpdates(), 0) << "an unchanged time touches nothing";
    server->UpdateSettings(2, 20, 60);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The new time is applied to the connections after the call may have returned, so the counter
    // is polled. It must end at exactly 2, one for each open client.
    while (server->KeepAliveUpdates() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->KeepAliveUpdates(), 2);
}

} // namespace
} // namespace lanserver
