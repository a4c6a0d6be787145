// The logger library through its six exports: ids, the record limit, clear and flush
// requests, the bytes on disk, and destroying a logger while other threads log into it.
#include "Scrivlog.h"

#include "Files.h"
#include "Places.h"
#include "TestEnv.h"
#include "Text.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using telvatest::TelvaTest;

// Held with plain line feeds, as the library queues it; expectations pass it through Crlf(). It is
// one record for the limit, but its three line feeds count as three lines when the file is
// reopened for appending.
const std::string kBanner = "\n===============Finish Loging================\n\n";

// A missing file gives nullopt and an empty one gives "", so a test can tell a file that was
// created but never written from one that was never created.
std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// What a text with LF line ends looks like on disk.
std::string Crlf(const std::string& text) {
    // The CR is added whatever stands before the LF, as LogFile::Write does: "x\r\n" becomes
    // "x\r\r\n".
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::wstring Wide(const std::string& text) {
    return win32::Utf8ToWide(text);
}

// Z: is the POSIX root, so a scratch file's Windows path needs no other mapping.
std::wstring WindowsPath(const std::string& posix) {
    // "/tmp/a.log" becomes "Z:\tmp\a.log".
    std::wstring path = L"Z:" + Wide(posix);
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

// Waits (boundedly) until the file holds exactly these bytes.
bool WaitForFile(const std::string& path, const std::string& bytes) {
    // Polling is needed because vReopen only leaves a request for the worker and returns. The last
    // read decides the result, so content that arrives right at the deadline still passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadBytes(path) != bytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ReadBytes(path) == bytes;
}

// The tests read a file without waiting once vDestroyAsyncLogger has returned, because that call
// joins the worker, writes the rest and closes the file. While a logger still lives, its file is
// read through WaitForFile instead.
class ScrivlogTest : public TelvaTest {
protected:
    std::string LogPath(const std::string& name = "test.log") { return ScratchFolder() + "/" + name; }

    // Creates a logger on the file and checks that it got an id.
    int32_t Create(const std::string& path, int32_t maxRecordNum, bool append) {
        int32_t id = vCreateAsyncLogger(WindowsPath(path).c_str(), maxRecordNum, append ? 1 : 0);
        // EXPECT rather than ASSERT, because the fatal macros of GoogleTest only work in functions
        // that return void. After a failure the caller goes on with -1, which the other exports
        // ignore.
        EXPECT_GE(id, 0) << "no logger for " << path;
        return id;
    }

    static void Log(int32_t id, const std::string& text) { vAsyncLog(id, Wide(text).c_str()); }
};

// Ids are counted per process, so the first ones are only seen in a fresh process.
TELVA_CHILD(first_ids) {
    const std::string folder = args.at(0);
    auto create = [](const std::string& posix) {
        return vCreateAsyncLogger(WindowsPath(posix).c_str(), 0, 0);
    };
    int failures = 0;
    // Counts failures instead of stopping at the first, so one run reports every wrong id. The
    // count is returned at the end, and the parent expects 0.
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            fprintf(stderr, "first_ids: %s\n", what);
            ++failures;
        }
    };
    const int32_t first = create(folder + "/first.log");
    check(first == 0, "the first logger of a process must get id 0");
    check(vCreateAsyncLogger(L"", 0, 0) == -1, "an empty path must give -1");
    check(vCreateAsyncLogger(nullptr, 0, 0) == -1, "a null path must give -1");
    const int32_t second = create(folder + "/second.log");
    check(second == 1, "the failed calls must not use up an id: the second logger gets 1");
    const int32_t unmapped = vCreateAsyncLogger(L"Q:\\unmapped\\x.log", 0, 0);
    check(unmapped == 2, "a file that cannot be opened still gets a logger");
    // Without a descriptor LogFile::Write returns at once. This call and the destroy below show
    // that a logger without a file still takes records and stops normally.
    vAsyncLog(unmapped, L"dropped\n");
    vDestroyAsyncLogger(first);
    vDestroyAsyncLogger(second);
    vDestroyAsyncLogger(unmapped);
    return failures;
}

TEST_F(ScrivlogTest, FirstIdsOfAProcessAreZeroAndOneWhateverFailsBetween) {
    auto child = telvatest::StartChild("first_ids", {ScratchFolder()});
    EXPECT_EQ(child.Wait(), 0) << "see the child's messages above";
}

