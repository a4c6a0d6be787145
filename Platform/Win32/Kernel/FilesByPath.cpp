// The file calls that work on a path: attributes, folders, deletion, moves and links.
#include "FileObject.h"
#include "OwnMoves.h"
#include "TestHooks.h"

#include "Text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

// The bits SetFileAttributesW changes; the others it leaves as they are.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
    FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED;

bool LinkToFolder(const ResolvedPath& r) {
    FileStat target;
    return S_ISLNK(r.st.mode) && StatPath(r.posix, true, target) && S_ISDIR(target.mode);
}

// Resolves a path that must exist, with the Windows errors for the other cases. A
// trailing separator after a file is an invalid name, as on Windows.
DWORD ResolveExisting(LPCWSTR path, ResolvedPath& r) {
    if (!path)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = KnownMissing(path))
        return e;
    if (DWORD e = ResolveWindowsPath(path, r))
        return e;
    if (r.state != PathState::Exists)
        return MissingError(r);
    if (r.windows.trailingSeparator && !S_ISDIR(r.st.mode) && !LinkToFolder(r))
        return ERROR_INVALID_NAME;
    return ERROR_SUCCESS;
}

std::string ParentOf(const std::string& posix) {
    auto slash = posix.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : posix.substr(0, slash);
}

std::string NameOf(const std::string& posix) {
    return posix.substr(posix.rfind('/') + 1);
}

// The process holds its current directory open without delete sharing, as Windows does,
// so that folder cannot be removed.
bool IsCurrentDirectory(const FileStat& folder) {
    ResolvedPath cwd;
    FileStat st;
    return ResolveWindowsPath(CurrentDirectory(), cwd) == ERROR_SUCCESS && cwd.state == PathState::Exists &&
           StatPath(cwd.posix, true, st) && st.dev == folder.dev && st.ino == folder.ino;
}

// Removes a name and the record kept for it outside the item, with where that record is
// kept already known.
DWORD RemoveName(const std::string& posix, const FileStat& st, bool folder, bool inStore) {
    if ((folder ? rmdir(posix.c_str()) : unlink(posix.c_str())) != 0) {
        int err = errno;
        return err == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(err);
    }
    if (inStore && (folder || st.nlink <= 1))
        meta::DropStored(st);
    return ERROR_SUCCESS;
}

DWORD RemoveName(const std::string& posix, const FileStat& st, bool folder) {
    return RemoveName(posix, st, folder, meta::KeptInStore(posix, st));
}

// Moves a file to another file system: copy with its metadata and times, then remove the
// source. A failed copy leaves no destination behind.
DWORD MoveAcrossFileSystems(LPCWSTR source, LPCWSTR destination, const ResolvedPath& src, bool replace) {
    if (S_ISDIR(src.st.mode))
        return ERROR_NOT_SAME_DEVICE;
    if (S_ISLNK(src.st.mode)) {
        ResolvedPath dst;
        if (DWORD e = ResolveWindowsPath(destination, dst))
            return e;
        char target[PATH_MAX];
        ssize_t n = readlink(src.posix.c_str(), target, sizeof(target) - 1);
        if (n < 0)
            return ErrorFromErrno(errno);
        target[n] = '\0';
        if (replace && dst.state == PathState::Exists && unlink(dst.posix.c_str()) != 0)
            return ErrorFromErrno(errno);
        if (symlink(target, dst.posix.c_str()) != 0)
            return ErrorFromErrno(errno);
        return RemoveName(src.posix, src.st, false);
    }
    std::shared_ptr<FileObject> in, out;
    DWORD ignored;
    if (DWORD e = OpenFileObject(
            source, {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0}, in, ignored))
        return e;
    if (DWORD e = OpenFileObject(
            destination, {GENERIC_WRITE | DELETE, 0, replace ? CREATE_ALWAYS : CREATE_NEW, 0}, out, ignored))
        return e == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : e;
    CopyProgress none;
    if (DWORD e = CopyOpenFile(*in, *out, none, true)) {
        out->deleteOnClose = true;
        return e;
    }
    out.reset();
    in.reset();
    return RemoveName(src.posix, src.st, false);
}

