// The scroll bar control (SB_CTL): its range, page and position, and clicks on its arrows
// and track, which it reports to its parent as WM_HSCROLL or WM_VSCROLL.
#include "UserControls.h"
#include "UserInternal.h"

#include <algorithm>

namespace win32::user {

namespace {

struct ScrollBarState : ControlState {
    SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
    UINT arrows = ESB_ENABLE_BOTH;
};

ScrollBarState* State(HWND h) {
    return ControlOf<ScrollBarState>(h);
}

bool Vertical(HWND h) {
    return (StyleOf(h) & SBS_VERT) != 0;
}

int Clamp(const SCROLLINFO& si, int pos) {
    int max = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
    return std::clamp(pos, si.nMin, std::max(si.nMin, max));
}

int Arrow(HWND h) {
    return Vertical(h) ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL);
}

// The thumb's place on the track, in client pixels along the bar.
void Thumb(HWND h, const SCROLLINFO& si, int& start, int& end) {
    RECT c = ClientRectOf(h);
    int length = Vertical(h) ? c.bottom : c.right;
    int track = std::max(length - 2 * Arrow(h), 0);
    int range = si.nMax - si.nMin + 1;
    int thumb = range > 0 && si.nPage ? std::max(track * static_cast<int>(si.nPage) / range, 8) : 8;
    thumb = std::min(thumb, track);
    int span = range - std::max<int>(static_cast<int>(si.nPage), 1);
    int offset = span > 0 ? (track - thumb) * (si.nPos - si.nMin) / span : 0;
    start = Arrow(h) + offset;
    end = start + thumb;
}

void Report(HWND h, WORD code, int pos = 0) {
    if (HWND parent = ParentOf(h))
        SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                     reinterpret_cast<LPARAM>(h));
}

void Paint(HWND h) {
    ControlPaint p(h, WM_CTLCOLORSCROLLBAR);
    FillRect(p.dc, &p.client, GetSysColorBrush(COLOR_SCROLLBAR));
    ScrollBarState* s = State(h);
    if (!s)
        return;
    bool vertical = Vertical(h);
    int a = Arrow(h);
    RECT first = vertical ? RECT{0, 0, p.client.right, a} : RECT{0, 0, a, p.client.bottom};
    RECT last = vertical ? RECT{0, p.client.bottom - a, p.client.right, p.client.bottom}
                         : RECT{p.client.right - a, 0, p.client.right, p.client.bottom};
    DrawFrameControl(p.dc, &first, DFC_SCROLL, vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT);
    DrawFrameControl(p.dc, &last, DFC_SCROLL, vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
    int t0, t1;
    Thumb(h, s->si, t0, t1);
    RECT thumb = vertical ? RECT{0, t0, p.client.right, t1} : RECT{t0, 0, t1, p.client.bottom};
    FillRect(p.dc, &thumb, GetSysColorBrush(COLOR_3DFACE));
    DrawEdge(p.dc, &thumb, EDGE_RAISED, BF_RECT);
}

} // namespace

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<ScrollBarState>());
    ScrollBarState* s = State(h);
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    SCROLLINFO& si = s->si;
    switch (msg) {
    case WM_NCDESTROY:
        SetControl(h, nullptr);
        break;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT c = ClientRectOf(h);
        int at = Vertical(h) ? pt.y : pt.x;
        int length = Vertical(h) ? c.bottom : c.right;
        int t0, t1;
        Thumb(h, si, t0, t1);
        if (at < Arrow(h))
            Report(h, SB_LINEUP);
        else if (at >= length - Arrow(h))
            Report(h, SB_LINEDOWN);
        else if (at < t0)
            Report(h, SB_PAGEUP);
        else if (at >= t1)
            Report(h, SB_PAGEDOWN);
        else
            Report(h, SB_THUMBPOSITION, si.nPos);
        Report(h, SB_ENDSCROLL);
        return 0;
    }
    case SBM_SETPOS: {
        int old = si.nPos;
        si.nPos = Clamp(si, static_cast<int>(wParam));
        if (lParam)
            InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case SBM_GETPOS:
        return si.nPos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        si.nMin = static_cast<int>(wParam);
        si.nMax = static_cast<int>(lParam);
        int old = si.nPos;
        si.nPos = Clamp(si, si.nPos);
        if (msg == SBM_SETRANGEREDRAW)
            InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<LPINT>(wParam) = si.nMin;
        if (lParam)
            *reinterpret_cast<LPINT>(lParam) = si.nMax;
        return 0;
    case SBM_ENABLE_ARROWS:
        s->arrows = static_cast<UINT>(wParam);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case SBM_SETSCROLLINFO: {
        auto* in = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!in)
            return 0;
        if (in->fMask & SIF_RANGE) {
            si.nMin = in->nMin;
            si.nMax = in->nMax;
        }
        if (in->fMask & SIF_PAGE)
            si.nPage = std::min<UINT>(in->nPage, static_cast<UINT>(std::max(si.nMax - si.nMin + 1, 0)));
        if (in->fMask & SIF_POS)
            si.nPos = in->nPos;
        si.nPos = Clamp(si, si.nPos);
        si.nTrackPos = si.nPos;
        if (wParam)
            InvalidateRect(h, nullptr, TRUE);
        return si.nPos;
    }
    case SBM_GETSCROLLINFO: {
        auto* out = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!out)
            return FALSE;
        if (out->fMask & SIF_RANGE) {
            out->nMin = si.nMin;
            out->nMax = si.nMax;
        }
        if (out->fMask & SIF_PAGE)
            out->nPage = si.nPage;
        if (out->fMask & SIF_POS)
            out->nPos = si.nPos;
        if (out->fMask & SIF_TRACKPOS)
            out->nTrackPos = si.nTrackPos;
        return TRUE;
    }
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

const bool kRegistered =
    RegisterSystemClass(L"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
