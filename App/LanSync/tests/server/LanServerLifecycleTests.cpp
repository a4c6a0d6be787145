// The server's life: the ports it tries, the arguments it refuses, the log levels, the key
// pair it makes, a pause with a download running, and a stop with a peer that stalls.
#include "LanServerRig.h"

#include "TestEnv.h"

#include "Debug.h"
#include "PathMap.h"
#include "Text.h"
#include "VHttpServerLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace lanserver {
namespace {

using namespace std::chrono_literals;

// Counts the matches in the debug output captured since it was last cleared. The search moves on
// by one character, so overlapping matches count too: "aa" is found twice in "aaa".
int Occurrences(const std::wstring& text) {
    const std::wstring log = telvatest::DebugOutputText();
    int n = 0;
    for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// Reads the bytes untranslated. A file that can't be opened gives an empty string, just as an
// empty file does.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Prepares the capture and the certificate paths but starts nothing, because the tests differ in
// log level and start arguments. A test initializes the library itself and stops its server before
// TearDown uninitializes the library.
class LanServerLifecycle : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        m_cert = Home() + "/Cert/cert.pem";
        m_key = Home() + "/Cert/key.pem";
    }
    void TearDown() override {
        EXPECT_EQ(CWebSocketServer::OffThreadCalls(), 0);
        VHttpServerUninitialize();
        TelvaTest::TearDown();
    }
    std::string m_cert, m_key;
};

TEST_F(LanServerLifecycle, TheServerTriesTenPortsFromTheOneAsked) {
    VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
    ASSERT_TRUE(VHttpServerPrepareCertificate(m_cert.c_str(), m_key.c_str()));
    // The test reckons with ports base to base + 10, so a run of twelve covers them with one to
    // spare.
    const int base = lanserver::FreeRun(12);
    ASSERT_NE(base, 0);
    {
        std::vector<std::unique_ptr<PortHolder>> held;
        // With base to base + 2 taken, three attempts fail and the fourth gets base + 3, hence
        // three error lines below.
        for (int p = base; p < base + 3; ++p)
            held.push_back(std::make_unique<PortHolder>(p));
        WORD port = static_cast<WORD>(base);
        CHttpServer* server = nullptr;
        ASSERT_EQ(
            VHttpServerStart(&port, 0, 5, 10, m_cert.c_str(), m_key.c_str(), 0, nullptr, nullptr, &server),
            0);
        EXPECT_EQ(port, base + 3) << "the caller learns the port in use";
        EXPECT_EQ(static_cast<CWebSocketServer*>(server)->GetPort(), base + 3);
        EXPECT_EQ(Occurrences(L"CWebSocketServer::Start Error(1)"), 3);
        // The server must let go of base + 3 here, since the second half of the test holds that
        // port itself.
        EXPECT_EQ(VHttpServerStop(server), 0);
    }
    // Without this the three lines from above would be counted again, giving 13 in place of 10.
    win32test::ClearDebugOutput();
    std::vector<std::unique_ptr<PortHolder>> held;
    // Ten ports are held and base + 10 is left alone, so an eleventh attempt could succeed. The
    // failure below therefore shows that the search ends after ten.
    for (int p = base; p < base + 10; ++p)
        held.push_back(std::make_unique<PortHolder>(p));
    WORD port = static_cast<WORD>(base);
    CHttpServer* server = nullptr;
    EXPECT_EQ(VHttpServerStart(&port, 0, 5, 10, m_cert.c_str(), m_key.c_str(), 0, nullptr, nullptr, &server),
              -1);
    // After a failed start the port has moved one past the last one tried, so a caller can't take
    // it for a port in use.
    EXPECT_EQ(port, base + 10);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(Occurrences(L"CWebSocketServer::Start Error(1)"), 10);
    for (int p = base; p < base + 10; ++p)
        EXPECT_TRUE(
            telvatest::DebugOutputHas(L"CWebSocketServer::Start Error(1)(" + std::to_wstring(p) + L")"));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"CWebSocketServer::Start Error(3)"));
}

TEST_F(LanServerLifecycle, MissingArgumentsAreRefused) {
    VHttpServerInitialize(1, nullptr, 0, FALSE, FALSE);
    ASSERT_TRUE(VHttpServerPrepareCertificate(m_cert.c_str(), m_key.c_str()));
    // Each case spoils one argument of an otherwise complete call, so a refusal can be traced to
    // that argument.
    struct Case {
        const char* what;
        WORD port;
        int waiting;
        const char *cert, *key;
        bool out;
    } cases[] = {
        {"port 0", 0, 5, m_cert.c_str(), m_key.c_str(), true},
        {"no certificate", 18600, 5, nullptr, m_key.c_str(), true},
        {"an empty key name", 18600, 5, m_cert.c_str(), "", true},
        {"no waiting jobs", 18600, 0, m_cert.c_str(), m_key.c_str(), true},
        {"no out server", 18600, 5, m_cert.c_str(), m_key.c_str(), false},
    };
    for (const Case& c : cases) {
        // Cleared per case, or the line logged for an earlier case would satisfy the check for
        // this one.
        win32test::ClearDebugOutput();
        // The start takes the port by pointer and may change it, so it gets a copy rather than the
        // table's entry.
        WORD port = c.port;
        CHttpServer* server = nullptr;
        EXPECT_EQ(VHttpServerStart(&port, 0, c.waiting, 10, c.cert, c.key, 0, nullptr, nullptr,
                                   c.out ? &server : nullptr),
                  VHTTPSERVER_ERROR_INVALID_PARAMETER)
            << c.what;
        EXPECT_TRUE(telvatest::DebugOutputHas(L"VHttpServerStart VHTTPSERVER_ERROR_INVALID_PARAMETER"))
            << c.what;
    }
    EXPECT_EQ(VHttpServerStop(nullptr), VHTTPSERVER_ERROR_INVALID_PARAMETER);
}

