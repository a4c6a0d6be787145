// The session object: its defaults, its lock and log buffers, opening a pair from its
// record (paths, prefixes, tree roots, the kept databases), the move of a disabled pair's
// local folder, the tree roots of a path, and the LAN engine table.
#include "SessionTestSupport.h"

#include "FakeCloudLibrary.h"
#include "Clock.h"
#include "Registry.h"
#include "VCloudFileBinder.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using sessiontest::SessionTest;

// Both pointers are null, so the values read here come from the session itself and not from a
// connection or main window. The retry list is compared as a whole vector, so its length and its
// climbing order count as much as its numbers.
TEST(SessionDefaults, ABareSessionKeepsTheBuiltInSettings) {
    CTelvaSession session(nullptr, nullptr);
    EXPECT_EQ(session.m_unMaxDiffLogNum, 2000u);
    EXPECT_EQ(session.m_unScanningThreadNum, 2u);
    EXPECT_EQ(session.m_unMinResumeSupportSize, 10u);
    EXPECT_EQ(session.m_bUseDestCache, 1);
    EXPECT_EQ(session.m_bResumeEnable, 1);
    EXPECT_EQ(session.m_unCheckWaitedShareItems, 600000u);
    EXPECT_EQ(session.m_unPeriodRefreshCacheHourTime, 168u);
    EXPECT_EQ(session.m_dwTrayIconType, 4u);
    EXPECT_EQ(session.m_n64ProcessedMaxLogIdx, -1);
    EXPECT_EQ(session.m_RetryIntervals,
              (std::vector<UINT>{60, 120, 300, 600, 1200, 2400, 4800, 10800, 28800}));
    EXPECT_EQ(session.GetLogPageBufferCount(), 0u) << "nothing allocated before a reset";
}

// A value outside its bounds is dropped for the built-in one, not pulled to the nearest bound: 11
// scanning threads give 2, and a refresh time of 0 hours gives 168. The 50 and the FALSE are in
// range and replace the built-in 2000 and 1. The constructor reads the tuning, so the window has
// to be filled before the session is made.
TEST_F(SessionTest, TheMainWindowsTuningIsTakenWithinItsBounds) {
    m_window.m_tuning.unScanningThreadNum = 11;
    m_window.m_tuning.unCheckWaitedShareItems = 1000;
    m_window.m_tuning.unPeriodRefreshCacheHourTime = 0;
    m_window.m_tuning.unMaxDiffLogNum = 50;
    m_window.m_bUseDestCache = FALSE;
    CTelvaSession session(&m_connection, &m_window);
    EXPECT_EQ(session.m_unScanningThreadNum, 2u);
    EXPECT_EQ(session.m_unCheckWaitedShareItems, 600000u);
    EXPECT_EQ(session.m_unPeriodRefreshCacheHourTime, 168u);
    EXPECT_EQ(session.m_unMaxDiffLogNum, 50u);
    EXPECT_EQ(session.m_bUseDestCache, 0);
}

// The session takes bare function pointers, which carry no object, so the counters have to be
// static. Each session made while the pair is installed counts into the same three numbers.
struct CountingAllocator {
    static inline int allocations = 0;
    static inline int frees = 0;
    static inline int failAt = 0; // the allocation that fails (1-based), 0 none
    // The count goes up before the failure test, so a refused request is counted too. With failAt
    // at 4, three buffers exist afterwards while allocations reads 4.
    static void* Alloc(size_t bytes) {
        ++allocations;
        return allocations == failAt ? nullptr : std::calloc(1, bytes);
    }
    static void Free(void* buffer) {
        ++frees;
        std::free(buffer);
    }
};

class LogPageBuffers : public ::testing::Test {
protected:
    // The statics keep their values from one test to the next, so they are zeroed before the
    // counting pair is installed; otherwise failAt = 4 from one test would break the next.
    void SetUp() override {
        CountingAllocator::allocations = CountingAllocator::frees = CountingAllocator::failAt = 0;
        telvatest::SetSessionLogBufferAllocator(CountingAllocator::Alloc, CountingAllocator::Free);
    }
    // Takes the counting pair out again, so that sessions of other tests do not run through these
    // counters.
    void TearDown() override { telvatest::SetSessionLogBufferAllocator(nullptr, nullptr); }
};

TEST_F(LogPageBuffers, ASecondResetKeepsTheTenBuffers) {
    {
        // The session lives in an inner block because its destructor gives the buffers back; the
        // count of frees can only be checked once that block has ended.
        CTelvaSession session(nullptr, nullptr);
        session.ResetRuntimeState();
        ASSERT_EQ(session.GetLogPageBufferCount(), 10u);
        // The ten addresses are copied out, not just the pointer to the array. A reset that
        // reallocated into the same array would otherwise compare equal to itself.
        const std::vector<void*> first(session.GetLogPageBuffers(), session.GetLogPageBuffers() + 10);
        for (void* buffer : first)
            EXPECT_NE(buffer, nullptr);
        session.ResetRuntimeState();
        EXPECT_EQ(std::vector<void*>(session.GetLogPageBuffers(), session.GetLogPageBuffers() + 10), first);
        EXPECT_EQ(CountingAllocator::allocations, 10);
        EXPECT_EQ(TELVA_LOG_PAGE_BUFFER_BYTES, sizeof(SyncLogInfo)) << "each holds one sync-log row";
    }
    EXPECT_EQ(CountingAllocator::frees, 10);
}

