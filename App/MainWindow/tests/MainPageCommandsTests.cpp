// The main page's commands: the connection and "Actions" menus and their results, the
// local folders and the NAS's web pages, removing a NAS with its worker and wait dialog,
// editing a connection, the dialogs of the valid connection, the state icon and the quota
// refresh.
#include "FakeApplication.h"
#include "FakeNorb.h"
#include "MainPageFixture.h"
#include "PathMap.h"
#include "RegistryFixture.h"
#include "TelvaMenuDlg.h"
#include "TelvaStringTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;
using win32test::UiDriver;

// The menu is reached through the global g_pTelvaMenuDlg rather than through the fixture, so a
// menu left open by one test would still be there for the next. The helpers send the page the
// messages that its controls and its menu send, then let the queue settle before a test looks at
// the outcome.
class MainPageCommandsTest : public telvatest::MainPageTest {
protected:
    // The menu goes first, while the page and its container still have their windows; the base
    // class destroys those next.
    void TearDown() override {
        CloseMenu();
        MainPageTest::TearDown();
    }
    void CloseMenu() {
        // Both checks are needed: the global may be null, and an object may exist whose window is
        // already gone. That makes the call harmless when no menu is open.
        if (g_pTelvaMenuDlg && g_pTelvaMenuDlg->GetSafeHwnd())
            g_pTelvaMenuDlg->DestroyWindow();
        UiDriver().Settle();
    }
    // The command goes straight to the page and not through the button, so a disabled or hidden
    // button would run its command here as well. A test that cares about the enabled state has to
    // check it separately.
    void Click(UINT id) {
        m_page.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(m_page.m_hWnd, id)));
        UiDriver().Settle();
    }
    // Stands for the menu reporting a choice: the command goes in wParam and the value that the
    // menu carried in lParam. No menu has to be open, and an open one is not closed by this call.
    void Choose(int command, LPARAM value) {
        m_page.SendMessage(WM_TELVA_MENU_COMMAND, static_cast<WPARAM>(command), value);
        UiDriver().Settle();
    }
    // The open menu's items as (id, state).
    std::vector<std::pair<int, int>> MenuItems() const {
        // With no menu open the result is empty. The state is 0 for an entry that can be chosen
        // and 2 for a greyed one.
        std::vector<std::pair<int, int>> out;
        if (g_pTelvaMenuDlg)
            for (int i = 0; i < g_pTelvaMenuDlg->m_arrCommands.GetSize(); ++i)
                out.emplace_back(g_pTelvaMenuDlg->m_arrCommands[i]->m_nCommandID,
                                 g_pTelvaMenuDlg->m_arrCommands[i]->m_nState);
        return out;
    }
    // The fake window's record is not cleared here, so the result holds what was posted since the
    // test began, in order. Comparing the whole vector therefore also catches a message posted
    // twice.
    std::vector<std::pair<WPARAM, LPARAM>> PostedOf(UINT message) const {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const auto& p : m_window.Posted())
            if (p.message == message)
                out.emplace_back(p.wParam, p.lParam);
        return out;
    }
    RECT ItemRect(UINT id) const { return UiDriver::ScreenRect(::GetDlgItem(m_page.m_hWnd, id)); }
    // Two connections in the list, the first selected.
    void TwoRows() {
        // The window must exist before the rebuild can fill its list, and Add alone creates no
        // row. Afterwards row 0 is Office with id 1 and row 1 is Home with id 2, so ids and row
        // numbers differ by one.
        Open();
        Add(1, L"Office");
        Add(2, L"Home");
        Rebuild();
        Select(0);
    }
    // A pair of the connection with its local folder and NAS folder.
    void AddPair(FakeConnection& c, const wchar_t* local, const wchar_t* nas) {
        FolderPairInfo pair;
        pair.strMonitoredPath = local;
        pair.strShareFolderPath = nas;
        // The connection is handed a raw pointer; m_sessions owns the object and keeps it alive
        // for the rest of the test.
        m_sessions.push_back(std::make_unique<FakeSession>(&c, pair));
        c.AddSession(m_sessions.back().get());
    }
    // As members of the derived class these are destroyed before the base's m_connections, so a
    // session does not outlive the connection it was built with.
    std::vector<std::unique_ptr<FakeSession>> m_sessions;
};

