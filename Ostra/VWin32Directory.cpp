/*
 * Opens, makes, lists and removes folders on disk. Open turns the caller's name into a plain and
 * an extended path, creates or empties the folder as the disposition asks, may turn it into a
 * cloud placeholder, and then keeps a folder handle with the paths bound to the object. FindFirst
 * and FindNext share one search handle and hand their hits to ReportEntry, which points the
 * inherited shell path at the entry where shell or access fields are asked for; FindClose points
 * it back. CreatePath and RemovePath work on the path they are given, not on the folder handle.
 */
#include "VWin32Directory.h"

#include "OstraLog.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"
#include "VHelpers.h"
#include "VWin32Connection.h"

#include <cstring>

namespace {

// Compares up to the terminator, so names that merely begin with dots are kept: ".git" fails at
// its second character, "..a" at its third.
bool IsDotEntry(const WCHAR* name) {
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Looks at the last path part only: "C:\a\b " gives true, "C:\a \b" gives false. CreatePath
// therefore has to ask again for the parents it makes.
bool EndsWithSpace(const std::wstring& path) {
    std::wstring buffer;
    const std::wstring_view last = VGetLastPathPart(path.c_str(), L'\\', buffer);
    return !last.empty() && last.back() == L' ';
}

} // namespace

CVWin32Directory::~CVWin32Directory() {
    FindClose();
}

// The order matters: the folder is made or found before the handle is opened, and the paths are
// bound only once the handle exists, so an earlier error leaves the object with neither. Windows
// errors come back as positive codes; -1 is returned when a handle or a search is already held.
int CVWin32Directory::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                           DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags,
                           BOOL bCaseCheck, LPCWSTR, int, LONG* pbCancel, LPPROGRESS_ROUTINE, LPVOID,
                           int nCloudKind, OstraFileInformation* pInfo, int* pIsDirectory) {
    if (pIsDirectory)
        *pIsDirectory = 0;
    if (m_hHandle != INVALID_HANDLE_VALUE || m_hFind != INVALID_HANDLE_VALUE)
        return -1;
    std::wstring plain, extended, callerName;
    if (int code = MakePaths(lpPath, dwFlags, plain, extended, callerName))
        return code;
    // The walk that makes missing folders checks their case by this switch.
    m_bCaseCheck = bCaseCheck;

    const DWORD attributes = GetFileAttributesW(extended.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const bool folder = exists && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (pIsDirectory && folder)
        *pIsDirectory = 1;
    bool mismatch = false;
    if (bCaseCheck && CheckCaseDisMatch(extended.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Directory::Open (CaseDisMatch)(strExtUncPathName=%s)", extended);
        // Takes back the answer given above. With "Data" on disk and "data" asked for, `folder` is
        // still true, which is why the cases below look at `mismatch` as well.
        if (pIsDirectory)
            *pIsDirectory = 0;
        mismatch = true;
    }

    bool create = false;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        if (mismatch)
            return ERROR_INVALID_ACCESS;
        if (folder)
            return ERROR_ALREADY_EXISTS;
        create = true;
        break;
    case CREATE_ALWAYS:
        if (mismatch)
            return ERROR_INVALID_ACCESS;
        // The removal runs with the case check on, whatever bCaseCheck says. An error, such as 145
        // for a folder that did not become empty, ends the open before anything is made.
        if (folder)
            if (int code = RemovePath(plain.c_str(), TRUE))
                return code;
        create = true;
        break;
    case OPEN_EXISTING:
        if (mismatch || !folder)
            return ERROR_PATH_NOT_FOUND;
        break;
    case OPEN_ALWAYS:
        if (mismatch)
            return ERROR_INVALID_ACCESS;
        create = !folder;
        break;
    default:
        break;
    }
    if (create)
        if (int code = CreatePath(plain.c_str(), plain.c_str(), pbCancel, nCloudKind, (dwFlags & 0x8) != 0))
            return code;

    // A copy, because the conversion below may lower it for CreateFileW while BindPaths still gets
    // the access the caller asked for.
    DWORD access = dwDesiredAccess;
    // Covers an existing folder that is no placeholder yet and also one just made: CreatePath
    // leaves the requested folder unconverted when its first CreateDirectoryW succeeds. A failed
    // conversion is only logged, and the open goes on.
    if (VGetCloudFileBinder() && nCloudKind != 0 && !GetPlaceholderState(extended.c_str(), nullptr)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(extended.c_str(), GetFileExInfoStandard, &data))
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWin32Directory::Open GetFileAttributesEx failed(strExtUncPathName=%s)(%d)",
                      extended, GetLastError());
        const int converted =
            ConvertToCloudFileEx(extended.c_str(), TRUE, nCloudKind == 4 ? 4 : 1, data.dwFileAttributes,
                                 data.ftCreationTime, data.ftLastWriteTime, data.ftLastWriteTime, 0);
        if (converted != 0)
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWin32Directory::Open ConvertToCloudFile failed(strExtUncPathName=%s)(%d)", extended,
                      converted);
        else if (nCloudKind == 2)
            access = 0; // an online-only folder is not to be fetched by opening it
    }

    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. OPEN_EXISTING serves the
    // creating dispositions too, since making the folder is already done.
    m_hHandle = CreateFileW(extended.c_str(), access, dwShareMode, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    // The member is reset after CloseHandle so that neither Close nor the base destructor closes
    // the same handle again.
    auto fail = [&](int code) {
        CloseHandle(m_hHandle);
        m_hHandle = INVALID_HANDLE_VALUE;
        return code;
    };
    if (int code = BindPaths(plain, extended, callerName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                             dwAttributes, dwFlags))
        return fail(code);
    if (pInfo && dwInfoFlags) {
        // 0x40 is added so that dwAttributes is filled for the folder test below, even if the
        // caller did not ask for it: a request of 0x1 runs as 0x41.
        const int code = CVWin32FileBase::GetInformation(dwInfoFlags | 0x40, pbCancel, pInfo);
        if (code)
            return fail(code);
        if (!(pInfo->dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return fail(ERROR_PATH_NOT_FOUND);
    }
    m_bCaseCheck = bCaseCheck;
    return 0;
}

// The search goes first. If ending it fails, the folder handle stays open, and a second call gets
// on to it because FindClose has already given up its search handle.
int CVWin32Directory::Close() {
    if (int code = FindClose())
        return code;
    if (m_hHandle != INVALID_HANDLE_VALUE) {
        const HANDLE h = m_hHandle;
        m_hHandle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h))
            return static_cast<int>(GetLastError());
    }
    return 0;
}

