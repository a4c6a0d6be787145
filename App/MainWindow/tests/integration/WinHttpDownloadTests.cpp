// The installer download of the program's WinHTTP client against the emulator playing the
// update server: what goes on the wire, how the body reaches the file with its progress,
// and how each way a server or link can fail ends (attempts, stage, result, stall code).
#include "WinHttpRequest.h"

#include "Cpr.h"
#include "Files.h"
#include "NasEmulator.h"
#include "TestEnv.h"

#include "Clock.h"
#include "PathMap.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using telvatest::NasEmulator;
using telvatest::NasFault;

std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the progress callback saw.
struct Progress {
    std::vector<int> starts;
    std::vector<LONGLONG> received;
    LONGLONG total = -1;
    int stopAfter = 0; // answer `answer` from this call on (0: never)
    int answer = 1;
    std::atomic<int>* cancelAt = nullptr; // set to 1 at the stopAfter-th call instead

    static int Callback(LONGLONG total, LONGLONG received, LONGLONG total2, LONGLONG written, int one,
                        int start, int zero1, int zero2, void* context) {
        auto* p = static_cast<Progress*>(context);
        EXPECT_EQ(total, total2);
        EXPECT_EQ(received, written);
        EXPECT_EQ(one, 1);
        EXPECT_EQ(zero1 | zero2, 0);
        p->total = total;
        p->starts.push_back(start);
        p->received.push_back(received);
        const int calls = static_cast<int>(p->starts.size());
        if (p->stopAfter && calls >= p->stopAfter) {
            if (p->cancelAt) {
                p->cancelAt->store(1);
                return 0;
            }
            return p->answer;
        }
        return 0;
    }
};

class WinHttpDownloadTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Start(telvatest::NasTls::CaSigned);
    }
    void TearDown() override {
        m_nas.Stop();
        cpr::SetDefaultVerifySsl({});
        for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            unsetenv(v);
        TelvaTest::TearDown();
    }
    void Start(telvatest::NasTls tls) {
        telvatest::NasOptions options;
        options.tls = tls;
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nas"), options)) << m_nas.Error();
        cpr::SetDefaultVerifySsl({m_nas.Certificates().caFile, nullptr});
    }
    // The installer the server answers at /downloads/`name`.
    void Serve(const std::string& name, const std::string& bytes) {
        const std::string file = ScratchFolder("served") + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        ASSERT_TRUE(m_nas.SetInstaller(name, file)) << m_nas.Error();
    }

    struct Outcome {
        bool ok = false;
        int stage = 0;
        int result = 0;
        int stall = 0;
        DWORD lastError = 0;
        std::string bytes; // what the file holds afterwards
    };
    // One download into a new file, as the download dialog sets the request up.
    Outcome Download(const std::wstring& url, Progress* progress = nullptr,
                     std::atomic<int>* cancel = nullptr,
                     const std::function<void(CWinHttpRequest&)>& setup = {}) {
        const std::string path = ScratchFolder("downloads") + "/installer.exe";
        HANDLE file = CreateFileW(win32::PosixToWindowsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        Outcome out;
        {
            CWinHttpRequest request(url.c_str(), cancel);
            request.m_nProxyMode = WINHTTP_PROXY_MODE_DEFAULT;
            if (setup)
                setup(request);
            request.m_strUserAgent = L"Vorn Telva Windows";
            request.m_strExtraHeaders =
                L"Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: Keep-Alive\r\n\r\n";
            request.m_strCharset = L"utf-8";
            Progress own;
            out.ok = request.DownloadToFile(&out.stage, L"GET", file, &Progress::Callback,
                                            progress ? progress : &own, &out.result, &out.stall);
            out.lastError = GetLastError();
            if (out.ok)
                EXPECT_EQ(request.m_llBodyLength, static_cast<LONGLONG>(FileSize(file)));
        }
        CloseHandle(file);
        out.bytes = ReadAll(path);
        return out;
    }
    static DWORD FileSize(HANDLE file) { return GetFileSize(file, nullptr); }
    std::wstring Url(const std::string& name, bool secure = true) const {
        const std::string url =
            secure ? m_nas.HttpsUrl("/downloads/" + name) : m_nas.HttpUrl("/downloads/" + name);
        return std::wstring(url.begin(), url.end());
    }
    size_t Requests() const {
        size_t n = 0;
        for (const auto& e : m_nas.Journal())
            if (e.cgi == "/downloads/")
                ++n;
        return n;
    }

    NasEmulator m_nas;
};