TEST_F(LanServerLifecycle, LevelZeroWritesNoLineAndLevelTwoKeepsItsMask) {
    const std::string folder = Home() + "/logs";
    ASSERT_TRUE(telvatest::MakeFolders(folder));
    // The library takes the log folder as a Windows path, while the test makes and reads it
    // through the POSIX one.
    const std::wstring windowsFolder = win32::PosixToWindowsPath(folder);
    ASSERT_EQ(VHttpServerInitialize(0, windowsFolder.c_str(), 100, TRUE, FALSE), 0);
    {
        // The rig goes through a served request, a refused one, a pause and a stop, to give the
        // log several occasions to write.
        LanServerRig rig;
        ASSERT_TRUE(rig.Start(Home()));
        LanHttpsClient peer(rig.Port());
        EXPECT_EQ(peer.Post("/func=check_alive", "sid=1").code, 200);
        EXPECT_EQ(peer.Post("/func=nope", "a=1").code, 404);
        rig.Server()->Pause(1);
        rig.Stop();
    }
    // The output is read after the stop and the uninitialize, so a line written by either would be
    // caught as well.
    VHttpServerUninitialize();
    EXPECT_EQ(telvatest::DebugOutputText(), L"") << "nothing, not even to the debugger";
    // FileText gives an empty string for an absent file too, so this holds whether or not level 0
    // creates the log.
    EXPECT_EQ(FileText(folder + "/TelvaHttpServerDllLog.log"), "");

    // Initializing again replaces the mask rather than adding to it: level 1 after level 3 leaves
    // just 8. Level 2's 13 is 8 + 4 + 1, so it includes the bit of level 1, and level 3 sets every
    // bit except 0x20.
    VHttpServerInitialize(2, nullptr, 0, FALSE, FALSE);
    EXPECT_EQ(g_VHttpServerLog.mask.load(), 13u);
    VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
    EXPECT_EQ(g_VHttpServerLog.mask.load(), 0xFFFFFFDFu);
    VHttpServerInitialize(1, nullptr, 0, FALSE, FALSE);
    EXPECT_EQ(g_VHttpServerLog.mask.load(), 8u);
}

