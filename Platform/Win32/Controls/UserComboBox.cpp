// The combo box control: a selection field (an edit control, id 1001, for CBS_SIMPLE and
// CBS_DROPDOWN; the box itself for CBS_DROPDOWNLIST) over a list that drops down. The
// items live in the list (a ComboLBox, a pop-up list box owned by the combo box), and the
// CB_ messages are carried to it, as Windows does. The window keeps the height of its
// selection field; the height it was given is the height of the dropped list.
#include "UserControls.h"
#include "UserInternal.h"

#include "LastError.h"
#include "Text.h"

#include <algorithm>

namespace win32::user {

namespace {

// Coordinates two other windows: item messages go through ToList to the list, text messages go to
// the edit, and what those windows report is turned into CBN_ notifications for the parent. The
// selection is not stored in ComboState but asked of the list when needed. Create makes the list
// and the edit, FitHeight sets the box's height from the field's, Drop opens and closes the list,
// and ShowSelection brings the field up to date after the selection has changed. Notifications run
// the parent's code in the middle of these steps, so their order matters.
constexpr int kEditId = 1001;

struct ComboState : ControlState {
    // A null handle is a normal state before WM_CREATE and after WM_DESTROY; ToList answers CB_ERR
    // then.
    HWND list = nullptr;
    // Stays null for CBS_DROPDOWNLIST, and much of the code tests this handle rather than the
    // style to tell the two forms apart.
    HWND edit = nullptr;
    bool dropped = false;
    int givenHeight = 0; // the height asked for: the field and the dropped list
    int fieldHeight = 0; // the selection field's item height (CB_GETITEMHEIGHT -1)
    // A lower bound only: the list is never made narrower than the box, and 0 means the box's own
    // width.
    int droppedWidth = 0;
    bool extendedUI = false;
    int minVisible = 30;
    int horizontalExtent = 0;
    // Follows the edit's focus when there is an edit, through EN_SETFOCUS and EN_KILLFOCUS, and
    // the box's own focus otherwise.
    bool focused = false;
    // True while FitHeight resizes the box, so that WM_WINDOWPOSCHANGING does not take the
    // control's own height for one asked for by the owner.
    bool sizing = false;
    std::wstring cue;
};

ComboState* State(HWND h) {
    return ControlOf<ComboState>(h);
}

// The low two bits hold one of three values, CBS_SIMPLE 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3.
// They are not flags: 3 contains both other values, so compare with ==.
UINT Kind(HWND h) {
    return StyleOf(h) & 0x3;
}

bool OwnerDraw(HWND h) {
    return (StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
}

// The 6 must match the insets of FieldRect, 3 above and 3 below: a field of 18 gives a window of
// 24, from which FieldRect gets 18 back.
int WindowHeight(const ComboState& s) {
    return s.fieldHeight + 6; // the field and its sunken edge
}

// For a client area of 200 by 24 and a scroll bar width of 17, the button is (181, 2, 198, 22),
// inside the two-pixel edge.
RECT ButtonRect(HWND h) {
    RECT c = ClientRectOf(h);
    int w = GetSystemMetrics(SM_CXVSCROLL);
    return RECT{c.right - 2 - w, 2, c.right - 2, c.bottom - 2};
}

// Takes what the button leaves, less one pixel between them: with the button's left at 181 the
// field is (3, 3, 180, 21).
RECT FieldRect(HWND h) {
    RECT c = ClientRectOf(h);
    RECT b = ButtonRect(h);
    return RECT{3, 3, b.left - 1, c.bottom - 3};
}

// Keeps the window at its field's height; a new height asked for is the list's.
void FitHeight(HWND h, ComboState& s) {
    RECT r;
    GetWindowRect(h, &r);
    // Returns without touching the edit when the height is right already, so the edit must have
    // its proper size by other means.
    if (r.bottom - r.top == WindowHeight(s))
        return;
    s.sizing = true;
    SetWindowPos(h, nullptr, 0, 0, r.right - r.left, WindowHeight(s),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    s.sizing = false;
    if (s.edit) {
        RECT f = FieldRect(h);
        MoveWindow(s.edit, f.left, f.top, f.right - f.left, f.bottom - f.top, TRUE);
    }
}

int FontHeight(HWND h) {
    HDC dc = GetDC(h);
    // The old font is selected again before the DC is released, because a font still selected in a
    // DC cannot be deleted properly.
    HGDIOBJ old = SelectControlFont(h, dc);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm.tmHeight;
}

// Without a list it returns CB_ERR, which has the same value as LB_ERR (-1). Callers can therefore
// pass list results straight on as CB_ results.
LRESULT ToList(ComboState& s, UINT msg, WPARAM w = 0, LPARAM l = 0) {
    return s.list ? SendMessageW(s.list, msg, w, l) : CB_ERR;
}

std::wstring ItemText(ComboState& s, int i) {
    LRESULT n = ToList(s, LB_GETTEXTLEN, static_cast<WPARAM>(i));
    // A bad index, or no list at all, gives a negative length and so an empty string.
    if (n < 0)
        return {};
    // LB_GETTEXT also writes a terminating null, hence the extra character, which the resize then
    // removes. For "Red" the buffer has 4 characters and the result has 3.
    std::wstring t(static_cast<size_t>(n) + 1, L'\0');
    n = ToList(s, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return t;
}

// The field shows the selected item: the edit gets its text.
void ShowSelection(HWND h, ComboState& s) {
    int cur = static_cast<int>(ToList(s, LB_GETCURSEL));
    // An owner-drawn list without CBS_HASSTRINGS has no text to offer, so the edit is left alone.
    // Otherwise a missing selection empties it.
    if (s.edit && (!OwnerDraw(h) || (StyleOf(h) & CBS_HASSTRINGS))) {
        SetWindowTextW(s.edit, cur >= 0 ? ItemText(s, cur).c_str() : L"");
        // The range 0 to -1 selects the whole text, so that typing replaces it.
        SendMessageW(s.edit, EM_SETSEL, 0, -1);
    }
    InvalidateRect(h, nullptr, TRUE);
}

void Drop(HWND h, ComboState& s, bool drop) {
    // Asking for the state that already holds does nothing, so nested calls from notification
    // handlers send no second notification.
    if (drop == s.dropped || !s.list)
        return;
    if (drop) {
        CommandParent(h, CBN_DROPDOWN); // the owner may still fill the list
        // The parent may have destroyed the box in its handler, and s with it; nothing may read s
        // before this test.
        if (!IsWindow(h))
            return;
        RECT r;
        GetWindowRect(h, &r);
        int width = std::max<int>(s.droppedWidth, r.right - r.left);
        // The given height covers box and list together, so the box is taken off: 200 - 24 leaves
        // 176 for the list. If that is too little, one item plus 2 pixels for the border is used,
        // for example 16 + 2 = 18.
        int height =
            std::max(s.givenHeight - WindowHeight(s), static_cast<int>(ToList(s, LB_GETITEMHEIGHT, 0)) + 2);
        // The list is placed directly under the box, and SWP_NOACTIVATE keeps the activation where
        // it is while the list is open.
        SetWindowPos(s.list, HWND_TOPMOST, r.left, r.bottom, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        s.dropped = true;
    } else {
        // Cleared before CBN_CLOSEUP goes out, so a handler asking for CB_GETDROPPEDSTATE sees the
        // list closed.
        s.dropped = false;
        ShowWindow(s.list, SW_HIDE);
        CommandParent(h, CBN_CLOSEUP);
    }
    InvalidateRect(h, nullptr, TRUE);
}

void ChangeSelection(HWND h, ComboState& s, int index) {
    // LB_SETCURSEL returns LB_ERR even on success when the index is -1, so that answer counts as
    // failure only for other indexes.
    if (ToList(s, LB_SETCURSEL, static_cast<WPARAM>(index)) == LB_ERR && index != -1)
        return;
    // The field is updated before the parent hears of the change, so a CBN_SELCHANGE handler that
    // reads the text gets the new item.
    ShowSelection(h, s);
    CommandParent(h, CBN_SELCHANGE);
}

void Paint(HWND h) {
    ComboState* s = State(h);
    ControlPaint p(h, Kind(h) == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
    FillRect(p.dc, &p.client, p.brush);
    RECT edge = p.client;
    DrawEdge(p.dc, &edge, EDGE_SUNKEN, BF_RECT);
    RECT button = ButtonRect(h);
    bool enabled = !(StyleOf(h) & WS_DISABLED);
    DrawFrameControl(p.dc, &button, DFC_SCROLL,
                     DFCS_SCROLLCOMBOBOX | (s && s->dropped ? DFCS_PUSHED : 0) |
                         (enabled ? 0 : DFCS_INACTIVE));
    if (!s || Kind(h) != CBS_DROPDOWNLIST)
        return; // the edit shows the text
    RECT field = FieldRect(h);
    int cur = static_cast<int>(ToList(*s, LB_GETCURSEL));
    // The field is highlighted only while the list is closed; an open list shows the selection
    // itself.
    bool highlight = s->focused && !s->dropped;
    if (OwnerDraw(h)) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        dis.CtlID = static_cast<UINT>(ControlIdOf(h));
        // With no selection this becomes 0xFFFFFFFF, which tells the owner there is no item to
        // draw, and itemData is 0.
        dis.itemID = static_cast<UINT>(cur);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState =
            ODS_COMBOBOXEDIT | (highlight ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = p.dc;
        dis.rcItem = field;
        dis.itemData =
            cur >= 0 ? static_cast<ULONG_PTR>(ToList(*s, LB_GETITEMDATA, static_cast<WPARAM>(cur))) : 0;
        if (HWND parent = ParentOf(h))
            SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    std::wstring text = cur >= 0 ? ItemText(*s, cur) : std::wstring();
    if (highlight) {
        FillRect(p.dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(p.dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else if (!enabled) {
        SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
    }
    SetBkMode(p.dc, TRANSPARENT);
    RECT t = field;
    t.left += 1;
    // The cue stands in for missing text, in grey even when the field is highlighted, since this
    // colour is set last.
    if (text.empty() && !s->cue.empty()) {
        SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
        text = s->cue;
    }
    // DT_NOPREFIX keeps an ampersand in an item visible instead of turning it into an underline.
    DrawTextW(p.dc, text.c_str(), static_cast<int>(text.size()), &t,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void Create(HWND h, ComboState& s, const CREATESTRUCTW& cs) {
    DWORD style = StyleOf(h);
    // Taken before FitHeight shrinks the window, as the height asked for could not be read back
    // from it later.
    s.givenHeight = cs.cy;
    // The list drops below the box; it belongs to the box and reports to it.
    DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS |
                      (style & CBS_NOINTEGRALHEIGHT ? LBS_NOINTEGRALHEIGHT : 0);
    // The box is passed both as owner and as creation parameter. Sizes are kept at 1 or more; Drop
    // sets the real ones.
    s.list = CreateWindowExW(WS_EX_TOOLWINDOW, L"ComboLBox", nullptr, listStyle, 0, 0, std::max(cs.cx, 1),
                             std::max(cs.cy, 1), h, nullptr, cs.hInstance, h);
    if (s.list && s.font)
        SendMessageW(s.list, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
    int itemHeight = s.list ? static_cast<int>(SendMessageW(s.list, LB_GETITEMHEIGHT, 0, 0)) : FontHeight(h);
    // Font height plus 2 pixels is the default and holds unless an owner-drawn box gets another
    // height below.
    s.fieldHeight = FontHeight(h) + 2;
    if (OwnerDraw(h)) {
        // The owner measures the field (item -1) and, for fixed heights, the items.
        MEASUREITEMSTRUCT mis{ODT_COMBOBOX,
                              static_cast<UINT>(ControlIdOf(h)),
                              static_cast<UINT>(-1),
                              0,
                              static_cast<UINT>(itemHeight),
                              0};
        // The structure goes out filled with the list's item height, so a parent that leaves it
        // unchanged gets a field as high as an item.
        if (HWND parent = ParentOf(h))
            SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        s.fieldHeight = static_cast<int>(mis.itemHeight);
    }
    if (Kind(h) != CBS_DROPDOWNLIST) {
        RECT f = FieldRect(h);
        DWORD es = WS_CHILD | WS_VISIBLE | (style & CBS_AUTOHSCROLL ? ES_AUTOHSCROLL : 0) |
                   (style & CBS_UPPERCASE ? ES_UPPERCASE : 0) | (style & CBS_LOWERCASE ? ES_LOWERCASE : 0);
        // Created at the field's height and not the rectangle's, because the box still has its
        // full given height here. FitHeight may also return early and leave the edit as it was
        // made.
        s.edit =
            CreateWindowExW(0, L"Edit", L"", es, f.left, f.top, std::max<int>(f.right - f.left, 1),
                            std::max(s.fieldHeight, 1), h,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), cs.hInstance, nullptr);
    }
    // Comes last because it needs the final fieldHeight and moves the edit, which must exist by
    // then.
    FitHeight(h, s);
}

} // namespace

LRESULT CALLBACK ComboBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<ComboState>());
    ComboState* s = State(h);
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    if (msg == WM_SETFONT || msg == WM_GETFONT) {
        LRESULT r = 0;
        FontMessage(h, s, msg, wParam, lParam, r);
        if (msg == WM_SETFONT) {
            if (s->list)
                SendMessageW(s->list, WM_SETFONT, wParam, lParam);
            if (s->edit)
                SendMessageW(s->edit, WM_SETFONT, wParam, lParam);
            // An owner-drawn field keeps the height its owner chose, whatever the font.
            if (!OwnerDraw(h)) {
                s->fieldHeight = FontHeight(h) + 2;
                FitHeight(h, *s);
            }
        }
        return r;
    }
    // Read once, before the message is handled. Code that changes the selection must ask the list
    // again, as ShowSelection does; before WM_CREATE there is no list and this is -1.
    int cur = static_cast<int>(ToList(*s, LB_GETCURSEL));
    switch (msg) {
    case WM_CREATE:
        Create(h, *s, *reinterpret_cast<CREATESTRUCTW*>(lParam));
        return 0;
    case WM_DESTROY:
        // The test covers a list that has been destroyed already. Clearing the handle afterwards
        // makes later calls of Drop and ToList harmless no-ops during the rest of the destruction.
        if (s->list && IsWindow(s->list))
            DestroyWindow(s->list);
        s->list = nullptr;
        return 0;
    case WM_NCDESTROY:
        // Frees the state, so the call below must not use s.
        SetControl(h, nullptr);
        return DefWindowProcW(h, msg, wParam, lParam);
    case WM_WINDOWPOSCHANGING: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        // A request for 200 with an 18-pixel field stores 200 and leaves the window 24 high. A
        // request for exactly the window's height, or one with SWP_NOSIZE, leaves givenHeight
        // unchanged.
        if (!s->sizing && !(wp->flags & SWP_NOSIZE) && wp->cy != WindowHeight(*s)) {
            s->givenHeight = wp->cy;
            wp->cy = WindowHeight(*s);
        }
        return 0;
    }
    case WM_SIZE:
        if (s->edit) {
            RECT f = FieldRect(h);
            MoveWindow(s->edit, f.left, f.top, f.right - f.left, f.bottom - f.top, TRUE);
        }
        return 0;
    case WM_GETDLGCODE:
        // Keeps a dialog from using the arrow keys to move the focus, so that they arrive at
        // WM_KEYDOWN and change the selection.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_ENABLE:
        if (s->edit)
            EnableWindow(s->edit, static_cast<BOOL>(wParam));
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        if (s->edit) {
            SetFocus(s->edit); // the edit's EN_SETFOCUS becomes CBN_SETFOCUS
            return 0;
        }
        s->focused = true;
        InvalidateRect(h, nullptr, TRUE);
        CommandParent(h, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // With an edit this only means that the focus passes on to it; the real loss arrives as
        // EN_KILLFOCUS.
        if (s->edit)
            return 0;
        s->focused = false;
        if (s->dropped)
            Drop(h, *s, false);
        InvalidateRect(h, nullptr, TRUE);
        CommandParent(h, CBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT button = ButtonRect(h);
        // Without an edit a click anywhere in the box toggles the list; with one, only a click on
        // the button does.
        if (!s->edit || PtInRect(&button, pt)) {
            SetFocus(h);
            Drop(h, *s, !s->dropped);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        int n = static_cast<int>(ToList(*s, LB_GETCOUNT));
        switch (wParam) {
        case VK_F4:
            Drop(h, *s, !s->dropped);
            return 0;
        case VK_ESCAPE:
            if (s->dropped) {
                Drop(h, *s, false);
                CommandParent(h, CBN_SELENDCANCEL);
            }
            return 0;
        case VK_RETURN:
            if (s->dropped) {
                CommandParent(h, CBN_SELENDOK);
                Drop(h, *s, false);
            }
            return 0;
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_END: {
            // An empty list would make n - 1 equal to -1, so the keys stop here.
            if (!n)
                return 0;
            // Clamped to the items: with 5 items and cur 4, VK_DOWN gives min(5, 4) = 4, which is
            // no change and sends nothing. With no selection (-1), VK_UP and VK_DOWN both give 0.
            int next = wParam == VK_UP     ? std::max(cur - 1, 0)
                       : wParam == VK_DOWN ? std::min(cur + 1, n - 1)
                       : wParam == VK_HOME ? 0
                                           : n - 1;
            if (next != cur)
                ChangeSelection(h, *s, next);
            return 0;
        }
        default:
            return 0;
        }
    }
    case WM_COMMAND:
        // The edit's notifications come to the combo box's parent as the combo box's.
        if (reinterpret_cast<HWND>(lParam) == s->edit && s->edit) {
            switch (HIWORD(wParam)) {
            case EN_CHANGE:
                CommandParent(h, CBN_EDITCHANGE);
                break;
            case EN_UPDATE:
                CommandParent(h, CBN_EDITUPDATE);
                break;
            case EN_SETFOCUS:
                s->focused = true;
                CommandParent(h, CBN_SETFOCUS);
                break;
            case EN_KILLFOCUS:
                s->focused = false;
                // The list closes before CBN_KILLFOCUS, so the parent receives CBN_CLOSEUP first.
                if (s->dropped)
                    Drop(h, *s, false);
                CommandParent(h, CBN_KILLFOCUS);
                break;
            default:
                break;
            }
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        // The box's handle replaces the edit's or the list's, so the parent can choose colours for
        // the combo box it knows.
        if (HWND parent = ParentOf(h))
            return SendMessageW(parent, msg, wParam, reinterpret_cast<LPARAM>(h));
        break;
    case kComboListNotify:
        // The list has already changed its selection when it reports this, so only the field and
        // the parent need to follow.
        if (wParam == LBN_SELCHANGE) {
            ShowSelection(h, *s);
            CommandParent(h, CBN_SELCHANGE);
        } else if (wParam == kComboListChosen && s->dropped) {
            CommandParent(h, CBN_SELENDOK);
            Drop(h, *s, false);
        } else if (wParam == LBN_DBLCLK && (StyleOf(h) & 0x3) == CBS_SIMPLE) {
            CommandParent(h, CBN_DBLCLK);
        }
        return 0;

    case WM_SETTEXT:
        if (s->edit)
            return SendMessageW(s->edit, WM_SETTEXT, wParam, lParam);
        {
            // A drop-down list shows only its items: the text selects the item that has it.
            LRESULT i = ToList(*s, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
            // Text that matches no item leaves the current selection in place. A match selects the
            // item without CBN_SELCHANGE.
            if (i == LB_ERR)
                return CB_ERR;
            ToList(*s, LB_SETCURSEL, static_cast<WPARAM>(i));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (s->edit)
            return SendMessageW(s->edit, msg, wParam, lParam);
        std::wstring text = cur >= 0 ? ItemText(*s, cur) : std::wstring();
        if (msg == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(text.size());
        // Must come before the subtraction below, where a size of 0 would wrap round to a huge
        // count.
        if (!wParam)
            return 0;
        // One place is kept for the null, which wstring::copy does not write. "Green" into a
        // buffer of 4 gives "Gre" and returns 3.
        size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        text.copy(out, n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }

    case CB_ADDSTRING:
        return ToList(*s, LB_ADDSTRING, 0, lParam);
    case CB_INSERTSTRING:
        return ToList(*s, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: {
        LRESULT r = ToList(*s, LB_DELETESTRING, wParam);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case CB_RESETCONTENT:
        ToList(*s, LB_RESETCONTENT);
        // Emptying the list does not touch the edit, so its text is cleared separately.
        if (s->edit)
            SetWindowTextW(s->edit, L"");
        InvalidateRect(h, nullptr, TRUE);
        return CB_OKAY;
    case CB_GETCOUNT:
        return ToList(*s, LB_GETCOUNT);
    case CB_GETCURSEL:
        return cur;
    case CB_SETCURSEL: {
        // Unlike ChangeSelection this sends no CBN_SELCHANGE. An index of -1 returns LB_ERR, yet
        // the selection is cleared, so the field is refreshed whatever the result.
        LRESULT r = ToList(*s, LB_SETCURSEL, wParam);
        ShowSelection(h, *s);
        return r;
    }
    case CB_GETLBTEXT:
        return ToList(*s, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
        return ToList(*s, LB_GETTEXTLEN, wParam);
    case CB_FINDSTRING:
        return ToList(*s, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
        return ToList(*s, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_SELECTSTRING: {
        LRESULT r = ToList(*s, LB_SELECTSTRING, wParam, lParam);
        if (r != LB_ERR)
            ShowSelection(h, *s);
        return r;
    }
    case CB_GETITEMDATA:
        return ToList(*s, LB_GETITEMDATA, wParam);
    case CB_SETITEMDATA:
        return ToList(*s, LB_SETITEMDATA, wParam, lParam);
    case CB_SETITEMHEIGHT:
        // Index -1 means the selection field: a height of 20 makes the window 26 high. Heights
        // outside 1 to 255 are refused, and other indexes go to the list.
        if (static_cast<int>(wParam) == -1) {
            if (lParam <= 0 || lParam > 255)
                return CB_ERR;
            s->fieldHeight = static_cast<int>(lParam);
            FitHeight(h, *s);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        return ToList(*s, LB_SETITEMHEIGHT, wParam, lParam);
    case CB_GETITEMHEIGHT:
        if (static_cast<int>(wParam) == -1)
            return s->fieldHeight;
        return ToList(*s, LB_GETITEMHEIGHT, wParam);
    case CB_SHOWDROPDOWN:
        Drop(h, *s, wParam != 0);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
        RECT r;
        GetWindowRect(h, &r);
        // Box and list as one rectangle: a given height of 200 counts from the top of the box,
        // which agrees with the 176 that Drop gives the list below a 24-pixel box.
        r.bottom = r.top + std::max(s->givenHeight, WindowHeight(*s));
        r.right = r.left + std::max<int>(s->droppedWidth, r.right - r.left);
        *reinterpret_cast<RECT*>(lParam) = r;
        return TRUE;
    }
    case CB_SETDROPPEDWIDTH:
        // Takes effect the next time the list opens, since Drop is where the width is read.
        s->droppedWidth = static_cast<int>(wParam);
        return s->droppedWidth;
    case CB_GETDROPPEDWIDTH: {
        RECT r;
        GetWindowRect(h, &r);
        return std::max<int>(s->droppedWidth, r.right - r.left);
    }
    case CB_SETEXTENDEDUI:
        s->extendedUI = wParam != 0;
        return CB_OKAY;
    case CB_GETEXTENDEDUI:
        return s->extendedUI;
    case CB_GETTOPINDEX:
        return ToList(*s, LB_GETTOPINDEX);
    case CB_SETTOPINDEX:
        return ToList(*s, LB_SETTOPINDEX, wParam);
    case CB_LIMITTEXT:
        if (!s->edit)
            return CB_ERR;
        SendMessageW(s->edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case CB_GETEDITSEL:
        if (!s->edit)
            return CB_ERR;
        return SendMessageW(s->edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
        if (!s->edit)
            return CB_ERR;
        // The casts to short keep the sign: a high word of 0xFFFF becomes -1, which EM_SETSEL
        // takes as the end of the text, and not 65535.
        SendMessageW(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                     static_cast<short>(HIWORD(lParam)));
        return TRUE;
    case CB_SETCUEBANNER:
        // Copied into the state, so the caller's buffer need not outlive the message. Paint uses
        // this copy for a box without an edit, while the edit is given the text to show itself.
        s->cue = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        if (s->edit)
            SendMessageW(s->edit, EM_SETCUEBANNER, 0, lParam);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case CB_SETMINVISIBLE:
        if (static_cast<int>(wParam) <= 0)
            return FALSE;
        s->minVisible = static_cast<int>(wParam);
        return TRUE;
    case CB_GETMINVISIBLE:
        return s->minVisible;
    case CB_SETHORIZONTALEXTENT:
        s->horizontalExtent = static_cast<int>(wParam);
        return 0;
    case CB_GETHORIZONTALEXTENT:
        return s->horizontalExtent;
    case CB_INITSTORAGE:
        return static_cast<LRESULT>(wParam);
    case CB_GETCOMBOBOXINFO: {
        auto* info = reinterpret_cast<COMBOBOXINFO*>(lParam);
        // The caller must set cbSize beforehand; any other size is refused before a field is
        // written.
        if (!info || info->cbSize != sizeof(COMBOBOXINFO))
            return FALSE;
        info->rcItem = FieldRect(h);
        info->rcButton = ButtonRect(h);
        info->stateButton = s->dropped ? 0x00000008 /* STATE_SYSTEM_PRESSED */ : 0;
        info->hwndCombo = h;
        // Without an edit the box itself is reported as the selection field.
        info->hwndItem = s->edit ? s->edit : h;
        info->hwndList = s->list;
        return TRUE;
    }
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

// Runs during static initialization. There are no redraw styles here, so resizing relies on
// WM_SIZE to move the edit.
const bool kRegistered =
    RegisterSystemClass(L"ComboBox", ComboBoxProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
