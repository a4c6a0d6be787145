// Switching a connection to another NAS, removing it, the account tokens and the list of
// open dialogs.
#include "ConfigFixture.h"

#include "ConfigKey.h"
#include "DBLog.h"
#include "TelvaServiceDomains.h"
#include "TelvaUtils.h"

#include "Registry.h"
#include "Sync.h"
#include "Threads.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace configtest {
namespace {

using telvatest::FakeConnection;
namespace fs = std::filesystem;

// A UI thread of the program that works for a connection: it runs its own message loop
// and, on its closing message, clears the controller's reference to it and ends.
class FakeConnectionThread : public IConnectionUIThread {
public:
    // Returns only once the thread has its id and its message queue, and then stores itself in the
    // controller's pointer, so whoever finds the object there can post to it at once.
    FakeConnectionThread(std::atomic<IConnectionUIThread*>& reference, IConnectionService* connection,
                         UINT closing)
        : m_reference(reference), m_connection(connection), m_closing(closing) {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, ready] {
            m_id = GetCurrentThreadId();
            MSG msg;
            // A thread gets its message queue on its first message call. Peeking without removing
            // makes the queue before the event is set; without it a closing message posted early
            // could be lost.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            SetEvent(ready);
            // GetMessageW gives 0 for WM_QUIT, so that ends the loop as well. The closing message
            // is recorded before the break, which is why it shows up in m_received.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                m_received.push_back(msg.message);
                if (msg.message == m_closing)
                    break;
            }
            // This store is what Ended() looks for. The object itself stays valid until its
            // destructor has joined the thread.
            m_reference = nullptr;
        });
        WaitForSingleObject(ready, 5000);
        CloseHandle(ready);
        // Stored after the wait, when m_id is set. The thread cannot clear the pointer before
        // this, since it waits for a message that nobody can post yet.
        m_reference = this;
    }
    ~FakeConnectionThread() override {
        // If the pointer no longer names this object, the loop has already left and the join only
        // waits for the thread to finish. Otherwise the thread still runs, as one working for
        // another connection does, and needs its closing message or the join would never return.
        if (m_reference.load() == this)
            PostThreadMessageW(m_id, m_closing, 0, 0);
        m_thread.join();
    }
    IConnectionService* GetCurrentConnection() const override { return m_connection; }
    DWORD GetThreadId() const override { return m_id; }
    bool Ended() const { return m_reference.load() != this; }

    // Filled by the thread without a lock. Read it only after Ended() is true: the atomic store
    // behind that comes after the last push_back.
    std::vector<UINT> m_received;

private:
    // Refers to the controller's own atomic pointer, so the controller must outlive this object.
    std::atomic<IConnectionUIThread*>& m_reference;
    IConnectionService* m_connection;
    UINT m_closing;
    std::atomic<DWORD> m_id{0};
    // Started in the constructor's body rather than its initializer list, so the members the
    // thread reads are already set.
    std::thread m_thread;
};

// Adds stored pairs to the base fixture. One pair number m ties together the key FolderPairInfo\m,
// the folder m under the information root and the folder "pair" + m below m_local, so a test can
// check each of the three after a removal.
class AccountTest : public ConfigTest {
protected:
    void SetUp() override {
        // Must come first: the base makes m_app, which the next line writes to.
        ConfigTest::SetUp();
        m_app->m_programFolder = (win32::PosixToWindowsPath(ScratchFolder("program")) + L"\\").c_str();
        m_local = ScratchFolder("local");
    }

    // A connection n of the controller, with the sessions of its stored pairs.
    FakeConnection* Connection(UINT32 n, const CString& account = CString()) {
        // Load the registry text before calling this, since the pairs are read from the store. The
        // controller takes the connection over through m_ConnectionArray and frees it on a
        // successful logout, so the returned pointer must not be used after that.
        auto* connection = new FakeConnection;
        connection->m_unConnectionID = n;
        connection->m_strRegPath.Format(L"%s\\ConnectionInfo\\%d", TEST_ROOT, n);
        connection->m_strServerName.Format(L"NAS-%d", n);
        // The account name that decides at logout whether an OzidInformation key is still in use.
        connection->m_strOzidEmail = account;
        std::vector<FolderPairInfo> pairs;
        m_dlg->LoadFolderPairInfoByConnectionID(n, pairs);
        for (const FolderPairInfo& pair : pairs)
            connection->AddSession(pair);
        m_dlg->m_ConnectionArray.Add(n, connection);
        return connection;
    }

