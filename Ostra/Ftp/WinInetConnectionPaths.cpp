// The FTP connection's operations on paths and objects: opening and closing objects,
// moves and renames, the path tests and descriptions, and deletion by path.
#include "WinInetConnection.h"
#include "VHelpers.h"
#include "WinInetFile.h"

#include <cstring>
#include <new>

CVWinInetConnection::PathForm CVWinInetConnection::RelativePath(LPCWSTR lpPath, bool urlForm, bool slashes,
                                                                std::wstring& out) const {
    std::wstring path = lpPath ? lpPath : L"";
    out.clear();
    if (urlForm) {
        const std::wstring root = m_strPathName;
        if (path.size() < root.size() || !win32::StartsWithNoCase(path, root))
            return PathForm::OutsideRoot;
        // ftp://host/pub2 begins with ftp://host/pub but names another folder.
        if (path.size() > root.size() && !root.empty() && root.back() != L'/' && path[root.size()] != L'/' &&
            path[root.size()] != L'\\')
            return PathForm::OutsideRoot;
        // The root URL itself leaves an empty text and still counts as Inside. Callers that must
        // spare the root, such as DeleteServerPath, test for that themselves.
        path = path.substr(root.size());
    }
    // The server would resolve a "." or ".." part, and so reach outside the root.
    std::wstring forward = path;
    // The test for dot parts runs on a copy with forward slashes, so "a\\..\\b" is caught even
    // when the caller wants its backslashes kept.
    for (auto& c : forward)
        if (c == L'\\')
            c = L'/';
    if (VHasDotComponent(forward))
        return PathForm::DotPart;
    out = slashes ? forward : path;
    return PathForm::Inside;
}

// An object of another connection gives null too, since its path belongs to another login. A null
// pointer passes through the cast as null.
CVWinInetFileBase* CVWinInetConnection::FtpObject(CVFile* file) {
    auto* object = dynamic_cast<CVWinInetFileBase*>(file);
    return object && object->GetConnection() == this ? object : nullptr;
}

int CVWinInetConnection::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                                  DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                                  BOOL bCaseCheck, LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                                  LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                                  OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    if (!ppFile)
        return ERROR_INVALID_HANDLE;
    // A URL that does not begin with the root URL would name the root itself: an object
    // on it would delete or overwrite the whole folder.
    std::wstring path;
    if (RelativePath(lpPath, (dwOpenFlags & 0x2) != 0, true, path) != PathForm::Inside)
        return ERROR_INVALID_PARAMETER;
    // Bit 0x1 of the desired access chooses a folder object, otherwise it is a file object. The
    // cast gives both branches the same pointer type.
    CVWinInetFileBase* object =
        (dwDesiredAccess & 0x1) ? static_cast<CVWinInetFileBase*>(new (std::nothrow) CVWinInetDirectory(this))
                                : new (std::nothrow) CVWinInetFile(this);
    if (!object)
        return ERROR_NOT_ENOUGH_MEMORY;
    CVFile* file = object;
    // The framework gets an object already made and the path below the root, not the URL. On
    // failure the object is deleted here and *ppFile is not written.
    const int code = CVConnectionBase::OpenFile(dwOpenFlags, path.c_str(), dwDesiredAccess, dwShareMode,
                                                dwCreationDisposition, dwFlagsAndAttributes, dwInfoFlags,
                                                bCaseCheck, lpOpenWord, nOpenSwitch, pbCancel, lpProgress,
                                                lpContext, nCloudKind, pInfo, pExisted, &file);
    if (code != 0) {
        delete object;
        return code;
    }
    *ppFile = object;
    return 0;
}

// After 0 the pointer is dead; after an error the object lives on and still has to be closed.
// MoveFileToPath therefore copies the server path before it closes.
int CVWinInetConnection::CloseFile(CVFile* pFile) {
    const int code = CVConnectionBase::CloseFile(pFile);
    if (code == 0)
        delete pFile;
    return code;
}

