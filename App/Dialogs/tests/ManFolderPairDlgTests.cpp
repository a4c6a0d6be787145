// The paired-folder manager over a fake connection and main window: each row's state, mode
// and suffix from the connection's and the pair's state, the actions of the icon cells
// (pause and resume with and without the please-wait window, removal after its confirmation,
// opening the local folder, the edit form), Add at the pair limit, the connection that goes
// while an action runs, and the main page's row updates.
#include "AddSyncPairDlg.h"
#include "ManFolderPairDlg.h"
#include "ManageDialogsResource.h"

#include "ControlTestSupport.h"
#include "FakeApplication.h"
#include "FakeMainWindow.h"
#include "FakePromptDialogs.h"
#include "FakeSession.h"
#include "IdleLook.h"
#include "MessageBoxAnswer.h"
#include "TelvaStringTable.h"
#include "FolderPairResource.h"
#include "TelvaDebugLog.h"

#include "Debug.h"

#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

namespace {

using telvatest::FakeConnection;
using telvatest::FakeSession;
using win32test::UiDriver;

// Opens the real manager dialog modally and works it from inside its own message loop. AddPair
// puts fake sessions on the one fake connection, a test builds the dialog over them, and Drive
// feeds it the steps one at a time, each once the previous action has finished. Steps click cells
// through ClickCell and then read the cells, the row items and the calls that the fakes recorded.
// Because actions finish between steps, the result of a click is checked in the following step,
// not right after the click.
class ManFolderPairTest : public telvatest::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // AddPair writes the same 7 into every pair, and the removal test expects it back as the
        // connection's id; change them together.
        m_connection.m_unConnectionID = 7;
        m_connection.m_strServerName = L"NAS-A";
        m_connection.SetReady(true);
        m_window.m_connections.push_back(&m_connection);
        m_app.m_pMainWnd = &m_host;
    }
    void TearDown() override {
        m_app.m_pMainWnd = nullptr;
        // The connection was given raw pointers, and m_sessions, declared after it, is destroyed
        // first. Detaching the sessions here keeps the connection from holding pointers to
        // destroyed ones.
        for (auto& session : m_sessions)
            m_connection.RemoveSession(session.get());
        ControlTest::TearDown();
    }
    // A pair of the connection: its NAS folder (share path and alias), local folder and
    // state; enabled and running unless told.
    FakeSession& AddPair(UINT32 id, const wchar_t* share, const wchar_t* local, int privilege = 2) {
        FolderPairInfo pair;
        pair.unConnectionID = 7;
        pair.unSessionID = id;
        pair.nEnable = 1;
        pair.nSyncStatus = 1;
        pair.strShareFolderPath = share;
        // The alias is the share path without its leading slash: "/Public" gives "Public", the
        // text that the NAS cell starts with.
        pair.strShareFolderAlias = CString(share).Mid(1);
        // Plain concatenation, so the share must begin with a slash: "/Public" gives
        // "/share/CACHEDEV1_DATA/Public".
        pair.strShareFolderFullPath = CString(L"/share/CACHEDEV1_DATA") + share;
        pair.strMonitoredPath = local;
        m_sessions.push_back(std::make_unique<FakeSession>(&m_connection, pair));
        FakeSession& session = *m_sessions.back();
        session.Open(pair);
        SessionStateValues v;
        v.nPrivilege = privilege;
        // With state 3 and the default privilege of 2, a running pair reads "All files are up to
        // date"; tests that need another state call SetState again.
        v.dwStateCode = 3;
        session.SetState(v);
        m_connection.AddSession(&session);
        return session;
    }
    using Step = std::function<void(CManFolderPairDlg&)>;
    // Runs the dialog and each step once it is idle (no action running, no box open); a
    // step posts or clicks what it does. Bounded: steps left after 30 s end it with -2.
    INT_PTR Drive(CManFolderPairDlg& dialog, std::vector<Step> steps) {
        // Queue and alive flag are shared with the poll rather than captured by reference, since a
        // poll may still be waiting when Drive has returned.
        auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
        auto alive = std::make_shared<bool>(true);
        const DWORD thread = GetCurrentThreadId();
        const ULONGLONG deadline = GetTickCount64() + 30000;
        auto poll = std::make_shared<std::function<void()>>();
        // The poll reaches itself through a weak pointer; a strong one stored inside the function
        // would keep it alive forever. Once Drive has returned, the lock fails and no further poll
        // is queued.
        std::weak_ptr<std::function<void()>> self = poll;
        *poll = [&dialog, queue, alive, thread, deadline, self, this] {
            // The alive flag is tested first because the dialog may already be gone when a late
            // poll runs; only while the flag is true may the dialog be touched.
            if (!*alive || !dialog.m_hWnd)
                return;
            // The one dialog allowed is the manager itself. A message box or the add dialog on top
            // makes the count two and holds the next step back.
            const bool ready = !dialog.IsWorking() && m_window.OpenDialogs().size() <= 1;
            if (ready && !queue->empty()) {
                Step step = queue->front();
                queue->pop_front();
                // The next poll is queued only after the step returns, so a step whose click runs
                // a modal box is not overtaken by the one after it.
                step(dialog);
            } else if ((ready && queue->empty()) || GetTickCount64() >= deadline) {
                // Ends the dialog both when the steps are used up and when time is up, so -2 is
                // also the normal result. A dialog that is already closing by itself is left alone
                // and keeps its own result.
                if (dialog.m_hWnd && (dialog.m_nFlags & WF_CONTINUEMODAL))
                    dialog.EndDialog(-2);
                return;
            }
            if (auto again = self.lock())
                win32test::WhenIdle(thread, *again);
        };
        // Queued before DoModal, which does not return until the dialog has ended; the poll then
        // runs from the modal loop.
        win32test::WhenIdle(thread, *poll);
        const INT_PTR result = dialog.DoModal();
        *alive = false;
        // Since -2 does not tell a finished run from one that ran out of time, the steps left in
        // the queue do. This also catches a dialog that closed too early.
        EXPECT_TRUE(queue->empty()) << queue->size() << " steps left undone";
        return result;
    }
    static void ClickCell(CManFolderPairDlg& dialog, int row, int column) {
        // The message carries the address of this local array, so it has to be sent, not posted:
        // the array must live until the handler is done.
        const int cell[2] = {row, column};
        ::SendMessageW(dialog.m_hWnd, WM_TELVA_LIST_CLICK, reinterpret_cast<WPARAM>(&dialog.PairList()),
                       reinterpret_cast<LPARAM>(cell));
    }
    static std::wstring CellText(CManFolderPairDlg& dialog, int row, int column) {
        return static_cast<const wchar_t*>(dialog.PairList().GetItemText(row, column));
    }
    static FolderPairItem* Row(CManFolderPairDlg& dialog, int row) {
        // The list keeps a pointer to the row's item as its item data, which gives the tests the
        // status and mode texts that sit beside the icons.
        return reinterpret_cast<FolderPairItem*>(dialog.PairList().GetItemData(row));
    }
    // The add-sync-pair dialog open on top, if any.
    CAddSyncPairDlg* OpenAddDialog() {
        const auto open = m_window.OpenDialogs();
        // FromHandlePermanent finds only windows that already have a lasting MFC object, so a
        // plain message box gives null. The cast then gives null for any other dialog, such as the
        // manager itself.
        return open.empty() ? nullptr
                            : dynamic_cast<CAddSyncPairDlg*>(CWnd::FromHandlePermanent(open.back()));
    }
    static int Image(CManFolderPairDlg& dialog, int row, int column) {
        // A cell without an icon reports -1, which the tests compare directly, without IconIndex.
        return dialog.PairList().GetCell(row, column).m_nImage;
    }

    CWinApp m_app{L"Telva"};
    telvatest::FakeApplication m_services;
    telvatest::FakeMainWindow m_window;
    FakeConnection m_connection;
    telvatest::FakePromptDialogs m_prompts;
    // Held by pointer so that the references returned by AddPair stay valid when a later AddPair
    // makes the vector grow.
    std::vector<std::unique_ptr<FakeSession>> m_sessions;
};

