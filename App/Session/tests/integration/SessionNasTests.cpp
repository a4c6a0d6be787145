// A pair's executors against the real engine and the NAS emulator on loopback: an added
// file reaches the NAS through one job, byte for byte; a renamed file is one rename request
// of the NAS and uploads nothing; an upload and a download end with the file's view record,
// no synchronizing mark and one change-history record each.
#include "SessionNasRig.h"

#include "FileBytes.h"
#include "TelvaDB.h"

#include <sqlite3.h>

#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Drives a folder pair's upload, download, rename, full scan and batched upload, and compares what
// results on both disks, in the NAS journal, in the view tree and in the updates the fake window
// collects. For a transfer, a test fills an action and its context by hand, passes them to
// MonitorAddPath or MonitorRenamePath, and waits with WaitJobs before it checks, because the job
// goes on after the call returns. The scan test starts its jobs through StartSync instead and
// reads the action queues they fill. Request counts cover the journal since it was last cleared,
// so a test with two steps clears it between them.
class SessionNas : public telvatest::SessionNasRig {
protected:
    void Prepare() override { m_connection.m_bSpecialCharFileSetting = FALSE; }

    std::string NasDisk(const std::string& name) const { return m_dir + "/nas/shares/Public/Sync/" + name; }
    bool NasExists(const std::string& name) const {
        struct stat st {};
        // lstat does not follow links, so a link counts as present even when its target is gone.
        return ::lstat(NasDisk(name).c_str(), &st) == 0;
    }
    // The pair's upload of a local file name (its old name for a rename).
    void Fill(CFileAction& action, CActionContext& context, DWORD code, const std::string& name,
              const std::string& oldName = "") {
        // One action and context pair serves several files in a row, so both are reset first and
        // nothing of the last file, such as its old name or view path, carries over.
        action.Reset();
        context.Reset();
        // The action only borrows the caller's context. Each test that fills one sets pContext
        // back to null before the two locals go out of scope.
        action.pContext = &context;
        action.Action = code;
        action.FileName = W("local/" + name);
        context.pSrcPathInfo = m_session->GetPathInfoSlot(&m_session->m_MonitoredPathInfo);
        context.pDestPathInfo = m_session->GetPathInfoSlot(&m_session->m_DestPathInfo);
        // 1 stands for an upload here and FillDownload sets 2; the history records are later
        // expected to carry the same numbers in secondCode.
        context.SyncType = 1;
        context.AryDestination.Add(CString(("/Public/Sync/" + name).c_str()));
        // Without an old name AryOldDest stays empty, which is the form for an added file.
        if (!oldName.empty()) {
            action.OldFileName = W("local/" + oldName);
            context.AryOldDest.Add(CString(("/Public/Sync/" + oldName).c_str()));
        }
    }
    // The pair's download of a NAS file name to the local folder.
    void FillDownload(CFileAction& action, CActionContext& context, const std::string& name) {
        action.Reset();
        context.Reset();
        action.pContext = &context;
        action.Action = FILE_ACTION_ADDED;
        // The source is named by its NAS path and the destination by its Windows path, the reverse
        // of Fill, and the two path slots are swapped to match.
        action.FileName = CString(("/Public/Sync/" + name).c_str());
        context.pSrcPathInfo = m_session->GetPathInfoSlot(&m_session->m_DestPathInfo);
        context.pDestPathInfo = m_session->GetPathInfoSlot(&m_session->m_MonitoredPathInfo);
        context.SyncType = 2;
        context.IsDuringRestore = 1;
        context.AryDestination.Add(W("local/" + name));
    }
    // The action keeps the view tree: its view path is the local file's.
    void WithView(CActionContext& context, const std::string& name) {
        // Call this after Fill or FillDownload, since their reset of the context would wipe the
        // view path again. The name is mapped from the local side in both directions, so a
        // download's view path also comes from its local file.
        context.pViewPathInfo = m_session->GetPathInfoSlot(&m_session->m_ViewPathInfo);
        context.UpdateView = TRUE;
        context.AryView.Add(m_session->MapLocalToView(W("local/" + name), FALSE));
    }
    bool ViewRecorded(const CString& view) {
        auto info = std::make_unique<NorbViewFileInfo>();
        // This call reports success with a nonzero value, unlike the engine calls nearby that
        // return 0 for it.
        return NorbGetViewFileInfoByPath(m_session->m_ViewPathInfo.hConnection, 2, view,
                                         NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, info.get()) != 0;
    }
    bool MarkedSynchronizing(const CString& view) {
        const SyncPathInfo& tree = m_session->m_ViewPathInfo;
        // The mark's path is worked out from the view path, the length of the view tree's connect
        // path and the pair's synchronizing marker path, then looked up over the view tree's
        // connection.
        const CString mark =
            m_session->TranslateBackDir(view, static_cast<int>(wcslen(tree.szConnectPath)),
                                        m_session->m_strSynchronizingMarkerPath, tree.hConnection, 0);
        BOOL present = FALSE;
        // True needs both a successful query (0) and the present flag; a query that fails reads as
        // unmarked.
        return NorbIsPathPresent(tree.hConnection, 2, mark, FALSE, FALSE, L"", nullptr, &present) == 0 &&
               present;
    }
    size_t RequestsOf(const std::string& func) const {
        size_t n = 0;
        for (const auto& entry : m_nas.Journal())
            n += entry.func == func;
        return n;
    }
    // A scan job of the pair from one side to the other, waited for (bounded).
    void Scan(SyncPathInfo* from, SyncPathInfo* to, DWORD direction) {
        CTelvaSession& s = *m_session;
        ASSERT_EQ(s.StartSync(from, &s.m_ViewPathInfo, to, nullptr, nullptr, s.m_strSynchronizingMarkerPath,
                              s.m_strErrorMarkerPath, s.m_strErrorIgnoreMarkerPath, s.m_strArchivePath,
                              s.m_strResumePath, 0x10 | 0x1 | NORB_JOB_VIEW | direction, 0, TRUE),
                  1);
        // The wait is at most 3000 sleeps of 5 ms, about 15 seconds plus overhead; the assertion
        // after it turns a scan that is still running into a failure.
        for (int i = 0; i < 3000 && s.m_unScanningJobs != 0; ++i)
            Sleep(5);
        ASSERT_EQ(s.m_unScanningJobs, 0u);
    }
    static std::vector<std::pair<DWORD, std::wstring>> Drain(CFileActionQueue& queue) {
        std::vector<std::pair<DWORD, std::wstring>> actions;
        CFileAction* head = nullptr;
        // The loop ends only when the queue yields nothing more, so each call has to take the head
        // out. The caller then owns the action: its code and name are copied before it is deleted.
        while (queue.GetDataAtHead(&head, TRUE) && head) {
            actions.emplace_back(head->Action, head->FileName.GetString());
            CFileActionQueue::DeleteAction(head);
            head = nullptr;
        }
        return actions;
    }
    size_t Uploads() const {
        // Any of the three requests can carry a file's bytes, so the sum holds whichever one the
        // engine picks.
        return RequestsOf("upload") + RequestsOf("chunked_upload") + RequestsOf("upload_and_move");
    }
};

