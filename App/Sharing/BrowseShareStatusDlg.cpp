#include "BrowseShareStatusDlg.h"

#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareUsersResource.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"

using namespace telvaprompt;

namespace {

// The NAS has not answered in time: asked again after this pause.
constexpr DWORD kTimeOutPauseMs = 500;
constexpr DWORD kFirstWaitMs = 100;

} // namespace

CBrowseShareStatusDlg::CBrowseShareStatusDlg(CWnd* pParent) : CSharePagedDlg(IDD_SHARE_STATUS, pParent) {}

CBrowseShareStatusDlg::~CBrowseShareStatusDlg() = default;

CString CBrowseShareStatusDlg::StatusText(const ShareMemberEntry& member, BOOL currentUser) {
    if (currentUser)
        return TelvaLoadString(IDS_SHARE_OWNER);
    if (member.bTelvaUser == 0)
        return CString();
    switch (member.nEventStatus) {
    case 8:
        return TelvaLoadString(IDS_SHARE_STILL_WAITING);
    case 32:
        return TelvaLoadString(IDS_SHARE_JOINED);
    case 16:
        return TelvaLoadString(IDS_SHARE_DECLINED);
    case 128:
        return TelvaLoadString(IDS_SHARE_LEFT);
    default:
        return CString();
    }
}

BOOL CBrowseShareStatusDlg::OnInitDialog() {
    CSharePagedDlg::OnInitDialog();
    CRect client;
    m_list.GetClientRect(&client);
    const double s = static_cast<double>(Scaled(1000)) / 1000.0;
    const int nameWidth = Scaled(238), descriptionWidth = Scaled(154);
    const int bar = ::GetSystemMetrics(SM_CXVSCROLL);
    const int rest = client.Width() - (nameWidth + 2) - (descriptionWidth + 2) - bar;
    const int statusWidth =
        rest > 154 - bar ? rest / (154 - bar) * 154 - bar : static_cast<int>(154 * s) - bar;
    m_list.InsertColumn(0, TelvaLoadString(IDS_COLUMN_USER_NAME), nameWidth, ListCtrlEx::CellText,
                        LVCFMT_LEFT, 0);
    m_list.InsertColumn(1, TelvaLoadString(IDS_SHARE_COLUMN_DESCRIPTION), descriptionWidth,
                        ListCtrlEx::CellText, LVCFMT_LEFT, 1);
    m_list.InsertColumn(2, TelvaLoadString(IDS_SHARE_COLUMN_STATUS),
                        statusWidth > 0 ? statusWidth : Scaled(154), ListCtrlEx::CellText, LVCFMT_LEFT, 2);
    m_bReload = TRUE;
    PostMessage(WM_SHARE_FIRST_LOAD);
    CenterWindow();
    ::SetForegroundWindow(m_hWnd);
    return TRUE;
}

BOOL CBrowseShareStatusDlg::PrepareRefresh() {
    m_bReload = TRUE;
    return TRUE;
}

void CBrowseShareStatusDlg::StartLoad(int refresh) {
    m_nRefresh = refresh;
    RunLoad([this](int load) { LoadMembers(load); }, kFirstWaitMs);
    m_nRefresh = 0;
}

void CBrowseShareStatusDlg::LoadMembers(int load) {
    if (m_bReload) {
        if (Aborted() || UserCancelled()) {
            PostLoadEnd(load, FALSE);
            return;
        }
        m_bReload = FALSE;
    }
    {
        std::lock_guard guard(m_cacheLock);
        m_members.clear();
    }
    // A pair that went while the dialog is open is asked nothing.
    IConnectionService* connection = SessionValid() ? Connection() : nullptr;
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    int total = 0;
    if (manager && m_nPage > 0) {
        int lower = m_nPageSize * (m_nPage - 1);
        int upper = m_nPageSize * m_nPage;
        int fetched = 0;
        const BOOL allUsers = connection->IsSupportSyncServer402();
        for (;;) {
            std::vector<ShareMemberEntry> members;
            int reported = 0;
            const int r = manager->GetShareMemberList(
                1, CString(), CString(), m_strSearch, m_strNasID, m_strShareID, lower, upper,
                allUsers ? 1 : 0, allUsers ? m_nRefresh : 0, 1, members, &reported, &m_lAbort);
            if (Aborted() || UserCancelled())
                break;
            if (r != 0 || members.empty()) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CBrowseShareStatusDlg::GetUserListThreadProc GetShareMemberList "
                          L"Failed(dwStatus=%d, UserCount=%d)",
                          r, static_cast<int>(members.size()));
                if (r == 1460) {
                    Sleep(kTimeOutPauseMs);
                    if (!Aborted())
                        continue;
                }
                if (r == 0)
                    total = reported;
                break;
            }
            total = reported;
            const int count = static_cast<int>(members.size());
            {
                std::lock_guard guard(m_cacheLock);
                m_members.insert(m_members.end(), members.begin(), members.end());
            }
            fetched += count;
            lower = upper;
            upper += m_nPageSize;
            if (fetched >= m_nPageSize || count < m_nPageSize || Aborted())
                break;
        }
    }
    {
        std::lock_guard guard(m_cacheLock);
        m_nTotal = total;
        m_nPageCount = PageCountFor(total, m_nPageSize);
    }
    PostLoadEnd(load, UserCancelled() || !Aborted());
}

void CBrowseShareStatusDlg::FillPage() {
    m_list.DeleteAllItems();
    std::vector<ShareMemberEntry> members;
    {
        std::lock_guard guard(m_cacheLock);
        members = m_members;
    }
    if (m_nPage > 0) {
        int shown = 0;
        for (size_t i = 0; i < members.size() && shown < m_nPageSize; ++i) {
            const ShareMemberEntry& member = members[i];
            if (member.strName.IsEmpty())
                continue;
            const int row = m_list.InsertItem(shown, member.strName);
            if (!member.strDescription.IsEmpty())
                m_list.SetItemText(row, 1, member.strDescription);
            const BOOL current = IsCurrentUser(member.strName);
            m_list.SetItemText(row, 2, StatusText(member, current));
            if (!current && member.bTelvaUser == 0)
                m_list.ClearCellHot(row);
            m_list.SetItemData(row, static_cast<DWORD_PTR>(i));
            ++shown;
        }
    }
    UpdatePagingControls();
}