int CVWin32Directory::GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG*) {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return ::GetFileTime(m_hHandle, pCreation, pLastAccess, pLastWrite) ? 0
                                                                        : static_cast<int>(GetLastError());
}

int CVWin32Directory::SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess,
                              const FILETIME* pLastWrite, LONG*) {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return ::SetFileTime(m_hHandle, pCreation, pLastAccess, pLastWrite) ? 0
                                                                        : static_cast<int>(GetLastError());
}

// GetDisplayName, GetSFAttributes and GetFolderAccessRight read m_strShellPath, so it is set to
// the entry before they run: for the folder "b" in "C:\a\" it becomes "C:\a\b\". It keeps that
// value until another entry replaces it or FindClose resets it.
int CVWin32Directory::ReportEntry(const WIN32_FIND_DATAW& data, DWORD dwInfoFlags,
                                  OstraFileInformation* pEntry) {
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (dwInfoFlags & (0x2 | 0x4 | 0x10 | 0x20)) {
        m_strShellPath = m_strPlainPath;
        if (m_strShellPath.empty() || m_strShellPath.back() != L'\\')
            m_strShellPath += L'\\';
        m_strShellPath += data.cFileName;
        if (folder)
            m_strShellPath += L'\\';
    }
    // One buffer for the listing's entry paths: a long listing makes no allocation per entry.
    std::wstring& entryPath = m_strEntryPath;
    entryPath.clear();
    // Only the path and icon fields read the entry path; for other flags it stays empty. With '/'
    // as separator, the folder "b" below "/a/" gives "/a/b/".
    if (dwInfoFlags & (0x1 | 0x8)) {
        const WCHAR sep = m_pLocalConnection->GetConnectionScheme() <= OSTRA_SCHEME_UNC ? L'\\' : L'/';
        entryPath = GetPathName(TRUE);
        if (entryPath.empty() || (entryPath.back() != L'\\' && entryPath.back() != L'/'))
            entryPath += sep;
        entryPath += data.cFileName;
        if (folder)
            entryPath += sep;
    }
    const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    FillFromData(pEntry, dwInfoFlags, entryPath.c_str(), data.dwFileAttributes, data.ftCreationTime,
                 data.ftLastAccessTime, data.ftLastWriteTime, size);
    if (dwInfoFlags & 0x10) {
        int right = 0;
        if (folder)
            CVWin32FileBase::GetFolderAccessRight(nullptr, &right);
        pEntry->nAccessRight = right;
    }
    FillShellFields(pEntry, dwInfoFlags, entryPath);
    return 0;
}

