// Transfer admission against the counts of fake pairs: the shared limits, the preemption of
// one large running transfer, the scan slots, and the list of transfers in progress.
#include "TelvaDlg.h"

#include "BackJob.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "TelvaDebugLog.h"
#include "TelvaScanFileLogTable.h"
#include "TestEnv.h"

#include "Debug.h"
#include "PathMap.h"
#include "Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;

// Holds every engine job at its first report until released, so that it stays running.
std::atomic<bool> g_hold{false};
// Counts the engine jobs that have reported their end. TearDown compares it with the number of
// jobs the test created, so each job has to add exactly one.
std::atomic<int> g_ends{0};

// The engine calls this for each job made by ListedTransfer. It blocks the calling job inside its
// start report for as long as g_hold is set, and tells the engine to go on in every case, so a job
// stops early through a cancel and not through this return value.
int HoldingProgress(int32_t, void*, UINT code, DWORD, int32_t, int32_t, int32_t, LPCWSTR, LPWSTR, LPCWSTR,
                    LPCWSTR, LPCWSTR, LPWSTR, NorbProgressInfo*, int32_t*, int32_t, NorbResumeInfo*,
                    NorbResumeInfo*, int32_t, LONG*, int32_t, int32_t, int32_t, int32_t, int32_t*, DWORD*,
                    NorbThumbnailInfo*, NorbMultiPartList*, HANDLE*, int32_t*, int32_t*, int32_t, LPWSTR) {
    // At most 10000 waits of 1 ms, so a job whose hold is never lifted goes on after roughly ten
    // seconds instead of hanging the run.
    if (code == NORB_JOB_START)
        for (int i = 0; i < 10000 && g_hold.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (code == NORB_JOB_END)
        ++g_ends;
    return NORB_PROGRESS_CONTINUE;
}

// The dialog under test decides on admission from counters that the fake sessions hand out, while
// the jobs in m_jobs are real engine jobs that exist so that a cancel has something to act on. The
// two are independent: listing a transfer raises no counter, and setting a counter starts no job,
// so each test sets up both sides it needs.
class AdmissionTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        // Several tests count log lines to tell one kind of refusal from another, so the mask and
        // the capture must be in place before the dialog does any work.
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        win32test::CaptureDebugOutput(true);
        m_dir = ScratchFolder("jobs");
        ::mkdir((m_dir + "/src").c_str(), 0755);
        ::mkdir((m_dir + "/dst").c_str(), 0755);
        // Both globals outlive a test. A count left over from an earlier test would let the wait
        // in TearDown finish before this test's jobs have ended.
        g_hold = false;
        g_ends = 0;
        m_dlg = std::make_unique<CTelvaDlg>();
        // The tests' arithmetic rests on these values: 2 uploads and 2 downloads give a total of
        // 4, 2 folder-first downloads raise that total for folder-first requests, and 2 scans fill
        // the scan limit.
        m_dlg->m_Globals.dwUploadingThreadNum = 2;
        m_dlg->m_Globals.dwDownloadingThreadNum = 2;
        m_dlg->m_Globals.dwDownloadingFolderThreadNum = 2;
        m_dlg->m_Globals.dwScanningThreadNum = 2;
        m_connection = new FakeConnection;
        // Two pairs below one connection let the tests show that the limits apply to the sum over
        // the pairs and not to each pair alone.
        m_connection->AddSession(&m_session);
        m_connection->AddSession(&m_other);
        m_dlg->m_ConnectionArray.Add(1, m_connection);
    }
    void TearDown() override {
        // The hold has to go first: a job parked in HoldingProgress cannot get to its end report,
        // and the wait below would run to its full length.
        g_hold = false;
        for (auto& job : m_jobs)
            job->CancelEngineJob();
        // Each job was created with its own address as callback context, so the objects may be
        // freed after their ends are in. The wait gives up after 2000 rounds of 5 ms, about ten
        // seconds.
        for (int i = 0; i < 2000 && g_ends.load() < static_cast<int>(m_jobs.size()); ++i)
            Sleep(5);
        m_jobs.clear();
        m_dlg.reset();
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    // Counts lines and not occurrences: a line that holds the text twice adds one. The whole
    // captured output is searched, so the result covers everything logged since the capture began.
    static size_t LogLinesWith(const std::wstring& text) {
        size_t n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos;
        return n;
    }
    // A running engine job, listed as a transfer of that kind and size.
    CBackJob* ListedTransfer(int32_t kind, LONGLONG size) {
        // Must be set before Create. The source folder is empty, so a job that is not held could
        // be over before the test looks at it.
        g_hold = true;
        auto job = std::make_unique<CBackJob>();
        SyncPathInfo source{}, dest{};
        SetSyncPathText(source.szPath, CString(win32::PosixToWindowsPath(m_dir + "/src").c_str()));
        SetSyncPathText(dest.szPath, CString(win32::PosixToWindowsPath(m_dir + "/dst").c_str()));
        EXPECT_EQ(job->Create(nullptr, nullptr, &source, nullptr, &dest, nullptr, nullptr, L"", L"", L"", L"",
                              L"", 0x1, &HoldingProgress, job.get(), -1, 0, 0, 0, 0, L"", L"", L"No Name"),
                  0u);
        TransferItem item;
        // The size is just what the row claims, as no such file exists on disk. It is this number
        // that the preemption tests vary.
        item.nKind = kind;
        item.llSize = size;
        item.strPath = L"C:\\Sync\\big.bin";
        m_dlg->PostTransferProgress(job.get(), &item, FALSE);
        // Moving the unique_ptr leaves the job at the same address, so the pointer already given
        // to the dialog's list stays valid until m_jobs is cleared.
        m_jobs.push_back(std::move(job));
        return m_jobs.back().get();
    }

    fakenorb::Script m_script;
    std::string m_dir;
    FakeSession m_session, m_other;
    FakeConnection* m_connection = nullptr; // the controller's
    std::unique_ptr<CTelvaDlg> m_dlg;
    std::vector<std::unique_ptr<CBackJob>> m_jobs;
};