// ---- the rows

TEST_F(ManFolderPairTest, EachRowShowsItsStateModeAndAccessFromTheConnectionAndThePair) {
    using D = CManFolderPairDlg;
    // The connection's facts for a pair that may run. Cases up to "not connected" vary these facts
    // and keep the pair's values fixed; from "syncing" on the facts stay as here and only the
    // pair's values vary.
    const ConnectionPairStateFacts running{TRUE, 3, FALSE, TRUE, TRUE, FALSE};
    struct Case {
        const char* name;
        ConnectionPairStateFacts facts;
        DWORD sessionState;
        // Counts when the pair's state is 3: a value of 0 gives "All files are up to date", while
        // 5 with the same state gives the warning icon and "Warning".
        UINT maxFiles;
        // Privilege 2 gives two-way, 1 read only, and both 0 and -1 read as "Access denied". The
        // other three can override a privilege of 2: read/delete, locked, or a folder not reached
        // each give an error row without a mode.
        int privilege, readDelete, locked, reachable;
        int icon;
        const wchar_t* status;
        const wchar_t* nasText;
        int modeIcon; // -1: none
        const wchar_t* mode;
    } const cases[] = {
        {"not started",
         {FALSE, 3, FALSE, TRUE, TRUE, FALSE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconUpToDate,
         L"",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"connection paused",
         {TRUE, 5, FALSE, TRUE, TRUE, FALSE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconPaused,
         L"Sync paused",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"migrating",
         {TRUE, 6, FALSE, TRUE, TRUE, FALSE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconDisconnected,
         L"Disconnected",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"recovering",
         {TRUE, 7, FALSE, TRUE, TRUE, FALSE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconDisconnected,
         L"Disconnected",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"offline",
         {TRUE, 3, TRUE, TRUE, TRUE, FALSE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconDisconnected,
         L"Disconnected",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"abnormal NAS",
         {TRUE, 3, FALSE, FALSE, TRUE, FALSE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconError,
         L"Abnormal NAS status.",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"connecting",
         {TRUE, 4, FALSE, TRUE, FALSE, TRUE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconDisconnected,
         L"Connecting...",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"not connected",
         {TRUE, 4, FALSE, TRUE, FALSE, FALSE},
         3,
         0,
         2,
         0,
         0,
         1,
         D::IconDisconnected,
         L"Disconnected",
         L"Public",
         D::IconTwoWay,
         L"Two-way synchronization"},
        {"syncing", running, 1, 0, 2, 0, 0, 1, D::IconSyncing, L"Synchronizing...", L"Public", D::IconTwoWay,
         L"Two-way synchronization"},
        {"error", running, 2, 0, 2, 0, 0, 1, D::IconError, L"Error", L"Public", D::IconTwoWay,
         L"Two-way synchronization"},
        {"up to date", running, 3, 0, 2, 0, 0, 1, D::IconUpToDate, L"All files are up to date", L"Public",
         D::IconTwoWay, L"Two-way synchronization"},
        {"warnings", running, 3, 5, 2, 0, 0, 1, D::IconWarning, L"Warning", L"Public", D::IconTwoWay,
         L"Two-way synchronization"},
        {"pair disconnected", running, 4, 0, 2, 0, 0, 1, D::IconDisconnected, L"Disconnected", L"Public",
         D::IconTwoWay, L"Two-way synchronization"},
        {"pair paused", running, 5, 0, 2, 0, 0, 1, D::IconPaused, L"Sync paused", L"Public", D::IconTwoWay,
         L"Two-way synchronization"},
        {"no access", running, 3, 0, 0, 0, 0, 1, D::IconError, L"Access denied", L"Public (Access denied)",
         -1, L""},
        {"unknown access", running, 3, 0, -1, 0, 0, 1, D::IconError, L"Access denied",
         L"Public (Access denied)", -1, L""},
        {"folder not reached", running, 3, 0, 2, 0, 0, 0, D::IconError, L"Access denied",
         L"Public (Access denied)", -1, L""},
        {"read/delete", running, 3, 0, 2, 1, 0, 1, D::IconError, L"You can only read and delete files",
         L"Public (Read/Delete)", -1, L""},
        {"locked", running, 3, 0, 2, 0, 1, 1, D::IconError, L"Locked", L"Public (Locked)", -1, L""},
        {"read only", running, 3, 0, 1, 0, 0, 1, D::IconUpToDate, L"All files are up to date",
         L"Public (Read only)", D::IconDownloadOnly, L"Download only"},
    };
    FakeSession& session = AddPair(1, L"/Public", L"C:\\Sync\\Public");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_connection.SetPairStateFacts(c.facts);
        // A fresh set of values for each case, because the session is shared by all of them and a
        // flag such as locked would otherwise carry over into the next.
        SessionStateValues v;
        v.dwStateCode = c.sessionState;
        v.unMaxFileListCount = c.maxFiles;
        v.nPrivilege = c.privilege;
        v.nReadDeletable = c.readDelete;
        v.nIsLocked = c.locked;
        v.m_bLocalRootFolder = c.reachable;
        session.SetState(v);
        // A new dialog for each case, so the row is built from scratch each time; updates to a row
        // that already exists are tested further down.
        CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
        Drive(dialog, {[&](CManFolderPairDlg& d) {
                  // Fatal, because the lines below read row 0. It leaves only this step, so the
                  // remaining cases still run.
                  ASSERT_EQ(d.PairList().GetItemCount(), 1);
                  EXPECT_EQ(CellText(d, 0, D::ColNas), c.nasText);
                  EXPECT_EQ(Row(d, 0)->m_strStatusText, CString(c.status));
                  EXPECT_EQ(Image(d, 0, D::ColStatus), d.IconIndex(c.icon));
                  // The -1 for no mode icon is not one of the dialog's icon constants, so it must
                  // not go through IconIndex.
                  EXPECT_EQ(Image(d, 0, D::ColMode), c.modeIcon < 0 ? -1 : d.IconIndex(c.modeIcon));
                  EXPECT_EQ(Row(d, 0)->m_strModeText, CString(c.mode));
                  EXPECT_EQ(CellText(d, 0, D::ColLocal), L"C:\\Sync\\Public");
                  EXPECT_EQ(Image(d, 0, D::ColPause), d.IconIndex(D::IconPause));
                  EXPECT_EQ(Image(d, 0, D::ColRemove), d.IconIndex(D::IconRemove));
                  EXPECT_EQ(Image(d, 0, D::ColEdit), d.IconIndex(D::IconEdit));
              }});
    }
}

// A paused pair shows "Sync paused" and the resume icon; a pair switched off shows neither
// state nor mode; a pair without its real NAS path is not listed (and logged).
TEST_F(ManFolderPairTest, PausedDisabledAndIncompletePairs) {
    FakeSession& paused = AddPair(1, L"/Public", L"C:\\Sync\\Public");
    FolderPairInfo pair = paused.Pair();
    // Only the sync status is cleared and the pair stays enabled, which is what separates a paused
    // pair from the switched-off one below.
    pair.nSyncStatus = 0;
    paused.Open(pair);
    FakeSession& off = AddPair(2, L"/Media", L"C:\\Sync\\Media");
    pair = off.Pair();
    pair.nEnable = 0;
    off.Open(pair);
    FakeSession& incomplete = AddPair(3, L"/Docs", L"C:\\Sync\\Docs");
    pair = incomplete.Pair();
    // The share path stays filled in, so the log line can still name /Docs although the pair gets
    // no row.
    pair.strShareFolderFullPath.Empty();
    incomplete.Open(pair);
    // Capture and log mask have to be on before the dialog opens, because the incomplete pair is
    // skipped and logged while the list is being filled.
    win32test::CaptureDebugOutput(true);
    SetTelvaDebugMask(TELVA_LOG_ERROR | TELVA_LOG_INFO);
    CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
    Drive(dialog, {[&](CManFolderPairDlg& d) {
              // Three pairs were added and two are listed; the incomplete one came last, so rows 0
              // and 1 are the paused and the switched-off pair.
              ASSERT_EQ(d.PairList().GetItemCount(), 2);
              EXPECT_EQ(Row(d, 0)->m_strStatusText, CString(L"Sync paused"));
              EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColStatus),
                        d.IconIndex(CManFolderPairDlg::IconPaused));
              EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColPause), d.IconIndex(CManFolderPairDlg::IconResume));
              EXPECT_TRUE(Row(d, 1)->m_strStatusText.IsEmpty());
              EXPECT_TRUE(Row(d, 1)->m_strModeText.IsEmpty());
              EXPECT_EQ(Image(d, 1, CManFolderPairDlg::ColMode), -1);
          }});
    EXPECT_TRUE(
        telvatest::DebugOutputHas(L"CManFolderPairDlg::OnUpdateList (InsertFolderPairList failed (/Docs))"));
}

// ---- the actions

// A pause the controller answers at once shows no please-wait window; the row then offers
// resume and says "Sync paused". A slow resume shows "Please wait..." until it is done.
TEST_F(ManFolderPairTest, PauseAndResumeWaitForTheWorkerOnlyWhenItIsSlow) {
    AddPair(1, L"/Public", L"C:\\Sync\\Public");
    // A manual-reset event: once set it stays set, so a resume that reaches its wait after the
    // release passes straight through.
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Set by a step on the dialog's thread and read in the callback, which the worker runs; hence
    // atomic.
    std::atomic<bool> slow{false};
    m_connection.m_onSetSyncStatus = [&](const CString&, BOOL) {
        // The 20 s limit lies below Drive's 30 s, so a wait window that never shows ends in failed
        // checks instead of a hanging test.
        if (slow)
            ::WaitForSingleObject(release, 20000);
        return TRUE;
    };
    std::wstring waitText;
    CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
    Drive(dialog, {[&](CManFolderPairDlg& d) { ClickCell(d, 0, CManFolderPairDlg::ColPause); },
                   [&](CManFolderPairDlg& d) {
                       EXPECT_EQ(d.m_nWaitWindowsShown, 0);
                       EXPECT_EQ(Row(d, 0)->m_bSyncEnabled, 0);
                       EXPECT_EQ(Row(d, 0)->m_strStatusText, CString(L"Sync paused"));
                       EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColStatus),
                                 d.IconIndex(CManFolderPairDlg::IconPaused));
                       // A row toggled by a click carries the hot variant of the icon, while a
                       // freshly built row has the plain one.
                       EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColPause),
                                 d.IconIndex(CManFolderPairDlg::IconResumeHot));
                       EXPECT_EQ(m_window.m_nActivityUpdates, 1);
                       // Switched on only now, so the pause before it was answered at once and
                       // just the resume below has to wait.
                       slow = true;
                       // The wait window is looked at while it shows, then the worker goes on.
                       telvatest::WhenIdleAndReady([&d] { return d.WaitWindow() != nullptr; },
                                                   [&] {
                                                       // Copied out while the window exists; by the time
                                                       // the text is compared, the wait window and the
                                                       // dialog are gone.
                                                       waitText =
                                                           UiDriver::Text(::GetDlgItem(d.WaitWindow(), 1147));
                                                       ::SetEvent(release);
                                                   });
                       // Clicked after the watcher is armed, since the worker blocks until the
                       // watcher sets the event.
                       ClickCell(d, 0, CManFolderPairDlg::ColPause);
                   },
                   [&](CManFolderPairDlg& d) {
                       EXPECT_EQ(d.m_nWaitWindowsShown, 1);
                       EXPECT_EQ(Row(d, 0)->m_bSyncEnabled, 1);
                       // The test left the session's own state at 3 all along, so its text comes
                       // back once the row is no longer paused.
                       EXPECT_EQ(Row(d, 0)->m_strStatusText, CString(L"All files are up to date"));
                       EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColPause),
                                 d.IconIndex(CManFolderPairDlg::IconPauseHot));
                   }});
    EXPECT_EQ(waitText, L"Please wait...");
    ASSERT_EQ(m_connection.m_syncStatusCalls.size(), 2u);
    // FALSE is the pause and TRUE the resume, and the pair is named by its share path with the
    // slash, not by its alias.
    EXPECT_EQ(m_connection.m_syncStatusCalls[0], std::make_pair(CString(L"/Public"), FALSE));
    EXPECT_EQ(m_connection.m_syncStatusCalls[1], std::make_pair(CString(L"/Public"), TRUE));
    ::CloseHandle(release);
}

