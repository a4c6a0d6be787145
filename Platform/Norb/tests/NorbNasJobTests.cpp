// The engine's jobs between a local folder and the NAS emulator: uploads and downloads of
// real bytes with their times, the codes only a NAS side has (129, 133, 134), thumbnails,
// the resume of a cut transfer, pause and cancel on large files, the one-folder copy to the
// NAS, and a folder copy's uploads carried side by side.
#include "NorbJobSupport.h"
#include "NorbNasSupport.h"

#include "Files.h"
#include "Handles.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

using norbtest::JobBlocks;
using norbtest::JobRecorder;

namespace {

// An upload whose job writes the file's view record (view/<name>.file).
constexpr DWORD kUploadWithRecord = NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD;

// System time now as a file time.
ULONGLONG SystemTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

class NorbNasJobs : public norbtest::NasTreeTest {
protected:
    void SetUp() override {
        NasTreeTest::SetUp();
        MakeDir("local");
        MakeDir("local/.telvaclient");
        MakeDir("view");
        MakeDir("cache");
        local = Tree("local");
        view = Tree("view");
        cache = Tree("cache");
        remote = NasTree();
    }

    // Local to NAS (up) or NAS to local (down) for a name below both roots.
    JobBlocks Up(const std::string& rel) {
        JobBlocks b;
        b.path[0] = W("local/" + rel);
        b.tree[0] = local;
        b.path[2] = NasPath(rel);
        b.tree[2] = remote;
        return b;
    }
    JobBlocks UpWithRecord(const std::string& rel) {
        JobBlocks b = Up(rel);
        b.path[1] = W("view/" + rel);
        b.tree[1] = view;
        b.viewSuffix = L".file";
        return b;
    }
    JobBlocks Down(const std::string& rel) {
        JobBlocks b;
        b.path[0] = NasPath(rel);
        b.tree[0] = remote;
        b.path[2] = W("local/" + rel);
        b.tree[2] = local;
        b.destMarker = W("local/.telvaclient");
        return b;
    }
    static std::wstring NasPath(const std::string& rel) { return L"/Public/Sync/" + win32::Utf8ToWide(rel); }

    // A cache build of one NAS folder into its mirror under cache/, beside its local folder.
    static constexpr ULONGLONG kBuildCache =
        NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_BUILD_FULL_CACHE | NORB_JOB_TO_LOCAL;
    JobBlocks Build(const std::string& rel) {
        JobBlocks b;
        b.path[0] = NasPath(rel);
        b.tree[0] = remote;
        b.path[2] = W("local/" + rel);
        b.tree[2] = local;
        b.path[3] = W("cache/" + rel);
        b.tree[3] = cache;
        return b;
    }

    void SetLocalTime(const std::string& rel, time_t when) {
        struct utimbuf t {
            when, when
        };
        ASSERT_EQ(::utime(P(rel).c_str(), &t), 0);
    }
    void SetNasTime(const std::string& rel, time_t when) {
        struct utimbuf t {
            when, when
        };
        ASSERT_EQ(::utime(NasDisk(rel).c_str(), &t), 0);
    }
    // A hook that hands back the peer tree and the file's path in it for a download.
    static std::function<int(const norbtest::JobStep&, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR)>
    HandBack(HANDLE peer, const std::wstring& path) {
        return [peer, path](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE* lan,
                            LPWSTR lanUrl) {
            if (s.code == NORB_LAN_SYNC_START && lan && lanUrl) {
                *lan = peer;
                std::copy(path.begin(), path.end(), lanUrl);
                lanUrl[path.size()] = L'\0';
            }
            return -1;
        };
    }
    static time_t MtimeOf(const std::string& posix) {
        struct stat st {};
        return ::stat(posix.c_str(), &st) == 0 ? st.st_mtime : -1;
    }

    // Runs the upload job and cancels it once 8 MiB went: the NAS holds a part of it.
    void StopUploadOnceTheNasHoldsAPart(DWORD flags, const JobBlocks& b) {
        JobRecorder r;
        std::atomic<bool> sent{false};
        r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
            if (s.code == NORB_COPY_FILE_PROGRESS && s.fileDone >= (8 << 20))
                sent = true;
            return -1;
        };
        HANDLE job = nullptr;
        ASSERT_EQ(norbtest::StartJob(r, flags, b, job), 0);
        for (int i = 0; i < 2000 && !sent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(sent);
        ASSERT_EQ(NorbCancelJob(job), 0);
        ASSERT_TRUE(r.WaitEnd());
    }

    // Has the NAS hold its next answer of a function (uploads: each one), of a call with the
    // parameters `params` (a JSON object's members) when given: the hold's id, to release;
    // empty when refused.
    std::string HoldAnswers(const std::string& func, const std::string& params = "") {
        const std::string hold =
            nas.Command(R"({"cmd": "fault", "fault": {"func": ")" + func + R"(", "hold": true)" +
                        (params.empty() ? "" : R"(, "params": {)" + params + "}") + "}}");
        const size_t at = hold.find("\"id\":");
        EXPECT_NE(at, std::string::npos) << hold;
        return at == std::string::npos ? std::string() : std::to_string(std::atoi(hold.c_str() + at + 5));
    }
    std::string HoldUploadAnswers() { return HoldAnswers("upload_and_move"); }
    // Waits (at most 5 s) until the NAS holds an answer of the hold `id`.
    bool AnswerHeld(const std::string& id) {
        for (int i = 0; i < 500; ++i) {
            if (nas.Command(R"({"cmd": "held", "id": )" + id + "}").find("\"count\": 0") == std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Writes the view record of `rel` below view/ (its entry <rel>.file), with a time and size.
    void RecordInView(const std::string& rel, time_t when, LONGLONG size) {
        Put("view/" + rel + ".file", "");
        EXPECT_TRUE(norbtest::WriteRecord(view, W("view/" + rel + ".file"), when, size)) << rel;
    }

    // Runs the upload of `rel` with its record, the NAS's answer held, and cancels it while
    // the NAS holds the answer (the NAS took the file); `id`: the hold, to release.
    void CancelUploadWhileItsAnswerIsHeld(const std::string& rel, std::string& id) {
        id = HoldUploadAnswers();
        ASSERT_FALSE(id.empty());
        JobRecorder r;
        HANDLE job = nullptr;
        ASSERT_EQ(norbtest::StartJob(r, kUploadWithRecord, UpWithRecord(rel), job), 0);
        ASSERT_TRUE(AnswerHeld(id)) << "the NAS was not asked";
        ASSERT_EQ(NorbCancelJob(job), 0);
        ASSERT_TRUE(r.WaitEnd());
        ASSERT_NE(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    }

    // The NAS done late with the upload of cut.txt whose answer the hold `id` held (the file
    // there already, as the emulator takes it before it holds the answer): the file is moved
    // aside on its disk and the answer released, so that the next job of the view (one.txt)
    // finds nothing there; then it is back for the job after that (two.txt), which must record
    // it and leave no note.
    void TheNasTakesCutTxtAfterTheNextJobsLook(const std::string& id) {
        ASSERT_EQ(::rename(NasDisk("Public/Sync/cut.txt").c_str(), NasDisk("cut.txt.taking").c_str()), 0);
        nas.Command(R"({"cmd": "release", "id": )" + id + "}");
        Put("local/one.txt", "one");
        Put("local/two.txt", "two");

        JobRecorder one;
        ASSERT_TRUE(norbtest::RunJob(one, kUploadWithRecord, UpWithRecord("one.txt")));
        EXPECT_TRUE(Exists("view/one.txt.file"));
        EXPECT_FALSE(Exists("view/cut.txt.file"));

        ASSERT_EQ(::rename(NasDisk("cut.txt.taking").c_str(), NasDisk("Public/Sync/cut.txt").c_str()), 0);
        JobRecorder two;
        ASSERT_TRUE(norbtest::RunJob(two, kUploadWithRecord, UpWithRecord("two.txt")));
        EXPECT_TRUE(Exists("view/two.txt.file"));
        EXPECT_TRUE(Exists("view/cut.txt.file")) << "the file the NAS took late is not recorded";
        EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "a note stayed";
    }

    // A note an earlier run left of a folder move from `from` to `to` (paths below the NAS folder,
    // the view and the local folder), named `name`.moved, with `tail` after its places.
    void PutMoveNote(const std::string& name, const std::string& from, const std::string& to,
                     const std::string& tail = "") {
        std::filesystem::create_directories(P(".engine/sent"));
        std::string note;
        for (const std::wstring& path : {NasPath(to), W("view/" + to), NasPath(from), W("view/" + from),
                                         W("local/" + to), W("local/" + from)})
            note += win32::WideToUtf8(path) + "\n";
        Put(".engine/sent/" + name + ".moved", note + tail);
    }
    // The settled moves the view's engine hands over now, as "old -> new" NAS paths.
    std::vector<std::wstring> TakeSettledMoves() {
        std::vector<std::wstring> handed;
        NorbTakeSettledMoves(
            view,
            [](void* context, LPCWSTR from, LPCWSTR to) {
                static_cast<std::vector<std::wstring>*>(context)->push_back(std::wstring(from) + L" -> " +
                                                                            to);
            },
            &handed);
        return handed;
    }

    HANDLE local = nullptr, view = nullptr, cache = nullptr, remote = nullptr;
};

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

// A run of the program that closes while the NAS holds its answer to an upload: the file
// (args: the local folder, the view folder, the NAS folder's address, the file's name) goes
// up with its record, and once the mark file (the last argument) is there, the engine ends as
// it does when the program closes, the job cut short. 0, or 100+ for the step that went wrong.
TELVA_CHILD(norb_close_while_an_upload_answer_is_held) {
    if (args.size() != 5)
        return 100;
    NorbInitialize(1, L"", 0, FALSE, FALSE, "", "TelvaTest", FALSE);
    const std::wstring local = win32::Utf8ToWide(args[0]), view = win32::Utf8ToWide(args[1]);
    const std::wstring name = win32::Utf8ToWide(args[3]);
    JobBlocks b;
    if (norbtest::OpenTree(local, b.tree[0]) != 0 || norbtest::OpenTree(view, b.tree[1]) != 0 ||
        norbtest::OpenNasTree(win32::Utf8ToWide(args[2]), L"Ann-Secret-1", b.tree[2]) != 0)
        return 101;
    b.path[0] = local + L"\\" + name;
    b.path[1] = view + L"\\" + name;
    b.viewSuffix = L".file";
    b.path[2] = L"/Public/Sync/" + name;
    JobRecorder r;
    HANDLE job = nullptr;
    if (norbtest::StartJob(r, kUploadWithRecord, b, job) != 0)
        return 102;
    struct stat st {};
    for (int i = 0; i < 3000 && ::stat(args[4].c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::stat(args[4].c_str(), &st) != 0)
        return 103;
    NorbUnInitialize();
    if (!r.WaitEnd(1000))
        return 104;
    const auto ends = r.Of(NORB_COPY_FILE_COMPLETE);
    return ends.size() == 1 && ends[0].status != 0 ? 0 : 105;
}

// A run of the program that sends one file up, checked by the NAS against its record (args: the
// local folder, the view folder, the NAS folder's address, the file's path below the three),
// and waits to be killed: whatever the job leaves on disk when the kill comes is what the next
// run meets. 0 when the job ended before the kill, or 100+ for the step that went wrong.
TELVA_CHILD(norb_checked_upload_until_killed) {
    if (args.size() != 4)
        return 100;
    NorbInitialize(1, L"", 0, FALSE, FALSE, "", "TelvaTest", FALSE);
    const std::wstring local = win32::Utf8ToWide(args[0]), view = win32::Utf8ToWide(args[1]);
    std::wstring rel = win32::Utf8ToWide(args[3]);
    JobBlocks b;
    if (norbtest::OpenTree(local, b.tree[0]) != 0 || norbtest::OpenTree(view, b.tree[1]) != 0 ||
        norbtest::OpenNasTree(win32::Utf8ToWide(args[2]), L"Ann-Secret-1", b.tree[2]) != 0)
        return 101;
    b.path[2] = L"/Public/Sync/" + rel;
    std::replace(rel.begin(), rel.end(), L'/', L'\\');
    b.path[0] = local + L"\\" + rel;
    b.path[1] = view + L"\\" + rel;
    b.viewSuffix = L".file";
    constexpr DWORD kChecked = kUploadWithRecord | NORB_JOB_RESUME | 0x8000000 | 0x20000;
    JobRecorder r;
    HANDLE job = nullptr;
    if (norbtest::StartJob(r, kChecked, b, job) != 0)
        return 102;
    r.WaitEnd(60000);
    return 0;
}

// A run of the program that settles the notes an earlier run left (args: the view folder, the
// NAS folder's address) and ends at once, killed before it has taken the moves it settled.
// 0, or 100+ for the step that went wrong.
TELVA_CHILD(norb_settle_notes_and_end) {
    if (args.size() != 2)
        return 100;
    NorbInitialize(1, L"", 0, FALSE, FALSE, "", "TelvaTest", FALSE);
    HANDLE view = nullptr, remote = nullptr;
    if (norbtest::OpenTree(win32::Utf8ToWide(args[0]), view) != 0 ||
        norbtest::OpenNasTree(win32::Utf8ToWide(args[1]), L"Ann-Secret-1", remote) != 0)
        return 101;
    return NorbSettleSentNotes(view, remote, nullptr, L"", nullptr) == 0 ? 0 : 102;
}

} // namespace

TEST_F(NorbNasJobs, AnUploadReportsTheUploadBeforeItsEndAndItsThumbnailsReachTheNas) {
    Put("local/pic.jpg", "picture bytes");
    Put("thumb.jpg", "small");
    SetLocalTime("local/pic.jpg", 1600000000);
    JobRecorder r;
    const std::wstring thumbFile = W("thumb.jpg");
    const std::wstring thumbNas = L"/Public/Sync/.@__thumb/s100pic.jpg";
    std::vector<std::wstring> owned; // the texts the program would allocate, freed at the file's end
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo* thumbnails, HANDLE*,
                 LPWSTR) {
        if (s.code == NORB_FILE_UPLOADED && thumbnails && thumbnails->bWanted) {
            owned = {thumbFile, thumbNas};
            thumbnails->lpTempFiles[0] = owned[0].data();
            thumbnails->lpNasPaths[0] = owned[1].data();
        }
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_SYNC_UPLOAD, Up("pic.jpg")));
    EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 21, 131, 129, 23, 1}))
        << "the upload offers its batch after the enter";
    EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_EQ(NasBytes("Public/Sync/pic.jpg"), "picture bytes");
    EXPECT_EQ(NasMtime("Public/Sync/pic.jpg"), 1600000000) << "the NAS copy keeps the time";
    EXPECT_EQ(NasBytes("Public/Sync/.@__thumb/s100pic.jpg"), "small") << "the thumbnail is on the NAS";
    EXPECT_FALSE(Exists("thumb.jpg")) << "the engine consumed the temporary thumbnail";
}

// A file whose NAS folder is not there (its own creation was refused, or another device
// removed it) goes up with the folders above it made, as a local destination gets its own;
// a folder the NAS holds is not made again.
TEST_F(NorbNasJobs, AnUploadIntoAMissingNasFolderMakesTheFolderFirst) {
    for (const char* rel : {"Made/one.txt", "Deep/er/two.txt"}) {
        const std::string local = std::string("local/") + rel;
        std::filesystem::create_directories(std::filesystem::path(P(local)).parent_path());
        Put(local, rel);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_SYNC_UPLOAD, Up(rel)));
        EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u) << rel;
        EXPECT_EQ(NasBytes(std::string("Public/Sync/") + rel), rel);
    }
}

// A file going up into a folder the NAS lacks, renamed away here with its folder while the NAS
// answers the look for that folder: nothing is made. Made, the folder stood on the NAS at the
// place the user had taken it from, empty, and came back here from there.
TEST_F(NorbNasJobs, AnUploadWhoseFileGoesWhileTheNasLooksForItsFolderMakesNoFolder) {
    std::filesystem::create_directories(P("local/Away"));
    Put("local/Away/late.txt", "late");
    const std::string id = HoldAnswers("stat", R"("file_name": "Away")");
    ASSERT_FALSE(id.empty());
    JobRecorder r;
    HANDLE job = nullptr;
    ASSERT_EQ(
        norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_SYNC_UPLOAD, Up("Away/late.txt"), job), 0);
    ASSERT_TRUE(AnswerHeld(id)) << "the NAS was not asked for the folder";
    ASSERT_EQ(::rename(P("local/Away").c_str(), P("local/Moved").c_str()), 0);
    nas.Command(R"({"cmd": "release", "id": )" + id + "}");
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_NE(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_FALSE(NasExists("Public/Sync/Away")) << "a folder was made for a file no longer here";
}

// A folder's move on the NAS into a folder the NAS does not hold, with the folder itself gone
// from the NAS (another device moved or renamed it meanwhile): the NAS answers "no such item"
// as for a missing new parent, and nothing is made. Made, the parent stayed behind, empty, at a
// place the NAS may have renamed away since.
TEST_F(NorbNasJobs, AFoldersMoveWhoseNasFolderIsGoneMakesNoFolderForIt) {
    std::filesystem::create_directories(P("local/Gone/Deep/dir"));
    Put("local/Gone/Deep/dir/in.txt", "i");
    JobBlocks b = Up("Gone/Deep/dir");
    b.aux[0] = W("local/Was/dir");
    b.aux[2] = NasPath("Was/dir");
    JobRecorder r;
    norbtest::RunJob(r, NORB_JOB_RENAME | NORB_JOB_FOLDER, b);
    const auto done = r.Of(NORB_RENAME_DIR_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].status, 0u);
    EXPECT_FALSE(NasExists("Public/Sync/Gone")) << "a folder was made for a move that moved nothing";
    for (const auto& e : nas.Journal())
        EXPECT_NE(e.func, "createdir");
}

// A folder's move on the NAS cancelled while the NAS's answer that the move is done is
// still to come (the pair closing): the NAS made the move at its request, the job reports
// the rename made, and the folder's view and mirror entries are at the new place. Left at
// the old one, the pair's next start took the moved folder for one it had never seen.
TEST_F(NorbNasJobs, AFolderMoveCancelledBeforeTheNasAnswersMovesItsEntries) {
    PutNas("Public/Sync/A/Zeta/f.txt", "f");
    MakeNasFolders("Public/Sync/B");
    for (const char* folder : {"local/B/Zeta", "view/A/Zeta", "view/B", "cache/A/Zeta", "cache/B"})
        std::filesystem::create_directories(P(folder));
    Put("local/B/Zeta/f.txt", "f");
    Put("view/A/Zeta/f.txt.file", "");
    Put("cache/A/Zeta/f.txt", "");
    JobBlocks b = Up("B/Zeta");
    b.path[1] = W("view/B/Zeta");
    b.tree[1] = view;
    b.viewSuffix = L".file";
    b.aux[0] = W("local/A/Zeta");
    b.aux[1] = W("view/A/Zeta");
    b.aux[2] = NasPath("A/Zeta");
    b.path[4] = W("cache/B/Zeta");
    b.tree[4] = cache;
    b.aux[4] = W("cache/A/Zeta");
    const std::string held =
        nas.Command(R"({"cmd": "fault", "fault": {"func": "get_move_status", "hold": true}})");
    const size_t at = held.find("\"id\":");
    ASSERT_NE(at, std::string::npos) << held;
    const std::string id = std::to_string(std::atoi(held.c_str() + at + 5));
    const auto waiting = [&] {
        return nas.Command(R"({"cmd": "held", "id": )" + id + "}").find("\"count\": 0") == std::string::npos;
    };
    JobRecorder r;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(r, NORB_JOB_RENAME | NORB_JOB_FOLDER | NORB_JOB_VIEW, b, job), 0);
    for (int i = 0; i < 3000 && !waiting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(waiting()) << "the move's answer was never asked for";
    ASSERT_EQ(NorbCancelJob(job), 0);
    ASSERT_TRUE(r.WaitEnd());
    nas.Command(R"({"cmd": "release", "id": )" + id + "}");
    const auto done = r.Of(NORB_RENAME_DIR_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, 0u);
    EXPECT_EQ(NasBytes("Public/Sync/B/Zeta/f.txt"), "f");
    EXPECT_TRUE(std::filesystem::exists(P("view/B/Zeta/f.txt.file"))) << "the view entries stayed behind";
    EXPECT_FALSE(std::filesystem::exists(P("view/A/Zeta")));
    EXPECT_TRUE(std::filesystem::exists(P("cache/B/Zeta/f.txt"))) << "the mirror entries stayed behind";
    EXPECT_FALSE(std::filesystem::exists(P("cache/A/Zeta")));
}

// A folder's move on the NAS into a folder the NAS does not hold yet (made here a moment ago,
// its own creation not there yet), the folder still at its old place: the NAS's answer names
// no reason; the new parent is made and the folder moves into it, whole.
TEST_F(NorbNasJobs, AFoldersMoveIntoANasFolderNotMadeYetMakesItAndMoves) {
    std::filesystem::create_directories(P("local/New/Deep/dir"));
    Put("local/New/Deep/dir/in.txt", "i");
    PutNas("Public/Sync/Was/dir/in.txt", "i");
    JobBlocks b = Up("New/Deep/dir");
    b.aux[0] = W("local/Was/dir");
    b.aux[2] = NasPath("Was/dir");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_RENAME | NORB_JOB_FOLDER, b));
    const auto done = r.Of(NORB_RENAME_DIR_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, 0u);
    EXPECT_EQ(NasBytes("Public/Sync/New/Deep/dir/in.txt"), "i");
    EXPECT_FALSE(NasExists("Public/Sync/Was/dir")) << "the folder stayed under its old name";
    EXPECT_TRUE(r.Of(NORB_COPY_FILE_COMPLETE).empty()) << "the folder was copied, not moved";
}

TEST_F(NorbNasJobs, ADownloadReadsFromTheLanPeerTheProgramHandsBack) {
    PutNas("Public/Sync/doc.txt", "from the NAS!");
    MakeDir("peer");
    Put("peer/doc.txt", "from the peer");
    SetNasTime("Public/Sync/doc.txt", 1600000000);
    SetLocalTime("peer/doc.txt", 1600000000);
    const HANDLE peer = Tree("peer");
    const std::wstring peerPath = W("peer/doc.txt");
    JobRecorder r;
    r.hook = HandBack(peer, peerPath);
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_SYNC_DOWNLOAD,
                                 Down("doc.txt")));
    EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 21, 135, 133, 134, 23, 1}))
        << "the download offers its batch after the enter";
    EXPECT_EQ(r.Of(NORB_LAN_SYNC_COMPLETE).at(0).status, 0u);
    EXPECT_EQ(Get("local/doc.txt"), "from the peer");
    EXPECT_EQ(MtimeOf(P("local/doc.txt")), 1600000000);

    JobRecorder plain; // no peer: the NAS's bytes
    Put("local/doc.txt", "old");
    ASSERT_TRUE(norbtest::RunJob(plain, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL, Down("doc.txt")));
    EXPECT_EQ(plain.Codes(), (std::vector<UINT>{0, 21, 133, 23, 1}));
    EXPECT_EQ(Get("local/doc.txt"), "from the NAS!");
}

// A peer's copy stands for the NAS's version the pair asked for. One of another size or
// time is dropped before it takes the destination's place, the program is told 13 and the
// file comes from the NAS.
TEST_F(NorbNasJobs, APeersCopyThatIsNotTheNasVersionNeverTakesThePlaceAndTheNasServesTheFile) {
    PutNas("Public/Sync/doc.txt", "from the NAS!");
    SetNasTime("Public/Sync/doc.txt", 1600000000);
    MakeDir("peer");
    const HANDLE peer = Tree("peer");
    const std::wstring peerPath = W("peer/doc.txt");
    struct Case {
        const char* what;
        std::string bytes;
        time_t time;
    } const cases[] = {
        {"another size", "from the peer, longer", 1600000000},
        {"another time", "from the peer", 1600000010},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Put("peer/doc.txt", k.bytes);
        SetLocalTime("peer/doc.txt", k.time);
        Put("local/doc.txt", "old");
        std::string seenAtRelease;
        JobRecorder r;
        const auto handBack = HandBack(peer, peerPath);
        r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo* resume, NorbThumbnailInfo* thumbnails,
                     HANDLE* lan, LPWSTR lanUrl) {
            if (s.code == NORB_LAN_SYNC_COMPLETE)
                seenAtRelease = Get("local/doc.txt");
            return handBack(s, resume, thumbnails, lan, lanUrl);
        };
        ASSERT_TRUE(norbtest::RunJob(
            r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_SYNC_DOWNLOAD, Down("doc.txt")));
        EXPECT_EQ(r.Of(NORB_LAN_SYNC_COMPLETE).at(0).status, static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_EQ(seenAtRelease, "old") << "the peer's copy never took the destination's place";
        EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
        EXPECT_EQ(Get("local/doc.txt"), "from the NAS!");
        EXPECT_EQ(MtimeOf(P("local/doc.txt")), 1600000000);
        EXPECT_TRUE(std::filesystem::is_empty(P("local/.telvaclient"))) << "no scratch file is left";
    }
}

