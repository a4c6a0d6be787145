// The folder tree as the selective-sync window uses it: the root's name, the state images
// by scale, checks that run down a subtree and up to every ancestor, folders loaded on
// their first expansion, and the clicks that change nothing.
#include "ControlTestSupport.h"
#include "FakeSession.h"
#include "SelectiveSyncTreeCtrl.h"

#include <string>

namespace {

using telvatest::ControlTest;
using win32test::UiDriver;

class TreeTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // The dialog gives the tree lines at the root, so the root has its button.
        Put(m_tree, L"SysTreeView32", L"", WS_BORDER | TVS_LINESATROOT, RECT{10, 10, 410, 390}, 1127);
        m_connection.m_strServerName = L"Vault";
        m_connection.m_nasRecord.wPathSymbol = L'/';
    }
    HTREEITEM Add(HTREEITEM parent, const wchar_t* name, int state, BOOL children = FALSE) {
        std::wstring path = std::wstring(L"/") + name;
        HTREEITEM item = m_tree.InsertFolder(parent, TVI_LAST, name, path.c_str(), children, 0);
        EXPECT_NE(item, nullptr) << name;
        if (state)
            m_tree.SetStateImage(item, state);
        return item;
    }
    // A point of the item where the tree's hit test answers `flag`.
    CPoint Where(HTREEITEM item, UINT flag) {
        m_tree.EnsureVisible(item);
        CRect r;
        EXPECT_TRUE(m_tree.GetItemRect(item, &r, FALSE));
        for (int x = r.left; x < r.right; ++x) {
            UINT flags = 0;
            if (m_tree.HitTest(CPoint(x, r.CenterPoint().y), &flags) == item && (flags & flag))
                return CPoint(x, r.CenterPoint().y);
        }
        ADD_FAILURE() << "no such part of the item";
        return CPoint(-1, -1);
    }
    std::vector<UINT> Posted() {
        m_ui.Settle();
        std::vector<UINT> out;
        for (const auto& m : m_host.messages)
            if (m.message == WM_TELVA_TREE_CHECK_CLICK || m.message == WM_TELVA_TREE_LOAD_CHILDREN)
                out.push_back(m.message);
        m_host.messages.clear();
        return out;
    }
    bool Expanded(HTREEITEM item) { return (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }

    CSelectiveSyncTreeCtrl m_tree;
    telvatest::FakeConnection m_connection;
    UiDriver m_ui;
};

TEST_F(TreeTest, TheRootIsNamedAfterTheFolderOrTheNas) {
    m_tree.InitImageList(L"/home/.TELVA", &m_connection);
    HTREEITEM root = m_tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(m_tree.GetItemText(root), L"Telva");
    EXPECT_STREQ(m_tree.GetRecord(root)->szPath, L"/");
    EXPECT_EQ(m_tree.GetRecord(root)->nExpanded, -1);
    EXPECT_TRUE(m_tree.ItemHasChildren(root)) << "it shows an expand button";
    EXPECT_TRUE(m_tree.GetStyle() & TVS_HASBUTTONS);
    int image = -1, selected = -1;
    m_tree.GetItemImage(root, image, selected);
    EXPECT_EQ(image, m_tree.m_nIconHome);
    EXPECT_GE(m_tree.m_nIconHome, 0);

    // A path that does not fit its record is refused rather than cut to another folder's.
    const std::wstring longest = L"/" + std::wstring(2046, L'p');
    EXPECT_NE(m_tree.InsertFolder(root, TVI_LAST, L"p", longest.c_str(), FALSE, 0), nullptr);
    EXPECT_EQ(m_tree.InsertFolder(root, TVI_LAST, L"q", (longest + L"q").c_str(), FALSE, 0), nullptr);

    m_tree.DeleteAllItems();
    m_tree.InitImageList(L"/Public/Photos", &m_connection);
    EXPECT_EQ(m_tree.GetItemText(m_tree.GetRootItem()), L"Photos");
    m_tree.DeleteAllItems();
    m_tree.InitImageList(L"", &m_connection);
    root = m_tree.GetRootItem();
    EXPECT_EQ(m_tree.GetItemText(root), L"Vault");
    m_tree.GetItemImage(root, image, selected);
    EXPECT_EQ(image, m_tree.m_nIconNas);
    m_tree.DeleteAllItems();
    m_tree.InitImageList(L"/x", nullptr);
    EXPECT_EQ(m_tree.GetRootItem(), nullptr) << "no connection, no root";

    // A path that does not fit the record is refused whole rather than cut.
    std::wstring longPath(2048, L'a');
    EXPECT_EQ(m_tree.InsertFolder(TVI_ROOT, TVI_LAST, L"long", longPath.c_str(), FALSE, 0), nullptr);
    longPath.resize(2047);
    HTREEITEM fits = m_tree.InsertFolder(TVI_ROOT, TVI_LAST, L"long", longPath.c_str(), FALSE, 0);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(std::wstring(m_tree.GetRecord(fits)->szPath), longPath);
}

