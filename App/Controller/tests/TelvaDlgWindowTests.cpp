// The main window is the page container and the tray window: made from its template it
// adds the tray icon, keeps its pages below the title strip as it is resized, and takes
// the settings tabs' and the icon's messages.
#include "TelvaDlg.h"

#include "DpiScale.h"
#include "FakeMainWindow.h"
#include "FakePageFactory.h"
#include "FakeSession.h"
#include "TelvaResource.h"
#include "TestEnv.h"

#include "GdiRecord.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using win32test::UiDriver;

// Creates the real dialog from its template and reads back what the window system recorded: tray
// icon, page positions, image lists, drawing, title and icons. Messages are sent to the window
// directly, so their effect can be checked on the next line. Each test registers its dialog as the
// application's main window before Create, and that pointer is cleared again before the dialog
// object goes away.
class TelvaDlgWindow : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        // Tests that already destroyed the window arrive here without a handle, and nothing is
        // destroyed twice.
        if (m_main.GetSafeHwnd())
            m_main.DestroyWindow();
        // A quit message left in the queue could end the message loop of a later test.
        telvatest::DropQuitMessages();
        // The scale is set through a free function and outlasts the dialog, so it goes back to 1.0
        // here.
        TelvaSetDpiScale(1.0);
        telvatest::TelvaTest::TearDown();
    }
    CRect ActiveRect() const {
        CRect rc;
        ::GetWindowRect(m_main.GetActivePage()->m_hWnd, &rc);
        // GetWindowRect answers in screen coordinates; the tests compare positions within the main
        // window.
        m_main.ScreenToClient(&rc);
        return rc;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    telvatest::FakePageFactory m_factory;
    // Declared last and so destroyed first, while the application object and the fakes still
    // exist.
    CTelvaDlg m_main;
};

TEST_F(TelvaDlgWindow, TheMainWindowIsTheContainerAndTheTrayWindow) {
    m_app.m_pMainWnd = &m_main;
    ASSERT_TRUE(m_main.Create(IDD_TELVA_DIALOG, nullptr));
    const auto icons = win32test::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, m_main.m_hWnd);
    const auto trayIcon = win32::ImageOf(icons[0].icon);
    ASSERT_NE(trayIcon, nullptr) << "the tray shows an icon from the start";
    EXPECT_EQ(trayIcon->name, L"#524");
    EXPECT_EQ(trayIcon->width, 16);

    // The settings tabs' messages reach the container.
    m_main.CreatePreferencePages(TELVA_PAGE_PROXY);
    m_main.SendMessage(WM_TELVA_SWITCH_PREFERENCE_PAGE, 0, TELVA_PAGE_ADVANCED);
    EXPECT_EQ(m_main.m_nPreferenceIndex, 2);
    m_main.DestroyPreferencePages();
    telvatest::FakeConnection connection;
    m_main.CreateNASSettingPages(&connection);
    m_main.SendMessage(WM_TELVA_SWITCH_NAS_SETTING_PAGE, 0, TELVA_PAGE_NAS_POLICY);
    EXPECT_EQ(m_main.GetActivePage(), m_main.GetPage(TELVA_PAGE_NAS_POLICY));

    // Resized, with no minimum size of its own, the page takes the new area.
    CRect window;
    m_main.GetWindowRect(&window);
    m_main.SetWindowPos(nullptr, 0, 0, window.Width() - 100, window.Height() - 60, SWP_NOMOVE | SWP_NOZORDER);
    m_main.GetWindowRect(&window);
    m_main.ScreenToClient(&window);
    // Both rectangles are now in the main window's client coordinates; the page ends 3 short of
    // the window's right and bottom edges.
    EXPECT_EQ(ActiveRect().right, window.right - 3);
    EXPECT_EQ(ActiveRect().bottom, window.bottom - 3);

    // The icon's messages reach the tray: a right click shows the pop-up.
    m_main.SendMessage(WM_TELVA_TRAY_NOTIFY, 1, WM_RBUTTONUP);
    EXPECT_TRUE(UiDriver::Visible(m_main.GetTrayPopupWindow()));
    // Destroyed here rather than in TearDown, so that the removal of the tray icon can be checked.
    m_main.DestroyWindow();
    EXPECT_TRUE(win32test::NotifyIcons().empty());
}