// Puts a folder in the place of a file. rename(2) takes no folder over a file, and the
// target's name must never be missing meanwhile (a reader would see it deleted): the two
// are exchanged in one step and the file, now under the folder's old name, is removed.
DWORD ReplaceFileByFolder(const std::string& folder, const std::string& file) {
    if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (err != EINVAL && err != ENOSYS)
            return ErrorFromErrno(err);
        // A file system without exchange: the file steps aside under a name of its own
        // and comes back when the folder cannot take its place.
        const std::string aside = file + ".telva-replaced-" + std::to_string(getpid());
        if (rename(file.c_str(), aside.c_str()) != 0)
            return ErrorFromErrno(errno);
        if (rename(folder.c_str(), file.c_str()) != 0) {
            const int moveErr = errno;
            if (rename(aside.c_str(), file.c_str()) != 0) {
                // The file stays under the aside name; the error below still holds.
            }
            return ErrorFromErrno(moveErr);
        }
        return unlink(aside.c_str()) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
    }
    if (unlink(folder.c_str()) != 0) {
        // The file could not go: the exchange is undone, so that nothing is lost.
        const int err = errno;
        renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE);
        return ErrorFromErrno(err);
    }
    return ERROR_SUCCESS;
}

// The test's look at each move this process makes (win32test::OnItemMoved).
struct MoveWatch {
    std::mutex lock;
    std::shared_ptr<const std::function<void(const std::wstring&)>> hook;
};

MoveWatch& Moves() {
    static auto* watch = new MoveWatch;
    return *watch;
}

const bool kMoveWatchReset = win32test::RegisterResetHook([] { win32test::OnItemMoved(nullptr); });

} // namespace

} // namespace win32

using win32::Fail;
using win32::FileStat;
using win32::PathState;
using win32::ResolvedPath;

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    ResolvedPath r;
    if (DWORD e = win32::ResolveExisting(lpFileName, r)) {
        SetLastError(e);
        return INVALID_FILE_ATTRIBUTES;
    }
    win32::meta::WindowsInfo info;
    win32::meta::QueryPath(r.posix, r.st, info);
    return info.attributes;
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation)
        return Fail(ERROR_INVALID_PARAMETER);
    ResolvedPath r;
    if (DWORD e = win32::ResolveExisting(lpFileName, r))
        return Fail(e);
    win32::meta::WindowsInfo info;
    win32::meta::QueryPath(r.posix, r.st, info);
    auto& out = *static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(lpFileInformation);
    out.dwFileAttributes = info.attributes;
    out.ftCreationTime = info.creation;
    out.ftLastAccessTime = info.access;
    out.ftLastWriteTime = info.write;
    out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    ResolvedPath r;
    if (DWORD e = win32::ResolveExisting(lpFileName, r))
        return Fail(e);
    win32::meta::Record rec = win32::meta::CurrentRecord(r.posix, r.st);
    const DWORD wanted =
        (rec.attributes & ~win32::kSettableAttributes) | (dwFileAttributes & win32::kSettableAttributes);
    const bool readOnly = wanted & FILE_ATTRIBUTE_READONLY;
    const bool file = S_ISREG(r.st.mode);
    // The mode bits follow the read-only bit: lifted before the record is written (user
    // attributes need write permission), dropped after it.
    FileStat st = r.st;
    if (file && !readOnly) {
        if (DWORD e = win32::meta::ApplyReadOnlyMode(r.posix, st, false))
            return Fail(e);
        win32::StatPath(r.posix, false, st);
    }
    if (wanted != rec.attributes) {
        rec.attributes = wanted;
        if (DWORD e = win32::meta::WriteRecord(r.posix, st, rec))
            return Fail(e);
    }
    if (file && readOnly)
        if (DWORD e = win32::meta::ApplyReadOnlyMode(r.posix, st, true))
            return Fail(e);
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (!lpPathName)
        return Fail(ERROR_INVALID_PARAMETER);
    win32::WindowsPath given;
    if (DWORD e = win32::ParseWindowsPath(lpPathName, given))
        return Fail(e);
    ResolvedPath r;
    std::lock_guard creating(win32::NewNameLock(given.names.empty() ? L"" : given.names.back()));
    if (DWORD e = win32::ResolveParsedPath(given, r))
        return Fail(e);
    if (r.state == PathState::Exists)
        return Fail(ERROR_ALREADY_EXISTS);
    if (r.state == PathState::ParentMissing)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (DWORD e = win32::NewItemRefusedForTest(r.posix))
        return Fail(e);
    if (mkdir(r.posix.c_str(), 0777) != 0)
        return Fail(win32::ErrorFromErrno(errno, errno == ENOENT));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    ResolvedPath r;
    if (DWORD e = win32::ResolveExisting(lpPathName, r))
        return Fail(e);
    const bool link = S_ISLNK(r.st.mode);
    // A link to a folder goes as a folder does; the folder it leads to stays.
    if (link ? !win32::LinkToFolder(r) : !S_ISDIR(r.st.mode))
        return Fail(ERROR_DIRECTORY);
    if (r.IsRoot())
        return Fail(ERROR_ACCESS_DENIED);
    if (!link && win32::IsCurrentDirectory(r.st))
        return Fail(ERROR_SHARING_VIOLATION);
    // One read of the record answers both the read-only test and where it is to be dropped.
    win32::meta::Record rec;
    bool inStore = false;
    if (win32::meta::ReadRecordAndPlace(r.posix, r.st, rec, inStore) &&
        (rec.attributes & FILE_ATTRIBUTE_READONLY))
        return Fail(ERROR_ACCESS_DENIED);
    if (DWORD e = win32::share::Check(win32::share::Key::Of(r.st), win32::share::kDelete, win32::share::kAll))
        return Fail(e);
    if (DWORD e = win32::RemoveName(r.posix, r.st, !link, inStore))
        return Fail(e);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    ResolvedPath r;
    if (DWORD e = win32::ResolveExisting(lpFileName, r))
        return Fail(e);
    if (S_ISDIR(r.st.mode) || win32::LinkToFolder(r))
        return Fail(ERROR_ACCESS_DENIED);
    // One read of the record answers both the read-only test and where it is to be dropped
    // (a link that gets here leads to no folder).
    win32::meta::Record rec;
    bool inStore = false;
    const bool has = win32::meta::ReadRecordAndPlace(r.posix, r.st, rec, inStore);
    if (win32::meta::EffectiveAttributes(r.st, has ? &rec : nullptr, false) & FILE_ATTRIBUTE_READONLY)
        return Fail(ERROR_ACCESS_DENIED);
    if (DWORD e = win32::share::Check(win32::share::Key::Of(r.st), win32::share::kDelete, win32::share::kAll))
        return Fail(e);
    if (DWORD e = win32::RemoveName(r.posix, r.st, false, inStore))
        return Fail(e);
    return TRUE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

