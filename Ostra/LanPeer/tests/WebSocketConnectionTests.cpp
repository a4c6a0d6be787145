// The LAN-peer connection through the library's exports, against the test peer: opening
// and what it reports, the peer's verdicts, file checks and the repair of the
// authorisations, further folders, a lost transport connection, and the connection's life.
#include "LanPeerTestSupport.h"

#include "Text.h"
#include "VConnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace lanpeertest;

class LanConnection : public LanPeerTest {
protected:
    std::wstring PeerUrl() const { return win32::Utf8ToWide(peer.Url()); }
    std::unique_ptr<OstraConnectionInformation> Info(CVConnection* c, DWORD flags, int* code = nullptr) {
        auto info = std::make_unique<OstraConnectionInformation>();
        const int rc = OstraGetConnectionInformation(c, flags, nullptr, nullptr, info.get());
        if (code)
            *code = rc;
        return info;
    }
    // Waits (at most 5 s) until the connection no longer holds a live transport.
    static bool WaitUntilDead(CVConnection* c) {
        for (int i = 0; i < 500; ++i) {
            if (!OstraCheckAuth(c))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(LanConnection, OpenAuthenticatesAndReportsThePeer) {
    auto options = PeerOptions();
    options.tls = telvatest::LanPeerTls::CaSigned;
    ASSERT_TRUE(StartPeer(options)) << peer.Error();
    Initialize(peer.CaFile());
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    const std::wstring port = std::to_wstring(peer.Port());

    int code = -1;
    auto info =
        Info(c, 0x1 | 0x2 | 0x4 | 0x80 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x800000 | 0x1000000, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::wstring(info->szPathName), L"wss://127.0.0.1:" + port);
    EXPECT_EQ(info->nConnectionType, OSTRA_CONNECTION_LANPEER);
    EXPECT_EQ(info->nConnectionScheme, OSTRA_SCHEME_LANPEER_WSS);
    EXPECT_EQ(std::wstring(info->szHost), L"127.0.0.1");
    EXPECT_EQ(info->addressInfo.nHttpPort, peer.Port());
    EXPECT_EQ(info->bUseSSL, 1);
    EXPECT_EQ(std::wstring(info->szPeerComputerName), L"PEER-PC");
    EXPECT_EQ(info->nTag, 42);
    EXPECT_EQ(std::wstring(info->szUID), L"nas-uid");
    EXPECT_EQ(std::wstring(info->szSUID), L"nas-user");
    const std::wstring sid = info->szSessionID;
    EXPECT_FALSE(sid.empty());
    EXPECT_EQ(c->GetConnectionScheme(), OSTRA_SCHEME_LANPEER_WSS);
    EXPECT_EQ(OstraGetConnectionPathSymbol(c), nullptr);
    EXPECT_EQ(std::wstring(OstraGetServerUserUID(c)), L"peer-user");
    FILETIME last{};
    EXPECT_EQ(OstraGetServerLastAccessTime(c, &last), 0);
    EXPECT_NE(last.dwHighDateTime, 0u);
    EXPECT_EQ(AuthNum(c), 1);
    EXPECT_EQ(OstraCheckAuth(c), 1);

    // The access right asks the peer whether the session lives; with that flag alone
    // nothing else is served.
    info = Info(c, 0x40000000, &code);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(info->nAccessRight, 2);
    const auto alive = peer.Requests("check_alive");
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(alive[0].body, "sid=" + win32::WideToUtf8(sid)) << "the sid the peer issued";

    const auto auth1 = peer.Requests("auth_1");
    const auto auth2 = peer.Requests("auth_2");
    ASSERT_EQ(auth1.size(), 1u);
    ASSERT_EQ(auth2.size(), 1u);
    EXPECT_EQ(auth2[0].connection, auth1[0].connection) << "the second phase on the first one's connection";
    EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(LanConnection, OpenRefusesBadArgumentsAndUrlsBeforeAnyTraffic) {
    const std::wstring port = std::to_wstring(peer.Port());
    struct Case {
        const char* what;
        std::wstring url;
        const char* uid;
        const char* key;
        int bits;
        int expected;
    } const cases[] = {
        {"key length 0", PeerUrl(), "sf1", kKey1, 0, ERROR_INVALID_PARAMETER},
        {"no folder", PeerUrl(), "", kKey1, 256, ERROR_INVALID_PARAMETER},
        {"no key", PeerUrl(), "sf1", "", 256, ERROR_INVALID_PARAMETER},
        {"no URL", L"", "sf1", kKey1, 256, ERROR_INVALID_PARAMETER},
        {"port 0", L"wss://127.0.0.1:0", "sf1", kKey1, 256, -1},
        {"http", L"http://127.0.0.1:" + port, "sf1", kKey1, 256, -1},
        {"no port", L"ws://127.0.0.1", "sf1", kKey1, 256, -1},
        {"no host", L"ws://:" + port, "sf1", kKey1, 256, -1},
        // The request refuses a key text shorter than its key and a length AES does not take
        // (128, 192 and 256 bits are the NAS's keys).
        {"a key under 32 bytes", PeerUrl(), "sf1", "0123456789abcdef", 256, ERROR_CONNECTION_UNAVAIL},
        {"a key under 16 bytes", PeerUrl(), "sf1", "0123456789abcde", 128, ERROR_CONNECTION_UNAVAIL},
        {"a 96-bit key", PeerUrl(), "sf1", kKey1, 96, ERROR_CONNECTION_UNAVAIL},
    };
    for (const Case& k : cases) {
        OpenArgs args;
        args.url = k.url;
        args.uid = k.uid;
        args.key = k.key;
        args.bits = k.bits;
        CVConnection* c = nullptr;
        EXPECT_EQ(Open(args, &c), k.expected) << k.what;
        EXPECT_EQ(c, nullptr) << k.what;
    }
    EXPECT_EQ(peer.Connections(), 0) << "nothing reached the peer";
    EXPECT_TRUE(Logged(L"Auth1(127.0.0.1:" + port + L"): NRX_PARSE_XML_INVALID_PARAMETER(1)"));

    CVConnection* c = nullptr;
    EXPECT_EQ(OstraOpenConnection2(OSTRA_CONNECTION_NAS, PeerUrl().c_str(), L"", 0, 0, 0, 0, L"", L"l", L"p",
                                   L"n", L"u", L"c", L"", "sf1", kKey1, 256, 0, nullptr, L"", L"", L"",
                                   nullptr, &c),
              ERROR_INVALID_PARAMETER);
}

TEST_F(LanConnection, OpenFailsWithThePeersVerdict) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int expected;
        bool phase2;
    } const cases[] = {
        {"busy", [&] { peer.ScriptStatuses("auth_1", {4}); }, ERROR_PIPE_BUSY, false},
        {"unknown client", [&] { peer.ScriptStatuses("auth_1", {5}); }, ERROR_REQUEST_ABORTED, false},
        {"another user", [&] { peer.SetReplyUserUid("someone-else"); }, ERROR_CONNECTION_UNAVAIL, false},
        {"the challenge echoed alone", [&] { peer.SetEchoChallenge(true); }, ERROR_CONNECTION_UNAVAIL, false},
        {"no computer name", [&] { peer.SetOmitComputerName(true); }, ERROR_CONNECTION_UNAVAIL, false},
        {"a close between the phases", [&] { peer.SetCloseAfterPhase1(true); }, ERROR_CONNECTION_UNAVAIL,
         false},
        {"the second phase refused", [&] { peer.ScriptStatuses("auth_2", {5}); }, ERROR_REQUEST_ABORTED,
         true},
    };
    for (const Case& k : cases) {
        peer.ClearRequests();
        k.arrange();
        OpenArgs args;
        args.url = PeerUrl();
        CVConnection* c = nullptr;
        EXPECT_EQ(Open(args, &c), k.expected) << k.what;
        EXPECT_EQ(c, nullptr) << k.what;
        EXPECT_EQ(peer.Requests("auth_1").size(), 1u) << k.what;
        EXPECT_EQ(peer.Requests("auth_2").size(), k.phase2 ? 1u : 0u) << k.what;
        peer.SetReplyUserUid("peer-user");
        peer.SetEchoChallenge(false);
        peer.SetOmitComputerName(false);
        peer.SetCloseAfterPhase1(false);
    }

    // A peer that holds another key for the folder cannot read the challenge.
    auto options = PeerOptions();
    options.keys["sf1"] = kKey2;
    ASSERT_TRUE(StartPeer(options));
    OpenArgs args;
    args.url = PeerUrl();
    CVConnection* c = nullptr;
    EXPECT_EQ(Open(args, &c), ERROR_REQUEST_ABORTED);
}

TEST_F(LanConnection, ASchemeInCapitalsAuthenticatesPlain) {
    OpenArgs args;
    args.url = L"WS://127.0.0.1:" + std::to_wstring(peer.Port());
    CVConnection* c = nullptr;
    ASSERT_EQ(Open(args, &c), 0);
    auto info = Info(c, 0x1 | 0x4 | 0x1000);
    EXPECT_EQ(std::wstring(info->szPathName), L"ws://127.0.0.1:" + std::to_wstring(peer.Port()));
    EXPECT_EQ(info->nConnectionScheme, OSTRA_SCHEME_LANPEER_WS);
    EXPECT_EQ(info->bUseSSL, 0);
}

TEST_F(LanConnection, FilePresenceFollowsThePeersAnswers) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    int busy = -1, status = 0, count = -1;
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10, &busy, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 11), ERROR_FILE_NOT_FOUND)
        << "another size: no match";
    EXPECT_EQ(Present(c, "sf1", kKey1, L"/dir/none.bin", 10), ERROR_FILE_NOT_FOUND);

    peer.ScriptStatuses("check_file_present", {4, 4, 4});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_PIPE_BUSY);
    EXPECT_EQ(OstraGetServerBusyCount(c, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), 0);
    EXPECT_EQ(OstraGetServerBusyCount(c, &count), 0);
    EXPECT_EQ(count, 0) << "any other answer ends the run of busy answers";

    // A path that includes the root (flag 2) is taken below it.
    status = 0;
    const std::wstring full = PeerUrl() + L"/dir/f.bin";
    EXPECT_EQ(OstraIsLANSyncPathPresent(c, 0x2, "sf1", kKey1, 256, full.c_str(), FILETIME{}, 10, nullptr,
                                        nullptr, &status),
              0);
    EXPECT_EQ(peer.Requests("check_file_present").back().Form("file_path"), "/dir/f.bin");

    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 0), ERROR_INVALID_PARAMETER) << "no size";
    EXPECT_EQ(
        OstraIsLANSyncPathPresent(c, 0, "sf1", kKey1, 0, L"/a", FILETIME{}, 1, nullptr, nullptr, &status),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OstraIsLANSyncPathPresent(nullptr, 0, "sf1", kKey1, 256, L"/a", FILETIME{}, 1, nullptr, nullptr,
                                        &status),
              -1);
}

