// The logins, the two-step requests, the activations, the logouts and the getters against
// the NAS emulator: the forms as the NAS receives them, the outcomes a caller relies on,
// and no session left open behind a failed login.
#include "NRXLogin.h"
#include "NRXSession.h"
#include "NRXTwoStep.h"

#include "LoginTestSupport.h"
#include "NasLayerTest.h"

namespace {

using telvatest::NasFault;
using telvatest::NasJournalEntry;
using Names = std::vector<std::string>;

constexpr char kAuthCgi[] = "/cgi-bin/authLogin.cgi";

class NRXLoginTest : public nrxtest::NasEmulatorTest {
protected:
    telvatest::NasOptions Options() const override {
        telvatest::NasOptions o;
        o.config = R"({"accounts": {"bea": {"password": "Pässwörd€", "cuid": "USERCUID-BEA"},
                                    "a b": {"password": "Spaced-1"}},
                       "login_sessions": {"QR-1": {"user": "ann", "state": "approved"},
                                          "AP-1": {"user": "ann", "state": "pending"},
                                          "V\tS": {"user": "ann", "code": "4242"}}})";
        return o;
    }

    void SetUp() override {
        NasEmulatorTest::SetUp();
        AddSecret("Pässwörd€");
        AddSecret("Spaced-1");
        AddSecret(NRXPasswordField(L"Ann-Secret-1"));
    }

    // Every session id, token and password field the NAS saw counts as a secret.
    void TearDown() override {
        for (const auto& secret : logintest::JournalSecrets(nas))
            AddSecret(secret);
        NasEmulatorTest::TearDown();
    }

    struct Auth {
        int result = -99;
        int auth = -99;
        int match = -99;
        int reached = -99;
        int flags = -99;
        nrxtest::ContextPtr ctx;
    };

    Auth Login(LPCWSTR user, LPCWSTR password, int kind = 0, LPCWSTR text = L"", LPCWSTR cuid = nullptr) {
        Auth a;
        NRXAuthContext* c = nullptr;
        int timeout = 5000;
        a.result = AuthLogin(L"127.0.0.1", port, user, password, L"client-7", 0, L"TelvaTest/1.0", 0, L"",
                             L"", L"", L"", nullptr, &timeout, kind, text, cuid, nullptr, &a.match,
                             &a.reached, &a.flags, &a.auth, &c, nullptr);
        a.ctx.reset(c);
        return a;
    }

    // The last POST the NAS received.
    NasJournalEntry LastPost() const {
        const auto journal = nas.Journal();
        for (auto it = journal.rbegin(); it != journal.rend(); ++it)
            if (it->method == "POST")
                return *it;
        return {};
    }

    static Names FieldNames(const NasJournalEntry& e) {
        Names out;
        for (const auto& [name, value] : e.form)
            out.push_back(name);
        return out;
    }

    size_t Count(const std::string& cgi) const {
        size_t n = 0;
        for (const auto& e : nas.Journal())
            n += e.cgi == cgi ? 1 : 0;
        return n;
    }

    std::wstring Token(NRXAuthContext* c) {
        WCHAR token[260] = {};
        int size = 260;
        return NRXGetVToken(c, &size, token) == 0 ? std::wstring(token) : std::wstring();
    }

    int SyncLogin(NRXAuthContext** ctx, int* auth, NRXDomainIPInfo* addresses = nullptr,
                  LPCWSTR user = L"ann", LPCWSTR password = L"Ann-Secret-1") {
        WCHAR server[260] = L"untouched", name[260] = L"untouched";
        int admin = -1, slave = -1, acl = -1, match = -1, timeout = 5000;
        return TelvaLogin(L"127.0.0.1", port, user, password, 0, L"PC-1", L"UUID-1", L"TelvaTest/1.0", 2, 260,
                          260, 0, L"", L"", L"", L"", L"3.1.0", nullptr, &timeout, 0, L"NASCUID-0001",
                          nullptr, &match, server, name, &admin, &slave, &acl, auth, ctx, nullptr, addresses);
    }

    int WfmLogin(LPCWSTR user, LPCWSTR password, NRXAuthContext** ctx, int* auth, LPWSTR server, LPWSTR name,
                 LPCWSTR computer = L"PC-1") {
        int admin = -1, timeout = 5000;
        return NRXLogin(L"127.0.0.1", port, user, password, 0, computer, L"UUID-1", L"", 3, 260, 260, 0, L"",
                        L"", L"", L"", L"3.1.0", nullptr, nullptr, &timeout, server, name, &admin, auth, ctx,
                        nullptr);
    }
};

