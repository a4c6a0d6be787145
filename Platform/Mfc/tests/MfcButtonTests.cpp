// The owner-drawn button of the program's dialogs: its states (pushed, highlighted,
// checked, disabled) as a user changes them, the drawing order its derived classes rely
// on, its images and caption colours by state at the screen's scale, the hand cursor and
// the tooltip of a caption that does not fit; and the tree control's wrapper.
#include "Afx.h"
#include "GdiRecord.h"
#include "TestEnv.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MfcButton : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        // Temporary wrapper objects are released before the base fixture takes down its own state.
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }
};

constexpr UINT kButtonId = 1048;
constexpr COLORREF kRegular = RGB(47, 47, 47);
constexpr COLORREF kHover = RGB(112, 112, 112);

// A 16 x 16 bitmap of one colour, so the drawing tells which image was drawn.
HBITMAP Solid(COLORREF c) {
    // A COLORREF keeps red in its lowest byte, a 32-bit bitmap pixel keeps blue there, so the
    // channels are put together again with full alpha. RGB(1, 2, 3) becomes 0xFF010203.
    std::vector<uint32_t> bits(16 * 16,
                               0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    // CreateBitmap copies the pixels, so the vector may go away on return.
    return CreateBitmap(16, 16, 1, 32, bits.data());
}

// The steps of the drawing and the state each saw.
class RecordingButton : public CBCGPButton {
public:
    // Each override notes its step before it calls the base class, so the list gives the order in
    // which the steps begin. It grows with every drawing until a test clears it.
    std::vector<std::string> steps;
    std::vector<UINT> states;

protected:
    void OnFillBackground(CDC* pDC, const CRect& rect) override {
        steps.push_back("background");
        CBCGPButton::OnFillBackground(pDC, rect);
    }
    // The rectangle is passed on by reference, so a change the base class makes to it still
    // reaches the caller.
    void OnDrawBorder(CDC* pDC, CRect& rect, UINT uiState) override {
        steps.push_back("border");
        states.push_back(uiState);
        CBCGPButton::OnDrawBorder(pDC, rect, uiState);
    }
    void OnDraw(CDC* pDC, const CRect& rect, UINT uiState) override {
        steps.push_back("content");
        CBCGPButton::OnDraw(pDC, rect, uiState);
    }
    void OnDrawFocusRect(CDC* pDC, const CRect& rect) override {
        steps.push_back("focus");
        CBCGPButton::OnDrawFocusRect(pDC, rect);
    }
};

// The parent: what it reads of the button when the click arrives.
class ButtonHost : public CWnd {
public:
    // The test must set this before the first click, because OnClicked uses it without a check.
    CMFCButton* button = nullptr;
    std::vector<int> checksSeen;

protected:
    // The check is read while the notification is being handled. The list therefore holds what a
    // parent sees at that moment, not the state after the click is over.
    void OnClicked() { checksSeen.push_back(button->GetCheck()); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ButtonHost, CWnd)
ON_BN_CLICKED(kButtonId, &ButtonHost::OnClicked)
END_MESSAGE_MAP()

struct Seen {
    bool image = false;
    uint32_t imagePixel = 0;
    // CLR_NONE stands for "not drawn". Zero would not do, since it is black, a real colour.
    COLORREF captionColor = CLR_NONE;
    COLORREF face = CLR_NONE;
};

// Look draws the button and boils the recorded operations down to one result. A caption counts
// only when its text matches exactly; otherwise captionColor stays CLR_NONE.
Seen Look(HWND button, const wchar_t* caption) {
    Seen seen;
    for (const auto& op : win32test::UiDriver().Drawing(button, false)) {
        if (op.kind == win32::DrawKind::Image && op.image && !op.image->bgra.empty()) {
            seen.image = true;
            // The bitmaps have one colour, so the first pixel identifies the image. The mask drops
            // the alpha byte: 0xFF010101 is read as 0x010101.
            seen.imagePixel = op.image->bgra[0] & 0xFFFFFF;
        }
        if (op.kind == win32::DrawKind::Text && op.text == caption)
            seen.captionColor = op.textColor;
        // Only the first fill is kept, which is the background, because that step comes first.
        // Later fills do not replace it.
        if (op.kind == win32::DrawKind::FillRect && seen.face == CLR_NONE)
            seen.face = op.brushColor;
    }
    return seen;
}

TEST_F(MfcButton, ImagesAndCaptionColoursFollowTheStates) {
    ButtonHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr));
    RecordingButton button;
    host.button = &button;
    ASSERT_TRUE(
        button.Create(L"Refresh", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 130, 42), &host, kButtonId));
    // The window was asked for as BS_PUSHBUTTON, yet its type bits now read BS_OWNERDRAW. Code
    // that wants the original kind of button cannot take it from the style.
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW)) << "the button draws itself";
    // Turning the borders off does not skip the border step: OnDrawBorder is still called and
    // recorded, as the expected steps show. Only the focus step goes away.
    button.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    button.m_bDrawFocus = FALSE;
    button.SetFaceColor(RGB(255, 255, 255));
    button.SetTextColor(kRegular);
    button.SetTextHotColor(kHover);
    // Each image has a colour of its own, 1 for normal, 2 for hot and 3 for disabled, so the pixel
    // read back tells which one was chosen.
    button.SetImage(Solid(RGB(1, 1, 1)), TRUE, Solid(RGB(2, 2, 2)), FALSE, Solid(RGB(3, 3, 3)));
    EXPECT_EQ(button.GetImageSize(), CSize(16, 16));

    Seen normal = Look(button, L"Refresh");
    // The list was not cleared before this drawing, so the comparison also requires that nothing
    // was drawn while the button was created and set up.
    EXPECT_EQ(button.steps, (std::vector<std::string>{"background", "border", "content"}))
        << "background, border, then content; no focus rectangle when it is off";
    EXPECT_EQ(normal.face, RGB(255, 255, 255));
    EXPECT_EQ(normal.captionColor, kRegular);
    EXPECT_TRUE(normal.image);
    EXPECT_EQ(normal.imagePixel, 0x010101u);

    win32test::UiDriver ui;
    ASSERT_TRUE(ui.Hover(button));
    EXPECT_TRUE(button.IsHighlighted());
    Seen hot = Look(button, L"Refresh");
    EXPECT_EQ(hot.captionColor, kHover) << "the hover colour under the mouse";
    EXPECT_EQ(hot.imagePixel, 0x020202u) << "and the hot image";

    // Held down: the border sees the pushed state.
    button.states.clear();
    CRect client;
    button.GetClientRect(&client);
    // The press is sent by itself because a full click would also release the button, and the
    // pushed state could not be drawn. The point must lie inside the client area.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                       MAKELPARAM(client.CenterPoint().x, client.CenterPoint().y));
    Look(button, L"Refresh");
    ASSERT_FALSE(button.states.empty());
    // states was cleared before the press, so its last entry comes from the drawing made while the
    // button is held down.
    EXPECT_TRUE(button.states.back() & ODS_SELECTED);
    EXPECT_TRUE(button.IsPressed());
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(client.CenterPoint().x, client.CenterPoint().y));
    EXPECT_FALSE(button.IsPushed());

    button.EnableWindow(FALSE);
    Seen disabled = Look(button, L"Refresh");
    // The system's grey takes the place of both colours set earlier with SetTextColor and
    // SetTextHotColor.
    EXPECT_EQ(disabled.captionColor, GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(disabled.imagePixel, 0x030303u) << "the disabled image";
    button.EnableWindow(TRUE);

    // The images are drawn at their own size whatever the screen's scale: the program loads
    // each one at the size its scale asks for, and a second scaling cut it by its control.
    win32test::SetDpi(144);
    // Starting from 0 makes the comparison fail if no image is drawn at all.
    int drawnWidth = 0;
    for (const auto& op : win32test::UiDriver().Drawing(button, false))
        if (op.kind == win32::DrawKind::Image)
            drawnWidth = op.rect.right - op.rect.left;
    EXPECT_EQ(drawnWidth, button.GetImageSize().cx);
    // The host's window takes its child windows with it, and this happens while the C++ objects
    // attached to them still exist.
    host.DestroyWindow();
}

