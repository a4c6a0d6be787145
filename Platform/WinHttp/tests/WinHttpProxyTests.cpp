// The proxy questions of WinHTTP: the current user's configuration (here: the proxy
// variables) and the proxy lookup for a URL, which finds nothing without detection.
#include "WinHttp.h"

#include "LastError.h"
#include "Memory.h"
#include "TestEnv.h"

#include <cstdlib>
#include <string>

namespace {

const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "no_proxy",
                                       "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"};

class WinHttpProxy : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        for (const char* v : kProxyVariables)
            unsetenv(v);
        TelvaTest::TearDown();
    }
};

std::wstring Take(LPWSTR& text) {
    std::wstring out = text ? text : L"<null>";
    if (text) {
        EXPECT_EQ(GlobalFree(text), nullptr) << "the strings are the caller's to free with GlobalFree";
    }
    text = nullptr;
    return out;
}

TEST_F(WinHttpProxy, CurrentUserConfigComesFromTheProxyVariables) {
    struct Case {
        const char* http;
        const char* https;
        const char* noProxy;
        const wchar_t* proxy;
        const wchar_t* bypass;
    } cases[] = {
        {nullptr, nullptr, nullptr, L"<null>", L"<null>"},
        {"http://proxy.example:3128/", "http://proxy.example:3128", nullptr, L"proxy.example:3128",
         L"<null>"},
        {"http://ann:s3cret@proxy.example:3128", nullptr, nullptr, L"http=proxy.example:3128", L"<null>"},
        {"a.example:1", "https://b.example:2/", nullptr, L"http=a.example:1;https=https://b.example:2",
         L"<null>"},
        {nullptr, "b.example:2", "localhost, .example.com,10.0.0.0/8", L"https=b.example:2",
         L"localhost;.example.com;10.0.0.0/8"},
        {nullptr, nullptr, "*", L"<null>", L"*"},
    };
    for (const auto& c : cases) {
        for (const char* v : kProxyVariables)
            unsetenv(v);
        if (c.http)
            setenv("http_proxy", c.http, 1);
        if (c.https)
            setenv("https_proxy", c.https, 1);
        if (c.noProxy)
            setenv("no_proxy", c.noProxy, 1);
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
        memset(&config, 0xAB, sizeof(config));
        SetLastError(0);
        ASSERT_TRUE(WinHttpGetIEProxyConfigForCurrentUser(&config)) << "last error " << GetLastError();
        EXPECT_FALSE(config.fAutoDetect) << "automatic detection is off";
        EXPECT_EQ(config.lpszAutoConfigUrl, nullptr) << "there is no configuration script";
        EXPECT_EQ(Take(config.lpszProxy), c.proxy)
            << (c.http ? c.http : "") << " / " << (c.https ? c.https : "");
        EXPECT_EQ(Take(config.lpszProxyBypass), c.bypass) << (c.noProxy ? c.noProxy : "");
    }
}

TEST_F(WinHttpProxy, UpperCaseVariablesServeWhenLowerCaseAreUnset) {
    setenv("HTTP_PROXY", "upper.example:8080", 1);
    setenv("HTTPS_PROXY", "upper.example:8080", 1);
    setenv("NO_PROXY", "nas.local", 1);
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    ASSERT_TRUE(WinHttpGetIEProxyConfigForCurrentUser(&config));
    EXPECT_EQ(Take(config.lpszProxy), L"upper.example:8080");
    EXPECT_EQ(Take(config.lpszProxyBypass), L"nas.local");

    SetLastError(0);
    EXPECT_FALSE(WinHttpGetIEProxyConfigForCurrentUser(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "a null record should fail with 87";
}

TEST_F(WinHttpProxy, ProxyForUrlFindsNothingToDetect) {
    setenv("http_proxy", "proxy.example:3128", 1);
    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(session, nullptr) << "last error " << GetLastError();

    struct Case {
        const wchar_t* url;
        DWORD flags;
        DWORD expected;
    } cases[] = {
        {L"https://nas.example:443/cgi-bin/x", WINHTTP_AUTOPROXY_AUTO_DETECT,
         ERROR_WINHTTP_AUTODETECTION_FAILED},
        {L"http://nas.example/", WINHTTP_AUTOPROXY_CONFIG_URL, ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT},
        {L"http://nas.example/", WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_CONFIG_URL,
         ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT},
        {L"http://nas.example/", 0, ERROR_INVALID_PARAMETER},
        {L"ftp://nas.example/", WINHTTP_AUTOPROXY_AUTO_DETECT, ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {L"nas.example", WINHTTP_AUTOPROXY_AUTO_DETECT, ERROR_WINHTTP_INVALID_URL},
    };
    for (const auto& c : cases) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = c.flags;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        options.lpszAutoConfigUrl =
            (c.flags & WINHTTP_AUTOPROXY_CONFIG_URL) ? L"http://wpad/wpad.dat" : nullptr;
        WINHTTP_PROXY_INFO info{};
        SetLastError(0);
        EXPECT_FALSE(WinHttpGetProxyForUrl(session, c.url, &options, &info)) << c.url;
        EXPECT_EQ(GetLastError(), c.expected) << c.url << " flags " << c.flags;
        EXPECT_EQ(info.lpszProxy, nullptr);
        EXPECT_EQ(info.lpszProxyBypass, nullptr);
    }
    WINHTTP_PROXY_INFO info{};
    WINHTTP_AUTOPROXY_OPTIONS options{WINHTTP_AUTOPROXY_AUTO_DETECT};
    SetLastError(0);
    EXPECT_FALSE(WinHttpGetProxyForUrl(session, nullptr, &options, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(WinHttpCloseHandle(session));
    SetLastError(0);
    EXPECT_FALSE(WinHttpGetProxyForUrl(session, L"http://nas.example/", &options, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
        << "a closed session should fail with 6";
    SetLastError(0);
    EXPECT_FALSE(WinHttpCloseHandle(session));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "closing twice should fail with 6";
}

TEST_F(WinHttpProxy, NamedProxySessionNeedsAProxy) {
    SetLastError(0);
    EXPECT_EQ(WinHttpOpen(L"agent", WINHTTP_ACCESS_TYPE_NAMED_PROXY, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
