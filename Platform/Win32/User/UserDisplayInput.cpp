// The person's input on the display, turned into the messages Windows sends for it. The
// backend calls in from its own thread; what a mouse action reaches is found on the thread
// that owns the window (hit-testing asks the windows), and the messages go as the test
// driver plays them (PlayPointer). Keys go to the focus of the thread that owns the window
// with the keyboard, posted in the order they came.
#include "UserDisplay.h"

#include "UserInternal.h"

#include <cstdlib>
#include <mutex>

namespace win32::display {

namespace {

using user::FindLocked;
using user::H;
using user::M;
using user::ThreadQueue;
using user::Window;

std::shared_ptr<ThreadQueue> QueueOfWindow(uint32_t id) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(id);
    return w ? w->queue : nullptr;
}

// Runs fn with the window on its owner thread, when the window still lives then.
void OnWindowThread(uint32_t id, std::function<void(HWND)> fn) {
    auto q = QueueOfWindow(id);
    if (!q)
        return;
    user::PostCall(q, [id, fn = std::move(fn)] {
        if (IsWindow(H(id)))
            fn(H(id));
    });
}

// The last press, for telling a double click: the same button on the same window within
// the system's interval and its double-click rectangle.
struct LastPress {
    std::mutex lock;
    uint32_t target = 0;
    Button button = Button::Left;
    DWORD time = 0;
    POINT at{};
    bool armed = false;
};
LastPress& Last() {
    static LastPress* last = new LastPress;
    return *last;
}

bool IsDoubleClick(HWND target, Button button, DWORD time, POINT at) {
    LastPress& last = Last();
    std::lock_guard guard(last.lock);
    const bool near = std::abs(at.x - last.at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                      std::abs(at.y - last.at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    const bool twice = last.armed && last.target == user::Id(target) && last.button == button &&
                       time - last.time <= GetDoubleClickTime() && near;
    // A double click ends the pair: the third press starts a new one.
    last.armed = !twice;
    last.target = user::Id(target);
    last.button = button;
    last.time = time;
    last.at = at;
    return twice;
}

UINT DownMessage(Button b) {
    return b == Button::Left ? WM_LBUTTONDOWN : b == Button::Right ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
}
int ButtonKey(Button b) {
    return b == Button::Left ? VK_LBUTTON : b == Button::Right ? VK_RBUTTON : VK_MBUTTON;
}

enum class Action { Move, Press, Release, Wheel };

// On the thread of `top`: what the mouse reaches at the point, and the messages for it. A
// point of another thread's window is carried there once.
void Deliver(HWND top, POINT screen, Action action, Button button, DWORD time, int delta, bool carried) {
    HWND target = GetCapture();
    LRESULT hit = HTCLIENT;
    if (!target) {
        HWND under = WindowFromPoint(screen);
        if (!under) {
            user::MouseMovedTo(nullptr, screen);
            return;
        }
        if (GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) {
            if (!carried)
                OnWindowThread(user::Id(under),
                               [=](HWND) { Deliver(top, screen, action, button, time, delta, true); });
            return;
        }
        target = user::PointerTarget(under, screen, hit);
        if (!target)
            return;
    }
    switch (action) {
    case Action::Move:
        user::PlayPointer(target, screen, hit, WM_MOUSEMOVE, {{WM_MOUSEMOVE, user::HeldKeys()}});
        break;
    case Action::Press: {
        const bool twice = IsDoubleClick(target, button, time, screen);
        const bool doubles = hit != HTCLIENT || (GetClassLongW(target, GCL_STYLE) & CS_DBLCLKS) != 0;
        const UINT down = DownMessage(button);
        const UINT message = twice && doubles ? down + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN) : down;
        user::SetKeyDown(ButtonKey(button), true);
        user::PlayPointer(target, screen, hit, down, {{message, user::HeldKeys()}});
        break;
    }
    case Action::Release:
        user::SetKeyDown(ButtonKey(button), false);
        user::PlayPointer(target, screen, hit, 0, {{DownMessage(button) + 1, user::HeldKeys()}});
        break;
    case Action::Wheel:
        SetCursorPos(screen.x, screen.y);
        PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(user::HeldKeys(), static_cast<WORD>(delta)),
                     MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
        break;
    }
}

} // namespace

void PointerMoved(uint32_t top, POINT screen) {
    OnWindowThread(top, [=](HWND t) { Deliver(t, screen, Action::Move, Button::Left, 0, 0, false); });
}

void PointerButton(uint32_t top, POINT screen, Button button, bool down, DWORD time) {
    OnWindowThread(top, [=](HWND t) {
        Deliver(t, screen, down ? Action::Press : Action::Release, button, time, 0, false);
    });
}

void PointerWheel(uint32_t top, POINT screen, int delta) {
    OnWindowThread(top, [=](HWND t) { Deliver(t, screen, Action::Wheel, Button::Left, 0, delta, false); });
}

void PointerLeft(uint32_t top) {
    OnWindowThread(top, [](HWND) {
        POINT at{};
        GetCursorPos(&at);
        if (!GetCapture())
            user::MouseMovedTo(nullptr, at);
    });
}

void KeyEvent(uint32_t top, UINT vk, UINT scanCode, bool extended, bool down, bool alt) {
    HWND to = nullptr;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(top);
        if (!w || !w->queue)
            return;
        // The focus of the thread with the keyboard; its active window when none has it.
        const uint32_t focus = w->queue->focus;
        const uint32_t active = w->queue->active;
        to = FindLocked(focus) ? H(focus) : FindLocked(active) ? H(active) : H(top);
    }
    static std::mutex heldLock;
    static bool held[256] = {};
    bool repeat = false;
    {
        std::lock_guard guard(heldLock);
        repeat = down && held[vk & 0xFF];
        held[vk & 0xFF] = down;
    }
    // A disabled window takes no keys, nor does anything in it: the owner of a modal dialog
    // on another thread, with the server's focus on it, is neither typed into nor closed.
    {
        std::lock_guard guard(M().lock);
        const Window* w = FindLocked(user::Id(to));
        for (int depth = 0; w && depth < 64; ++depth) {
            if (w->style & WS_DISABLED)
                return;
            w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr;
        }
    }
    // Alt held, or F10, makes a system key; so does Alt itself.
    const bool system = alt || vk == VK_F10 || vk == VK_MENU;
    const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    LPARAM lParam = 1 | static_cast<LPARAM>(scanCode & 0xFF) << 16 | user::kFromKeyboard;
    if (extended)
        lParam |= LPARAM{1} << 24;
    if (alt)
        lParam |= LPARAM{1} << 29;
    if (repeat || !down)
        lParam |= LPARAM{1} << 30;
    if (!down)
        lParam |= LPARAM{1} << 31;
    PostMessageW(to, message, static_cast<WPARAM>(vk), lParam);
}

void FocusIn(uint32_t top) {
    OnWindowThread(top, [](HWND t) {
        // A window disabled under a modal dialog does not take activation: the dialog keeps it.
        if (IsWindowVisible(t) && IsWindowEnabled(t) && GetActiveWindow() != t)
            SetActiveWindow(t);
    });
}

void FocusOut(uint32_t top) {
    OnWindowThread(top, [](HWND t) {
        if (GetActiveWindow() != t)
            return;
        SetActiveWindow(nullptr);
        std::lock_guard guard(M().lock);
        if (M().foreground == user::Id(t))
            M().foreground = 0;
    });
}

void CloseAsked(uint32_t top) {
    OnWindowThread(top, [](HWND t) {
        // The owner of a modal dialog cannot be closed while the dialog runs.
        if (IsWindowEnabled(t))
            PostMessageW(t, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
}

void PlacedOutside(uint32_t top, RECT rect) {
    OnWindowThread(top, [rect](HWND t) {
        RECT now{};
        GetWindowRect(t, &now);
        if (EqualRect(&now, &rect))
            return;
        SetWindowPos(t, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

} // namespace win32::display