TEST_F(LanConnection, ServerBusyIsHandedOnAsZeroOrOne) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    const std::pair<const char*, int> cases[] = {{"true", 1}, {"2", 1}, {"false", 0}, {"0", 0}, {"", 0}};
    for (const auto& [json, expected] : cases) {
        peer.SetServerBusy(json);
        int busy = -1;
        EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10, &busy), 0) << json;
        EXPECT_EQ(busy, expected) << json;
    }
}

TEST_F(LanConnection, ARefusedSessionDropsEveryAuthorisation) {
    for (int refusal : {5, 6}) {
        CVConnection* c = Connect();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OstraGetAuthentication(c, "sf2", kKey2, 256, L"", FILETIME{}, 1, nullptr), 0);
        ASSERT_EQ(AuthNum(c), 2);
        peer.ScriptStatuses("check_file_present", {refusal});
        EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_REQUEST_ABORTED) << refusal;
        EXPECT_EQ(AuthNum(c), ERROR_MUTUAL_AUTH_FAILED) << refusal;
        EXPECT_EQ(SessionId(c), L"") << refusal;
        EXPECT_EQ(Present(c, "sf2", kKey2, L"\\x", 10), ERROR_CONNECTION_UNAVAIL) << "no session any more";
        Forget(c);
    }
}

