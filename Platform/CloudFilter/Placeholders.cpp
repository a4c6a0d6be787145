// Placeholders: creation, the oplock open, conversion, update, revert, information, pin
// and in-sync states, hydration and dehydration; and the platform's information.
#include "CloudFilterInternal.h"

#include "FileTimeConv.h"
#include "TestHooks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using cloudfilter::FromWin32;
using cloudfilter::Item;
using cloudfilter::ItemRecord;

namespace cloudfilter {

namespace {

// Zero ticks mean that the caller leaves this time alone, and UTIME_OMIT says the same to
// utimensat, so a zero field does not turn into a date in 1601.
timespec TimeOf(const LARGE_INTEGER& ticks) {
    timespec ts{0, UTIME_OMIT};
    if (ticks.QuadPart == 0)
        return ts;
    return win32::TimespecFromFileTime(win32::U64ToFileTime(static_cast<ULONGLONG>(ticks.QuadPart)));
}

// The times and attributes of a metadata record; the change time cannot be set here and
// follows the writes, as the last-write time given does on Windows.
DWORD ApplyBasicInfo(const Item& item, const FILE_BASIC_INFO& basic, win32::meta::Record& record) {
    // The order is fixed by utimensat: access time first, then write time. If both are omitted the
    // call is skipped. If it fails, the function returns before the record is touched.
    const timespec times[2] = {TimeOf(basic.LastAccessTime), TimeOf(basic.LastWriteTime)};
    if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) &&
        utimensat(AT_FDCWD, item.posix.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return win32::ErrorFromErrno(errno);
    win32::NoteOwnTimes(item.posix);
    if (basic.CreationTime.QuadPart)
        record.creationTime = static_cast<ULONGLONG>(basic.CreationTime.QuadPart);
    // Zero attributes keep the stored ones, as zero does for the creation time above. Otherwise
    // the stored value is replaced, not merged, and bits outside kStoredAttributes are dropped.
    if (basic.FileAttributes)
        record.attributes = basic.FileAttributes & win32::meta::kStoredAttributes;
    return ERROR_SUCCESS;
}

// Refreshes item.st after a step that changes size or times. The content and in-sync checks
// compare against this snapshot, so a stale one would make the platform's own change look like
// someone else's write.
bool Restat(Item& item) {
    return win32::StatPath(item.posix, false, item.st);
}

// Drops the content of [begin, end), keeping the size. The whole content goes by cutting
// the file to nothing and growing it again, which frees its last partial block too.
DWORD DropContent(const Item& item, uint64_t begin, uint64_t end) {
    // An empty or inverted range is a success with nothing done. This covers an offset past the
    // end of the file, because RangeEnd then gives an end below the offset.
    if (begin >= end)
        return ERROR_SUCCESS;
    ContentFile file(item);
    if (file.Fd() < 0)
        return file.Error();
    int rc;
    // With a size of 10000, the range 0 to 10000 takes the truncating way, while 4096 to 8192
    // punches a hole. The size comes from item.st, so the caller must hold a current stat or the
    // file would grow back to the wrong length.
    if (begin == 0 && end >= item.st.size)
        rc = ftruncate(file.Fd(), 0) == 0 && ftruncate(file.Fd(), static_cast<off_t>(item.st.size)) == 0 ? 0
                                                                                                         : -1;
    else
        rc = fallocate(file.Fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                       static_cast<off_t>(end - begin));
    // The error is taken before KeepWriteTime runs, since further system calls could overwrite
    // errno. The write time is handled on failure too, because the first truncation may already
    // have changed the file.
    const DWORD error = rc == 0 ? ERROR_SUCCESS : win32::ErrorFromErrno(errno);
    file.KeepWriteTime(item.st);
    return error;
}

// Log of the entries given to CfCreatePlaceholders, kept for tests and guarded by its own lock,
// not by the state lock.
struct Creations {
    std::mutex lock;
    std::vector<cftest::PlaceholderCreation> seen;
};

Creations& TheCreations() {
    // Allocated on first use and not deleted, so it can be used from static initialisers and while
    // other statics are being destroyed.
    static Creations* creations = new Creations;
    return *creations;
}

// Placeholder calls a test has made fail: per call, the answer and how many calls still
// get it.
struct CallFailures {
    std::mutex lock;
    // Both arrays are indexed by the numeric value of PlaceholderCall, so those values must stay 0
    // and 1. Another call kind needs larger arrays here and one more counter cleared in the reset
    // hook.
    HRESULT hr[2] = {S_OK, S_OK};
    int remaining[2] = {0, 0};
};

CallFailures& TheCallFailures() {
    static CallFailures* failures = new CallFailures;
    return *failures;
}

// Registration happens as a side effect of initialising this constant. The inner scope releases
// the creations lock before the failures lock is taken, so the hook does not hold both. The old
// answers in hr may stay, because they are not read while remaining is zero.
const bool kRegistered = win32test::RegisterResetHook([] {
    {
        std::lock_guard guard(TheCreations().lock);
        TheCreations().seen.clear();
    }
    std::lock_guard guard(TheCallFailures().lock);
    TheCallFailures().remaining[0] = TheCallFailures().remaining[1] = 0;
});

// The failure a test set for the next such call, if any is left (S_OK otherwise).
HRESULT TakeCallFailure(cftest::PlaceholderCall call) {
    (void)kRegistered;
    const int i = static_cast<int>(call);
    CallFailures& f = TheCallFailures();
    std::lock_guard guard(f.lock);
    if (f.remaining[i] <= 0)
        return S_OK;
    --f.remaining[i];
    return f.hr[i];
}

// Called before CreateOne checks the entry, so refused entries are logged as well. A null name is
// logged as an empty one.
void NoteCreation(const CF_PLACEHOLDER_CREATE_INFO& entry) {
    (void)kRegistered;
    cftest::PlaceholderCreation c;
    c.name = entry.RelativeFileName ? entry.RelativeFileName : L"";
    c.attributes = entry.FsMetadata.BasicInfo.FileAttributes;
    c.size = entry.FsMetadata.FileSize.QuadPart;
    c.identityLength = entry.FileIdentityLength;
    c.flags = entry.Flags;
    std::lock_guard guard(TheCreations().lock);
    TheCreations().seen.push_back(std::move(c));
}

// A null identity is accepted only with length zero. The length limit is inclusive.
bool ValidIdentity(LPCVOID identity, DWORD length) {
    return length <= CF_PLACEHOLDER_MAX_FILE_IDENTITY_LENGTH && (identity || length == 0);
}

// The identity is opaque bytes. Passing the length explicitly keeps zero bytes inside it, which a
// plain C string conversion would cut off.
std::string IdentityBytes(LPCVOID identity, DWORD length) {
    return identity ? std::string(static_cast<const char*>(identity), length) : std::string();
}

// Makes one file or folder and its record, and takes the item away again if a later step fails.
// The caller must hold the state lock, since the record is read and written here without taking
// it.
HRESULT CreateOne(const Item& folder, const CF_PLACEHOLDER_CREATE_INFO& entry) {
    const std::wstring_view name = entry.RelativeFileName ? entry.RelativeFileName : L"";
    // The name must be a single path component. A separator would let an entry land in a folder
    // other than the one the caller checked against the sync root.
    if (name.empty() || name.find_first_of(L"\\/") != std::wstring_view::npos ||
        !ValidIdentity(entry.FileIdentity, entry.FileIdentityLength))
        return E_INVALIDARG;
    const CF_FS_METADATA& meta = entry.FsMetadata;
    // The directory attribute alone decides between folder and file. For a folder the size is not
    // looked at, so a negative one is refused only for a file.
    const bool folderEntry = meta.BasicInfo.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!folderEntry && meta.FileSize.QuadPart < 0)
        return E_INVALIDARG;
    win32::ResolvedPath r;
    if (DWORD e = win32::ResolveWindowsPath(folder.windows + L"\\" + std::wstring(name), r))
        return FromWin32(e);
    if (r.state == win32::PathState::Exists)
        return FromWin32(ERROR_ALREADY_EXISTS);
    if (r.state == win32::PathState::ParentMissing)
        return FromWin32(ERROR_PATH_NOT_FOUND);
    if (folderEntry) {
        if (mkdir(r.posix.c_str(), 0777) != 0)
            return FromWin32(win32::ErrorFromErrno(errno));
    } else {
        // O_EXCL makes the open fail if something took the name after the path was resolved, so an
        // existing file is neither reused nor later removed by the clean-up.
        const int fd = open(r.posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return FromWin32(win32::ErrorFromErrno(errno));
        // Gives the file its full length without writing content. For a size of 5000 the file
        // reads as 5000 zero bytes until real data is put in.
        const int rc = ftruncate(fd, static_cast<off_t>(meta.FileSize.QuadPart));
        // Saved at once because close and unlink may change errno before it is reported.
        const int err = errno;
        close(fd);
        if (rc != 0) {
            unlink(r.posix.c_str());
            return FromWin32(win32::ErrorFromErrno(err));
        }
    }
    Item item{r.windows.Text(), r.posix, {}};
    auto remove = [&] { folderEntry ? rmdir(item.posix.c_str()) : unlink(item.posix.c_str()); };
    if (!Restat(item)) {
        remove();
        return FromWin32(win32::ErrorFromErrno(errno));
    }
    ItemRecord current = ReadItem(item);
    // From here the first error is carried in e and the later steps are skipped, so that the
    // single clean-up below handles them all.
    DWORD e = ApplyBasicInfo(item, meta.BasicInfo, current.record);
    ItemState& s = current.state;
    s.placeholder = true;
    s.identity = IdentityBytes(entry.FileIdentity, entry.FileIdentityLength);
    s.populationDisabled = entry.Flags & CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION;
    // Setting the times has changed the file's stat, so it is read again before the content is
    // noted and the in-sync mark is tied to it.
    if (!e && Restat(item)) {
        NoteContent(s, item.st);
        if (entry.Flags & CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC)
            MarkInSync(s, item.st);
    }
    if (!e)
        e = WriteItem(item, current);
    // The read-only mode comes last, so that no earlier step has to work on an item that is
    // already read-only.
    if (!e && (current.record.attributes & FILE_ATTRIBUTE_READONLY) && Restat(item))
        e = win32::meta::ApplyReadOnlyMode(item.posix, item.st, true);
    if (e) {
        remove();
        return FromWin32(e);
    }
    return S_OK;
}

// The placeholder of a handle, read under the state lock the caller holds.
HRESULT PlaceholderOfHandle(HANDLE handle, Item& item, ItemRecord& current) {
    if (DWORD e = ItemOfHandle(handle, item))
        return FromWin32(e);
    current = ReadItem(item);
    // The item and its record are filled in even when the answer is that it is no placeholder, but
    // callers here stop at that error.
    return current.state.placeholder ? S_OK : FromWin32(ERROR_NOT_A_CLOUD_FILE);
}

// The same for a caller that changes nothing: the lock is taken for the read alone.
HRESULT ReadPlaceholder(HANDLE handle, Item& item, ItemRecord& current) {
    // The lock is released on return, so the copy can be out of date by the time it is used. A
    // caller that goes on to write the record must read it again under the lock, as
    // CfRevertPlaceholder does.
    std::lock_guard guard(StateLock());
    return PlaceholderOfHandle(handle, item, current);
}

// Exclusive end of a range, clamped to the file size; length -1 means to the end. With a size of
// 1000, offset 200 and length 300 give 500, and length 900 gives 1000 instead of 1100. The
// arguments must have passed BadRange: two non-negative signed 64-bit values cannot overflow the
// unsigned sum.
uint64_t RangeEnd(const Item& item, LARGE_INTEGER offset, LARGE_INTEGER length) {
    if (length.QuadPart == -1)
        return item.st.size;
    return std::min<uint64_t>(item.st.size, static_cast<uint64_t>(offset.QuadPart) +
                                                static_cast<uint64_t>(length.QuadPart));
}

// Of the negative lengths only -1 is allowed. Ranges beyond the end of the file are not refused
// here but cut by RangeEnd.
bool BadRange(LARGE_INTEGER offset, LARGE_INTEGER length) {
    return offset.QuadPart < 0 || (length.QuadPart < 0 && length.QuadPart != -1);
}

} // namespace

} // namespace cloudfilter

