// The upgrade of the layout of earlier versions: what each legacy form becomes, what goes
// and what stays, and a migration that fails half way.
#include "ConfigFixture.h"

#include "ConfigKey.h"
#include "DBLog.h"
#include "LegacySettingsInfo.h"

#include "Registry.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace configtest {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The history file of earlier versions: UTF-16 with one element per line.
std::string LegacyHistory(const std::vector<std::array<std::string, 4>>& items) {
    std::string text = "<LogFile>\n";
    int number = 0;
    for (const auto& [date, time, path, name] : items)
        text += "\t<LogItem><Number>" + std::to_string(++number) + "</Number><Date>" + date +
                "</Date><Time>" + time + "</Time><Path>" + path + "</Path><FileName>" + name +
                "</FileName><UpdateFrom>1</UpdateFrom><Operation>1</Operation></LogItem>\r\n";
    text += "\t<LogCount>" + std::to_string(items.size()) + "</LogCount>\n</LogFile>\n";
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The legacy link, complete; `extra` adds to "LinkInfo".
std::string LegacyLink(const std::string& extra = {}) {
    return "[LinkInfo]\n\"Enabled\"=dword:1\n\"SecureConnect\"=dword:0\n\"PCName\"=sz:\"PC-1\"\n"
           "\"ServerName\"=sz:\"NAS-A\"\n\"IPAddress\"=sz:\"192.168.1.20\"\n\"MACAddress\"=sz:\"00:11\"\n"
           "\"NasID\"=sz:\"uid-1\"\n\"NasSUID\"=sz:\"nas-1\"\n\"LocalUserID\"=sz:\"local-1\"\n"
           "\"Port\"=dword:8080\n\"UserName\"=sz:\"ann\"\n"
           // "Old-Secret1" in the earlier stored form under the key text "ann".
           "\"Password\"=hex:ec c6 02 3d 99 87 e3 b7 86 c6 42 66\n" +
           extra +
           "[LinkInfo\\NASInfo]\n\"InternalHttpPort\"=dword:8080\n\"InternalHttpsPort\"=dword:443\n"
           "\"ExternalHttpPort\"=dword:0\n\"ExternalHttpsPort\"=dword:0\n\"AddressNUM\"=dword:2\n"
           "\"Address1\"=sz:\"192.168.1.20,1,1\"\n\"Address2\"=sz:\"192.168.1.20,1,1\"\n";
}

// Global values of earlier versions, with those of the current layout that share their keys.
const std::string kLegacySettings =
    "[]\n\"ProcessedMaxLogIdx\"=dword:77\n\"ProcessedMaxNotifyLogIdx64\"=sz:\"5\"\n"
    "\"LastCheckRecycleBinTime\"=sz:\"1700000000\"\n\"LastRefreshCacheTime\"=sz:\"1600000000\"\n"
    "\"ShowOverlayPathList\"=sz:\"x\"\n"
    "[ChangedFileHistory]\n\"Count\"=dword:1\n\"Path1\"=sz:\"Z:\\\\a.txt,1,1700000000\"\n"
    "[NotificationCenter]\n\"Last\"=dword:1\n"
    "[Settings]\n\"FirstPage\"=dword:1\n\"SetNASConfig\"=dword:1\n\"SetNASConfigFlags\"=dword:6\n"
    "[Settings\\Advanced]\n\"NotSyncFolders\"=sz:\"a\\tb\"\n"
    "[Settings\\Mail]\n\"NasSentEmail\"=dword:3\n"
    "[Settings\\Mode]\n\"Region\"=dword:1\n\"SyncModeType\"=dword:2\n"
    "[Settings\\Policy]\n\"ConflictPolicy\"=dword:7\n\"FileFilterPolicy\"=sz:\"*.tmp\"\n"
    "\"ShowAskMeConflictPolicy\"=dword:0\n";

class UpgradeTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        m_data = ScratchFolder("data");
        m_history = std::make_unique<CDBLog>();
        m_history->InitDBLog(m_app->m_dataFolder + L"FileUpdateLog.db", 0);
        m_dlg->m_pFileUpdateLog = m_history.get();
    }
    void TearDown() override {
        m_dlg->m_pFileUpdateLog = nullptr;
        m_history.reset();
        ConfigTest::TearDown();
    }

    std::wstring Win(const std::string& posix) const { return win32::PosixToWindowsPath(posix); }
    static void DeleteKeyTreeForTest(const std::wstring& sub) {
        SHDeleteKeyW(HKEY_CURRENT_USER,
                     (std::wstring(TEST_ROOT) + (sub.empty() ? L"" : L"\\" + sub)).c_str());
    }

    // The oldest form's local folder, pair caches, old logs and history; information
    // folders 1 and 2 taken.
    std::string OldestForm() {
        fs::create_directories(m_infoRoot + "/1");
        fs::create_directories(m_infoRoot + "/2");
        WriteFile(m_data + "/.view", "view records");
        WriteFile(m_data + "/.destcache", "cache records");
        WriteFile(m_data + "/TelvaLog.log", "old log");
        WriteFile(m_data + "/TelvaSystem.log", LegacyHistory({{"2019-03-04", "05:06:07", "\\a", "one.txt"},
                                                              {"2019-03-04", "05:06:08", "\\a", "two.txt"},
                                                              {"2019-03-04", "05:06:09", "\\a", ""}}));
        return kLegacySettings + LegacyLink("\"MonitoredPath\"=sz:\"Z:\\\\home\\\\ann\\\\Sync\\\\\"\n");
    }

    std::string PairKeysForm() {
        std::string text = kLegacySettings + LegacyLink() + "[LinkInfo\\FolderPairInfo]\n";
        for (int m : {4, 7})
            text += "[LinkInfo\\FolderPairInfo\\" + std::to_string(m) +
                    "]\n\"Enable\"=dword:1\n\"Privilege\"=dword:2\n\"SyncInfoPath\"=sz:\"" +
                    Esc(Win(m_infoRoot + "/" + std::to_string(m))) +
                    "\"\n\"MonitoredPath\"=sz:\"Z:\\\\home\\\\ann\\\\P" + std::to_string(m) +
                    "\"\n\"ShareFolderPath\"=sz:\"/home/.Telva/P" + std::to_string(m) +
                    "\"\n\"ProcessedMaxLogIdx64\"=sz:\"" + std::to_string(m * 10) + "\"\n";
        return text;
    }

    int HistoryRows() const {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2((m_data + "/FileUpdateLog.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM LogFileInfo", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                rows = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return rows;
    }

    std::string m_data;
    std::unique_ptr<CDBLog> m_history;
};

// The legacy values of the oldest form after the upgrade: the global values of the current
// layout stay where they were.
const std::string kGlobalsLeft =
    "[]\n\"LastRefreshCacheTime\"=sz:\"1600000000\"\n\"ShowOverlayPathList\"=sz:\"x\"\n";

TEST_F(UpgradeTest, TheOldestFormBecomesOneConnectionWithTheNextPairAndInformationFolder) {
    ASSERT_TRUE(Load(OldestForm()));
    m_dlg->RunUpgrade();

    const std::string info = Esc(Win(m_infoRoot + "/3"));
    EXPECT_EQ(
        Dump(true),
        kGlobalsLeft +
            "[ConnectionInfo]\n[ConnectionInfo\\1]\n\"LastCheckRecycleBinTime\"=sz:\"1700000000\"\n"
            "\"ProcessedMaxNotifyLogIdx64\"=sz:\"5\"\n\"SetNASConfig\"=dword:1\n\"SetNASConfigFlags\"=dword:"
            "6\n"
            "[ConnectionInfo\\1\\LinkInfo]\n\"Enabled\"=dword:1\n\"IPAddress\"=sz:\"192.168.1.20\"\n"
            "\"LocalUserID\"=sz:\"local-1\"\n\"MACAddress\"=sz:\"00:11\"\n\"NasID\"=sz:\"uid-1\"\n"
            "\"NasSUID\"=sz:\"nas-1\"\n\"Password\"=hex(43):*\n\"PCName\"=sz:\"PC-1\"\n\"Port\"=dword:8080\n"
            "\"SecureConnect\"=dword:0\n\"ServerName\"=sz:\"NAS-A\"\n\"UserName\"=sz:\"ann\"\n"
            "[ConnectionInfo\\1\\LinkInfo\\NASInfo]\n\"Address1\"=sz:\"192.168.1.20,1,1\"\n"
            "\"Address2\"=sz:\"192.168.1.20,1,1\"\n\"AddressNUM\"=dword:2\n\"ExternalHttpPort\"=dword:0\n"
            "\"ExternalHttpsPort\"=dword:0\n\"InternalHttpPort\"=dword:8080\n\"InternalHttpsPort\"=dword:"
            "443\n"
            "[ConnectionInfo\\1\\Settings]\n\"SetNASConfig\"=dword:1\n\"SetNASConfigFlags\"=dword:6\n"
            "[ConnectionInfo\\1\\Settings\\Advanced]\n\"CreatePhotoThumbnail\"=dword:0\n"
            "[ConnectionInfo\\1\\Settings\\Mail]\n\"AuthEnable\"=dword:1\n\"AuthUserName\"=sz:\"\"\n"
            "\"AuthUserPassword\"=hex(32):*\n\"NasSentEmail\"=dword:0\n\"SecureEnable\"=dword:0\n"
            "\"SecureType\"=dword:2\n\"SenderAddress\"=sz:\"\"\n\"SMTPPort\"=dword:0\n\"SMTPServer\"=sz:"
            "\"\"\n"
            "[ConnectionInfo\\1\\Settings\\Mode]\n\"SyncModeType\"=dword:2\n"
            "[ConnectionInfo\\1\\Settings\\Policy]\n\"ConflictPolicy\"=dword:5\n\"FileFilterPolicy\"=sz:\"*."
            "tmp\"\n"
            "[FolderPairInfo]\n[FolderPairInfo\\1]\n"
            "\"CloudErrorTypeVersion\"=dword:1\n\"ConnectionID\"=dword:1\n\"Enable\"=dword:1\n"
            "\"LastRefreshCacheTime\"=sz:\"1600000000\"\n"
            "\"MonitoredPath\"=sz:\"Z:\\\\home\\\\ann\\\\Sync\"\n\"NotSyncFiles\"=sz:\"\"\n"
            "\"NotSyncFolders\"=sz:\"a\\tb\"\n\"Privilege\"=dword:0\n\"ProcessedMaxLogIdx64\"=sz:\"77\"\n"
            "\"ShareFolderAlias\"=sz:\"\"\n\"ShareFolderPath\"=sz:\"/home/"
            ".Telva\"\n\"SpaceSavingSetting\"=dword:1\n"
            "\"SyncInfoPath\"=sz:\"" +
            info +
            "\"\n\"SyncStatus\"=dword:1\n\"UseSpaceSaving\"=dword:0\n"
            "[Settings]\n\"FirstPage\"=dword:1\n[Settings\\Advanced]\n"
            "[Settings\\Mode]\n\"Region\"=dword:1\n[Settings\\Policy]\n"
            "\"ShowAskMeConflictPolicy\"=dword:0\n");
    EXPECT_EQ(static_cast<int>(m_dlg->m_Globals.dwShowAskMeConflictPolicy), 1)
        << "a policy out of range asks the user again";

    ConnectionLinkInfo link;
    ASSERT_TRUE(m_dlg->LoadConnectionInfo(1, &link));
    EXPECT_EQ(link.strPassword, L"Old-Secret1") << "the password is stored again in the protected form";
    EXPECT_EQ(link.Addresses.size(), 1u) << "the loader keeps one of two equal addresses";

    EXPECT_EQ(ReadFile(m_infoRoot + "/3/.view"), "view records");
    EXPECT_EQ(ReadFile(m_infoRoot + "/3/.destcache"), "cache records");
    for (const char* gone : {".view", ".destcache", "TelvaLog.log", "TelvaSystem.log"})
        EXPECT_FALSE(fs::exists(m_data + "/" + gone)) << gone;
    EXPECT_EQ(HistoryRows(), 2) << "the history's items up to the one without a file name";
    EXPECT_EQ(Logged(L"CTelvaDlg::OnUpgradeSettings NorbMoveFileToPath("), 2);
}

TEST_F(UpgradeTest, PairSubkeysBecomePairKeysOfTheSameNumbers) {
    ASSERT_TRUE(Load(PairKeysForm()));
    m_dlg->RunUpgrade();
    EXPECT_FALSE(KeyExists(L"LinkInfo"));
    EXPECT_FALSE(KeyExists(L"NotificationCenter"));
    EXPECT_FALSE(KeyExists(L"Settings\\Mail"));
    std::string expected;
    for (int m : {4, 7})
        expected += "[" + std::to_string(m) +
                    "]\n\"CloudErrorTypeVersion\"=dword:1\n\"ConnectionID\"=dword:1\n\"Enable\"=dword:1\n"
                    "\"MonitoredPath\"=sz:\"Z:\\\\home\\\\ann\\\\P" +
                    std::to_string(m) +
                    "\"\n\"NotSyncFiles\"=sz:\"\"\n\"NotSyncFolders\"=sz:\"\"\n\"Privilege\"=dword:2\n" +
                    "\"ProcessedMaxLogIdx64\"=sz:\"" + std::to_string(m * 10) +
                    "\"\n\"ShareFolderAlias\"=sz:\"\"\n\"ShareFolderPath\"=sz:\"/home/.Telva/P" +
                    std::to_string(m) + "\"\n\"SpaceSavingSetting\"=dword:0\n\"SyncInfoPath\"=sz:\"" +
                    Esc(Win(m_infoRoot + "/" + std::to_string(m))) +
                    "\"\n\"SyncStatus\"=dword:1\n\"UseSpaceSaving\"=dword:1\n";
    EXPECT_EQ(telvatest::DumpRegistry(std::wstring(TEST_ROOT) + L"\\FolderPairInfo"), expected);
    std::vector<FolderPairInfo> pairs;
    m_dlg->LoadFolderPairInfoByConnectionID(1, pairs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].unSessionID, 4u);
    EXPECT_EQ(pairs[0].strMonitoredPath, L"Z:\\home\\ann\\P4");
    EXPECT_EQ(pairs[0].llProcessedMaxLogIdx, 40);
    EXPECT_EQ(pairs[1].unSessionID, 7u);
    EXPECT_EQ(pairs[1].strShareFolderPath, L"/home/.Telva/P7");
    ConnectionLinkInfo link;
    ASSERT_TRUE(m_dlg->LoadConnectionInfo(1, &link));
    EXPECT_EQ(link.NasSettings.nConflictPolicy, 5);
    EXPECT_EQ(link.NasSettings.nNasSentEmail, 0);
    EXPECT_EQ(link.NasSettings.nSyncModeType, 2);
    EXPECT_EQ(link.unSetNASConfigFlags, 6u);
}

