// The server's answers over HTTPS as a peer meets them: the requests answered at once, the
// refusals of the request line and body, the pause, TLS alone and the filter of peers.
#include "LanServerRig.h"

#include "TestEnv.h"

#include "Debug.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace lanserver {
namespace {

// Runs one server per test on the rig, at log level 3 with the debug output captured, and tears it
// down in the reverse order. The rig stops before the library is uninitialized, and the count of
// off-thread calls is read in between, so calls made during the stop count too.
class LanServerHttp : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
        ASSERT_TRUE(m_rig.Start(Home()));
    }
    void TearDown() override {
        m_rig.Stop();
        // The peer address is static, so a value left by one test would reach the next. Resetting
        // it here also covers a test that ended early.
        CWebSocketServer::SetPeerAddressForTests("");
        EXPECT_EQ(CWebSocketServer::OffThreadCalls(), 0);
        VHttpServerUninitialize();
        TelvaTest::TearDown();
    }
    // The curl tool's answer: the status line's code, the headers and the body.
    std::string CurlTool(const std::string& args) {
        // -k accepts the server's self-made certificate and -i puts the headers in front of the
        // body. The arguments reach the shell as they stand, so a caller quotes whatever the shell
        // would interpret.
        const std::string command = "curl -sk -i --http1.1 --max-time 20 " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
                out.append(buffer, n);
            pclose(p);
        }
        return out;
    }
    std::string Url(const std::string& path, const char* scheme = "https") {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_rig.Port()) + path;
    }

    LanServerRig m_rig;
};

TEST_F(LanServerHttp, CheckAliveIsAnsweredAtOnceAsJsonOfItsExactLength) {
    std::string out = CurlTool("-d sid=x " + Url("/func=check_alive"));
    // Header names have no fixed case, so the answer is lowered before the search. The body is
    // lowered with it but keeps its size, which the content-length check relies on.
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(out.rfind("http/1.1 200", 0), 0u) << out;
    EXPECT_NE(out.find("content-type: application/json"), std::string::npos) << out;
    const size_t body = out.find("\r\n\r\n") + 4;
    const std::string json = out.substr(body);
    EXPECT_EQ(StatusOf(json), 1) << json;
    EXPECT_NE(out.find("content-length: " + std::to_string(json.size()) + "\r\n"), std::string::npos) << out;
    EXPECT_TRUE(m_rig.Events().empty()) << "check_alive asks no controller";
}

TEST_F(LanServerHttp, TheRequestLineAndBodyAreRefusedWithTheirCodes) {
    LanHttpsClient client(m_rig.Port());
    EXPECT_EQ(client.Get("/func=check_alive").code, 501) << "only POST";
    EXPECT_EQ(client.Post("/func=nope", "a=b").code, 404);
    EXPECT_EQ(client.Post("/func=search_engine", "nas_uid=x").code, 404) << "the search is WebSocket only";
    EXPECT_EQ(client.Post("/func=auth_1", "").code, 406) << "no body";
    // The connection still serves after each refusal.
    const HttpReply alive = client.Post("/func=check_alive", "sid=1");
    EXPECT_EQ(alive.code, 200);
    EXPECT_EQ(StatusOf(alive.body), 1);
}

TEST_F(LanServerHttp, APausedServerAnswers503AndTakesRequestsAgainWhenResumed) {
    // The pause comes before the client connects, so the 503 also shows that a paused server still
    // completes TLS with a new peer.
    m_rig.Server()->Pause(1);
    LanHttpsClient client(m_rig.Port());
    EXPECT_EQ(client.Post("/func=check_alive", "sid=1").code, 503);
    m_rig.Server()->Pause(0);
    EXPECT_EQ(client.Post("/func=check_alive", "sid=1").code, 200);
}

TEST_F(LanServerHttp, PlainHttpGetsNoAnswerOnTheTlsPort) {
    LanHttpsClient plain(m_rig.Port(), false);
    // Code 0 means that no HTTP answer came at all.
    EXPECT_EQ(plain.Post("/func=check_alive", "sid=1", 5000).code, 0);
    LanHttpsClient tls(m_rig.Port());
    EXPECT_EQ(tls.Post("/func=check_alive", "sid=1").code, 200) << "the server still serves";
}

TEST_F(LanServerHttp, APeerOutsideTheLanIsRefusedBeforeTls) {
    for (const char* address : {"8.8.8.8", "169.254.1.2", "172.32.0.1", "2001:db8::1"}) {
        CWebSocketServer::SetPeerAddressForTests(address);
        LanHttpsClient client(m_rig.Port());
        EXPECT_EQ(client.Post("/func=check_alive", "sid=1", 5000).code, 0) << address;
    }
    for (const char* address :
         {"10.1.2.3", "172.16.0.1", "172.31.255.1", "192.168.1.9", "127.0.0.2", "::ffff:192.168.0.4"}) {
        CWebSocketServer::SetPeerAddressForTests(address);
        LanHttpsClient client(m_rig.Port());
        EXPECT_EQ(client.Post("/func=check_alive", "sid=1").code, 200) << address;
    }
}

} // namespace
} // namespace lanserver
