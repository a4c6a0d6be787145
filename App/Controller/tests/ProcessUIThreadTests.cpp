// The engine prompt thread: one prompt at a time in the order asked, a target that goes
// takes its requests along, the policy question comes back until a policy is chosen, the
// program's end closes an open prompt first, and every prompt is counted as open while it
// runs. The dialogs answer as scripted; the message boxes are the program's own, pressed
// as a user would.
#include "ProcessUIThread.h"

#include "FakeMainWindow.h"
#include "FakeNorb.h"
#include "FakePromptDialogs.h"
#include "FakeSession.h"
#include "FileBytes.h"
#include "PolicyResource.h"
#include "PromptDialogService.h"
#include "TelvaSession.h"
#include "TestEnv.h"

#include "PathMap.h"
#include "UserTestHooks.h"
#include "Win32.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace {

using telvatest::FakePromptDialogs;

// Runs the real prompt thread against a fake main window as its controller. Pairs and conflicts
// are built by hand, requests are queued from the test's thread, and the answers come from
// scripted dialogs or from messages posted to the program's own boxes.
class PromptThread : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        m_dir = ScratchFolder("prompt");
        m_connection.SetReady(true);
    }
    void TearDown() override {
        // The thread is joined before the pairs are cleared, since its queued requests refer to
        // them by pointer. Tests that end the thread themselves set m_thread to null, which skips
        // this.
        if (m_thread) {
            m_thread->Stop();
            EXPECT_EQ(WaitForSingleObject(m_thread->m_hThread, 10000), WAIT_OBJECT_0);
            delete m_thread;
        }
        m_pairs.clear();
        TelvaTest::TearDown();
    }

    // The thread is made suspended so that its controller and dialog service are in place before
    // its loop runs. Without an argument the scripted dialogs answer; a service passed in must
    // outlive the thread, which keeps only the pointer.
    void Start(IPromptDialogService* dialogs = nullptr) {
        m_thread = static_cast<CProcessUIThread*>(
            AfxBeginThread(RUNTIME_CLASS(CProcessUIThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
        ASSERT_NE(m_thread, nullptr);
        m_thread->m_bAutoDelete = FALSE;
        m_thread->m_pController = &m_window;
        m_thread->m_pDialogs = dialogs ? dialogs : &m_dialogs;
        m_thread->ResumeThread();
        // Waits up to about five seconds for the thread to become idle, so that a test's first
        // request meets a loop that is already running.
        for (int i = 0; i < 5000 && !win32test::IsIdle(m_thread->m_nThreadID); ++i)
            Sleep(1);
    }
    // Waits (bounded) until the condition holds.
    template <class Done> static bool Eventually(Done done) {
        // Allows about ten seconds, 5000 checks 2 ms apart. The last check after the loop counts a
        // condition that came true during the final sleep.
        for (int i = 0; i < 5000; ++i) {
            if (done())
                return true;
            Sleep(2);
        }
        return done();
    }

    CString W(const std::string& rel) const {
        return CString(win32::PosixToWindowsPath(m_dir + "/" + rel).c_str());
    }

    // A pair that may work, valid for the controller, with its prompt event.
    CTelvaSession& Pair() {
        // Each pair is held by its own pointer, so the reference returned for a first pair stays
        // valid when a second call makes the vector grow.
        m_pairs.push_back(std::make_unique<CTelvaSession>(&m_connection, &m_window));
        CTelvaSession& pair = *m_pairs.back();
        pair.m_bIsSyncingPath = 1;
        pair.m_bIsValidSession = 1;
        pair.m_nPrivilege = 2;
        // An auto-reset event that starts unsignalled: one successful wait uses up one signal.
        pair.m_hWaitProcessUIEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_window.SetSessionValid(&pair, true);
        return pair;
    }
    // One conflicting file of the pair: two sides that differ and a view entry without the
    // synchronised version.
    void AddConflict(CTelvaSession& pair, const std::string& name) {
        telvatest::WriteFileBytes(m_dir + "/" + name + ".local", "one side");
        telvatest::WriteFileBytes(m_dir + "/" + name + ".nas", "the other side");
        telvatest::WriteFileBytes(m_dir + "/" + name + ".view", "");
        ConflictFileRecord record;
        // Zeroed first, so that every field not set below is zero and not whatever was on the
        // stack.
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        SetSyncPathText(record.SrcPathInfo.szPath, W(name + ".local"));
        SetSyncPathText(record.DestPathInfo.szPath, W(name + ".nas"));
        SetSyncPathText(record.ViewPathInfo.szPath, W(name + ".view"));
        record.UpdateView = TRUE;
        record.SyncType = 1;
        pair.m_ConflictFileList.push_back(record);
    }

    std::string m_dir;
    fakenorb::Script m_engine;
    telvatest::FakeMainWindow m_window;
    telvatest::FakeConnection m_connection;
    FakePromptDialogs m_dialogs;
    // The program's own dialog service, for the tests that run it: a member, so that it
    // lives until the thread that asks it has stopped.
    CTelvaPromptDialogs m_programDialogs;
    // Declared after the window and the connection that the pairs point to, so the pairs are
    // destroyed before them even without TearDown's clear.
    std::vector<std::unique_ptr<CTelvaSession>> m_pairs;
    CProcessUIThread* m_thread = nullptr;
};

TEST_F(PromptThread, TwoPairsConflictPromptsComeOneAfterTheOtherCountedAsOpen) {
    CTelvaSession& first = Pair();
    CTelvaSession& second = Pair();
    AddConflict(first, "a");
    AddConflict(second, "b");
    struct Seen {
        bool firstQueued, secondQueued;
        LONG openBoxes;
    };
    // Filled by the script while a prompt runs and read by the test only after the queue is empty
    // and no prompt is open, so the two do not touch it at the same time.
    std::vector<Seen> seen;
    // The first prompt may open before the test has queued the second request: it looks
    // once both are queued.
    std::atomic<bool> bothQueued{false};
    const auto answer = [&](PromptDialog& prompt) {
        // The wait is bounded at about ten seconds, so a test that fails before setting the flag
        // does not leave the prompt blocked for good.
        for (int i = 0; i < 5000 && !bothQueued; ++i)
            Sleep(2);
        // The state is taken from inside the running prompt. A request stays queued until its
        // prompt has been dealt with, so the first prompt records both as queued and the second
        // only its own.
        seen.push_back({m_thread->IsRequestQueued(&first, 1) != FALSE,
                        m_thread->IsRequestQueued(&second, 1) != FALSE, m_window.GetOpenBoxCount()});
        static_cast<ConflictFilePrompt&>(prompt).nChoice = 0; // confirmed without a choice
        return static_cast<INT_PTR>(IDOK);
    };
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_FILE, answer);
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_FILE, answer);
    Start();
    // Read before anything is queued, so it holds the count without a prompt; during each prompt
    // the count must be exactly one higher.
    const LONG before = m_window.GetOpenBoxCount();
    EXPECT_TRUE(m_thread->QueueRequest(&first, TELVA_PROMPT_CONFLICT_FILES));
    EXPECT_TRUE(m_thread->QueueRequest(&second, TELVA_PROMPT_CONFLICT_FILES));
    bothQueued = true;
    // Both conditions are needed to know that the work is over: nothing left to ask, and no dialog
    // still running.
    ASSERT_TRUE(Eventually([&] { return m_thread->GetQueuedCount() == 0 && !m_thread->IsPromptOpen(); }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].firstQueued && seen[0].secondQueued) << "the first prompt runs while both wait";
    EXPECT_FALSE(seen[1].firstQueued) << "the second prompt opens only once the first request is gone";
    EXPECT_TRUE(seen[1].secondQueued);
    for (const Seen& s : seen)
        EXPECT_EQ(s.openBoxes, before + 1) << "one prompt at a time, counted while it runs";
    EXPECT_EQ(m_window.GetOpenBoxCount(), before) << "the count is back after every prompt";
    for (const auto& run : m_dialogs.Runs())
        EXPECT_EQ(run.openAtStart, 1);
    EXPECT_TRUE(first.m_ConflictFileList.empty() && second.m_ConflictFileList.empty())
        << "a conflict confirmed without a choice is dropped";
}

