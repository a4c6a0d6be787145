// The job manager against the scripted engine: what a job hands the engine, where it is
// registered, the retries of a failing creation, cancelling with and without waiting, and
// the end reports an owner waits for before it goes.
#include "BackManager.h"

#include "FakeApplication.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include "Clock.h"
#include "Debug.h"
#include "Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

using telvatest::FakeSession;

// What the test callback does: the manager it removes ended jobs from (as the session's
// end-of-job handling does), a gate that holds every job at its first report, and what it
// saw there.
struct CallbackState {
    // Both callbacks use this pointer without a null check, so it has to name the live manager
    // before a job starts and be set again whenever a test replaces its manager.
    CBackManager* manager = nullptr;
    std::atomic<bool> hold{false};
    // Counts the callbacks inside the gate at this moment. SetUp leaves it alone because each
    // callback takes back its own increment on leaving.
    std::atomic<int> held{0};
    std::atomic<int> firstReports{0};
    std::atomic<int> registeredAtFirstReport{0};
    std::atomic<int> ends{0};
};
// Global because the engine gets a plain function pointer and its context argument is already
// taken by the job.
CallbackState g_state;

// Looks in all three maps under one lock, so the answer cannot mix two states. TestProgress calls
// it on the engine's side, so a test must not hold the lock while it waits for a job to reach the
// gate.
bool IsRegistered(CBackManager& manager, CBackJob* job) {
    CBackManager::MapLock lock(manager);
    return manager.m_SyncJobMap.count(job) || manager.m_ConvertFileJobMap.count(job) ||
           manager.m_FileJobMap.count(job);
}

