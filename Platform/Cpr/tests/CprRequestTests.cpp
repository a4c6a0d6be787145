// The request layer against the NAS emulator: what goes out on the wire, how every kind
// of outcome is reported (HTTP status, error number, libcurl code, total time, the
// thread's last error), cancelling, the TLS trust policy and the proxy policy.
#include "Cpr.h"
#include "CprInternal.h"

#include "LastError.h"
#include "NasEmulator.h"
#include "TestEnv.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using telvatest::NasEmulator;
using telvatest::NasFault;
using telvatest::NasJournalEntry;
using telvatest::NasOptions;
using telvatest::NasTls;

constexpr char kEcho[] = "/cgi-bin/test/echo.cgi";
constexpr DWORD kCancelled = 12017;

class CprRequests : public telvatest::TelvaTest {
protected:
    virtual NasOptions Options() const { return {}; }

    void SetUp() override {
        TelvaTest::SetUp();
        ASSERT_TRUE(nas.Start(ScratchFolder("nas"), Options())) << nas.Error();
    }

    void TearDown() override {
        nas.Stop();
        TelvaTest::TearDown();
    }

    NasFault EchoFault() const {
        NasFault f;
        f.path = kEcho;
        return f;
    }

    NasEmulator nas;
};

size_t IndexOf(const NasJournalEntry& e, const std::string& name) {
    for (size_t i = 0; i < e.headers.size(); ++i)
        if (strcasecmp(e.headers[i].first.c_str(), name.c_str()) == 0)
            return i;
    return e.headers.size();
}

// A port on loopback where nothing listens.
int ClosedPort() {
    return telvatest::ClosedLoopbackPort();
}

// A body read piece by piece, counting how often it was rewound.
class PatternBody : public cpr::BodyProvider {
public:
    PatternBody(int64_t size, bool sizeKnown = true) : m_size(size), m_known(sizeKnown) {}
    int64_t Size() const override { return m_known ? m_size : -1; }
    int64_t Read(char* buffer, size_t capacity) override {
        int64_t n = std::min<int64_t>(static_cast<int64_t>(capacity), m_size - m_offset);
        for (int64_t i = 0; i < n; ++i)
            buffer[i] = static_cast<char>('a' + (m_offset + i) % 26);
        m_offset += n;
        return n;
    }
    bool Rewind() override {
        ++rewinds;
        m_offset = 0;
        return true;
    }
    int rewinds = 0;

private:
    int64_t m_size;
    bool m_known;
    int64_t m_offset = 0;
};

TEST_F(CprRequests, GetSendsItsQueryHeadersAndAgentOverHttp11) {
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    cpr::Response r = cpr::Get(
        cpr::Url{nas.HttpUrl(std::string(kEcho) + "?func=stat&path=%2FPublic")},
        cpr::Parameters{{"name", "a b"}, {"sid", "x"}},
        cpr::Header{{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}, {"Connection", "Keep-Alive"}},
        cpr::UserAgent{"VornDorviMan"});
    EXPECT_EQ(r.status_code, 200);
    EXPECT_FALSE(r.error) << r.error.message;
    EXPECT_EQ(GetLastError(), 0u) << "a completed exchange leaves no stale last error behind";
    EXPECT_EQ(r.header["Content-Type"], "application/json; charset=UTF-8");
    EXPECT_NE(r.raw_header.find("HTTP/1.1 200"), std::string::npos) << r.raw_header;
    EXPECT_GT(r.elapsed, 0.0);

    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    const auto& e = journal[0];
    EXPECT_EQ(e.method, "GET");
    EXPECT_EQ(e.version, "HTTP/1.1") << "HTTP/1.1 always";
    EXPECT_EQ(e.rawQuery, "func=stat&path=%2FPublic&name=a%20b&sid=x") << "parameters are appended in order";
    EXPECT_EQ(e.Header("User-Agent"), "VornDorviMan");
    EXPECT_LT(IndexOf(e, "Cache-Control"), IndexOf(e, "Pragma"));
    EXPECT_LT(IndexOf(e, "Pragma"), IndexOf(e, "Connection"));
    EXPECT_FALSE(e.HasHeader("Expect"));
    EXPECT_EQ(e.bodyLength, 0);
}

TEST_F(CprRequests, EmptyUserAgentSendsNone) {
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, cpr::UserAgent{""});
    EXPECT_EQ(r.status_code, 200);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_FALSE(journal[0].HasHeader("User-Agent"));
}

