// The queue of NAS log events.
#include "DatabaseFixture.h"

#include "TelvaDBLogEventInfoTable.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

using dbtest::Connection;

// Gives the record on the heap, owned by the caller; the table's calls get a raw pointer from
// get(). make_unique value-initialises the record before the path and Log_ID go in. wcscpy checks
// no length, so a path must fit szPathName with its terminator.
std::unique_ptr<LogEventRecord> Event(const wchar_t* path, int logId = 1) {
    auto row = std::make_unique<LogEventRecord>();
    wcscpy(row->szPathName, path);
    row->Log_ID = logId;
    return row;
}

class EventLogTableTest : public dbtest::TableTest<CTelvaDBLogEventInfoTable> {
protected:
    // The base part has to run before Create. Table number 1 is the one CreateTable answers with a
    // CTelvaDBLogEventInfoTable; the schema test casts it so.
    void SetUp() override {
        TableTest::SetUp();
        Create("LogEventInfo.db", 1);
    }
};

TEST_F(EventLogTableTest, AnEventIsStoredAndTakenWithAllItsFields) {
    // The accented letters and the quote show that a path survives the trip through SQL text and
    // the stored encoding unchanged.
    auto in = Event(L"/Share/d\u00e9j\u00e0/it's.txt", 77);
    wcscpy(in->szOldPathName, L"/Share/old.txt");
    wcscpy(in->szDeviceName, L"Laptop");
    in->Action = 4;
    in->IsFolder = 1;
    const LONGLONG id = m_table->InsertDataAtTail(in.get());
    ASSERT_EQ(id, 1);
    // The cached count follows the insert to 1 here and goes back to 0 once the row is taken
    // below.
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 1);

    auto out = std::make_unique<LogEventRecord>();
    // Starts at the value the call must change, so the 0 expected below can only have been written
    // by the read.
    BOOL isEmpty = 1;
    // With TRUE as last argument the row is deleted as it is read. The result is the row's id, the
    // same number the insert gave.
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), id);
    EXPECT_EQ(isEmpty, 0);
    EXPECT_STREQ(out->szPathName, in->szPathName);
    EXPECT_STREQ(out->szOldPathName, L"/Share/old.txt");
    EXPECT_STREQ(out->szDeviceName, L"Laptop");
    EXPECT_EQ(out->Log_ID, 77);
    EXPECT_EQ(out->Action, 4);
    EXPECT_EQ(out->IsFolder, 1);
    EXPECT_EQ(m_table->GetCachedRecordNumber(false), 0);
    EXPECT_EQ(LogLines(L"CTelvaDBLogEventInfoTable::GetDataAtHead LogInformation File_ID=1"), 1);
}

TEST_F(EventLogTableTest, AnEventWithoutPathIsRefused) {
    auto row = Event(L"");
    EXPECT_EQ(m_table->InsertDataAtTail(row.get()), -1);
    // The line is counted before the null insert, so it belongs to the empty path alone.
    EXPECT_EQ(LogLines(L"CTelvaDBLogEventInfoTable::InsertDataAtTail szPathName() empty"), 1);
    EXPECT_EQ(m_table->InsertDataAtTail(nullptr), -1);
    EXPECT_EQ(m_table->GetRecordNumber(), 0);
}

TEST_F(EventLogTableTest, MissingOldPathAndDeviceAreNullAndLeaveTheCallersFields) {
    auto in = Event(L"/a");
    ASSERT_GT(m_table->InsertDataAtTail(in.get()), 0);
    // Fields left empty are stored as NULL and not as empty text, which is why the read below has
    // nothing to copy for them.
    const dbtest::Rows rows = Stored("SELECT OldPathName, DeviceName, FileSize FROM LogEventInfo");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"<NULL>", "<NULL>", "<NULL>"}));

    auto out = std::make_unique<LogEventRecord>();
    // A NULL column leaves the caller's buffer as it was. A caller that reuses one record for
    // several reads would still see the old path or device of an earlier row unless it clears
    // them.
    wcscpy(out->szOldPathName, L"kept");
    wcscpy(out->szDeviceName, L"kept too");
    BOOL isEmpty = 0;
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, FALSE), 1);
    EXPECT_STREQ(out->szPathName, L"/a");
    EXPECT_STREQ(out->szOldPathName, L"kept");
    EXPECT_STREQ(out->szDeviceName, L"kept too");
}

TEST_F(EventLogTableTest, HeadReadsOfAnEmptyTableAndWithoutDelete) {
    auto out = std::make_unique<LogEventRecord>();
    BOOL isEmpty = 0;
    // An empty table gives 0 with isEmpty set, while a refused call gives -1 with isEmpty cleared.
    // isEmpty is still 1 from this read when the null record is passed, so the later 0 shows that
    // the refusal resets it.
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), 0);
    EXPECT_EQ(isEmpty, 1);
    EXPECT_EQ(LogLines(L"CTelvaDBLogEventInfoTable::GetDataAtHead record is empty"), 1);
    EXPECT_EQ(m_table->GetDataAtHead(nullptr, &isEmpty, TRUE), -1);
    EXPECT_EQ(isEmpty, 0);

    ASSERT_EQ(m_table->InsertDataAtTail(Event(L"/first").get()), 1);
    ASSERT_EQ(m_table->InsertDataAtTail(Event(L"/second").get()), 2);
    // Reading with FALSE leaves the row in place: id 1 comes back twice, a third time when it is
    // taken, and then id 2 is the head.
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, FALSE), 1);
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, FALSE), 1);
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), 1);
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), 2);
    EXPECT_STREQ(out->szPathName, L"/second");
}

