// The engine's verdicts on the entries a scan compared: the action each asks for in the queue
// of its direction, the entries left alone, archived or held as case conflicts, and the
// reports with an error or a deferred entry.
#include "ScanReportSupport.h"

#include "TelvaUtils.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

using sessiontest::kScanDownload;
using sessiontest::kScanUpload;
using sessiontest::ScanReport;

class ScanComplete : public sessiontest::ScanReportTest {
protected:
    size_t SkipLinesWithDuplicate() const {
        return LogLinesWith(L"Skip action(") - LogLinesWith(L"(bDuplicate=0)");
    }
};

TEST_F(ScanComplete, EachVerdictQueuesTheActionOfItsDirectionOrNothing) {
    CTelvaSession& s = Live();
    // Nothing to do: no action and no mark.
    ScanReport equal = Entry(s, "same.txt", false, NORB_SYNC_EQUAL);
    EXPECT_EQ(Send(equal), 0);
    EXPECT_EQ(Queued(s), 0u);
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, equal.view));

    // A local file the NAS lacks: an upload of it, marked as synchronising.
    Touch("new.txt", "abc");
    ScanReport copy = Entry(s, "new.txt");
    EXPECT_EQ(Send(copy), 0);
    ASSERT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, copy.view));
    CFileAction* head = nullptr;
    ASSERT_TRUE(s.m_SyncUploadFileActQue.GetDataAtHead(&head, FALSE) && head);
    EXPECT_EQ(head->Action, static_cast<DWORD>(FILE_ACTION_MODIFIED));
    EXPECT_EQ(head->FileName, copy.src);

    // The same file reported again while its action waits: one action, one skip line.
    EXPECT_EQ(Send(copy), 0);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
    EXPECT_EQ(SkipLinesWithDuplicate(), 1u);
    EXPECT_EQ(LogLinesWith(L"(bDuplicate=1)"), 1u);

    // A download job: files to the file queue, a folder of a folders-first job to its own.
    Job(s, kScanDownload | 0x2000000);
    TouchNas("n.txt", "abc");
    ScanReport file = Entry(s, "n.txt");
    Send(file);
    EXPECT_EQ(s.m_SyncDownloadFileActQue.GetCount(), 1u);
    ScanReport folder = Entry(s, "nd", true);
    Send(folder);
    EXPECT_EQ(s.m_SyncDownloadFolderActQue.GetCount(), 1u);
    Job(s, kScanDownload);
    ScanReport plainFolder = Entry(s, "nd2", true);
    Send(plainFolder);
    EXPECT_EQ(s.m_SyncDownloadFileActQue.GetCount(), 2u) << "without folders first a folder is a file action";
    EXPECT_EQ(s.m_SyncDownloadFolderActQue.GetCount(), 1u);
}

TEST_F(ScanComplete, ARemovalOfADownloadIsArchivedInSmartDeleteModeAndBlockedByIgnoredErrors) {
    CTelvaSession& s = Live(kScanDownload);
    m_connection.m_nSyncModeType = 2;
    ScanReport gone = Entry(s, "gone.txt", false, NORB_SYNC_REMOVE);
    ViewRecord(s, gone.view);
    EXPECT_EQ(Send(gone), 0);
    EXPECT_EQ(Queued(s), 0u) << "archived for the smart-delete centre instead";
    EXPECT_TRUE(InView(s, MarkOf(s, s.m_strArchivePath, gone.view)));

    // A job that never archives queues the removal.
    Job(s, kScanDownload | 0x80000000);
    ScanReport removal = Entry(s, "gone2.txt", false, NORB_SYNC_REMOVE);
    ViewRecord(s, removal.view);
    Send(removal);
    ASSERT_EQ(s.m_SyncDownloadFileActQue.GetCount(), 1u);
    CFileAction* head = nullptr;
    ASSERT_TRUE(s.m_SyncDownloadFileActQue.GetDataAtHead(&head, FALSE) && head);
    EXPECT_EQ(head->Action, static_cast<DWORD>(FILE_ACTION_REMOVED));
    EXPECT_EQ(head->FileName, removal.dest);

    // A folder with an ignored error below it is not removed, nor archived.
    m_connection.m_nSyncModeType = 1;
    ScanReport folder = Entry(s, "kept", true, NORB_SYNC_REMOVE);
    const CString inner = s.MapLocalToView(L("kept\\bad.txt"), FALSE);
    Mark(s, s.m_strErrorIgnoreMarkerPath, inner);
    Send(folder);
    EXPECT_EQ(s.m_SyncDownloadFileActQue.GetCount(), 1u);
    EXPECT_FALSE(InView(s, MarkOf(s, s.m_strArchivePath, folder.view), TRUE));
}

