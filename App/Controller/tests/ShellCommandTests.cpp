// What the shell's commands end in on the controller: the share-link list with its limit,
// the share link of one path, the restore of a folder only, the smart-delete warning's
// "do not remind me", the NAS recycle bin's folder by firmware and session, and the end
// of a pair's watchdog pass.
#include "FakePairsFixture.h"

#include "ConfigKey.h"
#include "FakeNorb.h"
#include "FileBytes.h"
#include "InstanceThread.h"
#include "MessagePump.h"
#include "ShellDialogService.h"

#include "UserTestHooks.h"

#include <memory>

namespace configtest {
namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;

// The sharing and warning windows: what was asked of them; no thread is made.
class RecordingDialogs : public IShellDialogService {
public:
    struct ShareLink {
        std::vector<CString> names, second;
        CString folder;
    };
    CWinThread* NewShareUserThread(const CString&, HWND, ISessionService*) override { return nullptr; }
    CWinThread* NewShareFileUserThread(const std::vector<CString>& names, const std::vector<CString>& second,
                                       const CString& folder, HWND, ISessionService*) override {
        m_links.push_back({names, second, folder});
        return nullptr;
    }
    CWinThread* NewCameraImportThread(ISessionService*, const CString&, BOOL, HWND) override {
        return nullptr;
    }
    BOOL RunSmartDeleteWarning(const CString&) override {
        ++m_warnings;
        return m_doNotRemind;
    }
    std::vector<ShareLink> m_links;
    int m_warnings = 0;
    BOOL m_doNotRemind = FALSE;
};

class ShellCommandTest : public FakePairsTest {
protected:
    void SetUp() override {
        FakePairsTest::SetUp();
        CreateWindow();
        TelvaSetShellDialogs(&m_dialogs);
        m_local = ScratchFolder("local");
        m_connection = AddConnection(1);
        FolderPairInfo pair;
        pair.unSessionID = 1;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strMonitoredPath = Local();
        m_connection->AddSession(pair);
        m_session = static_cast<FakeSession*>(m_connection->GetSessionByID(1));
    }
    void TearDown() override {
        TelvaSetShellDialogs(nullptr);
        FakePairsTest::TearDown();
    }
    CString Local(const std::string& rel = "") const {
        return CString(win32::PosixToWindowsPath(rel.empty() ? m_local : m_local + "/" + rel).c_str());
    }
    // Sends a handler the heap copy of a text, as the pipe's worker posts it.
    void SendText(UINT message, const CString& text, WPARAM wParam = 0) {
        auto* copy = new WCHAR[text.GetLength() + 1];
        wcscpy(copy, text.GetString());
        m_dlg->SendMessage(message, wParam, reinterpret_cast<LPARAM>(copy));
    }

