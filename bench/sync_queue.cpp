// How fast the sync-action queue of a folder pair takes bursts of actions in and hands
// them out, against the same statements issued directly through the sqlite3 API in the
// same run.
//
//   sync_queue [folder]     (default: a fresh folder under $TMPDIR or /tmp)
//
// 10,000 actions are queued with InsertMultiDataAtTail in bursts of 500 and then taken one
// by one with the take form of GetDataAtHead, deleting each. The reference runs what the
// table runs: per burst "PRAGMA synchronous = OFF", "BEGIN IMMEDIATE", the INSERT texts of
// up to 201 rows each with the count read after each, "COMMIT" and a last count; per take
// the cached head read with every column read, the cached delete by id and the two count
// reads that follow. Before timing, one burst and a few takes run on both sides with their
// statements traced, and the run stops unless both issued the same texts in the same
// order. Each side works on a file of its own; the two sides run in alternating batches
// (each burst, and the takes a hundred at a time; the side that goes first changes with
// each batch), and the whole run is made twice. The last line is the ratio reference time
// / table time (target >= 0.9).
#include "TelvaDB.h"
#include "TelvaSyncFileLogTable.h"

#include "PathMap.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kActions = 10000;
constexpr int kBurst = 500;
constexpr int kRowsPerStatement = 201;
constexpr int kRounds = 2;
// Takes are timed in batches this small, so both sides meet the same moments of the disk.
constexpr int kTakeBatch = 100;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The paths of action i, as the table and the reference both write them.
struct ActionPaths {
    char file[160];
    char dest[160];
    char destCache[160];
    char view[160];
};

ActionPaths PathsOf(int i) {
    ActionPaths p;
    snprintf(p.file, sizeof(p.file), "C:\\Users\\ann\\Sync\\Projects\\2024\\folder%03d\\file%05d.txt",
             i % 200, i);
    snprintf(p.dest, sizeof(p.dest), "/Share/Sync/Projects/2024/folder%03d/file%05d.txt", i % 200, i);
    snprintf(p.destCache, sizeof(p.destCache), "C:\\Users\\ann\\AppData\\Cache\\folder%03d\\file%05d.txt",
             i % 200, i);
    snprintf(p.view, sizeof(p.view), "C:\\Users\\ann\\AppData\\View\\folder%03d\\file%05d.txt.file", i % 200,
             i);
    return p;
}

LONGLONG SizeOf(int i) {
    return 1000LL + i * 37LL;
}

struct QueuedAction {
    QueuedAction() { action.pContext = &context; }
    CFileAction action;
    CActionContext context;
};

std::unique_ptr<QueuedAction> MakeAction(int i) {
    auto q = std::make_unique<QueuedAction>();
    const ActionPaths p = PathsOf(i);
    q->action.Action = FILE_ACTION_ADDED;
    q->action.FileName = p.file;
    q->action.FileSize = SizeOf(i);
    q->context.AryDestination.Add(CString(p.dest));
    q->context.AryDestCache.Add(CString(p.destCache));
    q->context.AryView.Add(CString(p.view));
    q->context.pSrcPathInfo = 1;
    q->context.pViewPathInfo = 3;
    q->context.pDestPathInfo = 2;
    q->context.pDestCachePathInfo = 5;
    q->context.UseDestCache = TRUE;
    q->context.SyncType = 1;
    return q;
}

int TraceStatement(unsigned, void* context, void* stmt, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
        static_cast<std::vector<std::string>*>(context)->push_back(sql);
    return 0;
}

// The table side: the sync-action table on its own file.
class TableSide {
public:
    bool Open(const std::string& file) {
        const std::wstring path = win32::PosixToWindowsPath(file);
        if (!m_db.DBConnect(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 3, nullptr) ||
            !m_db.CreateTable(3, &m_table) || !m_table->Initialize())
            return false;
        for (int i = 0; i < kActions; ++i)
            m_actions.push_back(MakeAction(i));
        return true;
    }
    ~TableSide() {
        m_db.ReleaseTable(&m_table);
        m_db.DBDisconnect();
    }
    bool Insert(int first) {
        std::vector<CFileAction*> burst;
        for (int i = first; i < first + kBurst; ++i)
            burst.push_back(&m_actions[static_cast<size_t>(i)]->action);
        return m_table->InsertMultiDataAtTail(&burst) > 0;
    }
    bool Take() {
        BOOL isEmpty = 0;
        return m_table->GetDataAtHead(&m_out.action, &isEmpty, TRUE) > 0 && !isEmpty;
    }
    int Count() { return m_table->GetRecordNumber(); }
    sqlite3* Handle() const { return m_db.m_pDBHandle; }

private:
    CTelvaDB m_db;
    CTelvaDBTable* m_table = nullptr;
    std::vector<std::unique_ptr<QueuedAction>> m_actions;
    QueuedAction m_out;
};

