// CopyFileExW: data in chunks with the progress routine, then attributes and times.
#include "FileObject.h"

#include "FileTimeConv.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

// The most bytes asked for in one step, 1 MiB. It also sets how often the progress routine runs
// and the cancel flag is looked at, since both happen between chunks.
constexpr uint64_t kChunk = 1u << 20;

// The attributes a copy carries over; the cloud-file bits describe the source's
// placeholder state, not the new file's.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Copies one chunk; the kernel's copy where it can, else through a buffer.
ssize_t CopyChunk(int in, int out, uint64_t offset, size_t length, std::vector<char>& buffer) {
    // Explicit offsets leave both descriptors' own file positions unmoved, and let the fallback
    // start at the same place. The result may be shorter than the length asked for; the caller
    // advances by what it gets and calls again.
    loff_t inOff = static_cast<loff_t>(offset), outOff = static_cast<loff_t>(offset);
    ssize_t n = copy_file_range(in, &inOff, out, &outOff, length, 0);
    // Only errors that mean the kernel cannot copy between these two files lead to the buffer.
    // Others, EINTR among them, go back to the caller with errno intact.
    if (n >= 0 ||
        (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF))
        return n;
    // Sized on the first fallback only: the caller passes the same vector for each chunk, so later
    // calls find it already this large.
    buffer.resize(kChunk);
    n = pread(in, buffer.data(), std::min(length, buffer.size()), static_cast<off_t>(offset));
    if (n <= 0)
        return n;
    size_t done = 0;
    // A write may take fewer bytes than offered, so the rest is written until all n are out. The
    // return value then counts bytes that truly reached the destination.
    while (done < static_cast<size_t>(n)) {
        ssize_t w = pwrite(out, buffer.data() + done, static_cast<size_t>(n) - done,
                           static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    return n;
}

LARGE_INTEGER Large(uint64_t v) {
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(v);
    return li;
}

} // namespace

// Copies the data, then the attributes, then the times between two files already open, and returns
// 0 or the Windows error that ended it. It does not remove a partial destination; that is left to
// the caller.
DWORD CopyOpenFile(FileObject& source, FileObject& destination, CopyProgress& progress, bool keepCreation) {
    FileStat sst;
    if (!StatFd(source.fd, sst))
        return ErrorFromErrno(errno);
    // The size is fixed here: bytes appended to the source during the copy are not taken.
    const uint64_t total = sst.size;
    bool quiet = !progress.routine;
    // The routine's answer: 0 to go on, or the error that ends the copy.
    auto report = [&](uint64_t done, DWORD reason) -> DWORD {
        if (quiet)
            return ERROR_SUCCESS;
        // There is one data stream, so the stream's size and progress equal the file's. After
        // PROGRESS_QUIET the routine is not called again, but the copy goes on.
        DWORD answer = progress.routine(Large(total), Large(done), Large(total), Large(done), 1, reason,
                                        progress.sourceHandle, progress.destinationHandle, progress.data);
        if (answer == PROGRESS_QUIET)
            quiet = true;
        else if (answer == PROGRESS_CANCEL || answer == PROGRESS_STOP)
            return ERROR_REQUEST_ABORTED;
        return ERROR_SUCCESS;
    };
    // Read through the pointer each time, so a flag set during the copy, for instance by the
    // routine, is seen before the next chunk.
    auto cancelled = [&] { return progress.cancel && *progress.cancel; };

    if (cancelled())
        return ERROR_REQUEST_ABORTED;
    if (DWORD e = BeforeRead(source.fd, 0, total))
        return e;
    if (DWORD e = report(0, CALLBACK_STREAM_SWITCH))
        return e;
    std::vector<char> buffer;
    uint64_t done = 0;
    // The test is at the end so that an empty source still gets one chunk-finished report, with 0
    // of 0 bytes.
    do {
        if (cancelled())
            return ERROR_REQUEST_ABORTED;
        if (done < total) {
            if (DiskFullForTest(destination.posix))
                return ERROR_DISK_FULL;
            // A source of 2.5 MiB asks for 1048576, 1048576 and then 524288 bytes, if each chunk
            // is copied whole.
            size_t length = static_cast<size_t>(std::min(kChunk, total - done));
            ssize_t n = CopyChunk(source.fd, destination.fd, done, length, buffer);
            if (n < 0) {
                // Here continue goes to the loop's condition, which still holds as done has not
                // moved, so the same chunk is tried again after another look at the cancel flag.
                if (errno == EINTR)
                    continue;
                return ErrorFromErrno(errno);
            }
            if (n == 0)
                break; // the source shrank while being copied
            done += static_cast<uint64_t>(n);
        }
        if (DWORD e = report(done, CALLBACK_CHUNK_FINISHED))
            return e;
    } while (done < total);
    // Catches a flag set during the last report. From here on the copy can no longer be cancelled.
    if (cancelled())
        return ERROR_REQUEST_ABORTED;

    // Attributes, then times: the record's write does not touch the times set after it.
    FileStat dst;
    if (!StatFd(destination.fd, dst))
        return ErrorFromErrno(errno);
    meta::Record from = meta::CurrentRecordFd(source.fd, sst);
    meta::Record to = meta::CurrentRecordFd(destination.fd, dst);
    meta::Record wanted = to;
    // Carried bits are replaced, not merged: a destination with ARCHIVE (0x20) and a source with
    // READONLY and HIDDEN (0x3) give 0x3. Bits outside the mask stay the destination's.
    wanted.attributes = (to.attributes & ~kCopiedAttributes) | (from.attributes & kCopiedAttributes);
    if (keepCreation)
        wanted.creationTime = from.creationTime;
    if (wanted.attributes != to.attributes || wanted.creationTime != to.creationTime)
        if (DWORD e = meta::WriteRecordFd(destination.fd, wanted))
            return e;
    timespec times[2];
    // Nanoseconds are split into seconds and remainder: 1500000000 becomes 1 and 500000000. The
    // values come from the look at the source before it was read, so the reading itself cannot
    // alter them.
    times[0].tv_sec = sst.atimeNs / 1000000000LL;
    times[0].tv_nsec = sst.atimeNs % 1000000000LL;
    times[1].tv_sec = sst.mtimeNs / 1000000000LL;
    times[1].tv_nsec = sst.mtimeNs % 1000000000LL;
    if (!keepCreation)
        times[0].tv_nsec = UTIME_OMIT; // a copy is a new file: it was accessed now
    if (utimensat(AT_FDCWD, FdPath(destination.fd).c_str(), times, 0) != 0)
        return ErrorFromErrno(errno);
    if (wanted.attributes & FILE_ATTRIBUTE_READONLY)
        if (DWORD e = meta::ApplyReadOnlyMode(FdPath(destination.fd), dst, true))
            return e;
    return ERROR_SUCCESS;
}

} // namespace win32

