// The engine's reports of a pair's jobs, sent to the progress callback as the engine sends
// them: the answers every report gets, the quiet jobs, the files entered, and the end of
// each file with its history record, view marks, error lists and retry counter.
#include "ActionTestSupport.h"

#include "BackJob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace {

using sessiontest::ActionTest;

constexpr ULONGLONG kUpload = NORB_JOB_VIEW | NORB_SYNC_UPLOAD | 0x2;
constexpr ULONGLONG kDownload = NORB_JOB_VIEW | NORB_SYNC_DOWNLOAD | NORB_JOB_TO_LOCAL | 0x2;

// One report of the engine with the arguments the handlers read.
struct Report {
    UINT code = 0;
    DWORD status = 0;
    int kind = 0;
    CString src, view, dest, srcCache, destCache;
    int direction = 0;
    int actionArg = 0;
    int timedOut = 0;
    int removed = 0;
    int32_t related = -1;
    NorbResumeInfo* resume = nullptr;
    NorbProgressInfo progress{};
    int32_t space = -7, space2 = -7;
    DWORD delay = 0xABCD;
    LONG cancel = 0;
    NorbMultiPartList multi{};
    bool withSpace2 = true;
    int maxFileList = 0;
};

class Progress : public ActionTest {
protected:
    CTelvaSession& Live() {
        CTelvaSession& s = OpenLive();
        m_job = std::make_unique<CBackJob>();
        EXPECT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo,
                               nullptr, nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
                  0u);
        m_job->SetFlags(kUpload);
        return s;
    }
    int Send(Report&& r) { return Send(r); }
    int Send(Report& r) {
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        wcsncpy(view, r.view.GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
        int32_t skip = 0;
        return CTelvaSession::BackupProgressCallback(
            0, m_job.get(), r.code, r.status, r.kind, 0, 0, r.src, view, r.dest, r.srcCache, r.destCache,
            nullptr, &r.progress, &skip, 0, r.resume, nullptr, r.direction, &r.cancel, 0, r.actionArg,
            r.removed, r.timedOut, &r.related, &r.delay, nullptr, &r.multi, nullptr, &r.space,
            r.withSpace2 ? &r.space2 : nullptr, r.maxFileList, nullptr);
    }
    // A file's report of an upload (local to the NAS tree) or a download.
    Report File(CTelvaSession& s, UINT code, const std::string& rel, bool download = false) {
        Report r;
        r.code = code;
        r.src = download ? N(rel) : L(rel);
        r.dest = download ? L(rel) : N(rel);
        r.view = s.MapLocalToView(L(rel), FALSE);
        r.direction = download ? 2 : 1;
        r.progress.llFileSize = 3;
        r.progress.ullLastWriteTime = 0x01D0000000000000ull;
        r.progress.dwAttempts = 1;
        return r;
    }
    bool Marked(CTelvaSession& s, const CString& root, const CString& view, BOOL isDir = FALSE) {
        const CString entry =
            s.TranslateBackDir(view, static_cast<int>(wcslen(s.m_ViewPathInfo.szConnectPath)), root,
                               s.m_ViewPathInfo.hConnection, 0);
        BOOL present = FALSE;
        return NorbIsPathPresent(s.m_ViewPathInfo.hConnection, 2, entry, isDir, FALSE, L"", nullptr,
                                 &present) == 0 &&
               present;
    }
    // A folder's report of an upload, with its view path.
    Report Folder(CTelvaSession& s, UINT code, const std::string& rel, DWORD status = 0) {
        Report r;
        r.code = code;
        r.status = status;
        r.kind = 1;
        r.src = L(rel);
        r.dest = N(rel);
        r.view = s.MapLocalToView(L(rel), TRUE);
        return r;
    }
    // A file of the NAS tree with the folders above it.
    void NasFile(const std::string& rel) {
        std::filesystem::create_directories(std::filesystem::path(P("nas/" + rel)).parent_path());
        TouchNas(rel);
    }
    void MarkFolder(CTelvaSession& s, const CString& root, const CString& view) {
        ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, view, root, FILE_ACTION_ADDED, TRUE));
    }
    // Two local files queued for conversion: "whole.txt" already whole, "placeholder.txt" a
    // placeholder still to be made whole.
    void QueueConversions(CTelvaSession& s) {
        for (const char* name : {"whole.txt", "placeholder.txt"}) {
            Touch(name, "abc");
            ConvertFileRecord row;
            row.Path = L(std::string(name));
            row.TriggerAction = 0x100000000ll;
            ASSERT_GT(s.m_pConvertFileTable->InsertDataAtTail(&row), 0);
        }
        ASSERT_TRUE(SetFileAttributesW(L(std::string("placeholder.txt")), FILE_ATTRIBUTE_OFFLINE));
    }
    std::unique_ptr<CBackJob> m_job;
};

TEST_F(Progress, ThePrologueAnswersEveryReportAndLeavesTheJobsOwnFlags) {
    CTelvaSession& s = Live();
    // Space-saving mode from the high flag word, else the pair's own setting.
    const struct {
        DWORD high, low;
        BOOL pairSpaceSaving;
        int mode;
    } modes[] = {{0x1, 0, FALSE, 1},   {0x20, 0x1, FALSE, 3}, {0x20, 0, FALSE, 1},
                 {0x102, 0, FALSE, 2}, {0x100, 0, FALSE, 2},  {0x4, 0, FALSE, 3},
                 {0x8, 0, FALSE, 4},   {0x0, 0, FALSE, 0},    {0x0, 0, TRUE, 3}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.high);
        s.m_bUseSpaceSaving = m.pairSpaceSaving;
        m_job->SetFlags((static_cast<ULONGLONG>(m.high) << 32) | m.low | NORB_JOB_VIEW);
        Report r;
        r.code = 5;
        EXPECT_EQ(Send(r), 0);
        EXPECT_EQ(r.space, m.mode);
        EXPECT_EQ(r.space2, m.mode);
        r.withSpace2 = false;
        r.space2 = -7;
        Send(r);
        EXPECT_EQ(r.space2, -7) << "only the first out-argument was given";
    }
    s.m_bUseSpaceSaving = FALSE;

    // The per-file delay by the connection's signal level, untouched without signal support.
    Report r;
    r.code = 5;
    Send(r);
    EXPECT_EQ(r.delay, 0xABCDu);
    m_connection.m_bSyncSignal = TRUE;
    for (const auto& [level, delay] : std::vector<std::pair<int, DWORD>>{
             {1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 10000}, {0, 0}, {6, 0}}) {
        m_connection.m_nSyncSignalLevel = level;
        Send(r);
        EXPECT_EQ(r.delay, delay) << level;
    }
    m_connection.m_bSyncSignal = FALSE;

    // The progress copy: not for the name-case checks, nothing at all above the table.
    m_job->SetFlags(kUpload);
    Report copy = File(s, 22, "a.txt");
    Send(copy);
    EXPECT_EQ(m_job->m_dwProgressCode, 22u);
    for (UINT code : {121u, 128u, 146u, 4000u}) {
        Report other = File(s, code, "b.txt");
        other.space = -7;
        EXPECT_EQ(Send(other), 0);
        EXPECT_EQ(m_job->m_dwProgressCode, 22u) << code;
        EXPECT_EQ(m_job->GetCurrentPath(0), L(std::string("a.txt")));
        if (code > 145) {
            EXPECT_EQ(other.space, -7) << "a code outside the table changes nothing";
        }
    }

    // Reversed direction: an upload job's entry is handled as a download between the
    // exchanged blocks; the job keeps its own flags.
    Touch("r.txt", "abc");
    Report reversed = File(s, NORB_COPY_FILE_COMPLETE, "r.txt");
    reversed.src = N("r.txt");
    reversed.dest = L("r.txt");
    reversed.direction = 4;
    EXPECT_EQ(Send(reversed), 0);
    EXPECT_EQ(m_job->m_ullFlags, kUpload);
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].operation, 4) << "a reversed entry is a change of the file";
    EXPECT_EQ(updates[0].secondCode, 2) << "from the NAS";
    EXPECT_EQ(updates[0].localPath, L(std::string("r.txt")));
}

TEST_F(Progress, AJobsStartAndEndAndTheQuietJobs) {
    CTelvaSession& s = Live();
    s.m_bScanning = FALSE;
    m_job->m_hMainWnd = reinterpret_cast<HWND>(1);
    Report start;
    start.code = NORB_JOB_START;
    EXPECT_EQ(Send(start), 0);
    EXPECT_EQ(m_window.m_nTrayRefreshRequests, 1);

    // A quiet job: figures copied and both out-arguments written, the handlers do nothing.
    m_job->SetFlags(kUpload | 0x2000);
    s.m_bUseSpaceSaving = TRUE;
    Send(start);
    EXPECT_EQ(m_window.m_nTrayRefreshRequests, 1) << "no tray refresh for a quiet job";
    Touch("q.txt", "abc");
    for (UINT code : {20u, 22u, 52u, 68u, 73u, 121u, 128u}) {
        Report r = File(s, code, "q.txt");
        r.progress.llFileDone = 77;
        EXPECT_EQ(Send(r), 0) << code;
        EXPECT_EQ(r.space, s.GetSpaceSavingMode());
        EXPECT_EQ(r.space2, s.GetSpaceSavingMode());
        if (code != 121 && code != 128) {
            EXPECT_EQ(m_job->m_Progress.llFileDone, 77) << code;
        }
    }
    EXPECT_TRUE(m_window.FileUpdates().empty());
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, s.MapLocalToView(L(std::string("q.txt")), FALSE)));
}