namespace {

BOOL MoveItem(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!lpExistingFileName || !lpNewFileName || (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT))
        return Fail(ERROR_INVALID_PARAMETER);
    ResolvedPath src;
    if (DWORD e = win32::ResolveExisting(lpExistingFileName, src))
        return Fail(e);
    if (src.IsRoot())
        return Fail(ERROR_ACCESS_DENIED);
    // Renaming needs delete access to the source.
    if (DWORD e =
            win32::share::Check(win32::share::Key::Of(src.st), win32::share::kDelete, win32::share::kAll))
        return Fail(e);

    win32::WindowsPath given;
    if (DWORD e = win32::ParseWindowsPath(lpNewFileName, given))
        return Fail(e);
    ResolvedPath dst;
    std::unique_lock creating(win32::NewNameLock(given.names.empty() ? L"" : given.names.back()));
    if (DWORD e = win32::ResolveParsedPath(given, dst))
        return Fail(e);
    if (dst.state == PathState::ParentMissing)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (dst.IsRoot())
        return Fail(ERROR_ACCESS_DENIED);
    const std::string givenName = win32::WideToUtf8(given.names.back());
    const std::string dstParent = win32::ParentOf(dst.posix);
    const std::string givenPath = (dstParent == "/" ? "" : dstParent) + "/" + givenName;
    // The watches of this process read the move as its own by the name it ends under.
    const win32::OwnMove own(givenPath);

