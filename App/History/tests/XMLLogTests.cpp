// The history file of earlier versions: how its items read, which of them are kept, the
// file written back, and the upgrade that moves them into the database.
#include "HistoryFixture.h"

#include "LegacyHistoryUpgrade.h"
#include "XMLLog.h"

namespace {

using historytest::Rows;

// Builds history files in the old format byte by byte and checks what CXMLLog reads from them,
// what its destructor writes back, and how TelvaUpgradeLegacyHistory carries the items into a
// CDBLog. LegacyFile turns a list of LegacyItem texts into the file, so a test can also supply
// codes and gaps that a typed record could not hold. A log is used in a fixed order: Init, then
// LoadLogItems, then GetLogItem with index 0 for the newest item. The upgrade tests open the
// history first and compare the rows in the database, the returned number of items and whether the
// file is still there.
struct LegacyItem {
    const char* date;
    const char* time;
    const char* path;
    const char* name;
    const char* updateFrom;
    const char* operation;
};

// The file as earlier versions wrote it: UTF-16LE with its mark, one element per line.
std::string LegacyFile(const std::vector<LegacyItem>& items) {
    std::string text = "<LogFile>\n";
    int number = 0;
    for (const LegacyItem& i : items) {
        // The values are put in as they are, without escaping, so a test must not use markup
        // characters in them.
        text += "\t<LogItem><Number>" + std::to_string(++number) + "</Number><Date>" + i.date +
                "</Date><Time>" + i.time + "</Time><Path>" + i.path + "</Path><FileName>" + i.name +
                "</FileName><UpdateFrom>" + i.updateFrom + "</UpdateFrom><Operation>" + i.operation +
                "</Operation></LogItem>\r\n";
    }
    // The count follows the items, so a reader that wants it has to go past them.
    text +=
        "\t<LogCount>" + std::to_string(items.size()) +
        "</LogCount>\n\t<AppName>Telva.exe</AppName>\n"
        "\t<AppVersion>1.9.0.b2</AppVersion>\n\t<Date>2020-1-2</Date>\n\t<Time>3:4:5</Time>\n</LogFile>\n";
    std::string bytes = "\xFF\xFE";
    // Each character gets a zero high byte, so A becomes 41 00. That is correct UTF-16LE for ASCII
    // only, so the test texts must stay within ASCII.
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

class XMLLogTest : public historytest::HistoryTest {
protected:
    CString Legacy() const { return m_dataWin + L"TelvaSystem.log"; }
    CString Temporary() const { return m_dataWin + L"~TelvaSystem.log"; }
    struct Item {
        CString date, time, path, name;
        // -1 is no valid code, so a number that GetLogItem leaves unset cannot pass for a 0 it has
        // read.
        int updateFrom = -1, operation = -1;
    };
    // The folder pair the items go to.
    static std::vector<FolderPairInfo> OnePair() {
        std::vector<FolderPairInfo> pairs(1);
        pairs[0] = {.unConnectionID = 4,
                    .unSessionID = 9,
                    .strMonitoredPath = L"Z:\\home\\ann\\Sync",
                    .strShareFolderPath = L"/home/.Telva/ann"};
        return pairs;
    }
    // The source and share folders are taken only because the call demands them, and then dropped.
    static bool Get(CXMLLog& log, int index, Item& item) {
        CString srcDir, shareFolder;
        return log.GetLogItem(index, item.date, item.time, item.path, item.name, srcDir, shareFolder,
                              item.updateFrom, item.operation);
    }
};

TEST_F(XMLLogTest, CodesReadAsOneDigitAndTheLastItemComesFirst) {
    // A code is read from its first character as a hexadecimal digit. B gives 11 and D gives 13,
    // but 10 gives 1 because the second character is ignored. E is beyond the known operations and
    // gives 0, as does an origin of 3.
    WriteBytes("TelvaSystem.log", LegacyFile({{"2019-03-04", "05:06:07", "\\a", "one.txt", "1", "B"},
                                              {"2019-03-04", "05:06:08", "\\a", "two.txt", "3", "10"},
                                              {"2019-03-04", "05:06:09", "\\a", "three.txt", "2", "D"},
                                              {"2019-03-04", "05:06:10", "\\a", "four.txt", "2", "E"}}));
    CXMLLog log;
    log.Init(Legacy(), Temporary(), 50000);
    // The count comes from Init alone, before an item has been loaded.
    EXPECT_EQ(log.m_nOldItemCount, 4);
    log.LoadLogItems();
    ASSERT_EQ(log.GetLogCount(), 4);
    struct Expected {
        const wchar_t* name;
        int updateFrom;
        int operation;
    };
    const Expected expected[] = {
        {L"four.txt", 2, 0}, {L"three.txt", 2, 13}, {L"two.txt", 0, 1}, {L"one.txt", 1, 11}};
    for (int i = 0; i < 4; ++i) {
        Item item;
        ASSERT_TRUE(Get(log, i, item)) << i;
        EXPECT_EQ(item.name, expected[i].name) << i;
        EXPECT_EQ(item.updateFrom, expected[i].updateFrom) << i;
        EXPECT_EQ(item.operation, expected[i].operation) << i;
    }
    Item first;
    ASSERT_TRUE(Get(log, 3, first));
    EXPECT_EQ(first.date, L"2019-03-04");
    EXPECT_EQ(first.time, L"05:06:07");
    EXPECT_EQ(first.path, L"\\a");
    Item none;
    // Four items have the indexes 0 to 3, so 4 and -1 are just outside at either end.
    EXPECT_FALSE(Get(log, 4, none));
    EXPECT_FALSE(Get(log, -1, none));
}

TEST_F(XMLLogTest, ItemsBeyondTheMaximumDropTheOldest) {
    std::vector<LegacyItem> items;
    const char* names[] = {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"};
    for (const char* name : names)
        items.push_back({"2019-03-04", "05:06:07", "\\a", name, "1", "1"});
    WriteBytes("TelvaSystem.log", LegacyFile(items));
    CXMLLog log;
    // With a limit of 3 the five items lose 1.txt and 2.txt. The oldest one left, 3.txt, is then
    // at index 2 and the newest, 5.txt, at index 0.
    log.Init(Legacy(), Temporary(), 3);
    log.LoadLogItems();
    ASSERT_EQ(log.GetLogCount(), 3);
    Item item;
    ASSERT_TRUE(Get(log, 2, item));
    EXPECT_EQ(item.name, L"3.txt");
    ASSERT_TRUE(Get(log, 0, item));
    EXPECT_EQ(item.name, L"5.txt");
}

TEST_F(XMLLogTest, TheFileIsLeftAloneUnlessItIsGoneAndThenWrittenAsItReadsBack) {
    const std::string original = LegacyFile({{"2019-03-04", "05:06:07", "\\a", "one.txt", "1", "A"},
                                             {"2019-03-05", "05:06:08", "\\b", "two.txt", "2", "C"}});
    WriteBytes("TelvaSystem.log", original);
    {
        // The inner block matters: the destructor at its end decides whether to write, and the
        // checks after it look at the result.
        CXMLLog log;
        log.Init(Legacy(), Temporary(), 50000);
        log.LoadLogItems();
    }
    EXPECT_EQ(ReadBytes("TelvaSystem.log"), original) << "an existing file is not rewritten";
    EXPECT_EQ(LogLines(L"CXMLLog::DumpLogToFile Skip("), 1);
    {
        CXMLLog log;
        log.Init(Legacy(), Temporary(), 50000);
        log.LoadLogItems();
        // The file is removed after loading but before the destructor runs, so the items in memory
        // are the only copy and have to be written back.
        ASSERT_EQ(std::remove(Posix("TelvaSystem.log").c_str()), 0);
    }
    ASSERT_TRUE(Exists("TelvaSystem.log"));
    EXPECT_FALSE(Exists("~TelvaSystem.log")) << "the temporary file took the file's place";
    EXPECT_EQ(ReadBytes("TelvaSystem.log").substr(0, 2), "\xFF\xFE");
    CXMLLog again;
    again.Init(Legacy(), Temporary(), 50000);
    // The rewritten file must carry its own item count, or Init would not find 2 here.
    EXPECT_EQ(again.m_nOldItemCount, 2);
    again.LoadLogItems();
    Item item;
    ASSERT_TRUE(Get(again, 0, item));
    EXPECT_EQ(item.name, L"two.txt");
    // The reader takes one digit, so the writer has to store 12 as C. Written as 12 it would come
    // back as 1.
    EXPECT_EQ(item.operation, 12) << "operations 10 to 13 keep their meaning";
    EXPECT_EQ(item.updateFrom, 2);
    ASSERT_TRUE(Get(again, 1, item));
    EXPECT_EQ(item.operation, 10);
    EXPECT_EQ(item.date, L"2019-03-04");
}

TEST_F(XMLLogTest, TheUpgradeMovesCompleteItemsIntoTheHistoryAndDeletesTheFile) {
    // Two of the four items lack a name or a date. They are passed over and do not count as
    // failures, so 2 items are moved and the file is still deleted.
    WriteBytes("TelvaSystem.log", LegacyFile({{"2019-03-04", "05:06:07", "\\a", "one.txt", "1", "1"},
                                              {"2019-03-04", "05:06:08", "\\a", "", "1", "1"},
                                              {"", "05:06:09", "\\a", "nodate.txt", "1", "1"},
                                              {"2019-03-04", "05:06:10", "\\b", "gone.txt", "2", "2"}}));
    const std::vector<FolderPairInfo> pairs = OnePair();
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    ASSERT_TRUE(history.IsOpen());
    EXPECT_EQ(TelvaUpgradeLegacyHistory(history, m_dataWin, 50000, pairs), 2);
    EXPECT_FALSE(Exists("TelvaSystem.log"));
    EXPECT_FALSE(Exists("~TelvaSystem.log"));
    // Sorting by ID shows the order of writing, which must run from the oldest item to the newest
    // even though index 0 of the log is the newest. The operation 2 sets RestoreFile to 1, and 1
    // leaves it 0.
    EXPECT_EQ(
        Stored(
            "SELECT Connection_ID, Session_ID, Result, SrcDir, ShareFolder, DateTime, FolderPath, FileName, "
            "UpdateFrom, Operation, RestoreFile FROM LogFileInfo ORDER BY LogFile_ID"),
        (Rows{{"4", "9", "<NULL>", "Z:\\home\\ann\\Sync", "/home/.Telva/ann", "2019-03-04 05:06:07", "\\a",
               "one.txt", "1", "1", "0"},
              {"4", "9", "<NULL>", "Z:\\home\\ann\\Sync", "/home/.Telva/ann", "2019-03-04 05:06:10", "\\b",
               "gone.txt", "2", "2", "1"}}))
        << "oldest first";
}

// An item that did not go into the history keeps the file, and the next import moves
// only what is missing: each item becomes one row, also two items that are alike.
TEST_F(XMLLogTest, AFailedWriteKeepsTheFileAndTheNextImportWritesEachItemOnce) {
    // The first two items are alike on purpose: a check that only asks whether such a row exists
    // would store one of them. The origin 3 of client.txt reads as 0, which the history does not
    // take.
    WriteBytes("TelvaSystem.log", LegacyFile({{"2019-03-04", "05:06:07", "\\a", "one.txt", "1", "4"},
                                              {"2019-03-04", "05:06:07", "\\a", "one.txt", "1", "4"},
                                              {"2019-03-04", "05:06:08", "\\a", "two.txt", "2", "1"},
                                              {"2019-03-04", "05:06:09", "\\a", "client.txt", "3", "1"},
                                              {"2019-03-04", "05:06:10", "\\b", "three.txt", "1", "2"}}));
    const std::vector<FolderPairInfo> pairs = OnePair();
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    ASSERT_TRUE(history.IsOpen());
    // The database refuses one row, as a full or damaged one would.
    ASSERT_EQ(sqlite3_exec(history.m_DB.m_pDBHandle,
                           "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.LogFileInfo "
                           "WHEN NEW.FileName = 'two.txt' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Written are both copies of one.txt and three.txt. Only two.txt counts as failed, since
    // client.txt is passed over.
    EXPECT_EQ(TelvaUpgradeLegacyHistory(history, m_dataWin, 50000, pairs), 3);
    EXPECT_TRUE(Exists("TelvaSystem.log")) << "kept for the item that is missing";
    EXPECT_EQ(LogLines(L"CTelvaDlg::UpgradeThread failed(WriteLog)!"), 1);
    EXPECT_EQ(LogLines(L"CTelvaDlg::UpgradeThread TelvaSystem.log kept(written=3)(failed=1)"), 1);

    ASSERT_EQ(sqlite3_exec(history.m_DB.m_pDBHandle, "DROP TRIGGER temp.refuse", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The table now holds two rows for one.txt and the file two items, so neither is written
    // again. Only two.txt is missing, which gives 1, and with nothing failed the file can go.
    EXPECT_EQ(TelvaUpgradeLegacyHistory(history, m_dataWin, 50000, pairs), 1);
    EXPECT_FALSE(Exists("TelvaSystem.log"));
    // The order is by time first because two.txt was stored last and has the highest ID. By ID
    // alone it would come after three.txt.
    EXPECT_EQ(Stored("SELECT DateTime, FileName, Operation FROM LogFileInfo ORDER BY DateTime, LogFile_ID"),
              (Rows{{"2019-03-04 05:06:07", "one.txt", "4"},
                    {"2019-03-04 05:06:07", "one.txt", "4"},
                    {"2019-03-04 05:06:08", "two.txt", "1"},
                    {"2019-03-04 05:06:10", "three.txt", "2"}}))
        << "an item of an origin the history cannot hold is passed over, not kept for ever";
}

TEST_F(XMLLogTest, TheUpgradeWaitsForAHistoryThatCouldBeOpened) {
    const std::string original = LegacyFile({{"2019-03-04", "05:06:07", "\\a", "one.txt", "1", "1"}});
    WriteBytes("TelvaSystem.log", original);
    // The scripted failure makes the database count as held by another program, so InitDBLog
    // leaves the history closed.
    m_script.FailNext(fakenorb::Call::Open, m_dbPath.GetString(), {32});
    WriteBytes("FileUpdateLog.db", "held");
    CDBLog history;
    history.InitDBLog(m_dbPath, 50000);
    ASSERT_FALSE(history.IsOpen());
    std::vector<FolderPairInfo> pairs(1);
    pairs[0] = {.unConnectionID = 4,
                .unSessionID = 9,
                .strMonitoredPath = L"Z:\\Sync",
                .strShareFolderPath = L"/home"};
    // Nothing is moved into a closed history, and the file must keep its exact bytes, because it
    // is still the only place that holds the items.
    EXPECT_EQ(TelvaUpgradeLegacyHistory(history, m_dataWin, 50000, pairs), 0);
    EXPECT_EQ(ReadBytes("TelvaSystem.log"), original) << "kept for a start that can take its items";
}

} // namespace
