#include "DirMonitor.h"

#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "User.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr DWORD kNotifyFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE; // 0x13
constexpr unsigned kThreadStack = 1000000;
constexpr size_t kRecordHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
// A batch is handed on once it holds more than this many actions (more when many were
// queued at once).
constexpr size_t kBatchActions = 200;
// Buffers that may wait for the parser (16 KiB each): a parser slowed by the session would
// otherwise let a flood take all memory. Beyond it the buffers go and one full scan finds
// what they held.
constexpr UINT kMaxWaitingBuffers = 4096;
constexpr int kQuietLooks = 3;
// A watch that ended (the folder went away, its read could not be armed again) is tried
// again after this long, twice as long after each failed try, up to the last.
constexpr DWORD kFirstRewatchMs = 100;
constexpr DWORD kLastRewatchMs = 10000;
constexpr DWORD kDisplayNameChars = 2048;

bool IsSlientRelaunch() {
    IMainWindowService* window = TelvaGetMainWindow();
    return window && window->IsSlientRelaunch();
}

CString ParentOf(const CString& path) {
    return TelvaUtils::GetParentPath(path, L'\\');
}

bool SameLeaf(const CString& a, const CString& b) {
    return TelvaUtils::GetLeafName(a, L'\\').CompareNoCase(TelvaUtils::GetLeafName(b, L'\\')) == 0;
}

// The record at `offset` of a buffer when it lies wholly inside it, else null: the buffer
// came from outside the program and its offsets are not trusted.
const FILE_NOTIFY_INFORMATION* RecordAt(const std::vector<BYTE>& buffer, size_t offset) {
    if (offset % sizeof(DWORD) != 0 || offset + kRecordHeader > buffer.size())
        return nullptr;
    const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer.data() + offset);
    if (record->FileNameLength % sizeof(char16_t) != 0 ||
        record->FileNameLength > buffer.size() - offset - kRecordHeader)
        return nullptr;
    return record;
}

// The record after `record` in its buffer, or null when it is the last (or the link leads
// out of the buffer).
const FILE_NOTIFY_INFORMATION* NextRecord(const std::vector<BYTE>& buffer,
                                          const FILE_NOTIFY_INFORMATION* record) {
    if (record->NextEntryOffset == 0)
        return nullptr;
    const size_t offset = static_cast<size_t>(reinterpret_cast<const BYTE*>(record) - buffer.data());
    return RecordAt(buffer, offset + record->NextEntryOffset);
}

bool IsPlainRelativeName(const std::wstring& name) {
    size_t begin = 0;
    for (;;) {
        const size_t end = std::min(name.find(L'\\', begin), name.size());
        const std::wstring_view part(name.data() + begin, end - begin);
        if (part.empty() || part == L"." || part == L".." || part.find(L'\0') != std::wstring_view::npos)
            return false;
        if (end == name.size())
            return true;
        begin = end + 1;
    }
}

void CloseAndForget(HANDLE& handle) {
    if (handle) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// Waits without time-out for a thread the stop asked to end; a wait that fails ends it.
void WaitForThreadEnd(HANDLE thread, LPCWSTR startLine, LPCWSTR finishLine, LPCWSTR failedLine) {
    if (startLine)
        TELVA_LOG(TELVA_LOG_INFO, startLine);
    if (WaitForSingleObject(thread, INFINITE) == WAIT_FAILED) {
        TELVA_LOG(TELVA_LOG_ERROR, failedLine, GetLastError());
        TerminateThread(thread, 0);
    }
    if (finishLine)
        TELVA_LOG(TELVA_LOG_INFO, finishLine);
}

} // namespace

CDirMonitor::~CDirMonitor() {
    Stop();
}