TEST_F(NRXLoginTest, AuthLoginFormsByKind) {
    const Names tail = {"remme", "client_agent", "client_app", "client_id"};
    auto with = [](Names head, const Names& rest) {
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    const Names service = {"pwd", "serviceKey", "service", "force_to_check_2sv"};
    nrxtest::ContextPtr ann = Login(L"ann", L"Ann-Secret-1").ctx;
    ASSERT_TRUE(ann);
    const std::wstring token = Token(ann.get());
    ASSERT_FALSE(token.empty());

    struct Case {
        int kind;
        std::wstring text;
        Names fields;
        std::vector<std::pair<std::string, std::string>> values;
    } const cases[] = {
        {0, L"", with(with({"user", "duration"}, service), tail), {{"duration", "-1"}}},
        {1,
         token,
         with(with({"user", "vtoken"}, service), {"client_agent", "client_app", "client_id"}),
         {{"vtoken", win32::WideToUtf8(token)}}},
        {1, L"", with(with({"user", "duration"}, service), tail), {}},
        {2, L"Blue", with(with({"user", "security_answer"}, service), tail), {{"security_answer", "Blue"}}},
        {4, L"271828", with(with({"user", "security_code"}, service), tail), {{"security_code", "271828"}}},
        {16, L"QR-1", with({"func", "op", "session", "pwd"}, tail), {{"func", "qr_code"}, {"op", "4"}}},
        {32,
         L"AP-1",
         with({"func", "op", "session", "pwd"}, tail),
         {{"func", "approve"}, {"session", "AP-1"}}},
        {128,
         L"V\tS\t4242",
         with({"func", "op", "session", "verify_code"}, tail),
         {{"op", "7"}, {"session", "V\tS"}, {"verify_code", "4242"}}},
    };
    for (const auto& c : cases) {
        Auth a = Login(L"ann", L"Ann-Secret-1", c.kind, c.text.c_str());
        EXPECT_EQ(a.result, 0) << "kind " << c.kind;
        const NasJournalEntry e = LastPost();
        EXPECT_EQ(e.cgi, kAuthCgi);
        EXPECT_EQ(e.outcome, "served") << "kind " << c.kind << ": " << e.reason;
        EXPECT_EQ(FieldNames(e), c.fields) << "kind " << c.kind;
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(e.Form(name), value) << "kind " << c.kind << " " << name;
        EXPECT_EQ(e.Form("client_app"), "Telva");
        EXPECT_EQ(e.Form("client_id"), "client-7");
        EXPECT_EQ(e.Form("client_agent"), "TelvaTest/1.0");
    }
    EXPECT_EQ(Login(L"ann", L"Ann-Secret-1", 16, L"QR-1").auth, 0) << "an approved QR session logs in (JSON)";
    EXPECT_EQ(Login(L"ann", L"Ann-Secret-1", 32, L"AP-1").auth, -53) << "a pending approval";
    EXPECT_EQ(Login(L"ann", L"Ann-Secret-1", 128, L"V\tS\t4242").auth, 0);
    EXPECT_EQ(Login(L"ann", L"Ann-Secret-1", 128, L"V\tS\t0000").auth, -2);

    Auth bea = Login(L"bea", L"Pässwörd€");
    EXPECT_EQ(bea.auth, 0);
    EXPECT_EQ(LastPost().Form("pwd"), "UMOkc3N3w7ZyZOKCrA==") << "Base64 of the UTF-8 password";

    ASSERT_TRUE(nas.ClearJournal());
    Auth none = Login(L"ann", L"");
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.auth, -2);
    EXPECT_FALSE(none.ctx);
    EXPECT_EQ(LastPost().method, "") << "a password login without a password sends no form";
    EXPECT_EQ(Login(L"ann", L"x", 2, L"").result, 8) << "the answer login needs its answer";
}

