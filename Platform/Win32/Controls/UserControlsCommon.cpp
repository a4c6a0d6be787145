// What the controls share: their paint set-up, fonts, the common-controls entry
// points.
#include "UserControls.h"
#include "UserInternal.h"

#include "LastError.h"

namespace win32::user {

ControlPaint::ControlPaint(HWND h, UINT ctlColor) : hwnd(h) {
    dc = BeginPaint(h, &ps);
    SelectControlFont(h, dc);
    GetClientRect(h, &client);
    if (ctlColor)
        brush = ControlColors(h, dc, ctlColor);
    if (!brush)
        brush = GetSysColorBrush(COLOR_3DFACE);
}

ControlPaint::~ControlPaint() {
    EndPaint(hwnd, &ps);
}

bool FontMessage(HWND hwnd, ControlState* state, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!state)
        return false;
    if (msg == WM_SETFONT) {
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        result = 0;
        return true;
    }
    if (msg == WM_GETFONT) {
        result = reinterpret_cast<LRESULT>(state->font);
        return true;
    }
    return false;
}

} // namespace win32::user

using namespace win32;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

void InitCommonControls() {}

HRESULT SetWindowTheme(HWND hwnd, LPCWSTR, LPCWSTR) {
    // There is no visual style to switch off: the controls draw the same either
    // way.
    return IsWindow(hwnd) ? S_OK : E_HANDLE;
}
