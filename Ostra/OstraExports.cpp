// The forwarding exports: each checks its arguments and calls the interface operation of
// the connection or file object it is given.
#include "Ostra.h"
#include "OstraLog.h"
#include "OstraState.h"
#include "VConnection.h"

#include "ShellInfo.h"

namespace {

CVConnection* OrDefault(CVConnection* connection) {
    return connection ? connection : VDefaultLocalConnection();
}

bool Empty(LPCWSTR text) {
    return !text || !text[0];
}

// The one transport whose login can drop between calls is tried once more after a
// reconnect.
template <class Operation> int WithReconnect(CVConnection* connection, Operation operation) {
    int code = operation();
    if (code != 0 && connection->GetConnectionScheme() == OSTRA_SCHEME_FTP) {
        const int reconnected = connection->Reconnect(nullptr);
        if (reconnected != 0)
            return reconnected;
        code = operation();
    }
    return code;
}

// The connection of a file object: 87 for no object, -1 for one without connection.
template <class Operation> int ThroughConnection(CVFile* file, Operation operation) {
    if (!file)
        return ERROR_INVALID_PARAMETER;
    CVConnection* connection = file->GetConnection();
    if (!connection)
        return -1;
    return operation(connection);
}

} // namespace

// Connection information and settings.

OSTRA_API int OstraGetConnectionInformation(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                            LONG* pbCancel, OstraConnectionInformation* pInfo) {
    if (!pConnection || !pInfo)
        return ERROR_INVALID_PARAMETER;
    return pConnection->GetInformation(dwFlags, lpPath, pbCancel, pInfo);
}

OSTRA_API int OstraSetConnectionInformation(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                            LONG* pbCancel, OstraConnectionInformation* pInfo) {
    if (!pConnection || !pInfo)
        return ERROR_INVALID_PARAMETER;
    return pConnection->SetInformation(dwFlags, lpPath, pbCancel, pInfo);
}

OSTRA_API LPCWSTR OstraGetConnectionPathSymbol(CVConnection* pConnection) {
    static const WCHAR kBackslash[] = L"\\";
    static const WCHAR kSlash[] = L"/";
    if (!pConnection)
        return nullptr;
    const int scheme = pConnection->GetConnectionScheme();
    if (scheme == OSTRA_SCHEME_LOCAL || scheme == OSTRA_SCHEME_UNC)
        return kBackslash;
    if (scheme >= OSTRA_SCHEME_WEBDAV_HTTP && scheme <= OSTRA_SCHEME_NAS_HTTPS)
        return kSlash;
    return nullptr;
}

OSTRA_API LPCWSTR OstraGetConnectionPathName(CVConnection* pConnection) {
    return pConnection ? pConnection->GetPathName() : nullptr;
}

