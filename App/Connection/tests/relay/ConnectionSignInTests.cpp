// The steps of a sign-in that asks for more than a password, against the emulator's login
// page: the pending sign-in sessions, the e-mailed code, the withdrawal and the security
// question, straight to the NAS or through a tunnel opened for the request alone.
#include "RelayFixture.h"

namespace {

constexpr char kLoginCgi[] = "/cgi-bin/authLogin.cgi";

class SignInTest : public relaytest::RelayTest {
protected:
    std::vector<std::string> Hosts() const override { return {"127.0.0.1", "127.0.0.2"}; }

    // A step that belongs to the NAS at 127.0.0.2.
    ConnectionLoginInfo Direct(UINT32 kind) const {
        ConnectionLoginInfo info;
        info.unKind = kind;
        info.strHost = L"127.0.0.2";
        info.usPort = static_cast<USHORT>(nas.HttpPort());
        return info;
    }
    // A step that belongs to the relay tunnel of device "D-1" (its service port 5000).
    static ConnectionLoginInfo Tunnelled(UINT32 kind) {
        ConnectionLoginInfo info;
        info.unKind = kind;
        info.strHost = L"127.0.0.1";
        info.usPort = 5000;
        info.strDeviceID = L"D-1";
        info.strAccessToken = L"tok-1";
        info.nRelaySupport = 1;
        return info;
    }
    static ConnectionLoginParams Params() {
        ConnectionLoginParams p;
        p.strUserName = L"ann";
        p.strPassword = L"Ann-Secret-1";
        p.strAccessToken = L"tok-1";
        return p;
    }
    // The next login-page request answers this body.
    void Answer(const std::string& body) {
        telvatest::NasFault f;
        f.path = kLoginCgi;
        f.hasBody = true;
        f.body = body;
        ASSERT_GT(nas.AddFault(f), 0);
    }
    std::vector<telvatest::NasJournalEntry> LoginPosts() const {
        std::vector<telvatest::NasJournalEntry> out;
        for (const auto& e : nas.Journal("http"))
            if (e.path == kLoginCgi && e.method == "POST")
                out.push_back(e);
        return out;
    }
};

TEST_F(SignInTest, APendingSignInGivesItsSessionAndItsPicture) {
    CTelvaConnection& c = Opened();
    ConnectionLoginParams p = Params();
    ConnectionLoginInfo code = Direct(LOGIN_KIND_VERIFICATION_CODE);
    EXPECT_EQ(c.GetLoginSessionInfo(&p, &code), 0u);
    EXPECT_EQ(code.strSessionID.Left(3), L"ls-");
    EXPECT_TRUE(code.QRImage.empty());

    // A QR code without its picture: nothing is kept.
    Answer(R"({"error_code": 0, "data": {"auth_pass": 1, "session": "ls-9"}})");
    ConnectionLoginInfo qr = Direct(LOGIN_KIND_QR_CODE);
    qr.QRImage = "old";
    qr.strSessionID = L"ls-old";
    EXPECT_EQ(c.GetLoginSessionInfo(&p, &qr), 138u);
    EXPECT_TRUE(qr.QRImage.empty());
    EXPECT_TRUE(qr.strSessionID.IsEmpty());

    Answer(R"({"error_code": 0, "data": {"auth_pass": 1, "session": "ls-9", "qr_code": "iVBORw0KGgo="}})");
    EXPECT_EQ(c.GetLoginSessionInfo(&p, &qr), 0u);
    EXPECT_EQ(qr.QRImage, std::string("\x89PNG\r\n\x1a\n", 8)) << "the picture's bytes";
    EXPECT_EQ(qr.strSessionID, L"ls-9");
    EXPECT_EQ(LoginPosts().size(), 3u);
    EXPECT_EQ(LoginPosts().back().host, "127.0.0.2");
}

TEST_F(SignInTest, AStepOfTheTunnelOpensItForTheRequestAlone) {
    CTelvaConnection& c = Opened();
    ConnectionLoginParams p = Params();
    ConnectionLoginInfo code = Tunnelled(LOGIN_KIND_VERIFICATION_CODE);
    EXPECT_EQ(c.GetLoginSessionInfo(&p, &code), 0u);
    EXPECT_FALSE(code.strSessionID.IsEmpty());
    EXPECT_EQ(c.m_pKolmSession, nullptr) << "closed again";
    ASSERT_EQ(LoginPosts().size(), 1u);
    EXPECT_EQ(LoginPosts()[0].host, "127.0.0.1") << "the tunnel's far end";

    ConnectionLoginInfo approval = Tunnelled(LOGIN_KIND_APPROVAL);
    EXPECT_EQ(c.CancelLoginSession(&approval, L"", FALSE, LOGIN_KIND_APPROVAL, nullptr), 87u);
    EXPECT_EQ(c.CancelLoginSession(&approval, L"ls-1", FALSE, 0, nullptr), 87u);
    EXPECT_EQ(LoginPosts().size(), 1u) << "nothing sent without a session or a kind";
    EXPECT_EQ(c.m_pKolmSession, nullptr);

    ConnectionLoginInfo started = Tunnelled(LOGIN_KIND_APPROVAL);
    ASSERT_EQ(c.GetLoginSessionInfo(&p, &started), 0u);
    EXPECT_FALSE(started.strApprovalCode.IsEmpty());
    EXPECT_EQ(c.CancelLoginSession(&started, started.strSessionID, FALSE, LOGIN_KIND_APPROVAL, nullptr), 0u);
    EXPECT_EQ(c.m_pKolmSession, nullptr);
    EXPECT_EQ(LoginPosts().back().Form("op"), "3");
}

TEST_F(SignInTest, TheCodeMailTellsSentNotSentAndUsedUp) {
    ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"ann": {"lost_phone": "2"}}})"));
    CTelvaConnection& c = Opened();
    EXPECT_EQ(c.SendSecurityCode(nullptr, L"ann", L"Ann-Secret-1", FALSE, nullptr), 762u);

    ConnectionLoginInfo info = Direct(LOGIN_KIND_SECURITY_CODE);
    EXPECT_EQ(c.SendSecurityCode(&info, L"ann", L"Ann-Secret-1", FALSE, nullptr), 0u);
    EXPECT_EQ(info.strSecurityQuestion, L"The name of your first school?") << "a lost phone: the question";
    EXPECT_EQ(info.unFlags, 2u);

    EXPECT_EQ(c.SendSecurityCode(&info, L"ann", L"wrong", FALSE, nullptr), 762u);
    EXPECT_EQ(info.unAttemptLimitReached, 0u);

    Answer(R"(<?xml version="1.0"?><VDocRoot><send_result><![CDATA[0]]></send_result>)"
           R"(<emergency_try_count><![CDATA[3]]></emergency_try_count>)"
           R"(<emergency_try_limit><![CDATA[3]]></emergency_try_limit></VDocRoot>)");
    EXPECT_EQ(c.SendSecurityCode(&info, L"ann", L"Ann-Secret-1", FALSE, nullptr), 837u);
    EXPECT_EQ(info.unAttemptLimitReached, 1u);
}

