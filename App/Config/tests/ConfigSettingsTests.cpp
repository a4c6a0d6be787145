// Global settings: what loads with its defaults and bounds, what a change stores and sets
// off at once (debug levels, proxy, space saving, LAN peer sync, region), the recently
// changed files, the sign-in methods, the reset and the list comparison.
#include "ConfigFixture.h"

#include "ConfigKey.h"
#include "DebugLogSettings.h"
#include "FakeRelayLibrary.h"
#include "NRXShareLog.h"
#include "TelvaStringTable.h"
#include "VHttpServerLog.h"

#include "Clock.h"
#include "Sync.h"
#include "UserTestHooks.h"

#include <unistd.h>

namespace configtest {
namespace {

using telvatest::FakeConnection;

// Two ways to reach a controller are mixed here: m_dlg is already there when a test starts and
// takes changes, while Loaded() builds a second one that knows only what the registry holds. A
// change made through one shows in the other only by way of the registry, so a test of loading has
// to call Load before Loaded().
class SettingsTest : public ConfigTest {
protected:
    // A fresh controller that loads what the registry holds.
    std::unique_ptr<TestTelvaDlg> Loaded() {
        auto dlg = std::make_unique<TestTelvaDlg>();
        dlg->LoadGlobalSettings();
        return dlg;
    }
    // The connection is handed to m_ConnectionArray under the number n. The returned pointer lets
    // the test read what the connection recorded, and nothing in this class frees it. The engine
    // handle stays null unless the test needs to recognise the connection in engine calls, as the
    // region test does.
    FakeConnection* AddConnection(UINT32 n, HANDLE engineConnection = nullptr) {
        auto* connection = new FakeConnection;
        connection->m_nasRecord.hConnection = engineConnection;
        m_dlg->m_ConnectionArray.Add(n, connection);
        return connection;
    }
    static CString StoredSecret(const wchar_t* name, const CString& keyText) {
        CConfigKey key;
        std::vector<BYTE> sealed;
        CString text = L"<none>";
        if (key.Open(TEST_ROOT L"\\Settings\\Proxy") == ERROR_SUCCESS && key.QueryBinary(name, sealed) &&
            !TelvaOpenSecret(sealed, keyText, text))
            text = L"<sealed otherwise>";
        return text;
    }
};

// Each row stores one section and reads one field back. A number outside its range falls back to
// the default and is not moved to the nearest bound: a reserved percentage of 31 loads as 5, not
// 30, while 30 itself is kept. ScanningThreadNum behaves alike, with 0 and 11 giving 2 and 10
// staying 10. NotLaunchAtStartup is stored inverted, so 1 loads as bLaunchAtStartup 0.
TEST_F(SettingsTest, StoredValuesLoadWithinTheirBounds) {
    const struct {
        const char* stored;
        // The fields have several integer types; widening them to long long lets one table hold
        // them all, including 5000000000, which does not fit in 32 bits.
        std::function<long long(const CTelvaDlg&)> read;
        long long expected;
    } cases[] = {
        {"[Settings\\Proxy]\n\"ProxyPort\"=dword:0\n", [](auto& d) { return d.m_CurrentSettings.nProxyPort; },
         8080},
        {"[Settings\\Proxy]\n\"ProxyPort\"=dword:70000\n",
         [](auto& d) { return d.m_CurrentSettings.nProxyPort; }, 8080},
        {"[Settings\\Proxy]\n\"AutoProxyPort\"=dword:3128\n",
         [](auto& d) { return d.m_CurrentSettings.nAutoProxyPort; }, 3128},
        {"[]\n\"ScanningThreadNum\"=dword:0\n", [](auto& d) { return d.m_Globals.dwScanningThreadNum; }, 2},
        {"[]\n\"ScanningThreadNum\"=dword:11\n", [](auto& d) { return d.m_Globals.dwScanningThreadNum; }, 2},
        {"[]\n\"ScanningThreadNum\"=dword:10\n", [](auto& d) { return d.m_Globals.dwScanningThreadNum; }, 10},
        {"[]\n\"UploadingThreadNum\"=dword:6\n\"DownloadingThreadNum\"=dword:5\n",
         [](auto& d) { return d.m_Globals.dwTotalTransferThreadNum; }, 7},
        {"[]\n\"PeriodRefreshCacheHourTime\"=dword:0\n",
         [](auto& d) { return d.m_Globals.dwPeriodRefreshCacheHourTime; }, 168},
        {"[]\n\"ShowMaximum\"=dword:2\n", [](auto& d) { return d.m_Globals.dwShowMaximum; }, 0},
        {"[]\n\"MultiPartFileSize\"=sz:\"5000000000\"\n",
         [](auto& d) { return d.m_Globals.llMultiPartFileSize; }, 5000000000LL},
        {"[Settings\\SpaceSaving]\n\"DiskReservedPercentage\"=dword:4\n",
         [](auto& d) { return d.m_CurrentSettings.nDiskReservedPercentage; }, 5},
        {"[Settings\\SpaceSaving]\n\"DiskReservedPercentage\"=dword:31\n",
         [](auto& d) { return d.m_CurrentSettings.nDiskReservedPercentage; }, 5},
        {"[Settings\\SpaceSaving]\n\"DiskReservedPercentage\"=dword:30\n",
         [](auto& d) { return d.m_CurrentSettings.nDiskReservedPercentage; }, 30},
        {"[Settings\\SpaceSaving]\n\"FreeUpSpaceMode\"=dword:0\n",
         [](auto& d) { return d.m_CurrentSettings.nFreeUpSpaceMode; }, 4},
        {"[Settings\\SpaceSaving]\n\"FreeUpSpaceMode\"=dword:5\n",
         [](auto& d) { return d.m_CurrentSettings.nFreeUpSpaceMode; }, 4},
        {"[Settings\\SpaceSaving]\n\"FreeUpSpaceMode\"=dword:1\n",
         [](auto& d) { return d.m_CurrentSettings.nFreeUpSpaceMode; }, 1},
        {"[Settings\\Mode]\n\"Region\"=dword:3\n", [](auto& d) { return d.m_CurrentSettings.nRegion; }, 0},
        {"[Settings\\Mode]\n\"Region\"=dword:2\n", [](auto& d) { return d.m_CurrentSettings.nRegion; }, 2},
        {"[Settings\\Advanced]\n\"NotLaunchAtStartup\"=dword:1\n",
         [](auto& d) { return d.m_CurrentSettings.bLaunchAtStartup; }, 0},
        {"[Settings\\Advanced]\n\"EnableNotification\"=dword:2\n",
         [](auto& d) { return d.m_CurrentSettings.bEnableNotification; }, 0},
        {"[Settings\\Policy]\n\"ShowAskMeConflictPolicy\"=dword:1\n",
         [](auto& d) { return d.m_CurrentSettings.bEnableCameraImport; }, 1},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty key. Otherwise a value from an earlier row, such as the
        // ProxyPort of the first one, could still be there and decide a later result.
        SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT);
        ASSERT_TRUE(Load(c.stored));
        EXPECT_EQ(c.read(*Loaded()), c.expected) << c.stored;
    }
    // With nothing stored, a new installation's choices.
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT);
    // The same values have to come from the defaults alone, since the key was just deleted and
    // nothing was loaded after it.
    auto fresh = Loaded();
    EXPECT_EQ(fresh->m_CurrentSettings.bEnableCameraImport, 1);
    EXPECT_EQ(fresh->m_CurrentSettings.bLaunchAtStartup, 1);
    EXPECT_EQ(fresh->m_CurrentSettings.nLanSyncConnectionID, -1);
    EXPECT_EQ(fresh->m_Globals.dwUseDestCache, 1u);
    EXPECT_EQ(fresh->m_Globals.llMultiPartFileSize, 10485760);
}

