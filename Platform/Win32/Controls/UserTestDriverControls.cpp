// The test driver's work on the common controls: choosing the items of list boxes, combo
// boxes, list views and tree views as a user does, and reading their items, cells, checks
// and selection back. The rest of the driver (finding, input, the clock) is the window
// layer's own (UserTestDriver.cpp).
#include "UserTestDriver.h"

#include "Text.h"
#include "UserControls.h"

#include <cstring>
#include <functional>

namespace win32test {

namespace {

// Selects items by clicking where a control says they are, and reads contents back through the
// controls' own messages. Both Select overloads end in the same path: a text is first turned into
// an index or a tree item, the item is scrolled into view, its rectangle is asked for and its
// centre is clicked. Tree views have no indexes, so TreeItems supplies an order that selecting,
// listing and check reading share. Controls are told apart by window class, and an unknown class
// gives false, 0, -1 or an empty list.
POINT CentreOf(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Walks the tree depth first, parents before their children, collapsed branches included. With A
// holding A1 and A2, followed by B, the order is A, A1, A2, B, so index 3 means B. Adding or
// removing an item shifts the indexes after it.
std::vector<HTREEITEM> TreeItems(HWND tree) {
    std::vector<HTREEITEM> out;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM parent) {
        for (HTREEITEM c = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
             c; c = reinterpret_cast<HTREEITEM>(
                    SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c)))) {
            out.push_back(c);
            walk(c);
        }
    };
    walk(TVI_ROOT);
    return out;
}

// The buffer starts zeroed, so a failed message gives an empty string. A text longer than 1023
// characters is cut.
std::wstring TreeText(HWND tree, HTREEITEM item) {
    wchar_t buf[1024] = {};
    TVITEMEXW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = 1024;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return buf;
}

std::wstring ListViewText(HWND lv, int row, int column) {
    wchar_t buf[1024] = {};
    LVITEMW it{};
    it.iSubItem = column;
    it.pszText = buf;
    it.cchTextMax = 1024;
    SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return buf;
}

} // namespace

// True means that the click was made, not that the selection was checked afterwards; Selection can
// tell that.
bool UiDriver::Select(HWND hwnd, int index) {
    if (!hwnd || index < 0)
        return false;
    if (IsClass(hwnd, L"ListBox")) {
        if (index >= static_cast<int>(SendMessageW(hwnd, LB_GETCOUNT, 0, 0)))
            return false;
        RECT r{};
        SendMessageW(hwnd, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        RECT c{};
        GetClientRect(hwnd, &c);
        // A partly hidden row counts as hidden too, since its centre may lie outside the client
        // area.
        if (r.top < 0 || r.bottom > c.bottom) {
            Act(hwnd, [&] { SendMessageW(hwnd, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0); });
            // The first rectangle is stale after scrolling. It must be asked for again rather than
            // assumed to be at the top, because a list near its end cannot scroll that far.
            SendMessageW(hwnd, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        }
        return Click(hwnd, CentreOf(r));
    }
    if (IsClass(hwnd, L"ComboBox")) {
        if (index >= static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0)))
            return false;
        COMBOBOXINFO info{};
        info.cbSize = sizeof(info);
        SendMessageW(hwnd, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info));
        // The button toggles the list, so it is clicked only while the list is closed; a second
        // click would shut it.
        if (!SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0) && !Click(hwnd, CentreOf(info.rcButton)))
            return false;
        // info starts zeroed, so a combo box that did not answer leaves hwndList null and ends
        // here, as does a list that failed to open.
        if (!info.hwndList || !IsWindowVisible(info.hwndList))
            return false;
        RECT r{};
        // The dropped list is a window of its own: the rectangle is in its coordinates, and the
        // click below goes to it, not to the combo box.
        SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        RECT c{};
        GetClientRect(info.hwndList, &c);
        if (r.top < 0 || r.bottom > c.bottom) {
            Act(hwnd, [&] { SendMessageW(info.hwndList, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0); });
            SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index),
                         reinterpret_cast<LPARAM>(&r));
        }
        return Click(info.hwndList, CentreOf(r));
    }
    if (IsClass(hwnd, WC_LISTVIEWW)) {
        if (index >= static_cast<int>(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0)))
            return false;
        // FALSE refuses a partly visible row, so the list scrolls until the whole row shows.
        Act(hwnd, [&] { SendMessageW(hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE); });
        RECT r{};
        // LVM_GETITEMRECT reads from left which part is wanted. The label is the part where a
        // click selects; the row's other parts may hold a check box.
        r.left = LVIR_LABEL;
        SendMessageW(hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        return Click(hwnd, CentreOf(r));
    }
    if (IsClass(hwnd, WC_TREEVIEWW)) {
        auto items = TreeItems(hwnd);
        return index < static_cast<int>(items.size()) &&
               SelectTreeItem(hwnd, items[static_cast<size_t>(index)]);
    }
    return false;
}