// The reference side: the same statements through the sqlite3 API alone.
class ReferenceSide {
public:
    bool Open(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK)
            return false;
        return Exec(
            "CREATE TABLE IF NOT EXISTS SyncFileInfo(SyncFile_ID INTEGER PRIMARY KEY AUTOINCREMENT, Action "
            "INTEGER, FileName TEXT, OldFileName TEXT, CacheFileName TEXT, OldCacheFileName TEXT, "
            "IsProcessFolderFirst INTEGER, IsDir INTEGER, IsDuringRestore INTEGER, BackupFlags BIGINT, "
            "IsSyncAction INTEGER, UpdateView INTEGER, UseSrcCache INTEGER, UseDestCache INTEGER, SyncType "
            "INTEGER, AryDestination TEXT, AryDestCache TEXT, AryView TEXT, AryOldDest TEXT, "
            "AryOldDestCache TEXT, AryOldView TEXT, CopyDir INTEGER, pSrcPathInfo INTEGER, pViewPathInfo "
            "INTEGER, pDestPathInfo INTEGER, pSrcCachePathInfo INTEGER, pDestCachePathInfo INTEGER, "
            "FileSize BIGINT, IgnoreMultipartUpload INTEGER);");
    }
    ~ReferenceSide() {
        sqlite3_finalize(m_count);
        sqlite3_finalize(m_head);
        sqlite3_finalize(m_delete);
        sqlite3_close(m_db);
    }
    bool Insert(int first) {
        Exec("PRAGMA synchronous = OFF");
        if (!Exec("BEGIN IMMEDIATE"))
            return false;
        bool ok = true;
        for (int start = first; start < first + kBurst && ok; start += kRowsPerStatement) {
            std::string sql =
                "INSERT INTO SyncFileInfo(Action,FileName,OldFileName,CacheFileName,OldCacheFileName,"
                "IsProcessFolderFirst,IsDir,IsDuringRestore,BackupFlags,IsSyncAction,UpdateView,"
                "UseSrcCache,UseDestCache,SyncType,CopyDir,IgnoreMultipartUpload,pSrcPathInfo,"
                "pViewPathInfo,pDestPathInfo,pSrcCachePathInfo,pDestCachePathInfo,FileSize,"
                "AryDestination,AryDestCache,AryView,AryOldDest,AryOldDestCache,AryOldView) VALUES ";
            for (int i = start; i < std::min(start + kRowsPerStatement, first + kBurst); ++i) {
                const ActionPaths p = PathsOf(i);
                char row[1024];
                snprintf(row, sizeof(row),
                         "%s(1,'%s','','','',0,0,0,0,0,0,0,1,1,0,0,1,3,2,0,5,%lld,'%s','%s','%s','','','')",
                         i == start ? "" : ",", p.file, static_cast<long long>(SizeOf(i)), p.dest,
                         p.destCache, p.view);
                sql += row;
            }
            sqlite3_stmt* stmt = nullptr;
            ok = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                 sqlite3_step(stmt) == SQLITE_DONE && sqlite3_last_insert_rowid(m_db) > 0;
            sqlite3_finalize(stmt);
            Count();
        }
        ok = ok && Exec("COMMIT");
        if (!ok)
            Exec("ROLLBACK");
        Count();
        return ok;
    }
    bool Take() {
        if (!m_head)
            sqlite3_prepare_v2(m_db, "SELECT * FROM SyncFileInfo LIMIT 1", -1, &m_head, nullptr);
        else
            sqlite3_reset(m_head);
        int id = -1;
        if (sqlite3_step(m_head) == SQLITE_ROW) {
            id = sqlite3_column_int(m_head, 0);
            for (int c = 1; c < sqlite3_column_count(m_head); ++c) {
                const unsigned char* text = sqlite3_column_text(m_head, c);
                m_cells[c] = text ? reinterpret_cast<const char*>(text) : "";
            }
        }
        sqlite3_reset(m_head);
        if (id > 0) {
            if (!m_delete)
                sqlite3_prepare_v2(m_db, "DELETE FROM SyncFileInfo WHERE SyncFile_ID = ?", -1, &m_delete,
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
            sqlite3_prepare_v2(m_db, "SELECT Count(*) FROM SyncFileInfo", -1, &m_count, nullptr);
        else
            sqlite3_reset(m_count);
        const int n = sqlite3_step(m_count) == SQLITE_ROW ? sqlite3_column_int(m_count, 0) : -1;
        sqlite3_reset(m_count);
        return n;
    }
    sqlite3* Handle() const { return m_db; }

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
    std::string m_cells[29];
};

// One burst and a few takes on both sides, traced: the statements must be the same.
bool SameStatements(const std::string& folder) {
    const std::string tableFile = folder + "/CheckTable.db";
    const std::string referenceFile = folder + "/CheckReference.db";
    bool same;
    {
        TableSide table;
        ReferenceSide reference;
        if (!table.Open(tableFile) || !reference.Open(referenceFile))
            return false;
        std::vector<std::string> tableTrace, referenceTrace;
        sqlite3_trace_v2(table.Handle(), SQLITE_TRACE_STMT, TraceStatement, &tableTrace);
        sqlite3_trace_v2(reference.Handle(), SQLITE_TRACE_STMT, TraceStatement, &referenceTrace);
        bool ok = table.Insert(0) && reference.Insert(0);
        for (int i = 0; i < 3 && ok; ++i)
            ok = table.Take() && reference.Take();
        sqlite3_trace_v2(table.Handle(), 0, nullptr, nullptr);
        sqlite3_trace_v2(reference.Handle(), 0, nullptr, nullptr);
        same = ok && tableTrace == referenceTrace;
        if (!same) {
            for (size_t i = 0; i < std::max(tableTrace.size(), referenceTrace.size()); ++i) {
                const std::string t = i < tableTrace.size() ? tableTrace[i] : "(none)";
                const std::string r = i < referenceTrace.size() ? referenceTrace[i] : "(none)";
                if (t != r) {
                    fprintf(stderr, "statement %zu differs:\n table:     %.300s\n reference: %.300s\n", i,
                            t.c_str(), r.c_str());
                    break;
                }
            }
        }
    }
    unlink(tableFile.c_str());
    unlink(referenceFile.c_str());
    return same;
}

template <class Step> bool Timed(double& seconds, Step step) {
    const auto start = Clock::now();
    const bool ok = step();
    seconds += Seconds(Clock::now() - start);
    return ok;
}

// One round: both sides queue and then take the actions in alternating batches, so that
// both meet the same state of the disk and of the machine.
bool RunRound(const std::string& folder, int round, double& tableSeconds, double& referenceSeconds) {
    const std::string tableFile = folder + "/UploadFileLog" + std::to_string(round) + ".db";
    const std::string referenceFile = folder + "/Reference" + std::to_string(round) + ".db";
    bool ok;
    {
        TableSide table;
        ReferenceSide reference;
        ok = table.Open(tableFile) && reference.Open(referenceFile);
        const auto both = [&](int batch, auto tableStep, auto referenceStep) {
            if (batch % 2 == 0)
                return Timed(tableSeconds, tableStep) && Timed(referenceSeconds, referenceStep);
            return Timed(referenceSeconds, referenceStep) && Timed(tableSeconds, tableStep);
        };
        for (int first = 0; first < kActions && ok; first += kBurst)
            ok = both(
                first / kBurst, [&] { return table.Insert(first); }, [&] { return reference.Insert(first); });
        for (int first = 0; first < kActions && ok; first += kTakeBatch)
            ok = both(
                first / kTakeBatch,
                [&] {
                    for (int i = 0; i < kTakeBatch; ++i)
                        if (!table.Take())
                            return false;
                    return true;
                },
                [&] {
                    for (int i = 0; i < kTakeBatch; ++i)
                        if (!reference.Take())
                            return false;
                    return true;
                });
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
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sync_queue-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = MakeFolder(argc, argv);
    if (folder.empty()) {
        fprintf(stderr, "no folder\n");
        return 2;
    }
    if (!SameStatements(folder)) {
        fprintf(stderr, "the two sides do not run the same statements\n");
        return 1;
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
    printf("actions: %d queued in bursts of %d and taken, %d times\n", kActions, kBurst, kRounds);
    printf("table: %.0f actions/s, reference: %.0f actions/s\n", kActions * kRounds / tableSeconds,
           kActions * kRounds / referenceSeconds);
    printf("ratio (reference time / table time): %.3f\n", referenceSeconds / tableSeconds);
    return 0;
}