    if (dst.state == PathState::Exists) {
        const bool sameItem = dst.st.dev == src.st.dev && dst.st.ino == src.st.ino;
        if (sameItem && win32::ParentOf(src.posix) == dstParent &&
            win32::EqualsNoCase(win32::Utf8ToWide(win32::NameOf(src.posix)), given.names.back())) {
            // The same name in another case: only the case changes.
            if (win32::NameOf(src.posix) == givenName)
                return TRUE;
            if (rename(src.posix.c_str(), givenPath.c_str()) != 0)
                return Fail(win32::ErrorFromErrno(errno));
            return TRUE;
        }
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING))
            return Fail(ERROR_ALREADY_EXISTS);
        // Nothing replaces a folder; a folder may replace a file.
        if (S_ISDIR(dst.st.mode))
            return Fail(ERROR_ACCESS_DENIED);
        win32::meta::WindowsInfo info;
        win32::meta::QueryPath(dst.posix, dst.st, info);
        if (info.attributes & FILE_ATTRIBUTE_READONLY)
            return Fail(ERROR_ACCESS_DENIED);
        // A target that any handle still holds cannot be replaced, whatever that handle
        // shares: delete sharing lets a file be renamed or deleted, never superseded.
        if (win32::share::IsOpen(win32::share::Key::Of(dst.st)))
            return Fail(ERROR_ACCESS_DENIED);
        if (sameItem) {
            // Two names of one file (a hard link): the source name goes.
            if (DWORD e = win32::RemoveName(src.posix, src.st, false))
                return Fail(e);
            return TRUE;
        }
        const bool inStore = win32::meta::KeptInStore(dst.posix, dst.st);
        if (S_ISDIR(src.st.mode)) {
            if (DWORD e = win32::ReplaceFileByFolder(src.posix, dst.posix))
                return Fail(e);
        } else if (rename(src.posix.c_str(), dst.posix.c_str()) != 0) {
            int err = errno;
            if (err == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED)) {
                creating.unlock();
                if (DWORD e = win32::MoveAcrossFileSystems(lpExistingFileName, lpNewFileName, src, true))
                    return Fail(e);
                return TRUE;
            }
            return Fail(win32::ErrorFromErrno(err));
        }
        if (inStore && dst.st.nlink <= 1)
            win32::meta::DropStored(dst.st);
        // The replaced name keeps the case the caller gave.
        if (win32::NameOf(dst.posix) != givenName && rename(dst.posix.c_str(), givenPath.c_str()) != 0)
            return Fail(win32::ErrorFromErrno(errno));
        return TRUE;
    }

    // Without the replace flag an item another program made at the name meanwhile stays:
    // the disk refuses the move then, as it does here for an item found there.
    int moved = -1;
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
        moved = renameat2(AT_FDCWD, src.posix.c_str(), AT_FDCWD, dst.posix.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EEXIST)
            return Fail(ERROR_ALREADY_EXISTS);
        if (moved != 0 && errno != EINVAL && errno != ENOSYS)
            moved = -2; // its own failure, told below
    }
    if (moved == -1)
        moved = rename(src.posix.c_str(), dst.posix.c_str());
    if (moved != 0) {
        int err = errno;
        if (err == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED)) {
            creating.unlock();
            if (DWORD e = win32::MoveAcrossFileSystems(lpExistingFileName, lpNewFileName, src, false))
                return Fail(e);
            return TRUE;
        }
        return Fail(win32::ErrorFromErrno(err, err == ENOENT));
    }
    return TRUE;
}

} // namespace

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!MoveItem(lpExistingFileName, lpNewFileName, dwFlags))
        return FALSE;
    std::shared_ptr<const std::function<void(const std::wstring&)>> hook;
    {
        std::lock_guard guard(win32::Moves().lock);
        hook = win32::Moves().hook;
    }
    if (hook) {
        const DWORD error = GetLastError();
        (*hook)(lpNewFileName);
        SetLastError(error);
    }
    return TRUE;
}

BOOL CreateHardLinkW(LPCWSTR lpFileName, LPCWSTR lpExistingFileName,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    ResolvedPath existing;
    if (DWORD e = win32::ResolveExisting(lpExistingFileName, existing))
        return Fail(e);
    if (S_ISDIR(existing.st.mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (!lpFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    ResolvedPath r;
    if (DWORD e = win32::ResolveWindowsPath(lpFileName, r))
        return Fail(e);
    if (r.state == PathState::Exists)
        return Fail(ERROR_ALREADY_EXISTS);
    if (r.state == PathState::ParentMissing)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (link(existing.posix.c_str(), r.posix.c_str()) != 0)
        return Fail(win32::ErrorFromErrno(errno));
    return TRUE;
}

BOOL CreateSymbolicLinkW(LPCWSTR lpSymlinkFileName, LPCWSTR lpTargetFileName, DWORD dwFlags) {
    if (!lpSymlinkFileName || !lpTargetFileName || !*lpTargetFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    ResolvedPath r;
    if (DWORD e = win32::ResolveWindowsPath(lpSymlinkFileName, r))
        return Fail(e);
    if (r.state == PathState::Exists)
        return Fail(ERROR_ALREADY_EXISTS);
    if (r.state == PathState::ParentMissing)
        return Fail(ERROR_PATH_NOT_FOUND);
    // A relative target stays relative to the link's folder; a full one is mapped. Whether
    // the link reads as a folder follows its target here, whatever the flag says.
    std::wstring_view target = lpTargetFileName;
    const bool relative =
        target[0] != L'\\' && target[0] != L'/' && !(target.size() >= 2 && target[1] == L':');
    std::string posixTarget;
    if (relative) {
        posixTarget = win32::WideToUtf8(target);
        for (auto& c : posixTarget)
            if (c == '\\')
                c = '/';
    } else {
        ResolvedPath t;
        if (DWORD e = win32::ResolveWindowsPath(target, t))
            return Fail(e);
        posixTarget = t.posix;
    }
    if (symlink(posixTarget.c_str(), r.posix.c_str()) != 0)
        return Fail(win32::ErrorFromErrno(errno));
    return TRUE;
}

namespace win32test {
void OnItemMoved(std::function<void(const std::wstring&)> hook) {
    auto& watch = win32::Moves();
    std::lock_guard guard(watch.lock);
    watch.hook =
        hook ? std::make_shared<const std::function<void(const std::wstring&)>>(std::move(hook)) : nullptr;
}
} // namespace win32test
