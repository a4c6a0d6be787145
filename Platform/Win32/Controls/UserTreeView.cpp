// The tree-view control: items (HTREEITEM handles) with text, images, state and data under
// parents, expanded and collapsed with TVN_ITEMEXPANDING/TVN_ITEMEXPANDED, selected with
// TVN_SELCHANGING/TVN_SELCHANGED, check boxes as state images 1 and 2 (TVS_CHECKBOXES),
// deletion children first with TVN_DELETEITEM, hit tests, sorting and custom draw.
#include "UserControls.h"
#include "UserInternal.h"

#include "Text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

namespace win32::user {

namespace {

// One item of the tree. Its address is the HTREEITEM the owner holds, so a node must not move in
// memory while it exists. The kids are plain pointers that free nothing; TreeState::owned keeps
// each inserted node alive.
struct Node {
    std::wstring text;
    bool textCallback = false;
    int image = 0;
    int selectedImage = 0;
    UINT state = 0;
    LPARAM lParam = 0;
    int children = 0; // cChildren: 0, 1 or I_CHILDRENCALLBACK
    // Set once the owner has supplied cChildren. Until then the child count that Copy reports and
    // the expand button come from kids alone.
    bool childrenSet = false;
    int integral = 1;
    // Null just for the root. Loops written as "p && p->parent" rely on this to stop before the
    // root, which is not a real item.
    Node* parent = nullptr;
    std::vector<Node*> kids;
};

// The state of one tree window, created at WM_NCCREATE and dropped at WM_NCDESTROY. The Node
// pointers below refer to nodes held in owned, so DeleteNode clears those that point at a node
// before it frees it.
struct TreeState : ControlState {
    // The hidden parent of the top-level items. It is a member rather than an entry in owned or
    // live, so Find does not return it and DeleteNode empties it without freeing it.
    Node root;
    // The addresses of the items that exist now. A pointer kept across a notification is looked up
    // here before it is read, because the owner's handler may have deleted the item.
    std::unordered_set<const Node*> live;
    std::vector<std::unique_ptr<Node>> owned;
    Node* caret = nullptr;
    Node* dropHilite = nullptr;
    Node* top = nullptr; // first visible item
    // Where the last step to a sibling ended: a walk along a folder's children finds each
    // next one there rather than by a search of the children.
    size_t siblingHint = 0;
    HIMAGELIST normal = nullptr, stateImages = nullptr;
    int indent = 19;
    // When positive, this value overrides the computed height in ItemHeight.
    int itemHeight = 0; // 0: from the font and images
    COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, line = CLR_DEFAULT;
    DWORD exStyle = 0;
    bool focused = false;
    Node* down = nullptr;
    POINT downPoint{};
    // Which button went down last. A button release counts as a click just when it is the same
    // button.
    bool downRight = false;
    bool pressed = false;
    HWND tooltips = nullptr;
    HWND edit = nullptr;
    // DeleteNode leaves this pointer alone, so EndEdit looks it up in live before reading through
    // it.
    Node* editing = nullptr;
    // The edit control's own window procedure, saved when it is subclassed; EditSubclass passes on
    // to it what it does not handle.
    WNDPROC editProc = nullptr;
};

// Notifications run owner code that can destroy the window, so callers fetch the state again after
// one and test it for null instead of using the old pointer.
TreeState* State(HWND h) {
    return ControlOf<TreeState>(h);
}

HTREEITEM H(const Node* n) {
    return reinterpret_cast<HTREEITEM>(const_cast<Node*>(n));
}

// Looks the address up in live without reading through it, so a handle to a deleted item gives
// null. TVI_ROOT is not in the set either, which is why callers that accept it test for it first.
Node* Find(TreeState& s, HTREEITEM h) {
    auto* n = reinterpret_cast<Node*>(h);
    return n && s.live.count(n) ? n : nullptr;
}

// No image list gives 0 by 0, so the layout in Parts keeps no room for it.
SIZE ImageSize(HIMAGELIST il) {
    int cx = 0, cy = 0;
    if (il)
        ImageList_GetIconSize(il, &cx, &cy);
    return SIZE{cx, cy};
}

// The fixed height wins; otherwise the tallest of font, item image and state image decides. A font
// height of 15 gives 19, a 16 pixel image gives 18, and the result 19 is rounded up to 20 unless
// TVS_NONEVENHEIGHT is set.
int ItemHeight(HWND h, const TreeState& s) {
    if (s.itemHeight > 0)
        return s.itemHeight;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The previous font goes back before the device context is released, so the control's font is
    // not left selected in it.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int height = std::max<int>(tm.tmHeight + 4, ImageSize(s.normal).cy + 2);
    height = std::max<int>(height, ImageSize(s.stateImages).cy + 2);
    if (!(StyleOf(h) & TVS_NONEVENHEIGHT) && (height & 1))
        ++height;
    return height;
}

bool Expanded(const Node* n) {
    return (n->state & TVIS_EXPANDED) != 0;
}

// A nonzero count declared by the owner is enough, I_CHILDRENCALLBACK included. This lets an item
// show a button and be expanded before its children have been inserted.
bool HasChildren(const Node* n) {
    return !n->kids.empty() || (n->childrenSet && n->children != 0);
}

// Counts the real parents: a top-level item has level 0, its child level 1. The root is not
// counted.
int Level(const Node* n) {
    int level = 0;
    for (const Node* p = n->parent; p && p->parent; p = p->parent)
        ++level;
    return level;
}

// The items a user can see when scrolling, in order (children of expanded items).
void Visible(const Node* parent, std::vector<Node*>& out) {
    // Each item is added before its own children, so the order is the one the rows are drawn in,
    // and a collapsed item hides its whole branch.
    for (Node* k : parent->kids) {
        out.push_back(k);
        if (Expanded(k))
            Visible(k, out);
    }
}

// Builds a new list by walking the open branches. The list is a snapshot: after an insert, delete,
// sort or expand it no longer matches the tree, so callers build another.
std::vector<Node*> VisibleList(TreeState& s) {
    std::vector<Node*> out;
    Visible(&s.root, out);
    return out;
}

// Falls back to 0 when top is null or hidden under a collapsed parent, so the view then starts at
// the first item.
int TopIndex(TreeState& s, const std::vector<Node*>& visible) {
    auto it = std::find(visible.begin(), visible.end(), s.top);
    return it == visible.end() ? 0 : static_cast<int>(it - visible.begin());
}

// The areas of one row in client coordinates, from left to right. Apart from their left and right
// edges they are alike: each spans the full row height. An area with no width is absent.
struct ItemParts {
    RECT row{}, button{}, stateIcon{}, icon{}, label{};
};

// For a callback item the owner is asked each time and nothing is stored. The call can run any
// owner code, so callers holding items across it need to keep that in mind.
std::wstring NodeText(HWND h, TreeState& s, Node* n) {
    if (!n->textCallback)
        return n->text;
    wchar_t buffer[1024] = {};
    NMTVDISPINFOW di{};
    di.item.mask = TVIF_TEXT;
    di.item.hItem = H(n);
    di.item.lParam = n->lParam;
    di.item.pszText = buffer;
    di.item.cchTextMax = 1024;
    NotifyParent(h, TVN_GETDISPINFOW, &di.hdr);
    (void)s;
    // The owner may fill the buffer or point pszText at its own text. Either way the text is
    // copied into a string here, before the local buffer goes away; a null pointer gives an empty
    // text.
    return di.item.pszText ? std::wstring(di.item.pszText) : std::wstring();
}

int TextWidth(HWND h, const std::wstring& t) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    SIZE sz{};
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &sz);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return sz.cx;
}

