// The tray pop-up as the tray window makes it: the status line by the main window's state,
// the tab and buttons chosen when it shows, hiding on deactivation, the menus' items and
// places, and what their choices do (folders, the NAS web file manager, exit, updates).
#include "ApplicationService.h"
#include "ChangedFileListCtrl.h"
#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "SyncingFileListCtrl.h"
#include "Clock.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "RegistryFixture.h"
#include "TelvaMenuDlg.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TrayDialog.h"
#include "TrayPopupDialog.h"

#include "WinApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using win32test::UiDriver;

// Fixture that runs the pop-up as a child of a real tray window while a fake main window supplies
// the state it reads. Tests set fields on m_window, then show the pop-up, click it or send it a
// message, and check its controls and what the fake recorded.
class TrayPopupTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // With the manual clock, no timed work moves on by itself between two checks.
        win32test::SetClockMode(win32test::ClockMode::Manual());
        // A static outlives each test, so it is put back here; otherwise one test's centring would
        // carry over into the next.
        CTrayDialog::s_bMainWindowCentred = false;
        m_app.m_pMainWnd = &m_tray;
        ASSERT_TRUE(telvatest::LoadRegistryText(TELVA_DEFAULT_REG_ROOT,
                                                "[Settings\\Advanced]\n\"EnableCheckforUpdate\"=dword:0\n"));
    }
    // The menu goes first, while its pop-up still exists. The main window is registered again
    // because a test may have set it to null, and the tray window is then destroyed with a main
    // window in place. Quit messages are dropped last, so that none reaches the next test's
    // message loop.
    void TearDown() override {
        CloseMenu();
        TelvaSetMainWindow(&m_window);
        m_app.m_pMainWnd = nullptr;
        // A test that never called Popup() has no tray window to destroy.
        if (m_tray.GetSafeHwnd())
            m_tray.DestroyWindow();
        telvatest::DropQuitMessages();
        ControlTest::TearDown();
    }
    // Makes the tray window, which makes the pop-up hidden.
    CTrayPopupDialog& Popup() {
        // Created on first use, so a test can set the scale or the main window's state before any
        // window exists. Later calls return the same pop-up.
        if (!m_tray.GetSafeHwnd()) {
            // EXPECT rather than ASSERT: gtest's fatal checks return without a value, which a
            // function returning a reference can't do.
            EXPECT_TRUE(m_tray.Create(IDD_TELVA_DIALOG, nullptr));
        }
        EXPECT_NE(m_tray.m_pTrayPopup, nullptr);
        return *m_tray.m_pTrayPopup;
    }
    HWND Item(int id) { return ::GetDlgItem(Popup().m_hWnd, id); }
    // Settling runs the messages that showing has queued, so the tab, buttons and lists are up to
    // date when this returns.
    void Show() {
        Popup().ShowWindow(SW_SHOWNORMAL);
        UiDriver().Settle();
    }
    // Does nothing but settle when no menu is open, so it can be called at any time. TearDown
    // relies on that.
    static void CloseMenu() {
        if (g_pTelvaMenuDlg && g_pTelvaMenuDlg->GetSafeHwnd())
            g_pTelvaMenuDlg->DestroyWindow();
        UiDriver().Settle();
    }
    // The command numbers in the order the open menu lists them; empty without a menu. Comparing
    // the whole vector checks order, missing items and extra items at once.
    std::vector<int> MenuCommands() const {
        std::vector<int> out;
        if (g_pTelvaMenuDlg)
            for (int i = 0; i < g_pTelvaMenuDlg->m_arrCommands.GetSize(); ++i)
                out.push_back(g_pTelvaMenuDlg->m_arrCommands[i]->m_nCommandID);
        return out;
    }
    // Gives the first item with this command, or nullptr when there is no menu or no such item.
    // The pointer is borrowed from the open menu, so read it before CloseMenu.
    const CTelvaMenuDlg::CommandParam* MenuItem(int command) const {
        if (g_pTelvaMenuDlg)
            for (int i = 0; i < g_pTelvaMenuDlg->m_arrCommands.GetSize(); ++i)
                if (g_pTelvaMenuDlg->m_arrCommands[i]->m_nCommandID == command)
                    return g_pTelvaMenuDlg->m_arrCommands[i];
        return nullptr;
    }
    // The resource name of the icon the status line shows ("#650"), or "animation".
    std::wstring StatusPicture() {
        CTrayPopupDialog& popup = Popup();
        // The animation counts only while the icon is hidden. If both were visible, the icon's
        // name would come back and a row expecting "animation" would fail, so this also checks
        // that the two exclude each other.
        if (UiDriver::Visible(popup.m_animation.m_hWnd) && !UiDriver::Visible(popup.m_statusIcon.m_hWnd))
            return L"animation";
        if (!UiDriver::Visible(popup.m_statusIcon.m_hWnd))
            return L"none";
        auto image = win32::ImageOf(popup.m_statusIcon.GetIcon());
        return image ? image->name : L"?";
    }
    // Sends the choice straight to the pop-up, as an open menu would report it. For the folder,
    // web and error menus, value is the address of the pop-up's map for that menu; for the main
    // menu's commands it is 0.
    void Choose(int command, LPARAM value) {
        Popup().SendMessage(WM_TELVA_MENU_COMMAND, static_cast<WPARAM>(command), value);
        UiDriver().Settle();
    }
    void CursorAt(POINT at) {
        // The whole screen description is read and written back, so that only the cursor changes
        // and the monitor and work area stay as they were.
        auto screen = win32test::GetScreen();
        screen.cursor = at;
        win32test::SetScreen(screen);
    }
    // The wParam of each recorded message of this kind, oldest first. The record isn't cleared
    // here, so a test that posts the same message twice sees both.
    std::vector<UINT> PostedMessages(UINT message) const {
        std::vector<UINT> out;
        for (const auto& m : m_window.Posted())
            if (m.message == message)
                out.push_back(static_cast<UINT>(m.wParam));
        return out;
    }
    telvatest::FakeConnection& AddConnection(UINT id, const wchar_t* name) {
        auto connection = std::make_unique<telvatest::FakeConnection>();
        connection->m_unConnectionID = id;
        connection->m_strDisplayName = name;
        // The fake main window gets a plain pointer while m_connections keeps ownership. Moving
        // the unique_ptr or growing the vector doesn't move the connection itself, so references
        // returned earlier stay valid.
        m_window.m_connections.push_back(connection.get());
        m_connections.push_back(std::move(connection));
        return *m_connections.back();
    }

    // Members are destroyed in reverse order, so the tray window object goes before the
    // connections and the fake main window that it works with. Keep m_tray last.
    CWinApp m_app{L"Telva"};
    telvatest::FakeMainWindow m_window;
    std::vector<std::unique_ptr<telvatest::FakeConnection>> m_connections;
    CTrayDialog m_tray{IDD_TELVA_DIALOG, nullptr};
};