TEST_F(MfcButton, ACheckBoxButtonKeepsItsCheckAndTheParentReadsTheNewState) {
    ButtonHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr));
    CBCGPButton check;
    host.button = &check;
    ASSERT_TRUE(check.Create(L"Start with Windows", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 10, 200, 30),
                             &host, kButtonId));
    EXPECT_TRUE(check.IsCheckBox());
    EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
    win32test::UiDriver ui;
    ASSERT_TRUE(ui.Click(check));
    EXPECT_TRUE(check.IsChecked());
    ASSERT_TRUE(ui.Click(check));
    EXPECT_EQ(host.checksSeen, (std::vector<int>{BST_CHECKED, BST_UNCHECKED}))
        << "BN_CLICKED comes after the check changed";
    // A check set by the program sends the parent no click: checksSeen still has two entries at
    // the later count.
    check.SetCheck(BST_CHECKED);
    EXPECT_EQ(check.GetCheck(), BST_CHECKED) << "the program's check is kept too";
    bool box = false;
    for (const auto& op : ui.Drawing(check, false))
        box |= op.kind == win32::DrawKind::FrameControl && (op.flags & DFCS_CHECKED);
    EXPECT_TRUE(box) << "a check box button draws its checked box";

    check.EnableWindow(FALSE);
    // The driver's result is left unchecked here; what matters is that the parent hears nothing
    // and the check stays as it was.
    ui.Click(check);
    EXPECT_EQ(host.checksSeen.size(), 2u) << "a disabled button takes no click";
    EXPECT_TRUE(check.IsChecked());
    host.DestroyWindow();
}

