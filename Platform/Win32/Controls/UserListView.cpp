// The list-view control: items with sub-items, images, states and data, in report view
// (columns under a header child), icon, small-icon, list and tile views. It keeps the
// selection and focus with LVN_ITEMCHANGING/LVN_ITEMCHANGED, sorts through the owner's
// comparison, answers hit tests, and paints through the custom-draw stages
// (CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT | CDDS_SUBITEM, post-paint) with the
// colours and item state the owner leaves in the NMLVCUSTOMDRAW. Clicks are reported when
// the button comes up (NM_CLICK, NM_RCLICK), double clicks as NM_DBLCLK and
// LVN_ITEMACTIVATE; header clicks become LVN_COLUMNCLICK and the header's notifications go
// on to the list's parent.
#include "UserControls.h"
#include "UserInternal.h"

#include "Text.h"

#include <algorithm>
#include <numeric>

namespace win32::user {

namespace {

// Keeps the rows, columns, looks and scroll position of each list window in one ListViewState and
// answers window messages from it. ListViewProc looks the state up and hands the work to the
// helpers above it. Placement starts in Bounds, and painting, hit tests and the rectangle messages
// all build on it, so they agree on where an item is. Selection and focus changes go through
// SetState, which tells the owner before and after. An owner's handler may change the list or
// destroy the window, so State(h) is read again after a notification before the state is used
// further.
constexpr int kHeaderId = 0;

// One cell of a row. With callback set, text stays empty and ItemText asks the owner through
// LVN_GETDISPINFOW whenever the text is needed.
struct SubItem {
    std::wstring text;
    bool callback = false;
    // I_IMAGECALLBACK is -1, so this default is -2. ItemImage returns it without asking the owner,
    // and the painting code draws nothing for a negative index.
    int image = I_IMAGECALLBACK - 1; // none set
};

// One row. sub starts with one element and no code path removes element 0, so sub[0] may be read
// without a size check. The label's image is in the row's own image field; sub[n].image serves
// only the sub-items from 1 up.
struct LvItem {
    std::vector<SubItem> sub{1}; // [0] is the item's label
    // LVIS_ bits. Bits 12 to 15 hold the one-based state image number: 0x2000 is state image 2, a
    // checked box when the list draws its own check boxes.
    UINT state = 0;
    LPARAM lParam = 0;
    int image = 0;
    int indent = 0;
    // Sub-item numbers a tile shows under its label, in this order; TileLines turns them into line
    // rectangles.
    std::vector<UINT> tileColumns;
    std::vector<int> tileFormats;
    // Set by LVM_SETITEMPOSITION, after which Bounds uses position instead of the place that
    // follows from the index. Sorting and LVM_ARRANGE clear it again.
    bool placed = false;
    POINT position{};
};

// The list's own record of a column. SyncHeaderItem copies it to the header, and a width the user
// drags comes back through ForwardHeaderNotify. The display order is not here: the header holds
// it.
struct Column {
    int fmt = LVCFMT_LEFT;
    int width = 0;
    // Handed back by LVM_GETCOLUMNW. Painting, hit tests and automatic widths use the column's
    // index in the vector as the sub-item number.
    int subItem = 0;
    int image = -1;
    int minWidth = 0;
    std::wstring text;
};

// Everything one list window remembers, made in WM_NCCREATE and let go in WM_NCDESTROY. The item
// indices kept here (hot, selectionMark, editItem) are plain positions, so code that inserts,
// deletes or reorders rows has to think of them.
struct ListViewState : ControlState {
    std::vector<LvItem> items;
    std::vector<Column> columns;
    HWND header = nullptr;
    HIMAGELIST normal = nullptr, small = nullptr, stateImages = nullptr;
    DWORD exStyle = 0;
    DWORD view = LV_VIEW_ICON;
    // CLR_DEFAULT is kept as it is and resolved at each use, so the system colour of that moment
    // applies.
    COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
    LVTILEVIEWINFO tile{sizeof(LVTILEVIEWINFO), 0, LVTVIF_AUTOSIZE, {0, 0}, 1, {0, 0, 0, 0}};
    // Zero means no spacing was set, and CellSize then works one out from the system metrics and
    // the image size.
    SIZE iconSpacing{0, 0};
    int top = 0;     // report and list views: the first visible row
    int scrollX = 0; // report view: pixels scrolled to the right
    int scrollY = 0; // icon and tile views: pixels scrolled down
    int hot = -1;
    // How long the mouse rests on a row before LVS_EX_TRACKSELECT selects it (-1: the
    // system's hover time).
    DWORD hoverTime = static_cast<DWORD>(-1);
    // Anchor of a Shift+click range, -1 for none. InsertItem and DeleteItem move it along with its
    // row, and a sort clears it because the index would then mean another row.
    int selectionMark = -1;
    int selectedColumn = -1;
    // Whether the window has the keyboard focus. It picks the selection colours in report view,
    // decides whether the focus rectangle shows, and hides the selection of an unfocused list
    // without LVS_SHOWSELALWAYS.
    bool focused = false;
    int downItem = -2; // the item under the last button-down, -1 for none (-2: no press)
    POINT downPoint{};
    UINT downKeys = 0;
    // Which button went down, so that only the release of the same button is reported as a click.
    bool rightDown = false;
    HWND tooltips = nullptr;
    // The label edit box while one is open. EndEdit sets it to null before it does anything else,
    // which is what keeps a second EndEdit from running on the same box.
    HWND edit = nullptr;
    int editItem = -1;
    // The edit box's window procedure from before EditSubclass took its place; messages that
    // EditSubclass does not handle itself go on to it.
    WNDPROC editProc = nullptr;
    // Set while WM_PAINT runs: owners change item states from their custom-draw handlers
    // (to keep the list from painting its own selection), and that must not ask for
    // another paint, or the list would never stop painting.
    bool painting = false;
    // LVS_OWNERDRAWFIXED: the row height the owner gave in WM_MEASUREITEM (0: not asked).
    int measuredHeight = 0;
};

// Callers test the result for null and fetch it anew after a notification, since the owner may
// have destroyed the window in its handler.
ListViewState* State(HWND h) {
    return ControlOf<ListViewState>(h);
}

// A virtual list (LVS_OWNERDATA) keeps no texts or images: the owner gives them all.
bool OwnerData(HWND h) {
    return (StyleOf(h) & LVS_OWNERDATA) != 0;
}

// Asks for a repaint of the whole client area with erasing, unless WM_PAINT is running. State
// changes made inside custom-draw handlers are therefore stored without causing the next paint.
void Invalidate(HWND h) {
    ListViewState* s = State(h);
    if (s && !s->painting)
        InvalidateRect(h, nullptr, TRUE);
}

bool Report(const ListViewState& s) {
    return s.view == LV_VIEW_DETAILS;
}

// CLR_NONE passes through unchanged, and WM_ERASEBKGND tests for it before it makes a brush.
COLORREF BkColor(const ListViewState& s) {
    return s.bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s.bk;
}

COLORREF TextColor(const ListViewState& s) {
    return s.text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : s.text;
}

// A null image list gives 0 by 0, so the layout code can add image sizes without asking whether a
// list is set.
SIZE ImageSize(HIMAGELIST il) {
    int cx = 0, cy = 0;
    if (il)
        ImageList_GetIconSize(il, &cx, &cy);
    return SIZE{cx, cy};
}

// Measures with the control's own font. The previous font goes back into the device context before
// the context is released.
TEXTMETRICW Metrics(HWND h) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm;
}

int TextWidth(HWND h, const std::wstring& text) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    SIZE sz{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return sz.cx;
}

// Gives the height every report row shares. A text height of 16 with 16-pixel images gives max(20,
// 17) = 20; with 32-pixel images it is 33. The one spare pixel lies under the centred image, since
// (33 - 32) / 2 is 0, and that is where the grid line is drawn.
int RowHeight(HWND h, const ListViewState& s) {
    // An answer of 0 from the owner falls through to the height worked out from the font and
    // images.
    if (s.measuredHeight > 0 && (StyleOf(h) & LVS_OWNERDRAWFIXED))
        return s.measuredHeight;
    int height = Metrics(h).tmHeight + 4;
    height = std::max<int>(height, ImageSize(s.small).cy + 1);
    height = std::max<int>(height, ImageSize(s.stateImages).cy + 1);
    return height;
}

// Rows begin right below this height. It is 0 when the header is not showing, as with
// LVS_NOCOLUMNHEADER or outside report view, where LayoutHeader hides it.
int HeaderHeight(const ListViewState& s) {
    if (!s.header || !IsWindowVisible(s.header))
        return 0;
    RECT r;
    GetWindowRect(s.header, &r);
    return r.bottom - r.top;
}

// The columns in display order (the header's).
std::vector<int> ColumnOrder(const ListViewState& s) {
    // Element k is the column shown at place k: {2, 0, 1} puts column 2 leftmost. It starts as 0,
    // 1, 2 and so on, which remains the answer when there is no header to ask.
    std::vector<int> order(s.columns.size());
    std::iota(order.begin(), order.end(), 0);
    if (s.header && !order.empty())
        SendMessageW(s.header, HDM_GETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
    return order;
}

int TotalWidth(const ListViewState& s) {
    int w = 0;
    for (auto& c : s.columns)
        w += c.width;
    return w;
}

// The horizontal extent of column `col`, in client coordinates.
std::pair<int, int> ColumnSpan(const ListViewState& s, int col) {
    // Adds up widths in display order from the scrolled left edge. With widths 100, 50 and 80,
    // order {2, 0, 1} and scrollX 10, column 2 spans -10 to 70, column 0 spans 70 to 170 and
    // column 1 spans 170 to 220.
    int x = -s.scrollX;
    for (int c : ColumnOrder(s)) {
        int w = s.columns[static_cast<size_t>(c)].width;
        if (c == col)
            return {x, x + w};
        x += w;
    }
    // A column that is not in the order gets an empty span at the right end, which no point can
    // fall into.
    return {x, x};
}

// The grid cell of one item in the views other than report. Bounds divides the client area by it,
// so changing it moves every item that has no position of its own.
SIZE CellSize(HWND h, const ListViewState& s) {
    TEXTMETRICW tm = Metrics(h);
    switch (s.view) {
    case LV_VIEW_TILE: {
        // A fixed width or height comes from the owner's sizeTile, and the side that is not fixed
        // is worked out as for an automatic tile.
        if (s.tile.dwFlags & (LVTVIF_FIXEDWIDTH | LVTVIF_FIXEDHEIGHT | LVTVIF_FIXEDSIZE)) {
            SIZE sz = s.tile.sizeTile;
            if (!(s.tile.dwFlags & LVTVIF_FIXEDWIDTH))
                sz.cx = ImageSize(s.normal).cx + 160;
            if (!(s.tile.dwFlags & LVTVIF_FIXEDHEIGHT))
                sz.cy = std::max<int>(ImageSize(s.normal).cy, tm.tmHeight * (1 + s.tile.cLines)) + 8;
            return sz;
        }
        // Room for the image plus 160 pixels of text. With a 32-pixel image, a text height of 16
        // and one line below the label, the cell is 192 wide and max(32, 16 * 2) + 8 = 40 high.
        return SIZE{ImageSize(s.normal).cx + 160,
                    std::max<int>(ImageSize(s.normal).cy, tm.tmHeight * (1 + s.tile.cLines)) + 8};
    }
    case LV_VIEW_ICON:
        if (s.iconSpacing.cx > 0)
            return s.iconSpacing;
        // The system's icon spacing is the least; a large image widens the cell, and two lines of
        // label are allowed for below it.
        return SIZE{
            std::max<int>(GetSystemMetrics(SM_CXICONSPACING), ImageSize(s.normal).cx + 8),
            std::max<int>(GetSystemMetrics(SM_CYICONSPACING), ImageSize(s.normal).cy + 2 * tm.tmHeight + 8)};
    default: { // small icons and list
        // The widest stored label sets the cell for all items, so each call measures every label.
        // A label that waits for its callback is stored empty and does not count. List view keeps
        // the width between 64 and 400, small icons only set the lower limit.
        int width = 0;
        for (auto& it : s.items)
            width = std::max(width, TextWidth(h, it.sub[0].text));
        width += ImageSize(s.small).cx + 8;
        return SIZE{s.view == LV_VIEW_LIST ? std::min(std::max(width, 64), 400) : std::max(width, 64),
                    std::max<int>(tm.tmHeight + 4, ImageSize(s.small).cy + 1)};
    }
    }
}

// The bounds of an item in every view, in client coordinates.
RECT Bounds(HWND h, const ListViewState& s, int i) {
    RECT c = ClientRectOf(h);
    // Rows count from the top visible one: with a header of 24, rows of 20 and top 5, row 7 starts
    // at 24 + 2 * 20 = 64. Rows above top get coordinates above the first visible row, so callers
    // have to clip.
    if (Report(s)) {
        int rh = RowHeight(h, s);
        int y = HeaderHeight(s) + (i - s.top) * rh;
        return RECT{-s.scrollX, y, -s.scrollX + TotalWidth(s), y + rh};
    }
    SIZE cell = CellSize(h, s);
    const LvItem& it = s.items[static_cast<size_t>(i)];
    // A placed item keeps its position in content coordinates, and the vertical scroll offset is
    // taken off here.
    if (it.placed)
        return RECT{it.position.x, it.position.y - s.scrollY, it.position.x + cell.cx,
                    it.position.y - s.scrollY + cell.cy};
    if (s.view == LV_VIEW_LIST) {
        // Columns of items, top to bottom then left to right.
        int rows = std::max<int>(1, c.bottom / std::max<int>(cell.cy, 1));
        // With five rows to a column and top 0, item 7 lands in column 1, row 2.
        int col = (i - s.top) / rows, row = (i - s.top) % rows;
        return RECT{col * cell.cx, row * cell.cy, (col + 1) * cell.cx, (row + 1) * cell.cy};
    }
    // Items fill the width, then wrap. A client width of 300 and cells of 75 give four to a row,
    // so item 6 stands in row 1, column 2. At least one item per row keeps a narrow window from
    // dividing by zero.
    int perRow = std::max<int>(1, c.right / std::max<int>(cell.cx, 1));
    int row = i / perRow, col = i % perRow;
    return RECT{col * cell.cx, row * cell.cy - s.scrollY, (col + 1) * cell.cx,
                (row + 1) * cell.cy - s.scrollY};
}

// The parts of an item's first column in report view: state image, icon, label.
struct ReportParts {
    RECT stateIcon{}, icon{}, label{};
};

// Walks from the left edge of column 0, wherever the header shows it: 2 pixels, the indent, the
// state image, the icon, the label. With the column at 0, indent 1, 16-pixel icons and plain check
// boxes, the state image spans 18 to 34, the icon 34 to 50, and the label starts at 52.
ReportParts Parts(HWND h, const ListViewState& s, int i) {
    RECT b = Bounds(h, s, i);
    auto [x0, x1] = ColumnSpan(s, 0);
    ReportParts p;
    // One indent step is an icon's width, or 16 pixels when there are no small images.
    int x = x0 + 2 + s.items[static_cast<size_t>(i)].indent * std::max<int>(ImageSize(s.small).cx, 16);
    SIZE st = ImageSize(s.stateImages);
    // Check boxes without a state image list are drawn by the list itself, in a box 16 pixels
    // wide.
    if ((s.stateImages || (s.exStyle & LVS_EX_CHECKBOXES)) && st.cx == 0)
        st = SIZE{16, 16};
    if (s.stateImages || (s.exStyle & LVS_EX_CHECKBOXES)) {
        p.stateIcon = RECT{x, b.top, x + st.cx, b.bottom};
        x += st.cx;
    } else {
        // An empty rectangle, so HitTest can never report the state icon for a list that has none.
        p.stateIcon = RECT{x, b.top, x, b.bottom};
    }
    SIZE sm = ImageSize(s.small);
    p.icon = RECT{x, b.top, x + sm.cx, b.bottom};
    x += sm.cx;
    // In a column too narrow for the images the left edge stops at the column's right edge, which
    // leaves the label empty instead of inside out.
    p.label = RECT{std::min(x + 2, x1), b.top, x1, b.bottom};
    return p;
}

// Icon view centres the image near the top of the cell: a 32-pixel image in a 75-pixel cell starts
// 21 pixels in. The other views put it 2 pixels from the left, centred vertically.
RECT IconViewIcon(HWND h, const ListViewState& s, int i) {
    RECT b = Bounds(h, s, i);
    SIZE sz = ImageSize(s.view == LV_VIEW_ICON || s.view == LV_VIEW_TILE ? s.normal : s.small);
    if (s.view == LV_VIEW_ICON) {
        int x = b.left + (b.right - b.left - sz.cx) / 2;
        return RECT{x, b.top + 2, x + sz.cx, b.top + 2 + sz.cy};
    }
    int y = b.top + (b.bottom - b.top - sz.cy) / 2;
    return RECT{b.left + 2, y, b.left + 2 + sz.cx, y + sz.cy};
}

// What the icon leaves of the cell: the part below it in icon view, the part to its right
// elsewhere.
RECT IconViewLabel(HWND h, const ListViewState& s, int i) {
    RECT b = Bounds(h, s, i);
    RECT ic = IconViewIcon(h, s, i);
    if (s.view == LV_VIEW_ICON)
        return RECT{b.left, ic.bottom + 2, b.right, b.bottom};
    return RECT{ic.right + 4, b.top, b.right, b.bottom};
}

// The lines of a tile: the label (sub-item 0), then each sub-item the tile names, as far as
// the tile view's line count allows.
std::vector<std::pair<int, RECT>> TileLines(HWND h, const ListViewState& s, int i) {
    // Lines are stacked from 4 pixels below the top of the cell, one text height each: with a
    // height of 16 they start at 4, 20 and 36. The label line is there even when cLines is 0.
    RECT label = IconViewLabel(h, s, i);
    int height = Metrics(h).tmHeight;
    RECT line{label.left, label.top + 4, label.right, label.top + 4 + height};
    std::vector<std::pair<int, RECT>> out{{0, line}};
    int shown = 0;
    for (UINT col : s.items[static_cast<size_t>(i)].tileColumns) {
        // cLines counts the lines after the label, so a tile that names three sub-items with
        // cLines 2 shows the label and the first two.
        if (shown++ >= s.tile.cLines)
            break;
        OffsetRect(&line, 0, height);
        out.emplace_back(static_cast<int>(col), line);
    }
    return out;
}

// The text of an item or sub-item, asking the owner for LPSTR_TEXTCALLBACK texts.
std::wstring ItemText(HWND h, ListViewState& s, int i, int sub) {
    LvItem& it = s.items[static_cast<size_t>(i)];
    const bool virtualList = OwnerData(h);
    // A virtual list stores a single sub-item per row, so its sub-item numbers are not checked
    // against the vector but passed to the owner.
    if (sub < 0 || (!virtualList && sub >= static_cast<int>(it.sub.size())))
        return {};
    if (!virtualList && !it.sub[static_cast<size_t>(sub)].callback)
        return it.sub[static_cast<size_t>(sub)].text;
    // The owner may write into this buffer or point pszText at a string of its own. Both work,
    // because the result is read through pszText after the call, and the zeroed buffer reads as an
    // empty text when the owner does nothing.
    wchar_t buffer[1024] = {};
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT;
    di.item.iItem = i;
    di.item.iSubItem = sub;
    di.item.lParam = it.lParam;
    di.item.pszText = buffer;
    di.item.cchTextMax = 1024;
    NotifyParent(h, LVN_GETDISPINFOW, &di.hdr);
    std::wstring out = di.item.pszText ? std::wstring(di.item.pszText) : std::wstring();
    // With LVIF_DI_SETITEM the owner asks the list to keep the answer, so the text is stored and
    // later calls do not ask again. The state is looked up afresh first, since the handler may
    // have removed the row or the window.
    if ((di.item.mask & LVIF_DI_SETITEM) && !virtualList) {
        if (ListViewState* again = State(h);
            again && i < static_cast<int>(again->items.size()) &&
            sub < static_cast<int>(again->items[static_cast<size_t>(i)].sub.size())) {
            again->items[static_cast<size_t>(i)].sub[static_cast<size_t>(sub)].text = out;
            again->items[static_cast<size_t>(i)].sub[static_cast<size_t>(sub)].callback = false;
        }
    }
    return out;
}

// Gives an image index, asking the owner when the stored one is I_IMAGECALLBACK or the list is
// virtual. The answer is not stored, so it is asked for again at each paint.
int ItemImage(HWND h, ListViewState& s, int i, int sub) {
    LvItem& it = s.items[static_cast<size_t>(i)];
    int image = sub == 0
                    ? it.image
                    : (sub < static_cast<int>(it.sub.size()) ? it.sub[static_cast<size_t>(sub)].image : -1);
    if (OwnerData(h))
        image = I_IMAGECALLBACK;
    if (image != I_IMAGECALLBACK)
        return image;
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_IMAGE;
    di.item.iItem = i;
    di.item.iSubItem = sub;
    di.item.lParam = it.lParam;
    NotifyParent(h, LVN_GETDISPINFOW, &di.hdr);
    // The structure was zeroed, so an owner that does not fill in iImage gets image 0.
    return di.item.iImage;
}

// Fills an NMLISTVIEW and returns the parent's answer, which some codes use as a veto:
// LVN_ITEMCHANGING refuses with it, LVN_DELETEALLITEMS silences the per-item messages.
LRESULT NotifyList(HWND h, UINT code, int item, int sub = 0, UINT newState = 0, UINT oldState = 0,
                   UINT changed = 0, LPARAM lParam = 0, POINT pt = {}) {
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.lParam = lParam;
    nm.ptAction = pt;
    return NotifyParent(h, code, &nm.hdr);
}

// Carries the click point and modifier keys that NMITEMACTIVATE adds. The parent's answer is
// dropped, so an owner cannot hold back what follows a click from here.
void NotifyActivate(HWND h, UINT code, int item, int sub, POINT pt, UINT keys, LPARAM lParam) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.ptAction = pt;
    nm.lParam = lParam;
    nm.uKeyFlags = keys;
    NotifyParent(h, code, &nm.hdr);
}

void UpdateScrollBars(HWND h, ListViewState& s);

// Changes an item's state through LVN_ITEMCHANGING (which may refuse) and LVN_ITEMCHANGED.
bool SetState(HWND h, int i, UINT state, UINT mask) {
    ListViewState* s = State(h);
    if (!s || i < 0 || i >= static_cast<int>(s->items.size()))
        return false;
    UINT old = s->items[static_cast<size_t>(i)].state;
    // Bits outside the mask stay. With focused and selected both set (3), state 0 and the mask
    // LVIS_SELECTED (2) leave 1, focused only.
    UINT next = (old & ~mask) | (state & mask);
    // No change means no notifications and no repaint, and it counts as success. Loops over all
    // rows therefore only trouble the owner with rows that really change.
    if (next == old)
        return true;
    LPARAM lParam = s->items[static_cast<size_t>(i)].lParam;
    if (NotifyList(h, LVN_ITEMCHANGING, i, 0, next, old, LVIF_STATE, lParam))
        return false;
    // The owner has just run, so both the state and the row count are checked again before the new
    // bits are written.
    s = State(h);
    if (!s || i >= static_cast<int>(s->items.size()))
        return false;
    s->items[static_cast<size_t>(i)].state = next;
    Invalidate(h);
    // Sent after the bits are stored, so an owner that reads the item back sees the new state. The
    // window may be gone once this returns, even though the result is true.
    NotifyList(h, LVN_ITEMCHANGED, i, 0, next, old, LVIF_STATE, lParam);
    return true;
}

// Applies a state to item i (or every item for -1) with the rules of selection and focus:
// one focused item, and one selected item in a single-selection list.
bool ApplyState(HWND h, int i, UINT state, UINT mask) {
    ListViewState* s = State(h);
    if (!s)
        return false;
    int n = static_cast<int>(s->items.size());
    if (i == -1) {
        bool ok = true;
        UINT allMask = mask & ~LVIS_FOCUSED; // no list has every item focused
        // Selecting every row makes no sense with LVS_SINGLESEL; the bit is dropped and any other
        // bits of the mask still apply.
        if ((StyleOf(h) & LVS_SINGLESEL) && (state & mask & LVIS_SELECTED))
            allMask &= ~LVIS_SELECTED;
        // SetState stands before ok in the expression on purpose: the other way round, the first
        // refusal would stop all later rows from being changed.
        for (int k = 0; k < n && allMask; ++k)
            ok = SetState(h, k, state, allMask) && ok;
        // Focus was masked out above, but taking it away from every row is allowed and done here.
        if ((mask & LVIS_FOCUSED) && !(state & LVIS_FOCUSED))
            for (int k = 0; k < n; ++k)
                SetState(h, k, 0, LVIS_FOCUSED);
        return ok;
    }
    if (i < 0 || i >= n)
        return false;
    // The other rows lose the focus before this one gains it, so LVN_ITEMCHANGED handlers do not
    // find two focused rows when the owner lets the changes through.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        for (int k = 0; k < n; ++k)
            if (k != i)
                SetState(h, k, 0, LVIS_FOCUSED);
    // Same order for the selection of a single-selection list: first clear, then set.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (StyleOf(h) & LVS_SINGLESEL))
        for (int k = 0; k < n; ++k)
            if (k != i)
                SetState(h, k, 0, LVIS_SELECTED);
    return SetState(h, i, state, mask);
}

// No index of the focused row is kept; the LVIS_FOCUSED bits are searched each time, so inserting,
// deleting and sorting need no upkeep for it.
int FocusedItem(const ListViewState& s) {
    for (size_t i = 0; i < s.items.size(); ++i)
        if (s.items[i].state & LVIS_FOCUSED)
            return static_cast<int>(i);
    return -1;
}

// The item and part under a point; sub-item too in report view.
int HitTest(HWND h, ListViewState& s, POINT p, UINT& flags, int* subItem, bool anyColumn) {
    // Works in three steps: points outside the item area, then the row, then the part within it.
    // flags is always written; subItem, when given, starts as -1 and holds the column even if the
    // result is no item.
    RECT c = ClientRectOf(h);
    flags = 0;
    if (subItem)
        *subItem = -1;
    int n = static_cast<int>(s.items.size());
    // The header strip counts as above the items. Only one direction is reported, with above and
    // below tried before left and right.
    if (p.y < (Report(s) ? HeaderHeight(s) : 0) && Report(s)) {
        flags = LVHT_ABOVE;
    } else if (p.y < 0) {
        flags = LVHT_ABOVE;
    } else if (p.y >= c.bottom) {
        flags = LVHT_BELOW;
    } else if (p.x < 0) {
        flags = LVHT_TOLEFT;
    } else if (p.x >= c.right) {
        flags = LVHT_TORIGHT;
    }
    if (flags)
        return -1;
    int firstRow = 0;
    if (Report(s)) {
        // Rows are all of one height: the row under the point is found by arithmetic.
        int rh = std::max(RowHeight(h, s), 1);
        int y = p.y - HeaderHeight(s);
        // With a header of 24, rows of 20 and top 5, a point at y 70 is 46 pixels into the rows,
        // and 46 / 20 = 2 gives row 7.
        firstRow = s.top + (y >= 0 ? y / rh : -1);
        if (firstRow < 0 || firstRow >= n) {
            flags = LVHT_NOWHERE;
            return -1;
        }
        // Ends the loop after the one row found, so a long virtual list costs no more than a short
        // one.
        n = firstRow + 1;
    }
    for (int i = firstRow; i < n; ++i) {
        RECT b = Bounds(h, s, i);
        if (p.y < b.top || p.y >= b.bottom)
            continue;
        if (Report(s)) {
            // Right of the last column there is no item, even with full-row selection.
            if (p.x >= b.right) {
                flags = LVHT_NOWHERE;
                return -1;
            }
            int column = -1;
            for (size_t col = 0; col < s.columns.size(); ++col) {
                auto [x0, x1] = ColumnSpan(s, static_cast<int>(col));
                if (p.x >= x0 && p.x < x1)
                    column = static_cast<int>(col);
            }
            if (subItem)
                *subItem = column;
            ReportParts parts = Parts(h, s, i);
            // The first column is split into state icon, icon and label. The indent before them
            // belongs to nothing, so a click there misses the item.
            if (column == 0 || column == -1) {
                if (p.x < parts.stateIcon.right && p.x >= parts.stateIcon.left)
                    flags = LVHT_ONITEMSTATEICON;
                else if (p.x >= parts.icon.left && p.x < parts.icon.right)
                    flags = LVHT_ONITEMICON;
                else if (p.x >= parts.label.left)
                    flags = LVHT_ONITEMLABEL;
                else
                    flags = LVHT_NOWHERE;
            } else if (anyColumn || (s.exStyle & LVS_EX_FULLROWSELECT)) {
                // Cells beyond the first count as the item only for callers that want any column,
                // or with full-row selection. A button press asks without anyColumn, so it selects
                // by the label column, while the click report asks with it and names the cell.
                flags = LVHT_ONITEMLABEL;
            } else {
                flags = LVHT_NOWHERE;
            }
            return flags == LVHT_NOWHERE ? -1 : i;
        }
        // Going on to the next item rather than giving up matters for placed items, whose cells
        // can overlap. The lowest index whose icon or label holds the point wins.
        if (p.x < b.left || p.x >= b.right)
            continue;
        RECT ic = IconViewIcon(h, s, i);
        RECT lb = IconViewLabel(h, s, i);
        if (PtInRect(&ic, p))
            flags = LVHT_ONITEMICON;
        else if (PtInRect(&lb, p))
            flags = LVHT_ONITEMLABEL;
        else
            continue;
        if (subItem)
            *subItem = 0;
        return i;
    }
    flags = LVHT_NOWHERE;
    return -1;
}

// cd is passed by reference because the owner answers partly by writing into it: the callers read
// back its colours and item state.
LRESULT CustomDraw(HWND h, NMLVCUSTOMDRAW& cd) {
    return NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
}

// Draws at the left edge, centred vertically. Negative indices, among them the "none set" default,
// draw nothing.
void DrawImage(HIMAGELIST il, int index, HDC dc, const RECT& r, UINT style) {
    if (!il || index < 0)
        return;
    SIZE sz = ImageSize(il);
    ImageList_Draw(il, index, dc, r.left, r.top + (r.bottom - r.top - sz.cy) / 2, style);
}

// Only the justification bits count; the image and other flags in a column's format are masked
// off.
UINT AlignOf(int fmt) {
    switch (fmt & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return DT_RIGHT;
    case LVCFMT_CENTER:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

// An owner-drawn report list (LVS_OWNERDRAWFIXED) has its parent draw each whole row.
void DrawOwnerItem(HWND h, HDC dc, const ListViewState& s, int i, const RECT& bounds) {
    HWND parent = ParentOf(h);
    if (!parent)
        return;
    // The focus flag needs both a focused row and a focused list, while the selection is passed on
    // whatever the focus. No custom-draw stage is sent for such a row, since PaintReportItem
    // returns right after this.
    const LvItem& it = s.items[static_cast<size_t>(i)];
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = static_cast<UINT>(ControlIdOf(h));
    dis.itemID = static_cast<UINT>(i);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ((it.state & LVIS_SELECTED) ? ODS_SELECTED : 0) |
                    ((it.state & LVIS_FOCUSED) && s.focused ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = bounds;
    dis.itemData = static_cast<ULONG_PTR>(it.lParam);
    SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Asks the owner of an owner-drawn list for its row height.
void MeasureRows(HWND h) {
    ListViewState* s = State(h);
    HWND parent = ParentOf(h);
    if (!s || !parent || !(StyleOf(h) & LVS_OWNERDRAWFIXED))
        return;
    // Cleared first so that RowHeight below gives the height from font and images. The owner gets
    // that as the starting value, and it stands if the owner leaves it alone.
    s->measuredHeight = 0;
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_LISTVIEW;
    mis.CtlID = static_cast<UINT>(ControlIdOf(h));
    mis.itemHeight = static_cast<UINT>(RowHeight(h, *s));
    SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    if ((s = State(h)))
        s->measuredHeight = static_cast<int>(mis.itemHeight);
}

// Draws one row cell by cell: item prepaint, then for each column images, background and text with
// optional sub-item stages, then grid lines, focus rectangle and item postpaint. listWants is the
// owner's answer to CDDS_PREPAINT; without CDRF_NOTIFYITEMDRAW in it, the owner is not asked about
// the row.
void PaintReportItem(HWND h, HDC dc, int i, LRESULT listWants) {
    ListViewState* s = State(h);
    if (!s || i >= static_cast<int>(s->items.size()))
        return;
    RECT b = Bounds(h, *s, i);
    if (StyleOf(h) & LVS_OWNERDRAWFIXED) {
        DrawOwnerItem(h, dc, *s, i, b);
        return;
    }
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = b;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
    UINT st = s->items[static_cast<size_t>(i)].state;
    cd.nmcd.uItemState = ((st & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                         ((st & LVIS_FOCUSED) && s->focused ? CDIS_FOCUS : 0) | (i == s->hot ? CDIS_HOT : 0);
    cd.nmcd.lItemlParam = s->items[static_cast<size_t>(i)].lParam;
    cd.clrText = TextColor(*s);
    // CLR_NONE means no background is filled behind the text, so what WM_ERASEBKGND painted shows
    // through.
    cd.clrTextBk = s->textBk == CLR_DEFAULT ? CLR_NONE : s->textBk;
    LRESULT wants = CDRF_DODEFAULT;
    // An owner may select another font during its stages, so the one in use now is put back at the
    // end of the row.
    HGDIOBJ savedFont = GetCurrentObject(dc, OBJ_FONT);
    if (listWants & CDRF_NOTIFYITEMDRAW) {
        wants = CustomDraw(h, cd);
        s = State(h);
        if (!s || i >= static_cast<int>(s->items.size()))
            return;
        if (wants & CDRF_SKIPDEFAULT)
            return;
    }
    // The owner's answer stands: its colours, and the state it left (clearing CDIS_SELECTED,
    // or the item's LVIS_SELECTED, draws the row unselected).
    bool selected = (cd.nmcd.uItemState & CDIS_SELECTED) &&
                    (s->items[static_cast<size_t>(i)].state & LVIS_SELECTED) &&
                    (s->focused || (StyleOf(h) & LVS_SHOWSELALWAYS));
    // An unfocused list that keeps showing its selection does so in the face colour with normal
    // text.
    COLORREF selBack = s->focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_3DFACE);
    COLORREF selText = s->focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    bool fullRow = (s->exStyle & LVS_EX_FULLROWSELECT) != 0;
    SetBkMode(dc, TRANSPARENT);
    std::vector<int> order = ColumnOrder(*s);
    // Without columns the loop still runs once, for the label, with the row's bounds as its cell.
    if (order.empty())
        order.push_back(0);
    for (int col : order) {
        // The order was read before the owner's sub-item handlers ran, so a column number may have
        // gone out of range in the meantime.
        if (!s->columns.empty() && col >= static_cast<int>(s->columns.size()))
            continue;
        auto [x0, x1] = s->columns.empty() ? std::pair<int, int>{b.left, b.right} : ColumnSpan(*s, col);
        RECT cell{x0, b.top, x1, b.bottom};
        // Each cell starts from a copy of the item's answer. Colours set at the item stage
        // therefore reach all columns, while a change made for one sub-item ends with it.
        NMLVCUSTOMDRAW sub = cd;
        sub.iSubItem = col;
        LRESULT subWants = CDRF_DODEFAULT;
        if (wants & CDRF_NOTIFYSUBITEMDRAW) {
            sub.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
            sub.nmcd.rc = cell;
            subWants = CustomDraw(h, sub);
            s = State(h);
            if (!s || i >= static_cast<int>(s->items.size()))
                return;
            if (subWants & CDRF_SKIPDEFAULT)
                continue;
        }
        // Without full-row selection only the first column shows the highlight.
        bool highlight = selected && (fullRow || col == 0);
        RECT text = cell;
        if (col == 0) {
            ReportParts parts = Parts(h, *s, i);
            // State images are numbered from 1 with 0 for none, so number 2 draws image 1 of the
            // list.
            UINT stateImage = (s->items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
            if (s->stateImages && stateImage > 0)
                DrawImage(s->stateImages, static_cast<int>(stateImage) - 1, dc, parts.stateIcon,
                          ILD_TRANSPARENT);
            else if ((s->exStyle & LVS_EX_CHECKBOXES) && stateImage > 0) {
                // With no state image list, check boxes are drawn by the system: 2 is checked, any
                // other number is clear.
                RECT box = parts.stateIcon;
                DrawFrameControl(dc, &box, DFC_BUTTON,
                                 DFCS_BUTTONCHECK | (stateImage == 2 ? DFCS_CHECKED : 0));
            }
            if (s->small)
                DrawImage(s->small, ItemImage(h, *s, i, 0), dc, parts.icon,
                          ILD_TRANSPARENT | (highlight ? ILD_SELECTED : 0));
            text = parts.label;
        } else if ((s->exStyle & LVS_EX_SUBITEMIMAGES) && s->small) {
            int image = ItemImage(h, *s, i, col);
            if (image >= 0) {
                SIZE sz = ImageSize(s->small);
                RECT ir{text.left + 2, text.top, text.left + 2 + sz.cx, text.bottom};
                DrawImage(s->small, image, dc, ir, ILD_TRANSPARENT);
                // The text of a cell with an image starts after the image; without one it keeps
                // the whole cell.
                text.left = ir.right;
            }
        }
        COLORREF back = highlight ? selBack : sub.clrTextBk;
        if (back != CLR_NONE && back != CLR_DEFAULT) {
            RECT fill = col == 0 && !fullRow ? text : cell;
            HBRUSH br = CreateSolidBrush(back);
            FillRect(dc, &fill, br);
            DeleteObject(br);
        }
        SetTextColor(dc, highlight ? selText : (sub.clrText == CLR_DEFAULT ? TextColor(*s) : sub.clrText));
        // This may ask the owner for the text, which is why the state is fetched again right
        // below.
        std::wstring t = ItemText(h, *s, i, col);
        s = State(h);
        if (!s)
            return;
        RECT tr{text.left + 2, text.top, text.right - 2, text.bottom};
        int fmt = s->columns.empty() ? LVCFMT_LEFT : s->columns[static_cast<size_t>(col)].fmt;
        // DT_NOPREFIX shows an ampersand as it is, and DT_VCENTER takes effect only together with
        // DT_SINGLELINE.
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr,
                  AlignOf(fmt) | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        if (subWants & CDRF_NOTIFYPOSTPAINT) {
            sub.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
            CustomDraw(h, sub);
            s = State(h);
            if (!s)
                return;
        }
        if (wants & CDRF_NEWFONT)
            continue; // the owner's font stays for the next column
    }
    // Grid lines use the last pixel row of the item and the last pixel column of each cell, so
    // neighbouring rows and columns do not draw the same line twice.
    if (s->exStyle & LVS_EX_GRIDLINES) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DLIGHT));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, b.left, b.bottom - 1, nullptr);
        LineTo(dc, b.right, b.bottom - 1);
        for (int col : ColumnOrder(*s)) {
            int x = ColumnSpan(*s, col).second - 1;
            MoveToEx(dc, x, b.top, nullptr);
            LineTo(dc, x, b.bottom);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    // The test reads the structure the owner was given, so clearing CDIS_FOCUS there suppresses
    // the rectangle. It surrounds the label, or the whole row with full-row selection.
    if ((cd.nmcd.uItemState & CDIS_FOCUS) && !(s->exStyle & LVS_EX_FULLROWSELECT)) {
        RECT fr = Parts(h, *s, i).label;
        DrawFocusRect(dc, &fr);
    } else if (cd.nmcd.uItemState & CDIS_FOCUS) {
        DrawFocusRect(dc, &b);
    }
    if (wants & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
        CustomDraw(h, cd);
    }
    SelectObject(dc, savedFont);
}

// The counterpart of PaintReportItem for the icon, small-icon, list and tile views. Image and
// label background come first, then the text; in tile view each line is a sub-item with its own
// custom-draw stages.
void PaintIconItem(HWND h, HDC dc, int i, LRESULT listWants) {
    ListViewState* s = State(h);
    if (!s || i >= static_cast<int>(s->items.size()))
        return;
    RECT b = Bounds(h, *s, i);
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = b;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
    UINT st = s->items[static_cast<size_t>(i)].state;
    cd.nmcd.uItemState = ((st & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                         ((st & LVIS_FOCUSED) && s->focused ? CDIS_FOCUS : 0) | (i == s->hot ? CDIS_HOT : 0);
    cd.nmcd.lItemlParam = s->items[static_cast<size_t>(i)].lParam;
    cd.clrText = TextColor(*s);
    cd.clrTextBk = s->textBk == CLR_DEFAULT ? CLR_NONE : s->textBk;
    LRESULT wants = CDRF_DODEFAULT;
    if (listWants & CDRF_NOTIFYITEMDRAW) {
        wants = CustomDraw(h, cd);
        s = State(h);
        if (!s || i >= static_cast<int>(s->items.size()) || (wants & CDRF_SKIPDEFAULT))
            return;
    }
    bool selected = (cd.nmcd.uItemState & CDIS_SELECTED) &&
                    (s->items[static_cast<size_t>(i)].state & LVIS_SELECTED) &&
                    (s->focused || (StyleOf(h) & LVS_SHOWSELALWAYS));
    // Icons and tiles take the normal image list, small icons and lists the small one.
    // IconViewIcon makes the same choice for its size, so the two must stay in step.
    HIMAGELIST il = (s->view == LV_VIEW_ICON || s->view == LV_VIEW_TILE) ? s->normal : s->small;
    RECT ic = IconViewIcon(h, *s, i);
    DrawImage(il, ItemImage(h, *s, i, 0), dc, ic, ILD_TRANSPARENT | (selected ? ILD_SELECTED : 0));
    RECT label = IconViewLabel(h, *s, i);
    // The highlight colour covers the label rectangle only, and here it does not depend on the
    // focus.
    COLORREF back = selected ? GetSysColor(COLOR_HIGHLIGHT) : cd.clrTextBk;
    if (back != CLR_NONE && back != CLR_DEFAULT) {
        HBRUSH br = CreateSolidBrush(back);
        FillRect(dc, &label, br);
        DeleteObject(br);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : cd.clrText);
    std::wstring t = ItemText(h, *s, i, 0);
    s = State(h);
    if (!s)
        return;
    if (s->view == LV_VIEW_TILE) {
        // The label, then the sub-items the tile names (LVIF_COLUMNS or LVM_SETTILEINFO), one
        // line each; each line is a sub-item of the custom-draw stages.
        std::vector<std::pair<int, RECT>> lines = TileLines(h, *s, i);
        for (size_t k = 0; k < lines.size(); ++k) {
            auto [col, line] = lines[k];
            NMLVCUSTOMDRAW sub = cd;
            sub.iSubItem = col;
            // The lines after the label are grey unless the owner changes the colour in its
            // sub-item stage.
            sub.clrText = k == 0 ? cd.clrText : GetSysColor(COLOR_GRAYTEXT);
            LRESULT subWants = CDRF_DODEFAULT;
            if (wants & CDRF_NOTIFYSUBITEMDRAW) {
                sub.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                sub.nmcd.rc = line;
                subWants = CustomDraw(h, sub);
                s = State(h);
                if (!s || i >= static_cast<int>(s->items.size()))
                    return;
            }
            if (!(subWants & CDRF_SKIPDEFAULT)) {
                // The label text was already fetched above, so the owner is not asked twice for
                // it.
                std::wstring text = k == 0 ? t : ItemText(h, *s, i, col);
                s = State(h);
                if (!s)
                    return;
                // On a selected item the highlight text colour wins over the colour the owner
                // chose for the line.
                SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : sub.clrText);
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
                          DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
            }
            if (subWants & CDRF_NOTIFYPOSTPAINT) {
                sub.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
                CustomDraw(h, sub);
                s = State(h);
                if (!s || i >= static_cast<int>(s->items.size()))
                    return;
            }
        }
    } else {
        // Icon view centres the label and wraps it over the room below the icon; the other views
        // keep to one line beside it.
        UINT format = s->view == LV_VIEW_ICON ? (DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS)
                                              : (DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &label, format | DT_NOPREFIX);
    }
    if (cd.nmcd.uItemState & CDIS_FOCUS)
        DrawFocusRect(dc, &label);
    if (wants & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
        CustomDraw(h, cd);
    }
}

int RowsPerPage(HWND h, const ListViewState& s);

void Paint(HWND h) {
    ListViewState* s = State(h);
    ControlPaint p(h, 0);
    if (!s)
        return;
    // Holds the painting flag for as long as the function runs, whichever return ends it. The
    // destructor looks the state up again, because a custom-draw handler may have destroyed the
    // window by then.
    struct PaintingScope {
        HWND h;
        explicit PaintingScope(HWND hwnd) : h(hwnd) { State(h)->painting = true; }
        ~PaintingScope() {
            if (ListViewState* st = State(h))
                st->painting = false;
        }
    } scope(h);
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = p.dc;
    cd.nmcd.rc = p.client;
    // This one answer decides for the whole paint: whether rows are offered to the owner, whether
    // a postpaint follows, or whether the owner has drawn everything itself.
    LRESULT wants = CustomDraw(h, cd);
    s = State(h);
    if (!s || (wants & CDRF_SKIPDEFAULT))
        return;
    int n = static_cast<int>(s->items.size());
    RECT area = p.client;
    area.top = Report(*s) ? HeaderHeight(*s) : 0;
    int first = 0;
    if (Report(*s)) {
        // Only the rows on the page: a virtual list may hold far more than it shows.
        first = std::max(s->top, 0);
        // RowsPerPage counts whole rows; the extra one is the row cut off at the bottom. A client
        // height of 100, a header of 24 and rows of 20 give 76 / 20 = 3 whole rows, and the fourth
        // shows 16 pixels.
        n = std::min(n, first + RowsPerPage(h, *s) + 1);
    }
    for (int i = first; i < n; ++i) {
        // Each row may have run owner code, so the state and the row count are checked again
        // before the next.
        s = State(h);
        if (!s || i >= static_cast<int>(s->items.size()))
            break;
        RECT b = Bounds(h, *s, i);
        // Items wholly outside the client area are skipped before the owner is asked anything
        // about them.
        if (b.bottom <= area.top || b.top >= area.bottom || b.right <= area.left || b.left >= area.right)
            continue;
        if (Report(*s))
            PaintReportItem(h, p.dc, i, wants);
        else
            PaintIconItem(h, p.dc, i, wants);
    }
    if (wants & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        CustomDraw(h, cd);
    }
}

void LayoutHeader(HWND h, ListViewState& s) {
    if (!s.header)
        return;
    // The header window is kept in all views and only hidden where it has no use, so its column
    // order survives a change of view.
    bool show = Report(s) && !(StyleOf(h) & LVS_NOCOLUMNHEADER);
    RECT c = ClientRectOf(h);
    WINDOWPOS wp{};
    // Starts at -scrollX so the header moves with the rows, and reaches at least to the client's
    // right edge. A client width of 300, columns of 500 and scrollX 50 give -50 to 450; columns of
    // 200 unscrolled give 0 to 300.
    RECT rc{-s.scrollX, 0, std::max<int>(c.right + s.scrollX, TotalWidth(s)) - s.scrollX, c.bottom};
    HDLAYOUT layout{&rc, &wp};
    SendMessageW(s.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    SetWindowPos(s.header, nullptr, wp.x, wp.y, wp.cx, wp.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// Whole rows below the header, at least 1, so that paging still moves in a window too low for a
// single row.
int RowsPerPage(HWND h, const ListViewState& s) {
    RECT c = ClientRectOf(h);
    return std::max<int>(1, (c.bottom - HeaderHeight(s)) / std::max(RowHeight(h, s), 1));
}

void UpdateScrollBars(HWND h, ListViewState& s) {
    if (StyleOf(h) & LVS_NOSCROLL)
        return;
    RECT c = ClientRectOf(h);
    int n = static_cast<int>(s.items.size());
    // Both bars start with an empty range, so a bar that the current view does not fill in goes
    // away.
    SCROLLINFO v{sizeof(v), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    SCROLLINFO hz{sizeof(hz), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (Report(s)) {
        // With 100 rows and 10 to a page, nMax is 99 and Windows lets the thumb go to 99 - 10 + 1
        // = 90, the same limit ScrollTo sets for top.
        v.nMax = n - 1;
        v.nPage = static_cast<UINT>(RowsPerPage(h, s));
        v.nPos = s.top;
        hz.nMax = TotalWidth(s) - 1;
        hz.nPage = static_cast<UINT>(std::max<int>(c.right, 0));
        hz.nPos = s.scrollX;
    } else if (n) {
        RECT last = Bounds(h, s, n - 1);
        // The lower edge of the last item, with the scroll offset added back, stands for the
        // height of the content.
        v.nMax = last.bottom + s.scrollY - 1;
        v.nPage = static_cast<UINT>(std::max<int>(c.bottom, 0));
        v.nPos = s.scrollY;
    }
    SetScrollInfo(h, SB_VERT, &v, TRUE);
    SetScrollInfo(h, SB_HORZ, &hz, TRUE);
}

// Called after changes to items, columns, view or size. Scroll bars come before the header because
// showing or hiding one changes the client area the header is laid out in.
void Changed(HWND h, ListViewState& s) {
    if (!IsWindow(h))
        return;
    UpdateScrollBars(h, s);
    LayoutHeader(h, s);
    Invalidate(h);
}

// top counts rows in report view and pixels in the other views, where x has no effect. Callers may
// pass values out of range: in report view both are clamped, elsewhere a negative top becomes 0.
void ScrollTo(HWND h, ListViewState& s, int top, int x) {
    int n = static_cast<int>(s.items.size());
    if (Report(s)) {
        int maxTop = std::max(0, n - RowsPerPage(h, s));
        s.top = std::clamp(top, 0, maxTop);
        RECT c = ClientRectOf(h);
        s.scrollX = std::clamp(x, 0, std::max<int>(0, TotalWidth(s) - c.right));
    } else {
        s.scrollY = std::max(0, top);
    }
    Changed(h, s);
}

void EnsureVisible(HWND h, ListViewState& s, int i) {
    if (i < 0 || i >= static_cast<int>(s.items.size()))
        return;
    if (Report(s)) {
        // Scrolls no further than needed. With 10 rows to a page and top 0, row 12 makes top 3, so
        // rows 3 to 12 show and the wanted one is last.
        int rows = RowsPerPage(h, s);
        if (i < s.top)
            ScrollTo(h, s, i, s.scrollX);
        else if (i >= s.top + rows)
            ScrollTo(h, s, i - rows + 1, s.scrollX);
        return;
    }
    // b.top is negative when the item begins above the view, so adding it scrolls up by just that
    // much. An item that ends at 330 in a client of 300 scrolls down by 30.
    RECT b = Bounds(h, s, i);
    RECT c = ClientRectOf(h);
    if (b.top < 0)
        ScrollTo(h, s, s.scrollY + b.top, 0);
    else if (b.bottom > c.bottom)
        ScrollTo(h, s, s.scrollY + b.bottom - c.bottom, 0);
}

// Answers LVM_GETITEMW. The mask in out says which fields to fill, and the others stay as the
// caller left them.
void CopyItem(HWND h, ListViewState& s, int i, LVITEMW& out) {
    if (OwnerData(h)) {
        // What a virtual list shows comes from its owner each time.
        if ((out.mask & LVIF_TEXT) && out.pszText && out.cchTextMax > 0) {
            std::wstring t = ItemText(h, s, i, out.iSubItem);
            // Room is kept for the closing zero: a buffer of 10 takes at most 9 characters.
            size_t n = std::min(t.size(), static_cast<size_t>(out.cchTextMax - 1));
            t.copy(out.pszText, n);
            out.pszText[n] = 0;
        }
        if (out.mask & LVIF_IMAGE)
            out.iImage = ItemImage(h, s, i, out.iSubItem);
        // The text and image above came from the owner, so the row is looked up again before its
        // state is read.
        ListViewState* again = State(h);
        if (!again || i >= static_cast<int>(again->items.size()))
            return;
        if (out.mask & LVIF_STATE)
            out.state = again->items[static_cast<size_t>(i)].state & out.stateMask;
        if (out.mask & LVIF_PARAM)
            out.lParam = 0;
        return;
    }
    LvItem& it = s.items[static_cast<size_t>(i)];
    if (out.mask & LVIF_TEXT) {
        std::wstring t;
        int sub = out.iSubItem;
        if (sub >= 0 && sub < static_cast<int>(it.sub.size()) && it.sub[static_cast<size_t>(sub)].callback &&
            out.pszText) {
            // A callback text is answered with the callback marker in pszText rather than with
            // characters. LVM_GETITEMTEXTW is the message that goes to the owner for the real
            // text.
            out.pszText = LPSTR_TEXTCALLBACKW;
        } else if (out.pszText && out.cchTextMax > 0) {
            t = sub >= 0 && sub < static_cast<int>(it.sub.size()) ? it.sub[static_cast<size_t>(sub)].text
                                                                  : L"";
            size_t n = std::min(t.size(), static_cast<size_t>(out.cchTextMax - 1));
            t.copy(out.pszText, n);
            out.pszText[n] = 0;
        }
    }
    // The stored value is returned as it is, so I_IMAGECALLBACK comes back to the caller without a
    // question to the owner.
    if (out.mask & LVIF_IMAGE)
        out.iImage = out.iSubItem == 0 ? it.image
                     : out.iSubItem < static_cast<int>(it.sub.size())
                         ? it.sub[static_cast<size_t>(out.iSubItem)].image
                         : -1;
    if (out.mask & LVIF_PARAM)
        out.lParam = it.lParam;
    if (out.mask & LVIF_STATE)
        out.state = it.state & out.stateMask;
    if (out.mask & LVIF_INDENT)
        out.iIndent = it.indent;
    if (out.mask & LVIF_COLUMNS) {
        UINT n = std::min<UINT>(out.cColumns, static_cast<UINT>(it.tileColumns.size()));
        for (UINT k = 0; k < n && out.puColumns; ++k)
            out.puColumns[k] = it.tileColumns[k];
        // Reports the full number of columns even when fewer were copied, which tells the caller
        // how large an array it needs.
        out.cColumns = static_cast<UINT>(it.tileColumns.size());
    }
    (void)h;
}

// Sets what an LVITEM carries (but the state, which goes through ApplyState).
void StoreItem(ListViewState& s, int i, const LVITEMW& in) {
    LvItem& it = s.items[static_cast<size_t>(i)];
    int sub = in.iSubItem;
    if (sub < 0)
        return;
    // Rows grow on demand: setting sub-item 3 of a row that has only its label makes four entries,
    // with 1 and 2 empty.
    if (sub >= static_cast<int>(it.sub.size()))
        it.sub.resize(static_cast<size_t>(sub) + 1);
    if (in.mask & LVIF_TEXT) {
        SubItem& si = it.sub[static_cast<size_t>(sub)];
        // The marker is tested before the pointer is read, because LPSTR_TEXTCALLBACKW is a
        // special value and not the address of a string. A null pointer stores an empty text.
        si.callback = in.pszText == LPSTR_TEXTCALLBACKW;
        si.text = (in.pszText && !si.callback) ? in.pszText : L"";
    }
    if (in.mask & LVIF_IMAGE) {
        if (sub == 0)
            it.image = in.iImage;
        else
            it.sub[static_cast<size_t>(sub)].image = in.iImage;
    }
    // The data value, indent and tile columns belong to the row as a whole, so they are taken only
    // from a call for sub-item 0.
    if (sub != 0)
        return;
    if (in.mask & LVIF_PARAM)
        it.lParam = in.lParam;
    if (in.mask & LVIF_INDENT)
        it.indent = in.iIndent;
    if (in.mask & LVIF_COLUMNS) {
        // A null puColumns gives an empty range, which clears the tile's columns.
        it.tileColumns.assign(in.puColumns, in.puColumns ? in.puColumns + in.cColumns : in.puColumns);
        if ((in.mask & LVIF_COLFMT) && in.piColFmt)
            it.tileFormats.assign(in.piColFmt, in.piColFmt + in.cColumns);
    }
}

int InsertItem(HWND h, const LVITEMW& in) {
    ListViewState* s = State(h);
    if (!s || in.iSubItem != 0)
        return -1;
    int n = static_cast<int>(s->items.size());
    // An index past the end appends, and a negative one inserts at the front.
    int index = std::clamp(in.iItem, 0, n);
    DWORD style = StyleOf(h);
    // A sorting style overrides the index asked for. A callback text cannot be compared here, so
    // such an item goes where the caller said.
    if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && (in.mask & LVIF_TEXT) && in.pszText &&
        in.pszText != LPSTR_TEXTCALLBACKW) {
        bool down = (style & LVS_SORTDESCENDING) != 0;
        index = n;
        for (int k = 0; k < n; ++k) {
            // The first row that must come after the new one marks the place, so equal labels keep
            // their order of arrival: "b" put into a, b, c goes to index 2. This relies on the
            // rows being in order already.
            int cmp = CompareNoCase(in.pszText, s->items[static_cast<size_t>(k)].sub[0].text);
            if (down ? cmp > 0 : cmp < 0) {
                index = k;
                break;
            }
        }
    }
    s->items.insert(s->items.begin() + index, LvItem{});
    // Indices at or after the new row now mean the row before, so they move up by one. A value of
    // -1 stays, since index is never negative.
    if (s->selectionMark >= index)
        ++s->selectionMark;
    if (s->hot >= index)
        ++s->hot;
    LVITEMW copy = in;
    copy.iItem = index;
    StoreItem(*s, index, copy);
    // Gives the new row a cell for every column, as LVM_INSERTCOLUMNW does for the rows already
    // there.
    if (s->columns.size() > 1)
        s->items[static_cast<size_t>(index)].sub.resize(s->columns.size());
    NotifyList(h, LVN_INSERTITEM, index);
    s = State(h);
    if (!s)
        return index;
    // The state is applied after LVN_INSERTITEM and through ApplyState, so the owner knows the row
    // before it hears of its selection or focus, and the single-selection rule holds for new rows
    // too.
    if ((in.mask & LVIF_STATE) && in.stateMask)
        ApplyState(h, index, in.state, in.stateMask);
    if ((s = State(h)))
        Changed(h, *s);
    return index;
}

bool DeleteItem(HWND h, int i) {
    ListViewState* s = State(h);
    if (!s || i < 0 || i >= static_cast<int>(s->items.size()))
        return false;
    // Sent while the row still exists, so the owner can read it and free what its lParam stands
    // for.
    NotifyList(h, LVN_DELETEITEM, i, 0, 0, 0, 0, s->items[static_cast<size_t>(i)].lParam);
    s = State(h);
    if (!s || i >= static_cast<int>(s->items.size()))
        return false;
    s->items.erase(s->items.begin() + i);
    // Indices after the deleted row move down by one; an index of the row itself becomes -1.
    if (s->selectionMark == i)
        s->selectionMark = -1;
    else if (s->selectionMark > i)
        --s->selectionMark;
    if (s->hot == i)
        s->hot = -1;
    else if (s->hot > i)
        --s->hot;
    // Keeps top on an existing row, or at 0 when the list is now empty.
    s->top = std::min(s->top, std::max(0, static_cast<int>(s->items.size()) - 1));
    Changed(h, *s);
    return true;
}

void DeleteAll(HWND h, bool destroying) {
    ListViewState* s = State(h);
    if (!s)
        return;
    // Clearing an empty list tells the owner nothing, but a list being destroyed sends
    // LVN_DELETEALLITEMS even when it is empty.
    if (s->items.empty() && !destroying)
        return;
    // An owner that answers TRUE to LVN_DELETEALLITEMS wants no LVN_DELETEITEM for each item.
    bool quiet = NotifyList(h, LVN_DELETEALLITEMS, -1) != 0;
    s = State(h);
    while (s && !s->items.empty()) {
        // Rows go from the end, so no remaining index shifts and the vector never has to move its
        // elements.
        size_t last = s->items.size() - 1;
        if (!quiet) {
            NotifyList(h, LVN_DELETEITEM, static_cast<int>(last), 0, 0, 0, 0, s->items[last].lParam);
            s = State(h);
            // The owner removed rows itself while being told about this one, so the loop stops
            // instead of erasing a row it has not announced.
            if (!s || s->items.size() <= last)
                break;
        }
        s->items.erase(s->items.begin() + static_cast<long>(last));
    }
    if ((s = State(h))) {
        s->top = 0;
        s->scrollY = 0;
        s->selectionMark = -1;
        s->hot = -1;
        if (!destroying)
            Changed(h, *s);
    }
}

// Pushes one column to the header. The header may answer with HDN_ITEMCHANGEDW, which
// ForwardHeaderNotify passes to the parent and from which it reads the width back, so callers that
// go on should fetch the state again.
void SyncHeaderItem(ListViewState& s, int col) {
    if (!s.header || col < 0 || col >= static_cast<int>(s.columns.size()))
        return;
    Column& c = s.columns[static_cast<size_t>(col)];
    HDITEMW hi{};
    hi.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_IMAGE;
    hi.cxy = c.width;
    hi.pszText = const_cast<LPWSTR>(c.text.c_str());
    // The justification bits have the same values in LVCFMT_ and HDF_ flags and are copied as they
    // are; the image flags are translated one by one.
    hi.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING | ((c.fmt & LVCFMT_IMAGE) ? HDF_IMAGE : 0) |
             ((c.fmt & LVCFMT_BITMAP_ON_RIGHT) ? HDF_BITMAP_ON_RIGHT : 0);
    hi.iImage = c.image;
    SendMessageW(s.header, HDM_SETITEMW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&hi));
}

// Finds the width that fits every cell of a column. This fetches the text of all rows, so callback
// and virtual lists are asked once for each. A widest text of 90 in column 0 with 16-pixel icons
// and no state images gives 90 + 12 + 16 = 118.
int AutoWidth(HWND h, ListViewState& s, int col, bool header) {
    int width = 0;
    int n = static_cast<int>(s.items.size());
    for (int i = 0; i < n; ++i) {
        std::wstring t = ItemText(h, s, i, col);
        width = std::max(width, TextWidth(h, t));
    }
    width += 12;
    if (col == 0)
        width += ImageSize(s.small).cx + ((s.stateImages || (s.exStyle & LVS_EX_CHECKBOXES)) ? 16 : 0);
    // For LVSCW_AUTOSIZE_USEHEADER the title has to fit as well, with twice the margin of a cell.
    if (header) {
        int hw = TextWidth(h, s.columns[static_cast<size_t>(col)].text) + 12 + 12;
        width = std::max(width, hw);
        // The last column fills what is left of the client area.
        auto order = ColumnOrder(s);
        if (!order.empty() && order.back() == col) {
            RECT c = ClientRectOf(h);
            // With a client width of 400 and other columns of 250 together, the column shown last
            // becomes at least 150 wide.
            int others = TotalWidth(s) - s.columns[static_cast<size_t>(col)].width;
            width = std::max<int>(width, c.right - others);
        }
    }
    return width;
}

void EndEdit(HWND h, bool cancel);

LRESULT CALLBACK EditSubclass(HWND e, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND list = GetParent(e);
    ListViewState* s = State(list);
    WNDPROC proc = s ? s->editProc : nullptr;
    // Claims all keys, so that in a dialog Enter and Escape reach the edit box instead of pressing
    // the default or cancel button.
    if (msg == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS;
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // Enter keeps the text and Escape drops it. EndEdit destroys this window, so the key is
        // not passed on afterwards.
        EndEdit(list, wParam == VK_ESCAPE);
        return 0;
    }
    // Losing the focus keeps the text. The edit box's own procedure runs first, since the window
    // is gone after EndEdit. The test of s->edit filters out the focus loss that the destruction
    // itself causes.
    if (msg == WM_KILLFOCUS && s && s->edit == e) {
        LRESULT r = proc ? CallWindowProcW(proc, e, msg, wParam, lParam) : 0;
        EndEdit(list, false);
        return r;
    }
    return proc ? CallWindowProcW(proc, e, msg, wParam, lParam) : DefWindowProcW(e, msg, wParam, lParam);
}

HWND BeginEdit(HWND h, int i) {
    ListViewState* s = State(h);
    if (!s || i < 0 || i >= static_cast<int>(s->items.size()))
        return nullptr;
    // An edit still open is finished as if the user had left it, with its text offered to the
    // owner.
    if (s->edit)
        EndEdit(h, false);
    s = State(h);
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    di.item.iItem = i;
    di.item.lParam = s->items[static_cast<size_t>(i)].lParam;
    di.item.state = s->items[static_cast<size_t>(i)].state;
    std::wstring text = ItemText(h, *s, i, 0);
    di.item.pszText = text.data();
    // A non-zero answer refuses the edit, and no window has been made yet that would have to be
    // cleaned up.
    if (NotifyParent(h, LVN_BEGINLABELEDITW, &di.hdr))
        return nullptr;
    s = State(h);
    if (!s)
        return nullptr;
    RECT r = Report(*s) ? Parts(h, *s, i).label : IconViewLabel(h, *s, i);
    HWND e = CreateWindowExW(0, L"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                             r.left, r.top, r.right - r.left, r.bottom - r.top, h, nullptr, nullptr, nullptr);
    if (!e)
        return nullptr;
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont(h)), FALSE);
    // The box, its row and the old procedure are recorded before SetFocus, because from then on a
    // loss of focus can end the edit and needs all three.
    s->edit = e;
    s->editItem = i;
    s->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditSubclass)));
    SetFocus(e);
    // Selects the whole label, so typing replaces it.
    SendMessageW(e, EM_SETSEL, 0, -1);
    return e;
}

void EndEdit(HWND h, bool cancel) {
    ListViewState* s = State(h);
    if (!s || !s->edit)
        return;
    HWND e = s->edit;
    int i = s->editItem;
    // Cleared before the owner is told and the window destroyed. Either can bring EndEdit back
    // through a focus change, and it then returns at once.
    s->edit = nullptr;
    s->editItem = -1;
    std::wstring text = TextOf(e);
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT;
    di.item.iItem = i;
    // A null text tells the owner that the edit was cancelled. Otherwise the label changes only if
    // the owner answers non-zero.
    di.item.pszText = cancel ? nullptr : text.data();
    di.item.cchTextMax = static_cast<int>(text.size() + 1);
    if (i >= 0 && i < static_cast<int>(s->items.size()))
        di.item.lParam = s->items[static_cast<size_t>(i)].lParam;
    LRESULT accept = NotifyParent(h, LVN_ENDLABELEDITW, &di.hdr);
    s = State(h);
    if (s && !cancel && accept && i >= 0 && i < static_cast<int>(s->items.size())) {
        s->items[static_cast<size_t>(i)].sub[0].text = text;
        s->items[static_cast<size_t>(i)].sub[0].callback = false;
        Invalidate(h);
    }
    DestroyWindow(e);
}

// Clears the selection of all other rows, then selects and focuses row i. With -1 nothing is
// selected any more and the focus stays where it was.
void SelectOnly(HWND h, int i) {
    ListViewState* s = State(h);
    if (!s)
        return;
    int n = static_cast<int>(s->items.size());
    for (int k = 0; k < n; ++k)
        if (k != i && (State(h)->items[static_cast<size_t>(k)].state & LVIS_SELECTED))
            SetState(h, k, 0, LVIS_SELECTED);
    if (i >= 0)
        ApplyState(h, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Applies a left press by the keys held: plain selects one row, Ctrl toggles, Shift takes a range,
// and a press on a check box flips only that. i is -1 for a press beside the items.
void ClickSelect(HWND h, int i, UINT keys, UINT flags) {
    ListViewState* s = State(h);
    if (!s)
        return;
    bool single = (StyleOf(h) & LVS_SINGLESEL) != 0;
    if (i < 0) {
        if (!(keys & MK_CONTROL))
            SelectOnly(h, -1);
        return;
    }
    if ((flags & LVHT_ONITEMSTATEICON) && (s->exStyle & LVS_EX_CHECKBOXES)) {
        UINT image = (s->items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
        // Image 2 (checked) becomes 1, anything else becomes 2. Selection, focus and the selection
        // mark stay untouched.
        ApplyState(h, i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
        return;
    }
    if (!single && (keys & MK_SHIFT) && s->selectionMark >= 0) {
        // With the mark at 3, a Shift+click on 6 selects 3 to 6 and clears the rest. The mark is
        // left at 3, so the next Shift+click on 1 gives 1 to 3.
        int a = std::min(s->selectionMark, i), b = std::max(s->selectionMark, i);
        int n = static_cast<int>(s->items.size());
        for (int k = 0; k < n; ++k)
            SetState(h, k, (k >= a && k <= b) ? LVIS_SELECTED : 0, LVIS_SELECTED);
        ApplyState(h, i, LVIS_FOCUSED, LVIS_FOCUSED);
        return;
    }
    if (!single && (keys & MK_CONTROL)) {
        UINT st = s->items[static_cast<size_t>(i)].state;
        ApplyState(h, i, ((st & LVIS_SELECTED) ? 0 : LVIS_SELECTED) | LVIS_FOCUSED,
                   LVIS_SELECTED | LVIS_FOCUSED);
    } else {
        SelectOnly(h, i);
    }
    // Plain and Ctrl clicks set the starting point for a later Shift+click.
    if ((s = State(h)))
        s->selectionMark = i;
}

void KeyMove(HWND h, WPARAM vk) {
    ListViewState* s = State(h);
    if (!s)
        return;
    int n = static_cast<int>(s->items.size());
    if (!n)
        return;
    int cur = FocusedItem(*s);
    int next = cur;
    int page = RowsPerPage(h, *s);
    // Items per line, which Up and Down step by. With four to a line, Up from item 6 goes to 2 and
    // Down to 10. Report and list views keep 1, where Left and Right do not change the item.
    int perRow = 1;
    if (!Report(*s) && s->view != LV_VIEW_LIST) {
        SIZE cell = CellSize(h, *s);
        perRow = std::max<int>(1, ClientRectOf(h).right / std::max<int>(cell.cx, 1));
    }
    switch (vk) {
    case VK_UP:
        // Without a focused row the first arrow key goes to item 0. From the first line of a grid,
        // Up ends at item 0 as well.
        next = cur < 0 ? 0 : std::max(cur - perRow, 0);
        break;
    case VK_DOWN:
        next = cur < 0 ? 0 : std::min(cur + perRow, n - 1);
        break;
    case VK_LEFT:
        next = perRow > 1 ? std::max(cur - 1, 0) : cur;
        break;
    case VK_RIGHT:
        next = perRow > 1 ? std::min(cur + 1, n - 1) : cur;
        break;
    case VK_HOME:
        next = 0;
        break;
    case VK_END:
        next = n - 1;
        break;
    case VK_PRIOR:
        next = std::max(cur - page, 0);
        break;
    case VK_NEXT:
        next = std::min(cur + page, n - 1);
        break;
    default:
        // Keys that do not move the focus leave the selection alone.
        return;
    }
    // Left or Right in a one-column layout keeps cur, which is -1 when no row has the focus.
    if (next < 0)
        return;
    SelectOnly(h, next);
    if ((s = State(h))) {
        s->selectionMark = next;
        EnsureVisible(h, *s, next);
    }
}

void ForwardHeaderNotify(HWND h, NMHDR* nm, LRESULT& result) {
    HWND parent = ParentOf(h);
    // The parent sees the header's notification first and unchanged, and its answer becomes the
    // header's answer, so the parent can refuse a change in the header. The list does its own part
    // afterwards.
    result = parent ? SendMessageW(parent, WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm)) : 0;
    ListViewState* s = State(h);
    if (!s)
        return;
    auto* hn = reinterpret_cast<NMHEADERW*>(nm);
    switch (nm->code) {
    case HDN_ITEMCHANGEDW:
        if (hn->iItem >= 0 && hn->iItem < static_cast<int>(s->columns.size())) {
            HDITEMW hi{};
            hi.mask = HDI_WIDTH;
            // The width is read from the header itself, because the notification's own item need
            // not carry one.
            SendMessageW(s->header, HDM_GETITEMW, static_cast<WPARAM>(hn->iItem),
                         reinterpret_cast<LPARAM>(&hi));
            s->columns[static_cast<size_t>(hn->iItem)].width = hi.cxy;
            Changed(h, *s);
        }
        break;
    case HDN_ITEMCLICKW:
        // A column click has no row, so the item is -1 and the column number travels in iSubItem.
        NotifyList(h, LVN_COLUMNCLICK, -1, hn->iItem);
        break;
    case HDN_DIVIDERDBLCLICKW:
        if (hn->iItem >= 0 && hn->iItem < static_cast<int>(s->columns.size())) {
            // A double click on a divider fits the column to its cells, without regard to the
            // title.
            s->columns[static_cast<size_t>(hn->iItem)].width = AutoWidth(h, *s, hn->iItem, false);
            SyncHeaderItem(*s, hn->iItem);
            Changed(h, *s);
        }
        break;
    default:
        break;
    }
}

} // namespace

// The state exists from WM_NCCREATE to WM_NCDESTROY; messages outside that span go to
// DefWindowProcW. n and validItem describe the list as it was when the message came in, so they no
// longer hold once owner code has run.
LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto st = std::make_unique<ListViewState>();
        // The style's type bits have the same numbers as the first four LV_VIEW_ values. Tile view
        // has no style bits and is reached only through LVM_SETVIEW.
        st->view = StyleOf(h) & LVS_TYPEMASK;
        SetControl(h, std::move(st));
    }
    ListViewState* s = State(h);
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    if (msg == WM_SETFONT || msg == WM_GETFONT) {
        LRESULT r = 0;
        FontMessage(h, s, msg, wParam, lParam, r);
        // A new font changes the row height, so the header gets it too, an owner-drawn list is
        // measured again, and the layout is redone.
        if (msg == WM_SETFONT) {
            if (s->header)
                SendMessageW(s->header, WM_SETFONT, wParam, lParam);
            MeasureRows(h);
            if ((s = State(h)))
                Changed(h, *s);
        }
        return r;
    }
    int n = static_cast<int>(s->items.size());
    // The cast makes an index of -1 negative again, so it is refused instead of read as a huge
    // number.
    auto validItem = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < n; };
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The header is made without WS_VISIBLE; LayoutHeader shows it when the view wants it.
        // HDS_BUTTONS lets its items be clicked, which LVS_NOSORTHEADER takes away.
        DWORD hs = WS_CHILD | HDS_HORZ | HDS_FULLDRAG | ((StyleOf(h) & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
        s->header =
            CreateWindowExW(0, WC_HEADERW, L"", hs, 0, 0, cs->cx, 0, h,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHeaderId)), cs->hInstance, nullptr);
        MeasureRows(h);
        if ((s = State(h)))
            Changed(h, *s);
        return 0;
    }
    case WM_DESTROY:
        // The edit is cancelled and the rows are announced as deleted while the state is still
        // there; WM_NCDESTROY lets it go later.
        EndEdit(h, true);
        DeleteAll(h, true);
        return 0;
    case WM_NCDESTROY:
        SetControl(h, nullptr);
        break;
    case WM_STYLECHANGED:
        if (wParam == static_cast<WPARAM>(GWL_STYLE)) {
            auto* ss = reinterpret_cast<STYLESTRUCT*>(lParam);
            // The view follows the style only when the type bits change, so a tile view set by
            // message survives a change of some other style bit.
            if ((ss->styleOld & LVS_TYPEMASK) != (ss->styleNew & LVS_TYPEMASK))
                s->view = ss->styleNew & LVS_TYPEMASK;
            // The scroll bars' own bits change the frame, not the items: an owner that takes a
            // bar away while the frame is computed must not have the list put it back.
            constexpr DWORD kBars = WS_HSCROLL | WS_VSCROLL;
            if ((ss->styleOld & ~kBars) != (ss->styleNew & ~kBars))
                Changed(h, *s);
        }
        return 0;
    case WM_SIZE:
        Changed(h, *s);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND: {
        RECT c = ClientRectOf(h);
        // With CLR_NONE nothing is painted, yet the message is still answered as done.
        if (s->bk != CLR_NONE) {
            HBRUSH br = CreateSolidBrush(BkColor(*s));
            FillRect(reinterpret_cast<HDC>(wParam), &c, br);
            DeleteObject(br);
        }
        return 1;
    }
    case WM_SETFOCUS:
        s->focused = true;
        // The colours of the selection and the focus rectangle depend on the focus, so the list is
        // repainted both when it comes and when it goes.
        Invalidate(h);
        NotifyParent(h, NM_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        Invalidate(h);
        NotifyParent(h, NM_KILLFOCUS);
        return 0;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm && nm->hwndFrom == s->header) {
            LRESULT result = 0;
            ForwardHeaderNotify(h, nm, result);
            return result;
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // An open edit ends before the hit test, since its handlers may change the rows the test
        // is about to look at.
        if (s->edit)
            EndEdit(h, false);
        if ((s = State(h)) == nullptr)
            return 0;
        SetFocus(h);
        // SetFocus runs the owner's NM_SETFOCUS handler, so the state is fetched again before it
        // is used.
        s = State(h);
        if (!s)
            return 0;
        UINT flags;
        int sub = -1;
        int i = HitTest(h, *s, pt, flags, &sub, false);
        s->downItem = i;
        s->downPoint = pt;
        s->downKeys = static_cast<UINT>(wParam) & (MK_CONTROL | MK_SHIFT);
        s->rightDown = msg == WM_RBUTTONDOWN;
        if (msg == WM_RBUTTONDOWN) {
            // A right press on a selected row keeps a multiple selection, so a context menu can
            // act on all of it. On any other row it selects just that row.
            if (i >= 0 && !(s->items[static_cast<size_t>(i)].state & LVIS_SELECTED))
                SelectOnly(h, i);
            else if (i < 0)
                SelectOnly(h, -1);
        } else {
            ClickSelect(h, i, static_cast<UINT>(wParam), flags);
        }
        // With the mouse captured, the button coming up outside the window still arrives here.
        SetCapture(h);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (GetCapture() == h)
            ReleaseCapture();
        // A release without a press in this list, or of the other button, is not a click.
        if (s->downItem == -2 || s->rightDown != (msg == WM_RBUTTONUP))
            return 0;
        // The click is reported for the place where the button went down.
        UINT flags;
        int sub = -1;
        // Tested again rather than taken from downItem, because a click is reported for any
        // column, while the press looked only at what can select.
        int i = HitTest(h, *s, s->downPoint, flags, &sub, true);
        LPARAM data = i >= 0 ? s->items[static_cast<size_t>(i)].lParam : 0;
        POINT pt = s->downPoint;
        UINT keys = (s->downKeys & MK_CONTROL ? LVKF_CONTROL : 0) | (s->downKeys & MK_SHIFT ? LVKF_SHIFT : 0);
        // Reset before the owner is told, so that a further button-up arriving while its handler
        // runs finds no press to report.
        s->downItem = -2;
        NotifyActivate(h, msg == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK, i, sub, pt, keys, data);
        if (msg == WM_RBUTTONUP)
            break; // DefWindowProc makes the WM_CONTEXTMENU
        return 0;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags;
        int sub = -1;
        int i = HitTest(h, *s, pt, flags, &sub, true);
        LPARAM data = i >= 0 ? s->items[static_cast<size_t>(i)].lParam : 0;
        NotifyActivate(h, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK, i, sub, pt, 0, data);
        // Only a left double click on an item activates it; a double click beside the items
        // reports NM_DBLCLK with item -1.
        if (msg == WM_LBUTTONDBLCLK && i >= 0)
            NotifyActivate(h, LVN_ITEMACTIVATE, i, sub, pt, 0, data);
        return 0;
    }
    case WM_MOUSEMOVE: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags;
        int i = HitTest(h, *s, pt, flags, nullptr, true);
        // The hot item is followed only for styles that make use of it, and only a change is
        // reported.
        if (i != s->hot && (s->exStyle & (LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE |
                                          LVS_EX_TWOCLICKACTIVATE | LVS_EX_UNDERLINEHOT))) {
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.ptAction = pt;
            // A non-zero answer from the owner keeps the previous hot item.
            if (!NotifyParent(h, LVN_HOTTRACK, &nm.hdr) && (s = State(h))) {
                s->hot = i;
                Invalidate(h);
            }
        }
        // Resting on a row selects it: the hover is tracked afresh after each move.
        if ((s = State(h)) && (s->exStyle & LVS_EX_TRACKSELECT)) {
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof(track);
            track.dwFlags = TME_HOVER | TME_LEAVE;
            track.hwndTrack = h;
            track.dwHoverTime = s->hoverTime == static_cast<DWORD>(-1) ? HOVER_DEFAULT : s->hoverTime;
            TrackMouseEvent(&track);
        }
        return 0;
    }
    case WM_MOUSEHOVER: {
        if (!(s->exStyle & LVS_EX_TRACKSELECT))
            return 0;
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags;
        const int i = HitTest(h, *s, pt, flags, nullptr, true);
        NMHDR nm{};
        // A parent that answers non-zero keeps the selection as it is.
        if (i >= 0 && !NotifyParent(h, NM_HOVER, &nm) && State(h) && IsWindowEnabled(h))
            SelectOnly(h, i);
        return 0;
    }
    case WM_KEYDOWN: {
        NMLVKEYDOWN kd{};
        kd.wVKey = static_cast<WORD>(wParam);
        // Every key is reported before the list acts on it, and the answer is not used to stop the
        // key.
        NotifyParent(h, LVN_KEYDOWN, &kd.hdr);
        s = State(h);
        if (!s)
            return 0;
        if (wParam == VK_RETURN) {
            // NM_RETURN goes out even without a focused row; LVN_ITEMACTIVATE follows only when
            // there is one.
            NotifyParent(h, NM_RETURN);
            int f = (s = State(h)) ? FocusedItem(*s) : -1;
            if (f >= 0)
                NotifyActivate(h, LVN_ITEMACTIVATE, f, 0, POINT{}, 0,
                               State(h)->items[static_cast<size_t>(f)].lParam);
            return 0;
        }
        if (wParam == VK_SPACE && (s->exStyle & LVS_EX_CHECKBOXES)) {
            int f = FocusedItem(*s);
            if (f >= 0) {
                UINT image = (s->items[static_cast<size_t>(f)].state & LVIS_STATEIMAGEMASK) >> 12;
                // The same toggle as a click on the check box, applied to the focused row.
                ApplyState(h, f, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
            }
            return 0;
        }
        if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) && !(StyleOf(h) & LVS_SINGLESEL)) {
            ApplyState(h, -1, LVIS_SELECTED, LVIS_SELECTED);
            return 0;
        }
        if (wParam == VK_F2 && (StyleOf(h) & LVS_EDITLABELS)) {
            int f = FocusedItem(*s);
            if (f >= 0)
                BeginEdit(h, f);
            return 0;
        }
        KeyMove(h, wParam);
        return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
        bool vertical = msg == WM_VSCROLL;
        // Positions are rows for vertical scrolling in report view and pixels everywhere else, and
        // the line and page steps below use the same units.
        int pos = vertical ? (Report(*s) ? s->top : s->scrollY) : s->scrollX;
        int line = vertical ? (Report(*s) ? 1 : RowHeight(h, *s)) : 16;
        int page =
            vertical ? (Report(*s) ? RowsPerPage(h, *s) : ClientRectOf(h).bottom) : ClientRectOf(h).right;
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            pos -= line;
            break;
        case SB_LINEDOWN:
            pos += line;
            break;
        case SB_PAGEUP:
            pos -= page;
            break;
        case SB_PAGEDOWN:
            pos += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            pos = HIWORD(wParam);
            break;
        case SB_TOP:
            pos = 0;
            break;
        case SB_BOTTOM:
            pos = vertical ? n : TotalWidth(*s);
            break;
        default:
            return 0;
        }
        if (vertical)
            ScrollTo(h, *s, pos, s->scrollX);
        else
            ScrollTo(h, *s, Report(*s) ? s->top : s->scrollY, pos);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // One wheel notch is 120. Turned away from the user it gives -120 / 120 * 3 = -3, three
        // rows up; outside report view the rows are turned into pixels.
        int rows = -GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
        if (Report(*s))
            ScrollTo(h, *s, s->top + rows, s->scrollX);
        else
            ScrollTo(h, *s, s->scrollY + rows * RowHeight(h, *s), 0);
        return 0;
    }