TEST_F(LanServerLifecycle, TheKeyPairIsMadeOnceReadableByItsOwnerOnly) {
    ASSERT_TRUE(VHttpServerPrepareCertificate(m_cert.c_str(), m_key.c_str()));
    struct stat st {};
    ASSERT_EQ(stat(m_key.c_str(), &st), 0);
    // The mask 0777 drops the file type bits, leaving read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = FileText(m_key), cert = FileText(m_cert);
    EXPECT_NE(key.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(key.find("ENCRYPTED"), std::string::npos) << "no pass phrase";
    ASSERT_TRUE(VHttpServerPrepareCertificate(m_cert.c_str(), m_key.c_str()));
    EXPECT_EQ(FileText(m_key), key) << "a usable pair is kept";

    // A certificate of another key is no pair: a new one is made.
    const std::string otherCert = Home() + "/other/cert.pem", otherKey = Home() + "/other/key.pem";
    // The test makes none of the folders in these paths, so the call has to create them.
    ASSERT_TRUE(VHttpServerPrepareCertificate(otherCert.c_str(), otherKey.c_str()));
    // The temporary stream closes at the end of this statement, so the foreign certificate is on
    // disk before the next call reads it. The key file is still the first one, which makes the two
    // files a mismatch.
    std::ofstream(m_cert, std::ios::trunc) << FileText(otherCert);
    ASSERT_TRUE(VHttpServerPrepareCertificate(m_cert.c_str(), m_key.c_str()));
    // Both files must change: a new key alone would leave the foreign certificate in place, and a
    // new certificate alone would keep the old key.
    EXPECT_NE(FileText(m_key), key);
    EXPECT_NE(FileText(m_cert), FileText(otherCert));

    // The program's paths are Windows paths of its per-user folder.
    const std::wstring windows = win32::PosixToWindowsPath(Home() + "/win");
    // The names go in as UTF-8 with backslashes, and the key is then read through its POSIX path,
    // which proves that both name the same file.
    const std::string winCert = win32::WideToUtf8(windows) + "\\Cert\\cert.pem";
    const std::string winKey = win32::WideToUtf8(windows) + "\\Cert\\key.pem";
    ASSERT_TRUE(VHttpServerPrepareCertificate(winCert.c_str(), winKey.c_str()));
    EXPECT_NE(FileText(Home() + "/win/Cert/key.pem").find("PRIVATE KEY"), std::string::npos);
    EXPECT_FALSE(VHttpServerPrepareCertificate("", winKey.c_str()));
}

// Adds a running server at log level 3 and a file too large to send to a peer that has stopped
// reading. The rig stops before the base TearDown, which reads the off-thread count and
// uninitializes the library.
class LanServerPause : public LanServerLifecycle {
protected:
    void SetUp() override {
        LanServerLifecycle::SetUp();
        VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
        ASSERT_TRUE(m_rig.Start(Home()));
        // Larger than what the outbox and the socket buffers hold, so a peer that does
        // not read stalls the download.
        m_rig.SetFile(std::string(48 << 20, 'z'));
    }
    void TearDown() override {
        m_rig.Stop();
        LanServerLifecycle::TearDown();
    }
    // A peer with a session that asks for the file and reads nothing.
    bool StalledDownload(LanWsClient& peer) {
        std::string reply;
        if (!peer.ConnectTls(m_rig.Port()) ||
            !peer.Post("/func=auth_1",
                       Form({{"auth_data", "p"},
                             {"file_path", ""},
                             {"local_user_uid", "u"},
                             {"nas_uid", "nas-uid"},
                             {"share_folder_uid", "sf1"},
                             {"file_time", ""},
                             {"file_size", ""},
                             {"digest", "d"},
                             {"iv", "i"},
                             {"nas_cuid", "nas-cuid"}}),
                       reply) ||
            !peer.Post("/func=auth_2", Form({{"auth_data", "a"}, {"iv", "i"}}), reply))
            return false;
        const std::string body = Form({{"file_path", "a"},
                                       {"nas_uid", "nas-uid"},
                                       {"share_folder_uid", "sf1"},
                                       {"sid", StringOf(reply, "sid")},
                                       {"share_folder_sid", StringOf(reply, "share_folder_sid")},
                                       {"file_time", "0"},
                                       {"file_size", "1"},
                                       {"offset", "0"},
                                       {"nas_cuid", "nas-cuid"}});
        // Written by hand rather than through Post, so that the peer decides how much of the
        // answer it reads. Content-Length is taken from the finished body.
        const std::string request =
            "POST /func=download_file HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        // Some of the file arrives, so the download runs when the peer stops reading.
        return peer.WriteAll(request) && peer.Drain(256 * 1024);
    }
    LanServerRig m_rig;
};

TEST_F(LanServerPause, APauseEndsARunningDownloadAndLeavesItsConnection) {
    LanWsClient peer;
    ASSERT_TRUE(StalledDownload(peer));
    // The peer no longer reads, so a pause that waited for the download to finish sending would go
    // far beyond the five seconds.
    const auto before = std::chrono::steady_clock::now();
    m_rig.Server()->Pause(1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_DOWNLOAD_END, 1)) << "the controller closes its file";
    EXPECT_TRUE(telvatest::DebugOutputHas(L"bClose(0)||Pause(1)"));
    EXPECT_EQ(m_rig.Server()->ConnectionCount(), 1u) << "the connection is left to its time-outs";

    // The count is taken after the first pause, so a further line could come just from the second.
    const int lines = Occurrences(L"CWebSocketServer::Pause(");
    m_rig.Server()->Pause(1);
    EXPECT_EQ(Occurrences(L"CWebSocketServer::Pause("), lines) << "a second pause does nothing";

    // A body that completes while paused ends its connection.
    m_rig.Server()->Pause(0);
    LanWsClient late;
    ASSERT_TRUE(late.ConnectTls(m_rig.Port()));
    // The header promises 10 bytes and "sid=" delivers 4. The 6 bytes of "123456" complete the
    // body later, once the server is paused.
    ASSERT_TRUE(
        late.WriteAll("POST /func=check_alive HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nsid="));
    // Waits up to 20 seconds (2000 times 10 ms) for the server to log that it is reading the body.
    // Pausing sooner could catch the request before its headers were handled, which is a different
    // case.
    for (int i = 0; i < 2000 && !telvatest::DebugOutputHas(L"Receive parameters (9)"); ++i)
        std::this_thread::sleep_for(10ms);
    m_rig.Server()->Pause(1);
    ASSERT_TRUE(late.WriteAll("123456"));
    EXPECT_TRUE(late.Closed());
}

// TearDown stops the rig once more after this test, so LanServerRig::Stop has to bear a second
// call. The end of the download is looked up after the stop, so the controller must have been told
// of it even though the server was closing.
TEST_F(LanServerPause, AStopWithAStalledPeerReturnsSoon) {
    LanWsClient peer;
    ASSERT_TRUE(StalledDownload(peer));
    const auto before = std::chrono::steady_clock::now();
    m_rig.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(m_rig.WaitEvent(VHTTP_EVENT_DOWNLOAD_END, 1));
}

} // namespace
} // namespace lanserver
