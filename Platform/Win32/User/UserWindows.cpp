// Windows: the table, classes, creation and destruction, the default window procedure,
// window data, text, properties and the walks of the window tree.
#include "UserInternal.h"
#include "UserTestHooks.h"

#include "LastError.h"
#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace win32::user {

namespace {

// The mode is kept as an int so that the atomic can be read on any thread without a lock. It
// starts as Off, and the reset hook below turns it to Fatal, so off-thread calls go unreported
// until a reset has run or SetUiThreadCheck has been called.
std::atomic<int> g_checkMode{static_cast<int>(win32test::UiThreadCheck::Off)};
std::mutex g_violationLock;
// Held by a pointer that is not deleted, so the list has no destructor run at exit and a thread
// still reporting at that point finds it intact. g_violationLock guards its contents.
std::vector<std::string>* g_violations = new std::vector<std::string>;

// The bool exists for its initialiser, which registers the hook while statics are being set up.
// Each reset goes back to the strictest mode and drops violations left by an earlier test, so one
// test's findings do not show up in the next.
const bool kResetRegistered = win32test::RegisterResetHook([] {
    g_checkMode.store(static_cast<int>(win32test::UiThreadCheck::Fatal));
    std::lock_guard guard(g_violationLock);
    g_violations->clear();
});

// Needs the table lock. An atom matches whatever the instance is. For a name, a class of the
// caller's own instance wins over a system or CS_GLOBALCLASS one, even if the global one stands
// earlier in the list, because a global match is kept aside and the walk goes on.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance) {
    auto& m = M();
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& c : m.classes)
            if (c->atom == atom)
                return c;
        return nullptr;
    }
    std::shared_ptr<WindowClass> global;
    for (auto& c : m.classes) {
        if (!EqualsNoCase(c->name, name))
            continue;
        // A null instance accepts the first non-global class of that name. A class of another
        // instance is a last resort: it fills the empty fallback, and a system or global class
        // found later replaces it.
        if (c->system || (c->wc.style & CS_GLOBALCLASS))
            global = c;
        else if (c->wc.hInstance == instance || !instance)
            return c;
        else
            global = global ? global : c;
    }
    return global;
}

// The window must still be in the table, as its parent and id are read from there; DestroyWindow
// therefore calls this before tearing the tree down. The values are copied under the lock and the
// message goes out after it is released, since the parent's procedure may run arbitrary code.
void SendParentNotify(HWND hwnd, UINT event) {
    HWND parent = nullptr;
    int id = 0;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w || !(w->style & WS_CHILD) || (w->exStyle & WS_EX_NOPARENTNOTIFY))
            return;
        parent = H(w->parent);
        id = static_cast<int>(w->controlId);
    }
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, id), reinterpret_cast<LPARAM>(hwnd));
}

// The last steps of destruction: the window leaves the table.
void Forget(uint32_t id) {
    // This reference keeps the window alive after the table entry is erased, so the queue, region
    // and menu can still be reached below without the lock.
    std::shared_ptr<Window> w;
    {
        std::lock_guard guard(M().lock);
        auto it = M().windows.find(id);
        if (it == M().windows.end())
            return;
        w = it->second;
        w->destroyed = true;
        // A window that was counted as waiting for paint has to give its count back here, or the
        // queue would go on reporting a pending paint for a window that is gone.
        if (w->paintCounted && w->queue) {
            w->queue->paintPending.fetch_sub(1);
            w->paintCounted = false;
        }
        M().windows.erase(it);
        // The id is taken out of both the parent's children and the top-level list without asking
        // which one held it; erasing an id that is absent does nothing.
        if (Window* p = FindLocked(w->parent))
            std::erase(p->children, id);
        std::erase(M().topLevel, id);
        // The queue outlives the window, so any role that names this id is cleared. Otherwise the
        // queue would still give a dead handle as its focus, active or capture window.
        if (w->queue) {
            if (w->queue->focus == id)
                w->queue->focus = 0;
            if (w->queue->active == id)
                w->queue->active = 0;
            if (w->queue->capture == id)
                w->queue->capture = 0;
        }
        if (M().foreground == id)
            M().foreground = 0;
    }
    // Timers are removed through the queue's own Change and after the table lock has been dropped.
    // A timer left behind would go on naming this window.
    if (w->queue)
        w->queue->Change(
            [&] { std::erase_if(w->queue->timers, [&](const Timer& t) { return t.hwnd == id; }); });
    if (w->listed)
        list::Withdraw(H(id));
    DisplayForget(id);
    if (w->region)
        DeleteObject(w->region);
    // A child has no menu of its own: its hMenu argument was a control id and CreateWindowExW does
    // not store it as a menu. A top-level window's menu dies with the window.
    if (w->menu && !(w->style & WS_CHILD))
        DestroyMenu(w->menu);
}

// Messages run in two directions: WM_DESTROY goes from parent to child and WM_NCDESTROY from child
// to parent. For A with child B the order is A DESTROY, B DESTROY, B NCDESTROY, B forgotten, A
// NCDESTROY, A forgotten. A therefore still exists while B is taken apart.
void DestroyTree(uint32_t id) {
    HWND hwnd = H(id);
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(id);
        // The flag is set under the lock before the first message, so a WM_DESTROY handler that
        // destroys the same window again does not start a second pass.
        if (!w || w->destroying)
            return;
        w->destroying = true;
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    std::vector<uint32_t> children;
    {
        // The children are read after WM_DESTROY has been handled, because the handler may have
        // created or destroyed some. It is a copy, since each recursive call erases itself from
        // the real list; a child that vanishes in the meantime is skipped by the check at the top.
        std::lock_guard guard(M().lock);
        if (Window* w = FindLocked(id))
            children = w->children;
    }
    for (uint32_t c : children)
        DestroyTree(c);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    Forget(id);
}

} // namespace

// The caller must hold the table lock, and the pointer is good only while it stays held. Id 0, an
// unknown id and a window already marked destroyed all give null, so callers need one test. After
// releasing the lock, and after any message, look the window up again.
Window* FindLocked(uint32_t id) {
    if (!id)
        return nullptr;
    auto& m = M();
    auto it = m.windows.find(id);
    if (it == m.windows.end() || it->second->destroyed)
        return nullptr;
    return it->second.get();
}

Window* FindLocked(HWND hwnd) {
    return FindLocked(Id(hwnd));
}

// For callers that need the window beyond the lock: the shared pointer keeps the object alive,
// though the window may be destroyed in the meantime, which its destroyed flag then shows.
std::shared_ptr<Window> FindShared(HWND hwnd) {
    std::lock_guard guard(M().lock);
    auto it = M().windows.find(Id(hwnd));
    if (it == M().windows.end() || it->second->destroyed)
        return nullptr;
    return it->second;
}

uint32_t NewWindowId() {
    // Numbers come in blocks from the user's window list, so no two processes share one.
    static std::mutex lock;
    // Both start at 0, so the first call finds next >= end and fetches a block. With a step of 2,
    // a block of 4096 numbers yields 2048 handles before the next one is fetched.
    static uint32_t next = 0, end = 0;
    std::lock_guard guard(lock);
    if (next >= end) {
        next = list::AllocateBlock(4096);
        end = next + 4096;
    }
    uint32_t id = next;
    next += 2; // window handles are even, as Windows gives them
    return id;
}

// True means the caller may go on in this thread. That includes a missing window and one without a
// queue, such as the desktop, as there is no owner thread to go to. False means the work has to be
// handed to the owner, after the call has been recorded or the process aborted as the check mode
// asks.
bool OnOwnerThread(HWND hwnd, const char* what) {
    DWORD owner = 0;
    std::string cls;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w || !w->queue || w->thread == GetCurrentThreadId())
            return true;
        // The details are copied out so that formatting, printing and the violation lock are all
        // handled after the table lock is released.
        owner = w->thread;
        cls = WideToUtf8(w->cls ? w->cls->name : L"");
    }
    auto mode = static_cast<win32test::UiThreadCheck>(g_checkMode.load());
    if (mode != win32test::UiThreadCheck::Off) {
        char text[256];
        // snprintf cuts a long class name to fit the 256 bytes and still terminates the text.
        snprintf(text, sizeof(text), "%s on window %#x (class \"%s\") of thread %u from thread %u", what,
                 Id(hwnd), cls.c_str(), owner, GetCurrentThreadId());
        if (mode == win32test::UiThreadCheck::Fatal) {
            fprintf(stderr, "window state changed off its owner thread: %s\n", text);
            fflush(stderr);
            abort();
        }
        std::lock_guard guard(g_violationLock);
        g_violations->push_back(text);
    }
    return false;
}