TEST_F(UpgradeTest, TheConflictPolicyAndTheAskMeChoice) {
    const struct {
        std::string stored;
        int policy;
        int askMe;
    } cases[] = {{"", 5, 1},
                 {"\"ConflictPolicy\"=dword:0\n\"ShowAskMeConflictPolicy\"=dword:0\n", 5, 1},
                 {"\"ConflictPolicy\"=dword:7\n\"ShowAskMeConflictPolicy\"=dword:0\n", 5, 1},
                 {"\"ConflictPolicy\"=dword:3\n\"ShowAskMeConflictPolicy\"=dword:0\n", 3, 0},
                 {"\"ConflictPolicy\"=dword:1\n", 1, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Load("[Settings\\Policy]\n" + c.stored));
        LegacySettingsInfo info;
        m_dlg->LoadOldReg(&info);
        EXPECT_EQ(info.nConflictPolicy, c.policy) << c.stored;
        EXPECT_EQ(static_cast<int>(m_dlg->m_Globals.dwShowAskMeConflictPolicy), c.askMe) << c.stored;
        DeleteKeyTreeForTest(L"Settings");
    }
}

TEST_F(UpgradeTest, WithNothingToMigrateTheLeftoversGo) {
    const std::string noPair = kLegacySettings + LegacyLink();
    const std::string disabled = kLegacySettings + "[LinkInfo]\n\"Enabled\"=dword:0\n\"PCName\"=sz:\"PC-1\"\n"
                                                   "\"MonitoredPath\"=sz:\"Z:\\\\home\\\\ann\\\\Sync\"\n";
    for (const std::string& legacy : {std::string(), noPair, disabled}) {
        ASSERT_TRUE(Load(legacy));
        fs::create_directories(m_infoRoot + "/1");
        for (const char* name : {"TelvaSystem.log", ".view", "LogEventInfo.db", "TelvaSysLog.log"})
            WriteFile(m_data + "/" + name, "old");
        m_dlg->RunUpgrade();
        EXPECT_EQ(Dump(), legacy.empty()
                              ? std::string()
                              : kGlobalsLeft + "[Settings]\n\"FirstPage\"=dword:1\n[Settings\\Advanced]\n"
                                               "[Settings\\Mode]\n\"Region\"=dword:1\n[Settings\\Policy]\n"
                                               "\"ShowAskMeConflictPolicy\"=dword:0\n")
            << "no connection key is made, the legacy values go";
        EXPECT_FALSE(fs::exists(m_infoRoot));
        for (const char* name : {"TelvaSystem.log", ".view", "LogEventInfo.db", "TelvaSysLog.log"})
            EXPECT_FALSE(fs::exists(m_data + "/" + name)) << name;
        DeleteKeyTreeForTest(L"");
    }
}

