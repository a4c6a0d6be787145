// ReadDirectoryChangesW over inotify: the records real file operations give, in Windows'
// order; what is not reported (the watched folder itself, attribute and metadata changes,
// the stand-ins' own content changes); new, renamed, moved-in and moved-out folders; the
// overflow, cancel and close endings; the refusals.
#include "FileTestSupport.h"
#include "OwnMoves.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

using filetest::FileTest;

// A record cut down to what the tests compare. The offset to the next entry is left out, so whole
// sequences compare with == whatever the layout in the buffer was.
struct Rec {
    DWORD action;
    std::wstring name;
    bool operator==(const Rec& o) const { return action == o.action && name == o.name; }
};

// Makes the text for failure messages. The action code is the index into kNames, and a code above
// 5 falls back to "?" instead of reading past the table. Action 3 on d\f, for example, gives
// "MODIFIED d\f; ".
std::string Show(const std::vector<Rec>& recs) {
    static const char* kNames[] = {"?", "ADDED", "REMOVED", "MODIFIED", "OLD", "NEW"};
    std::string out;
    for (const Rec& r : recs)
        out += std::string(kNames[r.action <= 5 ? r.action : 0]) + " " + win32::WideToUtf8(r.name) + "; ";
    return out;
}

// Walks the chain of variable-length records. NextEntryOffset counts from the start of the current
// record, not of the buffer, and 0 marks the last one.
std::vector<Rec> Parse(const BYTE* buffer, DWORD bytes) {
    std::vector<Rec> out;
    // A completion of 0 bytes holds no record, and the buffer may still have an earlier read's
    // data in it, so it must not be looked at.
    if (bytes == 0)
        return out;
    for (DWORD at = 0;;) {
        const auto* r = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
        EXPECT_EQ(at % 4, 0u) << "records are 4-byte aligned";
        // FileNameLength is in bytes and the name has no terminator, so the length must be halved
        // to count UTF-16 units: d\f is 6 bytes and 3 units.
        out.push_back(
            {r->Action, win32::Utf16ToWide(std::u16string_view(r->FileName, r->FileNameLength / 2))});
        if (r->NextEntryOffset == 0)
            break;
        at += r->NextEntryOffset;
        // An offset that leads past the returned bytes would make the next turn read stale memory,
        // so the walk fails the test and stops there.
        if (at >= bytes) {
            ADD_FAILURE() << "a record lies past the bytes returned";
            break;
        }
    }
    return out;
}

// A watch of a folder through a completion port, as the change monitor keeps one: the
// records of every completion, and the completions that carried none.
class Watch {
public:
    // The buffer is a vector of DWORD because the read refuses memory that is not 4-byte aligned.
    // The division rounds down, hence the extra element: 16416 bytes give 4105 DWORDs, and the
    // read is still told 16416.
    explicit Watch(const std::wstring& folder, BOOL subtree = TRUE, DWORD filter = 0x13, DWORD length = 16416)
        : m_subtree(subtree), m_filter(filter), m_buffer(length / 4 + 1) {
        // A folder can be opened as a handle only with FILE_FLAG_BACKUP_SEMANTICS, and the
        // overlapped flag is what lets its reads complete through a port.
        m_dir = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_NE(m_dir, INVALID_HANDLE_VALUE);
        // Without an existing port to join, the call makes a new one and ties the folder to it in
        // one step. The key 42 comes back with every completion, where Collect checks it.
        m_port = CreateIoCompletionPort(m_dir, nullptr, 42, 0);
        EXPECT_NE(m_port, nullptr);
        m_length = length;
        // The first read is pending before the constructor returns, so a test has to prepare its
        // files before it builds the Watch, or their creation would be reported too.
        EXPECT_TRUE(Arm());
    }
    ~Watch() {
        // CloseDir may have closed the folder already; it leaves INVALID_HANDLE_VALUE behind so
        // that the handle is not closed twice.
        if (m_dir != INVALID_HANDLE_VALUE)
            CloseHandle(m_dir);
        CloseHandle(m_port);
    }
    // A pending read holds the addresses of m_ov and m_buffer, and the destructor closes both
    // handles, so a copy would break on either count.
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Starts the next read with the same record and buffer. It may be called only when no read is
    // pending, since it wipes the OVERLAPPED and a second read on the handle is refused.
    bool Arm() {
        m_ov = OVERLAPPED{};
        return ReadDirectoryChangesW(m_dir, m_buffer.data(), m_length, m_subtree, m_filter, nullptr, &m_ov,
                                     nullptr) != FALSE;
    }

