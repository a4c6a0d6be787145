// Connections that end or ask again while their requests are served: a peer that sends its
// next request before it has the answer, peers gone while their jobs run, and a download
// cut off by the controller's cancel of every connection.
#include "LanServerFixture.h"
#include "LanServerRig.h"

#include "TestEnv.h"

#include "Debug.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace lanserver {
namespace {

using namespace std::chrono_literals;

// A complete form for the first step of the handshake. It names nas-uid, sf1 and nas-cuid, which
// the later forms for permission and download repeat.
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

// The request as raw bytes, so that a test decides when each part is written and can put two
// requests into one write. A body of a=1 gives Content-Length: 3; a length that didn't match would
// shift where the server looks for the next request.
std::string Request(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

class LanServerConnection : public LanServerFixture {
protected:
};

TEST_F(LanServerConnection, ARequestSentBeforeTheLastAnswerIsServedOnceAndEndsTheConnection) {
    // The handler holds every auth_1 job at the door until the test opens it; other events pass.
    // It returns -2, with which the handshake still succeeds, as the second client below shows.
    m_rig.handler = [this](int event, int, void*, int*) {
        if (event == VHTTP_EVENT_AUTH_1)
            m_door.Wait();
        return -2;
    };
    LanWsClient peer;
    ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
    ASSERT_TRUE(peer.WriteAll(Request("/func=auth_1", Step1())));
    // The second request may go out only when the first job is known to be in the handler. Sent
    // earlier, the two might reach the server together, which is the next test's case.
    ASSERT_TRUE(m_door.WaitWaiting(1));
    ASSERT_TRUE(peer.WriteAll(Request("/func=check_alive", "a=1")));
    EXPECT_TRUE(peer.Closed()) << "the job still runs, and its connection ends";
    // The connection leaves the table while its job is still held, so the table doesn't wait for
    // jobs.
    EXPECT_TRUE(WaitConnections(0));
    m_door.Open();
    // The job left without a peer still runs to its end once the door is open.
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_AUTH_1, 1));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"Error(17)"));
    // A peer that waits for each answer is served as before.
    LanHttpsClient next(m_rig.Port());
    EXPECT_EQ(StatusOf(next.Post("/func=auth_1", Step1()).body), 1);
    EXPECT_EQ(StatusOf(next.Post("/func=check_alive", "a=1").body), 1);
    // One job from the first peer and one from this client. A third would mean that the early
    // request had started the held job again.
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_1), 2) << "one request, one job";
    EXPECT_FALSE(telvatest::DebugOutputHas(L"Error(8)")) << "no job was queued for it again";
    EXPECT_FALSE(telvatest::DebugOutputHas(L"Run Error(2)")) << "no job ran on a cleared request";
}

TEST_F(LanServerConnection, RequestsSentTogetherEndTheConnectionAndReachTheControllerAtMostOnce) {
    m_rig.SetFile("0123456789");
    std::string sid, folderSid;
    {
        LanHttpsClient client(m_rig.Port());
        // The session is made on a connection of its own, so the permission request below carries
        // valid ids and its fate depends on its timing alone.
        ASSERT_TRUE(client.Authenticate("sf1", sid, folderSid));
    }
    const std::string permission = Request("/func=check_permission", Form({{"nas_uid", "nas-uid"},
                                                                           {"share_folder_uid", "sf1"},
                                                                           {"sid", sid},
                                                                           {"share_folder_sid", folderSid},
                                                                           {"nas_cuid", "nas-cuid"}}));
    // In one write each, so the requests reach the server together; the bytes behind the
    // first may also be only part of a request.
    const std::string handshake =
        Request("/func=auth_1", Step1()) + Request("/func=auth_2", Form({{"auth_data", "a"}, {"iv", "i"}}));
    // Both steps of the handshake; a request answered without a job, followed by one with valid
    // session ids; and a whole first step followed by the mere beginning of another request.
    const std::vector<std::string> cases = {handshake, Request("/func=check_alive", "a=1") + permission,
                                            Request("/func=auth_1", Step1()) + "POST /func=au"};
    for (const std::string& bytes : cases) {
        // The counts run on through the whole test, and Authenticate has already added to them, so
        // each case is measured from its own start.
        const int auth1 = m_rig.Count(VHTTP_EVENT_AUTH_1), auth2 = m_rig.Count(VHTTP_EVENT_AUTH_2);
        LanWsClient peer;
        ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
        ASSERT_TRUE(peer.WriteAll(bytes));
        EXPECT_TRUE(peer.Closed()) << bytes;
        EXPECT_TRUE(WaitConnections(0));
        // Zero or one is allowed, because the connection may be ended before or after the first
        // request is handed on. The second step must not arrive in any case.
        EXPECT_LE(m_rig.Count(VHTTP_EVENT_AUTH_1) - auth1, 1) << bytes;
        EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_2), auth2) << bytes;
    }
    // The server and the first peer's session (on its own connection) are as before.
    LanHttpsClient next(m_rig.Port());
    EXPECT_EQ(StatusOf(next.Post("/func=check_alive", "a=1").body), 1);
    EXPECT_FALSE(telvatest::DebugOutputHas(L"Error(8)"));
}