TEST_F(MainPageCommandsTest, TheConnectionMenuFollowsTheConnectionAndItsResultCarriesItsId) {
    TwoRows();
    FakeConnection& office = *m_connections[0];
    // Needed for the state 0 of entry 580 below; without readiness the entry is greyed, as the
    // second part shows.
    office.SetReady(true);
    Click(IDC_MAIN_MORE);
    // 578 removes the NAS, 160 pauses its syncing and 580 syncs now. Once syncing is paused, 161
    // takes the place of 160.
    EXPECT_EQ(MenuItems(), (std::vector<std::pair<int, int>>{{578, 0}, {160, 0}, {580, 0}}));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    const RECT more = ItemRect(IDC_MAIN_MORE);
    // The menu hangs from the button's lower right corner: its right edge lines up with the
    // button's, and it starts one pixel further down.
    EXPECT_EQ(g_pTelvaMenuDlg->m_nPopupFlags, CTelvaMenuDlg::kRightEdge);
    EXPECT_EQ(g_pTelvaMenuDlg->m_ptAnchor.x, more.right);
    EXPECT_EQ(g_pTelvaMenuDlg->m_ptAnchor.y, more.bottom + 1);
    // This is the connection's id, not its row: Office is in row 0 and has id 1.
    EXPECT_EQ(g_pTelvaMenuDlg->m_lParam, 1);
    CTelvaMenuDlg* first = g_pTelvaMenuDlg;
    // A second click with the menu still open has to leave the existing object in place, which the
    // pointer comparison shows.
    Click(IDC_MAIN_MORE);
    EXPECT_EQ(g_pTelvaMenuDlg, first) << "one menu at a time";
    CloseMenu();

    // Paused syncing offers resume; "Sync with NAS now" is greyed while the connection is
    // not ready or any folder check runs.
    office.m_bConnectionSyncStatus = false;
    office.SetReady(false);
    Click(IDC_MAIN_MORE);
    EXPECT_EQ(MenuItems(), (std::vector<std::pair<int, int>>{{578, 0}, {161, 0}, {580, 2}}));
    CloseMenu();
    // Ready again, so the greying that follows can come only from the running folder checks.
    office.SetReady(true);
    m_window.m_bFolderChecksRunning = TRUE;
    Click(IDC_MAIN_MORE);
    EXPECT_EQ(MenuItems().back(), (std::pair<int, int>{580, 2}));
    CloseMenu();

    // A right click on a row opens that row's menu at the cursor; none below the rows.
    NMITEMACTIVATE click{};
    // Row 1 is Home although row 0 was selected, so the menu has to carry id 2.
    click.iItem = 1;
    m_page.SendMessage(WM_TELVA_NAS_LIST_RIGHT_CLICK, 0, reinterpret_cast<LPARAM>(&click));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    EXPECT_EQ(g_pTelvaMenuDlg->m_lParam, 2);
    EXPECT_EQ(g_pTelvaMenuDlg->m_nPopupFlags, 0);
    CloseMenu();
    // A list view reports -1 when the click hits no item.
    click.iItem = -1;
    m_page.SendMessage(WM_TELVA_NAS_LIST_RIGHT_CLICK, 0, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(g_pTelvaMenuDlg, nullptr);

    // The results act on the id they carry, whichever row is selected now.
    Select(0);
    Choose(160, 2);
    Choose(161, 2);
    Choose(580, 2);
    // Id 0 belongs to no connection and must post nothing. Passed on, it would look like the {0,
    // 0} that command 572 of the Actions menu posts.
    Choose(160, 0);
    // wParam tells the two apart, 0 for pause and 1 for resume, while lParam is the connection's
    // id.
    EXPECT_EQ(PostedOf(WM_USER + 1516), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 2}, {1, 2}}));
    EXPECT_EQ(PostedOf(WM_USER + 1522), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 2}}));
}

