// The batch reads of the sync-action table: which queued rows join the batch of a first
// file, with the engine's presence answers scripted per path. Taken rows are gone, the
// others stay queued in order.
#include "DatabaseFixture.h"

#include "TelvaSyncFileLogTable.h"

#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakeSession.h"
#include "FileBytes.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using telvatest::FakeSession;

enum class Batch { Delete, Upload, Download };

// Slots of the test session's records.
constexpr SyncPathSlot kLocal = 1;
constexpr SyncPathSlot kNas = 2;
// The handles set in SetUp for the NAS, view and cache records repeat their slot numbers, so the
// connection in a presence query tells which record it was asked under.
constexpr SyncPathSlot kView = 3;
constexpr SyncPathSlot kDestCache = 5;

// One queued row; the kind of batch decides the flags it is written with.
struct RowSpec {
    std::wstring name;   // below the batch folder (or a path of its own when it begins with '/')
    DWORD action = 0;    // 0: the batch's own kind (removal, addition or download addition)
    bool noView = false; // no view reference in the row
};

// The table below fills this struct by position, so moving a field changes the meaning of the
// entries. A new field belongs at the end with a default.
struct Case {
    const char* what;
    Batch batch;
    std::vector<RowSpec> rows;
    // The values 1 and 0 are taken as present and absent, so an error code equal to 1 cannot be
    // scripted here.
    std::map<std::wstring, int> answers; // path below the view / cache / local trees -> 1, 0 or an error
    std::vector<std::wstring> taken;
    int maxCount = 10;
    // A value of -1 means no limit on the total size. Only upload batches receive it.
    LONGLONG budget = -1;
    BOOL photo = FALSE;
    bool ready = false;
    std::wstring first = L"first.txt";
};

