// The NAS connection object without a NAS: construction, the small settings, the address
// and port bookkeeping, the identity check and the version comparison, and what the
// operations answer before any request is possible.
#include "WebManConnection.h"

#include "LoginTestSupport.h"
#include "NasLayerTest.h"
#include "NetworkList.h"
#include "NetworkState.h"
#include "OstraLog.h"

#include <memory>

namespace {

std::unique_ptr<CVWebManConnection> MakeConnection(int deviceType = 1, LPCWSTR uid = L"", LPCWSTR suid = L"",
                                                   LPCWSTR cuid = L"", LPCWSTR userCuid = L"",
                                                   BOOL region = FALSE) {
    return std::make_unique<CVWebManConnection>(L"PC-1", L"UUID-1", L"client-7", uid, suid, cuid, userCuid,
                                                deviceType, L"4.3.0", L"3.1.0", L"TelvaTest/1.0", 0, L"", L"",
                                                L"", L"", region, nullptr, nullptr);
}

class WebManObject : public nrxtest::NasLayerTest {
protected:
    void SetUp() override {
        NasLayerTest::SetUp();
        VSetFileLogMask(0xFFFFFFFF);
    }
    void TearDown() override {
        VSetFileLogMask(0);
        NasLayerTest::TearDown();
    }