TEST_F(MainPageCommandsTest, TheActionsMenuOpensAboveItsButtonAndBlocksTheConnectionMenu) {
    TwoRows();
    m_window.m_bSyncingEnabled = TRUE;
    Click(IDC_MAIN_ACTIONS);
    EXPECT_EQ(MenuItems(), (std::vector<std::pair<int, int>>{{572, 0}}));
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    const RECT actions = ItemRect(IDC_MAIN_ACTIONS);
    // This menu grows upwards: its bottom edge sits four pixels above the button. With the
    // button's top at 500 the anchor's y would be 496.
    EXPECT_EQ(g_pTelvaMenuDlg->m_nPopupFlags, CTelvaMenuDlg::kBottomEdge);
    EXPECT_EQ(g_pTelvaMenuDlg->m_ptAnchor.x, actions.left);
    EXPECT_EQ(g_pTelvaMenuDlg->m_ptAnchor.y, actions.top - 4);
    // The page keeps this flag apart from the menu object. It must drop on whatever result
    // arrives, which the test checks with a real command and with command 0.
    EXPECT_TRUE(m_page.m_bActionsMenuOpen);
    CTelvaMenuDlg* actionsMenu = g_pTelvaMenuDlg;
    Click(IDC_MAIN_MORE);
    EXPECT_EQ(g_pTelvaMenuDlg, actionsMenu) << "More does nothing while Actions is open";

    Choose(572, 0);
    EXPECT_FALSE(m_page.m_bActionsMenuOpen) << "any result gives the button its pictures back";
    EXPECT_EQ(PostedOf(WM_USER + 1516), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}}));
    CloseMenu();
    // The test itself changes no flag between the two menus, so finding 610 where 572 was comes
    // from having chosen 572. The earlier menu had to be closed by hand, since Choose leaves it
    // open.
    Click(IDC_MAIN_ACTIONS);
    EXPECT_EQ(MenuItems(), (std::vector<std::pair<int, int>>{{610, 0}}));
    // Command 0 is neither 572 nor 610; the flag has to fall even so, or the button would keep its
    // pictures for an open menu.
    Choose(0, 0);
    EXPECT_FALSE(m_page.m_bActionsMenuOpen);
}

TEST_F(MainPageCommandsTest, OpenFolderOpensTheOnlyFolderOrListsTheDistinctOnes) {
    Open();
    FakeConnection& office = Add(1, L"Office");
    Rebuild();
    Select(0);
    Click(IDC_MAIN_OPEN_FOLDER);
    EXPECT_TRUE(win32test::ShellExecuteCalls().empty()) << "no pairs";

    // The two local paths differ only in case and the NAS folders differ altogether. They count as
    // one folder, so the local path decides, compared without regard to case.
    AddPair(office, L"C:\\Sync\\Docs", L"/Team");
    AddPair(office, L"c:\\sync\\docs", L"/Other");
    Click(IDC_MAIN_OPEN_FOLDER);
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), 1u) << "two pairs with one folder open it at once";
    // The spelling is that of the first pair, not the lower-case one of the second.
    EXPECT_EQ(win32test::ShellExecuteCalls()[0].file, L"C:\\Sync\\Docs");
    EXPECT_EQ(win32test::ShellExecuteCalls()[0].verb, L"open");
    EXPECT_EQ(win32test::ShellExecuteCalls()[0].show, SW_SHOWNORMAL);
    EXPECT_EQ(g_pTelvaMenuDlg, nullptr);

    // Three pairs now give two distinct folders, which is enough for a menu. Each entry shows the
    // last part of the local path, and its tip is the NAS folder of the first pair that has it:
    // Docs shows /Team, not /Other.
    AddPair(office, L"D:\\Photos", L"/home/.Telva");
    Click(IDC_MAIN_OPEN_FOLDER);
    ASSERT_NE(g_pTelvaMenuDlg, nullptr);
    ASSERT_EQ(g_pTelvaMenuDlg->m_arrCommands.GetSize(), 2);
    EXPECT_EQ(g_pTelvaMenuDlg->m_arrCommands[0]->m_strText, CString(L"Docs"));
    EXPECT_EQ(g_pTelvaMenuDlg->m_arrCommands[0]->m_strToolTip, CString(L"/Team"));
    EXPECT_EQ(g_pTelvaMenuDlg->m_arrCommands[1]->m_strText, CString(L"Photos"));
    EXPECT_EQ(g_pTelvaMenuDlg->m_arrCommands[1]->m_strToolTip, CString(L"/home/.Telva"));
    const RECT button = ItemRect(IDC_MAIN_OPEN_FOLDER);
    EXPECT_EQ(g_pTelvaMenuDlg->m_ptAnchor.x, button.right);
    EXPECT_EQ(g_pTelvaMenuDlg->m_ptAnchor.y, button.bottom + 1);
    // The address of the page's own map marks the result as coming from this menu, and the command
    // is the key in it. Keys start at 1, so 2 is the second entry, Photos.
    Choose(2, reinterpret_cast<LPARAM>(&m_page.m_mapOpenFolder));
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), 2u);
    EXPECT_EQ(win32test::ShellExecuteCalls()[1].file, L"D:\\Photos");
    Choose(2, 0);
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), 2u) << "another menu's item 2 opens no folder";
}

