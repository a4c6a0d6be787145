// The keep-alive thread and its connection check against the scripted engine, the NAS
// emulator on loopback addresses for the web identity check and the pings, the login's
// finishing step, the engine-code messages and the ICMP echo helper.
#include "ConnectionFixture.h"

#include "IcmpHelper.h"
#include "NasEmulator.h"

#include "Clock.h"
#include "NetworkState.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

using namespace connectiontest;

namespace {

// The scripted NAS the connection's engine record points to; nothing listens there, so a
// ping of it fails at once.
const std::wstring kUrl = L"http://127.0.0.9:5000";

// A worker that only waits for its stop.
template <ConnectionWorker W> unsigned __stdcall Idle(void* param) {
    while (static_cast<CTelvaConnection*>(param)->WaitWorkerEvent(W, INFINITE)) {
    }
    return 0;
}

int ReopensOf(const fakenorb::Script& script) {
    return static_cast<int>(script.ConnectionCallsOf(fakenorb::Call::ReopenConnection).size());
}

class KeepAliveTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        win32test::SetNetworkProbeAnswers(true, true);
        m_window->m_dwPingTime = 50;
    }
    void TearDown() override {
        if (m_connection)
            m_connection->Stop(0);
        win32test::SetClockMode(win32test::ClockMode::Real());
        if (m_nas)
            m_nas->Stop();
        ConnectionTest::TearDown();
    }

    // A signed-in connection whose engine record is the scripted NAS, at loopback
    // addresses only.
    CTelvaConnection& Ready() {
        m_checkBase = 0;
        m_checkBase = Checks();
        CTelvaConnection& c = Opened();
        Connect(c, kUrl);
        c.m_DestPathInfo.nConnectionType = 4;
        c.m_DestPathInfo.wPathSymbol = L'/';
        c.Lock();
        c.m_Addresses.clear();
        c.Unlock();
        c.m_strDefaultAddress = L"127.0.0.9";
        c.m_strLoginAddress = L"127.0.0.9";
        c.m_wPort = 5000;
        c.m_bSyncStatus = TRUE;
        c.m_bIsValidConnection = TRUE;
        return c;
    }

    // The emulator on 127.0.0.2 and 127.0.0.3, with the connection's pings pointed at it.
    bool StartNas(CTelvaConnection& c, const std::vector<telvatest::NasFault>& faults = {}) {
        m_nas = std::make_unique<telvatest::NasEmulator>();
        telvatest::NasOptions options;
        options.hosts = {"127.0.0.2", "127.0.0.3"};
        options.faults = faults;
        if (!m_nas->Start(ScratchFolder("emulator"), options)) {
            ADD_FAILURE() << m_nas->Error();
            return false;
        }
        const USHORT port = static_cast<USHORT>(m_nas->HttpPort());
        c.m_bUseSpecifyHttpPort = TRUE;
        c.m_usSpecifyLANHttpPort = port;
        c.m_usSpecifyInternetHttpPort = port;
        c.m_strNASCUID = L"NASCUID-0001";
        return true;
    }

    // The keep-alive checks of the connection Ready() made.
    int Checks() const { return Logged(L"KeepConnectAliveThread CheckDestConnection(OUT)") - m_checkBase; }

    // Waits until the thread made `count` checks and waits again (a bounded number of
    // looks; the thread may also block briefly on the way).
    bool ChecksDone(int count, DWORD threadId) {
        for (int i = 0; i < 5000; ++i) {
            if (Checks() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < 100; ++i) {
            if (!win32test::ThreadBlocked(threadId, 5000))
                return false;
            if (m_connection->m_dwKeepAliveWait.load() != 5000 || i > 20)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Checks() >= count;
    }

    // Starts the keep-alive thread and waits until it idles after its first check.
    DWORD StartKeepAlive(CTelvaConnection& c) {
        EXPECT_EQ(c.StartKeepConnectAliveThread(), 0u);
        const DWORD id = GetThreadId(c.Worker(ConnectionWorker::KeepAlive).hThread);
        EXPECT_TRUE(ChecksDone(1, id));
        return id;
    }

    std::unique_ptr<telvatest::NasEmulator> m_nas;
    int m_checkBase = 0;
};

} // namespace

