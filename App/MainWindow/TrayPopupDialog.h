// CTrayPopupDialog: the small window that opens beside the tray icon. Under a header with
// the product's pictures and a menu button it has two tabs: the synchronizing files, with
// a status line (an icon or an animation and one line that tells the overall sync state)
// above the list of transfers, and the recently changed files. A row of buttons at the
// bottom opens the main window, a paired folder, the settings, the NAS's web file manager,
// the sync-error centre and the device import. It hides as soon as it loses activation,
// unless one of its menus is open.
//
// The tray window makes it once, hidden, when it is created, places and shows it on a
// click, and destroys it with itself; the pop-up then deletes itself and clears the tray
// window's pointer to it. Everything it shows belongs to the main window, which it reads
// through the main window's services (TelvaGetMainWindow) and which tells it of changes by
// posting messages: WM_TELVA_TRAY_STATUS after every tray-state change,
// WM_TELVA_TRAY_SYNCING_FILES when a transfer starts, moves on or ends, and, while the
// recent tab is shown, WM_TELVA_TRAY_RECENT_FILES when the recent files change (lParam 0)
// or a pair changes its state (its session id in lParam).
//
// The class is split by concern: the window, its tabs, status line and buttons
// (TrayPopupDialog.cpp), its menus (TrayPopupMenus.cpp) and the rows of its two lists
// (TrayPopupFileLists.cpp).
#pragma once

#include "ChangedFileListCtrl.h"
#include "DialogFontScaler.h"
#include "HoverStatic.h"
#include "LineStaticCtrl.h"
#include "PictureEx.h"
#include "SyncingFileListCtrl.h"
#include "ToolTipStatic.h"
#include "TransferItem.h"

#include "Afx.h"
#include "ImageList.h"
#include "MFCButton.h"

#include <map>
#include <vector>

class CTelvaMenuDlg;
class CTrayDialog;
class IConnectionService;

#define WM_TELVA_TRAY_RECENT_FILES (WM_USER + 2900)
#define WM_TELVA_TRAY_SYNCING_FILES (WM_USER + 2901)
#define WM_TELVA_TRAY_STATUS (WM_USER + 2902)
// To the main window: open the sync-error centre of the connection whose id is in lParam;
// show the import window's progress.
#define WM_TELVA_OPEN_SYNC_ERRORS (WM_USER + 1537)
#define WM_TELVA_SHOW_IMPORT_PROGRESS (WM_USER + 1528)

// The pop-up's tabs.
#define TRAY_TAB_NONE 0
#define TRAY_TAB_RECENT 1
#define TRAY_TAB_SYNCING 2

// What the status line shows.
#define TRAY_STATUS_IDLE 0 // disconnected, starting or waiting
#define TRAY_STATUS_CONNECTING 1
#define TRAY_STATUS_PAUSED 2
#define TRAY_STATUS_ERROR 4
#define TRAY_STATUS_SYNCING 5
#define TRAY_STATUS_UP_TO_DATE 6

// The main window's tray states the status line tells apart.
#define TELVA_TRAY_STATE_SYNCING 1
#define TELVA_TRAY_STATE_ERROR 2
#define TELVA_TRAY_STATE_DONE 3
#define TELVA_TRAY_STATE_PAUSED 5

// The main menu's commands (their texts are the strings of the same ids), and the update
// mark's command.
#define TRAY_MENU_IMPORT_PROGRESS 193
#define TRAY_MENU_PAUSE_ALL 572
#define TRAY_MENU_RESUME_ALL 610
#define TRAY_MENU_HELP 617
#define TRAY_MENU_CHECK_UPDATES 567
#define TRAY_MENU_EXIT 117
#define TRAY_MENU_UPDATE_MARK 711

// The file kinds of the lists' icons, in the order their icons are added.
enum TrayFileKind {
    kFileOther,
    kFileImage,
    kFileVideo,
    kFileAudio,
    kFileWord,
    kFilePowerPoint,
    kFileExcel,
    kFileKinds
};

class CTrayPopupDialog : public CDialog {
public:
    // The tray window that makes it, told before the window is created.
    explicit CTrayPopupDialog(CTrayDialog* owner);
    ~CTrayPopupDialog() override;

    BOOL OnInitDialog() override;

    // ---- the status line and the tabs (TrayPopupDialog.cpp)

    // Decides the status kind, text and icon or animation; nothing unless the
    // synchronizing tab is current. Answers 0 (it also handles WM_TELVA_TRAY_STATUS).
    LRESULT UpdateStatusLine(WPARAM wParam = 0, LPARAM lParam = 0);
    afx_msg void OnShowSyncingFiles();
    afx_msg void OnShowRecentFiles();

    // ---- the rows of the lists (TrayPopupFileLists.cpp)

