// The NAS status check and its thread, the check that the signed-in account is still the
// linked NAS user (against the NAS emulator's identity CGI), the syncing-folder list and
// the folder states it pushes to the sessions.
#include "ConnectionPulseFixture.h"

#include "NasEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace connectiontest;

namespace {

// Most tests here script the NAS's replies through m_share and call the check directly. Only the
// linked-user test needs real HTTP and starts the emulator.
class StatusTest : public PulseTest {
protected:
    // The connection stops before the emulator, so its threads no longer send requests when the
    // server goes away, and the base fixture is torn down last. Both pointers may be null, because
    // tests that loop release them themselves.
    void TearDown() override {
        if (m_connection)
            m_connection->Stop(0);
        if (m_nas)
            m_nas->Stop();
        PulseTest::TearDown();
    }
    // A ready connection whose status checks skip the user check (no NAS answers it).
    CTelvaConnection& Checked() {
        CTelvaConnection& c = Ready();
        c.m_bCheckNASUserUID = FALSE;
        return c;
    }
    // The share manager notes one entry for each status request, holding whether home folder
    // details were asked for, so the number of entries is the number of requests.
    size_t StatusRequests() { return m_share.StatusDetails().size(); }

    std::unique_ptr<telvatest::NasEmulator> m_nas;
};

// Each row spoils one field of a healthy reply and names the status and debug line it must give.
// Only status 1 counts as ready. The log and sync-share databases share status 7, which is why
// that line prints both flags.
TEST_F(StatusTest, TheNasReplyBecomesTheStatusWithItsLine) {
    enum Field { None, Recovering, HomeDisabled, UserDisabled, HomeUnavailable, DeviceDB, LogDB };
    const struct {
        Field field;
        int status;
        const wchar_t* line;
    } cases[] = {
        {Recovering, 9, L"GetNASStatus bIsRecoverying"},
        {HomeDisabled, 4, L"GetNASStatus bHomeFolderEnable FALSE"},
        {UserDisabled, 5, L"GetNASStatus bTelvaUserEnable FALSE"},
        {HomeUnavailable, 8, L"GetNASStatus bHomeFolderAvail FALSE"},
        {DeviceDB, 6, L"GetNASStatus bDeviceDBExist FALSE"},
        {LogDB, 7, L"GetNASStatus bLogDBExist(0)bShareDBExist(1)"},
        {None, 1, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.status);
        // Logged counts over all the output so far, so each row starts with none.
        win32test::ClearDebugOutput();
        CTelvaConnection& c = Checked();
        // Starting from a healthy reply keeps the rows independent: the one field a row changes is
        // the only cause of its status.
        NRXNASStatusInfo reply = telvatest::ScriptedShareManager::HealthyStatus();
        reply.bRecovering = k.field == Recovering;
        reply.bHomeFolderEnabled = k.field != HomeDisabled;
        reply.bUserEnabled = k.field != UserDisabled;
        reply.bHomeFolderAvailable = k.field != HomeUnavailable;
        reply.bDeviceDBExists = k.field != DeviceDB;
        reply.bLogDBExists = k.field != LogDB;
        m_share.m_status = reply;
        c.GetNASStatus(nullptr, nullptr);
        EXPECT_EQ(c.m_nNASStatus.load(), k.status);
        EXPECT_EQ(c.m_bNASServiceReady.load(), k.status == 1);
        if (k.line) {
            EXPECT_EQ(Logged(k.line), 1);
        }
        EXPECT_EQ(c.m_nConnectError.load(), k.field == DeviceDB ? -23 : 0) << "a missing device database";
        // Status 8 leaves this flag set, so the checks that follow ask for the home folder's
        // details; the other states do not need them.
        EXPECT_EQ(c.m_bCheckHomeFolder.load(), k.status == 8) << "detail asked while the home folder is away";
        m_connection.reset();
    }
}

TEST_F(StatusTest, AFixedDeviceDatabaseClearsItsErrorAndAFailedRequestCountsAsReady) {
    CTelvaConnection& c = Checked();
    m_share.m_status.bDeviceDBExists = 0;
    // A different error is already set. The check must not replace it with -23, or the first cause
    // would be lost.
    c.m_nConnectError = -10;
    c.GetNASStatus(nullptr, nullptr);
    EXPECT_EQ(c.m_nConnectError.load(), -10) << "another error stays";
    c.m_nConnectError = 0;
    c.GetNASStatus(nullptr, nullptr);
    EXPECT_EQ(c.m_nConnectError.load(), -23);
    // The same rule in the other direction: the check clears the -23 it set itself once the
    // database is back, and logs that once.
    m_share.m_status.bDeviceDBExists = 1;
    c.GetNASStatus(nullptr, nullptr);
    EXPECT_EQ(c.m_nConnectError.load(), 0);
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::GetNASStatus DB had been fixed"), 1);
    EXPECT_EQ(c.m_nNASStatus.load(), 1);

    m_share.m_status.bUserEnabled = 0;
    c.GetNASStatus(nullptr, nullptr);
    ASSERT_EQ(c.m_nNASStatus.load(), 5);
    // The scripted reply still says the user is disabled. Going from status 5 to 1 shows that a
    // failed request's reply is not read and that the failure itself is not held against the NAS.
    m_share.m_statusResult = 53;
    c.GetNASStatus(nullptr, nullptr);
    EXPECT_EQ(c.m_nNASStatus.load(), 1);
    EXPECT_TRUE(c.m_bNASServiceReady.load());

    // With either of these errors set, the check returns before it reaches the share manager, so
    // the count must not move.
    const size_t asked = StatusRequests();
    for (const int skipped : {-3, -12}) {
        c.m_nConnectError = skipped;
        c.GetNASStatus(nullptr, nullptr);
    }
    EXPECT_EQ(StatusRequests(), asked) << "not asked while the account is disabled or the device blocked";
}

// The rows run on one connection and their order matters: a failed request has to keep TRUE after
// a healthy reply and FALSE after one without the log database, so neither value can be a fixed
// fallback.
TEST_F(StatusTest, TheShareDatabaseFlagFollowsTheLastReplyThatNamedBothDatabases) {
    CTelvaConnection& c = Checked();
    EXPECT_FALSE(c.IsShareDatabaseReady()) << "nothing is known before the NAS answered";
    enum Reply { Healthy, NoLogDB, NoShareDB, Failed, RecoveringWithBoth, NoDeviceDBWithBoth, Cancelled };
    // One connection through a run of checks: each row is the next reply and the flag after it.
    const struct {
        Reply reply;
        BOOL ready;
        const char* what;
    } steps[] = {
        {Failed, FALSE, "a request without a reply reports no database"},
        {Healthy, TRUE, "both databases listed"},
        {Failed, TRUE, "a failed request keeps the last reply's answer"},
        {Cancelled, TRUE, "a check cancelled before asking changes nothing"},
        {NoLogDB, FALSE, "the sync-log database missing"},
        {Failed, FALSE, "and a failed request does not bring it back"},
        {RecoveringWithBoth, TRUE, "the databases count, whatever else the reply says"},
        {NoShareDB, FALSE, "the share database missing"},
        {NoDeviceDBWithBoth, TRUE, "a missing device database is another matter"},
    };
    for (const auto& step : steps) {
        NRXNASStatusInfo reply = telvatest::ScriptedShareManager::HealthyStatus();
        reply.bLogDBExists = step.reply != NoLogDB;
        reply.bShareDBExists = step.reply != NoShareDB;
        reply.bRecovering = step.reply == RecoveringWithBoth;
        reply.bDeviceDBExists = step.reply != NoDeviceDBWithBoth;
        m_share.m_status = reply;
        // A failed row still carries a healthy reply with both databases. The first row therefore
        // stays FALSE only if the reply of a failed request is ignored.
        m_share.m_statusResult = step.reply == Failed ? 53 : 0;
        // A nonzero value means the check is cancelled before it starts, so no request is made and
        // the flag keeps its value.
        LONG cancel = step.reply == Cancelled ? 1 : 0;
        c.GetNASStatus(&cancel, nullptr);
        EXPECT_EQ(c.IsShareDatabaseReady(), step.ready) << step.what;
    }
    // The last row left the flag TRUE, so the FALSE that follows comes from the reset.
    c.ResetState();
    EXPECT_FALSE(c.IsShareDatabaseReady()) << "a reset forgets the NAS's answer";
}

// The clock moves only when the test moves it. Each advance is followed by a wait until the thread
// is back in its timed wait, so that a check it caused has finished before the requests are
// counted.
TEST_F(StatusTest, TheThreadChecksEveryTenMinutesEveryMinuteWhileRecoveringAndAtOnceWhenWoken) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaConnection& c = Checked();
    m_share.m_status.bRecovering = 1;
    ASSERT_EQ(c.StartGetNASStatusThread(), 0u);
    const DWORD id = ThreadOf(c, ConnectionWorker::NASStatus);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    ASSERT_EQ(StatusRequests(), 1u) << "the first check at once";
    // One millisecond short of the minute, then the last one: 59999 + 1 = 60000. The pair pins the
    // interval from both sides.
    win32test::AdvanceClock(59999);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(StatusRequests(), 1u);
    // The thread is still in the one-minute wait chosen from the previous reply. The healthy reply
    // is seen by the second check, and only the wait after it is ten minutes long.
    m_share.m_status.bRecovering = 0;
    win32test::AdvanceClock(1);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(StatusRequests(), 2u) << "a rebuilding NAS is asked again after a minute";
    // 599999 + 1 = 600000 ms, ten minutes. A thread that kept the one-minute interval would
    // already have asked again.
    win32test::AdvanceClock(599999);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(StatusRequests(), 2u);
    win32test::AdvanceClock(1);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(StatusRequests(), 3u) << "any other state after ten minutes";

