// The token requests against the emulator playing the account service: the golden
// sign-in and refresh with their header set, the port the service is reached on, the
// missing inputs, what each request makes of the HTTP statuses, and the time-outs.
#include "OzidRequestTest.h"

#include <chrono>
#include <functional>

namespace {

using ozidtest::kVersion;
using telvatest::NasFault;

constexpr char kToken[] = "/oauth/token";
constexpr char kTokenInfo[] = "/oauth/tokeninfo";

class OzidTokens : public ozidtest::OzidRequestTest {
protected:
    std::string AccountConfig() const override {
        return R"({"account": {"tokens": {"user-token-1": {"user_id": "u1", "email": "ann@example.com",
                                                           "display_name": "Ann"}},
                               "codes": {"code-1": {"verifier": "verifier-1", "access_token": "user-token-1",
                                                    "refresh_token": "user-refresh-1"}}}})";
    }
    int Signin(OzidTokenReply& reply, LPCWSTR at = nullptr) {
        return OzidAPIAPPSignin(at ? at : host.c_str(), kVersion, 0, nullptr, nullptr, nullptr, nullptr,
                                &reply);
    }
    int Refresh(LPCWSTR refreshToken, OzidTokenReply& reply) {
        return OzidAPIAPPRefreshToken(host.c_str(), refreshToken, kVersion, 0, nullptr, nullptr, nullptr,
                                      nullptr, &reply);
    }
    int Info(OzidTokenReply& reply) {
        return OzidAPIGetTokenInfo(host.c_str(), L"user-token-1", kVersion, 0, nullptr, nullptr, nullptr,
                                   nullptr, &reply);
    }
    int ByCode(OzidTokenReply& reply) {
        const std::wstring endpoint = host + L"/oauth/token";
        return OzidAPIGetTokenByCode(endpoint.c_str(), kVersion, L"code-1", L"verifier-1", nullptr, 0,
                                     nullptr, nullptr, nullptr, L"http://127.0.0.1:5000/cb", &reply);
    }
};

TEST_F(OzidTokens, SigninAndRefreshGoldenRequests) {
    OzidTokenReply signin;
    ASSERT_EQ(Signin(signin), 0);
    EXPECT_FALSE(signin.access_token.IsEmpty());
    EXPECT_EQ(signin.token_type, L"bearer");
    EXPECT_FALSE(signin.refresh_token.IsEmpty());
    EXPECT_EQ(signin.expires_in, 3600);
    EXPECT_TRUE(signin.error.IsEmpty());
    EXPECT_TRUE(Logged(L"OzidAPIAPPSignin: error()")) << "a success names the request, no token";

    OzidTokenReply refreshed;
    ASSERT_EQ(Refresh(signin.refresh_token, refreshed), 0);
    EXPECT_FALSE(refreshed.access_token.IsEmpty());
    EXPECT_NE(refreshed.access_token, signin.access_token);
    EXPECT_NE(refreshed.refresh_token, signin.refresh_token);

    const auto journal = nas.Journal("https");
    ASSERT_EQ(journal.size(), 2u);
    for (const auto& e : journal) {
        EXPECT_EQ(e.method, "POST");
        EXPECT_EQ(e.target, "/oauth/token");
        EXPECT_EQ(e.outcome, "served");
        ExpectHeaderSet(e);
        EXPECT_FALSE(e.HasHeader("Authorization")) << "a sign-in sends no token";
    }
    const std::string grant =
        std::string("client_id=") + ozidtest::kClientId + "&client_secret=" + ozidtest::kClientSecret;
    EXPECT_EQ(journal[0].rawForm, "grant_type=client_credentials&" + grant);
    EXPECT_EQ(journal[1].rawForm, "grant_type=refresh_token&" + grant + "&refresh_token=" +
                                      win32::WideToUtf8(signin.refresh_token.GetString()));

    // Without a port of its own the service is asked on 443 (the proxy names the target).
    ASSERT_TRUE(nas.ClearJournal());
    OzidTokenReply none;
    const std::wstring proxy = win32::Utf8ToWide(nas.ProxyAddress());
    EXPECT_NE(OzidAPIAPPSignin(L"127.0.0.1", kVersion, 2, proxy.c_str(), nullptr, nullptr, nullptr, &none),
              0);
    const auto viaProxy = nas.Journal("proxy");
    ASSERT_EQ(viaProxy.size(), 1u);
    EXPECT_EQ(viaProxy[0].upstream, "127.0.0.1:443");
    EXPECT_TRUE(none.access_token.IsEmpty()) << "a failure copies nothing";
}

