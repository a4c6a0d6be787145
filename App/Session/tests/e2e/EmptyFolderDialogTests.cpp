// The empty-folder question as a user meets it: a pair one of whose sides lost its files
// while the program was not running asks, at its next start, through the program's prompt
// thread and its own dialog; each button does to both trees what it says, and no file is
// deleted on either side unless Delete was chosen.
#include "SyncPair.h"

#include "PromptDialogService.h"
#include "PromptResource.h"

#include "TestEnv.h"
#include "UserTestDriver.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using win32test::UiDriver;

class EmptyFolderDialog : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        // The tests answer the dialogs themselves, as a person at a display would.
        m_dialogs.m_bAskWithoutDisplay = true;
        telvatest::SyncPairOptions options;
        options.promptThread = true;
        options.promptDialogs = &m_dialogs;
        options.beforeEmptyFolderQueued = [this](CTelvaSession* asking) {
            if (asking && m_pauseBeforeQueued.exchange(false))
                asking->SetSyncStatus(0);
        };
        ASSERT_TRUE(pair.Start(ScratchFolder("pair"), options)) << pair.Error();
        // Root-level files: the restore of a folder's files takes one more pass.
        pair.Write("a.txt", "alpha");
        pair.Write("b.txt", "beta");
        ASSERT_TRUE(pair.RunUntilQuiet());
        pair.ExpectTreesEqual();
    }
    void TearDown() override {
        pair.Stop();
        TelvaTest::TearDown();
    }

    // One side's files removed while the pair was not running, and the pair started again.
    void EmptyAndRestart(bool nasSide) {
        ASSERT_TRUE(pair.RestartPair([&] {
            for (const char* item : {"a.txt", "b.txt"})
                ::unlink((nasSide ? pair.NasDisk(item) : pair.LocalDisk(item)).c_str());
        })) << pair.Error();
    }
    // The question's dialog once it waits for its answer (shown, so that its buttons take a
    // click: it is listed while it still lays them out), other than `before`; null when none
    // came within 30 s.
    HWND Question(HWND before = nullptr) {
        for (int i = 0; i < 600; ++i) {
            const std::vector<HWND> open = pair.window.OpenDialogs();
            if (!open.empty() && open.back() != before && ::IsWindow(open.back()) &&
                ::IsWindowVisible(open.back()) && ::GetDlgItem(open.back(), IDC_EMPTY_PAUSE))
                return open.back();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return nullptr;
    }
    static std::wstring Text(HWND dialog, int id) { return UiDriver::Text(::GetDlgItem(dialog, id)); }
    static void Press(HWND dialog, int id) { EXPECT_TRUE(UiDriver(dialog).Click(::GetDlgItem(dialog, id))); }
    bool Paused() {
        for (int i = 0; i < 400 && pair.session->m_bSyncStatus; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !pair.session->m_bSyncStatus;
    }
    void ExpectLocalKept() {
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("a.txt")), "alpha");
        EXPECT_EQ(telvatest::ReadFileBytes(pair.LocalDisk("b.txt")), "beta");
    }
    void ExpectNasKept() {
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("a.txt")), "alpha");
        EXPECT_EQ(telvatest::ReadFileBytes(pair.NasDisk("b.txt")), "beta");
    }

    // The next empty-folder question finds its pair paused when the prompt thread takes it.
    std::atomic<bool> m_pauseBeforeQueued{false};
    // Outlives the pair, whose prompt thread runs its dialogs.
    CTelvaPromptDialogs m_dialogs;
    telvatest::SyncPair pair;
};

TEST_F(EmptyFolderDialog, EachEmptiedSideAsksWithItsTextsAndCopyPutsTheOtherSidesFilesBack) {
    const struct {
        bool nasSide;
        const wchar_t *message, *copy, *remove;
    } sides[] = {
        {true, L"Files missing in the NAS Telva folder!",
         L"Copy all Telva files in the local PC to the NAS and keep both sides synchronized",
         L"Delete all Telva files in the local PC and keep both sides synchronized"},
        {false, L"Files missing in the local Telva folder!",
         L"Copy all Telva files in the NAS to the local PC and keep both sides synchronized",
         L"Delete all Telva files in the NAS and keep both sides synchronized"},
    };
    for (const auto& side : sides) {
        SCOPED_TRACE(side.nasSide ? "the NAS folder emptied" : "the local folder emptied");
        EmptyAndRestart(side.nasSide);
        const HWND d = Question();
        ASSERT_NE(d, nullptr) << "the question was not asked";
        EXPECT_EQ(Text(d, IDC_EMPTY_MESSAGE).rfind(side.message, 0), 0u);
        EXPECT_EQ(Text(d, IDC_EMPTY_COPY_TEXT), side.copy);
        EXPECT_EQ(Text(d, IDC_EMPTY_DELETE_TEXT), side.remove);
        EXPECT_EQ(Text(d, IDC_EMPTY_SHARE_PATH), L"/Public/Sync");
        EXPECT_EQ(Text(d, IDC_EMPTY_DATA_PATH), std::wstring(pair.session->GetLocalSyncPath().GetString()));
        Press(d, IDC_EMPTY_COPY);
        ASSERT_TRUE(pair.RunUntilQuiet());
        pair.ExpectTreesEqual();
        ExpectLocalKept();
        ExpectNasKept();
    }
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 2) << "once for each side";
}

