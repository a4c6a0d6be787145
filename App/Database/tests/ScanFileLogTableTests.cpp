// The queue of scan requests: a row per request with the session's path records named by
// slot, read back in insertion order with each record completed from the session's and the
// path carried into its tree.
#include "DatabaseFixture.h"

#include "TelvaScanFileLogTable.h"

#include "FakeSession.h"

#include <cstring>
#include <memory>

namespace {

using dbtest::Connection;
using telvatest::FakeSession;

// These numbers are what the table stores for a path record, so a row has meaning only together
// with a session that has the same slots filled.
constexpr SyncPathSlot kLocal = 1;
constexpr SyncPathSlot kNas = 2;
constexpr SyncPathSlot kView = 3;
constexpr SyncPathSlot kSrcCache = 4;
constexpr SyncPathSlot kDestCache = 5;

struct ScanRequest {
    // The action points at the context beside it. A copied request would still point into the one
    // it was copied from, so the tests keep requests behind a unique_ptr and do not copy them.
    ScanRequest() { action.pContext = &context; }
    CFileAction action;
    CScanPathContext context;
};

class ScanFileLogTableTest : public dbtest::TableTest<CTelvaScanFileLogTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("ScanFileLog.db", 4);
        m_session.SetRecord(kLocal, L"C:\\pair", L'\\');
        // The NAS record alone gets a handle and numbers of its own, so the first test can tell
        // that they come back from the session; the row stores none of them.
        m_session.SetRecord(kNas, L"/Share", L'/', reinterpret_cast<HANDLE>(2), 4, 5);
        m_session.SetRecord(kView, L"C:\\info\\view", L'\\');
        m_session.SetRecord(kSrcCache, L"C:\\info\\src", L'\\');
        m_session.SetRecord(kDestCache, L"C:\\info\\dest", L'\\');
    }

    // A request for a local path with copies of the session's records; the view and cache
    // records only with `withMirrors`.
    std::unique_ptr<ScanRequest> Request(const CString& path, BOOL isDir, bool withMirrors = true) {
        auto request = std::make_unique<ScanRequest>();
        request->action.FileName = path;
        request->action.IsDir = isDir;
        CScanPathContext& c = request->context;
        // These are copies, not pointers into the session. The insert has to find the session's
        // slot that matches each copy and stores that slot's number.
        c.SrcPathInfo = m_session.Record(kLocal);
        c.DestPathInfo = m_session.Record(kNas);
        if (withMirrors) {
            c.ViewPathInfo = m_session.Record(kView);
            c.SrcCachePathInfo = m_session.Record(kSrcCache);
            c.DestCachePathInfo = m_session.Record(kDestCache);
        }
        return request;
    }
    LONGLONG Insert(const ScanRequest& request) {
        return m_table->InsertDataAtTail(&m_session, &request.action);
    }
    // Reads and removes the head row. The out record's context is filled as well, through the
    // pointer its constructor set; isEmpty may be left out when the result is enough.
    int Take(ScanRequest& out, BOOL* isEmpty = nullptr) {
        BOOL empty = 0;
        return m_table->GetDataAtHead(&m_session, &out.action, isEmpty ? isEmpty : &empty);
    }

    FakeSession m_session;
};

