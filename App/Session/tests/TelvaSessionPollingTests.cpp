// The polling thread: its choice between nothing, a sync-log pass and a full polling, the
// NAS's answers of no log, the wait between cycles, the processed index in the registry,
// and the share folder's state with the notices that tell the user of it.
#include "RemoteChangeTestSupport.h"

#include "FakeApplication.h"
#include "TelvaStringTable.h"

#include "Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using remotetest::RemoteChangeTest;

class Polling : public RemoteChangeTest {
protected:
    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        RemoteChangeTest::TearDown();
    }
    // The NAS's answer to the max-log question, through the connection's cache.
    void NasAnswers(LONGLONG maxLog) {
        m_connection.m_bMaxLogCache = TRUE;
        m_connection.m_bCachedMaxLogValid = TRUE;
        m_connection.m_llCachedMaxLog = maxLog;
    }
    int DeletesOf(const CString& path) const {
        int n = 0;
        for (const fakenorb::CallRecord& call : m_engine.Calls())
            n += call.call == fakenorb::Call::Delete && call.path == path.GetString();
        return n;
    }
    std::vector<telvatest::FakeMainWindow::Notification> Notices() const { return m_window.Notifications(); }

    telvatest::FakeApplication m_app;
};

constexpr LONGLONG k2p32 = 4294967296LL;

TEST_F(Polling, TheDecisionFollowsTheLearntProcessedAndNasIndexes) {
    CTelvaSession& s = OpenRemote();
    const struct {
        const char* name;
        BOOL firstCycle;
        LONGLONG learnt, processed, nas;
        BOOL full, readLog;
        LONGLONG learntAfter;
        int viewDeletes;
    } cases[] = {
        {"first cycle", TRUE, 1000, 1000, 1000, TRUE, FALSE, 1000, 0},
        {"late answer a little behind", FALSE, 1010, 1010, 1005, FALSE, FALSE, 1010, 0},
        {"log started over", FALSE, 1010, 1010, 999, TRUE, FALSE, 999, 1},
        {"within reach", FALSE, 1000, 1000, 3000, FALSE, TRUE, 3000, 0},
        {"out of reach", FALSE, 1000, 1000, 3001, TRUE, FALSE, 3001, 0},
        {"learnt but not all processed", FALSE, 1000, 990, 1000, FALSE, TRUE, 1000, 0},
        {"nothing processed yet", FALSE, 1000, -1, 1000, FALSE, FALSE, 1000, 0},
        {"past 2^32", FALSE, k2p32 + 1, k2p32 + 1, k2p32 + 5, FALSE, TRUE, k2p32 + 5, 0},
    };
    const CString view = s.m_ViewPathInfo.szPath;
    for (const auto& c : cases) {
        s.m_PollState.bFirstCycle = c.firstCycle;
        s.m_un64MaxLogNumber = c.learnt;
        s.m_n64ProcessedMaxLogIdx = c.processed;
        NasAnswers(c.nas);
        const int deletesBefore = DeletesOf(view);
        PollingCycle cycle;
        EXPECT_EQ(s.DecidePolling(cycle), PollStep::Continue) << c.name;
        EXPECT_EQ(cycle.bFullPolling, c.full) << c.name;
        EXPECT_EQ(cycle.bGetSyncLog, c.readLog) << c.name;
        EXPECT_EQ(s.m_un64MaxLogNumber, c.learntAfter) << c.name;
        EXPECT_EQ(DeletesOf(view) - deletesBefore, c.viewDeletes) << c.name;
    }
}

