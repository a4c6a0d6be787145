// The tooltip control: tools (a window, or a rectangle of one) with their texts; the mouse
// messages the owner relays (TTM_RELAYEVENT), or that the tool windows of TTF_SUBCLASS tools
// receive, show the tip after the initial delay and hide it after the auto-pop delay, on
// timers of the clock. Texts given as LPSTR_TEXTCALLBACK are asked for with
// TTN_GETDISPINFO; TTF_TRACK tools show where TTM_TRACKPOSITION puts them. The window's text
// is the tip shown, so a test can read what the user sees.
#include "UserControls.h"
#include "UserInternal.h"
#include "UserResources.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace win32::user {

namespace {

// Decides from relayed mouse messages which tool the mouse is on, and shows or hides one tip
// window accordingly. A message reaches Relay through TTM_RELAYEVENT, sent by the owner or by
// RelayToTooltips for watched windows; a change of tool starts the show timer, its WM_TIMER calls
// Show, and the pop timer or another event calls Hide. Notifications go out synchronously, and
// their handlers may change the tools or destroy the tip, so code that goes on after one fetches
// the state again. The list of watched windows is shared by all threads and guarded by a lock.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    // With TTF_IDISHWND this is the tool window's handle, otherwise a number the owner chose.
    // Together with hwnd it identifies the tool.
    UINT_PTR id = 0;
    // In client coordinates of hwnd; not looked at for TTF_IDISHWND tools.
    RECT rect{};
    HINSTANCE hinst = nullptr;
    // A text kept as a resource is stored as 0xFFFF followed by its number, which ToolText
    // resolves at each use.
    std::wstring text;
    bool callback = false;
    LPARAM lParam = 0;
};

struct ToolTipState : ControlState {
    std::vector<Tool> tools;
    bool active = true;
    int initial = -1, autopop = -1, reshow = -1; // -1: from the double-click time
    int maxWidth = -1;
    RECT margin{0, 0, 0, 0};
    COLORREF back = CLR_DEFAULT, fore = CLR_DEFAULT;
    std::wstring title;
    int titleIcon = 0;
    // Like tracking, an index into tools, so removing a tool has to shift it.
    int current = -1; // the tool under the mouse
    bool shown = false;
    int tracking = -1;
    POINT trackPos{};
    // Where the mouse entered the current tool, in screen coordinates; moves within the tool do
    // not update it.
    POINT cursor{};
};

ToolTipState* State(HWND h) {
    return ControlOf<ToolTipState>(h);
}

// The tooltips that watch each window for their TTF_SUBCLASS tools.
struct Watchers {
    std::mutex lock;
    std::map<HWND, std::set<HWND>> byTool;
};

// The object is never deleted, so windows that are destroyed while the program ends can still
// reach it.
Watchers& W() {
    static Watchers* w = new Watchers;
    return *w;
}

// Adding is harmless to repeat, since the tips are kept in a set. A window without tips left loses
// its entry, which lets RelayToTooltips return early for it.
void Watch(HWND tool, HWND tip, bool on) {
    std::lock_guard guard(W().lock);
    if (on) {
        W().byTool[tool].insert(tip);
        return;
    }
    auto it = W().byTool.find(tool);
    if (it == W().byTool.end())
        return;
    it->second.erase(tip);
    if (it->second.empty())
        W().byTool.erase(it);
}

void Unwatch(HWND tip) {
    std::lock_guard guard(W().lock);
    for (auto it = W().byTool.begin(); it != W().byTool.end();) {
        it->second.erase(tip);
        // erase gives back the next entry; stepping an iterator whose entry was just erased would
        // be invalid.
        it = it->second.empty() ? W().byTool.erase(it) : std::next(it);
    }
}

// A stored delay of 0 or more counts as given; a negative one falls back to the double-click time.
// At 500 ms that makes 500 for the first tip, 5000 until it goes and 100 for the next tip.
int Delay(const ToolTipState& s, int which) {
    UINT dbl = GetDoubleClickTime();
    switch (which) {
    case TTDT_INITIAL:
        return s.initial >= 0 ? s.initial : static_cast<int>(dbl);
    case TTDT_AUTOPOP:
        return s.autopop >= 0 ? s.autopop : static_cast<int>(dbl * 10);
    default:
        return s.reshow >= 0 ? s.reshow : static_cast<int>(dbl / 5);
    }
}

