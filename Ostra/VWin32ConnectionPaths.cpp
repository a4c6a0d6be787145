// The local connection's path information and deletion: the file-information record of a
// path, the folder access right and shell attributes, and removing a file or a folder tree
// (to the Recycle Bin when asked).
#include "VWin32Connection.h"

#include "OstraLog.h"
#include "ShellPidl.h"
#include "VHelpers.h"
#include "VWin32File.h"

#include "ShellFileOperation.h"
#include "ShellPaths.h"

#include <cstring>

namespace {

bool IsDotEntry(const WCHAR* name) {
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

} // namespace

int CVWin32Connection::GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                                          LPCWSTR, LONG*, OstraFileInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    std::wstring extended = m_strExtendedRoot;
    std::wstring plain = m_strPlainRoot;
    std::wstring reported = GetPathName();
    if (lpPath) {
        std::wstring rest;
        if (dwFlags & 0x2) {
            if (int code = StripRoot(lpPath, false, rest))
                return code;
        } else {
            rest = lpPath;
        }
        for (auto& c : rest)
            if (c == L'/')
                c = L'\\';
        if (!m_strExtendedRoot.empty()) {
            if (VHasDotName(rest))
                return ERROR_INVALID_NAME;
            if (rest.empty() || rest[0] != L'\\')
                rest.insert(rest.begin(), L'\\');
            extended = m_strExtendedRoot + rest;
            plain = m_strPlainRoot + rest;
        } else {
            LongPathForm(rest, extended);
            plain = rest;
        }
        reported = lpPath;
    }
    if (bCaseCheck && CheckCaseDisMatch(extended.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWin32Connection::GetPathInformation (CaseDisMatch)(strExtUNCPathName=%s)", extended);
        return ERROR_PATH_NOT_FOUND;
    }
    memset(pInfo, 0, sizeof(*pInfo));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(extended.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    if (dwInfoFlags & 0x1)
        VCopyRecordText(pInfo->szPathName, reported);
    if (dwInfoFlags & 0x40)
        pInfo->dwAttributes = data.dwFileAttributes;
    if (dwInfoFlags & 0x80) {
        pInfo->ftCreationTime = data.ftCreationTime;
        pInfo->ftLastAccessTime = data.ftLastAccessTime;
        pInfo->ftLastWriteTime = data.ftLastWriteTime;
    }
    if (dwInfoFlags & 0x100)
        pInfo->llFileSize =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    if (!::FindClose(find))
        return static_cast<int>(GetLastError());
    if (dwInfoFlags & 0x8)
        VShellIconIndexes(plain.c_str(), &pInfo->nSmallIconIndex, &pInfo->nOpenIconIndex);
    if (dwInfoFlags & 0x10)
        GetFolderAccessRight(plain.c_str(), FALSE, &pInfo->nAccessRight);
    if (dwInfoFlags & 0x2)
        VCopyRecordText(pInfo->szName, VShellDisplayName(plain.c_str(), SHGDN_INFOLDER));
    if (dwInfoFlags & 0x4)
        VCopyRecordText(pInfo->szDisplayName, VShellDisplayName(plain.c_str(), SHGDN_NORMAL));
    if (dwInfoFlags & 0x20) {
        DWORD mask = 0;
        if (GetFileSFAttributes(plain.c_str(), FALSE, &mask) == 0)
            pInfo->dwSFAttributes = mask;
    }
    return 0;
}

int CVWin32Connection::GetFolderAccessRight(LPCWSTR lpPath, BOOL bCaseCheck, int* pRight) {
    std::wstring folder = lpPath ? lpPath : L"";
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    if (bCaseCheck && CheckCaseDisMatch(folder.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::GetFolderAccessRight (CaseDisMatch)(lpPathName=%s)",
                  folder);
        if (pRight)
            *pRight = 0;
        return 0;
    }
    int right = 0;
    std::wstring probe;
    if (VMakeLocalAccessProbe(folder, FILE_SHARE_READ | FILE_SHARE_WRITE, probe) == 0) {
        right = 2;
    } else {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"*.*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            ::FindClose(find);
            right = 1;
        }
    }
    if (pRight)
        *pRight = right;
    return 0;
}

int CVWin32Connection::GetFileSFAttributes(LPCWSTR lpPath, BOOL bCaseCheck, DWORD* pAttributes) {
    if (bCaseCheck && CheckCaseDisMatch(lpPath)) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::GetFileSFAttributes (CaseDisMatch)(lpPathName=%s)",
                  lpPath);
        return ERROR_PATH_NOT_FOUND;
    }
    return VShellAttributes(lpPath, pAttributes);
}

