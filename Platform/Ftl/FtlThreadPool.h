// The worker pool of the local LAN-sync server: a bounded queue of waiting jobs, worker
// threads made on demand up to a limit, a submission that waits a bounded time for a place,
// and the callbacks a pool owner hears a job's life through.
//
// A job is handed over by SubmitJob and belongs to the pool from then on: the pool calls
// its Run on a worker and then OnFinalize(FALSE), or, when the job is dropped before it
// ran (ClearUndoWork, Stop), only OnFinalize(TRUE). OnFinalize is the job's last call; a
// job may delete itself there. A worker that finds no waiting job ends, so idle threads
// do not linger; a new one is made when a job arrives and every thread is busy.
//
// Stop drops the waiting jobs, tells running ones (ShouldStop) and waits a bounded time for
// the workers; the destructor waits for them without a limit, so no worker outlives its
// pool.
#pragma once

#include "WinTypes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace FTL {

template <typename T> class CFThreadPool;

template <typename T> class CFJobBase {
public:
    CFJobBase() = default;
    virtual ~CFJobBase() = default;
    CFJobBase(const CFJobBase&) = delete;
    CFJobBase& operator=(const CFJobBase&) = delete;

    // The number the pool gave the job at its submission (1, 2, ...).
    LONG GetJobIndex() const { return m_nJobIndex; }
    // True once the pool is being stopped: a running job ends early.
    bool ShouldStop() const { return m_pThreadPool && m_pThreadPool->IsStopping(); }

    virtual void Run() = 0;
    // The job's last call: after Run, or instead of it when the job was dropped.
    virtual void OnFinalize(BOOL bCancelled) = 0;

    T m_JobParam{};

private:
    friend class CFThreadPool<T>;
    LONG m_nJobIndex = 0;
    CFThreadPool<T>* m_pThreadPool = nullptr;
};

template <typename T> class IFThreadPoolCallBack {
public:
    virtual ~IFThreadPoolCallBack() = default;
    virtual void OnJobBegin(LONG nJobIndex, CFJobBase<T>* pJob) = 0;
    virtual void OnJobEnd(LONG nJobIndex, CFJobBase<T>* pJob) = 0;
    virtual void OnJobCancel(LONG nJobIndex, CFJobBase<T>* pJob) = 0;
    virtual void OnJobProgress(LONG nJobIndex, CFJobBase<T>* pJob, LONGLONG nCurPos, LONGLONG nTotalSize) = 0;
    virtual void OnJobError(LONG nJobIndex, CFJobBase<T>* pJob, DWORD dwError, LPCWSTR pszDescription) = 0;
};

