// The NAS connection against the emulator: the login sequence and its outcomes, the
// relogin over the host list and the relay, the keep-alive thread, and the certificate
// pins kept per NAS.
#include "WebManConnection.h"

#include "Clock.h"
#include "LoginTestSupport.h"
#include "NRXLogin.h"
#include "NasLayerTest.h"
#include "NetworkList.h"
#include "NetworkState.h"
#include "Ostra.h"
#include "OstraLog.h"
#include "Registry.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using telvatest::NasFault;
using telvatest::NasOptions;
using telvatest::NasTls;

constexpr char kAuthCgi[] = "/cgi-bin/authLogin.cgi";
constexpr char kSyncCgi[] = "/cgi-bin/telva/telvasrv.cgi";

struct Opened {
    int result = -99;
    int match = -99;
    int retry = 0;
    OstraTwoStepInfo twoStep{};
    OstraNASAddressInfo address{};
};

struct OpenArgs {
    std::wstring url;
    int kind = 0;
    std::wstring text;
    DWORD flags = 0;
    std::wstring sid, slave;
    BOOL wait = FALSE;
};

class WebManTest : public nrxtest::NasEmulatorTest {
protected:
    NasOptions Options() const override {
        NasOptions o;
        o.hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
        o.config = R"({"login_sessions": {"QR-U": {"user": "ann", "state": "undecided"},
                                          "QR-R": {"user": "ann", "state": "refused"},
                                          "QR-P": {"user": "ann", "state": "pending"}}})";
        return o;
    }

    void SetUp() override {
        NasEmulatorTest::SetUp();
        VSetFileLogMask(0xFFFFFFFF);
        cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
        AddSecret(NRXPasswordField(L"Ann-Secret-1"));
    }

    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        m_connections.clear();
        CollectSecrets();
        VSetFileLogMask(0);
        NasEmulatorTest::TearDown();
    }

    // Every session id, token and password field the NAS saw is a secret for the log check.
    void CollectSecrets() {
        for (const auto& secret : logintest::JournalSecrets(nas))
            AddSecret(secret);
    }

    void RestartNas(NasOptions options) {
        CollectSecrets();
        ASSERT_TRUE(nas.Restart(options)) << nas.Error();
    }

    CVWebManConnection& Make(LPCWSTR cuid = L"NASCUID-0001", LPCWSTR suid = L"NASSUID-0001",
                             LPCWSTR uid = L"NASUID-0001", LPCWSTR userCuid = L"USERCUID-ANN") {
        m_connections.push_back(std::make_unique<CVWebManConnection>(
            L"PC-1", L"UUID-1", L"client-7", uid, suid, cuid, userCuid, 1, L"4.3.0", L"3.1.0",
            L"TelvaTest/1.0", 0, L"", L"", L"", L"", FALSE, &Notified, this));
        return *m_connections.back();
    }

    std::wstring Url(const char* host = "127.0.0.1", bool https = false) const {
        return win32::Utf8ToWide(std::string(https ? "https://" : "http://") + host + ":" +
                                 std::to_string(https ? nas.HttpsPort() : port) + "/Public");
    }

    Opened Open(CVWebManConnection& c, OpenArgs args) {
        Opened o;
        if (args.url.empty())
            args.url = Url();
        o.twoStep.nLoginKind = args.kind;
        o.twoStep.lpText = args.text.c_str();
        DWORD timeout = 5000;
        o.result = c.Open(args.url.c_str(), L"ann", L"Ann-Secret-1", 0, args.flags, args.sid.c_str(),
                          args.slave.c_str(), &o.match, nullptr, &timeout, &o.address, &o.retry, &o.twoStep,
                          args.wait);
        o.twoStep.lpText = nullptr;
        return o;
    }

    size_t Count(const std::string& cgi, const std::string& method = "", const std::string& host = "") const {
        size_t n = 0;
        for (const auto& e : nas.Journal())
            n += e.cgi == cgi && (method.empty() || e.method == method) && (host.empty() || e.host == host)
                     ? 1
                     : 0;
        return n;
    }
    size_t Logins(const std::string& host = "") const { return Count(kAuthCgi, "POST", host); }

    // Waits (bounded) until the journal holds `count` calls of a CGI.
    bool JournalReaches(const std::string& cgi, size_t count, const std::string& method = "") const {
        for (int i = 0; i < 400; ++i) {
            if (Count(cgi, method) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    static void SetHosts(CVWebManConnection& c, std::vector<OstraHostListEntry> entries) {
        logintest::SetHosts(c, std::move(entries));
    }
    static OstraHostListEntry Host(int kind, const wchar_t* host, int rtt) {
        return logintest::Host(kind, host, rtt);
    }

    bool PinStored(int tlsPort) const {
        WCHAR value[80] = {};
        DWORD size = sizeof(value);
        const std::wstring name = L"127.0.0.1:" + std::to_wstring(tlsPort);
        return RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Telva\\NASCertificates\\NASCUID-0001",
                            name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS;
    }

    static void Notified(void* data, LPCWSTR) { ++static_cast<WebManTest*>(data)->m_notified; }

    std::vector<std::unique_ptr<CVWebManConnection>> m_connections;
    std::atomic<int> m_notified{0};
};

TEST_F(WebManTest, AHealthySyncNasOpens) {
    CVWebManConnection& c = Make();
    Opened o = Open(c, {.flags = 2});
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.match, 1);
    EXPECT_EQ(o.retry, 0);
    EXPECT_EQ(m_notified.load(), 1) << "the caller hears of the system login";
    const auto s = c.ReadState();
    EXPECT_TRUE(s.bHasSession);
    EXPECT_TRUE(s.bKeepAliveRunning) << "flag 2 runs the keep-alive";
    EXPECT_EQ(s.bUseOrvelCGI, 1);
    EXPECT_EQ(s.strHostName, L"127.0.0.1");
    EXPECT_EQ(s.strRootUrl, Url());
    EXPECT_STREQ(c.GetPathName(), Url().c_str());
    EXPECT_EQ(s.bSupportVToken, 1) << "the system login's token serves the next relogin";
    EXPECT_FALSE(s.strVToken.empty());
    EXPECT_EQ(s.strServerName, L"TelvaNAS");
    EXPECT_EQ(s.strMAC, L"00:11:22:33:44:55");
    EXPECT_EQ(Count("/cgi-bin/telva/telvasrv_login.cgi"), 1u) << "the system session is handed over";

    NRXAuthContext* copy = nullptr;
    EXPECT_EQ(c.CloneConnectionInstance(&copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(c.DestroyConnectionInstance(copy), 0);

    Opened again = Open(c, {});
    EXPECT_EQ(again.result, 1326) << "a connection that holds a session";
    EXPECT_EQ(c.Close(0), 0);
    EXPECT_FALSE(c.ReadState().bKeepAliveRunning);
    EXPECT_EQ(Count("/cgi-bin/telva/telvasrv_logout.cgi"), 1u);
    EXPECT_EQ(Count("/cgi-bin/authLogout.cgi"), 1u) << "the token's system session ends too";
    EXPECT_EQ(nas.LiveSessions("ann"), 1) << "the fixture's own session only";
    EXPECT_STREQ(c.GetPathName(), L"");
}

TEST_F(WebManTest, OpenOutcomes) {
    struct Case {
        const char* name;
        const char* config;
        LPCWSTR cuid;
        int kind;
        std::wstring text;
        int expected;
        int match;
    } const cases[] = {
        {"another NAS at the address", "{}", L"OTHER-CUID", 0, L"", OSTRA_NAS_NOT_MATCH, 0},
        {"package missing on the own NAS", R"({"sync_cgi": false, "package": {"installed": false}})",
         L"NASCUID-0001", 0, L"", OSTRA_ERROR_TELVA_BUNDL_NOT_EXIST, 1},
        {"sync server switched off", R"({"sync_login": {"enabled": false}})", L"NASCUID-0001", 0, L"",
         OSTRA_ERROR_TELVA_DISABLE, 1},
        {"QR login not decided", "{}", L"NASCUID-0001", 16, L"QR-U", -38, 1},
        {"QR login refused", "{}", L"NASCUID-0001", 16, L"QR-R", -39, 1},
        {"QR login pending", "{}", L"NASCUID-0001", 16, L"QR-P", -40, 1},
        {"two-step forced", R"({"accounts": {"ann": {"force_2sv": true}}})", L"NASCUID-0001", 0, L"", -37, 1},
    };
    for (const auto& k : cases) {
        RestartNas(Options());
        ASSERT_TRUE(nas.SetConfig(k.config));
        CVWebManConnection& c = Make(k.cuid);
        Opened o = Open(c, {.kind = k.kind, .text = k.text, .flags = 2});
        EXPECT_EQ(o.result, k.expected) << k.name;
        EXPECT_EQ(o.match, k.match) << k.name;
        EXPECT_FALSE(c.ReadState().bHasSession) << k.name;
        EXPECT_FALSE(c.ReadState().bKeepAliveRunning) << k.name;
        EXPECT_EQ(nas.LiveSessions("ann"), 0) << k.name << ": no session is left open";
    }
}

TEST_F(WebManTest, RedirectAndWrongNodeAreMapped) {
    NasFault moved = Fault(kAuthCgi);
    moved.skip = 1; // the address test's probe passes
    moved.status = 302;
    moved.redirect = "plain";
    ASSERT_GT(nas.AddFault(moved), 0);
    EXPECT_EQ(Open(Make(), {}).result, -7) << "the NAS wants HTTPS";

    ASSERT_TRUE(nas.SetConfig(R"({"sync_login": {"cluster_status": -1}})"));
    Opened wrongNode = Open(Make(), {});
    EXPECT_EQ(wrongNode.result, OSTRA_ERROR_WRONG_SLAVE);
    EXPECT_EQ(wrongNode.address.nHttpPort, port) << "the NAS's addresses come back to the caller";
    EXPECT_EQ(wrongNode.address.nExtHttpPort, 8080);
    EXPECT_STREQ(wrongNode.address.szDDNSName, L"telvanas.ddns.example.com");
    EXPECT_STREQ(wrongNode.address.szDynamicHostName, L"telvanas.mygrovenas.example.com");
    EXPECT_STREQ(wrongNode.address.szLocalAddress, L"127.0.0.1");
    EXPECT_EQ(nas.LiveSessions("ann"), 1) << "the fixture's own session only";
}

TEST_F(WebManTest, ARefusedTokenLogsInWithThePasswordOnce) {
    Opened o = Open(Make(), {.kind = 1, .text = L"stale-token"});
    EXPECT_EQ(o.result, 0);
    const auto journal = nas.Journal();
    std::vector<std::string> kinds;
    for (const auto& e : journal)
        if (e.cgi == kAuthCgi && e.method == "POST")
            kinds.push_back(e.Form("vtoken").empty() ? "password" : "token");
    EXPECT_EQ(kinds, (std::vector<std::string>{"token", "password"}));
}

TEST_F(WebManTest, TwoStepVerificationIsHandedToTheCaller) {
    ASSERT_TRUE(nas.SetConfig(R"({"accounts": {"ann": {"two_step": true, "lost_phone": "2",
                                  "emergency_try_count": 2, "emergency_try_limit": 2}}})"));
    CVWebManConnection& c = Make();
    Opened o = Open(c, {.url = Url("127.0.0.2")});
    EXPECT_EQ(o.result, -36);
    EXPECT_EQ(o.twoStep.nTwoStepFlags, 0x06);
    EXPECT_EQ(o.twoStep.bEmergencyLimitReached, 1);

    ASSERT_TRUE(nas.ClearJournal());
    int phone = -1;
    WCHAR question[64] = {};
    EXPECT_EQ(c.SendTwoStepAccessCodeMail(&phone, nullptr, L"ENG", 64, question), 0);
    EXPECT_EQ(phone, 0x02);
    EXPECT_STREQ(question, L"The name of your first school?") << "a lost phone: the security question";
    const auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 2u);
    for (const auto& e : journal)
        EXPECT_EQ(e.host, "127.0.0.2") << "the address at which the NAS asked for the code";
    EXPECT_EQ(journal[0].Form("send_mail"), "1");
    EXPECT_EQ(journal[1].Form("get_question"), "1");

    // The code completes a new open.
    Opened withCode = Open(c, {.url = Url("127.0.0.2"), .kind = 4, .text = L"271828"});
    EXPECT_EQ(withCode.result, 0);
}