TEST_F(PromptThread, AClosedPairsRequestGoesAndTheNextFollows) {
    CTelvaSession& closing = Pair();
    CTelvaSession& next = Pair();
    AddConflict(closing, "a");
    AddConflict(next, "b");
    // The order of these two set-up calls is the order of the prompts: the first conflict dialog
    // stays open until it is closed from outside, the second answers OK at once.
    m_dialogs.HoldOpen(TELVA_PROMPT_DIALOG_CONFLICT_FILE);
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_FILE,
                     [](PromptDialog&) { return static_cast<INT_PTR>(IDOK); });
    Start();
    m_thread->QueueRequest(&closing, TELVA_PROMPT_CONFLICT_FILES);
    // A second request of the same pair, waiting behind its open prompt. It shows that closing the
    // pair removes waiting requests as well as the dialog on screen.
    m_thread->QueueRequest(&closing, TELVA_PROMPT_CASE_CONFLICTS);
    m_thread->QueueRequest(&next, TELVA_PROMPT_CONFLICT_FILES);
    // Closing must hit a dialog that is really open. Without this wait the request might still be
    // waiting, and no run would be recorded as closed.
    ASSERT_TRUE(Eventually([&] { return m_dialogs.IsHolding(); }));
    // The controller closes the pair: it is no longer valid, and its prompts go.
    m_window.SetSessionValid(&closing, false);
    m_thread->CloseTargetPrompts(&closing);
    // Two runs and an empty queue account for all three requests: the held prompt, the next pair's
    // prompt, and the case conflict that was dropped without a dialog.
    ASSERT_TRUE(Eventually([&] { return m_dialogs.Runs().size() == 2 && m_thread->GetQueuedCount() == 0; }));
    const auto runs = m_dialogs.Runs();
    EXPECT_TRUE(runs[0].closed) << "the closed pair's open prompt was ended";
    EXPECT_EQ(runs[1].result, IDOK) << "the next pair's prompt followed";
    EXPECT_FALSE(m_thread->IsRequestQueued(&closing, TELVA_PROMPT_CASE_CONFLICTS));
    EXPECT_EQ(closing.m_ConflictFileList.size(), 1u) << "an unanswered conflict stays for the next pass";
}