// Both password values hold the same bytes, sealed under "ann". The automatic set has that user
// name and opens; the manual set names "bob", so its password loads empty. This shows in one load
// that the user name is the key text and that a secret which does not open gives an empty field,
// not a failed load.
TEST_F(SettingsTest, AManualProxyWithoutServerLoadsAsAutomaticWithoutAddress) {
    std::vector<BYTE> sealed;
    ASSERT_TRUE(TelvaSealSecret(L"pw-1", L"ann", sealed));
    std::string hex;
    for (BYTE b : sealed) {
        // Four characters hold two hex digits, a space and the terminating null; the byte 0x0a
        // becomes "0a ".
        char buf[4];
        snprintf(buf, sizeof(buf), "%02x ", b);
        hex += buf;
    }
    ASSERT_TRUE(Load(
        "[Settings\\Proxy]\n\"Mode\"=dword:2\n\"ProxyServer\"=sz:\"\"\n\"ProxyPort\"=dword:3128\n"
        "\"AutoProxyAuth\"=dword:1\n\"AutoProxyUsername\"=sz:\"ann\"\n\"AutoProxyPassword\"=hex:" +
        hex + "\n\"ProxyAuth\"=dword:1\n\"ProxyUsername\"=sz:\"bob\"\n\"ProxyPassword\"=hex:" + hex + "\n"));
    auto dlg = Loaded();
    // Mode 2 was stored, yet the loaded setting itself changes to automatic, not just the active
    // proxy derived from it. The stored manual port 3128 does not turn into an address without a
    // server.
    EXPECT_EQ(dlg->m_CurrentSettings.nProxyMode, TELVA_PROXY_AUTOMATIC);
    EXPECT_EQ(dlg->m_ActiveProxy.nMode, TELVA_PROXY_AUTOMATIC);
    EXPECT_TRUE(dlg->m_ActiveProxy.strAddress.IsEmpty());
    EXPECT_EQ(dlg->m_ActiveProxy.strUserName, L"ann") << "the automatic set's credentials";
    EXPECT_EQ(dlg->m_ActiveProxy.strPassword, L"pw-1");
    EXPECT_EQ(dlg->m_CurrentSettings.strAutoProxyPassword, L"pw-1");
    EXPECT_TRUE(dlg->m_CurrentSettings.strProxyPassword.IsEmpty()) << "sealed under another user name";

    // The second half needs an empty key, so that neither the automatic credentials nor the
    // ProxyAuth value of the first half takes part.
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT);
    ASSERT_TRUE(Load("[Settings\\Proxy]\n\"Mode\"=dword:2\n\"ProxyServer\"=sz:\"proxy.lan\"\n"
                     "\"ProxyPort\"=dword:3128\n\"ProxyUsername\"=sz:\"ann\"\n"
                     // "Old-Secret1" in the earlier stored form under the key text "ann".
                     "\"ProxyPassword\"=hex:ec c6 02 3d 99 87 e3 b7 86 c6 42 66\n"));
    // No ProxyAuth is stored this time. The password is still opened into m_CurrentSettings, but
    // m_ActiveProxy gets neither name nor password. The address joins server and port with a
    // colon.
    dlg = Loaded();
    EXPECT_EQ(dlg->m_ActiveProxy.strAddress, L"proxy.lan:3128");
    EXPECT_EQ(dlg->m_CurrentSettings.strProxyPassword, L"Old-Secret1") << "the earlier form still opens";
    EXPECT_TRUE(dlg->m_ActiveProxy.strUserName.IsEmpty()) << "no authentication, no credentials";
    EXPECT_TRUE(dlg->m_ActiveProxy.strPassword.IsEmpty());
}