// Each row changes a few fields from one common base and names the status kind, text and picture
// that must follow. Rows that set two conditions at once show which of them wins.
TEST_F(TrayPopupTest, TheStatusLineTellsTheFirstStateThatHolds) {
    struct Row {
        const char* name;
        std::function<void(telvatest::FakeMainWindow&)> set;
        int kind;
        std::wstring text;
        std::wstring picture;
    };
    const std::vector<Row> rows = {
        {"not ready", [](auto& w) { w.m_bReady = FALSE; }, TRAY_STATUS_IDLE, L"Initializing...", L"#650"},
        {"nothing linked", [](auto& w) { w.m_bAnyLinked = FALSE; }, TRAY_STATUS_IDLE,
         L"Waiting to be linked to an account...", L"#650"},
        {"no connection", [](auto& w) { w.m_connections.clear(); }, TRAY_STATUS_IDLE,
         L"Waiting to be linked to an account...", L"#650"},
        {"paused",
         [](auto& w) {
             // Tray state 3 alone reads "All files are up to date", as the "done" row shows.
             // Setting it together with disabled syncing proves that the pause is tested first.
             w.m_bSyncingEnabled = FALSE;
             w.m_nTrayState = 3;
         },
         TRAY_STATUS_PAUSED, L"Pause syncing", L"#648"},
        {"tray paused", [](auto& w) { w.m_nTrayState = 5; }, TRAY_STATUS_PAUSED, L"Pause syncing", L"#648"},
        {"error", [](auto& w) { w.m_nTrayState = 2; }, TRAY_STATUS_ERROR, L"An error has occurred", L"#651"},
        {"syncing three",
         [](auto& w) {
             // State 1 has two texts: with three transfers in the table the count is shown, and
             // with an empty table, in the next row, the text has no number.
             w.m_nTrayState = 1;
             w.SetTransfers({{1, {}}, {2, {}}, {3, {}}});
         },
         TRAY_STATUS_SYNCING, L"Syncing 3 file(s)...", L"animation"},
        {"syncing none", [](auto& w) { w.m_nTrayState = 1; }, TRAY_STATUS_SYNCING, L"Synchronizing...",
         L"animation"},
        {"done", [](auto& w) { w.m_nTrayState = 3; }, TRAY_STATUS_UP_TO_DATE, L"All files are up to date",
         L"#647"},
        {"special",
         [](auto& w) {
             // The same tray state 7 serves this row and the next. With the special flag and a
             // count of 1 the line reads as waiting; without the flag and with a count of 2 it
             // reads as connecting.
             w.m_nTrayState = 7;
             w.m_bSpecialTrayState = TRUE;
             w.m_nConnectingCount = 1;
         },
         TRAY_STATUS_IDLE, L"Waiting to be linked to an account...", L"#650"},
        {"connecting",
         [](auto& w) {
             w.m_nTrayState = 7;
             w.m_nConnectingCount = 2;
         },
         TRAY_STATUS_CONNECTING, L"Connecting...", L"animation"},
        {"otherwise", [](auto& w) { w.m_nTrayState = 0; }, TRAY_STATUS_IDLE, L"Disconnected", L"#650"},
    };
    CTrayPopupDialog& popup = Popup();
    AddConnection(1, L"Office");
    Show();
    // The status line belongs to the syncing tab. On the recent tab updates leave it alone, so
    // without this switch no row would change the text.
    popup.OnShowSyncingFiles();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Back to the base before each row: ready, linked, syncing enabled, tray state 0 and one
        // connection. Without this a row would inherit the changes of those before it. The base by
        // itself is the "otherwise" case.
        m_window.m_bReady = TRUE;
        m_window.m_bAnyLinked = TRUE;
        m_window.m_bSyncingEnabled = TRUE;
        m_window.m_nTrayState = 0;
        m_window.m_bSpecialTrayState = FALSE;
        m_window.m_nConnectingCount = 0;
        // The "no connection" row empties this list. The connection object survives in
        // m_connections, so its pointer can be put back.
        m_window.m_connections = {m_connections[0].get()};
        m_window.SetTransfers({});
        row.set(m_window);
        // Changing the fake's fields tells the pop-up nothing; this message makes it read them
        // again.
        popup.SendMessage(WM_TELVA_TRAY_STATUS);
        EXPECT_EQ(popup.m_nStatusKind, row.kind);
        EXPECT_EQ(std::wstring(popup.m_statusText.m_strText.GetString()), row.text);
        EXPECT_EQ(StatusPicture(), row.picture);
    }
    // Without a main window at all.
    TelvaSetMainWindow(nullptr);
    // TearDown registers the fake main window again, so the null set here doesn't outlast the
    // test.
    popup.SendMessage(WM_TELVA_TRAY_STATUS);
    EXPECT_EQ(std::wstring(popup.m_statusText.m_strText.GetString()), L"Disconnected");
    EXPECT_EQ(StatusPicture(), L"#650");
}

