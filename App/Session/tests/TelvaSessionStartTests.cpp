// Starting and stopping a pair: the refusals of Start, the connect thread's retries and its
// privilege and vanished-folder rules, the per-connect databases of its finish, and the
// order and completeness of Stop.
#include "SessionTestSupport.h"

#include "BackJob.h"
#include "DirMonitor.h"
#include "TelvaDB.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using sessiontest::SessionTest;

class StartStop : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ::mkdir(P("nas").c_str(), 0755);
        ::mkdir(P("nas/Public").c_str(), 0755);
        m_engine.AddNas(L"http://nas.test:5000", std::wstring(W("nas").GetString()), L"sid-1");
        ASSERT_EQ(NorbOpenConnection(4, 0, L"http://nas.test:5000", L"ann", L"pw", 0, L"", L"", L"", L"", L"",
                                     L"", 1, 4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"",
                                     L"", L"", nullptr, FALSE, nullptr, 1, nullptr, 0, &m_nas.hConnection,
                                     nullptr, nullptr),
                  0);
        SetSyncPathText(m_nas.szPath, L"/");
        SetSyncPathText(m_nas.szConnectPath, L"/");
        m_nas.nConnectionType = 4;
        m_nas.nPathType = 1;
        m_nas.nScheme = 5;
        m_nas.wPathSymbol = L'/';
        m_connection.SetReady(true);
        m_connection.m_shareFolderPrivileges = {{L"/Public", L"", 1}, {L"/Other", L"", 2}};
    }
    void TearDown() override {
        m_session.reset();
        NorbCloseConnection(&m_nas.hConnection, 0);
        win32test::SetClockMode(win32test::ClockMode::Real());
        SessionTest::TearDown();
    }

    // A session whose start runs only the connect thread: the workers it would start stay
    // out, so that a test can stand in its own.
    CTelvaSession& OpenQuiet() {
        CTelvaSession& s = Open();
        s.m_ThreadProcs = SessionThreadProcs{};
        s.m_ThreadProcs.pfnConnect = &CTelvaSession::ConnectThread;
        return s;
    }
    static HANDLE ConnectThreadOf(CTelvaSession& s) {
        s.Lock();
        HANDLE thread = s.m_hConnectThread;
        s.Unlock();
        return thread;
    }
    // Waits (bounded) until the connect thread has run its finish. The finish lets go of
    // the thread's handle and marks itself under one hold of the mutex, so the mark is
    // looked at again once the handle is seen gone: the first look can come before both.
    // The bound only guards against a finish that never ends: the finish makes a dozen
    // databases afresh, each synced to disk several times, which on a busy disk takes
    // seconds (a few seconds for one of them), so the bound is a minute of real time.
    static bool Connected(CTelvaSession& s) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < 60000 && std::chrono::steady_clock::now() < deadline; ++i) {
            if (!s.m_bConnecting && !s.m_bDuringInitFinish && !ConnectThreadOf(s) && !s.m_bDuringInitFinish)
                return true;
            Sleep(1);
        }
        return false;
    }
    CTelvaSession& StartConnected() {
        CTelvaSession& s = OpenQuiet();
        s.Start(&m_nas, L"", nullptr, FALSE);
        EXPECT_TRUE(Connected(s));
        return s;
    }
    LONG ReadPairValue(LPCWSTR name, DWORD* value) const {
        HKEY key = nullptr;
        LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, m_pair.strRegPath, 0, KEY_READ, &key);
        if (result != ERROR_SUCCESS)
            return result;
        DWORD size = sizeof(*value);
        result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        return result;
    }

    SyncPathInfo m_nas{};
};

// ---------------------------------------------------------------------------------------
// Start and the connect thread

