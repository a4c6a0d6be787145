// The program's buttons as dialogs use them: sizing to the caption at each scale, the frame
// and caption colours as the user hovers, presses and releases, disabled, radio and check
// buttons, the menu button's arrow, the icon button's sizing, and the description button's
// frame and layout.
#include "ControlTestSupport.h"
#include "DescriptionButton.h"
#include "KestButton.h"

#include <memory>

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32test::UiDriver;

constexpr COLORREF kRegular = RGB(47, 47, 47);
// The lighter grey of a caption under the mouse. It is also the frame's colour while the button is
// at rest.
constexpr COLORREF kHover = RGB(112, 112, 112);
constexpr int kId = 1198;

class KestButtonTest : public ControlTest {
protected:
    // All buttons start at the same place and size with the same id. A test that shows several at
    // once moves the later ones away.
    template <class T> std::unique_ptr<T> Button(const wchar_t* caption, DWORD style = BS_PUSHBUTTON) {
        auto b = std::make_unique<T>();
        Put(*b, L"Button", caption, style, RECT{20, 30, 140, 62}, kId);
        return b;
    }
    // The frame: the first rectangle drawn.
    static const win32::DrawOp* Frame(const win32::Drawing& d) {
        // The result points into the drawing passed in and is null if no rectangle was drawn. Keep
        // the drawing in a variable if the result is used beyond the same statement.
        for (const auto& op : d)
            if (op.kind == DrawKind::Rectangle)
                return &op;
        return nullptr;
    }
    static POINT Centre(CWnd& w) {
        CRect r;
        w.GetClientRect(&r);
        return r.CenterPoint();
    }
    static LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }
};

// The width is the caption plus 44 pixels, but at least 80. The 100-pixel caption gives 144, while
// 20 + 44 = 64 is raised to 80.
TEST_F(KestButtonTest, SizeToTextWidensPastTheCaptionButNeverBelowEighty) {
    struct Case {
        const wchar_t* caption;
        double scale;
        int width, height;
    } cases[] = {
        {L"", 1.0, 80, 32},
        {L"ABCDEFGHIJ", 1.0, 144, 32}, // a 100-pixel caption
        {L"AB", 1.0, 80, 32},          // 20 pixels
        {L"AB", 1.5, 80, 47},          // the width margins stay; the height grows
    };
    for (const Case& c : cases) {
        // The scale must be set before the button is made, because the fonts are created at their
        // scaled size in the constructor.
        Scale(c.scale);
        auto b = Button<CKestButton>(c.caption);
        // Hidden first, so that finding it visible afterwards proves that SizeToText shows the
        // button.
        b->ShowWindow(SW_HIDE);
        b->SizeToText();
        const RECT r = UiDriver::Rect(b->m_hWnd);
        EXPECT_EQ(r.right - r.left, c.width) << "\"" << c.caption << "\" at " << c.scale;
        EXPECT_EQ(r.bottom - r.top, c.height) << "\"" << c.caption << "\" at " << c.scale;
        EXPECT_EQ(r.left, 20) << "the button keeps its place";
        EXPECT_TRUE(UiDriver::Visible(b->m_hWnd)) << "and is shown";
        b->DestroyWindow();
    }
    Scale(1.5);
    // This button never gets a window, yet its fonts are already there.
    CKestButton scaled;
    LOGFONTW normal{}, small{};
    scaled.m_fontNormal->GetLogFont(&normal);
    scaled.m_fontSmall->GetLogFont(&small);
    // 14 * 1.5 = 21. The small font is 13 * 1.5 = 19.5, cut to 19.
    EXPECT_EQ(normal.lfHeight, -21);
    EXPECT_EQ(small.lfHeight, -19);
    EXPECT_STREQ(normal.lfFaceName, L"Tahoma");

    // A push-like check box: image and margins before the caption, at least the image high.
    Scale(1.0);
    auto like = Button<CKestButton>(L"ABCDE", BS_AUTOCHECKBOX | BS_PUSHLIKE);
    std::vector<uint32_t> bits(16 * 16, 0xFF808080u);
    like->SetImage(CreateBitmap(16, 16, 1, 32, bits.data()));
    like->SizeToText();
    const RECT r = UiDriver::Rect(like->m_hWnd);
    // The 16-pixel image with its margin of 10, a gap of 5, and five letters of 10 pixels, 81 in
    // all. This is one above the least width of a normal button, so the exact sum is seen.
    EXPECT_EQ(r.right - r.left, (16 + 10) + 5 + 50);
    EXPECT_EQ(r.bottom - r.top, 16 + 5) << "the image is higher than the 13-pixel caption";
}

