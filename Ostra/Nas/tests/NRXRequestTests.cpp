// The request shape against the NAS emulator, through the address test and the session
// requests: outcomes and their codes, forwarded-for and redirects, cancel, the repeat
// after a time-out, the TLS trust policy and the proxy policy.
#include "NRXNasInfo.h"
#include "NRXRequest.h"

#include "NasLayerTest.h"

#include <atomic>
#include <thread>

namespace {

using telvatest::NasFault;
using telvatest::NasOptions;
using telvatest::NasTls;

constexpr char kAuthLogin[] = "/cgi-bin/authLogin.cgi";

using nrxtest::ClosedPort;

class NRXValidIPTest : public nrxtest::NasEmulatorTest {
protected:
    int Valid(const wchar_t* expectedCUID, int* pValid, LPCWSTR host = L"127.0.0.1", int bSSL = 0,
              int atPort = 0, LPCWSTR forwardedFor = L"", int* pCancel = nullptr, int timeoutMs = 0,
              int* pTwoStep = nullptr) {
        return NRXValidIP(host, atPort ? atPort : port, bSSL, L"ann", L"", expectedCUID, L"", 0, L"", L"",
                          L"", forwardedFor, pValid, pCancel, timeoutMs, pTwoStep);
    }
};

TEST_F(NRXValidIPTest, TheExpectedNasAnswers) {
    ASSERT_TRUE(nas.SetConfig(R"({"auth": {"qrcode_en": "1", "function_support": "passwordless_login"}})"));
    int valid = -1;
    int twoStep = 0;
    EXPECT_EQ(Valid(L"nascuid-0001", &valid, L"127.0.0.1", 0, 0, L"", nullptr, 0, &twoStep), 0);
    EXPECT_EQ(valid, 1) << "the same CUID, in other case";
    EXPECT_EQ(twoStep, NRX_2SV_QRCODE | NRX_2SV_PASSWORDLESS);
    EXPECT_NE(DebugText().find(L"NRXValidIP: Valid IP (CUID) (127.0.0.1)"), std::wstring::npos);
    EXPECT_EQ(Valid(L"OTHER-CUID", &valid), 0);
    EXPECT_EQ(valid, 0) << "another NAS answers at this address";
    EXPECT_EQ(Valid(L"", &valid), 0);
    EXPECT_EQ(valid, 1) << "any NAS is right when none is expected";

    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].method, "GET");
    EXPECT_EQ(journal[0].target, kAuthLogin) << "no parameters";
    EXPECT_EQ(journal[0].Header("User-Agent"), "VornDorviMan");
    EXPECT_FALSE(journal[0].HasHeader("Content-Type"));
    EXPECT_FALSE(journal[0].HasHeader("X-Forwarded-For"));

    int untouched = 5;
    EXPECT_EQ(NRXValidIP(L"", port, 0, L"ann", L"", L"", L"", 0, L"", L"", L"", L"", &untouched, nullptr, 0,
                         nullptr),
              8);
    EXPECT_EQ(NRXValidIP(L"127.0.0.1", port, 0, nullptr, L"", L"", L"", 0, L"", L"", L"", L"", &untouched,
                         nullptr, 0, nullptr),
              8);
    EXPECT_EQ(NRXValidIP(L"127.0.0.1/x", port, 0, L"", L"", L"", L"", 0, L"", L"", L"", L"", &untouched,
                         nullptr, 0, nullptr),
              8)
        << "a host that would change what the URL names";
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(nas.Journal().size(), 3u);
}

TEST_F(NRXValidIPTest, HttpStatusesAndTransportFailures) {
    struct Case {
        int status;
        const char* redirect;
        int expected;
    } cases[] = {{404, "", 10}, {407, "", 11}, {503, "", 12}, {302, "plain", 17}, {500, "", 14}};
    for (const auto& c : cases) {
        NasFault f = Fault(kAuthLogin);
        f.status = c.status;
        f.redirect = c.redirect;
        ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
        int valid = -1;
        EXPECT_EQ(Valid(L"", &valid), c.expected) << c.status;
        EXPECT_EQ(valid, 0) << c.status;
    }
    int valid = -1;
    EXPECT_EQ(Valid(L"", &valid, L"127.0.0.1", 0, ClosedPort()), 2) << "nothing listens there";
    EXPECT_NE(DebugText().find(L"NRXValidIP(127.0.0.1:"), std::wstring::npos);
}