TEST_F(WebManTest, BusyIdentityAnswers) {
    NasFault dropped = Fault(kSyncCgi, "orvel_get_nas_uid");
    dropped.drop = true;
    dropped.count = 0;
    ASSERT_GT(nas.AddFault(dropped), 0);
    EXPECT_NE(Open(Make(), {}).result, 0);
    EXPECT_EQ(Count(kSyncCgi), 6u) << "an empty reply is asked again five times while the network is up";

    ASSERT_TRUE(nas.ClearJournal());
    win32test::SetNetworkProbeAnswers(false, false);
    win32test::SetNetworkConnectivity(NLM_CONNECTIVITY_DISCONNECTED);
    EXPECT_NE(Open(Make(), {}).result, 0);
    EXPECT_EQ(Count(kSyncCgi), 1u) << "with the network down, once";
}

TEST_F(WebManTest, AnEndlesslyBootingNasEndsAtTheBound) {
    // Ten minutes of clock in about three seconds: enough real time for several asks even
    // when each request takes a loaded machine's few hundred milliseconds.
    win32test::SetClockMode(win32test::ClockMode::Scaled(200));
    ASSERT_TRUE(nas.SetConfig(R"({"prepare": {"is_booting": 1}})"));
    const ULONGLONG clockStart = GetTickCount64();
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(Make(), {.wait = TRUE}).result, -35);
    EXPECT_GE(GetTickCount64() - clockStart, 600000u) << "ten minutes on the clock";
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(60));
    EXPECT_GT(Count(kSyncCgi), 2u) << "asked again after each wait";
    EXPECT_EQ(Logins(), 1u);
}

