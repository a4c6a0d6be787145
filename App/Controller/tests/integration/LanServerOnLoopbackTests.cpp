// The program's local server on loopback, answered by the controller: another client's
// LAN-peer connection (the file-access library's) authenticates on it, and a peer of the
// tests' own (its proofs sealed with OpenSSL here, its requests through libcurl) downloads
// from an offset and meets the session checks.
#include "LanServerFixture.h"
#include "LanPeerHandshake.h"

#include "HttpServer.h"
#include "LanServerRig.h"
#include "Ostra.h"
#include "OstraApi.h"
#include "WebSocketServer.h"

#include "Debug.h"
#include "FileBytes.h"
#include "PathMap.h"
#include "Text.h"

#include <filesystem>

namespace lanservertest {
namespace {

// Thirty-two characters, so 32 * 8 = 256, the bit length passed next to it whenever the client
// library is given this key.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";

// Each test gets a running TLS server whose requests go to m_dlg through
// HttpServerProgressCallback, and file questions end in the m_lookup set here. The tests differ in
// the client they point at m_port and in what it asks.
class LanServerLoopback : public LanServerTest {
protected:
    void SetUp() override {
        LanServerTest::SetUp();
        // Capturing starts before the server does, so the checks for logged commands and secrets,
        // and the dump after a failure, cover the start and the handshake too.
        win32test::CaptureDebugOutput(true);
        m_connection->m_folderKeys["sf1"] = kKey;
        m_root = ScratchFolder("pair");
        m_cache = ScratchFolder("cache");
        // Each byte is the digit of its own offset, so a download that starts at the wrong place
        // shows at once in the body.
        telvatest::WriteFileBytes(m_root + "/f.bin", "0123456789");
        telvatest::WriteFileBytes(m_cache + "/f.bin.file", "");
        FolderPairInfo pair;
        pair.unSessionID = 1;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strMonitoredPath = Win(m_root);
        // The session has to be added before GetSessionByID(1) below can find it by the
        // unSessionID set above.
        m_connection->AddSession(pair);
        SyncPathInfo* cache = m_connection->GetSessionByID(1)->GetDestCachePathInfo();
        cache->nPathType = 2;
        cache->hConnection = nullptr;
        // Stands in for the connection's file look-up: "/sub/g.bin" loses its first character,
        // becomes "sub\g.bin" and is opened under m_root. It has no check for "..", so a refusal
        // of a climbing path has to come from elsewhere. The lambda captures this, so it may only
        // be called while the fixture lives.
        m_connection->m_lookup = [this](const CStringA&, const CString& path, int* result, LPWSTR*,
                                        HANDLE* file, CString* local, CString* view, LONGLONG, LONGLONG) {
            CString name = path.Mid(1);
            name.Replace(L'/', L'\\');
            const CString localPath = Win(m_root) + L"\\" + name;
            HANDLE h = nullptr;
            // Anything but 0 means the file was not opened; the look-up then reports NOT_HELD and
            // leaves the other outputs untouched.
            if (NorbOpenFile(localPath, 2, GENERIC_READ, 7, OPEN_EXISTING, 0, nullptr, FALSE, FALSE, L"",
                             nullptr, &h) != 0) {
                *result = VHTTP_STATUS_NOT_HELD;
                return;
            }
            *result = VHTTP_STATUS_OK;
            // A caller that passes a place for the handle gets it open and has to close it.
            // Without one the open only proved that the file is there, so the handle is closed
            // here and none leaks.
            if (file)
                *file = h;
            else
                NorbCloseFile(&h);
            if (local)
                *local = localPath;
            // The view is the same cache file whatever path was asked for. That file is empty, so
            // a body read from it instead of from the pair's file would fail the content checks.
            if (view)
                *view = Win(m_cache) + L"\\f.bin.file";
        };

        VHttpServerInitialize(3, nullptr, 0, FALSE, FALSE);
        const std::string cert = Home() + "/Cert/cert.pem", key = Home() + "/Cert/key.pem";
        ASSERT_TRUE(VHttpServerPrepareCertificate(cert.c_str(), key.c_str()));
        // The port goes in by address, and m_port is read from it only after the start, so the
        // tests connect to whatever port the start left there.
        WORD port = static_cast<WORD>(lanserver::FreePort());
        CHttpServer* server = nullptr;
        // A failed assertion leaves SetUp at once with m_server still null, and TearDown runs all
        // the same, which is why it tests the pointer before stopping the server.
        ASSERT_EQ(VHttpServerStart(&port, 0, 5, 10, cert.c_str(), key.c_str(), 0, m_dlg.get(),
                                   &CTelvaDlg::HttpServerProgressCallback, &server),
                  0);
        m_server = static_cast<CWebSocketServer*>(server);
        m_port = port;
        // Pausing is switched off before the first client connects, because a paused server
        // answers 503 instead of serving.
        m_server->Pause(0);
        OstraInitialize(3, nullptr, 0, 0, 0, "", "peer-client", 1);
    }
    void TearDown() override {
        if (HasFailure())
            fprintf(stderr, "%ls\n", telvatest::DebugOutputText().c_str());
        // The client's connections are closed while both the library and the server still run; the
        // library's shut-down and the server's stop follow.
        for (CVConnection* c : m_open)
            OstraCloseConnection(c, 0);
        OstraUninitialize();
        if (m_server)
            VHttpServerStop(m_server);
        // Read after the stop, so that calls made while the server was ending count as well. The
        // function is static and needs no live server.
        EXPECT_EQ(CWebSocketServer::OffThreadCalls(), 0);
        VHttpServerUninitialize();
        LanServerTest::TearDown();
    }
    // The file helpers take POSIX paths, while the pair and the look-up work with Windows ones, so
    // paths cross over here.
    static CString Win(const std::string& posix) { return CString(win32::PosixToWindowsPath(posix).c_str()); }

