// Transfers between local files and WebDAV files through the library's copy exports,
// against Apache: whole files and chunks up and down, byte for byte, with their progress;
// failed block writes and their retries, cancellation, and downloads that must not pass
// for complete (a stub server plays what Apache never answers).
#include "DavTest.h"
#include "StubDavServer.h"

namespace {

using davtest::DavTest;
using davtest::Pattern;
using davtest::ProgressLog;

class WinHttpTransferTest : public DavTest {
protected:
    void SetUp() override {
        DavTest::SetUp();
        c = Connect();
        ASSERT_NE(c, nullptr);
        dav.ClearRequests();
        win32test::WinHttpClearWriteLog();
    }
    CVFile* Remote(const std::wstring& path, DWORD disposition = OPEN_ALWAYS) {
        return OpenOn(c, path, GENERIC_READ | GENERIC_WRITE, disposition);
    }
    CVWinHttpConnection* c = nullptr;
};

TEST_F(WinHttpTransferTest, WholeFilesRoundTripByteForByte) {
    struct Case {
        const char* name;
        size_t size;
    } const cases[] = {{"a b%.txt", 70000},
                       {"Gr\xC3\xBC\xC3\x9F"
                        "e.txt",
                        1234},
                       {"zero.bin", 0},
                       {"big.bin", 3 * 1024 * 1024 + 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string bytes = Pattern(k.size, static_cast<unsigned>(k.size));
        const std::wstring name = win32::Utf8ToWide(k.name);
        CVFile* source = LocalSource("up-" + std::string(k.name), bytes);
        CVFile* remote = Remote(L"/in/" + name);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(remote, nullptr);
        // A whole upload goes as one chunk.
        EXPECT_EQ(OstraCopyFileToChunk(source, remote, nullptr, nullptr, nullptr, 0, 0,
                                       std::max<LONGLONG>(1, static_cast<LONGLONG>(k.size)), 0),
                  0);
        EXPECT_TRUE(DavBytes("in/" + std::string(k.name)) == bytes);

        CVFile* target = LocalTarget("down-" + std::string(k.name));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(OstraCopyFile(remote, target, nullptr, nullptr, nullptr, 0, nullptr), 0);
        EXPECT_EQ(OstraCloseFile(target), 0);
        EXPECT_TRUE(LocalBytes("down-" + std::string(k.name)) == bytes);
        EXPECT_EQ(OstraCopyFile(source, remote, nullptr, nullptr, nullptr, 0, nullptr), ERROR_NOT_SUPPORTED)
            << "a WebDAV destination cannot take a whole-file copy";
        EXPECT_EQ(OstraCloseFile(source), 0);
        EXPECT_EQ(OstraCloseFile(remote), 0);
    }
}

TEST_F(WinHttpTransferTest, AnUploadInOneChunkWritesBlocksOf64KiBWithProgress) {
    const std::string bytes = Pattern(100000);
    CVFile* source = LocalSource("one.bin", bytes);
    CVFile* remote = Remote(L"/one.bin");
    ASSERT_NE(remote, nullptr);
    win32test::WinHttpClearWriteLog();
    ProgressLog progress;
    ASSERT_EQ(OstraCopyFileToChunk(source, remote, ProgressLog::Routine, &progress, nullptr, 0, 0, 100000, 0),
              0);
    EXPECT_EQ(win32test::WinHttpWriteLog(), (std::vector<long>{65536, 34464}));
    ASSERT_EQ(progress.calls.size(), 3u);
    EXPECT_EQ(progress.calls[0].reason, 1u);
    EXPECT_EQ(progress.calls[0].done, 0);
    EXPECT_EQ(progress.calls[1].done, 65536);
    EXPECT_EQ(progress.calls[2].done, 100000);
    for (const auto& call : progress.calls)
        EXPECT_EQ(call.total, 100000);
    EXPECT_TRUE(DavBytes("one.bin") == bytes);
    EXPECT_EQ(OstraCloseFile(source), 0);
    EXPECT_EQ(OstraCloseFile(remote), 0);
}

TEST_F(WinHttpTransferTest, ChunksGoUpAsResourcesOfTheirOwnAndComeBackAppended) {
    const LONGLONG total = 10000000, chunk = 4194304;
    const std::string bytes = Pattern(static_cast<size_t>(total));
    CVFile* source = LocalSource("big.bin", bytes);
    ASSERT_NE(source, nullptr);
    for (DWORD index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        dav.ClearRequests();
        CVFile* part = Remote(L"/parts/big." + std::to_wstring(index));
        ASSERT_NE(part, nullptr);
        ProgressLog progress;
        ASSERT_EQ(
            OstraCopyFileToChunk(source, part, ProgressLog::Routine, &progress, nullptr, 0, 0, chunk, index),
            0);
        const LONGLONG offset = index * chunk;
        const LONGLONG length = std::min(chunk, total - offset);
        const auto puts = dav.Requests("PUT");
        ASSERT_FALSE(puts.empty());
        EXPECT_EQ(puts.back().Header("Content-Length"), std::to_string(length));
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(progress.calls.front().done, offset) << "progress against the whole file";
        EXPECT_EQ(progress.calls.front().total, total);
        EXPECT_EQ(progress.calls.back().done, offset + length);
        EXPECT_TRUE(DavBytes("parts/big." + std::to_string(index)) == bytes.substr(offset, length));
        EXPECT_EQ(OstraCloseFile(part), 0);
    }
    EXPECT_EQ(OstraCloseFile(source), 0);

    CVFile* target = LocalTarget("joined.bin");
    ASSERT_NE(target, nullptr);
    for (DWORD index = 0; index < 3; ++index) {
        CVFile* part = Remote(L"/parts/big." + std::to_wstring(index), OPEN_EXISTING);
        ASSERT_NE(part, nullptr);
        ProgressLog progress;
        ASSERT_EQ(OstraCopyFileFromChunk(part, target, ProgressLog::Routine, &progress, nullptr, 0, 0, total,
                                         chunk, index),
                  0);
        EXPECT_EQ(progress.calls.front().reason, 1u);
        EXPECT_EQ(progress.calls.front().done, index * chunk);
        EXPECT_EQ(progress.calls.back().done, std::min(total, (index + 1) * chunk));
        EXPECT_EQ(OstraCloseFile(part), 0);
    }
    EXPECT_EQ(OstraCloseFile(target), 0);
    EXPECT_TRUE(LocalBytes("joined.bin") == bytes);
}

TEST_F(WinHttpTransferTest, AChunkAtOrPastTheSourcesEndIsRefusedBeforeAnyRequest) {
    CVFile* source = LocalSource("ten.bin", "0123456789");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(dav.Put("parts/ten.1", "kept"));
    CVFile* part = Remote(L"/parts/ten.1", OPEN_EXISTING);
    ASSERT_NE(part, nullptr);
    dav.ClearRequests();
    const struct {
        LONGLONG chunk;
        DWORD index;
    } cases[] = {{10, 1}, {4, 3}, {4, 7}, {0x4000000000000000LL, 2}, {0x7FFFFFFFFFFFFFFFLL, 0xFFFFFFFFu}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.chunk) + " x " + std::to_string(k.index));
        EXPECT_EQ(OstraCopyFileToChunk(source, part, nullptr, nullptr, nullptr, 0, 0, k.chunk, k.index),
                  ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(Sent("PUT"), 0u);
    EXPECT_EQ(DavBytes("parts/ten.1"), "kept") << "no empty part replaced it";
    ASSERT_EQ(OstraCopyFileToChunk(source, part, nullptr, nullptr, nullptr, 0, 0, 4, 2), 0);
    EXPECT_EQ(DavBytes("parts/ten.1"), "89") << "the last chunk is what is left";
    EXPECT_EQ(OstraCloseFile(part), 0);
    EXPECT_EQ(OstraCloseFile(source), 0);
}

TEST_F(WinHttpTransferTest, AFailedBlockWriteIsRetriedSmallerThenGivesUp) {
    const std::string bytes = Pattern(100000);
    CVFile* source = LocalSource("retry.bin", bytes);
    CVFile* remote = Remote(L"/retry.bin");
    ASSERT_NE(remote, nullptr);

    win32test::WinHttpClearWriteLog();
    win32test::WinHttpFailWrites(1, 1);
    ASSERT_EQ(OstraCopyFileToChunk(source, remote, nullptr, nullptr, nullptr, 0, 0, 100000, 0), 0);
    const auto writes = win32test::WinHttpWriteLog();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], -65536);
    EXPECT_EQ(writes[1], 16384) << "a quarter of the block after the first failure";
    EXPECT_EQ(writes[2], 49152) << "then the rest of it at once";
    EXPECT_TRUE(
        Logged(L"CVWinHttpConnection: WriteDataWithBufferSizeToChunk WinHttpWriteData() - 0 retries"));
    EXPECT_TRUE(DavBytes("retry.bin") == bytes);

