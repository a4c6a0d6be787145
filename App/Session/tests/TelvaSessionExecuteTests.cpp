// The executors of added, modified, removed and renamed paths on the scripted engine: the
// flag words of the jobs they start, the folder call and its outcomes, removals of held
// or vanished targets, and the rename decision between rename, removal and addition.
#include "ActionTestSupport.h"

namespace {

using sessiontest::ActionTest;
using sessiontest::TestAction;

class Execute : public ActionTest {};

constexpr DWORD kUploadBase = 0x200 | 0x400000; // local to NAS, upload thread

TEST_F(Execute, CopyJobsCarryTheFlagsOfTheActionTheConnectionAndThePair) {
    CTelvaSession& s = OpenLive();
    Touch("a.txt", "abc");
    Dir("d");
    const auto file = [](TestAction&) {};
    const struct {
        const char* name;
        std::function<void(TestAction&)> set;
        DWORD lo, hi;
        const char* path = "a.txt";
    } cases[] = {
        {"plain file", file, 0xA | kUploadBase, 0},
        {"both capabilities",
         [&](TestAction&) { m_connection.m_bCapability5 = m_connection.m_bCapability2 = TRUE; },
         0xA | 0x10000000 | kUploadBase, 0},
        {"capability 5 alone", [&](TestAction&) { m_connection.m_bCapability5 = TRUE; }, 0xA | kUploadBase,
         0},
        {"download",
         [](TestAction& a) {
             a.context.IsDuringRestore = 1;
             a.context.SyncType = 2;
         },
         0xA | 0x400 | 0x800000, 0},
        {"sync action, view, multipart off",
         [](TestAction& a) {
             a.context.IsSyncAction = 1;
             a.context.UpdateView = 1;
             a.context.IgnoreMultipartUpload = 1;
         },
         0xA | kUploadBase | 0x800 | 0x10000 | 0x20000, 0},
        {"resume", [&](TestAction&) { s.m_bResumeEnable = 1; }, 0xA | kUploadBase | 0x100000, 0},
        {"other capabilities",
         [&](TestAction&) {
             m_connection.m_bCapability1 = TRUE;
             m_connection.m_bCheckProfile = TRUE;
         },
         0xA | kUploadBase | 0x80 | 0x8000000, 0},
        {"special-character names", [&](TestAction&) { m_connection.m_bSpecialCharFileSetting = TRUE; },
         0xA | kUploadBase, 0x200},
        {"backup flags: only three high bits",
         [](TestAction& a) { a.context.BackupFlags = (0xFFULL << 32) | 0xE0FF; }, 0xA | kUploadBase, 0x25},
        {"whole folder", [](TestAction& a) { a.context.CopyDir = 1; }, 0x9 | kUploadBase, 0, "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_connection.m_bCapability1 = m_connection.m_bCapability2 = m_connection.m_bCapability5 = FALSE;
        m_connection.m_bCheckProfile = FALSE;
        m_connection.m_bSpecialCharFileSetting = FALSE;
        s.m_bResumeEnable = 0;
        TestAction a;
        Upload(a, s, FILE_ACTION_ADDED, c.path);
        c.set(a);
        const size_t before = Jobs();
        EXPECT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                                   &a.context.AryDestination, &a.context.AryDestCache, a.context.CopyDir),
                  1);
        ASSERT_EQ(Jobs(), before + 1);
        EXPECT_EQ(LastJob().flagsLow, c.lo) << std::hex << LastJob().flagsLow;
        EXPECT_EQ(LastJob().flagsHigh, c.hi) << std::hex << LastJob().flagsHigh;
        WaitQuiet(s);
    }
    EXPECT_EQ(telvatest::ReadFileBytes(P("nas/a.txt")), "abc");
}