TEST_F(NRXLoginTest, WebFileManagerLoginEncodesTheUserOnceMore) {
    NRXAuthContext* raw = nullptr;
    int auth = -99;
    WCHAR server[260] = L"", name[260] = L"";
    ASSERT_EQ(WfmLogin(L"a b", L"Spaced-1", &raw, &auth, server, name), 0);
    nrxtest::ContextPtr ctx(raw);
    EXPECT_EQ(auth, 0);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->bSyncCGI, 0);
    EXPECT_STREQ(name, L"a b");
    EXPECT_STREQ(server, L"TelvaNAS");
    const NasJournalEntry e = LastPost();
    EXPECT_EQ(e.rawForm.rfind("user=a%2520b&", 0), 0u) << e.rawForm;
    EXPECT_EQ(e.Form("user"), "a%20b") << "the CGI decodes it once more";
    EXPECT_EQ(FieldNames(e), (Names{"user", "pwd", "orvel_user", "orvel_computer", "uid", "orvel_device_type",
                                    "Telva_client_version"}));

    raw = nullptr;
    wcscpy(server, L"kept");
    EXPECT_EQ(WfmLogin(L"a b", L"wrong", &raw, &auth, server, name, L""), 14);
    EXPECT_EQ(auth, -2) << "the NAS's refusal, mapped";
    EXPECT_EQ(raw, nullptr);
    EXPECT_STREQ(server, L"kept");
    EXPECT_EQ(FieldNames(LastPost()), (Names{"user", "pwd"})) << "no client fields without a computer name";
}

TEST_F(NRXLoginTest, ASessionWithoutATokenIsLoggedOutAndRefused) {
    ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"ann": {"issue_token": false}}})"));
    Auth a = Login(L"ann", L"Ann-Secret-1");
    EXPECT_EQ(a.result, 9);
    EXPECT_EQ(a.auth, 0);
    EXPECT_FALSE(a.ctx);
    EXPECT_EQ(Count("/cgi-bin/authLogout.cgi"), 1u) << "the session is ended on the NAS";
    EXPECT_EQ(nas.LiveSessions("ann"), 1) << "only the fixture's own session is left";

    ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"ann": {"issue_token": true}}})"));
    const std::wstring token = Token(Login(L"ann", L"Ann-Secret-1").ctx.get());
    ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"ann": {"issue_token": false}}})"));
    Auth byToken = Login(L"ann", L"Ann-Secret-1", 1, token.c_str());
    EXPECT_EQ(byToken.result, 0);
    ASSERT_TRUE(byToken.ctx);
    EXPECT_EQ(Token(byToken.ctx.get()), token) << "the caller's token fills the gap";
}