TEST_F(LanConnection, ARefusedFolderSessionDropsThatFolderOnly) {
    peer.PutFile("/sf2/g.bin", "12345");
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(OstraGetAuthentication(c, "sf2", kKey2, 256, L"\\g.bin", FILETIME{}, 5, nullptr), 0);
    peer.ScriptStatuses("check_file_present", {7});
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_REQUEST_ABORTED);
    EXPECT_EQ(AuthNum(c), 1);
    EXPECT_EQ(Present(c, "sf2", kKey2, L"\\g.bin", 5), 0) << "the other folder still serves";
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_MUTUAL_AUTH_FAILED);
}

TEST_F(LanConnection, AnotherKeyIsRefusedAndDropsTheFolder) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    peer.ClearRequests();
    int status = 0;
    EXPECT_EQ(OstraIsLANSyncPathPresent(c, 0, "sf1", kKey1, 128, L"/dir/f.bin", FILETIME{}, 10, nullptr,
                                        nullptr, &status),
              ERROR_MUTUAL_AUTH_FAILED)
        << "the key's length is part of it";
    EXPECT_EQ(AuthNum(c), ERROR_MUTUAL_AUTH_FAILED);
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_MUTUAL_AUTH_FAILED)
        << "the folder is gone";
    EXPECT_TRUE(peer.Requests().empty()) << "nothing was asked of the peer";

    CVConnection* d = Connect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Present(d, "sf1", kKey2, L"\\dir\\f.bin", 10), ERROR_MUTUAL_AUTH_FAILED);
    EXPECT_EQ(AuthNum(d), ERROR_MUTUAL_AUTH_FAILED);
}

