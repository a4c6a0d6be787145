// Downloads against the emulator: into a handle (whole, resumed, with the size asked of
// the NAS), the replies that must not pass for data, cancelling, and into a cloud-files
// transfer through a fake binder that records each delivery.
#include "TransferTestSupport.h"

#include "CloudBinding/CloudFileApi.h"
#include "CloudBinding/VCloudFileBinder.h"

#include <unistd.h>

namespace {

using namespace xfertest;
using telvatest::NasFault;

constexpr char kSync[] = "/cgi-bin/telva/telvasrv.cgi";

// The text repeats after 53 bytes, since 7 and 53 share no factor, and stays between 'A' (65) and
// 'u' (117). None of the distances used below is a multiple of 53: 8192 leaves 30, 5000 leaves 18
// and 50000 leaves 21. A piece fetched from or stored at the wrong one of these offsets therefore
// does not compare equal.
std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + (i * 7) % 53);
    return s;
}

// The path queries as the connection layer will register them, answered here.
struct FakeQueries {
    // All state is static because the queries are plain functions without a user argument. It
    // outlives a single test, so a test that relies on a size, status or permission has to set it
    // itself.
    static inline int64_t size = 0;
    static inline int sizeResult = 0;
    static inline int sizeStatus = 0;
    static inline int permissionStatus = 0;
    static inline int sizeCalls = 0;
    static inline int permissionCalls = 0;
    static inline std::wstring askedName, askedFolder;
    static int GetFileSize(NRXAuthContext*, LPCWSTR, int, LPCWSTR, LPCWSTR name, LPCWSTR folder, int*,
                           int* pStatus, int64_t* pSize) {
        ++sizeCalls;
        // Copied, so that a test can check after the download how the NAS path was split into
        // folder and name.
        askedName = name;
        askedFolder = folder;
        *pStatus = sizeStatus;
        *pSize = size;
        return sizeResult;
    }
    static int CheckPermission(NRXAuthContext*, LPCWSTR, int, LPCWSTR, LPCWSTR, LPCWSTR, int*, int* pStatus,
                               int*) {
        ++permissionCalls;
        *pStatus = permissionStatus;
        return 0;
    }
    // Clears the call counters only; the canned answers keep whatever was set before.
    static void Install() {
        sizeCalls = permissionCalls = 0;
        // Static storage keeps the table's address valid after Install returns, for as long as the
        // queries stay registered.
        static const NRXPathQueries queries{&GetFileSize, &CheckPermission};
        NRXSetPathQueries(&queries);
    }
};

class NRXDownloadTest : public TransferTest {
protected:
    // Runs one download with the fixture's session and host. The return value tells how the
    // request itself went, while the member status takes the second verdict. It is set to -99
    // first, a value no test here expects, so a call that leaves it unwritten is noticed. A null
    // offset means a fresh download and a null total makes the download ask for the size; the
    // progress routine is passed only when there is a log.
    int Download(HANDLE h, LPCWSTR nasPath, const int64_t* offset, const int64_t* total,
                 ProgressLog* log = nullptr, int* pCancel = nullptr) {
        status = -99;
        return NRXDownloadFileToHandle(ctx.get(), host, port, L"", nasPath, h, offset, total, log,
                                       log ? &ProgressLog::Routine : nullptr, pCancel, &status);
    }
    int status = -99;
};

