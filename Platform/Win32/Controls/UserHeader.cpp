// The header control: the column heads of a list view (or of anything else), with their
// text, width, format, image, order and data; clicks on items and drags of the dividers
// are reported as HDN_ notifications, and painting goes through custom draw or owner draw.
#include "UserControls.h"
#include "UserInternal.h"

#include <algorithm>

namespace win32::user {

namespace {

// Keeps the columns in a vector whose index is an item's identity, while each item's order field
// says where it is shown. Order turns those fields into a left-to-right list, and painting, hit
// testing and rectangles all walk that list and add up widths, so no x position is stored.
// HeaderProc changes items on HDM_ messages and mouse drags, and asks the parent before most width
// or item changes: a nonzero answer refuses them. The order values should stay a run from 0 to n -
// 1, which insertion, deletion and moves each maintain.
struct HeaderItem {
    int width = 0;
    std::wstring text;
    // Set when the text was given as LPSTR_TEXTCALLBACKW; text is then empty.
    bool textCallback = false;
    HBITMAP bitmap = nullptr;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM lParam = 0;
    int image = -1;
    // Position from the left, counted from 0; it need not match the index in the vector.
    int order = 0;
    UINT state = 0;
};

struct HeaderState : ControlState {
    std::vector<HeaderItem> items; // by index
    // Handles are only held: the control does not destroy either list when it is replaced or when
    // the window goes.
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    // hot, pressed and tracking are item indexes, not display positions, with -1 for none.
    int hot = -1;
    int pressed = -1;
    int tracking = -1; // the item whose right divider is being dragged
    // Mouse x and item width at the start of a drag. Each move works from these two, so rounding
    // or a refused step does not add up.
    int trackStart = 0;
    int trackWidth = 0;
    int bitmapMargin = 6;
};

HeaderState* State(HWND h) {
    return ControlOf<HeaderState>(h);
}

// Items in display order.
std::vector<int> Order(const HeaderState& s) {
    // Sorts indexes, not items: order values {2, 0, 1} give {1, 2, 0}. The stable sort leaves
    // items with equal order in index order.
    std::vector<int> idx(s.items.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = static_cast<int>(i);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        return s.items[static_cast<size_t>(a)].order < s.items[static_cast<size_t>(b)].order;
    });
    return idx;
}

// Adds the widths of the items shown before this one: with 50 and then 80 in display order, the
// second spans 50 to 130. An index that is not found gives an empty rectangle.
RECT ItemRect(HWND h, const HeaderState& s, int index) {
    RECT c = ClientRectOf(h);
    int x = 0;
    for (int i : Order(s)) {
        int w = s.items[static_cast<size_t>(i)].width;
        if (i == index)
            return RECT{x, 0, x + w, c.bottom};
        x += w;
    }
    return RECT{0, 0, 0, 0};
}

// Closes gaps while keeping the sequence: orders {0, 2} left by a deletion become {0, 1}. The
// sorted list is complete before the first value is overwritten.
void Renumber(HeaderState& s) {
    auto order = Order(s);
    for (size_t k = 0; k < order.size(); ++k)
        s.items[static_cast<size_t>(order[k])].order = static_cast<int>(k);
}

// Fills only the fields named in out.mask. The caller supplies the text buffer.
void Copy(const HeaderItem& it, HDITEMW& out) {
    if (out.mask & HDI_WIDTH)
        out.cxy = it.width;
    if ((out.mask & HDI_TEXT) && out.pszText && out.cchTextMax > 0) {
        // A callback item has no text to copy, so the pointer itself is replaced by the marker and
        // the caller's buffer stays untouched.
        if (it.textCallback) {
            out.pszText = LPSTR_TEXTCALLBACKW;
        } else {
            // cchTextMax includes the null: with 4, "Name" comes back as "Nam".
            size_t n = std::min(it.text.size(), static_cast<size_t>(out.cchTextMax - 1));
            it.text.copy(out.pszText, n);
            out.pszText[n] = 0;
        }
    }
    if (out.mask & HDI_FORMAT)
        out.fmt = it.fmt;
    if (out.mask & HDI_LPARAM)
        out.lParam = it.lParam;
    if (out.mask & HDI_IMAGE)
        out.iImage = it.image;
    if (out.mask & HDI_ORDER)
        out.iOrder = it.order;
    if (out.mask & HDI_BITMAP)
        out.hbm = it.bitmap;
    if (out.mask & HDI_STATE)
        out.state = it.state;
}

// Takes over only the fields named in the mask, and keeps its own copy of the text. HDI_ORDER is
// left to the callers, because moving one item shifts others.
void Apply(HeaderItem& it, const HDITEMW& in) {
    if (in.mask & HDI_WIDTH)
        it.width = std::max(in.cxy, 0);
    if (in.mask & HDI_TEXT) {
        it.textCallback = in.pszText == LPSTR_TEXTCALLBACKW;
        it.text = (in.pszText && !it.textCallback) ? in.pszText : L"";
    }
    if (in.mask & HDI_FORMAT)
        it.fmt = in.fmt;
    if (in.mask & HDI_LPARAM)
        it.lParam = in.lParam;
    if (in.mask & HDI_IMAGE)
        it.image = in.iImage;
    if (in.mask & HDI_BITMAP)
        it.bitmap = in.hbm;
    if (in.mask & HDI_STATE)
        it.state = in.state;
}

// Returns the parent's answer, which callers of the "begin", "track" and "changing" codes read as
// a refusal when nonzero. The parent gets pitem itself, so it can also alter the values there.
LRESULT Notify(HWND h, UINT code, int item, HDITEMW* pitem = nullptr, int button = 0) {
    NMHEADERW nm{};
    nm.iItem = item;
    nm.iButton = button;
    nm.pitem = pitem;
    return NotifyParent(h, code, &nm.hdr);
}

int Height(HWND h) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The DC's earlier font goes back before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    // Eight pixels beyond the text height, so a 16-pixel font gives a 24-pixel header.
    return tm.tmHeight + 8;
}

