// The jobs' contract, held by the engine and by its scripted fake alike: per job kind the
// codes the progress callback gets and their order, the verdicts of a scan, the answers
// followed, cancel and pause, and the one-folder copy; the cache-tree calls and the sync
// state of a file and its copy. Local trees on both sides: the engine's NAS trees have
// tests of their own.
#include "NorbJobSupport.h"
#include "NorbTestSupport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

using norbtest::EngineTest;
using norbtest::JobBlocks;
using norbtest::JobRecorder;

namespace {

// The trees of a pair as jobs see them: the local folder, the other side, the view tree and
// a cache tree, each a tree of its own.
class NorbJobs : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (const char* folder : {"src", "dst", "view", "cache"})
            MakeDir(folder);
        src = Tree("src");
        dst = Tree("dst");
        view = Tree("view");
        cache = Tree("cache");
    }

    // Blocks of a job from the source folder (or file) to the same name on the other side.
    JobBlocks Blocks(const std::string& rel, bool withView = false) {
        JobBlocks b;
        b.path[0] = W(rel.empty() ? "src" : "src/" + rel);
        b.tree[0] = src;
        b.path[2] = W(rel.empty() ? "dst" : "dst/" + rel);
        b.tree[2] = dst;
        if (withView) {
            b.path[1] = W(rel.empty() ? "view" : "view/" + rel);
            b.tree[1] = view;
            b.viewSuffix = L".file";
        }
        b.destMarker = W("dst/.telvaclient");
        return b;
    }

    // A file with its missing folders made first.
    void Put(const std::string& rel, const std::string& bytes) {
        for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
            ::mkdir(P(rel.substr(0, at)).c_str(), 0755);
        EngineTest::Put(rel, bytes);
    }

    void SetTime(const std::string& rel, time_t when) {
        struct utimbuf t {
            when, when
        };
        ASSERT_EQ(::utime(P(rel).c_str(), &t), 0) << rel;
    }
    time_t TimeOf(const std::string& rel) const {
        struct stat st {};
        return ::stat(P(rel).c_str(), &st) == 0 ? st.st_mtime : -1;
    }

    // A view record of an entry of the view tree.
    // An empty entry with its view record, in the view tree or the tree given.
    void Record(const std::string& rel, time_t when, LONGLONG size, HANDLE tree = nullptr) {
        Put(rel, "");
        EXPECT_TRUE(norbtest::WriteRecord(tree ? tree : view, W(rel), when, size)) << rel;
    }

    HANDLE src = nullptr, dst = nullptr, view = nullptr, cache = nullptr;
};

// The common frame of every job: 0 first, exactly one 1 last, nothing after it, one call
// at a time on one thread of the engine.
void ExpectFrame(const JobRecorder& r) {
    const std::vector<UINT> codes = r.Codes(true);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), static_cast<UINT>(NORB_JOB_START));
    EXPECT_EQ(codes.back(), static_cast<UINT>(NORB_JOB_END));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<UINT>(NORB_JOB_END)), 1);
    EXPECT_FALSE(r.ReportedAfterEnd());
    EXPECT_FALSE(r.Overlapped()) << "the calls of one job never overlap";
    EXPECT_TRUE(r.OnOneJobThread());
}

} // namespace

// Reads every group of the record written by EveryViewGroupSurvivesAReload: 0 when each
// holds what was written, else the number of the first that does not.
TELVA_CHILD(norb_view_groups) {
    if (args.empty())
        return 100;
    HANDLE tree = nullptr;
    if (norbtest::OpenTree(win32::Utf8ToWide(args[0]), tree) != 0)
        return 101;
    const std::wstring path = win32::Utf8ToWide(args[0]) + L"\\e.file";
    struct Group {
        DWORD selector;
        std::function<bool(const NorbViewFileInfo&)> holds;
    };
    const Group groups[] = {
        {0x403,
         [](const NorbViewFileInfo& v) {
             return v.llFileSize == 3 && std::wstring(v.szDeviceName) == L"device";
         }},
        {0x800, [](const NorbViewFileInfo& v) { return v.dwErrorCode == 5; }},
        {0x1800, [](const NorbViewFileInfo& v) { return v.dwErrorCode == 5 && v.dwErrorOrigin == 2; }},
        {0x2000, [](const NorbViewFileInfo& v) { return std::wstring(v.szNasName) == L"NAS name"; }},
        {0x203, [](const NorbViewFileInfo& v) { return std::wstring(v.szNasName) == L"NAS name"; }},
        {NORB_VIEW_RESUME,
         [](const NorbViewFileInfo& v) {
             return v.llResumeOffset == 5 && std::wstring(v.szTempName) == L"temp-6";
         }},
        {NORB_VIEW_DELTA, [](const NorbViewFileInfo& v) { return v.dwDeltaBase == 7; }},
        {0x100, [](const NorbViewFileInfo& v) { return std::wstring(v.szLanEngines) == L"peer-8;peer-9"; }},
        {NORB_VIEW_RETRY_COUNT, [](const NorbViewFileInfo& v) { return v.dwRetryCount == 4; }},
    };
    int number = 0;
    for (const Group& g : groups) {
        ++number;
        auto back = std::make_unique<NorbViewFileInfo>();
        if (!NorbGetViewFileInfoByPath(tree, 2, path.c_str(), g.selector, TRUE, back.get()) ||
            !g.holds(*back))
            return number;
    }
    NorbCloseConnection(&tree, 1);
    return 0;
}

// A child's copy of one file between two folders (Windows paths), each opened as a tree:
// false when a tree did not open.
static bool ChildCopyBlocks(const std::vector<std::string>& args, const std::wstring& name, JobBlocks& b) {
    const std::wstring from = win32::Utf8ToWide(args[0]), to = win32::Utf8ToWide(args[1]);
    if (norbtest::OpenTree(from, b.tree[0]) != 0 || norbtest::OpenTree(to, b.tree[2]) != 0)
        return false;
    b.path[0] = from + L"\\" + name;
    b.path[2] = to + L"\\" + name;
    b.destMarker = to + L"\\.telvaclient";
    return true;
}

// Copies big.bin of one folder to the other and, once bytes are on their way, leaves a mark
// and holds, so the test can end the process in the middle of the transfer.
TELVA_CHILD(norb_copy_until_killed) {
    if (args.size() != 3)
        return 100;
    JobBlocks b;
    if (!ChildCopyBlocks(args, L"big.bin", b))
        return 101;
    JobRecorder r;
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS && s.fileDone > 0) {
            std::ofstream(args[2]) << "carrying";
            std::this_thread::sleep_for(std::chrono::seconds(60));
        }
        return -1;
    };
    HANDLE job = nullptr;
    if (norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE, b, job) != 0)
        return 102;
    r.WaitEnd(90000);
    return 103; // never reached in the test: it ends the process first
}

// Starts a copy that moves slowly, ends the engine in its middle and reports what the job
// told: 0 when it ended with one last report of the cancel before the engine was gone.
TELVA_CHILD(norb_end_engine_under_a_job) {
    if (args.size() != 2)
        return 100;
    NorbInitialize(1, L"", 0, FALSE, FALSE, "", "TelvaTest", FALSE);
    JobBlocks b;
    if (!ChildCopyBlocks(args, L"slow.bin", b))
        return 101;
    JobRecorder r;
    r.hook = [](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return -1;
    };
    HANDLE job = nullptr;
    if (norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE, b, job) != 0)
        return 102;
    if (!r.WaitCode(NORB_COPY_FILE_PROGRESS))
        return 103;
    NorbUnInitialize();
    // The engine waited for the job: its end is already told, and nothing follows it.
    const auto ends = r.Of(NORB_JOB_END);
    if (ends.size() != 1 || ends[0].status != ERROR_REQUEST_ABORTED)
        return 104;
    const size_t told = r.Steps().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return r.Steps().size() == told && !r.ReportedAfterEnd() ? 0 : 105;
}

