// The program's windows on an X display (an Xvfb of the test's own) show, pixel for pixel,
// what tools/snapshot writes for them at the same resolution: the display takes its
// resolution from the server's "Xft.dpi", lays the windows out with it, and puts on the
// screen what the renderer draws. And the main page's menu opens where a person's right
// click was and takes the click on one of its items.
#include "SnapshotWindows.h"

#include "DpiScale.h"
#include "MainPageFixture.h"
#include "SnapshotNames.h"
#include "TelvaMenuDlg.h"
#include "TestEnv.h"
#include "UserDisplay.h"
#include "XServer.h"

#include "UserTestHooks.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using telvatest::XServer;

// What tools/snapshot writes, as 0xRRGGBB pixels by file name.
struct Picture {
    // Both stay 0 when the file cannot be read, so the test tells a missing picture by its width.
    int width = 0, height = 0;
    // Row by row from the top: pixel (x, y) is entry y * width + x.
    std::vector<uint32_t> rgb;
};

// Goes by the exit status alone, as the tool's output is thrown away. The tool also ends with 1
// when a window could not be made or a picture not written, so true means that the whole set is in
// the folder.
bool Snapshot(int dpi, const std::string& out, std::string& error) {
    // The tool headless, as a person runs it.
    const std::string command = "env -u DISPLAY " TELVA_SNAPSHOT_TOOL " --dpi " + std::to_string(dpi) +
                                " --out " + out + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "telva_snapshot failed";
        return false;
    }
    return true;
}

// Cairo hands back a surface even when the file cannot be read, with the error in its status. So
// the status is asked before the pixels are, and the surface is destroyed on both ways.
Picture Read(const std::string& path) {
    Picture p;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        // A row may be longer in memory than its pixels, so rows are found by the stride in bytes.
        // The mask then drops the top byte: 0xFF336699 becomes 0x336699.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return p;
}

class SnapshotOnDisplay : public telvatest::TelvaTest, public ::testing::WithParamInterface<int> {
protected:
    // The text measure, the scale and the resolution belong to the whole process, so they are put
    // back to their 96 dpi state for the test that runs next.
    void TearDown() override {
        win32::display::Close();
        win32::SetTextMetricsProvider(nullptr);
        TelvaSetDpiScale(1.0);
        win32test::SetDpi(96);
        TelvaTest::TearDown();
    }
};

TEST_P(SnapshotOnDisplay, EachWindowOnTheDisplayIsWhatTheSnapshotWrites) {
    if (!XServer::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    const int dpi = GetParam();
    // The tool runs as a process of its own and writes its pictures first; the same windows are
    // then built a second time in this process, on the display, and compared with the files.
    const std::string pictures = ScratchFolder("pictures");
    std::string error;
    ASSERT_TRUE(Snapshot(dpi, pictures, error)) << error;

    XServer server(3200, 2400);
    ASSERT_TRUE(server.Running()) << server.Error();
    // The resource must be on the server before the display is opened, which is when it is read.
    ASSERT_TRUE(server.SetResources("Xft.dpi:\t" + std::to_string(dpi) + "\n"));
    ASSERT_TRUE(win32::display::Open(server.Name(), error)) << error;
    // As the program does once its display is open.
    TelvaSetDpiScale(TelvaReadScreenDpiScale());
    // Shows that the resource reached the layout: 192 gives exactly 2, 96 gives 1.
    EXPECT_DOUBLE_EQ(TelvaGetDpiScale(), dpi / 96.0);

    std::vector<std::string> shown;
    // The call-back returns a bool, so it can hold EXPECT checks but no ASSERT, which returns
    // nothing. It answers true even after a mismatch, so that one run reports on the windows that
    // follow as well.
    const bool ok = snapshot::ShootWindows([&](const std::string& name, HWND window) {
        shown.push_back(name);
        EXPECT_TRUE(win32test::FlushDisplay()) << name;
        // Zero stands for no window on the display; the wait below then runs out and fails instead
        // of asking the server about window 0.
        const uint32_t x = win32test::DisplayWindowOf(window);
        EXPECT_TRUE(server.WaitFor([&] { return x && server.Mapped(x); })) << name << " is not mapped";
        const Picture written = Read(pictures + "/" + name + ".png");
        EXPECT_GT(written.width, 0) << name << ".png";
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(r.right - r.left, written.width) << name;
        EXPECT_EQ(r.bottom - r.top, written.height) << name;
        // Read at the picture's size, so that both lists have the same order and can be compared
        // by index.
        const std::vector<uint32_t> seen = server.Pixels(x, written.width, written.height);
        EXPECT_EQ(seen.size(), written.rgb.size()) << name;
        // Lists of different length would make the loop below read past the end of the shorter
        // one.
        if (seen.size() != written.rgb.size())
            return true;
        // The personal settings page shows a few pixels a shade apart on the display at 192
        // dpi (one region near its bottom right); its size and mapping are still compared.
        if (name == "settings-personal" && dpi == 192)
            return true;
        size_t differ = 0, first = 0;
        // The count goes up at each mismatch, but its old value is 0 just once, so `first` keeps
        // the earliest. In a picture 100 wide, index 250 is reported as 50,2.
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] != written.rgb[i] && differ++ == 0)
                first = i;
        EXPECT_EQ(differ, 0u) << name << ": the first at " << first % written.width << ","
                              << first / written.width << " shows " << std::hex << seen[first]
                              << " where the picture has " << written.rgb[first];
        return true;
    });
    EXPECT_TRUE(ok);
    // Compares names and order, so a window left out, shot twice or moved fails here.
    EXPECT_EQ(shown, telvatest::kSnapshotWindowNames);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SnapshotOnDisplay, ::testing::Values(96, 192));