TEST_F(Progress, AFileAlreadyInProcessIsSkippedAndARemovalGoesToTheQueue) {
    CTelvaSession& s = Live();
    const struct {
        int recorded;
        bool listed;
    } cases[] = {{FILE_ACTION_ADDED, false}, {FILE_ACTION_MODIFIED, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        s.m_PostProcessProcessingPaths.clear();
        s.m_mapProcessingFile.clear();
        Report r = File(s, NORB_COPY_FILE_ENTER, "p.txt");
        s.m_mapProcessingFile[std::wstring(r.src.GetString())] = c.recorded;
        EXPECT_EQ(Send(r), NORB_PROGRESS_IN_PROCESS);
        EXPECT_EQ(s.m_PostProcessProcessingPaths.size(), c.listed ? 1u : 0u);
        EXPECT_TRUE(s.m_HeldBackRemovals.empty()) << "a skipped copy is no removal";
    }
    // A removal skipped while another job is busy with the path is kept to be queued again.
    s.m_PostProcessProcessingPaths.clear();
    Report held = File(s, NORB_REMOVE_FILE_ENTER, "p.txt");
    s.m_mapProcessingFile[std::wstring(held.src.GetString())] = FILE_ACTION_RENAMED_NEW_NAME;
    EXPECT_EQ(Send(held), NORB_PROGRESS_IN_PROCESS);
    EXPECT_EQ(Send(held), NORB_PROGRESS_IN_PROCESS);
    EXPECT_EQ(s.m_PostProcessProcessingPaths, std::vector<CString>{held.src});
    EXPECT_EQ(s.m_HeldBackRemovals, std::vector<CString>{held.src}) << "once";
    s.m_HeldBackRemovals.clear();
    m_job->SetFlags(kUpload | 0x4000);
    EXPECT_EQ(Send(held), NORB_PROGRESS_IN_PROCESS);
    EXPECT_TRUE(s.m_HeldBackRemovals.empty()) << "a quiet removal is left to the next scan";
    m_job->SetFlags(kUpload);
    // A file not yet in process is recorded with the action of its code.
    s.m_mapProcessingFile.clear();
    Report enter = File(s, NORB_REMOVE_FILE_ENTER, "n.txt");
    EXPECT_EQ(Send(enter), 0);
    EXPECT_EQ(s.m_mapProcessingFile[std::wstring(enter.src.GetString())], FILE_ACTION_REMOVED);
    Report done = File(s, NORB_REMOVE_FILE_COMPLETE, "n.txt");
    Send(done);
    EXPECT_EQ(s.m_mapProcessingFile.count(std::wstring(enter.src.GetString())), 0u) << "the end lets it go";

    // A NAS that removes files as actions of its own takes the removal as a queued action.
    auto cache = std::make_unique<SyncPathInfo>(s.m_DestPathInfo);
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                           cache.get(), &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->SetFlags(kUpload | 0x1);
    m_job->DestBlock()->nScheme = 6;
    m_connection.m_bCapability4 = TRUE;
    s.m_mapProcessingFile.clear();
    Report remove = File(s, NORB_REMOVE_FILE_ENTER, "gone.txt");
    remove.destCache = N("gone.txt");
    const UINT queued = s.m_SyncUploadFileActQue.GetCount();
    EXPECT_EQ(Send(remove), NORB_PROGRESS_SKIP_REMOVE_FILE);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), queued + 1);
    m_job->DestBlock()->nScheme = 0;
    s.m_mapProcessingFile.clear();
    EXPECT_EQ(Send(remove), 0) << "a destination not over HTTP removes the file itself";
}

// An upload to a NAS place that a removal job is emptying in another letter case starts only
// once that removal is done: begun beside it, it was held to the removed file's record and went
// over another device's file there. A cancelled job's upload stops waiting and is left to the
// after-pass.
TEST_F(Progress, AnUploadWaitsForARemovalOfItsPlaceInAnyCase) {
    CTelvaSession& s = Live();
    for (const char* removed : {"D6/F.MD", "d6/f.md"}) {
        SCOPED_TRACE(removed);
        s.m_mapProcessingFile.clear();
        s.m_PostProcessProcessingPaths.clear();
        s.m_RemovalsUnderWay.emplace_back(nullptr, N(removed));
        std::atomic<bool> ended{false};
        std::thread removal([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ended = true;
            s.Lock();
            s.m_RemovalsUnderWay.clear();
            s.Unlock();
        });
        Report r = File(s, NORB_COPY_FILE_ENTER, "D6/f.md");
        EXPECT_EQ(Send(r), 0);
        EXPECT_TRUE(ended) << "the upload began beside the removal";
        EXPECT_EQ(s.m_mapProcessingFile.count(std::wstring(r.src.GetString())), 1u);
        removal.join();
    }
    s.m_mapProcessingFile.clear();
    s.m_RemovalsUnderWay.emplace_back(nullptr, N("d6/f.md"));
    Report cancelled = File(s, NORB_COPY_FILE_ENTER, "D6/f.md");
    cancelled.cancel = 1;
    EXPECT_EQ(Send(cancelled), NORB_PROGRESS_IN_PROCESS);
    EXPECT_EQ(s.m_PostProcessProcessingPaths, std::vector<CString>{cancelled.src});
    EXPECT_TRUE(s.m_mapProcessingFile.empty());
    // Another place does not wait, nor does a place below a folder being removed (its records
    // may be the upload's own, the folder respelt here).
    s.m_PostProcessProcessingPaths.clear();
    s.m_RemovalsUnderWay = {{nullptr, N("d6/f.md")}, {nullptr, N("d66")}};
    for (const char* other : {"d66/f.md", "d6/f.mdx"}) {
        s.m_mapProcessingFile.clear();
        Report r = File(s, NORB_COPY_FILE_ENTER, other);
        r.cancel = 1;
        EXPECT_EQ(Send(r), 0) << other;
    }
    s.m_RemovalsUnderWay.clear();
    s.m_mapProcessingFile.clear();
}

// A copy into the place a move under way takes its item from (the folder moved elsewhere and
// one of its name made at once) waits for the move, and is looked at again from both sides
// once the move is done: its source as the pair's tree names it, and its destination. A copy
// from the NAS's mirror was listed under its mirror path, which the look after the move passes
// over (it looks at the local and the NAS tree only), and the copy was never made.
TEST_F(Progress, ACopyIntoThePlaceAMoveTakesItsItemFromIsLookedAtAgainFromBothSides) {
    CTelvaSession& s = Live();
    OpenLocalTree(s.m_DestCachePathInfo, "cache");
    const CString mirror(s.m_DestCachePathInfo.szConnectPath);
    const auto inMirror = [&](const std::string& rel) {
        CString path = mirror + L"\\" + CString(win32::Utf8ToWide(rel).c_str());
        path.Replace(L'/', L'\\');
        return path;
    };
    const struct {
        const char* name;
        bool download;
        bool fromMirror;
    } cases[] = {
        {"upload", false, false}, {"download", true, false}, {"download from the mirror", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncPathInfo* from = c.fromMirror ? &s.m_DestCachePathInfo
                             : c.download ? &s.m_DestPathInfo
                                          : &s.m_MonitoredPathInfo;
        SyncPathInfo* to = c.download ? &s.m_MonitoredPathInfo : &s.m_DestPathInfo;
        ASSERT_EQ(m_job->Setup(&s, nullptr, from, &s.m_ViewPathInfo, to, nullptr, nullptr,
                               &CTelvaSession::BackupProgressCallback, m_job.get()),
                  0u);
        m_job->SetFlags(c.download ? kDownload : kUpload);
        s.m_PostProcessProcessingPaths.clear();
        s.m_mapProcessingFile.clear();
        // The move, carried toward the copy's destination side, takes "a" away there.
        const auto side = [&](const std::string& rel) { return c.download ? L(rel) : N(rel); };
        s.NoteMoveIntoLocal(&s, side("b/a"), side("a"));
        Report r = File(s, NORB_COPY_FILE_ENTER, "a/new.txt", c.download);
        if (c.fromMirror)
            r.src = inMirror("a/new.txt");
        EXPECT_EQ(Send(r), NORB_PROGRESS_IN_PROCESS);
        const CString source = c.download ? N("a/new.txt") : L("a/new.txt");
        std::vector<std::wstring> listed;
        for (const CString& path : s.m_PostProcessProcessingPaths)
            listed.emplace_back(path.GetString());
        EXPECT_EQ(listed, (std::vector<std::wstring>{source.GetString(), r.dest.GetString()}));
        EXPECT_EQ(s.m_mapProcessingFile.count(std::wstring(r.src.GetString())), 0u) << "nothing was started";
        s.EndMovesOf(&s);
        EXPECT_EQ(Send(r), 0) << "the move done, the copy goes";
        Send(File(s, NORB_COPY_FILE_COMPLETE, "a/new.txt", c.download));
    }
}

TEST_F(Progress, AFileOfAFolderJobLeavesItsFolderMarkedWithoutMakingTheMarkAgain) {
    CTelvaSession& s = Live();
    m_job->SetFlags(kUpload | 0x1);
    Dir("dir");
    Touch("dir/a.txt", "abc");
    Touch("dir/b.txt", "abc");
    const CString& root = s.m_strSynchronizingMarkerPath;
    const CString folder = s.MapLocalToView(L("dir"), TRUE);
    const std::string onDisk = P("info/.view/.telva/.synchronizing/dir");
    // A mode of its own tells the folder's mark from one made anew.
    const auto mode = [&] {
        struct stat st {};
        return ::stat(onDisk.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };

    // The folder's mark is there and its file's mark from an earlier try is the only thing
    // in it: the file's end empties it, yet the folder's mark is the one it was.
    MarkFolder(s, root, folder);
    Report a = File(s, NORB_COPY_FILE_COMPLETE, "dir/a.txt");
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, a.view, root, FILE_ACTION_ADDED, FALSE));
    ASSERT_EQ(::chmod(onDisk.c_str(), 0751), 0);
    EXPECT_EQ(Send(a), 0);
    EXPECT_FALSE(Marked(s, root, a.view));
    EXPECT_TRUE(Marked(s, root, folder, TRUE));
    EXPECT_EQ(mode(), 0751u) << "the folder's mark was not taken away and made again";

    // Without the folder's mark, the file's end makes it.
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, folder, root, FILE_ACTION_REMOVED, TRUE));
    ASSERT_FALSE(Marked(s, root, folder, TRUE));
    EXPECT_EQ(Send(File(s, NORB_COPY_FILE_COMPLETE, "dir/b.txt")), 0);
    EXPECT_TRUE(Marked(s, root, folder, TRUE));
}