    RecordingDialogs m_dialogs;
    std::string m_local;
    FakeConnection* m_connection = nullptr;
    FakeSession* m_session = nullptr;
};

TEST_F(ShellCommandTest, AShareLinkListOfMoreThan999ItemsIsRefusedWithABox) {
    m_connection->m_nPathState1 = 1;
    const CString folder = Local() + L"\\";
    int boxes = 0;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        if (HWND box = ::FindWindowW(nullptr, L"Telva - Warning")) {
            ++boxes;
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    SendText(WM_TELVA_SHARE_FILE_REQUEST, L"1000\n" + folder + L"\na.txt\tb.txt\t\n");
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(m_dialogs.m_links.empty()) << "nothing started";

    SendText(WM_TELVA_SHARE_FILE_REQUEST, L"999\n" + folder + L"\na.txt\tb.txt\t\nc.txt\t");
    ASSERT_EQ(m_dialogs.m_links.size(), 1u);
    EXPECT_EQ(m_dialogs.m_links[0].folder, folder);
    EXPECT_EQ(m_dialogs.m_links[0].names, (std::vector<CString>{L"a.txt", L"b.txt"}));
    EXPECT_EQ(m_dialogs.m_links[0].second, (std::vector<CString>{L"c.txt"}));

    // A folder the NAS does not report as shared starts nothing.
    m_connection->m_nPathState1 = 0;
    SendText(WM_TELVA_SHARE_FILE_REQUEST, L"2\n" + folder + L"\na.txt\t\n");
    EXPECT_EQ(m_dialogs.m_links.size(), 1u);
}

// The shell names a NAS by its unique id; the main page shows its connection and the main
// window comes up as after a double click on the tray icon.
TEST_F(ShellCommandTest, APostToTheMainPageSelectsTheNasAndShowsTheWindowOnlyOnTheMainPage) {
    telvatest::FakeMainWindow window;
    m_connection->m_strNASUID = L"NAS-UID-1";
    FakeConnection* other = AddConnection(2);
    other->m_strNASUID = L"NAS-UID-2";
    CTelvaPage main(0, nullptr);
    auto shown = [&] {
        MSG msg;
        int count = 0;
        while (
            PeekMessageW(&msg, m_dlg->GetSafeHwnd(), WM_TELVA_TRAY_NOTIFY, WM_TELVA_TRAY_NOTIFY, PM_REMOVE)) {
            EXPECT_EQ(msg.wParam, 1u);
            EXPECT_EQ(msg.lParam, WM_LBUTTONDBLCLK);
            ++count;
        }
        return count;
    };

    m_dlg->ShellPostToMainPage(L"NAS-UID-2");
    EXPECT_TRUE(window.m_MainPageSelections.empty()) << "carried to the window's thread";
    MSG carried;
    ASSERT_TRUE(PeekMessageW(&carried, m_dlg->GetSafeHwnd(), WM_TELVA_SHELL_MAIN_PAGE,
                             WM_TELVA_SHELL_MAIN_PAGE, PM_REMOVE));
    DispatchMessageW(&carried);
    EXPECT_TRUE(window.m_MainPageSelections.empty()) << "no main page";
    m_dlg->m_MainPages.Add(TELVA_PAGE_MAIN, &main);
    m_dlg->ShowNasOnMainPage(L"NAS-UID-2");
    EXPECT_TRUE(window.m_MainPageSelections.empty()) << "another page is shown";

    main.m_bActive = TRUE;
    m_dlg->ShowNasOnMainPage(L"nas-uid-2");
    m_dlg->ShowNasOnMainPage(L"NAS-UID-3");
    EXPECT_TRUE(window.m_MainPageSelections.empty()) << "the id is compared exactly";
    m_dlg->ShowNasOnMainPage(L"NAS-UID-2");
    EXPECT_EQ(window.m_MainPageSelections, (std::vector<IConnectionService*>{other}));
    EXPECT_EQ(shown(), 1);

    // An open prompt keeps the window where it is; a count without a listed dialog does not.
    m_dlg->m_nOpenModalCount = 1;
    m_dlg->RegisterOpenDialog(m_dlg->GetSafeHwnd());
    m_dlg->ShowNasOnMainPage(L"NAS-UID-1");
    EXPECT_EQ(window.m_MainPageSelections.size(), 1u);
    m_dlg->UnregisterOpenDialog(m_dlg->GetSafeHwnd());
    window.m_bSelectMainPageAnswer = FALSE;
    m_dlg->ShowNasOnMainPage(L"NAS-UID-1");
    EXPECT_EQ(window.m_MainPageSelections.size(), 2u);
    EXPECT_EQ(shown(), 0) << "a page that could not select it shows nothing";
    m_dlg->m_nOpenModalCount = 0;
    m_dlg->m_MainPages.RemoveAll();
}

TEST_F(ShellCommandTest, TheShareLinkOfAPathSplitsItAtTheLastBackslashKeepingTheDrivesOwn) {
    m_dlg->ShowShareLinkDialogForPath(L"C:\\x.txt");
    ASSERT_EQ(m_dialogs.m_links.size(), 1u);
    EXPECT_EQ(m_dialogs.m_links[0].folder, L"C:\\");
    EXPECT_EQ(m_dialogs.m_links[0].names, (std::vector<CString>{L"x.txt"}));
    m_dlg->ShowShareLinkDialogForPath(L"no-folder.txt");
    EXPECT_EQ(m_dialogs.m_links.size(), 1u);
}

// A share-link thread that works on its pair until it is asked to close, and ends as the
// program's does (its end message to the controller's window).
class PairUsingThread : public CWinThread {
public:
    PairUsingThread(HWND main, FakeConnection* connection, UINT32 pair,
                    UINT ended = WM_TELVA_SHARE_FILE_USER_ENDED, UINT close = TELVA_SHARE_THREAD_MSG_CLOSE)
        : m_main(main), m_ended(ended), m_close(close), m_connection(connection), m_pair(pair) {}
    BOOL InitInstance() override { return TRUE; }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (!msg->hwnd && msg->message == m_close) {
            m_closed = true;
            if (m_closes)
                ++*m_closes;
            PostQuitMessage(IDCANCEL);
            return TRUE;
        }
        return CWinThread::PreTranslateMessage(msg);
    }
    int ExitInstance() override {
        ::PostMessageW(m_main, m_ended, IDCANCEL, static_cast<LPARAM>(m_nThreadID));
        return CWinThread::ExitInstance();
    }
    HWND m_main;
    UINT m_ended, m_close;
    FakeConnection* m_connection;
    UINT32 m_pair;
    std::atomic<bool> m_closed{false};
    std::atomic<int>* m_closes = nullptr; // counts the closes asked of the threads of a kind
};

class PairUsingDialogs : public RecordingDialogs {
public:
    CWinThread* NewShareFileUserThread(const std::vector<CString>&, const std::vector<CString>&,
                                       const CString&, HWND main, ISessionService* session) override {
        auto* thread = new PairUsingThread(main, m_connection, session ? session->GetSessionID() : 0);
        if (!thread->CreateThread(CREATE_SUSPENDED)) {
            delete thread;
            return nullptr;
        }
        m_thread = thread;
        return thread;
    }
    CWinThread* NewShareUserThread(const CString&, HWND main, ISessionService* session) override {
        auto* thread = new PairUsingThread(main, m_connection, session ? session->GetSessionID() : 0,
                                           WM_TELVA_SHARE_USER_ENDED);
        if (!thread->CreateThread(CREATE_SUSPENDED)) {
            delete thread;
            return nullptr;
        }
        thread->m_closes = &m_userCloses;
        m_userThreads.push_back(thread);
        return thread;
    }
    // The import worker: it ends on the main window's cancel (WM_USER+500).
    CWinThread* NewCameraImportThread(ISessionService* session, const CString&, BOOL, HWND main) override {
        auto* thread = new PairUsingThread(main, m_connection, session ? session->GetSessionID() : 0,
                                           WM_TELVA_CAMERA_IMPORT_ENDED, WM_USER + 500);
        if (!thread->CreateThread(CREATE_SUSPENDED)) {
            delete thread;
            return nullptr;
        }
        thread->m_closes = &m_importCancels;
        m_importThreads.push_back(thread);
        return thread;
    }
    FakeConnection* m_connection = nullptr;
    PairUsingThread* m_thread = nullptr;
    std::vector<PairUsingThread*> m_userThreads; // deleted once joined
    std::vector<PairUsingThread*> m_importThreads;
    std::atomic<int> m_importCancels{0};
    std::atomic<int> m_userCloses{0};
};

// The share-link dialog works on its pair and its connection: removing the pair, logging
// the NAS out and the program's end close it and wait for its thread before they go. A
// thread of another connection stays.
class ShareLinkThreadCloseTest : public ShellCommandTest {
protected:
    void SetUp() override {
        ShellCommandTest::SetUp();
        TelvaSetShellDialogs(&m_threads);
        m_threads.m_connection = m_connection;
        FolderPairInfo pair;
        pair.unSessionID = 1;
        pair.unConnectionID = 1;
        pair.nEnable = 1;
        pair.strMonitoredPath = Local();
        pair.strShareFolderPath = L"/home/share";
        m_session->Open(pair);
    }
    void TearDown() override {
        // A thread the case left running ends before the fixture goes.
        if (m_dlg && m_dlg->GetSafeHwnd())
            m_dlg->CloseShareLinkThread(nullptr, L"TearDown");
        ShellCommandTest::TearDown();
    }
    PairUsingThread* StartDialog() {
        m_dlg->ShowShareLinkDialogForPath(Local() + L"\\a.txt");
        return m_threads.m_thread;
    }
    PairUsingDialogs m_threads;
};

TEST_F(ShareLinkThreadCloseTest, RemovingThePairClosesTheDialogFirst) {
    PairUsingThread* thread = StartDialog();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(m_dlg->m_pShareFileUserUIThread.load(), thread);
    bool runningAtRemoval = true;
    int removals = 0;
    m_connection->m_onRemoveSyncPair = [&] {
        ++removals;
        runningAtRemoval = m_dlg->m_pShareFileUserUIThread.load() != nullptr;
    };

    // The NAS's last pair goes: the NAS is logged out and its connection freed, so what the
    // test learns of the removal it learns in the connection's hook.
    m_dlg->RemoveSessionBySharePath(1, L"/home/share", Local());

    EXPECT_EQ(removals, 1);
    EXPECT_FALSE(runningAtRemoval) << "the thread was joined before the pair went";
    EXPECT_EQ(m_dlg->m_pShareFileUserUIThread.load(), nullptr);
}

TEST_F(ShareLinkThreadCloseTest, ARemovalOnAnotherNasLeavesTheDialogAndALogOutOfItsNasClosesIt) {
    FakeConnection* other = AddConnection(2);
    FolderPairInfo pair;
    pair.unSessionID = 2;
    pair.unConnectionID = 2;
    pair.nEnable = 1;
    pair.strMonitoredPath = Local("other");
    pair.strShareFolderPath = L"/home/share";
    other->AddSession(pair);
    AddSession(other, 3); // the NAS keeps a pair: no log-out follows
    PairUsingThread* thread = StartDialog();
    ASSERT_NE(thread, nullptr);
    m_dlg->RemoveSessionBySharePath(2, L"/home/share", Local("other"));
    EXPECT_EQ(other->m_removeSyncPairCalls, 1);
    EXPECT_EQ(m_dlg->m_pShareFileUserUIThread.load(), thread) << "another NAS's removal leaves it";
    EXPECT_FALSE(thread->m_closed);

    m_dlg->LogoutConnection(m_connection, TRUE);
    EXPECT_EQ(m_dlg->m_pShareFileUserUIThread.load(), nullptr);
}

TEST_F(ShareLinkThreadCloseTest, TheProgramsEndWaitsForTheDialogBeforeTheConnectionsGo) {
    PairUsingThread* thread = StartDialog();
    ASSERT_NE(thread, nullptr);
    const DWORD id = thread->m_nThreadID;
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_pShareFileUserUIThread.load(), nullptr);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0);
    EXPECT_FALSE(::PostThreadMessageW(id, WM_NULL, 0, 0)) << "the thread has ended";
}

