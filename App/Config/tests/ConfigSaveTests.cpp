// Saving: a new connection with its pairs and what it leaves on failure, one pair's values,
// the default folder, the folder list and its change stamp.
#include "ConfigFixture.h"

#include "ConfigKey.h"

#include "Clock.h"
#include "Files.h"
#include "Places.h"
#include "Sync.h"

#include <fstream>

namespace configtest {
namespace {

using telvatest::FakeConnection;

// The helpers give the tests a complete login, pairs with fresh numbers and one way to hand both
// to AddConnection. A test then changes the one value it is about, so a failure can be traced to
// that value.
class AddConnectionTest : public ConfigTest {
protected:
    // A connection as a login leaves it.
    static ConnectionLoginValues Login() {
        ConnectionLoginValues login;
        login.nSecureConnect = 1;
        login.nAutoConnect = 0;
        login.nUseSpecifyHttpPort = 1;
        login.usSpecifyLANHttpPort = 8081;
        login.usSpecifyInternetHttpPort = 18081;
        login.nUseSpecifyHttpsPort = 1;
        login.usSpecifyLANHttpsPort = 8444;
        login.strPCName = L"PC-1";
        login.strServerName = L"Nas One";
        login.strLoginAddress = L"192.168.1.20";
        login.strDefaultAddress = L"nas.example";
        login.nDefaultAddressType = 2;
        login.strMACAddress = L"00:11:22:33:44:55";
        login.strSlaveID = L"slave-1";
        login.usPort = 8080;
        login.strUserName = L"ann";
        login.strPassword = L"pässwörd ✓";
        login.strVToken = L"vtoken-1";
        login.nVTokenValid = 1;
        login.strNasID = L"uid-1";
        login.strNasSUID = L"nas-1";
        login.strNasCUID = L"cuid-1";
        login.strNasUserCUID = L"ucuid-1";
        login.strLocalUserID = L"local-1";
        login.strDeviceID = L"dev-1";
        login.usInternalHttpPort = 8080;
        login.usInternalHttpsPort = 443;
        login.usExternalHttpPort = 18080;
        login.usExternalHttpsPort = 10443;
        login.strAccessToken = L"access-1";
        PingAddressEntry lan;
        lan.strAddress = L"192.168.1.20";
        lan.nKind = 1;
        lan.nType = 1;
        PingAddressEntry wan;
        wan.strAddress = L"203.0.113.7";
        wan.nKind = 2;
        wan.nType = 2;
        login.Addresses = {lan, wan};
        return login;
    }
    // The pair is only filled in here and nothing of it is stored; writing its key is left to
    // AddConnection. The key and the information folder are numbered separately, so the two
    // numbers need not agree.
    FolderPairInfo NewPair(const wchar_t* local, const wchar_t* share = L"/home/.Telva") {
        FolderPairInfo pair;
        pair.nEnable = 1;
        pair.nPrivilege = 2;
        // The number is committed, so two pairs made in one braced list get different keys. Such a
        // list is evaluated from left to right, which gives the first pair the lower number.
        pair.strRegPath = m_dlg->GetNewFolderPairRegPath(TRUE);
        CString info;
        info.Format(L"%s\\%d", m_dlg->m_strInfoRoot, m_dlg->ScanNumberedDataFolders());
        pair.strSyncInfoPath = info;
        pair.strMonitoredPath = local;
        pair.strShareFolderPath = share;
        pair.NotSyncFolders = {L"skip"};
        return pair;
    }
    // Adds a new fake connection with the login values; the result of AddConnection.
    BOOL Add(const ConnectionLoginValues& login, std::vector<FolderPairInfo> pairs,
             FakeConnection** added = nullptr) {
        // AddConnection takes over this object and sets the pointer to null whether it succeeds or
        // fails. After a failure the object is destroyed and must not be touched, which is why the
        // caller then gets null back.
        auto* connection = new FakeConnection;
        connection->m_login = login;
        IConnectionService* pointer = connection;
        const BOOL result = m_dlg->AddConnection(&pointer, &pairs);
        EXPECT_EQ(pointer, nullptr) << "the controller takes the connection or destroys it";
        if (added)
            *added = result ? connection : nullptr;
        return result;
    }
};

TEST_F(AddConnectionTest, AStoredConnectionLoadsBackWithEveryValue) {
    CreateWindow();
    telvatest::FakeMainWindow& window = *m_window;
    CWnd page;
    // The main page has to be a real window, because the notice arrives as a posted message and is
    // taken from its queue below.
    ASSERT_TRUE(page.CreateEx(0, nullptr, L"Main page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    window.m_hMainPage = page.GetSafeHwnd();
    // The event is created unsignalled and with manual reset, so a signal given during
    // AddConnection is still there when the test looks at it later with a timeout of 0.
    HANDLE trigger = CreateEventW(nullptr, TRUE, FALSE, L"Global\\VornTelvaClientTriggerEvent");
    m_app->m_hTriggerEvent = trigger;

    const ConnectionLoginValues login = Login();
    FakeConnection* connection = nullptr;
    ASSERT_TRUE(Add(login, {NewPair(L"C:\\Sync\\A"), NewPair(L"C:\\Sync\\B", L"/Public")}, &connection));
    ASSERT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetKeyAt(0), 1u);
    EXPECT_EQ(connection->m_strRegPath, TEST_ROOT L"\\ConnectionInfo\\1");
    EXPECT_EQ(connection->m_starts, (std::vector<BOOL>{FALSE})) << "started without re-initialising";
    ASSERT_NE(connection->Session(1), nullptr);
    EXPECT_EQ(connection->Session(1)->Pair().nNewlyAdded, 1);
    EXPECT_EQ(window.m_monitored, (std::vector<UINT32>{1, 2}));
    EXPECT_EQ(window.m_nActivityUpdates, 1);
    EXPECT_EQ(WaitForSingleObject(trigger, 0), WAIT_OBJECT_0) << "the shell extension's clients are told";
    MSG msg;
    // Both ends of the filter are the same message, so other messages waiting for the page cannot
    // be taken in its place.
    ASSERT_TRUE(PeekMessageW(&msg, page.GetSafeHwnd(), WM_TELVA_CONNECTION_ADDED, WM_TELVA_CONNECTION_ADDED,
                             PM_REMOVE));
    EXPECT_EQ(msg.lParam, 1) << "the main page learns the number";
    EXPECT_EQ(m_dlg->m_strDefaultFolder, L"C:\\Sync\\A");

    ConnectionLinkInfo info;
    // Reading back goes through the same function that start-up uses. A value written under one
    // name or type and read under another would show up here.
    ASSERT_TRUE(m_dlg->LoadConnectionInfo(1, &info));
    EXPECT_EQ(info.nEnabled, 1);
    EXPECT_EQ(info.nSecureConnect, 1);
    EXPECT_EQ(info.nAutoConnect, 0);
    EXPECT_EQ(info.usSpecifyLANHttpPort, 8081);
    EXPECT_EQ(info.usSpecifyInternetHttpPort, 18081);
    EXPECT_EQ(info.usSpecifyLANHttpsPort, 8444);
    // Login sets three of the four chosen ports. The one left out comes back as 0, no port,
    // although the HTTPS switch itself is on.
    EXPECT_EQ(info.usSpecifyInternetHttpsPort, 0);
    EXPECT_EQ(info.strPCName, login.strPCName);
    EXPECT_EQ(info.strServerName, login.strServerName);
    EXPECT_EQ(info.strIPAddress, login.strLoginAddress);
    EXPECT_EQ(info.strDefaultIPAddress, login.strDefaultAddress);
    EXPECT_EQ(info.nDefaultIPAddressType, 2);
    EXPECT_EQ(info.strMACAddress, login.strMACAddress);
    EXPECT_EQ(info.strSlaveID, login.strSlaveID);
    EXPECT_EQ(info.usPort, 8080);
    EXPECT_EQ(info.strUserName, login.strUserName);
    EXPECT_EQ(info.strPassword, login.strPassword) << "a password beyond ASCII keeps every byte";
    EXPECT_EQ(info.strVToken, login.strVToken);
    EXPECT_EQ(info.strNasID, login.strNasID);
    EXPECT_EQ(info.strNasSUID, login.strNasSUID);
    EXPECT_EQ(info.strNasCUID, login.strNasCUID);
    EXPECT_EQ(info.strNasUserCUID, login.strNasUserCUID);
    EXPECT_EQ(info.strLocalUserID, login.strLocalUserID);
    EXPECT_EQ(info.usInternalHttpPort, 8080);
    EXPECT_EQ(info.usInternalHttpsPort, 443);
    EXPECT_EQ(info.usExternalHttpPort, 18080);
    EXPECT_EQ(info.usExternalHttpsPort, 10443);
    EXPECT_EQ(info.strAccessToken, login.strAccessToken) << "stored when there is no account e-mail";
    ASSERT_EQ(info.Addresses.size(), 2u);
    EXPECT_EQ(info.Addresses[1].strAddress, L"203.0.113.7");
    EXPECT_EQ(info.Addresses[1].nKind, 2);
    EXPECT_EQ(info.Addresses[1].nType, 2);
    CConfigKey link;
    // The key is opened directly because the loaded record shows the password already opened. Only
    // the raw bytes tell in which form it was written.
    ASSERT_EQ(link.Open(TEST_ROOT L"\\ConnectionInfo\\1\\LinkInfo"), ERROR_SUCCESS);
    std::vector<BYTE> sealed;
    ASSERT_TRUE(link.QueryBinary(L"Password", sealed));
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 4), "TVS2") << "the protected form is written";
    CString device;
    EXPECT_TRUE(link.QueryText(L"DeviceID", device));
    EXPECT_EQ(device, L"dev-1");