// A conflict a job meets is recorded with the side the job copied from, which tells the
// policy which copy is whose: an upload's from the local folder, a download's from the NAS.
TEST_F(Progress, AConflictMetByAJobIsRecordedWithTheSideItCopiedFrom) {
    CTelvaSession& s = Live();
    Touch("u.txt", "abc");
    TouchNas("d.txt", "abc");
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "upload");
        m_job->SetFlags(download ? kDownload : kUpload);
        Report conflict = File(s, NORB_COPY_FILE_COMPLETE, download ? "d.txt" : "u.txt", download);
        conflict.kind = NORB_SYNC_CONFLICT;
        Send(conflict);
        ASSERT_FALSE(s.m_ConflictFileList.empty());
        const ConflictFileRecord& row = s.m_ConflictFileList.back();
        EXPECT_EQ(row.IsDuringRestore, download ? TRUE : FALSE);
        EXPECT_EQ(row.SyncType, download ? 2 : 1);
        EXPECT_EQ(CString(row.SrcPathInfo.szPath), conflict.src);
    }
}

TEST_F(Progress, EachOutcomeOfAFileIsRecordedOnce) {
    CTelvaSession& s = Live();
    Touch("u.txt", "abc");
    TouchNas("d.txt", "abc");

    // Success: one record, from the side the file came from; the marks and lists are cleaned.
    Report up = File(s, NORB_COPY_FILE_COMPLETE, "u.txt");
    s.UpdateView(&s.m_ViewPathInfo, up.view, s.m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, FALSE);
    s.UpdateView(&s.m_ViewPathInfo, up.view, s.m_strErrorMarkerPath, FILE_ACTION_ADDED, FALSE);
    s.m_ErrorUploadFiles.push_back(up.src);
    s.m_PostProcessPaths.push_back(up.src);
    EXPECT_EQ(Send(up), 0);
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, up.view));
    EXPECT_FALSE(Marked(s, s.m_strErrorMarkerPath, up.view));
    EXPECT_TRUE(s.m_ErrorUploadFiles.empty());
    EXPECT_TRUE(s.m_PostProcessPaths.empty());
    EXPECT_EQ(m_window.TransfersFinished().size(), 1u);
    m_job->SetFlags(kDownload);
    Report down = File(s, NORB_COPY_FILE_COMPLETE, "d.txt", true);
    EXPECT_EQ(Send(down), 0);
    auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].operation, 1);
    EXPECT_EQ(updates[0].secondCode, 1);
    EXPECT_EQ(updates[0].localPath, up.src);
    EXPECT_EQ(updates[1].secondCode, 2);
    EXPECT_EQ(updates[1].localPath, down.dest);

    // A move: the removal waits for the job's next report, which names it the old path.
    m_job->SetFlags(kUpload);
    Report from = File(s, 80, "old.txt");
    from.direction = 3;
    from.dest = L("old.txt");
    Send(from);
    Report to = File(s, NORB_RENAME_FILE_COMPLETE, "new.txt");
    to.actionArg = 1;
    Send(to);
    updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[2].operation, 8);
    ASSERT_TRUE(updates[2].oldPath);
    EXPECT_EQ(*updates[2].oldPath, std::wstring(L(std::string("old.txt")).GetString()));

    // A move's removal followed by a report that records nothing is a removal.
    // A move's removal followed by a report that records nothing, or records another file,
    // is a removal.
    Send(from);
    Report same = File(s, NORB_COPY_FILE_COMPLETE, "u.txt");
    same.kind = NORB_SYNC_EQUAL;
    Send(same);
    Send(from);
    Send(up);
    updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 6u);
    EXPECT_EQ(updates[3].operation, 2);
    EXPECT_EQ(updates[3].localPath, L(std::string("old.txt")));
    EXPECT_EQ(updates[4].operation, 2);
    EXPECT_EQ(updates[5].operation, 1);

    // A conflict without its table goes to the list; a removal left to a sync action only logs.
    Report conflict = File(s, NORB_COPY_FILE_COMPLETE, "c.txt");
    conflict.kind = NORB_SYNC_CONFLICT;
    Send(conflict);
    EXPECT_EQ(s.m_ConflictFileList.size(), 1u);
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, conflict.view));
    Report skip = File(s, NORB_COPY_FILE_COMPLETE, "k.txt");
    skip.kind = 9;
    Send(skip);
    EXPECT_EQ(m_window.FileUpdates().size(), 6u);
    EXPECT_EQ(LogLinesWith(L"NORB_SYNC_SKIP_REMOVE_FILE"), 1u);

    // A stale cache is rebuilt, a changed file scanned again.
    const UINT builds = s.m_BuildFullCacheActQue.GetCount();
    Report stale = File(s, NORB_COPY_FILE_COMPLETE, "s.txt");
    stale.status = 1383;
    Send(stale);
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), builds + 1);
    const UINT scans = s.m_ScanFileActQue.GetCount();
    Report changed = File(s, NORB_COPY_FILE_COMPLETE, "x.txt");
    changed.status = ERROR_INVALID_DATA;
    Send(changed);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), scans + 1);

    // A name too long: the history record with its category, the ignored mark and a notice.
    Report longName = File(s, NORB_COPY_FILE_COMPLETE, "l.txt");
    longName.status = ERROR_FILENAME_EXCED_RANGE;
    Send(longName);
    updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 7u);
    EXPECT_EQ(updates[6].errorCategory, 2);
    EXPECT_TRUE(Marked(s, s.m_strErrorIgnoreMarkerPath, longName.view));
    const auto notices = m_window.FileNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].textId, 648u);

    // A removal inside a team folder of the pair is recorded as one.
    s.m_TeamFolderLinkPaths = {L"/home/.Telva/Team1/"};
    Report teamFrom = File(s, 80, "Team1/old.txt");
    teamFrom.direction = 3;
    teamFrom.dest = L("Team1/old.txt");
    Send(teamFrom);
    Send(up);
    updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 9u);
    EXPECT_EQ(updates[7].operation, 10);
    EXPECT_EQ(updates[7].localPath, L(std::string("Team1/old.txt")));
}

// A file's rename that failed (the NAS refused the session) is scanned again under its new
// name, and the folder it was renamed from too, on both sides: the old name's removal is found
// by the scan of the other side, which still holds it, so that side does not keep the file
// under both names.
TEST_F(Progress, AFailedRenameScansTheNewNameAndTheFolderOfTheOld) {
    CTelvaSession& s = Live();
    std::filesystem::create_directories(P("local/From"));
    std::filesystem::create_directories(P("local/To"));
    Touch("To/new.txt", "abc");
    // The job's source record names the old path, as a rename's does.
    SetSyncPathText(s.m_MonitoredPathInfo.szAuxPath, L(std::string("From/old.txt")));
    m_job = std::make_unique<CBackJob>();
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                           nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    s.m_MonitoredPathInfo.szAuxPath[0] = 0;
    m_job->SetFlags(kUpload | NORB_JOB_RENAME);
    Report failed = File(s, NORB_RENAME_FILE_COMPLETE, "To/new.txt");
    failed.status = static_cast<DWORD>(-1);
    failed.progress.dwAttempts = 0;
    const UINT scans = s.m_ScanFileActQue.GetCount();
    Send(failed);
    ASSERT_EQ(s.m_ScanFileActQue.GetCount(), scans + 3);
    EXPECT_GE(LogLinesWith(L"(strPath=" + std::wstring(L(std::string("From")).GetString()) + L")"), 1u)
        << "the folder of the old name is not scanned";
    EXPECT_GE(LogLinesWith(L"(strPath=" + std::wstring(N(std::string("From")).GetString()) + L")"), 1u)
        << "the folder of the old name is not scanned on the NAS";
}

TEST_F(Progress, AHeldFileIsTriedTwentyNineTimesAndGivenUpAtTheThirtieth) {
    CTelvaSession& s = Live();
    Report held = File(s, NORB_COPY_FILE_COMPLETE, "h.txt");
    held.status = ERROR_SHARING_VIOLATION;
    held.progress.dwAttempts = 0;
    for (int i = 1; i < 30; ++i)
        EXPECT_EQ(Send(held), 0) << i;
    EXPECT_TRUE(m_window.FileUpdates().empty());
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, held.view));
    EXPECT_FALSE(Marked(s, s.m_strErrorIgnoreMarkerPath, held.view));
    Send(held);
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].errorCategory, 1);
    EXPECT_TRUE(Marked(s, s.m_strErrorIgnoreMarkerPath, held.view));
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, held.view));

    // A file that changed between two failures counts from 1 again.
    Report other = File(s, NORB_COPY_FILE_COMPLETE, "g.txt");
    other.status = ERROR_SHARING_VIOLATION;
    other.progress.dwAttempts = 0;
    for (int i = 1; i < 29; ++i)
        Send(other);
    other.progress.llFileSize = 4;
    for (int i = 0; i < 29; ++i)
        Send(other);
    EXPECT_EQ(m_window.FileUpdates().size(), 1u) << "29 failures since the change";

    // A full disk is never given up: error mark and error list, every time.
    Report full = File(s, NORB_COPY_FILE_COMPLETE, "f.txt");
    full.status = ERROR_DISK_FULL;
    for (int i = 0; i < 31; ++i)
        Send(full);
    EXPECT_EQ(m_window.FileUpdates().size(), 1u);
    EXPECT_TRUE(Marked(s, s.m_strErrorMarkerPath, full.view));
    EXPECT_EQ(s.m_ErrorUploadFiles, std::vector<CString>{full.src});

    // A small file cut short for another goes into the queue again; other failures are
    // left to the engine's retry.
    Report cut = File(s, NORB_COPY_FILE_COMPLETE, "small.txt");
    cut.status = 1;
    cut.cancel = 1;
    Touch("small.txt", "s");
    s.m_mapProcessingFile.clear();
    const UINT queued = s.m_SyncUploadFileActQue.GetCount();
    Send(cut);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), queued + 1);
    cut.cancel = 0;
    EXPECT_EQ(Send(cut), NORB_PROGRESS_RETRY);
}