TEST_F(NorbJobs, ACopiedFileEntersReportsItsProgressToTheWholeSizeAndCompletes) {
    const std::string bytes(3 * 1024 * 1024 + 17, 'x');
    Put("src/a.bin", bytes);
    SetTime("src/a.bin", 1600000000);
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW, Blocks("a.bin", true)));
    ExpectFrame(r);
    EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 21, 23, 1}));
    const auto progress = r.Of(NORB_COPY_FILE_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().fileDone, static_cast<LONGLONG>(bytes.size()))
        << "the last report is the whole file";
    EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).at(0).status, 0u);
    EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u);
    EXPECT_TRUE(Get("dst/a.bin") == bytes);
    EXPECT_EQ(TimeOf("dst/a.bin"), 1600000000) << "the copy keeps the source's time";
    EXPECT_EQ(r.Of(NORB_COPY_FILE_ENTER).at(0).view, W("view/a.bin") + L".file") << "a file's view entry";
    EXPECT_TRUE(Exists("view/a.bin.file")) << "the view entry of what was synchronised";
    EXPECT_TRUE(norbtest::NamesIn(P("dst/.telvaclient")).empty()) << "no temporary file stays";
}

// Jobs one after another run on the thread an ended job left, and reuse its report texts:
// each job's reports carry only its own paths, however long the texts of the job before.
TEST_F(NorbJobs, JobsOneAfterAnotherEachReportOnlyTheirOwnPaths) {
    const std::string names[] = {"a-long-name-of-a-first-file.bin", "b.bin", "c-middle.bin"};
    for (const std::string& name : names) {
        Put("src/" + name, name);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW, Blocks(name, true)));
        EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 21, 23, 1})) << name;
        const std::wstring leaf(name.begin(), name.end());
        for (const UINT code : {NORB_COPY_FILE_ENTER, NORB_COPY_FILE_COMPLETE}) {
            const auto steps = r.Of(code);
            ASSERT_EQ(steps.size(), 1u) << name << " " << code;
            EXPECT_EQ(steps[0].view, W("view/" + name) + L".file") << name << " " << code;
            EXPECT_EQ(steps[0].source.substr(steps[0].source.size() - leaf.size()), leaf)
                << name << " " << code;
            EXPECT_EQ(steps[0].dest.substr(steps[0].dest.size() - leaf.size()), leaf) << name << " " << code;
        }
        EXPECT_TRUE(Get("dst/" + name) == name);
    }
}

TEST_F(NorbJobs, ACopiedFolderEntersMakesItsFilesAndSubfoldersAndIsDone) {
    Put("src/f/one.txt", "1");
    Put("src/f/two.txt", "22");
    Put("src/f/sub/three.txt", "333");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FOLDER, Blocks("f")));
    ExpectFrame(r);
    const std::vector<UINT> codes = r.Codes();
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes[1], static_cast<UINT>(NORB_COPY_DIR_ENTER));
    EXPECT_EQ(codes[codes.size() - 2], static_cast<UINT>(NORB_COPY_DIR_DONE));
    EXPECT_EQ(r.Of(NORB_COPY_DIR_ENTER).size(), 2u);
    EXPECT_EQ(r.Of(NORB_COPY_DIR_DONE).size(), 2u);
    EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).size(), 3u);
    EXPECT_EQ(Get("dst/f/one.txt"), "1");
    EXPECT_EQ(Get("dst/f/two.txt"), "22");
    EXPECT_EQ(Get("dst/f/sub/three.txt"), "333");
}

TEST_F(NorbJobs, ARemovalAndARenameReportTheirPairOfCodes) {
    Put("dst/gone.txt", "g");
    Put("dst/dir/x.txt", "x");
    Put("dst/old.txt", "o");
    Put("dst/olddir/y.txt", "y");
    struct Case {
        DWORD flags;
        std::string rel;
        std::string aux;
        std::vector<UINT> codes;
    };
    const Case cases[] = {
        {NORB_JOB_DELETE | NORB_JOB_FILE, "gone.txt", "", {0, 53, 54, 1}},
        {NORB_JOB_DELETE | NORB_JOB_FOLDER, "dir", "", {0, 51, 52, 1}},
        {NORB_JOB_RENAME | NORB_JOB_FILE, "new.txt", "old.txt", {0, 70, 80, 71, 1}},
        {NORB_JOB_RENAME | NORB_JOB_FOLDER, "newdir", "olddir", {0, 67, 68, 1}},
    };
    for (const Case& c : cases) {
        JobBlocks b = Blocks(c.rel);
        if (!c.aux.empty())
            b.aux[2] = W("dst/" + c.aux);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, c.flags, b)) << c.rel;
        ExpectFrame(r);
        EXPECT_EQ(r.Codes(), c.codes) << c.rel;
        EXPECT_EQ(r.Steps().at(2).status, 0u) << c.rel;
    }
    EXPECT_FALSE(Exists("dst/gone.txt"));
    EXPECT_FALSE(Exists("dst/dir"));
    EXPECT_FALSE(Exists("dst/old.txt"));
    EXPECT_EQ(Get("dst/new.txt"), "o");
    EXPECT_FALSE(Exists("dst/olddir"));
    EXPECT_EQ(Get("dst/newdir/y.txt"), "y") << "a renamed folder keeps its contents";
}

// A rename into a folder the destination does not have yet (the other side made it with the
// move, and its own creation has not come over) makes that folder and moves the item there;
// nothing stays under the old name, and the item is not copied.
TEST_F(NorbJobs, ARenameIntoAFolderNotMadeYetMakesItAndMoves) {
    for (const char* made : {"src/New/Deep", "src/Made/dir", "dst/olddir"})
        std::filesystem::create_directories(P(made));
    Put("src/New/Deep/moved.txt", "m");
    Put("dst/there.txt", "m");
    Put("src/Made/dir/in.txt", "i");
    Put("dst/olddir/in.txt", "i");
    struct Case {
        DWORD flags;
        std::string rel, old;
    } cases[] = {
        {NORB_JOB_RENAME | NORB_JOB_FILE, "New/Deep/moved.txt", "there.txt"},
        {NORB_JOB_RENAME | NORB_JOB_FOLDER, "Made/dir", "olddir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        JobBlocks b = Blocks(c.rel);
        b.aux[0] = W("src/" + c.old);
        b.aux[2] = W("dst/" + c.old);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, c.flags, b));
        EXPECT_TRUE(r.Of(NORB_COPY_FILE_COMPLETE).empty()) << "the item was copied, not moved";
        EXPECT_FALSE(Exists("dst/" + c.old));
    }
    EXPECT_EQ(Get("dst/New/Deep/moved.txt"), "m");
    EXPECT_EQ(Get("dst/Made/dir/in.txt"), "i");
}

// A folder's rename whose new place in the view and cache trees holds entries already (a job
// beside the rename carried a file into the moved folder first and wrote its own there): the
// folder's entries join them. An entry at the new place is the newer and stays as it is; the
// rest come over with their records, and nothing is left under the old name.
TEST_F(NorbJobs, AFoldersRenameJoinsItsEntriesToThoseAlreadyAtTheNewPlace) {
    std::filesystem::create_directories(P("src/Shelf/Album/photos"));
    Put("src/Shelf/Album/photos/photo.bin", "p");
    Put("src/Shelf/Album/photos/made.bin", "m");
    Put("dst/Album/photos/photo.bin", "p");
    std::filesystem::create_directories(P("dst/Shelf"));
    for (const char* tree : {"view", "cache"}) {
        const std::string t = tree, suffix = t == "view" ? ".file" : "";
        HANDLE handle = t == "view" ? view : cache;
        Record(t + "/Album/photos/photo.bin" + suffix, 1600000000, 1, handle);
        Record(t + "/Album/top.txt" + suffix, 1600000000, 3, handle);
        Record(t + "/Shelf/Album/photos/made.bin" + suffix, 1600000200, 1, handle);
        Record(t + "/Shelf/Album/top.txt" + suffix, 1600000100, 4, handle);
    }
    JobBlocks b = Blocks("Shelf/Album", true);
    b.aux[0] = W("src/Album");
    b.aux[2] = W("dst/Album");
    b.aux[1] = W("view/Album");
    b.path[4] = W("cache/Shelf/Album");
    b.tree[4] = cache;
    b.aux[4] = W("cache/Album");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_RENAME | NORB_JOB_FOLDER | NORB_JOB_VIEW, b));
    ASSERT_EQ(r.Of(NORB_RENAME_DIR_COMPLETE).size(), 1u);
    EXPECT_EQ(r.Of(NORB_RENAME_DIR_COMPLETE)[0].status, 0u);
    EXPECT_EQ(Get("dst/Shelf/Album/photos/photo.bin"), "p");
    for (const char* tree : {"view", "cache"}) {
        SCOPED_TRACE(tree);
        const std::string t = tree, suffix = t == "view" ? ".file" : "";
        HANDLE handle = t == "view" ? view : cache;
        const auto size = [&](const std::string& rel) {
            auto back = std::make_unique<NorbViewFileInfo>();
            return NorbGetViewFileInfoByPath(handle, 2, W(t + "/Shelf/Album/" + rel + suffix).c_str(),
                                             NORB_VIEW_SIZE, TRUE, back.get())
                       ? back->llFileSize
                       : -1;
        };
        EXPECT_EQ(size("photos/photo.bin"), 1) << "the folder's record came over";
        EXPECT_EQ(size("photos/made.bin"), 1);
        EXPECT_EQ(size("top.txt"), 4) << "the entry at the new place is the newer";
        EXPECT_FALSE(Exists(t + "/Album")) << "nothing stays under the old name";
    }
}