// The records are kept from one action for the next: nothing of the earlier action may show
// in a record the next one does not name.
TEST(ExecuteRecords, KeptRecordsAreLentEmpty) {
    const ActionRecords* first = nullptr;
    {
        ActionRecordsLease lease;
        ActionRecords& r = *lease;
        first = &r;
        for (SyncPathInfo* record : {&r.src, &r.dest, &r.view, &r.srcCache, &r.destCache}) {
            SetSyncPathText(record->szPath, L"Z:\\old\\a.txt");
            SetSyncPathText(record->szAuxPath, L"Z:\\old\\b.txt");
            SetSyncPathText(record->szConnectPath, L"Z:\\old");
            SetSyncPathText(record->szMarkerPath, L"Z:\\old\\.telva");
            record->hConnection = reinterpret_cast<HANDLE>(0x10);
            record->nConnectionType = record->nPathType = record->nScheme = record->nReserved = 4;
            record->wPathSymbol = L'/';
        }
        r.hasView = r.useSrcCache = r.useDestCache = TRUE;
    }
    ActionRecordsLease lease;
    const ActionRecords& r = *lease;
    EXPECT_EQ(&r, first) << "the record given back is lent next";
    for (const SyncPathInfo* record : {&r.src, &r.dest, &r.view, &r.srcCache, &r.destCache}) {
        EXPECT_STREQ(record->szPath, L"");
        EXPECT_STREQ(record->szAuxPath, L"");
        EXPECT_STREQ(record->szConnectPath, L"");
        EXPECT_STREQ(record->szMarkerPath, L"");
        EXPECT_EQ(record->hConnection, nullptr);
        EXPECT_EQ(record->nConnectionType | record->nPathType | record->nScheme | record->nReserved, 0);
        EXPECT_EQ(record->wPathSymbol, 0);
    }
    EXPECT_FALSE(r.hasView || r.useSrcCache || r.useDestCache);
}

TEST_F(Execute, RemovalAndRenameJobsCarryTheirKindAndNoCopyBits) {
    CTelvaSession& s = OpenLive();
    s.m_bResumeEnable = 0;
    Touch("b.txt", "b");
    Dir("e");
    const struct {
        const char* name;
        DWORD code;
        const char* path;
        BOOL isDir;
        ULONGLONG backup;
        DWORD lo;
    } cases[] = {
        {"file removal", FILE_ACTION_REMOVED, "a.txt", FALSE, 0, 0x42 | kUploadBase},
        {"folder removal", FILE_ACTION_REMOVED, "d", TRUE, 0, 0x41 | kUploadBase},
        {"removal in one backup mode", FILE_ACTION_REMOVED, "a.txt", FALSE, 0x2000,
         0x42 | 0x2000 | kUploadBase},
        {"removal, other backup bits dropped", FILE_ACTION_REMOVED, "a.txt", FALSE, (0x25ULL << 32) | 0x2001,
         0x42 | kUploadBase},
        {"file rename", FILE_ACTION_RENAMED_NEW_NAME, "b.txt", FALSE, 0, 0x22 | kUploadBase},
        {"folder rename", FILE_ACTION_RENAMED_NEW_NAME, "e", TRUE, 0, 0x21 | kUploadBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TouchNas("a.txt", "old");
        ::mkdir(P("nas/d").c_str(), 0755);
        TouchNas("old.txt", "o");
        ::mkdir(P("nas/olde").c_str(), 0755);
        TestAction a;
        Upload(a, s, c.code, c.path, c.isDir);
        a.context.BackupFlags = c.backup;
        a.context.IgnoreMultipartUpload = 1;
        const size_t before = Jobs();
        if (c.code == FILE_ACTION_REMOVED) {
            EXPECT_EQ(s.MonitorDelPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                                       &a.context.AryDestination, &a.context.AryDestCache),
                      1);
        } else {
            const std::string old = c.isDir ? "olde" : "old.txt";
            a.action.OldFileName = L(old);
            a.context.AryOldDest.Add(N(old));
            EXPECT_EQ(s.MonitorRenamePath(a.action.OldFileName, L"", a.action.FileName, L"", &a.action,
                                          &a.context, &a.context.AryOldView, &a.context.AryView,
                                          &a.context.AryOldDest, &a.context.AryDestination,
                                          &a.context.AryOldDestCache, &a.context.AryDestCache, FALSE),
                      1);
        }
        ASSERT_EQ(Jobs(), before + 1);
        EXPECT_EQ(LastJob().flagsLow, c.lo) << std::hex << LastJob().flagsLow;
        EXPECT_EQ(LastJob().flagsHigh, 0u);
        WaitQuiet(s);
    }
}

// ---------------------------------------------------------------------------------------
// Folders

