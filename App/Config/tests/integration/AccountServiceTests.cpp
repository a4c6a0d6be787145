// The account-service requests against the emulator playing the service over https: the
// code of a browser sign-in exchanged for tokens that are stored and read back, the
// account of a token, and the region's host.
#include "../ConfigFixture.h"

#include "NasEmulator.h"

#include <filesystem>
#include <fstream>

namespace configtest {
namespace {

namespace fs = std::filesystem;
using telvatest::NasEmulator;

constexpr char kRedirect[] = "http://127.0.0.1:5000/oauth2/callback";

class AccountServiceTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        telvatest::NasOptions options;
        options.config = R"({"account": {"client_secret": "s3cret",
            "codes": {"code-1": {"verifier": "verifier-1", "redirect_uri": "http://127.0.0.1:5000/oauth2/callback",
                                 "access_token": "access-1", "refresh_token": "refresh-1"},
                      "code-2": {"verifier": "verifier-2", "access_token": "", "refresh_token": "refresh-2"}},
            "tokens": {"access-1": {"user_id": "u1", "email": "ann@example.com", "display_name": "Ann"}}}})";
        ASSERT_TRUE(m_nas.Start(ScratchFolder("nas"), options)) << m_nas.Error();
        const std::string program = ScratchFolder("program");
        m_app->m_programFolder = (win32::PosixToWindowsPath(program) + L"\\").c_str();
        WriteSettings("127.0.0.1:" + std::to_string(m_nas.HttpsPort()), "127.0.0.1:1");
    }
    void TearDown() override {
        m_nas.Stop();
        ConfigTest::TearDown();
    }

    // The account section of the program's settings, read again by the controller.
    void WriteSettings(const std::string& firstRegion, const std::string& secondRegion, bool trusted = true) {
        const std::string folder = ScratchFolder("program") + "/Config";
        fs::create_directories(folder);
        std::ofstream(folder + "/Main.ini")
            << "[Account]\r\nRegion1Host=" << firstRegion << "\r\nRegion2Host=" << secondRegion
            << "\r\nClientSecret=s3cret\r\nCAFile="
            << (trusted ? win32::WideToUtf8(win32::PosixToWindowsPath(m_nas.Certificates().caFile)) : "")
            << "\r\n";
        m_dlg->LoadOzidServiceSettings();
    }

    bool Exchange(const CString& code, const CString& verifier, CString& access, CString& refresh,
                  LONG* stop = nullptr) {
        return m_dlg->GetOzidTokenByCode(code, verifier, CString(kRedirect), stop, access, refresh);
    }

    NasEmulator m_nas;
};

TEST_F(AccountServiceTest, ASignInCodeGivesTokensThatAreStoredAndReadBack) {
    CString access = L"stale", refresh = L"stale";
    ASSERT_TRUE(Exchange(L"code-1", L"verifier-1", access, refresh));
    EXPECT_EQ(access, L"access-1");
    EXPECT_EQ(refresh, L"refresh-1");
    const auto journal = m_nas.Journal("https");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].cgi, "/oauth/token");
    EXPECT_EQ(journal[0].Form("grant_type"), "authorization_code");
    EXPECT_EQ(journal[0].Form("code_verifier"), "verifier-1");
    EXPECT_EQ(journal[0].Form("redirect_uri"), kRedirect);
    EXPECT_EQ(journal[0].Header("X-VORN-APP-ID"), "c7e1a9d40b36f285e9c0d1a7");
    EXPECT_EQ(journal[0].Header("User-Agent"), "com.vorn.telva.windows.2017");

    EXPECT_EQ(m_dlg->GetOzidTokenInfo(access, nullptr), L"ann@example.com");
    ASSERT_TRUE(m_dlg->UpdateOzidTokens({L"ann@example.com", access, refresh}));

    for (const std::wstring& line : win32test::DebugOutput())
        for (const wchar_t* secret : {L"access-1", L"refresh-1", L"code-1", L"verifier-1", L"s3cret"})
            EXPECT_EQ(line.find(secret), std::wstring::npos) << "no secret in a log line";

    TestTelvaDlg again;
    again.LoadOzidTokens();
    OzidTokenInfo found{L"ann@example.com", L"", L""};
    ASSERT_TRUE(again.FindOzidTokens(&found));
    EXPECT_EQ(found.strAccessToken, L"access-1");
    EXPECT_EQ(found.strRefreshToken, L"refresh-1");
}

TEST_F(AccountServiceTest, ARefusedOrStoppedExchangeLeavesBothTokensEmpty) {
    LONG stop = 1;
    const struct {
        const wchar_t* code;
        const wchar_t* verifier;
        LONG* stop;
    } cases[] = {{L"code-1", L"wrong", nullptr},
                 {L"unknown", L"verifier-1", nullptr},
                 // A reply without an access token gives no tokens: stored, they would
                 // delete the account's key.
                 {L"code-2", L"verifier-2", nullptr},
                 {L"code-1", L"verifier-1", &stop}};
    for (const auto& c : cases) {
        CString access = L"stale", refresh = L"stale";
        EXPECT_FALSE(Exchange(c.code, c.verifier, access, refresh, c.stop)) << c.code << " " << c.verifier;
        EXPECT_TRUE(access.IsEmpty());
        EXPECT_TRUE(refresh.IsEmpty());
    }
    CString access, refresh;
    EXPECT_TRUE(Exchange(L"code-1", L"verifier-1", access, refresh)) << "the code was not spent";
    EXPECT_FALSE(Exchange(L"code-1", L"verifier-1", access, refresh)) << "a code is good for one exchange";
}

TEST_F(AccountServiceTest, AServiceCertificateNoTrustedAuthorityVouchesForIsRefused) {
    WriteSettings("127.0.0.1:" + std::to_string(m_nas.HttpsPort()), "127.0.0.1:1", false);
    CString access, refresh;
    EXPECT_FALSE(Exchange(L"code-1", L"verifier-1", access, refresh));
    EXPECT_EQ(m_dlg->GetOzidTokenInfo(L"access-1", nullptr), L"");
    EXPECT_TRUE(m_nas.Journal("https").empty()) << "nothing is sent before the certificate holds";
}

TEST_F(AccountServiceTest, TheTokenGoesEscapedAndTheRegionPicksTheHost) {
    EXPECT_EQ(m_dlg->GetOzidTokenInfo(L"access-1&email=x", nullptr), L"")
        << "an unknown token has no account";
    const auto journal = m_nas.Journal("https");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].Query("access_token"), "access-1&email=x");
    EXPECT_EQ(journal[0].query.size(), 1u);

    m_dlg->m_CurrentSettings.nRegion = 2;
    EXPECT_EQ(m_dlg->GetOzidTokenInfo(L"access-1", nullptr), L"") << "the second region's host is not up";
    WriteSettings("127.0.0.1:1", "127.0.0.1:" + std::to_string(m_nas.HttpsPort()));
    EXPECT_EQ(m_dlg->GetOzidTokenInfo(L"access-1", nullptr), L"ann@example.com");
}

} // namespace
} // namespace configtest
