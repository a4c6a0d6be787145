/*
 * Hands each debug line to as many as four places: a captured list, a kept file, a hook and
 * stderr. One process-wide sink, guarded by its lock, holds the first three settings, while the
 * stderr echo is decided once from the environment. The narrow call converts its text and goes
 * through the wide one. The platform reset clears the sink, so one test's settings do not reach
 * the next.
 */
#include "Debug.h"
#include "DebugHooks.h"

#include "TestHooks.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <mutex>

namespace {

struct Sink {
    std::mutex lock;
    bool capture = false;
    std::vector<std::wstring> lines;
    std::shared_ptr<const std::function<void(const std::wstring&)>> hook;
    // The file every line is also kept in (-1: none); one write a line, so that what a
    // killed process sent before its end is there.
    int keep = -1;
};

void CloseKept(Sink& sink) {
    if (sink.keep >= 0)
        ::close(sink.keep);
    sink.keep = -1;
}

Sink& TheSink() {
    // Made on first use and never deleted, so code that runs during static construction or at exit
    // can still send lines.
    static Sink* sink = new Sink;
    return *sink;
}

bool EchoToStderr() {
    static const bool echo = [] {
        const char* v = getenv("TELVA_DEBUG_STDERR");
        return v && strcmp(v, "1") == 0;
    }();
    return echo;
}

const bool kRegistered = win32test::RegisterResetHook([] {
    auto& sink = TheSink();
    std::lock_guard guard(sink.lock);
    sink.capture = false;
    sink.lines.clear();
    sink.hook.reset();
    CloseKept(sink);
});

} // namespace

void OutputDebugStringW(LPCWSTR lpOutputString) {
    if (!lpOutputString)
        return;
    auto& sink = TheSink();
    std::shared_ptr<const std::function<void(const std::wstring&)>> hook;
    {
        std::lock_guard guard(sink.lock);
        if (sink.capture)
            sink.lines.emplace_back(lpOutputString);
        if (sink.keep >= 0) {
            // The log's own lines end in a line break; a line sent without one gets one.
            std::string line = win32::WideToUtf8(lpOutputString);
            if (line.empty() || line.back() != '\n')
                line += '\n';
            // A write may take just part of the line, so the loop goes on from the first byte not
            // yet written.
            for (size_t at = 0; at < line.size();) {
                const ssize_t n = ::write(sink.keep, line.data() + at, line.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
        }
        // Copying the pointer under the lock keeps the hook alive if another thread replaces it,
        // and lets it run unlocked: a hook that waits, or sends a line itself, does not block on
        // the sink.
        hook = sink.hook;
    }
    if (hook)
        (*hook)(lpOutputString);
    if (EchoToStderr()) {
        std::string text = win32::WideToUtf8(lpOutputString);
        fputs(text.c_str(), stderr);
    }
}

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString)
        OutputDebugStringW(win32::Utf8ToWide(lpOutputString).c_str());
}

BOOL IsDebuggerPresent() {
    return FALSE;
}

namespace win32test {
void CaptureDebugOutput(bool on) {
    auto& sink = TheSink();
    std::lock_guard guard(sink.lock);
    sink.capture = on;
}
std::vector<std::wstring> DebugOutput() {
    auto& sink = TheSink();
    std::lock_guard guard(sink.lock);
    return sink.lines;
}
void ClearDebugOutput() {
    auto& sink = TheSink();
    std::lock_guard guard(sink.lock);
    sink.lines.clear();
}
bool KeepDebugOutputIn(const std::string& path) {
    auto& sink = TheSink();
    std::lock_guard guard(sink.lock);
    // The earlier file is closed first, so when the new one fails to open, none is kept.
    CloseKept(sink);
    if (path.empty())
        return true;
    sink.keep = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return sink.keep >= 0;
}
void OnDebugOutput(std::function<void(const std::wstring&)> hook) {
    auto& sink = TheSink();
    std::lock_guard guard(sink.lock);
    // An empty function becomes a null pointer, so the sender's one null test is enough.
    sink.hook =
        hook ? std::make_shared<const std::function<void(const std::wstring&)>>(std::move(hook)) : nullptr;
}
} // namespace win32test
