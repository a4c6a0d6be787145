// The screen: its size and resolution, the work area, the cursor position, system metrics,
// system colours and parameters, all from one configurable record (tests set it), and the
// small rectangle helpers.
#include "UserInternal.h"
#include "UserTestHooks.h"

#include "LastError.h"
#include "TestHooks.h"

#include <algorithm>
#include <cstring>

namespace win32::user {

namespace {

// The position in this table is the COLOR_ index, so the order must not change: entry 5,
// COLOR_WINDOW, is white. The 31 entries run from 0 to COLOR_MENUBAR, the same range GetSysColor
// and SetSysColor check before they index the copy in the record.
const COLORREF kDefaultColors[31] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240),
};

// The one screen record and the mutex that guards it. The mutex is not recursive, so code that
// holds it must not call Screen() or another function here that locks it again.
struct ScreenStore {
    std::mutex lock;
    ScreenState state;
    ScreenStore() { Reset(); }
    // Takes no lock itself: the constructor runs before anyone else can see the object, and the
    // reset hook locks first. The colours are copied last because assigning a fresh ScreenState
    // overwrites the whole array.
    void Reset() {
        state = ScreenState{};
        std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), state.colors);
    }
};

// Built on first use, so the order of static initialisation across source files does not matter.
// The object is never deleted, so code that runs during static destruction can still reach it.
ScreenStore& Store() {
    static ScreenStore* store = new ScreenStore;
    return *store;
}

// The cursor handle and the show count lie outside the screen record and are atomic, so SetCursor
// and ShowCursor need no lock.
std::atomic<HCURSOR> g_cursor{nullptr};
std::atomic<int> g_cursorCount{0};

// The constant exists for its initialiser, which registers the hook during static initialisation.
// The hook holds the lock for the whole reset, so no reader sees a half-reset record.
const bool kResetRegistered = win32test::RegisterResetHook([] {
    std::lock_guard guard(Store().lock);
    Store().Reset();
});

// Scales a size given for 96 dpi. MulDiv rounds to the nearest integer: 17 gives 21 at 120 dpi
// (21.25) and 26 at 144 dpi (25.5).
int Scaled(int value, int dpi) {
    return MulDiv(value, dpi, 96);
}

} // namespace

// Returns a copy made under the lock. Callers can read several fields that belong together and
// call other functions here without holding the lock, but they do not see later changes.
ScreenState Screen() {
    std::lock_guard guard(Store().lock);
    return Store().state;
}

void SetCursorPosition(POINT p) {
    std::lock_guard guard(Store().lock);
    Store().state.cursor = p;
}

// Stores the new geometry first, then fits the desktop and task bar windows to it. A dpi of 0 or
// less becomes 96.
void SetScreenOfDisplay(RECT bounds, RECT workArea, int dpi) {
    // The task bar lies where the work area leaves room at the bottom (a panel elsewhere
    // still gives it a line along the bottom edge, which the tray's placement needs).
    RECT taskbar{bounds.left, workArea.bottom, bounds.right, bounds.bottom};
    // Keeps the bar from getting a negative height: with a screen bottom of 1080 and a work area
    // bottom of 1100, the top becomes 1080 and the height 0 instead of -20.
    if (workArea.bottom >= bounds.bottom)
        taskbar.top = bounds.bottom;
    {
        // This guard ends with its block, before M().lock is taken. The two locks are never held
        // together here, so no lock order arises between them.
        std::lock_guard guard(Store().lock);
        ScreenState& s = Store().state;
        s.bounds = bounds;
        s.workArea = workArea;
        s.taskbar = taskbar;
        s.dpi = dpi > 0 ? dpi : 96;
    }
    std::lock_guard guard(M().lock);
    // Either window may be absent, and then only the record changes. The client rectangle starts
    // at 0,0 whatever the screen's origin is and takes only the size from the bounds.
    if (Window* desktop = FindLocked(M().desktop)) {
        desktop->rect = bounds;
        desktop->client = {0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    }
    if (Window* bar = FindLocked(M().taskbar)) {
        bar->rect = taskbar;
        bar->client = {0, 0, taskbar.right - taskbar.left, taskbar.bottom - taskbar.top};
    }
}

} // namespace win32::user

// ---- monitors ----

namespace {

// A fixed handle value that is only compared here, never dereferenced. GetMonitorInfoW accepts no
// other handle.
HMONITOR PrimaryMonitor() {
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001));
}