TEST_F(LanServerConnection, PeersGoneWhileTheirJobsRunLeaveNothingBehind) {
    m_rig.handler = [this](int event, int, void*, int*) {
        if (event == VHTTP_EVENT_AUTH_1)
            m_door.Wait();
        return -2;
    };
    {
        // The peers live in this block, and its end closes all four connections. That may happen
        // only after all four jobs are in the handler, hence the wait as the last step.
        std::vector<std::unique_ptr<LanWsClient>> peers;
        for (int i = 0; i < 4; ++i) {
            peers.push_back(std::make_unique<LanWsClient>());
            ASSERT_TRUE(peers.back()->ConnectTls(m_rig.Port()));
            ASSERT_TRUE(peers.back()->WriteAll(Request("/func=auth_1", Step1())));
        }
        ASSERT_TRUE(m_door.WaitWaiting(4));
    }
    ASSERT_TRUE(WaitConnections(0)) << "the closed connections leave the table";
    // The table is already empty while four jobs still hang at the door, so the cancel finds no
    // connection and must leave the jobs able to finish.
    m_rig.Server()->CancelAllConnection();
    m_door.Open();
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_AUTH_1, 4));
    // The server still serves, and stops with nothing running.
    LanHttpsClient next(m_rig.Port());
    EXPECT_EQ(StatusOf(next.Post("/func=check_alive", "a=1").body), 1);
    // Stopping here makes a job left running show up in this test. TearDown stops the rig again,
    // so a second stop has to do no harm.
    m_rig.Stop();
}

TEST_F(LanServerConnection, CancellingEveryConnectionEndsAStalledDownloadAndFreesItsPlace) {
    // 48 MiB is far more than the socket buffers hold, so a peer that stops reading leaves the
    // server stuck in the middle of sending.
    m_rig.SetFile(std::string(48 << 20, 'z'));
    // The first value is the number of downloads served at one time. With 1, a place that isn't
    // given back shows at once in the next download.
    m_rig.Server()->UpdateSettings(1, 20, 3600);
    LanWsClient peer;
    ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
    std::string reply;
    ASSERT_TRUE(peer.Post("/func=auth_1", Step1(), reply));
    ASSERT_TRUE(peer.Post("/func=auth_2", Form({{"auth_data", "a"}, {"iv", "i"}}), reply));
    const std::string sid = StringOf(reply, "sid"), folderSid = StringOf(reply, "share_folder_sid");
    // The size of 1 in the form doesn't cut the answer short: the peer still draws 256 KiB from it
    // below.
    const std::string body = Form({{"file_path", "a"},
                                   {"nas_uid", "nas-uid"},
                                   {"share_folder_uid", "sf1"},
                                   {"sid", sid},
                                   {"share_folder_sid", folderSid},
                                   {"file_time", "0"},
                                   {"file_size", "1"},
                                   {"offset", "0"},
                                   {"nas_cuid", "nas-cuid"}});
    ASSERT_TRUE(peer.WriteAll(Request("/func=download_file", body)));
    // Reading the first 256 KiB proves that the download is running and holds its place. After
    // that the peer reads nothing more, which is the stall.
    ASSERT_TRUE(peer.Drain(256 * 1024));
    m_rig.Server()->CancelAllConnection();
    EXPECT_TRUE(peer.Closed());
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_DOWNLOAD_END, 1));
    EXPECT_TRUE(WaitConnections(0));
    // The one download place is free again.
    m_rig.SetFile("0123456789");
    LanHttpsClient other(m_rig.Port());
    std::string sid2, folderSid2;
    // A new peer needs its own session before it may ask for the file.
    ASSERT_TRUE(other.Authenticate("sf1", sid2, folderSid2));
    const std::string body2 = Form({{"file_path", "a"},
                                    {"nas_uid", "nas-uid"},
                                    {"share_folder_uid", "sf1"},
                                    {"sid", sid2},
                                    {"share_folder_sid", folderSid2},
                                    {"file_time", "0"},
                                    {"file_size", "10"},
                                    {"offset", "0"},
                                    {"nas_cuid", "nas-cuid"}});
    const HttpReply file = other.Post("/func=download_file", body2);
    // With one place in all, the whole content can come only if the cancelled download gave its
    // place back.
    EXPECT_EQ(file.body, "0123456789");
}

