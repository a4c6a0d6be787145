// What a test scripts into the fake engine: presence answers and failures of chosen calls
// on chosen paths, beside the engine's own answers for everything else.
#include "FakeNorb.h"
#include "NorbJobSupport.h"
#include "NorbTestSupport.h"

using norbtest::EngineTest;

namespace {
class FakeNorbScript : public EngineTest {};
} // namespace

TEST_F(FakeNorbScript, PresenceFailsForOnePathAndIsAnsweredForAnother) {
    fakenorb::Script script;
    Put("here.txt", "h");
    script.SetFailure(W("away.txt"), ERROR_BAD_NETPATH);
    BOOL present = TRUE;
    EXPECT_EQ(NorbIsPathPresent(nullptr, 2, W("away.txt").c_str(), FALSE, 1, L"", nullptr, &present),
              ERROR_BAD_NETPATH);
    EXPECT_EQ(present, FALSE) << "a failed question says nothing is there";
    EXPECT_EQ(NorbIsPathPresent(nullptr, 2, W("here.txt").c_str(), FALSE, 1, L"", nullptr, &present), 0);
    EXPECT_TRUE(present);
    script.SetPresent(W("here.txt"), false);
    EXPECT_EQ(NorbIsPathPresent(nullptr, 2, W("here.txt").c_str(), FALSE, 1, L"", nullptr, &present), 0);
    EXPECT_FALSE(present) << "a scripted answer wins over the disk";
    script.Clear(W("here.txt"));
    EXPECT_EQ(NorbIsPathPresent(nullptr, 2, W("here.txt").c_str(), FALSE, 1, L"", nullptr, &present), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(script.QueriesFor(W("away.txt")), 1);
    EXPECT_EQ(script.Queries().size(), 4u);
}

TEST_F(FakeNorbScript, AChosenCallFailsWithItsCodeAndChangesNothing) {
    fakenorb::Script script;
    Put("keep.txt", "k");
    Put("other.txt", "o");
    script.FailCall(fakenorb::Call::Delete, W("keep.txt"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(NorbDeleteFileByPath(nullptr, W("keep.txt").c_str(), 1, L"", nullptr), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Get("keep.txt"), "k");
    EXPECT_EQ(NorbDeleteFileByPath(nullptr, W("other.txt").c_str(), 1, L"", nullptr), 0);
    EXPECT_EQ(script.CallsOf(fakenorb::Call::Delete), 2);

    // A handle call fails for the path the handle was opened on.
    script.FailCall(fakenorb::Call::WriteFile, W("keep.txt"), ERROR_DISK_FULL);
    HANDLE file = OpenFile(nullptr, W("keep.txt"));
    DWORD done = 7;
    EXPECT_EQ(NorbWriteFile(file, "xyz", 3, &done), ERROR_DISK_FULL);
    EXPECT_EQ(done, 0u);
    NorbCloseFile(&file);
    EXPECT_EQ(Get("keep.txt"), "k");

    // Without a path every such call fails, until the rule is taken back.
    script.FailCall(fakenorb::Call::Open, L"", ERROR_ACCESS_DENIED);
    HANDLE denied = nullptr;
    EXPECT_EQ(NorbOpenFile(W("new.txt").c_str(), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, nullptr, FALSE, 1,
                           L"", nullptr, &denied),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Exists("new.txt"));
    script.FailCall(fakenorb::Call::Open, L"", 0);
    EXPECT_EQ(NorbOpenFile(W("new.txt").c_str(), 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, nullptr, FALSE, 1,
                           L"", nullptr, &denied),
              0);
    NorbCloseFile(&denied);
}

TEST_F(FakeNorbScript, TheLogCallsAreKept) {
    fakenorb::Script script;
    NorbSetAutoTestLog(5);
    NorbReOpenLogFile();
    NorbUpdateDebugLevel(3, 100, 0);
    EXPECT_EQ(script.AutoTestLogId(), 5);
    EXPECT_EQ(script.ReOpenLogCount(), 1);
    EXPECT_EQ(script.DebugLevel(), 3);
    NorbSetAutoTestLog(-1);
    EXPECT_EQ(script.AutoTestLogId(), -1);
}

TEST_F(FakeNorbScript, ANasLikeTreeServesSlashPathsFromItsLocalFolder) {
    fakenorb::Script script;
    MakeDir("nas");
    MakeDir("nas/Public");
    Put("nas/Public/a.txt", "abc");
    HANDLE tree = nullptr;
    const auto open = [&](const std::wstring& url) {
        return NorbOpenConnection(4, 0, url.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1, 4,
                                  L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"", L"",
                                  nullptr, FALSE, nullptr, 1, nullptr, 0, &tree, nullptr, nullptr);
    };
    EXPECT_EQ(open(L"http://nas.test:5000/Public"), ERROR_BAD_NETPATH) << "no such NAS in the script";
    script.AddNas(L"http://nas.test:5000", W("nas"), L"sid-1");
    ASSERT_EQ(open(L"http://nas.test:5000/Public"), 0);
    EXPECT_STREQ(NorbGetConnectionPathSymbol(tree, 2, nullptr), L"/");

    BOOL present = FALSE;
    ASSERT_EQ(NorbIsPathPresent(tree, 2, L"/Public/a.txt", FALSE, TRUE, L"", nullptr, &present), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(NorbIsPathPresent(tree, 2, L"/Other/a.txt", FALSE, TRUE, L"", nullptr, &present),
              ERROR_PATH_NOT_FOUND);
    ASSERT_EQ(NorbRenamePath(L"/Public/a.txt", L"/Public/b.txt", tree, 2, TRUE, L"", nullptr, 0), 0);
    EXPECT_EQ(Get("nas/Public/b.txt"), "abc");
    EXPECT_EQ(ReadAll(tree, L"/Public/b.txt"), "abc");

    auto info = std::make_unique<NorbConnectionInformation>();
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_STATE | NORB_CI_ROOT, L"", nullptr, info.get()), 0);
    EXPECT_EQ(info->nAccessRight, 2);
    EXPECT_STREQ(info->szPathName, L"/Public");
    NRXConnectionInfo* clone = nullptr;
    ASSERT_EQ(NorbCloneConnectionInstance(tree, &clone), 0);
    EXPECT_STREQ(clone->lpSid, L"sid-1");
    NorbDestroyConnectionInstance(tree, clone);
    NorbCloseConnection(&tree, 1);
}

TEST_F(FakeNorbScript, JobStepsTakeTheirScriptedStatusesVerdictsAndCreationFailures) {
    fakenorb::Script script;
    MakeDir("src");
    MakeDir("dst");
    Put("src/fails.txt", "f");
    Put("src/fine.txt", "ok");
    Put("src/judged.txt", "j");
    const HANDLE src = Tree("src");
    const HANDLE dst = Tree("dst");
    const auto blocks = [&](const std::string& rel) {
        norbtest::JobBlocks b;
        b.path[0] = W("src/" + rel);
        b.tree[0] = src;
        b.path[2] = W("dst/" + rel);
        b.tree[2] = dst;
        return b;
    };

    script.FailNextJobs({ERROR_NOT_ENOUGH_MEMORY});
    norbtest::JobRecorder refused;
    HANDLE job = nullptr;
    EXPECT_EQ(norbtest::StartJob(refused, NORB_JOB_COPY | NORB_JOB_FILE, blocks("fine.txt"), job),
              ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(refused.Steps().empty()) << "a job that was not made reports nothing";

    script.SetStepStatus(fakenorb::Step::Copy, W("src/fails.txt"), ERROR_ACCESS_DENIED);
    norbtest::JobRecorder failing;
    ASSERT_TRUE(norbtest::RunJob(failing, NORB_JOB_COPY | NORB_JOB_FILE, blocks("fails.txt")));
    EXPECT_EQ(failing.Of(NORB_COPY_FILE_COMPLETE).at(0).status, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(failing.Of(NORB_JOB_END).at(0).status, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Exists("dst/fails.txt")) << "no byte of it moved";

    script.SetVerdict(W("src/judged.txt"), NORB_SYNC_DEFERRED);
    norbtest::JobRecorder scan;
    ASSERT_TRUE(norbtest::RunJob(scan, NORB_JOB_SCAN | NORB_JOB_FILE, blocks("judged.txt")));
    EXPECT_EQ(scan.Of(NORB_SCAN_FILE_COMPLETE).at(0).kind, NORB_SYNC_DEFERRED);

    // Every call is recorded with the job's context, its answer and its thread.
    const auto calls = script.JobCallbacksOf(&failing);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().code, static_cast<UINT>(NORB_JOB_START));
    EXPECT_EQ(calls.back().code, static_cast<UINT>(NORB_JOB_END));
    EXPECT_EQ(calls.back().status, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(script.JobCallbacks().size(), calls.size() + script.JobCallbacksOf(&scan).size());
}