// The checks come first, then the object is closed, the item renamed, and a new object opened at
// the destination. A result of -1 with *ppFile unchanged means that nothing was moved; with
// *ppFile null the old object is already gone.
int CVWinInetConnection::MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD, LPCWSTR lpOpenWord,
                                        LONG* pbCancel) {
    CVWinInetFileBase* object = ppFile ? FtpObject(*ppFile) : nullptr;
    if (!object)
        return -1;
    const std::wstring from = object->ServerPath();
    if (from.empty() || !lpDestination || !lpDestination[0])
        return -1;
    // A destination outside the root would stand for the root itself: nothing is moved
    // onto it, and the object stays as it was.
    std::wstring to;
    // The second test catches the root itself, whose relative path is empty or holds nothing but
    // slashes.
    if (RelativePath(lpDestination, true, false, to) != PathForm::Inside ||
        to.find_first_not_of(L"/\\") == std::wstring::npos)
        return -1;
    if (CloseFile(object) != 0)
        return -1;
    *ppFile = nullptr;
    {
        CommandLock lock(*this);
        WCHAR reply[kReplyChars];
        // RNTO must directly follow RNFR, so the lock keeps a NOOP of the keep-alive thread from
        // falling between them. A refused RNFR sends no RNTO, and only a reply that begins with
        // 250 counts as moved.
        if (!SendCommand((L"RNFR " + from).c_str()) || !SendCommand((L"RNTO " + ServerPath(to)).c_str()) ||
            GetLastReply(reply) != 0 || wcsncmp(reply, L"250", 3) != 0)
            return -1;
    }
    BOOL directory = FALSE;
    // `to` is already relative, hence the 0 for the flags. The answer chooses the kind of object
    // to open; when the test fails, the item is treated as a file.
    const bool folder = IsPathDirectory(0, to.c_str(), FALSE, nullptr, nullptr, &directory) == 0 && directory;
    CVFile* moved = nullptr;
    const int code =
        OpenFile(0, to.c_str(), folder ? 0x1 : (GENERIC_READ | GENERIC_WRITE), 7, OPEN_EXISTING, 0, 0, FALSE,
                 lpOpenWord, 0, pbCancel, nullptr, nullptr, 0, nullptr, nullptr, &moved);
    // The rename has been made by now, so -1 here means only that no object could be opened at the
    // new place.
    if (code != 0)
        return -1;
    *ppFile = moved;
    return 0;
}

// A result of 0 means only that the question was answered: a missing path gives 0 with FALSE. The
// test works by entering the folder, so on success the server's current folder is the tested one,
// and DeleteServerPath and others must allow for that.
int CVWinInetConnection::IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL, LPCWSTR, LONG*,
                                         BOOL* pbDirectory) {
    if (!lpPath)
        return -1;
    if (dwFlags & 0x1) {
        if (pbDirectory)
            *pbDirectory = FALSE;
        return -1;
    }
    std::wstring path;
    if (RelativePath(lpPath, (dwFlags & 0x2) != 0, true, path) != PathForm::Inside)
        return -1;
    CommandLock lock(*this);
    const BOOL entered = SetCurrentDirectory(ServerPath(path).c_str()) ? TRUE : FALSE;
    if (pbDirectory)
        *pbDirectory = entered;
    return 0;
}

int CVWinInetConnection::GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL, LPCWSTR,
                                            LONG*, OstraFileInformation* pInfo) {
    if (!lpPath || (dwFlags & 0x1) || !pInfo)
        return ERROR_INVALID_PARAMETER;
    std::wstring path;
    if (RelativePath(lpPath, (dwFlags & 0x2) != 0, true, path) != PathForm::Inside)
        return ERROR_INVALID_PARAMETER;
    std::wstring server = ServerPath(path);
    // "/pub/dir/" becomes "/pub/dir"; otherwise the name after the last slash would be empty.
    if (server.size() > 1 && server.back() == L'/')
        server.pop_back();
    const size_t slash = server.rfind(L'/');
    // "/pub/a.txt" has the parent "/pub", and "/a.txt" has the parent "/", since cutting at slash
    // 0 would leave nothing.
    const std::wstring parent = slash == std::wstring::npos ? std::wstring()
                                : slash == 0                ? L"/"
                                                            : server.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? server : server.substr(slash + 1);
    // Details that dwInfoFlags does not ask for stay 0, and so does a time the server would not
    // give.
    memset(pInfo, 0, sizeof(*pInfo));
    CommandLock lock(*this);
    if (!SetCurrentDirectory(parent.c_str()))
        return ERROR_FILE_NOT_FOUND;
    WIN32_FIND_DATAW entry;
    // The flag asks for a fresh listing instead of a cached one, so recent changes on the server
    // show.
    HINTERNET find = FindFirstEntry(name.c_str(), INTERNET_FLAG_RESYNCHRONIZE, &entry);
    if (!find)
        return static_cast<int>(GetLastError());
    // Closed before GetPathTime sends its commands, because the open listing occupies the session.
    if (int code = CloseEntries(find))
        return code;
    const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // At most one character less than the buffer holds is copied, so the zero set by memset ends
    // even a name that is cut.
    if (dwInfoFlags & 0x1)
        wcsncpy(pInfo->szPathName, entry.cFileName, OSTRA_MAX_PATH_TEXT - 1);
    if (dwInfoFlags & 0x40)
        pInfo->dwAttributes = entry.dwFileAttributes;
    if (dwInfoFlags & 0x80) {
        FILETIME time{};
        if (GetPathTime(server.c_str(), &time) == 0)
            pInfo->ftLastWriteTime = time;
    }
    // The upper half is widened before the shift, as a 32-bit value cannot be shifted by 32. A
    // high part of 1 and a low part of 5 give 4294967301.
    if (dwInfoFlags & 0x100)
        pInfo->llFileSize =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
    if (dwInfoFlags & 0x8)
        CVWinInetFileBase::FillIcons(directory, entry.cFileName, pInfo);
    // A fixed value: no probe is made for a single item.
    if (dwInfoFlags & 0x10)
        pInfo->nAccessRight = 2;
    return 0;
}

