// The sharing centre's row actions: the removals (decline, unshare, leave, remove an event,
// delete a link) after their question, and the others (edit, the members' status, copy a
// link, accept an invitation), each NAS request on a worker while the page waits.
#include "SharingCenterPage.h"

#include "AcceptTeamFolderDlg.h"
#include "BrowseShareStatusDlg.h"
#include "MainWindowService.h"
#include "PromptDialogs.h"
#include "SessionService.h"
#include "ShareFileAndEmail.h"
#include "SharedFlag.h"
#include "SharingCenterResource.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"

#include "Norb.h"

namespace {

bool Stopped(const LONG* flag) {
    return ::InterlockedCompareExchange(const_cast<LONG*>(flag), 0, 0) != 0;
}

CString AfterLast(const CString& text, wchar_t separator) {
    return text.Mid(text.ReverseFind(separator) + 1);
}

// Runs the request's work with its connection, kept while the work runs, also when the
// connection is removed meanwhile; without it the work runs with none.
void WithConnection(UINT id, const std::function<void(IConnectionService*)>& work) {
    IMainWindowService* window = TelvaGetMainWindow();
    BOOL done = FALSE;
    if (window && id)
        window->AskConnections([&](IConnectionService* c) {
            if (c->GetConnectionID() != id)
                return FALSE;
            work(c);
            done = TRUE;
            return TRUE;
        });
    if (!done)
        work(nullptr);
}

} // namespace

CString CSharingCenterPage::ShortName(const CString& path, BOOL removal) const {
    CString trimmed = path;
    if (!trimmed.IsEmpty() && trimmed[trimmed.GetLength() - 1] == L'\\')
        trimmed.Delete(trimmed.GetLength() - 1);
    if (!removal)
        if (IMainWindowService* window = TelvaGetMainWindow())
            if (ISessionService* session = window->FindSessionByPath(trimmed)) {
                const CString folder = session->GetLocalSyncPath();
                if (!folder.IsEmpty() && trimmed.GetLength() > folder.GetLength() &&
                    trimmed.Left(folder.GetLength()) == folder)
                    return trimmed.Mid(folder.GetLength());
            }
    return AfterLast(trimmed, L'\\');
}

void CSharingCenterPage::ShowError(UINT textId, const CString& name) {
    CString text;
    text.Format(TelvaLoadString(textId), name.GetString());
    TelvaUtils::ShowMessageBox(text, IDS_STATUS_ERROR, MB_ICONERROR, this);
}

LRESULT CSharingCenterPage::OnRemoveRequest(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    SharingCenterItem* item = row >= 0 ? ItemOf(row) : nullptr;
    if (!item || m_bBusy || m_bClosing)
        return 0;
    const int code = static_cast<int>(lParam);
    CString trimmed = item->strPath;
    trimmed.TrimRight(L'\\');
    const CString name = item->strName.IsEmpty() ? AfterLast(trimmed, L'\\') : item->strName;
    UINT question = 0, title = IDS_SHARING_SHARED_TEAM_FOLDERS;
    switch (code) {
    case SHARE_BTN_ACTION_DELETE_LINK:
        question = IDS_SHARING_ASK_DELETE_LINK;
        title = IDS_SHARING_SHARED_LINKS;
        break;
    case SHARE_BTN_ACTION_DENY:
        question = IDS_SHARING_ASK_DENY;
        break;
    case SHARE_BTN_ACTION_UNSHARE:
        question = IDS_SHARING_ASK_UNSHARE;
        break;
    case SHARE_BTN_ACTION_LEAVE:
        question = IDS_SHARING_ASK_LEAVE;
        break;
    default:
        break;
    }
    if (question) {
        CString text;
        text.Format(TelvaLoadString(question), name.GetString());
        if (TelvaUtils::ShowMessageBox(text, title, MB_YESNO | MB_ICONQUESTION, this) != IDYES)
            return 0;
    }
    ShareActionRequest request;
    request.nRow = row;
    request.nAction = code;
    request.nEventID = item->nEventID;
    request.strShareID = item->strShareID;
    request.strPath = item->strPath;
    request.strShortName = ShortName(item->strPath, TRUE);
    request.strDownloadLink = item->strDownloadLink;
    request.strSsid = item->strSsid;
    request.strNasID = item->strNasID;
    request.pPage = this;
    request.unConnectionID = SelectedConnectionID();
    m_ItemInfoParam.unConnectionID = request.unConnectionID;
    m_ItemInfoParam.nViewSelector = IsDlgButtonChecked(IDC_SHARING_WITH_ME) == BST_CHECKED ? 8 : 4;
    ::InterlockedExchange(&m_bStop, 0);
    RunWorker([&request] { RemoveRequestThreadProc(&request); });
    if (request.nResult == 0 || m_bClosing)
        return 0;
    switch (code) {
    case SHARE_BTN_ACTION_DENY:
        ShowError(IDS_SHARING_REJECT_FAILED, request.strShortName);
        break;
    case SHARE_BTN_ACTION_UNSHARE:
        ShowError(IDS_SHARING_UNSHARE_FAILED, request.strShortName);
        break;
    case SHARE_BTN_ACTION_LEAVE:
        ShowError(IDS_SHARING_LEAVE_FAILED, request.strShortName);
        break;
    case SHARE_BTN_ACTION_DELETE_LINK:
        ShowError(IDS_SHARING_DELETE_LINK_FAILED, request.strShortName);
        break;
    default:
        break;
    }
    return 0;
}

