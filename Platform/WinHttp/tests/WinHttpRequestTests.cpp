// WinHTTP's request calls as the WebDAV transport uses them, against Apache on loopback:
// each call's result together with its last error.
#include "WinHttp.h"

#include "ApacheDav.h"
#include "Cpr.h"
#include "CprInternal.h"
#include "LastError.h"
#include "NasEmulator.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using telvatest::ApacheDav;

class WinHttpRequestTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_TRUE(dav.Start()) << dav.Error();
        cpr::SetDefaultVerifySsl({dav.CaFile(), nullptr});
        session = WinHttpOpen(L"Ostra WinHttp Agent", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override {
        if (session)
            WinHttpCloseHandle(session);
        cpr::SetDefaultVerifySsl({});
        TelvaTest::TearDown();
    }

    // A request on a new connection to the server's http or https port.
    HINTERNET Open(const wchar_t* verb, const std::wstring& path, bool secure = false) {
        const int port = secure ? dav.HttpsPort() : dav.HttpPort();
        connect = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
        EXPECT_NE(connect, nullptr);
        HINTERNET request = WinHttpOpenRequest(
            connect, verb, path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
            WINHTTP_FLAG_ESCAPE_PERCENT | (secure ? WINHTTP_FLAG_SECURE : 0));
        EXPECT_NE(request, nullptr);
        EXPECT_TRUE(WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                                          L"ann", L"Dav-Secret-1", nullptr));
        return request;
    }
    void Close(HINTERNET request) {
        EXPECT_TRUE(WinHttpCloseHandle(request));
        EXPECT_TRUE(WinHttpCloseHandle(connect));
        connect = nullptr;
    }
    static DWORD Status(HINTERNET request) {
        DWORD status = 0, size = sizeof(status);
        EXPECT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                        nullptr, &status, &size, nullptr));
        return status;
    }
    static std::string Body(HINTERNET request) {
        std::string body;
        for (int i = 0; i < 100000; ++i) {
            DWORD available = 0;
            EXPECT_TRUE(WinHttpQueryDataAvailable(request, &available));
            if (available == 0)
                break;
            std::string piece(available, '\0');
            DWORD read = 0;
            EXPECT_TRUE(WinHttpReadData(request, piece.data(), available, &read));
            body.append(piece, 0, read);
        }
        return body;
    }
    // A PUT whose body goes in writes of `block` bytes.
    DWORD Put(const std::wstring& path, const std::string& bytes, size_t block, bool secure = false) {
        HINTERNET request = Open(L"PUT", path, secure);
        const std::wstring header = L"Content-Length: " + std::to_wstring(bytes.size());
        EXPECT_TRUE(WinHttpSendRequest(request, header.c_str(), static_cast<DWORD>(-1L), nullptr, 0, 0, 0))
            << GetLastError();
        for (size_t at = 0; at < bytes.size(); at += block) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(std::min(block, bytes.size() - at));
            EXPECT_TRUE(WinHttpWriteData(request, bytes.data() + at, n, &written)) << GetLastError();
            EXPECT_EQ(written, n);
        }
        EXPECT_TRUE(WinHttpReceiveResponse(request, nullptr)) << GetLastError();
        const DWORD status = Status(request);
        Close(request);
        return status;
    }

    ApacheDav dav;
    HINTERNET session = nullptr;
    HINTERNET connect = nullptr;
};

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

TEST_F(WinHttpRequestTest, StreamsABodyUpAndReadsItBackOverBothSchemes) {
    const std::string bytes = Pattern(3 * 1024 * 1024 + 17);
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        EXPECT_EQ(Put(L"/dav/big.bin", bytes, 65536, secure), secure ? 204u : 201u);
        std::string stored;
        ASSERT_TRUE(dav.Read("big.bin", stored));
        EXPECT_TRUE(stored == bytes) << "the server holds the bytes written";

        HINTERNET request = Open(L"GET", L"/dav/big.bin", secure);
        ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0)) << GetLastError();
        ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr)) << GetLastError();
        EXPECT_EQ(Status(request), 200u);
        DWORD length = 0, size = sizeof(length);
        EXPECT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                        nullptr, &length, &size, nullptr));
        EXPECT_EQ(length, bytes.size());
        EXPECT_TRUE(Body(request) == bytes);
        Close(request);
    }
}

