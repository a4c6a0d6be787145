// The pop-up menu as its callers use it: its size and place from the anchor and flags,
// its rows, what it draws, and how each way of closing it answers the target.
#include "ControlTestSupport.h"
#include "TelvaMenuDlg.h"

#include "WinApp.h"

namespace {

using telvatest::ControlTest;
using win32::DrawKind;
using win32test::UiDriver;

// The target: it notes each answer and what it saw of the menu when the answer came.
class MenuTarget : public telvatest::RecordingHost {
public:
    struct Answer {
        WPARAM command;
        LPARAM value;
        bool menuWindowGone;
        bool globalCleared;
    };
    std::vector<Answer> answers;
    HWND menuWindow = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TELVA_MENU_COMMAND)
            answers.push_back(Answer{wParam, lParam, !::IsWindow(menuWindow), g_pTelvaMenuDlg == nullptr});
        return RecordingHost::WindowProc(message, wParam, lParam);
    }
};

class TelvaMenuDlgTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_TRUE(m_target.CreateEx(0, nullptr, L"Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                      nullptr, nullptr));
    }
    void TearDown() override {
        if (g_pTelvaMenuDlg && g_pTelvaMenuDlg->m_hWnd)
            g_pTelvaMenuDlg->DestroyWindow();
        g_pTelvaMenuDlg = nullptr;
        if (m_target.m_hWnd)
            m_target.DestroyWindow();
        ControlTest::TearDown();
    }
    // Three items, the widest of 13 characters (130 pixels), the last one inactive.
    static CTelvaMenuDlg* ThreeItems() {
        auto* menu = new CTelvaMenuDlg(nullptr);
        EXPECT_TRUE(menu->AddCommand(10, L"Open", 0, L""));
        EXPECT_TRUE(menu->AddCommand(11, L"Settings here", 0, L"What the settings are"));
        EXPECT_TRUE(menu->AddCommand(12, L"Quit", CTelvaMenuDlg::kStateInactive, L""));
        return menu;
    }
    // Shows the menu as the callers do and gives its window.
    HWND Show(CTelvaMenuDlg* menu, UINT flags, POINT anchor, LPARAM value = 77) {
        if (!menu->Popup(flags, &anchor, &m_target, value)) {
            delete menu;
            return nullptr;
        }
        g_pTelvaMenuDlg = menu;
        m_target.menuWindow = menu->m_hWnd;
        return menu->m_hWnd;
    }

    MenuTarget m_target;
    UiDriver m_ui;
};

TEST_F(TelvaMenuDlgTest, TheWindowIsSizedByItsItemsAndPlacedByTheAnchorAndFlags) {
    const int w = 130 + 52, h = 3 * 25 + 32;
    struct Case {
        UINT flags;
        SIZE minimum;
        RECT expected; // screen
    } cases[] = {
        {0, {0, 0}, {300, 200, 300 + w, 200 + h}},
        {CTelvaMenuDlg::kRightEdge, {0, 0}, {300 - w, 200, 300, 200 + h}},
        {CTelvaMenuDlg::kCentre, {0, 0}, {300 - w / 2, 200, 300 - w / 2 + w, 200 + h}},
        {CTelvaMenuDlg::kBottomEdge, {0, 0}, {300, 200 - h, 300 + w, 200}},
        {CTelvaMenuDlg::kRightEdge | CTelvaMenuDlg::kBottomEdge,
         {400, 300},
         {300 - w, 200 - h, 700 - w, 500 - h}},
    };
    for (const Case& c : cases) {
        CTelvaMenuDlg* menu = ThreeItems();
        menu->m_sizeMin = c.minimum;
        HWND window = Show(menu, c.flags, POINT{300, 200});
        ASSERT_TRUE(window);
        const RECT r = UiDriver::ScreenRect(window);
        EXPECT_TRUE(::EqualRect(&r, &c.expected))
            << c.flags << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_TRUE(UiDriver::Visible(window));
        int top = 16;
        for (INT_PTR i = 0; i < menu->m_arrCommands.GetSize(); ++i, top += 25) {
            const RECT& row = menu->m_arrCommands[i]->m_rcItem;
            EXPECT_EQ(row.left, 26);
            EXPECT_EQ(row.right, (r.right - r.left) - 25);
            EXPECT_EQ(row.top, top);
            EXPECT_EQ(row.bottom, top + 25);
        }
        EXPECT_TRUE(menu->m_arrCommands[0]->m_hToolTip == nullptr);
        EXPECT_TRUE(::IsWindow(menu->m_arrCommands[1]->m_hToolTip)) << "the row with a tooltip text";
        menu->DestroyWindow();
    }
}

