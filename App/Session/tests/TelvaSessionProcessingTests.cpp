// The lists of paths that running jobs are busy with: a job's own local changes are
// swallowed, and a file that changes while it is transferred is listed once for a later
// look instead of being queued again.
#include "SessionTestSupport.h"

#include "Norb.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

using sessiontest::SessionTest;

class ProcessingLists : public SessionTest {
protected:
    CTelvaSession& Make() {
        m_session = std::make_unique<CTelvaSession>(&m_connection, &m_window);
        return *m_session;
    }
};

TEST_F(ProcessingLists, ADownloadsOwnAddIsSwallowedAndItsHitFlagSet) {
    CTelvaSession& s = Make();
    s.m_ProcessFileList.push_back({L"C:\\p\\new.txt", FILE_ACTION_ADDED, 0, 0});
    EXPECT_FALSE(s.FindProcessFileInList(L"C:\\p\\new.txt", FILE_ACTION_MODIFIED))
        << "another change is the user's";
    EXPECT_EQ(s.m_ProcessFileList[0].hit, 0);
    EXPECT_TRUE(s.FindProcessFileInList(L"c:\\P\\NEW.txt", FILE_ACTION_ADDED))
        << "paths compare ignoring case";
    EXPECT_EQ(s.m_ProcessFileList[0].hit, 1);

    // The job's completion finds the entry with its hit flag and removes it.
    int hit = -1;
    ProcessPathEntry key{L"C:\\p\\new.txt", FILE_ACTION_ADDED, 0, 0};
    EXPECT_TRUE(s.FindInPathList(&s.m_ProcessFileList, &key, &hit, FALSE));
    EXPECT_EQ(hit, 1);
    EXPECT_TRUE(s.FindInPathList(&s.m_ProcessFileList, &key, nullptr, TRUE));
    EXPECT_TRUE(s.m_ProcessFileList.empty());
    EXPECT_FALSE(s.FindInPathList(&s.m_ProcessFileList, &key, &hit, FALSE));
    EXPECT_EQ(hit, 0);
    key.action = 0;
    EXPECT_FALSE(s.FindInPathList(&s.m_ProcessFileList, &key, &hit, FALSE)) << "a key without an action";
}

TEST_F(ProcessingLists, AReportAfterTheDownloadEndedIsTheJobsWhileTheFileIsAsTheJobLeftIt) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = Make();
    telvatest::WriteFileBytes(P("local/new.txt"), "downloaded");
    telvatest::WriteFileBytes(P("local/two.txt"), "downloaded too");
    CBackJob job;
    for (const CString& path : {W("local/new.txt"), W("local/two.txt")}) {
        // The monitor saw the creation while the job ran; its writes come after the end.
        s.m_ProcessFileList.push_back({path, FILE_ACTION_ADDED, 1, 0});
        job.m_TransferSlots[0].strPath = path;
        job.m_TransferSlots[0].nValue = FILE_ACTION_ADDED;
        s.ReleaseTransferPath(&job, NORB_COPY_FILE_COMPLETE);
    }
    EXPECT_TRUE(s.m_ProcessFileList.empty());

    EXPECT_TRUE(s.FindProcessFileInList(W("local/new.txt"), FILE_ACTION_MODIFIED));
    EXPECT_TRUE(s.FindProcessFileInList(W("local/NEW.txt"), FILE_ACTION_ADDED))
        << "paths compare ignoring case";
    EXPECT_FALSE(s.FindProcessFileInList(W("local/new.txt"), FILE_ACTION_REMOVED)) << "a removal is no write";
    EXPECT_FALSE(s.FindProcessFileInList(W("local/other.txt"), FILE_ACTION_ADDED));

    telvatest::WriteFileBytes(P("local/new.txt"), "the user's edit");
    EXPECT_FALSE(s.FindProcessFileInList(W("local/new.txt"), FILE_ACTION_MODIFIED))
        << "a change made after the download is the user's";
    EXPECT_FALSE(s.FindProcessFileInList(W("local/new.txt"), FILE_ACTION_MODIFIED)) << "and stays so";

    win32test::AdvanceClock(60000);
    EXPECT_FALSE(s.FindProcessFileInList(W("local/two.txt"), FILE_ACTION_MODIFIED))
        << "the record has expired";
}

