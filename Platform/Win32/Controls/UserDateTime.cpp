// The date and time picker: it holds one date and time (the local time when made), answers
// and takes it as a SYSTEMTIME, refuses a day no calendar has, and shows it as
// year/month/day.
#include "UserControls.h"
#include "UserInternal.h"

#include "Time.h"

#include <cwchar>

namespace win32::user {

namespace {

struct DateTimeState : ControlState {
    SYSTEMTIME value{};
};

DateTimeState* State(HWND h) {
    return ControlOf<DateTimeState>(h);
}

// A value a calendar can hold: month 1 to 12, a day of that month, time of day in range.
bool IsValidDate(const SYSTEMTIME& t) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wYear < 1601 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999)
        return false;
    const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
    const int days = kDays[t.wMonth - 1] + (t.wMonth == 2 && leap ? 1 : 0);
    return t.wDay >= 1 && t.wDay <= days;
}

void Paint(HWND h) {
    ControlPaint p(h, WM_CTLCOLOREDIT);
    DateTimeState* s = State(h);
    if (!s)
        return;
    FillRect(p.dc, &p.client, p.brush ? p.brush : GetSysColorBrush(COLOR_WINDOW));
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u/%02u/%02u", s->value.wYear, s->value.wMonth, s->value.wDay);
    RECT r = p.client;
    r.left += 4;
    if (StyleOf(h) & WS_DISABLED)
        SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(p.dc, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

} // namespace

LRESULT CALLBACK DateTimeProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto state = std::make_unique<DateTimeState>();
        GetLocalTime(&state->value);
        SetControl(h, std::move(state));
    }
    DateTimeState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r))
        return r;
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
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case DTM_GETSYSTEMTIME:
        if (auto* out = reinterpret_cast<SYSTEMTIME*>(lParam)) {
            *out = s->value;
            return GDT_VALID;
        }
        return GDT_ERROR;
    case DTM_SETSYSTEMTIME: {
        const auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // Without a check box the picker always holds a date: "none" is refused.
        if (wParam != GDT_VALID || !in || !IsValidDate(*in))
            return FALSE;
        s->value = *in;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

const bool kRegistered =
    RegisterSystemClass(DATETIMEPICK_CLASSW, DateTimeProc, CS_PARENTDC | CS_DBLCLKS, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