int CVWin32Connection::RemovePath(LPCWSTR lpPath, BOOL bUseRecycleBin, BOOL bCaseCheck) {
    if (!lpPath || !lpPath[0])
        return ERROR_INVALID_PARAMETER;
    std::wstring path = lpPath;
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    bool contentsOnly = false;
    {
        std::wstring trimmed = path;
        if (trimmed.size() > 1 && trimmed.back() == L'\\')
            trimmed.pop_back();
        const size_t sep = trimmed.rfind(L'\\');
        if (trimmed.substr(sep == std::wstring::npos ? 0 : sep + 1) == L"*") {
            // "*" alone names no folder.
            if (sep == std::wstring::npos || sep == 0)
                return ERROR_INVALID_PARAMETER;
            contentsOnly = true;
            path = trimmed.substr(0, sep);
        }
    }
    // Nothing outside the root is this connection's to remove.
    std::wstring inside;
    if (int code = StripRoot(path.c_str(), true, inside))
        return code;
    std::wstring extended;
    if (path.find(L"\\\\?\\UNC\\") != std::wstring::npos)
        extended = path;
    else if (int code = LongPathForm(path, extended))
        return code;
    if (extended.size() > 1 && extended.back() == L'\\')
        extended.pop_back();

    std::wstring asked;
    DWORD kind = INVALID_FILE_ATTRIBUTES;
    if (int code = PathAttributes(0x2, path.c_str(), bCaseCheck, asked, kind))
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : code;
    const BOOL directory = (kind & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
    // The contents of a file are no folder's contents: the file stays, with the answer a
    // listing of "<file>\*" gives.
    if (contentsOnly && !directory)
        return ERROR_DIRECTORY;

    // A link is removed itself; what it leads to is not part of this tree. The directory
    // question read the attributes of this very path when it spelt it the same way.
    const DWORD own = asked == extended ? kind : GetFileAttributesW(extended.c_str());
    if (!contentsOnly && own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (bCaseCheck && CheckCaseDisMatch(extended.c_str())) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::RemovePath (CaseDisMatch)(strFindName=%s)",
                      extended);
            return 0;
        }
        const BOOL removed = (own & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(extended.c_str())
                                                              : DeleteFileW(extended.c_str());
        return removed ? 0 : static_cast<int>(GetLastError());
    }

    // The contents of a kept folder go one by one (each to the Recycle Bin when asked).
    if (bUseRecycleBin && VIsVistaOrLater() && !contentsOnly) {
        std::wstring from = path;
        while (from.size() > 1 && from.back() == L'\\')
            from.pop_back();
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
        int failure = SHFileOperationW(&op);
        DWORD lastError = 0;
        if (failure == 0) {
            if (GetFileAttributesW(extended.c_str()) == INVALID_FILE_ATTRIBUTES)
                return 0;
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWin32Connection::RemovePath SHFileOperation GetFileAttributes !=  "
                      L"INVALID_FILE_ATTRIBUTES(lpPathName=%s)",
                      path);
            failure = -1;
        } else if (directory) {
            lastError = GetLastError();
            if (lastError == ERROR_ACCESS_DENIED && PathIsSystemFolderW(path.c_str(), 0)) {
                op.fAnyOperationsAborted = FALSE;
                if (SHFileOperationW(&op) == 0)
                    return 0;
            }
        }
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWin32Connection::RemovePath SHFileOperation failed (lpPathName=%s)(%d)", path, failure);
        if (directory && failure != -1 && lastError != 0) {
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW((extended + L"\\*.*").c_str(), &data);
            if (find == INVALID_HANDLE_VALUE)
                return static_cast<int>(GetLastError());
            ::FindClose(find);
            return static_cast<int>(lastError);
        }
    }
    return RemoveByHand(extended, directory != 0, contentsOnly, bUseRecycleBin, bCaseCheck);
}

int CVWin32Connection::RemoveByHand(const std::wstring& extended, bool directory, bool contentsOnly,
                                    BOOL bUseRecycleBin, BOOL bCaseCheck) {
    // A file known to be one needs no search to tell it from a folder: without the case
    // test, which reads the searched name, it is deleted at once, with the answer a vanished
    // file gives either way.
    if (!directory && !contentsOnly && !bCaseCheck)
        return DeleteFileW(extended.c_str()) ? 0 : static_cast<int>(GetLastError());
    WIN32_FIND_DATAW data;
    const std::wstring search = directory ? extended + L"\\*.*" : extended;
    HANDLE find = FindFirstFileW(search.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::FindClose(find);
        if (bCaseCheck && CheckCaseDisMatch(search.c_str())) {
            OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::RemovePath (CaseDisMatch)(strFindName=%s)",
                      search);
            return 0;
        }
        return DeleteFileW(search.c_str()) ? 0 : static_cast<int>(GetLastError());
    }
    int result = 0;
    do {
        if (IsDotEntry(data.cFileName))
            continue;
        const std::wstring child = extended + L"\\" + data.cFileName;
        const DWORD a = data.dwFileAttributes;
        const bool link = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
        // The children of a kept folder take the same way as a folder given alone.
        if (contentsOnly || (!link && (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)))) {
            result = RemovePath(child.c_str(), bUseRecycleBin, bCaseCheck);
            continue;
        }
        if (bCaseCheck && CheckCaseDisMatch(child.c_str())) {
            OSTRA_LOG(OSTRA_LOG_DETAIL,
                      L"CVWin32Connection::RemovePath (CaseDisMatch)(strRecursivePathName=%s)", child);
            result = 0;
            continue;
        }
        // A link is removed itself, never entered.
        const BOOL removed = (link && (a & FILE_ATTRIBUTE_DIRECTORY)) ? RemoveDirectoryW(child.c_str())
                                                                      : DeleteFileW(child.c_str());
        result = removed ? 0 : static_cast<int>(GetLastError());
    } while (FindNextFileW(find, &data));
    ::FindClose(find);
    if (bCaseCheck && CheckCaseDisMatch(extended.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL, L"CVWin32Connection::RemovePath (CaseDisMatch)(strExtendedPathName=%s)",
                  extended);
        return 0;
    }
    if (contentsOnly)
        return result;
    if (RemoveDirectoryW(extended.c_str()))
        return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && PathIsSystemFolderW(extended.c_str(), 0) &&
        PathUnmakeSystemFolderW(extended.c_str()))
        return RemoveDirectoryW(extended.c_str()) ? 0 : static_cast<int>(GetLastError());
    return static_cast<int>(error);
}
