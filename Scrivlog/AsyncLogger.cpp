#include "AsyncLogger.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace scrivlog {

namespace {

// The last record of every file that received anything; the log collector and the people
// reading a log look for it to tell a clean end from a crash.
constexpr char kFinishBanner[] = "\n===============Finish Loging================\n\n";
static_assert(sizeof(kFinishBanner) - 1 == 47);

// Written blocks are kept for the next records: a steady stream of lines takes no memory
// from the system, and during a burst about twice the blocks of the recent batches are
// kept, so the callers reuse them instead of mapping new ones. After the burst the number
// kept halves with each batch, and the rest goes back to the system.
constexpr size_t kSpareBlocks = 4;

constexpr size_t kSmallBatch = 1024;
constexpr std::chrono::milliseconds kGatherPause{1};

} // namespace

AsyncLogger::AsyncLogger(std::string path, int32_t maxRecordNum)
    : m_file(std::move(path)), m_maxRecordNum(maxRecordNum) {}

AsyncLogger::~AsyncLogger() {
    Stop();
}

bool AsyncLogger::Start(bool append) {
    {
        std::lock_guard lock(m_lock);
        m_running = true;
    }
    try {
        m_worker = std::thread([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        std::lock_guard lock(m_lock);
        m_running = false;
        return false;
    }
    // No record can arrive before the logger is registered, so the worker does not touch
    // the file before this returns.
    if (append) {
        m_recordCount = m_file.CountLines();
        m_file.OpenAppend();
    } else {
        m_file.OpenTruncate();
    }
    return true;
}

bool AsyncLogger::ShouldWake() {
    if (!m_workerSleeping)
        return false;
    m_workerSleeping = false;
    return true;
}

void AsyncLogger::Log(std::string_view record) {
    bool wake;
    {
        std::lock_guard lock(m_lock);
        if (!record.empty())
            m_incoming.Append(record, m_spares);
        m_hasLogged = true;
        wake = ShouldWake();
    }
    if (wake)
        m_wake.notify_one();
}

void AsyncLogger::RequestFlush() {
    {
        std::lock_guard lock(m_lock);
        m_flushRequested = true;
        ShouldWake();
    }
    m_wake.notify_one();
}

void AsyncLogger::RequestClear() {
    {
        std::lock_guard lock(m_lock);
        m_clearRequested = true;
        // The clear is served at this point of the queue: what callers queue after asking
        // for it belongs in the emptied file, however late the worker gets to it.
        m_clearAt = m_incoming.Count();
        ShouldWake();
    }
    m_wake.notify_one();
}

void AsyncLogger::TakeBatch(Batch& batch) {
    batch.records.Swap(m_incoming);
    batch.flush = m_flushRequested;
    batch.clear = m_clearRequested;
    batch.clearAt = m_clearAt;
    m_flushRequested = m_clearRequested = false;
    m_clearAt = 0;
}

void AsyncLogger::WorkerLoop() {
    Batch batch;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            while (m_running && m_incoming.Empty() && !m_flushRequested && !m_clearRequested) {
                m_workerSleeping = true;
                m_wake.wait(lock);
                m_workerSleeping = false;
            }
            // Stop() writes what is left, after this thread has ended.
            if (!m_running)
                return;
            TakeBatch(batch);
        }
        // After a small batch the worker gathers for a moment before it looks again: the
        // callers meanwhile find it awake and append without waking it, and a busy logger
        // is swapped a thousand times a second instead of once every few records. A
        // request or the stop still ends the pause at once.
        const bool small = batch.records.Count() < kSmallBatch;
        WriteBatch(batch);
        RecordQueue release;
        {
            std::unique_lock lock(m_lock);
            m_keepSpares = std::max({kSpareBlocks, 2 * batch.records.Blocks(), m_keepSpares / 2});
            batch.records.Recycle(m_spares, m_keepSpares, release);
            if (small)
                m_wake.wait_for(lock, kGatherPause,
                                [this] { return !m_running || m_flushRequested || m_clearRequested; });
        }
        release.Release();
    }
}

void AsyncLogger::WriteBatch(const Batch& batch) {
    batch.records.ForEach([&](size_t i, std::string_view record) {
        if (batch.clear && i == batch.clearAt)
            Clear();
        WriteRecord(record);
    });
    if (batch.clear && batch.clearAt >= batch.records.Count())
        Clear();
    if (batch.flush)
        m_file.Flush();
}

void AsyncLogger::WriteRecord(std::string_view record) {
    const int32_t max = m_maxRecordNum.load(std::memory_order_relaxed);
    if (max > 0 && m_recordCount >= max) {
        // The old content is dropped, not rotated: the file keeps the newest records.
        m_file.OpenTruncate();
        m_recordCount = 0;
    }
    m_file.Write(record);
    ++m_recordCount;
}

void AsyncLogger::Clear() {
    m_file.OpenTruncate();
    m_recordCount = 0;
}

void AsyncLogger::Stop() {
    {
        std::lock_guard lock(m_lock);
        if (!m_running)
            return;
        // Without memory the file ends without its banner, but still gets the records
        // queued before.
        if (m_hasLogged)
            m_incoming.Append(kFinishBanner, m_spares);
        m_running = false;
    }
    m_wake.notify_one();
    m_worker.join();
    Batch rest;
    {
        std::lock_guard lock(m_lock);
        TakeBatch(rest);
    }
    WriteBatch(rest);
    m_file.Close();
}

} // namespace scrivlog
