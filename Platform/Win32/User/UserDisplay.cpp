// The display's side in the window layer: opening the backend library, handing it the
// windows of each thread when that thread has nothing left to do, and going headless when
// the display is closed or lost.
#include "UserDisplay.h"

#include "UserInternal.h"
#include "UserTestHooks.h"

#include "Debug.h"
#include "TestHooks.h"
#include "Text.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace win32::display {

namespace {

// The backend is shared by the threads that hand it their windows; the last holder stops
// it, so no thread still uses it when its own thread is joined.
struct DisplayState {
    // Guards backend and name. g_active is also written only under this lock, so the flag and the
    // backend change together.
    std::mutex lock;
    // Stays set after Lost, which clears only g_active; Close lets go of it.
    std::shared_ptr<Backend> backend;
    std::string name;
};

// Allocated once and never freed, so a thread still running while the process exits does not meet
// a destroyed mutex.
DisplayState& D() {
    static DisplayState* state = new DisplayState;
    return *state;
}

// Read without the lock as a cheap first test; Current tests it again under the lock before it
// hands out the backend.
std::atomic<bool> g_active{false};
std::atomic<NoticeSink> g_notice{nullptr};

std::mutex g_hookLock;
std::function<void()>* g_beforeSending = new std::function<void()>;
const bool kResetRegistered = win32test::RegisterResetHook([] {
    std::lock_guard guard(g_hookLock);
    *g_beforeSending = nullptr;
});

// The first test spares a headless process the lock; the second catches a Close or Lost that came
// in between. The caller's shared pointer keeps the backend alive through its call even if Close
// runs meanwhile.
std::shared_ptr<Backend> Current() {
    if (!g_active.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard guard(D().lock);
    return g_active.load(std::memory_order_acquire) ? D().backend : nullptr;
}

std::wstring Wide(const std::string& text) {
    return Utf8ToWide(text);
}

// Wakes every thread that takes messages, so each looks at its windows for the display.
void WakeWindowThreads() {
    std::vector<std::shared_ptr<user::ThreadQueue>> queues;
    {
        // The queues are copied as shared pointers, so they outlive the lock even if a thread ends
        // meanwhile, and the posting is done with the manager lock released.
        std::lock_guard guard(user::M().lock);
        for (auto& [thread, queue] : user::M().queues)
            queues.push_back(queue);
    }
    for (auto& q : queues)
        user::PostCall(q, [] {});
}

// Mixes one value into a signature.
void Mix(uint64_t& h, uint64_t v) {
    // The shifted copies of h make the order of the values count, so two children that swap places
    // in the z-order give another signature.
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
}

// What the frame of a window depends on: its size, and for it and each shown descendant
// the place and the recorded drawing (manager lock held).
uint64_t SignatureLocked(const user::Window& w, bool top) {
    uint64_t h = w.id;
    // A top-level window counts by size alone, because moving it does not change its frame:
    // (10,10,110,60) moved to (50,50,150,100) is 100 by 50 both times. A child's place matters, as
    // it is drawn inside that frame.
    if (top) {
        Mix(h, static_cast<uint64_t>(w.rect.right - w.rect.left));
        Mix(h, static_cast<uint64_t>(w.rect.bottom - w.rect.top));
    } else {
        // The step through uint32_t stops the sign of a negative coordinate from spilling into the
        // other half: left -1 and top 5 pack to 0xFFFFFFFF00000005.
        Mix(h, static_cast<uint64_t>(static_cast<uint32_t>(w.rect.left)) << 32 |
                   static_cast<uint32_t>(w.rect.top));
        Mix(h, static_cast<uint64_t>(static_cast<uint32_t>(w.rect.right)) << 32 |
                   static_cast<uint32_t>(w.rect.bottom));
    }
    Mix(h, static_cast<uint64_t>(static_cast<uint32_t>(w.client.left)) << 32 |
               static_cast<uint32_t>(w.client.top));
    Mix(h, static_cast<uint64_t>(static_cast<uint32_t>(w.client.right)) << 32 |
               static_cast<uint32_t>(w.client.bottom));
    // The generation stands in for the drawing itself, so no content is compared; a window without
    // a surface mixes in 0.
    Mix(h, w.surface ? w.surface->generation.load(std::memory_order_relaxed) : 0);
    // A hidden child is left out with all it contains, so showing or hiding one changes the
    // signature of the whole frame.
    for (uint32_t id : w.children) {
        const user::Window* c = user::FindLocked(id);
        if (c && (c->style & WS_VISIBLE))
            Mix(h, SignatureLocked(*c, false));
    }
    return h;
}

} // namespace

void Notice(const std::wstring& line) {
    // The sink is loaded once, so a change of sink between the test and the call does no harm. It
    // gets the line without a newline; the debug output gets one added.
    if (NoticeSink sink = g_notice.load())
        sink(line.c_str());
    else
        OutputDebugStringW((line + L"\n").c_str());
}

std::string DisplayFromEnvironment() {
    const char* headless = getenv("TELVA_HEADLESS");
    if (headless && *headless)
        return {};
    const char* display = getenv("DISPLAY");
    return display ? std::string(display) : std::string();
}

bool Open(const std::string& name, std::string& error) {
    // Closing first means two backends are never held here at once, and a failed Open leaves the
    // process headless even if a display was open before.
    Close();
    if (name.empty()) {
        error = "no X display was named";
        return false;
    }
    // Looked for beside the window layer's own library first, then on the library path. It
    // stays loaded: the text measurer it installs lives in it.
    void* library = nullptr;
    Dl_info self{};
    // The address of Open itself leads to the path of the module that holds it: /opt/app/libX.so
    // becomes /opt/app/libPlatformDisplay.so. A path without a slash gives npos + 1 = 0, so just
    // the bare library name is left.
    if (dladdr(reinterpret_cast<void*>(&Open), &self) && self.dli_fname) {
        std::string beside = self.dli_fname;
        beside = beside.substr(0, beside.find_last_of('/') + 1) + kLibrary;
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not in the
        // middle of a later call.
        library = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    if (!library)
        library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        // Read once into a variable, because dlerror clears its message when read and a second
        // call would return null.
        const char* why = dlerror();
        error = std::string("the display library could not be loaded: ") + (why ? why : kLibrary);
        Notice(L"Display: " + Wide(error) + L"; the windows stay headless");
        return false;
    }
    auto open = reinterpret_cast<OpenFunction>(dlsym(library, kOpenSymbol));
    if (!open) {
        error = std::string("the display library has no ") + kOpenSymbol;
        Notice(L"Display: " + Wide(error) + L"; the windows stay headless");
        return false;
    }
    Backend* made = open(name.c_str(), &error);
    if (!made) {
        Notice(L"Display: X display " + Wide(name) + L" could not be opened (" + Wide(error) +
               L"); the windows stay headless");
        return false;
    }
    {
        std::lock_guard guard(D().lock);
        // The deleter runs on whichever thread drops the last reference; Stop comes before delete
        // so the backend's thread has ended before its object goes.
        D().backend = std::shared_ptr<Backend>(made, [](Backend* b) {
            b->Stop();
            delete b;
        });
        D().name = name;
        g_active.store(true, std::memory_order_release);
    }
    // Done before the threads are woken: MirrorToDisplay returns early while a queue's epoch
    // equals the shared one, so windows unchanged for a while would otherwise not reach the new
    // display.
    gdi::NoteShownChange();
    Notice(L"Display: the windows are shown on X display " + Wide(name));
    WakeWindowThreads();
    return true;
}

void Close() {
    std::shared_ptr<Backend> gone;
    {
        // The backend is only swapped out under the lock and released after it. Stop ends the
        // backend's thread, and that thread may be in Lost, waiting for this same lock.
        std::lock_guard guard(D().lock);
        g_active.store(false, std::memory_order_release);
        gone.swap(D().backend);
        D().name.clear();
    }
    // Stopped here unless a thread still hands it windows: then when that thread lets go.
    gone.reset();
    // With the signatures back at 0, the next display gets a frame of each shown window even if
    // nothing was drawn in between.
    std::lock_guard guard(user::M().lock);
    for (auto& [id, w] : user::M().windows)
        w->displaySignature = 0;
}

bool Active() {
    return g_active.load(std::memory_order_acquire);
}

void SetNoticeSink(NoticeSink sink) {
    g_notice.store(sink);
}

void Lost(const std::string& why) {
    std::string name;
    {
        std::lock_guard guard(D().lock);
        // The exchange lets one caller through, so a second report, or one that comes after Close,
        // gives no notice. The backend is not released here: this runs on its own thread, which
        // cannot wait for its own end.
        if (!g_active.exchange(false, std::memory_order_acq_rel))
            return;
        name = D().name;
    }
    Notice(L"Display: X display " + Wide(name) + L" went away (" + Wide(why) +
           L"); the windows go on headless");
}

void BeforeSending() {
    std::function<void()> hook;
    {
        // The hook is copied and then called without the lock, so it may itself set another hook.
        std::lock_guard guard(g_hookLock);
        hook = *g_beforeSending;
    }
    if (hook)
        hook();
}

std::atomic<uint64_t> g_statesApplied{0};

void StatesApplied() {
    // The release pairs with the acquire in DisplayStatesApplied: a test that reads the new count
    // also sees what was written before it.
    g_statesApplied.fetch_add(1, std::memory_order_release);
}

void SetScreen(RECT bounds, RECT workArea, int dpi) {
    user::SetScreenOfDisplay(bounds, workArea, dpi);
}

std::vector<uint32_t> ZOrder() {
    std::vector<uint32_t> order;
    std::lock_guard guard(user::M().lock);
    for (uint32_t id : user::M().topLevel) {
        const user::Window* w = user::FindLocked(id);
        // Leaves out windows without a queue and message-only ones, as MirrorToDisplay does.
        if (w && w->queue && !w->messageOnly)
            order.push_back(id);
    }
    return order;
}

uint32_t Foreground() {
    std::lock_guard guard(user::M().lock);
    // The stored id may belong to a window that is gone, so it is looked up before it is given
    // out.
    return user::FindLocked(user::M().foreground) ? user::M().foreground : 0;
}

bool WindowExists(uint32_t hwnd) {
    std::lock_guard guard(user::M().lock);
    return user::FindLocked(hwnd) != nullptr;
}

} // namespace win32::display