bool UiDriver::Select(HWND hwnd, std::wstring_view text) {
    if (!hwnd)
        return false;
    // A string_view need not end in a null, and the messages below need a terminated string.
    std::wstring t(text);
    // The search starts at -1, before the first item, so the first of several equal texts wins. No
    // match gives -1, which the index overload turns into false.
    if (IsClass(hwnd, L"ListBox"))
        return Select(hwnd, static_cast<int>(SendMessageW(hwnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                          reinterpret_cast<LPARAM>(t.c_str()))));
    if (IsClass(hwnd, L"ComboBox"))
        return Select(hwnd, static_cast<int>(SendMessageW(hwnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                          reinterpret_cast<LPARAM>(t.c_str()))));
    if (IsClass(hwnd, WC_LISTVIEWW)) {
        LVFINDINFOW fi{};
        fi.flags = LVFI_STRING;
        fi.psz = t.c_str();
        return Select(hwnd, static_cast<int>(SendMessageW(hwnd, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                          reinterpret_cast<LPARAM>(&fi))));
    }
    if (IsClass(hwnd, WC_TREEVIEWW)) {
        // Trees have no exact-text search message, so the texts are compared one by one in
        // TreeItems order.
        for (HTREEITEM item : TreeItems(hwnd))
            if (TreeText(hwnd, item) == t)
                return SelectTreeItem(hwnd, item);
    }
    return false;
}

bool UiDriver::SelectTreeItem(HWND tree, HTREEITEM item) {
    if (!tree || !item)
        return false;
    // Also expands the collapsed parents of the item; without that it would have no rectangle.
    Act(tree, [&] { SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)); });
    RECT r{};
    std::memcpy(&r, &item, sizeof(item)); // the item goes in where the rectangle comes back
    // TRUE asks for the text's rectangle alone, so the click does not land on the expand button or
    // the check box.
    if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)))
        return false;
    return Click(tree, CentreOf(r));
}

std::vector<std::wstring> UiDriver::Items(HWND hwnd) {
    std::vector<std::wstring> out;
    // ComboLBox is the dropped list of a combo box and answers the LB_ messages, as a plain list
    // box does.
    if (IsClass(hwnd, L"ListBox") || IsClass(hwnd, L"ComboLBox") || IsClass(hwnd, L"ComboBox")) {
        bool combo = IsClass(hwnd, L"ComboBox");
        int n = static_cast<int>(SendMessageW(hwnd, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            int len = static_cast<int>(
                SendMessageW(hwnd, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
            // One more place for the terminator: a length of 5 makes a buffer of 6, cut back to 5
            // below. An error length of -1 counts as 0.
            std::wstring s(static_cast<size_t>(std::max(len, 0)) + 1, L'\0');
            len = static_cast<int>(SendMessageW(hwnd, combo ? CB_GETLBTEXT : LB_GETTEXT,
                                                static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data())));
            s.resize(static_cast<size_t>(std::max(len, 0)));
            out.push_back(s);
        }
    } else if (IsClass(hwnd, WC_LISTVIEWW)) {
        int n = static_cast<int>(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            out.push_back(ListViewText(hwnd, i, 0));
    } else if (IsClass(hwnd, WC_TREEVIEWW)) {
        for (HTREEITEM item : TreeItems(hwnd))
            out.push_back(TreeText(hwnd, item));
    }
    return out;
}

// Goes by column index, whatever order the user has dragged the columns into. A list without a
// header, or with an empty one, is read as one column.
std::vector<std::wstring> UiDriver::Cells(HWND listView, int row) {
    std::vector<std::wstring> out;
    HWND header = reinterpret_cast<HWND>(SendMessageW(listView, LVM_GETHEADER, 0, 0));
    int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    for (int c = 0; c < std::max(columns, 1); ++c)
        out.push_back(ListViewText(listView, row, c));
    return out;
}

// Gives the raw button state: 0 unchecked, 1 checked, 2 indeterminate.
int UiDriver::Checked(HWND hwnd) {
    return static_cast<int>(SendMessageW(hwnd, BM_GETCHECK, 0, 0));
}

// The state image number sits in bits 12 to 15, where 1 is an empty box and 2 a ticked one: 0x2000
// >> 12 is 2, so checked. A list without check boxes has 0 there and reads as unchecked.
int UiDriver::ItemChecked(HWND hwnd, int index) {
    if (IsClass(hwnd, WC_LISTVIEWW))
        return static_cast<int>(
            ((SendMessageW(hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK)) >> 12) ==
            2);
    if (IsClass(hwnd, WC_TREEVIEWW)) {
        auto items = TreeItems(hwnd);
        if (index < 0 || index >= static_cast<int>(items.size()))
            return 0;
        LRESULT st =
            SendMessageW(hwnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(items[static_cast<size_t>(index)]),
                         TVIS_STATEIMAGEMASK);
        return static_cast<int>((st >> 12) == 2);
    }
    return 0;
}

int UiDriver::Selection(HWND hwnd) {
    if (IsClass(hwnd, L"ListBox"))
        return static_cast<int>(SendMessageW(hwnd, LB_GETCURSEL, 0, 0));
    if (IsClass(hwnd, L"ComboBox"))
        return static_cast<int>(SendMessageW(hwnd, CB_GETCURSEL, 0, 0));
    // The search from -1 finds the first selected row when several are selected.
    if (IsClass(hwnd, WC_LISTVIEWW))
        return static_cast<int>(SendMessageW(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    // Tree views end here too; their selection is an item, not an index.
    return -1;
}

} // namespace win32test
