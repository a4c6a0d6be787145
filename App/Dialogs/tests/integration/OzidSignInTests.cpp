// The browser sign-in against the emulator playing the account site: the sign-in page's
// address with its authorisation request, the browser's way back to the loopback listener,
// the code exchanged for the tokens and the page that ends it; and what the listener makes
// of requests that are not the sign-in's (another path, a wrong state, tokens in the query,
// a second end page), of a port that is taken and of a stop from another thread.
#include "OzidSocketMan.h"
#include "OzidRequestTest.h"

#include "FakeMainWindow.h"
#include "TestBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <regex>
#include <string>
#include <thread>

namespace {

// Port 0, left by the zeroed address, makes the system pick a free port, and getsockname then
// reads which one it was. The socket is closed before the return so that the listener can bind the
// number itself; nothing reserves it in between.
USHORT FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t size = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// One request to the listener: what came back before it closed ("" for no reply), or
// "refused" when nobody listens.
std::string Ask(USHORT port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return "refused";
    }
    // MSG_NOSIGNAL turns a connection the listener has already closed into a plain send error;
    // without it SIGPIPE would end the whole test program.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t got = 0;
    // The loop ends when the listener closes the connection or recv fails, so a reply needs no
    // length header. A listener that kept the connection open would block the test here.
    while ((got = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        reply.append(buffer, static_cast<size_t>(got));
    close(fd);
    return reply;
}

// The target goes into the request line as it stands, so a test can put text of its own behind the
// path.
std::string Get(USHORT port, const std::string& target) {
    return Ask(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Joins a listener on a free port to a main window whose token hooks talk to the emulator. A test
// takes the address from GetURL, starts Recv on a second thread and then plays the browser from
// its own.
class OzidSignInTest : public ozidtest::OzidRequestTest {
protected:
    // This account is the one the emulator's browser is signed in with; its email is what the end
    // page has to show.
    std::string AccountConfig() const override {
        return R"({"account": {"browser_user": {"user_id": "u7", "email": "ann@example.com", "display_name": "Ann"}}})";
    }
    void SetUp() override {
        OzidRequestTest::SetUp();
        m_main.m_strOzidSignInPage = (L"https://" + host + L"/signin?create=0&state=").c_str();
        // The code is exchanged by a real request to the emulator. The count goes up before the
        // request, so a failed attempt is counted too, and on failure both tokens are left
        // untouched.
        m_main.m_tokenByCode = [this](const CString& code, const CString& verifier, const CString& redirect,
                                      LONG* stop, CString& access, CString& refresh) {
            ++m_exchanges;
            OzidTokenReply reply;
            const std::wstring endpoint = host + L"/oauth/token";
            if (OzidAPIGetTokenByCode(endpoint.c_str(), ozidtest::kVersion, code, verifier, stop, 0, nullptr, nullptr,
                                      nullptr, redirect, &reply) != OZID_RESULT_OK)
                return false;
            access = reply.access_token;
            refresh = reply.refresh_token;
            return true;
        };
        // An empty string stands for a lookup that failed.
        m_main.m_tokenInfo = [this](const CString& token, LONG* stop) {
            OzidTokenReply reply;
            return OzidAPIGetTokenInfo(host.c_str(), token, ozidtest::kVersion, 0, nullptr, nullptr, nullptr, stop,
                                       &reply) == OZID_RESULT_OK
                       ? CString(reply.email)
                       : CString();
        };
        ASSERT_TRUE(m_man.InitialAndConnect(m_port));
    }
    // Closing the listener makes a pending Recv return; waiting first could hang. The wait has to
    // come before the base class and the members go, because the other thread still uses them.
    // After get(), or without StartWaiting, the future is not valid and must not be waited on.
    void TearDown() override {
        m_man.CloseListenSocket();
        if (m_waiting.valid())
            m_waiting.wait();
        OzidRequestTest::TearDown();
    }
    void StartWaiting() {
        // The async policy forces a thread. A deferred call would not start by itself, and
        // Finished would never see it ready.
        m_waiting = std::async(std::launch::async, [this] { return m_man.Recv(); });
    }
    // Looks without taking the result, so it can be repeated until get() is called.
    bool Finished(int ms) { return m_waiting.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready; }

    telvatest::FakeMainWindow m_main;
    USHORT m_port = FreeTcpPort();
    COzidSocketMan m_man;
    std::future<bool> m_waiting;
    // Atomic because the hook can run on the thread inside Recv while the test reads the count.
    std::atomic<int> m_exchanges{0};
};

TEST_F(OzidSignInTest, TheBrowserSignsInAndTheCodeBecomesTheAccountsTokens) {
    const std::string url = win32::WideToUtf8(m_man.GetURL().GetString());
    const std::string page = "https://" + win32::WideToUtf8(host) + "/signin?create=0&state=";
    const std::string port = std::to_string(m_port);
    // The page address is escaped to match literally, "?" becoming "\?". The authorisation request
    // is the value of the outer state parameter, hence its own "&" and "=" appear as %26 and %3D.
    // A SHA-256 of 32 bytes takes 43 base64url characters without padding, and the 22 of the inner
    // state fit 16 bytes.
    const std::regex form(std::regex_replace(page, std::regex(R"([.?*+^$()\[\]{}|\\])"), R"(\$&)") +
                          "%2Foauth%2Fauth%3Fresponse_type%3Dcode%26client_id%3Dc7e1a9d40b36f285e9c0d1a7"
                          "%26code_challenge_method%3DS256%26code_challenge%3D([A-Za-z0-9_-]{43})"
                          "%26redirect_uri%3Dhttp%3A%2F%2F127.0.0.1%3A" +
                          port +
                          "%2Foauth2%2Fcallback%26state%3D[A-Za-z0-9_-]{22}"
                          "&hide_signup=true&hide_social=true&hide_forget_password=true"
                          "&hide_activation_mail=true&switch_account=true");
    EXPECT_TRUE(std::regex_match(url, form)) << url;

    StartWaiting();
    // A connection the browser opened ahead and never uses does not hold the end up.
    const int idle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    telvatest::TestBrowser browser(nas.Certificates().caFile);
    const auto steps = browser.Open(url);
    for (const auto& step : steps)
        SCOPED_TRACE(step.url + " " + std::to_string(step.status));
    // The time limit turns a listener that never ends into a failure; get() alone would block for
    // good. The list of steps is built just for the failure message.
    ASSERT_TRUE(Finished(30000)) << [&] {
        std::string met;
        for (const auto& step : steps)
            met += step.url + " " + std::to_string(step.status) + " " + step.body.substr(0, 200) + "\n";
        return met;
    }();
    EXPECT_TRUE(m_waiting.get());
    // Has to be an assertion that stops the test, since the indexing below would run out of range
    // with fewer than two steps.
    ASSERT_EQ(steps.size(), 4u) << "the sign-in page, the authorisation, the callback and the end page";
    const auto& callback = steps[steps.size() - 2];
    // rfind from position 0 yields 0 only for a prefix; the code behind it differs from run to
    // run.
    EXPECT_EQ(callback.url.rfind("http://127.0.0.1:" + port + "/oauth2/callback?code=", 0), 0u) << callback.url;
    EXPECT_EQ(callback.body, "<html><script>location.href='/auth_done';</script></html>");
    const auto& done = steps.back();
    EXPECT_EQ(done.url, "http://127.0.0.1:" + port + "/auth_done");
    // The expected header is exactly 45 characters long: 17 for the status line, 26 for the
    // content type and 2 for the blank line.
    EXPECT_EQ(done.rawHeader.substr(0, 45), "HTTP/1.0 200 OK\r\nContent-Type: text/html;\r\n\r\n");
    EXPECT_NE(done.body.find("You have signed in to Vorn Account with your Vorn ID ann@example.com. Telva can now"),
              std::string::npos)
        << done.body;
    // Inside the href attribute each "&" of the address must be written as "&amp;", so
    // "create=0&state=" is looked for as "create=0&amp;state=".
    EXPECT_NE(done.body.find("first <a href=\"" + std::regex_replace(page, std::regex("&"), "&amp;") + "\">sign out</a>"),
              std::string::npos)
        << "the sign-out link to the sign-in page";

    CString access, refresh;
    ASSERT_TRUE(m_man.Lookup(L"access_token", access));
    ASSERT_TRUE(m_man.Lookup(L"refresh_token", refresh));
    // Asking the emulator with the stored token shows that it works and belongs to the account
    // that signed in.
    EXPECT_EQ(m_main.m_tokenInfo(access, nullptr), L"ann@example.com") << "the browser's account";
    EXPECT_FALSE(refresh.IsEmpty());
    EXPECT_EQ(m_exchanges.load(), 1);
    EXPECT_EQ(Get(m_port, "/auth_done"), "refused") << "a second end page finds nobody listening";
    close(idle);
}

TEST_F(OzidSignInTest, OtherPathsGetNoReplyAndOnlyTheSignInsOwnStateCounts) {
    m_man.GetURL();
    StartWaiting();
    // The empty string means that the connection was accepted and closed without a reply;
    // "refused" would mean that the listener had gone.
    EXPECT_EQ(Get(m_port, "/favicon.ico"), "");
    // A slow machine cannot make this fail, as the check just needs the wait to be still running.
    EXPECT_FALSE(Finished(50)) << "the wait goes on";
    // A code with another state, and tokens the browser offers: neither counts.
    EXPECT_EQ(Get(m_port, "/oauth2/callback?code=forged&state=other&=ignored"),
              std::string("HTTP/1.0 200 OK\r\nContent-Type: text/html;\r\n\r\n") +
                  "<html><script>location.href='/auth_done';</script></html>");
    // The target brings its own " HTTP/1.1", so the request line holds the version twice. The
    // answer is still the page that leads on to /auth_done.
    EXPECT_EQ(Get(m_port, "/vcoauth_helper/access_token?access_token=evil&refresh_token=evil2 HTTP/1.1").find(
                  "location.href='/auth_done'") != std::string::npos,
              true);
    CString value;
    // The parameters of the callback are kept even though its state is wrong; what the state
    // decides is whether the code is exchanged, as the count below shows.
    EXPECT_TRUE(m_man.Lookup(L"code", value));
    EXPECT_EQ(value, L"forged");
    EXPECT_TRUE(m_man.Lookup(L"state", value));
    EXPECT_EQ(value, L"other");
    EXPECT_FALSE(m_man.Lookup(L"", value)) << "a pair without a name is left out";
    EXPECT_FALSE(m_man.Lookup(L"access_token", value));
    // The fragment form sends its parameters back as a query.
    EXPECT_NE(Get(m_port, "/oauth2/callback").find("location.href='/vcoauth_helper/access_token?' + anchor2"),
              std::string::npos);

    const std::string done = Get(m_port, "/auth_done");
    // The full stop directly after "Vorn ID" shows that no account is named when no tokens were
    // obtained.
    EXPECT_NE(done.find("You have signed in to Vorn Account with your Vorn ID. Telva"), std::string::npos) << done;
    ASSERT_TRUE(Finished(30000));
    // True from Recv therefore does not mean signed in; the tokens have to be looked up.
    EXPECT_TRUE(m_waiting.get()) << "the end page was served";
    EXPECT_EQ(m_exchanges.load(), 0) << "no exchange for a code of another state";
    EXPECT_FALSE(m_man.Lookup(L"access_token", value));
    EXPECT_FALSE(m_man.Lookup(L"refresh_token", value));
}

TEST_F(OzidSignInTest, TheAccountTextIsShownAsTextOnTheEndPage) {
    m_main.m_tokenByCode = [](const CString&, const CString&, const CString&, LONG*, CString& access,
                              CString& refresh) {
        access = L"at-fixed";
        refresh = L"rt-fixed";
        return true;
    };
    // Markup takes the place of the email, to be met again on the end page in escaped form.
    m_main.m_tokenInfo = [](const CString&, LONG*) { return CString(L"<script>alert(1)</script>&"); };
    AddSecret("at-fixed");
    AddSecret("rt-fixed");
    const std::string url = win32::WideToUtf8(m_man.GetURL().GetString());
    std::smatch state;
    // The real state is cut out of the address and sent back, otherwise the code would not be
    // exchanged. It is the last inner parameter, so the first unescaped "&" ends it.
    ASSERT_TRUE(std::regex_search(url, state, std::regex("%26state%3D([A-Za-z0-9_-]+)&")));
    StartWaiting();
    Get(m_port, "/oauth2/callback?code=c1&state=" + state[1].str());
    const std::string done = Get(m_port, "/auth_done");
    EXPECT_NE(done.find("Vorn ID &lt;script&gt;alert(1)&lt;/script&gt;&amp;. Telva"), std::string::npos) << done;
    EXPECT_EQ(done.find("<script>alert"), std::string::npos);
    ASSERT_TRUE(Finished(30000));
    EXPECT_TRUE(m_waiting.get());
    CString access;
    EXPECT_TRUE(m_man.Lookup(L"access_token", access));
    EXPECT_EQ(access, L"at-fixed");
}

// Without a listener, GetURL gives an empty address and Recv returns false at once; it is called
// on the test's own thread and would hang the test if it waited.
TEST_F(OzidSignInTest, AStopFromAnotherThreadEndsTheWaitAndATakenPortIsRefused) {
    COzidSocketMan other;
    EXPECT_FALSE(other.InitialAndConnect(m_port)) << "the port is taken";
    EXPECT_TRUE(other.GetURL().IsEmpty()) << "nothing to open without a listener";
    EXPECT_FALSE(other.Recv());

    StartWaiting();
    EXPECT_FALSE(Finished(50));
    m_man.CloseListenSocket();
    ASSERT_TRUE(Finished(30000));
    // False tells a stop apart from a served end page, which gives true.
    EXPECT_FALSE(m_waiting.get());
    EXPECT_EQ(Get(m_port, "/auth_done"), "refused");
}

TEST(OzidSignInCodes, TheChallengeIsTheBase64UrlOfTheVerifiersSha256) {
    // RFC 7636, appendix B.
    EXPECT_EQ(COzidSocketMan::MakeCodeChallenge(L"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              L"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // A verifier of 43 characters is the unpadded base64url length of 32 bytes, and two in a row
    // must differ.
    const CString a = COzidSocketMan::MakeCodeVerifier(), b = COzidSocketMan::MakeCodeVerifier();
    EXPECT_EQ(a.GetLength(), 43);
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(win32::WideToUtf8(a.GetString()), std::regex("[A-Za-z0-9_-]{43}")));
}

} // namespace
