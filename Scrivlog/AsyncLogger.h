// One logger: its file, its queue of UTF-8 records and the worker thread that writes them.
//
// Callers append to the incoming queue under the logger's lock and return; the worker
// swaps the whole queue out under the lock and writes it with the lock released, so a
// caller never waits for the disk. Flush and clear requests are one-shot flags: several
// made before the worker serves them count as one.
#pragma once

#include "LogFile.h"
#include "RecordQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace scrivlog {

class AsyncLogger {
public:
    AsyncLogger(std::string path, int32_t maxRecordNum);
    // Stops the logger as Stop() does, when that has not happened yet.
    ~AsyncLogger();
    AsyncLogger(const AsyncLogger&) = delete;
    AsyncLogger& operator=(const AsyncLogger&) = delete;

    // Starts the worker, then opens the file; false (and the file untouched) when the
    // worker cannot be started.
    bool Start(bool append);

    // Queues one record; an empty one is not queued but still counts as logged. A record
    // that finds no memory is dropped.
    void Log(std::string_view record);
    void RequestFlush();
    void RequestClear();
    void SetMaxRecordNum(int32_t maxRecordNum) {
        m_maxRecordNum.store(maxRecordNum, std::memory_order_relaxed);
    }

    // Queues the finish banner when anything was logged, ends the worker, writes what is
    // still queued and closes the file.
    void Stop();

private:
    struct Batch {
        RecordQueue records;
        bool flush = false;
        bool clear = false;
        size_t clearAt = 0; // records of the batch queued before the clear request
    };

    void WorkerLoop();
    // Takes the incoming queue and the pending requests; the caller holds m_lock.
    void TakeBatch(Batch& batch);
    void WriteBatch(const Batch& batch);
    void WriteRecord(std::string_view record);
    void Clear();
    // Sets the wake-up flag when the worker sleeps; the caller holds m_lock and notifies
    // after releasing it when this returns true.
    bool ShouldWake();

    // Touched only by the worker, and by Stop() once the worker has ended.
    LogFile m_file;
    int32_t m_recordCount = 0;
    size_t m_keepSpares = 0; // blocks the spare list may hold after the last batch

    std::atomic<int32_t> m_maxRecordNum;

    std::mutex m_lock;
    std::condition_variable m_wake;
    // Guarded by m_lock.
    bool m_running = false;
    bool m_flushRequested = false;
    bool m_clearRequested = false;
    size_t m_clearAt = 0;
    bool m_hasLogged = false;
    bool m_workerSleeping = false;
    RecordQueue m_incoming;
    RecordQueue m_spares; // written blocks kept for the next records

    std::thread m_worker;
};

} // namespace scrivlog