    c.CheckHomeFolderAvail();
    // Polls in real time for up to 2.5 seconds. The thread may still be in its old wait just after
    // the wake-up, so asking only whether it waits could succeed before the fourth request.
    for (int i = 0; i < 500 && StatusRequests() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    const std::vector<BOOL> details = m_share.StatusDetails();
    ASSERT_EQ(details.size(), 4u) << "woken without the clock moving";
    // Indexes 2 and 3 are the last timed check and the woken one; only the woken one asks for
    // details.
    EXPECT_EQ(details[2], FALSE);
    EXPECT_EQ(details[3], TRUE) << "with the home folder's details";
    EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::CheckHomeFolderAvail"), 1);
    c.Stop(0);
}

// Uses Ready rather than Checked, because here the user check must stay on. The NAS answers with
// the right NAS id but another user; the connection lasts through six retries and ends on the
// seventh such answer. The administrator flag must make no difference.
TEST_F(StatusTest, AnotherUserOfTheSameNasEndsTheConnectionAfterSixTriesAdministratorOrNot) {
    for (const bool administrator : {false, true}) {
        SCOPED_TRACE(administrator ? "an administrator" : "a user");
        win32test::ClearDebugOutput();
        // The first pass leaves the clock in manual mode, so the second has to go back to real
        // time before it sets up its connection and emulator.
        win32test::SetClockMode(win32test::ClockMode::Real());
        CTelvaConnection& c = Ready();
        WithMainPage(c);
        telvatest::NasFault reply;
        reply.path = "/cgi-bin/telva/telvasrvPrepare.cgi";
        // A count of 0 leaves the fault in place for every request: all seven get this same
        // answer.
        reply.count = 0;
        reply.hasBody = true;
        reply.body = std::string("{\"status\":1,\"UID\":\"user-bob\",\"SUID\":\"nas-1\",\"user_type\":") +
                     (administrator ? "1" : "0") + "}";
        m_nas = std::make_unique<telvatest::NasEmulator>();
        telvatest::NasOptions options;
        options.hosts = {"127.0.0.2"};
        options.faults = {reply};
        ASSERT_TRUE(m_nas->Start(ScratchFolder("emulator"), options)) << m_nas->Error();
        c.m_strLoginAddress = L"127.0.0.2";
        c.m_bUseSpecifyHttpPort = TRUE;
        // Both the LAN and the Internet port point at the emulator, so the request arrives there
        // whichever of the two the connection picks.
        c.m_usSpecifyLANHttpPort = c.m_usSpecifyInternetHttpPort = static_cast<USHORT>(m_nas->HttpPort());
        // The linked user. It differs from the user-bob in the reply, and that mismatch is what
        // the check reports.
        c.m_strNASUserUID = L"user-ann";

        // Switched before the thread starts, so that its very first retry wait already depends on
        // the test's clock.
        win32test::SetClockMode(win32test::ClockMode::Manual());
        ASSERT_EQ(c.StartGetNASStatusThread(), 0u);
        const DWORD id = ThreadOf(c, ConnectionWorker::NASStatus);
        // Six waits of 30 seconds, three minutes in all. The connection must still be valid in
        // each of them; the advance in the last round brings the seventh answer, which ends it.
        for (int left = 6; left > 0; --left) {
            ASSERT_TRUE(win32test::ThreadInTimedWait(id, 10000));
            EXPECT_TRUE(c.m_bIsValidConnection.load()) << left;
            win32test::AdvanceClock(30000);
        }
        ASSERT_TRUE(win32test::ThreadInTimedWait(id, 10000));
        int asked = 0;
        for (const telvatest::NasJournalEntry& e : m_nas->Journal())
            asked += e.cgi.find("telvasrvPrepare.cgi") != std::string::npos ? 1 : 0;
        EXPECT_EQ(asked, 7) << "the first answer and six more";
        // Six retries against seven mismatches: the last mismatch ends the connection instead of
        // announcing another try.
        EXPECT_EQ(Logged(L"OSTRA_ERROR_USER_NO_EXIST(user-ann)(user-bob) Retry("), 6);
        EXPECT_EQ(Logged(L"CTelvaConnection(NAS-A)::GetNASStatus NRXGetNASUserUID "
                         L"OSTRA_ERROR_USER_NO_EXIST(user-ann)(user-bob)"),
                  7);
        EXPECT_EQ(c.m_nConnectError.load(), -6);
        EXPECT_FALSE(c.m_bIsValidConnection.load());
        EXPECT_EQ(Logged(L"[NAS-A] NAS disconnected(127.0.0.2:8080)"), 1);
        EXPECT_GE(CountOf(PagePosts(), WM_USER + 2130), 1);
        // Stopped in the same order as in TearDown. The page is destroyed too, since the next pass
        // sets up its own with WithMainPage.
        c.Stop(0);
        m_nas->Stop();
        m_nas.reset();
        m_connection.reset();
        m_page.DestroyWindow();
    }
}

// The first entry is built by the connection and not taken from the NAS: its path and name are
// fixed and its real path is the private folder set here. It is there even when the NAS lists
// nothing, so one listed folder makes two entries.
TEST_F(StatusTest, TheFolderListStartsWithTheHomeFolderAndAFailedRequestKeepsTheOldList) {
    CTelvaConnection& c = Checked();
    c.m_bSupportFolderPairing = TRUE;
    c.m_strNASPrivateFolder = L"/share/homes/ann/.Telva";
    // Run after every request, failed ones included, to show that the home entry stays first and
    // unchanged. The size is asserted first, because the lines below read the first entry.
    auto check = [&](size_t size) {
        const std::vector<SyncingFolderEntry> list = c.GetSyncingFolders();
        ASSERT_EQ(list.size(), size);
        EXPECT_EQ(list[0].strFolderPath, L"/home/.Telva");
        EXPECT_EQ(list[0].strFolderName, L"/home/.Telva");
        EXPECT_EQ(list[0].nPrivilege, 2);
        EXPECT_EQ(list[0].nValid, 1);
        EXPECT_EQ(list[0].strRealPath, L"/share/homes/ann/.Telva");
    };
    EXPECT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 0u);
    check(1);
    SyncingFolderEntry shared;
    shared.strFolderName = L"Public";
    shared.strFolderPath = L"/Public";
    m_share.m_syncingFolders = {shared};
    m_share.m_nAdminGroup = 1;
    EXPECT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 0u);
    check(2);
    EXPECT_EQ(c.m_bAdminUser, 1) << "the NAS's administrator flag";
    // The share manager's own code is handed back to the caller, and the two entries stay.
    m_share.m_folderListResult = 53;
    EXPECT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 53u);
    check(2);
    // The scripted failure is still 53, so a result of 50 shows that the pairing support is looked
    // at before the share manager's result counts.
    c.m_bSupportFolderPairing = FALSE;
    EXPECT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 50u) << "no folder pairing";
    check(2);
}

