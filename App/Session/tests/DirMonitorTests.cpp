// The change monitor, with recording callbacks in the session's place that append what
// they are given to a queue as a session's upload queue does: the actions notification
// records become (recorded Windows buffers and real file operations), the flush calls and
// batches, the memory-check post, overflows, pausing, and starting and stopping.
#include "DirMonitor.h"

#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"
#include "TestHooks.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using telvatest::FakeMainWindow;
using telvatest::FakeSession;
using telvatest::TelvaTest;

constexpr DWORD A = FILE_ACTION_ADDED, R = FILE_ACTION_REMOVED, M = FILE_ACTION_MODIFIED,
                O = FILE_ACTION_RENAMED_OLD_NAME, N = FILE_ACTION_RENAMED_NEW_NAME,
                P15 = FILE_ACTION_PLACEHOLDER;

struct Rec {
    DWORD action;
    std::wstring name; // relative to the local root; empty for a placeholder
    bool operator==(const Rec& o) const { return action == o.action && name == o.name; }
};

std::string Show(const std::vector<Rec>& recs) {
    std::string out;
    for (const Rec& r : recs)
        out += std::to_string(r.action) + " " + win32::WideToUtf8(r.name) + "; ";
    return out;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One start call as the session saw it.
struct StartCall {
    bool flush;
    std::vector<Rec> batch;
};

// Plays the session's two callbacks; the accepted records end in `upload`.
class Recorder {
public:
    explicit Recorder(std::wstring root) : m_root(std::move(root)) {}

    std::function<BOOL(CFileAction*)> resolve; // TRUE unless set

    Rec Relative(const CFileAction& a) const {
        std::wstring name = a.FileName.GetString();
        if (name.compare(0, m_root.size(), m_root) == 0)
            name = name.substr(m_root.size());
        return {a.Action, name};
    }
    void Started(std::vector<CFileAction*>& batch, BOOL flush) {
        std::lock_guard guard(m_lock);
        StartCall call{flush != FALSE, {}};
        for (CFileAction* a : batch) {
            call.batch.push_back(Relative(*a));
            upload.InsertAtTail(a);
        }
        m_calls.push_back(std::move(call));
        m_lastCallMs = NowMs();
        m_changed.notify_all();
    }
    std::vector<StartCall> Calls() {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    // The records of every batch, in order.
    std::vector<Rec> Actions() {
        std::vector<Rec> out;
        for (const StartCall& call : Calls())
            out.insert(out.end(), call.batch.begin(), call.batch.end());
        return out;
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_calls.clear();
        upload.RemoveAll();
    }
    size_t CallCount() {
        std::lock_guard guard(m_lock);
        return m_calls.size();
    }
    // Waits (bounded) until at least `count` records came, a flush came after the first
    // `since` calls (the parser went quiet), and no call came for quietMs.
    bool WaitQuiet(size_t count = 0, int quietMs = 200, int totalMs = 20000, size_t since = SIZE_MAX) {
        const int64_t end = NowMs() + totalMs;
        while (NowMs() < end) {
            {
                std::lock_guard guard(m_lock);
                size_t n = 0;
                bool flushed = since == SIZE_MAX;
                for (size_t i = 0; i < m_calls.size(); ++i) {
                    n += m_calls[i].batch.size();
                    flushed = flushed || (i >= since && m_calls[i].flush);
                }
                if (n >= count && flushed && NowMs() - m_lastCallMs >= quietMs)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    CFileActionQueue upload;

private:
    std::wstring m_root;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<StartCall> m_calls;
    int64_t m_lastCallMs = 0;
};

Recorder* g_recorder = nullptr;

BOOL RecordResolve(ISessionService*, CFileAction* action) {
    return g_recorder->resolve ? g_recorder->resolve(action) : TRUE;
}
void RecordStart(ISessionService*, std::vector<CFileAction*>& batch, BOOL flush) {
    g_recorder->Started(batch, flush);
}

// A notification buffer as Windows fills it.
std::vector<BYTE> Buffer(const std::vector<Rec>& recs) {
    std::vector<BYTE> out(DIR_MONITOR_BUFFER_SIZE, 0);
    size_t at = 0;
    FILE_NOTIFY_INFORMATION* previous = nullptr;
    for (const Rec& r : recs) {
        const std::u16string name = win32::WideToUtf16(r.name);
        auto* record = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(out.data() + at);
        record->Action = r.action;
        record->FileNameLength = static_cast<DWORD>(name.size() * 2);
        std::memcpy(record->FileName, name.data(), name.size() * 2);
        if (previous)
            previous->NextEntryOffset =
                static_cast<DWORD>(reinterpret_cast<BYTE*>(record) - reinterpret_cast<BYTE*>(previous));
        previous = record;
        at += (12 + name.size() * 2 + 3) & ~size_t(3);
    }
    return out;
}

class DirMonitorTest : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_posix = ScratchFolder("pair");
        ::mkdir((m_posix + "/.telvaclient").c_str(), 0755);
        m_folder = win32::PosixToWindowsPath(m_posix);
        m_root = m_folder + L"\\";
        session.SetPair(m_folder, L"/Public/Sync");
        session.m_strLocalSyncPath = m_root.c_str();
        m_handles = win32::OpenHandleCount();
        recorder = std::make_unique<Recorder>(m_root);
        g_recorder = recorder.get();
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        // The records of one operation come in one buffer, as a quick enough reader gets them.
        win32test::SetDirectoryChangeQuietTime(30);
    }
    void TearDown() override {
        if (m_hold.owns_lock())
            m_hold.unlock();
        monitor.reset();
        recorder.reset();
        g_recorder = nullptr;
        EXPECT_EQ(win32::OpenHandleCount(), m_handles) << "the monitor closes what it opened";
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    // A monitor of the pair's folder, started and, unless asked, resumed.
    void Start(bool resume = true) {
        monitor = std::make_unique<CDirMonitor>();
        monitor->m_strMonitorPath = m_folder.c_str();
        monitor->m_pSession = &session;
        ASSERT_EQ(monitor->StartMonitor(RecordResolve, RecordStart, nullptr, &session), 0);
        monitor->m_bPaused = TRUE;
        monitor->SetSubFolderPath((m_root + L".telvaclient").c_str());
        if (resume) {
            ASSERT_EQ(monitor->ResumeChangeThread(), 0);
        }
    }
    void Inject(const std::vector<Rec>& recs) {
        const std::vector<BYTE> buffer = Buffer(recs);
        monitor->QueueChangeBuffer(buffer.data(), m_folder.c_str());
    }
    // A monitor not resumed whose parser is held in the session's resolve callback of
    // a\\first until m_hold is unlocked (at most 5 s are waited for it to get there), with
    // `buffers` more buffers waiting.
    void StartWithParserHeld(int buffers) {
        Start(false);
        m_hold.lock();
        recorder->resolve = [this](CFileAction*) {
            if (!m_blocked.exchange(true)) {
                std::lock_guard wait(m_gate);
            }
            return TRUE;
        };
        Inject({{A, L"a\\first"}});
        for (int i = 0; i < 500 && !m_blocked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < buffers; ++i)
            Inject({{A, L"a\\b" + std::to_wstring(i)}});
    }
    std::string Posix(const std::string& rel) const { return m_posix + "/" + rel; }
    std::wstring Win(const std::wstring& rel) const { return m_root + rel; }
    static void Touch(const std::string& posix) { ::close(::open(posix.c_str(), O_WRONLY | O_CREAT, 0644)); }
    static bool Logged(const std::wstring& text) {
        for (const std::wstring& line : win32test::DebugOutput())
            if (line.find(text) != std::wstring::npos)
                return true;
        return false;
    }
    static size_t LineIndex(const std::wstring& text) {
        const auto lines = win32test::DebugOutput();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::wstring::npos)
                return i;
        return SIZE_MAX;
    }

    fakenorb::Script script;
    FakeMainWindow window;
    FakeSession session;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<CDirMonitor> monitor;
    std::string m_posix;
    std::wstring m_folder, m_root;
    size_t m_handles = 0;
    std::mutex m_gate;
    std::unique_lock<std::mutex> m_hold{m_gate, std::defer_lock};
    std::atomic<bool> m_blocked{false};
};

// Recorded Windows buffers, as the parser gets them, and what reaches the session.
TEST_F(DirMonitorTest, NotificationRecordsBecomeTheseActions) {
    struct Case {
        const char* what;
        std::vector<Rec> records;
        std::vector<Rec> actions;
        std::vector<std::wstring> ownMoves; // the moves out of the marker folder met, for the jobs
    };
    const Case cases[] = {
        {"a top-level file created and written: its writes are echoes",
         {{A, L"f"}, {M, L"f"}, {M, L"f"}},
         {{A, L"f"}, {P15, L""}}},
        {"the same in a top-level folder: the folder's change is itself a top-level change",
         {{A, L"d\\f"}, {M, L"d\\f"}, {M, L"d"}},
         {{A, L"d\\f"}, {M, L"d"}, {P15, L""}}},
        {"the same one level deeper: no placeholder",
         {{A, L"a\\d\\f"}, {M, L"a\\d\\f"}, {M, L"a\\d"}},
         {{A, L"a\\d\\f"}, {M, L"a\\d"}}},
        {"another record between ends the echo",
         {{A, L"a\\f"}, {A, L"a\\g"}, {M, L"a\\f"}},
         {{A, L"a\\f"}, {A, L"a\\g"}, {M, L"a\\f"}}},
        {"a top-level delete", {{R, L"f"}}, {{R, L"f"}, {P15, L""}}},
        {"a top-level file moved into a folder", {{R, L"f"}, {A, L"d\\f"}}, {{R, L"f"}, {A, L"d\\f"}}},
        {"a top-level rename", {{O, L"f"}, {N, L"g"}}, {{O, L"f"}, {P15, L""}, {N, L"g"}, {P15, L""}}},
        {"anything in the marker folder",
         {{A, L".telvaclient\\x"}, {M, L".telvaclient\\x"}, {M, L".TELVACLIENT"}, {R, L".telvaclient\\a\\b"}},
         {}},
        {"the program's move out of the marker folder to the path its job marked",
         {{R, L".telvaclient\\x"}, {A, L"a\\d\\x"}, {M, L"a\\d"}},
         {},
         {L"a\\d\\x"}},
        {"... whose addition ends the buffer", {{R, L".telvaclient\\x"}, {A, L"a\\d\\x"}}, {}, {L"a\\d\\x"}},
        {"... with another change between the addition and its folder's",
         {{R, L".telvaclient\\x"}, {A, L"a\\d\\x"}, {A, L"a\\d\\user"}, {M, L"a\\d"}},
         {{A, L"a\\d\\user"}, {M, L"a\\d"}},
         {L"a\\d\\x"}},
        {"a move out of the marker folder to a path no job marked is reported",
         {{R, L".telvaclient\\x"}, {A, L"a\\d\\user"}, {M, L"a\\d"}},
         {{A, L"a\\d\\user"}, {M, L"a\\d"}}},
        {"... also when its addition ends the buffer",
         {{R, L".telvaclient\\x"}, {A, L"a\\user"}},
         {{A, L"a\\user"}}},
        {"an addition after a marker removal without its folder's change is no move of the program's",
         {{R, L".telvaclient\\x"}, {A, L"a\\x"}, {A, L"a\\y"}},
         {{A, L"a\\x"}, {A, L"a\\y"}}},
        {"a name like the marker folder's is no marker",
         {{A, L".telvaclientx"}},
         {{A, L".telvaclientx"}, {P15, L""}}},
        {"a refused action becomes a placeholder",
         {{A, L"a\\refused"}, {A, L"a\\kept"}},
         {{P15, L""}, {A, L"a\\kept"}}},
        {"names no Windows folder gives are passed over",
         {{A, std::wstring(L"a\\x\0y", 5)},
          {A, L"a\\..\\..\\up"},
          {A, L"a\\\\b"},
          {A, L"a\\."},
          {A, L"a\\ok"}},
         {{A, L"a\\ok"}}},
        {"codes Windows never gives are passed over",
         {{P15, L"a\\x"}, {0, L"a\\y"}, {A, L"a\\ok"}},
         {{A, L"a\\ok"}}},
        {"a name too long for a path is passed over",
         {{A, std::wstring(8180, L'n')}, {A, L"a\\after"}},
         {{A, L"a\\after"}}},
    };
    Start(false); // real notifications are dropped; the buffers are injected
    recorder->resolve = [](CFileAction* a) { return a->FileName.Find(L"refused") < 0 ? TRUE : FALSE; };
    session.MarkOwnMoveTarget(Win(L"a\\d\\x").c_str()); // a job's download goes there
    for (const Case& c : cases) {
        const size_t since = recorder->CallCount();
        const size_t movesBefore = session.OwnMovesSeen().size();
        Inject(c.records);
        EXPECT_TRUE(recorder->WaitQuiet(c.actions.size(), 100, 5000, since)) << c.what;
        EXPECT_EQ(recorder->Actions(), c.actions) << c.what << ": " << Show(recorder->Actions());
        std::vector<std::wstring> moves;
        const std::vector<CString> seen = session.OwnMovesSeen();
        for (size_t i = movesBefore; i < seen.size(); ++i)
            moves.push_back(std::wstring(seen[i].GetString()).substr(m_root.size()));
        EXPECT_EQ(moves, c.ownMoves) << c.what;
        recorder->Clear();
    }
}

// A job waits for the parser to meet its own move, so a buffer is parsed when it comes, also
// between the parser's looks at an empty list; one that comes after the parser went quiet
// still wakes it. Each move is met once, in order, and none reaches the session as a change.
TEST_F(DirMonitorTest, BuffersComingBetweenTheParsersLooksOrAfterItsQuietAreAllParsed) {
    Start(false);
    std::vector<std::wstring> expected;
    const auto metSoFar = [&] {
        std::vector<std::wstring> moves;
        for (const CString& path : session.OwnMovesSeen())
            moves.push_back(std::wstring(path.GetString()).substr(m_root.size()));
        return moves;
    };
    const auto waitMet = [&](size_t count) {
        for (const int64_t end = NowMs() + 5000; metSoFar().size() < count && NowMs() < end;)
            std::this_thread::yield();
        return metSoFar().size() >= count;
    };
    const auto move = [&](const std::wstring& name) {
        session.MarkOwnMoveTarget(Win(L"a\\d\\" + name).c_str());
        Inject({{R, L".telvaclient\\" + name}, {A, L"a\\d\\" + name}, {M, L"a\\d"}});
        expected.push_back(L"a\\d\\" + name);
    };
    // Each move as soon as the one before was met: the parser is between its looks then.
    for (int i = 0; i < 20; ++i) {
        move(L"x" + std::to_wstring(i));
        ASSERT_TRUE(waitMet(expected.size())) << i;
    }
    ASSERT_TRUE(recorder->WaitQuiet(0, 100, 5000));
    const size_t since = recorder->CallCount();
    move(L"after");
    Inject({{A, L"a\\user"}});
    ASSERT_TRUE(waitMet(expected.size()));
    ASSERT_TRUE(recorder->WaitQuiet(1, 100, 5000, since));
    EXPECT_EQ(metSoFar(), expected);
    EXPECT_EQ(recorder->Actions(), (std::vector<Rec>{{A, L"a\\user"}})) << Show(recorder->Actions());
}

// A buffer whose links lead outside it, or outside the part the system filled, ends where it
// stops being trustworthy.
TEST_F(DirMonitorTest, ALinkOutOfTheBufferEndsIt) {
    Start(false);
    std::vector<BYTE> buffer = Buffer({{A, L"a\\first"}, {A, L"a\\second"}});
    reinterpret_cast<FILE_NOTIFY_INFORMATION*>(buffer.data())->NextEntryOffset = DIR_MONITOR_BUFFER_SIZE - 8;
    monitor->QueueChangeBuffer(buffer.data(), m_folder.c_str());
    std::vector<BYTE> odd = Buffer({{A, L"a\\third"}});
    reinterpret_cast<FILE_NOTIFY_INFORMATION*>(odd.data())->FileNameLength = 0xFFFFFFF0u;
    monitor->QueueChangeBuffer(odd.data(), m_folder.c_str());
    Inject({{A, L"a\\fourth"}});
    // Only the part of a buffer the system filled is read: what lies after it is stale.
    const std::vector<BYTE> stale = Buffer({{A, L"a\\fifth"}, {A, L"a\\stale"}});
    const DWORD filled = (12 + 7 * 2 + 3) & ~3u;
    monitor->QueueChangeBuffer(stale.data(), m_folder.c_str(), filled);
    ASSERT_TRUE(recorder->WaitQuiet(3));
    EXPECT_EQ(recorder->Actions(), (std::vector<Rec>{{A, L"a\\first"}, {A, L"a\\fourth"}, {A, L"a\\fifth"}}))
        << Show(recorder->Actions());
}

// The removal half of a move that ends one buffer, with the addition first in the next.
TEST_F(DirMonitorTest, AMoveIntoAFolderAcrossTwoBuffersGetsNoPlaceholder) {
    Start(false);
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<bool> blocked{false};
    recorder->resolve = [&](CFileAction* a) {
        if (a->FileName.Find(L"warm-up") >= 0) {
            blocked = true;
            std::lock_guard wait(gate); // the parser waits here while the test queues the rest
        }
        return TRUE;
    };
    Inject({{A, L"a\\warm-up"}});
    for (int i = 0; i < 500 && !blocked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(blocked.load());
    Inject({{R, L"f"}});
    Inject({{A, L"d\\f"}, {M, L"d"}});
    Inject({{R, L"g"}});
    Inject({{A, L"g2"}});
    hold.unlock();
    ASSERT_TRUE(recorder->WaitQuiet(8));
    EXPECT_EQ(recorder->Actions(), (std::vector<Rec>{{A, L"a\\warm-up"},
                                                     {R, L"f"},
                                                     {A, L"d\\f"},
                                                     {M, L"d"},
                                                     {P15, L""},
                                                     {R, L"g"},
                                                     {P15, L""},
                                                     {A, L"g2"},
                                                     {P15, L""}}))
        << "g2 is not a subfolder's item: " << Show(recorder->Actions());
}

// Real file operations through the platform's notifications.
TEST_F(DirMonitorTest, RealChangesOfTheFolderReachTheSession) {
    ::mkdir(Posix("a").c_str(), 0755);
    ::mkdir(Posix("a/d").c_str(), 0755);
    Touch(Posix(".telvaclient/x"));
    Start();
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<Rec> actions;
    };
    const Case cases[] = {
        {"a top-level file created and written",
         [&] {
             HANDLE h = CreateFileW(Win(L"f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             DWORD done = 0;
             WriteFile(h, "data", 4, &done, nullptr);
             WriteFile(h, "more", 4, &done, nullptr);
             CloseHandle(h);
         },
         {{A, L"f"}, {P15, L""}}},
        {"a file made and written in the marker folder",
         [&] {
             HANDLE h = CreateFileW(Win(L".telvaclient\\tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    0, nullptr);
             DWORD done = 0;
             WriteFile(h, "data", 4, &done, nullptr);
             CloseHandle(h);
         },
         {}},
        {"the program's move out of the marker folder",
         [&] {
             session.MarkOwnMoveTarget(Win(L"a\\d\\x").c_str());
             ASSERT_TRUE(MoveFileExW(Win(L".telvaclient\\x").c_str(), Win(L"a\\d\\x").c_str(), 0));
         },
         {}},
        {"a rename in a folder",
         [&] { ASSERT_TRUE(MoveFileExW(Win(L"a\\d\\x").c_str(), Win(L"a\\d\\y").c_str(), 0)); },
         {{O, L"a\\d\\x"}, {N, L"a\\d\\y"}, {M, L"a\\d"}}},
    };
    for (const Case& c : cases) {
        c.act();
        ASSERT_TRUE(recorder->WaitQuiet(c.actions.size(), 300)) << c.what;
        EXPECT_EQ(recorder->Actions(), c.actions) << c.what << ": " << Show(recorder->Actions());
        recorder->Clear();
    }
}

TEST_F(DirMonitorTest, BurstsComeInBatchesEachAdditionOnceInOrderAfterAFlush) {
    constexpr int kFolders = 20, kFiles = 10000;
    for (int f = 0; f < kFolders; ++f)
        ::mkdir(Posix("d" + std::to_string(f)).c_str(), 0755);
    win32test::SetDirectoryChangeQuietTime(2);
    Start();
    for (int i = 0; i < kFiles; ++i)
        Touch(Posix("d" + std::to_string(i % kFolders) + "/f" + std::to_string(i)));
    auto additions = [&] {
        size_t n = 0;
        for (const Rec& r : recorder->Actions())
            n += r.action == A ? 1 : 0;
        return n;
    };
    const int64_t end = NowMs() + 60000;
    while (additions() < kFiles && NowMs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(recorder->WaitQuiet(0, 300));

    std::vector<int> order;
    std::map<int, int> seen;
    for (const Rec& r : recorder->Actions())
        if (r.action == A) {
            const size_t at = r.name.find(L"\\f");
            ASSERT_NE(at, std::wstring::npos) << win32::WideToUtf8(r.name);
            const int index = std::stoi(r.name.substr(at + 2));
            ++seen[index];
            order.push_back(index);
        }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kFiles));
    for (const auto& [index, count] : seen)
        ASSERT_EQ(count, 1) << "file " << index << " once";
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "in the order they were made";

    // The parser flushes once the burst has been quiet for its own quiet time, which on a
    // loaded machine can end after the recorder's quiet period.
    for (const int64_t flushEnd = NowMs() + 20000; NowMs() < flushEnd;) {
        const auto sofar = recorder->Calls();
        if (!sofar.empty() && sofar.back().flush)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto calls = recorder->Calls();
    size_t batches = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].flush) {
            EXPECT_TRUE(calls[i].batch.empty()) << "a flush call has an empty batch";
        } else {
            ++batches;
        }
    }
    EXPECT_LT(batches, static_cast<size_t>(kFiles / 20)) << "the actions come in batches, not one by one";
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().flush) << "the parser's quiet period after the burst ends with a flush";
}

TEST_F(DirMonitorTest, EveryThousandthWaitingBufferAsksForAMemoryCheckOnce) {
    StartWithParserHeld(2100);
    ASSERT_TRUE(m_blocked.load());
    EXPECT_EQ(monitor->GetBufferCount(), 2100u);
    auto posts = window.Posted();
    ASSERT_EQ(posts.size(), 2u) << "at 1000 and 2000 waiting buffers";
    for (const auto& post : posts) {
        EXPECT_EQ(post.message, static_cast<UINT>(WM_USER + 2150));
        EXPECT_EQ(post.wParam, 0u);
        EXPECT_EQ(post.lParam, 0);
    }
    m_hold.unlock();
    ASSERT_TRUE(recorder->WaitQuiet(2101, 300, 60000));
    EXPECT_EQ(window.Posted().size(), 2u);

    // During a silent relaunch buffers are dropped.
    recorder->Clear();
    window.m_bSlientRelaunch = true;
    Inject({{A, L"a\\dropped"}});
    EXPECT_EQ(monitor->GetBufferCount(), 0u);
    window.m_bSlientRelaunch = false;
}

// The session hears of the loss in the order of the reports: after the buffer the parser is in,
// before the buffers that came after the loss; the scan is asked then.
TEST_F(DirMonitorTest, BeyondTheWaitingCapTheBuffersGoAndOneFullScanIsAsked) {
    StartWithParserHeld(4096);
    ASSERT_TRUE(m_blocked.load());
    EXPECT_EQ(monitor->GetBufferCount(), 4096u) << "up to the cap every buffer waits";
    EXPECT_EQ(session.m_nFullLocalScans.load(), 0);
    std::atomic<int> waitingAtTheLoss{-1};
    session.m_onLocalChangesLost = [&] {
        waitingAtTheLoss = static_cast<int>(monitor->GetBufferCount());
        EXPECT_EQ(session.m_nFullLocalScans.load(), 0) << "the session hears of the loss before the scan";
    };

    Inject({{A, L"a\\over"}});
    EXPECT_EQ(monitor->GetBufferCount(), 1u) << "beyond the cap the waiting buffers are freed; the loss waits";
    for (int i = 0; i < 3; ++i)
        Inject({{A, L"a\\later" + std::to_wstring(i)}});
    EXPECT_EQ(monitor->GetBufferCount(), 4u) << "later buffers wait again";
    EXPECT_EQ(session.m_nFullLocalScans.load(), 0) << "asked once the parser comes to the loss";

    m_hold.unlock();
    ASSERT_TRUE(recorder->WaitQuiet(4, 300, 60000));
    EXPECT_EQ(session.m_nLocalChangesLost.load(), 1);
    EXPECT_EQ(waitingAtTheLoss.load(), 3) << "told after the buffer before it, before those after it";
    EXPECT_EQ(session.m_nFullLocalScans.load(), 1) << "one scan for the dropped buffers";
    std::vector<std::wstring> names;
    for (const Rec& r : recorder->Actions())
        if (r.action == A)
            names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a\\first", L"a\\later0", L"a\\later1", L"a\\later2"}))
        << Show(recorder->Actions());
}

TEST_F(DirMonitorTest, AnOverflowDropsTheBufferAndAsksForOneFullScan) {
    ::mkdir(Posix("a").c_str(), 0755);
    Start();
    Touch(Posix("a/before"));
    ASSERT_TRUE(recorder->WaitQuiet(1));
    EXPECT_EQ(recorder->Actions(), (std::vector<Rec>{{A, L"a\\before"}, {M, L"a"}, {P15, L""}}));
    recorder->Clear();

    win32test::ForceDirectoryChangeOverflow();
    const int64_t end = NowMs() + 10000;
    while (session.m_nFullLocalScans.load() == 0 && NowMs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(session.m_nFullLocalScans.load(), 1);
    EXPECT_EQ(session.m_nLocalChangesLost.load(), 1);
    ASSERT_TRUE(recorder->WaitQuiet(0, 300));
    EXPECT_TRUE(recorder->Actions().empty())
        << "the stale buffer is not replayed: " << Show(recorder->Actions());

    Touch(Posix("a/after"));
    ASSERT_TRUE(recorder->WaitQuiet(1));
    EXPECT_EQ(recorder->Actions(), (std::vector<Rec>{{A, L"a\\after"}, {M, L"a"}, {P15, L""}}))
        << "the watch goes on";
    EXPECT_EQ(session.m_nFullLocalScans.load(), 1);
}

// While paused, buffers are read and dropped; the resume after a pause that dropped some
// asks for one full scan, since those changes are lost. The first resume after the start
// (the pair's first full scan follows it), a pause that dropped none, and the stop ask for
// none.
TEST_F(DirMonitorTest, WhilePausedBuffersAreDroppedAndTheResumeAsksForAScan) {
    ::mkdir(Posix("a").c_str(), 0755);
    Start(false);
    const auto waitDropped = [&] {
        for (const int64_t end = NowMs() + 10000; !monitor->m_bChangesDropped && NowMs() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return monitor->m_bChangesDropped.load();
    };
    Touch(Posix("a/before-the-first-resume"));
    ASSERT_TRUE(waitDropped());
    ASSERT_EQ(monitor->ResumeChangeThread(), 0);
    EXPECT_EQ(session.m_nFullLocalScans.load(), 0) << "the first resume after the start";
    EXPECT_EQ(monitor->PauseChangeThread(), 0);
    ASSERT_EQ(monitor->ResumeChangeThread(), 0);
    EXPECT_EQ(session.m_nFullLocalScans.load(), 0) << "nothing was dropped";

    EXPECT_EQ(monitor->PauseChangeThread(), 0);
    Touch(Posix("a/unseen"));
    ASSERT_TRUE(waitDropped());
    EXPECT_EQ(monitor->GetBufferCount(), 0u);
    EXPECT_EQ(session.m_nFullLocalScans.load(), 0);
    ASSERT_EQ(monitor->ResumeChangeThread(), 0);
    EXPECT_EQ(session.m_nFullLocalScans.load(), 1) << "the resume asks for the scan";
    EXPECT_TRUE(Logged(L"changes dropped while paused"));
    Touch(Posix("a/seen"));
    ASSERT_TRUE(recorder->WaitQuiet(1));
    EXPECT_EQ(recorder->Actions(), (std::vector<Rec>{{A, L"a\\seen"}, {M, L"a"}, {P15, L""}}));
    EXPECT_EQ(monitor->Stop(), 0);
    EXPECT_EQ(session.m_nFullLocalScans.load(), 1);
}

// The watched folder goes away (moved away, or removed by another program): the end of the
// watch is logged, a full scan asked, and the folder tried again until it is back. The folder
// moved back is the one watched before: the session is told that changes went unreported (as
// for an overflow) and one more scan is asked. Another folder made under its name gets the
// scan alone, and so does every folder back after it, until the session settles one as the
// pair's: that one back is watched as the folder first watched. The changes of each come again.
TEST_F(DirMonitorTest, AWatchThatEndsIsLoggedScannedAndTriedAgainUntilTheFolderIsBack) {
    std::mutex settledLock;
    std::optional<FolderIdentity> settled;
    session.m_isSettledLocalFolder = [&](const FolderIdentity& identity) {
        std::lock_guard guard(settledLock);
        return settled == identity;
    };
    Start();
    Touch(Posix("before"));
    ASSERT_TRUE(recorder->WaitQuiet(1));
    const auto scansReach = [&](int count) {
        for (const int64_t end = NowMs() + 20000; session.m_nFullLocalScans.load() < count && NowMs() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return session.m_nFullLocalScans.load() == count;
    };
    std::atomic<int> scansAtTheLoss{-1};
    session.m_onLocalChangesLost = [&] { scansAtTheLoss = session.m_nFullLocalScans.load(); };
    const std::string away = m_posix + ".away";
    const auto moveAway = [&] { ASSERT_EQ(::rename(m_posix.c_str(), away.c_str()), 0); };
    const auto moveBack = [&] { ASSERT_EQ(::rename(away.c_str(), m_posix.c_str()), 0); };
    const auto removeTree = [&] { telvatest::RemoveTree(m_posix); };
    const auto makeAnother = [&] { ASSERT_EQ(::mkdir(m_posix.c_str(), 0755), 0); };
    struct Way {
        const char* name;
        std::function<void()> leave, back;
        int lossesTold;    // since the start, once the folder is back
        int othersTold;    // another folder watched, since the start
        bool settle = false; // the session settles the folder there as the pair's first
    };
    const Way ways[] = {{"moved away and back", moveAway, moveBack, 1, 0},
                        {"removed, another made", removeTree, makeAnother, 1, 1},
                        {"the other moved away and back", moveAway, moveBack, 1, 2},
                        {"the other, settled, moved away and back", moveAway, moveBack, 2, 2, true},
                        {"that one moved away and back", moveAway, moveBack, 3, 2},
                        // Made anew at the path, the folder often gets the removed one's index
                        // on this file system: it is still another folder.
                        {"that one removed, another made", removeTree, makeAnother, 3, 3}};
    int scans = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        win32test::ClearDebugOutput();
        if (way.settle) {
            std::lock_guard guard(settledLock);
            settled = IdentityAt(m_folder.c_str());
            ASSERT_TRUE(settled);
        }
        way.leave();
        ASSERT_TRUE(scansReach(++scans));
        EXPECT_TRUE(Logged(L"watch ended("));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a few tries fail meanwhile
        EXPECT_EQ(session.m_nFullLocalScans.load(), scans) << "one scan while the folder is away";
        const int toldBefore = session.m_nLocalChangesLost.load();
        const int breaksAway = session.m_nLocalWatchBreaks.load();
        way.back();
        ASSERT_TRUE(scansReach(++scans)) << "the folder is watched again";
        EXPECT_TRUE(Logged(L"watched again"));
        // The watch back is a break too, whichever folder it is: a look that spanned it cannot
        // tell what the folder lacked before it.
        EXPECT_EQ(session.m_nLocalWatchBreaks.load(), breaksAway + 1);
        EXPECT_EQ(session.m_nLocalChangesLost.load(), way.lossesTold);
        EXPECT_EQ(session.m_nLocalFolderReplaced.load(), way.othersTold);
        if (way.lossesTold > toldBefore)
            EXPECT_EQ(scansAtTheLoss.load(), scans - 1) << "the loss is told before the scan it asks for";
        else
            EXPECT_TRUE(Logged(L"(another folder: its own content scanned)"));
        recorder->Clear();
        Touch(Posix("after"));
        ASSERT_TRUE(recorder->WaitQuiet(1));
        EXPECT_EQ(recorder->Actions(), (std::vector<Rec>{{A, L"after"}, {P15, L""}}));
        EXPECT_EQ(session.m_nFullLocalScans.load(), scans);
        ::unlink(Posix("after").c_str());
        ASSERT_TRUE(recorder->WaitQuiet(1));
    }
}

TEST_F(DirMonitorTest, StartingRefusalsAndPausingWithoutThreads) {
    {
        CDirMonitor idle;
        EXPECT_EQ(idle.PauseChangeThread(), ERROR_INVALID_HANDLE) << "no completion-port thread";
        win32test::ClearDebugOutput();
        EXPECT_EQ(idle.ResumeChangeThread(), ERROR_INVALID_HANDLE);
        EXPECT_TRUE(Logged(L"CDirMonitor::ResumeChangeThread m_hDirectoryChangeThread = NULL"));

        CDirMonitor empty;
        EXPECT_EQ(empty.StartMonitor(RecordResolve, RecordStart, nullptr, &session), ERROR_INVALID_PARAMETER)
            << "an empty path";
        CDirMonitor noCallbacks;
        noCallbacks.m_strMonitorPath = m_folder.c_str();
        EXPECT_EQ(noCallbacks.StartMonitor(nullptr, nullptr, nullptr, &session), ERROR_INVALID_PARAMETER);

        CDirMonitor missing;
        missing.m_strMonitorPath = (m_root + L"missing").c_str();
        const size_t before = win32::OpenHandleCount();
        EXPECT_EQ(missing.StartMonitor(RecordResolve, RecordStart, nullptr, &session), ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(missing.HasDirectoryChangeThread());
        win32test::ClearDebugOutput();
        EXPECT_EQ(missing.Stop(), 0) << "a monitor that never opened its folder only releases its objects";
        EXPECT_FALSE(Logged(L"WaitForSingleObject"));
        EXPECT_EQ(win32::OpenHandleCount(), before);
    }
    EXPECT_EQ(win32::OpenHandleCount(), m_handles + 1) << "the recorder's queue alone";
}

TEST_F(DirMonitorTest, StopEndsTheThreeWaitingThreadsAndFreesTheFolder) {
    const size_t before = win32::OpenHandleCount();
    Start();
    EXPECT_FALSE(RemoveDirectoryW(m_folder.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the watched root stays";
    Inject({{A, L"a\\queued"}});
    ASSERT_TRUE(recorder->WaitQuiet(1));
    ASSERT_TRUE(win32test::WaitersBlocked(3, 5000)) << "the three threads wait";

    win32test::ClearDebugOutput();
    EXPECT_EQ(monitor->Stop(), 0);
    EXPECT_FALSE(monitor->HasDirectoryChangeThread());
    const wchar_t* lines[] = {
        L"CDirMonitor::Stop(Stop monitor)WaitForSingleObject(m_hDirectoryChangeThread) Start",
        L"CDirMonitor::Stop(Stop monitor)WaitForSingleObject(m_hDirectoryChangeThread) Finish",
        L"CDirMonitor::StopParserThread WaitForSingleObject(m_hParserThread) Start",
        L"CDirMonitor::StopParserThread WaitForSingleObject(m_hParserThread) Finish",
        L"CTelvaSession::Stop(Stop monitor)WaitForSingleObject(m_hFileActionThread) Start",
        L"CTelvaSession::Stop(Stop monitor)WaitForSingleObject(m_hFileActionThread) Finish",
    };
    size_t previous = 0;
    for (const wchar_t* line : lines) {
        const size_t at = LineIndex(line);
        ASSERT_NE(at, SIZE_MAX) << win32::WideToUtf8(line);
        EXPECT_GE(at, previous) << win32::WideToUtf8(line);
        previous = at;
    }
    EXPECT_FALSE(Logged(L"TerminateThread"));
    EXPECT_EQ(win32::OpenHandleCount(), before + 1)
        << "threads, events, port and folder are closed; the queue's "
           "mutex stays with the monitor";
    EXPECT_TRUE(RemoveDirectoryW((m_root + L".telvaclient").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(m_folder.c_str())) << "once stopped the folder can go";
}

} // namespace
