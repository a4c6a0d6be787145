// The flat statics as the main page and the dialogs use them, read back from what they
// draw: the separator line, the transparent static's box, line, text and tooltip, its click
// and erase notices, the icon static, the bar and the tooltip static.
#include "ControlTestSupport.h"
#include "LineStaticCtrl.h"
#include "TelvaResource.h"
#include "ToolTipStatic.h"
#include "TransparentStatic.h"

#include "UserControls.h"

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32::DrawOp;
using win32test::UiDriver;

// In the parent's coordinates. The recorded drawing is in the control's own, so the tests below
// expect edges at 0, 100 and 30 and not at 10, 110 and 40.
constexpr RECT kPlace{10, 10, 110, 40}; // 100 x 30

// Each test puts a real control on the host window, sets it up through its members or setters, and
// reads back the drawing operations of one kind. What a control tells its parent is read from
// m_host instead, after Settle has let posted messages arrive.
class StaticControlsTest : public ControlTest {
protected:
    static std::vector<DrawOp> Ops(HWND h, DrawKind kind) { return OfKind(Drawn(h), kind); }
    // Repaints the control and gives what it draws.
    static win32::Drawing Repainted(CWnd& control) {
        // The tests often write a member directly, which repaints nothing by itself, so the whole
        // client area is invalidated before the drawing is read.
        control.Invalidate(TRUE);
        return Drawn(control.m_hWnd);
    }
    // A tool is found by its owner window and id together, so both must match what the control
    // registered. The buffer starts zeroed, so a tool that is not there reads as an empty text,
    // just like one whose text is empty.
    static std::wstring ToolText(HWND tip, HWND owner, UINT_PTR id) {
        wchar_t buffer[256] = {};
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = owner;
        tool.uId = id;
        tool.lpszText = buffer;
        ::SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
        return buffer;
    }
    // A tool that is not found leaves the zeroed rectangle, which cannot equal the non-empty ones
    // the tests compare it with.
    static RECT ToolRect(HWND tip, HWND owner, UINT_PTR id) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = owner;
        tool.uId = id;
        ::SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
        return tool.rect;
    }
    UiDriver m_ui;
};

TEST_F(StaticControlsTest, TheSeparatorDrawsOneLineAlongItsTopOrLeftEdge) {
    CLineStaticCtrl line;
    Put(line, L"Static", L"", 0, kPlace, 1001);
    auto lines = OfKind(Repainted(line), DrawKind::Line);
    ASSERT_EQ(lines.size(), 1u) << "one line, whatever the height";
    EXPECT_EQ(lines[0].points[0].x, 0);
    EXPECT_EQ(lines[0].points[0].y, 0);
    // The line spans the client width, 100, and stays at y 0. Turned vertical below, it stays at x
    // 0 and runs down the height, 30.
    EXPECT_EQ(lines[0].points[1].x, 100);
    EXPECT_EQ(lines[0].points[1].y, 0);
    EXPECT_EQ(lines[0].penColor, RGB(214, 214, 214));
    EXPECT_EQ(lines[0].penWidth, 1);

    line.m_nOrientation = CLineStaticCtrl::kVertical;
    line.m_clrLine = RGB(1, 2, 3);
    lines = OfKind(Repainted(line), DrawKind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points[1].x, 0);
    EXPECT_EQ(lines[0].points[1].y, 30);
    EXPECT_EQ(lines[0].penColor, RGB(1, 2, 3)) << "a new colour shows at the next repaint";
}

