// The controller's side of space-saving mode: when the schedule starts a free-up pass and
// when it arms timer 7 again, how a pass starts on the connections and what its end stores,
// and the pin requests of the shell extension.
#include "FakePairsFixture.h"

#include "CloudFileMan.h"
#include "DialogLock.h"
#include "ConfigKey.h"
#include "PinStateText.h"

#include "Clock.h"
#include "Debug.h"
#include "UserTestHooks.h"

#include <chrono>
#include <thread>

namespace configtest {
namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;

// In seconds, like the times stored in the registry. A 30-day period is 2,592,000 s, which exceeds
// the 2,147,484 s a timer can run.
constexpr LONGLONG kDay = 86400;
// The platform's largest timer period (0x7FFFFFFF ms), rounded to seconds.
constexpr LONGLONG kLargestTimerSeconds = 2147484;
constexpr LPCWSTR kSpaceSaving = TEST_ROOT L"\\Settings\\SpaceSaving";

// Fixture with a fixed system time and the feature switched on in mode 3, the 30-day schedule.
// GetCheckFreeUpSpaceMSTime either sets m_bTriggerFreeUpSpace or arms timer 7; RunFreeUpSpaceStep
// then starts, follows and ends a pass. Tests call both directly, so no worker thread is needed to
// see each step's effect.
class FreeUpSchedule : public FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        CreateWindow();
        g_pCloudFileMan = &m_cloud;
        GetSystemTimeAsFileTime(&m_now);
        // The stored times are whole seconds. Dropping the fraction here lets the tests compare
        // them with NowSeconds exactly.
        m_now = TelvaSecondsToFileTime(TelvaFileTimeToSeconds(m_now)); // whole seconds
        win32test::FixSystemTime(m_now);
        GlobalSettingInfo& s = m_dlg->m_CurrentSettings;
        s.bEnableFreeUpSpace = 1;
        s.nFreeUpSpaceMode = 3;
        s.nDiskReservedPercentage = 0;
    }
    void TearDown() override {
        // The global points at a member of this fixture, so it is cleared before that member is
        // destroyed.
        g_pCloudFileMan = nullptr;
        win32test::SetSystemTimeOffset(0);
        FakePairsTest::TearDown();
    }
    static size_t LogLinesWith(const std::wstring& text) {
        size_t n = 0;
        // Adds 1 for a line that contains the text, however often the text occurs in it.
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos;
        return n;
    }
    LONGLONG NowSeconds() const { return TelvaFileTimeToSeconds(m_now); }
    // A negative argument gives a time in the future; -kDay is tomorrow.
    FILETIME SecondsAgo(LONGLONG seconds) const { return TelvaSecondsToFileTime(NowSeconds() - seconds); }
    // Timer 7's period in whole seconds, or -1 when it is not armed.
    static LONGLONG TimerSeconds() {
        // The query takes no timer ID, so the result stands for timer 7 only while no other timer
        // is armed. Adding half a second rounds to the nearest second: 3599.998 s left reads as
        // 3600, not 3599.
        const LONGLONG due = win32test::NextTimerDueNs();
        return due < 0 ? -1 : (due - win32::ClockNowNs() + 500000000) / 1000000000;
    }
    static std::wstring Text(LPCWSTR name) {
        CConfigKey key;
        CString value = L"<none>";
        if (key.Open(kSpaceSaving) == ERROR_SUCCESS)
            key.QueryText(name, value);
        return value.GetString();
    }
    // A DWORD of the space-saving key, or -1 when it is not there.
    static LONGLONG Dword(LPCWSTR name) {
        CConfigKey key;
        DWORD value = 0;
        // The wider return type keeps -1 apart from every DWORD value, 0xFFFFFFFF included.
        return key.Open(kSpaceSaving) == ERROR_SUCCESS && key.QueryDword(name, value)
                   ? static_cast<LONGLONG>(value)
                   : -1;
    }

    CloudFileMan m_cloud;
    FILETIME m_now{};
};