// A field's value comes from the program's settings or a server's answer: one with a line
// break would add fields of its own making, so nothing is sent.
TEST_F(CprRequests, AFieldOrAgentWithALineBreakSendsNothing) {
    const struct {
        const char* what;
        cpr::Header header;
        std::string agent;
    } cases[] = {
        {"a value with CR LF", cpr::Header{{"X-Forwarded-For", "1.2.3.4\r\nX-Injected: 1"}}, "Telva"},
        {"a value with LF", cpr::Header{{"X-Forwarded-For", "1.2.3.4\nX-Injected: 1"}}, "Telva"},
        {"a name with CR", cpr::Header{{"X-A\rX-Injected", "1"}}, "Telva"},
        {"an agent with CR LF", cpr::Header{}, "Telva/5 (PC\r\nX-Injected: 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(nas.ClearJournal());
        SetLastError(0);
        cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, c.header, cpr::UserAgent{c.agent});
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.status_code, 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_TRUE(nas.Journal().empty());
    }
}

TEST_F(CprRequests, PostFormArrivesInFieldOrderEscapedOnce) {
    cpr::Session s;
    s.SetUrl(nas.HttpUrl(std::string(kEcho) + "?func=createdir&sid=abc"));
    s.SetHeader({{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}});
    s.SetPayload({{"dest_folder", "new folder"}, {"dest_path", "/Public/%20x"}, {"name", "caf\xC3\xA9"}});
    cpr::Response r = s.Post();
    EXPECT_EQ(r.status_code, 200) << r.error.message;
    EXPECT_EQ(GetLastError(), 0u);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    const auto& e = journal[0];
    EXPECT_EQ(e.method, "POST");
    ASSERT_EQ(e.form.size(), 3u);
    EXPECT_EQ(e.form[0], (std::pair<std::string, std::string>{"dest_folder", "new folder"}));
    EXPECT_EQ(e.form[1], (std::pair<std::string, std::string>{"dest_path", "/Public/%20x"}))
        << "a value the caller encoded itself arrives as the caller wrote it, once decoded";
    EXPECT_EQ(e.form[2], (std::pair<std::string, std::string>{"name", "caf\xC3\xA9"}));
    EXPECT_EQ(e.Query("func"), "createdir");
}

TEST_F(CprRequests, PostWithoutBodyAndGetWithForm) {
    cpr::Response r = cpr::Post(cpr::Url{nas.HttpUrl(kEcho)});
    EXPECT_EQ(r.status_code, 200) << r.error.message;
    cpr::Response g = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, cpr::Payload{{"sid", "s1"}});
    EXPECT_EQ(g.status_code, 200) << g.error.message;
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].Header("Content-Length"), "0") << "a POST without a form sends an empty body";
    EXPECT_EQ(journal[1].method, "GET") << "a GET with a form keeps its method";
    EXPECT_EQ(journal[1].Form("sid"), "s1") << "and sends the form as its body";
}

TEST_F(CprRequests, HeadHasNoBody) {
    cpr::Response r = cpr::Head(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=1000")});
    EXPECT_EQ(r.status_code, 200);
    EXPECT_TRUE(r.text.empty());
    EXPECT_EQ(r.header["Content-Length"], "1000");
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "HEAD");
}

// Requests one after the other on one thread go out on the same kept connection; each
// sends only what it was given, whatever the one before it set.
TEST_F(CprRequests, NothingOfARequestCarriesIntoTheNext) {
    PatternBody body(5000);
    std::string streamed;
    {
        cpr::Session s;
        s.SetUrl(nas.HttpUrl(std::string(kEcho) + "?size=3000"));
        s.SetHeader({{"X-First", "1"}, {"Content-Type", "application/octet-stream"}});
        s.SetUserAgent(cpr::UserAgent{"First/1"});
        s.SetBodyProvider(&body);
        s.SetWriteCallback(cpr::WriteCallback{[&](std::string_view piece) {
            streamed.append(piece);
            return true;
        }});
        cpr::Response r = s.Post();
        EXPECT_EQ(r.status_code, 200) << r.error.message;
        EXPECT_TRUE(r.text.empty()) << "the body went to the callback";
    }
    cpr::Response head = cpr::Head(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=1000")});
    EXPECT_EQ(head.status_code, 200);
    cpr::Response get = cpr::Get(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=2000")});
    EXPECT_EQ(get.status_code, 200) << get.error.message;
    EXPECT_EQ(get.text.size(), 2000u) << "a GET after a HEAD has its body again";
    EXPECT_EQ(streamed.size(), 3000u);

    const auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].bodyLength, 5000);
    EXPECT_EQ(journal[1].method, "HEAD");
    const auto& e = journal[2];
    EXPECT_EQ(e.method, "GET");
    EXPECT_EQ(e.bodyLength, 0);
    EXPECT_FALSE(e.HasHeader("X-First"));
    EXPECT_FALSE(e.HasHeader("Content-Type"));
    EXPECT_FALSE(e.HasHeader("User-Agent"));
    EXPECT_EQ(journal[0].client, e.client) << "the connection was kept";
}