    // Takes completions until none came for quietMs (or the time is up) and re-arms after
    // each; the records in order.
    std::vector<Rec> Collect(int quietMs = 400, int totalMs = 10000) {
        std::vector<Rec> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        while (std::chrono::steady_clock::now() < end) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            LPOVERLAPPED ov = nullptr;
            // A false result has two meanings, told apart by ov: null means the wait ran out and
            // nothing was dequeued, non-null means a read was dequeued that ended in failure.
            if (!GetQueuedCompletionStatus(m_port, &bytes, &key, &ov, static_cast<DWORD>(quietMs))) {
                if (ov) {
                    // A failed read is not armed again here. A test that wants to go on after a
                    // cancel calls Arm itself.
                    m_lastError = GetLastError();
                    return out;
                }
                break;
            }
            EXPECT_EQ(key, 42u);
            EXPECT_EQ(ov, &m_ov);
            // Success with 0 bytes is how a lost queue is announced, so it is counted apart from
            // the records.
            if (bytes == 0)
                ++m_empty;
            // The records are copied out before Arm, because the next read writes into the same
            // buffer.
            auto recs = Parse(reinterpret_cast<const BYTE*>(m_buffer.data()), bytes);
            out.insert(out.end(), recs.begin(), recs.end());
            EXPECT_TRUE(Arm());
        }
        return out;
    }

    // Takes completions until `done` holds on what came (bounded).
    std::vector<Rec> CollectUntil(const std::function<bool(const std::vector<Rec>&)>& done,
                                  int totalMs = 20000) {
        std::vector<Rec> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        // The condition is tested before the first wait and again after every slice, so it may
        // also look at other state than the records, such as EmptyCompletions.
        while (!done(out) && std::chrono::steady_clock::now() < end) {
            // Short slices of at most about 200 ms keep the condition checked often. A slice is
            // taken whole, so the result can hold more records than the condition asked for.
            auto more = Collect(50, 200);
            out.insert(out.end(), more.begin(), more.end());
            if (m_lastError)
                break;
        }
        return out;
    }

    HANDLE Dir() const { return m_dir; }
    HANDLE Port() const { return m_port; }
    // Closes the folder alone and keeps the port open, so that a test can still fetch the
    // completion with which the pending read ends.
    void CloseDir() {
        CloseHandle(m_dir);
        m_dir = INVALID_HANDLE_VALUE;
    }
    int EmptyCompletions() const { return m_empty; }
    // Lets a test that reads the port itself check that a completion belongs to this watch's read.
    OVERLAPPED* Record() { return &m_ov; }

private:
    HANDLE m_dir = INVALID_HANDLE_VALUE;
    HANDLE m_port = nullptr;
    BOOL m_subtree;
    DWORD m_filter;
    DWORD m_length = 0;
    // Declared as DWORD for the alignment; Collect reads it as bytes.
    std::vector<DWORD> m_buffer;
    OVERLAPPED m_ov{};
    int m_empty = 0;
    DWORD m_lastError = 0;
};

// Fixture for the tests below. The table lambdas are not members, so they reach the base's helpers
// through a reference to it, which the using declarations make possible.
class DirectoryChanges : public FileTest {
public:
    // The cases of a table reach the scratch folder through the fixture.
    using FileTest::MakeDir;
    using FileTest::Open;
    using FileTest::P;
    using FileTest::Put;
    using FileTest::W;

    void SetUp() override {
        FileTest::SetUp();
        // Whole sequences are compared: every operation of a case falls in one batch.
        win32test::SetDirectoryChangeQuietTime(150);
    }
    // Creates and fills a file through the Win32 calls, which gives ADDED and then MODIFIED. A
    // failing ASSERT leaves this helper and not the calling test, though the test is still marked
    // as failed.
    void Write(const std::wstring& path, const std::string& data) {
        HANDLE h = Open(path, CREATE_ALWAYS);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr));
        CloseHandle(h);
    }
};

// Short names keep the expected sequences readable as tables: {{O, L"d\\f"}, {N, L"d\\g"}} is a
// rename from d\f to d\g.
constexpr DWORD A = FILE_ACTION_ADDED, R = FILE_ACTION_REMOVED, M = FILE_ACTION_MODIFIED,
                O = FILE_ACTION_RENAMED_OLD_NAME, N = FILE_ACTION_RENAMED_NEW_NAME;

