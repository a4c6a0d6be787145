// The connection's registry writers, read back through the configuration store's loader,
// and the edit page's changes with the checks they ask for.
#include "ConnectionFixture.h"

#include "Win32.h"

#include <atomic>
#include <chrono>
#include <thread>

using connectiontest::ConnectionTest;
using telvatest::FakeSession;

namespace {

const std::wstring kNas = L"http://127.0.0.1:5000";

PingAddressEntry Entry(const wchar_t* address, int kind, int type) {
    PingAddressEntry entry;
    entry.strAddress = address;
    entry.nKind = kind;
    entry.nType = type;
    return entry;
}

// The stored link values of connection 1 that the loader needs, with the password sealed
// by the connection itself.
std::string StoredLink() {
    return "[ConnectionInfo\\1\\LinkInfo]\n\"Enabled\"=dword:1\n\"PCName\"=sz:\"PC-1\"\n"
           "\"IPAddress\"=sz:\"192.168.1.20\"\n\"Port\"=dword:8080\n\"UserName\"=sz:\"ann\"\n"
           "\"NasID\"=sz:\"uid-1\"\n\"NasSUID\"=sz:\"nas-1\"\n\"LocalUserID\"=sz:\"local-1\"\n";
}

std::atomic<int> g_wakes{0};

// A worker that counts its wake-ups until it is stopped.
template <ConnectionWorker W> unsigned __stdcall CountingBody(void* param) {
    auto* connection = static_cast<CTelvaConnection*>(param);
    ConnectionThread& slot = connection->Worker(W);
    while (!slot.bStop.load() && !connection->IsClosing())
        if (WaitForSingleObject(slot.hEvent, 20) == WAIT_OBJECT_0 && !slot.bStop.load())
            ++g_wakes;
    return 0;
}

bool WaitFor(const std::atomic<int>& value, int n) {
    for (int i = 0; i < 300 && value.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return value.load() >= n;
}

class RegistryTest : public ConnectionTest {
protected:
    // The connection opened from the record, its password stored by the edit page.
    CTelvaConnection& Stored(const ConnectionLinkInfo& settings = Settings()) {
        EXPECT_TRUE(Load(StoredLink()));
        CTelvaConnection& connection = Opened(settings);
        connection.m_strPassword.Empty();
        Edit(connection, {});
        // What that edit asked for is not the test's.
        connection.m_CheckCancel.Set(0);
        connection.m_bSettingsRecheck = FALSE;
        connection.m_bCheckConnectionNow = FALSE;
        connection.m_Addresses.clear();
        return connection;
    }
    // The edit page applying the connection's own values, with the changes a test makes.
    struct Changes {
        const wchar_t* password = L"secret";
        const wchar_t* address = nullptr;
        int ssl = -1;
    };
    void Edit(CTelvaConnection& c, const Changes& changes) {
        const CString address = changes.address ? CString(changes.address) : c.m_strLoginAddress;
        const BOOL ssl = changes.ssl < 0 ? c.m_bSecureConnect : changes.ssl;
        c.UpdateConnectionInfo(address, changes.password, c.m_wPort, ssl, c.m_bAutoConnect, c.m_strPCName,
                               L"", 0, c.m_bUseSpecifyHttpPort, c.m_bUseSpecifyHttpsPort, 0, 0, 0, 0, nullptr,
                               nullptr);
    }
};

} // namespace

TEST_F(RegistryTest, TheAddressListIsStoredWholeAndNumberedFromOne) {
    ASSERT_TRUE(Load("[ConnectionInfo\\1\\LinkInfo\\NASInfo]\n\"AddressNUM\"=dword:4\n"
                     "\"Address1\"=sz:\"10.0.0.1,1,1\"\n\"Address2\"=sz:\"10.0.0.2,1,1\"\n"
                     "\"Address3\"=sz:\"10.0.0.3,1,1\"\n\"Address4\"=sz:\"10.0.0.4,1,1\"\n"
                     "\"Address9\"=sz:\"10.0.0.9,1,1\"\n\"InternalHttpPort\"=dword:5000\n"));
    CTelvaConnection& connection = Stored();
    connection.m_Addresses = {Entry(L"192.168.1.20", 1, 1), Entry(L"nas1.vorn-relays.com", 2, 3)};
    ASSERT_TRUE(connection.SaveIPListRegistry(1));
    ConnectionLinkInfo info;
    ASSERT_TRUE(ReadBack(info));
    ASSERT_EQ(info.Addresses.size(), 2u);
    EXPECT_EQ(info.Addresses[0].strAddress, L"192.168.1.20");
    EXPECT_EQ(info.Addresses[1].nType, 3);
    EXPECT_EQ(info.usInternalHttpPort, 5000) << "without an engine connection the ports stay";
    const std::string dump = Dump();
    EXPECT_NE(dump.find("\"Address1\"=sz:\"192.168.1.20,1,1\"\n\"Address2\"=sz:\"nas1.vorn-relays.com,2,3\"\n"
                        "\"AddressNUM\"=dword:2\n"),
              std::string::npos)
        << dump;
    EXPECT_EQ(dump.find("Address3"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Address9"), std::string::npos) << dump;

    connection.m_Addresses.clear();
    const std::string before = Dump();
    EXPECT_TRUE(connection.SaveIPListRegistry(1));
    EXPECT_EQ(Dump(), before) << "an empty list leaves the stored one";
}

TEST_F(RegistryTest, TheEnginesListAndPortsReplaceTheConnectionsOnSave) {
    CTelvaConnection& connection = Stored();
    fakenorb::AddressRecord record;
    record.lanHttp = 5000;
    record.lanHttps = 5001;
    record.wanHttps = 8443;
    record.entries = {NorbAddressEntry{1, 1, 0, L"10.0.0.5"}, NorbAddressEntry{2, 4, 0, L"relay-end"}};
    m_script->SetAddressRecord(kNas, record);
    Connect(connection, kNas);
    connection.m_strCloudDNSAddress = L"nas1.vorn-relays.com";
    connection.m_strOzidEmail = L"ann@example.com";
    ASSERT_TRUE(connection.SaveIPListRegistry(1));
    ASSERT_EQ(connection.m_Addresses.size(), 3u);
    EXPECT_EQ(connection.m_Addresses[1].nType, TELVA_ADDRESS_RELAY_LAN)
        << "the engine numbers its types apart";
    EXPECT_EQ(connection.m_Addresses[2].strAddress, L"nas1.vorn-relays.com") << "the cloud name is kept";
    ConnectionLinkInfo info;
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.Addresses.size(), 3u);
    EXPECT_EQ(info.usInternalHttpsPort, 5001);
    EXPECT_EQ(info.usExternalHttpsPort, 8443);
    EXPECT_EQ(info.strOzidEmail, L"ann@example.com");
}

TEST_F(RegistryTest, TheAddressInUseIsStoredAndTheTunnelEndStandsForTheCloudName) {
    HANDLE trigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_app->m_hTriggerEvent = trigger;
    CTelvaConnection& connection = Stored();
    connection.m_strLoginAddress = TELVA_RELAY_LOCAL_ADDRESS;
    connection.m_wPort = 40123;
    connection.m_usExternalHttpPort = 18080;
    connection.m_Addresses = {Entry(L"203.0.113.9", 2, 2), Entry(L"nas1.vorn-relays.com", 2, 3),
                              Entry(L"nas2.vorn-relays.com", 2, 3)};
    ASSERT_TRUE(connection.SaveIPListRegistry(2));
    ConnectionLinkInfo info;
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.strIPAddress, L"nas1.vorn-relays.com");
    EXPECT_EQ(info.usPort, 18080) << "the Internet port of HTTP";
    EXPECT_EQ(WaitForSingleObject(trigger, 0), WAIT_OBJECT_0);

    connection.m_Addresses = {Entry(L"203.0.113.9", 2, 2)};
    ASSERT_TRUE(connection.SaveIPListRegistry(2));
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.strIPAddress, L"127.0.0.1");
    EXPECT_EQ(info.usPort, 40123);
    CloseHandle(trigger);
}

