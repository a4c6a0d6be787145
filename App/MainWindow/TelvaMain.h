// CTelvaMain: the page the user sees as the program, shown by the page container as its
// main page. On the left the list of linked NAS devices (one tile per connection) with a
// small tool bar; on the right, for the connection of the selected row, the link picture
// with its state icon and text, two boxes of facts (computer, status, user, address), the
// quota strip with the folder whose quota it shows, and the information buttons.
//
// Everything runs on the main window's thread. The connections change on their own threads
// and only post messages here; the page reads their facts as copies taken under their own
// lock (ConnectionPageFacts), and ignores any connection that is no longer one of the main
// window's.
#pragma once

#include "DescriptionButton.h"
#include "DialogFontScaler.h"
#include "KestComboBox.h"
#include "MFCButton.h"
#include "NASListCtrl.h"
#include "PictureEx.h"
#include "PromptDialogs.h"
#include "SysLinkCtrl.h"
#include "TelvaPage.h"
#include "TransparentStatic.h"

#include <map>

struct ConnectionPageFacts;

// The page's user messages (lParam as noted; the connection ones name a connection by
// pointer or by id).
#define WM_TELVA_MAIN_STATE_ICON (WM_USER + 800) // wParam connection, lParam icon id
#define WM_TELVA_MAIN_FIRST_ATTEMPT (WM_USER + 2121)
#define WM_TELVA_MAIN_REBUILD (WM_USER + 2129)
#define WM_TELVA_MAIN_DETAILS (WM_USER + 2130)
#define WM_TELVA_MAIN_REFRESH_ROW (WM_USER + 2131)
#define WM_TELVA_MAIN_ADDED (WM_USER + 2132)
#define WM_TELVA_MAIN_QUOTA (WM_USER + 2133)
#define WM_TELVA_MAIN_VOLUME_DONE (WM_USER + 2134)
#define WM_TELVA_MAIN_EDIT_CONNECTION (WM_USER + 2135)
#define WM_TELVA_MAIN_SYNC_ERROR_ICON (WM_USER + 2153)
#define WM_TELVA_MAIN_TUNNEL (WM_USER + 2156)
#define WM_TELVA_MAIN_SHOW_SYNC_ERRORS (WM_USER + 1537)
#define WM_TELVA_MAIN_RECONNECT (WM_USER + 1529)
#define WM_TELVA_MAIN_SYNC_NOW (WM_USER + 1522)
#define WM_TELVA_MAIN_CHECK_FOLDERS (WM_USER + 1538)
#define WM_TELVA_MAIN_FOLDER_PAIRS (WM_USER + 2148)
// A pair changed its state (the pair's connection id, its session id); the paired-folder
// manager gets the same message with the session id.
#define WM_TELVA_MAIN_PAIR_CHANGED (WM_USER + 2125)
#define WM_TELVA_MAIN_SCROLLED (WM_USER + 1040)
#define WM_TELVA_MAIN_REMOVED (WM_USER + 2171) // lParam the removed connection (not to be used)
#define WM_TELVA_MAIN_WORK_DONE (WM_USER + 2119)
#define WM_TELVA_MAIN_PAUSE_CONNECTION (WM_USER + 1516) // to the main window: wParam 1 resume, 0 pause

// The main page's menu commands.
#define TELVA_MAIN_MENU_PAUSE 160
#define TELVA_MAIN_MENU_RESUME 161
#define TELVA_MAIN_MENU_PAUSE_ALL 572
#define TELVA_MAIN_MENU_RESUME_ALL 610
#define TELVA_MAIN_MENU_REMOVE 578
#define TELVA_MAIN_MENU_SYNC_NOW 580

// The relay tunnel's local end, and how the page names it.
#define TELVA_MAIN_RELAY_ADDRESS L"127.0.0.1"
#define TELVA_MAIN_RELAY_NAME L"deVezaredoz Link"
// The home sync folder, which the folder combo prefers after the stored folder.
#define TELVA_MAIN_HOME_FOLDER L"/home/.Telva"

