/*
 * Lets the user page through the NAS's local or domain users, tick who shares a folder, and send
 * the differences, or leave the share altogether. Loads run in a worker that fills one entry list
 * per user type; the window's handlers read and change the same lists, so both sides take
 * m_cacheLock. Ticks are also kept in a change map per user type, which outlives paging and
 * switching types. OnOK turns these maps into add and remove requests and waits while the NAS
 * carries them out. The worker must be stopped before the selected type changes, since it reads
 * that selection.
 */
#include "ModifyShareSettingsDlg.h"

#include "DpiScale.h"
#include "HeaderCtrls.h"
#include "ListCtrlEx.h"
#include "MainWindowService.h"
#include "ManageDialogsResource.h"
#include "NRXShareMembers.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "ShareUsersResource.h"
#include "TelvaDebugLog.h"
#include "TelvaMessageBoxDlg.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"

#include <algorithm>

using namespace telvaprompt;

namespace {

// The NAS did not answer the member page in time: asked again after this pause.
constexpr DWORD kTimeOutPauseMs = 500;
// A member page that comes within this time shows no please-wait window.
constexpr DWORD kQuietLoadMs = 100;
// The NAS's member job is asked about at this period until it is done.
constexpr DWORD kProgressPeriodMs = 1000;
// The most changes one Apply sends.
constexpr size_t kMostChanges = 100;
// A name must fit the change record's 260 characters with its end.
constexpr int kNameChars = 260;

// Such a user has an event on record but is no longer taking part, so the box starts clear and a
// tick means adding the user again.
bool IsDeclinedOrLeft(int status) {
    return status == MEMBER_EVENT_DECLINED || status == MEMBER_EVENT_LEFT;
}

} // namespace

BEGIN_MESSAGE_MAP(CModifyShareSettingsDlg, CSharePagedDlg)
ON_CBN_SELCHANGE(IDC_USERS_FILTER, &CModifyShareSettingsDlg::OnUserTypeChange)
ON_BN_CLICKED(IDC_MODSHARE_UNSHARE, &CModifyShareSettingsDlg::OnUnshare)
ON_MESSAGE(WM_TELVA_MODSHARE_REBUILD_TYPES, &CModifyShareSettingsDlg::OnRebuildUserTypes)
ON_MESSAGE(WM_TELVA_HEADER_CHECK, &CModifyShareSettingsDlg::OnCheckAll)
ON_MESSAGE(WM_TELVA_LIST_CHECK_CLICK, &CModifyShareSettingsDlg::OnMemberToggled)
ON_MESSAGE(WM_TELVA_MODSHARE_CLOSE, &CModifyShareSettingsDlg::OnCloseRequest)
// The program's end closes it the same way: a load the NAS keeps timing out stops too.
ON_MESSAGE(WM_TELVA_CLOSE_OPEN_DIALOGS, &CModifyShareSettingsDlg::OnCloseRequest)
END_MESSAGE_MAP()

CModifyShareSettingsDlg::CModifyShareSettingsDlg(CWnd* pParent)
    : CSharePagedDlg(IDD_MODIFY_SHARE_SETTINGS, pParent) {}

CModifyShareSettingsDlg::~CModifyShareSettingsDlg() = default;

void CModifyShareSettingsDlg::DoDataExchange(CDataExchange* pDX) {
    CSharePagedDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_USERS_FILTER, m_comboUserType);
    DDX_Control(pDX, IDOK, m_btnApply);
    DDX_Control(pDX, IDC_MODSHARE_UNSHARE, m_btnUnshare);
}

// Null when there is no connection or it has no share manager; the callers test for it.
IShareManagerService* CModifyShareSettingsDlg::Manager() const {
    IConnectionService* connection = Connection();
    return connection ? connection->GetShareManager() : nullptr;
}

