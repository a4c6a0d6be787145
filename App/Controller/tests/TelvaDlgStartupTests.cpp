// The controller's start-up: the stages follow each other by posted messages, the last one
// starts the enabled connections and arms the login retry; a first run shows the setup
// pages; without the pipe server the pairs still start and the pipe thread is tried again;
// and the contact list with and without its database.
#include "ConfigFixture.h"

#include "CloudFileMan.h"
#include "ConfigKey.h"
#include "FakeCloudLibrary.h"
#include "FakePageFactory.h"
#include "FakeRelayLibrary.h"
#include "FakeTray.h"
#include "KolmHelpers.h"
#include "ProcessUIThread.h"
#include "PromptDialogService.h"
#include "TelvaStringTable.h"
#include "VCloudFileBinder.h"

#include "Clock.h"
#include "MachineRecord.h"
#include "Threads.h"
#include "UserTestHooks.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

using configtest::ConfigTest;

class StartupTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        m_dlg->m_pTray = &m_tray;
        m_savedPipeThread = CTelvaDlg::s_pfnPipeThread;
        CTelvaDlg::s_pfnPipeThread = nullptr;
    }
    void TearDown() override {
        CTelvaDlg::s_pfnPipeThread = m_savedPipeThread;
        if (m_dlg && m_dlg->m_hPipeThread) {
            WaitForSingleObject(m_dlg->m_hPipeThread, 30000);
            CloseHandle(m_dlg->m_hPipeThread);
            m_dlg->m_hPipeThread = nullptr;
        }
        ConfigTest::TearDown();
    }
    // The first stage as the window's creation runs it, then every message it leads to.
    std::vector<UINT> Start() {
        CreateWindow();
        m_dlg->OnInitDialog();
        return RunMessages();
    }
    static size_t IndexOf(const std::vector<UINT>& seen, UINT message) {
        return static_cast<size_t>(std::find(seen.begin(), seen.end(), message) - seen.begin());
    }
    // The due time of timer 2 in milliseconds from now: the other timers of the window are
    // taken away first.
    LONGLONG RetryTimerMs() {
        for (UINT id :
             {UINT(TELVA_TIMER_UI_REFRESH), UINT(TRAY_TIMER_UPDATE_CHECK), UINT(TRAY_TIMER_ANIMATION),
              UINT(TRAY_TIMER_SINGLE_CLICK), UINT(TRAY_TIMER_SHOW_MAXIMIZED), UINT(TELVA_TIMER_SAMPLING),
              UINT(TELVA_TIMER_FREE_UP_CHECK), UINT(TELVA_TIMER_PAGE_REFRESH)})
            m_dlg->KillTimer(id);
        const LONGLONG due = win32test::NextTimerDueNs(GetCurrentThreadId());
        return due < 0 ? -1 : (due - win32::ClockNowNs()) / 1000000;
    }

    telvatest::FakeTray m_tray;
    unsigned(__stdcall* m_savedPipeThread)(void*) = nullptr;
    telvatest::FakePageFactory m_pages;
};