// The pair removed a folder here (the NAS removed it and made it again) and has not brought the
// new one down yet: a scan of the NAS's new folder finds the old one's items gone here since
// their records. That is the pair's removal, not the user's: nothing of it goes to the NAS,
// until the change monitor tells of the path made again here.
TEST_F(ScanComplete, AnItemAFolderRemovalOfThePairsTookIsNotRemovedFromTheNas) {
    CTelvaSession& s = Live(kScanDownload | 0x80000000);
    CBackJob removal;
    Dir("Old");
    s.AddFolderRemovalPath(&removal, L("Old"));
    std::filesystem::remove_all(P("local/Old"));
    s.ReleaseFolderRemovalPath(&removal, true);
    for (const char* rel : {"Old/a.txt", "Old/Sub/b.txt"}) {
        ScanReport gone = Entry(s, rel, false, NORB_SYNC_REMOVE);
        ViewRecord(s, gone.view);
        EXPECT_EQ(Send(gone), 0);
        EXPECT_EQ(Queued(s), 0u) << rel;
    }
    // A folder beside it whose name begins the same is the user's to remove.
    ScanReport beside = Entry(s, "Older/o.txt", false, NORB_SYNC_REMOVE);
    ViewRecord(s, beside.view);
    Send(beside);
    EXPECT_EQ(Queued(s), 1u);
    // Told of its removal and of the folder made again here, what is gone there is the user's.
    EXPECT_FALSE(Kept(FILE_ACTION_REMOVED, L("Old")));
    Kept(FILE_ACTION_ADDED, L("Old"));
    ScanReport again = Entry(s, "Old/Sub/b.txt", false, NORB_SYNC_REMOVE);
    Send(again);
    EXPECT_EQ(Queued(s), 2u);
}

TEST_F(ScanComplete, ALocalDeletionTheArchiveCannotHoldIsNeverCarriedToTheNasInSmartDeleteMode) {
    CTelvaSession& s = Live(kScanDownload);
    m_connection.m_nSyncModeType = 2;
    // No view record to copy into the archive: the entry cannot be written.
    ScanReport file = Entry(s, "kept.txt", false, NORB_SYNC_REMOVE);
    EXPECT_EQ(Send(file), 0);
    EXPECT_EQ(Queued(s), 0u) << "the NAS copy stays; the next scan tries the archive again";
    EXPECT_EQ(LogLinesWith(L"::AddArchivePath("), 1u);
    EXPECT_FALSE(InView(s, MarkOf(s, s.m_strArchivePath, file.view)));
    ViewRecord(s, file.view);
    Send(file);
    EXPECT_EQ(Queued(s), 0u);
    EXPECT_TRUE(InView(s, MarkOf(s, s.m_strArchivePath, file.view))) << "archived at the next try";

    // A folder is archived by its marker, and its removal is not queued either.
    ScanReport folder = Entry(s, "keptdir", true, NORB_SYNC_REMOVE);
    Send(folder);
    EXPECT_EQ(Queued(s), 0u);
    EXPECT_TRUE(InView(s, MarkOf(s, s.m_strArchivePath, folder.view + L"\\.telva\\.archivefolder")));
}

// A conflict a scan finds is recorded with the side it compared from, which tells the policy
// which copy is whose.
TEST_F(ScanComplete, AConflictIsRecordedWithTheSideTheScanComparedFrom) {
    CTelvaSession& s = Live();
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "from the NAS" : "from the local folder");
        Job(s, download ? kScanDownload : kScanUpload);
        const std::string name = download ? "n.txt" : "l.txt";
        if (download)
            TouchNas(name, "abc");
        else
            Touch(name, "abc");
        ScanReport conflict = Entry(s, name, false, NORB_SYNC_CONFLICT);
        Send(conflict);
        ASSERT_FALSE(s.m_ConflictFileList.empty());
        EXPECT_EQ(s.m_ConflictFileList.back().IsDuringRestore, download ? TRUE : FALSE);
    }
    EXPECT_EQ(s.m_ConflictFileList.size(), 2u);
}