TEST_F(CprRequests, HttpStatusesAreReportedWithoutTransportError) {
    struct Case {
        int status;
        const char* redirect;
    } cases[] = {{404, ""}, {407, ""}, {503, ""}, {500, ""}, {302, "plain"}};
    for (const auto& c : cases) {
        NasFault f = EchoFault();
        f.status = c.status;
        f.redirect = c.redirect;
        ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
        SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
        cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)});
        EXPECT_EQ(r.status_code, c.status);
        EXPECT_EQ(r.error.code, cpr::ErrorCode::OK) << c.status << ": " << r.error.message;
        EXPECT_EQ(r.error.curl_code, 0) << c.status;
        EXPECT_EQ(GetLastError(), 0u) << c.status << " is an answer, not a transport failure";
    }
    EXPECT_EQ(nas.Journal().size(), 5u) << "a 302 without a Location is not followed";
}

TEST_F(CprRequests, TransportFailures) {
    struct Case {
        const char* what;
        bool drop;
        long cutAfter;
        cpr::ErrorCode code;
        int curlCode;
        DWORD lastError;
    } cases[] = {
        {"no reply at all", true, -1, cpr::ErrorCode::EMPTY_RESPONSE, 52, 12152},
        {"a body cut short", false, 10, cpr::ErrorCode::NETWORK_RECEIVE_ERROR, 18,
         ERROR_INTERNET_CONNECTION_ABORTED},
    };
    for (const auto& c : cases) {
        NasFault f = EchoFault();
        f.drop = c.drop;
        f.cutAfter = c.cutAfter;
        ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
        cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=5000")});
        EXPECT_EQ(r.error.code, c.code) << c.what << ": " << r.error.message;
        EXPECT_EQ(r.error.curl_code, c.curlCode) << c.what;
        EXPECT_EQ(GetLastError(), c.lastError) << c.what;
        EXPECT_FALSE(r.error.message.empty()) << c.what;
    }

    const int port = ClosedPort();
    cpr::Response r = cpr::Get(cpr::Url{"http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_EQ(r.error.code, cpr::ErrorCode::CONNECTION_FAILURE) << r.error.message;
    EXPECT_EQ(r.error.curl_code, 7);
    EXPECT_EQ(r.status_code, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT))
        << "a closed port should fail with 12029";
}

TEST_F(CprRequests, TimeOutReportsItsTotalTime) {
    NasFault f = EchoFault();
    f.delayMs = 3000;
    ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
    auto started = std::chrono::steady_clock::now();
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, cpr::Timeout{1000});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.error.code, cpr::ErrorCode::OPERATION_TIMEDOUT) << r.error.message;
    EXPECT_EQ(r.error.curl_code, 28);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_GT(r.elapsed, 1.0) << "a time-out never comes early: the total time is compared with the limit";
    EXPECT_LT(r.elapsed, 2.5) << "the limit is for the whole request";
    EXPECT_LT(took, 2.5);
    EXPECT_EQ(nas.Journal().size(), 1u) << "one request, no repeat of its own";
}

TEST_F(CprRequests, CancelBeforeSendingSendsNothing) {
    int calls = 0;
    cpr::Response r =
        cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, cpr::ProgressCallback{[&](auto, auto, auto, auto) {
                     ++calls;
                     return false;
                 }});
    EXPECT_EQ(r.error.code, cpr::ErrorCode::REQUEST_CANCELLED);
    EXPECT_EQ(r.error.curl_code, 42);
    EXPECT_EQ(GetLastError(), kCancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(nas.Journal().empty()) << "a request cancelled before it starts must not reach the NAS";
}

TEST_F(CprRequests, CancelWhileWaitingEndsTheRequestSoon) {
    NasFault f = EchoFault();
    f.delayMs = 5000;
    ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
    std::atomic<int> cancel{0};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = 1;
    });
    auto started = std::chrono::steady_clock::now();
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)},
                               cpr::ProgressCallback{[&](auto, auto, auto, auto) { return !cancel; }});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    setter.join();
    EXPECT_EQ(r.error.code, cpr::ErrorCode::REQUEST_CANCELLED) << r.error.message;
    EXPECT_EQ(GetLastError(), kCancelled);
    EXPECT_LT(took, 1.5) << "the cancel flag is seen while the reply is awaited";
    EXPECT_EQ(nas.Journal().size(), 1u);
}