TEST_F(ScanFileLogTableTest, ARequestComesBackWithItsRecordsInEachTree) {
    // Sets the folder of the pair below the share, which shows up in the NAS path and in no other.
    m_session.SetPathString(L"docs");
    auto request = Request(L"C:\\pair\\it's\\f.txt", FALSE);
    CScanPathContext& c = request->context;
    // UpdateView is left out of this list because its column is overwritten further down.
    c.IsInitComplete = c.WaitforScanComplete = c.UseDestCache = c.IgnoreSmartDeleteCheck = TRUE;
    c.CaseSensitive = FALSE;
    c.RefreshViewFlag = 2;
    // Has bits set above the lower 32, so the value would change if any step on its way kept just
    // an int. In decimal it is the last number of the row checked below.
    c.BuildCacheFlag = 0x7000000100000002LL;
    ASSERT_EQ(Insert(*request), 1);
    EXPECT_EQ(
        Stored("SELECT pSrcPathInfo, pDestPathInfo, pViewPathInfo, pSrcCachePathInfo, pDestCachePathInfo, "
               "BuildCacheFlag FROM ScanFileInfo")[0],
        (std::vector<std::string>{"1", "2", "3", "4", "5", "8070450536542896130"}));
    Connection other(PosixPath("ScanFileLog.db"));
    // Gives the flag a value other than 0 or 1 through a second connection before the row is read.
    ASSERT_EQ(other.Exec("UPDATE ScanFileInfo SET UpdateView = 2"), SQLITE_OK);

    auto out = std::make_unique<ScanRequest>();
    BOOL isEmpty = 1;
    EXPECT_EQ(Take(*out, &isEmpty), 1);
    EXPECT_EQ(isEmpty, 0);
    const CScanPathContext& r = out->context;
    EXPECT_EQ(out->action.FileName, L"C:\\pair\\it's\\f.txt");
    EXPECT_EQ(out->action.IsDir, 0);
    EXPECT_EQ(r.IsInitComplete, 1);
    EXPECT_EQ(r.WaitforScanComplete, 1);
    EXPECT_EQ(r.UpdateView, 0); // a flag stored as 2 reads as 0
    EXPECT_EQ(r.UseDestCache, 1);
    EXPECT_EQ(r.CaseSensitive, 0);
    EXPECT_EQ(r.IgnoreSmartDeleteCheck, 1);
    EXPECT_EQ(r.RefreshViewFlag, 2); // as stored
    EXPECT_EQ(r.BuildCacheFlag, 0x7000000100000002LL);
    // Each record is the session's, with the path in its own tree; on the NAS the pair's
    // folder lies below the share.
    EXPECT_STREQ(r.SrcPathInfo.szPath, L"C:\\pair\\it's\\f.txt");
    EXPECT_STREQ(r.SrcPathInfo.szConnectPath, L"C:\\pair");
    // The path is carried over by taking C:\\pair off the front, turning the separators into
    // slashes and putting the rest, it's/f.txt, behind /Share/docs.
    EXPECT_STREQ(r.DestPathInfo.szPath, L"/Share/docs/it's/f.txt");
    EXPECT_EQ(r.DestPathInfo.hConnection, reinterpret_cast<HANDLE>(2));
    EXPECT_EQ(r.DestPathInfo.nScheme, 5);
    // Just the view path of a file gets .file added; the cache paths below keep the name as it is.
    EXPECT_STREQ(r.ViewPathInfo.szPath, L"C:\\info\\view\\it's\\f.txt.file");
    EXPECT_STREQ(r.SrcCachePathInfo.szPath, L"C:\\info\\src\\it's\\f.txt");
    EXPECT_STREQ(r.DestCachePathInfo.szPath, L"C:\\info\\dest\\it's\\f.txt");
    // Every record was copied under the session lock.
    EXPECT_EQ(m_session.LockCount(), 5);
    // Locks and unlocks must match, or the session would stay locked after a read.
    EXPECT_EQ(m_session.UnlockCount(), 5);
    EXPECT_TRUE(Stored("SELECT * FROM ScanFileInfo").empty());
}

TEST_F(ScanFileLogTableTest, AFilesViewPathEndsInTheSuffixAFoldersKeepsItsSeparator) {
    // The same path with a trailing separator is queued as a file and then as a folder. For the
    // file the separator is dropped before the suffix, giving docs.file and not docs\\.file.
    ASSERT_GT(Insert(*Request(L"C:\\pair\\docs\\", FALSE)), 0);
    ASSERT_GT(Insert(*Request(L"C:\\pair\\docs\\", TRUE)), 0);
    auto file = std::make_unique<ScanRequest>();
    ASSERT_EQ(Take(*file), 1);
    EXPECT_STREQ(file->context.ViewPathInfo.szPath, L"C:\\info\\view\\docs.file");
    EXPECT_STREQ(file->context.SrcCachePathInfo.szPath, L"C:\\info\\src\\docs");
    auto folder = std::make_unique<ScanRequest>();
    ASSERT_EQ(Take(*folder), 2);
    EXPECT_EQ(folder->action.IsDir, 1);
    // Request sets the flag on the action only; the read fills it in the context too.
    EXPECT_EQ(folder->context.IsDir, 1);
    EXPECT_STREQ(folder->context.ViewPathInfo.szPath, L"C:\\info\\view\\docs\\");
    EXPECT_STREQ(folder->context.DestCachePathInfo.szPath, L"C:\\info\\dest\\docs\\");
}

