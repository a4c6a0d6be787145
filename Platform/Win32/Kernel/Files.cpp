// CreateFileW and the calls on an open file or folder.
#include "FileObject.h"
#include "DriveFull.h"
#include "Devices.h"
#include "NamedPipes.h"

#include "FileTimeConv.h"
#include "MachineRecord.h"
#include "TestHooks.h"
#include "Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

// The attributes CreateFileW stores on a file it creates; the rest of the low word is
// ignored there as on Windows.
constexpr DWORD kCreationAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::atomic<bool> g_diskFull{false};

// The folders of the drives a test filled up one by one.
struct FullDrives {
    std::mutex lock;
    std::atomic<bool> any{false};
    std::map<wchar_t, std::string> roots;
};

FullDrives& Full() {
    static FullDrives* full = new FullDrives;
    return *full;
}
std::atomic<BeforeReadHook> g_beforeRead{nullptr};

// The POSIX folders a test made read-only for this user.
struct DeniedFolders {
    std::mutex lock;
    std::vector<std::string> folders;
};

DeniedFolders& Denied() {
    static DeniedFolders* denied = new DeniedFolders;
    return *denied;
}

struct HeldPaths {
    std::mutex lock;
    std::map<std::wstring, std::vector<std::unique_ptr<share::Lease>>> held;
};

HeldPaths& Held() {
    static HeldPaths* held = new HeldPaths;
    return *held;
}

const bool kRegistered = win32test::RegisterResetHook([] {
    g_diskFull.store(false);
    {
        std::lock_guard guard(Full().lock);
        Full().roots.clear();
        Full().any = false;
    }
    win32test::ReleaseHeld();
    std::lock_guard guard(Denied().lock);
    Denied().folders.clear();
});

int OpenMode(bool read, bool write) {
    if (read && write)
        return O_RDWR;
    if (write)
        return O_WRONLY;
    return O_RDONLY;
}

// The stored attributes after CreateFileW made or overwrote a file: the given ones plus
// ARCHIVE, the cloud-file bits kept.
DWORD CreatedAttributes(DWORD flagsAndAttributes, DWORD previous) {
    return (previous & ~kCreationAttributes) | (flagsAndAttributes & kCreationAttributes) |
           FILE_ATTRIBUTE_ARCHIVE;
}