TEST_F(TreeTest, TheStateImagesComeFromTheBitmapOfTheScale) {
    struct Case {
        double scale;
        const wchar_t* bitmap;
        int width;
    } cases[] = {{1.0, L"#772", 16}, {1.4, L"#175", 22}, {1.5, L"#176", 24}, {2.0, L"#180", 32}};
    for (const Case& c : cases) {
        Scale(c.scale);
        CSelectiveSyncTreeCtrl tree;
        Put(tree, L"SysTreeView32", L"", 0, RECT{10, 10, 410, 390}, 1128);
        tree.InitImageList(L"/home/.Telva", &m_connection);
        CImageList* states = tree.GetImageList(TVSIL_STATE);
        ASSERT_NE(states, nullptr);
        int cx = 0, cy = 0;
        ASSERT_TRUE(states->GetIconSize(&cx, &cy));
        EXPECT_EQ(cx, c.width) << c.scale;
        tree.SetStateImage(tree.GetRootItem(), 1);
        tree.Invalidate();
        bool found = false;
        for (const auto& op : OfKind(Drawn(tree.m_hWnd), win32::DrawKind::Image))
            if (op.image && op.image->name == std::wstring(c.bitmap) + L"[1]")
                found = true;
        EXPECT_TRUE(found) << c.scale;
        tree.DestroyWindow();
    }
}

