// The NAS connection's transfers against the emulator: the chunked, resumable upload in
// chunks of a lowered limit, its breaks and refusals, upload-and-move with its verdicts
// and profile check, the multi-file upload, and the downloads into local files.
#include "WebManOpsTest.h"

#include "NRXResult.h"
#include "WebManConnectionTransfer.h"

#include "CloudBinding/CloudFileApi.h"
#include "CloudBinding/VCloudFileBinder.h"

#include <unistd.h>

namespace {

using telvatest::NasFault;

// 1,048,576 bytes, in 64 bits so that products of it do not overflow an int.
constexpr int64_t kMiB = 1 << 20;

FILETIME Time() {
    // A FILETIME counts steps of 100 ns from 1601. The first number is the distance to 1970, the
    // second a fixed Unix time in seconds times ten million steps. A fixed time lets a test pass
    // the same value for the file and for the expected destination.
    const int64_t ticks = 116444736000000000LL + 1700000000LL * 10000000LL;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The fixture lowers the chunk limit to 1 MiB, so that sources of a few megabytes already take
// several chunks. SetUp does this before each test, so the larger limit one test sets for itself
// does not reach the next.
class WebManTransferTest : public opstest::WebManOpsTest {
protected:
    void SetUp() override {
        WebManOpsTest::SetUp();
        NRXTransferSettings s;
        s.llChunkBytes = kMiB;
        NRXSetTransferSettings(s);
    }

    // Uploads read from where the handle stands, as the exports leave it.
    void Rewind(CVFile* file) {
        // A source used for a second upload stands behind the bytes the first one read. A failed
        // assertion here leaves only this helper, and the calling test goes on.
        LONGLONG start = 0;
        ASSERT_EQ(local.SetFilePointer(file, &start, FILE_BEGIN), 0);
    }
    // The id buffer works both ways: an empty one receives the id of a new upload, a filled one
    // continues that upload. The offset is what the NAS already holds, while the size stays that
    // of the whole file, also on a resume.
    int Resume(CVFile* source, const std::string& bytes, WCHAR* id, LONGLONG offset = 0,
               LONG* cancel = nullptr, LPCWSTR dest = L"/in/big.bin") {
        return nasConn->ResumeCopyMoveFrom(
            source, UrlRoot().c_str(), id, Full(dest).c_str(), nullptr, offset, nullptr, nullptr, nullptr,
            cancel, 0, static_cast<LONGLONG>(bytes.size()), Time(), nullptr, nullptr, nullptr, L"");
    }
    // The last three arguments describe the destination the caller expects to find; left null, no
    // expectation is passed. A rename replaces the last component of the destination.
    int MoveFrom(CVFile* source, const std::string& bytes, const std::wstring& dest, LPCWSTR rename = nullptr,
                 int* exist = nullptr, LONGLONG* expectedSize = nullptr, FILETIME* expectedTime = nullptr) {
        return nasConn->CopyMoveFrom(source, nullptr, nullptr, dest.c_str(), rename, nullptr, nullptr,
                                     nullptr, nullptr, 0, static_cast<LONGLONG>(bytes.size()), Time(), exist,
                                     expectedSize, expectedTime, L"");
    }
};

TEST_F(WebManTransferTest, AChunkedUploadGoesInChunksOfTheLimitFromTheSizeTheNasHolds) {
    // Two and a half chunks: the offsets are 0, 1048576 and 2097152, and the last chunk carries
    // the remaining 524288 bytes.
    const std::string bytes = Pattern(5 * kMiB / 2);
    CVFile* source = LocalSource("big.bin", bytes);
    WCHAR id[2048] = {};
    ASSERT_EQ(Resume(source, bytes, id), 0);
    EXPECT_NE(id[0], 0) << "the id stays in the caller's buffer";
    EXPECT_EQ(NasBytes("/Public/Sync/in/big.bin"), bytes);
    EXPECT_EQ(Calls("start_chunked_upload"), 1u);
    const auto chunks = RawJournal("chunked_upload");
    ASSERT_EQ(chunks.size(), 3u);
    const char* offsets[] = {"0", "1048576", "2097152"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Query(chunks[i], "offset"), offsets[i]);
        EXPECT_EQ(Query(chunks[i], "upload_id"), win32::WideToUtf8(id));
        EXPECT_EQ(HasQuery(chunks[i], "multipart"), i < 2) << "only chunks with bytes after them";
        // The root sent with each chunk is the connection's, not the destination's folder
        // "/Public/Sync/in".
        EXPECT_EQ(Query(chunks[i], "upload_root_dir"), "/Public/Sync");
    }
    // Three chunks need two questions: the next offset comes from the size the NAS reports, and
    // after the last chunk there is none to find.
    EXPECT_EQ(Calls("get_chunked_upload_status"), 2u);

    nas.ClearJournal();
    // The border case of exactly one full chunk: it is already the last one, so it goes without
    // the multipart mark and no empty chunk follows.
    const std::string exact = Pattern(kMiB);
    // A buffer of its own, because the id left in the first one would continue that upload instead
    // of starting a new one.
    WCHAR id2[2048] = {};
    ASSERT_EQ(Resume(LocalSource("one.bin", exact), exact, id2, 0, nullptr, L"/in/one.bin"), 0);
    const auto one = RawJournal("chunked_upload");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(HasQuery(one[0], "multipart"));
    EXPECT_EQ(NasBytes("/Public/Sync/in/one.bin"), exact);
}

TEST_F(WebManTransferTest, ABrokenChunkKeepsTheUploadAndTheSameIdCompletesIt) {
    // Chunks larger than what the loopback link buffers, so that the break is seen while
    // the chunk still goes out.
    NRXTransferSettings s;
    s.llChunkBytes = 32 * kMiB;
    NRXSetTransferSettings(s);
    // 40 MiB make a chunk of 32 MiB and one of 8 MiB, so a cut after 3,000,000 bytes falls well
    // inside the first.
    const std::string bytes = Pattern(40 * kMiB);
    CVFile* source = LocalSource("big.bin", bytes);
    ASSERT_TRUE(nas.SetConfig(R"({"request_cuts": [{"func": "chunked_upload", "after": 3000000}]})"));
    WCHAR id[2048] = {};
    // ERROR_RETRY together with a filled id tells the caller that the upload can be continued.
    EXPECT_EQ(Resume(source, bytes, id), ERROR_RETRY);
    ASSERT_NE(id[0], 0);
    EXPECT_EQ(Calls("delete_chunked_upload_file"), 0u) << "the partial file stays for the resume";

    // Starts at -1 so that a size that was never written fails the check for more than 0.
    LONGLONG held = -1;
    ASSERT_EQ(nasConn->GetChunkFileSize(UrlRoot().c_str(), id, L"", nullptr, &held), 0);
    // The NAS kept a part of the broken chunk, so the resume starts in the middle of a chunk and
    // not at a multiple of the limit.
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 32 * kMiB);
    Rewind(source);
    EXPECT_EQ(Resume(source, bytes, id, held), 0);
    EXPECT_EQ(NasBytes("/Public/Sync/in/big.bin"), bytes);
    // The journal was not cleared between the two uploads, so this one start belongs to the first,
    // and the resume made none.
    EXPECT_EQ(Calls("start_chunked_upload"), 1u) << "the given id is used";