int CVWinInetConnection::IsServerPathPresent(DWORD dwFlags, LPCWSTR lpPath, LPCWSTR, LPCWSTR) {
    if (!lpPath)
        return 0;
    std::wstring path;
    if (RelativePath(lpPath, (dwFlags & 0x2) != 0, true, path) != PathForm::Inside) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring server = ServerPath(path);
    CommandLock lock(*this);
    // A folder is proved by entering it, which also moves the current folder. Only when that fails
    // is STAT asked.
    if (SetCurrentDirectory(server.c_str()))
        return 1;
    // A refused STAT leaves its own last error standing, which IsServerPathPresentEx then returns.
    if (!SendCommand((L"STAT " + server).c_str()))
        return 0;
    WCHAR reply[kReplyChars];
    GetLastReply(reply);
    // A server may answer STAT of a missing path with an empty listing: the path is there
    // only when the listing names it.
    if (server.size() > 1 && server.back() == L'/')
        server.pop_back();
    const size_t slash = server.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? server : server.substr(slash + 1);
    if (VFtpStatListsName(reply, name.c_str()))
        return 1;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

int CVWinInetConnection::IsServerPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, LPCWSTR, LPCWSTR lpValue1,
                                               LPCWSTR lpValue2, BOOL* pbPresent) {
    const int present = IsServerPathPresent(dwFlags, lpPath, lpValue1, lpValue2);
    DWORD error = present ? 0 : GetLastError();
    // 0 means present here, so an absent path must give some error even when none was set.
    if (!present && error == 0)
        error = ERROR_FILE_NOT_FOUND;
    if (pbPresent)
        *pbPresent = present ? TRUE : FALSE;
    return static_cast<int>(error);
}

int CVWinInetConnection::RenameFile(CVFile* pFrom, CVFile* pTo, LPCWSTR, LPCWSTR) {
    CVWinInetFileBase* from = FtpObject(pFrom);
    CVWinInetFileBase* to = FtpObject(pTo);
    if (!m_hInternet || !LoggedIn() || !from || !to)
        return -1;
    // Both objects must belong to this connection, and only their server paths are used: the
    // rename itself needs no data from either.
    return RenameServerPath(from->ServerPath(), to->ServerPath()) ? 0 : static_cast<int>(GetLastError());
}

int CVWinInetConnection::DeleteServerPath(LPCWSTR lpPath) {
    // A URL outside the root would name the root itself, and so delete all of it; a "."
    // or ".." part would reach outside it.
    std::wstring path;
    if (RelativePath(lpPath, true, true, path) != PathForm::Inside)
        return -1;
    // The root itself is the user's whole folder on the server, never one item of it.
    if (path.find_first_not_of(L'/') == std::wstring::npos)
        return -1;
    // Held to the end, because the folder is emptied relative to the current folder: a change by
    // another thread would send the deletions elsewhere.
    CommandLock lock(*this);
    BOOL directory = FALSE;
    // What cannot be entered is taken for a file and gets DELE; a missing path ends there too,
    // with the server's refusal.
    if (IsPathDirectory(0, path.c_str(), FALSE, nullptr, nullptr, &directory) != 0 || !directory)
        return SendCommand((L"DELE " + ServerPath(path)).c_str()) ? 0 : ERROR_FILE_NOT_FOUND;
    std::wstring folder = ServerPath(path);
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    if (!SetCurrentDirectory(folder.c_str()))
        return -1;
    // The contents go first because servers commonly refuse to remove a folder that is not empty.
    // Leftovers are not reported at this step; the reply to rmd decides the result.
    VFtpEmptyCurrentFolder(*this, L"*");
    return SendCommand((L"rmd " + ServerPath(path)).c_str()) ? 0 : ERROR_FILE_NOT_FOUND;
}