// Flags matter only when the rectangle misses the screen: MONITOR_DEFAULTTONULL then gives null,
// any other value the primary monitor.
HMONITOR MonitorForRect(const RECT& r, DWORD flags) {
    RECT bounds = win32::user::Screen().bounds;
    RECT common;
    // An empty rectangle never intersects anything, so its top left corner is tested as a point
    // instead; MonitorFromPoint relies on this. Right and bottom are exclusive: on a screen 1920
    // wide starting at 0, x 1919 is on it and x 1920 is not.
    bool on = r.right > r.left && r.bottom > r.top ? IntersectRect(&common, &r, &bounds) != FALSE
                                                   : (r.left >= bounds.left && r.left < bounds.right &&
                                                      r.top >= bounds.top && r.top < bounds.bottom);
    if (on || flags != MONITOR_DEFAULTTONULL)
        return PrimaryMonitor(); // the only one, and so the nearest
    return nullptr;
}

} // namespace

// A null rectangle gives null whatever the flags say.
HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
    if (!lprc)
        return nullptr;
    return MonitorForRect(*lprc, dwFlags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) {
    return MonitorForRect(RECT{pt.x, pt.y, pt.x, pt.y}, dwFlags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
    RECT r{};
    // Without a window rectangle there is nothing to test, so the flags alone decide, as for a
    // rectangle off the screen.
    if (!GetWindowRect(hwnd, &r))
        return dwFlags == MONITOR_DEFAULTTONULL ? nullptr : PrimaryMonitor();
    return MonitorForRect(r, dwFlags);
}

BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
    // The caller must set cbSize before the call. A larger value than MONITORINFO also passes.
    if (hMonitor != PrimaryMonitor() || !lpmi || lpmi->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both rectangles come from one copy, so they match even if another thread changes the screen
    // meanwhile.
    win32::user::ScreenState s = win32::user::Screen();
    lpmi->rcMonitor = s.bounds;
    lpmi->rcWork = s.workArea;
    lpmi->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

using namespace win32;
using namespace win32::user;

// Works on one copy of the record, so the dpi and the rectangles used for a result belong
// together.
int GetSystemMetrics(int nIndex) {
    ScreenState s = Screen();
    // An override wins over every case below, even for an index the switch does not know. Its
    // value is returned as stored, without dpi scaling.
    auto over = s.metrics.find(nIndex);
    if (over != s.metrics.end())
        return over->second;
    const int dpi = s.dpi;
    // Each part is rounded before the sum, as SM_CXFRAME and SM_CXPADDEDBORDER are, so the total
    // agrees with those metrics: 8 at 96 dpi, 10 at 120.
    const int frame = Scaled(4, dpi) + Scaled(4, dpi);
    switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
        return s.bounds.right - s.bounds.left;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return s.bounds.bottom - s.bounds.top;
    case SM_XVIRTUALSCREEN:
        return s.bounds.left;
    case SM_YVIRTUALSCREEN:
        return s.bounds.top;
    case SM_CXFULLSCREEN:
        return s.workArea.right - s.workArea.left;
    case SM_CYFULLSCREEN:
        // The work area less one caption: a height of 1040 gives 1017 at 96 dpi.
        return s.workArea.bottom - s.workArea.top - Scaled(23, dpi);
    case SM_CXMAXIMIZED:
        // A maximised window extends past the work area by its frame on both sides: a width of
        // 1920 gives 1936 at 96 dpi.
        return s.workArea.right - s.workArea.left + 2 * frame;
    case SM_CYMAXIMIZED:
        return s.workArea.bottom - s.workArea.top + 2 * frame;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return Scaled(17, dpi);
    case SM_CYCAPTION:
        return Scaled(23, dpi);
    case SM_CYSMCAPTION:
        return Scaled(17, dpi);
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return Scaled(3, dpi);
    case SM_CXFRAME:
    case SM_CYFRAME:
    case SM_CXPADDEDBORDER:
        return Scaled(4, dpi);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return Scaled(32, dpi);
    case SM_CXSMICON:
    case SM_CYSMICON:
        return Scaled(16, dpi);
    case SM_CYMENU:
        return Scaled(20, dpi);
    case SM_CXMIN:
    case SM_CXMINTRACK:
        return Scaled(136, dpi);
    case SM_CYMIN:
    case SM_CYMINTRACK:
        return Scaled(39, dpi);
    case SM_CXSIZE:
        return Scaled(36, dpi);
    case SM_CYSIZE:
        return Scaled(22, dpi);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return Scaled(4, dpi);
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
        return Scaled(75, dpi);
    case SM_CXEDGE:
    case SM_CYEDGE:
        return Scaled(2, dpi);
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return Scaled(15, dpi);
    case SM_MOUSEPRESENT:
    case SM_CMONITORS:
        return 1;
    case SM_CMOUSEBUTTONS:
        return 3;
    case SM_SWAPBUTTON:
    case SM_DEBUG:
    case SM_REMOTESESSION:
    case SM_MENUDROPALIGNMENT:
        return 0;
    default:
        return 0;
    }
}

// An index out of range gives 0, which is also the value of black, so the result alone does not
// tell the two apart.
DWORD GetSysColor(int nIndex) {
    if (nIndex < 0 || nIndex > COLOR_MENUBAR)
        return 0;
    std::lock_guard guard(Store().lock);
    return Store().state.colors[nIndex];
}

// Cases that succeed return directly. A null pvParam or an unknown action breaks out of the switch
// to the shared exit, which sets ERROR_INVALID_PARAMETER and returns FALSE.
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
    ScreenState s = Screen();
    switch (uiAction) {
    case SPI_GETWORKAREA:
        if (!pvParam)
            break;
        *static_cast<RECT*>(pvParam) = s.workArea;
        return TRUE;
    case SPI_SETWORKAREA:
        if (!pvParam)
            break;
        {
            // Locking here works because Screen() released the lock before returning its copy.
            std::lock_guard guard(Store().lock);
            Store().state.workArea = *static_cast<RECT*>(pvParam);
        }
        return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
        auto* m = static_cast<NONCLIENTMETRICSW*>(pvParam);
        // A uiParam of 0 skips the size check. The allowance of one int admits the older, shorter
        // structure that ends before iPaddedBorderWidth.
        if (!m || (uiParam && uiParam < sizeof(NONCLIENTMETRICSW) - sizeof(int)))
            break;
        // Read before the clear below wipes it, then written back, so the caller finds its own
        // value again.
        UINT size = m->cbSize;
        // The clear stops at the caller's size, so with the shorter structure it does not touch
        // the bytes behind it.
        memset(m, 0, std::min<size_t>(size ? size : sizeof(*m), sizeof(*m)));
        m->cbSize = size;
        m->iBorderWidth = 1;
        m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
        m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
        m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
        m->iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
        m->iSmCaptionWidth = GetSystemMetrics(SM_CXSIZE) / 2;
        m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION);
        m->iMenuWidth = GetSystemMetrics(SM_CXSIZE) / 2;
        m->iMenuHeight = GetSystemMetrics(SM_CYMENU);
        LOGFONTW ui{};
        // Nine points in pixels: -12 at 96 dpi, -18 at 144. The negative sign asks for a character
        // height rather than a cell height.
        ui.lfHeight = -MulDiv(9, s.dpi, 72);
        ui.lfWeight = FW_NORMAL;
        ui.lfCharSet = DEFAULT_CHARSET;
        wcscpy(ui.lfFaceName, L"Segoe UI");
        m->lfCaptionFont = ui;
        m->lfSmCaptionFont = ui;
        m->lfMenuFont = ui;
        m->lfStatusFont = ui;
        m->lfMessageFont = ui;
        // In the shorter structure this field would lie past the caller's memory, so it is written
        // only when cbSize covers it.
        if (size >= sizeof(NONCLIENTMETRICSW))
            m->iPaddedBorderWidth = GetSystemMetrics(SM_CXPADDEDBORDER);
        return TRUE;
    }
    case SPI_GETMOUSEHOVERTIME:
    case SPI_GETMENUSHOWDELAY:
        if (!pvParam)
            break;
        *static_cast<UINT*>(pvParam) = 400;
        return TRUE;
    case SPI_GETWHEELSCROLLLINES:
        if (!pvParam)
            break;
        *static_cast<UINT*>(pvParam) = 3;
        return TRUE;
    case SPI_GETFLATMENU:
        if (!pvParam)
            break;
        *static_cast<BOOL*>(pvParam) = TRUE;
        return TRUE;
    default:
        break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Plays no sound and reports success.