TEST_F(RegistryTest, TokensIdentitiesAndShareValues) {
    CTelvaConnection& connection = Stored();
    connection.UpdateVTokenReg(L"vtoken-1");
    ConnectionLinkInfo info;
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.strVToken, L"vtoken-1");
    EXPECT_EQ(connection.GetVToken(), L"vtoken-1");
    connection.UpdateVTokenReg(L"");
    ASSERT_TRUE(ReadBack(info));
    EXPECT_TRUE(info.strVToken.IsEmpty());
    EXPECT_EQ(connection.m_LoginInfo.unKind, 0u) << "back to password logins";
    EXPECT_TRUE(connection.GetVToken().IsEmpty());
    EXPECT_EQ(Logged(L"CTelvaConnection::UpdateVTokenReg Delete TELVA_LINK_USER_VTOKEN Register"), 1);

    connection.m_strNASCUID = L"cuid-1";
    connection.m_strNASUserCUID = L"ucuid-1";
    connection.UpdateCUIDReg(1, 1);
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.strNasCUID, L"cuid-1");
    connection.m_strNASCUID.Empty();
    connection.UpdateCUIDReg(1, 0);
    connection.UpdateCUIDReg(1, 0); // a missing value counts as removed
    ASSERT_TRUE(ReadBack(info));
    EXPECT_TRUE(info.strNasCUID.IsEmpty());
    EXPECT_EQ(info.strNasUserCUID, L"ucuid-1");
    EXPECT_EQ(Logged(L"UpdateCUIDReg RegDeleteValue Failed"), 0);

    connection.m_nTeamFolderUserType = 0;
    connection.UpdateTeamFolderUserReg(L"team", 2);
    EXPECT_EQ(Dump().find("TeamFolderUserType"), std::string::npos) << "type 0 writes nothing";
    connection.m_nTeamFolderUserType = 1;
    connection.UpdateTeamFolderUserReg(L"team", 2);
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.nTeamFolderUserType, 2);
    EXPECT_EQ(info.strTeamFolderUserText, L"team");
    // The share-to-users dialog's three choices, read back as it reads them.
    for (const auto& [type, text] : std::vector<std::pair<int, CString>>{{1, L""}, {3, L"NB"}, {2, L""}}) {
        connection.UpdateTeamFolderUserReg(text, type);
        ASSERT_TRUE(ReadBack(info));
        EXPECT_EQ(info.nTeamFolderUserType, type);
        EXPECT_EQ(info.strTeamFolderUserText, text);
        int shown = 0;
        CString domain;
        connection.GetTeamFolderUserChoice(shown, domain);
        EXPECT_EQ(shown, type);
        EXPECT_EQ(domain, text);
    }

    connection.UpdateShareLinkReg(L"share.example.org", TELVA_ADDRESS_RELAY_P2P, 1);
    ASSERT_TRUE(ReadBack(info));
    EXPECT_TRUE(info.strShareLinkAddr.IsEmpty());
    EXPECT_EQ(info.nShareLinkAddrType, TELVA_ADDRESS_RELAY_P2P);
    EXPECT_EQ(info.nShareLinkUseSSL, 1);
    EXPECT_NE(Dump().find("\"ShareLinkAddr\"=sz:\"\""), std::string::npos);

    connection.m_strSlaveID = L"S1";
    EXPECT_TRUE(connection.SaveSlaveIDRegistry());
    EXPECT_TRUE(connection.SaveMACAddrRegistry(L"00:11:22:33:44:55"));
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.strSlaveID, L"S1");
    EXPECT_EQ(info.strMACAddress, L"00:11:22:33:44:55");
}