TEST_F(StartStop, APairThatMayNotStartIsRefusedWithItsReasonAndNoThread) {
    const struct {
        int enabled;
        int privilege;
        LPCWSTR slave;
        DWORD code;
    } cases[] = {
        {0, 2, L"", 4},
        {1, 0, L"s2", 2},
        {1, 2, L"s2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " privilege " << c.privilege);
        m_pair.nEnable = c.enabled;
        m_pair.nPrivilege = c.privilege;
        CTelvaSession& s = OpenQuiet();
        s.Start(&m_nas, c.slave, nullptr, FALSE);
        EXPECT_EQ(s.m_dwSessionErrorCode, c.code);
        EXPECT_EQ(ConnectThreadOf(s), nullptr);
        EXPECT_EQ(LogLinesWith(L"CTelvaSession::Start(/Public) failed(pDestPathInfo=1)"), 1u);
        EXPECT_EQ(LogLinesWith(std::wstring(L"(SlaveID=") + c.slave + L"/)!"), 1u);
        m_session.reset();
        win32test::ClearDebugOutput();
    }
}

TEST_F(StartStop, AnUnreachableViewRootIsTriedEveryFiveSecondsAndAStopEndsTheWait) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = OpenQuiet();
    NorbCloseConnection(&s.m_ViewPathInfo.hConnection, 1);
    const std::wstring viewRoot(s.m_ViewPathInfo.szConnectPath);
    m_engine.FailCall(fakenorb::Call::OpenConnection, viewRoot, ERROR_BAD_NETPATH);
    const auto opens = [&] {
        int n = 0;
        for (const fakenorb::CallRecord& call : m_engine.Calls())
            n += call.call == fakenorb::Call::OpenConnection && call.path == viewRoot;
        return n;
    };
    const int openedBefore = opens(); // the open of the pair made the first
    const auto attempts = [&] { return opens() - openedBefore; };
    s.Start(&m_nas, L"", nullptr, FALSE);
    const DWORD thread = GetThreadId(ConnectThreadOf(s));
    for (int i = 0; i < 5000 && LogLinesWith(L"(Retry)") == 0; ++i)
        ::usleep(1000);
    ASSERT_TRUE(win32test::ThreadBlocked(thread, 5000));
    EXPECT_EQ(attempts(), 1);
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::ConnectThread(/Public/) (Retry)"), 1u);
    win32test::AdvanceClock(4999);
    ASSERT_TRUE(win32test::ThreadBlocked(thread, 5000));
    EXPECT_EQ(attempts(), 1) << "not before five seconds";
    win32test::AdvanceClock(1);
    for (int i = 0; i < 5000 && attempts() < 2; ++i)
        ::usleep(1000);
    ASSERT_TRUE(win32test::ThreadBlocked(thread, 5000));
    EXPECT_EQ(attempts(), 2);
    EXPECT_FALSE(s.m_bIsValidSession);

    // The stop wakes the thread from its wait: no clock time passes.
    const DWORD before = GetTickCount();
    s.Stop(FALSE);
    EXPECT_EQ(GetTickCount(), before);
    EXPECT_EQ(ConnectThreadOf(s), nullptr);
    EXPECT_EQ(attempts(), 2);
}

TEST_F(StartStop, TheHomeFolderWithoutSubPathIsReadAndWriteWithoutAskingTheNas) {
    const CString home = CString(L"/home/") + TELVA_HOME_FOLDER_NAME;
    const struct {
        CString share;
        CString sub;
        int privilege;
        int queries;
    } cases[] = {
        {home, L"", 2, 0},
        {L"/Public", L"", 1, 1},
    };
    ::mkdir(P("nas/home").c_str(), 0755);
    ::mkdir(P("nas/home/.Telva").c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(win32::WideToUtf8(c.share.GetString())));
        m_pair.strShareFolderPath = c.share;
        m_pair.strShareSubFolderPath = c.sub;
        m_pair.nPrivilege = -1;
        m_connection.m_nShareFolderPrivilegeQueries = 0;
        CTelvaSession& s = StartConnected();
        EXPECT_EQ(s.m_nPrivilege, c.privilege);
        EXPECT_EQ(m_connection.m_nShareFolderPrivilegeQueries, c.queries);
        DWORD stored = 0;
        ASSERT_EQ(ReadPairValue(L"Privilege", &stored), ERROR_SUCCESS);
        EXPECT_EQ(stored, static_cast<DWORD>(c.privilege));
        EXPECT_TRUE(s.m_bIsValidSession);
        m_session.reset();
    }
}

