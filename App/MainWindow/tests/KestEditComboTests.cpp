// The program's edit box and combo box: the edit's line in the middle of its box (measured
// once), its strips and frame, its click message; the combo box's item heights at the scale,
// its list items with the unpainted band, the focus colour and the cut with "...", the
// closed box with its triangle, the drop-down sizing and the drop width of the longest item.
#include "ControlTestSupport.h"
#include "KestComboBox.h"
#include "KestEditVC.h"

#include <algorithm>

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32test::UiDriver;

// The edits are locals of the test bodies, so they are gone before TearDown deletes the fonts they
// used. WM_SETFONT does not hand a font over to the window, which is why the fixture keeps both
// handles.
class EditTest : public ControlTest {
protected:
    // Either handle can still be null: m_bigFont is made in one test, and m_font only after Open
    // has got its window.
    void TearDown() override {
        if (m_font)
            ::DeleteObject(m_font);
        if (m_bigFont)
            ::DeleteObject(m_bigFont);
        ControlTest::TearDown();
    }
    // An edit with a one-pixel border of this height and the 14-pixel font.
    void Open(CKestEditVC& edit, int height) {
        // The box starts as a plain system edit and is subclassed last, so the class sees neither
        // its creation nor the WM_SETFONT below. WS_BORDER takes one pixel from each side: a
        // height of 22 leaves a client of 20. The control id 1020 comes back as the lParam of the
        // click message.
        HWND h = ::CreateWindowExW(0, L"Edit", L"user", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                   10, 10, 100, height, m_host.m_hWnd, reinterpret_cast<HMENU>(INT_PTR{1020}),
                                   nullptr, nullptr);
        ASSERT_TRUE(h);
        // A negative height asks for a character height of 14, without the internal leading.
        m_font = ::CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, L"Tahoma");
        ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(edit.SubclassWindow(h));
    }
    // Where the client area lies in the window, and its height.
    static RECT ClientInWindow(CWnd& w) {
        // GetClientRect counts from 0,0, so the rectangle is moved to screen coordinates, the ones
        // GetWindowRect uses, before the two are subtracted.
        CRect client, window;
        w.GetClientRect(&client);
        w.ClientToScreen(&client);
        w.GetWindowRect(&window);
        return RECT{client.left - window.left, client.top - window.top, client.right - window.left,
                    client.bottom - window.top};
    }

    HFONT m_font = nullptr;
    HFONT m_bigFont = nullptr;
};

TEST_F(EditTest, TheLineSitsInTheMiddleAndALaterFontChangeDoesNotMoveIt) {
    CKestEditVC edit;
    Open(edit, 22);
    EXPECT_EQ(ClientInWindow(edit).bottom - ClientInWindow(edit).top, 20) << "before: a 20-pixel client";
    EXPECT_TRUE(::IsRectEmpty(&edit.m_rcNcUpper)) << "the frame is not computed yet";
    // This message makes the edit measure its font and shrink its client area; until then the
    // client keeps its full 20 pixels. The other edit tests send it first for the same reason.
    edit.SendMessage(WM_GETDLGCODE);
    RECT inner = ClientInWindow(edit);
    EXPECT_EQ(edit.m_nTextHeight, 14);
    EXPECT_EQ(edit.m_nPadY, 3) << "(20 - 14) / 2";
    EXPECT_EQ(edit.m_nBorderX, 1);
    EXPECT_EQ(edit.m_nBorderY, 1);
    EXPECT_EQ(inner.top, 3);
    // 14 + 2 x 1 = 16. With 3 pixels above, the client ends at 19 of the window's 22, which leaves
    // 3 below as well.
    EXPECT_EQ(inner.bottom - inner.top, 16) << "the text height and the two borders";
    EXPECT_EQ(inner.left, 1);

    win32::Drawing drawn = UiDriver().Drawing(edit.m_hWnd, false); // paints the frame too
    EXPECT_EQ(edit.m_rcNcUpper.top, 1);
    // The upper strip runs from 1 to 4 and the lower one from 18 to 21, so the 14 rows between
    // them are left to the text.
    EXPECT_EQ(edit.m_rcNcUpper.bottom, 22 - 14 - 1 - 3);
    EXPECT_EQ(edit.m_rcNcLower.top, 14 + 1 + 3);
    EXPECT_EQ(edit.m_rcNcLower.bottom, 21);
    EXPECT_EQ(edit.m_rcNcLower.right, 98);
    bool frame = false;
    // Other frames may be drawn too; it is enough that one black frame has the window's full size,
    // 100 by 22.
    for (const auto& op : OfKind(drawn, DrawKind::FrameRect))
        frame |= op.brushColor == RGB(0, 0, 0) && op.rect.right - op.rect.left == 100 &&
                 op.rect.bottom - op.rect.top == 22;
    EXPECT_TRUE(frame) << "a one-pixel frame round the whole control";

    // If the height were measured again, this font would give a margin of (20 - 20) / 2 = 0 and
    // the line would jump up by 3 pixels. The first measurement has to hold even through
    // RecalcFrame.
    m_bigFont = ::CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, L"Tahoma");
    edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_bigFont), TRUE);
    edit.RecalcFrame();
    RECT after = ClientInWindow(edit);
    EXPECT_EQ(after.top, inner.top);
    EXPECT_EQ(after.bottom, inner.bottom);
}

