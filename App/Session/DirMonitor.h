// The change monitor of one folder pair: it watches the pair's local folder with all its
// subfolders through directory-change notifications, turns the records into CFileAction
// records, drops the program's own traffic in its marker folder and the usual echoes of
// one change, offers each action to the session's resolve callback and hands the accepted
// ones to the session in batches through the start callback.
//
// Three threads share the work, so the notification buffer is armed again at once: the
// completion-port thread only copies buffers, the parser thread turns them into actions,
// the action thread hands batches to the session. The creator starts the monitor and
// pauses it; the session resumes it once connected, pauses and clears it around a full
// polling pass, sets m_bStopping when it stops, and Stop() ends the threads.
//
// A notification buffer that overflowed (a completion of no bytes) holds no records: the
// monitor drops it and asks the session for a full scan of the local folder instead, since
// changes went unreported. So it does when the watch ends (the folder went away, its read
// cannot be armed again), trying the watch again on a growing wait (up to 10 s) and, once it
// is back, telling the session of the loss as for an overflow before the scan it asks for
// then (only when the folder back is the very folder first watched: another folder under
// its name, or one that cannot be told apart, gets the scan alone, since what it lacks was
// never removed here), and when it resumes after a pause that dropped changes (but for the
// first resume after the start, which the pair's first full scan follows). Each end of the
// watch, each loss and each watch back is told to the session at once as a break of the
// watch (NoteLocalWatchBroken), so a look that spanned one knows its view of the folder is
// not to be trusted for what it misses here.
#pragma once

#include "FileAction.h"
#include "FileActionQueue.h"
#include "FolderIdentity.h"
#include "SessionService.h"
#include "Win32.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#define DIR_MONITOR_BUFFER_SIZE 16416
#define DIR_MONITOR_PATH_CHARS 8192
// What the monitor posts the main window when many buffers wait for the parser: the main
// window checks the memory left (and relaunches the program when it runs short).
#define WM_TELVA_CHECK_MEMORY (WM_USER + 2150)

// The session's callbacks. Resolve runs on the parser thread for each new action in the
// order of the notifications and may rewrite it: TRUE keeps it, FALSE turns it into a
// placeholder. Start runs on the action thread with a batch whose records the callee
// takes over (the monitor then empties the array); after each quiet period of the parser
// the first call has flush TRUE and an empty batch. Pre-start is kept for the session's
// dispatch code; the monitor never calls it.
typedef BOOL (*PFN_MONITOR_RESOLVE_ACTION)(ISessionService* session, CFileAction* action);
typedef void (*PFN_MONITOR_START_ACTION)(ISessionService* session, std::vector<CFileAction*>& batch,
                                         BOOL flush);
typedef int (*PFN_MONITOR_PRESTART_ACTION)(ISessionService* session, BOOL force, int type,
                                           BOOL processFolderFirst, BOOL small);

// One watched folder; the record is the completion key of its handle.
struct WatchRecord {
    HANDLE hDirectory = INVALID_HANDLE_VALUE;
    // The folder first watched, while every watch since was of it, or the one the session
    // settled as the pair's since; none once it could not be read or another folder came
    // under the path.
    std::optional<FolderIdentity> Identity;
    DWORD dwBufferLength = 0;
    OVERLAPPED Overlapped{};
    WCHAR szPath[DIR_MONITOR_PATH_CHARS] = {};
    alignas(DWORD) BYTE Buffer[DIR_MONITOR_BUFFER_SIZE] = {};
};

// A copy of a notification buffer waiting for the parser: the part the system filled (at
// most DIR_MONITOR_BUFFER_SIZE bytes), since a flood of changes can queue thousands of
// buffers that each hold a record or two. Its folder path is the watch record's, which
// outlives every buffer of its folder.
struct ChangeBufferNode {
    ChangeBufferNode* pPrev = nullptr;
    ChangeBufferNode* pNext = nullptr;
    const WCHAR* pszPath = nullptr;
    std::vector<BYTE> Buffer;
    // No records: the changes since the buffers before it went unreported (an overflow).
    bool bChangesLost = false;
};

class CDirMonitor {
public:
    CDirMonitor() = default;
    // Stops the monitor when Stop() has not run, then frees what it holds.
    ~CDirMonitor();
    CDirMonitor(const CDirMonitor&) = delete;
    CDirMonitor& operator=(const CDirMonitor&) = delete;

    // Opens m_strMonitorPath and starts the threads with the session's callbacks: 0, 87
    // for an empty path or a missing resolve or start callback, else the system error of
    // opening or watching the folder (the monitor then holds no watch). A thread that
    // cannot be started is logged; the start still succeeds.
    int StartMonitor(PFN_MONITOR_RESOLVE_ACTION pfnResolveAction, PFN_MONITOR_START_ACTION pfnStartAction,
                     PFN_MONITOR_PRESTART_ACTION pfnPreStartAction, ISessionService* session);
    // Ends the threads, drops what is queued and closes the watch: 0.
    int Stop();
    // 0, or 6 without a completion-port thread.
    int PauseChangeThread();
    int ResumeChangeThread();
    // Deletes every parsed action that waits for dispatch.
    void ClearQueue();
    // The marker folder relative to the session's local root (see there).
    void SetSubFolderPath(const CString& markerPath);
    // Queues a copy of a notification buffer of `folderPath` (which must outlive it) for
    // the parser.
    void QueueChangeBuffer(const BYTE* buffer, const WCHAR* folderPath,
                           DWORD bytes = DIR_MONITOR_BUFFER_SIZE);
    // Changes of `folderPath` went unreported (the system's buffer or the list of buffers
    // overflowed): the parser, once it has parsed the buffers before, tells the session so
    // and asks it for a full scan.
    void QueueChangesLost(const WCHAR* folderPath);
    // The session and its callbacks, as StartMonitor sets them.
    void SetCallbacks(PFN_MONITOR_RESOLVE_ACTION pfnResolveAction, PFN_MONITOR_START_ACTION pfnStartAction,
                      PFN_MONITOR_PRESTART_ACTION pfnPreStartAction, ISessionService* session);
    // The parser thread's work on one buffer: its actions go to m_FileActionQueue (for a
    // buffer of lost changes, the session is told and asked for a full scan). Only
    // the parser thread calls it on a started monitor; on one that is not started (with its
    // callbacks set) any one thread may.
    void ParseChangeBuffer(const ChangeBufferNode& node);