// A pair outside the home folder reads its privilege from the connection's folders: the
// home sync folder (read and write) and each folder of the NAS's list with the user's
// privilege on it and its cluster node, in the list's order.
TEST_F(StatusTest, TheShareFolderPrivilegesAreTheListsFoldersWithTheUsersPrivilege) {
    CTelvaConnection& c = Checked();
    auto same = [](const std::vector<NasShareFolderPrivilege>& got,
                   const std::vector<NasShareFolderPrivilege>& want) {
        // The sizes must agree before the loop, which indexes got by the length of want.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].strShareName, want[i].strShareName) << i;
            EXPECT_EQ(got[i].strSlaveID, want[i].strSlaveID) << i;
            EXPECT_EQ(got[i].nPrivilege, want[i].nPrivilege) << i;
        }
    };
    EXPECT_TRUE(c.GetShareFolderPrivileges().empty()) << "no list yet";
    auto folder = [](const wchar_t* path, const wchar_t* slave, int privilege) {
        SyncingFolderEntry e;
        // The name is the path without its slash, such as Public for /Public. The privileges
        // expected below carry /Public, so they take their share name from the path.
        e.strFolderName = CString(path).Mid(1);
        e.strFolderPath = path;
        e.strSlaveID = slave;
        e.nPrivilege = privilege;
        return e;
    };
    m_share.m_syncingFolders = {folder(L"/Public", L"", 1), folder(L"/Media", L"", 2),
                                folder(L"/Projects", L"node-2", 0)};
    // A NAS without folder pairing lists nothing: the home sync folder alone.
    EXPECT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 50u);
    same(c.GetShareFolderPrivileges(), {{L"/home/.Telva", L"", 2}});
    c.m_bSupportFolderPairing = TRUE;
    ASSERT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 0u);
    // Projects has privilege 0 and is still listed. A folder the user may not use is reported as
    // such, not left out.
    same(
        c.GetShareFolderPrivileges(),
        {{L"/home/.Telva", L"", 2}, {L"/Public", L"", 1}, {L"/Media", L"", 2}, {L"/Projects", L"node-2", 0}});
    // A failed request keeps what the NAS last said.
    m_share.m_folderListResult = 53;
    // The scripted list is emptied so that a failed request that still took it over would leave
    // one entry instead of four.
    m_share.m_syncingFolders.clear();
    EXPECT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 53u);
    EXPECT_EQ(c.GetShareFolderPrivileges().size(), 4u);
}

