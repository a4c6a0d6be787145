// The folder object of the FTP connection: opening and making folders, listings, and the
// removal of whole folder trees.
#include "WinInetConnection.h"
#include "WinInetFile.h"

#include "OstraLog.h"

#include <cstring>
#include <set>
#include <vector>

namespace {

bool Dots(const WCHAR* name) {
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// A name a file of this folder can have. A server may list anything: an entry named
// "..\x" or "a/b", as a member of the folder, would name a file outside the local tree a
// listing fills.
bool MemberName(const WCHAR* name) {
    return name[0] && !Dots(name) && !wcspbrk(name, L"/\\");
}

std::wstring Slashes(std::wstring path) {
    for (auto& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

} // namespace

CVWinInetDirectory::~CVWinInetDirectory() {
    if (m_hFind)
        InternetCloseHandle(m_hFind);
}

int CVWinInetDirectory::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                             DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL,
                             LPCWSTR, int, LONG*, LPPROGRESS_ROUTINE, LPVOID, int, OstraFileInformation*,
                             int*) {
    if (!m_pFtp)
        return -1;
    const std::wstring folder = m_pFtp->ServerPath(lpPath ? lpPath : L"");
    auto name = [&] {
        return SetName(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags);
    };
    CVWinInetConnection::CommandLock lock(*m_pFtp);
    const bool exists = m_pFtp->SetCurrentDirectory(folder.c_str()) != 0;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        if (exists)
            return ERROR_ALREADY_EXISTS;
        break;
    case CREATE_ALWAYS:
        // An existing folder is opened as it is: making it anew would first remove all
        // that is in it.
        if (exists)
            return name();
        return -1;
    case OPEN_EXISTING:
        return exists ? name() : ERROR_FILE_NOT_FOUND;
    case OPEN_ALWAYS:
        if (exists)
            return name();
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (int code = CreatePath(folder))
        return code;
    return name();
}

int CVWinInetDirectory::CreatePath(const std::wstring& folder) {
    if (!m_pFtp)
        return -1;
    std::wstring path = Slashes(folder);
    if (m_pFtp->CreateServerFolder(path))
        return 0;
    const int error = static_cast<int>(GetLastError());
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)
        return error;
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
    const size_t last = path.rfind(L'/');
    if (last == std::wstring::npos || last == 0)
        return error;
    // A parent that is there already is no failure: only this folder was missing.
    const int parent = CreatePath(path.substr(0, last));
    if (parent != 0 && parent != ERROR_ALREADY_EXISTS)
        return parent;
    return m_pFtp->CreateServerFolder(path) ? 0 : static_cast<int>(GetLastError());
}

int VFtpEmptyCurrentFolder(CVWinInetConnection& c, LPCWSTR lpPattern) {
    CVWinInetConnection::CommandLock lock(c);
    int result = 0;
    // The walk stands in one folder at a time, `path` naming it below the folder being
    // emptied. A folder whose pass removed nothing is not entered again: a file or folder
    // in it that cannot be removed would otherwise bring the walk back to it for ever.
    std::vector<std::wstring> path;
    std::set<std::wstring> stuck;
    auto here = [&] {
        std::wstring text;
        for (const auto& part : path)
            text += L"/" + part;
        return text;
    };
    for (int pass = 0; pass < 1000000; ++pass) {
        bool progress = false, descended = false;
        WIN32_FIND_DATAW entry;
        HINTERNET find = c.FindFirstEntry(lpPattern, 0, &entry);
        if (find) {
            do {
                // A name with a "/" is no entry of this folder: a command on it would reach
                // another folder.
                if (Dots(entry.cFileName) || wcschr(entry.cFileName, L'/'))
                    continue;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (c.SendCommand((std::wstring(L"rmd ") + entry.cFileName).c_str())) {
                        progress = true;
                        continue;
                    }
                    const std::wstring child = here() + L"/" + entry.cFileName;
                    if (stuck.count(child) == 0 && c.SetCurrentDirectory(entry.cFileName)) {
                        path.push_back(entry.cFileName);
                        descended = true;
                        break;
                    }
                    result = 2;
                } else if (c.DeleteServerFile(entry.cFileName)) {
                    progress = true;
                } else {
                    result = 2;
                }
            } while (c.FindNextEntry(find, &entry) == 0);
            c.CloseEntries(find);
        }
        if (descended)
            continue;
        if (!progress && !path.empty())
            stuck.insert(here());
        if (path.empty())
            return result;
        if (!c.SetCurrentDirectory(L"..")) {
            // Lost in the tree: nothing more can be done from here.
            return 2;
        }
        path.pop_back();
    }
    return 2;
}