    // Buffers waiting for the parser.
    UINT GetBufferCount();
    bool HasDirectoryChangeThread() const { return m_hDirectoryChangeThread != nullptr; }

    // Set by the creator before the start.
    CString m_strMonitorPath;              // the watched folder (the local folder's connect path)
    ISessionService* m_pSession = nullptr; // the owning session
    // Buffers are read and dropped while set.
    std::atomic<BOOL> m_bPaused{FALSE};
    // Nothing more is queued, parsed or dispatched; the session sets it when it stops.
    std::atomic<BOOL> m_bStopping{FALSE};
    // Changes were dropped (read while paused, or parsed and cleared): the next resume asks
    // for a full scan.
    std::atomic<BOOL> m_bChangesDropped{FALSE};
    std::atomic<BOOL> m_bResumedOnce{FALSE}; // since the start
    // Parsed actions waiting for dispatch; the session's pre-action looks at it.
    CFileActionQueue m_FileActionQueue;

private:
    static unsigned __stdcall HandleDirectoryChangeThread(void* param);
    static unsigned __stdcall ParsingDirectoryChangeThread(void* param);
    static unsigned __stdcall HandleFileActionThread(void* param);

    void RunDirectoryChanges();
    // The watch of `record` ended with `error`: logged, a full scan asked, its handle closed.
    void LoseWatch(WatchRecord& record, DWORD error);
    // Opens the record's folder again and arms its read: false while it cannot be watched.
    bool ArmWatch(WatchRecord& record);
    // Asks the session for a full scan of the local folder unless it stops.
    void RequestFullScan();
    void RunParser();
    // Between the parser's looks at an empty buffer list.
    void AwaitBufferOrMillisecond();
    void RunFileActions();
    // Puts `node` at the tail of the list, whose lock the caller holds and this lets go.
    void AppendBuffer(ChangeBufferNode* node);
    ChangeBufferNode* TakeOldestBuffer();
    void FreeBuffers();
    // The record's full path, and whether its name lies in the marker folder or at the top.
    void BuildChangePath(const FILE_NOTIFY_INFORMATION& record, const WCHAR* folderPath, CString& path,
                         bool& isMarker, bool& isTopLevel);
    bool NextRecordIsMoveTarget(const FILE_NOTIFY_INFORMATION* next, const WCHAR* folderPath,
                                const CString& path);
    bool WaitingBufferStartsWithMoveTarget(const CString& path);
    bool ShouldStopParsing();
    void QueueAction(DWORD action, const CString& path);
    void QueuePlaceholder();
    void DispatchFileActions();
    void DeleteBatch(std::vector<CFileAction*>& batch);
    void CloseWatches();

    PFN_MONITOR_RESOLVE_ACTION m_pfnResolveAction = nullptr;
    PFN_MONITOR_START_ACTION m_pfnStartAction = nullptr;
    PFN_MONITOR_PRESTART_ACTION m_pfnPreStartAction = nullptr;
    ISessionService* m_pCallbackSession = nullptr;
    std::vector<WatchRecord*> m_WatchList;
    HANDLE m_hCompletionPort = nullptr;
    std::atomic<BOOL> m_bStopThreads{FALSE};
    std::atomic<BOOL> m_bActionsReady{FALSE};
    HANDLE m_hDirectoryChangeThread = nullptr;
    HANDLE m_hFileActionThread = nullptr;
    HANDLE m_hFileActionEvent = nullptr;
    HANDLE m_hParserThread = nullptr;
    // The buffers waiting for the parser, oldest first, under their critical section.
    CRITICAL_SECTION m_BufferListLock{};
    bool m_bBufferListLock = false;
    ChangeBufferNode* m_pBufferHead = nullptr;
    ChangeBufferNode* m_pBufferTail = nullptr;
    UINT m_unBufferCount = 0;
    HANDLE m_hParserEvent = nullptr;
    // The parser's memory of the records it has seen (the parser alone writes them).
    CString m_strLastAddedPath;     // last added path outside the marker folder
    CString m_strMarkerAddedPath;   // last path added inside the marker folder
    CString m_strMarkerRemovedPath; // last path removed inside the marker folder
    CString m_strOwnMoveParent;     // the folder of the program's own move just met
    CString m_strParserMarkerRel;   // the parser's copies of the two below
    CString m_strParserMarkerPrefix;
    // The marker folder relative to the local root, and the same followed by a backslash.
    std::mutex m_markerLock;
    CString m_strMarkerRelPath;
    CString m_strMarkerRelPrefix;
};
