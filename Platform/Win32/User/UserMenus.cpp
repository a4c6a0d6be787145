// Menus: menu handles with their items, menu templates, and the modal pop-up menu (its
// answer scripted by tests).
#include "UserInternal.h"
#include "UserTestHooks.h"

#include "LastError.h"
#include "TestHooks.h"
#include "Text.h"

#include <algorithm>
#include <cstring>

namespace win32::user {

namespace {

// One entry of a menu, copied by value into its menu's vector. A non-null sub marks an entry that
// opens a pop-up; built from MF_ flags, such an entry keeps id 0, which is why the look-ups by
// command pass over it.
struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    // A handle, not a pointer: it is resolved through Get at each use, so a sub-menu destroyed on
    // its own is simply not found.
    HMENU sub = nullptr;
    std::wstring text;
    HBITMAP bitmap = nullptr;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
    ULONG_PTR data = 0;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
    UINT defaultItem = static_cast<UINT>(-1);
};

// The table of live menus. The one lock guards the map and also the items of each menu in it, so
// code that holds a Menu from Get still takes the lock before touching its items.
struct Menus {
    std::recursive_mutex lock; // item look-ups walk into sub-menus
    // Keyed by the handle's numeric value. The shared pointer keeps a menu usable for a caller
    // that already has it when DestroyMenu drops the entry.
    std::map<uintptr_t, std::shared_ptr<Menu>> all;
    uintptr_t next = 0x00A00000;
};

// Made on first use and never freed, so menu calls that run during static destruction still find
// the table.
Menus& T() {
    static Menus* m = new Menus;
    return *m;
}

// Guards the scripted answers and the recorded calls below. TrackPopupMenuEx takes it and the menu
// lock in separate blocks, never one inside the other.
std::mutex g_scriptLock;
// Answers waiting for pop-up menus, first in, first out; each tracked menu takes one.
std::deque<UINT>* g_script = new std::deque<UINT>;
std::vector<win32test::PopupMenuCall>* g_calls = new std::vector<win32test::PopupMenuCall>;

// Registered during static initialisation. The two containers are defined above it in the same
// file and so exist before the hook can run. A reset empties the script and the records but leaves
// the menus alone.
const bool kResetRegistered = win32test::RegisterResetHook([] {
    std::lock_guard guard(g_scriptLock);
    g_script->clear();
    g_calls->clear();
});

// Handles are plain numbers handed out in steps of 4: the first menu gets 0x00A00000, the next
// 0x00A00004. A destroyed menu's number is not given out again, so a stale handle does not come to
// name a newer menu.
HMENU NewMenu(bool popup) {
    auto m = std::make_shared<Menu>();
    m->popup = popup;
    auto& t = T();
    std::lock_guard guard(t.lock);
    uintptr_t id = t.next;
    t.next += 4;
    t.all[id] = m;
    return reinterpret_cast<HMENU>(id);
}

// Null for an unknown, destroyed or null handle. The lock is released on return, so the result
// keeps the menu alive but does not protect its items.
std::shared_ptr<Menu> Get(HMENU h) {
    auto& t = T();
    std::lock_guard guard(t.lock);
    auto it = t.all.find(reinterpret_cast<uintptr_t>(h));
    return it == t.all.end() ? nullptr : it->second;
}

// The item a position or command names; by command the search goes into sub-menus.
MenuItem* Locate(const std::shared_ptr<Menu>& m, UINT item, bool byPosition,
                 std::shared_ptr<Menu>* owner = nullptr, size_t* index = nullptr) {
    // A null menu is accepted so that callers can pass Get's result unchecked and decide
    // afterwards which error to report. Callers hold the menu lock for as long as they use the
    // returned pointer, because it points into the items vector and an insertion or removal can
    // invalidate it.
    if (!m)
        return nullptr;
    // A position counts only within this menu; sub-menus are not entered.
    if (byPosition) {
        if (item >= m->items.size())
            return nullptr;
        if (owner)
            *owner = m;
        if (index)
            *index = item;
        return &m->items[item];
    }
    // This menu's own commands win over equal ids deeper down. Separators and pop-up entries are
    // skipped, since both usually carry id 0 and would otherwise answer a search for command 0.
    for (size_t i = 0; i < m->items.size(); ++i) {
        auto& it = m->items[i];
        if (!it.sub && !(it.type & MFT_SEPARATOR) && it.id == item) {
            if (owner)
                *owner = m;
            if (index)
                *index = i;
            return &it;
        }
    }
    // Depth first, in item order. The owner and index are filled in by the level that finds the
    // item, so they describe the sub-menu that really holds it, not the menu the search began
    // with.
    for (auto& it : m->items)
        if (it.sub)
            if (MenuItem* found = Locate(Get(it.sub), item, false, owner, index))
                return found;
    // Tried last, so a real command id is preferred to a handle of equal value. The handle is
    // compared at full width and can match because NewMenu's numbers start low enough to fit in a
    // UINT.
    for (size_t i = 0; i < m->items.size(); ++i) {
        // A pop-up can be named by its handle as a command.
        if (m->items[i].sub && reinterpret_cast<UINT_PTR>(m->items[i].sub) == item) {
            if (owner)
                *owner = m;
            if (index)
                *index = i;
            return &m->items[i];
        }
    }
    return nullptr;
}

// Translates the flags of the older menu calls into an item. The meaning of idNew depends on
// MF_POPUP: a sub-menu handle with it, a command id without it.
MenuItem FromFlags(UINT flags, UINT_PTR idNew, LPCWSTR text) {
    MenuItem it;
    // The kinds exclude one another, and a separator wins when several bits are given. The break
    // and justify bits below are added to whichever kind was chosen.
    if (flags & MF_SEPARATOR)
        it.type = MFT_SEPARATOR;
    else if (flags & MF_BITMAP)
        it.type = MFT_BITMAP;
    else if (flags & MF_OWNERDRAW)
        it.type = MFT_OWNERDRAW;
    if (flags & MF_MENUBREAK)
        it.type |= MFT_MENUBREAK;
    if (flags & MF_MENUBARBREAK)
        it.type |= MFT_MENUBARBREAK;
    if (flags & MF_RIGHTJUSTIFY)
        it.type |= MFT_RIGHTJUSTIFY;
    // Only state bits are kept; call modifiers such as MF_BYPOSITION must not end up in the stored
    // state.
    it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    if (flags & MF_POPUP)
        it.sub = reinterpret_cast<HMENU>(idNew);
    else
        it.id = static_cast<UINT>(idNew);
    if (it.type == MFT_BITMAP)
        it.bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(text));
    else if (it.type == MFT_OWNERDRAW)
        it.data = reinterpret_cast<ULONG_PTR>(text);
    else if (text && !(flags & MF_SEPARATOR))
        it.text = text;
    return it;
}

} // namespace

} // namespace win32::user

