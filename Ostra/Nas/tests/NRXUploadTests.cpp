// Whole-file uploads against the emulator: the body and URL on the wire, the NAS's
// verdicts and the HTTP outcomes, the stall and the repeat after an early time-out, the
// progress routine's calls, a file that shrinks, a cancel at the first call.
#include "TransferTestSupport.h"

#include "Clock.h"
#include "Text.h"

#include <unistd.h>

namespace {

using namespace xfertest;
using telvatest::NasFault;

// Limits a fault to the sync CGI.
constexpr char kSync[] = "/cgi-bin/telva/telvasrv.cgi";

class NRXUploadTest : public TransferTest {
protected:
    // The log serves as the routine's user data, so the routine is passed only together with a
    // log; without one the upload runs with no progress calls.
    int Upload(HANDLE h, const std::wstring& nasPath, ProgressLog* log = nullptr, int* pCancel = nullptr) {
        // Shows whether the call wrote a status at all, since -99 is no expected value.
        status = -99;
        return NRXUploadFilewithHandle(ctx.get(), host, port, L"", h, nasPath.c_str(), log,
                                       log ? &ProgressLog::Routine : nullptr, pCancel, &status);
    }
    int status = -99;
};

TEST_F(NRXUploadTest, TheBodyIsTheGoldenFileAndTheFolderIsEscaped) {
    MakeFolders(nas.SharesFolder() + "/Public/in dir");
    const std::string golden = telvatest::ReadFileBytes(std::string(NRX_TEST_GOLDEN) + "/upload_report.bin");
    FileHandle f(OpenRead(LocalFile("source.bin", "hello\r\nworld\n")));
    ASSERT_NE(f.h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Upload(f.h, L"/Public/in dir/report 1.txt"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(NasBytes("/Public/in dir/report 1.txt"), "hello\r\nworld\n");

    const auto entries = RawJournal("upload");
    ASSERT_EQ(entries.size(), 1u);
    const Json::Value& e = entries[0];
    // The same golden file as in the frame test, here compared with what the NAS received. A
    // change to the form texts therefore has to change the file and both tests.
    EXPECT_EQ(BodyOf(e), golden);
    EXPECT_EQ(Header(e, "Content-Length"), std::to_string(golden.size()));
    EXPECT_EQ(Header(e, "Content-Type"),
              "multipart/form-data; boundary=----------WebKitFormBoundary1cZawxJQvzb35ta6");
    EXPECT_EQ(Header(e, "Accept"), "text/*");
    EXPECT_EQ(Header(e, "Cache-Control"), "no-cache");
    // Only the folder travels in the query; the file name is in the form text of the body.
    EXPECT_EQ(e["raw_query"].asString(),
              "func=upload&sid=" + sid + "&dest_path=%2FPublic%2Fin%20dir&overwrite=1");
    EXPECT_EQ(e["version"].asString(), "HTTP/1.1");
}

TEST_F(NRXUploadTest, EmptyFilesAndTeamFolders) {
    LPCWSTR origins[] = {L"/home/.Telva/TeamA/"};
    LPCWSTR teams[] = {L"/Public/TeamA/"};
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, nullptr), 0);
    int st = -99;
    // Creating a file is an upload without content, which is why it appears as the first "upload"
    // entry below.
    EXPECT_EQ(NRXCreateFile(ctx.get(), host, port, L"", L"/home/.Telva/TeamA/sub/new.txt", nullptr, &st), 0);
    EXPECT_EQ(st, 0);
    struct stat s {};
    // Looks on the share itself, to show that the file landed in the mapped team folder and not
    // under the path the caller gave.
    ASSERT_EQ(stat((nas.SharesFolder() + "/Public/TeamA/sub/new.txt").c_str(), &s), 0);
    EXPECT_EQ(s.st_size, 0);

    const std::string empty = LocalFile("empty.txt", "");
    EXPECT_EQ(NRXUploadFile(ctx.get(), host, port, L"", nrxtest::WinPath(empty).c_str(), L"/Public/in/e.txt",
                            nullptr, &st),
              0);
    EXPECT_EQ(st, 0);
    const auto entries = RawJournal("upload");
    ASSERT_EQ(entries.size(), 2u);
    // "new.txt" has 7 letters, so the body is 249 + 14 + 157 = 420 bytes; "e.txt" gives 416.
    EXPECT_EQ(BodyOf(entries[0]).size(), 249 + 2 * 7 + 157u) << "no file bytes";
    EXPECT_EQ(BodyOf(entries[1]).size(), 249 + 2 * 5 + 157u);

    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(NRXUploadFile(ctx.get(), host, port, L"", nrxtest::WinPath(m_local + "/missing").c_str(),
                            L"/Public/in/m.txt", nullptr, &st),
              14);
    // A local failure shows as result 14, with the Win32 error in the status.
    EXPECT_EQ(st, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RawJournal().empty()) << "nothing sent";
}

TEST_F(NRXUploadTest, InvalidArgumentsLeaveTheStatusAlone) {
    FileHandle f(OpenRead(LocalFile("a.txt", "a")));
    // Each call below has one bad argument: no handle, port 0, an empty NAS path, an empty local
    // path, no status pointer. All are refused with 8 before st is written, so one check of 77 at
    // the end covers them.
    int st = 77;
    EXPECT_EQ(NRXUploadFilewithHandle(ctx.get(), host, port, L"", nullptr, L"/Public/in/a", nullptr, nullptr,
                                      nullptr, &st),
              8);
    EXPECT_EQ(NRXUploadFilewithHandle(ctx.get(), host, 0, L"", f.h, L"/Public/in/a", nullptr, nullptr,
                                      nullptr, &st),
              8);
    EXPECT_EQ(NRXCreateFile(ctx.get(), host, port, L"", L"", nullptr, &st), 8);
    EXPECT_EQ(NRXUploadFile(ctx.get(), host, port, L"", L"", L"/Public/in/a", nullptr, &st), 8);
    EXPECT_EQ(NRXUploadFilewithHandle(ctx.get(), host, port, L"", f.h, L"/Public/in/a", nullptr, nullptr,
                                      nullptr, nullptr),
              8);
    EXPECT_EQ(st, 77);
    EXPECT_TRUE(RawJournal().empty());
    EXPECT_NE(DebugText().find(L"NRXCreateFile(127.0.0.1:" + std::to_wstring(port) +
                               L") : NRX_PARSE_XML_INVALID_PARAMETER"),
              std::wstring::npos);
}

// The result and the status answer different questions. A NAS that refuses the file in a readable
// reply still gives result 0, with the reason in the status, so a caller has to look at both.
TEST_F(NRXUploadTest, NasVerdictsAndHttpOutcomes) {
    FileHandle f(OpenRead(LocalFile("a.txt", "abc")));
    struct Case {
        const char* merge; // the reply's members changed
        int httpStatus;
        int result;
        int status;
    } cases[] = {
        {R"({"status": 1})", 0, 0, 0},
        {R"({"status": 4})", 0, 0, 5},
        {R"({"status": 9})", 0, 0, 112},
        {R"({"status": 7})", 0, 0, -1},
        {R"({"success": "no"})", 0, 14, 0},
        {nullptr, 407, 11, 0},
        {nullptr, 408, 15, 0},
        {nullptr, 503, 12, 0},
        {nullptr, 404, 14, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merge ? c.merge : std::to_string(c.httpStatus));
        NasFault fault = Fault(kSync, "upload");
        if (c.merge)
            fault.mergeJson = c.merge;
        // 0 leaves the HTTP status as it is, so the first cases change only the JSON of the reply.
        fault.status = c.httpStatus;
        ASSERT_GT(nas.AddFault(fault), 0);
        LARGE_INTEGER start{};
        // Each upload leaves the file pointer at the end of the file; without this step the next
        // case would send no content.
        ASSERT_TRUE(SetFilePointerEx(f.h, start, nullptr, FILE_BEGIN)) << "read from where the handle stands";
        EXPECT_EQ(Upload(f.h, L"/Public/in/a.txt"), c.result);
        EXPECT_EQ(status, c.status);
    }
    const std::wstring where = L"(127.0.0.1:" + std::to_wstring(port) + L")";
    EXPECT_NE(DebugText().find(L"NRXUploadFilewithHandle" + where +
                               L"(/Public/in/a.txt) NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ"),
              std::wstring::npos);
    // The log shows the value between the two maps: NAS status 4 becomes -3, which the caller
    // receives as 5.
    EXPECT_NE(DebugText().find(L"NRXUploadFilewithHandle" + where + L": get error status = -3"),
              std::wstring::npos);

    EXPECT_EQ(NRXUploadFilewithHandle(ctx.get(), host, nrxtest::ClosedPort(), L"", f.h, L"/Public/in/a.txt",
                                      nullptr, nullptr, nullptr, &status),
              2)
        << "refused";
}

TEST_F(NRXUploadTest, AStallPastThePeriodIsAConnectFailureWithoutRepeat) {
    NRXTransferSettings s;
    // One second against a reply held back for four. On the normal clock the elapsed time then
    // exceeds the limit, which the repeat rule takes for a connect failure, result 2.
    s.dwStallMs = 1000;
    NRXSetTransferSettings(s);
    FileHandle f(OpenRead(LocalFile("a.txt", "abc")));
    NasFault slow = Fault(kSync, "upload");
    slow.delayMs = 4000;
    ASSERT_GT(nas.AddFault(slow), 0);
    EXPECT_EQ(Upload(f.h, L"/Public/in/a.txt"), 2);
    EXPECT_EQ(RawJournal("upload").size(), 1u) << "no second attempt";
}

// On a clock that runs fifty times as fast the stall period ends long before the
// transfer's own time says so: the early time-out is repeated once, from the first byte.
TEST_F(NRXUploadTest, AnEarlyTimeOutIsRepeatedOnceWithTheSameBody) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(50));
    // The pattern repeats every 23 bytes, so a second attempt that started at a wrong offset would
    // send other bytes and change the hash.
    std::string content(200000, 'x');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 23);
    FileHandle f(OpenRead(LocalFile("a.txt", content)));
    NasFault slow = Fault(kSync, "upload");
    slow.delayMs = 5000;
    // The fault serves one request only; the repeated upload meets a normal NAS and succeeds.
    ASSERT_GT(nas.AddFault(slow), 0);
    ProgressLog log;
    EXPECT_EQ(Upload(f.h, L"/Public/in/a.txt", &log), 0);
    EXPECT_EQ(status, 0);
    const auto entries = RawJournal("upload");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["body_sha256"], entries[1]["body_sha256"]);
    // 249 + 10 + 200000 + 157 = 200416 bytes, the full body once more and not just a remainder.
    EXPECT_EQ(entries[1]["body_length"].asInt64(), 249 + 2 * 5 + 200000 + 157);
    EXPECT_EQ(NasBytes("/Public/in/a.txt"), content);
    EXPECT_EQ(log.Count(CALLBACK_STREAM_SWITCH, 1), 2u) << "the second attempt starts from the first byte";
}

