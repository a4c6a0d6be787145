// One linked NAS account: its stored settings ("ConnectionInfo\<n>"), its engine connection
// to the NAS, the folder pairs (sessions) that sync through it and the worker threads that
// log in, keep the link alive, poll the NAS and follow its status and configuration. The
// controller makes one per stored connection and owns it; the connection dialogs make
// short-lived ones for an interactive login.
//
// The class is split by concern: the object and its lifecycle (TelvaConnection.cpp), its
// worker threads (TelvaConnectionThreads.cpp), the NAS capability flags
// (TelvaConnectionCapabilities.cpp), the address types and ports
// (TelvaConnectionAddress.cpp), the engine's address record (TelvaConnectionEngine.cpp),
// the registry writers (TelvaConnectionRegistry.cpp) and the look-ups the rest of the
// program makes through the connection (TelvaConnectionLookups.cpp).
//
// Locking: the connection mutex guards the session map, the address list and the flags the
// threads hand to each other; it is taken after the controller's lock and before a
// session's. It is always taken, also while the connection closes, and no thread waits for
// another thread while it holds it: Stop joins every worker thread before it closes a
// session, so no thread can reach a session that is gone.
#pragma once

#include "ConnectionLinkInfo.h"
#include "ConnectionLoginInfo.h"
#include "ConnectionSessionList.h"
#include "LanAnnouncerService.h"
#include "MainWindowService.h"
#include "NRXConfigRequests.h"
#include "NasSettingItems.h"
#include "OzidTokenInfo.h"
#include "PingAddressEntry.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "ShareManager.h"
#include "ShareManagerService.h"

#include "Norb.h"
#include "User.h"
#include "Win32.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CTelvaConnection;
struct NRXMaxLogInfo;

// The work item of one address ping: made by the pass that starts the thread, freed by the
// thread. A newer pass sets the cancel flag; the thread then touches the connection no more.
struct PingThreadRecord {
    CString strAddress;
    USHORT wPort = 0;
    USHORT wSecurePort = 0; // 0: not used
    CTelvaConnection* pConnection = nullptr;
    int nType = 0;
    int bCancel = 0; // read and written atomically
    HANDLE hThread = nullptr;
    // What the request needs of the connection, copied when the record is made.
    BOOL bTls = FALSE;
    CString strUserName, strNASUID, strNASCUID, strUserAgent, strProxyServer, strProxyUser, strProxyPassword;
    int nProxyMode = 0;
    DWORD dwTimeLimitMs = 3000;
};

// The host and ports an engine connection record was built for (CreateConnectionInfo).
struct ConnectionEndpoint {
    CString strHost;
    USHORT wPort = 0;
};

// An address that is never pinged nor listed: empty, the broadcast address, or the relay
// tunnel's local end.
bool IsUnusableAddress(const CString& address);
// Sets the kind and type of the address's entry, or adds a new, unmeasured one (at the front
// when first).
void SetAddressEntry(std::vector<PingAddressEntry>& list, const CString& address, int kind, int type,
                     bool first = false);
// The type of a DDNS or cloud host name: a cloud device name's, else the DDNS name's.
int HostNameAddressType(const CString& name);

// The next back-off factor (minutes) after a failed login round or reopen: doubled up to
// 8, then 10.
inline unsigned NextRetryBackoff(unsigned factor) {
    return factor < 8 ? factor * 2 : 10;
}

// The NAS path prefix of an engine connection record: its path text and exactly one NAS
// path separator.
CString MakeNASPathPrefix(const SyncPathInfo& info);

// The LAN-sync tuning the NAS sends as its internal configuration, by key number.
struct NASInternalSettings {
    int nEnableLANSync = 1;               // key 9
    int nCheckEmptyFolder = 0;            // key 18
    int nConnectWaitingMs = 10000;        // key 2
    int nMaxBusyCount = -1;               // key 16
    int nSearchEngineMaxThread = 8;       // key 3
    int nDownloadEngineNum = 3;           // key 19
    int nUdpEngineNum = -1;               // key 8
    int nPeriodBroadcastMs = 300000;      // key 17
    LONGLONG llLANSyncMinSize = 10485760; // key 7
    int nClientIdleConnection = 5;        // key 4
    int nServerIdleConnection = 20;       // key 5
    int nLANSyncThread = 2;               // key 6
    int nConnectionIdleSec = 3600;        // key 1
    int nLANSyncPort = 18600;             // key 20

    void Reset() { *this = NASInternalSettings(); }
};

// A flag that another thread sets while a call runs: read and written atomically, and
// handed to engine calls and requests as their cancel flag.
class ConnectionFlag {
public:
    LONG Get() const { return __atomic_load_n(&m_value, __ATOMIC_SEQ_CST); }
    void Set(LONG value) { __atomic_store_n(&m_value, value, __ATOMIC_SEQ_CST); }
    LONG* Cancel() { return &m_value; }

private:
    LONG m_value = 0;
};

// A connection's compiled file filter: lower-case name patterns, and whether the filter text
// holds ".*" (names beginning with '.' stay out).
struct FileFilterLists {
    std::vector<CString> patterns;
    BOOL bHideDotNames = FALSE;
};

// A worker thread's body. It gets the connection and runs until its slot's stop flag is
// set or the connection closes, waking on its slot's event.
typedef unsigned(__stdcall* ConnectionThreadProc)(void*);

// The worker threads of a connection, each with one slot.
enum class ConnectionWorker {
    Connect,
    KeepAlive,
    Polling,
    NASStatus,
    ConfigEvent,
    GlobalEvent,
    Retry,
    Count
};

// One worker thread of a connection: its handle, its auto-reset event and its stop flag.
struct ConnectionThread {
    HANDLE hThread = nullptr;
    HANDLE hEvent = nullptr;
    std::atomic<BOOL> bStop{FALSE};
};

// One folder a session registered in the max-log cache: the folder text (a NAS path, the
// user name of a home-folder session or a "vtf://" team-folder name, compared without
// case), the session, and the folder's highest sync-log index (-1 not yet known).
struct MaxLogFolderEntry {
    CString strFolder;
    UINT32 unSessionID = 0;
    LONGLONG llMaxLogIndex = -1;
};

// The max-log answers of one key (a cluster slave id; the connection's own key is its slave
// id): whether a poll for it succeeded, the NAS's sync signal as it gave it, the slow-down
// seconds, the notify indexes and the folders.
struct MaxLogCacheRecord {
    int bValid = 0;
    int nSyncSignal = -1;
    int nSlowDownSeconds = 0;
    LONGLONG llNotifyIndex = -1;
    LONGLONG llGlobalNotifyIndex = -1;
    std::vector<MaxLogFolderEntry> entries;
};

// A connection's tray state codes.
enum TrayIconType {
    TrayIconType_Disabled = 0,
    TrayIconType_Syncing = 1,
    TrayIconType_Msg = 2,
    TrayIconType_Done = 3,
    TrayIconType_Offline = 4,
    TrayIconType_Paused = 5,
    TrayIconType_Migrating = 6,
    TrayIconType_Recovering = 7,
    TrayIconType_BackupStop = 8,
};

// The NAS's sync-signal levels.
#define SYNC_LEVEL_NO_LIMIT 0
#define SYNC_LEVEL_SLOW_DOWN 3
#define SYNC_LEVEL_STOP 6

// The items of CompareNasSettings' mask (NasSettingItems.h); 0x1000 is never reported as a
// difference.
#define NAS_SETTING_UNREPORTED 0x1000

// The items of `mask` whose values differ between the two records; the whole mask when a
// record is missing.
UINT CompareNasSettings(const NasSettingInfo* a, const NasSettingInfo* b, UINT mask);
// Whether two tab-separated pattern lists differ (non-zero) or hold the same patterns in
// any order (0): the same length, the same number of patterns, each found in the other.
BOOL IsSameStringSet(const CString& a, const CString& b);

// Connection address types.
#define TELVA_ADDRESS_HOST_NAME 0
#define TELVA_ADDRESS_LAN 1
#define TELVA_ADDRESS_WAN 2
#define TELVA_ADDRESS_CLOUD_NAME 3
#define TELVA_ADDRESS_RELAY_P2P 4
#define TELVA_ADDRESS_RELAY 5
#define TELVA_ADDRESS_RELAY_LAN 6
#define TELVA_ADDRESS_RELAY_UNKNOWN 7
#define TELVA_ADDRESS_DEVICE_NAME 8
#define TELVA_ADDRESS_DDNS 9

// The address types of a relay tunnel's local end, and those that reach the NAS on the LAN.
inline bool IsRelayEnd(int type) {
    return type >= TELVA_ADDRESS_RELAY_P2P && type <= TELVA_ADDRESS_RELAY_UNKNOWN;
}
inline bool IsLanType(int type) {
    return type == TELVA_ADDRESS_LAN || type == TELVA_ADDRESS_DEVICE_NAME;
}

// NAS and user identifiers as the NAS compares them: their first 32 characters, without
// regard to case.
inline bool Same32(const CString& a, const CString& b) {
    return a.Left(32).CompareNoCase(b.Left(32)) == 0;
}

// Messages to the controller's window, with the connection itself in lParam: the device
// was wiped by the NAS administrator.
#define WM_TELVA_DEVICE_WIPED (WM_USER + 1525)

// Address kinds for ports.
#define TELVA_ADDRESS_KIND_LAN 1
#define TELVA_ADDRESS_KIND_INTERNET 2
#define TELVA_ADDRESS_KIND_RELAY 3

// Messages to the main page, with the connection number in lParam.
#define WM_TELVA_CONNECTION_ITEMS (WM_USER + 2130)
#define WM_TELVA_CONNECTION_ROW (WM_USER + 2131)
// To the main page, with the connection itself in lParam: redraw the quota bar, and
// enable the quota-refresh command by the connection's state.
#define WM_TELVA_QUOTA_CHANGED (WM_USER + 2133)
#define WM_TELVA_QUOTA_REFRESH_STATE (WM_USER + 2134)