// The controller opens the history before the upgrade runs. Earlier runs' rows go, and what
// this run writes afterwards is in the history's file, where the next start and the change
// log's readers find it; with no history open, the file and its write-ahead log go.
TEST_F(UpgradeTest, WithNothingToMigrateTheHistoryIsEmptiedAndStillWritten) {
    ASSERT_TRUE(m_history->IsOpen());
    ASSERT_TRUE(m_history->WriteLog(1, 1, 0, L"Z:\\home\\ann", L"/home", L"a", L"old.txt", L"", 1, 1,
                                    L"2020-01-01 10:00:00"));
    ASSERT_EQ(HistoryRows(), 1);
    ASSERT_TRUE(Load(std::string()));
    m_dlg->RunUpgrade();
    EXPECT_EQ(HistoryRows(), 0) << "an earlier run's rows have no connection to serve";
    ASSERT_TRUE(m_history->WriteLog(1, 1, 0, L"Z:\\home\\ann", L"/home", L"a", L"new.txt", L"", 1, 1,
                                    L"2026-01-01 10:00:00"));
    EXPECT_EQ(HistoryRows(), 1) << "the open history still writes into the file on disk";
    DeleteKeyTreeForTest(L"");

    m_dlg->m_pFileUpdateLog = nullptr;
    m_history.reset();
    for (const char* name : {"FileUpdateLog.db", "FileUpdateLog.db-wal", "FileUpdateLog.db-shm"})
        WriteFile(m_data + "/" + name, "old");
    ASSERT_TRUE(Load(std::string()));
    m_dlg->RunUpgrade();
    for (const char* name : {"FileUpdateLog.db", "FileUpdateLog.db-wal", "FileUpdateLog.db-shm"})
        EXPECT_FALSE(fs::exists(m_data + "/" + name)) << name;
    DeleteKeyTreeForTest(L"");
}

