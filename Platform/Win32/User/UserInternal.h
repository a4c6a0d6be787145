// Inside the window layer: windows, classes, thread queues and the cross-thread calls.
// Shared by the User*.cpp and Gdi*.cpp files of the stand-in; nothing else includes it.
//
// One lock (Manager::lock) guards the table of windows, every window's fields and the
// classes. It is never held while a window procedure, hook or timer procedure runs, nor
// while a thread waits. A thread queue's own state (posted and sent messages, timers, the
// quit flag) is guarded by its state lock, which is taken after the manager lock when both
// are needed.
#pragma once

#include "Clock.h"
#include "GdiInternal.h"
#include "Sync.h"
#include "Threads.h"
#include "User.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace win32::user {

struct WindowClass {
    std::wstring name;
    ATOM atom = 0;
    WNDCLASSEXW wc{};
    std::wstring menuName;
    bool menuIsId = false;
    bool system = false;
    std::vector<uint8_t> classExtra;
};

// A control's own state (items, check state, selection...), owned by its window.
struct ControlState {
    virtual ~ControlState() = default;
    HFONT font = nullptr;
};

struct Prop {
    std::wstring name; // upper case; "#n" for an atom
    HANDLE value = nullptr;
};

struct DialogInfo {
    HFONT font = nullptr;
    bool ownFont = false;
    int baseX = 0; // horizontal base unit
    int baseY = 0; // vertical base unit
    bool ended = false;
    INT_PTR result = 0;
    bool modal = false;
    UINT defId = IDOK;
    uint32_t savedFocus = 0;
};

class ThreadQueue;

struct Window {
    uint32_t id = 0;
    DWORD thread = 0;
    std::shared_ptr<ThreadQueue> queue;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT_PTR controlId = 0;
    HMENU menu = nullptr;
    uint32_t parent = 0;
    uint32_t owner = 0;
    std::vector<uint32_t> children; // z-order, top first
    std::wstring text;
    RECT rect{};   // in the parent's client coordinates (the screen's for a top-level window)
    RECT client{}; // the client area in window coordinates
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    std::vector<Prop> props;
    gdi::Region update; // client coordinates
    bool erase = false;
    bool internalPaint = false;
    bool frameDirty = false;
    bool redraw = true;
    bool paintCounted = false;
    std::shared_ptr<gdi::Surface> surface = std::make_shared<gdi::Surface>();
    SCROLLINFO scroll[2]{};
    bool scrollShown[2]{};
    HRGN region = nullptr;
    std::unique_ptr<ControlState> control;
    std::unique_ptr<DialogInfo> dialog;
    bool messageOnly = false;
    bool destroying = false;
    bool destroyed = false;
    bool minimized = false;
    bool maximized = false;
    RECT normal{};
    bool listed = false; // in the user's list of top-level windows
    HICON iconSmall = nullptr;
    HICON iconBig = nullptr;
    uint32_t trackFlags = 0; // TrackMouseEvent
    DWORD hoverTime = 0;
    uint64_t displaySignature = 0; // what the display was last given of its drawing
};

struct SentMessage {
    uint32_t hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> call; // a call carried to the owner thread, instead of a message
    std::shared_ptr<ThreadQueue> sender;
    bool notify = false;
    SENDASYNCPROC callback = nullptr;
    ULONG_PTR callbackData = 0;
    // The answer, under the sender's state lock.
    bool done = false;
    bool replied = false;
    LRESULT result = 0;
    DWORD lastError = 0;
};

struct Timer {
    uint32_t hwnd = 0;
    UINT_PTR id = 0;
    UINT period = 0;
    int64_t due = 0;
    TIMERPROC proc = nullptr;
    uint64_t order = 0;
};

// A thread's message queue, waitable so that MsgWaitForMultipleObjects waits on kernel
// objects and messages together.
class ThreadQueue final : public Waitable {
public:
    explicit ThreadQueue(DWORD thread) : Waitable(ObjectKind::Other), threadId(thread) {}

    const DWORD threadId;

    // Under the state lock.
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    uint64_t timerOrder = 0;
    UINT_PTR nextThreadTimer = 0x7FFF;
    std::vector<std::function<void()>> idleActions;
    bool alive = true;
    // What the owner waits for: any message, or (while it waits for the answer to a send)
    // only messages sent to it and that answer.
    bool waitingReply = false;
    SentMessage* awaited = nullptr;

    // Windows of the thread with something to paint (changed under the manager lock).
    std::atomic<int> paintPending{0};

    // Under the manager lock.
    uint32_t focus = 0;
    uint32_t active = 0;
    uint32_t capture = 0;

    // The owner's last look for the display (see MirrorToDisplay); the owner's own.
    uint64_t displayEpoch = 0;

