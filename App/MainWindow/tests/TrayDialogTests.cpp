// The tray window: the icon added at creation, again after Explorer starts anew and
// deleted at the end; the animation; balloons cut, shown once and clicked; the icon's
// clicks on the manual clock (single click after the delay, double click, ignored
// repeats, a tick count past 2^31, the window not ready yet); the minimise commands; the
// pop-up's lifetime.
#include "ApplicationService.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeTray.h"
#include "MainWindowTestResource.h"
#include "RegistryFixture.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TrayDialog.h"
#include "TrayLayout.h"
#include "TrayPopupDialog.h"

#include "Debug.h"
#include "PathMap.h"
#include "WinApp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The controller's tests play the tray with the shared fake; it must stay complete.
static_assert(!std::is_abstract_v<telvatest::FakeTray>);

using win32test::UiDriver;

// Notes the icons it is given and the messages of interest it gets.
class TestTray : public CTrayDialog {
public:
    TestTray() : CTrayDialog(IDD_TELVA_DIALOG, nullptr) {}
    // Filled by the override below, which also catches the calls the base class makes itself, such
    // as those of the animation timer.
    std::vector<UINT> icons;
    std::vector<UINT> quickStartNotes;
    std::vector<WPARAM> commands;
    void SetTrayIcon(UINT iconId) override {
        icons.push_back(iconId);
        CTrayDialog::SetTrayIcon(iconId);
    }

protected:
    // Messages are only noted on the way in and then go to the base class, so the dialog behaves
    // as it would without the test.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TELVA_SHOW_QUICK_START)
            quickStartNotes.push_back(message);
        if (message == WM_COMMAND && wParam == ID_TELVA_BALLOON_COMMAND)
            commands.push_back(wParam);
        return CTrayDialog::WindowProc(message, wParam, lParam);
    }
};

// The tests call Create themselves, because some must change the notification area or the tray's
// settings before the icon is added. The tray is also the application's main window, so commands
// posted there arrive in TestTray::WindowProc.
class TrayDialogTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Time now moves only when a test advances it, which makes limits such as 749 and 750 ms
        // exact.
        win32test::SetClockMode(win32test::ClockMode::Manual());
        // Logged searches this captured output, and the mask below lets the error and info lines
        // through to it.
        win32test::CaptureDebugOutput(true);
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
        // The flag is static and would carry over from an earlier test; the double-click test
        // needs a window that has not been centred yet.
        CTrayDialog::s_bMainWindowCentred = false;
        m_app.m_pMainWnd = &m_tray;
        // These tests move the clock by days: no update check may start and go out.
        ASSERT_TRUE(telvatest::LoadRegistryText(TELVA_DEFAULT_REG_ROOT,
                                                "[Settings\\Advanced]\n\"EnableCheckforUpdate\"=dword:0\n"));
    }
    void TearDown() override {
        // The application lets go of the window before it is destroyed, so nothing reaches a dead
        // main window through it.
        m_app.m_pMainWnd = nullptr;
        // The handle is null when a test never created the window or has destroyed it itself.
        if (m_tray.GetSafeHwnd())
            m_tray.DestroyWindow();
        // A quit message left in the thread's queue would end the message loop of the next test.
        telvatest::DropQuitMessages();
        SetTelvaDebugMask(0x0003);
        ControlTest::TearDown();
    }
    void Create() { ASSERT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr)); }
    // The user does something to the icon with the pointer at `at`.
    void Event(UINT event, POINT at = {1800, 1060}) {
        // The whole screen record is read, changed and written back, so the work area and taskbar
        // stay as they were. The pointer is moved before the event because the place of the click
        // decides where the pop-up opens.
        auto screen = win32test::GetScreen();
        screen.cursor = at;
        win32test::SetScreen(screen);
        // The 1 is the icon's id, the same that the add is checked for; the handler ignores other
        // ids.
        ASSERT_TRUE(win32test::PostNotifyIconEvent(m_tray.m_hWnd, 1, event));
        UiDriver().Settle();
    }
    bool PopupShown() const { return UiDriver::Visible(m_tray.GetTrayPopupWindow()); }
    // Returns copies in the order of the calls, so back() is the newest and a saved list does not
    // grow with later calls.
    std::vector<win32test::NotifyIconCall> Calls(DWORD message) const {
        std::vector<win32test::NotifyIconCall> out;
        for (const auto& call : win32test::NotifyIconCalls())
            if (call.message == message)
                out.push_back(call);
        return out;
    }
    // Counts lines and not occurrences: a line that holds the text twice adds one.
    static int Logged(const std::wstring& text) {
        int n = 0;
        for (const std::wstring& line : win32test::DebugOutput())
            n += line.find(text) != std::wstring::npos ? 1 : 0;
        return n;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    TestTray m_tray;
};

