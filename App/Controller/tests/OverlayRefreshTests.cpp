// The overlay-icon refresh thread as the shell sees it (the recorded SHChangeNotify calls):
// batches of one folder, climbs to the pair's root, the queue's cap, and the controller's
// switch, start and stop.
#include "ConfigFixture.h"

#include "RefreshOverlayIconThread.h"

#include "ShellProperties.h"

#include <unistd.h>

namespace configtest {
namespace {

using win32test::ShellNotification;

// A refresh thread made suspended, so that a test queues its paths before the loop runs.
class OverlayThreadTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_thread = static_cast<CRefreshOverlayIconThread*>(AfxBeginThread(
            RUNTIME_CLASS(CRefreshOverlayIconThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
        ASSERT_NE(m_thread, nullptr);
        // With auto-delete on, the thread object would delete itself when the loop ends. Finish
        // still needs it then: it waits on m_hThread and deletes the object itself.
        m_thread->m_bAutoDelete = FALSE;
        m_thread->m_hMainWnd = reinterpret_cast<HWND>(1); // its end message goes nowhere
    }
    void TearDown() override {
        // Ends a thread that the test never ran, such as one whose queue was only counted. After
        // RunUntil this does nothing, because Finish has already cleared the pointer.
        Finish();
        TelvaTest::TearDown();
    }
    // Runs the loop until `count` notifications were made (bounded), then ends the thread.
    std::vector<ShellNotification> RunUntil(size_t count) {
        m_thread->ResumeThread();
        m_resumed = true;
        // Polls up to 5000 times, 1 ms apart, so a missing notification costs about five seconds
        // and then fails the comparison instead of hanging. The list is read again after the join,
        // so surplus notifications made before the end are seen too.
        for (int i = 0; i < 5000 && win32test::ShellNotifications().size() < count; ++i)
            usleep(1000);
        Finish();
        return win32test::ShellNotifications();
    }
    void Finish() {
        if (!m_thread)
            return;
        // The stop is asked before a suspended thread is resumed, so its loop starts with the
        // request already made. Without the resume, a thread that never ran could not end and the
        // wait below would time out.
        m_thread->Stop();
        if (!m_resumed)
            m_thread->ResumeThread();
        m_resumed = true;
        EXPECT_EQ(WaitForSingleObject(m_thread->m_hThread, 10000), WAIT_OBJECT_0);
        delete m_thread;
        m_thread = nullptr;
    }
    void Add(const CString& path, int climb = 0, const CString& root = L"C:\\R",
             const CString& mirror = L"") {
        m_thread->AddPath(1, 1, climb, path, root, mirror);
    }
    // Checks event and flags of every notification on the way and returns the paths in the order
    // the shell got them, so the tests compare order and number at once.
    static std::vector<std::wstring> Items(const std::vector<ShellNotification>& seen) {
        std::vector<std::wstring> items;
        for (const ShellNotification& n : seen) {
            EXPECT_EQ(n.event, SHCNE_UPDATEITEM);
            EXPECT_EQ(n.flags, static_cast<UINT>(SHCNF_PATHW | SHCNF_FLUSH));
            items.push_back(n.item1);
        }
        return items;
    }
    CRefreshOverlayIconThread* m_thread = nullptr;
    bool m_resumed = false;
};

// Six files, f0.txt to f5.txt, are all queued before the loop starts, so it finds them as one
// batch and the shell gets C:\R\d alone.
TEST_F(OverlayThreadTest, FiveOrMoreChangesInOneFolderAreOneNotificationOfTheFolder) {
    for (int i = 0; i < 6; ++i) {
        CString path;
        path.Format(L"C:\\R\\d\\f%d.txt", i);
        Add(path);
    }
    EXPECT_EQ(Items(RunUntil(1)), std::vector<std::wstring>{L"C:\\R\\d"});
}

TEST_F(OverlayThreadTest, FewerChangesAreNotifiedOneByOneAndATrailingSeparatorGoes) {
    Add(L"C:\\R\\d\\a.txt");
    Add(L"C:\\R\\d\\b.txt");
    Add(L"C:\\R\\d\\sub\\");
    EXPECT_EQ(Items(RunUntil(3)),
              (std::vector<std::wstring>{L"C:\\R\\d\\a.txt", L"C:\\R\\d\\b.txt", L"C:\\R\\d\\sub"}));
}

TEST_F(OverlayThreadTest, AClimbNotifiesEveryFolderUpToTheRootAndNothingAbove) {
    Add(L"C:\\R\\a\\b\\f.txt", 1);
    EXPECT_EQ(Items(RunUntil(4)),
              (std::vector<std::wstring>{L"C:\\R\\a\\b\\f.txt", L"C:\\R\\a\\b", L"C:\\R\\a", L"C:\\R"}));
}

// The mirror path's folder a/b exists on disk while f.txt in it does not. Finding that folder
// stops the climb at its first step, so only the file is notified.
TEST_F(OverlayThreadTest, AClimbEndsWhereTheMirrorTreeStillHoldsTheFolder) {
    const std::string mirror = ScratchFolder("sync") + "/a/b";
    std::filesystem::create_directories(mirror);
    const CString mirrorFile = CString(win32::PosixToWindowsPath(mirror).c_str()) + L"\\f.txt";
    Add(L"C:\\R\\a\\b\\f.txt", 1, L"C:\\R", mirrorFile);
    const auto seen = RunUntil(1);
    EXPECT_EQ(Items(seen), std::vector<std::wstring>{L"C:\\R\\a\\b\\f.txt"})
        << "the folder is still synchronising: its overlay stays";
}

// The thread stays suspended throughout, so nothing drains the queue and the counts are exact. The
// first four calls each leave out one required argument. The 501 equal paths also show that
// duplicates are not merged.
TEST_F(OverlayThreadTest, RequestsWithoutPathRootOrIdsAreIgnoredAndAFloodKeepsOnlyTheNewest) {
    m_thread->AddPath(0, 1, 0, L"C:\\R\\x", L"C:\\R", L"");
    m_thread->AddPath(1, 0, 0, L"C:\\R\\x", L"C:\\R", L"");
    m_thread->AddPath(1, 1, 0, L"", L"C:\\R", L"");
    m_thread->AddPath(1, 1, 0, L"C:\\R\\x", L"", L"");
    EXPECT_EQ(m_thread->GetQueuedCount(), 0u);
    for (int i = 0; i < 501; ++i)
        Add(L"C:\\R\\x");
    EXPECT_EQ(m_thread->GetQueuedCount(), 501u);
    Add(L"C:\\R\\newest");
    EXPECT_EQ(m_thread->GetQueuedCount(), 1u) << "the 502nd request with 501 waiting leaves one";
    m_thread->RemoveConnection(1);
    EXPECT_EQ(m_thread->GetQueuedCount(), 0u);
}

class OverlayControllerTest : public ConfigTest {};

TEST_F(OverlayControllerTest, TheSwitchTurnsRefreshesOffAndTheStopJoinsTheThread) {
    CreateWindow();
    ASSERT_TRUE(m_dlg->StartOverlayRefreshThread());
    // The switch is read when a refresh is requested: the first path is refused although the
    // switch is on again before the second. Were it queued, two notifications would be counted
    // below.
    m_dlg->m_Globals.dwUpdateOverlayIcon = 0;
    m_dlg->RequestOverlayRefresh(L"C:\\R\\off.txt", L"", L"C:\\R", 0, 1, 1);
    m_dlg->m_Globals.dwUpdateOverlayIcon = 1;
    m_dlg->RequestOverlayRefresh(L"C:\\R\\on.txt", L"", L"C:\\R", 0, 1, 1);
    for (int i = 0; i < 5000 && win32test::ShellNotifications().empty(); ++i)
        usleep(1000);
    m_dlg->StopOverlayRefreshThread();
    EXPECT_EQ(m_dlg->m_pRefreshOverlayIconThread.load(), nullptr) << "its end message was handled";
    const auto seen = win32test::ShellNotifications();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].item1, L"C:\\R\\on.txt");
    // Without the thread requests go nowhere, and a late end message finds nothing to join.
    m_dlg->RequestOverlayRefresh(L"C:\\R\\late.txt", L"", L"C:\\R", 0, 1, 1);
    EXPECT_EQ(m_dlg->SendMessage(WM_TELVA_OVERLAY_THREAD_END, 5, 0), 0);
    EXPECT_EQ(m_dlg->m_pRefreshOverlayIconThread.load(), nullptr);
}

} // namespace
} // namespace configtest