// The limit is reached by admitted uploads alone: one from each pair makes 2 checked and 0
// running. The last argument permits preemption, yet the listed 150 MiB upload survives because
// preemption looks at the running uploads.
TEST_F(AdmissionTest, TwoUploadsAreAdmittedAndCountedTheThirdIsRefusedWithoutPreemption) {
    CBackJob* big = ListedTransfer(TRANSFER_ITEM_UPLOAD, 157286400);
    EXPECT_TRUE(m_dlg->PreStartAction(&m_session, 0, 1, FALSE, TRUE));
    EXPECT_TRUE(m_dlg->PreStartAction(&m_other, 0, 1, FALSE, TRUE));
    EXPECT_EQ(m_session.GetJobCounters().unChecked, 1u);
    EXPECT_EQ(m_session.GetJobCounters().unCheckedUpload, 1u);
    EXPECT_EQ(m_other.GetJobCounters().unCheckedUpload, 1u);
    EXPECT_FALSE(m_dlg->PreStartAction(&m_session, 0, 1, FALSE, TRUE));
    EXPECT_FALSE(big->m_bCanceled.load()) << "no upload runs, so none is at its limit";
    // Each pair of numbers is checked/running, summed over both sessions: two admissions give
    // Total(2/0) and Upload(2/0). The count of one shows that the two admissions did not write
    // this line.
    EXPECT_EQ(LogLinesWith(L"CTelvaDlg::PreStartAction Total(2/0),Upload(2/0),Download(0/0),(bRet=0)"), 1u);
    EXPECT_EQ(m_session.GetJobCounters().unChecked, 1u) << "a refusal counts nothing";
}

