// The two abstract interfaces every transport implements: CVConnection (one connection
// to a local root, a share, a WebDAV or FTP server, a NAS or a LAN peer) and CVFile (one
// file or folder opened through it). The exported functions hand them to callers as
// opaque handles and call nothing but these operations, in this slot order. Every
// operation returns 0 or a code unless its comment says otherwise. The type and scheme
// numbers of connections are in OstraApi.h.
#pragma once

#include "OstraApi.h"
#include "OstraRecords.h"
#include "Win32.h"

#include <memory>

struct CloudFileCopyContext;
class CVFile;
namespace cpr {
class PinStore;
}

class CVConnection {
public:
    virtual ~CVConnection() = default;

    // Session and state.
    virtual int Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
                     LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch, LONG* pbCancel,
                     DWORD* pTimeoutMs, OstraNASAddressInfo* pAddressInfo, int* pRetry,
                     OstraTwoStepInfo* pTwoStep, BOOL bWaitWhileBusy) = 0;
    virtual int Open2(LPCWSTR lpUrl, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits,
                      LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
                      DWORD* pTimeoutMs) = 0;
    virtual int Close(int nWord) = 0;
    virtual int Reconnect(LONG* pbCancel) = 0;
    virtual int Activate(LPCWSTR lpSlaveId) = 0;

    // Path questions. `flags` bit 0x2: the path includes the root.
    virtual int IsPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck,
                                LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) = 0;
    // 1 present, 0 absent.
    virtual int IsPathPresent(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                              LONG* pbCancel) = 0;
    virtual int IsPhyPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck,
                                   LPCWSTR lpSlaveId, LONG* pbCancel, BOOL* pbPresent) = 0;
    virtual int IsLANSyncPathPresent(DWORD dwFlags, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey,
                                     int nKeyBits, LPCWSTR lpFilePath, FILETIME ftFileTime,
                                     LONGLONG llFileSize, LONG* pbCancel, int* pServerBusy, int* pStatus) = 0;
    // Booleans.
    virtual int IsSupportSetFileTime() = 0;
    virtual int IsSupportGetFileTime() = 0;

    // The root path; type and scheme.
    virtual LPCWSTR GetPathName() = 0;
    virtual int GetConnectionType() = 0;
    virtual int SetConnectionType(const int* pType) = 0;
    virtual int GetConnectionScheme() = 0;
    virtual int SetConnectionScheme(const int* pScheme) = 0;

    // File objects. `ppFile` receives the new object, owned by the connection.
    virtual int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                         DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                         BOOL bCaseCheck, LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                         LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                         OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) = 0;
    virtual int CloseFile(CVFile* pFile) = 0;
    virtual int FindFirstFile(CVFile* pFile, DWORD dwInfoFlags, int nPageSize, int nSortMode,
                              LPCWSTR lpPattern, LONG* pbCancel, OstraFileInformation* pEntry) = 0;
    virtual int FindNextFile(CVFile* pFile, DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel,
                             int nPageSize, int nSortMode) = 0;
    virtual int FindClose(CVFile* pFile) = 0;
    virtual int GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                               OstraConnectionInformation* pInfo) = 0;
    virtual int SetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                               OstraConnectionInformation* pInfo) = 0;
    virtual int GetFileInformation(CVFile* pFile, DWORD dwInfoFlags, LONG* pbCancel,
                                   OstraFileInformation* pInfo) = 0;
    virtual int SendTwoStepAccessCodeMail(int* pPhoneFlags, LONG* pbCancel, LPCWSTR lpLanguage,
                                          DWORD dwBufferChars, LPWSTR lpQuestion) = 0;
    virtual int GetFileIcon(CVFile* pFile, UINT uFlags, HICON* phIcon) = 0;
    virtual int GetFileIconIndex(CVFile* pFile, UINT uFlags, int* pIndex) = 0;
    virtual int GetFileAttributes(CVFile* pFile, DWORD* pAttributes) = 0;
    virtual int SetFileAttributes(CVFile* pFile, DWORD dwAttributes) = 0;
    virtual int GetFileTime(CVFile* pFile, FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite,
                            LONG* pbCancel) = 0;
    virtual int SetFileTime(CVFile* pFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                            const FILETIME* pLastWrite, LONG* pbCancel) = 0;
    virtual int GetEXIFInfo(CVFile* pFile, DWORD dwFlags, OstraEXIFInfo* pInfo) = 0;
    virtual int GetFileSize(CVFile* pFile, LONG* pbCancel, LONGLONG* pSize) = 0;
    virtual int ReadFile(CVFile* pFile, LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) = 0;
    virtual int WriteFile(CVFile* pFile, LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) = 0;
    virtual int SetFilePointer(CVFile* pFile, LONGLONG* pPosition, DWORD dwMoveMethod) = 0;
    virtual int SetEndofFile(CVFile* pFile) = 0;
    virtual int CheckFreeSpace(CVFile* pFile, const LONGLONG* pSize) = 0;
    virtual int DeleteFile(CVFile* pFile) = 0;

    // Path changes.
    virtual int DeletePath(LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, BOOL bUseRecycleBin,
                           LONG* pbCancel) = 0;
    virtual int DeletePathWithCheckProfile(LPCWSTR lpPath, DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow,
                                           DWORD dwSizeHigh, BOOL bDirectory, LPCWSTR lpSlaveId,
                                           LONG* pbCancel) = 0;
    virtual int GetFileAttribute(LPCWSTR lpPath, BOOL bCaseCheck, DWORD* pAttributes) = 0;
    virtual int SetFileAttribute(LPCWSTR lpPath, DWORD dwAttributes, BOOL bCaseCheck) = 0;
    virtual int CopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                         LONG* pbCancel, DWORD dwCopyFlags, LPCWSTR lpSlaveId) = 0;
    virtual int CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE lpProgress,
                               LPVOID lpData, LONG* pbCancel, DWORD dwCopyFlags, BOOL bCaseCheck,
                               LPCWSTR lpOpenWord, CVFile** ppDestination) = 0;
    virtual int MoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwMoveFlags, LPCWSTR lpSlaveId,
                         LONG* pbCancel) = 0;
    virtual int MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags, LPCWSTR lpOpenWord,
                               LONG* pbCancel) = 0;
    virtual int MoveFileToPathWithCheckProfile(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags,
                                               DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow,
                                               DWORD dwSizeHigh, BOOL bDirectory, LPCWSTR lpSlaveId,
                                               LONG* pbCancel) = 0;
    virtual int IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                                LONG* pbCancel, BOOL* pbDirectory) = 0;
    virtual int GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                                   LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo) = 0;

    // Transfers (the NAS connection's; others answer 50).
    virtual int ResumeCopyMoveFrom(CVFile* pSource, LPCWSTR lpTempFolder, LPWSTR lpTempName,
                                   LPCWSTR lpDestination, LPCWSTR lpNewName, LONGLONG llOffset,
                                   LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int* pCheckDestination,
                                   LONG* pbCancel, DWORD dwFlags, LONGLONG llFileSize, FILETIME ftLastWrite,
                                   int* pExist, LONGLONG* pExpectedSize, FILETIME* pExpectedTime,
                                   LPCWSTR lpSlaveId) = 0;
    virtual int ResumeCloudFileCopyFrom(LPCWSTR lpSource, LPCWSTR lpDestination, int nWord,
                                        CloudFileCopyContext* pRequest, LONG* pbCancel,
                                        LPCWSTR lpSlaveId) = 0;
    virtual int ResumeCopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                                 LONGLONG llOffset, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                 LONG* pbCancel, DWORD dwFlags, LPCWSTR lpSlaveId, LONGLONG llFileSize,
                                 FILETIME ftLastWrite) = 0;
    virtual int CopyMoveFrom(CVFile* pSource, LPCWSTR lpTempFolder, LPWSTR lpTempName, LPCWSTR lpDestination,
                             LPCWSTR lpNewName, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                             int* pCheckDestination, LONG* pbCancel, DWORD dwFlags, LONGLONG llFileSize,
                             FILETIME ftLastWrite, int* pExist, LONGLONG* pExpectedSize,
                             FILETIME* pExpectedTime, LPCWSTR lpSlaveId) = 0;
    virtual int CopyMoveMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                                      CVConnection* pDestination, LPPROGRESS_ROUTINE lpProgress,
                                      LPVOID lpContext, LPCWSTR lpSlaveId, int* pCheckDestination,
                                      LONG* pbCancel) = 0;
    virtual int DeleteMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                                    CVConnection* pDestination, LPCWSTR lpSlaveId, LONG* pbCancel) = 0;
    virtual int CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                           LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                           LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) = 0;
    virtual int GetChunkFileSize(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId, LONG* pbCancel,
                                 LONGLONG* pSize) = 0;
    virtual int DeleteChunkFile(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId, LONG* pbCancel) = 0;

    // NAS session settings.
    virtual int CloneConnectionInstance(NRXAuthContext** ppContext) = 0;
    virtual int DestroyConnectionInstance(NRXAuthContext* pContext) = 0;
    // The certificate pins the connection holds its server to; null when it keeps none.
    virtual std::shared_ptr<cpr::PinStore> GetPinStore() const { return nullptr; }
    virtual int UpdateIPConnectType(int nAddressKind, UINT uPageSize) = 0;
    virtual int AccessNASInfo(DWORD dwFlags, int bRead, OstraNASAccessInfo* pInfo) = 0;
    virtual int ReopenConnection(LPCWSTR lpForwardedFor, LPCWSTR lpHost, DWORD* pTimeoutMs, LONG* pbCancel,
                                 int* pNotMatched, int nUserValue1, int nUserValue2,
                                 OstraTunnelProc lpTunnel) = 0;
    virtual int UpdateUserPassword(LPCWSTR lpPassword) = 0;
    virtual int RefreshConnectionPath() = 0;
    virtual int UpdateSecureConnection(BOOL bSecure) = 0;
    virtual int UpdatePort(WORD wPort) = 0;
    virtual int UpdateIsAdmin(BOOL bIsAdmin) = 0;
    virtual int UpdateComputerName(LPCWSTR lpComputerName) = 0;

    // Versioning and delta transfers.
    virtual int DeltaSyncCopyMoveFrom(CVFile* pUnused, CVFile* pFile, LPCWSTR lpDestination,
                                      LONGLONG llOffset, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                      LONG* pbCancel, DWORD dwFlags, LONGLONG llTotalSize,
                                      LONGLONG llSizeBound, FILETIME ftLastWrite,
                                      OstraVersioningInfo* pVersioning, BOOL bDelta, LPCWSTR lpSlaveId) = 0;
    virtual int VersioningLock(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                               LONG* pbCancel) = 0;
    virtual int VersioningUnLock(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                 LONG* pbCancel) = 0;
    virtual int GenFileSignature(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                 LONG* pbCancel) = 0;
    virtual int GetFileSignature(CVFile* pLocalFile, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                 OstraVersioningInfo* pVersioning, LONG* pbCancel) = 0;
    virtual int StatFileDelta(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                              OstraDeltaStat* pStat, LONG* pbCancel) = 0;
    virtual int GenFileDelta(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                             LONG* pbCancel) = 0;
    virtual int GetFileDelta(CVFile* pLocalFile, LPCWSTR lpPath, OstraVersioningInfo* pVersioning,
                             LONGLONG llOffset, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                             LPVOID lpContext, LONGLONG llDeltaSize, LPCWSTR lpSlaveId) = 0;
    virtual int VersioningCommitVersion(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                        FILETIME ftLastWrite, LONG* pbCancel) = 0;
    virtual int VersioningCleanVersion(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                       LONG* pbCancel) = 0;

    // Proxy, team folders, region and login.
    virtual int GetProxyInfo(OstraProxyInfo* pInfo) = 0;
    virtual int SetProxyInfo(int nProxyMode, DWORD dwAccessType, LPCWSTR lpServer, LPCWSTR lpBypass,
                             LPCWSTR lpUser, LPCWSTR lpPassword) = 0;
    virtual int SetTeamFolderInfo(int nCount, LPCWSTR* lppListedPaths, LPCWSTR* lppTeamFolderPaths,
                                  LPCWSTR* lppSlaveIds) = 0;
    virtual int SetRegion(BOOL bRegion) = 0;
    virtual int SetLoginInfo(BOOL bTokenLogin, LPCWSTR lpToken) = 0;

    // LAN-peer operations.
    virtual int GetAuthentication(LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits,
                                  LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize,
                                  LONG* pbCancel) = 0;
    virtual int UpdateInUse(BOOL bInUse) = 0;
    virtual int GetInUse(int* pInUse) = 0;
    virtual int GetServerBusyCount(int* pCount) = 0;
    virtual int GetServerLastAccessTime(FILETIME* pTime) = 0;
    virtual int GetShareFolderAuthNum(int* pCount) = 0;
    // Boolean.
    virtual int CheckAuth() = 0;
    // The peer user UID text, or null.
    virtual LPCWSTR GetServerUserUID() = 0;
    virtual int VerifyShareFolderAuth(LPCWSTR lpNasUID, LPCWSTR lpNasCUID, LPCSTR lpShareFolderUID) = 0;

    // Pin states (the library's numbering, 1 to 5).
    virtual int GetFilePinState(CVFile* pFile, BOOL bCaseCheck, int* pPinState) = 0;
    virtual int GetFilePinStateByPath(LPCWSTR lpPath, BOOL bCaseCheck, int* pPinState) = 0;
    virtual int ConvertFileByType(LPCWSTR lpPath, BOOL bCaseCheck, int nPinState) = 0;
};