using namespace cloudfilter;

HRESULT CfGetPlatformInfo(CF_PLATFORM_INFO* PlatformVersion) {
    if (!PlatformVersion)
        return E_INVALIDARG;
    const win32::MachineRecord& m = win32::Machine();
    if (m.versionQueryFails)
        return E_FAIL;
    PlatformVersion->BuildNumber = m.buildNumber;
    PlatformVersion->RevisionNumber = m.updateBuildRevision;
    PlatformVersion->IntegrationNumber = 0;
    return S_OK;
}

// Handles the entries in order and goes on after a failure unless CF_CREATE_FLAG_STOP_ON_ERROR is
// set. If entries 2 and 3 of 5 fail, the call returns the error of entry 2 and reports 5
// processed; with the flag it reports 2 and leaves entries 3 to 5 untouched, including their
// Result.
HRESULT CfCreatePlaceholders(LPCWSTR BaseDirectoryPath, CF_PLACEHOLDER_CREATE_INFO* PlaceholderArray,
                             DWORD PlaceholderCount, CF_CREATE_FLAGS CreateFlags, PDWORD EntriesProcessed) {
    // Cleared before any check, so a call refused as a whole reports no entries processed.
    if (EntriesProcessed)
        *EntriesProcessed = 0;
    if (!BaseDirectoryPath || (!PlaceholderArray && PlaceholderCount))
        return E_INVALIDARG;
    Item folder;
    if (DWORD e = ItemOfPath(BaseDirectoryPath, folder))
        return FromWin32(e);
    if (!folder.IsFolder())
        return FromWin32(ERROR_DIRECTORY);
    if (!FindSyncRoot(folder.posix, false))
        return FromWin32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    HRESULT first = S_OK;
    // Held for the whole batch, as CreateOne requires, so other holders of the lock see either
    // none of the batch or the finished batch.
    std::lock_guard guard(StateLock());
    for (DWORD i = 0; i < PlaceholderCount; ++i) {
        CF_PLACEHOLDER_CREATE_INFO& entry = PlaceholderArray[i];
        NoteCreation(entry);
        entry.Result = CreateOne(folder, entry);
        entry.CreateUsn = 0;
        // Counts entries tried, not entries that succeeded, and is updated before a possible break
        // so that the failing entry is included.
        if (EntriesProcessed)
            *EntriesProcessed = i + 1;
        if (FAILED(entry.Result) && SUCCEEDED(first))
            first = entry.Result;
        if (FAILED(entry.Result) && (CreateFlags & CF_CREATE_FLAG_STOP_ON_ERROR))
            break;
    }
    return first;
}

