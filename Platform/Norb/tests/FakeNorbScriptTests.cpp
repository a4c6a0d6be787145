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

TEST_F(FakeNorbScript, NasConnectionsAnswerPerAddressAndRecordTheirArguments) {
    fakenorb::Script script;
    MakeDir("nas");
    script.AddNas(L"https://nas.test:5001", W("nas"), L"sid-2");
    const std::wstring address = L"HTTPS://NAS.test:5001"; // addresses compare without case
    fakenorb::OpenAnswer refused;
    refused.code = -25;
    refused.reached = 0;
    refused.loginFlags = NORB_LOGIN_PASSWORDLESS;
    refused.addresses = std::make_shared<NorbAddressInfo>();
    refused.addresses->nHttpsPort = 443;
    refused.tried = {L"10.0.0.5", L"nas.test"};
    script.ScriptOpen(address, {refused});
    std::vector<std::wstring> told;
    static std::vector<std::wstring>* sink = nullptr;
    sink = &told;
    const NorbStatusProc status = [](UINT context, LPCWSTR tried) {
        sink->push_back(std::to_wstring(context) + L":" + tried);
    };
    HANDLE tree = nullptr;
    int32_t reached = -1;
    DWORD timeout = 15000;
    NorbLoginState login{16, L"code-1", 0, 0};
    auto addresses = std::make_unique<NorbAddressInfo>();
    const auto open = [&]() {
        return NorbOpenConnection(4, 0, L"https://nas.test:5001/", L"ann", L"pw", 2, L"proxy:3128", L"pu",
                                  L"pp", L"PC-1", L"UUID-1", L"login-1", 1, 8, L"NASID", L"NASUID",
                                  L"NASCUID", L"USERCUID", &reached, nullptr, L"5.0.0", L"3.1", L"agent", L"",
                                  L"token-1", L"S1", &timeout, TRUE, &login, 1, status, 7, &tree, nullptr,
                                  addresses.get());
    };
    EXPECT_EQ(open(), -25);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(login.dwFlags, static_cast<DWORD>(NORB_LOGIN_PASSWORDLESS));
    EXPECT_EQ(addresses->nHttpsPort, 443);
    EXPECT_EQ(told, (std::vector<std::wstring>{L"7:10.0.0.5", L"7:nas.test"}));
    ASSERT_EQ(open(), 0) << "the script used up, the NAS is served";
    const std::vector<fakenorb::OpenCall> opens = script.Opens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].password, L"pw");
    EXPECT_EQ(opens[0].token, L"token-1");
    EXPECT_EQ(opens[0].slave, L"S1");
    EXPECT_EQ(opens[0].loginKind, 16);
    EXPECT_EQ(opens[0].loginCode, L"code-1");
    EXPECT_EQ(opens[0].timeoutMs, 15000u);
    EXPECT_EQ(opens[0].result, -25);
    EXPECT_EQ(opens[1].result, 0);

    // Information per bit, over what the engine fills itself; a failing bit fails the query.
    auto values = std::make_unique<NorbConnectionInformation>();
    wcscpy(values->szAppVersion, L"5.0.1");
    wcscpy(values->szAppPackageVersion, L"4.4.0.7");
    wcscpy(values->szNASVersion, L"4.2.0");
    script.SetInformation(address, NORB_CI_APP_VERSION | NORB_CI_PACKAGE, *values);
    script.FailInformation(address, NORB_CI_NAS_VERSION, ERROR_NOT_READY);
    auto info = std::make_unique<NorbConnectionInformation>();
    ASSERT_EQ(NorbGetConnectionInformation(tree, NORB_CI_APP_VERSION | NORB_CI_PACKAGE | NORB_CI_STATE, L"S1",
                                           nullptr, info.get()),
              0);
    EXPECT_STREQ(info->szAppVersion, L"5.0.1");
    EXPECT_STREQ(info->szAppPackageVersion, L"4.4.0.7");
    EXPECT_STREQ(info->szNASVersion, L"") << "a bit not asked for stays as it was";
    EXPECT_EQ(info->nAccessRight, 2);
    EXPECT_EQ(NorbGetConnectionInformation(tree, NORB_CI_NAS_VERSION, L"S1", nullptr, info.get()),
              ERROR_NOT_READY);

    // The address record: a write keeps the parts of its mask, a read gives them back.
    NorbAddressEntry lan{1, 1, 0xFFFFFF, L"10.0.0.5"};
    NorbAccessInfo record{};
    record.nLanHttpPort = 5000;
    record.nWanHttpPort = 8080;
    record.nLanHttpsPort = 5001;
    record.nEntryCount = 1;
    record.pEntries[0] = &lan;
    ASSERT_EQ(NorbAccessNASInfo(tree, NORB_ADDRESS_ENTRIES | NORB_ADDRESS_HTTP_PORTS, 0, &record), 0);
    NorbAccessInfo count{};
    ASSERT_EQ(NorbAccessNASInfo(tree, NORB_ADDRESS_COUNT, 1, &count), 0);
    EXPECT_EQ(count.nEntryCount, 1);
    EXPECT_EQ(count.nLanHttpPort, 5000);
    EXPECT_EQ(count.nLanHttpsPort, 0) << "the HTTPS ports were not written";
    NorbAddressEntry back{};
    NorbAccessInfo read{};
    read.nEntryCount = 1;
    read.pEntries[0] = &back;
    ASSERT_EQ(NorbAccessNASInfo(tree, NORB_ADDRESS_ENTRIES, 1, &read), 0);
    EXPECT_STREQ(back.szAddress, L"10.0.0.5");

    EXPECT_EQ(NrbSetLoginInfo(tree, TRUE, L"vt-1"), 0);
    EXPECT_EQ(NorbUpdatePort(tree, 5001), 0);
    ASSERT_EQ(NorbCloseConnection(&tree, 0), 0);
    const auto calls = script.ConnectionCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().call, fakenorb::Call::CloseConnection);
    EXPECT_EQ(calls.back().values, std::vector<int64_t>{0});
    EXPECT_EQ(calls.back().address, L"https://nas.test:5001");
    const auto logins = script.ConnectionCallsOf(fakenorb::Call::SetLoginInfo);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].values, std::vector<int64_t>{1});
    EXPECT_EQ(logins[0].texts, std::vector<std::wstring>{L"vt-1"});
    const auto writes = script.ConnectionCallsOf(fakenorb::Call::AccessNASInfo);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].mask, static_cast<DWORD>(NORB_ADDRESS_ENTRIES | NORB_ADDRESS_HTTP_PORTS));
    ASSERT_EQ(writes[0].record.entries.size(), 1u);
    EXPECT_EQ(writes[0].record.lanHttp, 5000);
    const auto queries = script.ConnectionCallsOf(fakenorb::Call::GetConnectionInformation);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].mask, static_cast<DWORD>(NORB_CI_NAS_VERSION));
    EXPECT_EQ(queries[1].texts, std::vector<std::wstring>{L"S1"});
    EXPECT_EQ(queries[1].result, ERROR_NOT_READY);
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
    // The job's last report is slow to return: the script keeps it only once answered.
    scan.hook = [](const norbtest::JobStep& step, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (step.code == NORB_JOB_END)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(scan, NORB_JOB_SCAN | NORB_JOB_FILE, blocks("judged.txt")));
    EXPECT_EQ(scan.Of(NORB_SCAN_FILE_COMPLETE).at(0).kind, NORB_SYNC_DEFERRED);

    // Every call is recorded with the job's context, its answer and its thread.
    const auto calls = script.JobCallbacksOf(&failing);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().code, static_cast<UINT>(NORB_JOB_START));
    EXPECT_EQ(calls.back().code, static_cast<UINT>(NORB_JOB_END));
    EXPECT_EQ(calls.back().status, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const auto scanned = script.JobCallbacksOf(&scan);
    ASSERT_FALSE(scanned.empty());
    EXPECT_EQ(scanned.back().code, static_cast<UINT>(NORB_JOB_END)) << "a job that ended is recorded whole";
    EXPECT_EQ(script.JobCallbacks().size(), calls.size() + scanned.size());
}