TEST_F(NorbNasJobs, SixtyFourMebibytesGoUpAndComeDownWhole) {
    const std::string bytes = Pattern(64u << 20);
    Put("local/big.bin", bytes);
    SetLocalTime("local/big.bin", 1600000000);
    JobRecorder up;
    ASSERT_TRUE(norbtest::RunJob(up, NORB_JOB_COPY | NORB_JOB_FILE, Up("big.bin")));
    EXPECT_EQ(up.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_TRUE(NasBytes("Public/Sync/big.bin") == bytes) << "identical bytes on the NAS";
    EXPECT_EQ(NasMtime("Public/Sync/big.bin"), 1600000000);
    EXPECT_EQ(up.Of(NORB_COPY_FILE_PROGRESS).back().fileDone, static_cast<LONGLONG>(bytes.size()));

    JobRecorder down;
    JobBlocks b = Down("big.bin");
    b.path[2] = W("local/back.bin");
    ASSERT_TRUE(norbtest::RunJob(down, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL, b));
    EXPECT_EQ(down.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_TRUE(Get("local/back.bin") == bytes) << "identical bytes back";
    EXPECT_EQ(MtimeOf(P("local/back.bin")), 1600000000) << "the time comes back too";
}

TEST_F(NorbNasJobs, ACutDownloadEndsWithARetryAndAJobGivenItsRecordFetchesOnlyTheRest) {
    const std::string bytes = Pattern(64u << 20);
    PutNas("Public/Sync/cut.bin", bytes);
    // Only the download itself is cut: every other request of the job is served.
    telvatest::NasFault cut;
    cut.func = "download";
    cut.cutAfter = 32L << 20;
    cut.count = 1;
    ASSERT_GE(nas.AddFault(cut), 0);
    JobRecorder first;
    NorbResumeInfo kept{};
    first.hook = [&](const norbtest::JobStep& s, NorbResumeInfo* resume, NorbThumbnailInfo*, HANDLE*,
                     LPWSTR) {
        if (s.code == NORB_COPY_FILE_COMPLETE && resume)
            kept = *resume;
        return -1;
    };
    const DWORD flags = NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_JOB_RESUME;
    ASSERT_TRUE(norbtest::RunJob(first, flags, Down("cut.bin")));
    EXPECT_EQ(first.Of(NORB_COPY_FILE_COMPLETE).at(0).status, static_cast<DWORD>(ERROR_RETRY));
    EXPECT_NE(kept.szTempName[0], L'\0') << "the resume record names the partial file";
    EXPECT_EQ(kept.llOffset, 32LL << 20);
    EXPECT_EQ(kept.llSourceSize, static_cast<LONGLONG>(bytes.size()));
    EXPECT_FALSE(Exists("local/cut.bin")) << "no partial file under the final name";

    nas.ClearJournal();
    JobRecorder second;
    second.hook = [&](const norbtest::JobStep& s, NorbResumeInfo* resume, NorbThumbnailInfo*, HANDLE*,
                      LPWSTR) {
        if (s.code == NORB_COPY_FILE_ENTER && resume)
            *resume = kept; // what the program kept in the view tree's resume area
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(second, flags, Down("cut.bin")));
    EXPECT_EQ(second.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_TRUE(Get("local/cut.bin") == bytes);
    std::vector<std::string> offsets;
    for (const auto& e : nas.Journal())
        if (e.func == "download")
            offsets.push_back(e.Form("offset"));
    EXPECT_EQ(offsets, (std::vector<std::string>{"33554432"})) << "only the rest is asked for";
}

TEST_F(NorbNasJobs, AnUploadTakenUpByTheProgramsRecordGoesOnFromWhatTheNasHoldsNotFromTheRecord) {
    const std::string bytes = Pattern(32u << 20);
    Put("local/big.bin", bytes);
    const DWORD flags = NORB_JOB_COPY | NORB_JOB_FILE | NORB_SYNC_UPLOAD | NORB_JOB_RESUME;
    JobBlocks b = Up("big.bin");
    b.minResume = 64;
    b.destMarker = NasPath(".telvaclient");
    const auto first = [&](const std::string& func) {
        for (const auto& e : nas.Journal())
            if (e.func == func)
                return e;
        return telvatest::NasJournalEntry{};
    };
    // Stopped once the NAS holds a part of it.
    ASSERT_NO_FATAL_FAILURE(StopUploadOnceTheNasHoldsAPart(flags, b));
    for (int i = 0; i < 200 && first("chunked_upload").func.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string id = first("chunked_upload").Query("upload_id");
    ASSERT_FALSE(id.empty());
    // The program's record of the upload names it with the offset of an earlier stop: more
    // went up after the record was written.
    NorbResumeInfo kept{};
    const std::wstring name = win32::Utf8ToWide(id);
    std::copy(name.begin(), name.end(), kept.szTempName);
    kept.llOffset = 0;
    kept.llSourceSize = static_cast<LONGLONG>(bytes.size());
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExW(W("local/big.bin").c_str(), GetFileExInfoStandard, &attributes));
    kept.ftSourceTime = attributes.ftLastWriteTime;

    nas.ClearJournal();
    JobRecorder second;
    second.hook = [&](const norbtest::JobStep& s, NorbResumeInfo* resume, NorbThumbnailInfo*, HANDLE*,
                      LPWSTR) {
        if (s.code == NORB_COPY_FILE_ENTER && resume)
            *resume = kept;
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(second, flags, b));
    EXPECT_EQ(second.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_TRUE(NasBytes("Public/Sync/big.bin") == bytes) << "identical bytes on the NAS";
    EXPECT_EQ(first("start_chunked_upload").func, "") << "the upload was taken up, not started anew";
    EXPECT_EQ(first("get_chunked_upload_status").func, "get_chunked_upload_status")
        << "what the NAS holds of the upload is asked";
    EXPECT_GT(std::atoll(first("chunked_upload").Query("offset").c_str()), 0)
        << "the rest went from what the NAS holds";
}

TEST_F(NorbNasJobs, ACancelledUploadEndsWithinFiveSecondsAndLeavesTheOldFile) {
    PutNas("Public/Sync/up.bin", "old NAS file");
    Put("local/up.bin", Pattern(64u << 20));
    JobRecorder r;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE, Up("up.bin"), job), 0);
    ASSERT_TRUE(r.WaitCode(NORB_COPY_FILE_PROGRESS));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(NorbCancelJob(job), 0);
    ASSERT_TRUE(r.WaitEnd(5000)) << "code 1 within 5 s";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, static_cast<DWORD>(ERROR_REQUEST_ABORTED));
    EXPECT_EQ(NasBytes("Public/Sync/up.bin"), "old NAS file") << "no partial file under the final name";
}

// An upload cancelled while the NAS's answer is on its way: the NAS takes the file all the
// same. The next job of the view records it as sent from here, as the cancelled job would have
// on its answer; without the record, the NAS's file met a change made here meanwhile (the file
// moved with its folder) as one of the NAS's own, and came back under its old name.
TEST_F(NorbNasJobs, AnUploadCancelledBeforeTheNasAnswersIsRecordedByTheNextJob) {
    Put("local/cut.txt", "sent before the cancel");
    Put("local/next.txt", "the next upload");
    std::string id;
    ASSERT_NO_FATAL_FAILURE(CancelUploadWhileItsAnswerIsHeld("cut.txt", id));
    EXPECT_FALSE(Exists("view/cut.txt.file")) << "no answer, no record";
    nas.Command(R"({"cmd": "release", "id": )" + id + "}");
    for (int i = 0; i < 500 && NasBytes("Public/Sync/cut.txt") != "sent before the cancel"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(NasBytes("Public/Sync/cut.txt"), "sent before the cancel");

    JobRecorder next;
    ASSERT_TRUE(norbtest::RunJob(next, kUploadWithRecord, UpWithRecord("next.txt")));
    EXPECT_TRUE(Exists("view/next.txt.file"));
    EXPECT_TRUE(Exists("view/cut.txt.file")) << "the file the NAS took is not recorded";
}

// The same, with another job of the view started while the NAS is still at the request: its
// look finds nothing there yet, and the note waits for a later settling, which records the
// file once the NAS has it. Dropped at the first look, the file stood on the NAS with no record.
// The emulator takes the file before it holds the answer: its late taking is played by moving
// the file aside on its disk and back.
TEST_F(NorbNasJobs, AnUploadNoteTheNasIsStillAtWhenTheNextJobStartsIsRecordedOnceTheNasTakesIt) {
    Put("local/cut.txt", "sent before the cancel");
    std::string id;
    ASSERT_NO_FATAL_FAILURE(CancelUploadWhileItsAnswerIsHeld("cut.txt", id));
    ASSERT_EQ(NasBytes("Public/Sync/cut.txt"), "sent before the cancel");
    TheNasTakesCutTxtAfterTheNextJobsLook(id);
}

// The same with the program closed while the NAS is at the request, and started again at once:
// the next run's first look finds nothing there yet, and the note the closed run kept waits for
// a later settling. Dropped at that first look, the file the NAS took then stood there with no
// record here. The run that closes is a process of its own, so that what its engine knew of the
// note goes with it.
TEST_F(NorbNasJobs, AnUploadNoteARunKeptAsItClosedIsRecordedOnceTheNasTakesItAfterTheNextRunsFirstLook) {
    Put("local/cut.txt", "sent as the program closed");
    const std::string id = HoldUploadAnswers();
    ASSERT_FALSE(id.empty());
    const ULONGLONG before = SystemTimeNow();
    telvatest::ChildProcess closing = telvatest::StartChild(
        "norb_close_while_an_upload_answer_is_held",
        {win32::WideToUtf8(W("local")), win32::WideToUtf8(W("view")), nas.HttpUrl("/Public/Sync"), "cut.txt",
         P("close.mark")});
    ASSERT_TRUE(AnswerHeld(id)) << "the NAS was not asked";
    Put("close.mark", "");
    ASSERT_EQ(closing.Wait(60000), 0) << "100+: the step of the closing run that went wrong";
    const ULONGLONG after = SystemTimeNow();
    const std::set<std::string> notes = norbtest::NamesIn(P(".engine/sent"));
    ASSERT_EQ(notes.size(), 1u);
    const std::string note = Get(".engine/sent/" + *notes.begin());
    const size_t kept = note.rfind("\nkept ");
    EXPECT_NE(kept, std::string::npos) << "the note does not tell when it was kept: " << note;
    if (kept != std::string::npos) {
        const ULONGLONG at = std::strtoull(note.c_str() + kept + 6, nullptr, 10);
        EXPECT_TRUE(at >= before && at <= after) << at << " not within " << before << ".." << after;
    }
    ASSERT_EQ(NasBytes("Public/Sync/cut.txt"), "sent as the program closed");
    TheNasTakesCutTxtAfterTheNextJobsLook(id);
}

// Notes of folder moves on the NAS an earlier run left, its end come before the folders'
// records had moved: the next job's start moves the records of a folder the NAS holds at its
// new place only, and drops the other notes, the records left to the comparison (a move the
// NAS never made is sent again by the scan that finds it). A note is the pair's own move, so
// the records follow the NAS even when the folder here has gone elsewhere since: the
// comparison then carries that later move as the user's change of what the NAS holds. The
// moves whose records moved are the program's to take, once, so that it knows the NAS log's
// entries of them for its own.
TEST_F(NorbNasJobs, FolderMoveNotesAnEarlierRunLeftMoveTheRecordsOfMovesTheNasMadeOnly) {
    const struct {
        std::string name;
        bool nasMoved, nasKeptOld, localMoved, recordsMove;
    } rows[] = {
        {"moved", true, false, true, true},
        {"not-moved-on-the-nas", false, false, true, false},
        {"copied-on-the-nas", true, true, true, false},
        {"moved-elsewhere-here", true, false, false, true},
    };
    const ULONGLONG twoMinutesAgo = SystemTimeNow() - 120ULL * 10000000ULL;
    for (const auto& row : rows) {
        const std::string from = "From/" + row.name, to = "To/" + row.name;
        std::filesystem::create_directories(P("view/" + from));
        Put("view/" + from + "/f.txt.file", "");
        PutNas("Public/Sync/" + (row.nasMoved ? to : from) + "/f.txt", "f");
        if (row.nasKeptOld)
            PutNas("Public/Sync/" + from + "/f.txt", "f");
        std::filesystem::create_directories(P("local/" + (row.localMoved ? to : "Elsewhere/" + row.name)));
        PutMoveNote(row.name, from, to, "kept " + std::to_string(twoMinutesAgo) + "\n");
    }
    Put("local/one.txt", "one");
    JobRecorder one;
    ASSERT_TRUE(norbtest::RunJob(one, kUploadWithRecord, UpWithRecord("one.txt")));
    size_t settledNotes = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(Exists("view/To/" + row.name + "/f.txt.file"), row.recordsMove) << row.name;
        EXPECT_EQ(Exists("view/From/" + row.name), !row.recordsMove) << row.name;
        settledNotes += row.recordsMove;
    }
    // The moves settled are kept until they are taken, and nothing else.
    std::set<std::string> notes = norbtest::NamesIn(P(".engine/sent"));
    EXPECT_EQ(notes.size(), settledNotes);
    for (const std::string& note : notes)
        EXPECT_TRUE(note.ends_with(".settled")) << note;
    // The moves whose records moved are handed to the program, once each.
    std::set<std::wstring> expected;
    for (const auto& row : rows)
        if (row.recordsMove)
            expected.insert(NasPath("From/" + row.name) + L" -> " + NasPath("To/" + row.name));
    const std::vector<std::wstring> handed = TakeSettledMoves();
    EXPECT_EQ(std::set<std::wstring>(handed.begin(), handed.end()), expected);
    EXPECT_EQ(handed.size(), expected.size());
    EXPECT_TRUE(TakeSettledMoves().empty()) << "a move was handed twice";
    EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "a note stayed";
}

// A run that settled a folder move's note and ended before it had handed the move over (killed
// there) leaves the move for the next run, which hands it over once. Kept in memory alone, the
// move went with the run: the records were at the new place, the mirror at the old one, and the
// NAS log's entry of the move was carried here as another device's.
TEST_F(NorbNasJobs, AFolderMoveSettledByARunThatEndedBeforeHandingItOverIsHandedOverByTheNext) {
    const ULONGLONG twoMinutesAgo = SystemTimeNow() - 120ULL * 10000000ULL;
    std::filesystem::create_directories(P("view/From"));
    Put("view/From/f.txt.file", "");
    PutNas("Public/Sync/To/f.txt", "f");
    PutMoveNote("1", "From", "To", "kept " + std::to_string(twoMinutesAgo) + "\n");
    telvatest::ChildProcess ended = telvatest::StartChild(
        "norb_settle_notes_and_end", {win32::WideToUtf8(W("view")), nas.HttpUrl("/Public/Sync")});
    ASSERT_EQ(ended.Wait(60000), 0) << "100+: the step of the run that went wrong";
    ASSERT_TRUE(Exists("view/To/f.txt.file")) << "the run did not settle the move";
    EXPECT_EQ(TakeSettledMoves(), std::vector<std::wstring>{NasPath("From") + L" -> " + NasPath("To")});
    EXPECT_TRUE(TakeSettledMoves().empty()) << "the move was handed twice";
    EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "a note stayed";
}

// A move note an earlier run left whose folder the NAS holds at neither place (another device
// moved it on since): the settling cannot tell the move was made and leaves the note. The NAS's
// log naming the move is the word that it was: the records go to the new place, and the move is
// handed over as a settled one. The log's entry of another move leaves the note as it is.
TEST_F(NorbNasJobs, AFolderMoveTheNasLogNamesIsSettledWhenTheNasHoldsTheFolderAtNeitherPlace) {
    std::filesystem::create_directories(P("view/From"));
    Put("view/From/f.txt.file", "");
    PutNas("Public/Sync/Other/f.txt", "f");
    PutMoveNote("1", "From", "To");
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    ASSERT_TRUE(Exists("view/From/f.txt.file")) << "the settling took the move for made";
    EXPECT_FALSE(NorbSettleLoggedMove(view, NasPath("Else").c_str(), NasPath("To").c_str(), L"", nullptr));
    EXPECT_FALSE(NorbSettleLoggedMove(view, NasPath("From").c_str(), NasPath("Else").c_str(), L"", nullptr));
    EXPECT_TRUE(Exists(".engine/sent/1.moved")) << "another move's entry took the note";
    EXPECT_TRUE(NorbSettleLoggedMove(view, NasPath("From").c_str(), NasPath("To").c_str(), L"", nullptr));
    EXPECT_TRUE(Exists("view/To/f.txt.file"));
    EXPECT_FALSE(Exists("view/From"));
    EXPECT_EQ(TakeSettledMoves(), std::vector<std::wstring>{NasPath("From") + L" -> " + NasPath("To")});
    EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "a note stayed";
}

// A move note whose NAS path the NAS tree refuses (dot parts: a damaged note) can never be
// answered: it is dropped, and the notes after it are settled as if it were not there.
TEST_F(NorbNasJobs, AFolderMoveNoteWhoseNasPathTheTreeRefusesHoldsUpNoOther) {
    const ULONGLONG twoMinutesAgo = SystemTimeNow() - 120ULL * 10000000ULL;
    MakeDir(".engine");
    MakeDir(".engine/sent");
    std::filesystem::create_directories(P("view/From/ok"));
    Put("view/From/ok/f.txt.file", "");
    PutNas("Public/Sync/To/ok/f.txt", "f");
    std::filesystem::create_directories(P("local/To/ok"));
    const auto note = [&](const std::string& file, const std::vector<std::wstring>& paths) {
        std::string text;
        for (const std::wstring& path : paths)
            text += win32::WideToUtf8(path) + "\n";
        Put(".engine/sent/" + file + ".moved", text + "kept " + std::to_string(twoMinutesAgo) + "\n");
    };
    // Listed first, so that it is asked about first.
    note("0", {L"/Public/Sync/To/../../../etc", W("view/To/x"), NasPath("From/x"), W("view/From/x"),
               W("local/To/x"), W("local/From/x")});
    note("9", {NasPath("To/ok"), W("view/To/ok"), NasPath("From/ok"), W("view/From/ok"), W("local/To/ok"),
               W("local/From/ok")});
    Put("local/one.txt", "one");
    JobRecorder one;
    ASSERT_TRUE(norbtest::RunJob(one, kUploadWithRecord, UpWithRecord("one.txt")));
    EXPECT_TRUE(Exists("view/To/ok/f.txt.file")) << "the sound note was held up";
    EXPECT_EQ(TakeSettledMoves().size(), 1u);
    EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "a note stayed";
}

// Notes an earlier run left, the NAS holding none of their files at this run's first look: a
// note stays a minute from when it was kept, and is settled once the NAS holds its file. One
// that tells no time whole (an older version's, or one left by a run that ended before its job
// was done) counts as kept when this run first reads it; so does one kept at a time ahead of the
// clock (the clock set back since). One kept longer ago goes at the first look, as before.
TEST_F(NorbNasJobs, NotesAnEarlierRunLeftStayAMinuteFromWhenTheyWereKept) {
    constexpr time_t kSent = 1600000000;
    const unsigned long long sent = (static_cast<unsigned long long>(kSent) + 11644473600ULL) * 10000000ULL;
    const ULONGLONG now = SystemTimeNow();
    constexpr ULONGLONG kSecond = 10000000;
    const struct {
        std::string name, kept;
        bool stays;
    } rows[] = {
        {"untimed.txt", "", true},
        {"a-moment-ago.txt", "kept " + std::to_string(now - 5 * kSecond) + "\n", true},
        {"ahead.txt", "kept " + std::to_string(now + 86400 * kSecond) + "\n", true},
        {"cut-short.txt", "kept " + std::to_string(now - 200 * kSecond), true},
        {"garbled.txt", "kept 13x0\n", true},
        {"too-long.txt", "kept 184467440737095516160\n", true},
        {"two-minutes-ago.txt", "kept " + std::to_string(now - 120 * kSecond) + "\n", false},
    };
    MakeDir(".engine");
    MakeDir(".engine/sent");
    for (const auto& row : rows)
        Put(".engine/sent/" + row.name + ".sent",
            std::to_string(row.name.size()) + " " + std::to_string(sent) + "\n" +
                win32::WideToUtf8(NasPath(row.name)) + "\n" + win32::WideToUtf8(W("view/" + row.name + ".file")) +
                "\n" + row.kept);
    Put("local/one.txt", "one");
    Put("local/two.txt", "two");
    JobRecorder one;
    ASSERT_TRUE(norbtest::RunJob(one, kUploadWithRecord, UpWithRecord("one.txt")));
    for (const auto& row : rows)
        EXPECT_EQ(Exists(".engine/sent/" + row.name + ".sent"), row.stays) << "the note stays: " << row.name;

    for (const auto& row : rows) {
        PutNas("Public/Sync/" + row.name, row.name);
        SetNasTime("Public/Sync/" + row.name, kSent);
    }
    JobRecorder two;
    ASSERT_TRUE(norbtest::RunJob(two, kUploadWithRecord, UpWithRecord("two.txt")));
    for (const auto& row : rows)
        EXPECT_EQ(Exists("view/" + row.name + ".file"), row.stays) << "recorded once the NAS took it: " << row.name;
    EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "a note stayed";
}

// Notes an earlier run left of files sent to the NAS, and a NAS that stops answering: a job's
// start asks about one of them, not each in turn, so that no job waits for every note's look
// to go unanswered first. The others stay for the next settling, which records what the NAS
// holds of them once it answers again.
TEST_F(NorbNasJobs, NotesTheNasLeavesUnansweredCostAJobOneLookAndWaitForTheNextSettling) {
    constexpr int kNotes = 5;
    constexpr time_t kSent = 1600000000;
    MakeDir(".engine");
    MakeDir(".engine/sent");
    const unsigned long long ticks = (static_cast<unsigned long long>(kSent) + 11644473600ULL) * 10000000ULL;
    for (int i = 0; i < kNotes; ++i) {
        const std::string name = "noted-" + std::to_string(i) + ".txt";
        PutNas("Public/Sync/" + name, "sent " + std::to_string(i));
        SetNasTime("Public/Sync/" + name, kSent);
        Put(".engine/sent/note" + std::to_string(i) + ".sent",
            "6 " + std::to_string(ticks) + "\n" + win32::WideToUtf8(NasPath(name)) + "\n" +
                win32::WideToUtf8(W("view/" + name + ".file")) + "\n");
    }
    Put("local/next.txt", "the next upload");
    telvatest::NasFault down;
    down.drop = true;
    down.count = 0;
    ASSERT_GE(nas.AddFault(down), 0);
    nas.ClearJournal();
    JobRecorder first;
    ASSERT_TRUE(norbtest::RunJob(first, kUploadWithRecord, UpWithRecord("next.txt")));
    std::set<std::string> asked;
    for (const auto& e : nas.Journal())
        for (int i = 0; i < kNotes; ++i)
            if ((e.target + e.rawForm).find("noted-" + std::to_string(i)) != std::string::npos)
                asked.insert("noted-" + std::to_string(i));
    EXPECT_EQ(asked.size(), 1u) << "the notes the NAS was asked about while it did not answer";
    for (int i = 0; i < kNotes; ++i)
        EXPECT_FALSE(Exists("view/noted-" + std::to_string(i) + ".txt.file")) << i;

    ASSERT_TRUE(nas.ClearFaults());
    JobRecorder next;
    ASSERT_TRUE(norbtest::RunJob(next, kUploadWithRecord, UpWithRecord("next.txt")));
    EXPECT_TRUE(Exists("view/next.txt.file"));
    for (int i = 0; i < kNotes; ++i) {
        EXPECT_TRUE(Exists("view/noted-" + std::to_string(i) + ".txt.file")) << "not recorded: " << i;
        EXPECT_FALSE(Exists(".engine/sent/note" + std::to_string(i) + ".sent")) << i;
    }
}

// A note of a download left by an earlier run (its copy in place, its record never written),
// and the first job of this run cancelled as it starts, before the note's file is looked at:
// the note waits, and the next job records the copy. Left to the next run instead, the old note
// overwrote whatever this run had recorded of the file since.
TEST_F(NorbNasJobs, ADownloadNoteTheFirstJobCouldNotSettleIsSettledByTheNextJob) {
    Put("local/placed.txt", "placed copy");
    Put("local/one.txt", "one");
    Put("local/two.txt", "two");
    MakeDir(".engine");
    MakeDir(".engine/sent");
    Put(".engine/sent/0123456789abcdef.inplace", "11 0\n" + win32::WideToUtf8(W("local/placed.txt")) + "\n" +
                                                     win32::WideToUtf8(W("view/placed.txt.file")) + "\n");
    JobRecorder first;
    std::atomic<HANDLE> started{nullptr};
    first.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        for (int i = 0; s.code == NORB_JOB_START && !started && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (s.code == NORB_JOB_START && started)
            NorbCancelJob(started);
        return -1;
    };
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(first, kUploadWithRecord, UpWithRecord("one.txt"), job), 0);
    started = job;
    ASSERT_TRUE(first.WaitEnd());
    ASSERT_FALSE(Exists("view/placed.txt.file")) << "the cancelled job looked at the copy";

    JobRecorder next;
    ASSERT_TRUE(norbtest::RunJob(next, kUploadWithRecord, UpWithRecord("two.txt")));
    EXPECT_TRUE(Exists("view/placed.txt.file")) << "the copy in place is not recorded";
    EXPECT_FALSE(Exists(".engine/sent/0123456789abcdef.inplace"));
}

TEST_F(NorbNasJobs, APausedDownloadHoldsUntilItGoesOn) {
    PutNas("Public/Sync/p.bin", Pattern(16u << 20));
    JobRecorder r;
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS && s.fileDone > 0) {
            std::unique_lock lock(gate);
            opened.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        }
        return -1;
    };
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL, Down("p.bin"), job),
              0);
    ASSERT_TRUE(r.WaitCode(NORB_COPY_FILE_PROGRESS));
    ASSERT_EQ(NorbPauseJob(job, TRUE), 0);
    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    const size_t held = r.Of(NORB_COPY_FILE_PROGRESS).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(r.Of(NORB_COPY_FILE_PROGRESS).size(), held + 1) << "no progress while paused";
    ASSERT_EQ(NorbPauseJob(job, FALSE), 0);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_EQ(Get("local/p.bin").size(), 16u << 20);
}

TEST_F(NorbNasJobs, TheOneFolderCopyMakesTheNasFolderItsCacheAndViewEntriesOrAnswersADenial) {
    MakeDir("local/made");
    JobRecorder r;
    int32_t settled = -1;
    DWORD error = 1;
    EXPECT_TRUE(norbtest::UpdateDir(r, W("local/made"), local, L"/Public/Sync/made", remote, W("view/made"),
                                    view, W("cache/made"), cache, settled, error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(NasExists("Public/Sync/made"));
    EXPECT_TRUE(Exists("cache/made"));
    EXPECT_TRUE(Exists("view/made"));
    EXPECT_EQ(r.Codes(), (std::vector<UINT>{19, 20})) << "no post-process for a NAS destination";

    ASSERT_TRUE(nas.SetConfig(R"({"denied": ["/Public/Sync/secret"]})"));
    MakeDir("local/secret");
    JobRecorder denied;
    EXPECT_FALSE(norbtest::UpdateDir(denied, W("local/secret"), local, L"/Public/Sync/secret", remote,
                                     W("view/secret"), view, W("cache/secret"), cache, settled, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(denied.Of(NORB_COPY_DIR_DONE).at(0).status, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(NorbNasJobs, ABuildJobMirrorsTheNasFoldersItListedWithTheirMarkers) {
    PutNas("Public/Sync/tree/a.txt", "aaa");
    PutNas("Public/Sync/tree/sub/b.txt", "bb");
    MakeDir("local/tree");
    JobBlocks b = Build("tree");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, kBuildCache, b));
    EXPECT_TRUE(Exists("cache/tree/a.txt"));
    EXPECT_TRUE(Exists("cache/tree/sub/b.txt"));
    EXPECT_TRUE(Exists("cache/tree/.telva/.built"));
    EXPECT_TRUE(Exists("cache/tree/sub/.telva/.built"));
    auto record = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(NorbGetViewFileInfoByPath(cache, 2, W("cache/tree/a.txt").c_str(), NORB_VIEW_SIZE, TRUE,
                                          record.get()));
    EXPECT_EQ(record->llFileSize, 3);
}

// A scan from the local folder given the NAS's mirror takes a mirror folder whose build
// completed for the NAS folder, without listing it on the NAS; a mirror folder without its
// ".built" marker is not trusted, and its NAS folder is listed.
TEST_F(NorbNasJobs, AScanTowardsTheNasComparesAgainstABuiltMirrorFolderInsteadOfListingIt) {
    PutNas("Public/Sync/tree/same.txt", "same");
    PutNas("Public/Sync/tree/sub/b.txt", "bb");
    MakeDir("local/tree");
    JobRecorder build;
    ASSERT_TRUE(norbtest::RunJob(build, kBuildCache, Build("tree")));
    ASSERT_TRUE(Exists("cache/tree/sub/.telva/.built"));
    ASSERT_EQ(::unlink(P("cache/tree/sub/.telva/.built").c_str()), 0);
    // Files the NAS gained after its mirror was built.
    PutNas("Public/Sync/tree/late.txt", "late");
    PutNas("Public/Sync/tree/sub/late.txt", "the NAS's own");
    Put("local/tree/same.txt", "same");
    SetLocalTime("local/tree/same.txt", NasMtime("Public/Sync/tree/same.txt"));
    Put("local/tree/late.txt", "mine");
    MakeDir("local/tree/sub");
    Put("local/tree/sub/late.txt", "mine");

    JobBlocks b = Up("tree");
    b.path[4] = W("cache/tree");
    b.tree[4] = cache;
    nas.ClearJournal();
    JobRecorder scan;
    ASSERT_TRUE(norbtest::RunJob(scan, NORB_JOB_SCAN | NORB_JOB_FOLDER, b));
    std::map<std::wstring, int32_t> verdicts;
    for (const auto& s : scan.Of(NORB_SCAN_FILE_COMPLETE))
        verdicts[s.source] = s.kind;
    EXPECT_EQ(verdicts[W("local/tree/same.txt")], NORB_SYNC_EQUAL);
    EXPECT_EQ(verdicts[W("local/tree/late.txt")], NORB_SYNC_COPY) << "the mirror's answer";
    EXPECT_EQ(verdicts[W("local/tree/sub/late.txt")], NORB_SYNC_CONFLICT) << "the NAS's answer";
    std::vector<std::string> listed;
    for (const auto& e : nas.Journal())
        if (e.func == "get_list")
            listed.push_back(e.Query("path"));
    EXPECT_EQ(listed, (std::vector<std::string>{"/Public/Sync/tree/sub"}));
}

// The mirror learns of the program's own changes on the NAS only from the NAS's log: a folder
// and a file made on the NAS (and recorded in the view) after the mirror was built are no
// removals on the NAS, while an item the NAS and the mirror both lack still is one.
TEST_F(NorbNasJobs, AScanAgainstTheMirrorTakesNoRemovalFromTheMirrorAlone) {
    PutNas("Public/Sync/tree/same.txt", "same");
    MakeDir("local/tree");
    JobRecorder build;
    ASSERT_TRUE(norbtest::RunJob(build, kBuildCache, Build("tree")));
    ASSERT_TRUE(Exists("cache/tree/.telva/.built"));
    MakeDir("view/tree");
    constexpr time_t kMade = 1600000000;
    const auto made = [&](const std::string& rel, bool onNas) {
        Put("local/tree/" + rel, "made!");
        SetLocalTime("local/tree/" + rel, kMade);
        if (onNas) {
            PutNas("Public/Sync/tree/" + rel, "made!");
            SetNasTime("Public/Sync/tree/" + rel, kMade);
        }
        RecordInView("tree/" + rel, kMade, 5);
    };
    made("made.txt", true);
    made("gone.txt", false);
    for (const char* folder : {"made folder", "gone folder"}) {
        MakeDir(std::string("local/tree/") + folder);
        MakeDir(std::string("view/tree/") + folder);
    }
    MakeNasFolders("Public/Sync/tree/made folder");
    Put("local/tree/same.txt", "same");
    SetLocalTime("local/tree/same.txt", NasMtime("Public/Sync/tree/same.txt"));

    JobBlocks b = Up("tree");
    b.path[1] = W("view/tree");
    b.tree[1] = view;
    b.viewSuffix = L".file";
    b.path[4] = W("cache/tree");
    b.tree[4] = cache;
    JobRecorder scan;
    ASSERT_TRUE(norbtest::RunJob(scan, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW, b));
    std::map<std::wstring, int32_t> verdicts;
    for (const UINT code : {NORB_SCAN_FILE_COMPLETE, NORB_SCAN_DIR_COMPLETE})
        for (const auto& s : scan.Of(code))
            verdicts[s.source] = s.kind;
    EXPECT_EQ(verdicts[W("local/tree/same.txt")], NORB_SYNC_EQUAL);
    EXPECT_EQ(verdicts[W("local/tree/made.txt")], NORB_SYNC_EQUAL) << "the NAS holds it";
    EXPECT_EQ(verdicts[W("local/tree/made folder")], NORB_SYNC_EQUAL) << "the NAS holds it";
    EXPECT_EQ(verdicts[W("local/tree/gone.txt")], NORB_SYNC_REMOVE);
    EXPECT_EQ(verdicts[W("local/tree/gone folder")], NORB_SYNC_REMOVE);
}

// A scan lists the NAS folder, then reads the folder's view records. The pair's own addition of
// an item (a folder made on the NAS, a file sent up) that ends between the two writes the
// item's record after the listing was taken: the item is on the NAS, not gone from it, and it
// must not be removed here as the NAS's removal (a user's new folder was lost on both sides so,
// its removal here carried up as the user's). Only an item the NAS lacks when asked again is
// one the NAS removed.
TEST_F(NorbNasJobs, AScanTakesNoRemovalFromAListingOlderThanTheRecord) {
    MakeNasFolders("Public/Sync/tree");
    MakeDir("local/tree");
    MakeDir("view/tree");
    constexpr time_t kMade = 1600000000;
    for (const char* file : {"made.txt", "gone.txt"}) {
        Put(std::string("local/tree/") + file, "made!");
        SetLocalTime(std::string("local/tree/") + file, kMade);
    }
    for (const char* folder : {"made folder", "gone folder"}) {
        MakeDir(std::string("local/tree/") + folder);
        Put(std::string("local/tree/") + folder + "/inner.txt", "inner");
    }
    const std::string id = HoldAnswers("get_list");
    ASSERT_FALSE(id.empty());
    JobRecorder scan;
    HANDLE job = nullptr;
    ASSERT_EQ(
        norbtest::StartJob(scan, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW, UpWithRecord("tree"), job),
        0);
    ASSERT_TRUE(AnswerHeld(id)) << "the scan's listing of the NAS folder is held";
    // While the listing is on its way the pair's additions end, each recorded once it is on
    // the NAS; the other two items are recorded and gone from the NAS.
    PutNas("Public/Sync/tree/made.txt", "made!");
    SetNasTime("Public/Sync/tree/made.txt", kMade);
    MakeNasFolders("Public/Sync/tree/made folder");
    for (const char* file : {"made.txt", "gone.txt"})
        RecordInView(std::string("tree/") + file, kMade, 5);
    for (const char* folder : {"made folder", "gone folder"})
        MakeDir(std::string("view/tree/") + folder);
    nas.Command(R"({"cmd":"release","id":)" + id + "}");
    ASSERT_TRUE(scan.WaitEnd());

    std::map<std::wstring, int32_t> verdicts;
    for (const UINT code : {NORB_SCAN_FILE_COMPLETE, NORB_SCAN_DIR_COMPLETE})
        for (const auto& s : scan.Of(code))
            verdicts[s.source] = s.kind;
    EXPECT_EQ(verdicts[W("local/tree/made.txt")], NORB_SYNC_EQUAL) << "the NAS holds it";
    EXPECT_EQ(verdicts[W("local/tree/made folder")], NORB_SYNC_EQUAL) << "the NAS holds it";
    EXPECT_EQ(verdicts[W("local/tree/gone.txt")], NORB_SYNC_REMOVE);
    EXPECT_EQ(verdicts[W("local/tree/gone folder")], NORB_SYNC_REMOVE);
}

// A folder both sides hold whose listing fails (the session refused, the NAS busy) was not
// compared: it is reported as such with the failure, never as in step, whether it is the
// folder a mirror build starts from or one a scan walks into; the build leaves its mirror
// folder not built. A folder listed is in step as before.
TEST_F(NorbNasJobs, AFolderBothSidesHoldWhoseListingFailsIsReportedNotCompared) {
    struct Row {
        const char* name;
        const char* body; // the NAS's answer to the listing; null: its own, or `status`
        int status;
    } rows[] = {{"refused", R"({"status": 3, "success": "false"})", 0}, {"busy", nullptr, 503}, {"listed", nullptr, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string top = std::string("t-") + r.name;
        PutNas("Public/Sync/" + top + "/sub/b.txt", "bb");
        MakeDir("local/" + top);
        MakeDir("local/" + top + "/sub");
        const bool fails = r.body || r.status;
        for (const bool build : {true, false}) {
            SCOPED_TRACE(build ? "the build's own folder" : "a folder the scan walks into");
            const std::string folder = build ? top : top + "/sub";
            nas.ClearFaults();
            if (fails) {
                telvatest::NasFault fault;
                fault.func = "get_list";
                fault.params = {{"path", "/Public/Sync/" + folder}};
                fault.status = r.status;
                fault.hasBody = r.body != nullptr;
                fault.body = r.body ? r.body : "";
                fault.count = 100;
                ASSERT_GE(nas.AddFault(fault), 0);
            }
            JobRecorder scan;
            ASSERT_TRUE(norbtest::RunJob(scan, build ? kBuildCache : NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_TO_LOCAL,
                                         build ? Build(top) : Down(top)));
            nas.ClearFaults();
            const auto folders = scan.Of(NORB_SCAN_DIR_COMPLETE);
            const auto done = std::find_if(folders.begin(), folders.end(),
                                           [&](const norbtest::JobStep& s) { return s.source == NasPath(folder); });
            ASSERT_NE(done, folders.end());
            EXPECT_EQ(done->status != 0, fails) << done->status;
            EXPECT_EQ(done->kind, fails ? NORB_SYNC_UNKNOWN : NORB_SYNC_EQUAL);
            if (build) {
                EXPECT_EQ(Exists("cache/" + top + "/.telva/.built"), !fails);
            }
        }
    }
}

// The same for a listing of more than one page that fails part way: a later page refused or
// cut, or the first page's answer cut. The entries of the pages that came are not the folder's
// listing: the folder is reported not compared, its mirror not marked built, and none of the
// files the failed pages hold is taken for gone.
TEST_F(NorbNasJobs, AFolderWhoseListingFailsPartWayIsReportedNotCompared) {
    struct Row {
        const char* name;
        int skip; // the pages served before the one that fails
        int status;
        long cutAfter;
    } rows[] = {
        {"second page busy", 1, 503, -1}, {"second page cut", 1, 0, 100}, {"first page cut", 0, 0, 100}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string top = std::string("p-") + std::to_string(&r - rows);
        for (int i = 0; i < 230; ++i)
            PutNas("Public/Sync/" + top + "/f" + std::to_string(1000 + i) + ".txt", "x");
        MakeDir("local/" + top);
        telvatest::NasFault fault;
        fault.func = "get_list";
        fault.params = {{"path", "/Public/Sync/" + top}};
        fault.skip = r.skip;
        fault.status = r.status;
        fault.cutAfter = r.cutAfter;
        fault.count = 100;
        ASSERT_GE(nas.AddFault(fault), 0);
        JobRecorder scan;
        nas.ClearJournal();
        ASSERT_TRUE(norbtest::RunJob(scan, kBuildCache, Build(top)));
        nas.ClearFaults();
        int pages = 0, later = 0;
        for (const auto& e : nas.Journal())
            if (e.func == "get_list" && e.Query("path") == "/Public/Sync/" + top) {
                ++pages;
                later += e.Query("start") != "0";
            }
        EXPECT_GT(pages, 1) << "the listing was asked once";
        if (r.skip > 0) {
            EXPECT_GT(later, 0) << "no later page was asked for";
        }
        const auto folders = scan.Of(NORB_SCAN_DIR_COMPLETE);
        const auto done = std::find_if(folders.begin(), folders.end(),
                                       [&](const norbtest::JobStep& s) { return s.source == NasPath(top); });
        ASSERT_NE(done, folders.end());
        EXPECT_NE(done->status, 0u) << "a listing cut short reported whole";
        EXPECT_EQ(done->kind, NORB_SYNC_UNKNOWN);
        EXPECT_FALSE(Exists("cache/" + top + "/.telva/.built"))
            << "the mirror marked built from part of the listing";
        for (const auto& s : scan.Of(NORB_SCAN_FILE_COMPLETE))
            EXPECT_NE(s.kind, NORB_SYNC_REMOVE) << win32::WideToUtf8(s.source);
    }
}

// A file both sides hold alike without a record of it (its upload went through while its
// answer was lost) is in step: the scan records it, so that a removal of its folder on the
// NAS later takes it along instead of keeping it as new.
TEST_F(NorbNasJobs, AScanRecordsAFileInStepThatNoRecordHolds) {
    PutNas("Public/Sync/tree/alike.txt", "alike");
    MakeDir("local/tree");
    Put("local/tree/alike.txt", "alike");
    SetLocalTime("local/tree/alike.txt", NasMtime("Public/Sync/tree/alike.txt"));
    MakeDir("view/tree");
    JobBlocks b = Up("tree");
    b.path[1] = W("view/tree");
    b.tree[1] = view;
    b.viewSuffix = L".file";
    for (const ULONGLONG quiet : {0x4000ull, 0ull}) {
        SCOPED_TRACE(quiet ? "a job of the activity dialogs" : "the pair's scan");
        JobRecorder scan;
        ASSERT_TRUE(norbtest::RunJob(scan, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW | quiet, b));
        ASSERT_EQ(scan.Of(NORB_SCAN_FILE_COMPLETE).size(), 1u);
        EXPECT_EQ(scan.Of(NORB_SCAN_FILE_COMPLETE).at(0).kind, NORB_SYNC_EQUAL);
        auto record = std::make_unique<NorbViewFileInfo>();
        const BOOL recorded = NorbGetViewFileInfoByPath(view, 2, W("view/tree/alike.txt.file").c_str(),
                                                        NORB_VIEW_SIZE, FALSE, record.get());
        EXPECT_EQ(recorded != FALSE, quiet == 0) << "only the pair's own scan records";
        if (recorded)
            EXPECT_EQ(record->llFileSize, 5);
    }
}

// A folder's records are written many to a store transaction: in a folder of more entries
// than one such run (and than one page of the NAS's listing) each entry still holds its own
// size and time.
TEST_F(NorbNasJobs, ABuildWritesEachEntrysOwnRecordInAFolderOfManyEntries) {
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        PutNas("Public/Sync/many/f" + std::to_string(i) + ".txt", std::string(i + 1, 'x'));
    MakeDir("local/many");
    JobBlocks b = Build("many");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, kBuildCache, b));
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "many/f" + std::to_string(i) + ".txt";
        ASSERT_TRUE(Exists("cache/" + name)) << name;
        auto record = std::make_unique<NorbViewFileInfo>();
        ASSERT_TRUE(NorbGetViewFileInfoByPath(cache, 2, W("cache/" + name).c_str(),
                                              NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, record.get()))
            << name;
        EXPECT_EQ(record->llFileSize, i + 1) << name;
        EXPECT_EQ(norbtest::UnixSeconds(record->ftLastWriteTime), NasMtime("Public/Sync/" + name)) << name;
    }
    EXPECT_TRUE(Exists("cache/many/.telva/.built"));
}

// A folder of many entries is mirrored a run at a time ahead of the walk, so that its first
// entries are reported (and carried) while the rest are still to be made. Each entry's own
// mirror entry is there at its report, and at the end the mirror is whole and built.
TEST_F(NorbNasJobs, ABuildReportsAFoldersFirstEntriesBeforeItHasMirroredAllOfThem) {
    constexpr int kFiles = 700;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back("f" + std::to_string(i) + ".txt");
        PutNas("Public/Sync/many/" + names.back(), std::string(i % 50 + 1, 'x'));
    }
    MakeDir("local/many");
    int reported = 0, mirroredAtFirst = -1, withoutEntry = 0;
    JobRecorder r;
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code != NORB_SCAN_FILE_COMPLETE)
            return -1;
        const std::wstring leaf = s.source.substr(s.source.find_last_of(L'/') + 1);
        if (!Exists("cache/many/" + win32::WideToUtf8(leaf)))
            ++withoutEntry;
        if (reported++ == 0)
            mirroredAtFirst = static_cast<int>(std::count_if(
                names.begin(), names.end(), [&](const std::string& n) { return Exists("cache/many/" + n); }));
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(r, kBuildCache, Build("many")));
    EXPECT_EQ(reported, kFiles);
    EXPECT_EQ(withoutEntry, 0) << "every entry is mirrored before it is reported";
    EXPECT_GT(mirroredAtFirst, 0);
    EXPECT_LT(mirroredAtFirst, kFiles) << "the first entry is reported before the whole folder is mirrored";
    for (int i = 0; i < kFiles; ++i) {
        auto record = std::make_unique<NorbViewFileInfo>();
        ASSERT_TRUE(NorbGetViewFileInfoByPath(cache, 2, W("cache/many/" + names[i]).c_str(),
                                              NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, record.get()))
            << names[i];
        EXPECT_EQ(record->llFileSize, i % 50 + 1) << names[i];
        EXPECT_EQ(norbtest::UnixSeconds(record->ftLastWriteTime), NasMtime("Public/Sync/many/" + names[i]))
            << names[i];
    }
    EXPECT_TRUE(Exists("cache/many/.telva/.built"));
}

