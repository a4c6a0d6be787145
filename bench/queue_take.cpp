// What one queued download action costs the queue of a folder pair: the scan's insert of
// the row, and the download loop's take of it, in wall time and in the thread's user and
// system CPU per row.
//
//   queue_take [rows] [folder]     (default 10,000 rows; a fresh folder under $TMPDIR or /tmp)
//
// The rows go in one at a time with InsertDataAtTail, as the scan queues its verdicts, and
// then in batches with InsertBatchAtTail; each time they are taken the way the download
// loop takes them: the small-file peek at the head, the count refresh, the head read that
// deletes its row. The whole run is made twice on fresh files; the last line gives the
// take's figures of the last round.
#include "TelvaDB.h"
#include "TelvaSyncFileLogTable.h"

#include "PathMap.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRounds = 2;

struct QueuedAction {
    QueuedAction() { action.pContext = &context; }
    CFileAction action;
    CActionContext context;
};

void MakeAction(int i, QueuedAction& q) {
    CString file, dest, view;
    file.Format(L"C:\\Users\\ann\\Sync\\down\\folder%03d\\file%05d.bin", i % 200, i);
    dest.Format(L"/Share/Sync/down/folder%03d/file%05d.bin", i % 200, i);
    view.Format(L"C:\\Users\\ann\\AppData\\View\\down\\folder%03d\\file%05d.bin.file", i % 200, i);
    q.action.Action = FILE_ACTION_ADDED;
    q.action.FileName = dest;
    q.action.FileSize = 4096;
    q.context.AryDestination.Add(file);
    q.context.AryView.Add(view);
    q.context.pSrcPathInfo = 2;
    q.context.pViewPathInfo = 3;
    q.context.pDestPathInfo = 1;
    q.context.UpdateView = TRUE;
    q.context.SyncType = 2;
}

struct Figures {
    double wall = 0;
    double user = 0;
    double system = 0;
};

double ThreadSeconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

template <class Work> bool Measure(Figures& figures, Work work) {
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_THREAD, &after);
    figures.user = ThreadSeconds(after.ru_utime) - ThreadSeconds(before.ru_utime);
    figures.system = ThreadSeconds(after.ru_stime) - ThreadSeconds(before.ru_stime);
    return ok;
}

void Print(const char* phase, const Figures& f, int rows) {
    const double perRow = 1000.0 / rows;
    printf("%-14s wall %.4f ms, user %.4f ms, system %.4f ms a row\n", phase, f.wall * perRow,
           f.user * perRow, f.system * perRow);
}

class Queue {
public:
    bool Open(const std::string& file) {
        m_file = file;
        const std::wstring path = win32::PosixToWindowsPath(file);
        return m_db.DBConnect(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 3, nullptr) &&
               m_db.CreateTable(3, &m_created) &&
               (m_table = static_cast<CTelvaSyncFileLogTable*>(m_created)) && m_table->Initialize();
    }
    ~Queue() {
        m_db.ReleaseTable(&m_created);
        m_db.DBDisconnect();
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            unlink((m_file + suffix).c_str());
    }
    bool InsertOneByOne(const std::vector<std::unique_ptr<QueuedAction>>& actions) {
        for (const auto& q : actions)
            if (m_table->InsertDataAtTail(&q->action) <= 0)
                return false;
        return true;
    }
    bool InsertInBatches(const std::vector<std::unique_ptr<QueuedAction>>& actions, size_t batch) {
        std::vector<CFileAction*> rows;
        for (size_t i = 0; i < actions.size(); ++i) {
            rows.push_back(&actions[i]->action);
            if (rows.size() == batch || i + 1 == actions.size()) {
                if (m_table->InsertMultiDataAtTail(&rows) <= 0)
                    return false;
                rows.clear();
            }
        }
        return true;
    }
    // The download loop's round for one row; false when a row is missing.
    bool TakeAll(int rows) {
        for (int i = 0; i < rows; ++i) {
            DWORD code = 0;
            LONGLONG size = -1;
            if (m_table->GetCachedRecordNumber(true) <= 0 || m_table->GetDataAtHead(&code, &size) <= 0)
                return false;
            m_out.action.Clear();
            m_out.context.Reset();
            BOOL empty = FALSE;
            if (m_table->GetDataAtHead(&m_out.action, &empty, TRUE) <= 0 || empty)
                return false;
        }
        return m_table->GetCachedRecordNumber(true) == 0;
    }

private:
    std::string m_file;
    CTelvaDB m_db;
    CTelvaDBTable* m_created = nullptr;
    CTelvaSyncFileLogTable* m_table = nullptr;
    QueuedAction m_out;
};

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? atoi(argv[1]) : 10000;
    std::string folder;
    if (argc > 2) {
        folder = argv[2];
    } else {
        const char* tmp = getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/queue_take-XXXXXX";
        if (!mkdtemp(folder.data()))
            folder.clear();
    }
    if (rows <= 0 || folder.empty()) {
        fprintf(stderr, "usage: queue_take [rows] [folder]\n");
        return 2;
    }
    std::vector<std::unique_ptr<QueuedAction>> actions;
    for (int i = 0; i < rows; ++i) {
        actions.push_back(std::make_unique<QueuedAction>());
        MakeAction(i, *actions.back());
    }
    // One queue file: its rows inserted the given way, then all taken; the take's figures
    // go to `taken`.
    const auto phase = [&](const std::string& file, const char* label, const char* failure,
                           const std::function<bool(Queue&)>& insert, Figures& taken) {
        Figures f;
        Queue queue;
        if (!queue.Open(file) || !Measure(f, [&] { return insert(queue); })) {
            fprintf(stderr, "%s\n", failure);
            return false;
        }
        Print(label, f, rows);
        if (!Measure(taken, [&] { return queue.TakeAll(rows); })) {
            fprintf(stderr, "a take failed\n");
            return false;
        }
        Print("take", taken, rows);
        return true;
    };
    Figures take;
    for (int round = 0; round < kRounds; ++round) {
        printf("round %d, %d rows\n", round + 1, rows);
        Figures batchTake;
        if (!phase(folder + "/one" + std::to_string(round) + ".db", "insert one", "the one-row inserts failed",
                   [&](Queue& queue) { return queue.InsertOneByOne(actions); }, take) ||
            !phase(folder + "/batch" + std::to_string(round) + ".db", "insert batch",
                   "the batched inserts failed", [&](Queue& queue) { return queue.InsertInBatches(actions, 64); },
                   batchTake))
            return 1;
    }
    if (argc <= 2)
        rmdir(folder.c_str());
    printf("take: wall %.4f ms, CPU %.4f ms a row\n", take.wall * 1000.0 / rows,
           (take.user + take.system) * 1000.0 / rows);
    return 0;
}
