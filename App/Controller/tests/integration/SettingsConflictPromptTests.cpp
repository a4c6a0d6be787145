// The settings-conflict question end to end: a connection whose settings changed here and on
// the NAS (the emulator) merges them after its login, asks through the program's prompt
// thread and its own dialog, and takes the side the user chose: the NAS's settings applied,
// or the local ones pushed to the NAS (its journal holds the save). Without a display nobody
// chooses and neither side changes.
#include "NasSettingsFixture.h"

#include "ProcessUIThread.h"
#include "PromptDialogService.h"
#include "PromptResource.h"
#include "TelvaMessageBoxDlg.h"

#include "UserTestDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace connectiontest {
namespace {

using win32test::UiDriver;

// The NAS's side of the conflict: policy 3 against the 1 set locally, so the value left at the end
// tells which side was taken.
const Items kNasConfig = {{"Policy", "conflict Policy", "3"}, {"Config", "manual version", "4"}};

// Joins three threads: the merge runs on m_merge and waits for an answer, the window's hook passes
// its question to the prompt thread, and the test's own thread finds the dialog and presses its
// buttons.
class SettingsConflictPrompt : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_dialogs.m_bAskWithoutDisplay = true;
        // Created suspended so that the controller and the dialogs are set before the thread first
        // runs.
        m_thread = static_cast<CProcessUIThread*>(
            AfxBeginThread(RUNTIME_CLASS(CProcessUIThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
        ASSERT_NE(m_thread, nullptr);
        // The thread object must outlive its run, because TearDown waits on its handle and then
        // deletes it.
        m_thread->m_bAutoDelete = FALSE;
        m_thread->m_pController = m_window.get();
        m_thread->m_pDialogs = &m_dialogs;
        m_thread->ResumeThread();
        // The main window hands a connection's question to its prompt thread.
        m_window->m_onConfigPrompt = [this](IConnectionService* connection, int kind) {
            m_thread->QueuePrompt(connection, kind);
        };
    }
    void TearDown() override {
        // A test that failed early may leave the merge waiting for its answer. Stopping the
        // connection ends that wait, so the join returns; a std::thread destroyed while joinable
        // would end the whole program.
        if (m_merge.joinable()) {
            if (m_connection)
                m_connection->Stop(0);
            m_merge.join();
        }
        m_window->m_connections.clear();
        if (m_thread) {
            // The prompt thread uses m_window and m_dialogs, so it has to be finished before the
            // base class takes the rest down.
            m_thread->Stop();
            EXPECT_EQ(WaitForSingleObject(m_thread->m_hThread, 30000), WAIT_OBJECT_0);
            delete m_thread;
        }
        SettingsTest::TearDown();
    }

    // A connection whose conflict policy changed here (to 1) while the NAS's settings
    // changed since the last merge; its merge runs on a thread of its own, as after a login.
    CTelvaConnection& ChangedOnBothSides() {
        m_nas.ClearJournal();
        NasConfig(kNasConfig);
        CTelvaConnection& c = Linked();
        c.m_bSetConfigtoNAS = TRUE;
        c.m_n64ProcessedMaxConfigLogIdx = 2;
        c.m_NasSettings.nConflictPolicy = 1;
        // Marks the policy as changed here and not yet sent, which together with the NAS's changed
        // items makes the conflict.
        c.UpdateSetNASConfigFlags(NAS_SETTING_CONFLICT_POLICY);
        m_window->m_connections = {&c};
        // Reset before the thread starts, because one test calls this several times.
        m_merged = false;
        m_merge = std::thread([this, &c] {
            c.MergeConfig(c.GetStopFlag());
            m_merged = true;
        });
        return c;
    }
    bool Merged() {
        // Waits up to 30 s. On success the thread is joined, so the connection it refers to may be
        // destroyed; otherwise it stays joinable for TearDown.
        for (int i = 0; i < 600 && !m_merged; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (m_merged && m_merge.joinable())
            m_merge.join();
        return m_merged;
    }
    void EndConnection() {
        // The window's list holds a plain pointer to the connection, so it is emptied before the
        // connection goes.
        m_window->m_connections.clear();
        m_connection->Stop(0);
        m_connection.reset();
    }
    // The question's dialog once it waits, other than `before`; null after 30 s.
    HWND Question(HWND before = nullptr) {
        for (int i = 0; i < 600; ++i) {
            const std::vector<HWND> open = m_window->OpenDialogs();
            // The window may vanish between being listed and being looked at, hence IsWindow. The
            // button for the local settings identifies the question among other dialogs.
            if (!open.empty() && open.back() != before && ::IsWindow(open.back()) &&
                ::GetDlgItem(open.back(), IDC_POLICY_USE_LOCAL))
                return open.back();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return nullptr;
    }
    static void Press(HWND dialog, int id) { EXPECT_TRUE(UiDriver(dialog).Click(::GetDlgItem(dialog, id))); }

    CTelvaPromptDialogs m_dialogs;
    CProcessUIThread* m_thread = nullptr;
    std::thread m_merge;
    std::atomic<bool> m_merged{false};
};

TEST_F(SettingsConflictPrompt, EachChoiceTakesTheSideItNamesAndEscapeOrAltF4LeaveTheQuestionOpen) {
    // Each case ends with OK. The NAS's side is preselected, so no click gives policy 3 without a
    // save, while the local side gives policy 1 and one save.
    const struct {
        const char* how;
        std::vector<int> clicks; // before OK
        size_t saves;
        int policy;
    } cases[] = {
        {"OK at once: the NAS's settings", {}, 0, 3},
        {"the local settings", {IDC_POLICY_USE_LOCAL}, 1, 1},
        {"local, then the NAS's again", {IDC_POLICY_USE_LOCAL, IDC_POLICY_USE_NAS}, 0, 3},
    };
    bool first = true;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.how);
        CTelvaConnection& c = ChangedOnBothSides();
        const HWND d = Question();
        ASSERT_NE(d, nullptr) << "the question was not asked";
        EXPECT_EQ(UiDriver::Text(d), L"Telva - Conflicts in Settings");
        if (first) {
            first = false;
            // Tried in the first case only; the same dialog must then still take the choice.
            EXPECT_TRUE(UiDriver(d).PressKey(::GetDlgItem(d, IDOK), VK_ESCAPE));
            EXPECT_TRUE(UiDriver(d).PressKey(::GetDlgItem(d, IDOK), VK_F4, UiDriver::MK_ALT));
            EXPECT_TRUE(::IsWindow(d) && UiDriver::Visible(d)) << "Escape and Alt+F4 leave it open";
            EXPECT_FALSE(m_merged);
        }
        for (int id : k.clicks)
            Press(d, id);
        Press(d, IDOK);
        ASSERT_TRUE(Merged());
        const auto saves = Saves();
        ASSERT_EQ(saves.size(), k.saves);
        if (k.saves) {
            EXPECT_EQ(Keys(saves[0]), "conflict Policy");
            EXPECT_EQ(saves[0].Form("value0"), "1") << "the local value pushed";
        }
        EXPECT_EQ(c.GetNasSettings().nConflictPolicy, k.policy);
        EXPECT_EQ(StoredDword(L"\\Settings\\Policy", L"ConflictPolicy"), static_cast<DWORD>(k.policy));
        EXPECT_EQ(c.GetSetNASConfigFlags(), 0u) << "nothing left pending";
        // The next case links a new connection, so this one must be gone first; its merge thread
        // was already joined in Merged.
        EndConnection();
    }
}

TEST_F(SettingsConflictPrompt, TheMainWindowsCloseEndsTheDialogAndTheQuestionComesAgain) {
    CTelvaConnection& c = ChangedOnBothSides();
    const HWND first = Question();
    ASSERT_NE(first, nullptr);
    ::PostMessageW(first, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0);
    // The closed dialog may still be listed for a moment, so it is passed in to be skipped.
    const HWND again = Question(first);
    ASSERT_NE(again, nullptr) << "asked again while the prompt thread runs";
    EXPECT_FALSE(m_merged);
    Press(again, IDC_POLICY_USE_LOCAL);
    Press(again, IDOK);
    ASSERT_TRUE(Merged());
    EXPECT_EQ(Saves().size(), 1u);
    EXPECT_EQ(c.GetNasSettings().nConflictPolicy, 1);
}

TEST_F(SettingsConflictPrompt, WithoutADisplayNeitherSideChangesAndTheChangeStaysPending) {
    // Set before the merge starts, since the question may come at once. The same goes for
    // capturing stderr, which is read only after the merge has ended and so holds the whole text.
    m_dialogs.m_bAskWithoutDisplay = false;
    testing::internal::CaptureStderr();
    CTelvaConnection& c = ChangedOnBothSides();
    ASSERT_TRUE(Merged()) << "the merge is not left waiting";
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_window->OpenDialogs().empty());
    EXPECT_TRUE(Saves().empty()) << "nothing pushed";
    EXPECT_EQ(c.GetNasSettings().nConflictPolicy, 1) << "the NAS's value not taken";
    // The flag is still set, so the local policy 1 remains marked for sending.
    EXPECT_EQ(c.GetSetNASConfigFlags(), NAS_SETTING_CONFLICT_POLICY) << "the local change still to go";
    EXPECT_NE(told.find("Telva asked: \"Conflicts in Settings\""), std::string::npos) << told;
    EXPECT_NE(told.find("answered: none, the settings stay as they are (no display)"), std::string::npos);
}

} // namespace
} // namespace connectiontest