class CVFile {
public:
    virtual ~CVFile() = default;

    // The 16 open words: path, desired access, share mode, disposition, attributes, flags
    // (bit 0x1: the path is absolute), information flags, case switch, open word, open
    // switch, cancel flag, progress routine and its context, cloud kind (a pin state to give
    // the item, 0 none), the record to fill and the out is-directory flag.
    virtual int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                     DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck,
                     LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                     LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pIsDirectory) = 0;
    virtual int Close() = 0;
    virtual CVConnection* GetConnection() = 0;
    // The full path for a non-zero flag, else the name below the root.
    virtual LPCWSTR GetPathName(BOOL bFull) = 0;
    virtual LPCWSTR GetDisplayName(DWORD dwFlags) = 0;
    virtual int GetSFAttributes(DWORD* pAttributes) = 0;
    virtual HANDLE GetHandle() = 0;
    // Boolean.
    virtual int IsDirectory() = 0;
    virtual int FindFirst(DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR lpPattern, LONG* pbCancel,
                          OstraFileInformation* pEntry) = 0;
    virtual int FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel, int nPageSize,
                         int nSortMode) = 0;
    virtual int UpdateFindIndex(UINT uRemoved) = 0;
    virtual int FindClose() = 0;
    virtual int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) = 0;
    virtual int GetIcon(UINT uFlags, HICON* phIcon) = 0;
    virtual int GetIconIndex(UINT uFlags, int* pIndex) = 0;
    virtual int GetFolderAccessRight(LONG* pbCancel, int* pRight) = 0;
    // The SDDL text of the item's DACL, or null.
    virtual LPCWSTR GetPermission() = 0;
    virtual int SetPermission(LPCWSTR lpSddl) = 0;
    virtual int GetAttributes(DWORD* pAttributes) = 0;
    virtual int SetAttributes(DWORD dwAttributes) = 0;
    virtual int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) = 0;
    virtual int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                        LONG* pbCancel) = 0;
    virtual int GetEXIF(DWORD dwFlags, OstraEXIFInfo* pInfo) = 0;
    virtual int GetSize(LONG* pbCancel, LONGLONG* pSize) = 0;
    virtual int Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) = 0;
    virtual int Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) = 0;
    virtual int SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) = 0;
    virtual int SetEndofFile() = 0;
    virtual int CheckFreeSpace(const LONGLONG* pSize) = 0;
    virtual int Delete() = 0;
    virtual int CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                         DWORD dwOption) = 0;
    virtual int CopyFromEx(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                           DWORD dwOption, LONGLONG llChunkSize, DWORD dwIndex) = 0;
    virtual int CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                       DWORD dwOption, LPCWSTR lpSlaveId) = 0;
    virtual int CopyToEx(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                         DWORD dwOption, LONGLONG llTotalSize, LONGLONG llChunkSize, DWORD dwIndex) = 0;
};