TEST_F(StartupTest, TheStagesFollowInOrderAndTheLastStartsEachEnabledConnectionOnce) {
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A") + LinkInfo(2) + Pair(2, 2, "C:\\\\B")));
    m_prepare = [this](telvatest::FakeConnection& connection) {
        connection.m_trayValues.bEnabled = m_made.size() == 1; // the first one made
    };
    m_dlg->m_bSilentLaunch = TRUE;
    m_dlg->m_CurrentSettings.nRegion = 2;
    telvatest::FakeRelayLibrary relay;
    const std::vector<UINT> seen = Start();

    const size_t load = IndexOf(seen, WM_TELVA_LOAD_DATA);
    const size_t guides = IndexOf(seen, WM_TELVA_AFTER_LOAD);
    const size_t last = IndexOf(seen, WM_TELVA_INIT_CONTINUE);
    ASSERT_LT(last, seen.size());
    EXPECT_LT(load, guides);
    EXPECT_LT(guides, last);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_TELVA_INIT_CONTINUE), 1);
    EXPECT_TRUE(m_dlg->m_bStartupContinued);

    ASSERT_EQ(m_made.size(), 2u);
    EXPECT_EQ(m_made[0]->m_starts, (std::vector<BOOL>{1}))
        << "the enabled connection starts once, re-initialised";
    EXPECT_TRUE(m_made[1]->m_starts.empty()) << "a disabled connection stays closed";
    EXPECT_TRUE(m_tray.m_balloons.empty()) << "a silent start shows no balloon";
    EXPECT_FALSE(::IsWindowVisible(m_dlg->m_hWnd)) << "and the window stays hidden";
    EXPECT_EQ(relay.m_sites, (std::vector<int>{8})) << "the second region's relay site";
    EXPECT_EQ(m_tray.m_animation, (std::vector<UINT>{531, 532}));

    // The login retry is spread over 50 to 60 minutes; the resource sample waits for a
    // detailed debug level.
    EXPECT_FALSE(m_dlg->KillTimer(TELVA_TIMER_SAMPLING));
    const LONGLONG retry = RetryTimerMs();
    EXPECT_GE(retry, 3000000 - 1000);
    EXPECT_LE(retry, 3599400);

    // The program's own dialogs serve the prompt thread and the container.
    ASSERT_NE(m_dlg->m_pOwnPromptDialogs, nullptr);
    EXPECT_EQ(m_dlg->m_pPromptDialogs, static_cast<IPromptDialogService*>(m_dlg->m_pOwnPromptDialogs.get()));
    EXPECT_EQ(m_dlg->m_pDialogs, m_dlg->m_pPromptDialogs);
    ASSERT_NE(m_dlg->m_pProcessUIThread, nullptr) << "the prompt thread runs";
    EXPECT_EQ(m_dlg->m_pProcessUIThread->m_pDialogs, m_dlg->m_pPromptDialogs);

    // A second last-stage message starts nothing again.
    m_dlg->SendMessage(WM_TELVA_INIT_CONTINUE, 0, 0);
    EXPECT_EQ(m_made[0]->m_starts.size(), 1u);
}

TEST_F(StartupTest, TheFirstStageFillsTheExclusionsTheSharedBlockAndTheTrayTip) {
    SetTelvaDebugMask(0x107F);
    Start();
    const std::vector<CString> folders = {L"system volume information",
                                          L"recycler",
                                          L"@recycle",
                                          L"$recycle.bin",
                                          L".@__thumb",
                                          L".upload_cache",
                                          L".telva",
                                          L".telvaclient",
                                          L".syncing_db",
                                          L".timemachine"};
    const std::vector<CString> patterns = {
        L"desktop.ini",  L"ehthumbs.db",     L"thumbcache_*.db", L"iconcache_*.db",
        L"ntuser.*",     L".ds_store",       L".appledb",        L".appledesktop",
        L".appledouble", L".spotlight-v100", L".fseventsd",      L".trashes",
        L"._*",          L"~*.tmp",          L".dsdata",         L"vicon",
        L".vicon",       L"vt_temp.*"};
    EXPECT_EQ(m_dlg->m_arrExcludedFolders, folders);
    EXPECT_EQ(m_dlg->m_vecExcludedFilePatterns, patterns);
    m_dlg->AddExcludedFolderName(L"");
    EXPECT_EQ(m_dlg->m_arrExcludedFolders.size(), 10u) << "an empty name is not added";

    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\TelvaMappingObject");
    ASSERT_NE(mapping, nullptr) << "the shell extension's block exists while the controller runs";
    CloseHandle(mapping);
    ASSERT_NE(m_dlg->m_pMappedView, nullptr);

    const std::wstring tip = m_tray.m_strTip;
    EXPECT_EQ(tip.rfind(L"Telva", 0), 0u) << tip;
    EXPECT_LE(tip.size(), 127u);
    EXPECT_EQ(m_tray.m_uIcon, 524u) << "not connected until the first tray refresh";
    EXPECT_EQ(m_dlg->m_nTrayState, 4);
    EXPECT_TRUE(m_dlg->KillTimer(TELVA_TIMER_SAMPLING)) << "armed above mask 0x107E";
}