// A newer program notice ends the one on screen (as Cancel) and is shown after it; only
// the program's notice kinds are taken.
TEST_F(PromptThread, ANewProgramNoticeReplacesTheOneOnScreen) {
    // The first notice, kind 7, stays open until something closes it. Only the arrival of kind 9
    // does so here, and the script then answers that one with OK.
    m_dialogs.HoldOpen(TELVA_PROMPT_DIALOG_NOTICE);
    m_dialogs.Script(TELVA_PROMPT_DIALOG_NOTICE, [](PromptDialog&) { return static_cast<INT_PTR>(IDOK); });
    Start();
    EXPECT_FALSE(m_thread->QueueGlobalPrompt(&m_window, TELVA_PROMPT_CONFLICT_POLICY));
    EXPECT_FALSE(m_thread->QueueGlobalPrompt(&m_window, TELVA_PROMPT_REMOVAL_FAILED));
    ASSERT_TRUE(m_thread->QueueGlobalPrompt(&m_window, 7));
    // The second notice is queued only once the first is on screen, so that it has an open dialog
    // to replace.
    ASSERT_TRUE(Eventually([&] { return m_dialogs.IsHolding(); }));
    ASSERT_TRUE(m_thread->QueueGlobalPrompt(&m_window, 9));
    ASSERT_TRUE(Eventually([&] { return m_dialogs.Runs().size() == 2 && m_thread->GetQueuedCount() == 0; }));
    const auto runs = m_dialogs.Runs();
    EXPECT_TRUE(runs[0].closed) << "the notice on screen was ended";
    EXPECT_EQ(runs[1].result, IDOK) << "the newer one followed";
}