std::atomic<bool> g_abortAll{false};

// Installs the abort check for one test and takes it away again, whatever the test does.
struct AbortCheckInstalled {
    AbortCheckInstalled() {
        cpr::SetAbortCheck([] { return g_abortAll.load(); });
    }
    ~AbortCheckInstalled() {
        cpr::SetAbortCheck(nullptr);
        g_abortAll = false;
    }
};

TEST_F(CprRequests, TheAbortCheckEndsTransfers) {
    AbortCheckInstalled installed;
    NasFault f = EchoFault();
    f.delayMs = 5000;
    ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
    std::thread setter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        g_abortAll = true;
    });
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)});
    setter.join();
    EXPECT_EQ(r.error.code, cpr::ErrorCode::REQUEST_CANCELLED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    cpr::Response next = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)});
    EXPECT_EQ(next.error.code, cpr::ErrorCode::REQUEST_CANCELLED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED))
        << "nothing starts while it says stop";
    EXPECT_EQ(nas.Journal().size(), 1u);
}

TEST_F(CprRequests, StreamedDownloadAndItsCancel) {
    std::string got;
    int pieces = 0;
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=300000")},
                               cpr::WriteCallback{[&](std::string_view data) {
                                   got.append(data);
                                   ++pieces;
                                   return true;
                               }});
    EXPECT_EQ(r.status_code, 200);
    EXPECT_TRUE(r.text.empty()) << "the body went to the callback";
    EXPECT_EQ(got.size(), 300000u);
    EXPECT_EQ(got.substr(0, 20), "0123456789abcdef0123");
    EXPECT_GT(pieces, 1);

    cpr::Response stopped = cpr::Get(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=300000")},
                                     cpr::WriteCallback{[](std::string_view) { return false; }});
    EXPECT_EQ(stopped.error.code, cpr::ErrorCode::REQUEST_CANCELLED);
    EXPECT_EQ(stopped.error.curl_code, 23);
    EXPECT_EQ(GetLastError(), kCancelled);
}

TEST_F(CprRequests, HeaderLinesArriveBeforeTheBodyAndCanEndTheRequest) {
    std::vector<std::string> lines;
    bool bodyBeforeHeaders = false;
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=1000")},
                               cpr::HeaderCallback{[&](std::string_view line) {
                                   lines.emplace_back(line);
                                   return true;
                               }},
                               cpr::WriteCallback{[&](std::string_view) {
                                   bodyBeforeHeaders = bodyBeforeHeaders || lines.empty();
                                   return true;
                               }});
    EXPECT_EQ(r.status_code, 200);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().substr(0, 13), "HTTP/1.1 200 ") << "the status line, as sent";
    EXPECT_EQ(lines.back(), "\r\n") << "the blank line ends the block";
    EXPECT_FALSE(bodyBeforeHeaders);

    size_t seen = 0;
    cpr::Response stopped = cpr::Get(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?size=1000")},
                                     cpr::HeaderCallback{[&](std::string_view) { return ++seen < 2; }},
                                     cpr::WriteCallback{[](std::string_view) {
                                         ADD_FAILURE() << "no body after a refused header";
                                         return true;
                                     }});
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(stopped.error.code, cpr::ErrorCode::REQUEST_CANCELLED);
    EXPECT_EQ(GetLastError(), kCancelled);
}

TEST_F(CprRequests, BodyProviderIsStreamedAndRewoundForEachSending) {
    PatternBody body(100000);
    cpr::Session s;
    s.SetUrl(nas.HttpUrl(kEcho));
    s.SetHeader({{"Content-Type", "application/octet-stream"}});
    s.SetBodyProvider(&body);
    NasFault f = EchoFault();
    f.status = 302;
    f.redirect = std::string(kEcho) + "?step=2";
    ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
    cpr::Response first = s.Post();
    EXPECT_EQ(first.status_code, 200) << first.error.message;
    EXPECT_EQ(first.redirect_count, 1);
    const int rewindsAfterRedirect = body.rewinds;
    EXPECT_GE(rewindsAfterRedirect, 1) << "the redirected POST sends the body again from its start";
    cpr::Response second = s.Post();
    EXPECT_EQ(second.status_code, 200) << second.error.message;
    EXPECT_GT(body.rewinds, rewindsAfterRedirect) << "a repeated transfer starts the body again";

    PatternBody unknown(70000, false);
    cpr::Session chunked;
    chunked.SetUrl(nas.HttpUrl(kEcho));
    chunked.SetHeader({{"Content-Type", "application/octet-stream"}});
    chunked.SetBodyProvider(&unknown);
    EXPECT_EQ(chunked.Post().status_code, 200);

    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0].bodyLength, 100000);
    EXPECT_EQ(journal[1].method, "POST");
    EXPECT_EQ(journal[1].Query("step"), "2");
    EXPECT_EQ(journal[1].bodyLength, 100000);
    EXPECT_EQ(journal[2].bodyLength, 100000);
    EXPECT_EQ(journal[3].Header("Transfer-Encoding"), "chunked") << "a body of unknown size goes out chunked";
    EXPECT_EQ(journal[3].bodyLength, 70000);
}

