#include "RefreshOverlayIconThread.h"

#include "TelvaUtils.h"

#include "Norb.h"
#include "ShellProperties.h"
#include "Win32.h"

#include <algorithm>
#include <vector>

IMPLEMENT_DYNCREATE(CRefreshOverlayIconThread, CWinThread)

BEGIN_MESSAGE_MAP(CRefreshOverlayIconThread, CWinThread)
ON_THREAD_MESSAGE(TELVA_OVERLAY_MSG_REFRESH, &CRefreshOverlayIconThread::OnRefresh)
END_MESSAGE_MAP()

namespace {

// A batch this large is told as one change of its folder.
constexpr size_t kFolderBatch = 5;

CString ParentOf(const CString& path) {
    return TelvaUtils::GetParentPath(path, L'\\');
}

} // namespace

CRefreshOverlayIconThread::CRefreshOverlayIconThread() {
    InitializeCriticalSection(&m_csQueue);
}

CRefreshOverlayIconThread::~CRefreshOverlayIconThread() {
    DeleteCriticalSection(&m_csQueue);
}

BOOL CRefreshOverlayIconThread::InitInstance() {
    if (!m_hMainWnd) {
        PostQuitMessage(2);
        return FALSE;
    }
    PostThreadMessage(TELVA_OVERLAY_MSG_REFRESH, 0, 0);
    return TRUE;
}

int CRefreshOverlayIconThread::ExitInstance() {
    ::PostMessageW(m_hMainWnd, WM_TELVA_OVERLAY_THREAD_END, 0, 0);
    return CWinThread::ExitInstance();
}

void CRefreshOverlayIconThread::AddPath(UINT connectionId, UINT sessionId, int climb, const CString& path,
                                        const CString& root, const CString& mirror) {
    if (path.IsEmpty() || root.IsEmpty() || connectionId == 0 || sessionId == 0)
        return;
    EnterCriticalSection(&m_csQueue);
    // A flood the shell cannot follow anyway: only the newest request is kept.
    if (m_Queue.size() > TELVA_OVERLAY_QUEUE_LIMIT)
        m_Queue.clear();
    m_Queue.push_back(Entry{connectionId, sessionId, path, climb, root, mirror});
    LeaveCriticalSection(&m_csQueue);
    if (!m_bStop)
        if (HANDLE wake = m_hWakeEvent.load())
            SetEvent(wake);
}

void CRefreshOverlayIconThread::RemoveConnection(UINT connectionId) {
    EnterCriticalSection(&m_csQueue);
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                                 [&](const Entry& entry) { return entry.connectionId == connectionId; }),
                  m_Queue.end());
    LeaveCriticalSection(&m_csQueue);
}

size_t CRefreshOverlayIconThread::GetQueuedCount() {
    EnterCriticalSection(&m_csQueue);
    const size_t count = m_Queue.size();
    LeaveCriticalSection(&m_csQueue);
    return count;
}

void CRefreshOverlayIconThread::Stop() {
    m_bStop = TRUE;
    if (HANDLE wake = m_hWakeEvent.load())
        SetEvent(wake);
}

bool CRefreshOverlayIconThread::TakeQueued(std::deque<Entry>& pending) {
    EnterCriticalSection(&m_csQueue);
    const bool any = !m_Queue.empty();
    for (Entry& entry : m_Queue)
        pending.push_back(std::move(entry));
    m_Queue.clear();
    LeaveCriticalSection(&m_csQueue);
    return any;
}

bool CRefreshOverlayIconThread::TakeQueuedOfParent(std::deque<Entry>& pending, const CString& parent) {
    EnterCriticalSection(&m_csQueue);
    const bool same = !m_Queue.empty() && ParentOf(m_Queue.front().path) == parent;
    if (same) {
        for (Entry& entry : m_Queue)
            pending.push_back(std::move(entry));
        m_Queue.clear();
    }
    LeaveCriticalSection(&m_csQueue);
    return same;
}

void CRefreshOverlayIconThread::OnRefresh(WPARAM, LPARAM) {
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake) {
        PostQuitMessage(1);
        return;
    }
    m_hWakeEvent = wake;
    std::deque<Entry> pending;
    while (!m_bStop) {
        if (pending.empty()) {
            // Reset before the last look at the queue: a request queued after it sets the
            // event again, so none is left waiting while the thread sleeps.
            ResetEvent(wake);
            if (!TakeQueued(pending)) {
                WaitForSingleObject(wake, INFINITE);
                Sleep(1);
                continue;
            }
        }
        RunBatch(pending);
        if (pending.empty())
            TakeQueued(pending);
    }
    m_hWakeEvent = nullptr;
    CloseHandle(wake);
    PostQuitMessage(1);
}

void CRefreshOverlayIconThread::RunBatch(std::deque<Entry>& pending) {
    std::vector<Entry> batch;
    const CString parent = ParentOf(pending.front().path);
    BOOL climb = FALSE;
    for (;;) {
        Sleep(1);
        batch.push_back(std::move(pending.front()));
        pending.pop_front();
        const Entry& taken = batch.back();
        if (taken.climb)
            climb = TRUE;
        if (!pending.empty() && ParentOf(pending.front().path) == parent)
            continue;
        if (taken.path == parent) {
            // The folder itself changed after its items: one climb from the folder serves all.
            NotifyPath(climb, parent, ParentOf(parent), batch.front().mirror);
            batch.clear();
            break;
        }
        if (!pending.empty())
            break;
        // Items of one folder tend to come in bursts: a little more of the same folder is
        // waited for before the batch is told.
        bool more = false;
        bool queued = false;
        for (int i = 0; i < 5 && !queued; ++i) {
            Sleep(10);
            queued = GetQueuedCount() != 0;
        }
        if (queued)
            more = TakeQueuedOfParent(pending, parent);
        if (!more)
            break;
    }
    if (batch.size() >= kFolderBatch && !parent.IsEmpty()) {
        NotifyPath(climb, parent, batch.back().root, CString());
    } else {
        for (const Entry& entry : batch)
            if (!entry.path.IsEmpty())
                NotifyPath(entry.climb, entry.path, entry.root, entry.mirror);
    }
}

void CRefreshOverlayIconThread::NotifyPath(BOOL climb, CString path, const CString& root, CString mirror) {
    if (path.IsEmpty() || root.IsEmpty())
        return;
    if (path[path.GetLength() - 1] == L'\\')
        path = path.Left(path.GetLength() - 1);
    for (;;) {
        if (!path.IsEmpty())
            SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW | SHCNF_FLUSH, path.GetString(), nullptr);
        else
            SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH | SHCNF_FLUSHNOWAIT, nullptr, nullptr);
        if (!climb)
            break;
        const int cut = path.ReverseFind(L'\\');
        if (cut < 0)
            break;
        path = path.Left(cut);
        if (path.GetLength() < root.GetLength())
            break;
        if (!mirror.IsEmpty()) {
            // A folder still held by the mirror tree keeps its overlay: the climb ends there.
            const CString mirrorParent = ParentOf(mirror);
            if (!mirrorParent.IsEmpty()) {
                BOOL present = FALSE;
                if (NorbIsPathPresent(nullptr, 2, mirrorParent, TRUE, TRUE, L"", nullptr, &present) == 0 &&
                    present)
                    break;
            }
            mirror = mirrorParent;
        }
        Sleep(1);
    }
    Sleep(1);
}
