// The NAS connection's versioning against the emulator: the lock and its parent folder,
// the signature job followed to its end, the poll's endings (failure, over 100, an error,
// a percentage that stands still), and the refusals made before any request.
#include "WebManOpsTest.h"

#include "NRXTransfer.h"

namespace {

using telvatest::NasFault;

class WebManVersioningTest : public opstest::WebManOpsTest {
protected:
    void SetUp() override {
        WebManOpsTest::SetUp();
        PutNasFile("/Public/Sync/in/v.txt", "version one");
    }
    void Task(const std::string& shape) {
        ASSERT_TRUE(nas.SetConfig(R"({"versioning": {"task": )" + shape + "}}"));
    }
    int Lock() { return nasConn->VersioningLock(Full(L"/in/v.txt").c_str(), L"", &record, nullptr); }
    int Signature() { return nasConn->GenFileSignature(Full(L"/in/v.txt").c_str(), L"", &record, nullptr); }

    OstraVersioningInfo record{};
};

TEST_F(WebManVersioningTest, ASignatureJobIsFollowedToItsEnd) {
    ASSERT_EQ(Lock(), 0);
    EXPECT_NE(record.szLockID[0], 0);
    EXPECT_NE(record.szVersionID[0], 0);
    Task(R"({"running": 0, "percents": [40, 80, 100]})");
    nas.ClearJournal();
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(Signature(), 0);
    EXPECT_EQ(Calls("orvel_get_progress"), 3u);
    EXPECT_GE(GetTickCount64() - start, 2000u) << "two waits of a second";
    EXPECT_NE(record.szJobID[0], 0);
}

TEST_F(WebManVersioningTest, ThePollEndsOnFailuresAndOnAPercentageThatStandsStill) {
    ASSERT_EQ(Lock(), 0);
    struct Case {
        const char* shape;
        size_t queries;
    } const cases[] = {{R"({"running": 0, "percents": [101], "error": null})", 1},
                       {R"({"running": 0, "error": 3})", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        Task(c.shape);
        nas.ClearJournal();
        EXPECT_EQ(Signature(), -1);
        EXPECT_EQ(Calls("orvel_get_progress"), c.queries);
    }

    NRXTransferSettings s;
    s.dwJobStuckMs = 2500;
    NRXSetTransferSettings(s);
    Task(R"({"running": 0, "percents": [40], "error": null})");
    nas.ClearJournal();
    EXPECT_EQ(Signature(), -1);
    const size_t queries = Calls("orvel_get_progress");
    EXPECT_GE(queries, 3u);
    EXPECT_LE(queries, 5u);

    // A query that fails ends the poll at once.
    Task(R"({"running": 0, "percents": [40, 100], "error": null})");
    NasFault down = Fault("", "orvel_get_progress");
    down.status = 503;
    ASSERT_GT(nas.AddFault(down), 0);
    nas.ClearJournal();
    EXPECT_EQ(Signature(), -1);
    EXPECT_EQ(Calls("orvel_get_progress"), 1u);
}

TEST_F(WebManVersioningTest, WithoutAJobTheGenerationIsDoneAndTheCommitIsNot) {
    ASSERT_EQ(Lock(), 0);
    NasFault noPid = Fault("", "versioning_gen_sig");
    noPid.hasBody = true;
    noPid.body = R"({"status": 1})";
    ASSERT_GT(nas.AddFault(noPid), 0);
    nas.ClearJournal();
    EXPECT_EQ(Signature(), 0);
    EXPECT_EQ(Calls("orvel_get_progress"), 0u);

    NasFault noCommitPid = Fault("", "versioning_commit_upload");
    noCommitPid.hasBody = true;
    noCommitPid.body = R"({"status": 0})";
    ASSERT_GT(nas.AddFault(noCommitPid), 0);
    EXPECT_EQ(nasConn->VersioningCommitVersion(Full(L"/in/v.txt").c_str(), L"", &record, FILETIME{}, nullptr),
              -1);
}

TEST_F(WebManVersioningTest, RefusalsBeforeAnyRequest) {
    ASSERT_EQ(Lock(), 0);
    CVFile* target = LocalTarget("delta.bin");
    nas.ClearJournal();
    EXPECT_EQ(nasConn->GetFileDelta(target, Full(L"/in/v.txt").c_str(), &record, 0, nullptr, nullptr, nullptr,
                                    0, L""),
              ERROR_INVALID_PARAMETER);
    OstraVersioningInfo noVersion = record;
    noVersion.szVersionID[0] = 0;
    CVFile* delta = LocalSource("up.bin", "delta bytes");
    EXPECT_EQ(nasConn->DeltaSyncCopyMoveFrom(nullptr, delta, Full(L"/in/v.txt").c_str(), 0, nullptr, nullptr,
                                             nullptr, 0, 11, 11, FILETIME{}, &noVersion, TRUE, L""),
              -1);
    // A path outside the root would do nothing and pass for done.
    EXPECT_EQ(nasConn->VersioningLock(L"http://127.0.0.1:1/Public/Sync/in/v.txt", L"", &record, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(nasConn->VersioningLock((UrlRoot() + L"2/v.txt").c_str(), L"", &record, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(nas.Journal().empty());

    // An upload that does not continue where the version's bytes end: the whole transfer
    // is to be tried again.
    EXPECT_EQ(nasConn->DeltaSyncCopyMoveFrom(nullptr, delta, Full(L"/in/v.txt").c_str(), 5, nullptr, nullptr,
                                             nullptr, 0, 11, 11, FILETIME{}, &record, TRUE, L""),
              ERROR_RETRY);
}

TEST_F(WebManVersioningTest, TheParentFolderIsMadeFirst) {
    EXPECT_EQ(nasConn->VersioningLock(Full(L"/new/deep/v.txt").c_str(), L"", &record, nullptr), -1)
        << "no such file, but its folder";
    struct stat st {};
    EXPECT_EQ(stat((nas.SharesFolder() + "/Public/Sync/new/deep").c_str(), &st), 0);
}

} // namespace
