#include "InstanceThread.h"

#include "ShellRequestText.h"
#include "TelvaDebugLog.h"
#include "TelvaDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <chrono>
#include <cstring>

IMPLEMENT_DYNCREATE(CInstanceThread, CWinThread)

BEGIN_MESSAGE_MAP(CInstanceThread, CWinThread)
ON_THREAD_MESSAGE(TELVA_PIPE_MSG_START_WORKER, &CInstanceThread::OnStartWorker)
ON_THREAD_MESSAGE(TELVA_PIPE_MSG_QUIT, &CInstanceThread::OnQuit)
ON_THREAD_MESSAGE(TELVA_PIPE_MSG_STOP, &CInstanceThread::OnStop)
END_MESSAGE_MAP()

namespace {

// The string ids of the menu texts the extension asks for by index (1 to 19; 10 has none).
const UINT kMenuTextIds[] = {0,
                             IDS_SHELL_SHARE_TEAM_FOLDER_MENU,
                             IDS_SHELL_SHARE_LINK,
                             IDS_SHELL_REMOVE_DELETED,
                             IDS_SHELL_RESTORE_DELETED,
                             IDS_SHELL_DELETE_WITH_NAS,
                             IDS_SHELL_DELETE_KEEP_NAS,
                             IDS_SHELL_SHARE_TEAM_FOLDER,
                             IDS_SHELL_SYNC_ALL,
                             IDS_SHELL_PREVIOUS_VERSIONS,
                             0,
                             IDS_SHELL_COPY_TO_MENU,
                             IDS_SHELL_MOVE_TO_MENU,
                             IDS_SHELL_COPY_TO,
                             IDS_SHELL_MOVE_TO,
                             IDS_SHELL_FREE_UP_SPACE,
                             IDS_SHELL_KEEP_ON_DEVICE,
                             IDS_SHELL_LOCALLY_AVAILABLE,
                             IDS_SHELL_LEARN_MORE,
                             IDS_SHELL_SPACE_SAVING_MODE};

// The display form of a path, when there is one.
bool DisplayForm(const CString& path, CString& out) {
    WCHAR buffer[2048 + 1] = {};
    if (!TelvaUtils::GetPathDisplayName(path, buffer, 2048) || buffer[0] == 0)
        return false;
    out = buffer;
    return true;
}

// A heap copy of a path for a posted command; the handler frees it with delete[].
bool PostPath(HWND window, UINT message, WPARAM wParam, const CString& path) {
    auto* copy = new (std::nothrow) WCHAR[path.GetLength() + 1];
    if (!copy)
        return false;
    std::wmemcpy(copy, path.GetString(), path.GetLength() + 1);
    if (!::PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(copy))) {
        delete[] copy;
        return false;
    }
    return true;
}

// The pin requests of the shell travel in the upper half of a 64-bit value.
LONGLONG PinRequest(int pin) {
    return static_cast<LONGLONG>(pin) << 32;
}

// How long after an answer the worker polls without sleeping.
constexpr auto kBusyPoll = std::chrono::milliseconds(2);

} // namespace

BOOL CInstanceThread::InitInstance() {
    if (m_hMainWnd && m_hPipe && m_pController) {
        PostThreadMessage(TELVA_PIPE_MSG_START_WORKER, 0, 0);
        return TRUE;
    }
    PostQuitMessage(2);
    return FALSE;
}

void CInstanceThread::OnStartWorker(WPARAM, LPARAM) {
    m_hWorker =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CInstanceThread::CreatePipe, this, 0, nullptr));
    if (!m_hWorker) {
        m_pController->ReleasePipeInstance(m_hPipe);
        m_hPipe = nullptr;
        PostQuitMessage(2);
    }
}

void CInstanceThread::OnQuit(WPARAM, LPARAM) {
    PostQuitMessage(2);
}

void CInstanceThread::OnStop(WPARAM, LPARAM) {
    m_bStop = TRUE;
}