TEST(ConnectionErrorStrings, EngineCodesMapToTheirMessages) {
    const struct {
        int code;
        BOOL flag;
        int type;
        int id;
    } cases[] = {{-36, 0, 2, 839}, {-36, 0, 4, 838}, {-36, 0, 0, 751}, {-7, 1, 0, 0},
                 {-7, 0, 0, 315},  {-41, 0, 0, 681}, {-39, 0, 0, -1},  {-10, 0, 0, 314},
                 {-6, 0, 0, 314},  {-99, 0, 0, 0},   {0, 0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CTelvaConnection::GetErrorStringID(c.code, c.flag, c.type), c.id)
            << c.code << "," << c.type;
}

TEST(ConnectionIcmp, AnEchoOfLoopbackAndTheUnloadedHelper) {
    IcmpHelper helper;
    IcmpHelper::Reply reply;
    SetLastError(0);
    EXPECT_FALSE(helper.Ping(L"127.0.0.1", reply));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

    ASSERT_TRUE(helper.Load());
    if (!helper.Ping(L"127.0.0.1", reply)) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        GTEST_SKIP() << "unprivileged ICMP sockets are not allowed here (net.ipv4.ping_group_range)";
    }
    EXPECT_EQ(reply.ulStatus, 0u);
    EXPECT_EQ(reply.ulAddress, htonl(INADDR_LOOPBACK));
}

TEST(ConnectionPathPrefix, EndsWithExactlyOneSeparator) {
    const struct {
        const wchar_t* path;
        WCHAR sep;
        const wchar_t* prefix;
    } cases[] = {{L"http://nas:8080", L'/', L"http://nas:8080/"},
                 {L"http://nas:8080/", L'/', L"http://nas:8080/"},
                 {L"http://nas:8080//", 0, L"http://nas:8080/"},
                 {L"", L'/', L"/"}};
    for (const auto& c : cases) {
        SyncPathInfo info{};
        wcscpy(info.szPath, c.path);
        info.wPathSymbol = c.sep;
        EXPECT_EQ(std::wstring(MakeNASPathPrefix(info).GetString()), c.prefix) << c.path;
    }
}

TEST_F(KeepAliveTest, FailedReopensBackOffAndNetworkErrorsStartAgainAtOneMinute) {
    CTelvaConnection& c = Ready();
    c.m_bReopenAllowed = FALSE;
    const struct {
        int error;
        DWORD minutes;
    } rounds[] = {{5, 1}, {5, 2}, {5, 4}, {5, 8}, {5, 10}, {5, 10}, {1231, 1}, {5, 2}, {53, 1}};
    std::vector<fakenorb::ReopenAnswer> answers;
    for (const auto& r : rounds)
        answers.push_back({FALSE, 0, r.error});
    m_script->ScriptReopen(kUrl, answers);
    int n = 0;
    for (const auto& r : rounds) {
        BOOL cont = TRUE;
        LONG cancel = 0;
        EXPECT_FALSE(c.CheckDestConnection(TRUE, FALSE, &cont, &cancel));
        ++n;
        EXPECT_EQ(ReopensOf(*m_script), n) << "a check-now request reopens though reopening is not allowed";
        EXPECT_EQ(c.m_dwRetryConnectDelay.load(), r.minutes * 60000) << "round " << n;
        EXPECT_FALSE(c.m_bReopenAllowed.load());
        EXPECT_FALSE(cont);
        EXPECT_FALSE(c.m_bIsValidConnection.load());
    }
    EXPECT_EQ(m_script->CallsOf(fakenorb::Call::ValidateConnection), 0) << "check-now skips the validation";

    // A reopen that works sets the factor back and allows reopening again.
    BOOL cont = FALSE;
    LONG cancel = 0;
    EXPECT_TRUE(c.CheckDestConnection(TRUE, FALSE, &cont, &cancel));
    EXPECT_EQ(c.m_unRetryBackoff.load(), 1u);
    EXPECT_TRUE(c.m_bReopenAllowed.load());
    EXPECT_EQ(c.m_unReopenCount.load(), 0u);
}