TEST_F(Polling, OneAnswerOfNoLogForcesACheckAndASecondInARowInvalidatesThePair) {
    CTelvaSession& s = OpenRemote();
    m_connection.m_dwFolderListResult = 1; // the share folder's state stays as it is
    s.m_un64MaxLogNumber = s.m_n64ProcessedMaxLogIdx = 50;
    const auto decide = [&](LONGLONG nas) {
        NasAnswers(nas);
        s.m_bIsValidSession = 1;
        PollingCycle cycle;
        return s.DecidePolling(cycle);
    };

    EXPECT_EQ(decide(0), PollStep::Continue);
    EXPECT_EQ(s.m_PollState.bForceCheck, 1);
    EXPECT_EQ(s.m_bIsValidSession, 0);
    EXPECT_EQ(m_connection.GetConnectStatus(), 0);

    // An answer with a log in between starts the count again.
    s.m_PollState.bForceCheck = 0;
    EXPECT_EQ(decide(50), PollStep::Continue);
    EXPECT_EQ(decide(0), PollStep::Continue);
    EXPECT_EQ(s.m_PollState.bForceCheck, 1);
    EXPECT_EQ(m_connection.GetConnectStatus(), 0);

    EXPECT_EQ(decide(0), PollStep::AtOnce);
    EXPECT_EQ(s.m_bIsValidSession, 0);
    EXPECT_EQ(m_connection.GetConnectStatus(), -24);
}

TEST_F(Polling, AnUnavailableConnectionWaitsTheIntervalAndAFailedQueryAsksForACheck) {
    CTelvaSession& s = OpenRemote();
    m_connection.m_bMaxLogCache = FALSE;
    PollingCycle cycle;
    m_connection.m_pShareManager = nullptr;
    EXPECT_EQ(s.DecidePolling(cycle), PollStep::Continue) << "no manager: the query failed";
    EXPECT_EQ(cycle.bMaxLogFailed, 1);
    EXPECT_EQ(cycle.bNeedCheck, 1);

    m_connection.m_pShareManager = &m_manager;
    m_manager.m_maxLogResult = ERROR_CONNECTION_UNAVAIL;
    PollingCycle next;
    EXPECT_EQ(s.DecidePolling(next), PollStep::WaitInterval);
}

TEST_F(Polling, APrivilegeThatCameBackStartsTheNextCycleAtOnceAsAFullPolling) {
    CTelvaSession& s = OpenRemote();
    s.m_un64MaxLogNumber = s.m_n64ProcessedMaxLogIdx = 50;
    NasAnswers(50);
    s.m_PollState.nPrivilege = -1;
    s.m_nPrivilege = 2;
    PollingCycle cycle;
    EXPECT_EQ(s.EndPollingCycle(cycle), PollStep::AtOnce);
    EXPECT_EQ(s.m_PollState.nPrivilege, 2);
    PollingCycle next;
    EXPECT_EQ(s.DecidePolling(next), PollStep::Continue);
    EXPECT_EQ(next.bFullPolling, 1);

    // A cycle that ends as usual leaves the next one to the indexes.
    EXPECT_EQ(s.EndPollingCycle(next), PollStep::WaitPeriod);
    PollingCycle third;
    s.DecidePolling(third);
    EXPECT_EQ(third.bFullPolling, 0);
}

TEST_F(Polling, ACycleWaitsBetweenOneAndOneAndAHalfPeriods) {
    CTelvaSession& s = OpenRemote();
    s.m_nPrivilege = 0; // the pair may not run: each cycle is an idle one
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.m_hPollingEvent = wake;
    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<DWORD> threadId{0};
    std::thread polling([&] {
        threadId = GetCurrentThreadId();
        s.RunPollingThread();
    });
    const auto waitFor = [&](auto done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return threadId != 0; }));
    for (UINT cycle = 1; cycle <= 3; ++cycle) {
        ASSERT_TRUE(waitFor(
            [&] { return s.m_unPollingCycles == cycle && win32test::ThreadInTimedWait(threadId, 10); }));
        ULONGLONG waited = 0;
        while (s.m_unPollingCycles == cycle && waited < 20000) {
            win32test::AdvanceClock(100);
            waited += 100;
            waitFor(
                [&] { return s.m_unPollingCycles > cycle || win32test::ThreadInTimedWait(threadId, 10); });
        }
        EXPECT_GE(waited, 5000u) << cycle;
        EXPECT_LE(waited, 7600u) << cycle;
    }
    s.m_bStopPollingThread = 1;
    SetEvent(wake);
    polling.join();
    s.m_hPollingEvent = nullptr;
    CloseHandle(wake);
}