// The pattern is joined directly to the extended path, which relies on that path ending with a
// separator. The search handle stays open when an error comes after the search began, such as 18
// for an empty folder: FindClose is due before the next FindFirst, which otherwise returns -1.
int CVWin32Directory::FindFirst(DWORD dwInfoFlags, int, int, LPCWSTR lpPattern, LONG* pbCancel,
                                OstraFileInformation* pEntry) {
    if (m_hFind != INVALID_HANDLE_VALUE)
        return -1;
    if (!pEntry)
        return ERROR_INVALID_PARAMETER;
    const std::wstring search = m_strExtendedPath + (lpPattern ? lpPattern : L"*");
    WIN32_FIND_DATAW data;
    // Times, sizes and the other attributes cost a look at each entry; a caller that asks
    // for none of them is answered from the folder read alone.
    const bool kindOnly = (dwInfoFlags & OSTRA_INFO_KIND_ONLY) && !(dwInfoFlags & (0x80 | 0x100));
    m_hFind = FindFirstFileExW(search.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr,
                               kindOnly ? FIND_FIRST_EX_NAMES_AND_KINDS : 0);
    if (m_hFind == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    for (;;) {
        if (data.dwFileAttributes == INVALID_FILE_ATTRIBUTES)
            return -1;
        if (!IsDotEntry(data.cFileName))
            break;
        if (pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED))
            return -1;
        if (!FindNextFileW(m_hFind, &data))
            return static_cast<int>(GetLastError());
    }
    return ReportEntry(data, dwInfoFlags, pEntry);
}

// Reaching the end does not close the search: after 18 the caller still has to call FindClose.
int CVWin32Directory::FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG*, int, int) {
    if (m_hFind == INVALID_HANDLE_VALUE)
        return -1;
    if (!pEntry)
        return ERROR_INVALID_PARAMETER;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(m_hFind, &data))
        return static_cast<int>(GetLastError());
    for (;;) {
        if (data.dwFileAttributes == INVALID_FILE_ATTRIBUTES)
            return -1;
        if (!IsDotEntry(data.cFileName))
            break;
        if (!FindNextFileW(m_hFind, &data))
            return -1;
    }
    return ReportEntry(data, dwInfoFlags, pEntry);
}

// With no search open this only points the shell path back at the folder and returns 0. The member
// is reset before the system call, so a failing close is not repeated on the same handle.
int CVWin32Directory::FindClose() {
    m_strShellPath = m_strPlainPath;
    if (m_hFind == INVALID_HANDLE_VALUE)
        return 0;
    const HANDLE find = m_hFind;
    m_hFind = INVALID_HANDLE_VALUE;
    return ::FindClose(find) ? 0 : static_cast<int>(GetLastError());
}