TEST_F(ScanFileLogTableTest, RecordsWithoutAPathAreStoredNullAndComeBackZeroFilled) {
    ASSERT_EQ(Insert(*Request(L"C:\\pair\\a", TRUE, false)), 1);
    EXPECT_EQ(Stored("SELECT pViewPathInfo, pSrcCachePathInfo, pDestCachePathInfo FROM ScanFileInfo")[0],
              (std::vector<std::string>{"<NULL>", "<NULL>", "<NULL>"}));
    auto out = std::make_unique<ScanRequest>();
    // Fills the three records with a byte pattern first, so zeros afterwards must come from the
    // read. A record without a slot is cleared, so nothing of an earlier request remains in a
    // reused context.
    for (SyncPathInfo* info :
         {&out->context.ViewPathInfo, &out->context.SrcCachePathInfo, &out->context.DestCachePathInfo})
        memset(static_cast<void*>(info), 0x5A, sizeof(SyncPathInfo));
    ASSERT_EQ(Take(*out), 1);
    const SyncPathInfo zero{};
    for (const SyncPathInfo* info :
         {&out->context.ViewPathInfo, &out->context.SrcCachePathInfo, &out->context.DestCachePathInfo})
        EXPECT_EQ(memcmp(info, &zero, sizeof(zero)), 0);
    // No pair folder is set in this test, so the path follows the share directly.
    EXPECT_STREQ(out->context.DestPathInfo.szPath, L"/Share/a");
}

TEST_F(ScanFileLogTableTest, RequestsComeBackInOrderAndAnEmptyQueueLeavesTheCallersAction) {
    // The names are not in alphabetical order, so reading by path instead of by id would show.
    for (const wchar_t* path : {L"C:\\pair\\3", L"C:\\pair\\1", L"C:\\pair\\2"})
        ASSERT_GT(Insert(*Request(path, TRUE)), 0);
    std::vector<std::wstring> order;
    for (int i = 0; i < 3; ++i) {
        auto out = std::make_unique<ScanRequest>();
        ASSERT_GT(Take(*out), 0);
        order.emplace_back(out->action.FileName.GetString());
    }
    EXPECT_EQ(order, (std::vector<std::wstring>{L"C:\\pair\\3", L"C:\\pair\\1", L"C:\\pair\\2"}));

    // The marks show that an empty queue returns before it touches the action, its context or the
    // records in it.
    auto untouched = std::make_unique<ScanRequest>();
    untouched->action.FileName = L"kept";
    untouched->context.UpdateView = 7;
    wcscpy(untouched->context.ViewPathInfo.szPath, L"kept too");
    BOOL isEmpty = 0;
    EXPECT_EQ(Take(*untouched, &isEmpty), 0);
    EXPECT_EQ(isEmpty, 1);
    EXPECT_EQ(untouched->action.FileName, L"kept");
    EXPECT_EQ(untouched->context.UpdateView, 7);
    EXPECT_STREQ(untouched->context.ViewPathInfo.szPath, L"kept too");
}

TEST_F(ScanFileLogTableTest, ARowWithoutPathIsRefusedAndRemoved) {
    Connection other(PosixPath("ScanFileLog.db"));
    // The first row has an empty name, the second a slot number the session does not know. Both
    // are written directly, as Insert starts from a session's records.
    ASSERT_EQ(other.Exec("INSERT INTO ScanFileInfo(FileName, IsDir, pSrcPathInfo) VALUES('', 1, 1)"),
              SQLITE_OK);
    ASSERT_EQ(other.Exec("INSERT INTO ScanFileInfo(FileName, IsDir, pSrcPathInfo, pDestPathInfo) "
                         "VALUES('C:\\pair\\b', 1, 1, 77)"),
              SQLITE_OK);
    auto out = std::make_unique<ScanRequest>();
    // The bad row is removed although the read fails with -1, so the next read gets to row 2. If
    // it stayed, it would block the queue for good.
    EXPECT_EQ(Take(*out), -1);
    EXPECT_EQ(LogLines(L"CTelvaScanFileLogTable::GetDataAtHead empty path name(1)"), 1);
    // A slot the session does not have gives no record.
    EXPECT_EQ(Take(*out), 2);
    EXPECT_STREQ(out->context.SrcPathInfo.szPath, L"C:\\pair\\b");
    // The unknown slot 77 leaves the destination empty while the read still succeeds, so a caller
    // has to check the path before using it.
    EXPECT_STREQ(out->context.DestPathInfo.szPath, L"");
    EXPECT_TRUE(Stored("SELECT * FROM ScanFileInfo").empty());
}