TEST_F(OzidTokens, MissingOrUnusableInputsSendNothing) {
    OzidTokenReply reply;
    reply.access_token = L"kept";
    struct Case {
        const char* name;
        std::function<int()> call;
        const wchar_t* line;
    } cases[] = {
        {"refresh without a refresh token", [&] { return Refresh(L"", reply); },
         L"OzidAPIAPPRefreshToken NRX_PARSE_XML_INVALID_PARAMETER"},
        {"refresh with a null one", [&] { return Refresh(nullptr, reply); }, nullptr},
        {"sign-in without a host", [&] { return Signin(reply, L""); },
         L"OzidAPIAPPSignin NRX_PARSE_XML_INVALID_PARAMETER"},
        {"sign-in without a version",
         [&] { return OzidAPIAPPSignin(host.c_str(), L"", 0, nullptr, nullptr, nullptr, nullptr, &reply); },
         nullptr},
        {"sign-in without a record",
         [&] {
             return OzidAPIAPPSignin(host.c_str(), kVersion, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         nullptr},
        {"a host with a path", [&] { return Signin(reply, L"127.0.0.1/x"); }, nullptr},
        {"a host with a user part", [&] { return Signin(reply, L"evil@127.0.0.1"); }, nullptr},
        {"a port out of range", [&] { return Signin(reply, L"127.0.0.1:70000"); }, nullptr},
        {"token info without a token",
         [&] {
             return OzidAPIGetTokenInfo(host.c_str(), L"", kVersion, 0, nullptr, nullptr, nullptr, nullptr,
                                        &reply);
         },
         L"OzidAPIGetTokenInfo NRX_PARSE_XML_INVALID_PARAMETER"},
        {"code exchange without a verifier",
         [&] {
             return OzidAPIGetTokenByCode(host.c_str(), kVersion, L"code-1", L"", nullptr, 0, nullptr,
                                          nullptr, nullptr, L"http://127.0.0.1:5000/cb", &reply);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        EXPECT_EQ(c.call(), 8) << c.name;
        if (c.line) {
            EXPECT_TRUE(Logged(c.line)) << c.name;
        }
    }
    EXPECT_TRUE(nas.Journal().empty());
    EXPECT_EQ(reply.access_token, L"kept");
}

TEST_F(OzidTokens, EachRequestReadsTheStatusesItsOwnWay) {
    // The refresh reads an OAuth refusal: 0, the error set, no token.
    OzidTokenReply refused;
    EXPECT_EQ(Refresh(L"unknown-refresh", refused), 0);
    EXPECT_EQ(refused.error, L"invalid_grant");
    EXPECT_FALSE(refused.error_description.IsEmpty());
    EXPECT_TRUE(refused.access_token.IsEmpty());

    OzidTokenReply reply;
    const std::function<int()> signin = [&] { return Signin(reply); };
    const std::function<int()> refresh = [&] { return Refresh(L"r", reply); };
    const std::function<int()> info = [&] { return Info(reply); };
    const std::function<int()> byCode = [&] { return ByCode(reply); };
    struct Case {
        const char* name;
        const std::function<int()>& call;
        const char* path;
        int status;
        int result;
        const wchar_t* line;
    } cases[] = {
        {"sign-in 401", signin, kToken, 401, 14,
         L"OzidAPIAPPSignin: Failed(statusCode=401)(errorCode=0)(nError=0)"},
        {"sign-in 407", signin, kToken, 407, 11, L"OzidAPIAPPSignin NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"},
        {"sign-in 503", signin, kToken, 503, 12, L"OzidAPIAPPSignin: NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL"},
        {"sign-in 504", signin, kToken, 504, 14, nullptr},
        {"refresh 504", refresh, kToken, 504, 12, nullptr},
        {"refresh 500", refresh, kToken, 500, 14, nullptr},
        {"token info 504", info, kTokenInfo, 504, 12, nullptr},
        {"code exchange 504", byCode, kToken, 504, 12, nullptr},
        {"code exchange 404", byCode, kToken, 404, 10, L"OzidAPIGetTokenByCode: NRX_PARSE_XML_CGI_NOT_FOUND"},
        {"code exchange 407", byCode, kToken, 407, 11, nullptr},
    };
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        ASSERT_GT(nas.AddFault(Fault(c.path, c.status)), 0);
        EXPECT_EQ(c.call(), c.result) << c.name;
        if (c.line) {
            EXPECT_TRUE(Logged(c.line)) << c.name;
        }
        EXPECT_TRUE(Logged(L": failed dwStatus(" + std::to_wstring(c.result) + L") GetLastError(")) << c.name;
    }
    EXPECT_TRUE(reply.access_token.IsEmpty()) << "no failure copies anything";

    // Replies that cannot be read: empty, no JSON, and an exchange that gave no token.
    struct Unread {
        const char* name;
        const std::function<int()>& call;
        const char* path;
        const char* body;
        const wchar_t* line;
    } unread[] = {
        {"empty", signin, kToken, "", L"OzidAPIAPPSignin NRX_PARSE_XML_EMPTY_RESPONSE"},
        {"no JSON", info, kTokenInfo, "<html>", L"OzidAPIGetTokenInfo NRX_PARSE_XML_FAIL"},
        {"no access token", byCode, kToken, R"({"token_type":"bearer"})",
         L"OzidAPIGetTokenByCode: no access_token"},
    };
    for (const auto& u : unread) {
        win32test::ClearDebugOutput();
        ASSERT_GT(nas.AddFault(Body(u.path, u.body)), 0);
        EXPECT_EQ(u.call(), 14) << u.name;
        EXPECT_TRUE(Logged(u.line)) << u.name;
    }

    // A cancel flag already set stops the transfer before its answer is read.
    LONG cancel = 1;
    EXPECT_EQ(OzidAPIAPPSignin(host.c_str(), kVersion, 0, nullptr, nullptr, nullptr, &cancel, &reply), 14);

    // What the account service answers when all goes well.
    OzidTokenReply who;
    ASSERT_EQ(Info(who), 0);
    EXPECT_EQ(who.email, L"ann@example.com");
    EXPECT_EQ(who.display_name, L"Ann");
    EXPECT_EQ(who.user_id, L"u1");
    EXPECT_EQ(nas.Journal("https").back().target, "/oauth/tokeninfo?access_token=user-token-1");
}

TEST_F(OzidTokens, AFullTimeOutIsALostConnectionAnEarlyOneIsTriedOnceMore) {
    AddSecret("user-token-1");
    nasrequesttest::SetTimeouts(1000, 0);
    NasFault slow = Fault(kToken);
    slow.delayMs = 3000;
    ASSERT_GT(nas.AddFault(slow), 0);
    OzidTokenReply reply;
    EXPECT_EQ(Signin(reply), 2);
    EXPECT_EQ(nas.Journal("https").size(), 1u) << "asked once: the whole time went by";

    // The connection is not made in time: one more attempt, then the time-out stands.
    telvatest::FullLoopbackListener full;
    nasrequesttest::SetTimeouts(10000, 300);
    const std::wstring silent = L"127.0.0.1:" + std::to_wstring(full.Port());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Signin(reply, silent.c_str()), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(590))
        << "two attempts of 300 ms each";

    EXPECT_EQ(Signin(reply, (L"127.0.0.1:" + std::to_wstring(telvatest::ClosedLoopbackPort())).c_str()), 2);
}

TEST_F(OzidTokens, ACertificateNoAuthorityVouchesForIsRefused) {
    OzidClientSettings settings = OzidAPIGetClientSettings();
    settings.strCAFile.Empty();
    OzidAPISetClientSettings(settings);
    OzidTokenReply reply;
    EXPECT_EQ(Signin(reply), 16);
    EXPECT_TRUE(nas.Journal("https").empty()) << "nothing is sent before the certificate holds";
}

} // namespace
