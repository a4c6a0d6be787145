// The sharing centre's items: what a refresh and an action's reload read from the NAS of the
// chosen connection, on a worker thread.
#include "SharingCenterPage.h"

#include "MainWindowService.h"
#include "SessionService.h"
#include "SharedFlag.h"
#include "TelvaDebugLog.h"

#include <algorithm>

namespace {

constexpr int kLinkPage = 20;

bool Stopped(const LONG* flag) {
    return ::InterlockedCompareExchange(const_cast<LONG*>(flag), 0, 0) != 0;
}

} // namespace

BOOL CSharingCenterPage::ReadItems(IConnectionService* connection, BOOL refresh, int viewSelector,
                                   ItemInfoThreadParam* param) {
    m_Events.clear();
    m_TeamFolders.clear();
    m_ShareLinks.clear();
    m_LinkTable.clear();
    IMainWindowService* window = TelvaGetMainWindow();
    const SyncPathInfo* nas = connection ? connection->GetNasPathInfo() : nullptr;
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    int teamFolderRead = 0, linksRead = 0;
    int waited = 0;
    std::vector<CString> acceptedHomes, acceptedLinks, allHomes, allLinks;
    ISessionService* root = nullptr;
    if (connection && window && window->IsConnectionValid(connection) &&
        (!refresh || (nas && nas->hConnection))) {
        const CString userName = connection->GetUserName();
        root = connection->GetFirstFlaggedSession();
        if (!Stopped(&m_bStop) && root) {
            if (connection->IsTeamFolderEnabled()) {
                int own = -1, shared = -1;
                const int r = TelvaUtils::UpdateTeamFolderInfo(connection, &m_bStop, waited, m_TeamFolders,
                                                               acceptedHomes, acceptedLinks, allHomes,
                                                               allLinks, own, shared, nullptr);
                if (r == 0) {
                    teamFolderRead = 1;
                    sharingcentre::BuildLinkTable(acceptedLinks, acceptedHomes, m_LinkTable);
                } else if (refresh) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CSharingCenterPage::GetItemInfoThreadProc UpdateTeamFolderInfo failed");
                }
            } else {
                const int r = TelvaUtils::UpdateEventInfo(connection, &m_bStop, waited, m_Events);
                if (r == 0)
                    teamFolderRead = 1;
                else if (refresh)
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CSharingCenterPage::GetItemInfoThreadProc UpdateEventInfo failed");
            }
        }
        if (!Stopped(&m_bStop) && manager &&
            (!refresh || ::InterlockedCompareExchange(&m_bLinksPending, 0, 0))) {
            int lower = 0, upper = kLinkPage;
            while (!Stopped(&m_bStop)) {
                std::vector<CString> nodes;
                connection->GetClusterNodeIDList(nodes);
                std::vector<ShareLinkRecord> page;
                // The most links any node holds: nodes hold different numbers of links, and
                // the paging goes on while one of them has more.
                int total = 0;
                if (nodes.empty()) {
                    if (manager->GetShareLinkList(lower, upper, L"", &total, page, &m_bStop) == 0)
                        linksRead = 1;
                } else {
                    for (const CString& node : nodes) {
                        if (Stopped(&m_bStop))
                            break;
                        int nodeTotal = 0;
                        if (manager->GetShareLinkList(lower, upper, node, &nodeTotal, page, &m_bStop) == 0)
                            linksRead = 1;
                        total = std::max(total, nodeTotal);
                    }
                }
                if (Stopped(&m_bStop))
                    break;
                for (ShareLinkRecord& link : page)
                    if (sharingcentre::KeepShareLink(link, userName, connection, m_LinkTable))
                        m_ShareLinks.push_back(link);
                // A page that brought no node any link ends the list too: a total that the
                // links listed never reach would otherwise have the pages asked for up to it.
                if (upper >= total || page.empty())
                    break;
                lower = upper;
                upper += kLinkPage;
            }
        }
    }
    if (param) {
        param->bTeamFolderRead = teamFolderRead;
        param->bLinksRead = linksRead;
    }
    if (Stopped(&m_bStop))
        return FALSE;
    if (refresh)
        ::InterlockedExchange(&m_bLinksPending, 0);
    if (teamFolderRead && viewSelector == 8 && root) {
        if (connection->IsTeamFolderEnabled())
            root->UpdateWaitedShareItemsNum(waited, m_TeamFolders, acceptedHomes, acceptedLinks, allHomes,
                                            allLinks, 0, 0, &m_bStop, FALSE);
        else
            root->UpdateWaitedShareItems(waited, m_Events);
    }
    PostMessage(WM_SHARING_FILL_LIST);
    return TRUE;
}

DWORD CSharingCenterPage::GetItemInfoThreadProc(ItemInfoThreadParam* param) {
    CSharingCenterPage* page = param->pPage;
    IConnectionService* connection = nullptr;
    IMainWindowService* window = TelvaGetMainWindow();
    // The walk keeps the connection while it is read, also when it is removed meanwhile.
    if (window && param->unConnectionID) {
        window->AskConnections([&](IConnectionService* c) {
            if (c->GetConnectionID() != param->unConnectionID)
                return FALSE;
            connection = c;
            page->m_pConnection = c;
            page->ReadItems(c, TRUE, param->nViewSelector, param);
            return TRUE;
        });
    }
    if (!connection)
        page->ReadItems(nullptr, TRUE, param->nViewSelector, param);
    return 0;
}

int CSharingCenterPage::ReloadItems() {
    // Runs on an action's worker while the page's thread waits for it: the radio button
    // is read as it stood when the action started.
    IMainWindowService* window = TelvaGetMainWindow();
    const UINT id = m_ItemInfoParam.unConnectionID;
    const int viewSelector = m_ItemInfoParam.nViewSelector;
    BOOL done = FALSE;
    if (window && id)
        window->AskConnections([&](IConnectionService* c) {
            if (c->GetConnectionID() != id)
                return FALSE;
            ReadItems(c, FALSE, viewSelector, nullptr);
            done = TRUE;
            return TRUE;
        });
    if (!done)
        ReadItems(nullptr, FALSE, viewSelector, nullptr);
    return 1;
}