    // A given id with the cancel flag up: nothing goes out.
    nas.ClearJournal();
    // The flag is up before the call, so this covers the check ahead of the first request.
    LONG cancel = 1;
    EXPECT_EQ(Resume(source, bytes, id, 0, &cancel), ERROR_REQUEST_ABORTED);
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(WebManTransferTest, ChunkedUploadRefusals) {
    const std::string bytes = Pattern(5 * kMiB / 2);
    CVFile* source = LocalSource("big.bin", bytes);

    // The id refused as a file the NAS cannot open, every time: five passes.
    NasFault busy = Fault("", "start_chunked_upload");
    // With the count 0 the fault never runs out, which is why it has to be cleared before the next
    // case.
    busy.count = 0;
    busy.mergeJson = R"({"status": 7})";
    const int busyId = nas.AddFault(busy);
    WCHAR id[2048] = {};
    EXPECT_EQ(Resume(source, bytes, id), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Calls("start_chunked_upload"), 5u);
    EXPECT_EQ(Calls("chunked_upload"), 0u);
    ASSERT_TRUE(nas.ClearFaults());
    (void)busyId;

    // A name the NAS finds too long: the partial file is dropped.
    nas.ClearJournal();
    // This fault keeps its default count and is used up by the one refused chunk; the case after
    // it can send a chunk again without clearing.
    NasFault tooLong = Fault("", "chunked_upload");
    tooLong.mergeJson = R"({"status": 26})";
    ASSERT_GT(nas.AddFault(tooLong), 0);
    WCHAR id2[2048] = {};
    EXPECT_EQ(Resume(source, bytes, id2), ERROR_FILENAME_EXCED_RANGE);
    // A refusal that a repetition cannot cure deletes the partial file. Results of ERROR_RETRY
    // leave it in place, as the next case shows.
    EXPECT_EQ(Calls("delete_chunked_upload_file"), 1u);

    // A NAS that takes chunks but never holds more: the upload stops, resumable.
    nas.ClearJournal();
    // The next offset is taken from the reported size. A NAS that keeps reporting 0 would make the
    // upload send its first chunk forever, so it gives up after one chunk without progress.
    NasFault stuck = Fault("", "get_chunked_upload_status");
    stuck.count = 0;
    stuck.mergeJson = R"({"size": 0})";
    ASSERT_GT(nas.AddFault(stuck), 0);
    WCHAR id3[2048] = {};
    EXPECT_EQ(Resume(source, bytes, id3), ERROR_RETRY);
    EXPECT_EQ(Calls("chunked_upload"), 1u);
    EXPECT_EQ(Calls("delete_chunked_upload_file"), 0u);
}

// A destination that is not what the caller expects ends the upload before any chunk, with the
// answer the single-request upload gives for it.
TEST_F(WebManTransferTest, AChunkedUploadToADestinationOtherThanExpectedIsTheProfileCheckFailure) {
    const std::string bytes = Pattern(5 * kMiB / 2);
    CVFile* source = LocalSource("big.bin", bytes);
    PutNasFile("/Public/Sync/in/big.bin", "another device's bytes");
    // The caller expects a file of 5 bytes, but the destination holds 22, so the comparison fails
    // on the size alone.
    int exist = 1;
    LONGLONG expected = 5;
    FILETIME when = Time();
    WCHAR id[2048] = {};
    // Called directly because the Resume helper passes null for the three expectations.
    EXPECT_EQ(nasConn->ResumeCopyMoveFrom(source, UrlRoot().c_str(), id, Full(L"/in/big.bin").c_str(),
                                          nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                          static_cast<LONGLONG>(bytes.size()), Time(), &exist, &expected,
                                          &when, L""),
              OSTRA_ERROR_PROFILE_CHECK);
    EXPECT_EQ(Calls("chunked_upload"), 0u);
    // The other content must survive: a failed check leaves the destination as it was.
    EXPECT_EQ(NasBytes("/Public/Sync/in/big.bin"), "another device's bytes");
}

TEST_F(WebManTransferTest, ChunkHousekeeping) {
    // The size starts at -1 and must still be -1 after the failed calls, so a caller cannot take a
    // failure for a held size.
    LONGLONG size = -1;
    EXPECT_EQ(nasConn->GetChunkFileSize(UrlRoot().c_str(), L"", L"", nullptr, &size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(nasConn->GetChunkFileSize(UrlRoot().c_str(), L"nope", L"", nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // An id the NAS does not know is told apart from a missing id or a missing output, which are
    // refused as invalid parameters.
    EXPECT_EQ(nasConn->GetChunkFileSize(UrlRoot().c_str(), L"nope", L"", nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(size, -1);

    NasFault timeouts = Fault("", "get_chunked_upload_status");
    // Two timeouts are prepared although one call is made: a repetition would meet the second and
    // show up as another journal entry.
    timeouts.count = 2;
    timeouts.status = 408;
    ASSERT_GT(nas.AddFault(timeouts), 0);
    nas.ClearJournal();
    EXPECT_EQ(nasConn->GetChunkFileSize(UrlRoot().c_str(), L"nope", L"", nullptr, &size), -1)
        << "408 is no attempt worth repeating";
    EXPECT_EQ(Calls("get_chunked_upload_status"), 1u);

    // Deleting an unknown upload gives the general failure -1, not the ERROR_FILE_NOT_FOUND that
    // asking for its size gives.
    EXPECT_EQ(nasConn->DeleteChunkFile(UrlRoot().c_str(), L"nope", L"", nullptr), -1) << "the NAS's 5";
    EXPECT_EQ(nasConn->DeleteChunkFile(UrlRoot().c_str(), L"", L"", nullptr), ERROR_INVALID_PARAMETER);

    // A connection that never logged in has no session to ask with.
    CVWebManConnection closed(L"PC-1", L"UUID-1", L"client-7", L"NASUID-0001", L"NASSUID-0001",
                              L"NASCUID-0001", L"USERCUID-ANN", 1, L"4.3.0", L"3.1.0", L"TelvaTest/1.0", 0,
                              L"", L"", L"", L"", FALSE, nullptr, nullptr);
    nas.ClearJournal();
    // The arguments are the ones that reached the NAS through the logged-in connection above, so
    // the refusal comes from the missing session.
    EXPECT_EQ(closed.GetChunkFileSize(UrlRoot().c_str(), L"nope", L"", nullptr, &size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(closed.DeleteChunkFile(UrlRoot().c_str(), L"nope", L"", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(nas.Journal().empty());
}

TEST(WebManUploadMap, NasVerdictsOfAnUpload) {
    // The two columns differ in one row: -3 is access denied (5) for upload-and-move and the
    // general -1 for the resumable upload. A status without a mapping, such as -99, becomes -1 in
    // both.
    struct Case {
        int status, moveFrom, resume;
    } const cases[] = {{-45, -33, -33}, {-44, -32, -32}, {-31, 13, 13}, {-7, -16, -16}, {-6, 112, 112},
                       {-5, -13, -13},  {-4, -14, -14},  {-3, 5, -1},   {-2, -15, -15}, {-99, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(webman::UploadStatusMap(c.status, true), c.moveFrom) << c.status;
        EXPECT_EQ(webman::UploadStatusMap(c.status, false), c.resume) << c.status;
    }
}

TEST(WebManUploadMap, PathsOfATransfer) {
    const webman::PathRoots roots{L"https://nas:443/Public/Sync", L"/Public/Sync"};
    std::wstring nas;
    EXPECT_TRUE(webman::TransferNasPath(roots, L"HTTPS://NAS:443/Public/Sync/a/b.txt", nas));
    EXPECT_EQ(nas, L"/Public/Sync/a/b.txt");
    // A transfer needs a file below the root. The root itself, with or without a slash at its end,
    // is therefore refused here, although ToNasPath accepts it.
    for (LPCWSTR outside : {L"https://other:443/Public/Sync/a.txt", L"https://nas:443/Public/Sync2/a.txt",
                            L"https://nas:443/Public/Sync", L"https://nas:443/Public/Sync/", L""})
        EXPECT_FALSE(webman::TransferNasPath(roots, outside, nas)) << outside;
    // The connection's root wins when there is one. A whole-NAS connection takes the first
    // component instead, "/Public" from "/Public/a/b", and gets an empty string when the path has
    // only one component.
    EXPECT_EQ(webman::UploadRootDir(L"/Public/Sync", L"/Public/Sync/a"), L"/Public/Sync");
    EXPECT_EQ(webman::UploadRootDir(L"", L"/Public/a/b"), L"/Public");
    EXPECT_EQ(webman::UploadRootDir(L"", L"/Public"), L"");
}

TEST_F(WebManTransferTest, UploadAndMoveWithItsVerdicts) {
    const std::string bytes = "hello world";
    CVFile* source = LocalSource("a.txt", bytes);
    // The destination names a.txt, but the rename decides: the file arrives as b.txt.
    ASSERT_EQ(MoveFrom(source, bytes, Full(L"/in/a.txt"), L"b.txt"), 0);
    EXPECT_EQ(NasBytes("/Public/Sync/in/b.txt"), bytes);

    NasFault readonly = Fault("", "upload_and_move");
    readonly.mergeJson = R"({"status": 46})";
    ASSERT_GT(nas.AddFault(readonly), 0);
    // The first upload read the source to its end; without this the next one would find no bytes
    // left.
    Rewind(source);
    EXPECT_EQ(MoveFrom(source, bytes, Full(L"/in/a.txt")), -33);
    Rewind(source);

    // The NAS compares the destination with what the caller expects.
    int exist = 1;
    // The rename above left 11 bytes in b.txt, so an expected size of 5 does not match.
    LONGLONG expected = 5;
    FILETIME when = Time();
    EXPECT_EQ(MoveFrom(source, bytes, Full(L"/in/b.txt"), nullptr, &exist, &expected, &when),
              OSTRA_ERROR_PROFILE_CHECK);

    // Paths outside the URL root and objects without a local handle are refused unsent.
    nas.ClearJournal();
    EXPECT_EQ(MoveFrom(source, bytes, L"http://127.0.0.1:1/Public/Sync/in/a.txt"), -1);
    // The appended "2" makes "/Public/Sync2/in/a.txt", which shares the root's text but lies in
    // another folder.
    EXPECT_EQ(MoveFrom(source, bytes, UrlRoot() + L"2/in/a.txt"), -1);
    // An object opened on a folder has no file to read from. The destination used with it is a
    // valid one, so only the source can be the reason for the refusal.
    CVFile* folder = nullptr;
    ASSERT_EQ(local.OpenFile(0, L"\\", FILE_LIST_DIRECTORY, FILE_SHARE_READ, OPEN_EXISTING, 0, 0, FALSE,
                             nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &folder),
              0);
    EXPECT_EQ(MoveFrom(folder, bytes, Full(L"/in/a.txt")), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(nas.Journal().empty());
}

TEST_F(WebManTransferTest, AnUnclearUploadFailureAsksForThePermission) {
    // The link breaks while the body goes out; the folder turns out to be read-only.
    MakeFolders(nas.SharesFolder() + "/Public/Sync/ro");
    ASSERT_TRUE(nas.SetConfig(R"({"readonly": ["/Public/Sync/ro"],
                                 "request_cuts": [{"func": "upload_and_move", "after": 3000000}]})"));
    const std::string bytes = Pattern(24 * kMiB);
    CVFile* source = LocalSource("big.bin", bytes);
    // The broken link brings no verdict from the NAS, so the upload asks for the folder's
    // permission once, and that answer decides what the caller gets.
    EXPECT_EQ(MoveFrom(source, bytes, Full(L"/ro/big.bin")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Calls("orvel_check_permission"), 1u);
}

TEST_F(WebManTransferTest, SeveralFilesInOneRequest) {
    OstraMultiPartItem a{}, b{}, c{};
    a.pFile = LocalSource("a.txt", "aaa");
    wcscpy(a.szName, L"a.txt");
    a.llFileSize = 3;
    b.pFile = LocalSource("b.txt", "bb");
    // The same name as the first item apart from case, which makes the two one name for the lookup
    // of results.
    wcscpy(b.szName, L"A.TXT");
    b.llFileSize = 2;
    a.ftLastWriteTime = b.ftLastWriteTime = Time();
    // A value the upload is not expected to write, so that an untouched result can be told from a
    // reported one.
    a.nResult = b.nResult = -7;
    // The null entry is counted in the 3 passed below and is skipped without failing the others.
    OstraMultiPartItem* items[] = {&a, nullptr, &b};
    ASSERT_EQ(nasConn->CopyMoveMultiPartFrom(items, 3, Full(L"/in").c_str(), nasConn.get(), nullptr, nullptr,
                                             L"", nullptr, nullptr),
              0);
    EXPECT_EQ(nas.Journal().size(), 1u);
    EXPECT_EQ(b.nResult, -7) << "names that differ only in case report through the first item";
    EXPECT_NE(a.nResult, -7);

    c.pFile = nullptr;
    wcscpy(c.szName, L"c.txt");
    // An item without a file fails the call as a whole.
    OstraMultiPartItem* noFile[] = {&c};
    EXPECT_EQ(nasConn->CopyMoveMultiPartFrom(noFile, 1, Full(L"/in").c_str(), nasConn.get(), nullptr, nullptr,
                                             L"", nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // The items are the ones that went up before; here the missing connection argument is what is
    // refused.
    EXPECT_EQ(nasConn->CopyMoveMultiPartFrom(items, 3, Full(L"/in").c_str(), nullptr, nullptr, nullptr, L"",
                                             nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

// The connection's own folder holds files too: several of them go up and are deleted in
// one request like those of any folder below it.
TEST_F(WebManTransferTest, SeveralFilesOfTheConnectionsOwnFolder) {
    // The root with and without a slash at its end must reach the same folder. Each pass deletes
    // what it uploaded, so the second does not pass on the first one's file.
    for (const std::wstring& folder : {UrlRoot(), UrlRoot() + L"/"}) {
        OstraMultiPartItem a{};
        a.pFile = LocalSource("top.txt", "top");
        wcscpy(a.szName, L"top.txt");
        a.llFileSize = 3;
        a.ftLastWriteTime = Time();
        OstraMultiPartItem* items[] = {&a};
        ASSERT_EQ(nasConn->CopyMoveMultiPartFrom(items, 1, folder.c_str(), nasConn.get(), nullptr, nullptr,
                                                 L"", nullptr, nullptr),
                  0);
        EXPECT_EQ(a.nResult, 0);
        EXPECT_EQ(NasBytes("/Public/Sync/top.txt"), "top");
        // The next pass writes and opens the same local name again. The delete below goes by the
        // item's name and works with the file already closed.
        EXPECT_EQ(local.CloseFile(a.pFile), 0);

        // The upload left 0 here; without the reset, a delete that reports nothing would look like
        // a success.
        a.nResult = -7;
        ASSERT_EQ(nasConn->DeleteMultiPartFrom(items, 1, folder.c_str(), nasConn.get(), L"", nullptr), 0);
        EXPECT_EQ(a.nResult, 0);
        struct stat st {};
        // Looks at the emulator's folder on disk, so the reported result alone is not taken as
        // proof of the delete.
        EXPECT_NE(stat((nas.SharesFolder() + "/Public/Sync/top.txt").c_str(), &st), 0);
    }
}

TEST_F(WebManTransferTest, DownloadsIntoLocalFiles) {
    const std::string bytes = Pattern(300000);
    PutNasFile("/Public/Sync/in/d.bin", bytes);
    CVFile* target = LocalTarget("d.bin");
    const LONGLONG size = static_cast<LONGLONG>(bytes.size());
    // The path is relative to the connection's root, unlike the full paths the uploads take.
    ASSERT_EQ(nasConn->CopyFileFromPath(target, L"/in/d.bin", nullptr, nullptr, nullptr, L"", &size), 0);
    EXPECT_EQ(LocalBytes("d.bin"), bytes);

    // A NAS that answers nothing at all leaves the request's own failure status.
    NasFault drop = Fault("", "download");
    drop.drop = true;
    ASSERT_GT(nas.AddFault(drop), 0);
    EXPECT_EQ(nasConn->CopyFileFromPath(target, L"/in/d.bin", nullptr, nullptr, nullptr, L"", &size), -1);
    // An empty path names no file and gives -1.
    EXPECT_EQ(nasConn->CopyFileFromPath(target, L"", nullptr, nullptr, nullptr, L"", &size), -1);
    CVFile* folder = nullptr;
    ASSERT_EQ(local.OpenFile(0, L"\\", FILE_LIST_DIRECTORY, FILE_SHARE_READ, OPEN_EXISTING, 0, 0, FALSE,
                             nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &folder),
              0);
    // The NAS path is a valid one, so the refusal is about the target, which was opened on a
    // folder.
    EXPECT_EQ(nasConn->CopyFileFromPath(folder, L"/in/d.bin", nullptr, nullptr, nullptr, L"", &size),
              ERROR_INVALID_PARAMETER);
}

TEST(WebManDownloadMap, OutcomesOfADownload) {
    // With the result 0 the status decides, so a transfer that ended in ERROR_RETRY is not taken
    // for a success. Result 3 means busy unless the status is already -1, and 14 fails even with
    // the status 0.
    struct Case {
        int result, status, expected;
    } const cases[] = {{0, 0, 0},   {0, ERROR_RETRY, ERROR_RETRY}, {3, 0, ERROR_BUSY},
                       {3, -1, -1}, {4, ERROR_ACCESS_DENIED, 5},   {14, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(webman::DownloadResult(c.result, c.status), c.expected) << c.result << " " << c.status;
}

// Bytes the placeholder's transfer calls were given.
std::string g_delivered;
// -1 means that nothing was delivered yet, so only the offset of the first call is kept. These are
// globals because the binder takes a plain function pointer, which cannot carry any state.
LONGLONG g_deliveredFrom = -1;
HRESULT Deliver(LONGLONG, LONGLONG, DWORD, LONG, LPCVOID buffer, LONGLONG offset, LONGLONG length) {
    if (g_deliveredFrom < 0)
        g_deliveredFrom = offset;
    // A call without a buffer adds no bytes but still returns S_OK.
    if (buffer)
        g_delivered.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    return S_OK;
}

TEST_F(WebManTransferTest, APlaceholderIsFilledFromTheFileBelowTheRoot) {
    const std::string link = ProgramFolder() + "/libTelvaCloudFile.so";
    // The link has to exist before the binder is created, since the binder is expected to be
    // loaded right after its construction.
    ASSERT_EQ(symlink(NRX_FAKE_CLOUD_LIBRARY, link.c_str()), 0);
    VCloudFileBinder binder;
    ASSERT_TRUE(binder.IsLoaded());
    // Set after loading, so that the placeholder's data ends up in the test's own function.
    binder.vcExecuteAction = &Deliver;
    const std::string bytes = Pattern(20000);
    PutNasFile("/Public/Sync/in/p.bin", bytes);
    CloudFileCallbackInfo info{};
    info.llConnectionKey = 1;
    info.llTransferKey = 2;
    CloudFileCopyContext request{};
    request.pCallbackInfo = &info;
    request.pCloudFileHelper = &binder;
    // The first 1000 bytes are taken as present: 1000 and the remaining 19000 make up the 20000 of
    // the file, so exactly bytes.substr(1000) must arrive.
    request.llOffset = 1000;
    request.llRemaining = 19000;
    EXPECT_EQ(
        nasConn->ResumeCloudFileCopyFrom(Full(L"/in/p.bin").c_str(), L"C:\\p.bin", 1, &request, nullptr, L""),
        0);
    EXPECT_EQ(g_deliveredFrom, 1000);
    // Compared as a truth value so that a failure prints the size and not 19000 bytes of binary
    // text.
    EXPECT_TRUE(g_delivered == bytes.substr(1000)) << g_delivered.size();
    EXPECT_EQ(nasConn->ResumeCloudFileCopyFrom(UrlRoot().c_str(), L"C:\\p.bin", 1, &request, nullptr, L""),
              -1)
        << "the root itself is no file";
}

} // namespace
