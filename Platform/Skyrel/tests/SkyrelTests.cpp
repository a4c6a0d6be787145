// The relay library as the program relies on it: connect answers by device and token, a
// tunnel on 127.0.0.1 forwards to the device's service (the NAS emulator), state changes
// come on the library's own thread, and the cloud information gathers the account
// service's replies.
#include "SkyrelP2P.h"

#include "JsonText.h"
#include "NasEmulator.h"
#include "RelaySettings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using telvatest::NasEmulator;
using telvatest::RelaySettings;

// One HTTP/1.0 GET to 127.0.0.1:port; the whole answer, empty when nothing answered.
std::string HttpGet(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

// Records the state changes and the threads they came on.
struct StateLog {
    std::mutex lock;
    std::vector<int> states;
    std::vector<std::thread::id> threads;
    static void Callback(int state, void* context) {
        auto* log = static_cast<StateLog*>(context);
        std::lock_guard guard(log->lock);
        log->states.push_back(state);
        log->threads.push_back(std::this_thread::get_id());
    }
    bool WaitFor(int state) {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard guard(lock);
                for (int s : states)
                    if (s == state)
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    int Count(int state) {
        std::lock_guard guard(lock);
        return static_cast<int>(std::count(states.begin(), states.end(), state));
    }
};

class SkyrelTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        telvatest::NasOptions options;
        options.config = R"({"account": {"tokens": {"tok-1": {}},
            "devices": [{"device_id": "D-1", "device_name": "nas1",
                         "network": [{"type": "skyrel", "skyrel_id": "D-1"}, {"type": "skyrel_p2p"}]}]}})";
        ASSERT_TRUE(nas.Start(ScratchFolder("nas"), options)) << nas.Error();
        settings = std::make_unique<RelaySettings>(Home());
        Json::Value ports;
        ports["5000"] = nas.HttpPort();
        Json::Value& device = settings->AddDevice("D-1", 2, ports);
        device["tokens"].append("tok-1");
        device["refused_tokens"].append("tok-old");
        settings->Root()["account_host"] = "127.0.0.1:" + std::to_string(nas.HttpsPort());
        settings->Root()["ca_file"] = nas.Certificates().caFile;
        settings->Write();
    }
    void TearDown() override {
        for (void* s : sessions)
            Skyrel_p2p_close(s);
        settings.reset();
        nas.Stop();
        TelvaTest::TearDown();
    }
    void* Session() {
        sessions.push_back(Skyrel_p2p_create_session());
        return sessions.back();
    }

    NasEmulator nas;
    std::unique_ptr<RelaySettings> settings;
    std::vector<void*> sessions;
};

TEST_F(SkyrelTest, ConnectAnswersByDeviceAndToken) {
    struct Case {
        const char* device;
        const char* token;
        int result;
    } cases[] = {
        {"D-unknown", "tok-1", -2}, {"D-1", "", -1},     {"D-1", "tok-old", -1},
        {"D-1", "tok-other", -1},   {"D-1", "tok-1", 0},
    };
    for (const Case& c : cases) {
        void* s = Session();
        EXPECT_EQ(Skyrel_p2p_connect(s, c.device, c.token), c.result) << c.device << " " << c.token;
        EXPECT_EQ(Skyrel_p2p_get_connection_mode(s), c.result == 0 ? 2 : -1) << c.device << " " << c.token;
    }
    EXPECT_EQ(Skyrel_p2p_connect(sessions.back(), "D-1", "tok-1"), -3) << "already connected";
    EXPECT_EQ(Skyrel_p2p_start_tunnel(sessions.front(), 0, 5000), -4) << "not connected";
}

TEST_F(SkyrelTest, TunnelForwardsEachConnectionToTheDeviceService) {
    void* s = Session();
    ASSERT_EQ(Skyrel_p2p_connect(s, "D-1", "tok-1"), 0);
    const int port = Skyrel_p2p_start_tunnel(s, 0, 5000);
    ASSERT_GT(port, 0);
    ASSERT_NE(port, nas.HttpPort());
    for (const char* path : {"/tunnel-probe-1", "/tunnel-probe-2"})
        EXPECT_EQ(HttpGet(port, path).rfind("HTTP/1.", 0), 0u) << path;
    int reached = 0;
    for (const auto& entry : nas.Journal("http"))
        reached += entry.path.rfind("/tunnel-probe-", 0) == 0;
    EXPECT_EQ(reached, 2);
    std::unique_ptr<SkyrelConnectionStats, decltype(&Skyrel_p2p_free_connection_stats)> stats(
        Skyrel_p2p_get_connection_stats(s), &Skyrel_p2p_free_connection_stats);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->connections, 2);
    EXPECT_GT(stats->bytesToDevice, 0);
    EXPECT_GT(stats->bytesFromDevice, 0);

    Skyrel_p2p_close(s);
    sessions.clear();
    EXPECT_EQ(HttpGet(port, "/after-close"), "") << "the tunnel ends with its session";
}