int FindTool(const ToolTipState& s, HWND hwnd, UINT_PTR id) {
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (s.tools[i].hwnd == hwnd && s.tools[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// The tool a point of a window is on: a TTF_IDISHWND tool covers its whole window (id).
int ToolAt(const ToolTipState& s, HWND hwnd, POINT clientPt) {
    for (size_t i = 0; i < s.tools.size(); ++i) {
        const Tool& t = s.tools[i];
        if (t.flags & TTF_TRACK)
            continue;
        if (t.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(t.id) == hwnd)
                return static_cast<int>(i);
        } else if (t.hwnd == hwnd && PtInRect(&t.rect, clientPt)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Gives the text to show, or an empty one for a bad index. For callback tools this sends a message
// to the owner, so callers must fetch their state again afterwards.
std::wstring ToolText(HWND h, int index) {
    ToolTipState* s = State(h);
    if (!s || index < 0 || index >= static_cast<int>(s->tools.size()))
        return {};
    // A copy, because the owner's handler may add or remove tools and so move the vector's
    // contents.
    Tool t = s->tools[static_cast<size_t>(index)];
    if (!t.callback) {
        if (t.hinst && !t.text.empty() && t.text[0] == 0xFFFF) {
            wchar_t buf[1024] = {};
            LoadStringW(t.hinst, t.text.size() > 1 ? t.text[1] : 0, buf, 1024);
            return buf;
        }
        return t.text;
    }
    // The owner of the tool gives the text.
    NMTTDISPINFOW di{};
    di.hdr.hwndFrom = h;
    di.hdr.idFrom = t.id;
    di.hdr.code = TTN_GETDISPINFOW;
    di.uFlags = t.flags;
    di.lParam = t.lParam;
    if (t.hwnd)
        SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
    std::wstring text;
    // The owner can answer in three ways: a resource number with hinst, a pointer of its own, or
    // the characters written into szText.
    if (di.hinst && IS_INTRESOURCE(di.lpszText)) {
        wchar_t buf[1024] = {};
        LoadStringW(di.hinst, static_cast<UINT>(reinterpret_cast<UINT_PTR>(di.lpszText)), buf, 1024);
        text = buf;
    } else if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW) {
        text = di.lpszText;
    } else {
        text = di.szText;
    }
    // TTF_DI_SETITEM asks to keep the answer, so the owner is not asked again. The index is tested
    // anew because the list may have become shorter meanwhile.
    if ((di.uFlags & TTF_DI_SETITEM) && (s = State(h)) && index < static_cast<int>(s->tools.size())) {
        s->tools[static_cast<size_t>(index)].text = text;
        s->tools[static_cast<size_t>(index)].callback = false;
    }
    return text;
}

// Must stay in step with Paint: the 8 and 4 are its insets of 4 at each side and 2 above and
// below, and the title adds its height plus 2. A text of 60 by 16 under a title of 40 by 16,
// without margins, gives 68 by 38.
SIZE TipSize(HWND h, const std::wstring& text, const ToolTipState& s) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    // Without a maximum width the text is one line, and 10000 merely leaves it room to be
    // measured.
    RECT r{0, 0, s.maxWidth > 0 ? s.maxWidth : 10000, 0};
    UINT format = DT_CALCRECT | DT_NOPREFIX | (s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    if (!s.title.empty()) {
        RECT t{0, 0, 10000, 0};
        DrawTextW(dc, s.title.c_str(), static_cast<int>(s.title.size()), &t, DT_CALCRECT | DT_SINGLELINE);
        r.right = std::max(r.right, t.right);
        r.bottom += t.bottom + 2;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return SIZE{r.right + 8 + s.margin.left + s.margin.right, r.bottom + 4 + s.margin.top + s.margin.bottom};
}

void Hide(HWND h) {
    ToolTipState* s = State(h);
    if (!s || !s->shown)
        return;
    // Cleared before anything is sent, so a handler that leads back here finds nothing to hide and
    // no second TTN_POP goes out.
    s->shown = false;
    KillTimer(h, kPopTimer);
    // A tool under the mouse comes before a tracked one. Callers must leave both indexes alone
    // until Hide returns, or TTN_POP goes to the wrong tool.
    int index = s->current >= 0 ? s->current : s->tracking;
    ShowWindow(h, SW_HIDE);
    if (index >= 0 && index < static_cast<int>(s->tools.size())) {
        Tool t = s->tools[static_cast<size_t>(index)];
        NMHDR nm{h, t.id, TTN_POP};
        if (t.hwnd)
            SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&nm));
    }
}

// The point is in screen coordinates. A tool without text shows nothing.
void Show(HWND h, int index, POINT at) {
    std::wstring text = ToolText(h, index);
    ToolTipState* s = State(h);
    if (!s || index < 0 || index >= static_cast<int>(s->tools.size()) || text.empty())
        return;
    Tool t = s->tools[static_cast<size_t>(index)];
    // Set before TTN_SHOW goes out, so the owner can read the text while it places the window.
    SetWindowTextW(h, text.c_str());
    SIZE size = TipSize(h, text, *s);
    NMHDR nm{h, t.id, TTN_SHOW};
    LRESULT placed = t.hwnd ? SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&nm)) : 0;
    if (!(s = State(h)))
        return;
    // An owner that answered TTN_SHOW has placed the window itself.
    UINT flags = SWP_NOACTIVATE | SWP_SHOWWINDOW | (placed ? SWP_NOMOVE : 0);
    SetWindowPos(h, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, flags);
    s->shown = true;
    InvalidateRect(h, nullptr, TRUE);
    // A tracking tip stays until TTM_TRACKACTIVATE ends it, so it gets no pop timer.
    if (!(t.flags & TTF_TRACK))
        SetTimer(h, kPopTimer, static_cast<UINT>(Delay(*s, TTDT_AUTOPOP)), nullptr);
}

void Relay(HWND h, const MSG& m) {
    ToolTipState* s = State(h);
    if (!s || !s->active || !IsWindow(m.hwnd))
        return;
    switch (m.message) {
    case WM_MOUSEMOVE: {
        POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        int tool = ToolAt(*s, m.hwnd, pt);
        if (tool < 0 && (GetWindowLongW(m.hwnd, GWL_STYLE) & WS_CHILD)) {
            // A child without tools of its own counts as its parent's, where it lies.
            POINT inParent = pt;
            HWND parent = GetParent(m.hwnd);
            MapWindowPoints(m.hwnd, parent, &inParent, 1);
            tool = ToolAt(*s, parent, inParent);
        }
        // Mouse moves within one tool end here. Otherwise every move would restart the delay, and
        // a tip that had timed out would come back while the mouse stays on its tool.
        if (tool == s->current)
            return;
        // Read before Hide clears it: going straight from one visible tip to the next tool uses
        // the short reshow delay.
        bool wasShown = s->shown;
        Hide(h);
        if (!(s = State(h)))
            return;
        // Changed after Hide, which still needs the old index for TTN_POP.
        s->current = tool;
        POINT screen = pt;
        ClientToScreen(m.hwnd, &screen);
        s->cursor = screen;
        KillTimer(h, kShowTimer);
        // Leaving all tools just stops the timer.
        if (tool >= 0)
            SetTimer(h, kShowTimer,
                     static_cast<UINT>(wasShown ? Delay(*s, TTDT_RESHOW) : Delay(*s, TTDT_INITIAL)), nullptr);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSELEAVE:
    case WM_NCMOUSEMOVE:
        KillTimer(h, kShowTimer);
        Hide(h);
        // A button keeps the current tool, so its tip does not return while the mouse rests there.
        // Leaving the window forgets the tool, so coming back starts the delay again.
        if ((s = State(h)) && (m.message == WM_MOUSELEAVE || m.message == WM_NCMOUSEMOVE))
            s->current = -1;
        return;
    default:
        return;
    }
}

void Paint(HWND h) {
    ControlPaint p(h, 0);
    ToolTipState* s = State(h);
    if (!s)
        return;
    COLORREF back = s->back == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : s->back;
    HBRUSH b = CreateSolidBrush(back);
    FillRect(p.dc, &p.client, b);
    DeleteObject(b);
    FrameRect(p.dc, &p.client, GetSysColorBrush(COLOR_WINDOWFRAME));
    SetBkMode(p.dc, TRANSPARENT);
    SetTextColor(p.dc, s->fore == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : s->fore);
    RECT r{p.client.left + 4 + s->margin.left, p.client.top + 2 + s->margin.top,
           p.client.right - 4 - s->margin.right, p.client.bottom - 2 - s->margin.bottom};
    if (!s->title.empty()) {
        DrawTextW(p.dc, s->title.c_str(), static_cast<int>(s->title.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
        TEXTMETRICW tm{};
        GetTextMetricsW(p.dc, &tm);
        // The same title height plus 2 that TipSize reserved.
        r.top += tm.tmHeight + 2;
    }
    std::wstring text = TextOf(h);
    DrawTextW(p.dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_NOPREFIX | (s->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
}

// Fills a structure that belongs to the sender, whose cbSize must be set beforehand.
void ToInfo(const Tool& t, TTTOOLINFOW& out, bool withText) {
    out.uFlags = t.flags;
    out.hwnd = t.hwnd;
    out.uId = t.id;
    out.rect = t.rect;
    out.hinst = t.hinst;
    // The shorter V1 structure has no lParam; writing it would hit memory behind the sender's
    // structure.
    if (out.cbSize > TTTOOLINFOW_V1_SIZE)
        out.lParam = t.lParam;
    if (withText && out.lpszText) {
        if (t.callback)
            out.lpszText = LPSTR_TEXTCALLBACKW;
        else
            wcsncpy(out.lpszText, t.text.c_str(), 80);
    }
}

} // namespace

// Passes a message of any window to the tips watching it; a window that nobody watches costs one
// look-up.
void RelayToTooltips(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::vector<HWND> tips;
    {
        std::lock_guard guard(W().lock);
        auto it = W().byTool.find(hwnd);
        if (it == W().byTool.end())
            return;
        // Copied so that the lock is free before anything is sent: a handler may add or delete a
        // tool, which locks again in Watch, and a std::mutex taken twice by one thread would hang.
        tips.assign(it->second.begin(), it->second.end());
    }
    // Time and position stay empty, as Relay reads just the window, the message and lParam.
    MSG m{hwnd, msg, wParam, lParam, 0, {}};
    for (HWND tip : tips)
        if (IsWindow(tip) && GetWindowThreadProcessId(tip, nullptr) == GetCurrentThreadId())
            SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

LRESULT CALLBACK ToolTipProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<ToolTipState>());
    ToolTipState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r))
        return r;
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY:
        // Stops the relaying before the state goes at WM_NCDESTROY.
        Unwatch(h);
        return 0;
    case WM_NCDESTROY:
        SetControl(h, nullptr);
        break;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        // The tip lets the mouse through, so appearing under the cursor does not take the mouse
        // from the tool and hide the tip again.
        return HTTRANSPARENT;
    case WM_TIMER:
        if (wParam == kShowTimer) {
            // Windows timers repeat until killed, and this one is meant to fire once.
            KillTimer(h, kShowTimer);
            if (s->current >= 0 && s->active)
                Show(h, s->current, POINT{s->cursor.x, s->cursor.y + 20});
            return 0;
        }
        if (wParam == kPopTimer) {
            Hide(h);
            return 0;
        }
        break;
    case TTM_ACTIVATE:
        s->active = wParam != 0;
        if (!s->active) {
            KillTimer(h, kShowTimer);
            Hide(h);
        }
        return 0;
    case TTM_SETDELAYTIME: {
        // The cast keeps the sign: a low word of 65535 reads as -1, which brings back the default.
        int value = static_cast<short>(LOWORD(lParam));
        switch (wParam) {
        case TTDT_AUTOMATIC:
            // One value sets all three in the same proportions as the defaults: 1000 gives 1000,
            // 10000 and 200.
            s->initial = value < 0 ? -1 : value;
            s->autopop = value < 0 ? -1 : value * 10;
            s->reshow = value < 0 ? -1 : value / 5;
            break;
        case TTDT_INITIAL:
            s->initial = value;
            break;
        case TTDT_AUTOPOP:
            s->autopop = value;
            break;
        case TTDT_RESHOW:
            s->reshow = value;
            break;
        default:
            break;
        }
        return 0;
    }
    case TTM_GETDELAYTIME:
        return Delay(*s, static_cast<int>(wParam));
    case TTM_RELAYEVENT:
        if (lParam)
            Relay(h, *reinterpret_cast<const MSG*>(lParam));
        return 0;
    case TTM_ADDTOOLW: {
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        if (!ti || ti->cbSize < TTTOOLINFOW_V1_SIZE)
            return FALSE;
        Tool t;
        t.flags = ti->uFlags;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.rect = ti->rect;
        t.hinst = ti->hinst;
        // LPSTR_TEXTCALLBACKW is a marker, not an address, so it is ruled out before the text is
        // read.
        t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
        if (!t.callback && ti->lpszText) {
            if (IS_INTRESOURCE(ti->lpszText))
                t.text = std::wstring{static_cast<wchar_t>(0xFFFF),
                                      static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(ti->lpszText))};
            else
                t.text = ti->lpszText;
        }
        if (ti->cbSize > TTTOOLINFOW_V1_SIZE)
            t.lParam = ti->lParam;
        // Adding a known window and id replaces that tool in place, so the indexes stay valid.
        int existing = FindTool(*s, t.hwnd, t.id);
        if (existing >= 0)
            s->tools[static_cast<size_t>(existing)] = t;
        else
            s->tools.push_back(t);
        // The window to watch is the one that gets the mouse: the tool's own window with
        // TTF_IDISHWND, the owner otherwise. TTM_DELTOOLW has to choose the same way.
        if (t.flags & TTF_SUBCLASS)
            Watch((t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd, h, true);
        return TRUE;
    }
    case TTM_DELTOOLW: {
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        if (!ti)
            return 0;
        int i = FindTool(*s, ti->hwnd, ti->uId);
        if (i < 0)
            return 0;
        // Copied, because its flags are still needed once the tool is erased.
        Tool t = s->tools[static_cast<size_t>(i)];
        if (i == s->current || i == s->tracking) {
            // Hidden while the tool is still in the list, so that its owner gets TTN_POP.
            Hide(h);
            if (!(s = State(h)))
                return 0;
            s->current = s->tracking = -1;
        }
        s->tools.erase(s->tools.begin() + i);
        // The tools behind the gap move down: with the mouse on tool 3, deleting tool 1 makes it
        // 2.
        if (s->current > i)
            --s->current;
        if (s->tracking > i)
            --s->tracking;
        if (t.flags & TTF_SUBCLASS)
            Watch((t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd, h, false);
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        int i = ti ? FindTool(*s, ti->hwnd, ti->uId) : -1;
        if (i >= 0)
            s->tools[static_cast<size_t>(i)].rect = ti->rect;
        return 0;
    }
    case TTM_GETTOOLINFOW: {
        auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
        int i = ti ? FindTool(*s, ti->hwnd, ti->uId) : -1;
        if (i < 0)
            return FALSE;
        ToInfo(s->tools[static_cast<size_t>(i)], *ti, true);
        return TRUE;
    }
    case TTM_SETTOOLINFOW: {
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        int i = ti ? FindTool(*s, ti->hwnd, ti->uId) : -1;
        if (i < 0)
            return 0;
        Tool& t = s->tools[static_cast<size_t>(i)];
        t.flags = ti->uFlags;
        t.rect = ti->rect;
        t.hinst = ti->hinst;
        t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
        t.text = (!t.callback && ti->lpszText && !IS_INTRESOURCE(ti->lpszText)) ? ti->lpszText : L"";
        if (ti->cbSize > TTTOOLINFOW_V1_SIZE)
            t.lParam = ti->lParam;
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        int i = ti ? FindTool(*s, ti->hwnd, ti->uId) : -1;
        if (i < 0)
            return 0;
        Tool& t = s->tools[static_cast<size_t>(i)];
        t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
        t.text = (!t.callback && ti->lpszText && !IS_INTRESOURCE(ti->lpszText)) ? ti->lpszText : L"";
        // A visible tip changes at once. Its text goes through ToolText, so a switch to a callback
        // asks the owner right away, and the window is resized in place.
        if (s->shown && (i == s->current || i == s->tracking)) {
            std::wstring text = ToolText(h, i);
            SetWindowTextW(h, text.c_str());
            if ((s = State(h))) {
                SIZE size = TipSize(h, text, *s);
                SetWindowPos(h, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                InvalidateRect(h, nullptr, TRUE);
            }
        }
        return 0;
    }
    case TTM_GETTEXTW: {
        auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
        int i = ti ? FindTool(*s, ti->hwnd, ti->uId) : -1;
        if (i < 0 || !ti->lpszText)
            return 0;
        std::wstring text = ToolText(h, i);
        size_t max = wParam ? static_cast<size_t>(wParam) : 80;
        // One place is kept for the terminator: with room for 10, a text of 25 characters is cut
        // to 9. Without a size in wParam, 80 is assumed.
        size_t n = std::min(text.size(), max - 1);
        text.copy(ti->lpszText, n);
        ti->lpszText[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(s->tools.size());
    case TTM_ENUMTOOLSW: {
        auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
        if (!ti || wParam >= s->tools.size())
            return FALSE;
        ToInfo(s->tools[wParam], *ti, true);
        return TRUE;
    }
    case TTM_GETCURRENTTOOLW: {
        // A tool under the mouse whose tip is not showing does not count as current.
        int i = s->shown ? (s->current >= 0 ? s->current : s->tracking) : -1;
        if (i < 0)
            return FALSE;
        // A null lParam just asks whether a tip is showing.
        if (auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam))
            ToInfo(s->tools[static_cast<size_t>(i)], *ti, true);
        return TRUE;
    }
    case TTM_HITTESTW: {
        auto* info = reinterpret_cast<TTHITTESTINFOW*>(lParam);
        if (!info)
            return FALSE;
        int i = ToolAt(*s, info->hwnd, info->pt);
        if (i < 0)
            return FALSE;
        ToInfo(s->tools[static_cast<size_t>(i)], info->ti, false);
        return TRUE;
    }
    case TTM_WINDOWFROMPOINT:
        return reinterpret_cast<LRESULT>(WindowFromPoint(*reinterpret_cast<POINT*>(lParam)));
    case TTM_TRACKACTIVATE: {
        auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        int i = ti ? FindTool(*s, ti->hwnd, ti->uId) : -1;
        if (wParam && i >= 0) {
            // Set before Show, so a handler of TTN_SHOW that moves or asks for the tip finds the
            // right tool.
            s->tracking = i;
            Show(h, i, s->trackPos);
        } else {
            // Hidden first, since Hide takes the owner to notify from tracking.
            Hide(h);
            if ((s = State(h)))
                s->tracking = -1;
        }
        return 0;
    }
    case TTM_TRACKPOSITION:
        // Read as signed numbers, because screens left of or above the main one have negative
        // coordinates. While no tip shows, the position is kept for the next TTM_TRACKACTIVATE.
        s->trackPos = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (s->shown && s->tracking >= 0)
            SetWindowPos(h, nullptr, s->trackPos.x, s->trackPos.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    case TTM_SETTIPBKCOLOR:
        s->back = static_cast<COLORREF>(wParam);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case TTM_GETTIPBKCOLOR:
        return s->back == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : s->back;
    case TTM_SETTIPTEXTCOLOR:
        s->fore = static_cast<COLORREF>(wParam);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case TTM_GETTIPTEXTCOLOR:
        return s->fore == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : s->fore;
    case TTM_SETMAXTIPWIDTH: {
        int old = s->maxWidth;
        // More than 0 wraps the text at that width; -1 keeps it on one line. A tip already showing
        // keeps its size until it is measured again.
        s->maxWidth = static_cast<int>(lParam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return s->maxWidth;
    case TTM_SETMARGIN:
        if (lParam)
            s->margin = *reinterpret_cast<const RECT*>(lParam);
        return 0;
    case TTM_GETMARGIN:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = s->margin;
        return 0;
    case TTM_POP:
        KillTimer(h, kShowTimer);
        Hide(h);
        return 0;
    case TTM_POPUP:
        // Shows at once, without the delay, at the recorded cursor point itself.
        if (s->current >= 0)
            Show(h, s->current, s->cursor);
        return 0;
    case TTM_UPDATE:
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case TTM_SETTITLEW:
        s->titleIcon = static_cast<int>(wParam);
        s->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        return TRUE;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

// Initialising this constant registers the class as the program loads. CS_SAVEBITS suits a small
// window that covers others for a short time, as the screen beneath can be restored without
// repainting.
const bool kRegistered = RegisterSystemClass(TOOLTIPS_CLASSW, ToolTipProc, CS_SAVEBITS, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