TEST_F(NRXUploadTest, ProgressCallsAndTheirCounters) {
    const std::string content(300000, 'p');
    FileHandle f(OpenRead(LocalFile("a.txt", content)));
    ProgressLog log;
    EXPECT_EQ(Upload(f.h, L"/Public/in/a.txt", &log), 0);
    EXPECT_EQ(status, 0);
    // One call for the stream switch, at least two pieces and the end call: 300000 bytes do not
    // fit in one piece.
    ASSERT_GE(log.calls.size(), 4u);
    EXPECT_EQ(log.Count(CALLBACK_STREAM_SWITCH, 1), 1u);
    EXPECT_EQ(log.calls.front().reason, CALLBACK_STREAM_SWITCH);
    EXPECT_EQ(log.calls.front().transferred, 0);
    EXPECT_EQ(log.calls.front().streamSize, 300000);
    int64_t last = 0;
    // Leaves out the first and the last call, which are checked on their own.
    for (size_t i = 1; i + 1 < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].reason, CALLBACK_CHUNK_FINISHED);
        EXPECT_EQ(log.calls[i].stream, 1u);
        EXPECT_GT(log.calls[i].transferred, last) << "one call per piece read";
        // The file is the only stream, so the total and the stream's own count rise together.
        EXPECT_EQ(log.calls[i].transferred, log.calls[i].streamBytes);
        last = log.calls[i].transferred;
    }
    EXPECT_EQ(last, 300000);
    const ProgressCall& end = log.calls.back();
    // The end call carries stream number 0, which sets it apart from the piece calls with stream 1
    // and the same reason.
    EXPECT_EQ(end.stream, 0u);
    EXPECT_EQ(end.reason, CALLBACK_CHUNK_FINISHED);
    EXPECT_EQ(end.transferred, 300000);
    EXPECT_EQ(NasBytes("/Public/in/a.txt"), content);
}