TEST_F(EditTest, ABoxLowerThanItsTextGetsNoMargin) {
    CKestEditVC edit;
    // A height of 12 leaves a client of 10, and (10 - 14) / 2 would be -2; the margin stops at 0.
    Open(edit, 12);
    edit.SendMessage(WM_GETDLGCODE);
    EXPECT_EQ(edit.m_nPadY, 0) << "never negative";
    EXPECT_EQ(ClientInWindow(edit).top, 0);
    EXPECT_EQ(ClientInWindow(edit).bottom - ClientInWindow(edit).top, 12) << "the whole height is the line's";
}

TEST_F(EditTest, AClickTellsTheParentAndTheTextHasTheControlsColours) {
    CKestEditVC edit;
    Open(edit, 22);
    edit.SendMessage(WM_GETDLGCODE);
    UiDriver ui;
    ASSERT_TRUE(ui.Click(edit));
    ui.Settle();
    bool told = false;
    // The host may get other messages from the click, so the loop looks for one with exactly these
    // parameters: wParam 0 and the id given in Open.
    for (const auto& m : m_host.messages)
        told |= m.message == WM_USER + 2136 && m.wParam == 0 && m.lParam == 1020;
    EXPECT_TRUE(told);
    win32::Drawing d = ui.Drawing(edit.m_hWnd, false);
    const win32::DrawOp* text = TextOp(d, L"user");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textColor, RGB(47, 47, 47));
}

// The list items are drawn through the protected handler, on a bitmap.
class ComboProbe : public CKestComboBox {
public:
    using CKestComboBox::DrawItem;
    using CKestComboBox::MeasureItem;
};

// Each test opens its own boxes, all with the id 1410, and the items go in through AddString after
// the box has been put on the host.
class ComboTest : public ControlTest {
protected:
    void Open(ComboProbe& combo, std::initializer_list<const wchar_t*> items, int width = 200) {
        // For a drop-down list the height given at creation covers the opened list too, not just
        // the closed box.
        Put(combo, L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL, RECT{10, 10, 10 + width, 200}, 1410);
        for (const wchar_t* item : items)
            combo.AddString(item);
    }
    // Draws item `id` into a fresh bitmap and gives back what was drawn there.
    static win32::Drawing Item(ComboProbe& combo, int id, RECT rect, UINT action = ODA_DRAWENTIRE,
                               UINT state = 0) {
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        // The bitmap is made from the screen's DC because a new memory DC holds a monochrome one,
        // and a bitmap compatible with that would have no colours.
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 300, 100);
        ::ReleaseDC(nullptr, screen);
        // The old bitmap must go back before the DC is deleted: a bitmap still selected into a DC
        // cannot be deleted.
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        // Zeroed first, so the fields not set below, such as itemData, are 0.
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        dis.itemID = static_cast<UINT>(id);
        dis.itemAction = action;
        dis.itemState = state;
        dis.hwndItem = combo.m_hWnd;
        dis.hDC = dc;
        dis.rcItem = rect;
        combo.DrawItem(&dis);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        // The drawing is read from the bitmap itself, so it has to be taken before the bitmap is
        // deleted, though the DC is already gone.
        win32::Drawing d = win32::BitmapDrawing(bitmap);
        ::DeleteObject(bitmap);
        return d;
    }
};

