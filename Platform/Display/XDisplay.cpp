// The X backend of the window layer's display: one xcb connection and one thread of its
// own, which alone talks to the X server. The window threads hand it their windows' states
// and frames (UserDisplay.cpp); it keeps an X window per top-level window in step with
// them, renders each frame with the renderer of Platform/Render into a back buffer (the
// last complete frame: what an Expose is answered from) and puts it on the window in one
// copy, so a window never shows a frame half drawn. Where the server keeps its pixels as
// cairo does (32 bits, the same byte order and colour masks) the copy is a put of the back
// buffer itself, through shared memory when the server is on this machine; elsewhere the
// back buffer is painted onto the window's cairo xcb surface. X events become the
// window layer's input calls (UserDisplayInput.cpp). When the connection breaks the thread
// tells the window layer, which goes on headless, and ends.
#include "XKeyboard.h"

#include "Render.h"
#include "Text.h"
#include "UserDisplay.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace display {

namespace {

using win32::display::Button;
using win32::display::Frame;
using win32::display::WindowState;
using Clock = std::chrono::steady_clock;

// How long a read of another program's clipboard waits for its answer.
constexpr auto kClipboardWait = std::chrono::milliseconds(1000);

// The comparison is exact on all four edges. Handle relies on that to tell the echo of a requested
// place from a move made by somebody else.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Only A to Z are folded, so the result doesn't depend on the locale. Create compares it with
// class names written in lower case, such as combolbox.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

// One top-level window on the display (the backend's thread only).
struct Mirrored {
    uint32_t hwnd = 0;
    xcb_window_t xid = 0;
    // The state last applied; Apply compares the next one with it to find what has to be sent to
    // the server.
    WindowState state;
    // Says what this thread last asked for, not what the server has reported. Painting, stacking
    // and focus go by it.
    bool mapped = false;
    bool viewable = false;
    bool own = false; // placed and focused by the program, not by a window manager
    RECT placed{};    // where the window is, as last asked of the X server or told by it
    // The places asked for that the server has not told of yet: their notices are echoes of
    // the model's own moves, not a move by the window manager.
    std::deque<RECT> asked;
    // The owner set as WM_TRANSIENT_FOR, or 0 while the owner has no X window yet. Apply tries
    // again as long as it is 0 and the state names an owner.
    uint32_t transientFor = 0;
    cairo_surface_t* target = nullptr; // the X window's surface (without a put of the pixels)
    cairo_surface_t* back = nullptr;   // the last complete frame
    // The back buffer in memory shared with the server, and whether the server may still be
    // reading it (a round trip before it is drawn on again).
    xcb_shm_seg_t segment = 0;
    // The address of the segment in this process, meaningful only while segment is not 0. The
    // pixels of the back surface lie in it, so the surface has to go before it is detached.
    void* shared = nullptr;
    bool reading = false;
};

// Window threads leave their requests in the members under m_lock and wake the thread, which
// collects them in DoWork. The exceptions are KeyText, which asks m_keyboard directly, and
// Connect, which may use the connection freely because the thread starts as its last step. Stop
// ends the thread, and CleanUp runs on that thread before it is joined.
class XBackend final : public win32::display::Backend {
public:
    ~XBackend() override;
    bool Connect(const char* name, std::string& error);

    void Mirror(DWORD thread, std::vector<WindowState> windows, std::vector<Frame> frames) override;
    void Forget(uint32_t hwnd) override;
    bool Flush(DWORD ms) override;
    bool KeyText(UINT scanCode, std::wstring& text) override;
    void ClipboardChanged(const std::optional<std::wstring>& text) override;
    bool ClipboardFromOthers(std::wstring& text) override;
    uint32_t XWindowOf(uint32_t hwnd) override;
    void Stop() override;

private:
    void Wake();
    void Run();
    void Handle(xcb_generic_event_t* event, const xcb_generic_event_t* next);
    void DoWork();
    void Apply(const WindowState& s);
    void Create(Mirrored& m);
    void SetProperties(Mirrored& m);
    void Present(Frame& frame);
    void Repaint(Mirrored& m, int x, int y, int width, int height);
    void MakeBackBuffer(Mirrored& m, int width, int height);
    void FreeBackBuffer(Mirrored& m);
    void Restack();
    void FollowFocus();
    void Drop(Mirrored& m);
    void ReadScreen();
    void Serve(const xcb_selection_request_event_t& request);
    void FetchAnswered(const xcb_selection_notify_event_t& notify);
    void StartFetch();
    void EndFetch(bool ok, const std::wstring& text);
    void CleanUp();
    Mirrored* ByX(xcb_window_t xid);
    xcb_atom_t Atom(const char* name);
    bool OursX(xcb_window_t xid);

    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_visualtype_t* m_visual = nullptr;
    xcb_window_t m_helper = 0; // owns the clipboard and receives its answers
    cairo_device_t* m_device = nullptr;
    bool m_putPixels = false; // the server keeps pixels as cairo does: the back buffer is put as it is
    bool m_shm = false;       // ... through shared memory
    xcb_gcontext_t m_gc = 0;
    XKeyboard m_keyboard;
    std::string m_name;
    std::thread m_thread;
    // An eventfd that Run polls next to the X connection, so a request from a window thread ends
    // its wait.
    int m_wake = -1;
    // Whether the root window names a running window manager. FollowFocus then asks it for the
    // focus instead of taking the focus itself.
    bool m_wm = false;

    // Atoms.
    xcb_atom_t m_protocols = 0, m_deleteWindow = 0, m_utf8 = 0, m_netName = 0, m_netPid = 0, m_motif = 0,
               m_type = 0, m_typeNormal = 0, m_typeDialog = 0, m_typeMenu = 0, m_typeTooltip = 0,
               m_typeDropdown = 0, m_netState = 0, m_skipTaskbar = 0, m_activeWindow = 0, m_workArea = 0,
               m_resources = 0, m_clipboard = 0, m_targets = 0, m_text = 0, m_incr = 0, m_property = 0,
               m_wmCheck = 0;

    // Shared with the window threads (m_lock).
    std::mutex m_lock;
    std::condition_variable m_changed;
    // The newest list of each window thread. A later Mirror replaces the list, so states the
    // backend was too slow to collect are skipped, not queued.
    std::map<DWORD, std::vector<WindowState>> m_states;
    std::map<uint32_t, Frame> m_frames;
    std::vector<uint32_t> m_forgets;
    // Flush takes the next number of the first counter, and DoWork raises the second to the
    // highest number it has served. One round trip can so answer several callers.
    uint64_t m_flushAsked = 0, m_flushDone = 0;
    // The outer optional tells whether there is a change to carry out, the inner one what it is: a
    // text means take the clipboard, an empty inner value means give it up.
    std::optional<std::optional<std::wstring>> m_clipboardSet;
    uint64_t m_fetchAsked = 0, m_fetchDone = 0;
    bool m_fetchOk = false;
    std::wstring m_fetchText;
    bool m_stop = false;
    bool m_ended = false;
    // A copy of the window ids for XWindowOf, because m_windows belongs to the backend's thread
    // and may not be read from another.
    std::map<uint32_t, xcb_window_t> m_xOf;