int CDirMonitor::StartMonitor(PFN_MONITOR_RESOLVE_ACTION pfnResolveAction,
                              PFN_MONITOR_START_ACTION pfnStartAction,
                              PFN_MONITOR_PRESTART_ACTION pfnPreStartAction, ISessionService* session) {
    m_hFileActionEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Without both callbacks nothing could take the actions: the monitor would parse for
    // nobody.
    if (m_strMonitorPath.IsEmpty() || !pfnResolveAction || !pfnStartAction) {
        CloseAndForget(m_hFileActionEvent);
        return ERROR_INVALID_PARAMETER;
    }

    auto* record = new (std::nothrow) WatchRecord;
    if (!record)
        return ERROR_NOT_ENOUGH_MEMORY;
    record->hDirectory =
        CreateFileW(m_strMonitorPath, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (record->hDirectory == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        delete record;
        return static_cast<int>(error);
    }
    wcsncpy(record->szPath, m_strMonitorPath, DIR_MONITOR_PATH_CHARS - 1);
    record->Identity = IdentityOf(record->hDirectory);
    HANDLE port =
        CreateIoCompletionPort(record->hDirectory, m_hCompletionPort, reinterpret_cast<ULONG_PTR>(record), 0);
    if (!port) {
        const DWORD error = GetLastError();
        CloseHandle(record->hDirectory);
        delete record;
        return static_cast<int>(error);
    }
    m_hCompletionPort = port;
    record->dwBufferLength = DIR_MONITOR_BUFFER_SIZE;
    DWORD bytes = 0;
    if (!ReadDirectoryChangesW(record->hDirectory, record->Buffer, record->dwBufferLength, TRUE,
                               kNotifyFilter, &bytes, &record->Overlapped, nullptr)) {
        const DWORD error = GetLastError();
        CloseHandle(record->hDirectory);
        delete record;
        return static_cast<int>(error);
    }
    m_WatchList.push_back(record);

    SetCallbacks(pfnResolveAction, pfnStartAction, pfnPreStartAction, session);
    InitializeCriticalSection(&m_BufferListLock);
    m_bBufferListLock = true;
    m_hParserEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    if (m_hParserEvent) {
        m_hParserThread = reinterpret_cast<HANDLE>(_beginthreadex(
            nullptr, kThreadStack, &CDirMonitor::ParsingDirectoryChangeThread, this, 0, nullptr));
        if (!m_hParserThread)
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CDirMonitor::InitParserThread _beginthreadex(ParsingDirectoryChangeThread) failed(%d)",
                errno);
    }
    m_hFileActionThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, kThreadStack, &CDirMonitor::HandleFileActionThread, this, 0, nullptr));
    if (!m_hFileActionThread)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CDirMonitor::StartMonitor _beginthreadex(HandleFileActionThread) failed(%d)", errno);
    m_hDirectoryChangeThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, kThreadStack, &CDirMonitor::HandleDirectoryChangeThread, this, 0, nullptr));
    if (m_hDirectoryChangeThread)
        SetThreadPriority(m_hDirectoryChangeThread, THREAD_PRIORITY_HIGHEST);
    else
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CDirMonitor::StartMonitor _beginthreadex(HandleDirectoryChangeThread) failed(%d)", errno);
    return 0;
}

void CDirMonitor::SetCallbacks(PFN_MONITOR_RESOLVE_ACTION pfnResolveAction,
                               PFN_MONITOR_START_ACTION pfnStartAction,
                               PFN_MONITOR_PRESTART_ACTION pfnPreStartAction, ISessionService* session) {
    m_pCallbackSession = session;
    m_pfnResolveAction = pfnResolveAction;
    m_pfnStartAction = pfnStartAction;
    m_pfnPreStartAction = pfnPreStartAction;
}

int CDirMonitor::PauseChangeThread() {
    if (!m_hDirectoryChangeThread)
        return ERROR_INVALID_HANDLE;
    m_bPaused = TRUE;
    return 0;
}

int CDirMonitor::ResumeChangeThread() {
    if (!m_hDirectoryChangeThread) {
        TELVA_LOG(TELVA_LOG_INFO, L"CDirMonitor::ResumeChangeThread m_hDirectoryChangeThread = NULL");
        return ERROR_INVALID_HANDLE;
    }
    // Changes that came during a pause were dropped: one full scan finds them. Not at the
    // first resume after the start: the pair's first full scan comes after it.
    const BOOL paused = m_bPaused.exchange(FALSE);
    const BOOL dropped = m_bChangesDropped.exchange(FALSE);
    if (m_bResumedOnce.exchange(TRUE) && paused && dropped && !m_bStopping) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CDirMonitor::ResumeChangeThread(%s) changes dropped while paused: full scan asked",
                  m_strMonitorPath);
        RequestFullScan();
    }
    return 0;
}