OSTRA_API int OstraUpdateUserPassword(CVConnection* pConnection, LPCWSTR lpPassword) {
    return pConnection ? pConnection->UpdateUserPassword(lpPassword) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraUpdateSecureConnection(CVConnection* pConnection, BOOL bSecure) {
    return pConnection ? pConnection->UpdateSecureConnection(bSecure) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraComputerName(CVConnection* pConnection, LPCWSTR lpComputerName) {
    return pConnection ? pConnection->UpdateComputerName(lpComputerName) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraUpdateIsAdmin(CVConnection* pConnection, BOOL bIsAdmin) {
    return pConnection ? pConnection->UpdateIsAdmin(bIsAdmin) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraUpdatePort(CVConnection* pConnection, WORD wPort) {
    return pConnection ? pConnection->UpdatePort(wPort) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraAccessNASInfo(CVConnection* pConnection, DWORD dwFlags, int bRead,
                                 OstraNASAccessInfo* pInfo) {
    if (!pConnection || !pInfo)
        return ERROR_INVALID_PARAMETER;
    return pConnection->AccessNASInfo(dwFlags, bRead, pInfo);
}

OSTRA_API int OstraUpdateIPConnectType(CVConnection* pConnection, int nAddressKind, UINT uPageSize) {
    return pConnection ? pConnection->UpdateIPConnectType(nAddressKind, uPageSize) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraSendTwoStepAccessCodeMail(CVConnection* pConnection, int* pPhoneFlags, LONG* pbCancel,
                                             LPCWSTR lpLanguage, DWORD dwBufferChars, LPWSTR lpQuestion) {
    if (!pConnection)
        return -1;
    return pConnection->SendTwoStepAccessCodeMail(pPhoneFlags, pbCancel, lpLanguage, dwBufferChars,
                                                  lpQuestion);
}

OSTRA_API int OstraCloneConnectionInstance(CVConnection* pConnection, NRXAuthContext** ppContext) {
    if (!pConnection || !ppContext)
        return ERROR_INVALID_PARAMETER;
    return pConnection->CloneConnectionInstance(ppContext);
}

OSTRA_API int OstraDestroyConnectionInstance(CVConnection* pConnection, NRXAuthContext* pContext) {
    if (!pConnection || !pContext)
        return ERROR_INVALID_PARAMETER;
    return pConnection->DestroyConnectionInstance(pContext);
}

OSTRA_API int OstraGetConnectionPinStore(CVConnection* pConnection, std::shared_ptr<cpr::PinStore>* pPins) {
    if (!pConnection || !pPins)
        return ERROR_INVALID_PARAMETER;
    *pPins = pConnection->GetPinStore();
    return 0;
}

OSTRA_API int OstraGetProxyInfo(CVConnection* pConnection, OstraProxyInfo* pInfo) {
    if (!pConnection || !pInfo)
        return 0;
    return pConnection->GetProxyInfo(pInfo);
}

OSTRA_API int OstraSetProxyInfo(CVConnection* pConnection, int nProxyMode, LPCWSTR lpServer, LPCWSTR lpUser,
                                LPCWSTR lpPassword) {
    if (!pConnection)
        return 0;
    return pConnection->SetProxyInfo(nProxyMode, 0, lpServer, nullptr, lpUser, lpPassword);
}

OSTRA_API int OstraSetLoginInfo(CVConnection* pConnection, BOOL bTokenLogin, LPCWSTR lpToken) {
    return pConnection ? pConnection->SetLoginInfo(bTokenLogin, lpToken) : 0;
}

OSTRA_API int OstraSetRegion(CVConnection* pConnection, BOOL bRegion) {
    return pConnection ? pConnection->SetRegion(bRegion) : 0;
}

OSTRA_API int OstraSetTeamFolderInfo(CVConnection* pConnection, int nCount, LPCWSTR* lppListedPaths,
                                     LPCWSTR* lppTeamFolderPaths, LPCWSTR* lppSlaveIds) {
    if (!pConnection)
        return 0;
    return pConnection->SetTeamFolderInfo(nCount, lppListedPaths, lppTeamFolderPaths, lppSlaveIds);
}

// Path operations.

OSTRA_API int OstraIsPhyPathPresentEx(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                      BOOL bDirectory, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                                      BOOL* pbPresent) {
    return OrDefault(pConnection)
        ->IsPhyPathPresentEx(dwFlags, lpPath, bDirectory, bCaseCheck, lpSlaveId, pbCancel, pbPresent);
}

OSTRA_API int OstraIsPathPresentEx(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory,
                                   BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) {
    return OrDefault(pConnection)
        ->IsPathPresentEx(dwFlags, lpPath, bDirectory, bCaseCheck, lpSlaveId, pbCancel, pbPresent);
}

OSTRA_API int OstraIsPathPresent(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                                 LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (Empty(lpPath))
        return 0;
    return OrDefault(pConnection)->IsPathPresent(dwFlags, lpPath, bCaseCheck, lpSlaveId, pbCancel);
}

OSTRA_API int OstraIsPathDirectoryEx(CVConnection* pConnection, DWORD dwFlags, LPCWSTR lpPath,
                                     BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbDirectory) {
    if (Empty(lpPath))
        return -1;
    return OrDefault(pConnection)
        ->IsPathDirectory(dwFlags, lpPath, bCaseCheck, lpSlaveId, pbCancel, pbDirectory);
}

OSTRA_API int OstraGetPathInformation(CVConnection* pConnection, DWORD dwFlags, DWORD dwInfoFlags,
                                      LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                                      OstraFileInformation* pInfo) {
    return OrDefault(pConnection)
        ->GetPathInformation(dwFlags, dwInfoFlags, lpPath, bCaseCheck, lpSlaveId, pbCancel, pInfo);
}

OSTRA_API int OstraIsConnectionSupportSetFileTime(CVConnection* pConnection) {
    CVConnection* connection = OrDefault(pConnection);
    return connection->GetConnectionScheme() == OSTRA_SCHEME_FTP ? connection->IsSupportSetFileTime() : 1;
}

OSTRA_API int OstraIsConnectionSupportGetFileTime(CVConnection* pConnection) {
    CVConnection* connection = OrDefault(pConnection);
    return connection->GetConnectionScheme() == OSTRA_SCHEME_FTP ? connection->IsSupportGetFileTime() : 1;
}

OSTRA_API int OstraOpenFile(CVConnection* pConnection, DWORD dwOpenFlags, LPCWSTR lpPath,
                            DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                            DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                            LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                            LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                            OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    // Bit 0x1: a special-folder number is given in place of the path.
    if ((!(dwOpenFlags & 0x1) && Empty(lpPath)) || !ppFile || *ppFile)
        return ERROR_INVALID_PARAMETER;
    CVConnection* connection = OrDefault(pConnection);
    CVFile* file = nullptr;
    const int code = WithReconnect(connection, [&] {
        file = nullptr;
        return connection->OpenFile(dwOpenFlags, lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                    dwFlagsAndAttributes, dwInfoFlags, bCaseCheck, lpOpenWord, nOpenSwitch,
                                    pbCancel, lpProgress, lpContext, nCloudKind, pInfo, pExisted, &file);
    });
    if (code == 0)
        *ppFile = file;
    return code;
}

OSTRA_API int OstraGetFileAttributesByPath(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                           DWORD* pAttributes) {
    if (Empty(lpPath))
        return ERROR_INVALID_PARAMETER;
    CVConnection* connection = OrDefault(pConnection);
    DWORD attributes = 0;
    const int code = WithReconnect(
        connection, [&] { return connection->GetFileAttribute(lpPath, bCaseCheck, &attributes); });
    if (code == 0 && pAttributes)
        *pAttributes = attributes;
    return code;
}

OSTRA_API int OstraSetFileAttributesByPath(CVConnection* pConnection, LPCWSTR lpPath, DWORD dwAttributes,
                                           BOOL bCaseCheck) {
    if (Empty(lpPath))
        return ERROR_INVALID_PARAMETER;
    CVConnection* connection = OrDefault(pConnection);
    return WithReconnect(connection,
                         [&] { return connection->SetFileAttribute(lpPath, dwAttributes, bCaseCheck); });
}

OSTRA_API int OstraDeleteFileByPath(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                    LPCWSTR lpSlaveId, BOOL bUseRecycleBin, LONG* pbCancel) {
    if (Empty(lpPath))
        return ERROR_INVALID_PARAMETER;
    CVConnection* connection = OrDefault(pConnection);
    return WithReconnect(connection, [&] {
        return connection->DeletePath(lpPath, bCaseCheck, lpSlaveId, bUseRecycleBin, pbCancel);
    });
}

OSTRA_API int OstraDeleteFileByPathWithCheckProfile(CVConnection* pConnection, LPCWSTR lpPath,
                                                    DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow,
                                                    DWORD dwSizeHigh, BOOL bDirectory, LPCWSTR lpSlaveId,
                                                    LONG* pbCancel) {
    if (Empty(lpPath))
        return ERROR_INVALID_PARAMETER;
    CVConnection* connection = OrDefault(pConnection);
    return WithReconnect(connection, [&] {
        return connection->DeletePathWithCheckProfile(lpPath, dwTimeLow, dwTimeHigh, dwSizeLow, dwSizeHigh,
                                                      bDirectory, lpSlaveId, pbCancel);
    });
}

// File-object operations through the object's connection.

OSTRA_API int OstraCloseFile(CVFile* pFile) {
    return ThroughConnection(pFile, [&](CVConnection* c) { return c->CloseFile(pFile); });
}

OSTRA_API int OstraFindFirstFile(CVFile* pFile, DWORD dwInfoFlags, LPCWSTR lpPattern, int nPageSize,
                                 int nSortMode, LONG* pbCancel, OstraFileInformation* pEntry) {
    if (pFile && !pEntry)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile, [&](CVConnection* c) {
        return WithReconnect(c, [&] {
            return c->FindFirstFile(pFile, dwInfoFlags, nPageSize, nSortMode, lpPattern, pbCancel, pEntry);
        });
    });
}

OSTRA_API int OstraFindNextFile(CVFile* pFile, DWORD dwInfoFlags, int nPageSize, int nSortMode,
                                LONG* pbCancel, OstraFileInformation* pEntry) {
    if (pFile && !pEntry)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile, [&](CVConnection* c) {
        return c->FindNextFile(pFile, dwInfoFlags, pEntry, pbCancel, nPageSize, nSortMode);
    });
}

OSTRA_API int OstraFindClose(CVFile* pFile) {
    return ThroughConnection(pFile, [&](CVConnection* c) { return c->FindClose(pFile); });
}

OSTRA_API int OstraGetFileInformation(CVFile* pFile, DWORD dwInfoFlags, LONG* pbCancel,
                                      OstraFileInformation* pInfo) {
    if (pFile && !pInfo)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(
        pFile, [&](CVConnection* c) { return c->GetFileInformation(pFile, dwInfoFlags, pbCancel, pInfo); });
}

OSTRA_API int OstraGetFileIcon(CVFile* pFile, UINT uFlags, HICON* phIcon) {
    if (pFile && !phIcon)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile, [&](CVConnection* c) { return c->GetFileIcon(pFile, uFlags, phIcon); });
}

OSTRA_API int OstraGetFileIconIndex(CVFile* pFile, UINT uFlags, int* pIndex) {
    if (pFile && !pIndex)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile,
                             [&](CVConnection* c) { return c->GetFileIconIndex(pFile, uFlags, pIndex); });
}

OSTRA_API int OstraGetFileAttributes(CVFile* pFile, DWORD* pAttributes) {
    if (pFile && !pAttributes)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile,
                             [&](CVConnection* c) { return c->GetFileAttributes(pFile, pAttributes); });
}

OSTRA_API int OstraSetFileAttributes(CVFile* pFile, DWORD dwAttributes) {
    return ThroughConnection(pFile,
                             [&](CVConnection* c) { return c->SetFileAttributes(pFile, dwAttributes); });
}

OSTRA_API int OstraGetFileTime(CVFile* pFile, FILETIME* pCreation, FILETIME* pLastAccess,
                               FILETIME* pLastWrite, LONG* pbCancel) {
    if (pFile && (!pCreation || !pLastAccess || !pLastWrite))
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile, [&](CVConnection* c) {
        return c->GetFileTime(pFile, pCreation, pLastAccess, pLastWrite, pbCancel);
    });
}