    // The backend's thread only.
    std::map<uint32_t, Mirrored> m_windows;
    std::map<xcb_window_t, uint32_t> m_byX;
    // The order last sent to the server, topmost first. Restack does nothing while the model's
    // order equals it.
    std::vector<uint32_t> m_stacked;
    // The window that has the focus or was last asked to get it, 0 for none. Counting the asked
    // one too keeps FollowFocus from repeating its request at each pass.
    uint32_t m_focused = 0;
    std::optional<std::string> m_owned; // the clipboard text this process holds, as UTF-8
    bool m_fetching = false;
    // The highest request number the running fetch answers. Requests that come later get a fetch
    // of their own.
    uint64_t m_fetchServing = 0;
    xcb_atom_t m_fetchTarget = 0;
    // Holds a meaningful time only while m_fetching is true.
    Clock::time_point m_fetchDeadline{};
};

// Each call waits for a reply from the server, so this belongs in Connect and not in the event
// loop. The atom is created if it doesn't exist yet, and a missing reply gives XCB_ATOM_NONE.
xcb_atom_t XBackend::Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return atom;
}

// The thread uses both the event descriptor and the connection, so after a successful Connect,
// Stop must have joined it before this runs. Destroying a std::thread that is still joinable also
// ends the process.
XBackend::~XBackend() {
    if (m_wake >= 0)
        close(m_wake);
    if (m_c)
        xcb_disconnect(m_c);
}

// A failure returns at once and leaves what was already opened to the destructor. The error text
// is written only on failure.
bool XBackend::Connect(const char* name, std::string& error) {
    m_name = name ? name : "";
    int screenNumber = 0;
    m_c = xcb_connect(m_name.c_str(), &screenNumber);
    // xcb_connect returns a connection object even when it fails, so the error state has to be
    // asked for. That object still needs xcb_disconnect, which the destructor calls.
    if (!m_c || xcb_connection_has_error(m_c)) {
        error = "cannot connect to the X server";
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The screen number comes from the display name: ":0.1" gives 1 and the iterator moves one
    // step. If the list runs out first, rem is 0 and the check below reports it.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        error = "the X server has no such screen";
        return false;
    }
    m_screen = it.data;
    // The break leaves only the inner loop; the test of m_visual in the outer condition is what
    // ends the search over the depths.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(m_screen); d.rem && !m_visual;
         xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == m_screen->root_visual) {
                m_visual = v.data;
                break;
            }
    if (!m_visual || m_screen->root_depth < 24) {
        error = "the X server's screen is not a true-colour screen of 24 bits or more";
        return false;
    }
    if (!m_keyboard.Load(m_c, error))
        return false;
    // Cairo's ARGB32 is 32-bit words, red in 0xFF0000, in the machine's byte order.
    const bool lsb = [] {
        const uint16_t one = 1;
        return *reinterpret_cast<const uint8_t*>(&one) == 1;
    }();
    bool words = false;
    // A depth of 24 says nothing about storage: a server may keep such pixels in 24 or in 32 bits.
    // Only 32 bits with rows padded to 32 match the rows of a cairo image.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == m_screen->root_depth)
            words = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    // All of it must agree, the three colour masks and the byte order as well as the pixel size,
    // because the bytes are later sent without any conversion. If one differs, Create makes a
    // cairo surface for each window instead.
    m_putPixels = words && m_visual->red_mask == 0xFF0000 && m_visual->green_mask == 0xFF00 &&
                  m_visual->blue_mask == 0xFF &&
                  setup->image_byte_order == (lsb ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST);
    if (m_putPixels) {
        xcb_shm_query_version_reply_t* shm =
            xcb_shm_query_version_reply(m_c, xcb_shm_query_version(m_c), nullptr);
        // A reply only shows that the server knows the extension. Whether it can reach this
        // machine's memory is found out at the first attach, in MakeBackBuffer.
        m_shm = shm != nullptr;
        free(shm);
        // The context carries no values of its own: a plain put needs only the defaults. It is
        // made on the root, so it fits windows of the root's depth, which is the depth Create
        // uses.
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, m_screen->root, 0, nullptr);
    }
    m_protocols = Atom("WM_PROTOCOLS");
    m_deleteWindow = Atom("WM_DELETE_WINDOW");
    m_utf8 = Atom("UTF8_STRING");
    m_netName = Atom("_NET_WM_NAME");
    m_netPid = Atom("_NET_WM_PID");
    m_motif = Atom("_MOTIF_WM_HINTS");
    m_type = Atom("_NET_WM_WINDOW_TYPE");
    m_typeNormal = Atom("_NET_WM_WINDOW_TYPE_NORMAL");
    m_typeDialog = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
    m_typeMenu = Atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    m_typeTooltip = Atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    m_typeDropdown = Atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    m_netState = Atom("_NET_WM_STATE");
    m_skipTaskbar = Atom("_NET_WM_STATE_SKIP_TASKBAR");
    m_activeWindow = Atom("_NET_ACTIVE_WINDOW");
    m_workArea = Atom("_NET_WORKAREA");
    m_resources = Atom("RESOURCE_MANAGER");
    m_clipboard = Atom("CLIPBOARD");
    m_targets = Atom("TARGETS");
    m_text = Atom("TEXT");
    m_incr = Atom("INCR");
    m_property = Atom("_TELVA_SELECTION");
    m_wmCheck = Atom("_NET_SUPPORTING_WM_CHECK");

    // The root tells of the work area, the resources (the resolution) and a window manager.
    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    // A tiny input-only window outside the screen that is never mapped. Selections need a window
    // as owner and as receiver, and this one exists independently of the program's windows.
    m_helper = xcb_generate_id(m_c);
    const uint32_t helperEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_helper, m_screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &helperEvents);
    // Done before the thread starts, so the window layer knows the screen, the work area and the
    // resolution by the time Connect returns.
    ReadScreen();
    xcb_flush(m_c);
    // Requests report no failure when they are made, so a connection that broke during the setup
    // shows only here.
    if (xcb_connection_has_error(m_c)) {
        error = "the connection to the X server broke";
        return false;
    }
    // It has to exist before the thread, which polls it from its first wait on. EFD_NONBLOCK keeps
    // the read in Run from ever hanging.
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        error = "no event descriptor for the display's thread";
        return false;
    }
    // From here on the connection is the thread's. Since no step after this can fail, an
    // unsuccessful Connect never leaves a thread running.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Runs once in Connect and again whenever one of the watched root properties changes. Each value