TEST_F(StartStop, ANasFolderThatIsGoneLosesItsCacheTreeAndProcessedIndex) {
    m_pair.strShareFolderPath = L"/Gone";
    m_pair.llProcessedMaxLogIdx = 42;
    m_connection.m_shareFolderPrivileges.push_back({L"/Gone", L"", 2});
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_pair.strRegPath, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        const CString index = L"42";
        RegSetValueExW(key, L"ProcessedMaxLogIdx64", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(index.GetString()),
                       static_cast<DWORD>((index.GetLength() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    CTelvaSession& s = StartConnected();
    EXPECT_EQ(s.m_nPrivilege, -1);
    EXPECT_FALSE(Exists("info/.destcache"));
    EXPECT_EQ(s.m_n64ProcessedMaxLogIdx, -1);
    DWORD ignored = 0;
    EXPECT_EQ(ReadPairValue(L"ProcessedMaxLogIdx64", &ignored), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_connection.m_nShareFolderPrivilegeQueries, 0) << "a missing folder is not asked about";
}

// ---------------------------------------------------------------------------------------
// The finish's databases

// The rows are entries put aside while a folder's cache was built; the processed index
// passes them as the entries after them are taken, so they stay whatever that index says.
TEST_F(StartStop, WaitingEventsSurviveARestartWhateverTheProcessedIndex) {
    const struct {
        LONGLONG processed;
        int rowsLeft;
    } cases[] = {{5, 2}, {7, 2}, {9, 2}};
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processed);
        ::mkdir(P("info").c_str(), 0755);
        ::unlink(P("info/LogEventInfo.db").c_str());
        {
            CTelvaDB db;
            ASSERT_TRUE(db.DBConnect(W("info\\LogEventInfo.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                     1, nullptr));
            CTelvaDBTable* table = nullptr;
            ASSERT_TRUE(db.CreateTable(1, &table));
            ASSERT_TRUE(table->Initialize());
            for (int id : {6, 7}) {
                LogEventRecord row{};
                SetSyncPathText(row.szPathName, L"/Public/a.txt");
                row.Action = 1;
                row.Log_ID = id;
                ASSERT_GE(table->InsertDataAtTail(&row), 0);
            }
            db.ReleaseTable(&table);
            db.DBDisconnect();
        }
        m_pair.llProcessedMaxLogIdx = c.processed;
        CTelvaSession& s = StartConnected();
        ASSERT_TRUE(s.m_LogEventInfoDB.bInUse);
        EXPECT_EQ(s.m_pLogEventInfoTable->GetCachedRecordNumber(false), c.rowsLeft);
        EXPECT_EQ(LogLinesWith(L"CTelvaSession::ConnectFinish(/Public/) Use LogEventInfoDB"), 1u);
        m_session.reset();
        win32test::ClearDebugOutput();
    }
}

TEST_F(StartStop, AnUploadTableHeldByAnotherProcessLeavesThePairOnItsQueueAndTheOthersStartEmpty) {
    m_engine.FailCall(fakenorb::Call::Delete, std::wstring(W("info\\UploadFileLog.db").GetString()),
                      ERROR_SHARING_VIOLATION);
    // Rows of an earlier run are never read again: the file is made afresh.
    telvatest::WriteFileBytes(P("info/DownloadFileLog.db"), "left over from an earlier run");
    CTelvaSession& s = StartConnected();
    EXPECT_FALSE(s.m_UploadActionDB.bInUse);
    EXPECT_EQ(s.m_pUploadActionTable, nullptr);
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::ConnectFinish(/Public/) Not to use UploadFileDB"), 1u);
    for (const SessionDatabase* db : {&s.m_DownloadActionDB, &s.m_DownloadFolderActionDB, &s.m_ScanActionDB,
                                      &s.m_BuildCacheDB, &s.m_ConflictFileDB, &s.m_ErrorFileDB})
        EXPECT_TRUE(db->bInUse) << win32::WideToUtf8(db->strPath.GetString());
    // Without a finished connect the table is not there: fail here rather than crash on it.
    ASSERT_NE(s.m_pDownloadActionTable, nullptr);
    EXPECT_EQ(s.m_pDownloadActionTable->GetCachedRecordNumber(false), 0);

    s.m_bIsValidSession = 1;
    s.m_dwSessionErrorCode = 0; // the pair ran without a change monitor
    const CString file = W("local\\a.txt");
    telvatest::WriteFileBytes(P("local/a.txt"), "x");
    EXPECT_EQ(s.AddSyncAction(file, L"", L"", L"", FALSE, FALSE, FILE_ACTION_ADDED, 1, &s.m_MonitoredPathInfo,
                              nullptr, &s.m_DestPathInfo, nullptr, nullptr, FALSE, FALSE, 1, L"", 0),
              1);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u) << "the in-memory queue stands in";
}

// ---------------------------------------------------------------------------------------
// Stop

TEST_F(StartStop, AStartedPairsOwnThreadsEndThemselvesAtItsStop) {
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    CDirMonitor monitor;
    m_window.m_pDirMonitor = &monitor;
    CTelvaSession& s = Open();
    s.Start(&m_nas, L"", nullptr, FALSE);
    ASSERT_TRUE(Connected(s));
    EXPECT_TRUE(s.m_bMonitorRunning);
    EXPECT_EQ(s.m_pDirMonitor, &monitor);
    EXPECT_TRUE(s.m_bIsViewFolderEmpty) << "nothing synced yet";
    for (HANDLE thread : {s.m_hUploadThread, s.m_hDownloadThread, s.m_hScanningThread})
        EXPECT_NE(thread, nullptr);

    s.Stop(FALSE);
    for (HANDLE thread : {s.m_hUploadThread, s.m_hDownloadThread, s.m_hScanningThread, s.m_hUploadEvent,
                          s.m_hDownloadEvent, s.m_hScanningEvent})
        EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(LogLinesWith(L"HandleSyncUploadFileActionThread Thread HandleFileActionFunc is terminated!"),
              1u);
    EXPECT_EQ(LogLinesWith(L"HandleSyncDownloadFileActionThread Thread HandleFileActionFunc is terminated!"),
              1u);
    s.m_pDirMonitor = nullptr;
    m_window.m_pDirMonitor = nullptr;
}

// A worker that ends when its stop flag is set and notes the order in which it saw it.
struct Worker {
    LONG* stop;
    HANDLE* event;
    std::string name;
    std::vector<std::string>* order;
    std::mutex* lock;
};

DWORD WINAPI RunWorker(LPVOID param) {
    auto* w = static_cast<Worker*>(param);
    while (!*w->stop)
        WaitForSingleObject(*w->event, INFINITE);
    std::lock_guard guard(*w->lock);
    w->order->push_back(w->name);
    return 0;
}

DWORD WINAPI RunStuckDispatch(LPVOID param) {
    // Never looks at its stop flag: only a termination ends it.
    WaitForSingleObject(static_cast<HANDLE>(param), INFINITE);
    return 0;
}

TEST_F(StartStop, APairStartedAgainAfterAStopKeepsItsNameAndPostProcessRowsOnDisk) {
    CTelvaSession& s = StartConnected();
    s.Stop(FALSE);
    s.Start(&m_nas, L"", nullptr, FALSE);
    ASSERT_TRUE(Connected(s));
    // A NAS name Windows cannot hold gets its substitute row; a NAS folder named with the
    // substitutes themselves is left to the post-process.
    EXPECT_EQ(std::wstring(s.TranslateBackDir(L"/Public/a:b", 7, CString(s.m_MonitoredPathInfo.szPath),
                                              s.m_MonitoredPathInfo.hConnection, 0)
                               .GetString()),
              std::wstring(W("local\\a\uFF1Ab").GetString()));
    CBackJob job;
    ASSERT_EQ(job.Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, nullptr,
                        nullptr, &CTelvaSession::BackupProgressCallback, &job),
              0u);
    job.SetFlags(NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | 0x10 | 0x1);
    job.m_dwProgressCode = NORB_SCAN_DIR_ENTER;
    WCHAR folder[SYNC_PATH_INFO_PATH_CHARS] = L"/Public/a\uFF1Ab";
    int32_t mode = 0;
    EXPECT_EQ(CTelvaSession::BackupJobDirEnterAction(&job, &s, folder, nullptr, nullptr, nullptr, nullptr, 0,
                                                     0, &mode, nullptr),
              NORB_PROGRESS_SKIP);
    s.Close(FALSE, FALSE, nullptr);

    CTelvaSession& again = OpenQuiet();
    ASSERT_TRUE(again.m_pSpecialCharFileTable && again.m_pPostProcessFileTable);
    std::vector<SpecialCharFileRecord> names;
    ASSERT_TRUE(again.m_pSpecialCharFileTable->GetData(names));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].DestFileName, L"a:b");
    std::vector<PostProcessFileRecord> folders;
    ASSERT_TRUE(again.m_pPostProcessFileTable->GetData(folders));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].DestFullPath, L"/Public/a\uFF1Ab");
}