OSTRA_API int OstraSetFileTime(CVFile* pFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                               const FILETIME* pLastWrite, LONG* pbCancel) {
    if (pFile && (!pCreation || !pLastAccess || !pLastWrite))
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile, [&](CVConnection* c) {
        return c->SetFileTime(pFile, pCreation, pLastAccess, pLastWrite, pbCancel);
    });
}

OSTRA_API int OstraGetEXIFInfo(CVFile* pFile, DWORD dwFlags, OstraEXIFInfo* pInfo) {
    if (pFile && (!pInfo || dwFlags == 0))
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile, [&](CVConnection* c) { return c->GetEXIFInfo(pFile, dwFlags, pInfo); });
}

OSTRA_API int OstraGetFileSize(CVFile* pFile, LONG* pbCancel, LONGLONG* pSize) {
    if (pFile && !pSize)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile, [&](CVConnection* c) { return c->GetFileSize(pFile, pbCancel, pSize); });
}

OSTRA_API int OstraReadFile(CVFile* pFile, LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) {
    if (pFile && (!lpBuffer || dwLength == 0 || !pRead))
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(pFile,
                             [&](CVConnection* c) { return c->ReadFile(pFile, lpBuffer, dwLength, pRead); });
}

OSTRA_API int OstraWriteFile(CVFile* pFile, LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) {
    if (pFile && (!lpBuffer || dwLength == 0 || !pWritten))
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(
        pFile, [&](CVConnection* c) { return c->WriteFile(pFile, lpBuffer, dwLength, pWritten); });
}