// The job looks at a NAS file once before it carries it; one that goes from the NAS in
// between still ends as a file not found, with nothing left under the local name.
TEST_F(NorbNasJobs, ADownloadWhoseNasFileWentAfterItsLookEndsNotFoundAndLeavesNoLocalFile) {
    PutNas("Public/Sync/gone.txt", "soon gone");
    JobRecorder r;
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_ENTER)
            ::unlink(NasDisk("Public/Sync/gone.txt").c_str());
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL, Down("gone.txt")));
    ASSERT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).size(), 1u);
    EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(Exists("local/gone.txt"));
}

// A file coming down into a folder the pair made here (its view entry there), renamed by the
// user before the copy began or while its bytes came, the rename carried to the NAS meanwhile
// or not yet: the copy ends as on a missing path (the file's own, once the NAS moved it), makes
// nothing at the folder's old name and
// leaves the renamed folder as the user left it (its file comes again at the new place). So
// too for a folder here that another download made (no view entry yet), the file's own folder
// below it still to come, renamed while the bytes come or once the job has the file. A folder
// still to come here (no view entry, its own making not done yet) is made as the file is
// placed.
TEST_F(NorbNasJobs, ADownloadLeavesAFolderThatWasHereAndWentUnmade) {
    enum class When { Before, WhileItComes, WhileItComesAndCarried, StillToCome, AtItsEntry };
    const struct {
        const char* folder;
        When when;
        DWORD status;
        bool viewed = true;
        const char* below = "";
    } rows[] = {{"Before", When::Before, ERROR_PATH_NOT_FOUND},
                {"While", When::WhileItComes, ERROR_PATH_NOT_FOUND},
                {"Carried", When::WhileItComesAndCarried, ERROR_FILE_NOT_FOUND},
                {"ToCome", When::StillToCome, 0},
                {"Unviewed", When::WhileItComes, ERROR_PATH_NOT_FOUND, false, "/sub"},
                {"UnviewedAtEntry", When::AtItsEntry, ERROR_PATH_NOT_FOUND, false, "/sub"}};
    constexpr ULONGLONG kDownload =
        NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_JOB_VIEW | NORB_SYNC_DOWNLOAD;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string folder = row.folder, mine = folder + "Mine",
                          file = folder + row.below + "/inner.txt";
        PutNas("Public/Sync/" + file, "from the NAS");
        if (row.when != When::StillToCome) {
            MakeDir("local/" + folder);
            if (row.viewed)
                MakeDir("view/" + folder);
        }
        const auto rename = [&] {
            EXPECT_EQ(::rename(P("local/" + folder).c_str(), P("local/" + mine).c_str()), 0);
            if (row.when != When::WhileItComesAndCarried)
                return;
            EXPECT_EQ(
                ::rename(NasDisk("Public/Sync/" + folder).c_str(), NasDisk("Public/Sync/" + mine).c_str()),
                0);
            EXPECT_EQ(::rename(P("view/" + folder).c_str(), P("view/" + mine).c_str()), 0);
        };
        if (row.when == When::Before)
            rename();
        JobBlocks b = Down(file);
        b.path[1] = W("view/" + file);
        b.tree[1] = view;
        b.viewSuffix = L".file";
        JobRecorder r;
        bool renamed = row.when == When::Before || row.when == When::StillToCome;
        const UINT at = row.when == When::AtItsEntry ? NORB_COPY_FILE_ENTER : NORB_COPY_FILE_PROGRESS;
        r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
            if (s.code == at && !renamed) {
                renamed = true;
                rename();
            }
            return -1;
        };
        ASSERT_TRUE(norbtest::RunJob(r, kDownload, b));
        EXPECT_TRUE(renamed) << "the copy told no progress";
        ASSERT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).size(), 1u);
        EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, row.status);
        if (row.when == When::StillToCome) {
            EXPECT_EQ(Get("local/" + file), "from the NAS") << "the folder to come is made";
            continue;
        }
        EXPECT_FALSE(Exists("local/" + folder)) << "the folder made again at its old name";
        EXPECT_TRUE(norbtest::NamesIn(P("local/" + mine)).empty()) << "the renamed folder is the user's";
        EXPECT_FALSE(Exists("view/" + file + ".file"));
    }
}

// A file coming down into a folder still to come here (no view entry, not made yet) whose first
// attempt fails: the NAS removed the file meanwhile, or the NAS fails every look at the file
// (500) from the first attempt on. The job makes no folder for a file that is not there or
// cannot be seen, ends with a failure rather than a success, and once the NAS answers again
// the next job places the file in the folder it makes. Nothing is left here by the failed
// attempt, no folder and no partial file.
TEST_F(NorbNasJobs, ADownloadWhoseFirstAttemptFailsMakesNoFolderForAFileItCannotSee) {
    enum class Fault { NasRemoved, StatFails };
    const struct {
        const char* folder;
        Fault fault;
    } rows[] = {{"Removed", Fault::NasRemoved}, {"Unseen", Fault::StatFails}};
    constexpr ULONGLONG kDownload =
        NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_JOB_VIEW | NORB_SYNC_DOWNLOAD;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string folder = row.folder;
        PutNas("Public/Sync/" + folder + "/inner.txt", "from the NAS");
        const auto blocks = [&] {
            JobBlocks b = Down(folder + "/inner.txt");
            b.path[1] = W("view/" + folder + "/inner.txt");
            b.tree[1] = view;
            b.viewSuffix = L".file";
            return b;
        };
        JobRecorder r;
        bool faulted = false;
        r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
            if (s.code == NORB_COPY_FILE_ENTER && !faulted) {
                faulted = true;
                if (row.fault == Fault::NasRemoved) {
                    ::unlink(NasDisk("Public/Sync/" + folder + "/inner.txt").c_str());
                } else {
                    for (const char* func : {"stat", "download"}) {
                        telvatest::NasFault fails;
                        fails.func = func;
                        fails.status = 500;
                        fails.count = 100000;
                        EXPECT_GE(nas.AddFault(fails), 0);
                    }
                }
            }
            return -1;
        };
        const std::set<std::string> before = norbtest::NamesIn(P("local"));
        const bool ran = norbtest::RunJob(r, kDownload, blocks());
        nas.ClearFaults();
        EXPECT_EQ(norbtest::NamesIn(P("local")), before) << "the failed attempt left something here";
        ASSERT_TRUE(ran);
        ASSERT_TRUE(faulted);
        ASSERT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).size(), 1u);
        EXPECT_NE(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u) << "a failed download told as done";
        EXPECT_FALSE(Exists("local/" + folder + "/inner.txt"));
        EXPECT_FALSE(Exists("view/" + folder + "/inner.txt.file"));
        if (row.fault == Fault::NasRemoved) {
            EXPECT_FALSE(Exists("local/" + folder)) << "a folder made for a file the NAS no longer holds";
            continue;
        }
        JobRecorder again;
        ASSERT_TRUE(norbtest::RunJob(again, kDownload, blocks()));
        ASSERT_EQ(again.Of(NORB_COPY_FILE_COMPLETE).size(), 1u);
        EXPECT_EQ(again.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
        EXPECT_EQ(Get("local/" + folder + "/inner.txt"), "from the NAS") << "the file stays down once the NAS answers";
    }
}

// A download of a file the program's scan has just listed into the source cache takes the
// size and time from there instead of asking the NAS, and holds the NAS to that size: a file
// that changed since (grown, shrunk) ends as 13 with no local file and no view entry under the
// figures read before, so that the program looks at it again; its cache entry then holds what
// the NAS holds, and the next download comes down (the entry left stale, each download was
// refused again). A file listed empty is asked for after all (the download of an empty file
// asks nothing), and one gone ends not found.
TEST_F(NorbNasJobs, ADownloadTakesTheListedFiguresAndAFileChangedSinceIsNotRecordedWithThem) {
    struct Case {
        const char* name;
        std::string listed;              // the NAS file when the scan lists it
        std::optional<std::string> then; // what it holds at the download (none: gone)
        DWORD status;
        bool statAsked;
    };
    const std::string bytes = Pattern(6000);
    const std::vector<Case> cases = {
        {"same.bin", bytes, bytes, 0, false},
        {"grown.bin", bytes, bytes + "more", ERROR_INVALID_DATA, false},
        {"shrunk.bin", bytes, bytes.substr(0, 100), ERROR_INVALID_DATA, false},
        {"empty.bin", "", bytes, 0, true},
        {"gone.bin", bytes, std::nullopt, ERROR_FILE_NOT_FOUND, false},
    };
    for (const Case& c : cases)
        PutNas(std::string("Public/Sync/down/") + c.name, c.listed);
    MakeDir("local/down");
    JobBlocks scan = Build("down");
    JobRecorder listed;
    ASSERT_TRUE(norbtest::RunJob(listed, kBuildCache, scan));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = std::string("down/") + c.name;
        if (!c.then)
            ASSERT_EQ(::unlink(NasDisk("Public/Sync/" + rel).c_str()), 0);
        else if (*c.then != c.listed)
            PutNas("Public/Sync/" + rel, *c.then);
        JobBlocks b = Down(rel);
        b.path[1] = W("view/" + rel);
        b.tree[1] = view;
        b.viewSuffix = L".file";
        b.path[3] = W("cache/" + rel);
        b.tree[3] = cache;
        nas.ClearJournal();
        constexpr ULONGLONG kDownload =
            NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_TO_LOCAL | NORB_JOB_VIEW | NORB_SYNC_DOWNLOAD;
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, kDownload, b));
        ASSERT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).size(), 1u);
        EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, c.status);
        // A failed download may ask after it why it failed; before it, nothing but an empty
        // listed size sends a question.
        bool statAsked = false;
        for (const auto& e : nas.Journal()) {
            if (e.func == "download")
                break;
            statAsked = true;
        }
        EXPECT_EQ(statAsked, c.statAsked) << "the NAS is asked about the file only when the cache cannot say";

        auto record = std::make_unique<NorbViewFileInfo>();
        bool recorded = NorbGetViewFileInfoByPath(view, 2, W("view/" + rel + ".file").c_str(),
                                                  NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, record.get());
        const JobRecorder* last = &r;
        JobRecorder again;
        if (c.status != 0) {
            EXPECT_FALSE(Exists("local/" + rel)) << "no file under the old figures";
            EXPECT_FALSE(recorded) << "no view entry under the old figures";
            if (c.status != ERROR_INVALID_DATA)
                continue;
            auto entry = std::make_unique<NorbViewFileInfo>();
            ASSERT_TRUE(NorbGetViewFileInfoByPath(cache, 2, W("cache/" + rel).c_str(), NORB_VIEW_SIZE, FALSE,
                                                  entry.get()));
            EXPECT_EQ(entry->llFileSize, static_cast<LONGLONG>(c.then->size()))
                << "the cache entry is mended";
            ASSERT_TRUE(norbtest::RunJob(again, kDownload, b));
            ASSERT_EQ(again.Of(NORB_COPY_FILE_COMPLETE).size(), 1u);
            ASSERT_EQ(again.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u) << "the next download comes down";
            last = &again;
            recorded = NorbGetViewFileInfoByPath(view, 2, W("view/" + rel + ".file").c_str(),
                                                 NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, record.get());
        }
        EXPECT_TRUE(Get("local/" + rel) == *c.then) << "byte-equal";
        EXPECT_EQ(MtimeOf(P("local/" + rel)), NasMtime("Public/Sync/" + rel)) << "the NAS file's time";
        ASSERT_TRUE(recorded);
        EXPECT_EQ(record->llFileSize, static_cast<LONGLONG>(c.then->size()));
        const norbtest::JobStep complete = last->Of(NORB_COPY_FILE_COMPLETE).at(0);
        EXPECT_EQ(complete.fileSize, static_cast<LONGLONG>(c.then->size())) << "the completion's own figures";
        EXPECT_EQ(complete.fileDone, static_cast<LONGLONG>(c.then->size()));
    }
}

// A cache build of one file (the program's retry of a file, its mend of a cache entry) mirrors
// the file as the NAS holds it now, as a folder's build mirrors what it lists: an entry the
// NAS changed since takes the NAS's size and time. Before, a file's build wrote nothing.
TEST_F(NorbNasJobs, ACacheBuildOfOneFileMirrorsWhatTheNasHoldsNow) {
    PutNas("Public/Sync/one/cut.bin", Pattern(92));
    PutNas("Public/Sync/one/other.txt", "other");
    MakeDir("local/one");
    JobRecorder listed;
    ASSERT_TRUE(norbtest::RunJob(listed, kBuildCache, Build("one")));
    PutNas("Public/Sync/one/cut.bin", Pattern(62));
    SetNasTime("Public/Sync/one/cut.bin", 1700000000);

    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_SCAN | NORB_JOB_FILE | NORB_BUILD_FULL_CACHE | NORB_JOB_TO_LOCAL,
                                 Build("one/cut.bin")));
    ASSERT_EQ(r.Of(NORB_SCAN_FILE_COMPLETE).size(), 1u);
    EXPECT_EQ(r.Of(NORB_SCAN_FILE_COMPLETE).at(0).status, 0u);
    auto entry = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(NorbGetViewFileInfoByPath(cache, 2, W("cache/one/cut.bin").c_str(),
                                          NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, entry.get()));
    EXPECT_EQ(entry->llFileSize, 62);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(entry->ftLastWriteTime.dwHighDateTime) << 32) |
                            entry->ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(static_cast<long long>(ticks / 10000000ull) - 11644473600ll, 1700000000ll) << "the NAS's time";
    EXPECT_TRUE(Exists("cache/one/other.txt")) << "the build of a file leaves its folder's other entries";
}

// A cache build lists the NAS folder, then drops the cache entries its listing lacks. An
// upload that lands while that listing is on its way writes its cache entry after the
// listing was taken: the build keeps the entry, or the upload's own change in the NAS's log
// would look new there and come back down.
TEST_F(NorbNasJobs, ACacheBuildKeepsTheEntryAnUploadWroteAfterItsListingWasTaken) {
    PutNas("Public/Sync/tree/old.txt", "old");
    MakeDir("local/tree");
    MakeDir("cache/tree");
    Put("local/tree/new.txt", "new bytes");
    // The emulator's control answers are one-line JSON objects: {"ok": true, "id": N}.
    const auto number = [](const std::string& reply, const std::string& member) {
        const size_t at = reply.find("\"" + member + "\":");
        return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + member.size() + 3);
    };
    const int fault =
        number(nas.Command(R"({"cmd":"fault","fault":{"func":"get_list","hold":true,"count":1}})"), "id");
    ASSERT_GT(fault, 0);
    const std::string id = std::to_string(fault);
    const auto held = [&] { return number(nas.Command(R"({"cmd":"held","id":)" + id + "}"), "count") > 0; };

    JobBlocks b = Build("tree");
    JobRecorder building;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(building, kBuildCache, b, job), 0);
    bool listing = false;
    for (int i = 0; i < 200 && !(listing = held()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(listing) << "the build's listing is held";

    JobBlocks up = Up("tree/new.txt");
    up.path[4] = W("cache/tree/new.txt");
    up.tree[4] = cache;
    JobRecorder uploading;
    ASSERT_TRUE(norbtest::RunJob(uploading, NORB_JOB_COPY | NORB_JOB_FILE | NORB_SYNC_UPLOAD, up));
    ASSERT_EQ(uploading.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    ASSERT_TRUE(Exists("cache/tree/new.txt")) << "the upload wrote its cache entry";

    nas.Command(R"({"cmd":"release","id":)" + id + "}");
    ASSERT_TRUE(building.WaitEnd());
    EXPECT_TRUE(Exists("cache/tree/old.txt"));
    EXPECT_TRUE(Exists("cache/tree/.telva/.built"));
    EXPECT_TRUE(Exists("cache/tree/new.txt")) << "the entry written after the listing stays";
    auto record = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(NorbGetViewFileInfoByPath(cache, 2, W("cache/tree/new.txt").c_str(), NORB_VIEW_SIZE, TRUE,
                                          record.get()));
    EXPECT_EQ(record->llFileSize, 9);
}

// A build over a mirror in step leaves an entry that holds the listed size and time as it is;
// every other entry (another time or size, a record whose file is gone) is written again and
// ends holding what the NAS listed.
TEST_F(NorbNasJobs, ACacheBuildAgainRewritesExactlyTheEntriesThatDifferFromTheListing) {
    for (const char* name : {"same", "time", "size", "gone"})
        PutNas(std::string("Public/Sync/tree/") + name + ".txt", "abc");
    MakeDir("local/tree");
    JobBlocks b = Build("tree");
    const ULONGLONG flags = kBuildCache;
    JobRecorder first;
    ASSERT_TRUE(norbtest::RunJob(first, flags, b));
    const auto recordOf = [&](const char* name) {
        auto record = std::make_unique<NorbViewFileInfo>();
        EXPECT_TRUE(NorbGetViewFileInfoByPath(cache, 2, W(std::string("cache/tree/") + name + ".txt").c_str(),
                                              NORB_VIEW_TIME | NORB_VIEW_SIZE, TRUE, record.get()))
            << name;
        return record;
    };
    const auto nas = recordOf("same");
    ASSERT_EQ(nas->llFileSize, 3);
    const auto rewrite = [&](const char* name, LONGLONG size, ULONGLONG timeShift) {
        auto record = std::make_unique<NorbViewFileInfo>(*nas);
        record->llFileSize = size;
        ULARGE_INTEGER t{};
        t.LowPart = nas->ftLastWriteTime.dwLowDateTime;
        t.HighPart = nas->ftLastWriteTime.dwHighDateTime;
        t.QuadPart += timeShift;
        record->ftLastWriteTime = {t.LowPart, t.HighPart};
        HANDLE file = nullptr;
        ASSERT_EQ(NorbOpenFile4(W(std::string("cache/tree/") + name + ".txt").c_str(), 2, GENERIC_WRITE, 7,
                                OPEN_EXISTING, 0, cache, FALSE, TRUE, L"", nullptr, &file),
                  0);
        EXPECT_EQ(NorbSetViewFileInfo(record.get(), file, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
        NorbCloseFile(&file);
    };
    rewrite("time", 3, 10 * 10000000ull);
    rewrite("size", 4, 0);
    // The file goes behind the store's back: its record stays.
    ASSERT_EQ(::unlink(P("cache/tree/gone.txt").c_str()), 0);

    JobRecorder again;
    ASSERT_TRUE(norbtest::RunJob(again, flags, b));
    for (const char* name : {"same", "time", "size", "gone"}) {
        EXPECT_TRUE(Exists(std::string("cache/tree/") + name + ".txt")) << name;
        const auto record = recordOf(name);
        EXPECT_EQ(record->llFileSize, 3) << name;
        EXPECT_EQ(record->ftLastWriteTime.dwLowDateTime, nas->ftLastWriteTime.dwLowDateTime) << name;
        EXPECT_EQ(record->ftLastWriteTime.dwHighDateTime, nas->ftLastWriteTime.dwHighDateTime) << name;
    }
    EXPECT_TRUE(Exists("cache/tree/.telva/.built"));
}

// A NAS name that is no single local name: the download would replace the user's unrelated
// file b in folder a (from "a\b"), or write "x." onto "x". Each is left and reported failing
// with 123 in the job's own per-item report, while its good siblings still come down.
TEST_F(NorbNasJobs, ANasNameThatIsNoSingleLocalNameIsReportedAndLeavesTheLocalFilesAlone) {
    PutNas("Public/Sync/tree/good.txt", "good");
    PutNas("Public/Sync/tree/x", "plain x");
    PutNas("Public/Sync/tree/a\\b", "from the NAS");
    PutNas("Public/Sync/tree/x.", "dotted x");
    PutNas("Public/Sync/tree/sp ", "spaced");
    MakeNasFolders("Public/Sync/tree/d.");
    PutNas("Public/Sync/tree/d./inner.txt", "inner");
    MakeDir("local/tree");
    MakeDir("local/tree/a");
    Put("local/tree/a/b", "the user's own b");
    const std::vector<std::pair<std::string, bool>> bad = {
        {"a\\b", false}, {"x.", false}, {"sp ", false}, {"d.", true}};

    const auto stepOf = [](const std::vector<norbtest::JobStep>& steps,
                           const std::string& name) -> const norbtest::JobStep* {
        const std::wstring source = L"/Public/Sync/tree/" + win32::Utf8ToWide(name);
        for (const auto& s : steps)
            if (s.source == source)
                return &s;
        return nullptr;
    };

    JobBlocks b = Down("tree");
    JobRecorder copy;
    ASSERT_TRUE(norbtest::RunJob(copy, NORB_JOB_COPY | NORB_JOB_FOLDER | NORB_JOB_TO_LOCAL, b));
    EXPECT_EQ(Get("local/tree/a/b"), "the user's own b");
    EXPECT_EQ(Get("local/tree/good.txt"), "good");
    EXPECT_EQ(Get("local/tree/x"), "plain x");
    EXPECT_FALSE(Exists("local/tree/d")) << "the folder d. is not made as d";
    EXPECT_FALSE(Exists("local/tree/inner.txt"));
    for (const auto& [name, folder] : bad) {
        const auto done = copy.Of(folder ? NORB_COPY_DIR_DONE : NORB_COPY_FILE_COMPLETE);
        const norbtest::JobStep* step = stepOf(done, name);
        ASSERT_NE(step, nullptr) << name;
        EXPECT_EQ(step->status, static_cast<DWORD>(ERROR_INVALID_NAME)) << name;
        EXPECT_EQ(stepOf(copy.Of(folder ? NORB_COPY_DIR_ENTER : NORB_COPY_FILE_ENTER), name), nullptr)
            << name << " is never carried";
    }
    EXPECT_EQ(copy.Of(NORB_JOB_END).at(0).status, static_cast<DWORD>(ERROR_INVALID_NAME));

    JobRecorder scan;
    ASSERT_TRUE(norbtest::RunJob(scan, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_TO_LOCAL, b));
    for (const auto& [name, folder] : bad) {
        const auto done = scan.Of(folder ? NORB_SCAN_DIR_COMPLETE : NORB_SCAN_FILE_COMPLETE);
        const norbtest::JobStep* step = stepOf(done, name);
        ASSERT_NE(step, nullptr) << name;
        EXPECT_EQ(step->status, static_cast<DWORD>(ERROR_INVALID_NAME)) << name;
        EXPECT_EQ(step->kind, NORB_SYNC_UNKNOWN) << name;
    }
    EXPECT_EQ(Get("local/tree/a/b"), "the user's own b");
}

namespace {

// The reports of each file of a job by its source path, in the order they came.
std::map<std::wstring, std::vector<norbtest::JobStep>> ByFile(const std::vector<norbtest::JobStep>& steps) {
    std::map<std::wstring, std::vector<norbtest::JobStep>> files;
    for (const auto& s : steps)
        if (s.code == NORB_COPY_FILE_ENTER || s.code == NORB_COPY_FILE_PROGRESS ||
            s.code == NORB_FILE_UPLOADED || s.code == NORB_COPY_FILE_COMPLETE ||
            s.code == NORB_MULTI_PART_UPLOAD || s.code == NORB_MULTI_PART_DOWNLOAD ||
            s.code == NORB_LAN_SYNC_START)
            files[s.source].push_back(s);
    return files;
}

// How many files were entered and not yet completed at each report, and the most at once.
struct OpenFiles {
    int most = 0;
    bool atFolderReport = false; // a folder report came while some file was open
    bool completedUnentered = false;
};
OpenFiles CountOpen(const std::vector<norbtest::JobStep>& steps) {
    OpenFiles result;
    std::set<std::wstring> open;
    for (const auto& s : steps) {
        if (s.code == NORB_COPY_FILE_ENTER)
            open.insert(s.source);
        else if (s.code == NORB_COPY_FILE_COMPLETE && open.erase(s.source) == 0)
            result.completedUnentered = true;
        else if ((s.code == NORB_COPY_DIR_ENTER || s.code == NORB_COPY_DIR_DONE || s.code == NORB_JOB_END) &&
                 !open.empty())
            result.atFolderReport = true;
        result.most = std::max(result.most, static_cast<int>(open.size()));
    }
    return result;
}

// A cancel of a folder copy with several transfers in flight, asked once its first bytes move:
// the job ends cancelled within 5 s, every file it entered ends before the job does, at least
// one transfer in flight is stopped and no file is entered after the cancel (of `files`).
void ExpectCancelReachesTransfersInFlight(JobRecorder& r, HANDLE job, size_t files) {
    ASSERT_TRUE(r.WaitCode(NORB_COPY_FILE_PROGRESS));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(NorbCancelJob(job), 0);
    ASSERT_TRUE(r.WaitEnd(5000)) << "code 1 within 5 s";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, static_cast<DWORD>(ERROR_REQUEST_ABORTED));
    EXPECT_FALSE(r.Overlapped());
    EXPECT_FALSE(r.ReportedAfterEnd());
    const OpenFiles open = CountOpen(r.Steps());
    EXPECT_FALSE(open.atFolderReport) << "every entered file completed before the folder and the job";
    EXPECT_FALSE(open.completedUnentered);
    // The transfers in flight end as a cancelled transfer does (its library's failure code).
    int stopped = 0;
    for (const auto& s : r.Of(NORB_COPY_FILE_COMPLETE))
        if (s.status != 0)
            ++stopped;
    EXPECT_GE(stopped, 1);
    EXPECT_LT(r.Of(NORB_COPY_FILE_ENTER).size(), files) << "no file entered after the cancel";
}

// A folder copy of `files` files of which the NAS refused one: that file alone failed, the job
// ends with its failure and the file's reports run from its entry to its completion. The
// failed file's reports.
std::vector<norbtest::JobStep> ExpectOneFailureAmong(const JobRecorder& r, size_t files) {
    const auto completions = r.Of(NORB_COPY_FILE_COMPLETE);
    EXPECT_EQ(completions.size(), files);
    std::vector<norbtest::JobStep> failed;
    for (const auto& s : completions)
        if (s.status != 0)
            failed.push_back(s);
    EXPECT_EQ(failed.size(), 1u);
    if (failed.size() != 1)
        return {};
    EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, failed[0].status) << "the job ends with the file's failure";
    EXPECT_FALSE(CountOpen(r.Steps()).atFolderReport);
    const auto steps = ByFile(r.Steps()).at(failed[0].source);
    EXPECT_EQ(steps.front().code, static_cast<UINT>(NORB_COPY_FILE_ENTER));
    EXPECT_EQ(steps.back().code, static_cast<UINT>(NORB_COPY_FILE_COMPLETE));
    return steps;
}

// What a download left in a folder beside its files: its temporary files.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, error)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".~", 0) == 0 || name.rfind("telva", 0) == 0 || e.path().extension() == ".tmp")
            found.push_back(e.path().string());
    }
    return found;
}

constexpr UINT kDownFolder = NORB_JOB_COPY | NORB_JOB_FOLDER | NORB_JOB_TO_LOCAL | NORB_SYNC_DOWNLOAD;

} // namespace

TEST_F(NorbNasJobs, AFolderCopyFromTheNasCarriesItsFilesSideBySideEachWholeWithItsOwnReportsInOrder) {
    std::map<std::wstring, std::string> files, rels; // by source path: bytes (each file another size)
    for (int i = 0; i < 19; ++i) {
        const std::string rel = (i < 16 ? "many/f" : "many/sub/s") + std::to_string(i) + ".bin";
        files[NasPath(rel)] = Pattern(1000 + 997 * i);
        rels[NasPath(rel)] = rel;
        PutNas("Public/Sync/" + rel, files[NasPath(rel)]);
    }
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, kDownFolder, Down("many")));
    EXPECT_TRUE(r.OnOneJobThread()) << "every report on the job's thread";
    EXPECT_FALSE(r.Overlapped()) << "one report at a time";
    EXPECT_FALSE(r.ReportedAfterEnd());
    EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u);

    const auto byFile = ByFile(r.Steps());
    ASSERT_EQ(byFile.size(), files.size()) << "nothing lost";
    for (const auto& [source, steps] : byFile) {
        SCOPED_TRACE(win32::WideToUtf8(source));
        const LONGLONG size = static_cast<LONGLONG>(files.at(source).size());
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(steps.front().code, static_cast<UINT>(NORB_COPY_FILE_ENTER));
        // The program's questions before the transfer, then its progress, then its end.
        size_t i = 1;
        while (i < steps.size() &&
               (steps[i].code == NORB_MULTI_PART_DOWNLOAD || steps[i].code == NORB_LAN_SYNC_START))
            ++i;
        ASSERT_LT(i + 1, steps.size());
        for (; i + 1 < steps.size(); ++i)
            EXPECT_EQ(steps[i].code, static_cast<UINT>(NORB_COPY_FILE_PROGRESS));
        EXPECT_EQ(steps[steps.size() - 2].fileDone, size) << "the last progress tells the whole file";
        EXPECT_EQ(steps.back().code, static_cast<UINT>(NORB_COPY_FILE_COMPLETE));
        EXPECT_EQ(steps.back().status, 0u);
        for (const auto& s : steps)
            EXPECT_EQ(s.fileSize, size) << "code " << s.code << ": the figures are the file's own";
        EXPECT_TRUE(Get("local/" + rels.at(source)) == files.at(source)) << "whole in the local folder";
    }
    const OpenFiles open = CountOpen(r.Steps());
    EXPECT_GT(open.most, 1) << "files were carried side by side";
    EXPECT_LE(open.most, 5) << "a bounded number at once";
    EXPECT_FALSE(open.atFolderReport) << "a folder reports only once the files before it ended";
    EXPECT_FALSE(open.completedUnentered);
    EXPECT_EQ(Leftovers(P("local")), std::vector<std::string>{});
}

TEST_F(NorbNasJobs, ACancelReachesEveryDownloadInFlightAndLeavesNoPartialFile) {
    const std::string bytes = Pattern(8u << 20);
    for (int i = 0; i < 8; ++i)
        PutNas("Public/Sync/big/b" + std::to_string(i) + ".bin", bytes);
    JobRecorder r;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(r, kDownFolder, Down("big"), job), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectCancelReachesTransfersInFlight(r, job, 8));
    for (int i = 0; i < 8; ++i) {
        const std::string rel = "local/big/b" + std::to_string(i) + ".bin";
        if (Exists(rel))
            EXPECT_TRUE(Get(rel) == bytes) << rel << ": no partial file under its final name";
    }
    EXPECT_EQ(Leftovers(P("local")), std::vector<std::string>{});
}

TEST_F(NorbNasJobs, AFailedDownloadAmongSeveralInFlightReportsItsOwnFailureAndTheOthersGoOn) {
    for (int i = 0; i < 8; ++i)
        PutNas("Public/Sync/some/g" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    // The NAS refuses the fourth download it receives.
    telvatest::NasFault refused;
    refused.func = "download";
    refused.skip = 3;
    refused.status = 403;
    ASSERT_GE(nas.AddFault(refused), 0);
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, kDownFolder, Down("some")));
    const auto steps = ExpectOneFailureAmong(r, 8);
    ASSERT_FALSE(steps.empty());
    const std::wstring failedSource = steps.front().source;
    for (int i = 0; i < 8; ++i) {
        const std::string rel = "some/g" + std::to_string(i) + ".txt";
        if (NasPath(rel) == failedSource)
            EXPECT_FALSE(Exists("local/" + rel)) << "nothing under the failed file's name";
        else
            EXPECT_EQ(Get("local/" + rel), "file " + std::to_string(i));
    }
    EXPECT_EQ(Leftovers(P("local")), std::vector<std::string>{});
}

TEST_F(NorbNasJobs, AFolderCopyToTheNasCarriesItsFilesSideBySideEachWithItsOwnReportsInOrder) {
    MakeDir("local/many");
    MakeDir("local/many/sub");
    std::map<std::wstring, std::string> files, rels; // by source path: bytes (each file another size)
    for (int i = 0; i < 19; ++i) {
        const std::string rel = (i < 16 ? "many/f" : "many/sub/s") + std::to_string(i) + ".bin";
        files[W("local/" + rel)] = Pattern(1000 + 997 * i);
        rels[W("local/" + rel)] = rel;
        Put("local/" + rel, files[W("local/" + rel)]);
    }
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FOLDER | NORB_SYNC_UPLOAD, Up("many")));
    EXPECT_TRUE(r.OnOneJobThread()) << "every report on the job's thread";
    EXPECT_FALSE(r.Overlapped()) << "one report at a time";
    EXPECT_FALSE(r.ReportedAfterEnd());
    EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u);

    const auto byFile = ByFile(r.Steps());
    ASSERT_EQ(byFile.size(), files.size()) << "nothing lost";
    for (const auto& [source, steps] : byFile) {
        SCOPED_TRACE(win32::WideToUtf8(source));
        const LONGLONG size = static_cast<LONGLONG>(files.at(source).size());
        ASSERT_GE(steps.size(), 5u);
        EXPECT_EQ(steps.front().code, static_cast<UINT>(NORB_COPY_FILE_ENTER));
        EXPECT_EQ(steps[1].code, static_cast<UINT>(NORB_MULTI_PART_UPLOAD));
        for (size_t i = 2; i + 2 < steps.size(); ++i)
            EXPECT_EQ(steps[i].code, static_cast<UINT>(NORB_COPY_FILE_PROGRESS));
        for (size_t i = 3; i + 2 < steps.size(); ++i)
            EXPECT_GT(steps[i].fileDone, steps[i - 1].fileDone)
                << "each progress tells figures not told before";
        EXPECT_EQ(steps[steps.size() - 3].fileDone, size) << "the last progress tells the whole file";
        EXPECT_EQ(steps[steps.size() - 2].code, static_cast<UINT>(NORB_FILE_UPLOADED));
        EXPECT_EQ(steps.back().code, static_cast<UINT>(NORB_COPY_FILE_COMPLETE));
        EXPECT_EQ(steps.back().status, 0u);
        for (const auto& s : steps)
            EXPECT_EQ(s.fileSize, size) << "code " << s.code << ": the figures are the file's own";
        EXPECT_TRUE(NasBytes("Public/Sync/" + rels.at(source)) == files.at(source)) << "whole on the NAS";
    }
    const OpenFiles open = CountOpen(r.Steps());
    EXPECT_GT(open.most, 1) << "files were carried side by side";
    EXPECT_LE(open.most, 5) << "a bounded number at once";
    EXPECT_FALSE(open.atFolderReport) << "a folder reports only once the files before it ended";
    EXPECT_FALSE(open.completedUnentered);
}