void CDirMonitor::ClearQueue() {
    if (m_FileActionQueue.GetCount() > 0)
        m_bChangesDropped = TRUE;
    m_FileActionQueue.RemoveAll();
}

void CDirMonitor::SetSubFolderPath(const CString& markerPath) {
    if (!m_pSession || markerPath.IsEmpty())
        return;
    const CString root = m_pSession->GetLocalSyncPath();
    if (root.GetLength() >= markerPath.GetLength() ||
        markerPath.Left(root.GetLength()).CompareNoCase(root) != 0)
        return;
    std::lock_guard guard(m_markerLock);
    m_strMarkerRelPath = markerPath.Mid(root.GetLength());
    m_strMarkerRelPrefix = m_strMarkerRelPath + L"\\";
}

UINT CDirMonitor::GetBufferCount() {
    if (!m_bBufferListLock)
        return 0;
    EnterCriticalSection(&m_BufferListLock);
    const UINT count = m_unBufferCount;
    LeaveCriticalSection(&m_BufferListLock);
    return count;
}

// ---- the completion-port thread

unsigned __stdcall CDirMonitor::HandleDirectoryChangeThread(void* param) {
    static_cast<CDirMonitor*>(param)->RunDirectoryChanges();
    return 0;
}

void CDirMonitor::RunDirectoryChanges() {
    // While a watch is lost: the wait before its next try, else 0.
    DWORD rewatchMs = 0;
    WatchRecord* lost = nullptr;
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        const BOOL done = GetQueuedCompletionStatus(m_hCompletionPort, &bytes, &key, &overlapped,
                                                    lost ? rewatchMs : INFINITE);
        if (!done && !overlapped) {
            if (!lost || GetLastError() != WAIT_TIMEOUT)
                break; // the port itself failed
            if (ArmWatch(*lost)) {
                // What changed while nothing watched the folder went unreported: a loss, as an
                // overflow is, when the folder back is the one watched before. The old watch's
                // reports are all queued before the mark, and the new one tells only of changes
                // made after it; the look from the NAS's side the loss asks for also carries
                // what a look under way while the watch was off had to leave. Another folder
                // under the name (another drive, one put in its place) lacks what it never
                // held: only what it holds is looked at, no folder back later is trusted
                // either, the session makes no look from the NAS's side for a loss from now
                // on, and a look under way meanwhile removes nothing on the NAS for it. A
                // folder the session has since settled as the pair's is the one watched.
                const std::optional<FolderIdentity> now = IdentityOf(lost->hDirectory);
                bool same = now && now == lost->Identity;
                if (!same && now && m_pCallbackSession && m_pCallbackSession->IsSettledLocalFolder(*now)) {
                    lost->Identity = now;
                    same = true;
                }
                TELVA_LOG(TELVA_LOG_INFO, L"CDirMonitor::HandleDirectoryChangeThread(%s) watched again%s",
                          lost->szPath, same ? L"" : L" (another folder: its own content scanned)");
                if (same) {
                    QueueChangesLost(lost->szPath);
                } else {
                    lost->Identity.reset();
                    if (m_pCallbackSession) {
                        m_pCallbackSession->NoteLocalFolderReplaced();
                        m_pCallbackSession->NoteLocalWatchBroken();
                    }
                    RequestFullScan();
                }
                lost = nullptr;
            } else {
                rewatchMs = std::min(rewatchMs * 2, kLastRewatchMs);
            }
            continue;
        }
        if (key == 0)
            break;
        auto* record = reinterpret_cast<WatchRecord*>(key);
        if (!done) {
            // The read ended with an error: the folder went away (removed, moved, its file
            // system gone) and its watch with it.
            LoseWatch(*record, GetLastError());
            lost = record;
            rewatchMs = kFirstRewatchMs;
            continue;
        }
        if (m_bPaused || m_bStopping) {
            m_bChangesDropped = TRUE;
        } else if (bytes == 0) {
            // The system's buffer overflowed: what the buffer holds is stale, and the
            // changes it lost are only found by looking at the folder again.
            TELVA_LOG(TELVA_LOG_ERROR, L"CDirMonitor::HandleDirectoryChangeThread(%s) notification overflow",
                      record->szPath);
            QueueChangesLost(record->szPath);
        } else {
            QueueChangeBuffer(record->Buffer, record->szPath, bytes);
        }
        record->dwBufferLength = DIR_MONITOR_BUFFER_SIZE;
        if (!ReadDirectoryChangesW(record->hDirectory, record->Buffer, record->dwBufferLength, TRUE,
                                   kNotifyFilter, &bytes, &record->Overlapped, nullptr)) {
            LoseWatch(*record, GetLastError());
            lost = record;
            rewatchMs = kFirstRewatchMs;
        }
    }
}