// The three sessions cover the cases: a folder in the list, one that is not, and the home folder,
// which the NAS need not list.
TEST_F(StatusTest, TheFolderCheckPushesEachSessionsStateFromTheList) {
    CTelvaConnection& c = Checked();
    c.m_bSupportFolderPairing = TRUE;
    telvatest::FakeSession* listed = AddPair(c, 1, L"/Public");
    telvatest::FakeSession* missing = AddPair(c, 2, L"/Gone");
    telvatest::FakeSession* home = AddPair(c, 3, L"/home/.Telva");
    SessionStateValues before;
    // The unlisted session starts locked and with a volume path. Both have to be pushed back, to 0
    // and to an empty path, for the change to show.
    before.nIsLocked = 1;
    before.strVolumePath = L"/share/MD1_DATA";
    missing->SetState(before);
    SyncingFolderEntry pub;
    pub.strFolderPath = L"/Public";
    pub.nReadDeletable = 1;
    // Only the volume is marked as locked; the folder's own lock is not set.
    pub.nVolumeLock = 1;
    pub.strVolumePath = L"/share/MD0_DATA";
    m_share.m_syncingFolders = {pub};
    c.CheckSyncingFolderStatus(nullptr);
    EXPECT_EQ(listed->m_readDeletableUpdates, std::vector<int>{1});
    EXPECT_EQ(listed->m_lockUpdates, std::vector<int>{1}) << "the volume's lock locks the folder";
    EXPECT_EQ(listed->m_volumePathUpdates, std::vector<CString>{L"/share/MD0_DATA"});
    // For an unlisted folder the lock and the path are reset, but nothing is said about
    // read/delete, as there is no entry to take it from.
    EXPECT_TRUE(missing->m_readDeletableUpdates.empty());
    EXPECT_EQ(missing->m_lockUpdates, std::vector<int>{0}) << "not listed: unlocked";
    EXPECT_EQ(missing->m_volumePathUpdates, std::vector<CString>{L""});
    // The home folder is not listed either, yet it gets none of the resets given to the other
    // unlisted pair.
    EXPECT_TRUE(home->m_lockUpdates.empty() && home->m_volumePathUpdates.empty());
    EXPECT_FALSE(c.m_bCheckConnectionNow.load());

    // The home folder turning read/delete asks for a connection check.
    SyncingFolderEntry homeEntry;
    homeEntry.strFolderPath = L"/home/.Telva";
    homeEntry.nReadDeletable = 1;
    m_share.m_syncingFolders = {pub, homeEntry};
    c.CheckSyncingFolderStatus(nullptr);
    EXPECT_EQ(home->m_readDeletableUpdates, std::vector<int>{1});
    EXPECT_TRUE(c.m_bCheckConnectionNow.load());

    // A failed list changes no session.
    m_share.m_folderListResult = 53;
    // An empty list that was believed would unlock /Public and add a second lock update. The
    // single one also shows that the check before this, with the same entry, did not push the lock
    // again.
    m_share.m_syncingFolders.clear();
    c.CheckSyncingFolderStatus(nullptr);
    EXPECT_EQ(listed->m_lockUpdates.size(), 1u);
}

