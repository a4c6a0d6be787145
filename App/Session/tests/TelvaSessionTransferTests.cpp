// The engine's reports of one file's transfer: the pair's running lists and the figures the
// transfer list shows (on the manual clock), and the marks of a file's first report; and the
// check whether the NAS takes the shell's version requests for a path.
#include "ActionTestSupport.h"

#include "BackJob.h"
#include "NasFolderRecord.h"
#include "TelvaStringTable.h"

#include <filesystem>
#include <memory>

namespace {

using sessiontest::ActionTest;

constexpr ULONGLONG kPlainUpload = NORB_SYNC_UPLOAD | 0x2;

class TransferProgress : public ActionTest {
protected:
    CTelvaSession& Live(ULONGLONG flags = kPlainUpload) {
        CTelvaSession& s = OpenLive();
        m_job = std::make_unique<CBackJob>();
        EXPECT_EQ(m_job->Setup(&s, nullptr, &s.m_MonitoredPathInfo, &s.m_ViewPathInfo, &s.m_DestPathInfo,
                               nullptr, nullptr, &CTelvaSession::BackupProgressCallback, m_job.get()),
                  0u);
        m_job->SetFlags(flags);
        return s;
    }
    // One code-22 report of "f.bin" (an upload) with the figures given.
    int Report(CTelvaSession& s, LONGLONG size, LONGLONG done, LONGLONG resumed = 0) {
        NorbProgressInfo progress{};
        progress.llFileSize = size;
        progress.llFileDone = done;
        progress.llResumed = resumed;
        const CString src = L("f.bin"), dest = N("f.bin");
        WCHAR view[SYNC_PATH_INFO_PATH_CHARS] = {};
        wcsncpy(view, s.MapLocalToView(src, FALSE).GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
        int32_t skip = 0, related = 0, space = 0, space2 = 0;
        DWORD delay = 0;
        LONG cancel = 0;
        NorbMultiPartList multi{};
        return CTelvaSession::BackupProgressCallback(
            0, m_job.get(), NORB_COPY_FILE_PROGRESS, 0, 0, 0, 0, src, view, dest, nullptr, nullptr, nullptr,
            &progress, &skip, 0, nullptr, nullptr, 1, &cancel, 0, 0, 0, 0, &related, &delay, nullptr, &multi,
            nullptr, &space, &space2, 0, nullptr);
    }
    size_t Running(CTelvaSession& s) {
        s.Lock();
        const size_t n = s.m_RunningUploadJobList.size() + s.m_RunningDownloadJobList.size();
        s.Unlock();
        return n;
    }
    std::unique_ptr<CBackJob> m_job;
};

TEST_F(TransferProgress, TextsOfTheTransferList) {
    EXPECT_EQ(CTelvaSession::TransferSpeedText(1024.0), L"1.00 MB/s");
    EXPECT_EQ(CTelvaSession::TransferSpeedText(1023.99), L"1023.99 KB/s");
    EXPECT_EQ(CTelvaSession::TransferSpeedText(1536.0), L"1.50 MB/s");
    EXPECT_EQ(CTelvaSession::TransferTimeText(3725.9), L"01:02:05");
    EXPECT_EQ(CTelvaSession::TransferTimeText(0.7), L"00:00:00");
}

TEST_F(TransferProgress, AnEmptyFileNeverEntersTheListsNorPosts) {
    CTelvaSession& s = Live();
    win32test::SetClockMode(win32test::ClockMode::Manual());
    win32test::AdvanceClock(1000);
    EXPECT_EQ(Report(s, 0, 0), NORB_PROGRESS_CONTINUE);
    win32test::AdvanceClock(3000);
    EXPECT_EQ(Report(s, 0, 0), NORB_PROGRESS_CONTINUE);
    EXPECT_EQ(Running(s), 0u);
    EXPECT_TRUE(m_window.TransferPosts().empty());
    EXPECT_EQ(m_job->m_dwFirstTransferTick, 0u) << "nothing was timed";
}

TEST_F(TransferProgress, TheFirstReportEntersOnceAndPostsFollowEveryTwoSeconds) {
    CTelvaSession& s = Live();
    win32test::SetClockMode(win32test::ClockMode::Manual());
    win32test::AdvanceClock(1000);
    const LONGLONG size = 10 * 1024 * 1024;
    Report(s, size, 0);
    Report(s, size, 0);
    ASSERT_EQ(Running(s), 1u) << "a second report with nothing done adds nothing";
    EXPECT_TRUE(m_window.TransferPosts().empty()) << "no time has passed: nothing to tell";

    win32test::AdvanceClock(2000);
    Report(s, size, 1024 * 1024); // 1 MiB in 2 s
    auto posts = m_window.TransferPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].newEntry);
    EXPECT_EQ(posts[0].job, m_job.get());
    EXPECT_EQ(posts[0].item.nKind, TRANSFER_ITEM_UPLOAD);
    EXPECT_EQ(posts[0].item.strPath, L("f.bin")) << "the local side of the transfer";
    EXPECT_EQ(posts[0].item.strSpeedText, L"512.00 KB/s");
    EXPECT_EQ(posts[0].item.strTimeText, L"00:00:18");
    EXPECT_DOUBLE_EQ(posts[0].item.dProgress, 10.0);
    EXPECT_EQ(posts[0].item.llRemaining, size - 1024 * 1024);
    EXPECT_EQ(m_job->m_strSpeedText, L"512.00 KB/s");

