// The NAS capability flags from the versions the engine reports, the NAS path list, LAN-sync
// readiness and the hand-out of LAN announcements.
#include "ConnectionFixture.h"

#include <memory>

using connectiontest::ConnectionTest;
using telvatest::FakeSession;

namespace {

// Scripts what the NAS answers and checks the flags, sizes, lists and ports that the connection
// derives from it. A capability test opens a connection, connects it to kNas, scripts the versions
// and then calls the update itself, because scripting alone changes nothing in the connection.
// Answers are scripted per address, so the connected address and the scripted one have to agree.
// The tests of LAN sync, announcements and ports set the connection's members directly instead.
const std::wstring kNas = L"http://127.0.0.1:5000";

class CapabilityTest : public ConnectionTest {
protected:
    // Scripts the sync server's and the package's versions (empty: not reported).
    void Versions(const wchar_t* syncServer, const wchar_t* package = L"",
                  const wchar_t* firmware = nullptr) {
        // The values start from a default-constructed struct, so a field that is not filled here
        // carries nothing over from an earlier call.
        auto values = std::make_unique<NorbConnectionInformation>();
        *values = NorbConnectionInformation{};
        wcscpy(values->szAppVersion, syncServer);
        wcscpy(values->szAppPackageVersion, package);
        m_script->SetInformation(kNas, NORB_CI_APP_VERSION | NORB_CI_PACKAGE, *values);
        // Without a firmware argument the answer for the NAS version is left as an earlier call
        // scripted it.
        if (firmware) {
            wcscpy(values->szNASVersion, firmware);
            wcscpy(values->szNASBuild, L"20260101");
            m_script->SetInformation(kNas, NORB_CI_NAS_VERSION, *values);
        }
    }
};

} // namespace

TEST_F(CapabilityTest, SyncServerVersionsSetTheirFlags) {
    CTelvaConnection& connection = Opened();
    Connect(connection, kNas);

    Versions(L"1.0.0");
    connection.UpdateNASSupportFunc();
    EXPECT_FALSE(connection.IsSupportCheckProfile()) << "strictly above 1.0.0 needed";
    EXPECT_FALSE(connection.IsSupportCheckSyncSingalNum());
    EXPECT_FALSE(connection.IsSupportMultiPart());

    Versions(L"4.0.10");
    connection.UpdateNASSupportFunc();
    // A plain text comparison would put 4.0.10 below 4.0.4, because the character 1 sorts before
    // 4. Compared as numbers, the last part 10 is above 4.
    EXPECT_TRUE(connection.m_bSupportBuildNASCache) << "4.0.10 is above 4.0.4, part by part";
    EXPECT_TRUE(connection.IsSupportSyncServer403());
    EXPECT_TRUE(connection.IsSupportCheckProfile());
    EXPECT_TRUE(connection.m_bSupportFolderQuota);
    // 4.0.10 is still too low for this flag; a later test gets it with 5.0.1.
    EXPECT_FALSE(connection.m_bSupportSpecialCharFile);

    // The lower version comes after the higher one on the same connection, so a flag expected to
    // be false here must not be left over from 4.0.10.
    Versions(L"3.0.1");
    connection.UpdateNASSupportFunc();
    EXPECT_TRUE(connection.IsSupportCheckPrivilegeEx());
    EXPECT_FALSE(connection.IsSupportFixTeamFolderLink());
    EXPECT_FALSE(connection.GetLANSyncSupported());
    EXPECT_EQ(connection.m_strSyncServerVersion, L"3.0.1");
    // Three updates ran, but the line carries the version, so only the last one matches.
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::UpdateNASSupportFun (NASTelvaVersion=3.0.1)"), 1);
}

