// The tray's overall state over fake connections, the balloons with their cuts, the
// summary of a sync pass and the tray tip, read back from the recording tray.
#include "ConfigFixture.h"

#include "FakeTray.h"
#include "TelvaStringTable.h"

namespace configtest {
namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;

// Tests the dialog's tray behaviour with a recording FakeTray in place of the real one, so icons,
// animations, tips and balloons can be read back as data. A test chooses the tray values of fake
// connections, or posts a sync summary record, and then lets the dialog work out what to show.
// Balloons pass through the message queue, so tests that read them create the window first and
// pump messages before looking. The dialog's connection array holds plain pointers whose owners
// live in the tests, so the array is emptied before those owners free anything.
class TrayTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // The dialog keeps the address of m_tray, so a test can assign a fresh FakeTray to m_tray
        // and the dialog goes on writing to the same object.
        m_dlg->m_pTray = &m_tray;
    }
    // Connection n with the tray values given.
    FakeConnection* Connection(UINT32 n, const ConnectionTrayValues& values) {
        // The array gets the bare pointer under key n. Callers put the result into a unique_ptr
        // and must empty the array before that owner lets go.
        auto* connection = new FakeConnection;
        connection->m_unConnectionID = n;
        connection->m_trayValues = values;
        m_dlg->m_ConnectionArray.Add(n, connection);
        return connection;
    }
    FakeSession* Pair(FakeConnection* connection, UINT32 m) {
        FolderPairInfo pair;
        pair.unSessionID = m;
        pair.unConnectionID = connection->m_unConnectionID;
        pair.nEnable = 1;
        // The cast is unchecked: it holds only while FakeConnection's AddSession makes FakeSession
        // objects.
        return static_cast<FakeSession*>(connection->AddSession(pair));
    }
    // Fields not set here keep the defaults of ConnectionTrayValues; the tip tests set bNotReady
    // and bAnyPairSyncing on top.
    static ConnectionTrayValues Values(BOOL enabled, BOOL syncOn, int code, BOOL connected) {
        ConnectionTrayValues v;
        v.bEnabled = enabled;
        v.bSyncStatus = syncOn;
        v.nStateCode = code;
        v.bConnected = connected;
        return v;
    }
    // The balloons posted so far, shown.
    const std::vector<telvatest::FakeTray::Balloon>& Balloons() {
        // Pumping comes first because a posted balloon reaches the tray only when its message is
        // handled. The result is the tray's own vector, not a copy.
        RunMessages();
        return m_tray.m_balloons;
    }
    std::wstring Tip() {
        m_dlg->UpdateTrayState();
        return m_tray.m_strTip;
    }
    static std::wstring S(UINT id) { return TelvaLoadString(id).GetString(); }

    telvatest::FakeTray m_tray;
};