void CDirMonitor::RequestFullScan() {
    if (m_pCallbackSession && !m_bStopping && !m_pCallbackSession->IsClosing())
        m_pCallbackSession->RequestFullLocalScan();
}

void CDirMonitor::LoseWatch(WatchRecord& record, DWORD error) {
    // Counted before the line is logged: whoever reads the line may move the folder back at
    // once, and a look's verdicts made before the count moved would pass for sound.
    if (m_pCallbackSession)
        m_pCallbackSession->NoteLocalWatchBroken();
    TELVA_LOG(
        TELVA_LOG_ERROR,
        L"CDirMonitor::HandleDirectoryChangeThread(%s) watch ended(%d): full scan asked, watch tried again",
        record.szPath, error);
    RequestFullScan();
    // The handle goes, so the folder is not held while it is away; the record stays, since
    // waiting buffers point at its path.
    if (record.hDirectory != INVALID_HANDLE_VALUE)
        CloseHandle(record.hDirectory);
    record.hDirectory = INVALID_HANDLE_VALUE;
}

bool CDirMonitor::ArmWatch(WatchRecord& record) {
    HANDLE folder =
        CreateFileW(record.szPath, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    record.Overlapped = OVERLAPPED{};
    record.dwBufferLength = DIR_MONITOR_BUFFER_SIZE;
    DWORD bytes = 0;
    if (!CreateIoCompletionPort(folder, m_hCompletionPort, reinterpret_cast<ULONG_PTR>(&record), 0) ||
        !ReadDirectoryChangesW(folder, record.Buffer, record.dwBufferLength, TRUE, kNotifyFilter, &bytes,
                               &record.Overlapped, nullptr)) {
        CloseHandle(folder);
        return false;
    }
    record.hDirectory = folder;
    return true;
}

void CDirMonitor::QueueChangeBuffer(const BYTE* buffer, const WCHAR* folderPath, DWORD bytes) {
    if (IsSlientRelaunch() || !m_bBufferListLock)
        return;
    auto* node = new (std::nothrow) ChangeBufferNode;
    if (!node)
        return;
    node->Buffer.assign(buffer, buffer + std::min<DWORD>(bytes, DIR_MONITOR_BUFFER_SIZE));
    node->pszPath = folderPath;
    EnterCriticalSection(&m_BufferListLock);
    if (m_unBufferCount >= kMaxWaitingBuffers) {
        ChangeBufferNode* dropped = m_pBufferHead;
        m_pBufferHead = m_pBufferTail = nullptr;
        m_unBufferCount = 0;
        LeaveCriticalSection(&m_BufferListLock);
        delete node;
        while (dropped) {
            ChangeBufferNode* next = dropped->pNext;
            delete dropped;
            dropped = next;
        }
        TELVA_LOG(TELVA_LOG_ERROR, L"CDirMonitor::QueueChangeBuffer(%s) %u buffers waiting, dropped",
                  folderPath, kMaxWaitingBuffers);
        QueueChangesLost(folderPath);
        return;
    }
    AppendBuffer(node);
}

void CDirMonitor::QueueChangesLost(const WCHAR* folderPath) {
    if (m_pCallbackSession)
        m_pCallbackSession->NoteLocalWatchBroken();
    // The mark goes behind the buffers read before the loss, so the session hears of it once
    // it has had all the monitor still reports from before: each report after it is of a
    // change made after the loss.
    auto* node = m_bBufferListLock ? new (std::nothrow) ChangeBufferNode : nullptr;
    if (!node) {
        RequestFullScan();
        return;
    }
    node->pszPath = folderPath;
    node->bChangesLost = true;
    EnterCriticalSection(&m_BufferListLock);
    AppendBuffer(node);
}

void CDirMonitor::AppendBuffer(ChangeBufferNode* node) {
    node->pPrev = m_pBufferTail;
    if (m_pBufferTail)
        m_pBufferTail->pNext = node;
    else
        m_pBufferHead = node;
    m_pBufferTail = node;
    const UINT waiting = ++m_unBufferCount;
    LeaveCriticalSection(&m_BufferListLock);
    SetEvent(m_hParserEvent);
    // A flood that outruns the parser: the main window looks at the memory left.
    if (waiting % 1000 == 0)
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->PostMainMessage(WM_TELVA_CHECK_MEMORY, 0, 0);
}

ChangeBufferNode* CDirMonitor::TakeOldestBuffer() {
    EnterCriticalSection(&m_BufferListLock);
    ChangeBufferNode* node = m_pBufferHead;
    if (node) {
        m_pBufferHead = node->pNext;
        if (m_pBufferHead)
            m_pBufferHead->pPrev = nullptr;
        else
            m_pBufferTail = nullptr;
        --m_unBufferCount;
    }
    LeaveCriticalSection(&m_BufferListLock);
    return node;
}

void CDirMonitor::FreeBuffers() {
    if (!m_bBufferListLock)
        return;
    while (ChangeBufferNode* node = TakeOldestBuffer())
        delete node;
}

// ---- the parser thread

unsigned __stdcall CDirMonitor::ParsingDirectoryChangeThread(void* param) {
    static_cast<CDirMonitor*>(param)->RunParser();
    return 0;
}

void CDirMonitor::RunParser() {
    while (!m_bStopThreads) {
        m_strLastAddedPath.Empty();
        m_strMarkerRemovedPath.Empty();
        m_strOwnMoveParent.Empty();
        if (WaitForSingleObject(m_hParserEvent, INFINITE) != WAIT_OBJECT_0)
            break;
        int emptyLooks = 0;
        while (!m_bStopThreads && emptyLooks < kQuietLooks) {
            if (ChangeBufferNode* node = TakeOldestBuffer()) {
                ParseChangeBuffer(*node);
                delete node;
                emptyLooks = 0;
            } else if (m_FileActionQueue.GetCount() > 0 && !m_bStopping) {
                // The quiet begins once the action thread has taken what was parsed before
                // it: a flush that reached the session ahead of those actions would leave
                // the one it holds back from them waiting for the next change.
                AwaitBufferOrMillisecond();
            } else if (++emptyLooks < kQuietLooks) {
                AwaitBufferOrMillisecond();
            }
        }
        // Quiet: the next dispatch begins with a flush, so the session settles what it
        // held back for the next change.
        m_bActionsReady = TRUE;
        SetEvent(m_hFileActionEvent);
    }
}

void CDirMonitor::AwaitBufferOrMillisecond() {
    // A look finds the list empty, and the next one comes a millisecond later, unless a
    // buffer comes sooner: a job waits for the report of its own move while its path is
    // marked, and a buffer that came early in a plain 1 ms sleep waited out the rest of it.
    // The event only ends the wait with a buffer in the list: one set for a buffer an
    // earlier look already took leaves the look its whole millisecond, so three empty looks
    // still mean the same quiet.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            WaitForSingleObject(m_hParserEvent, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0 ||
            m_bStopThreads)
            return;
        EnterCriticalSection(&m_BufferListLock);
        const bool waiting = m_pBufferHead != nullptr;
        LeaveCriticalSection(&m_BufferListLock);
        if (waiting)
            return;
    }
}