TEST_F(WinHttpDownloadTest, TheInstallerComesWholeWithTheProgramsHeadersAndItsProgress) {
    const std::string installer = Bytes(5 << 20, 1);
    Serve("Telva-5.1.3.exe", installer);
    Progress progress;
    const Outcome out = Download(Url("Telva-5.1.3.exe"), &progress);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.stall, 0);
    EXPECT_TRUE(out.bytes == installer) << "the file holds the installer byte for byte";

    const auto journal = m_nas.Journal("https");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "GET");
    EXPECT_EQ(journal[0].path, "/downloads/Telva-5.1.3.exe");
    EXPECT_EQ(journal[0].Header("User-Agent"), "Vorn Telva Windows");
    EXPECT_EQ(journal[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(journal[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(journal[0].Header("Connection"), "Keep-Alive");

    // One start call with nothing received, then growing counts up to the whole size.
    ASSERT_GE(progress.starts.size(), 3u);
    EXPECT_EQ(progress.total, static_cast<LONGLONG>(installer.size()));
    EXPECT_EQ(progress.starts.front(), 1);
    EXPECT_EQ(progress.received.front(), 0);
    for (size_t i = 1; i < progress.starts.size(); ++i) {
        EXPECT_EQ(progress.starts[i], 0);
        EXPECT_GT(progress.received[i], progress.received[i - 1]);
    }
    EXPECT_EQ(progress.received.back(), static_cast<LONGLONG>(installer.size()));
}

TEST_F(WinHttpDownloadTest, AnAnswerThatIsNoWholeInstallerFailsAsItsKindDoes) {
    Serve("Telva.exe", Bytes(64 << 10, 2));
    // 404: the server's answer, not asked again.
    Outcome out = Download(Url("Missing.exe"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.stage, WINHTTP_STAGE_RECEIVE);
    EXPECT_EQ(Requests(), 1u);

    // No length: three attempts, then stage 4 with result -1.
    ASSERT_TRUE(m_nas.ClearJournal());
    NasFault noLength;
    noLength.path = "/downloads/";
    noLength.count = 0;
    noLength.noContentLength = true;
    ASSERT_GE(m_nas.AddFault(noLength), 0);
    out = Download(Url("Telva.exe"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.stage, WINHTTP_STAGE_RECEIVE);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(Requests(), 3u);
    ASSERT_TRUE(m_nas.ClearFaults());

    // A proxy's lower-case "content-length" is a length all the same.
    ASSERT_TRUE(m_nas.ClearJournal());
    NasFault lower;
    lower.path = "/downloads/";
    lower.lowerHeaders = true;
    ASSERT_GE(m_nas.AddFault(lower), 0);
    out = Download(Url("Telva.exe"));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.bytes.size(), 64u << 10);
    EXPECT_EQ(Requests(), 1u);
}

TEST_F(WinHttpDownloadTest, EmptyReadsEndTheDownloadOnlyWhenFourComeInARow) {
    const std::string installer = Bytes(6 << 20, 3);
    Serve("Telva.exe", installer);
    // Three empty reads between pieces, twice: a link that pauses now and then completes,
    // since the data read in between starts the count again.
    win32test::WinHttpEmptyAvailability(2, 3);
    win32test::WinHttpEmptyAvailability(6, 3);
    Outcome out = Download(Url("Telva.exe"));
    win32test::WinHttpEmptyAvailability(0, 0);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.stall, 0);
    EXPECT_TRUE(out.bytes == installer);

    // A body that stops after its first piece: the fourth empty read ends it.
    win32test::WinHttpEmptyAvailability(2, 1000);
    Progress progress;
    out = Download(Url("Telva.exe"), &progress);
    win32test::WinHttpEmptyAvailability(0, 0);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.stall, WINHTTP_DOWNLOAD_STALLED);
    EXPECT_EQ(out.result, static_cast<int>(ERROR_RETRY));
    EXPECT_GT(out.bytes.size(), 0u);
    EXPECT_LT(out.bytes.size(), installer.size());

    // Nothing at all: 13.
    win32test::WinHttpEmptyAvailability(1, 1000);
    out = Download(Url("Telva.exe"));
    win32test::WinHttpEmptyAvailability(0, 0);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.stall, WINHTTP_DOWNLOAD_STALLED);
    EXPECT_EQ(out.result, static_cast<int>(ERROR_INVALID_DATA));
    EXPECT_TRUE(out.bytes.empty());
}

TEST_F(WinHttpDownloadTest, AServerThatStopsWithItsConnectionOpenEndsTheDownloadAtTheReceiveTimeOut) {
    Serve("Telva.exe", Bytes(2 << 20, 4));
    NasFault stall;
    stall.path = "/downloads/";
    stall.stallAfter = 300 << 10;
    const int id = m_nas.AddFault(stall);
    ASSERT_GE(id, 0);
    // 30 s of the client's clock in a little over a second.
    win32test::SetClockMode(win32test::ClockMode::Scaled(25));
    const ULONGLONG started = GetTickCount64();
    const Outcome out = Download(Url("Telva.exe"));
    win32test::SetClockMode(win32test::ClockMode::Real());
    m_nas.Command(R"({"cmd": "release", "id": )" + std::to_string(id) + "}");
    EXPECT_GE(GetTickCount64() - started, 30000u) << "the receive time-out is 30 s";
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.stall, 0);
    EXPECT_EQ(out.result, static_cast<int>(ERROR_WINHTTP_TIMEOUT));
    EXPECT_EQ(out.bytes.size(), 300u << 10);
}