TEST_F(StartupTest, AFirstRunShowsTheSetupPagesCentredAndFocusedWithoutTooltips) {
    Start();
    EXPECT_TRUE(m_tray.m_balloons.empty()) << "nothing to announce without a connection";
    EXPECT_NE(m_tray.m_strTip.find(L"Waiting to be linked to an account..."), std::wstring::npos)
        << m_tray.m_strTip;
    EXPECT_FALSE(m_dlg->AreHeaderButtonsActive());
    EXPECT_TRUE(m_dlg->m_bSetupWizardOpen);
    EXPECT_TRUE(::IsWindowVisible(m_dlg->m_hWnd));
    EXPECT_EQ(::GetFocus(), m_dlg->m_hWnd);
    RECT window{};
    ::GetWindowRect(m_dlg->m_hWnd, &window);
    const win32test::ScreenConfig screen = win32test::GetScreen();
    EXPECT_NEAR((window.left + window.right) / 2, (screen.workArea.left + screen.workArea.right) / 2, 1);
    EXPECT_NEAR((window.top + window.bottom) / 2, (screen.workArea.top + screen.workArea.bottom) / 2, 1);
}

std::atomic<int> g_pipeThreadRuns{0};
unsigned __stdcall CountingPipeThread(void*) {
    ++g_pipeThreadRuns;
    return 0;
}

TEST_F(StartupTest, WithoutThePipeThreadThePairsStillStartAndTheUiTimerTriesItAgain) {
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A")));
    m_prepare = [](telvatest::FakeConnection& connection) { connection.m_trayValues.bEnabled = TRUE; };
    Start();
    EXPECT_EQ(Logged(L"CTelvaDlg::OnInitContinue: Failed to create pipe thread with code 120!"), 1);
    ASSERT_EQ(m_made.size(), 1u);
    EXPECT_EQ(m_made[0]->m_starts.size(), 1u) << "the connections start without the pipe";
    EXPECT_EQ(m_tray.m_balloons.size(), 1u) << "an enabled connection, not a silent start";

    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_UI_REFRESH, 0);
    EXPECT_EQ(m_dlg->m_hPipeThread, nullptr);
    g_pipeThreadRuns = 0;
    CTelvaDlg::s_pfnPipeThread = &CountingPipeThread;
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_UI_REFRESH, 0);
    ASSERT_NE(m_dlg->m_hPipeThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(m_dlg->m_hPipeThread, 30000), WAIT_OBJECT_0);
    m_dlg->SendMessage(WM_TIMER, TELVA_TIMER_UI_REFRESH, 0);
    EXPECT_EQ(g_pipeThreadRuns.load(), 1) << "once it runs it is not started again";
    EXPECT_EQ(m_made[0]->m_starts.size(), 1u) << "nor are the connections";
}