// Runs fn on the thread that owns the window and gives back its result, directly if this is that
// thread. The window may go away between the lookup and the run, so fn must find it again under
// the lock and cope with its absence, as the callers in this file do.
LRESULT OnOwner(HWND hwnd, const char* what, std::function<LRESULT()> fn) {
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Holding the queue by shared pointer keeps it usable for RunOn even if the window is
        // destroyed once the lock is dropped.
        queue = w->queue;
    }
    if (OnOwnerThread(hwnd, what))
        return fn();
    // Some callers pass lambdas that capture their locals by reference, so this call must not
    // return before fn has finished.
    return RunOn(queue, std::move(fn));
}

// The class is marked both as system and as CS_GLOBALCLASS, so a lookup by name finds it from
// every instance, and UnregisterClassW refuses to remove it. There is no check for duplicates, so
// register each name once.
bool RegisterSystemClass(const wchar_t* name, WNDPROC proc, UINT style, int windowExtra, LPCWSTR cursor,
                         int background) {
    auto c = std::make_shared<WindowClass>();
    c->name = name;
    c->system = true;
    c->wc.cbSize = sizeof(WNDCLASSEXW);
    c->wc.style = style | CS_GLOBALCLASS;
    c->wc.lpfnWndProc = proc;
    c->wc.cbWndExtra = windowExtra;
    c->wc.hCursor = cursor ? LoadCursorW(nullptr, cursor) : nullptr;
    // A small integer stands in for a brush handle here. The WM_ERASEBKGND case in DefWindowProcW
    // reads values up to COLOR_MENUBAR + 1 as a system colour index plus one, and 0 means no
    // background brush.
    c->wc.hbrBackground = background ? reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(background)) : nullptr;
    std::lock_guard guard(M().lock);
    // The dialog class has the fixed atom 0x8002, so it can be found by number; the other classes
    // take the next free number.
    c->atom = EqualsNoCase(name, L"#32770") ? 0x8002 : M().nextAtom++;
    // The pointer refers to the class's own copy of the name, so it stays valid as long as the
    // class does and must be set again if the name is ever replaced.
    c->wc.lpszClassName = c->name.c_str();
    M().classes.push_back(c);
    return true;
}

void SetControl(HWND hwnd, std::unique_ptr<ControlState> state) {
    // Declared outside the locked block so that the previous control state is destroyed after the
    // lock is released; its destructor then cannot run under the table lock. If the window is
    // gone, the new state is simply freed on return.
    std::unique_ptr<ControlState> old;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w)
            return;
        old = std::move(w->control);
        w->control = std::move(state);
    }
}

// Gives null for a top-level window even when it has an owner, so the notifications built on this
// go to true parents and not to owners.
HWND ParentOf(HWND hwnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    return w && (w->style & WS_CHILD) ? H(w->parent) : nullptr;
}

// Zero is the answer both for a missing window and for a control whose id is 0.
int ControlIdOf(HWND hwnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    return w ? static_cast<int>(w->controlId) : 0;
}

DWORD StyleOf(HWND hwnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    return w ? w->style : 0;
}

DWORD ExStyleOf(HWND hwnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    return w ? w->exStyle : 0;
}

std::wstring TextOf(HWND hwnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    return w ? w->text : std::wstring();
}

RECT ClientRectOf(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// Fills in the common header of the caller's larger notification structure, or of a local one when
// the code alone is enough. The local header may live on the stack because SendMessageW returns
// after the parent has handled it. The result is the parent's, or 0 without a parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header) {
    NMHDR local{};
    NMHDR* h = header ? header : &local;
    h->hwndFrom = control;
    h->idFrom = static_cast<UINT_PTR>(ControlIdOf(control));
    h->code = code;
    HWND parent = ParentOf(control);
    if (!parent)
        return 0;
    return SendMessageW(parent, WM_NOTIFY, h->idFrom, reinterpret_cast<LPARAM>(h));
}

void CommandParent(HWND control, WORD code) {
    HWND parent = ParentOf(control);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(ControlIdOf(control), code),
                     reinterpret_cast<LPARAM>(control));
}

// The parent gets the first say on the colours. A null answer, or no parent at all, falls back to
// DefWindowProcW, which sets the text and background colours in hdc and supplies a system brush,
// so the control has something to paint with either way.
HBRUSH ControlColors(HWND control, HDC hdc, UINT ctlColorMsg) {
    HWND parent = ParentOf(control);
    if (!parent)
        return reinterpret_cast<HBRUSH>(DefWindowProcW(control, ctlColorMsg, reinterpret_cast<WPARAM>(hdc),
                                                       reinterpret_cast<LPARAM>(control)));
    HBRUSH b = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, ctlColorMsg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(control)));
    if (!b)
        b = reinterpret_cast<HBRUSH>(DefWindowProcW(control, ctlColorMsg, reinterpret_cast<WPARAM>(hdc),
                                                    reinterpret_cast<LPARAM>(control)));
    return b;
}

// A window without control state, or one whose font was not set, uses the stock GUI font, which is
// also what a missing window gets.
HFONT ControlFont(HWND hwnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    if (w && w->control && w->control->font)
        return w->control->font;
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Returns the object that was selected before; the caller should select it back when done drawing.
HGDIOBJ SelectControlFont(HWND hwnd, HDC hdc) {
    return SelectObject(hdc, ControlFont(hwnd));
}

} // namespace win32::user

using namespace win32;
using namespace win32::user;

namespace {

// Copies a wide text into a caller's buffer as GetWindowText does: at most max - 1
// characters and the terminator; the count copied.
int CopyOut(const std::wstring& text, LPWSTR buffer, int max) {
    if (!buffer || max <= 0)
        return 0;
    // One place is kept for the terminator: "window" into a buffer of 5 copies "wind", writes the
    // 0 at index 4 and returns 4. A buffer of 1 receives just the terminator and the result is 0.
    int n = std::min(static_cast<int>(text.size()), max - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// Property names ignore case, so both sides are compared in upper case. An atom becomes its number
// as text: atom 7 is "#7", and the string "#7" names the same property.
std::wstring PropKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name))
        return L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
    return ToUpper(name);
}

// Needs the table lock. The desktop is made on first use and stays in the window table, so
// ordinary lookups find it. It gets no queue, which marks it as a pseudo window, and it is not put
// into topLevel, so the walks do not return it as one of the windows.
HWND DesktopLocked() {
    auto& m = M();
    if (!m.desktop) {
        auto w = std::make_shared<Window>();
        w->id = NewWindowId();
        w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
        w->rect = Screen().bounds;
        w->client = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        w->cls = std::make_shared<WindowClass>();
        w->cls->name = L"#32769";
        w->cls->system = true;
        m.desktop = w->id;
        m.windows[w->id] = w;
    }
    return H(m.desktop);
}

// Made on first use like the desktop, again without a queue and outside topLevel. Code that lists
// windows therefore has to add it by itself, as TopLevelOrder and FindWindowExW do.
HWND TaskbarLocked() {
    auto& m = M();
    if (!m.taskbar) {
        auto w = std::make_shared<Window>();
        w->id = NewWindowId();
        w->style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS;
        w->exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
        w->rect = Screen().taskbar;
        w->client = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        w->cls = std::make_shared<WindowClass>();
        w->cls->name = L"Shell_TrayWnd";
        w->cls->system = true;
        m.taskbar = w->id;
        m.windows[w->id] = w;
    }
    return H(m.taskbar);
}

// A window without a queue has no thread to receive messages or to own it, so callers must answer
// from the stored data or refuse the operation.
bool IsPseudo(const Window& w) {
    return !w.queue;
}