TEST_F(RegistryTest, TheDeletingWritersResetTheirMembers) {
    ASSERT_TRUE(Load("[ConnectionInfo\\1]\n\"ProcessedMaxConfigLogIdx64\"=sz:\"9000000000\"\n"
                     "\"ProcessedMaxNotifyLogIdx64\"=sz:\"5\"\n[ConnectionInfo\\1\\Settings]\n"
                     "\"SetNASConfig\"=dword:1\n\"SetNASConfigFlags\"=dword:7\n"));
    ConnectionLinkInfo s = Settings();
    s.llProcessedMaxConfigLogIdx = 9000000000LL;
    s.nSetNASConfig = 1;
    s.unSetNASConfigFlags = 7;
    CTelvaConnection& connection = Opened(s);
    EXPECT_EQ(connection.m_n64ProcessedMaxConfigLogIdx.load(), 9000000000LL) << "64 bits in memory";
    EXPECT_TRUE(connection.DeleteProcessedMaxConfigLogIdxReg());
    EXPECT_TRUE(connection.DeleteProcessedMaxNotifyLogIdxReg());
    EXPECT_TRUE(connection.DeleteProcessedMaxGlobalNotifyLogIdxReg()) << "a missing value counts as removed";
    EXPECT_TRUE(connection.DeleteSetNASConfigReg());
    EXPECT_TRUE(connection.DeleteSetNASConfigFlagsReg());
    EXPECT_EQ(connection.m_n64ProcessedMaxConfigLogIdx.load(), -1);
    EXPECT_EQ(connection.m_n64ProcessedMaxNotifyLogIdx.load(), -1);
    EXPECT_FALSE(connection.m_bSetConfigtoNAS);
    EXPECT_EQ(connection.m_dwSetNASConfigFlags, 0u);
    const std::string dump = Dump();
    EXPECT_EQ(dump.find("ProcessedMax"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("SetNASConfig"), std::string::npos) << dump;
    EXPECT_EQ(Logged(L"RegDeleteValue Failed"), 0);

    connection.m_strRegPath.Empty();
    EXPECT_FALSE(connection.DeleteSetNASConfigReg());
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::DeleteSetNASConfigReg RegCreateKeyEx Failed"), 1);
}

TEST_F(RegistryTest, APasswordOutsideASCIIReadsBackWhole) {
    CTelvaConnection& connection = Stored();
    const wchar_t* password = L"p\u00e4ss-\u5bc6\u7801-\U0001F511";
    Edit(connection, {password});
    EXPECT_EQ(connection.GetPassword(), password);
    ConnectionLinkInfo info;
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.strPassword, password);
    EXPECT_EQ(Logged(L"UpdateConnectionInfo password"), 2);
}

