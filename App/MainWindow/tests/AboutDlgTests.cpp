// The about box as a user meets it: its size by the screen's scale, the version line, its
// registration with the main window, the ways it ends and its web-site link.
#include "AboutDlg.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaResource.h"
#include "TelvaServiceDomains.h"

#include <gtest/gtest.h>

namespace {

using win32test::UiDriver;

// Each test builds a CAboutDlg, hands it to RunModal with a callback that runs while the box is
// open, and then checks the result code or what was left behind. Window handles are read inside
// the callback, because they are valid only while the dialog exists. The fake main window is a
// fixture member, so it is there before a test's box is built and outlives it.
class AboutDlgTest : public telvatest::ControlTest {
protected:
    telvatest::FakeMainWindow m_window;
};

TEST_F(AboutDlgTest, TheBoxIsItsPicturesSizeAtEachScale) {
    const struct {
        double scale;
        // Halves go to the even number: 414 x 1.25 = 517.5 gives 518, but 414 x 1.75 = 724.5 gives
        // 724.
        LONG width, height;
    } cases[] = {{1.0, 360, 414}, {1.25, 450, 518}, {1.5, 540, 621}, {1.75, 630, 724}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Scale(c.scale);
        CAboutDlg box;
        EXPECT_EQ(telvatest::RunModal(box,
                                      [&] {
                                          const RECT r = UiDriver::Rect(box.m_hWnd);
                                          EXPECT_EQ(r.right - r.left, c.width);
                                          EXPECT_EQ(r.bottom - r.top, c.height);
                                          // The close button: 10 x scale square, 12 x scale from the right.
                                          const RECT close =
                                              UiDriver::Rect(box.GetDlgItem(IDC_ABOUT_CLOSE)->m_hWnd);
                                          // The cast cuts the fraction off, unlike the box's own
                                          // height: 10 x 1.25 = 12.5 gives 12.
                                          EXPECT_EQ(close.right - close.left,
                                                    static_cast<LONG>(10 * c.scale));
                                          EXPECT_EQ(r.right - close.right, static_cast<LONG>(12 * c.scale));
                                          box.EndDialog(IDOK);
                                      }),
                  IDOK);
    }
}

TEST_F(AboutDlgTest, ItShowsTheVersionWithItsBuildAndIsRegisteredWhileOpen) {
    CAboutDlg box;
    telvatest::RunModal(box, [&] {
        EXPECT_EQ(UiDriver::Text(box.GetDlgItem(IDC_ABOUT_VERSION)->m_hWnd), L"Version 5.1.2.1025");
        // Comparing the whole list also rules out a second entry for the same box.
        EXPECT_EQ(m_window.OpenDialogs(), std::vector<HWND>{box.m_hWnd});
        // Dragged by its top strip only.
        auto hit = [&](int y) {
            POINT p{100, y};
            ::ClientToScreen(box.m_hWnd, &p);
            // WM_NCHITTEST carries screen coordinates, hence the conversion from client ones
            // first.
            return box.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
        };
        EXPECT_EQ(hit(29), HTCAPTION);
        EXPECT_EQ(hit(40), HTCLIENT);
        box.EndDialog(IDOK);
    });
    // The box object is still in scope here, so unregistering must come with the window's end, not
    // the destructor.
    EXPECT_TRUE(m_window.OpenDialogs().empty()) << "unregistered when it goes";
}

TEST_F(AboutDlgTest, TheCloseButtonEscapeAndTheMainWindowEndIt) {
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each gets its
        // box as an argument.
        void (*end)(CAboutDlg&);
    } cases[] = {
        {"close button", [](CAboutDlg& box) { UiDriver().Click(box.GetDlgItem(IDC_ABOUT_CLOSE)->m_hWnd); }},
        {"Escape", [](CAboutDlg& box) { UiDriver().PressKey(box.m_hWnd, VK_ESCAPE); }},
        {"main window", [](CAboutDlg& box) { box.SendMessage(WM_TELVA_CLOSE_OPEN_DIALOGS); }},
    };
    for (const auto& c : cases) {
        CAboutDlg box;
        // The callback makes no EndDialog call of its own, so IDCANCEL has to come from the route
        // under test.
        EXPECT_EQ(telvatest::RunModal(box, [&] { c.end(box); }), IDCANCEL) << c.what;
    }
}

TEST_F(AboutDlgTest, TheLinkOpensTheWebSite) {
    CAboutDlg box;
    telvatest::RunModal(box, [&] {
        const HWND link = box.GetDlgItem(IDC_ABOUT_LINK)->m_hWnd;
        const RECT r = UiDriver::Rect(link);
        const RECT w = UiDriver::Rect(box.m_hWnd);
        EXPECT_EQ(w.bottom - r.bottom, 40) << "40 pixels above the bottom";
        ASSERT_TRUE(UiDriver().Click(link));
        box.EndDialog(IDOK);
    });
    const auto launches = win32test::ShellExecuteCalls();
    // Stops the test here on a wrong count, so that launches[0] is not read from an empty list.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].verb, L"open");
    EXPECT_EQ(launches[0].file, TELVA_WEB_SITE_URL);
}

} // namespace