TEST_F(ProcessingLists, AFileDownloadedTwiceInARowIsKnownByWhatTheSecondDownloadLeft) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = Make();
    CBackJob job;
    const CString path = W("local/twice.txt");
    for (const char* bytes : {"the first version, the longer one", "edited"}) {
        telvatest::WriteFileBytes(P("local/twice.txt"), bytes);
        // Seen by the monitor while the job ran; a further report of the write comes late.
        s.m_ProcessFileList.push_back({path, FILE_ACTION_ADDED, 1, 0});
        job.m_TransferSlots[0].strPath = path;
        job.m_TransferSlots[0].nValue = FILE_ACTION_ADDED;
        s.ReleaseTransferPath(&job, NORB_COPY_FILE_COMPLETE);
        win32test::AdvanceClock(5000);
    }
    // The second download's late report, while the first one's record still stands.
    EXPECT_TRUE(s.FindProcessFileInList(path, FILE_ACTION_ADDED)) << "it is no change of the user's";
}

TEST_F(ProcessingLists, AReportLookedAtWhileTheDownloadEndsIsAlwaysTheJobs) {
    CTelvaSession& s = Make();
    const CString path = W("local/ending.txt");
    telvatest::WriteFileBytes(P("local/ending.txt"), "downloaded");
    // The monitor's report meets the job's end: at no moment between the in-flight entry and
    // the record of what the job left may the report find neither.
    int missed = 0;
    for (int round = 0; round < 300; ++round) {
        s.m_ProcessFileList.push_back({path, FILE_ACTION_ADDED, 1, 0});
        CBackJob job;
        job.m_TransferSlots[0].strPath = path;
        job.m_TransferSlots[0].nValue = FILE_ACTION_ADDED;
        std::atomic<bool> released{false};
        std::thread monitor([&] {
            for (int look = 0; look < 100000 && !released; ++look)
                if (!s.FindProcessFileInList(path, FILE_ACTION_ADDED))
                    ++missed;
        });
        s.ReleaseTransferPath(&job, NORB_COPY_FILE_COMPLETE);
        released = true;
        monitor.join();
        EXPECT_TRUE(s.FindProcessFileInList(path, FILE_ACTION_ADDED));
        s.m_SettledLocalChanges.clear();
    }
    EXPECT_EQ(missed, 0) << "a report of the job's own download was taken for the user's";
}

