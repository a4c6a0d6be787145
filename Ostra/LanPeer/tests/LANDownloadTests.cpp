// Downloads from the test peer through OstraOpenFile and the library's download export:
// whole and resumed files, a stalled peer, wrong lengths, refusals and what they repair,
// names without a path, and Close beside running requests.
#include "LanPeerTestSupport.h"

#include "Clock.h"
#include "Text.h"
#include "VConnection.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <thread>

namespace {

using namespace lanpeertest;

class LanDownload : public LanPeerTest {
protected:
    CVFile* PeerFile(CVConnection* c, const std::wstring& name) {
        CVFile* f = OpenOn(c, name);
        if (f)
            m_files.emplace_back(c, f);
        return f;
    }
    void TearDown() override {
        for (auto& [c, f] : m_files)
            c->CloseFile(f);
        m_files.clear();
        LanPeerTest::TearDown();
    }
    // Bytes in the temporary folder's files, all together.
    std::string Temporaries() const {
        std::string all;
        if (DIR* dir = ::opendir(Posix("tmp").c_str())) {
            while (dirent* e = ::readdir(dir))
                if (e->d_name[0] != '.')
                    all += Bytes("tmp/" + std::string(e->d_name));
            ::closedir(dir);
        }
        return all;
    }
    int Busy(CVConnection* c) {
        int count = -1;
        OstraGetServerBusyCount(c, &count);
        return count;
    }
    std::vector<std::pair<CVConnection*, CVFile*>> m_files;
};

TEST_F(LanDownload, AFileArrivesByteForByte) {
    const std::string bytes = Pattern(300000, 3);
    peer.PutFile("/sf1/dir/big.bin", bytes);
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    CVFile* f = PeerFile(c, L"\\sf1\\dir\\big.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::wstring(f->GetPathName(FALSE)), L"/sf1/dir/big.bin");
    ProgressLog progress;
    ASSERT_EQ(Download(c, f, "sync/big.bin", 300000, &progress), 0);
    EXPECT_TRUE(Bytes("sync/big.bin") == bytes);
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_EQ(nas.copyMoveTo, 0) << "the bytes came from the peer";
    ASSERT_GE(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls.front().reason, 1u);
    EXPECT_EQ(progress.calls.front().done, 0);
    EXPECT_EQ(progress.calls.back().done, 300000);
    for (const auto& call : progress.calls)
        EXPECT_EQ(call.total, 300000);

    const auto asked = peer.Requests("download_file");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].FormNames(),
              (std::vector<std::string>{"file_path", "nas_uid", "share_folder_uid", "sid", "share_folder_sid",
                                        "file_time", "file_size", "offset", "nas_cuid"}));
    EXPECT_EQ(asked[0].Form("file_path"), "/dir/big.bin");
    EXPECT_EQ(asked[0].Form("share_folder_uid"), "sf1");
    EXPECT_EQ(asked[0].Form("offset"), "0");
    EXPECT_EQ(Busy(c), 0);

    // A name that includes the root (flag 2) is taken below it; another root is refused.
    CVFile* g = nullptr;
    int code = 0;
    g = OpenOn(c, win32::Utf8ToWide(peer.Url()) + L"/sf1/dir/f.bin", 0x2, &code);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::wstring(g->GetPathName(FALSE)), L"/sf1/dir/f.bin");
    EXPECT_EQ(OstraCloseFile(g), 0);
    EXPECT_EQ(OpenOn(c, L"ws://elsewhere:1/sf1/dir/f.bin", 0x2, &code), nullptr);
    EXPECT_EQ(code, -1);
}