// Folder keys are compared with those of the list before. An authorisation is withdrawn when the
// key changed or the folder is gone, and kept when the key is the same.
TEST_F(StatusTest, AChangedFolderKeyWithdrawsItsLanAuthorisation) {
    CTelvaConnection& c = Checked();
    // Puts the connection into running LAN sync over a secure connection. Its own client key
    // equals the one the NAS will give, so only the folder keys can differ.
    c.m_bSupportFolderPairing = TRUE;
    c.m_bSupportLANSync = TRUE;
    c.m_bSecureConnect = TRUE;
    c.m_NasSettings.nLANSync = 1;
    c.m_strLANSyncClientKey = "client";
    c.m_bLANSyncRunning = TRUE;
    auto entry = [](const char* client, const char* key) {
        SyncingFolderEntry e;
        e.strFolderPath = CString(L"/") + CString(client);
        e.strClientKey = client;
        e.strFolderKey = key;
        return e;
    };
    m_share.m_strClientKey = "client";
    m_share.m_syncingFolders = {entry("c1", "k1"), entry("c2", "k2"), entry("c3", "k3")};
    // The first list has no earlier keys to compare with, so nothing is withdrawn.
    ASSERT_EQ(c.UpdateNASSyncingFolderList(nullptr, 1, 0), 0u);
    EXPECT_TRUE(m_window->RemovedShareFolderSids().empty());
    // c1 keeps k1, c2 goes from k2 to k9 and c3 is no longer listed, so two authorisations go, in
    // the order c2, c3.
    m_share.m_syncingFolders = {entry("c1", "k1"), entry("c2", "k9")};
    ASSERT_EQ(c.UpdateNASSyncingFolderList(nullptr, 1, 0), 0u);
    const auto removed = m_window->RemovedShareFolderSids();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].clientKey, "c2");
    EXPECT_EQ(removed[1].clientKey, "c3");
    EXPECT_EQ(removed[0].nasUid, L"nas-1");
    EXPECT_EQ(Logged(L"UpdateNASSyncingFolderList Key change(1)()"), 1) << "the key itself is not logged";
    EXPECT_EQ(Logged(L"UpdateNASSyncingFolderList Key change(2)()"), 1);
}

TEST_F(StatusTest, TheLanSyncKeyKeepsEveryByteTheNasGave) {
    CTelvaConnection& c = Checked();
    c.m_bSupportFolderPairing = TRUE;
    // Bytes that are no UTF-8: a text conversion would turn them into replacement characters.
    const std::string bytes("\x8a\xff\x00\xc3\x28\x80", 6);
    m_share.m_strClientKey = CStringA(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(c.UpdateNASSyncingFolderList(nullptr, 0, 0), 0u);
    // Compared by length as well as content, so a key cut at the zero byte would fail.
    EXPECT_EQ(std::string(c.m_strLANSyncClientKey.GetString(), c.m_strLANSyncClientKey.GetLength()), bytes);
}

} // namespace