TEST_F(NRXUploadTest, AFileThatShrinksStopsWithInvalidData) {
    const std::string path = LocalFile("a.txt", std::string(300000, 's'));
    FileHandle f(OpenRead(path));
    ProgressLog log;
    // The switch call comes before the first file byte is read but after the size of 300000 has
    // been announced. With 1000 bytes left, the body cannot be filled as promised and the transfer
    // must stop.
    log.sideEffect = [&](const ProgressCall& c, size_t) {
        if (c.reason == CALLBACK_STREAM_SWITCH) {
            // Inside a lambda ASSERT_EQ leaves only the lambda; the upload and the checks after it
            // still run.
            ASSERT_EQ(truncate(path.c_str(), 1000), 0);
        }
    };
    EXPECT_EQ(Upload(f.h, L"/Public/in/a.txt", &log), 14);
    EXPECT_EQ(status, ERROR_INVALID_DATA);
    EXPECT_EQ(log.Count(CALLBACK_CHUNK_FINISHED, 0), 0u) << "no end call after a short read";
    EXPECT_NE(DebugText().find(L"PROGRESS_STOP"), std::wstring::npos);
}

TEST_F(NRXUploadTest, CancelAtTheFirstCallSendsOnlyTheLeadingText) {
    FileHandle f(OpenRead(LocalFile("a.txt", std::string(100000, 'c'))));
    ProgressLog log;
    log.answer = [](const ProgressCall&, size_t) { return PROGRESS_CANCEL; };
    EXPECT_EQ(Upload(f.h, L"/Public/in/a.txt", &log), 14);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.calls.size(), 1u);
    // Waits for the entry, since the NAS may record a broken-off request only after the upload
    // call has returned.
    const auto entries = WaitJournal("upload", 1);
    ASSERT_EQ(entries.size(), 1u);
    // 259 bytes arrived while Content-Length promised the whole body, so the NAS marks the body as
    // incomplete.
    EXPECT_EQ(entries[0]["body_length"].asInt64(), 249 + 2 * 5) << "only the leading text went out";
    EXPECT_FALSE(entries[0]["body_complete"].asBool());
}

TEST_F(NRXUploadTest, CancelFlagSetBeforeSendingSendsNothing) {
    FileHandle f(OpenRead(LocalFile("a.txt", "abc")));
    int cancel = 1;
    // The flag is looked at before connecting, unlike the cancel by the routine, which comes when
    // the leading text is already on its way. Result 14 and status 0 are the same for both.
    EXPECT_EQ(Upload(f.h, L"/Public/in/a.txt", nullptr, &cancel), 14);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(RawJournal().empty());
}

} // namespace
