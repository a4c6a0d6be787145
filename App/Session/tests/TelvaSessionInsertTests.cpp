// Insertion into the upload queue: a burst reaches the table in batches of at most 1001
// rows in its order, a closed table falls back to the in-memory queue with a memory check
// at each new 2000 queued actions, and duplicates of queued or stored actions are skipped.
#include "IntakeTestSupport.h"

#include "TelvaStringTable.h"

namespace {

using sessiontest::IntakeTest;

// Drives the start step directly with actions built by hand, so neither the change monitor nor the
// resolve step takes part. The records are raw heap pointers: each test hands them to the session
// or to one of its queues and must not delete them afterwards.
class Insert : public IntakeTest {
protected:
    // A resolved addition of a file as the intake makes it (no view paths: no marks).
    static CFileAction* Addition(const CString& path, DWORD code = FILE_ACTION_ADDED) {
        auto* action = new CFileAction;
        // Reset comes before the assignments, so that it cannot undo them.
        action->Reset();
        action->Action = code;
        action->FileName = path;
        auto* context = new CActionContext;
        context->SyncType = 1;
        action->pContext = context;
        return action;
    }
    // Only records are made, no files on the disk. Names run from prefix0 to prefix(count-1), so a
    // row's index gives its expected name. A second burst in one test needs another prefix, or its
    // paths would count as duplicates.
    std::vector<CFileAction*> Burst(int count, const char* prefix = "new") {
        std::vector<CFileAction*> batch;
        for (int i = 0; i < count; ++i)
            batch.push_back(Addition(L(std::string(prefix) + std::to_string(i) + ".txt")));
        return batch;
    }
};

TEST_F(Insert, ABurstOfTenThousandFilesIsStoredInOrderInBatchesOfAtMost1001) {
    CTelvaSession& s = OpenIntake();
    std::vector<CFileAction*> batch = Burst(10000);
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    EXPECT_TRUE(batch.empty()) << "the session took the records";
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 10000u);
    // Stops at the first mismatch, since one shifted row would otherwise report every row after
    // it.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name != L"local\\new" + std::to_wstring(i) + L".txt") {
            ADD_FAILURE() << "row " << i << " is " << win32::WideToUtf8(rows[i].name);
            break;
        }
    size_t total = 0;
    // Filled batches would give 9 * 1001 + 991 = 10000. Only the bound, the sum and a full first
    // batch are required here, so the later splits may differ.
    for (size_t size : m_table->batchSizes) {
        EXPECT_LE(size, 1001u);
        total += size;
    }
    EXPECT_EQ(total, 10000u);
    EXPECT_EQ(m_table->batchSizes.front(), 1001u);
    EXPECT_EQ(s.m_unQueuedCount, 10000u);
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(m_window.m_nMemoryChecks, 0) << "the in-memory queues stayed empty";
}

TEST_F(Insert, ABatchTheTableRefusesIsStoredActionByAction) {
    CTelvaSession& s = OpenIntake();
    m_table->refuseBatches = true;
    std::vector<CFileAction*> batch = Burst(3);
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u) << "no change of the batch is lost";
    // The last row still being new2 shows that the fallback to single inserts keeps the order.
    EXPECT_EQ(rows[2].name, L"local\\new2.txt");
    EXPECT_EQ(s.m_unQueuedCount, 3u);
}

TEST_F(Insert, WithTheTableClosedTheMemoryCheckRunsAtEachNew2000QueuedActions) {
    CTelvaSession& s = OpenIntake(false);
    std::vector<CFileAction*> batch = Burst(2500);
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 2500u);
    EXPECT_EQ(m_window.m_nMemoryChecks, 1);
    batch = Burst(1500, "more");
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), 4000u);
    // The second check falls due at exactly 4000, 2000 after the first, so reaching the mark is
    // enough and passing it is not needed.
    EXPECT_EQ(m_window.m_nMemoryChecks, 2);
    EXPECT_TRUE(EventSet());
    // The first queued record is the first change.
    CFileAction* head = nullptr;
    ASSERT_EQ(s.m_SyncUploadFileActQue.GetDataAtHead(&head, FALSE), 1);
    EXPECT_EQ(head->FileName, L("new0.txt"));
}

