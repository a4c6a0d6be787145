// The chunked upload against the emulator: the start with its id buffer and verdicts, the
// chunk's body and flags, a broken upload resumed from the size the NAS holds, the size
// and delete requests. The 1 GiB boundary runs on sparse files when
// TELVA_LARGE_CHUNK_TESTS is set.
#include "TransferTestSupport.h"

#include "Text.h"

#include <cstdlib>
#include <unistd.h>

namespace {

using namespace xfertest;
using telvatest::NasFault;

constexpr int64_t kTime = 116444736000000000LL + 1700000000LL * 10000000LL;
constexpr int64_t kGiB = CHUNK_UPLOAD_MAX_BYTES;

class NRXChunkTest : public TransferTest {
protected:
    // A new upload id for the root "/Public/root"; empty on failure.
    std::wstring Start(LPCWSTR dest = L"/Public/in/a.bin") {
        WCHAR id[2048] = {};
        DWORD capacity = 2048;
        int st = -99, ret = -99;
        EXPECT_EQ(NRXGetUploadID(ctx.get(), host, port, L"", &capacity, id, L"/Public/root", dest, nullptr,
                                 &st, &ret),
                  0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ret, 0);
        return id;
    }
    int Chunk(HANDLE h, const std::wstring& id, LPCWSTR dest, int64_t offset, int64_t size,
              ProgressLog* log = nullptr, int* pCancel = nullptr) {
        status = resume = remove = check = -99;
        return NRXTelvaChunckUploadwithHandle(
            ctx.get(), host, port, L"", h, id.c_str(), L"/Public/root", dest, nullptr, offset, size, kTime,
            log, log ? &ProgressLog::Routine : nullptr, &check, pCancel, &resume, &remove, &status);
    }
    int status = -99, resume = -99, remove = -99, check = -99;
};

TEST_F(NRXChunkTest, StartIdBufferAndVerdicts) {
    struct Case {
        std::string merge;
        std::vector<std::string> removed;
        DWORD capacity;
        int result, status, ret;
        DWORD capacityAfter;
    } cases[] = {
        {R"({"upload_id": ")" + std::string(9, 'i') + R"("})", {}, 10, 0, 0, 0, 10},
        {R"({"upload_id": ")" + std::string(10, 'i') + R"("})", {}, 10, 0, 0, ERROR_INSUFFICIENT_BUFFER, 11},
        {R"({"upload_id": ""})", {}, 10, 0, 0, -1, 10},
        {R"({"status": 7})", {}, 10, 0, NRX_OPEN_FILE_FAILED, -1, 10},
        {R"({"status": 7, "home_folder_available": false})", {}, 10, 0, NRX_HOME_FOLDER_NOT_AVAIL, -1, 10},
        {R"({"status": -4})", {}, 10, 0, -11, -1, 10},
        {R"({"status": 46})", {}, 10, 0, -45, -1, 10},
        {"", {"status"}, 10, 14, -1, -1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merge);
        NasFault fault = Fault("", "start_chunked_upload");
        fault.mergeJson = c.merge;
        fault.removeMembers = c.removed;
        ASSERT_GT(nas.AddFault(fault), 0);
        WCHAR id[64] = {};
        DWORD capacity = c.capacity;
        int st = -99, ret = -99;
        EXPECT_EQ(NRXGetUploadID(ctx.get(), host, port, L"", &capacity, id, L"/Public/root",
                                 L"/Public/in/a.bin", nullptr, &st, &ret),
                  c.result);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(ret, c.ret);
        EXPECT_EQ(capacity, c.capacityAfter);
        if (c.ret == 0) {
            EXPECT_EQ(std::wstring(id), std::wstring(9, L'i'));
        }
    }
}

TEST_F(NRXChunkTest, StartCheckFormOnBothRoots) {
    WCHAR id[2048] = {};
    DWORD capacity = 2048;
    int st = -99, ret = -99;
    EXPECT_EQ(NRXGetUploadIDwithCheckProfile(ctx.get(), host, port, L"", &capacity, id, L"/Public/root",
                                             L"/Public/in/a b.bin", 0, kTime, 5, nullptr, &st, &ret),
              0);
    EXPECT_EQ(ret, 0);
    PutNasFile("/Public/in/a b.bin", "12345");
    EXPECT_EQ(NRXGetUploadIDwithCheckProfile(ctx.get(), host, port, L"", &capacity, id, L"/Public/root",
                                             L"/Public/in/a b.bin", 1, kTime, 5, nullptr, &st, &ret),
              0);
    EXPECT_EQ(ret, 1383) << "the file has another time";
    ctx->bSyncCGI = 0;
    EXPECT_EQ(NRXGetUploadIDwithCheckProfile(ctx.get(), host, port, L"", &capacity, id, L"/Public/root",
                                             L"/Public/in/a b.bin", 1, kTime, 5, nullptr, &st, &ret),
              0);
    EXPECT_EQ(ret, 0);
    const auto entries = RawJournal("start_chunked_upload");
    ASSERT_EQ(entries.size(), 3u);
    const std::string base = "func=start_chunked_upload&sid=" + sid + "&upload_root_dir=%2FPublic%2Froot";
    auto check = [](const char* exist) {
        return std::string("&check_orvel_file_profile=1&check_orvel_file_exist=") + exist +
               "&check_orvel_file_type=0&check_orvel_file_path=%2FPublic%2Fin%2Fa%20b.bin";
    };
    EXPECT_EQ(entries[0]["raw_query"].asString(), base + check("0"));
    EXPECT_EQ(entries[1]["raw_query"].asString(),
              base + check("1") + "&check_orvel_file_size=5&check_orvel_file_time=1700000000");
    EXPECT_EQ(entries[2]["raw_query"].asString(), base) << "the web file manager has no profile check";
}

TEST_F(NRXChunkTest, AWholeFileInOneChunk) {
    const std::string content(1000, 'q');
    FileHandle f(OpenRead(LocalFile("a.bin", content)));
    const std::wstring id = Start();
    ProgressLog log;
    EXPECT_EQ(Chunk(f.h, id, L"/Public/in/a.bin", 0, 1000, &log), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(resume, 0);
    EXPECT_EQ(remove, 0);
    EXPECT_EQ(NasBytes("/Public/in/a.bin"), content);
    const auto entries = RawJournal("chunked_upload");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Header(entries[0], "Content-Length"), "1424") << "a 5-byte name: L + 424";
    EXPECT_EQ(entries[0]["raw_query"].asString(),
              "func=chunked_upload&sid=" + sid + "&upload_id=" + win32::WideToUtf8(id) +
                  "&settime=1&mtime=1700000000&offset=0&filesize=1000&dest_path=%2FPublic%2Fin&overwrite=1"
                  "&upload_root_dir=%2FPublic%2Froot");
    EXPECT_EQ(log.calls.front().streamSize, 1000);
    EXPECT_EQ(log.calls.back().stream, 0u);

    int64_t size = -1;
    int st = -99;
    EXPECT_EQ(
        NRXTelvGetChunkFileSize(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", nullptr, &size, &st),
        0);
    EXPECT_EQ(st, NRX_FILE_NO_EXIST) << "the partial file went with the last chunk";
}

TEST_F(NRXChunkTest, FromAnOffsetTheFileIsReadThereWithOrWithoutARoutine) {
    std::string content(5000, 0);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    FileHandle f(OpenRead(LocalFile("a.bin", content)));
    const std::wstring id = Start();
    ProgressLog log;
    for (ProgressLog* routine : {&log, static_cast<ProgressLog*>(nullptr)}) {
        ASSERT_TRUE(nas.ClearJournal());
        EXPECT_EQ(Chunk(f.h, id, L"/Public/in/a.bin", 3000, 5000, routine), 0);
        EXPECT_EQ(status, NRX_STATUS_FAILED) << "the NAS holds no bytes yet";
        EXPECT_EQ(resume, 1);
        EXPECT_EQ(remove, 0);
        const auto entries = RawJournal("chunked_upload");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(Header(entries[0], "Content-Length"), std::to_string(2000 + 424));
        const std::string body = BodyOf(entries[0]);
        EXPECT_EQ(body.substr(249 + 10, 2000), content.substr(3000));
    }
    EXPECT_EQ(log.calls.front().total, 5000);
    EXPECT_EQ(log.calls.front().transferred, 0);
    EXPECT_EQ(log.calls[1].transferred, 5000) << "the offset counts as transferred";
}

TEST_F(NRXChunkTest, FlagsByTheNasVerdict) {
    FileHandle f(OpenRead(LocalFile("a.bin", "hello")));
    struct Case {
        int raw;
        int status, resume, remove;
    } cases[] = {{9, NRX_QUOTA_ERROR, 0, 0},   {0, NRX_STATUS_FAILED, 1, 0},
                 {5, NRX_FILE_NO_EXIST, 1, 0}, {7, NRX_OPEN_FILE_FAILED, 0, 1},
                 {12, NRX_ILLEGAL_NAME, 0, 1}, {26, NRX_FILE_NAME_TOO_LONG, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::wstring id = Start();
        NasFault fault = Fault("", "chunked_upload");
        fault.mergeJson = "{\"status\": " + std::to_string(c.raw) + "}";
        ASSERT_GT(nas.AddFault(fault), 0);
        EXPECT_EQ(Chunk(f.h, id, L"/Public/in/a.bin", 0, 5), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(resume, c.resume);
        EXPECT_EQ(remove, c.remove);
    }
    EXPECT_NE(DebugText().find(L"ERROR_UNKNOWN (-42)(/Public/in/a.bin)"), std::wstring::npos);

    const std::wstring id = Start();
    NasFault fault = Fault("", "chunked_upload");
    fault.mergeJson = R"({"status": 5, "home_folder_available": false})";
    ASSERT_GT(nas.AddFault(fault), 0);
    EXPECT_EQ(Chunk(f.h, id, L"/Public/in/a.bin", 0, 5), 0);
    EXPECT_EQ(resume, 0);
    EXPECT_EQ(remove, 0);

    NasFault noStatus = Fault("", "chunked_upload");
    noStatus.removeMembers = {"status"};
    ASSERT_GT(nas.AddFault(noStatus), 0);
    EXPECT_EQ(Chunk(f.h, Start(), L"/Public/in/a.bin", 0, 5), 0) << "parsed, without a status";
    EXPECT_EQ(status, -1);

    NasFault timeout = Fault("", "chunked_upload");
    timeout.status = 408;
    ASSERT_GT(nas.AddFault(timeout), 0);
    EXPECT_EQ(Chunk(f.h, Start(), L"/Public/in/a.bin", 0, 5), 15);
    EXPECT_EQ(check, 1);
}

TEST_F(NRXChunkTest, TheTeamFolderItselfAndAShortRead) {
    LPCWSTR origins[] = {L"/home/.Telva/TeamA/"};
    LPCWSTR teams[] = {L"/Public/TeamA/"};
    ASSERT_EQ(NRXUpdateTeamFolderInfo(ctx.get(), 1, origins, teams, nullptr), 0);
    FileHandle f(OpenRead(LocalFile("a.bin", "hello")));
    EXPECT_EQ(Chunk(f.h, Start(L"/home/.Telva/TeamA"), L"/home/.Telva/TeamA", 0, 5), 0);
    EXPECT_EQ(status, NRX_ILLEGAL_NAME) << "no name to store under";
    const auto entries = RawJournal("chunked_upload");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Query(entries[0], "dest_path"), "/Public/TeamA");
    EXPECT_EQ(entries[0]["parts"][0]["value"].asString(), "");
    EXPECT_EQ(entries[0]["parts"][1]["filename"].asString(), "");

    const std::string path = LocalFile("s.bin", std::string(300000, 's'));
    FileHandle s(OpenRead(path));
    ProgressLog log;
    log.sideEffect = [&](const ProgressCall& c, size_t) {
        if (c.reason == CALLBACK_STREAM_SWITCH) {
            ASSERT_EQ(truncate(path.c_str(), 10), 0);
        }
    };
    EXPECT_EQ(Chunk(s.h, Start(), L"/Public/in/s.bin", 0, 300000, &log), 14);
    EXPECT_EQ(status, -31);
    EXPECT_EQ(resume, 0);
    EXPECT_EQ(remove, 1) << "the file changed: start again";
}

TEST_F(NRXChunkTest, ABrokenUploadResumesFromTheNasSize) {
    std::string content(3 << 20, 0);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 % 251);
    FileHandle f(OpenRead(LocalFile("big.bin", content)));
    const std::wstring id = Start(L"/Public/in/big.bin");
    int cancel = 0;
    ProgressLog log;
    log.sideEffect = [&](const ProgressCall& c, size_t) {
        if (c.transferred >= (1 << 20))
            __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    };
    EXPECT_EQ(Chunk(f.h, id, L"/Public/in/big.bin", 0, static_cast<int64_t>(content.size()), &log, &cancel),
              14);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(resume, 1) << "part of the chunk went out";
    EXPECT_EQ(remove, 0);
    ASSERT_EQ(WaitJournal("chunked_upload", 1).size(), 1u);

    int64_t held = -1;
    int st = -99;
    EXPECT_EQ(
        NRXTelvGetChunkFileSize(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", nullptr, &held, &st),
        0);
    EXPECT_EQ(st, 0);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, static_cast<int64_t>(content.size()));
    EXPECT_EQ(Chunk(f.h, id, L"/Public/in/big.bin", held, static_cast<int64_t>(content.size())), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(NasBytes("/Public/in/big.bin"), content);
}

TEST_F(NRXChunkTest, SizeAndDelete) {
    const std::wstring id = Start();
    int64_t size = -1;
    int st = -99;
    NasFault noSize = Fault("", "get_chunked_upload_status");
    noSize.removeMembers = {"size"};
    ASSERT_GT(nas.AddFault(noSize), 0);
    EXPECT_EQ(
        NRXTelvGetChunkFileSize(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", nullptr, &size, &st),
        0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(NRXTelvaDeleteChunkFile(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(NRXTelvaDeleteChunkFile(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", &st), 0);
    EXPECT_EQ(st, 5) << "as the NAS sent it";
    EXPECT_EQ(
        NRXTelvGetChunkFileSize(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", nullptr, &size, &st),
        0);
    EXPECT_EQ(st, NRX_FILE_NO_EXIST);
    int cancel = 1;
    EXPECT_EQ(
        NRXTelvGetChunkFileSize(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", &cancel, &size, &st),
        14);
    EXPECT_EQ(NRXTelvaDeleteChunkFile(ctx.get(), host, port, L"", L"", L"/Public/root", &st), 8);

    const auto entries = RawJournal("delete_chunked_upload_file");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["raw_query"].asString(), "func=delete_chunked_upload_file&sid=" + sid +
                                                      "&upload_id=" + win32::WideToUtf8(id) +
                                                      "&upload_root_dir=%2FPublic%2Froot");
}

// ---- the 1 GiB boundary, on sparse files ----

class NRXLargeChunkTest : public NRXChunkTest {
protected:
    void SetUp() override {
        if (!getenv("TELVA_LARGE_CHUNK_TESTS"))
            GTEST_SKIP() << "set TELVA_LARGE_CHUNK_TESTS to send 1 GiB chunks";
        NRXChunkTest::SetUp();
    }
    std::string Sparse(const std::string& name, int64_t size) {
        const std::string path = LocalFile(name, "");
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        return path;
    }
};

TEST_F(NRXLargeChunkTest, OneByteMoreThanAChunkTakesTwo) {
    FileHandle f(OpenRead(Sparse("big.bin", kGiB + 1)));
    const std::wstring id = Start(L"/Public/in/big.bin");
    EXPECT_EQ(Chunk(f.h, id, L"/Public/in/big.bin", 0, kGiB + 1), 0);
    EXPECT_EQ(status, NRX_CHUNK_UPLOAD_CONTINUE);
    int64_t held = -1;
    int st = -99;
    EXPECT_EQ(
        NRXTelvGetChunkFileSize(ctx.get(), host, port, L"", id.c_str(), L"/Public/root", nullptr, &held, &st),
        0);
    EXPECT_EQ(held, kGiB);
    EXPECT_EQ(Chunk(f.h, id, L"/Public/in/big.bin", held, kGiB + 1), 0);
    EXPECT_EQ(status, 0);
    const auto entries = RawJournal("chunked_upload");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(HasQuery(entries[0], "multipart"));
    EXPECT_EQ(entries[0]["parts"][1]["length"].asInt64(), kGiB);
    EXPECT_FALSE(HasQuery(entries[1], "multipart"));
    EXPECT_EQ(entries[1]["parts"][1]["length"].asInt64(), 1);
    struct stat s {};
    ASSERT_EQ(stat((nas.SharesFolder() + "/Public/in/big.bin").c_str(), &s), 0);
    EXPECT_EQ(s.st_size, kGiB + 1);
}

TEST_F(NRXLargeChunkTest, ExactlyAChunkIsOneRequest) {
    FileHandle f(OpenRead(Sparse("one.bin", kGiB)));
    EXPECT_EQ(Chunk(f.h, Start(L"/Public/in/one.bin"), L"/Public/in/one.bin", 0, kGiB), 0);
    EXPECT_EQ(status, 0);
    const auto entries = RawJournal("chunked_upload");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(HasQuery(entries[0], "multipart"));
}

} // namespace
