// Upload-and-move and upload.php against the emulator: the URL forms, the multi-file body
// byte for byte, the records' checks and results, the NAS's verdicts, the stop codes and
// the check-profile flag.
#include "TransferTestSupport.h"

#include "Text.h"

#include <unistd.h>

namespace {

using namespace xfertest;
using telvatest::NasFault;

constexpr int64_t kEpoch = 116444736000000000LL;
constexpr int64_t kTime = kEpoch + 1700000000LL * 10000000LL;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class NRXMoveTest : public TransferTest {
protected:
    int Move(HANDLE h, LPCWSTR dest, LPCWSTR rename = nullptr, ProgressLog* log = nullptr,
             int* pCheck = nullptr, int64_t size = -1) {
        status = -99;
        if (size < 0)
            size = SizeOf(h);
        LARGE_INTEGER start{};
        SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
        return NRXTelvaUploadandMovewithHandle(ctx.get(), host, port, L"", h, dest, L"/Public/root", rename,
                                               size, kTime, log, log ? &ProgressLog::Routine : nullptr,
                                               pCheck, nullptr, &status);
    }
    int Check(HANDLE h, LPCWSTR dest, int exist, int64_t expectedSize, int* pCheck = nullptr) {
        status = -99;
        LARGE_INTEGER start{};
        SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
        return NRXTelvaUploadandMovewithCheckProfile(
            ctx.get(), host, port, L"", h, dest, L"/Public/root", L"", SizeOf(h), kTime, exist,
            kTime + 10000000LL, expectedSize, nullptr, nullptr, pCheck, nullptr, &status);
    }
    static int64_t SizeOf(HANDLE h) {
        LARGE_INTEGER size{};
        GetFileSizeEx(h, &size);
        return size.QuadPart;
    }
    int status = -99;
};

TEST_F(NRXMoveTest, UrlFormsOfBothRequestsAndBothRoots) {
    FileHandle f(OpenRead(LocalFile("a.txt", "abc")));
    const std::string tail = "&dest_path=%2FPublic%2Fin&overwrite=1";
    const std::string base =
        "func=upload_and_move&sid=" + sid + "&settime=1&mtime=1700000000&filesize=3" + tail;
    const std::string root = "&upload_root_dir=%2FPublic%2Froot";
    const std::string check = root +
                              "&check_orvel_file_profile=1&check_orvel_file_exist=%d&check_orvel_file_type=0"
                              "&check_orvel_file_path=%2FPublic%2Fin%2Fa.txt";

    EXPECT_EQ(Move(f.h, L"/Public/in/a.txt", L""), 0) << "an empty rename is none";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Move(f.h, L"/Public/in/a.txt", L"new name.txt"), 0);
    EXPECT_EQ(NasBytes("/Public/in/new name.txt"), "abc");
    EXPECT_EQ(Check(f.h, L"/Public/in/b.txt", 0, 0), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Check(f.h, L"/Public/in/b.txt", 1, 3), 0) << "the size and time the caller expects";
    EXPECT_NE(status, 0) << "b.txt has another time";
    auto entries = RawJournal("upload_and_move");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]["raw_query"].asString(), base + root);
    EXPECT_EQ(entries[1]["raw_query"].asString(), base + "&rename_dest=new%20name.txt" + root);
    const std::string checkB = ReplaceAll(check, "a.txt", "b.txt");
    EXPECT_EQ(entries[2]["raw_query"].asString(), ReplaceAll(base + checkB, "%d", "0"));
    EXPECT_EQ(entries[3]["raw_query"].asString(),
              ReplaceAll(base + checkB, "%d", "1") +
                  "&check_orvel_file_size=3&check_orvel_file_time=1700000001");
    for (const auto& e : entries)
        EXPECT_EQ(e["outcome"].asString(), "served") << e["reason"].asString();

    // The web file manager knows no profile check: the check request sends none.
    ctx->bSyncCGI = 0;
    ASSERT_TRUE(nas.ClearJournal());
    EXPECT_EQ(Check(f.h, L"/Public/in/c.txt", 1, 3), 0);
    EXPECT_EQ(status, 0);
    entries = RawJournal("upload_and_move");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["path"].asString(), "/cgi-bin/filemanager/utilRequest.cgi");
    EXPECT_EQ(entries[0]["raw_query"].asString(), base + root);
    EXPECT_EQ(BodyOf(entries[0]).size(), 249 + 2 * 5 + 3 + 166u);
}

