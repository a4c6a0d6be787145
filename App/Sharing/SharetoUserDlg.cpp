#include "SharetoUserDlg.h"

#include "HeaderCtrls.h"
#include "ListCtrlEx.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareUsersResource.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

// The NAS has not answered in time: asked again after this pause.
constexpr DWORD kTimeOutPauseMs = 500;

} // namespace

BEGIN_MESSAGE_MAP(CSharetoUserDlg, CSharePagedDlg)
ON_CBN_SELCHANGE(IDC_USERS_FILTER, &CSharetoUserDlg::OnFilterChange)
ON_MESSAGE(WM_SHARE_REBUILD_FILTERS, &CSharetoUserDlg::OnRebuildFilterList)
ON_MESSAGE(WM_TELVA_HEADER_CHECK, &CSharetoUserDlg::OnCheckAll)
ON_MESSAGE(WM_TELVA_LIST_CHECK_CLICK, &CSharetoUserDlg::OnUserCheckChanged)
END_MESSAGE_MAP()

CSharetoUserDlg::CSharetoUserDlg(const std::vector<CString>& paths, ISessionService* session, CWnd* pParent)
    : CSharePagedDlg(IDD_SHARE_TO_USERS, pParent) {
    m_Paths = paths;
    m_pSession = session;
}

CSharetoUserDlg::~CSharetoUserDlg() = default;

void CSharetoUserDlg::DoDataExchange(CDataExchange* pDX) {
    CSharePagedDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_USERS_FILTER, m_comboFilter);
    DDX_Control(pDX, IDOK, m_btnApply);
}

BOOL CSharetoUserDlg::OnInitDialog() {
    CSharePagedDlg::OnInitDialog();
    // The users of a pair the engine activates through a cluster node are the domains'.
    m_nLocalPos = -1;
    if (!m_pSession || m_pSession->GetSlaveID().IsEmpty()) {
        m_comboFilter.InsertString(0, TelvaLoadString(IDS_SHARE_LOCAL_USERS));
        m_nLocalPos = m_comboFilter.FindStringExact(-1, TelvaLoadString(IDS_SHARE_LOCAL_USERS));
        m_comboFilter.SetCurSel(m_nLocalPos);
    }
    m_comboFilter.AdjustItemHeights();

    IConnectionService* connection = Connection();
    m_bDescriptionColumn = connection && connection->IsSupportSyncServer402();
    CRect client;
    m_list.GetClientRect(&client);
    const int available = client.Width() - ::GetSystemMetrics(SM_CXVSCROLL) - Scaled(32);
    m_list.InsertColumn(0, L"", Scaled(32), ListCtrlEx::CellCheckBox, LVCFMT_LEFT, 0);
    if (m_bDescriptionColumn) {
        const int w = available > 0 ? available / 2 : Scaled(257);
        m_list.InsertColumn(1, TelvaLoadString(IDS_COLUMN_USER_NAME), w, ListCtrlEx::CellText, LVCFMT_LEFT,
                            1);
        m_list.InsertColumn(2, TelvaLoadString(IDS_SHARE_COLUMN_DESCRIPTION), w, ListCtrlEx::CellText,
                            LVCFMT_LEFT, 2);
    } else {
        m_list.InsertColumn(1, TelvaLoadString(IDS_COLUMN_USER_NAME), available > 0 ? available : Scaled(514),
                            ListCtrlEx::CellText, LVCFMT_LEFT, 1);
    }
    m_list.EnableHeaderCheckBox();
    m_list.m_checkHeader.m_pNotifyWnd = this;

    m_bNeedDomainInfo = 1;
    m_nSelectedPos = m_comboFilter.GetCurSel();
    PostMessage(WM_SHARE_FIRST_LOAD);
    CenterWindow();
    ::SetForegroundWindow(m_hWnd);
    return TRUE;
}

bool CSharetoUserDlg::ReadDomains() {
    if (!m_bNeedDomainInfo || !m_pSession)
        return false;
    IConnectionService* connection = SessionValid() ? Connection() : nullptr;
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    std::vector<ShareDomainEntry> domains;
    if (manager)
        manager->GetAdInfo(domains, &m_lAbort);
    if (UserCancelled() || Aborted())
        return false;
    std::lock_guard guard(m_cacheLock);
    m_domains = std::move(domains);
    m_bNeedDomainInfo = 0;
    m_caches.assign(1 + (m_domains.empty() ? 1 : m_domains.size()), {});
    return true;
}

