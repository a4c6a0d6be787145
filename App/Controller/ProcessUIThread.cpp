/*
 * Puts the program's questions to the user one after another. Callers append a target and a kind
 * to a locked queue and set the wake event. A worker thread picks the first request whose dialog
 * is served, checks that its target is ready and posts the matching message to this thread. The
 * handler runs the dialog and passes the answer to the pair, the connection or the controller.
 * EndPrompt then takes the request out and wakes the worker for the next one; until that moment
 * the busy mark holds the worker back.
 */
#include "ProcessUIThread.h"

#include "TelvaDebugLog.h"
#include "TelvaSession.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

namespace {

// How long ExitInstance waits for the worker before it terminates it.
constexpr DWORD kWorkerWaitMs = 3000;

// A void pointer keeps no type, so a pair has to be queued as an ISessionService pointer. One
// converted from another class of the same object could point to a different place.
ISessionService* SessionOf(void* target) {
    return static_cast<ISessionService*>(target);
}

// Gives null for a session of another class. The dynamic cast looks into the object, so the target
// has to be alive here.
CTelvaSession* PairOf(void* target) {
    return dynamic_cast<CTelvaSession*>(SessionOf(target));
}

} // namespace

IMPLEMENT_DYNCREATE(CProcessUIThread, CWinThread)

BEGIN_MESSAGE_MAP(CProcessUIThread, CWinThread)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_EMPTY_SYNC_FOLDER, &CProcessUIThread::OnEmptySyncFolder)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_CASE_CONFLICTS, &CProcessUIThread::OnCaseConflicts)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_CONFLICT_FILES, &CProcessUIThread::OnConflictFiles)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_CONFLICT_POLICY, &CProcessUIThread::OnConflictPolicy)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_CONFIG_AUTH, &CProcessUIThread::OnConfigAuth)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_NEW_VERSION, &CProcessUIThread::OnNewVersion)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_NEW_VERSION_AUTO, &CProcessUIThread::OnNewVersion)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_NO_UPDATE, &CProcessUIThread::OnNoUpdate)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_UPDATE_CHECK_FAILED, &CProcessUIThread::OnUpdateCheckFailed)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_REMOVAL_FAILED, &CProcessUIThread::OnRemovalFailed)
ON_THREAD_MESSAGE(TELVA_PROMPT_MSG_RAISE, &CProcessUIThread::OnRaisePrompt)
END_MESSAGE_MAP()

CProcessUIThread::CProcessUIThread() {
    InitializeCriticalSection(&m_csQueue);
}

CProcessUIThread::~CProcessUIThread() {
    // ExitInstance sets the handle to null after closing it, so the event is not closed twice.
    // This covers an object whose ExitInstance did not get that far.
    if (m_hWakeEvent)
        CloseHandle(m_hWakeEvent);
    DeleteCriticalSection(&m_csQueue);
}

// Has to run on the prompt thread itself, because PeekMessageW creates the queue of the thread
// that calls it. The event is made before the worker, which would return at once without it.
BOOL CProcessUIThread::StartProcessUIThread() {
    // The code that ExitInstance sends to the main window with the end message.
    m_nExitCode = 2;
    // The thread's message queue from now on, so that a stop asked at once finds it.
    MSG peek;
    PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);
    if (!m_pController || !m_pDialogs)
        return FALSE;
    // The event resets itself, so one wait uses up one signal, and several signals before a wait
    // count as one. That loses nothing, since the worker reads the whole queue again after each
    // wake-up.
    m_hWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hWakeEvent) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CProcessUIThread::StartProcessUIThread Create get NAS status event failed(%d)!", error);
        return error == 0;
    }
    m_bStopWorker = FALSE;
    m_hWorker = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CProcessUIThread::PromptWorker, this, 0, nullptr));
    if (!m_hWorker) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CProcessUIThread::StartProcessUIThread Create get NAS status thread failed(%d)", error);
        return error == 0;
    }
    return TRUE;
}

