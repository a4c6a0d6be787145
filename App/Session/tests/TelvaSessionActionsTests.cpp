// The upload and download action threads: the save patterns of Office applications folded
// into one upload, a held sequence that nothing completes, the wait for a temporary file
// still being written, the NAS's slow-down throttle, and the threads' own loop. What went
// out is read from the dispatch lines and from the jobs the executors started.
#include "ActionTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using sessiontest::ActionTest;
using sessiontest::TestAction;

class Actions : public ActionTest {
protected:
    void QueueUpload(CTelvaSession& s, DWORD code, const std::string& rel, const std::string& oldRel = "") {
        TestAction a;
        Upload(a, s, code, rel);
        if (!oldRel.empty()) {
            a.action.OldFileName = L(oldRel);
            a.context.AryOldDest.Add(N(oldRel));
            a.context.AryOldView.Add(s.MapLocalToView(L(oldRel), FALSE));
        }
        s.m_SyncUploadFileActQue.InsertAtTail(Queued(a));
    }
    // The dispatch lines of one kind ("FILE_ACTION_MODIFIED") for a local path.
    size_t Dispatched(const char* kind, const std::string& rel) const {
        return LogLinesWith(L"(" + std::wstring(win32::Utf8ToWide(kind)) + L")(" + std::wstring(L(rel)) +
                            L")");
    }
    size_t DispatchedAny(const char* kind) const {
        return LogLinesWith(L"MonitorDispatchAction(" + std::wstring(m_session->GetSessionName()) + L")(" +
                            std::wstring(win32::Utf8ToWide(kind)) + L")");
    }
    // The index of the first captured log line with the text (the number of lines if none).
    size_t FirstLineWith(const std::wstring& text) const {
        const auto lines = win32test::DebugOutput();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::wstring::npos)
                return i;
        return lines.size();
    }
    void RunUploadPass(CTelvaSession& s) {
        s.ProcessSyncUploadFileAction();
        WaitQuiet(s);
    }
};

TEST_F(Actions, AnExcelSaveIsOneModificationOfTheWorkbookThenTheRemoval) {
    CTelvaSession& s = OpenLive();
    Touch("Book.xlsx", "new version");
    QueueUpload(s, FILE_ACTION_ADDED, "A1B2C3D4");
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "E5F6A7B8.tmp", "Book.xlsx");
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "Book.xlsx", "A1B2C3D4");
    QueueUpload(s, FILE_ACTION_REMOVED, "E5F6A7B8.tmp");
    RunUploadPass(s);

    EXPECT_EQ(Dispatched("FILE_ACTION_MODIFIED", "Book.xlsx"), 1u);
    EXPECT_EQ(Dispatched("FILE_ACTION_REMOVED", "E5F6A7B8.tmp"), 1u);
    EXPECT_EQ(DispatchedAny("FILE_ACTION_ADDED"), 0u);
    EXPECT_EQ(DispatchedAny("FILE_ACTION_RENAMED_NEW_NAME"), 0u);
    EXPECT_EQ(s.m_SyncUploadTmpFileActQue.GetCount(), 0u) << "the held steps are discarded";
    EXPECT_TRUE(s.m_strOfficeTmpNewFile.IsEmpty());
    EXPECT_TRUE(s.m_strOfficeTmpOldFile.IsEmpty());
    // One upload of the workbook, with no old name.
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_EQ(LastJob().flagsLow & 0xFF, 0xAu);
    EXPECT_EQ(LastJob().paths[0], std::wstring(L("Book.xlsx")));
    EXPECT_TRUE(LastJob().auxPaths[0].empty());
    EXPECT_EQ(telvatest::ReadFileBytes(P("nas/Book.xlsx")), "new version");
}

TEST_F(Actions, ATemporaryFileWrittenAgainWhileHeldJoinsTheSequence) {
    CTelvaSession& s = OpenLive();
    Touch("Book.xlsx", "saved twice");
    QueueUpload(s, FILE_ACTION_ADDED, "A1B2C3D4");
    QueueUpload(s, FILE_ACTION_MODIFIED, "A1B2C3D4");
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "E5F6A7B8.tmp", "Book.xlsx");
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "Book.xlsx", "A1B2C3D4");
    RunUploadPass(s);
    EXPECT_EQ(LogLinesWith(L"Process XLSX file(1-1)"), 1u);
    EXPECT_EQ(Dispatched("FILE_ACTION_MODIFIED", "Book.xlsx"), 1u);
    EXPECT_EQ(Dispatched("FILE_ACTION_MODIFIED", "A1B2C3D4"), 0u);
    EXPECT_EQ(s.m_SyncUploadTmpFileActQue.GetCount(), 0u);
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_EQ(LastJob().paths[0], std::wstring(L("Book.xlsx")));
}