DWORD CSharingCenterPage::RemoveRequestThreadProc(ShareActionRequest* request) {
    CSharingCenterPage* page = request->pPage;
    WithConnection(request->unConnectionID, [request, page](IConnectionService* connection) {
        IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
        ISessionService* root = connection ? connection->GetFirstFlaggedSession() : nullptr;
        if (!manager || (!root && request->nAction != SHARE_BTN_ACTION_DELETE_LINK))
            return;
        IMainWindowService* window = TelvaGetMainWindow();
        LONG* stop = &page->m_bStop;
        int r = -1;
        switch (request->nAction) {
        case SHARE_BTN_ACTION_DENY:
            r = manager->DenyShare(request->strNasID, request->strShareID, request->nEventID,
                                   request->strPath, stop);
            request->nResult = r;
            if (r == 0)
                page->ReloadItems();
            break;
        case SHARE_BTN_ACTION_UNSHARE: {
            TELVA_LOG(TELVA_LOG_ERROR, L"CSharingCenterPage::RemoveRequestThreadProc(%s) UnShare(%s)(%s)(%s)",
                      root->GetSessionName(), request->strPath, request->strShareID, request->strNasID);
            CString answer;
            r = manager->UnShare(root, request->strNasID, request->strShareID, answer, stop,
                                 request->strPath);
            request->nResult = r == 0 ? 0 : -1;
            if (r == 0) {
                page->ReloadItems();
                if (window)
                    window->PostFileNotification(IDS_TEAM_FOLDER_LEFT_TITLE, IDS_TEAM_FOLDER_LEFT,
                                                 request->strPath, request->strShortName, 0, 0);
            }
            break;
        }
        case SHARE_BTN_ACTION_LEAVE:
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CSharingCenterPage::RemoveRequestThreadProc(%s) LeaveShare(%s)(%d)(%s)",
                      root->GetSessionName(), request->strPath, request->nEventID, request->strNasID);
            r = manager->LeaveShare(root, request->strNasID, request->strShareID, request->nEventID,
                                    request->strPath, stop);
            request->nResult = r;
            if (r == 0) {
                page->ReloadItems();
                if (window) {
                    window->PostFileNotification(IDS_TEAM_FOLDER_LEFT_TITLE, IDS_TEAM_FOLDER_LEFT,
                                                 request->strPath, request->strShortName, 0, 0);
                    window->ForEachConnectionPath(request->strPath, 2, stop);
                }
            }
            break;
        case SHARE_BTN_ACTION_REMOVE:
            r = manager->RemoveEvent(request->nEventID, stop);
            request->nResult = r;
            if (r == 0)
                page->ReloadItems();
            break;
        case SHARE_BTN_ACTION_DELETE_LINK:
            r = manager->DeleteShareLink(request->strPath, request->strDownloadLink, request->strSsid,
                                         request->strNasID, stop);
            request->nResult = r;
            if (r == 0) {
                if (window)
                    window->PostFileNotification(IDS_SHARING_LINK_DELETED_TITLE, IDS_SHARING_LINK_DELETED,
                                                 request->strPath, request->strShortName, 0, 0);
                page->ReloadItems();
            }
            break;
        default:
            break;
        }
    });
    return 0;
}