    std::vector<FolderPairInfo> pairs;
    m_dlg->LoadFolderPairInfoByConnectionID(1, pairs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].strShareFolderPath, L"/Public");
    EXPECT_EQ(pairs[1].NotSyncFolders, (std::vector<CString>{L"skip"}));

    page.DestroyWindow();
    CloseHandle(trigger);
}

TEST_F(AddConnectionTest, ATunnelAddressIsStoredAsTheWayToFindTheNasAgain) {
    // The loopback address is of no use for finding the NAS later. With a default address present,
    // the cloud name replaces both stored addresses, or the default address does if there is no
    // cloud name. With an empty default address nothing is replaced, even though a cloud name is
    // known.
    const struct {
        const wchar_t* defaultAddress;
        const wchar_t* cloudName;
        const wchar_t* stored; // IPAddress and DefaultIPAddress
        const wchar_t* storedDefault;
    } cases[] = {
        {L"nas.example", L"mynas.cloud.example", L"mynas.cloud.example", L"mynas.cloud.example"},
        {L"nas.example", L"", L"nas.example", L"nas.example"},
        {L"", L"mynas.cloud.example", L"127.0.0.1", nullptr},
    };
    UINT32 n = 0;
    for (const auto& c : cases) {
        ConnectionLoginValues login = Login();
        login.strLoginAddress = L"127.0.0.1";
        login.strDefaultAddress = c.defaultAddress;
        login.strCloudDeviceName = c.cloudName;
        ASSERT_TRUE(Add(login, {NewPair(L"C:\\Sync\\T")}));
        // The connections of earlier passes stay in the array, so the newest one is its last
        // entry.
        n = static_cast<UINT32>(m_dlg->m_ConnectionArray.GetKeyAt(m_dlg->m_ConnectionArray.GetCount() - 1));
        ConnectionLinkInfo info;
        ASSERT_TRUE(m_dlg->LoadConnectionInfo(n, &info));
        EXPECT_EQ(info.strIPAddress, c.stored);
        EXPECT_EQ(info.strDefaultIPAddress, c.storedDefault ? c.storedDefault : L"");
    }
}