// Follows one hover through its steps: the first hover message swaps in the opposite action,
// repeated ones change nothing, leaving brings the state back, and a click switches syncing.
TEST_F(TrayPopupTest, HoveringShowsTheOtherActionOnceAndAClickSwitchesSyncing) {
    CTrayPopupDialog& popup = Popup();
    AddConnection(1, L"Office");
    m_window.m_bSyncingEnabled = FALSE;
    Show();
    popup.OnShowSyncingFiles();
    ASSERT_EQ(popup.m_nStatusKind, TRAY_STATUS_PAUSED);

    popup.SendMessage(WM_TELVA_HOVER_STATIC_HOVER);
    // Icon 649 goes with the offer to resume; the paused state itself shows 648, so the picture
    // has to change on hover.
    EXPECT_EQ(StatusPicture(), L"#649");
    EXPECT_EQ(popup.m_statusText.m_strText, CString(L"Resume syncing"));
    // Only once per hover: a change of state meanwhile is not shown as another action.
    popup.m_nStatusKind = TRAY_STATUS_UP_TO_DATE;
    // With the kind now set to up to date, a hover handled afresh would offer pausing with icon
    // 648. That 649 stays proves that the second message was ignored.
    popup.SendMessage(WM_TELVA_HOVER_STATIC_HOVER);
    EXPECT_EQ(StatusPicture(), L"#649");
    // Leaving works the state out anew from the main window, where syncing is still disabled, so
    // the kind forced in above is overwritten.
    popup.SendMessage(WM_TELVA_HOVER_STATIC_LEAVE);
    EXPECT_EQ(popup.m_statusText.m_strText, CString(L"Pause syncing")) << "the state again";
    EXPECT_FALSE(popup.m_bHover);

    popup.SendMessage(WM_TELVA_HOVER_STATIC_CLICK);
    EXPECT_TRUE(m_window.m_bSyncingEnabled);
    // The posted wParam carries the direction: 1 resumes, and the menu's pause command posts the
    // same message with 0.
    EXPECT_EQ(PostedMessages(WM_USER + 1516), std::vector<UINT>{1}) << "resume";
    m_window.m_nTrayState = 3;
    popup.SendMessage(WM_TELVA_HOVER_STATIC_HOVER);
    // Icon 648 with "Pause syncing" is also how the paused state looks at rest. Here syncing is
    // enabled, so it is the action on offer and not the state.
    EXPECT_EQ(StatusPicture(), L"#648");
    EXPECT_EQ(popup.m_statusText.m_strText, CString(L"Pause syncing"));

    // The recent tab shows no status line, and updates leave it alone.
    popup.OnShowRecentFiles();
    // On the syncing tab state 2 would read "An error has occurred", so an unchanged text shows
    // that the update was skipped.
    m_window.m_nTrayState = 2;
    const CString before = popup.m_statusText.m_strText;
    popup.SendMessage(WM_TELVA_TRAY_STATUS);
    EXPECT_EQ(popup.m_statusText.m_strText, before);
    EXPECT_FALSE(UiDriver::Visible(popup.m_statusText.m_hWnd));
}

