// The overlay-icon refresh thread: the pairs hand it the paths whose sync state changed;
// it drains them in rounds, gathers consecutive paths of one folder into a batch, and tells
// the shell which items to redraw, climbing to the pair's root when asked. A burst of
// changes in one folder costs one notification for the folder instead of one per file.
//
// The controller makes it suspended and not auto-deleting with its window set, resumes it,
// and stops it by its stop flag and wake event; the thread tells the controller its end
// with WM_USER+1521.
#pragma once

#include "Afx.h"
#include "CString.h"
#include "Sync.h"
#include "WinTypes.h"

#include <atomic>
#include <deque>

// The thread's message that runs its loop, and its end message to the controller.
#define TELVA_OVERLAY_MSG_REFRESH 2924
#define WM_TELVA_OVERLAY_THREAD_END (WM_USER + 1521)
// More waiting entries than this and the waiting ones are dropped.
#define TELVA_OVERLAY_QUEUE_LIMIT 500

class CRefreshOverlayIconThread : public CWinThread {
    DECLARE_DYNCREATE(CRefreshOverlayIconThread)
public:
    CRefreshOverlayIconThread();
    ~CRefreshOverlayIconThread() override;

    struct Entry {
        UINT connectionId = 0;
        UINT sessionId = 0;
        CString path;
        int climb = 0;  // non-zero: the folders above it up to the root too
        CString root;   // the pair's local root; the climb never goes above it
        CString mirror; // the item's path in the pair's synchronizing tree, or empty
    };

    HWND m_hMainWnd = nullptr; // set before the thread runs
    std::atomic<BOOL> m_bStop{FALSE};
    std::atomic<HANDLE> m_hWakeEvent{nullptr};

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Queues one path from any thread; requests without a path, a root or both ids are
    // ignored.
    void AddPath(UINT connectionId, UINT sessionId, int climb, const CString& path, const CString& root,
                 const CString& mirror);
    // Drops the waiting entries of a connection.
    void RemoveConnection(UINT connectionId);
    size_t GetQueuedCount();
    // Ends the loop after its current batch.
    void Stop();
    // The notifications of one path: the item, and with `climb` its folders up to the root
    // (not above it), stopping early where the mirror tree still holds the folder.
    static void NotifyPath(BOOL climb, CString path, const CString& root, CString mirror);

protected:
    void OnRefresh(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Moves what is queued to the end of `pending`; false when nothing was queued.
    bool TakeQueued(std::deque<Entry>& pending);
    // The first queued entry's folder equals `parent`: true, with the queue moved on.
    bool TakeQueuedOfParent(std::deque<Entry>& pending, const CString& parent);
    void RunBatch(std::deque<Entry>& pending);

    CRITICAL_SECTION m_csQueue;
    std::deque<Entry> m_Queue;
};
