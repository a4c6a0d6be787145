// The request frame of the program's NAS requests, shown through the NAS-status request:
// URL roots and the slave-id prefix, TLS and pinning, forwarded-for and redirects, the
// outcomes and their codes with their log lines, cancel, the repeat after a time-out, the
// host check, the proxy, and that no secret reaches the log.
#include "NRXSyncRequests.h"
#include "NasRequestTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using nasreqtest::kSyncCgi;
using nasreqtest::kWfmCgi;
using telvatest::NasFault;
using telvatest::NasOptions;
using telvatest::NasTls;

class NRXFrame : public nasreqtest::NasRequestTest {
protected:
    int Status(LPCWSTR host = L"127.0.0.1", int atPort = 0, LPCWSTR slave = L"", int* cancel = nullptr) {
        NRXNASStatusInfo info{};
        status = 99;
        return NRXTelvaGetNASStatus(Info(), host, atPort ? atPort : port, slave, 1, cancel, &status, &info);
    }
    int status = 0;
};

TEST_F(NRXFrame, RootsAndTheSlaveIdPrefix) {
    ASSERT_TRUE(nas.SetConfig(R"({"slaves": ["S2"]})"));
    nasreqtest::Endpoint::Set(Info()->szSlaveID, L"S1");
    EXPECT_EQ(Status(L"127.0.0.1", 0, L"s1"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Status(L"127.0.0.1", 0, L"S2"), 0);
    Info()->bSyncCGI = 0;
    EXPECT_EQ(Status(L"127.0.0.1", 0, L"S2"), 0);
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].target.rfind(std::string(kSyncCgi) + "?func=orvel_get_nas_status&sid=" + sid, 0), 0u)
        << "the caller's node differs only in case: no prefix; " << journal[0].target;
    EXPECT_EQ(journal[0].Query("check_detail"), "1");
    EXPECT_EQ(journal[1].target.rfind(std::string("/S2") + kSyncCgi, 0), 0u) << journal[1].target;
    EXPECT_EQ(journal[1].slave, "S2");
    EXPECT_EQ(journal[2].target.rfind(kWfmCgi, 0), 0u) << "the web file manager never takes a prefix";
    EXPECT_EQ(journal[2].Query("check_detail"), "") << "nor the check_detail of the sync server";
    EXPECT_EQ(journal[0].Header("User-Agent"), "TelvaTest/1.0");
    EXPECT_EQ(journal[0].Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(journal[0].Header("Connection"), "Keep-Alive");
}

TEST_F(NRXFrame, OutcomesTheirCodesAndLines) {
    struct Case {
        int http;
        int result;
        const wchar_t* line;
    } cases[] = {
        {404, 14, L"NRXTelvaGetNASStatus(127.0.0.1:%d): Failed(statusCode=404)(errorCode=0)(nError=0)"},
        {407, 11, L"NRXTelvaGetNASStatus(127.0.0.1:%d): NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"},
        {503, 12, L"NRXTelvaGetNASStatus(127.0.0.1:%d): NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL"},
        {500, 14, L"NRXTelvaGetNASStatus(127.0.0.1:%d): Failed(statusCode=500)(errorCode=0)(nError=0)"},
    };
    for (const auto& c : cases) {
        win32test::ClearDebugOutput();
        ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_get_nas_status", c.http)), 0);
        EXPECT_EQ(Status(), c.result) << c.http;
        EXPECT_EQ(status, -1) << c.http << ": no reply read, the status stays";
        EXPECT_TRUE(Logged(win32::FormatW(c.line, port))) << c.http;
        EXPECT_TRUE(Logged(
            win32::FormatW(L"NRXTelvaGetNASStatus(127.0.0.1:%d): failed dwStatus(%d)", port, c.result)))
            << c.http;
    }
    EXPECT_TRUE(Logged(L"[TelvaNRXShare]")) << "the frame writes the sharing-request log";

    NasFault empty = Fault(kSyncCgi, "orvel_get_nas_status");
    empty.hasBody = true;
    ASSERT_GT(nas.AddFault(empty), 0);
    EXPECT_EQ(Status(), 14);
    EXPECT_TRUE(
        Logged(win32::FormatW(L"NRXTelvaGetNASStatus(127.0.0.1:%d) NRX_PARSE_XML_EMPTY_RESPONSE", port)));
    NasFault garbage = Fault(kSyncCgi, "orvel_get_nas_status");
    garbage.hasBody = true;
    garbage.body = "<html>";
    ASSERT_GT(nas.AddFault(garbage), 0);
    EXPECT_EQ(Status(), 14);
    EXPECT_TRUE(Logged(win32::FormatW(L"NRXTelvaGetNASStatus(127.0.0.1:%d) NRX_PARSE_XML_FAIL", port)));

    EXPECT_EQ(Status(L"127.0.0.1", telvatest::ClosedLoopbackPort()), 2) << "nothing listens there";
}