// A file cut to nothing is taken by the file system (ext4) for one rewritten in place: the
// next close of any descriptor of it writes back at once, on the closing thread, what was
// written since. The free-space test cuts every download's scratch file to nothing before
// the download is written into it, so each file's close paid that write-back (some 0.03 ms
// for 4 KiB on a quiet disk, far more on a busy one). When the cut file held no data, not
// even data waiting to be written, the write-back guards no content: a descriptor closed at
// once takes the flush while there is nothing to write, and what comes later goes out with
// the ordinary write-back. A failure to open leaves things as they were.
void TakeEmptiedFileFlush(int fd) {
    const int other = open(FdPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (other >= 0)
        close(other);
}

// `known`: the item's stat and its record (with whether it has one) as the open has just
// read them through its descriptor, which spares reading them again.
struct KnownItem {
    const FileStat* st = nullptr;
    const meta::Record* record = nullptr;
    bool hasRecord = false;
};

DWORD ApplyCreatedAttributes(FileObject& obj, DWORD wanted, const KnownItem& known = {}) {
    FileStat st;
    meta::Record rec;
    if (known.st && known.record) {
        st = *known.st;
        rec = meta::CurrentRecordOf(st, known.hasRecord ? known.record : nullptr);
    } else {
        if (!StatFd(obj.fd, st))
            return ErrorFromErrno(errno);
        rec = meta::CurrentRecordFd(obj.fd, st);
    }
    if (rec.attributes != wanted) {
        rec.attributes = wanted;
        if (DWORD e = meta::WriteRecordFd(obj.fd, rec))
            return e;
    }
    // The handle keeps the write access it was opened with; the file is read-only from
    // the next open on.
    if (wanted & FILE_ATTRIBUTE_READONLY)
        return meta::ApplyReadOnlyMode(FdPath(obj.fd), st, true);
    return ERROR_SUCCESS;
}

DWORD OpenObject(std::wstring_view path, const OpenRequest& req, std::shared_ptr<FileObject>& out,
                 DWORD& successError, int attempt) {
    successError = ERROR_SUCCESS;
    const DWORD disp = req.disposition;
    const DWORD flags = req.flagsAndAttributes;
    if (disp < CREATE_NEW || disp > TRUNCATE_EXISTING || (req.share & ~share::kAll))
        return ERROR_INVALID_PARAMETER;
    DWORD rights = share::MapGenericAccess(req.access);
    if (flags & FILE_FLAG_DELETE_ON_CLOSE)
        rights |= DELETE;
    const bool wantRead = rights & (FILE_READ_DATA | FILE_EXECUTE);
    const bool wantWrite = rights & (FILE_WRITE_DATA | FILE_APPEND_DATA);
    if (disp == TRUNCATE_EXISTING && !(rights & FILE_WRITE_DATA))
        return ERROR_INVALID_PARAMETER;

    ResolvedPath r;
    if (DWORD e = ResolveWindowsPath(path, r))
        return e;
    if (r.state == PathState::ParentMissing)
        return ERROR_PATH_NOT_FOUND;
    bool exists = r.state == PathState::Exists;
    FileStat st = r.st;
    const bool followLink = !(flags & FILE_FLAG_OPEN_REPARSE_POINT);
    bool danglingLink = false;
    if (exists && S_ISLNK(st.mode) && followLink) {
        FileStat target;
        if (StatPath(r.posix, true, target))
            st = target;
        else
            exists = false, danglingLink = true;
    }

    auto obj = std::make_shared<FileObject>();
    obj->posix = r.posix;
    obj->rights = rights;
    obj->flags = flags & 0xFFF80000u;

    if (exists && S_ISDIR(st.mode)) {
        // A folder opens only for backup semantics; it can be neither made nor emptied here.
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS))
            return ERROR_ACCESS_DENIED;
        if (disp == CREATE_NEW)
            return ERROR_FILE_EXISTS;
        if (disp == CREATE_ALWAYS || disp == TRUNCATE_EXISTING)
            return ERROR_ACCESS_DENIED;
        obj->directory = true;
        obj->fd = open(r.posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (obj->fd < 0 && errno == EACCES && !wantRead)
            obj->fd = open(r.posix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (obj->fd < 0)
            return ErrorFromErrno(errno);
        FileStat fst;
        if (!StatFd(obj->fd, fst))
            return ErrorFromErrno(errno);
        if (DWORD e =
                share::Acquire(share::Key::Of(fst), share::AccessClasses(rights), req.share, obj->lease))
            return e;
        successError = disp == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    } else if (exists) {
        if (r.windows.trailingSeparator)
            return ERROR_INVALID_NAME;
        if (disp == CREATE_NEW)
            return ERROR_FILE_EXISTS;
        const bool truncating = disp == CREATE_ALWAYS || disp == TRUNCATE_EXISTING;
        int mode = wantRead || wantWrite ? OpenMode(wantRead, wantWrite) : O_PATH;
        if (!followLink && S_ISLNK(st.mode))
            mode = O_PATH | O_NOFOLLOW;
        // A file on a drive opens at once: a named pipe does not wait for its other end.
        if (S_ISFIFO(st.mode))
            mode |= O_NONBLOCK;
        obj->fd = open(r.posix.c_str(), mode | O_CLOEXEC);
        if (obj->fd < 0)
            return ErrorFromErrno(errno);
        FileStat fst;
        if (!StatFd(obj->fd, fst))
            return ErrorFromErrno(errno);
        meta::Record rec;
        DWORD attributes = 0;
        bool read = false, has = false;
        if (wantWrite || truncating || (flags & FILE_FLAG_DELETE_ON_CLOSE)) {
            read = true;
            has = meta::ReadRecordFd(obj->fd, rec);
            attributes = meta::EffectiveAttributes(fst, has ? &rec : nullptr, false);
            // The read-only attribute refuses writing and deleting whoever asks, as on
            // Windows (the mode bits alone would not stop a privileged process).
            if (attributes & FILE_ATTRIBUTE_READONLY)
                return ERROR_ACCESS_DENIED;
            // Overwriting a hidden or system file must name those attributes again.
            if (disp == CREATE_ALWAYS && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) &
                                          ~(flags & kCreationAttributes)))
                return ERROR_ACCESS_DENIED;
        }
        // Overwriting writes the file whatever access the handle asked for, and so it meets
        // the other opens' share modes as a writer does.
        const DWORD classes = share::AccessClasses(rights) | (truncating ? share::kWrite : 0);
        if (DWORD e = share::Acquire(share::Key::Of(fst), classes, req.share, obj->lease))
            return e;
        // A file cut here has another size and times than read above: it is read again.
        const bool cut = truncating && fst.size != 0;
        if (cut) {
            // A descriptor opened without write access cannot cut the file; its path can.
            const int rc = wantWrite ? ftruncate(obj->fd, 0) : truncate(FdPath(obj->fd).c_str(), 0);
            if (rc != 0)
                return ErrorFromErrno(errno);
        }
        if (disp == CREATE_ALWAYS) {
            KnownItem known;
            if (read && !cut)
                known = KnownItem{&fst, &rec, has};
            if (DWORD e = ApplyCreatedAttributes(
                    *obj, CreatedAttributes(flags, attributes & meta::kStoredAttributes), known))
                return e;
        }
        successError = disp == CREATE_ALWAYS || disp == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    } else {
        if (disp == OPEN_EXISTING || disp == TRUNCATE_EXISTING)
            return ERROR_FILE_NOT_FOUND;
        if (r.windows.trailingSeparator || r.IsRoot())
            return ERROR_INVALID_NAME;
        std::unique_lock creating(NewNameLock(r.windows.names.back()));
        if (!danglingLink) {
            ResolvedPath again;
            if (DWORD e = ResolveParsedPath(r.windows, again))
                return e;
            if (again.state == PathState::ParentMissing)
                return ERROR_PATH_NOT_FOUND;
            if (again.state == PathState::Exists) {
                // Made meanwhile, maybe in another case: open what is there now.
                if (disp == CREATE_NEW)
                    return ERROR_FILE_EXISTS;
                creating.unlock();
                return attempt == 0 ? OpenObject(path, req, out, successError, attempt + 1)
                                    : ERROR_ACCESS_DENIED;
            }
            r.posix = again.posix;
        }
        if (DWORD e = NewItemRefusedForTest(r.posix))
            return e;
        // A dangling link is followed: the file is made where it points, as on Windows.
        int mode = OpenMode(wantRead, wantWrite) | O_CREAT | (danglingLink ? 0 : O_EXCL);
        obj->fd = open(r.posix.c_str(), mode | O_CLOEXEC, 0666);
        creating.unlock(); // the name exists now (or could not be made)
        if (obj->fd < 0) {
            int err = errno;
            if (err == EEXIST) {
                if (disp == CREATE_NEW)
                    return ERROR_FILE_EXISTS;
                // Made by someone else since the lookup: open it as it is now.
                if (attempt == 0)
                    return OpenObject(path, req, out, successError, attempt + 1);
            }
            return ErrorFromErrno(err, err == ENOENT);
        }
        FileStat fst;
        if (!StatFd(obj->fd, fst))
            return ErrorFromErrno(errno);
        if (DWORD e =
                share::Acquire(share::Key::Of(fst), share::AccessClasses(rights), req.share, obj->lease))
            return e;
        const DWORD wanted = CreatedAttributes(flags, 0);
        if (wanted != FILE_ATTRIBUTE_ARCHIVE)
            if (DWORD e = ApplyCreatedAttributes(*obj, wanted)) {
                unlink(r.posix.c_str());
                return e;
            }
    }
    obj->deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
    out = std::move(obj);
    return ERROR_SUCCESS;
}

