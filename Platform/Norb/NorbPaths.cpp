// Path questions and path changes of a tree, through the file-access library's path
// exports.
#include "Files.h"
#include "NorbEngine.h"
#include "NorbJobs.h"
#include "NorbPathText.h"

#include "Ostra.h"

using namespace norb;

namespace {

// The tree of the handle and the checked path; 0 or the code the call answers.
DWORD Resolve(HANDLE connection, LPCWSTR path, std::shared_ptr<Tree>& tree, std::wstring& normal) {
    tree = TreeOf(connection);
    return ResolvePath(tree, path, normal);
}
// The same for a change not yet cancelled.
DWORD ResolveForChange(HANDLE connection, const std::wstring& path, LONG* cancel, std::shared_ptr<Tree>& tree,
                       std::wstring& normal) {
    if (DWORD e = Cancelled(cancel))
        return e;
    return Resolve(connection, path.c_str(), tree, normal);
}

// A NAS path that names a share itself ("/Public"): a share is a folder of the NAS's share
// list, which the library's folder test cannot ask about, as it has no folder part.
bool IsNasShare(const Tree& tree, LPCWSTR path) {
    if (!tree.nas)
        return false;
    const std::wstring normal = NormalNasPath(WithoutWebAddress(path ? path : L""));
    return normal.size() > 1 && normal[0] == L'/' && normal.find(L'/', 1) == std::wstring::npos;
}

// 0 and whether the item is a folder, or the library's answer for a missing item (2, 3).
int Kind(const Tree& tree, LPCWSTR path, BOOL caseCheck, LPCWSTR slave, LONG* cancel, BOOL& directory) {
    directory = FALSE;
    if (IsNasShare(tree, path)) {
        // A share the NAS lists is a folder; one it does not list is missing.
        BOOL present = FALSE;
        const int code =
            OstraIsPathPresentEx(tree.connection, tree.PathFlags(), tree.LibraryPath(path).c_str(), TRUE,
                                 caseCheck, slave, cancel, &present);
        if (code != 0)
            return code;
        if (!present)
            return ERROR_PATH_NOT_FOUND;
        directory = TRUE;
        return 0;
    }
    return OstraIsPathDirectoryEx(tree.connection, tree.PathFlags(), tree.LibraryPath(path).c_str(),
                                  caseCheck, slave, cancel, &directory);
}

// Moves an item to a free name of its tree, as a file object of the file-access library
// moved to the new path.
int MoveItem(const Tree& tree, LPCWSTR from, LPCWSTR to, BOOL directory, BOOL caseCheck, LPCWSTR slave,
             LONG* cancel) {
    CVFile* file = nullptr;
    int code = OstraOpenFile(tree.connection, tree.PathFlags(), tree.LibraryPath(from).c_str(),
                             directory ? FILE_LIST_DIRECTORY : 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, 0, caseCheck, slave, 1, cancel, nullptr, nullptr, 0,
                             nullptr, nullptr, &file);
    if (code != 0)
        return code;
    code = OstraMoveFileToPath(&file, tree.connection, tree.LibraryPath(to).c_str(), MOVEFILE_COPY_ALLOWED,
                               caseCheck, slave, cancel);
    // The moved item comes back open; a failed move has closed it.
    if (file)
        OstraCloseFile(file);
    return code;
}

// The profile of a NAS item as the library's check forms take it: its last-write time and
// size, each in two words. A folder is checked by its kind alone, but the NAS takes no
// removal without a time: a folder's is never 0.
struct ProfileWords {
    DWORD timeLow = 0, timeHigh = 0, sizeLow = 0, sizeHigh = 0;
    explicit ProfileWords(const Expected& expected) {
        ULONGLONG ticks =
            (static_cast<ULONGLONG>(expected.write.dwHighDateTime) << 32) | expected.write.dwLowDateTime;
        constexpr ULONGLONG kFirstSecond = 116444736000000000ULL + 10000000ULL;
        if (expected.folder && ticks < kFirstSecond)
            ticks = kFirstSecond;
        timeLow = static_cast<DWORD>(ticks);
        timeHigh = static_cast<DWORD>(ticks >> 32);
        const auto size = static_cast<ULONGLONG>(expected.size);
        sizeLow = static_cast<DWORD>(size);
        sizeHigh = static_cast<DWORD>(size >> 32);
    }
};

// The move of MoveItem that the NAS makes only while the item is what `expected` says. The
// item is named without the presence question: the check answers for it.
int MoveItemChecked(const Tree& tree, LPCWSTR from, LPCWSTR to, const Expected& expected, LPCWSTR slave,
                    LONG* cancel) {
    CVFile* file = nullptr;
    int code = OstraOpenFile(
        tree.connection, tree.PathFlags(), tree.LibraryPath(from).c_str(),
        expected.folder ? FILE_LIST_DIRECTORY : 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
        FILE_FLAG_BACKUP_SEMANTICS, 0, FALSE, slave, 1, cancel, nullptr, nullptr, 0, nullptr, nullptr, &file);
    if (code != 0)
        return code;
    const ProfileWords words(expected);
    code = OstraMoveFileToPathWithCheckProfile(&file, tree.connection, tree.LibraryPath(to).c_str(),
                                               MOVEFILE_COPY_ALLOWED, words.timeLow, words.timeHigh,
                                               words.sizeLow, words.sizeHigh, expected.folder, slave, cancel);
    if (file)
        OstraCloseFile(file);
    // The NAS tells a move refused for its check as invalid data.
    return code == ERROR_INVALID_DATA ? kDestChanged : code;
}

// The rename of NorbRenamePath; with `profile` (a NAS tree) the NAS checks the old item.
int RenameChecked(HANDLE hConnection, LPCWSTR lpOldPath, LPCWSTR lpNewPath, BOOL bCaseCheck,
                  LPCWSTR lpSlaveId, LONG* pbCancel, const Expected* profile) {
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    std::shared_ptr<Tree> tree;
    std::wstring oldNormal;
    std::wstring newNormal;
    if (DWORD e = Resolve(hConnection, lpOldPath, tree, oldNormal))
        return static_cast<int>(e);
    if (DWORD e = ResolvePath(tree, lpNewPath, newNormal))
        return static_cast<int>(e);
    if (!tree->nas)
        profile = nullptr;

    BOOL directory = profile && profile->folder ? TRUE : FALSE;
    int code = profile ? 0 : Kind(*tree, lpOldPath, bCaseCheck, lpSlaveId, pbCancel, directory);
    if (code != 0)
        return code;
    // Another item under the new name stops the rename; the same item under a name that
    // differs only in case is renamed.
    if (!win32::EqualsNoCase(oldNormal, newNormal)) {
        BOOL targetDirectory = FALSE;
        const int target = Kind(*tree, lpNewPath, FALSE, lpSlaveId, pbCancel, targetDirectory);
        if (target == 0)
            return ERROR_FILE_EXISTS;
        if (!Missing(target))
            return target;
    }

    code = profile ? MoveItemChecked(*tree, lpOldPath, lpNewPath, *profile, lpSlaveId, pbCancel)
                   : MoveItem(*tree, lpOldPath, lpNewPath, directory, bCaseCheck, lpSlaveId, pbCancel);
    if (code != 0 && code != kDestChanged) {
        // The move itself may have been made before the moved item was opened again.
        BOOL moved = FALSE;
        if (Missing(Kind(*tree, lpOldPath, FALSE, lpSlaveId, nullptr, moved)) &&
            Kind(*tree, lpNewPath, FALSE, lpSlaveId, nullptr, moved) == 0)
            code = 0;
    }
    if (code != 0) {
        Log(1, L"NorbRenamePath(%s)(%s) failed(%d)", lpOldPath, lpNewPath, code);
        return code;
    }
    MoveRecords(RecordPath(*tree, oldNormal), RecordPath(*tree, newNormal));
    return 0;
}

} // namespace