BOOL CModifyShareSettingsDlg::OnInitDialog() {
    CSharePagedDlg::OnInitDialog();
    if (m_bNoAppWindow)
        ModifyStyleEx(0, WS_EX_APPWINDOW);

    // A pair reached through a cluster node has no local users of its own.
    m_nLocalUsersIndex = -1;
    // Box positions follow from this index: domains start right after it. With local users at 0
    // the first domain is 1; with -1 it is 0.
    if (!m_pSession || m_pSession->GetSlaveID().IsEmpty()) {
        m_comboUserType.InsertString(0, TelvaLoadString(IDS_SHARE_LOCAL_USERS));
        m_nLocalUsersIndex = m_comboUserType.FindStringExact(-1, TelvaLoadString(IDS_SHARE_LOCAL_USERS));
        if (m_nLocalUsersIndex >= 0)
            m_comboUserType.SetCurSel(m_nLocalUsersIndex);
        else if (m_comboUserType.GetCount() > 0 && m_comboUserType.GetCurSel() < 0)
            m_comboUserType.SetCurSel(0);
    }
    m_comboUserType.AdjustItemHeights();

    // The columns: a check box, the name, the description on a NAS that gives it, the status.
    IConnectionService* connection = Connection();
    // This also decides whether the member request asks for descriptions, and in FillPage whether
    // the status column is 3 or 2.
    m_bShowDescription = connection && connection->IsSupportSyncServer402();
    CRect client;
    m_list.GetClientRect(&client);
    const double dpi = TelvaGetDpiScale();
    // The column widths 32, 400 and 154 add up to 586, so a wider list stretches them in
    // proportion: 1172 pixels give a factor of 2. The status column gives up the scroll bar's
    // width so that the columns still fit beside it.
    const double s = client.Width() <= 586 ? dpi : client.Width() / 586.0;
    const int scrollBar = ::GetSystemMetrics(SM_CXVSCROLL);
    m_list.InsertColumn(0, L"", static_cast<int>(s * 32), ListCtrlEx::CellCheckBox, LVCFMT_LEFT, 0);
    if (m_bShowDescription) {
        m_list.InsertColumn(1, TelvaLoadString(IDS_COLUMN_USER_NAME), static_cast<int>(dpi * 200),
                            ListCtrlEx::CellText, LVCFMT_LEFT, 1);
        m_list.InsertColumn(2, TelvaLoadString(IDS_SHARE_COLUMN_DESCRIPTION), static_cast<int>(dpi * 200),
                            ListCtrlEx::CellText, LVCFMT_LEFT, 2);
        m_list.InsertColumn(3, TelvaLoadString(IDS_SHARE_COLUMN_STATUS),
                            static_cast<int>(s * 154 - scrollBar), ListCtrlEx::CellText, LVCFMT_LEFT, 3);
    } else {
        m_list.InsertColumn(1, TelvaLoadString(IDS_COLUMN_USER_NAME), static_cast<int>(s * 400),
                            ListCtrlEx::CellText, LVCFMT_LEFT, 1);
        m_list.InsertColumn(2, TelvaLoadString(IDS_SHARE_COLUMN_STATUS),
                            static_cast<int>(s * 154 - scrollBar), ListCtrlEx::CellText, LVCFMT_LEFT, 2);
    }
    m_list.EnableHeaderCheckBox();
    // The header's check box reports to this dialog, where OnCheckAll handles it.
    m_list.m_checkHeader.m_pNotifyWnd = this;

    // Unshare at the lower left, on Cancel's line.
    m_btnUnshare.SizeToText();
    const CRect cancel = RectOf(*this, IDCANCEL);
    const CRect unshare = RectOf(*this, IDC_MODSHARE_UNSHARE);
    Place(*this, IDC_MODSHARE_UNSHARE,
          CRect(Scaled(35), cancel.top, Scaled(35) + unshare.Width(), cancel.bottom));
    if (CWnd* note = GetDlgItem(IDC_MODSHARE_NOTE))
        note->SetFont(&m_fontText, TRUE);

    m_bReloadDomains = 1;
    // Taken before the first load is posted, because FirstLoad tests it for -1 and the worker
    // reads it instead of the box.
    m_nUserTypeSel = m_comboUserType.GetCurSel();
    // Posted, not called, so that OnInitDialog can finish before the load begins.
    PostMessage(WM_SHARE_FIRST_LOAD);
    CenterWindow();
    ::SetForegroundWindow(m_hWnd);
    return TRUE;
}

// ---- loading

bool CModifyShareSettingsDlg::ReadDomains() {
    IShareManagerService* manager = SessionValid() ? Manager() : nullptr;
    std::vector<ShareDomainEntry> domains;
    // A failed read counts as no domains: "Domain Users" is offered.
    if (manager)
        manager->GetAdInfo(domains, &m_lAbort);
    // A stopped read returns before anything is stored. The old domains stay, and m_bReloadDomains
    // stays set, so the next load reads them again.
    if (Aborted() || UserCancelled())
        return false;
    std::lock_guard guard(m_cacheLock);
    m_domains = std::move(domains);
    m_bReloadDomains = 0;
    // One list for local users and one for each domain, or a single one for "Domain Users": two
    // domains make three lists, none makes two. This also drops all entries loaded so far.
    m_entryLists.assign(1 + (m_domains.empty() ? 1 : m_domains.size()), {});
    return true;
}

void CModifyShareSettingsDlg::LoadDomains(int load) {
    ReadDomains();
    PostLoadEnd(load, FALSE);
}

void CModifyShareSettingsDlg::FirstLoad() {
    // Nothing is selected when the box opened empty, as it does without local users. The domains
    // are then read first and the box rebuilt; SendMessage returns only after OnRebuildUserTypes
    // has set a selection, which StartLoad needs.
    if (m_nUserTypeSel == -1) {
        RunLoad([this](int load) { LoadDomains(load); }, 0);
        SendMessage(WM_TELVA_MODSHARE_REBUILD_TYPES, 0, 0);
    }
    StartLoad(0);
}

