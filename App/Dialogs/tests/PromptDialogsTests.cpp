// The program's dialog service and the prompts it runs, as a user meets them: each kind
// reaches its dialog with the prompt's fields and gives back its answer, a kind without a
// dialog answers Cancel, a dialog is ended from another thread, and without a display each
// question is answered at once as its Escape answers it.
#include "ConfigConflictPolicyDlg.h"
#include "EmptySyncFolderMessageBoxDlg.h"
#include "HelpDlg.h"
#include "LogoutDlg.h"
#include "TelvaStringTable.h"
#include "PromptDialogService.h"
#include "PromptResource.h"

#include "ControlTestSupport.h"
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "TelvaMessageBoxDlg.h"

#include "Threads.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using win32test::UiDriver;

// Fixture that runs the real dialogs through the service, on the test's own thread unless a test
// starts others. Modal prompts go through Ask(), which queues a step, lets the dialog block in
// DoModal and gives back its answer. The help popups do not block, so their tests call Show() and
// look at the popup directly. m_window keeps the list of open dialogs, by which a step finds its
// window and a test sees that nothing stayed open.
class PromptDialogsTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Makes the service open its windows even where no display is present. The tests of the
        // answers given without a person set it back to false.
        m_dialogs.m_bAskWithoutDisplay = true;
    }
    // Runs the prompt through the service; `step` runs once the dialog waits, with its window.
    INT_PTR Ask(PromptDialog& prompt, const std::function<void(HWND)>& step) {
        // Queued before DoModal, which blocks this thread until the dialog ends; the step runs
        // inside the dialog's own message loop. It has to end the dialog or start something that
        // does, or DoModal would not return.
        win32test::WhenIdle(GetCurrentThreadId(), [this, step] {
            const std::vector<HWND> open = m_window.OpenDialogs();
            ASSERT_FALSE(open.empty()) << "the dialog registers as open";
            // The last entry is taken as the dialog just opened.
            step(open.back());
        });
        return m_dialogs.DoModal(prompt);
    }
    static std::wstring Text(HWND dialog, int id) { return UiDriver::Text(::GetDlgItem(dialog, id)); }
    static RECT RectIn(HWND dialog, int id) {
        return UiDriver::Rect(::GetDlgItem(dialog, id)); // in the dialog's client area
    }
    // Sends the button's command straight to the dialog, without mouse, focus or visibility
    // playing a part. The command has been handled when this returns.
    static void Click(HWND dialog, int id) {
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    }

    telvatest::FakeMainWindow m_window;
    CTelvaPromptDialogs m_dialogs;
};

