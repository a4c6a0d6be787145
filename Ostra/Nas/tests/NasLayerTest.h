// The fixture of the request layer's tests: a fresh layer log in the test's home, the
// debugger output captured, and, when the test ends, the one check that no session id,
// token or password reached either of them. The emulator fixture adds a running NAS
// emulator with a session of its account and a context on it; every session id and token
// the emulator handed out joins the secrets.
#pragma once

#include "Cpr.h"
#include "Debug.h"
#include "NRXLayer.h"
#include "NasEmulator.h"
#include "TestEnv.h"
#include "Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nrxtest {

struct ContextDeleter {
    void operator()(NRXAuthContext* c) const { NRXFreeAuthContext(c); }
};
using ContextPtr = std::unique_ptr<NRXAuthContext, ContextDeleter>;

inline std::wstring WinPath(const std::string& posix) {
    std::wstring out = L"Z:";
    for (wchar_t c : win32::Utf8ToWide(posix))
        out.push_back(c == L'/' ? L'\\' : c);
    return out;
}

template <size_t N> void SetText(WCHAR (&field)[N], const std::wstring& text) {
    ASSERT_LT(text.size(), N);
    text.copy(field, text.size());
    field[text.size()] = 0;
}

// A port on loopback where nothing listens.
inline int ClosedPort() {
    return telvatest::ClosedLoopbackPort();
}

// A reply read by CDATA tag search, with a declaration first as a NAS sends it.
inline std::string Cdata(std::initializer_list<std::pair<const char*, const char*>> tags) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VDocRoot>\n";
    for (const auto& [name, value] : tags)
        out += std::string("<") + name + "><![CDATA[" + value + "]]></" + name + ">\n";
    return out + "</VDocRoot>\n";
}

inline ContextPtr MakeContext(const std::wstring& sid, int bSyncCGI = 1, int bSSL = 0) {
    ContextPtr c(NRXAllocAuthContext());
    NRXSetAuthContextText(&c->lpSid, sid.c_str());
    c->bSyncCGI = bSyncCGI;
    c->bSSL = bSSL;
    SetText(c->szUserAgent, L"TelvaTest/1.0");
    return c;
}

// Two team folders: TeamA on /Team/A/ (node "s1"), TeamB on vtf://T2/ (node "S2").
inline ContextPtr WithTeamFolders(ContextPtr c, bool withSlaveIds) {
    LPCWSTR origins[] = {L"/home/.Telva/TeamA/", L"/home/.Telva/TeamB/"};
    LPCWSTR teams[] = {L"/Team/A/", L"vtf://T2/"};
    LPCWSTR slaves[] = {L"s1", L"S2"};
    EXPECT_EQ(NRXUpdateTeamFolderInfo(c.get(), 2, origins, teams, withSlaveIds ? slaves : nullptr), 0);
    return c;
}

class NasLayerTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        m_logFolder = ScratchFolder("logs");
        NRXInitialization(3, WinPath(m_logFolder).c_str(), 0, 1, 0, 0);
    }

    void TearDown() override {
        NRXUnInitialization();
        const std::string log = LogFileText();
        std::string debugger;
        for (const auto& line : win32test::DebugOutput())
            debugger += win32::WideToUtf8(line);
        for (const auto& secret : m_secrets) {
            if (secret.empty())
                continue;
            EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the layer's log: " << secret;
            EXPECT_EQ(debugger.find(secret), std::string::npos)
                << "a secret reached the debugger: " << secret;
        }
        cpr::SetDefaultVerifySsl({});
        win32test::CaptureDebugOutput(false);
        TelvaTest::TearDown();
    }

    void AddSecret(const std::string& secret) { m_secrets.push_back(secret); }

    std::string LogFilePath() const { return m_logFolder + "/TelvaNRXLibLog.log"; }
    std::string LogFileText() const {
        std::ifstream in(LogFilePath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every debugger line sent since the test began, joined.
    static std::wstring DebugText() {
        std::wstring all;
        for (const auto& line : win32test::DebugOutput())
            all += line;
        return all;
    }

    std::string m_logFolder;

private:
    std::vector<std::string> m_secrets;
};

// A running emulator, a session of its account "ann" and a context on that session.
class NasEmulatorTest : public NasLayerTest {
protected:
    virtual telvatest::NasOptions Options() const { return {}; }

    void SetUp() override {
        NasLayerTest::SetUp();
        ASSERT_TRUE(nas.Start(ScratchFolder("nas"), Options())) << nas.Error();
        sid = nas.CreateSession("ann");
        ASSERT_FALSE(sid.empty()) << nas.Error();
        AddSecret(sid);
        AddSecret("Ann-Secret-1");
        ctx = MakeContext(win32::Utf8ToWide(sid));
        port = nas.HttpPort();
    }

    void TearDown() override {
        for (const auto& secret : nas.IssuedSecrets())
            AddSecret(secret);
        nas.Stop();
        NasLayerTest::TearDown();
    }

    // A folder and every missing folder above it.
    static void MakeFolders(const std::string& path) {
        for (size_t at = 1; at != std::string::npos;) {
            at = path.find('/', at + 1);
            mkdir(path.substr(0, at).c_str(), 0755);
        }
    }

    telvatest::NasFault Fault(const std::string& path, const std::string& func = "") const {
        telvatest::NasFault f;
        f.path = path;
        f.func = func;
        return f;
    }

    telvatest::NasEmulator nas;
    std::string sid;
    ContextPtr ctx;
    int port = 0;
};

} // namespace nrxtest
