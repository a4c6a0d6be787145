// The login-page requests against the emulator: the sign-in methods of an account, the
// pending sign-ins of each kind with their golden forms and what a reply leaves out, their
// withdrawal, the page's answers other than 200, the forwarded-for rule and the short
// time-out of a withdrawal.
#include "NRXLoginPageRequests.h"
#include "NasRequestTest.h"
#include "Text.h"

#include <chrono>
#include <memory>

namespace {

using telvatest::NasFault;

constexpr char kLoginPage[] = "/cgi-bin/authLogin.cgi";
// Base64 of the UTF-8 bytes of "Pässwort-1".
constexpr char kBase64Password[] = "UMOkc3N3b3J0LTE=";

struct Owned {
    char* text = nullptr;
    ~Owned() { delete[] text; }
    std::string Value() const { return text ? text : "(null)"; }
};

class NRXLoginPage : public nasreqtest::NasRequestTest {
protected:
    telvatest::NasOptions Options() const override {
        telvatest::NasOptions options;
        options.config = R"({"accounts": {"jo": {"password": "P\u00e4sswort-1", "cuid": "USERCUID-JO",
                                                 "passwordless": {"passwordless_en": 1, "approve_login_en": 1,
                                                                  "password_en": 0}}}})";
        return options;
    }
    void SetUp() override {
        NasRequestTest::SetUp();
        AddSecret("Pässwort-1");
        AddSecret(kBase64Password);
    }
    int Methods(LPCWSTR user, LPCWSTR at = L"127.0.0.1", LPCWSTR forwardedFor = nullptr) {
        passwordless = methods = 99;
        return NRXUserPasswordless(at, port, user, 0, nullptr, 0, nullptr, nullptr, nullptr, forwardedFor,
                                   nullptr, &passwordless, &methods);
    }
    int Open(int kind, LPCWSTR password = nullptr, LPCWSTR agent = L"TelvaTest/1.0") {
        code = std::make_unique<Owned>();
        session = std::make_unique<Owned>();
        return NRXGetLoginSessionInfo(L"127.0.0.1", port, L"jo", password, 0, agent, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, kind, &code->text, &session->text);
    }
    int Cancel(int kind, LPCWSTR id, LPCWSTR forwardedFor = nullptr, LPCWSTR at = L"127.0.0.1") {
        return NRXCancelLoginSession(at, port, 0, nullptr, 0, nullptr, nullptr, nullptr, forwardedFor,
                                     nullptr, kind, id);
    }
    void Reply(const std::string& func, const std::string& body) {
        NasFault f = Fault(kLoginPage, func);
        f.hasBody = true;
        f.body = body;
        ASSERT_GT(nas.AddFault(f), 0);
    }
    std::wstring At(const wchar_t* format) const { return win32::FormatW(format, port); }

    int passwordless = 0;
    int methods = 0;
    std::unique_ptr<Owned> code, session;
};