TEST_F(PromptThread, ThePolicyQuestionComesBackUntilAPolicyIsChosen) {
    m_connection.m_hConfigRequestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_window.m_connections.push_back(&m_connection);
    // Three answers in turn: Cancel, OK with no policy set, and OK with policy 2. The first two
    // must bring the question back, and only the third settles it.
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_POLICY,
                     [](PromptDialog&) { return static_cast<INT_PTR>(IDCANCEL); });
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_POLICY,
                     [](PromptDialog&) { return static_cast<INT_PTR>(IDOK); });
    m_dialogs.Script(TELVA_PROMPT_DIALOG_CONFLICT_POLICY, [](PromptDialog& prompt) {
        static_cast<ConflictPolicyPrompt&>(prompt).nPolicy = 2;
        return static_cast<INT_PTR>(IDOK);
    });
    Start();
    EXPECT_TRUE(m_thread->QueuePrompt(&m_connection, TELVA_PROMPT_CONFLICT_POLICY));
    // The connection's event is the sign that the question is settled, so all three runs are
    // recorded by the time this wait returns.
    EXPECT_EQ(WaitForSingleObject(m_connection.m_hConfigRequestEvent, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m_dialogs.Runs().size(), 3u) << "shown again after Cancel and after OK without a policy";
    // A single entry shows that the two unsettled answers asked nothing of the connection.
    EXPECT_EQ(m_connection.m_requestedPolicies, std::vector<int>{2});
    // Waited for separately, since the event may be signalled before the request has left the
    // queue.
    ASSERT_TRUE(Eventually([&] { return m_thread->GetQueuedCount() == 0; }));
    m_window.m_connections.clear();
    CloseHandle(m_connection.m_hConfigRequestEvent);
    m_connection.m_hConfigRequestEvent = nullptr;
}

TEST_F(PromptThread, TheEndClosesAnOpenPromptBeforeTheThreadReportsItsEnd) {
    CTelvaSession& pair = Pair();
    AddConflict(pair, "a");
    // No answer is scripted, so this dialog ends only if the stop closes it; otherwise the join
    // below would time out after ten seconds.
    m_dialogs.HoldOpen(TELVA_PROMPT_DIALOG_CONFLICT_FILE);
    Start();
    m_thread->QueueRequest(&pair, TELVA_PROMPT_CONFLICT_FILES);
    ASSERT_TRUE(Eventually([&] { return m_dialogs.IsHolding(); }));
    // Taken while the prompt is held open, so it includes that prompt. The final count must
    // therefore be one lower.
    const LONG open = m_window.GetOpenBoxCount();
    const auto ends = [&] {
        size_t n = 0;
        for (const auto& post : m_window.Posted())
            n += post.message == WM_TELVA_PROMPT_THREAD_END;
        return n;
    };
    // No end message exists before the stop, so the one counted afterwards belongs to it.
    EXPECT_EQ(ends(), 0u);
    m_thread->Stop();
    ASSERT_EQ(WaitForSingleObject(m_thread->m_hThread, 10000), WAIT_OBJECT_0);
    const auto runs = m_dialogs.Runs();
    // The conflict was never answered and a running thread would have reason to ask again. One run
    // shows that the stop takes precedence.
    ASSERT_EQ(runs.size(), 1u) << "the prompt is not shown again once the program ends";
    EXPECT_TRUE(runs[0].closed);
    ASSERT_EQ(ends(), 1u);
    for (const auto& post : m_window.Posted())
        if (post.message == WM_TELVA_PROMPT_THREAD_END)
            EXPECT_EQ(post.wParam, 2u) << "the thread's exit code";
    EXPECT_EQ(m_window.GetOpenBoxCount(), open - 1);
    // Deleted here after the join and set to null, so that TearDown does not stop and delete it a
    // second time.
    delete m_thread;
    m_thread = nullptr;
}

// The texts of a window and its children, joined.
std::wstring TextsOf(HWND window) {
    // Takes the window's title and its direct children, each cut at 2047 characters. The bar after
    // each text keeps a search from matching across two neighbouring controls.
    std::wstring all;
    const auto add = [&](HWND w) {
        wchar_t text[2048] = {};
        GetWindowTextW(w, text, 2048);
        all += text;
        all += L"|";
    };
    add(window);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        add(child);
    return all;
}