// Six ways to end the confirmation, of which OK alone gives IDOK. Mode 1 selects the texts for
// removing a NAS, with the prompt's name in the question.
TEST_F(PromptDialogsTest, TheRemovalOfANasAsksWithItsNameAndOnlyOkConfirms) {
    const struct {
        const char* how;
        std::function<void(HWND)> end;
        INT_PTR result;
    } cases[] = {
        {"OK", [](HWND d) { Click(d, IDOK); }, IDOK},
        {"Cancel", [](HWND d) { Click(d, IDCANCEL); }, IDCANCEL},
        {"Escape", [](HWND d) { UiDriver(d).PressKey(::GetDlgItem(d, IDOK), VK_ESCAPE); }, IDCANCEL},
        {"close button", [](HWND d) { Click(d, IDC_LOGOUT_CLOSE); }, IDCANCEL},
        {"Alt+F4", [](HWND d) { ::SendMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL},
        {"main window's close", [](HWND d) { ::SendMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0); },
         IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_LOGOUT);
        prompt.nMode = 1;
        prompt.strName = L"NAS-A";
        // Filled inside the step and compared after it, since the controls are gone once DoModal
        // has returned.
        std::wstring caption, question;
        const INT_PTR result = Ask(prompt, [&](HWND d) {
            caption = Text(d, IDC_LOGOUT_CAPTION);
            question = Text(d, IDC_LOGOUT_QUESTION);
            c.end(d);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(caption, L"Remove NAS from Telva");
        EXPECT_EQ(question, L"Are you sure you want to remove this NAS (NAS-A)? ");
        // However it ended, the dialog has to take itself off the list of open ones.
        EXPECT_TRUE(m_window.OpenDialogs().empty());
    }
}

// Mode 0 selects the folder pair's texts. The prompt is given a name all the same, and the exact
// comparison of the question shows that it does not appear there.
TEST_F(PromptDialogsTest, TheFolderPairsDeletionAsksItsOwnTextsAndStillWarnsOfOnlineOnlyFiles) {
    ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_LOGOUT);
    prompt.nMode = 0;
    prompt.strName = L"ignored";
    const INT_PTR result = Ask(prompt, [&](HWND d) {
        EXPECT_EQ(Text(d, IDC_LOGOUT_CAPTION), L"Deleting Folder Pair");
        EXPECT_EQ(Text(d, IDC_LOGOUT_QUESTION),
                  L"Are you sure you want to delete the sync tasks for this paired folder?");
        EXPECT_TRUE(UiDriver::Visible(::GetDlgItem(d, IDC_LOGOUT_WARNING)));
        EXPECT_NE(Text(d, IDC_LOGOUT_WARNING).find(L"\"Online-only\""), std::wstring::npos);
        // The height follows the wrapped texts: the warning 15 below the question, the
        // buttons 25 below the warning, the dialog 25 below them; OK 8 left of Cancel.
        const RECT q = RectIn(d, IDC_LOGOUT_QUESTION), w = RectIn(d, IDC_LOGOUT_WARNING);
        const RECT ok = RectIn(d, IDOK), cancel = RectIn(d, IDCANCEL);
        RECT client;
        ::GetClientRect(d, &client);
        EXPECT_GT(w.bottom - w.top, 10) << "the long warning wraps to more than one line";
        EXPECT_EQ(w.top - q.bottom, 15);
        EXPECT_EQ(cancel.top - w.bottom, 25);
        EXPECT_EQ(ok.top, cancel.top);
        EXPECT_EQ(cancel.left - ok.right, 8);
        // Cancel ends 35 left of the client area's right edge: in a client area 400 wide its right
        // side is at 365.
        EXPECT_EQ(client.right - cancel.right, 35);
        EXPECT_EQ(client.bottom - cancel.bottom, 25);
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
}

// Called without Ask(), since no dialog opens that a step could end. DoModal gives Cancel at once,
// and Serves() tells a caller beforehand whether a kind has a dialog.
TEST_F(PromptDialogsTest, AKindWithoutADialogIsCancelledAndNotServed) {
    for (int kind : {999}) {
        SCOPED_TRACE(kind);
        ConnectionDialogPrompt prompt(kind);
        EXPECT_EQ(m_dialogs.DoModal(prompt), IDCANCEL);
        EXPECT_FALSE(m_dialogs.Serves(kind));
        EXPECT_TRUE(m_window.OpenDialogs().empty());
    }
    EXPECT_TRUE(m_dialogs.Serves(TELVA_PROMPT_DIALOG_LOGOUT));
    EXPECT_TRUE(m_dialogs.Serves(TELVA_PROMPT_DIALOG_CASE_CONFLICT));
    EXPECT_TRUE(m_dialogs.Serves(TELVA_PROMPT_DIALOG_CONFLICT_FILE));
}

TEST_F(PromptDialogsTest, WithoutAPersonTheManagementPasswordIsNotAskedFor) {
    EXPECT_TRUE(m_dialogs.Serves(TELVA_PROMPT_DIALOG_CONFIG_AUTH));
    // From here the service answers by itself and writes a line to the error output in place of a
    // window.
    m_dialogs.m_bAskWithoutDisplay = false;
    telvatest::FakeConnection connection;
    connection.m_strDisplayName = L"Office NAS";
    ConfigAuthPrompt prompt;
    prompt.pConnection = &connection;
    // Started right before the call, so the text captured is exactly what this one question wrote.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_dialogs.DoModal(prompt), IDCANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Telva asked: the management password of Office NAS - answered: Cancel, no password given (no "
              "display)\n");
    EXPECT_TRUE(m_window.OpenDialogs().empty()) << "no window was made";
    // The answer is Cancel and the password field stays empty, so a caller has nothing it could
    // take for a password.
    EXPECT_TRUE(prompt.strText.IsEmpty());
}

TEST_F(PromptDialogsTest, CloseFromAnotherThreadEndsTheRunningDialog) {
    ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_LOGOUT);
    prompt.nMode = 1;
    std::thread closer;
    // The step runs while the dialog is up, and the dialog ends only through the thread started
    // here. So the thread object is set before DoModal returns and can be joined after it.
    const INT_PTR result = Ask(prompt, [&](HWND) { closer = std::thread([&] { m_dialogs.Close(prompt); }); });
    closer.join();
    // An end by Close() counts as Cancel, never as a confirmation.
    EXPECT_EQ(result, IDCANCEL);
    // A close asked before the window is made ends it as soon as it runs.
    ConnectionDialogPrompt early(TELVA_PROMPT_DIALOG_LOGOUT);
    win32test::WhenIdle(GetCurrentThreadId(), [] {});
    // asked holds the other thread back until the run is about to begin, and answered stops its
    // loop once the run has returned.
    std::atomic<bool> asked{false}, answered{false};
    std::thread eager([&] {
        for (int i = 0; i < 5000 && !asked; ++i)
            Sleep(1);
        // The run is recorded before its window is made; a close that came before even the
        // record finds nothing to close, so it is asked again until the dialog has ended. The
        // first that finds the run lands in that gap or later.
        while (!answered) {
            m_dialogs.Close(early);
            Sleep(1);
        }
    });
    // Set immediately before the run, so that the first closes fall around its start.
    asked = true;
    const INT_PTR second = m_dialogs.DoModal(early);
    answered = true;
    // The thread refers to the prompt and both flags, so it has to be finished before they go out
    // of scope.
    eager.join();
    EXPECT_EQ(second, IDCANCEL);
}

TEST_F(PromptDialogsTest, TwoQuestionsOnTwoThreadsEachEndOnlyByTheirOwnClose) {
    // The removal's confirmation and an empty-folder question wait at once, each on its own
    // thread; the close of one leaves the other open, and neither counts as confirmed.
    ConnectionDialogPrompt removal(TELVA_PROMPT_DIALOG_LOGOUT);
    removal.nMode = 1;
    removal.strName = L"NAS-A";
    EmptySyncFolderPrompt empty;
    empty.unTextId = IDS_PROMPT_NAS_FILES_MISSING;
    // -5 marks a question that is still open; neither dialog gives it as an answer. The values are
    // atomic because the two threads write them while this one polls.
    std::atomic<INT_PTR> removalResult{-5}, emptyResult{-5};
    // Each DoModal runs the message loop of its own thread, so this thread is free to watch both
    // dialogs and close them one by one.
    std::thread a([&] { removalResult = m_dialogs.DoModal(removal); });
    std::thread b([&] { emptyResult = m_dialogs.DoModal(empty); });
    // Polls for at least 30 seconds, 3000 times 10 ms, and asks once more at the end, so a
    // condition met during the last pause still counts.
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            Sleep(10);
        return done();
    };
    EXPECT_TRUE(waitFor([&] { return m_window.OpenDialogs().size() == 2; })) << "both dialogs open";
    m_dialogs.Close(removal);
    // Close() may return before the other thread has stored its result, so the result is waited
    // for and not read at once.
    EXPECT_TRUE(waitFor([&] { return removalResult != -5; }));
    EXPECT_EQ(removalResult, IDCANCEL);
    EXPECT_EQ(emptyResult, -5) << "the other question is still open";
    EXPECT_EQ(m_window.OpenDialogs().size(), 1u);
    m_dialogs.Close(empty);
    // Both threads use the prompts and results by reference and must end before this test does.
    a.join();
    b.join();
    EXPECT_EQ(emptyResult, IDCANCEL) << "a close pauses the pair, it deletes nothing";
    EXPECT_TRUE(m_window.OpenDialogs().empty());
}

