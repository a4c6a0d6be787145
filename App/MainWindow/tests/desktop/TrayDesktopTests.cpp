// The tray icon on a desktop: with the windows on an X display (an Xvfb of the test's own) and
// a session bus (a dbus-daemon of the test's own, with a tray host and a notification server
// written for the tests), the tray window's icon is one status-notifier item whose icon and
// tip follow the program's, a click on it opens the tray pop-up at the point, and a balloon
// notice is a desktop notification whose click or close comes back to the program. Without
// a tray host or a bus the icon lives in the model as before, and it is said once.
#include "ApplicationService.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "MainWindowTestResource.h"
#include "RegistryFixture.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TrayDesktop.h"
#include "TrayDialog.h"
#include "TrayLayout.h"
#include "UserDisplay.h"
#include "XServer.h"

#include "Debug.h"
#include "ShellTray.h"
#include "TestHooks.h"
#include "UserTestHooks.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <systemd/sd-bus.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using telvatest::SessionBus;
using telvatest::TrayDesktop;
using telvatest::XServer;
using win32test::UiDriver;

// Notes the icon events its window gets.
class TestTray : public CTrayDialog {
public:
    TestTray() : CTrayDialog(IDD_TELVA_DIALOG, nullptr) {}
    std::vector<LPARAM> events;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TELVA_TRAY_NOTIFY)
            events.push_back(lParam);
        return CTrayDialog::WindowProc(message, wParam, lParam);
    }
};

class TrayOnDesktop : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        if (!XServer::Available() || !SessionBus::Available())
            GTEST_SKIP() << "Xvfb or dbus-daemon is not installed";
        win32test::SetClockMode(win32test::ClockMode::Manual());
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        m_app.m_pMainWnd = &m_tray;
        ASSERT_TRUE(telvatest::LoadRegistryText(TELVA_DEFAULT_REG_ROOT,
                                                "[Settings\\Advanced]\n\"EnableCheckforUpdate\"=dword:0\n"));
        m_server = std::make_unique<XServer>(1600, 1000);
        ASSERT_TRUE(m_server->Running()) << m_server->Error();
        std::string error;
        ASSERT_TRUE(win32::display::Open(m_server->Name(), error)) << error;
        m_bus = std::make_unique<SessionBus>();
        ASSERT_TRUE(m_bus->Running()) << m_bus->Error();
        setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->Address().c_str(), 1);
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        if (m_tray.GetSafeHwnd())
            m_tray.DestroyWindow();
        UiDriver().Settle();
        win32::tray::Shutdown();
        m_desktop.reset();
        m_bus.reset();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        win32::display::Close();
        m_server.reset();
        telvatest::DropQuitMessages();
        SetTelvaDebugMask(0x0003);
        ControlTest::TearDown();
    }
    void StartDesktop(TrayDesktop::Options options = {}) {
        m_desktop = std::make_unique<TrayDesktop>(m_bus->Address(), options);
        ASSERT_TRUE(m_desktop->Connected()) << m_desktop->Error();
    }
    // Serves the desktop and takes this thread's messages until `done`.
    template <class F> bool Until(F done, int ms = 10000) {
        return m_desktop->WaitFor(done, ms, [] { UiDriver().Settle(); });
    }
    void Show(UINT icon, const wchar_t* tip) {
        m_tray.SetTrayIcon(icon);
        m_tray.SetTrayTip(tip);
        ASSERT_TRUE(m_tray.UpdateTrayIcon());
    }
    std::string Item() {
        const auto items = m_desktop->Items();
        return items.size() == 1 ? items[0] : std::string();
    }
    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }
    static std::vector<int> Sizes(const std::vector<TrayDesktop::Pixmap>& icon) {
        std::vector<int> out;
        for (const auto& p : icon) {
            out.push_back(p.width);
            EXPECT_EQ(p.width, p.height);
            EXPECT_EQ(p.argb.size(), static_cast<size_t>(p.width * p.height * 4));
        }
        return out;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    TestTray m_tray;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<SessionBus> m_bus;
    std::unique_ptr<TrayDesktop> m_desktop;
};