TEST_F(LanServerConnection, ABodyLongerThanAnyRequestIsReadToItsEndAndAnsweredAsFailed) {
    LanWsClient peer;
    ASSERT_TRUE(peer.ConnectTls(m_rig.Port()));
    const std::string piece(64 * 1024, 'x');
    // 64 MiB is exactly 1024 pieces of 64 KiB, so the loop sends precisely the length announced.
    // One byte more would be read as the start of the next request.
    const size_t total = 64u << 20;
    ASSERT_TRUE(peer.WriteAll("POST /func=auth_1 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(total) +
                              "\r\n\r\n"));
    for (size_t sent = 0; sent < total; sent += piece.size())
        ASSERT_TRUE(peer.WriteAll(piece));
    std::string reply;
    ASSERT_TRUE(peer.ReadReply(reply));
    EXPECT_EQ(StatusOf(reply), 0) << reply;
    // The server refuses the body by itself; the controller doesn't hear of it.
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_1), 0);
    // Same connection as before: it can serve again only because the long body was read to its
    // last byte.
    ASSERT_TRUE(peer.Post("/func=check_alive", "a=1", reply));
    EXPECT_EQ(StatusOf(reply), 1);
}

TEST_F(LanServerConnection, ABodyThatStopsComingEndsItsConnectionAfterTheNetworkTimeOut) {
    // Stopped within a body of a given length, and within a chunked body that never ends.
    LanWsClient sized, chunked;
    ASSERT_TRUE(sized.ConnectTls(m_rig.Port()));
    ASSERT_TRUE(chunked.ConnectTls(m_rig.Port()));
    // Announces 100 bytes and sends 11, so the server goes on waiting for the other 89.
    ASSERT_TRUE(sized.WriteAll("POST /func=auth_1 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nauth_data=p"));
    std::string chunks = "POST /func=auth_1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: 1000 means 4096 bytes, and 64 chunks make 256 KiB. The chunk of
    // size 0 that would end the body is never sent.
    for (int i = 0; i < 64; ++i)
        chunks += "1000\r\n" + std::string(4096, 'x') + "\r\n";
    ASSERT_TRUE(chunked.WriteAll(chunks));
    // Both peers have been silent since before this wait, so their time-outs run side by side and
    // the second wait adds little.
    EXPECT_TRUE(sized.Closed(60000));
    EXPECT_TRUE(chunked.Closed(60000));
    EXPECT_TRUE(WaitConnections(0));
    EXPECT_EQ(m_rig.Count(VHTTP_EVENT_AUTH_1), 0);
}

TEST_F(LanServerConnection, ManyOpenConnectionsLeaveRoomForANewPeerAndAQuickStop) {
    // Peers with TLS, half of them within a request, and sockets that never begin TLS.
    std::vector<std::unique_ptr<LanWsClient>> peers;
    for (int i = 0; i < 300; ++i) {
        peers.push_back(std::make_unique<LanWsClient>());
        ASSERT_TRUE(peers.back()->ConnectTls(m_rig.Port())) << i;
        // Every odd peer, 150 in all, sends its headers and then none of the promised body, so its
        // request stays open.
        if (i % 2)
            ASSERT_TRUE(
                peers.back()->WriteAll("POST /func=auth_1 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"));
    }
    std::vector<int> silent;
    for (int i = 0; i < 100; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_rig.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The system completes a TCP connection by itself, so this succeeds without any TLS from
        // the server.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        silent.push_back(fd);
    }
    LanHttpsClient next(m_rig.Port());
    EXPECT_EQ(StatusOf(next.Post("/func=check_alive", "a=1").body), 1);
    const auto before = std::chrono::steady_clock::now();
    m_rig.Stop();
    // All 400 earlier connections are still open here. The stop has to end them itself, for
    // waiting until they time out one by one would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    for (int fd : silent)
        close(fd);
}

} // namespace
} // namespace lanserver
