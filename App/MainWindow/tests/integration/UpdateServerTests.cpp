// The update check against the emulator playing the update server, reached through its
// recording proxy under the name "updates.telva.test": what goes on the wire, how each
// kind of failure is told apart, and a manual check from the tray window to its notice.
// The program here is version 5.1.2 without a build text.
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "TelvaResource.h"
#include "TrayDialog.h"
#include "UpdateCheckSupport.h"
#include "WinHttpRequest.h"

#include "Cpr.h"
#include "NasEmulator.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using telvatest::ManifestEntry;
using telvatest::NasEmulator;
using telvatest::ReleaseManifest;

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + "\"";
}

class UpdateServerTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        StartServer(telvatest::NasTls::CaSigned);
    }
    void TearDown() override {
        m_nas.Stop();
        cpr::SetDefaultVerifySsl({});
        ControlTest::TearDown();
    }
    void StartServer(telvatest::NasTls tls) {
        telvatest::NasOptions options;
        options.tls = tls;
        options.config = R"({"proxy_auth": "ann:Proxy-Secret-1"})";
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nas"), options)) << m_nas.Error();
        cpr::SetDefaultVerifySsl({m_nas.Certificates().caFile, nullptr});
        telvatest::SetText(L"", L"SoftwareInfoHost", L"updates.telva.test");
        telvatest::SetManualProxy(L"127.0.0.1", static_cast<DWORD>(m_nas.ProxyPort()), L"ann",
                                  L"Proxy-Secret-1");
    }
    // The manifest the server answers; null: none (404).
    void Serve(const std::string* manifest) {
        ASSERT_TRUE(m_nas.SetConfig(std::string(R"({"release_manifest": )") +
                                    (manifest ? Quoted(*manifest) : "null") + "}"));
    }
    int Download(UpdateNotification& checker) {
        VSoftwareReleaseXml reader;
        return checker._DownloadSoftwareReleaseInfo(reader);
    }

    NasEmulator m_nas;
};

TEST_F(UpdateServerTest, TheManifestIsAskedForThroughTheProxyWithTheProgramsHeaders) {
    const std::string manifest = ReleaseManifest({{"5.1.3", ""}});
    Serve(&manifest);
    UpdateNotification checker;
    int secure = -1;
    ASSERT_EQ(checker._CheckUpdate(&secure), 1);
    EXPECT_EQ(secure, 0);
    EXPECT_EQ(checker.m_nNewer, 1);

    const auto proxy = m_nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].method, "CONNECT");
    EXPECT_EQ(proxy[0].upstream, "updates.telva.test:443");
    EXPECT_EQ(proxy[0].proxyAuthorization, "Basic YW5uOlByb3h5LVNlY3JldC0x"); // ann:Proxy-Secret-1
    const auto https = m_nas.Journal("https");
    ASSERT_EQ(https.size(), 1u);
    EXPECT_EQ(https[0].method, "GET");
    EXPECT_EQ(https[0].path, "/SoftwareReleaseS.xml");
    EXPECT_EQ(https[0].Header("User-Agent"), "Vorn Telva Windows");
    EXPECT_EQ(https[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(https[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(https[0].Header("Connection"), "Keep-Alive");

    // Without TLS the plain path goes to port 80, as an absolute address at the proxy.
    ASSERT_TRUE(m_nas.ClearJournal());
    telvatest::SetDword(L"", L"SoftwareInfoSSL", 0);
    ASSERT_EQ(checker._CheckUpdate(&secure), 1);
    const auto plain = m_nas.Journal("proxy");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].method, "GET");
    EXPECT_EQ(plain[0].target, "http://updates.telva.test/SoftwareRelease.xml") << "port 80 goes unwritten";
    EXPECT_EQ(plain[0].upstream, "updates.telva.test");
    const auto http = m_nas.Journal("http");
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http[0].path, "/SoftwareRelease.xml");
    EXPECT_EQ(http[0].Header("User-Agent"), "Vorn Telva Windows");
}

