// The shared part of the FTP objects and the file object with its transfer.
#include "WinInetFile.h"

#include "OstraCopy.h"
#include "ShellInfo.h"
#include "ShellPaths.h"
#include "VWin32File.h"
#include "WinInetConnection.h"

#include <cstring>

namespace {

void CopyText(WCHAR* out, const std::wstring& text) {
    wcsncpy(out, text.c_str(), OSTRA_MAX_PATH_TEXT - 1);
    out[OSTRA_MAX_PATH_TEXT - 1] = 0;
}

} // namespace

// The shared part.

CVWinInetFileBase::CVWinInetFileBase(CVWinInetConnection* pConnection, int bDirectory)
    : CVFileBase(pConnection, bDirectory), m_pFtp(pConnection) {}

int CVWinInetFileBase::SetName(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               DWORD dwCreationDisposition, DWORD dwAttributes, DWORD dwFlags) {
    if (!m_pFtp || !m_strServerPath.empty())
        return -1;
    if (int code = CVFileBase::SetName(lpName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                       dwAttributes, dwFlags))
        return code;
    // The root URL is the address prefix and the root folder, so what follows the prefix
    // is the server path (joined without a doubled "/" under the top folder).
    m_strServerPath =
        (dwFlags & 0x1) ? m_strFullPath.substr(std::min(m_strFullPath.size(), m_pFtp->AddressPrefix().size()))
                        : m_pFtp->ServerPath(m_strName);
    m_strEntryPath = m_strServerPath;
    return 0;
}

int CVWinInetFileBase::Close() {
    if (!m_pFtp || m_strServerPath.empty())
        return -1;
    const int code = CVFileBase::Close();
    m_strServerPath.clear();
    m_strEntryPath.clear();
    return code;
}

LPCWSTR CVWinInetFileBase::GetDisplayName(DWORD) {
    return m_strServerPath.c_str();
}

void CVWinInetFileBase::FillIcons(bool directory, LPCWSTR lpName, OstraFileInformation* pInfo) {
    const UINT small = SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
    if (directory) {
        WCHAR temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        CVFileBase::GetIconIndex(temp, small, &pInfo->nSmallIconIndex);
        CVFileBase::GetIconIndex(temp, small | SHGFI_OPENICON, &pInfo->nOpenIconIndex);
        return;
    }
    const std::wstring pattern = std::wstring(L"*") + PathFindExtensionW(lpName ? lpName : L"");
    CVFileBase::GetIconIndex(pattern.c_str(), small | SHGFI_USEFILEATTRIBUTES, &pInfo->nSmallIconIndex);
    CVFileBase::GetIconIndex(pattern.c_str(), small | SHGFI_USEFILEATTRIBUTES | SHGFI_OPENICON,
                             &pInfo->nOpenIconIndex);
}

int CVWinInetFileBase::FillInformation(DWORD dwInfoFlags, OstraFileInformation* pInfo) {
    memset(pInfo, 0, sizeof(*pInfo));
    if (dwInfoFlags & 0x1)
        CopyText(pInfo->szPathName, m_strFullPath);
    if (dwInfoFlags & 0x2)
        CopyText(pInfo->szName, m_strFullPath);
    if (dwInfoFlags & 0x4)
        CopyText(pInfo->szDisplayName, m_strFullPath);
    if (dwInfoFlags & 0x40)
        pInfo->dwAttributes = m_bDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (dwInfoFlags & 0x80)
        CVWinInetFileBase::GetTime(&pInfo->ftCreationTime, &pInfo->ftLastAccessTime, &pInfo->ftLastWriteTime,
                                   nullptr);
    if (dwInfoFlags & 0x100)
        CVWinInetFileBase::GetSize(nullptr, &pInfo->llFileSize);
    if (dwInfoFlags & 0x10)
        pInfo->nAccessRight = 2;
    if (dwInfoFlags & 0x8)
        FillIcons(m_bDirectory != 0, m_strName.c_str(), pInfo);
    return 0;
}