BOOL MessageBeep(UINT) {
    return TRUE;
}

BOOL GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpPoint = Screen().cursor;
    return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
    SetCursorPosition(POINT{X, Y});
    return TRUE;
}

// The exchange sets the new handle and returns the previous one in a single step, so two threads
// cannot both get the same old cursor back from one change.
HCURSOR SetCursor(HCURSOR hCursor) {
    return g_cursor.exchange(hCursor);
}

HCURSOR GetCursor() {
    return g_cursor.load();
}

// Returns the count after the change. It starts at 0, so a first call with FALSE gives -1.
int ShowCursor(BOOL bShow) {
    return bShow ? ++g_cursorCount : --g_cursorCount;
}

UINT GetDoubleClickTime() {
    return Screen().doubleClickTime;
}

// ---- rectangles ----

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
    if (!lprc)
        return FALSE;
    *lprc = {xLeft, yTop, xRight, yBottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT lprc) {
    return SetRect(lprc, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
    if (!lprcDst || !lprcSrc)
        return FALSE;
    *lprcDst = *lprcSrc;
    return TRUE;
}

// Moves each side, so the width changes by twice dx. Negative values shrink and may cross the
// sides: {10,10,20,20} by -6 gives {16,16,14,14}, which IsRectEmpty counts as empty.
BOOL InflateRect(LPRECT lprc, int dx, int dy) {
    if (!lprc)
        return FALSE;
    lprc->left -= dx;
    lprc->top -= dy;
    lprc->right += dx;
    lprc->bottom += dy;
    return TRUE;
}

BOOL OffsetRect(LPRECT lprc, int dx, int dy) {
    if (!lprc)
        return FALSE;
    lprc->left += dx;
    lprc->top += dy;
    lprc->right += dx;
    lprc->bottom += dy;
    return TRUE;
}

// A null pointer counts as empty, and so does a rectangle whose sides have crossed.
BOOL IsRectEmpty(const RECT* lprc) {
    return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    if (!a || !b)
        return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Left and top are inside, right and bottom are not: in {0,0,10,10} the point 9,9 lies inside and
// 10,9 outside.
BOOL PtInRect(const RECT* lprc, POINT pt) {
    return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b)
        return FALSE;
    // Built in a local first, so dst may be the same rectangle as a or b.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch do not intersect: {0,0,10,10} and {10,0,20,10} give left 10 and
    // right 10, so dst is zeroed and the result is FALSE.
    if (r.left >= r.right || r.top >= r.bottom) {
        *dst = RECT{};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b)
        return FALSE;
    // Empty inputs are sorted out first because their coordinates would stretch the result:
    // {0,0,0,0} with {50,50,60,60} must give the second, not {0,0,60,60}.
    if (IsRectEmpty(a)) {
        if (IsRectEmpty(b)) {
            *dst = RECT{};
            return FALSE;
        }
        *dst = *b;
        return TRUE;
    }
    if (IsRectEmpty(b)) {
        *dst = *a;
        return TRUE;
    }
    *dst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
    return TRUE;
}

// Cuts b out of a. With a {0,0,100,50} and b {60,0,200,50} the overlap is {60,0,100,50}; it spans
// the full height and reaches the right side, so {0,0,60,50} remains. An overlap at a corner
// leaves a unchanged.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b)
        return FALSE;
    RECT r = *a;
    RECT i;
    if (IntersectRect(&i, a, b)) {
        // Only a cut that removes a whole side leaves a rectangle.
        if (i.top == r.top && i.bottom == r.bottom) {
            // An overlap that touches neither side would split the rectangle in two, so r then
            // stays whole.
            if (i.left == r.left)
                r.left = i.right;
            else if (i.right == r.right)
                r.right = i.left;
        } else if (i.left == r.left && i.right == r.right) {
            if (i.top == r.top)
                r.top = i.bottom;
            else if (i.bottom == r.bottom)
                r.bottom = i.top;
        }
    }
    // When b covers a, the left side moves onto the right one and nothing remains, so dst is
    // zeroed and the result is FALSE.
    if (IsRectEmpty(&r)) {
        *dst = RECT{};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

namespace win32test {

// Replaces these six values under one lock. Colours and metric overrides stay, and unlike
// SetScreenOfDisplay it does not resize the desktop and task bar windows.
void SetScreen(const ScreenConfig& screen) {
    std::lock_guard guard(Store().lock);
    auto& s = Store().state;
    s.dpi = screen.dpi;
    s.bounds = screen.bounds;
    s.workArea = screen.workArea;
    s.taskbar = screen.taskbar;
    s.cursor = screen.cursor;
    s.doubleClickTime = screen.doubleClickTime;
}

// Returns the same six values SetScreen takes, so a test can save them and put them back.
ScreenConfig GetScreen() {
    ScreenState s = Screen();
    ScreenConfig c;
    c.dpi = s.dpi;
    c.bounds = s.bounds;
    c.workArea = s.workArea;
    c.taskbar = s.taskbar;
    c.cursor = s.cursor;
    c.doubleClickTime = s.doubleClickTime;
    return c;
}

void SetDpi(int dpi) {
    std::lock_guard guard(Store().lock);
    Store().state.dpi = dpi > 0 ? dpi : 96;
}

void SetSysColor(int index, COLORREF color) {
    if (index < 0 || index > COLOR_MENUBAR)
        return;
    std::lock_guard guard(Store().lock);
    Store().state.colors[index] = color;
}

// The override holds for GetSystemMetrics until the record is reset; a second call for the same
// index replaces the value.
void SetSystemMetric(int index, int value) {
    std::lock_guard guard(Store().lock);
    Store().state.metrics[index] = value;
}

} // namespace win32test
