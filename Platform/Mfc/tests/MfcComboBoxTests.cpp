// An owner-drawn combo box of variable item heights, as the program's flat combo box is
// made: its measure and draw calls come back to the object, the item heights it sets are
// the list's, and choosing an item draws it in the dropped list and in the closed box.
#include "Afx.h"
#include "TestEnv.h"
#include "UserTestDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MfcComboBox : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }
};

constexpr UINT kComboId = 1400;

class FlatCombo : public CComboBox {
public:
    std::vector<UINT> measured; // item ids
    std::vector<std::wstring> drawn;

protected:
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override {
        // The id is noted for every request, including the selection field's, which comes as -1 in
        // an unsigned field.
        measured.push_back(mis->itemID);
        // 30 is a minimum: a smaller proposed height is raised to it and a larger one is left
        // alone.
        if (mis->CtlType == ODT_COMBOBOX && mis->itemHeight < 30)
            mis->itemHeight = 30;
    }
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        // The id is -1 when there is no item to draw, as in a closed box without a selection.
        // Returning here keeps GetLBText from being asked for an index that does not exist.
        if (dis->itemID == static_cast<UINT>(-1) || static_cast<int>(dis->itemID) >= GetCount())
            return;
        CString text;
        GetLBText(static_cast<int>(dis->itemID), text);
        drawn.push_back(std::wstring(text));
        // FromHandle only wraps the device context that came with the message; it is not this
        // method's to release.
        CDC* dc = CDC::FromHandle(dis->hDC);
        // FillSolidRect also sets the background colour, so the text drawn next stands on the same
        // colour as the row.
        dc->FillSolidRect(&dis->rcItem,
                          (dis->itemState & ODS_SELECTED) ? RGB(228, 239, 255) : RGB(255, 255, 255));
        CRect r(dis->rcItem);
        dc->DrawText(text, &r, DT_SINGLELINE | DT_VCENTER);
    }
};

TEST_F(MfcComboBox, AnOwnerDrawnListMeasuresAndDrawsThroughTheObject) {
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                              nullptr));
    FlatCombo combo;
    ASSERT_TRUE(
        combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | WS_VSCROLL,
                     CRect(10, 10, 210, 300), &host, kComboId));
    for (const wchar_t* s : {L"D:\\Photos", L"D:\\Music", L"E:\\Backup"})
        combo.AddString(s);
    EXPECT_EQ(combo.measured, (std::vector<UINT>{static_cast<UINT>(-1), 0, 1, 2}))
        << "the selection field when the box is made, then each item of a variable list";
    EXPECT_EQ(combo.GetItemHeight(1), 30) << "the height the object gave";
    combo.SetItemHeight(0, 40);
    EXPECT_EQ(combo.GetItemHeight(0), 40);
    EXPECT_EQ(combo.GetItemHeight(2), 30);
    // Index -1 means the selection field, so 24 applies there although MeasureItem never goes
    // below 30; the items keep their heights.
    combo.SetItemHeight(-1, 24);
    EXPECT_EQ(combo.GetItemHeight(-1), 24) << "the selection field has a height of its own";

    combo.drawn.clear();
    ASSERT_TRUE(win32test::UiDriver().Select(combo, L"E:\\Backup"));
    EXPECT_EQ(combo.GetCurSel(), 2);
    // "D:\Music" is not the item being chosen, so it can only have been drawn as a row of the open
    // list.
    EXPECT_NE(std::find(combo.drawn.begin(), combo.drawn.end(), L"D:\\Music"), combo.drawn.end())
        << "the dropped list drew its items through the object";
    // Clearing again leaves just what the closed box draws, which must be one item and not the
    // list.
    combo.drawn.clear();
    combo.Invalidate();
    win32test::UiDriver().Drawing(combo, false);
    EXPECT_EQ(combo.drawn, std::vector<std::wstring>{L"E:\\Backup"})
        << "the closed box draws the chosen item";
    CRect dropped;
    combo.GetDroppedControlRect(&dropped);
    // 24 is the height given to the selection field, so a larger rectangle has to include the list
    // below it.
    EXPECT_GT(dropped.Height(), 24) << "the dropped rectangle covers the list";
    host.DestroyWindow();
}

} // namespace