TEST_F(AdmissionTest, EachDirectionAgainstItsLimitAndTheTotal) {
    // A preset lists the checked total, uploads, downloads and folder-first downloads, then the
    // running total, uploads and downloads. Checked and running are added: {1,0,1,0,1,0,1} has
    // 1+1=2 downloads and is refused at the limit of 2, though its total is 2 of 4.
    // {2,0,1,0,2,1,0} has one download but a total of 2+2=4, so the total refuses it.
    // {4,1,1,1,1,0,1} totals 5 and passes for folder-first, whose total limit is higher.
    const struct {
        const char* name;
        SessionJobCounters preset;
        int direction;
        BOOL folderFirst;
        bool admitted;
    } cases[] = {
        {"an upload beside one running", {0, 0, 0, 0, 1, 1, 0}, 1, FALSE, true},
        {"downloads at their limit", {1, 0, 1, 0, 1, 0, 1}, 2, FALSE, false},
        {"a download beside two uploads", {0, 0, 0, 0, 2, 2, 0}, 2, FALSE, true},
        {"the total of four reached", {2, 0, 1, 0, 2, 1, 0}, 2, FALSE, false},
        {"folder-first downloads widen the total", {4, 1, 1, 1, 1, 0, 1}, 2, TRUE, true},
        {"folder-first downloads at their own limit", {2, 0, 0, 2, 0, 0, 0}, 2, TRUE, false},
        {"no direction", {}, 0, FALSE, false},
        {"an unknown direction", {}, 3, FALSE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.SetJobCounters(c.preset);
        m_other.SetJobCounters({});
        // Preemption is off here, so a full direction is refused straight from the counts, without
        // cancelling or waiting.
        EXPECT_EQ(m_dlg->PreStartAction(nullptr, 0, c.direction, c.folderFirst, FALSE) != FALSE, c.admitted);
        const SessionJobCounters after = m_session.GetJobCounters();
        EXPECT_EQ(after.unChecked, c.preset.unChecked) << "a null session changes no counter";
        EXPECT_EQ(m_other.GetJobCounters().unChecked, 0u);
    }
    // Admitted for a session, the folder-first counter is the one raised.
    m_session.SetJobCounters({});
    // A folder-first download counts under its own heading and leaves the plain download counter
    // at zero; otherwise one transfer would use up two limits.
    EXPECT_TRUE(m_dlg->PreStartAction(&m_session, 0, 2, TRUE, FALSE));
    EXPECT_EQ(m_session.GetJobCounters().unCheckedDownloadFolderFirst, 1u);
    EXPECT_EQ(m_session.GetJobCounters().unCheckedDownload, 0u);
}

TEST_F(AdmissionTest, UnknownDirectionsAreRefusedAndLoggedWithoutCancelling) {
    CBackJob* upload = ListedTransfer(TRANSFER_ITEM_UPLOAD, 157286400);
    CBackJob* download = ListedTransfer(TRANSFER_ITEM_DOWNLOAD, 157286400);
    // Both directions are at their limit with a 150 MiB transfer listed for each, which is the
    // state in which a valid direction would cancel one. So the surviving jobs below show that the
    // direction is checked before preemption.
    m_session.SetJobCounters({0, 0, 0, 0, 4, 2, 2});
    for (int direction : {0, 3})
        EXPECT_FALSE(m_dlg->PreStartAction(&m_session, 0, direction, FALSE, TRUE)) << direction;
    // One line for each of the two calls. The texts are equal because a refusal changes no
    // counter.
    EXPECT_EQ(LogLinesWith(L"CTelvaDlg::PreStartAction Total(0/4),Upload(0/2),Download(0/2),(bRet=0)"), 2u);
    EXPECT_FALSE(upload->m_bCanceled.load());
    EXPECT_FALSE(download->m_bCanceled.load());
}

// The rows are listed so that the first three each miss one condition: 104857600 bytes is 100 x
// 1024 x 1024 and not above the limit, 52428800 is 50 MiB, and the third is large enough but a
// download. The fourth, 150 MiB and an upload, is the first that fits.
TEST_F(AdmissionTest, AFullDirectionCancelsTheFirstTransferAboveOneHundredMebibytes) {
    CBackJob* exact = ListedTransfer(TRANSFER_ITEM_UPLOAD, 104857600);
    CBackJob* small = ListedTransfer(TRANSFER_ITEM_UPLOAD, 52428800);
    CBackJob* download = ListedTransfer(TRANSFER_ITEM_DOWNLOAD, 157286400);
    CBackJob* large = ListedTransfer(TRANSFER_ITEM_UPLOAD, 157286400);
    // Two running uploads fill the limit. The fake keeps reporting them even after the cancel, so
    // each pass finds the direction still full.
    m_session.SetJobCounters({0, 0, 0, 0, 2, 2, 0});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_dlg->PreStartAction(&m_session, 0, 1, FALSE, TRUE)) << "the counts never dropped";
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(large->m_bCanceled.load());
    // The cancel also lets go of the engine handle, not just sets the flag.
    EXPECT_EQ(large->m_hJob.load(), nullptr);
    EXPECT_FALSE(exact->m_bCanceled.load()) << "exactly 100 MiB never gives way";
    EXPECT_FALSE(small->m_bCanceled.load());
    EXPECT_FALSE(download->m_bCanceled.load()) << "only the direction asked for";
    EXPECT_GE(elapsed, std::chrono::milliseconds(600)) << "200 ms after each of three passes";
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
    EXPECT_EQ(LogLinesWith(L"CTelvaDlg::PreStartAction"), 0u) << "three passes end without a log line";
    EXPECT_EQ(m_session.GetJobCounters().unChecked, 0u);

    // A later pass admits once the counts have dropped.
    CBackJob* another = ListedTransfer(TRANSFER_ITEM_UPLOAD, 209715200);
    // Takes the cancelled row off the list, so that the new 200 MiB transfer is the one listed
    // upload above 100 MiB.
    m_dlg->PostTransferFinished(large);
    int reads = 0;
    // The first count still sees 2 running uploads and leads to the cancel; from the second on it
    // sees 1, which is below the limit of 2 and gets admitted.
    m_session.m_onJobCounters = [&](SessionJobCounters& counters) {
        if (++reads > 1)
            counters.unRunningUpload = counters.unRunning = 1;
    };
    EXPECT_TRUE(m_dlg->PreStartAction(&m_session, 0, 1, FALSE, TRUE));
    EXPECT_TRUE(another->m_bCanceled.load());
    EXPECT_EQ(reads, 2) << "the second pass counted afresh";
    EXPECT_EQ(m_session.GetJobCounters().unCheckedUpload, 1u);
}