TEST_F(UpgradeTest, AFailedPairWriteKeepsTheLegacyKeys) {
    ASSERT_TRUE(Load(PairKeysForm()));
    const std::string before = Dump();
    win32test::FailRegistryWrites(std::wstring(TEST_ROOT) + L"\\FolderPairInfo\\7", ERROR_DISK_FULL);
    m_dlg->RunUpgrade();
    EXPECT_EQ(Dump(), before) << "nothing of this run is left";
    EXPECT_FALSE(KeyExists(L"ConnectionInfo")) << "so the next start upgrades again";
    EXPECT_EQ(Logged(L"CTelvaDlg::UpgradeThread UpdateSessionReg Failed(/home/.Telva/P7)(1)"), 1);

    // The next start migrates it.
    win32test::ClearRegistryWriteFailures();
    m_dlg->RunUpgrade();
    EXPECT_TRUE(KeyExists(L"FolderPairInfo\\7"));
    EXPECT_FALSE(KeyExists(L"LinkInfo"));
}

TEST_F(UpgradeTest, AFailedMoveBringsTheMovedFilesBackAndKeepsTheLegacyData) {
    ASSERT_TRUE(Load(OldestForm()));
    const std::string before = Dump();
    m_script.FailNext(fakenorb::Call::MoveFileToPath,
                      m_app->m_dataFolder.GetString() + std::wstring(L".destcache"), {ERROR_DISK_FULL});
    m_dlg->RunUpgrade();
    EXPECT_EQ(ReadFile(m_data + "/.view"), "view records") << "moved back";
    EXPECT_EQ(ReadFile(m_data + "/.destcache"), "cache records");
    EXPECT_FALSE(fs::exists(m_infoRoot + "/3/.view"));
    EXPECT_TRUE(fs::exists(m_data + "/TelvaSystem.log"));
    EXPECT_TRUE(fs::exists(m_data + "/TelvaLog.log"));
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(HistoryRows(), 0);
}