TEST_F(KeepAliveTest, AnotherUserOfTheSameNasIsRefusedAdministratorOrNot) {
    const struct {
        int admin;
        const char* nas;
        bool refused;
    } cases[] = {{0, "nas-1", true}, {1, "nas-1", true}, {1, "nas-2", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.nas) + " admin " + std::to_string(k.admin));
        m_script = std::make_unique<fakenorb::Script>();
        CTelvaConnection& c = Ready();
        telvatest::NasFault reply;
        reply.path = "/cgi-bin/telva/telvasrvPrepare.cgi";
        reply.count = 0;
        reply.hasBody = true;
        reply.body = std::string("{\"status\":1,\"UID\":\"user-bob\",\"SUID\":\"") + k.nas +
                     "\",\"user_type\":" + std::to_string(k.admin) + ",\"orvel_cgi\":1}";
        ASSERT_TRUE(StartNas(c, {reply}));
        c.m_strLoginAddress = L"127.0.0.2";
        c.m_wPort = static_cast<USHORT>(m_nas->HttpPort());
        c.m_strNASUserUID = L"user-ann";
        c.m_strNASUserCUID.Empty();
        c.m_strNASCUID.Empty();
        c.m_strNASUID = L"nas-1";
        c.m_bReopenAllowed = TRUE;
        BOOL cont = FALSE;
        LONG cancel = 0;
        const BOOL valid = c.CheckDestConnection(FALSE, TRUE, &cont, &cancel);
        if (k.refused) {
            EXPECT_FALSE(valid);
            EXPECT_EQ(c.m_nConnectError.load(), -6);
            EXPECT_TRUE(cont);
            EXPECT_FALSE(c.m_bIsValidConnection.load());
            EXPECT_EQ(ReopensOf(*m_script), 0);
        } else {
            EXPECT_NE(c.m_nConnectError.load(), -6) << "another NAS is not this NAS's account";
            EXPECT_EQ(ReopensOf(*m_script), 1) << "another NAS goes on to the reopen";
        }
        EXPECT_EQ(m_script->CallsOf(fakenorb::Call::ValidateConnection), 0);
        c.Stop(0);
        m_nas->Stop();
        m_connection.reset();
    }
}

TEST_F(KeepAliveTest, AnAutoConnectReopenOnTheInternetIsMadeOnceMoreWhileTheLanAnswers) {
    telvatest::NasFault lanDown;
    lanDown.host = "127.0.0.2";
    lanDown.path = "/cgi-bin/authLogin.cgi";
    lanDown.status = 503;
    lanDown.count = 0;
    const struct {
        bool lanAnswers;
        int reopens;
    } cases[] = {{true, 2}, {false, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lanAnswers ? "LAN answers" : "LAN silent");
        m_script = std::make_unique<fakenorb::Script>();
        CTelvaConnection& c = Ready();
        ASSERT_TRUE(StartNas(c, k.lanAnswers ? std::vector<telvatest::NasFault>{}
                                             : std::vector<telvatest::NasFault>{lanDown}));
        m_window->m_dwPingTime = 3000;
        c.m_bAutoConnect = TRUE;
        c.m_strDefaultAddress = L"127.0.0.3";
        c.m_strLoginAddress = L"127.0.0.3";
        c.Lock();
        c.m_Addresses = {{1, TELVA_ADDRESS_LAN, L"127.0.0.2"}, {2, TELVA_ADDRESS_WAN, L"127.0.0.3"}};
        c.Unlock();
        NorbConnectionInformation inUse{};
        wcscpy(inUse.szHost, L"127.0.0.3");
        m_script->SetInformation(kUrl, NORB_CI_HOST, inUse);
        m_script->ScriptReopen(kUrl, {{TRUE}, {TRUE}, {TRUE}});
        BOOL cont = FALSE;
        LONG cancel = 0;
        EXPECT_TRUE(c.CheckDestConnection(TRUE, FALSE, &cont, &cancel));
        EXPECT_EQ(ReopensOf(*m_script), k.reopens) << "never a third";
        for (const fakenorb::ConnectionCall& call :
             m_script->ConnectionCallsOf(fakenorb::Call::ReopenConnection))
            EXPECT_EQ(call.texts.at(0), L"") << "with auto connect the engine picks from the list";
        c.Stop(0);
        m_nas->Stop();
        m_connection.reset();
    }
}

