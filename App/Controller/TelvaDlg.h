// The main window: the hidden controller dialog of the program, which owns every NAS
// connection and, through them, every folder pair's session.
//
// Its configuration store of connections and folder pairs (App/Config) keeps the registry
// layout below the controller's root ("ConnectionInfo\<n>", "FolderPairInfo\<m>",
// "OzidInformation\<account>"): the start-up stage that loads it and makes one connection
// per NAS and one session per pair, the numbering of new keys and information folders,
// storing a newly linked connection with its pairs, the default folder, and the folder
// list with its change stamp that the shell extension reads. The store runs on the
// controller's window thread; what it needs of the rest of the program (new connection
// objects, change monitors, the main page, the region dialog) it asks through the main
// window's services (MainWindowService.h).
#pragma once

#include "NoticeRecord.h"

#include "ConnectionLinkInfo.h"
#include "DualPtrArray.h"
#include "FileUpdateRecord.h"
#include "FolderPairInfo.h"
#include "GlobalSettingInfo.h"
#include "MainWindowService.h"
#include "OzidTokenInfo.h"
#include "SessionService.h"
#include "SlotPool.h"
#include "TransferItem.h"
#include "LanInterfaces.h"

#include "TrayDialog.h"
#include "TrayService.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CBackJob;
class CBroadcastSocket;
class CHttpServer;
class CProcessUDPThread;
class CRefreshOverlayIconThread;
class CDBLog;
class CDirMonitor;
class CEnumNasShare;
struct NasHostCheck;
class CProcessUIThread;
class CQuickStartThread;
class CCloudQuickStartThread;
class CRegionDlg;
class CTelvaPromptDialogs;
class CTelvaDlgServices;
class CTelvaContactEmailTable;
class CTelvaDB;
class CTelvaMenuDlg;
class KolmHelpers;
class IMainWindowService;
class IPromptDialogService;
class IShellDialogService;
class ITelvaPageFactory;
struct LegacySettingsInfo;

// Start-up stages and notices of the controller.
#define WM_TELVA_START_UPGRADE (WM_USER + 603)
#define WM_TELVA_LOAD_DATA (WM_USER + 604)
#define WM_TELVA_AFTER_LOAD (WM_USER + 1536)
// Tells the open quick-start guide (WM_USER+1930).
#define WM_TELVA_NOTIFY_QUICK_START (WM_USER + 1528)
// The region question's answer (wParam: 1 Global, 2 China, 0 none); this program's own.
#define WM_TELVA_REGION_ANSWERED (WM_USER + 3001)
// The last start-up stage: pools, threads, the pipe server, the connections, the timers.
#define WM_TELVA_INIT_CONTINUE (WM_USER + 601)
// Starts the setup wizard; passed on to the main page.
#define WM_TELVA_START_SETUP_WIZARD (WM_USER + 605)
#define WM_TELVA_FORWARD_TO_MAIN_PAGE (WM_USER + 1537)
// The title bar's buttons, the accent lines under the open menu, and the menus' commands.
#define TELVA_TITLE_ABOUT 1530
#define TELVA_TITLE_HELP 1531
#define TELVA_TITLE_SETTINGS 1532
#define TELVA_TITLE_ABOUT_LINE 1512
#define TELVA_TITLE_HELP_LINE 1511
#define TELVA_TITLE_MENU_BUTTON 1619
#define TELVA_TITLE_SECOND_MENU_BUTTON 1463
#define TELVA_MENU_VERSION 738
#define TELVA_MENU_NOTICES 726
#define TELVA_MENU_QUICK_START 616
#define TELVA_MENU_HELP 617
#define TELVA_MENU_HELPDESK 636
#define TELVA_MENU_WHATS_NEW 720
// Pauses (wParam 0) or resumes (1) the pairs of the connection with the id in lParam, or
// of every connection for 0.
#define WM_TELVA_SET_ALL_SYNC_STATUS (WM_USER + 1516)
// To the main page: refresh the list of connections (one was removed).
#define WM_TELVA_MAIN_PAGE_REFRESH (WM_USER + 2129)
// To the tray pop-up: rebuild its list of transfers (lParam 0) or one job's row.
#define WM_TELVA_TRAY_TRANSFERS (WM_USER + 2901)
// To the main page: a connection (its number in lParam) was added.
#define WM_TELVA_CONNECTION_ADDED (WM_USER + 2132)

// A connection's remote wipe is asked for (lParam: the connection), and its worker ended.
#ifndef WM_TELVA_DEVICE_WIPED
#define WM_TELVA_DEVICE_WIPED (WM_USER + 1525)
#endif
#define WM_TELVA_WORKER_FINISHED (WM_USER + 606)

// The shared block the shell extension watches: the change stamp at its start.
#define TELVA_MAPPING_NAME L"Local\\TelvaMappingObject"
#define TELVA_MAPPING_SIZE 2048

// The user's default folder on a NAS.
#define TELVA_NAS_DEFAULT_FOLDER L"/home/.Telva"

class CConfigKey;

// Ends the controller's modal child dialog (the please-wait dialog) with IDOK.
#define WM_TELVA_END_MODAL_CHILD (WM_USER + 2119)
// The about entry of the system menu (its low four bits are the system's own).
#define TELVA_SYSMENU_ABOUT 0x0010
// The controller's timers: the next free-up check, and the CPU and memory sampling of the
// most detailed debug levels.
#define TELVA_TIMER_FREE_UP_CHECK 7
#define TELVA_TIMER_SAMPLING 8
#define TELVA_SAMPLING_INTERVAL_MS 60000

// The controller's window messages of its own behaviour, timers and balloons.
#define WM_TELVA_RELAUNCH (WM_USER + 1511)
#define WM_TELVA_SLIENT_RELAUNCH (WM_USER + 1519)
#define WM_TELVA_EXIT_PROGRAM (WM_USER + 2149)
#define WM_TELVA_MEMORY_CHECK (WM_USER + 2150)
#define WM_TELVA_TRAY_TOOLTIP (WM_USER + 1514)
// A heap NoticeRecord in lParam, freed by the handler; wParam 1 opens its path at once.
#define WM_TELVA_FILE_NOTIFICATION (WM_USER + 1505)
// To the self-test window: a non-forced relaunch is the self-test's to decide.
#define WM_TELVA_SELF_TEST_RELAUNCH (WM_USER + 2158)
// To the self-test window: the tray state of the first connection or of one of its pairs
// went between normal and not normal.
#define WM_TELVA_SELF_TEST_STATUS (WM_USER + 2157)

#define TELVA_TIMER_NAS_ENUMERATION 1
#define TELVA_NAS_ENUMERATION_MS 30000
// Starts the background LAN search for the connections' NAS devices.
#ifndef WM_TELVA_START_NAS_ENUMERATION
#define WM_TELVA_START_NAS_ENUMERATION (WM_USER + 1523)
#endif
// A LAN search result was checked with the NAS at its address (a heap NasHostCheck in
// lParam, freed by the handler); this program's own.
#define WM_TELVA_NAS_HOST_CHECKED (WM_USER + 3002)
// A session on another thread asks for the main page's refresh timer, or for the main page's
// look at one connection (wParam the connection id, lParam the flag); this program's own.
#define WM_TELVA_ARM_MAIN_PAGE_REFRESH (WM_USER + 3003)
#define WM_TELVA_REFRESH_MAIN_PAGE_FOR (WM_USER + 3004)
#define TELVA_TIMER_RETRY_LOGIN 2
#define TELVA_TIMER_UI_REFRESH 3
#define TELVA_TIMER_IP_CHANGE 4
#define TELVA_TIMER_LAN_ANNOUNCE 5
#define TELVA_TIMER_LAN_PEER_QUERY 6
#define TELVA_TIMER_PAGE_REFRESH 9
#define TELVA_UI_REFRESH_MS 2000
// Below this much available virtual memory the program relaunches itself.
#define TELVA_MIN_VIRTUAL_MEMORY 524288000ull

// What a pair's sync pass changed, posted at its end: the last file's path and the counts.
// The non-empty pieces of a tab-separated text, in order (the vector is emptied first).
void SplitMultiPathText(const CString& text, std::vector<CString>& out);

// Tells whether two tab-separated lists hold different sets of items (exact comparison).
BOOL IsStringSetChanged(CString first, CString second);

// Thread messages that end the UI threads working for a connection.
#define WM_TELVA_CLOSE_CAMERA_IMPORT (WM_USER + 500)
#define WM_TELVA_CLOSE_SHARE_THREAD (WM_USER + 1700)

// A UI thread that works for one connection at a time (the camera import, the sharing
// dialogs' threads). The controller keeps a reference to each while it runs; on its
// closing message the thread cancels what it shows, ends, and clears that reference.
class IConnectionUIThread {
public:
    virtual ~IConnectionUIThread() = default;
    // The connection it works for now, or null.
    virtual IConnectionService* GetCurrentConnection() const = 0;
    virtual DWORD GetThreadId() const = 0;
};

// What removing a connection is doing, for the wording of a failed removal.
#define TELVA_REMOVAL_NONE 0
#define TELVA_REMOVAL_FOLDER_PAIR 1
#define TELVA_REMOVAL_SPACE_SAVING_OFF 2
#define TELVA_REMOVAL_NAS 3

// The account service of one region.
struct OzidServiceSettings {
    CString strHost[2];       // the first and the second region's host, "name" or "name:port"
    CString strSignInPage[2]; // the account site's sign-in page of each region
};

// It is also the page container and the tray window it derives from (App/MainWindow):
// one window shows the pages and owns the notification-area icon.
class CTelvaDlg : public CTrayDialog {
    friend class CTelvaDlgServices;

public:
    explicit CTelvaDlg(CWnd* pParent = nullptr);
    ~CTelvaDlg() override;

    // What the lower subsystems ask of the main window (MainWindowService.h), answered by
    // this controller. The program registers it while the controller lives.
    IMainWindowService* GetServices() { return m_pServices.get(); }

    // ---- start-up stages (TelvaDlgStartup.cpp)

    // WM_TELVA_AFTER_LOAD: the quick-start or space-saving guide by the stored notice
    // version; the last stage follows at once, beside a guide that runs.
    afx_msg LRESULT OnShowWhatsNew(WPARAM wParam, LPARAM lParam);

