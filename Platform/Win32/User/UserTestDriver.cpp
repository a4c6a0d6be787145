/*
 * Finds windows by walking the window tree, plays pointer and key input on them, steps the test
 * clock and reads back text and drawings. Input methods check or resolve their target on the
 * calling thread, then hand Act a closure that queues the messages on the window's owner thread.
 * Act then lets those messages be handled: PumpOwn runs them when the caller owns the window, and
 * WaitIdle waits for the other thread otherwise. Own messages pass through DispatchOne, so the
 * pre-translation hook and the dialog manager see them before the window does.
 */
#include "UserTestDriver.h"

#include "Clock.h"
#include "Gdi.h"
#include "Text.h"
#include "UserInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace win32test {

namespace {

using win32::user::PlayPointer;
using win32::user::PointerMessage;
using win32::user::PointerTarget;
using win32::user::SetKeyDown;

constexpr DWORD kWaitMs = 10000;

DWORD OwnerOf(HWND h) {
    return GetWindowThreadProcessId(h, nullptr);
}

std::wstring ClassOf(HWND h) {
    wchar_t name[256] = {};
    GetClassNameW(h, name, 256);
    return name;
}

// Drops each "&" and keeps the character after it, so "E&xit" gives "Exit" and "A && B" gives "A &
// B". A final "&" has nothing to mark and stays.
std::wstring WithoutMnemonics(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

// Visits a window before its descendants. `stop` is one flag shared by the whole recursion, so a
// match deep in the tree also ends the loops of the outer levels.
void Walk(HWND h, const std::function<bool(HWND)>& visit, bool& stop) {
    for (HWND c = GetTopWindow(h); c && !stop; c = GetWindow(c, GW_HWNDNEXT)) {
        if (visit(c)) {
            stop = true;
            return;
        }
        Walk(c, visit, stop);
    }
}

BOOL CALLBACK Collect(HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
}

// With a root, only its descendants are tested, not the root itself. Without one, each top-level
// window of this process is tested first and then its descendants.
HWND Search(HWND root, const std::function<bool(HWND)>& match) {
    bool stop = false;
    HWND found = nullptr;
    auto visit = [&](HWND h) {
        if (match(h)) {
            found = h;
            return true;
        }
        return false;
    };
    if (root) {
        Walk(root, visit, stop);
        return found;
    }
    std::vector<HWND> tops;
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&tops));
    for (HWND t : tops) {
        DWORD pid = 0;
        GetWindowThreadProcessId(t, &pid);
        // EnumWindows also reports windows of other processes, which the driver must not touch.
        if (pid != GetCurrentProcessId())
            continue;
        if (visit(t))
            return found;
        Walk(t, visit, stop);
        if (stop)
            return found;
    }
    return nullptr;
}

std::atomic<PreTranslateHook> g_preTranslate{nullptr};

// What the thread's own loop does with one message: the program's pre-translation, then the
// dialog manager takes a dialog's keys.
void DispatchOne(MSG& m) {
    // The hook is loaded once, so the pointer tested is the one called even if another thread
    // replaces it meanwhile.
    if (PreTranslateHook hook = g_preTranslate.load(); hook && hook(&m))
        return;
    if (m.hwnd) {
        HWND root = GetAncestor(m.hwnd, GA_ROOT);
        // "#32770" is the system's dialog class. When IsDialogMessageW returns TRUE it has already
        // processed the message, and dispatching it again would handle the key twice.
        if (root && UiDriver::IsClass(root, L"#32770") && IsDialogMessageW(root, &m))
            return;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
}

void PumpOwn() {
    // The bound ends the pump even when handlers keep posting new messages; whatever is left stays
    // queued.
    for (int i = 0; i < 100000; ++i) {
        MSG m;
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            return;
        // Taking WM_QUIT here removes it from the outer loop's queue, so it is posted again. The
        // return must follow at once, or the next peek would take it back.
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam)); // the loop that runs the thread ends
            return;
        }
        DispatchOne(m);
    }
}

} // namespace

void SetPreTranslateHook(PreTranslateHook hook) {
    g_preTranslate.store(hook);
}

POINT UiDriver::Centre(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return POINT{(r.right - r.left) / 2, (r.bottom - r.top) / 2};
}