TEST_F(SessionNas, AnAddedFileReachesTheNasThroughOneJobAndARenameIsOneRenameRequest) {
    std::string bytes;
    // Gives 70000 letters in a repeating run of 26 that starts a, h, o, v, c (for i = 4, 28 % 26 =
    // 2), so a lost or shifted piece is likely to show in the comparison.
    for (int i = 0; i < 70000; ++i)
        bytes += static_cast<char>('a' + (i * 7) % 26);
    telvatest::WriteFileBytes(m_dir + "/local/report.txt", bytes);

    CFileAction action;
    CActionContext context;
    Fill(action, context, FILE_ACTION_ADDED, "report.txt");
    // Read before the job starts, so that the later comparison shows the job has counted itself
    // out again.
    const UINT started = m_session->m_unRunningJobs;
    EXPECT_EQ(m_session->MonitorAddPath(action.FileName, L"", &action, &context, &context.AryView,
                                        &context.AryDestination, &context.AryDestCache, FALSE),
              1);
    WaitJobs();
    EXPECT_EQ(m_session->m_unRunningJobs, started);
    ASSERT_TRUE(NasExists("report.txt"));
    EXPECT_EQ(telvatest::ReadFileBytes(NasDisk("report.txt")), bytes);
    EXPECT_EQ(Uploads(), 1u);

    // The user renames it: the NAS renames its copy and nothing is sent again.
    ASSERT_EQ(::rename((m_dir + "/local/report.txt").c_str(), (m_dir + "/local/final.txt").c_str()), 0);
    // Without this the upload above would still be counted and the check for zero uploads after
    // the rename would fail.
    ASSERT_TRUE(m_nas.ClearJournal());
    Fill(action, context, FILE_ACTION_RENAMED_NEW_NAME, "final.txt", "report.txt");
    EXPECT_EQ(m_session->MonitorRenamePath(action.OldFileName, L"", action.FileName, L"", &action, &context,
                                           &context.AryOldView, &context.AryView, &context.AryOldDest,
                                           &context.AryDestination, &context.AryOldDestCache,
                                           &context.AryDestCache, FALSE),
              1);
    WaitJobs();
    EXPECT_EQ(RequestsOf("rename"), 1u);
    EXPECT_EQ(Uploads(), 0u);
    EXPECT_FALSE(NasExists("report.txt"));
    ASSERT_TRUE(NasExists("final.txt"));
    EXPECT_EQ(telvatest::ReadFileBytes(NasDisk("final.txt")), bytes);
    action.pContext = nullptr;
}