TEST_F(TelvaDlgWindow, TheImageListsAreMadeOnceAndTheMinimisedWindowShowsItsIconCentred) {
    m_app.m_pMainWnd = &m_main;
    ASSERT_TRUE(m_main.Create(IDD_TELVA_DIALOG, nullptr));
    // Create has already made the lists. Their handles are kept to show that the LoadIcons call
    // below replaces none of them.
    const HIMAGELIST own = m_main.m_ImageList.GetSafeHandle();
    const HIMAGELIST large = m_main.m_SystemImageListLarge.GetSafeHandle();
    const HIMAGELIST small = m_main.m_SystemImageListSmall.GetSafeHandle();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(large, nullptr) << "the shell's list of large icons is attached";
    EXPECT_NE(small, nullptr) << "the shell's list of small icons is attached";
    EXPECT_NE(large, small);
    int cx = 0, cy = 0;
    ASSERT_TRUE(m_main.m_ImageList.GetIconSize(&cx, &cy));
    EXPECT_EQ(cx, 32);
    EXPECT_EQ(cy, 32);
    m_main.LoadIcons();
    EXPECT_EQ(m_main.m_ImageList.GetSafeHandle(), own) << "a second call makes no new list";
    EXPECT_EQ(m_main.m_SystemImageListLarge.GetSafeHandle(), large);
    EXPECT_EQ(m_main.m_SystemImageListSmall.GetSafeHandle(), small);

    const HICON icon = m_main.GetIcon(TRUE);
    ASSERT_NE(icon, nullptr) << "the start-up gave the window its icon";
    EXPECT_EQ(reinterpret_cast<HICON>(m_main.SendMessage(WM_QUERYDRAGICON)), icon)
        << "the drag icon is the window's icon";
    const auto pixels = win32::ImageOf(icon);
    // Picks out of the window's recorded drawing only the images that are its own icon, so the
    // background and other painting do not count.
    auto iconsDrawn = [&] {
        std::vector<RECT> drawn;
        for (const win32::DrawOp& op : win32::WindowDrawing(m_main.m_hWnd))
            if (op.kind == win32::DrawKind::Image && op.image == pixels)
                drawn.push_back(op.rect);
        return drawn;
    };
    m_main.ShowWindow(SW_SHOW);
    m_main.Invalidate();
    // UpdateWindow paints at once, so the recording can be read without pumping messages.
    m_main.UpdateWindow();
    EXPECT_TRUE(iconsDrawn().empty()) << "shown, the window draws no icon of its own";

    m_main.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(m_main.IsIconic());
    // Drops what was recorded while the window was shown, so the single icon expected below comes
    // from the minimised painting.
    win32::ClearWindowDrawing(m_main.m_hWnd);
    m_main.Invalidate();
    m_main.UpdateWindow();
    CRect client;
    m_main.GetClientRect(&client);
    // The + 1 rounds an odd remainder up: a client width of 37 and an icon of 32 give (5 + 1) / 2
    // = 3, where plain division would give 2.
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    const std::vector<RECT> drawn = iconsDrawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].left, x);
    EXPECT_EQ(drawn[0].top, y);
    EXPECT_EQ(drawn[0].right - drawn[0].left, GetSystemMetrics(SM_CXICON));
    m_main.DestroyWindow();
}

// The program's icon is one shared image at the screen's scale, the window's big and small
// icon alike; the window carries the main page's title and loads its background.
TEST_F(TelvaDlgWindow, TheStartUpGivesTheWindowItsTitleItsIconAtTheScaleAndItsBackground) {
    // The larger image starts exactly at 1.25: 1.24 still gives 32, and 1.25 gives 48.
    const struct {
        double scale;
        int size;
    } cases[] = {{1.0, 32}, {1.24, 32}, {1.25, 48}, {2.0, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // Set before Create, because the start-up picks the icon's size from the scale.
        TelvaSetDpiScale(c.scale);
        auto main = std::make_unique<CTelvaDlg>();
        m_app.m_pMainWnd = main.get();
        ASSERT_TRUE(main->Create(IDD_TELVA_DIALOG, nullptr));
        CString title;
        main->GetWindowText(title);
        EXPECT_EQ(title, L"Telva - Main Page");

        const HICON big = main->GetIcon(TRUE);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(main->GetIcon(FALSE), big) << "the small icon is the same image";
        const auto pixels = win32::ImageOf(big);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->name, L"#128");
        EXPECT_EQ(pixels->width, c.size);
        EXPECT_EQ(pixels->height, c.size);
        // With LR_SHARED, loading the same resource at the same size returns the handle already
        // loaded, so equal handles show that the window uses the shared image.
        EXPECT_EQ(
            LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(128), IMAGE_ICON, c.size, c.size, LR_SHARED),
            big)
            << "a shared image, which the window never destroys";

        const auto background = win32::ImageOf(main->m_bmpBackground.GetSafeHandle());
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->name, L"#748");
        main->DestroyWindow();
        // The dialog is freed at the end of this pass, so the application must not keep its
        // address.
        m_app.m_pMainWnd = nullptr;
    }
}

} // namespace
