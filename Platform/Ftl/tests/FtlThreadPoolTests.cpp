// The worker pool as the local server relies on it: threads made only when every thread is
// busy and never more than the limit, a bounded queue whose submission waits at most the
// time given, waiting jobs dropped with their last call, and a stop that ends running jobs.
#include "FtlThreadPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Jobs that wait for the test's word (or for the pool's stop) before they end.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int running = 0, ran = 0, finalized = 0, cancelled = 0, stopped = 0;

    void Open() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    bool WaitRunning(int n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 20s, [&] { return running >= n; });
    }
};

class GateJob : public FTL::CFJobBase<int> {
public:
    explicit GateJob(Gate& gate) : m_gate(gate) {}
    void Run() override {
        std::unique_lock guard(m_gate.lock);
        ++m_gate.running;
        m_gate.changed.notify_all();
        // The pool's stop wakes nobody: the job looks at it between short waits. Bounded: a
        // stuck test ends with a failure, not a hang.
        for (int i = 0; i < 3000 && !m_gate.open && !ShouldStop(); ++i)
            m_gate.changed.wait_for(guard, 10ms);
        if (!m_gate.open)
            ++m_gate.stopped;
        --m_gate.running;
        ++m_gate.ran;
    }
    void OnFinalize(BOOL cancelled) override {
        {
            std::lock_guard guard(m_gate.lock);
            ++m_gate.finalized;
            m_gate.cancelled += cancelled ? 1 : 0;
            m_gate.changed.notify_all();
        }
        delete this;
    }

private:
    Gate& m_gate;
};

struct Calls : FTL::IFThreadPoolCallBack<int> {
    std::mutex lock;
    int begin = 0, end = 0, cancel = 0;
    void OnJobBegin(LONG, FTL::CFJobBase<int>*) override {
        std::lock_guard guard(lock);
        ++begin;
    }
    void OnJobEnd(LONG, FTL::CFJobBase<int>*) override {
        std::lock_guard guard(lock);
        ++end;
    }
    void OnJobCancel(LONG, FTL::CFJobBase<int>*) override {
        std::lock_guard guard(lock);
        ++cancel;
    }
    void OnJobProgress(LONG, FTL::CFJobBase<int>*, LONGLONG, LONGLONG) override {}
    void OnJobError(LONG, FTL::CFJobBase<int>*, DWORD, LPCWSTR) override {}
};

TEST(FtlThreadPool, ThreadsComeOnDemandUpToTheLimitAndTheQueueHoldsItsNumber) {
    Gate gate;
    Calls calls;
    {
        FTL::CFThreadPool<int> pool(&calls, 5);
        ASSERT_TRUE(pool.Start(1, 10));
        EXPECT_EQ(pool.GetThreadCount(), 0) << "no thread in advance";
        LONG index = 0;
        ASSERT_TRUE(pool.SubmitJob(new GateJob(gate), &index, 3));
        EXPECT_EQ(index, 1);
        ASSERT_TRUE(gate.WaitRunning(1));
        EXPECT_EQ(pool.GetThreadCount(), 1);
        for (int i = 1; i < 15; ++i)
            ASSERT_TRUE(pool.SubmitJob(new GateJob(gate), nullptr, 3)) << i;
        ASSERT_TRUE(gate.WaitRunning(10));
        EXPECT_EQ(pool.GetThreadCount(), 10) << "ten workers, five jobs waiting";

        GateJob* extra = new GateJob(gate);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(pool.SubmitJob(extra, nullptr, 3)) << "the queue is full";
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "the wait is bounded";
        delete extra;

        // A place that frees within the wait takes the job.
        std::thread opener([&] {
            std::this_thread::sleep_for(50ms);
            gate.Open();
        });
        EXPECT_TRUE(pool.SubmitJob(new GateJob(gate), nullptr, 20000));
        opener.join();
        EXPECT_TRUE(pool.WaitIdle(20000));
    }
    EXPECT_EQ(gate.ran, 16);
    EXPECT_EQ(gate.finalized, 16);
    EXPECT_EQ(gate.cancelled, 0);
    EXPECT_EQ(calls.begin, 16);
    EXPECT_EQ(calls.end, 16);
}

TEST(FtlThreadPool, DroppedJobsNeverRunAndAStopEndsTheRunningOnes) {
    Gate gate;
    Calls calls;
    FTL::CFThreadPool<int> pool(&calls, 5);
    ASSERT_TRUE(pool.Start(0, 2));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pool.SubmitJob(new GateJob(gate), nullptr, 3));
    ASSERT_TRUE(gate.WaitRunning(2));
    pool.ClearUndoWork();
    {
        std::lock_guard guard(gate.lock);
        EXPECT_EQ(gate.cancelled, 3) << "the three waiting jobs";
        EXPECT_EQ(gate.finalized, 3);
    }
    EXPECT_EQ(calls.cancel, 3);
    EXPECT_FALSE(pool.WaitIdle(20)) << "two still run";

    pool.Stop();
    EXPECT_TRUE(pool.WaitThreads(20000));
    EXPECT_EQ(gate.stopped, 2) << "the running jobs saw the stop";
    EXPECT_EQ(gate.finalized, 5);
    GateJob* late = new GateJob(gate);
    EXPECT_FALSE(pool.SubmitJob(late, nullptr, 3)) << "a stopped pool takes nothing";
    delete late;
}

} // namespace