TEST_F(RegistryTest, AnUnchangedEditAsksForNoReconnect) {
    CTelvaConnection& connection = Stored();
    connection.m_Addresses = {Entry(L"192.168.1.20", 1, 1)};
    connection.m_bIsValidConnection = 1;
    Edit(connection, {});
    EXPECT_FALSE(connection.m_bCheckConnectionNow.load());
    EXPECT_FALSE(connection.m_bSettingsRecheck.load());
    EXPECT_EQ(connection.m_CheckCancel.Get(), 0);
    EXPECT_TRUE(connection.m_bIsValidConnection.load());
}

TEST_F(RegistryTest, APasswordChangeAsksForACheckWithTheSettingsRecheck) {
    g_wakes = 0;
    CTelvaConnection& connection = Stored();
    connection.m_Addresses = {Entry(L"192.168.1.20", 1, 1)};
    connection.m_bIsValidConnection = 1;
    connection.m_nConnectError = -10;
    connection.SetWorkerBody(ConnectionWorker::KeepAlive, CountingBody<ConnectionWorker::KeepAlive>);
    ASSERT_EQ(connection.StartKeepConnectAliveThread(), 0u);
    FolderPairInfo pair;
    pair.unSessionID = 1;
    pair.unConnectionID = 1;
    auto* session = static_cast<FakeSession*>(connection.AddSession(pair));
    ASSERT_NE(session, nullptr);

    Edit(connection, {L"new-secret"});
    EXPECT_FALSE(connection.m_bCheckConnectionNow.load()) << "no reconnect needed";
    EXPECT_TRUE(connection.m_bSettingsRecheck.load());
    EXPECT_EQ(connection.m_nConnectError.load(), 0) << "wrong credentials are mended";
    EXPECT_FALSE(connection.m_bIsValidConnection.load()) << "counts as not connected until checked";
    EXPECT_EQ(connection.m_CheckCancel.Get(), 1) << "a running check is cut short";
    EXPECT_EQ(session->m_nCheckRequests.load(), 1);
    EXPECT_TRUE(connection.GetForceCheckFlag());
    EXPECT_TRUE(WaitFor(g_wakes, 1)) << "the keep-alive thread was woken";
    EXPECT_EQ(Logged(L"[NAS-A] NAS disconnected(192.168.1.20:8080)"), 1);
    connection.Stop(0);
}