// The space-saving workers run only where the platform offers cloud files; a free-up pass the
// last run left unfinished then goes on at once.
TEST_F(StartupTest, WithCloudFilesTheFreeUpWorkerStartsAndAnUnfinishedPassGoesOn) {
    ASSERT_TRUE(Load(LinkInfo(1) + Pair(1, 1, "C:\\\\A")));
    m_prepare = [](telvatest::FakeConnection& connection) { connection.m_trayValues.bEnabled = TRUE; };
    CConfigKey key;
    ASSERT_EQ(key.Create(TEST_ROOT L"\\Settings\\SpaceSaving"), ERROR_SUCCESS);
    key.SetDword(L"EnableFreeUpSpace", 1);
    key.SetDword(L"DuringFreeUpSpace", 1);
    telvatest::InstallCloudLibrary(ProgramFolder(), "complete");
    Start();
    telvatest::InstallCloudLibrary(ProgramFolder(), "unsupported");
    EXPECT_TRUE(m_dlg->m_bCloudFilesSupported);
    EXPECT_NE(g_pCloudFileMan, nullptr);
    EXPECT_NE(m_dlg->m_hFreeUpSpaceThread, nullptr);
    ASSERT_EQ(m_made.size(), 1u);
    for (int i = 0; i < 10000 && m_made[0]->m_nFreeUpTriggers == 0; ++i)
        Sleep(1);
    EXPECT_EQ(m_made[0]->m_nFreeUpTriggers, 1) << "the pass is asked of the connections at once";
    m_dlg->StopSpaceSavingThreads();
    g_pCloudFileMan = nullptr;
    VBindCloudFileLibrary();
}

// What the controller asks of the relay library's log and request properties, in order.
std::vector<std::string> g_relayCalls;
int RecordLogLevel(int level) {
    g_relayCalls.push_back("level " + std::to_string(level));
    return 0;
}
int RecordLogPath(const char* path) {
    g_relayCalls.push_back(std::string("path ") + (path ? path : "(null)"));
    return 0;
}
int RecordClearRequestProperties() {
    g_relayCalls.push_back("clear");
    return 0;
}
// The real binding, with the calls the controller makes of the library recorded instead.
KolmHelpers* RecordingKolmHelpers() {
    auto* kolm = new KolmHelpers;
    kolm->Skyrel_p2p_set_log_level = &RecordLogLevel;
    kolm->Skyrel_p2p_set_log_path = &RecordLogPath;
    kolm->Skyrel_p2p_clear_request_properties = &RecordClearRequestProperties;
    return kolm;
}

class RelayStartupTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        g_relayCalls.clear();
        m_savedNewKolm = CTelvaDlg::s_pfnNewKolmHelpers;
        CTelvaDlg::s_pfnNewKolmHelpers = &RecordingKolmHelpers;
    }
    void TearDown() override {
        StartupTest::TearDown();
        CTelvaDlg::s_pfnNewKolmHelpers = m_savedNewKolm;
        // No binding outlives the controller that made it.
        EXPECT_EQ(g_pKolmHelpers, nullptr);
        EXPECT_EQ(TelvaGetRelayLibrary(), nullptr);
    }
    KolmHelpers* (*m_savedNewKolm)() = nullptr;
};

TEST_F(RelayStartupTest, TheBoundLibraryServesTheProcessUntilTheShutDownClearsAndFreesIt) {
    Start();
    ASSERT_NE(g_pKolmHelpers, nullptr) << "the first stage binds the relay library";
    EXPECT_TRUE(g_pKolmHelpers->IsBound());
    EXPECT_EQ(TelvaGetRelayLibrary(), g_pKolmHelpers) << "and the connections reach it";
    EXPECT_TRUE(m_dlg->m_bStartupContinued);
    EXPECT_TRUE(g_relayCalls.empty()) << "no debug log without the root key's values";

    // A second first stage in the process keeps the one binding.
    KolmHelpers* bound = g_pKolmHelpers;
    m_dlg->BindRelayLibrary();
    EXPECT_EQ(g_pKolmHelpers, bound);

    m_dlg->DestroyWindow();
    EXPECT_EQ(g_relayCalls, (std::vector<std::string>{"clear"}));
    EXPECT_EQ(g_pKolmHelpers, nullptr);
    EXPECT_EQ(TelvaGetRelayLibrary(), nullptr);
    EXPECT_EQ(Logged(L"CTelvaDlg::OnDestroy(Free Kolm)"), 1);
}