// Lays out one row from left to right. Take level 1 with TVS_LINESATROOT, indent 19, check boxes
// without a state image list, and 16 pixel images. There are 2 slots, so the button spans 19 to
// 38, the check box 38 to 54, the icon 54 to 70, and the label starts at 73. A 50 pixel text ends
// the label at 127.
ItemParts Parts(HWND h, TreeState& s, Node* n, int row) {
    ItemParts p;
    int ih = ItemHeight(h, s);
    RECT c = ClientRectOf(h);
    p.row = RECT{0, row * ih, c.right, (row + 1) * ih};
    DWORD style = StyleOf(h);
    // TVS_LINESATROOT adds one slot, which is what gives top-level items room for a button.
    int slots = Level(n) + ((style & TVS_LINESATROOT) ? 1 : 0);
    int x = slots * s.indent;
    // With no slot the button has no width, so HitTest cannot report a hit on it and Paint does
    // not draw it.
    if (slots > 0)
        p.button = RECT{x - s.indent, p.row.top, x, p.row.bottom};
    else
        p.button = RECT{x, p.row.top, x, p.row.bottom};
    SIZE st = ImageSize(s.stateImages);
    // Without a state image list the check box is drawn by Paint itself, so its room is kept here.
    if (!s.stateImages && (style & TVS_CHECKBOXES))
        st = SIZE{16, 16};
    p.stateIcon = RECT{x, p.row.top, x + st.cx, p.row.bottom};
    x += st.cx;
    SIZE im = ImageSize(s.normal);
    p.icon = RECT{x, p.row.top, x + im.cx, p.row.bottom};
    x += im.cx + (im.cx ? 3 : 0);
    std::wstring t = NodeText(h, s, n);
    p.label = RECT{x, p.row.top, x + TextWidth(h, t) + 4, p.row.bottom};
    return p;
}

// Gives the row relative to the first shown item and fails for an item under a collapsed parent.
// The row can lie outside the window: index 3 with the top at index 5 gives -2.
bool RowOf(TreeState& s, Node* n, int& row) {
    auto visible = VisibleList(s);
    auto it = std::find(visible.begin(), visible.end(), n);
    if (it == visible.end())
        return false;
    row = static_cast<int>(it - visible.begin()) - TopIndex(s, visible);
    return true;
}

// Sets mask outright, so callers that also pass text add TVIF_TEXT after this call. A null item
// gives a null handle and zero values.
void FillItem(const Node* n, TVITEMW& item) {
    item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = H(n);
    item.state = n ? n->state : 0;
    item.stateMask = 0xFFFFFFFF;
    item.lParam = n ? n->lParam : 0;
    item.iImage = n ? n->image : 0;
    item.iSelectedImage = n ? n->selectedImage : 0;
}

// Sides passed as null stay zeroed in the message. The parent's answer is returned, and callers of
// the "changing" and "expanding" codes treat nonzero as a refusal.
LRESULT NotifyTree(HWND h, UINT code, UINT action, const Node* oldItem, const Node* newItem, POINT pt = {}) {
    NMTREEVIEWW nm{};
    nm.action = action;
    if (oldItem)
        FillItem(oldItem, nm.itemOld);
    if (newItem)
        FillItem(newItem, nm.itemNew);
    nm.ptDrag = pt;
    return NotifyParent(h, code, &nm.hdr);
}

void Changed(HWND h);

// Selection moves through TVN_SELCHANGING (which the owner may refuse) and TVN_SELCHANGED.
bool Select(HWND h, Node* n, UINT action) {
    TreeState* s = State(h);
    if (!s)
        return false;
    Node* old = s->caret;
    // Selecting the selected item again succeeds without any notification.
    if (old == n)
        return true;
    if (NotifyTree(h, TVN_SELCHANGINGW, action, old, n))
        return false;
    // The handler may have destroyed the window or deleted the item about to be selected, so both
    // are checked before anything is written.
    s = State(h);
    if (!s || (n && !s->live.count(n)))
        return false;
    // The old item may be gone as well. It is then reported as null below, since NotifyTree would
    // otherwise read a freed node.
    if (old && s->live.count(old))
        old->state &= ~TVIS_SELECTED;
    else
        old = nullptr;
    s->caret = n;
    // The parents are opened by their state bit alone: no TVN_ITEMEXPANDING is sent and
    // TVIS_EXPANDEDONCE stays as it was, so the owner cannot refuse this opening.
    if (n) {
        n->state |= TVIS_SELECTED;
        // The selected item's parents open so it shows.
        for (Node* p = n->parent; p && p->parent; p = p->parent)
            p->state |= TVIS_EXPANDED;
    }
    InvalidateRect(h, nullptr, TRUE);
    // Sent last, when caret and the state bits already show the new selection, so a handler that
    // queries the tree sees the finished change.
    NotifyTree(h, TVN_SELCHANGEDW, action, old, n);
    return true;
}

// Opens, closes or toggles an item. The owner is asked first, then the state changes, then a
// selection inside a closing branch moves up, and finally the owner is told and the view
// refreshed.
bool Expand(HWND h, Node* n, UINT code) {
    TreeState* s = State(h);
    if (!s || !n || n == &s->root)
        return false;
    // TVE_COLLAPSERESET is an extra bit sent along with TVE_COLLAPSE, so it is removed before the
    // codes are compared.
    UINT flag = code & ~TVE_COLLAPSERESET;
    bool open = Expanded(n);
    // Any code other than expand or collapse is handled as a toggle.
    bool want = flag == TVE_EXPAND ? true : flag == TVE_COLLAPSE ? false : !open;
    // Nothing to change: expanding an open item still reports success if it has children. A reset
    // goes on even for a closed item, because TVIS_EXPANDEDONCE has still to be cleared.
    if (want == open && !(code & TVE_COLLAPSERESET))
        return want ? HasChildren(n) : false;
    if (want && !HasChildren(n) && !(n->childrenSet && n->children == I_CHILDRENCALLBACK))
        return false;
    UINT action = want ? TVE_EXPAND : TVE_COLLAPSE;
    // Expanding is announced until TVIS_EXPANDEDONCE is set, and collapsing each time. An owner
    // that fills a branch on its first expansion is therefore not asked again until
    // TVE_COLLAPSERESET clears the bit.
    bool notify = !(want && (n->state & TVIS_EXPANDEDONCE));
    if (notify && NotifyTree(h, TVN_ITEMEXPANDINGW, action, nullptr, n))
        return false;
    // The handler may have inserted children, deleted the item or destroyed the window, so state
    // and item are checked anew.
    s = State(h);
    if (!s || !s->live.count(n))
        return false;
    if (want)
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else
        n->state &= ~TVIS_EXPANDED;
    if (code & TVE_COLLAPSERESET)
        n->state &= ~TVIS_EXPANDEDONCE;
    // Collapsing a branch that holds the selection selects the branch.
    if (!want && s->caret) {
        // The walk starts at the caret's parent, so a collapsing item that is itself selected
        // causes no change.
        for (Node* p = s->caret->parent; p; p = p->parent)
            if (p == n) {
                Select(h, n, TVC_UNKNOWN);
                // Select has replaced the caret, so the walk from the old one must end here.
                break;
            }
    }
    if (notify)
        NotifyTree(h, TVN_ITEMEXPANDEDW, action, nullptr, n);
    // The number of visible rows has changed, so the first shown item and the scroll bar are
    // worked out again.
    Changed(h);
    return true;
}