TEST_F(CprRequests, MultipartPartsArriveInOrder) {
    PatternBody file(5000);
    cpr::Response r =
        cpr::Post(cpr::Url{nas.HttpUrl(kEcho)},
                  cpr::Multipart{{"dest_path", "/Public"}, {"file", &file, "a b.txt"}, {"overwrite", "1"}});
    EXPECT_EQ(r.status_code, 200) << r.error.message;
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u);
    const auto& parts = journal[0].parts;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "dest_path");
    EXPECT_EQ(parts[0].value, "/Public");
    EXPECT_EQ(parts[1].name, "file");
    EXPECT_EQ(parts[1].filename, "a b.txt");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[1].length, 5000);
    EXPECT_EQ(parts[2].name, "overwrite");
}

TEST_F(CprRequests, RedirectsKeepThePostWhenAsked) {
    struct Case {
        int status;
        bool keepPost;
        const char* secondMethod;
    } cases[] = {{301, true, "POST"}, {302, true, "POST"}, {303, true, "POST"}, {302, false, "GET"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(nas.ClearJournal());
        NasFault f = EchoFault();
        f.status = c.status;
        f.redirect = std::string(kEcho) + "?moved=1";
        ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
        cpr::Response r = cpr::Post(cpr::Url{nas.HttpUrl(kEcho)}, cpr::Payload{{"a", "1"}, {"b", "2"}},
                                    cpr::Redirect{50, true, c.keepPost});
        EXPECT_EQ(r.status_code, 200) << c.status << ": " << r.error.message;
        EXPECT_EQ(r.url, nas.HttpUrl(std::string(kEcho) + "?moved=1"));
        auto journal = nas.Journal();
        ASSERT_EQ(journal.size(), 2u) << c.status;
        EXPECT_EQ(journal[1].method, c.secondMethod) << c.status;
        if (std::string(c.secondMethod) == "POST") {
            ASSERT_EQ(journal[1].form.size(), 2u) << c.status << ": the form goes along";
            EXPECT_EQ(journal[1].form[0].first, "a");
        }
    }
}

TEST_F(CprRequests, RedirectsNotFollowedOrTooMany) {
    NasFault f = EchoFault();
    f.status = 302;
    f.redirect = kEcho;
    f.count = 0;
    ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
    cpr::Response r = cpr::Post(cpr::Url{nas.HttpUrl(kEcho)}, cpr::Redirect{false});
    EXPECT_EQ(r.status_code, 302);
    EXPECT_EQ(r.header["Location"], kEcho);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(nas.Journal().size(), 1u);

    cpr::Response loop = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, cpr::Redirect{3});
    EXPECT_EQ(loop.error.code, cpr::ErrorCode::TOO_MANY_REDIRECTS) << loop.error.message;
    EXPECT_EQ(loop.error.curl_code, 47);
    EXPECT_EQ(nas.Journal().size(), 5u) << "the first request and three redirects";
}

TEST_F(CprRequests, ConcurrentRequestsOnSeveralThreads) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                cpr::Response r =
                    cpr::Get(cpr::Url{nas.HttpUrl(std::string(kEcho) + "?t=" + std::to_string(t))});
                if (r.status_code == 200 && GetLastError() == 0)
                    ++ok;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 12);
    EXPECT_EQ(nas.Journal().size(), 12u);
}

TEST_F(CprRequests, ARequestDroppedOnAKeptConnectionFailsAndIsNotSentAgain) {
    cpr::Response first = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)});
    ASSERT_EQ(first.status_code, 200) << first.error.message;
    NasFault drop = EchoFault();
    drop.drop = true;
    ASSERT_GT(nas.AddFault(drop), 0) << nas.Error();
    cpr::Response dropped = cpr::Post(cpr::Url{nas.HttpUrl(kEcho)}, cpr::Payload{{"a", "1"}});
    EXPECT_EQ(dropped.error.curl_code, 52) << "as on a connection of its own: " << dropped.error.message;
    EXPECT_EQ(dropped.status_code, 0);
    const auto journal = nas.Journal("http");
    ASSERT_EQ(journal.size(), 2u) << "the NAS may have carried the request out: it goes once";
    EXPECT_EQ(journal[1].client, journal[0].client) << "it went on the kept connection";

    cpr::Response after = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)});
    EXPECT_EQ(after.status_code, 200) << "the next request connects afresh: " << after.error.message;
}