int CVWinInetFileBase::GetInformation(DWORD dwInfoFlags, LONG*, OstraFileInformation* pInfo) {
    if (!m_pFtp)
        return -1;
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    CVWinInetConnection::CommandLock lock(*m_pFtp);
    if (!m_pFtp->SetCurrentDirectory(m_pFtp->RootFolder().c_str()))
        return ERROR_FILE_NOT_FOUND;
    return FillInformation(dwInfoFlags, pInfo);
}

int CVWinInetFileBase::GetFolderAccessRight(LONG*, int* pRight) {
    if (!m_pFtp)
        return -1;
    if (!pRight)
        return ERROR_INVALID_PARAMETER;
    CVWinInetConnection::CommandLock lock(*m_pFtp);
    if (!m_pFtp->SetCurrentDirectory(m_pFtp->RootFolder().c_str())) {
        *pRight = 0;
        return ERROR_FILE_NOT_FOUND;
    }
    return m_pFtp->ProbeFolderAccess(m_strEntryPath, pRight);
}

int CVWinInetFileBase::GetTime(FILETIME*, FILETIME*, FILETIME* pLastWrite, LONG*) {
    if (!m_pFtp)
        return -1;
    if (!pLastWrite)
        return ERROR_INVALID_PARAMETER;
    FILETIME time{};
    int code = m_pFtp->GetTimeByMDTM(m_strServerPath.c_str(), &time);
    if (code != 0)
        code = m_pFtp->GetTimeByMLST(m_strServerPath.c_str(), &time);
    if (code == 0)
        *pLastWrite = time;
    return code;
}

int CVWinInetFileBase::SetTime(const FILETIME*, const FILETIME*, const FILETIME* pLastWrite, LONG*) {
    if (!m_pFtp)
        return -1;
    if (!pLastWrite)
        return ERROR_INVALID_PARAMETER;
    return m_pFtp->SetTimeByMFMT(m_strServerPath.c_str(), *pLastWrite) == 0 ? 0 : ERROR_FILE_NOT_FOUND;
}

int CVWinInetFileBase::GetSize(LONG*, LONGLONG* pSize) {
    if (!pSize)
        return ERROR_INVALID_PARAMETER;
    if (m_bDirectory) {
        *pSize = 0;
        return 0;
    }
    if (!m_pFtp || !m_pFtp->LoggedIn())
        return -1;
    CVWinInetConnection::CommandLock lock(*m_pFtp);
    if (!m_pFtp->SetCurrentDirectory(m_pFtp->RootFolder().c_str()))
        return ERROR_FILE_NOT_FOUND;
    const int code = m_pFtp->GetSizeBySIZE(m_strServerPath.c_str(), pSize);
    if (code == ERROR_FILE_NOT_FOUND)
        *pSize = 0;
    return code;
}

// The file object.

CVWinInetFile::~CVWinInetFile() {
    if (m_hTransfer)
        InternetCloseHandle(m_hTransfer);
}

int CVWinInetFile::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                        DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL, LPCWSTR, int, LONG*,
                        LPPROGRESS_ROUTINE, LPVOID, int, OstraFileInformation*, int*) {
    if (m_hTransfer || !m_pFtp)
        return -1;
    const std::wstring path = m_pFtp->ServerPath(lpPath ? lpPath : L"");
    const bool reads = (dwDesiredAccess & GENERIC_READ) != 0, writes = (dwDesiredAccess & GENERIC_WRITE) != 0;
    HINTERNET transfer = nullptr;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        if (!writes)
            return ERROR_INVALID_PARAMETER;
        if (HINTERNET existing = m_pFtp->OpenTransfer(path, GENERIC_READ)) {
            InternetCloseHandle(existing);
            return ERROR_FILE_EXISTS;
        }
        transfer = m_pFtp->OpenTransfer(path, GENERIC_WRITE);
        break;
    case CREATE_ALWAYS:
        if (!writes)
            return ERROR_INVALID_PARAMETER;
        transfer = m_pFtp->OpenTransfer(path, GENERIC_WRITE);
        break;
    case OPEN_EXISTING:
        if (!reads)
            return ERROR_INVALID_PARAMETER;
        transfer = m_pFtp->OpenTransfer(path, GENERIC_READ);
        break;
    case OPEN_ALWAYS:
        if (!reads)
            return ERROR_INVALID_PARAMETER;
        transfer = m_pFtp->OpenTransfer(path, GENERIC_READ);
        if (!transfer) {
            HINTERNET empty = m_pFtp->OpenTransfer(path, GENERIC_WRITE);
            if (empty && InternetCloseHandle(empty))
                transfer = m_pFtp->OpenTransfer(path, GENERIC_READ);
        }
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (!transfer)
        return static_cast<int>(GetLastError());
    if (int code =
            SetName(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags)) {
        InternetCloseHandle(transfer);
        return code;
    }
    m_hTransfer = transfer;
    return 0;
}