TEST_F(LanConnection, AFurtherFolderAuthenticatesOnTheSession) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    const std::string sid = win32::WideToUtf8(SessionId(c));
    ASSERT_EQ(OstraGetAuthentication(c, "sf2", kKey2, 256, L"\\a\\b.txt", FILETIME{}, 3, nullptr), 0);
    EXPECT_EQ(AuthNum(c), 2);
    const auto first = peer.Requests("sharefolder_auth_1");
    const auto second = peer.Requests("sharefolder_auth_2");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].Form("sid"), sid);
    EXPECT_EQ(first[0].Form("share_folder_uid"), "sf2");
    EXPECT_EQ(first[0].Form("file_path"), "/a/b.txt");
    EXPECT_EQ(first[0].FormNames(),
              (std::vector<std::string>{"auth_data", "file_path", "nas_uid", "share_folder_uid", "file_time",
                                        "file_size", "digest", "iv", "sid", "nas_cuid"}));
    EXPECT_EQ(second[0].connection, first[0].connection);
    EXPECT_EQ(peer.Requests("auth_1").size(), 1u) << "no new session";

    // Authenticating a folder again replaces its authorisation; a refusal leaves it out.
    peer.ScriptStatuses("sharefolder_auth_1", {4});
    EXPECT_EQ(OstraGetAuthentication(c, "sf2", kKey2, 256, L"", FILETIME{}, 3, nullptr), ERROR_PIPE_BUSY);
    EXPECT_EQ(AuthNum(c), 1);
    EXPECT_EQ(OstraGetAuthentication(c, "", kKey2, 256, L"", FILETIME{}, 3, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(LanConnection, ALostTransportConnectionIsAuthenticatedAnew) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    const std::wstring oldSid = SessionId(c);
    peer.CloseConnections();
    ASSERT_TRUE(WaitUntilDead(c)) << "the closed socket ends the connection's liveness";
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_CONNECTION_UNAVAIL);

    ASSERT_EQ(OstraGetAuthentication(c, "sf2", kKey2, 256, L"", FILETIME{}, 1, nullptr), 0);
    const auto auth1 = peer.Requests("auth_1");
    ASSERT_EQ(auth1.size(), 2u) << "a new authentication, not a folder's";
    EXPECT_EQ(auth1[1].connection, 2);
    EXPECT_EQ(auth1[1].Form("share_folder_uid"), "sf2");
    EXPECT_TRUE(peer.Requests("sharefolder_auth_1").empty());
    EXPECT_NE(SessionId(c), oldSid);
    EXPECT_EQ(OstraCheckAuth(c), 1);
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), 0)
        << "the folder's session id lives on at the peer";
}

TEST_F(LanConnection, AReplyThatStallsPartWayEndsAtItsTimeOut) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(50));
    CVConnection* c = Connect();
    CVConnection* d = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    peer.SetStallAfter(3);

    ULONGLONG before = GetTickCount64();
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), -1);
    ULONGLONG waited = GetTickCount64() - before;
    EXPECT_GE(waited, 20000u) << "the request's time-out holds after the first bytes";
    EXPECT_LT(waited, 40000u);
    EXPECT_EQ(OstraCheckAuth(c), 0) << "the half-read connection is dropped";

    before = GetTickCount64();
    auto info = Info(d, 0x40000000);
    waited = GetTickCount64() - before;
    EXPECT_EQ(info->nAccessRight, 0);
    EXPECT_GE(waited, 10000u) << "the liveness check waits 10 s";
    EXPECT_LT(waited, 20000u);
    EXPECT_TRUE(Logged(L"LANCheckAlive(127.0.0.1:" + std::to_wstring(peer.Port()) + L"): timeout("));
}