TEST_F(Actions, TheSameSaveStoredInTheUploadTableIsOneModificationAndLeavesTheTableEmpty) {
    CTelvaSession& s = OpenLive(true);
    Touch("Book.xlsx", "from the table");
    const auto store = [&](DWORD code, const std::string& rel, const std::string& oldRel = "") {
        TestAction a;
        Upload(a, s, code, rel);
        if (!oldRel.empty()) {
            a.action.OldFileName = L(oldRel);
            a.context.AryOldDest.Add(N(oldRel));
        }
        EXPECT_GT(m_table->InsertDataAtTail(&a.action), 0);
    };
    store(FILE_ACTION_ADDED, "A1B2C3D4");
    store(FILE_ACTION_RENAMED_NEW_NAME, "E5F6A7B8.tmp", "Book.xlsx");
    store(FILE_ACTION_RENAMED_NEW_NAME, "Book.xlsx", "A1B2C3D4");
    store(FILE_ACTION_REMOVED, "E5F6A7B8.tmp");
    m_table->GetCachedRecordNumber(true);
    RunUploadPass(s);
    EXPECT_EQ(Dispatched("FILE_ACTION_MODIFIED", "Book.xlsx"), 1u);
    EXPECT_EQ(Dispatched("FILE_ACTION_REMOVED", "E5F6A7B8.tmp"), 1u);
    EXPECT_EQ(DispatchedAny("FILE_ACTION_ADDED") + DispatchedAny("FILE_ACTION_RENAMED_NEW_NAME"), 0u);
    EXPECT_TRUE(Rows().empty()) << sessiontest::Show(Rows());
    EXPECT_EQ(s.m_SyncUploadTmpFileActQue.GetCount(), 0u);
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_EQ(telvatest::ReadFileBytes(P("nas/Book.xlsx")), "from the table");
}

TEST_F(Actions, AWordSaveHoldsTheSetAsideVersionAndUploadsTheDocument) {
    CTelvaSession& s = OpenLive();
    Touch("Doc.docx", "saved");
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "~WRL0001.tmp", "Doc.docx");
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "Doc.docx", "~WRD0000.tmp");
    RunUploadPass(s);
    EXPECT_EQ(LogLinesWith(L"Process XLSX file(2)"), 1u);
    EXPECT_EQ(Dispatched("FILE_ACTION_MODIFIED", "Doc.docx"), 1u);
    EXPECT_EQ(DispatchedAny("FILE_ACTION_RENAMED_NEW_NAME"), 0u);
    EXPECT_EQ(s.m_SyncUploadTmpFileActQue.GetCount(), 0u);
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_EQ(LastJob().paths[0], std::wstring(L("Doc.docx")));
}

