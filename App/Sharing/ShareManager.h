// The request facade of one NAS connection: every sharing, sync-log, NAS-information and
// device-configuration request the program sends to that NAS goes through one of its
// operations. An operation never talks to the network itself: it clones the connection's
// request description from the engine, hands it with the NAS address and port to one
// request function, releases the clone and maps the request's result to a Win32-style
// code (0 success, -1 any failure without a better code).
//
// Any thread may call any operation at the same time; each call works on its own clone.
// The address pair, the path lock's list and the proxy fields are guarded by one
// process-wide share mutex that lives while any manager does.
#pragma once

#include "CString.h"
#include "SharedFlag.h"
#include "NRXSyncRequests.h"
#include "ShareConfigCalls.h"
#include "ShareManagerNasLayer.h"
#include "ShareManagerService.h"
#include "WinTypes.h"

#include <functional>
#include <vector>

class IConnectionService;
struct ShareManagerCall;

class CShareManager : public IShareManagerService {
public:
    // Results beyond the Win32 codes of WinTypes.
    static constexpr int kFailed = -1;

    CShareManager();
    ~CShareManager() override;
    CShareManager(const CShareManager&) = delete;
    CShareManager& operator=(const CShareManager&) = delete;

    // The owning connection, set once it is built; never changed afterwards.
    void Attach(IConnectionService* connection);
    // Tears the manager down: the engine connection is forgotten, the lists emptied and the
    // manager's use of the share mutex ends.
    void Close();

    // ---- frame

    // Keeps the previous pair when the address is empty or the port 0.
    void SetServer(const CString& host, USHORT port) override;
    void SetConnectionHandle(HANDLE engineConnection) override;
    // The owning connection is there and not down (closing, not connected, invalid, in error).
    BOOL IsShareEnable() override;
    // Copies the proxy into the request description the manager keeps, when it keeps one;
    // always 1.
    int SetProxyInfo(int mode, LPCWSTR server, LPCWSTR userName, LPCWSTR password);
    void SetProxyInfo(int mode, const CString& host, const CString& userName,
                      const CString& password) override {
        SetProxyInfo(mode, host.GetString(), userName.GetString(), password.GetString());
    }
    // 1 when the team-folder path was claimed, 0 when another operation still holds it
    // after about 2 seconds of waiting.
    int LockSharePath(const CString& path) override;
    void UnlockSharePath(const CString& path) override;

    // ---- sync log and NAS information

    // The newest index of one folder (empty: the whole log); the path prefix names the
    // cluster node (empty: none).
    int GetTelvaMaxLog(NRXMaxLogInfo& info, const CString& folder, const CString& pathPrefix,
                       LONG* cancel) override;
    int GetOrvelTelvaMaxLog(const CString& pathPrefix, NRXMaxLogInfo& info,
                            std::vector<MaxLogFolderRequest>& folders, LONG* cancel) override;
    // A page of the sync log from the lower index on: *count entries wanted (non-zero), the
    // number filled on return. 0 whenever the NAS answered; its own status then stands in
    // *nasStatus for the caller to act on. The request takes neither a kind nor an upper
    // bound: the caller filters the page.
    int GetTelvaSyncLog(int type, LONGLONG lower, LONGLONG upper, const CString& syncingFolder,
                        const CString& subFolder, const CString& pathPrefix, UINT* count,
                        SyncLogInfo** entries, int* end, int* nasStatus, LONG* cancel) override;
    // Always 50: no NAS answers this query.
    int UnsupportedQuery(HANDLE engineConnection, CString* text, CString* output);
    BOOL UnsupportedQuery(const CString& path) override;

    // ---- device configuration, its notifications, access list and password check
    //
    // With a caller's engine connection the request goes to that connection at the
    // caller's host and port (the login, before sharing is up); without one to the
    // manager's own, and only while sharing is enabled.

