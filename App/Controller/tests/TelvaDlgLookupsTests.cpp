// The controller's look-ups over fake connections and pairs, its change monitors, the
// removal of a folder pair with what it leaves behind, pausing all pairs and the exit.
#include "ConfigFixture.h"

#include "ConfigKey.h"
#include "DBLog.h"
#include "DirMonitor.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Registry.h"
#include "User.h"
#include "UserTestHooks.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace configtest {
namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;
namespace fs = std::filesystem;

// Puts fake connections straight into the controller's m_ConnectionArray, so a look-up can be
// tested without a stored configuration. The ids, paths and flags a test gives here are what the
// controller finds.
class LookupTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        m_local = ScratchFolder("local");
    }

    // Connection n of the controller, with a session for each pair given.
    FakeConnection* Connection(UINT32 n, const std::vector<FolderPairInfo>& pairs = {}) {
        // Allocated with new because the array keeps the bare pointer: the connection has to
        // outlive this helper.
        auto* connection = new FakeConnection;
        connection->m_unConnectionID = n;
        connection->m_strRegPath.Format(L"%s\\ConnectionInfo\\%d", TEST_ROOT, n);
        connection->m_strServerName.Format(L"NAS-%d", n);
        for (const FolderPairInfo& pair : pairs)
            connection->AddSession(pair);
        // The array key and m_unConnectionID are the same number, so a look-up by id and one
        // through the connection agree.
        m_dlg->m_ConnectionArray.Add(n, connection);
        return connection;
    }
    // A pair as the controller would hold it: m is the session id, n the connection id. It starts
    // enabled, so a test of a disabled pair has to clear nEnable before it hands the pair over.
    // The local path is kept as written, with or without a closing separator, and the tests use
    // both forms.
    static FolderPairInfo PairAt(UINT32 m, UINT32 n, const CString& local, const CString& share = L"/Public",
                                 const CString& sub = L"") {
        FolderPairInfo pair;
        pair.unSessionID = m;
        pair.unConnectionID = n;
        pair.nEnable = 1;
        pair.strMonitoredPath = local;
        pair.strShareFolderPath = share;
        pair.strShareSubFolderPath = sub;
        return pair;
    }
    // Scratch folders have POSIX paths on disk, while the controller is given Windows paths; file
    // checks use the first form and controller calls the second.
    std::wstring Win(const std::string& posix) const { return win32::PosixToWindowsPath(posix); }
    std::string Info(int m) const { return m_infoRoot + "/" + std::to_string(m); }

    std::string m_local;
};

TEST_F(LookupTest, AFolderOverlapsAPairWhenOneHoldsTheOther) {
    // Disabled before the session is made from it, so that D:\Off can show that such a pair is
    // passed over.
    FolderPairInfo disabled = PairAt(3, 1, L"D:\\Off\\");
    disabled.nEnable = 0;
    Connection(1, {PairAt(1, 1, L"C:\\AB\\"), disabled});
    EXPECT_FALSE(m_dlg->IsPathInSyncedFolders(L"C:\\A"))
        << "both end with a separator before they are compared";
    Connection(2, {PairAt(2, 2, L"C:\\A\\B")});
    const struct {
        LPCWSTR path;
        bool overlaps;
    } cases[] = {
        {L"C:\\A", true},        // the pair C:\A\B lies inside it
        {L"C:\\AB", true},       // the pair itself
        {L"c:\\ab\\x\\y", true}, // inside a pair, in any case
        {L"C:\\A\\B\\C", true},
        {L"C:\\ABC", false}, // a neighbour of C:\AB
        {L"D:\\Off", false}, // only enabled pairs count
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_dlg->IsPathInSyncedFolders(c.path), c.overlaps) << c.path;

    // The stale entry must be gone afterwards, so the list is replaced and not appended to. The
    // paths come back as they were stored, one with its separator and one without, and the
    // disabled pair is missing.
    std::vector<CString> folders = {L"stale"};
    m_dlg->CollectAllLocalFolders(folders);
    EXPECT_EQ(folders, (std::vector<CString>{L"C:\\AB\\", L"C:\\A\\B"}));
}

