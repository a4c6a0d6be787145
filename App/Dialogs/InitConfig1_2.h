// The setup wizard's last page: the folder pairs the new connection starts with. It pairs
// the user's home sync folder on the NAS with a default local folder and lets the user add,
// edit and remove pairs. Nothing is stored while the page is open; when the wizard
// finishes the pairs go with the connection to the controller, which stores them and
// starts their sessions.
#pragma once

#include "FolderPairItem.h"
#include "FolderPairLists.h"
#include "SetupPageService.h"
#include "TelvaPage.h"

#include "AfxGdi.h"
#include "ImageList.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class IConnectionService;
class IPromptDialogService;

#define WM_TELVA_INIT2_UPDATE_LIST (WM_USER + 360)
#define WM_TELVA_INIT2_SIZE_RESULT (WM_USER + 361)
#define WM_TELVA_INIT2_FIT_COLUMNS (WM_USER + 362)
#define WM_TELVA_INIT2_CHECK_LIMIT (WM_USER + 363)

class CInitConfig1_2 : public CTelvaPage, public ISetupFolderPairsPage {
public:
    explicit CInitConfig1_2(CTelvaPageDlg* container);
    ~CInitConfig1_2() override;

    BOOL OnWizardFinish() override;
    int GetBackPageId() override;
    void ClearFolderPairs() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The page's pairs, in list order; all of them chosen.
    std::vector<FolderPairItem*> m_Items;
    CInitManageFolderPairListCtl m_lstPairs;
    CFolderPairTitleListCtl m_lstTitles;
    // The size queries running now.
    size_t RunningSizeQueries();
    // How many size queries were started (a refill asks each size again).
    std::atomic<int> m_nSizeQueries{0};
    int m_nListRefills = 0;

    // The page's actions, as its buttons and list run them.
    afx_msg void OnAddFolderPair();
    afx_msg void OnFinish();
    void OnFolderPairCellClick(int row, int column);

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnBack();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnUpdateList(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFolderSizeResult(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT FitListColumns(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT CheckFolderPairLimit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHoverCell(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListClick(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    struct SizeRecord {
        CInitConfig1_2* page = nullptr;
        HANDLE hThread = nullptr;
        CString nasPath, subPath, nodeId;
        std::atomic<LONG> cancel{0};
        LONGLONG size = -1;
    };
    static unsigned __stdcall FolderSizeThread(void* param);
    void StartSizeQuery(const FolderPairItem& item);
    void StopFolderSizeThreads();
    BOOL InsertFolderPairList(int row, FolderPairItem* item);
    void SetRowTexts(int row, const FolderPairItem& item);
    void FreeItems();
    // The limit check: TRUE when the user goes on (or no warning was due).
    BOOL AskFolderPairLimit();
    void PostToContainer(UINT command);
    void UpdateFinishButton();
    void LayoutControls();
    IPromptDialogService* Dialogs() const;
    bool Cancelled() const { return __atomic_load_n(&m_bCancelled, __ATOMIC_ACQUIRE) != 0; }

    std::vector<CString> m_Refused;
    std::mutex m_sizeLock;
    std::vector<std::unique_ptr<SizeRecord>> m_SizeRecords;
    CImageList m_images, m_rowHeight, m_titleImages;
    int m_nIconReadOnly = -1, m_nIconTwoWay = -1, m_nIconRemove = -1, m_nIconRemoveHot = -1, m_nIconEdit = -1,
        m_nIconEditHot = -1;
    CFont m_fontTitle, m_fontDescription;
    BOOL m_bLaidOut = FALSE;
};