timespec ToTimespec(const FILETIME& ft) {
    return TimespecFromFileTime(ft);
}

// A null time, a zero time and the "stop updating" markers leave the time as it is.
bool IsTimeGiven(const FILETIME* t) {
    if (!t)
        return false;
    ULONGLONG v = FileTimeToU64(*t);
    return v != 0 && v != ~0ULL && v != ~0ULL - 1;
}

} // namespace

FileObject::~FileObject() {
    if (fd < 0)
        return;
    if (deleteOnClose) {
        // Remove the item under the name it has now, and only if that name still leads
        // to the open item.
        char buf[PATH_MAX];
        ssize_t n = readlink(FdPath(fd).c_str(), buf, sizeof(buf) - 1);
        FileStat mine, there;
        if (n > 0 && StatFd(fd, mine)) {
            std::string path(buf, static_cast<size_t>(n));
            if (StatPath(path, false, there) && there.dev == mine.dev && there.ino == mine.ino) {
                bool inStore = meta::KeptInStore(path, there);
                int rc = directory ? rmdir(path.c_str()) : unlink(path.c_str());
                if (rc == 0 && inStore && (directory || there.nlink <= 1))
                    meta::DropStored(there);
            }
        }
    }
    close(fd);
}

void MarkArchive(FileObject& file, bool read, const meta::Record* record) {
    if (file.archiveSet)
        return;
    file.archiveSet = true;
    // Without a record the file reads as ARCHIVE already.
    meta::Record rec;
    if (read && record)
        rec = *record;
    const bool has = read ? record != nullptr : meta::ReadRecordFd(file.fd, rec);
    if (has && !(rec.attributes & FILE_ATTRIBUTE_ARCHIVE)) {
        rec.attributes |= FILE_ATTRIBUTE_ARCHIVE;
        meta::WriteRecordFd(file.fd, rec);
    }
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    return LookupHandleAs<FileObject>(handle, ObjectKind::File);
}

