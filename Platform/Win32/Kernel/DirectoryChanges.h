// Directory-change notifications: ReadDirectoryChangesW on a folder handle (opened with
// FILE_LIST_DIRECTORY and backup semantics), over inotify.
//
// The first read on a handle starts its watch: one inotify watch per folder of the tree
// (the folder alone without bWatchSubtree); a folder made inside it is watched and then
// looked through, so what was put into it before its watch began is reported too. Changes
// are collected between reads and each read gets them as FILE_NOTIFY_INFORMATION records
// (UTF-16 names relative to the folder, backslashes, each record 4-byte aligned), in the
// order Windows gives them:
//   - a new file: ADDED, then MODIFIED for its writes; a new folder: ADDED;
//   - a rename inside one folder: RENAMED_OLD_NAME then RENAMED_NEW_NAME (a batch never
//     closes between the two halves of a move while the second may still come);
//   - a move to another folder: REMOVED then ADDED; into the tree: ADDED; out: REMOVED;
//   - a folder whose entries changed: one MODIFIED after the records of its entries,
//     right after the ADDED for an item moved into it; the watched folder itself is
//     never reported.
// A new last-write time given alone is a MODIFIED, as on Windows; attribute changes and
// times set together are not reported (they cannot be told apart from the stand-ins' own
// metadata), nor are the stand-ins' own changes of a file's data (QuietContentChange). Changes that happen in
// quick succession are delivered together: a read completes once no further change has come for a short quiet
// time.
//
// A read that cannot hold the records waiting (a lost inotify queue, more waiting than
// the stand-in keeps, a first record larger than the buffer) completes with success and
// 0 bytes, and the records are gone: the caller must look at the tree again, as on
// Windows. A folder that cannot be watched (no inotify watch left) makes the same report
// once; it is tried again on a growing wait (up to 10 s), and a report of the same kind
// follows once it is watched. Closing the handle or CancelIo ends a pending read with 995;
// a watch that ends by itself (the folder was removed or moved away, its file system went
// away) ends it with 5, and so does every later read on the handle.
#pragma once

#include "CompletionPorts.h"
#include "FileTypes.h"

#include <string>

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100

#define FILE_ACTION_ADDED 0x00000001
#define FILE_ACTION_REMOVED 0x00000002
#define FILE_ACTION_MODIFIED 0x00000003
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005

// One record of a notification buffer. The name is UTF-16 and not terminated; its length
// is in bytes. NextEntryOffset is 0 in the last record.
typedef struct _FILE_NOTIFY_INFORMATION {
    DWORD NextEntryOffset;
    DWORD Action;
    DWORD FileNameLength;
    char16_t FileName[1];
} FILE_NOTIFY_INFORMATION, *PFILE_NOTIFY_INFORMATION;

// 6 for a handle that is no file, 87 for one that is no folder, a filter of no known bit,
// a buffer not 4-byte aligned, an overlapped handle without a record or a second read
// while one is pending, 5 for a handle without FILE_LIST_DIRECTORY, 50 for a completion
// routine (there are no asynchronous procedure calls). An overlapped read answers TRUE and
// reports when it ends; a read on a synchronous handle waits and sets *lpBytesReturned.
BOOL ReadDirectoryChangesW(HANDLE hDirectory, LPVOID lpBuffer, DWORD nBufferLength, BOOL bWatchSubtree,
                           DWORD dwNotifyFilter, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);

namespace win32 {

class FileObject;
// Ends the pending directory-change read of a folder's object with 995 (CancelIo).
void CancelDirectoryWatch(FileObject& file);

// Held by a stand-in while it changes the data of an open file for its own bookkeeping
// (writing hydrated content, dropping it): directory-change watches do not report the
// writes, as Windows reports none for them. A write is the stand-in's only when the file
// then has exactly the size and last-write time the change left (noted by Settled, or at
// the end while the descriptor is still open): any other write, during or after the
// change, is reported. A write read before the change settled is judged once it has.
class QuietContentChange {
public:
    explicit QuietContentChange(int fd);
    ~QuietContentChange();
    QuietContentChange(const QuietContentChange&) = delete;
    QuietContentChange& operator=(const QuietContentChange&) = delete;

    // The stand-in's change of the data is complete (its kept write time included): what
    // the file has now is what it leaves.
    void Settled();

private:
    int m_fd = -1; // open until the object ends
    uint64_t m_dev = 0;
    uint64_t m_ino = 0;
    bool m_active = false;
    bool m_settled = false;
};

// A stand-in set the times of the file at `posix` itself after changing its data: what the
// file now has is what the stand-ins left.
void NoteOwnTimes(const std::string& posix);

} // namespace win32

namespace win32test {
// Plays a lost inotify queue on every directory-change watch of the process: what each
// has collected is dropped and its next read completes with 0 bytes.
void ForceDirectoryChangeOverflow();
// How long a watch waits for a further change before a read completes (0.5 ms unless set;
// tests that compare whole sequences give it more room). Reset by the platform reset.
void SetDirectoryChangeQuietTime(DWORD ms);
// Every watch closes its batch after each event it reads, as if each read ended there (a
// rename's halves then fall on either side of a close). Reset by the platform reset.
void SetDirectoryChangeCloseEachEvent(bool on);
// Each directory-change watch holds at most this many folder watches (0: the system's
// limit alone); a folder beyond it fails as at the system's limit. Reset by the platform
// reset.
void SetDirectoryWatchLimit(size_t folders);
// While held, every directory-change watch keeps what it reads and completes no read with
// it; let go, each hands what waits to its read under way, in the order it was read (the
// reader fell far behind the disk). Reset by the platform reset.
void HoldDirectoryChanges(bool held);
} // namespace win32test