TEST_F(ComboTest, ItemHeightsFollowTheScaleAndTheFirstItemIsTaller) {
    Scale(1.5);
    ComboProbe combo;
    Open(combo, {L"Documents", L"Photos", L"Music"});
    // A variable owner-drawn box can give item 0 its own height, and CBS_HASSTRINGS makes the
    // control keep the item texts.
    EXPECT_TRUE(combo.GetStyle() & CBS_OWNERDRAWVARIABLE);
    EXPECT_TRUE(combo.GetStyle() & CBS_HASSTRINGS);
    combo.AdjustItemHeights();
    // 30 x 1.5 = 45 for an item, and item 0 gets its 10-pixel band on top. The band does not grow
    // with the scale.
    EXPECT_EQ(combo.GetItemHeight(0), 55);
    EXPECT_EQ(combo.GetItemHeight(1), 45);
    EXPECT_EQ(combo.GetItemHeight(2), 45);
    EXPECT_EQ(combo.GetItemHeight(-1), 39) << "the selection field";
    RECT dropped{};
    combo.GetDroppedControlRect(&dropped);
    // This comes to 200 pixels: the rectangle covers the closed box together with the list.
    EXPECT_EQ(dropped.bottom - dropped.top, 45 + (55 + 45 + 45) + 10) << "room for every item";

    // Dropped, the list draws its items through the box.
    combo.ShowDropDown(TRUE);
    COMBOBOXINFO info{};
    // GetComboBoxInfo fails unless the size is filled in.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(combo.GetComboBoxInfo(&info));
    // The list is a window of its own, so its drawing is taken from hwndList and not from the box.
    win32::Drawing list = UiDriver().Drawing(info.hwndList, false);
    for (const wchar_t* item : {L"Documents", L"Photos", L"Music"}) {
        const win32::DrawOp* text = TextOp(list, item);
        ASSERT_TRUE(text) << "the list shows " << item;
        EXPECT_EQ(text->textColor, RGB(47, 47, 47));
    }
    bool band = false;
    for (const auto& fill : OfKind(list, DrawKind::FillRect))
        band |= fill.rect.top == 10 && fill.rect.bottom == 55 && fill.brushColor == RGB(255, 255, 255);
    EXPECT_TRUE(band) << "item 0 painted below its 10-pixel band";
    combo.ShowDropDown(FALSE);

    // The height asked for is 20, the fifth field. The lower limit of 30 is not scaled, even
    // though the scale is still 1.5 here.
    MEASUREITEMSTRUCT mis{ODT_COMBOBOX, 1410, 0, 0, 20, 0};
    combo.MeasureItem(&mis);
    EXPECT_EQ(mis.itemHeight, 30u) << "no item lower than 30";
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
}

TEST_F(ComboTest, ListItemsKeepTheFirstBandUnpaintedShowTheFocusAndAreCutWithDots) {
    ComboProbe one, two;
    Open(one, {L"Documents"});
    Open(two, {L"Documents", L"Photos"});
    auto fills = [](const win32::Drawing& d) { return OfKind(d, DrawKind::FillRect); };
    // The band depends on the number of items as well as on the index, so item 0 is drawn once
    // alone and once with a second item.
    auto single = fills(Item(one, 0, RECT{0, 0, 200, 40}));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].rect.top, 0) << "a lone item has no band";
    auto first = fills(Item(two, 0, RECT{0, 0, 200, 40}));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rect.top, 10) << "item 0 of two leaves its top 10 pixels unpainted";
    EXPECT_EQ(first[0].brushColor, RGB(255, 255, 255));
    // Item 1 has no band, so its single fill is the focus colour alone.
    auto focused = fills(Item(two, 1, RECT{0, 40, 200, 70}, ODA_FOCUS, ODS_FOCUS));
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0].brushColor, RGB(228, 239, 255));

    // Each try cuts one character more than the one before (0, 1, 3, 6, 10, 15...); the
    // dots take three characters' room, so the first three tries are never narrower than
    // the whole text.
    ComboProbe cut;
    Open(cut, {L"ABCDEFGHIJ", L"ABCDEFGHIJKLMNOPQRST"});
    // A character is 10 pixels wide here and the text has the right edge minus 10. For the right
    // edge 100 that is 90 pixels: cutting 3 leaves 7 letters and the dots, 100 pixels, too wide;
    // cutting 6 leaves 4 and the dots, 70 pixels, which fits. At 20 even the bare dots do not fit,
    // yet they are drawn.
    struct Case {
        int item, right;
        const wchar_t* shown;
    } cases[] = {
        {0, 140, L"ABCDEFGHIJ"},    // 100 pixels in 130: fits
        {0, 100, L"ABCD..."},       // 6 cut
        {0, 60, L"..."},            // 10 cut: nothing left
        {0, 20, L"..."},            // and no further
        {1, 160, L"ABCDEFGHIJ..."}, // 10 cut of 20
        {1, 120, L"ABCDE..."},      // 15 cut
    };
    for (const Case& c : cases) {
        win32::Drawing d = Item(cut, c.item, RECT{0, 0, c.right, 30});
        auto texts = OfKind(d, DrawKind::Text);
        ASSERT_EQ(texts.size(), 1u) << c.right;
        EXPECT_EQ(texts[0].text, c.shown) << c.right;
        EXPECT_EQ(texts[0].textColor, RGB(47, 47, 47));
        EXPECT_EQ(texts[0].rect.left, 10);
    }
}