TEST_F(RelayStartupTest, WithoutTheLibraryThereIsNoBindingAndTheStagesStillRun) {
    // A 32-bit Windows loads none; an incomplete library loads but does not bind.
    for (const bool x86 : {true, false}) {
        SCOPED_TRACE(x86 ? "32-bit Windows" : "incomplete library");
        const std::string link = ProgramFolder() + "/libSkyrelP2P.so";
        win32test::MachineRecordForTest().wow64 = !x86;
        if (!x86)
            ASSERT_EQ(symlink(TELVA_INCOMPLETE_RELAY_LIBRARY, link.c_str()), 0);
        m_dlg = std::make_unique<configtest::TestTelvaDlg>();
        m_dlg->m_pTray = &m_tray;
        m_dlg->m_CurrentSettings.nRegion = 1;
        m_dlg->m_strInfoRoot = win32::PosixToWindowsPath(m_infoRoot).c_str();
        g_relayCalls.clear();
        CConfigKey root;
        ASSERT_EQ(root.Create(m_dlg->m_strRegRoot), ERROR_SUCCESS);
        root.SetDword(L"EnableSkyrelV2Debug", 1);
        root.SetText(L"SkyrelDebugPath", L"C:\\Logs\\relay.log");
        Start();
        EXPECT_EQ(g_pKolmHelpers, nullptr);
        EXPECT_EQ(TelvaGetRelayLibrary(), nullptr);
        EXPECT_TRUE(m_dlg->m_bStartupContinued) << "the last stage runs without the relay";
        m_dlg->DestroyWindow();
        EXPECT_TRUE(g_relayCalls.empty()) << "nothing is asked of a library that is not bound";
        unlink(link.c_str());
        win32test::ResetMachineRecord();
    }
}

TEST_F(RelayStartupTest, TheDebugLogIsSetOnlyWhenTheFlagIsOneAndAPathIsGiven) {
    const std::wstring longPath = L"C:\\" + std::wstring(1030, L'a');
    const struct {
        const char* name;
        int flag;            // -1: absent
        const wchar_t* path; // null: absent
        std::vector<std::string> calls;
    } cases[] = {
        {"flag and path", 1, L"C:\\Logs\\relay.log", {"level 0", "path C:\\Logs\\relay.log"}},
        {"a path of other letters, in the ANSI code page",
         1,
         L"C:\\Журнал\\relay.log",
         {"level 0", "path C:\\Журнал\\relay.log"}},
        {"flag 0", 0, L"C:\\Logs\\relay.log", {}},
        {"flag 2", 2, L"C:\\Logs\\relay.log", {}},
        {"no flag", -1, L"C:\\Logs\\relay.log", {}},
        {"no path", 1, nullptr, {}},
        {"an empty path", 1, L"", {}},
        {"a path longer than its 2048 bytes", 1, longPath.c_str(), {}},
    };
    CreateWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_relayCalls.clear();
        CConfigKey root;
        ASSERT_EQ(root.Create(m_dlg->m_strRegRoot), ERROR_SUCCESS);
        root.DeleteValue(L"EnableSkyrelV2Debug");
        root.DeleteValue(L"SkyrelDebugPath");
        if (c.flag >= 0)
            root.SetDword(L"EnableSkyrelV2Debug", static_cast<DWORD>(c.flag));
        if (c.path)
            root.SetText(L"SkyrelDebugPath", c.path);
        m_dlg->BindRelayLibrary();
        ASSERT_NE(g_pKolmHelpers, nullptr);
        EXPECT_EQ(g_relayCalls, c.calls);
        CTelvaDlg::FreeRelayLibrary();
    }
    // The whole first stage reads the same values.
    g_relayCalls.clear();
    CConfigKey root;
    ASSERT_EQ(root.Create(m_dlg->m_strRegRoot), ERROR_SUCCESS);
    root.SetDword(L"EnableSkyrelV2Debug", 1);
    root.SetText(L"SkyrelDebugPath", L"C:\\Logs\\relay.log");
    m_dlg->OnInitDialog();
    RunMessages();
    EXPECT_EQ(g_relayCalls, (std::vector<std::string>{"level 0", "path C:\\Logs\\relay.log"}));
}