TEST_F(StaticControlsTest, TheTransparentStaticAlignsItsTextByItsMemberOrItsStyle) {
    CTransparentStatic text;
    Put(text, L"Static", L"A value far too long for the box", SS_LEFT, kPlace, 1002);
    // The static types are numbers within SS_TYPEMASK and not separate flags, so the whole field
    // is compared: SS_LEFT must have been replaced, not added to.
    EXPECT_EQ(text.GetStyle() & SS_TYPEMASK, static_cast<DWORD>(SS_OWNERDRAW))
        << "owner-drawn whatever it was";

    text.m_nAlign = 0;
    auto drawn = Repainted(text);
    auto texts = OfKind(drawn, DrawKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    // DT_LEFT and DT_TOP are both zero, so left and top can only be shown by the absence of the
    // other flags.
    EXPECT_EQ(texts[0].format & (DT_CENTER | DT_RIGHT | DT_VCENTER), 0u) << "left, at the top";
    EXPECT_EQ(texts[0].format & (DT_SINGLELINE | DT_END_ELLIPSIS),
              static_cast<UINT>(DT_SINGLELINE | DT_END_ELLIPSIS));
    // The recorded text is the one after cutting: 32 characters at 10 pixels each need 320 pixels
    // and the box has 100. The substr needs at least three characters, or its start would wrap
    // round and throw.
    EXPECT_EQ(texts[0].text.substr(texts[0].text.size() - 3), L"...") << "cut with an end ellipsis";
    EXPECT_EQ(texts[0].rect.top, 0);

    struct Case {
        int align;
        UINT format;
    } cases[] = {
        {-1, DT_CENTER | DT_VCENTER}, // the owner-drawn type 13 in the style
        {1, DT_CENTER},
        {2, DT_RIGHT},
        {3, DT_CENTER},
        {6, DT_RIGHT | DT_VCENTER},
    };
    // One control runs through all cases, each overwriting the alignment of the one before. 1 and
    // 3 give the same format; of these values only -1 and 6 also centre the text vertically.
    for (const Case& c : cases) {
        text.m_nAlign = c.align;
        texts = OfKind(Repainted(text), DrawKind::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].format & (DT_CENTER | DT_RIGHT | DT_VCENTER), c.format) << c.align;
    }

    text.m_bSingleLine = FALSE;
    texts = OfKind(Repainted(text), DrawKind::Text);
    // Only the first operation is looked at, so the test does not fix how many a wrapped text is
    // recorded as.
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts[0].format & DT_WORDBREAK);
}

TEST_F(StaticControlsTest, TheBoxIsFramedAndFilledOnlyOnceItHasABackground) {
    CTransparentStatic box;
    Put(box, L"Static", L"", 0, kPlace, 1003);
    box.SetFrameColor(RGB(10, 20, 30));
    auto frames = OfKind(Repainted(box), DrawKind::RoundRect);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].penColor, RGB(10, 20, 30));
    EXPECT_EQ(frames[0].brushColor, CLR_NONE) << "no background yet: the parent shows through";
    EXPECT_EQ(frames[0].rect.right, 100);

    box.m_clrBack = RGB(250, 251, 252);
    frames = OfKind(Repainted(box), DrawKind::RoundRect);
    // Still a single shape: frame and fill are drawn together, and the background only changes the
    // brush.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].brushColor, RGB(250, 251, 252));

    // CLR_DEFAULT is resolved when it is set: the member then holds the actual system colour, not
    // the marker. Frame and text fall back to different system colours.
    box.SetFrameColor(CLR_DEFAULT);
    EXPECT_EQ(box.m_clrFrame, ::GetSysColor(COLOR_BTNSHADOW));
    box.SetTextColor(CLR_DEFAULT);
    EXPECT_EQ(box.m_clrText, ::GetSysColor(COLOR_BTNHIGHLIGHT));

    // The line mode replaces the box altogether, even though the background set above is still
    // there.
    box.m_bLine = TRUE;
    box.m_bVertical = TRUE;
    box.m_clrFrame = RGB(9, 9, 9);
    auto drawn = Repainted(box);
    EXPECT_TRUE(OfKind(drawn, DrawKind::RoundRect).empty());
    auto lines = OfKind(drawn, DrawKind::Line);
    ASSERT_EQ(lines.size(), 1u) << "only the left edge";
    EXPECT_EQ(lines[0].points[0].x, 0);
    EXPECT_EQ(lines[0].points[1].x, 0);
    EXPECT_EQ(lines[0].points[1].y, 30);
    EXPECT_EQ(lines[0].penColor, RGB(9, 9, 9));
}