bool CDirMonitor::ShouldStopParsing() {
    return m_bStopThreads || m_bStopping || !m_pCallbackSession || m_pCallbackSession->IsClosing() ||
           IsSlientRelaunch();
}

void CDirMonitor::BuildChangePath(const FILE_NOTIFY_INFORMATION& record, const WCHAR* folderPath,
                                  CString& path, bool& isMarker, bool& isTopLevel) {
    path.Empty();
    isMarker = isTopLevel = false;
    const std::wstring name =
        win32::Utf16ToWide(std::u16string_view(record.FileName, record.FileNameLength / sizeof(char16_t)));
    const size_t folderLength = wcslen(folderPath);
    // A name that does not fit the path buffer with its folder names nothing the monitor
    // can pass on, and neither does one that no Windows folder gives (a NUL, an empty, "."
    // or ".." component): it would name another item than the one that changed.
    if (name.empty() || folderLength + 1 + name.size() >= DIR_MONITOR_PATH_CHARS ||
        !IsPlainRelativeName(name))
        return;
    path = folderPath;
    if (folderLength == 0 || folderPath[folderLength - 1] != L'\\')
        path += L'\\';
    path += name.c_str();
    // A short name (8.3) stands for its long form.
    if (path.Find(L'~') >= 0) {
        WCHAR display[kDisplayNameChars] = {};
        if (TelvaUtils::GetPathDisplayName(path, display, kDisplayNameChars))
            path = display;
    }
    const CString rel = name.c_str();
    isMarker = !m_strParserMarkerRel.IsEmpty() &&
               (rel.CompareNoCase(m_strParserMarkerRel) == 0 ||
                (rel.GetLength() > m_strParserMarkerPrefix.GetLength() &&
                 rel.Left(m_strParserMarkerPrefix.GetLength()).CompareNoCase(m_strParserMarkerPrefix) == 0));
    isTopLevel = !isMarker && rel.Find(L'\\') < 0;
}