TEST_F(WebManTest, AHeldSessionIsActivatedWithoutASystemLogin) {
    CVWebManConnection& c = Make();
    Opened o = Open(c, {.sid = win32::Utf8ToWide(sid), .slave = L"N1"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.retry, 0);
    EXPECT_EQ(Logins(), 0u);
    ASSERT_EQ(Count(kSyncCgi), 1u);
    EXPECT_EQ(nas.Journal().back().func, "activate");
    const auto s = c.ReadState();
    EXPECT_TRUE(s.bHasSession);
    EXPECT_EQ(s.strSlaveID, L"N1");
    EXPECT_EQ(c.Activate(L"N1"), 0) << "the session's own node";
    EXPECT_EQ(c.Close(1), 0);
    EXPECT_EQ(Count("/cgi-bin/telva/telvasrv_logout.cgi"), 0u) << "a cluster session kept for its node";
}

class WebManFallback : public WebManTest {
protected:
    void SetUp() override {
        WebManTest::SetUp();
        win32test::SetClockMode(win32test::ClockMode::Scaled(1000));
    }

    int Reopen(CVWebManConnection& c, int* notMatched, LPCWSTR host = nullptr) {
        DWORD timeout = 3000;
        LONG cancel = 0;
        return c.ReopenConnection(nullptr, host, &timeout, &cancel, notMatched, 7, 8, &Tunnel);
    }

    static void Tunnel(OstraTunnelRequest* request) {
        ++s_tunnels;
        EXPECT_EQ(request->nUserValue1, 7);
        EXPECT_EQ(request->nUserValue2, 8);
        request->nTunnelPort = s_tunnelPort;
    }

    static inline std::atomic<int> s_tunnels{0};
    static inline int s_tunnelPort = 0;
};

TEST_F(WebManFallback, AllAddressesUnreachableTryTheRelayFirstAndOnlyOnce) {
    s_tunnels = 0;
    s_tunnelPort = 0;
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {.url = Url("127.0.0.2")}).result, 0);
    NasOptions only = Options();
    only.hosts = {"127.0.0.1"};
    RestartNas(only);
    SetHosts(c, {Host(1, L"127.0.0.5", NAS_HOST_UNREACHABLE), Host(2, L"127.0.0.6", NAS_HOST_UNREACHABLE)});
    int notMatched = -1;
    EXPECT_EQ(Reopen(c, &notMatched), -9) << "the last address could not be reached";
    EXPECT_EQ(notMatched, 0);
    EXPECT_EQ(s_tunnels.load(), 1) << "the relay first, and not again at the end";
    EXPECT_TRUE(nas.Journal().empty());
    const auto hosts = c.ReadState().hostList;
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_STREQ(hosts[0].szHost, L"127.0.0.5") << "failed addresses go last, in the order tried";
}