TEST_F(NRXValidIPTest, ForwardedForOnlyThroughTheRelayAndNoRedirects) {
    NasFault moved = Fault(kAuthLogin);
    moved.status = 302;
    moved.redirect = std::string(kAuthLogin) + "?moved=1";
    moved.count = 0;
    ASSERT_GT(nas.AddFault(moved), 0);
    int valid = -1;
    EXPECT_EQ(Valid(L"", &valid, L"127.0.0.1", 0, 0, L"203.0.113.7"), 17)
        << "through a relay, a redirect stays";
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u) << "the redirect was not followed";
    EXPECT_EQ(journal[0].Header("X-Forwarded-For"), "203.0.113.7");

    ASSERT_TRUE(nas.ClearFaults());
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(Valid(L"", &valid, L"localhost", 0, 0, L"203.0.113.7"), 0);
    journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_FALSE(journal[0].HasHeader("X-Forwarded-For")) << "only the relay on this machine is told";
}

TEST_F(NRXValidIPTest, CancelBeforeSendingSendsNothing) {
    int cancel = 1;
    int valid = -1;
    EXPECT_EQ(Valid(L"", &valid, L"127.0.0.1", 0, 0, L"", &cancel), 14);
    EXPECT_EQ(valid, 0);
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXValidIPTest, TimeOutsAndTheRepeatRule) {
    struct Case {
        int timeoutMs;
        int expected;
    } cases[] = {{1000, 2}, {900, 4}};
    for (const auto& c : cases) {
        ASSERT_TRUE(nas.ClearJournal());
        NasFault slow = Fault(kAuthLogin);
        slow.delayMs = 3000;
        ASSERT_GT(nas.AddFault(slow), 0);
        int valid = -1;
        EXPECT_EQ(Valid(L"", &valid, L"127.0.0.1", 0, 0, L"", nullptr, c.timeoutMs), c.expected)
            << c.timeoutMs;
        EXPECT_EQ(nas.Journal().size(), 1u) << c.timeoutMs << ": one request, no repeat";
    }
}

TEST_F(NRXValidIPTest, RequestsOnClonesRunTogetherWhileTheLevelChanges) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            NRXAuthContext* clone = nullptr;
            if (NRXCloneAuthContext(ctx.get(), &clone) != 1)
                return;
            nrxtest::ContextPtr owned(clone);
            for (int i = 0; i < 3; ++i) {
                int size = 100;
                WCHAR veto[100] = {};
                if (NRXTelvaGetVetoFiles(clone, L"127.0.0.1", port, L"", nullptr, &size, veto) == 0)
                    ++ok;
            }
        });
    for (int i = 0; i < 20; ++i)
        NRXUpdateDebugLevel(i % 4, 0, i % 2);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 12);
}

// TLS: verification, trust on first use, a pinned host held to its certificate.

TEST_F(NRXValidIPTest, CaSignedCertificateIsVerifiedWithoutPin) {
    auto pins = std::make_shared<cpr::MemoryPinStore>();
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, pins});
    int valid = -1;
    EXPECT_EQ(Valid(L"", &valid, L"127.0.0.1", 1, nas.HttpsPort()), 0);
    EXPECT_EQ(valid, 1);
    EXPECT_TRUE(pins->Pins().empty());
    EXPECT_EQ(nas.Journal("https").size(), 1u);
}

class NRXSelfSigned : public nrxtest::NasEmulatorTest {
protected:
    NasOptions Options() const override { return {NasTls::SelfSignedA, "{}"}; }
};