TEST_F(PromptDialogsTest, CloseRacingTheDialogsStartAndEndNeverConfirmsNorHangs) {
    // A close from another thread at any moment of a dialog's life (before its window, while it
    // opens, as it ends) ends it with Cancel or is a no-op once it ended; repeated closes keep
    // coming until the run returns, so a close that came before the run began is not waited for.
    for (int round = 0; round < 40; ++round) {
        // The rounds take both kinds of text in turn: even rounds run with mode 0, odd ones with
        // mode 1.
        SCOPED_TRACE(round);
        ConnectionDialogPrompt removal(TELVA_PROMPT_DIALOG_LOGOUT);
        removal.nMode = round % 2;
        std::atomic<bool> ended{false};
        std::thread closer([&] {
            const ULONGLONG start = GetTickCount64();
            // The time limit ends the loop after 60 seconds even if the run never returns, so the
            // thread does not go on closing for good.
            for (int i = 0; !ended && GetTickCount64() - start < 60000; ++i) {
                m_dialogs.Close(removal);
                // Gives up the time slice on the closes 0, 8, 16 and so on, while the others
                // follow one another directly. This varies the point of the dialog's life at which
                // a close lands.
                if (i % 8 == 0)
                    Sleep(0);
            }
        });
        // Nobody answers this dialog, so only a close from the other thread can end it. A close
        // lost in every phase would show as a run that hangs.
        const INT_PTR result = m_dialogs.DoModal(removal);
        ended = true;
        closer.join();
        EXPECT_EQ(result, IDCANCEL);
        m_dialogs.Close(removal); // after its end: nothing to close, nothing kept
        EXPECT_TRUE(m_window.OpenDialogs().empty());
    }
}