TEST_F(TreeTest, ChecksRunDownTheSubtreeAroundFixedItemsAndUpToEveryAncestor) {
    m_tree.InitImageList(L"/home/.Telva", &m_connection);
    HTREEITEM root = m_tree.GetRootItem();
    m_tree.SetStateImage(root, TreeUnchecked);
    HTREEITEM a = Add(root, L"a", TreePartlyChecked);
    HTREEITEM a1 = Add(a, L"a1", TreeUnchecked);
    HTREEITEM fixed = Add(a, L"fixed", TreeFixed);
    HTREEITEM below = Add(fixed, L"below", TreeUnchecked);
    HTREEITEM a3 = Add(a, L"a3", TreeChecked);
    HTREEITEM b = Add(root, L"b", TreeUnchecked);
    HTREEITEM b1 = Add(b, L"b1", TreeChecked);
    HTREEITEM b2 = Add(b, L"b2", TreeUnchecked);
    m_tree.Expand(root, TVE_EXPAND);
    m_tree.Expand(a, TVE_EXPAND);
    m_tree.Expand(b, TVE_EXPAND);
    m_ui.Settle();
    m_host.messages.clear();

    ASSERT_TRUE(m_ui.Click(m_tree.m_hWnd, Where(a, TVHT_ONITEMSTATEICON)));
    EXPECT_EQ(Posted(), std::vector<UINT>{WM_TELVA_TREE_CHECK_CLICK});
    EXPECT_EQ(m_tree.GetStateImage(a), TreeChecked);
    EXPECT_EQ(m_tree.GetStateImage(a1), TreeChecked);
    EXPECT_EQ(m_tree.GetStateImage(a3), TreeChecked);
    EXPECT_EQ(m_tree.GetStateImage(fixed), TreeFixed);
    EXPECT_EQ(m_tree.GetStateImage(below), TreeUnchecked) << "below a fixed item nothing changes";
    EXPECT_EQ(m_tree.GetStateImage(root), TreePartlyChecked);

    // Clearing the last checked child leaves its folder partly checked.
    ASSERT_TRUE(m_ui.Click(m_tree.m_hWnd, Where(b1, TVHT_ONITEMSTATEICON)));
    EXPECT_EQ(m_tree.GetStateImage(b1), TreeUnchecked);
    EXPECT_EQ(m_tree.GetStateImage(b), TreePartlyChecked);
    // All countable children checked: checked, up to the root.
    m_tree.SetStateImage(b1, TreeChecked);
    ASSERT_TRUE(m_ui.Click(m_tree.m_hWnd, Where(b2, TVHT_ONITEMSTATEICON)));
    EXPECT_EQ(m_tree.GetStateImage(b), TreeChecked);
    EXPECT_EQ(m_tree.GetStateImage(root), TreeChecked);
    // A fixed item's box changes nothing, but the click is still told.
    ASSERT_TRUE(m_ui.Click(m_tree.m_hWnd, Where(fixed, TVHT_ONITEMSTATEICON)));
    EXPECT_EQ(m_tree.GetStateImage(fixed), TreeFixed);
    EXPECT_EQ(Posted().size(), 3u);

    // A folder whose children are all fixed counts as checked.
    m_tree.SetStateImage(below, TreeFixed);
    m_tree.SetStateImage(fixed, TreeUnchecked);
    m_tree.UpdateParentChecks(below);
    EXPECT_EQ(m_tree.GetStateImage(fixed), TreeChecked);
}

TEST_F(TreeTest, AnUnloadedFolderAsksForItsChildrenOnceAndIsNotExpanded) {
    m_tree.InitImageList(L"/home/.Telva", &m_connection);
    HTREEITEM root = m_tree.GetRootItem();
    ASSERT_TRUE(m_ui.Click(m_tree.m_hWnd, Where(root, TVHT_ONITEMBUTTON)));
    EXPECT_EQ(Posted(), std::vector<UINT>{WM_TELVA_TREE_LOAD_CHILDREN});
    EXPECT_FALSE(Expanded(root));
    EXPECT_EQ(m_tree.GetRecord(root)->nExpanded, -1);

    // The owner inserts the children and marks them loaded; the button then opens and closes.
    Add(root, L"a", TreeUnchecked);
    m_tree.GetRecord(root)->bChildrenLoaded = 1;
    ASSERT_TRUE(m_ui.Click(m_tree.m_hWnd, Where(root, TVHT_ONITEMBUTTON)));
    EXPECT_TRUE(Expanded(root));
    EXPECT_EQ(m_tree.GetRecord(root)->nExpanded, 1);
    ASSERT_TRUE(m_ui.Click(m_tree.m_hWnd, Where(root, TVHT_ONITEMBUTTON)));
    EXPECT_FALSE(Expanded(root));
    EXPECT_EQ(m_tree.GetRecord(root)->nExpanded, 0);
    EXPECT_TRUE(Posted().empty());

    // A double click on the root's label adds nothing to its first press, which is a click
    // on the item.
    ASSERT_TRUE(m_ui.DoubleClick(m_tree.m_hWnd, Where(root, TVHT_ONITEMLABEL)));
    EXPECT_EQ(Posted(), std::vector<UINT>{WM_TELVA_TREE_CHECK_CLICK});
    EXPECT_FALSE(Expanded(root));
    EXPECT_EQ(m_tree.GetRecord(root)->nExpanded, 0);
}

} // namespace
