// Where the controller's window goes when it is shown: the place remembered at the last
// exit when its monitor still has it, else the same relative place on the primary work
// area; never below its minimum size, never outside the work area; and the images its title
// bar chooses by the display scale.
#include "TelvaDlg.h"

#include "ConfigKey.h"
#include "DpiScale.h"

#include "User.h"

#include <cwchar>

namespace {

// The window was placed once in this process: later showings keep it where it is.
bool g_bPlacedOnce = false;

bool ContainsCorner(const RECT& work, LONG x, LONG y) {
    return x >= work.left && x < work.right && y >= work.top && y < work.bottom;
}

bool MonitorWorkArea(const RECT& rect, RECT& work) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return false;
    work = info.rcWork;
    return true;
}

RECT PrimaryWorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

} // namespace

BOOL CTelvaDlg::ParseDialogRect(const CString& text, RECT& rect, double& x, double& y) {
    // Exactly six comma-separated fields: four integers, then two fractions.
    int fields = 1;
    for (int i = 0; i < text.GetLength(); ++i)
        fields += text[i] == L',' ? 1 : 0;
    if (fields != 6)
        return FALSE;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (swscanf(text.GetString(), L"%d,%d,%d,%d,%lf,%lf", &left, &top, &right, &bottom, &x, &y) != 6)
        return FALSE;
    rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL CTelvaDlg::LoadDialogRect(LPCWSTR valueName, RECT& rect) {
    CConfigKey root;
    CString text;
    if (root.Open(m_strRegRoot) != ERROR_SUCCESS || !root.QueryText(valueName, text))
        return FALSE;
    RECT stored{};
    double x = 0, y = 0;
    if (!ParseDialogRect(text, stored, x, y))
        return FALSE;
    RECT work{};
    if (MonitorWorkArea(stored, work) && ContainsCorner(work, stored.left, stored.top)) {
        rect = stored;
        return TRUE;
    }
    // Its monitor is gone: the same relative place on the primary work area, same size.
    const RECT primary = PrimaryWorkArea();
    const LONG width = stored.right - stored.left, height = stored.bottom - stored.top;
    rect.left = primary.left + static_cast<LONG>(x * (primary.right - primary.left));
    rect.top = primary.top + static_cast<LONG>(y * (primary.bottom - primary.top));
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return TRUE;
}

void CTelvaDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    CTrayDialog::OnGetMinMaxInfo(lpMMI);
    lpMMI->ptMinTrackSize.x = TelvaScaled(kMinWidth);
    lpMMI->ptMinTrackSize.y = TelvaScaled(kMinHeight);
}

void CTelvaDlg::PlaceOnShow() {
    RECT work = PrimaryWorkArea();
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    RECT wanted = window;
    RECT bounds = work;
    if (!g_bPlacedOnce) {
        g_bPlacedOnce = true;
        RECT stored{};
        if (LoadDialogRect(L"DialogSize", stored)) {
            RECT monitorWork{};
            if (MonitorWorkArea(stored, monitorWork) &&
                ContainsCorner(monitorWork, stored.left, stored.top)) {
                bounds = monitorWork;
                wanted = stored;
            } else {
                const LONG w = stored.right - stored.left, h = stored.bottom - stored.top;
                wanted.left = work.left + (work.right - work.left - w) / 2;
                wanted.top = work.top + (work.bottom - work.top - h) / 2;
                wanted.right = wanted.left + w;
                wanted.bottom = wanted.top + h;
            }
        } else if (!ContainsCorner(work, window.left, window.top)) {
            // Never placed yet (parked off-screen): into the work area's top-left corner.
            const LONG w = window.right - window.left, h = window.bottom - window.top;
            wanted = RECT{work.left, work.top, work.left + w, work.top + h};
        }
    }
    // Never larger than its bounds, never outside them.
    if (wanted.right - wanted.left > bounds.right - bounds.left)
        wanted.right = wanted.left + (bounds.right - bounds.left);
    if (wanted.bottom - wanted.top > bounds.bottom - bounds.top)
        wanted.bottom = wanted.top + (bounds.bottom - bounds.top);
    if (wanted.right > bounds.right) {
        wanted.left -= wanted.right - bounds.right;
        wanted.right = bounds.right;
    }
    if (wanted.bottom > bounds.bottom) {
        wanted.top -= wanted.bottom - bounds.bottom;
        wanted.bottom = bounds.bottom;
    }
    if (wanted.left < bounds.left) {
        wanted.right += bounds.left - wanted.left;
        wanted.left = bounds.left;
    }
    if (wanted.top < bounds.top) {
        wanted.bottom += bounds.top - wanted.top;
        wanted.top = bounds.top;
    }
    if (m_Globals.dwShowMaximum) {
        m_bMaximized = TRUE;
        wanted = bounds;
    }
    const bool changed = wanted.left != window.left || wanted.top != window.top ||
                         wanted.right != window.right || wanted.bottom != window.bottom;
    if (changed && wanted.right - wanted.left >= kMinWidth && wanted.bottom - wanted.top >= kMinHeight)
        SetWindowPos(nullptr, wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

CTelvaDlg::TitleImages CTelvaDlg::PickTitleImages(double scale) {
    TitleImages images;
    images.unMenuButton = TelvaPickByDpi<UINT>(scale, 742, 743, 744, 500);
    images.unSecondMenuButton = TelvaPickByDpi<UINT>(scale, 745, 746, 747, 749);
    images.unProductImage = TelvaPickByDpi<UINT>(scale, 739, 740, 741, 302);
    images.nWindowIconSize = scale >= 1.25 ? 48 : 32;
    return images;
}

void CTelvaDlg::ResetPlacementForTest() {
    g_bPlacedOnce = false;
}