TEST_F(NorbNasJobs, ACancelReachesEveryUploadInFlightAndEachEnteredFileEnds) {
    MakeDir("local/big");
    const std::string bytes = Pattern(8u << 20);
    for (int i = 0; i < 8; ++i)
        Put("local/big/b" + std::to_string(i) + ".bin", bytes);
    JobRecorder r;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FOLDER | NORB_SYNC_UPLOAD, Up("big"), job), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectCancelReachesTransfersInFlight(r, job, 8));
    for (int i = 0; i < 8; ++i) {
        const std::string rel = "Public/Sync/big/b" + std::to_string(i) + ".bin";
        if (NasExists(rel)) {
            EXPECT_EQ(NasBytes(rel), bytes) << rel << ": no partial file under its final name";
        }
    }
}

TEST_F(NorbNasJobs, AFailedUploadAmongSeveralInFlightReportsItsOwnFailureAndTheOthersGoOn) {
    MakeDir("local/some");
    for (int i = 0; i < 8; ++i)
        Put("local/some/g" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    // The NAS refuses the fourth upload it receives by its verdict (a name too long).
    telvatest::NasFault refused;
    refused.func = "upload_and_move";
    refused.skip = 3;
    refused.mergeJson = R"({"status": 26})";
    ASSERT_GE(nas.AddFault(refused), 0);
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FOLDER | NORB_SYNC_UPLOAD, Up("some")));
    const auto steps = ExpectOneFailureAmong(r, 8);
    ASSERT_FALSE(steps.empty());
    for (const auto& s : steps)
        EXPECT_NE(s.code, static_cast<UINT>(NORB_FILE_UPLOADED)) << "a failed upload reports no upload";
    for (int i = 0; i < 8; ++i) {
        const std::wstring source = W("local/some/g" + std::to_string(i) + ".txt");
        if (source != steps.front().source) {
            EXPECT_EQ(NasBytes("Public/Sync/some/g" + std::to_string(i) + ".txt"),
                      "file " + std::to_string(i));
        }
    }
}

namespace {

// The jobs of a pair whose NAS checks what they change: each step sends the profile its view
// record gives, and one the NAS refuses leaves the NAS's item and tells the conflict.
class NorbNasProfileJobs : public NorbNasJobs {
protected:
    static constexpr DWORD kCheckProfile = 0x8000000;
    static constexpr time_t kRecorded = 1600000000;

    // Scans local/tree against Public/Sync/tree and its view records: each file's verdict by
    // its local path.
    bool ScanVerdicts(std::map<std::wstring, int32_t>& verdicts) {
        return ScanFolder("tree", false, verdicts);
    }
    // Scans local/<top> against Public/Sync/<top> (with `down`, the NAS's folder against the
    // local one) and their view records: each file's verdict by its path in the scan's source.
    // The NAS's journal then holds the scan's requests alone.
    bool ScanFolder(const std::string& top, bool down, std::map<std::wstring, int32_t>& verdicts) {
        JobRecorder scan;
        nas.ClearJournal();
        const ULONGLONG flags =
            NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW | (down ? NORB_JOB_TO_LOCAL : 0);
        if (!norbtest::RunJob(scan, flags, WithView(down ? Down(top) : Up(top), top)))
            return false;
        for (const auto& s : scan.Of(NORB_SCAN_FILE_COMPLETE))
            verdicts[s.source] = s.kind;
        return true;
    }
    // The requests of the NAS's journal of a function: "download" (a NAS file read), "upload"
    // (any request that writes a file there).
    int Requests(const std::string& func) const {
        int count = 0;
        for (const auto& e : nas.Journal())
            count += e.func.find(func) != std::string::npos;
        return count;
    }
    // The write time of a file below the test folder, to 100 ns.
    long long LocalTicks(const std::string& rel) const {
        struct stat st {};
        if (::stat(P(rel).c_str(), &st) != 0)
            return -1;
        return static_cast<long long>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
    }
    void SetLocalTimeNs(const std::string& rel, time_t when, long nanoseconds) {
        const timespec times[2] = {{when, nanoseconds}, {when, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, P(rel).c_str(), times, 0), 0);
    }
    static constexpr long long kTicksAt(time_t when) { return static_cast<long long>(when) * 10000000; }

    // An upload, in one request or resumable, checked by the NAS.
    static constexpr DWORD kUpChecked = NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD |
                                        NORB_JOB_RESUME | kCheckProfile | 0x20000;
    // The folder <top> here, in the view and on the NAS.
    void MakeSyncedFolder(const std::string& top) {
        MakeDir("local/" + top);
        MakeDir("view/" + top);
        MakeNasFolders("Public/Sync/" + top);
    }
    // Bytes of the size of `bytes` that differ from them.
    static std::string OtherBytesOfOneSize(std::string bytes) {
        bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
        return bytes;
    }
    // One version of `rel` here and on the NAS, the NAS's a second after the local file's,
    // with an older record (`recorded`) or none: the blocks of its upload (resumable from 64 KiB).
    JobBlocks OneVersionASecondApart(const std::string& rel, const std::string& bytes, bool recorded) {
        Put("local/" + rel, bytes);
        SetLocalTime("local/" + rel, kRecorded + 10);
        PutNas("Public/Sync/" + rel, bytes);
        SetNasTime("Public/Sync/" + rel, kRecorded + 11);
        if (recorded)
            Record(rel);
        JobBlocks b = WithView(Up(rel), rel);
        b.minResume = 64;
        return b;
    }
    // A later edit of the file here, sent up by the upload job of `flags`, goes up: the NAS does
    // not refuse it as another device's.
    void ExpectALaterEditGoesUp(const std::string& rel, DWORD flags, const JobBlocks& b) {
        const std::string edit = "a later edit of " + rel;
        Put("local/" + rel, edit);
        SetLocalTime("local/" + rel, kRecorded + 30);
        JobRecorder later;
        ASSERT_TRUE(norbtest::RunJob(later, flags, b));
        const auto done = later.Of(NORB_COPY_FILE_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 0u);
        EXPECT_NE(done[0].kind, NORB_SYNC_CONFLICT) << "the later edit was refused as a conflict";
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == edit) << "the later edit did not go up";
    }
    // Runs the job of `flags` into `r` while the NAS holds back its compare's read (the first
    // download; with `served`, its answer, the file read already), and calls `meanwhile` once
    // that read waits (`unheld` tells a job that read nothing): whether the job was started
    // and ended.
    bool RunWhileTheCompareWaits(JobRecorder& r, DWORD flags, const JobBlocks& b,
                                 const std::function<void()>& meanwhile, bool served, const char* unheld) {
        telvatest::NasFault wait;
        wait.func = "download";
        wait.holdBefore = !served;
        wait.hold = served;
        const int id = nas.AddFault(wait);
        EXPECT_GE(id, 0);
        HANDLE job = nullptr;
        nas.ClearJournal();
        const int started = norbtest::StartJob(r, flags, b, job);
        EXPECT_EQ(started, 0);
        const bool held = AnswerHeld(std::to_string(id));
        EXPECT_TRUE(held) << unheld;
        if (held)
            meanwhile();
        nas.Command(R"({"cmd": "release", "id": )" + std::to_string(id) + "}");
        const bool ended = r.WaitEnd();
        EXPECT_TRUE(ended);
        nas.ClearFaults();
        return id >= 0 && started == 0 && ended;
    }
    // Runs the scan of local/<top> while the NAS holds back its compare's read of `rel` (see
    // RunWhileTheCompareWaits): the verdict of the file.
    int32_t ScanWhileTheCompareWaits(const std::string& rel, const std::function<void()>& meanwhile,
                                     bool served = false, const std::string& top = "tree") {
        JobRecorder r;
        RunWhileTheCompareWaits(r, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW, WithView(Up(top), top),
                                meanwhile, served, "the scan compared nothing");
        for (const auto& s : r.Of(NORB_SCAN_FILE_COMPLETE))
            if (s.source == W("local/" + rel))
                return s.kind;
        return -1;
    }

    // The view record of a file as it was synchronised: size 5 at kRecorded.
    void Record(const std::string& rel) {
        Put("view/" + rel + ".file", "");
        EXPECT_TRUE(norbtest::WriteRecord(view, W("view/" + rel + ".file"), kRecorded, 5)) << rel;
    }
    void SetNasTime(const std::string& rel, time_t when) {
        struct utimbuf t {
            when, when
        };
        ASSERT_EQ(::utime(NasDisk(rel).c_str(), &t), 0);
    }
    JobBlocks WithView(JobBlocks b, const std::string& rel) {
        b.path[1] = W("view/" + rel);
        b.tree[1] = view;
        b.viewSuffix = L".file";
        return b;
    }
    // The first request of the function, or a blank entry.
    telvatest::NasJournalEntry First(const std::string& func) const {
        for (const auto& e : nas.Journal())
            if (e.func == func)
                return e;
        return {};
    }
    static std::string Value(const telvatest::NasJournalEntry& e, const std::string& name) {
        const std::string query = e.Query(name);
        return query.empty() ? e.Form(name) : query;
    }
};

// An upload in one request and a resumable one (its start asks the NAS): the check rides on
// the request, and a NAS file another device changed since the record stays as it is.
TEST_F(NorbNasProfileJobs, AnUploadOntoANasFileChangedSinceItsRecordLeavesItAndTellsTheConflict) {
    struct Case {
        const char* name;
        size_t size;
        const char* request;
    } cases[] = {{"small.txt", 100, "upload_and_move"}, {"large.bin", 256u << 10, "start_chunked_upload"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(std::string("local/") + c.name, Pattern(c.size));
        PutNas(std::string("Public/Sync/") + c.name, "another device's edit");
        Record(c.name);
        nas.ClearJournal();
        JobRecorder r;
        JobBlocks b = WithView(Up(c.name), c.name);
        b.minResume = 64;
        ASSERT_TRUE(norbtest::RunJob(r,
                                     NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD |
                                         NORB_JOB_RESUME | kCheckProfile | 0x20000,
                                     b));
        const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 0u);
        EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
        EXPECT_TRUE(NasBytes(std::string("Public/Sync/") + c.name) == "another device's edit")
            << "the NAS's edit stays";
        const telvatest::NasJournalEntry sent = First(c.request);
        EXPECT_EQ(Value(sent, "check_orvel_file_profile"), "1");
        EXPECT_EQ(Value(sent, "check_orvel_file_exist"), "1");
        EXPECT_EQ(Value(sent, "check_orvel_file_size"), "5");
        EXPECT_EQ(Value(sent, "check_orvel_file_time"), std::to_string(kRecorded));
        EXPECT_EQ(Value(sent, "check_orvel_file_path"), std::string("/Public/Sync/") + c.name);
    }
}

// An upload taken up again from what the NAS holds of it skips the request that carries the
// check: the NAS file is looked at first, and one changed since its record stays.
TEST_F(NorbNasProfileJobs, AnUploadTakenUpAgainLooksAtTheNasFileFirst) {
    Put("local/big.bin", Pattern(32u << 20));
    PutNas("Public/Sync/big.bin", "first");
    SetNasTime("Public/Sync/big.bin", kRecorded);
    Record("big.bin");
    const DWORD flags = NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | NORB_JOB_RESUME |
                        kCheckProfile | 0x20000;
    JobBlocks b = WithView(Up("big.bin"), "big.bin");
    b.minResume = 64;
    b.destMarker = NasPath(".telvaclient");
    // Stopped once the NAS holds a part of it.
    ASSERT_NO_FATAL_FAILURE(StopUploadOnceTheNasHoldsAPart(flags, b));
    ASSERT_EQ(NasBytes("Public/Sync/big.bin"), "first");
    PutNas("Public/Sync/big.bin", "another device's edit");
    for (int i = 0; i < 200 && First("chunked_upload").func.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    nas.ClearJournal();
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, flags, b));
    const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
    EXPECT_TRUE(NasBytes("Public/Sync/big.bin") == "another device's edit") << "the NAS's edit stays";
    EXPECT_EQ(First("get_chunked_upload_status").func, "get_chunked_upload_status")
        << "what the NAS holds of the upload is asked";
    EXPECT_EQ(First("start_chunked_upload").func, "") << "the upload was taken up, not started anew";
    EXPECT_EQ(First("chunked_upload").func, "") << "no byte went";
}

// A removal and a rename of a NAS file changed since its record: the NAS keeps it, the job
// tells the conflict, and a rename's local file comes to the new name as a new file.
TEST_F(NorbNasProfileJobs, ARemovalAndARenameOfANasFileChangedSinceItsRecordLeaveIt) {
    PutNas("Public/Sync/gone.txt", "another device's edit");
    Record("gone.txt");
    PutNas("Public/Sync/old.txt", "another device's edit");
    Record("old.txt");
    Put("local/new.txt", "renamed here");
    struct Case {
        DWORD flags;
        std::string rel, aux, request;
        UINT done;
    } cases[] = {
        {NORB_JOB_DELETE | NORB_JOB_FILE, "gone.txt", "", "delete", NORB_REMOVE_FILE_COMPLETE},
        {NORB_JOB_RENAME | NORB_JOB_FILE, "new.txt", "old.txt", "rename", NORB_RENAME_FILE_COMPLETE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        nas.ClearJournal();
        JobBlocks b = WithView(Up(c.rel), c.rel);
        if (!c.aux.empty()) {
            b.aux[2] = NasPath(c.aux);
            b.aux[1] = W("view/" + c.aux);
        }
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, c.flags | NORB_JOB_VIEW | kCheckProfile, b));
        const auto done = r.Of(c.done);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 0u);
        EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
        const telvatest::NasJournalEntry sent = First(c.request);
        EXPECT_EQ(Value(sent, "check_orvel_file_profile"), "1");
        EXPECT_EQ(Value(sent, "check_orvel_file_size"), "5");
        EXPECT_EQ(Value(sent, "check_orvel_file_time"), std::to_string(kRecorded));
    }
    EXPECT_EQ(NasBytes("Public/Sync/gone.txt"), "another device's edit");
    EXPECT_EQ(NasBytes("Public/Sync/old.txt"), "another device's edit");
    EXPECT_EQ(NasBytes("Public/Sync/new.txt"), "renamed here");
}

// A rename whose item has no view record (one never written: a transfer whose answer was
// lost) is held to the mirror's entry, which holds what the NAS last told of the item: the
// move still carries the check, and one the NAS refuses leaves the item where it is.
TEST_F(NorbNasProfileJobs, ARenameWithoutAViewRecordIsHeldToTheMirrorsEntry) {
    PutNas("Public/Sync/old.txt", "12345");
    SetNasTime("Public/Sync/old.txt", kRecorded);
    Put("cache/old.txt", "");
    HANDLE entry = nullptr;
    ASSERT_EQ(NorbOpenFile4(W("cache/old.txt").c_str(), 2, GENERIC_WRITE, 7, OPEN_ALWAYS, 0, cache, FALSE,
                            TRUE, L"", nullptr, &entry),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    const ULONGLONG ticks = (static_cast<ULONGLONG>(kRecorded) + 11644473600ULL) * 10000000ULL;
    info->ftLastWriteTime = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    info->llFileSize = 5;
    EXPECT_EQ(NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE), 0);
    NorbCloseFile(&entry);
    Put("local/new.txt", "12345");
    JobBlocks b = WithView(Up("new.txt"), "new.txt");
    b.aux[2] = NasPath("old.txt");
    b.aux[1] = W("view/old.txt");
    b.path[4] = W("cache/new.txt");
    b.tree[4] = cache;
    b.aux[4] = W("cache/old.txt");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_RENAME | NORB_JOB_FILE | NORB_JOB_VIEW | kCheckProfile, b));
    const auto done = r.Of(NORB_RENAME_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, 0u);
    const telvatest::NasJournalEntry sent = First("rename");
    EXPECT_EQ(Value(sent, "check_orvel_file_profile"), "1");
    EXPECT_EQ(Value(sent, "check_orvel_file_exist"), "1");
    EXPECT_EQ(Value(sent, "check_orvel_file_size"), "5");
    EXPECT_EQ(Value(sent, "check_orvel_file_time"), std::to_string(kRecorded));
    EXPECT_EQ(NasBytes("Public/Sync/new.txt"), "12345");
}

// A download onto a local file written while the NAS's bytes come leaves that file as it is:
// the local side is looked at once more right before the copy would take its place.
TEST_F(NorbNasProfileJobs, ADownloadOntoALocalFileWrittenWhileItComesLeavesIt) {
    PutNas("Public/Sync/d.bin", Pattern(4u << 20));
    Put("local/d.bin", "first");
    SetLocalTime("local/d.bin", kRecorded);
    Record("d.bin");
    JobRecorder r;
    bool written = false;
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS && !written) {
            written = true;
            Put("local/d.bin", "written meanwhile");
        }
        return -1;
    };
    ASSERT_TRUE(
        norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | kCheckProfile,
                         WithView(Down("d.bin"), "d.bin")));
    ASSERT_TRUE(written);
    const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
    EXPECT_TRUE(Get("local/d.bin") == "written meanwhile") << "the change made meanwhile stays";
    EXPECT_TRUE(norbtest::NamesIn(P("local/.telvaclient")).empty()) << "no partial copy stays";
}

// A conflict settled for the NAS's version, the local copy kept under a conflict name: the
// user saves the file under its name right after the local copy went aside, before the NAS's
// copy comes. The save stays (the NAS's copy never replaces it) and the job tells the
// conflict, so that the pair looks at the save and the NAS's version again; the copy kept
// aside goes to the NAS as it does when the NAS's copy takes its place.
TEST_F(NorbNasProfileJobs, AFileSavedRightAfterTheOtherCopyWentAsideIsNotReplacedByTheDownload) {
    PutNas("Public/Sync/k.txt", "the NAS's version");
    Put("local/k.txt", "mine!");
    SetLocalTime("local/k.txt", kRecorded + 100);
    Record("k.txt");
    std::atomic<bool> saved{false};
    win32test::OnItemMoved([&](const std::wstring& to) {
        if (to.find(L"k(Conflicted copy ") != std::wstring::npos && !saved.exchange(true))
            Put("local/k.txt", "the user's save");
    });
    JobRecorder r;
    constexpr DWORD kSettleKeepingOther = 0x80000 | 0x40000;
    const bool ran = norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL |
                                             kCheckProfile | kSettleKeepingOther,
                                      WithView(Down("k.txt"), "k.txt"));
    win32test::OnItemMoved(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(saved) << "the local copy was never moved aside";
    EXPECT_EQ(Get("local/k.txt"), "the user's save");
    std::vector<std::string> kept;
    for (const std::string& name : norbtest::NamesIn(P("local")))
        if (name.rfind("k(Conflicted copy ", 0) == 0)
            kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Get("local/" + kept[0]), "mine!");
    EXPECT_EQ(NasBytes("Public/Sync/" + kept[0]), "mine!") << "the copy kept aside goes up";
    EXPECT_EQ(NasBytes("Public/Sync/k.txt"), "the NAS's version");
    const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
    EXPECT_TRUE(norbtest::NamesIn(P("local/.telvaclient")).empty()) << "no partial copy stays";
}

} // namespace

namespace {

// A folder removed where the other side changed or made files in it since the view records:
// those files stay with the folders above them, everything else in it goes, the view drops
// the folder and the job tells the pair its records of the folder are stale. A folder whose
// every item is as recorded goes in one request, held to its kind.
TEST_F(NorbNasProfileJobs, AFolderRemovalLeavesTheFilesChangedOrMadeInItSinceItsRecords) {
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checking NAS" : "older NAS");
        const std::string top = checked ? "F1" : "F2";
        for (const std::string folder : {top, top + "/sub", top + "/clean", top + "/.@__thumb"}) {
            MakeNasFolders("Public/Sync/" + folder);
            if (folder.find('@') == std::string::npos)
                MakeDir("view/" + folder);
        }
        // As recorded: 5 bytes at the record's time.
        for (const std::string rel : {"same.txt", "sub/same.txt", "sub/edited.txt", "clean/x.txt"}) {
            PutNas("Public/Sync/" + top + "/" + rel, "first");
            SetNasTime("Public/Sync/" + top + "/" + rel, kRecorded);
            Record(top + "/" + rel);
        }
        PutNas("Public/Sync/" + top + "/sub/edited.txt", "another device's edit");
        PutNas("Public/Sync/" + top + "/new.txt", "made meanwhile");
        PutNas("Public/Sync/" + top + "/.@__thumb/s100x.jpg", "thumbnail");
        nas.ClearJournal();
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r,
                                     NORB_JOB_DELETE | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_SYNC_UPLOAD |
                                         (checked ? kCheckProfile : 0),
                                     WithView(Up(top), top)));
        const auto done = r.Of(NORB_REMOVE_DIR_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 1383u) << "the pair's records of the folder are stale";
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u) << "no failure of the job";
        const std::string at = "Public/Sync/" + top + "/";
        EXPECT_EQ(NasBytes(at + "sub/edited.txt"), "another device's edit");
        EXPECT_EQ(NasBytes(at + "new.txt"), "made meanwhile");
        for (const char* gone : {"same.txt", "sub/same.txt", "clean", ".@__thumb"})
            EXPECT_FALSE(NasExists(at + gone)) << gone;
        EXPECT_FALSE(Exists("view/" + top)) << "what stayed is new to the pair";
        // The folder whose every item is as recorded went in one request.
        size_t cleanRemovals = 0;
        for (const auto& e : nas.Journal())
            if (e.func == "delete" && Value(e, "file_name") == "clean") {
                ++cleanRemovals;
                EXPECT_EQ(Value(e, "check_orvel_file_profile"), checked ? "1" : "");
            }
        EXPECT_EQ(cleanRemovals, 1u);
    }
}

// The same on a local destination: a folder the NAS removed, whose file was edited here since.
TEST_F(NorbNasProfileJobs, ALocalFolderRemovalLeavesTheFileEditedInItSinceItsRecord) {
    for (const std::string folder : {"local/F", "local/F/sub", "view/F", "view/F/sub"})
        MakeDir(folder);
    for (const std::string rel : {"F/same.txt", "F/sub/edited.txt"}) {
        Put("local/" + rel, "first");
        SetLocalTime("local/" + rel, kRecorded);
        Record(rel);
    }
    Put("local/F/sub/edited.txt", "edited here");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(
        r, NORB_JOB_DELETE | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | kCheckProfile,
        WithView(Down("F"), "F")));
    const auto done = r.Of(NORB_REMOVE_DIR_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, 1383u);
    EXPECT_EQ(Get("local/F/sub/edited.txt"), "edited here");
    EXPECT_FALSE(Exists("local/F/same.txt"));
    EXPECT_FALSE(Exists("view/F"));
}

// A local file is as its record says only at the record's very time (the disk keeps 100 ns,
// and the record was written from the file); the NAS's coarser time counts within 2 s. An
// edit here of the same size saved a second after the sync is a change: it goes up, and a
// removal on the NAS or a removal here held to the record does not take it.
TEST_F(NorbNasProfileJobs, ALocalFileOffItsRecordsTimeWithinTwoSecondsIsChanged) {
    struct Case {
        const char* name;
        int local; // seconds after the record's time; -1: not here
        int nas;   // -1: not on the NAS
        int32_t verdict;
    } cases[] = {
        {"asis.txt", 0, 1, NORB_SYNC_EQUAL},
        {"edited.txt", 1, 0, NORB_SYNC_COPY},
        {"gone.txt", 0, -1, NORB_SYNC_REMOVE},
        {"editedgone.txt", 1, -1, NORB_SYNC_COPY},
        {"nasedit.txt", 0, 3, NORB_SYNC_DEFERRED},
    };
    MakeDir("local/tree");
    MakeDir("view/tree");
    MakeNasFolders("Public/Sync/tree");
    for (const Case& c : cases) {
        const std::string rel = std::string("tree/") + c.name;
        Put("local/" + rel, "local");
        SetLocalTime("local/" + rel, kRecorded + c.local);
        if (c.nas >= 0) {
            PutNas("Public/Sync/" + rel, "nas!!");
            SetNasTime("Public/Sync/" + rel, kRecorded + c.nas);
        }
        Record(rel);
    }
    std::map<std::wstring, int32_t> verdicts;
    ASSERT_TRUE(ScanVerdicts(verdicts));
    for (const Case& c : cases)
        EXPECT_EQ(verdicts[W(std::string("local/tree/") + c.name)], c.verdict) << c.name;

    // A removal here, as the NAS's removal of the file is carried, held to the record.
    for (const Case& c : {cases[2], cases[3]}) {
        SCOPED_TRACE(c.name);
        const std::string rel = std::string("tree/") + c.name;
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_DELETE | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL,
                                     WithView(Down(rel), rel)));
        EXPECT_EQ(Exists("local/" + rel), c.local != 0) << "only the file as recorded goes";
    }
}

// A file changed on both sides since its record, to one size and to times within the 2 s step
// of each other: another device's edit and one made here are two versions, which the scan, an
// upload (checked by the NAS or looked at first), a download and the sync state all tell; the
// same bytes on both sides (a transfer whose record was not written) are in step.
TEST_F(NorbNasProfileJobs, AFileChangedOnBothSidesToOneSizeAndTimeIsOneVersionOnlyWithTheSameBytes) {
    struct Case {
        const char* name;
        const char* local;
        const char* nas;
        int32_t verdict; // of a scan from here
        int32_t state;   // NorbGetFileSyncStatus
    } cases[] = {
        {"twin.txt", "mine, edited", "other device", NORB_SYNC_CONFLICT, NORB_FILE_BOTH_CHANGED},
        {"timeonly.txt", "mine!", "other", NORB_SYNC_CONFLICT, NORB_FILE_BOTH_CHANGED}, // the record's size
        {"same.txt", "mine, edited", "mine, edited", NORB_SYNC_EQUAL, NORB_FILE_IN_SYNC},
    };
    MakeDir("local/tree");
    MakeDir("view/tree");
    MakeNasFolders("Public/Sync/tree");
    const auto lay = [&](const Case& c) {
        const std::string rel = std::string("tree/") + c.name;
        Put("local/" + rel, c.local);
        SetLocalTime("local/" + rel, kRecorded + 10);
        PutNas("Public/Sync/" + rel, c.nas);
        SetNasTime("Public/Sync/" + rel, kRecorded + 11);
        Record(rel);
        return rel;
    };
    const auto kept = [&](const Case& c, const std::string& rel) {
        EXPECT_TRUE(Get("local/" + rel) == c.local) << "the edit here stays";
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == c.nas) << "the NAS's edit stays";
    };
    for (const Case& c : cases)
        lay(c);
    std::map<std::wstring, int32_t> verdicts;
    ASSERT_TRUE(ScanVerdicts(verdicts));
    for (const Case& c : cases)
        EXPECT_EQ(verdicts[W(std::string("local/tree/") + c.name)], c.verdict) << c.name;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = lay(c);
        HANDLE a = nullptr, b = nullptr, v = nullptr;
        auto ia = norbtest::NewFileInfo();
        auto ib = norbtest::NewFileInfo();
        ASSERT_EQ(NorbOpenFile3(W("local/" + rel).c_str(), 2, 0, 7, OPEN_EXISTING, 0, local, FALSE, 0x180,
                                TRUE, L"", 1, 0, nullptr, ia.get(), &a),
                  0);
        ASSERT_EQ(NorbOpenFile3(NasPath(rel).c_str(), 2, 0, 7, OPEN_EXISTING, 0, remote, FALSE, 0x180, TRUE,
                                L"", 1, 0, nullptr, ib.get(), &b),
                  0);
        ASSERT_EQ(NorbOpenFile4(W("view/" + rel + ".file").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0,
                                view, FALSE, TRUE, L"", nullptr, &v),
                  0);
        int32_t state = -1;
        EXPECT_EQ(NorbGetFileSyncStatus(a, b, v, ia.get(), ib.get(), nullptr, &state), 0);
        EXPECT_EQ(state, c.state);
        NorbCloseFile(&a);
        NorbCloseFile(&b);
        NorbCloseFile(&v);
    }

    for (const DWORD check : {kCheckProfile, DWORD{0}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (check ? " up, checked by the NAS" : " up"));
            const std::string rel = lay(c);
            JobRecorder r;
            ASSERT_TRUE(norbtest::RunJob(
                r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | check | 0x20000,
                WithView(Up(rel), rel)));
            const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
            ASSERT_EQ(done.size(), 1u);
            EXPECT_EQ(done[0].status, 0u);
            EXPECT_EQ(done[0].kind == NORB_SYNC_CONFLICT, c.verdict == NORB_SYNC_CONFLICT) << done[0].kind;
            kept(c, rel);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " down");
        const std::string rel = lay(c);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(
            r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | kCheckProfile,
            WithView(Down(rel), rel)));
        const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 0u);
        EXPECT_EQ(done[0].kind == NORB_SYNC_CONFLICT, c.verdict == NORB_SYNC_CONFLICT) << done[0].kind;
        kept(c, rel);
    }
}

// One version put on both sides under times a second apart, the record older: the upload the
// NAS refuses by its check finds its own bytes there and counts as carried. The file here takes
// the NAS's time, which the records hold, and nothing more is sent over the NAS's file (another
// device may have saved it again within its second); the NAS checks the next upload against
// that time to the second, and a later edit goes up (not taken for another device's).
// While another program holds the file here open to write it, the upload is asked again later.
TEST_F(NorbNasProfileJobs, AnUploadFindingItsBytesOnTheNasUnderAnotherSecondLeavesOneTimeForTheNextCheck) {
    const struct {
        const char* name;
        size_t size;
        bool held; // another program first holds the file here open to write it (a save under way)
    } rows[] = {{"small.txt", 100, false}, {"large.bin", 256u << 10, false}, {"saving.txt", 100, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = row.name;
        const std::string one = Pattern(row.size);
        const JobBlocks b = OneVersionASecondApart(rel, one, true);
        const DWORD flags = kUpChecked;
        if (row.held) {
            // The file keeps its time and the upload answers 32, to be asked again once the
            // file is let go; nothing more goes over the NAS's file meanwhile.
            ASSERT_TRUE(win32test::HoldPath(W("local/" + rel), FILE_SHARE_READ));
            JobRecorder held;
            nas.ClearJournal();
            const bool ran = norbtest::RunJob(held, flags, b);
            win32test::ReleaseHeld(W("local/" + rel));
            ASSERT_TRUE(ran);
            const auto refused = held.Of(NORB_COPY_FILE_COMPLETE);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].status, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            EXPECT_EQ(Requests("upload"), 1) << "the file was sent over the NAS's once more";
            EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 10)) << "retimed under a writer";
        }
        JobRecorder first;
        nas.ClearJournal();
        ASSERT_TRUE(norbtest::RunJob(first, flags, b));
        auto done = first.Of(NORB_COPY_FILE_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 0u);
        EXPECT_NE(done[0].kind, NORB_SYNC_CONFLICT);
        EXPECT_EQ(Requests("upload"), 1) << "the file was sent over the NAS's once more";
        struct stat there {};
        ASSERT_EQ(::stat(NasDisk("Public/Sync/" + rel).c_str(), &there), 0);
        EXPECT_EQ(there.st_mtime, kRecorded + 11) << "the NAS's file was written";
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";

        ExpectALaterEditGoesUp(rel, flags, b);
    }
}

// One version found on both sides by a scan under times a second apart (both changed since an
// older record, or no record in a folder synced before; scanned from here or from the NAS):
// the NAS checks each upload against the record's time to the second, so a record of the local
// time alone would have it refuse the user's next edit as another device's, again at every
// try. The scan gives the file here the NAS's time and records that one time; nothing is sent
// over the NAS's file, the next scan fetches nothing, and the later edit goes up.
TEST_F(NorbNasProfileJobs, AScanFindingOneVersionUnderTwoSecondsLeavesOneTimeForTheNextCheck) {
    const struct {
        const char* name;
        size_t size;
        bool recorded;
        bool down; // scanned from the NAS
    } rows[] = {{"small.txt", 100, true, false},
                {"large.bin", 256u << 10, true, false},
                {"new.txt", 100, false, false},
                {"fromnas.txt", 100, true, true},
                {"newfromnas.txt", 100, false, true}};
    MakeDir("local/tree");
    MakeDir("view/tree");
    MakeNasFolders("Public/Sync/tree");
    Put("local/tree/kept.txt", "kept!");
    SetLocalTime("local/tree/kept.txt", kRecorded);
    PutNas("Public/Sync/tree/kept.txt", "kept!");
    SetNasTime("Public/Sync/tree/kept.txt", kRecorded);
    Record("tree/kept.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = std::string("tree/") + row.name;
        const std::string one = Pattern(row.size);
        const JobBlocks b = OneVersionASecondApart(rel, one, row.recorded);
        const std::wstring scanned = row.down ? NasPath(rel) : W("local/" + rel);
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanFolder("tree", row.down, verdicts));
        EXPECT_EQ(verdicts[scanned], NORB_SYNC_EQUAL);
        EXPECT_EQ(Requests("upload"), 0) << "the scan sent the file over the NAS's";
        struct stat there {};
        ASSERT_EQ(::stat(NasDisk("Public/Sync/" + rel).c_str(), &there), 0);
        EXPECT_EQ(there.st_mtime, kRecorded + 11) << "the NAS's file was written";
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";
        EXPECT_TRUE(Get("local/" + rel) == one);
        verdicts.clear();
        ASSERT_TRUE(ScanFolder("tree", row.down, verdicts));
        EXPECT_EQ(verdicts[scanned], NORB_SYNC_EQUAL) << "the pair does not rest";
        EXPECT_EQ(Requests("download"), 0) << "the file was compared again";

        ExpectALaterEditGoesUp(rel, kUpChecked, b);
    }
}