// The import worker copies into the default folder's pair through its connection: a log-out
// of that NAS, the pair's removal and the program's end cancel it and wait for its thread
// before the pair or the connection goes.
class ImportWorkerCloseTest : public ShareLinkThreadCloseTest {
protected:
    bool StartImport() {
        m_dlg->m_CurrentSettings.bEnableCameraImport = TRUE;
        m_dlg->m_strDefaultFolder = Local();
        EXPECT_EQ(m_dlg->FindDefaultFolderSession(), m_session);
        m_dlg->ShowCameraImport(L"", TRUE);
        return m_dlg->m_pCameraImportUIThread.load() != nullptr && m_threads.m_importThreads.size() == 1;
    }
};

TEST_F(ImportWorkerCloseTest, ALogOutOfItsNasCancelsItFirst) {
    ASSERT_TRUE(StartImport());
    m_dlg->LogoutConnection(m_connection, TRUE);
    EXPECT_EQ(m_dlg->m_pCameraImportUIThread.load(), nullptr) << "the log-out left the import running";
    EXPECT_EQ(m_threads.m_importCancels, 1);
}

TEST_F(ImportWorkerCloseTest, RemovingItsPairCancelsItFirst) {
    ASSERT_TRUE(StartImport());
    bool runningAtRemoval = true;
    m_connection->m_onRemoveSyncPair = [&] {
        runningAtRemoval = m_dlg->m_pCameraImportUIThread.load() != nullptr;
    };
    m_dlg->RemoveSessionBySharePath(1, L"/home/share", Local());
    EXPECT_FALSE(runningAtRemoval) << "the pair went while the import ran";
    EXPECT_EQ(m_threads.m_importCancels, 1);
}