// Sets item to -1 unless the point is on an item or a divider, so callers index with it only after
// checking the result.
UINT HitTest(HWND h, const HeaderState& s, POINT p, int& item) {
    RECT c = ClientRectOf(h);
    item = -1;
    if (p.y < 0)
        return HHT_ABOVE;
    if (p.y >= c.bottom)
        return HHT_BELOW;
    int x = 0;
    auto order = Order(s);
    for (int i : order) {
        int w = s.items[static_cast<size_t>(i)].width;
        // A divider is the few pixels either side of an item's right edge.
        if (std::abs(p.x - (x + w)) <= 3) {
            // Tested before the item's body, so the divider wins where they overlap: an item
            // ending at 100 answers as a divider from 97 to 103, including the first pixels of its
            // neighbour.
            item = i;
            return HHT_ONDIVIDER;
        }
        if (p.x >= x && p.x < x + w) {
            item = i;
            return HHT_ONHEADER;
        }
        x += w;
    }
    return p.x >= x ? HHT_NOWHERE | HHT_TORIGHT : HHT_NOWHERE;
}

LRESULT CustomDraw(HWND h, DWORD stage, HDC dc, const RECT& rc, int item, UINT state, LPARAM lParam) {
    NMCUSTOMDRAW cd{};
    cd.dwDrawStage = stage;
    cd.hdc = dc;
    cd.rc = rc;
    cd.dwItemSpec = static_cast<DWORD_PTR>(item);
    cd.uItemState = state;
    cd.lItemlParam = lParam;
    return NotifyParent(h, NM_CUSTOMDRAW, &cd.hdr);
}