TEST_F(AdmissionTest, ASecondCallWhileOneRunsIsRefusedAtOnce) {
    std::atomic<bool> inside{false}, release{false};
    // Parks the first call in the middle of its counting, at a point where it has surely entered
    // PreStartAction and cannot have left it.
    m_session.m_onJobCounters = [&](SessionJobCounters&) {
        inside = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread first([&] { EXPECT_TRUE(m_dlg->PreStartAction(&m_session, 0, 1, FALSE, FALSE)); });
    while (!inside.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Another session, the other direction and no transfer counted: the limits would admit this,
    // so the refusal comes from the call in progress. It must return at once, since the first call
    // is released further down on this same thread.
    EXPECT_FALSE(m_dlg->PreStartAction(&m_other, 0, 2, FALSE, FALSE));
    EXPECT_EQ(m_dlg->AcquireScanSlot(), nullptr) << "the scan pool is empty";
    release = true;
    // The join comes before the hook is cleared, because replacing a std::function while another
    // thread is still running it would be a data race.
    first.join();
    m_session.m_onJobCounters = nullptr;
    EXPECT_TRUE(m_dlg->PreStartAction(&m_other, 0, 2, FALSE, FALSE)) << "the flag is cleared afterwards";
    // The counts stand at one upload and one download, below each limit, so the exit flag alone
    // explains the refusal.
    m_dlg->m_bExiting = TRUE;
    EXPECT_FALSE(m_dlg->PreStartAction(&m_other, 0, 2, FALSE, FALSE)) << "nothing is admitted while exiting";
}

TEST_F(AdmissionTest, ScanSlotsFollowTheScansOfEveryPairAndItsWatchdog) {
    // SetUp leaves the pools empty, so this test has to build them. Their sizes follow the limits
    // set there: 2 scan slots, and 4 dispatch slots, equal to 2 uploads plus 2 downloads.
    m_dlg->CreateSlotPools();
    ASSERT_EQ(m_dlg->m_ScanSlots.GetCount(), 2u);
    ASSERT_EQ(m_dlg->m_ActionSlots.GetCount(), 4u);
    // A scan and a watchdog scan of the same pair count separately: 1+1=2 reaches the limit while
    // both slots are still free.
    m_session.m_unScanningJobs = 1;
    m_session.m_unWatchDogScanningJobs = 1;
    EXPECT_EQ(m_dlg->AcquireScanSlot(), nullptr) << "one pair scanning with its watchdog fills a limit of 2";

    m_session.m_unWatchDogScanningJobs = 0;
    CFileAction* slot = m_dlg->AcquireScanSlot();
    ASSERT_NE(slot, nullptr);
    auto* context = dynamic_cast<CScanPathContext*>(slot->pContext);
    ASSERT_NE(context, nullptr) << "the slot keeps its context";
    // Dirties the slot before giving it back, so that the next holder would show any field that
    // was not reset.
    slot->FileName = L"C:\\Sync\\left over";
    slot->Action = 3;
    EXPECT_TRUE(m_dlg->ReleaseScanSlot(slot));
    CFileAction* again = m_dlg->AcquireScanSlot();
    EXPECT_EQ(again, slot) << "the first free slot";
    EXPECT_TRUE(again->FileName.IsEmpty()) << "handed out emptied";
    EXPECT_EQ(again->Action, 0u);
    CFileAction* second = m_dlg->AcquireScanSlot();
    ASSERT_NE(second, nullptr);
    // The pair still reports one scan, below the limit of 2, so this refusal comes from the slots
    // themselves being taken.
    EXPECT_EQ(m_dlg->AcquireScanSlot(), nullptr) << "both slots busy";

    CFileAction stranger;
    // A slot is recognised by belonging to the pool, not by its contents; a foreign address or
    // null gives FALSE and frees nothing.
    EXPECT_FALSE(m_dlg->ReleaseScanSlot(&stranger));
    EXPECT_FALSE(m_dlg->ReleaseScanSlot(nullptr));
    m_dlg->ReleaseActionSlot(second); // not a dispatch slot: nothing changes
    EXPECT_EQ(m_dlg->AcquireScanSlot(), nullptr);
    // Frees a slot first, so that the null below is due to the exit flag and not to a full pool.
    EXPECT_TRUE(m_dlg->ReleaseScanSlot(second));
    m_dlg->m_bExiting = TRUE;
    EXPECT_EQ(m_dlg->AcquireScanSlot(), nullptr) << "no slot while exiting";
}

TEST_F(AdmissionTest, TheTransferListKeepsOrderAndRenewsOnlyTheChangingFields) {
    HWND popup =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    m_dlg->m_hTrayPopupWnd = popup;
    // Made-up addresses work because the list uses the job pointer as a key without following it.
    // They also make the notices easy to recognise, as the pointer value travels in lParam.
    auto* first = reinterpret_cast<CBackJob*>(0x10);
    auto* second = reinterpret_cast<CBackJob*>(0x20);
    TransferItem item;
    item.nKind = TRANSFER_ITEM_DOWNLOAD;
    item.strPath = L"C:\\Sync\\a.bin";
    item.llSize = 5;
    item.strTimeText = L"00:00:09";
    m_dlg->PostTransferProgress(first, &item, FALSE);
    item.strPath = L"C:\\Sync\\b.bin";
    m_dlg->PostTransferProgress(second, &item, FALSE);
    // Path and size are filled with values that differ from the first report. The row for a known
    // job must keep its own 5 bytes and a.bin, and take over time, speed and progress.
    TransferItem update;
    update.strPath = L"ignored";
    update.llSize = 99;
    update.strTimeText = L"00:00:01";
    update.strSpeedText = L"1.50 MB/s";
    update.dProgress = 0.5;
    m_dlg->PostTransferProgress(first, &update, FALSE);
    auto items = m_dlg->GetTransferItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, first);
    EXPECT_EQ(items[0].second.strPath, L"C:\\Sync\\a.bin");
    EXPECT_EQ(items[0].second.llSize, 5);
    EXPECT_EQ(items[0].second.strTimeText, L"00:00:01");
    EXPECT_EQ(items[0].second.strSpeedText, L"1.50 MB/s");
    EXPECT_DOUBLE_EQ(items[0].second.dProgress, 0.5);
    EXPECT_TRUE(m_dlg->IsTransferListed(second));
    EXPECT_FALSE(m_dlg->IsTransferListed(nullptr));
    m_dlg->PostTransferFinished(first);
    EXPECT_FALSE(m_dlg->IsTransferListed(first));
    ASSERT_EQ(m_dlg->GetTransferItems().size(), 1u);
    m_dlg->PostTransferProgress(nullptr, &item, TRUE);
    EXPECT_EQ(m_dlg->GetTransferItems().size(), 1u) << "without a job nothing is listed";
    m_dlg->PostTransferFinished(first); // no longer listed: no notice
    m_dlg->PostTransferProgress(nullptr, nullptr, FALSE);

    // The pop-up was told of each row that changed, and of the whole list after a removal.
    std::vector<LPARAM> notices;
    // The notices are posted, so they wait in the queue of this thread until they are read here.
    // The filter leaves other messages of the window alone.
    MSG msg;
    while (PeekMessageW(&msg, popup, WM_TELVA_TRAY_TRANSFERS, WM_TELVA_TRAY_TRANSFERS, PM_REMOVE))
        notices.push_back(msg.lParam);
    // In order: the first row added, the second added, the first renewed, then 0 for the removal
    // of the first. The last 0 comes from a call without a job; the repeated removal posts
    // nothing.
    EXPECT_EQ(notices, (std::vector<LPARAM>{0x10, 0x20, 0x10, 0, 0}));
    DestroyWindow(popup);
}

} // namespace