// Tab and buttons are settled when the pop-up is shown, which is why it is hidden and shown again
// after each change to the main window.
TEST_F(TrayPopupTest, ShowingChoosesTheTabAndTheButtonsTheMainWindowAllows) {
    CTrayPopupDialog& popup = Popup();
    telvatest::FakeConnection& office = AddConnection(1, L"Office");
    AddConnection(2, L"Home");
    m_window.m_bReady = FALSE;
    Show();
    EXPECT_EQ(popup.m_nCurrentTab, TRAY_TAB_RECENT);
    EXPECT_FALSE(UiDriver::Visible(Item(IDC_TRAY_SYNC_ERRORS)));
    for (int id : {IDC_TRAY_WEB_FILES, IDC_TRAY_SETTINGS, IDC_TRAY_IMPORT})
        EXPECT_FALSE(UiDriver::Enabled(Item(id))) << id;
    popup.ShowWindow(SW_HIDE);

    m_window.m_bReady = TRUE;
    Show();
    EXPECT_FALSE(UiDriver::Visible(Item(IDC_TRAY_SYNC_ERRORS))) << "no pair has errors to show";
    for (int id : {IDC_TRAY_WEB_FILES, IDC_TRAY_SETTINGS, IDC_TRAY_IMPORT})
        EXPECT_TRUE(UiDriver::Enabled(Item(id))) << id;
    popup.ShowWindow(SW_HIDE);

    // This flag on one connection is enough to bring up the errors button, and the single transfer
    // below makes the syncing tab the one that opens.
    office.m_bHasLocalSyncFolder = true;
    m_window.SetTransfers({{7, TransferItem{}}});
    Show();
    EXPECT_EQ(popup.m_nCurrentTab, TRAY_TAB_SYNCING);
    EXPECT_TRUE(UiDriver::Visible(Item(IDC_TRAY_SYNC_ERRORS)));
    EXPECT_TRUE(UiDriver::Visible(popup.m_syncingList.m_hWnd));
    EXPECT_FALSE(UiDriver::Visible(popup.m_recentList.m_hWnd));

    // It hides when it loses activation, unless one of its menus is open.
    UiDriver().Click(Item(IDC_TRAY_MENU));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    // Opening a menu takes activation from the pop-up. If it hid then, the menu would lose the
    // window it was opened from, so an open menu holds it in place.
    popup.SendMessage(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_TRUE(UiDriver::Visible(popup.m_hWnd));
    CloseMenu();
    popup.SendMessage(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_FALSE(UiDriver::Visible(popup.m_hWnd));
}

TEST_F(TrayPopupTest, TheBottomButtonsSitFiveScaledPixelsAboveTheBottomEdge) {
    // Set before Popup() creates the windows, so that they are laid out at this scale from the
    // start.
    Scale(1.5);
    CTrayPopupDialog& popup = Popup();
    RECT client{};
    ::GetClientRect(popup.m_hWnd, &client);
    for (int id : {IDC_TRAY_OPEN_MAIN, IDC_TRAY_OPEN_FOLDER, IDC_TRAY_SETTINGS, IDC_TRAY_WEB_FILES,
                   IDC_TRAY_SYNC_ERRORS, IDC_TRAY_IMPORT})
        EXPECT_EQ(UiDriver::Rect(Item(id)).bottom, client.bottom - 7) << id;
    // The status icon and the animation line up with the status text.
    const int top = UiDriver::Rect(popup.m_statusText.m_hWnd).top;
    EXPECT_EQ(UiDriver::Rect(popup.m_animation.m_hWnd).top, top - 1);
    EXPECT_EQ(UiDriver::Rect(popup.m_statusIcon.m_hWnd).top, top - 12);
}

TEST_F(TrayPopupTest, TheMainWindowButtonRaisesItOrTheGuideAndTheImportButtonStartsAnImport) {
    CTrayPopupDialog& popup = Popup();
    // While the main window isn't ready, the button posts the request for the guide and leaves the
    // tray window hidden.
    m_window.m_bReady = FALSE;
    Show();
    UiDriver().Click(Item(IDC_TRAY_OPEN_MAIN));
    EXPECT_FALSE(UiDriver::Visible(popup.m_hWnd));
    EXPECT_EQ(PostedMessages(WM_TELVA_SHOW_QUICK_START).size(), 1u)
        << "still starting: the guide comes forward";
    EXPECT_FALSE(UiDriver::Visible(m_tray.m_hWnd));

    m_window.m_bReady = TRUE;
    // Ready but with the guide unfinished, both happen: the tray window is shown and the guide is
    // asked for.
    m_window.m_bQuickStartCompleted = FALSE;
    Show();
    UiDriver().Click(Item(IDC_TRAY_OPEN_MAIN));
    EXPECT_TRUE(UiDriver::Visible(m_tray.m_hWnd));
    EXPECT_EQ(m_window.m_quickStartCalls, std::vector<BOOL>{TRUE}) << "the guide was never completed";

    // The main window button hides the pop-up, so it has to be shown again before the next click.
    Show();
    UiDriver().Click(Item(IDC_TRAY_IMPORT));
    ASSERT_EQ(m_window.m_cameraImports.size(), 1u);
    // The button starts the import with no path, and with 1 as the second argument.
    EXPECT_EQ(m_window.m_cameraImports[0], std::make_pair(CString(), 1));
}

// The menu is built at the moment of the press. Fields changed after Show() but before the click
// therefore count, and each stage closes the menu and opens a new one.
TEST_F(TrayPopupTest, TheMainMenuOffersWhatTheMainWindowCanDoNow) {
    CTrayPopupDialog& popup = Popup();
    Show();
    m_window.m_bReady = FALSE;
    UiDriver().Click(Item(IDC_TRAY_MENU));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    EXPECT_EQ(MenuCommands(), (std::vector<int>{617, 567, 117})) << "no import window, no connection";
    EXPECT_EQ(MenuItem(567)->m_nState, CTelvaMenuDlg::kStateInactive);
    EXPECT_EQ(MenuItem(567)->m_nIconID, 0);
    EXPECT_EQ(MenuItem(117)->m_nState, 0);
    RECT button = UiDriver::ScreenRect(Item(IDC_TRAY_MENU));
    // The right edge is the anchored one, so the check is on right and top: 20 pixels past the
    // button's right side and 2 below it, whatever the menu's width.
    EXPECT_EQ(g_pTelvaMenuDlg->m_nPopupFlags, CTelvaMenuDlg::kRightEdge);
    EXPECT_EQ(UiDriver::ScreenRect(g_pTelvaMenuDlg->m_hWnd).right, button.right + 20);
    EXPECT_EQ(UiDriver::ScreenRect(g_pTelvaMenuDlg->m_hWnd).top, button.bottom + 2);
    // A second press while it is open changes nothing.
    CTelvaMenuDlg* first = g_pTelvaMenuDlg;
    // Sent directly because a click might first take activation from the menu and close it; this
    // way the handler surely runs with the menu open. The pointer must stay the same, so no second
    // menu was made.
    popup.SendMessage(WM_COMMAND, IDC_TRAY_MENU);
    EXPECT_EQ(g_pTelvaMenuDlg, first);
    CloseMenu();

    Show();
    AddConnection(1, L"Office");
    m_window.m_bImportWindow = TRUE;
    m_window.m_bSyncingEnabled = FALSE;
    // Must be matched by the decrease below; otherwise the exit item would still be inactive in
    // the last stage.
    m_window.IncreaseOpenBoxCount();
    // An update is there to offer: the check item carries the mark.
    ASSERT_TRUE(telvatest::LoadRegistryText(TELVA_DEFAULT_REG_ROOT, "\"ForceDownloadVersion\"=dword:1\n"));
    UiDriver().Click(Item(IDC_TRAY_MENU));
    // The import window adds 193 at the front and a connection adds 610 after it. Once syncing is
    // enabled, 572 takes the place of 610.
    EXPECT_EQ(MenuCommands(), (std::vector<int>{193, 610, 617, 567, 117}));
    EXPECT_EQ(MenuItem(610)->m_nState, CTelvaMenuDlg::kStateInactive) << "not ready";
    EXPECT_EQ(MenuItem(117)->m_nState, CTelvaMenuDlg::kStateInactive) << "a modal box is open";
    EXPECT_EQ(MenuItem(567)->m_nIconID, TRAY_MENU_UPDATE_MARK);
    CloseMenu();
    m_window.DecreaseOpenBoxCount();

    Show();
    m_window.m_bReady = TRUE;
    m_window.m_bSyncingEnabled = TRUE;
    UiDriver().Click(Item(IDC_TRAY_MENU));
    EXPECT_EQ(MenuCommands(), (std::vector<int>{193, 572, 617, 567, 117}));
    for (int command : {572, 567, 117})
        EXPECT_EQ(MenuItem(command)->m_nState, 0) << command;
}

// Three menus built from the same connections with different rules. The folder menu lists sessions
// and numbers them from 1; the web and error menus list connections and use their ids as commands.
TEST_F(TrayPopupTest, TheFolderWebAndErrorMenusListTheirConnections) {
    CTrayPopupDialog& popup = Popup();
    telvatest::FakeConnection& office = AddConnection(3, L"Office");
    telvatest::FakeConnection& home = AddConnection(9, L"");
    telvatest::FakeConnection& lab = AddConnection(4, L"Lab");
    FolderPairInfo pair;
    pair.strMonitoredPath = L"C:\\Sync\\Docs\\";
    telvatest::FakeSession docs(&office, pair);
    pair.strMonitoredPath = L"C:\\Sync\\Photos";
    telvatest::FakeSession photos(&office, pair);
    pair.strMonitoredPath = L"C:\\Home";
    telvatest::FakeSession homeFolder(&home, pair);
    office.AddSession(&docs);
    office.AddSession(&photos);
    home.AddSession(&homeFolder);
    // Lab has no session, so it is missing from the folder menu. Being disconnected greys it in
    // the web menu, and the local folder flag, which neither of the other two sets, makes it the
    // single entry of the errors menu.
    lab.m_bDisconnected = true;
    lab.m_bHasLocalSyncFolder = true;
    Show();

    UiDriver().Click(Item(IDC_TRAY_OPEN_FOLDER));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    EXPECT_EQ(MenuCommands(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(MenuItem(1)->m_strText, CString(L"Docs (Office)")) << "the trailing separator is dropped";
    EXPECT_EQ(MenuItem(2)->m_strText, CString(L"Photos (Office)"));
    EXPECT_EQ(MenuItem(3)->m_strText, CString(L"Home")) << "a connection without a name";
    // The map ties the running number to the full path, since the menu's text holds just the last
    // folder name and the connection. The choice handler looks the path up here.
    EXPECT_EQ(popup.m_FolderMap[2], CString(L"C:\\Sync\\Photos"));
    EXPECT_EQ(g_pTelvaMenuDlg->m_nPopupFlags, CTelvaMenuDlg::kBottomEdge);
    const RECT button = UiDriver::ScreenRect(Item(IDC_TRAY_OPEN_FOLDER));
    // Anchored at the bottom, so the menu grows upwards from 1 pixel above the button, however
    // many entries it has.
    EXPECT_EQ(UiDriver::ScreenRect(g_pTelvaMenuDlg->m_hWnd).bottom, button.top - 1) << "above the button";
    CloseMenu();

    Show();
    UiDriver().Click(Item(IDC_TRAY_WEB_FILES));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    // Home, with id 9, has no name and is left out here, although the folder menu lists its
    // folder.
    EXPECT_EQ(MenuCommands(), (std::vector<int>{3, 4})) << "only named connections, by id";
    EXPECT_EQ(MenuItem(3)->m_nState, 0);
    EXPECT_EQ(MenuItem(4)->m_nState, CTelvaMenuDlg::kStateInactive) << "disconnected";
    CloseMenu();

    Show();
    UiDriver().Click(Item(IDC_TRAY_SYNC_ERRORS));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    EXPECT_EQ(MenuCommands(), (std::vector<int>{4}));
    CloseMenu();

    // Without any folder the menu is not made.
    office.Close(FALSE);
    home.Close(FALSE);
    Show();
    UiDriver().Click(Item(IDC_TRAY_OPEN_FOLDER));
    EXPECT_EQ(g_pTelvaMenuDlg, nullptr);
}

// Two rules decide whether the pop-up hides after a choice: an action that counts hides it, and
// otherwise it stays only while the pointer is over it. The cursor is placed before each part so
// that one rule at a time is tested.
TEST_F(TrayPopupTest, MenuChoicesActAndHideThePopUpOrLeaveItWhereThePointerIs) {
    CTrayPopupDialog& popup = Popup();
    Show();
    const RECT place = UiDriver::ScreenRect(popup.m_hWnd);
    const POINT inside{(place.left + place.right) / 2, (place.top + place.bottom) / 2};

    popup.m_FolderMap = {{1, L"C:\\Sync\\Docs\\"}};
    // With the pointer inside, the pop-up would stay open if nothing had been done, so its hiding
    // below comes from the opened folder.
    CursorAt(inside);
    // Folder numbers and connection ids can be equal, so the command alone doesn't say what was
    // chosen. The address of the map does.
    Choose(1, reinterpret_cast<LPARAM>(&popup.m_FolderMap));
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), 1u);
    EXPECT_EQ(win32test::ShellExecuteCalls()[0].verb, L"open");
    EXPECT_EQ(win32test::ShellExecuteCalls()[0].file, L"C:\\Sync\\Docs\\");
    EXPECT_FALSE(UiDriver::Visible(popup.m_hWnd)) << "an opened folder hides the pop-up";

    // Nothing done, the pointer over the pop-up: it stays open.
    Show();
    Choose(0, 0);
    EXPECT_TRUE(UiDriver::Visible(popup.m_hWnd));
    Choose(TRAY_MENU_UPDATE_MARK, 0);
    EXPECT_EQ(m_window.Prompts(), std::vector<int>{6});
    EXPECT_TRUE(UiDriver::Visible(popup.m_hWnd)) << "the notice does not count";
    // 50 pixels up and left of the corner is outside the pop-up, so a command that does nothing
    // now hides it.
    CursorAt({place.left - 50, place.top - 50});
    Choose(12345, 0);
    EXPECT_FALSE(UiDriver::Visible(popup.m_hWnd)) << "the pointer is elsewhere";

    Show();
    // Back inside, so that each hiding from here on is due to the command and not to the pointer.
    CursorAt(inside);
    Choose(TRAY_MENU_CHECK_UPDATES, 0);
    EXPECT_EQ(m_window.m_updateChecks, std::vector<int>{1});
    EXPECT_FALSE(UiDriver::Visible(popup.m_hWnd));
    Show();
    Choose(TRAY_MENU_PAUSE_ALL, 0);
    EXPECT_EQ(PostedMessages(WM_USER + 1516), std::vector<UINT>{0});
    Show();
    Choose(TRAY_MENU_IMPORT_PROGRESS, 0);
    EXPECT_EQ(PostedMessages(WM_USER + 1528).size(), 1u);
    Show();
    AddConnection(5, L"Lab");
    // The map still lists 6, but the main window has just connection 5. The handler has to look
    // the id up again, because a connection can go away while its menu is open.
    popup.m_ErrorMap = {{5, L"Lab"}, {6, L"Gone"}};
    Choose(6, reinterpret_cast<LPARAM>(&popup.m_ErrorMap));
    EXPECT_TRUE(UiDriver::Visible(popup.m_hWnd)) << "a connection that is gone";
    Choose(5, reinterpret_cast<LPARAM>(&popup.m_ErrorMap));
    ASSERT_EQ(m_window.Posted().back().message, static_cast<UINT>(WM_TELVA_OPEN_SYNC_ERRORS));
    EXPECT_EQ(m_window.Posted().back().lParam, 5);
    EXPECT_FALSE(UiDriver::Visible(popup.m_hWnd));

    // Exit asks first; only Yes ends the program.
    Show();
    for (int answer : {IDNO, IDYES}) {
        // Queued before the choice because the message box runs its own loop and Choose doesn't
        // return until it is answered. The callback finds the box by its title and posts the
        // button's id as if it had been pressed.
        win32test::WhenIdle(GetCurrentThreadId(), [answer] {
            if (HWND box = ::FindWindowW(nullptr, L"Telva - Warning"))
                ::PostMessageW(box, WM_COMMAND, answer, 0);
        });
        Choose(TRAY_MENU_EXIT, 0);
        EXPECT_FALSE(UiDriver::Visible(popup.m_hWnd));
    }
    // The total over both answers: No adds nothing and Yes adds one.
    EXPECT_EQ(m_window.m_nExits, 1);
}

// The match is case-sensitive, so "JPG" falls to the other kind while "jpg" is an image. An mp4
// counts as audio because that kind is tried before video; mov is found as video.
TEST_F(TrayPopupTest, TheFileKindIsMatchedByNameWithLetterCaseAndAudioBeforeVideo) {
    CTrayPopupDialog& popup = Popup();
    const struct {
        const wchar_t* path;
        TrayFileKind kind;
    } rows[] = {
        {L"C:\\Photos\\IMG_0001.JPG", kFileOther}, {L"C:\\Photos\\img_0001.jpg", kFileImage},
        {L"C:\\Clips\\clip.mp4", kFileAudio},      {L"C:\\Clips\\clip.mov", kFileVideo},
        {L"C:\\Docs\\a.docx", kFileWord},          {L"C:\\Docs\\b.pptx", kFilePowerPoint},
        {L"C:\\Docs\\c.xlsx", kFileExcel},         {L"", kFileOther},
        {L"C:\\Docs\\readme", kFileOther},
    };
    for (const auto& row : rows) {
        // A kind whose icon failed to load might hold a negative index, and the comparison below
        // could then pass with two invalid values.
        ASSERT_GE(popup.m_nFileKindIcons[row.kind], 0);
        EXPECT_EQ(popup.GetFileKindIcon(row.path), popup.m_nFileKindIcons[row.kind]) << row.path;
    }
}

TEST_F(TrayPopupTest, AgesCountTheLargestWholeUnitAndTransfersTheMinutesLeftRoundedUp) {
    win32test::FixSystemTime(FILETIME{0, 0x01DA0000});
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // A FILETIME counts 100 ns steps, 1e7 to a second, so half a second is 5,000,000 steps. The
    // sum is done on the joined 64-bit value since the low half of now is 0 and any subtraction
    // borrows from the high half. Negative seconds give a time in the future.
    const auto ago = [&now](double seconds) {
        ULARGE_INTEGER t{};
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart =
            static_cast<ULONGLONG>(static_cast<LONGLONG>(t.QuadPart) - static_cast<LONGLONG>(seconds * 1e7));
        return FILETIME{t.LowPart, t.HighPart};
    };
    const double day = 86400;
    // The units are rounded down: 15 days are 2 weeks and 45 days are 1 month. Seconds are counted
    // from 15 on, 14 still being "Just now", and a time in the future also reads "Just now"
    // instead of a negative age.
    const struct {
        double seconds;
        const wchar_t* text;
    } ages[] = {
        {0.5, L"Just now"},         {14, L"Just now"},          {15, L"15 seconds ago"},
        {60, L"1 minute ago"},      {3600, L"1 hour ago"},      {7200, L"2 hours ago"},
        {day, L"1 day ago"},        {8 * day, L"1 week ago"},   {15 * day, L"2 weeks ago"},
        {45 * day, L"1 month ago"}, {400 * day, L"1 year ago"}, {-3600, L"Just now"},
    };
    for (const auto& row : ages)
        EXPECT_EQ(CTrayPopupDialog::FormatElapsedTime(ago(row.seconds)), CString(row.text)) << row.seconds;

    CTrayPopupDialog& popup = Popup();
    // Minutes are rounded up, so 30 seconds give 1 min and 59:01 gives 60 min without turning into
    // an hour. A time of zero drops both speed and time. The minute texts end in a space and the
    // hour texts don't; the comparison is exact.
    const struct {
        const wchar_t* left;
        const wchar_t* text;
    } transfers[] = {
        {L"00:00:00", L"Uploading"},
        {L"00:00:30", L"Uploading, 2.00 MB/s, 1 min left "},
        {L"01:00:00", L"Uploading, 2.00 MB/s, 1 hr left"},
        {L"00:59:01", L"Uploading, 2.00 MB/s, 60 min left "},
        {L"02:10:00", L"Uploading, 2.00 MB/s, 2 hr 10 min left"},
    };
    TransferItem item;
    item.strPath = L"C:\\Sync\\a.txt";
    item.strSpeedText = L"2.00 MB/s";
    for (const auto& row : transfers) {
        item.strTimeText = row.left;
        EXPECT_EQ(popup.FormatTransferStatus(&item), CString(row.text)) << row.left;
    }
    item.nKind = TRANSFER_ITEM_DOWNLOAD;
    item.strTimeText = L"00:00:00";
    EXPECT_EQ(popup.FormatTransferStatus(&item), CString(L"Downloading"));
    // Without a path there is no transfer to describe, so the text is empty, the same as for a
    // null item.
    item.strPath.Empty();
    EXPECT_EQ(popup.FormatTransferStatus(&item), CString());
    EXPECT_EQ(popup.FormatTransferStatus(nullptr), CString());
}

// The limit is 35 bytes times the scale, and a text must stay below it to be kept whole: 34
// letters fit, 35 are cut. A cut text keeps the limit less 4 bytes, here 31, followed by three
// dots.
TEST_F(TrayPopupTest, LongNamesAreCutByTheirBytesInTheAnsiCodePage) {
    const std::wstring latin34(34, L'a'), latin35(35, L'a');
    EXPECT_EQ(CTrayPopupDialog::CutDisplayText(latin34.c_str()), CString(latin34.c_str()));
    EXPECT_EQ(CTrayPopupDialog::CutDisplayText(latin35.c_str()),
              CString((std::wstring(31, L'a') + L"...").c_str()));
    Scale(1.25); // 43.75 bytes
    const std::wstring latin43(43, L'b'), latin44(44, L'b');
    EXPECT_EQ(CTrayPopupDialog::CutDisplayText(latin43.c_str()), CString(latin43.c_str()));
    // 43 is below 43.75 and fits, while 44 doesn't. The part kept is 43.75 - 4 = 39.75, rounded
    // down to 39 letters.
    EXPECT_EQ(CTrayPopupDialog::CutDisplayText(latin44.c_str()),
              CString((std::wstring(39, L'b') + L"...").c_str()));
    // Needed for the next case: at 1.25 its 36 bytes would be below 43.75 and nothing would be
    // cut.
    Scale(1.0);
    // Two bytes a character: cut after half as many, the character split at the cut left out.
    win32test::MachineRecordForTest().ansiCodePage = 936;
    // 18 characters are 36 bytes, over the limit of 35. The cut at 31 bytes falls in the middle of
    // the 16th character, which leaves 15. The 17 characters further down take 34 bytes and stay
    // whole.
    const std::wstring chinese(18, L'\u4e2d');
    EXPECT_EQ(CTrayPopupDialog::CutDisplayText(chinese.c_str()),
              CString((std::wstring(15, L'\u4e2d') + L"...").c_str()));
    EXPECT_EQ(CTrayPopupDialog::CutDisplayText(std::wstring(17, L'\u4e2d').c_str()),
              CString(std::wstring(17, L'\u4e2d').c_str()));
}

// The message's lParam selects between two updates: 0 rebuilds the list from the main window's
// files, and a session key just refreshes the share buttons of that pair's rows.
TEST_F(TrayPopupTest, TheRecentListIsRebuiltOrItsShareButtonsFollowTheirPair) {
    CTrayPopupDialog& popup = Popup();
    // A fixed clock makes the files' time equal to the present, so the age column is sure to read
    // "Just now".
    win32test::FixSystemTime(FILETIME{0, 0x01DA0000});
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    m_window.m_recentFiles = {
        {4, now, L"C:\\Sync\\report.docx"}, {4, now, L""}, {5, now, L"C:\\Sync\\b.png"}};
    m_window.m_sessionStates = {{4, 1}, {5, 1}};
    Show();
    ASSERT_EQ(popup.m_nCurrentTab, TRAY_TAB_RECENT);
    HWND list = popup.m_recentList.m_hWnd;
    EXPECT_EQ(UiDriver::Items(list), (std::vector<std::wstring>{L"report.docx", L"b.png"}))
        << "no row without a path";
    EXPECT_EQ(UiDriver::Cells(list, 0)[1], L"Just now");
    // Each row's item data points to its record. These pointers are used below only as long as the
    // list isn't rebuilt.
    auto* first = reinterpret_cast<ChangedFileItem*>(popup.m_recentList.GetItemData(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->strPath, CString(L"C:\\Sync\\report.docx"));
    EXPECT_EQ(first->nSessionKey, 4);
    EXPECT_EQ(popup.m_recentList.GetItemState(0, LVIS_SELECTED), 0u);
    // The list is drawn before the share buttons are looked for, since a row's button is expected
    // once the row has been painted.
    UiDriver().Drawing(list);
    ASSERT_NE(first->pShareBtn, nullptr);
    auto* second = reinterpret_cast<ChangedFileItem*>(popup.m_recentList.GetItemData(1));
    ASSERT_NE(second->pShareBtn, nullptr);

    // A pair that is gone disables its rows' share buttons, and only those.
    m_window.m_sessionStates.erase(4);
    popup.SendMessage(WM_TELVA_TRAY_RECENT_FILES, 0, 4);
    EXPECT_FALSE(UiDriver::Enabled(first->pShareBtn->m_hWnd));
    EXPECT_TRUE(UiDriver::Enabled(second->pShareBtn->m_hWnd));
    EXPECT_EQ(popup.m_recentList.GetItemCount(), 2) << "nothing rebuilt";
    m_window.m_sessionStates[4] = 1;
    popup.SendMessage(WM_TELVA_TRAY_RECENT_FILES, 0, 4);
    EXPECT_TRUE(UiDriver::Enabled(first->pShareBtn->m_hWnd));

    // lParam 0 rebuilds from the main window's list.
    m_window.m_recentFiles = {{5, now, L"C:\\Sync\\c.xlsx"}};
    popup.SendMessage(WM_TELVA_TRAY_RECENT_FILES, 0, 0);
    EXPECT_EQ(UiDriver::Items(list), std::vector<std::wstring>{L"c.xlsx"});
}

// A key that has both a row and a table entry updates that row in place. If either is missing, the
// list is rebuilt from the table.
TEST_F(TrayPopupTest, ATransferKeyUpdatesItsRowAndAnUnknownKeyRebuildsTheList) {
    CTrayPopupDialog& popup = Popup();
    AddConnection(1, L"Office");
    TransferItem a, b;
    a.strPath = L"C:\\Sync\\a.mp3";
    a.strTimeText = L"00:00:00";
    b.strPath = L"C:\\Sync\\b.txt";
    b.nKind = TRANSFER_ITEM_DOWNLOAD;
    b.strTimeText = L"00:00:00";
    // Three entries but two rows: key 0 is passed over, even though it carries a valid item.
    m_window.SetTransfers({{11, a}, {0, a}, {12, b}});
    Show();
    ASSERT_EQ(popup.m_nCurrentTab, TRAY_TAB_SYNCING);
    popup.SendMessage(WM_TELVA_TRAY_SYNCING_FILES, 0, 0);
    HWND list = popup.m_syncingList.m_hWnd;
    ASSERT_EQ(UiDriver::Items(list), (std::vector<std::wstring>{L"a.mp3", L"b.txt"}))
        << "no row for a null key";
    EXPECT_EQ(UiDriver::Cells(list, 1), (std::vector<std::wstring>{L"b.txt", L" ", L"Downloading"}));
    auto* record = reinterpret_cast<SyncingFileItem*>(popup.m_syncingList.GetItemData(0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->nKey, 11);

    // A known key: only its status line changes, from the record in the table.
    a.strPath = L"C:\\Sync\\renamed.mp3";
    a.strTimeText = L"00:00:30";
    a.strSpeedText = L"1.00 KB/s";
    a.dProgress = 40;
    m_window.SetTransfers({{11, a}, {12, b}});
    popup.SendMessage(WM_TELVA_TRAY_SYNCING_FILES, 0, 11);
    EXPECT_EQ(UiDriver::Cells(list, 0),
              (std::vector<std::wstring>{L"a.mp3", L" ", L"Uploading, 1.00 KB/s, 1 min left "}));
    EXPECT_EQ(reinterpret_cast<SyncingFileItem*>(popup.m_syncingList.GetItemData(0)), record)
        << "the same row";
    EXPECT_EQ(record->transfer.dProgress, 40);

    // A key no row has, or one the table no longer lists, rebuilds the list.
    m_window.SetTransfers({{12, b}, {13, a}});
    // No row has key 99, so the list is made again from the table. Key 11 goes, key 13 comes, and
    // the new name finally shows.
    popup.SendMessage(WM_TELVA_TRAY_SYNCING_FILES, 0, 99);
    EXPECT_EQ(UiDriver::Items(list), (std::vector<std::wstring>{L"b.txt", L"renamed.mp3"}));
    m_window.SetTransfers({{13, a}});
    // The opposite case: key 12 still has a row but is no longer in the table, so there is nothing
    // to update the row from.
    popup.SendMessage(WM_TELVA_TRAY_SYNCING_FILES, 0, 12);
    EXPECT_EQ(UiDriver::Items(list), std::vector<std::wstring>{L"renamed.mp3"});
    EXPECT_EQ(popup.m_statusText.m_strText, CString(L"Disconnected")) << "the status line follows";
}

// Adds a connection to a scripted NAS, opened through the engine, so that choosing it in the web
// menu can query a web session. The connection borrows the engine handle in m_nas; the fixture
// opens and closes it.
class TrayPopupWebTest : public TrayPopupTest {
protected:
    void SetUp() override {
        TrayPopupTest::SetUp();
        // The script has to know this address before the connection to it is opened below.
        m_script.AddNas(L"http://nas:8080", win32::PosixToWindowsPath(ScratchFolder("nas")), L"sid-1");
        ASSERT_EQ(NorbOpenConnection(4, 0, L"http://nas:8080", L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"",
                                     1, 4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"",
                                     L"", nullptr, FALSE, nullptr, 1, nullptr, 0, &m_nas, nullptr, nullptr),
                  0);
        telvatest::FakeConnection& office = AddConnection(3, L"Office");
        office.GetNasPathInfo()->hConnection = m_nas;
        office.m_strNasAddress = L"http://nas:8080";
        office.m_strSlaveID = L"slave-7";
        // The home sync folder comes second on purpose: if the first pair were simply taken, the
        // test of the home folder would fail.
        for (const wchar_t* folder : {L"/Team", L"/home/.Telva"}) {
            FolderPairInfo pair;
            pair.strShareFolderPath = folder;
            m_sessions.push_back(std::make_unique<telvatest::FakeSession>(&office, pair));
            office.AddSession(m_sessions.back().get());
        }
    }
    void TearDown() override {
        // The borrowed handle is taken out of the connection before it is closed, so nothing torn
        // down afterwards can use a closed handle.
        m_connections[0]->GetNasPathInfo()->hConnection = nullptr;
        NorbCloseConnection(&m_nas, 0);
        TrayPopupTest::TearDown();
    }
    // Chooses the connection in the web menu with the pointer over the pop-up.
    void ChooseOffice() {
        Show();
        const RECT place = UiDriver::ScreenRect(Popup().m_hWnd);
        // 5 pixels inside the corner, so the pop-up stays open unless the choice itself hides it.
        CursorAt({place.left + 5, place.top + 5});
        Popup().m_WebMap = {{3, L"Office"}};
        Choose(3, reinterpret_cast<LPARAM>(&Popup().m_WebMap));
    }

    fakenorb::Script m_script;
    HANDLE m_nas = nullptr;
    std::vector<std::unique_ptr<telvatest::FakeSession>> m_sessions;
};

TEST_F(TrayPopupWebTest, TheWebFileManagerOpensAtTheHomeSyncFolderAndLeavesThePopUpOpen) {
    ChooseOffice();
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), 1u);
    EXPECT_EQ(win32test::ShellExecuteCalls()[0].file,
              L"http://nas:8080/cgi-bin/filemanager.html?path=/home/.Telva");
    EXPECT_TRUE(UiDriver::Visible(Popup().m_hWnd)) << "opening the web pages does not count";
    const auto queries = m_script.ConnectionCallsOf(fakenorb::Call::GetConnectionInformation);
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries.back().mask, static_cast<DWORD>(NORB_CI_SESSION));
    EXPECT_EQ(queries.back().texts, std::vector<std::wstring>{L"slave-7"});

    // Without the home sync folder the first pair's folder opens.
    FolderPairInfo moved = m_sessions[1]->Pair();
    // With the second pair moved away, no folder is the home sync folder any more. /Team is then
    // used because it is the first pair, and the moved folder isn't.
    moved.strShareFolderPath = L"/Team Docs/\u00e4";
    m_sessions[1]->Open(moved);
    ChooseOffice();
    // The recorded calls add up over the test, so the second choice is entry 1.
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), 2u);
    EXPECT_EQ(win32test::ShellExecuteCalls()[1].file, L"http://nas:8080/cgi-bin/filemanager.html?path=/Team");
}