void CProcessUIThread::Stop() {
    // The flags go up before the wake, so that the woken worker leaves its loop instead of taking
    // another request.
    m_bStop = TRUE;
    m_bExiting = TRUE;
    if (m_hWakeEvent)
        SetEvent(m_hWakeEvent);
    // A thread that has only just been started may have no message queue yet, and a quit
    // posted then would be lost: the post is tried again until the queue takes it or the
    // thread has ended (bounded).
    for (int i = 0; i < 10000 && !PostThreadMessage(WM_QUIT, 0, 0); ++i)
        if (!m_hThread || WaitForSingleObject(m_hThread, 1) != WAIT_TIMEOUT)
            break;
}

int CProcessUIThread::ExitInstance() {
    m_bStop = TRUE;
    m_bExiting = TRUE;
    // A prompt still open is closed before the thread goes.
    EnterCriticalSection(&m_csQueue);
    // Read and closed under the lock under which RunDialog clears the record, so the prompt, a
    // local variable of its handler, cannot vanish in between.
    PromptDialog* open = m_pOpenDialog.load();
    if (open)
        m_pDialogs->Close(*open);
    LeaveCriticalSection(&m_csQueue);
    if (open) {
        // Waits until RunDialog has cleared the record. Messages are dispatched meanwhile, so that
        // one the dialog needs for its end is not left lying in the queue.
        while (m_pOpenDialog.load()) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(1);
        }
    }
    // Flag first, then the wake: the worker waits without a time limit and looks at the flag only
    // after a signal.
    m_bStopWorker = TRUE;
    if (m_hWakeEvent)
        SetEvent(m_hWakeEvent);
    if (m_hWorker) {
        if (WaitForSingleObject(m_hWorker, kWorkerWaitMs) != WAIT_OBJECT_0)
            TerminateThread(m_hWorker, 0);
        CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    // Closed only after the worker has gone, since the worker waits on this handle.
    if (m_hWakeEvent) {
        CloseHandle(m_hWakeEvent);
        m_hWakeEvent = nullptr;
    }
    if (m_pController)
        m_pController->PostMainMessage(WM_TELVA_PROMPT_THREAD_END, static_cast<WPARAM>(m_nExitCode), 0);
    return CWinThread::ExitInstance();
}

// ---------------------------------------------------------------------------------------
// The queue

BOOL CProcessUIThread::QueueRequest(ISessionService* session, int kind) {
    // Without the event there is no worker to serve the request, so nothing is queued before the
    // start or after the end.
    if (!m_hWakeEvent || !session || kind == 0)
        return FALSE;
    BOOL appended = FALSE;
    EnterCriticalSection(&m_csQueue);
    // A failed removal is queued without asking whether the pair is still valid, because the
    // removal waits for the answer. For the other kinds an unknown session gives FALSE and leaves
    // the queue as it was.
    if (kind == TELVA_PROMPT_REMOVAL_FAILED || (m_pController && m_pController->IsSessionValid(session))) {
        m_Requests.emplace_back(session, kind);
        appended = TRUE;
    }
    LeaveCriticalSection(&m_csQueue);
    SetEvent(m_hWakeEvent);
    return appended;
}

// Unlike QueueRequest this does not check the target; MessageForHead does so before anything is
// shown. The pointer has to be of the type the handler casts back to: IConnectionService for the
// policy and configuration kinds, ISessionService for a pair.
BOOL CProcessUIThread::QueuePrompt(void* target, int kind) {
    if (!m_hWakeEvent || !target || kind == 0)
        return FALSE;
    EnterCriticalSection(&m_csQueue);
    m_Requests.emplace_back(target, kind);
    LeaveCriticalSection(&m_csQueue);
    SetEvent(m_hWakeEvent);
    return TRUE;
}