DWORD OpenFileObject(std::wstring_view path, const OpenRequest& request, std::shared_ptr<FileObject>& out,
                     DWORD& successError) {
    return OpenObject(path, request, out, successError, 0);
}

std::mutex& NewNameLock(std::wstring_view name) {
    constexpr size_t kLocks = 64;
    static auto* locks = new std::mutex[kLocks];
    // The hash of the upper-case name, as the case-insensitive look-ups compare names.
    size_t h = 14695981039346656037ull;
    for (const wchar_t c : name)
        h = (h ^ static_cast<size_t>(static_cast<uint32_t>(ToUpper(c)))) * 1099511628211ull;
    return locks[h % kLocks];
}

bool DiskFullForTest(const std::string& posix) {
    if (g_diskFull.load(std::memory_order_relaxed))
        return true;
    auto& full = Full();
    if (!full.any.load(std::memory_order_relaxed))
        return false;
    std::lock_guard guard(full.lock);
    for (const auto& [letter, root] : full.roots)
        if (root == "/" || posix == root ||
            (posix.size() > root.size() && posix.compare(0, root.size(), root) == 0 &&
             posix[root.size()] == '/'))
            return true;
    return false;
}

DWORD NewItemRefusedForTest(const std::string& posix) {
    {
        auto& d = Denied();
        std::lock_guard guard(d.lock);
        for (const auto& folder : d.folders)
            if (posix.size() > folder.size() && posix.compare(0, folder.size(), folder) == 0 &&
                posix[folder.size()] == '/')
                return ERROR_ACCESS_DENIED;
    }
    // A full volume has no room for a new entry either.
    return DiskFullForTest(posix) ? ERROR_DISK_FULL : ERROR_SUCCESS;
}

void SetBeforeReadHook(BeforeReadHook hook) {
    g_beforeRead.store(hook);
}

DWORD BeforeRead(int fd, uint64_t offset, uint64_t length) {
    BeforeReadHook hook = g_beforeRead.load();
    return hook ? hook(fd, offset, length) : ERROR_SUCCESS;
}

DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return static_cast<DWORD>(text.size());
}

} // namespace win32

using win32::Fail;
using win32::FileObject;
using win32::FileStat;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (win32::pipes::IsPipeName(lpFileName))
        return win32::pipes::OpenClient(lpFileName, dwDesiredAccess, dwFlagsAndAttributes);
    if (win32::IsDeviceName(lpFileName)) {
        HANDLE device = INVALID_HANDLE_VALUE;
        if (DWORD e = win32::OpenDevice(lpFileName, device)) {
            SetLastError(e);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(0);
        return device;
    }
    std::shared_ptr<FileObject> obj;
    DWORD successError = 0;
    win32::OpenRequest req{dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes};
    if (DWORD e = win32::OpenFileObject(lpFileName, req, obj, successError)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = win32::InsertHandle(std::move(obj));
    SetLastError(successError);
    return h;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    auto object = win32::LookupHandle(hFile);
    if (!object)
        return FALSE;
    if (object->Kind() != win32::ObjectKind::File) {
        if (auto* target = dynamic_cast<win32::StreamTarget*>(object.get()))
            return target->Read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
        return Fail(ERROR_INVALID_HANDLE);
    }
    auto& f = static_cast<FileObject&>(*object);
    if (lpOverlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!f.MayRead())
        return Fail(ERROR_ACCESS_DENIED);
    if (f.directory)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!lpBuffer && nNumberOfBytesToRead)
        return Fail(ERROR_NOACCESS);
    std::lock_guard guard(f.lock);
    if (DWORD e = win32::BeforeRead(f.fd, f.position, nNumberOfBytesToRead))
        return Fail(e);
    size_t total = 0;
    while (total < nNumberOfBytesToRead) {
        ssize_t n = pread(f.fd, static_cast<char*>(lpBuffer) + total, nNumberOfBytesToRead - total,
                          static_cast<off_t>(f.position + total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (total == 0)
                return Fail(win32::ErrorFromErrno(errno));
            break;
        }
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
    }
    f.position += total;
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = static_cast<DWORD>(total);
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    auto object = win32::LookupHandle(hFile);
    if (!object)
        return FALSE;
    if (object->Kind() != win32::ObjectKind::File) {
        if (auto* target = dynamic_cast<win32::StreamTarget*>(object.get()))
            return target->Write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
        return Fail(ERROR_INVALID_HANDLE);
    }
    auto& f = static_cast<FileObject&>(*object);
    if (lpOverlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!f.MayWrite())
        return Fail(ERROR_ACCESS_DENIED);
    if (f.directory)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!lpBuffer && nNumberOfBytesToWrite)
        return Fail(ERROR_NOACCESS);
    std::lock_guard guard(f.lock);
    uint64_t pos = f.position;
    const bool full = nNumberOfBytesToWrite && win32::DiskFullForTest(f.posix);
    if (f.AppendOnly() || full) {
        FileStat st;
        if (!win32::StatFd(f.fd, st))
            return Fail(win32::ErrorFromErrno(errno));
        if (f.AppendOnly())
            pos = st.size;
        if (full && pos + nNumberOfBytesToWrite > st.size)
            return Fail(ERROR_DISK_FULL);
    }
    size_t total = 0;
    DWORD error = 0;
    while (total < nNumberOfBytesToWrite) {
        ssize_t n = pwrite(f.fd, static_cast<const char*>(lpBuffer) + total, nNumberOfBytesToWrite - total,
                           static_cast<off_t>(pos + total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = win32::ErrorFromErrno(errno);
            break;
        }
        total += static_cast<size_t>(n);
    }
    f.position = pos + total;
    if (total)
        win32::MarkArchive(f);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = static_cast<DWORD>(total);
    return error ? Fail(error) : TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return FALSE;
    if (dwMoveMethod > FILE_END)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(f->lock);
    int64_t base = 0;
    if (dwMoveMethod == FILE_CURRENT) {
        base = static_cast<int64_t>(f->position);
    } else if (dwMoveMethod == FILE_END) {
        FileStat st;
        if (!win32::StatFd(f->fd, st))
            return Fail(win32::ErrorFromErrno(errno));
        base = f->directory ? 0 : static_cast<int64_t>(st.size);
    }
    int64_t target = base + liDistanceToMove.QuadPart;
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    f->position = static_cast<uint64_t>(target);
    if (lpNewFilePointer)
        lpNewFilePointer->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    LARGE_INTEGER distance;
    if (lpDistanceToMoveHigh)
        distance.QuadPart =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                  static_cast<DWORD>(lDistanceToMove));
    else
        distance.QuadPart = lDistanceToMove;
    auto f = win32::LookupFile(hFile);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    LARGE_INTEGER result;
    {
        // Without a high part the answer must fit 32 bits; the position stays otherwise.
        uint64_t before;
        {
            std::lock_guard guard(f->lock);
            before = f->position;
        }
        if (!SetFilePointerEx(hFile, distance, &result, dwMoveMethod))
            return INVALID_SET_FILE_POINTER;
        if (!lpDistanceToMoveHigh && result.QuadPart > 0xFFFFFFFFLL) {
            std::lock_guard guard(f->lock);
            f->position = before;
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
    }
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(result.QuadPart >> 32);
    // A low part of 0xFFFFFFFF is told apart from a failure by a last error of 0.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(result.QuadPart & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE hFile) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return FALSE;
    if (f->directory || !f->MayWrite())
        return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard guard(f->lock);
    FileStat st;
    if (!win32::StatFd(f->fd, st))
        return Fail(win32::ErrorFromErrno(errno));
    const uint64_t end = f->position;
    if (end == st.size)
        return TRUE;
    // A growth reads the record for its sparse bit too: read once for both.
    win32::meta::Record rec;
    const bool growing = end > st.size;
    const bool hasRecord = growing && win32::meta::ReadRecordFd(f->fd, rec);
    win32::MarkArchive(*f, growing, hasRecord ? &rec : nullptr);
    if (end < st.size) {
        if (ftruncate(f->fd, static_cast<off_t>(end)) != 0)
            return Fail(win32::ErrorFromErrno(errno));
        if (end == 0 && st.blocks == 0)
            win32::TakeEmptiedFileFlush(f->fd);
        return TRUE;
    }
    if (win32::DiskFullForTest(f->posix))
        return Fail(ERROR_DISK_FULL);
    // Windows allocates the space of a grown file (so that a full disk shows here), except
    // for a sparse one. Blocks allocated and freed again cost a discard each on a volume
    // that discards freed blocks, some milliseconds, and the free-space test of every file
    // that comes down grows its scratch file and shrinks it at once. So the volume's room
    // answers first: a growth beyond it fails as the allocation would (without filling the
    // volume to learn it), one within half of it cannot fail and is made without
    // allocating, and only one near the room is allocated to be sure of it.
    bool allocate = !(hasRecord && (rec.attributes & FILE_ATTRIBUTE_SPARSE_FILE));
    // A volume that tells no size (some virtual ones) tells no room either.
    struct statvfs vfs;
    if (allocate && fstatvfs(f->fd, &vfs) == 0 && vfs.f_blocks > 0) {
        const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        const uint64_t room = static_cast<uint64_t>(vfs.f_bavail) * unit;
        const uint64_t growth = end - st.size;
        if (growth > room)
            return Fail(ERROR_DISK_FULL);
        allocate = growth > room / 2;
    }
    if (allocate) {
        if (fallocate(f->fd, 0, static_cast<off_t>(st.size), static_cast<off_t>(end - st.size)) == 0)
            return TRUE;
        int err = errno;
        if (err != EOPNOTSUPP && err != ENOSYS) {
            if (ftruncate(f->fd, static_cast<off_t>(st.size)) != 0) {
                // The size stays as the failed call left it; the error below still holds.
            }
            return Fail(win32::ErrorFromErrno(err));
        }
    }
    return ftruncate(f->fd, static_cast<off_t>(end)) == 0 ? TRUE : Fail(win32::ErrorFromErrno(errno));
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return FALSE;
    if (!lpFileSize)
        return Fail(ERROR_INVALID_PARAMETER);
    FileStat st;
    if (!win32::StatFd(f->fd, st))
        return Fail(win32::ErrorFromErrno(errno));
    lpFileSize->QuadPart = f->directory ? 0 : static_cast<LONGLONG>(st.size);
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size))
        return INVALID_FILE_SIZE;
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE hFile) {
    auto object = win32::LookupHandle(hFile);
    if (!object)
        return FALSE;
    if (object->Kind() != win32::ObjectKind::File) {
        if (auto* target = dynamic_cast<win32::StreamTarget*>(object.get()))
            return target->Flush();
        return Fail(ERROR_INVALID_HANDLE);
    }
    auto& f = static_cast<FileObject&>(*object);
    if (!f.MayWrite())
        return Fail(ERROR_ACCESS_DENIED);
    return fsync(f.fd) == 0 ? TRUE : Fail(win32::ErrorFromErrno(errno));
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return FALSE;
    win32::meta::WindowsInfo info;
    if (!win32::meta::QueryFd(f->fd, info))
        return Fail(win32::ErrorFromErrno(errno));
    if (lpCreationTime)
        *lpCreationTime = info.creation;
    if (lpLastAccessTime)
        *lpLastAccessTime = info.access;
    if (lpLastWriteTime)
        *lpLastWriteTime = info.write;
    return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return FALSE;
    if (!(f->rights & FILE_WRITE_ATTRIBUTES))
        return Fail(ERROR_ACCESS_DENIED);
    // The record first: its write touches only the change time, which the stat times
    // set below do not depend on.
    if (win32::IsTimeGiven(lpCreationTime)) {
        FileStat st;
        if (!win32::StatFd(f->fd, st))
            return Fail(win32::ErrorFromErrno(errno));
        win32::meta::Record rec = win32::meta::CurrentRecordFd(f->fd, st);
        rec.creationTime = win32::FileTimeToU64(*lpCreationTime);
        if (DWORD e = win32::meta::WriteRecordFd(f->fd, rec))
            return Fail(e);
    }
    if (win32::IsTimeGiven(lpLastAccessTime) || win32::IsTimeGiven(lpLastWriteTime)) {
        timespec times[2];
        times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
        times[0].tv_sec = times[1].tv_sec = 0;
        if (win32::IsTimeGiven(lpLastAccessTime))
            times[0] = win32::ToTimespec(*lpLastAccessTime);
        if (win32::IsTimeGiven(lpLastWriteTime))
            times[1] = win32::ToTimespec(*lpLastWriteTime);
        if (utimensat(AT_FDCWD, win32::FdPath(f->fd).c_str(), times, 0) != 0)
            return Fail(win32::ErrorFromErrno(errno));
    }
    return TRUE;
}