TEST_F(Polling, AnEmptiedFolderWhoseQuestionNoPromptTakesIsCheckedAgainOnlyAfterAPeriod) {
    CTelvaSession& s = OpenRemote();
    s.m_bIsSyncingPath = s.m_bSyncStatus = 1;
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    // The local folder as a tree of its own, as the pair opens it.
    SyncPathInfo& local = s.m_MonitoredPathInfo;
    ASSERT_EQ(local.hConnection, nullptr);
    ASSERT_EQ(NorbOpenConnection(0, 2, local.szConnectPath, L"", L"", 0, L"", L"", L"", L"", L"", L"", 0, 0,
                                 L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"",
                                 nullptr, FALSE, nullptr, FALSE, nullptr, 0, &local.hConnection, nullptr,
                                 nullptr),
              0);
    // The NAS folder lost every file the view tree remembers.
    telvatest::WriteFileBytes(P("local/kept.txt"), "k");
    GiveViewEntry("kept.txt");
    const auto asked = [&] {
        size_t n = 0;
        for (const auto& prompt : m_window.EnginePrompts())
            n += prompt.kind == 3;
        return n;
    };
    // The question cannot be queued, and then there is no prompt thread at all: either way the
    // pair stays unsynced and the next full polling (with its measurements of both sides)
    // comes a polling period later, not at once.
    for (const bool promptThread : {true, false}) {
        SCOPED_TRACE(promptThread);
        m_window.m_bPromptThreadRunning = promptThread;
        s.m_bIsValidSession = 1;
        const size_t before = asked();
        PollingCycle cycle;
        EXPECT_EQ(s.RunFullPolling(cycle), PollStep::WaitPeriod);
        EXPECT_EQ(asked(), before + 1) << "the question was put";
        EXPECT_FALSE(s.m_bIsValidSession);
    }
    // A pair whose polling stops is not held for a period.
    m_window.m_bPromptThreadRunning = true;
    s.m_bStopPollingThread = 1;
    PollingCycle cycle;
    EXPECT_NE(s.RunFullPolling(cycle), PollStep::WaitPeriod);
    s.m_bStopPollingThread = 0;
    NorbCloseConnection(&local.hConnection, 0);
}

TEST_F(Polling, TheProcessedIndexIsASixtyFourBitTextThatOnlyForceMovesBack) {
    CTelvaSession& s = OpenRemote();
    const CString key = s.m_strRegPath;
    s.m_n64ProcessedMaxLogIdx = -1;
    EXPECT_EQ(s.UpdateProcessedLogIndex(k2p32 + 5, FALSE), ERROR_SUCCESS);
    remotetest::RegValue value = remotetest::ReadRegValue(key, L"ProcessedMaxLogIdx64");
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(remotetest::RegTextOf(value), L"4294967301");
    // The stored size counts the text's characters and its end, in characters of the
    // platform's wide type.
    EXPECT_EQ(value.bytes.size(), (10 + 1) * sizeof(WCHAR));

    EXPECT_EQ(s.UpdateProcessedLogIndex(1000, FALSE), -1);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, k2p32 + 5);
    EXPECT_EQ(remotetest::RegTextOf(remotetest::ReadRegValue(key, L"ProcessedMaxLogIdx64")), L"4294967301");
    EXPECT_EQ(s.UpdateProcessedLogIndex(1000, TRUE), ERROR_SUCCESS);
    EXPECT_EQ(remotetest::RegTextOf(remotetest::ReadRegValue(key, L"ProcessedMaxLogIdx64")), L"1000");

    EXPECT_TRUE(s.DeleteProcessedMaxLogIdxReg());
    EXPECT_EQ(remotetest::ReadRegValue(key, L"ProcessedMaxLogIdx64").type, 0u);
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, -1);

    // A pair without a cache keeps no index.
    s.m_bUseDestCache = 0;
    EXPECT_EQ(s.UpdateProcessedLogIndex(5, TRUE), -1);
    EXPECT_EQ(remotetest::ReadRegValue(key, L"ProcessedMaxLogIdx64").type, 0u);
}

// ---------------------------------------------------------------------------------------
// The share folder's state