    win32test::AdvanceClock(1500);
    Report(s, size, 2 * 1024 * 1024);
    EXPECT_EQ(m_window.TransferPosts().size(), 1u) << "1.5 s after the last post: not posted";
    win32test::AdvanceClock(1500);
    Report(s, size, 3 * 1024 * 1024);
    posts = m_window.TransferPosts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_FALSE(posts[1].newEntry) << "the entry exists: only its figures change";
    EXPECT_TRUE(posts[1].item.strPath.IsEmpty());
    EXPECT_EQ(posts[1].item.strSpeedText, L"614.40 KB/s");

    Report(s, size, size);
    EXPECT_EQ(m_window.TransferPosts().size(), 2u)
        << "the whole file leaves no time: its end closes the entry";
    EXPECT_EQ(Running(s), 1u);
}

TEST_F(TransferProgress, AResumedFileEntersAtItsResumedPartAndCountsOnlyThisRun) {
    CTelvaSession& s = Live(NORB_SYNC_DOWNLOAD | NORB_JOB_TO_LOCAL | 0x2);
    win32test::SetClockMode(win32test::ClockMode::Manual());
    win32test::AdvanceClock(1000);
    const LONGLONG size = 1000 * 1024, resumed = 500 * 1024;
    Report(s, size, resumed, resumed);
    s.Lock();
    EXPECT_EQ(s.m_RunningDownloadJobList.size(), 1u);
    s.Unlock();
    win32test::AdvanceClock(1000);
    Report(s, size, resumed + 100 * 1024, resumed);
    const auto posts = m_window.TransferPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].item.nKind, TRANSFER_ITEM_DOWNLOAD);
    EXPECT_EQ(posts[0].item.strSpeedText, L"100.00 KB/s") << "the resumed part is not this run's";
    EXPECT_DOUBLE_EQ(posts[0].item.dProgress, 60.0);
    Report(s, size, resumed + 200 * 1024, resumed);
    EXPECT_EQ(Running(s), 1u);
}

TEST_F(TransferProgress, AFileThatFailedBeforeMovesFromItsErrorMarkToSynchronizing) {
    CTelvaSession& s = Live(kPlainUpload | NORB_JOB_VIEW);
    const CString view = s.MapLocalToView(L("f.bin"), FALSE);
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, view, s.m_strErrorMarkerPath, FILE_ACTION_ADDED, FALSE));
    const auto marked = [&](const CString& root) {
        const CString entry =
            s.TranslateBackDir(view, static_cast<int>(wcslen(s.m_ViewPathInfo.szConnectPath)), root,
                               s.m_ViewPathInfo.hConnection, 0);
        BOOL present = FALSE;
        return NorbIsPathPresent(s.m_ViewPathInfo.hConnection, 2, entry, FALSE, FALSE, L"", nullptr,
                                 &present) == 0 &&
               present;
    };
    Report(s, 100, 0);
    EXPECT_TRUE(marked(s.m_strSynchronizingMarkerPath));
    EXPECT_FALSE(marked(s.m_strErrorMarkerPath));
}