TEST_F(ComboTest, TheClosedBoxDrawsItsFrameTextAndASmallTriangle) {
    ComboProbe combo;
    Open(combo, {L"Documents", L"Photos"});
    combo.SetCurSel(1);
    win32::Drawing d = Drawn(combo.m_hWnd);
    auto frames = OfKind(d, DrawKind::Rectangle);
    // The checks further down index the first rectangle, which is the frame.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].penColor, RGB(176, 176, 176));
    EXPECT_EQ(frames[0].brushColor, RGB(255, 255, 255));
    const win32::DrawOp* text = TextOp(d, L"Photos");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textColor, RGB(47, 47, 47));
    EXPECT_EQ(text->font.lfHeight, -12);
    EXPECT_EQ(text->rect.left, 10);

    auto lines = OfKind(d, DrawKind::Line);
    ASSERT_FALSE(lines.empty());
    // The triangle is measured from its strokes: the outermost start points give the width, and
    // each stroke runs upwards, so its start y minus its end y is the height. The + 1 counts both
    // outer columns.
    int left = INT_MAX, right = INT_MIN, tallest = 0;
    for (const auto& l : lines) {
        EXPECT_EQ(l.penColor, RGB(180, 180, 180));
        left = std::min<int>(left, l.points[0].x);
        right = std::max<int>(right, l.points[0].x);
        tallest = std::max<int>(tallest, l.points[0].y - l.points[1].y);
    }
    EXPECT_EQ(right - left + 1, 7) << "seven pixels wide at scale 1";
    EXPECT_EQ(tallest, 4) << "and four high";

    combo.EnableWindow(FALSE);
    d = Drawn(combo.m_hWnd);
    // Disabled, the frame and the text share one grey, which is close to the enabled frame's 176
    // but not equal to it.
    EXPECT_EQ(OfKind(d, DrawKind::Rectangle)[0].penColor, RGB(174, 174, 174));
    EXPECT_EQ(TextOp(d, L"Photos")->textColor, RGB(174, 174, 174));
    // A disabled window cannot take the focus, so the box is enabled again before SetFocus.
    combo.EnableWindow(TRUE);

    combo.SetFocus();
    EXPECT_TRUE(combo.m_bFocused);
    d = Drawn(combo.m_hWnd);
    EXPECT_EQ(OfKind(d, DrawKind::Rectangle)[0].penColor, RGB(102, 102, 102));
    EXPECT_EQ(OfKind(d, DrawKind::Line)[0].penColor, RGB(0, 0, 0));
    m_host.SetFocus();
    EXPECT_FALSE(combo.m_bFocused);
}

TEST_F(ComboTest, TheDropDownShowsNItemsOnlyWhenThereAreMore) {
    ComboProbe combo;
    Open(combo, {L"a", L"b", L"c", L"d", L"e"});
    RECT window = UiDriver::Rect(combo.m_hWnd), dropped{};
    combo.GetDroppedControlRect(&dropped);
    // 5 is exactly the number of items and 6 is above it; neither may touch the drop-down or the
    // closed box.
    for (int n : {5, 6}) {
        combo.SetDropDownItemCount(n);
        RECT now{};
        combo.GetDroppedControlRect(&now);
        EXPECT_TRUE(::EqualRect(&now, &dropped)) << n << " items or more: nothing changes";
        RECT w = UiDriver::Rect(combo.m_hWnd);
        EXPECT_TRUE(::EqualRect(&w, &window));
    }
    CRect client;
    combo.GetClientRect(&client);
    combo.SetDropDownItemCount(2);
    RECT now{};
    combo.GetDroppedControlRect(&now);
    // Each item counts as 30 pixels at scale 1, so two items need 60, plus the client height and
    // 10. The top stays, so only the bottom edge moves.
    EXPECT_EQ(now.bottom - now.top, 30 * 2 + client.Height() + 10);
    EXPECT_EQ(now.top, dropped.top);
}

TEST_F(ComboTest, TheDropWidthFitsTheLongestItem) {
    ComboProbe wide, narrow;
    // The longest item is second here and first in the other box, so every item has to be
    // measured, not just one end of the list.
    Open(wide, {L"abc", L"123456789012"}, 100); // 120 pixels
    Open(narrow, {L"123456", L"ab"}, 100);      // 60 pixels
    AdjustComboDropWidth(&wide);
    EXPECT_EQ(wide.GetDroppedWidth(), 146) << "120 + 2 x 10 + 6";
    // Set far too wide first, so the result shows that the width is also brought back down. 60 +
    // 20 + 6 = 86 is less than the box's 100, so 100 is used.
    narrow.SetDroppedWidth(300);
    AdjustComboDropWidth(&narrow);
    EXPECT_EQ(narrow.GetDroppedWidth(), 100) << "the box is wide enough: its own width";
    ComboProbe empty;
    Open(empty, {}, 100);
    empty.SetDroppedWidth(300);
    AdjustComboDropWidth(&empty);
    EXPECT_EQ(empty.GetDroppedWidth(), 300) << "no items: left as it is";
}

} // namespace