// Each case breaks one condition and repairs the one before it, so an empty call list can be put
// down to that condition alone.
TEST_F(TrayPopupWebTest, NothingOpensWithoutAWebLoginOrAWebAddress) {
    NorbConnectionInformation empty{};
    m_script.SetInformation(L"http://nas:8080", NORB_CI_SESSION, empty);
    ChooseOffice();
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty()) << "an empty web session";
    m_script.FailInformation(L"http://nas:8080", NORB_CI_SESSION, 5);
    ChooseOffice();
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty()) << "the engine refused";
    // An error code of 0 takes the failure back. With the valid session set next, the following
    // case can fail only on its address.
    m_script.FailInformation(L"http://nas:8080", NORB_CI_SESSION, 0);
    m_script.SetInformation(L"http://nas:8080", NORB_CI_SESSION,
                            NorbConnectionInformation{L"", L"", L"", L"", L"", L"", L"", L"sid-2"});
    m_connections[0]->m_strNasAddress = L"file:///C:/Windows/System32/calc.exe?";
    ChooseOffice();
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty()) << "not a web address";
    // The address is made valid again and the handle is removed instead. m_nas still holds the
    // handle, so TearDown can close it.
    m_connections[0]->GetNasPathInfo()->hConnection = nullptr;
    m_connections[0]->m_strNasAddress = L"http://nas:8080";
    ChooseOffice();
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty()) << "not connected";
}