    std::wstring Win(const std::string& posix) const { return win32::PosixToWindowsPath(posix); }
    // The same folder that StoredPair writes as SyncInfoPath, so its absence shows that a removal
    // followed the stored path.
    std::string Info(int m) const { return m_infoRoot + "/" + std::to_string(m); }
    // A pair's shortcut is its QuickAccessName plus ".lnk" in here: "Sync A" gives Quick
    // Access/Sync A.lnk.
    std::string Shortcuts() const { return ScratchFolder("data") + "/Quick Access"; }

    // A pair of connection n whose information folder is inside the information root and
    // whose local folder is below the test's local folder.
    std::string StoredPair(int m, int n, const std::string& extra = {}) {
        const std::string local = m_local + "/pair" + std::to_string(m);
        fs::create_directories(local);
        // Gives the information folder some content, so that deleting it has to take a filled
        // subfolder along.
        WriteFile(Info(m) + "/.view/record");
        // The paths go through Esc because the registry text doubles its backslashes. The extra
        // text follows the pair's last value and so still belongs to this pair's key.
        return "[FolderPairInfo\\" + std::to_string(m) + "]\n\"ConnectionID\"=dword:" + std::to_string(n) +
               "\n\"Enable\"=dword:1\n\"Privilege\"=dword:2\n\"SyncInfoPath\"=sz:\"" + Esc(Win(Info(m))) +
               "\"\n\"MonitoredPath\"=sz:\"" + Esc(Win(local)) +
               "\"\n\"ShareFolderPath\"=sz:\"/home/.Telva\"\n" + extra;
    }

    std::string m_local;
};

// A worker that reaches a connection through the main window's services (the activity
// centres' collection and actions) keeps it until it is done, also while it is logged out.
TEST_F(AccountTest, AConnectionAWorkerAsksThroughTheServicesGoesOnlyOnceTheWorkerIsDone) {
    ASSERT_TRUE(Load(LinkInfo(1) + StoredPair(1, 1)));
    FakeConnection* connection = Connection(1);
    // Shared, because the test and the worker read the flag after the connection object itself is
    // gone.
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    connection->m_pDestroyed = destroyed;
    IMainWindowService* window = m_dlg->GetServices();
    ASSERT_NE(window, nullptr);
    std::atomic<bool> inside{false}, sawItGo{false};
    std::thread worker([&] {
        window->AskConnections([&](IConnectionService* asked) {
            inside = true;
            // Stays inside until the connection is gone, or 3 s.
            for (int i = 0; i < 600 && !destroyed->load(); ++i)
                Sleep(5);
            // Taken while still inside the callback: true here would mean the connection went
            // while this worker was using it.
            sawItGo = destroyed->load();
            return asked != nullptr;
        });
    });
    // Waits up to 2000 × 5 ms = 10 s for the worker to enter the callback. If the logout started
    // earlier, it would have nobody to wait for and the test would show nothing.
    for (int i = 0; i < 2000 && !inside.load(); ++i)
        Sleep(5);
    ASSERT_TRUE(inside.load());
    // Has to block until the callback returns. The worker then uses up its full 600 × 5 ms, so a
    // passing run takes about 3 s here.
    EXPECT_TRUE(m_dlg->LogoutConnection(connection, TRUE));
    worker.join();
    EXPECT_FALSE(sawItGo.load()) << "the connection was freed while the worker used it";
    EXPECT_TRUE(destroyed->load());
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0);
}

TEST_F(AccountTest, ARunningRemoteWipeStopsSwitchAndUnforcedLogout) {
    ASSERT_TRUE(Load(LinkInfo(1) + StoredPair(1, 1)));
    FakeConnection* connection = Connection(1);
    // An entry naming the connection is enough to count as a running wipe; its second member stays
    // null here.
    m_dlg->m_RemoteWipeList.push_back({connection, nullptr});
    // The whole tree as text, so a single value changed or removed by a refused call would show in
    // the comparison.
    const std::string before = Dump();

    EXPECT_FALSE(m_dlg->SwitchNAS(connection));
    EXPECT_FALSE(m_dlg->LogoutConnection(connection, FALSE));
    EXPECT_EQ(Dump(), before);
    EXPECT_TRUE(connection->m_closes.empty()) << "the connection runs on";
    EXPECT_TRUE(fs::exists(Info(1)));
    // A refused call must also leave the removal state at none, or the program would look as if a
    // removal were still going on.
    EXPECT_EQ(m_dlg->m_nRemovalKind.load(), TELVA_REMOVAL_NONE);

    // TRUE forces the logout past the wipe entry that stopped the two calls above. The connection
    // is freed by it, so only the store and the array are looked at afterwards.
    EXPECT_TRUE(m_dlg->LogoutConnection(connection, TRUE)) << "the wipe itself removes it";
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0);
    EXPECT_FALSE(KeyExists(L"ConnectionInfo\\1"));
    EXPECT_FALSE(KeyExists(L"FolderPairInfo\\1"));
}