// A file's rename tells the old name's removal (its old paths, change kind 3) and then the
// new name's addition (change kind 1): the program writes its history row from the two. The
// move flag tells a move to another folder from a rename in place. A rename that fails
// tells no removal: the old file is still there.
TEST_F(NorbJobs, AFilesRenameTellsTheOldNamesRemovalAndTheNewNamesAddition) {
    Put("src/new.txt", "n");
    Put("dst/old.txt", "n");
    Put("src/sub/moved.txt", "m");
    Put("dst/here.txt", "m");
    ::mkdir(P("dst/sub").c_str(), 0755);
    struct Case {
        std::string rel, old;
        int32_t moveFlag;
        DWORD status;
    };
    const Case cases[] = {
        {"new.txt", "old.txt", 0, 0},
        {"sub/moved.txt", "here.txt", 1, 0},
        {"again.txt", "none.txt", 0, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        JobBlocks b = Blocks(c.rel);
        b.aux[0] = W("src/" + c.old);
        b.aux[2] = W("dst/" + c.old);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_RENAME | NORB_JOB_FILE, b));
        const auto removed = r.Of(NORB_MOVE_FILE_COMPLETE);
        const auto renamed = r.Of(NORB_RENAME_FILE_COMPLETE);
        ASSERT_EQ(renamed.size(), 1u);
        EXPECT_EQ(renamed[0].changeKind, 1);
        EXPECT_EQ(renamed[0].moveFlag, c.moveFlag);
        EXPECT_EQ(renamed[0].dest, W("dst/" + c.rel));
        if (c.status != 0) {
            EXPECT_NE(renamed[0].status, 0u);
            EXPECT_TRUE(removed.empty()) << "nothing left its place";
            continue;
        }
        EXPECT_EQ(renamed[0].status, 0u);
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].status, 0u);
        EXPECT_EQ(removed[0].changeKind, 3);
        EXPECT_EQ(removed[0].moveFlag, c.moveFlag);
        EXPECT_EQ(removed[0].source, W("src/" + c.old));
        EXPECT_EQ(removed[0].dest, W("dst/" + c.old));
        EXPECT_EQ(Get("dst/" + c.rel), Get("src/" + c.rel));
        EXPECT_FALSE(Exists("dst/" + c.old));
    }
}

// A job that carries the view tree holds each destination item it replaces, removes or
// renames to what the item's view record says (nothing there, without a record): one that
// another device changed since is left as it is, and the step reports the conflict verdict
// with status 0, as a scan reports the conflicts it finds. A rename's source then comes
// under the new name as a new item beside the changed one. A removal whose source is back in
// its place since (saved anew, or come down again) no longer stands either.
TEST_F(NorbJobs, AStepWhoseDestinationChangedSinceItsRecordLeavesItAndReportsTheConflict) {
    constexpr DWORD kView = NORB_JOB_VIEW;
    Put("src/edit.txt", "mine, newer");
    Put("dst/edit.txt", "theirs since");
    Record("view/edit.txt.file", 1600000000, 5);
    Put("src/new.txt", "mine");
    Put("dst/new.txt", "theirs too");
    Put("dst/remove.txt", "theirs since");
    Record("view/remove.txt.file", 1600000000, 5);
    Put("src/renamed.txt", "mine, renamed");
    Put("dst/old.txt", "theirs since");
    Record("view/old.txt.file", 1600000000, 5);
    Put("src/back.txt", "saved anew");
    Put("dst/back.txt", "first");
    SetTime("dst/back.txt", 1600000000);
    Record("view/back.txt.file", 1600000000, 5);
    struct Case {
        DWORD flags;
        std::string rel, aux;
        UINT done;
        std::string kept; // the destination item that stays as another device left it
    } cases[] = {
        {NORB_JOB_COPY | NORB_JOB_FILE | kView, "edit.txt", "", NORB_COPY_FILE_COMPLETE, "edit.txt"},
        {NORB_JOB_COPY | NORB_JOB_FILE | kView, "new.txt", "", NORB_COPY_FILE_COMPLETE, "new.txt"},
        {NORB_JOB_DELETE | NORB_JOB_FILE | kView, "remove.txt", "", NORB_REMOVE_FILE_COMPLETE, "remove.txt"},
        {NORB_JOB_RENAME | NORB_JOB_FILE | kView, "renamed.txt", "old.txt", NORB_RENAME_FILE_COMPLETE,
         "old.txt"},
        {NORB_JOB_DELETE | NORB_JOB_FILE | kView, "back.txt", "", NORB_REMOVE_FILE_COMPLETE, "back.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const std::string before = Get("dst/" + c.kept);
        JobBlocks b = Blocks(c.rel, true);
        if (!c.aux.empty()) {
            b.aux[2] = W("dst/" + c.aux);
            b.aux[1] = W("view/" + c.aux);
        }
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, c.flags, b));
        ExpectFrame(r);
        const auto done = r.Of(c.done);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 0u);
        EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
        EXPECT_EQ(Get("dst/" + c.kept), before) << "the other device's change stays";
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, 0u) << "a conflict is not a failure";
    }
    EXPECT_EQ(Get("dst/renamed.txt"), "mine, renamed") << "what was renamed comes as a new file";
    EXPECT_TRUE(Exists("view/renamed.txt.file"));
    EXPECT_TRUE(norbtest::NamesIn(P("dst/.telvaclient")).empty()) << "no temporary file stays";
}

// A file changed since its record whose rename on the other side changes letter case only:
// on a tree that ignores case the new name is that very file, so nothing can come beside it.
// The file takes the new spelling as it is, with its bytes, and its record follows it; what
// changed is carried later as any change is.
TEST_F(NorbJobs, ACaseOnlyRenameOfAFileChangedSinceItsRecordTakesTheNewSpellingAsItIs) {
    Put("src/NOTES.txt", "first");
    Put("dst/Notes.txt", "mine, changed since");
    Record("view/Notes.txt.file", 1600000000, 5);
    JobBlocks b = Blocks("NOTES.txt", true);
    b.aux[2] = W("dst/Notes.txt");
    b.aux[1] = W("view/Notes.txt");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_RENAME | NORB_JOB_FILE | NORB_JOB_VIEW, b));
    const auto done = r.Of(NORB_RENAME_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, 0u);
    EXPECT_NE(done[0].kind, NORB_SYNC_CONFLICT);
    EXPECT_EQ(norbtest::NamesIn(P("dst")), std::set<std::string>{"NOTES.txt"});
    EXPECT_EQ(Get("dst/NOTES.txt"), "mine, changed since");
    EXPECT_EQ(norbtest::NamesIn(P("view")), std::set<std::string>{"NOTES.txt.file"});
}