int CVWin32Directory::Delete() {
    if (m_hHandle == INVALID_HANDLE_VALUE)
        return -1;
    return RemovePath(m_strExtendedPath.c_str(), m_bCaseCheck);
}

// Failures are only logged: the folder exists by now, and the walk in CreatePath can go on with an
// ordinary one.
void CVWin32Directory::ConvertNewFolder(const std::wstring& extended, int nCloudKind, LPCWSTR convertLog,
                                        LPCWSTR attributesLog) {
    if (!VGetCloudFileBinder() || nCloudKind == 0 || GetPlaceholderState(extended.c_str(), nullptr))
        return;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(extended.c_str(), GetFileExInfoStandard, &data))
        OSTRA_LOG(OSTRA_LOG_FAILURE, attributesLog, extended, GetLastError());
    const int converted =
        ConvertToCloudFileEx(extended.c_str(), TRUE, nCloudKind == 4 ? 4 : 1, data.dwFileAttributes,
                             data.ftCreationTime, data.ftLastWriteTime, data.ftLastWriteTime, 0);
    if (converted != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE, convertLog, extended, converted);
}

// Tries the whole path, then climbs to the nearest parent that exists or can be made, then
// descends through the rest. With only "C:\" present, "C:\a\b\c" fails at c and b, makes a on the
// way up, and makes b and c on the way down. Folders already made stay when a later step fails.
int CVWin32Directory::CreatePath(LPCWSTR lpPath, LPCWSTR, LONG* pbCancel, int nCloudKind,
                                 BOOL bRefuseTrailingSpace) {
    static const wchar_t kCaseLog[] = L"CVWin32Directory::CreatePath (CaseDisMatch)(lpPathName=%s)";
    static const wchar_t kNameLog[] = L"CVWin32Directory::CreatePath invalid name(DestPath=%s)";
    static const wchar_t kConvertLog[] =
        L"CVWin32Directory::CreatePath ConvertToCloudFile failed(strExtUncPathName=%s)(%d)";
    static const wchar_t kAttributesLog[] =
        L"CVWin32Directory::CreatePath GetFileAttributesEx failed(strExtUncPathName=%s)(%d)";
    if (!lpPath)
        return ERROR_INVALID_PARAMETER;
    if (m_bCaseCheck && CheckCaseDisMatch(lpPath)) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, kCaseLog, lpPath);
        return ERROR_INVALID_ACCESS;
    }
    std::wstring path = lpPath;
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    if (path.find(L"\\\\?\\UNC\\") == std::wstring::npos) {
        std::wstring extended;
        if (m_pLocalConnection->LongPathForm(path, extended) != 0)
            return -1;
        path = extended;
    }
    if (IsFilterPath(path.c_str(), L'\\')) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWin32Directory::CreatePath IsFilterPath(DestPath=%s)", path);
        return ERROR_INVALID_NAME;
    }
    // A folder whose name ends with a space cannot be reached by that name on Windows.
    auto nameRefused = [&](const std::wstring& p) {
        if (bRefuseTrailingSpace && EndsWithSpace(p)) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, kNameLog, p);
            return true;
        }
        return false;
    };
    if (nameRefused(path))
        return ERROR_INVALID_NAME;
    // The closing backslash gives the descent a separator to find after the last name, so `next`
    // is never npos there.
    if (path.back() != L'\\')
        path += L'\\';
    if (CreateDirectoryW(path.c_str(), nullptr))
        return 0;
    int code = static_cast<int>(GetLastError());
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED)
        return code;

    // Upwards to the nearest folder that can be made or exists.
    std::wstring shorter = path.substr(0, path.size() - 1);
    for (;;) {
        const size_t sep = shorter.rfind(L'\\');
        // At the top of the path, or on a cancel, the error of the last failed CreateDirectoryW is
        // returned; a cancel has no code of its own.
        if (sep == std::wstring::npos || (pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED)))
            return code;
        shorter.resize(sep);
        if (m_bCaseCheck && CheckCaseDisMatch(shorter.c_str())) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, kCaseLog, shorter);
            return ERROR_INVALID_ACCESS;
        }
        if (nameRefused(shorter))
            return ERROR_INVALID_NAME;
        if (CreateDirectoryW(shorter.c_str(), nullptr)) {
            ConvertNewFolder(shorter, nCloudKind, kConvertLog, kAttributesLog);
            break;
        }
        code = static_cast<int>(GetLastError());
        if (code == ERROR_ALREADY_EXISTS)
            break;
        if (code == ERROR_ACCESS_DENIED)
            return code;
    }

    // Downwards through the rest of the requested path.
    size_t at = shorter.size();
    // `at` stands on the separator behind the last finished folder. With "C:\a" done and the path
    // "C:\a\b\c\", the steps are "C:\a\b" and "C:\a\b\c"; the loop ends when `at` reaches the
    // closing backslash.
    while (at + 1 < path.size()) {
        const size_t next = path.find(L'\\', at + 1);
        const std::wstring step = path.substr(0, next);
        if (nameRefused(step))
            return ERROR_INVALID_NAME;
        if (!CreateDirectoryW(step.c_str(), nullptr)) {
            code = static_cast<int>(GetLastError());
            // Made by another walk in between: that is as good.
            if (code != ERROR_ALREADY_EXISTS)
                return code;
        } else {
            ConvertNewFolder(step, nCloudKind, kConvertLog, kAttributesLog);
        }
        at = next;
    }
    return 0;
}