TEST_F(ScanFileLogTableTest, RequestsTheSessionCannotReferToAreRefused) {
    // A record of another tree, and a path too long for a record.
    auto foreign = Request(L"C:\\pair\\a", TRUE);
    // The connect path is part of what ties a record to a slot. With /Other no slot matches, and
    // the whole request is refused rather than stored with a gap.
    wcscpy(foreign->context.DestPathInfo.szConnectPath, L"/Other");
    EXPECT_EQ(Insert(*foreign), -1);
    EXPECT_EQ(LogLines(L"CTelvaScanFileLogTable::GetDBString Fail to get DestPathInfo"), 1);
    const CString longPath = L"C:\\pair\\" + CString(std::wstring(SYNC_PATH_INFO_PATH_CHARS, L'n').c_str());
    EXPECT_EQ(Insert(*Request(longPath, FALSE)), -1);
    // A path one character shorter than the record's array still fits with its terminator. It gets
    // id 1, so the refused requests before it left no row behind.
    EXPECT_EQ(Insert(*Request(longPath.Left(SYNC_PATH_INFO_PATH_CHARS - 1), FALSE)), 1);
    ScanRequest bare;
    // Takes away the context that the constructor had attached, since the records to store are in
    // it.
    bare.action.pContext = nullptr;
    EXPECT_EQ(m_table->InsertDataAtTail(&m_session, &bare.action), -1);
    // The temporary request lives until the end of the whole statement, so the pointer to its
    // action holds during the call.
    EXPECT_EQ(m_table->InsertDataAtTail(nullptr, &Request(L"C:\\pair\\a", TRUE)->action), -1);
    EXPECT_EQ(Stored("SELECT Count(*) FROM ScanFileInfo")[0][0], "1");
}

TEST_F(ScanFileLogTableTest, ADuplicateHasTheSamePathAndDirectoryFlag) {
    ASSERT_GT(Insert(*Request(L"C:\\pair\\it's", TRUE)), 0);
    const SyncPathInfo* record = &m_session.Record(kLocal);
    // Path and directory flag must both match, and the case of the path counts.
    EXPECT_EQ(m_table->IsDuplicate(record, L"C:\\pair\\it's", TRUE), 1);
    EXPECT_EQ(m_table->IsDuplicate(record, L"C:\\pair\\it's", FALSE), 0);
    EXPECT_EQ(m_table->IsDuplicate(record, L"C:\\pair\\IT's", TRUE), 0);
    // Invalid arguments give -1, which is neither yes nor no. A caller that tests the result for
    // non-zero would take it as a duplicate.
    EXPECT_EQ(m_table->IsDuplicate(nullptr, L"C:\\pair\\it's", TRUE), -1);
    EXPECT_EQ(m_table->IsDuplicate(record, L"", TRUE), -1);
}

TEST_F(ScanFileLogTableTest, ThreeBusyStepsFailTheRead) {
    ASSERT_GT(Insert(*Request(L"C:\\pair\\a", TRUE)), 0);
    // A write transaction of another connection keeps reads waiting only in a file with a
    // rollback journal (readers of a write-ahead log read on): the busy rule is the same.
    ASSERT_EQ(Stored("PRAGMA journal_mode = TRUNCATE")[0][0], "truncate");
    Connection other(PosixPath("ScanFileLog.db"));
    // Holds the file exclusively, so each step of the read below gets SQLITE_BUSY until the
    // COMMIT.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    auto out = std::make_unique<ScanRequest>();
    // Starts at 1 and must come back as 0: a queue that could not be read must not look like an
    // empty one.
    BOOL isEmpty = 1;
    int read = 0;
    ClearLog();
    RunWithManualClock([&] { read = m_table->GetDataAtHead(&m_session, &out->action, &isEmpty); }, 200);
    EXPECT_EQ(read, -1);
    EXPECT_EQ(isEmpty, 0);
    // One line per attempt: the read gives up with -1 after the third busy step.
    EXPECT_EQ(
        LogLines(L"CTelvaScanFileLogTable::GetDataAtHead sqlite3_step (get table record failed)(retry)"), 3);
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    // The failed read removed nothing, so the same request is still there once the lock is gone.
    EXPECT_EQ(Take(*out), 1);
}

} // namespace
