// How fast the event-log queue of a folder pair takes events in and hands them out, against
// the same statements issued directly through the sqlite3 API in the same run.
//
//   db_queue [folder]     (default: a fresh folder under $TMPDIR or /tmp)
//
// 20,000 events are inserted one by one with InsertDataAtTail and then taken with
// GetDataAtHead, deleting each. The reference runs, per event, what the table runs: the
// INSERT text the table builds, "PRAGMA synchronous = OFF", the count read again after
// the insert; then the cached head read, the cached delete by id and the two count reads
// that follow a take. Each side works on a file of its own; the two sides run in
// alternating batches of 500 events (the side that goes first changes with each batch), so
// both meet the same disk and machine, and the whole run is made twice. The last line is
// the ratio reference time / table time (target >= 0.9).
#include "TelvaDB.h"
#include "TelvaDBLogEventInfoTable.h"

#include "PathMap.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kEvents = 20000;
constexpr int kRounds = 2;
constexpr int kBatch = 500;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void MakeEvent(int i, LogEventRecord& row) {
    swprintf(row.szPathName, LOG_EVENT_PATH_CHARS, L"/Share/Projects/2024/folder%03d/file%05d.txt", i % 200,
             i);
    wcscpy(row.szDeviceName, L"Laptop-01");
    row.Log_ID = 100000 + i;
    row.Action = 1 + i % 5;
    row.IsFolder = 0;
}

// The table side: the event-log table on its own file.
class TableSide {
public:
    bool Open(const std::string& file) {
        const std::wstring path = win32::PosixToWindowsPath(file);
        return m_db.DBConnect(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1, nullptr) &&
               m_db.CreateTable(1, &m_table) && m_table->Initialize();
    }
    ~TableSide() {
        m_db.ReleaseTable(&m_table);
        m_db.DBDisconnect();
    }
    bool Insert(int i) {
        MakeEvent(i, *m_row);
        return m_table->InsertDataAtTail(m_row.get()) > 0;
    }
    bool Take() {
        BOOL isEmpty = 0;
        return m_table->GetDataAtHead(m_row.get(), &isEmpty, TRUE) > 0 && !isEmpty;
    }
    int Count() { return m_table->GetRecordNumber(); }

private:
    CTelvaDB m_db;
    CTelvaDBTable* m_table = nullptr;
    std::unique_ptr<LogEventRecord> m_row = std::make_unique<LogEventRecord>();
};

// The reference side: the same statements through the sqlite3 API alone.
class ReferenceSide {
public:
    bool Open(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK)
            return false;
        return Exec("CREATE TABLE IF NOT EXISTS LogEventInfo(File_ID INTEGER PRIMARY KEY, Log_ID INTEGER, "
                    "PathName TEXT, OldPathName TEXT, DeviceName TEXT, FileSize INTEGER, FileLastWriteTime "
                    "INTEGER, Action INTEGER, IsFolder INTEGER, Reserved TEXT);") &&
               Exec("PRAGMA user_version = 1");
    }
    ~ReferenceSide() {
        sqlite3_finalize(m_count);
        sqlite3_finalize(m_head);
        sqlite3_finalize(m_delete);
        sqlite3_close(m_db);
    }
    bool Insert(int i) {
        char sql[512];
        snprintf(sql, sizeof(sql),
                 "INSERT INTO LogEventInfo(Log_ID,PathName,DeviceName,Action,IsFolder) "
                 "VALUES(%d,'/Share/Projects/2024/folder%03d/file%05d.txt','Laptop-01',%d,%d)",
                 100000 + i, i % 200, i, 1 + i % 5, 0);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_int64 id = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            Exec("PRAGMA synchronous = OFF");
            if (sqlite3_step(stmt) == SQLITE_DONE)
                id = sqlite3_last_insert_rowid(m_db);
        }
        sqlite3_finalize(stmt);
        Count();
        return id > 0;
    }
    bool Take() {
        if (!m_head)
            sqlite3_prepare_v2(m_db, "SELECT * FROM LogEventInfo LIMIT 1", -1, &m_head, nullptr);
        else
            sqlite3_reset(m_head);
        int id = -1;
        if (sqlite3_step(m_head) == SQLITE_ROW) {
            id = sqlite3_column_int(m_head, 0);
            const unsigned char* text = sqlite3_column_text(m_head, 2);
            snprintf(m_path, sizeof(m_path), "%s", text ? reinterpret_cast<const char*>(text) : "");
            sqlite3_column_text(m_head, 3);
            sqlite3_column_text(m_head, 4);
            sqlite3_column_int(m_head, 1);
            sqlite3_column_int(m_head, 7);
            sqlite3_column_int(m_head, 8);
        }
        sqlite3_reset(m_head);
        if (id > 0) {
            if (!m_delete)
                sqlite3_prepare_v2(m_db, "DELETE FROM LogEventInfo WHERE File_ID = ?", -1, &m_delete,
                                   nullptr);
            else
                sqlite3_reset(m_delete);
            sqlite3_bind_int(m_delete, 1, id);
            if (sqlite3_step(m_delete) != SQLITE_DONE)
                id = -1;
            sqlite3_reset(m_delete);
            Count();
        }
        Count();
        return id > 0;
    }
    int Count() {
        if (!m_count)
            sqlite3_prepare_v2(m_db, "SELECT Count(*) FROM LogEventInfo", -1, &m_count, nullptr);
        else
            sqlite3_reset(m_count);
        const int n = sqlite3_step(m_count) == SQLITE_ROW ? sqlite3_column_int(m_count, 0) : -1;
        sqlite3_reset(m_count);
        return n;
    }