TEST_F(LookupTest, SessionsAndConnectionsAreFoundByPointerIdAndPath) {
    FakeConnection* first = Connection(1, {PairAt(1, 1, L"C:\\Sync\\")});
    FakeConnection* second = Connection(2, {PairAt(7, 2, L"C:\\Work")});
    first->m_unMaxFileListCount = 500;
    FakeSession* work = second->Session(7);
    // A stopping pair is still found; only canRun tells the caller that it must not start work.
    // The -1 below shows that the look-up really writes the value.
    work->m_bStopAction = TRUE;
    int canRun = -1;
    EXPECT_TRUE(m_dlg->FindSessionById(7, &canRun));
    EXPECT_EQ(canRun, 0) << "the pair must stop";
    EXPECT_TRUE(m_dlg->FindSessionById(1, &canRun));
    EXPECT_EQ(canRun, 1);
    // Id 0 is no session, and an unknown id is answered with false as well.
    EXPECT_FALSE(m_dlg->FindSessionById(0, &canRun));
    EXPECT_FALSE(m_dlg->FindSessionById(9, &canRun));
    EXPECT_TRUE(m_dlg->IsSessionValid(work));
    // This session is alive but belongs to no connection of the controller, so a pointer counts as
    // valid by membership and not by being non-null.
    FakeSession stranger;
    EXPECT_FALSE(m_dlg->IsSessionValid(&stranger));
    // The path is matched without regard to case but only at a folder boundary: C:\Work holds
    // C:\Work\a.txt and not C:\Workshop\a.txt, although the pair was stored without a closing
    // separator.
    EXPECT_EQ(m_dlg->FindSessionByPath(L"c:\\work\\a.txt"), work);
    EXPECT_EQ(m_dlg->FindSessionByPath(L"C:\\Workshop\\a.txt"), nullptr);
    EXPECT_EQ(m_dlg->GetMaxFileListCount(1), 500u);
    // An unknown connection gives 0, not the limit of some other connection.
    EXPECT_EQ(m_dlg->GetMaxFileListCount(5), 0u);

    EXPECT_TRUE(m_dlg->IsConnectionValid(second));
    // Not in the array, so it is valid only while m_pSetupConnection points to it.
    FakeConnection setup;
    EXPECT_FALSE(m_dlg->IsConnectionValid(&setup));
    m_dlg->m_pSetupConnection = &setup;
    EXPECT_TRUE(m_dlg->IsConnectionValid(&setup)) << "the connection being set up";
    EXPECT_EQ(m_dlg->GetServices()->GetSetupConnection(), &setup);
    m_dlg->m_pSetupConnection = nullptr;
    // With no setup in progress m_pSetupConnection is null too, and a null argument must not pass
    // by being equal to it.
    EXPECT_FALSE(m_dlg->IsConnectionValid(nullptr));

    // The first connection has only a UID, the second a UID and a key. So key-2 finds the second
    // although the UID is another one, while key-9 has nothing to be compared with on the first
    // and its UID decides.
    first->m_strNASUID = L"nas-1";
    second->m_strNASUID = L"nas-2";
    second->m_strNASCUID = L"key-2";
    EXPECT_TRUE(m_dlg->IsNasAlreadyLinked(L"nas-1", L""));
    EXPECT_TRUE(m_dlg->IsNasAlreadyLinked(L"other", L"key-2")) << "the device key decides when both have one";
    EXPECT_TRUE(m_dlg->IsNasAlreadyLinked(L"nas-1", L"key-9"))
        << "the first connection has no key of its own";
    // The UID is compared with its case, unlike the folder paths.
    EXPECT_FALSE(m_dlg->IsNasAlreadyLinked(L"NAS-1", L""));
    // Without a UID the answer is no, even though key-2 belongs to the second connection.
    EXPECT_FALSE(m_dlg->IsNasAlreadyLinked(L"", L"key-2"));
}

TEST_F(LookupTest, LanSyncReasonsComeInTheirOrder) {
    // Each row after the first has more flags set than the one before, so the first condition that
    // fails names the reason. The third row lacks the last two flags and reports the missing SSL;
    // only when that is there does the fourth row get to the model.
    const struct {
        ConnectionLanSyncState state;
        UINT text;
    } cases[] = {
        {{FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}, IDS_LAN_SYNC_NAS_OFFLINE},
        {{TRUE, FALSE, TRUE, TRUE, FALSE, FALSE}, IDS_LAN_SYNC_NAS_TOO_OLD},
        {{TRUE, TRUE, TRUE, TRUE, FALSE, FALSE}, IDS_LAN_SYNC_NO_SSL},
        {{TRUE, TRUE, TRUE, TRUE, TRUE, FALSE}, IDS_LAN_SYNC_MODEL_UNSUPPORTED},
    };
    FakeConnection* connection = Connection(4);
    for (const auto& c : cases) {
        connection->m_lanSyncState = c.state;
        EXPECT_EQ(m_dlg->GetLanSyncUnavailableReason(4), TelvaLoadString(c.text)) << c.text;
    }
    // No connection has the key 9, so there is no state to judge and a fixed text is returned.
    EXPECT_EQ(m_dlg->GetLanSyncUnavailableReason(9), L"This NAS model is not supported.") << "an unknown key";

    connection->m_strDisplayName = L"Office";
    // No display name is set here, so the list must fall back to the server name, NAS-6.
    FakeConnection* plain = Connection(6);
    plain->m_lanSyncState = {TRUE, TRUE, TRUE, FALSE, TRUE, TRUE};
    int selected = 0;
    // Both maps start with an entry that matches no connection, to show that they are emptied
    // before they are filled.
    std::map<int, CString> all = {{1, L"stale"}}, lan = {{1, L"stale"}};
    m_dlg->CollectLanSyncConnectionLists(&selected, &all, &lan);
    EXPECT_EQ(all, (std::map<int, CString>{{4, L"Office"}, {6, L"NAS-6"}}));
    EXPECT_EQ(lan, (std::map<int, CString>{{4, L"Office"}}))
        << "the last case of the table can; the second lacks its LAN-sync identity";
    // The selection is a connection id and may be one that is missing from the LAN list, as 6 is
    // here.
    EXPECT_EQ(selected, 6);
}

