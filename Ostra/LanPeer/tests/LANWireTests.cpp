// What the LAN-peer requests look like to the peer, from its record: targets, headers and
// bodies, plain and over TLS; the CUID suffix; the trust of certificates; fresh challenges.
#include "LanPeerTestSupport.h"

#include "PathMap.h"
#include "Text.h"

#include <memory>
#include <regex>
#include <set>

namespace {

using namespace lanpeertest;

class LanWire : public LanPeerTest {
protected:
    void AskAccess(CVConnection* c) {
        auto info = std::make_unique<OstraConnectionInformation>();
        OstraGetConnectionInformation(c, 0x40000000, nullptr, nullptr, info.get());
    }
};

bool Matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

TEST_F(LanWire, RequestsCarryTheProtocolsHeadersAndBodies) {
    for (auto tls : {telvatest::LanPeerTls::None, telvatest::LanPeerTls::SelfSigned}) {
        SCOPED_TRACE(tls == telvatest::LanPeerTls::None ? "plain" : "TLS, self-signed");
        auto options = PeerOptions();
        options.tls = tls;
        ASSERT_TRUE(StartPeer(options)) << peer.Error();
        const std::string hostPort = "127.0.0.1:" + std::to_string(peer.Port());
        CVConnection* c = Connect();
        ASSERT_NE(c, nullptr);
        int status = 0;
        ASSERT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10, nullptr, &status), 0);
        AskAccess(c);

        const auto requests = peer.Requests();
        ASSERT_EQ(requests.size(), 4u);
        for (const auto& r : requests) {
            SCOPED_TRACE(r.target);
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.connection, 1) << "every request on the one connection";
            EXPECT_EQ(r.Header("Host"), hostPort);
            EXPECT_EQ(r.Header("Origin"), "http://" + hostPort);
            EXPECT_EQ(r.Header("User-Agent"), "Vorn Telva for Windows");
            EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
            EXPECT_FALSE(r.HasHeader("Expect"));
        }
        const auto& auth1 = requests[0];
        EXPECT_EQ(auth1.target, "/func=auth_1");
        EXPECT_EQ(auth1.FormNames(), (std::vector<std::string>{"auth_data", "file_path", "local_user_uid",
                                                               "nas_uid", "share_folder_uid", "file_time",
                                                               "file_size", "digest", "iv", "nas_cuid"}));
        EXPECT_NE(auth1.body.find("&file_path=%2Fdir%2Ff.bin&"), std::string::npos) << auth1.body;
        EXPECT_EQ(auth1.Form("local_user_uid"), "local-user");
        EXPECT_EQ(auth1.Form("nas_uid"), "nas-uid");
        EXPECT_EQ(auth1.Form("share_folder_uid"), "sf1");
        EXPECT_EQ(auth1.Form("file_time"), "-11644473600") << "a zero FILETIME is long before 1970";
        EXPECT_EQ(auth1.Form("file_size"), "10");
        EXPECT_EQ(auth1.Form("nas_cuid"), "nas-cuid");
        EXPECT_TRUE(Matches(auth1.Form("auth_data"), "[0-9a-f]{32}")) << "one block of challenge";
        EXPECT_TRUE(Matches(auth1.Form("digest"), "[0-9a-f]{40}"));
        EXPECT_TRUE(Matches(auth1.Form("iv"), "[0-9a-f]{32}"));

        EXPECT_EQ(requests[1].target, "/func=auth_2");
        EXPECT_TRUE(Matches(requests[1].body, "auth_data=[0-9a-f]{32}&iv=[0-9a-f]{32}")) << requests[1].body;

        const auto& present = requests[2];
        EXPECT_EQ(present.target, "/func=check_file_present");
        EXPECT_EQ(present.FormNames(),
                  (std::vector<std::string>{"file_path", "nas_uid", "share_folder_uid", "sid",
                                            "share_folder_sid", "file_time", "file_size", "nas_cuid"}));
        const std::string sid = present.Form("sid");
        EXPECT_EQ(sid, win32::WideToUtf8(SessionId(c)));

        EXPECT_EQ(requests[3].target, "/func=check_alive");
        EXPECT_EQ(requests[3].body, "sid=" + sid) << "exactly the session id";
        Forget(c);
    }
}

