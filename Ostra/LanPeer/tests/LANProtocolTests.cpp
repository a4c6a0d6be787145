// The wire forms of the LAN-peer requests' values, the path normalisation, the peer URL and
// the map of the peer's statuses.
#include "LANProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

FILETIME Ticks(LONGLONG ticks) {
    const ULONGLONG t = static_cast<ULONGLONG>(ticks);
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFF), static_cast<DWORD>(t >> 32)};
}

std::string Wire(LPCWSTR path) {
    std::string out = "<refused>";
    LANEncodePath(NormalizeLANPath(path), out);
    return out;
}

TEST(LANProtocol, PathsAreNormalisedAndTravelPercentEncoded) {
    EXPECT_EQ(Wire(L"\\a b\\c.txt"), "%2Fa%20b%2Fc.txt");
    EXPECT_EQ(Wire(L"\\"), "%2F");
    EXPECT_EQ(Wire(L"50% #1&x=y"), "%2F50%25%20%231%26x%3Dy");
    EXPECT_EQ(Wire(L"/Gr\u00fc\u00dfe"), "%2FGr\xC3\xBC\xC3\x9F"
                                         "e")
        << "beyond ASCII as plain UTF-8";

    EXPECT_EQ(NormalizeLANPath(L""), L"/");
    EXPECT_EQ(NormalizeLANPath(nullptr), L"/");
    EXPECT_EQ(NormalizeLANPath(L"a\\b\\"), L"/a/b");
    EXPECT_EQ(NormalizeLANPath(L"/x//"), L"/x/") << "one trailing slash goes";
}

TEST(LANProtocol, AnEncodedPathMustFitItsBuffer) {
    std::string out;
    EXPECT_TRUE(LANEncodePath(std::wstring(2047, L'a'), out));
    EXPECT_EQ(out.size(), 2047u);
    out = "kept";
    EXPECT_FALSE(LANEncodePath(std::wstring(2048, L'a'), out));
    EXPECT_FALSE(LANEncodePath(std::wstring(683, L'/'), out)) << "683 slashes are 2049 bytes encoded";
    EXPECT_EQ(out, "kept");
}

TEST(LANProtocol, FileTimesAreUnixSecondsTruncatedTowardZero) {
    const LONGLONG epoch = 116444736000000000LL;
    EXPECT_EQ(LANFileTimeToUnix(Ticks(epoch)), 0);
    EXPECT_EQ(LANFileTimeToUnix(Ticks(epoch - 10000000)), -1);
    EXPECT_EQ(LANFileTimeToUnix(Ticks(epoch - 5000000)), 0);
    EXPECT_EQ(LANFileTimeToUnix(Ticks(epoch + 15000000)), 1);
    EXPECT_EQ(LANFileTimeToUnix(Ticks(epoch + 17000000000000000LL)), 1700000000);
    EXPECT_EQ(LANFileTimeToUnix(Ticks(0)), -11644473600);
}

TEST(LANProtocol, PeerUrls) {
    struct Case {
        LPCWSTR url;
        bool ok;
        LPCWSTR scheme;
        LPCWSTR host;
        WORD port;
        BOOL tls;
    } const cases[] = {
        {L"WS://h:1", true, L"ws", L"h", 1, FALSE},
        {L"wss://10.0.0.7:8443", true, L"wss", L"10.0.0.7", 8443, TRUE},
        {L"Wss://peer:443/ignored", true, L"wss", L"peer", 443, TRUE},
        {L"ws://h:12ab", true, L"ws", L"h", 12, FALSE},
        {L"wss://h:0", false},
        {L"http://h:1", false},
        {L"ws://h", false},
        {L"ws://:5", false},
        {L"ws://h:", false},
        {L"ws://h:x1", false},
        {L"ws://h:70000", false},
        {L"ws:/h:1", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        std::wstring scheme = L"-", host = L"-";
        WORD port = 99;
        BOOL tls = 7;
        const bool ok = ParseLANUrl(c.url, scheme, host, port, tls);
        EXPECT_EQ(ok, c.ok) << c.url;
        if (ok && c.ok) {
            EXPECT_EQ(scheme, c.scheme) << c.url;
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            EXPECT_EQ(tls, c.tls) << c.url;
        }
    }
    std::wstring scheme, host;
    WORD port;
    BOOL tls;
    EXPECT_FALSE(ParseLANUrl(nullptr, scheme, host, port, tls));
}

TEST(LANProtocol, StatusesMapToLibraryResults) {
    const std::pair<int, int> cases[] = {{3, 2},    {4, 231}, {5, 1235}, {6, 1235}, {7, 1235}, {8, 1235},
                                         {9, 1235}, {1, -1},  {0, -1},   {2, -1},   {10, -1},  {-5, -1}};
    for (const auto& [status, result] : cases)
        EXPECT_EQ(MapLANStatus(status), result) << status;
}

TEST(LANProtocol, AReplyHeadGivesItsLengthAtTheEndOfTheFinalBlock) {
    long code = -7;
    LONGLONG length = 5;
    auto line = [&](const std::string& text) {
        return LANReadReplyHeader(text.data(), text.size(), &code, &length);
    };
    EXPECT_FALSE(line("HTTP/1.1 100 Continue\r\n"));
    EXPECT_EQ(code, 100);
    EXPECT_EQ(length, -1);
    EXPECT_FALSE(line("\r\n")) << "an interim block's end is not the reply's";
    EXPECT_FALSE(line("HTTP/1.1 200 OK\r\n"));
    EXPECT_FALSE(line("content-LENGTH:  4096\r\n"));
    EXPECT_EQ(length, 4096);
    EXPECT_FALSE(line("Content-Length: -3\r\n")) << "no length is negative";
    EXPECT_FALSE(line("Content-Length: 99999999999999999999\r\n")) << "nor beyond 64 bits";
    EXPECT_EQ(length, 4096);
    EXPECT_FALSE(line("X-Content-Length: 1\r\n"));
    EXPECT_TRUE(line("\r\n"));
    EXPECT_EQ(code, 200);
    // A status line cut after its code, read within its length only.
    const char cut[] = {'H', 'T', 'T', 'P', '/', '1', ' ', '2', '0', '4', '9', '9'};
    LANReadReplyHeader(cut, 10, &code, &length);
    EXPECT_EQ(code, 204);
}

} // namespace