TEST_F(StartStop, AStopWaitsForARunningMonitorCallbackBeforeStoppingAnyThread) {
    CTelvaSession& s = StartConnected();
    CDirMonitor monitor;
    s.m_pDirMonitor = &monitor;
    std::vector<std::string> order;
    std::mutex lock;
    Worker polling{&s.m_bStopPollingThread, &s.m_hPollingEvent, "polling", &order, &lock};
    s.m_hPollingEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.m_hPollingThread = CreateThread(nullptr, 0, RunWorker, &polling, 0, nullptr);
    s.m_bInStartAction = 1;

    std::thread stopper([&] { s.Stop(FALSE); });
    for (int i = 0; i < 5000 && !monitor.m_bStopping; ++i)
        Sleep(1);
    ASSERT_TRUE(monitor.m_bStopping) << "the monitor was told first";
    Sleep(20);
    EXPECT_EQ(s.m_bStopPollingThread, 0) << "no thread is stopped while the callback runs";
    s.m_bInStartAction = 0;
    stopper.join();
    EXPECT_EQ(order, (std::vector<std::string>{"polling"}));
    EXPECT_EQ(s.m_hPollingThread, nullptr);
    s.m_pDirMonitor = nullptr;
}

TEST_F(StartStop, AStopEndsTheThreadsInOrderTerminatesAStuckDispatchAndReleasesEverything) {
    CTelvaSession& s = StartConnected();
    ASSERT_TRUE(s.m_UploadActionDB.bInUse);
    std::vector<std::string> order;
    std::mutex lock;
    struct Slot {
        HANDLE* thread;
        HANDLE* event;
        LONG* stop;
        const char* name;
    } slots[] = {
        {&s.m_hRetryThread, &s.m_hRetryEvent, &s.m_bStopRetryThread, "retry"},
        {&s.m_hUploadThread, &s.m_hUploadEvent, &s.m_bStopUploadThread, "upload"},
        {&s.m_hCheckShareItemThread, &s.m_hCheckShareItemEvent, &s.m_bStopCheckShareItemThread, "share-item"},
        {&s.m_hPollingThread, &s.m_hPollingEvent, &s.m_bStopPollingThread, "polling"},
        {&s.m_hFreeUpSpaceThread, &s.m_hFreeUpSpaceEvent, &s.m_bStopFreeUpSpaceThread, "free-up-space"},
        {&s.m_hDownloadThread, &s.m_hDownloadEvent, &s.m_bStopDownloadThread, "download"},
        {&s.m_hScanningThread, &s.m_hScanningEvent, &s.m_bStopScanningThread, "scanning"},
    };
    std::vector<std::unique_ptr<Worker>> workers;
    for (const Slot& slot : slots) {
        workers.push_back(std::make_unique<Worker>(Worker{slot.stop, slot.event, slot.name, &order, &lock}));
        *slot.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        *slot.thread = CreateThread(nullptr, 0, RunWorker, workers.back().get(), 0, nullptr);
    }
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* dispatch = new DispatchThreadRecord;
    dispatch->hThread = CreateThread(nullptr, 0, RunStuckDispatch, never, 0, nullptr);
    s.m_DispatchThreads.push_back(dispatch);
    s.m_unRunningDispatchThreads =
        2; // what a dispatch holds while it runs; a termination never gives it back

    win32test::SetClockMode(win32test::ClockMode::Manual());
    std::atomic<bool> stopped{false};
    std::atomic<DWORD> stopperId{0};
    std::thread stopper([&] {
        stopperId = GetCurrentThreadId();
        s.Stop(FALSE);
        stopped = true;
    });
    // The flush waits a minute for the dispatch thread, then ends it.
    for (int i = 0; i < 5000 && LogLinesWith(L"CTelvaSession(/Public/)::Stop(FlushAllScanActions)") == 0; ++i)
        ::usleep(1000);
    // The minute counts from the start of the wait: the clock moves once the stop waits.
    ASSERT_TRUE(win32test::ThreadInTimedWait(stopperId, 5000));
    win32test::AdvanceClock(59999);
    ASSERT_TRUE(win32test::ThreadBlocked(stopperId, 5000));
    EXPECT_FALSE(stopped) << "the dispatch thread gets its minute";
    win32test::AdvanceClock(1);
    for (int i = 0; i < 5000 && !stopped; ++i)
        ::usleep(1000);
    EXPECT_TRUE(stopped) << "the count of the terminated dispatch is not waited for";
    if (!stopped) {
        s.m_unRunningDispatchThreads = 0;
        win32test::SetClockMode(win32test::ClockMode::Real());
    }
    stopper.join();

    EXPECT_EQ(order, (std::vector<std::string>{"polling", "scanning", "upload", "download", "free-up-space",
                                               "share-item", "retry"}));
    EXPECT_TRUE(s.m_DispatchThreads.empty());
    for (const SessionDatabase* db :
         {&s.m_LogEventInfoDB, &s.m_UploadActionDB, &s.m_DownloadActionDB, &s.m_DownloadFolderActionDB,
          &s.m_ScanActionDB, &s.m_BuildCacheDB, &s.m_ConflictFileDB, &s.m_ErrorFileDB})
        EXPECT_FALSE(db->bInUse) << win32::WideToUtf8(db->strPath.GetString());
    for (const SessionDatabase* db : {&s.m_SpecialCharFileDB, &s.m_PostProcessFileDB})
        EXPECT_TRUE(db->bInUse) << win32::WideToUtf8(db->strPath.GetString()) << " lives until the close";
    EXPECT_EQ(s.m_pUploadActionTable, nullptr);
    EXPECT_EQ(s.m_MonitoredPathInfo.hConnection, nullptr);
    EXPECT_EQ(s.m_ViewPathInfo.hConnection, nullptr);
    EXPECT_EQ(s.m_DestCachePathInfo.hConnection, nullptr);
    const SyncPathInfo zero{};
    EXPECT_EQ(std::memcmp(&s.m_DestPathInfo, &zero, sizeof(zero)), 0);
    EXPECT_EQ(s.GetLogPageBuffers(), nullptr);
    CloseHandle(never);
}

} // namespace