TEST_F(ScanComplete, ANameThatDiffersOnlyInCaseIsHeldOnceAsACaseConflict) {
    CTelvaSession& s = Live(kScanDownload);
    TouchNas("Report.txt", "abc");
    Touch("report.txt", "xyz");
    ScanReport r = Entry(s, "Report.txt");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Send(r), 0);
    EXPECT_EQ(Queued(s), 0u);
    ASSERT_EQ(s.m_CaseConflictPathList.size(), 1u);
    EXPECT_EQ(s.m_CaseConflictPathList[0], N("Report.txt"));
}

TEST_F(ScanComplete, AFileGoneOnBothSidesLosesItsViewRecordCacheCopyAndMarks) {
    CTelvaSession& s = OpenLive();
    // The NAS mirror of this pair: a folder of the view's own store.
    auto mirror = std::make_unique<SyncPathInfo>(s.m_ViewPathInfo);
    Job(s, kScanUpload, mirror.get());
    ScanReport r = Entry(s, "both.txt", false, NORB_SYNC_EQUAL);
    r.status = ERROR_FILE_NOT_FOUND;
    r.destCache = s.MapLocalToView(L("mirror\\both.txt"), FALSE);
    ViewRecord(s, r.view);
    ViewRecord(s, r.destCache);
    Mark(s, s.m_strSynchronizingMarkerPath, r.view);
    Mark(s, s.m_strResumePath, r.view);
    Send(r);
    EXPECT_FALSE(InView(s, r.view));
    EXPECT_FALSE(InView(s, r.destCache));
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, r.view));
    EXPECT_FALSE(Marked(s, s.m_strResumePath, r.view));

    // Present on the other side: the record stays.
    TouchNas("here.txt", "abc");
    ScanReport here = Entry(s, "here.txt", false, NORB_SYNC_EQUAL);
    here.status = ERROR_FILE_NOT_FOUND;
    ViewRecord(s, here.view);
    Mark(s, s.m_strSynchronizingMarkerPath, here.view);
    Send(here);
    EXPECT_TRUE(InView(s, here.view));
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, here.view));
}

TEST_F(ScanComplete, APermanentErrorIsRecordedOnceAndOnlyAFolderMayHaveTooManyFiles) {
    CTelvaSession& s = Live();
    ScanReport denied = Entry(s, "denied.txt", false, NORB_SYNC_COPY);
    denied.status = ERROR_ACCESS_DENIED;
    Send(denied);
    Send(denied);
    auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u) << "the second report finds the ignored mark";
    EXPECT_EQ(updates[0].operation, 1);
    EXPECT_EQ(updates[0].errorCategory, 1);
    EXPECT_TRUE(Marked(s, s.m_strErrorIgnoreMarkerPath, denied.view));
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, denied.view));

    ScanReport many = Entry(s, "many", true, NORB_SYNC_COPY);
    many.status = ERROR_NOT_SUPPORTED;
    Send(many);
    updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].operation, 5);
    EXPECT_EQ(updates[1].errorCategory, 5);

    ScanReport file50 = Entry(s, "f50.txt", false, NORB_SYNC_COPY);
    file50.status = ERROR_NOT_SUPPORTED;
    Send(file50);
    EXPECT_EQ(m_window.FileUpdates().size(), 2u) << "a file with 50 is no permanent error";
    EXPECT_TRUE(Marked(s, s.m_strSynchronizingMarkerPath, file50.view));
    EXPECT_FALSE(Marked(s, s.m_strErrorIgnoreMarkerPath, file50.view));
}