TEST_F(NRXFrame, ForwardedForWaitsLongerAndFollowsNoRedirect) {
    NRXTelvaRequest plain(L"NRXTelvaGetNASStatus", L"127.0.0.1", port);
    ASSERT_TRUE(plain.Open(Info()));
    EXPECT_EQ(plain.TimeoutMs(), 60000);
    nasreqtest::Endpoint::Set(Info()->szForwardedFor, L"203.0.113.7");
    NRXTelvaRequest relayed(L"NRXTelvaGetNASStatus", L"127.0.0.1", port);
    ASSERT_TRUE(relayed.Open(Info()));
    EXPECT_EQ(relayed.TimeoutMs(), 120000);

    NasFault moved = Fault(kSyncCgi, "orvel_get_nas_status");
    moved.redirect = "http";
    ASSERT_GT(nas.AddFault(moved), 0);
    EXPECT_EQ(Status(), 14) << "a 302 through a relay is no answer";
    auto journal = nas.Journal();
    ASSERT_EQ(journal.size(), 1u) << "the redirect was not followed";
    EXPECT_EQ(journal[0].Header("X-Forwarded-For"), "203.0.113.7");

    Info()->szForwardedFor[0] = 0;
    ASSERT_TRUE(nas.ClearJournal());
    ASSERT_GT(nas.AddFault(moved), 0);
    EXPECT_EQ(Status(), 0) << "without a relay the redirect is followed";
    EXPECT_EQ(nas.Journal().size(), 2u);
}

TEST_F(NRXFrame, CancelDuringTheTransfer) {
    NasFault slow = Fault(kSyncCgi, "orvel_get_nas_status");
    slow.delayMs = 5000;
    ASSERT_GT(nas.AddFault(slow), 0);
    int cancel = 0;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Status(L"127.0.0.1", 0, L"", &cancel), 14);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500))
        << "the transfer ended at the cancel, not at the reply";
    EXPECT_EQ(status, -1);
}

TEST_F(NRXFrame, TimeOutsAndTheirOneRepeat) {
    // Past the limit: the NAS is taken as unreachable, and asked once.
    nasrequesttest::SetTimeouts(1000, 0);
    NasFault slow = Fault(kSyncCgi, "orvel_get_nas_status");
    slow.delayMs = 3000;
    slow.count = 0;
    ASSERT_GT(nas.AddFault(slow), 0);
    EXPECT_EQ(Status(), 2);
    EXPECT_EQ(nas.Journal().size(), 1u) << "no second attempt after the whole time went by";

    // An early time-out (the connection was not made in time) is tried once more; when
    // that one times out too, the result is 4.
    telvatest::FullLoopbackListener full;
    nasrequesttest::SetTimeouts(10000, 300);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Status(L"127.0.0.1", full.Port()), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(590))
        << "two attempts of 300 ms each";
}

TEST_F(NRXFrame, HostsThatAreNoNameOrAddressSendNothing) {
    for (const wchar_t* host :
         {L"a@b:1", L"", L"127.0.0.1/x", L"127.0.0.1:80", L"a b", L"h%41", L"h?x", L"\u00e9.lan"}) {
        win32test::ClearDebugOutput();
        EXPECT_EQ(Status(host), 8) << win32::WideToUtf8(host);
        EXPECT_EQ(status, 99) << "nothing was touched";
        EXPECT_TRUE(Logged(L"NRX_PARSE_XML_INVALID_PARAMETER"));
    }
    EXPECT_TRUE(nas.Journal().empty());
    EXPECT_EQ(Status(L"127.0.0.1", -1), 8);
    Info()->lpSid = nullptr;
    EXPECT_EQ(Status(), 8) << "a record without a session";
    EXPECT_TRUE(nas.Journal().empty());

    Info()->lpSid = endpoint->sid.data();
    EXPECT_EQ(Status(L"localhost"), 0) << "a host name";
    EXPECT_EQ(Status(L"::1", telvatest::ClosedLoopbackPort()), 2) << "an IPv6 literal goes in brackets";
    EXPECT_TRUE(NRXHostIsNameOrAddress(L"[::1]"));
    EXPECT_TRUE(NRXHostIsNameOrAddress(L"nas-1.example.com"));
    EXPECT_FALSE(NRXHostIsNameOrAddress(L"[::1]:80"));
    EXPECT_FALSE(NRXHostIsNameOrAddress(L"::g"));
}

