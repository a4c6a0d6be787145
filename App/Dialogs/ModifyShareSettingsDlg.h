// CModifyShareSettingsDlg: "Modify the Team Folder", where the owner of a team folder goes
// through the NAS's users page by page, one user type at a time ("Local Users", and "Domain
// Users" or one entry per directory domain), sees who is invited or joined, ticks or
// unticks users, and then applies the changes or stops sharing the folder.
//
// What the user changed is kept per user type in change maps (by exact user name, in the
// order of the changes) for the whole dialog, across pages, searches and type switches;
// Apply sends them all at once and follows the NAS's job to its end. Apply and Unshare run
// on a worker behind a please-wait window that the user cannot cancel; a failure is told in
// a message box and leaves the dialog and its changes as they were, a success is told by the
// main window's notification and ends the dialog with IDOK.
#pragma once

#include "SharePagedDlg.h"
#include "ShareManagerService.h"

#include "KestButton.h"
#include "KestComboBox.h"

#include <utility>
#include <vector>

struct ShareMemberChange;

// Ends the dialog with IDCANCEL from anywhere, a please-wait window first.
#define WM_TELVA_MODSHARE_CLOSE (WM_USER + 900)
// The user types' box is built again (lParam 1: the remembered type is chosen and loaded).
#define WM_TELVA_MODSHARE_REBUILD_TYPES WM_SHARE_REBUILD_FILTERS

// Invitation states of a member as the NAS reports them.
#define MEMBER_EVENT_WAITING 8
#define MEMBER_EVENT_DECLINED 16
#define MEMBER_EVENT_JOINED 32
#define MEMBER_EVENT_LEFT 128

class CModifyShareSettingsDlg : public CSharePagedDlg {
public:
    // The dialog's record of one user: the user's change (0 none, 1 ticked or kept ticked,
    // -1 unticked), the user-type text it was read under, and the fields the NAS gave.
    struct ShareMemberEntry {
        int nState = 0;
        CString strTypeText;
        CString strName;
        CString strDescription;
        int bTelvaUser = 1;
        int nShareMember = 0;
        int nEventID = 0;
        int nEventStatus = 0;
    };
    // A change map: user name -> record, in the order the changes came.
    using ChangeMap = std::vector<std::pair<CString, ShareMemberEntry>>;

    explicit CModifyShareSettingsDlg(CWnd* pParent = nullptr);
    ~CModifyShareSettingsDlg() override;

    void SetShareIDs(const CString& nasId, const CString& shareId) {
        m_strNasID = nasId;
        m_strShareID = shareId;
    }
    // Cleared by the sharing centre: the dialog then has no button of its own on the task bar.
    int m_bNoAppWindow = 1;

    // The changes Apply sent last.
    const std::vector<ShareMemberChange>& SentChanges() const { return m_changes; }

    // ---- what the tests read
    std::vector<CString> UserTypeTexts();
    int GetUserTypeSel() const { return m_nUserTypeSel; }
    int GetLocalUsersIndex() const { return m_nLocalUsersIndex; }
    BOOL ShowsDescription() const { return m_bShowDescription; }
    // The change map of the user type now selected (a copy; empty without one).
    ChangeMap CurrentChangeMap();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void StartLoad(int refresh) override;
    void FillPage() override;
    void FirstLoad() override;
    BOOL PrepareRefresh() override;

    afx_msg void OnUserTypeChange();
    afx_msg void OnUnshare();
    afx_msg LRESULT OnRebuildUserTypes(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCheckAll(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMemberToggled(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseRequest(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The workers' bodies: the domains, one page of members, the member update with its
    // job's progress, the end of the sharing.
    bool ReadDomains();
    void LoadDomains(int load);
    void LoadMembers(int load);
    void UpdateMemberList(int load);
    void Unshare(int load);
    // Runs a command's worker behind the please-wait window without Cancel; its result.
    int RunCommand(void (CModifyShareSettingsDlg::*work)(int));

    ChangeMap* GetCurrentChangeMap(); // the cache lock held
    static ShareMemberEntry* Find(ChangeMap& map, const CString& name);
    static void Remove(ChangeMap& map, const CString& name);
    void UpdateHeaderCheck();
    bool IsOwner(const CString& name) const { return IsCurrentUser(name) != FALSE; }
    IShareManagerService* Manager() const;
    CString SelectedTypeText();
    CString FirstPath() const { return m_Paths.empty() ? CString() : m_Paths.front(); }

    CKestComboBox m_comboUserType;
    CKestButton m_btnApply, m_btnUnshare;

    CString m_strNasID, m_strShareID;
    int m_nLocalUsersIndex = 0;
    int m_nUserTypeSel = 0;
    int m_bReloadDomains = 1;
    BOOL m_bShowDescription = FALSE;
    int m_nCommandResult = 0; // the last command worker's answer
    std::vector<ShareMemberChange> m_changes;
    // Under the cache lock: the domains, the box indexes of their entries with their NetBIOS
    // names, the entries of each box item and the change maps.
    std::vector<ShareDomainEntry> m_domains;
    std::vector<std::pair<int, CString>> m_domainIndexes;
    std::vector<std::vector<ShareMemberEntry>> m_entryLists;
    ChangeMap m_localChanges, m_domainUsersChanges;
    std::vector<std::pair<CString, ChangeMap>> m_domainChanges;
};