TEST_F(TrayDialogTest, TheIconLivesWithTheWindowAndComesBackAfterExplorerRestarts) {
    Create();
    const auto adds = Calls(NIM_ADD);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_TRUE(adds[0].result);
    EXPECT_EQ(adds[0].data.id, 1u);
    EXPECT_EQ(adds[0].data.callbackMessage, static_cast<UINT>(WM_TELVA_TRAY_NOTIFY));
    EXPECT_TRUE(m_tray.m_bTrayIconVisible);
    // The pop-up is made hidden, as a tool window.
    HWND popup = m_tray.GetTrayPopupWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(UiDriver::Visible(popup));
    EXPECT_TRUE(::GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    m_tray.SetTrayIcon(IDI_TEST_TRAY_A);
    ASSERT_TRUE(m_tray.UpdateTrayIcon());
    // Read after the update, so this is the handle of the new image and not of the one the icon
    // was added with.
    const HICON icon = m_tray.m_TrayData.hIcon;
    ASSERT_NE(icon, nullptr);
    win32test::RestartNotifyArea();
    UiDriver().Settle();
    auto shown = win32test::NotifyIcons();
    // One icon and not two: the restart must lead to a single new add.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, icon) << "added again with its current image";

    m_tray.DestroyWindow();
    // The delete is the very last call, so nothing touches the icon after it.
    EXPECT_EQ(win32test::NotifyIconCalls().back().message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_TRUE(win32test::NotifyIcons().empty());
    // The handle was saved at the start, since m_pTrayPopup is already null here.
    EXPECT_FALSE(::IsWindow(popup));
    EXPECT_EQ(m_tray.m_pTrayPopup, nullptr) << "the pop-up deleted itself";
}

TEST_F(TrayDialogTest, AFailedAddIsLoggedAndRepeatedWhenTheTaskbarComes) {
    // Must come before Create, because the first add is made during creation.
    win32test::SetNotifyAreaAvailable(false);
    Create();
    EXPECT_FALSE(m_tray.m_bTrayIconVisible);
    EXPECT_FALSE(m_tray.TrayShow());
    EXPECT_EQ(Logged(L"CTrayDialog::TrayShow Shell_NotifyIcon(NIM_ADD) failed(1460)"), 1);
    win32test::SetNotifyAreaAvailable(true);
    win32test::RestartNotifyArea();
    UiDriver().Settle();
    EXPECT_TRUE(m_tray.m_bTrayIconVisible);
    EXPECT_EQ(win32test::NotifyIcons().size(), 1u);

    // A switched-off icon is not added at creation, and once shown TrayShow does nothing.
    TestTray off;
    // Set before Create for the same reason: creation is when the icon would be added.
    off.m_bTrayIconEnabled = FALSE;
    ASSERT_TRUE(off.Create(IDD_TELVA_DIALOG, nullptr));
    // The one icon counted is that of m_tray; the second tray has added none.
    EXPECT_EQ(win32test::NotifyIcons().size(), 1u);
    off.m_bTrayIconVisible = TRUE;
    EXPECT_FALSE(off.TrayShow());
    off.AddAnimationIcon(IDI_TEST_TRAY_A);
    EXPECT_EQ(off.StartIconAnimation(), 0u);
}

TEST_F(TrayDialogTest, TwoAnimationIconsAlternateEverySecondUntilTheListIsEmpty) {
    Create();
    EXPECT_EQ(m_tray.StartIconAnimation(), 0u) << "nothing to animate";
    ASSERT_TRUE(m_tray.AddAnimationIcon(IDI_TEST_TRAY_A));
    ASSERT_TRUE(m_tray.AddAnimationIcon(IDI_TEST_TRAY_B));
    EXPECT_NE(m_tray.StartIconAnimation(), 0u);
    // Taken after the start, so only the changes made by the timer are counted below.
    const size_t modifies = Calls(NIM_MODIFY).size();
    // 999 ms brings nothing and the next one completes the first second. Two more seconds give B
    // and then A again, so the list wraps round after its last icon.
    UiDriver().AdvanceClock(999);
    EXPECT_TRUE(m_tray.icons.empty());
    UiDriver().AdvanceClock(1);
    UiDriver().AdvanceClock(1000);
    UiDriver().AdvanceClock(1000);
    EXPECT_EQ(m_tray.icons, (std::vector<UINT>{IDI_TEST_TRAY_A, IDI_TEST_TRAY_B, IDI_TEST_TRAY_A}));
    EXPECT_EQ(Calls(NIM_MODIFY).size(), modifies + 3);

    // The list found empty stops the timer.
    m_tray.m_AnimationIcons.clear();
    UiDriver().AdvanceClock(1000);
    // A timer still running would have had five more ticks here.
    UiDriver().AdvanceClock(5000);
    EXPECT_EQ(m_tray.icons.size(), 3u);
    EXPECT_EQ(Calls(NIM_MODIFY).size(), modifies + 3);
}

TEST_F(TrayDialogTest, BalloonsAreCutShownOnceAndNotWhileNotificationsAreOff) {
    Create();
    // The title becomes ten digits and 54 T, 64 characters, and the text has 256. Each is one more
    // than fits beside the closing null in the shell's fields of 64 and 256.
    const std::wstring title(64, L'T'), text = std::wstring(8, L'h') + std::wstring(248, L'x');
    m_tray.ShowBalloon((L"0123456789" + title.substr(10)).c_str(), text.c_str(), L"C:\\Sync\\a.txt", 0,
                       NIIF_NOSOUND);
    const auto call = Calls(NIM_MODIFY).back();
    // The first 8 characters stay, three dots follow and the end fills the rest: 8 + 3 + 52 = 63.
    // Four characters, 89TT, fall out of the middle.
    EXPECT_EQ(call.data.infoTitle, std::wstring(L"01234567...") + std::wstring(52, L'T'));
    // The same cut with the larger limit: 8 + 3 + 244 = 255.
    EXPECT_EQ(call.data.info, std::wstring(8, L'h') + L"..." + std::wstring(244, L'x'));
    EXPECT_EQ(call.data.timeout, 30000u);
    // The caller passed only NIIF_NOSOUND; the information icon is added to it.
    EXPECT_EQ(call.data.infoFlags, static_cast<DWORD>(NIIF_INFO | NIIF_NOSOUND));
    EXPECT_EQ(m_tray.m_nBalloonActionKind, 1) << "kind 0 counts as 1";
    EXPECT_EQ(m_tray.m_strBalloonPath, L"C:\\Sync\\a.txt");

    // The next change of the icon does not repeat it.
    ASSERT_TRUE(m_tray.UpdateTrayIcon());
    // With NIF_INFO still set, every later change of the icon, such as an animation step, would
    // show the balloon again.
    EXPECT_FALSE(Calls(NIM_MODIFY).back().flags & NIF_INFO);

    // 40 characters are below the limit of 63 but take 80 bytes as UTF-16, so a cut that counted
    // bytes would shorten this title.
    const std::wstring chinese(40, L'\u540C');
    m_tray.ShowBalloon(chinese.c_str(), nullptr, nullptr, 3, 0);
    EXPECT_EQ(Calls(NIM_MODIFY).back().data.infoTitle, chinese);
    // A null path replaces the one remembered from the first balloon, so a click cannot open a
    // file of an older message.
    EXPECT_EQ(m_tray.m_strBalloonPath, L"");

    // Counts calls of every kind, so a balloon that is switched off must not reach the shell at
    // all.
    const size_t calls = win32test::NotifyIconCalls().size();
    m_window.m_bNotificationEnabled = FALSE;
    m_tray.ShowBalloon(L"Off", L"Off", L"C:\\Sync\\b.txt", 1, 0);
    EXPECT_EQ(win32test::NotifyIconCalls().size(), calls);
    EXPECT_EQ(m_tray.m_strBalloonPath, L"") << "nothing remembered";
    // Still the kind of the balloon before, 3 and not the 1 just passed.
    EXPECT_EQ(m_tray.m_nBalloonActionKind, 3);
}

TEST_F(TrayDialogTest, ABalloonClickOpensFilesButOnlyShowsProgramsInTheirFolder) {
    Create();
    const std::string folder = ScratchFolder("Sync");
    const std::wstring windowsFolder = win32::PosixToWindowsPath(folder);
    // The extension alone decides here, as each file holds the same single letter. The list covers
    // scripts and shortcuts too, since opening those would run something; setup.EXE checks that
    // case does not matter.
    struct Case {
        const char* name;
        bool selected; // shown in its folder rather than opened
    };
    for (const Case c :
         {Case{"setup.EXE", true}, Case{"run.bat", true}, Case{"tool.ps1", true}, Case{"link.lnk", true},
          Case{"page.js", true}, Case{"notes.txt", false}, Case{"photo.jpg", false}}) {
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the click.
        std::ofstream(folder + "/" + c.name) << "x";
        const std::wstring path = windowsFolder + L"\\" + std::wstring(c.name, c.name + strlen(c.name));
        // Both records grow over the loop, so each case compares with its own starting counts: one
        // more in the expected list and none in the other.
        const size_t opened = win32test::ShellExecuteCalls().size();
        const size_t selections = win32test::FolderSelectionCalls().size();
        m_tray.ShowBalloon(L"Title", L"Text", path.c_str(), 1, 0);
        Event(NIN_BALLOONUSERCLICK);
        if (c.selected) {
            ASSERT_EQ(win32test::FolderSelectionCalls().size(), selections + 1) << c.name;
            const auto shown = win32test::FolderSelectionCalls().back();
            EXPECT_EQ(shown.folder, windowsFolder) << c.name;
            // The item is given as a full path, not as a name relative to the folder.
            EXPECT_EQ(shown.items, std::vector<std::wstring>{path}) << c.name;
            EXPECT_EQ(win32test::ShellExecuteCalls().size(), opened) << c.name;
        } else {
            ASSERT_EQ(win32test::ShellExecuteCalls().size(), opened + 1) << c.name;
            EXPECT_EQ(win32test::ShellExecuteCalls().back().file, path) << c.name;
            EXPECT_EQ(win32test::ShellExecuteCalls().back().verb, L"open") << c.name;
            EXPECT_EQ(win32test::FolderSelectionCalls().size(), selections) << c.name;
        }
    }
    // Kind 3 posts the balloon command to the main window; kind 1 without a path does nothing.
    m_tray.ShowBalloon(L"Title", L"Text", nullptr, 3, 0);
    Event(NIN_BALLOONUSERCLICK);
    // Event has let the queue run dry, so the posted command has already passed through
    // TestTray::WindowProc.
    EXPECT_EQ(m_tray.commands.size(), 1u);
    const size_t opened = win32test::ShellExecuteCalls().size();
    m_tray.ShowBalloon(L"Title", L"Text", nullptr, 1, 0);
    Event(NIN_BALLOONUSERCLICK);
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), opened);
    EXPECT_EQ(m_tray.commands.size(), 1u);
}