TEST_F(WinHttpRequestTest, EscapesThePathAsUtf8WithThePercentSign) {
    EXPECT_EQ(Put(L"/dav/a b%.txt", "1", 1), 201u);
    EXPECT_EQ(Put(L"/dav/Gr\u00FC\u00DFe #1.txt", "2", 1), 201u);
    const auto puts = dav.Requests("PUT");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].target, "/dav/a%20b%25.txt");
    EXPECT_EQ(puts[1].target, "/dav/Gr%C3%BC%C3%9Fe%20%231.txt");
    EXPECT_TRUE(dav.Exists("a b%.txt"));
    EXPECT_TRUE(dav.Exists("Gr\xC3\xBC\xC3\x9F"
                           "e #1.txt"));
}

TEST_F(WinHttpRequestTest, SendsTheVerbHeadersAndBodyAsGiven) {
    HINTERNET request = Open(L"PROPFIND", L"/dav/");
    DWORD off = WINHTTP_DISABLE_KEEP_ALIVE;
    EXPECT_TRUE(WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof(off)));
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<D:propfind xmlns:D=\"DAV:\"><D:prop>"
                       "<D:resourcetype/></D:prop></D:propfind>";
    ASSERT_TRUE(WinHttpSendRequest(request, L"Depth: 0\r\nX-Probe: one", static_cast<DWORD>(-1L), body.data(),
                                   static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(Status(request), 207u);
    EXPECT_NE(Body(request).find("<D:collection/>"), std::string::npos);
    wchar_t text[16] = {};
    DWORD size = sizeof(text);
    EXPECT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE, nullptr, text, &size, nullptr));
    EXPECT_STREQ(text, L"207");
    size = 2;
    EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE, nullptr, text, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 4 * sizeof(WCHAR)) << "the bytes needed, terminator included";
    Close(request);

    const auto sent = dav.Requests("PROPFIND");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header("Depth"), "0");
    EXPECT_EQ(sent[0].Header("X-Probe"), "one");
    EXPECT_EQ(sent[0].Header("Connection"), "close") << "keep-alive is off";
    EXPECT_EQ(sent[0].Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(sent[0].Header("User-Agent"), "Ostra WinHttp Agent");
    EXPECT_FALSE(sent[0].HasHeader("Expect"));
}

// The agent and the header lines come from the program's settings: a line break inside one
// would add fields (or end the head) where the server reads them.
TEST_F(WinHttpRequestTest, AnAgentOrAHeaderLineWithALineBreakOfItsOwnIsRefusedBeforeAnythingIsSent) {
    for (const wchar_t* agent :
         {L"Telva\r\nX-Injected: 1", L"Telva\nX-Injected: 1", L"Telva\rX-Injected: 1"}) {
        SetLastError(0);
        EXPECT_EQ(WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0),
                  nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    HINTERNET request = Open(L"PROPFIND", L"/dav/");
    EXPECT_FALSE(WinHttpSendRequest(request, L"Depth: 0\r\nX-Probe: one\rX-Injected: 1",
                                    static_cast<DWORD>(-1L), nullptr, 0, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INVALID_HEADER));
    EXPECT_TRUE(dav.Requests().empty()) << "nothing was sent";
    ASSERT_TRUE(WinHttpSendRequest(request, L"Depth: 0\r\nX-Probe: one\r\n\r\n", static_cast<DWORD>(-1L),
                                   nullptr, 0, 0, 0))
        << "lines that end in CR LF are the form";
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    Close(request);
    const auto sent = dav.Requests("PROPFIND");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header("X-Probe"), "one");
    EXPECT_FALSE(sent[0].HasHeader("X-Injected"));
}