// A peer that does not hold a folder's key finds the challenge from its digest and answers
// with the client's own cipher block under an IV of its making, which decrypts to the
// answer waited for: that proves nothing of the key, and nothing it holds is asked for.
TEST_F(LanDownload, APeerWithoutTheFoldersKeyIsRefusedAndServesNothing) {
    auto options = PeerOptions();
    options.keys = {{"sf1", kKey1}};
    ASSERT_TRUE(StartPeer(options));
    peer.SetKeyless(true);
    peer.PutFile("/sf2/dir/f.bin", "forged!!!!");

    OpenArgs args;
    args.url = win32::Utf8ToWide(peer.Url());
    args.uid = "sf2";
    args.key = kKey2;
    CVConnection* c = nullptr;
    EXPECT_NE(Open(args, &c), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(peer.Requests("auth_1").size(), 1u);
    EXPECT_TRUE(peer.Requests("auth_2").empty()) << "no second phase follows a forged first";

    // A further folder on a session the peer rightly holds.
    CVConnection* d = Connect();
    ASSERT_NE(d, nullptr);
    EXPECT_NE(OstraGetAuthentication(d, "sf2", kKey2, 256, L"\\dir\\f.bin", FILETIME{}, 10, nullptr), 0);
    EXPECT_EQ(AuthNum(d), 1) << "only the folder whose key the peer holds";
    EXPECT_EQ(peer.Requests("sharefolder_auth_1").size(), 1u);
    EXPECT_TRUE(peer.Requests("sharefolder_auth_2").empty());
    EXPECT_EQ(Present(d, "sf2", kKey2, L"\\dir\\f.bin", 10), ERROR_MUTUAL_AUTH_FAILED);
    EXPECT_TRUE(peer.Requests("download_file").empty());
    EXPECT_FALSE(Exists("sync/f.bin"));
}

// What the messages cannot tell apart: the client's block of an earlier first phase (one it
// was refused with, say) decrypts, under that phase's IV, to a challenge the digest gave
// away. A peer without the key answers a later first phase with that block under an IV of
// its making, and the answer reads as the challenge followed by one of its own; nothing in
// the second phase proves the key either. Such a peer passes and its bytes are written:
// downloads from LAN peers stay off unless the user turns the LAN sync on.
TEST_F(LanDownload, APeerWithoutTheKeyStillPassesWithTheBlockOfAnEarlierExchange) {
    auto options = PeerOptions();
    options.keys = {};
    ASSERT_TRUE(StartPeer(options));
    peer.SetKeyless(true, true);
    peer.PutFile("/sf1/dir/f.bin", "forged!!!!");

    OpenArgs args;
    args.url = win32::Utf8ToWide(peer.Url());
    args.uid = "sf1";
    args.key = kKey1;
    CVConnection* first = nullptr;
    EXPECT_NE(Open(args, &first), 0) << "its own block reflected is refused";
    EXPECT_EQ(first, nullptr);
    EXPECT_TRUE(peer.Requests("auth_2").empty());

    CVConnection* c = nullptr;
    ASSERT_EQ(Open(args, &c), 0) << "the block of the earlier phase passes";
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(peer.Requests("auth_2").size(), 1u);
    CVFile* f = PeerFile(c, L"\\sf1\\dir\\f.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Download(c, f, "sync/f.bin", 10, nullptr), 0);
    EXPECT_EQ(Bytes("sync/f.bin"), "forged!!!!");
}

TEST_F(LanDownload, AResumeAsksFromTheOffsetAndReportsProgressFromThere) {
    const std::string bytes = Pattern(10);
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    CVFile* f = PeerFile(c, L"/sf1/dir/f.bin");
    ASSERT_NE(f, nullptr);
    Write("tmp/part", bytes.substr(0, 4));
    WCHAR name[MAX_PATH] = L"part";
    ProgressLog progress;
    ASSERT_EQ(Download(c, f, "sync/f.bin", 10, &progress, 4, name), 0);
    EXPECT_TRUE(Bytes("sync/f.bin") == bytes);
    const auto asked = peer.Requests("download_file");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Form("offset"), "4") << "6 bytes asked";
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.front().done, 4) << "progress starts where the file stood";
    EXPECT_EQ(progress.calls.front().reason, 1u);
    EXPECT_EQ(progress.calls.back().done, 10);
}

TEST_F(LanDownload, AStalledPeerEndsTheDownloadAfterItsIdlePassesWithTheBytesKept) {
    win32test::SetClockMode(win32test::ClockMode::Scaled(50));
    const std::string bytes = Pattern(10);
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    CVFile* f = PeerFile(c, L"/sf1/dir/f.bin");
    ASSERT_NE(f, nullptr);
    peer.SetStallAfter(3);
    Write("tmp/part", bytes.substr(0, 4));
    WCHAR name[MAX_PATH] = L"part";
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(Download(c, f, "sync/f.bin", 10, nullptr, 4, name), ERROR_RETRY);
    const ULONGLONG waited = GetTickCount64() - before;
    EXPECT_GE(waited, 20000u) << "21 service passes of a second on the clock";
    EXPECT_LT(waited, 40000u);
    EXPECT_TRUE(Bytes("tmp/part") == bytes.substr(0, 7)) << "what came stays for the next attempt";
    EXPECT_FALSE(Exists("sync/f.bin"));
    EXPECT_TRUE(Logged(L"): timeout(2)(0)("));
}

