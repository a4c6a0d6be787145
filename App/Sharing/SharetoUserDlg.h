// CSharetoUserDlg: "Share with Users", where the user ticks the NAS users to share a folder
// with. The filter list offers the local users, one entry per domain the NAS trusts (or all
// domain users), and the users of the chosen filter come page by page from the NAS. What
// the user ticks is kept per filter across pages, searches and refreshes until Apply, which
// turns the folder into a team folder shared with those users (ShareToUser, on a worker):
// the NAS's job is followed to its end, the share id read back and the folder marked; a
// share left half made is taken back.
#pragma once

#include "SharePagedDlg.h"
#include "ShareManagerService.h"

#include <map>
#include <string>

// One user row: ticked, name, the filter text it came from, description, and whether the
// user may use the sync service.
struct ShareUserItem {
    int bChecked = 0;
    CString strName;
    CString strLabel;
    CString strDescription;
    int bTelvaUser = 1;
};

class CSharetoUserDlg;

// What Apply hands its worker (on Apply's stack until the worker has ended).
struct ShareToUserParam {
    int bSuccess = 0;
    int nShareErrorCode = 0;
    CString strError;
    std::vector<CString> Names;
    CSharetoUserDlg* pDialog = nullptr;
};

class CSharetoUserDlg : public CSharePagedDlg {
public:
    using Selection = std::map<std::wstring, ShareUserItem>;

    CSharetoUserDlg(const std::vector<CString>& paths, ISessionService* session, CWnd* pParent = nullptr);
    ~CSharetoUserDlg() override;

    // The share of the folder with the names (the worker's body): success, the NAS's share
    // error code and the message of a failure in the record.
    static unsigned ShareToUser(ShareToUserParam* param);

    // For tests: the filter list's texts, the names chosen under every filter (as Apply
    // takes them) and the local position.
    std::vector<CString> FilterTexts();
    std::vector<CString> ChosenNames();
    int GetLocalPosition() const { return m_nLocalPos; }
    int GetSelectedPosition() const { return m_nSelectedPos; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void EndPopup(INT_PTR result) override;
    void StartLoad(int refresh) override;
    void FillPage() override;
    void FirstLoad() override;
    BOOL PrepareRefresh() override;

    afx_msg void OnFilterChange();
    afx_msg LRESULT OnRebuildFilterList(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCheckAll(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUserCheckChanged(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The worker's steps: the domains (while they are still to be read), then one page.
    bool ReadDomains();
    void LoadDomains(int load);
    void LoadUsers(int load);
    // The selection of a filter position (the cache lock held); null when there is none.
    Selection* SelectionFor(int position);
    void UpdateHeaderCheck();
    // Rows whose box can be ticked: not the signed-in user, and a user of the sync service.
    BOOL IsChoosable(const ShareUserItem& item) const;
    // The filter the user shares from, as the connection remembers it: its type (1 local,
    // 2 domain users, 3 a domain) and the domain's NetBIOS name.
    void SelectedFilterChoice(int& type, CString& text);

    CKestComboBox m_comboFilter;
    CKestButton m_btnApply;

    int m_nLocalPos = -1;
    int m_nSelectedPos = -1;
    int m_bNeedDomainInfo = 1;
    BOOL m_bDescriptionColumn = FALSE;
    // Under the cache lock: the domains, the filter positions of their entries, the users of
    // each filter position's page and the choices.
    std::vector<ShareDomainEntry> m_domains;
    std::vector<std::pair<int, CString>> m_domainPositions;
    std::vector<std::vector<ShareUserItem>> m_caches;
    Selection m_localSelection, m_domainUsersSelection;
    std::map<std::wstring, Selection> m_domainSelections;
};
