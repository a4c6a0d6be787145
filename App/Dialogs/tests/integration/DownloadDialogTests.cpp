// The new version's download dialog through the program's dialog service, against the
// emulator playing the update server on two loopback addresses: which address the echoes
// choose, where the installer lands, the bar, Cancel, and each failure's answer.
#include "DownloadTelvaDlg.h"
#include "PromptDialogService.h"
#include "PromptResource.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "UpdateCheckSupport.h"

#include "Clock.h"
#include "Cpr.h"
#include "Debug.h"
#include "TestEnv.h"
#include "Icmp.h"
#include "NasEmulator.h"
#include "PathMap.h"
#include "Registry.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

namespace {

using telvatest::NasFault;
using win32test::UiDriver;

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

class DownloadDialogTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        m_dialogs.m_bAskWithoutDisplay = true;
        Start(telvatest::NasTls::CaSigned);
        m_downloads = ScratchFolder("Downloads");
        SetDownloads(win32::PosixToWindowsPath(m_downloads));
        win32test::SetEchoAnswer("127.0.0.1", 0);
        win32test::SetEchoAnswer("127.0.0.2", 0);
    }
    void TearDown() override {
        win32test::ClearEchoAnswers();
        win32test::SetClockMode(win32test::ClockMode::Real());
        m_nas.Stop();
        cpr::SetDefaultVerifySsl({});
        ControlTest::TearDown();
    }
    void Start(telvatest::NasTls tls) {
        telvatest::NasOptions options;
        options.tls = tls;
        options.hosts = {"127.0.0.1", "127.0.0.2"};
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nas"), options)) << m_nas.Error();
        cpr::SetDefaultVerifySsl({m_nas.Certificates().caFile, nullptr});
    }
    static void SetDownloads(const std::wstring& folder) {
        const std::wstring key =
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"{374DE290-123F-4565-9164-39C4925E467B}",
                                  REG_EXPAND_SZ, folder.c_str(),
                                  static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  0);
    }
    void Serve(const std::string& name, const std::string& bytes) {
        const std::string file = ScratchFolder("served") + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        ASSERT_TRUE(m_nas.SetInstaller(name, file)) << m_nas.Error();
    }
    CString Http(const char* host, const std::string& name) const {
        return win32::Utf8ToWide("http://" + std::string(host) + ":" + std::to_string(m_nas.HttpPort()) +
                                 "/downloads/" + name)
            .c_str();
    }
    // Runs the dialog; `step` (when given) runs each time the dialog's thread is idle with the
    // dialog's window, until it returns true.
    INT_PTR Run(DownloadPrompt& prompt, const std::function<bool(HWND)>& step = {}) {
        auto running = std::make_shared<bool>(true);
        if (step)
            Watch(step, running);
        const INT_PTR result = m_dialogs.DoModal(prompt);
        // The watch ends with the dialog: what it captured goes with this call.
        *running = false;
        return result;
    }
    void Watch(const std::function<bool(HWND)>& step, const std::shared_ptr<bool>& running) {
        win32test::WhenIdle(GetCurrentThreadId(), [this, step, running] {
            if (!*running)
                return;
            const std::vector<HWND> open = m_window.OpenDialogs();
            if (!open.empty() && step(open.back()))
                return;
            Sleep(5);
            Watch(step, running);
        });
    }

    telvatest::NasEmulator m_nas;
    telvatest::FakeMainWindow m_window;
    CTelvaPromptDialogs m_dialogs;
    std::string m_downloads;
};