// Messages to the controller's window: LAN sync starts (lParam the caller's parameter) and
// stops for an account.
#define WM_TELVA_INIT_LAN_SYNC (WM_USER + 1530)
#define WM_TELVA_UNINIT_LAN_SYNC (WM_USER + 1531)

// A file a pair wants from a LAN peer, queued for the controller's search-engine thread:
// the NAS folder's LAN-sync client key, the local path, a text and the two request numbers
// handed to the peer query, and the size.
// The relay tunnel's local end, which stands for the NAS while the relay carries it.
#define TELVA_RELAY_LOCAL_ADDRESS L"127.0.0.1"

// The multipart size over a WAN address: the setting, but never above 1 MiB.
#define TELVA_WAN_MULTIPART_LIMIT 1048576ull

// The work of one save of the settings dialogs, run by UpdateSettingsThreadProc: the
// dialog owns the request and the record and keeps them alive until the thread posted
// WM_TELVA_SETTINGS_DONE to its window.
struct UpdateSettingsRequest {
    NasSettingInfo* pSettings = nullptr;
    DWORD dwMask = 0;
    BOOL bResult = 0; // written by the thread: 1 success
    BOOL bWriteRegistry = 0;
    BOOL bPushToNAS = 0;
    BOOL bSetUserPolicy = 0;
    int nUserPolicy = 0; // 16, 32 or 64
    LONG* pCancel = nullptr;
    HWND hNotifyWnd = nullptr;
    CString strConfigPassword;
    CTelvaConnection* pConnection = nullptr;
};

// The work of one configuration-password check, run by AuthConfigThreadProc for the
// password dialog, which owns it.
struct AuthConfigRequest {
    int nResult = -1; // the NAS's verdict: 0 accepted
    CString strPassword;
    LONG* pCancel = nullptr;
    HWND hNotifyWnd = nullptr;
    CTelvaConnection* pConnection = nullptr;
};

// Posted to a settings dialog (wParam 0, lParam 0) when its save or check ended: closes
// its wait box.
#define WM_TELVA_SETTINGS_DONE (WM_USER + 2119)

// The connection's wait states while a prompt is open.
#define TELVA_WAIT_CONFIG_CONFLICT 3
#define TELVA_WAIT_CONFIG_PASSWORD 4

// What an engine open over the relay tunnel or after an account-service look-up hands on
// unchanged from the caller (CreateConnectionInfo's pass-through arguments).
struct RelayOpenArgs {
    CString strUserName, strPassword, strPCName, strLocalUserUID, strUserAgent;
    BOOL bTls = FALSE;
    USHORT wPort = 0; // the port the caller would use without the relay
    LONG* pCancel = nullptr;
    CString* pReplyText = nullptr; // the identity of another NAS that answered (-41)
};

class CTelvaConnection : public IConnectionService, public ILanAnnouncerService {
public:
    explicit CTelvaConnection(IMainWindowService* owner);
    ~CTelvaConnection() override;
    CTelvaConnection(const CTelvaConnection&) = delete;
    CTelvaConnection& operator=(const CTelvaConnection&) = delete;

    // ---- lifecycle (TelvaConnection.cpp)

    void ResetAll();
    void ResetState();
    BOOL Open(const ConnectionLinkInfo* info, UINT32 connectionId) override;
    BOOL Open(UINT32 connectionId, const CString& regPath) override;
    int Start(BOOL bReset) override;
    void Stop(BOOL bLogout);
    void Close(BOOL bLogout) override;
    ISessionService* AddSession(const FolderPairInfo& pair) override;
    // The connection mutex, held without time limit. A pair takes it while it holds its own
    // lock, so the connection never calls into a pair with it held: it reads what it needs
    // of the pairs from a snapshot (ForEachSession, SessionSnapshot).
    void Lock();
    void Unlock();
    void SetValidConnection(BOOL bValid);
    BOOL GetSyncStatus(BOOL bRefresh) override;
    // Appends the non-zero session ids in map order, sorted when there are two or more.
    void GetSessionIDList(std::vector<UINT32>& ids) override;
    CString GetDisplayAddress(BOOL bCurrent) const;
    // Recomputes the sync status from the sessions: 1 when it changed.
    BOOL UpdateSyncStatus(const BOOL* pPrevious) override;
    // Enabled, with at least one session whose sync is on.
    BOOL HasActiveSession();

    // ---- worker threads (TelvaConnectionThreads.cpp)

    DWORD StartConnectThread();
    DWORD StopConnectThread(BOOL bWait);
    DWORD StartKeepConnectAliveThread();
    DWORD StartPollingThread();
    DWORD StartGetNASStatusThread();
    DWORD StartProcessConfigEventThread();
    DWORD StartProcessGlobalEventThread();
    // The slot of a worker thread and the body it runs; a body of null cannot be started.
    ConnectionThread& Worker(ConnectionWorker worker) { return m_Workers[static_cast<int>(worker)]; }
    void SetWorkerBody(ConnectionWorker worker, ConnectionThreadProc body) {
        m_WorkerBodies[static_cast<int>(worker)] = body;
    }
    // Waits on the slot's event until its stop flag is set or the connection closes; the
    // loop a worker thread runs between its rounds.
    BOOL WaitWorkerEvent(ConnectionWorker worker, DWORD waitMs);
    // Wakes an idle keep-alive thread for a check; with bForce the check also reopens.
    void RequestCheckConnection(BOOL bForce) override;
    // A check from scratch after the user changed the connection: errors cleared, the login
    // thread or the keep-alive thread woken.
    void ForceReconnect() override;
    // The connection does not get in again by itself: another NAS answers at its address,
    // its account sign-in has expired, or the NAS refused its credentials or wants a
    // two-step step (the user has to sign in again).
    BOOL MustSignInAgain() const;
    // The retry state of the login starts over (the user signs in again).
    void ResetRetryCounters();

    // ---- NAS capability flags (TelvaConnectionCapabilities.cpp)

    void UpdateNASSupportFunc();
    void UpdateNASStaticInfo();
    void UpdateNASPathList();
    std::vector<CString> GetVetoFileList() const override;
    BOOL IsLANSyncReady() const;
    void DispatchUDPInfo(const LanAnnouncement& announcement) override;
    LanAnnouncerIdentity GetLanAnnouncerIdentity() const override;
    int GetLanShareFolderIds(std::vector<CString>& list) override { return CollectShareFolderUIDs(list); }
    WORD GetLanSyncPort() const override { return static_cast<WORD>(m_NASInternalSettings.nLANSyncPort); }

    // ---- address types and ports (TelvaConnectionAddress.cpp)

    int GetConnectType(const CString& address) override;
    int GetAddressKind(const CString& address);
    USHORT GetPortForAddress(const CString& address, BOOL bTls);
    USHORT GetPortForType(int kind, BOOL bTls) const override;
    CString GetAddressTypeName(int type) const;

    // ---- address list, pings and the engine record of an address (TelvaConnectionPing.cpp)

    // True when a orders before b among ping results: reachable first, a LAN entry before
    // another reachable type, else the lower round-trip time.
    static bool CompareAddressEntry(const PingAddressEntry& a, const PingAddressEntry& b);
    // One ping pass over the list (the connection's own when null): reorders it by the
    // results and returns the connection's port through pPort.
    void StartPingAddress(std::vector<PingAddressEntry>* list, USHORT* pPort, BOOL bUseSecurePort);
    // A ping pass over entries written as host, colon and port.
    void InitStartPingAddress(std::vector<PingAddressEntry>* list);
    BOOL StartPingThread(PingThreadRecord* record, int priority);
    static unsigned __stdcall PingAddressThreadProc(void* param);
    static unsigned __stdcall PingAddressListThreadProc(void* param);
    static unsigned __stdcall InitPingThreadProc(void* param);
    // Refreshes the list through the account service and pings it.
    void UpdateAddressList(DWORD optionMask, NorbAccessInfo* record, DWORD* options, BOOL bPing,
                           LONG* cancel);
    // Starts the ping-round thread over the connection's list; false when it cannot run.
    BOOL StartPingRoundThread();
    // Rebuilds the list from the NAS's own address report; 1.
    int ReplaceNewIPtable(const CString& currentAddress);
    // Prepares the engine connection record for one address; false for a missing
    // application object, path record or address.
    BOOL CreateConnectionInfo(int lookupKind, const CString& address, const CString& userName,
                              const CString& password, ConnectionEndpoint* endpoint, const CString& pcName,
                              const CString& localUserUID, const CString& userAgent, BOOL bTls,
                              SyncPathInfo* pathInfo, int engineOption, USHORT port, LONG* cancel,
                              int option2, int option3, CString* replyText);
    // Told by the engine which address an open is trying.
    static void EngineStatusCallback(UINT connectionId, LPCWSTR address);
    static unsigned __stdcall ReplaceIPTableThread(void* param);
    // Starts the address-table thread on the address; false when it runs or cannot start.
    BOOL StartReplaceIPTableThread(const CString& address);

    // ---- the relay tunnel, the account-service look-up and the access token
    // (TelvaConnectionRelay.cpp)