class SyncFileLogMultiPartTest : public dbtest::TableTest<CTelvaSyncFileLogTable> {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("UploadFileLog.db", 3);
        m_local = CString(WinPath("pair").c_str()) + L"\\docs";
        // The folder exists on disk because the budget case reads the sizes of real files in it.
        std::filesystem::create_directories(PosixPath("pair") + "/docs");
        m_session.SetRecord(kLocal, WinPath("pair"), L'\\');
        m_session.SetRecord(kNas, L"/Share", L'/', reinterpret_cast<HANDLE>(2), 4, 5);
        m_session.SetRecord(kView, L"C:\\info\\view", L'\\', reinterpret_cast<HANDLE>(3));
        m_session.SetRecord(kDestCache, L"C:\\info\\cache", L'\\', reinterpret_cast<HANDLE>(5));
    }

    // The path a row's name stands for in the kind's own tree.
    CString Source(Batch batch, const std::wstring& name) const {
        // Lets a case place a row outside the batch folder, such as "/elsewhere/d1". Other names
        // are put below "/Share/docs" for downloads and below the local docs folder for the rest:
        // "sub/x" becomes "/Share/docs/sub/x".
        if (name[0] == L'/')
            return name.c_str();
        return batch == Batch::Download ? CString((L"/Share/docs/" + name).c_str())
                                        : m_local + L"\\" + name.c_str();
    }

    // The record refers to other trees by slot and path, and these must agree with the paths
    // scripted in the cases: for "a", the view entry is "C:\info\view\a.file" and the destination
    // cache entry "C:\info\cache\a".
    void Queue(Batch batch, const RowSpec& spec) {
        QueuedAction q;
        CFileAction& a = q.action;
        CActionContext& c = q.context;
        a.FileName = Source(batch, spec.name);
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
        // "sub/x" gives "x".
        const std::wstring leaf = spec.name.substr(spec.name.rfind(L'/') + 1);
        if (batch == Batch::Download) {
            a.Action = spec.action ? spec.action : FILE_ACTION_ADDED;
            // A download is served from this cached copy, so the cases script its presence
            // together with that of the path in "C:\dest".
            a.CacheFileName = (L"C:\\info\\src\\" + leaf).c_str();
            c.AryDestination.Add((L"C:\\dest\\" + leaf).c_str());
            c.AryView.Add((L"C:\\info\\view\\" + leaf + L".file").c_str());
            c.IsDuringRestore = TRUE;
            c.UseSrcCache = TRUE;
            c.SyncType = 2;
        } else {
            a.Action = spec.action ? spec.action
                                   : (batch == Batch::Delete ? FILE_ACTION_REMOVED : FILE_ACTION_ADDED);
            // Leaves out both the slot and the path, so the row has no view entry that could be
            // asked about.
            if (!spec.noView) {
                c.pViewPathInfo = kView;
                c.AryView.Add((L"C:\\info\\view\\" + leaf + L".file").c_str());
            }
            c.pDestCachePathInfo = kDestCache;
            c.AryDestCache.Add((L"C:\\info\\cache\\" + leaf).c_str());
            c.UseDestCache = TRUE;
            c.SyncType = 1;
        }
        ASSERT_GT(m_table->InsertDataAtTail(&a), 0);
    }

    std::vector<std::wstring> Queued() const {
        std::vector<std::wstring> names;
        // The id order is the queue order, so comparing the names also checks that the remaining
        // rows were not rearranged.
        for (const auto& row : Stored("SELECT FileName FROM SyncFileInfo ORDER BY SyncFile_ID")) {
            const std::string& path = row[0];
            // Accepts both separators, because uploads and removals are stored with local paths
            // and downloads with NAS paths.
            const size_t cut = path.find_last_of("\\/");
            names.push_back(win32::Utf8ToWide(path.substr(cut + 1)));
        }
        return names;
    }

    std::vector<std::wstring> Run(const Case& c) {
        std::vector<CString> names;
        // Set on every run, so that a connected case does not affect the next one.
        m_session.Connection().SetReady(c.ready);
        // An empty first name has to stay an empty path. Source would turn it into the folder path
        // with a separator at the end.
        const CString first = c.first.empty() ? CString() : Source(c.batch, c.first);
        const WCHAR separator = c.batch == Batch::Download ? L'/' : L'\\';
        switch (c.batch) {
        case Batch::Delete:
            m_table->GetMultiPartDeleteDataAtHead(&m_session, first, separator, names, c.maxCount);
            break;
        case Batch::Upload:
            // Uploads alone take the photo switch and the size budget; the other two calls ignore
            // those fields of the case.
            m_table->GetMultiPartUploadDataAtHead(&m_session, first, separator, names, c.photo, c.maxCount,
                                                  c.budget);
            break;
        case Batch::Download:
            m_table->GetMultiPartDownloadDataAtHead(&m_session, first, separator, names, c.maxCount);
            break;
        }
        std::vector<std::wstring> taken;
        for (const CString& name : names)
            taken.emplace_back(name.GetString());
        return taken;
    }

    // Keeps the action and its context together for as long as the pointer between them is in use.
    // A copy would still point at the context of the object it was copied from, so these are used
    // as locals and not copied.
    struct QueuedAction {
        QueuedAction() { action.pContext = &context; }
        CFileAction action;
        CActionContext context;
    };

    CString m_local;
    FakeSession m_session;
    telvatest::FakeMainWindow m_window;
};

const int kPresent = 1;
const int kAbsent = 0;