// has a fallback: the whole screen for the work area, 96 for the resolution, and no window
// manager.
void XBackend::ReadScreen() {
    RECT bounds{0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels};
    RECT work = bounds;
    xcb_get_property_reply_t* area = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_screen->root, m_workArea, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    // The length is in bytes, so 16 stands for the four 32-bit numbers x, y, width and height. A
    // longer property describes further desktops, and only the first four numbers are requested.
    if (area && area->format == 32 && xcb_get_property_value_length(area) >= 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(area));
        // Width and height become right and bottom edges: 0, 32, 1920, 1048 gives the rectangle
        // from 0, 32 to 1920, 1080. An empty result is thrown away and the whole screen stays.
        RECT r{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
               static_cast<LONG>(v[1] + v[3])};
        if (r.right > r.left && r.bottom > r.top)
            work = r;
    }
    free(area);
    // "Xft.dpi" of the resources the session loaded, as the desktop's toolkits read it.
    int dpi = 96;
    // The length limit of a property request counts 32-bit units, so 1 << 20 allows 4 MiB of
    // resources.
    xcb_get_property_reply_t* res = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_screen->root, m_resources, XCB_ATOM_STRING, 0, 1 << 20), nullptr);
    if (res && res->format == 8) {
        const std::string text(static_cast<const char*>(xcb_get_property_value(res)),
                               static_cast<size_t>(xcb_get_property_value_length(res)));
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            // A last line without a newline still counts; it ends where the text does.
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            // Moves on before the line is looked at, because the continue below would otherwise
            // read the same line forever.
            at = end + 1;
            if (line.rfind("Xft.dpi:", 0) != 0)
                continue;
            // atof skips the blanks after the colon and gives 0 for something that is no number,
            // which the range check then rejects. A value of 143.6 is rounded to 144. If several
            // lines fit, the last valid one counts.
            const double value = atof(line.c_str() + 8);
            if (value >= 48 && value <= 480)
                dpi = static_cast<int>(value + 0.5);
        }
    }
    free(res);
    xcb_get_property_reply_t* wm = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_screen->root, m_wmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // Only the presence of the property is tested. A window manager that starts later sets it, and
    // the property event brings the thread back here.
    m_wm = wm && wm->format == 32 && xcb_get_property_value_length(wm) >= 4;
    free(wm);
    win32::display::SetScreen(bounds, work, dpi);
}

// ---- from the window threads ----

void XBackend::Wake() {
    // An eventfd takes eight bytes and adds them to its counter. Several wakes before the next
    // read melt into one, which is enough because DoWork collects everything that is waiting.
    const uint64_t one = 1;
    ssize_t n = write(m_wake, &one, sizeof one);
    (void)n; // a full counter still wakes the thread
}

// The list replaces the thread's earlier one as a whole, while frames are kept per window. A
// window missing from the list is not removed by that: only Forget takes its X window away.
void XBackend::Mirror(DWORD thread, std::vector<WindowState> windows, std::vector<Frame> frames) {
    {
        std::lock_guard guard(m_lock);
        // Once the thread has ended nobody would collect the data, and it would pile up.
        if (m_ended)
            return;
        m_states[thread] = std::move(windows);
        // Only the newest frame of a window is worth drawing.
        for (Frame& f : frames)
            m_frames[f.hwnd] = std::move(f);
    }
    Wake();
}

// The waiting frame is dropped here. A state still queued for the window is caught in DoWork,
// which asks whether the window exists before applying it.
void XBackend::Forget(uint32_t hwnd) {
    {
        std::lock_guard guard(m_lock);
        if (m_ended)
            return;
        m_forgets.push_back(hwnd);
        m_frames.erase(hwnd);
    }
    Wake();
}

// Waits until the server has carried out what was handed over before the call. With tickets 5 and
// 6 waiting, DoWork notes 6 and one round trip releases both callers. False means that the time
// ran out or the thread has ended.
bool XBackend::Flush(DWORD ms) {
    std::unique_lock lock(m_lock);
    if (m_ended)
        return false;
    const uint64_t ticket = ++m_flushAsked;
    // The backend needs this lock to collect the work. An answer that comes before the lock is
    // taken again is not missed, because wait_for tests its condition before it sleeps.
    lock.unlock();
    Wake();
    lock.lock();
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return m_flushDone >= ticket || m_ended;
    }) && m_flushDone >= ticket;
}

// X key codes lie 8 above the scan codes used in the window layer. Handle subtracts 8 and this
// adds it again: key code 38 is reported as 30 and looked up as 38.
bool XBackend::KeyText(UINT scanCode, std::wstring& text) {
    return m_keyboard.Text(static_cast<xcb_keycode_t>(scanCode + 8), text);
}

// An empty optional gives the clipboard up. A second change before the thread wakes overwrites the
// first, so only the last one reaches the server.
void XBackend::ClipboardChanged(const std::optional<std::wstring>& text) {
    {
        std::lock_guard guard(m_lock);
        if (m_ended)
            return;
        m_clipboardSet = text;
    }
    Wake();
}

// The text is changed only when true is returned. No lock is held while the other program is
// asked, so other window threads can go on handing over their work.
bool XBackend::ClipboardFromOthers(std::wstring& text) {
    std::unique_lock lock(m_lock);
    if (m_ended)
        return false;
    const uint64_t ticket = ++m_fetchAsked;
    lock.unlock();
    Wake();
    lock.lock();
    // The backend answers within its own wait; this one only guards against a thread that
    // no longer runs.
    if (!m_changed.wait_for(lock, kClipboardWait * 2, [&] { return m_fetchDone >= ticket || m_ended; }) ||
        m_fetchDone < ticket || !m_fetchOk)
        return false;
    // This is the result of the newest fetch, which may have served a later request than this
    // caller's own.
    text = m_fetchText;
    return true;
}

// Gives 0 for a window whose X window has not been created yet, has been dropped, or went with the
// thread.
uint32_t XBackend::XWindowOf(uint32_t hwnd) {
    std::lock_guard guard(m_lock);
    auto it = m_xOf.find(hwnd);
    return it == m_xOf.end() ? 0 : it->second;
}

// The flag is set before the wake, so the thread sees it on its next round. After the join,
// CleanUp has finished. A second call finds nothing to join and returns. It must come from another
// thread, since a thread can't join itself.
void XBackend::Stop() {
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    if (m_thread.joinable()) {
        Wake();
        m_thread.join();
    }
}

// ---- the backend's thread ----

void XBackend::Run() {
    // Linux allows a thread name of 15 characters and the ending zero; a longer one would be
    // refused.
    pthread_setname_np(pthread_self(), "telva-display");
    const int fd = xcb_get_file_descriptor(m_c);
    std::string why;
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            if (m_stop)
                break;
        }
        // Every event that came, in order; a motion followed by another of the same window
        // is passed over.
        std::vector<xcb_generic_event_t*> events;
        // All waiting events are gathered first, so that Handle can be shown the one that follows.
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            events.push_back(e);
        for (size_t i = 0; i < events.size(); ++i)
            Handle(events[i], i + 1 < events.size() ? events[i + 1] : nullptr);
        // Freed only after the whole batch, because Handle also reads the next event of the list.
        for (xcb_generic_event_t* e : events)
            free(e);
        // The work comes after the events, so that a place or focus the server just reported is
        // already noted when the new states are compared with it.
        DoWork();
        xcb_flush(m_c);
        if (xcb_connection_has_error(m_c)) {
            why = "the connection closed";
            break;
        }
        // Replies read during the work may have brought events along.
        if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(m_c)) {
            // Such an event already lies in xcb's queue, so the descriptor wouldn't become
            // readable for it and poll could sleep on it. Starting the loop over picks up any
            // others before the wait.
            Handle(queued, nullptr);
            free(queued);
            continue;
        }
        // Without a clipboard read under way the wait has no limit. Otherwise it lasts until the
        // deadline at most, and a deadline already past gives 0, not a negative number, which
        // would mean waiting forever.
        int timeout = -1;
        if (m_fetching) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_fetchDeadline - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(left, 0));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // A signal is no failure. The revents fields were set to 0 above, so after EINTR the tests
        // below find nothing and the loop goes round again.
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
            why = "the display's wait failed";
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading sets the counter back to 0. If it were left, each later poll would return at
            // once and the thread would spin.
            ssize_t n = read(m_wake, &count, sizeof count);
            (void)n;
        }
        if (m_fetching && Clock::now() >= m_fetchDeadline)
            EndFetch(false, {});
        // A hang-up with data still to read is left for the next round, so the last events are
        // handled before the thread gives up.
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) {
            why = "the X server hung up";
            break;
        }
    }
    bool stopped;
    {
        std::lock_guard guard(m_lock);
        stopped = m_stop;
    }
    // The window layer is told only when the display went away by itself, not when Stop asked for
    // the end.
    if (!stopped)
        win32::display::Lost(why);
    CleanUp();
}