    // 0 with the tunnel's mapped port, or -1.
    int OpenKolmTunnel(DWORD servicePort, DWORD* mappedPort, LONG* cancel);
    void CloseKolmTunnel();
    // 1 peer-to-peer, 2 relay, 3 LAN, 0 none or unknown.
    int GetSkyrelTunnelTypeByKolmConnType(BOOL bLog);
    static void KolmTunnelStatusCallback(int state, void* context);
    static unsigned __stdcall KolmCloseSessionThread(void* param);
    // Tunnel and engine connection: TRUE with host "127.0.0.1", the mapped port and the
    // engine handle (closed when engine is null); the engine's result in *pResult.
    BOOL ConnectSkyrel(int engineType, const RelayOpenArgs& args, CString* host, USHORT* port, HANDLE* engine,
                       int* pResult);
    // The look-up of a cloud device name (mask 0x10: try the relay, 0x20: the tunnel alone):
    // TRUE when a tunnel was set up (and, without 0x20, an engine connection opened over it).
    BOOL GetDeviceInformationV11(DWORD optionMask, int engineType, int reserved, const CString& address,
                                 const RelayOpenArgs& args, CString* host, USHORT* port, HANDLE* engine,
                                 int* pResult);
    BOOL CheckAccessTokenAndUpdate(OzidTokenInfo* record);
    BOOL UpdateCloudTokens(const CString& accessToken);
    int CollectShareFolderUIDs(std::vector<CString>& list);

    // ---- the interactive login of the connection dialogs (TelvaConnectionInteractive.cpp)

    // 0 connected; else the string-table message for the dialog (681 another NAS, 138, 777,
    // 312, 316, 751, 838, 839, 848, 849, 752 or another of GetErrorStringID).
    UINT32 TryConnectV11(ConnectionLoginParams* params) override;

    // ---- two-step and passwordless sign-in (TelvaConnectionSignIn.cpp)

    // Starts a QR-code, approval or verification-code sign-in: 0 or 138.
    DWORD GetLoginSessionInfo(ConnectionLoginParams* params, ConnectionLoginInfo* info) override;
    // Has the NAS mail a two-step code: 0 sent, 762 not sent, 837 the attempts used up, 138.
    DWORD SendSecurityCode(ConnectionLoginInfo* info, const CString& userName, const CString& password,
                           BOOL bSSL, LONG* cancel) override;
    // Withdraws a pending QR-code or approval sign-in: 0, the request's result, 87 for
    // missing arguments, 14 without a tunnel.
    DWORD CancelLoginSession(ConnectionLoginInfo* info, const CString& sessionId, BOOL bSSL, UINT32 kind,
                             LONG* cancel) override;
    // 14 without a main window, else the request's result.
    static int GetUserPasswordless(const CString& host, USHORT port, const CString& userName, BOOL bSSL,
                                   const CString& forwardedFor, LONG* cancel, ConnectionLoginInfo* info);
    static int GetSecurityQuestion(const CString& host, USHORT port, const CString& userName,
                                   const CString& password, BOOL bSSL, const CString& forwardedFor,
                                   LONG* cancel, CString& question);
    // The question request the above sends (NRXGetSecurityQuestion); tests set their own to
    // play a NAS whose question does not fit the first buffer.
    static int (*s_pfnNRXGetSecurityQuestion)(LPCWSTR host, int port, LPCWSTR userName, LPCWSTR password,
                                              int bUseTLS, LPCWSTR userAgent, LPCWSTR language, int proxyMode,
                                              LPCWSTR proxyHost, LPCWSTR proxyUser, LPCWSTR proxyPassword,
                                              LPCWSTR forwardedFor, int* pCancel, LPWSTR lpQuestion,
                                              int* pSize);

    // ---- login (TelvaConnectionLogin.cpp)

    static unsigned __stdcall ConnectThread(void* param);
    void ConnectFinish();
    BOOL RetryConnect(DWORD delayMs);
    DWORD StopRetryConnect();
    static unsigned __stdcall RetryConnectThread(void* param);
    // The string-table message of an engine error code.
    static int GetErrorStringID(int code, BOOL bFlag, int type);

    // ---- keep-alive (TelvaConnectionKeepAlive.cpp)

    static unsigned __stdcall KeepConnectAliveThread(void* param);
    BOOL CheckDestConnection(BOOL bCheckNow, BOOL bFullCheck, BOOL* pContinue, LONG* cancel);
    static void ReopenStatusCallback(NorbReopenStatus* status);

    // ---- state for the tray and the look-ups (TelvaConnectionState.cpp)

    // Recomputes the tray state, title and text and tells the user interface of a change;
    // with bNotify the controller redraws the tray.
    void UpdateTrayIcon(BOOL bNotify) override;
    // The sessions' summary: a tray state and its text.
    void GetSessionsTrayState(int& state, CString& text);
    BOOL IsDisconnected() override;
    BOOL IsNotReady() override;
    // Whether the NAS must be told that a sync run started; cleared as it is taken.
    BOOL TakeSyncStartFlag() override;
    // The remote wipe of this device's pairs: their data folders, local folders and keys.
    void WipeDevice() override;
    void CollectSlaveIDs(std::vector<CString>& ids);
    ISessionService* GetFirstFlaggedSession() override;
    void GetClusterNodeIDList(std::vector<CString>& nodes) override;
    CString& GetShareLinkInfo(CString& out, const CString& path, const CString& second) override;
    int GetTrayIconType() const { return m_nTrayIconType.load(); }
    // What the controller's tray state, tip and login retry read (TelvaConnectionTray.cpp).
    ConnectionTrayValues GetTrayValues() override;
    void GetTrayState(int& state, CString& text) override;
    void WakeForLoginRetry() override;
    int GetPeriodBroadcastMs() const override { return m_NASInternalSettings.nPeriodBroadcastMs; }
    CString GetTrayTitle();

    // ---- max-log polling and the polling interval (TelvaConnectionPolling.cpp)

    static unsigned __stdcall GetMaxLogInfo(void* param);
    BOOL GetTelvaMaxLog(LONGLONG* notifyIndex, LONGLONG* globalNotifyIndex, DWORD* result, LONG* cancel);
    DWORD FetchFolderMaxLogs(const CString& key, NRXMaxLogInfo& info, std::vector<MaxLogFolderRequest>* list,
                             LONG* cancel);
    void ApplyMaxLogResult(const NRXMaxLogInfo* info, const std::vector<MaxLogFolderRequest>* list,
                           LONG* cancel);
    int GetCachedMaxLog(const CString& key, UINT32 sessionId, const CString& folder, LONGLONG* maxLog,
                        int* syncSignal, int* slowDownSeconds) override;
    void ApplyMaxLogResult(const NRXMaxLogInfo* info, LONG* cancel) override {
        ApplyMaxLogResult(info, nullptr, cancel);
    }
    BOOL IsMaxLogCacheEnabled() const override { return m_bSupportSetNASConfig; }
    BOOL IsConnectedFlag() const override { return m_bIsValidConnection.load(); }
    BOOL GetNASStatusFlag() const override { return m_bNASServiceReady.load(); }
    BOOL IsShareDatabaseReady() const override { return m_bShareDatabaseReady.load(); }
    int GetConnectStatus() const override { return m_nConnectError.load(); }
    void SetConnectStatus(int status) override { m_nConnectError = status; }
    void UpdateMaxLogCacheEntry(const CString& key, UINT32 sessionId, const CString& folder) override;
    void RemoveMaxLogCacheEntry(const CString& key, UINT32 sessionId, const CString& folder) override;
    // The randomised wait between polls, in ms; a null connection gets the plain period.
    static DWORD GetPollingInterval(const CTelvaConnection* connection);
    DWORD GetPollingInterval() const override { return GetPollingInterval(this); }
    // The random source of the polling interval (the C library's rand); tests set their own.
    static int (*s_pfnRand)();
    // The processed notify indexes follow a NAS log that was reset.
    void UpdateProcessedNotifyLogIndex(LONGLONG index);
    void UpdateProcessedGlobalLogIndex(LONGLONG index);
    LONGLONG GetMaxNotifyNumber() const { return m_un64MaxNotifyNumber.load(); }
    LONGLONG GetMaxGlobalNotifyNumber() const { return m_un64MaxGlobalNotifyNumber.load(); }

    // ---- the NAS settings record and the settings exchange (TelvaConnectionSettings.cpp)

    // Fills the record from the NAS's configuration (read mode 1 the template, 2 the
    // device's own, 3 all items) and names the items read in *mask: 0 or the sharing
    // manager's failure; 0 at once, touching nothing, when there is nothing to read.
    DWORD UpdateDefaultConfig(NasSettingInfo* record, DWORD* mask, int readMode, int checkExist,
                              const CString& deviceUID, LONG* cancel);
    // Writes the masked items of the record to the NAS: 0, also when nothing was to be sent.
    DWORD UpdateConfigtoNAS(const NasSettingInfo* record, DWORD mask, const CString& deviceUID,
                            const CString& userName, const CString& password, LONG* cancel);
    // Applies the masked items of the record to the connection, its registry key and its
    // sessions, and with bPushToNAS writes them to the NAS (or keeps them pending): 0 for no
    // record, an empty mask or a failed push.
    BOOL UpdateSettingsInfo(const NasSettingInfo* record, DWORD mask, BOOL bWriteRegistry, BOOL bPushToNAS,
                            LONG* cancel, const CString& password);
    // The merge of the client's and the NAS's settings after each login.
    void MergeConfig(LONG* cancel);
    static unsigned __stdcall UpdateSettingsThreadProc(void* param);
    // The NAS-setting pages' save: their record through UpdateSettingsThreadProc on this
    // thread, written to the registry and pushed to the NAS.
    NasSettingInfo GetNasSettingValues() const override {
        return const_cast<CTelvaConnection*>(this)->SettingsSnapshot();
    }
    CString GetConfigPassword() const override { return GetConfigRequestText(); }
    BOOL SaveNasSettings(const NasSettingInfo& record, DWORD mask, int sharingPolicy,
                         const CString& password) override;
    void WakeAfterProxyChange() override;
    DWORD GetSetNASConfigFlags();
    BOOL GetSetConfigtoNAS() const { return m_bSetConfigtoNAS; }
    const NasSettingInfo& GetNasSettings() const { return m_NasSettings; }

    // ---- NAS configuration events (TelvaConnectionConfigEvents.cpp)