TEST_F(TransferProgress, TheTrayCountsTheRunningTransfersAndTheFailedFiles) {
    CTelvaSession& s = Live();
    win32test::SetClockMode(win32test::ClockMode::Manual());
    win32test::AdvanceClock(1000);
    EXPECT_EQ(s.GetTrayCounts().unUploading, 0u);
    Report(s, 1024 * 1024, 0);
    // A cloud-file copy in progress is a download too.
    const int copy = 0;
    s.Lock();
    s.m_DownloadingList.push_back(&copy);
    s.m_ErrorUploadFiles = {L("u1"), L("u2")};
    s.m_ErrorDownloadFiles = {L("d")};
    s.m_ErrorDownloadCloudFiles = {L("c1"), L("c2"), L("c3")};
    s.m_ErrorOversizeFiles = {L("big")};
    s.Unlock();
    const SessionTrayCounts c = static_cast<const ISessionService&>(s).GetTrayCounts();
    EXPECT_EQ(c.unUploading, 1u);
    EXPECT_EQ(c.unDownloading, 1u);
    EXPECT_EQ(c.unErrorUpload, 2u);
    EXPECT_EQ(c.unErrorDownload, 1u);
    EXPECT_EQ(c.unErrorDownloadCloud, 3u);
    EXPECT_EQ(c.unErrorOversize, 1u);
    EXPECT_EQ(c.unTotalActions, s.GetTotalActionCount());
    s.Lock();
    s.m_DownloadingList.clear();
    s.Unlock();
}

class ShellRequest : public ActionTest {};

TEST_F(ShellRequest, OnlyANasThatConfirmsTheRightAllowsIt) {
    CTelvaSession& s = OpenLive();
    const std::wstring address = L"http://127.0.0.1:5000";
    m_engine.AddNas(address, win32::PosixToWindowsPath(ScratchFolder("web")), L"sid-1");
    HANDLE tree = telvatest::OpenNasTree(address.c_str());
    ASSERT_NE(tree, nullptr);
    telvatest::UseNasFolder(s, L"/Public/Sync", tree);
    std::filesystem::create_directories(ScratchFolder("web") + "/Public/Sync");
    telvatest::WriteFileBytes(ScratchFolder("web") + "/Public/Sync/f.txt", "x");
    telvatest::WriteFileBytes(ScratchFolder("web") + "/Public/Sync/locked.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(
        CString(win32::PosixToWindowsPath(ScratchFolder("web") + "/Public/Sync/locked.txt").c_str()),
        FILE_ATTRIBUTE_READONLY));
    const auto version = [&](LPCWSTR text) {
        auto info = std::make_unique<NorbConnectionInformation>();
        wcsncpy(info->szAppPackageVersion, text, NORB_TEXT - 1);
        m_engine.SetInformation(address, NORB_CI_PACKAGE, *info);
    };
    const struct {
        LPCWSTR version;
        const char* file;
        BOOL allowed;
    } cases[] = {{L"4.3.0.1", "missing.txt", TRUE}, // an older NAS takes them all
                 {L"4.3.0.2", "f.txt", TRUE},
                 {L"4.3.0.2", "locked.txt", FALSE}, // the item's word is 0
                 {L"4.3.1", "missing.txt", FALSE},  // the path does not open
                 {L"", "f.txt", FALSE},             // no version to compare
                 {L"4.x", "f.txt", FALSE}};
    for (const auto& c : cases) {
        version(c.version);
        EXPECT_EQ(s.IsShellRequestAllowed(L(c.file)), c.allowed) << CStringA(c.version).GetString() << c.file;
    }
    EXPECT_FALSE(s.IsShellRequestAllowed(CString()));
    version(L"4.3.0.1");
    m_engine.FailInformation(address, NORB_CI_PACKAGE, 1231);
    EXPECT_FALSE(s.IsShellRequestAllowed(L("f.txt"))) << "the version cannot be read";
    m_engine.FailInformation(address, NORB_CI_PACKAGE, 0);
    s.m_TeamFolderLinkPaths = {L"/home/.Telva/Team"};
    EXPECT_FALSE(s.IsShellRequestAllowed(L("Team\\f.txt"))) << "a shared team folder";
    EXPECT_TRUE(s.IsShellRequestAllowed(L("f.txt")));
    s.m_TeamFolderLinkPaths.clear();
    NorbCloseConnection(&tree, 0);
    s.m_DestPathInfo.hConnection = nullptr;
}

} // namespace