TEST_F(NRXLoginTest, TwoStepStateOfTheSystemLogin) {
    struct Case {
        const char* config;
        int kind;
        const wchar_t* text;
        int auth;
        int flags;
        int reached;
        bool context;
    } const cases[] = {
        {R"({"two_step": true, "lost_phone": "2"})", 0, L"", -47, 0x06, 0, false},
        {R"({"two_step": true, "lost_phone": "1", "emergency_try_count": 3, "emergency_try_limit": 3})", 0,
         L"", -47, 0x0C, 1, false},
        {R"({"two_step": true, "emergency_try_count": 9, "emergency_try_limit": 0})", 0, L"", -47, 0x04, 0,
         false},
        {R"({"force_2sv": true})", 0, L"", -48, 0, 0, false},
        {R"({"two_step": true})", 4, L"271828", 0, 0, 0, true},
        {R"({"two_step": true})", 2, L"Green", -47, 0, 0, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(nas.SetConfig(std::string(R"({"accounts": {"bea": )") + c.config + "}}"));
        Auth a = Login(L"bea", L"Pässwörd€", c.kind, c.text);
        EXPECT_EQ(a.result, 0) << c.config;
        EXPECT_EQ(a.auth, c.auth) << c.config;
        EXPECT_EQ(a.flags, c.flags) << c.config;
        EXPECT_EQ(a.reached, c.reached) << c.config;
        EXPECT_EQ(static_cast<bool>(a.ctx), c.context) << c.config;
        ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"bea": {"two_step": false, "force_2sv": false,
                                      "lost_phone": "0", "emergency_try_count": 0, "emergency_try_limit": 0}}})"));
    }
    ASSERT_TRUE(nas.SetConfig(R"({"auth": {"function_support": "qsync passwordless_login"}})"));
    Auth passwordless = Login(L"ann", L"Ann-Secret-1");
    EXPECT_EQ(passwordless.auth, 0);
    EXPECT_EQ(passwordless.flags, 0x40) << "read also from a reply that logs in";

    EXPECT_EQ(Login(L"ann", L"Ann-Secret-1", 0, L"", L"OTHER-CUID").match, 0) << "another NAS answers here";
    EXPECT_EQ(LastPost().cgi, kAuthCgi) << "(the form of the previous login)";
}

TEST_F(NRXLoginTest, RedirectToHttpsAndSyncLoginOutcomes) {
    NasFault moved = Fault(kAuthCgi);
    moved.skip = 1; // the address test's probe passes
    moved.status = 302;
    moved.redirect = "plain";
    ASSERT_GT(nas.AddFault(moved), 0);
    Auth a = Login(L"ann", L"Ann-Secret-1");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.auth, -8);
    EXPECT_FALSE(a.ctx);

    moved = Fault("/cgi-bin/filemanager/nrx2Login.cgi");
    moved.status = 302;
    moved.redirect = "plain";
    ASSERT_GT(nas.AddFault(moved), 0);
    NRXAuthContext* raw = nullptr;
    int auth = 0;
    WCHAR server[260], name[260];
    EXPECT_EQ(WfmLogin(L"ann", L"Ann-Secret-1", &raw, &auth, server, name), 14);
    EXPECT_EQ(auth, -8);

    moved.path = "/cgi-bin/telva/telvasrv_login.cgi";
    ASSERT_GT(nas.AddFault(moved), 0);
    EXPECT_EQ(SyncLogin(&raw, &auth), 14);
    EXPECT_EQ(auth, -8);
    EXPECT_EQ(raw, nullptr);

    ASSERT_TRUE(nas.SetConfig(R"({"sync_login": {"cluster_status": -1}})"));
    NRXDomainIPInfo addresses{};
    EXPECT_EQ(SyncLogin(&raw, &auth, &addresses), 0);
    nrxtest::ContextPtr wrongNode(raw);
    EXPECT_EQ(auth, -37);
    ASSERT_TRUE(wrongNode) << "a wrong node still hands out its session";
    EXPECT_EQ(addresses.nPort, port);
    EXPECT_STREQ(addresses.szDDNSHostName, L"telvanas.ddns.example.com");
    EXPECT_STREQ(addresses.szExternalIP, L"203.0.113.10");

    NasFault noSid = Fault("/cgi-bin/telva/telvasrv_login.cgi");
    noSid.removeMembers = {"sid"};
    ASSERT_GT(nas.AddFault(noSid), 0);
    raw = nullptr;
    EXPECT_EQ(SyncLogin(&raw, &auth), 14);
    EXPECT_EQ(raw, nullptr);
}