TEST_F(KeepAliveTest, TheFirstRoundNeverRunsTheFullCheckTheSecondDoesUnlessTheTestDialogIsOpen) {
    for (const bool dialogOpen : {false, true}) {
        SCOPED_TRACE(dialogOpen ? "test dialog open" : "no test dialog");
        m_script = std::make_unique<fakenorb::Script>();
        m_window->m_hConnectionTestDialog = dialogOpen ? reinterpret_cast<HWND>(0x1234) : nullptr;
        CTelvaConnection& c = Ready();
        // The full check asks the NAS who is signed in, over its web interface.
        telvatest::NasFault reply;
        reply.path = "/cgi-bin/telva/telvasrvPrepare.cgi";
        reply.count = 0;
        reply.hasBody = true;
        reply.body = "{\"status\":1,\"UID\":\"user-ann\",\"SUID\":\"nas-1\"}";
        ASSERT_TRUE(StartNas(c, {reply}));
        c.m_strLoginAddress = L"127.0.0.2";
        c.m_wPort = static_cast<USHORT>(m_nas->HttpPort());
        c.m_strNASUserUID = L"user-ann";
        // The NAS-status check after each valid round asks the same CGI; it is left out here.
        c.m_bCheckNASUserUID = FALSE;
        auto identityChecks = [&] {
            int n = 0;
            for (const telvatest::NasJournalEntry& e : m_nas->Journal())
                n += e.cgi.find("telvasrvPrepare.cgi") != std::string::npos ? 1 : 0;
            return n;
        };
        const DWORD id = StartKeepAlive(c);
        EXPECT_EQ(m_script->CallsOf(fakenorb::Call::ValidateConnection), 1);
        EXPECT_EQ(identityChecks(), 0) << "first round";
        EXPECT_EQ(c.m_dwKeepAliveWait.load(), INFINITE) << "valid and nothing pending";

        c.RequestCheckConnection(0);
        ASSERT_TRUE(ChecksDone(2, id));
        EXPECT_EQ(m_script->CallsOf(fakenorb::Call::ValidateConnection), 2);
        EXPECT_EQ(identityChecks(), dialogOpen ? 0 : 1) << "second round";
        EXPECT_EQ(ReopensOf(*m_script), 0);
        EXPECT_TRUE(c.m_bIsValidConnection.load());
        c.Stop(0);
        m_nas->Stop();
        m_connection.reset();
    }
}

TEST_F(KeepAliveTest, ABusyNasIsCheckedAgainAfterItsWaitAndAFailedCheckWaitsAMinute) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    const struct {
        int code;
        DWORD waitMs;
    } cases[] = {{-34, 20000}, {-35, 10000}, {-30, 60000}, {-31, 60000}, {-2, 60000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        m_script = std::make_unique<fakenorb::Script>();
        CTelvaConnection& c = Ready();
        m_script->ScriptValidate(kUrl, {{FALSE, k.code}, {TRUE}});
        const DWORD id = StartKeepAlive(c);
        EXPECT_EQ(m_script->CallsOf(fakenorb::Call::ValidateConnection), 1);
        EXPECT_EQ(c.m_nConnectError.load(), k.code);
        // A request without force does not wake a thread in a timed wait.
        c.RequestCheckConnection(0);
        win32test::AdvanceClock(k.waitMs - 1);
        ASSERT_TRUE(win32test::ThreadBlocked(id, 5000));
        EXPECT_EQ(Checks(), 1);
        win32test::AdvanceClock(1);
        ASSERT_TRUE(ChecksDone(2, id));
        EXPECT_EQ(Checks(), 2);
        EXPECT_TRUE(c.m_bIsValidConnection.load());
        EXPECT_EQ(c.m_nConnectError.load(), 0);
        c.Stop(0);
        m_connection.reset();
    }
}