// A worker that cannot start leaves nothing behind: no id, no registered logger, and the
// file untouched. The thread's stack is refused by capping the address space.
TELVA_CHILD(worker_cannot_start) {
    const std::wstring path = WindowsPath(args.at(0));
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    // The first field of statm is the total size of the address space in pages, the same measure
    // that RLIMIT_AS caps.
    statm >> pages;
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit tight = old;
    // Leaves 2 MiB above the present size: enough for small allocations such as the 256 KiB file
    // buffer, too little for a thread stack, commonly 8 MiB. std::thread then throws system_error,
    // which Start() turns into false. Only the soft limit is lowered, so the process may raise it
    // again afterwards.
    tight.rlim_cur = pages * sysconf(_SC_PAGESIZE) + 2 * 1024 * 1024;
    if (setrlimit(RLIMIT_AS, &tight) != 0)
        return 10;
    const int32_t refused = vCreateAsyncLogger(path.c_str(), 0, 0);
    setrlimit(RLIMIT_AS, &old);
    if (refused != -1)
        return 11;
    // No logger exists yet, so this text must vanish. Had the refused create left one registered
    // under id 0, "nobody" would show up in the file the parent reads.
    vAsyncLog(0, L"nobody\n");
    // Appends this time, unlike the refused call. The line the parent wrote beforehand can
    // therefore only be missing if the refused call emptied the file.
    const int32_t id = vCreateAsyncLogger(path.c_str(), 0, 1);
    if (id != 0)
        return 12;
    vAsyncLog(id, L"kept\n");
    vDestroyAsyncLogger(id);
    return 0;
}

TEST_F(ScrivlogTest, LoggerWhoseWorkerCannotStartIsNotRegistered) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space beyond any cap this test could set";
#endif
    const std::string path = LogPath();
    WriteBytes(path, "before\r\n");
    auto child = telvatest::StartChild("worker_cannot_start", {path});
    ASSERT_EQ(child.Wait(), 0) << "10 cap not set, 11 create did not fail, 12 the failed create used an id";
    EXPECT_EQ(ReadBytes(path), Crlf("before\nkept\n" + kBanner))
        << "the failed create must not have truncated the file";
}

TELVA_CHILD(exit_without_destroy) {
    const int32_t id = vCreateAsyncLogger(WindowsPath(args.at(0)).c_str(), 0, 0);
    // No destroy follows. At a normal exit the destructor of g_unloadGuard takes the loggers out
    // of the registry and destroys them, and each one's Stop() writes the queue and the banner.
    vAsyncLog(id, L"still queued at exit\n");
    return id == 0 ? 0 : 1;
}

TEST_F(ScrivlogTest, LoggersLeftAtExitAreWrittenOut) {
    const std::string path = LogPath();
    auto child = telvatest::StartChild("exit_without_destroy", {path});
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadBytes(path), Crlf("still queued at exit\n" + kBanner));
}

TEST_F(ScrivlogTest, DestroyedAndUnknownIdsDoNothing) {
    const std::string path = LogPath("gone.log");
    const int32_t gone = Create(path, 0, false);
    Log(gone, "kept\n");
    vDestroyAsyncLogger(gone);
    const std::string closed = Crlf("kept\n" + kBanner);
    ASSERT_EQ(ReadBytes(path), closed);

    const std::string livePath = LogPath("live.log");
    const int32_t live = Create(livePath, 0, false);
    // One id that was valid once, the callers' "no logger" value and one far beyond those handed
    // out.
    for (int32_t id : {gone, -1, 1000000}) {
        Log(id, "stray\n");
        vUpdateMaxRecordNum(id, 1);
        EXPECT_EQ(vReopen(id), 0) << "id " << id;
        EXPECT_EQ(vClearLogs(id), 0) << "id " << id;
        vDestroyAsyncLogger(id);
    }
    // Two records, so that a stray limit would show: had the limit of 1 reached this logger, "two"
    // would have emptied the file and the banner would have emptied it again, leaving the banner
    // alone.
    Log(live, "one\n");
    Log(live, "two\n");
    vDestroyAsyncLogger(live);
    EXPECT_EQ(ReadBytes(path), closed) << "a destroyed logger's file must not change";
    EXPECT_EQ(ReadBytes(livePath), Crlf("one\ntwo\n" + kBanner))
        << "stray calls must not reach other loggers";
}