    win32test::WinHttpClearWriteLog();
    win32test::WinHttpFailWrites(1, 3);
    ProgressLog progress;
    EXPECT_EQ(OstraCopyFileToChunk(source, remote, ProgressLog::Routine, &progress, nullptr, 0, 0, 100000, 0),
              ERROR_WINHTTP_CONNECTION_ERROR);
    EXPECT_EQ(win32test::WinHttpWriteLog(), (std::vector<long>{-65536, -16384, -8192}));
    EXPECT_TRUE(Logged(L"WinHttpWriteData() - 2 retries"));
    ASSERT_EQ(progress.calls.size(), 1u) << "only the first call";

    // The plain upload logs under its own name.
    win32test::ClearDebugOutput();
    win32test::WinHttpFailWrites(1, 1);
    auto* file = dynamic_cast<CVWinHttpFile*>(remote);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->CopyFromFile(source, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(Logged(L"CVWinHttpConnection: WriteDataWithBufferSize WinHttpWriteData() - 0 retries"));
    EXPECT_TRUE(DavBytes("retry.bin") == bytes);
    EXPECT_EQ(OstraCloseFile(source), 0);
    EXPECT_EQ(OstraCloseFile(remote), 0);
}

TEST_F(WinHttpTransferTest, CancelStopsAnUploadAndADownload) {
    const std::string bytes = Pattern(3 * 1024 * 1024);
    CVFile* source = LocalSource("c.bin", bytes);
    CVFile* remote = Remote(L"/c.bin");
    ASSERT_NE(remote, nullptr);
    LONG cancel = 0;
    ProgressLog progress;
    progress.cancel = &cancel;
    progress.cancelAt = 65536 * 3;
    EXPECT_EQ(OstraCopyFileToChunk(source, remote, ProgressLog::Routine, &progress, &cancel, 0, 0,
                                   static_cast<LONGLONG>(bytes.size()), 0),
              ERROR_REQUEST_ABORTED);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_LT(progress.calls.back().done, static_cast<LONGLONG>(bytes.size())) << "no last callback";

    cancel = 0;
    ASSERT_EQ(OstraCopyFileToChunk(source, remote, nullptr, nullptr, nullptr, 0, 0,
                                   static_cast<LONGLONG>(bytes.size()), 0),
              0);
    CVFile* target = LocalTarget("c-down.bin");
    ProgressLog down;
    down.cancel = &cancel;
    down.cancelAt = 1;
    EXPECT_EQ(OstraCopyFile(remote, target, ProgressLog::Routine, &down, &cancel, 0, nullptr),
              ERROR_REQUEST_ABORTED);
    EXPECT_EQ(OstraCloseFile(target), 0);
    EXPECT_LT(LocalBytes("c-down.bin").size(), bytes.size());
    EXPECT_EQ(OstraCloseFile(source), 0);
    EXPECT_EQ(OstraCloseFile(remote), 0);
}

TEST_F(WinHttpTransferTest, DownloadsOfACollectionOrAMissingFile) {
    ASSERT_TRUE(dav.Put("folder/"));
    CVFile* target = LocalTarget("t.bin");
    CVFile* remote = Remote(L"/gone.txt");
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(dav.Put("gone.txt", "x"));
    ASSERT_EQ(c->DeleteResource(L"/gone.txt"), 0);
    EXPECT_EQ(OstraCopyFile(remote, target, nullptr, nullptr, nullptr, 0, nullptr), -1) << "404";
    dav.ClearRequests();
    EXPECT_EQ(c->GetFile(L"/folder/", target, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Sent("GET"), 0u) << "a collection is never fetched";
    CVFile* folder = OpenOn(c, L"/folder", FILE_LIST_DIRECTORY, OPEN_EXISTING);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->CopyTo(target, nullptr, nullptr, nullptr, 0, nullptr), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(folder->CopyFromEx(target, nullptr, nullptr, nullptr, 0, 10, 0), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(remote->CopyFrom(target, nullptr, nullptr, nullptr, 0), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(OstraCloseFile(folder), 0);
    EXPECT_EQ(OstraCloseFile(remote), 0);
    EXPECT_EQ(OstraCloseFile(target), 0);
}

// Answers Apache never gives: a part of the file (206), or a body shorter or longer than
// the size the listing named (nothing past that size is written).
TEST_F(WinHttpTransferTest, OnlyTheWholeFileCountsAsDownloaded) {
    using davtest::StubDavServer;
    StubDavServer stub;
    ASSERT_NE(stub.Port(), 0);
    auto multistatus = [](const std::string& href, bool collection, int length) {
        return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
               "</D:href><D:propstat><D:prop><D:resourcetype>" + (collection ? "<D:collection/>" : "") +
               "</D:resourcetype><D:getcontentlength>" + std::to_string(length) +
               "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
               "</D:multistatus>";
    };
    stub.Answer("PROPFIND", StubDavServer::Reply(207, multistatus("/s/", true, 0)));
    CVConnection* connection = nullptr;
    ASSERT_EQ(OpenDav(L"http://127.0.0.1:" + std::to_wstring(stub.Port()) + L"/s/", &connection), 0);
    m_open.push_back(connection);
    auto* s = dynamic_cast<CVWinHttpConnection*>(connection);
    ASSERT_NE(s, nullptr);
    stub.Answer("PROPFIND", StubDavServer::Reply(207, multistatus("/s/f.bin", false, 100)));
    struct Case {
        const char* what;
        std::string reply;
    } const cases[] = {
        {"a part (206)", StubDavServer::Reply(206, std::string(100, 'p'))},
        {"a short body", StubDavServer::Reply(200, std::string(50, 's'))},
        {"a longer body", StubDavServer::Reply(200, std::string(1 << 20, 'l'))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        stub.Answer("GET", k.reply);
        CVFile* target = LocalTarget("stub.bin");
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(s->GetFile(L"/f.bin", target, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(OstraCloseFile(target), 0);
        EXPECT_LE(LocalBytes("stub.bin").size(), 100u);
    }
    stub.Answer("GET", StubDavServer::Reply(200, std::string(100, 'w')));
    CVFile* target = LocalTarget("stub.bin");
    EXPECT_EQ(s->GetFile(L"/f.bin", target, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(OstraCloseFile(target), 0);
    EXPECT_EQ(LocalBytes("stub.bin"), std::string(100, 'w'));

    stub.Answer("PROPFIND", StubDavServer::Reply(200, multistatus("/s/f.bin", false, 100)));
    std::unique_ptr<DavResourceList> list;
    EXPECT_EQ(s->PropFind(L"/f.bin", 0, list, 0x100), -1) << "a PROPFIND answered 200";
    stub.Answer("PROPFIND", StubDavServer::Reply(207, "<html/>"));
    EXPECT_EQ(s->PropFind(L"/f.bin", 0, list, 0x100), -1) << "no multistatus";
    stub.Answer("PROPPATCH", StubDavServer::Reply(207, ""));
    EXPECT_EQ(s->SetResourceAttributes(L"/f.bin", 1), -1) << "a 207 without body";
}

} // namespace