// A refused pause changes nothing in the row.
TEST_F(ManFolderPairTest, APauseTheControllerRefusesChangesNothing) {
    AddPair(1, L"/Public", L"C:\\Sync\\Public");
    // Refuses at once, without blocking. The callback's return value is the only difference from
    // the pause that succeeds.
    m_connection.m_onSetSyncStatus = [](const CString&, BOOL) { return FALSE; };
    CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
    Drive(dialog, {[&](CManFolderPairDlg& d) { ClickCell(d, 0, CManFolderPairDlg::ColPause); },
                   [&](CManFolderPairDlg& d) {
                       // Checked in a second step, which starts only when the action is over, so
                       // an unchanged row means refused and not merely pending.
                       EXPECT_EQ(Row(d, 0)->m_bSyncEnabled, 1);
                       // The plain icon, not the hot one, although the cell was clicked: a refused
                       // action does not touch the icon either.
                       EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColPause),
                                 d.IconIndex(CManFolderPairDlg::IconPause));
                       EXPECT_EQ(m_window.m_nActivityUpdates, 0);
                   }});
}

// Removal asks the confirmation of a folder pair's removal; Cancel keeps the pair, OK
// removes it and its row; the last pair removed leaves an empty list.
TEST_F(ManFolderPairTest, RemovalIsConfirmedFirstAndTakesThePairAndItsRow) {
    AddPair(1, L"/Public", L"C:\\Sync\\Public");
    AddPair(2, L"/Media", L"C:\\Sync\\Media");
    std::vector<std::pair<int, CString>> asked;
    const auto answer = [&](INT_PTR result) {
        // The result is captured by value because the handler outlives this call, and the list by
        // reference so that all three prompts are noted in one place.
        return [&asked, result](PromptDialog& prompt) {
            // The cast is unchecked and relies on the logout prompt being a
            // ConnectionDialogPrompt; scripting this handler for a prompt of another type would be
            // undefined behaviour.
            auto& confirm = static_cast<ConnectionDialogPrompt&>(prompt);
            asked.emplace_back(confirm.nMode, confirm.strName);
            return result;
        };
    };
    // The answers are used up in this order, one for each click on the remove cell: the first
    // keeps the pair, the other two remove one pair each.
    m_prompts.Script(TELVA_PROMPT_DIALOG_LOGOUT, answer(IDCANCEL));
    m_prompts.Script(TELVA_PROMPT_DIALOG_LOGOUT, answer(IDOK));
    m_prompts.Script(TELVA_PROMPT_DIALOG_LOGOUT, answer(IDOK));
    CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
    Drive(dialog, {[&](CManFolderPairDlg& d) { ClickCell(d, 0, CManFolderPairDlg::ColRemove); },
                   [&](CManFolderPairDlg& d) {
                       EXPECT_EQ(d.PairList().GetItemCount(), 2);
                       EXPECT_TRUE(m_window.PairRemovals().empty());
                       ClickCell(d, 0, CManFolderPairDlg::ColRemove);
                   },
                   [&](CManFolderPairDlg& d) {
                       // With /Public gone, /Media has moved up to row 0, so the next click on row
                       // 0 removes the other pair.
                       ASSERT_EQ(d.PairList().GetItemCount(), 1);
                       EXPECT_EQ(CellText(d, 0, CManFolderPairDlg::ColNas), L"Media");
                       // ItemCount is checked beside the list's own count, so that a row cannot
                       // vanish while its item stays behind, or the other way round.
                       EXPECT_EQ(d.ItemCount(), 1u);
                       ClickCell(d, 0, CManFolderPairDlg::ColRemove);
                   },
                   [&](CManFolderPairDlg& d) {
                       EXPECT_EQ(d.PairList().GetItemCount(), 0);
                       EXPECT_EQ(d.ItemCount(), 0u);
                   }});
    ASSERT_EQ(asked.size(), 3u);
    for (const auto& [mode, name] : asked) {
        EXPECT_EQ(mode, 0) << "the removal of a folder pair";
        EXPECT_TRUE(name.IsEmpty());
    }
    const auto removals = m_window.PairRemovals();
    // Two removals for three prompts: the cancelled one must not have reached the main window.
    ASSERT_EQ(removals.size(), 2u);
    EXPECT_EQ(removals[0].connectionId, 7u);
    EXPECT_EQ(removals[0].sharePath, CString(L"/Public"));
    EXPECT_EQ(removals[0].localPath, CString(L"C:\\Sync\\Public"));
    std::vector<UINT32> left;
    m_connection.GetSessionIDList(left);
    EXPECT_TRUE(left.empty());
}

