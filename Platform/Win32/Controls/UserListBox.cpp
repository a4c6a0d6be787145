// The list box control: items with text and data, single, multiple and extended
// selection, sorting, owner-drawn items of fixed or variable height, and the ComboLBox,
// the list a combo box drops down (the same control, reporting to its combo box).
#include "UserControls.h"
#include "UserInternal.h"

#include "LastError.h"
#include "Text.h"

#include <algorithm>

namespace win32::user {

namespace {

struct Item {
    std::wstring text;
    ULONG_PTR data = 0;
    bool selected = false;
    int height = 0; // LBS_OWNERDRAWVARIABLE
};

struct ListBoxState : ControlState {
    std::vector<Item> items;
    int current = -1; // the selection of a single-selection list
    int caret = -1;
    int anchor = -1;
    int top = 0;
    int itemHeight = 0;
    HWND combo = nullptr; // a ComboLBox's combo box
    bool tracking = false;
    bool focused = false;
};

ListBoxState* State(HWND h) {
    return ControlOf<ListBoxState>(h);
}

DWORD ListStyle(HWND h, const ListBoxState& s) {
    DWORD style = StyleOf(h);
    if (s.combo) {
        // The list of a combo box takes the combo box's owner-draw and sort styles.
        DWORD cs = StyleOf(s.combo);
        style &= ~(LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE | LBS_SORT | LBS_HASSTRINGS);
        if (cs & CBS_OWNERDRAWFIXED)
            style |= LBS_OWNERDRAWFIXED;
        if (cs & CBS_OWNERDRAWVARIABLE)
            style |= LBS_OWNERDRAWVARIABLE;
        if (cs & CBS_SORT)
            style |= LBS_SORT;
        if (cs & CBS_HASSTRINGS)
            style |= LBS_HASSTRINGS;
        style |= LBS_NOTIFY;
    }
    return style;
}

bool OwnerDraw(DWORD style) {
    return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

bool HasStrings(DWORD style) {
    return !OwnerDraw(style) || (style & LBS_HASSTRINGS);
}

bool MultiSelect(DWORD style) {
    return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

// Where owner-draw messages go, and as which control: a ComboLBox draws for its combo box.
HWND DrawTarget(HWND h, const ListBoxState& s, UINT& ctlType, UINT& ctlId, HWND& item) {
    if (s.combo) {
        ctlType = ODT_COMBOBOX;
        ctlId = static_cast<UINT>(ControlIdOf(s.combo));
        item = s.combo;
        return ParentOf(s.combo);
    }
    ctlType = ODT_LISTBOX;
    ctlId = static_cast<UINT>(ControlIdOf(h));
    item = h;
    return ParentOf(h);
}

int DefaultItemHeight(HWND h) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm.tmHeight;
}

int MeasureItem(HWND h, ListBoxState& s, int index) {
    UINT type, id;
    HWND item;
    HWND target = DrawTarget(h, s, type, id, item);
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = type;
    mis.CtlID = id;
    mis.itemID = static_cast<UINT>(index);
    mis.itemHeight = static_cast<UINT>(s.itemHeight);
    if (index >= 0 && index < static_cast<int>(s.items.size()))
        mis.itemData = s.items[static_cast<size_t>(index)].data;
    if (target)
        SendMessageW(target, WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&mis));
    return static_cast<int>(mis.itemHeight);
}

int HeightOf(const ListBoxState& s, DWORD style, int index) {
    if ((style & LBS_OWNERDRAWVARIABLE) && index >= 0 && index < static_cast<int>(s.items.size()))
        return s.items[static_cast<size_t>(index)].height;
    return s.itemHeight;
}

RECT ItemRect(HWND h, const ListBoxState& s, int index) {
    RECT c = ClientRectOf(h);
    DWORD style = ListStyle(h, s);
    int y = 0;
    if (index >= s.top) {
        for (int i = s.top; i < index; ++i)
            y += HeightOf(s, style, i);
    } else {
        for (int i = index; i < s.top; ++i)
            y -= HeightOf(s, style, i);
    }
    return RECT{0, y, c.right, y + HeightOf(s, style, index)};
}

int ItemAt(HWND h, const ListBoxState& s, POINT p, bool* outside = nullptr) {
    DWORD style = ListStyle(h, s);
    RECT c = ClientRectOf(h);
    int y = 0;
    int n = static_cast<int>(s.items.size());
    for (int i = s.top; i < n; ++i) {
        int ih = HeightOf(s, style, i);
        if (p.y >= y && p.y < y + ih) {
            if (outside)
                *outside = p.x < 0 || p.x >= c.right;
            return i;
        }
        y += ih;
    }
    if (outside)
        *outside = true;
    return n ? std::clamp(n - 1, 0, n - 1) : -1;
}

void Redraw(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
}

void DeleteNotify(HWND h, ListBoxState& s, int index) {
    DWORD style = ListStyle(h, s);
    if (!OwnerDraw(style) && !s.items[static_cast<size_t>(index)].data)
        return;
    UINT type, id;
    HWND item;
    HWND target = DrawTarget(h, s, type, id, item);
    DELETEITEMSTRUCT dis{type, id, static_cast<UINT>(index), item, s.items[static_cast<size_t>(index)].data};
    if (target)
        SendMessageW(target, WM_DELETEITEM, id, reinterpret_cast<LPARAM>(&dis));
}

// Notifications: a list box tells its parent (with LBS_NOTIFY), a ComboLBox its combo box.
void Notify(HWND h, const ListBoxState& s, WORD code) {
    if (s.combo) {
        SendMessageW(s.combo, kComboListNotify, code, 0);
        return;
    }
    if (code == LBN_SETFOCUS || code == LBN_KILLFOCUS || (StyleOf(h) & LBS_NOTIFY))
        CommandParent(h, code);
}

int Insert(HWND h, ListBoxState& s, int index, LPARAM lParam, bool sorted) {
    DWORD style = ListStyle(h, s);
    Item it;
    if (HasStrings(style))
        it.text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
    else
        it.data = static_cast<ULONG_PTR>(lParam);
    int n = static_cast<int>(s.items.size());
    if (sorted && (style & LBS_SORT)) {
        index = n;
        for (int i = 0; i < n; ++i) {
            int cmp;
            if (HasStrings(style)) {
                cmp = CompareNoCase(it.text, s.items[static_cast<size_t>(i)].text);
            } else {
                // Owner-drawn items without text are ordered by their owner.
                UINT type, id;
                HWND item;
                HWND target = DrawTarget(h, s, type, id, item);
                COMPAREITEMSTRUCT cis{type,
                                      id,
                                      item,
                                      static_cast<UINT>(-1),
                                      it.data,
                                      static_cast<UINT>(i),
                                      s.items[static_cast<size_t>(i)].data,
                                      0};
                cmp = target ? static_cast<int>(
                                   SendMessageW(target, WM_COMPAREITEM, id, reinterpret_cast<LPARAM>(&cis)))
                             : 1;
            }
            if (cmp < 0) {
                index = i;
                break;
            }
        }
    } else if (index < 0 || index > n) {
        if (index > n)
            return LB_ERR;
        index = n;
    }
    s.items.insert(s.items.begin() + index, it);
    if (s.current >= index)
        ++s.current;
    if (s.caret >= index)
        ++s.caret;
    if (style & LBS_OWNERDRAWVARIABLE)
        s.items[static_cast<size_t>(index)].height = MeasureItem(h, s, index);
    Redraw(h);
    return index;
}

int Find(const ListBoxState& s, int after, LPCWSTR text, bool exact, DWORD style) {
    int n = static_cast<int>(s.items.size());
    if (!text || !n)
        return LB_ERR;
    std::wstring_view want(text);
    int start = (after < -1 || after >= n) ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        const Item& it = s.items[static_cast<size_t>(i)];
        if (!HasStrings(style)) {
            if (it.data == reinterpret_cast<ULONG_PTR>(text))
                return i;
            continue;
        }
        std::wstring_view have(it.text);
        if (exact ? EqualsNoCase(have, want)
                  : (have.size() >= want.size() && EqualsNoCase(have.substr(0, want.size()), want)))
            return i;
    }
    return LB_ERR;
}

void SelectSingle(HWND h, ListBoxState& s, int index) {
    s.current = index;
    s.caret = index;
    s.anchor = index;
    Redraw(h);
}

void EnsureVisible(HWND h, ListBoxState& s, int index) {
    if (index < 0)
        return;
    if (index < s.top) {
        s.top = index;
        return;
    }
    RECT c = ClientRectOf(h);
    RECT r = ItemRect(h, s, index);
    while (r.bottom > c.bottom && s.top < index) {
        ++s.top;
        r = ItemRect(h, s, index);
    }
}

void Paint(HWND h) {
    ListBoxState* s = State(h);
    // A combo box's list takes its colours from the combo box's parent.
    ControlPaint p(h, s && s->combo ? 0 : WM_CTLCOLORLISTBOX);
    if (s && s->combo) {
        if (HBRUSH b = ControlColors(s->combo, p.dc, WM_CTLCOLORLISTBOX))
            p.brush = b;
    }
    FillRect(p.dc, &p.client, p.brush);
    if (!s)
        return;
    DWORD style = ListStyle(h, *s);
    bool enabled = !(StyleOf(s->combo ? s->combo : h) & WS_DISABLED);
    int n = static_cast<int>(s->items.size());
    for (int i = s->top; i < n; ++i) {
        RECT r = ItemRect(h, *s, i);
        if (r.top >= p.client.bottom)
            break;
        bool selected = MultiSelect(style) ? s->items[static_cast<size_t>(i)].selected : i == s->current;
        if (OwnerDraw(style)) {
            UINT type, id;
            HWND item;
            HWND target = DrawTarget(h, *s, type, id, item);
            DRAWITEMSTRUCT dis{};
            dis.CtlType = type;
            dis.CtlID = id;
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (selected ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) |
                            (s->focused && i == s->caret ? ODS_FOCUS : 0);
            dis.hwndItem = item;
            dis.hDC = p.dc;
            dis.rcItem = r;
            dis.itemData = s->items[static_cast<size_t>(i)].data;
            if (target)
                SendMessageW(target, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        if (selected) {
            FillRect(p.dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(p.dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(p.dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        }
        SetBkMode(p.dc, TRANSPARENT);
        RECT t = r;
        t.left += 2;
        const std::wstring& text = s->items[static_cast<size_t>(i)].text;
        DrawTextW(p.dc, text.c_str(), static_cast<int>(text.size()), &t,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((style & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0));
    }
}

void ClickAt(HWND h, ListBoxState& s, POINT pt, WPARAM keys) {
    int n = static_cast<int>(s.items.size());
    bool outside = false;
    int i = ItemAt(h, s, pt, &outside);
    if (i < 0 || (outside && !s.combo))
        return;
    DWORD style = ListStyle(h, s);
    if (style & LBS_NOSEL)
        return;
    if (style & LBS_MULTIPLESEL) {
        s.items[static_cast<size_t>(i)].selected = !s.items[static_cast<size_t>(i)].selected;
        s.caret = i;
    } else if (style & LBS_EXTENDEDSEL) {
        if ((keys & MK_SHIFT) && s.anchor >= 0) {
            int a = std::min(s.anchor, i), b = std::max(s.anchor, i);
            for (int k = 0; k < n; ++k)
                s.items[static_cast<size_t>(k)].selected =
                    (k >= a && k <= b) || ((keys & MK_CONTROL) && s.items[static_cast<size_t>(k)].selected);
        } else if (keys & MK_CONTROL) {
            s.items[static_cast<size_t>(i)].selected = !s.items[static_cast<size_t>(i)].selected;
            s.anchor = i;
        } else {
            for (auto& it : s.items)
                it.selected = false;
            s.items[static_cast<size_t>(i)].selected = true;
            s.anchor = i;
        }
        s.caret = i;
    } else {
        SelectSingle(h, s, i);
    }
    Redraw(h);
    Notify(h, s, LBN_SELCHANGE);
}

} // namespace

LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto st = std::make_unique<ListBoxState>();
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (cs && cs->lpCreateParams && EqualsNoCase(cs->lpszClass ? cs->lpszClass : L"", L"ComboLBox"))
            st->combo = static_cast<HWND>(cs->lpCreateParams);
        SetControl(h, std::move(st));
    }
    ListBoxState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r)) {
        if (msg == WM_SETFONT && s && !OwnerDraw(ListStyle(h, *s)))
            s->itemHeight = DefaultItemHeight(h);
        return r;
    }
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    DWORD style = ListStyle(h, *s);
    int n = static_cast<int>(s->items.size());
    auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < n; };
    switch (msg) {
    case WM_CREATE:
        s->itemHeight = DefaultItemHeight(h);
        if (OwnerDraw(style) && !(style & LBS_OWNERDRAWVARIABLE))
            s->itemHeight = MeasureItem(h, *s, 0);
        return 0;
    case WM_NCDESTROY:
        for (int i = 0; i < n; ++i)
            DeleteNotify(h, *s, i);
        SetControl(h, nullptr);
        return DefWindowProcW(h, msg, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
        s->focused = true;
        Redraw(h);
        Notify(h, *s, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        Redraw(h);
        Notify(h, *s, LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        if (!s->combo)
            SetFocus(h);
        ClickAt(h, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam);
        return 0;
    case WM_LBUTTONUP:
        if (s->combo)
            SendMessageW(s->combo, kComboListNotify, kComboListChosen, 0);
        return 0;
    case WM_LBUTTONDBLCLK:
        ClickAt(h, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam);
        Notify(h, *s, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN: {
        int cur = MultiSelect(style) ? s->caret : s->current;
        int next = cur;
        switch (wParam) {
        case VK_UP:
            next = cur > 0 ? cur - 1 : 0;
            break;
        case VK_DOWN:
            next = cur < n - 1 ? cur + 1 : n - 1;
            break;
        case VK_HOME:
            next = 0;
            break;
        case VK_END:
            next = n - 1;
            break;
        default:
            return 0;
        }
        if (n == 0 || next == cur)
            return 0;
        if (MultiSelect(style)) {
            s->caret = next;
            if (style & LBS_EXTENDEDSEL) {
                for (auto& it : s->items)
                    it.selected = false;
                s->items[static_cast<size_t>(next)].selected = true;
                s->anchor = next;
            }
        } else {
            SelectSingle(h, *s, next);
        }
        EnsureVisible(h, *s, next);
        Redraw(h);
        Notify(h, *s, LBN_SELCHANGE);
        return 0;
    }
    case WM_VSCROLL: {
        int top = s->top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
        case SB_PAGEUP:
            --top;
            break;
        case SB_LINEDOWN:
        case SB_PAGEDOWN:
            ++top;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            top = HIWORD(wParam);
            break;
        case SB_TOP:
            top = 0;
            break;
        case SB_BOTTOM:
            top = n - 1;
            break;
        default:
            break;
        }
        s->top = std::clamp(top, 0, std::max(0, n - 1));
        Redraw(h);
        return 0;
    }
    case WM_MOUSEWHEEL:
        s->top = std::clamp(s->top - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3, 0, std::max(0, n - 1));
        Redraw(h);
        return 0;

    case LB_ADDSTRING:
        return Insert(h, *s, -1, lParam, true);
    case LB_INSERTSTRING:
        return Insert(h, *s, static_cast<int>(wParam), lParam, false);
    case LB_DELETESTRING: {
        if (!valid(wParam))
            return LB_ERR;
        int i = static_cast<int>(wParam);
        DeleteNotify(h, *s, i);
        s->items.erase(s->items.begin() + i);
        if (s->current == i)
            s->current = -1;
        else if (s->current > i)
            --s->current;
        if (s->caret >= static_cast<int>(s->items.size()))
            s->caret = static_cast<int>(s->items.size()) - 1;
        if (s->top > 0 && s->top >= static_cast<int>(s->items.size()))
            s->top = static_cast<int>(s->items.size()) - 1;
        Redraw(h);
        return static_cast<LRESULT>(s->items.size());
    }
    case LB_RESETCONTENT:
        for (int i = 0; i < n; ++i)
            DeleteNotify(h, *s, i);
        s->items.clear();
        s->current = s->caret = s->anchor = -1;
        s->top = 0;
        Redraw(h);
        return 0;
    case LB_GETCOUNT:
        return n;
    case LB_SETCURSEL:
        if (MultiSelect(style))
            return LB_ERR;
        if (static_cast<int>(wParam) == -1) {
            SelectSingle(h, *s, -1);
            return LB_ERR; // Windows answers LB_ERR when the selection is cleared
        }
        if (!valid(wParam))
            return LB_ERR;
        SelectSingle(h, *s, static_cast<int>(wParam));
        EnsureVisible(h, *s, static_cast<int>(wParam));
        return static_cast<LRESULT>(wParam);
    case LB_GETCURSEL:
        return MultiSelect(style) ? s->caret : s->current;
    case LB_SETSEL: {
        if (!MultiSelect(style))
            return LB_ERR;
        int i = static_cast<int>(lParam);
        if (i == -1) {
            for (auto& it : s->items)
                it.selected = wParam != 0;
        } else if (i >= 0 && i < n) {
            s->items[static_cast<size_t>(i)].selected = wParam != 0;
            s->caret = i;
        } else {
            return LB_ERR;
        }
        Redraw(h);
        return 0;
    }
    case LB_GETSEL:
        if (!valid(wParam))
            return LB_ERR;
        return MultiSelect(style) ? s->items[wParam].selected : static_cast<int>(wParam) == s->current;
    case LB_GETSELCOUNT: {
        if (!MultiSelect(style))
            return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(), [](const Item& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
        if (!MultiSelect(style))
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int k = 0;
        for (int i = 0; i < n && k < static_cast<int>(wParam); ++i)
            if (s->items[static_cast<size_t>(i)].selected)
                out[k++] = i;
        return k;
    }
    case LB_GETTEXT:
        if (!valid(wParam))
            return LB_ERR;
        if (!HasStrings(style)) {
            *reinterpret_cast<ULONG_PTR*>(lParam) = s->items[wParam].data;
            return sizeof(ULONG_PTR);
        }
        wcscpy(reinterpret_cast<LPWSTR>(lParam), s->items[wParam].text.c_str());
        return static_cast<LRESULT>(s->items[wParam].text.size());
    case LB_GETTEXTLEN:
        if (!valid(wParam))
            return LB_ERR;
        return HasStrings(style) ? static_cast<LRESULT>(s->items[wParam].text.size())
                                 : static_cast<LRESULT>(sizeof(ULONG_PTR));
    case LB_GETITEMDATA:
        if (!valid(wParam))
            return LB_ERR;
        return static_cast<LRESULT>(s->items[wParam].data);
    case LB_SETITEMDATA:
        if (!valid(wParam))
            return LB_ERR;
        s->items[wParam].data = static_cast<ULONG_PTR>(lParam);
        return 0;
    case LB_FINDSTRING:
        return Find(*s, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false, style);
    case LB_FINDSTRINGEXACT:
        return Find(*s, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), true, style);
    case LB_SELECTSTRING: {
        int i = Find(*s, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam), false, style);
        if (i != LB_ERR && !MultiSelect(style)) {
            SelectSingle(h, *s, i);
            EnsureVisible(h, *s, i);
        }
        return i;
    }
    case LB_GETTOPINDEX:
        return s->top;
    case LB_SETTOPINDEX:
        if (!valid(wParam) && !(n == 0 && wParam == 0))
            return LB_ERR;
        s->top = static_cast<int>(wParam);
        Redraw(h);
        return 0;
    case LB_GETITEMRECT: {
        if (!valid(wParam) && !(wParam == 0 && n == 0))
            return LB_ERR;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(h, *s, static_cast<int>(wParam));
        return 0;
    }
    case LB_SETCARETINDEX:
        if (!valid(wParam))
            return LB_ERR;
        s->caret = static_cast<int>(wParam);
        if (!MultiSelect(style))
            SelectSingle(h, *s, s->caret);
        return 0;
    case LB_GETCARETINDEX:
        return MultiSelect(style) ? s->caret : s->current;
    case LB_SETITEMHEIGHT: {
        int height = LOWORD(lParam);
        if (height <= 0 || height > 255)
            return LB_ERR;
        if (style & LBS_OWNERDRAWVARIABLE) {
            if (!valid(wParam))
                return LB_ERR;
            s->items[wParam].height = height;
        } else {
            s->itemHeight = height;
        }
        Redraw(h);
        return 0;
    }
    case LB_GETITEMHEIGHT:
        if ((style & LBS_OWNERDRAWVARIABLE) && valid(wParam))
            return s->items[wParam].height;
        return s->itemHeight;
    case LB_ITEMFROMPOINT: {
        bool outside = false;
        int i = ItemAt(h, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        return MAKELONG(i < 0 ? 0 : i, outside ? 1 : 0);
    }
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

const bool kRegistered =
    RegisterSystemClass(L"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, 0) &&
    RegisterSystemClass(L"ComboLBox", ListBoxProc, CS_DBLCLKS | CS_SAVEBITS, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