TEST_F(LookupTest, TheRecycleBinOfAnItemFollowsItsPair) {
    // The bin sits directly below the first part of the share path, and what follows that part is
    // repeated inside it: /home/.Telva with /Team and the local d\a.txt gives
    // /home/@Recycle/.Telva/Team/d. The item path is the same without @Recycle. In the last two
    // rows the NAS path supplies the place and the local path only picks the pair; a NAS path that
    // already starts with the sub-folder does not get it twice.
    const struct {
        const char* name;
        CString share, sub;
        bool team;
        CString local, nas;
        CString folder, leaf, item;
    } cases[] = {
        {"a file at the top of a plain pair", L"/Public", L"", false, L"C:\\Sync\\a.txt", L"",
         L"/Public/@Recycle", L"a.txt", L"/Public/a.txt"},
        {"in a sub-folder of a plain pair", L"/Public", L"", false, L"C:\\Sync\\d\\e\\a.txt", L"",
         L"/Public/@Recycle/d/e", L"a.txt", L"/Public/d/e/a.txt"},
        {"a folder, its separator dropped", L"/Public", L"/Docs", false, L"C:\\Sync\\d\\", L"",
         L"/Public/@Recycle/Docs", L"d", L"/Public/Docs/d"},
        {"a pair of a share's sub-folder", L"/Public", L"/Docs", false, L"C:\\Sync\\d\\a.txt", L"",
         L"/Public/@Recycle/Docs/d", L"a.txt", L"/Public/Docs/d/a.txt"},
        {"the home sync folder", L"/home/.Telva", L"", true, L"C:\\Sync\\a.txt", L"",
         L"/home/@Recycle/.Telva", L"a.txt", L"/home/.Telva/a.txt"},
        {"a team folder below it", L"/home/.Telva", L"/Team", true, L"C:\\Sync\\d\\a.txt", L"",
         L"/home/@Recycle/.Telva/Team/d", L"a.txt", L"/home/.Telva/Team/d/a.txt"},
        {"a NAS path given below the pair", L"/Public", L"/Docs", false, L"C:\\Sync\\x", L"/d/a.txt",
         L"/Public/@Recycle/Docs/d", L"a.txt", L"/Public/Docs/d/a.txt"},
        {"a NAS path given with the sub-folder", L"/Public", L"/Docs", false, L"C:\\Sync\\x", L"Docs/a.txt",
         L"/Public/@Recycle/Docs", L"a.txt", L"/Public/Docs/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection deleted at the end of the previous round is still listed, so it has to be
        // dropped before a look-up can reach it.
        m_dlg->m_ConnectionArray.RemoveAll();
        FakeConnection* connection = Connection(1, {PairAt(1, 1, L"C:\\Sync\\", c.share, c.sub)});
        FakeSession* session = connection->Session(1);
        // The root on the NAS ends with a separator, for example /Public/Docs/ for the share
        // /Public and the sub-folder /Docs.
        session->m_strNasRootPath = c.share + c.sub + L"/";
        CString folder = L"x", leaf = L"x", item = L"x";
        m_dlg->GetNasRecyclePath(c.local, c.nas, folder, leaf, item);
        // Makes sure that the home rows really run as a share root and the plain rows do not;
        // otherwise the paths below could match for the wrong reason.
        EXPECT_EQ(session->IsShareRoot() != FALSE, c.team);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(leaf, c.leaf);
        EXPECT_EQ(item, c.item);
        delete connection;
    }
    // Takes out the last deleted connection, so the next look-up finds no pair at all.
    m_dlg->m_ConnectionArray.RemoveAll();
    // The three texts are filled in advance, so an empty result proves that they were cleared and
    // not just left alone.
    CString folder = L"x", leaf = L"x", item = L"x";
    m_dlg->GetNasRecyclePath(L"C:\\Elsewhere\\a.txt", L"", folder, leaf, item);
    EXPECT_TRUE(folder.IsEmpty() && leaf.IsEmpty() && item.IsEmpty()) << "no pair holds it";
}

TEST_F(LookupTest, PausingAllPairsReachesTheConnectionsAsked) {
    FakeConnection* first = Connection(1);
    FakeConnection* second = Connection(2);
    const auto calls = [](FakeConnection* c) { return c->m_syncStatusCalls; };
    // The first argument becomes the flag handed to the connections and the second is a connection
    // id, where 0 reaches them all. So (0, 0) sends FALSE to both, and (1, 2) below sends TRUE to
    // the second alone.
    m_dlg->OnSetAllSyncStatus(0, 0);
    EXPECT_EQ(calls(first), (std::vector<std::pair<CString, BOOL>>{{L"*", FALSE}}));
    EXPECT_EQ(calls(second), (std::vector<std::pair<CString, BOOL>>{{L"*", FALSE}}));
    EXPECT_TRUE(m_dlg->m_bTrayIconDirty.load());
    m_dlg->OnSetAllSyncStatus(1, 2);
    EXPECT_EQ(calls(first).size(), 1u);
    EXPECT_EQ(calls(second).back(), (std::pair<CString, BOOL>{L"*", TRUE}));
    // The earlier calls have left the flag set; without clearing it the last check would prove
    // nothing.
    m_dlg->m_bTrayIconDirty = FALSE;
    m_dlg->OnSetAllSyncStatus(1, 9);
    // One call for the first connection and two for the second make 3, the same as before the
    // unknown id.
    EXPECT_EQ(calls(first).size() + calls(second).size(), 3u) << "an unknown id reaches none";
    EXPECT_TRUE(m_dlg->m_bTrayIconDirty.load()) << "the tray icon is refreshed all the same";
}

TEST_F(LookupTest, AChangeMonitorIsStartedPausedAndListed) {
    FakeConnection* connection = Connection(1, {PairAt(1, 1, L"C:\\Sync\\")});
    FakeSession* session = connection->Session(1);
    // The monitored path is read from the session's record, and it has to be a real folder because
    // the monitor opens it to watch it.
    session->SetRecord(telvatest::kMonitoredSlot, Win(m_local), L'\\');
    // The session has no monitor callbacks yet, so no monitor is made even though the folder
    // exists.
    EXPECT_EQ(m_dlg->CreateDirMonitor(session), nullptr) << "a pair that takes no local changes";
    session->m_monitorCallbacks.pfnResolveAction = [](ISessionService*, CFileAction*) -> BOOL {
        return TRUE;
    };
    // The callback takes over the batch: it deletes the actions and then clears the list, so that
    // no pointer to a deleted action stays behind.
    session->m_monitorCallbacks.pfnStartAction = [](ISessionService*, std::vector<CFileAction*>& batch,
                                                    BOOL) {
        for (CFileAction* action : batch)
            action->Delete();
        batch.clear();
    };
    CDirMonitor* monitor = m_dlg->CreateDirMonitor(session);
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->m_bPaused.load()) << "the session resumes it once connected";
    EXPECT_EQ(monitor->m_strMonitorPath, Win(m_local).c_str());
    EXPECT_EQ(monitor->m_pSession, session);
    EXPECT_EQ(m_dlg->GetDirMonitor(session), monitor);
    // Destroying the monitor also takes it off the controller's list, so a later look-up for the
    // session cannot return it.
    m_dlg->DestroyDirMonitor(monitor);
    EXPECT_EQ(m_dlg->GetDirMonitor(session), nullptr);

    // The three failing calls use a missing folder, an empty path and no session. The empty list
    // at the end shows that none of them leaves a half-made monitor registered.
    session->SetRecord(telvatest::kMonitoredSlot, Win(m_local + "/missing"), L'\\');
    EXPECT_EQ(m_dlg->CreateDirMonitor(session), nullptr) << "a folder that cannot be watched";
    session->SetRecord(telvatest::kMonitoredSlot, L"", L'\\');
    EXPECT_EQ(m_dlg->CreateDirMonitor(session), nullptr);
    EXPECT_EQ(m_dlg->CreateDirMonitor(nullptr), nullptr);
    EXPECT_TRUE(m_dlg->m_DirMonitors.empty());
}