    std::string m_root, m_cache;
    CWebSocketServer* m_server = nullptr;
    int m_port = 0;
    // Connections a test has opened through the library; TearDown closes them, so a test must add
    // each one right after opening it.
    std::vector<CVConnection*> m_open;
};

TEST_F(LanServerLoopback, APeersClientAuthenticatesOnOneConnectionAndAddsAFolder) {
    DWORD timeout = 10000;
    const std::wstring url = L"wss://127.0.0.1:" + std::to_wstring(m_port);
    CVConnection* c = nullptr;
    ASSERT_EQ(OstraOpenConnection2(OSTRA_CONNECTION_LANPEER, url.c_str(), L"", 0, 0, 0, 0, L"PEER-PC",
                                   L"peer-user", L"this-user", L"nas-user", L"nas-uid", L"nas-cuid", L"",
                                   "sf1", kKey.c_str(), 256, 0, nullptr, L"", L"", L"", &timeout, &c),
              0);
    m_open.push_back(c);
    EXPECT_EQ(m_server->ConnectionCount(), 1u) << "both steps on one connection";
    // Two different commands in the log show that the single connection counted above carried two
    // requests.
    EXPECT_TRUE(telvatest::DebugOutputHas(L"Receive command(2)"));
    EXPECT_TRUE(telvatest::DebugOutputHas(L"Receive command(3)"));

    const std::string second = "fedcba9876543210";
    // The key is registered on the answering side before the client uses it; its 16 characters
    // make the 128 bits passed below.
    m_connection->m_folderKeys["sf2"] = second;
    EXPECT_EQ(OstraGetAuthentication(c, "sf2", second.c_str(), 128, L"", FILETIME{}, 0, nullptr), 0);
    int busy = -1, status = -1;
    // Asking about sf1 after sf2 was added checks that the first folder is still usable on this
    // connection.
    EXPECT_EQ(OstraIsLANSyncPathPresent(c, 0, "sf1", kKey.c_str(), 256, L"/f.bin", UnixTimeToFileTime(0), 10,
                                        nullptr, &busy, &status),
              0);
    // Still one: neither the added folder nor the question about the file opened another
    // connection.
    EXPECT_EQ(m_server->ConnectionCount(), 1u);
    telvatest::ExpectNoSecretLogged({kKey, second});
}

// Only the first client does the handshake. The second has a connection of its own and presents
// the first one's ids, which shows that a session id counts only on the connection it was given
// to.
TEST_F(LanServerLoopback, DownloadsFromAnOffsetAndTheSessionChecks) {
    lanserver::LanHttpsClient peer(m_port), other(m_port);
    const auto handshake = PeerHandshake(peer, kKey, "sf1");
    // Both references point into handshake, which therefore has to stay alive until the end of the
    // test.
    const std::string& sid = handshake.first;
    const std::string& folderSid = handshake.second;
    ASSERT_EQ(sid.size(), 40u);
    ASSERT_EQ(folderSid.size(), 40u);
    // Client, ids and offset are parameters so that a call can change one of them and keep the
    // rest valid. The file_size sent stays 10, the whole file, whatever the offset.
    auto download = [&](lanserver::LanHttpsClient& client, const std::string& s, const std::string& fs,
                        int offset) {
        return client.Post("/func=download_file", lanserver::Form({{"file_path", "/f.bin"},
                                                                   {"nas_uid", "nas-uid"},
                                                                   {"share_folder_uid", "sf1"},
                                                                   {"sid", s},
                                                                   {"share_folder_sid", fs},
                                                                   {"file_time", "0"},
                                                                   {"file_size", "10"},
                                                                   {"offset", std::to_string(offset)},
                                                                   {"nas_cuid", "nas-cuid"}}));
    };
    // Offset 0 must give all 10 bytes; offset 4 must give 10 - 4 = 6 bytes, "456789".
    for (int offset : {0, 4}) {
        const lanserver::HttpReply file = download(peer, sid, folderSid, offset);
        EXPECT_EQ(file.code, 200);
        EXPECT_EQ(file.contentType, "application/force-download");
        EXPECT_EQ(file.contentLength, 10 - offset);
        EXPECT_EQ(file.body, std::string("0123456789").substr(static_cast<size_t>(offset)));
    }
    auto permission = [&](lanserver::LanHttpsClient& client, const std::string& folder,
                          const std::string& fs) {
        return lanserver::StatusOf(
            client
                .Post("/func=check_permission", lanserver::Form({{"nas_uid", "nas-uid"},
                                                                 {"share_folder_uid", folder},
                                                                 {"sid", sid},
                                                                 {"share_folder_sid", fs},
                                                                 {"nas_cuid", "nas-cuid"}}))
                .body);
    };
    // With everything right the status is 1. Each check after it changes one thing and expects a
    // status of its own: 6 for the connection, 7 for the folder's id, 5 for the folder.
    EXPECT_EQ(permission(peer, "sf1", folderSid), 1);
    EXPECT_EQ(permission(other, "sf1", folderSid), 6) << "the sid on another connection";
    // The refused download shows as an empty reply, where the same request on the first connection
    // brought 10 bytes.
    EXPECT_EQ(download(other, sid, folderSid, 0).contentLength, 0);
    // The made-up id has the usual 40 characters, so its length cannot be the reason for the
    // refusal.
    EXPECT_EQ(permission(peer, "sf1", std::string(40, '0')), 7);
    // SetUp registers a key for sf1 alone, so sf2 is unknown to the answering side in this test.
    EXPECT_EQ(permission(peer, "sf2", folderSid), 5) << "no grant";
    // The ids are bound to a connection, so a silent reconnect of this client would have changed
    // what the statuses above prove.
    EXPECT_EQ(peer.Connects(), 1);
    telvatest::ExpectNoSecretLogged({kKey, sid, folderSid});
}

TEST_F(LanServerLoopback, EncodedSeparatorsInAPathNeverLeaveThePairFolder) {
    // Beside the pair's folder, where a path that climbs out would find it.
    telvatest::WriteFileBytes(m_root + "/../secret.bin", "SECRET");
    // The bait has to exist: without it every climbing path would come back empty merely because
    // there was nothing to find.
    ASSERT_EQ(telvatest::ReadFileBytes(m_root + "/../secret.bin"), "SECRET");
    // The folder must be real, since a path such as "sub/../.." can fail just because sub is
    // missing, and that would hide a climb that works.
    std::filesystem::create_directories(m_root + "/sub");
    telvatest::WriteFileBytes(m_root + "/sub/g.bin", "inside");
    lanserver::LanHttpsClient peer(m_port);
    const auto handshake = PeerHandshake(peer, kKey, "sf1");
    const std::string& sid = handshake.first;
    const std::string& folderSid = handshake.second;
    ASSERT_FALSE(sid.empty());
    // The size sent is 6 for every path, which fits both "SECRET" and "inside", so a wrong size
    // cannot explain an empty reply.
    auto download = [&](const std::string& path) {
        return peer.Post("/func=download_file", lanserver::Form({{"file_path", path},
                                                                 {"nas_uid", "nas-uid"},
                                                                 {"share_folder_uid", "sf1"},
                                                                 {"sid", sid},
                                                                 {"share_folder_sid", folderSid},
                                                                 {"file_time", "0"},
                                                                 {"file_size", "6"},
                                                                 {"offset", "0"},
                                                                 {"nas_cuid", "nas-cuid"}}));
    };
    // Decoded once ("%2F", "%5C") or twice ("%252F": an encoded percent sign, then the
    // escape it makes), from the folder or from a name in it, with either separator.
    for (const char* path : {"/..%2Fsecret.bin", "/..%5Csecret.bin", "%2F..%2Fsecret.bin", "/sub%2F..%2F..%2Fsecret.bin",
                             "/sub%5C..%5C..%5Csecret.bin", "/..%252Fsecret.bin", "/..%255Csecret.bin",
                             "%2F%2F..%2Fsecret.bin", "/.%2E/secret.bin", "/..%2fsecret.bin"}) {
        const lanserver::HttpReply reply = download(path);
        // A refusal is not an HTTP error here: the code stays 200 and the length is 0. The body is
        // searched as well, so the check does not rest on the header alone.
        EXPECT_EQ(reply.code, 200) << path;
        EXPECT_EQ(reply.contentLength, 0) << path;
        EXPECT_EQ(reply.body.find("SECRET"), std::string::npos) << path;
    }
    // An encoded separator between two names inside the folder is only a separator.
    const lanserver::HttpReply inside = download("/sub%2Fg.bin");
    // This is the counter-check: it shows that the empty replies above come from climbing out, not
    // from percent signs being refused altogether.
    EXPECT_EQ(inside.body, "inside");
}

} // namespace
} // namespace lanservertest
