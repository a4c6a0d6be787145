// The settling of the view's working areas after a scanning cycle, the retry of failed
// paths on the schedule of their failure counts, and the sync status of one item between
// its two sides.
#include "ScanReportSupport.h"

#include <memory>

namespace {

class Refresh : public sessiontest::ScanReportTest {
protected:
    // A working item of the file in the synchronising area with its count of failures.
    void WorkingItem(CTelvaSession& s, const char* rel, DWORD failures) {
        const CString item = MarkOf(s, s.m_strSynchronizingMarkerPath, s.MapLocalToView(L(rel), FALSE));
        ViewRecord(s, item);
        HANDLE entry = nullptr;
        ASSERT_EQ(NorbOpenFile4(item, 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                                s.m_ViewPathInfo.hConnection, FALSE, FALSE, L"", nullptr, &entry),
                  0);
        auto info = std::make_unique<NorbViewFileInfo>();
        info->dwRetryCount = failures;
        EXPECT_EQ(NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_RETRY_COUNT), 0);
        NorbCloseFile(&entry);
    }
    std::vector<std::wstring> QueuedScans(CTelvaSession& s) {
        std::vector<std::wstring> names;
        CFileAction* head = nullptr;
        while (s.m_ScanFileActQue.GetDataAtHead(&head, TRUE) && head) {
            names.emplace_back(head->FileName.GetString());
            CFileActionQueue::DeleteAction(head);
            head = nullptr;
        }
        return names;
    }
    static std::vector<std::wstring> Texts(const std::vector<CString>& list) {
        std::vector<std::wstring> texts;
        for (const CString& item : list)
            texts.emplace_back(item.GetString());
        return texts;
    }
    std::wstring T(const CString& text) const { return text.GetString(); }
    static SyncPathInfo At(const SyncPathInfo& tree, const CString& path) {
        SyncPathInfo record = tree;
        wcsncpy(record.szPath, path.GetString(), SYNC_PATH_INFO_PATH_CHARS - 1);
        return record;
    }
};

TEST(RetryInterval, OneIntervalServesThirtyFailuresAndTheLongestWaitLiesBeyondTheTable) {
    const std::vector<UINT> table = {60, 120, 300, 600, 1200, 2400, 4800, 10800, 28800};
    const struct {
        UINT count, seconds;
    } cases[] = {{0, 60},      {29, 60},     {30, 120},    {59, 120},    {60, 300},
                 {269, 28800}, {270, 28800}, {271, 28800}, {5000, 28800}};
    for (const auto& c : cases)
        EXPECT_EQ(CTelvaSession::RetryIntervalOf(table, c.count), c.seconds) << c.count;
    EXPECT_EQ(CTelvaSession::RetryIntervalOf({60, 120}, 90), 28800u) << "an index past a short table";
}

TEST_F(Refresh, AFailedFileIsRetriedOnlyWhenItsIntervalHasPassed) {
    CTelvaSession& s = Live();
    s.m_RetryIntervals = {60, 120, 300};
    WorkingItem(s, "due.txt", 0);      // 60 s: a fresh item counts as 60 s old
    WorkingItem(s, "waiting.txt", 30); // 120 s: not yet
    std::vector<CString> list = {L("due.txt"), L("waiting.txt"), L("gone.txt"), L"/elsewhere/x.txt", L""};
    LONG stop = 0;
    s.ProcessRetryFile(&list, s.m_strSynchronizingMarkerPath, FALSE, &stop, FALSE);

    EXPECT_EQ(QueuedScans(s), std::vector<std::wstring>{T(L("due.txt"))});
    EXPECT_EQ(Texts(list), (std::vector<std::wstring>{T(L("waiting.txt")), L""}))
        << "the due path is queued, the one without an item and the one of no tree are dropped";
    EXPECT_TRUE(s.m_bDuringConvertFiles);

    // Retried at once when asked, also a path whose item is gone already (a job's end asks so
    // for the failure it has just counted); without a working area nothing is looked up, and
    // a NAS path becomes a scan towards the local folder.
    list.push_back(L("gone meanwhile.txt"));
    s.ProcessRetryFile(&list, s.m_strSynchronizingMarkerPath, FALSE, &stop, TRUE);
    list.push_back(N("nasfile.txt"));
    s.ProcessRetryFile(&list, CString(), FALSE, &stop, FALSE);
    EXPECT_EQ(QueuedScans(s), (std::vector<std::wstring>{T(L("waiting.txt")), T(L("gone meanwhile.txt")),
                                                         T(N("nasfile.txt"))}));
    EXPECT_EQ(Texts(list), std::vector<std::wstring>{L""});
}