TEST_F(MfcButton, HandCursorAndTheTooltipOfACutCaption) {
    ButtonHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr));
    CBCGPButton button;
    ASSERT_TRUE(button.Create(L"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 70, 40), &host, kButtonId));
    button.SetMouseCursorHand();
    button.EnableFullTextTooltip();
    CRect client;
    button.GetClientRect(&client);
    // WM_SETCURSOR carries the hit-test code in the low word of lParam and the mouse message in
    // the high word. HTCLIENT says the pointer is over the button's own area.
    button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(button.m_hWnd),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

    // The tooltip is settled while the button is drawn, so a drawing has to come before each look
    // at it. After SetWindowText alone the old answer could still stand.
    win32test::UiDriver().Drawing(button, false);
    EXPECT_TRUE(button.GetTooltip().IsEmpty()) << "a caption that fits needs no tooltip";
    button.SetWindowText(L"Open the web file manager of this NAS");
    win32test::UiDriver().Drawing(button, false);
    EXPECT_EQ(button.GetTooltip(), CString(L"Open the web file manager of this NAS"));
    ASSERT_NE(button.GetToolTipCtrl().GetSafeHwnd(), nullptr);
    CString tip;
    // The text is read from the tooltip control as well, with the button as the tool, so the
    // button's own record and what would be shown must agree.
    button.GetToolTipCtrl().GetText(tip, &button);
    EXPECT_EQ(tip, CString(L"Open the web file manager of this NAS"));
    button.SetWindowText(L"Go");
    win32test::UiDriver().Drawing(button, false);
    EXPECT_TRUE(button.GetTooltip().IsEmpty()) << "removed when the caption fits again";
    host.DestroyWindow();
}

TEST_F(MfcButton, TreeControlWrapsTheTreeView) {
    ButtonHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                              nullptr));
    CBCGPTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_CHECKBOXES | TVS_LINESATROOT,
                            CRect(0, 0, 300, 300), &host, 1201));
    HTREEITEM root = tree.InsertItem(L"Share");
    HTREEITEM docs = tree.InsertItem(L"Documents", root);
    HTREEITEM photos = tree.InsertItem(L"Photos", root);
    ASSERT_TRUE(root && docs && photos);
    tree.SetItemData(photos, 42);
    // The count covers the whole tree, including the two children of a root that is still
    // collapsed.
    EXPECT_EQ(tree.GetCount(), 3u);
    EXPECT_EQ(tree.GetChildItem(root), docs);
    EXPECT_EQ(tree.GetNextSiblingItem(docs), photos);
    EXPECT_EQ(tree.GetParentItem(photos), root);
    EXPECT_EQ(tree.GetItemText(photos), CString(L"Photos"));
    EXPECT_EQ(tree.GetItemData(photos), 42u);
    EXPECT_TRUE(tree.ItemHasChildren(root));
    EXPECT_FALSE(tree.GetCheck(photos));
    tree.SetCheck(photos);
    EXPECT_TRUE(tree.GetCheck(photos));
    // The root has to be opened before the rectangle and hit test below, because an item under a
    // collapsed parent has no place on screen.
    EXPECT_TRUE(tree.Expand(root, TVE_EXPAND));
    EXPECT_TRUE(tree.GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED);
    CRect label;
    // TRUE asks for the rectangle of the text alone. Its centre therefore hits the label and not
    // the check box or the button beside it.
    ASSERT_TRUE(tree.GetItemRect(photos, &label, TRUE));
    UINT flags = 0;
    EXPECT_EQ(tree.HitTest(label.CenterPoint(), &flags), photos);
    EXPECT_TRUE(flags & TVHT_ONITEMLABEL);
    EXPECT_TRUE(tree.SelectItem(photos));
    EXPECT_EQ(tree.GetSelectedItem(), photos);
    // With the first child gone, its sibling becomes the root's first child.
    EXPECT_TRUE(tree.DeleteItem(docs));
    EXPECT_EQ(tree.GetChildItem(root), photos);
    host.DestroyWindow();
}