TEST_F(NRXSelfSigned, PinnedOnFirstUseThenHeldToItsCertificate) {
    auto pins = std::make_shared<cpr::MemoryPinStore>();
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, pins});
    int valid = -1;
    EXPECT_EQ(NRXValidIP(L"127.0.0.1", nas.HttpsPort(), 1, L"ann", L"", L"", L"", 0, L"", L"", L"", L"",
                         &valid, nullptr, 0, nullptr),
              0);
    const auto pinned = pins->Pins();
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned.begin()->second, nas.Certificates().selfSignedA.sha256);

    ctx->bSSL = 1;
    int size = 100;
    WCHAR veto[100] = {};
    EXPECT_EQ(NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", nas.HttpsPort(), L"", nullptr, &size, veto), 0)
        << "the next request passes on the pin";
    EXPECT_STREQ(veto, L"/*.tmp/.DS_Store/Thumbs.db/");

    ASSERT_TRUE(nas.Restart({NasTls::SelfSignedB, "{}"})) << nas.Error();
    EXPECT_EQ(NRXValidIP(L"127.0.0.1", nas.HttpsPort(), 1, L"ann", L"", L"", L"", 0, L"", L"", L"", L"",
                         &valid, nullptr, 0, nullptr),
              16);
    EXPECT_EQ(NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", nas.HttpsPort(), L"", nullptr, &size, veto), 16)
        << "a session request is refused the same way";
    EXPECT_EQ(pins->Pins(), pinned) << "the pin is kept";
    EXPECT_TRUE(nas.Journal().empty()) << "nothing is sent to a host that fails its pin";
}

// Proxies: for http and https alike, the bypass list honoured, none in mode 0.

class NRXProxied : public nrxtest::NasEmulatorTest {
protected:
    NasOptions Options() const override { return {NasTls::CaSigned, R"({"proxy_auth": "puser:p@ss"})"}; }

    void SetUp() override {
        NasEmulatorTest::SetUp();
        AddSecret("p@ss");
        cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    }

    void TearDown() override {
        unsetenv("http_proxy");
        unsetenv("https_proxy");
        unsetenv("no_proxy");
        NasEmulatorTest::TearDown();
    }

    int Veto(int bSSL) {
        ctx->bSSL = bSSL;
        int size = 100;
        WCHAR veto[100] = {};
        return NRXTelvaGetVetoFiles(ctx.get(), L"127.0.0.1", bSSL ? nas.HttpsPort() : port, L"", nullptr,
                                    &size, veto);
    }

    void ManualProxy() {
        ctx->dwProxyMode = 2;
        nrxtest::SetText(ctx->szProxyServer, win32::Utf8ToWide(nas.ProxyAddress()));
        nrxtest::SetText(ctx->szProxyUser, L"puser");
        nrxtest::SetText(ctx->szProxyPassword, L"p@ss");
    }

    const std::string kBasic = "Basic cHVzZXI6cEBzcw==";
};

TEST_F(NRXProxied, ManualProxyCarriesHttpAndHttps) {
    ManualProxy();
    EXPECT_EQ(Veto(0), 0);
    EXPECT_EQ(Veto(1), 0);
    auto proxy = nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 2u);
    EXPECT_EQ(proxy[0].method, "GET");
    EXPECT_EQ(proxy[0].outcome, "forwarded");
    EXPECT_EQ(proxy[0].proxyAuthorization, kBasic);
    EXPECT_EQ(proxy[1].method, "CONNECT") << "https goes through the proxy too";
    EXPECT_EQ(proxy[1].outcome, "tunnelled");
    EXPECT_EQ(proxy[1].proxyAuthorization, kBasic);
    EXPECT_EQ(ctx->bProxyFound, 0) << "a manual proxy is not a found one";

    nrxtest::SetText(ctx->szProxyPassword, L"");
    EXPECT_EQ(Veto(0), 11) << "the proxy wants its credentials";
}

TEST_F(NRXProxied, BypassedHostsAndModeZeroGoDirect) {
    ManualProxy();
    nrxtest::SetText(ctx->szProxyBypass, L"127.0.0.1");
    EXPECT_EQ(Veto(0), 0);
    EXPECT_EQ(Veto(1), 0);

    ctx->dwProxyMode = 0;
    setenv("http_proxy", ("http://" + nas.ProxyAddress()).c_str(), 1);
    setenv("https_proxy", ("http://" + nas.ProxyAddress()).c_str(), 1);
    EXPECT_EQ(Veto(0), 0);
    EXPECT_EQ(Veto(1), 0);

    // The system proxy with its bypass list.
    ctx->dwProxyMode = 1;
    setenv("no_proxy", "127.0.0.1", 1);
    EXPECT_EQ(Veto(0), 0);
    EXPECT_TRUE(nas.Journal("proxy").empty()) << "nothing went through the proxy";
    EXPECT_EQ(nas.Journal("http").size(), 3u);
    EXPECT_EQ(nas.Journal("https").size(), 2u);
}

TEST_F(NRXProxied, FoundSystemProxyIsKeptInTheContext) {
    ctx->dwProxyMode = 1;
    nrxtest::SetText(ctx->szProxyUser, L"puser");
    nrxtest::SetText(ctx->szProxyPassword, L"p@ss");
    setenv("http_proxy", ("http://" + nas.ProxyAddress()).c_str(), 1);
    setenv("https_proxy", ("http://" + nas.ProxyAddress()).c_str(), 1);
    EXPECT_EQ(Veto(1), 0);
    auto proxy = nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].method, "CONNECT");
    EXPECT_EQ(ctx->bProxyFound, 1);
    EXPECT_EQ(win32::WideToUtf8(ctx->szProxyServer), nas.ProxyAddress());

    std::wstring found, bypass;
    int accessType = -1, lastError = -1;
    EXPECT_EQ(NRXGetProxyForUrl("http://127.0.0.1/", found, bypass, &accessType, &lastError), 1);
    EXPECT_EQ(win32::WideToUtf8(found), nas.ProxyAddress());
    EXPECT_EQ(accessType, 0);
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    EXPECT_EQ(NRXGetProxyForUrl("http://127.0.0.1/", found, bypass, &accessType, &lastError), 0);
    EXPECT_TRUE(found.empty());
}

} // namespace