LRESULT CSharingCenterPage::OnEventAction(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(wParam);
    SharingCenterItem* item = row >= 0 ? ItemOf(row) : nullptr;
    if (!item || m_bBusy || m_bClosing)
        return 0;
    ShareActionRequest request;
    request.nRow = row;
    request.nAction = static_cast<int>(lParam);
    request.nEventID = item->nEventID;
    request.strShareID = item->strShareID;
    request.strPath = item->strPath;
    request.strShortName = ShortName(item->strPath, FALSE);
    request.strDownloadLink = item->strDownloadLink;
    request.strSsid = item->strSsid;
    request.strNasID = item->strNasID;
    request.pPage = this;
    request.unConnectionID = SelectedConnectionID();
    IMainWindowService* window = TelvaGetMainWindow();
    switch (request.nAction) {
    case SHARE_BTN_ACTION_EDIT: {
        ModifySharePrompt settings;
        settings.pSession = window ? window->FindSessionByPath(request.strPath) : nullptr;
        settings.Paths = {request.strPath};
        settings.SetShareIds(request.strNasID, request.strShareID);
        settings.bNoAppWindow = FALSE;
        if (m_pDialogs && m_pDialogs->DoModal(settings) == IDOK)
            PostMessage(WM_SHARING_FULL_REFRESH);
        return 0;
    }
    case SHARE_BTN_ACTION_SHARED_WITH: {
        CBrowseShareStatusDlg status(this);
        status.m_pSession = window ? window->FindSessionByPath(request.strPath) : nullptr;
        status.m_Paths = {request.strPath};
        status.m_strNasID = request.strNasID;
        status.m_strShareID = request.strShareID;
        status.DoModal();
        return 0;
    }
    case SHARE_BTN_ACTION_COPY_LINK:
        CShareFileAndEmail::CopyTextToClipboard(m_hWnd, request.strDownloadLink);
        return 0;
    default:
        break;
    }
    m_ItemInfoParam.unConnectionID = request.unConnectionID;
    m_ItemInfoParam.nViewSelector = IsDlgButtonChecked(IDC_SHARING_WITH_ME) == BST_CHECKED ? 8 : 4;
    ::InterlockedExchange(&m_bStop, 0);
    RunWorker([&request] { ActionRequestThreadProc(&request); });
    if (request.nAction != SHARE_BTN_ACTION_ACCEPT || m_bClosing)
        return 0;
    if (request.nResult != 0) {
        ShowError(IDS_SHARING_ACCEPT_FAILED, request.strShortName);
        return 0;
    }
    IConnectionService* connection = SelectedConnection();
    if (!connection || !connection->IsTeamFolderEnabled())
        return 0;
    CAcceptTeamFolderDlg accept(this);
    accept.m_strName =
        request.strLocalName.IsEmpty() ? AfterLast(request.strPath, L'\\') : request.strLocalName;
    accept.m_strNasID = request.strNasID;
    accept.m_strShareID = request.strShareID;
    accept.m_nEventID = request.nEventID;
    accept.m_pCenterPage = this;
    accept.m_pSession = connection->GetFirstFlaggedSession();
    const INT_PTR result = m_runAcceptDialog ? m_runAcceptDialog(accept) : accept.DoModal();
    if (result == IDOK && !accept.m_bAccepted)
        ShowError(IDS_SHARING_ACCEPT_FAILED,
                  accept.m_strName.IsEmpty() ? request.strShortName : accept.m_strName);
    return 0;
}