HRESULT CfOpenFileWithOplock(LPCWSTR FilePath, CF_OPEN_FILE_FLAGS Flags, PHANDLE ProtectedHandle) {
    if (!FilePath || !ProtectedHandle)
        return E_INVALIDARG;
    *ProtectedHandle = INVALID_HANDLE_VALUE;
    // Reading rights make the open meet the share modes of every other open, so that an
    // exclusive one is refused while another handle is open.
    DWORD access = GENERIC_READ;
    if (Flags & CF_OPEN_FILE_FLAG_WRITE_ACCESS)
        access |= GENERIC_WRITE;
    if (Flags & CF_OPEN_FILE_FLAG_DELETE_ACCESS)
        access |= DELETE;
    // A share mode of zero gives the exclusive open. Without the flag, other handles may read,
    // write and delete alongside this one.
    const DWORD share =
        (Flags & CF_OPEN_FILE_FLAG_EXCLUSIVE) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and placeholders can be
    // folders. On failure the caller's handle stays INVALID_HANDLE_VALUE.
    HANDLE h =
        CreateFileW(FilePath, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FromWin32(GetLastError());
    *ProtectedHandle = h;
    return S_OK;
}

// CfOpenFileWithOplock hands out a plain CreateFileW handle, so a plain CloseHandle ends it.
void CfCloseHandle(HANDLE FileHandle) {
    CloseHandle(FileHandle);
}

// Turns an existing item into a placeholder without touching its content. An item that already is
// one is accepted too: it gets the new identity and keeps its record of present ranges.
HRESULT CfConvertToPlaceholder(HANDLE FileHandle, LPCVOID FileIdentity, DWORD FileIdentityLength,
                               CF_CONVERT_FLAGS ConvertFlags, USN* ConvertUsn, LPOVERLAPPED Overlapped) {
    constexpr DWORD kKnown = CF_CONVERT_FLAG_MARK_IN_SYNC | CF_CONVERT_FLAG_ENABLE_ON_DEMAND_POPULATION;
    // The work is finished before the call returns, so an overlapped request is refused, as are
    // flags this function does not act on.
    if (Overlapped || (ConvertFlags & ~kKnown) || !ValidIdentity(FileIdentity, FileIdentityLength))
        return E_INVALIDARG;
    Item item;
    if (DWORD e = ItemOfHandle(FileHandle, item))
        return FromWin32(e);
    if (!FindSyncRoot(item.posix, false))
        return FromWin32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    // A file with more than one name cannot stand for one item of the cloud.
    if (!item.IsFolder() && item.st.nlink > 1)
        return FromWin32(ERROR_CLOUD_FILE_INCOMPATIBLE_HARDLINKS);
    std::lock_guard guard(StateLock());
    ItemRecord current = ReadItem(item);
    ItemState& s = current.state;
    // A plain file has all its content on disk, so the whole length is recorded as present: 5000
    // bytes give the one range 0 to 5000, and an empty file gives no range. For an existing
    // placeholder this must be skipped, or parts not yet hydrated would count as present.
    if (!s.placeholder && !item.IsFolder())
        s.present = item.st.size ? std::vector<Range>{{0, item.st.size}} : std::vector<Range>{};
    s.placeholder = true;
    // Replaces the identity even when none is given, which leaves it empty. CfUpdatePlaceholder
    // differs: there a null identity keeps the old one.
    s.identity = IdentityBytes(FileIdentity, FileIdentityLength);
    if (ConvertFlags & CF_CONVERT_FLAG_ENABLE_ON_DEMAND_POPULATION)
        s.populationDisabled = false;
    NoteContent(s, item.st);
    if (ConvertFlags & CF_CONVERT_FLAG_MARK_IN_SYNC)
        MarkInSync(s, item.st);
    if (DWORD e = WriteItem(item, current))
        return FromWin32(e);
    if (ConvertUsn)
        *ConvertUsn = 0;
    return S_OK;
}

// Applies its changes in a fixed order: size, times and attributes, dropped ranges, identity,
// flags, then the record. The state lock is held throughout, so the in-sync checks at the start
// still hold for the record when the ranges are dropped.
HRESULT CfUpdatePlaceholder(HANDLE FileHandle, const CF_FS_METADATA* FsMetadata, LPCVOID FileIdentity,
                            DWORD FileIdentityLength, const CF_FILE_RANGE* DehydrateRangeArray,
                            DWORD DehydrateRangeCount, CF_UPDATE_FLAGS UpdateFlags, USN* UpdateUsn,
                            LPOVERLAPPED Overlapped) {
    if (Overlapped || !ValidIdentity(FileIdentity, FileIdentityLength) ||
        (DehydrateRangeCount && !DehydrateRangeArray))
        return E_INVALIDARG;
    std::lock_guard guard(StateLock());
    Item item;
    ItemRecord current;
    if (HRESULT hr = PlaceholderOfHandle(FileHandle, item, current))
        return hr;
    ItemState& s = current.state;
    // The stat as it was before this call changes anything. It is needed near the end to tell an
    // earlier write by someone else from the changes made here.
    const win32::FileStat before = item.st;
    if ((UpdateFlags & CF_UPDATE_FLAG_VERIFY_IN_SYNC) && !InSyncNow(s, item.st))
        return FromWin32(ERROR_CLOUD_FILE_NOT_IN_SYNC);
    // Dropping ranges needs an in-sync file, since content changed locally may exist nowhere else.
    if (DehydrateRangeCount && (item.IsFolder() || !InSyncNow(s, item.st)))
        return FromWin32(item.IsFolder() ? ERROR_INVALID_PARAMETER : ERROR_CLOUD_FILE_NOT_IN_SYNC);
    if (FsMetadata) {
        const LONGLONG size = FsMetadata->FileSize.QuadPart;
        // A negative size leaves the length alone, and so does an equal one, which avoids a
        // pointless truncation.
        if (!item.IsFolder() && size >= 0 && static_cast<uint64_t>(size) != item.st.size) {
            ContentFile file(item);
            if (file.Fd() < 0)
                return FromWin32(file.Error());
            if (ftruncate(file.Fd(), static_cast<off_t>(size)) != 0)
                return FromWin32(win32::ErrorFromErrno(errno));
            file.KeepWriteTime(item.st);
            // Cuts the present ranges at the new size. Shrinking from 10000 to 4000 turns 0 to
            // 10000 into 0 to 4000. Growing from 4000 to 10000 adds nothing, so the new tail is
            // not counted as present.
            RemoveRange(s.present, static_cast<uint64_t>(size), UINT64_MAX);
        }
        if (DWORD e = ApplyBasicInfo(item, FsMetadata->BasicInfo, current.record))
            return FromWin32(e);
        // The ranges below are clamped against item.st.size, which must be the new size by then.
        Restat(item);
    }
    for (DWORD i = 0; i < DehydrateRangeCount; ++i) {
        const CF_FILE_RANGE& range = DehydrateRangeArray[i];
        if (BadRange(range.StartingOffset, range.Length))
            return E_INVALIDARG;
        const uint64_t begin = static_cast<uint64_t>(range.StartingOffset.QuadPart);
        const uint64_t end = RangeEnd(item, range.StartingOffset, range.Length);
        if (DWORD e = DropContent(item, begin, end))
            return FromWin32(e);
        // The record follows the disk: a range stops counting as present only after its content
        // has been dropped.
        RemoveRange(s.present, begin, end);
    }
    if (FileIdentity)
        s.identity = IdentityBytes(FileIdentity, FileIdentityLength);
    // Runs after the identity was set, so the remove flag wins if both are given.
    if (UpdateFlags & CF_UPDATE_FLAG_REMOVE_FILE_IDENTITY)
        s.identity.clear();
    if (UpdateFlags & CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION)
        s.populationDisabled = true;
    // If both population flags are given, enabling wins because it is tested last.
    if (UpdateFlags & CF_UPDATE_FLAG_ENABLE_ON_DEMAND_POPULATION)
        s.populationDisabled = false;
    Restat(item);
    // The provider's own change is no write of the content; the in-sync mark stays as it was
    // unless the flags change it.
    if (!ContentWritten(s, before))
        NoteContent(s, item.st);
    if (UpdateFlags & CF_UPDATE_FLAG_MARK_IN_SYNC)
        MarkInSync(s, item.st);
    // Tested after the mark flag, so clearing wins when both are given.
    if (UpdateFlags & CF_UPDATE_FLAG_CLEAR_IN_SYNC)
        s.inSync = false;
    if (DWORD e = WriteItem(item, current))
        return FromWin32(e);
    // Needs non-zero attributes, as zero means no change. It can lift read-only as well as set it,
    // and it follows the record write.
    if (FsMetadata && FsMetadata->BasicInfo.FileAttributes && Restat(item))
        if (DWORD e = win32::meta::ApplyReadOnlyMode(
                item.posix, item.st, FsMetadata->BasicInfo.FileAttributes & FILE_ATTRIBUTE_READONLY))
            return FromWin32(e);
    if (UpdateUsn)
        *UpdateUsn = 0;
    return S_OK;
}

// Makes a placeholder an ordinary item again. A file is hydrated in full first, because the reset
// state no longer says which parts are missing and a hole would pass for real zeros.
HRESULT CfRevertPlaceholder(HANDLE FileHandle, CF_REVERT_FLAGS RevertFlags, LPOVERLAPPED Overlapped) {
    if (Overlapped || RevertFlags != CF_REVERT_FLAG_NONE)
        return E_INVALIDARG;
    Item item;
    ItemRecord current;
    if (HRESULT hr = ReadPlaceholder(FileHandle, item, current))
        return hr;
    const cftest::ProgramProcess self = ThisProcess();
    // The state lock is not held during hydration, which can wait up to the request timeout. If it
    // fails, the item stays a placeholder.
    if (!item.IsFolder())
        if (NTSTATUS status = HydrateRange(item, 0, item.st.size, &self, kRequestTimeoutMs, false))
            return FromWin32(Win32FromStatus(status));
    std::lock_guard guard(StateLock());
    // Read again because the record may have changed while the lock was free. Writing back the
    // first copy would lose those changes, and the item may have stopped being a placeholder.
    if (HRESULT hr = PlaceholderOfHandle(FileHandle, item, current))
        return hr;
    // The properties are carried across the reset. Everything else, such as identity, pin state
    // and present ranges, goes back to its default.
    auto properties = std::move(current.state.properties);
    current.state = ItemState();
    current.state.properties = std::move(properties);
    if (DWORD e = WriteItem(item, current))
        return FromWin32(e);
    return S_OK;
}

// Fills the fixed part of the structure and then as much of the identity as fits. The return value
// tells the caller whether the identity was cut.
HRESULT CfGetPlaceholderInfo(HANDLE FileHandle, CF_PLACEHOLDER_INFO_CLASS InfoClass, PVOID InfoBuffer,
                             DWORD InfoBufferLength, PDWORD ReturnedLength) {
    if (ReturnedLength)
        *ReturnedLength = 0;
    if (InfoClass != CF_PLACEHOLDER_INFO_STANDARD || (!InfoBuffer && InfoBufferLength))
        return E_INVALIDARG;
    Item item;
    ItemRecord current;
    if (HRESULT hr = ReadPlaceholder(FileHandle, item, current))
        return hr;
    // Size of everything before the variable-length identity. A smaller buffer is refused, which
    // also keeps the subtraction for the remaining room from wrapping.
    constexpr DWORD kFixed = offsetof(CF_PLACEHOLDER_STANDARD_INFO, FileIdentity);
    if (InfoBufferLength < kFixed)
        return FromWin32(ERROR_INSUFFICIENT_BUFFER);
    const ItemState& s = current.state;
    const bool inSync = InSyncNow(s, item.st);
    auto* out = static_cast<CF_PLACEHOLDER_STANDARD_INFO*>(InfoBuffer);
    // Sum of the present ranges, not the file size: a 10000-byte file with only 0 to 4096 present
    // reports 4096.
    const LONGLONG onDisk = item.IsFolder() ? 0 : static_cast<LONGLONG>(PresentBytes(s.present));
    out->OnDiskDataSize.QuadPart = onDisk;
    out->ValidatedDataSize.QuadPart = onDisk;
    // Content written since the platform left it counts as modified.
    out->ModifiedDataSize.QuadPart = ContentWritten(s, item.st) ? static_cast<LONGLONG>(item.st.size) : 0;
    out->PropertiesSize.QuadPart = 0;
    out->PinState = static_cast<CF_PIN_STATE>(s.pinState);
    out->InSyncState = inSync ? CF_IN_SYNC_STATE_IN_SYNC : CF_IN_SYNC_STATE_NOT_IN_SYNC;
    out->FileId.QuadPart = static_cast<LONGLONG>(item.st.ino);
    // Stays zero if no sync root is found or its path cannot be read; neither makes the call fail.
    out->SyncRootFileId.QuadPart = 0;
    if (auto root = FindSyncRoot(item.posix, true)) {
        win32::FileStat rootStat;
        if (win32::StatPath(root->posix, true, rootStat))
            out->SyncRootFileId.QuadPart = static_cast<LONGLONG>(rootStat.ino);
    }
    // The full length is reported even when fewer bytes are copied, so the caller can work out the
    // buffer needed for a second call.
    out->FileIdentityLength = static_cast<DWORD>(s.identity.size());
    const DWORD room = InfoBufferLength - kFixed;
    // With a 40-byte identity and room for 16, 16 bytes are copied, the returned length is the
    // fixed part plus 16, and the answer is ERROR_MORE_DATA.
    const DWORD copied = std::min<DWORD>(room, static_cast<DWORD>(s.identity.size()));
    std::memcpy(out->FileIdentity, s.identity.data(), copied);
    if (ReturnedLength)
        *ReturnedLength = kFixed + copied;
    return copied < s.identity.size() ? FromWin32(ERROR_MORE_DATA) : S_OK;
}

// Waits until HydrateRange has an answer for the range and turns its status into an HRESULT. The
// state lock is held only for the first read, not during the wait.
HRESULT CfHydratePlaceholder(HANDLE FileHandle, LARGE_INTEGER StartingOffset, LARGE_INTEGER Length,
                             CF_HYDRATE_FLAGS HydrateFlags, LPOVERLAPPED Overlapped) {
    if (Overlapped || HydrateFlags != CF_HYDRATE_FLAG_NONE || BadRange(StartingOffset, Length))
        return E_INVALIDARG;
    Item item;
    ItemRecord current;
    if (HRESULT hr = ReadPlaceholder(FileHandle, item, current))
        return hr;
    // A folder has no content to fetch, so this is a success, whereas CfDehydratePlaceholder
    // refuses folders.
    if (item.IsFolder())
        return S_OK;
    const uint64_t begin = static_cast<uint64_t>(StartingOffset.QuadPart);
    const cftest::ProgramProcess self = ThisProcess();
    NTSTATUS status =
        HydrateRange(item, begin, RangeEnd(item, StartingOffset, Length), &self, kRequestTimeoutMs, false);
    return status ? FromWin32(Win32FromStatus(status)) : S_OK;
}

HRESULT CfDehydratePlaceholder(HANDLE FileHandle, LARGE_INTEGER StartingOffset, LARGE_INTEGER Length,
                               CF_DEHYDRATE_FLAGS DehydrateFlags, LPOVERLAPPED Overlapped) {
    // The background flag is accepted but changes nothing: the content is dropped before the call
    // returns.
    if (Overlapped || (DehydrateFlags & ~CF_DEHYDRATE_FLAG_BACKGROUND) || BadRange(StartingOffset, Length))
        return E_INVALIDARG;
    std::lock_guard guard(StateLock());
    Item item;
    ItemRecord current;
    if (HRESULT hr = PlaceholderOfHandle(FileHandle, item, current))
        return hr;
    if (item.IsFolder())
        return E_INVALIDARG;
    // Placed after the argument and handle checks, so a call refused by them does not use up a
    // failure set by a test.
    if (const HRESULT failed = TakeCallFailure(cftest::PlaceholderCall::Dehydrate); failed != S_OK)
        return failed;
    ItemState& s = current.state;
    // A file not in sync may hold the only copy of a change, so its content must not be dropped.
    if (!InSyncNow(s, item.st))
        return FromWin32(ERROR_CLOUD_FILE_NOT_IN_SYNC);
    const uint64_t begin = static_cast<uint64_t>(StartingOffset.QuadPart);
    const uint64_t end = RangeEnd(item, StartingOffset, Length);
    if (DWORD e = DropContent(item, begin, end))
        return FromWin32(e);
    // If DropContent fails, this is not reached and the stored record still lists the range as
    // present.
    RemoveRange(s.present, begin, end);
    if (DWORD e = WriteItem(item, current))
        return FromWin32(e);
    return S_OK;
}

HRESULT CfSetPinState(HANDLE FileHandle, CF_PIN_STATE PinState, CF_SET_PIN_FLAGS PinFlags,
                      LPOVERLAPPED Overlapped) {
    // The cast makes a negative value a very large one, so a single comparison refuses both ends
    // of the range.
    if (Overlapped || PinFlags != CF_SET_PIN_FLAG_NONE || static_cast<DWORD>(PinState) > CF_PIN_STATE_INHERIT)
        return E_INVALIDARG;
    std::lock_guard guard(StateLock());
    Item item;
    ItemRecord current;
    if (HRESULT hr = PlaceholderOfHandle(FileHandle, item, current))
        return hr;
    // Only the stored state of this one item changes. Nothing is hydrated or dehydrated here, and
    // the children of a folder are not visited.
    current.state.pinState = PinState;
    DWORD e = WriteItem(item, current);
    return e ? FromWin32(e) : S_OK;
}

HRESULT CfSetInSyncState(HANDLE FileHandle, CF_IN_SYNC_STATE InSyncState, CF_SET_IN_SYNC_FLAGS InSyncFlags,
                         USN* InSyncUsn) {
    if (InSyncFlags != CF_SET_IN_SYNC_FLAG_NONE ||
        (InSyncState != CF_IN_SYNC_STATE_IN_SYNC && InSyncState != CF_IN_SYNC_STATE_NOT_IN_SYNC))
        return E_INVALIDARG;
    // Taken before the handle is looked at, so here even a call with a bad handle uses up one of
    // the failures set.
    if (const HRESULT failed = TakeCallFailure(cftest::PlaceholderCall::SetInSyncState); failed != S_OK)
        return failed;
    std::lock_guard guard(StateLock());
    Item item;
    ItemRecord current;
    if (HRESULT hr = PlaceholderOfHandle(FileHandle, item, current))
        return hr;
    if (InSyncState == CF_IN_SYNC_STATE_IN_SYNC)
        MarkInSync(current.state, item.st);
    else
        current.state.inSync = false;
    if (DWORD e = WriteItem(item, current))
        return FromWin32(e);
    if (InSyncUsn)
        *InSyncUsn = 0;
    return S_OK;
}

namespace cftest {

// Returns a copy made under the lock, so the caller can go through it while further creations are
// logged.
std::vector<PlaceholderCreation> PlaceholderCreations() {
    std::lock_guard guard(TheCreations().lock);
    return TheCreations().seen;
}

// Replaces what was set before for this call and does not add to its count. Passing S_OK cancels
// it whatever the count says.
void FailPlaceholderCalls(PlaceholderCall call, HRESULT hr, int count) {
    const int i = static_cast<int>(call);
    CallFailures& f = TheCallFailures();
    std::lock_guard guard(f.lock);
    f.hr[i] = hr;
    f.remaining[i] = hr == S_OK ? 0 : count;
}

// Stores the value without the range check of CfSetPinState, so a test can put a state in the
// record that the public call would refuse. It answers false if the path cannot be resolved, the
// item is no placeholder or the write fails.
bool SetRawPinState(const std::wstring& path, DWORD pinState) {
    Item item;
    if (ItemOfPath(path, item))
        return false;
    std::lock_guard guard(StateLock());
    ItemRecord current = ReadItem(item);
    if (!current.state.placeholder)
        return false;
    current.state.pinState = pinState;
    return WriteItem(item, current) == ERROR_SUCCESS;
}

} // namespace cftest