// TLS: the one trust policy.

TEST_F(CprRequests, CaSignedCertificateIsVerifiedWithoutPin) {
    auto pins = std::make_shared<cpr::MemoryPinStore>();
    cpr::VerifySsl trust{nas.Certificates().caFile, pins};
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust);
    EXPECT_EQ(r.status_code, 200) << r.error.message;
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(pins->Pins().empty()) << "a certificate a CA vouches for needs no pin";

    // The same certificate under a name it does not carry is refused, and not pinned.
    cpr::Response wrongName =
        cpr::Get(cpr::Url{"https://localhost:" + std::to_string(nas.HttpsPort()) + kEcho}, trust);
    EXPECT_EQ(wrongName.error.code, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR) << wrongName.error.message;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE));
    EXPECT_TRUE(pins->Pins().empty());
    EXPECT_EQ(nas.Journal("https").size(), 1u) << "the refused handshake sends no request";
}

TEST_F(CprRequests, DefaultTrustServesSessionsWithoutTheirOwn) {
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)});
    cpr::SetDefaultVerifySsl({});
    EXPECT_TRUE(cpr::DefaultVerifySsl().ca_file.empty());
    EXPECT_EQ(r.status_code, 200) << r.error.message;
    cpr::Response untrusted = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)});
    EXPECT_EQ(untrusted.error.code, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR)
        << "the test CA is none of the system's CAs, and there is no pin store to trust it on first use";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE));
}

// The CA file is read once for many connections, and read again as soon as it changes.
TEST_F(CprRequests, CaFileIsReadOnceForManyConnectionsAndAgainWhenChanged) {
    namespace fs = std::filesystem;
    const fs::path ca = fs::path(ScratchFolder("trust")) / "ca.pem";
    const auto put = [&](const std::string& from) {
        fs::copy_file(from, ca, fs::copy_options::overwrite_existing);
    };
    put(nas.Certificates().caFile);
    const cpr::VerifySsl trust{ca.string(), nullptr};
    // A restarted NAS has closed the kept connection: each request connects afresh.
    const auto fresh = [&] {
        EXPECT_TRUE(nas.Restart(Options())) << nas.Error();
        return cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust);
    };
    ASSERT_EQ(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust).status_code, 200);
    const int reads = cpr::detail::CaStoreReads();
    for (int i = 0; i < 3; ++i) {
        cpr::Response r = fresh();
        EXPECT_EQ(r.status_code, 200) << r.error.message;
    }
    EXPECT_EQ(cpr::detail::CaStoreReads(), reads) << "the kept store serves every new connection";

    // Another CA in the file's place: the NAS's certificate is no longer vouched for.
    put(nas.Certificates().selfSignedA.certFile);
    cpr::Response other = fresh();
    EXPECT_EQ(other.error.code, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR) << other.error.message;
    EXPECT_EQ(other.error.curl_code, 60);

    fs::remove(ca);
    cpr::Response missing = fresh();
    EXPECT_EQ(missing.error.curl_code, 77) << missing.error.message;
    EXPECT_EQ(missing.status_code, 0);

    put(nas.Certificates().caFile);
    cpr::Response back = fresh();
    EXPECT_EQ(back.status_code, 200) << back.error.message;
    EXPECT_EQ(nas.Journal("https").size(), 1u) << "only the trusted connection sent its request";
}

class CprSelfSigned : public CprRequests {
protected:
    NasOptions Options() const override { return {NasTls::SelfSignedA, "{}"}; }
    // The client address and port the NAS saw the request come from: its connection.
    std::string ClientOf(const cpr::Response& r) {
        EXPECT_EQ(r.status_code, 200) << r.error.message;
        const auto journal = nas.Journal("https");
        return journal.empty() ? std::string() : journal.back().client;
    }
};