TEST_F(NRXLoginPage, SignInMethodsOfAnAccount) {
    ASSERT_EQ(Methods(L"jo"), 0);
    EXPECT_EQ(passwordless, 1);
    EXPECT_EQ(methods, NRX_SIGNIN_APPROVE);
    const auto e = nas.Journal().back();
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.target, "/cgi-bin/authLogin.cgi?func=passwordless&op=8");
    EXPECT_EQ(e.rawForm, "user=jo");
    EXPECT_EQ(e.Header("User-Agent"), "VornDorviMan");
    EXPECT_EQ(e.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(e.Header("Connection"), "Keep-Alive");
    EXPECT_FALSE(e.HasHeader("X-Forwarded-For"));
    EXPECT_EQ(e.outcome, "served") << e.reason;

    // Password sign-in is allowed unless the data says otherwise.
    Reply("passwordless", R"({"error_code":0,"data":{"passwordless_en":1,"qrcode_en":1}})");
    ASSERT_EQ(Methods(L"jo"), 0);
    EXPECT_EQ(passwordless, 1);
    EXPECT_EQ(methods, 0x50);

    win32test::ClearDebugOutput();
    ASSERT_EQ(Methods(L"nobody"), 0) << "the NAS's refusal is no failed request";
    EXPECT_EQ(passwordless, 0);
    EXPECT_EQ(methods, 0);
    EXPECT_TRUE(Logged(L"CUserPasswordlessJson ErrorCode(3)"));

    win32test::ClearDebugOutput();
    Reply("passwordless", "");
    EXPECT_EQ(Methods(L"jo"), 14);
    EXPECT_TRUE(Logged(At(L"NRXUserPasswordless(127.0.0.1:%d) NRX_PARSE_XML_EMPTY_RESPONSE")));
    Reply("passwordless", "<html>");
    EXPECT_EQ(Methods(L"jo"), 14);
    EXPECT_TRUE(Logged(At(L"[TelvaNRX] UserPasswordless(127.0.0.1:%d) NRX_PARSE_XML_FAIL")));

    ASSERT_TRUE(nas.ClearJournal());
    for (LPCWSTR user : {L"", static_cast<LPCWSTR>(nullptr)}) {
        EXPECT_EQ(Methods(user), 8);
        EXPECT_EQ(passwordless, 99) << "untouched before the checks pass";
    }
    EXPECT_EQ(Methods(L"jo", L""), 8);
    EXPECT_EQ(NRXUserPasswordless(L"127.0.0.1", 0, L"jo", 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
              8);
    EXPECT_TRUE(Logged(L"NRXUserPasswordless(127.0.0.1:0): NRX_PARSE_XML_INVALID_PARAMETER"));
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXLoginPage, PendingSignInsOfEachKind) {
    struct Case {
        int kind;
        const char* form; // before the password
        bool hasCode;
    } cases[] = {
        {LOGIN_SESSION_QR_CODE, "func=qr_code&op=2&user=jo&client_agent=TelvaTest%2F1.0", true},
        {LOGIN_SESSION_APPROVE, "func=approve&op=1&user=jo&client_agent=TelvaTest%2F1.0", true},
        {LOGIN_SESSION_VERIFICATION_CODE, "func=verification_code&op=1&user=jo&client_agent=TelvaTest%2F1.0",
         false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Open(c.kind, L"Pässwort-1"), 0) << c.kind;
        const auto e = nas.Journal().back();
        EXPECT_EQ(e.target, kLoginPage);
        EXPECT_EQ(e.rawForm.rfind(std::string(c.form) + "&pwd=", 0), 0u) << e.rawForm;
        EXPECT_EQ(e.Form("pwd"), kBase64Password) << "Base64 of the UTF-8 password";
        EXPECT_EQ(e.outcome, "served") << e.reason;
        EXPECT_NE(session->text, nullptr) << c.kind;
        EXPECT_EQ(code->text != nullptr, c.hasCode) << c.kind << ": " << code->Value();

        ASSERT_TRUE(nas.ClearJournal());
        EXPECT_EQ(Cancel(c.kind, win32::Utf8ToWide(session->Value()).c_str()), 0) << c.kind;
        const auto cancel = nas.Journal().back();
        const std::string id = "session=" + session->Value();
        EXPECT_EQ(cancel.rawForm, c.kind == LOGIN_SESSION_QR_CODE   ? "func=qr_code&op=3&" + id
                                  : c.kind == LOGIN_SESSION_APPROVE ? "func=approve&op=3&" + id
                                                                    : "op=3&" + id)
            << "the verification code's withdrawal names no func";
        EXPECT_EQ(cancel.outcome, "served") << cancel.reason;
    }

    // No password, no pwd field; no agent, the program's name.
    ASSERT_EQ(Open(LOGIN_SESSION_QR_CODE, L"", nullptr), 0);
    EXPECT_EQ(nas.Journal().back().rawForm, "func=qr_code&op=2&user=jo&client_agent=VornDorviMan");

    // A sign-in the NAS did not let through leaves the outputs alone; one without a code
    // gives its session alone.
    AddSecret("fault-session-1");
    Reply("qr_code", R"({"error_code":0,"data":{"auth_pass":0,"session":"fault-session-1"}})");
    ASSERT_EQ(Open(LOGIN_SESSION_QR_CODE), 0);
    EXPECT_EQ(code->text, nullptr);
    EXPECT_EQ(session->text, nullptr);
    Reply("qr_code", R"({"error_code":0,"data":{"auth_pass":1,"session":"fault-session-1"}})");
    ASSERT_EQ(Open(LOGIN_SESSION_QR_CODE), 0);
    EXPECT_EQ(code->text, nullptr);
    EXPECT_EQ(session->Value(), "fault-session-1");
    Reply("approve", "[]x");
    EXPECT_EQ(Open(LOGIN_SESSION_APPROVE), 14);
    EXPECT_TRUE(Logged(At(L"NRXGetLoginSessionInfo(127.0.0.1:%d) NRX_PARSE_XML_FAIL")));

    ASSERT_TRUE(nas.ClearJournal());
    for (int kind : {0, 64, 48}) {
        EXPECT_EQ(Open(kind), 8) << kind;
    }
    EXPECT_EQ(NRXGetLoginSessionInfo(L"127.0.0.1", port, L"jo", nullptr, 0, nullptr, 0, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, LOGIN_SESSION_QR_CODE, nullptr,
                                     &session->text),
              8);
    EXPECT_EQ(Cancel(0, L"s"), 8);
    EXPECT_EQ(Cancel(LOGIN_SESSION_QR_CODE, L""), 8);
    EXPECT_EQ(Cancel(LOGIN_SESSION_QR_CODE, std::wstring(300, L's').c_str()), 8);
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(NRXLoginPage, AnswersOtherThan200) {
    struct Case {
        int status;
        const char* redirect;
        int result;
        const wchar_t* line;
    } cases[] = {
        {0, "plain", 14, L"NRXUserPasswordless(127.0.0.1:%d): NRX_FORCE_HTTPS_REDIRECT"},
        {404, nullptr, 10, L"NRXUserPasswordless(127.0.0.1:%d): NRX_PARSE_XML_CGI_NOT_FOUND"},
        {407, nullptr, 11, L"NRXUserPasswordless(127.0.0.1:%d): NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"},
        {408, nullptr, 15, L"NRXUserPasswordless(127.0.0.1:%d): HTTP_STATUS_REQUEST_TIMEOUT"},
        {503, nullptr, 12, L"NRXUserPasswordless(127.0.0.1:%d): NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL"},
        {500, nullptr, 14,
         L"NRXUserPasswordless(127.0.0.1:%d): Failed(statusCode=500)(errorCode=0)(nError=0)"},
    };
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        NasFault f = Fault(kLoginPage, "passwordless", c.status);
        if (c.redirect)
            f.redirect = c.redirect;
        ASSERT_GT(nas.AddFault(f), 0);
        EXPECT_EQ(Methods(L"jo"), c.result) << c.status;
        EXPECT_TRUE(Logged(At(c.line))) << c.status;
        EXPECT_TRUE(Logged(At(L"NRXUserPasswordless(127.0.0.1:%d): SendHttpRequest failed(statusCode=")))
            << c.status;
        EXPECT_TRUE(Logged(At(L"NRXUserPasswordless(127.0.0.1:%d): failed dwStatus("))) << c.status;
    }
    EXPECT_EQ(Methods(L"jo", L"127.0.0.1", nullptr), 0) << "the faults are spent";
    int cancel = 1;
    EXPECT_EQ(NRXUserPasswordless(L"127.0.0.1", port, L"jo", 0, nullptr, 0, nullptr, nullptr, nullptr,
                                  nullptr, &cancel, nullptr, nullptr),
              14)
        << "a cancelled transfer";
    EXPECT_EQ(NRXUserPasswordless(L"127.0.0.1", telvatest::ClosedLoopbackPort(), L"jo", 0, nullptr, 0,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              2);
    // An IPv6 address is asked in brackets: nobody answers on ::1, so the page is not
    // reached rather than the URL refused.
    for (LPCWSTR host : {L"::1", L"[::1]"}) {
        win32test::ClearDebugOutput();
        EXPECT_EQ(Methods(L"jo", host), 2) << win32::WideToUtf8(host);
        EXPECT_EQ(Cancel(LOGIN_SESSION_QR_CODE, L"S", nullptr, host), 2) << win32::WideToUtf8(host);
    }
}

TEST_F(NRXLoginPage, ForwardedForGoesOnlyToTheTunnelAndStopsRedirects) {
    ASSERT_EQ(Methods(L"jo", L"127.0.0.1", L"203.0.113.9"), 0);
    EXPECT_EQ(nas.Journal().back().Header("X-Forwarded-For"), "203.0.113.9");
    ASSERT_EQ(Methods(L"jo", L"localhost", L"203.0.113.9"), 0);
    EXPECT_FALSE(nas.Journal().back().HasHeader("X-Forwarded-For")) << "another host is no tunnel";

    // A redirect on the page's own host is followed, except through the tunnel.
    NasFault here = Fault(kLoginPage, "passwordless");
    here.redirect = "/cgi-bin/authLogin.cgi?func=passwordless&op=8";
    ASSERT_GT(nas.AddFault(here), 0);
    EXPECT_EQ(Methods(L"jo", L"localhost", L"203.0.113.9"), 0);
    ASSERT_GT(nas.AddFault(here), 0);
    EXPECT_EQ(Methods(L"jo", L"127.0.0.1", L"203.0.113.9"), 14);

    // Nor does a password go to another host.
    NasFault away = Fault(kLoginPage, "qr_code");
    away.redirect = "http://localhost:" + std::to_string(port) + kLoginPage;
    ASSERT_GT(nas.AddFault(away), 0);
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(Open(LOGIN_SESSION_QR_CODE, L"Pässwort-1"), 14);
    EXPECT_EQ(nas.Journal().size(), 1u) << "the form went once, to the page asked";
}

TEST_F(NRXLoginPage, AWithdrawalGivesUpAfterThreeSeconds) {
    NasFault silent = Fault(kLoginPage);
    silent.delayMs = 6000;
    ASSERT_GT(nas.AddFault(silent), 0);
    const auto started = std::chrono::steady_clock::now();
    // The tunnel's longer time-out does not apply to it.
    EXPECT_EQ(Cancel(LOGIN_SESSION_APPROVE, L"some-session", L"203.0.113.9"), 2);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(4500));
}

} // namespace