OSTRA_API int OstraSetFilePointer(CVFile* pFile, LONGLONG* pPosition, DWORD dwMoveMethod) {
    if (pFile && !pPosition)
        return ERROR_INVALID_PARAMETER;
    return ThroughConnection(
        pFile, [&](CVConnection* c) { return c->SetFilePointer(pFile, pPosition, dwMoveMethod); });
}

OSTRA_API int OstraSetEndofFile(CVFile* pFile) {
    return ThroughConnection(pFile, [&](CVConnection* c) { return c->SetEndofFile(pFile); });
}

OSTRA_API int OstraDeleteFile(CVFile* pFile) {
    return ThroughConnection(pFile, [&](CVConnection* c) { return c->DeleteFile(pFile); });
}

// Calls made on the file object itself.

OSTRA_API int OstraUpdateFindFileIndex(CVFile* pFile, UINT uRemoved) {
    return pFile ? pFile->UpdateFindIndex(uRemoved) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraGetFileAccessRight(CVFile* pFile, LONG* pbCancel, int* pRight) {
    return pFile ? pFile->GetFolderAccessRight(pbCancel, pRight) : -1;
}

OSTRA_API LPCWSTR OstraGetFilePermission(CVFile* pFile) {
    return pFile ? pFile->GetPermission() : nullptr;
}

OSTRA_API int OstraSetFilePermission(CVFile* pFile, LPCWSTR lpSddl) {
    return pFile ? pFile->SetPermission(lpSddl) : -1;
}

OSTRA_API int OstraGetFileSFAttributes(CVFile* pFile, DWORD* pAttributes) {
    return pFile ? pFile->GetSFAttributes(pAttributes) : -1;
}

OSTRA_API LPCWSTR OstraGetFilePathName(CVFile* pFile, BOOL bFull) {
    return pFile ? pFile->GetPathName(bFull) : nullptr;
}

OSTRA_API LPCWSTR OstraGetFileDisplayName(CVFile* pFile, DWORD dwFlags) {
    return pFile ? pFile->GetDisplayName(dwFlags) : nullptr;
}

OSTRA_API int OstraIsDirectory(CVFile* pFile) {
    return pFile ? pFile->IsDirectory() : 0;
}

OSTRA_API HANDLE OstraGetFileHandle(CVFile* pFile) {
    return pFile ? pFile->GetHandle() : nullptr;
}

// NAS chunk, versioning and delta operations.

OSTRA_API int OstraDeleteChunkFile(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpUploadId,
                                   LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (!pConnection || Empty(lpUploadId))
        return ERROR_INVALID_PARAMETER;
    return pConnection->DeleteChunkFile(lpPath, lpUploadId, lpSlaveId, pbCancel);
}

OSTRA_API int OstraGetChunkFileSize(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpUploadId,
                                    LPCWSTR lpSlaveId, LONG* pbCancel, LONGLONG* pSize) {
    if (!pConnection || Empty(lpUploadId) || !pSize)
        return ERROR_INVALID_PARAMETER;
    return pConnection->GetChunkFileSize(lpPath, lpUploadId, lpSlaveId, pbCancel, pSize);
}

#define OSTRA_VERSIONING_EXPORT(name)                                                                        \
    OSTRA_API int Ostra##name(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,                  \
                              OstraVersioningInfo* pVersioning, LONG* pbCancel) {                            \
        if (!pConnection || Empty(lpPath) || !pVersioning)                                                   \
            return ERROR_INVALID_PARAMETER;                                                                  \
        return pConnection->name(lpPath, lpSlaveId, pVersioning, pbCancel);                                  \
    }