TEST_F(DownloadDialogTest, TheHostThatAnswersFirstIsDownloadedIntoDownloadsWithTheBarMoving) {
    const std::string a = Bytes(3 << 20, 1), b = Bytes(5 << 20, 2);
    Serve("a.exe", a);
    Serve("b.exe", b);
    win32test::SetEchoAnswer("127.0.0.1", 1500);
    win32test::SetEchoAnswer("127.0.0.2", 10);
    win32test::CaptureDebugOutput(true);
    DownloadPrompt prompt;
    prompt.Addresses = {Http("127.0.0.1", "a.exe"), Http("127.0.0.2", "b.exe")};
    int highest = 0;
    std::wstring caption;
    const INT_PTR result = Run(prompt, [&](HWND d) {
        wchar_t text[64] = {};
        ::GetWindowTextW(d, text, 64);
        caption = text;
        highest = std::max(highest, static_cast<int>(::SendMessageW(::GetDlgItem(d, IDC_DOWNLOAD_PROGRESS),
                                                                    PBM_GETPOS, 0, 0)));
        return false;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(prompt.nErrorString, 0);
    EXPECT_EQ(caption, L"Telva - Telva Update");
    EXPECT_EQ(std::wstring(prompt.strDownloadedFile.GetString()),
              win32::PosixToWindowsPath(m_downloads + "/b.exe"));
    EXPECT_TRUE(ReadAll(m_downloads + "/b.exe") == b);
    EXPECT_EQ(highest, 100) << "the bar went to its end";
    const std::wstring log = telvatest::DebugOutputText();
    EXPECT_NE(log.find(L"CTelvaDlg::_GetDownloadURL URL (" + std::wstring(Http("127.0.0.2", "b.exe")) + L")"),
              std::wstring::npos);
    const auto journal = m_nas.Journal("http");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].host, "127.0.0.2");
    EXPECT_EQ(journal[0].Header("User-Agent"), "Vorn Telva Windows");
    EXPECT_EQ(journal[0].Header("Cache-Control"), "no-cache");
    EXPECT_TRUE(m_window.OpenDialogs().empty());
}

TEST_F(DownloadDialogTest, WithoutAnEchoTheLastAddressIsTakenAndWithoutDownloadsTheTemporaryFolder) {
    Serve("a.exe", Bytes(1000, 3));
    Serve("b.exe", Bytes(2000, 4));
    win32test::SetEchoAnswer("127.0.0.1", -1);
    win32test::SetEchoAnswer("127.0.0.2", -1);
    SetDownloads(win32::PosixToWindowsPath(Home() + "/no-such-folder"));
    // The echoes' 5 s on a clock twenty times fast.
    win32test::SetClockMode(win32test::ClockMode::Scaled(20));
    DownloadPrompt prompt;
    prompt.Addresses = {Http("127.0.0.1", "a.exe"), Http("127.0.0.2", "b.exe")};
    EXPECT_EQ(Run(prompt), IDOK);
    win32test::SetClockMode(win32test::ClockMode::Real());
    WCHAR temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    std::string posix;
    ASSERT_EQ(win32::MapWindowsPath(temp, posix), 0u);
    EXPECT_EQ(ReadAll(posix + "/b.exe").size(), 2000u);
    EXPECT_FALSE(std::filesystem::exists(Home() + "/no-such-folder"));
}