int CVWinInetDirectory::RemovePath(const std::wstring& folder) {
    if (!m_pFtp)
        return -1;
    std::wstring path = Slashes(folder);
    std::wstring walk = path;
    if (walk.empty() || walk.back() != L'/')
        walk += L'/';
    CVWinInetConnection::CommandLock lock(*m_pFtp);
    if (!m_pFtp->SetCurrentDirectory(walk.c_str()))
        return -1;
    VFtpEmptyCurrentFolder(*m_pFtp, L"*.*");
    return m_pFtp->SendCommand((L"rmd " + path).c_str()) ? 0 : ERROR_FILE_NOT_FOUND;
}

int CVWinInetDirectory::Delete() {
    if (m_hFind || !m_pFtp)
        return ERROR_INVALID_HANDLE;
    CVWinInetConnection::CommandLock lock(*m_pFtp);
    if (m_pFtp->RemoveServerFolder(m_strServerPath))
        return 0;
    return RemovePath(m_strServerPath);
}

int CVWinInetDirectory::GetAttributes(DWORD* pAttributes) {
    if (!pAttributes)
        return ERROR_INVALID_PARAMETER;
    *pAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    return 0;
}

void CVWinInetDirectory::FillEntry(DWORD dwInfoFlags, const WIN32_FIND_DATAW& entry,
                                   OstraFileInformation* pEntry) {
    const std::wstring entryPath = m_pFtp->JoinServerPath(m_strServerPath, entry.cFileName);
    m_strEntryPath = entryPath;
    if (!pEntry)
        return;
    memset(pEntry, 0, sizeof(*pEntry));
    const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (dwInfoFlags & 0x1) {
        const std::wstring url = m_pFtp->AddressPrefix() + entryPath;
        wcsncpy(pEntry->szPathName, url.c_str(), OSTRA_MAX_PATH_TEXT - 1);
    }
    if (dwInfoFlags & 0x2)
        wcsncpy(pEntry->szName, entry.cFileName, OSTRA_MAX_PATH_TEXT - 1);
    if (dwInfoFlags & 0x4)
        wcsncpy(pEntry->szDisplayName, entry.cFileName, OSTRA_MAX_PATH_TEXT - 1);
    if (dwInfoFlags & 0x8)
        FillIcons(directory, entry.cFileName, pEntry);
    if (dwInfoFlags & 0x10)
        pEntry->nAccessRight = 2;
    if (dwInfoFlags & 0x40)
        pEntry->dwAttributes = entry.dwFileAttributes;
    if (dwInfoFlags & 0x80) {
        pEntry->ftCreationTime = entry.ftCreationTime;
        pEntry->ftLastAccessTime = entry.ftLastAccessTime;
        pEntry->ftLastWriteTime = entry.ftLastWriteTime;
    }
    if (dwInfoFlags & 0x100)
        pEntry->llFileSize =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
}

bool CVWinInetDirectory::Member(const WIN32_FIND_DATAW& entry) const {
    if (MemberName(entry.cFileName))
        return true;
    OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWinInetDirectory: not a member of (%s): (%s)", m_strServerPath.c_str(),
              entry.cFileName);
    return false;
}

int CVWinInetDirectory::FindFirst(DWORD dwInfoFlags, int, int, LPCWSTR lpPattern, LONG*,
                                  OstraFileInformation* pEntry) {
    if (!m_pFtp || m_hFind)
        return -1;
    CVWinInetConnection::CommandLock lock(*m_pFtp);
    if (!m_pFtp->SetCurrentDirectory(m_pFtp->RootFolder().c_str()))
        return -1;
    if (!m_pFtp->SetCurrentDirectory(m_strServerPath.c_str()))
        return ERROR_FILE_NOT_FOUND;
    WIN32_FIND_DATAW entry;
    HINTERNET find = m_pFtp->FindFirstEntry(lpPattern ? lpPattern : L"*", 0, &entry);
    if (!find)
        return ERROR_FILE_NOT_FOUND;
    while (!Member(entry))
        if (m_pFtp->FindNextEntry(find, &entry) != 0) {
            InternetCloseHandle(find);
            return ERROR_FILE_NOT_FOUND;
        }
    m_hFind = find;
    FillEntry(dwInfoFlags, entry, pEntry);
    return 0;
}

int CVWinInetDirectory::FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG*, int, int) {
    if (!m_pFtp || !m_hFind)
        return -1;
    WIN32_FIND_DATAW entry;
    {
        CVWinInetConnection::CommandLock lock(*m_pFtp);
        if (!m_pFtp->SetCurrentDirectory(m_strServerPath.c_str()))
            return ERROR_FILE_NOT_FOUND;
    }
    // The listing was read whole when it started: its next entry needs no command.
    do {
        if (m_pFtp->FindNextEntry(m_hFind, &entry) != 0)
            return ERROR_FILE_NOT_FOUND;
    } while (!Member(entry));
    FillEntry(dwInfoFlags, entry, pEntry);
    return 0;
}

int CVWinInetDirectory::FindClose() {
    if (!m_hFind)
        return -1;
    if (!InternetCloseHandle(m_hFind))
        return ERROR_INVALID_HANDLE;
    m_hFind = nullptr;
    return 0;
}