TEST_F(LogPageBuffers, AFailedAllocationStopsTheSeriesAndOnlyTheMadeOnesAreFreed) {
    // Requests 1 to 3 succeed and the 4th returns null, so the session has to report three
    // buffers, ask for no fifth, and free three. A free for the empty fourth slot would raise the
    // last count to 4.
    CountingAllocator::failAt = 4;
    {
        CTelvaSession session(nullptr, nullptr);
        session.ResetRuntimeState();
        EXPECT_EQ(session.GetLogPageBufferCount(), 3u);
        EXPECT_EQ(CountingAllocator::allocations, 4) << "none after the failure";
    }
    EXPECT_EQ(CountingAllocator::frees, 3);
}

TEST(SessionLock, TheLockIsOwnedEvenWhileTheSessionCloses) {
    CTelvaSession session(nullptr, nullptr);
    session.Lock();
    // Set while the lock is held and before the second thread starts, so that thread finds the
    // session already closing when it calls Lock.
    session.m_bExit = 1;
    std::atomic<bool> entered{false};
    std::thread other([&] {
        session.Lock();
        entered = true;
        session.Unlock();
    });
    // Gives the other thread time to reach Lock and block there. If Lock let callers through once
    // m_bExit is set, entered would turn true during this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load()) << "a closing session still excludes";
    session.Unlock();
    // Waits up to 500 times 10 ms, about five seconds, and stops as soon as the thread has got in.
    // The join that follows is needed in any case, since the thread holds references to session
    // and entered, which are locals of this test.
    for (int i = 0; i < 500 && !entered.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(SessionRecords, CopiesCarryTheFieldsButNotTheQueueLinkOrTheContext) {
    CActionContext context;
    context.AryDestination.Add(L"/Public/a");
    context.AryOldView.Add(L"old.file");
    context.pSrcPathInfo = 1;
    context.pDestCachePathInfo = 4;
    context.BackupFlags = 0x800400ull;
    context.SyncType = 2;
    CActionContext contextCopy;
    // A leftover entry in the target tells replacing from appending: the source's AryView is
    // empty, so the copy's must come out empty and not keep this one.
    contextCopy.AryView.Add(L"stale");
    contextCopy.CopyFrom(&context);
    EXPECT_EQ(contextCopy.AryDestination.GetSize(), 1);
    EXPECT_EQ(contextCopy.AryDestination[0], L"/Public/a");
    EXPECT_EQ(contextCopy.AryView.GetSize(), 0) << "the arrays are replaced";
    EXPECT_EQ(contextCopy.AryOldView[0], L"old.file");
    EXPECT_EQ(contextCopy.pDestCachePathInfo, 4);
    EXPECT_EQ(contextCopy.BackupFlags, 0x800400ull);
    EXPECT_EQ(contextCopy.SyncType, 2);
    contextCopy.CopyFrom(nullptr);
    EXPECT_EQ(contextCopy.SyncType, 2) << "no source changes nothing";

    CScanPathContext scan;
    scan.IsDir = 1;
    scan.BuildCacheFlag = 0x1000000;
    // The path sits in a record nested inside the scan context, so this checks that CopyFrom
    // carries the inner record's text along with the plain fields.
    SetSyncPathText(scan.DestCachePathInfo.szPath, L"C:\\info\\.destcache\\d");
    CScanPathContext scanCopy;
    scanCopy.CopyFrom(&scan);
    EXPECT_EQ(scanCopy.IsDir, 1);
    EXPECT_EQ(scanCopy.BuildCacheFlag, 0x1000000);
    EXPECT_STREQ(scanCopy.DestCachePathInfo.szPath, L"C:\\info\\.destcache\\d");

    CFileAction action;
    action.Action = FILE_ACTION_RENAMED_NEW_NAME;
    action.FileName = L"new";
    action.OldFileName = L"old";
    action.IsDir = 1;
    action.FileSize = 7;
    CFileAction next;
    // Both pointers are set on the source so that the null checks on the copy mean something. If
    // pNext were copied, a walk starting at the copy would run on into the entries queued behind
    // the original.
    action.pNext = &next;
    action.pContext = &context;
    CFileAction actionCopy;
    actionCopy.CopyFrom(&action);
    EXPECT_EQ(actionCopy.Action, static_cast<DWORD>(FILE_ACTION_RENAMED_NEW_NAME));
    EXPECT_EQ(actionCopy.OldFileName, L"old");
    EXPECT_EQ(actionCopy.IsDir, 1);
    EXPECT_EQ(actionCopy.FileSize, 7);
    EXPECT_EQ(actionCopy.pNext, nullptr);
    EXPECT_EQ(actionCopy.pContext, nullptr);
}

// ---- opening a pair

TEST_F(SessionTest, ARecordThatFailsTheChecksIsRefusedWithItsPaths) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. Each one spoils a
        // single field, so a refusal can be put down to that field alone.
        void (*change)(FolderPairInfo&);
    };
    const Case cases[] = {
        {"key 0", [](FolderPairInfo& p) { p.unSessionID = 0; }},
        {"another connection", [](FolderPairInfo& p) { p.unConnectionID = 2; }},
        {"no local folder", [](FolderPairInfo& p) { p.strMonitoredPath.Empty(); }},
        {"no information folder", [](FolderPairInfo& p) { p.strSyncInfoPath.Empty(); }},
    };
    // The fixture's record is changed in place, so an untouched copy is kept and put back at the
    // start of each round. Without it the faults would pile up and the later cases would prove
    // nothing.
    const FolderPairInfo good = m_pair;
    for (const Case& c : cases) {
        // The count of 1 below is meant per case. Lines of an earlier round with the same paths
        // would otherwise be counted again: key 0 and the foreign connection give the same text.
        win32test::ClearDebugOutput();
        m_pair = good;
        c.change(m_pair);
        Open(false);
        CString expected;
        // Built after the change, from the changed record, so the case without a local folder
        // expects empty brackets after strMonitoredPath.
        expected.Format(
            L"CTelvaSession::Open failed Invalid parameters (strMonitoredPath=%s)(strShareFolder=%s)!",
            m_pair.strMonitoredPath, m_pair.strShareFolderPath);
        EXPECT_EQ(LogLinesWith(expected.GetString()), 1u) << c.what;
    }
}

