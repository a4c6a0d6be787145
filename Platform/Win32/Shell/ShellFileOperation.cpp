#include "ShellFileOperation.h"

#include "FileMetadata.h"
#include "LastError.h"
#include "PathMap.h"
#include "Places.h"
#include "ShareModes.h"
#include "Text.h"
#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using win32::FileStat;
using win32::ResolvedPath;

// Every item of a tree that another open keeps from being deleted: 0 or 32. Links are
// not followed.
DWORD CheckTreeReleased(const std::string& posix, const FileStat& st, int depth = 0) {
    if (DWORD e = win32::share::Check(win32::share::Key::Of(st), win32::share::kDelete, win32::share::kAll))
        return e;
    if (!S_ISDIR(st.mode) || depth > 256)
        return 0;
    DIR* dir = opendir(posix.c_str());
    if (!dir)
        return 0;
    DWORD result = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FileStat child;
        const std::string path = posix + "/" + name;
        if (win32::StatPath(path, false, child) && (result = CheckTreeReleased(path, child, depth + 1)) != 0)
            break;
    }
    closedir(dir);
    return result;
}

// Percent-escapes a path for the Path= line, as the desktop trash format asks (RFC 2396:
// unreserved characters and "/" stay).
std::string EscapePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '*' ||
            c == '\'' || c == '(' || c == ')')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string DeletionDate() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

std::string HomeTrash() {
    return win32::Places().localData + "/Trash";
}

// The top of the file system that holds `posix` (the last folder upwards on its device).
std::string TopOfDevice(const std::string& posix, uint64_t dev) {
    std::string top = posix;
    for (;;) {
        const size_t slash = top.rfind('/');
        if (slash == std::string::npos || top == "/")
            return top;
        const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        FileStat st;
        if (!win32::StatPath(parent, true, st) || st.dev != dev)
            return top;
        top = parent;
        if (top == "/")
            return top;
    }
}

// Moves the item into one trash folder: 0, or the errno of the failing step (EXDEV when the
// trash is on another file system). `recorded` is the Path= text.
int MoveIntoTrash(const std::string& trash, const std::string& posix, const std::string& recorded) {
    const std::string files = trash + "/files", info = trash + "/info";
    errno = 0;
    if (!win32::EnsureFolder(trash, 0700) || !win32::EnsureFolder(files, 0700) ||
        !win32::EnsureFolder(info, 0700))
        return errno ? errno : EACCES;
    FileStat st;
    if (!win32::StatPath(trash, false, st))
        return errno;
    FileStat item;
    if (!win32::StatPath(posix, false, item))
        return errno;
    if (st.dev != item.dev)
        return EXDEV;
    const std::string base = posix.substr(posix.rfind('/') + 1);
    const std::string content =
        "[Trash Info]\nPath=" + EscapePath(recorded) + "\nDeletionDate=" + DeletionDate() + "\n";
    // The info file is made first and exclusively: it reserves the name in the trash.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoPath = info + "/" + name + ".trashinfo";
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const bool written =
            write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(fd);
        const std::string target = files + "/" + name;
        struct stat taken;
        if (lstat(target.c_str(), &taken) == 0) {
            unlink(infoPath.c_str());
            continue;
        }
        if (!written || rename(posix.c_str(), target.c_str()) != 0) {
            const int err = written ? errno : EIO;
            unlink(infoPath.c_str());
            return err;
        }
        return 0;
    }
    return EEXIST;
}

DWORD Recycle(const std::string& posix, const FileStat& st) {
    int err = MoveIntoTrash(HomeTrash(), posix, posix);
    if (err != EXDEV)
        return err ? win32::ErrorFromErrno(err) : 0;
    // Another file system: its own trash folder at its top, paths recorded relative to it.
    const std::string top = TopOfDevice(posix, st.dev);
    const std::string trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(getuid());
    std::string relative = posix.substr(top == "/" ? 1 : top.size() + 1);
    err = MoveIntoTrash(trash, posix, relative);
    return err ? win32::ErrorFromErrno(err) : 0;
}

// Removes a tree for good, links as links: 0 or the first error.
DWORD RemoveTree(const std::string& posix, const FileStat& st) {
    if (S_ISDIR(st.mode)) {
        DIR* dir = opendir(posix.c_str());
        if (!dir)
            return win32::ErrorFromErrno(errno);
        DWORD result = 0;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            FileStat child;
            const std::string path = posix + "/" + name;
            if (win32::StatPath(path, false, child) && (result = RemoveTree(path, child)) != 0)
                break;
        }
        closedir(dir);
        if (result)
            return result;
    }
    const bool inStore = win32::meta::KeptInStore(posix, st);
    if ((S_ISDIR(st.mode) ? rmdir(posix.c_str()) : unlink(posix.c_str())) != 0)
        return win32::ErrorFromErrno(errno);
    if (inStore && (S_ISDIR(st.mode) || st.nlink <= 1))
        win32::meta::DropStored(st);
    return 0;
}