// Runs on the backend's thread as its last act. The order matters: surfaces go before their
// windows, the cairo device after the last surface, and m_ended is set at the end, when nothing is
// left to be used.
void XBackend::CleanUp() {
    if (m_fetching)
        EndFetch(false, {});
    for (auto& [hwnd, m] : m_windows) {
        if (m.target)
            cairo_surface_destroy(m.target);
        m.target = nullptr;
        FreeBackBuffer(m);
        if (m.xid)
            xcb_destroy_window(m_c, m.xid);
    }
    if (m_gc)
        xcb_free_gc(m_c, m_gc);
    m_windows.clear();
    m_byX.clear();
    if (m_helper)
        xcb_destroy_window(m_c, m_helper);
    xcb_flush(m_c);
    // cairo keeps its own record of the connection: it goes before the connection does.
    if (m_device) {
        cairo_device_finish(m_device);
        cairo_device_destroy(m_device);
        m_device = nullptr;
    }
    // The flag is set and the waiters are notified under one lock, so a thread inside Flush or
    // ClipboardFromOthers wakes and sees it. Calls that come later return at once.
    std::lock_guard guard(m_lock);
    m_ended = true;
    m_xOf.clear();
    m_states.clear();
    m_frames.clear();
    m_changed.notify_all();
}

// Events of a dropped window can still arrive, and for those the result is null. The pointer stays
// valid while other windows come and go, because a std::map doesn't move its entries.
Mirrored* XBackend::ByX(xcb_window_t xid) {
    auto it = m_byX.find(xid);
    if (it == m_byX.end())
        return nullptr;
    auto w = m_windows.find(it->second);
    return w == m_windows.end() ? nullptr : &w->second;
}

bool XBackend::OursX(xcb_window_t xid) {
    return m_byX.count(xid) != 0;
}

// The keyboard sees each event first and keeps those it handles. The next event serves only to
// skip outdated pointer motion, and it is null for the last one.
void XBackend::Handle(xcb_generic_event_t* event, const xcb_generic_event_t* next) {
    if (m_keyboard.HandleEvent(event))
        return;
    // The top bit marks an event sent by another client and is no part of the type.
    const uint8_t type = event->response_type & 0x7F;
    switch (type) {
    case 0:
        break; // an error of a request that could fail (a focus on a window not yet shown)
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
        // Answered from the back buffer alone, so the window threads needn't draw again or even be
        // responsive.
        if (Mirrored* m = ByX(e->window))
            Repaint(*m, e->x, e->y, e->width, e->height);
        break;
    }
    case XCB_MAP_NOTIFY:
        if (Mirrored* m = ByX(reinterpret_cast<xcb_map_notify_event_t*>(event)->window))
            m->viewable = true;
        break;
    case XCB_UNMAP_NOTIFY:
        if (Mirrored* m = ByX(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window))
            m->viewable = false;
        break;
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        Mirrored* m = ByX(e->window);
        if (!m)
            break;
        int x = e->x, y = e->y;
        // A window manager's own notice is in root coordinates; the server's is in the
        // parent's, which is a frame of the window manager's when it has one.
        if (!(event->response_type & 0x80)) {
            // Asks where the window's own corner lies on the root. If the window is gone meanwhile
            // there is no reply, and the coordinates of the event are kept.
            xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
                m_c, xcb_translate_coordinates(m_c, m->xid, m_screen->root, 0, 0), nullptr);
            if (t) {
                x = t->dst_x;
                y = t->dst_y;
            }
            free(t);
        }
        const RECT now{x, y, x + e->width, y + e->height};
        const auto echo =
            std::find_if(m->asked.begin(), m->asked.end(), [&](const RECT& r) { return SameRect(r, now); });
        if (echo != m->asked.end()) {
            // The older entries go too: with A, B and C asked for, a notice of B means A was
            // passed over, and only C is still awaited.
            m->asked.erase(m->asked.begin(), echo + 1);
        } else if (!SameRect(now, m->placed)) {
            // Somebody else placed the window, so notices of earlier requests no longer matter.
            // Noting the place in placed keeps Apply from sending the same rectangle back once the
            // model has taken it over.
            m->asked.clear();
            m->placed = now;
            win32::display::PlacedOutside(m->hwnd, now);
        }
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        // Only a motion directly followed by another in the same window is skipped. With a click
        // in between both are kept, so the click still comes after the position it belongs to.
        if (next && (next->response_type & 0x7F) == XCB_MOTION_NOTIFY &&
            reinterpret_cast<const xcb_motion_notify_event_t*>(next)->event == e->event)
            break;
        if (Mirrored* m = ByX(e->event))
            win32::display::PointerMoved(m->hwnd, POINT{e->root_x, e->root_y});
        break;
    }
    case XCB_ENTER_NOTIFY: {
        auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(event);
        // Entering is passed on as a move, since the pointer may come to rest without any further
        // motion event.
        if (Mirrored* m = ByX(e->event))
            win32::display::PointerMoved(m->hwnd, POINT{e->root_x, e->root_y});
        break;
    }
    case XCB_LEAVE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(event);
        // A grab that starts or ends produces leave events though the pointer hasn't moved, and
        // going into a child window is no leaving either.
        if (e->mode != XCB_NOTIFY_MODE_NORMAL || e->detail == XCB_NOTIFY_DETAIL_INFERIOR)
            break;
        if (Mirrored* m = ByX(e->event))
            win32::display::PointerLeft(m->hwnd);
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
        Mirrored* m = ByX(e->event);
        if (!m)
            break;
        const bool down = type == XCB_BUTTON_PRESS;
        const POINT at{e->root_x, e->root_y};
        // X reports each notch of the wheel as a press and a release of button 4 or 5. Only the
        // press counts, or each notch would scroll twice.
        if (e->detail == 4 || e->detail == 5) {
            if (down)
                win32::display::PointerWheel(m->hwnd, at, e->detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA);
            break;
        }
        // Higher numbers, such as those of sideways scrolling, have no counterpart in Button.
        if (e->detail < 1 || e->detail > 3)
            break;
        const Button b = e->detail == 1 ? Button::Left : e->detail == 2 ? Button::Middle : Button::Right;
        win32::display::PointerButton(m->hwnd, at, b, down, e->time);
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
        Mirrored* m = ByX(e->event);
        if (!m)
            break;
        bool extended = false;
        const UINT vk = m_keyboard.VirtualKey(e->detail, extended);
        if (!vk)
            break;
        // The state in an X key event is that from just before the event. Pressing the Mod1 key
        // itself therefore reports false here, and the keys pressed while it is held report true.
        win32::display::KeyEvent(m->hwnd, vk, static_cast<UINT>(e->detail - 8), extended,
                                 type == XCB_KEY_PRESS, (e->state & XCB_MOD_MASK_1) != 0);
        break;
    }
    case XCB_FOCUS_IN: {
        auto* e = reinterpret_cast<xcb_focus_in_event_t*>(event);
        // Focus events from a keyboard grab come and go while the focus really stays, and those
        // about child windows or the pointer's position don't concern the top-level window.
        if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB ||
            e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER)
            break;
        // Noting the window here means FollowFocus won't ask for a focus that is already there.
        if (Mirrored* m = ByX(e->event)) {
            m_focused = m->hwnd;
            win32::display::FocusIn(m->hwnd);
        }
        break;
    }
    case XCB_FOCUS_OUT: {
        auto* e = reinterpret_cast<xcb_focus_out_event_t*>(event);
        if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB ||
            e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER)
            break;
        Mirrored* m = ByX(e->event);
        if (!m)
            break;
        // Focus that moved to another window of ours is that window's activation.
        xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        // Without a reply, or with the focus on nothing of this process, the program counts as
        // having lost it.
        const bool ours = f && OursX(f->focus);
        free(f);
        if (!ours) {
            if (m_focused == m->hwnd)
                m_focused = 0;
            win32::display::FocusOut(m->hwnd);
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
        // The message is a request only. The X window stays until the model destroys its own
        // window and Forget is called.
        if (e->type == m_protocols && e->format == 32 && e->data.data32[0] == m_deleteWindow)
            if (Mirrored* m = ByX(e->window))
                win32::display::CloseAsked(m->hwnd);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (e->window == m_screen->root &&
            (e->atom == m_workArea || e->atom == m_resources || e->atom == m_wmCheck))
            ReadScreen();
        break;
    }
    case XCB_SELECTION_REQUEST:
        Serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
    case XCB_SELECTION_CLEAR:
        // Another client has taken the clipboard, so the kept text must no longer be served, nor
        // given up later.
        if (reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection == m_clipboard)
            m_owned.reset();
        break;
    case XCB_SELECTION_NOTIFY:
        FetchAnswered(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
        break;
    default:
        break;
    }
}