TEST_F(CapabilityTest, TheMultipartSizeFollowsTheAddressType) {
    struct Case {
        int type;
        ULONGLONG expected;
    } cases[] = {
        {TELVA_ADDRESS_LAN, 10485760},    {TELVA_ADDRESS_DEVICE_NAME, 10485760},
        {TELVA_ADDRESS_WAN, 1048576},     {TELVA_ADDRESS_CLOUD_NAME, 1048576},
        {TELVA_ADDRESS_DDNS, 1048576},    {TELVA_ADDRESS_RELAY, 0},
        {TELVA_ADDRESS_RELAY_UNKNOWN, 0}, {TELVA_ADDRESS_HOST_NAME, 0},
    };
    // 10485760 is ten times the 1048576 expected for the Internet types, so the two sizes cannot
    // be mistaken for each other. The relay types expect 0 although multipart itself stays
    // supported.
    m_window->m_llMultiPartFileSize = 10485760;
    CTelvaConnection& connection = Opened();
    Connect(connection, kNas);
    Versions(L"5.0.1");
    for (const Case& c : cases) {
        connection.m_nCurrentAddressType = c.type;
        // For this type the update works the type out again from the login address, so the address
        // must give a host name too: the underscore in nas_01 does that, where NAS-01 would count
        // as a device name. The case stands last because the changed login address stays on the
        // connection.
        if (c.type == TELVA_ADDRESS_HOST_NAME)
            connection.m_strLoginAddress = L"nas_01"; // typed again from the login address
        connection.UpdateNASSupportFunc();
        EXPECT_TRUE(connection.IsSupportMultiPart()) << c.type;
        EXPECT_EQ(connection.GetMaxMultiPartFileSize(), c.expected) << c.type;
    }

    Versions(L"3.0.1");
    // The size is still 0 from the host-name case. With the type set back to LAN, a recalculated
    // size would be 10485760, so a 0 shows that the update left it alone.
    connection.m_nCurrentAddressType = TELVA_ADDRESS_LAN;
    connection.UpdateNASSupportFunc();
    EXPECT_FALSE(connection.IsSupportMultiPart());
    EXPECT_EQ(connection.GetMaxMultiPartFileSize(), 0u) << "below 3.0.2 the size stays as it was";
}

TEST_F(CapabilityTest, WithoutSpecialCharacterNamesTheStoredSettingGoes) {
    // Two values are stored under the key, so that removing one value can be told from removing
    // the whole key.
    ASSERT_TRUE(Load("[ConnectionInfo\\1\\Settings\\Advanced]\n\"SpecialCharFile\"=dword:1\n"
                     "\"CreatePhotoThumbnail\"=dword:1\n"));
    ConnectionLinkInfo s = Settings();
    s.NasSettings.nSpecialCharFile = 1;
    CTelvaConnection& connection = Opened(s);
    Connect(connection, kNas);
    Versions(L"4.0.4");
    connection.UpdateNASSupportFunc();
    EXPECT_FALSE(connection.IsSpecialCharFileEnabled());
    EXPECT_EQ(connection.m_NasSettings.nSpecialCharFile, 0);
    const std::string dump = Dump();
    EXPECT_EQ(dump.find("SpecialCharFile"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"CreatePhotoThumbnail\"=dword:1"), std::string::npos) << "the other settings stay";

    Versions(L"5.0.1");
    // The first update set the member to 0, so it is set again by hand. The setting and the NAS's
    // support are both needed for the last check to hold.
    connection.m_NasSettings.nSpecialCharFile = 1;
    connection.UpdateNASSupportFunc();
    EXPECT_TRUE(connection.IsSpecialCharFileEnabled());
}

TEST_F(CapabilityTest, PackageVersionsSetTheBundleBuildAndTheUserCheck) {
    struct Case {
        const wchar_t* package;
        BOOL bundle;
        BOOL checkUser;
    } cases[] = {
        {L"4.3.0.9", 1, 1}, {L"4.3.0.7", 0, 1}, {L"4.4.0.3", 0, 1},
        {L"4.4.0.6", 1, 1}, {L"4.4.0.7", 1, 0}, {L"", 0, 1},
    };
    for (const Case& c : cases) {
        CTelvaConnection& connection = Opened();
        Connect(connection, kNas);
        // Starting from 0 means that an expected 1 can only come from the update.
        connection.m_bCheckNASUserUID = 0;
        Versions(L"5.0.1", c.package);
        connection.UpdateNASSupportFunc();
        EXPECT_EQ(connection.IsSupportBundlBuild(), c.bundle) << c.package;
        EXPECT_EQ(connection.m_bCheckNASUserUID, c.checkUser) << c.package;
        m_connection.reset();
    }

    CTelvaConnection& connection = Opened();
    Connect(connection, kNas);
    Versions(L"5.0.1", L"4.3.0.9");
    connection.UpdateNASSupportFunc();
    Versions(L"5.0.1", L"4.3.0.1");
    connection.UpdateNASSupportFunc();
    EXPECT_TRUE(connection.IsSupportBundlBuild()) << "never cleared here";
    connection.ResetState();
    EXPECT_TRUE(connection.IsSupportBundlBuild()) << "kept across a reset of the state";
}

