// CBrowseShareStatusDlg: "Sharing Status", the members of a team folder the user shares,
// page by page: each member's name, description and where the member stands with the
// invitation ("Owner", "Still waiting", "Joined", "Declined", "Left"). The sharing centre
// gives it the folder's local path, the pair, the NAS id and the share id.
#pragma once

#include "SharePagedDlg.h"
#include "ShareManagerService.h"

class CBrowseShareStatusDlg : public CSharePagedDlg {
public:
    explicit CBrowseShareStatusDlg(CWnd* pParent = nullptr);
    ~CBrowseShareStatusDlg() override;

    CString m_strNasID, m_strShareID;

    // The status text of a member's row: "Owner" for the signed-in user, nothing for a
    // user who may not use the sync service, else by the invitation's state.
    static CString StatusText(const ShareMemberEntry& member, BOOL currentUser);

protected:
    BOOL OnInitDialog() override;
    void StartLoad(int refresh) override;
    void FillPage() override;
    BOOL PrepareRefresh() override;

private:
    void LoadMembers(int load);

    // The members of the current page; the worker fills it under the cache lock.
    std::vector<ShareMemberEntry> m_members;
    BOOL m_bReload = TRUE;
};
