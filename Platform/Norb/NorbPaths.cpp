// Path questions and path changes of a tree, through the file-access library's path
// exports.
#include "NorbEngine.h"
#include "NorbPathText.h"

#include "Ostra.h"

using namespace norb;

namespace {

// The tree of the handle and the checked path; 0 or the code the call answers.
DWORD Resolve(HANDLE connection, LPCWSTR path, std::shared_ptr<Tree>& tree, std::wstring& normal) {
    tree = TreeOf(connection);
    return ResolvePath(tree, path, normal);
}

// 0 and whether the item is a folder, or the library's answer for a missing item (2, 3).
int Kind(const Tree& tree, LPCWSTR path, BOOL caseCheck, LPCWSTR slave, LONG* cancel, BOOL& directory) {
    directory = FALSE;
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

NORB_API int NorbRenamePath(LPCWSTR lpOldPath, LPCWSTR lpNewPath, HANDLE hConnection, int32_t nPathType,
                            BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, DWORD dwReserved) {
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    std::shared_ptr<Tree> tree;
    std::wstring oldNormal;
    std::wstring newNormal;
    if (DWORD e = Resolve(hConnection, lpOldPath, tree, oldNormal))
        return static_cast<int>(e);
    if (DWORD e = ResolvePath(tree, lpNewPath, newNormal))
        return static_cast<int>(e);

    BOOL directory = FALSE;
    int code = Kind(*tree, lpOldPath, bCaseCheck, lpSlaveId, pbCancel, directory);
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

    code = MoveItem(*tree, lpOldPath, lpNewPath, directory, bCaseCheck, lpSlaveId, pbCancel);
    if (code != 0) {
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