TEST_F(UpdateServerTest, TheSameVersionIsNoUpdateWhenTheProgramHasNoBuildText) {
    const std::string manifest = ReleaseManifest({{"5.1.2", "9999"}});
    Serve(&manifest);
    UpdateNotification checker;
    int secure = 0;
    ASSERT_EQ(checker._CheckUpdate(&secure), 1);
    EXPECT_EQ(checker.m_strOwnVersion, L"5.1.2");
    EXPECT_TRUE(checker.m_strOwnBuild.IsEmpty());
    EXPECT_EQ(checker.m_nNewer, 0);
}

TEST_F(UpdateServerTest, EachFailureHasItsOwnCode) {
    const std::string empty, broken = "<docRoot><utility>";
    const struct {
        const char* what;
        const std::string* manifest;
        bool closedProxy;
        int code;
    } cases[] = {
        {"the proxy takes no connection", &broken, true, UPDATE_DOWNLOAD_NOT_SENT},
        {"the server has no manifest", nullptr, false, UPDATE_DOWNLOAD_BAD_STATUS},
        {"an empty manifest", &empty, false, UPDATE_DOWNLOAD_EMPTY},
        {"a manifest that does not parse", &broken, false, UPDATE_DOWNLOAD_UNREADABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Serve(c.manifest);
        telvatest::SetManualProxy(
            L"127.0.0.1",
            static_cast<DWORD>(c.closedProxy ? telvatest::ClosedLoopbackPort() : m_nas.ProxyPort()), L"ann",
            L"Proxy-Secret-1");
        UpdateNotification checker;
        EXPECT_EQ(Download(checker), c.code);
        int secure = -1;
        EXPECT_EQ(checker._CheckUpdate(&secure), 0);
        EXPECT_EQ(secure, 0);
    }
}

// No manifest is near a mebibyte: a larger answer is refused before it is held, and the
// check fails as for no manifest at all.
TEST_F(UpdateServerTest, AManifestOverOneMebibyteIsRefusedAndTheCheckFails) {
    const std::string manifest = ReleaseManifest({{"5.1.3", ""}});
    const size_t limit = 1 << 20;
    ASSERT_LT(manifest.size(), limit);
    const std::string exact = manifest + std::string(limit - manifest.size(), ' ');
    const std::string over = exact + " ";
    Serve(&exact);
    UpdateNotification checker;
    EXPECT_EQ(Download(checker), 0) << "a mebibyte is still taken";
    Serve(&over);
    EXPECT_EQ(Download(checker), UPDATE_DOWNLOAD_EMPTY);
    int secure = -1;
    EXPECT_EQ(checker._CheckUpdate(&secure), 0);
    EXPECT_EQ(secure, 0);
}

// A manifest fetched in the clear may come from anyone on the way: it may tell that a
// version exists, but it offers no address to download it from.
TEST_F(UpdateServerTest, AManifestFetchedWithoutTlsOffersNoDownloadAddress) {
    const std::string manifest = ReleaseManifest({{"5.1.3", ""}});
    Serve(&manifest);
    telvatest::SetDword(L"", L"SoftwareInfoSSL", 0);
    UpdateNotification checker;
    int secure = -1;
    ASSERT_EQ(checker._CheckUpdate(&secure), 1);
    ASSERT_EQ(m_nas.Journal("http").size(), 1u) << "the manifest came over plain HTTP";
    EXPECT_EQ(checker.m_nNewer, 1) << "the notice may still tell of the version";
    std::vector<CString> urls;
    checker._GetDownloadURL(urls);
    EXPECT_TRUE(urls.empty());

    telvatest::SetDword(L"", L"SoftwareInfoSSL", 1);
    ASSERT_EQ(checker._CheckUpdate(&secure), 1);
    checker._GetDownloadURL(urls);
    EXPECT_EQ(urls, (std::vector<CString>{L"https://updates.telva.test/Telva-Setup.exe"}))
        << "over TLS it does";
}

TEST_F(UpdateServerTest, ACertificateNoAuthorityVouchesForIsASecureChannelFailure) {
    m_nas.Stop();
    StartServer(telvatest::NasTls::SelfSignedA);
    const std::string manifest = ReleaseManifest({{"5.1.3", ""}});
    Serve(&manifest);
    UpdateNotification checker;
    EXPECT_EQ(Download(checker), UPDATE_DOWNLOAD_SECURE_FAILURE);
    int secure = 0;
    EXPECT_EQ(checker._CheckUpdate(&secure), 0);
    EXPECT_EQ(secure, 1);
    EXPECT_TRUE(m_nas.Journal("https").empty()) << "no request goes over a channel that was not trusted";
}

TEST_F(UpdateServerTest, AManualCheckFromTheTrayFindsTheNewBuildAndOffersIt) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    const std::string manifest = ReleaseManifest({{"5.2.0", "1100"}});
    Serve(&manifest);
    CWinApp app{L"Telva"};
    telvatest::FakeMainWindow window;
    CTrayDialog tray{IDD_TELVA_DIALOG, nullptr};
    app.m_pMainWnd = &tray;
    ASSERT_TRUE(tray.Create(IDD_TELVA_DIALOG, nullptr));
    EXPECT_FALSE(tray.IsUpdateAvailable());

    tray.CheckUpdateNow(1);
    win32test::SetClockMode(win32test::ClockMode::Real());
    for (int i = 0; i < 200 && window.Prompts().empty(); ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        win32test::UiDriver().Settle();
    }
    EXPECT_EQ(window.Prompts(), (std::vector<int>{TELVA_PROMPT_NEWER_AFTER_MANUAL_CHECK}));
    EXPECT_TRUE(tray.IsUpdateAvailable());
    EXPECT_EQ(tray.m_UpdateResult.strManifestVersion, L"5.2.0");
    app.m_pMainWnd = nullptr;
    tray.DestroyWindow();
    telvatest::DropQuitMessages();
}

