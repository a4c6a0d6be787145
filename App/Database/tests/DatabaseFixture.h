// The fixture of the database tests: a temporary folder per test, the debug log captured
// with errors and information on, a second connection to a file (to hold a lock or to
// look at rows behind the tables' back), and a way to run code that sleeps on a manual
// clock so the busy and close pauses cost no real time and can be counted.
#pragma once

#include "TelvaDB.h"
#include "TelvaDBTableBase.h"

#include "Clock.h"
#include "Debug.h"
#include "PathMap.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dbtest {

// Cells of a query as text; NULL reads as "<NULL>".
using Rows = std::vector<std::vector<std::string>>;

// A plain connection of the test's own.
class Connection {
public:
    explicit Connection(const std::string& posixPath) {
        sqlite3_open_v2(posixPath.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* Handle() const { return m_db; }
    int Exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

inline Rows Query(sqlite3* db, const std::string& sql) {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "<NULL>");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

class DatabaseTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_folder = ScratchFolder("db");
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    }
    void TearDown() override {
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }

    std::string PosixPath(const std::string& name) const { return m_folder + "/" + name; }
    std::wstring WinPath(const std::string& name) const { return win32::PosixToWindowsPath(PosixPath(name)); }

    // Connects the file with the openers' flags.
    bool Connect(CTelvaDB& db, const std::string& name, int kindCode = 1) {
        return db.DBConnect(WinPath(name).c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kindCode,
                            nullptr) == 1;
    }

    // Connects the file, creates the table of the type code and initialises it.
    template <class Table> Table* Open(CTelvaDB& db, const std::string& name, int typeCode) {
        if (!Connect(db, name))
            return nullptr;
        CTelvaDBTable* table = nullptr;
        if (!db.CreateTable(typeCode, &table) || !table->Initialize())
            return nullptr;
        return dynamic_cast<Table*>(table);
    }

    // Debug-log lines captured since the last clear that contain the text.
    static int LogLines(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }
    static void ClearLog() { win32test::ClearDebugOutput(); }

    // The last debug-log line other than the SQLite error that follows each failure.
    static std::wstring LastLogLine() {
        const std::vector<std::wstring> lines = win32test::DebugOutput();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->find(L"PrintError") == std::wstring::npos)
                return *it;
        }
        return std::wstring();
    }

    // Runs `work` on its own thread with the clock standing still, and moves the clock on by
    // `stepMs` whenever that thread sleeps (calling `asleep` first, while it sleeps). Returns
    // how far the clock was moved.
    static unsigned long RunWithManualClock(const std::function<void()>& work, unsigned long stepMs,
                                            const std::function<void()>& asleep = {}) {
        win32test::SetClockMode(win32test::ClockMode::Manual());
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        unsigned long advanced = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < limit) {
            if (win32test::BlockedWaiterCount() > 0) {
                if (asleep)
                    asleep();
                win32test::AdvanceClock(stepMs);
                advanced += stepMs;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        worker.join();
        win32test::SetClockMode(win32test::ClockMode::Real());
        return advanced;
    }

    std::string m_folder;
};

// A test of one table on its own file.
template <class Table> class TableTest : public DatabaseTest {
protected:
    void TearDown() override {
        m_db.DBDisconnect();
        DatabaseTest::TearDown();
    }
    // Through CreateTable, as most openers do.
    void Create(const std::string& file, int typeCode) {
        m_table = Open<Table>(m_db, file, typeCode);
        ASSERT_NE(m_table, nullptr);
    }
    // As the openers that construct their table themselves and append it to the database.
    void Construct(const std::string& file, int kindCode, LPCSTR name, LPCWSTR wideName) {
        ASSERT_TRUE(Connect(m_db, file, kindCode));
        m_table = new Table(m_db.m_pDBHandle, name, wideName);
        m_db.m_Tables.push_back(m_table);
        ASSERT_EQ(m_table->Initialize(), 1);
    }
    Rows Stored(const std::string& sql) const { return Query(m_db.m_pDBHandle, sql); }

    CTelvaDB m_db;
    Table* m_table = nullptr;
};

} // namespace dbtest