TEST_F(Execute, AnAddedFolderIsMadeByTheFolderCallAndRecordedAsCreated) {
    CTelvaSession& s = OpenLive();
    Dir("d");
    TestAction a;
    Upload(a, s, FILE_ACTION_ADDED, "d", TRUE);
    EXPECT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache, FALSE),
              1);
    EXPECT_TRUE(Exists("nas/d"));
    EXPECT_EQ(Jobs(), 0u) << "a folder is made on the dispatch thread, without a job";
    EXPECT_EQ(FolderCalls(), 1u);
    const auto records = m_window.FileUpdates();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].localPath, L("d"));
    EXPECT_EQ(records[0].operation, 5);
    EXPECT_EQ(records[0].secondCode, 1);
    EXPECT_EQ(records[0].errorCategory, 0);

    // There on the NAS and in the view tree: nothing to make, no engine call.
    ASSERT_TRUE(Exists("nas/d"));
    ::mkdir(P("info/.view/d").c_str(), 0755);
    EXPECT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache, FALSE),
              1);
    EXPECT_EQ(FolderCalls(), 1u);
    EXPECT_EQ(m_window.FileUpdates().size(), 1u);
}

TEST_F(Execute, AFolderNameTooLongIsShownWithItsLeafName) {
    CTelvaSession& s = OpenLive();
    Dir("long");
    m_engine.SetStepStatus(fakenorb::Step::MakeFolder, N("long").GetString(), ERROR_FILENAME_EXCED_RANGE);
    TestAction a;
    Upload(a, s, FILE_ACTION_ADDED, "long", TRUE);
    EXPECT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache, FALSE),
              0);
    const auto notices = m_window.FileNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].captionId, 216u);
    EXPECT_EQ(notices[0].textId, 649u);
    EXPECT_EQ(notices[0].name, L"long");
    EXPECT_EQ(notices[0].folder, W("local"));
    // The folder's failure is in the history under its category.
    const auto records = m_window.FileUpdates();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].operation, 5);
    EXPECT_EQ(records[0].errorCategory, 2);
}

TEST_F(Execute, AFullDiskSetsTheSessionErrorOnce) {
    CTelvaSession& s = OpenLive();
    Dir("d");
    m_engine.SetStepStatus(fakenorb::Step::MakeFolder, N("d").GetString(), ERROR_DISK_FULL);
    for (int round = 0; round < 2; ++round) {
        TestAction a;
        Upload(a, s, FILE_ACTION_ADDED, "d", TRUE);
        EXPECT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                                   &a.context.AryDestination, &a.context.AryDestCache, FALSE),
                  0);
        EXPECT_EQ(s.m_dwSessionErrorCode, 5u);
    }
    EXPECT_EQ(LogLinesWith(L"NorbUpdateDir(" + std::wstring(N("d")) + L") failed(ERROR_DISK_FULL)"), 2u);
    EXPECT_EQ(m_window.FileUpdates().size(), 0u);
}

TEST_F(Execute, AMissingSourceRootQueuesTheActionAgainBeforeTheSecondDestination) {
    CTelvaSession& s = OpenLive();
    TestAction a;
    Upload(a, s, FILE_ACTION_ADDED, "d", TRUE);
    a.context.AryDestination.Add(N("second"));
    // The folder cannot be examined (the drive went away) and its root is gone with it.
    m_engine.FailCall(fakenorb::Call::IsPathDirectory, L("d").GetString(), ERROR_BAD_NETPATH);
    m_engine.SetPresent(W("local").GetString() + std::wstring(L"\\"), false);
    EXPECT_EQ(s.MonitorAddPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache, FALSE),
              0);
    EXPECT_EQ(LogLinesWith(L") !bSrcRootExist(" + std::wstring(W("local")) + L"\\)("), 1u)
        << "the second destination is not handled";
    ASSERT_EQ(s.m_SyncUploadFileActQue.GetCount(), 1u);
    CFileAction* again = nullptr;
    ASSERT_TRUE(s.m_SyncUploadFileActQue.GetDataAtHead(&again, FALSE));
    EXPECT_EQ(again->FileName, L("d"));
    EXPECT_EQ(again->Action, static_cast<DWORD>(FILE_ACTION_ADDED));
    EXPECT_EQ(Jobs(), 0u);
}