// The retry of a failed file marks it again as it queues it, as the pair's queue does: the
// mark keeps the count. A held file waits for the retry thread from its first failure and is
// still given up at its thirtieth in a row; a file the NAS keeps refusing is left to the retry
// thread from its thirtieth on instead of being looked at again at once.
TEST_F(Progress, AFileMarkedAgainForItsRetryKeepsItsCountOfFailures) {
    CTelvaSession& s = Live();
    const auto failTimes = [&](Report& r, int times) {
        for (int i = 0; i < times; ++i) {
            s.UpdateView(&s.m_ViewPathInfo, r.view, s.m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, FALSE);
            Send(r);
        }
    };
    Report held = File(s, NORB_COPY_FILE_COMPLETE, "h.txt");
    held.status = ERROR_SHARING_VIOLATION;
    held.progress.dwAttempts = 0;
    failTimes(held, 1);
    EXPECT_EQ(s.m_ErrorOthersFiles, std::vector<CString>{held.src}) << "a held file is tried again at once";
    failTimes(held, 28);
    EXPECT_FALSE(Marked(s, s.m_strErrorIgnoreMarkerPath, held.view));
    failTimes(held, 1);
    EXPECT_TRUE(Marked(s, s.m_strErrorIgnoreMarkerPath, held.view)) << "not given up at the 30th failure";
    EXPECT_TRUE(s.m_ErrorOthersFiles.empty()) << "given up, still waiting for the retry";

    Report refused = File(s, NORB_COPY_FILE_COMPLETE, "r.txt");
    refused.status = static_cast<DWORD>(-1);
    refused.progress.dwAttempts = 0;
    failTimes(refused, 29);
    EXPECT_TRUE(s.m_ErrorOthersFiles.empty());
    failTimes(refused, 1);
    EXPECT_EQ(s.m_ErrorOthersFiles, std::vector<CString>{refused.src});
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, refused.view));
}

// A file that failed inside a folder waits for its retry with its mark: the folder's mark
// made again or gone as the folder is done leaves the file's mark and its count, so the pair
// does not show all files up to date and the retry finds it. A file gone with its folder loses
// its mark with the folder's.
TEST_F(Progress, AFileWaitingForItsRetryKeepsItsMarkThroughItsFoldersMarks) {
    CTelvaSession& s = Live();
    const CString& root = s.m_strSynchronizingMarkerPath;
    const auto count = [&](const Report& r) {
        auto info = std::make_unique<NorbViewFileInfo>();
        const CString entry =
            s.TranslateBackDir(r.view, static_cast<int>(wcslen(s.m_ViewPathInfo.szConnectPath)), root,
                               s.m_ViewPathInfo.hConnection, 0);
        return NorbGetViewFileInfoByPath(s.m_ViewPathInfo.hConnection, 2, entry, NORB_VIEW_RETRY_COUNT, FALSE,
                                         info.get())
                   ? info->dwRetryCount
                   : 0u;
    };
    Dir("Box");
    Touch("Box/held.txt", "abc");
    Report held = File(s, NORB_COPY_FILE_COMPLETE, "Box/held.txt");
    held.status = ERROR_SHARING_VIOLATION;
    held.progress.dwAttempts = 0;
    for (int i = 0; i < 2; ++i) {
        s.UpdateView(&s.m_ViewPathInfo, held.view, root, FILE_ACTION_ADDED, FALSE);
        Send(held);
    }
    ASSERT_EQ(s.m_ErrorOthersFiles, std::vector<CString>{held.src});
    ASSERT_EQ(count(held), 2u);
    Report done = Folder(s, NORB_COPY_DIR_DONE, "Box");
    MarkFolder(s, root, done.view);
    EXPECT_EQ(count(held), 2u) << "the folder marked again dropped the file's count";
    EXPECT_EQ(Send(done), 0);
    EXPECT_TRUE(Marked(s, root, held.view)) << "the folder's done report took the waiting file's mark";
    EXPECT_EQ(count(held), 2u);

    ::unlink(P("local/Box/held.txt").c_str());
    Send(done);
    EXPECT_FALSE(Marked(s, root, held.view)) << "a file gone with its folder kept its mark";
    EXPECT_FALSE(Marked(s, root, done.view, TRUE));
}

TEST_F(Progress, TheHandlersOfBatchesPostProcessPathsAndTimeouts) {
    CTelvaSession& s = Live();
    // A batch's end frees the list and skips every other step.
    Report batch = File(s, NORB_COPY_FILE_COMPLETE, "a.txt");
    batch.kind = 8;
    batch.multi.nCount = 1;
    batch.multi.ppEntries = static_cast<NorbMultiPartEntry**>(std::calloc(2, sizeof(NorbMultiPartEntry*)));
    batch.multi.ppEntries[0] = static_cast<NorbMultiPartEntry*>(std::calloc(1, sizeof(NorbMultiPartEntry)));
    EXPECT_EQ(Send(batch), NORB_PROGRESS_SKIP);
    EXPECT_EQ(batch.multi.ppEntries, nullptr);
    EXPECT_EQ(batch.multi.nCount, 0);
    EXPECT_TRUE(m_window.TransfersFinished().empty());

    // A download batch offer is left empty.
    Report offer = File(s, 135, "a.txt");
    offer.multi.nCount = 5;
    EXPECT_EQ(Send(offer), 0);
    EXPECT_EQ(offer.multi.nCount, 0);

    // The current post-process path waits at most 11 x 100 ms, less on cancel.
    Report post;
    post.code = NORB_COPY_POST_PROCESS;
    post.dest = L("p");
    win32test::SetClockMode(win32test::ClockMode::Scaled(50));
    Send(post);
    DWORD started = GetTickCount();
    Send(post);
    const DWORD waited = GetTickCount() - started;
    EXPECT_GE(waited, 1000u);
    // Bounded, not timed: on a loaded machine each of the eleven waits can overrun a little.
    EXPECT_LE(waited, 5000u);
    post.cancel = 1;
    started = GetTickCount();
    Send(post);
    EXPECT_LT(GetTickCount() - started, 100u);
    win32test::SetClockMode(win32test::ClockMode::Real());

    // A timed-out upload is recorded in the error-file table with ERROR_TIMEOUT.
    CTelvaDB db;
    ASSERT_EQ(db.DBConnect(W("info\\Errors.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 8, nullptr), 1);
    CTelvaDBTable* created = nullptr;
    ASSERT_EQ(db.CreateTable(8, &created), 1);
    auto* table = static_cast<CTelvaErrorFileTable*>(created);
    ASSERT_TRUE(table->Initialize());
    s.m_pErrorFileTable = table;
    s.m_ErrorFileDB.bInUse = TRUE;
    Report late = File(s, NORB_COPY_FILE_COMPLETE, "t.txt");
    late.timedOut = 1;
    late.status = 1;
    Send(late);
    std::vector<ErrorFileRecord> rows;
    ASSERT_TRUE(table->GetData(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ErrorCode, 1460);
    EXPECT_EQ(rows[0].FileSize, 3);
    // Once the file goes over, its row goes.
    Touch("t.txt", "abc");
    EXPECT_EQ(Send(File(s, NORB_COPY_FILE_COMPLETE, "t.txt")), 0);
    rows.clear();
    ASSERT_TRUE(table->GetData(rows));
    EXPECT_TRUE(rows.empty());
    s.m_ErrorFileDB.bInUse = FALSE;
    s.m_pErrorFileTable = nullptr;
    db.ReleaseTable(&created);
    db.DBDisconnect();
}

TEST_F(Progress, AFolderEnteredIsMarkedAndOneWithACaseConflictIsToldToTheEngine) {
    CTelvaSession& s = Live();
    m_job->SetFlags(kUpload | 0x1);
    Report enter = Folder(s, NORB_REMOVE_DIR_ENTER, "gone");
    MarkFolder(s, s.m_strErrorMarkerPath, enter.view);
    EXPECT_EQ(Send(enter), 0);
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, enter.view, TRUE));
    EXPECT_FALSE(Marked(s, s.m_strErrorMarkerPath, enter.view, TRUE));
    EXPECT_EQ(enter.related, 0);

    // A quiet job, or one that does not keep the view, marks nothing.
    for (ULONGLONG flags : {kUpload | 0x1 | 0x2000, kUpload}) {
        m_job->SetFlags(flags);
        Report other = Folder(s, NORB_RENAME_DIR_ENTER, "other");
        EXPECT_EQ(Send(other), 0);
        EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, other.view, TRUE)) << flags;
    }

    // A scanned folder above or below a case conflict or a path waiting for post-processing.
    m_job->SetFlags(kUpload);
    const struct {
        std::vector<CString>* list;
        CString item;
        int related;
    } cases[] = {{&s.m_CaseConflictPathList, N("a\\B.txt"), 1},
                 {&s.m_PostProcessPaths, L("a"), 1},
                 {&s.m_CaseConflictPathList, N("ab"), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.GetString());
        c.list->assign({c.item});
        Report scan = Folder(s, NORB_SCAN_DIR_ENTER, "a");
        EXPECT_EQ(Send(scan), 0);
        EXPECT_EQ(scan.related, c.related);
        c.list->clear();
    }
}

