// The action queue: order, ownership of records and contexts, the path search and the
// duplicate test with its folder rule, the engine's answer when no folder flag is given,
// and its log line.
#include "FileActionQueue.h"

#include "FakeNorb.h"
#include "TelvaDebugLog.h"
#include "TestEnv.h"
#include "TestHooks.h"
#include "Win32.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using telvatest::TelvaTest;

// A context that counts its deletions.
class CountedContext : public CObject {
public:
    // The counter is held by reference and must outlive each context. The queue test declares it
    // outside the block that ends the queue's life, so it can still be read after the destructor
    // has run.
    explicit CountedContext(int& deleted) : m_deleted(deleted) {}
    ~CountedContext() override { ++m_deleted; }

private:
    int& m_deleted;
};

// Returns a raw record that the caller owns until InsertAtTail takes it over. Reset comes first,
// so the values assigned after it are the ones that stay.
CFileAction* Make(DWORD action, const CString& name, BOOL isDir = FALSE, const CString& oldName = {}) {
    auto* a = new CFileAction;
    a->Reset();
    a->Action = action;
    a->FileName = name;
    a->OldFileName = oldName;
    a->IsDir = isDir;
    return a;
}

class FileActionQueueTest : public TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        win32test::CaptureDebugOutput(true);
        // The detail bit has to be on for the duplicate test: under the error bit alone
        // IsDuplicate writes no line.
        SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_DETAIL);
    }
    void TearDown() override {
        // The mask is not part of the fixture object, so a level narrowed inside a test has to be
        // put back here.
        SetTelvaDebugMask(0x0003);
        TelvaTest::TearDown();
    }
    // GoogleTest builds a new fixture for each test, so a script lasts for one test. The duplicate
    // test uses it to make an engine call fail.
    fakenorb::Script script;
};

TEST_F(FileActionQueueTest, RecordsLeaveInOrderAndTheQueueFreesWhatItHolds) {
    int deleted = 0;
    {
        CFileActionQueue queue;
        // A non-null start value proves that the call itself writes null when the queue is empty.
        CFileAction* out = reinterpret_cast<CFileAction*>(1);
        EXPECT_EQ(queue.GetDataAtHead(&out, TRUE), 0) << "an empty queue";
        EXPECT_EQ(out, nullptr);
        // A null record is refused and not counted; the count of 4 after the loop confirms it.
        EXPECT_EQ(queue.InsertAtTail(nullptr), 0);
        for (int i = 0; i < 4; ++i) {
            CFileAction* a = Make(FILE_ACTION_ADDED, CString(L"C:\\p\\") + std::to_wstring(i).c_str());
            a->pContext = new CountedContext(deleted);
            // The record points at itself, so a queue that kept this link would loop when walked.
            // Insertion has to overwrite it.
            a->pNext = a; // a stale link from an earlier queue
            EXPECT_EQ(queue.InsertAtTail(a), 1);
        }
        EXPECT_EQ(queue.GetCount(), 4u);
        // With FALSE the queue still owns the record, so it must not be freed here.
        ASSERT_EQ(queue.GetDataAtHead(&out, FALSE), 1);
        EXPECT_EQ(out->FileName, CString(L"C:\\p\\0")) << "a look leaves the head in place";
        EXPECT_EQ(queue.GetCount(), 4u);
        // With TRUE ownership passes to the caller, who has to free the record with DeleteAction.
        // Its link is cleared, so it no longer leads into the queue.
        ASSERT_EQ(queue.GetDataAtHead(&out, TRUE), 1);
        EXPECT_EQ(out->FileName, CString(L"C:\\p\\0"));
        EXPECT_EQ(out->pNext, nullptr);
        CFileActionQueue::DeleteAction(out);
        EXPECT_EQ(deleted, 1) << "a record goes with its context";

        std::vector<CFileAction*> batch;
        CFileAction* first = nullptr;
        // Remembers the head's address, to show below that the batch receives the same records and
        // not copies.
        queue.GetDataAtHead(&first, FALSE);
        // Four went in and one was taken, so three move. The vector does not free raw pointers;
        // putting them back lets RemoveAll do it, which brings the deletions from 1 to 4.
        EXPECT_EQ(queue.MoveAllToBatch(batch), 3u);
        ASSERT_EQ(batch.size(), 3u);
        EXPECT_EQ(batch.front(), first);
        EXPECT_EQ(batch.back()->FileName, CString(L"C:\\p\\3"));
        EXPECT_EQ(queue.GetCount(), 0u);
        for (CFileAction* a : batch)
            queue.InsertAtTail(a);
        queue.RemoveAll();
        EXPECT_EQ(deleted, 4);
        EXPECT_EQ(queue.GetCount(), 0u);
        EXPECT_EQ(queue.InsertAtTail(Make(FILE_ACTION_REMOVED, L"C:\\q")), 1) << "usable after RemoveAll";
        queue.GetDataAtHead(&out, FALSE);
        // The context is attached while the record is still queued, so the fifth deletion can come
        // only from the queue's destructor.
        out->pContext = new CountedContext(deleted);
    }
    EXPECT_EQ(deleted, 5) << "the destructor frees the rest";
}