void CModifyShareSettingsDlg::StartLoad(int refresh) {
    // LoadMembers takes the refresh value from this member. It is cleared afterwards so that a
    // later load does not ask for a refresh again.
    m_nRefresh = refresh;
    RunLoad([this](int load) { LoadMembers(load); }, kQuietLoadMs);
    m_nRefresh = 0;
}

// Worker body: rereads the domains if asked, works out which user type the selection means,
// fetches one page of it, merges in the pending ticks and reports the end. Each way out posts a
// load end.
void CModifyShareSettingsDlg::LoadMembers(int load) {
    bool reloaded = false;
    if (m_bReloadDomains) {
        if (!ReadDomains()) {
            PostLoadEnd(load, FALSE);
            return;
        }
        reloaded = true;
        // 1 stands for local users, which the box already offers first; 2 and 3 are the domain
        // choices that OnOK stores.
        int type = 1;
        CString text;
        if (IConnectionService* connection = Connection())
            connection->GetTeamFolderUserChoice(type, text);
        if (type == 2 || type == 3) {
            // The rebuilt box selects the remembered type and loads it.
            PostLoadEnd(load, FALSE);
            ::PostMessageW(m_hWnd, WM_TELVA_MODSHARE_REBUILD_TYPES, 0, 1);
            return;
        }
    }

    // The type of the selection: its request and the entry list it fills.
    const int sel = m_nUserTypeSel, L = m_nLocalUsersIndex;
    // Type 0 means that no known user type matches the selection.
    int type = 0;
    CString domain, netbios, typeText;
    bool fetch = true;
    {
        std::lock_guard guard(m_cacheLock);
        const int n = static_cast<int>(m_domains.size());
        // Ahead of the local users there is nothing to fetch, but the page is still redrawn,
        // unlike for a selection past the last type.
        if (sel < L) {
            fetch = false;
        } else if (sel == L) {
            type = NRX_USER_TYPE_LOCAL;
            typeText = TelvaLoadString(IDS_SHARE_LOCAL_USERS);
        } else if (n >= 1 && sel <= L + n) {
            // With local users at 0, selection 2 is m_domains[1]; without them, at -1, selection 1
            // is.
            const ShareDomainEntry& d = m_domains[static_cast<size_t>(sel - L - 1)];
            type = NRX_USER_TYPE_DOMAIN;
            domain = d.strDomain;
            netbios = d.strNetBIOS;
            typeText = DomainTypeText(d);
            // The domain's change map is made on its first load and kept afterwards, so coming
            // back to a domain finds the earlier ticks. GetCurrentChangeMap returns null for a
            // domain that has none.
            if (std::none_of(m_domainChanges.begin(), m_domainChanges.end(),
                             [&](const auto& m) { return m.first == domain; }))
                m_domainChanges.emplace_back(domain, ChangeMap());
        } else if (n == 0 && sel == L + 1) {
            type = NRX_USER_TYPE_DOMAIN;
            typeText = TelvaLoadString(IDS_SHARE_DOMAIN_USERS);
        }
        // The selection indexes m_entryLists below, so one outside it is turned into type 0 here.
        if (fetch && (type == 0 || sel < 0 || static_cast<size_t>(sel) >= m_entryLists.size()))
            type = 0;
        // A list holds just the page being loaded. Ticks made on other pages are not lost with it,
        // as they are in the change map.
        if (type != 0)
            m_entryLists[static_cast<size_t>(sel)].clear();
    }
    if (fetch && type == 0) {
        // A selection beyond the known types: nothing is asked.
        PostLoadEnd(load, FALSE);
        return;
    }

    int total = 0;
    IShareManagerService* manager = fetch && SessionValid() ? Manager() : nullptr;
    if (fetch && manager) {
        // With 50 rows a page, page 3 asks for 100 to 150.
        const int lower = m_nPageSize * (m_nPage - 1);
        const int upper = m_nPageSize * m_nPage;
        // Only a timeout repeats the request; success, an empty page, another error and an abort
        // all leave the loop.
        for (;;) {
            std::vector<::ShareMemberEntry> items;
            int reported = 0;
            const int r = manager->GetShareMemberList(type, netbios, domain, m_strSearch, m_strNasID,
                                                      m_strShareID, lower, upper, m_bShowDescription ? 1 : 0,
                                                      m_bShowDescription ? m_nRefresh : 0, 0, items,
                                                      &reported, &m_lAbort);
            if (UserCancelled() || Aborted())
                break;
            if (r != 0 || items.empty()) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CModifyShareSettingsDlg::GetUserListThreadProc GetShareMemberList "
                          L"Failed(dwStatus=%d, UserCount=%d)",
                          r, static_cast<int>(items.size()));
                if (r == ERROR_TIMEOUT) {
                    Sleep(kTimeOutPauseMs);
                    if (!Aborted())
                        continue;
                }
                // An empty but successful answer still carries the total. After an error the total
                // stays 0, and the page count is worked out from that.
                if (r == 0)
                    total = reported;
                break;
            }
            total = reported;
            // Locked for the merge alone, not during the request, so the window's handlers do not
            // wait for the NAS.
            std::lock_guard guard(m_cacheLock);
            ChangeMap* map = GetCurrentChangeMap();
            for (const ::ShareMemberEntry& item : items) {
                ShareMemberEntry entry{0,
                                       typeText,
                                       item.strName,
                                       item.strDescription,
                                       item.bTelvaUser,
                                       item.nShareMember,
                                       item.nEventID,
                                       item.nEventStatus};
                // A user already in the map takes the NAS's fresh data but keeps the pending
                // state, which also goes into the list entry. Without this, reloading a page would
                // undo the user's ticks.
                if (ShareMemberEntry* changed = map ? Find(*map, item.strName) : nullptr) {
                    const int state = changed->nState;
                    *changed = entry;
                    changed->nState = state;
                    entry.nState = state;
                } else if (map && item.nShareMember == 1) {
                    // Present members enter the map unchanged, with state 0. OnOK passes over that
                    // state, and a later untick finds the entry and sets it to -1.
                    map->emplace_back(item.strName, entry);
                }
                m_entryLists[static_cast<size_t>(sel)].push_back(entry);
            }
            break;
        }
    }
    if (fetch) {
        std::lock_guard guard(m_cacheLock);
        m_nTotal = total;
        m_nPageCount = PageCountFor(total, m_nPageSize);
    }
    // After a cancel by the user the page is still drawn with what there is. Any other abort
    // leaves the drawing out.
    const BOOL redraw = UserCancelled() || !Aborted();
    PostLoadEnd(load, FALSE);
    if (redraw) {
        // Posted ahead of the redraw because FillPage matches the entries against the text
        // selected in the box. The 0 asks for no further load.
        if (reloaded)
            ::PostMessageW(m_hWnd, WM_TELVA_MODSHARE_REBUILD_TYPES, 0, 0);
        PostLoadEnd(load, TRUE);
    }
}

