// CPolicySettingDlg: the "Policy" page of a connection's NAS settings: the conflict policy,
// the sharing policy the NAS keeps for the user, picture thumbnails and the names with
// special characters (shown only where the NAS supports them), with the file-filter dialog
// and the list of special-character files. The page holds the user's choices; the page
// container's save compares them with the connection's values. Turning the special
// characters off asks first, since it removes their local copies.
//
// The user's sharing policy is asked of the NAS by a worker when the page opens; its
// combo box stays greyed until the answer comes, and a wait of more than a second shows
// "Waiting..." with Cancel. The worker shares its cancel flag and its answer with the page
// by ownership: a worker still asking when the page goes (after a 2-second wait) finds its
// page gone and drops the answer.
#pragma once

#include "KestButton.h"
#include "KestComboBox.h"
#include "LineStaticCtrl.h"
#include "SettingsPageSupport.h"

#include "MFCButton.h"

#include <atomic>
#include <memory>
#include <mutex>

class IConnectionService;

// Posted to itself: start the user-policy query (once per page).
#define WM_TELVA_POLICY_QUERY (WM_USER + 2400)
// Posted by the query's worker: wParam 1 when the NAS answered, lParam the policy.
#define WM_TELVA_POLICY_QUERY_DONE (WM_USER + 2401)

class CPolicySettingDlg : public CTelvaBaseSettingPage {
public:
    explicit CPolicySettingDlg(CWnd* pParent = nullptr);
    ~CPolicySettingDlg() override;

    IConnectionService* m_pConnection = nullptr;

    // ---- what the container's save reads
    IConnectionService* GetPageConnection() const override { return m_pConnection; }
    int GetChosenConflictPolicy() const override { return m_nConflictPolicy; }
    // The sharing entry counts only once the user chose another one.
    BOOL IsSharingPolicyShown() const override { return m_bSharingChanged; }
    void GetSharingPolicyItems(int& item16, int& item64, int& item32) const override {
        item16 = m_nNotifyIndex;
        item64 = m_nAcceptIndex;
        item32 = m_nRejectIndex;
    }

    // The markers of the maker's entry-level models, which make thumbnails here by default.
    static constexpr const wchar_t* kEntryLevelMarkers[2] = {L"20", L"vle"};
    // The timer that shows the query's wait dialog, and its delay.
    static constexpr UINT_PTR kQueryWaitTimer = 0x7000;
    static constexpr UINT kQueryWaitMs = 1000;
    static constexpr DWORD kQueryJoinMs = 2000;

    // What the query's worker and the page share: the worker keeps it alive as long as it
    // runs, whatever became of the page.
    struct QueryState {
        std::mutex lock;
        HWND hPage = nullptr; // null once the page is gone
        IConnectionService* pConnection = nullptr;
        LONG nCancel = 0; // read by the sharing manager between its attempts
    };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override { PostCancel(); }

    afx_msg void OnConflictChanged();
    afx_msg void OnSharingChanged();
    afx_msg void OnCheckClicked();
    afx_msg void OnFilterSettings();
    afx_msg void OnSpecialCharList();
    afx_msg LRESULT OnStartQuery(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnQueryDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    static unsigned __stdcall UserPolicyThreadProc(void* param);
    BOOL IsValid() const;
    // The confirmation before the special characters go off: FALSE stops the save.
    BOOL ConfirmSave();
    void Layout();
    int PolicyOfText(const CString& text) const;

    BOOL m_bValid = FALSE;
    int m_nConflictPolicy = 0;
    int m_nSharingIndex = -1, m_nAcceptIndex = -1, m_nRejectIndex = -1, m_nNotifyIndex = -1;
    BOOL m_bSharingChanged = FALSE;

    std::shared_ptr<QueryState> m_query;
    HANDLE m_hQueryThread = nullptr;
    BOOL m_bQueryStarted = FALSE;
    CDialog* m_pWaitDlg = nullptr;
    // Cleared when the page object goes: the wait dialog's loop may outlive it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    CKestButton m_btnOK, m_btnApply, m_btnCancel, m_btnFilter, m_btnSpecialList;
    CKestComboBox m_comboConflict, m_comboSharing;
    CMFCButton m_btnBack, m_btnThumbnailHelp, m_btnSpecialHelp;
    CLineStaticCtrl m_lineSeparator;
    telvasettings::PageFonts m_fonts;
};
