#include "TrayLayout.h"

#include <algorithm>
#include <string>

CString TrayCutBalloonText(LPCWSTR text, size_t limit) {
    if (!text || !*text)
        return CString();
    const std::wstring whole(text);
    if (whole.size() < limit)
        return CString(whole.c_str());
    constexpr size_t kHead = 8;
    const size_t tail = limit - 1 - kHead - 3;
    const std::wstring cut = whole.substr(0, kHead) + L"..." + whole.substr(whole.size() - tail);
    return CString(cut.c_str());
}

namespace {

// One direction: after the point when the pop-up does not fit before it, else before it
// (clamped at 0).
void Place(int at, int fit, int size, int workStart, LONG& start, LONG& end) {
    if (at - fit < workStart) {
        start = at + 5;
        end = start + size;
    } else {
        end = at - 5;
        start = at - 5 > size ? at - 5 - size : 0;
    }
}

} // namespace

CRect TrayPopupRect(int x, int y, int W, int H, const RECT& workArea, const RECT* taskbar) {
    LONG usableRight = workArea.right;
    LONG usableBottom = workArea.bottom;
    if (taskbar) {
        if (taskbar->top > 0)
            usableBottom = taskbar->top;
        if (taskbar->left > 0)
            usableRight = taskbar->left;
    }
    const int w = std::min<int>(W, usableRight - workArea.left);
    const int h = std::min<int>(H, usableBottom - workArea.top);
    CRect rc;
    Place(x, w, W, workArea.left, rc.left, rc.right);
    Place(y, h, H, workArea.top, rc.top, rc.bottom);
    return rc;
}