// The rows fix which connection decides. A disabled one is passed over, so code 4 stands although
// the other reports 3; sync switched off everywhere gives 5 whatever the codes 3 and 1 say; 2 wins
// over 3, and 8 over 4. With nothing enabled the state is 4 again, but with a text of its own.
TEST_F(TrayTest, TheOverallStateFollowsTheConnections) {
    const struct {
        const char* what;
        std::vector<ConnectionTrayValues> connections;
        int state;
        UINT text;
        // 0 leaves the icon of that row unchecked.
        UINT icon;
    } cases[] = {
        {"one disconnected beside a disabled one",
         {Values(TRUE, TRUE, 4, FALSE), Values(FALSE, TRUE, 3, TRUE)},
         4,
         IDS_STATUS_DISCONNECTED,
         524},
        {"every enabled one paused",
         {Values(TRUE, FALSE, 3, TRUE), Values(TRUE, FALSE, 1, TRUE)},
         5,
         IDS_TRAY_SYNC_PAUSED_ALL,
         619},
        {"abnormal", {Values(TRUE, TRUE, 2, TRUE), Values(TRUE, TRUE, 3, TRUE)}, 2, IDS_TRAY_ABNORMAL, 132},
        {"sync stopped by the NAS",
         {Values(TRUE, TRUE, 8, FALSE), Values(TRUE, TRUE, 4, FALSE)},
         8,
         IDS_STATUS_PAUSED,
         767},
        {"none enabled", {Values(FALSE, TRUE, 3, TRUE)}, 4, IDS_TRAY_WAITING_FOR_LINK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_dlg->m_ConnectionArray.RemoveAll();
        std::vector<std::unique_ptr<IConnectionService>> owned;
        UINT32 n = 1;
        for (const ConnectionTrayValues& v : c.connections)
            owned.emplace_back(Connection(n++, v));
        // A fresh tray keeps an icon left by the previous row from passing for this one's.
        m_tray = telvatest::FakeTray();
        // -1 equals none of the expected states, so each row counts as a change of state.
        m_dlg->m_nTrayState = -1;
        EXPECT_EQ(m_dlg->UpdateTrayIconState(), 1);
        EXPECT_EQ(m_dlg->m_nTrayState, c.state);
        EXPECT_EQ(std::wstring(m_dlg->m_strTrayStateText.GetString()), S(c.text));
        if (c.icon)
            EXPECT_EQ(m_tray.m_uIcon, c.icon);
        // The connections are freed at the end of this pass, when owned goes out of scope; the
        // array must not keep their addresses.
        m_dlg->m_ConnectionArray.RemoveAll();
    }
}

TEST_F(TrayTest, AnAbnormalStateWarnsOnceAndASyncingStateThatStaysRestartsNothing) {
    CreateWindow();
    std::unique_ptr<IConnectionService> abnormal(Connection(1, Values(TRUE, TRUE, 2, TRUE)));
    m_dlg->UpdateTrayIconState();
    ASSERT_EQ(Balloons().size(), 1u);
    EXPECT_EQ(*m_tray.m_balloons[0].title, S(IDS_STATUS_WARNING));
    EXPECT_EQ(*m_tray.m_balloons[0].text, S(IDS_TRAY_ABNORMAL));
    EXPECT_EQ(m_tray.m_balloons[0].kind, 1);
    EXPECT_EQ(m_tray.m_balloons[0].infoFlags, 2u);
    m_dlg->UpdateTrayIconState();
    EXPECT_EQ(Balloons().size(), 1u) << "an unchanged state warns no second time";

    // The array lets go before the connection is freed, and key 1 becomes free for the next
    // connection.
    m_dlg->m_ConnectionArray.RemoveAll();
    abnormal.reset();
    ConnectionTrayValues syncing = Values(TRUE, TRUE, 1, TRUE);
    std::unique_ptr<IConnectionService> connection(Connection(1, syncing));
    m_dlg->UpdateTrayIconState();
    EXPECT_EQ(m_dlg->m_nTrayState, 1);
    EXPECT_EQ(m_tray.m_animation, (std::vector<UINT>{136, 137}));
    m_dlg->UpdateTrayIconState();
    EXPECT_EQ(m_tray.m_nAnimationStarts, 1) << "the animation runs on";
    m_dlg->m_ConnectionArray.RemoveAll();
}

TEST_F(TrayTest, BalloonTitlesTextsAndNamesAreCutToWhatTheNotificationAreaShows) {
    CreateWindow();
    const std::wstring title63(63, L't'), text255(255, L'x');
    // 52 + 4 + 8 = 64 characters, one more than fits. The cut keeps the first 52 and the last 8
    // and puts three dots in place of the m's: 52 + 3 + 8 = 63.
    std::wstring title64 = std::wstring(52, L'a') + std::wstring(4, L'm') + std::wstring(8, L'z');
    // 252 + 4 = 256 characters, one too many. A text loses its end instead of its middle: 252 and
    // three dots make 255.
    std::wstring text256 = std::wstring(252, L'b') + L"cdef";
    m_dlg->PostSessionNotification(title63.c_str(), text255.c_str(), 1, 1);
    m_dlg->PostSessionNotification(title64.c_str(), text256.c_str(), 1, 1);
    // Only counted, not read: it takes slot 2, which puts the two version notices in slots 3 and
    // 4.
    m_dlg->PostFileNotification(IDS_STATUS_WARNING, IDS_TRAY_TIP_NEW_SHARING, L"C:\\Sync", L"x", 1, 1);
    m_dlg->PostFileNotification(IDS_STATUS_WARNING, IDS_ABOUT_VERSION, L"C:\\Sync", L"abcdefghijklmnopqrstu",
                                1, 1);
    m_dlg->PostFileNotification(IDS_STATUS_WARNING, IDS_ABOUT_VERSION, L"C:\\Sync", L"abcdefghijklmnopqrst",
                                1, 1);
    // The sixth call has an empty path and is dropped, which leaves five balloons.
    m_dlg->PostFileNotification(IDS_STATUS_WARNING, IDS_ABOUT_VERSION, L"", L"name", 1, 1);
    const auto& shown = Balloons();
    ASSERT_EQ(shown.size(), 5u) << "a file notice without a path shows nothing";
    EXPECT_EQ(*shown[0].title, title63) << "63 characters whole";
    EXPECT_EQ(*shown[0].text, text255);
    EXPECT_EQ(*shown[1].title, std::wstring(52, L'a') + L"..." + std::wstring(8, L'z'));
    EXPECT_EQ(*shown[1].text, std::wstring(252, L'b') + L"...");
    EXPECT_EQ(*shown[3].text, L"Version abcdefghijklmnopqrst...")
        << "a name of 21 characters: 20 and the dots";
    EXPECT_EQ(*shown[4].text, L"Version abcdefghijklmnopqrst");
    EXPECT_EQ(*shown[3].path, L"C:\\Sync");
}

TEST_F(TrayTest, TheSummaryOfASyncPassNamesOneFileOrCountsThem) {
    CreateWindow();
    // A name appears in the title only when the pass changed exactly one file and its path is
    // known. A trailing backslash is dropped before the name is taken, so "C:\Sync\d\" gives "d"
    // and the click path "C:\Sync". Three files of one kind are only counted; with mixed kinds 1 +
    // 1 + 1 = 3 the text names the last file and "other 2", and the click path stays empty.
    const struct {
        const wchar_t* path;
        UINT added, removed, updated;
        std::wstring title, text, click;
    } cases[] = {
        {L"", 1, 0, 0, S(IDS_NOTICE_SYNC_COMPLETE), L"1 " + S(IDS_NOTICE_FILES_CHANGED), L""},
        {L"C:\\Sync\\a.txt", 1, 0, 0, L"a.txt file added",
         L"\"a.txt\" The file has been added to your Telva folder. (click to view)", L"C:\\Sync"},
        {L"C:\\Sync\\d\\", 0, 1, 0, L"d file removed", L"\"d\" The file has been deleted.", L"C:\\Sync"},
        {L"C:\\Sync\\a.txt", 3, 0, 0, L"3 file added", L"3 files has been added to your Telva folder.", L""},
        {L"C:\\Sync\\a.txt", 1, 1, 1, S(IDS_NOTICE_SYNC_COMPLETE),
         L"\"a.txt\" and other 2 file(s) have been changed in your Telva folder.", L""},
    };
    for (const auto& c : cases) {
        // The record as a pair's scanning thread posts it.
        auto* record = new SyncSummaryRecord;
        record->strLastPath = c.path;
        record->unSessionID = 1;
        record->unConnectionID = 1;
        // Uploads are set in each row and appear in none of the expected texts: only changes to
        // the local folder are told.
        record->unUploadedFiles = 4;
        record->unDownloadedFiles = c.added;
        record->unDeletedLocalFiles = c.removed;
        record->unModifiedDownloadedFiles = c.updated;
        // Posting only queues the record. The five are handled in the order they were posted, so
        // balloon i belongs to row i.
        ASSERT_TRUE(m_dlg->PostMessage(WM_TELVA_SYNC_SUMMARY, 0, reinterpret_cast<LPARAM>(record)));
    }
    RunMessages();
    // Changed only after the five records were handled, so that it bears on the next record alone.
    m_dlg->m_bAnyConnectionActive = FALSE;
    auto* paused = new SyncSummaryRecord;
    paused->unDownloadedFiles = 5;
    m_dlg->PostMessage(WM_TELVA_SYNC_SUMMARY, 0, reinterpret_cast<LPARAM>(paused));
    RunMessages();
    const auto& shown = m_tray.m_balloons;
    // Five is one balloon for each row, not the five files of the last record.
    ASSERT_EQ(shown.size(), 5u) << "added files alone are not told while sync is paused";
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(*shown[i].title, cases[i].title);
        EXPECT_EQ(*shown[i].text, cases[i].text);
        EXPECT_EQ(*shown[i].path, cases[i].click);
        EXPECT_EQ(shown[i].kind, 1);
        EXPECT_EQ(shown[i].infoFlags, 1u);
    }
}