TEST_F(StaticControlsTest, ACutValueGetsATooltipOverTheGivenRectangleAndLosesItOnceItFits) {
    CTransparentStatic value;
    Put(value, L"Static", L"", 0, kPlace, 1004);
    const RECT tipRect{10, 10, 110, 40};
    value.SetText(L"A value of thirty characters!!", TRUE, &tipRect);
    EXPECT_EQ(UiDriver::Text(value.m_hWnd), L"A value of thirty characters!!");
    EXPECT_EQ(value.m_strTip, L"A value of thirty characters!!");
    HWND tip = value.m_hToolTip;
    ASSERT_TRUE(tip) << "300 pixels of text in 100";
    // The tool belongs to the host with id 0, not to the static, so its rectangle is in the host's
    // coordinates.
    EXPECT_EQ(ToolText(tip, m_host.m_hWnd, 0), L"A value of thirty characters!!");
    RECT tool = ToolRect(tip, m_host.m_hWnd, 0);
    EXPECT_TRUE(::EqualRect(&tipRect, &tool));

    const RECT moved{20, 20, 200, 50};
    value.SetText(L"Another value, also far too long", TRUE, &moved);
    EXPECT_EQ(value.m_hToolTip, tip) << "the same tooltip";
    EXPECT_EQ(ToolText(tip, m_host.m_hWnd, 0), L"Another value, also far too long");
    tool = ToolRect(tip, m_host.m_hWnd, 0);
    EXPECT_TRUE(::EqualRect(&moved, &tool));

    // The second text has 32 characters, 320 pixels, which fit in 400. The rectangle passed next
    // is only 180 wide, so it is the control's own width that decides, and the rectangle just
    // places the tool.
    value.MoveWindow(10, 10, 400, 30); // the window was resized
    value.UpdateToolTip(TRUE, &moved);
    EXPECT_EQ(value.m_hToolTip, nullptr);
    // The tooltip window itself must be destroyed, not merely forgotten by the control.
    EXPECT_FALSE(::IsWindow(tip));

    // Turning the tooltip off when there is none must do no harm, and a null text counts as an
    // empty one.
    value.UpdateToolTip(FALSE, &moved);
    value.SetText(nullptr);
    EXPECT_EQ(value.m_strTip, L"");
    EXPECT_EQ(value.m_hToolTip, nullptr);
}

TEST_F(StaticControlsTest, AClickAndAnEraseAreToldToTheParent) {
    CTransparentStatic label;
    Put(label, L"Static", L"Label", SS_NOTIFY, kPlace, 1005);
    ASSERT_TRUE(m_ui.Click(label));
    m_ui.Settle();
    ASSERT_EQ(m_host.Of(WM_TELVA_STATIC_CLICKED, WM_TELVA_STATIC_CLICKED).size(), 1u);
    // The parent gets the address of the control object, not its window handle, to tell which
    // static was clicked.
    EXPECT_EQ(m_host.messages.back().lParam, reinterpret_cast<LPARAM>(&label));

    HDC dc = ::GetDC(label.m_hWnd);
    // TRUE says the erasing is dealt with, so the parent hears nothing. With m_bNotifyErase set
    // the answer turns to FALSE and one notice arrives.
    EXPECT_EQ(label.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)), TRUE);
    m_ui.Settle();
    EXPECT_TRUE(m_host.Of(WM_TELVA_STATIC_ERASE, WM_TELVA_STATIC_ERASE).empty());
    label.m_bNotifyErase = TRUE;
    EXPECT_EQ(label.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)), FALSE) << "left to the parent";
    m_ui.Settle();
    ASSERT_EQ(m_host.Of(WM_TELVA_STATIC_ERASE, WM_TELVA_STATIC_ERASE).size(), 1u);
    EXPECT_EQ(m_host.messages.back().lParam, reinterpret_cast<LPARAM>(&label));
    ::ReleaseDC(label.m_hWnd, dc);
}

