// The max-log cache and its polling: the request each cycle sends for the sessions'
// folders, what its answer leaves in the cache and in the notify indexes, the tolerance
// for "service unavailable" answers, and the randomised polling interval.
#include "ConnectionPulseFixture.h"

#include "NRXSyncRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace connectiontest;

namespace {

const wchar_t kUnavailableLine[] =
    L"CTelvaConnection(NAS-A)::GetMaxLogInfo Get GetTelvaMaxLog failed(1201)) CheckConnection";

class PollingTest : public PulseTest {
protected:
    // A ready connection whose own key (its empty slave id) is in the cache, polling
    // through the NAS's sync CGI when asked.
    CTelvaConnection& Polled(bool syncCGI) {
        CTelvaConnection& c = Ready();
        c.m_bSyncCGI = syncCGI;
        c.m_bSupportSetNASConfig = TRUE;
        c.UpdateMaxLogCacheEntry(c.GetSlaveID(), 0, CString());
        return c;
    }
    LONGLONG Cached(CTelvaConnection& c, UINT32 session, const CString& folder, int* valid = nullptr) {
        LONGLONG index = -99;
        int signal = 0, seconds = 0;
        const int v = c.GetCachedMaxLog(c.GetSlaveID(), session, folder, &index, &signal, &seconds);
        if (valid)
            *valid = v;
        return index;
    }
    // Starts the polling thread on the manual clock and waits for its first wait.
    DWORD StartPolling(CTelvaConnection& c) {
        win32test::SetClockMode(win32test::ClockMode::Manual());
        EXPECT_EQ(c.StartPollingThread(), 0u);
        const DWORD id = ThreadOf(c, ConnectionWorker::Polling);
        EXPECT_TRUE(win32test::ThreadInTimedWait(id, 5000));
        return id;
    }
    // One more cycle of the polling thread: its wait (5000 ms with the fixed random source)
    // runs out and the thread waits again.
    void NextCycle(DWORD id) {
        win32test::AdvanceClock(5000);
        ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    }
};

TEST_F(PollingTest, OneRequestPerCycleAsksEachFolderOnceAndFillsTheCache) {
    CTelvaConnection& c = Polled(true);
    c.UpdateMaxLogCacheEntry(L"", 1, L"/Public");
    c.UpdateMaxLogCacheEntry(L"", 2, L"/Public");
    c.UpdateMaxLogCacheEntry(L"", 3, L"ann");
    m_share.m_folderMaxLogs = {{L"/Public", 41}, {L"ann", 7}};
    m_share.m_llNotify = 12;
    m_share.m_llGlobalNotify = 30;
    int valid = -1;
    EXPECT_EQ(Cached(c, 1, L"/public", &valid), -1) << "compared without case, not yet known";
    EXPECT_EQ(valid, 0);

    LONGLONG notify = 0, global = 0;
    DWORD result = 99;
    ASSERT_TRUE(c.GetTelvaMaxLog(&notify, &global, &result, nullptr));
    EXPECT_EQ(result, 0u);
    const auto calls = m_share.MaxLogCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].multi);
    EXPECT_EQ(calls[0].folders, (std::vector<std::wstring>{L"/Public", L"ann"}))
        << "two sessions, one folder";
    EXPECT_EQ(notify, 12);
    EXPECT_EQ(global, 30);
    EXPECT_EQ(Cached(c, 1, L"/Public", &valid), 41);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(Cached(c, 2, L"/Public"), 41);
    EXPECT_EQ(Cached(c, 3, L"ann"), 7);
    EXPECT_EQ(Cached(c, 4, L"ann"), -99) << "another session's folder leaves the outputs alone";
    EXPECT_EQ(c.GetCachedMaxLog(L"", 0, L"ann", nullptr, nullptr, nullptr), 0) << "session 0";
}

TEST_F(PollingTest, WithoutTheSyncCGIOneFolderTakesTheWholeLogsIndexAndSeveralKeepTheirs) {
    for (const bool several : {false, true}) {
        SCOPED_TRACE(several ? "two folders" : "one folder");
        CTelvaConnection& c = Polled(false);
        c.UpdateMaxLogCacheEntry(L"", 1, L"/Public");
        if (several)
            c.UpdateMaxLogCacheEntry(L"", 2, L"/Photos");
        m_share.m_llMaxLog = 55;
        const size_t before = m_share.MaxLogCalls().size();
        ASSERT_TRUE(c.GetTelvaMaxLog(nullptr, nullptr, nullptr, nullptr));
        const auto calls = m_share.MaxLogCalls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_FALSE(calls.back().multi);
        EXPECT_EQ(calls.back().folders, std::vector<std::wstring>{L""}) << "the whole log";
        // Only the sync CGI answers per folder: the cache's folder entries stay as they were.
        EXPECT_EQ(Cached(c, 1, L"/Public"), -1);
        m_connection.reset();
    }
}