TEST_F(ScanComplete, ADeferredFileReportedAgainUnchangedKeepsItsErrorViewFile) {
    CTelvaSession& s = Live();
    ScanReport later = Entry(s, "later.txt", false, NORB_SYNC_DEFERRED);
    later.status = 32;
    Send(later);
    const CString errorFile = MarkOf(s, s.m_strErrorMarkerPath, later.view);
    const auto retryCount = [&] {
        auto info = std::make_unique<NorbViewFileInfo>();
        return NorbGetViewFileInfoByPath(s.m_ViewPathInfo.hConnection, 2, errorFile, NORB_VIEW_ALL, FALSE,
                                         info.get())
                   ? info->dwRetryCount
                   : 0u;
    };
    ASSERT_EQ(retryCount(), 0xFFFFFFFFu);
    EXPECT_EQ(s.m_SkippedFileList.size(), 1u);
    // The record is marked by hand; an unchanged report leaves it, a changed one rewrites it.
    HANDLE entry = nullptr;
    ASSERT_EQ(NorbOpenFile4(errorFile, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                            s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    info->dwRetryCount = 7;
    NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_RETRY_COUNT);
    NorbCloseFile(&entry);
    later.progress.ullLastWriteTime += 10000000; // one second: the same time
    Send(later);
    EXPECT_EQ(retryCount(), 7u);
    EXPECT_EQ(s.m_SkippedFileList.size(), 1u);
    later.progress.llFileSize = 4;
    Send(later);
    EXPECT_EQ(retryCount(), 0xFFFFFFFFu);
}

TEST_F(ScanComplete, AnUncomparedFileIsScannedAgainUnlessItIsGone) {
    CTelvaSession& s = Live();
    ScanReport busy = Entry(s, "busy.txt", false, NORB_SYNC_UNKNOWN);
    busy.status = 1460;
    const UINT scans = s.m_ScanFileActQue.GetCount();
    Send(busy);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), scans + 1);
    ScanReport gone = Entry(s, "gone.txt", false, NORB_SYNC_UNKNOWN);
    gone.status = ERROR_FILE_NOT_FOUND;
    Send(gone);
    EXPECT_EQ(s.m_ScanFileActQue.GetCount(), scans + 1) << "a vanished file would be reported again for ever";
}

// A scan of a whole side that failed (the NAS refused the session as the pass began) is
// no folder a later refresh of the marks settles: the pair makes its pass again. A folder
// below the root is left to that refresh.
TEST_F(ScanComplete, AFailedScanOfAWholeSideAsksForTheWholePassAgain) {
    CTelvaSession& s = Live();
    const auto bare = [](CString path) {
        path.TrimRight(L'\\');
        return path;
    };
    for (const ULONGLONG job : {kScanUpload, kScanDownload}) {
        Job(s, job);
        s.m_bReconnect = 0;
        ScanReport sub = Entry(s, "sub", true, 0);
        sub.status = static_cast<DWORD>(-1);
        Send(sub);
        EXPECT_FALSE(s.m_bReconnect);
        ScanReport whole = Entry(s, "", true, 0);
        whole.src = bare(whole.src);
        whole.dest = bare(whole.dest);
        whole.status = static_cast<DWORD>(-1);
        Send(whole);
        EXPECT_TRUE(s.m_bReconnect) << "the failed pass is not made again";
        s.m_bReconnect = 0;
        whole.status = ERROR_ACCESS_DENIED;
        Send(whole);
        EXPECT_FALSE(s.m_bReconnect) << "a permanent error is no reason for another pass";
    }
}

TEST_F(ScanComplete, ADownloadBigEnoughForAPeerAsksTheLanPeersWhoHoldsIt) {
    CTelvaSession& s = OpenLive();
    m_connection.m_bLANSyncReady = TRUE;
    m_connection.m_bLANSyncEnabled = TRUE;
    m_connection.m_llLANSyncMinSize = 1000;
    s.m_strSyncingFolderHash = L"KEY1";
    LanEngineEntry peer;
    peer.strLocalUserUID = L"peer";
    peer.strAddress = L"127.0.0.2";
    peer.wPort = 8100;
    s.Lock();
    s.m_LanEngineTable.push_back({L"KEY1", {peer}});
    s.Unlock();
    // The job carries the NAS tree's mirror, where each NAS file has its record.
    m_job = std::make_unique<CBackJob>();
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo,
                           &s.m_DestCachePathInfo, nullptr, &CTelvaSession::BackupProgressCallback,
                           m_job.get()),
              0u);
    m_job->SetFlags(kScanDownload);
    const auto report = [&](const std::string& rel, LONGLONG size) {
        ScanReport r = Entry(s, rel);
        r.srcCache = CString(s.m_DestCachePathInfo.szPath) + L"\\" + CString(rel.c_str());
        HANDLE record = nullptr;
        EXPECT_EQ(NorbOpenFile4(r.srcCache, s.m_DestCachePathInfo.nPathType, GENERIC_READ | GENERIC_WRITE, 7,
                                CREATE_ALWAYS, 0, s.m_DestCachePathInfo.hConnection, FALSE, FALSE, L"",
                                nullptr, &record),
                  0);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = size;
        EXPECT_EQ(NorbSetViewFileInfo(info.get(), record, NORB_VIEW_SIZE), 0);
        NorbCloseFile(&record);
        r.progress.llFileSize = size;
        EXPECT_EQ(Send(r), 0);
        return r;
    };
    const ScanReport big = report("big.bin", 5000);
    report("small.bin", 999);
    ASSERT_EQ(m_connection.m_searchJobs.size(), 1u) << "a file below the least size goes to the NAS alone";
    EXPECT_EQ(m_connection.m_searchJobs[0].engineKey, "KEY1");
    EXPECT_EQ(m_connection.m_searchJobs[0].fileName, L"/big.bin");
    EXPECT_EQ(m_connection.m_searchJobs[0].cachePath, big.srcCache);
    EXPECT_EQ(m_connection.m_searchJobs[0].size, 5000);
    EXPECT_EQ(s.m_SyncDownloadFileActQue.GetCount(), 2u) << "both are downloaded";

    // Without peers of the pair's key nothing is asked.
    s.Lock();
    s.m_LanEngineTable.clear();
    s.Unlock();
    report("other.bin", 5000);
    EXPECT_EQ(m_connection.m_searchJobs.size(), 1u);
}

