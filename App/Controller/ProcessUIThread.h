// The engine prompt thread: the one user-interface thread on which the sessions, the
// connections and the update check ask the user. Requesters queue (target, kind); a small
// worker watches the queue and posts the thread one message per head request; the handler
// shows the dialog or message box, hands the answer back to the requester (a field and an
// event of the session or connection), removes the request and wakes the worker for the
// next one. Only one prompt is open at a time, and a request stays queued until its
// handler has run; one whose dialog the dialogs do not serve stays queued, passed over.
//
// The controller makes it suspended and not auto-deleting, sets the controller, the dialogs
// and (optionally) its window, and resumes it; Stop asks it to end, and it reports its end
// to the controller with WM_USER+1524 and its exit code.
#pragma once

#include "MainWindowService.h"
#include "PromptDialogs.h"

#include "Afx.h"
#include "Threads.h"
#include "WinTypes.h"

#include <atomic>
#include <utility>
#include <vector>

// The prompt kinds (the kind is the request's second half) are those of PromptDialogs.h.

// The thread's message of each kind, and the raise request.
#define TELVA_PROMPT_MSG_EMPTY_SYNC_FOLDER 1874
#define TELVA_PROMPT_MSG_CASE_CONFLICTS 1875
#define TELVA_PROMPT_MSG_CONFLICT_FILES 1876
#define TELVA_PROMPT_MSG_CONFLICT_POLICY 1877
#define TELVA_PROMPT_MSG_CONFIG_AUTH 1878
#define TELVA_PROMPT_MSG_NEW_VERSION 1879
#define TELVA_PROMPT_MSG_NO_UPDATE 1880
#define TELVA_PROMPT_MSG_NEW_VERSION_AUTO 1881
#define TELVA_PROMPT_MSG_UPDATE_CHECK_FAILED 1882
#define TELVA_PROMPT_MSG_REMOVAL_FAILED 1883
#define TELVA_PROMPT_MSG_RAISE 3146
// The controller's message when the thread has ended (wParam its exit code).
#define WM_TELVA_PROMPT_THREAD_END (WM_USER + 1524)

class IConnectionService;
class ISessionService;

class CProcessUIThread : public CWinThread {
    DECLARE_DYNCREATE(CProcessUIThread)
public:
    CProcessUIThread();
    ~CProcessUIThread() override;

    // Set before the thread runs.
    IMainWindowService* m_pController = nullptr;
    IPromptDialogService* m_pDialogs = nullptr;

    BOOL InitInstance() override { return StartProcessUIThread(); }
    // The wake event and the worker; FALSE (the thread quits with exit code 2) without a
    // controller or dialogs, or when either cannot be made.
    BOOL StartProcessUIThread();
    int ExitInstance() override;

    // A session's request (kinds 1 to 3 and 10): appended when the session is valid, or for
    // kind 10 whatever its state. TRUE when appended.
    BOOL QueueRequest(ISessionService* session, int kind);
    // A connection's request (kinds 4 and 5) or the program's (6 to 9, target the
    // controller).
    BOOL QueuePrompt(void* target, int kind);
    // The program's notice (kinds 6 to 9, target the controller): appended; when the open
    // prompt belongs to the head request and that is a program notice too, it is closed.
    BOOL QueueGlobalPrompt(void* controller, int kind);
    BOOL IsRequestQueued(const void* target, int kind);
    // Closes the target's open prompt and forgets its queued requests (the target is going).
    void CloseTargetPrompts(const void* target);
    // Ends the thread: no handler goes on, the open prompt ends, the loop quits.
    void Stop();

    // The state the controller and the tests read.
    BOOL IsPromptOpen() const { return m_pOpenDialog.load() != nullptr; }
    size_t GetQueuedCount();
    // Whether the dialogs serve the dialog of a request kind.
    BOOL IsServed(int kind) const;
    int m_nExitCode = 2;

protected:
    static unsigned __stdcall PromptWorker(void* param);
    void RunWorker();
    // The first served request is one the worker may post now: its message, else 0.
    UINT MessageForHead(void* target, int kind);

    void OnEmptySyncFolder(WPARAM wParam, LPARAM lParam);
    void OnCaseConflicts(WPARAM wParam, LPARAM lParam);
    void OnConflictFiles(WPARAM wParam, LPARAM lParam);
    void OnConflictPolicy(WPARAM wParam, LPARAM lParam);
    void OnConfigAuth(WPARAM wParam, LPARAM lParam);
    void OnNewVersion(WPARAM wParam, LPARAM lParam);
    void OnNoUpdate(WPARAM wParam, LPARAM lParam);
    void OnUpdateCheckFailed(WPARAM wParam, LPARAM lParam);
    void OnRemovalFailed(WPARAM wParam, LPARAM lParam);
    void OnRaisePrompt(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The frame of every handler: busy while it runs; at its end the head request is removed
    // when it is still this one, and the worker is woken.
    void BeginPrompt();
    void EndPrompt(void* target, int kind);
    // One modal dialog, counted as open by the controller and recorded as the open prompt.
    INT_PTR RunDialog(PromptDialog& prompt, void* target);
    BOOL IsSessionUsable(ISessionService* session);
    void ShowNotice(UINT textId, const CString& text);

    CRITICAL_SECTION m_csQueue;
    std::vector<std::pair<void*, int>> m_Requests;
    std::atomic<BOOL> m_bStop{FALSE}, m_bExiting{FALSE};
    std::atomic<PromptDialog*> m_pOpenDialog{nullptr};
    std::atomic<void*> m_pOpenTarget{nullptr};
    HANDLE m_hWorker = nullptr;
    HANDLE m_hWakeEvent = nullptr;
    std::atomic<BOOL> m_bStopWorker{FALSE};
    std::atomic<BOOL> m_bBusy{FALSE};
    // The readiness of the connection the policy prompt last saw.
    BOOL m_bLastPolicyReady = TRUE;
};