// The top-level windows in z-order: every process's, with this process's own pseudo
// windows (the task bar) after them.
std::vector<uint32_t> TopLevelOrder() {
    // This is a snapshot of ids. The walks that use it call back into programs without holding the
    // lock, so an id may have died by the time it is reached.
    std::vector<uint32_t> order;
    for (auto& r : list::All())
        order.push_back(r.hwnd);
    std::lock_guard guard(M().lock);
    // Windows of this process that have not been published, for example while WM_CREATE is still
    // being handled, are missing from the shared list and are added here. The search prevents
    // listing the published ones twice.
    for (uint32_t id : M().topLevel)
        if (std::find(order.begin(), order.end(), id) == order.end()) {
            Window* w = FindLocked(id);
            if (w && !w->messageOnly)
                order.push_back(id);
        }
    TaskbarLocked();
    order.push_back(M().taskbar);
    return order;
}

// A null class accepts everything. A number is turned into a name through the classes registered
// in this process and the names are then compared, so an atom can also match a window whose class
// is known just by name. An unknown atom matches nothing.
bool ClassMatches(const std::wstring& have, LPCWSTR want) {
    if (!want)
        return true;
    if (IS_INTRESOURCE(want)) {
        std::lock_guard guard(M().lock);
        for (auto& c : M().classes)
            if (c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(want)))
                return EqualsNoCase(c->name, have);
        return false;
    }
    return EqualsNoCase(have, want);
}

} // namespace