TEST_F(SettingsTest, TheSelfTestModeSharesItsLogWithTheEngine) {
    ASSERT_TRUE(Load("[]\n\"EnableAutoTest\"=dword:1\n"));
    // The logs have to be open before the settings load, because it is the load that passes a log
    // on to the engine. The check for -1 right after proves that opening alone does not do it.
    TelvaOpenDebugLogs(TEST_ROOT, m_app->m_dataFolder);
    ASSERT_EQ(m_script.AutoTestLogId(), -1);
    auto dlg = Loaded();
    EXPECT_EQ(dlg->m_dwEnableAutoTest, 1u);
    EXPECT_GE(m_script.AutoTestLogId(), 0);
    TelvaCloseDebugLogs();
}

TEST_F(SettingsTest, AFirstPageAloneOrAnEmptyMask) {
    // The page comes in as the first argument, not in the record, and bit 0x1 asks for it. A null
    // record makes the call answer FALSE, but the page has been stored and taken into memory by
    // then.
    EXPECT_FALSE(m_dlg->UpdateSettingsInfo(3, nullptr, 1));
    EXPECT_EQ(Dump(), "[Settings]\n\"FirstPage\"=dword:3\n");
    EXPECT_EQ(m_dlg->m_CurrentSettings.nFirstPage, 3);
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT);
    GlobalSettingInfo record;
    record.SetDefaults();
    // With an empty mask even the first argument, 4, is ignored. The call answers TRUE and does
    // not so much as create the Settings key.
    EXPECT_TRUE(m_dlg->UpdateSettingsInfo(4, &record, 0));
    EXPECT_EQ(Dump(), "");
}

// The registry leaves the thread's last error alone: a failure is logged with the code the
// call answered, never with whatever came before.
TEST_F(SettingsTest, AFailedWriteIsLoggedWithTheCodeTheRegistryAnswered) {
    // The failure set for Settings also reaches the default folder, which is stored one level
    // further down in Settings\Mode. ERROR_DISK_FULL is 112, the number expected in both log
    // lines.
    win32test::FailRegistryWrites(std::wstring(TEST_ROOT) + L"\\Settings", ERROR_DISK_FULL);
    GlobalSettingInfo record;
    record.SetDefaults();
    record.strDefaultFolder = L"C:\\Sync";
    // ERROR_INVALID_FUNCTION is 1. Planting it here makes a log line built from GetLastError()
    // recognisable as "registry(1)", which the count further down rules out.
    SetLastError(ERROR_INVALID_FUNCTION);
    // The answer is TRUE although both writes fail, so a caller can't tell from it whether a
    // setting was stored; only the log does.
    EXPECT_TRUE(m_dlg->UpdateSettingsInfo(2, &record, 0x1 | 0x8000));
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateSettingsInfo Fail to update FirstPage to registry(112)"), 1);
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateSettingsInfo Fail to update default folder to registry(112)"), 1);
    EXPECT_EQ(Logged(L"registry(1)"), 0) << "nothing logs the last error left before";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(m_dlg->m_CurrentSettings.nFirstPage, 2) << "the settings in memory change all the same";
    win32test::ClearRegistryWriteFailures();
}