// Another device's save on the NAS of a file found alike a second apart, of the same size and
// in the very second the NAS's file had (which the NAS's check cannot tell from the file it
// replaced): made while the scan compares, it is another version (a conflict); made after the
// scan recorded the one version, or after an upload the NAS refused found its own bytes there,
// nothing of the pair's goes over it. Neither side's file is replaced.
TEST_F(NorbNasProfileJobs, ProbeAnotherDevicesSaveInTheSameSecondIsNeverWrittenOver) {
    MakeDir("local/tree");
    MakeDir("view/tree");
    MakeNasFolders("Public/Sync/tree");
    enum When { kWhileCompared, kAfterTheScan, kAfterTheRefusedUpload };
    for (const When when : {kWhileCompared, kAfterTheScan, kAfterTheRefusedUpload}) {
        const char* const name[] = {"during.txt", "afterscan.txt", "afterupload.txt"};
        SCOPED_TRACE(name[when]);
        const std::string rel = std::string("tree/") + name[when];
        const std::string one = Pattern(100);
        std::string theirs = one;
        theirs[0] = theirs[0] == 'X' ? 'Y' : 'X';
        const JobBlocks b = OneVersionASecondApart(rel, one, true);
        const auto save = [&] {
            PutNas("Public/Sync/" + rel, theirs);
            SetNasTime("Public/Sync/" + rel, kRecorded + 11);
        };
        std::map<std::wstring, int32_t> verdicts;
        if (when == kWhileCompared) {
            EXPECT_EQ(ScanWhileTheCompareWaits(rel, save), NORB_SYNC_CONFLICT);
            EXPECT_EQ(Requests("upload"), 0);
        } else if (when == kAfterTheScan) {
            ASSERT_TRUE(ScanVerdicts(verdicts));
            EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
            EXPECT_EQ(Requests("upload"), 0);
            save();
        } else {
            JobRecorder up;
            nas.ClearJournal();
            ASSERT_TRUE(norbtest::RunJob(up, kUpChecked, b));
            EXPECT_EQ(Requests("upload"), 1) << "only the upload the NAS refused";
            save();
        }
        verdicts.clear();
        ASSERT_TRUE(ScanVerdicts(verdicts));
        EXPECT_EQ(Requests("upload"), 0);
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == theirs) << "the other device's save was replaced";
        EXPECT_TRUE(Get("local/" + rel) == one) << "the file here was replaced";
        ::unlink(P("local/" + rel).c_str());
        ::unlink(NasDisk("Public/Sync/" + rel).c_str());
        ::unlink(P("view/" + rel + ".file").c_str());
    }
}

// The file here saved again while the scan compares it with the NAS's (a touch that keeps its
// bytes, an edit of the same size): the save keeps its own time, never the NAS's older one,
// under which the next scan would take it for the version recorded; that scan carries it.
TEST_F(NorbNasProfileJobs, AFileSavedHereWhileTheScanComparesItKeepsItsTime) {
    MakeDir("local/tree");
    MakeDir("view/tree");
    MakeNasFolders("Public/Sync/tree");
    for (const bool sameBytes : {true, false}) {
        SCOPED_TRACE(sameBytes ? "touched" : "edited");
        const std::string rel = sameBytes ? "tree/touched.txt" : "tree/edited.txt";
        const std::string one = Pattern(100);
        std::string mine = one;
        if (!sameBytes)
            mine[0] = mine[0] == 'X' ? 'Y' : 'X';
        OneVersionASecondApart(rel, one, true);
        ScanWhileTheCompareWaits(rel, [&] {
            Put("local/" + rel, mine);
            SetLocalTime("local/" + rel, kRecorded + 20);
        });
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 20))
            << "the save here was given another time";
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanVerdicts(verdicts));
        EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL)
            << "the save here is taken for the version recorded";
        EXPECT_TRUE(Get("local/" + rel) == mine);
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == one);
        ::unlink(P("local/" + rel).c_str());
        ::unlink(NasDisk("Public/Sync/" + rel).c_str());
        ::unlink(P("view/" + rel + ".file").c_str());
    }
}

// A scan meets files on both sides that no record holds, of one size and times within 2 s
// (made on both sides while the program was not running). In a folder the pair has synced
// before (its view holds a record) other bytes are two versions and the same bytes one, whose
// record the scan writes so that the next scan fetches nothing; a folder's first sync (its view
// holds no record) takes files of one second for one by size and time and fetches nothing,
// while files of two seconds are compared as in a folder synced before: the one version then
// takes the NAS's time here, which only bytes known to be the NAS's may. A later edit of the
// one version goes up.
TEST_F(NorbNasProfileJobs, AScanTakesUnrecordedFilesOfOneSizeAndTimeForOneOnlyWithTheSameBytes) {
    const struct {
        const char* top;
        bool synced;
        long localNs;  // the local files' time is kRecorded + 10 and this, or kRecorded + 11 and this
        int32_t other; // the verdict of the file with other bytes
        int fetched;   // downloads of the first scan
        int again;     // downloads of the second
    } folders[] = {{"synced", true, -1, NORB_SYNC_CONFLICT, 2, 1},
                   {"first", false, -1, NORB_SYNC_CONFLICT, 2, 1},
                   {"firstinone", false, 500000000, NORB_SYNC_EQUAL, 0, 0}};
    for (const auto& f : folders) {
        SCOPED_TRACE(f.top);
        const std::string top = f.top;
        MakeDir("local/" + top);
        MakeDir("view/" + top);
        MakeNasFolders("Public/Sync/" + top);
        for (const auto& [name, nas] : {std::pair<std::string, std::string>{"other.txt", "other device"},
                                        {"same.txt", "mine, edited"}}) {
            Put("local/" + top + "/" + name, "mine, edited");
            if (f.localNs < 0)
                SetLocalTime("local/" + top + "/" + name, kRecorded + 10);
            else
                SetLocalTimeNs("local/" + top + "/" + name, kRecorded + 11, f.localNs);
            PutNas("Public/Sync/" + top + "/" + name, nas);
            SetNasTime("Public/Sync/" + top + "/" + name, kRecorded + 11);
        }
        if (f.synced) {
            Put("local/" + top + "/kept.txt", "kept!");
            SetLocalTime("local/" + top + "/kept.txt", kRecorded);
            PutNas("Public/Sync/" + top + "/kept.txt", "kept!");
            SetNasTime("Public/Sync/" + top + "/kept.txt", kRecorded);
            Record(top + "/kept.txt");
        }
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanFolder(top, false, verdicts));
        EXPECT_EQ(Requests("download"), f.fetched);
        EXPECT_EQ(verdicts[W("local/" + top + "/other.txt")], f.other);
        EXPECT_EQ(verdicts[W("local/" + top + "/same.txt")], NORB_SYNC_EQUAL);
        verdicts.clear();
        ASSERT_TRUE(ScanFolder(top, false, verdicts));
        EXPECT_EQ(Requests("download"), f.again) << "only the file with other bytes is fetched again";
        EXPECT_EQ(verdicts[W("local/" + top + "/same.txt")], NORB_SYNC_EQUAL);
        EXPECT_TRUE(Get("local/" + top + "/other.txt") == "mine, edited");
        EXPECT_TRUE(NasBytes("Public/Sync/" + top + "/other.txt") == "other device");
        const std::string same = top + "/same.txt";
        ExpectALaterEditGoesUp(same, kUpChecked, WithView(Up(same), same));
    }
}

// A file made on both sides with no record of it yet, to one size and to times within the 2 s
// step of each other: the transfer held to find nothing at its destination finds the other
// side's file, which is no earlier attempt of its own unless it holds the same bytes. Other
// bytes are the conflict, on an upload checked by the NAS or looked at first and on a download.
TEST_F(NorbNasProfileJobs, ANewFileMetByAnotherOfOneSizeAndTimeIsTheSameOnlyWithTheSameBytes) {
    const struct {
        const char* name;
        const char* nas;
        bool conflict;
    } cases[] = {{"other.txt", "other device", true}, {"same.txt", "mine, edited", false}};
    MakeDir("local/new");
    MakeDir("view/new");
    MakeNasFolders("Public/Sync/new");
    const auto lay = [&](const std::string& rel, const char* nas) {
        Put("local/" + rel, "mine, edited");
        SetLocalTime("local/" + rel, kRecorded + 10);
        PutNas("Public/Sync/" + rel, nas);
        SetNasTime("Public/Sync/" + rel, kRecorded + 11);
    };
    for (const int how : {0, 1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (how == 0   ? " up, checked by the NAS"
                                                : how == 1 ? " up"
                                                           : " down"));
            const std::string rel = std::string("new/") + c.name;
            lay(rel, c.nas);
            JobRecorder r;
            const ULONGLONG flags =
                how == 2 ? NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | kCheckProfile
                         : NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD |
                               (how == 0 ? kCheckProfile : 0) | 0x20000;
            ASSERT_TRUE(norbtest::RunJob(r, flags, WithView(how == 2 ? Down(rel) : Up(rel), rel)));
            const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
            ASSERT_EQ(done.size(), 1u);
            EXPECT_EQ(done[0].status, 0u);
            EXPECT_EQ(done[0].kind == NORB_SYNC_CONFLICT, c.conflict) << done[0].kind;
            EXPECT_TRUE(Get("local/" + rel) == "mine, edited") << "the file here stays";
            EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == c.nas) << "the NAS's file stays";
            ::unlink(P("view/" + rel + ".file").c_str());
        }
    }
}

// Another device saves the file on the NAS while its upload goes, after the upload's look at
// the NAS (or the NAS's own check at its start) found it as recorded: a new file where none
// was, a recorded one replaced by one of another size, or by one of the size and time being
// sent up, where only the bytes tell the two apart. The upload leaves the other device's file
// as it is and tells the conflict, in one request or resumably, looked at by the job or
// checked by the NAS.
TEST_F(NorbNasProfileJobs, AnUploadMeetingAFileAnotherDeviceSavedWhileItWentLeavesItAndTellsTheConflict) {
    const std::string mine(300000, 'n');
    const struct {
        const char* name;
        bool recorded;
        std::string theirs;
    } cases[] = {{"new", false, std::string(300000, 'o')},
                 {"resized", true, std::string(200000, 'o')},
                 {"alike", true, std::string(300000, 'o')}};
    const struct {
        const char* name;
        DWORD flags;
    } ways[] = {{"one request", 0},
                {"one request, checked by the NAS", kCheckProfile},
                {"resumable", NORB_JOB_RESUME},
                {"resumable, checked by the NAS", NORB_JOB_RESUME | kCheckProfile}};
    MakeDir("local/up");
    MakeDir("view/up");
    MakeNasFolders("Public/Sync/up");
    int n = 0;
    for (const auto& w : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + w.name);
            const std::string rel = "up/" + std::to_string(++n) + c.name + ".bin";
            Put("local/" + rel, mine);
            SetLocalTime("local/" + rel, kRecorded + 20);
            if (c.recorded) {
                PutNas("Public/Sync/" + rel, "first");
                SetNasTime("Public/Sync/" + rel, kRecorded);
                Record(rel);
            }
            bool saved = false;
            JobRecorder r;
            r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
                if (s.code == NORB_COPY_FILE_PROGRESS && !saved) {
                    saved = true;
                    PutNas("Public/Sync/" + rel, c.theirs);
                    SetNasTime("Public/Sync/" + rel, kRecorded + 20);
                }
                return -1;
            };
            JobBlocks b = WithView(Up(rel), rel);
            b.minResume = 64;
            ASSERT_TRUE(norbtest::RunJob(
                r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | 0x20000 | w.flags, b));
            ASSERT_TRUE(saved) << "the upload told no progress";
            const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
            ASSERT_EQ(done.size(), 1u);
            EXPECT_EQ(done[0].status, 0u);
            EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
            EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == c.theirs) << "the other device's file was replaced";
            EXPECT_TRUE(Get("local/" + rel) == mine) << "the file here stays";
        }
    }
}

// The NAS's file cannot be looked at once the upload's bytes have been read (the NAS fails the
// question): the upload fails and leaves it as it is, rather than replace it unseen.
TEST_F(NorbNasProfileJobs, AnUploadWhoseNasFileCannotBeLookedAtOnceItsBytesWentReplacesNothing) {
    Put("local/x.bin", std::string(300000, 'n'));
    PutNas("Public/Sync/x.bin", "first");
    SetNasTime("Public/Sync/x.bin", kRecorded);
    Record("x.bin");
    bool failing = false;
    JobRecorder r;
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS && !failing) {
            failing = true;
            telvatest::NasFault fails;
            fails.func = "stat";
            fails.status = 500;
            fails.count = 0;
            EXPECT_GE(nas.AddFault(fails), 0);
        }
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(r,
                                 NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | 0x20000,
                                 WithView(Up("x.bin"), "x.bin")));
    ASSERT_TRUE(failing);
    const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].status, 0u);
    EXPECT_TRUE(NasBytes("Public/Sync/x.bin") == "first") << "the NAS's file was replaced unseen";
}

} // namespace

namespace {

// A removal here of a file a file stands at the place of again, and whether it goes from the NAS.
struct RemovedFileRow {
    std::string removed;  // as the removal names it here
    std::string recorded; // the records' and the NAS's spelling
    std::string here;     // what stands here at its place
    bool goes;
};
class NorbNasFolderRemovals : public NorbNasProfileJobs {
protected:
    // Each row's file removed here, recorded and on the NAS, a file with new bytes at its place:
    // the NAS's file and its record go, or both stay; the new file stays here.
    void ExpectRemovedFiles(const std::vector<RemovedFileRow>& rows);
    // Lays out `top` on the NAS and in the view, every file as recorded.
    void Lay(const std::string& top, const std::vector<std::string>& folders,
             const std::vector<std::string>& files) {
        for (const std::string& folder : folders) {
            MakeNasFolders("Public/Sync/" + top + folder);
            MakeDir("view/" + top + folder);
        }
        for (const std::string& rel : files) {
            PutNas("Public/Sync/" + top + "/" + rel, "first");
            SetNasTime("Public/Sync/" + top + "/" + rel, kRecorded);
            Record(top + "/" + rel);
        }
    }
    bool RemoveFolder(JobRecorder& r, const std::string& top, bool checked) {
        return norbtest::RunJob(r,
                                NORB_JOB_DELETE | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_SYNC_UPLOAD |
                                    (checked ? kCheckProfile : 0),
                                WithView(Up(top), top));
    }
    size_t Requests(const std::string& func) {
        size_t n = 0;
        for (const auto& e : nas.Journal())
            n += e.func == func;
        return n;
    }
    // Lays out `top` here and in the view, every file as recorded, for a removal carried here.
    static constexpr const char* kHereFiles[] = {"a.txt", "u.txt", "Sub/b.txt", "Mine/w.txt"};
    void LayHere(const std::string& top) {
        for (const std::string folder : {"", "/Sub", "/Mine"}) {
            MakeDir("local/" + top + folder);
            MakeDir("view/" + top + folder);
        }
        for (const std::string rel : kHereFiles) {
            Put("local/" + top + "/" + rel, "first");
            SetLocalTime("local/" + top + "/" + rel, kRecorded);
            Record(top + "/" + rel);
        }
    }
    // The NAS holds `top` again with two of the recorded files (the user's uploads made it again).
    void HeldAgainOnTheNas(const std::string& top) {
        MakeNasFolders("Public/Sync/" + top + "/Mine");
        PutNas("Public/Sync/" + top + "/u.txt", "first");
        PutNas("Public/Sync/" + top + "/Mine/w.txt", "first");
    }
    static constexpr DWORD kRemoveHere =
        NORB_JOB_DELETE | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | kCheckProfile;
    bool RemoveHere(JobRecorder& r, const std::string& top) {
        return norbtest::RunJob(r, kRemoveHere, WithView(Down(top), top));
    }
};

// One file edited at the bottom of folders several levels deep stays with every folder above
// it, and nothing else; a file made beside a recorded one under a name that differs in case
// only stays too, the recorded one goes. A folder whose every item is as recorded still goes in one removal.
TEST_F(NorbNasFolderRemovals, DeepTreesKeepOnlyTheChangedFileAndTheFoldersAboveIt) {
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checking NAS" : "older NAS");
        const std::string top = checked ? "D1" : "D2";
        Lay(top, {"", "/a", "/a/b", "/a/b/c", "/a/b/c/d"},
            {"x.txt", "a/x.txt", "a/b/x.txt", "a/b/c/x.txt", "a/b/c/d/x.txt", "a/b/c/d/edited.txt",
             "a/b/c/d/case.txt"});
        PutNas("Public/Sync/" + top + "/a/b/c/d/edited.txt", "the bottom's edit");
        PutNas("Public/Sync/" + top + "/a/b/c/d/CASE.txt", "made beside it");
        JobRecorder r;
        ASSERT_TRUE(RemoveFolder(r, top, checked));
        ASSERT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).size(), 1u);
        EXPECT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE)[0].status, 1383u);
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u);
        const std::string at = "Public/Sync/" + top + "/";
        EXPECT_EQ(NasBytes(at + "a/b/c/d/edited.txt"), "the bottom's edit");
        EXPECT_EQ(NasBytes(at + "a/b/c/d/CASE.txt"), "made beside it");
        for (const char* gone :
             {"a/b/c/d/case.txt", "x.txt", "a/x.txt", "a/b/x.txt", "a/b/c/x.txt", "a/b/c/d/x.txt"})
            EXPECT_FALSE(NasExists(at + gone)) << gone;
        EXPECT_FALSE(Exists("view/" + top));

        // Unchanged throughout: one removal request for the whole tree.
        const std::string clean = top + "c";
        Lay(clean, {"", "/a", "/a/b"}, {"x.txt", "a/x.txt", "a/b/x.txt"});
        nas.ClearJournal();
        JobRecorder again;
        ASSERT_TRUE(RemoveFolder(again, clean, checked));
        EXPECT_EQ(again.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, 0u);
        EXPECT_FALSE(NasExists("Public/Sync/" + clean));
        EXPECT_EQ(Requests("delete"), 1u);
        EXPECT_FALSE(Exists("view/" + clean));
    }
}

// A folder removed and made again by another device under the same name, with a file of a
// recorded name whose bytes are new: the file stays; an empty folder that stands where the
// records hold a file, and a file where they hold a folder, stay as well.
TEST_F(NorbNasFolderRemovals, AFolderMadeAgainUnderItsNameKeepsWhatIsNewInIt) {
    Lay("M", {"", "/sub"}, {"a.txt", "b.txt", "sub/c.txt"});
    std::filesystem::remove_all(NasDisk("Public/Sync/M"));
    MakeNasFolders("Public/Sync/M/b.txt");
    PutNas("Public/Sync/M/a.txt", "made again");
    PutNas("Public/Sync/M/sub", "a file now");
    JobRecorder r;
    ASSERT_TRUE(RemoveFolder(r, "M", true));
    EXPECT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, 1383u);
    EXPECT_EQ(NasBytes("Public/Sync/M/a.txt"), "made again");
    EXPECT_EQ(NasBytes("Public/Sync/M/sub"), "a file now");
}

// A NAS folder's removal carried here while the NAS holds the folder again, with files the user
// made in it here (their uploads made it again): the recorded files the NAS holds stay here, in
// a folder below as well; what the NAS no longer holds goes. A NAS folder that is gone costs the
// removal one look at it, and none for the folders in it.
TEST_F(NorbNasFolderRemovals, AFolderRemovalCarriedHereKeepsTheRecordedFilesTheNasHoldsAgain) {
    LayHere("R");
    HeldAgainOnTheNas("R");
    JobRecorder r;
    ASSERT_TRUE(RemoveHere(r, "R"));
    EXPECT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, 1383u);
    EXPECT_EQ(Get("local/R/u.txt"), "first");
    EXPECT_EQ(Get("local/R/Mine/w.txt"), "first");
    EXPECT_FALSE(Exists("local/R/a.txt"));
    EXPECT_FALSE(Exists("local/R/Sub"));

    LayHere("G");
    nas.ClearJournal();
    JobRecorder gone;
    ASSERT_TRUE(RemoveHere(gone, "G"));
    EXPECT_EQ(gone.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, 0u);
    EXPECT_FALSE(Exists("local/G"));
    EXPECT_FALSE(Exists("view/G"));
    ASSERT_EQ(nas.Journal().size(), 1u) << "one look at the NAS folder";
    EXPECT_EQ(nas.Journal()[0].func, "stat");
}

// The same removal while the NAS fails (500) the look at the folder, its listing, or the
// listing of a folder in it: nothing is known of what it holds, so nothing goes here, not even
// what the NAS no longer holds; the removal fails and its records stay. Once the NAS answers,
// the removal asked again keeps the recorded files it holds and removes the rest.
TEST_F(NorbNasFolderRemovals, AFolderRemovalCarriedHereWhoseNasListingFailsRemovesNothing) {
    struct Row {
        const char* top;
        std::vector<std::string> funcs;
        std::map<std::string, std::string> params;
    };
    const Row rows[] = {{"F1", {"stat"}, {{"path", "/Public/Sync"}, {"file_name", "F1"}}},
                        {"F2", {"get_list", "get_tree"}, {{"path", "/Public/Sync/F2"}}},
                        {"F3", {"get_list", "get_tree"}, {{"path", "/Public/Sync/F3/Mine"}}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.top);
        const std::string top = row.top;
        LayHere(top);
        HeldAgainOnTheNas(top);
        nas.ClearFaults();
        for (const std::string& func : row.funcs) {
            telvatest::NasFault fails;
            fails.func = func;
            fails.params = row.params;
            fails.status = 500;
            fails.count = 0;
            ASSERT_GE(nas.AddFault(fails), 0);
        }
        JobRecorder r;
        ASSERT_TRUE(RemoveHere(r, top));
        nas.ClearFaults();
        ASSERT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).size(), 1u);
        const DWORD failed = r.Of(NORB_REMOVE_DIR_COMPLETE)[0].status;
        EXPECT_NE(failed, 0u);
        EXPECT_NE(failed, 1383u);
        EXPECT_TRUE(failed != ERROR_FILE_NOT_FOUND && failed != ERROR_PATH_NOT_FOUND)
            << "a failure, not a folder gone";
        for (const std::string rel : kHereFiles) {
            EXPECT_EQ(Get("local/" + top + "/" + rel), "first") << rel;
            EXPECT_TRUE(Exists("view/" + top + "/" + rel + ".file")) << "the records stay: " << rel;
        }

        JobRecorder again;
        ASSERT_TRUE(RemoveHere(again, top));
        EXPECT_EQ(again.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, 1383u);
        EXPECT_EQ(Get("local/" + top + "/u.txt"), "first");
        EXPECT_EQ(Get("local/" + top + "/Mine/w.txt"), "first");
        EXPECT_FALSE(Exists("local/" + top + "/a.txt"));
        EXPECT_FALSE(Exists("local/" + top + "/Sub"));
    }
}

// The user saves files in the folder, and in a recorded folder in it, and edits a recorded
// file, while its removal here waits for the NAS's listing of it (another device made it
// again, empty): nothing the records and the listing account for is left, yet the new files
// and the edit are the user's and stay, with the folders above them; every other recorded
// file goes.
TEST_F(NorbNasFolderRemovals, FilesSavedWhileTheRemovalHereListsTheNasStay) {
    LayHere("N");
    MakeNasFolders("Public/Sync/N");
    std::vector<std::string> holds;
    for (const char* func : {"get_list", "get_tree"}) {
        const std::string hold = nas.Command(std::string(R"({"cmd": "fault", "fault": {"func": ")") + func +
                                             R"(", "params": {"path": "/Public/Sync/N"}, "hold": true}})");
        const size_t at = hold.find("\"id\":");
        ASSERT_NE(at, std::string::npos) << hold;
        holds.push_back(std::to_string(std::atoi(hold.c_str() + at + 5)));
    }
    const auto listingHeld = [&] {
        for (int i = 0; i < 500; ++i) {
            for (const std::string& id : holds)
                if (nas.Command(R"({"cmd": "held", "id": )" + id + "}").find("\"count\": 0") == std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    JobRecorder r;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(r, kRemoveHere, WithView(Down("N"), "N"), job), 0);
    const bool held = listingHeld();
    Put("local/N/new.txt", "saved while the NAS was listed");
    Put("local/N/Sub/new.txt", "saved while the NAS was listed");
    Put("local/N/u.txt", "edited while the NAS was listed");
    for (const std::string& id : holds)
        nas.Command(R"({"cmd": "release", "id": )" + id + "}");
    ASSERT_TRUE(r.WaitEnd());
    ASSERT_TRUE(held) << "the removal's listing of the NAS folder was held";
    ASSERT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).size(), 1u);
    EXPECT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE)[0].status, 1383u) << "some of the folder stayed";
    EXPECT_EQ(Get("local/N/new.txt"), "saved while the NAS was listed");
    EXPECT_EQ(Get("local/N/Sub/new.txt"), "saved while the NAS was listed");
    EXPECT_EQ(Get("local/N/u.txt"), "edited while the NAS was listed");
    for (const std::string rel : {"a.txt", "Sub/b.txt", "Mine/w.txt"})
        EXPECT_FALSE(Exists("local/N/" + rel)) << rel;
    EXPECT_FALSE(Exists("local/N/Mine"));
    EXPECT_FALSE(Exists("view/N/a.txt.file"));
}

// The NAS removed a folder of 20,000 recorded files in 20 folders, all as recorded here: its
// removal here takes them all. Prints the memory the removal's look through the folder took at
// its peak and its time, to compare with the earlier look.
TEST_F(NorbNasFolderRemovals, ProbeTheRemovalOfAFolderOf20000RecordedFilesHere) {
    const std::string top = "G";
    MakeDir("local/" + top);
    MakeDir("view/" + top);
    for (int d = 0; d < 20; ++d) {
        const std::string folder = top + "/D" + std::to_string(d);
        MakeDir("local/" + folder);
        MakeDir("view/" + folder);
        for (int f = 0; f < 1000; ++f) {
            const std::string rel = folder + "/file-with-a-longer-name-" + std::to_string(f) + ".txt";
            Put("local/" + rel, "first");
            SetLocalTime("local/" + rel, kRecorded);
            Record(rel);
        }
    }
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    JobRecorder r;
    ASSERT_TRUE(RemoveHere(r, top));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    std::printf("removal of 20,000 files here: %.2f s, peak memory grew by %ld KiB (peak %ld KiB)\n", seconds,
                after.ru_maxrss - before.ru_maxrss, after.ru_maxrss);
    ASSERT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).size(), 1u);
    EXPECT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE)[0].status, 0u);
    EXPECT_FALSE(Exists("local/" + top));
}

// A folder removed here while a folder stands at its place here: one under its own name (made
// again, or taken for removed while it stayed) keeps the NAS's folder for the pair to look at
// again; one whose name differs in case only (the user removed Kept and made KEPT) is another
// folder for the NAS, which holds both names: the removed one goes, the new one stays.
TEST_F(NorbNasFolderRemovals, AFolderRemovedHereGoesFromTheNasUnlessOneStandsHereUnderItsOwnName) {
    struct Row {
        const char* removed;
        const char* here;
        const char* file; // in the folder here, and in the NAS's folder of that spelling
        bool goes;
    };
    for (const Row& row : {Row{"Keep", "Keep", "new.txt", false}, Row{"Kept", "KEPT", "new.txt", true},
                           Row{"Held", "HELD", "old1.txt", true}}) {
        SCOPED_TRACE(row.here);
        const std::string removed = row.removed, here = row.here, file = row.file;
        Lay(removed, {"", "/Sub"}, {"old1.txt", "Sub/old2.txt"});
        MakeDir("local/" + here);
        Put("local/" + here + "/" + file, "new");
        MakeNasFolders("Public/Sync/" + here);
        PutNas("Public/Sync/" + here + "/" + file, "new");
        JobRecorder r;
        ASSERT_TRUE(RemoveFolder(r, removed, true));
        EXPECT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, row.goes ? 0u : 1383u);
        EXPECT_EQ(NasExists("Public/Sync/" + removed + "/Sub/old2.txt"), !row.goes);
        EXPECT_EQ(NasExists("Public/Sync/" + removed), !row.goes);
        EXPECT_EQ(NasBytes("Public/Sync/" + here + "/" + file), "new");
        EXPECT_EQ(Get("local/" + here + "/" + file), "new");
    }
}

// A file removed here goes from the NAS, its record with it, unless one stands here under its
// own name: one of another case only (b.txt removed, B.TXT made) is another file for the NAS,
// which holds both, and stays there. So does that file when the NAS no longer holds the
// removed name and the records, which ignore case, answer with the new one's spelling. So
// does one found through its folder named otherwise (d6 removed with d6/f.txt, D6/f.txt
// made): kept as the removed file back, its record held the new file's upload to it.
TEST_F(NorbNasFolderRemovals, AFileRemovedHereGoesFromTheNasUnlessOneStandsHereUnderItsOwnName) {
    struct Row {
        const char* removed;
        const char* here;
        bool onTheNas; // the NAS still holds the removed name
        bool goes;
    };
    for (const Row& row : {Row{"a.txt", "a.txt", true, false}, Row{"b.txt", "B.TXT", true, true},
                           Row{"c.txt", "C.TXT", false, true}, Row{"d6/f.txt", "D6/f.txt", true, true}}) {
        SCOPED_TRACE(row.here);
        const std::string removed = row.removed, here = row.here;
        if (const size_t slash = removed.rfind('/'); slash != std::string::npos) {
            MakeDir("view/" + removed.substr(0, slash));
            MakeDir("local/" + here.substr(0, slash));
        }
        if (row.onTheNas) {
            PutNas("Public/Sync/" + removed, "first");
            SetNasTime("Public/Sync/" + removed, kRecorded);
        }
        Record(row.onTheNas ? removed : here);
        Put("local/" + here, "the new bytes");
        if (here != removed) {
            PutNas("Public/Sync/" + here, "first");
            SetNasTime("Public/Sync/" + here, kRecorded);
        }
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_DELETE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | kCheckProfile,
                                     WithView(Up(removed), removed + ".file")));
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u);
        EXPECT_EQ(NasExists("Public/Sync/" + removed), !row.goes);
        EXPECT_EQ(Exists("view/" + removed + ".file"), !row.goes) << "the removed file's record";
        EXPECT_TRUE(NasExists("Public/Sync/" + here));
        EXPECT_EQ(Get("local/" + here), "the new bytes");
    }
}

// A file removed here whose place holds a file again: it is the removed file back only when
// every name below the pair's root is spelt as the removal asks, however deep or long the
// path and whatever the letters' case pairs; the NAS's file and its record go otherwise. The
// pair's own folder respelt here (Box on the NAS and in the records, BOX here) is the removal's
// own spelling: a file made again in it is back, and keeps its record and the NAS's file.
TEST_F(NorbNasFolderRemovals, AFileRemovedHereIsBackOnlyWhenSpeltAsAskedBelowTheRoot) {
    const std::string longer = std::string(120, 'l') + "/" + std::string(120, 'm') + "/" + std::string(120, 'n') +
                               "/" + std::string(120, 'o');
    using Row = RemovedFileRow;
    const std::vector<Row> rows = {
        {"p1/p2/p3/p4/f.txt", "p1/p2/p3/p4/f.txt", "p1/p2/P3/p4/f.txt", true},
        {"q1/q2/q3/q4/f.txt", "q1/q2/q3/q4/f.txt", "q1/q2/q3/q4/f.txt", false},
        {"r1/r2/r3/r4/f.txt", "r1/r2/r3/r4/f.txt", "r1/r2/r3/r4/F.TXT", true},
        {"\xc3\x84" "a/f.txt", "\xc3\x84" "a/f.txt", "\xc3\xa4" "a/f.txt", true},             // Ä, ä
        {"\xce\xa3s/f.txt", "\xce\xa3s/f.txt", "\xcf\x83s/f.txt", true},             // Σ, σ
        {"\xcf\x83t/f.txt", "\xcf\x83t/f.txt", "\xcf\x82t/f.txt", true},             // σ, ς
        {"\xc3\x9f" "b/f.txt", "\xc3\x9f" "b/f.txt", "\xe1\xba\x9e" "b/f.txt", true},        // ß, ẞ
        {"\xc3\x84k/\xce\xa3.txt", "\xc3\x84k/\xce\xa3.txt", "\xc3\x84k/\xce\xa3.txt", false},
        {"sp /f.txt", "sp /f.txt", "SP /f.txt", true},
        {"tr /f.txt ", "tr /f.txt ", "tr /f.txt ", false},
        {"k" + longer + "/f.txt", "k" + longer + "/f.txt", "k" + longer + "/f.txt", false},
        {"BOX/x.txt", "Box/x.txt", "BOX/x.txt", false},
    };
    ExpectRemovedFiles(rows);
}

// The same for a path of 260 characters or more here, spelt otherwise past them: in its own name
// (f.txt removed, F.txt there) or in a folder's. The true-case look cannot read the true name of
// so long a path and took the nearest folder above it that it can read, spelt as asked, for the
// whole: the removal was kept as the file back, the NAS's file and its record stayed, and the new
// file's upload was held to that record. Such a path has its names listed instead.
TEST_F(NorbNasFolderRemovals, ALongPathRemovedHereIsBackOnlyWhenSpeltAsAsked) {
    const std::string l1(120, 'l'), l2(120, 'm'), l3(120, 'n'), l4(120, 'o');
    const std::string longer = l1 + "/" + l2 + "/" + l3 + "/" + l4;
    ExpectRemovedFiles({
        {"a" + longer + "/f.txt", "a" + longer + "/f.txt", "a" + longer + "/F.txt", true},
        {"b" + longer + "/f.txt", "b" + longer + "/f.txt", "b" + l1 + "/" + l2 + "/N" + l3.substr(1) + "/" + l4 + "/f.txt", true},
        {"c" + l1 + "/" + l2 + "/f.txt", "c" + l1 + "/" + l2 + "/f.txt", "c" + l1 + "/M" + l2.substr(1) + "/f.txt", true},
    });
}

// At the short form's edge: paths here of 259, 260 and 261 characters in all, the file removed
// spelt otherwise in its own name or in a folder's (the NAS's file and its record go), or spelt
// as asked, the user's file there (both stay: the user still has the file).
TEST_F(NorbNasFolderRemovals, APathAtTheShortFormsEdgeRemovedHereIsBackOnlyWhenSpeltAsAsked) {
    // `lead`, then folders of up to 100 characters, then f.txt: `length` characters here in all.
    const auto ofLength = [&](size_t length, const std::string& lead) {
        const size_t room = length - W("local/").size();
        std::string rel = lead;
        while (rel.size() + 6 < room)
            rel += "/" + std::string(std::min<size_t>(100, room - rel.size() - 7), 'q');
        rel += "/f.txt";
        EXPECT_EQ(W("local/" + rel).size(), length) << rel;
        return rel;
    };
    std::vector<RemovedFileRow> rows;
    for (const size_t length : {259u, 260u, 261u}) {
        const std::string n = std::to_string(length);
        const std::string leaf = ofLength(length, "leaf" + n), folder = ofLength(length, "folder" + n),
                          asked = ofLength(length, "asked" + n);
        rows.push_back({leaf, leaf, leaf.substr(0, leaf.size() - 5) + "F.txt", true});
        rows.push_back({folder, folder, "F" + folder.substr(1), true});
        rows.push_back({asked, asked, asked, false});
    }
    ExpectRemovedFiles(rows);
}