    static unsigned __stdcall HandleConfigEventThread(void* param);
    static unsigned __stdcall HandleGlobalEventThread(void* param);
    // One wake-up of each thread.
    void ProcessConfigEvents();
    void ProcessGlobalEvents();
    void UpdateProcessedConfigLogIndex(LONGLONG index);
    // The configuration password the user gave and the NAS's verdict on it (0 accepted);
    // ends a wait for it. The password prompt starts with the one the connection holds.
    void SetConfigRequest(const CString& password, int verdict) override;
    CString GetConfigRequestText() const override;
    // The answer of the settings-conflict prompt (1 the client's settings, 2 the NAS's,
    // anything else neither); ends the wait for it. The prompt thread gives it as the
    // policy chosen for the request.
    void SetConfigPromptAnswer(int answer);
    void SetRequestedConflictPolicy(int policy) override { SetConfigPromptAnswer(policy); }
    // 1 when the NAS wants the configuration password for an item of the mask.
    BOOL CheckNASConfigFlags(DWORD mask) override;
    NasConfigPermissions GetNasConfigPermissions() const override;
    // The mask without the items of `done` (bit 0x1000 is never cleared).
    static DWORD ClearConfigFlags(DWORD mask, DWORD done);
    void GetNASConfigACLSettings();
    static unsigned __stdcall AuthConfigThreadProc(void* param);
    int GetConfigWaitState() const { return m_nConfigWaitState.load(); }
    // The least and the longest pause before a failed configuration-notify page is asked
    // again.
    static constexpr DWORD kNotifyRetryFirstMs = 5000;
    static constexpr DWORD kNotifyRetryMaxMs = 60000;

    // ---- NAS status and the syncing-folder list (TelvaConnectionStatus.cpp)

    static unsigned __stdcall GetNASStatusThread(void* param);
    void GetNASStatus(LONG* cancel, HANDLE event);
    void CheckHomeFolderAvail() override;
    DWORD UpdateNASSyncingFolderList(LONG* cancel, BOOL bLANSyncCheck, BOOL bRefresh) override;
    void CheckSyncingFolderStatus(LONG* cancel) override;
    BOOL IsLowDiskSpaceForSpaceSaving(int percentage);

    // ---- space-saving requests of the controller (TelvaConnectionSpaceSaving.cpp)
    BOOL TriggerFreeUpSpace() override;
    BOOL IsDiskBelowReserve(int percentage) override { return IsLowDiskSpaceForSpaceSaving(percentage); }
    BOOL IsWatchDogRunning(UINT32 sessionId) override { return IsWatchDogBusy(sessionId); }
    int GetLastConnectError() const override { return m_nConnectError.load(); }
    std::vector<SyncingFolderEntry> GetSyncingFolders();
    std::shared_ptr<const std::vector<SyncingFolderEntry>> SyncingFoldersSnapshot() const;
    BOOL HasSyncingFolders() const override { return !SyncingFoldersSnapshot()->empty(); }
    std::vector<SyncingFolderEntry> GetSyncingFolderEntries() const override { return *SyncingFoldersSnapshot(); }
    // Replaces the list; the caller holds the connection mutex.
    void ReplaceSyncingFolders(std::vector<SyncingFolderEntry> list);
    BOOL IsNASVersioning() const { return m_bNASVersioning.load(); }

    // ---- sync signal, volume and quota (TelvaConnectionQuota.cpp)

    void UpdateSyncSignal(const NRXMaxLogInfo* info) override;
    DWORD UpdateVolumeInfo(LONG* cancel, BOOL bFolderList, BOOL bFallback) override;
    void UpdateQuotaInfo(BOOL bStore);
    LONGLONG GetQuotaUsed();
    LONGLONG GetQuotaFree();
    float GetQuotaPercent() const { return m_fQuotaPercent.load(); }

    // ---- what the main page reads and asks (TelvaConnectionPageFacts.cpp)

    ConnectionPageFacts GetPageFacts() override;
    void SetQuotaFolder(const CString& folder) override;
    void RefreshQuota() override;
    // Kept for the removal, which the main page asks to keep the local folders.
    void SetDeleteLocalFolders(BOOL remove) override { m_bDeleteLocalFolders = remove ? TRUE : FALSE; }
    BOOL GetDeleteLocalFolders() const { return m_bDeleteLocalFolders.load(); }
    std::atomic<BOOL> m_bDeleteLocalFolders{FALSE};

    // ---- the engine's address record (TelvaConnectionEngine.cpp)

    void UpdateEngineAddressInfo();
    // Replaces the address list and the cloud DNS address with the engine's list of the
    // open engine connection, when it has one; the ports it reports in `ports` (LAN HTTP,
    // LAN HTTPS, WAN HTTP, WAN HTTPS, 0 for none). False when it gave no entry.
    BOOL ReadEngineAddressList(std::vector<PingAddressEntry>& list, CString& cloudAddress, int (&ports)[4]);

    // ---- registry records (TelvaConnectionRegistry.cpp)

    BOOL UpdateConnectionInfo(const CString& newAddress, const CString& password, USHORT port, BOOL bSSL,
                              BOOL bAutoConnect, const CString& pcName, const CString& ozidEmail,
                              BOOL bNasSwitched, BOOL bUseSpecifyHttpPorts, BOOL bUseSpecifyHttpsPorts,
                              USHORT lanHttpPort, USHORT internetHttpPort, USHORT lanHttpsPort,
                              USHORT internetHttpsPort, CTelvaConnection* pLogin,
                              const NasHostInfo* pChosenHost);
    BOOL SaveIPListRegistry(int flags);
    BOOL SaveSlaveIDRegistry();
    BOOL SaveAuthTokenRegistry();
    BOOL SaveMACAddrRegistry(const CString& macAddress);
    void UpdateVTokenReg(const CString& token);
    void UpdateCUIDReg(BOOL bNasCUID, BOOL bUserCUID);
    void UpdateTeamFolderUserReg(const CString& text, int type) override;
    void GetTeamFolderUserChoice(int& type, CString& text) const override;
    void UpdateShareLinkReg(const CString& address, int type, BOOL bSSL) override;
    void GetShareLinkChoice(CString& host, int& kind, BOOL& ssl) const override;
    CString GetCurrentNasAddress() const override;
    CString GetHostName() const override { return m_strDefaultAddress; }
    std::vector<CString> GetAddressTexts(int type) const override;
    int GetNasSentEmail() const override;
    BOOL IsSupportGetandCreateLink() const override { return m_bSupportGetandCreateLink; }
    BOOL IsSupportCloudLink() const override { return m_bSupportCreateLinkbySkyrel; }
    BOOL DeleteSetNASConfigReg();
    BOOL DeleteSetNASConfigFlagsReg();
    // Stores the settings still to be pushed to the NAS ("Settings\SetNASConfigFlags");
    // false when the registry did not take them (they are kept in memory).
    BOOL UpdateSetNASConfigFlags(DWORD flags);
    BOOL DeleteProcessedMaxConfigLogIdxReg();
    BOOL DeleteProcessedMaxNotifyLogIdxReg();
    BOOL DeleteProcessedMaxGlobalNotifyLogIdxReg();

    // ---- accessors (no lock)

    UINT GetConnectionID() const override { return m_unConnectionID; }
    CString GetServerName() const override { return m_strServerName; }
    CString GetSlaveID() const override { return m_strSlaveID; }
    CString GetPCName() const override { return m_strPCName; }
    CString GetPassword() const { return m_strPassword; }
    CString GetUserName() const override { return m_strUserName; }
    CString GetDefaultAddress() const { return m_strDefaultAddress; }
    CString GetNASUID() const override { return m_strNASUID; }
    CString GetNASCUID() const override { return m_strNASCUID; }
    CString GetNASMACAddress() const override { return m_strMACAddress; }
    NasHostInfo GetChosenHost() const override;
    void SetChosenHost(const NasHostInfo& host) override;
    CString GetLocalUserUID() const override { return m_strLocalUserUID; }
    CString GetStatusText() const override { return m_strStatusText; }
    CString GetVToken() const;
    BOOL GetSyncCGIFlag() const { return m_bSyncCGI; }
    BOOL IsClosing() const override { return m_bClosing.Get() != 0; }
    BOOL GetForceCheckFlag() const override { return m_bForceCheckMarker.load(); }
    int GetNASStatusCode() const override { return m_nNASStatus.load(); }
    BOOL IsConnectThreadRunning() const override;
    BOOL GetForceCheckConnection() const override { return m_bForceCheckConnection.load(); }
    void SetForceCheckConnection(BOOL force) override { m_bForceCheckConnection = force; }
    void CancelConnectionCheck() override { m_CheckCancel.Set(1); }
    ULONG GetForcedChecksDone() const override { return m_nForcedChecksDone.load(); }
    // The status query of the interface: the NAS is asked at once, on the caller's thread.
    void GetNASStatus(LONG* cancel) override { GetNASStatus(cancel, nullptr); }
    BOOL GetLANSyncSupported() const { return m_bSupportLANSync; }
    BOOL GetLANSyncEnabled() const override { return m_NasSettings.nLANSync; }
    int GetLanConnectionIdleSeconds() const override { return m_NASInternalSettings.nConnectionIdleSec; }
    BOOL IsSpecialCharFileEnabled() const {
        return m_bSupportSpecialCharFile && m_NasSettings.nSpecialCharFile;
    }
    BOOL IsNewNASDetected() const { return !m_bIsValidConnection.load() && m_nNewNasMarker.load() != 0; }
    BOOL IsRelayConnection() const override { return m_bRelayConnection; }
    int GetSkyrelTunnelMode() const { return m_bRelayConnection && m_pKolmSession ? 2 : -1; }
    BOOL IsSupportCheckSyncSingalNum() const override { return m_bSupportCheckSyncSingalNum; }
    int GetSyncSignalLevel() const override { return m_nSyncSignalLevel; }
    BOOL IsSupportCheckProfile() const override { return m_bSupportCheckProfile; }
    int GetCurrentAddressType() const override { return m_nCurrentAddressType; }
    BOOL IsSupportCheckPrivilegeEx() const override { return m_bSupportCheckPrivilegeEx; }
    BOOL IsSupportFixTeamFolderLink() const override { return m_bSupportFixTeamFolderLink; }
    BOOL GetStatusCapability() const { return m_bStatusCapability; }
    BOOL IsSupportSyncServer403() const override { return m_bSupportSyncServer403; }
    BOOL IsSupportSyncServer402() const override { return m_bSupportSyncServer402; }
    int GetConflictPolicy() const override { return m_NasSettings.nConflictPolicy; }
    BOOL IsConnectionClosing() const override { return IsClosing(); }
    HANDLE GetConfigRequestEvent() const override { return m_hConfigRequestEvent; }
    BOOL IsSupportMultiPart() const { return m_bSupportMultiPart; }
    BOOL IsSupportBundlBuild() const { return m_bSupportBundlBuild; }
    ULONGLONG GetMaxMultiPartFileSize() const override { return m_ullMaxMultiPartFileSize; }
    BOOL GetNASCapability3() const override { return m_bSupportMultiPart; }