// ---- classes ----

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // A class name must be a non-empty string; a number in its place is refused before it could be
    // read as a pointer.
    if (!wc || !wc->lpszClassName || (IS_INTRESOURCE(wc->lpszClassName)) || !*wc->lpszClassName ||
        wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(M().lock);
    for (auto& c : M().classes) {
        // System classes are left out of the duplicate test, so a program may register its own
        // class under the name of a built-in one, and FindClassLocked then prefers it for that
        // instance. The same name under two instances is also allowed.
        if (!c->system && EqualsNoCase(c->name, wc->lpszClassName) && c->wc.hInstance == wc->hInstance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    c->wc.cbSize = sizeof(WNDCLASSEXW);
    // The copied structure still points at the caller's strings, which may be freed after the
    // call. The class name, and the menu name unless it is a number, are redirected to the copies
    // held by the class.
    c->wc.lpszClassName = c->name.c_str();
    if (wc->lpszMenuName) {
        if (IS_INTRESOURCE(wc->lpszMenuName)) {
            c->menuIsId = true;
        } else {
            c->menuName = wc->lpszMenuName;
            c->wc.lpszMenuName = c->menuName.c_str();
        }
    }
    c->classExtra.resize(static_cast<size_t>(wc->cbClsExtra));
    c->atom = M().nextAtom++;
    M().classes.push_back(c);
    return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The older structure has no small icon, so that field stays null from the zero
    // initialisation; the shared path then does all the checks.
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof(ex);
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
    std::lock_guard guard(M().lock);
    auto c = FindClassLocked(lpClassName, hInstance);
    if (!c || c->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class cannot go while a live window uses it. The comparison is by object and not by name,
    // so windows of a same-named class from another instance do not stand in the way.
    for (auto& [id, w] : M().windows)
        if (w->cls == c && !w->destroyed) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    std::erase(M().classes, c);
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx) {
    std::lock_guard guard(M().lock);
    auto c = FindClassLocked(lpszClass, hInstance);
    if (!c || !lpwcx) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpwcx = c->wc;
    // The atom doubles as the true result. The name pointers in the returned structure point into
    // the class object, so they are valid just as long as the class stays registered.
    return c->atom;
}

BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
    WNDCLASSEXW ex{};
    BOOL r = GetClassInfoExW(hInstance, lpClassName, &ex);
    if (!r || !lpWndClass)
        return r;
    lpWndClass->style = ex.style;
    lpWndClass->lpfnWndProc = ex.lpfnWndProc;
    lpWndClass->cbClsExtra = ex.cbClsExtra;
    lpWndClass->cbWndExtra = ex.cbWndExtra;
    lpWndClass->hInstance = ex.hInstance;
    lpWndClass->hIcon = ex.hIcon;
    lpWndClass->hCursor = ex.hCursor;
    lpWndClass->hbrBackground = ex.hbrBackground;
    lpWndClass->lpszMenuName = ex.lpszMenuName;
    lpWndClass->lpszClassName = ex.lpszClassName;
    return r;
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    std::wstring name;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (w) {
            name = w->cls ? w->cls->name : L"";
        } else {
            // A window of another process is not in the table, so its class name comes from the
            // shared list. An error is set when neither knows the handle.
            list::Remote r;
            if (!list::Find(Id(hWnd), r)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            name = r.className;
        }
    }
    return CopyOut(name, lpClassName, nMaxCount);
}

ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const auto& wc = w->cls->wc;
    switch (nIndex) {
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(wc.hCursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(wc.hIcon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(wc.hIconSm);
    case GCLP_HMODULE:
        return reinterpret_cast<ULONG_PTR>(wc.hInstance);
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
    case GCL_STYLE:
        return wc.style;
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(wc.cbWndExtra);
    case GCL_CBCLSEXTRA:
        return static_cast<ULONG_PTR>(wc.cbClsExtra);
    case GCW_ATOM:
        return w->cls->atom;
    default:
        // Indexes from 0 up address the class's extra bytes, and a whole LONG_PTR must fit. With
        // 16 extra bytes and an 8-byte LONG_PTR, index 8 passes (8 + 8 = 16) and index 9 fails.
        // memcpy is used because the index need not be aligned.
        if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= w->cls->classExtra.size()) {
            LONG_PTR v;
            memcpy(&v, w->cls->classExtra.data() + nIndex, sizeof(v));
            return static_cast<ULONG_PTR>(v);
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

DWORD GetClassLongW(HWND hWnd, int nIndex) {
    return static_cast<DWORD>(GetClassLongPtrW(hWnd, nIndex));
}

// The class is shared, so a change reaches every window that has it. The background brush and
// cursor are read from the class each time DefWindowProcW needs them, so a new value also works
// for existing windows.
ULONG_PTR SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w || !w->cls) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto& wc = w->cls->wc;
    ULONG_PTR old = 0;
    switch (nIndex) {
    case GCLP_HBRBACKGROUND:
        old = reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(dwNewLong);
        break;
    case GCLP_HCURSOR:
        old = reinterpret_cast<ULONG_PTR>(wc.hCursor);
        wc.hCursor = reinterpret_cast<HCURSOR>(dwNewLong);
        break;
    case GCLP_HICON:
        old = reinterpret_cast<ULONG_PTR>(wc.hIcon);
        wc.hIcon = reinterpret_cast<HICON>(dwNewLong);
        break;
    case GCLP_HICONSM:
        old = reinterpret_cast<ULONG_PTR>(wc.hIconSm);
        wc.hIconSm = reinterpret_cast<HICON>(dwNewLong);
        break;
    case GCL_STYLE:
        old = wc.style;
        wc.style = static_cast<UINT>(dwNewLong);
        break;
    case GCLP_WNDPROC:
        old = reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
        // Existing windows keep their procedure, since CreateWindowExW copied it into each of
        // them; the new one applies to windows created from now on.
        wc.lpfnWndProc = reinterpret_cast<WNDPROC>(dwNewLong);
        break;
    default:
        if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= w->cls->classExtra.size()) {
            memcpy(&old, w->cls->classExtra.data() + nIndex, sizeof(old));
            memcpy(w->cls->classExtra.data() + nIndex, &dwNewLong, sizeof(dwNewLong));
            break;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return old;
}

// ---- creation and destruction ----

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
    // A thread that has been marked as killed gets no new windows, so its teardown is not outrun
    // by fresh ones.
    if (IsCurrentThreadKilled()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return nullptr;
    }
    const bool child = (dwStyle & WS_CHILD) != 0;
    const bool messageOnly = hWndParent == HWND_MESSAGE;
    auto queue = CurrentQueue();
    // The window is built up in a local object and enters the table further down, after the class,
    // the parent or owner, and the geometry are known. The early returns before that point need no
    // cleanup.
    auto w = std::make_shared<Window>();
    {
        std::lock_guard guard(M().lock);
        auto cls = FindClassLocked(lpClassName, hInstance);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // A child needs a live parent in this process, as the lookup does not consult the shared
        // list. The error tells apart a null parent from a handle that is not known.
        if (child) {
            Window* p = FindLocked(hWndParent);
            if (!p) {
                SetLastError(hWndParent ? ERROR_INVALID_WINDOW_HANDLE : 1406 /* ERROR_TLW_WITH_WSCHILD */);
                return nullptr;
            }
            w->parent = p->id;
        } else if (hWndParent && !messageOnly) {
            Window* p = FindLocked(hWndParent);
            if (!p) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // The owner of a top-level window is the top-level window above the one named.
            while (p && (p->style & WS_CHILD))
                p = FindLocked(p->parent);
            // Example: naming a button inside dialog D as the parent of a popup makes D the owner.
            // If a link in the chain is broken the window ends up without an owner.
            w->owner = p ? p->id : 0;
        }
        w->cls = cls;
        // The procedure is copied per window so that GWLP_WNDPROC can replace it for one window
        // and leave the class alone.
        w->proc = cls->wc.lpfnWndProc;
        w->extra.resize(static_cast<size_t>(cls->wc.cbWndExtra));
    }
    if (!child && !(dwStyle & WS_POPUP))
        dwStyle |= WS_CAPTION | WS_CLIPSIBLINGS; // an overlapped window always has a caption
    // X alone decides: with CW_USEDEFAULT the given Y is ignored. A work area starting at (0, 25)
    // puts a top-level window at (26, 51), and a child goes to (0, 0).
    if (X == CW_USEDEFAULT) {
        X = child ? 0 : Screen().workArea.left + 26;
        Y = child ? 0 : Screen().workArea.top + 26;
    }
    // The width decides for both sizes here. A work area of 1600 by 1000 gives a window of 1200 by
    // 750; a child gets an empty size.
    if (nWidth == CW_USEDEFAULT) {
        RECT wa = Screen().workArea;
        nWidth = child ? 0 : (wa.right - wa.left) * 3 / 4;
        nHeight = child ? 0 : (wa.bottom - wa.top) * 3 / 4;
    }
    w->id = NewWindowId();
    w->thread = GetCurrentThreadId();
    w->queue = queue;
    w->instance = hInstance;
    // The three show-state bits are held back, so the window is hidden and in its normal state
    // while the creation messages run. ShowWindow brings them in at the end, from dwStyle, which
    // still has them.
    w->style = dwStyle & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = dwExStyle;
    // One argument serves two purposes: for a child it is the control id, and for other windows
    // the menu. The raw value is stored as controlId in both cases, which is why GetDlgCtrlID
    // tests for WS_CHILD.
    w->controlId = reinterpret_cast<UINT_PTR>(hMenu);
    if (!child)
        w->menu = hMenu;
    w->messageOnly = messageOnly;
    w->rect = {X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
    w->client = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    const HWND hwnd = H(w->id);
    {
        std::lock_guard guard(M().lock);
        // The window has to be in the table before the hook and the first message, because both
        // are given the handle and everything they call looks it up there.
        M().windows[w->id] = w;
        if (child) {
            if (Window* p = FindLocked(w->parent))
                p->children.push_back(w->id); // a new child goes to the bottom: template order
        } else {
            // The front of the list is the top of the z-order, so a new top-level window starts
            // above the others, unlike a child.
            M().topLevel.insert(M().topLevel.begin(), w->id);
        }
    }
    CREATESTRUCTW cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = messageOnly ? nullptr : hWndParent;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.x = X;
    cs.y = Y;
    // The structure carries the style with the show bits and any added caption, while the window's
    // own style does not have the show bits yet.
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    CBT_CREATEWNDW cbt{&cs, HWND_TOP};
    // The hooks run before the window has had any message. A refusal can therefore remove it with
    // Forget alone, without WM_DESTROY or WM_NCDESTROY.
    if (CallCbtHooks(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) {
        Forget(w->id);
        return nullptr;
    }
    if (!child) {
        // The limits are filled in before sending so that a handler can change just the ones it
        // cares about. This comes before WM_NCCREATE, so a window procedure must cope with it
        // before it has set up any data of its own.
        MINMAXINFO mmi{};
        RECT wa = Screen().workArea;
        mmi.ptMaxSize = {wa.right - wa.left, wa.bottom - wa.top};
        mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
        mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    // A false answer ends the creation with WM_NCDESTROY, so a procedure that set up data here can
    // free it, but without WM_DESTROY. DefWindowProcW stores the title and sets up the scroll bars
    // on this message, so a procedure that does not pass it on has neither.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
        Forget(w->id);
        return nullptr;
    }
    // Until now the client area equalled the whole window rectangle. It has to be worked out
    // before WM_CREATE, because handlers commonly lay out their children by the client size.
    RecalcClient(hwnd);
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // By this point the window is complete, so a refusal goes through the full destruction,
        // with WM_DESTROY and any children the handler had already made.
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The handler may have destroyed its own window and still returned success; nothing after this
    // may assume that it exists.
    if (!IsWindow(hwnd))
        return nullptr;
    RECT cr{};
    GetClientRect(hwnd, &cr);
    // A new window has not been through SetWindowPos, so the first WM_SIZE and WM_MOVE are sent by
    // hand. WM_SIZE carries the client size and WM_MOVE the client origin, not the outer corner.
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cr.right, cr.bottom));
    POINT origin{};
    {
        std::lock_guard guard(M().lock);
        if (Window* ww = FindLocked(hwnd))
            origin = {ww->rect.left + ww->client.left, ww->rect.top + ww->client.top};
    }
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (child)
        SendParentNotify(hwnd, WM_CREATE);
    if (!child && !messageOnly) {
        {
            std::lock_guard guard(M().lock);
            // Marking and publishing wait until WM_CREATE has succeeded, so other processes do not
            // get to see a half-made window. The flag tells Forget to withdraw the entry and tells
            // text and property changes to publish again. Children and message-only windows are
            // left out.
            if (Window* ww = FindLocked(hwnd))
                ww->listed = true;
        }
        list::Publish(hwnd);
    }
    // If both bits are given, maximized wins over minimized. Either one shows the window even
    // without WS_VISIBLE.
    if (dwStyle & WS_MAXIMIZE)
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    else if (dwStyle & WS_MINIMIZE)
        ShowWindow(hwnd, SW_SHOWMINIMIZED);
    else if (dwStyle & WS_VISIBLE)
        ShowWindow(hwnd, child ? SW_SHOW : SW_SHOWNORMAL);
    // Showing the window sends more messages, and any of them may have destroyed it.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hWnd) {
    std::vector<uint32_t> owned;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A window can be destroyed only by the thread that owns it. The call is refused and not
        // forwarded, unlike the setters that go through OnOwner. The pseudo windows cannot be
        // destroyed at all.
        if (IsPseudo(*w) || w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A second call from inside the destruction, say from a WM_DESTROY handler, reports
        // success and leaves the work to the pass already running.
        if (w->destroying)
            return TRUE;
        // Owned windows are separate top-level windows that DestroyTree would not reach, so they
        // are gathered here. The ids are copied because destroying them changes the table being
        // walked.
        for (auto& [id, other] : M().windows)
            if (other->owner == w->id && !other->destroyed)
                owned.push_back(id);
    }
    // The hook can still veto here, since nothing has been changed yet. The owned windows go after
    // it, so a veto leaves them alone as well.
    if (CallCbtHooks(HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hWnd), 0))
        return FALSE;
    for (uint32_t id : owned)
        DestroyWindow(H(id));
    // The window is hidden through SetWindowPos first, while it can still handle messages, so that
    // the usual notices of a hidden window reach it.
    if (IsWindowVisible(hWnd))
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND capture = GetCapture();
    // Capture held by a descendant is let go too. IsChild needs the parent links, so this has to
    // happen before the tree is taken apart.
    if (capture && (capture == hWnd || IsChild(hWnd, capture)))
        ReleaseCapture();
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (w && w->queue) {
            uint32_t f = w->queue->focus;
            // Forget clears the focus just for the exact id; this covers a focused descendant
            // while the links are still whole. IsChild takes the table lock again while it is held
            // here, so that lock has to allow re-entry by the same thread.
            if (f && (f == w->id || IsChild(hWnd, H(f))))
                w->queue->focus = 0;
        }
    }
    SendParentNotify(hWnd, WM_DESTROY);
    DestroyTree(Id(hWnd));
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    if (!hWnd)
        return FALSE;
    {
        std::lock_guard guard(M().lock);
        if (FindLocked(hWnd))
            return TRUE;
    }
    // A handle not in the table may belong to another process, so true does not mean that
    // FindLocked will find the window.
    list::Remote r;
    return list::Find(Id(hWnd), r);
}

BOOL IsWindowUnicode(HWND hWnd) {
    return IsWindow(hWnd);
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// ---- window data ----

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        list::Remote r;
        // For another process's window the style is the one value that can be read, from the
        // published record. Any other index fails as an invalid handle.
        if (nIndex == GWL_STYLE && list::Find(Id(hWnd), r))
            return static_cast<LONG_PTR>(r.style);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return static_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID:
        return static_cast<LONG_PTR>(w->controlId);
    case GWL_STYLE:
        // Minimized and maximized are kept as flags of their own and not in the stored style, so
        // the bits are added on reading.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style | (w->minimized ? WS_MINIMIZE : 0) |
                                                       (w->maximized ? WS_MAXIMIZE : 0)));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    default:
        // At least a LONG must fit, and up to a LONG_PTR is read as far as the bytes go. With 12
        // extra bytes, index 0 reads 8 and index 8 reads the last 4, with the rest of the value
        // left at 0.
        if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
            LONG_PTR v = 0;
            size_t n = std::min(sizeof(LONG_PTR), w->extra.size() - static_cast<size_t>(nIndex));
            memcpy(&v, w->extra.data() + nIndex, n);
            return v;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    // The work runs on the owner thread, so the procedure, style and messages do not change under
    // code that is running there. The lambda copies its arguments and looks the window up itself.
    return OnOwner(hWnd, "SetWindowLongPtr", [=]() -> LRESULT {
        DWORD oldStyle = 0, newStyle = 0;
        bool styleChange = false, exChange = false;
        LONG_PTR old = 0;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            // The plain values are swapped and returned under the lock. The two style indexes
            // leave the switch instead, because they send messages, and that must not happen while
            // the lock is held.
            switch (nIndex) {
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
                return old;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                w->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
                return old;
            case GWLP_ID:
                old = static_cast<LONG_PTR>(w->controlId);
                w->controlId = static_cast<UINT_PTR>(dwNewLong);
                return old;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = dwNewLong;
                return old;
            case GWLP_HWNDPARENT:
                old = static_cast<LONG_PTR>(w->owner);
                if (!(w->style & WS_CHILD))
                    w->owner = Id(reinterpret_cast<HWND>(dwNewLong));
                return old;
            case GWL_STYLE:
                oldStyle = w->style;
                newStyle = static_cast<DWORD>(dwNewLong);
                styleChange = true;
                break;
            case GWL_EXSTYLE:
                oldStyle = w->exStyle;
                newStyle = static_cast<DWORD>(dwNewLong);
                exChange = true;
                break;
            default:
                if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
                    size_t n = std::min(sizeof(LONG_PTR), w->extra.size() - static_cast<size_t>(nIndex));
                    memcpy(&old, w->extra.data() + nIndex, n);
                    memcpy(w->extra.data() + nIndex, &dwNewLong, n);
                    return old;
                }
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
        }
        int which = styleChange ? GWL_STYLE : GWL_EXSTYLE;
        STYLESTRUCT ss{oldStyle, newStyle};
        // The handler gets a pointer to the structure and may edit styleNew; the edited value is
        // what is stored below and what WM_STYLECHANGED then reports.
        SendMessageW(hWnd, WM_STYLECHANGING, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(&ss));
        {
            std::lock_guard guard(M().lock);
            // The handler of WM_STYLECHANGING may have destroyed the window, so the earlier
            // pointer cannot be used again.
            Window* w = FindLocked(hWnd);
            if (!w)
                return 0;
            if (styleChange) {
                // Visibility and the enabled state change through their own calls, but a
                // program may also flip the bits; keep WS_VISIBLE/WS_DISABLED as written.
                w->style = ss.styleNew;
            } else if (exChange) {
                w->exStyle = ss.styleNew;
            }
        }
        SendMessageW(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(&ss));
        if (styleChange)
            list::Publish(hWnd);
        // The cast through LONG makes the result sign-extended, the same as GetWindowLongPtrW
        // gives: a style with the WS_POPUP bit, the top one, comes back negative.
        return static_cast<LONG_PTR>(static_cast<LONG>(oldStyle));
    });
}