// Removes a whole branch from the leaves up, announcing each item while it can still be read. For
// the root it removes the children and keeps the root itself.
void DeleteNode(HWND h, Node* n) {
    TreeState* s = State(h);
    if (!s)
        return;
    // Children go first, each announced with TVN_DELETEITEM.
    while (!n->kids.empty()) {
        // The call takes the child out of this list, which is how the loop advances. Working from
        // the back avoids moving the other siblings.
        DeleteNode(h, n->kids.back());
        s = State(h);
        if (!s)
            return;
    }
    if (n == &s->root)
        return;
    // Sent while the node and its lParam are intact, so the owner can release the data it attached
    // to the item.
    NotifyTree(h, TVN_DELETEITEMW, 0, n, nullptr);
    s = State(h);
    if (!s)
        return;
    // Clears the pointers to the item before it is freed. No TVN_SELCHANGED is sent from here;
    // TVM_DELETEITEM does that once for the whole branch.
    if (s->caret == n) {
        s->caret = nullptr;
    }
    if (s->dropHilite == n)
        s->dropHilite = nullptr;
    if (s->top == n)
        s->top = nullptr;
    if (s->down == n)
        s->down = nullptr;
    Node* parent = n->parent;
    auto& siblings = parent->kids;
    // siblingHint needs no adjustment for the shifted siblings, because TVM_GETNEXTITEM checks
    // that the hinted place holds the expected item.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), n), siblings.end());
    s->live.erase(n);
    // This frees the node, so n must not be read after it.
    s->owned.erase(std::remove_if(s->owned.begin(), s->owned.end(), [&](auto& p) { return p.get() == n; }),
                   s->owned.end());
}

// Copies just the fields named in the mask. TVIF_STATE is left to the callers: an insert writes
// the state directly, while a change goes through SetState and Select with their notifications.
void Apply(Node& n, const TVITEMEXW& in) {
    if (in.mask & TVIF_TEXT) {
        // LPSTR_TEXTCALLBACKW is a marker value and not an address of text, so it is compared and
        // must not be read through.
        n.textCallback = in.pszText == LPSTR_TEXTCALLBACKW;
        n.text = in.pszText && !n.textCallback ? in.pszText : L"";
    }
    if (in.mask & TVIF_IMAGE)
        n.image = in.iImage;
    if (in.mask & TVIF_SELECTEDIMAGE)
        n.selectedImage = in.iSelectedImage;
    if (in.mask & TVIF_PARAM)
        n.lParam = in.lParam;
    if (in.mask & TVIF_CHILDREN) {
        n.children = in.cChildren;
        n.childrenSet = true;
    }
    // Values below 1 are raised to 1.
    if (in.mask & TVIF_INTEGRAL)
        n.integral = std::max(in.iIntegral, 1);
}

// The reverse of Apply: fills the fields the caller's mask asks for and leaves the others as they
// are.
void Copy(HWND h, TreeState& s, Node& n, TVITEMEXW& out) {
    if ((out.mask & TVIF_TEXT) && out.pszText && out.cchTextMax > 0) {
        std::wstring t = n.textCallback ? NodeText(h, s, &n) : n.text;
        // cchTextMax includes the terminator. With room for 5, the text "Folder" is cut to "Fold"
        // and the zero goes in at index 4.
        size_t len = std::min(t.size(), static_cast<size_t>(out.cchTextMax - 1));
        t.copy(out.pszText, len);
        out.pszText[len] = 0;
    }
    if (out.mask & TVIF_IMAGE)
        out.iImage = n.image;
    if (out.mask & TVIF_SELECTEDIMAGE)
        out.iSelectedImage = n.selectedImage;
    if (out.mask & TVIF_PARAM)
        out.lParam = n.lParam;
    if (out.mask & TVIF_STATE)
        out.state = n.state & out.stateMask;
    // Without a count from the owner, the answer is 1 or 0 according to the children present.
    if (out.mask & TVIF_CHILDREN)
        out.cChildren = n.childrenSet ? n.children : (n.kids.empty() ? 0 : 1);
    if (out.mask & TVIF_INTEGRAL)
        out.iIntegral = n.integral;
}

// A state change of an item, reported as TVN_ITEMCHANGING/TVN_ITEMCHANGED when it touches
// the check box.
bool SetState(HWND h, Node* n, UINT state, UINT mask) {
    TreeState* s = State(h);
    if (!s || !n)
        return false;
    UINT old = n->state;
    // Replaces just the masked bits. With old 0x1020, state 0x2000 and mask 0xF000 the result is
    // 0x2020: the check box changes and the expanded bit stays.
    UINT next = (old & ~mask) | (state & mask);
    // An unchanged state counts as success and sends nothing.
    if (next == old)
        return true;
    bool report = ((old ^ next) & TVIS_STATEIMAGEMASK) != 0;
    if (report) {
        NMTVITEMCHANGE nm{};
        nm.uChanged = TVIF_STATE;
        nm.hItem = H(n);
        nm.uStateNew = next;
        nm.uStateOld = old;
        nm.lParam = n->lParam;
        // A nonzero answer refuses the change, and the state stays as it was.
        if (NotifyParent(h, TVN_ITEMCHANGINGW, &nm.hdr))
            return false;
        s = State(h);
        if (!s || !s->live.count(n))
            return false;
    }
    n->state = next;
    InvalidateRect(h, nullptr, TRUE);
    if (report) {
        NMTVITEMCHANGE nm{};
        nm.uChanged = TVIF_STATE;
        nm.hItem = H(n);
        nm.uStateNew = next;
        nm.uStateOld = old;
        nm.lParam = n->lParam;
        NotifyParent(h, TVN_ITEMCHANGEDW, &nm.hdr);
    }
    return true;
}

// Finds the item at a client point and says which part of the row was hit. For points outside the
// client area the flags can combine, such as above and to the left; inside it a single flag is
// set.
Node* HitTest(HWND h, TreeState& s, POINT p, UINT& flags) {
    RECT c = ClientRectOf(h);
    flags = 0;
    if (p.y < 0)
        flags |= TVHT_ABOVE;
    if (p.y >= c.bottom)
        flags |= TVHT_BELOW;
    if (p.x < 0)
        flags |= TVHT_TOLEFT;
    if (p.x >= c.right)
        flags |= TVHT_TORIGHT;
    if (flags)
        return nullptr;
    auto visible = VisibleList(s);
    int first = TopIndex(s, visible);
    // At least 1, because the height is a divisor below.
    int ih = std::max(ItemHeight(h, s), 1);
    int row = p.y / ih;
    // With a row height of 20, a point at y 45 is in row 2; if the first shown item has index 10,
    // the item has index 12.
    int index = first + row;
    if (index >= static_cast<int>(visible.size())) {
        flags = TVHT_NOWHERE;
        return nullptr;
    }
    Node* n = visible[static_cast<size_t>(index)];
    ItemParts parts = Parts(h, s, n, row);
    // The tests run from left to right, so each needs just the right edge of its part. The state
    // icon and icon tests also require some width, so absent images are passed over. The small gap
    // after an icon counts as label.
    if (p.x < parts.button.left)
        flags = TVHT_ONITEMINDENT;
    else if (p.x < parts.button.right)
        flags = TVHT_ONITEMBUTTON;
    else if (p.x < parts.stateIcon.right && parts.stateIcon.right > parts.stateIcon.left)
        flags = TVHT_ONITEMSTATEICON;
    else if (p.x < parts.icon.right && parts.icon.right > parts.icon.left)
        flags = TVHT_ONITEMICON;
    else if (p.x < parts.label.right)
        flags = TVHT_ONITEMLABEL;
    else
        flags = TVHT_ONITEMRIGHT;
    return n;
}

