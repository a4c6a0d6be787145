// WinHttpCrackUrl: the parts of a URL, WinHTTP's default ports and scheme numbers, and the
// failures the login sequence passes on (122 for a part that does not fit).
#include "WinHttpUrl.h"

#include "LastError.h"
#include "WinError.h"

#include "TestEnv.h"

#include <string>

namespace {

class WinHttpCrackUrlTest : public telvatest::TelvaTest {};

struct Cracked {
    WCHAR scheme[33] = {};
    WCHAR host[257] = {};
    WCHAR path[2049] = {};
    URL_COMPONENTS c{};

    Cracked() {
        c.dwStructSize = sizeof(c);
        c.lpszScheme = scheme;
        c.dwSchemeLength = 33;
        c.lpszHostName = host;
        c.dwHostNameLength = 257;
        c.lpszUrlPath = path;
        c.dwUrlPathLength = 2049;
    }
    BOOL Crack(const std::wstring& url) { return WinHttpCrackUrl(url.c_str(), 0, 0, &c); }
};

TEST_F(WinHttpCrackUrlTest, SplitsWithWinHttpsDefaultPortsAndSchemeNumbers) {
    struct Case {
        const wchar_t* url;
        const wchar_t* scheme;
        const wchar_t* host;
        int port;
        const wchar_t* path;
        int number;
    } const cases[] = {
        {L"https://nas.local/Public/Sync", L"https", L"nas.local", 443, L"/Public/Sync",
         WINHTTP_INTERNET_SCHEME_HTTPS},
        {L"http://10.0.0.5", L"http", L"10.0.0.5", 80, L"", WINHTTP_INTERNET_SCHEME_HTTP},
        {L"HTTP://Nas:8080/a?b=1", L"HTTP", L"Nas", 8080, L"/a?b=1", WINHTTP_INTERNET_SCHEME_HTTP},
        {L"ftp://files.example/x", L"ftp", L"files.example", 21, L"/x", WINHTTP_INTERNET_SCHEME_FTP},
    };
    for (const auto& k : cases) {
        Cracked out;
        ASSERT_TRUE(out.Crack(k.url)) << GetLastError();
        EXPECT_STREQ(out.scheme, k.scheme);
        EXPECT_STREQ(out.host, k.host);
        EXPECT_EQ(out.c.nPort, k.port);
        EXPECT_STREQ(out.path, k.path);
        EXPECT_EQ(static_cast<int>(out.c.nScheme), k.number);
    }
}

TEST_F(WinHttpCrackUrlTest, FailsWithTheCodesWinHttpGives) {
    Cracked out;
    SetLastError(0);
    EXPECT_FALSE(out.Crack(L"file:///etc/hosts")) << "WinHTTP has no file scheme";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
    EXPECT_FALSE(out.Crack(L"gopher://x/"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
    EXPECT_FALSE(out.Crack(L"http:nas/"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
    EXPECT_FALSE(out.Crack(L"http://nas:99999/"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
    EXPECT_FALSE(WinHttpCrackUrl(nullptr, 0, 0, &out.c));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WinHttpCrackUrlTest, APartTooLongForItsBufferGives122WithTheSizeNeeded) {
    Cracked fits;
    const std::wstring host(256, L'h');
    ASSERT_TRUE(fits.Crack(L"https://" + host + L"/x")) << "256 characters and the terminator fit";
    EXPECT_EQ(fits.c.dwHostNameLength, 256u);

    Cracked longHost;
    EXPECT_FALSE(longHost.Crack(L"https://" + host + L"h/x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(longHost.c.dwHostNameLength, 258u);

    Cracked longPath;
    EXPECT_FALSE(longPath.Crack(L"http://nas/" + std::wstring(2048, L'p')));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

} // namespace