bool UiDriver::Act(HWND hwnd, const std::function<void()>& post) {
    // A null window stands for the calling thread; owner 0 means that the window no longer exists.
    DWORD owner = hwnd ? OwnerOf(hwnd) : GetCurrentThreadId();
    if (!owner)
        return false;
    if (owner == GetCurrentThreadId()) {
        post();
        PumpOwn();
        return true;
    }
    uint64_t before = 0;
    RunOnThread(owner, [&] {
        post();
        // Read on the owner thread after the input is queued, so an idle period from before the
        // input cannot satisfy the wait below.
        before = IdleCount(owner);
    });
    return WaitIdle(owner, before, kWaitMs);
}

// ---- finding ----

HWND UiDriver::Find(int controlId) const {
    return Search(m_root, [&](HWND h) {
        // The style test comes first because only child windows have a control id.
        return (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) && GetDlgCtrlID(h) == controlId;
    });
}

HWND UiDriver::FindText(std::wstring_view text, std::wstring_view className) const {
    return Search(m_root, [&](HWND h) {
        if (!className.empty() && !IsClass(h, className))
            return false;
        std::wstring t = Text(h);
        return t == text || WithoutMnemonics(t) == text;
    });
}

HWND UiDriver::FindClass(std::wstring_view className, int nth) const {
    int seen = 0;
    // `seen` goes up only on a class match, since && skips it otherwise. With nth = 1 the first
    // match compares 0 and the second compares 1 and is taken.
    return Search(m_root, [&](HWND h) { return IsClass(h, className) && seen++ == nth; });
}

// ---- input ----

bool UiDriver::MouseButton(HWND hwnd, POINT client, UINT down, UINT up, UINT dbl, int clicks) {
    LRESULT hit = HTCLIENT;
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    HWND target = PointerTarget(hwnd, screen, hit);
    if (!target)
        return false;
    // Only classes with CS_DBLCLKS get the double-click message. Two clicks play move, down, up,
    // dbl, up for them, and move, down, up, down, up for the rest.
    const bool doubles = (GetClassLongW(target, GCL_STYLE) & CS_DBLCLKS) != 0;
    const WPARAM keyFlag = down == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON;
    std::vector<PointerMessage> messages{{WM_MOUSEMOVE, 0}};
    for (int i = 0; i < clicks; ++i) {
        messages.push_back({(i == 1 && doubles) ? dbl : down, keyFlag});
        messages.push_back({up, 0});
    }
    return Act(target, [&] { PlayPointer(target, screen, hit, down, messages); });
}

bool UiDriver::Click(HWND hwnd) {
    return Click(hwnd, Centre(hwnd));
}

bool UiDriver::Click(HWND hwnd, POINT client) {
    return MouseButton(hwnd, client, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, 1);
}

bool UiDriver::DoubleClick(HWND hwnd, POINT client) {
    return MouseButton(hwnd, client, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, 2);
}

bool UiDriver::RightClick(HWND hwnd, POINT client) {
    return MouseButton(hwnd, client, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, 1);
}

bool UiDriver::Hover(HWND hwnd, POINT client) {
    LRESULT hit = HTCLIENT;
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    HWND target = PointerTarget(hwnd, screen, hit);
    if (!target)
        return false;
    return Act(target, [&] { PlayPointer(target, screen, hit, WM_MOUSEMOVE, {{WM_MOUSEMOVE, 0}}); });
}

bool UiDriver::Type(HWND hwnd, std::wstring_view text) {
    if (!hwnd || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd))
        return false;
    std::wstring copy(text);
    return Act(hwnd, [&] {
        // SetFocus works on windows of the calling thread, so it has to run inside the closure.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        for (wchar_t ch : copy) {
            if (ch == L'\n') {
                PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 1);
                // Key-up lParam: repeat count 1, with bits 30 and 31 set for "was down" and "being
                // released".
                PostMessageW(hwnd, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
            } else {
                PostMessageW(hwnd, WM_CHAR, ch, 1);
            }
        }
    });
}