TEST_F(TrayDialogTest, ASingleClickOpensThePopUpAfterTheDelayAndADoubleClickTheWindow) {
    Create();
    // Past 24.8 days of uptime the tick count's top bit is set; a click is still pending.
    win32test::AdvanceClock(0x80000000ull - GetTickCount() + 1000);
    // The clock now stands 1000 ms past 2^31, at 0x800003E8. Read as a signed number that is
    // negative, so a pending click tested with "greater than zero" would be lost.
    ASSERT_GE(GetTickCount(), 0x80000000u);
    Event(WM_LBUTTONDOWN, {1800, 1060});
    // Zero means that no click is waiting; any other value is the tick of the first press.
    ASSERT_NE(m_tray.m_dwPendingClickTick, 0u);
    Event(WM_LBUTTONDOWN, {100, 100}); // ignored while the first waits
    // 749 + 1 makes the delay of 750 ms, counted from the first press; the ignored one does not
    // start it anew.
    UiDriver().AdvanceClock(749);
    EXPECT_FALSE(PopupShown());
    UiDriver().AdvanceClock(1);
    ASSERT_TRUE(PopupShown());
    // Only the width and height are taken from this rectangle. The place is worked out from 1800,
    // 1060, the point of the first press, although the pointer has since moved to 100, 100.
    RECT popup = m_tray.m_rcTrayPopup;
    const RECT screen = win32test::GetScreen().taskbar;
    EXPECT_EQ(CRect(UiDriver::ScreenRect(m_tray.GetTrayPopupWindow())),
              TrayPopupRect(1800, 1060, popup.right - popup.left, popup.bottom - popup.top,
                            win32test::GetScreen().workArea, &screen));
    ::ShowWindow(m_tray.GetTrayPopupWindow(), SW_HIDE);

    // A double click: the main window, centred the first time, and never the pop-up.
    EXPECT_FALSE(UiDriver::Visible(m_tray.m_hWnd));
    // Windows sends a press before the double click, so a single click is already waiting when the
    // second message comes and must be cancelled.
    Event(WM_LBUTTONDOWN);
    Event(WM_LBUTTONDBLCLK);
    EXPECT_TRUE(UiDriver::Visible(m_tray.m_hWnd));
    EXPECT_TRUE(CTrayDialog::s_bMainWindowCentred);
    // Well past the 750 ms, so a click still pending would have opened the pop-up by now.
    UiDriver().AdvanceClock(2000);
    EXPECT_FALSE(PopupShown());

    // A right click or the context key open it at once; other icons are not ours.
    m_tray.SendMessage(WM_TELVA_TRAY_NOTIFY, 2, WM_RBUTTONUP);
    EXPECT_FALSE(PopupShown());
    Event(WM_CONTEXTMENU);
    // The clock has not moved since the event, so no delay was involved.
    EXPECT_TRUE(PopupShown());
}