TEST_F(WebManFallback, AWanCurrentHostBehindAReachableLanAddressIsSkipped) {
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {.url = Url("127.0.0.3")}).result, 0);
    SetHosts(c, {Host(1, L"127.0.0.2", 10), Host(2, L"127.0.0.3", 30)});
    ASSERT_TRUE(nas.ClearJournal());
    int notMatched = -1;
    EXPECT_EQ(Reopen(c, &notMatched), 0);
    const auto journal = nas.Journal();
    ASSERT_FALSE(journal.empty());
    for (const auto& e : journal)
        EXPECT_EQ(e.host, "127.0.0.2");
    EXPECT_EQ(c.ReadState().strHostName, L"127.0.0.2");
}

TEST_F(WebManFallback, AnotherNasSetsNotMatchedAndTheWalkGoesOn) {
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {.url = Url("127.0.0.2")}).result, 0);
    SetHosts(c, {Host(1, L"127.0.0.2", 10), Host(1, L"127.0.0.3", 20)});
    NasFault other = Fault(kAuthCgi);
    other.host = "127.0.0.2";
    other.count = 0;
    other.hasBody = true;
    other.body = nrxtest::Cdata({{"authPassed", "0"}, {"CUID", "OTHER-CUID"}});
    ASSERT_GT(nas.AddFault(other), 0);
    ASSERT_TRUE(nas.ClearJournal());
    int notMatched = -1;
    EXPECT_EQ(Reopen(c, &notMatched), 0);
    EXPECT_EQ(notMatched, 1);
    EXPECT_EQ(c.ReadState().strHostName, L"127.0.0.3");
    EXPECT_EQ(Logins("127.0.0.2"), 0u) << "no form goes to another NAS";
}

