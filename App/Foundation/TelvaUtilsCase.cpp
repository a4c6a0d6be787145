// The case and link tests of local paths: what the file system stores, not what the text
// says. The sync code uses them to tell a rename of letter case alone and to leave links
// alone.
#include "TelvaUtils.h"

#include "TelvaDebugLog.h"
#include "VPathTrueCase.h"

#include "Files.h"
#include "Text.h"

#include <cwctype>
#include <vector>

namespace {

constexpr DWORD kDisplayNameChars = 2048;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

CString WithoutFinalBackslash(const CString& path) {
    return !path.IsEmpty() && path[path.GetLength() - 1] == L'\\' ? path.Left(path.GetLength() - 1) : path;
}

} // namespace

bool TelvaUtils::GetPathDisplayName(const CString& path, LPWSTR buffer, DWORD size) {
    if (path.IsEmpty() || !buffer || size == 0)
        return false;
    buffer[0] = L'\0';
    const VNtQueryObjectProc query = VNtQueryObjectEntry();
    if (!query)
        return false;
    const CString work = WithoutFinalBackslash(path);
    HANDLE handle =
        CreateFileW(work, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return false;
    } else {
        const std::wstring name = VDisplayNameFromObject(handle, work.GetString(), query);
        CloseHandle(handle);
        if (!name.empty()) {
            if (name.size() >= size)
                return false;
            wmemcpy(buffer, name.c_str(), name.size() + 1);
        }
    }
    if (!buffer[0]) {
        std::vector<WCHAR> shortName(kDisplayNameChars);
        const DWORD n = GetShortPathNameW(work, shortName.data(), kDisplayNameChars);
        if (n > 0 && n < kDisplayNameChars) {
            const DWORD got = GetLongPathNameW(shortName.data(), buffer, size);
            if (got == 0 || got >= size)
                buffer[0] = L'\0';
        }
    }
    // The file system drops a final blank, so the name found is not the one asked for.
    if (path[path.GetLength() - 1] == L' ') {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::GetPathDisplayName GetLongPathName dismatch(%s)(%s)", buffer,
                  path);
        buffer[0] = L'\0';
        return false;
    }
    return buffer[0] != L'\0';
}

bool TelvaUtils::CheckCaseDisMatch(const CString& path, CString& truePath) {
    if (path.GetLength() < 3 || !std::iswalpha(static_cast<wint_t>(path[0])) || path[1] != L':' ||
        path[2] != L'\\')
        return false;
    std::vector<WCHAR> name(kDisplayNameChars);
    CString level = WithoutFinalBackslash(path);
    if (GetPathDisplayName(level, name.data(), kDisplayNameChars) && name[0]) {
        if (level == name.data())
            return false;
        TELVA_LOG(TELVA_LOG_INFO, L"CheckCaseDisMatch (CaseDisMatch)(lpPath=%s)(tszLongPathName=%s)", level,
                  name.data());
        truePath = name.data();
        return true;
    }
    // A missing item: the nearest folder above it that exists decides.
    for (;;) {
        level = WithoutFinalBackslash(GetParentPath(level, L'\\'));
        if (level.GetLength() <= 3)
            return false;
        if (!GetPathDisplayName(level, name.data(), kDisplayNameChars) || !name[0])
            continue;
        if (static_cast<size_t>(level.GetLength()) != wcslen(name.data()) || level == name.data())
            return false;
        TELVA_LOG(TELVA_LOG_INFO, L"CheckCaseDisMatch (CaseDisMatch)(lpPath=%s)(tszLongPathName=%s)", level,
                  name.data());
        truePath = name.data();
        return true;
    }
}

bool TelvaUtils::IsSymbolLinkPath(BOOL onlyEmpty, const CString& path) {
    if (path.IsEmpty())
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExLong(path, &data) || data.dwFileAttributes == INVALID_FILE_ATTRIBUTES ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    if (onlyEmpty && (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0))
        return false;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    HANDLE handle = CreateFileW(GetLongPathForm(path), 0, kShareAll, nullptr, OPEN_EXISTING,
                                folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::IsSymbolLinkPath CreateFile FAILED(%s)(%d)", path, error);
        // The link's target is missing.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    std::wstring finalPath = VFinalDrivePath(handle);
    CloseHandle(handle);
    if (finalPath.empty())
        return false;
    std::wstring given = path.GetString();
    if (folder) {
        if (finalPath.back() != L'\\')
            finalPath += L'\\';
        if (given.back() != L'\\')
            given += L'\\';
    }
    return !win32::EqualsNoCase(finalPath, given);
}