// Everything waiting is swapped out under the lock and worked on without it, because server round
// trips and drawing would otherwise hold up the window threads. The order is fixed: removals,
// states, frames, stacking and focus, clipboard, and the answer to Flush last.
void XBackend::DoWork() {
    std::map<DWORD, std::vector<WindowState>> states;
    std::map<uint32_t, Frame> frames;
    std::vector<uint32_t> forgets;
    std::optional<std::optional<std::wstring>> clipboard;
    uint64_t flush = 0;
    bool fetch = false;
    {
        std::lock_guard guard(m_lock);
        states.swap(m_states);
        frames.swap(m_frames);
        forgets.swap(m_forgets);
        clipboard.swap(m_clipboardSet);
        // Read together with the work, so it covers exactly what was collected. A Flush that asks
        // during this pass gets a higher number and waits for the next pass.
        flush = m_flushAsked;
        fetch = m_fetchAsked > m_fetchDone && !m_fetching;
    }
    // Removals come first, so a window handle that is used again gets a new X window instead of
    // the old one.
    for (uint32_t hwnd : forgets) {
        auto it = m_windows.find(hwnd);
        if (it != m_windows.end()) {
            Drop(it->second);
            m_windows.erase(it);
        }
    }
    // A list may have been handed over before one of its windows was destroyed. Without the check
    // the X window would be created anew and no further Forget would remove it.
    for (auto& [thread, list] : states)
        for (const WindowState& s : list)
            if (win32::display::WindowExists(s.hwnd))
                Apply(s);
    if (!states.empty())
        win32::display::StatesApplied();
    // Frames follow the states because Present ignores windows that Apply hasn't created yet.
    for (auto& [hwnd, frame] : frames)
        Present(frame);
    if (!states.empty() || !forgets.empty()) {
        Restack();
        FollowFocus();
    }
    if (clipboard) {
        if (*clipboard) {
            m_owned = win32::WideToUtf8(**clipboard);
            xcb_set_selection_owner(m_c, m_helper, m_clipboard, XCB_CURRENT_TIME);
        } else if (m_owned) {
            // Given up only if the text is still held. Otherwise the request, made with the
            // current time, would take the clipboard from the program that owns it now.
            m_owned.reset();
            xcb_set_selection_owner(m_c, XCB_NONE, m_clipboard, XCB_CURRENT_TIME);
        }
    }
    if (fetch)
        StartFetch();
    bool answered = false;
    {
        std::lock_guard guard(m_lock);
        answered = m_flushDone >= flush;
    }
    if (!answered) {
        // Cairo may still hold back drawing for its xcb surfaces. It has to be sent before the
        // round trip, or the answer would come too early.
        for (auto& [hwnd, m] : m_windows)
            if (m.target)
                cairo_surface_flush(m.target);
        // A round trip: the server has done all that was asked before it. Without an answer
        // the connection is gone, and the wait ends as the thread does, unanswered.
        xcb_get_input_focus_reply_t* answer =
            xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        if (answer) {
            free(answer);
            std::lock_guard guard(m_lock);
            m_flushDone = flush;
            m_changed.notify_all();
        }
    }
}

// Frees all that belongs to the window but leaves its entry in m_windows to the caller, who must
// erase it after this call. m_lock must not be held, because it is taken at the end.
void XBackend::Drop(Mirrored& m) {
    if (m.target)
        cairo_surface_destroy(m.target);
    m.target = nullptr;
    FreeBackBuffer(m);
    if (m.xid) {
        xcb_destroy_window(m_c, m.xid);
        m_byX.erase(m.xid);
    }
    std::erase(m_stacked, m.hwnd);
    if (m_focused == m.hwnd)
        m_focused = 0;
    std::lock_guard guard(m_lock);
    m_xOf.erase(m.hwnd);
}