    // ---- the rest of IConnectionService (TelvaConnectionLookups.cpp)

    BOOL IsReady() const override { return m_bEnabled && m_bIsValidConnection.load(); }
    // The newer team-folder interface: the engine's connection information reports it with
    // the sync service's CGI.
    BOOL IsTeamFolderEnabled() const override { return m_bSyncCGI; }
    SyncPathInfo* GetNasPathInfo() override { return &m_DestPathInfo; }
    IShareManagerService* GetShareManager() override { return m_pShareManager; }
    void BuildShareSubPath(CString& out, const CString& relativePath) override;
    void GetLocalPathOfNasPath(CString& out, const CString& nasPath, int flag) override;
    UINT GetMaxFileListCount() const override { return m_unMaxFileListCount.load(); }
    ISessionService* GetSessionByID(UINT32 sessionId) override;
    void CollectMonitoredPaths(std::vector<CString>& list, BOOL withSyncRootIds) override;
    void UpdateMaxFileListCount() override;
    ConnectionLoginValues GetLoginInfo() const override;
    void ApplyProxySettings(int mode, const CString& address, const CString& userName,
                            const CString& password) override;
    BOOL IsLANSyncActive() const override { return m_bLANSyncRunning.load(); }
    void DisableLANSync() override;
    void SetLANSyncSettings() override;
    CString GetRegPath() const override { return m_strRegPath; }
    CString GetOzidEmail() const override { return m_strOzidEmail; }
    BOOL IsSyncRootNotReleased() const override { return m_bSessionCloseFailed.load(); }
    BOOL IsAccountRenewalPending() const override { return m_bAccountRenewal.load(); }
    void ClearAccountRenewal() override;

    // ---- what the controller's admission and look-ups ask (TelvaConnectionSessions.cpp)

    void ForEachSession(const std::function<void(ISessionService*)>& visit) override;
    std::shared_ptr<ISessionService> FindSessionByLocalPath(const CString& path) override;
    ISessionService* FindSessionByLocalRoot(const CString& path) override;
    ISessionService* FindSessionBySharePath(const CString& sharePath, const CString& localPath) override;
    void CollectLocalFolders(std::vector<CString>& list) override;
    CString GetDisplayName() const override;
    ConnectionLanSyncState GetLanSyncState() const override;

    // ---- what the tray pop-up asks (TelvaConnectionSessions.cpp)

    BOOL HasLocalSyncFolder() override;
    void CollectSessionPaths(std::vector<CString>& list) override;
    void ListSessionStrings2(std::vector<CString>& list) override;
    CString GetMaxLogCacheKey() override;
    CString GetNasAddress() override;
    HANDLE GetNasEngineConnection() override;
    LONG* GetStopFlag() override { return m_bClosing.Cancel(); }
    LONG GetWaitedShareItemsTotal() override { return m_nWaitedShareItemsTotal.load(); }
    // Refreshed by the sharing manager's count of waiting invitations.
    std::atomic<LONG> m_nWaitedShareItemsTotal{0};

    // ---- the pairs' look-ups, the shell extension's path queries, the per-path commands
    // and the collections (TelvaConnectionPathQueries.cpp)

    BOOL AskSessions(const std::function<BOOL(ISessionService*)>& ask) override;
    int GetSmartDeleteInfo(std::vector<SmartDeleteFileInfo>& entries) override;
    int GetSyncErrorFileInfo(std::vector<SyncErrorFileInfo>& entries) override;
    CString GetNasFirmwareVersion() const override { return m_strNASFirmwareVersion; }
    CString GetNASModel() const override { return m_strNASModel; }
    BOOL IsSupportSpecialCharFile() const override { return m_bSupportSpecialCharFile; }
    BOOL PipeQuerySharedPath(const CString& path, int* value) override;
    BOOL PipeQueryPathState1(const CString& path, int* value) override;
    BOOL PipeQueryPathState2(const CString& path, int* value) override;
    BOOL PipeQueryPathState3(const CString& path, int* value) override;
    BOOL PipeQueryPathState4(const CString& path, int* value) override;
    BOOL PipeQueryPathState5(const CString& path, int* value) override;
    BOOL SyncNowByPath(const CString& path) override;
    BOOL SyncFileWithFlag(const std::vector<CString>& paths, LONGLONG flags) override;
    ISessionService* FindSessionByLocalFolder(const CString& folder) override;
    BOOL FindSessionByNASPath(const CString& nasPath) override;
    ISessionService* FindSessionBySlaveAndPath(const CString& sharePath, const CString& slaveId) override;
    BOOL HasBusySession() override;
    // The first pair of the id runs its watchdog; false without such a pair.
    BOOL IsWatchDogBusy(UINT32 sessionId);
    BOOL AreSessionsIdle() override;
    void CollectSessionPathPairs(std::vector<CString>& localPaths, std::vector<CString>& nasPaths) override;
    void ListSessionStrings1(std::vector<CString>& list) override;
    BOOL UpdateSpaceSavingSettingByPath(int* pDone, const CString& sharePath, const CString& slaveId,
                                        BOOL bUseSpaceSaving, DWORD dwSetting, BOOL bWait) override;
    int ApplySelectiveSyncChangeByPath(LONG* pStop, const CString& sharePath, const CString& slaveId,
                                       const std::vector<CString>& newExcludedFolders,
                                       const std::vector<CString>& changedFolders, BOOL bForce) override;
    BOOL RemoveQuickAccessByPath(const CString& sharePath, const CString& slaveId,
                                 const CString& name) override;
    BOOL StartSessionBySharePath(const CString& sharePath, const CString& slaveId) override;
    BOOL SetSyncStatusAll(const CString& sharePath, const CString& slaveId, int status) override;
    BOOL SetSessionSyncStatus(const CString& sharePath, BOOL status) override;
    ConnectionPairStateFacts GetPairStateFacts() override;
    BOOL UpdateShareSyncingView(const CString& path, int x, int y) override;
    BOOL RemoveSyncPair(ISessionService* session) override;
    // The first pair in which the local path lies, and the first of a NAS path (with or
    // without case) and slave id (exactly), kept alive by the returned reference.
    std::shared_ptr<ISessionService> FindPairOfPath(const CString& path);
    std::shared_ptr<ISessionService> FindPairOfNasPath(const CString& sharePath, const CString& slaveId,
                                                       BOOL bPathCase);
    std::shared_ptr<ISessionService> HomePair();
    // A shell-extension query: 0 in *value, then the answer (1 or 0) of the pair that holds
    // the path; FALSE when none does.
    BOOL AnswerPathQuery(const CString& path, int* value,
                         const std::function<BOOL(ISessionService*)>& answer);

    // ---- the syncing-folder list, the quota book-keeping and the login candidates
    // (TelvaConnectionSyncingFolders.cpp)

    CString LookupSyncingFolderValue1(const CString& folderPath, const CString& slaveId) const override;
    CString LookupSyncingFolderValue2(const CString& folderPath, const CString& slaveId) const override;
    CString FindSyncingFolderSlave(const CString& folderPath, const CString& slaveId) override;
    CString GetSyncingFolderHash(const CString& folderPath, const CString& slaveId) const override;
    BOOL GetVolumePath(const CString& folderPath, const CString& slaveId, CString& volume) const override;
    BOOL GetSyncingFolderVolumePath(const CString& shareName, const CString& slaveId,
                                    CString& path) const override;
    BOOL GetIsLocked(const CString& slaveId, const CString& folderPath) const override;
    BOOL GetReadDeletable(const CString& slaveId, const CString& folderPath) const override;
    std::vector<NasShareFolderPrivilege> GetShareFolderPrivileges() const override;
    void GetFKey(const CStringA& clientKey, CStringA& folderKey) override;
    CString GetHomeSyncFolderRoot(const CString& text) override;
    void UpdateQuotaUsage(LONGLONG bytes, BOOL added, const CString& shareFolderAlias) override;
    // The addresses a login tries from the NAS's report of its addresses (the one an open
    // left when the NAS answered from other addresses).
    void BuildLoginCandidateList(std::vector<PingAddressEntry>& candidates);

    // ---- the change monitor's filters, the recycle-bin warning, the sync mode and the
    // counters the sessions raise (TelvaConnectionFilters.cpp)