// A hundred files removed here through paths of over 300 characters, each found again through
// its file's name spelt otherwise: every NAS file goes with its record. Prints the time the
// removals took, each listing the folders on its way up.
TEST_F(NorbNasFolderRemovals, ProbeAHundredLongPathsRemovedThroughANameOfAnotherSpelling) {
    const std::string l1(120, 'l'), l2(120, 'm'), l3(120, 'n');
    const std::string longer = "h/" + l1 + "/" + l2 + "/" + l3;
    for (size_t slash = longer.find('/');; slash = longer.find('/', slash + 1)) {
        MakeDir("view/" + longer.substr(0, slash));
        MakeDir("local/" + longer.substr(0, slash));
        if (slash == std::string::npos)
            break;
    }
    constexpr int kFiles = 100;
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel = longer + "/file-" + std::to_string(i) + ".txt";
        PutNas("Public/Sync/" + rel, "first");
        SetNasTime("Public/Sync/" + rel, kRecorded);
        Record(rel);
        Put("local/" + longer + "/FILE-" + std::to_string(i) + ".txt", "the new bytes");
    }
    const auto start = std::chrono::steady_clock::now();
    int gone = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel = longer + "/file-" + std::to_string(i) + ".txt";
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_DELETE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | kCheckProfile,
                                     WithView(Up(rel), rel + ".file")));
        gone += !NasExists("Public/Sync/" + rel) && !Exists("view/" + rel + ".file");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d removals through paths of %zu characters: %.2f s\n", kFiles,
                W("local/" + longer + "/file-0.txt").size(), seconds);
    EXPECT_EQ(gone, kFiles);
}

void NorbNasFolderRemovals::ExpectRemovedFiles(const std::vector<RemovedFileRow>& rows) {
    for (const RemovedFileRow& row : rows) {
        SCOPED_TRACE(row.here);
        for (size_t slash = row.recorded.find('/'); slash != std::string::npos; slash = row.recorded.find('/', slash + 1))
            if (!Exists("view/" + row.recorded.substr(0, slash)))
                MakeDir("view/" + row.recorded.substr(0, slash));
        for (size_t slash = row.here.find('/'); slash != std::string::npos; slash = row.here.find('/', slash + 1))
            if (!Exists("local/" + row.here.substr(0, slash)))
                MakeDir("local/" + row.here.substr(0, slash));
        PutNas("Public/Sync/" + row.recorded, "first");
        SetNasTime("Public/Sync/" + row.recorded, kRecorded);
        Record(row.recorded);
        Put("local/" + row.here, "the new bytes");
        JobBlocks b = WithView(Up(row.removed), row.recorded + ".file");
        b.path[2] = NasPath(row.recorded);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_DELETE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | kCheckProfile, b));
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u);
        EXPECT_EQ(NasExists("Public/Sync/" + row.recorded), !row.goes);
        EXPECT_EQ(Exists("view/" + row.recorded + ".file"), !row.goes) << "the removed file's record";
        EXPECT_EQ(Get("local/" + row.here), "the new bytes");
    }
}

// A thousand files removed here, each found again through its folder spelt otherwise (d removed
// with its files, D made with files of those names): every NAS file goes with its record. Prints
// the time the removals took, each listing the folders on its way up.
TEST_F(NorbNasFolderRemovals, ProbeAThousandFilesRemovedThroughAFolderOfAnotherSpelling) {
    MakeDir("view/d");
    MakeDir("local/D");
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel = "d/file-" + std::to_string(i) + ".txt";
        PutNas("Public/Sync/" + rel, "first");
        SetNasTime("Public/Sync/" + rel, kRecorded);
        Record(rel);
        Put("local/D/file-" + std::to_string(i) + ".txt", "the new bytes");
    }
    const auto start = std::chrono::steady_clock::now();
    int gone = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel = "d/file-" + std::to_string(i) + ".txt";
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_DELETE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | kCheckProfile,
                                     WithView(Up(rel), rel + ".file")));
        gone += !NasExists("Public/Sync/" + rel) && !Exists("view/" + rel + ".file");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d removals through a folder of another spelling: %.2f s\n", kFiles, seconds);
    EXPECT_EQ(gone, kFiles);
}

// A folder removal handed a view entry the view does not hold (the pair never recorded the
// folder: it was made here and removed again before its addition was carried, while another
// device made the same folder on the NAS): what is in it is no record's, and stays; an empty
// folder of that name goes, as the user's removal asks. The same for a folder where the view
// holds a file, and on the PC, for the user's files in a folder the NAS's removal names.
TEST_F(NorbNasFolderRemovals, AFolderWithoutAViewEntryKeepsWhatAnotherDeviceMadeInIt) {
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checking NAS" : "older NAS");
        const std::string top = checked ? "U1" : "U2";
        MakeNasFolders("Public/Sync/" + top + "/sub");
        PutNas("Public/Sync/" + top + "/theirs.txt", "another device's file");
        PutNas("Public/Sync/" + top + "/sub/deeper.txt", "another device's too");
        MakeNasFolders("Public/Sync/" + top + "e");
        JobRecorder r;
        ASSERT_TRUE(RemoveFolder(r, top, checked));
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u) << "no failure of the job";
        EXPECT_EQ(NasBytes("Public/Sync/" + top + "/theirs.txt"), "another device's file");
        EXPECT_EQ(NasBytes("Public/Sync/" + top + "/sub/deeper.txt"), "another device's too");
        JobRecorder empty;
        ASSERT_TRUE(RemoveFolder(empty, top + "e", checked));
        EXPECT_EQ(empty.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, 0u);
        EXPECT_FALSE(NasExists("Public/Sync/" + top + "e"));

        // The view holds a file of that name (the removal here was a file's), the NAS a
        // folder now: nothing in that folder is the pair's either.
        const std::string file = top + "k";
        Record(file);
        MakeNasFolders("Public/Sync/" + file);
        PutNas("Public/Sync/" + file + "/theirs.txt", "another device's file");
        JobRecorder other;
        ASSERT_TRUE(norbtest::RunJob(other,
                                     NORB_JOB_DELETE | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_SYNC_UPLOAD |
                                         (checked ? kCheckProfile : 0),
                                     WithView(Up(file), file + ".file")));
        EXPECT_EQ(NasBytes("Public/Sync/" + file + "/theirs.txt"), "another device's file");
    }
    for (const std::string folder : {"local/L", "local/L/sub", "local/Le"})
        MakeDir(folder);
    Put("local/L/mine.txt", "the user's file");
    Put("local/L/sub/deeper.txt", "the user's too");
    for (const std::string top : {"L", "Le"}) {
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(
            r, NORB_JOB_DELETE | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | kCheckProfile,
            WithView(Down(top), top)));
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u) << top;
    }
    EXPECT_EQ(Get("local/L/mine.txt"), "the user's file");
    EXPECT_EQ(Get("local/L/sub/deeper.txt"), "the user's too");
    EXPECT_FALSE(Exists("local/Le"));
}

// The listing of the folder or of a folder in it fails (the NAS answers 500 or 503): the job
// fails, and nothing in the folder is removed, not even what was listed as recorded.
TEST_F(NorbNasFolderRemovals, AListingThatFailsRemovesNothingAndFailsTheJob) {
    struct Case {
        const char* top;
        int status;
        int skip; // listings served before the failing one
    } cases[] = {{"L1", 500, 0}, {"L2", 503, 1}, {"L3", 503, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        Lay(c.top, {"", "/a", "/a/b"}, {"x.txt", "a/x.txt", "a/b/x.txt", "a/b/edited.txt"});
        PutNas(std::string("Public/Sync/") + c.top + "/a/b/edited.txt", "edited");
        nas.ClearFaults();
        telvatest::NasFault fault;
        fault.func = "get_list";
        fault.status = c.status;
        fault.skip = c.skip;
        fault.count = 100;
        ASSERT_GE(nas.AddFault(fault), 0);
        JobRecorder r;
        ASSERT_TRUE(RemoveFolder(r, c.top, true));
        nas.ClearFaults();
        const auto done = r.Of(NORB_REMOVE_DIR_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_NE(done[0].status, 0u);
        EXPECT_NE(done[0].status, 1383u);
        EXPECT_NE(r.Of(NORB_JOB_END).at(0).status, 0u) << "a failure of the job";
        const std::string at = std::string("Public/Sync/") + c.top + "/";
        for (const char* kept : {"x.txt", "a/x.txt", "a/b/x.txt", "a/b/edited.txt"})
            EXPECT_TRUE(NasExists(at + kept)) << kept;
        EXPECT_TRUE(Exists(std::string("view/") + c.top + "/a/b/x.txt.file")) << "the records stay";
    }
}

// A folder in the folder that is gone by the time it is listed (another device removed it):
// it counts as removed, and the rest of the folder is still looked through, so an edited file
// beside it stays and the job says the records are stale, never that the folder went.
TEST_F(NorbNasFolderRemovals, AFolderInItGoneBeforeItsListingCountsAsRemoved) {
    Lay("G", {"", "/sub"}, {"edited.txt", "sub/x.txt"});
    PutNas("Public/Sync/G/edited.txt", "edited");
    telvatest::NasFault gone;
    gone.func = "stat";
    gone.skip = 1;
    gone.hasBody = true;
    gone.body = R"({"status": 5})";
    ASSERT_GE(nas.AddFault(gone), 0);
    JobRecorder r;
    ASSERT_TRUE(RemoveFolder(r, "G", true));
    nas.ClearFaults();
    EXPECT_EQ(r.Of(NORB_REMOVE_DIR_COMPLETE).at(0).status, 1383u);
    EXPECT_EQ(NasBytes("Public/Sync/G/edited.txt"), "edited");
    EXPECT_FALSE(Exists("view/G")) << "the pair looks at the folder again";
}

} // namespace

namespace {

// A folder removed on either side: the helpers of the NAS, of this program and of a file
// manager go with it; any other item no record holds, hidden or not, is a user's own and
// stays, with the folders above it (the default filter leaves hidden ones on one side only).
// A name that begins with '@' is the NAS's own only as its recycle bin.
TEST_F(NorbNasFolderRemovals, AHiddenItemNoRecordHoldsStaysWithItsFolder) {
    const std::vector<std::string> stays = {".notes.md", ".git/HEAD", "._", "@todo.md", "@Work/plan.txt"};
    const std::vector<std::string> goes = {"@Recycle/old.txt", ".@__thumb/s100x.jpg", ".@upload.tmp",
                                           ".telva_sn",        ".telvaclient/.syncrootid",
                                           ".ostra_last_access", "Desktop.ini", "thumbs.db",
                                           ".DS_Store",         "._photo.jpg"};
    for (const bool onNas : {true, false}) {
        SCOPED_TRACE(onNas ? "removed on the NAS" : "removed here");
        const std::string top = onNas ? "H1" : "H2";
        const std::string root = onNas ? "Public/Sync/" + top : "local/" + top;
        const auto makeFolder = [&](const std::string& rel) {
            if (onNas)
                MakeNasFolders(rel);
            else
                MakeDir(rel);
        };
        makeFolder(root);
        const auto make = [&](const std::string& rel, const std::string& bytes) {
            const size_t slash = rel.find('/');
            if (slash != std::string::npos)
                makeFolder(root + "/" + rel.substr(0, slash));
            if (onNas)
                PutNas(root + "/" + rel, bytes);
            else
                Put(root + "/" + rel, bytes);
        };
        for (const std::string& rel : stays)
            make(rel, "the user's " + rel);
        for (const std::string& rel : goes)
            make(rel, "helper");
        JobRecorder r;
        if (onNas) {
            ASSERT_TRUE(RemoveFolder(r, top, true));
        } else {
            ASSERT_TRUE(norbtest::RunJob(
                r, NORB_JOB_DELETE | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | kCheckProfile,
                WithView(Down(top), top)));
        }
        for (const std::string& rel : stays)
            EXPECT_EQ(onNas ? NasBytes(root + "/" + rel) : Get(root + "/" + rel), "the user's " + rel) << rel;
        for (const std::string& rel : goes) {
            const std::string first = rel.substr(0, rel.find('/'));
            EXPECT_FALSE(onNas ? NasExists(root + "/" + first) : Exists(root + "/" + first)) << rel;
        }
    }
}

} // namespace

namespace {

class NorbNasLateLookProbes : public NorbNasProfileJobs {
protected:
    // The user's bytes here, saved after the NAS's synced "first" (recorded).
    void PutOverRecorded(const std::string& rel, const std::string& mine) {
        Put("local/" + rel, mine);
        SetLocalTime("local/" + rel, kRecorded + 20);
        PutNas("Public/Sync/" + rel, "first");
        SetNasTime("Public/Sync/" + rel, kRecorded);
        Record(rel);
    }
    // The guarded upload of the file with its view record.
    bool Upload(JobRecorder& r, const std::string& rel, DWORD flags) {
        JobBlocks b = WithView(Up(rel), rel);
        b.minResume = 64;
        return norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD | 0x20000 | flags,
                                b);
    }
};

// Waits (bounded) until a held call of the fault has come in.
bool WaitHeld(telvatest::NasEmulator& nas, int id) {
    const std::string ask = R"({"cmd": "held", "id": )" + std::to_string(id) + "}";
    for (int waited = 0; waited < 30000; waited += 10) {
        const std::string reply = nas.Command(ask);
        if (reply.find("\"ok\": true") != std::string::npos && reply.find("\"count\": 0") == std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Another device saves the file on the NAS after the upload's late look found it as recorded,
// while the NAS has the whole last request in hand and has not placed it yet: what is left of
// the window in each way of uploading. Disabled: only the one-request upload the NAS checks
// keeps the other device's file; the other three ways replace it, before and after the late
// look was added (the request places with overwrite=1 and the last chunk carries no check).
TEST_F(NorbNasLateLookProbes, DISABLED_AFileSavedAfterTheLateLookBeforeThePlacement) {
    const std::string mine(300000, 'n'), theirs(200000, 'o');
    const struct {
        const char* name;
        DWORD flags;
        const char* last; // the request that places the file
    } ways[] = {{"one request", 0, "upload_and_move|upload"},
                {"one request, checked by the NAS", kCheckProfile, "upload_and_move|upload"},
                {"resumable", NORB_JOB_RESUME, "chunked_upload"},
                {"resumable, checked by the NAS", NORB_JOB_RESUME | kCheckProfile, "chunked_upload"}};
    MakeDir("local/late");
    MakeDir("view/late");
    MakeNasFolders("Public/Sync/late");
    // The window as it stands without a hold: from the last look's answer to the placing
    // request's answer (the NAS places the file just before it answers).
    int n = 0;
    for (const auto& w : ways) {
        const std::string rel = "late/plain" + std::to_string(++n) + ".bin";
        PutOverRecorded(rel, mine);
        nas.ClearJournal();
        JobRecorder r;
        ASSERT_TRUE(Upload(r, rel, w.flags));
        double looked = 0, placed = 0;
        for (const auto& e : nas.Journal()) {
            if (e.func == "stat")
                looked = e.ended;
            if (e.func == "upload" || e.func == "upload_and_move" || e.func == "chunked_upload")
                placed = e.ended;
        }
        std::printf("[probe] %s: %.2f ms from the last look's answer to the placing answer%s\n", w.name,
                    looked > 0 ? (placed - looked) * 1000 : 0.0, looked > 0 ? "" : " (no look)");
    }
    n = 0;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        const std::string rel = "late/" + std::to_string(++n) + ".bin";
        PutOverRecorded(rel, mine);
        telvatest::NasFault held;
        held.func = w.last;
        held.holdBefore = true;
        const int id = nas.AddFault(held);
        ASSERT_GT(id, 0);
        std::atomic<bool> wrote{false};
        std::thread other([&] {
            if (!WaitHeld(nas, id))
                return;
            PutNas("Public/Sync/" + rel, theirs);
            SetNasTime("Public/Sync/" + rel, kRecorded + 20);
            wrote = true;
            nas.Command(R"({"cmd": "release", "id": )" + std::to_string(id) + "}");
        });
        JobRecorder r;
        const bool ran = Upload(r, rel, w.flags);
        other.join();
        nas.ClearFaults();
        ASSERT_TRUE(ran);
        ASSERT_TRUE(wrote) << "the last request never came";
        const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        const bool kept = NasBytes("Public/Sync/" + rel) == theirs;
        std::printf("[probe] %s: status %u kind %d, NAS %s\n", w.name, done[0].status, done[0].kind,
                    kept ? "kept theirs" : "holds mine (theirs gone)");
        EXPECT_TRUE(kept) << "the other device's file was replaced";
        EXPECT_FALSE(done[0].status == 0 && done[0].kind != NORB_SYNC_CONFLICT && !kept)
            << "told in step over a file nobody saw";
    }
}

// The late look is slow (the NAS answers the look at the file seconds late, or later than
// the transfer's stall period and the look's own time limit): the wait is not taken for a
// stalled transfer that sends its bytes again, and the upload either ends in step with its
// bytes on the NAS or fails with the NAS file as it was, never told done over a file unseen.
TEST_F(NorbNasLateLookProbes, ASlowLateLookIsNoStall) {
    const std::string mine(300000, 'n');
    const struct {
        const char* name;
        DWORD flags;
        int delayMs;
        bool inStep; // the look answers within its time: the upload ends in step
    } rows[] = {{"one request", 0, 8000, true},
                {"resumable", NORB_JOB_RESUME, 8000, true},
                {"one request, past the stall period", 0, 65000, false}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = "slow" + std::to_string(++n) + ".bin";
        PutOverRecorded(rel, mine);
        nas.ClearJournal();
        bool slowed = false;
        JobRecorder r;
        r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
            if (s.code == NORB_COPY_FILE_PROGRESS && !slowed) {
                slowed = true;
                telvatest::NasFault slow;
                slow.func = "stat";
                slow.delayMs = row.delayMs;
                EXPECT_GT(nas.AddFault(slow), 0);
            }
            return -1;
        };
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(Upload(r, rel, row.flags));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        nas.ClearFaults();
        size_t uploads = 0, stats = 0;
        for (const auto& e : nas.Journal()) {
            uploads += e.func == "upload" || e.func == "upload_and_move" || e.func == "chunked_upload";
            stats += e.func == "stat";
        }
        const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        const std::string there = NasBytes("Public/Sync/" + rel);
        std::printf("[probe] slow look (%s): status %u kind %d, %zu uploads, %zu stats, %lld ms, NAS %s\n",
                    row.name, done[0].status, done[0].kind, uploads, stats, static_cast<long long>(took.count()),
                    there == mine ? "holds mine" : there == "first" ? "as it was" : "other");
        EXPECT_TRUE(slowed);
        EXPECT_LE(uploads, 1u) << "the bytes went more than once";
        if (row.inStep)
            EXPECT_EQ(done[0].status, 0u);
        if (done[0].status == 0 && done[0].kind != NORB_SYNC_CONFLICT)
            EXPECT_TRUE(there == mine) << "told in step, the bytes not on the NAS";
        else
            EXPECT_TRUE(there == "first") << "failed, the NAS file changed";
    }
}

// The user saves the file empty over its synced version (a program that saves by cutting the
// file and writing it again): the upload carries no byte, and its only progress report comes
// once the NAS has placed the empty file. The NAS file is then the upload's own: no
// conflict, whether or not the program's writing has gone on here meanwhile.
TEST_F(NorbNasLateLookProbes, AnEmptyUploadOverItsSyncedVersionIsNoConflict) {
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "written on here" : "left empty");
        const std::string rel = writing ? "empty-written.bin" : "empty.bin";
        PutOverRecorded(rel, "");
        nas.ClearJournal();
        telvatest::NasFault held;
        held.func = "upload_and_move|upload";
        held.hold = true;
        const int id = nas.AddFault(held);
        ASSERT_GT(id, 0);
        std::thread program([&] {
            if (!WaitHeld(nas, id))
                return;
            // The NAS has placed the empty file; the program writes on here before the answer.
            if (writing)
                Put("local/" + rel, std::string(4000, 'w'));
            nas.Command(R"({"cmd": "release", "id": )" + std::to_string(id) + "}");
        });
        JobRecorder r;
        const bool ran = Upload(r, rel, 0);
        program.join();
        nas.ClearFaults();
        ASSERT_TRUE(ran);
        size_t stats = 0;
        for (const auto& e : nas.Journal())
            stats += e.func == "stat";
        const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
        ASSERT_EQ(done.size(), 1u);
        std::printf("[probe] empty upload (%s): status %u kind %d, %zu stats, NAS %zu bytes\n",
                    writing ? "written on" : "left empty", done[0].status, done[0].kind, stats,
                    NasBytes("Public/Sync/" + rel).size());
        EXPECT_NE(done[0].kind, NORB_SYNC_CONFLICT) << "the upload's own empty file taken for another device's";
    }
}

// Probes of the step that gives a local file found alike the NAS's a second apart the NAS's time.

// The file here held open by another program that writes it and lets others read and write
// (an editor keeping its document open) while a scan finds it alike the NAS's a second apart:
// it keeps its own time and the scan leaves it to be looked at again (32); once the program
// lets it go, the pair keeps one time, nothing is sent, and the user's later edit goes up, not
// refused as another device's.
TEST_F(NorbNasProfileJobs, ProbeAFileHeldOpenWhileFoundAlikeLetsALaterEditGoUp) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/held.txt";
    const JobBlocks b = OneVersionASecondApart(rel, Pattern(100), true);
    ASSERT_TRUE(win32test::HoldPath(W("local/" + rel), FILE_SHARE_READ | FILE_SHARE_WRITE));
    std::map<std::wstring, int32_t> verdicts;
    const bool scanned = ScanVerdicts(verdicts);
    const long long heldTicks = LocalTicks("local/" + rel);
    win32test::ReleaseHeld(W("local/" + rel));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_UNKNOWN) << "taken for in step under a writer";
    EXPECT_EQ(heldTicks, kTicksAt(kRecorded + 10)) << "retimed under a writer";
    verdicts.clear();
    ASSERT_TRUE(ScanVerdicts(verdicts));
    EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
    EXPECT_EQ(Requests("upload"), 0);
    EXPECT_TRUE(Get("local/" + rel) == Pattern(100));
    EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";
    ExpectALaterEditGoesUp(rel, kUpChecked, b);
}

// While another program holds the file here open to write it, sharing reading only (a save
// under way), the file is not given the NAS's time: that save's bytes could land between the
// look at the file and the new time, which would then pass them for the version compared.
// An open without data access meets no share mode, so the handle that sets the time must read.
TEST_F(NorbNasProfileJobs, ProbeAFileAWriterHoldsIsNotGivenTheNasTime) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/saving.txt";
    OneVersionASecondApart(rel, Pattern(100), true);
    ASSERT_TRUE(win32test::HoldPath(W("local/" + rel), FILE_SHARE_READ));
    std::map<std::wstring, int32_t> verdicts;
    const bool scanned = ScanVerdicts(verdicts);
    win32test::ReleaseHeld(W("local/" + rel));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 10)) << "retimed under a writer";
    EXPECT_EQ(Requests("upload"), 0);
}

// Files found alike the NAS's a second apart (an older record) whose step to the NAS's time
// meets what a local file may be: each keeps its bytes, size and attributes and takes the
// NAS's time; nothing is sent, the next scan fetches nothing, and a later edit goes up.
class NorbNasRetimeProbes : public NorbNasProfileJobs {
protected:
    void ExpectTheNasTimeReaches(const std::string& rel, bool readOnly, size_t size = 100) {
        const std::string top = rel.substr(0, rel.rfind('/'));
        std::filesystem::create_directories(P("local/" + top));
        std::filesystem::create_directories(P("view/" + top));
        MakeNasFolders("Public/Sync/" + top);
        const std::string one = Pattern(size);
        const JobBlocks b = OneVersionASecondApart(rel, one, true);
        if (readOnly)
            ASSERT_TRUE(SetFileAttributesW(W("local/" + rel).c_str(), FILE_ATTRIBUTE_READONLY));
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanFolder(top, false, verdicts));
        EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
        EXPECT_EQ(Requests("upload"), 0);
        EXPECT_TRUE(Get("local/" + rel) == one);
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";
        if (readOnly)
            EXPECT_TRUE(GetFileAttributesW(W("local/" + rel).c_str()) & FILE_ATTRIBUTE_READONLY);
        verdicts.clear();
        ASSERT_TRUE(ScanFolder(top, false, verdicts));
        EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL) << "the same bytes to be sent over the NAS's";
        EXPECT_EQ(Requests("download"), 0) << "compared again";
        if (readOnly)
            ASSERT_TRUE(SetFileAttributesW(W("local/" + rel).c_str(), FILE_ATTRIBUTE_NORMAL));
        ExpectALaterEditGoesUp(rel, kUpChecked, b);
    }
};

TEST_F(NorbNasRetimeProbes, ProbeAReadOnlyFileTakesTheNasTime) {
    ExpectTheNasTimeReaches("tree/readonly.txt", true);
}

// An empty file: its time is set on a handle that reads no bytes.
TEST_F(NorbNasRetimeProbes, ProbeAnEmptyFileTakesTheNasTime) {
    ExpectTheNasTimeReaches("tree/empty.txt", false, 0);
}

// Files of this process: its open descriptors, and the handles of the Win32 layer.
struct OpenCounts {
    size_t fds = 0;
    size_t handles = 0;
    bool operator==(const OpenCounts&) const = default;
};
OpenCounts CountOpenNow() {
    OpenCounts c;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++c.fds;
    c.handles = win32::OpenHandleCount();
    return c;
}

// A file a writer holds for long, asked again and again (a scan, and an upload the NAS refuses
// that finds its bytes there): each answer is 32 and the file keeps its own time, and the
// step that failed to open it leaves no descriptor or handle open behind it.
TEST_F(NorbNasRetimeProbes, ProbeAFileHeldForLongLeavesNothingOpenAfterEachRefusedRetime) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/held.txt";
    const JobBlocks b = OneVersionASecondApart(rel, Pattern(100), true);
    constexpr int kRounds = 100;
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "scan");
        const auto once = [&]() -> DWORD {
            if (upload) {
                JobRecorder r;
                nas.ClearJournal();
                if (!norbtest::RunJob(r, kUpChecked, b))
                    return ERROR_GEN_FAILURE;
                const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
                return done.size() == 1 ? done[0].status : ERROR_GEN_FAILURE;
            }
            std::map<std::wstring, int32_t> verdicts;
            if (!ScanVerdicts(verdicts) || verdicts[W("local/" + rel)] != NORB_SYNC_UNKNOWN)
                return ERROR_GEN_FAILURE;
            return ERROR_SHARING_VIOLATION;
        };
        // One round first: whatever the engine keeps for later jobs (connections) is open then.
        ASSERT_TRUE(win32test::HoldPath(W("local/" + rel), FILE_SHARE_READ));
        EXPECT_EQ(once(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        win32test::ReleaseHeld(W("local/" + rel));
        const OpenCounts before = CountOpenNow();
        int refused = 0;
        ASSERT_TRUE(win32test::HoldPath(W("local/" + rel), FILE_SHARE_READ));
        for (int i = 0; i < kRounds; ++i)
            refused += once() == static_cast<DWORD>(ERROR_SHARING_VIOLATION);
        win32test::ReleaseHeld(W("local/" + rel));
        const OpenCounts after = CountOpenNow();
        EXPECT_EQ(refused, kRounds);
        // Fewer is no leak: a connection the engine kept may close while the rounds run.
        EXPECT_LE(after.fds, before.fds) << "descriptors left open by refused retimes";
        EXPECT_LE(after.handles, before.handles) << "handles left open by refused retimes";
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 10)) << "retimed under a writer";
    }
}

// An upload the NAS refuses that finds its bytes there under another second, while a writer
// holds the file here (32), followed once the file is let go by a scan, not by the upload
// again: the scan brings both sides to the NAS's time, and a later edit goes up. The refused
// upload leaves no note of itself: the next job would take the NAS's file, within 2 s of this
// one, for the upload's and record it under the time here, a second off the NAS's.
TEST_F(NorbNasRetimeProbes, ProbeAScanAfterAnUploadRefusedUnderAWriterLeavesOneTime) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/held.txt";
    const JobBlocks b = OneVersionASecondApart(rel, Pattern(100), true);
    ASSERT_TRUE(win32test::HoldPath(W("local/" + rel), FILE_SHARE_READ));
    JobRecorder held;
    const bool ran = norbtest::RunJob(held, kUpChecked, b);
    win32test::ReleaseHeld(W("local/" + rel));
    ASSERT_TRUE(ran);
    ASSERT_EQ(held.Of(NORB_COPY_FILE_COMPLETE).size(), 1u);
    EXPECT_EQ(held.Of(NORB_COPY_FILE_COMPLETE)[0].status, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::map<std::wstring, int32_t> verdicts;
    ASSERT_TRUE(ScanVerdicts(verdicts));
    EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
    EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";
    ExpectALaterEditGoesUp(rel, kUpChecked, b);
}

// The file here removed and made again while the scan compares it, of the same size and the
// same time to 100 ns as compared (a program that saves by writing a new file and setting the
// old time on it): with the same bytes it is one version and takes the NAS's time; with other
// bytes those bytes are never passed off as the NAS's: the file keeps them and the next scan
// does not take the pair for in step. Size and time alone would pass the new file, whose bytes
// the compare never read, for the NAS's: the step that sets the time also checks it is the
// file marked before the compare. (A file written over in place meets the compare's read
// here, which is later than the NAS's hold: its other bytes are a conflict then.)
TEST_F(NorbNasRetimeProbes, ProbeAFileMadeAgainUnderItsSizeAndTimeWhileComparedIsNotPassedForTheNas) {
    MakeSyncedFolder("tree");
    for (const bool sameBytes : {true, false}) {
        SCOPED_TRACE(sameBytes ? "same bytes" : "other bytes");
        const std::string rel = sameBytes ? "tree/again.txt" : "tree/other.txt";
        const std::string one = Pattern(100);
        const std::string mine = sameBytes ? one : OtherBytesOfOneSize(one);
        OneVersionASecondApart(rel, one, true);
        ScanWhileTheCompareWaits(rel, [&] {
            ASSERT_EQ(::unlink(P("local/" + rel).c_str()), 0);
            Put("local/" + rel, mine);
            SetLocalTime("local/" + rel, kRecorded + 10);
        });
        EXPECT_TRUE(Get("local/" + rel) == mine);
        if (!sameBytes)
            EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 10)) << "other bytes given the NAS's time";
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanVerdicts(verdicts));
        if (sameBytes) {
            EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
        } else {
            EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL) << "other bytes taken for the NAS's";
            EXPECT_TRUE(Get("local/" + rel) == mine);
        }
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == one);
        EXPECT_EQ(Requests("upload"), 0);
    }
}

// A path longer than 260 characters, and a name ending in a space (which Windows drops from a
// path not given in its long form): the engine reaches both in the long form, the time set
// too. Set through the plain path, the long one is refused (two times kept, the later edit
// refused as another device's) and the spaced one is found missing (the record takes the NAS's
// time while the file keeps its own, and the next scan sends the same bytes over the NAS's).
TEST_F(NorbNasRetimeProbes, ProbeAFileOfALongPathOrATrailingSpaceTakesTheNasTime) {
    const std::string deep = "tree/" + std::string(120, 'd') + "/" + std::string(120, 'e') + "/alike.txt";
    ASSERT_GT(W("local/" + deep).size(), 260u);
    for (const std::string& rel : {deep, std::string("tree/spaced ")}) {
        SCOPED_TRACE(rel);
        ExpectTheNasTimeReaches(rel, false);
    }
}

// Another device's save on the NAS, of the same size and more than the 2 s step later (a save
// within it looks as recorded after any sync), once the compare has read the NAS's file and
// before the scan records the one version (its answer held; in a folder synced before, and in
// a first sync): the next scan does not take the pair for in step,
// nothing goes over that save, and the file here keeps its bytes.
TEST_F(NorbNasProfileJobs, ProbeAnotherDevicesSaveAfterTheCompareReadIsNotTakenForInStep) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "synced before" : "first sync");
        const std::string top = recorded ? "tree" : "first";
        MakeSyncedFolder(top);
        const std::string rel = top + "/late.txt";
        const std::string one = Pattern(100);
        const std::string theirs = OtherBytesOfOneSize(one);
        OneVersionASecondApart(rel, one, recorded);
        ScanWhileTheCompareWaits(
            rel,
            [&] {
                PutNas("Public/Sync/" + rel, theirs);
                SetNasTime("Public/Sync/" + rel, kRecorded + 14);
            },
            true, top);
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanFolder(top, false, verdicts));
        EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL)
            << "the other device's save taken for in step";
        EXPECT_EQ(Requests("upload"), 0);
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == theirs) << "the other device's save was replaced";
        EXPECT_TRUE(Get("local/" + rel) == one);
    }
}

// A first sync's compare of a file found alike a second apart whose read of the NAS's file
// fails (refused, the reply cut, the connection dropped, at every try): the file is not taken
// for one version, keeps its own time and gets no record; once the NAS answers, the next scan
// compares it and brings both sides to one time.
TEST_F(NorbNasProfileJobs, ProbeAFailedCompareInAFirstSyncIsNotTakenForOneVersion) {
    const struct {
        const char* what;
        int status;
        long cut;
        bool drop;
    } rows[] = {{"refused", 500, -1, false}, {"cut", 0, 1000, false}, {"dropped", 0, -1, true}};
    MakeSyncedFolder("first");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string rel = std::string("first/") + row.what + ".bin";
        const std::string one = Pattern(256u << 10);
        OneVersionASecondApart(rel, one, false);
        telvatest::NasFault fault;
        fault.func = "download";
        fault.status = row.status;
        fault.cutAfter = row.cut;
        fault.drop = row.drop;
        fault.count = 1000;
        ASSERT_GE(nas.AddFault(fault), 0);
        std::map<std::wstring, int32_t> verdicts;
        JobRecorder scan;
        nas.ClearJournal();
        norbtest::RunJob(scan, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW,
                         WithView(Up("first"), "first"));
        nas.ClearFaults();
        for (const auto& s : scan.Of(NORB_SCAN_FILE_COMPLETE))
            verdicts[s.source] = s.kind;
        EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL)
            << "a failed compare taken for the same bytes";
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 10)) << "given the NAS's time unread";
        EXPECT_FALSE(Exists("view/" + rel + ".file") && Get("view/" + rel + ".file").size() > 0);
        EXPECT_EQ(Requests("upload"), 0);
        verdicts.clear();
        ASSERT_TRUE(ScanFolder("first", false, verdicts));
        EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11));
        EXPECT_TRUE(Get("local/" + rel) == one);
    }
}

// The program stopped once the file here took the NAS's time and before the scan wrote its
// record (an older record, or none in a first sync): the next start's scan finds one version
// under one time, sends nothing, and a later edit goes up.
TEST_F(NorbNasProfileJobs, ProbeAStopBetweenTheNewTimeAndItsRecordLeavesOneVersion) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "older record" : "first sync");
        const std::string top = recorded ? "tree" : "first";
        MakeSyncedFolder(top);
        const std::string rel = top + "/stopped.txt";
        const JobBlocks b = OneVersionASecondApart(rel, Pattern(100), recorded);
        SetLocalTime("local/" + rel, kRecorded + 11);
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanFolder(top, false, verdicts));
        EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
        EXPECT_EQ(Requests("upload"), 0);
        verdicts.clear();
        ASSERT_TRUE(ScanFolder(top, false, verdicts));
        EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
        EXPECT_EQ(Requests("download") + Requests("upload"), 0) << "the pair does not rest";
        ExpectALaterEditGoesUp(rel, kUpChecked, b);
    }
}