TEST_F(AddConnectionTest, AConnectionThatCannotBeStoredWholeLeavesNoKey) {
    // The values are emptied one at a time on a fresh login, so each one is shown to be required
    // by itself.
    for (const auto member : {&ConnectionLoginValues::strPCName, &ConnectionLoginValues::strLoginAddress,
                              &ConnectionLoginValues::strUserName, &ConnectionLoginValues::strNasID,
                              &ConnectionLoginValues::strNasSUID, &ConnectionLoginValues::strLocalUserID}) {
        ConnectionLoginValues login = Login();
        (login.*member).Empty();
        EXPECT_FALSE(Add(login, {NewPair(L"C:\\Sync\\A")}));
        // The exact dump also shows that no pair key stays behind. The empty parent key is all
        // that remains of the attempt.
        EXPECT_EQ(Dump(), "[ConnectionInfo]\n") << "nothing of it is stored";
    }
    // Only logged: an empty NAS name, default address or hardware address.
    ConnectionLoginValues login = Login();
    login.strServerName.Empty();
    login.strDefaultAddress.Empty();
    login.strMACAddress.Empty();
    login.strSlaveID.Empty();
    EXPECT_TRUE(Add(login, {NewPair(L"C:\\Sync\\A")}));
    EXPECT_EQ(Logged(L"CTelvaDlg::AddConnection RegSetValueEx(TELVA_LINK_SERVER_NAME) Failed"), 1);
    EXPECT_EQ(Logged(L"RegSetValueEx(TELVA_LINK_SLAVE_ID)"), 0) << "a NAS off a cluster has no node";
}