class CTelvaMain : public CTelvaPage {
    DECLARE_DYNAMIC(CTelvaMain)
public:
    CTelvaMain();
    ~CTelvaMain() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void HidePopupWindows() override;

    // ---- the list (rows, state image, rebuild, selection)
    int AddConnectionRow(IConnectionService* connection);
    void RefreshConnectionRow(UINT connectionId);
    void RebuildConnectionList();
    int GetStateImage(IConnectionService* connection);
    void ClearDetails();
    // The list's address text of a connection.
    static CString ListAddressText(const ConnectionPageFacts& f);

    // ---- the detail pane, quota strip and folder combo
    void UpdateConnectionDetails(UINT connectionId);
    void FormatConnectionAddress(IConnectionService* connection, BOOL connected);
    void UpdateQuota();
    void LayoutQuotaRow();
    void PlaceAfter(UINT nID, int& x, BOOL bFixed);
    void RefreshPairCombo(IConnectionService* connection);
    void SyncPairCombo(IConnectionService* connection);
    BOOL SelectConnection(IConnectionService* connection);
    void RefreshSyncErrorIcon();
    void OnShowDetails();
    // The pane's address text of a connection.
    static CString PaneAddressText(const ConnectionPageFacts& f);
    // The state icon of a status kind and its warning.
    static int StateIconOf(int statusKind, UINT maxFileListCount);

    // The connection of the current row when it is still one of the main window's, else null.
    IConnectionService* CurrentValidConnection() const;