TEST_F(NRXLoginTest, SyncLoginHandsOverASystemSession) {
    ASSERT_TRUE(
        nas.SetConfig(R"({"sync_login": {"cluster_status": 1, "slave_id": "N2", "enableACL": "1"}})"));
    Auth a = Login(L"ann", L"Ann-Secret-1");
    ASSERT_TRUE(a.ctx);
    const std::wstring sid = a.ctx->lpSid;
    NRXAuthContext* raw = a.ctx.release();
    int auth = -99;
    ASSERT_EQ(SyncLogin(&raw, &auth), 0);
    nrxtest::ContextPtr ctx(raw);
    EXPECT_EQ(auth, 0);
    EXPECT_EQ(FieldNames(LastPost()), (Names{"sid", "orvel_user", "orvel_computer", "uid",
                                             "orvel_device_type", "Telva_client_version"}));
    EXPECT_EQ(ctx->lpSid, sid) << "the same session serves the sync server";
    EXPECT_STREQ(ctx->szSlaveID, L"N2");
    EXPECT_EQ(ctx->bEnableACL, 1);
    EXPECT_STREQ(ctx->szUserAgent, L"TelvaTest/1.0");

    int status = -99;
    EXPECT_EQ(TelvaActivateSid(L"127.0.0.1", port, ctx.get(), L"n2", &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nas.Journal().back().slave, "") << "the session's own node (ignoring case) takes no prefix";
    EXPECT_EQ(TelvaActivateSid(L"127.0.0.1", port, ctx.get(), L"N3", &status), 14) << "a node the NAS lacks";
    EXPECT_EQ(nas.Journal().back().target.rfind("/N3/cgi-bin/telva/telvasrv.cgi?func=activate&token=", 0),
              0u);
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["N3"]})"));
    EXPECT_EQ(TelvaActivateSid(L"127.0.0.1", port, ctx.get(), L"N3", &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nas.Journal().back().slave, "N3");
}

TEST_F(NRXLoginTest, SecurityCodeAndQuestion) {
    ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"ann": {"lost_phone": "2", "emergency_try_count": 1,
                                  "emergency_try_limit": 2, "question_no": 4,
                                  "system_question_text": "Your first pet?"}}})"));
    int result = -99, phone = -99, reached = -99;
    EXPECT_EQ(NRXSendSecurityCode(L"127.0.0.1", port, L"ann", L"", 0, L"", 0, L"", L"", L"", L"", nullptr,
                                  &result, &phone, &reached),
              0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(phone, 0x02);
    EXPECT_EQ(reached, 1) << "the mail used up the second of two tries";
    EXPECT_EQ(FieldNames(LastPost()), (Names{"send_mail", "user", "serviceKey"}))
        << "no pwd without a password";

    WCHAR question[16];
    int size = 16;
    EXPECT_EQ(NRXGetSecurityQuestion(L"127.0.0.1", port, L"ann", L"Ann-Secret-1", 0, L"", L"ENG", 0, L"", L"",
                                     L"", L"", nullptr, question, &size),
              0);
    EXPECT_STREQ(question, L"Your first pet?") << "question 4 without its own text: the system's text";
    EXPECT_EQ(FieldNames(LastPost()),
              (Names{"get_question", "user", "pwd", "q_lang", "serviceKey", "force_to_check_2sv"}));

    size = 15; // exactly the question's length
    EXPECT_EQ(NRXGetSecurityQuestion(L"127.0.0.1", port, L"ann", L"Ann-Secret-1", 0, L"", L"ENG", 0, L"", L"",
                                     L"", L"", nullptr, question, &size),
              7);
    EXPECT_EQ(size, 16);
    EXPECT_STREQ(question, L"") << "the buffer is left cleared";
}