// A link button on a SysLink window, as the dialogs' links are: the SysLink paints and
// reports its link, the object keeps Enter and Space from it and tells the parent of a press.
class SysLinkButton : public CMFCLinkCtrl {
protected:
    BOOL PreTranslateMessage(MSG* pMsg) override {
        // Returning TRUE marks the message as handled, so it is never dispatched to the window.
        // Only the key-down of these two keys is held back; everything else goes to the base
        // class.
        if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_SPACE || pMsg->wParam == VK_RETURN))
            return TRUE;
        return CMFCLinkCtrl::PreTranslateMessage(pMsg);
    }
    void OnLButtonDown(UINT, CPoint) {
        // The message is posted, so the parent handles it after this handler has returned. It
        // carries the object's address, so the object must still exist when the message arrives.
        GetParent()->PostMessage(WM_USER + 705, 0, reinterpret_cast<LPARAM>(this));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SysLinkButton, CMFCLinkCtrl)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class LinkHost : public CWnd {
public:
    std::vector<LPARAM> pressed;
    std::vector<UINT> linkCodes;

protected:
    LRESULT OnLinkPressed(WPARAM, LPARAM lParam) {
        pressed.push_back(lParam);
        return 0;
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        // The code is noted before the base class handles the notification, so the list also shows
        // those that no handler takes.
        linkCodes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return CWnd::OnNotify(wParam, lParam, pResult);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LinkHost, CWnd)
ON_MESSAGE(WM_USER + 705, &LinkHost::OnLinkPressed)
END_MESSAGE_MAP()

TEST_F(MfcButton, ALinkButtonOnASysLinkWindowLeavesItItsPaintingAndKeepsItsKeys) {
    LinkHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr));
    // The window is made first as a plain SysLink and the object attached to it afterwards. For a
    // child window the menu argument carries the control id.
    HWND window =
        ::CreateWindowExW(0, WC_LINK, L"<a>Learn more about this</a>", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10,
                          10, 200, 20, host, reinterpret_cast<HMENU>(1648), nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DWORD style = ::GetWindowLongW(window, GWL_STYLE);
    SysLinkButton link;
    ASSERT_TRUE(link.SubclassWindow(window));
    // The push button above had its type bits changed to BS_OWNERDRAW. Here the style must stay
    // bit for bit, because the low bits of a SysLink style have other meanings.
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)), style)
        << "a link window keeps its styles";
    bool shown = false;
    for (const auto& op : win32test::UiDriver().Drawing(link, false))
        shown |= op.kind == win32::DrawKind::Text && op.text.find(L"Learn") != std::wstring::npos;
    EXPECT_TRUE(shown) << "the SysLink window paints its text";

    win32test::UiDriver ui;
    ASSERT_TRUE(ui.PressKey(link, VK_RETURN));
    ASSERT_TRUE(ui.PressKey(link, VK_SPACE));
    EXPECT_TRUE(host.linkCodes.empty()) << "the object's PreTranslateMessage kept the keys from the link";
    ASSERT_TRUE(ui.Click(link));
    // One click gives exactly one entry, and the pointer in it lets the parent tell which link was
    // pressed.
    EXPECT_EQ(host.pressed, std::vector<LPARAM>{reinterpret_cast<LPARAM>(&link)});
    host.DestroyWindow();
}

} // namespace