// A destination still as its record has it is replaced or removed; one that holds the source's
// version already is in step (an earlier attempt went through) and takes no copy; one gone
// since its record from a folder still there gets the source anew, and its removal counts as
// done.
TEST_F(NorbJobs, AStepWhoseDestinationIsAsRecordedOrAlreadyCarriedGoesThrough) {
    Put("src/same.txt", "mine, newer");
    Put("dst/same.txt", "first");
    SetTime("dst/same.txt", 1600000000);
    Record("view/same.txt.file", 1600000000, 5);
    Put("src/carried.txt", "carried");
    SetTime("src/carried.txt", 1600000100);
    Put("dst/carried.txt", "carried");
    SetTime("dst/carried.txt", 1600000100);
    Record("view/carried.txt.file", 1600000000, 5);
    Put("src/gone.txt", "mine again");
    Record("view/gone.txt.file", 1600000000, 5);
    Record("view/removed.txt.file", 1600000000, 5);
    struct Case {
        DWORD flags;
        std::string rel;
        UINT done;
        const char* after; // the destination's bytes at the end, null: gone
        int32_t verdict;
    } cases[] = {
        {NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW, "same.txt", NORB_COPY_FILE_COMPLETE, "mine, newer",
         0},
        {NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW, "carried.txt", NORB_COPY_FILE_COMPLETE, "carried",
         NORB_SYNC_EQUAL},
        {NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW, "gone.txt", NORB_COPY_FILE_COMPLETE, "mine again", 0},
        {NORB_JOB_DELETE | NORB_JOB_FILE | NORB_JOB_VIEW, "removed.txt", NORB_REMOVE_FILE_COMPLETE, nullptr,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, c.flags, Blocks(c.rel, true)));
        const auto done = r.Of(c.done);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, 0u);
        EXPECT_EQ(done[0].kind, c.verdict);
        if (c.after)
            EXPECT_EQ(Get("dst/" + c.rel), c.after);
        else
            EXPECT_FALSE(Exists("dst/" + c.rel));
    }
}

// A local destination is held to its record right up to the move that puts the copy in its
// place: one written while the bytes come is left as it is, and no partial copy stays.
TEST_F(NorbJobs, ALocalDestinationChangedWhileTheBytesComeIsLeftAsItIs) {
    Put("src/big.bin", std::string(3 << 20, 'n'));
    Put("dst/big.bin", "first");
    SetTime("dst/big.bin", 1600000000);
    Record("view/big.bin.file", 1600000000, 5);
    JobRecorder r;
    bool changed = false;
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS && !changed) {
            changed = true;
            Put("dst/big.bin", "written meanwhile");
        }
        return -1;
    };
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW, Blocks("big.bin", true)));
    ASSERT_TRUE(changed);
    const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
    EXPECT_TRUE(Get("dst/big.bin") == "written meanwhile") << "the change made meanwhile stays";
    EXPECT_TRUE(norbtest::NamesIn(P("dst/.telvaclient")).empty()) << "no partial copy stays";
}

// A job that settles a conflict replaces the destination as it meets it; told to keep the
// other copy, it first puts that one under the file's name with "Conflicted copy" and its
// date, a name free on both sides, and then carries it to the source's side too, with its
// own reports: both sides end with both copies.
TEST_F(NorbJobs, ASettlingJobReplacesTheOtherCopyOrKeepsItUnderAConflictNameOnBothSides) {
    constexpr DWORD kSettle = NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | 0x80000;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "replaced");
        const std::string name = keep ? "kept" : "replaced";
        Put("src/" + name + ".txt", "the winner");
        Put("dst/" + name + ".txt", "the other");
        SetTime("dst/" + name + ".txt", 1600000000);
        Record("view/" + name + ".txt.file", 1500000000, 3);
        JobRecorder r;
        ASSERT_TRUE(norbtest::RunJob(r, kSettle | (keep ? 0x40000 : 0), Blocks(name + ".txt", true)));
        ExpectFrame(r);
        EXPECT_EQ(Get("dst/" + name + ".txt"), "the winner");
        const auto kept = [&](const std::string& side) {
            std::vector<std::string> found;
            for (const std::string& entry : norbtest::NamesIn(P(side)))
                if (entry.rfind(name + "(Conflicted copy ", 0) == 0)
                    found.push_back(entry);
            return found;
        };
        if (!keep) {
            EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 21, 23, 1}));
            EXPECT_TRUE(kept("dst").empty());
            continue;
        }
        const std::vector<std::string> there = kept("dst"), here = kept("src");
        ASSERT_EQ(there.size(), 1u);
        EXPECT_EQ(there, here) << "one name on both sides";
        EXPECT_EQ(there[0].size(), name.size() + std::string("(Conflicted copy 2020-09-13).txt").size());
        EXPECT_EQ(Get("dst/" + there[0]), "the other");
        EXPECT_EQ(Get("src/" + there[0]), "the other");
        EXPECT_TRUE(Exists("view/" + there[0] + ".file")) << "in step on both sides";
        EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 21, 23, 21, 23, 1}));
        const auto enters = r.Of(NORB_COPY_FILE_ENTER);
        ASSERT_EQ(enters.size(), 2u);
        EXPECT_EQ(enters[1].source, W("dst/" + there[0])) << "the kept copy goes the other way";
        EXPECT_EQ(enters[1].dest, W("src/" + there[0]));
        for (const auto& done : r.Of(NORB_COPY_FILE_COMPLETE))
            EXPECT_EQ(done.status, 0u);
    }
}

// The user saves the file under its name right after the settling job moved the other copy
// aside: the winner never replaces the save, the job tells the conflict, and the copy kept
// aside is carried to the source's side as when the winner takes its place.
TEST_F(NorbJobs, ASaveRightAfterTheOtherCopyWentAsideStaysAndTheKeptCopyIsCarried) {
    Put("src/s.txt", "the winner");
    Put("dst/s.txt", "the other");
    SetTime("dst/s.txt", 1600000000);
    Record("view/s.txt.file", 1500000000, 3);
    std::atomic<bool> saved{false};
    win32test::OnItemMoved([&](const std::wstring& to) {
        if (to.find(L"s(Conflicted copy ") != std::wstring::npos && !saved.exchange(true))
            Put("dst/s.txt", "the user's save");
    });
    JobRecorder r;
    const bool ran = norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | 0x80000 | 0x40000,
                                      Blocks("s.txt", true));
    win32test::OnItemMoved(nullptr);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(saved) << "the other copy was never moved aside";
    EXPECT_EQ(Get("dst/s.txt"), "the user's save");
    EXPECT_EQ(Get("src/s.txt"), "the winner");
    std::vector<std::string> kept;
    for (const std::string& entry : norbtest::NamesIn(P("dst")))
        if (entry.rfind("s(Conflicted copy ", 0) == 0)
            kept.push_back(entry);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Get("dst/" + kept[0]), "the other");
    EXPECT_EQ(Get("src/" + kept[0]), "the other") << "the kept copy is carried";
    const auto done = r.Of(NORB_COPY_FILE_COMPLETE);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].kind, NORB_SYNC_CONFLICT);
    EXPECT_EQ(done[1].status, 0u);
}