TEST_F(NRXDownloadTest, WholeFileWithItsSizeGivenOrAsked) {
    const std::string content = Pattern(250000);
    PutNasFile("/Public/in/big.bin", content);
    const std::string local = m_local + "/big.bin";
    {
        // The inner scope closes the handle before the file's bytes are read back and compared.
        FileHandle f(OpenWrite(local));
        const int64_t total = static_cast<int64_t>(content.size());
        ProgressLog log;
        EXPECT_EQ(Download(f.h, L"Public/in/big.bin", nullptr, &total, &log), 0) << "a leading / is added";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(log.Count(CALLBACK_STREAM_SWITCH, 1), 1u);
        // The last progress call must report all 250000 bytes, so a caller's display ends at the
        // full size.
        EXPECT_EQ(log.calls.back().transferred, total);
    }
    EXPECT_EQ(telvatest::ReadFileBytes(local), content);
    const auto entries = RawJournal("download");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["method"].asString(), "POST");
    EXPECT_EQ(entries[0]["raw_query"].asString(), "func=download");
    EXPECT_EQ(Header(entries[0], "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    const Json::Value& form = entries[0]["form"];
    // The form is a list of name and value pairs in the order sent, hence the checks by position:
    // [3][1] is the value of the fourth field. A resume offset would be a sixth one.
    ASSERT_EQ(form.size(), 5u) << "no offset without a resume offset";
    EXPECT_EQ(form[3][1].asString(), "/Public/in");
    EXPECT_EQ(form[4][1].asString(), "big.bin");

    // Without a size the NAS is asked, with the names as given.
    FakeQueries::Install();
    FakeQueries::size = static_cast<int64_t>(content.size());
    // The first copy is removed so that the comparison further down can only succeed with bytes
    // from the second download.
    ASSERT_EQ(unlink(local.c_str()), 0);
    {
        FileHandle f(OpenWrite(local));
        EXPECT_EQ(Download(f.h, L"/Public/in/big.bin", nullptr, nullptr), 0);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(FakeQueries::askedName, L"big.bin");
    EXPECT_EQ(FakeQueries::askedFolder, L"/Public/in");
    EXPECT_EQ(telvatest::ReadFileBytes(local), content);

    // A status from the size query is handed on unchanged while the return value stays 0, so a
    // caller has to look at both.
    FakeQueries::sizeStatus = -4;
    FileHandle f(OpenWrite(m_local + "/other"));
    EXPECT_EQ(Download(f.h, L"/Public/in/big.bin", nullptr, nullptr), 0) << "the query's verdict";
    EXPECT_EQ(status, -4);
    // The status goes back to 0 first; otherwise the query's own verdict would end the call before
    // the size of -1 is looked at.
    FakeQueries::sizeStatus = 0;
    FakeQueries::size = -1;
    EXPECT_EQ(Download(f.h, L"/Public/in/big.bin", nullptr, nullptr), 0);
    EXPECT_EQ(status, ERROR_INVALID_DATA) << "a negative size is no success";
    NRXSetPathQueries(nullptr);
    EXPECT_EQ(Download(f.h, L"/Public/in/big.bin", nullptr, nullptr), 14) << "no size query: no success";
    EXPECT_EQ(status, -1);
}

// These cases are settled from the arguments alone, before a request is made. A total of 0 and an
// offset equal to the total both count as complete, and an offset past the total (4 of 3) is a bad
// argument with result 8. A path that consists of a name without a folder cannot be asked for.
TEST_F(NRXDownloadTest, NothingToFetchSendsNothing) {
    PutNasFile("/Public/in/a.bin", "abc");
    FileHandle f(OpenWrite(m_local + "/a.bin"));
    const int64_t zero = 0, three = 3, four = 4;
    EXPECT_EQ(Download(f.h, L"/Public/in/a.bin", nullptr, &zero), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Download(f.h, L"/Public/in/a.bin", &three, &three), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Download(f.h, L"/Public/in/a.bin", &four, &three), 8);
    EXPECT_EQ(Download(f.h, L"/a.bin", nullptr, &three), 14);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "no folder";
    // Checked last, so it covers all four calls above.
    EXPECT_TRUE(RawJournal().empty());
}

TEST_F(NRXDownloadTest, ResumeFromAnOffsetEndsEqual) {
    const std::string content = Pattern(120000);
    PutNasFile("/Public/in/r.bin", content);
    const std::string local = m_local + "/r.bin";
    // The NAS announces the bytes from the offset; a reply that announces the whole size
    // completes the file as well.
    const struct {
        int64_t offset;
        bool wholeLength;
    } cases[] = {{0, false}, {50000, false}, {50000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.wholeLength ? " whole length" : ""));
        // Puts down the part an earlier download would have left: nothing for offset 0, the first
        // 50000 bytes otherwise. The final comparison covers this prefix as well, so it also shows
        // that resuming leaves it alone.
        telvatest::WriteFileBytes(local, content.substr(0, static_cast<size_t>(c.offset)));
        // With offset 50000 only 70000 bytes are still due, yet this reply announces 120000. Both
        // lengths have to be accepted.
        if (c.wholeLength)
            FaultJson(R"({"func": "download", "content_length": )" + std::to_string(content.size()) + "}");
        // Each case counts its own requests, so entries of the previous round must be gone.
        ASSERT_TRUE(nas.ClearJournal());
        {
            FileHandle f(OpenWrite(local));
            LARGE_INTEGER at{};
            at.QuadPart = c.offset;
            // The caller places the handle at the offset, where the first fetched byte belongs.
            ASSERT_TRUE(SetFilePointerEx(f.h, at, nullptr, FILE_BEGIN));
            const int64_t total = static_cast<int64_t>(content.size());
            ProgressLog log;
            EXPECT_EQ(Download(f.h, L"/Public/in/r.bin", &c.offset, &total, &log), 0);
            EXPECT_EQ(status, 0);
            // Progress counts from the start of the file, not of the reply: the first call reports
            // 50000 and the last 120000.
            EXPECT_EQ(log.calls.front().transferred, c.offset);
            EXPECT_EQ(log.calls.back().transferred, total);
        }
        const auto entries = RawJournal("download");
        ASSERT_EQ(entries.size(), 1u);
        // The sixth field is there because an offset was passed, even if it is 0; a null offset
        // leaves it out.
        EXPECT_EQ(entries[0]["form"][5][0].asString(), "offset");
        EXPECT_EQ(entries[0]["form"][5][1].asString(), std::to_string(c.offset)) << "0 is sent too";
        EXPECT_EQ(telvatest::ReadFileBytes(local), content);
    }
}

// Both files hold exactly six bytes and the size given is 6, so a refusal comes from the reply and
// not from a wrong size. Result 4 stands for a reply that was received but refused, with 5 as
// status for a 403 and -1 for other errors. A dropped connection gives 3. A body cut after two
// bytes gives 14 with ERROR_RETRY, which tells the caller that another attempt may help.
TEST_F(NRXDownloadTest, RepliesThatMustNotPassForData) {
    PutNasFile("/Public/in/a.bin", "abcdef");
    PutNasFile("/Public/denied/x.bin", "secret");
    const int64_t six = 6;
    struct Case {
        const char* fault;
        const wchar_t* path;
        int result;
        int status;
    } cases[] = {
        {R"({"func": "download", "status_line": "http/1.1 403 Forbidden", "status": 403})",
         L"/Public/in/a.bin", 4, 5},
        // An error page of another protocol version is still an error page.
        {R"({"func": "download", "status_line": "HTTP/1.0 403 Forbidden", "status": 403})",
         L"/Public/in/a.bin", 4, 5},
        {R"({"func": "download", "status_line": "HTTP/1.0 500 Oops", "status": 500})", L"/Public/in/a.bin", 4,
         -1},
        {nullptr, L"/Public/denied/x.bin", 4, 5},
        {nullptr, L"/Public/in/missing", 4, -1},
        {R"({"func": "download", "content_length": "none"})", L"/Public/in/a.bin", 4, ERROR_INVALID_DATA},
        {R"({"func": "download", "content_length": 5})", L"/Public/in/a.bin", 4, ERROR_INVALID_DATA},
        {R"({"func": "download", "drop": true})", L"/Public/in/a.bin", 3, -1},
        {R"({"func": "download", "cut_after": 2})", L"/Public/in/a.bin", 14, ERROR_RETRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        if (c.fault)
            FaultJson(c.fault);
        FileHandle f(OpenWrite(m_local + "/out.bin"));
        EXPECT_EQ(Download(f.h, c.path, nullptr, &six), c.result);
        EXPECT_EQ(status, c.status);
    }
    EXPECT_TRUE(telvatest::ReadFileBytes(m_local + "/out.bin").find("Forbidden") == std::string::npos)
        << "an error page is never written as data";
}

// Without a usable length the reply alone does not say what went wrong, so the permission query
// decides the status: a denial becomes ERROR_ACCESS_DENIED, otherwise it is ERROR_INVALID_DATA.
// The result is 4 in both rounds.
TEST_F(NRXDownloadTest, AMissingLengthAsksWhetherThePermissionWasDenied) {
    PutNasFile("/Public/in/a.bin", "abcdef");
    FakeQueries::Install();
    const int64_t six = 6;
    for (int permission : {0, NRX_PERMISSION_DENY}) {
        FakeQueries::permissionStatus = permission;
        FaultJson(R"({"func": "download", "content_length": "none"})");
        FileHandle f(OpenWrite(m_local + "/out.bin"));
        EXPECT_EQ(Download(f.h, L"/Public/in/a.bin", nullptr, &six), 4);
        EXPECT_EQ(status, permission ? ERROR_ACCESS_DENIED : ERROR_INVALID_DATA);
    }
    // One call per round: the query is also made when its answer turns out to be no denial.
    EXPECT_EQ(FakeQueries::permissionCalls, 2);
}

// The flag is raised from inside the first chunk's progress call, so the transfer has certainly
// begun. The large body and its delay leave enough of it outstanding for the flag to be noticed
// before the end.
TEST_F(NRXDownloadTest, CancelDuringTheTransfer) {
    PutNasFile("/Public/in/big.bin", Pattern(2000000));
    FaultJson(R"({"func": "download", "body_delay_ms": 200})");
    FileHandle f(OpenWrite(m_local + "/out.bin"));
    const int64_t total = 2000000;
    int cancel = 0;
    ProgressLog log;
    // The flag is a plain int that the download reads while it runs, hence the atomic store.
    // Relaxed order is enough because no other data is published through it.
    log.sideEffect = [&](const ProgressCall& c, size_t) {
        if (c.reason == CALLBACK_CHUNK_FINISHED)
            __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    };
    EXPECT_EQ(Download(f.h, L"/Public/in/big.bin", nullptr, &total, &log, &cancel), 14);
    EXPECT_EQ(status, ERROR_RETRY);
    // Shows that the transfer really stopped early and did not merely report a cancel at the end.
    EXPECT_LT(log.calls.back().transferred, total);
}

// ---- into a cloud-files transfer ----

struct Delivery {
    LONGLONG connectionKey, transferKey;
    LONG status;
    // Tells a delivery without a buffer, as made for a failure, from one with an empty buffer;
    // bytes is empty in both.
    bool data;
    LONGLONG offset, length;
    std::string bytes;
};
// Global because the binder's entry is a bare function pointer with no place for a test object.
// SetUp resets both variables.
std::vector<Delivery> g_deliveries;
HRESULT g_deliveryAnswer = S_OK;

HRESULT RecordDelivery(LONGLONG connectionKey, LONGLONG transferKey, DWORD actionType, LONG status,
                       LPCVOID buffer, LONGLONG offset, LONGLONG length) {
    EXPECT_EQ(actionType, 0u) << "always a data transfer";
    // The bytes are copied here, so the later comparison does not depend on what happens to the
    // buffer after the call.
    g_deliveries.push_back(
        {connectionKey, transferKey, status, buffer != nullptr, offset, length,
         buffer ? std::string(static_cast<const char*>(buffer), static_cast<size_t>(length)) : ""});
    return g_deliveryAnswer;
}

DWORD CALLBACK CloudRoutine(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER streamSize,
                            LARGE_INTEGER streamBytes, DWORD stream, DWORD reason, HANDLE source, HANDLE dest,
                            LPVOID data) {
    // The request record comes back as lpData; its session slot carries the test's log.
    auto* request = static_cast<CloudFileCopyContext*>(data);
    return ProgressLog::Routine(total, transferred, streamSize, streamBytes, stream, reason, source, dest,
                                request->pSession);
}

class NRXCloudDownloadTest : public TransferTest {
protected:
    // The order matters: the link to the fake library must be in the program folder before the
    // binder is constructed, because IsLoaded is checked straight afterwards. Only then is the
    // execute entry replaced, so that deliveries reach RecordDelivery. The request keeps raw
    // pointers to the binder, the info and the log, all of them members that live as long as the
    // test.
    void SetUp() override {
        TransferTest::SetUp();
        const std::string link = ProgramFolder() + "/libTelvaCloudFile.so";
        ASSERT_EQ(symlink(NRX_FAKE_CLOUD_LIBRARY, link.c_str()), 0);
        binder = std::make_unique<VCloudFileBinder>();
        ASSERT_TRUE(binder->IsLoaded());
        binder->vcExecuteAction = &RecordDelivery;
        g_deliveries.clear();
        g_deliveryAnswer = S_OK;
        info.llConnectionKey = 0x1111;
        info.llTransferKey = 0x2222;
        request.pCallbackInfo = &info;
        request.pCloudFileHelper = binder.get();
        request.pSession = &log;
    }
    // No size or offset is passed: the range comes from the request record, which a test fills in
    // first.
    int Fetch(LPCWSTR nasPath, int* pCancel = nullptr) {
        status = -99;
        return NRXDownloadFileToCloudFile(ctx.get(), host, port, L"", nasPath, &request, &CloudRoutine,
                                          pCancel, &status);
    }
    std::unique_ptr<VCloudFileBinder> binder;
    CloudFileCallbackInfo info{};
    CloudFileCopyContext request{};
    ProgressLog log;
    int status = -99;
};

// A piece length of 0 in the record selects pieces of 8192 bytes. The 20000 bytes from 5000 on
// arrive as 8192, 8192 and 3616, at offsets 5000, 13192 and 21384.
TEST_F(NRXCloudDownloadTest, ARangeToTheEndInPiecesOf8192) {
    const std::string content = Pattern(25000);
    PutNasFile("/Public/in/p.bin", content);
    request.llOffset = 5000;
    request.llRemaining = 20000;
    request.llLength = 0;
    EXPECT_EQ(Fetch(L"/Public/in/p.bin"), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(g_deliveries.size(), 3u);
    const LONGLONG lengths[] = {8192, 8192, 3616};
    for (size_t i = 0; i < 3; ++i) {
        // Offsets are positions in the whole file, not in the fetched range.
        EXPECT_EQ(g_deliveries[i].offset, 5000 + 8192 * static_cast<LONGLONG>(i));
        EXPECT_EQ(g_deliveries[i].length, lengths[i]);
        EXPECT_EQ(g_deliveries[i].connectionKey, 0x1111);
        EXPECT_EQ(g_deliveries[i].transferKey, 0x2222);
        EXPECT_EQ(g_deliveries[i].bytes, content.substr(static_cast<size_t>(g_deliveries[i].offset),
                                                        static_cast<size_t>(lengths[i])));
    }
    EXPECT_EQ(request.llLength, 3616) << "the length of the last delivery";
    const auto entries = RawJournal("download");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["form"][5][1].asString(), "5000");
}

// A length set in the record replaces the default: 10000 bytes in pieces of 4096 give 4096, 4096
// and 1808. The file goes on to 30000, so the last piece must be cut at the end of the range.
TEST_F(NRXCloudDownloadTest, TheRecordsPieceSizeAndARangeInsideTheFile) {
    const std::string content = Pattern(30000);
    PutNasFile("/Public/in/p.bin", content);
    request.llOffset = 0;
    request.llRemaining = 10000;
    request.llLength = 4096;
    EXPECT_EQ(Fetch(L"/Public/in/p.bin"), 0) << "the reply runs past the range: only the range is kept";
    EXPECT_EQ(status, 0);
    ASSERT_EQ(g_deliveries.size(), 3u);
    EXPECT_EQ(g_deliveries[2].offset, 8192);
    EXPECT_EQ(g_deliveries[2].length, 10000 - 8192);
    EXPECT_EQ(RawJournal("download")[0]["form"].size(), 5u) << "no offset at 0";
}

// A transfer that fails has to be reported to the platform too: one delivery without a buffer,
// carrying the error as its status.
TEST_F(NRXCloudDownloadTest, FailuresReachThePlatformTransfer) {
    PutNasFile("/Public/in/p.bin", Pattern(10000));
    request.llRemaining = 10000;
    FaultJson(R"({"func": "download", "content_length": "none"})");
    EXPECT_EQ(Fetch(L"/Public/in/p.bin"), 4);
    EXPECT_EQ(status, ERROR_INVALID_DATA);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].status, ERROR_INVALID_DATA);
    EXPECT_FALSE(g_deliveries[0].data);

    g_deliveries.clear();
    // Now the reply is good and the delivery itself is refused. HRESULT_FROM_WIN32 wraps 112 as
    // 0x80070070, and the low 16 bits give ERROR_DISK_FULL back.
    g_deliveryAnswer = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    EXPECT_EQ(Fetch(L"/Public/in/p.bin"), 14);
    EXPECT_EQ(status, ERROR_DISK_FULL) << "the code part of the delivery's answer";

    // The recorder would still answer with a full disk, so 0x4001, the low half of 0x80004001,
    // shows that it was not asked.
    request.pCloudFileHelper = nullptr;
    g_deliveries.clear();
    EXPECT_EQ(Fetch(L"/Public/in/p.bin"), 14);
    EXPECT_EQ(status, 0x4001) << "no binding: E_NOTIMPL";
}

} // namespace