// A cache file that is there but cannot be opened is a move that failed, not a file that
// is missing: it is not deleted with the moved ones.
TEST_F(UpgradeTest, ACacheFileThatDoesNotOpenKeepsTheLegacyData) {
    ASSERT_TRUE(Load(OldestForm()));
    const std::string before = Dump();
    m_script.FailNext(fakenorb::Call::Open, m_app->m_dataFolder.GetString() + std::wstring(L".destcache"),
                      {ERROR_SHARING_VIOLATION});
    m_dlg->RunUpgrade();
    EXPECT_EQ(ReadFile(m_data + "/.destcache"), "cache records");
    EXPECT_EQ(ReadFile(m_data + "/.view"), "view records") << "moved back";
    EXPECT_FALSE(fs::exists(m_infoRoot + "/3/.view"));
    EXPECT_TRUE(fs::exists(m_data + "/TelvaSystem.log"));
    EXPECT_EQ(Dump(), before);
}

TEST_F(UpgradeTest, AnEnabledLinkThatCannotBeReadWholeStays) {
    ASSERT_TRUE(Load(kLegacySettings + LegacyLink("\"MonitoredPath\"=sz:\"Z:\\\\home\\\\ann\\\\Sync\"\n") +
                     "[LinkInfo]\n\"Password\"=hex:00 01 02\n"));
    const std::string before = Dump();
    m_dlg->RunUpgrade();
    EXPECT_EQ(Dump(), before);
}