TEST_F(LookupTest, TheBrowserVersionIsTheNumberBeforeTheFirstDot) {
    // A non-empty svcVersion goes before Version, so 11.0.19041.1 gives 11 and not the 9 of the
    // other text. A text without a dot has no number before it: "11" gives 0.
    const struct {
        const wchar_t* svcVersion;
        const wchar_t* version;
        int major;
    } cases[] = {
        {L"11.0.19041.1", L"9.11.19041.0", 11},
        {nullptr, L"9.11.19041.0", 9},
        {L"", L"10.0", 10}, // an empty text is passed over
        {L"11", nullptr, 0},
        {nullptr, nullptr, -1}, // no text: the member keeps what it had
    };
    for (const auto& c : cases) {
        // The key is removed in each round, or a row with a null text would still find the value
        // written by the row before.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, nullptr,
                                  0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // A null text is left out and not written empty, because a missing value and an empty one
        // are separate cases. The size is given in bytes and includes the closing null, as REG_SZ
        // expects.
        for (const auto& [name, text] :
             {std::pair{L"svcVersion", c.svcVersion}, std::pair{L"Version", c.version}})
            if (text)
                RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        // A value no version can give, so the last row can tell "left unchanged" from "set to 0".
        m_dlg->m_nBrowserMajorVersion = -1;
        m_dlg->ReadBrowserVersion();
        EXPECT_EQ(m_dlg->m_nBrowserMajorVersion, c.major)
            << (c.svcVersion ? c.svcVersion : L"-") << " " << (c.version ? c.version : L"-");
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer");
}

TEST_F(LookupTest, ClearingTheDataFolderTakesItsCachesAndLeavesTheRest) {
    const std::string data = ScratchFolder("data");
    // The folders to be cleared each hold a file, so deleting them has to work on folders that are
    // not empty.
    for (const char* name :
         {"/.view/a", "/.destcache/b", "/.destcachetmp/c", "/FolderPairs/1/d", "/kept.txt"})
        WriteFile(data + name);
    WriteFile(data + "/LogEventInfo.db");
    m_dlg->ClearDataFolderCaches();
    for (const char* name : {"/.view", "/.destcache", "/.destcachetmp", "/FolderPairs", "/LogEventInfo.db"})
        EXPECT_FALSE(fs::exists(data + name)) << name;
    EXPECT_TRUE(fs::exists(data + "/kept.txt"));
}

// ---- removing a folder pair

class PairRemovalTest : public LookupTest {
protected:
    void SetUp() override {
        LookupTest::SetUp();
        // Manual reset and not signalled: once the controller sets it, it stays set until the test
        // looks, and a wait with no timeout reads it without changing it.
        m_trigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_app->m_hTriggerEvent = m_trigger;
    }
    void TearDown() override {
        CloseHandle(m_trigger);
        LookupTest::TearDown();
    }
    // A stored pair m of connection n with its information folder, local folder, program
    // folder icon and shortcut.
    std::string StoredPair(int m, int n) {
        // The files are written at once, but the registry part is only returned as text; the pair
        // is not stored until the test passes that text to Load.
        const std::string local = m_local + "/pair" + std::to_string(m);
        WriteFile(local + "/kept.txt", "mine");
        WriteFile(local + "/desktop.ini", "[.ShellClassInfo]\r\nIconFile=" + ProgramIcon() + "\r\n");
        WriteFile(Info(m) + "/.view/record");
        WriteFile(ScratchFolder("data") + "/Quick Access/Pair " + std::to_string(m) + ".lnk");
        // The two extra values carry no section header of their own, so they must follow directly
        // on the text of Pair to land in that pair's key. Esc prepares the backslashes of the
        // paths for the quoted form.
        return Pair(m, n, Esc(Win(local))) + "\"SyncInfoPath\"=sz:\"" + Esc(Win(Info(m))) +
               "\"\n\"QuickAccessName\"=sz:\"Pair " + std::to_string(m) + "\"\n";
    }
    // Reads the pairs back from the configuration, so it has to be called after Load; before that
    // the connection would have no sessions.
    FakeConnection* StoredConnection(UINT32 n) {
        std::vector<FolderPairInfo> pairs;
        m_dlg->LoadFolderPairInfoByConnectionID(n, pairs);
        return Connection(n, pairs);
    }
    // One of the program's folder icons.
    std::string ProgramIcon() const {
        return win32::WideToUtf8(Win(ScratchFolder("program") + "/Res/folder.ico"));
    }
    std::string Local(int m) const { return m_local + "/pair" + std::to_string(m); }
    // Counts the rows over a connection of its own. It starts at -1, so a database that cannot be
    // opened or read is not mistaken for an empty table.
    int HistoryRows() const {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2((ScratchFolder("data") + "/FileUpdateLog.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK)
            sqlite3_exec(
                db, "SELECT COUNT(*) FROM LogFileInfo",
                [](void* out, int, char** values, char**) {
                    *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : -1;
                    // Any other value would make sqlite3_exec stop with an error.
                    return 0;
                },
                &rows, nullptr);
        // SQLite wants the handle closed even when opening failed, and closing a null handle does
        // nothing.
        sqlite3_close(db);
        return rows;
    }

    HANDLE m_trigger = nullptr;
};

TEST_F(PairRemovalTest, ThePairGoesWithItsTracesAndTheEmptiedConnectionWithIt) {
    // Set before the removal, because desktop.ini is deleted only when its icon lies in the
    // program's folder.
    m_app->m_programFolder = (Win(ScratchFolder("program")) + L"\\").c_str();
    ASSERT_TRUE(Load(LinkInfo(1) + StoredPair(1, 1) + "[DefaultFolder]\n"));
    FakeConnection* connection = StoredConnection(1);
    CDBLog history;
    history.InitDBLog(m_app->m_dataFolder + L"FileUpdateLog.db", 0);
    ASSERT_TRUE(
        history.WriteLog(1, 1, 0, L"Z:\\l", L"/home", L"\\", L"a.txt", L"", 1, 1, L"2024-01-02 03:04:05"));
    // The controller only borrows the log, which lives on this test's stack; the pointer is taken
    // back right after the removal.
    m_dlg->m_pFileUpdateLog = &history;
    const FILETIME changed = TelvaSecondsToFileTime(1700000000);
    // One entry belongs to session 1 and one to session 4, so the removal has to pick by session
    // and not empty the whole list.
    m_dlg->m_ChangedFileHistory = {{1, changed, L"Z:\\a.txt"}, {4, changed, L"Z:\\b.txt"}};
    int kindDuring = -1;
    // Runs in the middle of the removal, the only time the kind can be seen: it is set before the
    // connection is asked and back to none when the call returns.
    connection->m_onRemoveSyncPair = [&] { kindDuring = m_dlg->m_nRemovalKind.load(); };

    // The share path is spelled in lower case here and as /home/.Telva in the tests below; both
    // find their pair, so case does not count.
    m_dlg->RemoveSessionBySharePath(1, L"/home/.telva", Win(Local(1)).c_str());
    m_dlg->m_pFileUpdateLog = nullptr;

    EXPECT_EQ(kindDuring, TELVA_REMOVAL_FOLDER_PAIR);
    EXPECT_EQ(m_dlg->m_nRemovalKind.load(), TELVA_REMOVAL_NONE);
    EXPECT_FALSE(KeyExists(L"FolderPairInfo\\1"));
    EXPECT_FALSE(KeyExists(L"ConnectionInfo\\1"));
    // Pair 1 was the only one, so its connection leaves the array as well as the configuration.
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 0);
    EXPECT_FALSE(fs::exists(Info(1)));
    EXPECT_FALSE(fs::exists(Local(1) + "/desktop.ini")) << "the program's folder icon";
    // Only what the program put into the local folder goes; the user's own file stays.
    EXPECT_TRUE(fs::exists(Local(1) + "/kept.txt"));
    EXPECT_FALSE(fs::exists(ScratchFolder("data") + "/Quick Access/Pair 1.lnk"));
    ASSERT_EQ(m_dlg->m_ChangedFileHistory.size(), 1u);
    EXPECT_EQ(m_dlg->m_ChangedFileHistory[0].unSessionID, 4u);
    EXPECT_EQ(HistoryRows(), 0) << "the pair's history rows";
    EXPECT_TRUE(m_dlg->m_bTrayIconDirty.load());
    EXPECT_EQ(Logged(L"[NAS-1] Remove NAS "), 1);
}

TEST_F(PairRemovalTest, WithPairsLeftTheConnectionStaysAndItsStatusIsRenewed) {
    m_app->m_programFolder = (Win(ScratchFolder("program")) + L"\\").c_str();
    ASSERT_TRUE(Load(LinkInfo(1) + StoredPair(1, 1) + StoredPair(2, 1)));
    // The default folder is the very pair about to be removed, which forces the controller to
    // choose another.
    m_dlg->m_strDefaultFolder = Win(Local(1)).c_str();
    FakeConnection* connection = StoredConnection(1);
    // Cleared so that the status counts as unchanged, which the tray icon update below reports
    // with TRUE.
    connection->m_bSyncStatusChanged = FALSE;
    // Replaces the file written by StoredPair with one whose icon lies outside the program's
    // folder, for the second removal at the end.
    WriteFile(Local(2) + "/desktop.ini", "[.ShellClassInfo]\r\nIconFile=C:\\Other\\folder.ico\r\n");

    m_dlg->RemoveSessionBySharePath(1, L"/home/.Telva", Win(Local(1)).c_str());

    EXPECT_FALSE(KeyExists(L"FolderPairInfo\\1"));
    EXPECT_TRUE(KeyExists(L"FolderPairInfo\\2"));
    EXPECT_TRUE(KeyExists(L"ConnectionInfo\\1"));
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    EXPECT_EQ(connection->m_syncStatusUpdates, 1);
    EXPECT_EQ(connection->m_trayIconUpdates, (std::vector<BOOL>{TRUE})) << "the status did not change";
    EXPECT_EQ(WaitForSingleObject(m_trigger, 0), WAIT_OBJECT_0) << "the other processes refresh";
    EXPECT_EQ(m_dlg->m_strDefaultFolder.CompareNoCase(Win(Local(2)).c_str()), 0)
        << "the remaining pair is the new default folder";
    EXPECT_TRUE(fs::exists(Info(2)));

    m_dlg->RemoveSessionBySharePath(1, L"/home/.Telva", Win(Local(2)).c_str());
    EXPECT_TRUE(fs::exists(Local(2) + "/desktop.ini")) << "a customisation that is not the program's";
}

TEST_F(PairRemovalTest, NothingButTheOperationWhenTheWipeRunsOrTheRemovalFails) {
    m_app->m_programFolder = (Win(ScratchFolder("program")) + L"\\").c_str();
    ASSERT_TRUE(Load(LinkInfo(1) + StoredPair(1, 1)));
    FakeConnection* connection = StoredConnection(1);
    // The whole configuration is kept as text, so a single comparison at the end covers the
    // refused and the failed removals together.
    const std::string before = Dump();
    // While the connection is on the wipe list the removal returns before RemoveSyncPair is
    // called, and the removal kind is none afterwards.
    m_dlg->m_RemoteWipeList.push_back({connection, nullptr});
    m_dlg->RemoveSessionBySharePath(1, L"/home/.Telva", Win(Local(1)).c_str());
    EXPECT_EQ(connection->m_removeSyncPairCalls, 0);
    EXPECT_EQ(m_dlg->m_nRemovalKind.load(), TELVA_REMOVAL_NONE);
    m_dlg->m_RemoteWipeList.clear();

    // Now the connection is asked, but it reports a failure, so the clean-up that normally follows
    // must not start.
    connection->m_bFailRemoveSyncPair = true;
    m_dlg->RemoveSessionBySharePath(1, L"/home/.Telva", Win(Local(1)).c_str());
    EXPECT_EQ(connection->m_removeSyncPairCalls, 1);
    // Id 0 with a good share path, then id 1 with an empty one. Like the unknown share after them
    // they match no pair, so the count stays at the 1 of the failed try.
    for (UINT32 id : {0u, 1u})
        m_dlg->RemoveSessionBySharePath(id, id ? L"" : L"/home/.Telva", Win(Local(1)).c_str());
    m_dlg->RemoveSessionBySharePath(1, L"/Other", Win(Local(1)).c_str());
    EXPECT_EQ(connection->m_removeSyncPairCalls, 1);
    EXPECT_EQ(Dump(), before);
    EXPECT_TRUE(fs::exists(Info(1)));
    EXPECT_TRUE(fs::exists(Local(1) + "/desktop.ini"));
    // The event is still unset, so the other processes were not told to refresh.
    EXPECT_EQ(WaitForSingleObject(m_trigger, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// ---- exiting

class ExitTestDlg : public TestTelvaDlg {
public:
    // Goes past the controller's own initialisation to that of CDialog, so the dialog can run its
    // loop without the start-up work.
    BOOL OnInitDialog() override { return CDialog::OnInitDialog(); }
};

// A window procedure is a plain function and can capture nothing, so what it sees is kept in a
// global; the test clears it before use.
std::vector<std::pair<HWND, UINT>> g_dialogMessages;
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TELVA_CLOSE_OPEN_DIALOGS)
        g_dialogMessages.emplace_back(window, message);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(LookupTest, ExitCancelsEveryPairsJobsClosesTheDialogsAndEndsTheLoop) {
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_EXIT);
    ExitTestDlg dlg;
    FakeConnection* connection = new FakeConnection;
    connection->AddSession(PairAt(1, 1, L"C:\\A"));
    connection->AddSession(PairAt(2, 1, L"C:\\B"));
    dlg.m_ConnectionArray.Add(1, connection);
    WNDCLASSW type{};
    type.lpfnWndProc = &RecordingProc;
    type.lpszClassName = L"TelvaExitTestDialog";
    RegisterClassW(&type);
    HWND open = CreateWindowExW(0, L"TelvaExitTestDialog", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    dlg.RegisterOpenDialog(open);
    dlg.m_nOpenModalCount = 1;
    g_dialogMessages.clear();
    // An empty dialog in memory. The three zero words stand for no menu, the default class and no
    // title, and the template format wants them right behind the header.
    struct {
        DLGTEMPLATE header{WS_POPUP, 0, 0, 0, 0, 100, 100};
        WORD menu = 0, windowClass = 0, title = 0;
    } form;
    ASSERT_TRUE(dlg.InitModalIndirect(&form.header));
    // The connection is gone once the window is (its shut-down frees the connections):
    // the sessions are looked at as the exit request returns.
    std::vector<std::vector<std::pair<BOOL, BOOL>>> cancels;
    // Has to be arranged before DoModal, which does not return until the loop ends; the exit
    // request is then made from inside that loop.
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        EXPECT_EQ(dlg.ExitProgram(), 1);
        for (UINT32 id : {1u, 2u})
            cancels.push_back(connection->Session(id)->m_cancelCalls);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.m_bExiting.load());
    // Also proves that the callback ran: without it the list would be empty and the loop below
    // would check nothing.
    ASSERT_EQ(cancels.size(), 2u);
    for (const auto& calls : cancels)
        EXPECT_EQ(calls, (std::vector<std::pair<BOOL, BOOL>>{{FALSE, TRUE}}));
    // The close request may still be waiting in the queue when DoModal returns, so it is
    // dispatched here to reach RecordingProc before the check.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(g_dialogMessages, (std::vector<std::pair<HWND, UINT>>{{open, WM_TELVA_CLOSE_OPEN_DIALOGS}}));
    EXPECT_EQ(Logged(L"Exit Telva"), 1);
    DestroyWindow(open);
}

TEST_F(LookupTest, TheLanPeersLoseTheFolderAndTheDeviceKeyIsNeverLoggedWhole) {
    // Two LAN peers' engine connections (trees of the scripted engine) and a handle that is none.
    HANDLE peer1 = nullptr, peer2 = nullptr;
    for (HANDLE* peer : {&peer1, &peer2})
        ASSERT_EQ(NorbOpenConnection(0, 2, Win(m_local).c_str(), L"", L"", 0, L"", L"", L"", L"", L"", L"", 1,
                                     4, L"", L"", L"", L"", nullptr, nullptr, L"5.0.0", L"", L"", L"", L"",
                                     L"", nullptr, FALSE, nullptr, 1, nullptr, 0, peer, nullptr, nullptr),
                  0);
    // Left at its defaults this peer does not take the removal; the other answers 1 and does.
    fakenorb::LanPeerAuth refusing, taking;
    taking.removalAnswer = 1;
    m_script.SetLanPeerAuth(peer1, refusing);
    m_script.SetLanPeerAuth(peer2, taking);
    // The stray handle and the refusing peer come before the one that accepts. Three recorded
    // removals therefore mean that a refusal does not end the round.
    m_dlg->m_LanConnectionPool = {{L"p0", reinterpret_cast<HANDLE>(0x53)}, {L"p1", peer1}, {L"p2", peer2}};
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    m_dlg->RemoveShareFolderSid(L"nas-uid", L"device-key-123456", "sid-1");
    const std::vector<fakenorb::AuthRemoval> removals = m_script.AuthRemovals();
    ASSERT_EQ(removals.size(), 3u) << "until one takes it";
    EXPECT_EQ(removals[2].connection, peer2);
    EXPECT_EQ(removals[2].nasUid, L"nas-uid");
    EXPECT_EQ(removals[2].nasCuid, L"device-key-123456");
    EXPECT_EQ(removals[2].shareFolderUid, "sid-1");
    EXPECT_EQ(Logged(L"CTelvaDlg::RemoveShareFolderSid ()()()"), 1) << "outside self-test nothing is shown";
    // Both switches are turned on for the second call, which then logs its arguments. The key has
    // 17 characters, so it appears as 13 asterisks and its last four, 3456.
    m_dlg->m_dwEnableAutoTest = 1;
    m_dlg->m_CurrentSettings.bEnableDebugLog = 1;
    m_dlg->RemoveShareFolderSid(L"nas-uid", L"device-key-123456", "sid-1");
    EXPECT_EQ(Logged(L"CTelvaDlg::RemoveShareFolderSid (nas-uid)(*************3456)(sid-1)"), 1);
    // Covers both calls, since the log still holds the lines of the first.
    EXPECT_EQ(Logged(L"device-key-123456"), 0);
    // Emptied before the peers are closed, so that the controller is not left with handles that no
    // longer exist.
    m_dlg->m_LanConnectionPool.clear();
    NorbCloseConnection(&peer1, 0);
    NorbCloseConnection(&peer2, 0);
}

} // namespace
} // namespace configtest