int TestProgress(int32_t, void* context, UINT code, DWORD, int32_t, int32_t, int32_t, LPCWSTR, LPWSTR,
                 LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo*, int32_t*, int32_t, NorbResumeInfo*,
                 NorbResumeInfo*, int32_t, LONG*, int32_t, int32_t, int32_t, int32_t, int32_t*, DWORD*,
                 NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*, int32_t*, int32_t, LPWSTR) {
    auto* job = static_cast<CBackJob*>(context);
    if (code == NORB_JOB_START) {
        ++g_state.firstReports;
        if (IsRegistered(*g_state.manager, job))
            ++g_state.registeredAtFirstReport;
        // Raised only after the registration check, so a test that sees the job held knows that
        // its first-report counters are final.
        ++g_state.held;
        // The wait gives up after 10000 sleeps of 1 ms, about ten seconds, so a test that fails
        // before opening the gate does not block the engine for good.
        for (int i = 0; i < 10000 && g_state.hold.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --g_state.held;
    }
    if (code == NORB_JOB_END) {
        // Counted before the job leaves its map: a test that finds the maps empty can then rely on
        // the count including this job.
        ++g_state.ends;
        g_state.manager->RemoveJob(job);
    }
    return NORB_PROGRESS_CONTINUE;
}

// A callback that takes no lock of the manager before the job is cancelled: it holds the
// job at its first report until the engine took the cancel, then removes it at its end.
int HoldUntilCancelled(int32_t, void* context, UINT code, DWORD, int32_t, int32_t, int32_t, LPCWSTR, LPWSTR,
                       LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo*, int32_t*, int32_t,
                       NorbResumeInfo*, NorbResumeInfo*, int32_t, LONG*, int32_t, int32_t, int32_t, int32_t,
                       int32_t*, DWORD*, NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*, int32_t*,
                       int32_t, LPWSTR) {
    auto* job = static_cast<CBackJob*>(context);
    // Polls only the job's own atomic flag. A call to IsRegistered here would take the manager's
    // lock and add the very ordering that the ThreadSanitizer test has to do without.
    if (code == NORB_JOB_START)
        for (int i = 0; i < 10000 && !job->m_bCanceled.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (code == NORB_JOB_END) {
        ++g_state.ends;
        g_state.manager->RemoveJob(job);
    }
    return NORB_PROGRESS_CONTINUE;
}

// Gives each test a scripted engine, a session, a manager and three path blocks. The script is
// declared before the session and the manager, so it is built first and destroyed last.
class BackManagerTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        // The folder has to be known before the SetBlock calls below, since W builds every path
        // from it.
        m_dir = ScratchFolder("jobs");
        ::mkdir((m_dir + "/src").c_str(), 0755);
        ::mkdir((m_dir + "/dst").c_str(), 0755);
        m_session.Connection().m_strPCName = L"PC-ANN";
        // A session that must stop gets no second creation attempt, so the retry test depends on
        // this being FALSE.
        m_session.m_bStopAction = FALSE;
        m_manager = std::make_unique<CBackManager>();
        m_manager->SetOwner(&m_session, nullptr);
        g_state.manager = m_manager.get();
        g_state.hold = false;
        // Assigning to an atomic yields the plain value, so the zero passes from right to left
        // through all three counters.
        g_state.firstReports = g_state.registeredAtFirstReport = g_state.ends = 0;
        SetBlock(m_source, "src", L".telvaclient");
        SetBlock(m_dest, "dst", L".telva");
        // SetUp makes no folder for the view on disk; the tests use only its path text.
        SetBlock(m_view, "view", L".telva");
        SetTelvaDebugMask(0x0023);
        win32test::CaptureDebugOutput(true);
    }
    // Opens the gate before the manager goes, so a job left held by a failed assertion can run on.
    // The global pointer is stale from the reset until the next SetUp, so no job may report in
    // between.
    void TearDown() override {
        g_state.hold = false;
        m_manager.reset();
        SetTelvaDebugMask(0x0003);
        // Undoes the scaled and manual clocks that single tests set; under a manual clock left in
        // place, later timed waits would not move on by themselves.
        win32test::SetClockMode(win32test::ClockMode::Real());
        TelvaTest::TearDown();
    }

    // Starts from a zeroed block, so fields not set here stay zero. For "src" and ".telvaclient"
    // the path ends in \src and the marker path in \src\.telvaclient.
    void SetBlock(SyncPathInfo& block, const std::string& rel, LPCWSTR marker) {
        block = SyncPathInfo{};
        const CString path = W(rel);
        SetSyncPathText(block.szPath, path);
        SetSyncPathText(block.szConnectPath, path);
        SetSyncPathText(block.szMarkerPath, path + L"\\" + marker);
        block.nPathType = 2;
        block.wPathSymbol = L'\\';
    }
    CString W(const std::string& rel) const {
        return CString(win32::PosixToWindowsPath(m_dir + "/" + rel).c_str());
    }
    // Counts lines, not occurrences: each comparison adds 0 or 1, so a line holding the text twice
    // still counts once.
    size_t LogLinesWith(const std::wstring& text) const {
        size_t n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos;
        return n;
    }
    // Returns the manager's error code, 0 for a started job. The fixed 10, 7 and "node-2" come
    // back in the first test as the smallest resume size, the job value and the slave name.
    DWORD Start(ULONGLONG flags, const SyncPathInfo* view = nullptr) {
        return m_manager->StartBackupJob(&m_session, nullptr, &m_source, view, &m_dest, nullptr, nullptr,
                                         L"s", L"e", L"i", L"a", L"r", flags, 10, 7, L"node-2",
                                         &TestProgress);
    }
    // Waits (bounded) until every job of the manager has reported its end and was removed.
    bool AllJobsEnded() {
        // At most 1000 rounds with a 10 ms sleep, about ten seconds on the real clock, after which
        // the caller's assertion fails instead of the test hanging.
        for (int i = 0; i < 1000; ++i) {
            if (m_manager->GetLiveEngineJobs() == 0) {
                CBackManager::MapLock lock(*m_manager);
                // The file-job map is not looked at, so a test that starts file jobs has to use
                // DrainJobs instead.
                if (m_manager->m_SyncJobMap.empty() && m_manager->m_ConvertFileJobMap.empty())
                    return true;
            }
            Sleep(10);
        }
        return false;
    }

    fakenorb::Script m_script;
    std::string m_dir;
    FakeSession m_session;
    std::unique_ptr<CBackManager> m_manager;
    SyncPathInfo m_source{}, m_dest{}, m_view{};
};

