// Freeing space on a space-saving pair: the walk through the conversion table, the free-up
// queues that hand folders and files to the scanning thread, the pair's part of a pass the
// controller starts, and the retry of failed paths while the local disk is short.
#include "SpaceSavingTestSupport.h"

#include "MachineRecord.h"

#include "Clock.h"
#include "DebugHooks.h"

#include <chrono>
#include <thread>

#include <memory>

namespace {

using namespace spacesavingtest;

constexpr LONGLONG kKeep = 0x100000000LL;
constexpr LONGLONG kFreeUp = 0x200000000LL;
constexpr LONGLONG kControllerPass = 0x10000000000LL;

class FreeUpSpace : public SpaceSaving {
protected:
    void TearDown() override {
        win32test::SetClockMode(win32test::ClockMode::Real());
        win32test::ResetMachineRecord();
        SpaceSaving::TearDown();
    }
    // The pair's own free-up thread is ended, so that the test runs the passes itself.
    CTelvaSession& OpenQuiet() {
        CTelvaSession& s = OpenPair();
        if (s.m_hFreeUpSpaceThread) {
            s.m_bStopFreeUpSpaceThread = 1;
            SetEvent(s.m_hFreeUpSpaceEvent);
            EXPECT_EQ(WaitForSingleObject(s.m_hFreeUpSpaceThread, 20000), WAIT_OBJECT_0);
            CloseHandle(s.m_hFreeUpSpaceThread);
            s.m_hFreeUpSpaceThread = nullptr;
            s.m_bStopFreeUpSpaceThread = 0;
        }
        return s;
    }
    // A file with its data here (pin state 0) or online only (2), in sync.
    void File(const std::string& name, bool onlineOnly) {
        const CString path = W("local\\" + name);
        if (onlineOnly) {
            Placeholder(name, 3000);
            ASSERT_EQ(TelvaUtils::SetPinState(2, path), 0);
        } else {
            telvatest::WriteFileBytes(P("local/" + name), std::string(3000, 'd'));
            ASSERT_EQ(TelvaUtils::ConvertToCloudFile(FALSE, 0, path), 0);
        }
        ASSERT_EQ(vcf::SetInSyncStateByPath(path, 1), S_OK);
    }
    static LONGLONG Row(CTelvaSession& s, const CString& path, LONGLONG trigger) {
        ConvertFileRecord row;
        row.Path = path;
        row.TriggerAction = trigger;
        return s.m_pConvertFileTable->InsertDataAtTail(&row);
    }
    static std::vector<ConvertFileRecord> Rows(CTelvaSession& s) {
        std::vector<ConvertFileRecord> rows, page;
        for (int first = 1; s.m_pConvertFileTable->GetDataInfo(page, first) && !page.empty();) {
            first = page.back().File_ID + 1;
            rows.insert(rows.end(), page.begin(), page.end());
        }
        return rows;
    }
    // The scan actions the free-up thread handed over: path and flags.
    static std::vector<std::pair<CString, LONGLONG>> Scans(CTelvaSession& s) {
        std::vector<std::pair<CString, LONGLONG>> scans;
        if (!s.m_ScanFileActQue.Lock())
            return scans;
        UINT n = 0;
        for (CFileAction* a = s.m_ScanFileActQue.Head(); a && n < s.m_ScanFileActQue.GetCount();
             a = a->pNext, ++n)
            if (auto* context = dynamic_cast<CScanPathContext*>(a->pContext))
                scans.emplace_back(a->FileName, context->BuildCacheFlag);
        s.m_ScanFileActQue.Unlock();
        return scans;
    }
};

TEST_F(FreeUpSpace, TheWalkJudgesEachRowAndMovesMarkedRowsToTheEnd) {
    CTelvaSession& s = OpenQuiet();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    ASSERT_TRUE(s.m_pConvertFileTable);
    File("unpinned.bin", true);
    File("marked.bin", false);
    File("convert.bin", false);
    const CString marked = W("local\\marked.bin");
    ASSERT_TRUE(s.UpdateView(&s.m_ViewPathInfo, s.MapLocalToView(marked, FALSE), s.m_strErrorMarkerPath,
                             FILE_ACTION_ADDED, FALSE));
    // The first row's file is gone: its row goes and the next is still judged on its own.
    Row(s, W("local\\gone.bin"), kFreeUp);
    Row(s, W("local\\unpinned.bin"), kFreeUp);
    Row(s, marked, kFreeUp);
    Row(s, W("local\\convert.bin"), kFreeUp);
    Row(s, W("local\\pass.bin"), kControllerPass);
    // More rows than one batch holds.
    for (int i = 0; i < 20; ++i)
        Row(s, W("local\\gone" + std::to_string(i) + ".bin"), kKeep);

    s.m_bProcessConvertFileDB = 1;
    s.RunFreeUpSpacePass();

    const auto rows = Rows(s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Path, W("local\\convert.bin")) << "queued for conversion: kept until it is converted";
    EXPECT_EQ(rows[0].TriggerAction, kFreeUp);
    EXPECT_EQ(rows[1].Path, marked) << "moved to the end";
    EXPECT_EQ(LogLinesWith(L"FreeUpSpaceThread Retry(" + std::wstring(marked.GetString()) + L") error file"),
              1u)
        << "met once";
    EXPECT_EQ(LogLinesWith(L"delete data from DB(1)(Z:"), 21u);
    EXPECT_EQ(LogLinesWith(L"delete data from DB(2)(" + std::wstring(W("local\\unpinned.bin").GetString())),
              1u);
    EXPECT_EQ(LogLinesWith(L"delete data from DB(4)(" + std::wstring(W("local\\pass.bin").GetString())), 1u)
        << "a controller pass is never a row";
    EXPECT_EQ(LogLinesWith(L"ConvertFileDataList(20)"), 1u);
    EXPECT_FALSE(s.m_bProcessConvertFileDB);
    EXPECT_TRUE(s.m_bNeedScan);
    EXPECT_EQ(Scans(s), (std::vector<std::pair<CString, LONGLONG>>{{W("local\\convert.bin"), kFreeUp}}));
}

TEST_F(FreeUpSpace, AFoldersRequestGoesThroughTheQueueToAScanWithItsPinBits) {
    CTelvaSession& s = OpenQuiet();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    ::mkdir(P("local/docs").c_str(), 0755);
    s.SyncFileWithFlag({W("local\\docs")}, kKeep);
    EXPECT_EQ(s.m_FreeUpSpaceActQue.GetCount(), 1u);
    ASSERT_EQ(Rows(s).size(), 1u) << "kept in the table until the scan is done with it";
    EXPECT_FALSE(s.AddFreeUpSpaceAction(W("local\\docs"), TRUE, 1, 0, 0, 0, 0, &s.m_MonitoredPathInfo,
                                        &s.m_ViewPathInfo, &s.m_DestPathInfo, nullptr, &s.m_DestCachePathInfo,
                                        0, 0, &s.m_FreeUpSpaceActQue, 1, 0, 0, 0, kKeep, TRUE))
        << "queued already";

    s.RunFreeUpSpacePass();
    EXPECT_EQ(s.m_FreeUpSpaceActQue.GetCount(), 0u);
    EXPECT_EQ(Scans(s), (std::vector<std::pair<CString, LONGLONG>>{{W("local\\docs"), kKeep}}));
    EXPECT_EQ(Rows(s).size(), 1u);
}

TEST_F(FreeUpSpace, AControllerPassQueuesTheWholeFolderOnce) {
    CTelvaSession& s = OpenQuiet();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    ASSERT_TRUE(s.m_bSyncRootConnected);
    EXPECT_TRUE(s.TriggerFreeUpSpace());
    EXPECT_EQ(s.m_TriggerFreeUpSpaceActQue.GetCount(), 1u);
    EXPECT_TRUE(s.m_bDuringFreeUpSpace);
    EXPECT_TRUE(Rows(s).empty()) << "a controller pass is not stored";

    // A pair already in a pass queues nothing and still counts as in it.
    EXPECT_TRUE(s.TriggerFreeUpSpace());
    EXPECT_EQ(s.m_TriggerFreeUpSpaceActQue.GetCount(), 1u);

    s.RunFreeUpSpacePass();
    EXPECT_EQ(Scans(s), (std::vector<std::pair<CString, LONGLONG>>{{W("local"), kControllerPass}}));

    // A scan that cannot be queued ends the pair's part at once: the pass does not wait for ever.
    s.m_bDuringFreeUpSpace = 0;
    ASSERT_TRUE(s.TriggerFreeUpSpace());
    s.m_bIsSyncingPath = 0; // the pair stops: no scan is taken
    s.RunFreeUpSpacePass();
    EXPECT_FALSE(s.m_bDuringFreeUpSpace);
    EXPECT_EQ(m_window.m_nFreeUpSpaceSizeUpdates, 1);
}

TEST_F(FreeUpSpace, APassWhoseActionThePairsThreadEndsBeforeTheTriggerReturnsIsOver) {
    CTelvaSession& s = OpenPair(); // with its own free-up thread
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    ASSERT_NE(s.m_hFreeUpSpaceThread, nullptr);
    const DWORD freeUpThread = GetThreadId(s.m_hFreeUpSpaceThread);
    ASSERT_TRUE(win32test::ThreadBlocked(freeUpThread, 20000));
    s.m_bIsSyncingPath = 0; // the pair stops: the thread can queue no scan for the action
    // The trigger is held where it tells of its queued action until the pair's thread has
    // taken the action and gone back to its wait.
    std::atomic<bool> held{false};
    win32test::OnDebugOutput([&](const std::wstring& line) {
        if (line.find(L"CTelvaSession::TriggerFreeUpSpace(") == std::wstring::npos ||
            line.find(L") m_bDuringFreeUpSpace") == std::wstring::npos)
            return;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (s.m_TriggerFreeUpSpaceActQue.GetCount() > 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held = win32test::ThreadBlocked(freeUpThread, 20000);
    });
    s.TriggerFreeUpSpace();
    win32test::OnDebugOutput(nullptr);
    ASSERT_TRUE(held) << "the thread handled the action while the trigger was held";
    EXPECT_FALSE(s.m_bDuringFreeUpSpace) << "the controller's pass does not wait for this pair for ever";
    EXPECT_EQ(m_window.m_nFreeUpSpaceSizeUpdates, 1);
    EXPECT_EQ(s.m_TriggerFreeUpSpaceActQue.GetCount(), 0u);
}

TEST_F(FreeUpSpace, FailedDownloadsWaitWhileTheDiskIsShortAndUploadsDoNot) {
    CTelvaSession& s = OpenQuiet();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    for (const auto& [freeMb, downloads] : {std::pair{50ull, 0u}, std::pair{200ull, 1u}}) {
        SCOPED_TRACE(freeMb);
        win32test::MachineRecordForTest().freeDiskBytes = freeMb * 1024 * 1024;
        win32test::ClearDebugOutput();
        s.m_ErrorDownloadFiles = {W("local\\down.bin")};
        s.m_ErrorUploadFiles = {W("local\\up.bin")};
        s.RunRetryPass();
        EXPECT_EQ(LogLinesWith(L"Start m_ErrorDownloadFiles(1)"), downloads);
        EXPECT_EQ(LogLinesWith(L"Start m_ErrorUploadFiles(1)"), 1u);
        EXPECT_TRUE(s.m_ErrorUploadFiles.empty()) << "handled";
        EXPECT_EQ(s.m_ErrorDownloadFiles.empty(), downloads == 1);
    }
}

TEST_F(FreeUpSpace, TheRetryThreadComesBackEveryMinute) {
    CTelvaSession& s = OpenQuiet();
    GiveFakeNas(s);
    PairAtWork(s, m_connection);
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    // Each pass takes the failed upload off the list; the test lists it again after each.
    const auto listUpload = [&] {
        s.Lock();
        s.m_ErrorUploadFiles = {W("local\\up.bin")};
        s.Unlock();
    };
    listUpload();
    const auto passes = [&] { return LogLinesWith(L"Start m_ErrorUploadFiles(1)"); };

    win32test::SetClockMode(win32test::ClockMode::Manual());
    ASSERT_EQ(s.StartRetryFileThread(), 0u);
    const DWORD id = GetThreadId(s.m_hRetryThread);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 20000));
    EXPECT_EQ(passes(), 1u);
    listUpload();
    win32test::AdvanceClock(59000);
    ASSERT_TRUE(win32test::ThreadInTimedWait(id, 20000));
    EXPECT_EQ(passes(), 1u);
    win32test::AdvanceClock(1000);
    for (int i = 0; i < 20000 && passes() < 2; ++i)
        win32test::ThreadInTimedWait(id, 1);
    EXPECT_EQ(passes(), 2u);
    win32test::SetClockMode(win32test::ClockMode::Real());
}

} // namespace
