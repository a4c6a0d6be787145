// The LAN-peer transport: one other sync client on the LAN, reached at its local server
// ("ws://host:port" or "wss://host:port"). Connection type 5, scheme 7 (ws) or 8 (wss).
//
// Open2 authenticates against the peer for a first shared folder, which gives the
// connection the peer's session id; GetAuthentication adds further shared folders (or
// authenticates anew once the transport connection is gone). Each authorised folder keeps
// its share-folder session id and key. IsLANSyncPathPresent asks the peer whether it holds
// a file; CopyMoveTo and ResumeCopyMoveTo download one into a local file object. File
// objects (CVWebSocketFile) only name a file on the peer, "/<share-folder UID>/<path>".
//
// The peer's answers repair the state: "unknown client" and "bad session id" drop the
// session and every authorisation, "bad share-folder session id" that folder's.
//
// Several threads may use one object. The mutex guards the authorisations, the counters,
// the in-use mark, the endpoint and the transport handles; the requests run outside it.
// Close ends the requests in progress at their next service pass, waits for them and (up to
// 3 s) for the in-use mark, then drops the transport; every operation after it answers
// 1223.
//
// GetInformation reports the NAS UID in the record's UID field and the NAS user UID in its
// SUID field (flag 0x80), the port as its HTTP port (0x800).
#pragma once

#include "LANTransport.h"
#include "VConnectionBase.h"
#include "VFileBase.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One authorised shared folder.
struct ShareFolderAuthEntry {
    std::string strShareFolderSid;
    std::string strShareFolderKey;
};

class CVWebSocketConnection : public CVConnectionBase {
public:
    // The seven texts of the factory, then three more, and the tag. Of them the local user
    // UID, the peer user UID (whom the peer must report), the NAS user UID, the NAS UID
    // and the NAS CUID (may be empty) are kept.
    CVWebSocketConnection(LPCWSTR lpText1, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
                          LPCWSTR lpNASUserUID, LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCWSTR lpText7,
                          LPCWSTR lpText8, LPCWSTR lpText9, LPCWSTR lpText10, int nTag);
    ~CVWebSocketConnection() override;

    int Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
             LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch, LONG* pbCancel, DWORD* pTimeoutMs,
             OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep,
             BOOL bWaitWhileBusy) override;
    // 0; 1223 closing; 87 bad arguments; -1 bad URL; 1201 when the authentication request
    // failed; else the peer's status through MapLANStatus.
    int Open2(LPCWSTR lpUrl, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits,
              LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
              DWORD* pTimeoutMs) override;
    // Always 0.
    int Close(int nWord) override;
    // 0 when the peer holds the file as described (*pStatus 1); 1223, 87, 1201, 1397 (no
    // or another key for the folder), -1, or the peer's status through MapLANStatus.
    int IsLANSyncPathPresent(DWORD dwFlags, LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits,
                             LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel,
                             int* pServerBusy, int* pStatus) override;
    // 8 with TLS, else 7.
    int GetConnectionScheme() override;
    // Flags bit 0x2: the path begins with the root path (-1 when it does not).
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    // Deletes the object once it closed.
    int CloseFile(CVFile* pFile) override;
    // 0 when one of the flags 1, 2, 4, 0x80, 0x400, 0x800, 0x1000 or 0x200 (with a session
    // id) was served, else -1; 1223 once closed.
    int GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;
    // Downloads into a local file object from its current position: 0, 1223, 87, -1, 1201,
    // 1397 or the download's error (1237: resumable from what was written).
    int ResumeCopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination, LONGLONG llOffset,
                         LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                         LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) override;
    int CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                   LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                   LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) override;
    int GetAuthentication(LPCSTR lpShareFolderUID, LPCSTR lpShareFolderKey, int nKeyBits, LPCWSTR lpFilePath,
                          FILETIME ftFileTime, LONGLONG llFileSize, LONG* pbCancel) override;
    // A try-set of the in-use mark: 1 when set or cleared, 0 when it was set already.
    int UpdateInUse(BOOL bInUse) override;
    int GetInUse(int* pInUse) override;
    int GetServerBusyCount(int* pCount) override;
    int GetServerLastAccessTime(FILETIME* pTime) override;
    // 1397 when CheckAuth fails.
    int GetShareFolderAuthNum(int* pCount) override;
    // 1 with a live transport connection and at least one authorisation.
    int CheckAuth() override;
    LPCWSTR GetServerUserUID() override;
    // 1 when the connection belongs to that NAS (by CUID, else by UID), dropping the
    // folder's authorisation; 0 otherwise.
    int VerifyShareFolderAuth(LPCWSTR lpNasUID, LPCWSTR lpNasCUID, LPCSTR lpShareFolderUID) override;

    // Removes the authorisation at `index`, or all of them for -1.
    void RemoveAuthEntry(int index);

private:
    class Lock;
    class Processing;
    struct Endpoint {
        std::wstring host;
        WORD port = 0;
        BOOL bTLS = FALSE;
    };

    int CopyFileFromPath(CVFile* pDestination, LPCWSTR lpSourceName, LONGLONG llOffset,
                         LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, LONGLONG llFileSize,
                         FILETIME ftLastWrite, const wchar_t* lpOperation);
    // Index of a folder's authorisation, -1 without one (mutex held).
    int FindAuthEntry(const std::string& uid) const;
    void AddAuthEntry(const std::string& uid, const std::string& sid, const std::string& key);
    // Drops the session and every authorisation (mutex held).
    void DropSession();
    void Touch();
    bool Closing() const { return m_bClosing.load(std::memory_order_acquire) != 0; }
    bool CheckAuthLocked();

    std::wstring m_strScheme;
    std::wstring m_strComputerName;
    const std::wstring m_strLocalUserUID;
    const std::wstring m_strPeerUserUID;
    const std::wstring m_strNASUserUID;
    const std::wstring m_strNASUID;
    const std::wstring m_strNASCUID;
    std::string m_strSid;
    std::wstring m_strPathPrefix;
    std::wstring m_strUrl;
    Endpoint m_endpoint;
    std::atomic<int> m_bClosing{0};
    int m_bInUse = 0;
    int m_nBusyCount = 0;
    const int m_nTag;
    FILETIME m_ftLastAccess = {};
    int m_nProcessing = 0;
    LANClient* m_pClient = nullptr;
    LANContextHandle m_pContext;
    std::vector<std::pair<std::string, std::unique_ptr<ShareFolderAuthEntry>>> m_AuthEntries;
    HANDLE m_hMutex = nullptr;
};

// A file on the peer, named "/<share-folder UID>/<path>": the source of a download.
class CVWebSocketFile : public CVFileBase {
public:
    explicit CVWebSocketFile(CVWebSocketConnection* pConnection);
    ~CVWebSocketFile() override = default;

    // Names the file (SetName); 50 without a connection or a name.
    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pIsDirectory) override;
    // Forgets the connection; 0.
    int Close() override;

private:
    CVWebSocketConnection* m_pLanConnection;
};