TEST_F(SettingsTest, TheAdvancedChoicesAreStoredAndAskedUpdatesAreCheckedAtOnce) {
    GlobalSettingInfo record;
    record.bEnableNotification = 0;
    record.bCheckForUpdate = 1;
    record.nSkyrelType = 2;
    record.bLaunchAtStartup = 1;
    record.strDefaultFolder = L"C:\\Sync\\";
    // The mask decides which fields of the record are used: the dump below holds just the five
    // values asked for. The startup choice is written inverted, so bLaunchAtStartup 1 becomes
    // NotLaunchAtStartup 0, and the folder loses its trailing backslash both in the registry and
    // in memory.
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x10000 | 0x80000 | 0x1000000 | 0x4 | 0x8000));
    EXPECT_EQ(Dump(),
              "[Settings]\n[Settings\\Advanced]\n\"EnableCheckforUpdate\"=dword:1\n"
              "\"EnableNotification\"=dword:0\n\"MyVornSkyrelType\"=dword:2\n\"NotLaunchAtStartup\"=dword:0\n"
              "[Settings\\Mode]\n\"DefaultFolder\"=sz:\"C:\\\\Sync\"\n");
    EXPECT_EQ(m_window->m_updateChecks, (std::vector<int>{0}));
    EXPECT_EQ(m_dlg->m_CurrentSettings.bEnableNotification, 0);
    EXPECT_EQ(m_dlg->m_CurrentSettings.strDefaultFolder, L"C:\\Sync");
    record.bCheckForUpdate = 0;
    record.bLaunchAtStartup = 0;
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x80000 | 0x4));
    EXPECT_EQ(m_window->m_updateChecks.size(), 1u) << "turned off: nothing to check";
    EXPECT_NE(Dump().find("\"NotLaunchAtStartup\"=dword:1\n"), std::string::npos);
}

// The last row differs from the first only in the LAN-sync switch, which adds 0x800: 0x103F
// becomes 0x183F. A stored DebugLevel of "5" gives 0x2F whether logging is on or off, so there the
// choice only moves the record limit, -1 when on and 10000 when off.
TEST_F(SettingsTest, DebugLoggingSetsTheMaskAndTheRecordLimit) {
    const struct {
        const char* level; // the stored DebugLevel, or null
        BOOL on;
        BOOL lanSyncLines;
        DWORD mask;
        int records;
    } cases[] = {
        {nullptr, TRUE, FALSE, 0x103F, -1}, {nullptr, FALSE, FALSE, 0x3, 10000}, {"5", TRUE, FALSE, 0x2F, -1},
        {"5", FALSE, FALSE, 0x2F, 10000},   {nullptr, TRUE, TRUE, 0x183F, -1},
    };
    for (const auto& c : cases) {
        SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT);
        // m_dlg is not loaded again between rows, so the stored level can take effect only through
        // the calls after this point.
        ASSERT_TRUE(Load(std::string("[]\n\"SaveLog\"=dword:0\n") +
                         (c.level ? std::string("\"DebugLevel\"=dword:") + c.level + "\n" : "")));
        TelvaOpenDebugLogs(TEST_ROOT, L"");
        GlobalSettingInfo record;
        record.bEnableDebugLog = c.on;
        // The switch is a member of the controller, not a field of the record, and must be set
        // before the update that works out the mask.
        m_dlg->m_bLANSyncLogSwitch = c.lanSyncLines;
        m_dlg->UpdateSettingsInfo(0, &record, 0x8);
        EXPECT_EQ(TelvaDebugMask(), c.mask) << (c.level ? c.level : "no level") << " " << c.on;
        EXPECT_EQ(m_script.DebugMaxRecords(), c.records);
        CConfigKey key;
        // Starts at 7, which is neither of the expected values, so a query that leaves the
        // variable untouched can't pass.
        DWORD stored = 7;
        ASSERT_EQ(key.Open(TEST_ROOT L"\\Settings\\Advanced"), ERROR_SUCCESS);
        EXPECT_TRUE(key.QueryDword(L"EnableDebugLog", stored));
        EXPECT_EQ(stored, c.on ? 1u : 0u);
    }
    TelvaCloseDebugLogs();
}

// The step from 0x103F to 0x107F adds only 0x40, and that alone raises the level from 2 to 3 and
// starts the sampling timer. The rows climb in this order so that no timer from an earlier row is
// pending while a row without sampling is checked.
TEST_F(SettingsTest, TheMaskGivesTheLibrariesTheirLevelsAndTheSamplingTimer) {
    // The sampling timer belongs to the controller's window, so the window must exist before the
    // levels are applied.
    CreateWindow();
    const struct {
        DWORD mask;
        int level;
        DWORD shareMask, serverMask;
        bool sampling;
    } cases[] = {
        {0x0, 1, 0x8, 0x8, false},
        {0x3, 1, 0x8, 0x8, false},
        {0x2F, 2, 0x4D, 0xD, false},
        {0x103F, 2, 0x4D, 0xD, false},
        {0x107F, 3, 0xFFFFFFDF, 0xFFFFFFDF, true},
    };
    for (const auto& c : cases) {
        SetTelvaDebugMask(c.mask);
        m_dlg->UpdateDebugLevel();
        EXPECT_EQ(m_script.DebugLevel(), c.level) << std::hex << c.mask;
        EXPECT_EQ(g_NRXShareLog.mask.load(), c.shareMask) << std::hex << c.mask;
        EXPECT_EQ(g_VHttpServerLog.mask.load(), c.serverMask) << std::hex << c.mask;
        // A negative value means that no timer is pending.
        const LONGLONG due = win32test::NextTimerDueNs();
        EXPECT_EQ(due >= 0, c.sampling) << std::hex << c.mask;
        if (c.sampling) {
            // The interval is 60 seconds, counted here in nanoseconds. A little time passes
            // between setting the timer and reading the clock, so the rest may be just under 60
            // seconds but has to be more than 59.
            const LONGLONG in = due - win32::ClockNowNs();
            EXPECT_GT(in, 59000LL * 1000000);
            EXPECT_LE(in, 60000LL * 1000000);
        }
    }
    m_dlg->m_bLANSyncLogSwitch = TRUE;
    // Goes straight from the sampling level of the last row down to a low one, which is what has
    // to stop the timer.
    SetTelvaDebugMask(0x3);
    m_dlg->UpdateDebugLevel();
    // 0x8 from the low level and 0x20 from the switch make 0x28. 0x20 is also the one bit absent
    // from 0xFFFFFFDF, so without the switch even the highest level in the table leaves it out.
    EXPECT_EQ(g_NRXShareLog.mask.load(), 0x28u) << "the LAN-sync lines join in";
    EXPECT_EQ(m_script.DebugLanSyncSwitch(), 1);
    // KillTimer answers FALSE when there is no such timer, which makes it a test of whether the
    // timer was already gone.
    EXPECT_FALSE(m_dlg->KillTimer(TELVA_TIMER_SAMPLING)) << "stopped below the sampling levels";
    // Both logs are globals and outlive the fixture, so their masks are put back for the tests
    // that follow.
    g_NRXShareLog.mask = 0;
    g_VHttpServerLog.mask = 0;
}