int CInstanceThread::ExitInstance() {
    // The worker's last act is the message that ended this loop, so the join is short.
    if (m_hWorker) {
        WaitForSingleObject(m_hWorker, INFINITE);
        CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    CWinThread::ExitInstance();
    return 2;
}

unsigned __stdcall CInstanceThread::CreatePipe(void* param) {
    auto* self = static_cast<CInstanceThread*>(param);
    const DWORD threadId = self->m_nThreadID;
    if (self->m_hPipe && self->m_pController)
        self->Serve();
    // The object goes with its thread's loop: nothing of it is touched after the message.
    if (HANDLE pipe = self->m_hPipe) {
        self->m_hPipe = nullptr;
        if (self->m_pController)
            self->m_pController->ReleasePipeInstance(pipe);
        else
            CloseHandle(pipe);
    }
    ::PostThreadMessageW(threadId, TELVA_PIPE_MSG_QUIT, 0, 0);
    return 0;
}

void CInstanceThread::Serve() {
    CTelvaDlg& controller = *m_pController;
    // The text survives between requests: a menu-text request with an index that names no
    // text leaves the previous one in place.
    TelvaPipeReply reply;
    std::memset(&reply, 0, sizeof(reply));
    auto answered = std::chrono::steady_clock::time_point{};
    while (!controller.IsPipeStopping()) {
        if (m_bStop)
            return;
        DWORD waiting = 0;
        if (!PeekNamedPipe(m_hPipe, nullptr, 0, nullptr, &waiting, nullptr))
            return;
        if (waiting == 0) {
            // Right after an answer the shell's next request usually follows at once: a
            // short yielding poll takes it without the idle poll's millisecond.
            if (std::chrono::steady_clock::now() - answered < kBusyPoll)
                SwitchToThread();
            else
                Sleep(1);
            continue;
        }
        // A request shorter than the record leaves the rest zero, never the last one's.
        TelvaPipeRequest request;
        std::memset(&request, 0, sizeof(request));
        DWORD read = 0;
        const BOOL ok = ReadFile(m_hPipe, &request, sizeof(request), &read, nullptr);
        if (!ok && GetLastError() == ERROR_MORE_DATA) {
            // A longer message than a request: the rest is read off and the whole refused.
            BYTE rest[sizeof(TelvaPipeRequest)];
            DWORD more = 0;
            while (!ReadFile(m_hPipe, rest, sizeof(rest), &more, nullptr) &&
                   GetLastError() == ERROR_MORE_DATA) {
            }
            read = 0;
            request.nCommand = 0;
        } else if (!ok || read == 0) {
            return;
        }
        if (m_bStop || controller.IsPipeStopping())
            return; // no reply to a request read after the stop
        reply.nResult = -1;
        if (read == sizeof(request)) {
            m_strPath = ShellRequestPath(request);
            RunCommand(controller, m_hMainWnd, request, reply);
        }
        DWORD written = 0;
        if (!WriteFile(m_hPipe, &reply, sizeof(reply), &written, nullptr) || written != sizeof(reply))
            return;
        answered = std::chrono::steady_clock::now();
    }
}

void CInstanceThread::RunCommand(CTelvaDlg& controller, HWND window, const TelvaPipeRequest& request,
                                 TelvaPipeReply& reply) {
    const CString raw = ShellRequestPath(request);
    CString display = raw;
    CString shown;
    if (DisplayForm(raw, shown))
        display = shown;
    // The commands that run only for a path the shell can show.
    auto displayCheck = [&] { return DisplayForm(raw, shown); };
    int& result = reply.nResult;

    switch (request.nCommand) {
    case TELVA_PIPE_SYNC_STATE:
        if (!raw.IsEmpty())
            result = controller.ShellGetPathSyncState(raw);
        break;
    case TELVA_PIPE_SHARE_FOLDER:
        if (!display.IsEmpty())
            controller.ShowShareDialogForPath(display);
        break;
    case TELVA_PIPE_ALIVE:
        result = 1;
        break;
    case TELVA_PIPE_AUTOPLAY_DROP: {
        if (display.IsEmpty())
            break;
        CString dcim;
        dcim.Format(display[display.GetLength() - 1] == L'\\' ? L"%s%s" : L"%s\\%s", display.GetString(),
                    L"DCIM");
        BOOL present = FALSE;
        if (NorbIsPathPresent(nullptr, 2, dcim, 1, 0, nullptr, nullptr, &present) == 0 && present)
            controller.ShowCameraImport(display, 0);
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CInstanceThread::CreatePipe DCIM not found(%s)", dcim.GetString());
        break;
    }
    case TELVA_PIPE_SHARING_ENABLED: {
        int flag = 0;
        if (!raw.IsEmpty())
            controller.AskListedConnections(
                [&](IConnectionService* connection) { return connection->PipeQuerySharedPath(raw, &flag); });
        result = flag ? 1 : 0;
        break;
    }
    case TELVA_PIPE_SHARE_LINK:
        if (!display.IsEmpty())
            controller.ShowShareLinkDialogForPath(display);
        break;
    case TELVA_PIPE_SMART_DELETE_BITS:
        result = controller.ShellGetArchivedFolderState(display);
        break;
    case 9: // the archived item is deleted from the NAS too
        PostPath(window, WM_TELVA_DELETE_ARCHIVED, 0, display);
        break;
    case 16: // the archived item comes back to the device
        PostPath(window, WM_TELVA_RESTORE_ARCHIVED, 0, display);
        break;
    case TELVA_PIPE_PAIR_MODE: {
        // The pair and its connection stay for the whole command, also when the pair is
        // removed meanwhile.
        const CTelvaDlg::PairOfPath pair(controller, raw);
        ISessionService* session = pair.Session();
        if (!session)
            break;
        IConnectionService* connection = pair.Connection();
        result = session->IsSpaceSaving() ? 0 : connection->GetSyncModeType() == 2 ? 2 : 1;
        break;
    }
    case 18:
    case 19:
    case 20:
    case 21:
        if (!display.IsEmpty())
            PostPath(window, WM_TELVA_SHELL_PATH_COMMAND, static_cast<WPARAM>(request.nCommand), display);
        break;
    case TELVA_PIPE_MENU_TEXT: {
        const int index = request.nParam;
        if (index < kTelvaPipeFirstTextIndex || index > kTelvaPipeLastTextIndex || !kMenuTextIds[index])
            break;
        const CString text = TelvaLoadString(kMenuTextIds[index]);
        if (text.GetLength() < 1 || text.GetLength() > 2047)
            break;
        const std::u16string units = win32::WideToUtf16(text.GetString());
        if (units.size() > 2047)
            break;
        std::memcpy(reply.szText, units.c_str(), (units.size() + 1) * sizeof(char16_t));
        break;
    }
    case TELVA_PIPE_IS_EXCLUDED: {
        int answer = -1;
        result = controller.ShellQueryPath(raw, &answer) ? answer : 0;
        break;
    }
    case TELVA_PIPE_SYNC_NOW:
        if (!display.IsEmpty() && controller.IsSyncNowQueueEmpty())
            controller.AskListedConnections(
                [&](IConnectionService* connection) { return connection->SyncNowByPath(display); });
        result = 1;
        break;
    case TELVA_PIPE_VERSIONING_PAGE:
        if (!display.IsEmpty())
            controller.ShellOpenVersioningPage(display);
        break;
    case TELVA_PIPE_HAS_VERSIONS: {
        const CTelvaDlg::PairOfPath pair(controller, raw);
        ISessionService* session = pair.Session();
        result = session && pair.Connection()->IsShareDatabaseReady() && session->IsShareRoot() &&
                         session->IsShellRequestAllowed(raw)
                     ? 1
                     : 0;
        break;
    }
    case TELVA_PIPE_IS_HELD:
        result = 0;
        if (!raw.IsEmpty())
            controller.AskListedConnections([&](IConnectionService* connection) {
                return connection->PipeQueryPathState1(raw, &result);
            });
        break;
    case TELVA_PIPE_SHARE_LINK_LIST:
        if (!display.IsEmpty())
            controller.ShareListFromShell(display);
        break;
    case TELVA_PIPE_INSIDE_HOME_PAIR: {
        int flag = 0;
        if (!raw.IsEmpty())
            controller.AskListedConnections(
                [&](IConnectionService* connection) { return connection->PipeQueryPathState2(raw, &flag); });
        result = flag ? 1 : 0;
        break;
    }
    case TELVA_PIPE_FREE_UP_PATH:
    case TELVA_PIPE_KEEP_PATH:
    case TELVA_PIPE_KEEP_PINNED_PATH: {
        static const int kPins[] = {2, 1, 4};
        if (displayCheck() && controller.CanQueuePinState() && !raw.IsEmpty())
            controller.QueuePinStatePath(raw, PinRequest(kPins[request.nCommand - TELVA_PIPE_FREE_UP_PATH]));
        break;
    }
    case TELVA_PIPE_FREE_UP_LIST:
    case TELVA_PIPE_KEEP_LIST:
    case TELVA_PIPE_KEEP_PINNED_LIST: {
        const int pin = request.nCommand == TELVA_PIPE_FREE_UP_LIST ? 2
                        : request.nCommand == TELVA_PIPE_KEEP_LIST  ? 1
                                                                    : 4;
        if (!displayCheck() || !controller.CanQueuePinState() || raw.IsEmpty())
            break;
        const CString text = controller.ReadShellListFile(raw, FALSE);
        if (!text.IsEmpty())
            controller.QueuePinStateListFile(text, PinRequest(pin));
        break;
    }
    case TELVA_PIPE_IS_PLACEHOLDER:
        result = TelvaUtils::GetPlaceholderState(nullptr, nullptr, display) ? 1 : 0;
        break;
    case TELVA_PIPE_ROOT_CONNECTED:
    case TELVA_PIPE_NOT_STOPPING:
    case TELVA_PIPE_PAIR_VALID: {
        const int command = request.nCommand;
        if (command != TELVA_PIPE_ROOT_CONNECTED)
            result = 0;
        if (!displayCheck() || raw.IsEmpty())
            break;
        if (command != TELVA_PIPE_PAIR_VALID && !controller.m_bCloudFilesSupported)
            break;
        int flag = 0;
        controller.AskListedConnections([&](IConnectionService* connection) {
            if (command == TELVA_PIPE_ROOT_CONNECTED)
                return connection->PipeQueryPathState3(raw, &flag);
            if (command == TELVA_PIPE_NOT_STOPPING)
                return connection->PipeQueryPathState4(raw, &flag);
            return connection->PipeQueryPathState5(raw, &flag);
        });
        if (command == TELVA_PIPE_ROOT_CONNECTED)
            result = flag ? 1 : -1;
        else
            result = flag ? 1 : 0;
        break;
    }
    case TELVA_PIPE_CLOUD_FILES_BOUND:
        result = controller.m_bCloudFilesSupported ? 1 : 0;
        break;
    case TELVA_PIPE_SPACE_SAVING_HELP:
        ShellExecuteW(nullptr, L"open", controller.GetHelpPageAddress(), nullptr, nullptr, SW_SHOWNORMAL);
        break;
    case TELVA_PIPE_POST_TO_MAIN_PAGE:
        if (!raw.IsEmpty())
            controller.ShellPostToMainPage(raw);
        break;
    default:
        break;
    }
}
