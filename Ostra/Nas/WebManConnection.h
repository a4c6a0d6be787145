// The NAS connection (connection type 4, scheme 5 http or 6 https): one object stands for
// one logged-in NAS session. It owns the session's NRXAuthContext and what the login
// learnt of the NAS (host and ports, its addresses, identity texts, versions, rights and
// tokens), runs the login sequence, the relogin over the NAS's addresses and the relay
// tunnel, and the keep-alive thread.
//
// Locking: m_csAuth guards the context and every field below that a login rewrites (host,
// port, flags, identity, tokens, proxy, host list, ports), because the keep-alive thread's
// relogin rewrites them while callers' operations run. An operation takes a SessionCopy
// under the lock and runs its requests on it outside the lock; no request runs under it
// but the logouts of Close and of the destructor.
//
// TLS: every request the connection makes runs inside the trust scope of its pin store
// (TrustScope), so a pinned NAS host is held to its certificate.
#pragma once

#include "NRXIdentity.h"
#include "NRXLayer.h"
#include "NRXNasInfo.h"
#include "NRXRequest.h"
#include "NRXTrust.h"
#include "VConnectionBase.h"
#include "WebManPinStore.h"

#include <memory>
#include <string>
#include <vector>

// One address of the NAS in the host list.
struct NASHostRecord {
    int nAddressKind; // 1 LAN, 2 WAN, 3 and above as the caller numbers them (3: dynamic host name)
    int nPort;
    int nRoundTripMs; // NAS_HOST_UNREACHABLE: unreachable
    WCHAR szHost[260];
};
#define NAS_HOST_UNREACHABLE 0xFFFFFF

struct NRXNodeInfo;

// Library results of the login operations beside those of OstraApi.h.
#define OSTRA_ERROR_WRONG_SLAVE (-25)

class CVWebManConnection : public CVConnectionBase {
public:
    CVWebManConnection(LPCWSTR lpComputerName, LPCWSTR lpUserUID, LPCWSTR lpClientId, LPCWSTR lpUID,
                       LPCWSTR lpSUID, LPCWSTR lpCUID, LPCWSTR lpUserCUID, int nDeviceType,
                       LPCWSTR lpUtilityVersion, LPCWSTR lpClientVersion, LPCWSTR lpUserAgent, int nProxyMode,
                       LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword,
                       LPCWSTR lpForwardedFor, BOOL bRegion, OstraLoginNotifyProc lpLoginNotify,
                       LPVOID lpLoginNotifyData);
    // Stops the keep-alive thread and logs the session out.
    ~CVWebManConnection() override;