// The handle and the state must already be filled in. The window is created unmapped; Apply shows
// it afterwards if the state says visible.
void XBackend::Create(Mirrored& m) {
    const WindowState& s = m.state;
    const std::wstring cls = Lower(s.className);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for a nonzero result
    // would take a window with a mere border for a captioned one.
    const bool captioned = (s.style & WS_CAPTION) == WS_CAPTION;
    // Menus, tool tips, drop-down lists and the tool windows (the tray's pop-up) are the
    // program's own business: no window manager places, frames or focuses them.
    const bool own = cls == L"#32768" || cls == L"tooltips_class32" || cls == L"combolbox" ||
                     (!captioned && (s.exStyle & WS_EX_TOOLWINDOW));
    m.own = own;
    m.xid = xcb_generate_id(m_c);
    const uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    // The values must stand in the order of their mask bits, lowest first. With no background the
    // server doesn't blank the window before a frame arrives, and the gravity keeps the old
    // picture at the top left during a resize.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST, own ? 1u : 0u,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE};
    // X refuses a window without width or height, while the model may well have an empty
    // rectangle.
    const int width = std::max<int>(1, s.rect.right - s.rect.left);
    const int height = std::max<int>(1, s.rect.bottom - s.rect.top);
    xcb_create_window(m_c, m_screen->root_depth, m.xid, m_screen->root, static_cast<int16_t>(s.rect.left),
                      static_cast<int16_t>(s.rect.top), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                      mask, values);
    m.placed = s.rect;
    m_byX[m.xid] = m.hwnd;
    {
        std::lock_guard guard(m_lock);
        m_xOf[m.hwnd] = m.xid;
    }
    // Needed only where the pixels can't be put as they are; otherwise target stays null and
    // Repaint writes to the window itself.
    if (!m_putPixels) {
        m.target = cairo_xcb_surface_create(m_c, m.xid, m_visual, width, height);
        // Cairo keeps one device for the connection. The reference taken here keeps it alive after
        // the first window is gone, until CleanUp finishes it.
        if (!m_device)
            m_device = cairo_device_reference(cairo_surface_get_device(m.target));
    }

    // What a window manager reads: the class "telva" with the window's own class, the
    // process, the close protocol, no frame of its own (the model draws the windows'), the
    // kind of window, and the place and size the model gave it.
    const std::string instance =
        win32::WideToUtf8(s.className.empty() ? std::wstring(L"telva") : s.className);
    // WM_CLASS is two strings in one property, each with its ending zero, which is why the zeros
    // are pushed by hand. A drop-down list gives "ComboLBox", zero, "telva", zero, if that is how
    // its class name is spelled.
    std::string wmClass = instance;
    wmClass.push_back('\0');
    wmClass += "telva";
    wmClass.push_back('\0');
    xcb_icccm_set_wm_class(m_c, m.xid, static_cast<uint32_t>(wmClass.size()), wmClass.data());
    xcb_icccm_set_wm_protocols(m_c, m.xid, m_protocols, 1, &m_deleteWindow);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m.xid, m_netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    // One byte less is offered to gethostname, so the text ends in a zero even if the name is cut
    // off.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        xcb_icccm_set_wm_client_machine(m_c, m.xid, XCB_ATOM_STRING, 8, static_cast<uint32_t>(strlen(host)),
                                        host);
    const uint32_t motif[5] = {2, 0, 0, 0, 0}; // decorations: none
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m.xid, m_motif, m_motif, 32, 5, motif);
    // The class is tested before the owner: a drop-down list with an owner is still a drop-down
    // and not a dialog.
    xcb_atom_t kind = m_typeNormal;
    if (cls == L"#32768")
        kind = m_typeMenu;
    else if (cls == L"tooltips_class32")
        kind = m_typeTooltip;
    else if (cls == L"combolbox")
        kind = m_typeDropdown;
    else if (s.owner)
        kind = m_typeDialog;
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m.xid, m_type, XCB_ATOM_ATOM, 32, 1, &kind);
    if (s.owner || (s.exStyle & WS_EX_TOOLWINDOW))
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m.xid, m_netState, XCB_ATOM_ATOM, 32, 1,
                            &m_skipTaskbar);
    // Tells the window manager that the window takes the keyboard focus and starts as a normal
    // window, not as an icon.
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(m_c, m.xid, &hints);
    SetProperties(m);
}