TEST_F(NRXLoginTest, ActivationOfAHeldSessionId) {
    WCHAR server[260] = {};
    int status = -99, admin = -99;
    NRXAuthContext* raw = nullptr;
    const std::wstring held = win32::Utf8ToWide(sid);
    EXPECT_EQ(TelvaActivateSid2(L"127.0.0.1", port, 0, held.c_str(), L"N1", L"TelvaTest/1.0", L"PC-1", 260, 0,
                                L"", L"", L"", L"", L"tok", 0, &status, server, &admin, &raw),
              0);
    nrxtest::ContextPtr ctx(raw);
    EXPECT_EQ(status, 0) << "the NAS's 1, through the status map";
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->lpSid, held);
    EXPECT_STREQ(ctx->lpVToken, L"tok");
    EXPECT_STREQ(ctx->szSlaveID, L"N1");
    EXPECT_STREQ(server, L"TelvaNAS");
    EXPECT_EQ(nas.Journal().back().Query("token"), sid);

    NasFault noAdmin = Fault("/cgi-bin/telva/telvasrv.cgi", "activate");
    noAdmin.removeMembers = {"admingroup"};
    ASSERT_GT(nas.AddFault(noAdmin), 0);
    raw = nullptr;
    EXPECT_EQ(TelvaActivateSid2(L"127.0.0.1", port, 0, held.c_str(), L"N1", L"TelvaTest/1.0", L"PC-1", 260, 0,
                                L"", L"", L"", L"", nullptr, 0, &status, server, &admin, &raw),
              14);
    EXPECT_EQ(raw, nullptr);

    ASSERT_TRUE(nas.ExpireSession(sid));
    EXPECT_EQ(TelvaActivateSid2(L"127.0.0.1", port, 0, held.c_str(), L"N1", L"TelvaTest/1.0", L"PC-1", 260, 0,
                                L"", L"", L"", L"", nullptr, 0, &status, server, &admin, &raw),
              0);
    EXPECT_EQ(status, -39) << "a stale session";
    EXPECT_EQ(raw, nullptr);
}

TEST_F(NRXLoginTest, LogoutsAndGetters) {
    Auth a = Login(L"ann", L"Ann-Secret-1");
    ASSERT_TRUE(a.ctx);
    NRXAuthContext* raw = a.ctx.release();
    int auth = 0;
    ASSERT_EQ(SyncLogin(&raw, &auth), 0);
    EXPECT_EQ(nas.LiveSessions("ann"), 2);

    NasFault busy = Fault("/cgi-bin/telva/telvasrv_logout.cgi");
    busy.status = 503;
    ASSERT_GT(nas.AddFault(busy), 0);
    EXPECT_EQ(TelvaLogout(L"127.0.0.1", port, 1, raw), 12);
    ASSERT_EQ(Count("/cgi-bin/authLogout.cgi"), 1u) << "the system session ends even so";
    EXPECT_EQ(nas.Journal().back().outcome, "served");

    nrxtest::ContextPtr mine = nrxtest::MakeContext(win32::Utf8ToWide(sid));
    WCHAR text[64];
    int size = static_cast<int>(sid.size());
    EXPECT_EQ(NRXGetSid(mine.get(), &size, text), 122);
    EXPECT_EQ(size, static_cast<int>(sid.size()) + 1);
    EXPECT_EQ(NRXGetSid(mine.get(), &size, text), 0);
    EXPECT_EQ(text, win32::Utf8ToWide(sid));
    size = 1;
    EXPECT_EQ(NRXGetSlaveID(mine.get(), &size, text), 0);
    EXPECT_STREQ(text, L"") << "no slave id is an empty text";
    EXPECT_EQ(NRXGetVToken(mine.get(), &size, text), 87) << "no token";

    EXPECT_EQ(NRXLogout(L"127.0.0.1", port, 0, mine.release()), 0) << "send flag 0: freed, nothing sent";
    EXPECT_EQ(Count("/cgi-bin/filemanager/nrx2Logout.cgi"), 0u);
    nrxtest::ContextPtr empty = nrxtest::MakeContext(L"");
    EXPECT_EQ(NRXLogout(L"127.0.0.1", port, 1, empty.release()), 8);
    EXPECT_EQ(AuthLogout(L"127.0.0.1", port, nrxtest::MakeContext(L"").get()), 0)
        << "no session id, no request";
    EXPECT_EQ(Count("/cgi-bin/authLogout.cgi"), 1u);

    nrxtest::ContextPtr wfm = nrxtest::MakeContext(win32::Utf8ToWide(sid), 0);
    EXPECT_EQ(NRXLogout(L"127.0.0.1", port, 1, wfm.release()), 0);
    EXPECT_EQ(nas.LiveSessions("ann"), 1) << "the sync side whose logout failed is all that is left";
}

} // namespace