void Paint(HWND h) {
    ControlPaint p(h, 0);
    HeaderState* s = State(h);
    FillRect(p.dc, &p.client, GetSysColorBrush(COLOR_3DFACE));
    if (!s)
        return;
    // The answer steers the whole pass: skip the default drawing, ask for each item, or send a
    // final notification after the last one.
    LRESULT wants = CustomDraw(h, CDDS_PREPAINT, p.dc, p.client, 0, 0, 0);
    if (wants & CDRF_SKIPDEFAULT)
        return;
    SetBkMode(p.dc, TRANSPARENT);
    for (int i : Order(*s)) {
        HeaderItem& it = s->items[static_cast<size_t>(i)];
        RECT r = ItemRect(h, *s, i);
        UINT state = (i == s->pressed ? CDIS_SELECTED : 0) | (i == s->hot ? CDIS_HOT : 0);
        if (wants & CDRF_NOTIFYITEMDRAW) {
            LRESULT itemWants = CustomDraw(h, CDDS_ITEMPREPAINT, p.dc, r, i, state, it.lParam);
            if (itemWants & CDRF_SKIPDEFAULT)
                continue;
        }
        // The owner draws the whole item through WM_DRAWITEM; without a parent it stays blank.
        // Edge, image, arrow and text below are skipped.
        if (it.fmt & HDF_OWNERDRAW) {
            DRAWITEMSTRUCT dis{ODT_HEADER,
                               static_cast<UINT>(ControlIdOf(h)),
                               static_cast<UINT>(i),
                               ODA_DRAWENTIRE,
                               i == s->pressed ? static_cast<UINT>(ODS_SELECTED) : 0u,
                               h,
                               p.dc,
                               r,
                               static_cast<ULONG_PTR>(it.lParam)};
            if (HWND parent = ParentOf(h))
                SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        RECT edge = r;
        DrawEdge(p.dc, &edge, i == s->pressed ? EDGE_SUNKEN : EDGE_ETCHED, BF_RIGHT | BF_BOTTOM);
        // What is left for image, arrow and text; each part drawn takes its share from t, so the
        // order of these steps decides the layout.
        RECT t{r.left + s->bitmapMargin, r.top, r.right - s->bitmapMargin, r.bottom};
        if ((it.fmt & HDF_IMAGE) && s->images && it.image >= 0) {
            int cx = 0, cy = 0;
            ImageList_GetIconSize(s->images, &cx, &cy);
            int x = (it.fmt & HDF_BITMAP_ON_RIGHT) ? t.right - cx : t.left;
            ImageList_Draw(s->images, it.image, p.dc, x, r.top + (r.bottom - r.top - cy) / 2,
                           ILD_TRANSPARENT);
            // With a margin of 6 and a 16-pixel image on the left, the text starts 6 + 16 + 6 = 28
            // pixels from the item's edge.
            if (it.fmt & HDF_BITMAP_ON_RIGHT)
                t.right -= cx + s->bitmapMargin;
            else
                t.left += cx + s->bitmapMargin;
        }
        if (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
            RECT arrow{t.right - 8, r.top + (r.bottom - r.top) / 2 - 3, t.right,
                       r.top + (r.bottom - r.top) / 2 + 3};
            POINT tri[3];
            if (it.fmt & HDF_SORTUP)
                tri[0] = {arrow.left, arrow.bottom}, tri[1] = {arrow.right, arrow.bottom},
                tri[2] = {(arrow.left + arrow.right) / 2, arrow.top};
            else
                tri[0] = {arrow.left, arrow.top}, tri[1] = {arrow.right, arrow.top},
                tri[2] = {(arrow.left + arrow.right) / 2, arrow.bottom};
            Polygon(p.dc, tri, 3);
            // Eight pixels for the arrow and four of space, so the text ends before it.
            t.right -= 12;
        }
        if (it.fmt & HDF_STRING || !it.text.empty()) {
            UINT align = (it.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                         : (it.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                    : DT_LEFT;
            SetTextColor(p.dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(p.dc, it.text.c_str(), static_cast<int>(it.text.size()), &t,
                      align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
        if (wants & CDRF_NOTIFYITEMDRAW)
            CustomDraw(h, CDDS_ITEMPOSTPAINT, p.dc, r, i, state, it.lParam);
    }
    if (wants & CDRF_NOTIFYPOSTPAINT)
        CustomDraw(h, CDDS_POSTPAINT, p.dc, p.client, 0, 0, 0);
}

} // namespace

LRESULT CALLBACK HeaderProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetControl(h, std::make_unique<HeaderState>());
    HeaderState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r))
        return r;
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    // Taken once per message, before any change, so the cases below use it as the old count.
    int n = static_cast<int>(s->items.size());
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
    case WM_LBUTTONDBLCLK: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int item;
        UINT where = HitTest(h, *s, pt, item);
        // The hit result is checked first: only then is item known to be a valid index.
        if (where == HHT_ONDIVIDER && !(StyleOf(h) & HDS_NOSIZING) &&
            !(s->items[static_cast<size_t>(item)].fmt & HDF_FIXEDWIDTH)) {
            if (msg == WM_LBUTTONDBLCLK) {
                Notify(h, HDN_DIVIDERDBLCLICKW, item);
                return 0;
            }
            HDITEMW hi{};
            hi.mask = HDI_WIDTH;
            hi.cxy = s->items[static_cast<size_t>(item)].width;
            if (Notify(h, HDN_BEGINTRACKW, item, &hi))
                return 0; // the owner keeps the width
            s->tracking = item;
            s->trackStart = pt.x;
            // Read back from hi after the notification, so a width the owner wrote there becomes
            // the starting width of the drag.
            s->trackWidth = hi.cxy;
            SetCapture(h);
        } else if (where == HHT_ONHEADER && (StyleOf(h) & HDS_BUTTONS)) {
            if (msg == WM_LBUTTONDBLCLK) {
                Notify(h, HDN_ITEMDBLCLICKW, item);
                return 0;
            }
            s->pressed = item;
            SetCapture(h);
            InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The upper bound covers items deleted while the drag was going on.
        if (s->tracking >= 0 && s->tracking < n) {
            HDITEMW hi{};
            hi.mask = HDI_WIDTH;
            // Starting at width 100 with the mouse at 200, a move to 230 gives 130 and a move to
            // 50 gives 0, not -50.
            hi.cxy = std::max(0, s->trackWidth + pt.x - s->trackStart);
            // Without HDS_FULLDRAG the parent is told of each step but the width waits for the
            // button release.
            if (!Notify(h, HDN_TRACKW, s->tracking, &hi) && (StyleOf(h) & HDS_FULLDRAG)) {
                if (!Notify(h, HDN_ITEMCHANGINGW, s->tracking, &hi)) {
                    s->items[static_cast<size_t>(s->tracking)].width = hi.cxy;
                    InvalidateRect(h, nullptr, TRUE);
                    Notify(h, HDN_ITEMCHANGEDW, s->tracking, &hi);
                }
            }
            return 0;
        }
        int item;
        UINT where = HitTest(h, *s, pt, item);
        int hot = where == HHT_ONHEADER ? item : -1;
        if ((StyleOf(h) & HDS_HOTTRACK) && hot != s->hot) {
            s->hot = hot;
            InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (GetCapture() == h)
            ReleaseCapture();
        if (s->tracking >= 0 && s->tracking < n) {
            int item = s->tracking;
            // Cleared before the notifications, which run the parent's code: a message sent from
            // there finds the drag finished.
            s->tracking = -1;
            HDITEMW hi{};
            hi.mask = HDI_WIDTH;
            hi.cxy = std::max(0, s->trackWidth + pt.x - s->trackStart);
            // If the parent refuses at HDN_ENDTRACKW, the changing notification is not sent and
            // the width stays as it is.
            if (!Notify(h, HDN_ENDTRACKW, item, &hi) && !Notify(h, HDN_ITEMCHANGINGW, item, &hi)) {
                s->items[static_cast<size_t>(item)].width = hi.cxy;
                InvalidateRect(h, nullptr, TRUE);
                Notify(h, HDN_ITEMCHANGEDW, item, &hi);
            }
            return 0;
        }
        if (s->pressed >= 0) {
            int item = s->pressed;
            s->pressed = -1;
            InvalidateRect(h, nullptr, TRUE);
            int at;
            // A click counts only if the button comes up on the body of the item it went down on;
            // released elsewhere, the press is dropped.
            if (HitTest(h, *s, pt, at) == HHT_ONHEADER && at == item)
                Notify(h, HDN_ITEMCLICKW, item);
        }
        return 0;
    }
    case WM_SETCURSOR: {
        POINT pt{};
        GetCursorPos(&pt);
        // The cursor position is in screen coordinates, while HitTest works in client ones.
        ScreenToClient(h, &pt);
        int item;
        if (HitTest(h, *s, pt, item) == HHT_ONDIVIDER && !(StyleOf(h) & HDS_NOSIZING)) {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return TRUE;
        }
        break;
    }

    case HDM_GETITEMCOUNT:
        return n;
    case HDM_INSERTITEMW: {
        auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        if (!in)
            return -1;
        // An index past the end appends, and a negative one inserts at the front.
        int index = std::clamp(static_cast<int>(wParam), 0, n);
        HeaderItem it;
        Apply(it, *in);
        // The new item takes its place in the display order (at the end unless HDI_ORDER).
        int order = (in->mask & HDI_ORDER) ? std::clamp(in->iOrder, 0, n) : index;
        // Items at or after the new place move up one: orders 0, 1, 2 with a new item at 1 become
        // 0, 2, 3.
        for (auto& other : s->items)
            if (other.order >= order)
                ++other.order;
        it.order = order;
        s->items.insert(s->items.begin() + index, it);
        Renumber(*s);
        InvalidateRect(h, nullptr, TRUE);
        return index;
    }
    case HDM_DELETEITEM: {
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= n)
            return FALSE;
        s->items.erase(s->items.begin() + static_cast<int>(wParam));
        // The removed item leaves a hole in the order values, which this closes.
        Renumber(*s);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETITEMW: {
        auto* out = reinterpret_cast<HDITEMW*>(lParam);
        if (!out || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= n)
            return FALSE;
        Copy(s->items[wParam], *out);
        return TRUE;
    }
    case HDM_SETITEMW: {
        auto* in = reinterpret_cast<HDITEMW*>(lParam);
        if (!in || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= n)
            return FALSE;
        int item = static_cast<int>(wParam);
        // The parent is asked before anything changes, and Apply runs afterwards, so it uses the
        // structure as the parent left it.
        if (Notify(h, HDN_ITEMCHANGINGW, item, in))
            return FALSE;
        Apply(s->items[wParam], *in);
        if (in->mask & HDI_ORDER) {
            int to = std::clamp(in->iOrder, 0, n - 1);
            int from = s->items[wParam].order;
            // Shifts the items between the old and new place by one toward the gap. Moving A from
            // 0 to 2 in A, B, C, D takes B to 0 and C to 1, and D stays at 3. The strict
            // comparison with from leaves the moved item out; it is set last.
            for (auto& other : s->items) {
                if (from < to && other.order > from && other.order <= to)
                    --other.order;
                else if (from > to && other.order >= to && other.order < from)
                    ++other.order;
            }
            s->items[wParam].order = to;
        }
        InvalidateRect(h, nullptr, TRUE);
        Notify(h, HDN_ITEMCHANGEDW, item, in);
        return TRUE;
    }
    case HDM_GETITEMRECT: {
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= n || !lParam)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(h, *s, static_cast<int>(wParam));
        return TRUE;
    }
    case HDM_LAYOUT: {
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        if (!layout || !layout->prc || !layout->pwpos)
            return FALSE;
        // A hidden header still answers, with height 0, so the caller's rectangle keeps its full
        // area.
        int height = (StyleOf(h) & HDS_HIDDEN) ? 0 : Height(h);
        RECT* rc = layout->prc;
        WINDOWPOS* wp = layout->pwpos;
        wp->hwnd = h;
        wp->hwndInsertAfter = nullptr;
        wp->x = rc->left;
        wp->y = rc->top;
        wp->cx = rc->right - rc->left;
        wp->cy = height;
        wp->flags = SWP_NOZORDER | SWP_NOACTIVATE;
        // The window is not moved here: the caller gets the placement in wp, and prc shrinks to
        // what lies under the header. From top 0 with height 24, prc then starts at 24.
        rc->top += height;
        return TRUE;
    }
    case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        info->flags = HitTest(h, *s, info->pt, info->iItem);
        return info->iItem;
    }
    case HDM_SETIMAGELIST: {
        HIMAGELIST old = wParam == HDSIL_STATE ? s->stateImages : s->images;
        (wParam == HDSIL_STATE ? s->stateImages : s->images) = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == HDSIL_STATE ? s->stateImages : s->images);
    case HDM_ORDERTOINDEX: {
        auto order = Order(*s);
        int k = static_cast<int>(wParam);
        // A position out of range is handed back unchanged instead of giving an error.
        return k >= 0 && k < n ? order[static_cast<size_t>(k)] : static_cast<LRESULT>(wParam);
    }
    case HDM_GETORDERARRAY: {
        // The count must match exactly, because the copy below writes n integers into the caller's
        // array.
        if (static_cast<int>(wParam) != n || !lParam)
            return FALSE;
        auto order = Order(*s);
        std::copy(order.begin(), order.end(), reinterpret_cast<int*>(lParam));
        return TRUE;
    }
    case HDM_SETORDERARRAY: {
        if (static_cast<int>(wParam) != n || !lParam)
            return FALSE;
        auto* order = reinterpret_cast<const int*>(lParam);
        // Entry k names the item to show at position k, so {2, 0, 1} puts item 2 first. Entries
        // that are no valid index are passed over.
        for (int k = 0; k < n; ++k)
            if (order[k] >= 0 && order[k] < n)
                s->items[static_cast<size_t>(order[k])].order = k;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case HDM_SETBITMAPMARGIN: {
        int old = s->bitmapMargin;
        s->bitmapMargin = static_cast<int>(wParam);
        return old;
    }
    case HDM_GETBITMAPMARGIN:
        return s->bitmapMargin;
    case HDM_SETHOTDIVIDER:
        return -1;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

// Runs during static initialisation, as the initialiser of a namespace-scope constant. CS_DBLCLKS
// is what makes the double-click messages handled above arrive.
const bool kRegistered =
    RegisterSystemClass(WC_HEADERW, HeaderProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