TEST_F(CprSelfSigned, TrustedOnFirstUseThenHeldToItsCertificate) {
    auto pins = std::make_shared<cpr::MemoryPinStore>();
    const std::string key = "127.0.0.1:" + std::to_string(nas.HttpsPort());

    cpr::Response noStore =
        cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, cpr::VerifySsl{nas.Certificates().caFile, {}});
    EXPECT_EQ(noStore.error.code, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR)
        << "without a pin store nothing is trusted on first use";

    cpr::VerifySsl trust{nas.Certificates().caFile, pins};
    cpr::Response first = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust);
    EXPECT_EQ(first.status_code, 200) << first.error.message;
    EXPECT_EQ(GetLastError(), 0u);
    auto pinned = pins->Pins();
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[key], nas.Certificates().selfSignedA.sha256);

    cpr::Response second = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust);
    EXPECT_EQ(second.status_code, 200) << second.error.message;
    EXPECT_EQ(nas.Journal("https").size(), 2u);

    // The host now shows another self-signed certificate.
    ASSERT_TRUE(nas.Restart({NasTls::SelfSignedB, "{}"})) << nas.Error();
    cpr::Response changed = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust);
    EXPECT_EQ(changed.error.code, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR) << changed.error.message;
    EXPECT_EQ(changed.error.curl_code, 60);
    EXPECT_EQ(changed.status_code, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE))
        << "a pinned host with another certificate should fail with 12175";
    EXPECT_NE(changed.error.message.find("pinned"), std::string::npos) << changed.error.message;
    EXPECT_EQ(pins->Pins(), pinned) << "the pin is kept";
    EXPECT_TRUE(nas.Journal().empty()) << "nothing is sent to a host that fails its pin";

    // A name the certificate does not carry is never pinned.
    auto other = std::make_shared<cpr::MemoryPinStore>();
    cpr::Response wrongName =
        cpr::Get(cpr::Url{"https://localhost:" + std::to_string(nas.HttpsPort()) + kEcho},
                 cpr::VerifySsl{nas.Certificates().caFile, other});
    EXPECT_EQ(wrongName.error.code, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR);
    EXPECT_TRUE(other->Pins().empty());
}

// A pin store whose answers a test changes, as a login that expects another NAS does.
class ChangingPins : public cpr::MemoryPinStore {
public:
    void ExpectAnother() { Changed(); }
};

TEST_F(CprSelfSigned, ConnectionsAreKeptOnlyUnderTheTrustThatVerifiedThem) {
    auto pins = std::make_shared<ChangingPins>();
    const cpr::VerifySsl trust{nas.Certificates().caFile, pins};
    const std::string first = ClientOf(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust));
    const std::string second = ClientOf(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(second, first) << "a second request under the same trust goes on the open connection";

    // Without the store that pinned the certificate, the open connection is not taken: the
    // handshake is made again and refused.
    const size_t before = nas.Journal("https").size();
    cpr::Response untrusted =
        cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, cpr::VerifySsl{nas.Certificates().caFile, {}});
    EXPECT_EQ(untrusted.error.code, cpr::ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR) << untrusted.error.message;
    EXPECT_EQ(nas.Journal("https").size(), before) << "nothing is sent without a verified connection";

    // Another store trusts on first use through a connection of its own.
    auto other = std::make_shared<cpr::MemoryPinStore>();
    const std::string third =
        ClientOf(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, cpr::VerifySsl{nas.Certificates().caFile, other}));
    EXPECT_NE(third, first);
    EXPECT_EQ(other->Pins().size(), 1u);

    // Once the store's answers change, its requests connect afresh.
    pins->ExpectAnother();
    const std::string fourth = ClientOf(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust));
    EXPECT_NE(fourth, first);
    EXPECT_NE(fourth, third);
    EXPECT_EQ(ClientOf(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust)), fourth);
}

TEST_F(CprSelfSigned, AConnectionIdleLongerThanANasKeepsOneIsNotTriedAgain) {
    auto pins = std::make_shared<cpr::MemoryPinStore>();
    const cpr::VerifySsl trust{nas.Certificates().caFile, pins};
    const std::string first = ClientOf(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust));
    ASSERT_FALSE(first.empty());
    // Past the pool's few seconds, a NAS may be closing the connection as the request
    // goes out on it: a new one is made instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    EXPECT_NE(ClientOf(cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, trust)), first);
}

TEST_F(CprSelfSigned, RedirectToTheTlsPortPinsThatPort) {
    auto pins = std::make_shared<cpr::MemoryPinStore>();
    NasFault f = EchoFault();
    f.scheme = "http";
    f.redirect = "tls";
    ASSERT_GT(nas.AddFault(f), 0) << nas.Error();
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, cpr::VerifySsl{"", pins});
    EXPECT_EQ(r.status_code, 200) << r.error.message;
    EXPECT_EQ(r.url, nas.HttpsUrl(kEcho));
    auto pinned = pins->Pins();
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned.begin()->first, "127.0.0.1:" + std::to_string(nas.HttpsPort()));
}