TEST_F(LanDownload, AWrongLengthIsRefusedBeforeAnyByte) {
    struct Case {
        const char* what;
        int delta;
        bool noLength;
    } const cases[] = {{"one byte more", 1, false}, {"one byte less", -1, false}, {"no length", 0, true}};
    for (const Case& k : cases) {
        peer.SetLengthDelta(k.delta);
        peer.SetNoLength(k.noLength);
        CVConnection* c = Connect();
        ASSERT_NE(c, nullptr);
        CVFile* f = PeerFile(c, L"/sf1/dir/f.bin");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Download(c, f, "sync/f.bin", 10), ERROR_INVALID_DATA) << k.what;
        EXPECT_FALSE(Exists("sync/f.bin")) << k.what;
        EXPECT_TRUE(Temporaries().empty()) << k.what;
    }
}

TEST_F(LanDownload, ARefusalIsExplainedByThePermissionCheck) {
    peer.SetEmptyDownload(true);
    struct Case {
        int permission;
        int expected;
        int busy;
        bool sessionKept;
        int folders;
    } const cases[] = {
        {4, ERROR_PIPE_BUSY, 1, true, 1},
        {5, ERROR_MUTUAL_AUTH_FAILED, 0, false, ERROR_MUTUAL_AUTH_FAILED},
        {6, ERROR_MUTUAL_AUTH_FAILED, 0, false, ERROR_MUTUAL_AUTH_FAILED},
        {7, ERROR_INVALID_DATA, 0, true, ERROR_MUTUAL_AUTH_FAILED},
        {1, -1, 0, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.permission);
        CVConnection* c = Connect();
        ASSERT_NE(c, nullptr);
        CVFile* f = PeerFile(c, L"/sf1/dir/f.bin");
        ASSERT_NE(f, nullptr);
        peer.ClearRequests();
        peer.ScriptStatuses("check_permission", {k.permission});
        EXPECT_EQ(Download(c, f, "sync/f.bin", 10), k.expected);
        EXPECT_EQ(peer.Requests("check_permission").size(), 1u) << "the peer was asked why";
        EXPECT_EQ(Busy(c), k.busy);
        EXPECT_EQ(SessionId(c).empty(), !k.sessionKept);
        EXPECT_EQ(AuthNum(c), k.folders);
        EXPECT_FALSE(Exists("sync/f.bin"));
    }
}

TEST_F(LanDownload, ANameWithoutAPathInsideTheFolderSendsNothing) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    peer.ClearRequests();
    CVFile* folderOnly = PeerFile(c, L"/sf1");
    ASSERT_NE(folderOnly, nullptr);
    EXPECT_EQ(Download(c, folderOnly, "sync/f.bin", 10), -1);
    CVFile* unknown = PeerFile(c, L"/sfX/dir/f.bin");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(Download(c, unknown, "sync/f.bin", 10), ERROR_MUTUAL_AUTH_FAILED)
        << "no such folder authorised";
    EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(LanDownload, CloseDuringAStalledDownloadReturnsInTimeAndTheDownloadFails) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    CVFile* f = OpenOn(c, L"/sf1/dir/f.bin");
    ASSERT_NE(f, nullptr);
    peer.SetStallAfter(3);
    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    std::thread download([&] {
        result = Download(c, f, "sync/f.bin", 10);
        done = true;
    });
    for (int i = 0; i < 500 && peer.Requests("download_file").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(peer.Requests("download_file").size(), 1u);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c->Close(0), 0);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(5)) << "a stalled peer does not hold the close";
    download.join();
    EXPECT_TRUE(done);
    EXPECT_NE(result.load(), 0);
    EXPECT_FALSE(Exists("sync/f.bin"));
    EXPECT_EQ(c->CloseFile(f), 0);
}

TEST_F(LanDownload, ChecksDownloadsAndCloseOnThreeThreads) {
    CVConnection* c = Connect();
    ASSERT_NE(c, nullptr);
    CVFile* f = OpenOn(c, L"/sf1/dir/f.bin");
    ASSERT_NE(f, nullptr);
    std::atomic<int> checks{0}, downloads{0};
    std::atomic<bool> stop{false};
    std::thread checker([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            const int code = Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10);
            if (code == ERROR_CANCELLED)
                break;
            EXPECT_TRUE(code == 0 || code == ERROR_CONNECTION_UNAVAIL || code == -1) << code;
            ++checks;
        }
    });
    std::thread downloader([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            const int code = Download(c, f, "sync/f.bin", 10);
            if (code == ERROR_CANCELLED)
                break;
            ++downloads;
        }
    });
    for (int i = 0; i < 1000 && (checks < 5 || downloads < 5); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(checks.load(), 5);
    EXPECT_GE(downloads.load(), 5);
    EXPECT_EQ(c->Close(0), 0);
    stop = true;
    checker.join();
    downloader.join();
    EXPECT_EQ(Present(c, "sf1", kKey1, L"\\dir\\f.bin", 10), ERROR_CANCELLED);
    EXPECT_EQ(c->CloseFile(f), 0);
}

} // namespace