TEST_F(PollingTest, TheCacheRegistersKeysAndFoldersOnceAndRemovesOneEntry) {
    CTelvaConnection& c = Polled(true);
    c.UpdateMaxLogCacheEntry(L"node-2", 0, L"/Public");
    c.UpdateMaxLogCacheEntry(L"node-3", 5, L"");
    c.UpdateMaxLogCacheEntry(L"", 1, L"/Public");
    c.UpdateMaxLogCacheEntry(L"", 1, L"/PUBLIC");
    c.UpdateMaxLogCacheEntry(L"", 2, L"/Public");
    c.UpdateMaxLogCacheEntry(L"", 3, L"/Photos");
    c.Lock();
    ASSERT_EQ(c.m_MaxLogCache.size(), 3u);
    EXPECT_EQ(c.m_MaxLogCache[1].first, L"node-2");
    EXPECT_TRUE(c.m_MaxLogCache[1].second.entries.empty()) << "session 0: the key only";
    EXPECT_TRUE(c.m_MaxLogCache[2].second.entries.empty()) << "no folder: the key only";
    EXPECT_EQ(c.m_MaxLogCache[0].second.entries.size(), 3u) << "the same session and folder once";
    c.Unlock();
    c.RemoveMaxLogCacheEntry(L"", 2, L"/public");
    c.Lock();
    const auto& entries = c.m_MaxLogCache[0].second.entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].unSessionID, 1u);
    EXPECT_EQ(entries[1].unSessionID, 3u);
    c.Unlock();
}

TEST_F(PollingTest, AFolderNotYetKnownWakesThePollingThreadAtOnce) {
    CTelvaConnection& c = Polled(true);
    c.UpdateMaxLogCacheEntry(L"", 1, L"/Public");
    c.UpdateMaxLogCacheEntry(L"", 2, L"/Photos");
    m_share.m_folderMaxLogs = {{L"/Public", 0}, {L"/Photos", 9}};
    const DWORD id = StartPolling(c);
    ASSERT_EQ(m_share.MaxLogCalls().size(), 1u);
    EXPECT_EQ(Cached(c, 2, L"/Photos"), 9) << "a known index: no wake-up";
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 5000));
    EXPECT_EQ(m_share.MaxLogCalls().size(), 1u);
    EXPECT_EQ(Cached(c, 1, L"/Public"), 0) << "the look-up answers the value as it stands";
    for (int i = 0; i < 500 && m_share.MaxLogCalls().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_share.MaxLogCalls().size(), 2u) << "polled without the clock moving";
}

TEST_F(PollingTest, UnavailableAnswersPassSilentlyUpToTheAllowanceThenForceACheck) {
    const struct {
        int addressType;
        int silent;
    } cases[] = {{TELVA_ADDRESS_LAN, 4}, {TELVA_ADDRESS_RELAY, 7}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.addressType);
        win32test::ClearDebugOutput();
        CTelvaConnection& c = Polled(true);
        c.m_nCurrentAddressType = k.addressType;
        m_share.m_maxLogResult = SHARE_RESULT_SERVICE_UNAVAILABLE;
        const size_t before = m_share.MaxLogCalls().size();
        const DWORD id = StartPolling(c);
        for (int i = 1; i < k.silent; ++i)
            NextCycle(id);
        EXPECT_EQ(static_cast<int>(m_share.MaxLogCalls().size() - before), k.silent);
        EXPECT_EQ(Logged(kUnavailableLine), 0);
        EXPECT_FALSE(c.m_bCheckConnectionNow.load());
        NextCycle(id);
        EXPECT_EQ(Logged(kUnavailableLine), 1) << "the next one is a failure";
        EXPECT_TRUE(c.m_bCheckConnectionNow.load()) << "a forced connection check";
        c.Stop(0);
        m_connection.reset();
        win32test::SetClockMode(win32test::ClockMode::Real());
    }
}