// Describes the visible items to the scroll bar in rows. The range includes its last value: 30
// items give 0 to 29, and with a page of 10 the furthest position is 20, the same limit that
// ScrollToIndex uses.
void UpdateScroll(HWND h, TreeState& s) {
    if (StyleOf(h) & TVS_NOSCROLL)
        return;
    auto visible = VisibleList(s);
    RECT c = ClientRectOf(h);
    SCROLLINFO si{sizeof(si),
                  SIF_RANGE | SIF_PAGE | SIF_POS,
                  0,
                  static_cast<int>(visible.size()) - 1,
                  static_cast<UINT>(std::max(c.bottom / std::max(ItemHeight(h, s), 1), 1)),
                  TopIndex(s, visible),
                  0};
    // An empty tree would otherwise give a maximum of -1.
    if (visible.empty())
        si.nMax = 0;
    SetScrollInfo(h, SB_VERT, &si, TRUE);
}

// Run after changes to the items or the layout. It makes top point at a visible item again, then
// updates the scroll bar and repaints.
void Changed(HWND h) {
    TreeState* s = State(h);
    if (!s)
        return;
    auto visible = VisibleList(*s);
    // The first shown item can vanish when a parent collapses; the view then returns to the start
    // of the list.
    if (s->top && std::find(visible.begin(), visible.end(), s->top) == visible.end())
        s->top = visible.empty() ? nullptr : visible.front();
    if (!s->top && !visible.empty())
        s->top = visible.front();
    // Comes after top is repaired, because the scroll position is read from it.
    UpdateScroll(h, *s);
    InvalidateRect(h, nullptr, TRUE);
}

// Accepts any index and limits it so that the last page stays full. With 30 items and a page of
// 10, index 35 becomes 20 and -3 becomes 0, so callers need not check the range.
void ScrollToIndex(HWND h, TreeState& s, int index) {
    auto visible = VisibleList(s);
    if (visible.empty())
        return;
    RECT c = ClientRectOf(h);
    int page = std::max(c.bottom / std::max(ItemHeight(h, s), 1), 1);
    int maxTop = std::max(0, static_cast<int>(visible.size()) - page);
    s.top = visible[static_cast<size_t>(std::clamp(index, 0, maxTop))];
    Changed(h);
}

// Opens the closed parents through Expand, with its notifications, and then scrolls as little as
// needed.
void EnsureVisible(HWND h, Node* n) {
    TreeState* s = State(h);
    if (!s || !n)
        return;
    for (Node* p = n->parent; p && p->parent; p = p->parent)
        if (!Expanded(p))
            Expand(h, p, TVE_EXPAND);
    // Expanding may have run owner code that removed the item or the window.
    s = State(h);
    if (!s || !s->live.count(n))
        return;
    auto visible = VisibleList(*s);
    int index = static_cast<int>(std::find(visible.begin(), visible.end(), n) - visible.begin());
    int top = TopIndex(*s, visible);
    RECT c = ClientRectOf(h);
    int page = std::max(c.bottom / std::max(ItemHeight(h, *s), 1), 1);
    // An item above the view becomes the first row, one below it the last full row. With a page of
    // 10 and top 0, index 12 makes the new top 3.
    if (index < top)
        ScrollToIndex(h, *s, index);
    else if (index >= top + page)
        ScrollToIndex(h, *s, index - page + 1);
}