namespace win32::user {

using display::Current;

void MirrorToDisplay(ThreadQueue& q) {
    if (!display::g_active.load(std::memory_order_relaxed))
        return;
    // Read before the windows are looked at: a change during the copying leaves a newer epoch
    // behind, and the next call hands the windows over again.
    const uint64_t epoch = gdi::g_shownEpoch.load(std::memory_order_acquire);
    if (epoch == q.displayEpoch)
        return;
    auto backend = Current();
    if (!backend)
        return;
    // Stored only once there is a backend, so a call that finds none does not use up the change.
    q.displayEpoch = epoch;
    std::vector<display::WindowState> states;
    std::vector<uint32_t> changed;
    {
        std::lock_guard guard(M().lock);
        for (uint32_t id : M().topLevel) {
            Window* w = FindLocked(id);
            if (!w || w->thread != q.threadId || !w->queue || w->messageOnly || w->destroyed)
                continue;
            display::WindowState s;
            s.hwnd = id;
            s.owner = w->owner;
            s.visible = (w->style & WS_VISIBLE) && !w->minimized;
            s.rect = w->rect;
            s.style = w->style;
            s.exStyle = w->exStyle;
            s.title = w->text;
            s.className = w->cls ? w->cls->name : std::wstring();
            states.push_back(std::move(s));
            if (!states.back().visible) {
                w->displaySignature = 0; // drawn afresh when shown again
                continue;
            }
            const uint64_t signature = display::SignatureLocked(*w, true);
            if (signature != w->displaySignature) {
                w->displaySignature = signature;
                changed.push_back(id);
            }
        }
    }
    // Frames are made in a second pass, with the manager lock taken briefly for each window and
    // released before WindowDrawing is called. A window may go between the passes, hence the
    // second lookup.
    std::vector<display::Frame> frames;
    for (uint32_t id : changed) {
        display::Frame f;
        f.hwnd = id;
        {
            std::lock_guard guard(M().lock);
            Window* w = FindLocked(id);
            if (!w)
                continue;
            f.width = w->rect.right - w->rect.left;
            f.height = w->rect.bottom - w->rect.top;
            f.client = {w->client.left, w->client.top};
        }
        f.drawing = WindowDrawing(H(id), true);
        frames.push_back(std::move(f));
    }
    // Called even when no frame is due, since a title, a place or the visibility may have changed
    // alone.
    backend->Mirror(q.threadId, std::move(states), std::move(frames));
}

void DisplayForget(uint32_t id) {
    if (auto backend = Current())
        backend->Forget(id);
}

bool DisplayKeyText(UINT scanCode, std::wstring& text) {
    auto backend = Current();
    return backend && backend->KeyText(scanCode, text);
}

void DisplayClipboardChanged(const std::optional<std::wstring>& text) {
    if (auto backend = Current())
        backend->ClipboardChanged(text);
}

bool DisplayClipboardFromOthers(std::wstring& text) {
    auto backend = Current();
    return backend && backend->ClipboardFromOthers(text);
}

} // namespace win32::user