TEST_F(DirectoryChanges, RealOperationsGiveWindowsRecordsInWindowsOrder) {
    struct Case {
        const char* what;
        // setup runs before the watch exists and must leave no trace in the records; act runs
        // under the watch, and its records are the ones compared.
        std::function<void(DirectoryChanges&)> setup, act;
        std::vector<Rec> expected;
    };
    const std::vector<Case> cases = {
        {"create and write d\\f",
         [](auto& t) { t.MakeDir(t.P("d")); },
         [](auto& t) { t.Write(t.W("d/f"), "data"); },
         {{A, L"d\\f"}, {M, L"d\\f"}, {M, L"d"}}},
        {"rename within d",
         [](auto& t) {
             // Made before the watch starts, so neither the folder nor the file shows up as ADDED.
             t.MakeDir(t.P("d"));
             t.Put(t.P("d/f"), "x");
         },
         [](auto& t) { ASSERT_TRUE(MoveFileExW(t.W("d/f").c_str(), t.W("d/g").c_str(), 0)); },
         {{O, L"d\\f"}, {N, L"d\\g"}, {M, L"d"}}},
        {"move d\\f to e\\f",
         [](auto& t) {
             // A move between two folders comes as REMOVED and ADDED, not as an OLD and NEW pair,
             // and both parents count as modified, the target's first.
             t.MakeDir(t.P("d"));
             t.MakeDir(t.P("e"));
             t.Put(t.P("d/f"), "x");
         },
         [](auto& t) { ASSERT_TRUE(MoveFileExW(t.W("d/f").c_str(), t.W("e/f").c_str(), 0)); },
         {{R, L"d\\f"}, {A, L"e\\f"}, {M, L"e"}, {M, L"d"}}},
        {"top-level file: the watched folder itself is not reported",
         [](auto&) {},
         [](auto& t) {
             // The folder's own entry changes when f comes and goes, but no MODIFIED is expected
             // for it; compare the first case, where the parent d is reported.
             t.Write(t.W("f"), "data");
             ASSERT_TRUE(DeleteFileW(t.W("f").c_str()));
         },
         {{A, L"f"}, {M, L"f"}, {R, L"f"}}},
        {"delete a folder tree",
         [](auto& t) {
             t.MakeDir(t.P("d"));
             t.Put(t.P("d/f"), "x");
         },
         [](auto& t) {
             // The folder goes in the same batch as its file, and no MODIFIED for d is expected
             // between the two removals.
             ASSERT_TRUE(DeleteFileW(t.W("d/f").c_str()));
             ASSERT_TRUE(RemoveDirectoryW(t.W("d").c_str()));
         },
         {{R, L"d\\f"}, {R, L"d"}}},
        {"attributes, times and metadata of the stand-ins: nothing",
         [](auto& t) {
             t.MakeDir(t.P("d"));
             t.Put(t.P("d/f"), "x");
         },
         [](auto& t) {
             ASSERT_TRUE(SetFileAttributesW(t.W("d/f").c_str(), FILE_ATTRIBUTE_HIDDEN));
             ASSERT_TRUE(SetFileAttributesW(t.W("d").c_str(), FILE_ATTRIBUTE_SYSTEM));
             // This hides the watched folder itself, which is why the loop below sets its
             // attributes back after every case.
             ASSERT_TRUE(SetFileAttributesW(t.W().c_str(), FILE_ATTRIBUTE_HIDDEN));
             HANDLE h = t.Open(t.W("d/f"));
             FILETIME ft{1, 1};
             // The first time argument is the creation time. The null ones leave access and last
             // write alone, so the file's content time does not move and nothing is due.
             ASSERT_TRUE(SetFileTime(h, &ft, nullptr, nullptr));
             CloseHandle(h);
         },
         {}},
        {"a new last-write time",
         [](auto& t) {
             t.MakeDir(t.P("d"));
             t.Put(t.P("d/f"), "x");
         },
         [](auto& t) {
             HANDLE h = t.Open(t.W("d/f"));
             FILETIME ft{1, 1};
             // The same call with the time in the last place sets the last write, and that counts
             // as a modification of the file although no byte was written.
             ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
             CloseHandle(h);
         },
         {{M, L"d\\f"}}},
        {"the stand-ins' own content change: nothing",
         [](auto& t) {
             t.MakeDir(t.P("d"));
             t.Put(t.P("d/f"), "xxxx");
         },
         [](auto& t) {
             int fd = ::open(t.P("d/f").c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             {
                 // The inner braces end the quiet change while fd is still open. The two bytes
                 // written at offset 1 turn "xxxx" into "xyyx", so the size stays at 4.
                 win32::QuietContentChange quiet(fd);
                 ASSERT_EQ(::pwrite(fd, "yy", 2, 1), 2);
             }
             ::close(fd);
         },
         {}},
        {"a renamed folder is watched under its new name",
         [](auto& t) {
             t.MakeDir(t.P("d"));
             t.MakeDir(t.P("d/s"));
         },
         [](auto& t) {
             // The file is made two levels down at once after the rename, so the names of deeper
             // folders must follow too: the record has to say x\s\f, not d\s\f.
             ASSERT_TRUE(MoveFileExW(t.W("d").c_str(), t.W("x").c_str(), 0));
             // An empty file gives ADDED without a MODIFIED of its own; the MODIFIED expected here
             // is that of its folder.
             t.Put(t.P("x/s/f"), "");
         },
         {{O, L"d"}, {N, L"x"}, {A, L"x\\s\\f"}, {M, L"x\\s"}}},
        {"a folder moved out: later changes in it are not reported",
         [](auto& t) { t.MakeDir(t.P("d")); },
         [](auto& t) {
             // The target lies beside the watched folder, so the rename has no second half inside
             // the tree and is reported as a plain removal.
             ASSERT_EQ(::rename(t.P("d").c_str(), t.P("../gone").c_str()), 0);
             // Longer than the 150 ms quiet time from SetUp, so the move can be settled before a
             // file appears in the folder that left.
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             t.Put(t.P("../gone/f"), "");
             t.Put(t.P("here"), "");
         },
         {{R, L"d"}, {A, L"here"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty folder. The two siblings lie outside P(), so removing
        // P() does not reach what a case moved there.
        telvatest::RemoveTree(P());
        telvatest::RemoveTree(P("../outside"));
        telvatest::RemoveTree(P("../gone"));
        MakeDir(P());
        c.setup(*this);
        // Stands between setup and act on purpose: earlier it would report the preparation, later
        // it would miss the changes.
        Watch watch(W());
        c.act(*this);
        const auto got = watch.Collect();
        // The whole sequence is compared, so a surplus, missing or misplaced record fails the
        // case.
        EXPECT_EQ(got, c.expected) << Show(got);
        ASSERT_TRUE(SetFileAttributesW(W().c_str(), FILE_ATTRIBUTE_NORMAL));
    }
}

// A batch that closes between a rename's two halves (here: after every event) waits for the
// second half, so the rename is one, not a removal and an addition; a first half whose
// second never comes is a move out of the tree once its wait is over.
TEST_F(DirectoryChanges, ARenameSplitByTheBatchsCloseStaysOneRename) {
    MakeDir(P("d"));
    MakeDir(P("e"));
    MakeDir(P("../outside"));
    for (const char* name : {"d/f", "d/g", "d/h"})
        Put(P(name), "x");
    // With every event closing its batch, the two halves of a rename arrive in different batches,
    // which is the split under test.
    win32test::SetDirectoryChangeCloseEachEvent(true);
    Watch watch(W());
    ASSERT_TRUE(MoveFileExW(W("d/f").c_str(), W("d/f2").c_str(), 0));
    ASSERT_TRUE(MoveFileExW(W("d/g").c_str(), W("e/g").c_str(), 0));
    // The plain rename to a place outside the tree gives a first half whose second never arrives.
    // It has to end as REMOVED for d\h once the wait is over.
    ASSERT_EQ(::rename(P("d/h").c_str(), P("../outside/h").c_str()), 0);
    const auto got = watch.Collect();
    // Because batches close so early, MODIFIED for d is not merged over the three moves but
    // follows each of them. In one batch, as in the table above, a folder's MODIFIED comes once,
    // at the end.
    EXPECT_EQ(got, (std::vector<Rec>{{O, L"d\\f"},
                                     {N, L"d\\f2"},
                                     {M, L"d"},
                                     {R, L"d\\g"},
                                     {A, L"e\\g"},
                                     {M, L"e"},
                                     {M, L"d"},
                                     {R, L"d\\h"},
                                     {M, L"d"}}))
        << Show(got);
    telvatest::RemoveTree(P("../outside"));
}

// A move made by this process is delivered as soon as the watch reads it, with what came
// before it, not after the quiet time; another program's move waits for the quiet.
TEST_F(DirectoryChanges, AMoveOfTheProcesssOwnGoesAtOnceAnotherProgramsAfterTheQuiet) {
    MakeDir(P("marker"));
    MakeDir(P("d"));
    Put(P("marker/own"), "x");
    Put(P("marker/other"), "y");
    // Both limits are 60 seconds while the test waits 20 at most, so records can arrive in time
    // only if the move itself sends them off.
    win32test::SetDirectoryChangeQuietTime(60000);
    win32test::SetDirectoryChangeGatherLimit(60000);
    Watch watch(W());
    // This change is not a move and would sit in the batch for the quiet time; it must be carried
    // along, ahead of the move.
    Put(P("d/before"), "written before the move");
    ASSERT_TRUE(MoveFileExW(W("marker/own").c_str(), W("d/own").c_str(), MOVEFILE_REPLACE_EXISTING));
    const auto own = watch.CollectUntil(
        [](const auto& recs) { return std::count(recs.begin(), recs.end(), Rec{A, L"d\\own"}) > 0; }, 20000);
    // d changed twice, by the new file and by the move into it, yet has one MODIFIED, placed after
    // the additions and before that of the source folder.
    EXPECT_EQ(own, (std::vector<Rec>{{A, L"d\\before"},
                                     {M, L"d\\before"},
                                     {R, L"marker\\own"},
                                     {A, L"d\\own"},
                                     {M, L"d"},
                                     {M, L"marker"}}))
        << Show(own);
    // The direct rename bypasses MoveFileExW, so the watch takes it for another program's move
    // although the same process makes it.
    ASSERT_EQ(::rename(P("marker/other").c_str(), P("d/other").c_str()), 0);
    EXPECT_EQ(watch.Collect(300, 1000), std::vector<Rec>{}) << "another program's move waits for the quiet";
}

// A folder beyond the watch limit is reported once as a lost queue and tried again on a
// growing wait; once a watch is free it is watched, which is reported the same way (what
// changed in it meanwhile went unreported), and its changes come from then on.
TEST_F(DirectoryChanges, AFolderBeyondTheWatchLimitIsWatchedOnceAWatchIsFree) {
    win32test::SetDirectoryChangeQuietTime(2);
    MakeDir(P("a"));
    MakeDir(P("b"));
    win32test::SetDirectoryWatchLimit(2); // the watched folder and one of the two
    Watch watch(W());
    // The condition ignores the records and reads the counter, as the report of an unwatchable
    // folder is a completion without records.
    watch.CollectUntil([&](const auto&) { return watch.EmptyCompletions() > 0; });
    ASSERT_EQ(watch.EmptyCompletions(), 1);
    Put(P("a/1"), "");
    Put(P("b/1"), "");
    auto got = watch.Collect(300, 3000);
    // Which of the two folders got the watch is left open, so the additions are counted and not
    // named.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Rec& r) { return r.action == A; }), 1)
        << "one folder is watched: " << Show(got);
    EXPECT_EQ(watch.EmptyCompletions(), 1) << "one report while the other cannot be watched";

    // 0 lifts the limit, so the next try for the second folder can succeed.
    win32test::SetDirectoryWatchLimit(0);
    watch.CollectUntil([&](const auto&) { return watch.EmptyCompletions() > 1; });
    EXPECT_EQ(watch.EmptyCompletions(), 2) << "a watch came free: the folder is watched, and said so";
    Put(P("a/2"), "");
    Put(P("b/2"), "");
    // Both folders must now report. The wait ends at two additions, and the checks below then make
    // sure that they are one from each folder.
    got = watch.CollectUntil([](const auto& recs) {
        return std::count_if(recs.begin(), recs.end(), [](const Rec& r) { return r.action == A; }) >= 2;
    });
    EXPECT_EQ(std::count(got.begin(), got.end(), Rec{A, L"a\\2"}), 1) << Show(got);
    EXPECT_EQ(std::count(got.begin(), got.end(), Rec{A, L"b\\2"}), 1) << Show(got);
}

// The watched folder moved away or removed ends the watch with 5, and every later read.
TEST_F(DirectoryChanges, TheWatchedFolderMovedAwayOrRemovedEndsTheWatch) {
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved away" : "removed");
        MakeDir(P("w"));
        Watch watch(W("w"));
        if (moved)
            ASSERT_EQ(::rename(P("w").c_str(), P("away").c_str()), 0);
        else
            telvatest::RemoveTree(P("w"));
        // The port is read directly here because Collect would swallow the failure, and this test
        // needs its error code and its record.
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED ov = nullptr;
        EXPECT_FALSE(GetQueuedCompletionStatus(watch.Port(), &bytes, &key, &ov, 10000));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // A non-null record shows that the read itself ended; a timeout would also return false,
        // but without one.
        EXPECT_EQ(ov, watch.Record());
        // The watch is over for good: a new read is refused at once with the same error and does
        // not wait for a completion.
        EXPECT_FALSE(watch.Arm());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        telvatest::RemoveTree(P("away"));
    }
}

// A stand-in's own change of a file is passed over only while the file has what the change
// left: a write of anyone else right after it, or during it once it has settled, is
// reported, even when its event comes in the same read as the stand-in's.
TEST_F(DirectoryChanges, AWriteDuringOrRightAfterAStandInsChangeIsReported) {
    struct Case {
        const char* what;
        bool settleFirst; // the user writes after Settled, before the change ends
        bool userWrites;
        std::vector<Rec> expected;
    };
    const Case cases[] = {
        {"the stand-in's change alone", true, false, {}},
        {"a write right after the change", false, true, {{M, L"d\\f"}}},
        {"a write during the change, after it settled", true, true, {{M, L"d\\f"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        telvatest::RemoveTree(P("d"));
        MakeDir(P("d"));
        Put(P("d/f"), "xxxx");
        Watch watch(W());
        const auto userWrite = [&] {
            // It grows the file, so it leaves another size whatever the clock's grain.
            const int user = ::open(P("d/f").c_str(), O_WRONLY);
            ASSERT_GE(user, 0);
            // Writing at offset 4 appends to the 4 bytes there and makes the file 6 bytes long.
            ASSERT_EQ(::pwrite(user, "zz", 2, 4), 2);
            ::close(user);
        };
        const int fd = ::open(P("d/f").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        {
            win32::QuietContentChange quiet(fd);
            ASSERT_EQ(::pwrite(fd, "yy", 2, 1), 2);
            if (c.settleFirst)
                quiet.Settled();
            if (c.userWrites && c.settleFirst)
                userWrite();
        }
        // Outside the braces the change has ended, so this write falls after it, while its event
        // may still be read together with the earlier one.
        if (c.userWrites && !c.settleFirst)
            userWrite();
        ::close(fd);
        const auto got = watch.Collect();
        EXPECT_EQ(got, c.expected) << Show(got);
    }
}

// The stand-ins' own change of a file, over before a watch began, does not hide the next
// write anyone makes to that file (or to a new file that got its inode).
TEST_F(DirectoryChanges, AStandInsChangeOverBeforeTheWatchHidesNoLaterWrite) {
    MakeDir(P("d"));
    Put(P("d/f"), "xxxx");
    int fd = ::open(P("d/f").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        // The scope closes before the watch is built, so the watch gets no event for this change
        // and must not hold it against a later write.
        win32::QuietContentChange quiet(fd);
        ASSERT_EQ(::pwrite(fd, "yy", 2, 1), 2);
    }
    Watch watch(W());
    // Same place and same length as the quiet write: "xyyx" becomes "xzzx" and the size stays 4,
    // so the report cannot hang on a change of size.
    ASSERT_EQ(::pwrite(fd, "zz", 2, 1), 2);
    ::close(fd);
    const auto got = watch.Collect();
    EXPECT_EQ(got, (std::vector<Rec>{{M, L"d\\f"}})) << Show(got);
}

// A folder moved in from outside: its contents are no news, changes made in it are. Its
// watch begins when the move is seen, so the change is made once the move was reported.
TEST_F(DirectoryChanges, AFolderMovedInIsNewsItsContentsAreNotLaterChangesAre) {
    MakeDir(P("../outside"));
    Put(P("../outside/old"), "");
    Watch watch(W());
    ASSERT_EQ(::rename(P("../outside").c_str(), P("in").c_str()), 0);
    // Waiting for the move's record matters: a file made earlier could be taken for one of the
    // contents the folder came with.
    std::vector<Rec> got = watch.CollectUntil([](const std::vector<Rec>& recs) { return !recs.empty(); });
    ASSERT_EQ(got, (std::vector<Rec>{{A, L"in"}})) << Show(got);
    Put(P("in/new"), "");
    const std::vector<Rec> later = watch.Collect();
    got.insert(got.end(), later.begin(), later.end());
    // The file old, which came along with the folder, is absent from the sequence, while the new
    // one is there together with its folder's MODIFIED.
    EXPECT_EQ(got, (std::vector<Rec>{{A, L"in"}, {A, L"in\\new"}, {M, L"in"}})) << Show(got);
}

// A folder made with its files at once: the files that came before its watch are found by
// looking into it, the later ones by the watch, and none twice.
TEST_F(DirectoryChanges, ANewFolderWithFiftyFilesGivesEachAddedOnce) {
    win32test::SetDirectoryChangeQuietTime(2);
    Watch watch(W());
    // Three rounds on one watch repeat the race between making the files and starting the folder's
    // watch, with a new folder each time.
    for (int round = 0; round < 3; ++round) {
        const std::string folder = "new" + std::to_string(round);
        MakeDir(P(folder));
        for (int i = 0; i < 50; ++i)
            Put(P(folder + "/f" + std::to_string(i)), "content");
        const std::wstring wfolder = win32::Utf8ToWide(folder);
        auto added = [&](const std::vector<Rec>& recs) {
            return std::count_if(recs.begin(), recs.end(), [](const Rec& r) { return r.action == A; });
        };
        // 51 additions are the folder and its 50 files.
        auto got = watch.CollectUntil([&](const auto& recs) { return added(recs) >= 51; });
        // Keeps listening after the count is reached, so that a file reported a second time a
        // little later is caught.
        auto more = watch.Collect(300, 2000);
        got.insert(got.end(), more.begin(), more.end());

        std::map<std::wstring, int> adds;
        for (const Rec& r : got)
            if (r.action == A)
                ++adds[r.name];
        // The size is checked before the lookups below, because operator[] inserts a missing name
        // with 0 and would change it. A missing file then shows as 0, a doubled one as 2.
        EXPECT_EQ(adds.size(), 51u) << Show(got);
        EXPECT_EQ(adds[wfolder], 1);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(adds[wfolder + L"\\f" + std::to_wstring(i)], 1)
                << "file " << i << " in round " << round;
        // front() on an empty vector is undefined, so the test has to stop here if nothing came.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), (Rec{A, wfolder})) << "the folder comes before its contents";
    }
}

TEST_F(DirectoryChanges, WithoutSubtreeOrWithANarrowFilterLessIsReported) {
    MakeDir(P("d"));
    {
        // Without the subtree neither d\inner nor a MODIFIED for d is expected, although d gets a
        // new entry.
        Watch watch(W(), FALSE);
        Put(P("d/inner"), "x");
        Put(P("top"), "x");
        EXPECT_EQ(watch.Collect(), (std::vector<Rec>{{A, L"top"}, {M, L"top"}}))
            << "only the folder's own entries";
    }
    {
        Watch watch(W(), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME);
        MakeDir(P("e"));
        Put(P("d/f"), "x");
        EXPECT_EQ(watch.Collect(), (std::vector<Rec>{{A, L"d\\f"}}))
            << "file names only: no folders, no writes";
    }
}

TEST_F(DirectoryChanges, ChangesMadeBetweenReadsWaitForTheNextRead) {
    Watch watch(W());
    Put(P("one"), "");
    auto first = watch.CollectUntil([](const auto& recs) { return !recs.empty(); });
    ASSERT_EQ(first, (std::vector<Rec>{{A, L"one"}}));
    // The read is not armed again until the changes have happened.
    DWORD bytes;
    ULONG_PTR key;
    LPOVERLAPPED ov;
    // Collect armed a new read after the first record, so one is pending and has to be ended
    // before the gap can begin.
    EXPECT_TRUE(CancelIo(watch.Dir()));
    ASSERT_TRUE(GetQueuedCompletionStatus(watch.Port(), &bytes, &key, &ov, 5000) == FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED))
        << "CancelIo ends the read with 995";
    EXPECT_EQ(ov, watch.Record());
    // The handle stays open between the reads and keeps collecting, so both files must be there
    // for the next read, in the order they were made.
    Put(P("two"), "");
    Put(P("three"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(watch.Arm());
    EXPECT_EQ(watch.Collect(), (std::vector<Rec>{{A, L"two"}, {A, L"three"}}));
}

TEST_F(DirectoryChanges, OverflowShortBufferAndCloseEndings) {
    win32test::SetDirectoryChangeQuietTime(2);
    {
        Watch watch(W());
        ASSERT_TRUE(CancelIo(watch.Dir()));
        // Takes the cancelled read's completion off the port. Collect does not arm again after a
        // failure, so the overflow below finds no read pending.
        watch.Collect(100, 1000);
        Put(P("lost"), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        win32test::ForceDirectoryChangeOverflow();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(watch.Arm());
        auto got = watch.CollectUntil([&](const auto&) { return watch.EmptyCompletions() > 0; });
        EXPECT_EQ(watch.EmptyCompletions(), 1) << "a lost queue is one completion of 0 bytes";
        // The record of the file made before the overflow is dropped with the queue; the empty
        // completion stands in its place.
        EXPECT_TRUE(got.empty()) << "what was collected is gone: " << Show(got);
        MakeDir(P("after"));
        Put(P("after/f"), "");
        got = watch.CollectUntil([](const auto& recs) { return recs.size() >= 2; });
        EXPECT_EQ(std::count(got.begin(), got.end(), Rec{A, L"after\\f"}), 1)
            << "the watch goes on: " << Show(got);
    }
    {
        // A record has 12 bytes before its name, so 16 bytes leave room for 2 UTF-16 units. The 29
        // letters of this name need 58 bytes, 70 in total.
        Watch watch(W(), TRUE, 0x13, 16);
        Put(P("a-name-longer-than-the-buffer"), "");
        watch.CollectUntil([&](const auto&) { return watch.EmptyCompletions() > 0; });
        EXPECT_EQ(watch.EmptyCompletions(), 1) << "a record that does not fit is an overflow";
    }
    {
        Watch watch(W());
        watch.CloseDir();
        // Starts at a value other than 0, so the check for 0 below shows that the call wrote it.
        DWORD bytes = 7;
        ULONG_PTR key = 0;
        LPOVERLAPPED ov = nullptr;
        EXPECT_FALSE(GetQueuedCompletionStatus(watch.Port(), &bytes, &key, &ov, 5000));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED))
            << "closing the folder ends its pending read with 995";
        EXPECT_EQ(ov, watch.Record());
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(key, 42u);
    }
}

TEST_F(DirectoryChanges, ASynchronousHandleWaitsForTheChanges) {
    // Opened without the overlapped flag, so the read blocks until there is something to report
    // and returns the byte count directly.
    HANDLE dir = Open(W(), OPEN_EXISTING, FILE_LIST_DIRECTORY, 3, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    std::thread maker([&] {
        // The delay gives the main thread time to be waiting in its read before the file is made.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Put(P("late"), "");
    });
    alignas(4) BYTE buffer[512];
    DWORD bytes = 0;
    ASSERT_TRUE(ReadDirectoryChangesW(dir, buffer, sizeof(buffer), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME, &bytes,
                                      nullptr, nullptr));
    maker.join();
    EXPECT_EQ(Parse(buffer, bytes), (std::vector<Rec>{{A, L"late"}}));
    CloseHandle(dir);
}

TEST_F(DirectoryChanges, BadCallsAreRefused) {
    Put(P("file"), "");
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(closed);
    HANDLE dir =
        Open(W(), OPEN_EXISTING, FILE_LIST_DIRECTORY, 3, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
    HANDLE attributesOnly =
        Open(W(), OPEN_EXISTING, FILE_READ_ATTRIBUTES, 3, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
    HANDLE file = Open(W("file"), OPEN_EXISTING, GENERIC_READ, 3, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    ASSERT_NE(attributesOnly, INVALID_HANDLE_VALUE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    alignas(4) BYTE buffer[256];
    OVERLAPPED ov{};
    // Each row spoils one thing and keeps the rest valid, so the error can be traced to that one.
    struct Case {
        const char* what;
        HANDLE handle;
        void* buffer;
        DWORD filter;
        OVERLAPPED* ov;
        DWORD error;
    };
    const Case cases[] = {
        {"a handle that is no file", closed, buffer, 0x13, &ov, ERROR_INVALID_HANDLE},
        {"a file", file, buffer, 0x13, &ov, ERROR_INVALID_PARAMETER},
        {"no filter", dir, buffer, 0, &ov, ERROR_INVALID_PARAMETER},
        {"an unknown filter bit", dir, buffer, 0x200, &ov, ERROR_INVALID_PARAMETER},
        {"no FILE_LIST_DIRECTORY", attributesOnly, buffer, 0x13, &ov, ERROR_ACCESS_DENIED},
        {"a buffer not 4-byte aligned", dir, buffer + 1, 0x13, &ov, ERROR_NOACCESS},
        {"an overlapped handle without a record", dir, buffer, 0x13, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clears the code left by the row before, which could otherwise make a call that sets none
        // look right.
        SetLastError(0);
        EXPECT_FALSE(ReadDirectoryChangesW(c.handle, c.buffer, 128, TRUE, c.filter, nullptr, c.ov, nullptr))
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // A correct call on the same handle is accepted, so the refused ones left no read pending on
    // it.
    ASSERT_TRUE(ReadDirectoryChangesW(dir, buffer, sizeof(buffer), TRUE, 0x13, nullptr, &ov, nullptr));
    // A record of its own keeps the refused call from touching the pending read's, which is
    // examined at the end.
    OVERLAPPED second{};
    EXPECT_FALSE(ReadDirectoryChangesW(dir, buffer, sizeof(buffer), TRUE, 0x13, nullptr, &second, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "one read pending at a time";
    MakeDir(P("empty"));
    // Shared without delete, this handle alone is what makes the removal fail, even though the
    // folder is empty.
    HANDLE watched = Open(W("empty"), OPEN_EXISTING, FILE_LIST_DIRECTORY, 3,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
    EXPECT_FALSE(RemoveDirectoryW(W("empty").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION))
        << "a watched folder opened without delete sharing cannot be removed";
    CloseHandle(watched);
    CloseHandle(file);
    CloseHandle(attributesOnly);
    CloseHandle(dir);
    DWORD bytes;
    EXPECT_FALSE(GetOverlappedResult(dir, &ov, &bytes, FALSE)) << "the handle is gone";
    // The status is a negative 32-bit number. Passing it through DWORD first keeps the upper half
    // zero where ULONG_PTR has 64 bits, instead of filling it with the sign.
    EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(static_cast<DWORD>(STATUS_CANCELLED)))
        << "the close ended the read";
}

} // namespace