// Gives the connection a handle from the fake engine, because the web commands ask the engine for
// a session before they open an address. The script decides what the engine answers, so a refusal
// can be set up in the middle of a test.
class MainPageWebTest : public MainPageCommandsTest {
protected:
    void SetUp() override {
        MainPageCommandsTest::SetUp();
        // The NAS is registered before the open call, which names the same address. Success is 0,
        // and m_nas receives the handle.
        m_script.AddNas(L"http://nas:8080", win32::PosixToWindowsPath(ScratchFolder("nas")), L"sid-1");
        ASSERT_EQ(NorbOpenConnection(4, 0, L"http://nas:8080", L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"",
                                     1, 4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"",
                                     L"", nullptr, FALSE, nullptr, 1, nullptr, 0, &m_nas, nullptr, nullptr),
                  0);
        Open();
        FakeConnection& office = Add(1, L"Office");
        // Replaces the handle that Add gave the connection, which the fake engine has not opened.
        office.GetNasPathInfo()->hConnection = m_nas;
        office.m_strNasAddress = L"http://nas:8080";
        // The page passes this id along with its session query; the recycle bin test finds it
        // among the recorded texts.
        office.m_strSlaveID = L"slave-7";
        Rebuild();
        Select(0);
    }
    void TearDown() override {
        // The handle is taken off the connection before it is closed, so nothing that runs during
        // the rest of the teardown can pass a closed handle to the engine.
        m_connections[0]->GetNasPathInfo()->hConnection = nullptr;
        NorbCloseConnection(&m_nas, 0);
        MainPageCommandsTest::TearDown();
    }
    // Gives an empty string when nothing was opened, so a missing call shows up as a failed
    // comparison instead of a read from an empty vector.
    std::wstring LastUrl() const {
        const auto calls = win32test::ShellExecuteCalls();
        return calls.empty() ? std::wstring() : calls.back().file;
    }
    fakenorb::Script m_script;
    HANDLE m_nas = nullptr;
};

TEST_F(MainPageWebTest, TheRecycleBinFolderFollowsTheNasVersion) {
    // The change lies between 4.2.x and 4.3: 4.2.1 still has the old folder name. An empty version
    // is treated like a new one.
    const struct {
        const wchar_t* version;
        const wchar_t* folder;
    } cases[] = {{L"4.1", L"telvaRecycle"}, {L"4.2", L"telvaRecycle"}, {L"4.2.1", L"telvaRecycle"},
                 {L"4.3", L"@Recycle"},     {L"5.0.0", L"@Recycle"},   {L"", L"@Recycle"}};
    for (const auto& c : cases) {
        // The version is read at the moment of the click, so no rebuild is needed between the
        // cases.
        m_connections[0]->m_pageFacts.strNASVersion = c.version;
        Click(IDC_MAIN_RECYCLE_BIN);
        EXPECT_EQ(LastUrl(), std::wstring(L"http://nas:8080/cgi-bin/filemanager.html?path=") + c.folder)
            << c.version;
    }
    const auto queries = m_script.ConnectionCallsOf(fakenorb::Call::GetConnectionInformation);
    ASSERT_FALSE(queries.empty());
    // The last query asked for the session alone and carried the slave id as its one text.
    EXPECT_EQ(queries.back().mask, static_cast<DWORD>(NORB_CI_SESSION));
    EXPECT_EQ(queries.back().texts, std::vector<std::wstring>{L"slave-7"});
}