TEST_F(AddConnectionTest, WithoutPairsAConnectionIsKeptOnlyInSelfTestMode) {
    EXPECT_FALSE(Add(Login(), {}));
    EXPECT_EQ(Dump(), "[ConnectionInfo]\n");
    m_dlg->m_dwEnableAutoTest = 1;
    m_dlg->m_CurrentSettings.bEnableDebugLog = 1;
    EXPECT_TRUE(Add(Login(), {}));
    // The failed attempt above used up number 1, although its key is gone again, so this
    // connection gets 2.
    EXPECT_TRUE(KeyExists(L"ConnectionInfo\\2\\LinkInfo")) << "numbers are not reused within a run";
}

TEST_F(AddConnectionTest, APasswordThatCannotBeStoredFailsTheConnection) {
    // A key file that cannot be read is never replaced, so nothing can be sealed.
    ASSERT_TRUE(win32::EnsureFolder(win32::Places().config, 0700));
    // The temporary stream is closed at the end of this statement, so the short content is on disk
    // before anything tries to seal a secret. The folder has to exist first, because opening the
    // file would otherwise fail without a word.
    std::ofstream(win32::Places().config + "/secret.key") << "short";
    ConnectionLoginValues login = Login();
    login.strAccessToken.Empty();
    EXPECT_FALSE(Add(login, {NewPair(L"C:\\Sync\\A")}));
    EXPECT_EQ(Logged(L"CTelvaDlg::AddConnection EncryptString Failed"), 1);
    EXPECT_EQ(Dump(), "[ConnectionInfo]\n") << "rather than a connection the next start drops";
}