bool CDirMonitor::NextRecordIsMoveTarget(const FILE_NOTIFY_INFORMATION* next, const WCHAR* folderPath,
                                         const CString& path) {
    if (!next || next->Action != FILE_ACTION_ADDED)
        return false;
    CString nextPath;
    bool marker = false, top = false;
    BuildChangePath(*next, folderPath, nextPath, marker, top);
    return !nextPath.IsEmpty() && nextPath.CompareNoCase(path) != 0 && SameLeaf(nextPath, path);
}

bool CDirMonitor::WaitingBufferStartsWithMoveTarget(const CString& path) {
    if (!m_bBufferListLock)
        return false; // not started: no buffer waits
    EnterCriticalSection(&m_BufferListLock);
    bool target = false;
    if (const ChangeBufferNode* node = m_pBufferHead)
        if (const FILE_NOTIFY_INFORMATION* first = RecordAt(node->Buffer, 0);
            first && first->Action == FILE_ACTION_ADDED) {
            CString firstPath;
            bool marker = false, top = false;
            BuildChangePath(*first, node->pszPath, firstPath, marker, top);
            target = !marker && !top && !firstPath.IsEmpty() && SameLeaf(firstPath, path);
        }
    LeaveCriticalSection(&m_BufferListLock);
    return target;
}

void CDirMonitor::QueueAction(DWORD action, const CString& path) {
    auto* record = new (std::nothrow) CFileAction;
    if (!record)
        return;
    record->Reset();
    record->Action = action;
    record->FileName = path;
    if (m_bStopping) {
        record->Delete();
        return;
    }
    if (!m_pfnResolveAction || !m_pfnResolveAction(m_pCallbackSession, record)) {
        // An addition the session does not act on (a job's own move, a filtered name) covers
        // no write after it: the user's edit of a file a job has just moved here is its own
        // change, and is reported.
        if (action == FILE_ACTION_ADDED)
            m_strLastAddedPath.Empty();
        // The session refused it: a placeholder still tells it that something happened.
        record->Action = FILE_ACTION_PLACEHOLDER;
        record->FileName.Empty();
    }
    m_FileActionQueue.InsertAtTail(record);
}

void CDirMonitor::QueuePlaceholder() {
    auto* record = new (std::nothrow) CFileAction;
    if (!record)
        return;
    record->Reset();
    record->Action = FILE_ACTION_PLACEHOLDER;
    m_FileActionQueue.InsertAtTail(record);
}