void CSharetoUserDlg::LoadDomains(int load) {
    ReadDomains();
    PostLoadEnd(load, FALSE);
}

void CSharetoUserDlg::FirstLoad() {
    if (m_nSelectedPos == -1) {
        RunLoad([this](int load) { LoadDomains(load); }, 0);
        SendMessage(WM_SHARE_REBUILD_FILTERS, 0, 0);
    }
    StartLoad(0);
}

void CSharetoUserDlg::StartLoad(int refresh) {
    m_nRefresh = refresh;
    RunLoad([this](int load) { LoadUsers(load); }, 0);
    m_nRefresh = 0;
}

CSharetoUserDlg::Selection* CSharetoUserDlg::SelectionFor(int s) {
    const int L = m_nLocalPos;
    const int n = static_cast<int>(m_domains.size());
    if (s == L && L >= 0)
        return &m_localSelection;
    if (n > 0 && s > L && s <= L + n) {
        const auto found =
            m_domainSelections.find(m_domains[static_cast<size_t>(s - L - 1)].strDomain.GetString());
        return found == m_domainSelections.end() ? nullptr : &found->second;
    }
    if (n == 0 && s == L + 1)
        return &m_domainUsersSelection;
    return nullptr;
}

void CSharetoUserDlg::LoadUsers(int load) {
    const bool readDomains = ReadDomains();
    if (UserCancelled() || Aborted()) {
        PostLoadEnd(load, FALSE);
        return;
    }
    IConnectionService* connection = SessionValid() ? Connection() : nullptr;
    if (readDomains && connection) {
        int type = 1;
        CString text;
        connection->GetTeamFolderUserChoice(type, text);
        if (type == 2 || type == 3) {
            // The rebuilt filter list selects the remembered filter and loads it.
            PostLoadEnd(load, FALSE);
            ::PostMessageW(m_hWnd, WM_SHARE_REBUILD_FILTERS, 0, 1);
            return;
        }
    }
    // The filter of the selected position.
    const int s = m_nSelectedPos, L = m_nLocalPos;
    int type = 0;
    CString domain, netbios, label;
    size_t cache = 0;
    {
        std::lock_guard guard(m_cacheLock);
        const int n = static_cast<int>(m_domains.size());
        if (s == L && s >= 0) {
            type = 1;
            label = TelvaLoadString(IDS_SHARE_LOCAL_USERS);
            cache = 0;
        } else if (s > L && n > 0 && s <= L + n) {
            const ShareDomainEntry& record = m_domains[static_cast<size_t>(s - L - 1)];
            type = 2;
            domain = record.strDomain;
            netbios = record.strNetBIOS;
            label = DomainTypeText(record);
            cache = static_cast<size_t>(s);
            m_domainSelections[domain.GetString()];
        } else if (n == 0 && s == L + 1) {
            type = 2;
            label = TelvaLoadString(IDS_SHARE_DOMAIN_USERS);
            cache = static_cast<size_t>(L + 1);
        }
        if (type != 0 && cache >= m_caches.size())
            type = 0;
        if (type != 0)
            m_caches[cache].clear();
    }
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    int total = 0;
    if (type != 0 && manager && m_nPage > 0) {
        const int lower = (m_nPage - 1) * m_nPageSize;
        const int upper = lower + m_nPageSize;
        const BOOL allUsers = connection->IsSupportSyncServer402();
        for (;;) {
            std::vector<ShareUserEntry> users;
            int reported = 0;
            const int r =
                manager->GetUserList(type, domain, netbios, m_strSearch, lower, upper, users, &reported,
                                     allUsers ? 1 : 0, allUsers ? m_nRefresh : 0, &m_lAbort);
            if (Aborted() || UserCancelled())
                break;
            if (r != 0 || users.empty()) {
                TELVA_LOG(
                    TELVA_LOG_INFO,
                    L"CSharetoUserDlg::GetUserListThreadProc GetUserList Failed(dwStatus=%d, UserCount=%d)",
                    r, static_cast<int>(users.size()));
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
            std::lock_guard guard(m_cacheLock);
            Selection* selection = SelectionFor(s);
            for (const ShareUserEntry& user : users) {
                ShareUserItem item{0, user.strName, label, user.strDescription, user.bTelvaUser};
                if (selection) {
                    const auto chosen = selection->find(user.strName.GetString());
                    if (chosen != selection->end()) {
                        chosen->second = item;
                        chosen->second.bChecked = 1;
                        item.bChecked = 1;
                    }
                }
                m_caches[cache].push_back(item);
            }
            break;
        }
    } else if (type == 0) {
        PostLoadEnd(load, FALSE);
        return;
    }
    {
        std::lock_guard guard(m_cacheLock);
        m_nTotal = total;
        m_nPageCount = PageCountFor(total, m_nPageSize);
    }
    const BOOL superseded = Aborted() && !UserCancelled();
    ::PostMessageW(m_hWnd, WM_SHARE_CLOSE_WAIT, static_cast<WPARAM>(load), 0);
    if (!superseded) {
        if (readDomains)
            ::PostMessageW(m_hWnd, WM_SHARE_REBUILD_FILTERS, 0, 0);
        ::PostMessageW(m_hWnd, WM_SHARE_FILL_PAGE, static_cast<WPARAM>(load), 0);
    }
}

LRESULT CSharetoUserDlg::OnRebuildFilterList(WPARAM, LPARAM lParam) {
    const bool reselect = lParam == 1;
    RebuildUserTypes(m_comboFilter, m_nLocalPos, m_domains, reselect, m_domainPositions);
    m_nSelectedPos = m_comboFilter.GetCurSel();
    if (reselect)
        StartLoad(0);
    return 0;
}

void CSharetoUserDlg::FillPage() {
    m_list.DeleteAllItems();
    CString selectedText;
    if (m_nSelectedPos >= 0 && m_nSelectedPos < m_comboFilter.GetCount())
        m_comboFilter.GetLBText(m_nSelectedPos, selectedText);
    {
        std::lock_guard guard(m_cacheLock);
        if (m_nSelectedPos >= 0 && static_cast<size_t>(m_nSelectedPos) < m_caches.size() &&
            !selectedText.IsEmpty() && m_nPage > 0) {
            const std::vector<ShareUserItem>& items = m_caches[static_cast<size_t>(m_nSelectedPos)];
            int shown = 0;
            for (size_t i = 0; i < items.size() && shown < m_nPageSize; ++i) {
                const ShareUserItem& item = items[i];
                if (item.strName.IsEmpty() || item.strLabel.IsEmpty() ||
                    item.strLabel.CompareNoCase(selectedText) != 0)
                    continue;
                const int row = m_list.InsertItem(shown, L"");
                m_list.SetItemText(row, 1, item.strName);
                if (m_bDescriptionColumn && !item.strDescription.IsEmpty())
                    m_list.SetItemText(row, 2, item.strDescription);
                m_list.SetItemData(row, static_cast<DWORD_PTR>(i));
                if (!IsChoosable(item))
                    m_list.GetCell(row, 0).m_nState &= ~ListCtrlEx::CellEnabled;
                else if (item.bChecked)
                    m_list.GetCell(row, 0).m_nState |= ListCtrlEx::CellChecked;
                ++shown;
            }
        }
    }
    m_list.Invalidate();
    UpdatePagingControls();
    UpdateHeaderCheck();
}

BOOL CSharetoUserDlg::IsChoosable(const ShareUserItem& item) const {
    return !IsCurrentUser(item.strName) && item.bTelvaUser != 0;
}

void CSharetoUserDlg::UpdateHeaderCheck() {
    if (!m_list.m_checkHeader.GetSafeHwnd())
        return;
    BOOL checked = FALSE;
    if (m_nPageCount > 0) {
        std::lock_guard guard(m_cacheLock);
        int choosable = 0, ticked = 0;
        for (int row = 0; row < m_list.GetItemCount(); ++row) {
            const size_t i = static_cast<size_t>(m_list.GetItemData(row));
            if (static_cast<size_t>(m_nSelectedPos) >= m_caches.size() ||
                i >= m_caches[static_cast<size_t>(m_nSelectedPos)].size())
                continue;
            const ShareUserItem& item = m_caches[static_cast<size_t>(m_nSelectedPos)][i];
            if (!IsChoosable(item))
                continue;
            ++choosable;
            ticked += item.bChecked ? 1 : 0;
        }
        checked = choosable > 0 && ticked == choosable;
    }
    m_list.m_checkHeader.SetCheckState(checked);
}

LRESULT CSharetoUserDlg::OnUserCheckChanged(WPARAM, LPARAM lParam) {
    const int* values = reinterpret_cast<const int*>(lParam);
    if (!values || values[0] < 0 || values[0] >= m_list.GetItemCount())
        return 0;
    const int row = values[0];
    const bool checked = m_list.GetCell(row, 0).IsChecked();
    {
        std::lock_guard guard(m_cacheLock);
        const size_t i = static_cast<size_t>(m_list.GetItemData(row));
        if (m_nSelectedPos < 0 || static_cast<size_t>(m_nSelectedPos) >= m_caches.size() ||
            i >= m_caches[static_cast<size_t>(m_nSelectedPos)].size())
            return 0;
        ShareUserItem& item = m_caches[static_cast<size_t>(m_nSelectedPos)][i];
        item.bChecked = checked ? 1 : 0;
        if (Selection* selection = SelectionFor(m_nSelectedPos)) {
            if (checked)
                selection->emplace(item.strName.GetString(), item);
            else
                selection->erase(item.strName.GetString());
        }
    }
    UpdateHeaderCheck();
    return 0;
}

LRESULT CSharetoUserDlg::OnCheckAll(WPARAM, LPARAM lParam) {
    const bool check = lParam == 1;
    {
        std::lock_guard guard(m_cacheLock);
        Selection* selection = SelectionFor(m_nSelectedPos);
        for (int row = 0; row < m_list.GetItemCount(); ++row) {
            const size_t i = static_cast<size_t>(m_list.GetItemData(row));
            if (m_nSelectedPos < 0 || static_cast<size_t>(m_nSelectedPos) >= m_caches.size() ||
                i >= m_caches[static_cast<size_t>(m_nSelectedPos)].size())
                continue;
            ShareUserItem& item = m_caches[static_cast<size_t>(m_nSelectedPos)][i];
            // The signed-in user, and users who may not use the service, are never shared to.
            if (!IsChoosable(item))
                continue;
            item.bChecked = check ? 1 : 0;
            if (!selection)
                continue;
            if (check)
                selection->emplace(item.strName.GetString(), item).first->second.bChecked = 1;
            else
                selection->erase(item.strName.GetString());
        }
    }
    FillPage();
    return 0;
}

void CSharetoUserDlg::OnFilterChange() {
    const int p = m_comboFilter.GetCurSel();
    if (p < 0 || p == m_nSelectedPos)
        return;
    StopWorker();
    m_nSelectedPos = p;
    m_nPage = 1;
    m_editPage.SetWindowText(L"1");
    StartLoad(0);
}

BOOL CSharetoUserDlg::PrepareRefresh() {
    const int p = m_comboFilter.GetCurSel();
    if (p < 0)
        return FALSE;
    StopWorker();
    m_nSelectedPos = p;
    m_bNeedDomainInfo = 1;
    return TRUE;
}

std::vector<CString> CSharetoUserDlg::FilterTexts() {
    std::vector<CString> texts;
    for (int i = 0; i < m_comboFilter.GetCount(); ++i) {
        CString text;
        m_comboFilter.GetLBText(i, text);
        texts.push_back(text);
    }
    return texts;
}

std::vector<CString> CSharetoUserDlg::ChosenNames() {
    std::lock_guard guard(m_cacheLock);
    std::vector<CString> names;
    const auto take = [&](const Selection& selection) {
        for (const auto& [name, item] : selection)
            if (!name.empty())
                names.push_back(name.c_str());
    };
    take(m_localSelection);
    if (!m_domains.empty())
        for (const auto& [domain, selection] : m_domainSelections)
            take(selection);
    else
        take(m_domainUsersSelection);
    return names;
}

void CSharetoUserDlg::SelectedFilterChoice(int& type, CString& text) {
    const int p = m_comboFilter.GetCurSel();
    type = 1;
    text.Empty();
    std::lock_guard guard(m_cacheLock);
    const int L = m_nLocalPos, n = static_cast<int>(m_domains.size());
    if (p == L && L >= 0)
        return;
    if (n > 0 && p > L && p <= L + n) {
        type = 3;
        text = m_domains[static_cast<size_t>(p - L - 1)].strNetBIOS;
    } else if (n == 0 && p == L + 1) {
        type = 2;
    }
}