TEST_F(EventLogTableTest, ARowWithoutPathIsReturnedByIdAndDeleted) {
    Connection other(PosixPath("LogEventInfo.db"));
    // Written through a second connection, since InsertDataAtTail refuses an event without a path.
    ASSERT_EQ(other.Exec("INSERT INTO LogEventInfo(Log_ID, Action) VALUES(9, 3)"), SQLITE_OK);
    auto out = std::make_unique<LogEventRecord>();
    // A mark to show that the stored Action 3 is not copied out of such a row.
    out->Action = -5;
    BOOL isEmpty = 0;
    // The id is returned as for a good row and isEmpty says nothing, so a caller has to look at
    // szPathName. The row is deleted all the same and cannot block the head of the queue.
    EXPECT_EQ(m_table->GetDataAtHead(out.get(), &isEmpty, TRUE), 1);
    EXPECT_EQ(out->Action, -5);
    EXPECT_STREQ(out->szPathName, L"");
    EXPECT_EQ(LogLines(L"LogInformation incorrect(PathName is NULL)(LogID=9)"), 1);
    EXPECT_EQ(m_table->GetRecordNumber(), 0);
}

TEST_F(EventLogTableTest, SchemaVersionZeroBecomesOneAndANewerOneFails) {
    int version = 0;
    EXPECT_EQ(m_table->GetSchemaVersion(&version), 1);
    EXPECT_EQ(version, 1);

    // ReleaseTable takes the address of a base pointer, so the typed member is copied first.
    // m_table is cleared because its table has been released.
    CTelvaDBTable* table = m_table;
    ASSERT_EQ(m_db.ReleaseTable(&table), 1);
    m_table = nullptr;
    CTelvaDBTable* again = nullptr;
    ASSERT_EQ(m_db.CreateTable(1, &again), 1);
    m_table = dynamic_cast<CTelvaDBLogEventInfoTable*>(again);
    EXPECT_EQ(again->Initialize(), 1); // version 1 stays

    {
        // The block ends this connection before CTelvaDB opens the same file.
        Connection other(PosixPath("Newer.db"));
        ASSERT_EQ(other.Exec("PRAGMA user_version = 2"), SQLITE_OK);
    }
    CTelvaDB newer;
    ASSERT_TRUE(Connect(newer, "Newer.db"));
    CTelvaDBTable* newerTable = nullptr;
    ASSERT_EQ(newer.CreateTable(1, &newerTable), 1);
    // Version 2 is above the 1 this table writes, so Initialize gives 0 and leaves the file
    // unused.
    EXPECT_EQ(newerTable->Initialize(), 0);
    EXPECT_EQ(LogLines(L"CTelvaDBLogEventInfoTable::Initialize failed(version(2) not match)"), 1);
    EXPECT_EQ(newer.DBDisconnect(), 1);
}

TEST_F(EventLogTableTest, TwoThreadsTakingHeadsNeverGetTheSameEvent) {
    constexpr int kEvents = 200;
    for (int i = 0; i < kEvents; ++i)
        ASSERT_GT(m_table->InsertDataAtTail(Event(L"/e", i).get()), 0);
    SetTelvaDebugMask(TELVA_LOG_ERROR);

    std::vector<int> taken[2];
    const auto take = [&](std::vector<int>& ids) {
        auto out = std::make_unique<LogEventRecord>();
        // The limit of 210 ends the loop even if the table kept handing out rows. A thread that
        // took all 200 events would meet the empty table on its 201st read.
        for (int i = 0; i < kEvents + 10; ++i) {
            BOOL isEmpty = 0;
            const int id = m_table->GetDataAtHead(out.get(), &isEmpty, TRUE);
            // Both tests are needed: a failed read gives -1 with isEmpty 0, and an empty table
            // gives 0 with isEmpty 1.
            if (isEmpty || id < 0)
                break;
            ids.push_back(id);
        }
    };
    std::thread a(take, std::ref(taken[0]));
    std::thread b(take, std::ref(taken[1]));
    // The two lists are read below without a lock, so both threads must have ended.
    a.join();
    b.join();

    std::set<int> all(taken[0].begin(), taken[0].end());
    all.insert(taken[1].begin(), taken[1].end());
    // The sum and the set are checked together. If one event went to both threads and another to
    // none, the sum would still be 200 but the set would hold 199.
    EXPECT_EQ(taken[0].size() + taken[1].size(), static_cast<size_t>(kEvents));
    EXPECT_EQ(all.size(), static_cast<size_t>(kEvents));
    EXPECT_EQ(m_table->GetRecordNumber(), 0);
}

} // namespace