BOOL CProcessUIThread::QueueGlobalPrompt(void* controller, int kind) {
    // Kinds 6 to 9 are the program's own notices, which belong to the controller and not to a pair
    // or a connection.
    if (!m_hWakeEvent || !controller || kind < 6 || kind > 9)
        return FALSE;
    EnterCriticalSection(&m_csQueue);
    m_Requests.emplace_back(controller, kind);
    // A newer program notice replaces the one on screen: the open prompt of the head
    // request (a program notice too) is ended, and the queue moves on to the new one.
    PromptDialog* open = m_pOpenDialog.load();
    // The queue cannot be empty here, as a request was just appended. Example: notice 8 is on
    // screen and 6 arrives. The head is still 8, its dialog is closed, EndPrompt removes it, and
    // the worker goes on to 6.
    const int headKind = m_Requests.front().second;
    if (open && headKind >= 6 && headKind <= 9)
        m_pDialogs->Close(*open);
    LeaveCriticalSection(&m_csQueue);
    SetEvent(m_hWakeEvent);
    return TRUE;
}

// A request stays in the queue while its prompt is on screen, so an open prompt counts as queued
// too, unless CloseTargetPrompts has already taken it out.
BOOL CProcessUIThread::IsRequestQueued(const void* target, int kind) {
    if (!target || kind == 0)
        return FALSE;
    EnterCriticalSection(&m_csQueue);
    const bool queued =
        std::any_of(m_Requests.begin(), m_Requests.end(),
                    [&](const std::pair<void*, int>& r) { return r.first == target && r.second == kind; });
    LeaveCriticalSection(&m_csQueue);
    return queued ? TRUE : FALSE;
}

size_t CProcessUIThread::GetQueuedCount() {
    EnterCriticalSection(&m_csQueue);
    // Includes the request on screen and those passed over because their dialog is not served.
    const size_t count = m_Requests.size();
    LeaveCriticalSection(&m_csQueue);
    return count;
}

// The waiting requests go first, so that the worker finds nothing more for this target once the
// open prompt ends. The function does not wait for that end: the prompt's handler may still be
// running on its thread when this returns.
void CProcessUIThread::CloseTargetPrompts(const void* target) {
    EnterCriticalSection(&m_csQueue);
    m_Requests.erase(std::remove_if(m_Requests.begin(), m_Requests.end(),
                                    [&](const std::pair<void*, int>& r) { return r.first == target; }),
                     m_Requests.end());
    LeaveCriticalSection(&m_csQueue);
    // The open prompt's record changes only under the queue's lock, so the dialog is still
    // running while its close is posted.
    EnterCriticalSection(&m_csQueue);
    PromptDialog* open = m_pOpenDialog.load();
    if (target && open && m_pOpenTarget.load() == target)
        m_pDialogs->Close(*open);
    LeaveCriticalSection(&m_csQueue);
    if (m_hWakeEvent)
        SetEvent(m_hWakeEvent);
}

// ---------------------------------------------------------------------------------------
// The worker

unsigned __stdcall CProcessUIThread::PromptWorker(void* param) {
    static_cast<CProcessUIThread*>(param)->RunWorker();
    return 0;
}

// The worker and EndPrompt both look for the first served request, so the answer for a kind must
// not change while its prompt is open, or EndPrompt would look at a different entry.
BOOL CProcessUIThread::IsServed(int kind) const {
    // The removal's failure is a message box of the program's own.
    if (kind == TELVA_PROMPT_REMOVAL_FAILED)
        return TRUE;
    // A kind with no translation below is asked for under its own number.
    int dialog = kind;
    // A content conflict nobody can answer (no display) is not asked: the pair settles it by
    // its policy, so that neither version waits for ever.
    if (kind == TELVA_PROMPT_CONFLICT_FILES && m_pDialogs && !m_pDialogs->WaitsForPerson())
        return FALSE;
    if (kind == TELVA_PROMPT_CONFLICT_FILES)
        dialog = TELVA_PROMPT_DIALOG_CONFLICT_FILE;
    else if (kind == TELVA_PROMPT_CASE_CONFLICTS)
        dialog = TELVA_PROMPT_DIALOG_CASE_CONFLICT;
    else if (kind >= 6 && kind <= 9)
        dialog = TELVA_PROMPT_DIALOG_NOTICE;
    return m_pDialogs && m_pDialogs->Serves(dialog);
}