    BOOL IsExcludedLocalFolder(ISessionService* session, const CString& path,
                               const CString& localFolder) override;
    BOOL IsIgnoredLocalName(ISessionService* session, const CString& path) override;
    // The compiled file filter of the settings' filter text (tab-separated name patterns):
    // the number of patterns.
    int SetFileFilter(const CString& text);
    // What the pairs' scan, compare and transfer code asks of a path of one of their trees:
    // TRUE when it stays out of the sync. The depth and deselected outputs may be null.
    BOOL IsFilterPath(ISessionService* session, const CString& path, const SyncPathInfo* record,
                      BOOL bSelective, int* depth, int* deselected) override;
    BOOL IsFilterFolderPath(ISessionService* session, const CString& folderPath, const SyncPathInfo* record,
                            CString* name, BOOL bSelective, int* depth, int* deselected) override;
    BOOL IsIgnoredFileName(ISessionService* session, const CString& path) override;
    // For the NAS folder trees of the selection dialogs.
    BOOL IsNASSymbolicLink(const CString& folderPath, const SyncPathInfo* record) override;
    int GetSyncModeType() const override { return m_NasSettings.nSyncModeType; }
    // ---- LAN sync and the search-engine jobs (TelvaConnectionLanSync.cpp)

    // Applies the NAS's internal configuration (its LAN-sync tuning).
    void ProcessInternalRegistryInfo();
    void StartLANSync(int param);
    void ShutdownLANSync();
    // The answers are 1 held, 3 known but absent, 4 (a preset answer kept when held), 6
    // LAN sync unavailable, 7 unknown, 8 too small.
    void FindLANSyncFile(const CStringA& engineKey, const CString& path, int* result, LPWSTR* nasName,
                         HANDLE* file, CString* localPath, CString* viewPath, LONGLONG size,
                         LONGLONG time) override;
    using IConnectionService::SyncIgnorePath;
    BOOL SyncIgnorePath(const CString& path, const CString& oldPath, int isDir, int nasSide,
                        int sessionId) override;
    void AddSearchEngineJob(const CStringA& clientKey, const CString& path, const CString& jobKey,
                            const CString& second, LONGLONG size, int request1, int request2) override;
    void RemoveSearchEngineJob(const CString& jobKey) override;
    // Drops the jobs of a client key (exactly), all of them for "*".
    void ClearSearchEngineJobList(const CStringA& clientKey);
    void ClearSearchEngineJobList(const CString& syncingFolderHash) override;
    // -1 drops every job, another index that job; the caller holds the connection mutex.
    void ClearSearchEngineJobs(int index);
    std::vector<std::pair<CString, SearchEngineJob>> GetSearchEngineJobs();
    void DispatchSearchEngineRequest(const CStringA& engineKey, const std::vector<CString>* preferredIds,
                                     LanCandidateMap* candidates, BOOL all) override;
    BOOL HasSearchEngineJobs() override;
    BOOL TakeFirstSearchEngineJob(CString& key, SearchEngineJob& job) override;
    LanPeerSettings GetLanPeerSettings() const override;
    CString GetNASUserCUID() const override { return m_strNASUserCUID; }
    LONGLONG GetLANSyncMinSize() const override { return m_NASInternalSettings.llLANSyncMinSize; }
    int GetLanNodeKeepCount() const override { return m_NASInternalSettings.nDownloadEngineNum; }
    BOOL IsCreatePhotoThumbnail() const override { return m_NasSettings.nCreatePhotoThumbnail == 1; }
    // The login thread runs: a call made now is made during a login.
    BOOL IsLoginRunning();
    // A size LAN sync takes: above 0 and not below the NAS's least size (unless none).
    BOOL IsLANSyncSizeAccepted(LONGLONG size) const;
    // Every pair's LAN peer entries dropped, each under its own lock.
    void DropLanEngines();
    // The jobs by job key, in the order they were added; under the connection mutex.
    std::vector<std::pair<CString, SearchEngineJob>> m_SearchEngineJobs;

    // ---- team folders and the saved login token (TelvaConnectionTeamFolders.cpp)

    // Hands the engine the team-folder lists; -1 without calling it while another update
    // runs, else the engine's answer (0 taken).
    int SetTeamFolderInfo(HANDLE engine, int count, const LPCWSTR* texts, const LPCWSTR* paths,
                          const LPCWSTR* slaveIds) override;
    // The engine's team-folder lists from one text per team folder and its location
    // ("slave id<TAB>path" or a bare path); 1 when the engine took them. The slave id
    // argument is not used.
    BOOL UpdateTeamFolderInfo(const CString& slaveId, const std::vector<CString>* texts,
                              const std::vector<CString>* locations) override;
    BOOL IsSupportShareItem() const override { return m_bSupportFixTeamFolderLink; }
    // The next login uses the saved NAS login token, when there is one.
    void UseSavedVToken();
    BOOL m_bTeamFolderBusy = FALSE; // under the connection mutex
    // Recounts the home pair's share items that wait for acceptance; a change updates the
    // controller's total over all connections and the connection's row of the main page.
    void UpdateWaitedShareItemsTotal() override;
    BOOL ShowRecycleBinWarningTip() override;
    void SaveCheckRecycleBinTime() override;
    void IncrementQueuedCount() override;
    void IncrementCompletedCount() override;
    UINT GetQueuedActionCount() const { return m_unQueuedActionCount.load(); }
    UINT GetCompletedFileCount() const { return m_unCompletedFileCount.load(); }

    // =====================================================================================
    // Group 1: the engine connection and run-time state (ResetState).

    SyncPathInfo m_DestPathInfo{};
    std::atomic<BOOL> m_bIsValidConnection{FALSE};
    std::atomic<BOOL> m_bConnecting{FALSE};
    std::atomic<BOOL> m_bStarted{FALSE}; // Start ran on the enabled connection
    std::atomic<BOOL> m_bSyncStatus{TRUE};
    std::atomic<int> m_nConnectError{0};
    std::atomic<BOOL> m_bNASServiceReady{TRUE};
    std::atomic<int> m_nNASStatus{0};
    // The last status reply the NAS gave listed its sync-log and share databases; a request
    // that got no reply says nothing about them and leaves the flag as it was.
    std::atomic<BOOL> m_bShareDatabaseReady{FALSE};
    std::atomic<BOOL> m_bForceCheckConnection{FALSE};
    std::atomic<ULONG> m_nForcedChecksDone{0};
    std::atomic<BOOL> m_bCheckConnectionNow{FALSE};
    std::atomic<BOOL> m_bSettingsRecheck{FALSE};
    std::atomic<BOOL> m_bRepickAddress{FALSE};    // the login thread starts its address list again
    std::atomic<BOOL> m_bRetryMarker{FALSE};      // set by the controller's login-retry timer
    std::atomic<BOOL> m_bForceCheckMarker{FALSE}; // a keep-alive wake-up for a check
    ConnectionFlag m_CheckCancel;                 // cuts a running connection check short
    std::atomic<DWORD> m_dwKeepAliveWait{INFINITE};
    std::atomic<DWORD> m_dwRetryConnectDelay{0};
    std::atomic<BOOL> m_bReopenAllowed{TRUE};
    std::atomic<unsigned> m_unReopenCount{0};
    std::atomic<unsigned> m_unRetryBackoff{1};
    std::atomic<int> m_nNewNasMarker{0};
    std::atomic<BOOL> m_bNotifiedMainPage{FALSE};
    ConnectionFlag m_bClosing;
    std::atomic<BOOL> m_bSessionCloseFailed{FALSE};

    // Group 2: identity and link settings (Open, ResetAll).
    UINT32 m_unConnectionID = 0;
    BOOL m_bEnabled = FALSE;
    BOOL m_bSecureConnect = FALSE;
    BOOL m_bAutoConnect = TRUE;
    BOOL m_bSetConfigtoNAS = FALSE;
    DWORD m_dwSetNASConfigFlags = 0;
    CString m_strServerName;
    CString m_strDisplayName;
    CString m_strRegPath;
    CString m_strLoginAddress;
    CString m_strDefaultAddress;
    int m_nDefaultAddressType = 0;
    CString m_strDisplayAddress;
    USHORT m_wPort = 0;
    // The NAS's LAN and WAN HTTP and HTTPS ports as last reported, and as in use now.
    USHORT m_usInternalHttpPort = 0, m_usInternalHttpsPort = 0, m_usExternalHttpPort = 0,
           m_usExternalHttpsPort = 0;
    int m_nCurrentLanHttpPort = 0, m_nCurrentLanHttpsPort = 0, m_nCurrentWanHttpPort = 0,
        m_nCurrentWanHttpsPort = 0;
    BOOL m_bUseSpecifyHttpPort = FALSE, m_bUseSpecifyHttpsPort = FALSE;
    USHORT m_usSpecifyLANHttpPort = 0, m_usSpecifyInternetHttpPort = 0, m_usSpecifyLANHttpsPort = 0,
           m_usSpecifyInternetHttpsPort = 0;
    CString m_strPCName;
    CString m_strUserName;
    CString m_strLogUserName; // the copy for log lines
    CString m_strPassword;
    CString m_strNASUID;
    CString m_strNASCUID;
    CString m_strNASUserUID;
    CString m_strNASUserCUID;
    CString m_strLocalUserUID;
    CString m_strMACAddress;
    CString m_strSlaveID;
    CString m_strDeviceID; // the account service's id of the device
    CString m_strOzidEmail;
    CString m_strAccessToken;
    CString m_strAuthToken;
    CString m_strShareLinkAddr;
    int m_nShareLinkAddrType = 0;
    BOOL m_bShareLinkUseSSL = FALSE;
    int m_nTeamFolderUserType = 1;
    CString m_strTeamFolderUserText;
    FILETIME m_ftLastCheckRecycleBinTime{};
    // Full 64-bit indexes, as the registry holds them; -1 for none.
    std::atomic<LONGLONG> m_n64ProcessedMaxNotifyLogIdx{-1};
    std::atomic<LONGLONG> m_n64ProcessedMaxGlobalNotifyLogIdx{-1};
    std::atomic<LONGLONG> m_n64ProcessedMaxConfigLogIdx{-1};
    std::vector<PingAddressEntry> m_Addresses; // under the connection mutex
    CString m_strCloudDNSAddress;
    NasSettingInfo m_NasSettings;
    CString m_strVToken; // the connection's copy of the NAS login token
    ConnectionLoginInfo m_LoginInfo;
    // The host the last interactive login chose from the LAN list.
    // Written by the controller's LAN search as well as by the interactive login.
    mutable std::mutex m_ChosenHostLock;
    NasHostInfo m_ChosenHost;