template <typename T> class CFThreadPool {
public:
    CFThreadPool(IFThreadPoolCallBack<T>* pCallBack, LONG nMaxWaitingJobs)
        : m_pCallBack(pCallBack), m_nMaxWaitingJobs(nMaxWaitingJobs > 0 ? nMaxWaitingJobs : 1) {}
    ~CFThreadPool() {
        Stop();
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_nWorkers == 0; });
        lock.unlock();
        JoinEnded(true);
    }
    CFThreadPool(const CFThreadPool&) = delete;
    CFThreadPool& operator=(const CFThreadPool&) = delete;

    // No thread is made in advance: the minimum is taken as 0 whatever is asked.
    BOOL Start(LONG /*nMinNumThreads*/, LONG nMaxNumThreads) {
        std::lock_guard guard(m_lock);
        if (nMaxNumThreads <= 0)
            return FALSE;
        m_nMaxThreads = nMaxNumThreads;
        m_bStopping = false;
        m_bStarted = true;
        return TRUE;
    }

    // Queues the job, waiting at most dwMilliseconds for a free waiting place: FALSE (the
    // job stays the caller's) when none came, the pool is not started or is stopping.
    BOOL SubmitJob(CFJobBase<T>* pJob, LONG* pOutJobIndex, DWORD dwMilliseconds) {
        if (!pJob)
            return FALSE;
        JoinEnded(false);
        std::unique_lock lock(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
        while (m_bStarted && !m_bStopping && Full()) {
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        if (!m_bStarted || m_bStopping || Full())
            return FALSE;
        pJob->m_nJobIndex = ++m_nLastIndex;
        pJob->m_pThreadPool = this;
        if (pOutJobIndex)
            *pOutJobIndex = pJob->m_nJobIndex;
        m_waiting.push_back(pJob);
        if (static_cast<LONG>(m_waiting.size()) > m_nWorkers - m_nRunning && m_nWorkers < m_nMaxThreads) {
            ++m_nWorkers;
            m_threads.emplace_back(std::make_pair(std::thread([this] { Work(); }), false));
        }
        m_changed.notify_all();
        return TRUE;
    }

    // Drops every job that has not started yet.
    void ClearUndoWork() {
        std::deque<CFJobBase<T>*> dropped;
        {
            std::lock_guard guard(m_lock);
            dropped.swap(m_waiting);
            m_changed.notify_all();
        }
        for (CFJobBase<T>* job : dropped) {
            if (m_pCallBack)
                m_pCallBack->OnJobCancel(job->GetJobIndex(), job);
            job->OnFinalize(TRUE);
        }
    }

    // Drops the waiting jobs and tells the running ones to end; no job is taken any more.
    void Stop() {
        {
            std::lock_guard guard(m_lock);
            m_bStopping = true;
            m_changed.notify_all();
        }
        ClearUndoWork();
    }

    // Waits at most dwMilliseconds until no job runs or waits: TRUE when that came.
    BOOL WaitIdle(DWORD dwMilliseconds) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                                  [this] { return m_nRunning == 0 && m_waiting.empty(); })
                   ? TRUE
                   : FALSE;
    }
    // Waits at most dwMilliseconds until every worker has ended: TRUE when they did.
    BOOL WaitThreads(DWORD dwMilliseconds) {
        std::unique_lock lock(m_lock);
        const bool ended = m_changed.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                                              [this] { return m_nWorkers == 0; });
        lock.unlock();
        JoinEnded(false);
        return ended ? TRUE : FALSE;
    }

    bool IsStopping() const { return m_bStopping.load(std::memory_order_acquire); }
    LONG GetRunningJobCount() {
        std::lock_guard guard(m_lock);
        return m_nRunning;
    }
    LONG GetWaitingJobCount() {
        std::lock_guard guard(m_lock);
        return static_cast<LONG>(m_waiting.size());
    }
    LONG GetThreadCount() {
        std::lock_guard guard(m_lock);
        return m_nWorkers;
    }

private:
    // No place for one more job (under m_lock): every thread there is or may be made has a
    // job, and the waiting places are taken.
    bool Full() const {
        return static_cast<LONG>(m_waiting.size()) >= m_nMaxWaitingJobs + (m_nMaxThreads - m_nRunning);
    }

    void Work() {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_waiting.empty() || m_bStopping)
                break;
            CFJobBase<T>* job = m_waiting.front();
            m_waiting.pop_front();
            ++m_nRunning;
            m_changed.notify_all();
            lock.unlock();
            if (m_pCallBack)
                m_pCallBack->OnJobBegin(job->GetJobIndex(), job);
            job->Run();
            if (m_pCallBack)
                m_pCallBack->OnJobEnd(job->GetJobIndex(), job);
            job->OnFinalize(FALSE);
            lock.lock();
            --m_nRunning;
            m_changed.notify_all();
        }
        --m_nWorkers;
        const std::thread::id self = std::this_thread::get_id();
        for (auto& t : m_threads)
            if (t.first.get_id() == self)
                t.second = true;
        m_changed.notify_all();
    }

    // Joins the workers that have ended (all of them with `all`, which waits for each).
    void JoinEnded(bool all) {
        std::list<std::pair<std::thread, bool>> ended;
        {
            std::lock_guard guard(m_lock);
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                if (all || it->second) {
                    ended.splice(ended.end(), m_threads, it++);
                } else {
                    ++it;
                }
            }
        }
        for (auto& t : ended)
            if (t.first.joinable())
                t.first.join();
    }

    IFThreadPoolCallBack<T>* const m_pCallBack;
    const LONG m_nMaxWaitingJobs;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<CFJobBase<T>*> m_waiting;
    std::list<std::pair<std::thread, bool>> m_threads; // a worker and whether it has ended
    LONG m_nMaxThreads = 0;
    LONG m_nWorkers = 0;
    LONG m_nRunning = 0;
    LONG m_nLastIndex = 0;
    bool m_bStarted = false;
    std::atomic<bool> m_bStopping{false};
};

} // namespace FTL