TEST_F(KeepAliveTest, ConnectFinishStartsTheThreadsWritesTheAddressAndWarnsOfTheQuota) {
    const struct {
        bool setNASConfig;
        LONGLONG used, free;
        bool warned;
    } cases[] = {{false, 9000, 1000, true}, {true, 8999, 1001, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.setNASConfig ? "with NAS configuration" : "without");
        m_window = std::make_unique<telvatest::FakeMainWindow>();
        m_script = std::make_unique<fakenorb::Script>();
        CTelvaConnection& c = Ready();
        c.SetWorkerBody(ConnectionWorker::KeepAlive, Idle<ConnectionWorker::KeepAlive>);
        c.SetWorkerBody(ConnectionWorker::Polling, Idle<ConnectionWorker::Polling>);
        c.SetWorkerBody(ConnectionWorker::NASStatus, Idle<ConnectionWorker::NASStatus>);
        c.SetWorkerBody(ConnectionWorker::ConfigEvent, Idle<ConnectionWorker::ConfigEvent>);
        c.SetWorkerBody(ConnectionWorker::GlobalEvent, Idle<ConnectionWorker::GlobalEvent>);
        c.m_bSupportSetNASConfig = k.setNASConfig;
        c.m_llQuotaUsed = k.used;
        c.m_llQuotaFree = k.free;
        c.m_bQuotaKnown = TRUE;
        c.m_strLoginAddress = L"127.0.0.9";
        c.m_wPort = 5443;
        c.ConnectFinish();
        EXPECT_NE(c.Worker(ConnectionWorker::KeepAlive).hThread, nullptr);
        EXPECT_NE(c.Worker(ConnectionWorker::Polling).hThread, nullptr);
        EXPECT_NE(c.Worker(ConnectionWorker::NASStatus).hThread, nullptr);
        EXPECT_EQ(c.Worker(ConnectionWorker::ConfigEvent).hThread != nullptr, k.setNASConfig);
        EXPECT_EQ(c.Worker(ConnectionWorker::GlobalEvent).hThread != nullptr, k.setNASConfig);
        const std::string dump = Dump();
        EXPECT_NE(dump.find("IPAddress"), std::string::npos) << dump;
        EXPECT_NE(dump.find("127.0.0.9"), std::string::npos) << dump;
        EXPECT_NE(dump.find("5443"), std::string::npos) << dump;
        const auto notes = m_window->Notifications();
        if (k.warned) {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(std::wstring(notes[0].title.GetString()), L"Warning");
            EXPECT_NE(std::wstring(notes[0].text.GetString()).find(L"(90.00%)"), std::wstring::npos);
            EXPECT_EQ(notes[0].kind, 2);
            EXPECT_EQ(notes[0].flag, 1);
        } else {
            EXPECT_TRUE(notes.empty());
        }
        c.Stop(0);
        m_connection.reset();
    }
}

TEST_F(KeepAliveTest, AStopWhileTheLoginFinishesLeavesNoThreadStartedAfterIt) {
    CTelvaConnection& c = Ready();
    for (ConnectionWorker w :
         {ConnectionWorker::KeepAlive, ConnectionWorker::Polling, ConnectionWorker::NASStatus})
        c.SetWorkerBody(w, Idle<ConnectionWorker::KeepAlive>);
    c.m_bSupportSetNASConfig = FALSE;
    // The stop lands after the finishing step saw the connection open and before it starts
    // the threads: the interleaving of a login thread and a user removing the connection.
    bool stopped = false;
    m_window->m_onPageWindow = [&] {
        if (!std::exchange(stopped, true))
            c.Stop(0);
    };
    c.ConnectFinish();
    m_window->m_onPageWindow = nullptr;
    ASSERT_TRUE(stopped);
    for (ConnectionWorker w :
         {ConnectionWorker::KeepAlive, ConnectionWorker::Polling, ConnectionWorker::NASStatus})
        EXPECT_EQ(c.Worker(w).hThread, nullptr) << static_cast<int>(w);
}