TEST_F(AddConnectionTest, FailingLaterRemovesThePairsWrittenForIt) {
    ASSERT_TRUE(Load("[ConnectionInfo]\n" + Pair(1, 9, "C:\\\\Other")));
    const std::string before = Dump();
    // Number 1 belongs to the unrelated pair, so the new ones start at 2. The first pass uses 2
    // and 3. Their numbers are not given out again although their keys are removed, so the second
    // pass uses 4 and 5.
    m_dlg->m_unLastFolderPairID = 1;
    for (int step = 0; step < 2; ++step) {
        auto* connection = new FakeConnection;
        connection->m_login = Login();
        std::vector<FolderPairInfo> pairs = {NewPair(L"C:\\Sync\\A"), NewPair(L"C:\\Sync\\B")};
        // The session number is the last part of the pair's key path, 5 in this pass. The failure
        // therefore comes after session 4 has been made, and both pairs have to be undone.
        if (step == 0)
            connection->m_bFailOpen = true;
        else // the second pair's session cannot be made
            connection->m_failSessions = {
                static_cast<UINT32>(_wtoi(TelvaUtils::GetLeafName(pairs[1].strRegPath, L'\\')))};
        IConnectionService* pointer = connection;
        EXPECT_FALSE(m_dlg->AddConnection(&pointer, &pairs)) << step;
        EXPECT_EQ(pointer, nullptr);
        // The comparison covers the whole store, so it catches a clean-up that removes too little
        // as well as one that also takes pair 1, which belongs to connection 9.
        EXPECT_EQ(Dump(), before) << "only the unrelated pair is left, step " << step;
    }
    EXPECT_EQ(Logged(L"CTelvaDlg::AddConnection: AddSession failed(share folder=/home/.Telva)"), 1);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0);

    // A key that cannot be made leaves the connection with the caller.
    m_dlg->m_bExiting = TRUE;
    m_dlg->m_unLastConnectionID = 0;
    // This object lives on the stack, which works only because the call fails before it takes
    // ownership. Deleting it there would be an error, so the pointer has to come back unchanged.
    FakeConnection kept;
    IConnectionService* pointer = &kept;
    std::vector<FolderPairInfo> pairs;
    EXPECT_FALSE(m_dlg->AddConnection(&pointer, &pairs));
    EXPECT_EQ(pointer, &kept);
}

TEST_F(ConfigTest, OnePairIsWrittenWithItsTimesAndLists) {
    FolderPairInfo pair;
    pair.nEnable = 1;
    pair.nPrivilege = 1;
    // The front of the path is not used: the values land in FolderPairInfo\4 under the test root,
    // as the dump below shows.
    pair.strRegPath = L"anything\\FolderPairInfo\\4";
    pair.strSyncInfoPath = L"C:\\Info\\4";
    pair.strMonitoredPath = L"C:\\Sync";
    pair.strShareFolderPath = L"/home/.Telva";
    pair.strShareFolderAlias = L"Home";
    pair.ftLastRefreshCacheTime = TelvaSecondsToFileTime(1700000000);
    EXPECT_FALSE(m_dlg->UpdateSessionReg(&pair, 0));
    EXPECT_FALSE(m_dlg->UpdateSessionReg(nullptr, 3));
    ASSERT_TRUE(m_dlg->UpdateSessionReg(&pair, 3));
    EXPECT_EQ(pair.unConnectionID, 3u);
    // The full dump fixes each value's name, type and text. Those not set above, such as the log
    // index of -1 and the space saving setting of 1, come from a fresh record. Empty lists are
    // written as empty text and not left out.
    EXPECT_EQ(Dump(), "[FolderPairInfo]\n"
                      "[FolderPairInfo\\4]\n"
                      "\"CloudErrorTypeVersion\"=dword:1\n"
                      "\"ConnectionID\"=dword:3\n"
                      "\"Enable\"=dword:1\n"
                      "\"LastRefreshCacheTime\"=sz:\"1700000000\"\n"
                      "\"MonitoredPath\"=sz:\"C:\\\\Sync\"\n"
                      "\"NotSyncFiles\"=sz:\"\"\n"
                      "\"NotSyncFolders\"=sz:\"\"\n"
                      "\"Privilege\"=dword:1\n"
                      "\"ProcessedMaxLogIdx64\"=sz:\"-1\"\n"
                      "\"ShareFolderAlias\"=sz:\"Home\"\n"
                      "\"ShareFolderPath\"=sz:\"/home/.Telva\"\n"
                      "\"SpaceSavingSetting\"=dword:1\n"
                      "\"SyncInfoPath\"=sz:\"C:\\\\Info\\\\4\"\n"
                      "\"SyncStatus\"=dword:1\n"
                      "\"UseSpaceSaving\"=dword:0\n");

    // The key is removed first, so the time written by the call before cannot be mistaken for one
    // written now.
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT L"\\FolderPairInfo");
    pair.ftLastRefreshCacheTime = FILETIME{};
    ASSERT_TRUE(m_dlg->UpdateSessionReg(&pair, 3));
    EXPECT_EQ(Dump().find("LastRefreshCacheTime"), std::string::npos) << "no time";
    EXPECT_EQ(Logged(L"convert_file_time"), 0) << "and silently";
    // This is a valid, non-zero FILETIME one hour before 1970. It is left out like the zero one
    // but logged, because here a real time is lost, while zero means that there is none.
    pair.ftLastRefreshCacheTime = TelvaSecondsToFileTime(-3600);
    ASSERT_TRUE(m_dlg->UpdateSessionReg(&pair, 3));
    EXPECT_EQ(Dump().find("LastRefreshCacheTime"), std::string::npos) << "a time before 1970";
    EXPECT_EQ(Logged(L"CTelvaSession::UpdateSessionReg convert_file_time failed"), 1);
}