TEST_F(PromptDialogsTest, WithoutADisplayAQuestionIsAnsweredAtOnceAsItsEscapeAnswersIt) {
    m_dialogs.m_bAskWithoutDisplay = false;
    // Tells callers that a question will not wait for somebody to answer it.
    EXPECT_FALSE(m_dialogs.WaitsForPerson());
    ConnectionDialogPrompt prompt(TELVA_PROMPT_DIALOG_LOGOUT);
    prompt.nMode = 1;
    prompt.strName = L"NAS-A";
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_dialogs.DoModal(prompt), IDCANCEL);
    const std::string told = testing::internal::GetCapturedStderr();
    // The line names the question, the NAS and the answer given. It is compared whole, since it is
    // the only trace of a question nobody saw.
    EXPECT_EQ(
        told,
        "Telva asked: remove the NAS NAS-A from Telva - answered: Cancel, nothing removed (no display)\n");
    EXPECT_TRUE(m_window.OpenDialogs().empty()) << "no window was made";
}

// OK without a click gives 2, so that side is chosen when the dialog opens. The local side gives
// 1, and after clicks on both the last one counts.
TEST_F(PromptDialogsTest, TheSettingsConflictTakesTheSideChosenWithOkAndOnlyTheMainWindowEndsItWithout) {
    const struct {
        std::vector<int> clicks;
        int policy;
    } cases[] = {
        {{}, 2},
        {{IDC_POLICY_USE_LOCAL}, 1},
        {{IDC_POLICY_USE_LOCAL, IDC_POLICY_USE_NAS}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        ConflictPolicyPrompt prompt;
        std::wstring title;
        bool openAfterKeys = false;
        const INT_PTR result = Ask(prompt, [&](HWND d) {
            title = UiDriver::Text(d);
            // Escape, the close command and WM_CLOSE are all tried before any choice is made, and
            // the dialog has to survive the three of them.
            UiDriver(d).PressKey(::GetDlgItem(d, IDOK), VK_ESCAPE);
            ::SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
            ::SendMessageW(d, WM_CLOSE, 0, 0);
            // Lets posted messages run first, so a close that was merely delayed would have
            // happened before the dialog is looked at.
            UiDriver(d).Settle();
            openAfterKeys = ::IsWindow(d) && UiDriver::Visible(d);
            for (int id : c.clicks)
                UiDriver(d).Click(::GetDlgItem(d, id));
            Click(d, IDOK);
        });
        EXPECT_TRUE(openAfterKeys) << "Escape and Alt+F4 leave it open";
        EXPECT_EQ(title, L"Telva - Conflicts in Settings");
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(prompt.nPolicy, c.policy);
    }
    ConflictPolicyPrompt closed;
    EXPECT_EQ(Ask(closed, [](HWND d) { ::SendMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0); }), IDCANCEL);
    // The policy stays 0, not the 2 that stands chosen in the dialog: without OK the prompt
    // receives no side.
    EXPECT_EQ(closed.nPolicy, 0);
}