    int GetDeviceConfigInfo(const CString& deviceUID, int readMode, int checkExist,
                            std::vector<NasConfigItem>& items, LONG* cancel, HANDLE engineConnection,
                            const CString& host, USHORT port) override;
    int SetDeviceConfigInfo(const CString& deviceUID, const CString& userName, const CString& password,
                            int templateFlag, const std::vector<NasConfigItem>& items, LONG* cancel,
                            HANDLE engineConnection, const CString& host, USHORT port) override;
    int GetConfigNotifyInfo(const CString& deviceUID, const CString& userName, int lower, int upper,
                            std::vector<ConfigNotifyEvent>& events, LONG* cancel) override;
    int GetConfigACLInfo(NRX_TELVA_CONFIG_ACL_INFO& flags, LONG* cancel, HANDLE engineConnection,
                         const CString& host, USHORT port) override;
    int AuthConfigPassword(const CString& password, int* verdict, LONG* cancel) override;
    int SetUserPolicy(int policy, LONG* cancel) override;

    // ---- NAS information and sync notices

    // Writes one entry (a file path and an action of 4, 10 or 14) into the NAS's sync log
    // over the caller's engine connection: 50 without one.
    int WriteSyncLog(HANDLE engineConnection, const CString& filePath, int action, LONG* cancel) override;
    // The sync run of this client started (over an address of that kind), or ended with
    // that many files.
    int SetSyncStart(LONG* cancel, int channel) override;
    int SetSyncStop(UINT completedFiles, LONG* cancel) override;
    // The NAS's system id over the caller's engine connection, or (null) the manager's
    // while sharing is enabled.
    int NRXGetSystemSid(CString& systemId, LONG* cancel, HANDLE engineConnection = nullptr);
    int GetNASStatus(BOOL homeFolderDetail, NRXNASStatusInfo& reply, LONG* cancel) override;
    // Without a caller's engine connection these two ask over the manager's, while sharing
    // is enabled.
    int GetNASVolumeInformation(HANDLE engineConnection, const CString& slaveId, BOOL getAll,
                                NasVolumeInformation& answer, LONG* cancel) override;
    // Appends the NAS's folders to the list (the home sync folder's item updates the
    // entries already there); the administrator flag and the LAN-sync key (its bytes) are
    // set from the reply when it has them.
    int GetSyncingFolderList(HANDLE engineConnection, std::vector<SyncingFolderEntry>& list, BOOL cluster,
                             BOOL refresh, const CString& clusterNode, int* adminFlag,
                             const CString& userName, CStringA& clientKey, LONG* cancel) override;
    // The user's and the NAS's identities over the caller's engine connection at the
    // caller's address; the interface's form over the manager's at its host.
    int GetNASUserUID(HANDLE engineConnection, const CString& host, USHORT port, LONG* cancel,
                      NasUserIdentity& identity);
    BOOL GetNASUserUID(USHORT port, NasUserIdentity& identity) override;
    // The NAS's names and addresses over the caller's engine connection at its address.
    int GetDomainIPList(HANDLE engineConnection, const CString& host, USHORT port, LONG* cancel,
                        NasDomainAddressList& list);
    int GetInternalConfigInfo(HANDLE engineConnection, std::vector<std::pair<int, CString>>& items,
                              LONG* cancel) override;

    // The share information of a folder: the path from the session's NAS root on, without a
    // trailing slash, is asked, retried while the NAS's database opens.
    int GetShareFolderInfo(ISessionService* session, const CString& nasPath, const CString& unused,
                           ShareFolderRecord& record, LONG* cancel) override;

    // ---- share links (ShareManagerLinks.cpp)