TEST_F(NRXFrame, ManualProxyServesHttpsTooAndItsPasswordStaysOutOfTheLog) {
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    Info()->dwProxyMode = 2;
    nasreqtest::Endpoint::Set(Info()->szProxyServer, win32::Utf8ToWide(nas.ProxyAddress()));
    nasreqtest::Endpoint::Set(Info()->szProxyUser, L"puser");
    nasreqtest::Endpoint::Set(Info()->szProxyPassword, L"Proxy-Pass-9");
    AddSecret("Proxy-Pass-9");
    Info()->bSSL = 1;
    EXPECT_EQ(Status(L"127.0.0.1", nas.HttpsPort()), 0);
    auto proxy = nas.Journal("proxy");
    ASSERT_EQ(proxy.size(), 1u) << "the proxy carries https as well";
    EXPECT_EQ(proxy[0].method, "CONNECT");
    EXPECT_FALSE(proxy[0].proxyAuthorization.empty());
    EXPECT_EQ(nas.Journal("https").size(), 1u);
    EXPECT_EQ(Info()->bProxyFound, 0) << "a manual proxy is no found one";

    // A failure's lines name neither the session id nor the password.
    ASSERT_GT(nas.AddFault(Fault(kSyncCgi, "orvel_get_nas_status", 404)), 0);
    EXPECT_EQ(Status(L"127.0.0.1", nas.HttpsPort()), 14);
}

TEST_F(NRXFrame, TlsFlagVerifiesTheCertificate) {
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, std::make_shared<cpr::MemoryPinStore>()});
    Info()->bSSL = 1;
    EXPECT_EQ(Status(L"127.0.0.1", nas.HttpsPort()), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nas.Journal("https").size(), 1u);
    EXPECT_TRUE(nas.Journal("http").empty());
}

class NRXFrameSelfSigned : public NRXFrame {
protected:
    NasOptions Options() const override { return {NasTls::SelfSignedA, "{}"}; }
};

TEST_F(NRXFrameSelfSigned, PinnedOnFirstUseInTheRecordsStoreAndAnotherCertificateGetsNothing) {
    cpr::SetDefaultVerifySsl({nas.Certificates().caFile, nullptr});
    Info()->bSSL = 1;
    EXPECT_EQ(Status(L"127.0.0.1", nas.HttpsPort()), 16) << "no CA vouches for it and there is no pin store";
    EXPECT_TRUE(nas.Journal("https").empty());

    cpr::MemoryPinStore pins;
    Info()->pPinStore = &pins;
    EXPECT_EQ(Status(L"127.0.0.1", nas.HttpsPort()), 0) << "trusted on first use";
    const std::string key = "127.0.0.1:" + std::to_string(nas.HttpsPort());
    ASSERT_EQ(pins.Pins().count(key), 1u) << "pinned in the record's store";
    EXPECT_EQ(pins.Pins()[key], nas.Certificates().selfSignedA.sha256);

    ASSERT_TRUE(nas.Restart({NasTls::SelfSignedB, "{}"})) << nas.Error();
    ASSERT_TRUE(nas.ClearJournal());
    sid = nas.CreateSession("ann");
    endpoint->sid = win32::Utf8ToWide(sid);
    Info()->lpSid = endpoint->sid.data();
    EXPECT_EQ(Status(L"127.0.0.1", nas.HttpsPort()), 16) << "another certificate on a pinned host";
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(nas.Journal("https").empty()) << "nothing was sent";
    EXPECT_EQ(pins.Pins()[key], nas.Certificates().selfSignedA.sha256) << "the pin is kept";
}

} // namespace
