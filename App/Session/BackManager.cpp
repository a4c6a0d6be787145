#include "BackManager.h"

#include "Norb.h"
#include "Win32.h"

CBackManager::CBackManager() : m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

CBackManager::~CBackManager() {
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

void CBackManager::SetOwner(ISessionService* owner, HANDLE hSyncMutex) {
    m_pOwner = owner;
    m_hSyncMutex = hSyncMutex;
}

CString CBackManager::BuildEnginePath(int startIndex, const CString& sourcePath, const CString& basePath,
                                      HANDLE hConnection) {
    if (basePath.IsEmpty())
        return CString();
    WCHAR symbol[2] = {};
    NorbGetConnectionPathSymbol(hConnection, 2, symbol);
    const WCHAR separator = symbol[0] ? symbol[0] : L'\\';
    const WCHAR other = separator == L'\\' ? L'/' : L'\\';
    CString base = basePath;
    if (base[base.GetLength() - 1] == separator)
        base.Delete(base.GetLength() - 1);
    CString tail;
    if (startIndex >= 0 && startIndex < sourcePath.GetLength())
        tail = sourcePath.Mid(startIndex);
    tail.Replace(other, separator);
    if (tail.IsEmpty())
        return base;
    CString result;
    if (tail[0] == separator)
        result.Format(L"%s%s", base, tail);
    else
        result.Format(L"%s%c%s", base, separator, tail);
    return result;
}