TEST_F(TelvaMenuDlgTest, TheMenuDrawsAWhiteFaceItsHotBandAndItsTexts) {
    CTelvaMenuDlg* menu = ThreeItems();
    HWND window = Show(menu, 0, POINT{100, 100});
    ASSERT_TRUE(window);
    ASSERT_TRUE(m_ui.Hover(window, POINT{60, 50})); // the second row
    const auto drawing = Drawn(window);
    // The band's rows are painted again on their own: the last paint ends the drawing.
    auto all = OfKind(drawing, DrawKind::Rectangle);
    ASSERT_GE(all.size(), 2u);
    const std::vector<win32::DrawOp> boxes(all.end() - 2, all.end());
    EXPECT_EQ(boxes[0].brushColor, RGB(255, 255, 255));
    EXPECT_EQ(boxes[0].penColor, RGB(204, 204, 204));
    EXPECT_EQ(boxes[0].rect.right, 182);
    EXPECT_EQ(boxes[0].rect.bottom, 107);
    EXPECT_EQ(boxes[1].brushColor, RGB(228, 239, 255)) << "the hot band";
    EXPECT_EQ(boxes[1].penColor, CLR_NONE);
    EXPECT_EQ(boxes[1].rect.left, 1);
    EXPECT_EQ(boxes[1].rect.top, 41);
    EXPECT_EQ(boxes[1].rect.right, 182);
    EXPECT_EQ(boxes[1].rect.bottom, 66);
    const auto* open = TextOp(drawing, L"Open");
    const auto* quit = TextOp(drawing, L"Quit");
    ASSERT_TRUE(open && quit);
    EXPECT_EQ(open->textColor, RGB(51, 51, 51));
    EXPECT_EQ(quit->textColor, RGB(192, 192, 192)) << "inactive rows are grey";
    EXPECT_EQ(open->format & (DT_SINGLELINE | DT_VCENTER | DT_CENTER),
              static_cast<UINT>(DT_SINGLELINE | DT_VCENTER));
    EXPECT_EQ(open->font.lfHeight, -12);
    EXPECT_EQ(open->bkMode, TRANSPARENT);

    CTelvaMenuDlg* centred = ThreeItems();
    POINT anchor{100, 100};
    ASSERT_TRUE(centred->PopupForWindow(&anchor, nullptr, &m_target));
    const win32::Drawing drawn = Drawn(centred->m_hWnd); // TextOp points into it
    const auto* text = TextOp(drawn, L"Open");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->format & DT_CENTER) << "a menu for a window centres its texts";
    centred->DestroyWindow();
}

TEST_F(TelvaMenuDlgTest, EachWayOfClosingAnswersTheTargetOnceTheWindowIsGone) {
    struct Case {
        const char* what;
        POINT click; // client; {-1, -1}: the menu loses activation; {-2, -2}: the Escape key
        WPARAM command;
    } cases[] = {
        {"an enabled row", {60, 50}, 11}, {"the text's margin of a row", {3, 20}, 10},
        {"the top margin", {60, 5}, 0},   {"the bottom margin", {60, 100}, 0},
        {"deactivation", {-1, -1}, 0},    {"the Escape key", {-2, -2}, 0},
    };
    for (const Case& c : cases) {
        m_target.answers.clear();
        HWND window = Show(ThreeItems(), 0, POINT{100, 100});
        ASSERT_TRUE(window);
        if (c.click.x == -2)
            ASSERT_TRUE(m_ui.PressKey(window, VK_ESCAPE));
        else if (c.click.x < 0)
            ::SetActiveWindow(m_target.m_hWnd);
        else
            ASSERT_TRUE(m_ui.Click(window, c.click));
        m_ui.Settle();
        EXPECT_FALSE(::IsWindow(window)) << c.what;
        EXPECT_EQ(g_pTelvaMenuDlg, nullptr) << c.what;
        ASSERT_EQ(m_target.answers.size(), 1u) << c.what;
        EXPECT_EQ(m_target.answers[0].command, c.command) << c.what;
        EXPECT_EQ(m_target.answers[0].value, 77) << c.what;
        EXPECT_TRUE(m_target.answers[0].menuWindowGone) << c.what;
        EXPECT_TRUE(m_target.answers[0].globalCleared) << c.what;
    }
}