// The stored tree mixes values that must survive a switch with values bound to the old NAS: log
// positions, share address, NAS details, settings, team folders and the pair's shortcut name and
// filters. The dump further down is the full list of what may remain.
TEST_F(AccountTest, SwitchNASKeepsTheLinkAndThePairKeysAndDropsTheRest) {
    WriteFile(Shortcuts() + "/Sync A.lnk");
    ASSERT_TRUE(
        Load("[ConnectionInfo\\2]\n\"ProcessedMaxNotifyLogIdx64\"=sz:\"12\"\n"
             "\"ShareLinkAddr\"=sz:\"nas.example\"\n" +
             LinkInfo(2) + "[ConnectionInfo\\2\\LinkInfo\\NASInfo]\n\"AddressNUM\"=dword:0\n" +
             "[ConnectionInfo\\2\\Settings]\n\"SetNASConfig\"=dword:1\n" +
             "[ConnectionInfo\\2\\Settings\\Mode]\n\"SyncModeType\"=dword:1\n" +
             StoredPair(5, 2,
                        "\"LastRefreshCacheTime\"=sz:\"1700000000\"\n\"ProcessedMaxLogIdx64\"=sz:\"99\"\n"
                        "\"QuickAccessName\"=sz:\"Sync A\"\n\"SlaveID\"=sz:\"n1\"\n"
                        "\"NotSyncFolders\"=sz:\"a\"\n\"NotSyncFiles\"=sz:\"\"\n"
                        "\"NotShowEmptyFolderCheck\"=dword:1\n\"VolumePath\"=sz:\"\\\\\\\\?\\\\Volume\"\n") +
             "[FolderPairInfo\\5\\TeamFolder]\n[FolderPairInfo\\5\\TeamFolder\\t1]\n"
             "\"ProcessedMaxLogIdx64\"=sz:\"3\"\n"));
    FakeConnection* connection = Connection(2);
    connection->m_bLANSyncActive = true;
    m_dlg->m_SyncNowList.push_back({connection});
    // Never put into m_ConnectionArray, so it stands for a connection the switch must not touch,
    // and the test frees it itself.
    auto* other = new FakeConnection;
    m_dlg->m_SyncNowList.push_back({other});
    const FILETIME changed = TelvaSecondsToFileTime(1700000000);
    // Pair 5 belongs to the switched connection and 9 does not. Only the second entry stays,
    // stored as path, pair number and seconds: "Z:\b.txt,9,1700000000".
    m_dlg->m_ChangedFileHistory = {{5, changed, L"Z:\\a.txt"}, {9, changed, L"Z:\\b.txt"}};
    // Each thread has its own closing message, so the recorded messages tell which one was asked
    // to end.
    FakeConnectionThread share(m_dlg->m_pShareUserThread, connection, WM_USER + 1700);
    FakeConnectionThread camera(m_dlg->m_pCameraImportThread, other, WM_USER + 500);

    ASSERT_TRUE(m_dlg->SwitchNAS(connection));

    // Secrets are masked, so the password shows only its length: the 12 bytes LinkInfo stores
    // become hex(12):*. SyncInfoPath stays in the pair's key although the folder it names is
    // deleted.
    EXPECT_EQ(Dump(true),
              "[ChangedFileHistory]\n\"Count\"=dword:1\n"
              "\"Path1\"=sz:\"Z:\\\\b.txt,9,1700000000\"\n"
              "[ConnectionInfo]\n[ConnectionInfo\\2]\n[ConnectionInfo\\2\\LinkInfo]\n"
              "\"Enabled\"=dword:1\n\"IPAddress\"=sz:\"192.168.1.20\"\n\"LocalUserID\"=sz:\"local-1\"\n"
              "\"NasID\"=sz:\"uid-1\"\n\"NasSUID\"=sz:\"nas-1\"\n\"Password\"=hex(12):*\n"
              "\"PCName\"=sz:\"PC-1\"\n\"Port\"=dword:8080\n\"UserName\"=sz:\"ann\"\n"
              "[FolderPairInfo]\n[FolderPairInfo\\5]\n\"ConnectionID\"=dword:2\n\"Enable\"=dword:1\n"
              "\"MonitoredPath\"=sz:\"" +
                  Esc(Win(m_local + "/pair5")) +
                  "\"\n\"Privilege\"=dword:2\n\"ShareFolderPath\"=sz:\"/home/.Telva\"\n"
                  "\"SyncInfoPath\"=sz:\"" +
                  Esc(Win(Info(5))) + "\"\n");
    ASSERT_EQ(m_dlg->m_ChangedFileHistory.size(), 1u) << "the recently changed files of its pairs go";
    EXPECT_EQ(m_dlg->m_ChangedFileHistory[0].unSessionID, 9u);
    EXPECT_FALSE(fs::exists(Info(5))) << "the information folder goes";
    EXPECT_FALSE(fs::exists(Shortcuts() + "/Sync A.lnk"));
    EXPECT_TRUE(fs::exists(m_local + "/pair5")) << "the local folder stays";
    // One entry means that the connection was closed exactly once, with TRUE as the argument.
    EXPECT_EQ(connection->m_closes, (std::vector<BOOL>{TRUE}));
    EXPECT_EQ(connection->m_nLANSyncDisables, 1);
    EXPECT_TRUE(share.Ended()) << "the share thread working for it was closed";
    // The closing message is the only one the thread got, so it was neither asked twice nor sent
    // anything else first.
    EXPECT_EQ(share.m_received, (std::vector<UINT>{WM_USER + 1700}));
    EXPECT_FALSE(camera.Ended()) << "a thread working for another connection stays";
    ASSERT_EQ(m_dlg->m_SyncNowList.size(), 1u);
    EXPECT_EQ(m_dlg->m_SyncNowList[0].pConnection, other);
    EXPECT_EQ(Logged(L"CTelvaDlg::SwitchNAS(Close ShareUserThread)"), 1);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1) << "the connection is kept for the new NAS";
    // The camera thread still holds this pointer, but its destructor only posts a message and
    // joins, and never follows it.
    delete other;
}