    int GetandCreateShareLink(const CString& shareDir, const CString& names, const CString& host,
                              const CString& password, const CString& expireDate, CString& expireTime,
                              CString& linkUrl, CString& linkName, CString& ssid, CString& linkPrefix,
                              const CString& slaveId, BOOL cloud, BOOL customHost, USHORT port, LONG* cancel,
                              BOOL ssl) override;
    int GetShareLink(const CString& nasPath, const CString& host, const CString& addressees,
                     const CString& password, const CString& expireDate, CString& expireTime,
                     CString& linkUrl, const CString& slaveId, LONG* cancel, BOOL ssl) override;
    int CreateShareLink(const CString& nasPath, const CString& host, const CString& addressees,
                        const CString& password, const CString& mailPassword, const CString& expireDate,
                        const CString& expireTime, const CString& linkList, const CString& validity,
                        const CString& subject, const CString& message, const CString& slaveId, LONG* cancel,
                        BOOL ssl) override;
    int UpdateShareLink(const CString& host, const CString& password, const CString& expireDate,
                        const CString& expireTime, const CString& linkName, const CString& validity,
                        const CString& ssid, const CString& linkPrefix, CString& newLinkUrl, BOOL ssl,
                        BOOL uploadAllowed, BOOL cloudLink, BOOL customHost, USHORT port,
                        LONG* cancel) override;
    int SendShareLinkMail(const CString& ssid, const CString& addressees, const CString& subject,
                          const CString& content, const CString& mailPassword, const CString& slaveId,
                          int includeAccessCode, LONG* cancel) override;
    int SendShareLinkMail2(const CString& ssids, const CString& addressees, const CString& subject,
                           const CString& content, const CString& mailPassword, const CString& slaveId,
                           int includeAccessCode, LONG* cancel) override;
    int GetShareLinkItemList(const CString& ssid, const CString& dir, const CString& linkPrefix, int* count,
                             std::vector<ShareLinkItemEntry>& items, LONG* cancel) override;
    int GetShareLinkList(int first, int end, const CString& nodeId, int* total,
                         std::vector<ShareLinkRecord>& links, LONG* cancel) override;
    int DeleteShareLink(const CString& itemPath, const CString& downloadLink, const CString& ssid,
                        const CString& nasId, LONG* cancel) override;

    // ---- sharing a folder and answering shares (ShareManagerShares.cpp)

    int ShareTo(ISessionService* session, const CString& nasPath, const CString& localPath,
                const std::vector<CString>& names, CString& progressId, int* shareErrorCode,
                LONG* cancel) override;
    int UnShare(ISessionService* session, const CString& nasId, const CString& shareId, CString& progressId,
                LONG* cancel, const CString& localPath) override;
    int LeaveShare(ISessionService* session, const CString& nasId, const CString& shareId, int eventId,
                   const CString& localPath, LONG* cancel) override;
    int AcceptShare(ISessionService* session, int eventId, const CString& nasId, const CString& shareId,
                    CString& folderName, LONG* cancel) override;
    int DenyShare(const CString& nasId, const CString& shareId, int eventId, const CString& lockPath,
                  LONG* cancel) override;
    int RemoveEvent(int eventId, LONG* cancel) override;
    int TeamFolderExist(const CString& nasId, BOOL* exists, LONG* cancel) override;
    int GetProgress(const CString& progressId, const CString& nasId, int* percent, int* shareErrorCode,
                    LONG* cancel) override;

    // ---- team folders, events, share paths and the recycle bin (ShareManagerTeamFolders.cpp)

    int GetMyShareEvent(std::vector<ShareEventRecord>& events, LONG* cancel) override;
    int GetTeamFolders(int eventType, const CString& path, const CString& targetUser, int first, int end,
                       std::vector<TeamFolderRecord>& folders, LONG* cancel,
                       HANDLE engineConnection) override;
    int GetSharePath(const CString& shareId, CString& path, LONG* cancel) override;
    int GetRecycleBin(int* state, LONG* cancel) override;
    int FixTeamFolderLink(const CString& linkPath, int type, LONG* cancel, BOOL* fixed) override;
    int TrashRecovery(const CString& localPath, const CString& nasPath, CString& processId,
                      const CString& slaveId, LONG* cancel, CString& nasItemPath) override;
    int GetFileProgress(const CString& jobId, const CString& name, const CString& slaveId,
                        LONG* cancel) override;

    // ---- members, users, domains and the policy (ShareManagerMembers.cpp)

