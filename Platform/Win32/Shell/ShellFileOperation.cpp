#include "ShellFileOperation.h"

#include "FileMetadata.h"
#include "LastError.h"
#include "PathMap.h"
#include "Places.h"
#include "ShareModes.h"
#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
    if (!lpFileOp || lpFileOp->wFunc != FO_DELETE || !lpFileOp->pFrom || !lpFileOp->pFrom[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    lpFileOp->fAnyOperationsAborted = FALSE;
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