// Returns the message to post, or 0 when the target is not ready and the request has to stay
// queued. The controller is used without a check because the start makes no worker without one.
UINT CProcessUIThread::MessageForHead(void* target, int kind) {
    const auto sessionReady = [&] {
        CTelvaSession* pair = PairOf(target);
        // The event is required because the handler hands over its result by setting it; without
        // one nobody could be told.
        return pair && m_pController->IsSessionValid(SessionOf(target)) && pair->m_hWaitProcessUIEvent;
    };
    const auto connectionReady = [&] {
        auto* connection = static_cast<IConnectionService*>(target);
        // Validity comes first, so that a connection which has gone is not called.
        return m_pController->IsConnectionValid(connection) && connection->GetConfigRequestEvent();
    };
    switch (kind) {
    case TELVA_PROMPT_CONFLICT_FILES:
        return sessionReady() ? TELVA_PROMPT_MSG_CONFLICT_FILES : 0;
    case TELVA_PROMPT_CASE_CONFLICTS:
        return sessionReady() ? TELVA_PROMPT_MSG_CASE_CONFLICTS : 0;
    case TELVA_PROMPT_EMPTY_SYNC_FOLDER:
        return sessionReady() ? TELVA_PROMPT_MSG_EMPTY_SYNC_FOLDER : 0;
    case TELVA_PROMPT_CONFLICT_POLICY:
        return connectionReady() ? TELVA_PROMPT_MSG_CONFLICT_POLICY : 0;
    case TELVA_PROMPT_CONFIG_AUTH:
        return connectionReady() ? TELVA_PROMPT_MSG_CONFIG_AUTH : 0;
    case 6:
        return TELVA_PROMPT_MSG_NEW_VERSION;
    case 7:
        return TELVA_PROMPT_MSG_NEW_VERSION_AUTO;
    case 8:
        return TELVA_PROMPT_MSG_NO_UPDATE;
    case 9:
        return TELVA_PROMPT_MSG_UPDATE_CHECK_FAILED;
    case TELVA_PROMPT_REMOVAL_FAILED: {
        // Asked whatever the pair's state: its removal waits for the answer.
        CTelvaSession* pair = PairOf(target);
        return pair && pair->m_hUnregisterEvent ? TELVA_PROMPT_MSG_REMOVAL_FAILED : 0;
    }
    default:
        return 0;
    }
}

