#include "LwsLibrary.h"

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_open = 0;        // client handshakes open
bool g_making = false; // a context is being made
bool g_logSet = false; // the library's log level and emit function are set
std::atomic<LwsLineSink> g_sink{nullptr};

std::map<lws_context*, SSL_CTX*> g_clientTls; // under g_lock

void Emit(int level, const char* line) {
    if (const LwsLineSink sink = g_sink.load(std::memory_order_acquire))
        sink(level, line);
}

// The client side as the library would set it up, without the system's trust store: a peer
// proves itself with a certificate of its own making, which no authority signed.
SSL_CTX* MakeClientTls() {
    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    if (!tls)
        return nullptr;
    SSL_CTX_set_options(tls, SSL_OP_NO_COMPRESSION);
    // The library may write the rest of a record again from another place in its buffer.
    SSL_CTX_set_mode(tls, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    return tls;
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
    lws_context_creation_info made = info;
    SSL_CTX* clientTls = nullptr;
    if ((made.options & LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT) && !made.provided_client_ssl_ctx) {
        clientTls = MakeClientTls();
        made.provided_client_ssl_ctx = clientTls;
    }
    lws_context* context = lws_create_context(&made);
    lock.lock();
    if (context && clientTls)
        g_clientTls[context] = clientTls;
    else if (clientTls)
        SSL_CTX_free(clientTls);
    g_making = false;
    g_changed.notify_all();
    return context;
}

void LwsDestroyContext(lws_context* context) {
    if (!context)
        return;
    lws_context_destroy(context);
    SSL_CTX* clientTls = nullptr;
    {
        std::lock_guard guard(g_lock);
        const auto it = g_clientTls.find(context);
        if (it != g_clientTls.end()) {
            clientTls = it->second;
            g_clientTls.erase(it);
        }
    }
    // A connection's TLS object still held keeps its own reference.
    if (clientTls)
        SSL_CTX_free(clientTls);
}

int LwsClientTlsContexts() {
    std::lock_guard guard(g_lock);
    return static_cast<int>(g_clientTls.size());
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
