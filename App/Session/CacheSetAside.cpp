#include "CacheSetAside.h"

#include "TelvaDebugLog.h"

#include "Norb.h"
#include "Win32.h"

#include <vector>

namespace sessioncache {

namespace {

bool Present(const CString& path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

CString SetEntriesAside(const CString& cacheRoot) {
    CString root = cacheRoot;
    while (root.GetLength() > 1 && (root.Right(1) == L"\\" || root.Right(1) == L"/"))
        root = root.Left(root.GetLength() - 1);
    if (root.IsEmpty() || !Present(root))
        return CString();
    const CString aside = root + L".old";
    if (Present(aside)) {
        NorbDeleteFileByPath(nullptr, aside, FALSE, L"", nullptr);
        if (Present(aside))
            return CString();
    }
    if (!CreateDirectoryW(aside, nullptr)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"sessioncache::SetEntriesAside CreateDirectory(%s) failed(%u)", aside,
                  GetLastError());
        return CString();
    }
    // The names first, then the moves: the listing is not read while the folder changes.
    std::vector<CString> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(root + L"\\*", &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const CString name = data.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    for (const CString& name : names)
        if (!MoveFileExW(root + L"\\" + name, aside + L"\\" + name, 0))
            TELVA_LOG(TELVA_LOG_ERROR, L"sessioncache::SetEntriesAside MoveFileEx(%s\\%s) failed(%u)", root,
                      name, GetLastError());
    return aside;
}

void RemoveSetAside(const CString& folder) {
    if (folder.IsEmpty())
        return;
    const int code = NorbDeleteFileByPath(nullptr, folder, FALSE, L"", nullptr);
    if (code != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"sessioncache::RemoveSetAside(%s) failed(%d)", folder, code);
}

} // namespace sessioncache