// Connection 3 has link values and settings but no FolderPairInfo key. The switch has to refuse
// before it closes the connection or removes a value, which is why both the dump and m_closes are
// compared.
TEST_F(AccountTest, SwitchNASWithoutPairsDeletesNothing) {
    ASSERT_TRUE(Load("[ConnectionInfo\\3]\n\"ShareLinkAddr\"=sz:\"nas.example\"\n" + LinkInfo(3) +
                     "[ConnectionInfo\\3\\Settings\\Mode]\n\"SyncModeType\"=dword:1\n"));
    FakeConnection* connection = Connection(3);
    const std::string before = Dump();
    EXPECT_FALSE(m_dlg->SwitchNAS(connection));
    EXPECT_EQ(Dump(), before);
    EXPECT_TRUE(connection->m_closes.empty());
    // A null connection is refused with FALSE rather than followed.
    EXPECT_FALSE(m_dlg->SwitchNAS(nullptr));
}

// Connections 1 and 2 share one spelling of the account and 3 differs only in its capital A. After
// the first logout one exact match is left and the key stays; after the second there is none and
// the key goes, although 3 is still there.
TEST_F(AccountTest, TheAccountKeyGoesWithTheLastConnectionThatNamesItExactly) {
    // Manual reset, so the signal set during the logout is still there when it is polled
    // afterwards with a zero timeout.
    HANDLE trigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_app->m_hTriggerEvent = trigger;
    WriteFile(m_local + "/pair1/kept.txt", "mine");
    ASSERT_TRUE(Load(LinkInfo(1) + LinkInfo(2) + LinkInfo(3) + StoredPair(1, 1) + StoredPair(2, 2) +
                     StoredPair(3, 3) + "[OzidInformation\\ann@example.com]\n\"AccessToken\"=hex:01\n"));
    FakeConnection* first = Connection(1, L"ann@example.com");
    FakeConnection* second = Connection(2, L"ann@example.com");
    Connection(3, L"Ann@example.com");

    ASSERT_TRUE(m_dlg->LogoutConnection(first, FALSE));
    EXPECT_TRUE(KeyExists(L"OzidInformation\\ann@example.com")) << "the second connection still names it";
    EXPECT_FALSE(KeyExists(L"ConnectionInfo\\1"));
    EXPECT_FALSE(KeyExists(L"FolderPairInfo\\1"));
    EXPECT_FALSE(fs::exists(Info(1)));
    // Compares the content and not just the existence, so a file emptied or written anew would be
    // noticed too.
    EXPECT_EQ(
        std::string(std::istreambuf_iterator<char>(std::ifstream(m_local + "/pair1/kept.txt").rdbuf()), {}),
        "mine")
        << "local files stay";
    EXPECT_EQ(WaitForSingleObject(trigger, 0), WAIT_OBJECT_0) << "the shell extension's clients are told";
    EXPECT_EQ(m_dlg->m_nStatusRefresh.load(), 1);
    EXPECT_EQ(m_dlg->m_nRemovalKind.load(), TELVA_REMOVAL_NONE);
    EXPECT_EQ(m_window->m_nActivityUpdates, 1);

    ASSERT_TRUE(m_dlg->LogoutConnection(second, FALSE));
    EXPECT_FALSE(KeyExists(L"OzidInformation\\ann@example.com"))
        << "a name that differs in case is another account";
    // Counted over both logouts: a single line shows that the first one did not try to delete the
    // key.
    EXPECT_EQ(Logged(L"CTelvaDlg::LogoutConnection(reference == 0 delete Ozid reg("), 1);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    EXPECT_TRUE(KeyExists(L"ConnectionInfo\\3"));
    EXPECT_EQ(Logged(L"[NAS-2] Remove NAS "), 1);
    CloseHandle(trigger);
}