// The client itself, straight to the emulator's HTTP listener.
class WinHttpClientTest : public UpdateServerTest {
protected:
    CString Address(const char* path) const { return CString(m_nas.HttpUrl(path).c_str()); }
    void Fault(const std::string& body, const std::string& contentType) {
        const std::string reply =
            m_nas.Command(R"({"cmd": "fault", "fault": {"path": "/SoftwareRelease.xml", "body": )" +
                          Quoted(body) + R"(, "content_type": )" + Quoted(contentType) + "}}");
        ASSERT_NE(reply.find("\"ok\""), std::string::npos) << reply;
    }
};

TEST_F(WinHttpClientTest, AnAnswerOfAnyStatusIsAnAnswer) {
    Serve(nullptr);
    CWinHttpRequest request(Address("/SoftwareRelease.xml"), nullptr);
    request.m_nProxyMode = WINHTTP_PROXY_MODE_DEFAULT;
    int stage = 0;
    ASSERT_TRUE(request.SendRequest(&stage, L"get"));
    EXPECT_EQ(request.GetStatusCode(), 404);
    EXPECT_EQ(request.m_strStatusText, L"404");
    EXPECT_EQ(request.m_strResponseHeaders.Left(9), L"HTTP/1.1 ");
}

TEST_F(WinHttpClientTest, OnlyAQuotedCharsetOverridesTheCallersAndACutPageIsNoAnswer) {
    const struct {
        const char* contentType;
        const wchar_t* charset;
    } cases[] = {
        {"text/plain; charset=iso-8859-1", L"utf-8"},
        {"text/plain; charset=\"iso-8859-1\"", L"iso-8859-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        Fault("caf\xC3\xA9", c.contentType);
        CWinHttpRequest request(Address("/SoftwareRelease.xml"), nullptr);
        request.m_nProxyMode = WINHTTP_PROXY_MODE_DEFAULT;
        request.m_strCharset = L"utf-8";
        int stage = 0;
        ASSERT_TRUE(request.SendRequest(&stage, L"GET"));
        EXPECT_EQ(request.m_strCharset, c.charset);
        EXPECT_EQ(request.m_Body.size(), 5u);
    }
    Fault("<html><body>Please sign in", "text/html");
    CWinHttpRequest cut(Address("/SoftwareRelease.xml"), nullptr);
    cut.m_nProxyMode = WINHTTP_PROXY_MODE_DEFAULT;
    int stage = 0;
    EXPECT_FALSE(cut.SendRequest(&stage, L"GET"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(stage, WINHTTP_STAGE_RECEIVE);
}

// A server that names no length ends its body by closing: the bound holds as the body
// comes, at the very byte past it.
TEST_F(WinHttpClientTest, ABodyWithoutALengthIsBoundAsItComes) {
    for (const size_t bytes : {size_t(1) << 20, (size_t(1) << 20) + 1}) {
        SCOPED_TRACE(bytes);
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        std::thread server([listener, bytes] {
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 10000) != 1)
                return;
            const int client = accept(listener, nullptr, nullptr);
            char request[4096];
            recv(client, request, sizeof(request), 0);
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" +
                std::string(bytes, ' ');
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        });
        CString url;
        url.Format(L"http://127.0.0.1:%d/SoftwareRelease.xml", static_cast<int>(ntohs(address.sin_port)));
        CWinHttpRequest request(url, nullptr);
        request.m_nProxyMode = WINHTTP_PROXY_MODE_DEFAULT;
        request.m_llMaxBody = TELVA_MANIFEST_MAX_BYTES;
        int stage = 0;
        const bool taken = request.SendRequest(&stage, L"GET");
        const DWORD error = GetLastError();
        server.join();
        close(listener);
        if (bytes <= static_cast<size_t>(TELVA_MANIFEST_MAX_BYTES)) {
            EXPECT_TRUE(taken);
            EXPECT_EQ(request.m_Body.size(), bytes);
        } else {
            EXPECT_FALSE(taken);
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
            EXPECT_TRUE(request.m_Body.empty());
        }
    }
}

TEST_F(WinHttpClientTest, AnAgentOrHeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
    Serve(nullptr);
    const struct {
        const wchar_t* agent;
        const wchar_t* headers;
        DWORD error;
        int stage;
    } cases[] = {
        {L"Telva/5 (PC\r\nX-Injected: 1)", L"", ERROR_INVALID_PARAMETER, WINHTTP_STAGE_SESSION},
        {L"Telva", L"Cache-Control: no-cache\rX-Injected: 1\r\n", ERROR_WINHTTP_INVALID_HEADER,
         WINHTTP_STAGE_SEND},
    };
    for (const auto& c : cases) {
        CWinHttpRequest request(Address("/SoftwareRelease.xml"), nullptr);
        request.m_nProxyMode = WINHTTP_PROXY_MODE_DEFAULT;
        request.m_strUserAgent = c.agent;
        request.m_strExtraHeaders = c.headers;
        int stage = 0;
        EXPECT_FALSE(request.SendRequest(&stage, L"GET"));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(stage, c.stage);
    }
    EXPECT_TRUE(m_nas.Journal("http").empty());
}

TEST_F(WinHttpClientTest, AMissingAddressOrAnotherMethodIsRefusedBeforeAnythingIsSent) {
    int stage = 0;
    CWinHttpRequest empty(L"", nullptr);
    EXPECT_FALSE(empty.SendRequest(&stage, L"GET"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    CWinHttpRequest put(Address("/SoftwareRelease.xml"), nullptr);
    EXPECT_FALSE(put.SendRequest(&stage, L"PUT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(m_nas.Journal("http").empty());
}

} // namespace
