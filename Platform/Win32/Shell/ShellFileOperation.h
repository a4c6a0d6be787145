// SHFileOperationW, as far as the system uses it: copying and moving files and folder
// trees, and deleting them, to the Recycle Bin with FOF_ALLOWUNDO. The Recycle Bin is the user's
// freedesktop.org trash: an item moves into "files" of the trash folder under a name of its own, and an
// "info/<name>.trashinfo" beside it records where it came from and when, so the desktop's
// file manager can restore it. The home trash is $XDG_DATA_HOME/Trash (under TELVA_HOME
// when set); an item on another file system goes to "<top of that file system>/.Trash-<uid>".
//
// There is no one to answer a confirmation or an error box here: every operation runs as
// with FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT. An item that cannot be moved to the
// trash is left where it is (the call fails): nothing is ever deleted for good in its place.
#pragma once

#include "WinTypes.h"

#include <string>

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

typedef WORD FILEOP_FLAGS;
#define FOF_MULTIDESTFILES 0x0001
#define FOF_CONFIRMMOUSE 0x0002
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_WANTMAPPINGHANDLE 0x0020
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400
#define FOF_NOCOPYSECURITYATTRIBS 0x0800
#define FOF_NORECURSION 0x1000
#define FOF_NO_CONNECTED_ELEMENTS 0x2000
#define FOF_WANTNUKEWARNING 0x4000
#define FOF_NORECURSEREPARSE 0x8000

typedef struct _SHFILEOPSTRUCTW {
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom; // one or more paths, each zero-terminated, the list ended by a second zero
    LPCWSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

// FO_DELETE of every path of pFrom (no wildcards), in order, stopping at the first that
// fails: 0, or the Win32 error of that item (2 or 3 missing, 5 read-only or the root of a
// drive, 32 held open without delete sharing), which is also the thread's last error.
// FO_COPY and FO_MOVE of every path of pFrom to its own destination in pTo
// (FOF_MULTIDESTFILES) or into the one folder pTo names, in order, stopping at the first
// that fails, with the same answers. A folder merges into one of the same name; a file the
// destination already has stays as it is and answers ERROR_ALREADY_EXISTS (there is nobody
// to ask, and nothing is overwritten). A move to another file system copies, then deletes
// the original. With FOF_NORECURSEREPARSE a link is copied as the link itself.
// Other functions, and lists that do not pair up, answer ERROR_INVALID_PARAMETER.
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);

namespace win32test {
// The POSIX folder of the user's home trash (its "files" and "info" folders inside).
std::string TrashFolder();
} // namespace win32test