LONG GetWindowLongW(HWND hWnd, int nIndex) {
    return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
}

LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    // Styles are bit masks and are widened without a sign. Other values keep their sign, so -1
    // stored as user data through this call reads back as -1 from the pointer-sized getter.
    if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE)
        return static_cast<LONG>(
            SetWindowLongPtrW(hWnd, nIndex, static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong))));
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

WORD GetWindowWord(HWND hWnd, int nIndex) {
    return static_cast<WORD>(GetWindowLongPtrW(hWnd, nIndex));
}

int GetDlgCtrlID(HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // For a top-level window controlId holds the menu handle from its creation, which must not be
    // mistaken for an id.
    return (w->style & WS_CHILD) ? static_cast<int>(w->controlId) : 0;
}

// ---- text ----

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    // Emptied first so that each failing path leaves a valid empty string. A buffer of size 0 is
    // not touched.
    if (lpString && nMaxCount > 0)
        lpString[0] = 0;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w) {
            list::Remote r;
            if (!list::Find(Id(hWnd), r)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            // The text comes from the published title, as the window's data is not in this
            // process.
            return CopyOut(r.title, lpString, nMaxCount);
        }
        // The pseudo windows have no thread to answer WM_GETTEXT, so the stored text is used.
        if (IsPseudo(*w))
            return CopyOut(w->text, lpString, nMaxCount);
    }
    // Sent after the lock is released, since the window may supply its own text. A negative count
    // becomes 0, because it would turn into a huge size as a WPARAM.
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(std::max(nMaxCount, 0)),
                                         reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) {
    {
        std::lock_guard guard(M().lock);
        if (!FindLocked(hWnd)) {
            list::Remote r;
            if (!list::Find(Id(hWnd), r)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            return static_cast<int>(r.title.size());
        }
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A null text is passed on as an empty string, so handlers of WM_SETTEXT get a readable
    // pointer from here.
    return static_cast<BOOL>(
        SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : L"")));
}

// Reads the stored text without sending a message, so it does not wait for the window's thread and
// it bypasses a procedure that answers WM_GETTEXT in its own way.
int InternalGetWindowText(HWND hWnd, LPWSTR pString, int cchMaxCount) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyOut(w->text, pString, cchMaxCount);
}

// ---- properties ----

BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
    if (!lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring key = PropKey(lpString);
    // The lambda refers to key on this stack frame, which works because OnOwner gives back its
    // result and so has to wait for it.
    return static_cast<BOOL>(OnOwner(hWnd, "SetProp", [&]() -> LRESULT {
        bool listed = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            // Setting a name that exists replaces its value, so there is one entry per name and
            // RemovePropW needs to erase just one.
            auto it =
                std::find_if(w->props.begin(), w->props.end(), [&](const Prop& p) { return p.name == key; });
            if (it != w->props.end())
                it->value = hData;
            else
                w->props.push_back(Prop{key, hData});
            listed = w->listed;
        }
        // Published after the lock is released. Without this, GetPropW in another process would go
        // on seeing the old set of properties.
        if (listed)
            list::Publish(hWnd);
        return TRUE;
    }));
}