LRESULT CModifyShareSettingsDlg::OnRebuildUserTypes(WPARAM, LPARAM lParam) {
    const bool reselect = lParam == 1;
    RebuildUserTypes(m_comboUserType, m_nLocalUsersIndex, m_domains, reselect, m_domainIndexes);
    // Never below 0, so FirstLoad's test for -1 is settled once the box has been rebuilt.
    m_nUserTypeSel = std::max(0, m_comboUserType.GetCurSel());
    if (reselect)
        StartLoad(0);
    return 0;
}

// ---- the list

CString CModifyShareSettingsDlg::SelectedTypeText() {
    CString text;
    // Without a valid selection the text stays empty, and FillPage then shows no rows.
    if (m_nUserTypeSel >= 0 && m_nUserTypeSel < m_comboUserType.GetCount())
        m_comboUserType.GetLBText(m_nUserTypeSel, text);
    return text;
}

// Rebuilds the visible rows from the entry list of the selected type. Status text and tick come
// from two sources: the event status the NAS reported and the pending state, where 1 is ticked, -1
// unticked and 0 untouched.
void CModifyShareSettingsDlg::FillPage() {
    m_list.DeleteAllItems();
    const CString typeText = SelectedTypeText();
    const int statusColumn = m_bShowDescription ? 3 : 2;
    {
        std::lock_guard guard(m_cacheLock);
        if (m_nUserTypeSel >= 0 && static_cast<size_t>(m_nUserTypeSel) < m_entryLists.size() &&
            !typeText.IsEmpty() && m_nPage != 0) {
            const std::vector<ShareMemberEntry>& entries = m_entryLists[static_cast<size_t>(m_nUserTypeSel)];
            int shown = 0;
            for (size_t i = 0; i < entries.size() && shown < m_nPageSize; ++i) {
                const ShareMemberEntry& e = entries[i];
                // Entries whose type text differs from the box's selection are passed over, so row
                // numbers and entry indexes can drift apart.
                if (e.strName.IsEmpty() || e.strTypeText.IsEmpty() ||
                    e.strTypeText.CompareNoCase(typeText) != 0)
                    continue;
                const int row = m_list.InsertItem(shown++, L"");
                m_list.SetItemText(row, 1, e.strName);
                if (m_bShowDescription && !e.strDescription.IsEmpty())
                    m_list.SetItemText(row, 2, e.strDescription);
                // The row remembers its entry's index plus one, which leaves 0 to mean no entry.
                // Entry 4 is stored as 5, and the handlers take the one off again.
                m_list.SetItemData(row, static_cast<DWORD_PTR>(i) + 1);
                ListCtrlEx::CCellInfo& box = m_list.GetCell(row, 0);
                box.m_nState &= ~ListCtrlEx::CellChecked;
                // The owner cannot be unticked; the toggle handlers skip this row as well.
                if (IsOwner(e.strName)) {
                    m_list.SetItemText(row, statusColumn, TelvaLoadString(IDS_SHARE_OWNER));
                    box.m_nState &= ~ListCtrlEx::CellEnabled;
                } else if (e.bTelvaUser == 0) {
                    box.m_nState &= ~ListCtrlEx::CellEnabled;
                } else if (e.nEventStatus == MEMBER_EVENT_WAITING || e.nEventStatus == MEMBER_EVENT_JOINED) {
                    m_list.SetItemText(row, statusColumn,
                                       TelvaLoadString(e.nEventStatus == MEMBER_EVENT_WAITING
                                                           ? IDS_SHARE_STILL_WAITING
                                                           : IDS_SHARE_JOINED));
                    if (e.nState != -1)
                        box.m_nState |= ListCtrlEx::CellChecked;
                } else if (IsDeclinedOrLeft(e.nEventStatus)) {
                    m_list.SetItemText(row, statusColumn,
                                       TelvaLoadString(e.nEventStatus == MEMBER_EVENT_DECLINED
                                                           ? IDS_SHARE_DECLINED
                                                           : IDS_SHARE_LEFT));
                    // Here the tick needs an explicit state of 1, since the user has dropped out
                    // of the share.
                    if (e.nState == 1)
                        box.m_nState |= ListCtrlEx::CellChecked;
                } else if (e.nState == 1) {
                    box.m_nState |= ListCtrlEx::CellChecked;
                }
            }
        }
    }
    m_list.Invalidate();
    UpdatePagingControls();
    // Comes last because it reads the rows just inserted, and outside the block above because it
    // takes m_cacheLock itself.
    UpdateHeaderCheck();
}