int CVWin32Directory::RemovePath(LPCWSTR lpPath, BOOL bCaseCheck) {
    if (!lpPath)
        return ERROR_INVALID_PARAMETER;
    std::wstring path = lpPath;
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    if (path.find(L"\\\\?\\UNC\\") == std::wstring::npos) {
        std::wstring extended;
        if (m_pLocalConnection->LongPathForm(path, extended) != 0)
            return -1;
        path = extended;
    }
    // A link given as the folder goes itself: what it leads to is not part of this tree.
    const std::wstring self = path.substr(0, path.size() - 1);
    // Asked without the closing backslash, because with it Windows would follow the link and
    // describe its target.
    const DWORD own = GetFileAttributesW(self.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const BOOL removed =
            (own & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(self.c_str()) : DeleteFileW(self.c_str());
        return removed ? 0 : static_cast<int>(GetLastError());
    }

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    do {
        if (IsDotEntry(data.cFileName))
            continue;
        const std::wstring child = path + data.cFileName;
        const DWORD a = data.dwFileAttributes;
        // INVALID_FILE_ATTRIBUTES has every bit set and would pass the reparse test, so it is
        // ruled out first. Such an entry is then tried as a folder.
        const bool link = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
        if (!link && (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY))) {
            // The result is dropped so that the walk clears whatever it can. Anything left behind
            // shows at the end, when RemoveDirectoryW fails because this folder is not empty.
            RemovePath(child.c_str(), bCaseCheck);
            continue;
        }
        if (bCaseCheck && CheckCaseDisMatch(child.c_str())) {
            OSTRA_LOG(OSTRA_LOG_DETAIL,
                      L"CVWin32Directory::RemovePath (CaseDisMatch)(strRecursivePathName=%s)", child);
            continue;
        }
        // A link is removed itself, never entered.
        if (link && (a & FILE_ATTRIBUTE_DIRECTORY))
            RemoveDirectoryW(child.c_str());
        else
            DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &data));
    ::FindClose(find);
    // The search has to be closed before this point, since an open search handle keeps the folder
    // from being taken away.
    if (bCaseCheck && CheckCaseDisMatch(path.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Directory::RemovePath (CaseDisMatch)(strExtendedPathName=%s)",
                  path);
        return 0;
    }
    return RemoveDirectoryW(path.c_str()) ? 0 : static_cast<int>(GetLastError());
}