// ---- default folder, folder list and change stamp ----

class PublishedFoldersTest : public ConfigTest {
protected:
    // Builds a connection without going through AddConnection or the registry, so a test can state
    // exactly which folders are alive. The object goes into the controller's array, and the pairs
    // are a copy, so setting their connection number leaves the caller's untouched.
    FakeConnection* Connection(UINT32 n, std::vector<FolderPairInfo> pairs) {
        auto* connection = new FakeConnection;
        connection->m_login.strPCName = L"PC";
        connection->m_login.strLoginAddress = L"10.0.0.1";
        connection->m_login.strNasID = connection->m_login.strNasSUID = L"id";
        connection->m_login.strLocalUserID = connection->m_login.strUserName = L"u";
        // The login values must be filled in before this call: Open refuses a connection that
        // lacks a required one. Their content does not matter to these tests.
        EXPECT_TRUE(connection->Open(n, L"key"));
        for (FolderPairInfo& pair : pairs) {
            pair.unConnectionID = n;
            EXPECT_NE(connection->AddSession(pair), nullptr);
        }
        m_dlg->m_ConnectionArray.Add(n, connection);
        return connection;
    }
    // The key path ends in the session number, as it does for stored pairs, so code that takes the
    // number from the path and code that reads the member agree.
    static FolderPairInfo P(UINT32 m, const wchar_t* local, const wchar_t* share, const wchar_t* sub = L"",
                            int spaceSaving = 0) {
        FolderPairInfo pair;
        pair.unSessionID = m;
        pair.nEnable = 1;
        pair.strRegPath.Format(L"%s\\FolderPairInfo\\%d", TEST_ROOT, m);
        pair.strMonitoredPath = local;
        pair.strShareFolderPath = share;
        pair.strShareSubFolderPath = sub;
        pair.nUseSpaceSaving = spaceSaving;
        return pair;
    }
    static CString Stored(const wchar_t* key, const wchar_t* name) {
        CConfigKey k;
        // The starting text stays when the key cannot be opened, so a test can tell a value that
        // is not there from one stored as empty.
        CString value = L"<absent>";
        if (k.Open(CString(TEST_ROOT) + key) == ERROR_SUCCESS)
            k.QueryText(name, value);
        return value;
    }
};

TEST_F(PublishedFoldersTest, TheDefaultFolderIsTheOnePairedWithTheNasDefault) {
    // The wanted folder belongs to the last pair of the second connection, with two other folders
    // before it. The result therefore comes from its NAS folder and not from its place.
    Connection(1, {P(1, L"C:\\One", L"/Public")});
    Connection(2, {P(2, L"C:\\Two", L"/Public"), P(3, L"C:\\Home\\", L"/home/.Telva", L"/")});
    EXPECT_EQ(m_dlg->UpdateDefaultFolder(), 0);
    EXPECT_EQ(m_dlg->m_strDefaultFolder, L"C:\\Home");
    EXPECT_EQ(Stored(L"\\Settings\\Mode", L"DefaultFolder"), L"C:\\Home");
    // Index 1 is the second entry, connection 2. The pair's own path still ends in a separator
    // while the saved default does not, so the search has to compare them without it.
    EXPECT_EQ(m_dlg->FindDefaultFolderSession(), m_dlg->m_ConnectionArray.GetAt(1)->GetSessionByID(3))
        << "found with or without its final separator";
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateDefaultFolder SaveDefaultFolderRegistry(C:\\Home)."), 1);
}