// A slash at the end of the base isn't doubled, and the slashes in the folder are kept while
// space, &, = and # are escaped, so the folder can't end the query value early. Other letters are
// escaped as UTF-8 bytes, as with %C3%A4. The scheme matches in either letter case and is kept as
// typed; any other base gives an empty string.
TEST(WebFileManagerUrl, TheFolderIsEncodedAndOnlyWebAddressesAreBuilt) {
    const struct {
        const wchar_t* base;
        const wchar_t* folder;
        const wchar_t* url;
    } rows[] = {
        {L"http://nas:8080", L"/home/.Telva", L"http://nas:8080/cgi-bin/filemanager.html?path=/home/.Telva"},
        {L"https://nas:8081/", L"/Team Docs/a&b=c#d",
         L"https://nas:8081/cgi-bin/filemanager.html?path=/Team%20Docs/a%26b%3Dc%23d"},
        {L"HTTP://nas", L"/\u00e4", L"HTTP://nas/cgi-bin/filemanager.html?path=/%C3%A4"},
        {L"ftp://nas", L"/a", L""},
        {L"nas:8080", L"/a", L""},
        {L"", L"/a", L""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(BuildWebFileManagerUrl(row.base, row.folder), CString(row.url)) << row.base << row.folder;
}

} // namespace
