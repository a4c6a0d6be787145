#include "VFileBase.h"

#include "ShellInfo.h"

int CVFileBase::Close() {
    if (!IsBound())
        return -1;
    m_strName.clear();
    m_strFullPath.clear();
    return 0;
}

CVConnection* CVFileBase::GetConnection() {
    return m_pConnection;
}

LPCWSTR CVFileBase::GetPathName(BOOL bFull) {
    return bFull ? m_strFullPath.c_str() : m_strName.c_str();
}

LPCWSTR CVFileBase::GetDisplayName(DWORD) {
    return L"";
}

int CVFileBase::GetSFAttributes(DWORD*) {
    return ERROR_NOT_SUPPORTED;
}
HANDLE CVFileBase::GetHandle() {
    return nullptr;
}
int CVFileBase::IsDirectory() {
    return m_bDirectory;
}
int CVFileBase::FindFirst(DWORD, int, int, LPCWSTR, LONG*, OstraFileInformation*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::FindNext(DWORD, OstraFileInformation*, LONG*, int, int) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::UpdateFindIndex(UINT) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::FindClose() {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::GetInformation(DWORD, LONG*, OstraFileInformation*) {
    return ERROR_NOT_SUPPORTED;
}

int CVFileBase::GetIcon(UINT uFlags, HICON* phIcon) {
    if (!IsBound())
        return -1;
    if (!(uFlags & SHGFI_ICON))
        return ERROR_INVALID_PARAMETER;
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(m_strFullPath.c_str(), 0, &info, sizeof(info), uFlags))
        return -1;
    if (phIcon)
        *phIcon = info.hIcon;
    return 0;
}

int CVFileBase::GetIconIndex(UINT uFlags, int* pIndex) {
    if (!IsBound())
        return -1;
    return GetIconIndex(m_strFullPath.c_str(), uFlags, pIndex);
}

int CVFileBase::GetIconIndex(LPCWSTR lpPath, UINT uFlags, int* pIndex) {
    if (!(uFlags & SHGFI_SYSICONINDEX))
        return ERROR_INVALID_PARAMETER;
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(lpPath, 0, &info, sizeof(info), uFlags))
        return -1;
    if (pIndex)
        *pIndex = info.iIcon;
    return 0;
}

int CVFileBase::GetFolderAccessRight(LONG*, int*) {
    return ERROR_NOT_SUPPORTED;
}
LPCWSTR CVFileBase::GetPermission() {
    return nullptr;
}
int CVFileBase::SetPermission(LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::GetAttributes(DWORD*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::SetAttributes(DWORD) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::GetTime(FILETIME*, FILETIME*, FILETIME*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::SetTime(const FILETIME*, const FILETIME*, const FILETIME*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::GetEXIF(DWORD, OstraEXIFInfo*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::GetSize(LONG*, LONGLONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::Read(LPVOID, DWORD, DWORD*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::Write(LPCVOID, DWORD, DWORD*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::SetPointer(LONGLONG*, DWORD) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::SetEndofFile() {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::CheckFreeSpace(const LONGLONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::Delete() {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::CopyFrom(CVFile*, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::CopyFromEx(CVFile*, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD, LONGLONG, DWORD) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::CopyTo(CVFile*, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD, LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVFileBase::CopyToEx(CVFile*, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD, LONGLONG, LONGLONG, DWORD) {
    return ERROR_NOT_SUPPORTED;
}

int CVFileBase::SetName(LPCWSTR lpName, DWORD, DWORD, DWORD, DWORD, DWORD dwFlags) {
    if (!m_pConnection || !m_strName.empty() || !m_strFullPath.empty())
        return -1;
    m_strName = lpName ? lpName : L"";
    if (dwFlags & 0x1) {
        m_strFullPath = m_strName;
    } else {
        LPCWSTR root = m_pConnection->GetPathName();
        m_strFullPath = root ? root : L"";
        m_strFullPath += m_strName;
    }
    return 0;
}