// A NAS folder the local side lacks comes down once: copied whole where no job compares its
// files, else only made, its files coming with the actions of the job that walks them (a
// cache build lists the folder it starts from, and a folder at its depth limit not yet
// mirrored whole gets a build of its own).
TEST_F(ScanComplete, AFolderTheLocalSideLacksIsCopiedWholeOnlyWhereNoJobWalksItsFiles) {
    CTelvaSession& s = OpenLive();
    // The NAS tree stands for the cache tree the builds mirror the NAS into.
    auto cache = std::make_unique<SyncPathInfo>(s.m_DestPathInfo);
    constexpr ULONGLONG kBuild = NORB_JOB_VIEW | 0x10 | NORB_BUILD_FULL_CACHE | 0x1;
    const struct {
        const char* folder;
        ULONGLONG flags;
        int entryArg;
        bool mirrored;
        bool whole, ownBuild;
    } cases[] = {
        {"scanned", (kScanDownload & ~0x2ull) | 0x1, 0, false, true, false},
        {"started", kBuild, 0, false, false, false},
        {"atlimit", kBuild, 1, false, false, true},
        {"mirrored", kBuild, 1, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        m_job = std::make_unique<CBackJob>();
        const bool build = (c.flags & NORB_BUILD_FULL_CACHE) != 0;
        ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_DestPathInfo, &s.m_ViewPathInfo, &s.m_MonitoredPathInfo,
                               build ? cache.get() : nullptr, nullptr, &CTelvaSession::BackupProgressCallback,
                               m_job.get()),
                  0u);
        m_job->SetFlags(c.flags);
        if (c.mirrored) {
            std::filesystem::create_directories(P("nas/" + std::string(c.folder) + "/.telva"));
            TouchNas(std::string(c.folder) + "/.telva/.built");
        }
        ScanReport r;
        r.code = NORB_SCAN_DIR_COMPLETE;
        r.verdict = NORB_SYNC_COPY;
        r.src = N(c.folder);
        r.dest = L(c.folder);
        r.view = s.MapLocalToView(L(c.folder), TRUE);
        if (build)
            r.srcCache = N(c.folder);
        r.entryArg = c.entryArg;
        const UINT builds = s.m_BuildFullCacheActQue.GetCount();
        EXPECT_EQ(Send(r), 0);

        CFileActionQueue& queue = build ? s.m_SyncUploadFileActQue : s.m_SyncDownloadFileActQue;
        ASSERT_EQ(Queued(s), 1u);
        CFileAction* head = nullptr;
        ASSERT_TRUE(queue.GetDataAtHead(&head, FALSE) && head);
        EXPECT_EQ(head->FileName, r.src);
        EXPECT_EQ(head->Action, static_cast<DWORD>(c.whole ? FILE_ACTION_ADDED : FILE_ACTION_MODIFIED));
        EXPECT_EQ(head->CopyDir, c.whole ? 1 : 0);
        EXPECT_EQ(s.m_BuildFullCacheActQue.GetCount(), builds + (c.ownBuild ? 1 : 0));
        if (c.ownBuild) {
            // It runs towards the local folder, as every build from the NAS: the downloads
            // it finds go to the download queue with their source cache.
            std::vector<CFileAction*> built;
            s.m_BuildFullCacheActQue.MoveAllToBatch(built);
            ASSERT_FALSE(built.empty());
            const auto* context = dynamic_cast<CScanPathContext*>(built.back()->pContext);
            EXPECT_TRUE(context && context->IsDuringRestore);
            for (CFileAction* action : built)
                CFileActionQueue::DeleteAction(action);
        }
        queue.RemoveAll();
    }
}

} // namespace