void CModifyShareSettingsDlg::UpdateHeaderCheck() {
    if (!m_list.m_checkHeader.GetSafeHwnd())
        return;
    bool ticked = false;
    if (m_nPageCount >= 1) {
        std::lock_guard guard(m_cacheLock);
        // Counts the rows that are not the owner's. A page with none of them leaves the header box
        // clear, although "all" would still be true.
        int counted = 0;
        bool all = true;
        const auto* entries = m_nUserTypeSel >= 0 && static_cast<size_t>(m_nUserTypeSel) < m_entryLists.size()
                                  ? &m_entryLists[static_cast<size_t>(m_nUserTypeSel)]
                                  : nullptr;
        for (int row = 0; entries && row < m_list.GetItemCount(); ++row) {
            const size_t at = static_cast<size_t>(m_list.GetItemData(row));
            if (at == 0 || at > entries->size())
                continue;
            const ShareMemberEntry& e = (*entries)[at - 1];
            if (IsOwner(e.strName))
                continue;
            ++counted;
            // Follows the ticks that FillPage draws: state 0 with a joined event counts as ticked,
            // state 0 with a declined one or with no event does not, and state 1 always does.
            const bool rowTicked = !(e.nState == -1 || (e.nState != 1 && IsDeclinedOrLeft(e.nEventStatus)) ||
                                     (e.nState == 0 && e.nEventStatus == 0));
            all = all && rowTicked;
        }
        ticked = counted > 0 && all;
    }
    m_list.m_checkHeader.SetCheckState(ticked);
}

// Compares names exactly, including case. The pointer is good only until the map gains or loses an
// entry, and only while m_cacheLock is held.
CModifyShareSettingsDlg::ShareMemberEntry* CModifyShareSettingsDlg::Find(ChangeMap& map,
                                                                         const CString& name) {
    for (auto& [key, entry] : map)
        if (key == name)
            return &entry;
    return nullptr;
}

void CModifyShareSettingsDlg::Remove(ChangeMap& map, const CString& name) {
    std::erase_if(map, [&](const auto& pair) { return pair.first == name; });
}