// The local folder opens with a trailing backslash; Edit opens the add-sync-pair dialog in
// its edit form with the row's values and takes its answers back.
TEST_F(ManFolderPairTest, OpenShowsTheLocalFolderAndEditOpensTheEditForm) {
    FakeSession& session = AddPair(1, L"/Public", L"C:\\Sync\\Public");
    // A folder below the share. The NAS cell joins it to the alias, so "Public" and "/Photos" read
    // "Public/Photos".
    session.SetPathString(L"/Photos");
    // The launch record is not part of this fixture, so the test counts from what is already there
    // instead of from zero.
    const size_t launchesBefore = win32test::ShellExecuteCalls().size();
    // Only compared with null at the end, to prove that the edit form did open; the form is closed
    // by then, so the pointer must not be followed.
    CAddSyncPairDlg* seen = nullptr;
    CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
    Drive(dialog, {[&](CManFolderPairDlg& d) {
                       EXPECT_EQ(CellText(d, 0, CManFolderPairDlg::ColNas), L"Public/Photos");
                       ClickCell(d, 0, CManFolderPairDlg::ColLocal);
                   },
                   [&](CManFolderPairDlg& d) {
                       const auto launches = win32test::ShellExecuteCalls();
                       ASSERT_EQ(launches.size(), launchesBefore + 1);
                       EXPECT_EQ(launches.back().file, L"C:\\Sync\\Public\\");
                       EXPECT_EQ(launches.back().show, SW_SHOWNORMAL);
                       // The edit form: answered once it shows, with a folder left out.
                       telvatest::WhenIdleAndReady(
                           [&] { return OpenAddDialog() != nullptr; },
                           [&] {
                               CAddSyncPairDlg* edit = OpenAddDialog();
                               seen = edit;
                               // Both folders are fixed in the edit form, whereas the Add test
                               // expects 1 for both flags.
                               EXPECT_EQ(edit->m_bMayChangeLocal, 0);
                               EXPECT_EQ(edit->m_bMayChangeNas, 0);
                               EXPECT_EQ(edit->m_strLocalFolder, CString(L"C:\\Sync\\Public"));
                               EXPECT_EQ(edit->m_strShareFolderPath, CString(L"/Public"));
                               EXPECT_EQ(edit->m_strShareSubFolderPath, CString(L"/Photos"));
                               // The full path names the share alone; the subfolder /Photos
                               // travels only in its own field.
                               EXPECT_EQ(edit->m_strShareFolderFullPath,
                                         CString(L"/share/CACHEDEV1_DATA/Public"));
                               EXPECT_EQ(edit->m_nPrivilege, 2);
                               // Set before EndDialog(IDOK), as a user's choices would be, so the
                               // next step can look for them in the row's item.
                               edit->m_NotSyncFolders = {L"/Photos/Old"};
                               edit->m_nSpaceSavingSetting = 3;
                               edit->EndDialog(IDOK);
                           });
                       // The watcher above has to be armed first: the form is modal, and nothing
                       // after this click would run while it is open.
                       ClickCell(d, 0, CManFolderPairDlg::ColEdit);
                   },
                   [&](CManFolderPairDlg& d) {
                       EXPECT_EQ(Row(d, 0)->m_vecNotSyncFolders, std::vector<CString>{L"/Photos/Old"});
                       EXPECT_EQ(Row(d, 0)->m_nSpaceSavingSetting, 3);
                   }});
    EXPECT_NE(seen, nullptr);
}