TEST_F(WinHttpRequestTest, AFailedWriteTakesNothingAndTheNextOneGoesOn) {
    const std::string bytes = Pattern(100000);
    win32test::WinHttpClearWriteLog();
    win32test::WinHttpFailWrites(2, 1);
    HINTERNET request = Open(L"PUT", L"/dav/retry.bin");
    ASSERT_TRUE(
        WinHttpSendRequest(request, L"Content-Length: 100000", static_cast<DWORD>(-1L), nullptr, 0, 0, 0));
    DWORD written = 0;
    EXPECT_TRUE(WinHttpWriteData(request, bytes.data(), 65536, &written));
    EXPECT_FALSE(WinHttpWriteData(request, bytes.data() + 65536, 34464, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WinHttpWriteData(request, bytes.data() + 65536, 34464, &written));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(Status(request), 201u);
    Close(request);
    EXPECT_EQ(win32test::WinHttpWriteLog(), (std::vector<long>{65536, -34464, 34464}));
    std::string stored;
    ASSERT_TRUE(dav.Read("retry.bin", stored));
    EXPECT_TRUE(stored == bytes);
}

TEST_F(WinHttpRequestTest, ABodyLeftShortFailsTheAnswer) {
    HINTERNET request = Open(L"PUT", L"/dav/short.bin");
    ASSERT_TRUE(
        WinHttpSendRequest(request, L"Content-Length: 1000", static_cast<DWORD>(-1L), nullptr, 0, 0, 0));
    DWORD written = 0;
    EXPECT_TRUE(WinHttpWriteData(request, "0123456789", 10, &written));
    EXPECT_FALSE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    Close(request);
}

TEST_F(WinHttpRequestTest, TheServersRefusalsAreStatusesNotErrors) {
    HINTERNET request = Open(L"GET", L"/dav/missing.txt");
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(Status(request), 404u);
    Close(request);

    request = Open(L"GET", L"/dav/");
    ASSERT_TRUE(WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC, L"ann",
                                      L"wrong", nullptr));
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(Status(request), 401u) << "a wrong password";
    Close(request);

    // The read-only collection answers a PUT at once; the body written after is not read.
    HINTERNET put = Open(L"PUT", L"/ro/new.txt");
    ASSERT_TRUE(WinHttpSendRequest(put, L"Content-Length: 5", static_cast<DWORD>(-1L), nullptr, 0, 0, 0));
    DWORD written = 0;
    EXPECT_TRUE(WinHttpWriteData(put, "12345", 5, &written));
    ASSERT_TRUE(WinHttpReceiveResponse(put, nullptr));
    EXPECT_EQ(Status(put), 403u);
    Close(put);
}

TEST_F(WinHttpRequestTest, ConnectionAndCertificateFailuresHaveWinHttpErrors) {
    struct Case {
        const char* what;
        int port;
        bool secure;
        bool trustTestCa;
        DWORD error;
    } const cases[] = {
        {"nothing listens (port 1 of loopback)", 1, false, true, ERROR_WINHTTP_CANNOT_CONNECT},
        {"a CA the machine does not trust", dav.HttpsPort(), true, false, ERROR_WINHTTP_SECURE_FAILURE},
        {"TLS spoken to a plain port", dav.HttpPort(), true, true, ERROR_WINHTTP_SECURE_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpr::SetDefaultVerifySsl({c.trustTestCa ? dav.CaFile() : std::string(), nullptr});
        HINTERNET link = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(c.port), 0);
        HINTERNET request = WinHttpOpenRequest(link, L"GET", L"/dav/", nullptr, nullptr, nullptr,
                                               c.secure ? WINHTTP_FLAG_SECURE : 0);
        EXPECT_FALSE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(WinHttpCloseHandle(request));
        EXPECT_TRUE(WinHttpCloseHandle(link));
    }
}

// Every request is a connection of its own: the CA file is read once for all of them, and
// again as soon as it changes, so a replaced or removed file is honoured at the next one.
TEST_F(WinHttpRequestTest, TheCaFileIsReadOnceForManyRequestsAndAgainWhenItChanges) {
    namespace fs = std::filesystem;
    const fs::path ca = fs::path(ScratchFolder("trust")) / "ca.pem";
    const auto put = [&](const std::string& from) {
        fs::copy_file(from, ca, fs::copy_options::overwrite_existing);
    };
    const auto get = [&]() -> DWORD {
        HINTERNET request = Open(L"GET", L"/dav/trust.txt", true);
        const BOOL sent = WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
                          WinHttpReceiveResponse(request, nullptr);
        const DWORD result = sent ? Status(request) : GetLastError();
        Close(request);
        return result;
    };
    ASSERT_TRUE(dav.Put("trust.txt", "x"));
    put(dav.CaFile());
    cpr::SetDefaultVerifySsl({ca.string(), nullptr});
    const int reads = cpr::detail::CaStoreReads();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(get(), 200u);
    EXPECT_EQ(cpr::detail::CaStoreReads(), reads + 1) << "read by the first request, kept for the others";

    telvatest::NasCertificates certs;
    std::string error;
    ASSERT_TRUE(telvatest::TestCertificates(certs, error)) << error;
    const struct {
        const char* what;
        std::string from; // what the CA file now holds; empty: the file is gone
        DWORD result;     // the status, or the error of the send
    } steps[] = {
        // A self-signed certificate vouches for no server of the test.
        {"another CA in the file's place", certs.selfSignedA.certFile, ERROR_WINHTTP_SECURE_FAILURE},
        {"the file removed", "", ERROR_WINHTTP_SECURE_FAILURE},
        {"the server's CA back", dav.CaFile(), 200},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.from.empty())
            fs::remove(ca);
        else
            put(step.from);
        EXPECT_EQ(get(), step.result);
    }
}