// The title, the owner and the size hints, which follow the model's window.
void XBackend::SetProperties(Mirrored& m) {
    const WindowState& s = m.state;
    const std::string title = win32::WideToUtf8(s.title);
    // The title is written twice, once for older window managers and once in the property that
    // newer ones prefer.
    xcb_icccm_set_wm_name(m_c, m.xid, m_utf8, 8, static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m.xid, m_netName, m_utf8, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_window_t owner = 0;
    if (s.owner) {
        // A lookup with find, since the index operator would add an empty entry for an owner not
        // yet mirrored.
        auto it = m_windows.find(s.owner);
        if (it != m_windows.end())
            owner = it->second.xid;
    }
    if (owner)
        xcb_icccm_set_wm_transient_for(m_c, m.xid, owner);
    else
        xcb_delete_property(m_c, m.xid, XCB_ATOM_WM_TRANSIENT_FOR);
    // Stays 0 if the owner has no X window yet, which makes Apply set the properties again with
    // the next state.
    m.transientFor = s.owner && owner ? s.owner : 0;
    xcb_size_hints_t size{};
    const int width = std::max<int>(1, s.rect.right - s.rect.left);
    const int height = std::max<int>(1, s.rect.bottom - s.rect.top);
    xcb_icccm_size_hints_set_position(&size, 1, s.rect.left, s.rect.top);
    xcb_icccm_size_hints_set_size(&size, 1, width, height);
    // Equal smallest and largest sizes are how a window manager is told that a window can't be
    // resized. They hold the current size, so a resize by the program must bring Apply back here.
    if (!(s.style & WS_THICKFRAME)) {
        xcb_icccm_size_hints_set_min_size(&size, width, height);
        xcb_icccm_size_hints_set_max_size(&size, width, height);
    }
    xcb_icccm_set_wm_normal_hints(m_c, m.xid, &size);
}

void XBackend::Apply(const WindowState& s) {
    // A new entry is created and filled in; for a known one only the differences from the last
    // state are sent.
    auto [it, made] = m_windows.try_emplace(s.hwnd);
    Mirrored& m = it->second;
    if (made) {
        m.hwnd = s.hwnd;
        m.state = s;
        Create(m);
    } else {
        // This is a reference into m.state, so all the comparisons have to be made before the new
        // state is stored.
        const WindowState& old = m.state;
        const bool moved = !SameRect(old.rect, s.rect);
        const bool retitled = old.title != s.title;
        const bool reowned = old.owner != s.owner || (s.owner && !m.transientFor);
        const bool resized = (old.rect.right - old.rect.left) != (s.rect.right - s.rect.left) ||
                             (old.rect.bottom - old.rect.top) != (s.rect.bottom - s.rect.top);
        const bool restyled = (old.style & WS_THICKFRAME) != (s.style & WS_THICKFRAME);
        m.state = s;
        // The rectangle equals placed when the model has just taken over a move reported by
        // Handle. Sending it again would argue with the window manager.
        if (moved && !SameRect(s.rect, m.placed)) {
            const uint32_t values[] = {static_cast<uint32_t>(s.rect.left), static_cast<uint32_t>(s.rect.top),
                                       static_cast<uint32_t>(std::max<int>(1, s.rect.right - s.rect.left)),
                                       static_cast<uint32_t>(std::max<int>(1, s.rect.bottom - s.rect.top))};
            xcb_configure_window(m_c, m.xid,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            m.placed = s.rect;
            // A window manager may answer a request with a place of its own: then the oldest
            // ones are never told of, and only the last few are kept.
            m.asked.push_back(s.rect);
            if (m.asked.size() > 16)
                m.asked.pop_front();
        }
        // Cairo isn't told when an X window changes its size and would go on clipping to the old
        // one.
        if (resized && m.target)
            cairo_xcb_surface_set_size(m.target,
                                       static_cast<int>(std::max<int>(1, s.rect.right - s.rect.left)),
                                       static_cast<int>(std::max<int>(1, s.rect.bottom - s.rect.top)));
        if (retitled || reowned || resized || restyled)
            SetProperties(m);
    }
    // A back buffer may already exist from a frame that came while the window was hidden, so it is
    // shown at once and not only with the next frame.
    if (s.visible && !m.mapped) {
        xcb_map_window(m_c, m.xid);
        m.mapped = true;
        if (m.back)
            Repaint(m, 0, 0, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top);
    } else if (!s.visible && m.mapped) {
        xcb_unmap_window(m_c, m.xid);
        m.mapped = false;
        // Taken out of the noted order, so that showing the window again makes the orders differ
        // and Restack puts it in its place.
        std::erase(m_stacked, m.hwnd);
    }
}

// Replaces the window's buffer and leaves m.back set in any case: in shared memory if that works,
// in ordinary memory if a step fails. The new buffer has no picture yet, so the caller has to draw
// before it shows anything.
void XBackend::MakeBackBuffer(Mirrored& m, int width, int height) {
    FreeBackBuffer(m);
    if (m_shm) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
        const int id =
            shmget(IPC_PRIVATE, static_cast<size_t>(stride) * static_cast<size_t>(height), IPC_CREAT | 0600);
        // shmat reports failure with an address of -1 and not with null, so the same value stands
        // for a segment that could not be made.
        void* memory = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (memory != reinterpret_cast<void*>(-1)) {
            const xcb_shm_seg_t segment = xcb_generate_id(m_c);
            // The check waits for the server. The result must be known before the segment is used,
            // and the server must have attached before the id is removed below. The last argument
            // makes its access read-only.
            xcb_generic_error_t* refused =
                xcb_request_check(m_c, xcb_shm_attach_checked(m_c, segment, id, 1));
            if (!refused) {
                m.segment = segment;
                m.shared = memory;
                m.back = cairo_image_surface_create_for_data(static_cast<unsigned char*>(memory),
                                                             CAIRO_FORMAT_ARGB32, width, height, stride);
            } else {
                // A server elsewhere cannot see this machine's memory: plain puts from now on.
                free(refused);
                // Applies to buffers made from now on. Repaint looks at m.segment of each window
                // and not at this flag, so buffers already shared go on working.
                m_shm = false;
                shmdt(memory);
            }
        }
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr); // gone once both sides let go
    }
    if (!m.back)
        m.back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

// The surface goes before the memory it draws in. A put that was sent earlier is still complete,
// because the server handles requests in order and so detaches after it. With nothing allocated
// the call only resets the fields.
void XBackend::FreeBackBuffer(Mirrored& m) {
    if (m.back)
        cairo_surface_destroy(m.back);
    m.back = nullptr;
    if (m.segment) {
        xcb_shm_detach(m_c, m.segment);
        shmdt(m.shared);
    }
    m.segment = 0;
    m.shared = nullptr;
    m.reading = false;
}

// Draws the frame into the back buffer and copies it to the window if that is mapped. A frame for
// an unknown window or without a size is ignored.
void XBackend::Present(Frame& frame) {
    auto it = m_windows.find(frame.hwnd);
    if (it == m_windows.end() || frame.width <= 0 || frame.height <= 0)
        return;
    Mirrored& m = it->second;
    win32::display::BeforeSending();
    if (m.reading) {
        // The server has read the buffer once it answers a later request.
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        // Without the wait above, the new frame would be drawn into memory the server may still be
        // copying, and parts of both frames could show.
        m.reading = false;
    }
    if (!m.back || cairo_image_surface_get_width(m.back) != frame.width ||
        cairo_image_surface_get_height(m.back) != frame.height)
        MakeBackBuffer(m, frame.width, frame.height);
    cairo_t* cr = cairo_create(m.back);
    render::DrawWindowFrame(cr, frame.drawing, frame.width, frame.height, frame.client);
    cairo_destroy(cr);
    // The puts read the memory directly, past cairo, so cairo has to finish its drawing first.
    cairo_surface_flush(m.back);
    // For a hidden window the frame stays in the back buffer, and Apply shows it when it maps the
    // window.
    if (m.mapped)
        Repaint(m, 0, 0, frame.width, frame.height);
}

// Copies a part of the back buffer to the same place in the window. Nothing is drawn anew, so it
// serves exposures as well as new frames.
void XBackend::Repaint(Mirrored& m, int x, int y, int width, int height) {
    if (!m.back || width <= 0 || height <= 0)
        return;
    const int w = cairo_image_surface_get_width(m.back), h = cairo_image_surface_get_height(m.back);
    // The window can be larger than the last frame. With a buffer 300 wide, an exposure at 280
    // with a width of 50 is cut to 20, and one that lies wholly outside ends with a width of 0.
    x = std::clamp(x, 0, w);
    y = std::clamp(y, 0, h);
    width = std::min(width, w - x);
    height = std::min(height, h - y);
    if (width <= 0 || height <= 0)
        return;
    if (m_putPixels) {
        if (m.segment) {
            xcb_shm_put_image(m_c, m.xid, m_gc, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                              static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                              static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                              static_cast<int16_t>(x), static_cast<int16_t>(y), m_screen->root_depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m.segment, 0);
            // The server reads the memory at some later time. Present must wait for it before it
            // draws there again.
            m.reading = true;
            return;
        }
        // Whole rows, in puts well within a request's size.
        const int stride = cairo_image_surface_get_stride(m.back);
        const unsigned char* data = cairo_image_surface_get_data(m.back);
        // A buffer 1000 pixels wide has rows of 4000 bytes, so a band takes 1048576 / 4000 = 262
        // rows, and 600 rows go out as 262, 262 and 76. The lower limit of 1 keeps the loop moving
        // even for an enormous row.
        const int band = std::max(1, (1 << 20) / stride);
        for (int row = y; row < y + height; row += band) {
            const int rows = std::min(band, y + height - row);
            // The rows go out in full width from column 0, although only a part may be needed: the
            // request expects its rows one after the other, and a narrower piece would first have
            // to be copied together.
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m.xid, m_gc, static_cast<uint16_t>(w),
                          static_cast<uint16_t>(rows), 0, static_cast<int16_t>(row), 0, m_screen->root_depth,
                          static_cast<uint32_t>(rows * stride), data + static_cast<ptrdiff_t>(row) * stride);
        }
        return;
    }
    if (!m.target)
        return;
    cairo_t* cr = cairo_create(m.target);
    // The pixels replace those of the window, including their alpha. The default operator would
    // blend them with what is there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, m.back, 0, 0);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m.target);
}