// A folder played as one that holds more than the NAS lists answers 50 with the limit; a
// scripted right overrides the one the folder has.
TEST_F(FakeNorbScript, AListingLimitAndAnAccessRightArePlayedForTheirPaths) {
    fakenorb::Script script;
    MakeDir("big");
    Put("big/a", "a");
    script.SetListingLimit(W("big"), 3000);
    script.SetAccessRight(W("big"), 1);
    HANDLE folder = nullptr;
    ASSERT_EQ(NorbOpenFile(W("big").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, nullptr, TRUE, 1, L"",
                           nullptr, &folder),
              0);
    auto entry = norbtest::NewFileInfo();
    EXPECT_EQ(NorbFindFirstFile(folder, NORB_INFO_NAME, L"*", -1, 0, nullptr, entry.get()),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(entry->nMaxFileList, 3000);
    int32_t right = -1;
    EXPECT_EQ(NorbGetFileAccessRight(folder, nullptr, &right), 0);
    EXPECT_EQ(right, 1);
    script.SetListingLimit(W("big"), 0);
    script.SetAccessRight(W("big"), -1);
    *entry = {};
    EXPECT_EQ(NorbFindFirstFile(folder, NORB_INFO_NAME, L"*", -1, 0, nullptr, entry.get()), 0);
    EXPECT_STREQ(entry->szName, L"a");
    EXPECT_EQ(NorbGetFileAccessRight(folder, nullptr, &right), 0);
    EXPECT_EQ(right, 2);
    NorbCloseFile(&folder);
}