void CDirMonitor::ParseChangeBuffer(const ChangeBufferNode& node) {
    if (node.bChangesLost) {
        if (m_pCallbackSession && !m_bStopping && !m_pCallbackSession->IsClosing())
            m_pCallbackSession->NoteLocalChangesLost();
        RequestFullScan();
        return;
    }
    const std::vector<BYTE>& buffer = node.Buffer;
    const FILE_NOTIFY_INFORMATION* record = RecordAt(buffer, 0);
    {
        // The session's thread sets the marker folder; the parser works on its own copy.
        std::lock_guard guard(m_markerLock);
        m_strParserMarkerRel = m_strMarkerRelPath;
        m_strParserMarkerPrefix = m_strMarkerRelPrefix;
    }

    while (record) {
        if (ShouldStopParsing())
            break;
        const FILE_NOTIFY_INFORMATION* next = NextRecord(buffer, record);
        CString path;
        bool isMarker = false, isTopLevel = false;
        BuildChangePath(*record, node.pszPath, path, isMarker, isTopLevel);
        const DWORD action = record->Action;
        // Only the five codes of a change are read; any other, the monitor's own
        // placeholder code among them, is no change the session could act on.
        if (path.IsEmpty() || action < FILE_ACTION_ADDED || action > FILE_ACTION_RENAMED_NEW_NAME) {
            record = next;
            continue;
        }

        // Writes to a file that was just added, and the parent folder of something the
        // program just made in its marker folder, are echoes of a change already seen.
        if (action == FILE_ACTION_MODIFIED &&
            ((!m_strLastAddedPath.IsEmpty() && m_strLastAddedPath.CompareNoCase(path) == 0) ||
             (!m_strMarkerAddedPath.IsEmpty() && ParentOf(m_strMarkerAddedPath) == path))) {
            record = next;
            continue;
        }

        // The write of a folder that the program's own move just filled is the move's too.
        if (!m_strOwnMoveParent.IsEmpty()) {
            const bool parentWrite =
                action == FILE_ACTION_MODIFIED && path.CompareNoCase(m_strOwnMoveParent) == 0;
            m_strOwnMoveParent.Empty();
            if (parentWrite) {
                record = next;
                continue;
            }
        }

        // A job moves its download out of the marker folder to the path it marked: the
        // removal inside the folder and that addition are the program's own, and the job that
        // waits for the monitor to meet its write is met. Any other addition is reported,
        // whatever came before it.
        if (action == FILE_ACTION_ADDED && !isMarker && !m_strMarkerRemovedPath.IsEmpty() &&
            m_pCallbackSession->MeetOwnMove(path)) {
            m_strLastAddedPath.Empty();
            m_strMarkerAddedPath.Empty();
            m_strMarkerRemovedPath.Empty();
            m_strOwnMoveParent = ParentOf(path);
            record = next;
            continue;
        }

        m_strMarkerAddedPath.Empty();
        m_strMarkerRemovedPath.Empty();

        if (isMarker) {
            m_strLastAddedPath.Empty();
            if (action == FILE_ACTION_ADDED)
                m_strMarkerAddedPath = path;
            else if (action == FILE_ACTION_REMOVED)
                m_strMarkerRemovedPath = path;
            record = next;
            continue;
        }

        if (!m_strLastAddedPath.IsEmpty() &&
            !(action == FILE_ACTION_MODIFIED && path.CompareNoCase(ParentOf(m_strLastAddedPath)) == 0))
            m_strLastAddedPath.Empty();
        if (action == FILE_ACTION_ADDED)
            m_strLastAddedPath = path;

        QueueAction(action, path);

        // A change at the top of the folder is followed by a placeholder, unless it is the
        // removal half of a move into a subfolder (the addition of the same name follows).
        if (isTopLevel) {
            bool moveIntoSubfolder = false;
            if (action == FILE_ACTION_REMOVED)
                moveIntoSubfolder = next ? NextRecordIsMoveTarget(next, node.pszPath, path)
                                         : WaitingBufferStartsWithMoveTarget(path);
            if (!moveIntoSubfolder)
                QueuePlaceholder();
        }
        record = next;
    }
    if (m_FileActionQueue.GetCount() > 0 && m_hFileActionEvent)
        SetEvent(m_hFileActionEvent);
}

// ---- the action thread

unsigned __stdcall CDirMonitor::HandleFileActionThread(void* param) {
    static_cast<CDirMonitor*>(param)->RunFileActions();
    return 0;
}