TEST_F(KeepAliveTest, APingPassPutsTheAnsweringLanFirstAndKeepsTheSilentInTheirOrder) {
    CTelvaConnection& c = Ready();
    telvatest::NasFault slowLan;
    slowLan.host = "127.0.0.2";
    slowLan.path = "/cgi-bin/authLogin.cgi";
    slowLan.delayMs = 900;
    slowLan.count = 0;
    ASSERT_TRUE(StartNas(c, {slowLan}));
    m_window->m_dwPingTime = 3000;
    c.m_bAutoConnect = TRUE;
    c.m_strLoginAddress = L"127.0.0.8";
    c.Lock();
    c.m_Addresses = {{2, TELVA_ADDRESS_WAN, L"127.0.0.9"},
                     {2, TELVA_ADDRESS_WAN, L"127.0.0.3"},
                     {1, TELVA_ADDRESS_LAN, L"127.0.0.2"},
                     {1, TELVA_ADDRESS_LAN, L"127.0.0.8"}};
    c.Unlock();
    c.StartPingAddress(nullptr, nullptr, 0);
    c.Lock();
    const std::vector<PingAddressEntry> ranked = c.m_Addresses;
    c.Unlock();
    std::vector<std::wstring> order;
    for (const PingAddressEntry& e : ranked)
        order.push_back(e.strAddress.GetString());
    EXPECT_EQ(order, (std::vector<std::wstring>{L"127.0.0.2", L"127.0.0.3", L"127.0.0.9", L"127.0.0.8"}))
        << "a slow LAN answer before a fast WAN one, the silent behind in their order";
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_GE(ranked[0].dwRoundTripTime, 900u);
    EXPECT_LT(ranked[1].dwRoundTripTime, ranked[0].dwRoundTripTime);
    EXPECT_EQ(ranked[2].dwRoundTripTime, static_cast<DWORD>(TELVA_PING_NOT_MEASURED));
}

