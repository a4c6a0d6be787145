#include "Debug.h"
#include "DebugHooks.h"

#include "TestHooks.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct Sink {
    std::mutex lock;
    bool capture = false;
    std::vector<std::wstring> lines;
    std::shared_ptr<const std::function<void(const std::wstring&)>> hook;
};

Sink& TheSink() {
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
void OnDebugOutput(std::function<void(const std::wstring&)> hook) {
    auto& sink = TheSink();
    std::lock_guard guard(sink.lock);
    sink.hook =
        hook ? std::make_shared<const std::function<void(const std::wstring&)>>(std::move(hook)) : nullptr;
}
} // namespace win32test