TEST_F(NorbJobs, ABatchCarriesEachFileTheProgramHandedAndReportsEachOutcomeOnce) {
    Put("src/a.txt", "a");
    Put("src/b.txt", "bb");
    Put("dst/x.txt", "x");
    Put("dst/y.txt", "y");
    struct Case {
        const char* what;
        DWORD flags;
        std::string rel;
        std::vector<std::wstring> names;
        std::vector<UINT> codes;
        std::vector<std::pair<std::wstring, DWORD>> outcomes;
    };
    const Case cases[] = {
        {"upload: a file gone meanwhile and a name that is no name fail alone",
         NORB_JOB_COPY | NORB_JOB_FILE | NORB_JOB_VIEW | NORB_SYNC_UPLOAD,
         "a.txt",
         {L"a.txt", L"gone.txt", L"b.txt", L"..", L"sub\\c.txt"},
         {0, 21, 131, 23, 1},
         {{L"a.txt", 0},
          {L"gone.txt", ERROR_FILE_NOT_FOUND},
          {L"b.txt", 0},
          {L"..", ERROR_INVALID_NAME},
          {L"sub\\c.txt", ERROR_INVALID_NAME}}},
        {"removal",
         NORB_JOB_DELETE | NORB_JOB_FILE | NORB_SYNC_UPLOAD,
         "x.txt",
         {L"x.txt", L"y.txt", L"none.txt"},
         {0, 53, 136, 54, 1},
         {{L"x.txt", 0}, {L"y.txt", 0}, {L"none.txt", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobRecorder r;
        r.batchNames = c.names;
        ASSERT_TRUE(norbtest::RunJob(r, c.flags, Blocks(c.rel, (c.flags & NORB_JOB_VIEW) != 0)));
        ExpectFrame(r);
        EXPECT_EQ(r.Codes(), c.codes);
        EXPECT_EQ(r.BatchOutcomes(), c.outcomes);
        const bool failed =
            std::any_of(c.outcomes.begin(), c.outcomes.end(), [](const auto& o) { return o.second != 0; });
        EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status != 0, failed) << "the job tells that some of it failed";
    }
    EXPECT_EQ(Get("dst/a.txt"), "a");
    EXPECT_EQ(Get("dst/b.txt"), "bb");
    EXPECT_TRUE(Exists("view/b.txt.file")) << "each carried file has its view entry";
    EXPECT_FALSE(Exists("dst/gone.txt"));
    EXPECT_FALSE(Exists("dst/x.txt"));
    EXPECT_FALSE(Exists("dst/y.txt"));

    // A job that carries every file by itself offers no batch.
    Put("src/c.txt", "c");
    JobRecorder single;
    single.batchNames = {L"c.txt", L"b.txt"};
    ASSERT_TRUE(norbtest::RunJob(single, NORB_JOB_COPY | NORB_JOB_FILE | NORB_SYNC_UPLOAD | 0x20000,
                                 Blocks("c.txt")));
    EXPECT_EQ(single.Codes(), (std::vector<UINT>{0, 21, 23, 1}));
}

TEST_F(NorbJobs, AScanGivesEachEntryItsVerdict) {
    // equal: same size, times within 2 s; new: only here, never synchronised; gone: only
    // here with a view record (the other side removed it); changed: the same, but changed
    // here since the record, which a removal never takes; both: both changed since the view
    // record.
    Put("src/s/equal.txt", "same");
    Put("dst/s/equal.txt", "same");
    SetTime("src/s/equal.txt", 1600000000);
    SetTime("dst/s/equal.txt", 1600000002);
    Put("src/s/near.txt", "same");
    Put("dst/s/near.txt", "same");
    SetTime("src/s/near.txt", 1600000000);
    SetTime("dst/s/near.txt", 1600000003);
    Record("view/s/near.txt.file", 1600000000, 4);
    Put("src/s/new.txt", "n");
    Put("src/s/gone.txt", "g");
    SetTime("src/s/gone.txt", 1600000000);
    Record("view/s/gone.txt.file", 1600000000, 1);
    Put("src/s/changed.txt", "changed");
    Record("view/s/changed.txt.file", 1600000000, 1);
    Put("src/s/both.txt", "mine");
    Put("dst/s/both.txt", "theirs!");
    Record("view/s/both.txt.file", 1500000000, 3);
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW, Blocks("s", true)));
    ExpectFrame(r);
    std::map<std::wstring, int32_t> verdicts;
    for (const auto& s : r.Of(NORB_SCAN_FILE_COMPLETE))
        verdicts[s.source] = s.kind;
    EXPECT_EQ(verdicts[W("src/s/equal.txt")], NORB_SYNC_EQUAL);
    EXPECT_EQ(verdicts[W("src/s/near.txt")], NORB_SYNC_DEFERRED) << "3 s apart: only the other side changed";
    EXPECT_EQ(verdicts[W("src/s/new.txt")], NORB_SYNC_COPY);
    EXPECT_EQ(verdicts[W("src/s/gone.txt")], NORB_SYNC_REMOVE);
    EXPECT_EQ(verdicts[W("src/s/changed.txt")], NORB_SYNC_COPY);
    EXPECT_EQ(verdicts[W("src/s/both.txt")], NORB_SYNC_CONFLICT);
    EXPECT_EQ(r.Of(NORB_SCAN_FILE_ENTER).size(), 6u);
    const auto folders = r.Of(NORB_SCAN_DIR_COMPLETE);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].kind, NORB_SYNC_EQUAL);
    const std::vector<UINT> codes = r.Codes();
    EXPECT_EQ(codes[1], static_cast<UINT>(NORB_SCAN_DIR_ENTER));
    EXPECT_EQ(codes[codes.size() - 2], static_cast<UINT>(NORB_SCAN_DIR_COMPLETE));
}

// The other side's entry of a scanned one is the one of its exact name, else the first one
// (in the listing's order) whose name differs from it only in case, as a look-up of its path
// finds it; names that sort apart from their upper-case forms find theirs all the same. The
// view tree's entry is found by its name too.
TEST_F(NorbJobs, AScanComparesEachEntryWithItsExactNameFirstElseItsCaseVariant) {
    struct Case {
        const char* source;
        std::vector<std::pair<const char*, const char*>> dest; // name, bytes
        int32_t verdict;
    } cases[] = {
        {"a.txt", {{"A.TXT", "same"}}, NORB_SYNC_EQUAL},
        {"b.txt", {{"B.txt", "other!"}, {"b.txt", "same"}}, NORB_SYNC_EQUAL},
        {"C.txt", {{"C.txt", "same"}, {"c.txt", "other!"}}, NORB_SYNC_EQUAL},
        {"d.txt", {{"D.TXT", "other!"}, {"d.TXT", "same"}}, NORB_SYNC_CONFLICT},
        {"e.txt", {}, NORB_SYNC_REMOVE},
        {"e2.txt", {}, NORB_SYNC_COPY},
        {"_f.txt", {{"_F.TXT", "same"}}, NORB_SYNC_EQUAL},
        {"\xC3\xA9.txt", {{"\xC3\x89.TXT", "same"}}, NORB_SYNC_EQUAL},
    };
    for (const Case& c : cases) {
        Put(std::string("src/s/") + c.source, "same");
        SetTime(std::string("src/s/") + c.source, 1600000000);
        for (const auto& [name, bytes] : c.dest) {
            Put(std::string("dst/s/") + name, bytes);
            SetTime(std::string("dst/s/") + name, 1600000000);
        }
    }
    Record("view/s/e.txt.file", 1600000000, 4); // synchronised once, since gone on the other side
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW, Blocks("s", true)));
    std::map<std::wstring, int32_t> verdicts;
    for (const auto& s : r.Of(NORB_SCAN_FILE_COMPLETE))
        verdicts[s.source] = s.kind;
    EXPECT_EQ(verdicts.size(), std::size(cases));
    for (const Case& c : cases)
        EXPECT_EQ(verdicts[W(std::string("src/s/") + c.source)], c.verdict) << c.source;
}

// The view records of a folder are read with the folder, past the records of the folders
// below it: a record whose name sorts after such a folder's (an entry "m^" after the
// folder "m") still counts, at the view tree's top and further down.
TEST_F(NorbJobs, AScanFindsTheViewRecordsOfAFolderBesideThoseOfTheFoldersBelowIt) {
    for (const std::string folder : {"", "s/"}) {
        // Each as its record has it: only the other side removed them.
        for (const char* name : {"a.txt", "m/in.txt", "m^.txt", "n.txt", "z.txt"}) {
            Put("src/" + folder + name, "mine");
            SetTime("src/" + folder + name, 1600000000);
        }
        for (const char* name : {"a.txt", "m/in.txt", "m^.txt", "z.txt"})
            Record("view/" + folder + name + ".file", 1600000000, 4);
    }
    Put("dst/s/other.txt", "theirs");
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW, Blocks("", true)));
    std::map<std::wstring, int32_t> verdicts;
    for (const UINT code : {NORB_SCAN_FILE_COMPLETE, NORB_SCAN_DIR_COMPLETE})
        for (const auto& s : r.Of(code))
            verdicts[s.source] = s.kind;
    const std::map<std::wstring, int32_t> expected = {
        {W("src"), NORB_SYNC_EQUAL},        {W("src/a.txt"), NORB_SYNC_REMOVE},
        {W("src/m"), NORB_SYNC_REMOVE},     {W("src/m^.txt"), NORB_SYNC_REMOVE},
        {W("src/n.txt"), NORB_SYNC_COPY},   {W("src/z.txt"), NORB_SYNC_REMOVE},
        {W("src/s"), NORB_SYNC_EQUAL},      {W("src/s/a.txt"), NORB_SYNC_REMOVE},
        {W("src/s/m"), NORB_SYNC_REMOVE},   {W("src/s/m^.txt"), NORB_SYNC_REMOVE},
        {W("src/s/n.txt"), NORB_SYNC_COPY}, {W("src/s/z.txt"), NORB_SYNC_REMOVE},
    };
    EXPECT_EQ(verdicts, expected);
}

