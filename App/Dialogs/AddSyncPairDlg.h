// The dialog in which a user chooses or changes a folder pair: the NAS folder (in the NAS
// folder picker), the local folder (in the folder browser, checked with the local-folder
// checks), the folders left out by selective sync and space-saving mode. Its opener picks
// the mode: wizard (the setup's folder-pair page; OK only returns the values), add (the
// pair is stored and its session started) or edit (neither folder may change; OK applies a
// changed selective-sync list or space-saving mode to the running pair). The notice
// before a new pair is stored is CAddSessionNotifyDlg.
#pragma once

#include "LocalFolderChecks.h"
#include "PopupDialog.h"

#include "AfxGdi.h"
#include "Controls.h"
#include "MFCButton.h"

#include <atomic>
#include <memory>
#include <vector>

class IConnectionService;
class IMainWindowService;
class IPromptDialogService;

#define WM_TELVA_ADDPAIR_SIZE_RESULT (WM_USER + 341)

class CAddSyncPairDlg : public CTelvaPopupDlg {
public:
    explicit CAddSyncPairDlg(CWnd* pParent = nullptr);
    ~CAddSyncPairDlg() override;

    // ---- set by the opener before DoModal, read after IDOK
    LONG* m_pCancel = nullptr;
    int m_bWizard = 0;
    IConnectionService* m_pConnection = nullptr;
    std::vector<CString> m_PendingLocalFolders;
    std::vector<CString> m_PendingNasPaths;
    CString m_strLocalFolder;
    CString m_strSlaveID;
    CString m_strShareFolderPath;
    CString m_strShareSubFolderPath;
    int m_bMayChangeLocal = 0;
    int m_bMayChangeNas = 0;
    std::vector<CString> m_NotSyncFolders;
    std::vector<CString> m_SelectedFolders; // the second list selective sync returns
    int m_nPrivilege = -1;
    CString m_strShareFolderFullPath;
    CString m_strShareFolderAlias;
    int m_bReadDeletable = 0;
    int m_bLocked = 0;
    int m_bHomeFolder = 0;
    LONGLONG m_llFolderSize = -1;
    int m_bUseSpaceSaving = 1;
    int m_nSpaceSavingSetting = 0;
    // Runs selective sync (none: the choice does nothing).
    IPromptDialogService* m_pDialogs = nullptr;
    // The cloud-files library as the dialog sees it.
    FolderPairCloudFiles m_cloud = FolderPairCloudFiles::Program();

    // ---- what the tests read
    int m_nWorkersStarted = 0; // count and apply threads
    int m_nFileCountResult = -1;
    int m_nFileCountLimit = 0;

    // The lists differ in length, or a text of the earlier list is missing from the later.
    static bool IsStringListChanged(const std::vector<CString>& before, const std::vector<CString>& after);

    // The user's choices, as the dialog's buttons run them.
    void SelectNASFolder();
    void OnBnClickedAddLocalFolder();
    void SelectSelectiveSync();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;

    afx_msg void OnSpaceSavingRadio();
    afx_msg void OnCloseButton();
    afx_msg void OnNasTextClicked();
    afx_msg void OnLocalTextClicked();
    afx_msg LRESULT OnFolderSizeResult(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnClickControl(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHelpLink(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEndWaitDialog(WPARAM wParam, LPARAM lParam);
    afx_msg void OnHelpLinkClicked(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // The size query of the NAS folder: owned by the dialog until its thread was joined.
    struct SizeQuery {
        CAddSyncPairDlg* dialog = nullptr;
        CString path, slave;
        std::atomic<LONG> cancel{0};
        LONGLONG size = -1;
    };
    static unsigned __stdcall FolderSizeThread(void* param);
    static unsigned __stdcall CountNASFilesThread(void* param);
    static unsigned __stdcall ApplyPairChangesThread(void* param);
    void StartSizeQuery();
    void StopSizeQuery();
    // Runs the worker behind the wait dialog (after half a second) until it ended.
    void RunWorker(unsigned(__stdcall* proc)(void*));
    CString NasFolderPath() const; // the NAS root, the folder path and the sub-folder path
    void ShowNasFolder();
    void ShowLocalFolder();
    void ShowSize(BOOL querying);
    void ShowArrow(BOOL show);
    void SetBrowseButton(int id, BOOL enabled);
    bool IsEditMode() const { return !m_bMayChangeLocal && !m_bMayChangeNas; }
    bool SpaceSavingChosen() const;
    // Stores the new pair and starts it (add mode): FALSE when it was not made.
    BOOL StoreNewPair();
    void Layout();

    IMainWindowService* m_pMainWnd = nullptr;
    BOOL m_bNewBrowseUI = TRUE;
    DWORD m_dwNotShowNotify = 0;
    CDialog* m_pWaitDlg = nullptr;
    std::vector<CString> m_Refused;
    std::vector<CString> m_OpenedNotSyncFolders;
    int m_bOpenedUseSpaceSaving = 1;
    int m_nOpenedSpaceSavingSetting = 0;
    std::atomic<LONG> m_lStop{0};
    std::unique_ptr<SizeQuery> m_pSizeQuery;
    HANDLE m_hSizeThread = nullptr;
    // The apply thread's record.
    BOOL m_bListChanged = FALSE, m_bSpaceSavingChanged = FALSE;
    HWND m_hLocalTip = nullptr;
    CButton m_btnApply, m_btnCancel, m_radioEnable, m_radioDisable;
    CBCGPButton m_btnClose, m_btnNasIcon, m_btnLocalIcon, m_btnLocalHelp, m_btnSpaceIcon;
    CBrush m_brBand, m_brArea;
    CFont m_fontTitle, m_fontSection, m_fontText;
};

// The notice before a new pair is stored; its box stops it for good.
class CAddSessionNotifyDlg : public CTelvaPopupDlg {
public:
    explicit CAddSessionNotifyDlg(CWnd* pParent = nullptr);
    ~CAddSessionNotifyDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnCloseButton();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    CButton m_checkDontShow;
    CBCGPButton m_btnClose;
    CFont m_fontTitle, m_fontText;
};