TEST_F(TelvaMenuDlgTest, AnInactiveRowKeepsTheMenuOpenAndAMenuWithoutTargetAnswersNobody) {
    HWND window = Show(ThreeItems(), 0, POINT{100, 100});
    ASSERT_TRUE(window);
    ASSERT_TRUE(m_ui.Click(window, POINT{60, 75}));
    m_ui.Settle();
    EXPECT_TRUE(::IsWindow(window));
    EXPECT_NE(g_pTelvaMenuDlg, nullptr);
    EXPECT_TRUE(m_target.answers.empty());
    g_pTelvaMenuDlg->DestroyWindow();
    m_ui.Settle();
    ASSERT_EQ(m_target.answers.size(), 1u);
    EXPECT_EQ(m_target.answers[0].command, 0u);

    m_target.answers.clear();
    auto* alone = ThreeItems();
    POINT anchor{100, 100};
    ASSERT_TRUE(alone->Popup(0, &anchor, nullptr, 5));
    g_pTelvaMenuDlg = alone;
    window = alone->m_hWnd;
    ASSERT_TRUE(m_ui.Click(window, POINT{60, 25}));
    m_ui.Settle();
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(g_pTelvaMenuDlg, nullptr);
    EXPECT_TRUE(m_target.answers.empty());
    EXPECT_TRUE(m_host.Of(WM_TELVA_MENU_COMMAND, WM_TELVA_MENU_COMMAND).empty());
}

TEST_F(TelvaMenuDlgTest, ASecondItemWithTheSameIdIsRefused) {
    auto* menu = ThreeItems();
    EXPECT_FALSE(menu->AddCommand(11, L"Other", 0, L""));
    ASSERT_EQ(menu->m_arrCommands.GetSize(), 3);
    EXPECT_EQ(menu->m_arrCommands[1]->m_strText, L"Settings here");
    EXPECT_FALSE(menu->MarkCommand()) << "no Check for Updates item";
    for (INT_PTR i = 0; i < menu->m_arrCommands.GetSize(); ++i)
        EXPECT_EQ(menu->m_arrCommands[i]->m_nIconID, 0);
    delete menu;
}

TEST_F(TelvaMenuDlgTest, TheMarkedUpdateRowEndsTheMenuWithTheMarksCommand) {
    CWinApp app(L"Telva");
    app.m_pMainWnd = &m_host;
    auto* menu = new CTelvaMenuDlg(nullptr);
    menu->AddCommand(10, L"Open", 0, L"");
    menu->AddCommand(TELVA_MENU_CHECK_UPDATES, L"Check for Updates", 0, L"");
    ASSERT_TRUE(menu->MarkCommand());
    EXPECT_EQ(menu->m_arrCommands[1]->m_nIconID, IDI_MENU_UPDATE_MARK);
    menu->m_arrCommands[0]->m_nIconID = 583; // another row's icon shows no button
    HWND window = Show(menu, 0, POINT{100, 100}, 9);
    ASSERT_TRUE(window);
    HWND button = ::GetDlgItem(window, TELVA_MENU_CHECK_UPDATES);
    ASSERT_TRUE(button);
    EXPECT_EQ(::GetWindow(button, GW_HWNDNEXT), nullptr) << "one button only";
    EXPECT_EQ(::GetWindow(window, GW_CHILD), button);
    const RECT r = UiDriver::Rect(button);
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.top, 41 + 2); // in the left margin of the second row
    EXPECT_EQ(r.bottom, 41 + 2 + 18);

    ASSERT_TRUE(m_ui.Click(button));
    m_ui.Settle();
    EXPECT_FALSE(::IsWindow(window));
    ASSERT_EQ(m_target.answers.size(), 1u);
    EXPECT_EQ(m_target.answers[0].command, static_cast<WPARAM>(IDI_MENU_UPDATE_MARK));
    EXPECT_EQ(m_target.answers[0].value, 9);
    app.m_pMainWnd = nullptr;
}

} // namespace