TEST_F(UpgradeTest, APairSubkeyThatCannotBeReadKeepsTheWholeLegacyLink) {
    ASSERT_TRUE(Load(PairKeysForm() +
                     "[LinkInfo\\FolderPairInfo\\9]\n\"Enable\"=dword:1\n"
                     "\"Privilege\"=dword:2\n\"MonitoredPath\"=sz:\"Z:\\\\home\\\\ann\\\\P9\"\n"));
    const std::string before = Dump();
    m_dlg->RunUpgrade();
    EXPECT_EQ(Dump(), before) << "the two pairs that were read are not migrated without the third";
    EXPECT_FALSE(KeyExists(L"ConnectionInfo"));
}

TEST_F(UpgradeTest, TheStartUpStageWaitsForTheUpgradeThreadAndLoadsItsConnection) {
    ASSERT_TRUE(Load(OldestForm()));
    m_dlg->m_startUpgrade = [](TestTelvaDlg& dlg) { return dlg.StartRealUpgradeThread(); };
    CreateWindow();
    m_dlg->OnInitDialog();
    RunMessages();
    EXPECT_EQ(m_dlg->m_hUpgradeThread.load(), nullptr);
    ASSERT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    std::vector<UINT32> sessions;
    m_dlg->m_ConnectionArray.GetAt(0)->GetSessionIDList(sessions);
    EXPECT_EQ(sessions, (std::vector<UINT32>{1}));
}

// A history write that failed keeps the earlier history file; the next start moves what
// is missing, and no item twice.
TEST_F(UpgradeTest, AHistoryThatWasNotAllWrittenIsCompletedAtTheNextStart) {
    ASSERT_TRUE(Load(OldestForm()));
    ASSERT_EQ(sqlite3_exec(m_history->m_DB.m_pDBHandle,
                           "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.LogFileInfo "
                           "WHEN NEW.FileName = 'two.txt' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    m_dlg->m_startUpgrade = [](TestTelvaDlg& dlg) { return dlg.StartRealUpgradeThread(); };
    CreateWindow();
    m_dlg->OnLoadData(0, 0);
    ASSERT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1) << "the settings were migrated";
    EXPECT_EQ(HistoryRows(), 1);
    EXPECT_TRUE(fs::exists(m_data + "/TelvaSystem.log"));
    EXPECT_EQ(Logged(L"CTelvaDlg::UpgradeThread failed(WriteLog)!"), 1);

    ASSERT_EQ(
        sqlite3_exec(m_history->m_DB.m_pDBHandle, "DROP TRIGGER temp.refuse", nullptr, nullptr, nullptr),
        SQLITE_OK);
    m_dlg->DestroyWindow();
    m_dlg = std::make_unique<TestTelvaDlg>();
    m_dlg->m_CurrentSettings.nRegion = 1;
    m_dlg->m_strInfoRoot = win32::PosixToWindowsPath(m_infoRoot).c_str();
    m_dlg->m_pFileUpdateLog = m_history.get();
    m_dlg->m_startUpgrade = [](TestTelvaDlg& dlg) { return dlg.StartRealUpgradeThread(); };
    CreateWindow();
    m_dlg->OnLoadData(0, 0);
    EXPECT_EQ(m_dlg->m_hUpgradeThread.load(), nullptr);
    EXPECT_EQ(m_dlg->m_ConnectionArray.GetCount(), 1);
    EXPECT_FALSE(fs::exists(m_data + "/TelvaSystem.log"));
    EXPECT_EQ(HistoryRows(), 2) << "each item once";
}

} // namespace
} // namespace configtest