TEST_F(CapabilityTest, FirmwareFlagsAndAFailedQuery) {
    CTelvaConnection& connection = Opened();
    Connect(connection, kNas);
    Versions(L"5.0.1", L"", L"4.2.0");
    connection.UpdateNASSupportFunc();
    EXPECT_TRUE(connection.m_bSupportMultiPathLink);
    EXPECT_TRUE(connection.m_bSupportCreateLinkbySkyrel);
    EXPECT_EQ(connection.m_strNASBuildNumber, L"20260101");

    // The failures are scripted before the lower versions and have to hold although Versions
    // scripts answers for the same address afterwards.
    m_script->FailInformation(kNas, NORB_CI_NAS_VERSION, ERROR_NOT_READY);
    m_script->FailInformation(kNas, NORB_CI_APP_VERSION, ERROR_NOT_READY);
    Versions(L"1.0.0", L"", L"4.0");
    connection.UpdateNASSupportFunc();
    EXPECT_TRUE(connection.m_bSupportMultiPathLink) << "a failed query changes nothing";
    // A successful read of 1.0.0 would turn this flag off, since it needs a version above 1.0.0.
    // That it stays on shows that the value of the failed query was not used.
    EXPECT_TRUE(connection.IsSupportCheckProfile());
}

// Empty parts are dropped: the doubled slashes in //a//b and the closing slash in /a/b/ add no
// empty names.
TEST_F(CapabilityTest, ThePathListNamesBetweenSlashes) {
    struct Case {
        const wchar_t* text;
        std::vector<CString> names;
    } cases[] = {
        {L"/a", {L"a"}}, {L"/a/b/", {L"a", L"b"}}, {L"/a/b", {L"a", L"b"}}, {L"//a//b", {L"a", L"b"}},
        {L"", {}},
    };
    CTelvaConnection& connection = Opened();
    Connect(connection, kNas);
    for (const Case& c : cases) {
        auto values = std::make_unique<NorbConnectionInformation>();
        *values = NorbConnectionInformation{};
        wcscpy(values->szVetoFiles, c.text);
        m_script->SetInformation(kNas, NORB_CI_VETO_FILES, *values);
        // The list starts with an old entry, so the empty text has to replace it with an empty
        // list and not just leave it untouched.
        connection.m_pNASPathList = std::make_shared<std::vector<CString>>(std::vector<CString>{L"old"});
        connection.UpdateNASPathList();
        EXPECT_EQ(connection.GetVetoFileList(), c.names) << c.text;
    }
}

TEST_F(CapabilityTest, LANSyncIsReadyOnlyOverHTTPSWithEverythingSet) {
    ConnectionLinkInfo s = Settings();
    s.nSecureConnect = 1;
    s.NasSettings.nLANSync = 1;
    CTelvaConnection& connection = Opened(s);
    connection.m_bSupportLANSync = 1;
    connection.m_strLANSyncClientKey = "key-1";
    // From this ready state the checks below take away one condition at a time and put it back
    // before the next, so each refusal has a single cause.
    EXPECT_TRUE(connection.IsLANSyncReady());
    connection.m_bSecureConnect = 0;
    EXPECT_FALSE(connection.IsLANSyncReady()) << "plain HTTP";
    connection.m_bSecureConnect = 1;
    connection.m_NASInternalSettings.nEnableLANSync = 0;
    EXPECT_FALSE(connection.IsLANSyncReady());
    connection.m_NASInternalSettings.Reset();
    connection.m_strLANSyncClientKey.Empty();
    EXPECT_FALSE(connection.IsLANSyncReady());
}

TEST_F(CapabilityTest, LANAnnouncementsReachTheMatchingSessions) {
    CTelvaConnection& connection = Opened();
    FolderPairInfo home;
    home.unSessionID = 1;
    home.unConnectionID = 1;
    home.strShareFolderPath = L"/home/.Telva";
    FolderPairInfo share = home;
    share.unSessionID = 2;
    share.strShareFolderPath = L"/Public";
    auto* first = static_cast<FakeSession*>(connection.AddSession(home));
    auto* second = static_cast<FakeSession*>(connection.AddSession(share));
    ASSERT_TRUE(first && second);
    // The first session is found through its path list, the second through its own share folder
    // UID, so both ways of matching are covered.
    first->m_pathList = {L"UID-T"};
    second->m_strShareFolderUID = L"uid-p";
    second->m_bStopAction = TRUE;

    // Kind 1 goes to the sessions without any UID match: peer-a is no UID of the first session,
    // which still gets the list.
    connection.DispatchUDPInfo({1, {L"peer-a"}});
    EXPECT_EQ(first->m_lanLists.size(), 1u);
    EXPECT_TRUE(second->m_lanLists.empty()) << "a stopping pair gets no list";

    // Kind 3 is matched by UID without regard to case, and the session receives the announced
    // spelling, not its own. The second session gets its entry although it is stopping; that flag
    // holds back only the list.
    connection.DispatchUDPInfo({3, {L"uid-t", L"UID-P", L"other"}});
    ASSERT_EQ(first->m_udpInfos.size(), 1u);
    EXPECT_EQ(first->m_udpInfos[0].uid, L"uid-t");
    ASSERT_EQ(second->m_udpInfos.size(), 1u);
    EXPECT_EQ(second->m_udpInfos[0].uid, L"UID-P");

    connection.DispatchUDPInfo({2, {L"uid-p"}});
    ASSERT_EQ(second->m_udpInfos.size(), 2u) << "an added folder reaches its pair too";
    EXPECT_EQ(second->m_udpInfos[1].uid, L"uid-p");
    connection.DispatchUDPInfo({4, {L"uid-p"}});
    EXPECT_EQ(second->m_udpInfos.size(), 2u) << "other kinds are ignored";
}