// The caller holds m_cacheLock. With local users at 0 and two domains, 0 gives the local map, 1
// and 2 the domains' maps and 3 null; with no domains, 1 gives the "Domain Users" map.
CModifyShareSettingsDlg::ChangeMap* CModifyShareSettingsDlg::GetCurrentChangeMap() {
    const int sel = m_nUserTypeSel, L = m_nLocalUsersIndex;
    const int n = static_cast<int>(m_domains.size());
    // The second test matters when there are no local users: an empty selection of -1 would
    // otherwise equal the index -1 and get the local map.
    if (sel == L && L >= 0)
        return &m_localChanges;
    if (sel < L)
        return nullptr;
    if (n >= 1 && sel > L && sel <= L + n) {
        // Looked up by name and not by position, because rereading the domains may change their
        // order while the maps stay.
        const CString& domain = m_domains[static_cast<size_t>(sel - L - 1)].strDomain;
        for (auto& [name, map] : m_domainChanges)
            if (name == domain)
                return &map;
        return nullptr;
    }
    if (n == 0 && sel == L + 1)
        return &m_domainUsersChanges;
    return nullptr;
}

CModifyShareSettingsDlg::ChangeMap CModifyShareSettingsDlg::CurrentChangeMap() {
    // Hands out a copy made under the lock, so the caller can go through it without holding the
    // lock.
    std::lock_guard guard(m_cacheLock);
    ChangeMap* map = GetCurrentChangeMap();
    return map ? *map : ChangeMap();
}

std::vector<CString> CModifyShareSettingsDlg::UserTypeTexts() {
    std::vector<CString> texts;
    for (int i = 0; i < m_comboUserType.GetCount(); ++i) {
        CString text;
        m_comboUserType.GetLBText(i, text);
        texts.push_back(text);
    }
    return texts;
}

LRESULT CModifyShareSettingsDlg::OnMemberToggled(WPARAM wParam, LPARAM lParam) {
    // The list passes an array of ints: the first is the row, the third the cell's new state.
    const int* values = reinterpret_cast<const int*>(lParam);
    if (reinterpret_cast<CWnd*>(wParam) != &m_list || !values || values[0] < 0 ||
        values[0] >= m_list.GetItemCount())
        return 0;
    const int row = values[0];
    const bool ticked = (values[2] & ListCtrlEx::CellChecked) != 0;
    {
        std::lock_guard guard(m_cacheLock);
        const size_t at = static_cast<size_t>(m_list.GetItemData(row));
        if (m_nUserTypeSel < 0 || static_cast<size_t>(m_nUserTypeSel) >= m_entryLists.size() || at == 0 ||
            at > m_entryLists[static_cast<size_t>(m_nUserTypeSel)].size())
            return 0;
        // The state goes into both the list entry, which FillPage and the header box read, and the
        // change map, which OnOK sends.
        ShareMemberEntry& e = m_entryLists[static_cast<size_t>(m_nUserTypeSel)][at - 1];
        if (IsOwner(e.strName))
            return 0;
        ChangeMap* map = GetCurrentChangeMap();
        ShareMemberEntry* changed = map ? Find(*map, e.strName) : nullptr;
        if (ticked) {
            // Set before the entry is copied into the map, so that the copy carries the new state.
            e.nState = 1;
            if (changed)
                changed->nState = 1;
            else if (map)
                map->emplace_back(e.strName, e);
        } else {
            e.nState = -1;
            // A user who was not a member and is unticked again means no change, so the record
            // goes. A present member is kept with -1 instead, which OnOK can turn into a removal.
            if (changed && e.nShareMember == 0)
                Remove(*map, e.strName);
            else if (changed)
                changed->nState = -1;
            else if (map && e.nShareMember == 1)
                map->emplace_back(e.strName, e);
        }
    }
    UpdateHeaderCheck();
    return 0;
}

LRESULT CModifyShareSettingsDlg::OnCheckAll(WPARAM, LPARAM lParam) {
    const bool tick = lParam == 1;
    {
        std::lock_guard guard(m_cacheLock);
        if (m_nUserTypeSel >= 0 && static_cast<size_t>(m_nUserTypeSel) < m_entryLists.size()) {
            std::vector<ShareMemberEntry>& entries = m_entryLists[static_cast<size_t>(m_nUserTypeSel)];
            ChangeMap* map = GetCurrentChangeMap();
            // Goes through the rows on show only; users on other pages keep their state. The map
            // follows the same rules as a single toggle.
            for (int row = 0; row < m_list.GetItemCount(); ++row) {
                const size_t at = static_cast<size_t>(m_list.GetItemData(row));
                if (at == 0 || at > entries.size())
                    continue;
                ShareMemberEntry& e = entries[at - 1];
                if (IsOwner(e.strName))
                    continue;
                e.nState = tick ? 1 : -1;
                if (!map)
                    continue;
                ShareMemberEntry* changed = Find(*map, e.strName);
                if (tick) {
                    if (changed)
                        changed->nState = 1;
                    else
                        map->emplace_back(e.strName, e);
                } else if (changed && e.nShareMember == 1) {
                    changed->nState = -1;
                } else if (changed) {
                    Remove(*map, e.strName);
                } else if (e.nShareMember == 1) {
                    map->emplace_back(e.strName, e);
                }
            }
        }
    }
    // Called after the lock has been released, because FillPage takes it again.
    FillPage();
    return 0;
}