using namespace win32;
using namespace win32::user;

HMENU CreateMenu() {
    return NewMenu(false);
}

HMENU CreatePopupMenu() {
    return NewMenu(true);
}

BOOL IsMenu(HMENU hMenu) {
    return Get(hMenu) != nullptr;
}

// Destroys a menu and, recursively, the sub-menus its items name. The result reports only on the
// menu passed in; a sub-menu that is already gone does not make the call fail.
BOOL DestroyMenu(HMENU hMenu) {
    auto m = Get(hMenu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    {
        // The entry goes before the sub-menus are visited, so a menu that is reached again through
        // its own descendants is no longer found and the recursion ends. The local shared pointer
        // keeps the items readable meanwhile.
        auto& t = T();
        std::lock_guard guard(t.lock);
        t.all.erase(reinterpret_cast<uintptr_t>(hMenu));
    }
    for (auto& it : m->items)
        if (it.sub)
            DestroyMenu(it.sub); // sub-menus go with their menu
    return TRUE;
}

BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    auto m = Get(hMenu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem it = FromFlags(uFlags, uIDNewItem, lpNewItem);
    std::lock_guard guard(T().lock);
    // A position past the end is clamped: 10 in a menu of three items becomes 3, which appends.
    if (uFlags & MF_BYPOSITION) {
        size_t pos = std::min<size_t>(uPosition, m->items.size());
        m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(pos), it);
        return TRUE;
    }
    if (uPosition == static_cast<UINT>(-1)) {
        m->items.push_back(it);
        return TRUE;
    }
    // The new item goes before the first entry with that command id. Only this menu's own items
    // are searched, not its sub-menus as in Locate, and without a match the item is appended.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].id == uPosition && !m->items[i].sub) {
            m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(i), it);
            return TRUE;
        }
    m->items.push_back(it);
    return TRUE;
}