TEST_F(ImportWorkerCloseTest, TheProgramsEndCancelsItBeforeTheConnectionsGo) {
    ASSERT_TRUE(StartImport());
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_pCameraImportUIThread.load(), nullptr) << "joined before the connections went";
    EXPECT_EQ(m_threads.m_importCancels, 1);
}

// The worker that ends by itself (its copies done) tells the controller, which joins its
// thread there, forgets it and its copy window, and takes the next import.
TEST_F(ImportWorkerCloseTest, TheWorkersOwnEndIsJoinedOnItsEndMessage) {
    ASSERT_TRUE(StartImport());
    PairUsingThread* worker = m_threads.m_importThreads[0];
    {
        std::lock_guard guard(m_dlg->m_copyWindowLock);
        m_dlg->m_hActiveCopyWindow = m_dlg->GetSafeHwnd();
    }
    const DWORD id = worker->m_nThreadID;
    // Not the controller's cancel: the worker's own quit, as after its last copy window (made
    // again until its queue is there to take it).
    ASSERT_TRUE(
        telvatest::PumpMessagesUntil([&] { return worker->PostThreadMessage(WM_QUIT, 0, 0) != FALSE; }, 30));
    EXPECT_TRUE(
        telvatest::PumpMessagesUntil([&] { return m_dlg->m_pCameraImportUIThread.load() == nullptr; }, 30));
    EXPECT_FALSE(::PostThreadMessageW(id, WM_NULL, 0, 0)) << "its thread has ended";
    EXPECT_EQ(m_dlg->m_hActiveCopyWindow, nullptr);
    EXPECT_EQ(m_threads.m_importCancels, 0);
    m_threads.m_importThreads.clear();
    EXPECT_TRUE(StartImport()) << "the next import starts";
}