class ContactsTest : public ConfigTest {
protected:
    std::vector<CString> Addresses() const {
        std::vector<CString> list;
        for (const ContactEntry& entry : m_dlg->GetContacts())
            list.push_back(entry.strEmail);
        return list;
    }
    // The rows of the database file in their stored order.
    std::vector<std::string> StoredRows() {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        const std::string path = ScratchFolder("data") + "/ContactEmail.db";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT Email FROM ContactEmail ORDER BY rowid", -1, &statement,
                                   nullptr) == SQLITE_OK)
                while (sqlite3_step(statement) == SQLITE_ROW)
                    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return rows;
    }
};

TEST_F(ContactsTest, AddressesAreKeptSortedOncePerCaseAndStoredInTheOrderGiven) {
    ASSERT_TRUE(m_dlg->OpenContactDatabase());
    m_dlg->m_bContactsOpen = TRUE;
    m_dlg->AddContactEmail(L"bob@example.com");
    m_dlg->AddContactEmail(L"BOB@example.com");
    m_dlg->AddContactEmail(L"");
    m_dlg->AddContactEmails(
        {L"zed@example.com", L"amy@example.com", L"Bob@Example.com", L"carl@example.com"});
    EXPECT_EQ(Addresses(), (std::vector<CString>{L"amy@example.com", L"bob@example.com", L"carl@example.com",
                                                 L"zed@example.com"}));
    EXPECT_EQ(StoredRows(), (std::vector<std::string>{"bob@example.com", "zed@example.com", "amy@example.com",
                                                      "carl@example.com"}));

    m_dlg->RemoveContactEmail(L"ZED@example.com");
    EXPECT_EQ(Addresses().size(), 3u);
    EXPECT_EQ(StoredRows().size(), 3u);
    m_dlg->CloseContactDatabase();

    // The next start reads them back.
    CTelvaDlg next;
    ASSERT_TRUE(next.OpenContactDatabase());
    EXPECT_EQ(next.GetContacts().size(), 3u);
    next.CloseContactDatabase();
}

TEST_F(ContactsTest, ThePickersCopyIsWholeWhileTheMailThreadAddsAndTheDialogRemoves) {
    ASSERT_TRUE(m_dlg->OpenContactDatabase());
    m_dlg->m_bContactsOpen = TRUE;
    const std::unique_ptr<IMainWindowService> services = m_dlg->MakeServices();
    std::atomic<bool> done{false};
    std::thread mail([&] {
        for (int i = 0; i < 200; ++i) {
            CString address;
            address.Format(L"u%03d@x.com", i);
            services->AddContactEmails({address});
            if (i % 2)
                services->RemoveContactEmail(address);
        }
        done = true;
    });
    bool sorted = true;
    while (!done.load()) {
        const std::vector<ContactEntry> copy = services->GetContacts();
        sorted = sorted && std::is_sorted(copy.begin(), copy.end(), [](const ContactEntry& a, const ContactEntry& b) {
                     return a.strEmail.Compare(b.strEmail) < 0;
                 });
    }
    mail.join();
    EXPECT_TRUE(sorted);
    EXPECT_EQ(services->GetContacts().size(), 100u);
    EXPECT_EQ(StoredRows().size(), 100u);
    m_dlg->CloseContactDatabase();
}

TEST_F(ContactsTest, WithoutTheDatabaseTheListWorksForTheRunOnly) {
    m_app->m_dataFolder = L"";
    EXPECT_FALSE(m_dlg->OpenContactDatabase());
    m_dlg->AddContactEmails({L"b@x.com", L"a@x.com"});
    EXPECT_EQ(Addresses(), (std::vector<CString>{L"a@x.com", L"b@x.com"}));

    CTelvaDlg next;
    EXPECT_FALSE(next.OpenContactDatabase());
    EXPECT_TRUE(next.GetContacts().empty());
}

} // namespace