void CDirMonitor::RunFileActions() {
    while (!m_bStopThreads) {
        if (WaitForSingleObject(m_hFileActionEvent, INFINITE) != WAIT_OBJECT_0)
            break;
        if (m_bStopThreads)
            break;
        DispatchFileActions();
    }
}

void CDirMonitor::DeleteBatch(std::vector<CFileAction*>& batch) {
    for (CFileAction* action : batch)
        CFileActionQueue::DeleteAction(action);
    batch.clear();
}

void CDirMonitor::DispatchFileActions() {
    std::vector<CFileAction*> batch;
    if (m_bActionsReady.exchange(FALSE) && !m_bStopping)
        m_pfnStartAction(m_pCallbackSession, batch, TRUE);
    while (m_FileActionQueue.GetCount() > 0 && !m_bStopping) {
        // A burst reaches the session as one batch: gather for as long as actions keep
        // coming, in 1-ms steps, up to about 200.
        while (m_FileActionQueue.GetCount() > 0 && batch.size() <= kBatchActions) {
            m_FileActionQueue.MoveAllToBatch(batch);
            Sleep(1);
        }
        if (!m_bStopping) {
            m_pfnStartAction(m_pCallbackSession, batch, FALSE); // the session owns them now
            batch.clear();
        } else {
            DeleteBatch(batch); // a stop came first: the records go, not astray
        }
        Sleep(1);
    }
}

// ---- stopping

void CDirMonitor::CloseWatches() {
    for (WatchRecord* record : m_WatchList) {
        if (record->hDirectory != INVALID_HANDLE_VALUE)
            CloseHandle(record->hDirectory);
        delete record;
    }
    m_WatchList.clear();
    CloseAndForget(m_hCompletionPort);
}

int CDirMonitor::Stop() {
    m_bStopping = TRUE;
    if (m_hCompletionPort) {
        ResumeChangeThread();
        PostQueuedCompletionStatus(m_hCompletionPort, 0, 0, nullptr);
        if (m_hDirectoryChangeThread)
            WaitForThreadEnd(
                m_hDirectoryChangeThread,
                L"CDirMonitor::Stop(Stop monitor)WaitForSingleObject(m_hDirectoryChangeThread) Start",
                L"CDirMonitor::Stop(Stop monitor)WaitForSingleObject(m_hDirectoryChangeThread) Finish",
                L"CDirMonitor::Stop(Stop monitor)WaitForSingleObject(m_hDirectoryChangeThread) "
                L"Failed(%d) TerminateThread ");
        if (m_hParserThread) {
            m_bStopThreads = TRUE;
            m_bStopping = TRUE;
            SetEvent(m_hParserEvent);
            WaitForThreadEnd(
                m_hParserThread, L"CDirMonitor::StopParserThread WaitForSingleObject(m_hParserThread) Start",
                L"CDirMonitor::StopParserThread WaitForSingleObject(m_hParserThread) Finish",
                L"CDirMonitor::StopParserThread fail to wait ParsingDirectoryChangeThread with code %d");
        }
        FreeBuffers();
        if (m_hFileActionThread) {
            m_bStopThreads = TRUE;
            SetEvent(m_hFileActionEvent);
            WaitForThreadEnd(
                m_hFileActionThread,
                L"CTelvaSession::Stop(Stop monitor)WaitForSingleObject(m_hFileActionThread) Start",
                L"CTelvaSession::Stop(Stop monitor)WaitForSingleObject(m_hFileActionThread) Finish",
                L"CTelvaSession::Stop(Stop monitor)WaitForSingleObject(m_hFileActionThread) Failed(%d)");
        }
        ClearQueue();
        CloseWatches();
    }
    m_strMonitorPath.Empty();
    CloseAndForget(m_hParserEvent);
    if (m_bBufferListLock) {
        FreeBuffers();
        DeleteCriticalSection(&m_BufferListLock);
        m_bBufferListLock = false;
    }
    CloseAndForget(m_hFileActionEvent);
    CloseAndForget(m_hDirectoryChangeThread);
    CloseAndForget(m_hParserThread);
    CloseAndForget(m_hFileActionThread);
    m_bStopThreads = FALSE;
    m_bStopping = FALSE;
    m_bChangesDropped = FALSE;
    m_bResumedOnce = FALSE;
    return 0;
}
