// The set-up of the tests of a scan's reports: a pair ready to work between its local folder
// and its NAS tree (a second local tree), one job of the pair whose flags a test sets, and
// the reports the engine sends while the job walks its trees, handed to the progress
// callback as the engine hands them.
#pragma once

#include "ActionTestSupport.h"

#include "BackJob.h"
#include "TelvaUtils.h"

#include <memory>

namespace sessiontest {

inline constexpr ULONGLONG kScanUpload = NORB_JOB_VIEW | 0x10 | 0x2;
inline constexpr ULONGLONG kScanDownload = NORB_JOB_VIEW | 0x10 | NORB_JOB_TO_LOCAL | 0x2;

// One report with the arguments the handlers read.
struct ScanReport {
    UINT code = NORB_SCAN_FILE_COMPLETE;
    DWORD status = 0;
    int verdict = 0;
    CString src, view, dest, srcCache, destCache;
    NorbProgressInfo progress{};
    int32_t space = 0;
    LONG cancel = 0;
    int32_t entryArg = 0; // non-zero: a folder at a cache build's depth limit
};

class ScanReportTest : public ActionTest {
protected:
    // The pair and a job from the local folder (upload) or the NAS tree (download).
    CTelvaSession& Live(ULONGLONG flags = kScanUpload) {
        CTelvaSession& s = OpenLive();
        Job(s, flags);
        return s;
    }
    void Job(CTelvaSession& s, ULONGLONG flags, SyncPathInfo* destCache = nullptr) {
        const bool download = (flags & NORB_JOB_TO_LOCAL) != 0;
        m_job = std::make_unique<CBackJob>();
        ASSERT_EQ(m_job->Setup(&s, nullptr, download ? &s.m_DestPathInfo : &s.m_MonitoredPathInfo,
                               &s.m_ViewPathInfo, download ? &s.m_MonitoredPathInfo : &s.m_DestPathInfo,
                               nullptr, destCache, &CTelvaSession::BackupProgressCallback, m_job.get()),
                  0u);
        m_job->SetFlags(flags);
    }
    bool Download() const { return (m_job->m_ullFlags & NORB_JOB_TO_LOCAL) != 0; }

    // A report of an entry of the job ("d/f.txt"), with the view path the engine gives.
    ScanReport Entry(CTelvaSession& s, const std::string& rel, bool folder = false,
                     int verdict = NORB_SYNC_COPY) {
        ScanReport r;
        r.code = folder ? NORB_SCAN_DIR_COMPLETE : NORB_SCAN_FILE_COMPLETE;
        r.verdict = verdict;
        r.src = Download() ? N(rel) : L(rel);
        r.dest = Download() ? L(rel) : N(rel);
        r.view = s.MapLocalToView(L(rel), folder);
        r.progress.llFileSize = 3;
        r.progress.ullLastWriteTime = 0x01D0000000000000ull;
        return r;
    }
    int Send(ScanReport& r) {
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        wcsncpy(view, r.view.GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
        int32_t skip = 0, related = 0, space2 = 0;
        DWORD delay = 0;
        NorbMultiPartList multi{};
        return CTelvaSession::BackupProgressCallback(
            0, m_job.get(), r.code, r.status, r.verdict, 0, 0, r.src, view, r.dest, r.srcCache, r.destCache,
            nullptr, &r.progress, &skip, 0, nullptr, nullptr, 0, &r.cancel, r.entryArg, 0, 0, 0, &related,
            &delay, nullptr, &multi, nullptr, &r.space, &space2, 0, nullptr);
    }
    // The entry of a view path under a marker folder of the pair's view tree.
    CString MarkOf(CTelvaSession& s, const CString& root, const CString& view) {
        return s.TranslateBackDir(view, static_cast<int>(wcslen(s.m_ViewPathInfo.szConnectPath)), root,
                                  s.m_ViewPathInfo.hConnection, 0);
    }
    bool InView(CTelvaSession& s, const CString& path, BOOL folder = FALSE) {
        BOOL present = FALSE;
        return NorbIsPathPresent(s.m_ViewPathInfo.hConnection, 2, path, folder, FALSE, L"", nullptr,
                                 &present) == 0 &&
               present;
    }
    bool Marked(CTelvaSession& s, const CString& root, const CString& view, BOOL folder = FALSE) {
        return InView(s, MarkOf(s, root, view), folder);
    }
    void Mark(CTelvaSession& s, const CString& root, const CString& view, BOOL folder = FALSE) {
        ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, view, root, FILE_ACTION_ADDED, folder));
    }
    // A view record of the entry, as a synchronised file leaves it.
    void ViewRecord(CTelvaSession& s, const CString& view) {
        TelvaUtils::CreateFolder(ParentOf(view), FALSE, nullptr);
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(view, 2, GENERIC_READ | GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                                s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
                  0);
        NorbCloseFile(&entry);
    }
    static CString ParentOf(const CString& path) { return path.Left(path.ReverseFind(L'\\')); }
    // The pair's queued sync actions, all four queues together.
    UINT Queued(CTelvaSession& s) {
        return s.m_SyncUploadFileActQue.GetCount() + s.m_SyncDownloadFileActQue.GetCount() +
               s.m_SyncDownloadFolderActQue.GetCount() + s.m_SyncUploadTmpFileActQue.GetCount();
    }

    std::unique_ptr<CBackJob> m_job;
};

} // namespace sessiontest