TEST_F(PromptThread, AFailedRemovalAsksWithTheTextOfTheOperationAndItsErrorCode) {
    // Each row gives the operation under way, the words its box must show, the button pressed and
    // whether the removal is to be retried. The same pair serves all rows.
    struct Case {
        int operation;
        const wchar_t* text;
        int button;
        bool retry;
    } cases[] = {
        {0, L"while deleting the folder pair: Docs", IDYES, true},
        {3, L"while removing the NAS: Docs", IDNO, false},
        {2, L"while disabling Space-Saving Mode for the folder pair: Docs", IDNO, false},
    };
    CTelvaSession& pair = Pair();
    pair.m_strShareFolderPath = L"Docs";
    pair.m_hUnregisterEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Start();
    for (const Case& c : cases) {
        // Operation and error code are set before the request is queued, because the thread builds
        // the box's text from them on its own time.
        m_window.m_nCurrentOperation = c.operation;
        pair.m_hrUnregisterResult = static_cast<HRESULT>(0x80070005);
        EXPECT_TRUE(m_thread->QueueRequest(&pair, TELVA_PROMPT_REMOVAL_FAILED));
        ASSERT_TRUE(Eventually([&] { return !m_window.OpenDialogs().empty(); })) << c.operation;
        const HWND box = m_window.OpenDialogs().back();
        // The text is read before the button is posted, since the box is gone once it is answered.
        const std::wstring shown = TextsOf(box);
        ::PostMessageW(box, WM_COMMAND, c.button, 0);
        // The event resets itself, so each round waits for its own signal and not for one left
        // from the round before.
        ASSERT_EQ(WaitForSingleObject(pair.m_hUnregisterEvent, 10000), WAIT_OBJECT_0) << c.operation;
        EXPECT_NE(shown.find(c.text), std::wstring::npos) << c.operation;
        EXPECT_NE(shown.find(L"Error code: 0x80070005."), std::wstring::npos) << c.operation;
        // The stored result carries the answer: after Yes it is still 0x80070005 and therefore not
        // zero, after No it has been set to zero.
        EXPECT_EQ(pair.m_hrUnregisterResult != 0, c.retry) << "any answer but Yes gives up";
        // The queue is empty before the next round changes the operation, so no request of this
        // round can pick up the next row's values.
        ASSERT_TRUE(Eventually([&] { return m_thread->GetQueuedCount() == 0; }));
    }
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
}

TEST_F(PromptThread, ARequestWhoseDialogIsNotServedWaitsQueuedAndTheNextIsServed) {
    // The program's own dialogs without their conflict dialog: the conflict waits, the
    // thread idle, and the failed removal queued after it is asked.
    struct WithoutConflictDialog : CTelvaPromptDialogs {
        // Refuses the conflict dialog alone and leaves every other kind to the program's service,
        // so the two requests below differ only in whether they are served.
        BOOL Serves(int kind) const override {
            return kind != TELVA_PROMPT_DIALOG_CONFLICT_FILE && CTelvaPromptDialogs::Serves(kind);
        }
    } dialogs;
    // Lets the service put its boxes up although the test has no display; the test then answers
    // them by posting messages.
    dialogs.m_bAskWithoutDisplay = true;
    CTelvaSession& conflicted = Pair();
    AddConflict(conflicted, "a");
    CTelvaSession& removed = Pair();
    removed.m_hUnregisterEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Start(&dialogs);
    // The request that cannot be served is queued first. The removal behind it is reached only if
    // the thread passes over it instead of waiting at the head of the queue.
    EXPECT_TRUE(m_thread->QueueRequest(&conflicted, TELVA_PROMPT_CONFLICT_FILES));
    EXPECT_TRUE(m_thread->QueueRequest(&removed, TELVA_PROMPT_REMOVAL_FAILED));
    ASSERT_TRUE(Eventually([&] { return !m_window.OpenDialogs().empty(); }));
    ::PostMessageW(m_window.OpenDialogs().back(), WM_COMMAND, IDNO, 0);
    ASSERT_EQ(WaitForSingleObject(removed.m_hUnregisterEvent, 10000), WAIT_OBJECT_0);
    // The answered removal has left the queue and the conflict is the one still counted.
    ASSERT_TRUE(Eventually([&] { return m_thread->GetQueuedCount() == 1 && !m_thread->IsPromptOpen(); }));
    EXPECT_TRUE(m_thread->IsRequestQueued(&conflicted, TELVA_PROMPT_CONFLICT_FILES)) << "it stays queued";
    // An idle thread shows that the waiting request is not tried over and over in a busy loop.
    EXPECT_TRUE(Eventually([&] { return win32test::IsIdle(m_thread->m_nThreadID) != FALSE; }));
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0) << "no dialog for it, no question asked again";
    CloseHandle(removed.m_hUnregisterEvent);
    removed.m_hUnregisterEvent = nullptr;
    // The thread ends before its dialogs go.
    m_thread->Stop();
    EXPECT_EQ(WaitForSingleObject(m_thread->m_hThread, 10000), WAIT_OBJECT_0);
    delete m_thread;
    m_thread = nullptr;
}

