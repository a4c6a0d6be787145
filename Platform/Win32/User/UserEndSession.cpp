// The end of the session: Linux ends a program by SIGTERM (and a terminal by SIGINT) where
// Windows ends the user's session. A program that asks for it gets either signal as
// WM_ENDSESSION (wParam TRUE, lParam ENDSESSION_LOGOFF) sent to each of its top-level
// windows, on the windows' own threads, so it shuts down by its own path. The handler only
// wakes a watcher thread (nothing else is safe in a signal handler); the watcher sends the
// messages. Only the first signal counts: a second one during the shut-down changes
// nothing. A signal that comes before the process has a top-level window (message-only
// windows do not count: Windows sends them no end of session) is kept until it has one, so
// a program stopped while it starts still ends by its own path; one that ends without ever
// making a window ends with its own exit code.
//
// The watcher waits for no window's answer. A window whose thread has stopped taking
// messages must not hold up the others; nor may it lose the message, as a send that gives
// up after a time-out withdraws what its target had not taken yet: nobody would then end
// that program. So each window's message is queued on its thread, which handles it as a
// sent message the next time it takes messages.
#include "UserInternal.h"

#include "UserTestHooks.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::once_flag g_installOnce;
int g_wakePipe[2] = {-1, -1};
std::atomic<int> g_signal{0};
struct sigaction g_previous[2];

void OnEndSignal(int sig) {
    int expected = 0;
    if (!g_signal.compare_exchange_strong(expected, sig))
        return;
    const int saved = errno;
    const char byte = 1;
    ssize_t written;
    do {
        written = write(g_wakePipe[1], &byte, 1);
    } while (written < 0 && errno == EINTR);
    errno = saved;
}

std::vector<HWND> TopLevelWindows() {
    using namespace win32::user;
    std::vector<HWND> windows;
    std::lock_guard guard(M().lock);
    for (uint32_t id : M().topLevel)
        if (Window* w = FindLocked(id); w && !w->messageOnly)
            windows.push_back(H(id));
    return windows;
}

// Waits until the process has a top-level window; the watcher's only task meanwhile.
std::vector<HWND> WaitForTopLevelWindows() {
    for (;;) {
        std::vector<HWND> windows = TopLevelWindows();
        if (!windows.empty())
            return windows;
        // A look every few milliseconds: the window comes at the program's own pace.
        pollfd wake{g_wakePipe[0], POLLIN, 0};
        if (poll(&wake, 1, 20) > 0) {
            char byte = 0;
            if (read(g_wakePipe[0], &byte, 1) == 0)
                return {};
        }
    }
}

void WatchForEndSignal() {
    for (;;) {
        char byte = 0;
        const ssize_t got = read(g_wakePipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        const std::vector<HWND> windows = WaitForTopLevelWindows();
        for (HWND window : windows)
            if (IsWindow(window))
                SendNotifyMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    }
}

} // namespace

namespace win32 {

void EnableEndSessionSignals() {
    std::call_once(g_installOnce, [] {
        if (pipe(g_wakePipe) != 0)
            return;
        std::thread(&WatchForEndSignal).detach();
        struct sigaction action = {};
        action.sa_handler = &OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &g_previous[0]);
        sigaction(SIGINT, &action, &g_previous[1]);
    });
}

bool EndSessionAsked() {
    return g_signal.load() != 0;
}

} // namespace win32

namespace win32test {

void RearmEndSessionSignals() {
    g_signal = 0;
}

} // namespace win32test
