// End to end: real changes in a pair's folder, read by the real change monitor, through
// the session's intake into a real "UploadFileLog.db", the NAS folder being a second
// local tree.
#include "IntakeTestSupport.h"

#include "DirMonitor.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

using sessiontest::IntakeTest;
using sessiontest::Row;
using sessiontest::Show;

constexpr DWORD A = FILE_ACTION_ADDED, R = FILE_ACTION_REMOVED, M = FILE_ACTION_MODIFIED,
                N = FILE_ACTION_RENAMED_NEW_NAME;

// Stands for a size that is not compared. It must differ from -1, which rows of renames and
// deletes really carry.
constexpr LONGLONG kAnySize = -2;

// Runs the change monitor on its own thread against the pair's folder, so rows arrive some time
// after a change. Tests therefore wait for the rows to settle and clear them between cases.
class MonitorIntake : public IntakeTest {
protected:
    void TearDown() override {
        if (m_monitor) {
            // The monitor is stopped and unhooked from the session before the base class takes the
            // session down, because its callbacks get the session as their context. A test that
            // failed before the monitor was made has nothing to stop.
            m_monitor->m_bStopping = TRUE;
            m_monitor->Stop();
            if (m_session)
                m_session->m_pDirMonitor = nullptr;
            m_monitor.reset();
        }
        IntakeTest::TearDown();
    }
    CTelvaSession& StartMonitored() {
        // Each case's rows are compared whole, so all the changes of a case must reach the
        // monitor in one batch: with the watch's short default quiet time a busy machine can
        // put the delete and the create of one burst into two batches (two rows).
        win32test::SetDirectoryChangeQuietTime(150);
        m_connection.m_ignoredNamePatterns = {L"*.tmp"};
        CTelvaSession& s = OpenIntake();
        m_monitor = std::make_unique<CDirMonitor>();
        m_monitor->m_strMonitorPath = s.m_MonitoredPathInfo.szConnectPath;
        m_monitor->m_pSession = &s;
        EXPECT_EQ(
            m_monitor->StartMonitor(OnMonitorResolveAction, CTelvaSession::MonitorStartAction, nullptr, &s),
            0);
        // The monitor stays paused until the folder is set and the session knows it; a change read
        // earlier would reach a session that is half set up.
        m_monitor->m_bPaused = TRUE;
        m_monitor->SetSubFolderPath(CString(s.m_MonitoredPathInfo.szMarkerPath));
        s.m_pDirMonitor = m_monitor.get();
        EXPECT_EQ(m_monitor->ResumeChangeThread(), 0);
        return s;
    }
    // The rows once `count` are there and nothing came for half a second (10 s at most).
    std::vector<Row> SettledRows(size_t count) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::seconds(10);
        std::vector<Row> rows = Rows();
        auto changed = Clock::now();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<Row> now = Rows();
            // A new number of rows starts the half second again.
            if (now.size() != rows.size()) {
                rows = now;
                changed = Clock::now();
            } else if (rows.size() >= count && Clock::now() - changed > std::chrono::milliseconds(500)) {
                break;
            }
        }
        return rows;
    }
    // Waits first, then deletes: a late row of the preparation would otherwise be counted as the
    // case's own. The event is reset last, so that it can be set again by the change under test
    // alone.
    void Drain() {
        SettledRows(0);
        sqlite3_exec(m_db.m_pDBHandle, "DELETE FROM SyncFileInfo", nullptr, nullptr, nullptr);
        ResetEvent(m_event);
    }
    void Write(const std::string& rel, const std::string& bytes) {
        // CREATE_ALWAYS cuts an existing file to nothing first, so writing b.txt again is a modify
        // and not an add.
        HANDLE h = CreateFileW(L(rel), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << rel;
        DWORD done = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        CloseHandle(h);
    }
    // Without a replace flag the move fails if the target exists, so the new name must be free.
    void Move(const std::string& from, const std::string& to) { ASSERT_TRUE(MoveFileExW(L(from), L(to), 0)); }
    void NasFile(const std::string& rel) { telvatest::WriteFileBytes(P("nas/" + rel), "nas"); }

    std::unique_ptr<CDirMonitor> m_monitor;
};

