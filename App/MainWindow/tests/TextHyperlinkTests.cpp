// The text link: its colours before and after a click, its underlined font and hand cursor,
// and the action of each kind.
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "TelvaServiceDomains.h"
#include "TextHyperlink.h"

#include "MachineRecord.h"

#include <gtest/gtest.h>

namespace {

using win32test::UiDriver;

// SetUp makes the font and Make builds the link, so a test calls Make before it uses m_link.
// Members are destroyed in reverse order: m_link goes first, while the font it was given and the
// fake main window still exist.
class TextHyperlinkTest : public telvatest::ControlTest {
protected:
    // A second call replaces the link, so one test can go through several kinds. The kind is set
    // only once the window exists.
    void Make(int kind) {
        m_link = std::make_unique<TextHyperlink>();
        Put(*m_link, L"Static", L"Link", SS_LEFT, RECT{10, 10, 110, 30}, 1572);
        // A dialog's font, as every dialog gives its controls.
        m_link->SetFont(&m_font);
        m_link->m_nLinkKind = kind;
    }
    // The link's text as it is drawn now.
    win32::DrawOp Drawing() {
        // The record is emptied first, so the text found below comes from this repaint and not
        // from one before a click.
        win32::ClearWindowDrawing(m_link->m_hWnd);
        m_link->Invalidate();
        UiDriver().Settle();
        const win32::Drawing d = Drawn(m_link->m_hWnd);
        const win32::DrawOp* op = TextOp(d, L"Link");
        // The operation is copied while d still holds it. Without a match the caller gets a
        // default DrawOp instead of a null pointer.
        return op ? *op : win32::DrawOp{};
    }
    static std::vector<win32test::ShellExecuteCall> Launches() { return win32test::ShellExecuteCalls(); }

    void SetUp() override {
        ControlTest::SetUp();
        // Underline is FALSE here, so the underline the first test finds must come from the link
        // itself.
        m_font.CreateFont(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    }

    telvatest::FakeMainWindow m_window;
    CFont m_font;
    std::unique_ptr<TextHyperlink> m_link;
};

TEST_F(TextHyperlinkTest, ItIsDrawnUnderlinedInTheLinkColourUntilClickedAndTakesTheMouse) {
    Make(5);
    const win32::DrawOp before = Drawing();
    EXPECT_EQ(before.textColor, RGB(39, 75, 248));
    EXPECT_EQ(before.font.lfUnderline, 1);
    // A plain static control without SS_NOTIFY answers HTTRANSPARENT and the mouse goes to its
    // parent; HTCLIENT is what lets the link be clicked.
    EXPECT_EQ(m_link->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(20, 20)), HTCLIENT);

    ASSERT_TRUE(UiDriver().Click(m_link->m_hWnd));
    EXPECT_TRUE(m_link->m_bVisited);
    EXPECT_EQ(Drawing().textColor, RGB(85, 26, 139));
    EXPECT_TRUE(Launches().empty()) << "a kind without an action only turns visited";
    EXPECT_TRUE(m_window.m_updateChecks.empty());
    EXPECT_TRUE(m_host.Of(WM_TELVA_TEXT_LINK_CLICKED, WM_TELVA_TEXT_LINK_CLICKED).empty());

    // A non-zero answer ends the handling of WM_SETCURSOR, so no later handler puts the arrow
    // back.
    EXPECT_TRUE(m_link->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_link->m_hWnd), HTCLIENT));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
}

TEST_F(TextHyperlinkTest, EachKindRunsItsAction) {
    Make(TEXT_LINK_NOTIFY_PARENT);
    ASSERT_TRUE(UiDriver().Click(m_link->m_hWnd));
    // The link is already visited by now, and the second click must still notify.
    ASSERT_TRUE(UiDriver().Click(m_link->m_hWnd));
    UiDriver().Settle();
    EXPECT_EQ(m_host.Of(WM_TELVA_TEXT_LINK_CLICKED, WM_TELVA_TEXT_LINK_CLICKED).size(), 2u)
        << "at every click";

    Make(TEXT_LINK_CHECK_UPDATE);
    ASSERT_TRUE(UiDriver().Click(m_link->m_hWnd));
    EXPECT_EQ(m_window.m_updateChecks, std::vector<int>{1}) << "a manual check";

    Make(TEXT_LINK_WEB_SITE);
    ASSERT_TRUE(UiDriver().Click(m_link->m_hWnd));
    // The launches add up over the whole test: one here means the two kinds before launched
    // nothing, and the AutoPlay clicks below land at indexes 1 and 2.
    ASSERT_EQ(Launches().size(), 1u);
    EXPECT_EQ(Launches()[0].verb, L"open");
    EXPECT_EQ(Launches()[0].file, TELVA_WEB_SITE_URL);
    EXPECT_EQ(Launches()[0].show, SW_SHOWNORMAL);

    // The AutoPlay settings: the control panel before Windows 10, the settings app since.
    Make(TEXT_LINK_AUTOPLAY_SETTINGS);
    auto& machine = win32test::MachineRecordForTest();
    const DWORD major = machine.majorVersion, minor = machine.minorVersion, build = machine.buildNumber;
    // Version 6.1 lies before Windows 10, so this click takes the control panel; the saved values
    // are put back for the second one.
    machine.majorVersion = 6;
    machine.minorVersion = 1;
    machine.buildNumber = 7601;
    ASSERT_TRUE(UiDriver().Click(m_link->m_hWnd));
    machine.majorVersion = major;
    machine.minorVersion = minor;
    machine.buildNumber = build;
    ASSERT_TRUE(UiDriver().Click(m_link->m_hWnd));
    const auto all = Launches();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].file, L"C:\\Windows\\System32\\control.exe");
    EXPECT_EQ(all[1].parameters, L"/name Microsoft.autoplay");
    EXPECT_EQ(all[1].show, SW_SHOWNORMAL);
    EXPECT_EQ(all[2].file, L"cmd.exe");
    EXPECT_EQ(all[2].parameters, L"/c Start ms-settings:autoplay");
    // Only cmd.exe's own console window is hidden; the settings address is handed on by its Start
    // command.
    EXPECT_EQ(all[2].show, SW_HIDE);
}

} // namespace
