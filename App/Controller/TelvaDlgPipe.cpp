// The controller's side of the shell extension's pipe: the server thread that hands each
// client to a thread of its own, and the answers the dispatch asks of the connections and
// their pairs.
#include "TelvaDlg.h"

#include "DialogLock.h"
#include "InstanceThread.h"
#include "ShellRequestText.h"
#include "TelvaDebugLog.h"
#include "TelvaServiceDomains.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <cstring>

namespace {

// How long the stop waits for the server, and for the clients' threads all together.
constexpr DWORD kPipeStopWaitMs = 10000;

HANDLE MakeInstance(const CString& name) {
    // Overlapped only so that the wait for a client can end with the server's stop; the
    // workers read and write it without overlapped records.
    return CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                            4096, 4096, 0, nullptr);
}

// Waits for a client on the instance: TRUE when one is connected; FALSE when the wait
// failed or the stop event was set.
BOOL WaitForClient(HANDLE instance, HANDLE stopEvent) {
    HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!connected)
        return FALSE;
    OVERLAPPED overlapped{};
    overlapped.hEvent = connected;
    BOOL ok = ConnectNamedPipe(instance, &overlapped);
    if (!ok && GetLastError() == ERROR_PIPE_CONNECTED)
        ok = TRUE;
    else if (!ok && GetLastError() == ERROR_IO_PENDING) {
        HANDLE waits[2] = {connected, stopEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            DWORD bytes = 0;
            ok = GetOverlappedResult(instance, &overlapped, &bytes, FALSE);
        } else {
            CancelIo(instance);
            SetLastError(ERROR_OPERATION_ABORTED);
        }
    }
    const DWORD error = GetLastError();
    CloseHandle(connected);
    SetLastError(error);
    return ok;
}

// Posts a heap copy of the text to the window (the handler frees it).
void PostTextCopy(CWnd& window, UINT message, const CString& text) {
    auto* copy = new (std::nothrow) WCHAR[text.GetLength() + 1];
    if (!copy)
        return;
    std::wmemcpy(copy, text.GetString(), text.GetLength() + 1);
    if (!window.PostMessage(message, 0, reinterpret_cast<LPARAM>(copy)))
        delete[] copy;
}

} // namespace

CString CTelvaDlg::GetPipeName() {
    CString sid;
    TelvaUtils::GetUserSidString(sid);
    CString name = TELVA_PIPE_BASE_NAME;
    name += sid;
    return name.Left(259);
}

BOOL CTelvaDlg::StartPipeServer() {
    if (m_hPipeThread)
        return TRUE;
    return StartPipeThread();
}

