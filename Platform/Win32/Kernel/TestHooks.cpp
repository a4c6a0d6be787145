/*
 * Keeps a lock-guarded, process-wide list of reset callbacks and runs them in the order they were
 * registered.
 */
#include "TestHooks.h"

#include <mutex>
#include <vector>

namespace win32test {

namespace {
struct Hooks {
    std::mutex lock;
    std::vector<std::function<void()>> list;
};
Hooks& All() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}
} // namespace

bool RegisterResetHook(std::function<void()> hook) {
    auto& hooks = All();
    std::lock_guard guard(hooks.lock);
    hooks.list.push_back(std::move(hook));
    return true;
}

void ResetPlatform() {
    std::vector<std::function<void()>> copy;
    {
        auto& hooks = All();
        std::lock_guard guard(hooks.lock);
        // Hooks run from a copy with the lock released, so one may call RegisterResetHook without
        // deadlock.
        copy = hooks.list;
    }
    for (auto& hook : copy)
        hook();
}

} // namespace win32test