TEST_F(BackManagerTest, TheEngineGetsTheJobsBlocksLimitsAndNamesInTheirSlots) {
    telvatest::FakeApplication app;
    // The depth comes from the application object. Without one the engine gets -1, as the test of
    // the windows' jobs shows.
    app.m_folderDepth = 3;
    const struct {
        // The high half decides about convert-file jobs: 0x200000001 has 0x2 there and
        // 0x10000000001 has 0x100, and both count, while 0x100000011 has 0x1 and stays a sync job.
        // That last one also carries 0x10 yet keeps depth 3, so the depth of 1 comes from
        // 0x1000000.
        ULONGLONG flags;
        bool withView;
        int32_t depth;
        bool convert;
    } cases[] = {
        {0x10000, false, 3, false}, // the view flag without a view block: its slots empty, ".file" still
        {0x10000, true, 3, false},  // the view block in its slots
        {0x1000000 | 0x10, false, 1, false}, // a full-cache build goes one level deep
        {0x100000011ull, false, 3, false},   // high bit 0x1 is no convert-file bit
        {0x200000001ull, false, 3, true},    {0x10000000001ull, false, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        // Keeps the job at its first report, so that it is still registered when the maps and
        // counters are read below.
        g_state.hold = true;
        // The script's list grows over all the cases, so each round compares with the count before
        // its own start.
        const size_t before = m_script.JobCreations().size();
        ASSERT_EQ(Start(c.flags, c.withView ? &m_view : nullptr), 0u);
        const std::vector<fakenorb::JobCreation> calls = m_script.JobCreations();
        ASSERT_EQ(calls.size(), before + 1);
        const fakenorb::JobCreation& call = calls.back();
        EXPECT_EQ(call.name, L"No Name");
        EXPECT_EQ(call.reserved, 0);
        EXPECT_EQ(call.paths[0], m_source.szPath);
        EXPECT_EQ(call.paths[2], m_dest.szPath);
        // Slot 0 is the source, 1 the view and 2 the destination; slot 3 stays empty in every case
        // here.
        EXPECT_EQ(call.paths[1], c.withView ? std::wstring(m_view.szPath) : L"");
        EXPECT_EQ(call.auxPaths[1], L"");
        EXPECT_EQ(call.paths[3], L"");
        EXPECT_EQ(call.viewSuffix, (c.flags & 0x10000) ? L".file" : L"");
        EXPECT_EQ(call.sourceMarker, m_source.szMarkerPath);
        EXPECT_EQ(call.destMarker, m_dest.szMarkerPath);
        EXPECT_EQ(call.minResumeSize, 10u);
        // The 64-bit flags travel as two halves: 0x200000001 arrives as 1 in the low and 2 in the
        // high one.
        EXPECT_EQ(call.flagsLow, static_cast<DWORD>(c.flags));
        EXPECT_EQ(call.flagsHigh, static_cast<DWORD>(c.flags >> 32));
        EXPECT_EQ(call.folderDepth, c.depth);
        EXPECT_EQ(call.maxFileSizeLow, 0u); // 536870912000 is 0x7D00000000
        EXPECT_EQ(call.maxFileSizeHigh, 0x7Du);
        // The reserve is 100 * 1024 * 1024 bytes and fits the low half, whereas the size limit
        // above is 125 * 2^32, which leaves its low half at 0.
        EXPECT_EQ(call.reserveLow, 104857600u);
        EXPECT_EQ(call.reserveHigh, 0u);
        EXPECT_EQ(call.connections[1], nullptr);
        EXPECT_EQ(call.jobValue, 7);
        EXPECT_EQ(call.slave, L"node-2");
        EXPECT_EQ(call.computerName, L"PC-ANN");
        // StartBackupJob returns only an error code, so the context handed to the engine is how
        // the test gets at the job.
        auto* job = static_cast<CBackJob*>(call.context);
        // Once the job is in the gate its first report has been counted. The count fell back to 0
        // in the round before, so a 1 here means this round's job.
        for (int i = 0; i < 1000 && g_state.held.load() < 1; ++i)
            Sleep(5);
        {
            // The lock lives only in this block; held any longer, it would still be taken while
            // AllJobsEnded waits for the maps to empty.
            CBackManager::MapLock lock(*m_manager);
            EXPECT_EQ(m_manager->m_ConvertFileJobMap.count(job), c.convert ? 1u : 0u);
            EXPECT_EQ(m_manager->m_SyncJobMap.count(job), c.convert ? 0u : 1u);
            EXPECT_EQ(m_manager->m_unConvertFileJobs, c.convert ? 1u : 0u);
            EXPECT_EQ(m_manager->m_unScanJobs, (c.flags & 0x10) ? 1u : 0u);
        }
        g_state.hold = false;
        ASSERT_TRUE(AllJobsEnded());
    }
    EXPECT_EQ(g_state.registeredAtFirstReport.load(), g_state.firstReports.load())
        << "every job is registered before its first report";
    EXPECT_EQ(g_state.ends.load(), 6);
    EXPECT_EQ(m_manager->m_unScanJobs, 0u);
    EXPECT_EQ(m_manager->m_unConvertFileJobs, 0u);
}

TEST_F(BackManagerTest, AFailingCreationIsTriedFiveTimesHalfASecondApartThenUnregistered) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(40));
    // With exactly five failures queued a sixth try would succeed, so the returned 8 and the five
    // calls together show that the manager gave up by itself.
    m_script.FailNextJobs({8, 8, 8, 8, 8});
    EXPECT_EQ(Start(0x10), 8u);
    const std::vector<fakenorb::JobCreation> calls = m_script.JobCreations();
    ASSERT_EQ(calls.size(), 5u);
    // Five calls have four gaps, measured in ticks of the scaled clock rather than in real time.
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i].tick - calls[i - 1].tick, 500u) << i;
    EXPECT_EQ(LogLinesWith(L"CBackManager::StartBackupJob(2) (Create failure)(8)"), 5u);
    EXPECT_EQ(m_manager->m_unScanJobs, 0u) << "the scan count is back where it was";
    EXPECT_TRUE(m_manager->m_SyncJobMap.empty());
    EXPECT_EQ(m_manager->GetLiveEngineJobs(), 0u);

    // 87 is not tried again, and neither is a creation for a session that must stop.
    m_script.FailNextJobs({87});
    EXPECT_EQ(Start(0x10), 87u);
    EXPECT_EQ(m_script.JobCreations().size(), 6u);
    m_session.m_bStopAction = TRUE;
    // Two failures are queued but only one is used: a second try would show up as an eighth
    // creation.
    m_script.FailNextJobs({8, 8});
    EXPECT_EQ(Start(0x200000000ull), 8u);
    EXPECT_EQ(m_script.JobCreations().size(), 7u);
    EXPECT_TRUE(m_manager->m_ConvertFileJobMap.empty());
    EXPECT_EQ(m_manager->m_unConvertFileJobs, 0u);

    // A missing first or third block: 87, no engine call.
    EXPECT_EQ(m_manager->StartBackupJob(&m_session, nullptr, &m_source, nullptr, nullptr, nullptr, nullptr,
                                        L"", L"", L"", L"", L"", 0, 10, 0, L"", &TestProgress),
              87u);
    // The call above lacks the third block, and the count staying at 7 shows that it was refused
    // before the engine was asked.
    EXPECT_EQ(m_script.JobCreations().size(), 7u);
}

