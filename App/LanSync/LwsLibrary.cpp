#include "LwsLibrary.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_open = 0;        // client handshakes open
bool g_making = false; // a context is being made
bool g_logSet = false; // the library's log level and emit function are set
std::atomic<LwsLineSink> g_sink{nullptr};

void Emit(int level, const char* line) {
    if (const LwsLineSink sink = g_sink.load(std::memory_order_acquire))
        sink(level, line);
}

} // namespace

lws_context* LwsCreateContext(const lws_context_creation_info& info) {
    std::unique_lock lock(g_lock);
    g_changed.wait(lock, [] { return !g_making; });
    g_making = true;
    g_changed.wait_for(lock, std::chrono::milliseconds(kLwsMostContextWaitMs), [] { return g_open == 0; });
    if (!g_logSet) {
        // No context runs yet, so no thread reads the level while it is written.
        lws_set_log_level(LLL_ERR | LLL_WARN, Emit);
        g_logSet = true;
    }
    lock.unlock();
    lws_context* context = lws_create_context(&info);
    lock.lock();
    g_making = false;
    g_changed.notify_all();
    return context;
}

bool LwsBeginHandshake() {
    std::lock_guard guard(g_lock);
    if (g_making)
        return false;
    ++g_open;
    return true;
}

void LwsEndHandshake() {
    std::lock_guard guard(g_lock);
    if (g_open > 0)
        --g_open;
    g_changed.notify_all();
}

int LwsHandshakesOpen() {
    std::lock_guard guard(g_lock);
    return g_open;
}

void LwsSetLineSink(LwsLineSink sink) {
    g_sink.store(sink, std::memory_order_release);
}