    // ---- members
    CNASListCtrl m_lstNAS;
    IConnectionService* m_pCurConnection = nullptr;
    int m_nQuotaLegendIcon = 0;
    DialogFontScaler m_dlgScaler;
    CBCGPButton m_btnAddNAS, m_btnActions, m_btnLogCenter;
    CDescriptionButton m_btnEdit, m_btnTest, m_btnMore, m_btnNASSettings, m_btnOpenFolder;
    CBCGPButton m_btnSep1, m_btnSep2, m_btnSep3, m_btnSep4;
    CKestComboBox m_cbFolder;
    std::map<int, CString> m_mapOpenFolder;
    CDescriptionButton m_btnSmartDelete, m_btnFileUpdate, m_btnSharing, m_btnWebBrowse, m_btnRecycleBin,
        m_btnFolderPairs, m_btnSyncErrors;
    CBCGPButton m_btnUsedLegend, m_btnFreeLegend;
    CDescriptionButton m_btnFolderIcon;
    CBCGPButton m_btnRefreshQuota, m_btnDetails;
    CRect m_rcStateText, m_rcQuotaText, m_rcInitClient;
    BOOL m_bActionsMenuOpen = FALSE;
    BOOL m_bInitialized = FALSE;
    CTransparentStatic m_stcUserLabel, m_stcUser, m_stcPC, m_stcPCLabel, m_stcAddressLabel, m_stcAddress,
        m_stcAddressLine2, m_stcStatusLine2, m_stcStatus, m_stcStatusLabel;
    CTransparentProgressCtrl m_barQuota;
    CBrush m_brBox;
    CString m_strStateTip;
    CDescriptionButton m_btnPicLocal, m_btnPicNAS, m_btnLinkLeft, m_btnLinkRight;
    CPictureEx m_picBusy;
    CStatic m_stcStateIcon;
    CTransparentStatic m_stcStateText, m_stcDivider, m_stcListLine, m_stcToolLine1, m_stcToolLine2,
        m_stcToolLine3, m_stcLeftBox, m_stcRightBox;
    CStatic m_stcQuotaFrame;
    CFont m_fontTitle;
    int m_nStateIcon = 0;
    CSysLinkCtrl m_lnkDetails;
    int m_nSyncErrorIcon = 833;
    // The page asks the main window for its periodic refreshes (timer 9): while its
    // sync-error window is open.
    BOOL m_bRefreshAsked = FALSE;
    // The details balloon (shown through the program's dialogs) and the sharing centre.
    DetailsBalloonPrompt m_dlgHelp;
    IPromptDialogService* m_pDialogs = nullptr;
    ConnectionDialogPrompt* m_pPairsPrompt = nullptr; // the paired-folder manager while it runs
    // The stop flag of the folder checks the page starts: set when the page goes.
    LONG m_lStop = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnDestroy();
    afx_msg void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnToolTipText(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnFolderChanged();
    afx_msg void OnDetailsClicked();
    afx_msg LRESULT OnStateIcon(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFirstAttempt(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRebuild(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDetails(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTunnel(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRefreshRow(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAdded(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnQuota(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnVolumeDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncErrorIcon(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowSyncErrors(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBadgeClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEditConnection(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFolderPairs(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPairChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnReconnect(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncNow(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCheckFolders(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShown(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnScrolled(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBoxErased(WPARAM wParam, LPARAM lParam);
    // The commands (TelvaMainCommands.cpp).
    afx_msg void OnAddNAS();
    afx_msg void OnAddMenu();
    afx_msg void OnLogCenter();
    afx_msg void OnConnectionMenu();
    afx_msg void OnNASSettings();
    afx_msg void OnTestConnection();
    afx_msg void OnEditConnectionClicked();
    afx_msg void OnFileUpdateCenter();
    afx_msg void OnSharingCenter();
    afx_msg void OnOpenRecycleBin();
    afx_msg void OnViewDorviMan();
    afx_msg void OnRefreshQuota();
    afx_msg void OnStateIconClick();
    afx_msg void OnOpenFolder();
    afx_msg void OnSyncErrors();
    afx_msg void OnManageFolderPairs();
    afx_msg void OnSmartDelete();
    afx_msg LRESULT OnRowRightClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMenuCommand(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRemoved(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

public:
    // The wait dialog of a removal that takes long, while it runs.
    CDialog* m_pWaitDlg = nullptr;
    // The volume refresh the quota button started, until the page goes.
    HANDLE m_hVolumeThread = nullptr;

private:
    // The connection menu of a connection, anchored (flag 8) or at the cursor (null).
    void OpenConnectionMenu(IConnectionService* connection, const POINT* anchor, UINT flags);
    // Runs a connection's dialog modally with the main window's open-box count raised.
    INT_PTR RunConnectionDialog(ConnectionDialogPrompt& prompt);
    INT_PTR RunConnectionDialog(int kind, IConnectionService* connection);
    void RemoveConnection(IConnectionService* connection);

    // The row's connection, or null.
    IConnectionService* RowConnection(int row) const;
    // The row of a valid connection, -1 when none has it.
    int RowOf(const IConnectionService* connection) const;
    // The connection is one of the main window's.
    static BOOL IsValid(const IConnectionService* connection);
    // Selects and focuses a row (the list's item change follows).
    void SelectRow(int row);
    // Sets a control's text when it differs from the shown one: TRUE when it changed.
    BOOL SetTextIfChanged(UINT nID, const CString& text);
    void EnableControl(UINT nID, BOOL enable);
    void ShowControl(UINT nID, BOOL show);
    void Invalidate(UINT nID, BOOL erase = TRUE);
    void KeepFramesBelow();
    // The screen's LOGPIXELSX, -1 when it cannot be read.
    static int ScreenDpi();
    // An icon of the program's resources at a size of pixels.
    static HICON LoadIconSized(UINT id, int cx, int cy);
    // One icon of the program's resources as all three pictures of a button.
    static void SetButtonIcon(CBCGPButton& button, UINT icon, int cx, int cy);
    // The legend icon of the used space, set when it differs.
    void SetUsedLegend(int icon);
};
