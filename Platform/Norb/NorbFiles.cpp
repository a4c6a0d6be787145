// Files and folders of a tree: opening (behind the open forms of Common/NorbOpenForms),
// reading and writing, attributes and times, and listings, through the file-access
// library's file objects.
#include "NorbEngine.h"
#include "NorbOpenForms.h"

#include "Ostra.h"
#include "Text.h"

#include <memory>
#include <new>
#include <vector>

using namespace norb;

namespace {

// The library fills a record of its own per call; one per thread is kept, as records are
// large and the copy out takes only the fields asked for.
OstraFileInformation* Scratch() {
    thread_local std::unique_ptr<OstraFileInformation> scratch;
    if (!scratch)
        scratch.reset(new (std::nothrow) OstraFileInformation());
    return scratch.get();
}

// The library names a NAS item by its URL and a NAS folder with a trailing "/"; a NAS
// tree's callers know its items by their NAS paths, and a name never holds a separator.
std::wstring NasText(const Tree& tree, const WCHAR* text, bool name) {
    std::wstring out = text;
    const std::wstring prefix = name ? std::wstring() : tree.UrlPrefix();
    if (!name && out.size() >= prefix.size() &&
        win32::EqualsNoCase(std::wstring_view(out).substr(0, prefix.size()), prefix))
        out.erase(0, prefix.size());
    if (name && !out.empty() && out.back() == L'/')
        out.pop_back();
    return out;
}

void CopyInfo(const OstraFileInformation& from, DWORD flags, NorbFileInfo& to, const Tree& tree) {
    if (flags & NORB_INFO_PATH) {
        if (tree.nas)
            CopyText(to.szPathName, NasText(tree, from.szPathName, false));
        else
            CopyText(to.szPathName, from.szPathName);
    }
    if (flags & NORB_INFO_NAME) {
        if (tree.nas)
            CopyText(to.szName, NasText(tree, from.szName, true));
        else
            CopyText(to.szName, from.szName);
    }
    if (flags & NORB_INFO_DISPLAY_NAME)
        CopyText(to.szDisplayName, from.szDisplayName);
    if (flags & NORB_INFO_ICONS) {
        to.nSmallIconIndex = from.nSmallIconIndex;
        to.nOpenIconIndex = from.nOpenIconIndex;
    }
    if (flags & NORB_INFO_ACCESS_RIGHT)
        to.nAccessRight = from.nAccessRight;
    if (flags & NORB_INFO_SHELL)
        to.dwSFAttributes = from.dwSFAttributes;
    if (flags & NORB_INFO_ATTRIBUTES)
        to.dwAttributes = from.dwAttributes;
    if (flags & NORB_INFO_TIMES) {
        to.ftCreationTime = from.ftCreationTime;
        to.ftLastAccessTime = from.ftLastAccessTime;
        to.ftLastWriteTime = from.ftLastWriteTime;
    }
    if (flags & NORB_INFO_SIZE)
        to.llFileSize = from.llFileSize;
    if (flags & NORB_INFO_SHARE) {
        CopyText(to.szShareID, from.szOrvelShareID);
        to.nFolderType = from.nOrvelType;
    }
    if (flags & NORB_INFO_PRIVILEGE)
        to.nPrivilege = from.nPrivilegeEx;
    if (flags & NORB_INFO_HAVE_CHILD)
        to.bHaveChild = from.bHaveChild;
    // An unknown right (-1: the NAS could not be asked) allows nothing.
    if ((flags & NORB_INFO_SHELL_REQUEST) && tree.nas)
        to.bShellRequest = from.nPrivilegeEx > 0 ? 1 : 0;
    to.nVersioning = from.nVersioningSupport;
    to.nMaxFileList = from.nMaxFileList;
}

// A listing reports only what it is asked for; what an earlier call left in the
// thread's record must not pass for this entry's.
void ClearScratch(OstraFileInformation& info) {
    info.szPathName[0] = info.szName[0] = info.szDisplayName[0] = L'\0';
    info.szOrvelShareID[0] = L'\0';
    info.nSmallIconIndex = info.nOpenIconIndex = info.nAccessRight = 0;
    info.dwSFAttributes = info.dwAttributes = 0;
    info.bHaveChild = info.nPrivilegeEx = info.nVersioningSupport = info.nMaxFileList = 0;
    info.ftCreationTime = info.ftLastAccessTime = info.ftLastWriteTime = FILETIME{};
    info.llFileSize = 0;
    info.nOrvelType = 0;
}

// What the NAS answers for an item's own right; the library asks it only with the
// attributes beside it.
constexpr DWORD kOstraRightFlags = NORB_INFO_PRIVILEGE | NORB_INFO_ATTRIBUTES;
// The listing field of a NAS folder's access right, as the library's NAS side names it.
constexpr DWORD kNasAccessRightField = 0x001;

// The library's NAS folder objects describe nothing when they are opened: the fields
// asked for are read from the open folder, and its own right from the NAS's listing of
// its parent.
int DescribeNasFolder(const Tree& tree, CVFile* folder, const OpenRequest& r, DWORD infoFlags,
                      OstraFileInformation& info) {
    const int code = OstraGetFileInformation(folder, infoFlags, r.cancel, &info);
    if (code != 0)
        return code;
    info.nPrivilegeEx = -1;
    if (r.infoFlags & (NORB_INFO_PRIVILEGE | NORB_INFO_SHELL_REQUEST)) {
        auto right = std::unique_ptr<OstraFileInformation>(new (std::nothrow) OstraFileInformation());
        if (!right)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (OstraGetPathInformation(tree.connection, tree.PathFlags(), kNasAccessRightField,
                                    tree.LibraryPath(r.path).c_str(), r.caseCheck, r.slave, r.cancel,
                                    right.get()) == 0)
            info.nPrivilegeEx = right->nAccessRight;
    }
    return 0;
}

std::shared_ptr<File> FileOf(HANDLE handle) {
    return handle ? Files().Find(handle) : nullptr;
}

// Reading and writing check the same things before a byte moves.
template <class Buffer, class Io>
int Transfer(HANDLE handle, Buffer buffer, DWORD count, DWORD* done, Io io) {
    if (!done)
        return ERROR_INVALID_PARAMETER;
    *done = 0;
    const std::shared_ptr<File> file = FileOf(handle);
    if (!file)
        return ERROR_INVALID_HANDLE;
    if (count == 0)
        return 0;
    if (!buffer)
        return ERROR_INVALID_PARAMETER;
    return io(file->file, buffer, count, done);
}

} // namespace