namespace win32test {

bool FlushDisplay(DWORD ms) {
    auto backend = win32::display::Current();
    if (!backend)
        return false;
    auto q = win32::user::CurrentQueue();
    // What is waiting to be painted is painted first, as before the thread would wait.
    std::vector<HWND> windows;
    {
        // The handles are gathered first because RedrawWindow runs window procedures, which must
        // not be entered with the manager lock held.
        std::lock_guard guard(win32::user::M().lock);
        for (uint32_t id : win32::user::M().topLevel) {
            win32::user::Window* w = win32::user::FindLocked(id);
            if (w && w->thread == q->threadId)
                windows.push_back(win32::user::H(id));
        }
    }
    for (HWND h : windows)
        RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    q->displayEpoch = ~uint64_t{0}; // looks again whatever changed
    win32::user::MirrorToDisplay(*q);
    return backend->Flush(ms);
}

void SetDisplayBeforeSending(std::function<void()> hook) {
    std::lock_guard guard(win32::display::g_hookLock);
    *win32::display::g_beforeSending = std::move(hook);
}

uint64_t DisplayStatesApplied() {
    return win32::display::g_statesApplied.load(std::memory_order_acquire);
}

uint32_t DisplayWindowOf(HWND hwnd) {
    auto backend = win32::display::Current();
    return backend ? backend->XWindowOf(win32::user::Id(hwnd)) : 0;
}

} // namespace win32test