TEST_F(MonitorIntake, RealChangesBecomeTheseRows) {
    StartMonitored();
    struct Case {
        const char* what;
        std::function<void()> before; // changes whose rows are not looked at
        std::function<void()> change;
        std::vector<Row> rows;
    };
    // The cases share one folder and run in this order. b.txt of the first is written again in the
    // second, and a.txt becomes c.txt and then c.tmp, so a case cannot be moved or taken out
    // alone.
    const Case cases[] = {
        {"a.txt created and written, then b.txt",
         [] {},
         [this] {
             Write("a.txt", "first");
             Write("b.txt", "second");
         },
         {{A, L"local\\a.txt", L"", 5, L"", L""}, {A, L"local\\b.txt", L"", 6, L"", L""}}},
        {"b.txt written twice",
         [] {},
         [this] {
             // Both writes fall into one batch and must end as a single row.
             Write("b.txt", "one");
             Write("b.txt", "two!");
         },
         // The size a modify carries depends on when its burst was read.
         {{M, L"local\\b.txt", L"", kAnySize, L"", L""}}},
        {"a.txt renamed to c.txt",
         [this] { NasFile("a.txt"); },
         [this] { Move("a.txt", "c.txt"); },
         {{N, L"local\\c.txt", L"local\\a.txt", -1, L"nas\\a.txt", L"info\\.view\\a.txt.file"}}},
        {"c.txt renamed to a filtered c.tmp",
         [this] { NasFile("c.txt"); },
         [this] { Move("c.txt", "c.tmp"); },
         {{R, L"local\\c.txt", L"", -1, L"", L""}}},
        {"a filtered x.tmp renamed to doc.docx",
         [this] { Write("x.tmp", "word"); },
         [this] { Move("x.tmp", "doc.docx"); },
         {{A, L"local\\doc.docx", L"", 4, L"", L""}}},
        {"d\\f cut and pasted into e",
         [this] {
             // Windows reports a move between folders as a remove and an add. They must be joined
             // into one rename row that carries the old name, the NAS file and its view entry.
             Dir("d");
             Dir("e");
             Write("d/f", "moved");
             ::mkdir(P("nas/d").c_str(), 0755);
             NasFile("d/f");
         },
         [this] { Move("d/f", "e/f"); },
         {{N, L"local\\e\\f", L"local\\d\\f", -1, L"nas\\d\\f", L"info\\.view\\d\\f.file"}}},
        {"s\\f deleted and created in one burst",
         [this] {
             // The file exists before, so the change is a delete and a create of the same name;
             // one add with the new size of 3 must remain, and no remove.
             Dir("s");
             Write("s/f", "old");
         },
         [this] {
             ASSERT_TRUE(DeleteFileW(L("s/f")));
             Write("s/f", "new");
         },
         {{A, L"local\\s\\f", L"", 3, L"", L""}}},
        {"a top-level g deleted",
         [this] {
             Write("g", "g");
             NasFile("g");
         },
         [this] { ASSERT_TRUE(DeleteFileW(L("g"))); },
         {{R, L"local\\g", L"", -1, L"", L""}}},
    };
    for (const Case& c : cases) {
        c.before();
        Drain();
        c.change();
        std::vector<Row> rows = SettledRows(c.rows.size());
        // Puts the placeholder into the row that was read as well, so the whole rows can be
        // compared. Both bounds are needed, since the numbers of rows may differ.
        for (size_t i = 0; i < rows.size() && i < c.rows.size(); ++i)
            if (c.rows[i].size == kAnySize)
                rows[i].size = kAnySize;
        EXPECT_EQ(rows, c.rows) << c.what << ": " << Show(rows);
        for (const Row& row : rows) {
            // Cuts off the 6 characters of "local\": local\e\f becomes e\f and then e/f, the form
            // the helper is asked with.
            std::string rel = win32::WideToUtf8(row.name.substr(6));
            std::replace(rel.begin(), rel.end(), '\\', '/');
            EXPECT_TRUE(MarkedSynchronizing(rel)) << c.what << ": " << rel;
        }
        // The event was reset in Drain, so it is set here because of this case's rows.
        EXPECT_TRUE(EventSet()) << c.what;
    }
}

} // namespace
