// Driving the selective-sync window in tests: running it with steps taken one by one once no
// listing runs (the root's first listing before the first step), and finding, reading and
// clicking its tree's folders by their paths.
#pragma once

#include "SelectiveSyncDlg.h"

#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace selsynctest {

using Paths = std::vector<std::wstring>;

// Runs the dialog, each step once no listing runs; one the steps leave open ends with -2.
inline INT_PTR Run(CSelectiveSyncDlg& dlg, std::vector<std::function<void()>> steps, int seconds = 60) {
    struct State {
        std::vector<std::function<void()>> steps;
        size_t next = 0;
        std::chrono::steady_clock::time_point end;
        bool alive = true;
    };
    auto state = std::make_shared<State>();
    state->steps = std::move(steps);
    state->end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const DWORD thread = GetCurrentThreadId();
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak = tick;
    *tick = [&dlg, state, weak, thread] {
        if (!state->alive || !dlg.m_hWnd)
            return;
        const bool late = std::chrono::steady_clock::now() > state->end;
        if (!late && (dlg.IsListing() || (state->next == 0 && dlg.ListedPosts() == 0))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (auto again = weak.lock())
                win32test::WhenIdle(thread, *again);
            return;
        }
        if (!late && state->next < state->steps.size()) {
            state->steps[state->next++]();
            if (state->next < state->steps.size() && dlg.m_hWnd) {
                if (auto again = weak.lock())
                    win32test::WhenIdle(thread, *again);
                return;
            }
        }
        if (dlg.m_hWnd && (dlg.m_nFlags & WF_CONTINUEMODAL))
            dlg.EndDialog(-2);
    };
    win32test::WhenIdle(thread, *tick);
    const INT_PTR result = dlg.DoModal();
    state->alive = false;
    return result;
}

inline HTREEITEM ItemOf(CSelectiveSyncDlg& dlg, const std::wstring& path) {
    CSelectiveSyncTreeCtrl& tree = dlg.Tree();
    std::function<HTREEITEM(HTREEITEM)> walk = [&](HTREEITEM item) -> HTREEITEM {
        for (; item; item = tree.GetNextSiblingItem(item)) {
            if (const SelectiveSyncTreeItem* r = tree.GetRecord(item); r && path == r->szPath)
                return item;
            if (HTREEITEM found = walk(tree.GetChildItem(item)))
                return found;
        }
        return nullptr;
    };
    return walk(tree.GetRootItem());
}

inline int StateOf(CSelectiveSyncDlg& dlg, const std::wstring& path) {
    HTREEITEM item = ItemOf(dlg, path);
    return item ? dlg.Tree().GetStateImage(item) : -1;
}

inline Paths Children(CSelectiveSyncDlg& dlg, const std::wstring& path) {
    Paths out;
    CSelectiveSyncTreeCtrl& tree = dlg.Tree();
    for (HTREEITEM c = tree.GetChildItem(ItemOf(dlg, path)); c; c = tree.GetNextSiblingItem(c))
        out.emplace_back(tree.GetRecord(c)->szPath);
    return out;
}

// A click on the part of the folder's row where the tree's hit test answers `flag`.
inline void ClickOn(CSelectiveSyncDlg& dlg, const std::wstring& path, UINT flag) {
    CSelectiveSyncTreeCtrl& tree = dlg.Tree();
    HTREEITEM item = ItemOf(dlg, path);
    ASSERT_NE(item, nullptr) << win32::WideToUtf8(path);
    tree.EnsureVisible(item);
    CRect r;
    ASSERT_TRUE(tree.GetItemRect(item, &r, FALSE));
    for (int x = r.left; x < r.right; ++x) {
        UINT flags = 0;
        if (tree.HitTest(CPoint(x, r.CenterPoint().y), &flags) == item && (flags & flag)) {
            win32test::UiDriver(dlg.m_hWnd).Click(tree.m_hWnd, CPoint(x, r.CenterPoint().y));
            return;
        }
    }
    ADD_FAILURE() << "no such part of " << win32::WideToUtf8(path);
}

// Its check box.
inline void Tick(CSelectiveSyncDlg& dlg, const std::wstring& path) {
    ClickOn(dlg, path, TVHT_ONITEMSTATEICON);
}
// Its expand button (a folder not listed yet is listed behind the please-wait window).
inline void Expand(CSelectiveSyncDlg& dlg, const std::wstring& path) {
    ClickOn(dlg, path, TVHT_ONITEMBUTTON);
}

} // namespace selsynctest