// Two sides with eight ways to answer make 16 runs, each with a new prompt. The four buttons give
// values of their own, and Enter on the Copy button gives the same as a click on it. Escape,
// Alt+F4 and the main window's close give IDCANCEL, which is not the value of the Pause button.
TEST_F(PromptDialogsTest, TheEmptiedSideChoosesTheTextsAndEachButtonGivesItsAnswer) {
    const struct {
        UINT textId;
        const wchar_t *message, *copy, *remove;
    } sides[] = {
        {IDS_PROMPT_NAS_FILES_MISSING, L"Files missing in the NAS Telva folder!",
         L"Copy all Telva files in the local PC to the NAS and keep both sides synchronized",
         L"Delete all Telva files in the local PC and keep both sides synchronized"},
        {IDS_PROMPT_LOCAL_FILES_MISSING, L"Files missing in the local Telva folder!",
         L"Copy all Telva files in the NAS to the local PC and keep both sides synchronized",
         L"Delete all Telva files in the NAS and keep both sides synchronized"},
    };
    const struct {
        const char* how;
        std::function<void(HWND)> end;
        INT_PTR result;
    } answers[] = {
        {"Copy", [](HWND d) { Click(d, IDC_EMPTY_COPY); }, 0x10000000},
        {"Delete", [](HWND d) { Click(d, IDC_EMPTY_DELETE); }, 0x20000000},
        {"Pause", [](HWND d) { Click(d, IDC_EMPTY_PAUSE); }, 0x30000000},
        {"Check again", [](HWND d) { Click(d, IDC_EMPTY_CHECK_AGAIN); }, 0x40000000},
        {"Escape", [](HWND d) { UiDriver(d).PressKey(::GetDlgItem(d, IDC_EMPTY_COPY), VK_ESCAPE); },
         IDCANCEL},
        {"Alt+F4", [](HWND d) { ::SendMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL},
        {"Enter", [](HWND d) { UiDriver(d).PressKey(::GetDlgItem(d, IDC_EMPTY_COPY), VK_RETURN); },
         0x10000000},
        {"main window's close", [](HWND d) { ::SendMessageW(d, WM_TELVA_CLOSE_OPEN_DIALOGS, 0, 0); },
         IDCANCEL},
    };
    for (const auto& side : sides)
        for (const auto& answer : answers) {
            SCOPED_TRACE(answer.how);
            EmptySyncFolderPrompt prompt;
            prompt.strNasPath = L"/Public/Team/Docs";
            prompt.strLocalPath = L"C:\\Users\\me\\Docs";
            prompt.unTextId = side.textId;
            const INT_PTR result = Ask(prompt, [&](HWND d) {
                EXPECT_EQ(UiDriver::Text(d), L"Telva - Warning");
                EXPECT_EQ(Text(d, IDC_EMPTY_TITLE), L"Warning");
                // Finding the text at position 0 means that the message starts with it; more may
                // follow.
                EXPECT_EQ(Text(d, IDC_EMPTY_MESSAGE).rfind(side.message, 0), 0u);
                EXPECT_EQ(Text(d, IDC_EMPTY_COPY_TEXT), side.copy);
                EXPECT_EQ(Text(d, IDC_EMPTY_DELETE_TEXT), side.remove);
                EXPECT_EQ(Text(d, IDC_EMPTY_SHARE_LABEL), L"Share folder:");
                EXPECT_EQ(Text(d, IDC_EMPTY_SHARE_PATH), L"/Public/Team/Docs");
                EXPECT_EQ(Text(d, IDC_EMPTY_DATA_LABEL), L"Data path:");
                EXPECT_EQ(Text(d, IDC_EMPTY_DATA_PATH), L"C:\\Users\\me\\Docs");
                // Pause 35 from the right and 25 above the bottom, the others 8 apart to its left.
                RECT client;
                ::GetClientRect(d, &client);
                // The row is checked from right to left: Pause, Check again, Delete, Copy. In a
                // client area 600 wide Pause ends at 565, and Check again ends 8 before the left
                // side of Pause.
                const RECT pause = RectIn(d, IDC_EMPTY_PAUSE), check = RectIn(d, IDC_EMPTY_CHECK_AGAIN);
                const RECT del = RectIn(d, IDC_EMPTY_DELETE), copy = RectIn(d, IDC_EMPTY_COPY);
                EXPECT_EQ(client.right - pause.right, 35);
                EXPECT_EQ(client.bottom - pause.bottom, 25);
                EXPECT_EQ(pause.left - check.right, 8);
                EXPECT_EQ(check.left - del.right, 8);
                EXPECT_EQ(del.left - copy.right, 8);
                answer.end(d);
            });
            EXPECT_EQ(result, answer.result);
        }
    // Without a display the question is answered as Escape: the pair is paused.
    m_dialogs.m_bAskWithoutDisplay = false;
    EmptySyncFolderPrompt unasked;
    // The side that lost its files is the local one, so its path is the one set here and named in
    // the line below.
    unasked.strLocalPath = L"C:\\Users\\me\\Docs";
    unasked.unTextId = IDS_PROMPT_LOCAL_FILES_MISSING;
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_dialogs.DoModal(unasked), IDCANCEL);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Telva asked: the local folder C:\\Users\\me\\Docs lost its files - answered: Pause, the pair is "
        "paused (no display)\n");
}