int norb::OpenEntry(const OpenRequest& r) {
    const std::shared_ptr<Tree> tree = TreeOf(r.connection);
    std::wstring normal;
    if (DWORD e = ResolvePath(tree, r.path, normal))
        return static_cast<int>(e);

    // The library makes a folder object for the list-folder right and a file object
    // otherwise; for files that bit means reading.
    DWORD access = r.access;
    DWORD flags = r.flags;
    // The library empties an existing folder that is opened with CREATE_ALWAYS; an open
    // never throws away what a folder holds.
    const DWORD disposition = r.directory && r.disposition == CREATE_ALWAYS ? OPEN_ALWAYS : r.disposition;
    if (r.directory) {
        access |= FILE_LIST_DIRECTORY;
        flags |= FILE_FLAG_BACKUP_SEMANTICS;
    } else if (access & FILE_LIST_DIRECTORY) {
        access = (access & ~static_cast<DWORD>(FILE_LIST_DIRECTORY)) | GENERIC_READ;
    }
    // Only looking an item up (no data access) must still find it: the library binds a
    // name it was not asked to describe without looking at the disk.
    const bool lookUp = r.openSwitch == 0;
    DWORD infoFlags = (r.info ? r.infoFlags : 0) | (lookUp ? NORB_INFO_ATTRIBUTES : 0);
    // The library answers a NAS item's right only with its attributes asked beside it, also
    // when the caller wants the right alone.
    if (tree->nas && (infoFlags & (NORB_INFO_SHELL_REQUEST | NORB_INFO_PRIVILEGE)))
        infoFlags |= kOstraRightFlags;
    OstraFileInformation* scratch = r.info || lookUp ? Scratch() : nullptr;
    if ((r.info || lookUp) && !scratch)
        return ERROR_NOT_ENOUGH_MEMORY;
    int existed = 0;
    CVFile* file = nullptr;
    const int code =
        OstraOpenFile(tree->connection, tree->PathFlags(), tree->LibraryPath(r.path).c_str(), access, r.share,
                      disposition, flags, infoFlags, r.caseCheck, r.slave, r.openSwitch, r.cancel, nullptr,
                      nullptr, r.cloudKind, scratch, &existed, &file);
    if (code != 0 || !file)
        return code != 0 ? code : ERROR_FILE_NOT_FOUND;
    if (r.info && tree->nas && r.directory) {
        if (const int described = DescribeNasFolder(*tree, file, r, infoFlags, *scratch)) {
            OstraCloseFile(file);
            return described;
        }
    }
    if (RenewsViewEntry(r))
        DropRecords(RecordPath(*tree, normal), false, r.directory != FALSE);
    if (r.info)
        CopyInfo(*scratch, r.infoFlags, *r.info, *tree);
    auto entry = std::make_shared<File>();
    entry->file = file;
    entry->tree = tree;
    entry->normalPath = normal;
    entry->directory = r.directory != FALSE;
    *r.out = Files().Add(std::move(entry));
    return 0;
}