TEST_F(TrayDialogTest, ADoubleClickBeforeTheStartUpEndedRaisesTheGuideInstead) {
    Create();
    // Set after Create and before the click: the handler must look at the state of the main window
    // when the click comes.
    m_window.m_bReady = FALSE;
    Event(WM_LBUTTONDBLCLK);
    EXPECT_FALSE(UiDriver::Visible(m_tray.m_hWnd));
    // The note is taken in TestTray::WindowProc, so this shows that the message reached the tray
    // window itself.
    EXPECT_EQ(m_tray.quickStartNotes.size(), 1u);
}

TEST_F(TrayDialogTest, MinimiseCommandsAreDroppedWhileMinimisingToTheTray) {
    Create();
    // The window has to be showing normally first, or the checks below would say nothing about the
    // command.
    m_tray.ShowWindow(SW_SHOWNORMAL);
    // Windows uses the low four bits of a WM_SYSCOMMAND value itself, so they must be masked off
    // before comparing: 0xF02F & 0xFFF0 is 0xF020, SC_MINIMIZE.
    for (WPARAM command : {0xF020u, 0xF02Fu}) {
        m_tray.SendMessage(WM_SYSCOMMAND, command);
        EXPECT_FALSE(m_tray.IsIconic()) << command;
    }
    // The same command now minimises the window, so it was this setting that held it back in the
    // loop.
    m_tray.m_bMinimizeToTray = FALSE;
    m_tray.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(m_tray.IsIconic());
}

} // namespace