    static std::vector<std::wstring> Hosts(CVWebManConnection& c) {
        std::vector<std::wstring> out;
        for (const auto& r : c.ReadState().hostList)
            out.push_back(std::to_wstring(r.nAddressKind) + L":" + r.szHost);
        return out;
    }
};

TEST_F(WebManObject, ConstructionAndSmallSettings) {
    EXPECT_EQ(MakeConnection(7)->ReadState().nDeviceType, 5) << "an unknown device type";
    EXPECT_EQ(MakeConnection(0)->ReadState().nDeviceType, 0);
    auto c = MakeConnection();
    EXPECT_EQ(c->GetConnectionType(), 4);
    EXPECT_EQ(c->GetConnectionScheme(), 5);
    c->UpdateSecureConnection(TRUE);
    EXPECT_EQ(c->GetConnectionScheme(), 6);
    EXPECT_EQ(c->ReadState().strTunnelHost, L"127.0.0.1");
    EXPECT_EQ(c->ReadState().unGetNodeLimit, 200u);

    struct Page {
        int kind;
        UINT asked;
        unsigned limit;
    } const pages[] = {{8, 0, 200}, {1, 0, 200}, {2, 0, 100}, {2, 40, 40}};
    for (const auto& p : pages) {
        EXPECT_EQ(c->UpdateIPConnectType(p.kind, p.asked), 0);
        EXPECT_EQ(c->ReadState().unGetNodeLimit, p.limit) << p.kind << "/" << p.asked;
    }

    EXPECT_EQ(c->SetLoginInfo(TRUE, L""), 1);
    EXPECT_EQ(c->ReadState().bSupportVToken, 0) << "an empty token changes nothing";
    EXPECT_EQ(c->SetLoginInfo(TRUE, L"tok-1"), 1);
    EXPECT_EQ(c->ReadState().strLoginVToken, L"tok-1");
    EXPECT_EQ(c->UpdateUserPassword(nullptr), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(c->SetProxyInfo(2, 3, L"proxy.example:3128", L"*.local", L"pu", L"Proxy-Secret-9"), 1);
    OstraProxyInfo proxy{};
    EXPECT_EQ(c->GetProxyInfo(&proxy), 1);
    EXPECT_EQ(proxy.nProxyMode, 2);
    EXPECT_EQ(proxy.nAccessType, 3);
    EXPECT_STREQ(proxy.szProxyServer, L"proxy.example:3128");
    EXPECT_STREQ(proxy.szProxyBypass, L"*.local");
    EXPECT_EQ(c->GetProxyInfo(nullptr), 0);
    AddSecret("Proxy-Secret-9");

    LPCWSTR listed[] = {L"/home/.Telva/T/"};
    LPCWSTR real[] = {L"/Team/"};
    EXPECT_EQ(c->SetTeamFolderInfo(1, listed, real, nullptr), 0) << "without a session the lists stay empty";
}

TEST_F(WebManObject, AnswersWithoutASession) {
    auto c = MakeConnection();
    NRXAuthContext* copy = nullptr;
    EXPECT_EQ(c->CloneConnectionInstance(&copy), 2);
    EXPECT_EQ(c->Close(0), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(c->Activate(L""), 0);
    EXPECT_EQ(c->Activate(L"N2"), -1);
    EXPECT_EQ(c->StopKeepAlive(), -1);
    OstraConnectionInformation* info = new OstraConnectionInformation();
    EXPECT_EQ(c->SetInformation(0x200, nullptr, nullptr, info), ERROR_NOT_SUPPORTED);
    delete info;

    OstraTwoStepInfo twoStep{};
    int match = 5, retry = 0;
    EXPECT_EQ(c->Open(L"https://127.0.0.1:1/", L"", L"pw", 0, 0, nullptr, nullptr, &match, nullptr, nullptr,
                      nullptr, &retry, &twoStep, FALSE),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(match, -1);
    EXPECT_EQ(c->Open(L"https://127.0.0.1:1/", L"ann", L"pw", 0, 0, nullptr, nullptr, &match, nullptr,
                      nullptr, nullptr, &retry, nullptr, FALSE),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(c->Open(L"ftp://127.0.0.1/", L"ann", L"pw", 0, 0, nullptr, nullptr, &match, nullptr, nullptr,
                      nullptr, &retry, &twoStep, FALSE),
              ERROR_INVALID_PARAMETER)
        << "a NAS speaks http or https only";
    EXPECT_EQ(c->Open((L"http://" + std::wstring(300, L'h') + L"/").c_str(), L"ann", L"pw", 0, 0, nullptr,
                      nullptr, &match, nullptr, nullptr, nullptr, &retry, &twoStep, FALSE),
              ERROR_INSUFFICIENT_BUFFER)
        << "the splitter's error comes back unchanged";
    EXPECT_FALSE(c->ReadState().bHasSession);
}

TEST_F(WebManObject, UrlSplitting) {
    auto c = MakeConnection();
    std::wstring scheme = L"x", host = L"x", path = L"x";
    WORD port = 1;
    EXPECT_EQ(c->CrackPathName(L"https://nas.local/Public/Sync", scheme, host, port, path), 0);
    EXPECT_EQ(scheme, L"https");
    EXPECT_EQ(host, L"nas.local");
    EXPECT_EQ(port, 443);
    EXPECT_EQ(path, L"/Public/Sync");
    EXPECT_EQ(c->CrackPathName(L"http://nas:5000", scheme, host, port, path), 0);
    EXPECT_EQ(port, 5000);
    EXPECT_EQ(path, L"");
    EXPECT_EQ(c->CrackPathName(L"nas", scheme, host, port, path), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    EXPECT_EQ(host, L"nas") << "a failure leaves the outputs alone";
}

TEST_F(WebManObject, HostListAccess) {
    auto c = MakeConnection();
    logintest::SetHosts(*c, {logintest::Host(1, L"10.0.0.5"), logintest::Host(2, L"nas.ddns.example"),
                             logintest::Host(1, L"10.0.0.6")});
    OstraNASAccessInfo info{};
    EXPECT_EQ(c->AccessNASInfo(0x40, 1, &info), 0);
    EXPECT_EQ(info.nHostCount, 3);

    // Reading writes no more entries than the caller made room for.
    OstraHostListEntry got[2]{};
    OstraHostListEntry* room[] = {&got[0], &got[1]};
    info.nHostCount = 2;
    info.ppHostList = room;
    EXPECT_EQ(c->AccessNASInfo(0x1, 1, &info), 0);
    EXPECT_EQ(info.nHostCount, 2);
    EXPECT_STREQ(got[1].szHost, L"nas.ddns.example");
    EXPECT_EQ(got[1].nAddressKind, 2);

    // Two entries to the front, in the caller's order, an older equal record removed.
    std::vector<OstraHostListEntry> front = {logintest::Host(1, L"10.0.0.6"),
                                             logintest::Host(1, L"192.168.1.9")};
    std::vector<OstraHostListEntry*> pointers = {&front[0], &front[1]};
    info.nHostCount = 2;
    info.ppHostList = pointers.data();
    EXPECT_EQ(c->AccessNASInfo(0x20, 1, &info), 0) << "reading with 0x20 answers 0 and changes nothing";
    EXPECT_EQ(Hosts(*c), (std::vector<std::wstring>{L"1:10.0.0.5", L"2:nas.ddns.example", L"1:10.0.0.6"}));
    EXPECT_EQ(c->AccessNASInfo(0x20, 0, &info), 0);
    EXPECT_EQ(Hosts(*c), (std::vector<std::wstring>{L"1:10.0.0.6", L"1:192.168.1.9", L"1:10.0.0.5",
                                                    L"2:nas.ddns.example"}));

    OstraNASAccessInfo ports{};
    ports.nLanTlsPort = 5001;
    ports.nWanHttpPort = 18080;
    ports.nTunnelPort = 41000;
    wcscpy(ports.szRelayHost, L"127.0.0.9");
    EXPECT_EQ(c->AccessNASInfo(0x2 | 0x4 | 0x8 | 0x10, 0, &ports), 0);
    const auto s = c->ReadState();
    EXPECT_EQ(s.wSslPort, 5001);
    EXPECT_EQ(s.wExtHttpPort, 18080);
    EXPECT_EQ(s.wExtSslPort, 0) << "a port of 0 is not taken";
    EXPECT_EQ(s.wTunnelPort, 41000);
    EXPECT_EQ(s.strTunnelHost, L"127.0.0.9");

    EXPECT_EQ(c->AccessNASInfo(0x80, 0, &ports), -1) << "the reset alone serves nothing";
    const auto reset = c->ReadState();
    EXPECT_TRUE(reset.hostList.empty());
    EXPECT_EQ(reset.wSslPort, 0);
    EXPECT_EQ(reset.wTunnelPort, 0);
    EXPECT_EQ(reset.strTunnelHost, L"");
}

TEST_F(WebManObject, TlsPortForAnotherHost) {
    auto c = MakeConnection(1, L"", L"", L"", L"", FALSE);
    logintest::SetHosts(*c, {logintest::Host(1, L"10.0.0.5"), logintest::Host(2, L"nas.ddns.example")});
    OstraNASAccessInfo ports{};
    ports.nLanTlsPort = 6001;
    EXPECT_EQ(c->AccessNASInfo(0x2, 0, &ports), 0);
    EXPECT_EQ(c->GetSslPortForHost(L"127.0.0.1", 1), 0) << "the relay host";
    EXPECT_EQ(c->GetSslPortForHost(L"10.0.0.5", 0), 6001);
    EXPECT_EQ(c->GetSslPortForHost(L"NAS.ddns.example", 1), 443) << "no WAN TLS port: the region's default";
    EXPECT_EQ(c->GetSslPortForHost(L"nas.ddns.example", 0), 0);
    auto region = MakeConnection(1, L"", L"", L"", L"", TRUE);
    EXPECT_EQ(region->GetSslPortForHost(L"elsewhere", 1), 5001);
}

TEST_F(WebManObject, VersionComparison) {
    auto c = MakeConnection();
    struct Case {
        const wchar_t* utility;
        const wchar_t* nas;
        bool ok;
        int result;
    } const cases[] = {{L"5.0.0", L"4.9", true, 1},   {L"5.0.0", L".9", false, 0},
                       {L"4.3.0", L"4.9.1", true, 0}, {L"4.3.0", L"10.1", true, -1},
                       {L"4.", L"4.1", false, 0},     {L"", L"4.1", false, 0}};
    for (const auto& k : cases) {
        int result = 99;
        EXPECT_EQ(c->CheckVersion(k.utility, k.nas, &result), k.ok) << k.utility << " " << k.nas;
        if (k.ok) {
            EXPECT_EQ(result, k.result) << k.utility << " " << k.nas;
        }
    }
}

TEST_F(WebManObject, IdentityCheck) {
    auto record = [](const wchar_t* uid, const wchar_t* suid, const wchar_t* cuid, const wchar_t* userCuid,
                     const wchar_t* version = L"4.3.1.0") {
        NRXNasUIDInfo r{};
        wcscpy(r.szUID, uid);
        wcscpy(r.szSUID, suid);
        wcscpy(r.szCUID, cuid);
        wcscpy(r.szUserCUID, userCuid);
        wcscpy(r.szTelvaVersion, version);
        r.bSyncCGI = 1;
        r.bUserType = 1;
        return r;
    };
    int match = 99;

    auto anonymous = MakeConnection();
    NRXNasUIDInfo onlySuid = record(L"", L"S1", L"", L"");
    int p = 0;
    EXPECT_EQ(anonymous->GetNASUID(&onlySuid, &p, &match), -10) << "a SUID without a UID";
    NRXNasUIDInfo old = record(L"U1", L"S1", L"C1", L"", L"4.1.0");
    old.bSyncCGI = 0;
    EXPECT_EQ(anonymous->GetNASUID(&old, &p, &match), 0);
    EXPECT_EQ(old.bSyncCGI, 1);
    EXPECT_EQ(p, 10) << "the login then ends with 1326";
    EXPECT_EQ(anonymous->ReadState().strNASAppVersion, L"4.1.0");

    auto mine = MakeConnection(1, L"U1", L"S1", L"C1", L"UC1");
    struct Case {
        int p;
        NRXNasUIDInfo info;
        int expected;
        int match;
        bool networkDown = false;
    };
    NRXNasUIDInfo same = record(L"U1", L"S1", L"C1", L"UC1");
    NRXNasUIDInfo booting = same;
    booting.bBooting = 1;
    NRXNasUIDInfo busy = same;
    busy.bMigrating = busy.bRecovering = busy.bBackupRestoring = 1;
    NRXNasUIDInfo newer = record(L"U1", L"S1", L"C1", L"UC1", L"5.0.0");
    NRXNasUIDInfo otherUser = record(L"U9", L"S1", L"C1", L"UC9");
    otherUser.bUserType = 0;
    std::vector<Case> cases = {
        {0, same, 0, 1},
        {2, same, -9, -1},
        {2, same, -8, -1, true},
        {11, same, OSTRA_ERROR_PROXY_AUTH_REQ, -1},
        {17, same, -7, -1},
        {0, record(L"U1", L"S1", L"c1-but-another", L"UC1"), OSTRA_NAS_NOT_MATCH, 0},
        {0, booting, -35, 1},
        {0, busy, -34, 1},
        {0, newer, OSTRA_ERROR_VERSION_UTILITY_UPGRADE, 1},
        {0, otherUser, OSTRA_ERROR_USER_NO_EXIST, -1},
    };
    for (auto& k : cases) {
        win32test::SetNetworkProbeAnswers(!k.networkDown, !k.networkDown);
        win32test::SetNetworkConnectivity(k.networkDown ? std::optional<int>(NLM_CONNECTIVITY_DISCONNECTED)
                                                        : std::nullopt);
        int result = k.p;
        EXPECT_EQ(mine->GetNASUID(&k.info, &result, &match), k.expected) << "p " << k.p << " " << k.expected;
        EXPECT_EQ(match, k.match) << "p " << k.p << " " << k.expected;
    }
}

} // namespace