TEST_F(KestButtonTest, TheFrameAndCaptionFollowHoverPressAndRelease) {
    auto b = Button<CKestButton>(L"Apply");
    UiDriver ui;
    // Draws the button anew at each call, so every look is taken in the state the button has at
    // that moment.
    auto look = [&] { return Drawn(b->m_hWnd); };

    win32::Drawing normal = look();
    ASSERT_TRUE(Frame(normal));
    EXPECT_EQ(Frame(normal)->penWidth, 1);
    // A resting button has its frame in the lighter grey and its caption in the darker one. Hover
    // and press change them separately.
    EXPECT_EQ(Frame(normal)->penColor, kHover);
    ASSERT_TRUE(TextOp(normal, L"Apply"));
    EXPECT_EQ(TextOp(normal, L"Apply")->textColor, kRegular);
    EXPECT_EQ(TextOp(normal, L"Apply")->font.lfHeight, -14);

    ASSERT_TRUE(ui.Hover(*b));
    win32::Drawing hot = look();
    EXPECT_EQ(TextOp(hot, L"Apply")->textColor, kHover) << "lighter under the mouse";

    // Sent to the button directly, so the mouse itself does not move and the hover state from the
    // step before remains.
    b->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Centre(*b)));
    win32::Drawing pressed = look();
    // Holding the button makes the frame thicker and darker, and takes the hover colour off the
    // caption.
    EXPECT_EQ(Frame(pressed)->penWidth, 2);
    EXPECT_EQ(Frame(pressed)->penColor, kRegular);
    EXPECT_EQ(TextOp(pressed, L"Apply")->textColor, kRegular) << "dark while held, the mouse over it";

    b->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-30, -30)); // released outside
    win32::Drawing released = look();
    // The frame must go back although the button was released outside. Otherwise it would look
    // pressed for good.
    EXPECT_EQ(Frame(released)->penWidth, 1);
    EXPECT_EQ(Frame(released)->penColor, kHover);

    b->EnableWindow(FALSE);
    win32::Drawing disabled = look();
    EXPECT_EQ(Frame(disabled)->penWidth, 1);
    EXPECT_EQ(Frame(disabled)->penColor, RGB(174, 174, 174));
    // Enabled again, so that the last look differs from the hover look above by the flag alone.
    b->EnableWindow(TRUE);

    b->m_bUseHoverColor = FALSE;
    ASSERT_TRUE(ui.Hover(*b));
    win32::Drawing kept = look();
    EXPECT_EQ(TextOp(kept, L"Apply")->textColor, kRegular) << "the owner asked for one colour";
}

TEST_F(KestButtonTest, RadioAndCheckCaptionsAndThePushLikeButtonsWithoutFrame) {
    // The grey is for radio buttons only. An unchecked check box, tested below, keeps the regular
    // colour.
    auto radio = Button<CKestButton>(L"Daily", BS_AUTORADIOBUTTON);
    win32::Drawing d = Drawn(radio->m_hWnd);
    ASSERT_TRUE(TextOp(d, L"Daily"));
    EXPECT_EQ(TextOp(d, L"Daily")->textColor, RGB(119, 119, 119)) << "an unchecked radio button is grey";
    EXPECT_EQ(TextOp(d, L"Daily")->font.lfHeight, -13) << "in the small font";
    radio->SetCheck(BST_CHECKED);
    d = Drawn(radio->m_hWnd);
    EXPECT_EQ(TextOp(d, L"Daily")->textColor, kRegular);

    auto check = Button<CKestButton>(L"Notify", BS_AUTOCHECKBOX);
    // Moved below the radio button, as both were made at the same place.
    check->MoveWindow(20, 80, 120, 32);
    d = Drawn(check->m_hWnd);
    ASSERT_TRUE(TextOp(d, L"Notify"));
    EXPECT_EQ(TextOp(d, L"Notify")->textColor, kRegular) << "an unchecked check box keeps the regular colour";
    EXPECT_FALSE(OfKind(d, DrawKind::FrameControl).empty()) << "with its box";

    auto pushLike = Button<CKestButton>(L"Mode", BS_AUTOCHECKBOX | BS_PUSHLIKE);
    pushLike->MoveWindow(20, 130, 120, 32);
    // The temporary drawing lives to the end of this statement, which is enough for a test against
    // null.
    EXPECT_FALSE(Frame(Drawn(pushLike->m_hWnd))) << "a push-like check box has no frame";
}

