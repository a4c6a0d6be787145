// The connection's summary for the user interface: its tray state, title and text from
// its own state and from its sessions, what it tells the main page and the NAS when they
// change, the quota figures and their warnings, the NAS's sync signal, and the comparison
// of two NAS settings records.
#include "ConnectionPulseFixture.h"

#include "FileBytes.h"
#include "NRXSyncRequests.h"
#include "TelvaStringTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

using namespace connectiontest;

namespace {

std::wstring Text(UINT id) {
    return TelvaLoadString(id).GetString();
}

class TrayTest : public PulseTest {
protected:
    struct Tray {
        int state;
        std::wstring title, text;
    };
    static Tray TrayOf(CTelvaConnection& c) {
        c.UpdateTrayIcon(0);
        return {c.GetTrayIconType(), c.GetTrayTitle().GetString(), c.GetStatusText().GetString()};
    }
};

TEST_F(TrayTest, TheConnectionsOwnStateChoosesTheTrayBeforeItsSessions) {
    const struct {
        const char* name;
        bool active, enabled;
        int error, nasStatus;
        bool ready, connecting;
        int state;
        UINT title, text;
    } cases[] = {
        {"activity flag 0", false, true, 0, 1, true, false, 5, IDS_STATUS_PAUSED, IDS_STATUS_PAUSED},
        {"disabled", true, false, 0, 1, true, false, 0, IDS_STATUS_DISCONNECTED, IDS_STATUS_DISCONNECTED},
        {"migrating", true, true, -30, 1, true, false, 6, IDS_CONN_MIGRATING_DB, IDS_CONN_MIGRATING_DB},
        {"recovering", true, true, -31, 1, true, false, 7, IDS_CONN_RECOVERING_DB, IDS_CONN_RECOVERING_DB},
        {"backing up", true, true, -34, 1, true, false, 8, IDS_STATUS_PAUSED, IDS_CONN_BACKUP_STOP},
        {"NAS recovering", true, true, 0, 9, false, false, 7, IDS_CONN_RECOVERING_DB, IDS_CONN_RECOVERING_DB},
        {"NAS home disabled", true, true, 0, 4, false, false, 2, IDS_STATUS_ERROR, IDS_CONN_HOME_DISABLED},
        {"NAS user blocked", true, true, 0, 5, false, false, 2, IDS_STATUS_ERROR, IDS_CONN_NOT_USER},
        {"NAS device DB", true, true, 0, 6, false, false, 2, IDS_STATUS_ERROR, IDS_CONN_DEVICE_DB_CRASHED},
        {"NAS share DB", true, true, 0, 7, false, false, 2, IDS_STATUS_ERROR, IDS_CONN_SHARE_DB_CRASHED},
        {"NAS home away", true, true, 0, 8, false, false, 2, IDS_STATUS_ERROR, IDS_CONN_HOME_INACCESSIBLE},
        {"connecting", true, true, -2, 1, true, true, 4, IDS_STATUS_CONNECTING, 0},
        {"disconnected", true, true, -2, 1, true, false, 4, IDS_STATUS_DISCONNECTED, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CTelvaConnection& c = Ready();
        m_window->m_bActivityFlag = k.active;
        c.m_bEnabled = k.enabled;
        c.m_nConnectError = k.error;
        c.m_nNASStatus = k.nasStatus;
        c.m_bNASServiceReady = k.ready;
        c.m_bConnecting = k.connecting;
        const Tray t = TrayOf(c);
        EXPECT_EQ(t.state, k.state);
        EXPECT_EQ(t.title, Text(k.title));
        EXPECT_EQ(t.text, k.text ? Text(k.text) : L"");
        m_connection.reset();
    }
}

TEST_F(TrayTest, EachLoginErrorShowsItsTextAndLogsItOnlyWhenTheTextChanges) {
    const struct {
        int code;
        UINT text;
        const wchar_t* line;
    } cases[] = {
        {-3, IDS_CONN_NOT_ENABLED, L"Telva is not enabled"},
        {-4, IDS_CONN_NOT_USER, L"Not Telva user"},
        {-5, IDS_CONN_INIT_FAILED, L"Failed to initialize"},
        {-6, IDS_CONN_AUTH_FAILED, L"User is not existed"},
        {-7, IDS_CONN_FORCE_SSL, L"Force https"},
        {-10, IDS_CONN_BAD_CREDENTIALS, L"Invalid user name or password"},
        {-11, IDS_CONN_HOME_DISABLED, L"Home folder disabled"},
        {-12, IDS_CONN_DEVICE_BLOCKED, L"Device blocked"},
        {-18, IDS_CONN_FILEHALL_DISABLED, L"Filehall disabled"},
        {-19, IDS_CONN_FW_INCOMPATIBLE, L"Not compatible with FW"},
        {-21, IDS_CONN_PROXY_REQUIRED, L"Proxy required"},
        {-23, IDS_CONN_DB_CRASHED, L"Telva server DB failed"},
        {-24, IDS_CONN_DB_CRASHED, L"Telva server DB failed"},
        {-26, IDS_CONN_CLUSTER_FAILED, L"Cluster failed"},
        {-27, IDS_CONN_JOINED_CLUSTER, L"Joined cluster"},
        {-28, IDS_CONN_LEFT_CLUSTER, L"Leave cluster"},
        {-29, IDS_CONN_NOT_ENABLED, L"Telva Bundl not existed"},
        {-32, IDS_CONN_HOME_INACCESSIBLE, L"Home folder cannot be accessed"},
        {-33, IDS_STATUS_NO_PERMISSION, L"Read deletable"},
        {-36, IDS_CONN_NEED_TWO_STEP, L"Need two-step authentication"},
        {-37, IDS_CONN_SETUP_TWO_STEP, L"Need to setup two-step"},
    };
    CTelvaConnection& c = Ready();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        c.m_nConnectError = -2; // offline in between, so each case's text is new
        TrayOf(c);
        win32test::ClearDebugOutput();
        c.m_nConnectError = k.code;
        const Tray t = TrayOf(c);
        EXPECT_EQ(t.state, 2);
        EXPECT_EQ(t.title, Text(IDS_STATUS_ERROR));
        std::wstring expected = Text(k.text);
        if (k.code == -19)
            expected += L"\n" + Text(IDS_CONN_FW_UPGRADE_LINK);
        EXPECT_EQ(t.text, expected);
        c.m_bQuotaWarning = !c.m_bQuotaWarning; // a change elsewhere: the tray is stored again
        TrayOf(c);
        EXPECT_EQ(Logged(std::wstring(L"[NAS-A][Login] ") + k.line), 1) << "the same text is logged once";
        EXPECT_EQ(Logged(L"UpdateTrayIcon TrayIconType_Msg(" + std::to_wstring(k.code) + L")"), 2);
    }
}

TEST_F(TrayTest, AWipedDeviceIsToldToTheControllerOnceAcrossTheLoginEndAndTrayRefreshes) {
    CTelvaConnection& c = Ready();
    c.m_bIsValidConnection = FALSE;
    c.m_nConnectError = -22;
    c.ConnectFinish();
    for (int i = 0; i < 3; ++i) {
        const Tray t = TrayOf(c);
        EXPECT_EQ(t.state, 4);
        EXPECT_EQ(t.title, Text(IDS_STATUS_DISCONNECTED));
    }
    int posts = 0;
    for (const auto& m : m_window->Posted())
        posts += m.message == WM_USER + 1525 && m.lParam == reinterpret_cast<LPARAM>(&c) ? 1 : 0;
    EXPECT_EQ(posts, 1);
}

TEST_F(TrayTest, AWipeClosesEachPairAndDeletesItsDataFolderLocalFolderAndKeyOnly) {
    CTelvaConnection& c = Ready();
    for (const wchar_t* folder :
         {L"C:\\Sync", L"C:\\Sync\\1", L"C:\\Sync\\1\\sub", L"C:\\Sync\\other", L"C:\\Info", L"C:\\Info\\1"})
        ASSERT_TRUE(CreateDirectoryW(folder, nullptr)) << GetLastError();
    for (const wchar_t* file :
         {L"C:\\Sync\\1\\sub\\a.txt", L"C:\\Sync\\other\\kept.txt", L"C:\\Info\\1\\sync.db"}) {
        HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(h);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva\\FolderPairInfo\\1", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    FolderPairInfo pair;
    pair.unSessionID = 1;
    pair.unConnectionID = c.GetConnectionID();
    pair.strShareFolderPath = L"/Public";
    pair.strMonitoredPath = L"C:\\Sync\\1";
    pair.strSyncInfoPath = L"C:\\Info\\1";
    pair.strRegPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\1";
    auto* session = static_cast<telvatest::FakeSession*>(c.AddSession(pair));
    ASSERT_NE(session, nullptr);
    session->SetRecord(telvatest::kMonitoredSlot, L"C:\\Sync\\1", L'\\');

    c.WipeDevice();
    EXPECT_EQ(session->m_closes.size(), 1u) << "the pair is closed before its folders go";
    EXPECT_EQ(GetFileAttributesW(L"C:\\Sync\\1"), INVALID_FILE_ATTRIBUTES) << "the local folder";
    EXPECT_EQ(GetFileAttributesW(L"C:\\Info\\1"), INVALID_FILE_ATTRIBUTES) << "the pair's data folder";
    EXPECT_NE(GetFileAttributesW(L"C:\\Sync\\other\\kept.txt"), INVALID_FILE_ATTRIBUTES)
        << "nothing beside the pair's own folders";
    EXPECT_NE(
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva\\FolderPairInfo\\1", 0, KEY_READ, &key),
        ERROR_SUCCESS)
        << "the pair's key";
}

TEST_F(TrayTest, TheSessionSummaryCountsScanningListingAndConnectingPairs) {
    const CString scanning = TelvaLoadString(IDS_STATUS_SCANNING);
    SessionStateValues paused = Counted();
    paused.SyncStatus = 0;
    SessionStateValues connecting = Counted(4);
    connecting.m_bIsValidSession = FALSE;
    connecting.bConnecting = TRUE;
    SessionStateValues scan = Counted(1, scanning);
    SessionStateValues listing = Counted(1, TelvaLoadString(IDS_STATUS_SYNCHRONIZING));
    listing.bQueuedJobs = TRUE;
    SessionStateValues busy = Counted(1, TelvaLoadString(IDS_STATUS_SYNCHRONIZING));
    busy.unQueuedCount = 4;
    SessionStateValues noRoot = Counted();
    noRoot.m_bLocalRootFolder = FALSE;
    SessionStateValues denied = Counted();
    denied.nPrivilege = 0;
    SessionStateValues locked = Counted();
    locked.nIsLocked = 1;
    SessionStateValues message = Counted(2, L"Disk full");
    SessionStateValues warned = Counted();
    warned.unMaxFileListCount = 5;
    const struct {
        const char* name;
        std::vector<SessionStateValues> sessions;
        int state;
        std::wstring text;
    } cases[] = {
        {"paused and connecting", {paused, connecting}, 4, Text(IDS_STATUS_DISCONNECTED)},
        {"all connecting", {connecting, connecting}, 4, Text(IDS_STATUS_CONNECTING)},
        {"all scanning", {scan, scan}, 1, Text(IDS_STATUS_SCANNING)},
        {"all listing", {listing, listing}, 1, Text(IDS_STATUS_LISTING)},
        {"mixed", {scan, listing}, 1, Text(IDS_STATUS_SYNCHRONIZING)},
        {"listing with queued actions", {listing, busy}, 1, Text(IDS_STATUS_SYNCHRONIZING)},
        {"no local folder", {noRoot, scan}, 2, Text(IDS_STATUS_LOCAL_INACCESSIBLE)},
        {"access suspended", {denied, Counted()}, 2, Text(IDS_STATUS_PRIVILEGE_SUSPENDED)},
        {"locked", {locked}, 2, Text(IDS_STATUS_LOCKED_DETAIL)},
        {"a pair's message", {Counted(), message}, 2, L"Disk full"},
        {"up to date", {Counted(), Counted()}, 3, Text(IDS_STATUS_UP_TO_DATE)},
        {"a file-list warning", {Counted(), warned}, 3, Text(IDS_STATUS_WARNING)},
        {"nothing counted", {paused}, 5, Text(IDS_STATUS_PAUSED)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CTelvaConnection& c = Ready();
        UINT32 id = 1;
        for (const SessionStateValues& v : k.sessions)
            AddPair(c, id++)->SetState(v);
        int state = -1;
        CString text;
        c.GetSessionsTrayState(state, text);
        EXPECT_EQ(state, k.state);
        EXPECT_EQ(std::wstring(text.GetString()), k.text);
        m_connection.reset();
    }
}

TEST_F(TrayTest, ThePairsAreReadWithoutTheConnectionMutexWhileAPairHoldsItsOwnLock) {
    // A pair's admission holds the pair's lock while it visits the connections' pairs under
    // their mutexes; a summary that waited for the pair with the connection mutex held
    // would never end.
    CTelvaConnection& c = Ready();
    telvatest::FakeSession* pair = AddPair(c, 1);
    pair->SetState(Counted());
    pair->Lock();
    std::thread tray([&] {
        int state = -1;
        CString text;
        c.GetSessionsTrayState(state, text);
    });
    Sleep(100); // the summary is now waiting for the pair
    const DWORD taken = WaitForSingleObject(c.m_hConnMutex, 2000);
    EXPECT_EQ(taken, static_cast<DWORD>(WAIT_OBJECT_0))
        << "the summary keeps no connection mutex while it waits";
    if (taken == WAIT_OBJECT_0)
        ReleaseMutex(c.m_hConnMutex);
    pair->Unlock();
    tray.join();
}

TEST_F(TrayTest, TheTrayTitleFollowsTheSummaryAndTheStoppedSyncSignal) {
    CTelvaConnection& c = Ready();
    telvatest::FakeSession* pair = AddPair(c, 1);
    pair->SetState(Counted(1, TelvaLoadString(IDS_STATUS_SYNCHRONIZING)));
    Tray t = TrayOf(c);
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.title, Text(IDS_STATUS_SYNCHRONIZING));
    c.m_nSyncSignalLevel = SYNC_LEVEL_STOP;
    t = TrayOf(c);
    EXPECT_EQ(t.title, Text(IDS_STATUS_SYSTEM_BUSY));
    EXPECT_EQ(t.text, Text(IDS_STATUS_SYSTEM_BUSY));
    SessionStateValues paused = Counted();
    paused.SyncStatus = 0;
    pair->SetState(paused);
    t = TrayOf(c);
    EXPECT_EQ(t.state, 5);
    EXPECT_EQ(t.title, Text(IDS_STATUS_DISCONNECTED)) << "a summary state 5 is titled Disconnected";
    EXPECT_EQ(t.text, Text(IDS_STATUS_PAUSED));
}

TEST_F(TrayTest, UpToDateAfterCompletedFilesEndsTheSyncRunAndNoChangePostsNothing) {
    CTelvaConnection& c = Ready();
    WithMainPage(c);
    telvatest::FakeSession* pair = AddPair(c, 1);
    pair->SetState(Counted(1, TelvaLoadString(IDS_STATUS_SYNCHRONIZING)));
    c.UpdateTrayIcon(1);
    ASSERT_EQ(c.GetTrayIconType(), 1);
    EXPECT_TRUE(c.TakeSyncStartFlag()) << "a run started";
    EXPECT_FALSE(c.TakeSyncStartFlag()) << "taken once";
    std::vector<MSG> posts = PagePosts();
    EXPECT_EQ(CountOf(posts, WM_USER + 2131), 1);
    EXPECT_EQ(CountOf(posts, WM_USER + 2130), 1);
    c.IncrementCompletedCount();
    c.IncrementCompletedCount();
    c.IncrementQueuedCount();

    // Nothing changed: nothing posted, the counters kept.
    const int refreshes = m_window->m_nTrayRefreshRequests.load();
    c.UpdateTrayIcon(1);
    EXPECT_TRUE(PagePosts().empty());
    EXPECT_EQ(c.GetCompletedFileCount(), 2u);
    EXPECT_EQ(c.GetQueuedActionCount(), 1u);
    EXPECT_EQ(m_window->m_nTrayRefreshRequests.load(), refreshes);
    EXPECT_TRUE(m_share.SyncStops().empty());

    pair->SetState(Counted());
    c.UpdateTrayIcon(1);
    EXPECT_EQ(c.GetTrayIconType(), 3);
    EXPECT_EQ(m_share.SyncStops(), std::vector<UINT>{2}) << "the run ended with its files";
    EXPECT_EQ(c.GetCompletedFileCount(), 0u);
    EXPECT_EQ(c.GetQueuedActionCount(), 0u);
    EXPECT_EQ(m_window->m_nTrayRefreshRequests.load(), refreshes + 1);
    c.m_bQuotaWarning = !c.m_bQuotaWarning;
    c.UpdateTrayIcon(0);
    EXPECT_EQ(m_share.SyncStops().size(), 1u) << "no files this time, no notice";
}

TEST_F(TrayTest, QuotaWarningsComeOnceAtEachThresholdCrossedUpwards) {
    const struct {
        LONGLONG used, free;
        int warnings;
        const char* percent;
    } steps[] = {
        {8999, 1001, 0, nullptr}, // 89.99 %
        {9000, 1000, 1, "90.00"}, // 90.00 %
        {9400, 600, 0, nullptr},  // 94 %
        {9500, 500, 1, "95.00"},  // 95 %
        {9950, 50, 1, "99.50"},   // 99.5 %
        {9800, 200, 0, nullptr},  // 98 %
        {9500, 500, 0, nullptr},  // 95 %: already warned at 95
        {8900, 1100, 0, nullptr}, // 89 %: below 90, the tray refreshed
    };
    CTelvaConnection& c = Ready();
    WithMainPage(c);
    size_t warnings = 0;
    for (const auto& k : steps) {
        SCOPED_TRACE(k.used);
        c.m_llQuotaUsed = k.used;
        c.m_llQuotaFree = k.free;
        const int refreshes = m_window->m_nTrayRefreshRequests.load();
        c.UpdateQuotaInfo(1);
        const auto notes = m_window->Notifications();
        ASSERT_EQ(notes.size(), warnings + k.warnings);
        if (k.warnings) {
            const std::wstring text = notes.back().text.GetString();
            EXPECT_NE(text.find(std::wstring(L"(") + CString(k.percent).GetString() + L"%)"),
                      std::wstring::npos)
                << std::string(CStringA(notes.back().text));
            EXPECT_NE(text.find(L"NAS (NAS-A)"), std::wstring::npos);
            EXPECT_EQ(std::wstring(notes.back().title.GetString()), L"Warning");
        }
        warnings = notes.size();
        EXPECT_EQ(CountOf(PagePosts(), WM_USER + 2133), 1) << "the quota bar redrawn";
        if (k.used == 8900) {
            EXPECT_EQ(m_window->m_nTrayRefreshRequests.load(), refreshes + 1) << "back below 90 %";
        }
    }
    const struct {
        LONGLONG used, free;
        float percent;
    } edges[] = {{0, 0, 0}, {5, -10, 100}, {-5, 0, 100}, {250, 750, 25}};
    for (const auto& k : edges) {
        c.m_llQuotaUsed = k.used;
        c.m_llQuotaFree = k.free;
        c.UpdateQuotaInfo(1);
        EXPECT_EQ(c.GetQuotaPercent(), k.percent) << k.used << " " << k.free;
    }
}

TEST_F(TrayTest, TheVolumeUpdateRunsOnceAtATimeAndTakesTheUsersQuota) {
    CTelvaConnection& c = Ready();
    WithMainPage(c);
    c.m_bIsValidConnection = FALSE;
    EXPECT_EQ(c.UpdateVolumeInfo(nullptr, 0, 0), 87u);
    EXPECT_EQ(m_share.m_volumeQueries.load(), 0);
    EXPECT_EQ(CountOf(PagePosts(), WM_USER + 2134), 2) << "the refresh command before and after";
    c.m_bIsValidConnection = TRUE;

    DWORD nested = 99;
    m_share.m_onVolumeQuery = [&](LONG*) {
        if (nested == 99)
            nested = c.UpdateVolumeInfo(nullptr, 0, 0);
    };
    m_share.m_volume.nQuotaEnabled = 1;
    m_share.m_volume.llVolumeFree = 5000;
    m_share.m_volume.llVolumeTotal = 20000;
    m_share.m_volume.entries = {{1, 3000, 1800, 1200}};
    EXPECT_EQ(c.UpdateVolumeInfo(nullptr, 0, 0), 0u);
    EXPECT_EQ(nested, 0u) << "a second update while one runs";
    EXPECT_EQ(m_share.m_volumeQueries.load(), 1);
    EXPECT_EQ(c.GetQuotaFree(), 1200) << "the user's quota is below the volume's free space";
    EXPECT_EQ(c.GetQuotaUsed(), 1800);
    EXPECT_TRUE(c.m_bQuotaKnown.load());

    const struct {
        const char* name;
        NasQuotaEntry entry;
        size_t count;
        LONGLONG used, free;
    } cases[] = {
        {"quota above the free space", {1, 9000, 100, 8900}, 1, 15000, 5000},
        {"no quota size", {1, 0, 100, 900}, 1, 15000, 5000},
        {"two entries", {1, 3000, 1800, 1200}, 2, 15000, 5000},
        {"available above the quota", {1, 1000, 0, 1200}, 1, 15000, 1200},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        m_share.m_volume.entries.assign(k.count, k.entry);
        EXPECT_EQ(c.UpdateVolumeInfo(nullptr, 0, 0), 0u);
        EXPECT_EQ(c.GetQuotaUsed(), k.used);
        EXPECT_EQ(c.GetQuotaFree(), k.free);
    }
    c.m_strUserName = L"Admin";
    c.m_bAdminUser = 1;
    m_share.m_volume.entries = {{1, 3000, 1800, 1200}};
    EXPECT_EQ(c.UpdateVolumeInfo(nullptr, 0, 0), 0u);
    EXPECT_EQ(c.GetQuotaFree(), 5000) << "the built-in administrator has no quota";

    m_share.m_volumeResult = 53;
    EXPECT_EQ(c.UpdateVolumeInfo(nullptr, 0, 0), 53u);
    EXPECT_EQ(c.GetQuotaFree(), 5000) << "a failed request keeps the figures";
}

TEST_F(TrayTest, WithoutQuotaOrVolumeTheHomeFolderSizeStandsForTheSpaceUsed) {
    CTelvaConnection& c = Ready();
    Connect(c, L"http://127.0.0.9:5000");
    const std::string folder = ScratchFolder("nas") + "/home/.Telva";
    std::filesystem::create_directories(folder + "/sub");
    telvatest::WriteFileBytes(folder + "/a.bin", std::string(1000, 'a'));
    telvatest::WriteFileBytes(folder + "/sub/b.bin", std::string(234, 'b'));
    AddPair(c, 1, L"/Public");
    telvatest::FakeSession* home = AddPair(c, 2, L"/home/.Telva");
    SessionStateValues syncing = Counted();
    home->SetState(syncing);
    home->SetRecord(telvatest::kDestSlot, L"/home/.Telva", L'/', c.m_DestPathInfo.hConnection, 2, 0);
    m_share.m_volume.llVolumeFree = 0;
    m_share.m_volume.llVolumeTotal = 0;
    EXPECT_EQ(c.UpdateVolumeInfo(nullptr, 0, 0), 0u);
    EXPECT_EQ(c.GetQuotaUsed(), 0) << "only the volume thread and the quota refresh fall back";
    EXPECT_EQ(c.UpdateVolumeInfo(nullptr, 0, 1), 0u);
    EXPECT_EQ(c.GetQuotaUsed(), 1234) << "read through the engine";
    EXPECT_EQ(c.GetQuotaPercent(), 100.0f);
}

TEST_F(TrayTest, TheSyncSignalStopsSlowsAndReleasesTheSessions) {
    CTelvaConnection& c = Ready();
    c.m_bSupportCheckSyncSingalNum = TRUE;
    telvatest::FakeSession* a = AddPair(c, 1);
    telvatest::FakeSession* b = AddPair(c, 2, L"/Photos");
    NRXMaxLogInfo info{};
    auto signal = [&](int value, int seconds) {
        info.nSyncSignal = value;
        info.nSlowDownSeconds = seconds;
        c.UpdateSyncSignal(&info);
    };
    signal(0, 0);
    EXPECT_EQ(c.GetSyncSignalLevel(), SYNC_LEVEL_STOP);
    EXPECT_EQ(m_window->PathNotifications(), std::vector<UINT>{507});
    EXPECT_EQ(a->m_nSyncLevelUpdates.load(), 1) << "the running jobs paused";
    EXPECT_EQ(b->m_nSyncLevelUpdates.load(), 1);
    EXPECT_EQ(Logged(L"[NAS-A] Sync Signal Change(SYNCNOLIMIT->SYNCSTOP)"), 1);
    EXPECT_EQ(a->m_nWaitingTimeUpdates.load(), 0) << "a change of level alone keeps the waiting times";
    signal(0, 0);
    EXPECT_EQ(m_window->PathNotifications().size(), 1u) << "no change, no second notice";

    const struct {
        int seconds;
        UINT waiting;
    } slow[] = {{61, 60000}, {30, 30000}, {1, 1000}, {90, 60000}};
    for (const auto& k : slow) {
        SCOPED_TRACE(k.seconds);
        signal(2, k.seconds);
        EXPECT_EQ(c.GetSyncSignalLevel(), SYNC_LEVEL_SLOW_DOWN);
        EXPECT_EQ(a->m_unWaitingMSTime.load(), k.waiting);
        EXPECT_EQ(b->m_unWaitingMSTime.load(), k.waiting);
    }
    EXPECT_EQ(a->m_nSyncThreadWakes.load(), 1) << "leaving level 6 woke the threads";
    EXPECT_EQ(a->m_nSyncLevelUpdates.load(), 2) << "and resumed the jobs";
    EXPECT_EQ(Logged(L"[NAS-A] Sync Signal SlowDown Change(Second)(30->1)"), 1);

    for (const int other : {1, -1}) {
        signal(2, 30);
        signal(other, 45);
        EXPECT_EQ(c.GetSyncSignalLevel(), SYNC_LEVEL_NO_LIMIT) << other;
        EXPECT_EQ(a->m_unWaitingMSTime.load(), 0u);
    }
    // Level 3 with no seconds waits the speed-limit period.
    signal(2, 5);
    signal(2, 0);
    EXPECT_EQ(a->m_unWaitingMSTime.load(), 10000u);
    c.m_bSupportCheckSyncSingalNum = FALSE;
    signal(0, 0);
    EXPECT_EQ(c.GetSyncSignalLevel(), SYNC_LEVEL_NO_LIMIT) << "a NAS without the signal";
}

TEST_F(TrayTest, NasSettingsCompareByItemAndFiltersIgnoreOrderAndCase) {
    NasSettingInfo a, b;
    a.strFileFilterPolicy = L"*.tmp\tThumbs.db\t~*.*";
    b.strFileFilterPolicy = L"thumbs.DB\t~*.*\t*.TMP";
    EXPECT_EQ(CompareNasSettings(&a, &b, 0x0FFF), 0u);
    EXPECT_EQ(CompareNasSettings(&a, &b, 0x1FFF), 0u) << "0x1000 is never reported";
    EXPECT_EQ(CompareNasSettings(&a, &b, 0x3000), 0x2000u) << "higher items stay as asked";
    EXPECT_EQ(CompareNasSettings(nullptr, &b, 0x1003), 0x1003u) << "a missing record: the mask as given";
    EXPECT_EQ(CompareNasSettings(&a, nullptr, 0x0001), 0x0001u);
    NasSettingInfo empty1, empty2;
    empty1.strFileFilterPolicy.Empty();
    empty2.strFileFilterPolicy.Empty();
    EXPECT_EQ(CompareNasSettings(&empty1, &empty2, 0x0001), 0u);
    b.strFileFilterPolicy = L"*.tmp\tThumbs.db";
    b.nConflictPolicy = 1;
    b.strSMTPServer = L"smtp.example";
    b.nSecureType = 1;
    EXPECT_EQ(CompareNasSettings(&a, &b, 0x0FFF), 0x0001u | 0x0002u | 0x0020u | 0x0800u);
    EXPECT_EQ(CompareNasSettings(&a, &b, 0x0002), 0x0002u);
}

} // namespace