// Sharing a folder with users: a second request closes the open dialog and waits for its
// thread before the next one starts; a log-out of its NAS and the program's end close it too.
TEST_F(ShareLinkThreadCloseTest, AShareUserRequestReplacesTheOpenOneAndTheEndsCloseIt) {
    m_dlg->ShowShareDialogForPath(Local() + L"\\Docs");
    ASSERT_EQ(m_threads.m_userThreads.size(), 1u);
    PairUsingThread* first = m_threads.m_userThreads[0];
    ASSERT_EQ(m_dlg->m_pShareUserUIThread.load(), first);
    m_dlg->ShowShareDialogForPath(Local() + L"\\Docs");
    ASSERT_EQ(m_threads.m_userThreads.size(), 2u);
    PairUsingThread* second = m_threads.m_userThreads[1];
    EXPECT_EQ(m_dlg->m_pShareUserUIThread.load(), second) << "the first was joined and forgotten";
    EXPECT_EQ(m_threads.m_userCloses, 1);

    m_dlg->LogoutConnection(m_connection, TRUE);
    EXPECT_EQ(m_dlg->m_pShareUserUIThread.load(), nullptr);
    EXPECT_EQ(m_threads.m_userCloses, 2);

    m_dlg->ShowShareDialogForPath(Local() + L"\\Docs");
    ASSERT_EQ(m_threads.m_userThreads.size(), 3u);
    m_dlg->DestroyWindow();
    EXPECT_EQ(m_dlg->m_pShareUserUIThread.load(), nullptr) << "joined before the connections went";
    EXPECT_EQ(m_threads.m_userCloses, 3);
}