DWORD CSharingCenterPage::ActionRequestThreadProc(ShareActionRequest* request) {
    if (request->nAction != SHARE_BTN_ACTION_ACCEPT)
        return 0;
    CSharingCenterPage* page = request->pPage;
    WithConnection(request->unConnectionID, [request, page](IConnectionService* connection) {
        ISessionService* root = connection ? connection->GetFirstFlaggedSession() : nullptr;
        IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
        if (!root || !manager)
            return;
        LONG* stop = &page->m_bStop;
        CString path = request->strPath;
        CString candidate = AfterLast(path, L'\\');
        const CString local = root->GetLocalSyncPath();
        if (!local.IsEmpty() && path.GetLength() > local.GetLength() && path.Left(local.GetLength()) == local)
            candidate = path.Mid(local.GetLength());
        const CString unmapped = candidate;
        if (!connection->IsSpecialCharFileEnabled() &&
            TelvaUtils::IsSpecialCharFile(FALSE, L'\\', candidate, CString(), FALSE, nullptr))
            candidate = TelvaUtils::MapSpecialChars(candidate, 0);
        if (connection->IsTeamFolderEnabled()) {
            // The accept dialog accepts: here a name the NAS does not hold yet is found.
            const SyncPathInfo* nas = root->GetDestPathInfo();
            CString base = root->GetTeamFolderBasePath();
            if (base.IsEmpty())
                base = root->GetNasSyncPath();
            CString name = candidate;
            int counter = 1;
            while (!Stopped(stop)) {
                const CString nasForm = base + name;
                const CString localForm = local + name;
                BOOL present = FALSE;
                const int r = NorbIsPhyPathPresent(nas ? nas->hConnection : nullptr, nas ? nas->nPathType : 0,
                                                   nasForm, 1, 1, root->GetSlaveID(), stop, &present);
                if (r != 0) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CSharingCenterPage::RemoveRequestThreadProc(%s) SHARE_BTN_ACTION_ACCEPT "
                              L"NorbIsPhyPathPresent(%s) failed(%d)",
                              root->GetSessionName(), nasForm, r);
                    break;
                }
                if (present || sharingcentre::LocalNameTaken(root, name)) {
                    name.Format(L"%s (%d)", candidate.GetString(), counter++);
                    continue;
                }
                request->nResult = 0;
                request->strLocalName = name;
                request->strPath = localForm;
                break;
            }
            if (!Stopped(stop) && request->nResult == 0)
                request->strPath = root->GetUniqueLocalSharePath(unmapped, counter, request->strPath,
                                                                 request->strShareID, stop);
            return;
        }
        request->strLocalName = candidate;
        // Here the centre accepts without a name step: the user's own folder of the name
        // would be marked and its files would join the team folder, so it is refused before
        // the NAS is asked.
        if (sharingcentre::LocalNameTaken(root, candidate, request->strShareID)) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CSharingCenterPage::ActionRequestThreadProc(%s) SHARE_BTN_ACTION_ACCEPT local folder "
                      L"(%s) already present",
                      root->GetSessionName(), candidate);
            return;
        }
        const int r = manager->AcceptShare(root, request->nEventID, request->strNasID, request->strShareID,
                                           request->strLocalName, stop);
        request->nResult = r;
        if (Stopped(stop) || r != 0 || request->strShareID.IsEmpty())
            return;
        page->ReloadItems();
        // A name the NAS gives must be one folder of the pair: anything else is no
        // accepted folder here.
        if (request->strLocalName.IsEmpty() ||
            sharingcentre::TeamFolderNameWarning(request->strLocalName, TRUE) != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CShareManager::AcceptShare Failed(Failed to get shared folder path)");
            request->nResult = -1;
            return;
        }
        const CString nasPath = root->GetNasSyncPath() + request->strLocalName;
        const SyncPathInfo* localRecord = root->GetMonitoredPathInfo();
        const SyncPathInfo* nasRecord = root->GetDestPathInfo();
        CString localPath;
        root->TranslateBackDir(localPath, nasPath, root->GetNasSyncPath().GetLength(),
                               localRecord ? localRecord->szConnectPath : L"", nullptr, 0);
        IMainWindowService* window = TelvaGetMainWindow();
        if (window && window->IsUseDestCache()) {
            const SyncPathInfo* cache = root->GetDestCachePathInfo();
            CString cachePath;
            if (cache && cache->szConnectPath[0] && localRecord)
                root->TranslateBackDir(cachePath, localPath,
                                       static_cast<int>(wcslen(localRecord->szConnectPath)),
                                       cache->szConnectPath, cache->hConnection, 0);
            if (!cachePath.IsEmpty()) {
                const int w = TelvaUtils::WriteShareID(root, cachePath, cache, request->strShareID, stop);
                if (w != 0)
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CSharingCenterPage::ActionRequestThreadProc WriteShareID(%s)(%s) Failed(%d)",
                              cachePath, request->strShareID, w);
            }
        }
        (void)nasRecord;
        TelvaUtils::WriteLocalShareInfo(root, localPath, request->strShareID, stop);
        if (window) {
            window->PostFileNotification(IDS_TEAM_FOLDER_JOINED_TITLE, IDS_TEAM_FOLDER_JOINED,
                                         request->strPath, request->strShortName, 1, 1);
            window->ForEachConnectionPath(request->strPath, 1, stop);
        }
    });
    return 0;
}