// At the pair limit Add asks first: Cancel there opens no add dialog, OK goes on to the add
// dialog with the main page's stop flag and both folders to choose.
TEST_F(ManFolderPairTest, AddAtThePairLimitAsksFirst) {
    AddPair(1, L"/Public", L"C:\\Sync\\Public");
    // Only one pair is listed, yet the limit applies: it goes by the main window's stored count,
    // not by the rows of this dialog.
    m_window.m_nStoredPairs = 32;
    // Handed over by address. The add dialog must receive this same address, not a copy of the
    // value, to see a later stop.
    BOOL stop = FALSE;
    std::pair<std::wstring, std::wstring> refused, accepted;
    bool addOpened = false;
    CManFolderPairDlg dialog(&m_connection, &stop, &m_prompts, &m_host);
    const auto add = [](CManFolderPairDlg& d) {
        ::SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_MANPAIR_ADD, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(d.m_hWnd, IDC_MANPAIR_ADD)));
    };
    Drive(dialog, {[&](CManFolderPairDlg& d) {
                       const size_t before = m_window.OpenDialogs().size();
                       refused = telvatest::AnswerBoxWhenShown(m_window, IDCANCEL, [&] { add(d); });
                       // Compared with the count taken before the click, which includes the
                       // manager itself, so an unchanged count means nothing else stayed open.
                       EXPECT_EQ(m_window.OpenDialogs().size(), before) << "no add dialog";
                   },
                   [&](CManFolderPairDlg& d) {
                       // The add dialog that follows OK is closed as it shows.
                       const auto closeAdd = [&] {
                           telvatest::WhenIdleAndReady([&] { return OpenAddDialog() != nullptr; },
                                                       [&] {
                                                           CAddSyncPairDlg* a = OpenAddDialog();
                                                           addOpened = true;
                                                           EXPECT_EQ(a->m_bMayChangeLocal, 1);
                                                           EXPECT_EQ(a->m_bMayChangeNas, 1);
                                                           // The cast only fits the pointer types together;
                                                           // BOOL and LONG are both 32 bits wide on Windows.
                                                           EXPECT_EQ(a->m_pCancel,
                                                                     reinterpret_cast<LONG*>(&stop));
                                                           EXPECT_EQ(a->m_pConnection, &m_connection);
                                                           // Cancelled, so the test ends without a new pair; it
                                                           // checks only what the add dialog was given.
                                                           a->EndDialog(IDCANCEL);
                                                       });
                       };
                       // The watcher is armed inside the action, ahead of the click, because OK
                       // leads on to the modal add dialog and the click returns only when that has
                       // closed.
                       accepted = telvatest::AnswerBoxWhenShown(m_window, IDOK, [&] {
                           closeAdd();
                           add(d);
                       });
                   }});
    CString expected;
    // The text takes the number twice, so both arguments have to follow m_nStoredPairs if that
    // changes.
    expected.Format(TelvaLoadString(IDS_FOLDER_PAIR_LIMIT), 32, 32);
    EXPECT_EQ(refused.first, expected.GetString());
    EXPECT_EQ(refused.second, L"Add Folder Pairs");
    EXPECT_EQ(accepted.first, expected.GetString());
    EXPECT_TRUE(addOpened);
}