bool UiDriver::PressKey(HWND hwnd, int vk, UINT modifiers) {
    if (hwnd && (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)))
        return false;
    HWND owner = hwnd ? hwnd : m_root;
    bool alt = (modifiers & MK_ALT) != 0;
    // Modifiers go down before Act and come up after it, because handlers ask for the key state
    // while the messages run.
    if (modifiers & MK_SHIFT)
        SetKeyDown(VK_SHIFT, true);
    if (modifiers & MK_CONTROL)
        SetKeyDown(VK_CONTROL, true);
    if (alt)
        SetKeyDown(VK_MENU, true);
    bool ok = Act(owner, [&] {
        if (hwnd && GetFocus() != hwnd)
            SetFocus(hwnd);
        HWND focus = GetFocus();
        HWND to = focus ? focus : GetActiveWindow();
        if (!to)
            return;
        SetKeyDown(vk, true);
        // With Alt held the key travels as a WM_SYSKEY message, and bit 29 of lParam (0x20000000)
        // tells that Alt is down.
        PostMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), alt ? 0x20000001 : 1);
        PostMessageW(to, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk),
                     static_cast<LPARAM>(alt ? 0xE0000001u : 0xC0000001u));
    });
    SetKeyDown(vk, false);
    if (modifiers & MK_SHIFT)
        SetKeyDown(VK_SHIFT, false);
    if (modifiers & MK_CONTROL)
        SetKeyDown(VK_CONTROL, false);
    if (alt)
        SetKeyDown(VK_MENU, false);
    return ok;
}

bool UiDriver::Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hwnd))
        return false;
    bool posted = false;
    bool ok = Act(hwnd, [&] { posted = PostMessageW(hwnd, msg, wParam, lParam) != FALSE; });
    return ok && posted;
}

void UiDriver::Settle() {
    PumpOwn();
}

bool UiDriver::AdvanceClock(ULONGLONG ms) {
    constexpr LONGLONG kMs = 1000000;
    const LONGLONG end = win32::ClockNowNs() + static_cast<LONGLONG>(ms) * kMs;
    const DWORD self = GetCurrentThreadId();
    for (int guard = 0; guard < 100000; ++guard) {
        PumpOwn();
        LONGLONG now = win32::ClockNowNs();
        if (now >= end)
            return true;
        std::vector<DWORD> threads = UiThreads();
        LONGLONG next = NextTimerDueNs(0);
        // Stops at the earliest timer, or at `end` when none is due before it. A timer already
        // overdue gives `now`, hence step 0: the clock stands still while its thread catches up.
        LONGLONG target = (next < 0 || next > end) ? end : std::max(next, now);
        // Rounds up to whole milliseconds so the timer is really due afterwards: 2,300,000 ns
        // gives 3 ms, where rounding down would stop short at 2.
        LONGLONG step = (target - now + kMs - 1) / kMs;
        std::vector<uint64_t> before;
        // Counted before the clock moves, so the idle that follows the timer's handling is sure to
        // be a later one.
        for (DWORD t : threads)
            before.push_back(IdleCount(t));
        if (step > 0)
            win32test::AdvanceClock(static_cast<ULONGLONG>(step)); // the clock's own, not this member
        LONGLONG after = win32::ClockNowNs();
        for (size_t i = 0; i < threads.size(); ++i) {
            // This thread cannot wait for itself; its timers run in PumpOwn on the next pass.
            if (threads[i] == self)
                continue;
            LONGLONG due = NextTimerDueNs(threads[i]);
            // Waits only for threads with something due or still busy. An idle thread with nothing
            // to do might not go idle again, and the wait would time out.
            if ((due >= 0 && due <= after) || !IsIdle(threads[i])) {
                if (!WaitIdle(threads[i], before[i], kWaitMs))
                    return false;
            }
        }
    }
    return false;
}

// ---- reading ----

bool UiDriver::IsClass(HWND hwnd, std::wstring_view className) {
    return win32::EqualsNoCase(ClassOf(hwnd), className);
}

std::wstring UiDriver::Text(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // One extra character leaves room for the terminator; the second call's count then sets the
    // real length.
    std::wstring s(static_cast<size_t>(std::max(n, 0)) + 1, L'\0');
    n = GetWindowTextW(hwnd, s.data(), static_cast<int>(s.size()));
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

bool UiDriver::Visible(HWND hwnd) {
    return IsWindowVisible(hwnd) != FALSE;
}

bool UiDriver::Enabled(HWND hwnd) {
    return IsWindowEnabled(hwnd) != FALSE;
}

RECT UiDriver::ScreenRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT UiDriver::Rect(HWND hwnd) {
    RECT r = ScreenRect(hwnd);
    if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

win32::Drawing UiDriver::Drawing(HWND hwnd, bool withChildren) {
    // RDW_UPDATENOW without RDW_INVALIDATE paints only what is already invalid, so reading the
    // drawing does not force a full repaint.
    Act(hwnd,
        [&] { RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | (withChildren ? RDW_ALLCHILDREN : 0)); });
    return win32::WindowDrawing(hwnd, withChildren);
}

} // namespace win32test