TEST_F(WinHttpDownloadTest, TheCallbackAndTheCancelFlagStopAfterTheCurrentPiece) {
    const std::string installer = Bytes(6 << 20, 5);
    Serve("Telva.exe", installer);
    const struct {
        const char* what;
        int answer;
        bool viaFlag;
        int result;
    } cases[] = {
        {"the callback answers 1", 1, false, static_cast<int>(ERROR_RETRY)},
        {"the callback answers 2", 2, false, static_cast<int>(ERROR_INVALID_DATA)},
        {"the cancel flag", 0, true, static_cast<int>(ERROR_RETRY)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> cancel{0};
        Progress progress;
        progress.stopAfter = 2; // the first piece's call
        progress.answer = c.answer;
        progress.cancelAt = c.viaFlag ? &cancel : nullptr;
        const Outcome out = Download(Url("Telva.exe"), &progress, &cancel);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.stall, 0);
        EXPECT_EQ(progress.starts.size(), 2u) << "no piece is read after the stop";
        EXPECT_EQ(static_cast<LONGLONG>(out.bytes.size()), progress.received.back());
        EXPECT_LT(out.bytes.size(), installer.size());
    }
    // A flag set before the start sends nothing.
    ASSERT_TRUE(m_nas.ClearJournal());
    std::atomic<int> cancel{1};
    const Outcome out = Download(Url("Telva.exe"), nullptr, &cancel);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.stage, WINHTTP_STAGE_SEND);
    EXPECT_EQ(Requests(), 0u);
}

TEST_F(WinHttpDownloadTest, AnUntrustedCertificateFailsTheSendWith12175) {
    m_nas.Stop();
    Start(telvatest::NasTls::SelfSignedA);
    Serve("Telva.exe", Bytes(1000, 6));
    const Outcome out = Download(Url("Telva.exe"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.stage, WINHTTP_STAGE_SEND);
    EXPECT_EQ(out.lastError, static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE));
    EXPECT_TRUE(out.bytes.empty());
}

TEST_F(WinHttpDownloadTest, TheSystemProxyIsTriedOnlyOnceTheDirectWayFails) {
    Serve("Telva.exe", Bytes(1000, 7));
    const auto system = [](CWinHttpRequest& r) { r.m_nProxyMode = WINHTTP_PROXY_MODE_SYSTEM; };
    // The server's own address: sent directly, the proxy never asked.
    setenv("https_proxy", ("http://" + m_nas.ProxyAddress()).c_str(), 1);
    Outcome out = Download(Url("Telva.exe"), nullptr, nullptr, system);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(m_nas.Journal("proxy").empty()) << "the direct way worked";

    // A host only the proxy knows: the direct send fails, then the one through the proxy
    // of the user's settings goes.
    ASSERT_TRUE(m_nas.ClearJournal());
    const std::wstring viaProxy =
        L"https://updates.telva.test/downloads/Telva.exe"; // the proxy maps its port 443 to the emulator
    out = Download(viaProxy, nullptr, nullptr, system);
    EXPECT_TRUE(out.ok) << out.lastError;
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.bytes.size(), 1000u);
    const auto proxy = m_nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].method, "CONNECT");
    EXPECT_EQ(proxy[0].upstream, "updates.telva.test:443");
}

TEST_F(WinHttpDownloadTest, ANamedProxyGetsTheBasicCredentials) {
    m_nas.Stop();
    telvatest::NasOptions options;
    options.config = R"({"proxy_auth": "ann:Proxy-Secret-1"})";
    ASSERT_TRUE(m_nas.Start(ScratchFolder("nas-auth"), options)) << m_nas.Error();
    Serve("Telva.exe", Bytes(2000, 8));
    const std::wstring proxy = win32::Utf8ToWide(m_nas.ProxyAddress());
    const Outcome out = Download(L"https://updates.telva.test/downloads/Telva.exe", nullptr, nullptr,
                                 [&](CWinHttpRequest& r) {
                                     r.m_nProxyMode = WINHTTP_PROXY_MODE_NAMED;
                                     r.m_strProxyServer = proxy.c_str();
                                     r.m_strProxyUserName = L"ann";
                                     r.m_strProxyPassword = L"Proxy-Secret-1";
                                 });
    EXPECT_TRUE(out.ok) << out.lastError;
    EXPECT_EQ(out.bytes.size(), 2000u);
    const auto journal = m_nas.Journal("proxy");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].proxyAuthorization, "Basic YW5uOlByb3h5LVNlY3JldC0x"); // ann:Proxy-Secret-1
}

} // namespace