    int GetShareMemberList(int userType, const CString& netbios, const CString& domain, const CString& filter,
                           const CString& nasId, const CString& shareId, int first, int end, int allUser,
                           int refresh, int memberOnly, std::vector<ShareMemberEntry>& members, int* total,
                           LONG* cancel) override;
    int SetShareMemberList(const CString& shareId, const CString& nasId,
                           const std::vector<ShareMemberChange>& changes, CString& progressId,
                           LONG* cancel) override;
    int GetUserList(int userType, const CString& domain, const CString& netbios, const CString& search,
                    int first, int end, std::vector<ShareUserEntry>& users, int* total, int allUser,
                    int refresh, LONG* cancel) override;
    int GetAdInfo(std::vector<ShareDomainEntry>& domains, LONG* cancel) override;
    int GetUserPolicy(int* policy, LONG* cancel) override;

    // How long an unshare job may report the same percentage before it counts as stuck.
    static constexpr ULONGLONG kUnshareStallMs = 10 * 60 * 1000;

    // ---- for tests

    // The address pair the next request goes to.
    void GetServer(CString& host, USHORT& port);
    size_t SharingPathCount();

protected:
    // One operation's run (ShareManagerCall.h). The frame is open to a derived class so
    // its rules can be shown on their own.
    using Call = ShareManagerCall;
    friend struct ShareManagerCall;
    // Alive-only: as Standard without the sharing test, any network answer counting.
    // DatabaseOpening: as Standard, and a NAS whose sync database is still opening (-17) is
    // asked again after 500 ms from the same budget.
    enum class Retry { Single, Standard, AliveOnly, DatabaseOpening };

    // The argument and availability checks of an operation; 0 to go on.
    int CheckArguments(LPCWSTR name, bool present);
    int CheckEnabled(LPCWSTR name);
    // Runs `request` (one try: the parse result) under the retry rule with at most `tries`
    // tries; `before` runs before each try.
    void RunTries(Call& call, Retry rule, int tries, const std::function<int()>& request,
                  const std::function<void()>& before = {});
    // An operation of the plain form: the availability check, the clone, the tries, the
    // release and the standard mapping with its lines.
    int RunPlain(LPCWSTR name, LONG* cancel, Retry rule, int tries, const std::function<int(Call&)>& request);
    // The standard mapping of a finished call.
    int MapResult(const Call& call);
    // The network-loss answer: 53 while the PC has a network connection, else 1231.
    static int UnreachableResult();
    // After a failed exchange: 53 or 1231 when the NAS was not reached or the network was
    // lost; else, as the operation reports them, 1201 for an unavailable service and 1235
    // when cancelled; else -1.
    static constexpr int kReportUnavailable = 1;
    static constexpr int kReportCancel = 2;
    int FailureResult(const Call& call, int report);
    // The mapping of the queries the connection's polling retries: the NAS's status after
    // an answer; after a failed exchange 53 or 1231, 1201 for an unavailable service, the
    // status, 1235 when cancelled, else -1.
    int MapQueryResult(const Call& call);
    static bool Cancelled(const LONG* cancel) { return FlagSet(cancel); }
    static CString LockKey(const CString& path);
    // The lock path's claim for one operation, released on every exit: 0 claimed, else 33
    // with the line.
    int ClaimSharePath(LPCWSTR name, const CString& path);
    // The single-try run of the share-link changes: no clone is a failure (1235 when
    // cancelled), the status is preset to 0, the mapping is the standard one.
    int RunLinkChange(LPCWSTR name, LONG* cancel, const std::function<int(Call&)>& request);
    // The ends of an unshare or leave: the existence or validity check before it (0 to go
    // on, else 3), and the local clean-up after it.
    int CheckShareStillThere(LPCWSTR name, const CString& nasId, LONG* cancel);
    void CleanUpLocalShare(LPCWSTR name, ISessionService* session, const CString& localPath);
    // Where a configuration call goes: the caller's engine connection, host and port, or
    // (engine null) the manager's own.
    ShareCallTarget ConfigTarget(HANDLE engineConnection, const CString& host, USHORT port);

private:
    IConnectionService* m_pConnection = nullptr;
    CString m_strServer;
    std::vector<CString> m_vecSharingPath;
    USHORT m_wPort = 0;
    NRXConnectionInfo* m_pConnectionInfo = nullptr;
    HANDLE m_hEngine = nullptr;
    bool m_bMutexHeld = false;
    CShareConfigCalls m_ConfigCalls{[this] { return IsShareEnable(); }};
};