// For each kind of link the table holds the single effect expected: a posted message, an update
// check, an opened page or none. Kind 8 is tried with several link ids: an empty id and "1" post
// the same message, "2" posts another and "3" posts nothing. Kind 6 has no effect except that the
// popup hides.
TEST_F(PromptDialogsTest, AHelpLinkRunsThePopupsActionAndHidesIt) {
    // The test's host window stands in for the main page too, so messages posted to either place
    // arrive in one list.
    m_window.m_hMainPage = m_host.m_hWnd;
    const struct {
        int action;
        const wchar_t* linkId;
        UINT toPage; // posted to the main page or the notify window (the host); 0 none
        UINT toMain; // posted to the main window; 0 none
        bool updateCheck;
        const wchar_t* opened;
    } cases[] = {
        {1, L"", 0, 0, true, nullptr},
        {2, L"", WM_USER + 2135, 0, false, nullptr},
        {3, L"", 0, WM_USER + 1515, false, nullptr},
        {4, L"", WM_USER + 1529, 0, false, nullptr},
        {5, L"", WM_USER + 2142, 0, false, nullptr},
        {7, L"", WM_USER + 1522, 0, false, nullptr},
        {8, L"", WM_USER + 2135, 0, false, nullptr},
        {8, L"1", WM_USER + 2135, 0, false, nullptr},
        {8, L"2", WM_USER + 1529, 0, false, nullptr},
        {8, L"3", 0, 0, false, nullptr},
        {9, L"", WM_USER + 1538, 0, false, nullptr},
        {10, L"", 0, 0, false, L"https://www.vorn.com/go/how-to/tutorial/con_show.php?cid=522"},
        {6, L"", 0, 0, false, nullptr},
    };
    // One prompt serves all the cases: the popup is hidden by each click and shown again with the
    // next kind.
    DetailsBalloonPrompt prompt;
    prompt.hOwner = m_host.m_hWnd;
    prompt.strText = L"The NAS cannot be reached. <a>Reconnect</a>";
    prompt.rcPlace = RECT{100, 120, 382, 254};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.action << " id " << std::string(c.linkId, c.linkId + wcslen(c.linkId)));
        m_host.messages.clear();
        m_window.m_updateChecks.clear();
        // These two lists are not cleared between the cases as the two above are, so the checks
        // count what was added since here.
        const size_t postedBefore = m_window.Posted().size();
        const size_t openedBefore = win32test::ShellExecuteCalls().size();
        prompt.nLinkKind = c.action;
        // Show() returns while the popup stays up, so the test goes on directly and needs no idle
        // step.
        ASSERT_TRUE(m_dialogs.Show(prompt));
        EXPECT_TRUE(m_dialogs.IsShown(prompt));
        CHelpDlg* popup = m_dialogs.PopupOf(prompt);
        ASSERT_NE(popup, nullptr);
        // Builds the notification that a link control sends its parent on a click, so no mouse
        // position inside the text has to be found.
        NMLINK click{};
        click.hdr.hwndFrom = popup->GetDlgItem(IDC_HELP_LINK)->m_hWnd;
        click.hdr.idFrom = IDC_HELP_LINK;
        click.hdr.code = NM_CLICK;
        // The structure starts zeroed and one character less than the field is copied, so the id
        // always ends with a null.
        wcsncpy(click.item.szID, c.linkId, MAX_LINKID_TEXT - 1);
        popup->SendMessage(WM_NOTIFY, IDC_HELP_LINK, reinterpret_cast<LPARAM>(&click));
        // The action may post messages, and they have to arrive before the lists are compared.
        UiDriver().Settle();
        EXPECT_FALSE(m_dialogs.IsShown(prompt)) << "hidden after the click";
        // The whole list is compared, so a second message or one of another kind fails the case as
        // well.
        EXPECT_EQ(m_host.Of(WM_USER, 0x7FFF), c.toPage ? std::vector<UINT>{c.toPage} : std::vector<UINT>{});
        const auto posted = m_window.Posted();
        // Asserted, not merely expected, because the checks below read the last entry.
        ASSERT_EQ(posted.size() - postedBefore, c.toMain ? 1u : 0u);
        if (c.toMain) {
            EXPECT_EQ(posted.back().message, c.toMain);
            EXPECT_EQ(posted.back().lParam, 15);
        }
        EXPECT_EQ(m_window.m_updateChecks, c.updateCheck ? std::vector<int>{1} : std::vector<int>{});
        const auto opened = win32test::ShellExecuteCalls();
        ASSERT_EQ(opened.size() - openedBefore, c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(opened.back().verb, L"open");
            EXPECT_EQ(opened.back().file, c.opened);
        }
    }
}