// Adds one enabled connection with one pair, in a state where transfers are under way. Tests
// change the pair's counts, the connection's flags or the dialog's counters and then read the tip
// again.
class TrayTipTest : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        m_dlg->m_strTrayTip = L"Telva 1.0.0";
        ConnectionTrayValues v = Values(TRUE, TRUE, 1, TRUE);
        v.bNotReady = FALSE;
        v.bAnyPairSyncing = TRUE;
        m_connection.reset(Connection(1, v));
        m_connection->m_bSessionsIdle = FALSE;
        m_pair = Pair(m_connection.get(), 1);
    }
    void TearDown() override {
        // The array is emptied before the connection is freed, and both happen before the base
        // class tears down the rest.
        m_dlg->m_ConnectionArray.RemoveAll();
        m_connection.reset();
        TrayTest::TearDown();
    }
    void SetCounts(const SessionTrayCounts& counts) { m_pair->m_trayCounts = counts; }

    std::unique_ptr<FakeConnection> m_connection;
    // Borrowed from the connection's AddSession; nothing in this class frees it.
    FakeSession* m_pair = nullptr;
};

TEST_F(TrayTipTest, WhileFilesMoveTheTipCountsThemAndTheEvents) {
    SessionTrayCounts oneUpload;
    oneUpload.unUploading = 1;
    SetCounts(oneUpload);
    // 50 started of 200 queued gives 50 * 100 / 200 = 25 %.
    m_dlg->m_unQueuedCount = 200;
    m_dlg->m_unStartedCount = 50;
    EXPECT_EQ(Tip(), L"Telva 1.0.0\nUploading 1 file(s)\nProcessed 50/200 events (25 %)");

    // More started than queued: the queued count is raised to 7, so the tip says 7/7 instead of
    // dividing by zero.
    m_dlg->m_unQueuedCount = 0;
    m_dlg->m_unStartedCount = 7;
    EXPECT_EQ(Tip(), L"Telva 1.0.0\nUploading 1 file(s)\nProcessed 7/7 events (100 %)");
    EXPECT_EQ(m_dlg->m_unQueuedCount.load(), 7u) << "the counters are levelled";

    SessionTrayCounts both;
    both.unUploading = 2;
    both.unDownloading = 3;
    SetCounts(both);
    EXPECT_EQ(Tip(), L"Telva 1.0.0\nUploading 2 file(s)/Downloading 3 file(s)\nProcessed 7/7 events (100 %)");
}