    // Idle: the owner is parked in a message wait with nothing to do.
    std::atomic<bool> idle{false};
    std::atomic<uint64_t> idleEpoch{0};

    bool IsSignaledFor(ThreadRecord& thread) override;

    // Runs `change` under the state lock and wakes the owner.
    template <class F> void Change(F change) {
        LockState();
        change();
        idle.store(false, std::memory_order_release);
        SignalWaiters();
        UnlockState();
    }
    // The earliest due time of the thread's timers (INT64_MAX when none), state lock held.
    int64_t NextTimerDueLocked() const;
    bool TimerDueLocked(int64_t now) const;
};

struct Manager {
    std::recursive_mutex lock;
    std::unordered_map<uint32_t, std::shared_ptr<Window>> windows;
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::vector<uint32_t> topLevel; // z-order of this process's top-level windows, top first
    uint32_t foreground = 0;
    uint32_t desktop = 0;
    uint32_t taskbar = 0;
};
Manager& M();

inline HWND H(uint32_t id) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
}
inline uint32_t Id(HWND hwnd) {
    uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// A live window of this process (manager lock held), or null.
Window* FindLocked(uint32_t id);
Window* FindLocked(HWND hwnd);
std::shared_ptr<Window> FindShared(HWND hwnd);
// A new window number, unique among the user's processes.
uint32_t NewWindowId();

// The calling thread's queue, made on first use; the queue of another thread or null.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(DWORD thread);

// Calls a window procedure as a sent message of this thread.
LRESULT CallProc(HWND hwnd, WNDPROC proc, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends on this thread (the window is the caller's) or to the owner thread.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs fn on the queue's thread while that thread takes messages, and waits for it; the
// caller keeps taking the messages sent to it meanwhile. The last error comes back too.
LRESULT RunOn(const std::shared_ptr<ThreadQueue>& queue, std::function<LRESULT()> fn);
// Queues fn to run on the thread the next time it takes messages, without waiting.
bool PostCall(const std::shared_ptr<ThreadQueue>& queue, std::function<void()> fn);

// A change to a window from a thread other than its owner: reported in tests (see
// UserTestHooks.h). Returns true when the caller runs on the owner thread.
bool OnOwnerThread(HWND hwnd, const char* what);
// Runs fn on the window's owner thread: at once when that is the caller, else carried
// there (a change from another thread, reported as above). 1400 for a dead window.
LRESULT OnOwner(HWND hwnd, const char* what, std::function<LRESULT()> fn);

// Window geometry, manager lock held.
POINT ClientOriginOnScreenLocked(const Window& w);
RECT WindowRectOnScreenLocked(const Window& w);
bool IsVisibleLocked(const Window& w);
bool IsEnabledChainLocked(const Window& w);

// The frame the styles put around the client area, as AdjustWindowRectEx.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu);

// Invalidation in client coordinates, manager lock held; null rect is the whole client.
void InvalidateLocked(Window& w, const RECT* rect, bool erase, bool children);
void UpdatePaintCountLocked(Window& w);

// Sends WM_NCCALCSIZE and recomputes the client rectangle; WM_SIZE/WM_MOVE as asked.
void RecalcClient(HWND hwnd);

// The system classes (controls register theirs at static initialisation).
bool RegisterSystemClass(const wchar_t* name, WNDPROC proc, UINT style, int windowExtra, LPCWSTR cursor,
                         int background);

// Control state helpers.
template <class T> T* ControlOf(HWND hwnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hwnd);
    return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}
void SetControl(HWND hwnd, std::unique_ptr<ControlState> state);

// Notifications a control sends its parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header = nullptr);
void CommandParent(HWND control, WORD code);
HWND ParentOf(HWND hwnd);
int ControlIdOf(HWND hwnd);
DWORD StyleOf(HWND hwnd);
DWORD ExStyleOf(HWND hwnd);
std::wstring TextOf(HWND hwnd);
RECT ClientRectOf(HWND hwnd);
// The brush and colours a parent gives a control for painting (WM_CTLCOLOR*).
HBRUSH ControlColors(HWND control, HDC hdc, UINT ctlColorMsg);
// The font a control draws with (its WM_SETFONT font, else the default GUI font).
HFONT ControlFont(HWND hwnd);
// Puts the control's font into a DC; returns the previous one.
HGDIOBJ SelectControlFont(HWND hwnd, HDC hdc);

// Input state the test driver plays (UserInput.cpp).
void SetKeyDown(int vk, bool down);
void ResetKeys();
// The mouse moved over `window` (null: over no window of ours): leave and hover tracking.
void MouseMovedTo(HWND window, POINT screen);
HWND MouseWindow();
// The window a mouse action at a point reaches when it is over `hwnd` (a disabled child's
// goes to its parent, a transparent part lets it through to the parent), with the hit code
// there; null when it reaches none (a hidden window, a disabled top-level one).
HWND PointerTarget(HWND hwnd, POINT screen, LRESULT& hit);
// What the system does for a mouse action on `target` at a screen point (on the target's
// thread): the cursor is there (leave and hover tracking), a press brings the target's
// top-level window to the front, WM_SETCURSOR tells the action, and each message of
// `messages` (client-area ids: WM_MOUSEMOVE, WM_LBUTTONDOWN...) is posted, as its
// non-client form with the hit code off the client area.
struct PointerMessage {
    UINT message = 0;
    WPARAM keys = 0; // MK_* of a client-area message
};
void PlayPointer(HWND target, POINT screen, LRESULT hit, UINT setCursorMessage,
                 const std::vector<PointerMessage>& messages);
// The MK_* flags of the buttons and keys held now.
WPARAM HeldKeys();
// Key messages from the display carry this bit (reserved on Windows): the key state moves
// when the thread takes them, as Windows' does, and TranslateMessage asks the display's
// keyboard layout for their text.
constexpr LPARAM kFromKeyboard = LPARAM{1} << 25;
void ApplyKeyboardMessage(const MSG& msg);

// A control's paint: BeginPaint with the control's font selected and the brush and colours
// its parent gives for `ctlColor` (0: none asked for).
class ControlPaint {
public:
    ControlPaint(HWND hwnd, UINT ctlColor);
    ~ControlPaint();
    ControlPaint(const ControlPaint&) = delete;
    ControlPaint& operator=(const ControlPaint&) = delete;
    HWND hwnd;
    HDC dc;
    HBRUSH brush = nullptr;
    RECT client{};
    PAINTSTRUCT ps{};
};
// WM_SETFONT and WM_GETFONT for a control state; true when handled.
bool FontMessage(HWND hwnd, ControlState* state, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The list a combo box drops down (a ComboLBox) reports to its combo box with this message
// of the system's own range: wParam an LBN_ code, or kComboListChosen when the user took an
// item with the mouse. lpCreateParams of a ComboLBox is its combo box.
constexpr UINT kComboListNotify = 0x03E0;
constexpr WPARAM kComboListChosen = 0x100;
// The tooltips that watch a window (TTF_SUBCLASS tools) see its mouse messages.
void RelayToTooltips(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs the calling thread's CBT hooks; a non-zero answer refuses the action.
LRESULT CallCbtHooks(int code, WPARAM wParam, LPARAM lParam);

// Idle hooks and the driver's view of the queues.
void RunIdleActions(ThreadQueue& q);

// The display (UserDisplay.cpp). On the owner thread when it has nothing left to do: hands
// the display the state and, where it changed, the drawing of the thread's top-level
// windows. Costs one atomic load while headless.
void MirrorToDisplay(ThreadQueue& q);
// A window is gone.
void DisplayForget(uint32_t id);
// The display's keyboard layout: the text of a key with the key state now.
bool DisplayKeyText(UINT scanCode, std::wstring& text);
// The display's clipboard: this process's text changed; the text another program holds.
void DisplayClipboardChanged(const std::optional<std::wstring>& text);
bool DisplayClipboardFromOthers(std::wstring& text);

// Cross-process list of top-level windows (UserWindowList.cpp).
namespace list {
void Publish(HWND hwnd);  // adds or refreshes the entry of a local top-level window
void Withdraw(HWND hwnd); // removes it
void Raise(HWND hwnd);    // moves it to the top of the z-order
struct Remote {
    uint32_t hwnd = 0;
    int pid = 0;
    DWORD thread = 0;
    DWORD style = 0;
    std::wstring className;
    std::wstring title;
    RECT rect{};
};
// Every live top-level window of the user's processes, top of the z-order first.
std::vector<Remote> All();
bool Find(uint32_t hwnd, Remote& out);
bool GetProp(uint32_t hwnd, const std::wstring& upperName, HANDLE& value);
// Posts to a window of another process; the Win32 error or 0.
DWORD Post(const Remote& target, UINT msg, WPARAM wParam, LPARAM lParam);
// A block of window numbers for this process.
uint32_t AllocateBlock(uint32_t size);
} // namespace list

// The screen a test configures (UserScreen.cpp).
struct ScreenState {
    int dpi = 96;
    RECT bounds{0, 0, 1920, 1080};
    RECT workArea{0, 0, 1920, 1040};
    RECT taskbar{0, 1040, 1920, 1080};
    POINT cursor{0, 0};
    UINT doubleClickTime = 500;
    COLORREF colors[31]{};
    std::map<int, int> metrics; // overrides
};
ScreenState Screen();
void SetCursorPosition(POINT p);
// The display's screen replaces the configured one (its task bar below the work area).
void SetScreenOfDisplay(RECT bounds, RECT workArea, int dpi);

} // namespace win32::user