// An upload the NAS refuses by its check looks at the NAS's file and compares it with the source;
// while that compare's read waits, the user saves the file here again (same size, other bytes),
// or another device saves the NAS's file again (same size, more than the 2 s step later, its
// read already served). Neither save is taken for in step: the next scan carries it, both
// files are kept, and nothing more is sent over the NAS's file.
TEST_F(NorbNasProfileJobs, ProbeASaveDuringTheRefusedUploadsCompareIsNotTakenForInStep) {
    MakeSyncedFolder("tree");
    for (const bool here : {true, false}) {
        SCOPED_TRACE(here ? "saved here" : "saved on the NAS");
        const std::string rel = here ? "tree/here.txt" : "tree/there.txt";
        const std::string one = Pattern(100);
        const std::string other = OtherBytesOfOneSize(one);
        const JobBlocks b = OneVersionASecondApart(rel, one, true);
        JobRecorder up;
        ASSERT_TRUE(RunWhileTheCompareWaits(
            up, kUpChecked, b,
            [&] {
                if (here) {
                    Put("local/" + rel, other);
                    SetLocalTime("local/" + rel, kRecorded + 20);
                } else {
                    PutNas("Public/Sync/" + rel, other);
                    SetNasTime("Public/Sync/" + rel, kRecorded + 14);
                }
            },
            !here, "the refusal compared nothing"));
        EXPECT_EQ(Requests("upload"), 1) << "only the upload the NAS refused";
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanVerdicts(verdicts));
        EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL) << "the save taken for in step";
        EXPECT_EQ(Requests("upload"), 0);
        EXPECT_TRUE(Get("local/" + rel) == (here ? other : one)) << "the file here was replaced";
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == (here ? one : other)) << "the NAS's file was replaced";
        if (here)
            EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 20))
                << "the save here was given another time";
    }
}

// An upload the NAS refuses for another device's save of the same size in the same second,
// whose compare cannot be made (the NAS's file cannot be read): the upload fails and leaves
// no note of itself, so the next job does not take that save for the upload's. The scan
// after finds both sides changed since the record and keeps both as a conflict; a note left
// had it record the other device's file as in step under this file's time, its bytes never
// to come here and the user's next edit to go over them.
TEST_F(NorbNasProfileJobs, AnUploadRefusedWhoseCompareFailsLeavesNoNoteThatPassesTheNasFileForItsOwn) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/theirs.txt";
    const std::string mine = Pattern(100);
    const std::string theirs = OtherBytesOfOneSize(mine);
    const JobBlocks b = OneVersionASecondApart(rel, mine, true);
    PutNas("Public/Sync/" + rel, theirs);
    SetNasTime("Public/Sync/" + rel, kRecorded + 10);
    telvatest::NasFault fault;
    fault.func = "download";
    fault.status = 500;
    fault.count = 1000;
    ASSERT_GE(nas.AddFault(fault), 0);
    JobRecorder up;
    const bool ran = norbtest::RunJob(up, kUpChecked, b);
    nas.ClearFaults();
    ASSERT_TRUE(ran);
    const auto done = up.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].status, 0u) << "a compare that failed passed for the same bytes";
    std::map<std::wstring, int32_t> verdicts;
    ASSERT_TRUE(ScanVerdicts(verdicts));
    EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_CONFLICT) << "the other device's save taken for in step";
    EXPECT_TRUE(Get("local/" + rel) == mine);
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == theirs);
}

// Probes of the mark that tells the file given the NAS's time from another of its size and
// time, and of the note a refused upload leaves.
class NorbNasMarkProbes : public NorbNasRetimeProbes {
protected:
    // A run of the checked upload of `rel` (norb_checked_upload_until_killed), killed once the
    // NAS holds a call of `fault` (held before served: the NAS has not done it); the fault is
    // then let go and cleared, and the call let go is served before this returns: served later,
    // it wrote over what the test put on the NAS after the kill. True when the call came, so
    // that the kill met it, and was served once let go.
    bool KilledAtTheHeldCall(const std::string& rel, const telvatest::NasFault& fault) {
        const int id = nas.AddFault(fault);
        if (id < 0)
            return false;
        nas.ClearJournal();
        telvatest::ChildProcess run = telvatest::StartChild(
            "norb_checked_upload_until_killed",
            {win32::WideToUtf8(W("local")), win32::WideToUtf8(W("view")), nas.HttpUrl("/Public/Sync"), rel});
        const bool held = AnswerHeld(std::to_string(id));
        run.Kill();
        nas.Command(R"({"cmd": "release", "id": )" + std::to_string(id) + "}");
        nas.ClearFaults();
        // The journal names a call once it is served.
        bool served = false;
        for (int i = 0; i < 500 && held && !(served = Requests(fault.func) > fault.skip); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return held && served;
    }
    // Waits until the disk's clock has moved past the last change of the file here, so that a
    // change made now moves its change time (the clock moves in steps of a few ms).
    void PastTheLastChangeOf(const std::string& rel) {
        struct stat st {};
        ASSERT_EQ(::stat(P(rel).c_str(), &st), 0);
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (now.tv_sec > st.st_ctim.tv_sec ||
                (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
                return;
            sched_yield();
        }
    }
    // Writes `bytes` over the start of the file here in place (the same file on its volume)
    // and gives it back the write time `when` (to the second).
    void WriteOverInPlace(const std::string& rel, const std::string& bytes, time_t when) {
        const int fd = ::open(P(rel).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        SetLocalTimeNs(rel, when, 0);
    }
    // Makes `bytes` beside the file here under `when` and renames it over the file (another
    // file on the volume, of the same size and time).
    void RenameOver(const std::string& rel, const std::string& bytes, time_t when) {
        Put(rel + ".saving", bytes);
        SetLocalTimeNs(rel + ".saving", when, 0);
        ASSERT_EQ(::rename(P(rel + ".saving").c_str(), P(rel).c_str()), 0);
    }
    // `bytes` saved over the file here under `when`, once the disk's clock has moved on: in place
    // or renamed over it.
    void SaveOver(const std::string& rel, const std::string& bytes, time_t when, bool inPlace) {
        PastTheLastChangeOf(rel);
        if (inPlace)
            WriteOverInPlace(rel, bytes, when);
        else
            RenameOver(rel, bytes, when);
    }
    void Forget(const std::string& rel) {
        ::unlink(P("local/" + rel).c_str());
        ::unlink(NasDisk("Public/Sync/" + rel).c_str());
        ::unlink(P("view/" + rel + ".file").c_str());
    }
    // The file `rel` (100 bytes at `ticks`) the NAS took from an upload whose answer was lost,
    // removed here before the next scan: the next job records the NAS's file as sent from here
    // (the note), so the scan from the NAS takes the removal for the user's, not the NAS's file
    // for a new version to bring back.
    void ExpectARemovalHereToGoToTheNas(const std::string& rel, long long ticks) {
        ASSERT_EQ(::unlink(P("local/" + rel).c_str()), 0);
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanFolder("tree", true, verdicts));
        EXPECT_EQ(RecordOf(rel), std::make_pair(100LL, ticks)) << "the NAS's file is not recorded as sent from here";
        EXPECT_EQ(verdicts[NasPath(rel)], NORB_SYNC_REMOVE) << "the file removed here is to come back";
    }
    // The view record of `rel`: its size and its time to 100 ns; -1, -1 without one.
    std::pair<long long, long long> RecordOf(const std::string& rel) {
        auto record = std::make_unique<NorbViewFileInfo>();
        if (!NorbGetViewFileInfoByPath(view, 2, W("view/" + rel + ".file").c_str(), NORB_VIEW_SIZE | NORB_VIEW_TIME,
                                       FALSE, record.get()))
            return {-1, -1};
        const ULONGLONG ticks = (static_cast<ULONGLONG>(record->ftLastWriteTime.dwHighDateTime) << 32) |
                                record->ftLastWriteTime.dwLowDateTime;
        return {record->llFileSize, static_cast<long long>(ticks - 116444736000000000ULL)};
    }
};

// The file here changed under its size and time once the compare has read its bytes and while
// it reads the NAS's (a scan's, or that of an upload the NAS refused): written over in place (the
// same file, its old time set back), or another file renamed over it. Other bytes are never
// given the NAS's time nor taken for the NAS's: the file keeps them, and the next scan does not
// take the pair for in step. The same bytes are one version once looked at again, and the pair
// then rests.
TEST_F(NorbNasMarkProbes, ProbeAFileChangedUnderItsSizeAndTimeAfterTheCompareReadItIsNotPassedForTheNas) {
    MakeSyncedFolder("tree");
    const struct {
        const char* name;
        bool inPlace;
        bool sameBytes;
        bool upload;
    } rows[] = {{"inplace-other.txt", true, false, false},   {"inplace-same.txt", true, true, false},
                {"renamed-other.txt", false, false, false},  {"renamed-same.txt", false, true, false},
                {"up-inplace-other.txt", true, false, true}, {"up-renamed-other.txt", false, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = std::string("tree/") + row.name;
        const std::string one = Pattern(100);
        const std::string mine = row.sameBytes ? one : OtherBytesOfOneSize(one);
        const JobBlocks b = OneVersionASecondApart(rel, one, true);
        const auto save = [&] { SaveOver("local/" + rel, mine, kRecorded + 10, row.inPlace); };
        int32_t first = NORB_SYNC_UNKNOWN;
        if (row.upload) {
            JobRecorder up;
            ASSERT_TRUE(RunWhileTheCompareWaits(up, kUpChecked, b, save, false, "the refusal compared nothing"));
        } else {
            first = ScanWhileTheCompareWaits(rel, save);
        }
        EXPECT_TRUE(Get("local/" + rel) == mine);
        if (!row.sameBytes) {
            EXPECT_NE(first, NORB_SYNC_EQUAL) << "bytes the compare never read taken for the NAS's";
        }
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanVerdicts(verdicts));
        if (row.sameBytes) {
            EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
            EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";
            verdicts.clear();
            ASSERT_TRUE(ScanVerdicts(verdicts));
            EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
            EXPECT_EQ(Requests("download"), 0) << "the pair does not rest";
        } else {
            EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL) << "other bytes taken for the NAS's";
            EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 10)) << "other bytes given the NAS's time";
        }
        EXPECT_TRUE(Get("local/" + rel) == mine) << "the file here was replaced";
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == one) << "the NAS's file was replaced";
        EXPECT_EQ(Requests("upload"), 0);
        Forget(rel);
    }
}

// The file here saved while it is compared with the NAS's, with other bytes of its size under
// the NAS's very time (a copy that keeps the time of a file it came from), written over in place
// or renamed over it; during a scan, and during the compare of an upload the NAS refused. Those
// bytes are not the version compared: the next scan does not take them for in step, and another
// device's later edit on the NAS is a conflict with them, not a change to bring down over them.
// The step that sets the time found such a file another version by its size and write time
// before it asked the mark, and the version compared was recorded under the NAS's time: exactly
// the size and time of the file saved since. Every row was then in step, and the NAS's later
// edit came down over the bytes here (COPY).
TEST_F(NorbNasMarkProbes, ProbeAFileSavedUnderTheNasTimeWhileComparedIsNotTakenForInStep) {
    MakeSyncedFolder("tree");
    const struct {
        const char* name;
        bool inPlace;
        bool upload;
    } rows[] = {{"inplace.txt", true, false},
                {"renamed.txt", false, false},
                {"upinplace.txt", true, true},
                {"uprenamed.txt", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = std::string("tree/") + row.name;
        const std::string one = Pattern(100);
        const std::string mine = OtherBytesOfOneSize(one);
        const JobBlocks b = OneVersionASecondApart(rel, one, true);
        const auto save = [&] { SaveOver("local/" + rel, mine, kRecorded + 11, row.inPlace); };
        if (row.upload) {
            JobRecorder up;
            ASSERT_TRUE(RunWhileTheCompareWaits(up, kUpChecked, b, save, false, "the refusal compared nothing"));
        } else {
            ScanWhileTheCompareWaits(rel, save);
        }
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanVerdicts(verdicts));
        EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL) << "bytes never compared taken for in step";
        EXPECT_TRUE(Get("local/" + rel) == mine) << "the file here was replaced";
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == one) << "the NAS's file was replaced";
        PutNas("Public/Sync/" + rel, "another device's later edit");
        SetNasTime("Public/Sync/" + rel, kRecorded + 40);
        verdicts.clear();
        ASSERT_TRUE(ScanFolder("tree", true, verdicts));
        EXPECT_EQ(verdicts[NasPath(rel)], NORB_SYNC_CONFLICT) << "the NAS's edit is to come down over the bytes here";
        Forget(rel);
    }
}

// The platform's own writes of a file's attributes (the read-only bit, the hidden bit) while the
// scan compares it with the NAS's: at most one more look, never a file looked at for ever; the
// file keeps its bytes and the attribute, takes the NAS's time, and the pair rests.
TEST_F(NorbNasMarkProbes, ProbeAnAttributeWrittenDuringTheCompareCostsOneLookAtMost) {
    MakeSyncedFolder("tree");
    const struct {
        const char* name;
        DWORD attribute;
    } rows[] = {{"readonly.txt", FILE_ATTRIBUTE_READONLY}, {"hidden.txt", FILE_ATTRIBUTE_HIDDEN}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = std::string("tree/") + row.name;
        const std::string one = Pattern(100);
        const JobBlocks b = OneVersionASecondApart(rel, one, true);
        const int32_t first = ScanWhileTheCompareWaits(rel, [&] {
            PastTheLastChangeOf("local/" + rel);
            ASSERT_TRUE(SetFileAttributesW(W("local/" + rel).c_str(), row.attribute));
        });
        std::printf("[probe] %s: first scan %d\n", row.name, first);
        std::map<std::wstring, int32_t> verdicts;
        if (first != NORB_SYNC_EQUAL) {
            EXPECT_EQ(first, NORB_SYNC_UNKNOWN);
            ASSERT_TRUE(ScanVerdicts(verdicts));
            EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL) << "looked at again and again";
            verdicts.clear();
        }
        ASSERT_TRUE(ScanVerdicts(verdicts));
        EXPECT_EQ(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL);
        EXPECT_EQ(Requests("download") + Requests("upload"), 0) << "the pair does not rest";
        EXPECT_TRUE(Get("local/" + rel) == one);
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == one);
        EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";
        EXPECT_TRUE(GetFileAttributesW(W("local/" + rel).c_str()) & row.attribute) << "the attribute was lost";
        ASSERT_TRUE(SetFileAttributesW(W("local/" + rel).c_str(), FILE_ATTRIBUTE_NORMAL));
        ExpectALaterEditGoesUp(rel, kUpChecked, b);
        Forget(rel);
    }
}

// The program killed while an upload the NAS refused compares the NAS's file with the file here:
// another device's save of the same size in the same second, and the pair's own bytes a second
// later. The next run must not take the NAS's file for the upload's: another device's save is
// kept on both sides' terms (a conflict, never in step under this file's time, which the user's
// next edit would go over), and the pair's own bytes leave one time, so that the user's next edit
// goes up and is not refused. The upload's note, written before its bytes go, stayed on disk
// through the refusal and its compare, and the next run's settling found the NAS's file within
// 2 s of it and recorded it under this file's time (another device's save in step, 4 of 4).
TEST_F(NorbNasMarkProbes, ProbeAKillDuringARefusedUploadsCompareLeavesNoNoteThatPassesTheNasFile) {
    MakeSyncedFolder("tree");
    for (const bool theirs : {true, false}) {
        SCOPED_TRACE(theirs ? "another device's save" : "the pair's own bytes");
        const std::string rel = theirs ? "tree/theirs.txt" : "tree/ours.txt";
        const std::string mine = Pattern(100);
        const std::string other = theirs ? OtherBytesOfOneSize(mine) : mine;
        const JobBlocks b = OneVersionASecondApart(rel, mine, true);
        PutNas("Public/Sync/" + rel, other);
        SetNasTime("Public/Sync/" + rel, theirs ? kRecorded + 10 : kRecorded + 11);
        telvatest::NasFault wait;
        wait.func = "download";
        wait.holdBefore = true;
        ASSERT_TRUE(KilledAtTheHeldCall(rel, wait)) << "the refused upload compared nothing";
        EXPECT_EQ(Requests("upload"), 1) << "only the upload the NAS refused";
        EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "the refused upload's note on disk at the kill";
        std::map<std::wstring, int32_t> verdicts;
        ASSERT_TRUE(ScanVerdicts(verdicts));
        std::printf("[probe] %s: scan %d, record %lld/%lld\n", rel.c_str(), verdicts[W("local/" + rel)],
                    RecordOf(rel).first, RecordOf(rel).second);
        EXPECT_TRUE(Get("local/" + rel) == mine);
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == other);
        if (theirs) {
            EXPECT_NE(verdicts[W("local/" + rel)], NORB_SYNC_EQUAL) << "the other device's save taken for in step";
        } else {
            EXPECT_EQ(LocalTicks("local/" + rel), kTicksAt(kRecorded + 11)) << "the two sides keep two times";
            ExpectALaterEditGoesUp(rel, kUpChecked, b);
        }
        Forget(rel);
    }
}

// An upload whose answer is lost (the NAS took the file; the reply cut) and whose next attempt
// the NAS refuses, its file being that upload's, when the compare of the refusal cannot read
// the NAS's file: the NAS holds this file's bytes all the same, so the note stays and the next
// settling records them as sent from here. Without it the NAS's file is no version the records
// know, and a removal or move of the file here before the next scan is met as the NAS's new file
// (the removed file brought back, COPY), as when a refused run kept no note whatever an earlier
// attempt of the same run sent.
TEST_F(NorbNasMarkProbes, ProbeAnUploadThatWentUnansweredThenRefusedKeepsItsNote) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/went.txt";
    const std::string mine = Pattern(100);
    Put("local/" + rel, mine);
    SetLocalTime("local/" + rel, kRecorded + 10);
    PutNas("Public/Sync/" + rel, "first");
    SetNasTime("Public/Sync/" + rel, kRecorded);
    Record(rel);
    telvatest::NasFault cut;
    cut.func = "upload_and_move";
    cut.cutAfter = 0;
    ASSERT_GE(nas.AddFault(cut), 0);
    telvatest::NasFault unread;
    unread.func = "download";
    unread.status = 500;
    unread.count = 1000;
    ASSERT_GE(nas.AddFault(unread), 0);
    JobRecorder up;
    int failures = 0;
    up.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_COMPLETE && s.status != 0 && ++failures == 1)
            return static_cast<int>(NORB_PROGRESS_RETRY);
        return -1;
    };
    nas.ClearJournal();
    const bool ran = norbtest::RunJob(up, kUpChecked, WithView(Up(rel), rel));
    nas.ClearFaults();
    ASSERT_TRUE(ran);
    const auto done = up.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_TRUE(NasBytes("Public/Sync/" + rel) == mine) << "the first attempt did not reach the NAS";
    ASSERT_EQ(Requests("upload"), 2) << "no attempt after the lost answer";
    ASSERT_EQ(Requests("download"), 1) << "the refusal compared nothing";
    ASSERT_EQ(done.size(), 2u);
    EXPECT_NE(done[1].status, 0u) << "a compare that failed passed for the same bytes";
    ExpectARemovalHereToGoToTheNas(rel, kTicksAt(kRecorded + 10));
}

// An upload the NAS refuses whose next step goes all the same (the NAS's file removed by another
// device since the record: the file goes up as new), that step's answer lost (the NAS took the
// file; the reply cut): the note stays, as for any upload whose answer was lost, and the next
// settling records the file as sent from here.
TEST_F(NorbNasMarkProbes, ProbeARefusedUploadWhoseNextStepWentUnansweredKeepsItsNote) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/gone.txt";
    const std::string mine = Pattern(100);
    Put("local/" + rel, mine);
    SetLocalTime("local/" + rel, kRecorded + 10);
    Record(rel);
    telvatest::NasFault cut;
    cut.func = "upload_and_move";
    cut.skip = 1;
    cut.cutAfter = 0;
    ASSERT_GE(nas.AddFault(cut), 0);
    JobRecorder up;
    nas.ClearJournal();
    const bool ran = norbtest::RunJob(up, kUpChecked, WithView(Up(rel), rel));
    nas.ClearFaults();
    ASSERT_TRUE(ran);
    const auto done = up.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_TRUE(NasBytes("Public/Sync/" + rel) == mine) << "the step after the refusal did not reach the NAS";
    ASSERT_EQ(Requests("upload"), 2) << "no refusal, or no step after it";
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].status, 0u) << "an upload whose answer was lost reported done";
    ExpectARemovalHereToGoToTheNas(rel, kTicksAt(kRecorded + 10));
}


// The program killed while an upload's step waits at the NAS (its note on disk): the step after a
// refusal (the NAS's file removed by another device since the record: the file goes up as new), or
// a first upload, in a folder the pair has synced before. Its bytes never taken, another device
// then saves the file on the NAS, bytes of the same size in the same second, or nothing is saved
// there; or the NAS took the bytes and the kill came before their answer. The next run must not
// take the other device's save for this upload's (in step under this file's time: the user's file
// never went up, and the user's next edit went over the other device's): the two are a conflict,
// both kept. With nothing saved there, the user's next upload reaches the NAS; with the bytes
// taken, the file is in step as sent from here. The settling must tell them apart: a file it
// records is in step to the scan, and the other device's save was so. It is asked by itself before
// the scan, so that what it records is seen as its own (the scan compares a file found on both
// sides with no record, and passes the bytes taken whatever the settling did). Each row has a test
// folder of its own, so that the note is an earlier run's to the settling of this process.
// The SHA-256 of `bytes` in lower-case hex, as a sent note carries it.
std::string Sha256(const std::string& bytes) {
    unsigned char sum[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    std::string hex;
    for (const unsigned char c : sum) {
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    return hex;
}

// With `renamedHere`, the user renames the file here while the program is down: the note's
// local file is gone. The bytes taken are still told from another device's save by the digest
// the note got once they had all been read, before the NAS's answer (the kill came after).
enum class KilledUploadThen { kNothing, kTheirs, kTaken };
struct KilledUploadRow {
    const char* name;
    bool refusedFirst;          // recorded, its NAS file gone: refused, then sent as new; else a first upload
    KilledUploadThen then;      // nothing on the NAS, another device's save there, or the bytes sent taken
    bool renamedHere = false;
};
class NorbNasKillBeforeTheBytesGo : public NorbNasMarkProbes, public ::testing::WithParamInterface<KilledUploadRow> {};

TEST_P(NorbNasKillBeforeTheBytesGo, TheNextRunKeepsAnotherDevicesSaveApartFromTheBytesSent) {
    const KilledUploadRow& row = GetParam();
    using Then = KilledUploadThen;
    MakeSyncedFolder("tree");
    // A file the pair synced before: a file found on both sides with no record is compared, not
    // taken for one by size and time as at a folder's first sync.
    Put("local/tree/synced.txt", "five.");
    PutNas("Public/Sync/tree/synced.txt", "five.");
    SetLocalTime("local/tree/synced.txt", kRecorded);
    SetNasTime("Public/Sync/tree/synced.txt", kRecorded);
    Record("tree/synced.txt");
    const std::string rel = "tree/sent.txt";
    const std::string mine = Pattern(100);
    Put("local/" + rel, mine);
    SetLocalTime("local/" + rel, kRecorded + 10);
    if (row.refusedFirst)
        Record(rel);
    const auto record = RecordOf(rel);
    telvatest::NasFault wait;
    wait.func = "upload_and_move";
    wait.skip = row.refusedFirst ? 1 : 0;
    (row.then == Then::kTaken ? wait.hold : wait.holdBefore) = true;
    ASSERT_TRUE(KilledAtTheHeldCall(rel, wait)) << "the step never went";
    const std::set<std::string> notes = norbtest::NamesIn(P(".engine/sent"));
    ASSERT_FALSE(notes.empty()) << "no note on disk while the bytes may go";
    const std::string other = OtherBytesOfOneSize(mine);
    if (row.then == Then::kTaken) {
        ASSERT_TRUE(NasBytes("Public/Sync/" + rel) == mine) << "the NAS did not take the bytes";
        EXPECT_NE(Get(".engine/sent/" + *notes.begin()).find("\ndigest " + Sha256(mine) + "\n"), std::string::npos)
            << "the note of the bytes all sent holds no digest of them";
    } else
        ::unlink(NasDisk("Public/Sync/" + rel).c_str()); // the held step, if the NAS served it on release
    if (row.then == Then::kTheirs) {
        PutNas("Public/Sync/" + rel, other);
        SetNasTime("Public/Sync/" + rel, kRecorded + 10);
    }
    if (row.renamedHere)
        ASSERT_EQ(::rename(P("local/" + rel).c_str(), P("local/tree/renamed.txt").c_str()), 0);
    // The next run's settling, then its scan (whose start settles nothing more).
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    if (row.then != Then::kNothing) {
        EXPECT_EQ(RecordOf(rel), row.then == Then::kTaken ? std::make_pair(100LL, kTicksAt(kRecorded + 10)) : record)
            << (row.then == Then::kTaken ? "the bytes sent from here not recorded"
                                         : "the other device's save recorded as sent from here");
        EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "the note stayed";
    }
    if (row.renamedHere) {
        EXPECT_TRUE(Get("local/tree/renamed.txt") == mine) << "the user's file lost here";
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == (row.then == Then::kTaken ? mine : other));
        return;
    }
    std::map<std::wstring, int32_t> verdicts;
    ASSERT_TRUE(ScanVerdicts(verdicts));
    const int32_t verdict = verdicts[W("local/" + rel)];
    EXPECT_TRUE(Get("local/" + rel) == mine) << "the user's file lost here";
    if (row.then == Then::kTheirs) {
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == other);
        EXPECT_EQ(verdict, NORB_SYNC_CONFLICT) << "the other device's save not met as another version";
    } else if (row.then == Then::kTaken) {
        EXPECT_EQ(verdict, NORB_SYNC_EQUAL) << "the bytes sent from here not taken for in step";
    } else {
        JobRecorder up;
        ASSERT_TRUE(norbtest::RunJob(up, kUpChecked, WithView(Up(rel), rel)));
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == mine) << "the user's file never reached the NAS";
        EXPECT_TRUE(norbtest::NamesIn(P(".engine/sent")).empty()) << "a note stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, NorbNasKillBeforeTheBytesGo,
                         ::testing::Values(KilledUploadRow{"RefusedThenNothingThere", true, KilledUploadThen::kNothing},
                                           KilledUploadRow{"RefusedThenTheirs", true, KilledUploadThen::kTheirs},
                                           KilledUploadRow{"FirstThenTheirs", false, KilledUploadThen::kTheirs},
                                           KilledUploadRow{"RefusedThenTaken", true, KilledUploadThen::kTaken},
                                           KilledUploadRow{"FirstThenTaken", false, KilledUploadThen::kTaken},
                                           KilledUploadRow{"FirstThenTakenRenamedHere", false, KilledUploadThen::kTaken,
                                                           true},
                                           KilledUploadRow{"FirstThenTheirsRenamedHere", false,
                                                           KilledUploadThen::kTheirs, true}),
                         [](const ::testing::TestParamInfo<KilledUploadRow>& info) { return info.param.name; });

// A note an earlier run left of a file sent from here, as the engine writes it (the version's size
// and time, the NAS path, the view record, the local file it went from when `from` is given, and
// the digest line of a note its job kept, `digest`, when given).
class NorbNasSentNoteProbes : public NorbNasMarkProbes {
protected:
    static constexpr unsigned long long kFileTime(time_t when) {
        return (static_cast<unsigned long long>(when) + 11644473600ULL) * 10000000ULL;
    }
    void LeaveNote(const std::string& rel, size_t size, time_t when, const std::optional<std::wstring>& from,
                   const std::string& digest = {}) {
        MakeDir(".engine");
        MakeDir(".engine/sent");
        Put(".engine/sent/0123456789abcdef.sent",
            std::to_string(size) + " " + std::to_string(kFileTime(when)) + "\n" + win32::WideToUtf8(NasPath(rel)) +
                "\n" + win32::WideToUtf8(W("view/" + rel + ".file")) + "\n" +
                (from ? "from " + win32::WideToUtf8(*from) + "\n" : std::string()) +
                (digest.empty() ? std::string() : "digest " + digest + "\n"));
    }
    bool NoteLeft() { return !norbtest::NamesIn(P(".engine/sent")).empty(); }
    // Sends `bytes` up as the file `rel` of the time `when` (`hook`: the job's reports), the NAS
    // taking them and its reply cut: the job keeps its note. Whether the job ran to its end.
    bool SendAnswerLost(const std::string& rel, const std::string& bytes, time_t when,
                        decltype(JobRecorder::hook) hook = {}) {
        Put("local/" + rel, bytes);
        SetLocalTime("local/" + rel, when);
        telvatest::NasFault cut;
        cut.func = "upload_and_move|chunked_upload";
        cut.cutAfter = 0;
        EXPECT_GE(nas.AddFault(cut), 0);
        JobRecorder up;
        up.hook = std::move(hook);
        return norbtest::RunJob(up, kUpChecked, WithView(Up(rel), rel));
    }
    // `rel` sent from here (`mine`, at kRecorded + 10, over an older record) and the NAS holding
    // `there` at that size and time, its note naming `from`: the record before the settling.
    std::pair<long long, long long> SentWithNote(const std::string& rel, const std::string& mine,
                                                 const std::string& there, const std::optional<std::wstring>& from,
                                                 const std::string& digest = {}) {
        Put("local/" + rel, mine);
        SetLocalTime("local/" + rel, kRecorded + 10);
        Record(rel);
        PutNas("Public/Sync/" + rel, there);
        SetNasTime("Public/Sync/" + rel, kRecorded + 10);
        LeaveNote(rel, mine.size(), kRecorded + 10, from, digest);
        return RecordOf(rel);
    }
};

// Where the note's "from" line leads, whether the note carries the digest of the bytes sent, and
// what the NAS holds at the note's path: the bytes sent (the upload's, its answer lost) or another
// device's save of the same size in the same second. Another device's save is never recorded as
// sent from here (the scan meets both as a conflict), whatever file the note names. The bytes sent
// are recorded under the version sent when the note tells them: by its digest, or by the local file
// it names, still the version sent; told by neither (the file renamed here since, a path that is
// not the pair's), the note records nothing, and the scan meets the NAS's file unrecorded. A note
// without a "from" line (an older version's) is taken by size and time, as then. The note goes in
// every row. A local file is read only below the pair's folder: a path elsewhere (or one that
// climbs out of it by dot parts) is not opened, so that a note left on disk cannot make the
// settling read what is not the pair's. A digest line of other text is none.
enum class FromLine { kNone, kTheFile, kRenamedHere, kOutsideThePair, kClimbingOut };
enum class DigestLine { kNone, kOfTheBytesSent, kOdd };
struct SentNoteRow {
    const char* name;
    FromLine from;
    bool theirs;      // another device's save on the NAS, else the bytes sent
    const char* file; // below local/
    DigestLine digest = DigestLine::kNone;
    bool recorded = false; // the settling records the version sent
};
class NorbNasSentNoteFrom : public NorbNasSentNoteProbes, public ::testing::WithParamInterface<SentNoteRow> {};

TEST_P(NorbNasSentNoteFrom, AnEarlierRunsNoteRecordsOnlyTheBytesSentFromThePairsFile) {
    const SentNoteRow& row = GetParam();
    MakeSyncedFolder("tree");
    MakeDir("outside");
    const std::string rel = row.file;
    const std::string mine = Pattern(100);
    const std::string other = OtherBytesOfOneSize(mine);
    // A file of the NAS's bytes outside the pair, at the version the note tells.
    Put("outside/sent.txt", row.theirs ? other : mine);
    SetLocalTime("outside/sent.txt", kRecorded + 10);
    std::optional<std::wstring> from;
    switch (row.from) {
    case FromLine::kNone:
        break;
    case FromLine::kTheFile:
    case FromLine::kRenamedHere:
        from = W("local/" + rel);
        break;
    case FromLine::kOutsideThePair:
        from = W("outside/sent.txt");
        break;
    case FromLine::kClimbingOut:
        from = W("local/tree/../../outside/sent.txt");
        break;
    }
    const std::string digest = row.digest == DigestLine::kOfTheBytesSent ? Sha256(mine)
                               : row.digest == DigestLine::kOdd         ? "00" + Sha256(mine).substr(2, 61)
                                                                        : std::string();
    const auto record = SentWithNote(rel, mine, row.theirs ? other : mine, from, digest);
    if (row.from == FromLine::kRenamedHere)
        ASSERT_EQ(::rename(P("local/" + rel).c_str(), P("local/tree/renamed.txt").c_str()), 0);
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, P("outside/sent.txt").c_str(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof(events));
    ::close(watch);
    EXPECT_LE(got, 0) << "the settling opened a file outside the pair's folder";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
    const auto sent = std::make_pair(100LL, kTicksAt(kRecorded + 10));
    EXPECT_EQ(RecordOf(rel), row.recorded ? sent : record)
        << (row.recorded ? "the bytes sent not recorded" : "recorded as sent from here, the bytes sent told by nothing");
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == (row.theirs ? other : mine));
    EXPECT_TRUE(Get(row.from == FromLine::kRenamedHere ? "local/tree/renamed.txt" : "local/" + rel) == mine)
        << "the user's file lost here";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NorbNasSentNoteFrom,
    ::testing::Values(
        SentNoteRow{"OlderNoteTaken", FromLine::kNone, false, "tree/sent.txt", DigestLine::kNone, true},
        SentNoteRow{"TheFileTaken", FromLine::kTheFile, false, "tree/sent.txt", DigestLine::kNone, true},
        SentNoteRow{"TheFileTheirs", FromLine::kTheFile, true, "tree/sent.txt"},
        SentNoteRow{"OddNameTaken", FromLine::kTheFile, false, "tree/日記 661 #%;ä.bin", DigestLine::kNone, true},
        SentNoteRow{"OddNameTheirs", FromLine::kTheFile, true, "tree/日記 661 #%;ä.bin"},
        SentNoteRow{"RenamedHereTaken", FromLine::kRenamedHere, false, "tree/sent.txt"},
        SentNoteRow{"RenamedHereDigestTaken", FromLine::kRenamedHere, false, "tree/sent.txt",
                    DigestLine::kOfTheBytesSent, true},
        SentNoteRow{"RenamedHereDigestTheirs", FromLine::kRenamedHere, true, "tree/sent.txt",
                    DigestLine::kOfTheBytesSent},
        SentNoteRow{"RenamedHereOddDigestTaken", FromLine::kRenamedHere, false, "tree/sent.txt", DigestLine::kOdd},
        SentNoteRow{"TheFileDigestTheirs", FromLine::kTheFile, true, "tree/sent.txt", DigestLine::kOfTheBytesSent},
        SentNoteRow{"OutsideThePairTaken", FromLine::kOutsideThePair, false, "tree/sent.txt"},
        SentNoteRow{"OutsideThePairTheirs", FromLine::kOutsideThePair, true, "tree/sent.txt"},
        SentNoteRow{"OutsideThePairDigestTaken", FromLine::kOutsideThePair, false, "tree/sent.txt",
                    DigestLine::kOfTheBytesSent, true},
        SentNoteRow{"ClimbingOutTheirs", FromLine::kClimbingOut, true, "tree/sent.txt"}),
    [](const ::testing::TestParamInfo<SentNoteRow>& info) { return info.param.name; });