TEST_F(WebManFallback, ABootingNasEndsTheFallback) {
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {.url = Url("127.0.0.2")}).result, 0);
    SetHosts(c, {Host(1, L"127.0.0.2", 10), Host(1, L"127.0.0.3", 20)});
    ASSERT_TRUE(nas.SetConfig(R"({"prepare": {"is_booting": 1}})"));
    ASSERT_TRUE(nas.ClearJournal());
    int notMatched = -1;
    EXPECT_EQ(Reopen(c, &notMatched), -35);
    EXPECT_EQ(Logins("127.0.0.3"), 0u) << "no further address is tried";
}

TEST_F(WebManFallback, TheRightNasRefusingForAPassingReasonIsAskedAgainForTenMinutes) {
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {.url = Url("127.0.0.2")}).result, 0);
    NasFault busy = Fault("/cgi-bin/telva/telvasrv_login.cgi");
    busy.status = 503;
    busy.count = 0;
    ASSERT_GT(nas.AddFault(busy), 0);
    ASSERT_TRUE(nas.ClearJournal());
    const ULONGLONG clockStart = GetTickCount64();
    const auto realStart = std::chrono::steady_clock::now();
    int notMatched = -1;
    EXPECT_EQ(Reopen(c, &notMatched, L"127.0.0.2"), 1326) << "the last login's result";
    EXPECT_GE(GetTickCount64() - clockStart, 600000u) << "ten minutes on the clock, then it gives up";
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(60));
    EXPECT_GT(Count("/cgi-bin/telva/telvasrv_login.cgi"), 2u) << "asked again every 5000 ms";
    EXPECT_EQ(notMatched, 0);
}

// A reply the NAS could not give (500 or 503) in the middle of a relogin says nothing of the
// credentials: the reopen fails with the library's plain failure, never with the wrong-password
// code that keeps the program from trying again until the user acts, and the next reopen signs in.
TEST_F(WebManFallback, AFailedReplyDuringTheReloginIsNoWrongPassword) {
    struct Case {
        const char* name;
        int skip; // 0: the address test's probe; 1: the login form
        int status;
    } const cases[] = {
        {"the probe answered 500", 0, 500},
        {"the probe answered 503", 0, 503},
        {"the login form answered 500", 1, 500},
    };
    for (const auto& k : cases) {
        CVWebManConnection& c = Make();
        ASSERT_EQ(Open(c, {.url = Url("127.0.0.2")}).result, 0) << k.name;
        NasFault failed = Fault(kAuthCgi);
        failed.skip = k.skip;
        failed.status = k.status;
        ASSERT_GT(nas.AddFault(failed), 0) << k.name;
        int notMatched = -1;
        const int first = Reopen(c, &notMatched, L"127.0.0.2");
        EXPECT_NE(first, 0) << k.name;
        EXPECT_NE(first, -10) << k.name << ": no verdict on the password";
        EXPECT_EQ(Reopen(c, &notMatched, L"127.0.0.2"), 0) << k.name;
        ASSERT_TRUE(nas.ClearFaults());
    }
}

