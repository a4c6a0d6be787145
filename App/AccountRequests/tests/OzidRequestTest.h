// The fixture of the account requests' tests: the NAS emulator playing the account
// service over https (its test CA named as the service's authority in the client
// settings), the request library's log mask on and the debugger output captured. When a
// test ends, the one check that no token, code, secret or password reached the log runs,
// the time-outs go back to the program's, and the emulator stops.
#pragma once

#include "OzidAPI.h"

#include "Debug.h"
#include "NRXFrame.h"
#include "NRXShareLog.h"
#include "NasEmulator.h"
#include "PathMap.h"
#include "TestEnv.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ozidtest {

constexpr char kClientId[] = "c7e1a9d40b36f285e9c0d1a7";
constexpr char kClientSecret[] = "s3cret-of-the-client";
constexpr wchar_t kVersion[] = L"4.3.1";

class OzidRequestTest : public telvatest::TelvaTest {
protected:
    // The emulator's configuration beyond the client secret.
    virtual std::string AccountConfig() const { return "{}"; }

    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        NRXShareUpdateDebugLevel(3, 0, FALSE);
        telvatest::NasOptions options;
        options.config = std::string(R"({"account": {"client_secret": ")") + kClientSecret + "\"}}";
        ASSERT_TRUE(nas.Start(ScratchFolder("nas"), options)) << nas.Error();
        ASSERT_TRUE(nas.SetConfig(AccountConfig())) << nas.Error();
        OzidClientSettings settings;
        settings.strClientId = win32::Utf8ToWide(kClientId).c_str();
        settings.strClientSecret = win32::Utf8ToWide(kClientSecret).c_str();
        settings.strCAFile = win32::PosixToWindowsPath(nas.Certificates().caFile).c_str();
        OzidAPISetClientSettings(settings);
        host = L"127.0.0.1:" + std::to_wstring(nas.HttpsPort());
        AddSecret(kClientSecret);
    }

    void TearDown() override {
        std::vector<std::string> secrets = nas.IssuedSecrets();
        secrets.insert(secrets.end(), m_secrets.begin(), m_secrets.end());
        telvatest::ExpectNoSecretLogged(secrets);
        nas.Stop();
        OzidAPISetClientSettings({});
        nasrequesttest::ResetTimeouts();
        NRXShareUpdateDebugLevel(0, 0, FALSE);
        win32test::CaptureDebugOutput(false);
        TelvaTest::TearDown();
    }

    void AddSecret(const std::string& secret) { m_secrets.push_back(secret); }

    static std::wstring DebugText() { return telvatest::DebugOutputText(); }
    static bool Logged(const std::wstring& text) { return telvatest::DebugOutputHas(text); }

    telvatest::NasFault Fault(const std::string& path, int status = 0) const {
        telvatest::NasFault f;
        f.path = path;
        f.status = status;
        return f;
    }
    telvatest::NasFault Body(const std::string& path, const std::string& body, int status = 0) const {
        telvatest::NasFault f = Fault(path, status);
        f.hasBody = true;
        f.body = body;
        return f;
    }

    // The headers every account request carries.
    static void ExpectHeaderSet(const telvatest::NasJournalEntry& e) {
        EXPECT_EQ(e.Header("Content-Type"), "application/x-www-form-urlencoded") << e.target;
        EXPECT_EQ(e.Header("Accept"), "application/json") << e.target;
        EXPECT_EQ(e.Header("X-VORN-APP-ID"), kClientId) << e.target;
        EXPECT_EQ(e.Header("X-VORN-SUBAPP-ID"), kClientId) << e.target;
        EXPECT_EQ(e.Header("X-VORN-APP-VER"), "4.3.1") << e.target;
        EXPECT_EQ(e.Header("Connection"), "Keep-Alive") << e.target;
        EXPECT_EQ(e.Header("Cache-Control"), "no-cache") << e.target;
        EXPECT_EQ(e.Header("User-Agent"), "com.vorn.telva.windows.2017") << e.target;
    }

    telvatest::NasEmulator nas;
    std::wstring host;

private:
    std::vector<std::string> m_secrets;
};

} // namespace ozidtest