private:
    bool Exec(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_count = nullptr;
    sqlite3_stmt* m_head = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    char m_path[512] = {};
};

// Runs `step(i)` for the events from `first` on, `count` of them; adds the time taken.
template <class Step> bool Timed(double& seconds, int first, int count, Step step) {
    const auto start = Clock::now();
    bool ok = true;
    for (int i = first; i < first + count && ok; ++i)
        ok = step(i);
    seconds += Seconds(Clock::now() - start);
    return ok;
}

// One round: both sides insert and then take the events in alternating batches, so that
// both meet the same state of the disk and of the machine.
bool RunRound(const std::string& folder, int round, double& tableSeconds, double& referenceSeconds) {
    const std::string tableFile = folder + "/LogEventInfo" + std::to_string(round) + ".db";
    const std::string referenceFile = folder + "/Reference" + std::to_string(round) + ".db";
    bool ok;
    {
        TableSide table;
        ReferenceSide reference;
        ok = table.Open(tableFile) && reference.Open(referenceFile);
        // Within each phase the side that goes first changes from batch to batch.
        const auto both = [&](int first, auto tableStep, auto referenceStep) {
            if ((first / kBatch) % 2 == 0)
                return Timed(tableSeconds, first, kBatch, tableStep) &&
                       Timed(referenceSeconds, first, kBatch, referenceStep);
            return Timed(referenceSeconds, first, kBatch, referenceStep) &&
                   Timed(tableSeconds, first, kBatch, tableStep);
        };
        for (int first = 0; first < kEvents && ok; first += kBatch)
            ok = both(
                first, [&](int i) { return table.Insert(i); }, [&](int i) { return reference.Insert(i); });
        for (int first = 0; first < kEvents && ok; first += kBatch)
            ok = both(
                first, [&](int) { return table.Take(); }, [&](int) { return reference.Take(); });
        ok = ok && table.Count() == 0 && reference.Count() == 0;
    }
    unlink(tableFile.c_str());
    unlink(referenceFile.c_str());
    return ok;
}

std::string MakeFolder(int argc, char** argv) {
    if (argc > 1)
        return argv[1];
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/db_queue-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = MakeFolder(argc, argv);
    if (folder.empty()) {
        fprintf(stderr, "no folder\n");
        return 2;
    }
    double tableSeconds = 0;
    double referenceSeconds = 0;
    for (int round = 0; round < kRounds; ++round) {
        double table = 0;
        double reference = 0;
        if (!RunRound(folder, round, table, reference)) {
            fprintf(stderr, "a run failed\n");
            return 1;
        }
        printf("round %d: table %.3f s, reference %.3f s\n", round + 1, table, reference);
        tableSeconds += table;
        referenceSeconds += reference;
    }
    if (argc <= 1)
        rmdir(folder.c_str());
    printf("events: %d inserted and taken, %d times\n", kEvents, kRounds);
    printf("table: %.0f events/s, reference: %.0f events/s\n", kEvents * kRounds / tableSeconds,
           kEvents * kRounds / referenceSeconds);
    printf("ratio (reference time / table time): %.3f\n", referenceSeconds / tableSeconds);
    return 0;
}