NORB_API int NorbMoveFileToPath(HANDLE hFile, HANDLE hConnection, LPCWSTR lpDestPath, DWORD, BOOL bCaseCheck,
                                LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return ERROR_INVALID_HANDLE;
    const std::shared_ptr<Tree> tree = TreeOf(hConnection);
    if (!tree)
        return ERROR_INVALID_HANDLE;
    std::wstring normal;
    if (DWORD e = ResolvePath(tree, lpDestPath, normal))
        return static_cast<int>(e);
    CVFile* moving = file->file;
    const int code = OstraMoveFileToPath(&moving, tree->connection, tree->LibraryPath(lpDestPath).c_str(),
                                         MOVEFILE_COPY_ALLOWED, bCaseCheck, lpSlaveId, pbCancel);
    // The moved item comes back open; a failed move has closed the object, which the
    // handle then no longer holds.
    file->file = moving;
    if (code != 0) {
        Log(1, L"NorbMoveFileToPath(%s)(%s) failed(%d)", file->normalPath, lpDestPath, code);
        return TakenNameAnswer(code);
    }
    MoveRecords(RecordPath(*file->tree, file->normalPath), RecordPath(*tree, normal));
    file->normalPath = normal;
    file->tree = tree;
    return 0;
}

NORB_API int NorbGetFileSize(HANDLE hFile, LONG* pbCancel, LONGLONG* pllSize) {
    if (!pllSize)
        return ERROR_INVALID_PARAMETER;
    *pllSize = 0;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return ERROR_INVALID_HANDLE;
    return OstraGetFileSize(file->file, pbCancel, pllSize);
}

NORB_API int NorbReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD dwCount, DWORD* pdwRead) {
    return Transfer(hFile, lpBuffer, dwCount, pdwRead, OstraReadFile);
}

NORB_API int NorbWriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD dwCount, DWORD* pdwWritten) {
    return Transfer(hFile, lpBuffer, dwCount, pdwWritten, OstraWriteFile);
}