TEST_F(KestButtonTest, TheMenuButtonsArrowFollowsTheCentredCaption) {
    for (double scale : {1.0, 1.5}) {
        Scale(scale);
        auto b = Button<CKestMenuButton>(L"Search NAS");
        b->MoveWindow(20, 30, 200, 40);
        // The size is that of the unscaled arrow at both scales. Scaling is done only when it is
        // drawn.
        ASSERT_EQ(b->GetImageSize(), CSize(6, 5)) << "the arrow of the program's resources";
        win32::Drawing d = Drawn(b->m_hWnd);
        const win32::DrawOp* caption = TextOp(d, L"Search NAS");
        ASSERT_TRUE(caption);
        auto images = OfKind(d, DrawKind::Image);
        ASSERT_EQ(images.size(), 1u);
        // The caption has 10 characters of 10 pixels each, counted from where its text starts.
        const int captionEnd = caption->points[0].x + 10 * 10;
        // The gap is 6 pixels at scale 1. At 1.5 it is 5 * 1.5 + 1 = 8.5, cut to 8.
        EXPECT_EQ(images[0].rect.left - captionEnd, static_cast<int>(5 * scale + 1)) << scale;
        EXPECT_EQ(images[0].rect.right - images[0].rect.left, static_cast<int>(6 * scale));
        const int h = static_cast<int>(5 * scale);
        // 38 is the height of 40 less one pixel of frame above and below. At scale 1 the top is 1
        // + 33 / 2 = 17; at 1.5 the arrow is 7 high and the top is 1 + 31 / 2 = 16.
        EXPECT_EQ(images[0].rect.top, 1 + (38 - h) / 2) << "centred in the frame's inside";

        // Without the arrow nothing else on this button is drawn as an image.
        b->m_bShowArrow = FALSE;
        b->Invalidate();
        EXPECT_TRUE(OfKind(Drawn(b->m_hWnd), DrawKind::Image).empty());
        b->DestroyWindow();
    }
}

TEST_F(KestButtonTest, TheIconButtonSizesItselfAtTheScaleAndHasTheProgramsFrame) {
    Scale(1.5);
    struct Case {
        const wchar_t* caption;
        // The short caption stops at 120, which is 80 * 1.5. So this button's least width grows
        // with the scale, while that of CKestButton stays at 80.
        int width;
    } cases[] = {{L"ABCD", 126}, {L"AB", 120}};
    for (const Case& c : cases) {
        auto b = Button<CKestButtonIcon>(c.caption);
        b->SizeToText();
        const RECT r = UiDriver::Rect(b->m_hWnd);
        EXPECT_EQ(r.right - r.left, c.width) << c.caption;
        EXPECT_EQ(r.bottom - r.top, 47) << c.caption;
        win32::Drawing d = Drawn(b->m_hWnd);
        ASSERT_TRUE(Frame(d));
        EXPECT_EQ(Frame(d)->penColor, kHover);
        ASSERT_TRUE(TextOp(d, c.caption));
        // The same height as the normal font of CKestButton at this scale, 14 * 1.5.
        EXPECT_EQ(TextOp(d, c.caption)->font.lfHeight, -21);
        b->DestroyWindow();
    }
}

class DescriptionButtonTest : public KestButtonTest {
protected:
    // Makes a 300 by 80 button with a 32-pixel image; the positions checked below are worked out
    // from these numbers. The focus look is switched off throughout, so it is not covered here.
    std::unique_ptr<CDescriptionButton> Choice(const wchar_t* title, BOOL style, const wchar_t* description) {
        auto b = Button<CDescriptionButton>(title);
        b->MoveWindow(10, 10, 300, 80);
        b->m_bDescriptionStyle = style;
        b->m_strDescription = description;
        b->m_bDrawFocus = FALSE;
        std::vector<uint32_t> bits(32 * 32, 0xFF2060A0u);
        b->SetImage(CreateBitmap(32, 32, 1, 32, bits.data()));
        return b;
    }
    // The square frame is drawn as separate lines, one for each side, so a whole frame shows up as
    // four equal colours.
    static std::vector<COLORREF> LineColours(const win32::Drawing& d) {
        std::vector<COLORREF> out;
        for (const auto& op : OfKind(d, DrawKind::Line))
            out.push_back(op.penColor);
        return out;
    }
};

