// The fixture of the request library's tests: a running NAS emulator with a session of its
// account "ann", an endpoint record filled from that session as the engine's clone would
// be, the library's log mask on (so every line is written) and the debugger output
// captured. When a test ends, the one check that no session id, token or password reached
// the log runs, the time-outs go back to the program's, and the emulator stops.
#pragma once

#include "Cpr.h"
#include "Debug.h"
#include "NRXFrame.h"
#include "NRXShareLog.h"
#include "NasEmulator.h"
#include "Norb.h"
#include "TestEnv.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace nasreqtest {

// An endpoint record and the texts it points to.
struct Endpoint {
    NRXConnectionInfo info{};
    std::wstring sid;
    std::vector<std::wstring> texts;
    std::vector<LPWSTR> origins, teams, slaves;

    explicit Endpoint(const std::string& session) {
        sid = win32::Utf8ToWide(session);
        info.lpSid = sid.data();
        info.bSyncCGI = 1;
        Set(info.szUserAgent, L"TelvaTest/1.0");
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    template <size_t N> static void Set(WCHAR (&field)[N], const std::wstring& text) {
        ASSERT_LT(text.size(), N);
        text.copy(field, text.size());
        field[text.size()] = 0;
    }

    // Team folders: (home path, NAS path, slave id or null).
    void TeamFolders(const std::vector<std::tuple<std::wstring, std::wstring, const wchar_t*>>& folders,
                     bool withSlaveIds) {
        texts.reserve(folders.size() * 3);
        for (const auto& [origin, team, slave] : folders) {
            texts.push_back(origin);
            origins.push_back(texts.back().data());
            texts.push_back(team);
            teams.push_back(texts.back().data());
            texts.push_back(slave ? slave : L"");
            slaves.push_back(slave ? texts.back().data() : nullptr);
        }
        info.nTeamFolderCount = static_cast<int32_t>(folders.size());
        info.lppOriPathList = origins.data();
        info.lppTeamFolderPathList = teams.data();
        info.lppTeamFolderSlaveIDList = withSlaveIds ? slaves.data() : nullptr;
    }
};

class NasRequestTest : public telvatest::TelvaTest {
protected:
    virtual telvatest::NasOptions Options() const { return {}; }

    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        NRXShareUpdateDebugLevel(3, 0, FALSE);
        ASSERT_TRUE(nas.Start(ScratchFolder("nas"), Options())) << nas.Error();
        sid = nas.CreateSession("ann");
        ASSERT_FALSE(sid.empty()) << nas.Error();
        endpoint = std::make_unique<Endpoint>(sid);
        port = nas.HttpPort();
    }

    void TearDown() override {
        std::vector<std::string> secrets = nas.IssuedSecrets();
        secrets.insert(secrets.end(), m_secrets.begin(), m_secrets.end());
        telvatest::ExpectNoSecretLogged(secrets);
        nas.Stop();
        nasrequesttest::ResetTimeouts();
        cpr::SetDefaultVerifySsl({});
        NRXShareUpdateDebugLevel(0, 0, FALSE);
        win32test::CaptureDebugOutput(false);
        TelvaTest::TearDown();
    }

    void AddSecret(const std::string& secret) { m_secrets.push_back(secret); }

    static std::wstring DebugText() { return telvatest::DebugOutputText(); }
    static bool Logged(const std::wstring& text) { return telvatest::DebugOutputHas(text); }

    NRXConnectionInfo* Info() { return &endpoint->info; }

    telvatest::NasFault Fault(const std::string& path, const std::string& func = "", int status = 0) const {
        telvatest::NasFault f;
        f.path = path;
        f.func = func;
        f.status = status;
        return f;
    }

    // The emulator's answer to a command that must succeed.
    std::string Must(const std::string& json) {
        const std::string reply = nas.Command(json);
        EXPECT_NE(reply.find("\"ok\": true"), std::string::npos) << json << " -> " << reply;
        return reply;
    }

    telvatest::NasEmulator nas;
    std::string sid;
    std::unique_ptr<Endpoint> endpoint;
    int port = 0;

private:
    std::vector<std::string> m_secrets;
};

constexpr char kSyncCgi[] = "/cgi-bin/telva/telvasrv.cgi";
constexpr char kFastCgi[] = "/cgi-bin/telva/telvasrv.fcgi";
constexpr char kWfmCgi[] = "/cgi-bin/filemanager/utilRequest.cgi";

} // namespace nasreqtest