void CTelvaDlg::StopPipeServer() {
    m_bPipeStop = TRUE;
    if (m_hPipeStopEvent)
        SetEvent(m_hPipeStopEvent);
    if (m_hPipeThread) {
        if (WaitForSingleObject(m_hPipeThread, kPipeStopWaitMs) != WAIT_OBJECT_0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::StopPipeServer PipeThread still running");
        CloseHandle(m_hPipeThread);
        m_hPipeThread = nullptr;
    }
    // The workers see the stop between requests and end their threads; one held in a write
    // to a client that reads no replies sees it only when its instance is cut. The server
    // has ended, so no client comes after these.
    std::vector<PipeClientEntry> clients;
    {
        std::lock_guard guard(m_PipeClientsLock);
        for (const PipeClientEntry& client : m_PipeClientThreads)
            if (client.hPipe)
                DisconnectNamedPipe(client.hPipe);
        clients.swap(m_PipeClientThreads);
    }
    // One bound for all of them: a worker still inside a long command holds up the others'
    // wait no further.
    const ULONGLONG deadline = GetTickCount64() + kPipeStopWaitMs;
    for (const PipeClientEntry& client : clients) {
        HANDLE thread = client.hThread;
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::StopPipeServer InstanceThread still running");
        CloseHandle(thread);
    }
}

void CTelvaDlg::ReleasePipeInstance(HANDLE pipe) {
    if (!pipe)
        return;
    {
        std::lock_guard guard(m_PipeClientsLock);
        for (PipeClientEntry& client : m_PipeClientThreads)
            if (client.hPipe == pipe)
                client.hPipe = nullptr;
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
}

unsigned __stdcall CTelvaDlg::PipeThread(void* controller) {
    auto* dlg = static_cast<CTelvaDlg*>(controller);
    const CString name = GetPipeName();
    while (!dlg->IsPipeStopping()) {
        HANDLE instance = MakeInstance(name);
        if (instance == INVALID_HANDLE_VALUE) {
            const DWORD wait = GetLastError() == ERROR_ACCESS_DENIED ? 5000 : 200;
            WaitForSingleObject(dlg->m_hPipeStopEvent, wait);
            continue;
        }
        if (!WaitForClient(instance, dlg->m_hPipeStopEvent)) {
            CloseHandle(instance);
            if (!dlg->IsPipeStopping())
                WaitForSingleObject(dlg->m_hPipeStopEvent, 200);
            continue;
        }
        if (dlg->IsPipeStopping()) {
            DisconnectNamedPipe(instance);
            CloseHandle(instance);
            break;
        }
        dlg->WriteChangeStamp();
        auto* client = static_cast<CInstanceThread*>(
            AfxBeginThread(RUNTIME_CLASS(CInstanceThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
        if (!client) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::PipeThread AfxBeginThread failed(%d)", GetLastError());
            DisconnectNamedPipe(instance);
            CloseHandle(instance);
            continue;
        }
        client->m_hMainWnd = dlg->GetSafeHwnd();
        client->m_hPipe = instance;
        client->m_pController = dlg;
        // The object deletes itself when its loop ends; the stop waits on a handle of its own.
        HANDLE watch = nullptr;
        DuplicateHandle(GetCurrentProcess(), client->m_hThread, GetCurrentProcess(), &watch, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        {
            std::lock_guard guard(dlg->m_PipeClientsLock);
            // Threads that have ended are forgotten as new ones come.
            auto& threads = dlg->m_PipeClientThreads;
            threads.erase(std::remove_if(threads.begin(), threads.end(),
                                         [](const PipeClientEntry& entry) {
                                             if (WaitForSingleObject(entry.hThread, 0) != WAIT_OBJECT_0)
                                                 return false;
                                             CloseHandle(entry.hThread);
                                             return true;
                                         }),
                          threads.end());
            if (watch)
                threads.push_back({watch, instance});
        }
        client->ResumeThread();
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// The walks of the dispatch

BOOL CTelvaDlg::AskListedConnections(const std::function<BOOL(IConnectionService*)>& ask) {
    // Once the program exits the shell is answered nothing: its connections are going.
    if (m_bExiting)
        return FALSE;
    // The walk's copy keeps each connection from deletion until the walk is done.
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections())
        if (ask(connection))
            return TRUE;
    return FALSE;
}

BOOL CTelvaDlg::AskListedSessions(const std::function<BOOL(ISessionService*)>& ask, BOOL checkExiting) {
    if (m_bExiting)
        return FALSE;
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections()) {
        if (checkExiting && m_bExiting)
            return FALSE;
        if (checkExiting && connection->IsClosing())
            continue;
        if (connection->AskSessions(ask))
            return TRUE;
    }
    return FALSE;
}

int CTelvaDlg::ShellGetPathSyncState(const CString& path) {
    if (m_bExiting)
        return 0;
    int state = 0;
    if (!AskListedSessions([&](ISessionService* session) { return session->GetPathSyncState(path, &state); },
                           TRUE))
        return 0;
    return state;
}

int CTelvaDlg::ShellGetArchivedFolderState(const CString& path) {
    int answer = 0;
    if (!AskListedSessions(
            [&](ISessionService* session) { return session->GetArchivedFolderState(path, &answer); }, FALSE))
        return 0;
    return answer;
}

BOOL CTelvaDlg::ShellQueryPath(const CString& path, int* out) {
    return AskListedSessions([&](ISessionService* session) { return session->QueryPathForShell(path, out); },
                             FALSE);
}

void CTelvaDlg::ShellOpenVersioningPage(const CString& path) {
    if (path.IsEmpty())
        return;
    AskListedSessions([&](ISessionService* session) { return session->OpenVersioningPage(path); }, FALSE);
}

BOOL CTelvaDlg::IsSyncNowQueueEmpty() {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    return m_SyncNowList.empty();
}

BOOL CTelvaDlg::CanQueuePinState() const {
    return m_bCloudFilesSupported && m_hConvertPinStateEvent != nullptr;
}

CString CTelvaDlg::GetHelpPageAddress() {
    return CString(TELVA_WEB_SITE_URL) + L"/go/how-to/tutorial/con_show.php?cid=501";
}

// ---------------------------------------------------------------------------------------
// The extension's list files

BOOL CTelvaDlg::IsShellListFile(const CString& path) {
    // A pipe client names the file to read and delete: only the extension's own lists, a
    // regular "ext*.tmp" directly in the user's temporary folder, are taken.
    WCHAR folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return FALSE;
    CString temp = folder;
    if (temp.IsEmpty() || temp[temp.GetLength() - 1] != L'\\')
        temp += L'\\';
    if (!IsShellListName(path, temp))
        return FALSE;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

CString CTelvaDlg::ReadShellListFile(const CString& path, BOOL shareRead) {
    CString text;
    if (!IsShellListFile(path)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::ReadShellListFile not a list file(%s)", path.GetString());
        return text;
    }
    HANDLE file = nullptr;
    if (NorbOpenFile(path, 2, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, nullptr, 0, 0, nullptr,
                     nullptr, &file) != 0 ||
        !file)
        return text;
    (void)shareRead;
    // The extension writes UTF-16 text; each piece is taken up to its first zero.
    std::u16string units;
    for (;;) {
        char16_t buffer[2048] = {};
        DWORD read = 0;
        if (NorbReadFile(file, buffer, 2048, &read) != 0 || read == 0)
            break;
        const size_t count = read / sizeof(char16_t);
        size_t n = 0;
        while (n < count && buffer[n] != 0)
            ++n;
        units.append(buffer, n);
    }
    NorbCloseFile(&file);
    DeleteFileW(path);
    text = win32::Utf16ToWide(units).c_str();
    return text;
}

void CTelvaDlg::ShareListFromShell(const CString& path) {
    if (m_bShareLinkBusy || m_pShareFileUserUIThread || path.IsEmpty())
        return;
    const CString text = ReadShellListFile(path, TRUE);
    if (!text.IsEmpty())
        PostTextCopy(*this, WM_TELVA_SHARE_FILE_REQUEST, text);
}

void CTelvaDlg::ShellPostToMainPage(const CString& text) {
    if (!text.IsEmpty())
        PostTextCopy(*this, WM_TELVA_SHELL_MAIN_PAGE, text);
}

LRESULT CTelvaDlg::OnShellPostToMainPage(WPARAM, LPARAM lParam) {
    const std::unique_ptr<WCHAR[]> text(reinterpret_cast<WCHAR*>(lParam));
    if (text)
        ShowNasOnMainPage(CString(text.get()));
    return 0;
}

void CTelvaDlg::ShowNasOnMainPage(const CString& text) {
    if (text.IsEmpty())
        return;
    CTelvaPage* main = GetMainPage();
    if (!main || GetActivePage() != main)
        return;
    // A prompt on screen keeps the main window where it is.
    if (m_nOpenModalCount.load() != 0 && !GetOpenDialogs().empty())
        return;
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window)
        return;
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections()) {
        if (connection->GetNASUID() != text)
            continue;
        if (window->SelectMainPageConnection(connection))
            PostMessage(WM_TELVA_TRAY_NOTIFY, 1, WM_LBUTTONDBLCLK);
        return;
    }
}