int CVWinInetFile::CloseTransfer() {
    if (!m_hTransfer)
        return 0;
    // The handle is gone after the call whatever it answers; a refused upload tells why.
    const BOOL closed = InternetCloseHandle(m_hTransfer);
    m_hTransfer = nullptr;
    return closed ? 0 : static_cast<int>(GetLastError());
}

int CVWinInetFile::ReopenForRead() {
    if (int code = CloseTransfer())
        return code;
    m_hTransfer = m_pFtp->OpenTransfer(m_strServerPath, GENERIC_READ);
    return m_hTransfer ? 0 : static_cast<int>(GetLastError());
}

int CVWinInetFile::Close() {
    if (!m_hTransfer)
        return 0;
    if (int code = CloseTransfer())
        return code;
    return CVWinInetFileBase::Close();
}

int CVWinInetFile::GetInformation(DWORD dwInfoFlags, LONG*, OstraFileInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    if (int code = CloseTransfer())
        return code;
    if (!m_pFtp)
        return -1;
    int code;
    {
        CVWinInetConnection::CommandLock lock(*m_pFtp);
        code = m_pFtp->SetCurrentDirectory(m_pFtp->RootFolder().c_str()) ? FillInformation(dwInfoFlags, pInfo)
                                                                         : static_cast<int>(GetLastError());
        if (dwInfoFlags & 0x40)
            pInfo->dwAttributes = 0;
    }
    // The download is back either way; a record that could not be made is not passed off
    // as made because the reopening worked.
    const int reopened = ReopenForRead();
    return code != 0 ? code : reopened;
}

int CVWinInetFile::GetAttributes(DWORD* pAttributes) {
    if (!pAttributes)
        return ERROR_INVALID_PARAMETER;
    if (int code = CloseTransfer())
        return code;
    if (!m_pFtp)
        return -1;
    WIN32_FIND_DATAW entry;
    int code = 0;
    if (HINTERNET find = m_pFtp->FindFirstEntry(m_strServerPath.c_str(), 0, &entry)) {
        *pAttributes = entry.dwFileAttributes;
        m_pFtp->CloseEntries(find);
    } else {
        code = static_cast<int>(GetLastError());
    }
    const int reopened = ReopenForRead();
    return code != 0 ? code : reopened;
}

int CVWinInetFile::GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) {
    if (int code = CloseTransfer())
        return code;
    const int code = CVWinInetFileBase::GetTime(pCreation, pLastAccess, pLastWrite, pbCancel);
    if (m_pFtp)
        ReopenForRead();
    return code;
}

int CVWinInetFile::SetTime(const FILETIME*, const FILETIME*, const FILETIME* pLastWrite, LONG*) {
    if (int code = CloseTransfer())
        return code;
    if (!m_pFtp)
        return -1;
    const int code = pLastWrite ? m_pFtp->SetTimeByMFMT(m_strServerPath.c_str(), *pLastWrite)
                                : static_cast<int>(ERROR_INVALID_PARAMETER);
    ReopenForRead();
    return code;
}