TEST_F(ProcessingLists, TheMomentGivenToTheMonitorAtAJobsEndLastsUntilItHasMetTheChange) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = Make();
    telvatest::WriteFileBytes(P("local/met.txt"), "downloaded");
    telvatest::WriteFileBytes(P("local/moved.txt"), "downloaded");
    telvatest::WriteFileBytes(P("local/unmet.txt"), "downloaded");
    enum class Meets { Report, OwnMove, No }; // how the monitor meets the change during the moment
    struct Case {
        const char* name;
        Meets meets;
    };
    for (const Case& c : {Case{"local/met.txt", Meets::Report}, Case{"local/moved.txt", Meets::OwnMove},
                          Case{"local/unmet.txt", Meets::No}}) {
        SCOPED_TRACE(c.name);
        const CString path = W(c.name);
        s.m_ProcessFileList.push_back({path, FILE_ACTION_ADDED, 0, 0});
        CBackJob job;
        job.m_TransferSlots[0].strPath = path;
        job.m_TransferSlots[0].nValue = FILE_ACTION_ADDED;
        std::atomic<bool> released{false};
        std::atomic<DWORD> releaser{0};
        std::thread end([&] {
            releaser = GetCurrentThreadId();
            s.ReleaseTransferPath(&job, NORB_COPY_FILE_COMPLETE);
            released = true;
        });
        for (int i = 0; i < 1000 && releaser == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(win32test::ThreadInTimedWait(releaser, 10000)) << "the job waits for the monitor";
        EXPECT_FALSE(released);
        if (c.meets != Meets::No) {
            if (c.meets == Meets::Report)
                EXPECT_TRUE(s.FindProcessFileInList(path, FILE_ACTION_ADDED));
            else
                EXPECT_TRUE(s.MeetOwnMove(path));
            for (int i = 0; i < 10000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(released) << "the monitor has met the change: nothing is left to wait for";
        } else {
            win32test::AdvanceClock(1);
            EXPECT_TRUE(win32test::ThreadInTimedWait(releaser, 10000));
            EXPECT_FALSE(released) << "the moment is two pauses of a millisecond";
        }
        // Without the monitor the moment runs out as it always did.
        for (int round = 0; round < 10 && !released; ++round)
            if (win32test::ThreadInTimedWait(releaser, 1000))
                win32test::AdvanceClock(1);
        end.join();
        EXPECT_TRUE(s.m_ProcessFileList.empty());
        EXPECT_TRUE(s.FindProcessFileInList(path, FILE_ACTION_MODIFIED)) << "the job's write stays known";
    }
}

TEST_F(ProcessingLists, TwoJobsWaitingAtTheirEndsAreEachWokenOnlyByTheirOwnChange) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = Make();
    const char* names[] = {"local/first.txt", "local/second.txt"};
    CBackJob jobs[2];
    std::atomic<bool> released[2] = {false, false};
    std::atomic<DWORD> releasers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        telvatest::WriteFileBytes(P(names[i]), "downloaded");
        s.m_ProcessFileList.push_back({W(names[i]), FILE_ACTION_ADDED, 0, 0});
        jobs[i].m_TransferSlots[0].strPath = W(names[i]);
        jobs[i].m_TransferSlots[0].nValue = FILE_ACTION_ADDED;
    }
    std::thread ends[2];
    for (int i = 0; i < 2; ++i)
        ends[i] = std::thread([&, i] {
            releasers[i] = GetCurrentThreadId();
            s.ReleaseTransferPath(&jobs[i], NORB_COPY_FILE_COMPLETE);
            released[i] = true;
        });
    for (int i = 0; i < 2; ++i) {
        for (int n = 0; n < 1000 && releasers[i] == 0; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(win32test::ThreadInTimedWait(releasers[i], 10000));
    }

    // The first job's change met: it goes, and the second job's moment is not cut short.
    EXPECT_TRUE(s.FindProcessFileInList(W(names[0]), FILE_ACTION_ADDED));
    for (int n = 0; n < 10000 && !released[0]; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(released[0]);
    ASSERT_TRUE(win32test::ThreadInTimedWait(releasers[1], 10000));
    win32test::AdvanceClock(1);
    ASSERT_TRUE(win32test::ThreadInTimedWait(releasers[1], 10000));
    EXPECT_FALSE(released[1]) << "another job's change ended a pause of this one's";

    // The second job's change met while it waits: it goes at once.
    EXPECT_TRUE(s.FindProcessFileInList(W(names[1]), FILE_ACTION_ADDED));
    for (int n = 0; n < 10000 && !released[1]; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(released[1]) << "a job's own change ends its wait";
    for (int round = 0; round < 10 && !released[1]; ++round)
        if (win32test::ThreadInTimedWait(releasers[1], 1000))
            win32test::AdvanceClock(1);
    for (std::thread& end : ends)
        end.join();
    EXPECT_TRUE(s.m_ProcessFileList.empty());
}

TEST_F(ProcessingLists, TheProgramsOwnMoveMeetsOnlyTheAddOfItsPath) {
    CTelvaSession& s = Make();
    telvatest::WriteFileBytes(P("local/new.txt"), "downloaded");
    const CString path = W("local/new.txt");
    s.m_ProcessFileList.push_back({W("local/other.txt"), FILE_ACTION_ADDED, 0, 0});
    s.m_ProcessFileList.push_back({path, FILE_ACTION_REMOVED, 0, 0});
    s.m_ProcessFileList.push_back({path, FILE_ACTION_ADDED, 0, 0});
    EXPECT_FALSE(s.MeetOwnMove(W("local/unmarked.txt"))) << "a move to a path no job marked";
    EXPECT_TRUE(s.MeetOwnMove(W("local/NEW.txt")));
    EXPECT_EQ(s.m_ProcessFileList[0].hit, 0) << "another file";
    EXPECT_EQ(s.m_ProcessFileList[1].hit, 0) << "a removal of the path is not what a move in made";
    EXPECT_EQ(s.m_ProcessFileList[2].hit, 1) << "paths compare ignoring case";

    CBackJob job;
    job.m_TransferSlots[0].strPath = path;
    job.m_TransferSlots[0].nValue = FILE_ACTION_ADDED;
    s.ReleaseTransferPath(&job, NORB_COPY_FILE_COMPLETE);
    telvatest::WriteFileBytes(P("local/new.txt"), "the user's edit");
    EXPECT_FALSE(s.FindProcessFileInList(path, FILE_ACTION_MODIFIED))
        << "a change made after the download is the user's";
}

// A job renamed a file and a folder here as the NAS did; the user renames them again in letter
// case only. The job's reports name them as the job spelt them (the folders above may be
// spelt otherwise); the user's spelling is the user's rename, while the job still holds the
// paths and after it let them go, when the file still has the size and time the job left.
TEST_F(ProcessingLists, AUsersRenameInCaseOnlyOfWhatAJobRenamedIsNotTheJobs) {
    win32test::SetClockMode(win32test::ClockMode::Manual());
    CTelvaSession& s = Make();
    ASSERT_TRUE(std::filesystem::create_directories(P("local/J")));
    telvatest::WriteFileBytes(P("local/J/draft 603.jpg"), "renamed by the job");
    const CString jobs = W("local/J/draft 603.jpg");
    s.m_ProcessFileList.push_back({jobs, FILE_ACTION_RENAMED_NEW_NAME, 0, 0});
    s.m_ProcessFolderList.push_back({W("local/Docs") + L"\\", FILE_ACTION_RENAMED_NEW_NAME, 0, 0});

    EXPECT_TRUE(s.FindProcessFileInList(W("local/j/draft 603.jpg"), FILE_ACTION_RENAMED_NEW_NAME))
        << "the job's own report, its folder spelt otherwise";
    EXPECT_FALSE(s.FindProcessFileInList(W("local/J/DRAFT 603.JPG"), FILE_ACTION_RENAMED_NEW_NAME))
        << "while the job holds the path";
    EXPECT_TRUE(s.FindProcessFolderInList(W("local/Docs") + L"\\", FILE_ACTION_RENAMED_NEW_NAME, TRUE));
    EXPECT_FALSE(s.FindProcessFolderInList(W("local/DOCS") + L"\\", FILE_ACTION_RENAMED_NEW_NAME, TRUE))
        << "a folder's rename";

    // The user's rename is reported in two halves; the old name is looked at while the job
    // still holds the path, the new one once it let the path go.
    ASSERT_EQ(::rename(P("local/J/draft 603.jpg").c_str(), P("local/J/DRAFT 603.JPG").c_str()), 0);
    EXPECT_FALSE(s.FindProcessFileInList(jobs, FILE_ACTION_RENAMED_OLD_NAME));
    CBackJob job;
    job.m_TransferSlots[0].strPath = jobs;
    job.m_TransferSlots[0].nValue = FILE_ACTION_RENAMED_NEW_NAME;
    s.ReleaseTransferPath(&job, NORB_RENAME_FILE_COMPLETE);
    EXPECT_TRUE(s.m_ProcessFileList.empty());
    EXPECT_FALSE(s.FindProcessFileInList(W("local/J/DRAFT 603.JPG"), FILE_ACTION_RENAMED_NEW_NAME))
        << "after the job let the path go";
    EXPECT_TRUE(s.FindProcessFileInList(jobs, FILE_ACTION_RENAMED_NEW_NAME))
        << "a late report of the job's own rename is still the job's";
}

TEST_F(ProcessingLists, AFileBeingUploadedIsListedOnceHoweverOftenItChanges) {
    CTelvaSession& s = Make();
    s.m_mapProcessingFile[L"C:\\p\\big.iso"] = FILE_ACTION_MODIFIED;
    for (int change = 0; change < 3; ++change)
        EXPECT_TRUE(s.IsProcessingFile(L"C:\\p\\big.iso", FILE_ACTION_MODIFIED));
    ASSERT_EQ(s.m_PostProcessProcessingPaths.size(), 1u);
    EXPECT_EQ(s.m_PostProcessProcessingPaths[0], L"C:\\p\\big.iso");
    EXPECT_FALSE(s.IsProcessingFile(L"C:\\p\\big.iso", FILE_ACTION_REMOVED))
        << "only adds and modifies are held";
    EXPECT_FALSE(s.IsProcessingFile(L"C:\\p\\BIG.iso", FILE_ACTION_MODIFIED)) << "the map compares exactly";
    s.m_mapProcessingFile[L"C:\\p\\gone.txt"] = FILE_ACTION_REMOVED;
    EXPECT_FALSE(s.IsProcessingFile(L"C:\\p\\gone.txt", FILE_ACTION_ADDED))
        << "a removing job does not hold it";
}

TEST_F(ProcessingLists, AConflictedCopyRenameOfAJobIsSwallowedBothHalves) {
    CTelvaSession& s = Make();
    s.m_ProcessFileList.push_back({L"C:\\p\\a.docx", FILE_ACTION_MODIFIED, 0, 1});
    EXPECT_TRUE(s.FindProcessFileInList(L"C:\\p\\a.docx", FILE_ACTION_RENAMED_OLD_NAME));
    EXPECT_TRUE(
        s.FindProcessFileInList(L"C:\\p\\a (Conflicted copy nas 2024).docx", FILE_ACTION_RENAMED_NEW_NAME));
    EXPECT_EQ(s.m_ProcessFileList[0].extra, 0) << "the rename is over";
    EXPECT_FALSE(s.FindProcessFileInList(L"C:\\p\\b (Conflicted copy).docx", FILE_ACTION_RENAMED_NEW_NAME));
    EXPECT_FALSE(s.FindProcessFileInList(L"C:\\p\\a.docx", FILE_ACTION_RENAMED_OLD_NAME));
}

TEST_F(ProcessingLists, AModifyOfTheParentOfAFolderAJobChangesIsSwallowedForFoldersOnly) {
    CTelvaSession& s = Make();
    s.m_ProcessFolderList.push_back({L"C:\\p\\d\\e\\", FILE_ACTION_MODIFIED, 0, 0});
    struct Case {
        LPCWSTR path;
        int code;
        BOOL isDir;
        BOOL swallowed;
    };
    for (const Case& c : {Case{L"C:\\p\\d\\", FILE_ACTION_MODIFIED, TRUE, TRUE},
                          Case{L"C:\\P\\D\\", FILE_ACTION_ADDED, TRUE, TRUE},
                          Case{L"C:\\p\\d\\e\\", FILE_ACTION_MODIFIED, TRUE, TRUE},
                          Case{L"C:\\p\\d\\", FILE_ACTION_MODIFIED, FALSE, FALSE},
                          Case{L"C:\\p\\d\\", FILE_ACTION_REMOVED, TRUE, FALSE},
                          Case{L"C:\\p\\x\\", FILE_ACTION_MODIFIED, TRUE, FALSE}})
        EXPECT_EQ(s.FindProcessFolderInList(c.path, c.code, c.isDir), c.swallowed)
            << CStringA(c.path).GetString() << " " << c.code << " " << c.isDir;
    EXPECT_EQ(s.m_ProcessFolderList[0].hit, 1) << "only the folder's own event sets the hit flag";
    s.m_ProcessFolderList[0].hit = 0;
    EXPECT_TRUE(s.FindProcessFolderInList(L"C:\\p\\", FILE_ACTION_MODIFIED, TRUE));
    EXPECT_EQ(s.m_ProcessFolderList[0].hit, 0);
}

TEST_F(ProcessingLists, AFolderAJobMakesIsSwallowedAddedOnceOnly) {
    CTelvaSession& s = Make();
    s.m_ProcessFolderList.push_back({L"C:\\p\\Made\\", FILE_ACTION_ADDED, 0, 0});
    EXPECT_TRUE(s.FindProcessFolderInList(L"C:\\p\\Made\\", FILE_ACTION_ADDED, TRUE)) << "the job's making";
    EXPECT_EQ(s.m_ProcessFolderList[0].hit, 1);
    EXPECT_FALSE(s.FindProcessFolderInList(L"C:\\p\\Made\\", FILE_ACTION_ADDED, TRUE))
        << "a folder moved onto the name after the making is the user's";
}

} // namespace