TEST_F(SyncFileLogMultiPartTest, BatchesTakeTheRowsThatFitFromTheHead) {
    // Upload files with real sizes.
    const std::string docs = PosixPath("pair") + "/docs/";
    // With a budget of 1000, 400 + 500 = 900 fits, but adding 100 gives exactly 1000, which is no
    // longer below the budget, so f100 stays queued.
    telvatest::WriteFileBytes(docs + "f400", std::string(400, 'a'));
    telvatest::WriteFileBytes(docs + "f500", std::string(500, 'b'));
    telvatest::WriteFileBytes(docs + "f100", std::string(100, 'c'));

    // Removals and uploads stop at the first row that does not fit, so a good row behind it stays
    // queued. Downloads pass over such rows: "x" lies in another folder, "m" has no cached copy,
    // "e" already exists at its destination, "first.txt" is the batch's own file and "rm" is a
    // removal, yet "ok" and "ok2" are taken. In the underscore case the two "axb" rows must be
    // neither taken nor counted against the limit of 2, or "3" would not be reached.
    const std::vector<Case> cases = {
        {"nothing at all may be taken", Batch::Upload, {{L"a"}, {L"b"}}, {}, {}, 0},
        {"no first file",
         Batch::Delete,
         {{L"a"}},
         {{L"C:\\info\\view\\a.file", kPresent}},
         {},
         10,
         -1,
         FALSE,
         false,
         L""},
        {"the removals up to the first other row",
         Batch::Delete,
         {{L"d1"}, {L"d2"}, {L"d3", FILE_ACTION_ADDED}, {L"d4"}},
         {{L"C:\\info\\view\\d1.file", kPresent},
          {L"C:\\info\\view\\d2.file", kPresent},
          {L"C:\\info\\view\\d3.file", kPresent},
          {L"C:\\info\\view\\d4.file", kPresent}},
         {L"d1", L"d2"}},
        {"a removal whose view entry is absent",
         Batch::Delete,
         {{L"d1"}, {L"d2"}},
         {{L"C:\\info\\view\\d1.file", kAbsent}, {L"C:\\info\\view\\d2.file", kPresent}},
         {}},
        {"a removal whose view entry cannot be tested",
         Batch::Delete,
         {{L"d1"}, {L"d2"}},
         {{L"C:\\info\\view\\d1.file", ERROR_BAD_NETPATH}, {L"C:\\info\\view\\d2.file", kPresent}},
         {}},
        {"a removal without a view reference",
         Batch::Delete,
         {{L"d1", 0, true}},
         {{L"C:\\info\\view\\d1.file", kPresent}},
         {}},
        {"the batch's own file stops a removal batch",
         Batch::Delete,
         {{L"first.txt"}, {L"d2"}},
         {{L"C:\\info\\view\\first.txt.file", kPresent}, {L"C:\\info\\view\\d2.file", kPresent}},
         {}},
        {"a removal in another folder",
         Batch::Delete,
         {{L"/elsewhere/d1"}},
         {{L"C:\\info\\view\\d1.file", kPresent}},
         {}},
        {"files while they stay below the budget",
         Batch::Upload,
         {{L"f400"}, {L"f500"}, {L"f100"}},
         {},
         {L"f400", L"f500"},
         10,
         1000},
        {"every file without a budget, sizes unread",
         Batch::Upload,
         {{L"g1"}, {L"g2"}, {L"g3"}},
         {},
         {L"g1", L"g2", L"g3"}},
        {"a file already in the view tree",
         Batch::Upload,
         {{L"g1"}, {L"g2"}},
         {{L"C:\\info\\view\\g2.file", kPresent}},
         {L"g1"}},
        {"a file already in the destination cache",
         Batch::Upload,
         {{L"g1"}, {L"g2"}},
         {{L"C:\\info\\cache\\g1", kPresent}},
         {}},
        {"a view test that fails lets the file through",
         Batch::Upload,
         {{L"g1"}},
         {{L"C:\\info\\view\\g1.file", ERROR_BAD_NETPATH}},
         {L"g1"}},
        {"photos stop a batch that makes thumbnails",
         Batch::Upload,
         {{L"p1.txt"}, {L"photo.JPG"}, {L"p3.txt"}},
         {},
         {L"p1.txt"},
         10,
         -1,
         TRUE},
        {"photos travel in a batch without thumbnails",
         Batch::Upload,
         {{L"p1.txt"}, {L"photo.JPG"}},
         {},
         {L"p1.txt", L"photo.JPG"}},
        {"at most maxCount files", Batch::Upload, {{L"g1"}, {L"g2"}, {L"g3"}}, {}, {L"g1", L"g2"}, 2},
        {"a name the NAS cannot hold, while connected",
         Batch::Upload,
         {{L"g1"}, {L"g\uFF1F2"}},
         {},
         {L"g1"},
         10,
         -1,
         FALSE,
         true},
        {"the same name while not connected",
         Batch::Upload,
         {{L"g1"}, {L"g\uFF1F2"}},
         {},
         {L"g1", L"g\uFF1F2"}},
        {"downloads served from the cache with nothing in the way",
         Batch::Download,
         {{L"sub/x"},
          {L"m"},
          {L"e"},
          {L"first.txt"},
          {L"ok"},
          {L"ok2", FILE_ACTION_MODIFIED},
          {L"rm", FILE_ACTION_REMOVED}},
         {{L"C:\\info\\src\\x", kPresent},
          {L"C:\\info\\src\\m", kAbsent},
          {L"C:\\info\\src\\e", kPresent},
          {L"C:\\dest\\e", kPresent},
          {L"C:\\info\\src\\first.txt", kPresent},
          {L"C:\\info\\src\\ok", kPresent},
          {L"C:\\info\\src\\ok2", kPresent},
          {L"C:\\info\\src\\rm", kPresent}},
         {L"ok", L"ok2"}},
        {"a folder whose name holds an underscore",
         Batch::Download,
         {{L"/Share/axb/1"}, {L"/Share/axb/2"}, {L"/Share/a_b/3"}},
         {{L"C:\\info\\src\\1", kPresent}, {L"C:\\info\\src\\2", kPresent}, {L"C:\\info\\src\\3", kPresent}},
         {L"3"},
         2,
         -1,
         FALSE,
         false,
         L"/Share/a_b/first.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows left by the previous case would otherwise stand at the head of the queue and stop
        // or join this batch.
        ASSERT_EQ(m_table->DeleteAllRecord(), 1);
        fakenorb::Script script;
        for (const auto& [path, answer] : c.answers) {
            // A value other than 1 or 0 is an error code, which makes the presence test itself
            // fail instead of giving an answer. A removal then stops the batch, while an upload
            // goes ahead.
            if (answer == kPresent || answer == kAbsent)
                script.SetPresent(path, answer == kPresent);
            else
                script.SetFailure(path, answer);
        }
        for (const RowSpec& row : c.rows)
            Queue(c.batch, row);
        // Worked out before Run, since Run deletes the rows it takes. Rows are matched by their
        // last name component, so names within a case must differ.
        std::vector<std::wstring> expectedLeft;
        for (const std::wstring& name : Queued())
            if (std::find(c.taken.begin(), c.taken.end(), name) == c.taken.end())
                expectedLeft.push_back(name);
        // Drops what queueing may have logged, so the count at the end covers the batch read
        // alone.
        ClearLog();
        EXPECT_EQ(Run(c), c.taken);
        EXPECT_EQ(Queued(), expectedLeft);
        // The cached count must drop by the number of rows taken, without a new count being asked
        // for.
        EXPECT_EQ(m_table->GetCachedRecordNumber(false), static_cast<int>(expectedLeft.size()));
        // The files g1 to g3 were not created on disk, so reading their sizes without a budget
        // could fail and leave a line here.
        EXPECT_EQ(LogLines(L"TelvaUtils::GetFileSizeEx"), 0);
    }
}

TEST_F(SyncFileLogMultiPartTest, TheEngineIsAskedInTheTreeOfTheRowsRecord) {
    fakenorb::Script script;
    script.SetPresent(L"C:\\info\\view\\d1.file", true);
    Queue(Batch::Delete, {L"d1"});
    // Only the kind and the defaults matter here: Run uses "first.txt" as the first file and a
    // limit of 10. The row was queued separately above.
    const Case c{"", Batch::Delete, {}, {}, {}};
    EXPECT_EQ(Run(c), std::vector<std::wstring>{L"d1"});
    const std::vector<fakenorb::PresenceQuery> queries = script.Queries();
    // One question for one removal. The row names a destination cache entry too, but a removal
    // does not ask about it.
    ASSERT_EQ(queries.size(), 1u);
    // Handle 3 is the one SetUp gave to the view record, so the row's slot was resolved through
    // the session.
    EXPECT_EQ(queries[0].hConnection, reinterpret_cast<HANDLE>(3));
    EXPECT_EQ(queries[0].nPathType, 2);
    EXPECT_EQ(queries[0].bDirectory, 0);
    EXPECT_EQ(queries[0].bCaseCheck, 1);

    // Without an owner no view entry can be tested; a download needs the owner at all.
    Queue(Batch::Delete, {L"d2"});
    // Filled beforehand to show that the names are cleared even when nothing is taken.
    std::vector<CString> names{L"stale"};
    m_table->GetMultiPartDeleteDataAtHead(nullptr, m_local + L"\\first.txt", L'\\', names, 10);
    EXPECT_TRUE(names.empty());
    // The log line shows that the path was split into folder and name before the missing owner was
    // reported.
    m_table->GetMultiPartDownloadDataAtHead(nullptr, L"/Share/docs/first.txt", L'/', names, 10);
    EXPECT_EQ(LogLines(L"CTelvaSyncFileLogTable::GetMultiPartDownloadDataAtHead invalid "
                       L"parameter(/Share/docs)(first.txt)"),
              1);
    // Neither call may take a row from the queue when the owner is missing.
    EXPECT_EQ(Queued(), std::vector<std::wstring>{L"d2"});
}

TEST_F(SyncFileLogMultiPartTest, LocalPathsNobodyScriptedAreAskedOfTheFileSystem) {
    fakenorb::Script script;
    std::filesystem::create_directories(PosixPath("cache"));
    // Of the two cached copies only "ok" is created, and nothing is created below "dest". So "ok"
    // has a source and a free destination, while "gone" has no source.
    telvatest::WriteFileBytes(PosixPath("cache") + "/ok", "x");
    for (const char* name : {"ok", "gone"}) {
        QueuedAction q;
        q.action.Action = FILE_ACTION_ADDED;
        q.action.FileName = CString(L"/Share/docs/") + CString(name);
        q.action.CacheFileName = WinPath(std::string("cache/") + name).c_str();
        q.context.AryDestination.Add(WinPath(std::string("dest/") + name).c_str());
        q.context.IsDuringRestore = q.context.UseSrcCache = TRUE;
        q.context.SyncType = 2;
        ASSERT_GT(m_table->InsertDataAtTail(&q.action), 0);
    }
    const Case c{"", Batch::Download, {}, {}, {}};
    EXPECT_EQ(Run(c), std::vector<std::wstring>{L"ok"});
    // The row that could not be served stays queued and is not dropped.
    EXPECT_EQ(Queued(), std::vector<std::wstring>{L"gone"});
    // Shows that the free destination was really asked about, and just once, before the row was
    // taken.
    EXPECT_EQ(script.QueriesFor(WinPath("dest/ok")), 1);
}

TEST_F(SyncFileLogMultiPartTest, ABusyQueueEndsTheBatchAfterThreeBusyAnswers) {
    fakenorb::Script script;
    Queue(Batch::Upload, {L"g1"});
    // A write transaction of another connection keeps reads waiting only in a file with a
    // rollback journal (readers of a write-ahead log read on): the busy rule is the same.
    ASSERT_EQ(Stored("PRAGMA journal_mode = TRUNCATE")[0][0], "truncate");
    // Opened after the journal mode was changed, because SQLite can leave write-ahead logging only
    // while no other connection has the file open.
    dbtest::Connection other(PosixPath("UploadFileLog.db"));
    // With a rollback journal an exclusive transaction also shuts out readers, so the batch read
    // gets a busy answer at its first step.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    std::vector<CString> names;
    const unsigned long slept = RunWithManualClock(
        [&] {
            m_table->GetMultiPartUploadDataAtHead(&m_session, m_local + L"\\first.txt", L'\\', names, FALSE,
                                                  10, -1);
        },
        200);
    // Three busy answers with a wait of 200 after each make 600. After the third the read gives up
    // and returns no names.
    EXPECT_EQ(slept, 600u);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(LogLines(L"CTelvaSyncFileLogTable::GetMultiPartUploadDataAtHead sqlite3_step (get table record "
                       L"failed)(retry)"),
              3);
    // Ends the lock first, because Queued reads the same file. The row must still be there, as a
    // batch that gave up has taken nothing.
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    EXPECT_EQ(Queued(), std::vector<std::wstring>{L"g1"});
}

} // namespace