// A folder a job removes here: the monitor's reports of the removal of it and of what it held
// are the job's, however late they come, until the monitor tells of an item made at that path
// again, read after the removal completed; what is made again below it is the user's to remove.
TEST_F(Progress, AFolderRemovalAnswersTheReportsOfWhatItRemovedUntilThePathIsMadeAgain) {
    CTelvaSession& s = Live();
    Dir("Old");
    Dir("Old/Sub");
    Touch("Old/a.txt", "a");
    Touch("Old/Sub/b.txt", "b");
    Dir("Older");
    s.AddFolderRemovalPath(m_job.get(), L("Old"));
    // The monitor tells of what the folder held before the folder: an addition it tells of
    // before that is of an item made before the removal, read late, and proves nothing.
    Kept(FILE_ACTION_ADDED, L("Old/Sub"));
    for (const char* rel : {"Old/a.txt", "Old/Sub/b.txt", "Old/Sub"})
        EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel;
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Older"))) << "a folder beside it";
    std::filesystem::remove_all(P("local/Old"));
    s.ReleaseFolderRemovalPath(m_job.get(), true);
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Old"))) << "a report after the job's end";
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Old/Sub/b.txt"))) << "told of again";
    // Told of after the folder's removal, an addition is of an item made again, though it is
    // gone again by the time it is read.
    Kept(FILE_ACTION_ADDED, L("Old/Sub"));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Old/Sub/b.txt"))) << "below a folder made again";
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Old/Sub")));
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Old/a.txt")));
    Kept(FILE_ACTION_ADDED, L("Old"));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Old/a.txt")));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Old")));

    // Removed twice before the monitor told of either: each report of the folder's removal
    // is of the older one, and only the addition after the second ends the second.
    Dir("Twice");
    s.AddFolderRemovalPath(m_job.get(), L("Twice"));
    std::filesystem::remove_all(P("local/Twice"));
    s.ReleaseFolderRemovalPath(m_job.get(), true);
    Dir("Twice");
    s.AddFolderRemovalPath(m_job.get(), L("Twice"));
    std::filesystem::remove_all(P("local/Twice"));
    s.ReleaseFolderRemovalPath(m_job.get(), true);
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Twice")));
    Kept(FILE_ACTION_ADDED, L("Twice"));
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Twice"))) << "the second removal";
    Kept(FILE_ACTION_ADDED, L("Twice"));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Twice")));

    // A folder already gone when its removal starts: nothing of that removal is left to tell
    // of, and an addition at once ends the record.
    s.AddFolderRemovalPath(m_job.get(), L("Gone"));
    s.ReleaseFolderRemovalPath(m_job.get(), true);
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Gone/x.txt")));
    Kept(FILE_ACTION_ADDED, L("Gone"));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Gone")));

    // A removal that failed may have left the user's items: their removal is the user's.
    s.AddFolderRemovalPath(m_job.get(), L("Older"));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Older")));
    // One that failed half way: what it took is its own however late it is told of, what it
    // left is the user's.
    Dir("Half");
    Dir("Half/A");
    Touch("Half/A/took.txt", "t");
    Dir("Half/Z");
    Touch("Half/Z/kept.txt", "k");
    s.AddFolderRemovalPath(m_job.get(), L("Half"));
    std::filesystem::remove_all(P("local/Half/A"));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    for (const char* rel : {"Half/A/took.txt", "Half/A"})
        EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": taken by the failed removal";
    for (const char* rel : {"Half/Z/kept.txt", "Half/Z", "Half"})
        EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": left by the failed removal";
    // Made in a folder it left, after it began, and removed again before the failed removal's
    // time is up: the user's, however the monitor tells of it.
    for (const char* rel : {"Half/new.txt", "Half/Z/new.txt", "Half/N/n.txt", "Half/N"})
        EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": made after the removal began";
    Dir("Half/A");
    Kept(FILE_ACTION_ADDED, L("Half/A"));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Half/A"))) << "made again after the failed removal";

    // The folder of one that failed half way is still there, so its removal is never told of:
    // an item it took is made again once its own removal, or one above it, was told of, and
    // not before; nor while the job still runs, as it may take the item again.
    Dir("Again");
    for (const char* rel : {"Again/A", "Again/B", "Again/C", "Again/Z"})
        Dir(rel);
    Touch("Again/Z/kept.txt", "k");
    s.AddFolderRemovalPath(m_job.get(), L("Again"));
    for (const char* rel : {"Again/A", "Again/B", "Again/C"})
        std::filesystem::remove_all(P(std::string("local/") + rel));
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Again/C")));
    Kept(FILE_ACTION_ADDED, L("Again/C"));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Again/C"))) << "made again while the job ran";
    Kept(FILE_ACTION_ADDED, L("Again/B"));
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Again/B"))) << "an addition told of before the item's removal";
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Again/A")));
    Dir("Again/A");
    Kept(FILE_ACTION_ADDED, L("Again/A"));
    for (const char* rel : {"Again/A/theirs.txt", "Again/A"})
        EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": made again after the failed removal";

    // Asked again once its file was let go, the removal is made: the report of the folder's
    // removal is of that one, not of the one that left it, and an addition after it ends it.
    Dir("Held");
    Touch("Held/h.txt", "h");
    s.AddFolderRemovalPath(m_job.get(), L("Held"));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    s.AddFolderRemovalPath(m_job.get(), L("Held"));
    std::filesystem::remove_all(P("local/Held"));
    s.ReleaseFolderRemovalPath(m_job.get(), true);
    for (const char* rel : {"Held/h.txt", "Held"})
        EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": the second removal's";
    Kept(FILE_ACTION_ADDED, L("Held"));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Held"))) << "made again after the second removal";
}

// The monitor lost its reports: a completed removal of the pair's never hears of its own
// removal now, nor of the folder made again at its place before the loss. One whose folder a job
// of the pair brought back (a file, or an empty folder), or that is there again, no longer
// answers; one still waiting for its folder counts what the monitor tells of from now on; one
// under way is told of as before.
TEST_F(Progress, AFolderRemovalAfterTheMonitorLostItsReports) {
    CTelvaSession& s = Live();
    const auto removed = [&](const char* rel) {
        s.AddFolderRemovalPath(m_job.get(), L(rel));
        std::filesystem::remove_all(P(std::string("local/") + rel));
        s.ReleaseFolderRemovalPath(m_job.get(), true);
    };
    for (const char* rel : {"Back", "Empty", "Here", "Wait"}) {
        Dir(rel);
        removed(rel);
    }
    s.NoteLocalPathMadeByJob(L("Back/Sub/theirs.txt"));
    // A job brings an empty folder here (the engine's report of the folder done), and the
    // user has removed it again by the loss.
    Report empty = Folder(s, NORB_COPY_DIR_DONE, "Empty/Sub");
    std::swap(empty.src, empty.dest);
    EXPECT_EQ(Send(empty), 0);
    Dir("Here");
    // One that failed half way: its folder is still there, and a file brought into what it
    // took does not end what it answers for elsewhere; what it took that is there again at the
    // loss was made again.
    for (const char* rel : {"Half", "Half/A", "Half/B", "Half/Z"})
        Dir(rel);
    Touch("Half/Z/kept.txt", "k");
    s.AddFolderRemovalPath(m_job.get(), L("Half"));
    std::filesystem::remove_all(P("local/Half/A"));
    std::filesystem::remove_all(P("local/Half/B"));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    s.NoteLocalPathMadeByJob(L("Half/A/theirs.txt"));
    Dir("Half/A");
    Touch("Half/A/theirs.txt", "t");
    Dir("Run");
    s.AddFolderRemovalPath(m_job.get(), L("Run"));
    s.NoteLocalPathMadeByJob(L("Run/x.txt")); // not completed: counts nothing
    s.NoteLocalChangesLost();
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Back/Sub"))) << "brought back by a job of the pair";
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Empty/Sub"))) << "an empty folder brought back by a job";
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Here"))) << "there again";
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Wait/a.txt"))) << "not made again yet";
    Kept(FILE_ACTION_ADDED, L("Wait"));
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Wait"))) << "made again after the loss";
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Half/B"))) << "taken by the removal that failed half way";
    EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L("Half/Z/kept.txt"))) << "left by it";
    for (const char* rel : {"Half/A/theirs.txt", "Half/A"})
        EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": taken by it, and there again at the loss";
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Run/x.txt"))) << "a removal under way";
    Kept(FILE_ACTION_ADDED, L("Run"));
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Run"))) << "its own report comes last";
}


// A removal that failed half way, probed at its edges. What the removal took is the pair's
// own; what is made again after it is the user's. An item moved into its folder once the
// removal's listing was taken, and taken by the engine with the rest, is the pair's own too.
// Disabled, a known gap: the record takes such an item for the user's, so its removal goes up
// (a removal of a path the NAS does not hold, as the engine took the item here).
TEST_F(Progress, DISABLED_AFailedHalfWayRemovalAnswersForAnItemMovedInAfterItsListing) {
    CTelvaSession& s = Live();
    for (const char* rel : {"Gap", "Gap/A", "Gap/Z", "Else"})
        Dir(rel);
    Touch("Gap/A/c.txt", "c");
    Touch("Gap/Z/z.txt", "z");
    Touch("Else/doc.txt", "d");
    s.AddFolderRemovalPath(m_job.get(), L("Gap"));
    std::filesystem::rename(P("local/Else/doc.txt"), P("local/Gap/doc.txt"));
    std::filesystem::remove_all(P("local/Gap/A"));
    std::filesystem::remove(P("local/Gap/doc.txt"));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Gap/doc.txt"))) << "moved in after the listing and taken by the removal";
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Gap/A/c.txt")));
}