TEST_F(EmptyFolderDialog, DeleteOnAnEmptiedNasFolderCarriesTheDeletionToThePc) {
    EmptyAndRestart(true);
    const HWND d = Question();
    ASSERT_NE(d, nullptr);
    Press(d, IDC_EMPTY_DELETE);
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("a.txt")));
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("b.txt")));
    pair.ExpectTreesEqual();
    EXPECT_EQ(pair.session->m_bSyncStatus, 1) << "the pair goes on syncing";
}

TEST_F(EmptyFolderDialog, CheckAgainAsksAgainAndEscapePausesThePairWithBothSidesAsTheyWere) {
    EmptyAndRestart(true);
    const HWND first = Question();
    ASSERT_NE(first, nullptr);
    Press(first, IDC_EMPTY_CHECK_AGAIN);
    const HWND again = Question(first);
    ASSERT_NE(again, nullptr) << "the NAS folder is still empty: asked again";
    EXPECT_TRUE(UiDriver(again).PressKey(::GetDlgItem(again, IDC_EMPTY_COPY), VK_ESCAPE));
    EXPECT_TRUE(Paused());
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 2);
    ExpectLocalKept();
    EXPECT_FALSE(pair.Exists(pair.NasDisk("a.txt"))) << "nothing copied while paused";
}

TEST_F(EmptyFolderDialog, PauseOnAnEmptiedLocalFolderKeepsTheNasFiles) {
    EmptyAndRestart(false);
    const HWND d = Question();
    ASSERT_NE(d, nullptr);
    Press(d, IDC_EMPTY_PAUSE);
    EXPECT_TRUE(Paused());
    ExpectNasKept();
}

TEST_F(EmptyFolderDialog, DeleteOnAnEmptiedLocalFolderCarriesTheDeletionToTheNas) {
    EmptyAndRestart(false);
    const HWND d = Question();
    ASSERT_NE(d, nullptr);
    Press(d, IDC_EMPTY_DELETE);
    ASSERT_TRUE(pair.RunUntilQuiet());
    EXPECT_FALSE(pair.Exists(pair.NasDisk("a.txt")));
    EXPECT_FALSE(pair.Exists(pair.NasDisk("b.txt")));
    pair.ExpectTreesEqual();
}

TEST_F(EmptyFolderDialog, WhileTheQuestionIsOpenThePairWaitsAndEndingThePairThenDeletesNothing) {
    EmptyAndRestart(false);
    const HWND d = Question();
    ASSERT_NE(d, nullptr);
    // A NAS file changed meanwhile is not synced either: nothing moves until the answer.
    ASSERT_TRUE(pair.NasWrite("c.txt", "gamma"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(::IsWindow(d)) << "still asking";
    ExpectNasKept();
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("c.txt")));
    // The pair and its prompt thread end while the question is open (as at the program's end):
    // the question goes without an answer that deletes.
    pair.Stop();
    EXPECT_FALSE(::IsWindow(d));
    ExpectNasKept();
}

TEST_F(EmptyFolderDialog, APauseAndResumeWhileTheQuestionIsOpenCarriesNoDeletion) {
    // The user pauses and resumes the pair from the tray while the question waits: the
    // emptied local folder is still the user's question, not a deletion for the NAS.
    EmptyAndRestart(false);
    const HWND d = Question();
    ASSERT_NE(d, nullptr);
    pair.session->SetSyncStatus(0);
    pair.session->SetSyncStatus(1);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ExpectNasKept();
    if (::IsWindow(d))
        EXPECT_TRUE(UiDriver(d).PressKey(::GetDlgItem(d, IDC_EMPTY_COPY), VK_ESCAPE));
    ExpectNasKept();
}

TEST_F(EmptyFolderDialog, AQuestionItsPairCouldNotTakeWhenItsTurnCameIsAskedAgainAfterTheResume) {
    // The pair is paused while its question waits for the prompt thread (behind another
    // question, say): the paused pair is not asked then, and its check is not left waiting
    // for an answer that never comes; once resumed, the pair asks again.
    m_pauseBeforeQueued = true;
    EmptyAndRestart(false);
    for (int i = 0; i < 600 && pair.emptyFolderQuestions.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(pair.emptyFolderQuestions.load(), 1);
    ASSERT_FALSE(m_pauseBeforeQueued.load());
    // The prompt thread passes the paused pair's question over before the resume; a resume
    // that came first would have it put as it is, and the pair asked only once.
    ASSERT_NE(pair.PromptThread(), nullptr);
    for (int i = 0; i < 600 && pair.PromptThread()->GetQueuedCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(pair.PromptThread()->GetQueuedCount(), 0u);
    pair.session->SetSyncStatus(1);
    const HWND d = Question();
    ASSERT_NE(d, nullptr) << "the resumed pair asks again";
    EXPECT_EQ(pair.emptyFolderQuestions.load(), 2);
    EXPECT_TRUE(UiDriver(d).PressKey(::GetDlgItem(d, IDC_EMPTY_COPY), VK_ESCAPE));
    EXPECT_TRUE(Paused());
    ExpectNasKept();
}

} // namespace
