// The display of the window layer: with an X display the process's top-level windows are
// also X windows, kept in step with the model, painted from the recorded drawing, and the
// person's input on them comes back as the messages a click or a key sends.
//
// The model stays the one truth. Whoever owns a window keeps working on the model only;
// when the thread that owns top-level windows has nothing left to do (it waits for
// messages), the layer hands the backend the state of those windows and, for each one whose
// drawing changed, a copy of what it shows, so a frame is never caught halfway through a
// paint. The backend (the X connection, the renderer, the keyboard's layout) is a library
// of its own, loaded only when a display is opened: a headless process maps no X library.
//
// Headless is the default. The program opens the display that the environment names
// (DISPLAY set, TELVA_HEADLESS unset or empty); tests open the X server they started. When
// the X server goes away under a running process, its windows go on headless: the model is
// untouched, and one notice says so.
#pragma once

#include "GdiRecord.h"
#include "User.h"

#include <optional>
#include <string>
#include <vector>

namespace win32::display {

// ---- for the program ----

// The X display the environment names for the windows, or empty when it names none or asks
// for headless (TELVA_HEADLESS set to a non-empty value).
std::string DisplayFromEnvironment();
// Shows the process's windows on the X display `name` (DISPLAY syntax) from now on: the
// screen's size, work area and resolution become the display's, and text is measured in
// the face the windows are drawn with. False with `error` telling why (the backend library
// is missing, the server cannot be reached); the process then stays headless.
bool Open(const std::string& name, std::string& error);
// Closes the display (its windows go; the model keeps them): headless from then on.
void Close();
// Whether the windows are on a display now. The program's questions wait for the person
// only then; headless they are answered at once.
bool Active();
// Where the display's notices go, one line each (the display opened, could not be opened,
// went away): the program's debug log. Null: nowhere.
using NoticeSink = void (*)(const wchar_t* line);
void SetNoticeSink(NoticeSink sink);
// Tells the sink one notice of the window layer (the display's, the tray's).
void Notice(const std::wstring& line);

// ---- between the window layer and the backend library ----

// A top-level window as the display mirrors it.
struct WindowState {
    uint32_t hwnd = 0;
    uint32_t owner = 0;   // the owner's window (transient for it), 0 for none
    bool visible = false; // shown and not minimised
    RECT rect{};          // on the screen
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring title;
    std::wstring className;
};

// What a top-level window shows: its drawing and its children's, in its client coordinates.
struct Frame {
    uint32_t hwnd = 0;
    int width = 0;
    int height = 0;
    POINT client{}; // where the client area lies in the window
    Drawing drawing;
};

class Backend {
public:
    virtual ~Backend() = default;
    // On a thread that owns top-level windows, when it has nothing left to do: the state of
    // each of them, and a frame of each shown one whose drawing changed since its last.
    virtual void Mirror(DWORD thread, std::vector<WindowState> windows, std::vector<Frame> frames) = 0;
    // The window is gone.
    virtual void Forget(uint32_t hwnd) = 0;
    // Waits until what was handed over so far is on the display; false after `ms`.
    virtual bool Flush(DWORD ms) = 0;
    // The text a key gives with the keyboard state now (the layout's; X keycode less 8 as
    // the scan code); false when the layout knows no such key.
    virtual bool KeyText(UINT scanCode, std::wstring& text) = 0;
    // This process's clipboard text changed (nullopt: it holds no text now).
    virtual void ClipboardChanged(const std::optional<std::wstring>& text) = 0;
    // The text another program holds on the display's clipboard (bounded wait); false when
    // none does.
    virtual bool ClipboardFromOthers(std::wstring& text) = 0;
    // The X window of a window (tests), 0 for none.
    virtual uint32_t XWindowOf(uint32_t hwnd) = 0;
    // Ends its thread and the connection.
    virtual void Stop() = 0;
};

// The backend library (libPlatformDisplay.so) exports this C function: a running backend on
// the display, or null with `error` set.
using OpenFunction = Backend* (*)(const char* display, std::string* error);
constexpr char kOpenSymbol[] = "TelvaDisplayOpen";
constexpr char kLibrary[] = "libPlatformDisplay.so";

// What the backend tells the window layer, from its own thread: each is carried to the
// thread that owns the window. `top` is the top-level window the X event came to, `screen`
// a point in screen coordinates, `time` the event's time.
enum class Button { Left, Middle, Right };
void PointerMoved(uint32_t top, POINT screen);
void PointerButton(uint32_t top, POINT screen, Button button, bool down, DWORD time);
void PointerWheel(uint32_t top, POINT screen, int delta); // in WHEEL_DELTA units, up positive
void PointerLeft(uint32_t top);                           // to a window not ours
// A key going down or up: its virtual key, its scan code (X keycode less 8), whether it
// is an extended key, whether Alt is held.
void KeyEvent(uint32_t top, UINT vk, UINT scanCode, bool extended, bool down, bool alt);
void FocusIn(uint32_t top);
void FocusOut(uint32_t top);
// The window manager's close (WM_DELETE_WINDOW).
void CloseAsked(uint32_t top);
// The window manager moved or sized the window.
void PlacedOutside(uint32_t top, RECT rect);
// The display's screen: its bounds, work area and resolution.
void SetScreen(RECT bounds, RECT workArea, int dpi);
// This process's top-level windows, top of the z-order first, and the one in front (0:
// none of them).
std::vector<uint32_t> ZOrder();
uint32_t Foreground();
bool WindowExists(uint32_t hwnd);
// The connection broke: the windows go on headless (the backend stays until Close).
void Lost(const std::string& why);
// Before the backend sends a frame: where a test makes the server go away at that moment.
void BeforeSending();
// The backend has applied a thread's window states (tests count them).
void StatesApplied();

} // namespace win32::display