TEST_F(AccountTest, TheHistoryOfARemovedConnectionGoesWithIt) {
    ASSERT_TRUE(Load(LinkInfo(1) + LinkInfo(3) + StoredPair(1, 1) + StoredPair(3, 3)));
    CDBLog history;
    history.InitDBLog(m_app->m_dataFolder + L"FileUpdateLog.db", 0);
    ASSERT_TRUE(history.IsOpen());
    // Writes rows for connections 1, 3 and 1, so the removal has to take more than the first match
    // and step over the row between them.
    for (int n : {1, 3, 1})
        ASSERT_TRUE(history.WriteLog(n, n, 0, L"Z:\\l", L"/home", L"\\", L"a.txt", L"", 1, 1,
                                     L"2024-01-02 03:04:05"));
    // Only lent: the log is a local of this test.
    m_dlg->m_pFileUpdateLog = &history;
    const FILETIME changed = TelvaSecondsToFileTime(1700000000);
    m_dlg->m_ChangedFileHistory = {{1, changed, L"Z:\\a.txt"}, {3, changed, L"Z:\\b.txt"}};
    Connection(3);

    ASSERT_TRUE(m_dlg->LogoutConnection(Connection(1), FALSE));
    // Taken back before the local log is destroyed, since the controller lives on until TearDown.
    m_dlg->m_pFileUpdateLog = nullptr;
    sqlite3* db = nullptr;
    // Reads the file through a connection of its own, so the check sees what was stored and does
    // not depend on CDBLog.
    ASSERT_EQ(sqlite3_open_v2((ScratchFolder("data") + "/FileUpdateLog.db").c_str(), &db,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT Connection_ID FROM LogFileInfo", -1, &statement, nullptr),
              SQLITE_OK);
    std::vector<int> left;
    while (sqlite3_step(statement) == SQLITE_ROW)
        left.push_back(sqlite3_column_int(statement, 0));
    // The statement has to be finalized first; sqlite3_close refuses to close a database with open
    // statements.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(left, (std::vector<int>{3}));
    ASSERT_EQ(m_dlg->m_ChangedFileHistory.size(), 1u);
    EXPECT_EQ(m_dlg->m_ChangedFileHistory[0].unSessionID, 3u);
}

// When the sync root cannot be released, the logout has to undo itself: it returns FALSE, leaves
// the store as it was and starts the already closed connection again with both pairs.
TEST_F(AccountTest, AConnectionWhoseSyncRootStaysRegisteredIsReopened) {
    ASSERT_TRUE(Load(LinkInfo(4) + StoredPair(6, 4) + StoredPair(7, 4)));
    FakeConnection* connection = Connection(4);
    connection->m_bFailSyncRootRelease = true;
    // The login repeats the values LinkInfo stored, so link values written from it while reopening
    // leave the dump unchanged.
    connection->m_login.strPCName = L"PC-1";
    connection->m_login.strLoginAddress = L"192.168.1.20";
    connection->m_login.strNasID = L"uid-1";
    connection->m_login.strNasSUID = L"nas-1";
    connection->m_login.strLocalUserID = L"local-1";
    connection->m_login.strUserName = L"ann";
    const std::string before = Dump();

    EXPECT_FALSE(m_dlg->LogoutConnection(connection, FALSE));
    EXPECT_EQ(Dump(), before) << "nothing of it is removed";
    std::vector<UINT32> sessions;
    connection->GetSessionIDList(sessions);
    EXPECT_EQ(sessions, (std::vector<UINT32>{6, 7})) << "its pairs run again";
    // One start, with TRUE, so the connection was not opened a second time for its second pair.
    EXPECT_EQ(connection->m_starts, (std::vector<BOOL>{TRUE}));
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    EXPECT_TRUE(fs::exists(Info(6)));
}

TEST_F(AccountTest, OnlyTheProgramsOwnFilesAreDeleted) {
    // Pair 1: stored paths that lead elsewhere. Pair 2: the program's own files.
    const std::string outside = ScratchFolder("elsewhere");
    WriteFile(outside + "/precious.txt");
    // The target of pair 1's shortcut name: "..\x" plus ".lnk", taken from the Quick Access
    // folder, leads one level up to data/x.lnk.
    WriteFile(ScratchFolder("data") + "/x.lnk");
    // Names an icon of the user's, unlike the file SetFolderIcon writes for pair 2, so the two
    // cases differ in content and not in name.
    WriteFile(m_local + "/pair1/desktop.ini", "[.ShellClassInfo]\r\nIconFile=C:\\Users\\ann\\me.ico\r\n");
    WriteFile(Shortcuts() + "/Sync B.lnk");
    const std::string escape = m_infoRoot + "/../../elsewhere";
    // Pair 1's information path begins with the text of the information root, yet its two ".."
    // steps lead from data/FolderPairs up to the folder beside data. A comparison of prefixes
    // alone would accept it. Its local path also ends in a backslash, so joining a file name to it
    // must cope with that.
    ASSERT_TRUE(
        Load(LinkInfo(1) +
             "[FolderPairInfo\\1]\n\"ConnectionID\"=dword:1\n\"Enable\"=dword:1\n\"Privilege\"=dword:2\n"
             "\"SyncInfoPath\"=sz:\"" +
             Esc(Win(m_infoRoot) + L"\\..\\..\\elsewhere") + "\"\n\"MonitoredPath\"=sz:\"" +
             Esc(Win(m_local + "/pair1")) +
             "\\\\\"\n\"ShareFolderPath\"=sz:\"/home/x\"\n\"QuickAccessName\"=sz:\"..\\\\x\"\n" +
             StoredPair(2, 1, "\"QuickAccessName\"=sz:\"Sync B\"\n")));
    // Comes after Load, because StoredPair makes the folder this writes into.
    ASSERT_FALSE(TelvaUtils::SetFolderIcon(Win(m_local + "/pair2").c_str(), L"Telva.ico", 0).IsEmpty());
    ASSERT_TRUE(fs::exists(m_local + "/pair2/desktop.ini"));

    ASSERT_TRUE(m_dlg->LogoutConnection(Connection(1), FALSE));
    EXPECT_TRUE(fs::exists(outside + "/precious.txt")) << "an information folder outside the root";
    EXPECT_TRUE(fs::exists(ScratchFolder("data") + "/x.lnk")) << "a shortcut name that leaves its folder";
    EXPECT_TRUE(fs::exists(m_local + "/pair1/desktop.ini")) << "the user's own folder settings";
    EXPECT_FALSE(fs::exists(m_local + "/pair2/desktop.ini")) << "the program wrote this one";
    EXPECT_FALSE(fs::exists(Shortcuts() + "/Sync B.lnk"));
    EXPECT_FALSE(fs::exists(Info(2)));
    EXPECT_EQ(Logged(L"information folder outside the information root kept"), 1);
    EXPECT_EQ(Logged(L"shortcut name that is no plain name kept"), 1);
}

TEST_F(AccountTest, TokensAreStoredSealedAndFoundInTheList) {
    // Without an account name there is no key to write, so the call fails.
    EXPECT_FALSE(m_dlg->UpdateOzidTokens({L"", L"a", L"r"}));
    ASSERT_TRUE(m_dlg->UpdateOzidTokens({L"ann@example.com", L"access-é", L"refresh-1"}));
    CConfigKey key;
    ASSERT_EQ(key.Open(CString(TEST_ROOT) + L"\\OzidInformation\\ann@example.com"), ERROR_SUCCESS);
    CString access, refresh;
    // The account name is passed along with the value name when a secret is read back; the plain
    // text returned must equal what was handed in.
    EXPECT_TRUE(key.QuerySecret(L"AccessToken", L"ann@example.com", access));
    EXPECT_TRUE(key.QuerySecret(L"RefreshToken", L"ann@example.com", refresh));
    EXPECT_EQ(access, L"access-é") << "a token that is not ASCII survives";
    EXPECT_EQ(refresh, L"refresh-1");
    key.Close();

    // An empty token deletes the key; the list keeps what it had for this run.
    ASSERT_TRUE(m_dlg->UpdateOzidTokens({L"ann@example.com", L"new", L""}));
    // The call reports success for a deletion too. One empty token out of two is enough: the
    // access token "new" is not stored either.
    EXPECT_FALSE(KeyExists(L"OzidInformation\\ann@example.com"));
    OzidTokenInfo found{L"ann@example.com", L"", L""};
    ASSERT_TRUE(m_dlg->FindOzidTokens(&found));
    // Still the first token and not "new", so the incomplete update left the list entry alone.
    EXPECT_EQ(found.strAccessToken, L"access-é");
    EXPECT_EQ(found.strRefreshToken, L"refresh-1");
    // The name goes in and the tokens come out. On a miss the record must stay untouched, which
    // the preset "keep" makes visible.
    OzidTokenInfo missing{L"bob@example.com", L"keep", L""};
    EXPECT_FALSE(m_dlg->FindOzidTokens(&missing));
    EXPECT_EQ(missing.strAccessToken, L"keep");
}

// The connections reach the account service's host and the kept tokens only through the
// main window's services.
TEST_F(AccountTest, TheConnectionsFindAndKeepTheTokensThroughTheMainWindow) {
    IMainWindowService* window = m_dlg->GetServices();
    ASSERT_NE(window, nullptr);
    // Regions count from 1 and the array from 0, so region 2 reads strHost[1]. Region 1 has no
    // host set by this test and gives the built-in one.
    m_dlg->m_OzidService.strHost[1] = L"account-2.test:8443";
    m_dlg->m_CurrentSettings.nRegion = 2;
    EXPECT_EQ(window->OzidHost(), L"account-2.test:8443");
    m_dlg->m_CurrentSettings.nRegion = 1;
    EXPECT_EQ(window->OzidHost(), TELVA_ACCOUNT_HOST_REGION_1);

    // Tokens stored through the services are found by the controller and, below, the other way
    // round: both work on one list.
    ASSERT_TRUE(window->UpdateOzidTokens({L"ann@example.com", L"access-1", L"refresh-1"}));
    OzidTokenInfo found{L"ann@example.com", L"", L""};
    ASSERT_TRUE(m_dlg->FindOzidTokens(&found));
    EXPECT_EQ(found.strRefreshToken, L"refresh-1");
    ASSERT_TRUE(m_dlg->UpdateOzidTokens({L"ann@example.com", L"access-2", L"refresh-2"}));
    found = {L"ann@example.com", L"", L""};
    ASSERT_TRUE(window->FindOzidTokens(&found));
    EXPECT_EQ(found.strAccessToken, L"access-2");
    OzidTokenInfo missing{L"bob@example.com", L"", L""};
    EXPECT_FALSE(window->FindOzidTokens(&missing));
}

TEST_F(AccountTest, ANameDifferingInCaseIsANewEntryButRenewsTheConnection) {
    ASSERT_TRUE(Load(LinkInfo(1)));
    FakeConnection* connection = Connection(1, L"ann@example.com");
    connection->m_bAccountRenewal = TRUE;
    // Any value but zero, so that the reset to 0 can be seen.
    connection->m_llLastDeviceQuery = 1234;
    ASSERT_TRUE(m_dlg->UpdateOzidTokens({L"ann@example.com", L"a1", L"r1"}));
    ASSERT_TRUE(m_dlg->UpdateOzidTokens({L"ANN@example.com", L"a2", L"r2"}));
    // The list compares names exactly, so two spellings make two entries, and the lookup below
    // still finds "a1" under the first.
    EXPECT_EQ(m_dlg->m_OzidTokens.size(), 2u);
    EXPECT_FALSE(connection->m_bAccountRenewal);
    EXPECT_EQ(connection->m_llLastDeviceQuery, 0);
    OzidTokenInfo first{L"ann@example.com", L"", L""};
    ASSERT_TRUE(m_dlg->FindOzidTokens(&first));
    EXPECT_EQ(first.strAccessToken, L"a1");

    // The same account again replaces its entry.
    ASSERT_TRUE(m_dlg->UpdateOzidTokens({L"ann@example.com", L"a3", L"r3"}));
    EXPECT_EQ(m_dlg->m_OzidTokens.size(), 2u);
    ASSERT_TRUE(m_dlg->FindOzidTokens(&first));
    EXPECT_EQ(first.strAccessToken, L"a3");
}

TEST_F(AccountTest, AFailedTokenWriteIsAFailureYetTheListIsUpdated) {
    // Makes writes below the account tree fail with ERROR_DISK_FULL, which is the 112 expected in
    // the log line.
    win32test::FailRegistryWrites(std::wstring(TEST_ROOT) + L"\\OzidInformation", ERROR_DISK_FULL);
    EXPECT_FALSE(m_dlg->UpdateOzidTokens({L"ann@example.com", L"a1", L"r1"}));
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateOzidTokens Fail to update Ozid access token to registry(112)"), 1);
    // The list is filled in spite of the failure, so the tokens can still be found in this run
    // though the caller was told FALSE.
    OzidTokenInfo found{L"ann@example.com", L"", L""};
    EXPECT_TRUE(m_dlg->FindOzidTokens(&found));
    EXPECT_EQ(found.strRefreshToken, L"r1");
}

TEST_F(AccountTest, ClearUnsedOzidKeepsAnAccountAConnectionNames) {
    ASSERT_TRUE(Load("[OzidInformation\\ann@example.com]\n\"AccessToken\"=hex:01\n"
                     "[OzidInformation\\bob@example.com]\n\"AccessToken\"=hex:01\n"));
    Connection(1, L"ann@example.com");
    m_dlg->ClearUnsedOzid(L"ann@example.com");
    m_dlg->ClearUnsedOzid(L"bob@example.com");
    // An empty name added to the account path would leave the parent key itself, so it must delete
    // nothing; the last check below covers that.
    m_dlg->ClearUnsedOzid(L"");
    EXPECT_TRUE(KeyExists(L"OzidInformation\\ann@example.com"));
    EXPECT_FALSE(KeyExists(L"OzidInformation\\bob@example.com"));
    EXPECT_TRUE(KeyExists(L"OzidInformation"));
}

// An account name is the account service's answer: one with a separator would name
// another key (a trailing one the whole account tree), so it names none.
TEST_F(AccountTest, AnAccountNameWithASeparatorReachesNoOtherKey) {
    const std::string accounts = "[OzidInformation\\ann@example.com]\n\"AccessToken\"=hex:01\n"
                                 "[OzidInformation\\bob@example.com]\n\"AccessToken\"=hex:01\n";
    ASSERT_TRUE(Load(LinkInfo(1) + StoredPair(1, 1) + accounts));
    const std::string before = Dump();
    // The third name is an existing account plus a separator, which could open or delete bob's own
    // key.
    for (const CString& name : {CString(L"\\"), CString(L"\\\\"), CString(L"bob@example.com\\")}) {
        // An empty refresh token takes the path that deletes the key and the next call the one
        // that writes it, so both are tried with each name.
        EXPECT_FALSE(m_dlg->UpdateOzidTokens({name, L"a1", L""})) << name.GetString();
        EXPECT_FALSE(m_dlg->UpdateOzidTokens({name, L"a1", L"r1"})) << name.GetString();
        m_dlg->ClearUnsedOzid(name);
        EXPECT_EQ(Dump(), before) << name.GetString();
    }
    OzidTokenInfo found{L"\\", L"", L""};
    EXPECT_FALSE(m_dlg->FindOzidTokens(&found)) << "nothing of it is kept";

    // Logging out is the other way to an account key's deletion, with the name taken from the
    // connection instead of a caller.
    ASSERT_TRUE(m_dlg->LogoutConnection(Connection(1, L"\\"), FALSE));
    EXPECT_TRUE(KeyExists(L"OzidInformation\\ann@example.com"));
    EXPECT_TRUE(KeyExists(L"OzidInformation\\bob@example.com"));
}

TEST_F(AccountTest, OpenDialogsAreListedOncePerRegistration) {
    // Plain numbers serve as handles, as the list is only compared here and no window is needed.
    const HWND a = reinterpret_cast<HWND>(0x10);
    const HWND b = reinterpret_cast<HWND>(0x20);
    m_dlg->RegisterOpenDialog(a);
    m_dlg->RegisterOpenDialog(b);
    m_dlg->RegisterOpenDialog(a);
    m_dlg->RegisterOpenDialog(nullptr);
    m_dlg->UnregisterOpenDialog(a);
    m_dlg->UnregisterOpenDialog(reinterpret_cast<HWND>(0x30));
    // The list was a, b, a, with null ignored. Unregistering a takes out its first entry only and
    // the unknown 0x30 changes nothing, which leaves b, a.
    EXPECT_EQ(m_dlg->GetOpenDialogs(), (std::vector<HWND>{b, a}));

    // While the program shuts down nothing waits for the mutex another thread holds.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        // Held by another thread on purpose: a Windows mutex lets its owner in again, so holding
        // it on this thread would block nothing.
        WaitForSingleObject(m_dlg->m_hDialogMutex, INFINITE);
        SetEvent(held);
        WaitForSingleObject(release, 10000);
        // Only the thread that owns a mutex can release it, so this has to happen inside the
        // holder.
        ReleaseMutex(m_dlg->m_hDialogMutex);
    });
    WaitForSingleObject(held, 5000);
    // Set once the mutex is known to be held. The calls below must then go ahead without it
    // instead of waiting for the holder.
    m_dlg->m_bExiting = TRUE;
    m_dlg->UnregisterOpenDialog(b);
    m_dlg->UnregisterOpenDialog(a);
    EXPECT_TRUE(m_dlg->GetOpenDialogs().empty());
    SetEvent(release);
    // The holder waits on the release event, so it must have ended before the handles are closed.
    holder.join();
    CloseHandle(held);
    CloseHandle(release);
}

} // namespace
} // namespace configtest