TEST_F(ConnectionTest, AddressTypesKindsAndPorts) {
    CTelvaConnection& connection = Opened();
    PingAddressEntry listed;
    listed.strAddress = L"nas.example.org";
    listed.nKind = 2;
    listed.nType = TELVA_ADDRESS_DDNS;
    // The address is listed in lower case and asked for as NAS.example.org below, so the lookup
    // must ignore case. Its type and kind come from this entry.
    connection.m_Addresses = {listed};
    // The cases sit on the borders of the rules. The private range ends with 172.31, so the next
    // one, 172.32, is already WAN. The bare relay suffix has no name in front of it and is a plain
    // host name, and the loopback address counts as a relay.
    struct Case {
        const wchar_t* address;
        int type;
        int kind;
    } cases[] = {
        {L"127.0.0.1", TELVA_ADDRESS_RELAY_UNKNOWN, TELVA_ADDRESS_KIND_RELAY},
        {L"NAS.example.org", TELVA_ADDRESS_DDNS, TELVA_ADDRESS_KIND_INTERNET},
        {L".vorn-relays.com", TELVA_ADDRESS_HOST_NAME, TELVA_ADDRESS_KIND_INTERNET},
        {L"nas1.vorn-relays.com", TELVA_ADDRESS_CLOUD_NAME, TELVA_ADDRESS_KIND_INTERNET},
        {L"0.0.0.0", TELVA_ADDRESS_HOST_NAME, TELVA_ADDRESS_KIND_INTERNET},
        {L"172.31.1.1", TELVA_ADDRESS_LAN, TELVA_ADDRESS_KIND_LAN},
        {L"172.32.1.1", TELVA_ADDRESS_WAN, TELVA_ADDRESS_KIND_INTERNET},
        {L"NAS-01", TELVA_ADDRESS_DEVICE_NAME, TELVA_ADDRESS_KIND_LAN},
        {L"nas_01", TELVA_ADDRESS_HOST_NAME, TELVA_ADDRESS_KIND_INTERNET},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connection.GetConnectType(c.address), c.type) << c.address;
        EXPECT_EQ(connection.GetAddressKind(c.address), c.kind) << c.address;
    }
    // The loop asks about the loopback address twice, for its type and for its kind, so the number
    // of lines is not fixed here.
    EXPECT_GE(
        Logged(
            L"CTelvaConnection(NAS-A)::CTelvaConnection::GetConnectType m_eSkyrelTunnelType(0) Unknown type"),
        1);

    // The first port of the chain: specified, current, reported, the connection's, default.
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_LAN, 1), 8080) << "the connection's port";
    // Each step sets the next higher source and leaves the lower ones in place, so every change of
    // result, from 8080 to 5001, 6001 and 7001, proves the order of the chain.
    connection.m_usInternalHttpsPort = 5001;
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_LAN, 1), 5001);
    connection.m_nCurrentLanHttpsPort = 6001;
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_LAN, 1), 6001);
    connection.m_bUseSpecifyHttpsPort = 1;
    connection.m_usSpecifyLANHttpsPort = 7001;
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_LAN, 1), 7001);
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_RELAY, 0), 8080) << "no tunnel port: as Internet";
    connection.m_dwKolmMappedPort = 40123;
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_RELAY, 0), 40123);
    // The ports set above apply to LAN only, so an Internet address falls through to the
    // connection's port, and with that at 0 to the default: 443 when the second argument is 1.
    connection.m_wPort = 0;
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_INTERNET, 1), 443);
    m_window->m_region = 2;
    EXPECT_EQ(connection.GetPortForType(TELVA_ADDRESS_KIND_INTERNET, 0), 5000);

    EXPECT_EQ(connection.GetAddressTypeName(TELVA_ADDRESS_LAN), L"LAN");
    EXPECT_EQ(connection.GetAddressTypeName(TELVA_ADDRESS_DDNS), L"DDNS");
    EXPECT_TRUE(connection.GetAddressTypeName(TELVA_ADDRESS_RELAY_P2P).IsEmpty()) << "no relay session";
    EXPECT_TRUE(connection.GetAddressTypeName(0).IsEmpty());
}