NORB_API HANDLE NorbGetFileHandle(HANDLE hFile) {
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return nullptr;
    const HANDLE handle = OstraGetFileHandle(file->file);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

NORB_API int NorbSetFilePointer(HANDLE hFile, LONGLONG llDistance, DWORD dwMoveMethod) {
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return ERROR_INVALID_HANDLE;
    LONGLONG position = llDistance;
    return OstraSetFilePointer(file->file, &position, dwMoveMethod);
}

NORB_API int NorbEndofFile(HANDLE hFile) {
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return ERROR_INVALID_HANDLE;
    if (file->directory)
        return ERROR_NOT_SUPPORTED;
    return OstraSetEndofFile(file->file);
}

NORB_API int NorbGetFileAccessRight(HANDLE hFile, LONG* pbCancel, int32_t* pRight) {
    if (!pRight)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return ERROR_INVALID_HANDLE;
    int right = 0;
    const int code = OstraGetFileAccessRight(file->file, pbCancel, &right);
    if (code == 0)
        *pRight = right;
    return code;
}

int norb::CopyOpenFile(const CopyRequest& r) {
    const std::shared_ptr<File> source = FileOf(r.source);
    if (!source || !source->file)
        return ERROR_INVALID_HANDLE;
    const std::shared_ptr<Tree> tree = TreeOf(r.destConnection);
    std::wstring normal;
    if (DWORD e = ResolvePath(tree, r.path, normal))
        return static_cast<int>(e);
    // The library copies from the file's position on; a copy is of the whole file.
    LONGLONG start = 0;
    OstraSetFilePointer(source->file, &start, FILE_BEGIN);
    int code = 0;
    BOOL taken = FALSE;
    if (!tree->nas && !source->tree->nas) {
        code = OstraCopyFileToPath(source->file, tree->connection, tree->LibraryPath(r.path).c_str(),
                                   r.progress, r.context, r.cancel, r.flags, r.caseCheck, r.slave, nullptr);
    } else if ((r.flags & 0x1) &&
               NorbIsPathPresent(r.destConnection, 2, r.path, FALSE, r.caseCheck, r.slave, r.cancel,
                                 &taken) == 0 &&
               taken) {
        code = ERROR_FILE_EXISTS;
    } else {
        // To or from a NAS the transfer goes as a job's does: through a temporary file in the
        // destination's folder, which takes the final name once it is whole.
        const std::wstring path = r.path;
        const size_t cut = path.find_last_of(tree->nas ? L"/" : L"\\");
        const std::wstring folder =
            cut == std::wstring::npos ? std::wstring() : path.substr(0, cut ? cut : 1);
        LONGLONG size = 0;
        FILETIME creation{}, access{}, write{};
        code = OstraGetFileSize(source->file, r.cancel, &size);
        if (code == 0)
            code = OstraGetFileTime(source->file, &creation, &access, &write, r.cancel);
        std::vector<WCHAR> temp(NORB_RESUME_NAME_CHARS, L'\0');
        if (code == 0)
            code = OstraCopyandMoveFileToPath(source->file, tree->connection, folder.c_str(), temp.data(),
                                              tree->LibraryPath(r.path).c_str(), nullptr, 0, r.progress,
                                              r.context, nullptr, r.cancel, 0, size, creation, access, write,
                                              r.slave, nullptr, nullptr, 0);
    }
    if (code != 0) {
        Log(1, L"NorbFileCopyToPath(%s)(%s) failed(%d)", source->normalPath, r.path, code);
        return TakenNameAnswer(code);
    }
    // The new file is opened as any file of its tree is, so that every later call on it
    // (a copy back among them) names it as the tree does.
    if (r.out)
        return NorbOpenFile(r.path, 2, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            OPEN_EXISTING, 0, r.destConnection, FALSE, r.caseCheck, r.slave, nullptr, r.out);
    return 0;
}

NORB_API int NorbCloseFile(HANDLE* phFile) {
    if (!phFile || !*phFile)
        return 0;
    const std::shared_ptr<File> file = Files().Remove(*phFile);
    *phFile = nullptr;
    if (!file)
        return ERROR_INVALID_HANDLE;
    if (!file->file)
        return 0;
    const int code = OstraCloseFile(file->file);
    if (code != 0)
        Log(1, L"NorbCloseFile(%s) failed(%d)", file->normalPath, code);
    return code;
}

NORB_API int NorbGetFileAttributes(HANDLE hFile, DWORD* pdwAttributes) {
    if (!pdwAttributes)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file)
        return ERROR_INVALID_HANDLE;
    return OstraGetFileAttributes(file->file, pdwAttributes);
}

NORB_API int NorbSetFileAttributes(HANDLE hFile, DWORD dwAttributes) {
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file)
        return ERROR_INVALID_HANDLE;
    return OstraSetFileAttributes(file->file, dwAttributes);
}

NORB_API int NorbGetFileTime(HANDLE hFile, FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite,
                             LONG* pbCancel) {
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file)
        return ERROR_INVALID_HANDLE;
    FILETIME creation{}, access{}, write{};
    const int code = OstraGetFileTime(file->file, &creation, &access, &write, pbCancel);
    if (code != 0)
        return code;
    if (pCreation)
        *pCreation = creation;
    if (pLastAccess)
        *pLastAccess = access;
    if (pLastWrite)
        *pLastWrite = write;
    return 0;
}