// A view record is found by its entry's name in any case, whatever characters sort the
// record's key among the others of its folder: names outside ASCII, names whose upper-case
// form sorts elsewhere than they do ("_" before the lower-case letters, after the upper),
// and names beside them that have no record.
TEST_F(NorbJobs, AScanFindsEachViewRecordByItsNameAmongAFolderOfManyKinds) {
    struct Case {
        const char* source;
        const char* view; // the name the view tree holds, with a record
    };
    const Case cases[] = {
        {"a.txt", "A.TXT"},
        {"B.txt", "b.txt"},
        {"_x.txt", "_X.txt"},
        {"z.txt", nullptr},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\x89T\xc3\x89.txt"},
        {"\xc3\xbf.txt", "\xc5\xb8.txt"},
        {"\xc3\xa0.txt", nullptr},
        {"zz_.txt", "ZZ_.TXT"},
        {"zz.txt", nullptr},
    };
    for (const Case& c : cases) {
        Put(std::string("src/") + c.source, "mine");
        SetTime(std::string("src/") + c.source, 1600000000);
        if (c.view)
            Record(std::string("view/") + c.view + ".file", 1600000000, 4);
    }
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW, Blocks("", true)));
    std::map<std::wstring, int32_t> verdicts;
    for (const auto& s : r.Of(NORB_SCAN_FILE_COMPLETE))
        verdicts[s.source] = s.kind;
    for (const Case& c : cases)
        EXPECT_EQ(verdicts[W(std::string("src/") + c.source)], c.view ? NORB_SYNC_REMOVE : NORB_SYNC_COPY)
            << c.source;
}

// A repair scan from the cache tree compares what its records say of the NAS's files, not
// the empty entries that carry them: files in step stay so after a restart.
TEST_F(NorbJobs, ARepairScanFromTheCacheComparesItsRecords) {
    Put("dst/c/same.txt", "four");
    SetTime("dst/c/same.txt", 1600000000);
    Record("view/c/same.txt.file", 1600000000, 4);
    Record("cache/c/same.txt", 1600000000, 4, cache);
    Put("dst/c/old.txt", "old");
    SetTime("dst/c/old.txt", 1600000000);
    Record("view/c/old.txt.file", 1600000000, 3);
    Record("cache/c/old.txt", 1700000000, 5, cache);
    JobBlocks b = Blocks("c", true);
    b.path[0] = W("cache/c");
    b.tree[0] = cache;
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(
        r, NORB_JOB_SCAN | NORB_JOB_FOLDER | NORB_JOB_VIEW | NORB_JOB_TO_LOCAL | NORB_FIX_CACHE, b));
    std::map<std::wstring, int32_t> verdicts;
    for (const auto& s : r.Of(NORB_SCAN_FILE_COMPLETE))
        verdicts[s.source] = s.kind;
    EXPECT_EQ(verdicts[W("cache/c/same.txt")], NORB_SYNC_EQUAL);
    EXPECT_EQ(verdicts[W("cache/c/old.txt")], NORB_SYNC_COPY)
        << "the NAS's copy changed since the view record";
}

// A scan of a working area of the view tree (inside its marker folder) reports each mark
// for the program to settle and carries none of them: a mark is a 0-byte record, never the
// file it stands for.
TEST_F(NorbJobs, AScanOfAWorkingAreaReportsItsMarksAndCarriesNone) {
    Put("view/.telva/.synchronizing/a.txt.file", "");
    Put("view/.telva/.synchronizing/d/b.txt.file", "");
    Put("dst/d/b.txt", "kept");
    JobBlocks b;
    b.path[0] = W("view/.telva/.synchronizing");
    b.tree[0] = view;
    b.sourceMarker = W("view/.telva");
    b.path[2] = W("dst");
    b.tree[2] = dst;
    JobRecorder r;
    ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_SCAN | NORB_JOB_FOLDER | 0x200 | 0x4000, b));
    ExpectFrame(r);
    const auto files = r.Of(NORB_SCAN_FILE_COMPLETE);
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files)
        EXPECT_EQ(file.kind, NORB_SYNC_EQUAL) << win32::WideToUtf8(file.source);
    EXPECT_EQ(r.Of(NORB_SCAN_FILE_ENTER).size(), 2u);
    EXPECT_FALSE(Exists("dst/a.txt.file"));
    EXPECT_FALSE(Exists("dst/a.txt"));
    EXPECT_FALSE(Exists("dst/d/b.txt.file"));
    EXPECT_EQ(Get("dst/d/b.txt"), "kept");
}

TEST_F(NorbJobs, TheAnswersOfTheCallbackAreFollowed) {
    Put("src/skip.txt", "s");
    Put("src/f/inner.txt", "i");
    Put("dst/keep.txt", "k");
    Put("src/retry.txt", "r");
    {
        JobRecorder r; // skipped at its entry: no byte moves, no completion
        r.Answer(NORB_COPY_FILE_ENTER, NORB_PROGRESS_SKIP);
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE, Blocks("skip.txt")));
        EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 21, 1}));
        EXPECT_FALSE(Exists("dst/skip.txt"));
    }
    {
        JobRecorder r; // a filtered folder is not made
        r.Answer(NORB_COPY_DIR_ENTER, NORB_PROGRESS_FILTERED);
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FOLDER, Blocks("f")));
        EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 19, 1}));
        EXPECT_FALSE(Exists("dst/f"));
    }
    {
        JobRecorder r; // the program queued the removal itself: the file stays
        r.Answer(NORB_REMOVE_FILE_ENTER, NORB_PROGRESS_SKIP_REMOVE_FILE);
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_DELETE | NORB_JOB_FILE, Blocks("keep.txt")));
        EXPECT_EQ(r.Codes(), (std::vector<UINT>{0, 53, 1}));
        EXPECT_EQ(Get("dst/keep.txt"), "k");
    }
    {
        JobRecorder r; // one more try
        int completions = 0;
        r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
            return s.code == NORB_COPY_FILE_COMPLETE && ++completions == 1 ? NORB_PROGRESS_RETRY : -1;
        };
        ASSERT_TRUE(norbtest::RunJob(r, NORB_JOB_COPY | NORB_JOB_FILE, Blocks("retry.txt")));
        EXPECT_EQ(r.Of(NORB_COPY_FILE_COMPLETE).size(), 2u);
        EXPECT_EQ(Get("dst/retry.txt"), "r");
    }
}

TEST_F(NorbJobs, ACancelEndsTheJobWithOneLastReportAndNoPartialFile) {
    Put("dst/big.bin", "the old file");
    Put("src/big.bin", std::string(16 * 1024 * 1024, 'b'));
    JobRecorder r;
    HANDLE job = nullptr;
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    // The job waits at its first progress report until the test has cancelled it.
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_PROGRESS) {
            std::unique_lock lock(gate);
            opened.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        }
        return -1;
    };
    ASSERT_EQ(norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE, Blocks("big.bin"), job), 0);
    ASSERT_TRUE(r.WaitCode(NORB_COPY_FILE_PROGRESS));
    EXPECT_EQ(NorbCancelJob(job), 0);
    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    ASSERT_TRUE(r.WaitEnd(5000)) << "a cancelled job ends within 5 s";
    ExpectFrame(r);
    EXPECT_EQ(r.Of(NORB_JOB_END).at(0).status, static_cast<DWORD>(ERROR_REQUEST_ABORTED));
    EXPECT_EQ(Get("dst/big.bin"), "the old file") << "the old file stays whole";
    EXPECT_TRUE(norbtest::NamesIn(P("dst/.telvaclient")).empty()) << "no temporary file stays";
    for (int i = 0; i < 100 && NorbCancelJob(job) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(NorbCancelJob(job), ERROR_INVALID_HANDLE) << "an ended job is no job";
}

