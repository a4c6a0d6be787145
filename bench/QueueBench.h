// The frame of the queue benchmarks: a table of the local database on one file against the
// same statements issued through the sqlite3 API alone on another, timed side by side in
// one process, in batches whose first side changes from batch to batch.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace queuebench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The reference side's connection: one-off statements, and the count, head read and
// delete by id that the tables keep prepared and reuse.
class ReferenceDb {
public:
    ReferenceDb(const char* table, const char* keyColumn) : m_table(table), m_keyColumn(keyColumn) {}
    ~ReferenceDb() {
        sqlite3_finalize(m_count);
        sqlite3_finalize(m_head);
        sqlite3_finalize(m_delete);
        sqlite3_close(m_db);
    }
    ReferenceDb(const ReferenceDb&) = delete;
    ReferenceDb& operator=(const ReferenceDb&) = delete;

    bool Open(const std::string& file, const char* createSql) {
        return sqlite3_open_v2(file.c_str(), &m_db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr) == SQLITE_OK &&
               Exec(createSql);
    }
    bool Exec(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }
    int Count() {
        if (!Ready(m_count, "SELECT Count(*) FROM " + m_table))
            return -1;
        const int n = sqlite3_step(m_count) == SQLITE_ROW ? sqlite3_column_int(m_count, 0) : -1;
        sqlite3_reset(m_count);
        return n;
    }
    // Steps the head read and lets readRow(statement) read the row: the row's id (column 0),
    // or -1 when there is none.
    template <class ReadRow> int ReadHead(ReadRow readRow) {
        if (!Ready(m_head, "SELECT * FROM " + m_table + " LIMIT 1"))
            return -1;
        int id = -1;
        if (sqlite3_step(m_head) == SQLITE_ROW) {
            id = sqlite3_column_int(m_head, 0);
            readRow(m_head);
        }
        sqlite3_reset(m_head);
        return id;
    }
    // Deletes the row and reads the count again, as the tables' delete by id does.
    bool DeleteById(int id) {
        if (!Ready(m_delete, "DELETE FROM " + m_table + " WHERE " + m_keyColumn + " = ?"))
            return false;
        sqlite3_bind_int(m_delete, 1, id);
        const bool done = sqlite3_step(m_delete) == SQLITE_DONE;
        sqlite3_reset(m_delete);
        Count();
        return done;
    }
    sqlite3* Handle() const { return m_db; }

private:
    // Prepares a cached statement on first use, else resets it.
    bool Ready(sqlite3_stmt*& stmt, const std::string& sql) {
        if (stmt) {
            sqlite3_reset(stmt);
            return true;
        }
        return sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
    }

    std::string m_table;
    std::string m_keyColumn;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_count = nullptr;
    sqlite3_stmt* m_head = nullptr;
    sqlite3_stmt* m_delete = nullptr;
};

template <class Batch> bool Timed(double& seconds, Batch batch) {
    const auto start = Clock::now();
    const bool ok = batch();
    seconds += Seconds(Clock::now() - start);
    return ok;
}

// Times one batch of each side; the side that goes first changes from batch to batch, so
// that both meet the same state of the disk and of the machine.
template <class TableBatch, class ReferenceBatch>
bool TimeBatch(int batch, double& tableSeconds, double& referenceSeconds, TableBatch tableBatch,
               ReferenceBatch referenceBatch) {
    if (batch % 2 == 0)
        return Timed(tableSeconds, tableBatch) && Timed(referenceSeconds, referenceBatch);
    return Timed(referenceSeconds, referenceBatch) && Timed(tableSeconds, tableBatch);
}

// Times both sides over `count` items in batches of `batch`: tableBatch(first) and
// referenceBatch(first) handle the batch that begins at item `first`.
template <class TableBatch, class ReferenceBatch>
bool TimePhase(int count, int batch, double& tableSeconds, double& referenceSeconds, TableBatch tableBatch,
               ReferenceBatch referenceBatch) {
    bool ok = true;
    for (int first = 0; first < count && ok; first += batch)
        ok = TimeBatch(
            first / batch, tableSeconds, referenceSeconds, [&] { return tableBatch(first); },
            [&] { return referenceBatch(first); });
    return ok;
}

// Opens a table side and a reference side on fresh files of the folder (named after the
// table, and "Reference", with the round's number), lets work(table, reference) run on them,
// and removes the files. Whether everything succeeded.
template <class TableSide, class ReferenceSide, class Work>
bool OnFreshFiles(const std::string& folder, const char* tableName, int round, Work work) {
    const std::string tableFile = folder + "/" + tableName + std::to_string(round) + ".db";
    const std::string referenceFile = folder + "/Reference" + std::to_string(round) + ".db";
    bool ok;
    {
        TableSide table;
        ReferenceSide reference;
        ok = table.Open(tableFile) && reference.Open(referenceFile) && work(table, reference);
    }
    unlink(tableFile.c_str());
    unlink(referenceFile.c_str());
    return ok;
}

// The body of a benchmark's main(): the folder (the first argument, or a fresh one under
// $TMPDIR or /tmp that is removed afterwards), prepare(folder) once, then the rounds
// (runRound(folder, round, tableSeconds, referenceSeconds)) with the times of each printed
// and added to the totals. 0, or the exit code of the failure.
template <class Prepare, class RunRound>
int RunRounds(int argc, char** argv, const char* name, int rounds, Prepare prepare, RunRound runRound,
              double& tableSeconds, double& referenceSeconds) {
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* tmp = getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
        if (!mkdtemp(folder.data()))
            folder.clear();
    }
    if (folder.empty()) {
        fprintf(stderr, "no folder\n");
        return 2;
    }
    if (!prepare(folder))
        return 1;
    for (int round = 0; round < rounds; ++round) {
        double table = 0;
        double reference = 0;
        if (!runRound(folder, round, table, reference)) {
            fprintf(stderr, "a run failed\n");
            return 1;
        }
        printf("round %d: table %.3f s, reference %.3f s\n", round + 1, table, reference);
        tableSeconds += table;
        referenceSeconds += reference;
    }
    if (argc <= 1)
        rmdir(folder.c_str());
    return 0;
}

// The rates of both sides, and last the ratio reference time / table time.
inline void PrintRates(const char* unit, long items, double tableSeconds, double referenceSeconds) {
    printf("table: %.0f %s/s, reference: %.0f %s/s\n", items / tableSeconds, unit, items / referenceSeconds,
           unit);
    printf("ratio (reference time / table time): %.3f\n", referenceSeconds / tableSeconds);
}

} // namespace queuebench