TEST_F(SkyrelTest, ScriptedAnswersComeOnceEachInTurn) {
    settings->Device(0)["connect_results"].append(-7);
    settings->Device(0)["tunnel_results"].append(0);
    settings->Write();
    void* s = Session();
    EXPECT_EQ(Skyrel_p2p_connect(s, "D-1", "tok-1"), -7);
    EXPECT_EQ(Skyrel_p2p_connect(s, "D-1", "tok-1"), 0);
    EXPECT_EQ(Skyrel_p2p_start_tunnel(s, 0, 5000), 0);
    EXPECT_GT(Skyrel_p2p_start_tunnel(s, 0, 5000), 0);
}

TEST_F(SkyrelTest, BrokenDeviceAndRefusedTokenAreReportedOnTheLibraryThread) {
    StateLog failed, refused;
    void* a = Session();
    void* b = Session();
    Skyrel_p2p_set_state_change_callback(a, &StateLog::Callback, &failed);
    Skyrel_p2p_set_state_change_callback(b, &StateLog::Callback, &refused);
    ASSERT_EQ(Skyrel_p2p_connect(a, "D-1", "tok-1"), 0);
    const int port = Skyrel_p2p_start_tunnel(a, 0, 5000);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(failed.WaitFor(SKYREL_STATE_CONNECTED));

    settings->Device(0)["broken"] = true;
    settings->Write();
    ASSERT_TRUE(failed.WaitFor(SKYREL_STATE_FAILED));
    EXPECT_EQ(failed.states.front(), SKYREL_STATE_NEW);
    for (std::thread::id id : failed.threads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(HttpGet(port, "/after-failure"), "") << "a failed tunnel forwards nothing";
    EXPECT_EQ(Skyrel_p2p_get_connection_mode(a), -1);

    settings->Device(0)["broken"] = false;
    settings->Write();
    ASSERT_EQ(Skyrel_p2p_connect(b, "D-1", "tok-1"), 0);
    ASSERT_TRUE(refused.WaitFor(SKYREL_STATE_CONNECTED));
    settings->Device(0)["refused_tokens"].append("tok-1");
    settings->Write();
    ASSERT_TRUE(refused.WaitFor(SKYREL_STATE_AUTH_ERROR));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(refused.Count(SKYREL_STATE_AUTH_ERROR), 1) << "told once";
    EXPECT_EQ(failed.Count(SKYREL_STATE_FAILED), 1);
}

TEST_F(SkyrelTest, CloudInfoGathersTheDeviceRecordAndItsNetwork) {
    settings->Root()["public_ip"] = "203.0.113.9";
    settings->Write();
    char* text = Skyrel_p2p_get_cloud_info("nas1", "tok-1");
    ASSERT_NE(text, nullptr);
    Json::Value root;
    ASSERT_TRUE(telvatest::ParseJson(text, root)) << text;
    Skyrel_p2p_free_cloud_info(text);
    EXPECT_EQ(root["device"]["status_code"].asInt(), 200);
    EXPECT_NE(root["device"]["data"].asString().find("\"D-1\""), std::string::npos);
    EXPECT_EQ(root["network"]["status_code"].asInt(), 200);
    EXPECT_NE(root["network"]["data"].asString().find("skyrel_p2p"), std::string::npos);
    EXPECT_NE(root["geo_info"]["data"].asString().find("203.0.113.9"), std::string::npos);

    // A token the service refuses: the device part carries its answer, no network part.
    text = Skyrel_p2p_get_cloud_info("nas1", "tok-unknown");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(telvatest::ParseJson(text, root));
    Skyrel_p2p_free_cloud_info(text);
    EXPECT_EQ(root["device"]["status_code"].asInt(), 401);
    EXPECT_FALSE(root.isMember("network"));

    settings->Root()["account_host"] = "127.0.0.1:1";
    settings->Write();
    EXPECT_EQ(Skyrel_p2p_get_cloud_info("nas1", "tok-1"), nullptr) << "no service answered";
}

} // namespace