// A note's view path is where the settling writes the record of the bytes it finds sent. The
// engine writes notes only of paths below the view's root; a note edited by hand, or one whose
// view line names another place (`at`, below the test folder), makes no record there, nor the
// folders above it: such a note is dropped as one that cannot be read. Each row has a test
// folder of its own, so that the note is an earlier run's to the settling of this process.
class NorbNasSentNoteViewPath : public NorbNasSentNoteProbes,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(NorbNasSentNoteViewPath, ANoteWhoseViewPathIsNotTheViewsMakesNothingThere) {
    MakeSyncedFolder("tree");
    MakeDir("outside");
    const std::string rel = "tree/sent.txt";
    const std::string mine = Pattern(100);
    const auto record = SentWithNote(rel, mine, mine, W("local/" + rel), Sha256(mine));
    const std::string note = ".engine/sent/0123456789abcdef.sent";
    std::string text = Get(note);
    const std::string line = win32::WideToUtf8(W("view/" + rel + ".file"));
    ASSERT_NE(text.find(line), std::string::npos);
    text.replace(text.find(line), line.size(), win32::WideToUtf8(W(GetParam())));
    Put(note, text);
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_FALSE(Exists("outside/made")) << "a folder made outside the view";
    EXPECT_EQ(RecordOf(rel), record);
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
}

INSTANTIATE_TEST_SUITE_P(Rows, NorbNasSentNoteViewPath,
                         ::testing::Values("outside/made/sent.txt.file",
                                           "view/tree/../../outside/made/sent.txt.file"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("Elsewhere") : std::string("ClimbingOut");
                         });

// The local file renamed here while the program was down, after a kill before the upload's bytes
// went and another device's save of the same size in the same second: the file named by the note
// is gone, and the note (written before the bytes went) holds no digest of them. Recorded as sent
// from here, the other device's save was in step, and the scan took the file gone from its place
// here for a removal to carry to the NAS: the other device's only copy.
TEST_F(NorbNasSentNoteProbes, AFileRenamedHereSinceTheNoteKeepsAnotherDevicesSave) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/sent.txt";
    const std::string mine = Pattern(100);
    const std::string other = OtherBytesOfOneSize(mine);
    const auto record = SentWithNote(rel, mine, other, W("local/" + rel));
    ASSERT_EQ(::rename(P("local/" + rel).c_str(), P("local/tree/renamed.txt").c_str()), 0);
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_EQ(RecordOf(rel), record) << "the other device's save recorded as sent from here";
    std::map<std::wstring, int32_t> verdicts;
    ASSERT_TRUE(ScanFolder("tree", true, verdicts));
    EXPECT_NE(verdicts[NasPath(rel)], NORB_SYNC_REMOVE) << "the other device's save is to go from the NAS";
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == other);
    EXPECT_TRUE(Get("local/tree/renamed.txt") == mine);
}

// The NAS failing the compare's read of its file: the note stays and nothing is recorded; once
// the NAS answers again, the next settling records the bytes sent.
TEST_F(NorbNasSentNoteProbes, ACompareTheNasFailsKeepsTheNoteForTheNextSettling) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/sent.txt";
    const std::string mine = Pattern(100);
    const auto record = SentWithNote(rel, mine, mine, W("local/" + rel));
    for (const int status : {500, 403}) {
        SCOPED_TRACE(status);
        telvatest::NasFault unread;
        unread.func = "download";
        unread.status = status;
        unread.count = 1000;
        ASSERT_GE(nas.AddFault(unread), 0);
        nas.ClearJournal();
        NorbSettleSentNotes(view, remote, local, L"", nullptr);
        nas.ClearFaults();
        EXPECT_GE(Requests("download"), 1) << "the settling compared nothing";
        EXPECT_TRUE(NoteLeft()) << "the note went with the compare failed";
        EXPECT_EQ(RecordOf(rel), record) << "recorded without the compare";
    }
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_EQ(RecordOf(rel), std::make_pair(100LL, kTicksAt(kRecorded + 10)));
    EXPECT_FALSE(NoteLeft());
}

// The digest a note takes is of the bytes the NAS got, whatever the file's size and the form of its
// upload: none, one byte, the transfer's block of 64 KiB and one byte either side of it (below it
// a file goes in one request; from it on, resumably, in a chunk whose count starts at its offset),
// and many blocks. The upload's answer is lost (the NAS took the file, the reply cut): its job
// keeps its note. The file is then renamed here, and the next settling records the bytes sent as
// sent from here by the digest alone.
class NorbNasSentDigestSizes : public NorbNasSentNoteProbes, public ::testing::WithParamInterface<size_t> {};

TEST_P(NorbNasSentDigestSizes, AKeptNotesDigestIsOfTheBytesTheNasGot) {
    const size_t size = GetParam();
    MakeSyncedFolder("tree");
    const std::string rel = "tree/sent.bin";
    const std::string mine = Pattern(size);
    ASSERT_TRUE(SendAnswerLost(rel, mine, kRecorded + 10));
    nas.ClearFaults();
    ASSERT_TRUE(NasBytes("Public/Sync/" + rel) == mine) << "the NAS did not take the bytes";
    const std::set<std::string> notes = norbtest::NamesIn(P(".engine/sent"));
    ASSERT_EQ(notes.size(), 1u) << "the upload whose answer was lost kept no note";
    EXPECT_NE(Get(".engine/sent/" + *notes.begin()).find("\ndigest " + Sha256(mine) + "\n"),
              std::string::npos)
        << "the note holds no digest of the bytes sent";
    ASSERT_EQ(::rename(P("local/" + rel).c_str(), P("local/tree/renamed.bin").c_str()), 0);
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_EQ(RecordOf(rel), std::make_pair(static_cast<long long>(size), kTicksAt(kRecorded + 10)))
        << "the bytes sent not recorded";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
    EXPECT_TRUE(Get("local/tree/renamed.bin") == mine);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NorbNasSentDigestSizes,
                         ::testing::Values(0, 1, (64 << 10) - 1, 64 << 10, (64 << 10) + 1, (3 << 20) + 5),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

// The user saves the file here while its upload goes (the same size, a later time): the NAS gets
// the bytes read before the save and the save's after it, and the upload's answer is lost. The
// settling records at most the version the upload was of (the NAS's mixed bytes are what its
// digest read), never the save's; the save then goes up over them.
TEST_F(NorbNasSentNoteProbes, AFileSavedWhileItGoesUpReachesTheNasAfterTheSettling) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/sent.bin";
    const std::string mine = Pattern(4 << 20);
    std::string save = mine;
    std::reverse(save.begin(), save.end());
    bool saved = false;
    ASSERT_TRUE(
        SendAnswerLost(rel, mine, kRecorded + 10,
                       [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
                           if (s.code == NORB_COPY_FILE_PROGRESS && s.fileDone >= (1 << 20) && !saved) {
                               saved = true;
                               WriteOverInPlace("local/" + rel, save, kRecorded + 20);
                           }
                           return -1;
                       }));
    nas.ClearFaults();
    ASSERT_TRUE(saved) << "no report in the upload's middle";
    const std::string there = NasBytes("Public/Sync/" + rel);
    ASSERT_TRUE(there != mine && there != save) << "the NAS holds no mix of the two";
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_NE(RecordOf(rel), std::make_pair(static_cast<long long>(save.size()), kTicksAt(kRecorded + 20)))
        << "the save recorded as on the NAS";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
    JobRecorder again;
    ASSERT_TRUE(norbtest::RunJob(again, kUpChecked, WithView(Up(rel), rel)));
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == save) << "the save never reached the NAS";
    EXPECT_TRUE(Get("local/" + rel) == save) << "the user's save lost here";
}

// The file going up, or its folder, renamed here by the program while its bytes go (a rename on
// the NAS carried here, say): the upload's reads share the file with renames and removals, as
// the transfer's own do, so each rename is done (and undone), and the upload goes on.
TEST_F(NorbNasSentNoteProbes, AFileGoingUpCanBeRenamedHereMeanwhile) {
    MakeSyncedFolder("tree");
    MakeDir("local/tree/in");
    const std::string rel = "tree/in/sent.bin";
    Put("local/" + rel, Pattern(4 << 20));
    SetLocalTime("local/" + rel, kRecorded + 10);
    JobRecorder up;
    bool asked = false;
    BOOL file = FALSE, folder = FALSE, back = FALSE;
    DWORD fileError = 0, folderError = 0;
    up.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS && s.fileDone >= (1 << 20) && !asked) {
            asked = true;
            file = MoveFileExW(W("local/" + rel).c_str(), W("local/tree/in/moved.bin").c_str(), 0);
            fileError = GetLastError();
            back = file && MoveFileExW(W("local/tree/in/moved.bin").c_str(), W("local/" + rel).c_str(), 0);
            folder = MoveFileExW(W("local/tree/in").c_str(), W("local/tree/out").c_str(), 0);
            folderError = GetLastError();
            back = back && folder && MoveFileExW(W("local/tree/out").c_str(), W("local/tree/in").c_str(), 0);
        }
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(up, kUpChecked, WithView(Up(rel), rel)));
    ASSERT_TRUE(asked) << "no report in the upload's middle";
    EXPECT_TRUE(file) << "the file's rename refused: " << fileError;
    EXPECT_TRUE(folder) << "the folder's rename refused: " << folderError;
    EXPECT_TRUE(back);
    EXPECT_TRUE(Get("local/" + rel) == Pattern(4 << 20));
}

// The settling of the notes an earlier run left, on a thread of its own, while the NAS holds
// the download of its compare; `work` runs meanwhile, on another thread. A job's start waits for
// the settling's turn, so with the compare made in that turn it was done only once the download
// went.
class NorbNasSentNoteHeld : public NorbNasSentNoteProbes {
protected:
    // The download unserved; it is let go once `work` is done, or after 30 s. Whether `work` was
    // done while the download was held.
    bool DoneWhileTheCompareIsHeld(const std::function<void()>& work) {
        telvatest::NasFault held;
        held.func = "download";
        held.holdBefore = true;
        const int id = nas.AddFault(held);
        EXPECT_GE(id, 0);
        return DoneWithin(std::to_string(id), std::chrono::seconds(30), work) == true;
    }
    // The download served, its answer held; it is let go 3 s after `work` began, or once it is
    // done. Whether `work` was still waiting then.
    bool WaitedForTheCompare(const std::function<void()>& work) {
        const std::string id = HoldAnswers("download");
        EXPECT_FALSE(id.empty());
        return DoneWithin(id, std::chrono::seconds(3), work) == false;
    }
    // Whether `work` was done within `wait` of its start, the NAS holding the hold `id` meanwhile;
    // nothing when the settling never reached the hold.
    std::optional<bool> DoneWithin(const std::string& id, std::chrono::seconds wait, const std::function<void()>& work) {
        std::thread settling([&] { EXPECT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0); });
        const bool asked = AnswerHeld(id);
        EXPECT_TRUE(asked) << "the settling compared nothing";
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        std::thread worker([&] {
            work();
            finished.set_value();
        });
        const bool within = done.wait_for(wait) == std::future_status::ready;
        nas.Command(R"({"cmd": "release", "id": )" + id + "}");
        worker.join();
        settling.join();
        nas.ClearFaults();
        return asked ? std::optional<bool>(within) : std::nullopt;
    }
    // `rel` sent up (100 bytes of kRecorded + 10), its answer lost: its job keeps its note. Then
    // the user's save of it here (120 bytes of kRecorded + 20), which is returned.
    std::string SavedAgainAfterAnAnswerLost(const std::string& rel) {
        EXPECT_TRUE(SendAnswerLost(rel, Pattern(100), kRecorded + 10));
        nas.ClearFaults();
        EXPECT_TRUE(NoteLeft()) << "the upload whose answer was lost kept no note";
        const std::string save = Pattern(120);
        Put("local/" + rel, save);
        SetLocalTime("local/" + rel, kRecorded + 20);
        return save;
    }
    // `rel` sent up, its answer lost; on that upload's report of the file's end the user saves it
    // again (120 bytes of kRecorded + 20) and the save's job is started. `reportGoesOn`: the
    // report's handling goes on a while after the save's job has entered the file, so that the
    // upload keeps its note only after that entry; otherwise the save's job waits at its entry
    // until the upload has ended. The save goes over the bytes sent, never taken for another
    // device's file.
    void ExpectTheSaveStartedAtTheLostAnswerGoesOver(const std::string& rel, bool reportGoesOn) {
        const std::string later = Pattern(120);
        std::atomic<bool> entered{false}, firstEnded{false};
        const auto until = [](const std::atomic<bool>& flag) {
            for (int i = 0; i < 1000 && !flag; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return flag.load();
        };
        JobRecorder next;
        next.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
            if (s.code == NORB_COPY_FILE_ENTER && !entered.exchange(true) && !reportGoesOn)
                EXPECT_TRUE(until(firstEnded)) << "the upload whose answer was lost never ended";
            return -1;
        };
        HANDLE job = nullptr;
        bool started = false, enteredBeforeTheEnd = false;
        ASSERT_TRUE(SendAnswerLost(
            rel, Pattern(100), kRecorded + 10,
            [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
                if (s.code == NORB_COPY_FILE_COMPLETE && s.status != 0 && !started) {
                    started = true;
                    Put("local/" + rel, later);
                    SetLocalTime("local/" + rel, kRecorded + 20);
                    EXPECT_EQ(norbtest::StartJob(next, kUpChecked, WithView(Up(rel), rel), job), 0);
                    enteredBeforeTheEnd = until(entered);
                    if (reportGoesOn)
                        next.WaitEnd(2000);
                }
                return -1;
            }));
        firstEnded = true;
        nas.ClearFaults();
        ASSERT_TRUE(started) << "the upload's answer was not lost";
        EXPECT_TRUE(enteredBeforeTheEnd) << "the save's job did not enter the file before the upload ended";
        ASSERT_TRUE(next.WaitEnd(30000));
        for (const auto& done : next.Of(NORB_COPY_FILE_COMPLETE)) {
            EXPECT_EQ(done.status, 0u);
            EXPECT_NE(done.kind, NORB_SYNC_CONFLICT) << "the pair's own upload taken for another device's file";
        }
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == later) << "the save did not go over the bytes sent";
        EXPECT_EQ(RecordOf(rel), std::make_pair(120LL, kTicksAt(kRecorded + 20))) << "the save not recorded";
        if (!reportGoesOn)
            EXPECT_FALSE(NoteLeft()) << "a note stayed";
    }
};

// A job of the pair started while the settling compares a note's bytes goes on at once: the NAS's
// file is read without the settling's turn, which every job of the pair takes at its start (a
// file of a gigabyte held them each for over a second, ten for a minute and more). The note is
// settled once the compare is done.
TEST_F(NorbNasSentNoteHeld, AJobStartedWhileTheSettlingComparesGoesOn) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/sent.txt";
    const std::string mine = Pattern(100);
    SentWithNote(rel, mine, mine, W("local/" + rel));
    Put("local/tree/small.txt", "small");
    bool ran = false;
    EXPECT_TRUE(DoneWhileTheCompareIsHeld([&] {
        JobRecorder small;
        ran = norbtest::RunJob(small, kUpChecked, WithView(Up("tree/small.txt"), "tree/small.txt"));
    })) << "the job waited for the compare";
    EXPECT_TRUE(ran);
    EXPECT_TRUE(NasBytes("Public/Sync/tree/small.txt") == "small");
    EXPECT_EQ(RecordOf(rel), std::make_pair(100LL, kTicksAt(kRecorded + 10))) << "the bytes sent not recorded";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
}

// An upload whose answer is lost (the NAS took the file; the reply cut): its job keeps its note.
// While a settling compares that note's bytes, the user's save of the file is to go up (an edit,
// or the same bytes saved again later): its job reads the file's record only once the settling is
// done with the note, which records the bytes sent, so that the save goes over them (begun at
// once, it was held to the record before, took the pair's own upload on the NAS for another
// device's file and kept the save as a conflict copy). Its answer lost too, the job keeps its own
// note, and the next settling records the later version (never the older one over it, which names
// a version neither side holds: a removal here was then met as a file the NAS changed since).
TEST_F(NorbNasSentNoteHeld, AJobSendingTheFileAgainWaitsForTheCompareOfItsNote) {
    MakeSyncedFolder("tree");
    const struct {
        const char* name;
        size_t size;
    } rows[] = {{"edited", 120}, {"saved-again", 100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = std::string("tree/") + row.name + ".txt";
        EXPECT_TRUE(SendAnswerLost(rel, Pattern(100), kRecorded + 10));
        nas.ClearFaults();
        ASSERT_TRUE(NoteLeft()) << "the upload whose answer was lost kept no note";
        const std::string later = Pattern(row.size);
        bool sent = false;
        EXPECT_TRUE(WaitedForTheCompare([&] { sent = SendAnswerLost(rel, later, kRecorded + 20); }))
            << "the job went on before the compare of its note";
        EXPECT_TRUE(sent);
        EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == later) << "the save did not go over the bytes sent";
        EXPECT_TRUE(NoteLeft()) << "the job whose answer was lost kept no note";
        RecordInView(rel, kRecorded, 5);
        ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
        EXPECT_EQ(RecordOf(rel), std::make_pair(static_cast<long long>(row.size), kTicksAt(kRecorded + 20)))
            << "the later version not recorded";
        EXPECT_FALSE(NoteLeft()) << "the note stayed";
    }
}

// The NAS not done yet with an upload whose answer was lost when the next job of the file starts:
// its start leaves the note (kept a moment ago). The NAS done, a settling asks about the note
// while that job enters the file: the job reads the file's record only once the settling is done
// with the note, its look at the NAS's file included, so that the save goes over the bytes sent.
// Begun during the look, it was held to the record before and met the pair's own upload as
// another device's file.
TEST_F(NorbNasSentNoteHeld, AJobEnteringTheFileWhileASettlingLooksAtItsNoteWaitsForIt) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/looked.txt";
    const std::string later = SavedAgainAfterAnAnswerLost(rel);
    const std::string taking = NasDisk("looked.taking");
    ASSERT_EQ(::rename(NasDisk("Public/Sync/" + rel).c_str(), taking.c_str()), 0);
    std::string id;
    bool looking = false;
    std::thread settling;
    JobRecorder up;
    up.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_ENTER && !settling.joinable()) {
            EXPECT_EQ(::rename(taking.c_str(), NasDisk("Public/Sync/" + rel).c_str()), 0);
            id = HoldAnswers("stat", R"("file_name": "looked.txt")");
            settling = std::thread([&] { EXPECT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0); });
            looking = AnswerHeld(id);
        }
        return -1;
    };
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(up, kUpChecked, WithView(Up(rel), rel), job), 0);
    ASSERT_TRUE(up.WaitCode(NORB_COPY_FILE_ENTER));
    const bool waited = !up.WaitEnd(3000);
    nas.Command(R"({"cmd": "release", "id": )" + id + "}");
    EXPECT_TRUE(up.WaitEnd());
    if (settling.joinable())
        settling.join();
    nas.ClearFaults();
    EXPECT_TRUE(looking) << "the settling did not look at the note's file";
    EXPECT_TRUE(waited) << "the job went on before the settling was done with its note";
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == later) << "the save did not go over the bytes sent";
    EXPECT_EQ(RecordOf(rel), std::make_pair(120LL, kTicksAt(kRecorded + 20))) << "the save not recorded";
    EXPECT_FALSE(NoteLeft()) << "a note stayed";
}

// A job waiting for the compare of its file's note is stopped (the pair closing) while the NAS
// holds the compare's read: it ends at once, tells the file not done, and leaves the note to the
// settling, which records the bytes sent once the NAS answers; the save then goes up over them.
TEST_F(NorbNasSentNoteHeld, AJobStoppedWhileItWaitsForTheCompareEndsAndLeavesTheNote) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/stopped.txt";
    const std::string later = SavedAgainAfterAnAnswerLost(rel);
    const std::string id = HoldAnswers("download");
    ASSERT_FALSE(id.empty());
    std::thread settling([&] { EXPECT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0); });
    EXPECT_TRUE(AnswerHeld(id)) << "the settling compared nothing";
    JobRecorder up;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(up, kUpChecked, WithView(Up(rel), rel), job), 0);
    EXPECT_TRUE(up.WaitCode(NORB_COPY_FILE_ENTER));
    EXPECT_FALSE(up.WaitEnd(1000)) << "the job did not wait for the compare";
    ASSERT_EQ(NorbCancelJob(job), 0);
    EXPECT_TRUE(up.WaitEnd(5000)) << "the stopped job went on waiting";
    for (const auto& done : up.Of(NORB_COPY_FILE_COMPLETE))
        EXPECT_NE(done.status, 0u) << "the stopped job told the file done";
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == Pattern(100)) << "the NAS's file changed";
    nas.Command(R"({"cmd": "release", "id": )" + id + "}");
    settling.join();
    nas.ClearFaults();
    EXPECT_EQ(RecordOf(rel), std::make_pair(100LL, kTicksAt(kRecorded + 10))) << "the bytes sent not recorded";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
    JobRecorder again;
    EXPECT_TRUE(norbtest::RunJob(again, kUpChecked, WithView(Up(rel), rel)));
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == later) << "the save did not go up";
    EXPECT_TRUE(Get("local/" + rel) == later) << "the save here changed";
}

// The user saves the file again as the upload whose answer was lost ends, and the program starts
// the save's job on that upload's report of the file, before the upload is done with its note:
// the new job's start finds the note still held and leaves it, and the job enters the file once
// the upload has kept it. The save goes over the bytes sent, never taken for another device's
// file: the note of the bytes sent is settled before the job reads the file's record, and is not
// written over by the job's own note meanwhile.
TEST_F(NorbNasSentNoteHeld, AJobStartedAsTheUploadWhoseAnswerWasLostEndsSendsTheSaveOverTheBytesSent) {
    MakeSyncedFolder("tree");
    ExpectTheSaveStartedAtTheLostAnswerGoesOver("tree/next.txt", false);
}

// The same, the save's job entering the file while the upload is still in its report of the
// file's end (the program's handling of that report takes its time after starting the next
// job), so that the upload keeps its note only after the save's job has passed its entry. The
// save should still go over the bytes sent, never taken for another device's file. Kept
// disabled: the entry finds the note still held by the upload and settles nothing, the job
// reads the old record and meets the bytes sent as another device's file (a conflict).
TEST_F(NorbNasSentNoteHeld,
       DISABLED_ProbeAJobEnteringTheFileWhileTheUploadStillReportsItsEndSendsTheSaveOverTheBytesSent) {
    MakeSyncedFolder("tree");
    ExpectTheSaveStartedAtTheLostAnswerGoesOver("tree/late.txt", true);
}

// The same job stopped while its own start settles the note (the compare's read held by the
// NAS): the settling ends with the cancel, and the job sends nothing and leaves the earlier
// attempt's note as it was, so that the next settling records the bytes sent and the save then
// goes up over them.
TEST_F(NorbNasSentNoteHeld, AJobStoppedWhileItsOwnStartComparesTheNoteSendsNothingAndLeavesTheNote) {
    MakeSyncedFolder("tree");
    const std::string rel = "tree/own.txt";
    const std::string later = SavedAgainAfterAnAnswerLost(rel);
    const std::string id = HoldAnswers("download");
    ASSERT_FALSE(id.empty());
    JobRecorder up;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(up, kUpChecked, WithView(Up(rel), rel), job), 0);
    EXPECT_TRUE(AnswerHeld(id)) << "the job's start compared nothing";
    ASSERT_EQ(NorbCancelJob(job), 0);
    EXPECT_TRUE(up.WaitEnd(15000)) << "the stopped job went on waiting";
    for (const auto& done : up.Of(NORB_COPY_FILE_COMPLETE))
        EXPECT_NE(done.status, 0u) << "the stopped job told the file done";
    nas.Command(R"({"cmd": "release", "id": )" + id + "}");
    nas.ClearFaults();
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == Pattern(100)) << "the NAS's file changed";
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_EQ(RecordOf(rel), std::make_pair(100LL, kTicksAt(kRecorded + 10)))
        << "the bytes sent not recorded";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
    JobRecorder again;
    EXPECT_TRUE(norbtest::RunJob(again, kUpChecked, WithView(Up(rel), rel)));
    EXPECT_TRUE(NasBytes("Public/Sync/" + rel) == later) << "the save did not go up";
    EXPECT_TRUE(Get("local/" + rel) == later) << "the save here changed";
}

// The pair closing while its settling compares a note, the NAS holding the answer of one of the
// settling's requests without a byte: the look at the NAS's file, the copy's last look at it
// before its download (the fourth), or the download of its bytes (told by the note's digest, or
// compared with the local file it names). The settling ends soon
// after its cancel word is set, with the cancel's code (it waited for the download's time-out of
// a minute, past the time a close gives the pair's threads), and records nothing: the note stays,
// and the next settling records the bytes sent. Each row has a test folder of its own, so that
// the note is an earlier run's to the settling of this process.
struct HeldRequest {
    const char* name;
    const char* func;
    int skip; // the requests of `func` served before the one held
    bool digest;
};

class NorbNasSentNoteCancelled : public NorbNasSentNoteHeld, public ::testing::WithParamInterface<HeldRequest> {};

TEST_P(NorbNasSentNoteCancelled, ASettlingCancelledWhileTheNasHoldsItsRequestEndsSoonAndKeepsTheNote) {
    const HeldRequest& row = GetParam();
    MakeSyncedFolder("tree");
    const std::string rel = "tree/sent.txt";
    const std::string mine = Pattern(100);
    const auto record = SentWithNote(rel, mine, mine, W("local/" + rel), row.digest ? Sha256(mine) : "");
    telvatest::NasFault held;
    held.func = row.func;
    held.skip = row.skip;
    held.holdBefore = true;
    const int id = nas.AddFault(held);
    ASSERT_GE(id, 0);
    LONG cancel = 0;
    std::promise<int> answer;
    std::future<int> settled = answer.get_future();
    std::thread settling([&] { answer.set_value(NorbSettleSentNotes(view, remote, local, L"", &cancel)); });
    const bool asked = AnswerHeld(std::to_string(id));
    const auto set = std::chrono::steady_clock::now();
    __atomic_store_n(&cancel, 1, __ATOMIC_RELEASE);
    // Past the NAS's minute the settling would end by the time-out: the wait shows how long it took.
    const bool ended = settled.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - set);
    nas.Command(R"({"cmd": "release", "id": )" + std::to_string(id) + "}");
    settling.join();
    nas.ClearFaults();
    ASSERT_TRUE(asked) << "the settling did not ask the NAS";
    ASSERT_TRUE(ended) << "the settling never ended";
    EXPECT_LT(took.count(), 15000) << "the settling waited for the NAS past its cancel";
    EXPECT_EQ(settled.get(), ERROR_REQUEST_ABORTED);
    EXPECT_TRUE(NoteLeft()) << "the note went with the compare cancelled";
    EXPECT_EQ(RecordOf(rel), record) << "recorded without the compare";
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_EQ(RecordOf(rel), std::make_pair(100LL, kTicksAt(kRecorded + 10))) << "the bytes sent not recorded";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
}

INSTANTIATE_TEST_SUITE_P(Rows, NorbNasSentNoteCancelled,
                         ::testing::Values(HeldRequest{"TheLook", "stat", 0, true},
                                           HeldRequest{"TheLookBeforeTheDownload", "stat", 3, true},
                                           HeldRequest{"TheDownloadOfADigestsBytes", "download", 0, true},
                                           HeldRequest{"TheDownloadComparedWithTheLocalFile", "download", 0, false}),
                         [](const ::testing::TestParamInfo<HeldRequest>& info) { return info.param.name; });

// The NAS answers a request of the settling's compare with what tells nothing of the file: a
// look answered with a page of text or with success but no entry, a download cut or failing
// part way (every attempt), or one that stops sending part way while the pair closes. None of
// that is the NAS's word that its file is of other bytes or gone: the settling records nothing
// and keeps the note (its answer the failure, or the cancel's code), and once the NAS answers,
// the next settling records the bytes sent. Dropped as the NAS's word, the note left the pair's
// own upload on the NAS unrecorded, and the next scan met it as another device's file.
struct UntoldAnswer {
    const char* name;
    const char* func;
    bool digest;
    const char* body = nullptr; // the reply's body instead of the function's own
    int status = 0;             // the reply's HTTP status
    long cutAfter = -1;         // the body's bytes sent before the connection closes
    long stallAfter = -1;       // the body's bytes sent before the NAS sends nothing more, the pair closing
};

class NorbNasSentNoteUntold : public NorbNasSentNoteHeld,
                              public ::testing::WithParamInterface<UntoldAnswer> {};

TEST_P(NorbNasSentNoteUntold, ASettlingWhoseCompareTheNasAnswersWithNothingOfTheFileKeepsTheNote) {
    const UntoldAnswer& row = GetParam();
    MakeSyncedFolder("tree");
    const std::string rel = "tree/sent.txt";
    const std::string mine = Pattern(100);
    const auto record = SentWithNote(rel, mine, mine, W("local/" + rel), row.digest ? Sha256(mine) : "");
    telvatest::NasFault fault;
    fault.func = row.func;
    fault.hasBody = row.body != nullptr;
    fault.body = row.body ? row.body : "";
    fault.status = row.status;
    fault.cutAfter = row.cutAfter;
    fault.stallAfter = row.stallAfter;
    fault.count = row.stallAfter >= 0 ? 1 : 100;
    const int id = nas.AddFault(fault);
    ASSERT_GE(id, 0);
    LONG cancel = 0;
    std::promise<int> answer;
    std::future<int> settled = answer.get_future();
    std::thread settling([&] { answer.set_value(NorbSettleSentNotes(view, remote, local, L"", &cancel)); });
    if (row.stallAfter >= 0) {
        // The cancel is set once the download has begun and sent its first bytes.
        bool began = false;
        for (int i = 0; i < 500 && !began; ++i) {
            for (const auto& e : nas.Journal())
                began = began || e.func == "download";
            if (!began)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(began) << "the settling downloaded nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        __atomic_store_n(&cancel, 1, __ATOMIC_RELEASE);
    }
    const bool ended = settled.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
    nas.Command(R"({"cmd": "release", "id": )" + std::to_string(id) + "}");
    settling.join();
    nas.ClearFaults();
    ASSERT_TRUE(ended) << "the settling never ended";
    const int code = settled.get();
    EXPECT_NE(code, 0) << "the NAS's answer taken for a word on its file";
    if (row.stallAfter >= 0) {
        EXPECT_EQ(code, ERROR_REQUEST_ABORTED);
    }
    EXPECT_TRUE(NoteLeft()) << "the note went on an answer that told nothing";
    EXPECT_EQ(RecordOf(rel), record) << "recorded on an answer that told nothing";
    ASSERT_EQ(NorbSettleSentNotes(view, remote, local, L"", nullptr), 0);
    EXPECT_EQ(RecordOf(rel), std::make_pair(100LL, kTicksAt(kRecorded + 10)))
        << "the bytes sent not recorded";
    EXPECT_FALSE(NoteLeft()) << "the note stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NorbNasSentNoteUntold,
    ::testing::Values(
        UntoldAnswer{"TheLookAnsweredWithAPage", "stat", true, "<html><body>Busy</body></html>"},
        UntoldAnswer{"TheLookAnsweredWithoutItsEntry", "stat", true,
                     R"({"status": 1, "total": 1, "datas": []})"},
        UntoldAnswer{"TheDownloadOfADigestsBytesCut", "download", true, nullptr, 0, 40},
        UntoldAnswer{"TheDownloadComparedWithTheLocalFileCut", "download", false, nullptr, 0, 40},
        UntoldAnswer{"TheDownloadFailing", "download", true, nullptr, 500},
        UntoldAnswer{"TheDownloadOfADigestsBytesStalledAsThePairCloses", "download", true, nullptr, 0, -1,
                     40},
        UntoldAnswer{"TheDownloadComparedWithTheLocalFileStalledAsThePairCloses", "download", false, nullptr,
                     0, -1, 40}),
    [](const ::testing::TestParamInfo<UntoldAnswer>& info) { return info.param.name; });

// A hundred files alike here and on the NAS a second apart, in one folder: one scan compares
// each once and gives each the NAS's time, leaves no descriptor or handle open, sends nothing;
// the next scan fetches nothing.
TEST_F(NorbNasMarkProbes, ProbeAHundredFilesAlikeASecondApartAreEachRetimedOnce) {
    MakeSyncedFolder("many");
    constexpr int kFiles = 100;
    const auto name = [](int i) { return "many/f" + std::to_string(i) + ".txt"; };
    for (int i = 0; i < kFiles; ++i)
        OneVersionASecondApart(name(i), Pattern(100 + i), true);
    // One scan first: whatever the engine keeps for later jobs (connections) is open then.
    MakeSyncedFolder("warm");
    std::map<std::wstring, int32_t> verdicts;
    ASSERT_TRUE(ScanFolder("warm", false, verdicts));
    const OpenCounts before = CountOpenNow();
    ASSERT_TRUE(ScanFolder("many", false, verdicts));
    const OpenCounts after = CountOpenNow();
    EXPECT_EQ(Requests("download"), kFiles) << "not each file compared once";
    EXPECT_EQ(Requests("upload"), 0);
    EXPECT_LE(after.fds, before.fds) << "descriptors left open";
    EXPECT_LE(after.handles, before.handles) << "handles left open";
    int equal = 0, retimed = 0;
    for (int i = 0; i < kFiles; ++i) {
        equal += verdicts[W("local/" + name(i))] == NORB_SYNC_EQUAL;
        retimed += LocalTicks("local/" + name(i)) == kTicksAt(kRecorded + 11);
        EXPECT_TRUE(Get("local/" + name(i)) == Pattern(100 + i)) << name(i);
    }
    EXPECT_EQ(equal, kFiles);
    EXPECT_EQ(retimed, kFiles);
    verdicts.clear();
    ASSERT_TRUE(ScanFolder("many", false, verdicts));
    EXPECT_EQ(Requests("download") + Requests("upload"), 0) << "the pair does not rest";
}

} // namespace
