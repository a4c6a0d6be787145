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
#include "QueueBench.h"
#include "TelvaDB.h"
#include "TelvaDBLogEventInfoTable.h"

#include "PathMap.h"

#include <sqlite3.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr int kEvents = 20000;
constexpr int kRounds = 2;
constexpr int kBatch = 500;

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
        return m_db.Open(
                   file,
                   "CREATE TABLE IF NOT EXISTS LogEventInfo(File_ID INTEGER PRIMARY KEY, Log_ID INTEGER, "
                   "PathName TEXT, OldPathName TEXT, DeviceName TEXT, FileSize INTEGER, "
                   "FileLastWriteTime INTEGER, Action INTEGER, IsFolder INTEGER, Reserved TEXT);") &&
               m_db.Exec("PRAGMA user_version = 1");
    }
    bool Insert(int i) {
        char sql[512];
        snprintf(sql, sizeof(sql),
                 "INSERT INTO LogEventInfo(Log_ID,PathName,DeviceName,Action,IsFolder) "
                 "VALUES(%d,'/Share/Projects/2024/folder%03d/file%05d.txt','Laptop-01',%d,%d)",
                 100000 + i, i % 200, i, 1 + i % 5, 0);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_int64 id = -1;
        if (sqlite3_prepare_v2(m_db.Handle(), sql, -1, &stmt, nullptr) == SQLITE_OK) {
            m_db.Exec("PRAGMA synchronous = OFF");
            if (sqlite3_step(stmt) == SQLITE_DONE)
                id = sqlite3_last_insert_rowid(m_db.Handle());
        }
        sqlite3_finalize(stmt);
        m_db.Count();
        return id > 0;
    }
    bool Take() {
        const int id = m_db.ReadHead([&](sqlite3_stmt* head) {
            const unsigned char* text = sqlite3_column_text(head, 2);
            snprintf(m_path, sizeof(m_path), "%s", text ? reinterpret_cast<const char*>(text) : "");
            sqlite3_column_text(head, 3);
            sqlite3_column_text(head, 4);
            sqlite3_column_int(head, 1);
            sqlite3_column_int(head, 7);
            sqlite3_column_int(head, 8);
        });
        const bool taken = id > 0 && m_db.DeleteById(id);
        m_db.Count();
        return taken;
    }
    int Count() { return m_db.Count(); }

private:
    queuebench::ReferenceDb m_db{"LogEventInfo", "File_ID"};
    char m_path[512] = {};
};

// The batch of events that begins at `first`, each handled by step(i).
template <class Step> auto Events(Step step) {
    return [step](int first) {
        for (int i = first; i < first + kBatch; ++i)
            if (!step(i))
                return false;
        return true;
    };
}

// One round: both sides insert and then take the events in alternating batches, so that
// both meet the same state of the disk and of the machine.
bool RunRound(const std::string& folder, int round, double& tableSeconds, double& referenceSeconds) {
    return queuebench::OnFreshFiles<TableSide, ReferenceSide>(
        folder, "LogEventInfo", round, [&](TableSide& table, ReferenceSide& reference) {
            return queuebench::TimePhase(kEvents, kBatch, tableSeconds, referenceSeconds,
                                         Events([&](int i) { return table.Insert(i); }),
                                         Events([&](int i) { return reference.Insert(i); })) &&
                   queuebench::TimePhase(kEvents, kBatch, tableSeconds, referenceSeconds,
                                         Events([&](int) { return table.Take(); }),
                                         Events([&](int) { return reference.Take(); })) &&
                   table.Count() == 0 && reference.Count() == 0;
        });
}

} // namespace

int main(int argc, char** argv) {
    double tableSeconds = 0;
    double referenceSeconds = 0;
    const int failed = queuebench::RunRounds(
        argc, argv, "db_queue", kRounds, [](const std::string&) { return true; }, RunRound, tableSeconds,
        referenceSeconds);
    if (failed)
        return failed;
    printf("events: %d inserted and taken, %d times\n", kEvents, kRounds);
    queuebench::PrintRates("events", static_cast<long>(kEvents) * kRounds, tableSeconds, referenceSeconds);
    return 0;
}