TEST_F(MainPageWebTest, TheWebFileManagerAddressAndTheEnginesRefusal) {
    // The trailing slash must not lead to "8080//cgi-bin". The pairs are added with /Team first,
    // so taking simply the first pair would give the wrong folder.
    m_connections[0]->m_strNasAddress = L"http://nas:8080/";
    AddPair(*m_connections[0], L"C:\\Sync\\Docs", L"/Team");
    AddPair(*m_connections[0], L"C:\\Sync\\Home", L"/home/.Telva");
    Click(IDC_MAIN_WEB_BROWSE);
    EXPECT_EQ(LastUrl(), L"http://nas:8080/cgi-bin/filemanager.html?path=/home/.Telva")
        << "no second slash; the home sync folder first";

    // The first click has already opened an address, so each refusal below is checked against this
    // count and not against zero.
    const size_t opened = win32test::ShellExecuteCalls().size();
    m_script.FailInformation(L"http://nas:8080", NORB_CI_SESSION, 5);
    Click(IDC_MAIN_WEB_BROWSE);
    Click(IDC_MAIN_RECYCLE_BIN);
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), opened) << "the engine refused";
    // The error is lifted first. Otherwise the next click would fail for the old reason and the
    // empty session would not be tried.
    m_script.FailInformation(L"http://nas:8080", NORB_CI_SESSION, 0);
    m_script.SetInformation(L"http://nas:8080", NORB_CI_SESSION, NorbConnectionInformation{});
    Click(IDC_MAIN_WEB_BROWSE);
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), opened) << "an empty web session";
    m_connections[0]->GetNasPathInfo()->hConnection = nullptr;
    Click(IDC_MAIN_RECYCLE_BIN);
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), opened) << "no engine connection";
    m_connections[0]->GetNasPathInfo()->hConnection = m_nas;
}

TEST_F(MainPageCommandsTest, RemovingANasAsksFirstAndRebuildsTheListWhenItWorked) {
    TwoRows();
    // Starts at -1 so that a dialog that did not run cannot be mistaken for one that ran with a
    // count of 0.
    LONG openDuringLogout = -1;
    m_dialogs.Script(TELVA_PROMPT_DIALOG_LOGOUT, [&](PromptDialog&) {
        openDuringLogout = m_window.GetOpenBoxCount();
        return static_cast<INT_PTR>(IDCANCEL);
    });
    Choose(578, 2);
    EXPECT_EQ(openDuringLogout, 1) << "counted as the main window's dialog";
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
    ASSERT_EQ(m_dialogs.ShownDialogs().size(), 1u);
    EXPECT_EQ(m_dialogs.ShownDialogs()[0].nMode, 1);
    EXPECT_EQ(m_dialogs.ShownDialogs()[0].strName, CString(L"Home")) << "the menu's connection";
    EXPECT_TRUE(m_window.Logouts().empty()) << "cancelled";

    // A quick removal: no wait dialog; the list loses the row, the flag is set.
    FakeConnection& home = *m_connections[1];
    m_dialogs.Script(TELVA_PROMPT_DIALOG_LOGOUT, [](PromptDialog&) { return static_cast<INT_PTR>(IDOK); });
    // Plays the main window's part in a removal: it takes the connection out of the window's list,
    // which is what the rebuilt list loses a row from. The object stays alive in m_connections, so
    // the reference to it can still be used in the checks.
    m_window.m_onLogout = [&](IConnectionService* c) {
        std::erase(m_window.m_connections, c);
        return TRUE;
    };
    Choose(578, 2);
    EXPECT_EQ(home.m_deleteLocalFolders, std::vector<BOOL>{FALSE}) << "the local folders stay";
    ASSERT_EQ(m_window.Logouts().size(), 1u);
    EXPECT_EQ(m_window.Logouts()[0], (std::pair<IConnectionService*, BOOL>{&home, FALSE}));
    // The removal ended before the page's waiting time was over, so no wait dialog was needed.
    EXPECT_EQ(m_window.m_nWaitDialogs.load(), 0);
    EXPECT_EQ(m_page.m_lstNAS.GetItemCount(), 1);
    EXPECT_EQ(m_window.m_nConnectionsChanged.load(), 1);

    // A failed removal leaves the list as it was.
    m_dialogs.Script(TELVA_PROMPT_DIALOG_LOGOUT, [](PromptDialog&) { return static_cast<INT_PTR>(IDOK); });
    // A result of FALSE must cause neither a rebuild nor a second change notice; the 1 checked
    // below is still the one from the removal of Home.
    m_window.m_onLogout = [](IConnectionService*) { return FALSE; };
    Choose(578, 1);
    EXPECT_EQ(m_page.m_lstNAS.GetItemCount(), 1);
    EXPECT_EQ(m_window.m_nConnectionsChanged.load(), 1);
}