DWORD GetFileType(HANDLE hFile) {
    auto object = win32::LookupHandle(hFile);
    if (!object)
        return FILE_TYPE_UNKNOWN;
    DWORD type;
    if (object->Kind() == win32::ObjectKind::File)
        type = FILE_TYPE_DISK;
    else if (auto* target = dynamic_cast<win32::StreamTarget*>(object.get()))
        type = target->FileType();
    else if (object->Kind() == win32::ObjectKind::Pipe)
        type = FILE_TYPE_PIPE;
    else {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    SetLastError(ERROR_SUCCESS);
    return type;
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return FALSE;
    if (!lpFileInformation)
        return Fail(ERROR_INVALID_PARAMETER);
    win32::meta::WindowsInfo info;
    if (!win32::meta::QueryFd(f->fd, info))
        return Fail(win32::ErrorFromErrno(errno));
    auto& out = *lpFileInformation;
    out.dwFileAttributes = info.attributes;
    out.ftCreationTime = info.creation;
    out.ftLastAccessTime = info.access;
    out.ftLastWriteTime = info.write;
    out.dwVolumeSerialNumber = win32::VolumeSerialOfFd(f->fd);
    out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
    out.nNumberOfLinks = info.st.nlink;
    out.nFileIndexHigh = static_cast<DWORD>(info.st.ino >> 32);
    out.nFileIndexLow = static_cast<DWORD>(info.st.ino & 0xFFFFFFFFu);
    return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize) {
    auto f = win32::LookupFile(hFile);
    if (!f)
        return FALSE;
    if (FileInformationClass != FileBasicInfo || !lpFileInformation || dwBufferSize < sizeof(FILE_BASIC_INFO))
        return Fail(ERROR_INVALID_PARAMETER);
    win32::meta::WindowsInfo info;
    if (!win32::meta::QueryFd(f->fd, info))
        return Fail(win32::ErrorFromErrno(errno));
    const auto ticks = [](const FILETIME& time) {
        LARGE_INTEGER value{};
        value.QuadPart = static_cast<LONGLONG>(win32::FileTimeToU64(time));
        return value;
    };
    auto& out = *static_cast<FILE_BASIC_INFO*>(lpFileInformation);
    out.CreationTime = ticks(info.creation);
    out.LastAccessTime = ticks(info.access);
    out.LastWriteTime = ticks(info.write);
    out.ChangeTime = ticks(win32::FileTimeFromUnixNanos(info.st.ctimeNs));
    out.FileAttributes = info.attributes;
    return TRUE;
}

namespace win32test {

bool HoldPath(const std::wstring& path, DWORD shareMode, DWORD access) {
    win32::ResolvedPath r;
    if (win32::ResolveWindowsPath(path, r) || r.state != win32::PathState::Exists)
        return false;
    FileStat st;
    if (!win32::StatPath(r.posix, true, st))
        st = r.st;
    auto lease = std::make_unique<win32::share::Lease>();
    DWORD classes = win32::share::AccessClasses(win32::share::MapGenericAccess(access));
    if (win32::share::Acquire(win32::share::Key::Of(st), classes, shareMode, *lease))
        return false;
    auto& h = win32::Held();
    std::lock_guard guard(h.lock);
    h.held[win32::ToUpper(r.windows.Text())].push_back(std::move(lease));
    return true;
}

void ReleaseHeld(const std::wstring& path) {
    win32::WindowsPath wp;
    if (win32::ParseWindowsPath(path, wp))
        return;
    win32::ResolvedPath r;
    std::wstring key = win32::ToUpper(win32::ResolveParsedPath(wp, r) ? wp.Text() : r.windows.Text());
    std::vector<std::unique_ptr<win32::share::Lease>> released;
    auto& h = win32::Held();
    std::lock_guard guard(h.lock);
    auto it = h.held.find(key);
    if (it != h.held.end()) {
        released = std::move(it->second);
        h.held.erase(it);
    }
}

void ReleaseHeld() {
    auto& h = win32::Held();
    std::lock_guard guard(h.lock);
    h.held.clear();
}

void SetDiskFull(bool full) {
    win32::g_diskFull.store(full);
}

bool SetDriveFull(wchar_t letter, bool full) {
    win32::WindowsPath drive;
    drive.drive = letter;
    std::string root;
    if (win32::MapRoot(drive, root) != ERROR_SUCCESS)
        return false;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    auto& f = win32::Full();
    std::lock_guard guard(f.lock);
    if (full)
        f.roots[win32::ToUpper(letter)] = root;
    else
        f.roots.erase(win32::ToUpper(letter));
    f.any = !f.roots.empty();
    return true;
}

bool DenyNewItems(const std::wstring& folder) {
    win32::ResolvedPath r;
    if (win32::ResolveWindowsPath(folder, r) || r.state != win32::PathState::Exists)
        return false;
    auto& d = win32::Denied();
    std::lock_guard guard(d.lock);
    d.folders.push_back(r.posix);
    return true;
}

} // namespace win32test