OSTRA_VERSIONING_EXPORT(VersioningLock)
OSTRA_VERSIONING_EXPORT(VersioningUnLock)
OSTRA_VERSIONING_EXPORT(GenFileSignature)
OSTRA_VERSIONING_EXPORT(GenFileDelta)
OSTRA_VERSIONING_EXPORT(VersioningCleanVersion)
#undef OSTRA_VERSIONING_EXPORT

OSTRA_API int OstraStatFileDelta(CVConnection* pConnection, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                 OstraVersioningInfo* pVersioning, OstraDeltaStat* pStat, LONG* pbCancel) {
    if (!pConnection || Empty(lpPath) || !pVersioning || !pStat)
        return ERROR_INVALID_PARAMETER;
    return pConnection->StatFileDelta(lpPath, lpSlaveId, pVersioning, pStat, pbCancel);
}

namespace {

// Opens the local file that receives a signature or delta: read and write, all sharing.
int OpenLocalTarget(CVConnection* local, LPCWSTR path, DWORD disposition, LONG* cancel, CVFile** file) {
    return local->OpenFile(0, path, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                           FILE_FLAG_BACKUP_SEMANTICS, 0, FALSE, nullptr, 1, cancel, nullptr, nullptr, 0,
                           nullptr, nullptr, file);
}

} // namespace