// Draws the background and then the rows from top down to the bottom edge. The owner can take part
// through NM_CUSTOMDRAW, so state and items are checked again as the drawing goes on.
void Paint(HWND h) {
    TreeState* s = State(h);
    ControlPaint p(h, 0);
    if (!s)
        return;
    COLORREF bk = s->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->bk;
    HBRUSH back = CreateSolidBrush(bk);
    FillRect(p.dc, &p.client, back);
    DeleteObject(back);
    NMTVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    cd.nmcd.hdc = p.dc;
    cd.nmcd.rc = p.client;
    // The answer governs the whole pass: the owner can skip the default drawing, ask to be told of
    // each item, or ask for a message at the end.
    LRESULT wants = NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    if (!(s = State(h)) || (wants & CDRF_SKIPDEFAULT))
        return;
    auto visible = VisibleList(*s);
    int first = TopIndex(*s, visible);
    int ih = ItemHeight(h, *s);
    DWORD style = StyleOf(h);
    SetBkMode(p.dc, TRANSPARENT);
    // index runs through the visible list while row counts from 0 at the top of the window.
    for (int index = first, row = 0; index < static_cast<int>(visible.size()); ++index, ++row) {
        // Stops at the first row that starts below the client area, so a partly visible last row
        // is still drawn.
        if (row * ih >= p.client.bottom)
            break;
        // Drawing the previous row may have run owner code for its text or custom draw, and the
        // list was built before that.
        s = State(h);
        if (!s || !s->live.count(visible[static_cast<size_t>(index)]))
            return;
        Node* n = visible[static_cast<size_t>(index)];
        ItemParts parts = Parts(h, *s, n, row);
        // Without the focus the selection is shown just with TVS_SHOWSELALWAYS, and then in the
        // grey face color instead of the highlight color.
        bool selected = (n->state & TVIS_SELECTED) && (s->focused || (style & TVS_SHOWSELALWAYS));
        NMTVCUSTOMDRAW icd{};
        icd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        icd.nmcd.hdc = p.dc;
        icd.nmcd.rc = parts.row;
        icd.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(n);
        icd.nmcd.uItemState =
            (selected ? CDIS_SELECTED : 0) | ((n == s->caret && s->focused) ? CDIS_FOCUS : 0);
        icd.nmcd.lItemlParam = n->lParam;
        // These colors are proposals. The owner may change them in the item message, and the
        // drawing below reads them back from the same structure.
        icd.clrText = selected && s->focused
                          ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : (s->text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : s->text);
        icd.clrTextBk =
            selected ? (s->focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_3DFACE)) : bk;
        icd.iLevel = Level(n);
        LRESULT itemWants = CDRF_DODEFAULT;
        if (wants & CDRF_NOTIFYITEMDRAW) {
            itemWants = NotifyParent(h, NM_CUSTOMDRAW, &icd.nmcd.hdr);
            s = State(h);
            if (!s || !s->live.count(n))
                return;
            // The owner drew the row itself, so the loop goes on to the next one and no post-paint
            // message follows for this item.
            if (itemWants & CDRF_SKIPDEFAULT)
                continue;
        }
        if ((style & TVS_HASBUTTONS) && HasChildren(n) && parts.button.right > parts.button.left) {
            // A square of 9 pixels centred in the button slot: with indent 19 it starts 5 pixels
            // in, and with row height 20 it starts 5 pixels down.
            RECT box{parts.button.left + (s->indent - 9) / 2, parts.row.top + (ih - 9) / 2,
                     parts.button.left + (s->indent - 9) / 2 + 9, parts.row.top + (ih - 9) / 2 + 9};
            // A system brush is shared, so unlike the brushes created in this function it is not
            // deleted.
            HBRUSH frame = GetSysColorBrush(COLOR_GRAYTEXT);
            FrameRect(p.dc, &box, frame);
            int cy = (box.top + box.bottom) / 2, cx = (box.left + box.right) / 2;
            MoveToEx(p.dc, box.left + 2, cy, nullptr);
            // The horizontal stroke is the minus of an open item; a closed one gets the vertical
            // stroke too, which makes a plus.
            LineTo(p.dc, box.right - 2, cy);
            if (!Expanded(n)) {
                MoveToEx(p.dc, cx, box.top + 2, nullptr);
                LineTo(p.dc, cx, box.bottom - 2);
            }
        }
        // The state image number sits in bits 12 to 15: 0x2000 gives 2. Zero means the item has no
        // state image.
        UINT stateImage = (n->state & TVIS_STATEIMAGEMASK) >> 12;
        if (s->stateImages && stateImage > 0) {
            SIZE sz = ImageSize(s->stateImages);
            ImageList_Draw(s->stateImages, static_cast<int>(stateImage), p.dc, parts.stateIcon.left,
                           parts.row.top + (ih - sz.cy) / 2, ILD_TRANSPARENT);
        } else if ((style & TVS_CHECKBOXES) && stateImage > 0) {
            RECT box{parts.stateIcon.left + 1, parts.row.top + (ih - 13) / 2, parts.stateIcon.left + 14,
                     parts.row.top + (ih - 13) / 2 + 13};
            DrawFrameControl(p.dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (stateImage == 2 ? DFCS_CHECKED : 0));
        }
        if (s->normal) {
            SIZE sz = ImageSize(s->normal);
            // Chosen by the state bit alone, so a selected item keeps its selected image even when
            // the highlight is hidden for lack of focus.
            int image = (n->state & TVIS_SELECTED) ? n->selectedImage : n->image;
            ImageList_Draw(s->normal, image, p.dc, parts.icon.left, parts.row.top + (ih - sz.cy) / 2,
                           ILD_TRANSPARENT);
        }
        RECT label = (style & TVS_FULLROWSELECT)
                         ? RECT{parts.label.left, parts.row.top, parts.row.right, parts.row.bottom}
                         : parts.label;
        // The whole background has been filled already, so a label is filled just when its color
        // differs. CLR_NONE leaves what lies beneath.
        if (icd.clrTextBk != bk && icd.clrTextBk != CLR_NONE) {
            HBRUSH br = CreateSolidBrush(icd.clrTextBk);
            FillRect(p.dc, &label, br);
            DeleteObject(br);
        }
        SetTextColor(p.dc, icd.clrText);
        std::wstring t = NodeText(h, *s, n);
        HFONT bold = nullptr;
        HGDIOBJ oldFont = nullptr;
        // CDRF_NEWFONT means that the owner has selected a font of its own into the device
        // context, which the bold font must not replace.
        if ((n->state & TVIS_BOLD) && !(itemWants & CDRF_NEWFONT)) {
            LOGFONTW lf{};
            GetObjectW(ControlFont(h), sizeof(lf), &lf);
            lf.lfWeight = FW_BOLD;
            bold = CreateFontIndirectW(&lf);
            oldFont = SelectObject(p.dc, bold);
        }
        RECT tr{parts.label.left + 2, parts.row.top, parts.label.right, parts.row.bottom};
        // DT_NOPREFIX shows an ampersand in the text as it is rather than as an underline.
        DrawTextW(p.dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (bold) {
            // The old font goes back first, because a font must not be deleted while it is
            // selected in a device context.
            SelectObject(p.dc, oldFont);
            DeleteObject(bold);
        }
        if (icd.nmcd.uItemState & CDIS_FOCUS)
            DrawFocusRect(p.dc, &label);
        if (itemWants & CDRF_NOTIFYPOSTPAINT) {
            icd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            NotifyParent(h, NM_CUSTOMDRAW, &icd.nmcd.hdr);
        }
    }
    if (wants & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
}

// The sort is stable, so items that compare equal keep their order. With recurse set each level
// below is sorted by the same rule.
void SortChildren(Node* parent, const std::function<bool(Node*, Node*)>& less, bool recurse) {
    std::stable_sort(parent->kids.begin(), parent->kids.end(), less);
    if (recurse)
        for (Node* k : parent->kids)
            SortChildren(k, less, true);
}

void EndEdit(HWND h, bool cancel);

// Stands in front of the label edit's own procedure. Enter and loss of focus end the edit with its
// text, Escape cancels it.
LRESULT CALLBACK EditSubclass(HWND e, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND tree = GetParent(e);
    TreeState* s = State(tree);
    WNDPROC proc = s ? s->editProc : nullptr;
    // Claims every key, so that a dialog does not take Enter and Escape for its default and cancel
    // buttons.
    if (msg == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS;
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // EndEdit destroys this window, so the message is finished here and not passed on.
        EndEdit(tree, wParam == VK_ESCAPE);
        return 0;
    }
    // EndEdit clears s->edit before it destroys the window, so the focus loss caused by that
    // destruction does not end the edit a second time.
    if (msg == WM_KILLFOCUS && s && s->edit == e) {
        // The edit handles the focus loss first, while its window still exists.
        LRESULT r = proc ? CallWindowProcW(proc, e, msg, wParam, lParam) : 0;
        EndEdit(tree, false);
        return r;
    }
    return proc ? CallWindowProcW(proc, e, msg, wParam, lParam) : DefWindowProcW(e, msg, wParam, lParam);
}

// Opens an edit over the label. It returns null if the owner refuses, if the item is gone or if
// the item lies under a collapsed parent and so has no row.
HWND BeginEdit(HWND h, Node* n) {
    TreeState* s = State(h);
    if (!s || !n)
        return nullptr;
    // An edit in progress is completed first, not cancelled. Its notification may delete the item,
    // hence the checks that follow.
    EndEdit(h, false);
    s = State(h);
    if (!s || !s->live.count(n))
        return nullptr;
    NMTVDISPINFOW di{};
    FillItem(n, di.item);
    std::wstring text = NodeText(h, *s, n);
    // Must follow FillItem, which overwrites the mask.
    di.item.mask |= TVIF_TEXT;
    di.item.pszText = text.data();
    if (NotifyParent(h, TVN_BEGINLABELEDITW, &di.hdr))
        return nullptr;
    s = State(h);
    int row = 0;
    if (!s || !s->live.count(n) || !RowOf(*s, n, row))
        return nullptr;
    ItemParts parts = Parts(h, *s, n, row);
    // Placed exactly over the label, but at least 40 pixels wide so that a short or empty text can
    // still be edited.
    HWND e = CreateWindowExW(0, L"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                             parts.label.left, parts.label.top,
                             std::max<int>(parts.label.right - parts.label.left, 40),
                             parts.label.bottom - parts.label.top, h, nullptr, nullptr, nullptr);
    if (!e)
        return nullptr;
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont(h)), FALSE);
    // Recorded before the edit gets the focus, because EditSubclass finds its state and the
    // original procedure through these fields.
    s->edit = e;
    s->editing = n;
    s->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditSubclass)));
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, 0, -1);
    return e;
}

// Ends the edit in progress, if there is one. The owner gets the new text, or null on cancel, and
// the item takes the text just when the answer is nonzero.
void EndEdit(HWND h, bool cancel) {
    TreeState* s = State(h);
    if (!s || !s->edit)
        return;
    HWND e = s->edit;
    Node* n = s->editing;
    // Cleared before any message goes out, so a nested call made from the notification or the
    // focus change returns at once.
    s->edit = nullptr;
    s->editing = nullptr;
    // Read now, since the text is lost when the window is destroyed below.
    std::wstring text = TextOf(e);
    NMTVDISPINFOW di{};
    // If the item was deleted during the edit, the owner still gets the message, with a null
    // handle.
    FillItem(n && s->live.count(n) ? n : nullptr, di.item);
    di.item.mask |= TVIF_TEXT;
    di.item.pszText = cancel ? nullptr : text.data();
    di.item.cchTextMax = static_cast<int>(text.size() + 1);
    LRESULT accept = NotifyParent(h, TVN_ENDLABELEDITW, &di.hdr);
    s = State(h);
    if (s && !cancel && accept && n && s->live.count(n)) {
        // The accepted text is now stored in the item, so an item that used the text callback no
        // longer asks for it.
        n->text = text;
        n->textCallback = false;
        InvalidateRect(h, nullptr, TRUE);
    }
    DestroyWindow(e);
}

} // namespace

