// The copy window and its counting pass, driven as the engine's jobs and the counting thread
// drive them: the reports come as the window's WM_USER+1100 with the job's record, counting
// ends by its thread; the main window and the worker are stand-ins that keep what they are
// told. The counting thread runs with the scripted engine's jobs over a folder of its own.
#include "CalcFileDlg.h"
#include "CopyDlg.h"
#include "MessagePump.h"
#include "NoticeRecord.h"

#include "BackManager.h"
#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"

#include "Clock.h"
#include "PathMap.h"
#include "User.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using win32test::UiDriver;

// Keeps the messages a window is sent or posted (code and wParam).
class Recorder : public CWnd {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
    };
    std::vector<Message> messages;
    std::vector<std::wstring> noticeTitles, noticeTexts, noticePaths;
    std::vector<WPARAM> noticeOpens;
    std::vector<UINT> forwardedCodes;
    // Run as a forwarded report comes, while the counting thread waits for this window.
    std::function<void(UINT code)> onForward;

    int Count(UINT message) const {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const Message& m) { return m.message == message; }));
    }
    WPARAM Last(UINT message) const {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->message == message)
                return it->wParam;
        return static_cast<WPARAM>(-1);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COPY_NOTIFICATION) {
            std::unique_ptr<NoticeRecord> record(reinterpret_cast<NoticeRecord*>(lParam));
            noticeTitles.push_back(record->szTitle);
            noticeTexts.push_back(record->szText);
            noticePaths.push_back(record->szPath);
            noticeOpens.push_back(wParam);
        }
        if (message == WM_JOB_PROGRESS) {
            forwardedCodes.push_back(static_cast<UINT>(wParam));
            if (onForward)
                onForward(static_cast<UINT>(wParam));
        }
        if (message == WM_CALC_ENDED || message == WM_CALC_THREAD_EXIT || message == WM_COPY_NOTIFICATION ||
            message == WM_COPY_ACTIVE_WINDOW || message == WM_JOB_PROGRESS)
            messages.push_back({message, wParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The worker as a copy window knows it: a thread told the window's result.
class WorkerStandIn : public CWinThread {
    DECLARE_DYNCREATE(WorkerStandIn)
public:
    static inline std::atomic<int> s_result{-1};
    BOOL InitInstance() override { return TRUE; }

protected:
    afx_msg void OnClosed(WPARAM, LPARAM lParam) {
        s_result = static_cast<int>(lParam);
        ::PostQuitMessage(0);
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(WorkerStandIn, CWinThread)
BEGIN_MESSAGE_MAP(WorkerStandIn, CWinThread)
ON_THREAD_MESSAGE(WM_COPY_WINDOW_CLOSED, &WorkerStandIn::OnClosed)
END_MESSAGE_MAP()

class CopyWindowTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, L"Main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
        m_window.m_hMainWindow = m_main.m_hWnd;
        m_root = ScratchFolder("copy");
        SetSyncPathText(m_source.szPath, win32::PosixToWindowsPath(m_root).c_str());
        SetSyncPathText(m_source.szConnectPath, m_source.szPath);
        m_source.wPathSymbol = L'\\';
        SetSyncPathText(m_target.szPath, L"Z:\\pair\\Camera Uploads");
        m_target.wPathSymbol = L'\\';
        WorkerStandIn::s_result = -1;
        m_worker = static_cast<WorkerStandIn*>(AfxBeginThread(RUNTIME_CLASS(WorkerStandIn)));
        m_worker->m_bAutoDelete = FALSE;
    }
    void TearDown() override {
        if (m_dialog && ::IsWindow(m_hDialog))
            m_dialog->DestroyWindow();
        ::PostThreadMessageW(m_worker->m_nThreadID, WM_QUIT, 0, 0);
        ::WaitForSingleObject(m_worker->m_hThread, 30000);
        delete m_worker;
        if (m_main.m_hWnd)
            m_main.DestroyWindow();
        ControlTest::TearDown();
    }

    // A copy window whose jobs the test plays (no job manager: none start by themselves).
    void Open() {
        m_dialog = new CCopyModelessDlg;
        m_dialog->m_pJobContext = m_worker;
        m_dialog->m_bNotify = TRUE;
        m_dialog->m_pSource = &m_source;
        m_dialog->m_pTarget = &m_target;
        m_dialog->m_strCompletionTitle = L"Photo or video import complete.";
        m_dialog->m_strNothingNewTitle = L"No new photos or videos found";
        m_dialog->m_strProgressTitle = L"Importing photos and videos";
        ASSERT_TRUE(m_dialog->Create(IDD_COPY_PROGRESS, nullptr));
        m_hDialog = m_dialog->m_hWnd;
        m_dialog->ShowWindow(SW_SHOW);
        // The start: counting begins (its window waits, no job comes).
        ASSERT_TRUE(telvatest::PumpMessagesUntil(
            [&] { return m_dialog->m_pCalcThread && CountingWindowUp(m_dialog->m_pCalcThread); }, 30));
    }
    // The thread names its window before making it: the window is there once it is shown.
    static bool CountingWindowUp(CalcThread* thread) {
        CCalcFileDlg* window = thread->m_pWindow.load();
        return window && ::IsWindowVisible(window->GetSafeHwnd());
    }
    LRESULT Report(UINT code, BackJobProgressRecord record) {
        return ::SendMessageW(m_hDialog, WM_JOB_PROGRESS, code, reinterpret_cast<LPARAM>(&record));
    }
    std::wstring Text(int id) const { return UiDriver::Text(::GetDlgItem(m_hDialog, id)); }
    bool Marquee() const {
        return (::GetWindowLongW(::GetDlgItem(m_hDialog, IDC_COPY_BAR), GWL_STYLE) & PBS_MARQUEE) != 0;
    }
    // Ends counting as its thread does when told to stop.
    void EndCounting() {
        ::PostThreadMessageW(m_dialog->m_pCalcThread->m_nThreadID, WM_CALC_CANCEL, 0, 0);
        ASSERT_TRUE(telvatest::PumpMessagesUntil(
            [&] { return !::IsWindow(m_hDialog) || m_dialog->m_bCountDone; }, 30));
    }
    bool WaitWorkerResult() {
        return telvatest::PumpMessagesUntil([&] { return WorkerStandIn::s_result.load() >= 0; }, 30);
    }

    telvatest::FakeApplication m_app;
    telvatest::FakeMainWindow m_window;
    Recorder m_main;
    std::string m_root;
    SyncPathInfo m_source{}, m_target{};
    WorkerStandIn* m_worker = nullptr;
    CCopyModelessDlg* m_dialog = nullptr;
    HWND m_hDialog = nullptr;
};

TEST(CopyWindowTexts, PercentAndSizeTexts) {
    const struct {
        LONGLONG done, total;
        int percent;
    } percents[] = {{0, 0, 100}, {5, 0, 100}, {5, -1, 100}, {50, 100, 50}, {150, 100, 100}, {1, 3, 33}};
    for (const auto& p : percents)
        EXPECT_EQ(CCopyDlg::Percent(p.done, p.total), p.percent) << p.done << "/" << p.total;
    const struct {
        LONGLONG bytes;
        const wchar_t* text;
    } sizes[] = {{0, L"0 KB"}, {1, L"1 KB"}, {999, L"1 KB"}};
    for (const auto& s : sizes) {
        CString number, unit;
        CCopyDlg::SizeText(s.bytes, number, unit);
        EXPECT_EQ(std::wstring(number + L" " + unit), s.text) << s.bytes;
    }
}

TEST_F(CopyWindowTest, ACopyEndingFirstWaitsForTheCountedTotalsAndThenShowsThem) {
    Open();
    EXPECT_TRUE(Marquee()) << "a marquee while counting";
    EXPECT_EQ(Text(IDC_COPY_STATUS_LABEL + 0), L"Copy Status:");
    BackJobProgressRecord totals;
    totals.nForwarded = 1;
    totals.dwFileCount = 4;
    totals.llTotalBytes = 4000;
    Report(NORB_COUNT_TOTALS, totals);
    BackJobProgressRecord copy;
    copy.strCurrentPath = L"E:\\DCIM\\100PHOTO\\IMG_0001.JPG";
    Report(NORB_COPY_FILE_ENTER, copy);
    EXPECT_EQ(
        std::wstring(static_cast<CToolTipStatic*>(CWnd::FromHandle(::GetDlgItem(m_hDialog, IDC_COPY_FILE)))
                         ->m_strText),
        L"IMG_0001.JPG");
    EXPECT_EQ(Text(IDC_COPY_COUNT), L"0 / 4 file(s)");
    copy.dwFilesDone = 1;
    copy.llBytesDone = 1000;
    Report(NORB_COPY_FILE_COMPLETE, copy);
    EXPECT_NE(Text(IDC_COPY_SIZE).find(L"calculating..."), std::wstring::npos)
        << "no percent before the totals";
    copy.dwFilesDone = 2;
    copy.llBytesDone = 2000;
    Report(NORB_JOB_END, copy);
    EXPECT_TRUE(::IsWindow(m_hDialog)) << "the finish waits for counting";
    EXPECT_TRUE(m_main.noticeTexts.empty());
    // The counted files: the window took them from the counting window's report.
    m_dialog->m_CountResult.dwFiles = 4;
    EndCounting();
    EXPECT_FALSE(Marquee());
    ASSERT_TRUE(WaitWorkerResult());
    EXPECT_EQ(WorkerStandIn::s_result.load(), COPY_RESULT_FINISHED);
    ASSERT_EQ(m_main.noticeTexts.size(), 1u);
    EXPECT_EQ(m_main.noticeTexts[0], L"2 files copied, 2 identical files skipped.");
    EXPECT_EQ(m_main.noticePaths[0], L"Z:\\pair\\Camera Uploads");
    EXPECT_EQ(m_main.noticeOpens[0], 1u);
    EXPECT_EQ(m_main.Last(WM_COPY_ACTIVE_WINDOW), 0u) << "the main window forgets the window";
}

TEST_F(CopyWindowTest, ATargetOffThisPCGetsNoPathAndNothingCopiedOpensNothing) {
    m_target.nScheme = 1;
    Open();
    BackJobProgressRecord end;
    EndCounting();
    Report(NORB_JOB_END, end);
    EXPECT_NE(Text(IDC_COPY_SIZE).find(L"100 % complete"), std::wstring::npos) << "a total of 0 is done";
    EXPECT_NE(Text(IDC_COPY_SIZE).find(L"0 KB/ 0 KB"), std::wstring::npos) << Text(IDC_COPY_SIZE);
    ASSERT_TRUE(WaitWorkerResult());
    ASSERT_EQ(m_main.noticeTexts.size(), 1u);
    EXPECT_EQ(m_main.noticePaths[0], L"");
    EXPECT_EQ(m_main.noticeOpens[0], 0u);
    EXPECT_EQ(m_main.noticeTexts[0], L"0 files copied, 0 identical files skipped.");
}

TEST_F(CopyWindowTest, HiddenAndShownAgainItComesBackWhereItWas) {
    Open();
    CRect before;
    ::GetWindowRect(m_hDialog, &before);
    ::SendMessageW(m_hDialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(UiDriver::Visible(m_hDialog));
    CRect hidden;
    ::GetWindowRect(m_hDialog, &hidden);
    EXPECT_EQ(hidden.left, -1000);
    ::SendMessageW(m_hDialog, WM_COPY_SHOW_AGAIN, 0, 0);
    EXPECT_TRUE(UiDriver::Visible(m_hDialog));
    CRect after;
    ::GetWindowRect(m_hDialog, &after);
    EXPECT_EQ(after, before);
    EndCounting();
}

// The remaining time is told once per copy, at the first report that has an estimate (the
// clock moved on between reports), however many estimates follow.
TEST_F(CopyWindowTest, TheRemainingTimeIsToldOnceAtTheFirstEstimate) {
    Open();
    BackJobProgressRecord totals;
    totals.nForwarded = 1;
    totals.dwFileCount = 2;
    totals.llTotalBytes = 100 * 1024 * 1024;
    Report(NORB_COUNT_TOTALS, totals);
    Report(NORB_IMPORT_COPY_BEGIN, BackJobProgressRecord{});
    BackJobProgressRecord copy;
    for (int step = 1; step <= 4; ++step) {
        win32test::SetSystemTimeOffset(step * 3 * 10000000LL);
        copy.llBytesDone = step * 10 * 1024 * 1024;
        Report(NORB_COPY_FILE_PROGRESS, copy);
        telvatest::PumpMessages();
    }
    win32test::SetSystemTimeOffset(0);
    const auto remaining = [&] {
        std::vector<size_t> at;
        for (size_t i = 0; i < m_main.noticeTexts.size(); ++i)
            if (m_main.noticeTexts[i].rfind(L"Estimated time remaining ", 0) == 0)
                at.push_back(i);
        return at;
    };
    ASSERT_EQ(remaining().size(), 1u);
    const size_t notice = remaining()[0];
    // 10 MiB of 100 MiB in 3 s: 27 s to go.
    EXPECT_EQ(m_main.noticeTexts[notice], L"Estimated time remaining 00:00:27...");
    EXPECT_EQ(m_main.noticeTitles[notice], L"Importing photos and videos");
    EXPECT_EQ(m_main.noticePaths[notice], L"Z:\\pair\\Camera Uploads");
    EXPECT_EQ(m_main.noticeOpens[notice], 0u) << "the folder is not opened for it";
    EndCounting();
    copy.dwFilesDone = 2;
    Report(NORB_JOB_END, copy);
    ASSERT_TRUE(WaitWorkerResult());
    EXPECT_EQ(remaining().size(), 1u) << "not told again at the finish";
    EXPECT_EQ(m_main.noticeTexts.size(), 2u) << "the remaining time, then the completion";
}

TEST_F(CopyWindowTest, ACancelBeforeAnyCopyEndsItCancelledAndAMissingControlStopsTheReports) {
    Open();
    ::DestroyWindow(::GetDlgItem(m_hDialog, IDC_COPY_COUNT));
    EXPECT_EQ(Report(NORB_COPY_FILE_ENTER, BackJobProgressRecord{}), 1400);
    ::SendMessageW(m_hDialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitWorkerResult());
    EXPECT_EQ(WorkerStandIn::s_result.load(), COPY_RESULT_CANCELLED)
        << "a copy that never started is cancelled";
}

// ---------------------------------------------------------------------------------------
// The counting pass by itself

class CountingTest : public CopyWindowTest {
protected:
    // Starts the counting thread for the recorder as owner.
    CalcThread* Start() {
        auto* thread = static_cast<CalcThread*>(
            AfxBeginThread(RUNTIME_CLASS(CalcThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
        thread->m_bAutoDelete = FALSE;
        thread->m_pSource = &m_source;
        thread->m_pTarget = &m_target;
        thread->m_hOwner = m_main.m_hWnd;
        thread->m_pCountResult = &m_result;
        thread->m_pfnProgress = &CountingTest::Answer;
        thread->ResumeThread();
        return thread;
    }
    bool Ended(CalcThread* thread) {
        const bool ended =
            telvatest::PumpMessagesUntil([&] { return m_main.Count(WM_CALC_THREAD_EXIT) > 0; }, 30);
        ::WaitForSingleObject(thread->m_hThread, 30000);
        delete thread;
        return ended;
    }
    // The job's reports reach the counting window as the worker's callback sends them.
    static int Answer(int32_t, void* context, UINT code, DWORD, int32_t, int32_t, int32_t, LPCWSTR src,
                      LPWSTR view, LPCWSTR dest, LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo* progress,
                      int32_t*, int32_t, NorbResumeInfo*, NorbResumeInfo*, int32_t, LONG*, int32_t, int32_t,
                      int32_t, int32_t, int32_t*, DWORD*, NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*,
                      int32_t*, int32_t*, int32_t, LPWSTR) {
        auto* job = static_cast<CBackJob*>(context);
        job->UpdateProgress(0, code, src, view, dest, nullptr, nullptr, progress);
        ::SendMessageW(job->m_hMainWnd, WM_JOB_PROGRESS, code, reinterpret_cast<LPARAM>(&job->m_Record));
        return 0;
    }
    CalcCountResult m_result{7, 7, 7};
};

TEST_F(CountingTest, AnEmptySourceEndsCompleteWithZeroTotals) {
    CBackManager jobs;
    m_app.m_pBackManager = &jobs;
    std::filesystem::create_directories(m_root + "/empty");
    SetSyncPathText(m_source.szPath, win32::PosixToWindowsPath(m_root + "/empty").c_str());
    ASSERT_TRUE(Ended(Start()));
    EXPECT_EQ(m_main.Last(WM_CALC_ENDED), 1u);
    EXPECT_EQ(m_main.Last(WM_CALC_THREAD_EXIT), 1u);
    EXPECT_EQ(m_result.dwFiles, 0u);
    EXPECT_EQ(m_result.dwFolders, 0u);
    EXPECT_EQ(m_result.llBytes, 0);
    EXPECT_EQ(m_main.forwardedCodes.back(), 1u) << "every report reached the listener, the end last";
    m_app.m_pBackManager = nullptr;
}

TEST_F(CountingTest, ACancelBeforeAnyJobEndsCancelledAndTheListenerCanBeChanged) {
    Recorder other;
    ASSERT_TRUE(other.CreateEx(0, nullptr, L"Other", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    for (bool back : {false, true}) {
        SCOPED_TRACE(back ? "listener given back" : "another listener");
        m_main.messages.clear();
        other.messages.clear();
        CalcThread* thread = Start();
        ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return CountingWindowUp(thread); }, 30));
        ::PostThreadMessageW(thread->m_nThreadID, WM_CALC_SET_LISTENER, 0,
                             reinterpret_cast<LPARAM>(other.m_hWnd));
        if (back)
            ::PostThreadMessageW(thread->m_nThreadID, WM_CALC_SET_LISTENER, 0, 0);
        ::PostThreadMessageW(thread->m_nThreadID, WM_CALC_CANCEL, 0, 0);
        ASSERT_TRUE(Ended(thread));
        Recorder& told = back ? m_main : other;
        EXPECT_EQ(told.Last(WM_CALC_ENDED), 2u) << "the end notice goes to the listener";
        EXPECT_EQ(m_main.Last(WM_CALC_THREAD_EXIT), 2u) << "the exit notice to the owner";
        EXPECT_EQ(m_result.dwFiles, 7u) << "a cancelled count writes nothing";
    }
    other.DestroyWindow();
}

// The window's own end comes first and a cancel finds it gone: the thread ends with 2, and the
// listener hears the end once.
TEST_F(CountingTest, ACancelAfterTheWindowHasGoneEndsTheThreadWithTwo) {
    CalcThread* thread = Start();
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return CountingWindowUp(thread); }, 30));
    // The first cancel ends the window (no job runs); the second finds no window.
    ::PostThreadMessageW(thread->m_nThreadID, WM_CALC_CANCEL, 0, 0);
    ::PostThreadMessageW(thread->m_nThreadID, WM_CALC_CANCEL, 0, 0);
    ASSERT_TRUE(Ended(thread));
    EXPECT_EQ(m_main.Last(WM_CALC_THREAD_EXIT), 2u);
    EXPECT_EQ(m_main.Count(WM_CALC_ENDED), 1);
    EXPECT_EQ(m_main.Last(WM_CALC_ENDED), 2u);
}

// The engine's finish has been counted when a cancel comes, before the window has ended on
// it: counting is complete and ends as a success, its totals written.
TEST_F(CountingTest, ACancelAfterTheFinishEndsComplete) {
    CalcThread* thread = Start();
    ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return CountingWindowUp(thread); }, 30));
    const HWND window = thread->m_pWindow.load()->GetSafeHwnd();
    // The cancel is queued while the finish is being forwarded: before the window's end.
    m_main.onForward = [&](UINT code) {
        if (code == NORB_JOB_END)
            ::PostThreadMessageW(thread->m_nThreadID, WM_CALC_CANCEL, 0, 0);
    };
    BackJobProgressRecord finish;
    finish.dwFolderCount = 2;
    finish.dwFileCount = 5;
    finish.llTotalBytes = 500;
    // Sent as the engine's job thread sends it.
    std::thread job(
        [&] { ::SendMessageW(window, WM_JOB_PROGRESS, NORB_JOB_END, reinterpret_cast<LPARAM>(&finish)); });
    const bool ended = Ended(thread);
    job.join();
    m_main.onForward = nullptr;
    ASSERT_TRUE(ended);
    EXPECT_EQ(m_main.Count(WM_CALC_ENDED), 1);
    EXPECT_EQ(m_main.Last(WM_CALC_ENDED), 1u);
    EXPECT_EQ(m_main.Last(WM_CALC_THREAD_EXIT), 1u);
    EXPECT_EQ(m_result.dwFolders, 2u);
    EXPECT_EQ(m_result.dwFiles, 5u);
    EXPECT_EQ(m_result.llBytes, 500);
}