TEST_F(ShellCommandTest, TheShellRestoresFoldersOnly) {
    telvatest::WriteFileBytes(m_local + "/a.txt", "x");
    ScratchFolder("local/d");
    SendText(WM_TELVA_RESTORE_ARCHIVED, Local("a.txt"));
    SendText(WM_TELVA_RESTORE_ARCHIVED, Local("gone"));
    EXPECT_TRUE(m_session->ShellCommands().empty());
    SendText(WM_TELVA_RESTORE_ARCHIVED, Local("d"));
    EXPECT_EQ(m_session->ShellCommands(), (std::vector<std::pair<int, CString>>{{16, Local("d")}}));
}

TEST_F(ShellCommandTest, DoNotRemindMeAgainIsStoredAndTheWarningIsNotShownAgain) {
    m_dlg->SendMessage(WM_TELVA_SMART_DELETE_WARNING, 0, 0);
    EXPECT_EQ(m_dialogs.m_warnings, 1);
    DWORD stored = 0;
    CConfigKey key;
    ASSERT_EQ(key.Create(m_dlg->m_strRegRoot, KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    EXPECT_FALSE(key.QueryDword(L"NotShowSmartWarningMsg", stored));

    m_dialogs.m_doNotRemind = TRUE;
    m_dlg->SendMessage(WM_TELVA_SMART_DELETE_WARNING, 0, 0);
    EXPECT_EQ(m_dialogs.m_warnings, 2);
    CConfigKey again;
    ASSERT_EQ(again.Create(m_dlg->m_strRegRoot, KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    ASSERT_TRUE(again.QueryDword(L"NotShowSmartWarningMsg", stored));
    EXPECT_EQ(stored, 1u);
    m_dlg->SendMessage(WM_TELVA_SMART_DELETE_WARNING, 0, 0);
    EXPECT_EQ(m_dialogs.m_warnings, 2);
}

TEST_F(ShellCommandTest, TheRecycleBinIsTheProgramsFolderUpToFirmware42WithASession) {
    const struct {
        const wchar_t* firmware;
        const wchar_t* session;
        const wchar_t* folder;
    } cases[] = {
        {L"4.1.9", L"sid-1", L"telvaRecycle"},
        {L"4.2", L"sid-1", L"telvaRecycle"},
        {L"4.3", L"sid-1", L"@Recycle"},
        {L"5.0.1", L"sid-1", L"@Recycle"},
        {L"4.2", L"", L"@Recycle"},
        {L"", L"sid-1", L"@Recycle"},
    };
    const std::wstring address = L"http://127.0.0.1:5000";
    m_connection->m_strNasAddress = address.c_str();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << win32::WideToUtf8(c.firmware) << " " << win32::WideToUtf8(c.session));
        fakenorb::Script script;
        script.AddNas(address, win32::PosixToWindowsPath(ScratchFolder("nas")), c.session);
        HANDLE tree = nullptr;
        ASSERT_EQ(NorbOpenConnection(4, 0, address.c_str(), L"ann", L"pw", 0, L"", L"", L"", L"", L"", L"", 1,
                                     4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"",
                                     L"", nullptr, FALSE, nullptr, 1, nullptr, 0, &tree, nullptr, nullptr),
                  0);
        m_connection->m_nasRecord.hConnection = tree;
        m_connection->m_strNasFirmwareVersion = c.firmware;
        const size_t before = win32test::ShellExecuteCalls().size();
        m_dlg->SendMessage(WM_TELVA_OPEN_NAS_RECYCLE_BIN, 0, reinterpret_cast<LPARAM>(m_connection));
        const auto calls = win32test::ShellExecuteCalls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().file, address + L"/cgi-bin/filemanager.html?path=" + c.folder);
        NorbCloseConnection(&tree, 0);
        m_connection->m_nasRecord.hConnection = nullptr;
    }
    // A connection the controller does not list opens nothing, nor does an address that is
    // no web address; a base with its own final slash gets no second one.
    FakeConnection stranger;
    const size_t before = win32test::ShellExecuteCalls().size();
    m_dlg->SendMessage(WM_TELVA_OPEN_NAS_RECYCLE_BIN, 0, reinterpret_cast<LPARAM>(&stranger));
    m_connection->m_strNasAddress = L"file:///etc";
    m_dlg->SendMessage(WM_TELVA_OPEN_NAS_RECYCLE_BIN, 0, reinterpret_cast<LPARAM>(m_connection));
    EXPECT_EQ(win32test::ShellExecuteCalls().size(), before);
    m_connection->m_strNasAddress = L"https://nas:443/";
    m_dlg->SendMessage(WM_TELVA_OPEN_NAS_RECYCLE_BIN, 0, reinterpret_cast<LPARAM>(m_connection));
    ASSERT_EQ(win32test::ShellExecuteCalls().size(), before + 1);
    EXPECT_EQ(win32test::ShellExecuteCalls().back().file,
              L"https://nas:443/cgi-bin/filemanager.html?path=@Recycle");
}

// A pair that keeps the watchdog ends the controller hands it.
class WatchDogEndSession : public FakeSession {
public:
    using FakeSession::FakeSession;
    void OnWatchDogEnded(WPARAM outcome) override { m_ends.push_back(outcome); }
    std::vector<WPARAM> m_ends;
};

class WatchDogEndTest : public ShellCommandTest {
protected:
    std::unique_ptr<WatchDogEndSession> m_pair; // outlives the window, which walks the pairs
};

TEST_F(WatchDogEndTest, APassEndGoesToItsPairThenLetsTheNextPassAndSyncNowGo) {
    FakeConnection* second = AddConnection(2);
    FolderPairInfo pair;
    pair.unSessionID = 2;
    pair.unConnectionID = 2;
    pair.nEnable = 1;
    m_pair = std::make_unique<WatchDogEndSession>(second, pair);
    second->AddSession(m_pair.get());
    m_dlg->m_hSyncNowEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    m_dlg->m_bWatchDogRunning = TRUE;
    m_dlg->SendMessage(WM_TELVA_WATCHDOG_END, 1, 2);
    EXPECT_EQ(m_pair->m_ends, std::vector<WPARAM>{1}) << "found on the second connection";
    EXPECT_FALSE(m_dlg->m_bWatchDogRunning);
    EXPECT_EQ(WaitForSingleObject(m_dlg->m_hSyncNowEvent, 0), WAIT_OBJECT_0) << "the sync-now worker wakes";

    // A pair no longer listed: nobody is told, and the next pass may still start.
    m_dlg->m_bWatchDogRunning = TRUE;
    m_dlg->SendMessage(WM_TELVA_WATCHDOG_END, 2, 9);
    EXPECT_EQ(m_pair->m_ends.size(), 1u);
    EXPECT_FALSE(m_dlg->m_bWatchDogRunning);
    EXPECT_EQ(WaitForSingleObject(m_dlg->m_hSyncNowEvent, 0), WAIT_OBJECT_0);
    CloseHandle(m_dlg->m_hSyncNowEvent);
    m_dlg->m_hSyncNowEvent = nullptr;
}

} // namespace
} // namespace configtest