TEST_F(BackManagerTest, RemovingAnUnknownJobChangesNothingAndCountersStayAtZero) {
    // Lives on the stack and in no map, so RemoveJob may only report that it does not know it and
    // must leave the object alone.
    CBackJob stranger;
    EXPECT_FALSE(m_manager->RemoveJob(&stranger));
    EXPECT_FALSE(m_manager->RemoveJob(nullptr));
    // A registered scan job whose count was already taken down does not wrap the counter.
    auto* scan = new CBackJob;
    scan->m_ullFlags = 0x10;
    auto* convert = new CBackJob;
    convert->m_ullFlags = 0x200000000ull;
    // Putting the jobs straight into the maps skips the counting that a start does, so both
    // counters are still 0 when the jobs are removed. Taking one off an unsigned 0 would give a
    // huge count.
    m_manager->m_SyncJobMap.insert(scan);
    m_manager->m_ConvertFileJobMap.insert(convert);
    EXPECT_TRUE(m_manager->RemoveJob(scan));
    EXPECT_TRUE(m_manager->RemoveJob(convert));
    EXPECT_EQ(m_manager->m_unScanJobs, 0u);
    EXPECT_EQ(m_manager->m_unConvertFileJobs, 0u);
}

TEST_F(BackManagerTest, CancellingWithoutWaitingLogsTheJobsThatStillRun) {
    g_state.hold = true;
    ASSERT_EQ(Start(0x10), 0u);
    // Neither 0x10 nor 0x1 is a convert-file bit, so both jobs land in the sync map and the log
    // line below has to say 2.
    ASSERT_EQ(Start(0x1), 0u);
    for (int i = 0; i < 1000 && g_state.held.load() < 2; ++i)
        Sleep(5);
    // Both jobs sit in the gate and cannot end during the call, which makes the number still
    // running exact.
    m_manager->CancelAllJobs(FALSE, TRUE);
    EXPECT_EQ(LogLinesWith(L"CBackManager::CancelAllJobs() Failed to cancel m_SyncJobMap jobs (2)"), 1u);
    {
        CBackManager::MapLock lock(*m_manager);
        // The jobs may be read here because the closed gate keeps them from ending, and with that
        // from being removed.
        for (CBackJob* job : m_manager->m_SyncJobMap) {
            EXPECT_TRUE(job->m_bCanceled.load()) << "the engine took the cancel";
            EXPECT_EQ(job->m_hJob.load(), nullptr);
        }
    }
    g_state.hold = false;
    ASSERT_TRUE(AllJobsEnded()) << "a cancelled job still reports its end";
}