TEST_F(SessionNas, AnUploadAndADownloadLeaveTheirViewRecordsAndOneHistoryRecordEach) {
    telvatest::WriteFileBytes(m_dir + "/local/up.txt", "bytes from the PC");
    telvatest::WriteFileBytes(NasDisk("down.txt"), "bytes from the NAS");

    CFileAction action;
    CActionContext context;
    // One added file, carried by its job to the end.
    const auto carry = [&] {
        EXPECT_EQ(m_session->MonitorAddPath(action.FileName, L"", &action, &context, &context.AryView,
                                            &context.AryDestination, &context.AryDestCache, FALSE),
                  1);
        WaitJobs();
        // Returned as a copy, because the next fill resets the context that holds it.
        return context.AryView[0];
    };
    Fill(action, context, FILE_ACTION_ADDED, "up.txt");
    WithView(context, "up.txt");
    const CString upView = carry();
    // Starts only after the upload's wait has returned, which is why the upload is expected first
    // among the updates.
    FillDownload(action, context, "down.txt");
    WithView(context, "down.txt");
    const CString downView = carry();
    action.pContext = nullptr;

    EXPECT_EQ(telvatest::ReadFileBytes(NasDisk("up.txt")), "bytes from the PC");
    EXPECT_EQ(telvatest::ReadFileBytes(m_dir + "/local/down.txt"), "bytes from the NAS");
    for (const CString& view : {upView, downView}) {
        SCOPED_TRACE(view.GetString());
        EXPECT_TRUE(ViewRecorded(view));
        EXPECT_FALSE(MarkedSynchronizing(view));
    }
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].localPath, W("local/up.txt"));
    EXPECT_EQ(updates[0].operation, 1);
    EXPECT_EQ(updates[0].secondCode, 1);
    EXPECT_EQ(updates[1].localPath, W("local/down.txt"));
    EXPECT_EQ(updates[1].operation, 1);
    EXPECT_EQ(updates[1].secondCode, 2);
    for (const auto& update : updates)
        EXPECT_EQ(update.errorCategory, 0);
}