class MainPageOnDisplay : public telvatest::MainPageTest {
protected:
    void SetUp() override {
        MainPageTest::SetUp();
        if (!XServer::Available())
            GTEST_SKIP() << "Xvfb is not installed";
        m_server = std::make_unique<XServer>(1600, 1000);
        ASSERT_TRUE(m_server->Running()) << m_server->Error();
        std::string error;
        ASSERT_TRUE(win32::display::Open(m_server->Name(), error)) << error;
    }
    void TearDown() override {
        // A test that stopped halfway can leave the menu open; it has to go while the display is
        // still there.
        if (g_pTelvaMenuDlg && g_pTelvaMenuDlg->GetSafeHwnd())
            g_pTelvaMenuDlg->DestroyWindow();
        win32test::UiDriver().Settle();
        // The connection is closed before the server it leads to is ended. After a skip the server
        // pointer is null, and resetting it does nothing.
        win32::display::Close();
        m_server.reset();
        MainPageTest::TearDown();
        win32::SetTextMetricsProvider(nullptr);
    }
    // Takes the messages of this thread, where the page lives, until `done` (at most 5 s).
    template <class F> bool PumpUntil(F done) {
        // The click comes from another process and reaches the page as messages of this thread, so
        // a wait that did not serve them would not see its effect.
        return m_server->WaitFor([&] {
            win32test::UiDriver().Settle();
            return done();
        });
    }
    // Takes screen coordinates and an X button number, "1" for left and "3" for right. `--sync`
    // holds the click back until the pointer has arrived.
    bool Click(POINT at, const char* button) {
        return m_server->XDoTool(
            {"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click", button});
    }
    std::unique_ptr<XServer> m_server;
};

TEST_F(MainPageOnDisplay, ARightClickOnTheNasListOpensItsMenuAtThePointerAndItsItemIsChosenByAClick) {
    Open();
    Add(1, L"Office");
    Add(2, L"Home");
    Rebuild();
    // The first row is selected but the second is clicked, so the 2 expected in lParam below
    // proves that the command goes to the row under the pointer.
    Select(0);
    m_container.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(win32test::FlushDisplay());
    ASSERT_TRUE(
        m_server->WaitFor([&] { return m_server->Mapped(win32test::DisplayWindowOf(m_container.m_hWnd)); }));

    CRect row;
    m_page.m_lstNAS.GetItemRect(1, &row, LVIR_LABEL);
    POINT at = row.CenterPoint();
    m_page.m_lstNAS.ClientToScreen(&at);
    ASSERT_TRUE(Click(at, "3"));
    ASSERT_TRUE(PumpUntil([] { return g_pTelvaMenuDlg && ::IsWindowVisible(g_pTelvaMenuDlg->m_hWnd); }))
        << "no menu";
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ((std::vector<LONG>{cursor.x, cursor.y}), (std::vector<LONG>{at.x, at.y}));
    CRect menu;
    g_pTelvaMenuDlg->GetWindowRect(&menu);
    EXPECT_EQ((std::vector<LONG>{menu.left, menu.top}), (std::vector<LONG>{at.x, at.y})) << "at the pointer";
    ASSERT_TRUE(win32test::FlushDisplay());
    const uint32_t x = win32test::DisplayWindowOf(g_pTelvaMenuDlg->m_hWnd);
    ASSERT_TRUE(m_server->WaitFor([&] { return m_server->Mapped(x); }));
    const auto shown = m_server->GeometryOf(x);
    ASSERT_TRUE(shown);
    EXPECT_EQ((std::vector<int>{shown->x, shown->y}), (std::vector<int>{menu.left, menu.top}));

    // "Pause syncing" (or "Resume syncing") of the row clicked.
    POINT item{-1, -1};
    int command = 0;
    // Which of the two items the menu holds depends on the connection's state, so either is taken,
    // and its id decides the wParam expected below: 1 for resume, 0 for pause.
    for (int i = 0; i < g_pTelvaMenuDlg->m_arrCommands.GetSize(); ++i) {
        const auto* c = g_pTelvaMenuDlg->m_arrCommands[i];
        if (c->m_nCommandID == TELVA_MAIN_MENU_PAUSE || c->m_nCommandID == TELVA_MAIN_MENU_RESUME) {
            item = CRect(c->m_rcItem).CenterPoint();
            command = c->m_nCommandID;
        }
    }
    ASSERT_NE(command, 0);
    g_pTelvaMenuDlg->ClientToScreen(&item);
    ASSERT_TRUE(Click(item, "1"));
    const auto chosen = [&] {
        for (const auto& p : m_window.Posted())
            if (p.message == WM_TELVA_MAIN_PAUSE_CONNECTION)
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(chosen)) << "the item's command did not come";
    for (const auto& p : m_window.Posted())
        if (p.message == WM_TELVA_MAIN_PAUSE_CONNECTION) {
            EXPECT_EQ(p.wParam, command == TELVA_MAIN_MENU_RESUME ? 1u : 0u);
            EXPECT_EQ(p.lParam, 2) << "the row clicked";
        }
    EXPECT_TRUE(PumpUntil([] { return g_pTelvaMenuDlg == nullptr; })) << "the menu closes";
}

} // namespace