TEST_F(BackManagerTest, ACancelBeforeTheEngineHasTheJobIsPassedOnOnceItHasIt) {
    CBackJob job;
    // Succeeds without a job handle and leaves the cancelled flag unset: the request is only
    // remembered, and Create passes it on below.
    EXPECT_TRUE(job.CancelEngineJob()) << "nothing to ask the engine yet";
    EXPECT_FALSE(job.m_bCanceled.load());
    g_state.hold = true;
    // The job is its own callback context and is registered nowhere, so the manager has no part in
    // this cancel.
    ASSERT_EQ(job.Create(&m_session, nullptr, &m_source, nullptr, &m_dest, nullptr, nullptr, L"", L"", L"",
                         L"", L"", 0x1, &TestProgress, &job, -1, 0, 0, 0, 0, L"", L"", L"No Name"),
              0u);
    EXPECT_TRUE(job.m_bCanceled.load()) << "the engine was asked as soon as it had the job";
    EXPECT_EQ(job.m_hJob.load(), nullptr);
    g_state.hold = false;
    // AllJobsEnded would not see this unregistered job, so the end counter is polled. The job is a
    // local object, so its end has to be awaited before the test returns.
    for (int i = 0; i < 1000 && g_state.ends.load() < 1; ++i)
        Sleep(5);
    EXPECT_EQ(g_state.ends.load(), 1);
}

TEST_F(BackManagerTest, ConvertJobsGetOnlyTheWaitThatTheSyncJobsLeft) {
    // The clock stands still and is moved here in steps, so the passes are counted in clock
    // time whatever the machine's load.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    // Jobs the engine no longer knows: they leave when their end is handled, here after 8 s.
    auto* first = new CBackJob;
    auto* second = new CBackJob;
    auto* convert = new CBackJob;
    convert->m_ullFlags = 0x200000000ull;
    m_manager->m_SyncJobMap.insert(first);
    m_manager->m_SyncJobMap.insert(second);
    m_manager->m_ConvertFileJobMap.insert(convert);
    // Set by hand to match the map, since this job did not go through StartBackupJob, which would
    // have counted it.
    m_manager->m_unConvertFileJobs = 1;
    const ULONGLONG start = GetTickCount64();
    // Stays 0 until the thread has stored its own id. Windows gives no thread the id 0, so the
    // loop below can use it as "not running yet".
    std::atomic<DWORD> cancelerId{0};
    std::atomic<ULONGLONG> elapsed{0};
    std::atomic<bool> done{false};
    std::thread canceler([&] {
        cancelerId = GetCurrentThreadId();
        m_manager->CancelAllJobs(TRUE, FALSE);
        elapsed = GetTickCount64() - start;
        done = true;
    });
    bool removed = false;
    // 60 s of clock at most: far beyond either budget.
    while (!done && GetTickCount64() - start < 60000) {
        // The clock moves only while the canceler is in a timed wait. Otherwise time would pass
        // while it works, and the elapsed time would depend on the machine.
        if (cancelerId == 0 || !win32test::ThreadInTimedWait(cancelerId, 10))
            continue;
        // At 200 ms a pass, 8000 ms use up 40 of the 50 passes. Ten are left for the convert-file
        // job, so the call should end near 10 s.
        if (!removed && GetTickCount64() - start >= 8000) {
            m_manager->RemoveJob(first);
            m_manager->RemoveJob(second);
            removed = true;
        }
        win32test::AdvanceClock(1);
    }
    // If the loop above stopped at its 60 s limit, this moves the clock up to 100 s further so
    // that the canceler can finish and the join does not hang.
    for (int i = 0; i < 2000 && !done; ++i)
        win32test::AdvanceClock(50);
    // Comes before the checks because the thread uses this test's local variables by reference,
    // and its elapsed time is final only now.
    canceler.join();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(m_manager->m_SyncJobMap.empty());
    EXPECT_EQ(LogLinesWith(L"Failed to cancel m_SyncJobMap jobs"), 0u);
    // Nothing ever removes the convert-file job, so it must be the one reported once the passes
    // are used up.
    EXPECT_EQ(LogLinesWith(L"CBackManager::CancelAllJobs() Failed to cancel m_ConvertFileJobMap jobs (1)"),
              1u);
    EXPECT_GE(elapsed.load(), 9800u) << "fifty passes of about 200 ms in all";
    // A budget of their own would give the convert-file jobs fifty more passes (about 18 s
    // in all).
    EXPECT_LT(elapsed.load(), 11000u) << "the convert-file jobs had only the passes that were left";
}