TEST_F(TrayTipTest, WithoutTransfersTheTipTellsWhyOrTheState) {
    // Nothing synchronising while the NAS stopped sync.
    m_connection->m_trayValues.bAnyPairSyncing = FALSE;
    m_dlg->m_nTrayState = 8;
    EXPECT_EQ(Tip(), L"Telva 1.0.0\n" + S(IDS_STATUS_PAUSED));

    // Pairs syncing, none transferring: failed uploads and downloads.
    m_connection->m_trayValues.bAnyPairSyncing = TRUE;
    m_connection->m_bSessionsIdle = TRUE;
    // With both kinds of failure present, one combined text is shown rather than one for each.
    SessionTrayCounts failed;
    failed.unErrorUpload = 1;
    failed.unErrorDownload = 1;
    SetCounts(failed);
    EXPECT_EQ(Tip(), L"Telva 1.0.0\n" + S(IDS_STATUS_SPACE_BOTH));

    // Up to date with share items waiting.
    SetCounts(SessionTrayCounts());
    // The failure counts were cleared just before, so the state's own text comes back; the waiting
    // share items add a line below it.
    m_dlg->m_nTrayState = 3;
    m_connection->m_nWaitedShareItems = 3;
    EXPECT_EQ(Tip(), L"Telva 1.0.0\n" + S(IDS_STATUS_UP_TO_DATE) + L"\nNew sharing (3)");

    // A tip longer than the notification area holds is cut.
    m_dlg->m_strTrayTip = CString(std::wstring(200, L'v').c_str());
    // The tip is cut at 127 characters without dots, unlike the balloons, and the status line
    // after the 200 characters is lost with the rest.
    EXPECT_EQ(Tip(), std::wstring(127, L'v'));
}

} // namespace
} // namespace configtest