TEST_F(Actions, OfficeTemporaryNames) {
    CTelvaSession& s = OpenLive();
    const struct {
        const char* name;
        BOOL temporary;
    } cases[] = {
        {"A1B2C3D4", TRUE},
        {"ppt1A2B.tmp", TRUE},
        {"PPT1A2B.TMP", TRUE},
        {"a1B2C3D4", FALSE},
        {"A1B2C3D", FALSE},
        {"A1B2C3D45", FALSE},
        {"A1B2-3D4", FALSE},
        {"ppt1A2B.tm", FALSE},
        {"\xC3\x84"
         "1B2C3D4",
         FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.IsOfficeTempFileName(L(c.name), L'\\'), c.temporary) << c.name;
    EXPECT_FALSE(s.IsOfficeTempFileName(L"", L'\\'));
}

TEST_F(Actions, AHeldSequenceNothingCompletesGoesOutUnchangedAfterTenSeconds) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(50));
    Touch("A1B2C3D4", "temp");
    Touch("E5F6A7B8.tmp", "old");
    QueueUpload(s, FILE_ACTION_ADDED, "A1B2C3D4");
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "E5F6A7B8.tmp", "Book.xlsx");
    const DWORD start = GetTickCount();
    RunUploadPass(s);
    EXPECT_GE(GetTickCount() - start, 10000u);
    EXPECT_EQ(LogLinesWith(L"Process XLSX file(1)"), 1u);
    EXPECT_EQ(LogLinesWith(L"Process XLSX file(2)"), 1u);
    EXPECT_EQ(LogLinesWith(L"!lpFileAction continue"), 1u);
    // Both go out as they were, in their order.
    EXPECT_EQ(Dispatched("FILE_ACTION_ADDED", "A1B2C3D4"), 1u);
    EXPECT_EQ(Dispatched("FILE_ACTION_RENAMED_NEW_NAME", "E5F6A7B8.tmp"), 1u);
    // Handed over one a round from the head of the held queue.
    EXPECT_LT(FirstLineWith(L"Process m_SyncUploadTmpFileActQue(4) size(2)"),
              FirstLineWith(L"Process m_SyncUploadTmpFileActQue(4) size(1)"));
    EXPECT_EQ(LogLinesWith(L"Process m_SyncUploadTmpFileActQue(4) size(1)"), 1u);
    // Their jobs start on dispatch threads of their own, in either order.
    std::map<DWORD, fakenorb::JobCreation> byKind;
    for (const auto& job : m_engine.JobCreations())
        byKind[job.flagsLow & 0xFF] = job;
    ASSERT_EQ(byKind.size(), 2u);
    EXPECT_EQ(byKind[0xA].paths[0], std::wstring(L("A1B2C3D4")));
    EXPECT_EQ(byKind[0x22].paths[0], std::wstring(L("E5F6A7B8.tmp")));
    EXPECT_EQ(byKind[0x22].auxPaths[0], std::wstring(L("Book.xlsx")));
    EXPECT_EQ(s.m_SyncUploadTmpFileActQue.GetCount(), 0u);
    EXPECT_EQ(s.m_unCheckedJobs, 0u);
}

TEST_F(Actions, AnMsoTemporaryFileGoesOnlyOnceItsSizeHolds) {
    CTelvaSession& s = OpenLive();
    Touch("msoA1.tmp", "x");
    QueueUpload(s, FILE_ACTION_ADDED, "msoA1.tmp");
    // Another program is still writing it for a while: each write lands while the session
    // waits between two looks at the size, and only then does the clock move on, so no two
    // looks can find the same size before the last write, however slow the machine. After
    // it the clock runs on at about real speed for the rest of the pass.
    win32test::SetClockMode(win32test::ClockMode::Manual());
    const DWORD session = GetCurrentThreadId();
    std::atomic<bool> passDone{false};
    std::atomic<DWORD> lastWrite{0};
    std::thread writer([&] {
        std::string bytes = "x";
        for (int i = 0; i < 8 && win32test::ThreadInTimedWait(session, 20000); ++i) {
            bytes += "more";
            telvatest::WriteFileBytes(P("local/msoA1.tmp"), bytes);
            lastWrite = GetTickCount();
            win32test::AdvanceClock(100);
        }
        for (int i = 0; i < 60000 && !passDone; ++i) {
            win32test::AdvanceClock(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    RunUploadPass(s);
    passDone = true;
    writer.join();
    EXPECT_EQ(LogLinesWith(L"mso*.tmp found"), 1u);
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_GE(LastJob().tick, static_cast<ULONGLONG>(lastWrite.load())) << "not before the writes ended";
    EXPECT_EQ(telvatest::ReadFileBytes(P("nas/msoA1.tmp")).size(), 33u);
}

TEST_F(Actions, TheThrottleHoldsTheSecondAndThirdAdditionButNotARemoval) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(20));
    s.m_unWaitingMSTime = 5000;
    for (const char* name : {"t1.txt", "t2.txt", "t3.txt"})
        Touch(name, name);
    TouchNas("gone.txt", "g");
    QueueUpload(s, FILE_ACTION_ADDED, "t1.txt");
    QueueUpload(s, FILE_ACTION_ADDED, "t2.txt");
    QueueUpload(s, FILE_ACTION_REMOVED, "gone.txt");
    QueueUpload(s, FILE_ACTION_ADDED, "t3.txt");
    RunUploadPass(s);
    const auto jobs = m_engine.JobCreations();
    ASSERT_EQ(jobs.size(), 4u);
    std::map<std::wstring, ULONGLONG> at;
    for (const auto& job : jobs)
        at[job.paths[0]] = job.tick;
    // The jobs start on their dispatch threads, a few clock milliseconds after the hand-over.
    const auto tick = [&](const char* rel) { return static_cast<long long>(at[L(rel).GetString()]); };
    // On a loaded machine one job can start later on its thread than the next one after it,
    // so the gaps are checked against the throttle with room on both sides: without it they
    // would be a few milliseconds.
    const long long t1 = tick("t1.txt"), t2 = tick("t2.txt"), gone = tick("gone.txt"), t3 = tick("t3.txt");
    EXPECT_GE(t2 - t1, 4000);
    EXPECT_LT(t2 - t1, 7000);
    EXPECT_LT(std::llabs(gone - t2), 1000) << "a removal is not delayed";
    EXPECT_GE(t3 - t2, 4000);
    EXPECT_LT(t3 - t2, 7000);
    EXPECT_EQ(LogLinesWith(L"(Level=0) (SlowDown=5000)"), 2u);
    EXPECT_EQ(s.m_unSlowDownCount.load(), 0u);
}

TEST_F(Actions, AThrottleBelowOneSecondLogsButWaitsNoRound) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(20));
    s.m_unWaitingMSTime = 999;
    Touch("u1.txt", "1");
    Touch("u2.txt", "2");
    QueueUpload(s, FILE_ACTION_ADDED, "u1.txt");
    QueueUpload(s, FILE_ACTION_ADDED, "u2.txt");
    RunUploadPass(s);
    const auto jobs = m_engine.JobCreations();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_LT(std::llabs(static_cast<long long>(jobs[1].tick) - static_cast<long long>(jobs[0].tick)), 900);
    EXPECT_EQ(LogLinesWith(L"(SlowDown=999)"), 1u);
}