HANDLE GetPropW(HWND hWnd, LPCWSTR lpString) {
    if (!lpString)
        return nullptr;
    std::wstring key = PropKey(lpString);
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        // For a window of this process the table has the last word: a missing property gives null
        // without asking the shared list. The list is for handles not found here.
        if (w) {
            for (auto& p : w->props)
                if (p.name == key)
                    return p.value;
            return nullptr;
        }
    }
    HANDLE value = nullptr;
    if (list::GetProp(Id(hWnd), key, value))
        return value;
    return nullptr;
}

HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString) {
    if (!lpString)
        return nullptr;
    std::wstring key = PropKey(lpString);
    return reinterpret_cast<HANDLE>(OnOwner(hWnd, "RemoveProp", [&]() -> LRESULT {
        HANDLE value = nullptr;
        bool listed = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w)
                return 0;
            auto it =
                std::find_if(w->props.begin(), w->props.end(), [&](const Prop& p) { return p.name == key; });
            if (it == w->props.end())
                return 0;
            // The value is handed back to the caller, who is responsible for whatever it refers
            // to; nothing is freed here.
            value = it->value;
            w->props.erase(it);
            listed = w->listed;
        }
        if (listed)
            list::Publish(hWnd);
        return reinterpret_cast<LRESULT>(value);
    }));
}

// ---- the window tree ----

HWND GetDesktopWindow() {
    std::lock_guard guard(M().lock);
    return DesktopLocked();
}

HWND GetShellWindow() {
    return GetDesktopWindow();
}

HWND GetParent(HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w->style & WS_CHILD)
        return H(w->parent);
    // A popup reports its owner as its parent. An overlapped window gives null even if it has an
    // owner, which GetWindow with GW_OWNER does report. WS_CHILD is tested first, so it wins if
    // both bits are set.
    if (w->style & WS_POPUP)
        return H(w->owner);
    return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT gaFlags) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    if (!w)
        return nullptr;
    switch (gaFlags) {
    case GA_PARENT:
        // Unlike GetParent, this ignores owners: a top-level window's ancestor is the desktop.
        return (w->style & WS_CHILD) ? H(w->parent) : DesktopLocked();
    case GA_ROOT:
        while (w && (w->style & WS_CHILD))
            w = FindLocked(w->parent);
        return w ? H(w->id) : nullptr;
    case GA_ROOTOWNER:
        while (w && (w->style & WS_CHILD))
            w = FindLocked(w->parent);
        // The owner is looked up before stepping to it, so an owner id that no longer names a live
        // window ends the climb at the last live one instead of giving null. For popup P owned by
        // dialog D owned by frame F, the result is F.
        while (w && w->owner && FindLocked(w->owner))
            w = FindLocked(w->owner);
        return w ? H(w->id) : nullptr;
    default:
        return nullptr;
    }
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
    return reinterpret_cast<HWND>(OnOwner(hWndChild, "SetParent", [=]() -> LRESULT {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWndChild);
        Window* p = hWndNewParent ? FindLocked(hWndNewParent) : nullptr;
        if (!w || (hWndNewParent && !p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        uint32_t old = (w->style & WS_CHILD) ? w->parent : 0;
        if (Window* op = FindLocked(old))
            std::erase(op->children, w->id);
        std::erase(M().topLevel, w->id);
        if (p) {
            w->parent = p->id;
            // A window moved to a new parent goes to the top of its siblings, whereas one created
            // there goes to the bottom.
            p->children.insert(p->children.begin(), w->id);
        } else {
            w->parent = 0;
            M().topLevel.insert(M().topLevel.begin(), w->id);
        }
        return reinterpret_cast<LRESULT>(old ? H(old) : DesktopLocked());
    }));
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    uint32_t parent = Id(hWndParent);
    // Climbs from the window towards the root by parent links. A window is not its own child, and
    // owned popups do not count, because the climb stops at the first window without WS_CHILD.
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent)
            return TRUE;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
    uint32_t id = Id(hWnd);
    bool topLevel = true;
    uint32_t parent = 0;
    // The desktop object has no children of its own in the table; its children are the top-level
    // windows, so the first of that order is the answer.
    if (uCmd == GW_CHILD && hWnd == GetDesktopWindow()) {
        auto order = TopLevelOrder();
        return order.empty() ? nullptr : H(order.front());
    }
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (w) {
            if (uCmd == GW_OWNER)
                return (w->style & WS_CHILD) ? nullptr : H(w->owner);
            if (uCmd == GW_CHILD)
                return w->children.empty() ? nullptr : H(w->children.front());
            if (w->style & WS_CHILD) {
                topLevel = false;
                parent = w->parent;
            }
        } else {
            list::Remote r;
            if (!list::Find(id, r)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // The shared list is not asked for children or owners of another process's window;
            // sibling commands go on below, as such a window is top-level.
            if (uCmd == GW_CHILD || uCmd == GW_OWNER)
                return nullptr;
        }
        if (!topLevel) {
            Window* p = FindLocked(parent);
            if (!p)
                return nullptr;
            const auto& sib = p->children;
            // The iterator points into the parent's live list, so finding it and stepping from it
            // both happen under the one lock. An id that is not in the list gives null for next
            // and previous.
            auto it = std::find(sib.begin(), sib.end(), id);
            switch (uCmd) {
            case GW_HWNDFIRST:
                return sib.empty() ? nullptr : H(sib.front());
            case GW_HWNDLAST:
                return sib.empty() ? nullptr : H(sib.back());
            case GW_HWNDNEXT:
                return it == sib.end() || it + 1 == sib.end() ? nullptr : H(*(it + 1));
            case GW_HWNDPREV:
                return it == sib.end() || it == sib.begin() ? nullptr : H(*(it - 1));
            case GW_ENABLEDPOPUP:
                return nullptr;
            default:
                SetLastError(ERROR_INVALID_GW_COMMAND);
                return nullptr;
            }
        }
    }
    {
        // Taken with the lock released, as a fresh snapshot for each call. A program stepping with
        // GW_HWNDNEXT while windows change order can therefore see one twice or miss one;
        // EnumWindows works from a single snapshot.
        auto order = TopLevelOrder();
        auto it = std::find(order.begin(), order.end(), id);
        switch (uCmd) {
        case GW_HWNDFIRST:
            return order.empty() ? nullptr : H(order.front());
        case GW_HWNDLAST:
            return order.empty() ? nullptr : H(order.back());
        case GW_HWNDNEXT:
            return it == order.end() || it + 1 == order.end() ? nullptr : H(*(it + 1));
        case GW_HWNDPREV:
            return it == order.end() || it == order.begin() ? nullptr : H(*(it - 1));
        case GW_ENABLEDPOPUP: {
            std::lock_guard guard(M().lock);
            for (uint32_t o : order) {
                Window* w = FindLocked(o);
                if (w && w->owner == id && IsVisibleLocked(*w) && !(w->style & WS_DISABLED))
                    return H(o);
            }
            return nullptr;
        }
        default:
            SetLastError(ERROR_INVALID_GW_COMMAND);
            return nullptr;
        }
    }
}

HWND GetTopWindow(HWND hWnd) {
    // A null handle means the desktop, so the result is then the topmost top-level window.
    return GetWindow(hWnd ? hWnd : GetDesktopWindow(), GW_CHILD);
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (w) {
            if (lpdwProcessId)
                *lpdwProcessId = static_cast<DWORD>(getpid());
            return w->thread;
        }
    }
    list::Remote r;
    if (!list::Find(Id(hWnd), r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpdwProcessId)
        *lpdwProcessId = static_cast<DWORD>(r.pid);
    return r.thread;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    // The ids are gathered once and the callback runs without the lock, so it may create, move or
    // destroy windows without disturbing the walk.
    for (uint32_t id : TopLevelOrder())
        if (!lpEnumFunc(H(id), lParam))
            break;
    return TRUE;
}

BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    // Depth first, each child before its own children, as Windows enumerates.
    std::vector<uint32_t> order;
    {
        std::lock_guard guard(M().lock);
        // Collects the ids first, so the callbacks can run later without the lock. If the parent
        // has children B and D, and B has child C, the order is B, C, D.
        std::function<void(uint32_t)> walk = [&](uint32_t id) {
            Window* w = FindLocked(id);
            if (!w)
                return;
            for (uint32_t c : w->children) {
                order.push_back(c);
                walk(c);
            }
        };
        if (!hWndParent) {
            for (uint32_t t : M().topLevel) {
                order.push_back(t);
                walk(t);
            }
        } else {
            walk(Id(hWndParent));
        }
    }
    // An earlier callback may have destroyed windows further along, so each id is checked again
    // before it is passed on.
    for (uint32_t id : order)
        if (IsWindow(H(id)) && !lpEnumFunc(H(id), lParam))
            break;
    return TRUE;
}

BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
    std::vector<uint32_t> order;
    {
        std::lock_guard guard(M().lock);
        for (uint32_t id : M().topLevel) {
            Window* w = FindLocked(id);
            if (w && w->thread == dwThreadId)
                order.push_back(id);
        }
    }
    // A thread without top-level windows gives FALSE, so a caller can tell that case from a
    // finished walk.
    if (order.empty())
        return FALSE;
    for (uint32_t id : order)
        if (!lpfn(H(id), lParam))
            break;
    return TRUE;
}

HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
    // A real parent is searched in this process's table. A null parent, the desktop and
    // HWND_MESSAGE go on to the top-level search below.
    if (hWndParent && hWndParent != HWND_MESSAGE && hWndParent != GetDesktopWindow()) {
        std::vector<uint32_t> kids;
        {
            std::lock_guard guard(M().lock);
            Window* p = FindLocked(hWndParent);
            if (!p) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            kids = p->children;
        }
        bool started = hWndChildAfter == nullptr;
        // The walk runs over a copy, and the window to start after is itself skipped: with
        // children 10, 12, 14 and 12 given, 14 is the first one tested. If that handle is not
        // among them, nothing is tested and the search fails.
        for (uint32_t id : kids) {
            if (!started) {
                started = id == Id(hWndChildAfter);
                continue;
            }
            std::wstring cls, text;
            {
                std::lock_guard guard(M().lock);
                Window* w = FindLocked(id);
                if (!w)
                    continue;
                cls = w->cls ? w->cls->name : L"";
                text = w->text;
            }
            // The class is compared without regard to case but the title has to match exactly. The
            // stored text is used, so no message is sent to the windows.
            if (ClassMatches(cls, lpszClass) && (!lpszWindow || text == lpszWindow))
                return H(id);
        }
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const bool messageOnly = hWndParent == HWND_MESSAGE;
    bool started = hWndChildAfter == nullptr;
    // Id, class and title are copied for each candidate, so the matching below needs no lock and
    // is the same for both sources. The task bar is not in the shared list and is added last.
    std::vector<std::pair<uint32_t, std::pair<std::wstring, std::wstring>>> candidates;
    if (messageOnly) {
        std::lock_guard guard(M().lock);
        for (uint32_t id : M().topLevel) {
            Window* w = FindLocked(id);
            if (w && w->messageOnly)
                candidates.push_back({id, {w->cls->name, w->text}});
        }
    } else {
        for (auto& r : list::All())
            candidates.push_back({r.hwnd, {r.className, r.title}});
        std::lock_guard guard(M().lock);
        TaskbarLocked();
        candidates.push_back({M().taskbar, {L"Shell_TrayWnd", L""}});
    }
    for (auto& [id, names] : candidates) {
        if (!started) {
            started = id == Id(hWndChildAfter);
            continue;
        }
        if (ClassMatches(names.first, lpszClass) && (!lpszWindow || names.second == lpszWindow))
            return H(id);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}

// ---- the default procedure ----

namespace {

// Tests the regions from the most specific to the least, so the order of the tests matters. The
// geometry is copied under the lock and the rest is worked out in screen coordinates.
LRESULT HitTest(HWND hwnd, POINT screen) {
    RECT wr{};
    DWORD style = 0, exStyle = 0;
    RECT client{};
    bool menu = false;
    {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hwnd);
        if (!w)
            return HTNOWHERE;
        wr = WindowRectOnScreenLocked(*w);
        style = w->style;
        exStyle = w->exStyle;
        POINT o = ClientOriginOnScreenLocked(*w);
        client = {o.x, o.y, o.x + (w->client.right - w->client.left),
                  o.y + (w->client.bottom - w->client.top)};
        menu = w->menu && !(w->style & WS_CHILD);
    }
    if (!PtInRect(&wr, screen))
        return HTNOWHERE;
    // The client area is tested first, so the tests below deal only with points on the frame,
    // scroll bars, caption or menu.
    if (PtInRect(&client, screen))
        return HTCLIENT;
    RECT in = FrameInsets(style, exStyle, false);
    if (style & WS_THICKFRAME) {
        bool left = screen.x < wr.left + in.left, right = screen.x >= wr.right - in.right;
        // The top and bottom grips use the side widths, since the top inset also covers the
        // caption; using it would turn the whole caption into a sizing edge.
        bool top = screen.y < wr.top + in.left, bottom = screen.y >= wr.bottom - in.right;
        // Corners come before sides, because a corner point also satisfies both side tests: a
        // point in the top left would otherwise be reported as HTLEFT and would size in one
        // direction.
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    if ((style & WS_VSCROLL) && screen.x >= client.right && screen.y >= client.top &&
        screen.y < client.bottom)
        return HTVSCROLL;
    if ((style & WS_HSCROLL) && screen.y >= client.bottom && screen.x >= client.left &&
        screen.x < client.right)
        return HTHSCROLL;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        int captionBottom = wr.top + in.top - (menu ? GetSystemMetrics(SM_CYMENU) : 0);
        if (screen.y < captionBottom && screen.y >= captionBottom - GetSystemMetrics(SM_CYCAPTION)) {
            if ((style & WS_SYSMENU) && screen.x >= wr.right - in.right - GetSystemMetrics(SM_CXSIZE))
                return HTCLOSE;
            return HTCAPTION;
        }
    }
    if (menu && screen.y < client.top)
        return HTMENU;
    return HTBORDER;
}

// Sets the text and background colours in the DC and returns the brush to match, so text drawn by
// the control blends with its background. The brushes belong to the system and the caller must not
// delete them.
HBRUSH DefaultControlBrush(HDC hdc, UINT msg) {
    switch (msg) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
        return GetSysColorBrush(COLOR_WINDOW);
    case WM_CTLCOLORSCROLLBAR:
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(hdc, GetSysColor(COLOR_3DFACE));
        return GetSysColorBrush(COLOR_SCROLLBAR);
    default:
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(hdc, GetSysColor(COLOR_3DFACE));
        return GetSysColorBrush(COLOR_3DFACE);
    }
}

} // namespace