TEST_F(LanWire, TheCuidGoesOnlyWithACuid) {
    CVConnection* c = Connect(L"");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), 0);
    for (const auto& r : peer.Requests()) {
        EXPECT_FALSE(r.HasForm("nas_cuid")) << r.target;
        EXPECT_EQ(r.body.find("nas_cuid"), std::string::npos) << r.body;
    }
    const auto present = peer.Requests("check_file_present");
    ASSERT_EQ(present.size(), 1u);
    EXPECT_TRUE(Matches(present[0].body, ".*&file_size=10")) << "the body ends with its last field";
}

TEST_F(LanWire, TheClientNameIsTheUserAgent) {
    Initialize("", "Custom Client 7");
    ASSERT_NE(Connect(), nullptr);
    for (const auto& r : peer.Requests())
        EXPECT_EQ(r.Header("User-Agent"), "Custom Client 7");
}

// The client name comes from the caller's settings: one with a line break would end the
// field and begin one of its own making at the peer.
TEST_F(LanWire, AClientNameWithALineBreakSendsNothing) {
    Initialize("", "Custom Client\r\nX-Injected: 1");
    OpenArgs args;
    args.url = win32::Utf8ToWide(peer.Url());
    CVConnection* c = nullptr;
    EXPECT_NE(Open(args, &c), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(peer.Requests().empty()) << "no request went out";
    EXPECT_TRUE(Logged(L"): Error(2)")) << "the field that could not be added";
}

TEST_F(LanWire, AnUnloadableTrustFileRefusesTheConnection) {
    auto options = PeerOptions();
    options.tls = telvatest::LanPeerTls::SelfSigned;
    ASSERT_TRUE(StartPeer(options));
    Initialize(Posix("missing-ca.pem"));
    OpenArgs args;
    args.url = win32::Utf8ToWide(peer.Url());
    CVConnection* c = nullptr;
    EXPECT_EQ(Open(args, &c), ERROR_CONNECTION_UNAVAIL);
    EXPECT_TRUE(Logged(L"SSL error: ")) << "the TLS set-up says why";
    EXPECT_TRUE(peer.Requests().empty()) << "no request went out";
}

TEST_F(LanWire, ACertificateIsTrustedByItsAuthorityOrAsSelfSigned) {
    auto options = PeerOptions();
    options.tls = telvatest::LanPeerTls::CaSigned;
    ASSERT_TRUE(StartPeer(options));
    OpenArgs args;
    args.url = win32::Utf8ToWide(peer.Url());
    CVConnection* c = nullptr;
    EXPECT_EQ(Open(args, &c), ERROR_CONNECTION_UNAVAIL) << "an authority nobody named";
    EXPECT_TRUE(peer.Requests().empty());
    Initialize(peer.CaFile());
    EXPECT_EQ(Open(args, &c), 0) << "the trust file names it";
    // The program gives the file by its Windows path.
    Initialize(win32::WideToUtf8(win32::PosixToWindowsPath(peer.CaFile())));
    CVConnection* d = nullptr;
    EXPECT_EQ(Open(args, &d), 0) << "the trust file by its Windows path";
}

TEST_F(LanWire, EveryAuthenticationDrawsItsOwnChallengeAndIVs) {
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Connect(), nullptr);
    std::set<std::string> ivs, challenges;
    for (const auto& r : peer.Requests()) {
        ivs.insert(r.Form("iv"));
        challenges.insert(r.Form("auth_data"));
    }
    EXPECT_EQ(ivs.size(), 8u) << "no IV repeats, not even within a second";
    EXPECT_EQ(challenges.size(), 8u);
}

TEST_F(LanWire, AnEncodedPathBeyondItsBufferIsRefusedUnsent) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    peer.ClearRequests();
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\" + std::wstring(2044, L'a'), 10), ERROR_FILE_NOT_FOUND)
        << "2047 bytes encoded still go";
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\" + std::wstring(2045, L'a'), 10), -1);
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\" + std::wstring(1000, L' '), 10), -1)
        << "spaces take three bytes";
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(OstraCheckAuth(c), 1) << "the connection is not harmed";
}

} // namespace