TEST_F(SettingsTest, AProxyChangeIsSealedAndReachesEveryConnectionAndTheRelay) {
    // Stands in for the relay and records what it is given, so it has to exist before the first
    // update.
    telvatest::FakeRelayLibrary relay;
    FakeConnection* first = AddConnection(1);
    FakeConnection* second = AddConnection(4);
    GlobalSettingInfo record;
    record.SetDefaults();
    record.nProxyMode = TELVA_PROXY_MANUAL;
    record.strProxyServer = L"proxy.lan";
    record.nProxyPort = 3128;
    record.bProxyAuth = 1;
    record.strProxyUserName = L"ann";
    // Letters outside ASCII show that the password survives sealing, opening and the way to the
    // connections unchanged.
    record.strProxyPassword = L"pässwörd";
    // Six bits are set in one call, yet each connection and the relay receive exactly one proxy.
    // The change is passed on once, after the fields are all in place, so nobody sees a
    // half-changed proxy.
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x10 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000));
    EXPECT_EQ(StoredSecret(L"ProxyPassword", L"ann"), L"pässwörd") << "sealed whole under its user name";
    for (FakeConnection* connection : {first, second}) {
        ASSERT_EQ(connection->m_proxies.size(), 1u);
        EXPECT_EQ(connection->m_proxies[0].mode, TELVA_PROXY_MANUAL);
        EXPECT_EQ(connection->m_proxies[0].address, L"proxy.lan:3128");
        EXPECT_EQ(connection->m_proxies[0].userName, L"ann");
        EXPECT_EQ(connection->m_proxies[0].password, L"pässwörd");
    }
    ASSERT_EQ(relay.m_proxies.size(), 1u);
    EXPECT_EQ(relay.m_proxies[0].address, L"proxy.lan:3128");

    // Only the user name changes: the stored password is sealed again under the new one.
    record.strProxyUserName = L"bob";
    // Bit 0x2000 stands alone, so the password does not come in as a change. It still has to be
    // written again, because the user name is its key text: left sealed under "ann" it would load
    // empty for "bob", as the loading test above shows.
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x2000));
    EXPECT_EQ(StoredSecret(L"ProxyPassword", L"bob"), L"pässwörd");
    EXPECT_EQ(first->m_proxies.back().userName, L"bob");

    record.nProxyMode = TELVA_PROXY_NONE;
    // The record still holds server, name and password, but with mode none the connections are
    // given empty ones.
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x10));
    EXPECT_TRUE(second->m_proxies.back().address.IsEmpty());
    EXPECT_TRUE(second->m_proxies.back().password.IsEmpty());
    EXPECT_TRUE(relay.m_proxies.back().address.IsEmpty()) << "the relay goes direct";
    EXPECT_EQ(Logged(L"pässwörd"), 0);
}

// One setting is translated into two numberings: region 2 gives relay site 8 and engine value 1,
// region 1 gives site 4 and engine value 0. The handles 0x11 and 0x22 are only compared, so they
// need not point to anything.
TEST_F(SettingsTest, TheRegionSetsTheRelaySiteAndEveryEngineConnection) {
    telvatest::FakeRelayLibrary relay;
    AddConnection(1, reinterpret_cast<HANDLE>(0x11));
    FakeConnection* idle = AddConnection(2, reinterpret_cast<HANDLE>(0x22));
    // A connection that is not ready is still told the region; the expected calls list 0x22 after
    // both changes.
    idle->SetReady(false);
    GlobalSettingInfo record;
    record.nRegion = 2;
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x40000));
    record.nRegion = 1;
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x40000));
    EXPECT_EQ(relay.m_sites, (std::vector<int>{8, 4}));
    // The order is part of the check: a change reaches both connections before the next change
    // begins.
    const std::vector<std::pair<HANDLE, int32_t>> expected = {{reinterpret_cast<HANDLE>(0x11), 1},
                                                              {reinterpret_cast<HANDLE>(0x22), 1},
                                                              {reinterpret_cast<HANDLE>(0x11), 0},
                                                              {reinterpret_cast<HANDLE>(0x22), 0}};
    EXPECT_EQ(m_script.RegionCalls(), expected);
    EXPECT_EQ(m_dlg->m_CurrentSettings.nRegion, 1);
    EXPECT_EQ(Dump(), "[Settings]\n[Settings\\Mode]\n\"Region\"=dword:1\n");
}

