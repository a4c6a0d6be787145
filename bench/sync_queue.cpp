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
#include "QueueBench.h"
#include "TelvaDB.h"
#include "TelvaSyncFileLogTable.h"

#include "PathMap.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kActions = 10000;
constexpr int kBurst = 500;
constexpr int kRowsPerStatement = 201;
constexpr int kRounds = 2;
// Takes are timed in batches this small, so both sides meet the same moments of the disk.
constexpr int kTakeBatch = 100;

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
        return m_db.Open(
            file, "CREATE TABLE IF NOT EXISTS SyncFileInfo(SyncFile_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "Action INTEGER, FileName TEXT, OldFileName TEXT, CacheFileName TEXT, OldCacheFileName "
                  "TEXT, IsProcessFolderFirst INTEGER, IsDir INTEGER, IsDuringRestore INTEGER, BackupFlags "
                  "BIGINT, IsSyncAction INTEGER, UpdateView INTEGER, UseSrcCache INTEGER, UseDestCache "
                  "INTEGER, SyncType INTEGER, AryDestination TEXT, AryDestCache TEXT, AryView TEXT, "
                  "AryOldDest TEXT, AryOldDestCache TEXT, AryOldView TEXT, CopyDir INTEGER, pSrcPathInfo "
                  "INTEGER, pViewPathInfo INTEGER, pDestPathInfo INTEGER, pSrcCachePathInfo INTEGER, "
                  "pDestCachePathInfo INTEGER, FileSize BIGINT, IgnoreMultipartUpload INTEGER);");
    }
    bool Insert(int first) {
        m_db.Exec("PRAGMA synchronous = OFF");
        if (!m_db.Exec("BEGIN IMMEDIATE"))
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
            ok = sqlite3_prepare_v2(m_db.Handle(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                 sqlite3_step(stmt) == SQLITE_DONE && sqlite3_last_insert_rowid(m_db.Handle()) > 0;
            sqlite3_finalize(stmt);
            m_db.Count();
        }
        ok = ok && m_db.Exec("COMMIT");
        if (!ok)
            m_db.Exec("ROLLBACK");
        m_db.Count();
        return ok;
    }
    bool Take() {
        const int id = m_db.ReadHead([&](sqlite3_stmt* stmt) {
            for (int c = 1; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                m_cells[c] = text ? reinterpret_cast<const char*>(text) : "";
            }
        });
        const bool taken = id > 0 && m_db.DeleteById(id);
        m_db.Count();
        return taken;
    }
    int Count() { return m_db.Count(); }
    sqlite3* Handle() const { return m_db.Handle(); }

private:
    queuebench::ReferenceDb m_db{"SyncFileInfo", "SyncFile_ID"};
    std::string m_cells[29];
};

// One burst and a few takes on both sides, traced: the statements must be the same.
bool SameStatements(const std::string& folder) {
    return queuebench::OnFreshFiles<TableSide, ReferenceSide>(
        folder, "Check", 0, [](TableSide& table, ReferenceSide& reference) {
            std::vector<std::string> tableTrace, referenceTrace;
            sqlite3_trace_v2(table.Handle(), SQLITE_TRACE_STMT, TraceStatement, &tableTrace);
            sqlite3_trace_v2(reference.Handle(), SQLITE_TRACE_STMT, TraceStatement, &referenceTrace);
            bool ok = table.Insert(0) && reference.Insert(0);
            for (int i = 0; i < 3 && ok; ++i)
                ok = table.Take() && reference.Take();
            sqlite3_trace_v2(table.Handle(), 0, nullptr, nullptr);
            sqlite3_trace_v2(reference.Handle(), 0, nullptr, nullptr);
            const auto differ = std::mismatch(tableTrace.begin(), tableTrace.end(), referenceTrace.begin(),
                                              referenceTrace.end());
            if (differ.first == tableTrace.end() && differ.second == referenceTrace.end())
                return ok;
            fprintf(stderr, "statement %zu differs:\n table:     %.300s\n reference: %.300s\n",
                    static_cast<size_t>(differ.first - tableTrace.begin()),
                    differ.first == tableTrace.end() ? "(none)" : differ.first->c_str(),
                    differ.second == referenceTrace.end() ? "(none)" : differ.second->c_str());
            return false;
        });
}

// One round: both sides queue and then take the actions in alternating batches.
bool RunRound(const std::string& folder, int round, double& tableSeconds, double& referenceSeconds) {
    const auto takes = [](auto& side) {
        for (int i = 0; i < kTakeBatch; ++i)
            if (!side.Take())
                return false;
        return true;
    };
    return queuebench::OnFreshFiles<TableSide, ReferenceSide>(
        folder, "UploadFileLog", round, [&](TableSide& table, ReferenceSide& reference) {
            return queuebench::TimePhase(
                       kActions, kBurst, tableSeconds, referenceSeconds,
                       [&](int first) { return table.Insert(first); },
                       [&](int first) { return reference.Insert(first); }) &&
                   queuebench::TimePhase(
                       kActions, kTakeBatch, tableSeconds, referenceSeconds,
                       [&](int) { return takes(table); }, [&](int) { return takes(reference); }) &&
                   table.Count() == 0 && reference.Count() == 0;
        });
}

} // namespace

int main(int argc, char** argv) {
    double tableSeconds = 0;
    double referenceSeconds = 0;
    const int failed = queuebench::RunRounds(
        argc, argv, "sync_queue", kRounds,
        [](const std::string& folder) {
            if (SameStatements(folder))
                return true;
            fprintf(stderr, "the two sides do not run the same statements\n");
            return false;
        },
        RunRound, tableSeconds, referenceSeconds);
    if (failed)
        return failed;
    printf("actions: %d queued in bursts of %d and taken, %d times\n", kActions, kBurst, kRounds);
    queuebench::PrintRates("actions", static_cast<long>(kActions) * kRounds, tableSeconds, referenceSeconds);
    return 0;
}