TEST_F(NRXMoveTest, VerdictsStopCodesAndTheProfileFlag) {
    FileHandle f(OpenRead(LocalFile("a.txt", "abc")));
    struct Case {
        const char* merge;
        int httpStatus;
        int result;
        int status;
        int checkFlag;
    } cases[] = {
        {R"({"status": 5, "home_folder_available": false})", 0, 0, NRX_HOME_FOLDER_NOT_AVAIL, 0},
        {R"({"status": 5})", 0, 0, NRX_FILE_NO_EXIST, 0},
        {R"({"status": 26})", 0, 0, NRX_FILE_NAME_TOO_LONG, 0},
        {nullptr, 408, 15, -1, 1},
        {nullptr, 407, 11, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merge ? c.merge : std::to_string(c.httpStatus));
        NasFault fault = Fault("", "upload_and_move");
        if (c.merge)
            fault.mergeJson = c.merge;
        fault.status = c.httpStatus;
        ASSERT_GT(nas.AddFault(fault), 0);
        int flag = -5;
        EXPECT_EQ(Move(f.h, L"/Public/in/a.txt", nullptr, nullptr, &flag), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(flag, c.checkFlag) << "set when the whole body had gone out and the request failed";
    }

    // A routine that answers 2 at the end call: the NAS answered, the upload counts as stopped.
    ProgressLog log;
    log.answer = [](const ProgressCall& call, size_t) {
        return call.stream == 0 ? PROGRESS_STOP : PROGRESS_CONTINUE;
    };
    EXPECT_EQ(Move(f.h, L"/Public/in/a.txt", nullptr, &log), 14);
    EXPECT_EQ(status, -31);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back().stream, 0u);
}

TEST_F(NRXMoveTest, EmptyFilesAndFilesThatShrink) {
    FileHandle empty(OpenRead(LocalFile("e.txt", "")));
    ProgressLog log;
    EXPECT_EQ(Move(empty.h, L"/Public/in/e.txt", nullptr, &log), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(log.calls.size(), 1u) << "only the end call";
    EXPECT_EQ(log.calls[0].stream, 0u);
    EXPECT_EQ(log.calls[0].streamSize, 0);

    const std::string path = LocalFile("s.txt", std::string(200000, 's'));
    FileHandle f(OpenRead(path));
    ProgressLog shrink;
    shrink.sideEffect = [&](const ProgressCall& c, size_t) {
        if (c.reason == CALLBACK_STREAM_SWITCH) {
            ASSERT_EQ(truncate(path.c_str(), 10), 0);
        }
    };
    EXPECT_EQ(Move(f.h, L"/Public/in/s.txt", nullptr, &shrink, nullptr, 200000), 14);
    EXPECT_EQ(status, -31);
}

class NRXMultiPartTest : public TransferTest {
protected:
    struct Item {
        std::string name, content;
        FileHandle handle;
        NRXMultiPartUploadItem record{};
    };
    void Add(const std::string& name, const std::string& content, int64_t time) {
        auto item = std::make_unique<Item>();
        item->name = name;
        item->content = content;
        item->record.nResult = -1;
        if (!content.empty()) {
            item->handle.h = OpenRead(LocalFile(name, content));
            item->record.hFile = item->handle.h;
        }
        nrxtest::SetText(item->record.szName, win32::Utf8ToWide(name));
        item->record.llSize = static_cast<int64_t>(content.size());
        item->record.ftLastWrite = time;
        items.push_back(std::move(item));
    }
    int Upload(LPCWSTR folder, ProgressLog* log = nullptr, int* pCheck = nullptr, int* pCancel = nullptr) {
        std::vector<NRXMultiPartUploadItem*> records;
        for (auto& item : items)
            records.push_back(&item->record);
        status = -99;
        return NRXTelvaUploadandMoveMultiPartwithHandle(
            ctx.get(), host, port, L"", records.data(), static_cast<unsigned>(records.size()), folder, log,
            log ? &ProgressLog::Routine : nullptr, pCheck, pCancel, &status);
    }
    std::vector<std::unique_ptr<Item>> items;
    int status = -99;
};

TEST_F(NRXMultiPartTest, TheBodyIsTheGoldenFileAndEveryFileArrives) {
    Add("one.txt", "111", kTime);
    Add("empty.txt", "", kTime + 10000000LL);
    Add("three b.txt", "3333333", kTime + 20000000LL);
    ProgressLog log;
    log.passName = true;
    EXPECT_EQ(Upload(L"/Public/in", &log), 0);
    EXPECT_EQ(status, 0);
    for (const auto& item : items) {
        EXPECT_EQ(item->record.nResult, 0) << item->name;
        EXPECT_EQ(NasBytes("/Public/in/" + item->name), item->content);
    }
    const auto entries = RawJournal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["path"].asString(), "/cgi-bin/telva/upload.php");
    EXPECT_EQ(entries[0]["raw_query"].asString(), "");
    const std::string golden = ReplaceAll(
        telvatest::ReadFileBytes(std::string(NRX_TEST_GOLDEN) + "/upload_multi.bin"), "@SID@", sid);
    EXPECT_EQ(BodyOf(entries[0]), golden);
    EXPECT_EQ(Header(entries[0], "Content-Length"), std::to_string(golden.size()));
    EXPECT_STREQ(items[0]->record.szTimePart,
                 "------------WebKitFormBoundary1cZawxJQvzb35ta6\r\nContent-Disposition: form-data; "
                 "name=\"mtime[]\"\r\n\r\n1700000000\r\n");

    // Each file: a start call naming it, the reads, an end call; the empty one start and end.
    std::vector<std::pair<std::wstring, DWORD>> seen;
    for (const auto& c : log.calls)
        if (c.reason == CALLBACK_STREAM_SWITCH || c.stream == 0)
            seen.emplace_back(c.name, c.reason == CALLBACK_STREAM_SWITCH ? 1u : 0u);
    const std::vector<std::pair<std::wstring, DWORD>> expected = {{L"one.txt", 1},     {L"one.txt", 0},
                                                                  {L"empty.txt", 1},   {L"empty.txt", 0},
                                                                  {L"three b.txt", 1}, {L"three b.txt", 0}};
    EXPECT_EQ(seen, expected);
}