namespace {

// The presence question of both forms: `physical` asks the library for the path as the NAS
// stores it, without its team-folder mapping.
int Presence(bool physical, HANDLE hConnection, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck,
             LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) {
    if (!pbPresent)
        return ERROR_INVALID_PARAMETER;
    *pbPresent = FALSE;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    // Asked for every mark of every entry a scan meets: a local tree's path goes to the
    // library as it is given, with no normal form or copy made of it.
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    std::wstring normal;
    if (DWORD e = tree->nas ? CheckNasTreePath(lpPath, tree->normalRoot, normal)
                            : CheckTreePath(lpPath, tree->normalRoot))
        return static_cast<int>(e);
    const std::wstring nasPath = tree->nas ? tree->LibraryPath(lpPath) : std::wstring();
    BOOL present = FALSE;
    const auto ask = physical ? OstraIsPhyPathPresentEx : OstraIsPathPresentEx;
    const int code = ask(tree->connection, tree->PathFlags(), tree->nas ? nasPath.c_str() : lpPath,
                         bDirectory, bCaseCheck, lpSlaveId, pbCancel, &present);
    if (code != 0)
        return code;
    *pbPresent = present ? TRUE : FALSE;
    return 0;
}

} // namespace

NORB_API int NorbIsPathPresent(HANDLE hConnection, int32_t, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck,
                               LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) {
    return Presence(false, hConnection, lpPath, bDirectory, bCaseCheck, lpSlaveId, pbCancel, pbPresent);
}