    // Group 3: NAS information (ResetState unless noted).
    CString m_strNASModel, m_strNASFirmwareVersion, m_strNASVersion, m_strNASBuildNumber;
    CString m_strSyncServerVersion, m_strSyncServerPackageVersion;
    int m_bAdminUser = 0;
    BOOL m_bSyncCGI = FALSE;
    int m_nSecondNasFlag = 0;
    CString m_strNASPrivateFolder;
    CString m_strNASPathPrefix;
    CString m_strEngineAddress;
    int m_nCurrentAddressType = 0;
    CString m_strAddressTypeName;
    BOOL m_bSupportMultiPathLink = FALSE, m_bSupportGetandCreateLink = FALSE,
         m_bSupportCreateLinkbySkyrel = FALSE, m_bSupportCheckProfile = FALSE,
         m_bSupportCheckSyncSingalNum = FALSE, m_bSupportLANSync = FALSE, m_bSupportInternalConfig = FALSE,
         m_bSupportSetNASConfig = FALSE, m_bSupportFolderPairing = FALSE, m_bSupportCheckPrivilegeEx = FALSE,
         m_bSupportFixTeamFolderLink = FALSE, m_bSupportFolderQuota = FALSE, m_bSupportSyncServer402 = FALSE,
         m_bSupportSyncServer403 = FALSE, m_bSupportBuildNASCache = FALSE;
    // Kept by ResetState.
    BOOL m_bSupportSpecialCharFile = FALSE, m_bSupportMultiPart = FALSE, m_bSupportBundlBuild = FALSE,
         m_bCheckNASUserUID = TRUE;
    ULONGLONG m_ullMaxMultiPartFileSize = 10485760;
    BOOL m_bStatusCapability = FALSE;
    BOOL m_bRelayConnection = FALSE;
    NASInternalSettings m_NASInternalSettings;
    // The NAS's sync signal as the connection applies it: its level and the seconds it
    // asked for with level 3.
    std::atomic<int> m_nSyncSignalLevel{0}, m_nSyncSlowDownSeconds{0};
    // The LAN-sync key's bytes as the NAS gave them (not text: any byte may occur).
    CStringA m_strLANSyncClientKey;
    CString m_strStatusText; // under the connection mutex, with the tray title
    std::atomic<UINT> m_unMaxFileListCount{0};
    std::atomic<BOOL> m_bLANSyncRunning{FALSE};
    std::atomic<BOOL> m_bAccountRenewal{FALSE};
    LONGLONG m_llLastDeviceQuery = 0;

    // Group 4: collections.
    CConnectionSessionList m_Sessions; // under the connection mutex; shared with running walks
    // The file filter as one whole: the filters read a snapshot, SetFileFilter swaps in a
    // new one under m_FilterLock, so no reader sees a list being replaced.
    std::shared_ptr<const FileFilterLists> m_pFileFilter = std::make_shared<FileFilterLists>();
    mutable std::mutex m_FilterLock;
    FILETIME m_ftLastRecycleBinWarning{}; // memory only, under the connection mutex
    int m_nRecycleBinState = -1;          // the NAS's last answer: 1 on, 0 off
    std::atomic<UINT> m_unQueuedActionCount{0};
    std::atomic<UINT> m_unCompletedFileCount{0};
    // The veto-file patterns, swapped whole under m_NASPathListLock.
    std::shared_ptr<const std::vector<CString>> m_pNASPathList = std::make_shared<std::vector<CString>>();
    mutable std::mutex m_NASPathListLock;
    // The relay tunnel (null while none is open), its mapped local port and tunnel type,
    // under the connection mutex; the thread that closes a failed tunnel.
    void* m_pKolmSession = nullptr;
    DWORD m_dwKolmMappedPort = 0;
    int m_eSkyrelTunnelType = 0;
    HANDLE m_hKolmCloseThread = nullptr;
    // Whether the NAS accepts relay tunnels (the account service's word): -1 unknown.
    int m_nSupportKolm = -1;
    // The account-service look-ups: the last status (7, 8 and 9 end them), how many were
    // made, and what the last one found of the device.
    int m_nDeviceLookupStatus = 0;
    unsigned m_unDeviceLookupCount = 0;
    CString m_strDeviceCloudName, m_strDeviceGateway, m_strDeviceWan;
    std::vector<CString> m_DeviceLanAddresses, m_DeviceDdnsNames;
    // The NAS's public address as the account service reports it, sent as forwarded-for.
    CString m_strForwardedFor;
    // An interactive login runs on this object; its login-session record (the page's, or
    // the connection's own).
    BOOL m_bInteractiveLogin = FALSE;
    // The engine's answer to the relay or look-up open of the last CreateConnectionInfo.
    int m_nLastRelayResult = 0;
    ConnectionLoginInfo* m_pActiveLoginInfo = nullptr;
    ConnectionLoginInfo& ActiveLoginInfo() { return m_pActiveLoginInfo ? *m_pActiveLoginInfo : m_LoginInfo; }
    // The connection's own sharing manager; tests may point m_pShareManager at a fake.
    CShareManager m_ShareManager;
    IShareManagerService* m_pShareManager = &m_ShareManager;

    // The tray state and the quota (ResetState): the state, title and text as last
    // stored, the quota figures shown and the NAS's last quota answer, all under the
    // connection mutex unless atomic.
    std::atomic<int> m_nTrayIconType{TrayIconType_Disabled};
    CString m_strTrayTitle;
    BOOL m_bQuotaWarning = FALSE; // the stored percentage was 90 or more at the last stored tray
    std::atomic<float> m_fQuotaPercent{0};
    BOOL m_bQuotaRefreshPending = FALSE;
    std::atomic<BOOL> m_bSyncStartPending{FALSE};
    BOOL m_bVolumeUpdateRunning = FALSE;
    std::atomic<BOOL> m_bQuotaKnown{FALSE};
    BOOL m_bQuotaEnabled = FALSE;
    std::atomic<LONGLONG> m_llQuotaUsed{0}, m_llQuotaFree{0};
    NasVolumeInformation m_QuotaState;
    CString m_strQuotaFolder; // the NAS folder whose quota the main page shows
    // The wipe notice went to the controller; a wiped device is told once per start.
    std::atomic<BOOL> m_bWipeNoticePosted{FALSE};

    // The max-log cache (under the connection mutex): keys in the order they were added.
    std::vector<std::pair<CString, MaxLogCacheRecord>> m_MaxLogCache;
    // The NAS's highest notify indexes from the last poll, 0 before the first.
    std::atomic<LONGLONG> m_un64MaxNotifyNumber{0}, m_un64MaxGlobalNotifyNumber{0};

    // NAS status: the home-folder check flag, the NAS-versioning flag, the syncing-folder
    // list (under the connection mutex) and the marker of a running folder check.
    std::atomic<BOOL> m_bCheckHomeFolder{FALSE};
    std::atomic<BOOL> m_bNASVersioning{FALSE};
    // The syncing-folder list as one whole: replaced (under the connection mutex, which
    // orders the writers) by swapping in a new list under m_SyncingFoldersLock, so the pairs'
    // worker threads read a snapshot without the connection mutex.
    std::shared_ptr<const std::vector<SyncingFolderEntry>> m_pSyncingFolders =
        std::make_shared<std::vector<SyncingFolderEntry>>();
    mutable std::mutex m_SyncingFoldersLock;
    BOOL m_bCheckingFolders = FALSE;

    // Address pings (under the connection mutex unless noted).
    std::vector<HANDLE> m_PingThreads;
    std::vector<PingThreadRecord*> m_PingRecords;
    std::vector<std::pair<CString, DWORD>> m_PingResults; // address (or host:port) -> round trip
    CString m_strFirstValidAddress;
    std::atomic<int> m_nFinishedPings{0};
    std::atomic<BOOL> m_bCollectingPingResults{FALSE};
    unsigned m_unPingPass = 0; // the number of the latest pass, which alone ends the collecting
    int m_nPingMode = 0;       // 1: results keyed by host and port
    HANDLE m_hPingRoundThread = nullptr;
    HANDLE m_hReplaceIPTableThread = nullptr;
    ConnectionFlag m_UpdateIPTableStop;
    // The host the NAS named beside the address an open reached (a candidate for the LAN).
    NorbAddressInfo m_CandidateHost{};

    // Group 5: threads.
    ConnectionThread m_Workers[static_cast<int>(ConnectionWorker::Count)];
    ConnectionThreadProc m_WorkerBodies[static_cast<int>(ConnectionWorker::Count)] = {};
    HANDLE m_hConfigRequestEvent = nullptr;
    // The configuration password and its verdict (under the connection mutex), the access
    // list, the prompt answer and the wait state.
    CString m_strConfigPassword;
    int m_nConfigPasswordVerdict = -1;
    NRX_TELVA_CONFIG_ACL_INFO m_ConfigACL{};
    std::atomic<int> m_nConfigPromptAnswer{0};
    std::atomic<int> m_nConfigWaitState{0};
    HANDLE m_hConnMutex = nullptr;