int CVWinInetFile::GetSize(LONG*, LONGLONG* pSize) {
    if (!pSize)
        return ERROR_INVALID_PARAMETER;
    if (m_hTransfer) {
        if (!m_pFtp)
            return -1;
        DWORD high = 0, low;
        {
            CVWinInetConnection::CommandLock lock(*m_pFtp);
            low = FtpGetFileSize(m_hTransfer, &high);
        }
        if (low == 0xFFFFFFFFu && GetLastError() != NO_ERROR)
            return static_cast<int>(GetLastError());
        *pSize = static_cast<LONGLONG>((static_cast<ULONGLONG>(high) << 32) | low);
        return 0;
    }
    if (!m_pFtp || !m_pFtp->HasFeature(VFTP_SIZE))
        return ERROR_FILE_NOT_FOUND;
    return m_pFtp->GetSizeBySIZE(m_strServerPath.c_str(), pSize);
}

int CVWinInetFile::Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) {
    if (!m_hTransfer)
        return ERROR_INVALID_HANDLE;
    DWORD read = 0;
    if (!InternetReadFile(m_hTransfer, lpBuffer, dwLength, &read))
        return static_cast<int>(GetLastError());
    if (pRead)
        *pRead = read;
    return 0;
}

int CVWinInetFile::Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) {
    if (!m_hTransfer)
        return ERROR_INVALID_HANDLE;
    DWORD written = 0;
    if (!InternetWriteFile(m_hTransfer, lpBuffer, dwLength, &written))
        return static_cast<int>(GetLastError());
    if (pWritten)
        *pWritten = written;
    return 0;
}

int CVWinInetFile::SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) {
    if (!m_hTransfer)
        return ERROR_INVALID_HANDLE;
    if (!pPosition)
        return ERROR_INVALID_PARAMETER;
    LONG high = static_cast<LONG>(static_cast<ULONGLONG>(*pPosition) >> 32);
    SetLastError(NO_ERROR);
    const DWORD low =
        InternetSetFilePointer(m_hTransfer, static_cast<LONG>(*pPosition), &high, dwMoveMethod, 0);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return static_cast<int>(GetLastError());
    *pPosition = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low);
    return 0;
}

int CVWinInetFile::Delete() {
    if (!m_hTransfer)
        return ERROR_INVALID_HANDLE;
    if (!m_pFtp)
        return -1;
    if (int code = CloseTransfer())
        return code;
    return m_pFtp->DeleteServerFile(m_strServerPath) ? 0 : static_cast<int>(GetLastError());
}

// Copies between this file's transfer and a local file object, in blocks of at most
// 1 MiB with a report after each block but the last and one at the end.

CVFile* CVWinInetFile::LocalFile(CVFile* file) {
    if (!dynamic_cast<CVWin32FileBase*>(file) || !file->GetConnection() ||
        file->GetConnection()->GetConnectionType() != OSTRA_CONNECTION_LOCAL)
        return nullptr;
    return file;
}

int CVWinInetFile::CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                            DWORD) {
    if (!m_pFtp || !LocalFile(pSource) || !m_hTransfer)
        return -1;
    LONGLONG total = 0;
    if (int code = pSource->GetSize(pbCancel, &total))
        return code;
    return VCopyBlocks({pSource, this, lpProgress, lpData, pbCancel, total, 0}, total);
}

int CVWinInetFile::CopyFromEx(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                              DWORD, LONGLONG llChunkSize, DWORD dwIndex) {
    if (!m_pFtp || !LocalFile(pSource) || !m_hTransfer)
        return -1;
    LONGLONG total = 0;
    if (int code = pSource->GetSize(pbCancel, &total))
        return code;
    const LONGLONG offset = static_cast<LONGLONG>(dwIndex) * llChunkSize;
    if (llChunkSize <= 0 || offset >= total)
        return ERROR_INVALID_PARAMETER;
    LONGLONG at = offset;
    if (int code = pSource->SetPointer(&at, FILE_BEGIN))
        return code;
    return VCopyBlocks({pSource, this, lpProgress, lpData, pbCancel, total, offset},
                       std::min(llChunkSize, total - offset));
}

int CVWinInetFile::CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                          DWORD, LPCWSTR) {
    if (!m_pFtp || !LocalFile(pDestination) || !m_hTransfer)
        return -1;
    LONGLONG total = 0;
    if (int code = GetSize(pbCancel, &total))
        return code;
    return VCopyBlocks({this, pDestination, lpProgress, lpData, pbCancel, total, 0}, total);
}