    // ---- items ----
    case LVM_GETITEMCOUNT:
        return n;
    case LVM_SETITEMCOUNT:
        // An ordinary list has nothing to reserve and just answers TRUE.
        if (StyleOf(h) & LVS_OWNERDATA) {
            // Virtual items: the owner gives their texts through LVN_GETDISPINFO.
            if (static_cast<int>(wParam) < 0)
                return FALSE;
            size_t count = static_cast<size_t>(wParam);
            LvItem callback;
            callback.sub[0].callback = true;
            callback.image = I_IMAGECALLBACK;
            // Rows that remain keep their state, and new ones start as copies of the callback
            // item. A virtual list thus still holds one small record per row, where its selection
            // and focus live.
            s->items.resize(count, callback);
            Changed(h, *s);
        }
        return TRUE;
    case LVM_INSERTITEMW:
        return lParam ? InsertItem(h, *reinterpret_cast<const LVITEMW*>(lParam)) : -1;
    case LVM_DELETEITEM:
        return DeleteItem(h, static_cast<int>(wParam));
    case LVM_DELETEALLITEMS:
        DeleteAll(h, false);
        return TRUE;
    case LVM_GETITEMW: {
        auto* out = reinterpret_cast<LVITEMW*>(lParam);
        if (!out || out->iItem < 0 || out->iItem >= n)
            return FALSE;
        CopyItem(h, *s, out->iItem, *out);
        return TRUE;
    }
    case LVM_SETITEMW: {
        auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || in->iItem < 0 || in->iItem >= n || in->iSubItem < 0)
            return FALSE;
        StoreItem(*s, in->iItem, *in);
        if ((in->mask & LVIF_STATE) && in->iSubItem == 0)
            ApplyState(h, in->iItem, in->state, in->stateMask);
        else
            Invalidate(h);
        return TRUE;
    }
    case LVM_SETITEMSTATE: {
        auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in)
            return FALSE;
        return ApplyState(h, static_cast<int>(wParam), in->state, in->stateMask);
    }
    case LVM_GETITEMSTATE:
        return validItem(wParam) ? static_cast<LRESULT>(s->items[wParam].state & static_cast<UINT>(lParam))
                                 : 0;
    case LVM_SETITEMTEXTW: {
        auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || !validItem(wParam) || in->iSubItem < 0)
            return FALSE;
        LVITEMW item = *in;
        // Narrowed to the text, because the caller of this message fills in only the text fields
        // of the structure.
        item.mask = LVIF_TEXT;
        StoreItem(*s, static_cast<int>(wParam), item);
        Invalidate(h);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* out = reinterpret_cast<LVITEMW*>(lParam);
        if (!out || !validItem(wParam) || !out->pszText || out->cchTextMax <= 0)
            return 0;
        std::wstring t = ItemText(h, *s, static_cast<int>(wParam), out->iSubItem);
        size_t len = std::min(t.size(), static_cast<size_t>(out->cchTextMax - 1));
        t.copy(out->pszText, len);
        out->pszText[len] = 0;
        return static_cast<LRESULT>(len);
    }
    case LVM_GETNEXTITEM: {
        int start = static_cast<int>(wParam);
        UINT flags = LOWORD(lParam);
        // With no state asked for, want is 0 and every item matches, so the message simply gives
        // the neighbouring index.
        UINT want = (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0) |
                    (flags & LVNI_CUT ? LVIS_CUT : 0) | (flags & LVNI_DROPHILITED ? LVIS_DROPHILITED : 0);
        int step = (flags & (LVNI_ABOVE | LVNI_TOLEFT)) ? -1 : 1;
        // The search leaves out the start item, and a start of -1 with a forward step begins at
        // item 0.
        for (int i = start + step; i >= 0 && i < n; i += step)
            if ((s->items[static_cast<size_t>(i)].state & want) == want)
                return i;
        return -1;
    }
    case LVM_GETNEXTITEMINDEX: {
        auto* index = reinterpret_cast<LVITEMINDEX*>(wParam);
        if (!index)
            return FALSE;
        LRESULT next = ListViewProc(h, LVM_GETNEXTITEM, static_cast<WPARAM>(index->iItem), lParam);
        if (next < 0)
            return FALSE;
        // The found item is written back into the caller's structure, ready for the next call.
        index->iItem = static_cast<int>(next);
        return TRUE;
    }
    case LVM_SETITEMINDEXSTATE: {
        auto* index = reinterpret_cast<LVITEMINDEX*>(wParam);
        auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!index || !in)
            return E_INVALIDARG;
        return ApplyState(h, index->iItem, in->state, in->stateMask) ? S_OK : E_FAIL;
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(s->items.begin(), s->items.end(),
                             [](const LvItem& it) { return (it.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK:
        return s->selectionMark;
    case LVM_SETSELECTIONMARK: {
        int old = s->selectionMark;
        s->selectionMark = static_cast<int>(lParam);
        return old;
    }
    case LVM_GETHOTITEM:
        return s->hot;
    case LVM_SETHOTITEM: {
        int old = s->hot;
        s->hot = static_cast<int>(wParam);
        Invalidate(h);
        return old;
    }
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!compare)
            return FALSE;
        // Only indices are sorted, and the rows stay where they are meanwhile. LVM_SORTITEMSEX
        // passes indices to the comparison, and an owner that looks the rows up by them needs the
        // old order until the end.
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        std::vector<LPARAM> params;
        for (auto& it : s->items)
            params.push_back(it.lParam);
        bool byIndex = msg == LVM_SORTITEMSEX;
        LPARAM sortParam = static_cast<LPARAM>(wParam);
        // A merge that puts an item after another only when the comparison answers more
        // than 0, as the control does: a comparison answering just 1 or 0 sorts too, and
        // one that is not a strict order cannot upset the sort.
        auto after = [&](int a, int b) {
            return compare(byIndex ? a : params[static_cast<size_t>(a)],
                           byIndex ? b : params[static_cast<size_t>(b)], sortParam) > 0;
        };
        std::vector<int> merged(order.size());
        // Runs of 1, 2, 4 and so on are merged until one is left. With lParams 30, 10, 20 the
        // order 0, 1, 2 becomes 1, 0, 2 after the first pass and 1, 2, 0 after the second.
        for (size_t width = 1; width < order.size(); width *= 2) {
            for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
                // The limits stop at the end, so a short last run is copied without a partner.
                size_t mid = std::min(lo + width, order.size()), hi = std::min(lo + 2 * width, order.size());
                size_t i = lo, j = mid, k = lo;
                // On a tie the left run goes first, so rows that compare equal keep their order.
                while (i < mid && j < hi)
                    merged[k++] = after(order[i], order[j]) ? order[j++] : order[i++];
                while (i < mid)
                    merged[k++] = order[i++];
                while (j < hi)
                    merged[k++] = order[j++];
            }
            order.swap(merged);
        }
        s = State(h);
        // The comparison is owner code. If the number of rows changed under it, the order no
        // longer fits and the rows are left as they are.
        if (!s || static_cast<int>(s->items.size()) != n)
            return FALSE;
        std::vector<LvItem> sorted;
        sorted.reserve(static_cast<size_t>(n));
        for (int i : order)
            sorted.push_back(std::move(s->items[static_cast<size_t>(i)]));
        s->items = std::move(sorted);
        s->selectionMark = -1;
        // Positions set by hand would hide the new order, so all items return to the places their
        // indices give.
        for (auto& it : s->items)
            it.placed = false;
        Changed(h, *s);
        return TRUE;
    }
    case LVM_FINDITEMW: {
        auto* fi = reinterpret_cast<const LVFINDINFOW*>(lParam);
        if (!fi || n == 0)
            return -1;
        // The search starts after the given item, so -1 starts at the first.
        int start = static_cast<int>(wParam) + 1;
        for (int k = 0; k < n; ++k) {
            int i = start + k;
            if (i >= n) {
                // With five items, a start of 3 and LVFI_WRAP, the items tried are 4, 0, 1, 2 and
                // 3: the start item comes last.
                if (!(fi->flags & LVFI_WRAP))
                    break;
                i -= n;
            }
            if (i < 0)
                continue;
            const LvItem& it = s->items[static_cast<size_t>(i)];
            // A search by data value takes precedence and never asks the owner for a text.
            if (fi->flags & LVFI_PARAM) {
                if (it.lParam == fi->lParam)
                    return i;
                continue;
            }
            if (!(fi->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) || !fi->psz)
                continue;
            std::wstring t = ItemText(h, *s, i, 0);
            s = State(h);
            if (!s)
                return -1;
            std::wstring_view want(fi->psz);
            // Both flags mean that the label begins with the wanted text, ignoring case.
            bool partial = (fi->flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
            if (partial ? (t.size() >= want.size() &&
                           EqualsNoCase(std::wstring_view(t).substr(0, want.size()), want))
                        : EqualsNoCase(t, want))
                return i;
        }
        return -1;
    }
    case LVM_GETSTRINGWIDTHW:
        return lParam ? TextWidth(h, reinterpret_cast<LPCWSTR>(lParam)) : 0;

    // ---- geometry ----
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || !validItem(wParam))
            return FALSE;
        int i = static_cast<int>(wParam);
        // The rectangle is input and output at once: left carries the part asked for and has to be
        // read before the answer is written.
        int code = r->left;
        if (Report(*s)) {
            ReportParts parts = Parts(h, *s, i);
            RECT b = Bounds(h, *s, i);
            switch (code) {
            case LVIR_ICON:
                *r = parts.icon;
                break;
            case LVIR_LABEL:
                *r = parts.label;
                break;
            case LVIR_SELECTBOUNDS:
                *r = (s->exStyle & LVS_EX_FULLROWSELECT)
                         ? RECT{parts.icon.left, b.top, b.right, b.bottom}
                         : RECT{parts.icon.left, b.top, parts.label.right, b.bottom};
                break;
            default:
                *r = b;
                break;
            }
        } else {
            switch (code) {
            case LVIR_ICON:
                *r = IconViewIcon(h, *s, i);
                break;
            case LVIR_LABEL:
                *r = IconViewLabel(h, *s, i);
                break;
            default:
                *r = Bounds(h, *s, i);
                break;
            }
        }
        return TRUE;
    }
    case LVM_GETSUBITEMRECT:
    case LVM_GETITEMINDEXRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int i = msg == LVM_GETSUBITEMRECT ? static_cast<int>(wParam)
                                          : (wParam ? reinterpret_cast<LVITEMINDEX*>(wParam)->iItem : -1);
        if (!r || i < 0 || i >= n)
            return FALSE;
        // On entry top holds the sub-item and left the part; both are read before the rectangle is
        // overwritten.
        int sub = r->top;
        int code = r->left;
        if (s->view == LV_VIEW_TILE && sub >= 0) {
            // A tile's sub-items are its lines.
            if (sub == 0) {
                *r = code == LVIR_ICON ? IconViewIcon(h, *s, i) : Bounds(h, *s, i);
                return TRUE;
            }
            for (auto& [col, line] : TileLines(h, *s, i))
                if (col == sub) {
                    *r = line;
                    return TRUE;
                }
            // A sub-item that the tile does not show has no rectangle.
            return FALSE;
        }
        // Sub-item 0 is allowed even when the list has no columns yet.
        if (!Report(*s) || sub < 0 || (sub > 0 && sub >= static_cast<int>(s->columns.size())))
            return FALSE;
        RECT b = Bounds(h, *s, i);
        if (sub == 0) {
            // Sub-item 0 is the whole row, as Windows answers, unless the icon or label is asked.
            ReportParts parts = Parts(h, *s, i);
            *r = code == LVIR_ICON ? parts.icon : code == LVIR_LABEL ? parts.label : b;
            return TRUE;
        }
        auto [x0, x1] = ColumnSpan(*s, sub);
        *r = RECT{x0, b.top, x1, b.bottom};
        if (code == LVIR_ICON && (s->exStyle & LVS_EX_SUBITEMIMAGES))
            r->right = r->left + ImageSize(s->small).cx;
        return TRUE;
    }
    case LVM_GETITEMPOSITION: {
        auto* p = reinterpret_cast<POINT*>(lParam);
        if (!p || !validItem(wParam))
            return FALSE;
        RECT b = Bounds(h, *s, static_cast<int>(wParam));
        *p = POINT{b.left, b.top};
        return TRUE;
    }
    case LVM_SETITEMPOSITION:
        if (!validItem(wParam) || Report(*s))
            return FALSE;
        s->items[wParam].placed = true;
        // The point comes in client coordinates and is stored in content coordinates. With scrollY
        // 50, y 20 is kept as 70, and Bounds turns it back into 20 until the list scrolls.
        s->items[wParam].position = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) + s->scrollY};
        Invalidate(h);
        return TRUE;
    case LVM_ARRANGE:
        for (auto& it : s->items)
            it.placed = false;
        Changed(h, *s);
        return TRUE;
    case LVM_GETVIEWRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || Report(*s))
            return FALSE;
        *r = RECT{0, 0, 0, 0};
        for (int i = 0; i < n; ++i) {
            RECT b = Bounds(h, *s, i);
            // UnionRect ignores an empty rectangle, so the zero start value does not pull the
            // origin into the result.
            UnionRect(r, r, &b);
        }
        return TRUE;
    }
    case LVM_GETORIGIN: {
        auto* p = reinterpret_cast<POINT*>(lParam);
        if (!p)
            return FALSE;
        *p = POINT{Report(*s) ? s->scrollX : 0, Report(*s) ? 0 : s->scrollY};
        return !Report(*s);
    }
    case LVM_GETTOPINDEX:
        return Report(*s) || s->view == LV_VIEW_LIST ? s->top : 0;
    case LVM_GETCOUNTPERPAGE:
        return Report(*s) ? RowsPerPage(h, *s) : n;
    case LVM_ENSUREVISIBLE:
        EnsureVisible(h, *s, static_cast<int>(wParam));
        return TRUE;
    case LVM_ISITEMVISIBLE: {
        if (!validItem(wParam))
            return FALSE;
        RECT b = Bounds(h, *s, static_cast<int>(wParam));
        RECT c = ClientRectOf(h);
        // The strip under the header does not count as visible. One pixel of overlap is enough, so
        // a partly shown row is visible.
        c.top = Report(*s) ? HeaderHeight(*s) : 0;
        RECT x;
        return IntersectRect(&x, &b, &c);
    }
    case LVM_SCROLL: {
        NotifyParent(h, LVN_BEGINSCROLL);
        if ((s = State(h)) == nullptr)
            return FALSE;
        int dx = static_cast<int>(wParam), dy = static_cast<int>(lParam);
        if (Report(*s)) {
            // dy is in pixels and moves whole rows.
            int rh = std::max(RowHeight(h, *s), 1);
            // Rounds away from zero, so even a small distance moves a row. With rows of 20, dy 1
            // gives 1, dy 25 gives 2 and dy -25 gives -2.
            int rows = dy >= 0 ? (dy + rh - 1) / rh : -((-dy + rh - 1) / rh);
            ScrollTo(h, *s, s->top + rows, s->scrollX + dx);
        } else {
            ScrollTo(h, *s, s->scrollY + dy, 0);
        }
        NotifyParent(h, LVN_ENDSCROLL);
        return TRUE;
    }
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
        Invalidate(h);
        return TRUE;
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        int sub = -1;
        // LVM_SUBITEMHITTEST accepts a hit in any column; LVM_HITTEST does so only with full-row
        // selection and leaves iSubItem alone.
        info->iItem = HitTest(h, *s, info->pt, info->flags, &sub, msg == LVM_SUBITEMHITTEST);
        if (msg == LVM_SUBITEMHITTEST)
            info->iSubItem = info->iItem >= 0 ? std::max(sub, 0) : sub;
        return info->iItem;
    }

    // ---- columns ----
    case LVM_INSERTCOLUMNW: {
        auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!in)
            return -1;
        int index = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(s->columns.size()));
        Column c;
        if (in->mask & LVCF_FMT)
            c.fmt = in->fmt;
        if (in->mask & LVCF_WIDTH)
            c.width = in->cx;
        if ((in->mask & LVCF_TEXT) && in->pszText)
            c.text = in->pszText;
        c.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : index;
        if (in->mask & LVCF_IMAGE)
            c.image = in->iImage;
        if (in->mask & LVCF_MINWIDTH)
            c.minWidth = in->cxMin;
        s->columns.insert(s->columns.begin() + index, c);
        // Each row gets at least as many cells as there are columns.
        for (auto& it : s->items)
            if (it.sub.size() < s->columns.size())
                it.sub.resize(s->columns.size());
        if (s->header) {
            HDITEMW hi{};
            hi.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
            hi.cxy = c.width;
            hi.pszText = const_cast<LPWSTR>(c.text.c_str());
            hi.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
            if (in->mask & LVCF_ORDER) {
                hi.mask |= HDI_ORDER;
                hi.iOrder = in->iOrder;
            }
            SendMessageW(s->header, HDM_INSERTITEMW, static_cast<WPARAM>(index),
                         reinterpret_cast<LPARAM>(&hi));
            // The insertion carries width, title and alignment; this second step adds the image
            // and its flags.
            if ((s = State(h)))
                SyncHeaderItem(*s, index);
        }
        if ((s = State(h)))
            Changed(h, *s);
        return index;
    }
    case LVM_DELETECOLUMN: {
        int col = static_cast<int>(wParam);
        if (col < 0 || col >= static_cast<int>(s->columns.size()))
            return FALSE;
        s->columns.erase(s->columns.begin() + col);
        // Deleting column 0 keeps the rows' cells as they are, so sub[0], which the rest of the
        // code reads unchecked, stays in place.
        for (auto& it : s->items)
            if (col > 0 && col < static_cast<int>(it.sub.size()))
                it.sub.erase(it.sub.begin() + col);
        if (s->header)
            SendMessageW(s->header, HDM_DELETEITEM, wParam, 0);
        if ((s = State(h)))
            Changed(h, *s);
        return TRUE;
    }
    case LVM_GETCOLUMNW: {
        auto* out = reinterpret_cast<LVCOLUMNW*>(lParam);
        int col = static_cast<int>(wParam);
        if (!out || col < 0 || col >= static_cast<int>(s->columns.size()))
            return FALSE;
        const Column& c = s->columns[static_cast<size_t>(col)];
        if (out->mask & LVCF_FMT)
            out->fmt = c.fmt;
        if (out->mask & LVCF_WIDTH)
            out->cx = c.width;
        if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0) {
            size_t len = std::min(c.text.size(), static_cast<size_t>(out->cchTextMax - 1));
            c.text.copy(out->pszText, len);
            out->pszText[len] = 0;
        }
        if (out->mask & LVCF_SUBITEM)
            out->iSubItem = c.subItem;
        if (out->mask & LVCF_IMAGE)
            out->iImage = c.image;
        if (out->mask & LVCF_ORDER) {
            auto order = ColumnOrder(*s);
            // The place at which the header shows the column: with the order {2, 0, 1}, column 0
            // is at place 1.
            out->iOrder = static_cast<int>(std::find(order.begin(), order.end(), col) - order.begin());
        }
        if (out->mask & LVCF_MINWIDTH)
            out->cxMin = c.minWidth;
        return TRUE;
    }
    case LVM_SETCOLUMNW: {
        auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
        int col = static_cast<int>(wParam);
        if (!in || col < 0 || col >= static_cast<int>(s->columns.size()))
            return FALSE;
        Column& c = s->columns[static_cast<size_t>(col)];
        if (in->mask & LVCF_FMT)
            c.fmt = in->fmt;
        if (in->mask & LVCF_WIDTH)
            c.width = in->cx;
        if ((in->mask & LVCF_TEXT) && in->pszText)
            c.text = in->pszText;
        if (in->mask & LVCF_IMAGE)
            c.image = in->iImage;
        if (in->mask & LVCF_MINWIDTH)
            c.minWidth = in->cxMin;
        // The list's record is changed first and then copied to the header, so the width the
        // header reports back is the new one.
        SyncHeaderItem(*s, col);
        if ((s = State(h)))
            Changed(h, *s);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        int col = static_cast<int>(wParam);
        // Outside report view there are no columns on show, and the width of an item's cell is the
        // answer.
        if (!Report(*s))
            return CellSize(h, *s).cx;
        return col >= 0 && col < static_cast<int>(s->columns.size())
                   ? s->columns[static_cast<size_t>(col)].width
                   : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        int col = static_cast<int>(wParam);
        if (col < 0 || col >= static_cast<int>(s->columns.size()))
            return FALSE;
        // Only the low word counts, taken as signed, so 0xFFFF becomes -1, LVSCW_AUTOSIZE, and
        // 0xFFFE becomes -2, LVSCW_AUTOSIZE_USEHEADER.
        int width = static_cast<int>(static_cast<short>(LOWORD(lParam)));
        if (width == LVSCW_AUTOSIZE)
            width = AutoWidth(h, *s, col, false);
        else if (width == LVSCW_AUTOSIZE_USEHEADER)
            width = AutoWidth(h, *s, col, true);
        // Measuring may have asked the owner for texts, so the state is fetched again before the
        // width is stored.
        if ((s = State(h)) == nullptr)
            return FALSE;
        s->columns[static_cast<size_t>(col)].width = std::max(width, 0);
        SyncHeaderItem(*s, col);
        if ((s = State(h)))
            Changed(h, *s);
        return TRUE;
    }
    case LVM_GETCOLUMNORDERARRAY:
        // The header alone knows the display order, so both order messages go straight to it.
        return s->header ? SendMessageW(s->header, HDM_GETORDERARRAY, wParam, lParam) : FALSE;
    case LVM_SETCOLUMNORDERARRAY: {
        LRESULT r = s->header ? SendMessageW(s->header, HDM_SETORDERARRAY, wParam, lParam) : FALSE;
        Invalidate(h);
        return r;
    }
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(s->header);
    case LVM_SETSELECTEDCOLUMN:
        s->selectedColumn = static_cast<int>(wParam);
        Invalidate(h);
        return 0;

    // ---- looks ----
    case LVM_SETBKCOLOR:
        s->bk = static_cast<COLORREF>(lParam);
        Invalidate(h);
        return TRUE;
    case LVM_GETBKCOLOR:
        return BkColor(*s);
    case LVM_SETTEXTCOLOR:
        s->text = static_cast<COLORREF>(lParam);
        Invalidate(h);
        return TRUE;
    case LVM_GETTEXTCOLOR:
        return TextColor(*s);
    case LVM_SETTEXTBKCOLOR:
        s->textBk = static_cast<COLORREF>(lParam);
        Invalidate(h);
        return TRUE;
    case LVM_GETTEXTBKCOLOR:
        return s->textBk == CLR_DEFAULT ? BkColor(*s) : s->textBk;
    case LVM_SETIMAGELIST: {
        // Any other kind than normal or small means the state images. The handle replaced goes
        // back to the caller; nothing in this code destroys an image list.
        HIMAGELIST* slot = wParam == LVSIL_NORMAL  ? &s->normal
                           : wParam == LVSIL_SMALL ? &s->small
                                                   : &s->stateImages;
        HIMAGELIST old = *slot;
        *slot = reinterpret_cast<HIMAGELIST>(lParam);
        Changed(h, *s);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == LVSIL_NORMAL  ? s->normal
                                         : wParam == LVSIL_SMALL ? s->small
                                                                 : s->stateImages);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = s->exStyle;
        // A mask of 0 stands for all bits. With style 0x20, a mask of 4 and a value of 4, the
        // result is 0x24: full-row selection stays and check boxes are added.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Check boxes are state images 1 (clear) and 2 (checked) of every item.
        if ((s->exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
            for (auto& it : s->items)
                if (!(it.state & LVIS_STATEIMAGEMASK))
                    it.state |= INDEXTOSTATEIMAGEMASK(1);
        Changed(h, *s);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return s->exStyle;
    case LVM_SETHOVERTIME: {
        const DWORD previous = s->hoverTime;
        s->hoverTime = static_cast<DWORD>(lParam);
        return static_cast<LRESULT>(previous);
    }
    case LVM_GETHOVERTIME:
        return static_cast<LRESULT>(s->hoverTime);
    case LVM_SETVIEW:
        if (wParam > LV_VIEW_TILE)
            return -1;
        s->view = static_cast<DWORD>(wParam);
        // Scroll offsets of one view mean nothing in another, where the units differ, so the new
        // view starts at its beginning.
        s->top = s->scrollX = s->scrollY = 0;
        Changed(h, *s);
        return 1;
    case LVM_GETVIEW:
        return s->view;
    case LVM_SETTILEVIEWINFO: {
        auto* in = reinterpret_cast<const LVTILEVIEWINFO*>(lParam);
        if (!in)
            return FALSE;
        // dwMask names the fields the caller filled in, and the others keep their values.
        if (in->dwMask & LVTVIM_TILESIZE) {
            s->tile.dwFlags = in->dwFlags;
            s->tile.sizeTile = in->sizeTile;
        }
        if (in->dwMask & LVTVIM_COLUMNS)
            s->tile.cLines = in->cLines;
        if (in->dwMask & LVTVIM_LABELMARGIN)
            s->tile.rcLabelMargin = in->rcLabelMargin;
        Changed(h, *s);
        return TRUE;
    }
    case LVM_GETTILEVIEWINFO: {
        auto* out = reinterpret_cast<LVTILEVIEWINFO*>(lParam);
        if (!out)
            return FALSE;
        // The caller's mask is saved around the copy, which would otherwise replace it with the
        // stored one.
        DWORD mask = out->dwMask;
        *out = s->tile;
        out->dwMask = mask;
        return TRUE;
    }
    case LVM_SETTILEINFO: {
        auto* in = reinterpret_cast<const LVTILEINFO*>(lParam);
        if (!in || in->iItem < 0 || in->iItem >= n)
            return FALSE;
        LvItem& it = s->items[static_cast<size_t>(in->iItem)];
        it.tileColumns.assign(in->puColumns, in->puColumns ? in->puColumns + in->cColumns : in->puColumns);
        Invalidate(h);
        return TRUE;
    }
    case LVM_GETTILEINFO: {
        auto* out = reinterpret_cast<LVTILEINFO*>(lParam);
        if (!out || out->iItem < 0 || out->iItem >= n)
            return FALSE;
        const LvItem& it = s->items[static_cast<size_t>(out->iItem)];
        // Copies as many as fit and then reports the full count, as CopyItem does for
        // LVIF_COLUMNS.
        UINT count = std::min<UINT>(out->cColumns, static_cast<UINT>(it.tileColumns.size()));
        for (UINT k = 0; k < count && out->puColumns; ++k)
            out->puColumns[k] = it.tileColumns[k];
        out->cColumns = static_cast<UINT>(it.tileColumns.size());
        return TRUE;
    }
    case LVM_SETICONSPACING: {
        // The answer is the old spacing, so it has to be worked out before the new one is stored.
        SIZE old = CellSize(h, *s);
        s->iconSpacing = SIZE{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // A negative value, such as -1 for both, returns to the spacing CellSize works out itself.
        if (s->iconSpacing.cx < 0 || s->iconSpacing.cy < 0)
            s->iconSpacing = SIZE{0, 0};
        Changed(h, *s);
        return MAKELONG(old.cx, old.cy);
    }
    case LVM_GETITEMSPACING: {
        SIZE cell = CellSize(h, *s);
        return MAKELONG(cell.cx, cell.cy);
    }
    case LVM_SETTOOLTIPS: {
        HWND old = s->tooltips;
        s->tooltips = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(s->tooltips);
    case LVM_EDITLABELW:
        // An index of -1 cancels an open edit and answers null; otherwise the answer is the new
        // edit box, or null if it was refused.
        return reinterpret_cast<LRESULT>(static_cast<int>(wParam) == -1
                                             ? (EndEdit(h, true), nullptr)
                                             : BeginEdit(h, static_cast<int>(wParam)));
    case LVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(s->edit);
    case LVM_CANCELEDITLABEL:
        EndEdit(h, true);
        return 0;
    case CCM_SETVERSION:
        return 6;
    case CCM_GETVERSION:
        return 6;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

// The class is registered by this initialiser when the program's globals are set up. CS_DBLCLKS is
// needed for the double-click messages that ListViewProc turns into NM_DBLCLK and
// LVN_ITEMACTIVATE.
const bool kRegistered =
    RegisterSystemClass(WC_LISTVIEWW, ListViewProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