// The library's names are plain C symbols, and an id made through one module is good for
// every other module of the process that looks the functions up.
TEST_F(ScrivlogTest, ExportsAreFoundByNameAndShareTheIds) {
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so the lookups
    // below reach the copy this program is linked with. The handle still takes a reference, which
    // dlclose gives back.
    void* library = dlopen("libScrivlog.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"vCreateAsyncLogger", "vAsyncLog", "vReopen", "vClearLogs",
                             "vUpdateMaxRecordNum", "vDestroyAsyncLogger"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    auto log = reinterpret_cast<void (*)(int32_t, const wchar_t*)>(dlsym(library, "vAsyncLog"));
    auto destroy = reinterpret_cast<void (*)(int32_t)>(dlsym(library, "vDestroyAsyncLogger"));
    ASSERT_TRUE(log && destroy);
    const std::string path = LogPath();
    const int32_t id = Create(path, 0, false);
    // The id comes from the linked function and is used through the looked-up pointers, as a
    // second module would do it.
    log(id, L"through the other module\n");
    destroy(id);
    EXPECT_EQ(ReadBytes(path), Crlf("through the other module\n" + kBanner));
    dlclose(library);
}

TEST_F(ScrivlogTest, WindowsPathIsMappedToThePosixFile) {
    const std::string driveC = win32::Places().driveC;
    // Opening the log creates the file but no folders, so the folder behind C: has to exist first.
    ASSERT_TRUE(win32::EnsureFolder(driveC));
    const int32_t id = vCreateAsyncLogger(L"C:\\Mapped.log", 0, 0);
    ASSERT_GE(id, 0);
    Log(id, "on C:\n");
    vDestroyAsyncLogger(id);
    EXPECT_EQ(ReadBytes(driveC + "/Mapped.log"), Crlf("on C:\n" + kBanner));
}

std::string Lines(int first, int count) {
    std::string out;
    for (int i = first; i < first + count; ++i)
        out += "line " + std::to_string(i) + "\n";
    return out;
}

// Separate one-line records, each for a vAsyncLog call of its own: Records("r", 7) runs from r0 to
// r6.
std::vector<std::string> Records(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(prefix + std::to_string(i) + "\n");
    return out;
}

// One run of a logger: the file is prepared from `before` (nullopt leaves it missing), `records`
// are logged, then `newLimit` is set if given, `later` is logged and the logger is destroyed.
struct LimitCase {
    const char* name;
    int32_t limit;
    std::optional<std::string> before; // the file's lines before the logger opens it
    bool append;
    std::vector<std::string> records;
    std::optional<int32_t> newLimit; // set after the records, before the later ones
    std::vector<std::string> later;
    std::string expected; // the records in the file, before the finish banner
};

TEST_F(ScrivlogTest, RecordLimitStartsTheFileOver) {
    // The limit is checked before a record is written, and the banner takes part. Four lines and
    // r0 to r5 make 10, so r6 finds the file full and starts over; with only five records the
    // count is 9 and the banner still fits as the tenth. A, B and C fill a limit of 3, so the
    // banner itself empties the file. Records are counted while the limit is off too: after 100 of
    // them a new limit of 5 is exceeded at once.
    const std::vector<LimitCase> cases = {
        {"limit 3, the fourth record starts over",
         3,
         std::nullopt,
         true,
         {"A\n", "B\n", "C\n", "D\n"},
         {},
         {},
         "D\n"},
        {"a full file: the first new record starts over", 10, Lines(0, 10), true, {"X\n"}, {}, {}, "X\n"},
        {"4 lines and 5 records are appended",
         10,
         Lines(0, 4),
         true,
         Records("r", 5),
         {},
         {},
         Lines(0, 4) + "r0\nr1\nr2\nr3\nr4\n"},
        {"4 lines and 7 records: the seventh starts over",
         10,
         Lines(0, 4),
         true,
         Records("r", 7),
         {},
         {},
         "r6\n"},
        {"unlimited, then 5: the next record starts over",
         -1,
         std::nullopt,
         true,
         Records("r", 100),
         5,
         {"last\n"},
         "last\n"},
        {"limit 0 is unlimited",
         0,
         std::nullopt,
         true,
         Records("r", 100),
         {},
         {},
         [] {
             std::string all;
             for (const auto& r : Records("r", 100))
                 all += r;
             return all;
         }()},
        {"a last line without line end counts", 4, "a\nb\nc", true, {"X\n", "Y\n"}, {}, {}, "Y\n"},
        {"without append the old content is gone", 10, Lines(0, 3), false, {"X\n"}, {}, {}, "X\n"},
        {"the finish banner counts as a record", 3, std::nullopt, true, {"A\n", "B\n", "C\n"}, {}, {}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, so no lines of an earlier case are counted in append mode.
        const std::string path = LogPath("limit" + std::to_string(n++) + ".log");
        if (c.before)
            WriteBytes(path, Crlf(*c.before));
        const int32_t id = Create(path, c.limit, c.append);
        std::string written;
        for (const auto& r : c.records) {
            Log(id, r);
            written += r;
        }
        if (c.newLimit) {
            // The new limit applies to the records written after it, so the earlier ones
            // must be in the file first.
            vReopen(id);
            // vReopen returns before anything is written, hence the wait. A limit that took hold
            // early, say at r51, would start the file over at r51, r56 and so on up to r96; "last"
            // would then be the fifth record, and the banner would empty the file once more.
            ASSERT_TRUE(WaitForFile(path, Crlf(written)));
            vUpdateMaxRecordNum(id, *c.newLimit);
        }
        for (const auto& r : c.later)
            Log(id, r);
        vDestroyAsyncLogger(id);
        EXPECT_EQ(ReadBytes(path), Crlf(c.expected + kBanner));
    }
}

// A record is counted once however many lines it holds, but when the file is opened again
// in append mode its lines are what is counted.
TEST_F(ScrivlogTest, MultiLineRecordCountsOnceButItsLinesCountOnReopen) {
    const std::string path = LogPath();
    int32_t id = Create(path, 3, false);
    // Three lines but one record: with "d" and the banner the count reaches exactly 3. If lines
    // were counted, "d" would already find the limit reached and start the file over.
    Log(id, "a\nb\nc\n");
    Log(id, "d\n");
    vDestroyAsyncLogger(id);
    ASSERT_EQ(ReadBytes(path), Crlf("a\nb\nc\nd\n" + kBanner)) << "two records stay under a limit of 3";

    // Seven lines now (four, and three in the banner): one more fits under 8, the next
    // starts the file over.
    id = Create(path, 8, true);
    Log(id, "x\n");
    Log(id, "y\n");
    vDestroyAsyncLogger(id);
    EXPECT_EQ(ReadBytes(path), Crlf("y\n" + kBanner));
}

TEST_F(ScrivlogTest, ClearEmptiesTheFileForTheRecordsQueuedAfterIt) {
    const std::string path = LogPath();
    const int32_t id = Create(path, 4, false);
    Log(id, "A\n");
    Log(id, "B\n");
    Log(id, "C\n");
    // The worker may have taken none, some or all of the three records by now. The clear's
    // position is the number still queued, from 3 down to 0, so in every case it falls between C
    // and D.
    EXPECT_EQ(vClearLogs(id), 0);
    // Had the count gone on from 3, D would be the fourth record and E would start the file over,
    // losing D.
    Log(id, "D\n");
    Log(id, "E\n");
    Log(id, "F\n");
    vDestroyAsyncLogger(id);
    // The record count restarted too: D, E, F and the banner fit under the limit of 4.
    EXPECT_EQ(ReadBytes(path), Crlf("D\nE\nF\n" + kBanner));
}

TEST_F(ScrivlogTest, ReopenPushesTheWrittenRecordsToTheFileAndKeepsItOpen) {
    const std::string path = LogPath();
    const int32_t id = Create(path, 0, false);
    Log(id, "hello\n");
    EXPECT_EQ(vReopen(id), 0);
    // The expected bytes hold no banner, because that is queued only when the logger stops.
    EXPECT_TRUE(WaitForFile(path, "hello\r\n")) << "the flush must reach the file while the logger lives";
    // Has to land behind "hello": a flush neither reopens nor empties the file.
    Log(id, "more\n");
    vDestroyAsyncLogger(id);
    EXPECT_EQ(ReadBytes(path), Crlf("hello\nmore\n" + kBanner));
}

// A file that cannot be opened is not an error: its records are dropped until a clear (or
// a start-over) manages to open it.
TEST_F(ScrivlogTest, FileThatCannotBeOpenedIsTriedAgainOnClear) {
    const std::string folder = ScratchFolder() + "/later";
    const std::string path = folder + "/test.log";
    // The folder does not exist yet, so the open inside this call fails, and the logger is
    // registered all the same.
    const int32_t id = Create(path, 0, false);
    Log(id, "lost\n");
    // Making the folder does not bring "lost" back, however late the worker gets to it: nothing
    // opens the file before the clear, and a record written without a descriptor is dropped.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    vClearLogs(id);
    Log(id, "kept\n");
    vDestroyAsyncLogger(id);
    EXPECT_EQ(ReadBytes(path), Crlf("kept\n" + kBanner));
}

TEST_F(ScrivlogTest, ALiveLogCannotBeDeletedAndIsFreeOnceItsLoggerIsGone) {
    const std::string path = LogPath();
    const int32_t id = Create(path, 0, false);
    Log(id, "kept\n");
    // LogFile::Open registers the file as shared for reading and writing but not for deleting, and
    // this delete runs into that.
    EXPECT_FALSE(DeleteFileW(WindowsPath(path).c_str()))
        << "a live log should fail with ERROR_SHARING_VIOLATION";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The reader has to share writing because the logger holds the file open for writing.
    HANDLE reader = CreateFileW(WindowsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a reader that shares writing opens it";
    // This handle does not share deleting either, so left open it would make the final DeleteFileW
    // fail.
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    // Closing the file also releases its lease, which is what allows the delete below.
    vDestroyAsyncLogger(id);
    EXPECT_EQ(ReadBytes(path), Crlf("kept\n" + kBanner));
    EXPECT_TRUE(DeleteFileW(WindowsPath(path).c_str())) << "closed, it is an ordinary file";
}

TEST_F(ScrivlogTest, BytesOnDiskAreUtf8WithCrLf) {
    const std::string path = LogPath();
    const int32_t id = Create(path, 0, false);
    // wchar_t has 32 bits on Linux, so U+1F600 is a single character here and not a surrogate
    // pair.
    vAsyncLog(id, L"a\u00e9\u20ac\U0001F600\n");
    vAsyncLog(id, L"two\nlines\n");
    // The space ends the hex escape and leaves the high surrogate without its partner.
    vAsyncLog(id, L"lone \xD800 surrogate\n");
    // The CR in the text is kept and the LF gets one of its own, hence two CRs on disk.
    vAsyncLog(id, L"cr lf\r\n");
    // Nothing is added to end this line; the line feed that opens the banner does it.
    vAsyncLog(id, L"no line end");
    vDestroyAsyncLogger(id);
    EXPECT_EQ(ReadBytes(path), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"
                               "two\r\nlines\r\n"
                               "lone \xEF\xBF\xBD surrogate\r\n"
                               "cr lf\r\r\n"
                               "no line end"
                               "\r\n===============Finish Loging================\r\n\r\n")
        << "no byte-order mark, U+1F600 as four bytes, an unpaired surrogate as U+FFFD, every LF as CR LF";
}

// Queued records are kept back to back in blocks of memory: many short ones span several
// blocks, and one longer than a block gets a block of its own, all in queue order.
TEST_F(ScrivlogTest, RecordsOfEverySizeComeOutWholeAndInOrder) {
    const std::string path = LogPath();
    const int32_t id = Create(path, 0, false);
    std::string expected;
    auto log = [&](const std::string& text) {
        Log(id, text);
        expected += text;
    };
    // Each record takes 88 to 91 bytes plus its length, about 290 KB in all, so the records fill
    // more than four 64 KiB blocks if the worker takes them in one batch.
    for (int i = 0; i < 3000; ++i)
        log("short " + std::to_string(i) + std::string(80, 's') + "\n");
    // Too long for a usual block, so it gets a mapping rounded up to whole pages. The short record
    // after it may share the rest of the last page.
    log(std::string(200000, 'L') + "\n");
    log("after the long one\n");
    // With 8-byte sizes the text has 65521 bytes, 65529 with its length. That is below 65536 but
    // above the 65512 that a usual block holds after its 24-byte header, so this record needs its
    // own block as well.
    log(std::string(65536 - 2 * sizeof(size_t), 'e') + "\n");
    for (int i = 0; i < 10; ++i)
        log("tail " + std::to_string(i) + "\n");
    vDestroyAsyncLogger(id);
    const auto bytes = ReadBytes(path);
    ASSERT_TRUE(bytes);
    // Compared inside EXPECT_TRUE, so a mismatch prints the two sizes instead of over half a
    // megabyte of text.
    EXPECT_TRUE(*bytes == Crlf(expected + kBanner))
        << "sizes " << bytes->size() << " and " << Crlf(expected + kBanner).size();
}

TEST_F(ScrivlogTest, FinishBannerOnlyWhenSomethingWasLogged) {
    // A call with a null text needs its own flag, because an absent `text` already means that no
    // call is made.
    struct Case {
        const char* name;
        std::optional<std::wstring> text; // logged once; nullopt: nothing logged
        bool nullText;
        std::string expected;
    } cases[] = {
        {"nothing logged", std::nullopt, false, ""},
        {"an empty text", L"", false, Crlf(kBanner)},
        {"a null text", std::nullopt, true, Crlf(kBanner)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = LogPath("banner" + std::to_string(n++) + ".log");
        const int32_t id = Create(path, 0, false);
        if (c.text)
            vAsyncLog(id, c.text->c_str());
        if (c.nullText)
            vAsyncLog(id, nullptr);
        vDestroyAsyncLogger(id);
        // For "nothing logged" the file must exist and be empty: creating the logger creates the
        // file, and ReadBytes would give nullopt for a missing one.
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

// Four threads log while a fifth destroys the logger: every call that returned before the
// removal began is in the file, in its thread's order, and no call that began after the
// removal returned is.
TEST_F(ScrivlogTest, DestroyWhileOtherThreadsLog) {
    constexpr int kThreads = 4;
    constexpr int kRecords = 10000;
    const std::string path = LogPath();
    const int32_t id = Create(path, 0, false);
    // For each thread `started` is raised just before a call and `done` just after it, so the
    // number of records accepted always lies between the two.
    std::atomic<int> started[kThreads] = {};
    std::atomic<int> done[kThreads] = {};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                const std::wstring text = L"t" + std::to_wstring(t) + L" " + std::to_wstring(i) + L"\n";
                started[t].store(i + 1);
                vAsyncLog(id, text.c_str());
                done[t].store(i + 1);
            }
        });
    auto total = [&] {
        int sum = 0;
        for (auto& d : done)
            sum += d.load();
        return sum;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for a quarter of the 40000 calls, so that the destroy falls amid the logging. The
    // deadline keeps a stalled logger from hanging the test.
    while (total() < kThreads * kRecords / 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Read before the destroy begins: these calls have returned, so their records were queued
    // ahead of the banner.
    int before[kThreads], after[kThreads];
    for (int t = 0; t < kThreads; ++t)
        before[t] = done[t].load();
    vDestroyAsyncLogger(id);
    // Read after the destroy has returned: a call not yet counted here can no longer find the id,
    // so its record must not be in the file.
    for (int t = 0; t < kThreads; ++t)
        after[t] = started[t].load();
    // Joined before the first ASSERT, which may leave the function: destroying a joinable
    // std::thread ends the process, and the threads use the counters by reference.
    for (auto& p : producers)
        p.join();

    const auto bytes = ReadBytes(path);
    ASSERT_TRUE(bytes);
    const std::string banner = Crlf(kBanner);
    ASSERT_GE(bytes->size(), banner.size());
    EXPECT_EQ(bytes->substr(bytes->size() - banner.size()), banner) << "the banner must be the last record";
    std::istringstream in(bytes->substr(0, bytes->size() - banner.size()));
    int next[kThreads] = {};
    std::string line;
    int bad = 0;
    // A failed line does not advance next[t], so after one lost record every later line of that
    // thread fails too; the cap keeps the report short.
    while (std::getline(in, line) && bad < 10) {
        int t = -1, i = -1;
        char cr = 0;
        // getline removes the LF but leaves the CR, which %c picks up. Comparing with next[t]
        // demands 0, 1, 2 and so on for each thread, so a gap, a repeat or a swap fails.
        if (sscanf(line.c_str(), "t%d %d%c", &t, &i, &cr) != 3 || cr != '\r' || t < 0 || t >= kThreads ||
            i != next[t]) {
            ADD_FAILURE() << "unexpected line: " << line;
            ++bad;
            continue;
        }
        ++next[t];
    }
    // With before at 2500 and after at 2600, any count from 2500 to 2600 is right: calls that
    // overlap the removal may go either way.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_GE(next[t], before[t]) << "thread " << t << ": a record queued before the removal is missing";
        EXPECT_LE(next[t], after[t]) << "thread " << t << ": a call made after the removal was written";
    }
}

} // namespace