TEST_F(FreeUpSchedule, TheReferenceTimeDecidesBetweenAPassAndTheNextCheck) {
    // Mode 3 waits 30 days from the later reference. With 40 and 29 days ago, the 29 counts and
    // one day is left, though 40 alone would start a pass. A future reference is replaced by now,
    // which begins a full period. Mode 4 has passed its day in the last row, but with no drive
    // below the reserve it begins another day instead of a pass.
    const struct {
        const char* name;
        int mode;
        LONGLONG lastAgo;   // 0: none
        LONGLONG enableAgo; // 0: none; negative: in the future
        bool trigger;
        LONGLONG timer; // timer 7 in seconds (-1 none, 0 the platform's largest period)
        bool newPeriod; // "EnableFreeUpSpaceTime" written as now
    } cases[] = {
        {"monthly, due", 3, 30 * kDay + 1, 0, true, -1, false},
        {"monthly, an hour left", 3, 0, 30 * kDay - 3600, false, 3600, false},
        {"the later reference counts", 3, 40 * kDay, 29 * kDay, false, kDay, false},
        {"a reference in the future", 3, 0, -kDay, false, 0, true},
        {"no reference", 1, 0, 0, false, kDay, true},
        {"by disk, every drive above the reserve", 4, 2 * kDay, 0, false, kDay, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalSettingInfo& s = m_dlg->m_CurrentSettings;
        s.nFreeUpSpaceMode = c.mode;
        // An all-zero FILETIME means that there is no reference time.
        s.ftLastFreeUpSpaceTime = c.lastAgo ? SecondsAgo(c.lastAgo) : FILETIME{};
        s.ftEnableFreeUpSpaceTime = c.enableAgo ? SecondsAgo(c.enableAgo) : FILETIME{};
        // The cases share one controller, so the trigger, the timer and the stored time of the
        // previous case are removed first. Otherwise the row that expects no timer could see an
        // old one.
        m_dlg->m_bTriggerFreeUpSpace = FALSE;
        m_dlg->KillTimer(TELVA_TIMER_FREE_UP_CHECK);
        {
            CConfigKey key;
            ASSERT_EQ(key.Create(kSpaceSaving), ERROR_SUCCESS);
            key.DeleteValue(L"EnableFreeUpSpaceTime");
        }

        m_dlg->GetCheckFreeUpSpaceMSTime(0);
        EXPECT_EQ(static_cast<bool>(m_dlg->m_bTriggerFreeUpSpace), c.trigger);
        const LONGLONG timer = TimerSeconds();
        if (c.timer == 0)
            EXPECT_EQ(timer, kLargestTimerSeconds) << "30 days are more than a timer runs";
        else
            EXPECT_EQ(timer, c.timer);
        EXPECT_EQ(Text(L"EnableFreeUpSpaceTime"),
                  c.newPeriod ? std::to_wstring(NowSeconds()) : std::wstring(L"<none>"));
    }
}

TEST_F(FreeUpSchedule, ALongPeriodFiresEarlyAndIsArmedAgainWithTheRest) {
    // The enable time is later than the last pass a day ago, so all 30 days are still ahead.
    m_dlg->m_CurrentSettings.ftEnableFreeUpSpaceTime = m_now;
    m_dlg->m_CurrentSettings.ftLastFreeUpSpaceTime = SecondsAgo(kDay);
    // The period has just begun: the timer runs for the platform's largest period.
    m_dlg->GetCheckFreeUpSpaceMSTime(0);
    EXPECT_EQ(TimerSeconds(), kLargestTimerSeconds);
    // It fires 24.8 days on; the check arms it with what is left of the 30 days.
    const LONGLONG fired = kLargestTimerSeconds;
    // m_now is not changed, so NowSeconds still gives the start of the period.
    FILETIME later = TelvaSecondsToFileTime(NowSeconds() + fired);
    win32test::FixSystemTime(later);
    m_dlg->GetCheckFreeUpSpaceMSTime(0);
    EXPECT_FALSE(m_dlg->m_bTriggerFreeUpSpace);
    // 2,592,000 - 2,147,484 leaves 444,516 s, a little over five days, which fits in one timer.
    EXPECT_EQ(TimerSeconds(), 30 * kDay - fired);
}

TEST_F(FreeUpSchedule, ByDiskAPassStartsOnlyWhenADriveIsBelowTheReserve) {
    FakeConnection* first = AddConnection(1);
    FakeConnection* second = AddConnection(2);
    m_dlg->m_CurrentSettings.nFreeUpSpaceMode = 4;
    // Ten seconds past the day, so the period is over and the drives decide.
    m_dlg->m_CurrentSettings.ftLastFreeUpSpaceTime = SecondsAgo(kDay + 10);
    // One drive below the reserve is enough, even though the first connection's is not.
    second->m_bDiskBelowReserve = true;
    m_dlg->GetCheckFreeUpSpaceMSTime(0);
    EXPECT_TRUE(m_dlg->m_bTriggerFreeUpSpace);
    EXPECT_EQ(first->m_nReserveAsked.load(), 5) << "0 stands for 5 percent";
}

TEST_F(FreeUpSchedule, FreeUpSpaceNowDuringAPassOnlyLogs) {
    m_dlg->m_bDuringFreeUpSpace = TRUE;
    // The argument 1 asks for a pass at once, whatever the reference times are. A running pass
    // takes precedence: no trigger is set and no timer armed.
    m_dlg->GetCheckFreeUpSpaceMSTime(1);
    EXPECT_FALSE(m_dlg->m_bTriggerFreeUpSpace);
    EXPECT_EQ(TimerSeconds(), -1);
    EXPECT_EQ(LogLinesWith(L"CTelvaDlg::GetCheckFreeUpSpaceMSTime m_bDuringFreeUpSpace(1)||"), 1u);
    m_dlg->m_bDuringFreeUpSpace = FALSE;
    m_dlg->GetCheckFreeUpSpaceMSTime(1);
    EXPECT_TRUE(m_dlg->m_bTriggerFreeUpSpace) << "forced";
}

TEST_F(FreeUpSchedule, AnInterruptedPassCountsOnAndItsEndStoresTimesAndSize) {
    FakeConnection* connection = AddConnection(1);
    FakeSession* session = AddSession(connection, 7);
    session->m_bJoinsFreeUpPass = true;
    GlobalSettingInfo& s = m_dlg->m_CurrentSettings;
    // The settings as an interrupted pass leaves them: the flag still set and 5000 bytes already
    // counted. Handing the flag to the check forces the pass to resume without waiting for the
    // schedule.
    s.bDuringFreeUpSpace = 1;
    s.llFreeUpSize = 5000;
    m_dlg->GetCheckFreeUpSpaceMSTime(s.bDuringFreeUpSpace);
    ASSERT_TRUE(m_dlg->m_bTriggerFreeUpSpace);

    // The first step turns the trigger into a running pass. Later steps return 1 while a session
    // is still busy, and the one that finds none busy ends the pass.
    EXPECT_EQ(m_dlg->RunFreeUpSpaceStep(), 0u);
    EXPECT_TRUE(m_dlg->m_bDuringFreeUpSpace);
    EXPECT_FALSE(m_dlg->m_bTriggerFreeUpSpace);
    EXPECT_EQ(m_dlg->m_un64FreedBytes.load(), 5000u) << "counts on from the interrupted pass";
    EXPECT_EQ(Dword(L"DuringFreeUpSpace"), 1);
    EXPECT_EQ(m_dlg->RunFreeUpSpaceStep(), 1u) << "the session is still in its part";

    // Stands for files freed during the resumed pass; 5000 + 700 gives the 5700 stored below.
    m_dlg->m_un64FreedBytes += 700;
    session->m_bDuringFreeUpSpace = false;
    EXPECT_EQ(m_dlg->RunFreeUpSpaceStep(), 0u);
    EXPECT_FALSE(m_dlg->m_bDuringFreeUpSpace);
    // Both reference times become now, so the next period is a full 30 days and the timer gets its
    // largest value.
    EXPECT_EQ(Text(L"LastFreeUpSpaceTime"), std::to_wstring(NowSeconds()));
    EXPECT_EQ(Text(L"EnableFreeUpSpaceTime"), std::to_wstring(NowSeconds()));
    EXPECT_EQ(Text(L"FreeUpSize"), L"5700");
    EXPECT_EQ(Dword(L"DuringFreeUpSpace"), -1) << "deleted at the end";
    // Cleared after the size is stored, so that the next pass does not count these bytes again.
    EXPECT_EQ(m_dlg->m_un64FreedBytes.load(), 0u);
    EXPECT_EQ(TimerSeconds(), kLargestTimerSeconds) << "the next month";

    // A pass no connection takes part in ends at once.
    session->m_bJoinsFreeUpPass = false;
    m_dlg->GetCheckFreeUpSpaceMSTime(1);
    EXPECT_EQ(m_dlg->RunFreeUpSpaceStep(), 0u);
    EXPECT_FALSE(m_dlg->m_bDuringFreeUpSpace);
    EXPECT_FALSE(m_dlg->m_bTriggerFreeUpSpace);
    // One line for the resumed pass and one for the pass that nobody joined.
    EXPECT_EQ(LogLinesWith(L"CTelvaDlg::FreeUpSpaceFinished Free up space finished("), 2u);
}

TEST_F(FreeUpSchedule, APinRequestTextIsOnePathOrAFolderWithItsTabbedNames) {
    // Text without a line break is a single path. Otherwise the second line is the folder and the
    // third holds the names, each closed by a tab; a name without its tab is dropped, as b.txt is
    // in the fourth row. The number on the first line does not set how many paths come back: the
    // row with 3 gives one. An empty folder gives none.
    const struct {
        const wchar_t* text;
        std::vector<CString> paths;
    } cases[] = {
        {L"C:\\Sync\\a.txt", {L"C:\\Sync\\a.txt"}},
        {L"2\nC:\\Sync\\\na.txt\tb.txt\t\n", {L"C:\\Sync\\a.txt", L"C:\\Sync\\b.txt"}},
        {L"3\r\nC:\\Sync\\\r\na.txt\t\tc.txt\r\nnot used\t", {L"C:\\Sync\\a.txt"}},
        {L"2\nC:\\Sync\\\na.txt\tb.txt", {L"C:\\Sync\\a.txt"}},
        {L"1\nC:\\Sync\\", {}},
        {L"1\n\nno folder\t", {}},
        {L"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePinStateText(c.text), c.paths) << CStringA(c.text).GetString();

    FakeConnection* first = AddConnection(1);
    FakeConnection* second = AddConnection(2);
    FakeConnection* third = AddConnection(3);
    // The first connection turns the request down, so it is passed on to the second. The search
    // stops there and the third is never asked.
    first->m_bTakesPinRequests = FALSE;
    m_dlg->QueuePinStatePath(L"C:\\Sync\\a.txt", 0x200000000LL);
    m_dlg->QueuePinStateListFile(L"1\nC:\\Sync\\\nb.txt", 0x100000000LL); // no tab: nothing to do
    m_dlg->QueuePinStatePath(L"C:\\Sync\\c.txt", 0);                      // no request
    m_dlg->RunPinStateRequests();
    // Of the three calls above only the first queues anything, so one request arrives.
    ASSERT_EQ(second->PinRequests().size(), 1u);
    EXPECT_EQ(second->PinRequests()[0].flags, 0x200000000LL);
    EXPECT_EQ(first->PinRequests().size(), 1u) << "asked first";
    EXPECT_TRUE(third->PinRequests().empty()) << "the second took it";
}

TEST_F(FreeUpSchedule, EachWorkerStartsOnce) {
    EXPECT_EQ(m_dlg->StartFreeUpSpaceThread(), 0u);
    // A second start while the worker runs returns 6 and leaves the running one in place.
    EXPECT_EQ(m_dlg->StartFreeUpSpaceThread(), 6u);
    EXPECT_EQ(m_dlg->StartCreateUnpinnedFileThread(), 0u);
    EXPECT_EQ(m_dlg->StartCreateUnpinnedFileThread(), 6u);
    EXPECT_EQ(m_dlg->SyncNASNowThread(), 0u);
    EXPECT_EQ(m_dlg->SyncNASNowThread(), 6u);
    EXPECT_EQ(m_dlg->StartUpdateQuotaThread(), 0u);
    EXPECT_EQ(m_dlg->StartUpdateQuotaThread(), 6u);
    // The workers are stopped before the pointer is cleared. The last start is then refused for
    // the missing cloud files and not because a worker is still running.
    m_dlg->StopSpaceSavingThreads();
    m_dlg->StopWorkerThreads();
    g_pCloudFileMan = nullptr;
    EXPECT_EQ(m_dlg->StartFreeUpSpaceThread(), 6u) << "no schedule without cloud files";
}

TEST_F(FreeUpSchedule, TheCreateUnpinnedWorkerRunsEachQueuedSession) {
    FakeConnection* connection = AddConnection(1);
    FakeSession* a = AddSession(connection, 7);
    FakeSession* b = AddSession(connection, 8);
    m_dlg->QueueCreateUnpinnedFile(TRUE, a);
    m_dlg->QueueCreateUnpinnedFile(TRUE, b);
    // Queuing a again adds no second entry, FALSE takes b out, and the null session is ignored,
    // which leaves just a.
    m_dlg->QueueCreateUnpinnedFile(TRUE, a);
    m_dlg->QueueCreateUnpinnedFile(FALSE, b);
    m_dlg->QueueCreateUnpinnedFile(TRUE, nullptr);
    EXPECT_EQ(m_dlg->m_CreateUnpinnedSessions, std::vector<ISessionService*>{a}) << "once, and b taken out";

    ASSERT_EQ(m_dlg->StartCreateUnpinnedFileThread(), 0u);
    // The start empties the list. Waiting until the worker is blocked makes sure that b is queued
    // after that and is not dropped with a.
    ASSERT_TRUE(win32test::ThreadBlocked(GetThreadId(m_dlg->m_hCreateUnpinnedThread), 20000)) << "waiting";
    m_dlg->QueueCreateUnpinnedFile(TRUE, b);
    // Bounded polling, so a worker that never serves b fails the test instead of hanging it. The
    // count is checked after the stop, when no further run can add to it.
    for (int i = 0; i < 20000 && b->m_nCreateUnpinnedRuns == 0; ++i)
        Sleep(1);
    m_dlg->StopSpaceSavingThreads();
    EXPECT_EQ(b->m_nCreateUnpinnedRuns.load(), 1);
    EXPECT_EQ(a->m_nCreateUnpinnedRuns.load(), 0) << "the worker starts with an empty list";
}

// While the tray shows synchronising, the worker looks at its list every 2 s on its own,
// so that sessions queued without a wake are still served; otherwise it waits for a wake.
TEST_F(FreeUpSchedule, TheCreateUnpinnedWorkerLooksAgainEveryTwoSecondsWhileSynchronising) {
    FakeConnection* connection = AddConnection(1);
    FakeSession* session = AddSession(connection, 7);
    // With the manual clock, the 2 s pass only when the test advances it.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    m_dlg->m_nTrayState = 3;
    ASSERT_EQ(m_dlg->StartCreateUnpinnedFileThread(), 0u);
    const DWORD worker = GetThreadId(m_dlg->m_hCreateUnpinnedThread);
    ASSERT_TRUE(win32test::ThreadBlocked(worker, 20000));
    EXPECT_FALSE(win32test::ThreadInTimedWait(worker, 200)) << "up to date: no time-out";

    // A wake with an empty list puts it back into its wait, now with the 2 s time-out.
    m_dlg->m_nTrayState = 1;
    // The worker chooses its time-out when it enters the wait, so the new tray state takes effect
    // only after a wake.
    SetEvent(m_dlg->m_hCreateUnpinnedEvent);
    ASSERT_TRUE(win32test::ThreadInTimedWait(worker, 20000));
    {
        // The session goes straight into the list, under the lock that guards it, and no event is
        // set. Only the time-out can then lead the worker to it.
        DialogLock lock(m_dlg->m_hDialogMutex, m_dlg->m_bExiting);
        m_dlg->m_CreateUnpinnedSessions.push_back(session);
    }
    // Exactly the 2 s time-out, enough for one look at the list.
    win32test::AdvanceClock(2000);
    for (int i = 0; i < 20000 && session->m_nCreateUnpinnedRuns == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    win32test::SetClockMode(win32test::ClockMode::Real());
    m_dlg->StopSpaceSavingThreads();
    EXPECT_EQ(session->m_nCreateUnpinnedRuns.load(), 1);
}

} // namespace
} // namespace configtest