NORB_API int NorbIsPhyPathPresent(HANDLE hConnection, int32_t, LPCWSTR lpPath, BOOL bDirectory,
                                  BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) {
    return Presence(true, hConnection, lpPath, bDirectory, bCaseCheck, lpSlaveId, pbCancel, pbPresent);
}

NORB_API int NorbIsPathDirectory(HANDLE hConnection, int32_t nPathType, LPCWSTR lpPath, BOOL bCaseCheck,
                                 LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbDirectory) {
    if (!pbDirectory)
        return ERROR_INVALID_PARAMETER;
    *pbDirectory = FALSE;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    std::shared_ptr<Tree> tree;
    std::wstring normal;
    if (DWORD e = Resolve(hConnection, lpPath, tree, normal))
        return static_cast<int>(e);
    BOOL directory = FALSE;
    const int code = Kind(*tree, lpPath, bCaseCheck, lpSlaveId, pbCancel, directory);
    if (code != 0)
        return code;
    *pbDirectory = directory ? TRUE : FALSE;
    return 0;
}

NORB_API int NorbDeleteFileByPath(HANDLE hConnection, LPCWSTR lpPath, BOOL bFlag, LPCWSTR lpSlaveId,
                                  LONG* pbCancel) {
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    std::shared_ptr<Tree> tree;
    std::wstring normal;
    if (DWORD e = Resolve(hConnection, lpPath, tree, normal))
        return static_cast<int>(e);
    std::wstring folder;
    const bool contents = IsContentsPath(lpPath, folder);
    const std::wstring target = contents ? folder : std::wstring(lpPath);
    if (contents)
        normal = tree->nas ? NormalNasPath(folder) : NormalPath(folder);

    // The library's deletion answers 0 for a missing item; callers are told it was not
    // there.
    BOOL directory = FALSE;
    int code = Kind(*tree, target.c_str(), FALSE, lpSlaveId, pbCancel, directory);
    if (code != 0)
        return code;
    if (contents && !directory)
        return ERROR_DIRECTORY;
    const bool wasFolder = directory != FALSE;
    code = OstraDeleteFileByPath(tree->connection, tree->LibraryPath(lpPath).c_str(), FALSE, lpSlaveId, FALSE,
                                 pbCancel);
    // The NAS may answer a refusal it does not name as done: an item still there is never
    // reported gone. A local tree's deletion (no case test, no recycle bin) answers 0 only
    // once the item's name is removed, so it is not looked at again.
    if (code == 0 && !contents && tree->nas &&
        Kind(*tree, target.c_str(), FALSE, lpSlaveId, nullptr, directory) == 0)
        code = ERROR_ACCESS_DENIED;
    if (code != 0) {
        Log(1, L"NorbDeleteFileByPath(%s) failed(%d)", lpPath, code);
        if (contents || directory)
            DropRecords(RecordPath(*tree, normal), contents); // part of it may be gone
        return code;
    }
    DropRecords(RecordPath(*tree, normal), contents, wasFolder);
    return 0;
}