TEST_F(Polling, APrivilegeChangeTellsTheUserOnlyWhenThePairStopsOrResumes) {
    CTelvaSession& s = OpenRemote();
    const CString key = s.m_strRegPath;

    // Read-write to read-only: the pair goes on; failures kept for lack of rights go.
    s.m_nPrivilege = 2;
    s.UpdatePrivilege(1);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(DeletesOf(s.m_strErrorIgnoreMarkerPath), 1);
    EXPECT_EQ(s.m_bSyncNow, 0);
    EXPECT_EQ(remotetest::RegDwordOf(remotetest::ReadRegValue(key, L"Privilege")), 1u);

    // No access to read-write: the pair resumes with a sync-now.
    s.UpdateShowEmptyFolderUI(1);
    s.m_nPrivilege = -1;
    s.UpdatePrivilege(2);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].title, TelvaLoadString(IDS_SHARE_FOLDER_RESUME_TITLE));
    CString resumed;
    resumed.Format(TelvaLoadString(IDS_SHARE_FOLDER_RESUME), L"/Public");
    EXPECT_EQ(Notices()[0].text, resumed);
    EXPECT_EQ(s.m_bSyncNow, 1);
    EXPECT_EQ(remotetest::ReadRegValue(key, L"NotShowEmptyFolderCheck").type, 0u);

    // Read-write to none: the stop notice.
    s.m_bSyncNow = 0;
    s.UpdatePrivilege(0);
    ASSERT_EQ(Notices().size(), 2u);
    EXPECT_EQ(Notices()[1].title, TelvaLoadString(IDS_STATUS_WARNING));
    CString stopped;
    stopped.Format(TelvaLoadString(IDS_SHARE_FOLDER_STOP), L"/Public");
    EXPECT_EQ(Notices()[1].text, stopped);
    EXPECT_EQ(s.m_bSyncNow, 0) << "a change away from read-write asks for no sync-now";
}

TEST_F(Polling, TheFirstVolumeIsTakenSilentlyAndAMoveStopsThePairAndDropsItsIndex) {
    CTelvaSession& s = OpenRemote();
    const CString key = s.m_strRegPath;
    s.UpdateProcessedLogIndex(700, TRUE);
    s.UpdateVolumePath(L"/share/CACHEDEV1_DATA");
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, 700);

    s.UpdateVolumePath(L"/share/CACHEDEV2_DATA");
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].title, TelvaLoadString(IDS_STATUS_WARNING));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, -1);
    EXPECT_EQ(remotetest::ReadRegValue(key, L"ProcessedMaxLogIdx64").type, 0u);

    s.UpdateVolumePath(L"/share/CACHEDEV2_DATA");
    EXPECT_EQ(Notices().size(), 1u) << "the same volume again";
}

TEST_F(Polling, LockAndReadDeleteStatesTellTheUserOnlyWhenTheyStopThePair) {
    CTelvaSession& s = OpenRemote();
    s.m_bIsLocked = 1;
    EXPECT_EQ(s.UpdateIsLocked(0), -1);
    EXPECT_EQ(s.UpdateIsLocked(0), 0) << "unchanged";
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(s.UpdateIsLocked(1), -1);
    EXPECT_EQ(Notices().size(), 1u);

    EXPECT_EQ(s.UpdateReadDeletable(1), -1);
    EXPECT_EQ(s.UpdateReadDeletable(1), -1);
    EXPECT_EQ(Notices().size(), 2u) << "posted once for the change";
    EXPECT_EQ(s.UpdateReadDeletable(0), -1);
    EXPECT_EQ(Notices().size(), 2u);
}

TEST_F(Polling, AFileListLimitOfZeroRemovesTheValue) {
    CTelvaSession& s = OpenRemote();
    const CString key = s.m_strRegPath;
    s.UpdateMaxFileListCount(300);
    remotetest::RegValue value = remotetest::ReadRegValue(key, L"MaxFileListCount");
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(remotetest::RegDwordOf(value), 300u);
    s.UpdateMaxFileListCount(0);
    EXPECT_EQ(remotetest::ReadRegValue(key, L"MaxFileListCount").type, 0u);
    EXPECT_EQ(s.m_unMaxFileListCount, 0u);
}

} // namespace