TEST_F(NorbJobs, AProcessEndedInTheMiddleOfACopyLeavesTheOldFile) {
    Put("dst/big.bin", "the old file");
    Put("src/big.bin", std::string(16 * 1024 * 1024, 'k'));
    const std::string mark = P("carrying");
    auto child = telvatest::StartChild("norb_copy_until_killed",
                                       {win32::WideToUtf8(W("src")), win32::WideToUtf8(W("dst")), mark});
    bool carrying = false;
    for (int i = 0; i < 400 && !carrying && child.Wait(0) == -1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        carrying = Exists("carrying");
    }
    ASSERT_TRUE(carrying) << "the copy got under way (child ended with " << child.Wait(0) << ")";
    child.Kill();
    EXPECT_EQ(Get("dst/big.bin"), "the old file") << "the old file stays whole";
    for (const std::string& name : norbtest::NamesIn(P("dst")))
        EXPECT_TRUE(name == "big.bin" || name == ".telvaclient")
            << "a partial file under a name of the tree: " << name;
}

TEST_F(NorbJobs, EndingTheEngineEndsItsJobsFirst) {
    Put("src/slow.bin", std::string(32 * 1024 * 1024, 's'));
    auto child = telvatest::StartChild("norb_end_engine_under_a_job",
                                       {win32::WideToUtf8(W("src")), win32::WideToUtf8(W("dst"))});
    EXPECT_EQ(child.Wait(60000), 0) << "100+: the step that went wrong";
    EXPECT_FALSE(Exists("dst/slow.bin")) << "no partial file under the final name";
}

TEST_F(NorbJobs, APausedJobMakesNoProgressUntilItGoesOn) {
    Put("src/p.bin", std::string(6 * 1024 * 1024, 'p'));
    JobRecorder r;
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    // The job waits at its entry until the test has paused it.
    r.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_ENTER) {
            std::unique_lock lock(gate);
            opened.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        }
        return -1;
    };
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE, Blocks("p.bin"), job), 0);
    ASSERT_TRUE(r.WaitCode(NORB_COPY_FILE_ENTER));
    ASSERT_EQ(NorbPauseJob(job, TRUE), 0);
    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(r.Of(NORB_COPY_FILE_PROGRESS).empty()) << "no progress while paused";
    EXPECT_FALSE(r.WaitEnd(100));
    ASSERT_EQ(NorbPauseJob(job, FALSE), 0);
    ASSERT_TRUE(r.WaitEnd());
    ExpectFrame(r);
    EXPECT_EQ(Get("dst/p.bin").size(), 6u * 1024 * 1024);
}

TEST_F(NorbJobs, EightJobsRunAtOnceEachOnItsOwnThread) {
    std::vector<std::unique_ptr<JobRecorder>> recorders;
    std::vector<HANDLE> jobs(8, nullptr);
    for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        Put("src/" + name, std::string(512 * 1024 + i, static_cast<char>('a' + i)));
        recorders.push_back(std::make_unique<JobRecorder>());
        ASSERT_EQ(norbtest::StartJob(*recorders.back(), NORB_JOB_COPY | NORB_JOB_FILE, Blocks(name), jobs[i]),
                  0);
    }
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(recorders[i]->WaitEnd()) << i;
        ExpectFrame(*recorders[i]);
        EXPECT_EQ(Get("dst/f" + std::to_string(i) + ".bin"),
                  std::string(512 * 1024 + i, static_cast<char>('a' + i)));
    }
}

// A job started while another holds its thread runs at once on a thread of its own, also
// when the thread of an ended job is waiting for the next one.
TEST_F(NorbJobs, AJobNeverWaitsForTheThreadOfAnotherThatRuns) {
    Put("src/first.bin", "1");
    Put("src/held.bin", "2");
    Put("src/next.bin", "3");
    JobRecorder first;
    HANDLE job = nullptr;
    ASSERT_EQ(norbtest::StartJob(first, NORB_JOB_COPY | NORB_JOB_FILE, Blocks("first.bin"), job), 0);
    ASSERT_TRUE(first.WaitEnd());

    JobRecorder held, next;
    std::atomic<bool> nextSeen{false};
    held.hook = [&](const norbtest::JobStep& s, NorbResumeInfo*, NorbThumbnailInfo*, HANDLE*, LPWSTR) {
        if (s.code == NORB_COPY_FILE_ENTER)
            nextSeen = next.WaitCode(NORB_COPY_FILE_ENTER, 10000);
        return -1;
    };
    HANDLE heldJob = nullptr, nextJob = nullptr;
    ASSERT_EQ(norbtest::StartJob(held, NORB_JOB_COPY | NORB_JOB_FILE, Blocks("held.bin"), heldJob), 0);
    ASSERT_TRUE(held.WaitCode(NORB_COPY_FILE_ENTER));
    ASSERT_EQ(norbtest::StartJob(next, NORB_JOB_COPY | NORB_JOB_FILE, Blocks("next.bin"), nextJob), 0);
    ASSERT_TRUE(held.WaitEnd());
    ASSERT_TRUE(next.WaitEnd());
    EXPECT_TRUE(nextSeen) << "the second job entered its file while the first held its thread";
    ASSERT_TRUE(held.OnOneJobThread());
    ASSERT_TRUE(next.OnOneJobThread());
    EXPECT_NE(held.Steps().front().thread, next.Steps().front().thread);
    EXPECT_EQ(Get("dst/held.bin"), "2");
    EXPECT_EQ(Get("dst/next.bin"), "3");
}