TEST_F(StaticControlsTest, TheBarSplitsItsWidthByThePosition) {
    CTransparentProgressCtrl bar;
    Put(bar, L"Static", L"", 0, RECT{0, 0, 200, 10}, 1006);
    bar.m_clrTrack = RGB(227, 229, 232);
    bar.SetBarColor(RGB(41, 121, 255));
    // The bar is 200 pixels wide, so one percent is 2 pixels and 37 ends at 74. At either end
    // there is one part, not a second of zero width, and a negative position draws like 0.
    struct Case {
        int pos;
        std::vector<std::pair<int, COLORREF>> parts; // right edge, fill
    } cases[] = {
        {0, {{200, RGB(227, 229, 232)}}},
        {-5, {{200, RGB(227, 229, 232)}}},
        {100, {{200, RGB(41, 121, 255)}}},
        {37, {{74, RGB(41, 121, 255)}, {200, RGB(227, 229, 232)}}},
    };
    for (const Case& c : cases) {
        bar.m_nPos = c.pos;
        auto parts = OfKind(Repainted(bar), DrawKind::RoundRect);
        ASSERT_EQ(parts.size(), c.parts.size()) << c.pos;
        // Carries the right edge of one part over as the expected left edge of the next, so a gap
        // or an overlap fails.
        int left = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].rect.left, left) << c.pos;
            EXPECT_EQ(parts[i].rect.right, c.parts[i].first) << c.pos;
            EXPECT_EQ(parts[i].brushColor, c.parts[i].second) << c.pos;
            EXPECT_EQ(parts[i].penColor, RGB(227, 229, 232)) << "framed in the track's colour";
            left = c.parts[i].first;
        }
    }
}

TEST_F(StaticControlsTest, TheIconStaticDrawsItsIconOrNothing) {
    CTransparentPic pic;
    Put(pic, L"Static", L"", SS_ICON, RECT{0, 0, 40, 40}, 1007);
    EXPECT_TRUE(Repainted(pic).empty()) << "no icon: nothing painted, nothing erased";

    pic.SetIcon(IDI_MESSAGE_BOX_INFORMATION, 32, 32);
    // SS_ICON is 3, a type number with two bits, so a zero here also rules out types 1 and 2.
    EXPECT_EQ(pic.GetStyle() & SS_ICON, 0u);
    auto drawn = Repainted(pic);
    auto images = OfKind(drawn, DrawKind::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(drawn.size(), 1u) << "the icon alone";
    ASSERT_TRUE(images[0].image);
    EXPECT_EQ(images[0].image->name, L"#672");
    // The icon keeps the size asked for and is not stretched to the 40 pixel control.
    EXPECT_EQ(images[0].rect.right - images[0].rect.left, 32);
    EXPECT_EQ(images[0].rect.bottom - images[0].rect.top, 32);
}

TEST_F(StaticControlsTest, TheTooltipStaticTurnsItsTooltipOnOnlyForACutText) {
    CToolTipStatic status;
    Put(status, L"Static", L"Short", SS_CENTER, RECT{0, 0, 100, 20}, 1008);
    // The control adds this style itself, as only SS_CENTER was given. Without it a static lets
    // the mouse through to its parent, and a tool on it would get no mouse messages.
    EXPECT_TRUE(status.GetStyle() & SS_NOTIFY);
    ASSERT_TRUE(status.m_bTipReady);
    EXPECT_EQ(status.m_strText, L"Short") << "the window's text";
    HWND tip = status.m_tipCtrl.m_hWnd;
    // Here the tool belongs to the static itself, with id 1. It is silenced by an empty text,
    // which a tooltip does not show.
    EXPECT_EQ(ToolText(tip, status.m_hWnd, 1), L"") << "50 pixels fit in 100";

    // A null text is refused, unlike in the transparent static, which takes it as empty. The next
    // text has 31 characters, 310 pixels in 100, and turns the tooltip on.
    EXPECT_FALSE(status.SetText(nullptr));
    ASSERT_TRUE(status.SetText(L"A status line that does not fit"));
    EXPECT_EQ(ToolText(tip, status.m_hWnd, 1), L"A status line that does not fit");
    auto drawn = Drawn(status.m_hWnd);
    auto fills = OfKind(drawn, DrawKind::FillRect);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].brushColor, ::GetSysColor(COLOR_BTNFACE));
    auto texts = OfKind(drawn, DrawKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].format & DT_END_ELLIPSIS);
    EXPECT_TRUE(texts[0].format & DT_CENTER);
    EXPECT_EQ(texts[0].text.substr(texts[0].text.size() - 3), L"...");

    // 40 pixels fit again, so the long text must not linger in the tooltip.
    ASSERT_TRUE(status.SetText(L"Fits"));
    EXPECT_EQ(ToolText(tip, status.m_hWnd, 1), L"");
}

} // namespace