TEST_F(Refresh, NothingIsRefreshedWhileJobsRunAndTheFirstCycleAlsoSettlesErrorsAndArchive) {
    CTelvaSession& s = Live();
    s.m_bSyncStatus = 1;
    LONG stop = 0;
    s.m_unRunningJobs = 1;
    EXPECT_EQ(s.RefreshView(TRUE, &stop), 0);
    EXPECT_EQ(LogLinesWith(L"(refresh syncing)(start)"), 0u);
    s.m_unRunningJobs = 0;

    s.RefreshView(FALSE, &stop);
    EXPECT_EQ(LogLinesWith(L"(refresh syncing)(complete)"), 1u);
    EXPECT_EQ(LogLinesWith(L"(refresh error)(start)"), 0u);
    s.RefreshView(TRUE, &stop);
    EXPECT_EQ(LogLinesWith(L"(refresh error)(complete)"), 1u);
    EXPECT_EQ(LogLinesWith(L"(refresh archive)(complete)"), 1u);
}

TEST_F(Refresh, PathsWhoseSynchronisingMarkFailedAreScannedAgainFromBothSides) {
    CTelvaSession& s = Live();
    s.m_bSyncStatus = 1;
    const CString& marker = s.m_strSynchronizingMarkerPath;
    s.m_ErrorSyncingPaths = {marker + L"\\d\\f.txt.file", L"\\elsewhere\\x.txt.file"};
    s.m_mapSynchronizingAddFailed[std::wstring((marker + L"\\sub").GetString())] = TRUE;
    LONG stop = 0;
    s.RefreshView(FALSE, &stop);

    EXPECT_TRUE(s.m_ErrorSyncingPaths.empty());
    EXPECT_TRUE(s.m_mapSynchronizingAddFailed.empty());
    EXPECT_EQ(QueuedScans(s),
              (std::vector<std::wstring>{T(L("sub")), T(N("sub")), T(L("d\\f.txt")), T(N("d\\f.txt"))}));
}

TEST_F(Refresh, TheSyncStatusOfAnItemNeedsBothSidesAndItsViewRecord) {
    CTelvaSession& s = Live();
    Touch("f.txt", "abc");
    TouchNas("f.txt", "abc");
    SyncPathInfo src = At(s.m_MonitoredPathInfo, L("f.txt"));
    SyncPathInfo dest = At(s.m_DestPathInfo, N("f.txt"));
    SyncPathInfo view = At(s.m_ViewPathInfo, s.MapLocalToView(L("f.txt"), FALSE));
    DWORD error = 99;
    EXPECT_EQ(s.GetSyncStatus(&src, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &error, nullptr),
              0);
    EXPECT_EQ(error, 0u);

    EXPECT_EQ(s.GetSyncStatus(&src, nullptr, &view, &dest, nullptr, nullptr, nullptr, &error, nullptr), 5)
        << "no view record";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    auto srcInfo = std::make_unique<NorbFileInfo>();
    EXPECT_EQ(
        s.GetSyncStatus(&src, nullptr, nullptr, &dest, nullptr, srcInfo.get(), nullptr, &error, nullptr),
        NORB_FILE_IN_SYNC);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(srcInfo->llFileSize, 3);

    TouchNas("f.txt", "abcdef");
    EXPECT_NE(s.GetSyncStatus(&src, nullptr, nullptr, &dest, nullptr, nullptr, nullptr, &error, nullptr),
              NORB_FILE_IN_SYNC);
}

} // namespace