TEST_F(KeepAliveTest, APassStartedDuringAnotherCancelsItAndKeepsItsLateAnswersOut) {
    CTelvaConnection& c = Ready();
    // The first pass's address answers while the second pass runs; the second pass's own
    // address answers only after the first pass's wait would have ended.
    telvatest::NasFault early, late;
    early.host = "127.0.0.2";
    late.host = "127.0.0.3";
    early.path = late.path = "/cgi-bin/authLogin.cgi";
    early.count = late.count = 0;
    early.delayMs = 1200;
    late.delayMs = 2000;
    ASSERT_TRUE(StartNas(c, {early, late}));
    m_window->m_dwPingTime = 2500;
    c.m_bAutoConnect = TRUE;
    c.m_strLoginAddress = TELVA_RELAY_LOCAL_ADDRESS; // no preferred address
    std::vector<PingAddressEntry> first = {{2, TELVA_ADDRESS_WAN, L"127.0.0.2"}};
    std::vector<PingAddressEntry> second = {{2, TELVA_ADDRESS_WAN, L"127.0.0.3"}};
    std::thread earlier([&] { c.StartPingAddress(&first, nullptr, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    c.StartPingAddress(&second, nullptr, 0);
    earlier.join();
    EXPECT_NE(second[0].dwRoundTripTime, static_cast<DWORD>(TELVA_PING_NOT_MEASURED))
        << "the earlier pass's end does not stop the later one collecting";
    EXPECT_EQ(first[0].dwRoundTripTime, static_cast<DWORD>(TELVA_PING_NOT_MEASURED)) << "cancelled";
    c.Lock();
    const auto results = c.m_PingResults;
    c.Unlock();
    ASSERT_EQ(results.size(), 1u) << "the cancelled answer stays out of the later table";
    EXPECT_EQ(std::wstring(results[0].first.GetString()), L"127.0.0.3");
}

TEST_F(KeepAliveTest, APingTimeBelowOneStepOrdersTheListWithoutWaiting) {
    CTelvaConnection& c = Ready();
    telvatest::NasFault slow;
    slow.host = "127.0.0.2";
    slow.path = "/cgi-bin/authLogin.cgi";
    slow.count = 0;
    slow.delayMs = 500;
    ASSERT_TRUE(StartNas(c, {slow}));
    m_window->m_dwPingTime = 50;
    c.m_bAutoConnect = TRUE;
    c.m_strLoginAddress = TELVA_RELAY_LOCAL_ADDRESS;
    std::vector<PingAddressEntry> list = {{2, TELVA_ADDRESS_WAN, L"127.0.0.9"},
                                          {1, TELVA_ADDRESS_LAN, L"127.0.0.2"}};
    // The clock stands still: a pass that waited even one step would not come back.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<bool> done{false};
    std::thread pass([&] {
        c.StartPingAddress(&list, nullptr, 0);
        done = true;
    });
    for (int i = 0; i < 5000 && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done.load());
    win32test::SetClockMode(win32test::ClockMode::Real());
    pass.join();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].strAddress, L"127.0.0.9") << "nothing answered in time: the order stays";
    EXPECT_EQ(list[1].dwRoundTripTime, static_cast<DWORD>(TELVA_PING_NOT_MEASURED));
}

TEST_F(KeepAliveTest, TheNasAddressReportReplacesTheLanAndWanEntriesAndKeepsTheCurrentOne) {
    CTelvaConnection& c = Ready();
    c.Lock();
    c.m_Addresses = {{1, TELVA_ADDRESS_LAN, L"192.168.1.20"},
                     {1, TELVA_ADDRESS_LAN, L"10.0.0.7"},
                     {2, TELVA_ADDRESS_WAN, L"198.51.100.1"},
                     {2, TELVA_ADDRESS_DDNS, L"nas.example.net"}};
    c.Unlock();
    c.m_usInternalHttpsPort = 5443;
    NorbConnectionInformation report{};
    report.addressInfo.nHttpPort = 5080;
    report.addressInfo.nExtHttpPort = 8081;
    wcscpy(report.addressInfo.szLocalAddress, L"192.168.1.30");
    wcscpy(report.addressInfo.szExternalAddress, L"203.0.113.5");
    m_script->SetInformation(kUrl, NORB_CI_ADDRESSES, report);
    // As after a login: the address-table thread rebuilds the list from the report.
    ASSERT_TRUE(c.StartReplaceIPTableThread(L"10.0.0.7"));
    c.Lock();
    HANDLE table = c.m_hReplaceIPTableThread;
    c.Unlock();
    ASSERT_EQ(WaitForSingleObject(table, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    c.Lock();
    const std::vector<PingAddressEntry> list = c.m_Addresses;
    c.Unlock();
    std::vector<std::wstring> order;
    for (const PingAddressEntry& e : list)
        order.push_back(std::wstring(e.strAddress.GetString()) + L"/" + std::to_wstring(e.nKind) + L"/" +
                        std::to_wstring(e.nType));
    EXPECT_EQ(order, (std::vector<std::wstring>{L"nas.example.net/2/9", L"192.168.1.30/1/1",
                                                L"203.0.113.5/2/2", L"10.0.0.7/1/1"}))
        << "the report's LAN and WAN addresses replace those types; the current entry stays";
    EXPECT_EQ(c.m_usInternalHttpPort, 5080);
    EXPECT_EQ(c.m_nCurrentLanHttpPort, 5080);
    EXPECT_EQ(c.m_usExternalHttpPort, 8081);
    EXPECT_EQ(c.m_usInternalHttpsPort, 5443) << "a port the report leaves 0 is kept";
    const auto writes = m_script->ConnectionCallsOf(fakenorb::Call::AccessNASInfo);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().record.entries.size(), 4u) << "the engine is given the new list";
}