    // The login sequence.
    int Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
             LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch, LONG* pbCancel, DWORD* pTimeoutMs,
             OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep,
             BOOL bWaitWhileBusy) override;
    int SendTwoStepAccessCodeMail(int* pPhoneFlags, LONG* pbCancel, LPCWSTR lpLanguage, DWORD dwBufferChars,
                                  LPWSTR lpQuestion) override;

    // Relogin, host fallback and activation.
    int Close(int nKeepSlave) override;
    int Reconnect(LONG* pbCancel) override;
    int Activate(LPCWSTR lpSlaveId) override;
    int ReopenConnection(LPCWSTR lpForwardedFor, LPCWSTR lpHost, DWORD* pTimeoutMs, LONG* pbCancel,
                         int* pNotMatched, int nUserValue1, int nUserValue2,
                         OstraTunnelProc lpTunnel) override;

    // Questions on one path.
    int IsPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                        LONG* pbCancel, BOOL* pbPresent) override;
    int IsPathPresent(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                      LONG* pbCancel) override;
    int IsPhyPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                           LONG* pbCancel, BOOL* pbPresent) override;
    int IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                        BOOL* pbDirectory) override;
    int GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                           LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo) override;
    // The information of a full path by information flags, and its node record by node
    // field flags and a type mask; the file objects ask through these.
    int GetPathInformationEx(DWORD dwInfoFlags, LPCWSTR lpFullPath, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                             LONG* pbCancel, OstraFileInformation* pInfo);
    int GetPathInfo(DWORD dwUnused, DWORD dwFieldFlags, LPCWSTR lpFullPath, int dwListType, LPCWSTR lpSlaveId,
                    LONG* pbCancel, NRXNodeInfo* pNode);

    // Chosen facts about the connection, its session and its NAS.
    int GetInformation(DWORD dwFlags, LPCWSTR lpSlaveId, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;

    // The object's small operations.
    int GetConnectionType() override;
    int GetConnectionScheme() override;
    int SetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;
    int CloneConnectionInstance(NRXAuthContext** ppContext) override;
    int DestroyConnectionInstance(NRXAuthContext* pContext) override;
    std::shared_ptr<cpr::PinStore> GetPinStore() const override { return m_pins; }
    int UpdateIPConnectType(int nAddressKind, UINT uPageSize) override;
    int AccessNASInfo(DWORD dwFlags, int bRead, OstraNASAccessInfo* pInfo) override;
    int UpdateUserPassword(LPCWSTR lpPassword) override;
    int RefreshConnectionPath() override;
    int UpdateSecureConnection(BOOL bSecure) override;
    int UpdatePort(WORD wPort) override;
    int UpdateIsAdmin(BOOL bIsAdmin) override;
    int UpdateComputerName(LPCWSTR lpComputerName) override;
    int GetProxyInfo(OstraProxyInfo* pInfo) override;
    int SetProxyInfo(int nProxyMode, DWORD dwAccessType, LPCWSTR lpServer, LPCWSTR lpBypass, LPCWSTR lpUser,
                     LPCWSTR lpPassword) override;
    int SetTeamFolderInfo(int nCount, LPCWSTR* lppListedPaths, LPCWSTR* lppTeamFolderPaths,
                          LPCWSTR* lppSlaveIds) override;
    int SetRegion(BOOL bRegion) override;
    int SetLoginInfo(BOOL bTokenLogin, LPCWSTR lpToken) override;

    // Transfers: uploads of local files (upload-and-move, chunked and resumable,
    // several files at once, plain), downloads into local files and placeholders, the
    // housekeeping of chunked uploads.
    int ResumeCopyMoveFrom(CVFile* pSource, LPCWSTR lpTempFolder, LPWSTR lpUploadId, LPCWSTR lpDestination,
                           LPCWSTR lpNewName, LONGLONG llOffset, LPPROGRESS_ROUTINE lpProgress,
                           LPVOID lpContext, int* pCheckDestination, LONG* pbCancel, DWORD dwFlags,
                           LONGLONG llFileSize, FILETIME ftLastWrite, int* pExist, LONGLONG* pExpectedSize,
                           FILETIME* pExpectedTime, LPCWSTR lpSlaveId) override;
    int ResumeCloudFileCopyFrom(LPCWSTR lpSource, LPCWSTR lpDestination, int nConnectionKey,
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
    int CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                   LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                   LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) override;
    int GetChunkFileSize(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId, LONG* pbCancel,
                         LONGLONG* pSize) override;
    int DeleteChunkFile(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    // The plain upload of a local file to a name below the root.
    int CopyFileToPathEx(CVFile* pSource, LPCWSTR lpName, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                         LONG* pbCancel, LPCWSTR lpSlaveId);
    // The download of the NAS file at a name below the root into a local file object.
    int CopyFileFromPath(CVFile* pDestination, LPCWSTR lpName, LPPROGRESS_ROUTINE lpProgress,
                         LPVOID lpContext, LONG* pbCancel, LPCWSTR lpSlaveId, const LONGLONG* pllSize);

    // Versions kept by the NAS: the lock, the signature and delta jobs with their
    // downloads, the upload of a delta or signature into the version, its commit and its
    // removal.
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

    // File and folder objects: a folder object for FILE_LIST_DIRECTORY, else a file object.
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpSlaveId, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    int CloseFile(CVFile* pFile) override;
    // The upload of a local file to a full path, handing out the NAS file object.
    int CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                       LONG* pbCancel, DWORD dwCopyFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                       CVFile** ppDestination) override;
    int DeleteMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                            CVConnection* pDestination, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    // The page size of the folder listings, which only ever falls.
    UINT GetNodeLimit();
    void LowerNodeLimit(UINT uLimit);

    // Path changes by full path and of open objects.
    int DeletePath(LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, BOOL bUseRecycleBin,
                   LONG* pbCancel) override;
    int DeletePathWithCheckProfile(LPCWSTR lpPath, DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow,
                                   DWORD dwSizeHigh, BOOL bDirectory, LPCWSTR lpSlaveId,
                                   LONG* pbCancel) override;
    int MoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwMoveFlags, LPCWSTR lpSlaveId,
                 LONG* pbCancel) override;
    int MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags, LPCWSTR lpSlaveId,
                       LONG* pbCancel) override;
    int MoveFileToPathWithCheckProfile(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags,
                                       DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow, DWORD dwSizeHigh,
                                       BOOL bDirectory, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    using CVConnectionBase::DeleteFile;
    int DeleteFile(LPCWSTR lpPath, LPCWSTR lpSlaveId, LONG* pbCancel);

    // Path changes: folders with their missing parents, empty files.
    int CreatePath(LPCWSTR lpPath, LPCWSTR lpSlaveId, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                   LONG* pbCancel);
    // One folder and its missing parents, on the caller's session copy at its host and port.
    int CreateFolder(LPCWSTR lpName, LPCWSTR lpParent, NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                     LPCWSTR lpSlaveId, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext);
    int CreateFile(LPCWSTR lpPath, LPCWSTR lpSlaveId, LONG* pbCancel);

    // The login at one chosen host for the host fallback; host kind 0 unknown, 1 LAN, 2 WAN.
    int NASLogin(LPCWSTR lpHost, int bUseSSL, int bRelay, int nHostKind, LONG* pbCancel, int* pNasMatch,
                 DWORD* pTimeoutMs, OstraTunnelProc lpTunnel, int nUserValue1, int nUserValue2);
    // The identity check shared by the logins: 0 or a library result; *pResult may become 10.
    int GetNASUID(NRXNasUIDInfo* pInfo, int* pResult, int* pNasMatch);
    // True when both versions have a major number; *pResult 0 same major, 1 the NAS's is
    // older, -1 the NAS's is newer.
    bool CheckVersion(LPCWSTR lpUtilityVersion, LPCWSTR lpNASVersion, int* pResult);

    int StartKeepAlive();
    int StopKeepAlive();
    int CheckSessionAlive();

    // The token of a context, empty when it has none.
    std::wstring QueryVToken(NRXAuthContext* pContext);
    // The TLS port for a host that is not the current one (0 for the relay host).
    WORD GetSslPortForHost(LPCWSTR lpHost, int bUseDefault);
    // 0 with the parts of the URL, else the system's error (the outputs then unchanged).
    int CrackPathName(LPCWSTR lpUrl, std::wstring& scheme, std::wstring& host, WORD& port,
                      std::wstring& urlPath);
    // A system proxy a request on a copy found is taken into the connection.
    void SyncProxyFromClone(NRXAuthContext* pCopy);

    // What one operation runs its requests on: a copy of the session (owned; null without
    // a session) with the host, port and slave id it belongs to.
    struct SessionCopy {
        NRXAuthContext* pContext = nullptr;
        std::wstring strHost;
        WORD wPort = 0;
        std::wstring strSlaveID;
        SessionCopy() = default;
        SessionCopy(const SessionCopy&) = delete;
        SessionCopy& operator=(const SessionCopy&) = delete;
        ~SessionCopy() { NRXFreeAuthContext(pContext); }
    };
    // False (nothing copied) without a session.
    bool CopySession(SessionCopy& copy);
    // Opened around every request of the connection.
    std::unique_ptr<NRXTrustScope> TrustScope() const;

    // A coherent reading of the fields a login writes, for the information query and the tests.
    struct State {
        std::wstring strScheme, strHostName, strUrlPath, strRootUrl, strUserName, strNASUserName,
            strServerName;
        WORD wPort = 0;
        int bUseSSL = 0, bIsAdmin = 0, bUseOrvelCGI = 0, bACLEnabled = 0, bSupportVToken = 0;
        DWORD dwOpenFlags = 0;
        std::wstring strUID, strSUID, strCUID, strUserCUID, strMAC, strSlaveID, strNASAppVersion,
            strNASBundlVersion, strVToken, strLoginVToken, strTwoStepHost, strTunnelHost;
        WORD wTwoStepPort = 0, wTunnelPort = 0, wSslPort = 0, wHttpPort = 0, wExtSslPort = 0,
             wExtHttpPort = 0;
        int nDeviceType = 0, eIPConnectType = 0;
        unsigned unGetNodeLimit = 0;
        std::vector<NASHostRecord> hostList;
        bool bHasSession = false, bKeepAliveRunning = false;
        DWORD dwKeepAliveThreadId = 0;
    };
    State ReadState();
    // The URL root and the root path, read together: what the path operations start from.
    void ReadPathRoots(std::wstring& strUrlRoot, std::wstring& strRootPath);

private:
    struct InformationQuery;
    enum class LoginCaller { Open, NASLogin, Reconnect };
    enum class Outcome { Success, Failure, Return };
    struct LoginAttempt;

    void ReadSettings(LoginAttempt& a);
    int RunOpen(LoginAttempt& a, LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch,
                OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep);
    Outcome RunLogin(LoginAttempt& a, int& ret);
    Outcome SystemLoginFailed(LoginAttempt& a, int& ret);
    int LoginFailure(LoginAttempt& a, OstraTwoStepInfo* pTwoStep, OstraNASAddressInfo* pAddressInfo);
    // The end of a relogin (NASLogin, Reconnect): the failure's result, or the new session
    // taken and the keep-alive started again.
    int FinishRelogin(LoginAttempt& a, Outcome outcome);
    // The sync-server login of the sequence (a hand-over when a session is held).
    void SyncLogin(LoginAttempt& a, LPCWSTR token);
    int TakeNewSession(LoginAttempt& a);
    void ReleaseNewSession(LoginAttempt& a);
    void AdoptAddresses(const NRXDomainIPInfo& addresses);
    bool BusyWait(LoginAttempt& a, DWORD ms);
    bool OnKeepAliveThread();
    static DWORD WINAPI KeepAliveProc(LPVOID lpParameter);
    void KeepAliveLoop();
    // The permission check after an upload whose exchange failed: the NRX status it stands
    // for (-3, -45, -4 or -1); nResult becomes the check's request result.
    // The versioning steps every versioning operation shares; 0 with the NAS path, else
    // the operation's early result.
    int VersioningPath(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning, LONG* pbCancel,
                       std::wstring& nasPath);
    // A request that starts a signature or delta job of the NAS.
    using VersioningJobRequest = int (*)(NRXAuthContext*, LPCWSTR, int, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR,
                                         int*, int*, LPWSTR);
    int GenerateVersioningJob(const wchar_t* lpOperation, const wchar_t* lpRequest,
                              const wchar_t* lpRetryLine, VersioningJobRequest request, LPCWSTR lpPath,
                              LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning, LONG* pbCancel);
    // Follows a NAS job until it ends: true when it reached exactly 100 percent without error.
    bool FollowVersioningJob(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveId,
                             LPCWSTR lpJobId, LONG* pbCancel, const wchar_t* lpOperation);
    int UploadPermissionCheck(const std::wstring& nasPath, LPCWSTR lpSlaveId, LONG* pbCancel, int& nResult,
                              bool bResumeForm);

    // The session.
    NRXAuthContext* m_pAuthContext = nullptr;
    std::wstring m_strScheme;
    std::wstring m_strHostName;
    WORD m_wPort = 0;
    std::wstring m_strTwoStepHost;
    WORD m_wTwoStepPort = 0;
    int m_bTwoStepSSL = 0;
    std::wstring m_strUrlPath;
    std::wstring m_strRootUrl;
    DWORD m_dwOpenFlags = 0;
    DWORD m_dwOpenOption = 0;
    std::wstring m_strUserName;
    std::wstring m_strNASUserName;
    std::wstring m_strPassword;
    std::wstring m_strComputerName;
    std::wstring m_strUserUID;
    std::wstring m_strAuthLoginUserUID;
    int m_bUseSSL = 0;
    int m_bIsAdmin = 0;
    int m_bUseOrvelCGI = 0;
    int m_bACLEnabled = 0;
    std::wstring m_strServerName;
    int m_nDeviceType = 0;
    std::wstring m_strAPVer;
    std::wstring m_strClientVersion;
    std::wstring m_strNASAppVersion;
    std::wstring m_strNASBundlVersion;
    std::wstring m_strAgentName;
    int m_nProxyMode = 0;
    DWORD m_dwProxyAccessType = 0;
    std::wstring m_strProxyServer;
    std::wstring m_strProxyBypass;
    std::wstring m_strProxyUser;
    std::wstring m_strProxyPassword;
    std::wstring m_strXForwardedFor;
    int m_bRegion = 0;

    // The keep-alive thread; its stop request doubles as the cancel flag of its requests.
    HANDLE m_hKeepAliveThread = nullptr;
    HANDLE m_hKeepAliveEvent = nullptr;
    LONG m_bStopKeepAlive = 0;
    DWORD m_dwKeepAliveThreadId = 0;
    bool m_bKeepAliveStopping = false;

    WORD m_wTunnelPort = 0;
    WORD m_wSslPort = 0;
    WORD m_wHttpPort = 0;
    WORD m_wExtSslPort = 0;
    WORD m_wExtHttpPort = 0;
    std::wstring m_strTunnelHost = L"127.0.0.1";
    std::wstring m_strUID;
    std::wstring m_strSUID;
    std::wstring m_strCUID;
    std::wstring m_strUserCUID;
    std::wstring m_strMAC;
    std::wstring m_strSlaveID;
    UINT m_unGetNodeLimit = 200;
    std::vector<NASHostRecord> m_vecHostList;
    std::vector<std::wstring> m_vecOriPaths;
    std::vector<std::wstring> m_vecTeamFolderPaths;
    int m_eIPConnectType = 0;
    mutable CRITICAL_SECTION m_csAuth;
    int m_bSupportVToken = 0;
    std::wstring m_strLoginVToken;
    std::wstring m_strVToken;
    OstraLoginNotifyProc m_pfnLoginNotify = nullptr;
    LPVOID m_pLoginNotifyData = nullptr;

    std::shared_ptr<CWebManPinStore> m_pins;
};