// Names of other scripts, the report in the disk's case and in another, and made again at a
// monitor loss in another case.
TEST_F(Progress, AFailedHalfWayRemovalKnowsNamesOfOtherScriptsAndCase) {
    CTelvaSession& s = Live();
    for (const char* rel : {"Hälfte", "Hälfte/Äpfel", "Hälfte/Ωmega", "Hälfte/Z"})
        Dir(rel);
    Touch("Hälfte/Äpfel/ß.txt", "s");
    Touch("Hälfte/Ωmega/ж.txt", "j");
    Touch("Hälfte/Z/k.txt", "k");
    s.AddFolderRemovalPath(m_job.get(), L("Hälfte"));
    std::filesystem::remove_all(P("local/Hälfte/Äpfel"));
    std::filesystem::remove_all(P("local/Hälfte/Ωmega"));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    for (const char* rel : {"Hälfte/Äpfel/ß.txt", "Hälfte/Äpfel", "hälfte/äpfel", "Hälfte/Ωmega/ж.txt",
                            "HÄLFTE/ΩMEGA/Ж.TXT"})
        EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": taken";
    for (const char* rel : {"Hälfte/Z/k.txt", "Hälfte/ñ.txt", "Hälfte/Z/ñ"})
        EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": left, or made after it began";
    // Ωmega is made again in another case (the other device's name); Äpfel in the same case.
    Dir("Hälfte/ωMEGA");
    Touch("Hälfte/ωMEGA/ж.txt", "theirs");
    Dir("Hälfte/Äpfel");
    s.NoteLocalChangesLost();
    for (const char* rel : {"Hälfte/Äpfel", "Hälfte/ωMEGA/ж.txt", "Hälfte/ωMEGA"})
        EXPECT_TRUE(Kept(FILE_ACTION_REMOVED, L(rel))) << rel << ": taken, and there again at the loss";
}

// Many taken folders back at a loss (more than the record keeps paths made again for as the
// monitor tells of them): each one's file, made again with it, is the user's to remove too.
TEST_F(Progress, AFailedHalfWayRemovalWithMoreTakenBackAtALossThanItKeeps) {
    CTelvaSession& s = Live();
    Dir("Many");
    Dir("Many/Z");
    Touch("Many/Z/kept.txt", "k");
    const int folders = 300;
    for (int i = 0; i < folders; ++i) {
        Dir("Many/D" + std::to_string(i));
        Touch("Many/D" + std::to_string(i) + "/f.txt", "f");
    }
    s.AddFolderRemovalPath(m_job.get(), L("Many"));
    for (int i = 0; i < folders; ++i)
        std::filesystem::remove_all(P("local/Many/D" + std::to_string(i)));
    s.ReleaseFolderRemovalPath(m_job.get(), false);
    for (int i = 0; i < folders; ++i) {
        Dir("Many/D" + std::to_string(i));
        Touch("Many/D" + std::to_string(i) + "/f.txt", "theirs");
    }
    s.NoteLocalChangesLost();
    std::string swallowed;
    int count = 0;
    for (int i = 0; i < folders; ++i) {
        const std::string rel = "Many/D" + std::to_string(i) + "/f.txt";
        if (!Kept(FILE_ACTION_REMOVED, L(rel))) {
            ++count;
            if (count <= 3)
                swallowed += " " + rel;
        }
    }
    EXPECT_EQ(count, 0) << "the user's removals taken for the failed removal's:" << swallowed << " ...";
}

// What the listing at a folder removal's start costs: 10,000 items, and 20,000 (past the bound).
// A measurement, not a check: run with --gtest_also_run_disabled_tests.
TEST_F(Progress, DISABLED_AFolderRemovalsStartListingTime) {
    CTelvaSession& s = Live();
    for (const auto& [top, items] : {std::pair<std::string, int>{"Ten", 10000}, {"Twenty", 20000}}) {
        Dir(top);
        for (int d = 0; d < items / 100; ++d) {
            const std::string folder = top + "/Folder with a longer name " + std::to_string(d);
            Dir(folder);
            for (int f = 0; f < 99; ++f)
                Touch(folder + "/document number " + std::to_string(f) + ".txt");
        }
        const auto start = std::chrono::steady_clock::now();
        s.AddFolderRemovalPath(m_job.get(), L(top));
        const auto ms =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() /
            1000.0;
        size_t bytes = 0;
        s.Lock();
        for (const auto& r : s.m_OwnFolderRemovals)
            for (const auto& key : r.took)
                bytes += key.capacity() * sizeof(wchar_t) + sizeof(std::wstring) + 32;
        s.Unlock();
        std::fprintf(stderr, "%s: %d items listed in %.1f ms, kept %.1f MB\n", top.c_str(), items, ms,
                     bytes / 1048576.0);
        s.ReleaseFolderRemovalPath(m_job.get(), true);
    }
}
TEST_F(Progress, AFolderDoneOrRemovedLeavesItsMarksAndAFailureIsFollowedUp) {
    CTelvaSession& s = Live();
    const auto queues = [&] {
        return std::make_pair(s.m_ScanFileActQue.GetCount(), s.m_BuildFullCacheActQue.GetCount());
    };
    // Done in a copy pass: the marks go; a folder the engine could not finish is scanned again.
    Report done = Folder(s, NORB_COPY_DIR_DONE, "made");
    MarkFolder(s, s.m_strSynchronizingMarkerPath, done.view);
    MarkFolder(s, s.m_strErrorMarkerPath, done.view);
    EXPECT_EQ(Send(done), 0);
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, done.view, TRUE));
    EXPECT_FALSE(Marked(s, s.m_strErrorMarkerPath, done.view, TRUE));
    auto before = queues();
    Report unfinished = Folder(s, NORB_COPY_DIR_DONE, "half", static_cast<DWORD>(-1));
    unfinished.kind = 0;
    Send(unfinished);
    EXPECT_EQ(queues().first, before.first + 1);

    // Removed with nothing left behind: only the view marks change.
    Report removed = Folder(s, NORB_REMOVE_DIR_COMPLETE, "old");
    MarkFolder(s, s.m_strSynchronizingMarkerPath, removed.view);
    before = queues();
    EXPECT_EQ(Send(removed), 0);
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, removed.view, TRUE));
    EXPECT_EQ(queues(), before);
    EXPECT_TRUE(m_window.FileUpdates().empty());
    EXPECT_TRUE(s.m_PostProcessPaths.empty());

    // A folder that cannot be removed is recorded once and marked as an ignored error.
    NasFile("locked/x.txt");
    Report denied = Folder(s, NORB_REMOVE_DIR_COMPLETE, "locked", ERROR_ACCESS_DENIED);
    Send(denied);
    Send(denied);
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].operation, 11);
    EXPECT_EQ(updates[0].errorCategory, 1);
    EXPECT_TRUE(Marked(s, s.m_strErrorIgnoreMarkerPath, denied.view, TRUE));
    EXPECT_EQ(queues(), before);

    // Another failure: both sides are looked at again.
    Report failed = Folder(s, NORB_RENAME_DIR_COMPLETE, "moved", ERROR_INVALID_FUNCTION);
    Send(failed);
    EXPECT_EQ(queues().first, before.first + 2);
    EXPECT_EQ(queues().second, before.second);
}

TEST_F(Progress, AFolderRemovalThatLeftEntriesRebuildsItsMirrorOrWaitsForTheNas) {
    CTelvaSession& s = Live();
    auto cache = std::make_unique<SyncPathInfo>(s.m_DestPathInfo);
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                           cache.get(), &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->SetFlags(kUpload);
    NasFile("f/.telva/.built");
    NasFile("f/left.txt");
    ASSERT_TRUE(Exists("nas/f/.telva/.built"));
    Report removal = Folder(s, NORB_REMOVE_DIR_COMPLETE, "f");
    removal.removed = 1;
    removal.destCache = N("f");

    // Without the NAS's own folder removal, the folder's mirror is emptied and built again.
    const UINT builds = s.m_BuildFullCacheActQue.GetCount();
    Send(removal);
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), builds + 1);
    EXPECT_FALSE(Exists("nas/f/.telva/.built"));
    EXPECT_FALSE(Exists("nas/f/left.txt"));
    EXPECT_TRUE(s.m_PostProcessPaths.empty());

    // A NAS that removes folders itself settles it after the job: the path waits for that.
    m_connection.m_bCapability4 = TRUE;
    Send(removal);
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), builds + 1);
    EXPECT_EQ(s.m_PostProcessPaths, std::vector<CString>{N("f")});
    Send(removal);
    EXPECT_EQ(s.m_PostProcessPaths.size(), 1u);
}

TEST_F(Progress, AScanThatLosesTheNasStopsAndAFolderWithoutItsMirrorIsBuilt) {
    CTelvaSession& s = Live();
    m_job->SetFlags(NORB_JOB_VIEW | NORB_JOB_SCAN | 0x1);
    for (ULONGLONG quiet : {0ull, 0x8000ull}) {
        SCOPED_TRACE(quiet);
        m_job->SetFlags(NORB_JOB_VIEW | NORB_JOB_SCAN | 0x1 | quiet);
        const UINT scans = s.m_ScanFileActQue.GetCount();
        Report lost = File(s, NORB_SCAN_FILE_COMPLETE, "x.txt");
        lost.status = ERROR_NETWORK_UNREACHABLE;
        EXPECT_EQ(Send(lost), NORB_PROGRESS_ABORT);
        EXPECT_EQ(s.m_ScanFileActQue.GetCount(), scans + (quiet ? 0 : 1));
        Report fine = File(s, NORB_SCAN_FILE_COMPLETE, "y.txt");
        EXPECT_EQ(Send(fine), 0);
    }

    // A cache check of a NAS folder whose listing was never mirrored whole builds it.
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, nullptr,
                           nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->SetFlags(NORB_JOB_VIEW | NORB_JOB_SCAN | NORB_FIX_CACHE);
    NasFile("built/.telva/.built");
    NasFile("bare/x.txt");
    const UINT builds = s.m_BuildFullCacheActQue.GetCount();
    for (const char* folder : {"built", "bare"}) {
        Report compared;
        compared.code = NORB_SCAN_DIR_COMPLETE;
        compared.kind = NORB_SYNC_EQUAL + 1;
        compared.src = N(folder);
        compared.dest = L(folder);
        EXPECT_EQ(Send(compared), 0);
    }
    EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), builds + 1);
}