// The connection that goes while an action runs ends the dialog with IDCANCEL.
TEST_F(ManFolderPairTest, TheConnectionGoneDuringAnActionEndsTheDialog) {
    AddPair(1, L"/Public", L"C:\\Sync\\Public");
    m_connection.m_onSetSyncStatus = [&](const CString&, BOOL) {
        // Only the main window's list forgets the connection; the object itself lives on in the
        // fixture, so the dialog's pointer and TearDown can still use it.
        m_window.m_connections.clear();
        // The pause itself succeeds, so the missing connection is the only thing that can end the
        // dialog.
        return TRUE;
    };
    CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
    auto steps =
        std::vector<Step>{[&](CManFolderPairDlg& d) { ClickCell(d, 0, CManFolderPairDlg::ColPause); }};
    // Drive itself ends a dialog with -2, so IDCANCEL shows that the dialog closed on its own.
    EXPECT_EQ(Drive(dialog, steps), IDCANCEL);
}

// ---- the main page's updates

// A changed state rebuilds the row's texts and drops its stale tooltips; the same state
// redraws nothing; a pair switched off says "Sync paused". The main page's message takes
// the same road.
TEST_F(ManFolderPairTest, UpdatePairItemRedrawsOnlyWhatChanged) {
    FakeSession& session = AddPair(1, L"/Public", L"C:\\Sync\\Public");
    // Shared by the steps, which change single fields and set the whole again; the privilege stays
    // 2 until the step that makes the pair read only.
    SessionStateValues v;
    v.nPrivilege = 2;
    v.dwStateCode = 1;
    session.SetState(v);
    CManFolderPairDlg dialog(&m_connection, nullptr, &m_prompts, &m_host);
    // Kept outside the steps because the item's own handles are cleared on a change, and IsWindow
    // needs the old values.
    HWND statusTip = nullptr, modeTip = nullptr;
    Drive(dialog, {[&](CManFolderPairDlg& d) {
                       FolderPairItem* item = Row(d, 0);
                       ASSERT_TRUE(item);
                       EXPECT_EQ(item->m_strStatusText, CString(L"Synchronizing..."));
                       // Tooltips the list made for the old texts.
                       ::DestroyWindow(item->m_hStatusTip);
                       ::DestroyWindow(item->m_hModeTip);
                       statusTip = item->m_hStatusTip = ::CreateWindowExW(
                           0, L"Static", L"tip", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
                       modeTip = item->m_hModeTip = ::CreateWindowExW(
                           0, L"Static", L"tip", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
                       // A starting count, since filling the list may already have redrawn cells;
                       // only the difference is checked.
                       const int before = d.m_nCellRedraws;
                       d.UpdatePairItem(0, item);
                       EXPECT_EQ(d.m_nCellRedraws, before) << "nothing changed";
                       EXPECT_EQ(item->m_hStatusTip, statusTip);
                       v.dwStateCode = 3;
                       session.SetState(v);
                       d.UpdatePairItem(0, item);
                       // Going from state 1 to 3 changes the status but not the mode, and costs
                       // exactly two cell redraws.
                       EXPECT_EQ(d.m_nCellRedraws, before + 2);
                       EXPECT_EQ(item->m_strStatusText, CString(L"All files are up to date"));
                       EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColStatus),
                                 d.IconIndex(CManFolderPairDlg::IconUpToDate));
                       EXPECT_EQ(item->m_hStatusTip, nullptr);
                       // Clearing the handle in the item is not enough; the window has to be
                       // destroyed too, or the old text could still show.
                       EXPECT_FALSE(::IsWindow(statusTip));
                       EXPECT_EQ(item->m_hModeTip, modeTip) << "the mode did not change";
                       // Read only and synchronizing now: the NAS text and the mode change too.
                       v.nPrivilege = 1;
                       v.dwStateCode = 1;
                       // The message after this is posted, not sent, so it is handled once this
                       // step has returned; its effect can be checked only in the next step.
                       session.SetState(v);
                       ::PostMessageW(d.m_hWnd, WM_TELVA_MANPAIR_PAIR_CHANGED, 1, 0);
                   },
                   [&](CManFolderPairDlg& d) {
                       FolderPairItem* item = Row(d, 0);
                       EXPECT_EQ(CellText(d, 0, CManFolderPairDlg::ColNas), L"Public (Read only)");
                       EXPECT_EQ(item->m_strModeText, CString(L"Download only"));
                       EXPECT_FALSE(::IsWindow(modeTip));
                       FolderPairInfo pair = session.Pair();
                       pair.nEnable = 0;
                       session.Open(pair);
                       d.UpdatePairItem(0, item);
                       // An update gives a switched-off pair this text and the paused icon,
                       // whereas a list built with the pair already off leaves the text empty, as
                       // an earlier test expects.
                       EXPECT_EQ(item->m_strStatusText, CString(L"Sync paused"));
                       EXPECT_EQ(Image(d, 0, CManFolderPairDlg::ColStatus),
                                 d.IconIndex(CManFolderPairDlg::IconPaused));
                   }});
}

} // namespace