// The login page's tag reader never hands over a question of 2048 characters or more, so
// the NAS that names a larger size is played by the request's seam.
TEST_F(SignInTest, AQuestionLongerThanTheBufferIsAskedOnceMoreWithTheNamedSize) {
    static std::vector<int> sizes;
    static bool fitsSecondTime;
    sizes.clear();
    const auto saved = CTelvaConnection::s_pfnNRXGetSecurityQuestion;
    CTelvaConnection::s_pfnNRXGetSecurityQuestion = [](LPCWSTR, int, LPCWSTR, LPCWSTR, int, LPCWSTR, LPCWSTR,
                                                       int, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, int*,
                                                       LPWSTR question, int* size) {
        sizes.push_back(*size);
        if (*size < 3001 || !fitsSecondTime) {
            *size = 3001;
            return 7;
        }
        std::fill(question, question + 3000, L'q');
        question[3000] = 0;
        return 0;
    };
    struct Restore {
        decltype(saved) pfn;
        ~Restore() { CTelvaConnection::s_pfnNRXGetSecurityQuestion = pfn; }
    } restore{saved};

    fitsSecondTime = true;
    CString question;
    EXPECT_EQ(CTelvaConnection::GetSecurityQuestion(L"127.0.0.2", 8080, L"ann", L"Ann-Secret-1", FALSE, L"",
                                                    nullptr, question),
              0);
    EXPECT_EQ(sizes, (std::vector<int>{2048, 3001}));
    EXPECT_EQ(question, CString(std::wstring(3000, L'q').c_str()));

    // A NAS that still finds the buffer short is asked no third time.
    fitsSecondTime = false;
    sizes.clear();
    EXPECT_EQ(CTelvaConnection::GetSecurityQuestion(L"127.0.0.2", 8080, L"ann", L"Ann-Secret-1", FALSE, L"",
                                                    nullptr, question),
              7);
    EXPECT_EQ(sizes.size(), 2u);
    EXPECT_TRUE(question.IsEmpty());
    EXPECT_EQ(
        Logged(L"CTelvaConnection(127.0.0.2:8080)::GetSecurityQuestion NRXGetSecurityQuestion failed(7)"), 1);
}

} // namespace