void CModifyShareSettingsDlg::OnUserTypeChange() {
    const int index = m_comboUserType.GetCurSel();
    if (index < 0)
        return;
    // The running load reads m_nUserTypeSel and writes to that type's list, so it must end before
    // the selection moves.
    StopWorker();
    m_nUserTypeSel = index;
    // The new type may have fewer pages than the old one, so it starts from the first.
    m_nPage = 1;
    m_editPage.SetWindowText(L"1");
    StartLoad(0);
}

BOOL CModifyShareSettingsDlg::PrepareRefresh() {
    const int index = m_comboUserType.GetCurSel();
    if (index < 0)
        return FALSE;
    StopWorker();
    m_nUserTypeSel = index;
    // Makes the next load read the domains again before the members. Pending ticks stay in their
    // maps.
    m_bReloadDomains = 1;
    return TRUE;
}

// ---- Apply and Unshare

int CModifyShareSettingsDlg::RunCommand(void (CModifyShareSettingsDlg::*work)(int)) {
    // Zero is failure, so a command that cannot be started reads as failed.
    m_nCommandResult = 0;
    if (!RunLoad([this, work](int load) { (this->*work)(load); }, 0, FALSE))
        return 0;
    // The worker writes the result, so it must have finished before the value is read.
    WaitForWorker();
    return m_nCommandResult;
}

// Worker body for OnOK: sends m_changes, which starts a job on the NAS, and polls the job by its
// operation name. The result stays 0 if the request fails, no operation name comes back, the job
// reports an error or the wait is aborted.
void CModifyShareSettingsDlg::UpdateMemberList(int load) {
    int result = 0;
    CString operation;
    IShareManagerService* manager = Manager();
    if (manager &&
        manager->SetShareMemberList(m_strShareID, m_strNasID, m_changes, operation, &m_lAbort) == 0 &&
        !operation.IsEmpty()) {
        for (;;) {
            int progress = 0, error = 0;
            if (manager->GetProgress(operation, L"", &progress, &error, &m_lAbort) != 0 || error != 0)
                break;
            if (progress >= 100) {
                // Exactly 100 is success; a higher figure ends the wait too, but as a failure.
                result = progress == 100 ? 1 : 0;
                break;
            }
            Sleep(kProgressPeriodMs);
            if (Aborted())
                break;
        }
    }
    m_nCommandResult = result;
    PostLoadEnd(load, FALSE);
}