// The window procedure: window messages first, then the TVM_ requests. Handles from callers go
// through Find, and cases that use the state after a call that can notify the owner fetch it
// again.
LRESULT CALLBACK TreeViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // Made at WM_NCCREATE, so that the state exists for the messages that follow during
        // creation.
        auto st = std::make_unique<TreeState>();
        st->root.state = TVIS_EXPANDED;
        SetControl(h, std::move(st));
    }
    TreeState* s = State(h);
    LRESULT r = 0;
    if (FontMessage(h, s, msg, wParam, lParam, r)) {
        // Row height and label widths depend on the font.
        if (msg == WM_SETFONT)
            Changed(h);
        return r;
    }
    // Without a state, before creation or after WM_NCDESTROY, messages get the default handling.
    if (!s)
        return DefWindowProcW(h, msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY:
        // The edit is cancelled first, while its item still exists. Then the items are deleted one
        // by one, so the owner gets TVN_DELETEITEM for each and can release its data.
        EndEdit(h, true);
        if ((s = State(h)))
            DeleteNode(h, &s->root);
        return 0;
    case WM_NCDESTROY:
        SetControl(h, nullptr);
        break;
    case WM_SIZE:
        Changed(h);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased; Paint fills it, which avoids a flash between the two
        // steps.
        return 1;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(h, nullptr, TRUE);
        NotifyParent(h, NM_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        InvalidateRect(h, nullptr, TRUE);
        NotifyParent(h, NM_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        // Ending the edit and taking the focus both notify the owner, so the state is fetched
        // again before the hit test.
        EndEdit(h, false);
        SetFocus(h);
        if (!(s = State(h)))
            return 0;
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags;
        Node* n = HitTest(h, *s, pt, flags);
        s->down = n;
        s->downPoint = pt;
        s->downRight = msg == WM_RBUTTONDOWN;
        s->pressed = true;
        // Just the left button acts on the item. A right press is recorded for the click
        // notification and leaves the selection alone.
        if (msg == WM_LBUTTONDOWN && n) {
            if (flags & TVHT_ONITEMBUTTON) {
                Expand(h, n, TVE_TOGGLE);
            } else if ((flags & TVHT_ONITEMSTATEICON) && (StyleOf(h) & TVS_CHECKBOXES)) {
                UINT image = (n->state & TVIS_STATEIMAGEMASK) >> 12;
                // A checked box (2) becomes 1, and any other image becomes 2.
                SetState(h, n, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), TVIS_STATEIMAGEMASK);
            } else if ((flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON)) ||
                       ((flags & TVHT_ONITEMRIGHT) && (StyleOf(h) & TVS_FULLROWSELECT))) {
                Select(h, n, TVC_BYMOUSE);
            }
        }
        // With the mouse captured, the release arrives here even if it happens outside the window.
        SetCapture(h);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (GetCapture() == h)
            ReleaseCapture();
        // A release counts as a click just after a press of the same button: left down followed by
        // right up is ignored and leaves the press pending.
        if (!s->pressed || s->downRight != (msg == WM_RBUTTONUP))
            return 0;
        s->pressed = false;
        if (NotifyParent(h, msg == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK) == 0 && msg == WM_RBUTTONUP)
            break; // DefWindowProc makes the WM_CONTEXTMENU
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags;
        // The hit is taken before the owner is told; since the handler may delete the item, it is
        // looked up in live before use.
        Node* n = HitTest(h, *s, pt, flags);
        if (NotifyParent(h, NM_DBLCLK))
            return 0;
        if ((s = State(h)) && n && s->live.count(n) && (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON)))
            Expand(h, n, TVE_TOGGLE);
        return 0;
    }
    case WM_KEYDOWN: {
        NMTVKEYDOWN kd{};
        kd.wVKey = static_cast<WORD>(wParam);
        // The owner sees the key before the tree acts on it. Its answer is not used, so the key is
        // handled in either case.
        NotifyParent(h, TVN_KEYDOWN, &kd.hdr);
        if (!(s = State(h)))
            return 0;
        auto visible = VisibleList(*s);
        if (visible.empty())
            return 0;
        // Without a selection this is -1, so both Down and Up lead to the first item: -1 + 1 is 0,
        // and -2 is limited to 0.
        int cur =
            s->caret ? static_cast<int>(std::find(visible.begin(), visible.end(), s->caret) - visible.begin())
                     : -1;
        Node* target = nullptr;
        switch (wParam) {
        case VK_UP:
            target = visible[static_cast<size_t>(std::max(cur - 1, 0))];
            break;
        case VK_DOWN:
            target = visible[static_cast<size_t>(std::min(cur + 1, static_cast<int>(visible.size()) - 1))];
            break;
        case VK_HOME:
            target = visible.front();
            break;
        case VK_END:
            target = visible.back();
            break;
        case VK_LEFT:
            // An open item closes; otherwise the selection moves to the parent. A top-level item
            // stays where it is, because its parent is the hidden root.
            if (s->caret && Expanded(s->caret) && HasChildren(s->caret))
                Expand(h, s->caret, TVE_COLLAPSE);
            else if (s->caret && s->caret->parent && s->caret->parent->parent)
                target = s->caret->parent;
            break;
        case VK_RIGHT:
            // The mirror of Left: a closed item opens, and an open one passes the selection to its
            // first child.
            if (s->caret && !Expanded(s->caret))
                Expand(h, s->caret, TVE_EXPAND);
            else if (s->caret && !s->caret->kids.empty())
                target = s->caret->kids.front();
            break;
        case VK_ADD:
            if (s->caret)
                Expand(h, s->caret, TVE_EXPAND);
            break;
        case VK_SUBTRACT:
            if (s->caret)
                Expand(h, s->caret, TVE_COLLAPSE);
            break;
        case VK_SPACE:
            if (s->caret && (StyleOf(h) & TVS_CHECKBOXES)) {
                UINT image = (s->caret->state & TVIS_STATEIMAGEMASK) >> 12;
                SetState(h, s->caret, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), TVIS_STATEIMAGEMASK);
            }
            break;
        case VK_RETURN:
            NotifyParent(h, NM_RETURN);
            break;
        case VK_F2:
            if (s->caret && (StyleOf(h) & TVS_EDITLABELS))
                BeginEdit(h, s->caret);
            break;
        default:
            break;
        }
        // Scrolls just when the owner has let the selection change.
        if (target && Select(h, target, TVC_BYKEYBOARD))
            EnsureVisible(h, target);
        return 0;
    }
    case WM_VSCROLL: {
        auto visible = VisibleList(*s);
        int top = TopIndex(*s, visible);
        RECT c = ClientRectOf(h);
        int page = std::max(c.bottom / std::max(ItemHeight(h, *s), 1), 1);
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            --top;
            break;
        case SB_LINEDOWN:
            ++top;
            break;
        case SB_PAGEUP:
            top -= page;
            break;
        case SB_PAGEDOWN:
            top += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            top = HIWORD(wParam);
            break;
        case SB_TOP:
            top = 0;
            break;
        case SB_BOTTOM:
            // One past the last item; ScrollToIndex limits it to the last full page.
            top = static_cast<int>(visible.size());
            break;
        default:
            return 0;
        }
        ScrollToIndex(h, *s, top);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        auto visible = VisibleList(*s);
        // Three rows for each notch of the wheel. Turning up gives a positive delta, so a delta of
        // 120 with the top at 10 makes it 7.
        ScrollToIndex(h, *s, TopIndex(*s, visible) - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
        return 0;
    }

    case TVM_INSERTITEMW: {
        auto* in = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        if (!in)
            return 0;
        // A null parent or TVI_ROOT means the top level, while an unknown handle makes the insert
        // fail.
        Node* parent = (in->hParent == TVI_ROOT || !in->hParent) ? &s->root : Find(*s, in->hParent);
        if (!parent)
            return 0;
        auto node = std::make_unique<Node>();
        Apply(*node, in->itemex);
        // The selected bit is dropped, because Select keeps it in step with caret. An item is
        // selected after its insertion by a separate message.
        if (in->itemex.mask & TVIF_STATE)
            node->state = (in->itemex.state & in->itemex.stateMask) & ~TVIS_SELECTED;
        // With check boxes each item starts with image 1, unchecked, unless the caller gave a
        // state image.
        if ((StyleOf(h) & TVS_CHECKBOXES) && !(node->state & TVIS_STATEIMAGEMASK))
            node->state |= INDEXTOSTATEIMAGEMASK(1);
        node->parent = parent;
        Node* n = node.get();
        auto& kids = parent->kids;
        if (in->hInsertAfter == TVI_FIRST) {
            kids.insert(kids.begin(), n);
        } else if (in->hInsertAfter == TVI_SORT && !n->textCallback) {
            // Goes in before the first sibling with a greater text, so equal texts keep their
            // order of insertion. This relies on the siblings being sorted already; callback items
            // are passed over.
            auto at = std::find_if(kids.begin(), kids.end(), [&](Node* k) {
                return !k->textCallback && CompareNoCase(n->text, k->text) < 0;
            });
            kids.insert(at, n);
        } else if (in->hInsertAfter == TVI_LAST || in->hInsertAfter == TVI_SORT ||
                   in->hInsertAfter == TVI_ROOT || !in->hInsertAfter) {
            kids.push_back(n);
        } else {
            // A handle that is unknown or belongs to another parent is not found among these
            // children, and the item then goes to the end.
            Node* after = Find(*s, in->hInsertAfter);
            auto at = std::find(kids.begin(), kids.end(), after);
            if (at == kids.end())
                kids.push_back(n);
            else
                kids.insert(at + 1, n);
        }
        // n stays valid when the owning pointer moves into the list, since the node itself does
        // not move.
        s->live.insert(n);
        s->owned.push_back(std::move(node));
        Changed(h);
        return reinterpret_cast<LRESULT>(H(n));
    }
    case TVM_DELETEITEM: {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        Node* n = (item == TVI_ROOT || !item) ? &s->root : Find(*s, item);
        if (!n)
            return FALSE;
        bool hadCaret = false;
        // Finds out beforehand whether the selection lies in the branch, because DeleteNode clears
        // caret without a notification.
        for (Node* c = s->caret; c; c = c->parent)
            if (c == n)
                hadCaret = true;
        DeleteNode(h, n);
        // Reports the lost selection with both items empty. If a handler selected another item
        // during the deletion, Select has already reported that one.
        if (hadCaret && (s = State(h)) && !s->caret)
            NotifyTree(h, TVN_SELCHANGEDW, TVC_UNKNOWN, nullptr, nullptr);
        Changed(h);
        return TRUE;
    }
    case TVM_EXPAND:
        return Expand(h, Find(*s, reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam));
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return FALSE;
        HTREEITEM asked = nullptr;
        // The caller puts the item handle in the first bytes of the rectangle that will receive
        // the answer, so it is copied out before the rectangle is overwritten.
        std::memcpy(&asked, rect, sizeof(asked));
        Node* n = Find(*s, asked);
        int row = 0;
        if (!n || !RowOf(*s, n, row))
            return FALSE;
        // A nonzero wParam asks for the label alone, zero for the whole row.
        ItemParts parts = Parts(h, *s, n, row);
        *rect = wParam ? parts.label : parts.row;
        return TRUE;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(s->live.size());
    case TVM_GETINDENT:
        return s->indent;
    case TVM_SETINDENT:
        // Paint and Parts divide up the row by this width, so it is kept at 5 or more.
        s->indent = std::max(static_cast<int>(wParam), 5);
        Changed(h);
        return 0;
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? s->stateImages : s->normal);
    case TVM_SETIMAGELIST: {
        HIMAGELIST& slot = wParam == TVSIL_STATE ? s->stateImages : s->normal;
        // The earlier list is handed back to the caller and not destroyed here.
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        Changed(h);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
        Node* n = Find(*s, reinterpret_cast<HTREEITEM>(lParam));
        // Only the visible-item steps need the visible items.
        const bool visibleStep = wParam == TVGN_FIRSTVISIBLE || wParam == TVGN_NEXTVISIBLE ||
                                 wParam == TVGN_PREVIOUSVISIBLE || wParam == TVGN_LASTVISIBLE;
        const std::vector<Node*> visible = visibleStep ? VisibleList(*s) : std::vector<Node*>();
        // Steps to a neighbour among the children of one parent and gives null past either end or
        // for an unknown item.
        auto next = [&](Node* from, int step) -> Node* {
            if (!from || !from->parent)
                return nullptr;
            auto& sib = from->parent->kids;
            // The hint is used just if it really points at the starting item; otherwise the
            // children are searched. Inserts, deletes and sorts can therefore leave the hint
            // outdated without harm.
            const size_t at =
                s->siblingHint < sib.size() && sib[s->siblingHint] == from
                    ? s->siblingHint
                    : static_cast<size_t>(std::find(sib.begin(), sib.end(), from) - sib.begin());
            // Signed, so that a step back from the first child gives -1 and is caught below.
            const long i = static_cast<long>(at) + step;
            if (i < 0 || i >= static_cast<long>(sib.size()))
                return nullptr;
            s->siblingHint = static_cast<size_t>(i);
            return sib[static_cast<size_t>(i)];
        };
        Node* out = nullptr;
        switch (wParam) {
        case TVGN_ROOT:
            out = s->root.kids.empty() ? nullptr : s->root.kids.front();
            break;
        case TVGN_NEXT:
            out = next(n, 1);
            break;
        case TVGN_PREVIOUS:
            out = next(n, -1);
            break;
        case TVGN_PARENT:
            out = n && n->parent != &s->root ? n->parent : nullptr;
            break;
        case TVGN_CHILD: {
            // A null handle or TVI_ROOT asks for the first top-level item, while an unknown handle
            // gives nothing.
            Node* p =
                n ? n : (lParam == 0 || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT ? &s->root : nullptr);
            out = p && !p->kids.empty() ? p->kids.front() : nullptr;
            break;
        }
        case TVGN_FIRSTVISIBLE:
            out = s->top ? s->top : (visible.empty() ? nullptr : visible.front());
            break;
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
            // An unknown item, or one under a collapsed parent, is not in the list and has no
            // visible neighbour.
            auto it = std::find(visible.begin(), visible.end(), n);
            if (it != visible.end()) {
                int i = static_cast<int>(it - visible.begin()) + (wParam == TVGN_NEXTVISIBLE ? 1 : -1);
                out = i >= 0 && i < static_cast<int>(visible.size()) ? visible[static_cast<size_t>(i)]
                                                                     : nullptr;
            }
            break;
        }
        case TVGN_LASTVISIBLE:
            out = visible.empty() ? nullptr : visible.back();
            break;
        case TVGN_DROPHILITE:
            out = s->dropHilite;
            break;
        case TVGN_CARET:
            out = s->caret;
            break;
        default:
            break;
        }
        return reinterpret_cast<LRESULT>(out ? H(out) : nullptr);
    }
    case TVM_SELECTITEM: {
        Node* n = Find(*s, reinterpret_cast<HTREEITEM>(lParam));
        // A null handle is allowed and clears the selection or the drop highlight; an unknown one
        // fails.
        if (lParam && !n)
            return FALSE;
        // The action is in the low byte, so flags above it are ignored.
        switch (wParam & 0xFF) {
        case TVGN_CARET: {
            bool ok = Select(h, n, TVC_UNKNOWN);
            if (ok && n)
                EnsureVisible(h, n);
            return ok;
        }
        case TVGN_DROPHILITE:
            // The highlight belongs to one item at a time, so the old one loses its bit first.
            // dropHilite and the bit must change together.
            if (s->dropHilite)
                s->dropHilite->state &= ~TVIS_DROPHILITED;
            s->dropHilite = n;
            if (n)
                n->state |= TVIS_DROPHILITED;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TVGN_FIRSTVISIBLE: {
            auto visible = VisibleList(*s);
            auto it = std::find(visible.begin(), visible.end(), n);
            if (it == visible.end())
                return FALSE;
            // Near the end of the list the item does not reach the top row, because the last page
            // is kept full.
            ScrollToIndex(h, *s, static_cast<int>(it - visible.begin()));
            return TRUE;
        }
        default:
            return FALSE;
        }
    }
    case TVM_GETITEMW: {
        auto* out = reinterpret_cast<TVITEMEXW*>(lParam);
        Node* n = out ? Find(*s, out->hItem) : nullptr;
        if (!n)
            return FALSE;
        Copy(h, *s, *n, *out);
        return TRUE;
    }
    case TVM_SETITEMW: {
        auto* in = reinterpret_cast<const TVITEMEXW*>(lParam);
        Node* n = in ? Find(*s, in->hItem) : nullptr;
        if (!n)
            return FALSE;
        Apply(*n, *in);
        if (in->mask & TVIF_STATE) {
            // Selection is split off from the other state bits: SetState writes those, and Select
            // handles the selected bit so that the owner can refuse and caret stays right.
            UINT mask = in->stateMask & ~TVIS_SELECTED;
            SetState(h, n, in->state, mask);
            // SetState may have notified the owner about the check box, so the item is looked up
            // again before it is selected.
            if ((s = State(h)) && s->live.count(n) && (in->stateMask & TVIS_SELECTED)) {
                if (in->state & TVIS_SELECTED)
                    Select(h, n, TVC_UNKNOWN);
                else if (s->caret == n)
                    Select(h, nullptr, TVC_UNKNOWN);
            }
        }
        Changed(h);
        return TRUE;
    }
    case TVM_GETITEMSTATE: {
        Node* n = Find(*s, reinterpret_cast<HTREEITEM>(wParam));
        return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        Node* n = HitTest(h, *s, info->pt, info->flags);
        info->hItem = n ? H(n) : nullptr;
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_ENSUREVISIBLE:
        EnsureVisible(h, Find(*s, reinterpret_cast<HTREEITEM>(lParam)));
        return TRUE;
    case TVM_SORTCHILDREN: {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        Node* n = (item == TVI_ROOT || !item) ? &s->root : Find(*s, item);
        if (!n)
            return FALSE;
        SortChildren(
            n, [&](Node* a, Node* b) { return CompareNoCase(a->text, b->text) < 0; }, wParam != 0);
        Changed(h);
        return TRUE;
    }
    case TVM_SORTCHILDRENCB: {
        auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
        if (!sort || !sort->lpfnCompare)
            return FALSE;
        Node* n = (sort->hParent == TVI_ROOT || !sort->hParent) ? &s->root : Find(*s, sort->hParent);
        if (!n)
            return FALSE;
        // The owner's function compares the lParam values of two items, and a negative result puts
        // the first one ahead.
        SortChildren(
            n, [&](Node* a, Node* b) { return sort->lpfnCompare(a->lParam, b->lParam, sort->lParam) < 0; },
            wParam != 0);
        Changed(h);
        return TRUE;
    }
    case TVM_GETVISIBLECOUNT: {
        RECT c = ClientRectOf(h);
        // Counts whole rows: a height of 110 with rows of 20 gives 5.
        return c.bottom / std::max(ItemHeight(h, *s), 1);
    }
    case TVM_SETITEMHEIGHT: {
        int old = ItemHeight(h, *s);
        // -1 goes back to the computed height. The value is narrowed to 16 bits for the
        // comparison, so both a 16-bit and a wider -1 are recognised.
        s->itemHeight = static_cast<int>(static_cast<short>(wParam)) == -1 ? 0 : static_cast<int>(wParam);
        Changed(h);
        return old;
    }
    case TVM_GETITEMHEIGHT:
        return ItemHeight(h, *s);
    case TVM_SETBKCOLOR: {
        // Callers use -1 for the system color, while the state holds CLR_DEFAULT; the value is
        // converted in both directions.
        COLORREF old = s->bk == CLR_DEFAULT ? static_cast<COLORREF>(-1) : s->bk;
        s->bk = static_cast<COLORREF>(lParam) == static_cast<COLORREF>(-1) ? CLR_DEFAULT
                                                                           : static_cast<COLORREF>(lParam);
        InvalidateRect(h, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case TVM_GETBKCOLOR:
        return s->bk == CLR_DEFAULT ? static_cast<LRESULT>(-1) : static_cast<LRESULT>(s->bk);
    case TVM_SETTEXTCOLOR: {
        COLORREF old = s->text == CLR_DEFAULT ? static_cast<COLORREF>(-1) : s->text;
        s->text = static_cast<COLORREF>(lParam) == static_cast<COLORREF>(-1) ? CLR_DEFAULT
                                                                             : static_cast<COLORREF>(lParam);
        InvalidateRect(h, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case TVM_GETTEXTCOLOR:
        return s->text == CLR_DEFAULT ? static_cast<LRESULT>(-1) : static_cast<LRESULT>(s->text);
    case TVM_SETLINECOLOR: {
        COLORREF old = s->line;
        s->line = static_cast<COLORREF>(lParam);
        return static_cast<LRESULT>(old);
    }
    case TVM_GETLINECOLOR:
        return static_cast<LRESULT>(s->line);
    case TVM_SETEXTENDEDSTYLE: {
        DWORD old = s->exStyle;
        // wParam selects the bits to change and lParam gives their values. With old style 5, mask
        // 6 and value 2 the result is 3.
        s->exStyle = (s->exStyle & ~static_cast<DWORD>(wParam)) |
                     (static_cast<DWORD>(lParam) & static_cast<DWORD>(wParam));
        return static_cast<LRESULT>(old);
    }
    case TVM_GETEXTENDEDSTYLE:
        return s->exStyle;
    case TVM_SETTOOLTIPS: {
        HWND old = s->tooltips;
        s->tooltips = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(s->tooltips);
    case TVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(BeginEdit(h, Find(*s, reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(s->edit);
    case TVM_ENDEDITLABELNOW:
        // A nonzero wParam cancels the edit, zero offers its text to the owner.
        EndEdit(h, wParam != 0);
        return TRUE;
    default:
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

// Initialising this constant registers the window class when the program starts. CS_DBLCLKS is
// needed for the window to receive WM_LBUTTONDBLCLK.
const bool kRegistered =
    RegisterSystemClass(WC_TREEVIEWW, TreeViewProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, 0);

} // namespace

} // namespace win32::user