// The fallback for messages a window procedure does not handle. Many cases go on to send other
// messages, so a procedure that handles one without passing it on also loses what follows from it.
// Window data is read under the lock, and the lock is released before anything is sent.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return FALSE;
        // The name may be a resource number instead of a string, or begin with 0xFFFF, which marks
        // an ordinal in dialog templates. Neither is text to be stored as the title.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && cs->lpszName[0] != 0xFFFF)
            w->text = cs->lpszName;
        // Index 0 is the horizontal bar and 1 the vertical one, in line with SB_HORZ and SB_VERT.
        // Both start with the range 0 to 100, whether or not the style shows them.
        for (int bar = 0; bar < 2; ++bar) {
            w->scroll[bar].cbSize = sizeof(SCROLLINFO);
            w->scroll[bar].nMax = 100;
            w->scrollShown[bar] = (w->style & (bar ? WS_VSCROLL : WS_HSCROLL)) != 0;
        }
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        RECT* r = reinterpret_cast<RECT*>(lParam); // rgrc[0] of NCCALCSIZE_PARAMS too
        if (!r)
            return 0;
        DWORD style = 0, exStyle = 0;
        bool menu = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w)
                return 0;
            style = w->style;
            exStyle = w->exStyle;
            menu = w->menu && !(w->style & WS_CHILD);
        }
        RECT in = FrameInsets(style, exStyle, menu);
        // Shrinks the window rectangle in place to the client area. A rectangle (0, 0, 800, 600)
        // with insets 8, 30, 8, 8 becomes (8, 30, 792, 592), and each scroll bar then takes its
        // strip from the right or the bottom.
        r->left += in.left;
        r->top += in.top;
        r->right -= in.right;
        r->bottom -= in.bottom;
        if (style & WS_VSCROLL)
            r->right -= GetSystemMetrics(SM_CXVSCROLL);
        if (style & WS_HSCROLL)
            r->bottom -= GetSystemMetrics(SM_CYHSCROLL);
        // A window smaller than its frame gets an empty client area instead of one with a negative
        // size.
        if (r->right < r->left)
            r->right = r->left;
        if (r->bottom < r->top)
            r->bottom = r->top;
        return 0;
    }
    case WM_NCHITTEST:
        // The coordinates are taken as signed shorts, since a screen to the left of or above the
        // primary one has negative positions.
        return HitTest(hWnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETTEXT: {
        bool listed = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w)
                return FALSE;
            // The text is copied, so the sender may free its buffer afterwards. GetWindowTextW,
            // WM_GETTEXT and the published title all depend on this stored copy.
            w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            listed = w->listed;
        }
        if (listed)
            list::Publish(hWnd);
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        return w ? CopyOut(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETREDRAW: {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (w) {
            w->redraw = wParam != 0;
            // Turning redraw off or on can change whether the window counts as waiting for paint,
            // so the count is brought up to date under the same lock as the flag.
            UpdatePaintCountLocked(*w);
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn, but BeginPaint validates the update region. Without that the window
        // would remain in need of painting and WM_PAINT would come again and again.
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hWnd, GCLP_HBRBACKGROUND));
        // Returning 0 says that the background was not erased, which leaves it to the window's own
        // painting.
        if (!brush)
            return 0;
        uintptr_t v = reinterpret_cast<uintptr_t>(brush);
        // Small values are a system colour index plus one and not a handle. COLOR_WINDOW is 5, so
        // a class registers 6 for it, and 6 - 1 gives the index back. The offset keeps 0 free to
        // mean no brush.
        if (v <= COLOR_MENUBAR + 1)
            brush = GetSysColorBrush(static_cast<int>(v) - 1);
        RECT r{};
        GetClientRect(hWnd, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
        return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(DefaultControlBrush(reinterpret_cast<HDC>(wParam), Msg));
    case WM_CLOSE:
        // WM_CLOSE destroys the window only by this default, so a program can ask the user first
        // and keep its window by not passing the message on.
        DestroyWindow(hWnd);
        return 0;
    case WM_SETCURSOR: {
        HWND parent = ParentOf(hWnd);
        // The parents are asked first, from the outermost inwards, because each parent that uses
        // this default asks its own parent before itself. A true answer means that the cursor is
        // set and ends the matter.
        if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        // The hit code is a signed 16-bit value. HTERROR is -2 and arrives as 65534 in the low
        // word; without the cast the HTERROR case would not match.
        int hit = static_cast<short>(LOWORD(lParam));
        LPCWSTR shape = nullptr;
        switch (hit) {
        case HTCLIENT: {
            HCURSOR c = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hWnd, GCLP_HCURSOR));
            if (c) {
                SetCursor(c);
                return TRUE;
            }
            return FALSE;
        }
        case HTLEFT:
        case HTRIGHT:
            shape = IDC_SIZEWE;
            break;
        case HTTOP:
        case HTBOTTOM:
            shape = IDC_SIZENS;
            break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            shape = IDC_SIZENWSE;
            break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            shape = IDC_SIZENESW;
            break;
        case HTERROR:
            return FALSE;
        default:
            shape = IDC_ARROW;
            break;
        }
        SetCursor(LoadCursorW(nullptr, shape));
        return TRUE;
    }
    case WM_MOUSEACTIVATE: {
        HWND parent = ParentOf(hWnd);
        if (parent) {
            LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
            // The parent decides if it gives a non-zero answer; otherwise the click activates the
            // window and is delivered.
            if (r)
                return r;
        }
        return MA_ACTIVATE;
    }
    case WM_WINDOWPOSCHANGING: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        DWORD style = StyleOf(hWnd);
        // Size limits apply to sizable and overlapped windows. Plain popups and children without a
        // sizing frame may have any size, and a move without a size change is left alone.
        if (wp && !(wp->flags & SWP_NOSIZE) &&
            ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)))) {
            MINMAXINFO mmi{};
            RECT wa = Screen().workArea;
            mmi.ptMaxSize = {wa.right - wa.left, wa.bottom - wa.top};
            mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
            mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
            // A sizable child may shrink to nothing, as the system minimum is meant for top-level
            // windows.
            if (style & WS_CHILD)
                mmi.ptMinTrackSize = {0, 0};
            SendMessageW(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
            // A width of 50 with limits 136 and 1936 becomes 136. The inner max covers a handler
            // that sets the maximum below the minimum: std::clamp requires low <= high, and the
            // minimum wins.
            wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x,
                                     std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
            wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y,
                                     std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!wp)
            return 0;
        RECT cr{};
        GetClientRect(hWnd, &cr);
        POINT origin{};
        bool minimized = false, maximized = false;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(hWnd);
            if (!w)
                return 0;
            origin = {w->rect.left + w->client.left, w->rect.top + w->client.top};
            minimized = w->minimized;
            maximized = w->maximized;
        }
        // WM_MOVE and WM_SIZE come from this default, so a procedure that handles
        // WM_WINDOWPOSCHANGED without passing it on receives neither. The two flags leave out the
        // message for whichever part did not change.
        if (!(wp->flags & 0x1000 /* SWP_NOCLIENTMOVE */))
            SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        if (!(wp->flags & 0x0800 /* SWP_NOCLIENTSIZE */))
            SendMessageW(hWnd, WM_SIZE,
                         minimized   ? SIZE_MINIMIZED
                         : maximized ? SIZE_MAXIMIZED
                                     : SIZE_RESTORED,
                         MAKELPARAM(cr.right, cr.bottom));
        return 0;
    }
    case WM_SYSCOMMAND:
        // The low four bits of the command are used by the system and must be masked off before
        // comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Closing goes from SC_CLOSE to WM_CLOSE to DestroyWindow, which gives the program a
            // place to step in at each stage.
            SendMessageW(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hWnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 says that Alt was down. The key goes to the focused window, often a control, so
        // the close command is sent to its root window and not to the control itself.
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            SendMessageW(GetAncestor(hWnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The button message has client coordinates, while WM_CONTEXTMENU carries screen
        // coordinates. That lets the message be passed from parent to parent below without
        // converting it again.
        ClientToScreen(hWnd, &p);
        SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(p.x, p.y));
        return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_HELP: {
        // Unhandled input climbs one parent at a time until a procedure deals with it. The result
        // is that procedure's, or 0 at the top.
        HWND parent = ParentOf(hWnd);
        return parent ? SendMessageW(parent, Msg, wParam, lParam) : 0;
    }
    case WM_ACTIVATE:
        // Activating a window gives it the keyboard focus, except when it is minimized. A program
        // that wants the focus on a control handles this message itself.
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hWnd))
            SetFocus(hWnd);
        return 0;
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
        // These messages ask for permission, so the 0 of the default case would refuse the change
        // of activation, the end of the session or the opening of the window.
        return TRUE;
    case WM_SETICON: {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return 0;
        // Every kind other than ICON_BIG shares the small slot, both here and in WM_GETICON, so
        // the two agree. The previous icon is returned and not destroyed; it still belongs to the
        // program.
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w)
            return 0;
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    }
    case WM_NOTIFYFORMAT:
        return 2; // NFR_UNICODE
    default:
        return 0;
    }
}

namespace win32test {

void SetUiThreadCheck(UiThreadCheck mode) {
    g_checkMode.store(static_cast<int>(mode));
}

// Swapping under the lock hands over the whole list and leaves an empty one, so each violation is
// returned once and one reported meanwhile falls into the next call.
std::vector<std::string> TakeUiThreadViolations() {
    std::lock_guard guard(g_violationLock);
    std::vector<std::string> out;
    out.swap(*g_violations);
    return out;
}

} // namespace win32test