TEST_F(SettingsTest, FreeUpSpaceRecordsWhenItWasTurnedOn) {
    CreateWindow();
    GlobalSettingInfo record;
    // Bit 0x100000 covers this switch and bit 0x200000 the mode. The same record serves the whole
    // test, and the mask picks which of the two is applied.
    record.bEnableFreeUpSpace = 1;
    record.nFreeUpSpaceMode = 2;

    // Without cloud-files support the free-up time goes and the free-up check stops.
    ASSERT_TRUE(Load("[Settings\\SpaceSaving]\n\"EnableFreeUpSpaceTime\"=sz:\"1700000000\"\n"));
    // Started by hand so that there is a running timer for the update to stop.
    m_dlg->SetTimer(TELVA_TIMER_FREE_UP_CHECK, 1000, nullptr);
    // Without support the choice itself is still stored as 1; only the recorded time is deleted.
    m_dlg->UpdateSettingsInfo(0, &record, 0x100000);
    EXPECT_EQ(Dump(), "[Settings]\n[Settings\\SpaceSaving]\n\"EnableFreeUpSpace\"=dword:1\n");
    EXPECT_FALSE(m_dlg->KillTimer(TELVA_TIMER_FREE_UP_CHECK)) << "timer 7 is off";
    EXPECT_TRUE(m_window->m_freeUpChecks.empty());

    // With support, turning it on records the time once and plans the next check.
    m_dlg->m_CurrentSettings.bEnableFreeUpSpace = 0;
    m_window->m_bCloudFilesSupported = TRUE;
    // Read before the update, so the recorded time can be slightly later. The tolerance of 2
    // seconds below covers that and the rounding to whole seconds.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    m_dlg->UpdateSettingsInfo(0, &record, 0x100000);
    CConfigKey key;
    LONGLONG seconds = 0;
    // Full access is needed because the same key is used further down to write the marker.
    ASSERT_EQ(key.Open(TEST_ROOT L"\\Settings\\SpaceSaving", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_TRUE(key.QueryInt64Text(L"EnableFreeUpSpaceTime", seconds));
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(TelvaFileTimeToSeconds(now)), 2.0);
    EXPECT_EQ(m_window->m_freeUpChecks, (std::vector<int>{0}));
    // A value no clock would give now: if the next update recorded the time again, the 5 would be
    // gone.
    ASSERT_EQ(key.SetText(L"EnableFreeUpSpaceTime", L"5"), ERROR_SUCCESS);
    m_dlg->UpdateSettingsInfo(0, &record, 0x100000);
    ASSERT_TRUE(key.QueryInt64Text(L"EnableFreeUpSpaceTime", seconds));
    EXPECT_EQ(seconds, 5) << "already on: no new time";
    EXPECT_EQ(m_window->m_freeUpChecks.size(), 1u);
    m_window->m_bFreeUpRoundActive = TRUE;
    m_dlg->UpdateSettingsInfo(0, &record, 0x200000);
    EXPECT_EQ(m_window->m_freeUpChecks.size(), 1u) << "not while a round runs";
    m_window->m_bFreeUpRoundActive = FALSE;
    m_dlg->UpdateSettingsInfo(0, &record, 0x200000);
    EXPECT_EQ(m_window->m_freeUpChecks.size(), 2u) << "a new schedule plans again";
    EXPECT_EQ(m_dlg->m_CurrentSettings.nFreeUpSpaceMode, 2);
}

TEST_F(SettingsTest, ASlowLanSyncSwitchShowsTheWaitDialogUntilItEnds) {
    CreateWindow();
    FakeConnection* before = AddConnection(1);
    // Marks the connection that has LAN sync at the start, so the switch has one to turn off as
    // well as one to turn on.
    before->m_bLANSyncActive = true;
    FakeConnection* after = AddConnection(3);
    GlobalSettingInfo record;
    record.nLanSyncConnectionID = 3;

    // A quick switch needs no dialog.
    m_dlg->UpdateSettingsInfo(0, &record, 0x20000);
    EXPECT_EQ(before->m_nLANSyncDisables.load(), 1);
    EXPECT_EQ(after->m_nLANSyncSets.load(), 1);
    EXPECT_EQ(m_window->m_nWaitDialogs.load(), 0);
    EXPECT_EQ(m_dlg->m_CurrentSettings.nLanSyncConnectionID, -1) << "the number is not kept";
    MSG stale;
    // Filters for this one message and leaves it in the queue if found. One left over from the
    // quick switch would close the next wait dialog as soon as it opened.
    EXPECT_FALSE(PeekMessageW(&stale, m_dlg->GetSafeHwnd(), WM_TELVA_END_MODAL_CHILD,
                              WM_TELVA_END_MODAL_CHILD, PM_NOREMOVE))
        << "no end-of-wait message is left to end a later dialog";
    RunMessages();

    // The switch waits for the controller lock, which the window thread gives up only
    // once it sits in the wait dialog's loop.
    m_dlg->Lock();
    // Arranged before the update because that call does not return until the switch has ended. The
    // callback runs when this thread goes idle, which happens inside the dialog's message loop;
    // releasing the lock there lets the switch finish and the dialog close.
    win32test::WhenIdle(GetCurrentThreadId(), [this] { m_dlg->Unlock(); });
    // -1 stands for no connection, so LAN sync is turned off on connection 3 and set on none.
    record.nLanSyncConnectionID = -1;
    m_dlg->UpdateSettingsInfo(0, &record, 0x20000);
    EXPECT_EQ(m_window->m_nWaitDialogs.load(), 1);
    EXPECT_EQ(m_window->m_strWaitMessage, TelvaLoadString(1174));
    EXPECT_EQ(after->m_nLANSyncDisables.load(), 1);
    EXPECT_EQ(after->m_nLANSyncSets.load(), 1) << "no connection takes it over";
    EXPECT_EQ(m_dlg->m_pModalChild, nullptr);
}

// ---- recently changed files ----

TEST_F(SettingsTest, TheHistoryLoadsWhatIsThereAndStoresItBack) {
    // Count claims 15 and twelve values follow, but MaxCount is 10, so reading stops at Path10 and
    // the last two are not looked at.
    std::string text = "[ChangedFileHistory]\n\"Count\"=dword:15\n\"MaxCount\"=dword:10\n";
    const char* entries[] = {
        "C:\\\\a,b.txt,3,1700000000",  // a comma in the path
        "C:\\\\zero.txt,0,1700000000", // no session
        "C:\\\\gone.txt,2,1700000000", // the file went
        "C:\\\\old.txt,2,0",           // no time
        "nocomma",
    };
    for (int i = 1; i <= 12; ++i) {
        text += "\"Path" + std::to_string(i) + "\"=sz:\"";
        // Entries 6 to 12 are well formed, each with session 1 and a time that is not zero; number
        // 6 becomes "C:\f6.txt,1,17000006".
        text +=
            i <= 5 ? entries[i - 1] : "C:\\\\f" + std::to_string(i) + ".txt,1,1700000" + std::to_string(i);
        text += "\"\n";
    }
    ASSERT_TRUE(Load(text));
    m_script.SetPresent(L"C:\\a,b.txt", true);
    m_script.SetPresent(L"C:\\zero.txt", true);
    m_script.SetPresent(L"C:\\gone.txt", false);
    for (int i = 6; i <= 12; ++i)
        m_script.SetPresent(L"C:\\f" + std::to_wstring(i) + L".txt", true);
    auto dlg = Loaded();
    std::vector<CString> paths;
    for (const PathEventRecord& r : dlg->m_ChangedFileHistory)
        paths.push_back(r.strPath);
    // Of the ten values read, numbers 2 to 5 are dropped, each for its own reason, which leaves
    // number 1 and numbers 6 to 10. A bad entry is skipped without ending the load.
    EXPECT_EQ(paths, (std::vector<CString>{L"C:\\a,b.txt", L"C:\\f6.txt", L"C:\\f7.txt", L"C:\\f8.txt",
                                           L"C:\\f9.txt", L"C:\\f10.txt"}));
    // The path contains a comma itself, so session and time must be split off from the right:
    // "C:\a,b.txt,3,1700000000" gives session 3 and keeps "a,b.txt" whole.
    EXPECT_EQ(dlg->m_ChangedFileHistory[0].unSessionID, 3u);
    EXPECT_EQ(TelvaFileTimeToSeconds(dlg->m_ChangedFileHistory[0].ftTime), 1700000000);
    EXPECT_EQ(m_script.QueriesFor(L"C:\\f11.txt"), 0) << "past the most the list holds";

    // The six entries are stored again as Path1 to Path6 without gaps, so the old numbers 7 to 10
    // have to go. Deleting stops at the most the list holds, which is why Path11 survives.
    ASSERT_TRUE(dlg->UpdateChangedFileHistory());
    const std::string stored = Dump();
    EXPECT_NE(stored.find("\"Path1\"=sz:\"C:\\\\a,b.txt,3,1700000000\"\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"Count\"=dword:6\n"), std::string::npos);
    EXPECT_EQ(stored.find("\"Path7\""), std::string::npos) << "numbers past the list are deleted";
    EXPECT_NE(stored.find("\"Path11\""), std::string::npos) << "and those past the most are left";
    EXPECT_EQ(m_window->m_nTrayRefreshes, 1);

    // A short count deletes the values after it.
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT);
    ASSERT_TRUE(Load(text));
    // The dump lists Count before MaxCount. Cutting from MaxCount on drops the section line and
    // the old Count of 15, which the text below replaces with a Count of 3, and keeps the twelve
    // paths.
    const std::string full = Dump();
    SHDeleteKeyW(HKEY_CURRENT_USER, TEST_ROOT);
    ASSERT_TRUE(Load(std::string("[ChangedFileHistory]\n\"Count\"=dword:3\n") +
                     full.substr(full.find("\"MaxCount\""))));
    dlg = Loaded();
    // Loading alone changes the registry here: Path4 to Path10 are deleted without a call to store
    // the list. Path3 stays although its file is gone, since a dropped entry leaves only the list
    // in memory.
    const std::string trimmed = Dump();
    for (int i = 4; i <= 10; ++i)
        EXPECT_EQ(trimmed.find("\"Path" + std::to_string(i) + "\""), std::string::npos) << i;
    EXPECT_NE(trimmed.find("\"Path3\""), std::string::npos);
    EXPECT_NE(trimmed.find("\"Path11\""), std::string::npos);

    dlg->m_ChangedFileHistory.clear();
    EXPECT_TRUE(dlg->UpdateChangedFileHistory());
    EXPECT_FALSE(KeyExists(L"ChangedFileHistory")) << "an empty list leaves no key";
}