TEST_F(MainPageCommandsTest, ASlowRemovalShowsTheWaitDialogUntilTheWorkerEnds) {
    TwoRows();
    m_dialogs.Script(TELVA_PROMPT_DIALOG_LOGOUT, [](PromptDialog&) { return static_cast<INT_PTR>(IDOK); });
    LONG openWhileWaiting = -1;
    // Has to run off the page's thread, because it waits for a dialog which that thread puts up.
    // The loop gives up after 2000 turns of 5 ms, about 10 seconds, so without a dialog the checks
    // fail and the test does not hang.
    m_window.m_onLogout = [&](IConnectionService* c) {
        // Slower than the page waits: it ends once the wait dialog is up.
        for (int i = 0; i < 2000 && m_window.m_nWaitDialogs.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        openWhileWaiting = m_window.GetOpenBoxCount();
        std::erase(m_window.m_connections, c);
        return TRUE;
    };
    Select(0);
    Choose(578, 1);
    EXPECT_EQ(m_window.m_nWaitDialogs.load(), 1);
    EXPECT_EQ(m_window.m_strWaitMessage, CString(L"Please wait..."));
    // The wait dialog counts as an open box of the main window, just as the question before it
    // did.
    EXPECT_EQ(openWhileWaiting, 1);
    EXPECT_EQ(m_page.m_pWaitDlg, nullptr) << "ended by the worker's last message and gone";
    EXPECT_EQ(m_page.m_lstNAS.GetItemCount(), 1);
    EXPECT_EQ(m_page.m_pCurConnection, m_connections[1].get()) << "the remaining row is current";
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
}

TEST_F(MainPageCommandsTest, EditConnectionRemindsFirstOnlyWhenConnectedAndNotTurnedOff) {
    telvatest::FakeApplication app;
    TwoRows();
    FakeConnection& office = *m_connections[0];
    // The third case writes 0 explicitly, so the missing reminder is due to the lost connection
    // and not to a 1 from the case before.
    const struct {
        const char* setting;
        BOOL connected;
        std::vector<int> kinds;
    } cases[] = {
        {"", TRUE, {TELVA_PROMPT_DIALOG_EDIT_REMINDER, TELVA_PROMPT_DIALOG_EDIT_CONNECTION}},
        {"\"NotShowEditConnectionWarningMsg\"=dword:1\n", TRUE, {TELVA_PROMPT_DIALOG_EDIT_CONNECTION}},
        {"\"NotShowEditConnectionWarningMsg\"=dword:0\n", FALSE, {TELVA_PROMPT_DIALOG_EDIT_CONNECTION}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(telvatest::LoadRegistryText(std::wstring(app.m_registryRoot), std::string("[]\n") + c.setting));
        office.m_pageFacts.bConnected = c.connected;
        // The record of dialogs grows over all the cases; only those from this index on belong to
        // the present click.
        const size_t before = m_dialogs.ShownDialogs().size();
        Click(IDC_MAIN_EDIT);
        std::vector<int> kinds;
        for (size_t i = before; i < m_dialogs.ShownDialogs().size(); ++i)
            kinds.push_back(m_dialogs.ShownDialogs()[i].kind);
        EXPECT_EQ(kinds, c.kinds) << c.setting << c.connected;
        // The dialog gets the address of the page's own flag, so both work on the same variable.
        EXPECT_EQ(m_dialogs.ShownDialogs().back().pCancelled, &m_page.m_bCancelled);
        EXPECT_EQ(m_dialogs.ShownDialogs().back().pConnection, &office);
    }
}

TEST_F(MainPageCommandsTest, TheDialogsOfTheCurrentConnectionNeedAValidOne) {
    Open();
    // The folder pairs and the log centre are not among these buttons. The log centre button is
    // seen further down to open its dialog with no connection at all.
    Click(IDC_MAIN_TEST);
    Click(IDC_MAIN_FILE_UPDATE);
    Click(IDC_MAIN_SHARING);
    Click(IDC_MAIN_SMART_DELETE);
    Click(IDC_MAIN_SYNC_ERRORS);
    EXPECT_TRUE(m_dialogs.ShownDialogs().empty()) << "no connection";

    FakeConnection& office = Add(1, L"Office");
    Rebuild();
    Select(0);
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONNECTION_TEST, [&](PromptDialog&) {
        EXPECT_EQ(m_window.GetOpenBoxCount(), 1);
        return static_cast<INT_PTR>(IDOK);
    });
    // The file update button opens the same kind of dialog as the log centre button, but with the
    // connection, whereas the latter passes null.
    for (UINT id : {IDC_MAIN_TEST, IDC_MAIN_FILE_UPDATE, IDC_MAIN_SHARING, IDC_MAIN_SMART_DELETE,
                    IDC_MAIN_SYNC_ERRORS, IDC_MAIN_FOLDER_PAIRS, IDC_MAIN_LOG_CENTER})
        Click(id);
    std::vector<std::pair<int, IConnectionService*>> shown;
    for (const auto& d : m_dialogs.ShownDialogs())
        shown.emplace_back(d.kind, d.pConnection);
    EXPECT_EQ(shown, (std::vector<std::pair<int, IConnectionService*>>{
                         {TELVA_PROMPT_DIALOG_CONNECTION_TEST, &office},
                         {TELVA_PROMPT_DIALOG_LOG_CENTER, &office},
                         {TELVA_PROMPT_DIALOG_SHARING_CENTER, &office},
                         {TELVA_PROMPT_DIALOG_SMART_DELETE, &office},
                         {TELVA_PROMPT_DIALOG_SYNC_ERRORS, &office},
                         {TELVA_PROMPT_DIALOG_FOLDER_PAIRS, &office},
                         {TELVA_PROMPT_DIALOG_LOG_CENTER, nullptr},
                     }));
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
    // The peak of 1 shows that each dialog had been taken off the count before the next one was
    // added.
    EXPECT_EQ(m_window.MostOpenBoxes(), 1);

    // A connection that left the main window is ignored.
    m_window.m_connections.clear();
    // No rebuild follows, so the page still has its row and its current connection. The commands
    // must check that connection against the main window's list, not just for null.
    const size_t before = m_dialogs.ShownDialogs().size();
    Click(IDC_MAIN_TEST);
    Click(IDC_MAIN_EDIT);
    EXPECT_EQ(m_dialogs.ShownDialogs().size(), before);
}

TEST_F(MainPageCommandsTest, ThePausedStateIconResumesAndTheQuotaRefreshWaitsForItsEnd) {
    Open();
    FakeConnection& office = Add(7, L"Office");
    Rebuild();
    Select(0);
    m_page.SendMessage(WM_TELVA_MAIN_STATE_ICON, reinterpret_cast<WPARAM>(&office), IDI_MAIN_STATE_IDLE);
    // The icon is a static control, so its click arrives as STN_CLICKED.
    m_page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_STATE_ICON, STN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(m_page.m_hWnd, IDC_MAIN_STATE_ICON)));
    EXPECT_TRUE(PostedOf(WM_USER + 1516).empty()) << "only the paused icon resumes";
    m_page.SendMessage(WM_TELVA_MAIN_STATE_ICON, reinterpret_cast<WPARAM>(&office), IDI_MAIN_STATE_PAUSED);
    m_page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_STATE_ICON, STN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(m_page.m_hWnd, IDC_MAIN_STATE_ICON)));
    EXPECT_EQ(PostedOf(WM_USER + 1516), (std::vector<std::pair<WPARAM, LPARAM>>{{1, 7}}));

    ::EnableWindow(::GetDlgItem(m_page.m_hWnd, IDC_MAIN_REFRESH_QUOTA), TRUE);
    // The button was enabled by hand just before, so finding it disabled now is the work of the
    // click.
    Click(IDC_MAIN_REFRESH_QUOTA);
    EXPECT_FALSE(Enabled(IDC_MAIN_REFRESH_QUOTA));
    ASSERT_NE(m_page.m_hVolumeThread, nullptr);
    // Waiting for the thread to end makes the counter and the recorded arguments final before they
    // are read. The button comes back through the message posted afterwards, which has to name the
    // current connection.
    EXPECT_EQ(::WaitForSingleObject(m_page.m_hVolumeThread, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(office.m_nVolumeRefreshes.load(), 1);
    EXPECT_EQ(office.m_volumeRefreshArgs, (std::pair<BOOL, BOOL>{TRUE, TRUE}));
    Post(WM_TELVA_MAIN_VOLUME_DONE, 0, reinterpret_cast<LPARAM>(&office));
    EXPECT_TRUE(Enabled(IDC_MAIN_REFRESH_QUOTA));

    // With a refresh already under way the click must leave the button as it is, since this click
    // has started nothing that would enable it again.
    office.m_pageFacts.bVolumeRefreshBusy = TRUE;
    Click(IDC_MAIN_REFRESH_QUOTA);
    EXPECT_TRUE(Enabled(IDC_MAIN_REFRESH_QUOTA)) << "a refresh runs already";
}

} // namespace