TEST_F(Progress, AConversionJobsEndSettlesItsRowsOrWaitsForItsFolder) {
    CTelvaSession& s = Live();
    ASSERT_TRUE(s.m_pConvertFileTable);
    m_job->SetFlags((0x1ull << 32) | NORB_JOB_VIEW | 0x1);
    ConvertFileRecord row;
    row.Path = L("c");
    row.IsDir = TRUE;
    row.TriggerAction = 0x100000000ll;
    ASSERT_GT(s.m_pConvertFileTable->InsertDataAtTail(&row), 0);
    const auto rows = [&] {
        std::vector<ConvertFileRecord> all;
        s.m_pConvertFileTable->GetDataInfo(all, 0);
        return all.size();
    };
    Report end = Folder(s, NORB_JOB_END, "c");

    // A cancelled job changed nothing that could be settled.
    m_job->m_bCanceled = TRUE;
    Send(end);
    EXPECT_EQ(rows(), 1u);
    m_job->m_bCanceled = FALSE;

    // Entries of the folder still synchronizing: the folder waits, listed once.
    const CString inside = s.MapLocalToView(L(std::string("c\\x.txt")), FALSE);
    ASSERT_TRUE(
        s.UpdateView(&s.m_ViewPathInfo, inside, s.m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, FALSE));
    Send(end);
    Send(end);
    EXPECT_EQ(s.m_ConvertPendingPathList, std::vector<CString>{L("c")});
    EXPECT_EQ(rows(), 1u);

    // Once they are done the folder's rows of that trigger go.
    s.UpdateView(&s.m_ViewPathInfo, inside, s.m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, FALSE);
    Send(end);
    EXPECT_EQ(rows(), 0u);
}

TEST_F(Progress, ATransferTheEngineCanGoOnFromKeepsItsResumePointUntilTheFileIsDone) {
    CTelvaSession& s = Live();
    m_job->SetFlags(kUpload | NORB_JOB_RESUME);
    auto cut = std::make_unique<NorbResumeInfo>();
    wcscpy(cut->szTempName, W("tmp\\big.part").GetString());
    cut->llOffset = 100;
    cut->llSourceSize = 300;
    cut->ftSourceTime = FILETIME{0x1234, 0x01D0};
    Report stopped = File(s, NORB_COPY_FILE_COMPLETE, "big.bin");
    stopped.status = ERROR_RETRY;
    stopped.resume = cut.get();
    Send(stopped);

    // The next copy of the file starts where the last one stopped.
    const auto enter = [&](ULONGLONG flags) {
        m_job->SetFlags(flags);
        s.m_mapProcessingFile.clear();
        auto given = std::make_unique<NorbResumeInfo>();
        Report r = File(s, NORB_COPY_FILE_ENTER, "big.bin");
        r.resume = given.get();
        EXPECT_EQ(Send(r), 0);
        return given;
    };
    auto resumed = enter(kUpload | NORB_JOB_RESUME);
    EXPECT_EQ(CString(resumed->szTempName), W("tmp\\big.part"));
    EXPECT_EQ(resumed->llOffset, 100);
    EXPECT_EQ(resumed->llSourceSize, 300);
    EXPECT_EQ(resumed->ftSourceTime.dwLowDateTime, 0x1234u);
    EXPECT_EQ(resumed->ftSourceTime.dwHighDateTime, 0x01D0u);
    EXPECT_EQ(enter(kUpload)->szTempName[0], 0) << "a job that does not resume is given nothing";

    // Done (or failed for good): the resume point goes with the transfer.
    Report done = File(s, NORB_COPY_FILE_COMPLETE, "big.bin");
    done.resume = cut.get();
    Send(done);
    EXPECT_EQ(enter(kUpload | NORB_JOB_RESUME)->szTempName[0], 0);
}

TEST_F(Progress, AHomeOrNasFolderThatWentAwayIsCheckedAgainAndALockedOneEndsTheJob) {
    CTelvaSession& s = Live();
    Report home = File(s, NORB_COPY_FILE_COMPLETE, "h.txt");
    home.status = static_cast<DWORD>(-32);
    EXPECT_EQ(Send(home), NORB_PROGRESS_RETRY) << "the file is tried again";
    EXPECT_EQ(m_connection.m_nHomeFolderChecks, 1);

    Report folder = File(s, NORB_COPY_FILE_COMPLETE, "f.txt");
    folder.status = static_cast<DWORD>(-33);
    EXPECT_EQ(Send(folder), 0);
    s.m_bIsLocked = TRUE;
    EXPECT_EQ(Send(folder), 7);
    EXPECT_EQ(m_connection.m_nSyncingFolderChecks, 2);
    s.m_bIsLocked = FALSE;
}

TEST_F(Progress, AFolderBeyondTheNasListingLimitTellsTheLimit) {
    CTelvaSession& s = Live();
    s.m_unMaxFileListCount = 0;
    Report other = Folder(s, NORB_SCAN_DIR_COMPLETE, "big", ERROR_ACCESS_DENIED);
    other.maxFileList = 700;
    Send(other);
    EXPECT_EQ(s.m_unMaxFileListCount, 0u) << "only the not-supported answer carries the limit";
    Report none = Folder(s, NORB_SCAN_DIR_COMPLETE, "big", ERROR_NOT_SUPPORTED);
    Send(none);
    EXPECT_EQ(s.m_unMaxFileListCount, 0u) << "no limit given";
    Report limited = none;
    limited.maxFileList = 700;
    Send(limited);
    EXPECT_EQ(s.m_unMaxFileListCount, 700u);
    DWORD stored = 0, size = sizeof(stored);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, s.m_strRegPath, L"MaxFileListCount", RRF_RT_REG_DWORD, nullptr,
                           &stored, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, 700u);
}

} // namespace

TEST_F(Progress, EachFileBooksTheQuotaAndTheSummaryOfItsSide) {
    CTelvaSession& s = Live();
    s.m_strShareFolderAlias = L"Public";
    Touch("u.txt", "abc");
    Send(File(s, NORB_COPY_FILE_COMPLETE, "u.txt"));

    // A changed upload books only the change of its size: the view record keeps the size
    // the NAS copy had when the file was entered.
    Touch("m.txt", "abc");
    Report enter = File(s, NORB_COPY_FILE_ENTER, "m.txt");
    {
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(enter.view, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0,
                                s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
                  0);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = 10;
        ASSERT_EQ(NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_SIZE), 0);
        NorbCloseFile(&entry);
    }
    EXPECT_EQ(Send(enter), 0);
    EXPECT_EQ(m_job->m_llPreviousSize, 10);
    Report changed = File(s, NORB_COPY_FILE_COMPLETE, "m.txt");
    changed.direction = 2;
    Send(changed);

    // A file removed on the NAS gives its bytes back.
    Report removed = File(s, NORB_REMOVE_FILE_COMPLETE, "gone.txt");
    removed.direction = 3;
    removed.progress.llFileSize = 5;
    Send(removed);
    const auto bookings = m_connection.QuotaBookings();
    ASSERT_EQ(bookings.size(), 3u);
    EXPECT_EQ(bookings[0].bytes, 3);
    EXPECT_TRUE(bookings[0].added);
    EXPECT_EQ(bookings[0].alias, L"Public");
    EXPECT_EQ(bookings[1].bytes, 7);
    EXPECT_FALSE(bookings[1].added);
    EXPECT_EQ(bookings[2].bytes, 5);
    EXPECT_FALSE(bookings[2].added);

    // Downloads and local removals are counted for the cycle's summary; a file from a LAN
    // peer is counted as such and recorded as from the client.
    m_job->SetFlags(kDownload);
    Report down = File(s, NORB_COPY_FILE_COMPLETE, "d.txt", true);
    down.direction = 1; // a new file
    Send(down);
    m_job->m_bFromPeer = true;
    Report peer = File(s, NORB_COPY_FILE_COMPLETE, "p.txt", true);
    peer.direction = 1;
    Send(peer);
    m_job->m_bFromPeer = false;
    Report gone = File(s, NORB_REMOVE_FILE_COMPLETE, "l.txt", true);
    gone.direction = 3;
    Send(gone);
    EXPECT_EQ(s.m_SyncSummary.unDownloadedFiles, 2u);
    EXPECT_EQ(s.m_SyncSummary.unLanDownloadedFiles, 1u);
    EXPECT_EQ(s.m_SyncSummary.unDeletedLocalFiles, 1u);
    EXPECT_TRUE(s.m_SyncSummary.strLastPath.Right(6) == L"\\l.txt")
        << "the balloon names the last file counted";
    EXPECT_EQ(m_connection.QuotaBookings().size(), 3u) << "no booking for the local side";
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 6u);
    EXPECT_EQ(updates[3].secondCode, 2);
    EXPECT_EQ(updates[4].secondCode, 3);
}

TEST_F(Progress, ChangedUploadsEnteredTogetherEachBookTheChangeOfTheirOwnSize) {
    // The engine carries the files of a folder copy side by side: both files enter before
    // either ends, and each end books against the size its own NAS copy had.
    CTelvaSession& s = Live();
    s.m_strShareFolderAlias = L"Public";
    const auto enterWithRecord = [&](const std::string& name, LONGLONG before) {
        Touch(name, "abc");
        Report enter = File(s, NORB_COPY_FILE_ENTER, name);
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(enter.view, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0,
                                s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
                  0);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = before;
        ASSERT_EQ(NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_SIZE), 0);
        NorbCloseFile(&entry);
        EXPECT_EQ(Send(enter), 0);
    };
    enterWithRecord("a.txt", 10);
    enterWithRecord("b.txt", 1);
    Report a = File(s, NORB_COPY_FILE_COMPLETE, "a.txt");
    a.direction = 2;
    Send(a);
    Report b = File(s, NORB_COPY_FILE_COMPLETE, "b.txt");
    b.direction = 2;
    Send(b);
    const auto bookings = m_connection.QuotaBookings();
    ASSERT_EQ(bookings.size(), 2u);
    EXPECT_EQ(bookings[0].bytes, 7);
    EXPECT_FALSE(bookings[0].added);
    EXPECT_EQ(bookings[1].bytes, 2);
    EXPECT_TRUE(bookings[1].added);
    EXPECT_TRUE(m_job->m_PreviousSizes.empty()) << "every ended file lets its size go";
}

