// The answers to the files and folders a job is about to enter: go on, skip, filtered or
// archived, with what each answer keeps in step on the way (marks, leftover transfer
// files, failures of read-only folders), and the pause of the pair's jobs at the NAS's
// stop level.
#include "ScanReportSupport.h"

#include "TelvaUtils.h"

#include <atomic>
#include <ctime>
#include <thread>
#include <sys/stat.h>
#include <utime.h>

namespace {

using sessiontest::kScanUpload;

constexpr ULONGLONG kCopyUpload = NORB_JOB_VIEW | NORB_SYNC_UPLOAD | 0x2;

class Enter : public sessiontest::ScanReportTest {
protected:
    // The answer to a file of the job entered with the code.
    int FileEnter(CTelvaSession& s, UINT code, const CString& src, const CString& view, const CString& dest,
                  int32_t spaceSaving = 0) {
        m_job->m_dwProgressCode = code;
        int32_t mode = spaceSaving;
        return CTelvaSession::BackupJobFileStartAction(m_job.get(), &s, src, view, dest, L"", &mode, nullptr);
    }
    int DirEnter(CTelvaSession& s, UINT code, const CString& src, const CString& view) {
        m_job->m_dwProgressCode = code;
        WCHAR source[SYNC_PATH_INFO_PATH_CHARS] = {};
        wcsncpy(source, src.GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
        WCHAR viewBuffer[SYNC_PATH_INFO_PATH_CHARS] = {};
        wcsncpy(viewBuffer, view.GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
        int32_t mode = 0;
        return CTelvaSession::BackupJobDirEnterAction(m_job.get(), &s, source, viewBuffer, nullptr, nullptr,
                                                      nullptr, 0, 0, &mode, nullptr);
    }
    void Age(const std::string& rel, int days) {
        struct utimbuf times;
        times.actime = times.modtime = std::time(nullptr) - static_cast<time_t>(days) * 86400 - 3600;
        ASSERT_EQ(::utime(P(rel).c_str(), &times), 0);
    }
};

TEST_F(Enter, EachRuleOfAFileAnswersInItsOrder) {
    CTelvaSession& s = Live(kCopyUpload);
    m_connection.m_ignoredNamePatterns = {L"*.ign"};
    m_connection.m_filteredFolderNames = {L"filtered"};
    s.m_SelectiveSyncFolders = {L"/deselected"};
    const auto view = [&](const char* rel) { return s.MapLocalToView(L(rel), FALSE); };

    // Already being synchronised and there on the NAS: skipped; an ignored name in
    // space-saving mode is answered as filtered.
    m_job->SetFlags(kCopyUpload | 0x20000000);
    TouchNas("syncing.txt", "abc");
    TouchNas("syncing.ign", "abc");
    Mark(s, s.m_strSynchronizingMarkerPath, view("syncing.txt"));
    Mark(s, s.m_strSynchronizingMarkerPath, view("syncing.ign"));
    EXPECT_EQ(FileEnter(s, 21, L("syncing.txt"), view("syncing.txt"), N("syncing.txt")), NORB_PROGRESS_SKIP);
    EXPECT_EQ(FileEnter(s, 21, L("syncing.ign"), view("syncing.ign"), N("syncing.ign"), 2),
              NORB_PROGRESS_FILTERED);
    EXPECT_EQ(FileEnter(s, 21, L("syncing.ign"), view("syncing.ign"), N("syncing.ign")), NORB_PROGRESS_SKIP)
        << "outside space-saving mode the first rule answers";

    // An archive mark of a download: archived; in space-saving mode the mark goes and the
    // file goes on.
    m_job->SetFlags(kCopyUpload | 0x400);
    Mark(s, s.m_strArchivePath, view("arch.txt"));
    EXPECT_EQ(FileEnter(s, 21, L("arch.txt"), view("arch.txt"), N("arch.txt")), NORB_PROGRESS_ARCHIVED);
    m_job->m_dwProgressCode = 21;
    int32_t mode = 3;
    EXPECT_EQ(CTelvaSession::BackupJobFileStartAction(m_job.get(), &s, L("arch.txt"), view("arch.txt"),
                                                      N("arch.txt"), L"", &mode, nullptr),
              NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(mode, 2);
    EXPECT_FALSE(Marked(s, s.m_strArchivePath, view("arch.txt")));

    // Ignored names, filtered folders, deselected folders, the skipped share folder.
    m_job->SetFlags(kCopyUpload);
    EXPECT_EQ(FileEnter(s, 21, L("x.ign"), view("x.ign"), N("x.ign")), NORB_PROGRESS_FILTERED);
    EXPECT_EQ(FileEnter(s, 21, L("filtered\\a.txt"), view("filtered\\a.txt"), N("filtered\\a.txt")),
              NORB_PROGRESS_FILTERED);
    EXPECT_EQ(FileEnter(s, 21, L("deselected\\a.txt"), view("deselected\\a.txt"), N("deselected\\a.txt")),
              NORB_PROGRESS_FILTERED);
    s.SetShareFolderSkipped(L("shared"));
    EXPECT_EQ(FileEnter(s, 21, L("shared\\a.txt"), view("shared\\a.txt"), L""), NORB_PROGRESS_SKIP);
    EXPECT_EQ(FileEnter(s, 21, L("sharedother.txt"), view("sharedother.txt"), L""), NORB_PROGRESS_CONTINUE)
        << "only a parent folder that holds the share folder";
    s.SetShareFolderSkipped(CString());

    // An ignored error that is still not in sync: skipped, its synchronising mark dropped.
    Touch("bad.txt", "abc");
    TouchNas("bad.txt", "abcdef");
    Mark(s, s.m_strSynchronizingMarkerPath, view("bad.txt"));
    auto info = std::make_unique<NorbViewFileInfo>();
    info->dwErrorCode = ERROR_SHARING_VIOLATION;
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, view("bad.txt"), s.m_strErrorIgnoreMarkerPath,
                             FILE_ACTION_ADDED, FALSE, FALSE, info.get(), NORB_VIEW_ERROR_CODE));
    EXPECT_EQ(FileEnter(s, 21, L("bad.txt"), view("bad.txt"), N("bad.txt")), NORB_PROGRESS_SKIP);
    EXPECT_FALSE(Marked(s, s.m_strSynchronizingMarkerPath, view("bad.txt")));
    EXPECT_TRUE(Marked(s, s.m_strErrorIgnoreMarkerPath, view("bad.txt")));

    EXPECT_EQ(FileEnter(s, 21, L("plain.txt"), view("plain.txt"), N("plain.txt")), NORB_PROGRESS_CONTINUE);
}

TEST_F(Enter, ADeselectedFolderCoversItselfAndWhatLiesBelowItOnly) {
    CTelvaSession& s = Live(kCopyUpload);
    s.m_SelectiveSyncFolders = {L"/Docs", L"photos\\2020\\", L""};
    const struct {
        CString path;
        BOOL deselected;
    } cases[] = {
        {L("Docs"), TRUE},
        {L("Docs\\a.txt"), TRUE},
        {L("docs\\deep\\a.txt"), TRUE},
        {L("Docs2\\a.txt"), FALSE},
        {L("photos\\2020\\x.jpg"), TRUE},
        {L("photos\\2021\\x.jpg"), FALSE},
        {L("photos\\x.jpg"), FALSE},
        {L("a.txt"), FALSE},
        {N("Docs\\a.txt"), TRUE},
        {CString(), FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.IsSelectiveFilter(c.path, FALSE, &s.m_MonitoredPathInfo), c.deselected)
            << win32::WideToUtf8(c.path.GetString());
    s.m_SelectiveSyncFolders.clear();
    EXPECT_FALSE(s.IsSelectiveFilter(L("Docs\\a.txt"), FALSE, &s.m_MonitoredPathInfo));
}

TEST_F(Enter, TheDeselectedFoldersChangeWhileJobsReadThem) {
    // A pair's edit replaces the list while its jobs filter every file they enter: each read
    // sees one whole list, the old or the new.
    CTelvaSession& s = Live(kCopyUpload);
    const std::vector<CString> one{L"/a"}, two{L"/b", L"/c/d/e/f/g/h/i/j/k/l/m/n/o/p"};
    std::atomic<bool> done{false};
    std::thread edit([&] {
        for (int i = 0; !done; ++i)
            s.UpdateSelectiveSyncFolders(i % 2 ? one : two);
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::vector<CString> seen = s.GetNotSyncFolders();
        torn += seen != one && seen != two && !seen.empty();
        s.IsSelectiveFilter(L("b\\x.txt"), FALSE, &s.m_MonitoredPathInfo);
        s.IsNotSyncFolder(L("c\\d"), TRUE, &s.m_MonitoredPathInfo); // the free-up pass's reading
    }
    done = true;
    edit.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(Enter, AQuietJobDeletesAnIgnoredFileOnlyFromTheProgramsOwnTrees) {
    CTelvaSession& s = Live(kCopyUpload | 0x2000);
    m_connection.m_ignoredNamePatterns = {L"*.ign"};
    Touch("user.ign", "mine");
    EXPECT_EQ(FileEnter(s, 21, L("user.ign"), L"", N("user.ign")), NORB_PROGRESS_FILTERED);
    EXPECT_TRUE(Exists("local/user.ign")) << "the local folder is the user's data";

    // A job over the view tree removes the entry there.
    m_job = std::make_unique<CBackJob>();
    ASSERT_EQ(m_job->Setup(&s, nullptr, &s.m_ViewPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr,
                           nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
              0u);
    m_job->SetFlags(0x2000 | 0x2);
    const CString entry = s.MapLocalToView(L("v.ign"), TRUE); // an entry of the view tree named so
    ViewRecord(s, entry);
    EXPECT_EQ(FileEnter(s, 21, entry, L"", N("v.ign")), NORB_PROGRESS_FILTERED);
    EXPECT_FALSE(InView(s, entry));
}

TEST_F(Enter, AFilteredMarkerFolderLosesItsStaleTransferFiles) {
    CTelvaSession& s = Live(kScanUpload);
    m_connection.m_filteredFolderNames = {L".telvaclient"};
    const std::string folder = "local/.telvaclient";
    ::mkdir(P(folder).c_str(), 0755);
    const char* old[] = {"a.tmp", "c.sig", "c.dlt", "c.new"};
    const char* fresh[] = {"b.tmp", "d.sig", "d.dlt"};
    for (const char* name : old) {
        telvatest::WriteFileBytes(P(folder + "/" + name), "x");
        Age(folder + "/" + name, 8);
    }
    for (const char* name : fresh)
        telvatest::WriteFileBytes(P(folder + "/" + name), "x");
    Age(folder + "/b.tmp", 6);

    s.m_unKeepResumeFileDays = 0;
    EXPECT_EQ(DirEnter(s, 36, CString(s.m_MonitoredPathInfo.szMarkerPath), L""), NORB_PROGRESS_FILTERED);
    for (const char* name : old)
        EXPECT_TRUE(Exists(folder + "/" + name)) << name << ": nothing is removed with 0 days";

    s.m_unKeepResumeFileDays = 7;
    EXPECT_EQ(DirEnter(s, 36, CString(s.m_MonitoredPathInfo.szMarkerPath), L""), NORB_PROGRESS_FILTERED);
    for (const char* name : old)
        EXPECT_FALSE(Exists(folder + "/" + name)) << name;
    for (const char* name : fresh)
        EXPECT_TRUE(Exists(folder + "/" + name)) << name;
}

TEST_F(Enter, AFolderThePairMayNotWriteFailsOnceWithAccessDenied) {
    CTelvaSession& s = Live(kCopyUpload);
    s.m_nPrivilege = 1;
    Dir("ro");
    const CString view = s.MapLocalToView(L("ro"), TRUE);
    // A folder renamed on this side: its new name would be written to the NAS.
    m_job->UpdateProgress(0, NORB_RENAME_DIR_ENTER, L("ro"), view, N("ro"), nullptr, nullptr, nullptr);
    EXPECT_EQ(DirEnter(s, NORB_RENAME_DIR_ENTER, L("ro"), view), NORB_PROGRESS_SKIP);
    auto updates = m_window.FileUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].errorCategory, MapSyncErrorType(ERROR_ACCESS_DENIED));

    // A pair that may write: on into the folder.
    s.m_nPrivilege = 2;
    EXPECT_EQ(DirEnter(s, NORB_RENAME_DIR_ENTER, L("ro"), view), NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(m_window.FileUpdates().size(), 1u);
}

TEST_F(Enter, TheNasStopLevelPausesThePairsJobsAndAnyOtherResumesThem) {
    CTelvaSession& s = Live(kScanUpload);
    m_connection.m_nSyncSignalLevel = 6;
    s.UpdateSyncLevel();
    EXPECT_EQ(LogLinesWith(L"PauseSync(TRUE)"), 1u);
    m_connection.m_nSyncSignalLevel = 2;
    s.UpdateSyncLevel();
    EXPECT_EQ(LogLinesWith(L"PauseSync(FALSE)"), 1u);
}

} // namespace