TEST_F(NorbJobs, AJobWithoutItsSourceOrDestinationIsRefused) {
    JobRecorder r;
    JobBlocks b = Blocks("x");
    b.path[2].clear();
    HANDLE job = nullptr;
    EXPECT_EQ(norbtest::StartJob(r, NORB_JOB_COPY | NORB_JOB_FILE, b, job), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(job, nullptr);
    EXPECT_TRUE(r.Steps().empty());
}

TEST_F(NorbJobs, TheOneFolderCopyMakesTheFolderItsViewAndCacheEntries) {
    MakeDir("src/new");
    JobRecorder r;
    int32_t settled = -1;
    DWORD error = 1;
    EXPECT_TRUE(norbtest::UpdateDir(r, W("src/new"), src, W("dst/new"), dst, W("view/new"), view,
                                    W("cache/new"), cache, settled, error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(settled, 0);
    EXPECT_TRUE(Exists("dst/new"));
    EXPECT_TRUE(Exists("view/new"));
    EXPECT_TRUE(Exists("cache/new"));
    EXPECT_EQ(r.Codes(), (std::vector<UINT>{19, 25, 20})) << "a local destination is post-processed";

    MakeDir("src/skipped");
    JobRecorder skip;
    skip.Answer(NORB_COPY_DIR_ENTER, NORB_PROGRESS_SKIP);
    EXPECT_FALSE(norbtest::UpdateDir(skip, W("src/skipped"), src, W("dst/skipped"), dst, W("view/skipped"),
                                     view, W("cache/skipped"), cache, settled, error));
    EXPECT_EQ(settled, 1);
    EXPECT_FALSE(Exists("dst/skipped")) << "an answer at its entry makes nothing";
    EXPECT_FALSE(Exists("view/skipped"));
}

// ---------------------------------------------------------------------------------------
// Cache trees and sync states

TEST_F(NorbJobs, BuildingACacheFolderMakesItAndItsParentsButNoMarker) {
    ASSERT_EQ(NorbBuildCacheDirectory(W("cache/a/b/c").c_str(), cache, 2, 1, TRUE), 0);
    EXPECT_TRUE(Exists("cache/a/b/c"));
    EXPECT_FALSE(Exists("cache/a/b/c/.telva/.built"))
        << "only a build that listed the NAS marks a folder built";
    EXPECT_EQ(NorbBuildCacheDirectory(W("cache/x/y").c_str(), cache, 2, 1, FALSE), ERROR_PATH_NOT_FOUND)
        << "without its parents only a folder whose parent is there";

    Put("cache/a/.telva/.built", "");
    Put("cache/a/.telva/other", "o");
    Put("cache/a/entry", "");
    EXPECT_EQ(NorbRemoveBuiltFile(cache, W("cache/a").c_str(), 1), 0);
    EXPECT_FALSE(Exists("cache/a/.telva/.built"));
    EXPECT_TRUE(Exists("cache/a/.telva/other")) << "only the marker goes";
    EXPECT_TRUE(Exists("cache/a/entry"));
    EXPECT_EQ(NorbRemoveBuiltFile(cache, W("cache/a").c_str(), 1), 0) << "no marker: nothing to do";
}

TEST_F(NorbJobs, ACacheEntryMovesWithItsViewRecordAndNeverOntoATakenName) {
    Put("cache/old.txt", "");
    Put("cache/taken.txt", "");
    HANDLE entry = nullptr;
    ASSERT_EQ(NorbOpenFile4(W("cache/old.txt").c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                            cache, FALSE, TRUE, L"", nullptr, &entry),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    info->ftLastWriteTime = FILETIME{123456, 789};
    info->llFileSize = 4242;
    ASSERT_EQ(SetSyncPathText(info->szDeviceName, L"PC-2"), 0u);
    ASSERT_EQ(NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_DEVICE_NAME),
              0);
    EXPECT_EQ(NorbMoveFileToPath(entry, cache, W("cache/taken.txt").c_str(), 0, TRUE, L"", nullptr),
              ERROR_FILE_EXISTS);
    NorbCloseFile(&entry);
    EXPECT_TRUE(Exists("cache/old.txt"));

    ASSERT_EQ(NorbOpenFile4(W("cache/old.txt").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, cache, FALSE,
                            TRUE, L"", nullptr, &entry),
              0);
    ASSERT_EQ(NorbMoveFileToPath(entry, cache, W("cache/new.txt").c_str(), 0, TRUE, L"", nullptr), 0);
    NorbCloseFile(&entry);
    auto back = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(
        NorbGetViewFileInfoByPath(cache, 2, W("cache/new.txt").c_str(), NORB_VIEW_ALL, TRUE, back.get()));
    EXPECT_EQ(back->llFileSize, 4242);
    EXPECT_EQ(back->ftLastWriteTime.dwLowDateTime, 123456u);
    EXPECT_STREQ(back->szDeviceName, L"PC-2");
}

TEST_F(NorbJobs, EveryViewGroupSurvivesAReload) {
    Put("view/e.file", "");
    HANDLE entry = nullptr;
    ASSERT_EQ(NorbOpenFile4(W("view/e.file").c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                            view, FALSE, TRUE, L"", nullptr, &entry),
              0);
    auto info = std::make_unique<NorbViewFileInfo>();
    info->ftLastWriteTime = FILETIME{1, 2};
    info->llFileSize = 3;
    info->dwRetryCount = 4;
    info->llResumeOffset = 5;
    ASSERT_EQ(SetSyncPathText(info->szTempName, L"temp-6"), 0u);
    info->dwDeltaBase = 7;
    ASSERT_EQ(SetSyncPathText(info->szLanEngines, L"peer-8;peer-9"), 0u);
    ASSERT_EQ(SetSyncPathText(info->szNasName, L"NAS name"), 0u);
    ASSERT_EQ(SetSyncPathText(info->szDeviceName, L"device"), 0u);
    info->dwErrorCode = 5;
    info->dwErrorOrigin = 2;
    const DWORD all = NORB_VIEW_TIME | NORB_VIEW_SIZE | NORB_VIEW_RETRY_COUNT | NORB_VIEW_RESUME_OFFSET |
                      NORB_VIEW_TEMP_NAME | NORB_VIEW_DELTA_BASE | NORB_VIEW_LAN_ENGINES |
                      NORB_VIEW_NAS_NAME | NORB_VIEW_DEVICE_NAME | NORB_VIEW_ERROR_CODE |
                      NORB_VIEW_ERROR_ORIGIN;
    EXPECT_EQ(NorbSetViewFileInfo(info.get(), entry, all | 0x8), ERROR_INVALID_PARAMETER)
        << "a mask with a bit the engine does not know";
    ASSERT_EQ(NorbSetViewFileInfo(info.get(), entry, all), 0);
    NorbCloseFile(&entry);
    // Another process reads them from the store.
    auto child = telvatest::StartChild("norb_view_groups", {win32::WideToUtf8(W("view"))});
    EXPECT_EQ(child.Wait(), 0) << "the group that did not survive (1-based)";
    HANDLE again = view;
    // An empty list drops the group: the record says it holds none.
    ASSERT_EQ(NorbOpenFile4(W("view/e.file").c_str(), 2, GENERIC_READ | GENERIC_WRITE, 7, OPEN_EXISTING, 0,
                            again, FALSE, TRUE, L"", nullptr, &entry),
              0);
    info->szLanEngines[0] = 0;
    ASSERT_EQ(NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_LAN_ENGINES), 0);
    DWORD held = 0;
    auto back = std::make_unique<NorbViewFileInfo>();
    ASSERT_TRUE(NorbGetViewFileInfo(entry, NORB_VIEW_ALL, &held, back.get()));
    EXPECT_EQ(held & NORB_VIEW_LAN_ENGINES, 0u);
    NorbCloseFile(&entry);
}

TEST_F(NorbJobs, TheSyncStateOfAFileAndItsCopy) {
    Put("src/s.txt", "12345");
    Put("dst/s.txt", "12345");
    Put("view/s.txt.file", "");
    const auto state = [&](time_t sourceTime, time_t destTime, bool withView, time_t viewTime = 0) {
        SetTime("src/s.txt", sourceTime);
        SetTime("dst/s.txt", destTime);
        HANDLE a = nullptr, b = nullptr, v = nullptr;
        auto ia = norbtest::NewFileInfo();
        auto ib = norbtest::NewFileInfo();
        EXPECT_EQ(NorbOpenFile3(W("src/s.txt").c_str(), 2, 0, 7, OPEN_EXISTING, 0, src, FALSE, 0x180, TRUE,
                                L"", 1, 0, nullptr, ia.get(), &a),
                  0);
        EXPECT_EQ(NorbOpenFile3(W("dst/s.txt").c_str(), 2, 0, 7, OPEN_EXISTING, 0, dst, FALSE, 0x180, TRUE,
                                L"", 1, 0, nullptr, ib.get(), &b),
                  0);
        if (withView) {
            Record("view/s.txt.file", viewTime, 5);
            EXPECT_EQ(NorbOpenFile4(W("view/s.txt.file").c_str(), 2, GENERIC_READ, 7, OPEN_EXISTING, 0, view,
                                    FALSE, TRUE, L"", nullptr, &v),
                      0);
        }
        int32_t status = -1;
        EXPECT_EQ(NorbGetFileSyncStatus(a, b, v, ia.get(), ib.get(), nullptr, &status), 0);
        NorbCloseFile(&a);
        NorbCloseFile(&b);
        NorbCloseFile(&v);
        return status;
    };
    EXPECT_EQ(state(1600000000, 1600000002, false), NORB_FILE_IN_SYNC) << "2 s apart";
    EXPECT_NE(state(1600000000, 1600000003, false), NORB_FILE_IN_SYNC) << "3 s apart";
    EXPECT_EQ(state(1600000100, 1600000200, true, 1600000000), NORB_FILE_BOTH_CHANGED);
    EXPECT_EQ(state(1600000000, 1600000200, true, 1600000000), NORB_FILE_DEST_CHANGED);
    EXPECT_EQ(state(1600000200, 1600000000, true, 1600000000), NORB_FILE_SOURCE_CHANGED);
    // A local file counts as recorded only at its record's very time.
    EXPECT_EQ(state(1600000001, 1600000200, true, 1600000000), NORB_FILE_BOTH_CHANGED) << "1 s off its record";
    // Both off the record and alike by size and time: one version only with the same bytes.
    EXPECT_EQ(state(1600000100, 1600000101, true, 1600000000), NORB_FILE_IN_SYNC) << "the same bytes";
    // One side alone off its record, both alike by size and time: the same bytes are in step,
    // other bytes two versions (the side on its record may have changed within the 2 s step).
    EXPECT_EQ(state(1600000001, 1600000000, true, 1600000000), NORB_FILE_IN_SYNC) << "one side, the same bytes";
    Put("dst/s.txt", "54321");
    EXPECT_EQ(state(1600000100, 1600000101, true, 1600000000), NORB_FILE_BOTH_CHANGED) << "other bytes";
    EXPECT_EQ(state(1600000001, 1600000000, true, 1600000000), NORB_FILE_BOTH_CHANGED) << "one side, other bytes";
    EXPECT_EQ(state(1600000100, 1600000101, false), NORB_FILE_IN_SYNC) << "no record to tell a change by";
}