DWORD DeleteOne(LPCWSTR path, bool toTrash) {
    ResolvedPath r;
    if (DWORD e = win32::ResolveWindowsPath(path, r))
        return e;
    if (r.state != win32::PathState::Exists)
        return r.state == win32::PathState::LastMissing ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    if (r.IsRoot())
        return ERROR_ACCESS_DENIED;
    if (DWORD e = CheckTreeReleased(r.posix, r.st))
        return e;
    return toTrash ? Recycle(r.posix, r.st) : RemoveTree(r.posix, r.st);
}

// ---------------------------------------------------------------- copy and move

std::wstring LastName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Copies a file or a folder tree to `to`. Folders merge into a folder of the same name; a
// file the target already has is left as it is (183): nobody is there to be asked, and
// nothing is overwritten. With `linksAsLinks`, a reparse point is copied as the link
// itself instead of what it points to.
DWORD CopyItem(const std::wstring& from, const std::wstring& to, bool linksAsLinks, int depth = 0) {
    const DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (linksAsLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ResolvedPath source, target;
        if (DWORD e = win32::ResolveWindowsPath(from.c_str(), source))
            return e;
        if (DWORD e = win32::ResolveWindowsPath(to.c_str(), target))
            return e;
        if (target.state == win32::PathState::Exists)
            return ERROR_ALREADY_EXISTS;
        char link[4096];
        const ssize_t n = readlink(source.posix.c_str(), link, sizeof(link) - 1);
        if (n < 0)
            return win32::ErrorFromErrno(errno);
        link[n] = 0;
        return symlink(link, target.posix.c_str()) == 0 ? 0 : win32::ErrorFromErrno(errno);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (CopyFileW(from.c_str(), to.c_str(), TRUE))
            return 0;
        const DWORD e = GetLastError();
        return e == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : e;
    }
    if (depth > 256)
        return ERROR_BUFFER_OVERFLOW;
    if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return GetLastError();
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    DWORD result = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        result = CopyItem(from + L"\\" + name, to + L"\\" + name, linksAsLinks, depth + 1);
    } while (!result && FindNextFileW(find, &found));
    FindClose(find);
    return result;
}

DWORD MoveItem(const std::wstring& from, const std::wstring& to, bool linksAsLinks) {
    if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES)
        return ERROR_ALREADY_EXISTS;
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return 0;
    const DWORD e = GetLastError();
    if (e != ERROR_NOT_SAME_DEVICE)
        return e;
    // Another file system: the copy first, and the original only once the copy is whole.
    if (DWORD copied = CopyItem(from, to, linksAsLinks))
        return copied;
    return DeleteOne(from.c_str(), false);
}

// The items of a copy or move: each source with its destination. With FOF_MULTIDESTFILES
// the destinations pair up with the sources; otherwise pTo is the one folder they go into.
bool PairItems(const SHFILEOPSTRUCTW& op, std::vector<std::pair<std::wstring, std::wstring>>& items) {
    std::vector<std::wstring> sources, targets;
    for (LPCWSTR p = op.pFrom; *p; p += wcslen(p) + 1)
        sources.emplace_back(p);
    for (LPCWSTR p = op.pTo; p && *p; p += wcslen(p) + 1)
        targets.emplace_back(p);
    if (sources.empty() || targets.empty())
        return false;
    if (op.fFlags & FOF_MULTIDESTFILES) {
        if (targets.size() != sources.size())
            return false;
        for (size_t i = 0; i < sources.size(); ++i)
            items.emplace_back(sources[i], targets[i]);
    } else {
        if (targets.size() != 1)
            return false;
        for (const auto& source : sources)
            items.emplace_back(source, targets[0] + L"\\" + LastName(source));
    }
    return true;
}

} // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
    const bool known = lpFileOp && (lpFileOp->wFunc == FO_DELETE || lpFileOp->wFunc == FO_COPY ||
                                    lpFileOp->wFunc == FO_MOVE);
    std::vector<std::pair<std::wstring, std::wstring>> items;
    if (!known || !lpFileOp->pFrom || !lpFileOp->pFrom[0] ||
        (lpFileOp->wFunc != FO_DELETE && !PairItems(*lpFileOp, items))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    lpFileOp->fAnyOperationsAborted = FALSE;
    if (lpFileOp->wFunc != FO_DELETE) {
        const bool linksAsLinks = (lpFileOp->fFlags & FOF_NORECURSEREPARSE) != 0;
        for (const auto& [from, to] : items) {
            const DWORD e = lpFileOp->wFunc == FO_COPY ? CopyItem(from, to, linksAsLinks)
                                                       : MoveItem(from, to, linksAsLinks);
            if (e) {
                SetLastError(e);
                return static_cast<int>(e);
            }
        }
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    const bool toTrash = (lpFileOp->fFlags & FOF_ALLOWUNDO) != 0;
    for (LPCWSTR p = lpFileOp->pFrom; *p; p += wcslen(p) + 1) {
        if (DWORD e = DeleteOne(p, toTrash)) {
            SetLastError(e);
            return static_cast<int>(e);
        }
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

namespace win32test {

std::string TrashFolder() {
    return HomeTrash();
}

} // namespace win32test