TEST_F(PublishedFoldersTest, WithoutSuchAPairTheLastConnectionsFirstFolderWins) {
    Connection(1, {P(1, L"C:\\One", L"/Public")});
    Connection(2, {P(2, L"C:\\Two", L"/Public"), P(3, L"C:\\Three", L"/Photos")});
    // Connection 3 has no folder and must be passed over. Of the rest, connection 2 is the last,
    // and the first of its two folders is C:\Two.
    Connection(3, {});
    EXPECT_EQ(m_dlg->UpdateDefaultFolder(), 0);
    EXPECT_EQ(m_dlg->m_strDefaultFolder, L"C:\\Two");

    // Emptying the array does not free the connections, so they are deleted by hand first.
    for (int i = m_dlg->m_ConnectionArray.GetCount() - 1; i >= 0; --i)
        delete m_dlg->m_ConnectionArray.GetAt(i);
    m_dlg->m_ConnectionArray.RemoveAll();
    // Having no folder is a normal result here and returns 0, but the value stored for C:\Two must
    // go. Saving on its own, with nothing to save, returns -1.
    EXPECT_EQ(m_dlg->UpdateDefaultFolder(), 0);
    EXPECT_EQ(Stored(L"\\Settings\\Mode", L"DefaultFolder"), L"<absent>") << "no folder, no value";
    EXPECT_EQ(m_dlg->SaveDefaultFolderRegistry(), -1);
    EXPECT_EQ(m_dlg->FindDefaultFolderSession(), nullptr);
}

TEST_F(PublishedFoldersTest, TheFolderListNamesSpaceSavingPairsAndEveryWriteMovesTheStamp) {
    CreateWindow();
    // The shared block is created here, so it can be opened only afterwards. The messages this
    // step posts are handled before the test adds its own connections.
    m_dlg->OnInitDialog();
    RunMessages();
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, TELVA_MAPPING_NAME);
    ASSERT_NE(mapping, nullptr);
    auto* block = static_cast<char16_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(block, nullptr);
    // The size is in bytes and the block holds 16-bit characters, hence the division by 2.
    // Everything behind the ten characters of the stamp gets a marker, so that a write running too
    // far is noticed.
    for (int i = 10; i < TELVA_MAPPING_SIZE / 2; ++i)
        block[i] = u'x';

    Connection(1, {P(1, L"C:\\Sync\\A\\", L"/Public"), P(7, L"C:\\Sync\\B", L"/Photos", L"", 1)});
    Connection(2, {P(8, L"D:\\", L"/Disk"), P(9, L"c:\\sync\\a", L"/Again")});
    auto* off = Connection(3, {P(10, L"C:\\Off", L"/Off")});
    off->m_bEnabled = false;

    ASSERT_TRUE(m_dlg->SaveMonitoredPathRegistry());
    EXPECT_EQ(Stored(L"", L"ShowOverlayPathList"), L"C:\\Sync\\A,C:\\Sync\\B\tTelvaSession7,D:");
    // This is a copy and not a view, because the next write changes the block in place and the old
    // stamp is still needed for the comparison.
    const std::u16string first(block, 10);
    for (char16_t ch : first)
        EXPECT_TRUE(ch >= u'0' && ch <= u'9') << "ten decimal digits";
    EXPECT_EQ(block[10], u'x') << "nothing after the stamp is touched";
    EXPECT_EQ(block[TELVA_MAPPING_SIZE / 2 - 1], u'x');

    ASSERT_TRUE(m_dlg->SaveMonitoredPathRegistry());
    const std::u16string second(block, 10);
    // Comparing as text gives the order of the numbers because both stamps have exactly ten
    // digits. The two writes follow each other at once, so the clock alone, counted in seconds,
    // could give the same stamp twice.
    EXPECT_GT(second, first) << "a second write within the same second still moves the stamp";

    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

} // namespace
} // namespace configtest