TEST_F(LanConnection, CloseIsFinalAndASecondCloseChangesNothing) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    CVFile* file = OpenOn(c, L"/sf1/dir/f.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(c->Close(0), 0);
    EXPECT_EQ(c->Close(0), 0) << "a second close";

    int status = 0;
    auto info = std::make_unique<OstraConnectionInformation>();
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_CANCELLED);
    EXPECT_EQ(OstraGetAuthentication(c, "sf2", kKey2, 256, L"", FILETIME{}, 1, nullptr), ERROR_CANCELLED);
    EXPECT_EQ(c->Open2(PeerUrl().c_str(), "sf1", kKey1, 256, L"", FILETIME{}, 1, nullptr, nullptr),
              ERROR_CANCELLED);
    EXPECT_EQ(OpenOn(c, L"/sf1/dir/f.bin", 0, &status), nullptr);
    EXPECT_EQ(status, ERROR_CANCELLED);
    EXPECT_EQ(c->CopyMoveTo(file, file, L"x", nullptr, nullptr, nullptr, 0, nullptr, 10, FILETIME{}),
              ERROR_CANCELLED);
    EXPECT_EQ(c->ResumeCopyMoveTo(file, file, L"x", 4, nullptr, nullptr, nullptr, 0, nullptr, 10, FILETIME{}),
              ERROR_CANCELLED);
    EXPECT_EQ(OstraGetConnectionInformation(c, 0x1, nullptr, nullptr, info.get()), ERROR_CANCELLED);
    EXPECT_EQ(OstraCheckAuth(c), 0);
    EXPECT_EQ(AuthNum(c), ERROR_MUTUAL_AUTH_FAILED);
    EXPECT_EQ(OstraCloseFile(file), 0);
    EXPECT_EQ(peer.Requests().size(), 2u) << "nothing after the close reached the peer";
}

TEST_F(LanConnection, InUseIsATrySet) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    int inUse = -1;
    EXPECT_EQ(OstraUpdateInUse(c, TRUE), 1);
    EXPECT_EQ(OstraUpdateInUse(c, TRUE), 0) << "already set";
    EXPECT_EQ(OstraGetInUse(c, &inUse), 0);
    EXPECT_EQ(inUse, 1);
    peer.ClearRequests();
    auto info = Info(c, 0x8 | 0x2);
    EXPECT_EQ(info->nAccessRight, 2) << "a connection in use counts as working";
    EXPECT_TRUE(peer.Requests().empty());
    EXPECT_EQ(OstraUpdateInUse(c, FALSE), 1);
    EXPECT_EQ(OstraGetInUse(c, &inUse), 0);
    EXPECT_EQ(inUse, 0);
    EXPECT_EQ(OstraGetInUse(c, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(LanConnection, RemoveShareFolderAuthMatchesTheNas) {
    CVConnection* c = Connect(L"nas-cuid");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(OstraRemoveShareFolderAuth(c, L"nas-uid", L"another-cuid", "sf1"), 0) << "the CUIDs decide";
    EXPECT_EQ(AuthNum(c), 1);
    EXPECT_EQ(OstraRemoveShareFolderAuth(c, L"another-uid", L"nas-cuid", "sf1"), 1);
    EXPECT_EQ(AuthNum(c), ERROR_MUTUAL_AUTH_FAILED) << "the folder was dropped";
    EXPECT_EQ(OstraRemoveShareFolderAuth(c, L"nas-uid", L"nas-cuid", "sf1"), 1)
        << "a match without the folder";

    CVConnection* d = Connect(L"");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(OstraRemoveShareFolderAuth(d, L"another-uid", L"nas-cuid", "sf1"), 0)
        << "without a CUID, the UIDs";
    EXPECT_EQ(OstraRemoveShareFolderAuth(d, L"nas-uid", L"", "sf2"), 1);
    EXPECT_EQ(AuthNum(d), 1) << "another folder stays";
    EXPECT_EQ(OstraRemoveShareFolderAuth(d, L"", L"", "sf1"), 0);
}

} // namespace
