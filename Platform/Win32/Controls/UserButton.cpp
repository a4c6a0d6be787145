// The button control: push buttons, check boxes (two and three states), radio
// buttons with their groups, group boxes and owner-drawn buttons.
#include "UserControls.h"
#include "UserInternal.h"

#include "LastError.h"

namespace win32::user {

namespace {

// Runs the Button window class: ButtonProc turns mouse, keyboard and BM_ messages into changes of
// this per-window state, and Paint draws from the state and the style bits. A press by mouse or
// space bar sets pushed, and the release leads to Click, which updates the mark of the automatic
// kinds and then sends BN_CLICKED to the parent. State changes call Repaint, so the drawing itself
// waits for WM_PAINT. The state is created at WM_NCCREATE and dropped at WM_NCDESTROY, and
// handlers test the pointer before using it.
struct ButtonState : ControlState {
    UINT check = BST_UNCHECKED;
    // Means drawn as pressed, not that the mouse button is held: during tracking it goes false
    // while the pointer is outside.
    bool pushed = false;
    bool focused = false;
    bool hot = false;
    bool tracking = false; // the left button went down on us
    bool dontClick = false;
    HANDLE image = nullptr;
    UINT imageType = IMAGE_BITMAP;
};

// The kinds are values of one masked field, not separate flags, so they must be compared with ==
// and never tested with &.
UINT Kind(HWND h) {
    return StyleOf(h) & BS_TYPEMASK;
}

bool IsCheckKind(UINT k) {
    return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}

bool IsRadioKind(UINT k) {
    return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON;
}

ButtonState* State(HWND h) {
    return ControlOf<ButtonState>(h);
}

void Repaint(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
}

// An automatic radio button checks itself and clears the others of its group.
void CheckInGroup(HWND h) {
    // Without a parent there are no siblings to form a group, and the mark is left as it was.
    HWND parent = GetParent(h);
    if (!parent)
        return;
    HWND first = h;
    // Walks back to the nearest control with WS_GROUP, or to the first sibling if none has it. For
    // siblings A (WS_GROUP), B, C, D (WS_GROUP) and a click on C, the walk goes C, B, A and stops
    // with first = A.
    for (HWND prev = h; prev;) {
        if (StyleOf(prev) & WS_GROUP) {
            first = prev;
            break;
        }
        HWND p = GetWindow(prev, GW_HWNDPREV);
        if (!p) {
            first = prev;
            break;
        }
        prev = p;
    }
    for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The next WS_GROUP starts another group. The c != first test is needed because the first
        // control usually carries the flag itself; in the example above A, B and C are visited and
        // D ends the loop.
        if (c != first && (StyleOf(c) & WS_GROUP))
            break;
        // Plain BS_RADIOBUTTON controls in the group keep their marks, since their owner sets
        // those through BM_SETCHECK.
        if (Kind(c) == BS_AUTORADIOBUTTON) {
            if (ButtonState* s = State(c)) {
                UINT want = c == h ? BST_CHECKED : BST_UNCHECKED;
                if (s->check != want) {
                    s->check = want;
                    Repaint(c);
                }
            }
        }
    }
}

void Click(HWND h) {
    ButtonState* s = State(h);
    if (!s)
        return;
    // The mark changes before the parent is told, so a BN_CLICKED handler that sends BM_GETCHECK
    // reads the new value. Kinds that are not automatic only notify.
    switch (Kind(h)) {
    case BS_AUTOCHECKBOX:
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Repaint(h);
        break;
    case BS_AUTO3STATE:
        // Cycles unchecked (0), checked (1), indeterminate (2) and back: (2 + 1) % 3 = 0.
        s->check = (s->check + 1) % 3;
        Repaint(h);
        break;
    case BS_AUTORADIOBUTTON:
        CheckInGroup(h);
        break;
    default:
        break;
    }
    // Must stay last: the parent may destroy the button while handling this, and s would then
    // point to freed state.
    CommandParent(h, BN_CLICKED);
}

void Paint(HWND h) {
    ButtonState* s = State(h);
    UINT kind = Kind(h);
    DWORD style = StyleOf(h);
    bool enabled = !(style & WS_DISABLED);
    // The parent draws the whole button here, so this branch has its own BeginPaint and EndPaint
    // pair and returns before any of the standard drawing.
    if (kind == BS_OWNERDRAW) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        SelectControlFont(h, dc);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(ControlIdOf(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s && s->pushed ? ODS_SELECTED : 0) | (s && s->focused ? ODS_FOCUS : 0) |
                        (enabled ? 0 : ODS_DISABLED) | (s && s->hot ? ODS_HOTLIGHT : 0);
        dis.hwndItem = h;
        dis.hDC = dc;
        GetClientRect(h, &dis.rcItem);
        // Owner-drawn buttons paint on their parent's colours too.
        ControlColors(h, dc, WM_CTLCOLORBTN);
        if (HWND parent = ParentOf(h))
            SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        EndPaint(h, &ps);
        return;
    }
    // Decides both the colour message sent to the parent and the drawing branch below. A check box
    // or radio button with BS_PUSHLIKE is drawn as a push button.
    bool pushLike = kind <= BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE) || kind == BS_PUSHBOX;
    ControlPaint p(h, pushLike ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    FillRect(p.dc, &p.client, p.brush);
    std::wstring text = TextOf(h);
    RECT r = p.client;
    if (!enabled)
        SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(p.dc, TRANSPARENT);
    // BS_CENTER is BS_LEFT and BS_RIGHT combined, so it serves as the mask for horizontal
    // alignment. Zero means no choice was made, and each branch below then uses its own default.
    UINT align = style & BS_CENTER;
    UINT fmt = DT_SINGLELINE | DT_VCENTER;
    if (style & BS_MULTILINE)
        fmt = DT_WORDBREAK;
    if (kind == BS_GROUPBOX) {
        RECT frame = r;
        TEXTMETRICW tm{};
        GetTextMetricsW(p.dc, &tm);
        // Lowers the top edge to the middle of the caption line: with a text height of 16 the
        // frame starts 8 pixels down.
        frame.top += tm.tmHeight / 2;
        DrawEdge(p.dc, &frame, EDGE_ETCHED, BF_RECT);
        RECT tr{r.left + 8, r.top, r.right - 8, r.top + tm.tmHeight};
        DrawTextW(p.dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_LEFT | DT_TOP);
        return;
    }
    if (pushLike) {
        // A push-like check box or radio button shows its mark by staying down, so a nonzero check
        // counts as pushed here.
        UINT state = DFCS_BUTTONPUSH |
                     (s && (s->pushed || (s->check && (style & BS_PUSHLIKE))) ? DFCS_PUSHED : 0) |
                     (enabled ? 0 : DFCS_INACTIVE);
        DrawFrameControl(p.dc, &r, DFC_BUTTON, state);
        RECT tr = r;
        InflateRect(&tr, -3, -3);
        UINT h2 = align == BS_LEFT ? DT_LEFT : align == BS_RIGHT ? DT_RIGHT : DT_CENTER;
        // With BS_ICON or BS_BITMAP the text is not drawn, even when no image has been set.
        if (style & (BS_ICON | BS_BITMAP)) {
            if (s && s->image) {
                if (s->imageType == IMAGE_ICON)
                    DrawIconEx(p.dc, tr.left, tr.top, static_cast<HICON>(s->image), 0, 0, 0, nullptr,
                               DI_NORMAL);
                else
                    DrawStateW(p.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(s->image), 0, tr.left, tr.top,
                               0, 0, DST_BITMAP);
            }
        } else {
            DrawTextW(p.dc, text.c_str(), -1, &tr, fmt | h2);
        }
    } else {
        int box = GetSystemMetrics(SM_CXMENUCHECK);
        bool leftText = (style & BS_LEFTTEXT) != 0;
        // Centres the box vertically: a client height of 20 and a box of 13 give a top of (20 -
        // 13) / 2 = 3. Right and bottom are filled in afterwards from the box size.
        RECT br{leftText ? r.right - box : r.left, r.top + (r.bottom - r.top - box) / 2, 0, 0};
        br.right = br.left + box;
        br.bottom = br.top + box;
        // The three-state look is chosen only while the mark is indeterminate; otherwise such a
        // button is drawn as an ordinary check box. DFCS_CHECKED is added for any nonzero mark.
        UINT state = (IsRadioKind(kind) ? DFCS_BUTTONRADIO
                      : (kind == BS_3STATE || kind == BS_AUTO3STATE) && s && s->check == BST_INDETERMINATE
                          ? DFCS_BUTTON3STATE
                          : DFCS_BUTTONCHECK) |
                     (s && s->check ? DFCS_CHECKED : 0) | (s && s->pushed ? DFCS_PUSHED : 0) |
                     (enabled ? 0 : DFCS_INACTIVE);
        DrawFrameControl(p.dc, &br, DFC_BUTTON, state);
        RECT tr = r;
        if (leftText)
            tr.right = br.left - 4;
        else
            tr.left = br.right + 4;
        UINT h2 = align == BS_RIGHT ? DT_RIGHT : align == BS_CENTER ? DT_CENTER : DT_LEFT;
        DrawTextW(p.dc, text.c_str(), -1, &tr, fmt | h2);
    }
    if (s && s->focused) {
        RECT fr = r;
        InflateRect(&fr, -2, -2);
        // DrawFocusRect works by XOR, so drawing it twice would erase it. It relies on the
        // background having been filled afresh above.
        DrawFocusRect(p.dc, &fr);
    }
}

// State is attached at WM_NCCREATE, before it is looked up, and that message still goes on to
// DefWindowProcW, whose result lets creation continue. Font messages are answered first by
// FontMessage.
LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<ButtonState>());
    ButtonState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r))
        return r;
    UINT kind = Kind(h);
    switch (msg) {
    case WM_GETDLGCODE:
        if (kind == BS_GROUPBOX)
            return DLGC_STATIC;
        if (IsRadioKind(kind))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (kind == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (kind == BS_PUSHBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_NCHITTEST:
        // Lets the mouse reach the controls that the group box surrounds.
        if (kind == BS_GROUPBOX)
            return HTTRANSPARENT;
        break;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint fills the whole client area
    case WM_LBUTTONDBLCLK:
        // These buttons report the double click and start no press, so the release that follows
        // finds tracking false and does nothing. Others fall through, which makes a fast second
        // click count as a full press.
        if (IsRadioKind(kind) || kind == BS_OWNERDRAW || (StyleOf(h) & BS_NOTIFY)) {
            CommandParent(h, BN_DOUBLECLICKED);
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (!s || kind == BS_GROUPBOX)
            return 0;
        SetFocus(h);
        SetCapture(h);
        s->tracking = true;
        if (!s->pushed) {
            s->pushed = true;
            Repaint(h);
        }
        return 0;
    case WM_MOUSEMOVE:
        // Dragging out of the button raises it and dragging back presses it again; repainting only
        // on a crossing avoids needless work for each move.
        if (s && s->tracking && GetCapture() == h) {
            RECT c;
            GetClientRect(h, &c);
            bool inside = PtInRect(&c, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (inside != s->pushed) {
                s->pushed = inside;
                Repaint(h);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!s || !s->tracking)
            return 0;
        // Tracking is cleared before ReleaseCapture because that call sends WM_CAPTURECHANGED,
        // whose handler would otherwise treat this release as a cancelled press.
        s->tracking = false;
        bool wasPushed = s->pushed;
        s->pushed = false;
        Repaint(h);
        if (GetCapture() == h)
            ReleaseCapture();
        RECT c;
        GetClientRect(h, &c);
        if (wasPushed && PtInRect(&c, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) && !s->dontClick)
            Click(h);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing the capture to another window, or to none, cancels the press without a click.
        if (s && s->tracking && reinterpret_cast<HWND>(lParam) != h) {
            s->tracking = false;
            if (s->pushed) {
                s->pushed = false;
                Repaint(h);
            }
        }
        return 0;
    case WM_KEYDOWN:
        // The pushed test ignores the repeated WM_KEYDOWN messages of a held key.
        if (wParam == VK_SPACE && s && !s->pushed) {
            s->pushed = true;
            Repaint(h);
        }
        return 0;
    case WM_KEYUP:
        // A space bar released here but pressed elsewhere finds pushed false and causes no click.
        if (wParam == VK_SPACE && s && s->pushed) {
            s->pushed = false;
            Repaint(h);
            Click(h);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case WM_SETFOCUS:
        if (s) {
            s->focused = true;
            Repaint(h);
        }
        if (StyleOf(h) & BS_NOTIFY)
            CommandParent(h, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (s) {
            s->focused = false;
            // Cancels a press made with the space bar, whose WM_KEYUP will go to another window. A
            // mouse press stays, since the capture still brings its release here.
            if (s->pushed && !s->tracking)
                s->pushed = false;
            Repaint(h);
        }
        if (StyleOf(h) & BS_NOTIFY)
            CommandParent(h, BN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        Repaint(h);
        return 0;
    case WM_SETTEXT:
        // The default procedure stores the text, so it must run before the repaint is asked for.
        r = DefWindowProcW(h, msg, wParam, lParam);
        Repaint(h);
        return r;
    case BM_GETCHECK:
        return s ? s->check : 0;
    case BM_SETCHECK:
        // Sets this button's mark without notifying the parent or clearing other radio buttons.
        if (s && (IsCheckKind(kind) || IsRadioKind(kind) || (StyleOf(h) & BS_PUSHLIKE))) {
            UINT want = static_cast<UINT>(wParam);
            // Two-state kinds cannot be indeterminate: a wParam of 2 sent to a BS_AUTOCHECKBOX
            // becomes 1. Values above 2 become 1 for any kind.
            if (want == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE)
                want = BST_CHECKED;
            if (want > BST_INDETERMINATE)
                want = BST_CHECKED;
            if (s->check != want) {
                s->check = want;
                Repaint(h);
            }
        }
        return 0;
    case BM_GETSTATE:
        // The mark occupies the low two bits and the flags lie above it: checked with focus gives
        // 1 | 8 = 9.
        return s ? (s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0) |
                    (s->hot ? BST_HOT : 0))
                 : 0;
    case BM_SETSTATE:
        // Changes the look alone; no click follows and tracking is untouched.
        if (s && s->pushed != (wParam != 0)) {
            s->pushed = wParam != 0;
            Repaint(h);
        }
        return 0;
    case BM_SETSTYLE: {
        DWORD style = StyleOf(h);
        // Replaces the low word, which holds the button styles, and keeps the window styles above
        // it, WS_GROUP and WS_DISABLED among them. Style 0x50010000 with wParam 1 becomes
        // 0x50010001.
        DWORD next = (style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
        if (next != style)
            SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(next));
        if (lParam)
            Repaint(h);
        return 0;
    }
    case BM_CLICK:
        // Plays a real press and release at the centre, so focus, capture and dontClick act as
        // they do for the mouse. An 80 by 24 client area uses the point (40, 12).
        if (IsWindowEnabled(h) && s) {
            RECT c;
            GetClientRect(h, &c);
            LPARAM inside = MAKELPARAM(c.right / 2, c.bottom / 2);
            SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, inside);
            SendMessageW(h, WM_LBUTTONUP, 0, inside);
        }
        return 0;
    case BM_SETIMAGE: {
        if (!s)
            return 0;
        // The previous handle goes back to the sender and is not freed here, so releasing it is up
        // to the sender.
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lParam);
        s->imageType = static_cast<UINT>(wParam);
        Repaint(h);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        // Asking for the other image type yields 0, even when an image is set.
        return s && s->imageType == wParam ? reinterpret_cast<LRESULT>(s->image) : 0;
    case BM_SETDONTCLICK:
        if (s)
            s->dontClick = wParam != 0;
        return 0;
    case WM_NCDESTROY:
        r = DefWindowProcW(h, msg, wParam, lParam);
        // Frees the state, so s must not be used from here on.
        SetControl(h, nullptr);
        return r;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// The initializer registers the class during static initialization. CS_DBLCLKS is what makes
// WM_LBUTTONDBLCLK arrive, and the redraw styles repaint everything on resizing, as centred
// content moves.
const bool kRegistered = RegisterSystemClass(
    L"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, sizeof(void*), IDC_ARROW, 0);

} // namespace

} // namespace win32::user
