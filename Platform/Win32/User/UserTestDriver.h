// The test driver of the window layer: it finds windows and controls, plays the user's
// input on them (clicks, double clicks, hovering, typing, keys, choosing items), moves the
// clock for their timers, and reads back what they show (text, visibility, state,
// rectangles, items, the recorded drawing). Product code never includes this header.
//
// Input goes where Windows would send it: to the window under the point, to its parent when
// the window is a disabled child (so a disabled control never sees its click), nowhere for
// a hidden one. An action on windows of the calling thread runs their messages before it
// returns (through the dialog manager for the keys of a dialog, as the dialog's loop does);
// an action on windows of another thread waits until that thread has handled them and is
// idle again. A handler that opens a modal dialog keeps the action inside the dialog's loop
// until the dialog ends: drive the dialog from win32test::WhenIdle.
#pragma once

#include "GdiRecord.h"
#include "User.h"
#include "UserTestHooks.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The tree view's item handle, declared as the common controls do (UserControls.h).
struct HTREEITEM__;
typedef HTREEITEM__* HTREEITEM;

namespace win32test {

// What the program's own loop does to a message before dispatching it (the window classes'
// PreTranslateMessage); TRUE when that handled it. The window classes set it when they are
// loaded, so the messages the driver pumps itself take the road the program's would.
using PreTranslateHook = BOOL (*)(MSG*);
void SetPreTranslateHook(PreTranslateHook hook);

class UiDriver {
public:
    // Searches below root (null: every top-level window of this process).
    explicit UiDriver(HWND root = nullptr) : m_root(root) {}

    // ---- finding (depth first, in z-order; null when there is none) ----
    HWND Find(int controlId) const;
    // By window text (for a button the caption, "&" marks removed), optionally of one class.
    HWND FindText(std::wstring_view text, std::wstring_view className = {}) const;
    HWND FindClass(std::wstring_view className, int nth = 0) const;

    // ---- input ----
    // A left click at a point of the window's client area (the centre when none is given).
    bool Click(HWND hwnd);
    bool Click(HWND hwnd, POINT client);
    bool DoubleClick(HWND hwnd, POINT client);
    bool RightClick(HWND hwnd, POINT client);
    bool DoubleClick(HWND hwnd) { return DoubleClick(hwnd, Centre(hwnd)); }
    bool RightClick(HWND hwnd) { return RightClick(hwnd, Centre(hwnd)); }
    // The mouse moves onto the point and stays: hover tracking and tooltips see it.
    bool Hover(HWND hwnd, POINT client);
    bool Hover(HWND hwnd) { return Hover(hwnd, Centre(hwnd)); }
    // The keyboard focus to the window, then the characters as WM_CHAR ("\n" is Enter).
    bool Type(HWND hwnd, std::wstring_view text);
    // A key going down and up on the focused window (modifiers: MK_SHIFT, MK_CONTROL, and
    // MK_ALT below for the Alt key); `hwnd` gets the focus first when given.
    static constexpr UINT MK_ALT = 0x1000;
    bool PressKey(HWND hwnd, int vk, UINT modifiers = 0);
    // Chooses an item as the user does: a list box's or a list view's row, a combo box's
    // entry (dropping its list), a tree view's item; by index or by text.
    bool Select(HWND hwnd, int index);
    bool Select(HWND hwnd, std::wstring_view text);
    bool SelectTreeItem(HWND tree, HTREEITEM item);
    // Posts a message and lets the window's thread handle it.
    bool Post(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Runs the messages the windows of the calling thread have waiting (paints included).
    void Settle();
    // Moves the manual clock forward by ms, stopping at every timer's due time until each
    // thread with windows or timers has handled what came due.
    bool AdvanceClock(ULONGLONG ms);

    // ---- reading ----
    static std::wstring Text(HWND hwnd);
    static bool Visible(HWND hwnd);
    static bool Enabled(HWND hwnd);
    // In the parent's client coordinates (the screen's for a top-level window).
    static RECT Rect(HWND hwnd);
    static RECT ScreenRect(HWND hwnd);
    // The items of a list box, combo box, list view (first column) or tree view (depth first).
    static std::vector<std::wstring> Items(HWND hwnd);
    // The texts of a list view row, one per column.
    static std::vector<std::wstring> Cells(HWND listView, int row);
    // Whether the window is of the class (its name compared without case).
    static bool IsClass(HWND hwnd, std::wstring_view className);
    // BM_GETCHECK of a button; a list view's or tree view's check box of an item.
    static int Checked(HWND hwnd);
    static int ItemChecked(HWND hwnd, int index);
    // The selected index of a list box, combo box or list view (-1 for none).
    static int Selection(HWND hwnd);
    // What the window shows now (pending paints are run first), with its children.
    win32::Drawing Drawing(HWND hwnd, bool withChildren = true);

private:
    static POINT Centre(HWND hwnd);
    // Runs `post` on the window's thread, then lets that thread handle what it queued.
    bool Act(HWND hwnd, const std::function<void()>& post);
    bool MouseButton(HWND hwnd, POINT client, UINT down, UINT up, UINT dbl, int clicks);
    HWND m_root;
};

} // namespace win32test