TEST_F(Insert, TheMemoryCheckIsLoggedWithTheQueuedTotal) {
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    CTelvaSession& s = OpenIntake(false);
    for (int i = 0; i < 2000; ++i)
        s.InsertSyncAction(Addition(L("f" + std::to_string(i))));
    EXPECT_EQ(m_window.m_nMemoryChecks, 1);
    // The line shows the mark from before the check, 0. Afterwards the mark holds 2000, the total
    // at which the check ran, and the next one is counted from there.
    EXPECT_EQ(LogLinesWith(L"(nSyncNum=2000)(m_unCheckedSyncNum=0) CheckMemory"), 1u);
    EXPECT_EQ(s.m_unCheckedSyncNum, 2000u);
}

TEST_F(Insert, DuplicatesOfQueuedOrStoredActionsAreSkipped) {
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    CTelvaSession& s = OpenIntake();
    Touch("stored.txt", "x");
    std::vector<CFileAction*> batch{Addition(L("stored.txt"))};
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    ASSERT_EQ(Rows().size(), 1u);
    batch = {Addition(L("stored.txt"), FILE_ACTION_MODIFIED)};
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    EXPECT_EQ(Rows().size(), 1u) << "a modify of a stored addition is the same action";

    // Placed straight into the in-memory queue, so the table has no row for this path and only a
    // look at the queue can find the duplicate.
    s.m_SyncUploadFileActQue.InsertAtTail(Addition(L("queued.txt"), FILE_ACTION_MODIFIED));
    batch = {Addition(L("queued.txt"), FILE_ACTION_MODIFIED)};
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    EXPECT_EQ(Rows().size(), 1u);
    // One line for the stored path and one for the queued path. Both incoming changes are
    // modifies, code 3.
    EXPECT_EQ(LogLinesWith(L"Skip action(3)(ProcessingFile)"), 2u);

    // While the program relaunches nothing more is queued.
    m_window.m_bSlientRelaunch = true;
    batch = {Addition(L("late.txt"))};
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    EXPECT_EQ(Rows().size(), 1u);
    m_window.m_bSlientRelaunch = false;
}

TEST_F(Insert, ARemovalWarnsOnceWhenTheRecycleBinIsOff) {
    CTelvaSession& s = OpenIntake();
    m_connection.m_bRecycleBinWarningDue = true;
    // The addition also releases the removal, which is otherwise held until the next change in
    // case the two form a move. The different file names keep them apart, hence two rows below.
    std::vector<CFileAction*> batch{Addition(L("gone.txt"), FILE_ACTION_REMOVED), Addition(L("x.txt"))};
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    EXPECT_EQ(m_connection.m_nRecycleBinChecks, 1);
    ASSERT_EQ(m_window.PathNotifications().size(), 1u);
    EXPECT_EQ(m_window.PathNotifications()[0], static_cast<UINT>(IDS_NOTICE_RECYCLE_BIN_DISABLED));
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(Insert, AStoppingSessionFreesWhatItIsGiven) {
    CTelvaSession& s = OpenIntake();
    // Set by hand instead of closing the session, so the table stays open and can show that
    // nothing was written.
    s.m_bExit = 1;
    std::vector<CFileAction*> batch = Burst(3);
    CTelvaSession::MonitorStartAction(&s, batch, FALSE);
    // The vector is emptied even when the actions are refused: ownership passes with the call,
    // whatever becomes of the records.
    EXPECT_TRUE(batch.empty());
    // The direct insert has to refuse as well, as it does not pass through the start step.
    s.InsertSyncAction(Addition(L("x")));
    s.m_bExit = 0;
    EXPECT_TRUE(Rows().empty());
}

} // namespace