using win32::Fail;

BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, LPPROGRESS_ROUTINE lpProgressRoutine,
                 LPVOID lpData, LPBOOL pbCancel, DWORD dwCopyFlags) {
    if (!lpExistingFileName || !lpNewFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    const bool failIfExists = dwCopyFlags & COPY_FILE_FAIL_IF_EXISTS;
    win32::ResolvedPath src;
    if (DWORD e = win32::ResolveWindowsPath(lpExistingFileName, src))
        return Fail(e);
    if (src.state != win32::PathState::Exists)
        return Fail(win32::MissingError(src));

    if ((dwCopyFlags & COPY_FILE_COPY_SYMLINK) && S_ISLNK(src.st.mode)) {
        // The link itself is copied, not what it leads to.
        win32::ResolvedPath dst;
        if (DWORD e = win32::ResolveWindowsPath(lpNewFileName, dst))
            return Fail(e);
        if (dst.state == win32::PathState::ParentMissing)
            return Fail(ERROR_PATH_NOT_FOUND);
        if (dst.state == win32::PathState::Exists) {
            if (failIfExists)
                return Fail(ERROR_FILE_EXISTS);
            // DeleteFileW has set the last error itself, so FALSE is returned without Fail.
            if (!DeleteFileW(lpNewFileName))
                return FALSE;
        }
        char target[PATH_MAX];
        // readlink adds no terminator; one byte is held back for the one written below.
        ssize_t n = readlink(src.posix.c_str(), target, sizeof(target) - 1);
        if (n < 0)
            return Fail(win32::ErrorFromErrno(errno));
        target[n] = '\0';
        // The link's text is copied as it stands, so a relative target is now looked up from the
        // new link's folder.
        return symlink(target, dst.posix.c_str()) == 0 ? TRUE : Fail(win32::ErrorFromErrno(errno));
    }

    win32::FileStat target;
    // Follows a link, so that a link to a folder is refused just as a folder is.
    if (!win32::StatPath(src.posix, true, target))
        return Fail(win32::ErrorFromErrno(errno));
    if (S_ISDIR(target.mode))
        return Fail(ERROR_ACCESS_DENIED);

    std::shared_ptr<win32::FileObject> in, out;
    DWORD ignored;
    // The source is opened before the destination, so a source that cannot be opened leaves an
    // existing destination untouched.
    if (DWORD e = win32::OpenFileObject(lpExistingFileName,
                                        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN},
                                        in, ignored))
        return Fail(e);
    // The destination is made with the source's attributes, so that an existing hidden or
    // system one is refused unless the source is so too, as CREATE_ALWAYS refuses it.
    win32::meta::WindowsInfo info;
    if (!win32::meta::QueryFd(in->fd, info))
        return Fail(win32::ErrorFromErrno(errno));
    const DWORD attributes = info.attributes & win32::kCopiedAttributes;
    if (DWORD e = win32::OpenFileObject(lpNewFileName,
                                        {GENERIC_WRITE | DELETE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                                         FILE_FLAG_SEQUENTIAL_SCAN | attributes},
                                        out, ignored))
        return Fail(e);

    win32::CopyProgress progress{lpProgressRoutine, lpData, pbCancel, nullptr, nullptr};
    // Handles exist only for the routine to receive. They are removed whether or not the copy
    // succeeded, while in and out keep the objects alive until the return.
    if (lpProgressRoutine) {
        progress.sourceHandle = win32::InsertHandle(in);
        progress.destinationHandle = win32::InsertHandle(out);
    }
    DWORD e = win32::CopyOpenFile(*in, *out, progress, false);
    if (lpProgressRoutine) {
        win32::RemoveHandle(progress.sourceHandle);
        win32::RemoveHandle(progress.destinationHandle);
    }
    if (e) {
        // Nothing partial stays behind: the destination goes when its last handle does.
        out->deleteOnClose = true;
        return Fail(e);
    }
    return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    // With no routine and no cancel flag, CopyOpenFile is quiet from the start and cannot be
    // cancelled.
    return CopyFileExW(lpExistingFileName, lpNewFileName, nullptr, nullptr, nullptr,
                       bFailIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}