TEST_F(WinHttpRequestTest, ARequestGoesAgainOnceItsExchangeIsOverAndShowsItsRawHeaders) {
    // A failed send leaves the request free for the next try, which fails the same way
    // rather than being refused.
    HINTERNET link = WinHttpConnect(session, L"127.0.0.1", 1, 0);
    HINTERNET refused = WinHttpOpenRequest(link, L"GET", L"/dav/", nullptr, nullptr, nullptr, 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(WinHttpSendRequest(refused, nullptr, 0, nullptr, 0, 0, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT)) << "attempt " << attempt;
    }
    EXPECT_TRUE(WinHttpCloseHandle(refused));
    EXPECT_TRUE(WinHttpCloseHandle(link));

    ASSERT_EQ(Put(L"/dav/twice.txt", "0123456789", 10), 201u);
    HINTERNET request = Open(L"GET", L"/dav/twice.txt");
    ASSERT_TRUE(WinHttpSendRequest(request, L"X-Try: 1", static_cast<DWORD>(-1L), nullptr, 0, 0, 0));
    EXPECT_FALSE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE)) << "still running";
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(Body(request), "0123456789");

    wchar_t raw[2048] = {};
    DWORD size = sizeof(raw);
    ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, raw, &size, nullptr));
    const std::wstring headers(raw);
    EXPECT_EQ(headers.rfind(L"HTTP/1.1 200 OK\r\n", 0), 0u) << "the status line first";
    EXPECT_NE(headers.find(L"\r\nContent-Length: 10\r\n"), std::wstring::npos);
    EXPECT_EQ(headers.substr(headers.size() - 4), L"\r\n\r\n");
    EXPECT_EQ(size, headers.size() * sizeof(WCHAR));
    DWORD number = 0;
    size = sizeof(number);
    EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF | WINHTTP_QUERY_FLAG_NUMBER,
                                     nullptr, &number, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "no number form";

    // Read to its end, the answer is over: the request goes once more with its settings.
    ASSERT_TRUE(WinHttpSendRequest(request, L"X-Try: 2", static_cast<DWORD>(-1L), nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(Status(request), 200u);
    EXPECT_EQ(Body(request), "0123456789");
    Close(request);
    const auto gets = dav.Requests("GET");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].Header("X-Try"), "1");
    EXPECT_EQ(gets[1].Header("X-Try"), "2");
    EXPECT_FALSE(gets[1].Header("Authorization").empty()) << "the credentials stay";
}

TEST_F(WinHttpRequestTest, AServerThatNeverAnswersTimesOut) {
    // A listening socket that is never served: the connection is made, no answer comes.
    telvatest::SilentLoopbackListener silent;
    HINTERNET link = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(silent.Port()), 0);
    HINTERNET request = WinHttpOpenRequest(link, L"GET", L"/", nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(WinHttpSetTimeouts(request, 0, 1000, 1000, 300));
    EXPECT_FALSE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
                 WinHttpReceiveResponse(request, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT));
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_TRUE(WinHttpCloseHandle(link));
}

TEST_F(WinHttpRequestTest, CallsOnTheWrongHandleOrOutOfOrderAreRefused) {
    EXPECT_FALSE(WinHttpOpenRequest(session, L"GET", L"/", nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE));
    HINTERNET request = Open(L"GET", L"/dav/");
    DWORD status = 0, size = sizeof(status);
    EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                                     &status, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE)) << "no answer yet";
    EXPECT_FALSE(WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, 2, L"ann", L"x", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "only Basic";
    EXPECT_FALSE(WinHttpSetOption(request, 12345, &status, sizeof(status)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INVALID_OPTION));
    Close(request);
    EXPECT_FALSE(WinHttpCloseHandle(request));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