    IMainWindowService* m_pOwner = nullptr;

private:
    // What the controller's settings give a connection, with the defaults of a program
    // without a main window.
    DWORD PingTimeMs() const;
    CString UserAgent() const;
    void ProxySettings(int& mode, CString& server, CString& userName, CString& password) const;
    // The steps a ping pass shares: running pings cancelled, the results emptied; the
    // pass's number.
    void CancelPingThreads(LPCWSTR caller);
    unsigned BeginPingPass(LPCWSTR caller);
    // A record for one ping of the address, made with the connection's values.
    PingThreadRecord* NewPingRecord(const CString& address, USHORT port, USHORT securePort, int type);
    // Waits for the started pings, at most the ping time, in 100-ms steps.
    void WaitPingPass(unsigned pass, int started, LPCWSTR caller);
    // The measured round trip of an address (or host:port) of the pass, else not measured.
    DWORD PingResultOf(const CString& key);
    // Waits for every ping thread that may still run, ended or cancelled, and closes them.
    void JoinPingThreads(DWORD waitMs);
    // The login thread's steps (TelvaConnectionLogin.cpp): the whole login, 1 when it ended
    // connected or failed for good, 0 when the connection closes.
    BOOL RunLogin();
    void PostConnectionNotice();
    // Waits on the login thread's event; false when the connection closes meanwhile.
    BOOL WaitConnectEvent(DWORD waitMs);
    // Waits for the ping-round thread, until it found an answering address or ended.
    void WaitForPingRound(BOOL bUntilBest);
    void EndPingRound();
    BOOL RebuildEngineRecord(int mode, const CString& address, USHORT port);
    int OpenEngineConnection(const CString& authToken, const CString& slaveId, DWORD& openTimeout,
                             int32_t& reached);
    BOOL AfterLogin(const NorbConnectionInformation& info, const CString& attempt);
    // The keep-alive steps (TelvaConnectionKeepAlive.cpp).
    void KeepAliveLoop();
    BOOL CheckDestConnectionSteps(BOOL bCheckNow, BOOL bFullCheck, BOOL* pContinue, LONG* cancel,
                                  int& newNas);
    // Fills the record's engine entries from the address list; the caller frees them.
    void BuildEngineEntries(NorbAccessInfo& record, std::vector<NorbAddressEntry>& entries);
    // The user-specified ports into the record; the options they need.
    DWORD ApplySpecifiedPorts(NorbAccessInfo& record);
    // Hands the credentials, the port, the computer name and the TLS flag to the engine.
    void PushCredentialsToEngine();
    // Posts a message to the main page (lParam the connection number) when it exists.
    void PostMainPage(UINT message, LPARAM lParam);
    // The thread convention: starts the worker's body on its slot, refusing a second one
    // with 6 and a worker this build has no body for with 120.
    DWORD StartWorker(ConnectionWorker worker, LPCWSTR name);
    // The first half of a stop: the stop flag set and the event signalled.
    void SignalWorker(ConnectionWorker worker);
    // The second half: a wait of at most waitMs for the thread, terminated when it does not
    // end in time, then its handle and event closed. Never called with the mutex held.
    void JoinWorker(ConnectionWorker worker, DWORD waitMs, LPCWSTR name);
    // The tray steps (TelvaConnectionState.cpp): the new state, title and text by the
    // connection's own conditions, then by its sessions.
    void ChooseTrayState(int& state, CString& title, CString& text);
    // A text of the login-error or NAS-status table with its change-only log line.
    void TakeTrayMessage(UINT textId, LPCWSTR logLine, CString& text);
    void PumpTrayMessages();
    // The status steps (TelvaConnectionStatus.cpp): the same-user check, the home sync
    // folder's entry, and the session states pushed from the list.
    void CheckNASUser(LONG* cancel, HANDLE event);
    SyncingFolderEntry HomeFolderEntry(LONG* cancel);
    // The quota step (TelvaConnectionQuota.cpp): the size of the home pair's NAS folder.
    LONGLONG HomeFolderSize(LONG* cancel);
    // The sessions in map order, taken under the mutex; each stays alive while the copy does.
    std::vector<std::shared_ptr<ISessionService>> SessionSnapshot();
    // Closes and deletes the sessions one by one, without the mutex held across a close.
    void CloseSessions(BOOL bLogout);
    // Wakes the keep-alive thread, with the force-check marker, while it idles without
    // limit; the caller holds the mutex.
    void WakeIdleKeepAlive();
    // The default multipart size: the controller's setting.
    ULONGLONG DefaultMultiPartSize() const;
    // The filter state as the filters read it, taken under m_FilterLock.
    std::shared_ptr<const FileFilterLists> FileFilterSnapshot() const;
    std::shared_ptr<const std::vector<CString>> NASPathListSnapshot() const;
    PathFilterSettings ControllerFilters() const;
    // The depth alone, for the checks of every file that need nothing else of the settings.
    UINT ControllerFolderDepth() const;
    // The root a filtered path is measured from: the session's tree root that holds it, else
    // the local sync folder or the NAS root the record's root begins, else the record's path.
    CString FilterRoot(ISessionService* session, const CString& path, const SyncPathInfo* record);
    // The last tests of every filter: a link on a local disk, the program's own data folder,
    // and (bSpecialChars) a name the NAS cannot store.
    BOOL FilterTail(ISessionService* session, const CString& path, const SyncPathInfo* record,
                    const CString& root, WCHAR sep, const PathFilterSettings& filters, BOOL bSpecialChars);
    // The settings exchange's steps (TelvaConnectionSettings.cpp): a copy of the
    // connection's settings taken under the mutex, the configuration-request event (made
    // when missing), and which form of the sharing manager's requests to use: its own
    // (true, engine null) or the engine connection at the current host and port.
    NasSettingInfo SettingsSnapshot();
    HANDLE ConfigRequestEvent();
    bool UseOwnShareEndpoint(HANDLE& engine, CString& host, USHORT& port);
    // Marks the first merge done ("SetNASConfig" 1).
    void UpdateSetNASConfig();
    // The configuration events' steps (TelvaConnectionConfigEvents.cpp): the pause before
    // a failed page is asked again (FALSE when the thread is to stop), and the NAS's
    // current configuration applied where it differs.
    BOOL WaitConfigRetry(DWORD waitMs);
    BOOL ApplyNASConfig(LPCWSTR thread, LONG* cancel, LONGLONG* configIndex, DWORD* applied);
    // The key path of the connection's key, or of one of its sub-keys ("\LinkInfo").
    CString SubKeyPath(LPCWSTR subKey) const;
    // Removes one value of a key of the connection for the Delete...Reg writers.
    BOOL DeleteRegValue(LPCWSTR subKey, LPCWSTR value, LPCWSTR writer);
    // Signals the application's trigger event after a change of the connection's record.
    void SignalRecordChanged() const;
    // The relay steps: the tokens of the account (or the connection's own token), the
    // engine open over an open tunnel, the service port a tunnel is asked for, one relay
    // attempt of a look-up, and the wait for the close thread at a stop.
    OzidTokenInfo AccountTokens();
    // One engine sign-in of type `type` at the URL with the login's kind and code; the
    // engine's proxy record and its record of the NAS's other addresses come back in the
    // given records. The status callback is the connection's when `statusCallback`.
    int OpenEngineForLogin(int type, int reserved, const CString& url, const RelayOpenArgs& args,
                           const ConnectionLoginInfo& login, const CString& slave, bool statusCallback,
                           NorbLoginState& state, HANDLE* handle, NorbProxyInfo* proxy,
                           NorbAddressInfo* addresses);
    BOOL OpenEngineOverTunnel(const RelayOpenArgs& args, LPCWSTR caller, LPCWSTR marker, CString* outHost,
                              USHORT* outPort, HANDLE* outEngine, int* pResult);
    USHORT RelayServicePort(const RelayOpenArgs& args, bool reported) const;
    BOOL TryRelayForLookup(DWORD optionMask, USHORT servicePort, const RelayOpenArgs& args, LPCWSTR tryLine,
                           LPCWSTR marker, CString* outHost, USHORT* outPort, HANDLE* outEngine,
                           int* pResult);
    void WaitKolmCloseThread();
    class SignInTarget;
    // The interactive login's steps: one engine open of the path record's URL, the hand-over
    // of a two-step or passwordless sign-in to the next page, the server-name and
    // same-device queries, the look-up, the candidates it gave, the typed address, the
    // addresses the NAS named, and what a success reads.
    int InteractiveOpen(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel,
                        NorbLoginState& state);
    void CaptureTwoStep(int result, const NorbLoginState& state, const CString& host, USHORT port,
                        ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel);
    BOOL QueryServerName(ConnectionLoginParams* p, LONG* cancel);
    BOOL SameCloudDevice(const CString& lookup, LONG* cancel, BOOL bFailedIsSame);
    void CloseLoginEngine();
    UINT32 LookUpForLogin(ConnectionLoginParams* p, ConnectionLoginInfo& login, const CString& lookupText,
                          BOOL forceRelay, std::vector<PingAddressEntry>& candidates, bool& lookedUp);
    USHORT CandidatePort(const PingAddressEntry& entry, CString& host, USHORT specLan, USHORT specWan,
                         BOOL ssl) const;
    UINT32 TryLookupCandidates(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel,
                               const CString& lookupText, USHORT specLan, USHORT specWan, BOOL forceRelay,
                               std::vector<PingAddressEntry>& candidates, bool& connected, int& lastResult);
    UINT32 TryTypedAddress(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel,
                           const CString& typedHost, BOOL specified, BOOL forceRelay, bool& connected,
                           int& lastResult);
    void TryNamedAddresses(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel, USHORT specLan,
                           USHORT specWan, bool& connected, int& lastResult);
    UINT32 FinishInteractiveLogin(ConnectionLoginParams* p, ConnectionLoginInfo& login, LONG* cancel);
    // After a sign-in: the NAS's own address report (when the page asks for it or nothing
    // else names the NAS), the address list rebuilt from it and from what the sign-in found,
    // and the ports that go with it (TelvaConnectionInteractiveAddresses.cpp).
    void RebuildInteractiveAddresses(ConnectionLoginParams* p, LONG* cancel);
    // Writes a secret sealed under the user name; false (logged by the caller) when it
    // cannot be sealed or written.
    BOOL WriteSecret(HKEY key, LPCWSTR name, const CString& text, BOOL& sealed) const;
};