NORB_API int NorbRenamePath(LPCWSTR lpOldPath, LPCWSTR lpNewPath, HANDLE hConnection, int32_t,
                            BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, DWORD) {
    return RenameChecked(hConnection, lpOldPath, lpNewPath, bCaseCheck, lpSlaveId, pbCancel, nullptr);
}

namespace norb {

int RenameItem(HANDLE tree, const std::wstring& from, const std::wstring& to, const Expected* profile,
               LPCWSTR slave, LONG* cancel) {
    return RenameChecked(tree, from.c_str(), to.c_str(), FALSE, slave, cancel, profile);
}

int RemoveItem(HANDLE hConnection, const std::wstring& path, bool folder, const Expected* profile,
               LPCWSTR slave, LONG* cancel) {
    std::shared_ptr<Tree> tree;
    std::wstring normal;
    if (DWORD e = ResolveForChange(hConnection, path, cancel, tree, normal))
        return static_cast<int>(e);
    const std::wstring library = tree->LibraryPath(path.c_str());
    int code = 0;
    if (profile && tree->nas) {
        const ProfileWords words(*profile);
        code = OstraDeleteFileByPathWithCheckProfile(tree->connection, library.c_str(), words.timeLow,
                                                     words.timeHigh, words.sizeLow, words.sizeHigh, folder,
                                                     slave, cancel);
        // The NAS tells a removal refused for its check as invalid data.
        if (code == ERROR_INVALID_DATA)
            code = kDestChanged;
    } else {
        code = OstraDeleteFileByPath(tree->connection, library.c_str(), FALSE, slave, FALSE, cancel);
    }
    // The NAS may answer a refusal it does not name as done: an item still there is never
    // reported gone.
    BOOL directory = FALSE;
    if (code == 0 && tree->nas && Kind(*tree, path.c_str(), FALSE, slave, nullptr, directory) == 0)
        code = ERROR_ACCESS_DENIED;
    if (code != 0 && !Missing(static_cast<DWORD>(code))) {
        Log(1, L"RemoveItem(%s) failed(%d)", path, code);
        if (folder && code != kDestChanged)
            DropRecords(RecordPath(*tree, normal), false); // part of it may be gone
        return code;
    }
    DropRecords(RecordPath(*tree, normal), false, folder);
    return code;
}

bool LocalTreePath(HANDLE hConnection, const std::wstring& path) {
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    std::wstring normal;
    return tree && !tree->nas && !tree->peer && ResolvePath(tree, path.c_str(), normal) == 0;
}

int RemoveEmptyFolder(HANDLE hConnection, const std::wstring& path, LPCWSTR, LONG* cancel) {
    std::shared_ptr<Tree> tree;
    std::wstring normal;
    if (DWORD e = ResolveForChange(hConnection, path, cancel, tree, normal))
        return static_cast<int>(e);
    if (tree->nas || tree->peer)
        return ERROR_NOT_SUPPORTED;
    if (!RemoveDirectoryW(tree->LibraryPath(path.c_str()).c_str())) {
        const int code = static_cast<int>(GetLastError());
        if (!Missing(static_cast<DWORD>(code)))
            return code;
    }
    DropRecords(RecordPath(*tree, normal), false, true);
    return 0;
}

} // namespace norb