TEST_F(BackManagerTest, AnOwnerThatGoesWaitsForTheEndReportsOfItsJobs) {
    g_state.hold = true;
    ASSERT_EQ(Start(0x10), 0u);
    ASSERT_EQ(Start(0x200000000ull), 0u);
    // Both jobs must be in the gate before the drain starts; otherwise it might meet jobs that had
    // already ended and prove nothing.
    for (int i = 0; i < 1000 && g_state.held.load() < 2; ++i)
        Sleep(5);
    // Opens the gate only after 100 ms, so the drain normally begins while both jobs are still
    // running. A drain that did not wait would return with fewer than two ends counted.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_state.hold = false;
    });
    m_manager->DrainJobs();
    release.join();
    EXPECT_EQ(g_state.ends.load(), 2) << "both end reports came before the drain returned";
    EXPECT_EQ(m_manager->GetLiveEngineJobs(), 0u);
    EXPECT_TRUE(m_manager->m_SyncJobMap.empty());
    EXPECT_TRUE(m_manager->m_ConvertFileJobMap.empty());
}

TEST_F(BackManagerTest, AScanJobStartedOnAnotherThreadIsCancelledByTheScanCancel) {
    // A dispatch thread starts the scan while the polling thread cancels the scans. The
    // cancel learns of the job only through the map: the flag below is relaxed, so it orders
    // nothing, and under ThreadSanitizer every field the cancel reads must have been written
    // before the job was registered.
    std::atomic<bool> started{false};
    std::thread starter([&] {
        EXPECT_EQ(m_manager->StartBackupJob(&m_session, nullptr, &m_source, nullptr, &m_dest, nullptr,
                                            nullptr, L"s", L"e", L"i", L"a", L"r", 0x10, 10, 7, L"node-2",
                                            &HoldUntilCancelled),
                  0u);
        started.store(true, std::memory_order_relaxed);
    });
    for (int i = 0; i < 10000 && !started.load(std::memory_order_relaxed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The callback keeps the scan at its first report until the cancel arrives, so the job cannot
    // have ended by itself before this call.
    m_manager->CancelAllScanJobs();
    starter.join();
    // Read without any further wait: the end report must have come by the time CancelAllScanJobs
    // and the starter are done.
    EXPECT_EQ(g_state.ends.load(), 1) << "the scan was cancelled and ended";
    EXPECT_EQ(LogLinesWith(L"CancelAllScanJobs() Failed"), 0u);
    EXPECT_TRUE(AllJobsEnded());
}

TEST_F(BackManagerTest, AManagerFreedAtTheLastEndReportIsNotTouchedByItAgain) {
    // The owner goes as soon as the drain returns; the engine's thread that told the end
    // must be done with the manager by then.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(Start(0x10), 0u);
        m_manager->DrainJobs();
        // The old manager is destroyed in this assignment while the global pointer still names it.
        // That works only because the drain has left no job that could report before the pointer
        // is renewed.
        m_manager = std::make_unique<CBackManager>();
        m_manager->SetOwner(&m_session, nullptr);
        g_state.manager = m_manager.get();
    }
}

TEST_F(BackManagerTest, TheWindowsJobsAreFileJobsWithEachLimitInItsOwnSlot) {
    // A value that is neither null nor a real job shows whether the call writes its output: a job
    // on success, null on failure.
    CBackJob* job = reinterpret_cast<CBackJob*>(1);
    g_state.hold = true;
    ASSERT_TRUE(m_manager->StartBackupJob(&job, nullptr, nullptr, &m_source, nullptr, &m_dest, 0x1, 0, 0, L"",
                                          &TestProgress));
    ASSERT_NE(job, nullptr);
    const fakenorb::JobCreation call = m_script.JobCreations().back();
    EXPECT_EQ(call.minResumeSize, 0u);
    EXPECT_EQ(call.maxFileSizeHigh, 0x7Du);
    EXPECT_EQ(call.maxFileSizeLow, 0u);
    EXPECT_EQ(call.reserveLow, 104857600u);
    EXPECT_EQ(call.folderDepth, -1) << "no application object";
    // The call names no session, and PC-ANN from the fixture's session must not turn up here.
    EXPECT_EQ(call.computerName, L"");
    EXPECT_EQ(m_manager->m_FileJobMap.count(job), 1u);
    // Has to come before the drain, which would otherwise wait until the callback's own time limit
    // lets the job go.
    g_state.hold = false;
    // Their end-of-job handling is the windows'; the drain deletes what they leave.
    m_manager->DrainJobs();
    EXPECT_TRUE(m_manager->m_FileJobMap.empty());

    // Set to the marker value again, so that the null expected below can only come from the
    // failing call.
    job = reinterpret_cast<CBackJob*>(1);
    m_script.FailNextJobs({87});
    EXPECT_FALSE(m_manager->StartBackupJob(&job, nullptr, nullptr, &m_source, nullptr, &m_dest, 0x1, 0, 0,
                                           L"", &TestProgress));
    EXPECT_EQ(job, nullptr);
    EXPECT_TRUE(m_manager->m_FileJobMap.empty());
}

TEST_F(BackManagerTest, PhotoAndVideoNamesByTheirPatterns) {
    const struct {
        LPCWSTR name;
        // The cases show that letter case does not matter and that only the last extension counts:
        // "a.jpg.txt" is no photo. Each name goes through both checks, so one matching both lists
        // would fail.
        BOOL photo, video;
    } cases[] = {{L"IMG_1.JPG", TRUE, FALSE}, {L"a.jpg.txt", FALSE, FALSE}, {L"clip.MOV", FALSE, TRUE},
                 {L"x.tiff", TRUE, FALSE},    {L"", FALSE, FALSE},          {L"movie.flv", FALSE, TRUE}};
    for (const auto& c : cases) {
        EXPECT_EQ(m_manager->IsPhotoFile(c.name), c.photo) << c.name;
        EXPECT_EQ(m_manager->IsVideoFile(c.name), c.video) << c.name;
    }
    EXPECT_EQ(m_manager->m_PhotoExtList.size(), 8u);
    EXPECT_EQ(m_manager->m_VideoExtList.size(), 12u);
    // The lookup after this also shows that a freed list is not filled again on demand.
    m_manager->FreePhotoExtList();
    EXPECT_FALSE(m_manager->IsPhotoFile(L"a.jpg")) << "an empty list matches nothing";
}

TEST_F(BackManagerTest, AnEnginePathTakesTheTreesSeparatorOnce) {
    // The script has to know this server before the connection to it is opened below.
    m_script.AddNas(L"http://nas.test:5000", std::wstring(W("dst").GetString()), L"sid-1");
    HANDLE nas = nullptr;
    ASSERT_EQ(NorbOpenConnection(4, 0, L"http://nas.test:5000", L"ann", L"pw", 0, L"", L"", L"", L"", L"",
                                 L"", 1, 4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"",
                                 L"", L"", nullptr, FALSE, nullptr, 1, nullptr, 0, &nas, nullptr, nullptr),
              0);
    const CString local = L"C:\\Sync\\Docs\\a.txt";
    // This is 7, the index of the backslash before "Docs". Starting at 7 leaves "\Docs\a.txt" and
    // at 8 "Docs\a.txt", and both must give the same engine path.
    const int start = CString(L"C:\\Sync").GetLength();
    EXPECT_EQ(CBackManager::BuildEnginePath(start, local, L"/Public/", nas), CString(L"/Public/Docs/a.txt"));
    EXPECT_EQ(CBackManager::BuildEnginePath(start, local, L"/Public", nas), CString(L"/Public/Docs/a.txt"));
    EXPECT_EQ(CBackManager::BuildEnginePath(start + 1, local, L"/Public", nas),
              CString(L"/Public/Docs/a.txt"));
    // With nothing left of the local path only the root remains, and it loses its trailing
    // separator.
    EXPECT_EQ(CBackManager::BuildEnginePath(local.GetLength(), local, L"/Public/", nas), CString(L"/Public"));
    EXPECT_EQ(CBackManager::BuildEnginePath(start, local, L"", nas), CString());
    // Without a connection the result keeps backslashes, as for a local folder.
    EXPECT_EQ(CBackManager::BuildEnginePath(start, local, L"D:\\View\\", nullptr),
              CString(L"D:\\View\\Docs\\a.txt"));
    NorbCloseConnection(&nas, 0);
}

// A job's records are filled text by text, not copied whole: a job whose memory held longer
// texts before (a record made over again, or memory an earlier job had) reads each field as
// the block it was given, and a block not given reads as no record at all.
TEST(BackJobRecords, EachRecordReadsAsItsBlockWhateverTheMemoryHeldBefore) {
    // Builds a block whose four texts are each the given character repeated. A length equal to the
    // field size leaves no room for a terminator, which is the full-field case below.
    const auto filled = [](WCHAR c, size_t length, HANDLE connection, int32_t number) {
        auto record = std::make_unique<SyncPathInfo>();
        for (WCHAR* field :
             {record->szPath, record->szAuxPath, record->szConnectPath, record->szMarkerPath}) {
            std::fill_n(field, length, c);
            if (length < SYNC_PATH_INFO_PATH_CHARS)
                field[length] = 0;
        }
        record->hConnection = connection;
        record->nConnectionType = record->nPathType = record->nScheme = record->nReserved = number;
        record->wPathSymbol = L'/';
        return record;
    };
    // Compares each text only up to its terminator, or the whole field if there is none, so
    // characters left behind a shorter text do not count. A bytewise comparison would wrongly fail
    // after the second Setup.
    const auto same = [](const SyncPathInfo& a, const SyncPathInfo& b) {
        for (auto field : {&SyncPathInfo::szPath, &SyncPathInfo::szAuxPath, &SyncPathInfo::szConnectPath,
                           &SyncPathInfo::szMarkerPath})
            if (std::wstring(a.*field, wcsnlen(a.*field, SYNC_PATH_INFO_PATH_CHARS)) !=
                std::wstring(b.*field, wcsnlen(b.*field, SYNC_PATH_INFO_PATH_CHARS)))
                return false;
        return a.hConnection == b.hConnection && a.nConnectionType == b.nConnectionType &&
               a.nPathType == b.nPathType && a.nScheme == b.nScheme && a.nReserved == b.nReserved &&
               a.wPathSymbol == b.wPathSymbol;
    };
    // Value-initialised and therefore all zero, it is the yardstick for "no record".
    const auto none = std::make_unique<SyncPathInfo>();
    auto job = std::make_unique<CBackJob>();
    for (SyncPathInfo* record :
         {&job->m_PathInfo1, &job->m_PathInfo2, &job->m_PathInfo3, job->GetPathInfo4(), job->GetPathInfo5()})
        EXPECT_TRUE(same(*record, *none)) << "a new job holds no records";

    // First every record full (texts that fill their fields without a terminator), then
    // again with short texts and without the view and cache blocks.
    const auto full = filled(L'x', SYNC_PATH_INFO_PATH_CHARS, reinterpret_cast<HANDLE>(7), 9);
    ASSERT_EQ(job->Setup(nullptr, nullptr, full.get(), full.get(), full.get(), full.get(), full.get(),
                         nullptr, nullptr),
              0u);
    for (SyncPathInfo* record :
         {&job->m_PathInfo1, &job->m_PathInfo2, &job->m_PathInfo3, job->GetPathInfo4(), job->GetPathInfo5()})
        EXPECT_TRUE(same(*record, *full));
    const auto source = filled(L's', 3, reinterpret_cast<HANDLE>(1), 2);
    // Length 0 puts the terminator into the first character, so an empty text has to hide the full
    // field of x's from the first Setup.
    const auto dest = filled(L'd', 0, nullptr, 5);
    ASSERT_EQ(
        job->Setup(nullptr, nullptr, source.get(), nullptr, dest.get(), nullptr, nullptr, nullptr, nullptr),
        0u);
    EXPECT_TRUE(same(job->m_PathInfo1, *source));
    EXPECT_TRUE(same(job->m_PathInfo3, *dest));
    // Reads the field as an ordinary terminated string: without a terminator after the third
    // character it would run on into the old x's.
    EXPECT_EQ(std::wstring(job->m_PathInfo1.szPath), L"sss");
    for (SyncPathInfo* record : {&job->m_PathInfo2, job->GetPathInfo4(), job->GetPathInfo5()})
        EXPECT_TRUE(same(*record, *none)) << "a block not given is no record";
    // The two flags have to go back as well, since the first Setup was given both of these blocks.
    EXPECT_FALSE(job->m_bHasPathInfo4);
    EXPECT_FALSE(job->m_bHasPathInfo5);
}

} // namespace