TEST_F(NRXMultiPartTest, ARecordWithContentButNoHandleSendsNothing) {
    Add("one.txt", "111", kTime);
    Add("two.txt", "22", kTime);
    items[1]->record.hFile = nullptr;
    EXPECT_EQ(Upload(L"/Public/in"), ERROR_INVALID_PARAMETER);
    EXPECT_NE(items[0]->record.szPartHeader[0], 0) << "the first record's texts were made";
    EXPECT_TRUE(RawJournal().empty());
}

TEST_F(NRXMultiPartTest, RepliesAreMatchedToRecordsByName) {
    Add("one.txt", "111", kTime);
    Add("two.txt", "22", kTime);
    Add("three.txt", "3", kTime);
    NasFault fault = Fault("", "");
    fault.path = "/cgi-bin/telva/upload.php";
    fault.mergeJson = R"({"files": [{"name": "ONE.TXT", "status": "1", "size": 99},
                                    {"name": "Three.txt", "status": "4", "size": 1}]})";
    ASSERT_GT(nas.AddFault(fault), 0);
    EXPECT_EQ(Upload(L"/Public/in"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(items[0]->record.nResult, ERROR_INVALID_DATA) << "another size";
    EXPECT_EQ(items[1]->record.nResult, -1) << "not in the reply";
    EXPECT_EQ(items[2]->record.nResult, NRX_PERMISSION_DENY) << "found without regard to case";

    // A failed overall status leaves the records alone; the body went out, so the
    // destination may have refused it.
    for (auto& item : items)
        item->record.nResult = -1;
    fault.mergeJson = R"({"status": "4"})";
    ASSERT_GT(nas.AddFault(fault), 0);
    int flag = -5;
    EXPECT_EQ(Upload(L"/Public/in", nullptr, &flag), 0);
    EXPECT_EQ(status, NRX_PERMISSION_DENY);
    EXPECT_EQ(flag, 1);
    for (const auto& item : items)
        EXPECT_EQ(item->record.nResult, -1);
}

TEST_F(NRXMultiPartTest, TeamFolderAndStops) {
    LPCWSTR origins[] = {L"/home/.Telva/TeamA/"};
    LPCWSTR teams[] = {L"/Public/TeamA/"};
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, nullptr), 0);
    Add("one.txt", "111", kTime);
    EXPECT_EQ(Upload(L"/home/.Telva/TeamA/sub"), 0);
    EXPECT_EQ(NasBytes("/Public/TeamA/sub/one.txt"), "111");
    EXPECT_EQ(RawJournal()[0]["parts"][1]["value"].asString(), "/Public/TeamA/sub");

    // An answer after the last read of a file stops the upload at that file's end.
    ProgressLog log;
    log.answer = [](const ProgressCall& c, size_t) {
        return c.reason == CALLBACK_CHUNK_FINISHED && c.stream == 1 ? PROGRESS_STOP : PROGRESS_CONTINUE;
    };
    EXPECT_EQ(Upload(L"/Public/in", &log), 14);
    EXPECT_EQ(status, -31);
    EXPECT_EQ(log.Count(CALLBACK_CHUNK_FINISHED, 0), 0u) << "no end call after a stop";
}

} // namespace