// Opens the key, or creates it if it is absent, so callers can use it for reading and writing
// alike. The caller owns the handle and has to close it.
HKEY PairKey(const CString& path) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

bool HasValue(const CString& path, LPCWSTR name) {
    HKEY key = PairKey(path);
    // With no type, data or size buffer the query only tells whether the value exists. As PairKey
    // creates an absent key, a missing key and a missing value both come out as false.
    const bool has = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return has;
}

void WriteOldSelectiveSyncValues(const CString& path) {
    HKEY key = PairKey(path);
    // A REG_MULTI_SZ ends with an empty string, that is, two nulls in a row. The literal writes
    // one null after b and the compiler adds the other, giving five characters: a, null, b, null,
    // null. sizeof covers them all, in bytes.
    const wchar_t folders[] = L"a\0b\0";
    RegSetValueExW(key, L"NotSyncFolders", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(folders),
                   sizeof(folders));
    const wchar_t files[] = L"*.tmp";
    RegSetValueExW(key, L"NotSyncFiles", 0, REG_SZ, reinterpret_cast<const BYTE*>(files), sizeof(files));
    RegCloseKey(key);
}

TEST_F(SessionTest, AnOldSelectiveSyncListMovesIntoItsTableAndTheOldValuesGo) {
    WriteOldSelectiveSyncValues(m_pair.strRegPath);
    // The same list is given in the record and in the registry. The open turns a into /a, stores
    // it as a row and only then may drop the registry values, since from then on the table is the
    // one place that holds the list.
    m_pair.NotSyncFolders = {L"a", L"b"};
    CTelvaSession& session = Open();
    EXPECT_EQ(session.m_SelectiveSyncFolders, (std::vector<CString>{L"/a", L"/b"}));
    ASSERT_TRUE(session.m_SelectiveSyncDB.bInUse);
    std::vector<SelectiveSyncFolderRecord> rows;
    ASSERT_TRUE(session.m_pSelectiveSyncTable->GetDataInfo(rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Path, L"/a");
    EXPECT_EQ(rows[1].Path, L"/b");
    EXPECT_EQ(rows[0].Valid, 1);
    EXPECT_FALSE(HasValue(m_pair.strRegPath, L"NotSyncFolders"));
    EXPECT_FALSE(HasValue(m_pair.strRegPath, L"NotSyncFiles"));

    // The next open of the pair reads the list from its table.
    m_pair.NotSyncFolders.clear();
    EXPECT_EQ(Open().m_SelectiveSyncFolders, (std::vector<CString>{L"/a", L"/b"}));
}

TEST_F(SessionTest, WithoutItsTableTheOldSelectiveSyncListStaysInMemoryAndInTheRegistry) {
    WriteOldSelectiveSyncValues(m_pair.strRegPath);
    // One name has its leading slash and one has not; both must come out with exactly one, so a
    // becomes /a while /b stays as it is.
    m_pair.NotSyncFolders = {L"a", L"/b"};
    // The failure is tied to the database's path and has to be set before the open that meets it.
    // With no table to hold the list, deleting the registry values would lose it at the next
    // start, hence the two checks that they remain.
    m_engine.SetFailure(std::wstring(W("info\\SelectiveSync.db").GetString()), ERROR_ACCESS_DENIED);
    CTelvaSession& session = Open();
    EXPECT_FALSE(session.m_SelectiveSyncDB.bInUse);
    EXPECT_EQ(session.m_SelectiveSyncFolders, (std::vector<CString>{L"/a", L"/b"}));
    EXPECT_TRUE(HasValue(m_pair.strRegPath, L"NotSyncFolders"));
    EXPECT_TRUE(HasValue(m_pair.strRegPath, L"NotSyncFiles"));
}

// The comparison is exact, case included: /Home/.Telva differs in one letter and counts as an
// ordinary share folder.
TEST_F(SessionTest, OnlyTheExactHomeFolderPathIsTheHomeFolder) {
    m_pair.strShareFolderPath = L"/home/.Telva";
    EXPECT_EQ(Open().IsHomeFolder(), TRUE);
    m_pair.strShareFolderPath = L"/Home/.Telva";
    EXPECT_EQ(Open().IsHomeFolder(), FALSE);
}

// The first path element is the share root and the rest is joined with the subfolder, without a
// leading slash: /Public/Team with /Sub gives /Public and Team/Sub. With /Public alone nothing is
// left of the share path, so the result is Sub, or empty when there is no subfolder either.
TEST_F(SessionTest, TheShareFolderSplitsIntoItsRootAndTheRelativePath) {
    m_pair.strShareFolderPath = L"/Public/Team";
    m_pair.strShareSubFolderPath = L"/Sub";
    CTelvaSession& session = Open();
    EXPECT_EQ(session.m_strShareRoot, L"/Public");
    EXPECT_EQ(session.GetShareRelPath(), L"Team/Sub");
    m_pair.strShareFolderPath = L"/Public";
    m_pair.strShareSubFolderPath.Empty();
    EXPECT_EQ(Open().GetShareRelPath(), L"") << "the pair is its share root";
    m_pair.strShareSubFolderPath = L"/Sub";
    EXPECT_EQ(Open().GetShareRelPath(), L"Sub");
}

// For the home folder, /home becomes /homes plus the user's own folder. A domain user, written
// DOM\ann or DOM+ann, becomes Domain=DOM/ann, and in an ordinary share that part goes between
// share and subfolder: /Public/Domain=DOM/ann/Sub/. A plain user adds nothing there. The volume
// prefix is the log prefix with /share in front, and both end in a slash.
TEST_F(SessionTest, TheNasLogPrefixesFollowTheUserAndTheShare) {
    struct Case {
        const wchar_t* user;
        const wchar_t* share;
        const wchar_t* sub;
        const wchar_t* volumePrefix;
        const wchar_t* logPrefix;
    };
    const Case cases[] = {
        {L"ann", L"/home/.Telva", L"", L"/share/homes/ann/.Telva/", L"/homes/ann/.Telva/"},
        {L"DOM\\ann", L"/home/.Telva", L"", L"/share/homes/Domain=DOM/ann/.Telva/",
         L"/homes/Domain=DOM/ann/.Telva/"},
        {L"DOM+ann", L"/home/.Telva", L"", L"/share/homes/Domain=DOM/ann/.Telva/",
         L"/homes/Domain=DOM/ann/.Telva/"},
        {L"ann", L"/Public", L"/Sub", L"/share/Public/Sub/", L"/Public/Sub/"},
        {L"DOM\\ann", L"/Public", L"/Sub", L"/share/Public/Domain=DOM/ann/Sub/",
         L"/Public/Domain=DOM/ann/Sub/"},
        {L"ann", L"/Public", L"", L"/share/Public/", L"/Public/"},
    };
    for (const Case& c : cases) {
        // The prefixes are worked out while the pair opens, so the user name and both paths are
        // set first and the pair is opened anew for each case.
        m_connection.m_strUserName = c.user;
        m_pair.strShareFolderPath = c.share;
        m_pair.strShareSubFolderPath = c.sub;
        CTelvaSession& session = Open();
        EXPECT_EQ(session.m_strNasVolumeLogPrefix, c.volumePrefix) << c.user << " " << c.share;
        EXPECT_EQ(session.m_strNasLogPrefix, c.logPrefix) << c.user << " " << c.share;
    }
}

TEST_F(SessionTest, OpeningBuildsTheTreeRootsAndClearsTheStartMarkers) {
    // Plays the remains of an earlier run. Parents come before their children in the list because
    // mkdir makes one level at a time.
    for (const char* folder : {"info", "info/.view", "info/.view/.telva", "info/.view/.telva/.synchronizing",
                               "info/.view/.telva/.error", "info/.view/.telva/.errorignore"})
        ::mkdir(P(folder).c_str(), 0755);
    CTelvaSession& session = Open();
    for (const char* root : {"info/.view", "info/.destcache"}) {
        EXPECT_TRUE(Attributes(root) & FILE_ATTRIBUTE_HIDDEN) << root;
        EXPECT_TRUE(Attributes(std::string(root) + "/.telva") & FILE_ATTRIBUTE_DIRECTORY) << root;
    }
    EXPECT_FALSE(Exists("info/.view/.telva/.synchronizing"));
    EXPECT_FALSE(Exists("info/.view/.telva/.error"));
    EXPECT_TRUE(Exists("info/.view/.telva/.errorignore")) << "only the connect step clears ignored failures";
    const DWORD client = Attributes("local/.telvaclient");
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without this check the two bit tests below
    // would also pass for a folder that does not exist.
    ASSERT_NE(client, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(client & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(client & FILE_ATTRIBUTE_SYSTEM);
    // Tree roots are kept with a trailing separator, while the path of the error marker is kept
    // without one. Code that appends a name to either has to respect the difference.
    EXPECT_EQ(session.m_strViewRootPath, W("info\\.view\\"));
    EXPECT_EQ(session.m_strErrorMarkerPath, W("info\\.view\\.telva\\.error"));
    EXPECT_EQ(session.m_strDestCacheBasePath, W("info\\.destcache\\"));
    EXPECT_EQ(session.GetLocalSyncPath(), W("local\\"));
    EXPECT_EQ(session.m_SpecialCharFileDB.bInUse, TRUE);
    EXPECT_EQ(session.m_PostProcessFileDB.bInUse, TRUE);
    EXPECT_EQ(session.m_ConvertFileDB.bInUse, TRUE);
    EXPECT_TRUE(Exists("info/SpecialCharFile.db"));
}

using telvatest::InstallCloudLibrary;

TEST_F(SessionTest, InSpaceSavingModeTheErrorRecordsStay) {
    // The library has to be installed and bound before the open, because whether a pair counts as
    // space-saving depends on it as well as on nUseSpaceSaving.
    InstallCloudLibrary(ProgramFolder(), "complete");
    ASSERT_NE(VBindCloudFileLibrary(), nullptr);
    for (const char* folder : {"info", "info/.view", "info/.view/.telva", "info/.view/.telva/.synchronizing",
                               "info/.view/.telva/.error"})
        ::mkdir(P(folder).c_str(), 0755);
    m_pair.nUseSpaceSaving = 1;
    CTelvaSession& session = Open();
    EXPECT_TRUE(session.IsSpaceSaving());
    EXPECT_TRUE(session.m_bKeepErrorMarker);
    EXPECT_TRUE(Exists("info/.view/.telva/.error"));
    EXPECT_FALSE(Exists("info/.view/.telva/.synchronizing"));
    // The first session goes before the library is swapped, and the binder is then called again so
    // that it takes notice of the new one. The record still asks for space saving, so the second
    // open shows that the wish alone is not enough.
    m_session.reset();
    InstallCloudLibrary(ProgramFolder(), "unsupported");
    VBindCloudFileLibrary();

    // Without the library the pair is no space-saving pair, and the records go.
    ::mkdir(P("info/.view/.telva/.error").c_str(), 0755);
    CTelvaSession& plain = Open();
    EXPECT_FALSE(plain.IsSpaceSaving());
    EXPECT_FALSE(Exists("info/.view/.telva/.error"));
}

// Disabled pairs skip the view tree, the client folder and the special-character database, yet the
// selective-sync list is loaded. Code that runs for a disabled pair must not count on the other
// parts being there.
TEST_F(SessionTest, ADisabledPairOpensWithoutItsTrees) {
    m_pair.nEnable = 0;
    CTelvaSession& session = Open();
    EXPECT_FALSE(Exists("info/.view"));
    EXPECT_FALSE(Exists("local/.telvaclient"));
    EXPECT_FALSE(session.m_SpecialCharFileDB.bInUse);
    EXPECT_TRUE(session.m_SelectiveSyncDB.bInUse) << "the selective-sync list is read for every pair";
}

// The separator is taken from the path as it was given: one written with slashes gets a slash
// appended as its root's last character, so the root text does not mix the two kinds at its end.
TEST_F(SessionTest, ALocalPathWrittenWithSlashesKeepsTheSlash) {
    CString local = m_pair.strMonitoredPath;
    local.Replace(L'\\', L'/');
    m_pair.strMonitoredPath = local;
    CTelvaSession& session = Open();
    EXPECT_EQ(session.m_MonitoredPathInfo.wPathSymbol, L'/');
    EXPECT_EQ(session.m_strLocalRootPath, local + L"/");
}

TEST_F(SessionTest, TheLocalRootIsReportedMissing) {
    m_pair.nEnable = 0;
    // The first path lacks only its last folder, the second its parent as well; both have to be
    // reported as missing.
    for (const char* gone : {"gone", "gone\\deeper"}) {
        m_pair.strMonitoredPath = W(gone);
        EXPECT_EQ(Open().m_bLocalRootMissing, TRUE) << gone;
    }
    m_pair.strMonitoredPath = W("local");
    EXPECT_EQ(Open().m_bLocalRootMissing, FALSE);
}

TEST_F(SessionTest, ClosingReleasesTheKeptDatabasesAndTheWaitEvent) {
    CTelvaSession& session = Open();
    ASSERT_NE(session.m_hWaitProcessUIEvent, nullptr);
    BOOL result = 0;
    // Close reports through its last argument and leaves the object itself alive. The handles are
    // nulled and the databases marked unused, which is what lets the same object be opened again
    // at the end.
    session.Close(FALSE, FALSE, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(session.m_hWaitProcessUIEvent, nullptr);
    for (const SessionDatabase* database : {&session.m_SelectiveSyncDB, &session.m_SpecialCharFileDB,
                                            &session.m_PostProcessFileDB, &session.m_ConvertFileDB})
        EXPECT_FALSE(database->bInUse);
    EXPECT_EQ(session.m_ViewPathInfo.hConnection, nullptr);
    EXPECT_EQ(session.m_DestCachePathInfo.hConnection, nullptr);
    EXPECT_TRUE(Exists("info/.view/.telva")) << "the trees stay on disk";
    EXPECT_TRUE(session.Open(m_pair)) << "a closed session opens again";
}

TEST_F(SessionTest, TheStopTestLetsAPairWorkOnlyWhenEverythingHolds) {
    CTelvaSession& session = Open();
    // CheckStopAction answers 0 when the pair may work and 1 when it must stop. The flags that
    // count are set by hand here, so the first answer is a known 0 from which the later changes
    // start.
    session.m_bIsValidSession = 1;
    m_connection.SetReady(true);
    EXPECT_EQ(session.CheckStopAction(0), 0);
    const struct {
        const char* what;
        void (*change)(CTelvaSession&);
        bool works;
        bool latchedWithoutLatchFlag; // only the first group latches when asked not to
    } cases[] = {
        {"paused", [](CTelvaSession& s) { s.m_bSyncStatus = 0; }, false, true},
        {"no privilege", [](CTelvaSession& s) { s.m_nPrivilege = 0; }, false, false},
        {"locked", [](CTelvaSession& s) { s.m_bIsLocked = 1; }, false, false},
        {"another volume", [](CTelvaSession& s) { s.m_strVolumePath = L"/share/CACHEDEV2_DATA"; }, false,
         false},
        {"disk below its limit", [](CTelvaSession& s) { s.m_dwSessionErrorCode = 5; }, true, false},
    };
    for (const auto& c : cases) {
        // A new session per case, never opened, with its flags set by hand to a state that may
        // work. Only the one change made next can then turn the answer, and no latch is left over
        // from the case before.
        CTelvaSession fresh(&m_connection, &m_window);
        fresh.m_bIsSyncingPath = fresh.m_bIsValidSession = fresh.m_bSyncStatus = 1;
        fresh.m_nPrivilege = 2;
        c.change(fresh);
        // The argument 1 asks for an answer without latching. Being paused sets m_bActionStopped
        // all the same, the other stops leave it clear, and the disk limit does not stop the pair
        // at all.
        EXPECT_EQ(fresh.CheckStopAction(1), c.works ? 0 : 1) << c.what;
        EXPECT_EQ(fresh.m_bActionStopped != 0, c.latchedWithoutLatchFlag) << c.what;
    }
    // With the argument 0 a stop is latched in m_bActionStopped. The latch is not final: the next
    // test that finds everything in order clears it again.
    m_connection.SetReady(false);
    EXPECT_EQ(session.CheckStopAction(0), 1) << "a connection that is not ready";
    EXPECT_EQ(session.m_bActionStopped, 1);
    m_connection.SetReady(true);
    EXPECT_EQ(session.CheckStopAction(0), 0);
    EXPECT_EQ(session.m_bActionStopped, 0) << "working again";
}

// ---- moving a disabled pair

TEST_F(SessionTest, TheLocalFolderOfAnEnabledPairCannotMove) {
    ::mkdir(P("other").c_str(), 0755);
    CTelvaSession& session = Open();
    // The target exists and is free, so the refusal can only come from the pair being enabled.
    EXPECT_FALSE(session.SetLocalFolderPath(W("other")));
    EXPECT_EQ(session.GetLocalSyncPath(), W("local\\"));
}

TEST_F(SessionTest, ADisabledPairMovesOnlyToAFolderNoOtherPairUses) {
    for (const char* folder : {"other", "info", "info/inner", "pair2", "pair2/deep", "wrap"})
        ::mkdir(P(folder).c_str(), 0755);
    // A path that exists but is no folder, to show that mere existence is not enough for a move.
    telvatest::WriteFileBytes(P("file"), "x");
    m_pair.nEnable = 0;
    CTelvaSession& session = Open();
    telvatest::FakeSession otherPair;
    m_window.m_pairFolders.push_back({&otherPair, W("pair2"), W("info2")});
    m_window.m_pairFolders.push_back({&session, W("local"), W("info")});
    // Overlap is refused in both directions: pair2\deep lies inside the other pair's folder, and
    // the empty name gives the test's root folder, which contains it. Either would leave two pairs
    // working on the same files.
    const struct {
        const char* what;
        CString path;
    } refused[] = {
        {"missing", W("missing")},
        {"a file", W("file")},
        {"a drive root", L"Z:\\"},
        {"inside the information folder", W("info\\inner")},
        {"another pair's folder", W("pair2")},
        {"inside another pair's folder", W("pair2\\deep")},
        {"around another pair's folder", W("")},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(session.SetLocalFolderPath(r.path)) << r.what;
        EXPECT_EQ(session.GetLocalSyncPath(), W("local\\")) << r.what;
    }
    ::mkdir(P("info/.view").c_str(), 0755);
    // The path is given with a trailing backslash. The stored record drops it, while
    // GetLocalSyncPath returns the folder with it, so both forms are checked.
    EXPECT_TRUE(session.SetLocalFolderPath(W("other\\")));
    EXPECT_EQ(CString(session.m_MonitoredPathInfo.szPath), W("other"));
    EXPECT_EQ(CString(session.m_MonitoredPathInfo.szConnectPath), W("other"));
    EXPECT_EQ(session.GetLocalSyncPath(), W("other\\"));
    EXPECT_FALSE(Exists("info/.view")) << "the view tree of the old folder goes";
}

// ---- which tree a path lies in

TEST_F(SessionTest, ThePathRootNamesTheTreeOfAPath) {
    CTelvaSession& session = Open();
    // The NAS cases below need a destination root, which this gives the session as /Public.
    GiveNasFolder(session);
    // The deepest matching tree wins: .errorignore\x also lies under .view but is answered with
    // its own root. Matching ends at a separator, so .errorignore is not taken for .error,
    // .destcachetmp not for .destcache, and local2 not for local. Case is ignored for INFO\.VIEW,
    // and a root written without its separator still finds itself.
    const struct {
        CString path;
        CString root;
        int kind;
    } cases[] = {
        {L"/Public/dir/a.txt", L"/Public/", TELVA_PATH_ROOT_NAS},
        {L"/Public", L"/Public/", TELVA_PATH_ROOT_NAS},
        {W("info\\.destcache\\d"), W("info\\.destcache\\"), TELVA_PATH_ROOT_CACHE},
        {W("info\\.destcachetmp"), W("info\\.destcachetmp\\"), TELVA_PATH_ROOT_CACHE},
        {W("info\\.view\\.telva\\.errorignore\\x"), W("info\\.view\\.telva\\.errorignore\\"),
         TELVA_PATH_ROOT_VIEW},
        {W("info\\.view\\.telva\\.error\\x"), W("info\\.view\\.telva\\.error\\"), TELVA_PATH_ROOT_VIEW},
        {W("info\\.view\\.telva\\.archive"), W("info\\.view\\.telva\\.archive\\"), TELVA_PATH_ROOT_VIEW},
        {W("info\\.view\\.telva\\.synchronizing\\x"), W("info\\.view\\.telva\\.synchronizing\\"),
         TELVA_PATH_ROOT_VIEW},
        {W("info\\.view\\.telva\\.resume\\x"), W("info\\.view\\.telva\\.resume\\"), TELVA_PATH_ROOT_VIEW},
        {W("INFO\\.VIEW\\d.file"), W("info\\.view\\"), TELVA_PATH_ROOT_VIEW},
        {W("local\\d\\e"), W("local\\"), TELVA_PATH_ROOT_LOCAL},
        {W("local"), W("local\\"), TELVA_PATH_ROOT_LOCAL},
        {W("local2\\x"), L"", TELVA_PATH_ROOT_NONE},
        {L"/Other/x", L"", TELVA_PATH_ROOT_NONE},
    };
    for (const auto& c : cases) {
        // Starts at a value that is none of the expected kinds, so a lookup that finds nothing
        // must still be seen to write TELVA_PATH_ROOT_NONE.
        int kind = 99;
        EXPECT_EQ(session.GetPathRoot(c.path, &kind), c.root) << c.path.GetString();
        EXPECT_EQ(kind, c.kind) << c.path.GetString();
    }
    session.m_bUseDestCache = 0;
    int kind = 99;
    EXPECT_EQ(session.GetPathRoot(W("info\\.destcache\\d"), &kind), L"") << "caches only while they are used";
    EXPECT_EQ(kind, TELVA_PATH_ROOT_NONE);
}

TEST_F(SessionTest, ATreeRootWrittenWithoutItsSeparatorIsFoundOnlyAsARoot) {
    CTelvaSession& session = Open();
    GiveNasFolder(session);
    // Drops what the open has logged, because the lines are counted below.
    win32test::ClearDebugOutput();
    const struct {
        CString root;
        SyncPathInfo* record;
    } trees[] = {
        {L"/Public", &session.m_DestPathInfo},
        {W("info\\.destcache"), &session.m_DestCachePathInfo},
        {W("info\\.destcachetmp"), &session.m_TmpDestCachePathInfo},
        {W("info\\.view"), &session.m_ViewPathInfo},
        {W("local"), &session.m_MonitoredPathInfo},
    };
    for (const auto& t : trees) {
        // Three lookups per tree: GetPathInfo misses the bare root and logs one line,
        // GetRootPathInfo finds it, and GetPathInfo finds a path below it. Five trees therefore
        // leave five GetPathInfo lines, which also shows that GetRootPathInfo adds none of them
        // when it succeeds.
        EXPECT_EQ(session.GetPathInfo(t.root), nullptr) << t.root.GetString();
        EXPECT_EQ(session.GetRootPathInfo(t.root), t.record) << t.root.GetString();
        EXPECT_EQ(session.GetPathInfo(t.root + (t.record == &session.m_DestPathInfo ? L"/x" : L"\\x")),
                  t.record);
    }
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::GetPathInfo("), 5u);
    EXPECT_EQ(session.GetRootPathInfo(W("local2\\x")), nullptr) << "a neighbour of the local folder";
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::GetRootPathInfo("), 1u);
}

// ---- LAN engines

LanAnnouncement Peer(const wchar_t* uid, INT32 epoch, BOOL busy = FALSE, int kind = 1) {
    LanAnnouncement peer;
    peer.nKind = kind;
    peer.strLocalUserUID = uid;
    peer.strAddress = L"192.168.1.5";
    peer.wPort = 8443;
    peer.tLanSyncEpoch = epoch;
    peer.bBusy = busy;
    return peer;
}

std::vector<CString> PeersOf(const CTelvaSession& session, size_t list) {
    std::vector<CString> peers;
    for (const LanEngineEntry& entry : session.GetLanEngineTable().at(list).entries)
        peers.push_back(entry.strLocalUserUID);
    return peers;
}

TEST_F(SessionTest, LanEnginesAreKeptPerShareFolderInOrderOfPreference) {
    CTelvaSession& session = Open();
    // Stored in capitals while the announcements say abc, so the match has to ignore case. The
    // second text, other, is not this session's folder and must not get a list.
    session.m_strSyncingFolderHash = L"ABC";
    LanAnnouncement busy = Peer(L"p1", 1, TRUE);
    busy.texts = {L"abc", L"other"};
    session.UpdateLanEngines(busy);
    ASSERT_EQ(session.GetLanEngineTable().size(), 1u) << "only the session's own share folder";
    // Traced: busy p1 is there first, p2 goes before it, p3 behind p2, giving p2, p3, p1. Renewing
    // p2 takes it out and puts it behind its equal p3, giving p3, p2, p1.
    session.UpdateUDPInfo(Peer(L"p2", 1), L"abc");
    session.UpdateUDPInfo(Peer(L"p3", 1), L"abc");
    session.UpdateUDPInfo(Peer(L"p2", 1), L"abc");
    EXPECT_EQ(PeersOf(session, 0), (std::vector<CString>{L"p3", L"p2", L"p1"}))
        << "a renewed peer goes behind its equals, a busy one behind all free ones";
    session.UpdateUDPInfo(Peer(L"p3", 1, FALSE, 3), L"abc");
    EXPECT_EQ(PeersOf(session, 0), (std::vector<CString>{L"p2", L"p1"}));

    session.RemoveVHttpServerNodeList(L"abc", L"p2");
    EXPECT_EQ(PeersOf(session, 0), (std::vector<CString>{L"p1"}));
    session.RemoveLANSyncEngine(1);
    EXPECT_EQ(session.GetLanEngineTable().size(), 1u) << "an index equal to the count changes nothing";
    session.RemoveLANSyncEngine(0);
    EXPECT_TRUE(session.GetLanEngineTable().empty());
}

TEST_F(SessionTest, LanEnginesExpireAfterTwentyMinutesAndAtTheShareLimit) {
    CTelvaSession& session = Open();
    SetTelvaDebugMask(0x0023);
    // The limit counts share folders, not peers: k1 takes the one place and k2 is turned away, yet
    // p2 can still join k1 afterwards.
    m_connection.m_nLanEngineShareLimit = 1;
    session.UpdateUDPInfo(Peer(L"p1", 1), L"k1");
    session.UpdateUDPInfo(Peer(L"p1", 1), L"k2");
    EXPECT_EQ(session.GetLanEngineTable().size(), 1u) << "no new share folder at the limit";
    EXPECT_EQ(LogLinesWith(L"CTelvaSession::UpdateUDPInfo Add Engine("), 1u) << "and nothing logged for it";
    session.UpdateUDPInfo(Peer(L"p2", 1), L"k1");
    const INT32 now = static_cast<INT32>(TelvaUtils::GetCurrentUnixTime());
    // Ages of 1195 and 1205 seconds, five to either side of the 1200 limit, because the clock
    // keeps running between these lines and the expiry.
    session.m_LanEngineTable[0].entries[0].tLastSeen = now - 1200 + 5;
    session.m_LanEngineTable[0].entries[1].tLastSeen = now - 1205;
    session.ExpireLanEngines();
    EXPECT_EQ(PeersOf(session, 0), (std::vector<CString>{L"p1"}));
    session.m_LanEngineTable[0].entries[0].tLastSeen = now + 600;
    session.ExpireLanEngines();
    EXPECT_TRUE(PeersOf(session, 0).empty()) << "an entry from the future goes too";
    EXPECT_EQ(session.GetLanEngineTable().size(), 1u) << "the list stays";
}

TEST_F(SessionTest, LanEnginesOfAWholeListTheirOrderAndTheirAgeToTheSecond) {
    CTelvaSession& session = Open();
    // A home-folder session matches announcements against its team folder list. Of the three texts
    // T1 and t2 belong and the third is dropped, so T1 becomes list 0 and t2 list 1, the indexes
    // used below.
    session.m_bHomeFolder = 1;
    session.m_TeamFolderList = {L"t1", L"t2", L"t3"};
    LanAnnouncement list = Peer(L"p1", 1);
    list.texts = {L"T1", L"t2", L"not-ours"};
    session.UpdateLanEngines(list);
    ASSERT_EQ(session.GetLanEngineTable().size(), 2u) << "a team folder's UID in any case belongs";
    session.UpdateUDPInfo(Peer(L"p2", 1), L"T1");
    // The new peer p2 stands behind its equal p1, so back() is p2. With this priority it has to
    // rank even behind busy p3, which makes three grades: free, busy, unusable.
    session.m_LanEngineTable[0].entries.back().nPriority = 0xFFFFFFFF; // p2 may no longer serve
    session.UpdateUDPInfo(Peer(L"p3", 1, TRUE), L"T1");
    EXPECT_EQ(PeersOf(session, 0), (std::vector<CString>{L"p1", L"p3", L"p2"}))
        << "a busy peer before one marked unusable";

    // A new epoch names only t2 now: p1 leaves T1 and is renewed in t2.
    list = Peer(L"p1", 2);
    list.texts = {L"t2"};
    session.UpdateLanEngines(list);
    EXPECT_EQ(PeersOf(session, 0), (std::vector<CString>{L"p3", L"p2"}));
    ASSERT_EQ(session.GetLanEngineTable()[1].entries.size(), 1u);
    EXPECT_EQ(session.GetLanEngineTable()[1].entries[0].tLanSyncEpoch, 2);
    // Withdraws the last peer of t2. The empty list keeps its place, so the indexes of the lists
    // do not shift.
    session.UpdateUDPInfo(Peer(L"p1", 2, FALSE, 3), L"t2");
    ASSERT_EQ(session.GetLanEngineTable().size(), 2u) << "an emptied list stays in the table";
    EXPECT_TRUE(session.GetLanEngineTable()[1].entries.empty());

    // Ages against a clock that stands still: 1200 s stays, 1201 s and the future go.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // With the clock fixed, the limit can be tested to the second: an age of 1200 stays and 1201
    // goes, with no margin needed.
    win32test::FixSystemTime(now);
    const INT32 seconds = static_cast<INT32>(TelvaUtils::GetCurrentUnixTime());
    // A reference to the vector itself, so it stays good when p4 is added to it below. It would
    // not outlive a new share folder that made the table grow, and none is added here.
    auto& entries = session.m_LanEngineTable[0].entries;
    ASSERT_EQ(entries.size(), 2u);
    entries[0].tLastSeen = seconds - 1200;
    entries[1].tLastSeen = seconds - 1201;
    session.UpdateUDPInfo(Peer(L"p4", 1), L"T1");
    ASSERT_EQ(entries.front().strLocalUserUID, L"p4") << "a free peer before the busy one";
    // One second ahead of the fixed clock is enough to be dropped, though p4 is the newest entry.
    // Of the three only p3, exactly 1200 seconds old, remains.
    entries.front().tLastSeen = seconds + 1;
    session.ExpireLanEngines();
    // Lets the clock go before the last check, so that later tests do not run on the fixed time.
    win32test::SetSystemTimeOffset(0);
    EXPECT_EQ(PeersOf(session, 0), (std::vector<CString>{L"p3"}));
}

} // namespace
