// The common base of every connection: the root path, the type and scheme numbers, the
// map of the file objects it has open (which it owns) and the default bodies of the
// interface. An operation a transport does not override answers 50 (not supported) and
// changes nothing; the forwarding operations call the file object given first.
#pragma once

#include "VConnection.h"

#include <map>
#include <string>

class CVConnectionBase : public CVConnection {
public:
    CVConnectionBase();
    // Deletes every file object still open, once.
    ~CVConnectionBase() override;
    CVConnectionBase(const CVConnectionBase&) = delete;
    CVConnectionBase& operator=(const CVConnectionBase&) = delete;

    int Open2(LPCWSTR lpUrl, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits,
              LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
              DWORD* pTimeoutMs) override;
    int Reconnect(LONG* pbCancel) override;
    int Activate(LPCWSTR lpSlaveId) override;
    int IsPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                        LONG* pbCancel, BOOL* pbPresent) override;
    int IsPathPresent(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                      LONG* pbCancel) override;
    int IsPhyPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                           LONG* pbCancel, BOOL* pbPresent) override;
    int IsLANSyncPathPresent(DWORD dwFlags, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits,
                             LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
                             int* pServerBusy, int* pStatus) override;
    int IsSupportSetFileTime() override;
    int IsSupportGetFileTime() override;
    LPCWSTR GetPathName() override;
    int GetConnectionType() override;
    int SetConnectionType(const int* pType) override;
    int GetConnectionScheme() override;
    int SetConnectionScheme(const int* pScheme) override;
    // The transport creates the object and hands it in *ppFile; it is recorded only when
    // its Open succeeds (the transport deletes it otherwise).
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    // Closes the object and forgets it when its Close succeeded; it is not deleted here.
    int CloseFile(CVFile* pFile) override;
    int FindFirstFile(CVFile* pFile, DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR lpPattern,
                      LONG* pbCancel, OstraFileInformation* pEntry) override;
    int FindNextFile(CVFile* pFile, DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel,
                     int nPageSize, int nSortMode) override;
    int FindClose(CVFile* pFile) override;
    // Clears the record, then 0x1 the root path, 0x2 the type, 0x4 the scheme.
    int GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;
    int SetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;
    int GetFileInformation(CVFile* pFile, DWORD dwInfoFlags, LONG* pbCancel,
                           OstraFileInformation* pInfo) override;
    int SendTwoStepAccessCodeMail(int* pPhoneFlags, LONG* pbCancel, LPCWSTR lpLanguage, DWORD dwBufferChars,
                                  LPWSTR lpQuestion) override;
    int GetFileIcon(CVFile* pFile, UINT uFlags, HICON* phIcon) override;
    int GetFileIconIndex(CVFile* pFile, UINT uFlags, int* pIndex) override;
    int GetFileAttributes(CVFile* pFile, DWORD* pAttributes) override;
    int SetFileAttributes(CVFile* pFile, DWORD dwAttributes) override;
    int GetFileTime(CVFile* pFile, FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite,
                    LONG* pbCancel) override;
    int SetFileTime(CVFile* pFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                    const FILETIME* pLastWrite, LONG* pbCancel) override;
    int GetEXIFInfo(CVFile* pFile, DWORD dwFlags, OstraEXIFInfo* pInfo) override;
    int GetFileSize(CVFile* pFile, LONG* pbCancel, LONGLONG* pSize) override;
    int ReadFile(CVFile* pFile, LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) override;
    int WriteFile(CVFile* pFile, LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) override;
    int SetFilePointer(CVFile* pFile, LONGLONG* pPosition, DWORD dwMoveMethod) override;
    int SetEndofFile(CVFile* pFile) override;
    int CheckFreeSpace(CVFile* pFile, const LONGLONG* pSize) override;
    int DeleteFile(CVFile* pFile) override;
    int DeletePath(LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, BOOL bUseRecycleBin,
                   LONG* pbCancel) override;
    int DeletePathWithCheckProfile(LPCWSTR lpPath, DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow,
                                   DWORD dwSizeHigh, BOOL bDirectory, LPCWSTR lpSlaveId,
                                   LONG* pbCancel) override;
    int GetFileAttribute(LPCWSTR lpPath, BOOL bCaseCheck, DWORD* pAttributes) override;
    int SetFileAttribute(LPCWSTR lpPath, DWORD dwAttributes, BOOL bCaseCheck) override;
    int CopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                 LONG* pbCancel, DWORD dwCopyFlags, LPCWSTR lpSlaveId) override;
    int CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                       LONG* pbCancel, DWORD dwCopyFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
                       CVFile** ppDestination) override;
    int MoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwMoveFlags, LPCWSTR lpSlaveId,
                 LONG* pbCancel) override;
    int MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags, LPCWSTR lpOpenWord,
                       LONG* pbCancel) override;
    int MoveFileToPathWithCheckProfile(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags,
                                       DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow, DWORD dwSizeHigh,
                                       BOOL bDirectory, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    int IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                        BOOL* pbDirectory) override;
    int GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                           LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo) override;
    int ResumeCopyMoveFrom(CVFile* pSource, LPCWSTR lpTempFolder, LPWSTR lpTempName, LPCWSTR lpDestination,
                           LPCWSTR lpNewName, LONGLONG llOffset, LPPROGRESS_ROUTINE lpProgress,
                           LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
                           LONGLONG llFileSize, FILETIME ftLastWrite, int* pExist, LONGLONG* pExpectedSize,
                           FILETIME* pExpectedTime, LPCWSTR lpSlaveId) override;
    int ResumeCloudFileCopyFrom(LPCWSTR lpSource, LPCWSTR lpDestination, int nWord,
                                CloudFileCopyContext* pRequest, LONG* pbCancel, LPCWSTR lpSlaveId) override;
    int ResumeCopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination, LONGLONG llOffset,
                         LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                         LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) override;
    int CopyMoveFrom(CVFile* pSource, LPCWSTR lpTempFolder, LPWSTR lpTempName, LPCWSTR lpDestination,
                     LPCWSTR lpNewName, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                     int* pCheckDestination, LONG* pbCancel, DWORD dwFlags, LONGLONG llFileSize,
                     FILETIME ftLastWrite, int* pExist, LONGLONG* pExpectedSize, FILETIME* pExpectedTime,
                     LPCWSTR lpSlaveId) override;
    int CopyMoveMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                              CVConnection* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                              LPCWSTR lpSlaveId, int* pCheckDestination, LONG* pbCancel) override;
    int DeleteMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                            CVConnection* pDestination, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    int CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                   LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                   LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) override;
    int GetChunkFileSize(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId, LONG* pbCancel,
                         LONGLONG* pSize) override;
    int DeleteChunkFile(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    int CloneConnectionInstance(NRXAuthContext** ppContext) override;
    int DestroyConnectionInstance(NRXAuthContext* pContext) override;
    int UpdateIPConnectType(int nAddressKind, UINT uPageSize) override;
    int AccessNASInfo(DWORD dwFlags, int bRead, OstraNASAccessInfo* pInfo) override;
    int ReopenConnection(LPCWSTR lpForwardedFor, LPCWSTR lpHost, DWORD* pTimeoutMs, LONG* pbCancel,
                         int* pNotMatched, int nUserValue1, int nUserValue2,
                         OstraTunnelProc lpTunnel) override;
    int UpdateUserPassword(LPCWSTR lpPassword) override;
    int RefreshConnectionPath() override;
    int UpdateSecureConnection(BOOL bSecure) override;
    int UpdatePort(WORD wPort) override;
    int UpdateIsAdmin(BOOL bIsAdmin) override;
    int UpdateComputerName(LPCWSTR lpComputerName) override;
    int DeltaSyncCopyMoveFrom(CVFile* pUnused, CVFile* pFile, LPCWSTR lpDestination, LONGLONG llOffset,
                              LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                              LONGLONG llTotalSize, LONGLONG llSizeBound, FILETIME ftLastWrite,
                              OstraVersioningInfo* pVersioning, BOOL bDelta, LPCWSTR lpSlaveId) override;
    int VersioningLock(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                       LONG* pbCancel) override;
    int VersioningUnLock(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                         LONG* pbCancel) override;
    int GenFileSignature(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                         LONG* pbCancel) override;
    int GetFileSignature(CVFile* pLocalFile, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                         OstraVersioningInfo* pVersioning, LONG* pbCancel) override;
    int StatFileDelta(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                      OstraDeltaStat* pStat, LONG* pbCancel) override;
    int GenFileDelta(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                     LONG* pbCancel) override;
    int GetFileDelta(CVFile* pLocalFile, LPCWSTR lpPath, OstraVersioningInfo* pVersioning, LONGLONG llOffset,
                     LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONGLONG llDeltaSize,
                     LPCWSTR lpSlaveId) override;
    int VersioningCommitVersion(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                FILETIME ftLastWrite, LONG* pbCancel) override;
    int VersioningCleanVersion(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                               LONG* pbCancel) override;
    int GetProxyInfo(OstraProxyInfo* pInfo) override;
    int SetProxyInfo(int nProxyMode, DWORD dwAccessType, LPCWSTR lpServer, LPCWSTR lpBypass, LPCWSTR lpUser,
                     LPCWSTR lpPassword) override;
    int SetTeamFolderInfo(int nCount, LPCWSTR* lppListedPaths, LPCWSTR* lppTeamFolderPaths,
                          LPCWSTR* lppSlaveIds) override;
    int SetRegion(BOOL bRegion) override;
    int SetLoginInfo(BOOL bTokenLogin, LPCWSTR lpToken) override;
    int GetAuthentication(LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits, LPCWSTR lpFilePath,
                          FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel) override;
    int UpdateInUse(BOOL bInUse) override;
    int GetInUse(int* pInUse) override;
    int GetServerBusyCount(int* pCount) override;
    int GetServerLastAccessTime(FILETIME* pTime) override;
    int GetShareFolderAuthNum(int* pCount) override;
    int CheckAuth() override;
    LPCWSTR GetServerUserUID() override;
    int VerifyShareFolderAuth(LPCWSTR lpNasUID, LPCWSTR lpNasCUID, LPCSTR lpShareFolderUID) override;
    int GetFilePinState(CVFile* pFile, BOOL bCaseCheck, int* pPinState) override;
    int GetFilePinStateByPath(LPCWSTR lpPath, BOOL bCaseCheck, int* pPinState) override;
    int ConvertFileByType(LPCWSTR lpPath, BOOL bCaseCheck, int nPinState) override;

    // Stores the root path (the other words are the transports'); 0.
    virtual int SetPath(LPCWSTR lpPath, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags);
    virtual int ClearPath();

    // How many file objects the connection holds open.
    size_t OpenFileCount();

protected:
    std::wstring m_strPathName;
    int m_nConnectionType = 0;
    int m_nConnectionScheme = 0;
    std::map<CVFile*, std::wstring> m_OpenFiles;
    CRITICAL_SECTION m_csOpenFiles;
};