OSTRA_API int OstraGetFileSignature(CVConnection* pConnection, LPCWSTR lpPath,
                                    OstraVersioningInfo* pVersioning, CVConnection* pLocalConnection,
                                    LPCWSTR lpLocalPath, LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (!pConnection || !pVersioning || !pLocalConnection || Empty(lpPath) || Empty(lpLocalPath))
        return ERROR_INVALID_PARAMETER;
    CVFile* local = nullptr;
    const int opened = OpenLocalTarget(pLocalConnection, lpLocalPath, CREATE_ALWAYS, pbCancel, &local);
    if (opened != 0 || !local)
        return opened;
    const int code = pConnection->GetFileSignature(local, lpPath, lpSlaveId, pVersioning, pbCancel);
    pLocalConnection->CloseFile(local);
    return code;
}

OSTRA_API int OstraGetFileDelta(CVConnection* pConnection, LPCWSTR lpPath, OstraVersioningInfo* pVersioning,
                                CVConnection* pLocalConnection, LPCWSTR lpLocalPath, LONGLONG llOffset,
                                LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                LONGLONG llDeltaSize, LPCWSTR lpSlaveId) {
    if (!pConnection || !pVersioning || !pLocalConnection || Empty(lpPath) || Empty(lpLocalPath))
        return ERROR_INVALID_PARAMETER;
    CVFile* local = nullptr;
    LONGLONG offset = llOffset;
    if (offset > 0 && OpenLocalTarget(pLocalConnection, lpLocalPath, OPEN_EXISTING, pbCancel, &local) == 0 &&
        local) {
        // A delta is resumed only over what the earlier transfer left.
        LONGLONG size = 0;
        if (pLocalConnection->GetFileSize(local, pbCancel, &size) != 0 || size < offset) {
            pLocalConnection->CloseFile(local);
            local = nullptr;
            offset = 0;
            pLocalConnection->DeletePath(lpLocalPath, FALSE, nullptr, FALSE, pbCancel);
        } else {
            LONGLONG position = offset;
            const int moved = pLocalConnection->SetFilePointer(local, &position, FILE_BEGIN);
            if (moved != 0) {
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraGetFileDelta (OstraSetFilePointer Failed)(%d)", moved);
                pLocalConnection->CloseFile(local);
                return moved;
            }
        }
    }
    if (!local) {
        offset = 0;
        const int opened = OpenLocalTarget(pLocalConnection, lpLocalPath, CREATE_ALWAYS, pbCancel, &local);
        if (opened != 0 || !local)
            return opened;
    }
    const int code = pConnection->GetFileDelta(local, lpPath, pVersioning, offset, pbCancel, lpProgress,
                                               lpContext, llDeltaSize, lpSlaveId);
    pLocalConnection->CloseFile(local);
    return code;
}