TEST_F(WebManFallback, ARelayTunnelWithoutAPortSendsNothing) {
    s_tunnels = 0;
    s_tunnelPort = 0;
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {}).result, 0);
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(c.NASLogin(L"127.0.0.1", 0, 1, 1, nullptr, nullptr, nullptr, &Tunnel, 7, 8), 1326);
    EXPECT_EQ(s_tunnels.load(), 1);
    EXPECT_TRUE(nas.Journal().empty());
    EXPECT_TRUE(c.ReadState().bHasSession) << "a failed relogin leaves the session in place";

    s_tunnelPort = port;
    EXPECT_EQ(c.NASLogin(L"127.0.0.1", 0, 1, 1, nullptr, nullptr, nullptr, &Tunnel, 7, 8), 0)
        << "through a tunnel that has its port";
    EXPECT_EQ(c.ReadState().wTunnelPort, port);
}

class WebManKeepAlive : public WebManTest {
protected:
    // Waits (bounded) until the keep-alive thread sits in its wait between checks: blocked,
    // and still blocked with nothing more sent a while later, since a wait for the
    // connection's lock counts as blocked too but is over at once.
    bool KeepAliveWaiting(CVWebManConnection& c) {
        const DWORD id = c.ReadState().dwKeepAliveThreadId;
        if (!id)
            return false;
        for (int i = 0; i < 200; ++i) {
            if (!win32test::ThreadBlocked(id, 10000))
                return false;
            const size_t sent = nas.Journal().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (win32test::ThreadBlocked(id, 0) && nas.Journal().size() == sent)
                return true;
        }
        return false;
    }
};

TEST_F(WebManKeepAlive, ASessionWithoutSharesIsLoggedInAgainOnce) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {.flags = 2}).result, 0);
    ASSERT_TRUE(KeepAliveWaiting(c));
    EXPECT_EQ(Count(kSyncCgi, "", ""), 2u) << "the identity and the first check's share list";
    ASSERT_TRUE(nas.ExpireSessions("ann"));
    ASSERT_TRUE(nas.ClearJournal());
    win32test::AdvanceClock(900000);
    ASSERT_TRUE(JournalReaches("/cgi-bin/telva/telvasrv_login.cgi", 1));
    ASSERT_TRUE(KeepAliveWaiting(c));
    EXPECT_EQ(Logins(), 1u) << "one relogin";
    EXPECT_TRUE(c.ReadState().bHasSession);
    EXPECT_TRUE(c.ReadState().bKeepAliveRunning) << "the relogin on the thread keeps the thread";
    const size_t after = nas.Journal().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(nas.Journal().size(), after) << "nothing more until the next check is due";
}

TEST_F(WebManKeepAlive, StartStopAndANetworkThatIsDown) {
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {}).result, 0);
    EXPECT_EQ(c.StartKeepAlive(), 0);
    EXPECT_EQ(c.StartKeepAlive(), ERROR_INVALID_HANDLE) << "a second start";
    EXPECT_EQ(c.StopKeepAlive(), 0);
    EXPECT_EQ(c.StopKeepAlive(), -1);

    win32test::SetNetworkProbeAnswers(false, false);
    win32test::SetNetworkConnectivity(NLM_CONNECTIVITY_DISCONNECTED);
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(c.CheckSessionAlive(), 0);
    EXPECT_TRUE(nas.Journal().empty()) << "with the network down the session is left alone";
}

TEST_F(WebManKeepAlive, StoppingDuringARelogin) {
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {}).result, 0);
    ASSERT_TRUE(nas.ExpireSessions("ann"));
    NasFault slow = Fault(kAuthCgi);
    slow.skip = 1;
    slow.delayMs = 20000;
    ASSERT_GT(nas.AddFault(slow), 0);
    ASSERT_TRUE(nas.ClearJournal());
    ASSERT_EQ(c.StartKeepAlive(), 0);
    ASSERT_TRUE(JournalReaches(kAuthCgi, 1, "POST")) << "the relogin's system login is under way";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.StopKeepAlive(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_FALSE(c.ReadState().bKeepAliveRunning);
}