TEST_F(Actions, ARenameOfTheFileJustHandedOverWaitsUntilNoUploadRuns) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(20));
    Touch("b.txt", "b");
    TouchNas("a.txt", "a");
    // a.txt was handed over for upload a moment ago and its upload still runs.
    s.m_strLastUploadFile = L("a.txt");
    s.m_unRunningJobs = s.m_unRunningUploadJobs = 1;
    QueueUpload(s, FILE_ACTION_RENAMED_NEW_NAME, "b.txt", "a.txt");
    std::atomic<DWORD> released{0};
    std::thread upload([&] {
        Sleep(2000);
        released = GetTickCount();
        s.m_unRunningJobs = s.m_unRunningUploadJobs = 0;
    });
    RunUploadPass(s);
    upload.join();
    ASSERT_EQ(Jobs(), 1u);
    EXPECT_EQ(LastJob().flagsLow & 0xFF, 0x22u);
    EXPECT_GE(LastJob().tick, static_cast<ULONGLONG>(released.load())) << "not before the upload ended";
    EXPECT_TRUE(s.m_strLastUploadFile.IsEmpty());
}

TEST_F(Actions, TheTopFolderOfAPathIsItsFirstLevelFolderInItsOwnTree) {
    CTelvaSession& s = OpenLive();
    const struct {
        CString path;
        SyncPathInfo* tree;
        CString top;
    } cases[] = {
        {L("d/e/f.txt"), &s.m_MonitoredPathInfo, L("d")},
        {L("d/e/"), &s.m_MonitoredPathInfo, L("d")},
        {L("d/"), &s.m_MonitoredPathInfo, L""},
        {L("f.txt"), &s.m_MonitoredPathInfo, L""},
        {N("d/f.txt"), &s.m_DestPathInfo, N("d")},
        {N("d/f.txt"), &s.m_MonitoredPathInfo, L""},
        {L"", &s.m_MonitoredPathInfo, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(s.GetTopFolderPath(c.tree, c.path)), std::wstring(c.top))
            << win32::WideToUtf8(c.path.GetString());
    EXPECT_TRUE(s.GetTopFolderPath(nullptr, L("d\\f.txt")).IsEmpty());
}

TEST_F(Actions, TheThreadsDrainTheirStoresWhenWokenAndEndWhenStopped) {
    CTelvaSession& s = OpenLive();
    // The pair's events wake one waiter each time.
    HANDLE uploadEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE downloadEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.m_hUploadEvent = uploadEvent;
    s.m_hDownloadEvent = downloadEvent;
    HANDLE up =
        CreateThread(nullptr, 50000, &CTelvaSession::HandleSyncUploadFileActionThread, &s, 0, nullptr);
    HANDLE down =
        CreateThread(nullptr, 50000, &CTelvaSession::HandleSyncDownloadFileActionThread, &s, 0, nullptr);
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);

    Touch("up.txt", "to the NAS");
    TouchNas("down.txt", "to the PC");
    QueueUpload(s, FILE_ACTION_ADDED, "up.txt");
    TestAction d;
    Download(d, s, FILE_ACTION_ADDED, "down.txt");
    s.m_SyncDownloadFileActQue.InsertAtTail(Queued(d));
    SetEvent(uploadEvent);
    SetEvent(downloadEvent);
    for (int i = 0; i < 1000 && (telvatest::ReadFileBytes(P("nas/up.txt")) != "to the NAS" ||
                                 telvatest::ReadFileBytes(P("local/down.txt")) != "to the PC");
         ++i)
        Sleep(5);
    WaitQuiet(s);
    EXPECT_EQ(telvatest::ReadFileBytes(P("nas/up.txt")), "to the NAS");
    EXPECT_EQ(telvatest::ReadFileBytes(P("local/down.txt")), "to the PC");

    s.m_bStopUploadThread = s.m_bStopDownloadThread = 1;
    SetEvent(uploadEvent);
    SetEvent(downloadEvent);
    EXPECT_EQ(WaitForSingleObject(up, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(down, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(LogLinesWith(L"HandleSyncUploadFileActionThread Thread HandleFileActionFunc is terminated!"),
              1u);
    EXPECT_EQ(LogLinesWith(L"HandleSyncDownloadFileActionThread Thread HandleFileActionFunc is terminated!"),
              1u);
    CloseHandle(up);
    CloseHandle(down);
    s.m_hUploadEvent = m_event;
    s.m_hDownloadEvent = m_downloadEvent;
    CloseHandle(uploadEvent);
    CloseHandle(downloadEvent);
}

// A transfer that ends while its direction's action thread is being refused, after the
// admission counted and before the thread resets its event, still wakes that thread: the
// next admission follows at once. The clock stands still, so the round's wait of 500 ms
// cannot end otherwise.
TEST_F(Actions, AnEndDuringARefusedAdmissionStillWakesTheActionThread) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Manual());
    constexpr DWORD kNoExecutor = 0x7F; // an action code the dispatch lets go unexecuted
    for (int type : {1, 2}) {
        SCOPED_TRACE(type == 1 ? "upload" : "download");
        // One admitted action of the direction is being dispatched, at a limit of one.
        m_window.m_unUploadLimit = 1;
        m_window.m_unDownloadLimit = 1;
        s.m_unCheckedJobs = 1;
        (type == 1 ? s.m_unCheckedUploadJobs : s.m_unCheckedDownloadJobs) = 1;
        TestAction a;
        if (type == 1) {
            Upload(a, s, kNoExecutor, "next.txt");
            s.m_SyncUploadFileActQue.InsertAtTail(Queued(a));
        } else {
            Download(a, s, kNoExecutor, "next.txt");
            s.m_SyncDownloadFileActQue.InsertAtTail(Queued(a));
        }
        const size_t asked = m_window.Admissions().size();
        bool ended = false;
        m_window.m_admissionHook = [&](int, BOOL admitted) {
            if (!admitted && !ended) {
                ended = true;
                s.MonitorDispatchAction(nullptr, type, FALSE);
            }
        };
        std::atomic<bool> done{false};
        std::thread pass([&] {
            if (type == 1)
                s.ProcessSyncUploadFileAction();
            else
                s.ProcessDownloadFileAction();
            done = true;
        });
        for (int i = 0; i < 5000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(done) << "the pass waited for the time-out with room free";
        while (!done) {
            win32test::AdvanceClock(500);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pass.join();
        m_window.m_admissionHook = nullptr;

        const auto admissions = m_window.Admissions();
        ASSERT_EQ(admissions.size(), asked + 2);
        EXPECT_FALSE(admissions[asked].admitted);
        EXPECT_TRUE(admissions[asked + 1].admitted);
        EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount() + s.m_SyncDownloadFileActQue.GetCount(), 0);
        EXPECT_EQ(s.m_unCheckedJobs.load(), 0u);
    }
}

} // namespace