TEST_F(SettingsTest, SignInMethodsAndListComparison) {
    // The first argument picks the setting, TRUE for the passwordless type and FALSE for the
    // two-step one. 8 is refused for the passwordless type: nothing is stored and the value in
    // memory stays 0, while 32 is taken further down.
    m_dlg->SetAuthTypeReg(TRUE, 8);
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(m_dlg->m_Globals.dwPasswordlessAuthType, 0u);
    m_dlg->SetAuthTypeReg(FALSE, 16);
    EXPECT_EQ(Dump(), "[]\n\"2SVAuthType\"=dword:16\n");
    EXPECT_EQ(m_dlg->m_Globals.dw2SVAuthType, 16u);
    m_dlg->GetServices()->SetAuthTypeReg(TRUE, 32);
    EXPECT_EQ(m_dlg->m_Globals.dwPasswordlessAuthType, 32u)
        << "the setup wizard's call reaches the controller";

    // Lengths are compared first, so a trailing tab already counts as a change. With equal lengths
    // the items are looked up regardless of order, and case matters. How often an item occurs does
    // not: "a a b" and "a b b" have the same length and the same distinct items, so they count as
    // unchanged.
    const struct {
        const wchar_t *a, *b;
        BOOL changed;
    } lists[] = {
        {L"*.tmp\t*.bak\t~*", L"~*\t*.tmp\t*.bak", FALSE}, // another order
        {L"*.tmp\t*.bak", L"*.tmp\t*.bax", TRUE},          // one item differs
        {L"", L"", FALSE},
        {L"*.tmp", L"*.tmp\t", TRUE}, // other lengths, not split at all
        {L"a\ta\tb", L"a\tb\tb", FALSE},
        {L"*.TMP", L"*.tmp", TRUE},
    };
    for (const auto& c : lists)
        EXPECT_EQ(IsStringSetChanged(c.a, c.b), c.changed)
            << win32::WideToUtf8(c.a) << " | " << win32::WideToUtf8(c.b);
}