// Without any of its four controls the counting window forwards and counts nothing.
TEST_F(CountingTest, AMissingControlStopsForwardingAndCounting) {
    for (int id : {IDC_CALC_STATUS, IDC_CALC_FOLDERS, IDC_CALC_FILES, IDC_CALC_SIZE}) {
        SCOPED_TRACE(id);
        m_main.messages.clear();
        m_main.forwardedCodes.clear();
        CalcThread* thread = Start();
        ASSERT_TRUE(telvatest::PumpMessagesUntil([&] { return CountingWindowUp(thread); }, 30));
        const HWND window = thread->m_pWindow.load()->GetSafeHwnd();
        ::SendMessageW(::GetDlgItem(window, id), WM_CLOSE, 0, 0);
        ASSERT_EQ(::GetDlgItem(window, id), nullptr);
        BackJobProgressRecord finish;
        finish.dwFileCount = 3;
        EXPECT_EQ(::SendMessageW(window, WM_JOB_PROGRESS, NORB_JOB_END, reinterpret_cast<LPARAM>(&finish)),
                  1400);
        EXPECT_TRUE(m_main.forwardedCodes.empty());
        ::PostThreadMessageW(thread->m_nThreadID, WM_CALC_CANCEL, 0, 0);
        ASSERT_TRUE(Ended(thread));
        EXPECT_EQ(m_main.Last(WM_CALC_ENDED), 2u) << "the finish was not taken";
        EXPECT_EQ(m_result.dwFiles, 7u);
    }
}

} // namespace