void CProcessUIThread::RunWorker() {
    if (!m_hWakeEvent)
        return;
    while (!m_bStop && !m_bStopWorker) {
        void* target = nullptr;
        int kind = 0;
        // The head and the busy mark are read together: a prompt that ends between the two
        // would otherwise leave its own request, already gone, to be shown a second time.
        // A request whose dialog the dialogs do not serve stays queued and is passed over.
        EnterCriticalSection(&m_csQueue);
        bool idle = false;
        // While a prompt is on its way or open, nothing is chosen. EndPrompt clears the mark and
        // sets the event, which brings the worker back here.
        if (!m_bBusy) {
            const auto served =
                std::find_if(m_Requests.begin(), m_Requests.end(),
                             [this](const std::pair<void*, int>& r) { return IsServed(r.second); });
            if (served != m_Requests.end()) {
                idle = true;
                target = served->first;
                kind = served->second;
            }
        }
        LeaveCriticalSection(&m_csQueue);
        if (idle) {
            // A head request whose target is not ready stays and is looked at again at the
            // next wake-up.
            const UINT message = MessageForHead(target, kind);
            if (message != 0) {
                // The notices carry no target; their handlers use the controller instead.
                const LPARAM lParam = kind >= 6 && kind <= 9 ? 0 : reinterpret_cast<LPARAM>(target);
                // Set before the post, because the handler may run to its end before
                // PostThreadMessage returns. Set afterwards, the mark would overwrite the one
                // EndPrompt had cleared, and no further prompt would be shown.
                m_bBusy = TRUE;
                // A message that was not taken has no handler to clear the mark, so it is cleared
                // here. The request stays queued for the next wake-up.
                if (!PostThreadMessage(message, static_cast<WPARAM>(kind), lParam))
                    m_bBusy = FALSE;
            }
        }
        // There is no time limit, so a target that becomes ready later is noticed only when
        // someone sets the event. A signal between the look at the queue and this wait is not
        // lost, as the event stays set until a wait takes it.
        if (WaitForSingleObject(m_hWakeEvent, INFINITE) != WAIT_OBJECT_0) {
            m_bStopWorker = TRUE;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The handlers' frame

void CProcessUIThread::BeginPrompt() {
    // The worker has set the mark already; setting it again covers a handler reached by a message
    // that the worker did not post.
    m_bBusy = TRUE;
}

// Every handler has to end here, also when it showed nothing, or the busy mark would stay and the
// queue would stand still.
void CProcessUIThread::EndPrompt(void* target, int kind) {
    EnterCriticalSection(&m_csQueue);
    const auto served = std::find_if(m_Requests.begin(), m_Requests.end(),
                                     [this](const std::pair<void*, int>& r) { return IsServed(r.second); });
    // Removes the entry only if it is still the request just handled. Example: the queue holds A
    // and B, and CloseTargetPrompts takes A out while its prompt is open. B is then the first one
    // found, does not match, and stays.
    if (served != m_Requests.end() && served->first == target && served->second == kind)
        m_Requests.erase(served);
    // Cleared under the same lock as the removal, so the worker sees both changes or neither.
    m_bBusy = FALSE;
    LeaveCriticalSection(&m_csQueue);
    if (m_hWakeEvent)
        SetEvent(m_hWakeEvent);
}

// Publishes the prompt for as long as its dialog runs, so that other threads can close it through
// the record. The prompt has to outlive the call, and each handler keeps it as a local variable.
INT_PTR CProcessUIThread::RunDialog(PromptDialog& prompt, void* target) {
    m_pController->IncreaseOpenBoxCount();
    EnterCriticalSection(&m_csQueue);
    m_pOpenTarget = target;
    m_pOpenDialog = &prompt;
    LeaveCriticalSection(&m_csQueue);
    // The queue's lock is not held during the dialog; otherwise everyone who queues a request
    // would wait for the user's answer.
    const INT_PTR result = m_pDialogs->DoModal(prompt);
    EnterCriticalSection(&m_csQueue);
    m_pOpenDialog = nullptr;
    m_pOpenTarget = nullptr;
    LeaveCriticalSection(&m_csQueue);
    m_pController->DecreaseOpenBoxCount();
    return result;
}

BOOL CProcessUIThread::IsSessionUsable(ISessionService* session) {
    // The order matters: the session is called only after the controller has confirmed that it
    // still exists.
    return !m_bStop && m_pController->IsSessionValid(session) && !session->CheckStopAction(0);
}

void CProcessUIThread::OnRaisePrompt(WPARAM, LPARAM) {
    // Needs no lock, because RunDialog sets and clears the record on this same thread.
    if (PromptDialog* open = m_pOpenDialog.load())
        m_pDialogs->Raise(*open);
}

// ---------------------------------------------------------------------------------------
// The sessions' prompts

void CProcessUIThread::OnEmptySyncFolder(WPARAM wParam, LPARAM lParam) {
    void* target = reinterpret_cast<void*>(lParam);
    BeginPrompt();
    CTelvaSession* pair = PairOf(target);
    if (pair && IsSessionUsable(pair)) {
        EmptySyncFolderPrompt prompt;
        prompt.strNasPath = pair->m_strShareFolderPath + pair->m_strShareSubPath;
        prompt.strLocalPath = pair->GetLocalSyncPath();
        // State 1 selects the text about the NAS side; any other value selects the one about the
        // local side.
        prompt.unTextId =
            pair->m_dwEmptyFolderState == 1 ? IDS_PROMPT_NAS_FILES_MISSING : IDS_PROMPT_LOCAL_FILES_MISSING;
        const INT_PTR result = RunDialog(prompt, target);
        // The dialog may have been open for long, so the pair is checked again before it is
        // touched. The answer is stored before the event is set, since the waiting thread may read
        // it as soon as it wakes.
        if (m_pController->IsSessionValid(pair)) {
            pair->m_dwEmptyFolderAnswer = static_cast<DWORD>(result);
            SetEvent(pair->m_hWaitProcessUIEvent);
        }
    } else if (pair && m_pController->IsSessionValid(pair) && pair->m_hWaitProcessUIEvent) {
        // Not asked now (the pair was paused or stopped meanwhile): its check is told so,
        // with no answer, and asks again later instead of waiting for one.
        pair->m_dwEmptyFolderAnswer = 0;
        SetEvent(pair->m_hWaitProcessUIEvent);
    }
    EndPrompt(target, static_cast<int>(wParam));
}

void CProcessUIThread::OnCaseConflicts(WPARAM wParam, LPARAM lParam) {
    void* target = reinterpret_cast<void*>(lParam);
    BeginPrompt();
    CTelvaSession* pair = PairOf(target);
    // Must not be called with a null pair, since the session is called through the pointer; the
    // loop's condition sees to that.
    const auto usable = [&] { return !m_pController->IsNoPairSyncing() && IsSessionUsable(pair); };
    while (pair && !m_bStop && m_pController->IsSessionValid(pair) && pair->HasCaseConflictPaths()) {
        if (!usable())
            break;
        CaseConflictPrompt prompt;
        prompt.pSession = pair;
        // When no prompt was filled in, or the pair has become unusable, the loop's conditions
        // decide whether there is another round.
        if (!pair->CaseConflictPath(&prompt) || !usable())
            continue;
        // Asked again after the dialog, as the pair may have been paused or removed while it was
        // open. The choice is then dropped.
        if (RunDialog(prompt, target) == IDOK && usable())
            pair->ProcessCaseConflictList(&prompt);
    }
    // The pair's scanning thread waits for the pass; a pair that went is not touched.
    if (pair && m_pController->IsSessionValid(pair) && pair->m_hWaitProcessUIEvent)
        SetEvent(pair->m_hWaitProcessUIEvent);
    EndPrompt(target, static_cast<int>(wParam));
}

void CProcessUIThread::OnConflictFiles(WPARAM wParam, LPARAM lParam) {
    void* target = reinterpret_cast<void*>(lParam);
    BeginPrompt();
    CTelvaSession* pair = PairOf(target);
    const auto usable = [&] {
        return !m_pController->IsExiting() && !m_pController->IsNoPairSyncing() && IsSessionUsable(pair);
    };
    while (pair && !m_bStop && !m_pController->IsExiting() && IsSessionUsable(pair)) {
        if (pair->GetConflictFileCount(0) == 0)
            break;
        ConflictFilePrompt prompt;
        prompt.pSession = pair;
        // Both infos are made anew for each conflict and live to the end of the round, past the
        // dialog and the processing of the choice.
        auto srcInfo = std::make_unique<NorbFileInfo>();
        auto destInfo = std::make_unique<NorbFileInfo>();
        int id = -1;
        // The record has to leave this round on one of two ways: passed on with its id when a
        // choice was made, or deleted here.
        ConflictFileRecord* record =
            pair->PreProcessConflictFiles(&prompt, srcInfo.get(), destInfo.get(), &id);
        if (!record)
            continue;
        // Only a choice settles a conflict: the question comes back until one is made.
        INT_PTR result = IDCANCEL;
        // If the pair is already unusable, no dialog runs and the result keeps its first value,
        // IDCANCEL, so the record takes the way without a choice.
        while (usable() && (result = RunDialog(prompt, target)) != IDOK) {
            // Nobody can answer (no display): the conflict stays unsettled for a later pass.
            if (!m_pDialogs->WaitsForPerson())
                break;
        }
        if (result == IDOK && usable())
            pair->ProcessConflictFileList(&prompt, record, id);
        else
            delete record; // still in its store: the next pass asks again
        // Without a display, the next round would fetch a conflict that again nobody can answer,
        // so the pass ends after the first.
        if (m_bStop || (result != IDOK && !m_pDialogs->WaitsForPerson()))
            break;
    }
    // The pair's scanning thread waits for the pass; a pair that went is not touched.
    if (pair && m_pController->IsSessionValid(pair))
        pair->EndConflictPass();
    EndPrompt(target, static_cast<int>(wParam));
}

void CProcessUIThread::OnRemovalFailed(WPARAM wParam, LPARAM lParam) {
    void* target = reinterpret_cast<void*>(lParam);
    BeginPrompt();
    CTelvaSession* pair = PairOf(target);
    if (pair && !m_bStop) {
        const int operation = m_pController->GetCurrentOperation();
        // Operation 3 gives the text about removing the NAS, 2 the one about turning space saving
        // off, and every other value the one about deleting the pair.
        const UINT textId = operation == 3   ? IDS_PROMPT_REMOVE_NAS_FAILED
                            : operation == 2 ? IDS_PROMPT_SPACE_SAVING_OFF_FAILED
                                             : IDS_PROMPT_DELETE_PAIR_FAILED;
        CString text;
        text.Format(TelvaLoadString(textId), pair->GetShareDisplayName() + pair->m_strShareSubPath,
                    static_cast<DWORD>(pair->m_hrUnregisterResult));
        // The program's message box counts itself as open.
        const int answer =
            TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_YESNO | MB_ICONERROR, nullptr);
        pair->AnswerUnregisterPrompt(answer == IDYES ? TRUE : FALSE);
    }
    EndPrompt(target, static_cast<int>(wParam));
}

// ---------------------------------------------------------------------------------------
// The connections' prompts

void CProcessUIThread::OnConflictPolicy(WPARAM wParam, LPARAM lParam) {
    void* target = reinterpret_cast<void*>(lParam);
    auto* connection = static_cast<IConnectionService*>(target);
    BeginPrompt();
    while (!m_bStop) {
        if (m_pController->IsExiting() || !m_pController->IsConnectionValid(connection))
            break;
        const BOOL ready = connection->IsDisconnected() ? FALSE : TRUE;
        // The tray icon is updated only when the state differs from the one last seen, not on each
        // round of the question.
        if (ready != m_bLastPolicyReady) {
            m_bLastPolicyReady = ready;
            connection->UpdateTrayIcon(1);
        }
        // A disconnected connection is not asked, yet EndPrompt still removes the request, so the
        // question has to be queued again to be shown.
        if (!ready)
            break;
        ConflictPolicyPrompt prompt;
        prompt.strConnectionName = connection->GetDisplayName();
        const INT_PTR result = RunDialog(prompt, target);
        // Only a policy chosen with OK answers the request; anything else asks again.
        if (result == IDOK && m_pController->IsConnectionValid(connection) && !connection->IsDisconnected() &&
            (prompt.nPolicy == 1 || prompt.nPolicy == 2)) {
            connection->SetRequestedConflictPolicy(prompt.nPolicy);
            break;
        }
        // Nobody can choose (no display): the settings stay as they are, and the connection's
        // next merge asks again.
        if (!m_pDialogs->WaitsForPerson()) {
            if (m_pController->IsConnectionValid(connection))
                connection->SetRequestedConflictPolicy(0);
            break;
        }
    }
    EndPrompt(target, static_cast<int>(wParam));
}

void CProcessUIThread::OnConfigAuth(WPARAM wParam, LPARAM lParam) {
    void* target = reinterpret_cast<void*>(lParam);
    auto* connection = static_cast<IConnectionService*>(target);
    BeginPrompt();
    // Validity is asked before the connection itself is called, so the order of these conditions
    // must stay.
    const auto usable = [&] {
        return !m_bStop && !m_pController->IsExiting() && m_pController->IsConnectionValid(connection) &&
               !connection->IsDisconnected();
    };
    if (usable()) {
        ConfigAuthPrompt prompt;
        prompt.pConnection = connection;
        prompt.strText = connection->GetConfigRequestText();
        const INT_PTR result = RunDialog(prompt, target);
        if (result == IDOK)
            connection->SetConfigRequest(prompt.strText, prompt.nValue);
        if (m_pController->IsConnectionValid(connection) && !connection->IsDisconnected()) {
            if (result == IDOK && !prompt.strText.IsEmpty() && prompt.nValue == 0)
                connection->SetConfigRequest(prompt.strText, 0);
            else
                connection->SetConfigRequest(CString(), -1);
        }
    }
    EndPrompt(target, static_cast<int>(wParam));
}

// ---------------------------------------------------------------------------------------
// The update check's notices

void CProcessUIThread::ShowNotice(UINT textId, const CString& text) {
    NoticePrompt notice;
    notice.strTitle = TelvaLoadString(IDS_PROMPT_CLIENT_TITLE) + m_pController->GetClientVersion();
    // A given text takes precedence; the string id is used only when the text is empty.
    notice.strText = text.IsEmpty() ? TelvaLoadString(textId) : text;
    notice.strCaption = L"Telva";
    notice.nUpdateMode = 0;
    notice.bHideCheckBox = 1;
    // With the controller as target, CloseTargetPrompts called for the controller closes the
    // notice too.
    RunDialog(notice, m_pController);
}

// Serves two messages, told apart by the kind in wParam: 6 sets the notice's option to 1, 7 sets
// it to 0.
void CProcessUIThread::OnNewVersion(WPARAM wParam, LPARAM) {
    const int kind = static_cast<int>(wParam);
    BeginPrompt();
    if (!m_bStop) {
        NoticePrompt notice;
        notice.strTitle = TelvaLoadString(IDS_PROMPT_CLIENT_TITLE) + m_pController->GetClientVersion();
        notice.strText.Format(TelvaLoadString(IDS_PROMPT_NEWER_VERSION),
                              m_pController->GetUpdateVersionText());
        notice.strCaption = L"Telva";
        notice.nOption = kind == 6 ? 1 : 0;
        notice.nUpdateMode = 1;
        // Each step needs an OK from the one before: the notice, the download, then the question
        // whether to install now.
        if (RunDialog(notice, m_pController) == IDOK && !m_bStop) {
            DownloadPrompt download;
            download.Addresses = m_pController->GetUpdateDownloadAddresses();
            const INT_PTR result = RunDialog(download, m_pController);
            if (result == IDOK && !download.strDownloadedFile.IsEmpty()) {
                const int answer = TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_PROMPT_INSTALL_NOW),
                                                              IDS_PROMPT_UPDATE_TITLE, MB_OKCANCEL, nullptr);
                if (answer == IDOK) {
                    // The path is handed over before the exit is started, so that it is in place
                    // when the program ends.
                    m_pController->SetInstallerPath(download.strDownloadedFile);
                    m_pController->ExitProgram();
                } else {
                    // The user declined to install, so the downloaded file is not left behind.
                    NorbDeleteFileByPath(nullptr, download.strDownloadedFile, FALSE, L"", nullptr);
                }
            } else if (result != 2) {
                // Result 2 is IDCANCEL, and a download the user cancelled gets no error box. An OK
                // without a file name does come here. An error number above 0 is the id of its
                // text; otherwise the general text is shown.
                const CString error = download.nErrorString > 0 ? TelvaLoadString(download.nErrorString)
                                                                : TelvaLoadString(IDS_PROMPT_DOWNLOAD_FAILED);
                TelvaUtils::ShowMessageBox(error, IDS_STATUS_ERROR, MB_OK | MB_ICONERROR, nullptr);
            }
        }
    }
    // The message carried no target, so the controller's pointer is used to find the queue entry.
    // It has to equal the one given to QueueGlobalPrompt, or the notice would stay queued and be
    // shown again.
    EndPrompt(m_pController, kind);
}

void CProcessUIThread::OnNoUpdate(WPARAM wParam, LPARAM) {
    BeginPrompt();
    // Only the notice is skipped on a stop; the frame around it still runs, so that the request
    // goes and the mark is cleared.
    if (!m_bStop)
        ShowNotice(IDS_PROMPT_NO_UPDATE, CString());
    EndPrompt(m_pController, static_cast<int>(wParam));
}

void CProcessUIThread::OnUpdateCheckFailed(WPARAM wParam, LPARAM) {
    BeginPrompt();
    if (!m_bStop)
        ShowNotice(IDS_PROMPT_UPDATE_CHECK_FAILED, CString());
    EndPrompt(m_pController, static_cast<int>(wParam));
}