// Proxies: only what the session sets, for http and https alike.

class CprProxied : public CprRequests {
protected:
    NasOptions Options() const override { return {NasTls::CaSigned, R"({"proxy_auth": "puser:p@ss"})"}; }

    void TearDown() override {
        unsetenv("http_proxy");
        unsetenv("https_proxy");
        CprRequests::TearDown();
    }

    cpr::VerifySsl Trust() const { return {nas.Certificates().caFile, nullptr}; }
    cpr::Proxies Both() const { return {{"http", nas.ProxyAddress()}, {"https", nas.ProxyAddress()}}; }
    cpr::ProxyAuthentication Credentials() const {
        return {{"http", {"puser", "p@ss"}}, {"https", {"puser", "p@ss"}}};
    }
    const std::string kBasic = "Basic cHVzZXI6cEBzcw==";
};

TEST_F(CprProxied, HttpAndHttpsGoThroughTheProxyWithCredentials) {
    cpr::Response plain = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, Both(), Credentials());
    EXPECT_EQ(plain.status_code, 200) << plain.error.message;
    cpr::Response tls = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, Both(), Credentials(), Trust());
    EXPECT_EQ(tls.status_code, 200) << tls.error.message;
    EXPECT_EQ(tls.raw_header.find("Connection established"), std::string::npos)
        << "the proxy's own answer stays out of the reply headers";

    auto proxy = nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 2u);
    EXPECT_EQ(proxy[0].method, "GET");
    EXPECT_EQ(proxy[0].target, nas.HttpUrl(kEcho));
    EXPECT_EQ(proxy[0].outcome, "forwarded");
    EXPECT_EQ(proxy[0].proxyAuthorization, kBasic);
    EXPECT_EQ(proxy[1].method, "CONNECT") << "https goes through the proxy too";
    EXPECT_EQ(proxy[1].target, "127.0.0.1:" + std::to_string(nas.HttpsPort()));
    EXPECT_EQ(proxy[1].outcome, "tunnelled");
    EXPECT_EQ(proxy[1].proxyAuthorization, kBasic) << "the CONNECT carries the credentials";
    EXPECT_EQ(nas.Journal("http").size(), 1u);
    auto tlsJournal = nas.Journal("https");
    ASSERT_EQ(tlsJournal.size(), 1u);
    EXPECT_FALSE(tlsJournal[0].HasHeader("Proxy-Authorization")) << "credentials never reach the NAS";
}

TEST_F(CprProxied, MissingCredentialsGetTheProxysRefusal) {
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    cpr::Response r = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)}, Both());
    EXPECT_EQ(r.status_code, 407);
    EXPECT_FALSE(r.error) << r.error.message;
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(nas.Journal("http").empty());
}

TEST_F(CprProxied, BypassedHostsAndNoProxyGoDirect) {
    cpr::Response bypassed = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, Both(), Credentials(),
                                      cpr::ProxyBypass{"localhost;127.0.0.1"}, Trust());
    EXPECT_EQ(bypassed.status_code, 200) << bypassed.error.message;

    // No proxy set: direct, even when the environment names one.
    setenv("http_proxy", ("http://" + nas.ProxyAddress()).c_str(), 1);
    setenv("https_proxy", ("http://" + nas.ProxyAddress()).c_str(), 1);
    cpr::Response direct = cpr::Get(cpr::Url{nas.HttpUrl(kEcho)});
    EXPECT_EQ(direct.status_code, 200) << direct.error.message;
    cpr::Response directTls = cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, Trust());
    EXPECT_EQ(directTls.status_code, 200) << directTls.error.message;

    EXPECT_TRUE(nas.Journal("proxy").empty()) << "nothing went through the proxy";
    EXPECT_EQ(nas.Journal("http").size(), 1u);
    EXPECT_EQ(nas.Journal("https").size(), 2u);
}

TEST_F(CprProxied, WinHttpListGivesEachSchemeItsProxy) {
    const std::string list =
        "http=127.0.0.1:" + std::to_string(ClosedPort()) + ";https=" + nas.ProxyAddress();
    cpr::Response r =
        cpr::Get(cpr::Url{nas.HttpsUrl(kEcho)}, cpr::Proxies{{"https", list}}, Credentials(), Trust());
    EXPECT_EQ(r.status_code, 200) << r.error.message;
    auto proxy = nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].method, "CONNECT");
}

} // namespace