    // WM_TELVA_TRAY_RECENT_FILES: a session id enables or disables that pair's share
    // buttons; 0 or less rebuilds the list. Answers 0.
    afx_msg LRESULT OnRefreshRecentFiles(WPARAM wParam, LPARAM lParam);
    // WM_TELVA_TRAY_SYNCING_FILES: a transfer's key updates its row while the main window
    // still lists it; anything else (0 among them) rebuilds the list. Answers 0.
    afx_msg LRESULT OnRefreshSyncingFiles(WPARAM wParam, LPARAM lParam);
    // "Just now", "15 seconds ago", "1 hour ago"... for a moment in the past (UTC).
    static CString FormatElapsedTime(const FILETIME& time);
    // "Uploading", or the direction, speed and the time left rounded up to minutes.
    CString FormatTransferStatus(const TransferItem* item) const;
    // The list icon of a path's file kind, matched by name with letter case.
    int GetFileKindIcon(const CString& path) const;
    // The text whole, or cut with "..." once it takes 35 scaled bytes or more in the
    // thread's ANSI code page (a double-byte character counts twice).
    static CString CutDisplayText(const CString& text);

    // ---- members

    CTrayDialog* m_pOwner = nullptr;
    // Set once the window exists: from then on the window's end deletes the object.
    BOOL m_bAutoDelete = FALSE;
    int m_nCurrentTab = TRAY_TAB_NONE;
    BOOL m_bHover = FALSE; // the status icon shows the action a click would take
    int m_nStatusKind = TRAY_STATUS_IDLE;
    CPictureEx m_animation;
    CLineStaticCtrl m_separator;
    CBCGPButton m_btnMenu, m_btnFolder, m_btnMain, m_btnTitle, m_btnLogo, m_btnSettings, m_btnWebFiles,
        m_btnSyncErrors, m_btnImport, m_btnSyncingTab, m_btnRecentTab;
    CHoverStatic m_statusIcon;
    CToolTipStatic m_statusText;
    DialogFontScaler m_fontScaler;
    CString m_strUploading, m_strDownloading, m_strHoursMinutesLeft, m_strHoursLeft, m_strMinutesLeft;
    CBitmap m_bmpBack;
    // The file kinds' name patterns, their icons in the image list (-1 until loaded).
    std::vector<CString> m_FilePatterns[kFileKinds];
    int m_nFileKindIcons[kFileKinds] = {-1, -1, -1, -1, -1, -1, -1};
    CImageList m_imageList;
    CSyncingFileListCtrl m_syncingList;
    CChangedFileListCtrl m_recentList;
    // Menu command -> local folder; connection id -> display name (web and error menus).
    std::map<int, CString> m_FolderMap, m_WebMap, m_ErrorMap;
    CFont m_font;
    CBrush m_brWhite;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}

    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnOpenMainWindow();
    afx_msg void OnPreferences();
    afx_msg void OnDeviceImport();
    afx_msg void OnStatusCommand() {}
    afx_msg LRESULT OnStatusHover(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStatusLeave(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStatusClick(WPARAM wParam, LPARAM lParam);
    // The menus (TrayPopupMenus.cpp).
    afx_msg void OnMainMenu();
    afx_msg void OnOpenFolderMenu();
    afx_msg void OnViewInBrowserMenu();
    afx_msg void OnSyncErrorMenu();
    afx_msg LRESULT OnItemClick(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void SetUpButtons(double scale);
    void ArrangeControls();
    void ColourTabs(int selected);
    void ShowStatusIcon(UINT iconId, int size);
    void ShowAnimation();
    // Brings the main window (the tray window) up, centred and focused, with the
    // quick-start guide when it was never completed.
    void RaiseMainWindow();
    // The list setup, the pattern lists and the freeing of the rows.
    void PrepareLists(double scale);
    void LoadFilePatterns();
    void ClearRecentRows();
    void ClearSyncingRows();
    // Opens a menu of the map's connections or folders above the button; FALSE when it has
    // no items or cannot be made.
    BOOL PopupMapMenu(CTelvaMenuDlg* menu, int buttonId, std::map<int, CString>& map);
    // Opens the menu at the anchor as the pop-up's one open menu; an empty menu, or one
    // that cannot be made, is deleted (FALSE).
    BOOL OpenMenu(CTelvaMenuDlg* menu, UINT flags, POINT anchor, LPARAM value);
    // The web file manager of the connection with that id; TRUE when the browser was asked.
    BOOL OpenWebFileManager(UINT connectionId);
};

// The address of the NAS's web file manager at a folder: the folder percent-encoded as UTF-8
// ("/" and "@" kept) after the base address with a final "/" added; empty unless the base address
// is http or https, since the shell would run any other kind of address.
CString BuildWebFileManagerUrl(CString baseAddress, const CString& folder);

// The NAS's web pages are usable only while the engine gives the connection's login a web
// session: FALSE without an engine connection, on a refusal or with an empty session.
BOOL HasNasWebSession(IConnectionService* connection, LONG* cancel);
// The NAS's web file manager in the browser at the connection's home sync folder, or at its
// first pair's NAS folder when no pair has that one; FALSE when nothing opened.
BOOL OpenNasWebFileManager(IConnectionService* connection, LONG* cancel, HWND owner);
// The folder of the NAS's network recycle bin by the NAS's version: versions up to 4.2 keep
// it in "telvaRecycle", newer ones (and a NAS whose version is not known) in "@Recycle".
CString NasRecycleBinFolder(const CString& version);
// The web file manager's page of a folder in the browser; FALSE (and nothing opened) unless
// the base address is a web address.
BOOL OpenNasWebPage(const CString& base, const CString& folder, HWND owner);