// LAN-peer operations.

OSTRA_API int OstraIsLANSyncPathPresent(CVConnection* pConnection, DWORD dwFlags, LPCSTR lpShareFolderUID,
                                        LPCSTR lpShareFolderKey, int nKeyBits, LPCWSTR lpFilePath,
                                        FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
                                        int* pServerBusy, int* pStatus) {
    if (!pConnection)
        return -1;
    return pConnection->IsLANSyncPathPresent(dwFlags, lpShareFolderUID, lpShareFolderKey, nKeyBits,
                                             lpFilePath, ftFileTime, llFileSize, pbCancel, pServerBusy,
                                             pStatus);
}

OSTRA_API int OstraUpdateInUse(CVConnection* pConnection, BOOL bInUse) {
    return pConnection ? pConnection->UpdateInUse(bInUse) : 0;
}

OSTRA_API int OstraGetInUse(CVConnection* pConnection, int* pInUse) {
    return pConnection ? pConnection->GetInUse(pInUse) : ERROR_INVALID_PARAMETER;
}

OSTRA_API LPCWSTR OstraGetServerUserUID(CVConnection* pConnection) {
    return pConnection ? pConnection->GetServerUserUID() : nullptr;
}

OSTRA_API int OstraCheckAuth(CVConnection* pConnection) {
    return pConnection ? pConnection->CheckAuth() : 0;
}

OSTRA_API int OstraGetShareFolderAuthNum(CVConnection* pConnection, int* pCount) {
    return pConnection ? pConnection->GetShareFolderAuthNum(pCount) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraGetServerLastAccessTime(CVConnection* pConnection, FILETIME* pTime) {
    return pConnection ? pConnection->GetServerLastAccessTime(pTime) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraGetServerBusyCount(CVConnection* pConnection, int* pCount) {
    return pConnection ? pConnection->GetServerBusyCount(pCount) : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraRemoveShareFolderAuth(CVConnection* pConnection, LPCWSTR lpNasUID, LPCWSTR lpNasCUID,
                                         LPCSTR lpShareFolderUID) {
    if (!pConnection || Empty(lpNasUID) || !lpShareFolderUID || !lpShareFolderUID[0])
        return 0;
    return pConnection->VerifyShareFolderAuth(lpNasUID, lpNasCUID, lpShareFolderUID);
}

OSTRA_API int OstraGetAuthentication(CVConnection* pConnection, LPCSTR lpShareFolderUID,
                                     LPCSTR lpShareFolderKey, int nKeyBits, LPCWSTR lpFilePath,
                                     FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel) {
    if (!pConnection || !lpShareFolderUID || !lpShareFolderUID[0] || !lpShareFolderKey ||
        !lpShareFolderKey[0] || nKeyBits == 0)
        return ERROR_INVALID_PARAMETER;
    return pConnection->GetAuthentication(lpShareFolderUID, lpShareFolderKey, nKeyBits, lpFilePath,
                                          ftFileTime, llFileSize, pbCancel);
}

// Change notification.

OSTRA_API int OstraAddChangeNotify(CVFile*, HWND hWnd) {
    SHChangeNotifyEntry entry = {nullptr, FALSE};
    // Nothing would deliver what the registration asks for, so it is not kept.
    if (const ULONG id = SHChangeNotifyRegister(hWnd, 0x1003, SHCNE_ALLEVENTS, 0, 1, &entry))
        SHChangeNotifyDeregister(id);
    return ERROR_NOT_SUPPORTED;
}

OSTRA_API int OstraRemoveChangeNotify() {
    return ERROR_NOT_SUPPORTED;
}