TEST_F(PromptThread, TheProgramsContentConflictPromptIsAskedOnceWhileAPersonCanAnswer) {
    // The program's own dialog service: the choice made with OK is the one the pair gets.
    struct Recording : CTelvaPromptDialogs {
        // Counts after the program's own dialog has returned, so runs stays 0 while the question
        // is on screen. The test relies on this to show that Esc did not end it.
        INT_PTR DoModal(PromptDialog& prompt) override {
            const INT_PTR result = CTelvaPromptDialogs::DoModal(prompt);
            if (prompt.nKind == TELVA_PROMPT_DIALOG_CONFLICT_FILE) {
                ++runs;
                choice = static_cast<ConflictFilePrompt&>(prompt).nChoice;
            }
            return result;
        }
        // Atomic because the prompt thread writes them and the test reads them. A choice of -1
        // means that no conflict dialog has ended yet.
        std::atomic<int> runs{0}, choice{-1};
    } dialogs;
    dialogs.m_bAskWithoutDisplay = true;
    CTelvaSession& pair = Pair();
    AddConflict(pair, "a");
    Start(&dialogs);
    EXPECT_TRUE(m_thread->IsServed(TELVA_PROMPT_CONFLICT_FILES));
    EXPECT_TRUE(m_thread->QueueRequest(&pair, TELVA_PROMPT_CONFLICT_FILES));
    ASSERT_TRUE(Eventually([&] { return !m_window.OpenDialogs().empty(); }));
    const HWND asked = m_window.OpenDialogs().back();
    // Esc leaves the question up: no other window, nothing answered.
    ::PostMessageW(asked, WM_COMMAND, IDCANCEL, 0);
    // Once the thread is idle it has handled the posted Cancel. Checked earlier, the window would
    // still be there whatever Esc does.
    ASSERT_TRUE(Eventually([&] { return win32test::IsIdle(m_thread->m_nThreadID) != FALSE; }));
    EXPECT_TRUE(::IsWindow(asked));
    EXPECT_EQ(m_window.OpenDialogs().size(), 1u);
    EXPECT_EQ(dialogs.runs.load(), 0);
    EXPECT_EQ(pair.m_ConflictFileList.size(), 1u);
    ::PostMessageW(::GetDlgItem(asked, IDC_CONFLICT_REPLACE_NAS), BM_CLICK, 0, 0);
    ::PostMessageW(::GetDlgItem(asked, IDOK), BM_CLICK, 0, 0);
    // The option's click was posted before the one on OK, and posted messages are handled in
    // order, so the choice is already made when OK closes the dialog.
    ASSERT_TRUE(Eventually([&] { return m_thread->GetQueuedCount() == 0 && !m_thread->IsPromptOpen(); }));
    EXPECT_EQ(dialogs.runs.load(), 1) << "asked once";
    EXPECT_EQ(dialogs.choice.load(), 3) << "Replace the files on the NAS";
    EXPECT_TRUE(pair.m_ConflictFileList.empty()) << "the answered conflict is settled";
    EXPECT_EQ(m_window.GetOpenBoxCount(), 0);
    // Without a person the prompt is not served: the pair settles it by its policy. Names that
    // differ only in case are worked out without asking anyone, display or not.
    dialogs.m_bAskWithoutDisplay = false;
    // Whether a request is served is asked of the dialog service each time, so changing its flag
    // takes effect on the running thread without a restart.
    EXPECT_FALSE(m_thread->IsServed(TELVA_PROMPT_CONFLICT_FILES));
    EXPECT_TRUE(m_thread->IsServed(TELVA_PROMPT_CASE_CONFLICTS));
    // The recording service is local to this test, so the thread must have ended before the
    // function returns and the service is destroyed.
    m_thread->Stop();
    EXPECT_EQ(WaitForSingleObject(m_thread->m_hThread, 10000), WAIT_OBJECT_0);
    delete m_thread;
    m_thread = nullptr;
}