TEST_F(Progress, AConversionRecordsOnlyAFileItMadeLocalAndSettlesItsRow) {
    CTelvaSession& s = Live();
    ASSERT_TRUE(s.m_pConvertFileTable);
    m_job->SetFlags(kDownload | (0x1ull << 32));
    const auto rowsOf = [&](const char* name) {
        std::vector<ConvertFileRecord> all;
        s.m_pConvertFileTable->GetDataInfo(all, 0);
        return std::count_if(all.begin(), all.end(),
                             [&](const ConvertFileRecord& r) { return r.Path == L(std::string(name)); });
    };
    ASSERT_NO_FATAL_FAILURE(QueueConversions(s));
    for (const char* name : {"whole.txt", "placeholder.txt"}) {
        Report enter = File(s, NORB_COPY_FILE_ENTER, name, true);
        EXPECT_EQ(Send(enter), 0);
        EXPECT_EQ(m_job->m_bHydrated, std::string(name) == "placeholder.txt");
        Report done = File(s, NORB_COPY_FILE_COMPLETE, name, true);
        done.direction = 2;
        Send(done);
        EXPECT_EQ(rowsOf(name), 0) << name;
    }
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u) << "the file that was already whole is not news";
    EXPECT_EQ(updates[0].operation, 13);
    EXPECT_EQ(updates[0].secondCode, 1);
    EXPECT_EQ(updates[0].localPath, L(std::string("placeholder.txt")));
}

TEST_F(Progress, DownloadsEnteredTogetherEachEndWithTheirOwnStartAndLetGoOfTheirOwnPath) {
    // The engine carries the files of a folder copy from the NAS side by side: both files
    // enter before either ends, and each end takes back what its own start noted.
    CTelvaSession& s = Live();
    ASSERT_TRUE(s.m_pConvertFileTable);
    m_job = std::make_unique<CBackJob>();
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, nullptr,
                           nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->m_PathInfo1.nConnectionType = 4; // the local tree stands for the NAS
    m_job->SetFlags(kDownload | (0x1ull << 32));
    ASSERT_NO_FATAL_FAILURE(QueueConversions(s));
    const auto marked = [&] {
        std::vector<CString> paths;
        for (const auto& entry : s.m_ProcessFileList)
            paths.push_back(entry.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const CString placeholder = L(std::string("placeholder.txt")), whole = L(std::string("whole.txt"));
    for (const char* name : {"placeholder.txt", "whole.txt"})
        EXPECT_EQ(Send(File(s, NORB_COPY_FILE_ENTER, name, true)), 0) << name;
    EXPECT_EQ(marked(), (std::vector<CString>{placeholder, whole}));

    Report first = File(s, NORB_COPY_FILE_COMPLETE, "placeholder.txt", true);
    Send(first);
    EXPECT_EQ(marked(), std::vector<CString>{whole}) << "the file still in flight stays marked";
    const auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u) << "the file made whole is news, by its own start";
    EXPECT_EQ(updates[0].localPath, placeholder);

    Send(File(s, NORB_COPY_FILE_COMPLETE, "whole.txt", true));
    EXPECT_EQ(marked(), std::vector<CString>{});
    EXPECT_EQ(m_window.FileUpdates().size(), 1u) << "the file that was already whole is not news";
    EXPECT_TRUE(m_job->m_FileStarts.empty()) << "every ended file lets its start go";
}

// A download tells the size and time it gave the file; a file written here before the job let
// its path go is the user's, and the report of that write goes up, for a file that came down
// alone and for the first file of a batch, which the job lets go only after the batch's others.
TEST_F(Progress, AFileWrittenHereBeforeItsDownloadLetItGoIsTheUsersAloneOrInABatch) {
    CTelvaSession& s = Live();
    m_job = std::make_unique<CBackJob>();
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo, nullptr,
                           nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->m_PathInfo1.nConnectionType = 4; // the local tree stands for the NAS
    m_job->SetFlags(kDownload);
    for (const bool batch : {false, true}) {
        const std::string name = batch ? "lead.txt" : "alone.txt";
        SCOPED_TRACE(name);
        ASSERT_EQ(Send(File(s, NORB_COPY_FILE_ENTER, name, true)), 0);
        Touch(name, "the NAS's version");
        WIN32_FILE_ATTRIBUTE_DATA left{};
        ASSERT_TRUE(GetFileAttributesExW(L(name), GetFileExInfoStandard, &left));
        Touch(name, "the user's edit, written at once");

        Report done = File(s, NORB_COPY_FILE_COMPLETE, name, true);
        done.progress.llFileSize = left.nFileSizeLow;
        done.progress.ullLastWriteTime = (static_cast<ULONGLONG>(left.ftLastWriteTime.dwHighDateTime) << 32) |
                                         left.ftLastWriteTime.dwLowDateTime;
        if (batch) {
            done.multi.nCount = 2;
            done.multi.ppEntries =
                static_cast<NorbMultiPartEntry**>(std::calloc(3, sizeof(NorbMultiPartEntry*)));
            for (int i = 0; i < 2; ++i)
                done.multi.ppEntries[i] =
                    static_cast<NorbMultiPartEntry*>(std::calloc(1, sizeof(NorbMultiPartEntry)));
            wcscpy(done.multi.ppEntries[0]->szName, L"lead.txt");
            wcscpy(done.multi.ppEntries[1]->szName, L"other.txt");
            Touch("other.txt", "came down with it");
        }
        Send(done);
        EXPECT_TRUE(s.m_ProcessFileList.empty());
        EXPECT_FALSE(s.FindProcessFileInList(L(name), FILE_ACTION_MODIFIED))
            << "the user's edit was taken for the download's own";
    }
}

TEST_F(Progress, AnOfficeDocumentsPinFollowsItIntoTheViewTree) {
    CTelvaSession& s = Live();
    s.m_bUseSpaceSaving = 1;
    Touch("report.docx", "abc");
    Report done = File(s, NORB_COPY_FILE_COMPLETE, "report.docx");
    std::filesystem::create_directories(std::filesystem::path(P("info/.view")));
    telvatest::WriteFileBytes(P("info/.view/report.docx.file"), "");
    ASSERT_EQ(done.view, W("info\\.view\\report.docx.file"));
    const auto viewPinned = [&] { return (GetFileAttributesW(done.view) & FILE_ATTRIBUTE_PINNED) != 0; };

    // A pinned file pins its view entry, at its end and at its scan alike; an unpinned one
    // drops the pin.
    ASSERT_TRUE(SetFileAttributesW(done.src, FILE_ATTRIBUTE_PINNED));
    Send(done);
    EXPECT_TRUE(viewPinned());
    ASSERT_TRUE(SetFileAttributesW(done.src, FILE_ATTRIBUTE_NORMAL));
    Send(done);
    EXPECT_FALSE(viewPinned());
    ASSERT_TRUE(SetFileAttributesW(done.src, FILE_ATTRIBUTE_PINNED));
    Report scanned = File(s, NORB_SCAN_FILE_COMPLETE, "report.docx");
    scanned.kind = NORB_SYNC_EQUAL;
    Send(scanned);
    EXPECT_TRUE(viewPinned());

    // Outside space-saving mode nothing changes.
    s.m_bUseSpaceSaving = 0;
    ASSERT_TRUE(SetFileAttributesW(done.src, FILE_ATTRIBUTE_NORMAL));
    Send(done);
    EXPECT_TRUE(viewPinned());

    // An uploaded ".xls" is noted once for a later look; other documents are not.
    s.m_bUseSpaceSaving = 1;
    Touch("sheet.xls", "abc");
    Report sheet = File(s, NORB_COPY_FILE_COMPLETE, "sheet.xls");
    Send(sheet);
    Send(sheet);
    EXPECT_EQ(s.m_MSRecheckFilePathList, std::vector<CString>{sheet.src});
}

TEST_F(Progress, AFailedFileIsScannedAgainAndANameOfOtherCaseIsSettled) {
    CTelvaSession& s = Live();
    // A failure of no kind of its own: counted on its synchronizing mark and scanned again.
    Touch("r.txt", "abc");
    Report failed = File(s, NORB_COPY_FILE_COMPLETE, "r.txt");
    failed.status = ERROR_GEN_FAILURE;
    failed.progress.dwAttempts = 0;
    const UINT scans = s.m_ScanFileActQue.GetCount();
    EXPECT_EQ(Send(failed), 0);
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, failed.view));
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), scans + 1);

    // An upload against the NAS mirror whose entry has another case than the file.
    SyncPathInfo cache{};
    OpenLocalTree(cache, "cache");
    m_job = std::make_unique<CBackJob>();
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                           &cache, &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->SetFlags(kUpload);
    Touch("foo.txt", "abc");
    Report mismatch = File(s, NORB_COPY_FILE_COMPLETE, "foo.txt");
    mismatch.status = 12;
    mismatch.destCache = W("cache\\foo.txt");
    // The NAS no longer has the mirror's name: the mirror entry goes.
    telvatest::WriteFileBytes(P("cache/Foo.txt"), "");
    Send(mismatch);
    EXPECT_FALSE(Exists("cache/Foo.txt"));
    EXPECT_TRUE(s.m_CaseConflictPathList.empty());
    // The NAS has it: the name is a case conflict, listed once.
    telvatest::WriteFileBytes(P("cache/Foo.txt"), "");
    TouchNas("Foo.txt", "abc");
    Send(mismatch);
    Send(mismatch);
    EXPECT_TRUE(Exists("cache/Foo.txt"));
    EXPECT_EQ(s.m_CaseConflictPathList, std::vector<CString>{N("Foo.txt")});

    // A download whose local name has another case than the NAS's.
    s.m_CaseConflictPathList.clear();
    m_job->SetFlags(kDownload);
    Touch("Bar.txt", "abc");
    TouchNas("bar.txt", "abc");
    Report local = File(s, NORB_COPY_FILE_COMPLETE, "bar.txt", true);
    local.status = 12;
    Send(local);
    EXPECT_EQ(s.m_CaseConflictPathList, std::vector<CString>{N("bar.txt")});
}