TEST_F(RegistryTest, AnEditDuringTheLoginRestartsItsAddressList) {
    g_wakes = 0;
    CTelvaConnection& connection = Stored();
    CWnd page;
    ASSERT_TRUE(page.CreateEx(0, nullptr, L"Main page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    m_window->m_hMainPage = page.GetSafeHwnd();
    connection.SetWorkerBody(ConnectionWorker::Connect, CountingBody<ConnectionWorker::Connect>);
    ASSERT_EQ(connection.StartConnectThread(), 0u);
    connection.m_nConnectError = -19;
    connection.m_bCheckConnectionNow = 1;

    Edit(connection, {L"secret", L"192.168.1.30"});
    EXPECT_TRUE(connection.m_bRepickAddress.load());
    EXPECT_EQ(connection.m_nConnectError.load(), 0);
    EXPECT_FALSE(connection.m_bCheckConnectionNow.load());
    EXPECT_FALSE(connection.m_bSettingsRecheck.load());
    EXPECT_TRUE(WaitFor(g_wakes, 1)) << "the connect event was signalled";
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, page.GetSafeHwnd(), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2130));
    EXPECT_EQ(msg.lParam, 1);
    ASSERT_TRUE(PeekMessageW(&msg, page.GetSafeHwnd(), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2131));
    ASSERT_EQ(connection.m_Addresses.size(), 1u) << "the new address joined the list";
    EXPECT_EQ(connection.m_Addresses[0].strAddress, L"192.168.1.30");
    EXPECT_EQ(connection.m_Addresses[0].nType, TELVA_ADDRESS_LAN);
    connection.Stop(0);
    page.DestroyWindow();
}

TEST_F(RegistryTest, SwitchingSSLOnClearsTheForcedHTTPSError) {
    CTelvaConnection& connection = Stored();
    connection.m_nConnectError = -7;
    Edit(connection, {L"secret", nullptr, 1});
    EXPECT_EQ(connection.m_nConnectError.load(), 0);
    EXPECT_TRUE(connection.m_bSecureConnect);
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::UpdateConnectionInfo ssl(1)(0)"), 1);
    ConnectionLinkInfo info;
    ASSERT_TRUE(ReadBack(info));
    EXPECT_EQ(info.nSecureConnect, 1);

    CTelvaConnection& other = Stored();
    other.m_nConnectError = -7;
    Edit(other, {L"secret", nullptr, 0});
    EXPECT_EQ(other.m_nConnectError.load(), -7) << "HTTP kept: the NAS still refuses it";
}

TEST_F(RegistryTest, TheEngineGetsTheAddressesAndThePortsInUse) {
    ConnectionLinkInfo s = Settings();
    s.nSecureConnect = 1;
    s.usPort = 5443;
    s.strDefaultIPAddress = L"nas2.vorn-relays.cn";
    CTelvaConnection& connection = Opened(s);
    Connect(connection, kNas);
    connection.m_Addresses = {Entry(L"192.168.1.20", 1, 1), Entry(L"nas1.vorn-relays.cn", 2, 3),
                              Entry(L"nas2.vorn-relays.cn", 2, 3), Entry(L"203.0.113.9", 2, 4)};
    connection.m_usExternalHttpPort = 18080;
    connection.m_bIsValidConnection = 1;
    connection.m_nCurrentAddressType = TELVA_ADDRESS_LAN;
    connection.UpdateEngineAddressInfo();

    const auto writes = m_script->ConnectionCallsOf(fakenorb::Call::AccessNASInfo);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].mask, 7u) << "no relay tunnel port";
    const fakenorb::AddressRecord& record = writes[0].record;
    ASSERT_EQ(record.entries.size(), 3u)
        << "a China-region cloud name only as the default without an account";
    EXPECT_STREQ(record.entries[1].szAddress, L"nas2.vorn-relays.cn");
    EXPECT_EQ(record.entries[2].nType, TelvaUtils::MapAddressTypeToEngine(4));
    EXPECT_EQ(record.lanHttps, 5443) << "the port in use, on the LAN over HTTPS";
    EXPECT_EQ(record.lanHttp, 8080) << "the default";
    EXPECT_EQ(record.wanHttp, 18080) << "the stored Internet port";
    EXPECT_EQ(record.wanHttps, 443) << "falls back to the LAN value";

    connection.m_dwKolmMappedPort = 40123;
    connection.m_strOzidEmail = L"ann@example.com";
    connection.m_bUseSpecifyHttpsPort = 1;
    connection.m_usSpecifyInternetHttpsPort = 9443;
    connection.UpdateEngineAddressInfo();
    const auto again = m_script->ConnectionCallsOf(fakenorb::Call::AccessNASInfo);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].mask, 15u);
    EXPECT_EQ(again[1].record.tunnel, 40123);
    EXPECT_EQ(again[1].record.wanHttps, 9443);
    EXPECT_EQ(again[1].record.entries.size(), 2u) << "with an account no China-region cloud name";
}