TEST_F(PromptThread,
       TheSettingsConflictDialogComesBackAfterTheMainWindowsCloseAndWithoutADisplayChangesNothing) {
    m_connection.m_hConfigRequestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_window.m_connections.push_back(&m_connection);
    CTelvaPromptDialogs& dialogs = m_programDialogs;
    dialogs.m_bAskWithoutDisplay = true;
    Start(&dialogs);
    EXPECT_TRUE(m_thread->QueuePrompt(&m_connection, TELVA_PROMPT_CONFLICT_POLICY));
    ASSERT_TRUE(Eventually([&] { return !m_window.OpenDialogs().empty(); }));
    const HWND first = m_window.OpenDialogs().back();
    ::PostMessageW(first, WM_USER + 2112, 0, 0);
    // The first box going away is not enough. The newest dialog must be a different window, which
    // shows that closing the question unanswered brought it up again.
    ASSERT_TRUE(Eventually([&] {
        return !m_window.OpenDialogs().empty() && m_window.OpenDialogs().back() != first;
    })) << "asked again";
    const HWND second = m_window.OpenDialogs().back();
    ::PostMessageW(second, WM_COMMAND, MAKEWPARAM(1396, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(second, 1396)));
    ::PostMessageW(second, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(second, IDOK)));
    EXPECT_EQ(WaitForSingleObject(m_connection.m_hConfigRequestEvent, 10000), WAIT_OBJECT_0);
    // Control 1396 followed by OK gives policy 1. The first dialog, closed without a choice, adds
    // no entry.
    EXPECT_EQ(m_connection.m_requestedPolicies, std::vector<int>{1}) << "the local settings chosen";
    // The first question must be completely over before the flag changes, so that only the second
    // request runs without a display.
    ASSERT_TRUE(Eventually([&] { return m_thread->GetQueuedCount() == 0 && !m_thread->IsPromptOpen(); }));

    // No display: nobody chooses; the connection is woken without a policy, asked once.
    dialogs.m_bAskWithoutDisplay = false;
    // Capturing starts before the request is queued, because the thread may write its message at
    // once. It is read only after the prompt is over, when the whole text is there.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m_thread->QueuePrompt(&m_connection, TELVA_PROMPT_CONFLICT_POLICY));
    EXPECT_EQ(WaitForSingleObject(m_connection.m_hConfigRequestEvent, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(Eventually([&] { return m_thread->GetQueuedCount() == 0 && !m_thread->IsPromptOpen(); }));
    const std::string told = testing::internal::GetCapturedStderr();
    // The 1 is left from the first question. The 0 is the second one's outcome without a policy,
    // and since it appears once the question was not repeated.
    EXPECT_EQ(m_connection.m_requestedPolicies, (std::vector<int>{1, 0}));
    EXPECT_NE(told.find("Telva asked: \"Conflicts in Settings\""), std::string::npos) << told;
    m_window.m_connections.clear();
    CloseHandle(m_connection.m_hConfigRequestEvent);
    m_connection.m_hConfigRequestEvent = nullptr;
}

} // namespace