TEST_F(TrayOnDesktop, TheIconIsOneItemWhoseImagesAndTipFollowTheProgramsAndThatGoesWithIt) {
    StartDesktop();
    ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
    Show(IDI_TEST_TRAY_A, L"Telva - up to date");
    ASSERT_TRUE(Until([&] { return !Item().empty(); })) << "no item registered";
    const std::string item = Item();
    std::optional<TrayDesktop::ItemState> state;
    ASSERT_TRUE(Until([&] {
        state = m_desktop->Read(item);
        return state && state->tip == "Telva - up to date";
    }));
    EXPECT_EQ(state->status, "Active");
    EXPECT_EQ(Sizes(state->icon), (std::vector<int>{16, 20, 24, 32})) << "every size of the resource";
    const auto first = state->icon;
    // The desktop's pixels are the icon's own, ARGB in network order.
    const auto own = win32::tray::PixmapsOf(m_tray.m_TrayData.hIcon);
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(first[3].argb, own[3].argb);
    EXPECT_EQ(first[0].argb[0], 0xFF) << "opaque";

    // Another state: the icon and the tip change, and the desktop is told of each.
    Show(IDI_TEST_TRAY_B, L"Telva - syncing");
    ASSERT_TRUE(Until([&] {
        state = m_desktop->Read(item);
        return state && state->tip == "Telva - syncing" && state->icon != first;
    }));
    const auto signals = m_desktop->ItemSignals();
    EXPECT_NE(std::find(signals.begin(), signals.end(), "NewIcon"), signals.end());
    EXPECT_NE(std::find(signals.begin(), signals.end(), "NewToolTip"), signals.end());

    // The icon shown again (as after Explorer restarts) is still one item.
    m_tray.TrayShow();
    m_desktop->WaitFor([] { return false; }, 300, [] { UiDriver().Settle(); });
    EXPECT_EQ(m_desktop->Registrations(), 1);

    m_tray.DestroyWindow();
    EXPECT_TRUE(Until([&] { return m_desktop->Items().empty(); })) << "the item goes with the icon";
}