// Forces insertion by position with the largest UINT, which InsertMenuW clamps to the item count,
// so the item lands at the end.
BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    return InsertMenuW(hMenu, static_cast<UINT>(-1), (uFlags & ~MF_BYPOSITION) | MF_BYPOSITION, uIDNewItem,
                       lpNewItem);
}

BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW mi) {
    auto m = Get(hmenu);
    if (!m || !mi) {
        SetLastError(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Fields the mask does not name keep their defaults: a string item with state 0, id 0 and no
    // sub-menu.
    MenuItem it;
    if (mi->fMask & (MIIM_FTYPE | MIIM_TYPE))
        it.type = mi->fType;
    if (mi->fMask & MIIM_STATE)
        it.state = mi->fState;
    if (mi->fMask & MIIM_ID)
        it.id = mi->wID;
    if (mi->fMask & MIIM_SUBMENU)
        it.sub = mi->hSubMenu;
    if (mi->fMask & MIIM_CHECKMARKS) {
        it.checked = mi->hbmpChecked;
        it.unchecked = mi->hbmpUnchecked;
    }
    if (mi->fMask & MIIM_DATA)
        it.data = mi->dwItemData;
    if (mi->fMask & MIIM_BITMAP)
        it.bitmap = mi->hbmpItem;
    // The older MIIM_TYPE implies text only for kinds that have it; for a bitmap, dwTypeData is
    // not a string and must not be read as one. A null pointer leaves the text empty.
    if (((mi->fMask & MIIM_STRING) ||
         ((mi->fMask & MIIM_TYPE) && !(mi->fType & (MFT_BITMAP | MFT_SEPARATOR)))) &&
        mi->dwTypeData)
        it.text = mi->dwTypeData;
    std::lock_guard guard(T().lock);
    // Starts as an append, which remains the outcome when no item of this menu has the given id.
    size_t pos = m->items.size();
    if (fByPosition) {
        pos = std::min<size_t>(item, m->items.size());
    } else {
        for (size_t i = 0; i < m->items.size(); ++i)
            if (m->items[i].id == item) {
                pos = i;
                break;
            }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(pos), it);
    return TRUE;
}

// Replaces the item whole. State, check-mark bitmaps and item data that this call does not supply
// fall back to their defaults; SetMenuItemInfoW is the call that changes single fields.
BOOL ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    auto m = Get(hMnu);
    std::lock_guard guard(T().lock);
    // Locate returns null both for a bad menu and for a missing item; m tells the two apart for
    // the error code.
    MenuItem* it = Locate(m, uPosition, (uFlags & MF_BYPOSITION) != 0);
    if (!it) {
        SetLastError(m ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    *it = FromFlags(uFlags, uIDNewItem, lpNewItem);
    return TRUE;
}

// Takes the item out but leaves its sub-menu alive, so the handle can still be used or inserted
// elsewhere. DeleteMenu destroys it as well.
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    auto m = Get(hMenu);
    std::shared_ptr<Menu> owner;
    size_t index = 0;
    std::lock_guard guard(T().lock);
    if (!Locate(m, uPosition, (uFlags & MF_BYPOSITION) != 0, &owner, &index)) {
        SetLastError(m ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // The index belongs to the owner Locate reported, which may be a sub-menu when the item was
    // named by command.
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    auto m = Get(hMenu);
    std::shared_ptr<Menu> owner;
    size_t index = 0;
    HMENU sub = nullptr;
    {
        std::lock_guard guard(T().lock);
        if (!Locate(m, uPosition, (uFlags & MF_BYPOSITION) != 0, &owner, &index)) {
            SetLastError(m ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        // Copied out before the erase, which ends the item's life; the sub-menu itself is
        // destroyed after the block has released the lock.
        sub = owner->items[index].sub;
        owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (sub)
        DestroyMenu(sub);
    return TRUE;
}

int GetMenuItemCount(HMENU hMenu) {
    auto m = Get(hMenu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    std::lock_guard guard(T().lock);
    return static_cast<int>(m->items.size());
}

// Returns -1 for a bad menu or position and also for an entry that opens a pop-up, as that has no
// command to report.
UINT GetMenuItemID(HMENU hMenu, int nPos) {
    auto m = Get(hMenu);
    std::lock_guard guard(T().lock);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size())
        return static_cast<UINT>(-1);
    const auto& it = m->items[static_cast<size_t>(nPos)];
    return it.sub ? static_cast<UINT>(-1) : it.id;
}

// The handle stays attached to its item, so destroying the parent menu destroys it too.
HMENU GetSubMenu(HMENU hMenu, int nPos) {
    auto m = Get(hMenu);
    std::lock_guard guard(T().lock);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size())
        return nullptr;
    return m->items[static_cast<size_t>(nPos)].sub;
}

int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
    auto m = Get(hMenu);
    std::lock_guard guard(T().lock);
    MenuItem* it = Locate(m, uIDItem, (flags & MF_BYPOSITION) != 0);
    if (!it)
        return 0;
    int len = static_cast<int>(it->text.size());
    // Without a usable buffer the call is a length query: it returns the full text length,
    // terminator not counted.
    if (!lpString || cchMax <= 0)
        return len;
    // One place is kept for the terminator. With a text of 5 characters and cchMax 4, n is 3:
    // three characters are copied, the zero goes to index 3 and 3 is returned.
    int n = std::min(len, cchMax - 1);
    wmemcpy(lpString, it->text.c_str(), static_cast<size_t>(n));
    lpString[n] = 0;
    return n;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
    auto m = Get(hMenu);
    std::lock_guard guard(T().lock);
    MenuItem* it = Locate(m, uId, (uFlags & MF_BYPOSITION) != 0);
    if (!it)
        return static_cast<UINT>(-1);
    // Type and state bits share one result here, as the MF_ and MFT_ constants use the same values
    // for these kinds.
    UINT r = it->state |
             (it->type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW | MFT_MENUBREAK | MFT_MENUBARBREAK));
    // For a pop-up entry the item count goes into the bits from 8 up: a plain entry whose sub-menu
    // has 3 items gives 0x300 with MF_POPUP (0x10), so 0x310. A sub-menu that no longer exists
    // counts as 0.
    if (it->sub) {
        auto sub = Get(it->sub);
        r |= MF_POPUP | (sub ? static_cast<UINT>(sub->items.size()) << 8 : 0);
    }
    return r;
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    auto m = Get(hMenu);
    std::lock_guard guard(T().lock);
    MenuItem* it = Locate(m, uIDCheckItem, (uCheck & MF_BYPOSITION) != 0);
    if (!it)
        return static_cast<DWORD>(-1);
    // The result is the previous check bit, so 0 means unchecked, while -1 means there is no such
    // item.
    DWORD old = it->state & MF_CHECKED;
    it->state = (it->state & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return old;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    auto m = Get(hMenu);
    std::lock_guard guard(T().lock);
    MenuItem* it = Locate(m, uIDEnableItem, (uEnable & MF_BYPOSITION) != 0);
    if (!it)
        return -1;
    // Returns the earlier grayed and disabled bits. A missing item gives -1, which is also
    // non-zero, so callers need to compare with -1 first. MF_ENABLED is 0: passing neither bit
    // clears both.
    BOOL old = static_cast<BOOL>(it->state & (MF_GRAYED | MF_DISABLED));
    it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return old;
}

BOOL CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags) {
    auto m = Get(hmenu);
    if (!m)
        return FALSE;
    std::lock_guard guard(T().lock);
    bool found = false;
    // Looks only at this menu's own items. With first 10, last 12 and check 11, items 10 and 12
    // lose their mark and 11 gains it with the radio style. If check matches nothing in the range,
    // the range ends up cleared and the result is FALSE.
    for (size_t i = 0; i < m->items.size(); ++i) {
        auto& it = m->items[i];
        UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : it.id;
        if (key < first || key > last)
            continue;
        if (key == check) {
            it.state |= MF_CHECKED;
            it.type |= MFT_RADIOCHECK;
            found = true;
        } else {
            it.state &= ~MF_CHECKED;
        }
    }
    return found;
}

BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW mi) {
    auto m = Get(hmenu);
    if (!mi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(T().lock);
    MenuItem* it = Locate(m, item, fByPosition != FALSE);
    if (!it) {
        SetLastError(m ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (mi->fMask & (MIIM_FTYPE | MIIM_TYPE))
        mi->fType = it->type;
    if (mi->fMask & MIIM_STATE)
        mi->fState = it->state;
    if (mi->fMask & MIIM_ID)
        mi->wID = it->id;
    if (mi->fMask & MIIM_SUBMENU)
        mi->hSubMenu = it->sub;
    if (mi->fMask & MIIM_CHECKMARKS) {
        mi->hbmpChecked = it->checked;
        mi->hbmpUnchecked = it->unchecked;
    }
    if (mi->fMask & MIIM_DATA)
        mi->dwItemData = it->data;
    if (mi->fMask & MIIM_BITMAP)
        mi->hbmpItem = it->bitmap;
    // Here cch is both input and output. With a buffer it gives the room including the terminator
    // and comes back as the number copied: a text of 5 with cch 4 yields 3. With no buffer it
    // comes back as 5, so the caller must allocate one more for the terminator.
    if (mi->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (mi->dwTypeData && mi->cch) {
            UINT n = std::min<UINT>(static_cast<UINT>(it->text.size()), mi->cch - 1);
            wmemcpy(mi->dwTypeData, it->text.c_str(), n);
            mi->dwTypeData[n] = 0;
            mi->cch = n;
        } else {
            mi->cch = static_cast<UINT>(it->text.size());
        }
    }
    return TRUE;
}

// Changes only the fields the mask names and leaves the rest of the item as it was.
BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW mi) {
    auto m = Get(hmenu);
    if (!mi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(T().lock);
    MenuItem* it = Locate(m, item, fByPosition != FALSE);
    if (!it) {
        SetLastError(m ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (mi->fMask & (MIIM_FTYPE | MIIM_TYPE))
        it->type = mi->fType;
    if (mi->fMask & MIIM_STATE)
        it->state = mi->fState;
    if (mi->fMask & MIIM_ID)
        it->id = mi->wID;
    if (mi->fMask & MIIM_SUBMENU)
        it->sub = mi->hSubMenu;
    if (mi->fMask & MIIM_CHECKMARKS) {
        it->checked = mi->hbmpChecked;
        it->unchecked = mi->hbmpUnchecked;
    }
    if (mi->fMask & MIIM_DATA)
        it->data = mi->dwItemData;
    if (mi->fMask & MIIM_BITMAP)
        it->bitmap = mi->hbmpItem;
    // A null string clears the text, whereas a mask without a text bit leaves it untouched.
    if ((mi->fMask & MIIM_STRING) || ((mi->fMask & MIIM_TYPE) && !(mi->fType & (MFT_BITMAP | MFT_SEPARATOR))))
        it->text = mi->dwTypeData ? mi->dwTypeData : L"";
    return TRUE;
}

BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
    auto m = Get(hMenu);
    if (!m)
        return FALSE;
    // The old default is cleared before the new one is looked up, so two items of this menu are
    // not marked together. A look-up that fails therefore leaves the menu's own items without a
    // default.
    std::lock_guard guard(T().lock);
    for (auto& it : m->items)
        it.state &= ~MF_DEFAULT;
    if (uItem == static_cast<UINT>(-1)) {
        m->defaultItem = uItem;
        return TRUE;
    }
    MenuItem* it = Locate(m, uItem, fByPos != 0);
    if (!it)
        return FALSE;
    it->state |= MF_DEFAULT;
    m->defaultItem = fByPos ? uItem : it->id;
    return TRUE;
}

// Reads the MF_DEFAULT bit in the item states, so an item that got the bit by insertion or through
// SetMenuItemInfoW counts as well. The first one in order is reported.
UINT GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT) {
    auto m = Get(hMenu);
    if (!m)
        return static_cast<UINT>(-1);
    std::lock_guard guard(T().lock);
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MF_DEFAULT)
            return fByPos ? static_cast<UINT>(i) : m->items[i].id;
    return static_cast<UINT>(-1);
}

BOOL SetMenuItemBitmaps(HMENU hMenu, UINT uPosition, UINT uFlags, HBITMAP hBitmapUnchecked,
                        HBITMAP hBitmapChecked) {
    auto m = Get(hMenu);
    std::lock_guard guard(T().lock);
    MenuItem* it = Locate(m, uPosition, (uFlags & MF_BYPOSITION) != 0);
    if (!it)
        return FALSE;
    it->unchecked = hBitmapUnchecked;
    it->checked = hBitmapChecked;
    return TRUE;
}

// Child windows have no menu bar, so they answer null whatever the field holds.
HMENU GetMenu(HWND hWnd) {
    std::lock_guard guard(M().lock);
    Window* w = FindLocked(hWnd);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL SetMenu(HWND hWnd, HMENU hMenu) {
    {
        // The lock covers only the field change. It must be released before SetWindowPos, because
        // the frame change can run the window procedure, and that must not happen under the
        // manager lock.
        std::lock_guard guard(M().lock);
        Window* w = FindLocked(hWnd);
        if (!w || (w->style & WS_CHILD)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        w->menu = hMenu;
    }
    SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// Builds a window's system menu on first request and keeps it by window number, so later calls
// return the same handle along with any changes the program made to it.
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
    static std::mutex lock;
    static std::map<uint32_t, HMENU>* menus = new std::map<uint32_t, HMENU>;
    if (!IsWindow(hWnd))
        return nullptr;
    std::lock_guard guard(lock);
    auto it = menus->find(Id(hWnd));
    // Reverting destroys the kept menu and returns null; the next call without bRevert builds the
    // standard items afresh.
    if (bRevert) {
        if (it != menus->end()) {
            DestroyMenu(it->second);
            menus->erase(it);
        }
        return nullptr;
    }
    // The program may have destroyed the menu through its handle, so the kept handle is checked
    // and a dead one is replaced below.
    if (it != menus->end() && IsMenu(it->second))
        return it->second;
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, SC_RESTORE, L"&Restore");
    AppendMenuW(m, MF_STRING, SC_MOVE, L"&Move");
    AppendMenuW(m, MF_STRING, SC_SIZE, L"&Size");
    AppendMenuW(m, MF_STRING, SC_MINIMIZE, L"Mi&nimize");
    AppendMenuW(m, MF_STRING, SC_MAXIMIZE, L"Ma&ximize");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
    (*menus)[Id(hWnd)] = m;
    return m;
}

// Draws nothing; the answer only says whether the window exists.
BOOL DrawMenuBar(HWND hWnd) {
    return IsWindow(hWnd);
}

// Plays a whole pop-up session without showing or waiting for anything: the opening messages, a
// record of the items, one scripted answer, the closing messages, then the result. The shared
// pointer from Get keeps the menu usable even if a message handler destroys it.
BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPVOID) {
    auto m = Get(hMenu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent before the items are read, because owners often fill or gray items on WM_INITMENUPOPUP;
    // the record and the check of the answer then see the menu as the user would. No menu or
    // script lock is held during the sends, so handlers are free to call the menu functions.
    SendMessageW(hwnd, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
    win32test::PopupMenuCall call;
    call.owner = hwnd;
    call.point = {x, y};
    call.flags = uFlags;
    {
        std::lock_guard guard(T().lock);
        // Only the top level is recorded. Pop-up entries appear with id 0, and the separator bit
        // is merged into the state so that tests can recognise one.
        for (auto& it : m->items) {
            call.ids.push_back(it.sub ? 0 : it.id);
            call.texts.push_back(it.text);
            call.states.push_back(it.state | (it.type & MFT_SEPARATOR));
        }
    }
    // With no script left the answer stays 0, which stands for a menu closed without a choice.
    UINT answer = 0;
    {
        std::lock_guard guard(g_scriptLock);
        if (!g_script->empty()) {
            answer = g_script->front();
            g_script->pop_front();
        }
    }
    // A disabled or unknown command cannot be chosen.
    if (answer) {
        std::lock_guard guard(T().lock);
        // The search enters sub-menus, so a script can choose a command from a nested pop-up.
        MenuItem* it = Locate(m, answer, false);
        if (!it || (it->state & (MF_GRAYED | MF_DISABLED)))
            answer = 0;
    }
    // Recorded after the check, so a refused command shows up as 0.
    call.answer = answer;
    {
        std::lock_guard guard(g_scriptLock);
        g_calls->push_back(call);
    }
    SendMessageW(hwnd, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
    SendMessageW(hwnd, WM_EXITMENULOOP, TRUE, 0);
    // With TPM_RETURNCMD the command id is the return value and no WM_COMMAND is posted.
    if (uFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(answer);
    // Posted rather than sent, so the owner handles the command after this call has sent its
    // closing messages, once it takes messages again.
    if (answer && !(uFlags & TPM_NONOTIFY))
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(answer, 0), 0);
    return answer ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}

// There is never an open menu to close, as TrackPopupMenuEx gets its answer without a modal loop.
BOOL EndMenu() {
    return TRUE;
}

namespace {

// Reads a classic menu template (MENUITEMTEMPLATEHEADER then items: a WORD of flags, a WORD
// id unless the item opens a pop-up, the text in 16-bit units); MF_END closes a level.
const uint8_t* ReadItems(const uint8_t* p, const uint8_t* end, HMENU menu) {
    // The pointer moves through the template as fields are consumed, and each read is first
    // checked against end. Fields are copied with memcpy because they need not be aligned.
    while (p + 2 <= end) {
        WORD flags;
        memcpy(&flags, p, 2);
        p += 2;
        WORD id = 0;
        if (!(flags & MF_POPUP)) {
            if (p + 2 > end)
                return end;
            memcpy(&id, p, 2);
            p += 2;
        }
        std::u16string text;
        while (p + 2 <= end) {
            char16_t c;
            memcpy(&c, p, 2);
            p += 2;
            if (!c)
                break;
            text += c;
        }
        // The units are gathered up to the terminator and converted in one go, so a surrogate pair
        // is not split.
        std::wstring wide = Utf16ToWide(text);
        // Both bits describe the template's structure and are removed here. MF_END has the same
        // value as MF_HILITE, so leaving it in would store the last item of a level as
        // highlighted.
        UINT itemFlags = flags & ~(MF_END | MF_POPUP);
        if (flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            // The sub-menu's items follow its text directly. The nested call returns the position
            // after its own last item, where this level continues.
            p = ReadItems(p, end, sub);
            AppendMenuW(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), wide.c_str());
        } else if (id == 0 && wide.empty()) {
            // The template has no other sign for a separator than an item with id 0 and no text.
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, itemFlags, id, wide.c_str());
        }
        // Tested after the item is added, since MF_END sits on the last item of a level, not after
        // it. On a pop-up entry it closes this level only once the nested items have been read.
        if (flags & MF_END)
            return p;
    }
    return p;
}

} // namespace

HMENU LoadMenuIndirectW(const void* lpMenuTemplate) {
    if (!lpMenuTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* p = static_cast<const uint8_t*>(lpMenuTemplate);
    WORD version, offset;
    // The header is two words, a version and an offset. The offset counts from the end of the
    // header, so with offset 0 the items start at byte 4. Only version 0, the classic layout that
    // ReadItems understands, is accepted.
    memcpy(&version, p, 2);
    memcpy(&offset, p + 2, 2);
    if (version != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HMENU menu = CreateMenu();
    // The template carries no size; items stop at the top level's MF_END.
    ReadItems(p + 4 + offset, p + 1000000, menu);
    return menu;
}

namespace win32test {

// Queues the answer for one coming pop-up menu. Queuing 0 scripts a dismissal, which still uses up
// its turn.
void ScriptPopupMenu(UINT command) {
    std::lock_guard guard(g_scriptLock);
    g_script->push_back(command);
}

// Returns a copy made under the lock, so later pop-ups or a reset do not alter what the test
// holds.
std::vector<PopupMenuCall> PopupMenuCalls() {
    std::lock_guard guard(g_scriptLock);
    return *g_calls;
}

} // namespace win32test