void CModifyShareSettingsDlg::OnOK() {
    std::vector<const ChangeMap*> maps;
    {
        std::lock_guard guard(m_cacheLock);
        if (!m_localChanges.empty())
            maps.push_back(&m_localChanges);
        // With known domains their own maps count; the "Domain Users" map is used only when there
        // are none.
        if (!m_domains.empty()) {
            for (const auto& [domain, map] : m_domainChanges)
                if (!map.empty())
                    maps.push_back(&map);
        } else if (!m_domainUsersChanges.empty()) {
            maps.push_back(&m_domainUsersChanges);
        }
    }
    IConnectionService* connection = Connection();
    const BOOL teamFolderFlag = connection && connection->IsTeamFolderEnabled();
    m_changes.clear();
    bool tooLong = false;
    for (const ChangeMap* map : maps)
        for (const auto& [name, e] : *map) {
            ShareMemberChange change;
            change.nEventID = e.nEventID;
            change.strName = e.strName.GetString();
            // A tick is sent only if it changes something: for a user who is no member, who
            // declined or left, or whose event status is 1.
            if (e.nState == 1 &&
                (e.nShareMember == 0 || IsDeclinedOrLeft(e.nEventStatus) || e.nEventStatus == 1)) {
                change.nAction = NRX_SHARE_MEMBER_ADD;
            } else if (e.nState == -1 && e.nShareMember == 1 && (teamFolderFlag || e.nEventID >= 1)) {
                // Only a present member can be removed, and without team folders only one with an
                // event number of at least 1.
                change.nAction = NRX_SHARE_MEMBER_REMOVE;
            } else {
                // Untouched members with state 0 end here, as do ticks and unticks that match what
                // the NAS already has.
                continue;
            }
            // A name the change record cannot hold whole is not sent: a cut name could name
            // another user.
            if (e.strName.GetLength() >= kNameChars) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CModifyShareSettingsDlg::OnOK user name too long(%d)",
                          e.strName.GetLength());
                // One such name holds back the whole Apply: nothing is sent and the failure
                // message appears. A name of 259 characters still fits, 260 does not.
                tooLong = true;
            }
            // The long name is added all the same, so that the list is not empty and the dialog
            // does not close as if nothing had changed.
            m_changes.push_back(change);
        }
    const CString leaf = TelvaUtils::GetLeafName(FirstPath(), L'\\');
    if (m_changes.empty()) {
        EndDialog(IDOK);
        return;
    }
    // 100 changes are still sent; 101 bring up the message. The dialog stays open with its ticks,
    // so some can be taken back.
    if (m_changes.size() > kMostChanges) {
        TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_SHARE_TOO_MANY_USERS), IDS_STATUS_ERROR,
                                   MB_OK | MB_ICONERROR, this);
        return;
    }
    int result = 0;
    if (!tooLong) {
        // An earlier stopped load may have left the flag set, which would end the new command at
        // once.
        __atomic_store_n(&m_lAbort, 0, __ATOMIC_RELEASE);
        result = RunCommand(&CModifyShareSettingsDlg::UpdateMemberList);
    }
    // A close request can end the dialog while the command runs. No message box or second
    // EndDialog may follow then.
    if (!m_hWnd || !(m_nFlags & WF_CONTINUEMODAL))
        return;
    if (!result) {
        CString text;
        text.Format(TelvaLoadString(IDS_MODSHARE_UPDATE_FAILED), leaf.GetString());
        TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_OK | MB_ICONERROR, this);
        // The dialog stays open and the change maps are kept, so Apply can be tried again.
        return;
    }
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->PostFileNotification(IDS_MODSHARE_UPDATED_TITLE, IDS_MODSHARE_UPDATED, FirstPath(), leaf, 1,
                                     1);
    // The user type in use is the one the connection offers first next time.
    if (connection) {
        // Stored as 1 for local users, 2 for "Domain Users" and 3 with the NetBIOS name for a
        // particular domain; LoadMembers reads the choice back when it reloads the domains.
        const CString selected = SelectedTypeText();
        if (selected == TelvaLoadString(IDS_SHARE_LOCAL_USERS)) {
            connection->UpdateTeamFolderUserReg(L"", 1);
        } else {
            std::lock_guard guard(m_cacheLock);
            if (!m_domains.empty()) {
                for (const auto& [index, netbios] : m_domainIndexes)
                    if (index == m_comboUserType.GetCurSel()) {
                        connection->UpdateTeamFolderUserReg(netbios, 3);
                        break;
                    }
            } else if (selected == TelvaLoadString(IDS_SHARE_DOMAIN_USERS)) {
                connection->UpdateTeamFolderUserReg(L"", 2);
            }
        }
    }
    EndDialog(IDOK);
}

void CModifyShareSettingsDlg::Unshare(int load) {
    int result = 0;
    IMainWindowService* window = TelvaGetMainWindow();
    IShareManagerService* manager = Manager();
    // The main window confirms the session before it is used, as the pointer alone does not show
    // that the session still exists.
    if (window && m_pSession && window->IsSessionValid(m_pSession) && manager) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CModifyShareSettingsDlg::UnshareThreadProc(%s) UnShare(%s)(%s)(%s)",
                  CString(m_pSession->GetShareFolderPath() + m_pSession->GetPathString()), L"", m_strShareID,
                  m_strNasID);
        CString operation;
        // Success is the call's own return value of 0; unlike the member update, the operation is
        // not polled afterwards.
        result =
            manager->UnShare(m_pSession, m_strNasID, m_strShareID, operation, &m_lAbort, FirstPath()) == 0;
    }
    m_nCommandResult = result;
    PostLoadEnd(load, FALSE);
}

void CModifyShareSettingsDlg::OnUnshare() {
    __atomic_store_n(&m_lAbort, 0, __ATOMIC_RELEASE);
    const int result = RunCommand(&CModifyShareSettingsDlg::Unshare);
    // As in OnOK, the dialog may have been closed while the command ran.
    if (!m_hWnd || !(m_nFlags & WF_CONTINUEMODAL))
        return;
    const CString leaf = TelvaUtils::GetLeafName(FirstPath(), L'\\');
    if (!result) {
        CString text;
        text.Format(TelvaLoadString(IDS_SHARING_UNSHARE_FAILED), leaf.GetString());
        TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_OK | MB_ICONERROR, this);
        return;
    }
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->PostFileNotification(IDS_TEAM_FOLDER_LEFT_TITLE, IDS_TEAM_FOLDER_LEFT, FirstPath(), leaf, 1,
                                     1);
    EndDialog(IDOK);
}

LRESULT CModifyShareSettingsDlg::OnCloseRequest(WPARAM, LPARAM) {
    // The abort comes first so that the worker gives up its request or retry. The wait window is
    // closed next, and then the dialog itself as cancelled, which leaves pending ticks unsent.
    Abort();
    if (HWND wait = WaitBoxWindow())
        if (auto* box = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(wait)))
            box->EndDialog(IDOK);
    EndDialog(IDCANCEL);
    return 0;
}