TEST_F(SessionNas, AFullScanQueuesExactlyTheTransfersThatMakeBothTreesEqual) {
    CTelvaSession& s = *m_session;
    m_connection.m_ignoredNamePatterns = {L"desktop.ini"};
    telvatest::WriteFileBytes(m_dir + "/local/up.txt", "local only");
    telvatest::WriteFileBytes(NasDisk("down.txt"), "NAS only");
    telvatest::WriteFileBytes(NasDisk("gone.txt"), "removed here");
    telvatest::WriteFileBytes(m_dir + "/local/same.txt", "on both");
    telvatest::WriteFileBytes(NasDisk("same.txt"), "on both");
    struct utimbuf times {};
    // Equal times and equal sizes on both sides make same.txt the unchanged file, which must
    // appear in no queue.
    times.actime = times.modtime = 1700000000;
    ASSERT_EQ(::utime((m_dir + "/local/same.txt").c_str(), &times), 0);
    ASSERT_EQ(::utime(NasDisk("same.txt").c_str(), &times), 0);
    ASSERT_EQ(::utime(NasDisk("gone.txt").c_str(), &times), 0);
    // The file synchronised once and deleted here since: its view record remains, with the
    // version both sides had.
    for (const char* name : {"gone.txt", "same.txt"}) {
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(s.MapLocalToView(W(std::string("local/") + name), FALSE), 2,
                                GENERIC_READ | GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                                s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
                  0);
        auto record = std::make_unique<NorbViewFileInfo>();
        // The sizes are those of the contents written above: "removed here" has 12 bytes and "on
        // both" has 7.
        record->llFileSize = std::string(name) == "gone.txt" ? 12 : 7;
        // Converts Unix seconds to FILETIME, which counts 100 ns steps from 1601: 1700000000 +
        // 11644473600 = 13344473600 seconds, times 10000000. The next line splits the result into
        // its low and high 32 bits.
        const ULONGLONG ticks = (1700000000ULL + 11644473600ULL) * 10000000ULL;
        record->ftLastWriteTime = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        ASSERT_EQ(NorbSetViewFileInfo(record.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
        NorbCloseFile(&entry);
    }

    Scan(&s.m_MonitoredPathInfo, &s.m_DestPathInfo, 0);
    Scan(&s.m_DestPathInfo, &s.m_MonitoredPathInfo, NORB_JOB_TO_LOCAL);

    using Actions = std::vector<std::pair<DWORD, std::wstring>>;
    // The whole list is compared, order included, so an extra action fails the test as surely as a
    // missing one.
    EXPECT_EQ(Drain(s.m_SyncUploadFileActQue),
              (Actions{{FILE_ACTION_MODIFIED, std::wstring(W("local/up.txt").GetString())}}));
    // The removal carries the local path although it sits in the download queue, while the file to
    // fetch carries its NAS path.
    EXPECT_EQ(Drain(s.m_SyncDownloadFileActQue),
              (Actions{{FILE_ACTION_MODIFIED, L"/Public/Sync/down.txt"},
                       {FILE_ACTION_REMOVED, std::wstring(W("local/gone.txt").GetString())}}));
    EXPECT_EQ(s.m_SyncDownloadFolderActQue.GetCount() + s.m_SyncUploadTmpFileActQue.GetCount(), 0u);
}

} // namespace

namespace {

TEST_F(SessionNas, TheQueuedUploadsOfAFolderGoWithItsFirstFileInOneJobEachRecordedOnce) {
    m_connection.m_bCapability3 = TRUE;
    // 1 << 20 is 1048576, far above the 5 and 12 bytes of the files used here.
    m_connection.m_ullMaxMultiPartFileSize = 1 << 20;
    CTelvaDB db;
    ASSERT_EQ(db.DBConnect(W("info\\Batch.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1, nullptr), 1);
    auto* table = new CTelvaSyncFileLogTable(db.m_pDBHandle, "SyncFileInfo", L"SyncFileInfo");
    db.m_Tables.push_back(table);
    ASSERT_TRUE(table->Initialize());
    // The session's own table is kept aside and put back before the test's database is
    // disconnected, so the session is not left pointing at a table that has gone.
    CTelvaSyncFileLogTable* own = m_session->m_pUploadActionTable;
    m_session->m_pUploadActionTable = table;

    CFileAction action;
    CActionContext context;
    std::vector<CString> views;
    for (const char* name : {"b.txt", "c.txt"}) {
        telvatest::WriteFileBytes(m_dir + "/local/" + name, std::string("queued ") + name);
        Fill(action, context, FILE_ACTION_ADDED, name);
        WithView(context, name);
        // Set after Fill, which resets the context, and only for the two queued files; a.txt goes
        // without it.
        context.UseDestCache = TRUE;
        views.push_back(context.AryView[0]);
        // The same action is refilled for the next name, so the row has to hold all it needs once
        // this returns.
        ASSERT_GT(table->InsertDataAtTail(&action), 0);
    }
    // a.txt never enters the table: it is handed over directly, and its job is expected to pick up
    // the two waiting rows.
    telvatest::WriteFileBytes(m_dir + "/local/a.txt", "first");
    Fill(action, context, FILE_ACTION_ADDED, "a.txt");
    WithView(context, "a.txt");
    views.push_back(context.AryView[0]);
    EXPECT_EQ(m_session->MonitorAddPath(action.FileName, L"", &action, &context, &context.AryView,
                                        &context.AryDestination, &context.AryDestCache, FALSE),
              1);
    // The job must end before the table is swapped back, since it takes its rows from the test's
    // table.
    WaitJobs();
    action.pContext = nullptr;
    m_session->m_pUploadActionTable = own;

    DWORD code = 0;
    LONGLONG size = 0;
    EXPECT_EQ(table->GetDataAtHead(&code, &size), 0) << "the batch took the queued rows";
    EXPECT_EQ(telvatest::ReadFileBytes(NasDisk("a.txt")), "first");
    EXPECT_EQ(telvatest::ReadFileBytes(NasDisk("b.txt")), "queued b.txt");
    EXPECT_EQ(telvatest::ReadFileBytes(NasDisk("c.txt")), "queued c.txt");
    // One job still sends one upload request per file, hence three.
    EXPECT_EQ(Uploads(), 3u);
    for (const CString& view : views) {
        SCOPED_TRACE(view.GetString());
        EXPECT_TRUE(ViewRecorded(view));
        EXPECT_FALSE(MarkedSynchronizing(view));
    }
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 3u) << "one history record per file";
    // All three records must look alike, so the order in which the batch finishes its files does
    // not matter.
    for (const auto& update : updates) {
        EXPECT_EQ(update.operation, 1);
        EXPECT_EQ(update.secondCode, 1);
    }
    EXPECT_TRUE(m_session->m_mapProcessingFile.empty());
    EXPECT_EQ(db.DBDisconnect(), 1) << "the test's own table and database go with it";
}

} // namespace