    // ---- the guides (TelvaDlgGuides.cpp)

    // The quick-start guide's thread (shown unless bAuto is set and the guide was done
    // before); when it runs, only the caller's main window comes to the front.
    void ShowQuickStartGuide(BOOL bAuto);
    // The space-saving guide's thread with its two values (the second is its mode).
    void ShowCloudQuickStartGuide(int nArg1, int nArg2);
    // WM_USER+2140 and WM_USER+2147: the guide's thread is joined and deleted, the notice
    // version stored, and the start-up goes on.
    afx_msg LRESULT OnQuickStartComplete(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloudQuickStartComplete(WPARAM wParam, LPARAM lParam);
    // WM_USER+1528: tells the open quick-start guide (WM_USER+1930).
    afx_msg LRESULT OnNotifyQuickStartWindow(WPARAM wParam, LPARAM lParam);
    // Dispatches the window thread's messages until `done` holds, yielding between rounds.
    void PumpMessagesUntil(const std::function<bool()>& done);
    // Closes a running guide (WM_USER+888 to its thread) and pumps until it has ended.
    void StopGuideThreads();
    // The region question of the first start, shown modeless so that the start-up goes on
    // while it waits; nothing happens while one is open.
    void RunRegionDialog();
    // WM_TELVA_REGION_ANSWERED: a region chosen with Apply is stored; the question is freed.
    afx_msg LRESULT OnRegionAnswered(WPARAM wParam, LPARAM lParam);
    // Destroys an open region question, storing nothing.
    void CloseRegionDialog();
    CQuickStartThread* m_pQuickStartThread = nullptr;
    CCloudQuickStartThread* m_pCloudQuickStartThread = nullptr;
    // The space-saving prompt is to follow the space-saving guide (cleared by its thread).
    std::atomic<BOOL> m_bSpaceSavingPromptRequested{FALSE};
    // Set while a guide's thread is being started: a second start meanwhile does nothing.
    std::atomic<BOOL> m_bGuideStarting{FALSE};
    // The region question while it is open.
    std::unique_ptr<CRegionDlg> m_pRegionDlg;
    // WM_TELVA_INIT_CONTINUE: the relay settings, the slot pools, the prompt thread, the
    // workers, the pipe server, the contacts, the connections and the timers.
    afx_msg LRESULT OnInitContinue(WPARAM wParam, LPARAM lParam);
    // Lower-cases a non-empty name or pattern onto the default exclusions.
    void AddExcludedFolderName(const CString& name);
    void AddExcludedFilePattern(const CString& pattern);
    // The pipe server's thread procedure (PipeThread unless a test sets another); without
    // one the pipe thread does not start.
    static unsigned(__stdcall* s_pfnPipeThread)(void* controller);
    // Starts the pipe server's thread into m_hPipeThread: FALSE, with the last error, when
    // it does not start.
    virtual BOOL StartPipeThread();
    // Makes the process's relay binding (a new KolmHelpers unless a test sets another);
    // the first stage keeps it only when the library bound.
    static KolmHelpers* (*s_pfnNewKolmHelpers)();
    // The window's text, its icon at the screen's scale and its background picture.
    void InitWindowLook();
    // The relay binding becomes the process's, with the library's debug log when the root
    // key asks for one; without the library there is none.
    void BindRelayLibrary();
    // The relay binding's end: its request properties cleared, the object freed.
    static void FreeRelayLibrary();
    // The last stage's connections, workers and timers; run once, by the stage or by the
    // first timer-3 tick at which the pipe thread runs.
    void StartConnectionsAndTimers();
    // The dispatch slot lent to a session's action thread, its record emptied; null when
    // every slot is lent or the program exits.
    CFileAction* AcquireActionSlot();
    // Stores "ShowAskMeConflictPolicy" 1 below "Settings\Policy"; the flag follows only
    // when it was written.
    void UpdateAskMeConflictPolicy();
    // Empties the file-update history: its view, items and table.
    void ClearFileUpdateHistory();
    // Turns the tooltip and hand cursor of the two title-bar menu buttons on or off.
    void SetHeaderButtonsActive(BOOL active);
    BOOL AreHeaderButtonsActive() const { return m_bHeaderButtonsActive; }

    // ---- the shut-down (TelvaDlgShutdown.cpp)

    // WM_DESTROY: the whole shut-down, once; the object itself goes later.
    afx_msg void OnDestroy();
    // WM_ENDSESSION (on Linux SIGTERM or SIGINT): the program ends as on its exit request.
    afx_msg void OnEndSession(BOOL bEnding);
    // WM_TELVA_PROMPT_THREAD_END: the prompt thread is joined and freed.
    afx_msg LRESULT OnPromptThreadEnd(WPARAM wParam, LPARAM lParam);
    // Remembers "DialogSize", "RestoreDialogSize" and "ShowMaximum" unless the window was
    // never placed.
    void SaveDialogSize();
    // "left,top,right,bottom,x,y": x and y the corner's place in its work area (1.00 each
    // when it lies outside).
    static CString FormatDialogSize(const RECT& rect);
    // The shell redraws the overlay icons at the end when some connection is enabled and
    // not every connection is enabled without an enabled pair.
    BOOL IsShellRefreshDue();
    // Checks a downloaded installer's signature and publisher through the handle the
    // controller holds on it (TelvaVerifyInstaller; tests put their own); without one no
    // installer is run.
    static BOOL (*s_pfnVerifyInstaller)(const CString& path, HANDLE file);
    // Connections closed by their closing threads, and the threads started.
    std::atomic<LONG> m_nClosedConnections{0};
    LONG m_nClosingThreads = 0;

    // ---- the title bar and page commands (TelvaDlgTitleBar.cpp)

    // The items of the "About" (button TELVA_TITLE_ABOUT) or "Help" menu: FALSE for none.
    BOOL FillTitleMenu(UINT button, CTelvaMenuDlg& menu);
    // Opens that menu under its button: FALSE while a title-bar menu is open already, or
    // when it cannot be shown.
    BOOL OpenTitleMenu(UINT button);
    // The about box, counted as an open modal dialog while it runs.
    void ShowAboutBox();
    // The system menu's about entry shows the about box; other commands go to the tray
    // window.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnCommand1530();
    afx_msg void OnCommand1531();
    afx_msg void OnCommand1532();
    // Commands 1619 and 1463: back to the main page (through an open group's Cancel).
    afx_msg void ForwardToMainPage();
    // WM_TELVA_MENU_COMMAND: runs a title-bar menu's command (wParam).
    afx_msg LRESULT OnHelp(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStartSetupWizard(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnForwardToMainPageMessage(WPARAM wParam, LPARAM lParam);

    // ---- the window's place (TelvaDlgPlacement.cpp)

    static constexpr int kMinWidth = 545, kMinHeight = 270;
    // A stored place ("left,top,right,bottom,x,y"); FALSE for any other number of fields.
    static BOOL ParseDialogRect(const CString& text, RECT& rect, double& x, double& y);
    // The stored rectangle of that value: as stored when its corner lies in its monitor's
    // work area, else at the same relative place on the primary work area. FALSE without
    // a well-formed value.
    BOOL LoadDialogRect(LPCWSTR valueName, RECT& rect);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    // The place at a showing: the stored one at the first, the work area's bounds always.
    void PlaceOnShow();
    struct TitleImages {
        UINT unMenuButton = 0, unSecondMenuButton = 0, unProductImage = 0;
        int nWindowIconSize = 32;
    };
    static TitleImages PickTitleImages(double scale);
    static void ResetPlacementForTest();
    // The proxy URL of the relay library: "http://user:password@host:port" (each part
    // URL-encoded) or "http://host:port"; empty when the text is no "host:port". `shown`
    // gets the form without the user part, for the log.
    static CString BuildSkyrelProxyUrl(const CString& proxyText, const CString& userName,
                                       const CString& password, CString* shown);

    // ---- the contact list (TelvaDlgContacts.cpp)

    // Opens "ContactEmail.db" and loads the list, sorted by address: FALSE when the
    // database cannot be used (the list then lives for this run only).
    BOOL OpenContactDatabase();
    void CloseContactDatabase();
    // Adds an address unless one equal to it but for case is listed.
    void AddContactEmail(CString strEmail);
    // Adds the new ones of the addresses, stored in the order given, the list sorted once.
    void AddContactEmails(const std::vector<CString>& emails);
    // Removes the first entry equal to the address but for case.
    void RemoveContactEmail(CString strEmail);
    const std::vector<ContactEntry>& GetContacts() const { return m_vecContacts; }
    // The addresses in the list's order, copied under the list's lock (the share-link
    // dialog's thread reads them while the controller's may add).
    std::vector<CString> CopyContactAddresses() const;

    // Compares the major numbers (the digits before the first dot) of the program's and
    // the NAS's version: *result 0 when equal, 1 when the program's is higher, -1 when the
    // NAS's is. False, with *result untouched, when either text has no dot with text on
    // both sides of it, or the result is missing.
    static BOOL CheckVersion(LPCWSTR programVersion, LPCWSTR nasVersion, int* result);

    // The please-wait dialog the program's windows run while a worker does their task: no
    // Cancel button, the message shown, owned by `owner`; the caller deletes it.
    CDialog* NewWaitDialog(CWnd* owner, const CString& message);

    // Creates and maps the shared block, sets the information root and posts the loading
    // stage.
    BOOL OnInitDialog() override;

    // ---- start-up loading

    // Handler of WM_TELVA_LOAD_DATA: runs the upgrade of an older layout first when there
    // is no "ConnectionInfo", loads everything, gives each session its change monitor,
    // asks for the region when none is chosen, and posts WM_TELVA_AFTER_LOAD.
    afx_msg LRESULT OnLoadData(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStartUpgrade(WPARAM wParam, LPARAM lParam);
    void LoadSyncInfo();
    void LoadOzidTokens();
    // 1 when the stored connection n is valid, else 0; the record is left as it was when
    // the connection's key cannot be opened.
    BOOL LoadConnectionInfo(UINT32 connectionId, ConnectionLinkInfo* info);
    // Every valid pair.
    void LoadFolderPairInfo(std::vector<FolderPairInfo>& pairs);
    // One pair key by its full path; 1 when the pair is valid. The caller resets the record.
    BOOL LoadFolderPairInfoByRegPath(CString regPath, FolderPairInfo* pair);
    // The valid pairs of connection n.
    void LoadFolderPairInfoByConnectionID(UINT32 connectionId, std::vector<FolderPairInfo>& pairs);
    // The number of pair keys; 0 when they cannot be counted.
    int GetFolderPairCount();

    // ---- numbering

    // The full path of a connection key that does not exist yet; its number is recorded.
    // Empty when the program began to exit before one was found.
    CString GetNewConnectionRegPath();
    // The same for a pair key; the number is recorded only with `commit`.
    CString GetNewFolderPairRegPath(BOOL commit);
    // The next free number of an information folder below the information root, recorded.
    UINT32 ScanNumberedDataFolders();

    // ---- saving

    // Stores a connection that a login filled, with its pairs, and brings it to life: 1
    // when it was stored, opened and added. Unless its key could not be made, the
    // connection passes to the controller or is destroyed, and *ppConnection becomes null.
    BOOL AddConnection(IConnectionService** ppConnection, std::vector<FolderPairInfo>* pairs);
    // Writes one pair for connection n; 1 when the values that decide success were written.
    BOOL UpdateSessionReg(FolderPairInfo* pair, UINT32 connectionId);
    // Recomputes the default folder and stores it (or removes it): the result of storing,
    // or 0 when there is none.
    LONG UpdateDefaultFolder();
    // The Win32 result of storing the default folder; -1 when it is empty.
    LONG SaveDefaultFolderRegistry();
    // Writes the folder list for the shell extension and a new change stamp; 1 when the
    // list was written.
    BOOL SaveMonitoredPathRegistry();

    // ---- global settings

    // Reads the global values, the preferences, the proxy and the recently changed files.
    void LoadGlobalSettings();
    // Stores and applies the fields of `settings` that the mask marks; the first page comes
    // from `firstPage`. FALSE for a null record (after storing the first page), else TRUE.
    BOOL UpdateSettingsInfo(int firstPage, const GlobalSettingInfo* settings, UINT32 mask);
    // Passes the current debug mask on as the libraries' levels and arms the sampling timer.
    void UpdateDebugLevel();
    // Stores the recently changed files; TRUE when the list was stored.
    BOOL UpdateChangedFileHistory();
    // Empties the recently changed files and their key.
    void ClearChangedFileHistory();
    // ---- the recently changed files in memory (TelvaDlgRecentChanges.cpp), limited to
    // m_dwHistoryMaxCount entries. One file, its older entry replaced; the pop-up is told
    // after the last of several (bMore FALSE).
    void AddRecentChange(const PathEventRecord* pEntry, BOOL bMore);
    // A batch: its last m_dwHistoryMaxCount entries, after the oldest listed ones that make
    // room; the pop-up refreshes on its timer.
    void AddRecentChanges(std::vector<PathEventRecord> entries);
    UINT GetRecentChangesLimit() const { return m_dwHistoryMaxCount; }
    void RemoveRecentPath(const CString& strPath);
    // Newest first; entries whose pair or file is gone are dropped (and the stored list
    // rewritten).
    void GetRecentChangedFiles(std::vector<PathEventRecord>& out);

    // ---- the history of file changes (TelvaDlgFileUpdates.cpp)
    // One change of a file of the session's pair: `oldPath` the earlier path of a move or
    // rename (or null), `nasPath` the NAS-side path when the caller knows it (or null).
    // Nothing is recorded for a path outside the pair's local folder.
    void AddFileUpdateRecord(ISessionService* session, const CString& path, LPCWSTR oldPath, int operation,
                             int updateFrom, int result, LPCWSTR nasPath);
    // 0, 6 when the writer runs already, or the error that kept it from starting.
    DWORD StartUpdateFileDBThread();
    // Writes what is queued, then ends the writer (5 s, then by force).
    void StopUpdateFileDBThread();

    // ---- space-saving mode: the free-up schedule and its workers (TelvaDlgFreeUpSpace.cpp)
    // 1 for modes 1 and 4, 7 for mode 2, 30 for mode 3, else 0.
    int GetFreeUpSpaceDays() const;
    // Arms, kills or fires the free-up schedule (timer 7): `bForce` starts a pass at once.
    void GetCheckFreeUpSpaceMSTime(int bForce);
    BOOL IsFreeUpSpaceRoundActive() const;
    // A session's part of a pass ended: the free-up thread counts the sessions again.
    void UpdateFreeUpSpaceSize();
    // The end of a pass: its times and size stored, the schedule armed again.
    void FreeUpSpaceFinished();
    // One round of the free-up thread: a pass started or counted; the sessions still in it.
    UINT RunFreeUpSpaceStep();
    void QueueCreateUnpinnedFile(BOOL add, ISessionService* session);
    // A pin request of the shell extension (2, 1 or 4 in the upper 32 bits): one path, or
    // the extension's list text (PinStateText.h).
    void QueuePinStatePath(const CString& text, LONGLONG request);
    void QueuePinStateListFile(const CString& text, LONGLONG request);
    // Hands every queued pin request to the first connection that takes it.
    void RunPinStateRequests();
    // 0, 6 when the thread runs already (the free-up thread also without cloud-files
    // support), or the error that kept it from starting.
    DWORD StartFreeUpSpaceThread();
    DWORD StartCreateUnpinnedFileThread();
    DWORD StartConvertPinStateThread();
    void StopSpaceSavingThreads();

    // ---- the sync-now and quota workers and the remote wipe (TelvaDlgWorkers.cpp)
    DWORD SyncNASNowThread();
    DWORD StartUpdateQuotaThread();
    void StopWorkerThreads();
    // One round of the sync-now worker: the pending session looked at again, then the
    // queue's sessions told to sync until one is busy.
    struct SyncNowRequest;
    void RunSyncNowStep(SyncNowRequest& pending, bool& hasPending);
    // WM_TELVA_DEVICE_WIPED: a listed connection whose last error asks for the wipe gets a
    // worker (unless one runs); WM_TELVA_WORKER_FINISHED joins it.
    afx_msg LRESULT OnDeviceWiped(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerFinished(WPARAM wParam, LPARAM lParam);
    // The wipe's work: the connection's data deleted, the connection logged out.
    void WipeConnection(IConnectionService* connection);

    // ---- the debug-log archiver (TelvaDlgArchiveLogs.cpp)
    DWORD StartArchiveDebugLogThread();
    void StopArchiveDebugLogThread();
    // The size a log may reach before the logs are archived: "ArchiveDebugLogSize", 10 MiB
    // unless it holds a positive number.
    LONGLONG ReadArchiveLogLimit() const;
    // The milliseconds between passes: "ArchiveDebugLogTime", 10 minutes when 0 or missing.
    DWORD ReadArchivePeriod() const;
    // One pass's logs: TRUE when the largest was over the limit and the logs were archived
    // and emptied.
    BOOL ArchiveDebugLogsIfLarge();
    // Stale LAN engine entries go; idle LAN peers that no longer answer are closed.
    void CloseIdleLanPeers();
    // Remembers the sign-in method last used (4, 16, 32 or 128; any other changes nothing).
    void SetAuthTypeReg(BOOL passwordless, int method);
    // Forgets every stored connection and pair, the earlier layout's link and the
    // connection information files; the global settings stay. Runs before a first
    // connection is set up, or when the upgrade of an older layout cannot start.
    virtual void ResetStoredData();
    // Gives the relay library the proxy in force (or none).
    void SetSkyrelProxy();
    // The last of a walk's connections in LAN peer sync, or null. Taken from a walk, which
    // keeps it from deletion for as long as the walk lasts.
    static IConnectionService* LanSyncConnectionOf(const std::vector<IConnectionService*>& connections);

    // ---- the LAN peer connection pool (TelvaDlgLanPool.cpp)

    // A connection to the peer that is in use and holds the file, into *out (left as it is
    // when there is none): a pooled one checked for the file, else a new one.
    void GetLANConnection(ISessionService* session, int32_t requestId, const CString& host, WORD port,
                          int32_t node, const CString& peer, const CStringA& shareFolderUid,
                          const CStringA& shareFolderKey, const CString& path, LONG* cancel, HANDLE* out,
                          LONGLONG fileTime, LONGLONG fileSize);
    // A connection given back after its transfer's result: pooled, idle or closed.
    void FreeLANConnection(ISessionService* session, int32_t requestId, HANDLE connection, DWORD result);
    // Sets the in-use mark of the peer's pooled connection: FALSE only when it is lent out
    // already; the connection into *out when it was lent now.
    BOOL UpdateLANSyncConnection(const CString& peer, BOOL use, HANDLE* out = nullptr);
    // Pools the connection for the peer: FALSE when it was closed instead.
    BOOL AddLANSyncConnection(ISessionService* session, const CString& peer, HANDLE connection);
    // Closes idle pooled connections: `count` of them (0: down to the limit). With -1 (LAN
    // sync goes off) the pool is emptied: the idle ones close now, a lent one when its
    // transfer gives it back.
    void RemoveExtraLANConnection(int limit, int count);
    // The window's end: every peer connection closes, pooled or lent (no transfer is left).
    void CloseAllLanConnections();
    // What a failed check on the peer's pooled connection does to it.
    void ProcessLANError(ISessionService* session, const CString& host, WORD port, const CString& peer,
                         const CStringA& shareFolderUid, int error);
    // Puts the peers with an idle pooled connection first.
    void CheckLanConnectionsInUse(std::vector<CString>& peers);
    // The pool's peer user UIDs and connections as they stand (for the tests and the
    // walks that must reach every one).
    std::vector<std::pair<CString, HANDLE>> PooledLanConnections();
    // Whether the connection was taken out of the pool while lent; it is forgotten there.
    bool TakeRetiredLanConnection(HANDLE connection);

    // ---- the peer search (TelvaDlgPeerSearch.cpp)

    // One running query of a search: its thread owns it.
    struct SearchEngineQueryInfo {
        CString strHost, strNasUid, strNasCuid, strPath, strPeer;
        CStringA strShareFolderUid;
        WORD wPort = 0;
        LONGLONG llFileTime = 0, llFileSize = 0;
        CTelvaDlg* pDlg = nullptr;
        // The job's LAN-sync connection, kept from deletion by the job's walk, which ends
        // only after every query of the job.
        IConnectionService* pConnection = nullptr;
        LONG bCancel = 0; // set through Interlocked calls
        HANDLE hThread = nullptr;
    };
    static unsigned __stdcall SearchEngineThread(void* parameter);
    // The peer user UIDs to ask first about the file: the authenticated pooled peers, then
    // the device the file's record names.
    void GetSearchEngineUIDList(const CString& path, std::vector<CString>& out);
    BOOL StartSearchEngineQuery(SearchEngineQueryInfo* record);
    static unsigned __stdcall SearchEngineThreadProc(void* parameter);
    // Starts the search thread once (the LAN-sync start), and stops it (the window's end).
    void StartSearchEngineThread();
    void StopSearchEngineThread();
    // Wakes the search thread: a job was queued.
    void SignalSearchEngine();
    // The record path of the file being searched now, empty between jobs.
    CString GetCurrentSearchPath();

    // The peer search's members: the thread and its event, the stop flag, the current
    // path (under m_SearchPathLock), and under the pool lock the peers of the current
    // job, the running queries and the peers that answered "held".
    HANDLE m_hSearchEngineThread = nullptr;
    HANDLE m_hSearchEngineEvent = nullptr;
    std::atomic<LONG> m_bStopSearchEngine{0};
    std::mutex m_SearchPathLock;
    CString m_strSearchEnginePath;
    LanCandidateMap m_SearchPeerMap;
    std::vector<std::pair<HANDLE, SearchEngineQueryInfo*>> m_SearchQueryThreads;
    std::vector<CString> m_SearchFoundPeers;
    // The search of one job (steps after the job is taken), for the thread loop and tests.
    // The caller keeps the connection from deletion (the thread loop by a walk held across
    // the job) until the call returns.
    void RunSearchEngineJob(IConnectionService* connection, const CString& key, const SearchEngineJob& job);
    // The local LAN-sync server's questions (its event callback, with the controller as
    // its context), on the server's threads: 1 while the controller is going away, else 0
    // with the answer in *pStatus and the record.
    static int HttpServerProgressCallback(int nEvent, void* pContext, LPCWSTR lpRequestText, int nKind,
                                          void* pRecord, int* pStatus);
    afx_msg LRESULT OnEndModalChild(WPARAM wParam, LPARAM lParam);
    static BOOL ReadDialogSize(const CString& text, RECT& rect);
    DWORD GetMultiPartUploadFileNum() const { return m_Globals.dwMultiPartUploadFileNum; }
    DWORD GetMultiPartDownloadFileNum() const { return m_Globals.dwMultiPartDownloadFileNum; }
    DWORD GetMultiPartDeleteFileNum() const { return m_Globals.dwMultiPartDeleteFileNum; }

    // ---- AutoPlay choices of cameras, memory cards and removable storage

    // Makes the program's handler the chosen one while camera import is on: once, or
    // again with `force`; with camera import off the choices are withdrawn.
    void RegisterAutoPlayChoices(int force);
    // Clears every choice that still names the program's handler.
    void RemoveAutoPlayChoices();

    // ---- the legacy layout of earlier versions

    // Reads the one connection of the legacy layout: 0 when there is none to migrate.
    BOOL LoadOldReg(LegacySettingsInfo* info);
    // The upgrade thread: migrates the legacy layout into numbered keys; clears
    // m_hUpgradeThread as its last act. The thread argument is the controller.
    static unsigned __stdcall UpgradeThread(void* param);
    // The thread's work, on the calling thread.
    void RunUpgrade();
    // The thread's work at a start after an upgrade that left "TelvaSystem.log" behind
    // (a history write failed): the items not yet moved go to the first folder pair.
    void FinishLegacyHistory();

    // ---- switching a connection to another NAS, removing it, account tokens

    // Deletes what the connection stored of its NAS, keeping its key, link values and pair
    // keys: 1 when done; 0 (nothing deleted) while a remote wipe runs or without pairs.
    BOOL SwitchNAS(IConnectionService* connection);
    // Stops and removes a connection with its stored data: 1 when it was removed.
    BOOL LogoutConnection(IConnectionService* connection, BOOL force);
    // Deletes the tokens of an account that no connection names any more.
    void ClearUnsedOzid(CString account);
    // The account service's hosts and sign-in pages, the program's client id and secret and
    // the CA file of the service ("Config\Main.ini", section "Account"; built-in hosts,
    // pages and client id when absent, no secret).
    void LoadOzidServiceSettings();
    bool GetOzidTokenByCode(const CString& code, const CString& verifier, const CString& redirect,
                            LONG* stopFlag, CString& accessToken, CString& refreshToken);
    // The account's e-mail address; empty on failure.
    CString GetOzidTokenInfo(const CString& accessToken, LONG* stopFlag);
    // Stores an account's tokens (both non-empty) or deletes them: 0 for an empty account
    // name, one with a key separator, or a failed write.
    BOOL UpdateOzidTokens(OzidTokenInfo record);
    // Fills the tokens of the record's account from the list: 1 when found.
    BOOL FindOzidTokens(OzidTokenInfo* record);
    void RegisterOpenDialog(HWND dialog);
    void UnregisterOpenDialog(HWND dialog);
    std::vector<HWND> GetOpenDialogs();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    // ---- the controller's own services used here

    // The session whose local folder is the default folder, or null.
    ISessionService* FindDefaultFolderSession();
    // The controller mutex, held without time limit unless the program is exiting.
    void Lock();
    void Unlock();
    // Self-test mode: connections without pairs are kept and loaded.
    BOOL IsSelfTestMode() const { return m_dwEnableAutoTest != 0 && m_CurrentSettings.bEnableDebugLog != 0; }

    // ---- transfer admission and the slot pools (TelvaDlgAdmission.cpp)

    // Admits one upload (direction 1) or download (2; of the folder-first queue with
    // `folderFirst`) against the limits all pairs share, and counts it for the session when
    // one is given (null: the answer only). When the direction is full, `allowPreempt` lets
    // one running transfer of more than 100 MiB of that direction give way, and the counts
    // are taken again, three passes at most. FALSE while another admission runs or the
    // program exits.
    BOOL PreStartAction(ISessionService* session, int reserved, int direction, BOOL folderFirst,
                        BOOL allowPreempt);
    // A scan slot with an emptied record and context while fewer scans run than the limit;
    // null otherwise, while another request runs, or while the program exits.
    CFileAction* AcquireScanSlot();
    // Gives a slot back: TRUE when the record is one of the scan pool's.
    BOOL ReleaseScanSlot(CFileAction* slot);
    void ReleaseActionSlot(CFileAction* slot);
    // Fills the dispatch pool (one slot per upload and download thread) and the scan pool
    // (one per scanning thread) from the limits in force; at start-up, before any
    // connection starts.
    void CreateSlotPools();
    // The transfers in progress: whether a job is listed; a job's item added (or its time,
    // speed and progress renewed) with the tray pop-up told of that row, or of the whole
    // list with `wholeList` (without a job or item: only the whole-list notice); a job's
    // item removed. A job leaves the list before its manager deletes it.
    BOOL IsTransferListed(CBackJob* job);
    void PostTransferProgress(CBackJob* job, const TransferItem* item, BOOL wholeList);
    void PostTransferFinished(CBackJob* job);
    std::vector<std::pair<CBackJob*, TransferItem>> GetTransferItems();

    // ---- look-ups, change monitors and pair clean-up (TelvaDlgLookups.cpp)

    // 1 for a listed connection or the one being set up.
    BOOL IsConnectionValid(IConnectionService* connection);
    // 1 for a session of a listed connection.
    BOOL IsSessionValid(ISessionService* session);
    // 1 when a listed connection has a session with the id (never for 0); *canRun tells
    // whether that session may work now.
    BOOL FindSessionById(UINT32 sessionId, int* canRun);
    // The first session, over the connections in order, whose local folder holds the path.
    ISessionService* FindSessionByPath(const CString& path);
    // The pair of the local path takes the restored NAS item into synchronisation (the pair
    // and its connection kept meanwhile).
    void RecoverTrashPathForSession(LONG* pbCancel, BOOL bIsDir, const CString& strLocalPath,
                                    const CString& strRestoredPath);
    // The log centre's "sync again": the connection of the id with the pair's id first (both
    // known), else every connection in turn; TRUE when a pair took it.
    BOOL RetrySyncPath(const CString& strPath, const CString& strOldPath, BOOL bIsDir, BOOL bNasSide,
                       int nConnectionID, int nSessionID);
    // The file-list maximum of the listed connection with the id; 0 when none has it.
    UINT GetMaxFileListCount(UINT connectionId);
    // A listed connection already links this NAS: by its device key when both sides have
    // one, else by the NAS's unique id. FALSE for an empty id.
    BOOL IsNasAlreadyLinked(const CString& nasUid, const CString& deviceKey);
    // The path and the local folder of some enabled pair overlap (one holds the other).
    bool IsPathInSyncedFolders(const CString& path);
    // The local folders of every enabled pair (the list is emptied first).
    void CollectAllLocalFolders(std::vector<CString>& list);
    CString GetLanguageCode() const;
    // Why LAN sync cannot be used with the connection under that key, the first that holds
    // of: not connected, a NAS without LAN sync, no secure login; else (an unknown key too)
    // an unsupported model.
    CString GetLanSyncUnavailableReason(int connectionKey);
    // Every listed connection's key and display name, those that can do LAN sync, and the
    // key of the one that does it (-1 for none); each list is emptied first.
    void CollectLanSyncConnectionLists(int* selectedKey, std::map<int, CString>* allList,
                                       std::map<int, CString>* lanList);
    // A started, paused and listed change monitor of the session's local folder; null when
    // the session has no local root or the monitor cannot start.
    CDirMonitor* CreateDirMonitor(ISessionService* session);
    // Stops, unlists and frees a monitor.
    void DestroyDirMonitor(CDirMonitor* monitor);
    CDirMonitor* GetDirMonitor(ISessionService* session);
    // Removes the pair of a share folder path and local folder from the connection with the
    // id (none whose device wipe runs), with its key, information folder, history rows,
    // recent entries and shortcut; a connection left without pairs is removed too. TRUE when
    // the pair is gone.
    BOOL RemoveSessionBySharePath(UINT connectionId, const CString& sharePath, const CString& localPath);
    // WM_TELVA_SET_ALL_SYNC_STATUS: wParam 1 resumes, 0 pauses the pairs of the connection
    // with the id in lParam, or of every connection for 0.
    afx_msg LRESULT OnSetAllSyncStatus(WPARAM wParam, LPARAM lParam);
    // Begins the end of the program: no lock is taken from here on, every pair's jobs are
    // cancelled, the open dialogs are asked to close and the modal loop ends with IDOK.
    BOOL ExitProgram();
    // Where the NAS keeps a deleted item of the pair that holds localPath: its recycle-bin
    // folder, the item's leaf name and its NAS path; all empty when no pair holds it.
    // `nasPath`, when given, is the item's path below the pair's NAS folder.
    void GetNasRecyclePath(const CString& localPath, const CString& nasPath, CString& recycleFolder,
                           CString& leafName, CString& nasItemPath);
    // Withdraws a shared folder's authorisation from the first LAN peer connection that
    // takes it.
    void RemoveShareFolderSid(const CString& nasUid, const CString& deviceKey, const CStringA& sid);
    // Deletes the data folder's caches: the view and cache trees, the sync-log database and
    // the information folders.
    void ClearDataFolderCaches();
    // The major version of the system's web browser engine into m_nBrowserMajorVersion.
    void ReadBrowserVersion();

    // The connections of the list as a walk began, kept from deletion until it ends. The
    // walk takes the dialog mutex only to copy the list, so connection mutexes are taken
    // without it.
    class ConnectionWalk {
    public:
        explicit ConnectionWalk(CTelvaDlg& owner);
        ~ConnectionWalk();
        ConnectionWalk(const ConnectionWalk&) = delete;
        ConnectionWalk& operator=(const ConnectionWalk&) = delete;
        const std::vector<IConnectionService*>& Connections() const { return m_connections; }

    private:
        CTelvaDlg& m_owner;
        ULONGLONG m_ticket = 0;
        std::vector<IConnectionService*> m_connections;
    };
    // The pair that holds a path and the connection that lists it, both kept while the
    // object lives: the walk keeps the connection from deletion, the reference keeps the pair
    // alive when it is taken out meanwhile. Empty when no pair holds the path, and once the
    // program exits.
    class PairOfPath {
    public:
        PairOfPath(CTelvaDlg& owner, const CString& path);
        PairOfPath(const PairOfPath&) = delete;
        PairOfPath& operator=(const PairOfPath&) = delete;
        ISessionService* Session() const { return m_session.get(); }
        IConnectionService* Connection() const { return m_connection; }

    private:
        ConnectionWalk m_walk;
        std::shared_ptr<ISessionService> m_session;
        IConnectionService* m_connection = nullptr;
    };
    // Every session of every listed connection, each under its connection's mutex.
    void ForEachListedSession(const std::function<void(ISessionService*)>& visit);

    // ---- the window's own behaviour and small services (TelvaDlgWindow.cpp)

    // The tray window's creation, then the property a second start finds the window by.
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    // The frameless move and resize, the double click on the title band, the wheel, and
    // Enter and Escape, which never close the window.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg LRESULT OnRelaunch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSlientRelaunchTelva(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnExitApp(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCheckMemory(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTrayTooltip(WPARAM wParam, LPARAM lParam);
    // The LAN peer connections' mutex, held without time limit unless the program exits.
    void LockSessions();
    void UnlockSessions();
    BOOL HasEnabledConnection();
    // FALSE for an empty list; TRUE unless some connection has an enabled pair.
    BOOL AreAllSessionsIdle();
    // A cloud device name that names one of the connections' servers.
    BOOL IsCloudHostName(CString strName);
    // Takes the system proxy the engine reports (the record given, else the first
    // connection's engine that answers) while the proxy mode is the system's.
    void GetProxyInfo(const NorbProxyInfo* pRecord);
    // Pauses or resumes every connection, by the inverted activity flag.
    void ToggleAllSyncStatus();
    // Deletes the archived debug logs of the data folder that are more than 7 days old.
    void CleanDebugLogFolder();

    // ---- the background LAN search for the connections' NAS devices (TelvaDlgNasSearch.cpp)

    // WM_TELVA_START_NAS_ENUMERATION: one search, ended by timer 1 after 30 s; none while a
    // search runs or after one ran, until StopNasEnumeration.
    afx_msg LRESULT OnStartNasEnumeration(WPARAM wParam, LPARAM lParam);
    // Ends a running search and lets the next request start one.
    void StopNasEnumeration();
    // A search result (a heap NasFinderEntry in lParam, freed here): for the first connection
    // whose NAS has that MAC address, the NAS at the result's address is asked who it is on a
    // worker; only an answer with the connection's NAS identity refreshes where it is found.
    afx_msg LRESULT OnNasSearchResult(WPARAM wParam, LPARAM lParam);
    // WM_TELVA_NAS_HOST_CHECKED: a confirmed result goes into the connection it was asked for.
    afx_msg LRESULT OnNasHostChecked(WPARAM wParam, LPARAM lParam);
    // Shut-down: ends the search, cancels and joins the checks and frees what they posted.
    void EndNasSearch();
    // The worker's question: TRUE when the NAS at the check's address
    // answers with its expected identity.
    static BOOL ConfirmNasHost(const NasHostCheck& check, int* cancel);
    CEnumNasShare* m_pEnumNasShare = nullptr;
    // The checks running, by connection (one each), with their threads.
    std::map<UINT, HANDLE> m_NasHostChecks;
    std::shared_ptr<int> m_pNasCheckCancel = std::make_shared<int>(0);

    // ---- timers and periodic checks (TelvaDlgTimers.cpp)

    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // Relaunches silently when the available virtual memory is below 500 MiB; *pRelaunched
    // (when given) 1 when a relaunch started.
    void CheckMemory(int* pRelaunched);
    void SlientRelaunch(BOOL bForce);
    // The self-test window while the self-test mode is on, else null.
    HWND GetSelfTestDialog() const;
    // Tells the self-test window that the connection (the first one) changed its state.
    void PostStatusChanged(IConnectionService* connection);
    // The period of the next login retry: 3,000,000 to 3,599,400 ms.
    static UINT RetryLoginPeriod();

    // ---- the window's own painting, drag icon and image lists (TelvaDlgIcons.cpp)

    // Minimised, the window shows its icon centred; otherwise the pages paint themselves.
    afx_msg void OnPaint();
    // WM_QUERYDRAGICON: the window's icon.
    afx_msg HCURSOR OnQueryDragIcon();
    // The shell's large and small system image lists and the window's own list of 32 x 32
    // icons; each is made once, so a second call changes nothing.
    void LoadIcons();
    CImageList m_ImageList;
    // Attached to the shell's lists, which the shell keeps: detached, never destroyed.
    CImageList m_SystemImageListLarge, m_SystemImageListSmall;
    // The window's background picture, loaded by the first stage.
    CBitmap m_bmpBackground;

    // ---- the tray state and the balloons (TelvaDlgTrayState.cpp)

    void ComputeTrayState(int* pState, CString* pText, int* pConnecting, int* pAlt, int* pWarn);
    // Applies the overall state to the tray icon; 1.
    int UpdateTrayIconState();
    // 1 when no pair is synchronising (or the program exits).
    int IsNoPairSyncing();
    void UpdateConnectionActivityFlag();
    // Post a balloon to this window (WM_TELVA_FILE_NOTIFICATION); any thread may call them.
    void PostFileNotification(UINT titleId, UINT textFormatId, const CString& path, const CString& name,
                              int clickAction, int iconFlags);
    void PostSessionNotification(const CString& title, const CString& text, int clickAction, int iconFlags);
    // The one way a balloon record is made and posted to this window (WM_TELVA_FILE_NOTIFICATION).
    void PostNotice(const CString& title, const CString& text, const CString& path, int clickAction,
                    int iconFlags);
    void PostPathNotification(UINT textId);
    afx_msg LRESULT OnFileNotification(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncSummaryNotification(WPARAM wParam, LPARAM lParam);

    // ---- the tray tip (TelvaDlgTrayTip.cpp)

    void UpdateTrayState();
    void SetTrayTipText(UINT nStringId);
    int GetPendingActionTotal();
    int GetSyncSignalLevel();

    // ---- their members
    // The tray window the state, tip and balloons go to: this window, or a test's recorder.
    ITrayService* m_pTray = nullptr;
    std::atomic<BOOL> m_bSlientRelaunch{FALSE};
    // The open self-test window, which its opener names for the whole modal run.
    std::atomic<HWND> m_hSelfTestDialog{nullptr};
    // A pair's watchdog pass runs; a pair is creating its watchdog thread (dialog mutex).
    std::atomic<BOOL> m_bWatchDogRunning{FALSE}, m_bLaunchingWatchDog{FALSE};
    BOOL m_bMaximized = FALSE;
    BOOL m_bProxyInUse = FALSE; // the system proxy the engine reported is in use
    // The last non-client hit-test code of a mouse press (HTCLIENT outside one).
    UINT m_nLastHitTest = HTCLIENT;
    std::atomic<BOOL> m_bTrayTextDirty{FALSE};
    std::atomic<BOOL> m_bAnyConnectionActive{TRUE};
    // The overall tray state applied last (-1 none yet, 1 synchronising); the
    // create-unpinned worker reads it on its own thread.
    std::atomic<int> m_nTrayState{-1};
    CString m_strTrayStateText;
    CString m_strTrayTip; // the first line: the product and its version
    BOOL m_bTrayConnecting = FALSE;
    int m_nTrayAlt = 0, m_nTrayWarn = 0;
    // The last start-up stage ran.
    BOOL m_bStartupContinued = FALSE;
    // The transfer counters of the tip: queued, started and completed.
    std::atomic<UINT> m_unQueuedCount{0}, m_unStartedCount{0}, m_unCompletedCount{0};
    // The LAN broadcast state the peer query reads.
    std::atomic<int> m_nBroadcastSockets{0};
    std::atomic<INT64> m_tLanSyncEpoch{0};
    std::vector<CString> m_arrLanShareFolderIds;
    BOOL m_bLanPeerQueryReady = FALSE;

    // ---- the LAN announcements: datagrams, sockets, their threads (TelvaDlgLan.cpp)

    // Builds and broadcasts the announcement of that type with the list (30 UIDs a
    // datagram); on the UDP thread only. Nothing without the connection, the local server's
    // port, a socket, the announcement time or the connection's key.
    void SendUDPCommand(IConnectionService* connection, int type,
                        const std::vector<CString>& shareFolderUIDs);
    // Checks a received datagram (with its clear header) and hands the announcement to the
    // connection in LAN peer sync.
    void ProcessUDPPacket(const BYTE* bytes, int length, const CString& senderAddress);
    // Builds one broadcast socket for each private address of the PC, when needed: TRUE
    // when at least one is open.
    BOOL InitNet(BOOL force);
    BOOL UninitNet();
    // 0 when the PC's addresses are those the sockets were built from.
    int IsNetworkInterfacesChanged();
    // Checks for an address change and, on one, asks the UDP thread to rebuild.
    BOOL InitializeNetwork(int* changed);
    // The datagram-processing and address-monitor threads: 0 when started, or when one runs
    // already (it is woken instead). Once the address monitor was stopped for the end of the
    // controller, nothing starts it again (a socket rebuild the UDP thread still takes would).
    DWORD StartProcessUDPPacketThread();
    DWORD StartIPMonitorThread();
    void StopIPMonitorThread(DWORD waitMs);
    static unsigned __stdcall ProcessUDPPacketThread(void* controller);
    static unsigned __stdcall IPMonitorThread(void* controller);
    // The receive callback of every broadcast socket (the context is the controller).
    static void ReceiveUDPDatagram(void* context, DWORD sender, const BYTE* bytes, int length);
    // The UDP thread of the last start-up stage.
    void StartProcessUDPThread();
    void StopProcessUDPThread();
    // LAN sync on and off, the sockets built, the UDP thread ended.
    afx_msg LRESULT OnInitLANSync(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUnInitLANSync(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStartLANSearch(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUdpThreadFinished(WPARAM wParam, LPARAM lParam);
    // The power events: suspend and resume of the system.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // One pass of the announcement timers (4, 5 or 6).
    void RunLanAnnouncePass(UINT timer);

    // ---- the local server for LAN peers: its start, pause and stop (TelvaDlgLanSync.cpp)

    // The thread that starts the local server (its argument is the controller).
    static unsigned __stdcall VHttpServerStartThread(void* controller);
    // The server's pause (1) or resume (0), its settings and the end of every connection it
    // holds, when it exists; from any thread.
    void PauseLanServer(int pause);
    void UpdateLanServerSettings(int threads, int idleConnections, int idleSeconds);
    void CancelAllLanServerConnections();
    // Stops and frees the server and clears its start mark and port, so that the next
    // LAN-sync start starts it again (a changed LAN-sync port); a start running meanwhile
    // keeps no server.
    void StopLocalServer();
    // The window's end: the start thread is waited for, then the server stopped and freed.
    void EndLanServer();
    // Joins a start thread that has ended; TRUE when none runs any more.
    BOOL JoinLanServerStartThread(DWORD waitMs);
    // The main page's refreshes that sessions ask for: timer 9, and the sync-error mark of
    // the page's connection. On the window's thread; other threads post them to it.
    void StartMainPageRefreshTimer();
    void RefreshMainPageForConnection(UINT connectionId, int flag);
    afx_msg LRESULT OnArmMainPageRefresh(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRefreshMainPageFor(WPARAM wParam, LPARAM lParam);

    // The server object (its life and every call on it under m_LanServerLock), the start
    // thread's handle and whether it still runs, the start mark, the re-post of the
    // LAN-sync start once the start ends, and a count of stops a running start looks at.
    std::mutex m_LanServerLock;
    std::atomic<CHttpServer*> m_pLanServer{nullptr};
    HANDLE m_hLanServerStartThread = nullptr;
    std::atomic<BOOL> m_bLanServerStarting{FALSE};
    std::atomic<BOOL> m_bLanServerStartDone{FALSE};
    std::atomic<BOOL> m_bRepostInitLANSync{FALSE};
    std::atomic<UINT> m_nLanServerStops{0};

    BYTE m_MacAddress[8] = {};
    std::atomic<WORD> m_wLanServerPort{0};     // the local LAN-peer server's, 0 until it runs
    std::atomic<BOOL> m_bLanServerBusy{FALSE}; // the local server reports itself busy
    CBroadcastSocket* m_pBroadcastSockets[TELVA_MAX_IPV4_INTERFACES] = {};
    // The addresses the sockets were built for: the UDP thread stores them, the window's
    // timer compares with them; under the lock.
    std::mutex m_StoredInterfacesLock;
    sockaddr_in m_StoredInterfaces[TELVA_MAX_IPV4_INTERFACES] = {};
    int m_nStoredInterfaces = 0;
    // A copy of the stored list into `list` (when given); its count.
    int StoredInterfaces(sockaddr_in* list);
    void StoreInterfaces(const sockaddr_in* list, int count);
    std::vector<CString> m_arrBoundAddresses;
    std::atomic<CProcessUDPThread*> m_pProcessUDPThread{nullptr};
    HANDLE m_hIPMonitorThread = nullptr, m_hIPMonitorEvent = nullptr;
    std::atomic<LONG> m_bStopIPMonitor{0};
    // The start (on the UDP thread) and the final stop (on the window's thread) of the address
    // monitor, one at a time; set by the final stop.
    std::mutex m_IPMonitorLock;
    bool m_bIPMonitorEnded = false;
    std::atomic<BOOL> m_bSystemSuspended{FALSE};
    HANDLE m_hProcessUDPPacketThread = nullptr, m_hProcessUDPPacketEvent = nullptr;
    std::atomic<LONG> m_bStopProcessUDPPacket{0};
    // The lParam of the last LAN-sync start, given back when the sockets are built.
    std::atomic<LPARAM> m_lLanSyncSavedValue{0};
    // Where the addresses come from, which of them get a socket, and where announcements go;
    // tests put loopback addresses here so that nothing leaves the machine.
    BOOL (*m_pfnGetInterfaceList)(sockaddr_in* list, int* count) = &GetIPv4InterfaceList;
    BOOL (*m_pfnIsLanAddress)(const in_addr& address) = &IsLanSocketAddress;
    CString m_strBroadcastAddress = L"255.255.255.255";
    BOOL m_bNasEnumerationStarted = FALSE, m_bNasEnumerationStopped = FALSE;
    // The remembered answer of IsNoPairSyncing.
    int m_nLastNoPairSyncing = 0;

    // ---- members

    CString m_strRegRoot; // below HKEY_CURRENT_USER
    // The program was started silently (a relaunch of its own): no start-up balloon.
    BOOL m_bSilentLaunch = FALSE;
    CString m_strInfoRoot; // the "FolderPairs" folder of the per-user data folder
    // The connections by number; the controller owns them.
    CDualPtrArray<IConnectionService> m_ConnectionArray;
    std::vector<std::unique_ptr<OzidTokenInfo>> m_OzidTokens;
    HANDLE m_hMutex = nullptr;       // the controller mutex
    HANDLE m_hDialogMutex = nullptr; // guards the connection array in the dialogs' changes
    // The program exits: from here on the controller's locks are no longer taken.
    std::atomic<BOOL> m_bExiting{FALSE};
    // The upgrade thread while it runs; the thread clears it as its last act.
    std::atomic<HANDLE> m_hUpgradeThread{nullptr};
    // What the thread does: the whole upgrade, or only FinishLegacyHistory.
    std::atomic<bool> m_bLegacyHistoryOnly{false};
    CString m_strDefaultFolder;
    HANDLE m_hMapping = nullptr;
    void* m_pMappedView = nullptr; // TELVA_MAPPING_SIZE bytes, or null
    // Guards the change stamp in the block, and the view against its unmapping.
    std::mutex m_ChangeStampLock;
    // Writes the next change stamp into the shared block (any thread).
    void WriteChangeStamp();
    // Unmaps and closes the shared block.
    void CloseSharedBlock();
    GlobalSettingInfo m_CurrentSettings;
    GlobalSettingInfo m_DefaultSettings;
    TelvaActiveProxy m_ActiveProxy;
    TelvaGlobalValues m_Globals;
    // The recently changed files in the order they came, one entry per path, and the
    // most the stored list holds.
    std::vector<PathEventRecord> m_ChangedFileHistory;
    DWORD m_dwHistoryMaxCount = 10;
    BOOL m_bLANSyncLogSwitch = FALSE; // adds the LAN-sync lines to the debug log
    CDialog* m_pModalChild = nullptr; // the please-wait dialog while it runs
    DWORD m_dwEnableAutoTest = 0;
    // The numbers handed out last: they only grow during a run, so that two additions in a
    // row get different numbers before their keys or folders exist.
    UINT32 m_unLastConnectionID = 0;
    UINT32 m_unLastFolderPairID = 0;
    UINT32 m_unLastDataFolderID = 0;

    // The connections whose remote wipe is running, with their wipe threads.
    struct RemoteWipeEntry {
        IConnectionService* pConnection = nullptr;
        HANDLE hThread = nullptr;
    };
    std::vector<RemoteWipeEntry> m_RemoteWipeList;
    // Pending requests to synchronise a connection now.
    struct SyncNowRequest {
        IConnectionService* pConnection = nullptr;
        UINT32 unSessionID = 0;
    };
    std::vector<SyncNowRequest> m_SyncNowList;
    std::atomic<IConnectionUIThread*> m_pCameraImportThread{nullptr};
    std::atomic<IConnectionUIThread*> m_pShareUserThread{nullptr};
    std::atomic<IConnectionUIThread*> m_pShareFileUserThread{nullptr};
    std::atomic<int> m_nRemovalKind{TELVA_REMOVAL_NONE};
    std::atomic<int> m_nStatusRefresh{0};
    std::vector<HWND> m_OpenDialogs;
    // Guards m_OpenDialogs also while the program ends, when the dialog mutex is no longer
    // waited for: the dialogs' threads register and unregister their windows until then.
    std::mutex m_OpenDialogsLock;
    // Guards m_OzidTokens, which the main thread and workers read and extend.
    std::mutex m_OzidTokenLock;
    OzidServiceSettings m_OzidService;
    // The file-update history; null while it is not open.
    CDBLog* m_pFileUpdateLog = nullptr;
    HBRUSH m_hBackgroundBrush = nullptr;

    // ---- admission, transfers, change monitors
    CSlotPool m_ActionSlots; // the dispatch slots
    CSlotPool m_ScanSlots;
    // Each of the two requests runs alone: a second one that comes meanwhile is refused.
    std::atomic<BOOL> m_bAdmissionBusy{FALSE};
    std::atomic<BOOL> m_bScanSlotBusy{FALSE};
    // The transfers in progress in the order they came, under the dialog mutex.
    std::vector<std::pair<CBackJob*, TransferItem>> m_arrInProgressItems;
    HWND m_hTrayPopupWnd = nullptr; // the tray pop-up while it exists
    // The pop-up's list of recent files is to be refreshed.
    std::atomic<BOOL> m_bPopupListDirty{FALSE};
    // The history writer and its queue. The queue has a lock of its own, taken also once
    // the program exits: the jobs that end while their connections close still report.
    // Under it too: whether the writer takes reports (from its start to its last pass; a
    // report outside that time is written by its reporter) and the history the reporters
    // write to. Re-entrant, as the controller's other locks are.
    HANDLE m_hUpdateFileDBThread = nullptr, m_hUpdateFileDBEvent = nullptr;
    std::atomic<LONG> m_bStopUpdateFileDB{0};
    std::recursive_mutex m_FileUpdateQueueLock;
    std::vector<FileUpdateRecord> m_FileUpdateQueue;
    bool m_bFileUpdateWriterTakes = false;
    // The history goes: reporters write to it no more.
    void CloseFileUpdateLog();
    // A free-up-space pass is under way, and the bytes it has freed so far.
    std::atomic<BOOL> m_bDuringFreeUpSpace{FALSE};
    std::atomic<ULONGLONG> m_un64FreedBytes{0};
    // The sync-now worker and the quota refresher.
    HANDLE m_hSyncNowThread = nullptr, m_hSyncNowEvent = nullptr;
    std::atomic<LONG> m_bStopSyncNow{0};
    HANDLE m_hUpdateQuotaThread = nullptr, m_hUpdateQuotaEvent = nullptr;
    std::atomic<LONG> m_bStopUpdateQuota{0};
    LONG m_lQuotaCancel = 0; // the cancel flag a refresh is given
    BOOL m_bFirstQuotaPass = TRUE;
    // A pass is asked for and not yet started.
    std::atomic<BOOL> m_bTriggerFreeUpSpace{FALSE};
    HANDLE m_hFreeUpSpaceThread = nullptr, m_hFreeUpSpaceEvent = nullptr;
    std::atomic<LONG> m_bStopFreeUpSpace{0};
    // The sessions whose placeholders are to be made, under the dialog mutex.
    std::vector<ISessionService*> m_CreateUnpinnedSessions;
    HANDLE m_hCreateUnpinnedThread = nullptr, m_hCreateUnpinnedEvent = nullptr;
    std::atomic<LONG> m_bStopCreateUnpinned{0};
    // The pin requests of the shell extension (text, request), under the dialog mutex.
    std::deque<std::pair<CString, LONGLONG>> m_PinStateQueue;
    HANDLE m_hConvertPinStateThread = nullptr, m_hConvertPinStateEvent = nullptr;
    std::atomic<LONG> m_bStopConvertPinState{0};
    HANDLE m_hArchiveLogThread = nullptr, m_hArchiveLogEvent = nullptr;
    std::atomic<LONG> m_bStopArchiveLog{0};
    // The change monitor of each pair that has one, under the dialog mutex.
    std::vector<std::pair<ISessionService*, CDirMonitor*>> m_DirMonitors;
    // The connection the setup wizard is linking (not listed yet), or null.
    std::atomic<IConnectionService*> m_pSetupConnection{nullptr};
    // The pooled engine connections to LAN peers by peer user UID, in the order they came
    // (eviction walks it), under the pool lock m_hSessionsMutex.
    std::vector<std::pair<CString, HANDLE>> m_LanConnectionPool;
    // Connections taken out of the pool while lent (LAN sync went off): each closes when its
    // transfer gives it back. Under the pool lock.
    std::vector<HANDLE> m_LanRetiredConnections;
    HANDLE m_hSessionsMutex = nullptr;
    // Requests that hold a new peer connection not pooled yet (request id, peer), and the
    // peers a GetLANConnection runs for now; under m_LanRequestLock.
    std::mutex m_LanRequestLock;
    std::map<int32_t, CString> m_ConnectingRequestMap;
    std::vector<CString> m_OpeningPeerList;
    std::atomic<LONG> m_nOpenModalCount{0};    // modal dialogs of the program now open
    std::atomic<BOOL> m_bTrayIconDirty{FALSE}; // the tray icon is to be refreshed
    int m_nBrowserMajorVersion = 0;            // 0 when unknown
    // The account the setup wizard signed in with on the account service.
    mutable std::mutex m_AccountSignInLock;
    CString m_strAccountSignIn;
    // The registry holds a connection key, loaded or not.
    BOOL HasStoredConnections() const;

    // ---- start-up (TelvaDlgStartup.cpp)
    std::unique_ptr<IMainWindowService> m_pServices;
    std::unique_ptr<IMainWindowService> MakeServices();
    // The special-character table of NAS names and their substitutes.
    std::vector<wchar_t> m_SpecialChars, m_SubstituteChars;
    // The default exclusions of every pair, lower case.
    std::vector<CString> m_arrExcludedFolders;
    std::vector<CString> m_vecExcludedFilePatterns;
    // The parent of the per-user data folder, with its trailing separator.
    CString m_strLocalAppDataParent;
    CString m_strVersion, m_strFullVersion, m_strUserAgent;
    // A downloaded installer whose signature was checked, run once the program has ended.
    CString m_strInstallerPath;
    // The cloud-files library is bound and supported.
    BOOL m_bCloudFilesSupported = FALSE;
    // The engine prompt thread and the dialogs it shows (none: no prompt thread).
    CProcessUIThread* m_pProcessUIThread = nullptr;
    IPromptDialogService* m_pPromptDialogs = nullptr;
    // The program's own windows of the shell's requests, when RegisterPromptDialogs made them.
    std::unique_ptr<IShellDialogService> m_pOwnShellDialogs;
    // The setup wizard's pages, unless some factory is registered.
    std::unique_ptr<ITelvaPageFactory> m_pOwnPageFactory;
    // The program's own dialogs, given at start-up to the prompt thread, the container and
    // the main page when nothing else was given to them.
    std::unique_ptr<CTelvaPromptDialogs> m_pOwnPromptDialogs;
    void RegisterPromptDialogs();
    HANDLE m_hPipeThread = nullptr;
    // The last stage stopped at the pipe thread; timer 3 tries it again.
    BOOL m_bPipeRetryPending = FALSE;
    BOOL m_bConnectionsStarted = FALSE;
    // No connection was enabled at the last stage: the first-run setup is due.
    BOOL m_bNoEnabledConnection = FALSE;
    // A start of a version with connections and no release note shown yet.
    BOOL m_bExistingUser = FALSE;
    BOOL m_bHeaderButtonsActive = TRUE;
    std::vector<ContactEntry> m_vecContacts;
    mutable std::recursive_mutex m_ContactsLock; // over m_vecContacts
    std::unique_ptr<CTelvaDB> m_pContactsDB;
    // The change log the first stage opened (m_pFileUpdateLog points at it).
    std::unique_ptr<CDBLog> m_pOwnFileUpdateLog;
    CTelvaContactEmailTable* m_pContactsTable = nullptr;
    BOOL m_bContactsOpen = FALSE;
    void InitStartupTexts();
    void BindCloudFiles();
    void InitTrayTip();
    void OpenChangeLog();
    void StartProcessUIThread();
    void RetryPipeThread();
    void InsertContact(const CString& address);
    BOOL m_bDestroyed = FALSE;
    void StopWorker(LPCWSTR line, HANDLE& thread, HANDLE& event, std::atomic<LONG>& stop, DWORD waitMs);
    static unsigned __stdcall CloseConnectionThread(void* parameter);
    void StartClosingConnections();
    void WaitForClosingConnections();
    void StopProcessUIThread();
    void RunCheckedInstaller();

    // ---- hydration requests of space-saving pairs (TelvaDlgFetch.cpp)

    // The worker of one request (its parameter, a FetchDataRequest): runs the session's
    // copy while the program has its main window, then closes its handle and frees it.
    static DWORD WINAPI FetchDataThreadProc(LPVOID parameter);
    // Marks the first running hydration of a listed session with the transfer key (> 0)
    // cancelled and, when one was marked, refreshes the session's status.
    void CancelFetchData(ISessionService* session, LONGLONG transferKey);

    // ---- the shell extension's pipe (TelvaDlgPipe.cpp, InstanceThread.cpp)

    // The server thread (s_pfnPipeThread's default): makes pipe instances and hands each
    // connected client to a CInstanceThread of its own, until the program exits or the
    // server is stopped.
    static unsigned __stdcall PipeThread(void* controller);
    // Starts the server thread once: TRUE when it runs (or already ran).
    BOOL StartPipeServer();
    // Ends the server and every client's threads, each wait bounded; the program's end
    // calls it before the connections go.
    void StopPipeServer();
    // The server or a client worker is to end: the program exits or the server is stopped.
    BOOL IsPipeStopping() const { return m_bExiting.load() || m_bPipeStop.load(); }
    // The pipe's name: the base name followed by the user's SID text.
    static CString GetPipeName();
    // The answers of the dispatch (each over the listed connections' pairs in order, the
    // first pair that answers ends the walk).
    int ShellGetPathSyncState(const CString& path);
    int ShellGetArchivedFolderState(const CString& path);
    BOOL ShellQueryPath(const CString& path, int* out);
    void ShellOpenVersioningPage(const CString& path);
    // Called on the pipe's workers: the main page's selection runs on this window's thread
    // (WM_TELVA_SHELL_MAIN_PAGE, then ShowNasOnMainPage).
    void ShellPostToMainPage(const CString& text);
    void ShowNasOnMainPage(const CString& nasUid);
    // A list file the extension wrote for a share link of several items.
    void ShareListFromShell(const CString& path);
    // The text of a list file the extension wrote (read, then deleted); empty, with the
    // file untouched, unless it is one of the extension's own list files (SafeShellListFile).
    CString ReadShellListFile(const CString& path, BOOL shareRead);
    static BOOL IsShellListFile(const CString& path);
    // Walks the listed connections (none that is closing) and their pairs in order until
    // `ask` answers TRUE for one; TRUE then. Once the program exits nothing is asked.
    BOOL AskListedSessions(const std::function<BOOL(ISessionService*)>& ask, BOOL checkExiting);
    // Walks the listed connections in order until `ask` answers TRUE for one; nothing is
    // asked once the program exits.
    BOOL AskListedConnections(const std::function<BOOL(IConnectionService*)>& ask);
    std::atomic<BOOL> m_bPipeStop{FALSE};
    HANDLE m_hPipeStopEvent = nullptr;
    // The clients the server handed over: each one's thread, for the stop to wait for, and
    // its pipe instance while its worker holds it open, for the stop to cut (a worker held
    // in a write to a client that reads no replies ends only so). Under the lock; a worker
    // forgets its instance under it before closing it.
    struct PipeClientEntry {
        HANDLE hThread = nullptr;
        HANDLE hPipe = nullptr;
    };
    std::mutex m_PipeClientsLock;
    std::vector<PipeClientEntry> m_PipeClientThreads;
    // A client's end: its instance is forgotten by the stop, then disconnected and closed.
    void ReleasePipeInstance(HANDLE pipe);
    BOOL IsSyncNowQueueEmpty();
    // A pin request of the shell may be queued: cloud files available, the pin worker there.
    BOOL CanQueuePinState() const;
    static CString GetHelpPageAddress();

    // ---- what the shell's commands start and post (TelvaDlgShellCommands.cpp)

    // The user-interface threads of the sharing dialogs and the camera import (each on
    // its caller's thread; nothing while one is being started).
    void ShowShareDialogForPath(const CString& path);
    void ShowShareLinkDialogForPath(const CString& path);
    void ShowCameraImport(const CString& drive, int fromMenu);
    afx_msg LRESULT OnShareFileRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShellPostToMainPage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDeleteArchived(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRestoreArchived(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShellPathCommand(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OpenNasRecycleBin(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowSmartDeleteWarningMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHelperThreadFinished(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShareThreadFinished(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShareLinkThreadFinished(WPARAM wParam, LPARAM lParam);
    // The import's copy windows: WM_USER+1535 makes and shows one (lParam) on this thread,
    // WM_USER+1504 records (wParam 1, lParam the window) or forgets the active one.
    afx_msg LRESULT OnShowCopyWindow(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnActiveCopyWindow(WPARAM wParam, LPARAM lParam);
    std::mutex m_copyWindowLock;
    HWND m_hActiveCopyWindow = nullptr;
    // The folder name of the NAS's recycle bin for the connection, and its page address.
    CString GetNasRecycleBinAddress(IConnectionService* connection);
    std::atomic<BOOL> m_bShareBusy{FALSE}, m_bShareLinkBusy{FALSE}, m_bCameraBusy{FALSE};
    std::atomic<CWinThread*> m_pShareUserUIThread{nullptr}, m_pShareFileUserUIThread{nullptr},
        m_pCameraImportUIThread{nullptr};
    // The connections of the pairs the share-link, the share-user and the import threads work
    // on (null without a pair).
    std::atomic<IConnectionService*> m_pShareFileUserConnection{nullptr}, m_pShareUserConnection{nullptr},
        m_pCameraImportConnection{nullptr};
    // Asks the import worker, the share-link and the share-user threads to close their dialogs
    // and waits for their ends, when they work for the connection (any thread when null).
    void CloseShareLinkThread(IConnectionService* connection, LPCWSTR operation);
    // The smart-delete warning is open (it is never shown twice at once).
    std::atomic<BOOL> m_bSmartWarningShowing{FALSE};

    // ---- the overlay-icon refresh thread (TelvaDlgOverlay.cpp)

    // Queues a path whose overlay changed for the thread; nothing while "UpdateOverlayIcon"
    // is 0 or no thread runs.
    void RequestOverlayRefresh(const CString& localPath, const CString& synchronizingPath,
                               const CString& localRoot, int flag, UINT connectionId, UINT sessionId);
    void RemoveOverlayRequests(UINT connectionId);
    // Starts the thread: FALSE (logged) when it cannot be made; the program runs without it.
    BOOL StartOverlayRefreshThread();
    // Ends the thread: its stop flag and event, then this thread's messages move until the
    // thread's end message has been handled.
    void StopOverlayRefreshThread();
    afx_msg LRESULT OnOverlayThreadEnded(WPARAM wParam, LPARAM lParam);
    // A pair's watchdog pass ended: wParam its outcome, lParam the session id.
    afx_msg LRESULT OnWatchDogEnded(WPARAM wParam, LPARAM lParam);
    std::mutex m_OverlayThreadLock; // guards the pointer against the requests of other threads
    std::atomic<CRefreshOverlayIconThread*> m_pRefreshOverlayIconThread{nullptr};

protected:
    // The pages follow the window's size and its showing.
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    // Starts the upgrade of the older layout on its own thread, with the thread's handle in
    // m_hUpgradeThread before it runs; the thread closes and clears the handle as its last
    // act. FALSE when it cannot start.
    virtual BOOL StartUpgradeThread();

    DECLARE_MESSAGE_MAP()

private:
    // The worker that moves LAN peer sync to another connection (a LanSyncSwitch job).
    static DWORD WINAPI SwitchLANSyncThread(LPVOID parameter);
    void SwitchLANSync(int connectionId);
    void LoadChangedFileHistory();
    // Opens (creates) a settings key below the root for writing; a failure is logged.
    bool OpenSettingsKey(CConfigKey& key, LPCWSTR name);
    void WriteSettingsDword(LPCWSTR keyName, LPCWSTR name, DWORD value, LPCWSTR failure);
    void ApplySpaceSaving(const GlobalSettingInfo& settings, UINT32 mask);
    void ApplyProxy(const GlobalSettingInfo& settings, UINT32 mask);
    CString KeyPath(LPCWSTR name) const { return m_strRegRoot + name; }
    CString ConnectionKeyPath(UINT32 connectionId) const;
    // Reads one pair key into the record; 1 when valid. With `logMissing` each missing
    // required value is logged.
    BOOL ReadFolderPairKey(const CString& regPath, FolderPairInfo* pair, BOOL logMissing, BOOL* opened);
    void DeleteKeyTree(const CString& path);
    void CloseConnectionUIThreads(IConnectionService* connection, LPCWSTR operation);
    void RemoveSyncNowRequests(IConnectionService* connection);
    // The sync-now worker still holds requests of the connection.
    BOOL HasPendingWorker(const IConnectionService* connection);
    BOOL IsRemoteWipeRunning(IConnectionService* connection);
    // Deletes a pair's information folder, shortcut and (with `customisation`) the
    // folder's customisation file, each only when it is the program's own.
    void DeletePairFiles(const FolderPairInfo& pair, BOOL customisation, LPCWSTR operation);
    // Drops the changed-file history's entries of these pairs and stores it again.
    void RemoveChangedFilesOfPairs(const std::set<UINT32>& pairs);
    void DeleteFileUpdateRecords(UINT32 connectionId);
    CString OzidHost() const;
    // The account site's sign-in page of the account region.
    CString OzidSignInPage() const;
    // Writes the legacy connection's NAS sync settings below its new key.
    void WriteLegacyConnectionSettings(const CString& connectionPath, const LegacySettingsInfo& info);
    // Deletes the legacy link, its settings values and the legacy root values.
    void RemoveLegacyLayout();
    CString NewNumberedKey(LPCWSTR tree, UINT32& cache, BOOL commit, BOOL continueAfterTaken);
    // Admission's parts: the counts of every pair; the cancel of the first listed transfer
    // of the kind above 100 MiB (true when one gave way); the notice to the tray pop-up.
    SessionJobCounters SumJobCounters();
    bool PreemptLargeTransfer(int32_t kind);
    void PostToTrayPopup(WPARAM wParam, LPARAM lParam);
    static unsigned __stdcall UpdateFileUpdateDBThread(void* parameter);
    static unsigned __stdcall ArchiveDebugLogThread(void* parameter);
    static unsigned __stdcall FreeUpSpaceThread(void* parameter);
    static unsigned __stdcall SyncNASNowWorker(void* parameter);
    static unsigned __stdcall UpdateQuotaThread(void* parameter);
    static unsigned __stdcall DeviceWipeWorker(void* parameter);
    void RemoveSyncNowEntry(UINT32 sessionId);
    static unsigned __stdcall CreateUnpinnedFileWorker(void* parameter);
    static unsigned __stdcall ConvertPinStateThread(void* parameter);
    // Timer 7, its period capped at the platform's largest.
    BOOL ArmFreeUpCheckTimer(ULONGLONG ms);
    void PostToSpaceSavingPage();
    // Waits, the thread's messages moving, until the walks over the connections that began
    // before the call have ended (a later walk no longer lists a connection taken out of
    // the list before it).
    void WaitForConnectionWalks();
    // The walks under way by the order they began, under m_WalkLock.
    std::mutex m_WalkLock;
    std::set<ULONGLONG> m_OpenWalks;
    ULONGLONG m_nNextWalk = 0;
    // The connections are about to be freed: a walk that begins from now on lists none, and
    // the walks under way are waited for.
    void EndConnectionWalks();
    std::atomic<bool> m_bConnectionWalksEnded{false};
};