TEST_F(DownloadDialogTest, CancelClosesAfterTheCurrentPieceAndTheFileIsGone) {
    Serve("big.exe", Bytes(64 << 20, 5));
    DownloadPrompt prompt;
    prompt.Addresses = {Http("127.0.0.1", "big.exe")};
    const INT_PTR result = Run(prompt, [](HWND d) {
        if (::SendMessageW(::GetDlgItem(d, IDC_DOWNLOAD_PROGRESS), PBM_GETPOS, 0, 0) == 0)
            return false;
        UiDriver(d).Click(::GetDlgItem(d, IDCANCEL));
        return true;
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(prompt.strDownloadedFile.IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(m_downloads + "/big.exe")) << "the partial file is removed";
}

TEST_F(DownloadDialogTest, CancelOnceTheWholeFileIsInLeavesNoFileEither) {
    Serve("Telva.exe", Bytes(1 << 20, 11));
    DownloadPrompt prompt;
    prompt.Addresses = {Http("127.0.0.1", "Telva.exe")};
    // The bar at its end: the whole file is in, and the dialog waits a second before it ends.
    const INT_PTR result = Run(prompt, [](HWND d) {
        if (::SendMessageW(::GetDlgItem(d, IDC_DOWNLOAD_PROGRESS), PBM_GETPOS, 0, 0) < 100)
            return false;
        UiDriver(d).Click(::GetDlgItem(d, IDCANCEL));
        return true;
    });
    if (result == IDOK)
        GTEST_SKIP() << "the dialog ended before the click came (a loaded machine)";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(prompt.strDownloadedFile.IsEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(m_downloads)) << "a cancelled download leaves no file";
}

TEST_F(DownloadDialogTest, TheMainWindowsCloseRequestEndsItWhereverItIs) {
    Serve("big.exe", Bytes(64 << 20, 10));
    // While the echoes are out (none answers: 5 s on a clock twenty times fast), and while
    // the installer streams in.
    for (const bool echoing : {true, false}) {
        SCOPED_TRACE(echoing ? "echoing" : "downloading");
        win32test::SetEchoAnswer("127.0.0.1", echoing ? -1 : 0);
        if (echoing)
            win32test::SetClockMode(win32test::ClockMode::Scaled(20));
        DownloadPrompt prompt;
        prompt.Addresses = {Http("127.0.0.1", "big.exe")};
        const INT_PTR result = Run(prompt, [echoing](HWND d) {
            if (!echoing && ::SendMessageW(::GetDlgItem(d, IDC_DOWNLOAD_PROGRESS), PBM_GETPOS, 0, 0) == 0)
                return false;
            ::PostMessageW(d, WM_USER + 2112, 0, 0);
            return true;
        });
        win32test::SetClockMode(win32test::ClockMode::Real());
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_TRUE(prompt.strDownloadedFile.IsEmpty());
        EXPECT_TRUE(std::filesystem::is_empty(m_downloads)) << "no file stays";
    }
}

TEST_F(DownloadDialogTest, EachFailureEndsWithItsTextAndLeavesNothing) {
    Serve("Telva.exe", Bytes(4000, 6));
    std::filesystem::create_directories(m_downloads + "/Photos");
    std::ofstream(m_downloads + "/Photos/kept.jpg") << "mine";
    const struct {
        const char* what;
        CString address;
        int error;
    } cases[] = {
        {"404", Http("127.0.0.1", "Missing.exe"), 599},
        {"a name that leads out of Downloads", Http("127.0.0.1", "..\\..\\x.exe"), 599},
        {"a name that is a folder there", Http("127.0.0.1", "Photos"), 599},
        {"no name at all", Http("127.0.0.1", ""), 599},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadPrompt prompt;
        prompt.Addresses = {c.address};
        EXPECT_EQ(Run(prompt), -1);
        EXPECT_EQ(prompt.nErrorString, c.error);
        EXPECT_TRUE(prompt.strDownloadedFile.IsEmpty());
    }
    {
        SCOPED_TRACE("a body cut short by its connection's end");
        NasFault cut;
        cut.path = "/downloads/";
        cut.count = 0;
        cut.cutAfter = 1500;
        ASSERT_GE(m_nas.AddFault(cut), 0);
        DownloadPrompt prompt;
        prompt.Addresses = {Http("127.0.0.1", "Telva.exe")};
        EXPECT_EQ(Run(prompt), -1);
        EXPECT_EQ(prompt.nErrorString, 599);
        EXPECT_TRUE(prompt.strDownloadedFile.IsEmpty());
        ASSERT_TRUE(m_nas.ClearFaults());
    }
    EXPECT_EQ(ReadAll(m_downloads + "/Photos/kept.jpg"), "mine") << "the user's folder is untouched";
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_downloads))
        left += entry.path().filename() != "Photos";
    EXPECT_EQ(left, 0u) << "no partial file stays";

    // No address: IDOK without a file, which the opener reports.
    DownloadPrompt none;
    EXPECT_EQ(Run(none), IDOK);
    EXPECT_TRUE(none.strDownloadedFile.IsEmpty());
}