TEST_F(DescriptionButtonTest, TheFrameIsLightGreyAndBlueUnderTheMouseOnlyInDescriptionStyle) {
    auto b = Choice(L"Email", TRUE, L"A code is sent to your address");
    // Four sides of the same light grey. Fewer entries would mean that a side is missing.
    EXPECT_EQ(LineColours(Drawn(b->m_hWnd)), std::vector<COLORREF>(4, RGB(234, 234, 234)));
    UiDriver ui;
    ASSERT_TRUE(ui.Hover(*b));
    EXPECT_EQ(LineColours(Drawn(b->m_hWnd)), std::vector<COLORREF>(4, RGB(8, 88, 216)));

    b->m_bRoundCorners = TRUE;
    b->Invalidate();
    // With round corners the frame is one RoundRect in place of the four lines, so it has to be
    // looked for by another kind.
    auto rounded = OfKind(Drawn(b->m_hWnd), DrawKind::RoundRect);
    ASSERT_EQ(rounded.size(), 1u);
    EXPECT_EQ(rounded[0].corner.cx, 10);

    // Outside the description style there must be neither of the two frames.
    auto plain = Choice(L"Email", FALSE, L"");
    plain->MoveWindow(10, 100, 300, 80);
    win32::Drawing d = Drawn(plain->m_hWnd);
    EXPECT_TRUE(LineColours(d).empty());
    EXPECT_TRUE(OfKind(d, DrawKind::RoundRect).empty());
}

TEST_F(DescriptionButtonTest, TheTitleSitsBesideTheIconAndTheDescriptionWrapsBelowIt) {
    // Without a description: the title wraps, centred in height beside the icon.
    auto alone = Choice(L"Set up", TRUE, L"");
    win32::Drawing d = Drawn(alone->m_hWnd);
    const win32::DrawOp* title = TextOp(d, L"Set up");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->format & DT_WORDBREAK);
    EXPECT_FALSE(title->format & DT_SINGLELINE);
    // The margin of 20, the 32-pixel icon and a gap of 15 put the title at 67.
    EXPECT_EQ(title->rect.left, 20 + 15 + 32) << "right of the icon";
    // One line is 13 pixels high, so it starts at 67 / 2 = 33. The icon is centred by the same
    // rule and starts at 24.
    EXPECT_EQ(title->points[0].y, (80 - 13) / 2) << "its one line in the middle";
    auto images = OfKind(d, DrawKind::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rect.left, 20);
    EXPECT_EQ(images[0].rect.top, (80 - 32) / 2);

    // With one: the title is one cut line, the grey description below it, wrapping.
    auto both = Choice(L"A title much too long for the button's width, cut with an ellipsis", TRUE,
                       L"The description is long enough to need two lines here");
    both->MoveWindow(10, 100, 300, 80);
    d = Drawn(both->m_hWnd);
    const win32::DrawOp* cut = nullptr;
    const win32::DrawOp* description = nullptr;
    for (const auto& op : d) {
        // The description is known by its grey; any other text is the title. The order in which
        // the two are drawn does not matter.
        if (op.kind == DrawKind::Text && op.textColor == RGB(119, 119, 119))
            description = &op;
        else if (op.kind == DrawKind::Text)
            cut = &op;
    }
    ASSERT_TRUE(cut);
    ASSERT_TRUE(description);
    EXPECT_TRUE(cut->format & DT_SINGLELINE);
    // The recorded text is the one really drawn, so the ellipsis can be found in it.
    EXPECT_NE(cut->text.find(L"..."), std::wstring::npos) << "one line, cut with an ellipsis";
    // With a description the gap beside the icon is 20 and not 15, which puts the title at 72.
    EXPECT_EQ(cut->rect.left, 20 + 20 + 32);
    EXPECT_EQ(cut->rect.top, 14);
    EXPECT_NE(description->text.find(L'\n'), std::wstring::npos) << "the description wraps";
    // The title's top of 14, its line of 13 and the gap of 10 put the description at 37. It may
    // fill the space down to 70, ten pixels above the lower edge.
    EXPECT_EQ(description->rect.top, 14 + 13 + 10) << "10 pixels below the title";
    EXPECT_EQ(description->rect.bottom, 80 - 10);
    images = OfKind(d, DrawKind::Image);
    ASSERT_EQ(images.size(), 1u);
    // A fixed top, not the centred 24 of a button without a description, so the icon stays near
    // the title.
    EXPECT_EQ(images[0].rect.top, 18);

    // No caption, no description style: the image alone, centred.
    auto icon = Choice(L"", FALSE, L"");
    icon->MoveWindow(10, 200, 100, 60);
    d = Drawn(icon->m_hWnd);
    EXPECT_TRUE(OfKind(d, DrawKind::Text).empty());
    images = OfKind(d, DrawKind::Image);
    ASSERT_EQ(images.size(), 1u);
    // Centred both ways in the 100 by 60 button, at 34 and 14. The left margin of 20 does not
    // apply when there is no caption.
    EXPECT_EQ(images[0].rect.left, (100 - 32) / 2);
    EXPECT_EQ(images[0].rect.top, (60 - 32) / 2);
}

} // namespace