// A folder removal whose tree root stays missing (the NAS refusing the session) goes again
// on a wait that grows with each check failed in a row, not straight back into the queue;
// a root found again starts the count anew.
TEST_F(Execute, AFolderRemovalWhoseRootStaysMissingIsQueuedAgainOnAGrowingWait) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(5));
    const std::wstring root = W("local").GetString() + std::wstring(L"\\");
    const auto removeOnce = [&] {
        TestAction a;
        Upload(a, s, FILE_ACTION_REMOVED, "d", TRUE);
        const DWORD start = GetTickCount();
        s.MonitorDelPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                         &a.context.AryDestination, &a.context.AryDestCache);
        return GetTickCount() - start;
    };
    m_engine.SetPresent(root, false);
    const DWORD first = removeOnce(), second = removeOnce(), third = removeOnce();
    EXPECT_LT(first, 400u) << "the first miss goes again at once";
    EXPECT_GE(second, 500u);
    EXPECT_GE(third, 1000u);
    EXPECT_LT(third, 4000u);
    EXPECT_GE(s.m_SyncUploadFileActQue.GetCount(), 1u) << "the removal is queued again";
    EXPECT_EQ(Jobs(), 0u);

    m_engine.SetPresent(root, true);
    removeOnce();
    m_engine.SetPresent(root, false);
    EXPECT_LT(removeOnce(), 400u) << "the count starts again once the root was found";
}

// ---------------------------------------------------------------------------------------
// Removals

TEST_F(Execute, ATargetHeldByAnotherProgramIsAskedFiveTimesHalfASecondApartThenLeft) {
    CTelvaSession& s = OpenLive();
    // A slow clock's factor multiplies the real time the five asks take on a loaded machine.
    win32test::SetClockMode(win32test::ClockMode::Scaled(5));
    TouchNas("held.txt", "x");
    m_engine.FailCall(fakenorb::Call::IsPathDirectory, N("held.txt").GetString(), ERROR_SHARING_VIOLATION);
    TestAction a;
    Upload(a, s, FILE_ACTION_REMOVED, "held.txt");
    const int refreshes = m_window.m_nTrayTextDirty;
    const DWORD start = GetTickCount();
    EXPECT_EQ(s.MonitorDelPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache),
              1);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(m_engine.CallsOf(fakenorb::Call::IsPathDirectory), 5);
    EXPECT_GE(elapsed, 2500u);
    EXPECT_LT(elapsed, 5000u) << "half a second apart, not a second";
    EXPECT_EQ(Jobs(), 0u);
    EXPECT_TRUE(Exists("nas/held.txt"));
    EXPECT_GT(m_window.m_nTrayTextDirty, refreshes);
}

TEST_F(Execute, AGoneTargetWhoseSourceStillExistsIsScannedAgain) {
    CTelvaSession& s = OpenLive();
    Touch("back.txt", "still here");
    TestAction a;
    Upload(a, s, FILE_ACTION_REMOVED, "back.txt");
    EXPECT_EQ(s.MonitorDelPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                               &a.context.AryDestination, &a.context.AryDestCache),
              1);
    EXPECT_EQ(Jobs(), 0u);
    ASSERT_EQ(s.m_ScanFileActQue.GetCount(), 1u);
    CFileAction* scan = nullptr;
    ASSERT_TRUE(s.m_ScanFileActQue.GetDataAtHead(&scan, FALSE));
    EXPECT_EQ(scan->FileName, L("back.txt"));
    EXPECT_EQ(LogLinesWith(L"MonitorDelPath(" + std::wstring(s.m_DestPathInfo.szPath) + L") AddScanAction("),
              1u);
}

// A folder made here and removed again before its making reached the NAS: when the change
// monitor's removal is taken in, neither this side nor the NAS can tell what it was, and the
// removal comes without a view entry. By the time it is carried the NAS holds the folder.
// The removal's job names the folder's own view entry: handed the view tree's root, the job
// compared the NAS folder with the whole view and, once it had removed the folder, removed
// every record of the pair.
TEST_F(Execute, AFolderRemovalTakenInWithoutAViewEntryNeverHandsTheJobTheViewRoot) {
    CTelvaSession& s = OpenLive();
    s.m_bResumeEnable = 0;
    CFileAction* removal = Resolve(FILE_ACTION_REMOVED, L("g"));
    ASSERT_EQ(removal->Action, static_cast<DWORD>(FILE_ACTION_REMOVED));
    auto* context = dynamic_cast<CActionContext*>(removal->pContext);
    ASSERT_NE(context, nullptr);
    ::mkdir(P("nas/g").c_str(), 0755);
    const size_t before = Jobs();
    EXPECT_EQ(s.MonitorDelPath(removal->FileName, L"", removal, context, &context->AryView,
                               &context->AryDestination, &context->AryDestCache),
              1);
    ASSERT_EQ(Jobs(), before + 1);
    const fakenorb::JobCreation job = LastJob();
    EXPECT_EQ(job.paths[2], std::wstring(N("g")));
    EXPECT_EQ(job.paths[1], std::wstring(s.MapLocalToView(L("g"), TRUE)))
        << "the view root is " << std::wstring(s.m_ViewPathInfo.szPath);
    WaitQuiet(s);
    CFileActionQueue::DeleteAction(removal);
}