TEST_F(TrayOnDesktop, AClickOnTheItemReachesTheTrayAsItsCallbackAndOpensThePopupThereOnTheDisplay) {
    StartDesktop();
    ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
    Show(IDI_TEST_TRAY_A, L"Telva");
    ASSERT_TRUE(Until([&] { return !Item().empty(); }));
    HWND popup = m_tray.GetTrayPopupWindow();
    ASSERT_NE(popup, nullptr);
    const RECT made = m_tray.m_rcTrayPopup;
    const RECT taskbar = win32test::GetScreen().taskbar;
    const auto placedAt = [&](int x, int y) {
        return CRect(TrayPopupRect(x, y, made.right - made.left, made.bottom - made.top,
                                   win32test::GetScreen().workArea, &taskbar));
    };

    // A right click: the pop-up at once, where the person clicked.
    ASSERT_TRUE(m_desktop->Click(Item(), true, 1500, 980));
    ASSERT_TRUE(Until([&] { return UiDriver::Visible(popup); })) << "no pop-up";
    EXPECT_EQ(m_tray.events, (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
    EXPECT_EQ(CRect(UiDriver::ScreenRect(popup)), placedAt(1500, 980));
    ASSERT_TRUE(win32test::FlushDisplay());
    const uint32_t window = win32test::DisplayWindowOf(popup);
    ASSERT_TRUE(m_server->WaitFor([&] { return m_server->Mapped(window); })) << "not mapped on the display";
    const auto shown = m_server->GeometryOf(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ((std::vector<int>{shown->x, shown->y}),
              (std::vector<int>{placedAt(1500, 980).left, placedAt(1500, 980).top}));
    ::ShowWindow(popup, SW_HIDE);

    // A left click: a click of the icon, the pop-up once no second click came.
    m_tray.events.clear();
    ASSERT_TRUE(m_desktop->Click(Item(), false, 1400, 990));
    ASSERT_TRUE(Until([&] { return m_tray.events.size() == 2; }));
    EXPECT_EQ(m_tray.events, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    UiDriver().AdvanceClock(2000);
    ASSERT_TRUE(UiDriver::Visible(popup));
    EXPECT_EQ(CRect(UiDriver::ScreenRect(popup)), placedAt(1400, 990));
}

TEST_F(TrayOnDesktop, ABalloonIsANoticeWhoseClickOrCloseComesBackToTheTray) {
    StartDesktop();
    ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
    Show(IDI_TEST_TRAY_A, L"Telva");
    ASSERT_TRUE(Until([&] { return !Item().empty(); }));

    m_tray.ShowBalloon(L"Sync finished", L"Report <1> & more.txt is in step", L"", 3, 0);
    ASSERT_TRUE(Until([&] { return m_desktop->Notices().size() == 1; })) << "no notice";
    auto notice = m_desktop->Notices()[0];
    EXPECT_EQ(notice.summary, "Sync finished");
    EXPECT_EQ(notice.body, "Report &lt;1&gt; &amp; more.txt is in step") << "shown as written";
    EXPECT_EQ(notice.icon, "dialog-information");
    EXPECT_EQ(notice.urgency, 1);
    EXPECT_EQ(notice.timeout, 30000);
    EXPECT_EQ(notice.replaces, 0u);
    EXPECT_NE(std::find(notice.actions.begin(), notice.actions.end(), "default"), notice.actions.end());

    // The person clicks it: the program's balloon click, and nothing more when it then closes.
    ASSERT_TRUE(m_desktop->ClickNotice(notice.id));
    ASSERT_TRUE(Until([&] { return !m_tray.events.empty(); }));
    m_desktop->WaitFor([] { return false; }, 300, [] { UiDriver().Settle(); });
    EXPECT_EQ(m_tray.events, (std::vector<LPARAM>{NIN_BALLOONUSERCLICK}));

    // An error takes the place of the notice shown; its expiry is the balloon's timeout.
    m_tray.events.clear();
    m_tray.ShowBalloon(L"Sync error", L"The NAS cannot be reached", L"", 3, NIIF_ERROR);
    ASSERT_TRUE(Until([&] { return m_desktop->Notices().size() == 2; }));
    notice = m_desktop->Notices()[1];
    EXPECT_EQ(notice.urgency, 2);
    EXPECT_EQ(notice.icon, "dialog-error");
    ASSERT_TRUE(m_desktop->CloseNotice(notice.id, 1));
    ASSERT_TRUE(Until([&] { return !m_tray.events.empty(); }));
    EXPECT_EQ(m_tray.events, (std::vector<LPARAM>{NIN_BALLOONTIMEOUT}));
}

TEST_F(TrayOnDesktop, WithoutATrayHostOrABusTheIconStaysInTheModelAndWhatIsMissingIsSaidOnce) {
    // A desktop with notices but no tray: the icon is added as ever, and its notices still go.
    StartDesktop({.trayHost = false, .notifications = true, .bodyMarkup = false});
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
        m_app.m_pMainWnd = &m_tray; // the main window's end took it
        EXPECT_TRUE(m_tray.m_bTrayIconVisible);
        EXPECT_EQ(win32test::NotifyIcons().size(), 1u);
        Show(IDI_TEST_TRAY_A, L"Telva");
        m_tray.ShowBalloon(L"Sync finished", L"a & b", L"", 3, 0);
        ASSERT_TRUE(Until([&] { return m_desktop->Notices().size() == static_cast<size_t>(round + 1); }));
        EXPECT_EQ(m_desktop->Notices().back().body, "a & b") << "a server without markup takes it as it is";
        ASSERT_TRUE(Until([&] { return Logged(L"Tray: no tray host") == 1; }));
        m_tray.DestroyWindow();
    }
    EXPECT_EQ(Logged(L"Tray: no tray host"), 1) << "said once";

    // No bus at all: the model alone, said once.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
        EXPECT_TRUE(m_tray.m_bTrayIconVisible);
        m_tray.DestroyWindow();
    }
    EXPECT_EQ(Logged(L"Tray: no session bus"), 1);

    // Headless: nothing to say, nothing on the bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->Address().c_str(), 1);
    win32::display::Close();
    StartDesktop();
    ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
    Show(IDI_TEST_TRAY_A, L"Telva");
    m_desktop->WaitFor([] { return false; }, 300, [] { UiDriver().Settle(); });
    EXPECT_EQ(m_desktop->Registrations(), 0);
    EXPECT_EQ(Logged(L"Tray:"), 2) << "only the two lines above";
}

// Another program on the bus is not the notification server: what it says of a notice is not
// the person's doing, broadcast or sent to the icon's own connection.
TEST_F(TrayOnDesktop, ANoticeSignalFromAnotherProgramThanTheServerTellsTheTrayNothing) {
    StartDesktop();
    ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
    Show(IDI_TEST_TRAY_A, L"Telva");
    ASSERT_TRUE(Until([&] { return !Item().empty(); }));
    m_tray.ShowBalloon(L"Sync finished", L"done", L"", 3, 0);
    ASSERT_TRUE(Until([&] { return m_desktop->Notices().size() == 1; }));
    const uint32_t id = m_desktop->Notices()[0].id;
    m_desktop->WaitFor([] { return false; }, 200, [] { UiDriver().Settle(); }); // the id came back

    sd_bus* other = nullptr;
    ASSERT_GE(sd_bus_new(&other), 0);
    ASSERT_GE(sd_bus_set_address(other, m_bus->Address().c_str()), 0);
    ASSERT_GE(sd_bus_set_bus_client(other, 1), 0);
    ASSERT_GE(sd_bus_start(other), 0);
    // The icon's connection, as anyone may learn it from its name.
    sd_bus_message* reply = nullptr;
    ASSERT_GE(sd_bus_call_method(other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetNameOwner", nullptr, &reply, "s", Item().c_str()),
              0);
    const char* unique = nullptr;
    ASSERT_GE(sd_bus_message_read(reply, "s", &unique), 0);
    const std::string owner = unique;
    sd_bus_message_unref(reply);
    const auto send = [&](const char* destination, const char* member, uint32_t second, bool reason) {
        sd_bus_message* m = nullptr;
        ASSERT_GE(sd_bus_message_new_signal(other, &m, "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", member),
                  0);
        if (destination)
            ASSERT_GE(sd_bus_message_set_destination(m, destination), 0);
        if (reason)
            ASSERT_GE(sd_bus_message_append(m, "uu", id, second), 0);
        else
            ASSERT_GE(sd_bus_message_append(m, "us", id, "default"), 0);
        ASSERT_GE(sd_bus_send(other, m, nullptr), 0);
        sd_bus_message_unref(m);
    };
    for (const char* destination : {static_cast<const char*>(nullptr), owner.c_str()}) {
        send(destination, "ActionInvoked", 0, false);
        send(destination, "NotificationClosed", 1, true);
    }
    sd_bus_flush(other);
    m_desktop->WaitFor([] { return false; }, 500, [] { UiDriver().Settle(); });
    sd_bus_flush_close_unref(other);
    EXPECT_EQ(m_tray.events, (std::vector<LPARAM>{})) << "taken for the server's";

    // The server's own close still comes back.
    ASSERT_TRUE(m_desktop->CloseNotice(id, 1));
    ASSERT_TRUE(Until([&] { return !m_tray.events.empty(); }));
    EXPECT_EQ(m_tray.events, (std::vector<LPARAM>{NIN_BALLOONTIMEOUT}));
}

// The tests' reset takes the items off the bus while clicks on the item are still coming in:
// it ends, and the clicks in flight do not hold it.
TEST_F(TrayOnDesktop, TheResetEndsWhileClicksOnTheItemAreComingIn) {
    StartDesktop();
    ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
    Show(IDI_TEST_TRAY_A, L"Telva");
    ASSERT_TRUE(Until([&] { return !Item().empty(); }));
    sd_bus* other = nullptr;
    ASSERT_GE(sd_bus_new(&other), 0);
    ASSERT_GE(sd_bus_set_address(other, m_bus->Address().c_str()), 0);
    ASSERT_GE(sd_bus_set_bus_client(other, 1), 0);
    ASSERT_GE(sd_bus_start(other), 0);
    ::SetCursorPos(0, 0);
    for (int i = 0; i < 2000; ++i) {
        sd_bus_message* m = nullptr;
        ASSERT_GE(sd_bus_message_new_method_call(other, &m, Item().c_str(), "/StatusNotifierItem",
                                                 "org.kde.StatusNotifierItem", "ContextMenu"),
                  0);
        ASSERT_GE(sd_bus_message_append(m, "ii", 700, 500), 0);
        ASSERT_GE(sd_bus_message_set_expect_reply(m, 0), 0);
        ASSERT_GE(sd_bus_send(other, m, nullptr), 0);
        sd_bus_message_unref(m);
    }
    sd_bus_flush(other);
    // The clicks are being taken.
    ASSERT_TRUE(m_desktop->WaitFor([] {
        POINT at{};
        ::GetCursorPos(&at);
        return at.x == 700 && at.y == 500;
    }));
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread reset([done] {
        win32test::ResetPlatform();
        *done = true;
    });
    const bool ended = m_desktop->WaitFor([&] { return done->load(); }, 20000);
    sd_bus_flush_close_unref(other);
    if (!ended) {
        reset.detach();
        FAIL() << "the reset did not end";
    }
    reset.join();
}

// The layer's end while another thread adds and removes icons: neither waits forever.
TEST_F(TrayOnDesktop, TheLayersEndRacingIconsOfAnotherThreadHoldsNoOne) {
    StartDesktop();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto rounds = std::make_shared<std::atomic<int>>(0);
    std::thread icons([stop, rounds] {
        win32::tray::Icon icon;
        icon.hwnd = reinterpret_cast<HWND>(0x1234);
        icon.id = 7;
        icon.tip = L"Telva";
        while (!stop->load()) {
            win32::tray::Added(icon);
            win32::tray::Removed(icon.hwnd, icon.id);
            ++*rounds;
        }
    });
    for (int i = 0; i < 300; ++i)
        win32::tray::Shutdown();
    const int before = rounds->load();
    const bool going = m_desktop->WaitFor([&] { return rounds->load() > before + 10; }, 10000);
    *stop = true;
    if (!going) {
        icons.detach();
        FAIL() << "the other thread is held";
    }
    icons.join();
    win32::tray::Shutdown();
}

} // namespace