TEST_F(WebManKeepAlive, ClonesWhileTheThreadLogsInAgain) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CVWebManConnection& c = Make();
    ASSERT_EQ(Open(c, {.flags = 2}).result, 0);
    ASSERT_TRUE(KeepAliveWaiting(c));
    std::atomic<bool> done{false};
    std::atomic<int> clones{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 100000 && !done; ++i) {
                NRXAuthContext* copy = nullptr;
                if (c.CloneConnectionInstance(&copy) == 0 && copy) {
                    ++clones;
                    c.DestroyConnectionInstance(copy);
                }
                CVWebManConnection::SessionCopy session;
                c.CopySession(session);
                c.ReadState();
                c.GetConnectionScheme();
            }
        });
    for (size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(nas.ExpireSessions("ann"));
        // The thread may still be on its way into its wait; the clock is moved until it checks.
        bool checked = false;
        for (int i = 0; i < 10 && !checked; ++i) {
            win32test::AdvanceClock(900000);
            checked = JournalReaches("/cgi-bin/telva/telvasrv_login.cgi", round + 1);
        }
        ASSERT_TRUE(checked) << "round " << round;
    }
    done = true;
    for (auto& w : workers)
        w.join();
    EXPECT_GT(clones.load(), 0);
    EXPECT_TRUE(c.ReadState().bHasSession);
}

class WebManPins : public WebManTest {
protected:
    NasOptions Options() const override {
        NasOptions o;
        o.tls = NasTls::SelfSignedA;
        return o;
    }
};

TEST_F(WebManPins, ASelfSignedNasIsPinnedOnceItsLoginConfirmedIt) {
    EXPECT_EQ(Open(Make(), {.url = Url("127.0.0.1", true)}).result, 0);
    EXPECT_TRUE(PinStored(nas.HttpsPort())) << "pinned under the NAS's CUID in the user's registry";

    CVWebManConnection& second = Make();
    EXPECT_EQ(Open(second, {.url = Url("127.0.0.1", true)}).result, 0)
        << "a new connection opens with the pin";

    NasOptions changed = Options();
    changed.tls = NasTls::SelfSignedB;
    RestartNas(changed);
    CVWebManConnection& third = Make();
    EXPECT_EQ(Open(third, {.url = Url("127.0.0.1", true)}).result, 16)
        << "another certificate at a pinned host";
    EXPECT_FALSE(third.ReadState().bHasSession);
    EXPECT_EQ(second.Reconnect(nullptr), 16) << "the relogin of an open connection meets it too";
    EXPECT_EQ(second.NASLogin(L"127.0.0.1", 1, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0), 16);
    EXPECT_TRUE(nas.Journal().empty()) << "no login form went out";
    EXPECT_TRUE(PinStored(nas.HttpsPort())) << "the pin is kept";
}

TEST_F(WebManTest, ACertificateACaVouchesForIsNotPinned) {
    EXPECT_EQ(Open(Make(), {.url = Url("127.0.0.1", true)}).result, 0);
    EXPECT_FALSE(PinStored(nas.HttpsPort()));
    EXPECT_EQ(Logins(), 1u);
    EXPECT_EQ(nas.Journal().front().server, "https");
}

// The library's exported open makes this connection for type 4.
TEST_F(WebManTest, TheLibraryOpensANasConnection) {
    void* library = dlopen(OSTRA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto open = reinterpret_cast<decltype(&OstraOpenConnection)>(dlsym(library, "OstraOpenConnection"));
    auto close = reinterpret_cast<decltype(&OstraCloseConnection)>(dlsym(library, "OstraCloseConnection"));
    ASSERT_TRUE(open && close);
    CVConnection* connection = nullptr;
    OstraTwoStepInfo twoStep{};
    DWORD timeout = 5000;
    int match = -1;
    EXPECT_EQ(open(4, 0, Url().c_str(), L"ann", L"Ann-Secret-1", 0, L"", L"", L"", L"PC-1", L"UUID-1",
                   L"client-7", 1, 0, L"NASUID-0001", L"NASSUID-0001", L"NASCUID-0001", L"USERCUID-ANN",
                   &match, nullptr, L"4.3.0", L"3.1.0", L"TelvaTest/1.0", L"", nullptr, nullptr, &timeout,
                   FALSE, &twoStep, FALSE, nullptr, nullptr, &connection, nullptr, nullptr),
              0);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(match, 1);
    EXPECT_EQ(connection->GetConnectionType(), 4);
    EXPECT_EQ(connection->GetConnectionScheme(), 5);
    EXPECT_EQ(Logins(), 1u);
    EXPECT_EQ(close(connection, 0), 0);
    EXPECT_EQ(Count("/cgi-bin/telva/telvasrv_logout.cgi"), 1u);
    dlclose(library);
}

} // namespace