void XBackend::Restack() {
    std::vector<uint32_t> order;
    for (uint32_t hwnd : win32::display::ZOrder()) {
        auto it = m_windows.find(hwnd);
        // Hidden windows are left out, and so are those the model knows but this thread hasn't
        // mirrored yet.
        if (it != m_windows.end() && it->second.mapped)
            order.push_back(hwnd);
    }
    if (order == m_stacked)
        return;
    // From the bottom up, each above all: the model's order, top last.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // With A on top of B on top of C, C is raised first, then B, then A, which ends on top.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_c, m_windows[*it].xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    m_stacked = order;
}

void XBackend::FollowFocus() {
    const uint32_t front = win32::display::Foreground();
    // A foreground of 0 leaves the X focus alone, so a program without an active window doesn't
    // take the focus from anyone.
    if (!front || front == m_focused)
        return;
    auto it = m_windows.find(front);
    // A window not yet shown can't take the focus. m_focused stays as it is, so a later pass tries
    // again.
    if (it == m_windows.end() || !it->second.mapped)
        return;
    Mirrored& m = it->second;
    if (m_wm && !m.own) {
        // A window manager decides the focus: it is asked, as a pager would.
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.window = m.xid;
        e.type = m_activeWindow;
        e.format = 32;
        e.data.data32[0] = 1;
        e.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the two substructure masks, because a window manager listens there
        // for such requests.
        xcb_send_event(m_c, 0, m_screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
    } else {
        // Used without a window manager and for windows none looks after. If the server hasn't
        // made the window viewable yet, the request fails with an error event, which Handle passes
        // over.
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_PARENT, m.xid, XCB_CURRENT_TIME);
    }
    m_focused = front;
}

// ---- the clipboard ----

void XBackend::Serve(const xcb_selection_request_event_t& request) {
    // Each request gets an answer. The property starts as none, which means refused, and is filled
    // in only after the data has been stored.
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = XCB_NONE;
    // A client of old gives no property: the target names it.
    const xcb_atom_t property = request.property ? request.property : request.target;
    // The limit is counted in units of four bytes, and 64 bytes are left for the request's own
    // header: 65535 units give 262076 bytes. Longer texts are refused, as they are not sent in
    // parts.
    const uint32_t room = xcb_get_maximum_request_length(m_c) * 4 - 64;
    if (request.selection == m_clipboard && m_owned) {
        if (request.target == m_targets) {
            const xcb_atom_t targets[] = {m_targets, m_utf8, m_text, XCB_ATOM_STRING};
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 4,
                                targets);
            answer.property = property;
        } else if ((request.target == m_utf8 || request.target == m_text) && m_owned->size() < room) {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, m_utf8, 8,
                                static_cast<uint32_t>(m_owned->size()), m_owned->data());
            answer.property = property;
        } else if (request.target == XCB_ATOM_STRING && m_owned->size() < room) {
            // Characters beyond Latin-1 become a question mark. The size check on the UTF-8 text
            // is enough here too, since the Latin-1 form is never longer: an accented letter
            // shrinks from two bytes to one.
            std::string latin1;
            for (wchar_t c : win32::Utf8ToWide(*m_owned))
                latin1 += c < 0x100 ? static_cast<char>(c) : '?';
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(latin1.size()), latin1.data());
            answer.property = property;
        }
    }
    // Sent after the property is written, since the other program reads it as soon as it gets the
    // notice.
    xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
}

void XBackend::StartFetch() {
    // Takes the newest number, so one fetch answers all threads that have asked up to now.
    uint64_t ticket;
    {
        std::lock_guard guard(m_lock);
        ticket = m_fetchAsked;
    }
    m_fetchServing = ticket;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr);
    const xcb_window_t who = owner ? owner->owner : XCB_NONE;
    free(owner);
    // With no owner, or with this process as the owner, there is nobody else to ask, and the
    // callers are released at once instead of after the full wait.
    if (who == XCB_NONE || who == m_helper) {
        EndFetch(false, {});
        return;
    }
    m_fetching = true;
    m_fetchTarget = m_utf8;
    // One deadline covers the whole fetch; the second try as Latin-1 in FetchAnswered doesn't
    // extend it.
    m_fetchDeadline = Clock::now() + kClipboardWait;
    xcb_convert_selection(m_c, m_helper, m_clipboard, m_utf8, m_property, XCB_CURRENT_TIME);
}

// An answer that comes after the deadline finds m_fetching false and is ignored. If a new fetch
// has begun meanwhile, an answer to it is accepted as usual.
void XBackend::FetchAnswered(const xcb_selection_notify_event_t& notify) {
    if (!m_fetching || notify.requestor != m_helper || notify.selection != m_clipboard)
        return;
    if (notify.property == XCB_NONE) {
        // Refused as UTF-8: asked once more as Latin-1.
        if (m_fetchTarget == m_utf8) {
            m_fetchTarget = XCB_ATOM_STRING;
            xcb_convert_selection(m_c, m_helper, m_clipboard, XCB_ATOM_STRING, m_property, XCB_CURRENT_TIME);
        } else {
            EndFetch(false, {});
        }
        return;
    }
    // The 1 after the connection deletes the property once it has been read to its end, which
    // leaves it free for the next fetch. The limit counts 32-bit units, so up to 64 MiB are read.
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 1, m_helper, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
    // A text sent in parts (INCR) is not read: the clipboard keeps this process's own.
    if (!p || p->format != 8 || p->type == m_incr) {
        free(p);
        EndFetch(false, {});
        return;
    }
    const std::string bytes(static_cast<const char*>(xcb_get_property_value(p)),
                            static_cast<size_t>(xcb_get_property_value_length(p)));
    // The type must be noted before the reply is freed. It is the type actually delivered that
    // decides, not the one asked for.
    const bool latin1 = p->type == XCB_ATOM_STRING;
    free(p);
    std::wstring text;
    // Latin-1 bytes equal the first 256 character numbers. The step over unsigned char keeps 0xE9
    // at U+00E9, where a signed char would turn negative.
    if (latin1)
        for (char c : bytes)
            text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    else
        text = win32::Utf8ToWide(bytes);
    EndFetch(true, text);
}

// Every fetch ends here, whether with a text, a refusal or a timeout, because this is what
// releases the waiting threads.
void XBackend::EndFetch(bool ok, const std::wstring& text) {
    m_fetching = false;
    std::lock_guard guard(m_lock);
    m_fetchOk = ok;
    m_fetchText = text;
    // The number never goes back, so a caller already answered stays answered. A request newer
    // than the one served remains open, and the next DoWork starts a fetch for it.
    m_fetchDone = std::max(m_fetchDone, m_fetchServing ? m_fetchServing : m_fetchAsked);
    m_changed.notify_all();
}

} // namespace

} // namespace display

// On success the caller owns the backend and has to call Stop before deleting it. On failure the
// result is null and the reason goes to error, if the caller gave a place for it.
extern "C" __attribute__((visibility("default"))) win32::display::Backend*
TelvaDisplayOpen(const char* name, std::string* error) {
    // Held by a unique_ptr until the end, so a failed Connect frees whatever it had opened.
    auto backend = std::make_unique<display::XBackend>();
    std::string why;
    const bool ok = backend->Connect(name, why);
    if (!ok) {
        if (error)
            *error = why;
        return nullptr;
    }
    // The windows are laid out with the widths their text is drawn with.
    render::UseRendererMetrics();
    return backend.release();
}
