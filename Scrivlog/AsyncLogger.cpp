#include "AsyncLogger.h"

#include <chrono>
#include <new>
#include <system_error>

namespace scrivlog {

namespace {

// The last record of every file that received anything; the log collector and the people
// reading a log look for it to tell a clean end from a crash.
constexpr char kFinishBanner[] = "\n===============Finish Loging================\n\n";
static_assert(sizeof(kFinishBanner) - 1 == 47);

// Enough room that the queues of a quiet logger never grow; a burst grows them once and
// the two keep their capacity as they are swapped back and forth.
constexpr size_t kInitialQueueCapacity = 1024;

constexpr size_t kSmallBatch = 1024;
constexpr std::chrono::milliseconds kGatherPause{1};

} // namespace

AsyncLogger::AsyncLogger(std::string path, int32_t maxRecordNum)
    : m_file(std::move(path)), m_maxRecordNum(maxRecordNum) {
    m_incoming.reserve(kInitialQueueCapacity);
}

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

void AsyncLogger::Log(std::string record) {
    bool wake;
    {
        std::lock_guard lock(m_lock);
        if (!record.empty())
            m_incoming.push_back(std::move(record));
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
        m_clearAt = m_incoming.size();
        ShouldWake();
    }
    m_wake.notify_one();
}

void AsyncLogger::TakeBatch(Batch& batch) {
    batch.records.swap(m_incoming);
    batch.flush = m_flushRequested;
    batch.clear = m_clearRequested;
    batch.clearAt = m_clearAt;
    m_flushRequested = m_clearRequested = false;
    m_clearAt = 0;
}

void AsyncLogger::WorkerLoop() {
    Batch batch;
    batch.records.reserve(kInitialQueueCapacity);
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            while (m_running && m_incoming.empty() && !m_flushRequested && !m_clearRequested) {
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
        const bool small = batch.records.size() < kSmallBatch;
        WriteBatch(batch);
        if (small) {
            std::unique_lock lock(m_lock);
            m_wake.wait_for(lock, kGatherPause,
                            [this] { return !m_running || m_flushRequested || m_clearRequested; });
        }
    }
}

void AsyncLogger::WriteBatch(Batch& batch) {
    const size_t count = batch.records.size();
    for (size_t i = 0; i < count; ++i) {
        if (batch.clear && i == batch.clearAt)
            Clear();
        WriteRecord(batch.records[i]);
    }
    if (batch.clear && batch.clearAt >= count)
        Clear();
    if (batch.flush)
        m_file.Flush();
    batch.records.clear();
}

void AsyncLogger::WriteRecord(const std::string& record) {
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
        if (m_hasLogged) {
            try {
                m_incoming.emplace_back(kFinishBanner);
            } catch (const std::bad_alloc&) {
                // Without memory the file ends without its banner, but still gets the
                // records queued before.
            }
        }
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