TEST_F(FileActionQueueTest, FindPathMatchesTheSamePathAndFolderFlag) {
    CFileActionQueue queue;
    EXPECT_TRUE(queue.FindPath(L"", FALSE, TRUE)) << "an empty path is always found";
    EXPECT_FALSE(queue.FindPath(L"C:\\a", TRUE, TRUE)) << "an empty queue";
    queue.InsertAtTail(Make(FILE_ACTION_ADDED, L"C:\\a", TRUE));
    queue.InsertAtTail(Make(FILE_ACTION_ADDED, L"C:\\a\\f", FALSE));
    // Both the whole path and the folder flag must agree. With "C:\a" and "C:\a\f" queued, neither
    // "C:\ab" nor "C:\" is found, so a shared prefix is not enough, and "C:\A" fails the exact
    // search by case.
    struct Case {
        const wchar_t* path;
        BOOL isDir;
        BOOL exact;
        BOOL found;
    } cases[] = {
        {L"C:\\a", TRUE, TRUE, TRUE},  {L"C:\\a", FALSE, TRUE, FALSE}, {L"C:\\A", TRUE, TRUE, FALSE},
        {L"C:\\a\\f", FALSE, 0, TRUE}, {L"C:\\a\\g", FALSE, 0, FALSE}, {L"C:\\a\\g", TRUE, 0, FALSE},
        {L"C:\\ab", TRUE, 0, FALSE},   {L"C:\\", TRUE, 0, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(queue.FindPath(c.path, c.isDir, c.exact), c.found)
            << win32::WideToUtf8(c.path) << " dir " << c.isDir << " exact " << c.exact;
}

TEST_F(FileActionQueueTest, IsDuplicateByCodeNameOldNameAndFolderRule) {
    const std::string dir = ScratchFolder("dup");
    // The folder and the file really exist because, without a folder flag, the engine is asked
    // what the queued path is.
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
    ::close(::open((dir + "/file").c_str(), O_WRONLY | O_CREAT, 0644));
    const CString folder = win32::PosixToWindowsPath(dir + "/folder").c_str();
    const CString file = win32::PosixToWindowsPath(dir + "/file").c_str();
    const CString missing = win32::PosixToWindowsPath(dir + "/missing").c_str();
    // A queued change normally covers an addition, so the case with this path gets its FALSE from
    // the failed engine call alone.
    script.FailCall(fakenorb::Call::IsPathDirectory, std::wstring(missing), ERROR_ACCESS_DENIED);

    const BOOL yes = TRUE, no = FALSE;
    struct Queued {
        DWORD action;
        CString name, oldName;
    };
    struct Case {
        const char* what;
        std::vector<Queued> queued;
        DWORD code;
        CString name, oldName;
        // Null means the caller does not know whether the path is a folder, which is different
        // from pointing at FALSE.
        const BOOL* isDir;
        BOOL duplicate;
    };
    // Records of the same name are weighed by the latest one. Additions and changes of a file
    // cover each other, but a folder's queued addition covers neither. For {1, 2} a new addition
    // is no duplicate, since the removal came last; for {1, 2, 1} a change is covered again by the
    // final addition.
    const Case cases[] = {
        {"an added folder whose change is queued", {{3, folder}}, 1, folder, {}, &yes, TRUE},
        {"an added folder with only its addition queued", {{1, folder}}, 1, folder, {}, &yes, FALSE},
        {"a changed file whose addition is queued", {{1, file}}, 3, file, {}, &no, TRUE},
        {"a changed folder whose addition is queued", {{1, folder}}, 3, folder, {}, &yes, FALSE},
        {"a rename with equal name and old name",
         {{5, file, L"C:\\old"}},
         5,
         file,
         L"C:\\old",
         nullptr,
         TRUE},
        {"a rename from another old name", {{5, file, L"C:\\old"}}, 5, file, L"C:\\other", nullptr, FALSE},
        {"a rename test without old name compares codes",
         {{5, file, L"C:\\old"}},
         5,
         file,
         {},
         nullptr,
         TRUE},
        {"a removal of a queued removal", {{2, file}}, 2, file, {}, nullptr, TRUE},
        {"a removal of a queued addition", {{1, file}}, 2, file, {}, nullptr, FALSE},
        {"names compare with case", {{1, file}}, 3, CString(file).MakeUpper(), {}, &no, FALSE},
        {"no flag: the engine calls the queued path a folder", {{1, folder}}, 1, folder, {}, nullptr, FALSE},
        {"no flag: the engine calls the queued path a file", {{1, file}}, 1, file, {}, nullptr, TRUE},
        {"no flag and the engine fails: no duplicate", {{3, missing}}, 1, missing, {}, nullptr, FALSE},
        {"the last record covers after earlier others",
         {{2, file}, {4, file}, {3, file}},
         1,
         file,
         {},
         &no,
         TRUE},
        {"an addition after a queued addition and removal", {{1, file}, {2, file}}, 1, file, {}, &no, FALSE},
        {"a change after a queued change and removal", {{3, file}, {2, file}}, 3, file, {}, &no, FALSE},
        {"a removal after a queued removal and addition",
         {{2, file}, {1, file}},
         2,
         file,
         {},
         nullptr,
         FALSE},
        {"a removal between additions is covered again",
         {{1, file}, {2, file}, {1, file}},
         3,
         file,
         {},
         &no,
         TRUE},
        {"a rename whose name was removed afterwards",
         {{5, file, L"C:\\old"}, {2, file}},
         5,
         file,
         L"C:\\old",
         nullptr,
         FALSE},
        {"a later record of another name changes nothing", {{1, file}, {2, folder}}, 3, file, {}, &no, TRUE},
    };
    for (const Case& c : cases) {
        CFileActionQueue queue;
        // Each record is queued with IsDir FALSE, even for the folder, so the folder rule cannot
        // be taken from the record's own flag.
        for (const Queued& q : c.queued)
            queue.InsertAtTail(Make(q.action, q.name, FALSE, q.oldName));
        // Lines of earlier cases would otherwise satisfy the search below.
        win32test::ClearDebugOutput();
        EXPECT_EQ(queue.IsDuplicate(c.code, c.name, c.oldName, c.isDir), c.duplicate) << c.what;
        bool logged = false;
        for (const std::wstring& line : win32test::DebugOutput())
            logged = logged ||
                     line.find(L"CFileActionQueue::IsDuplicate(TRUE)(unAction=" + std::to_wstring(c.code) +
                               L")(pstrFileName=" + std::wstring(c.name) + L")(pstrOldFileName=" +
                               std::wstring(c.oldName) + L")(bFindAll=1)") != std::wstring::npos;
        // The search text holds "(TRUE)" and the case's own code and names, so a FALSE result must
        // leave no such line.
        EXPECT_EQ(logged, c.duplicate != FALSE) << c.what << ": a duplicate is logged, nothing else";
    }

    // Without the detail bit the result stays TRUE and only the log line disappears.
    SetTelvaDebugMask(TELVA_LOG_ERROR);
    win32test::ClearDebugOutput();
    CFileActionQueue queue;
    queue.InsertAtTail(Make(2, file));
    EXPECT_TRUE(queue.IsDuplicate(2, file, {}, nullptr));
    EXPECT_TRUE(win32test::DebugOutput().empty()) << "the line belongs to the trace level 0x100";
}

} // namespace