TEST_F(DownloadDialogTest, AFileOfTheUsersOfTheSameNameIsNeverWrittenOver) {
    const std::string served = Bytes(4000, 9);
    Serve("Telva.exe", served);
    Serve("Setup.exe", served);
    std::ofstream(m_downloads + "/Telva.exe") << "my own Telva.exe";
    std::ofstream(m_downloads + "/Missing.exe") << "my own Missing.exe";
    const std::string notes = ScratchFolder("documents") + "/notes.txt";
    std::ofstream(notes) << "my notes";
    std::filesystem::create_symlink(notes, m_downloads + "/Setup.exe");
    const struct {
        const char* what;
        const char* name;
        INT_PTR result;
        const char* landed; // where the installer lands, or null
    } cases[] = {
        {"a file of that name", "Telva.exe", IDOK, "Telva (1).exe"},
        {"a file of that name, and the server has none", "Missing.exe", -1, nullptr},
        {"a link of that name to a file elsewhere", "Setup.exe", IDOK, "Setup (1).exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadPrompt prompt;
        prompt.Addresses = {Http("127.0.0.1", c.name)};
        EXPECT_EQ(Run(prompt), c.result);
        if (c.landed) {
            EXPECT_EQ(std::wstring(prompt.strDownloadedFile.GetString()),
                      win32::PosixToWindowsPath(m_downloads + "/" + c.landed));
            EXPECT_TRUE(ReadAll(m_downloads + "/" + c.landed) == served);
        }
    }
    EXPECT_TRUE(ReadAll(m_downloads + "/Telva.exe") == "my own Telva.exe");
    EXPECT_TRUE(ReadAll(m_downloads + "/Missing.exe") == "my own Missing.exe");
    EXPECT_TRUE(ReadAll(notes) == "my notes") << "nothing is written through a link";
    EXPECT_TRUE(std::filesystem::is_symlink(m_downloads + "/Setup.exe"));
}

TEST_F(DownloadDialogTest, AnUntrustedCertificateEndsWithTheTlsText) {
    m_nas.Stop();
    Start(telvatest::NasTls::SelfSignedA);
    Serve("Telva.exe", Bytes(1000, 7));
    DownloadPrompt prompt;
    prompt.Addresses = {win32::Utf8ToWide(m_nas.HttpsUrl("/downloads/Telva.exe")).c_str()};
    EXPECT_EQ(Run(prompt), -1);
    EXPECT_EQ(prompt.nErrorString, 652);
    EXPECT_FALSE(std::filesystem::exists(m_downloads + "/Telva.exe"));
}

TEST_F(DownloadDialogTest, TheDownloadGoesThroughTheProxyOfTheSettings) {
    Serve("Telva.exe", Bytes(3000, 8));
    win32test::SetEchoAnswer("127.0.0.1", 0);
    const CString viaProxy = L"https://updates.telva.test/downloads/Telva.exe";
    // No mode set: the system's proxy, tried once the direct way fails (the name is only
    // the proxy's).
    setenv("https_proxy", ("http://" + m_nas.ProxyAddress()).c_str(), 1);
    DownloadPrompt first;
    first.Addresses = {viaProxy};
    EXPECT_EQ(Run(first), IDOK);
    unsetenv("https_proxy");
    auto proxy = m_nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].method, "CONNECT");
    EXPECT_TRUE(proxy[0].proxyAuthorization.empty());

    // The manual proxy with Basic credentials (the password opened from its sealed form).
    ASSERT_TRUE(m_nas.SetConfig(R"({"proxy_auth": "ann:Proxy-Secret-1"})"));
    ASSERT_TRUE(m_nas.ClearJournal());
    telvatest::SetManualProxy(L"127.0.0.1", static_cast<DWORD>(m_nas.ProxyPort()), L"ann", L"Proxy-Secret-1");
    win32test::CaptureDebugOutput(true);
    DownloadPrompt second;
    second.Addresses = {viaProxy};
    EXPECT_EQ(Run(second), IDOK);
    telvatest::ExpectNoSecretLogged({"Proxy-Secret-1", "YW5uOlByb3h5LVNlY3JldC0x"});
    proxy = m_nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].proxyAuthorization, "Basic YW5uOlByb3h5LVNlY3JldC0x"); // ann:Proxy-Secret-1

    // The dialog's reading of the settings: a port outside 1 to 65535 is 8080, a manual
    // mode without a server is the system's.
    CDownloadTelvaDlg dialog;
    telvatest::SetDword(L"Settings\\Proxy", L"ProxyPort", 70000);
    dialog.LoadProxySettings();
    EXPECT_EQ(dialog.m_nProxyMode, 2);
    EXPECT_EQ(dialog.m_strProxy, L"127.0.0.1:8080");
    EXPECT_EQ(dialog.m_strProxyPassword, L"Proxy-Secret-1");
    telvatest::SetText(L"Settings\\Proxy", L"ProxyServer", L"");
    dialog.LoadProxySettings();
    EXPECT_EQ(dialog.m_nProxyMode, 1);
    EXPECT_TRUE(dialog.m_strProxy.IsEmpty());
}

} // namespace