TEST_F(Execute, AQuietRemovalOfAFileStillPresentStartsNoJob) {
    CTelvaSession& s = OpenLive();
    TouchNas("kept.txt", "nas copy");
    for (const ULONGLONG backup : {0x4000ULL, 0x8000ULL}) {
        SCOPED_TRACE(backup);
        TestAction a;
        Upload(a, s, FILE_ACTION_REMOVED, "kept.txt");
        a.context.BackupFlags = backup;
        EXPECT_EQ(s.MonitorDelPath(a.action.FileName, L"", &a.action, &a.context, &a.context.AryView,
                                   &a.context.AryDestination, &a.context.AryDestCache),
                  1);
        EXPECT_EQ(Jobs(), 0u);
        EXPECT_TRUE(Exists("nas/kept.txt"));
    }
}

// ---------------------------------------------------------------------------------------
// Renames

TEST_F(Execute, TheRenameDecisionFollowsTheDestinationsOfBothNames) {
    CTelvaSession& s = OpenLive();
    Dir("newdir");
    Touch("new.txt", "n");

    // No destination on either side: nothing, not even a log line.
    {
        TestAction a;
        a.action.Action = FILE_ACTION_RENAMED_NEW_NAME;
        EXPECT_EQ(s.MonitorRenamePath(L"o", L"", L"n", L"", &a.action, &a.context, &a.context.AryOldView,
                                      &a.context.AryView, &a.context.AryOldDest, &a.context.AryDestination,
                                      &a.context.AryOldDestCache, &a.context.AryDestCache, FALSE),
                  0);
        EXPECT_EQ(LogLinesWith(L"CTelvaSession::MonitorRenamePath"), 0u);
    }
    // A renamed folder that had no destination is copied as a whole.
    {
        TestAction a;
        Upload(a, s, FILE_ACTION_RENAMED_NEW_NAME, "newdir", TRUE);
        a.action.OldFileName = L("olddir");
        EXPECT_EQ(s.MonitorRenamePath(a.action.OldFileName, L"", a.action.FileName, L"", &a.action,
                                      &a.context, &a.context.AryOldView, &a.context.AryView,
                                      &a.context.AryOldDest, &a.context.AryDestination,
                                      &a.context.AryOldDestCache, &a.context.AryDestCache, FALSE),
                  1);
        ASSERT_EQ(Jobs(), 1u);
        EXPECT_EQ(LastJob().flagsLow & 0xFF, 0x9u);
        EXPECT_EQ(LastJob().paths[0], std::wstring(L("newdir")));
        WaitQuiet(s);
    }
    // Two old destinations, one new: one rename job for the pair, the surplus old one removed.
    {
        TouchNas("old.txt", "o");
        TouchNas("old2.txt", "o2");
        TestAction a;
        Upload(a, s, FILE_ACTION_RENAMED_NEW_NAME, "new.txt");
        a.action.OldFileName = L("old.txt");
        a.context.AryOldDest.Add(N("old.txt"));
        a.context.AryOldDest.Add(N("old2.txt"));
        const size_t before = Jobs();
        EXPECT_EQ(s.MonitorRenamePath(a.action.OldFileName, L"", a.action.FileName, L"", &a.action,
                                      &a.context, &a.context.AryOldView, &a.context.AryView,
                                      &a.context.AryOldDest, &a.context.AryDestination,
                                      &a.context.AryOldDestCache, &a.context.AryDestCache, FALSE),
                  1);
        const auto jobs = m_engine.JobCreations();
        ASSERT_EQ(jobs.size(), before + 2);
        const auto& rename = jobs[before];
        EXPECT_EQ(rename.flagsLow & 0xFF, 0x22u);
        EXPECT_EQ(rename.paths[0], std::wstring(L("new.txt")));
        EXPECT_EQ(rename.auxPaths[0], std::wstring(L("old.txt")));
        EXPECT_EQ(rename.paths[2], std::wstring(N("new.txt")));
        EXPECT_EQ(rename.auxPaths[2], std::wstring(N("old.txt")));
        const auto& removal = jobs[before + 1];
        EXPECT_EQ(removal.flagsLow & 0xFF, 0x42u);
        EXPECT_EQ(removal.paths[2], std::wstring(N("old2.txt")));
        EXPECT_EQ(LogLinesWith(L"call MonitorRenamePath (2, 1)"), 1u);
        WaitQuiet(s);
    }
}

