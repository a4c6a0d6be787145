// The progress bar control: range, position, step, colours and state; it paints the
// filled part of its range in the bar colour.
#include "UserControls.h"
#include "UserInternal.h"

#include <algorithm>

namespace win32::user {

namespace {

struct ProgressState : ControlState {
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    COLORREF bar = CLR_DEFAULT;
    COLORREF background = CLR_DEFAULT;
    int state = PBST_NORMAL;
    bool marquee = false;
};

ProgressState* State(HWND h) {
    return ControlOf<ProgressState>(h);
}

int SetPos(HWND h, ProgressState& s, int pos) {
    int old = s.pos;
    s.pos = std::clamp(pos, std::min(s.low, s.high), std::max(s.low, s.high));
    if (old != s.pos)
        InvalidateRect(h, nullptr, TRUE);
    return old;
}

void Paint(HWND h) {
    ControlPaint p(h, 0);
    ProgressState* s = State(h);
    if (!s)
        return;
    COLORREF back = s->background == CLR_DEFAULT ? GetSysColor(COLOR_3DFACE) : s->background;
    HBRUSH b = CreateSolidBrush(back);
    FillRect(p.dc, &p.client, b);
    DeleteObject(b);
    int range = s->high - s->low;
    if (range <= 0)
        return;
    RECT fill = p.client;
    if (StyleOf(h) & PBS_VERTICAL)
        fill.top = fill.bottom - MulDiv(p.client.bottom - p.client.top, s->pos - s->low, range);
    else
        fill.right = fill.left + MulDiv(p.client.right - p.client.left, s->pos - s->low, range);
    COLORREF bar = s->bar == CLR_DEFAULT ? (s->state == PBST_ERROR    ? RGB(218, 38, 38)
                                            : s->state == PBST_PAUSED ? RGB(218, 203, 38)
                                                                      : GetSysColor(COLOR_HIGHLIGHT))
                                         : s->bar;
    HBRUSH fb = CreateSolidBrush(bar);
    FillRect(p.dc, &fill, fb);
    DeleteObject(fb);
}

} // namespace

LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<ProgressState>());
    ProgressState* s = State(h);
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    switch (msg) {
    case WM_NCDESTROY:
        SetControl(h, nullptr);
        break;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case PBM_SETRANGE: {
        LRESULT old = MAKELONG(s->low, s->high);
        s->low = LOWORD(lParam);
        s->high = HIWORD(lParam);
        SetPos(h, *s, s->pos);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(s->low, s->high);
        s->low = static_cast<int>(wParam);
        s->high = static_cast<int>(lParam);
        SetPos(h, *s, s->pos);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case PBM_GETRANGE:
        if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) {
            r->iLow = s->low;
            r->iHigh = s->high;
        }
        return wParam ? s->low : s->high;
    case PBM_SETPOS:
        return SetPos(h, *s, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return SetPos(h, *s, s->pos + static_cast<int>(wParam));
    case PBM_GETPOS:
        return s->pos;
    case PBM_SETSTEP: {
        int old = s->step;
        s->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_GETSTEP:
        return s->step;
    case PBM_STEPIT: {
        // Stepping past the end starts again from the beginning.
        int next = s->pos + s->step;
        if (next > s->high)
            next = s->low + (next - s->high);
        return SetPos(h, *s, next);
    }
    case PBM_SETBARCOLOR: {
        COLORREF old = s->bar;
        s->bar = static_cast<COLORREF>(lParam);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case PBM_GETBARCOLOR:
        return s->bar;
    case PBM_SETBKCOLOR: {
        COLORREF old = s->background;
        s->background = static_cast<COLORREF>(lParam);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case PBM_GETBKCOLOR:
        return s->background;
    case PBM_SETSTATE: {
        int old = s->state;
        s->state = static_cast<int>(wParam);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case PBM_GETSTATE:
        return s->state;
    case PBM_SETMARQUEE:
        s->marquee = wParam != 0;
        return TRUE;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

const bool kRegistered = RegisterSystemClass(PROGRESS_CLASSW, ProgressProc, CS_PARENTDC, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