// One prompt and its popup go through short, long, repeated and short text again. The extra height
// has to be worked out from the base height each time and must not add up.
TEST_F(PromptDialogsTest, TheHelpPopupSitsAtItsPlaceGrowsForALongerTextAndHidesOnDeactivation) {
    DetailsBalloonPrompt prompt;
    prompt.hOwner = m_host.m_hWnd;
    prompt.nLinkKind = 4;
    prompt.strText = L"Short. <a>Reconnect</a>";
    prompt.rcPlace = RECT{100, 120, 382, 254};
    ASSERT_TRUE(m_dialogs.Show(prompt));
    CHelpDlg* popup = m_dialogs.PopupOf(prompt);
    ASSERT_NE(popup, nullptr);
    CRect place;
    popup->GetWindowRect(&place);
    EXPECT_EQ(place.left, 100);
    EXPECT_EQ(place.top, 120);
    // The width follows from the place given: 382 - 100 = 282.
    EXPECT_EQ(place.Width(), 282);
    EXPECT_EQ(popup->m_nExtraHeight, 0) << "a short text fits";
    // The height of the popup with a short text, against which the later heights are measured.
    const int baseHeight = place.Height();

    // Deactivation hides it without running the action.
    popup->SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(m_dialogs.IsShown(prompt));
    // A click on a link of kind 4 would post a message to the host, as the test above shows. An
    // empty list means that hiding alone did not run the action.
    EXPECT_TRUE(m_host.Of(WM_USER, 0x7FFF).empty());

    std::wstring longer;
    // 30 sentences of 36 characters make 1080, far more than the short text that fits without
    // growing.
    for (int i = 0; i < 30; ++i)
        longer += L"The connection to the NAS was lost. ";
    prompt.strText = longer.c_str();
    ASSERT_TRUE(m_dialogs.Show(prompt));
    // Read through the pointer from the first Show(): hiding the popup does not replace it, and
    // the same prompt brings the same one back.
    const int grown = popup->m_nExtraHeight;
    EXPECT_GT(grown, 0) << "a longer text grows the popup";
    popup->GetWindowRect(&place);
    EXPECT_EQ(place.Height(), baseHeight + grown);
    // Shown again without a change. If the growth were added a second time, the height would be
    // the base plus twice the growth.
    ASSERT_TRUE(m_dialogs.Show(prompt));
    EXPECT_EQ(popup->m_nExtraHeight, grown) << "the same text keeps its height";
    popup->GetWindowRect(&place);
    EXPECT_EQ(place.Height(), baseHeight + grown);
    prompt.strText = L"Short again. <a>Reconnect</a>";
    ASSERT_TRUE(m_dialogs.Show(prompt));
    // Going back to a short text has to undo the growth completely, in the stored extra height and
    // in the window itself.
    EXPECT_EQ(popup->m_nExtraHeight, 0) << "a new text starts from the base height";
    popup->GetWindowRect(&place);
    EXPECT_EQ(place.Height(), baseHeight);
}

} // namespace
