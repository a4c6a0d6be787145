// CManFolderPairDlg: "Manage paired folders", the folder pairs of one connection. Each row
// shows the pair's state, its NAS folder, its sync mode and its local folder, and offers
// its actions as icon cells: pause or resume, remove (after the removal's confirmation),
// edit (the add-sync-pair dialog in its edit form) and open the local folder; Add makes a
// new pair of the connection. The main page keeps the rows current while the dialog runs:
// it forwards a pair's change (WM_TELVA_MANPAIR_PAIR_CHANGED) and the dialog applies the
// pair's state to its row (UpdatePairItem).
//
// An action's controller call runs on a worker, which reports only by posting
// WM_USER+2119; the dialog waits half a second for it and then shows the please-wait window
// until that message comes. When the connection is gone by then, the dialog ends with
// IDCANCEL.
#pragma once

#include "FolderPairItem.h"
#include "FolderPairLists.h"
#include "PopupDialog.h"

#include "AfxGdi.h"
#include "CommonControls.h"
#include "MFCButton.h"

#include <memory>
#include <vector>

class IConnectionService;
class ISessionService;
class IMainWindowService;
class IPromptDialogService;

#define WM_TELVA_MANPAIR_UPDATE_LIST (WM_USER + 360)
#define WM_TELVA_MANPAIR_WORK_DONE (WM_USER + 2119)
// A pair of the connection changed its state: wParam its session id.
#define WM_TELVA_MANPAIR_PAIR_CHANGED (WM_USER + 2125)
// A cell click, run once the list has finished its own handling of the click: (row, column).
#define WM_TELVA_MANPAIR_CELL_ACTION (WM_USER + 361)

class CManFolderPairDlg : public CTelvaPopupDlg {
public:
    // The connection and the main page's stop flag stay the opener's; the dialog service
    // asks the removal's confirmation (none: nothing is removed).
    CManFolderPairDlg(IConnectionService* connection, BOOL* stopFlag, IPromptDialogService* dialogs,
                      CWnd* pParent = nullptr);
    ~CManFolderPairDlg() override;

    // Applies the current state of the row's pair to the row.
    void UpdatePairItem(int row, FolderPairItem* item);

    // The icons of the pair list, in the order of its image list.
    enum Icon {
        IconUpToDate,
        IconError,
        IconDisconnected,
        IconPaused,
        IconSyncing,
        IconWarning,
        IconEditHot,
        IconEdit,
        IconRemoveHot,
        IconRemove,
        IconPauseHot,
        IconPause,
        IconResumeHot,
        IconResume,
        IconDownloadOnly,
        IconTwoWay,
        IconCount
    };
    // The pair list's columns.
    enum { ColStatus, ColNas, ColMode, ColLocal, ColPause, ColRemove, ColEdit, ColCount };

    // ---- what the tests read
    CManageFolderPairListCtl& PairList() { return m_lstPairs; }
    int IconIndex(int icon) const { return icon >= 0 && icon < IconCount ? m_icons[icon] : -1; }
    size_t ItemCount() const { return m_Items.size(); }
    FolderPairItem* ItemAt(size_t i) const { return i < m_Items.size() ? m_Items[i].get() : nullptr; }
    BOOL IsWorking() const { return m_hWorker != nullptr; }
    BOOL IsWaiting() const { return m_pWaitDlg != nullptr; }
    HWND WaitWindow() const;
    int m_nWaitWindowsShown = 0;
    int m_nCellRedraws = 0; // cells of columns 0 and 2 redrawn by UpdatePairItem

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnAdd();
    afx_msg void OnCloseBox();
    afx_msg LRESULT OnUpdateList(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCellAction(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHoverCell(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPairChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnListItemChanging(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // What a worker is given: the action (1 remove, 2 pause, 3 resume), the pair's paths
    // and the connection; it sets the result (non-zero on success).
    struct Work {
        int result = 0;
        int mode = 0;
        IConnectionService* connection = nullptr;
        CString sharePath, subPath, localPath;
        HWND notify = nullptr;
    };
    static unsigned __stdcall PairWorker(void* param);
    // Runs the action on its worker: half a second alone, then behind the please-wait
    // window; the worker has ended when this returns.
    int RunWorker(int mode, const FolderPairItem& item);

    void BuildRows();
    void BuildItem(ISessionService* session, FolderPairItem& item) const;
    BOOL InsertFolderPairList(int row, FolderPairItem* item);
    void SetNasText(int row, const FolderPairItem& item);
    void SetModeCell(int row, FolderPairItem& item);
    // The pair's status text (into the item) and icon (kept when nothing decides it).
    void ComputeStatus(FolderPairItem& item, int& icon);
    bool HasAccess(const FolderPairItem& item) const {
        return item.m_nPrivilege != 0 && item.m_nPrivilege != -1 && item.m_bFolderReachable;
    }
    void RedrawCell(int row, int column);
    void FitColumn2();
    static void DestroyTip(HWND& tip);
    int RowOf(const FolderPairItem* item) const;
    bool ConnectionValid() const;

    void OnPauseResume(int row, FolderPairItem& item);
    void OnRemove(int row, FolderPairItem& item);
    void OnEdit(int row, FolderPairItem& item);
    void OnOpenLocal(const FolderPairItem& item);

    IConnectionService* m_pConnection = nullptr;
    BOOL* m_pStopFlag = nullptr;
    IPromptDialogService* m_pDialogs = nullptr;
    IMainWindowService* m_pMainWnd = nullptr;
    BOOL m_bConnectionValid = FALSE;
    std::vector<std::unique_ptr<FolderPairItem>> m_Items;
    CManageFolderPairListCtl m_lstPairs;
    CFolderPairTitleListCtl m_lstTitles;
    CImageList m_images, m_titleImages, m_rowHeight;
    int m_icons[IconCount] = {};
    int m_nModeColumnWidth = 0;
    HANDLE m_hWorker = nullptr;
    CDialog* m_pWaitDlg = nullptr;
    CBCGPButton m_btnCloseBox;
    CFont m_fontCaption, m_fontHeading, m_fontDescription, m_fontList;
    CBrush m_brBand;
};