NORB_API int NorbGetFileEXIFInfo(HANDLE hFile, DWORD dwKind, NorbEXIFInfo* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    *pInfo = NorbEXIFInfo{};
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return ERROR_INVALID_HANDLE;
    OstraEXIFInfo exif{};
    const int code =
        OstraGetEXIFInfo(file->file, dwKind & (NORB_EXIF_DATE_TAKEN | NORB_EXIF_DATE_WRITTEN), &exif);
    // The library answers -1 for a file that holds no readable EXIF block: no dates, which
    // is an answer, not a failure.
    if (code == -1)
        return 0;
    if (code != 0)
        return code;
    CopyText(pInfo->szDateTaken, exif.szDateTaken);
    CopyText(pInfo->szDateWritten, exif.szDateWritten);
    return 0;
}

NORB_API int NorbGetFileInformation(HANDLE hFile, DWORD dwInfoFlags, NorbFileInfo* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<File> file = FileOf(hFile);
    if (!file || !file->file)
        return ERROR_INVALID_HANDLE;
    OstraFileInformation* scratch = Scratch();
    if (!scratch)
        return ERROR_NOT_ENOUGH_MEMORY;
    ClearScratch(*scratch);
    if (const int code = OstraGetFileInformation(file->file, dwInfoFlags, nullptr, scratch))
        return code;
    CopyInfo(*scratch, dwInfoFlags, *pInfo, *file->tree);
    return 0;
}

static_assert(NORB_INFO_KIND_ONLY == OSTRA_INFO_KIND_ONLY, "a listing's flags reach the library as they are");

NORB_API int NorbFindFirstFile(HANDLE hFolder, DWORD dwInfoFlags, LPCWSTR lpPattern, int32_t nPageSize,
                               int32_t nSortMode, LONG* pbCancel, NorbFileInfo* pEntry) {
    if (!pEntry)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<File> folder = FileOf(hFolder);
    if (!folder)
        return ERROR_INVALID_HANDLE;
    if (!folder->directory)
        return ERROR_DIRECTORY;
    OstraFileInformation* scratch = Scratch();
    if (!scratch)
        return ERROR_NOT_ENOUGH_MEMORY;
    ClearScratch(*scratch);
    // A new listing of the same folder starts over.
    OstraFindClose(folder->file);
    const int code =
        OstraFindFirstFile(folder->file, dwInfoFlags, lpPattern && lpPattern[0] ? lpPattern : L"*", nPageSize,
                           nSortMode, pbCancel, scratch);
    if (code == ERROR_NOT_SUPPORTED)
        pEntry->nMaxFileList = scratch->nMaxFileList;
    if (code != 0)
        return code;
    CopyInfo(*scratch, dwInfoFlags, *pEntry, *folder->tree);
    return 0;
}

NORB_API int NorbFindNextFile(HANDLE hFolder, DWORD dwInfoFlags, int32_t nPageSize, int32_t nSortMode,
                              LONG* pbCancel, NorbFileInfo* pEntry) {
    if (!pEntry)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Cancelled(pbCancel))
        return static_cast<int>(e);
    const std::shared_ptr<File> folder = FileOf(hFolder);
    if (!folder)
        return ERROR_INVALID_HANDLE;
    OstraFileInformation* scratch = Scratch();
    if (!scratch)
        return ERROR_NOT_ENOUGH_MEMORY;
    scratch->nMaxFileList = 0;
    const int code = OstraFindNextFile(folder->file, dwInfoFlags, nPageSize, nSortMode, pbCancel, scratch);
    if (code == ERROR_NOT_SUPPORTED)
        pEntry->nMaxFileList = scratch->nMaxFileList;
    if (code != 0)
        return code;
    CopyInfo(*scratch, dwInfoFlags, *pEntry, *folder->tree);
    return 0;
}

NORB_API int NorbFindClose(HANDLE hFolder) {
    const std::shared_ptr<File> folder = FileOf(hFolder);
    if (!folder)
        return ERROR_INVALID_HANDLE;
    return OstraFindClose(folder->file);
}