TEST_F(PollingTest, NotifyIndexesFollowTheNasDownAndWakeTheEventThreads) {
    const LONGLONG big = (1LL << 32) + 5;
    CTelvaConnection& c = Polled(true);
    c.m_n64ProcessedMaxNotifyLogIdx = 100;
    c.m_n64ProcessedMaxGlobalNotifyLogIdx = big + 5;
    c.m_dwSetNASConfigFlags = 0;
    // The event threads' events, as their threads would have them.
    c.Worker(ConnectionWorker::ConfigEvent).hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    c.Worker(ConnectionWorker::GlobalEvent).hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_share.m_llNotify = 40;
    m_share.m_llGlobalNotify = big;
    StartPolling(c);
    EXPECT_EQ(c.GetMaxNotifyNumber(), 40);
    EXPECT_EQ(c.m_n64ProcessedMaxNotifyLogIdx.load(), 40) << "a reset NAS log lowers the processed index";
    EXPECT_EQ(WaitForSingleObject(c.Worker(ConnectionWorker::ConfigEvent).hEvent, 0), WAIT_TIMEOUT)
        << "nothing new to process";
    EXPECT_EQ(c.GetMaxGlobalNotifyNumber(), big) << "all 64 bits";
    EXPECT_EQ(c.m_n64ProcessedMaxGlobalNotifyLogIdx.load(), big);
    EXPECT_EQ(WaitForSingleObject(c.Worker(ConnectionWorker::GlobalEvent).hEvent, 0), WAIT_TIMEOUT);
    ConnectionLinkInfo stored;
    ASSERT_TRUE(ReadBack(stored));
    EXPECT_EQ(stored.llProcessedMaxNotifyLogIdx, 40);
    EXPECT_EQ(stored.llProcessedMaxGlobalNotifyLogIdx, big);

    // A higher NAS index is new work for the global-event thread.
    m_share.m_llGlobalNotify = big + 20;
    win32test::AdvanceClock(5000);
    ASSERT_TRUE(win32test::ThreadInTimedWait(ThreadOf(c, ConnectionWorker::Polling), 5000));
    EXPECT_EQ(WaitForSingleObject(c.Worker(ConnectionWorker::GlobalEvent).hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(c.m_n64ProcessedMaxGlobalNotifyLogIdx.load(), big);
    c.Stop(0);
}

TEST_F(PollingTest, AnEmptyTeamFolderLogRefreshesTheHomePairsShareItems) {
    CTelvaConnection& c = Polled(true);
    AddPair(c, 1, L"/Public");
    telvatest::FakeSession* home = AddPair(c, 2, L"/home/.Telva");
    c.UpdateMaxLogCacheEntry(L"", 2, L"vtf://team-1");
    c.UpdateMaxLogCacheEntry(L"", 2, L"vtf://team-2");
    m_share.m_folderMaxLogs = {{L"vtf://team-1", 0}, {L"vtf://team-2", 0}};
    ASSERT_TRUE(c.GetTelvaMaxLog(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(home->m_nShareItemUpdates.load(), 1) << "once per answer";
    m_share.m_folderMaxLogs = {{L"vtf://team-1", 3}, {L"vtf://team-2", 8}};
    ASSERT_TRUE(c.GetTelvaMaxLog(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(home->m_nShareItemUpdates.load(), 1);
}

TEST_F(PollingTest, TheIntervalSpreadsOverHalfItsBaseWithinTheRandomRange) {
    const struct {
        const char* name;
        bool connection;
        bool supported;
        int level, seconds, random;
        DWORD expected;
    } cases[] = {
        {"no connection, lowest", false, true, 0, 0, 0, 5000},
        {"no connection, highest", false, true, 0, 0, 2499, 7499},
        {"level 0", true, true, 0, 0, 2499, 7499},
        {"signal not supported", true, false, 6, 0, 2499, 7499},
        {"level 6, highest random", true, true, 6, 0, 32767, 212767},
        {"level 6, seconds ignored", true, true, 6, 90, 0, 180000},
        {"level 3, 90 s", true, true, 3, 90, 29999, 89999},
        {"level 3, 90 s, lowest", true, true, 3, 90, 30000, 60000},
        {"level 3, 10 s", true, true, 3, 10, 4999, 14999},
        {"level 3, 0 s", true, true, 3, 0, 4999, 14999},
        {"level 3, 60 s", true, true, 3, 60, 29999, 89999},
    };
    CTelvaConnection& c = Ready();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        s_random = k.random;
        c.m_bSupportCheckSyncSingalNum = k.supported;
        c.m_nSyncSignalLevel = k.level;
        c.m_nSyncSlowDownSeconds = k.seconds;
        EXPECT_EQ(CTelvaConnection::GetPollingInterval(k.connection ? &c : nullptr), k.expected);
    }
}

} // namespace