TEST_F(SettingsTest, AResetForgetsConnectionsButKeepsTheSettings) {
    const std::string data = ScratchFolder("data");
    for (const char* name : {"Config.ini", "TelvaSystem.log", "Keep.txt"})
        fclose(fopen((data + "/" + name).c_str(), "w"));
    // Mixes what a reset removes (overlay paths, the processed log index, link, pair, computer
    // name and history) with two settings it has to leave, ScanningThreadNum and the region.
    ASSERT_TRUE(Load("[]\n\"ShowOverlayPathList\"=sz:\"C:\\\\A\"\n\"ProcessedMaxLogIdx64\"=sz:\"9\"\n"
                     "\"ScanningThreadNum\"=dword:3\n[Settings\\Mode]\n\"Region\"=dword:2\n" +
                     LinkInfo(1) + Pair(1, 1, "C:\\\\A") + "[LinkInfo]\n\"PCName\"=sz:\"old\"\n" +
                     "[ChangedFileHistory]\n\"Count\"=dword:0\n"));
    // The controller is not loaded again after the reset, so the copies in memory have to be
    // cleared too; the list and the confirmation flag are filled here to prove it.
    m_dlg->m_ChangedFileHistory.push_back(
        PathEventRecord{1, TelvaSecondsToFileTime(1700000000), L"C:\\A\\x"});
    m_dlg->m_Globals.dwSmartWarningConfirm = 1;
    // The qualified name calls CTelvaDlg's own version directly, passing by an override in the
    // test's class if there is one.
    m_dlg->CTelvaDlg::ResetStoredData();
    EXPECT_EQ(Dump(),
              "[]\n\"ScanningThreadNum\"=dword:3\n[Settings]\n[Settings\\Mode]\n\"Region\"=dword:2\n");
    EXPECT_TRUE(m_dlg->m_ChangedFileHistory.empty());
    EXPECT_EQ(m_dlg->m_Globals.dwSmartWarningConfirm, 0u);
    EXPECT_EQ(m_window->m_nHistoryClears, 1);
    // access() answers -1 for a file that does not exist. Keep.txt shows that the reset deletes
    // chosen files and does not empty the folder.
    EXPECT_NE(access((data + "/Keep.txt").c_str(), F_OK), -1);
    EXPECT_EQ(access((data + "/Config.ini").c_str(), F_OK), -1);
    EXPECT_EQ(access((data + "/TelvaSystem.log").c_str(), F_OK), -1);
}

} // namespace
} // namespace configtest