// A rename whose look at its item met a fault (a NAS that did not answer) is queued again on a
// wait that grows with each such look in a row: dropped, it was lost for good, as the program's
// copy of the NAS tree already held it and no later pass carried it. An item gone from both
// sides is nothing to rename.
TEST_F(Execute, ARenameWhoseLookFailedIsQueuedAgainOnAGrowingWait) {
    CTelvaSession& s = OpenLive();
    win32test::SetClockMode(win32test::ClockMode::Scaled(5));
    Touch("new.txt", "n");
    TouchNas("old.txt", "o");
    const auto renameOnce = [&](DWORD* elapsed) {
        TestAction a;
        Upload(a, s, FILE_ACTION_RENAMED_NEW_NAME, "new.txt");
        a.action.OldFileName = L("old.txt");
        a.context.AryOldDest.Add(N("old.txt"));
        const DWORD start = GetTickCount();
        const int result = s.MonitorRenamePath(a.action.OldFileName, L"", a.action.FileName, L"", &a.action,
                                               &a.context, &a.context.AryOldView, &a.context.AryView,
                                               &a.context.AryOldDest, &a.context.AryDestination,
                                               &a.context.AryOldDestCache, &a.context.AryDestCache, FALSE);
        if (elapsed)
            *elapsed = GetTickCount() - start;
        return result;
    };
    m_engine.FailCall(fakenorb::Call::IsPathDirectory, L("new.txt").GetString(), -1);
    DWORD first = 0, second = 0;
    renameOnce(&first);
    renameOnce(&second);
    EXPECT_LT(first, 400u) << "the first failed look goes again at once";
    EXPECT_GE(second, 500u);
    EXPECT_EQ(Jobs(), 0u);
    const size_t queued = s.m_SyncUploadFileActQue.GetCount();
    ASSERT_GE(queued, 1u) << "the rename is queued again";
    CFileAction* again = nullptr;
    ASSERT_TRUE(s.m_SyncUploadFileActQue.GetDataAtHead(&again, FALSE));
    EXPECT_EQ(again->FileName, L("new.txt"));
    EXPECT_EQ(again->OldFileName, L("old.txt"));
    EXPECT_EQ(again->Action, static_cast<DWORD>(FILE_ACTION_RENAMED_NEW_NAME));

    // A tree that keeps not answering has the pair re-synced instead, which compares it whole.
    EXPECT_FALSE(s.m_bReconnect);
    for (int i = 0; i < 11 && !s.m_bReconnect; ++i)
        renameOnce(nullptr);
    EXPECT_TRUE(s.m_bReconnect) << "the look after twelve failed in a row";
    s.m_bReconnect = 0;

    // Gone from both sides: nothing queued.
    m_engine.FailCall(fakenorb::Call::IsPathDirectory, L("new.txt").GetString(), ERROR_FILE_NOT_FOUND);
    m_engine.FailCall(fakenorb::Call::IsPathDirectory, N("old.txt").GetString(), ERROR_FILE_NOT_FOUND);
    renameOnce(nullptr);
    EXPECT_EQ(s.m_SyncUploadFileActQue.GetCount(), queued);
    EXPECT_EQ(Jobs(), 0u);
}

TEST_F(Execute, ARenamePathTooLongForItsFieldStartsNoJob) {
    CTelvaSession& s = OpenLive();
    Touch("new.txt", "n");
    TestAction a;
    Upload(a, s, FILE_ACTION_RENAMED_NEW_NAME, "new.txt");
    const CString longOld = W("nas\\") + CString(std::wstring(SYNC_PATH_INFO_PATH_CHARS, L'x').c_str());
    a.action.OldFileName = L("old.txt");
    a.context.AryOldDest.Add(longOld);
    EXPECT_EQ(s.MonitorRenamePath(a.action.OldFileName, L"", a.action.FileName, L"", &a.action, &a.context,
                                  &a.context.AryOldView, &a.context.AryView, &a.context.AryOldDest,
                                  &a.context.AryDestination, &a.context.AryOldDestCache,
                                  &a.context.AryDestCache),
              0);
    EXPECT_EQ(Jobs(), 0u);
    EXPECT_EQ(LogLinesWith(L"path too long"), 1u);
}

} // namespace
