// Apply of the share-to-users dialog: the chosen names checked, the share run on a worker
// behind the wait box, and its outcome told (the notice and the remembered filter, or the
// failure's message).
#include "SharetoUserDlg.h"

#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"

#include <cwchar>

namespace {

// The NAS's share job is asked for its percentage every second; one that stands still for
// ten minutes is given up.
constexpr DWORD kProgressPauseMs = 1000;
constexpr ULONGLONG kProgressStallMs = 10ULL * 60 * 1000;
constexpr int kShareIdReads = 30;
constexpr DWORD kShareIdPauseMs = 200;
constexpr size_t kMaxNames = 100;

// The NAS's share errors that tell why the folder cannot be shared.
constexpr int kSharedWithUser = -26;
constexpr int kSubFolderShared = -27;
constexpr int kParentShared = -28;

BOOL IsSet(const LONG* flag) {
    return flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}

BOOL StillValid(ISessionService* session) {
    IMainWindowService* window = TelvaGetMainWindow();
    return session && window && window->IsSessionValid(session);
}

// The folder's NAS path in the pair.
CString NasPathOf(ISessionService* session, const CString& path) {
    CString nasPath;
    const SyncPathInfo* local = session->GetMonitoredPathInfo();
    const SyncPathInfo* nas = session->GetDestPathInfo();
    if (local && nas)
        session->TranslateBackDir(nasPath, path, static_cast<int>(wcslen(local->szConnectPath)),
                                  nas->szConnectPath, nas->hConnection, 0);
    return nasPath;
}

// A share id the NAS gives a folder that is not shared: none.
BOOL IsShareId(const CString& id) {
    return !id.IsEmpty() && id != L"---";
}

UINT FailureText(int shareErrorCode) {
    switch (shareErrorCode) {
    case kParentShared:
        return IDS_SHARE_PARENT_SHARED;
    case kSubFolderShared:
        return IDS_SHARE_SUB_FOLDER_SHARED;
    case kSharedWithUser:
        return IDS_SHARE_SHARED_WITH_ME;
    default:
        return IDS_SHARE_TEAM_FOLDER_FAILED;
    }
}

} // namespace

unsigned CSharetoUserDlg::ShareToUser(ShareToUserParam* param) {
    CSharetoUserDlg* dialog = param->pDialog;
    LONG* abort = &dialog->m_lAbort;
    ISessionService* session = dialog->m_pSession;
    const CString path = dialog->m_Paths.empty() ? CString() : dialog->m_Paths.front();
    param->bSuccess = 0;
    int progress = 0;
    int status = 0;
    CString shareId;
    [&] {
        if (!TelvaGetMainWindow() || param->Names.empty() || !StillValid(session))
            return;
        IConnectionService* connection = session->GetConnection();
        IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
        const CString localRoot = session->GetLocalSyncPath();
        const CString nasRoot = session->GetNasRootPath();
        if (!manager || nasRoot.IsEmpty() || localRoot.IsEmpty() ||
            path.Left(localRoot.GetLength()).CompareNoCase(localRoot) != 0)
            return;
        CString nasPath = NasPathOf(session, path);
        CString progressId;
        int shareError = 0;
        if (manager->ShareTo(session, nasPath, path, param->Names, progressId, &shareError, abort) != 0 ||
            progressId.IsEmpty()) {
            param->nShareErrorCode = shareError;
            return;
        }
        // The job to its end.
        int last = -1;
        ULONGLONG since = GetTickCount64();
        for (;;) {
            if (manager->GetProgress(progressId, CString(), &progress, &status, abort) != 0)
                break;
            if (status != 0 || progress >= 100 || IsSet(abort))
                break;
            if (progress != last) {
                last = progress;
                since = GetTickCount64();
            } else if (GetTickCount64() - since >= kProgressStallMs) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CSharetoUserDlg::ShareToUser GetProgress stood still(unProgress=%d)", progress);
                break;
            }
            Sleep(kProgressPauseMs);
        }
        if (IsSet(abort))
            return;
        CString nasId;
        if (status != kSharedWithUser && status != kSubFolderShared && status != kParentShared &&
            StillValid(session)) {
            nasPath = NasPathOf(session, path);
            for (int left = kShareIdReads - 1; left >= 0 && !IsSet(abort); --left) {
                ShareFolderRecord record;
                if (manager->GetShareFolderInfo(session, nasPath, CString(), record, abort) != 0) {
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CSharetoUserDlg::ShareToUser GetShareFolderInfo failed(retry=%d)", left);
                    if (left > 0)
                        Sleep(kShareIdPauseMs);
                    continue;
                }
                if (IsShareId(record.strShareID)) {
                    shareId = record.strShareID;
                    nasId = record.strNasID;
                    TelvaUtils::AddTelvaShareFile(session, shareId, path, abort);
                }
                break;
            }
        }
        if (IsSet(abort))
            return;
        param->nShareErrorCode = status;
        if (progress == 100 && status == 0 && !shareId.IsEmpty()) {
            param->bSuccess = 1;
            return;
        }
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CSharetoUserDlg::ShareToUser failed(unProgress=%d)(dwShareErrorCode=%d)(ShareID=%s)",
                  progress, status, shareId.GetString());
        if (!shareId.IsEmpty()) {
            // The half-made team folder goes again.
            CString answer;
            manager->UnShare(session, nasId, shareId, answer, abort, path);
        }
    }();
    if (!IsSet(abort) && !param->bSuccess) {
        param->strError.Format(TelvaLoadString(FailureText(param->nShareErrorCode)), path.GetString());
    }
    return 0;
}

void CSharetoUserDlg::OnOK() {
    const std::vector<CString> names = ChosenNames();
    if (names.empty() || m_Paths.empty() || m_Paths.front().IsEmpty()) {
        TelvaUtils::ShowMessageBoxEx(IDS_SHARE_NO_USER, IDS_STATUS_WARNING, MB_ICONEXCLAMATION, 0);
        return;
    }
    if (names.size() > kMaxNames) {
        TelvaUtils::ShowMessageBox(TelvaLoadString(IDS_SHARE_TOO_MANY_USERS), IDS_STATUS_ERROR, MB_ICONHAND,
                                   this);
        return;
    }
    int type = 1;
    CString domain;
    SelectedFilterChoice(type, domain);
    ShareToUserParam param;
    param.Names = names;
    param.pDialog = this;
    if (!RunLoad(
            [this, &param](int load) {
                ShareToUser(&param);
                PostLoadEnd(load, FALSE);
            },
            0, FALSE))
        return;
    WaitForWorker();
    // A close asked meanwhile (a new share request, the program's end) ended the share.
    if (Aborted())
        return;
    const CString& path = m_Paths.front();
    if (param.bSuccess) {
        if (IMainWindowService* window = TelvaGetMainWindow())
            window->PostFileNotification(IDS_SHARE_TEAM_FOLDER_TITLE, IDS_SHARE_TEAM_FOLDER_SHARED, path,
                                         TelvaUtils::GetLeafName(path, L'\\'), 3, 1);
        if (IConnectionService* connection = Connection())
            connection->UpdateTeamFolderUserReg(domain, type);
    } else {
        TelvaUtils::ShowMessageBox(param.strError, IDS_STATUS_ERROR, MB_ICONHAND, this);
    }
    CSharePagedDlg::OnOK();
}

void CSharetoUserDlg::OnCancel() {
    Abort();
    CSharePagedDlg::OnCancel();
}

void CSharetoUserDlg::EndPopup(INT_PTR result) {
    Abort();
    CSharePagedDlg::EndPopup(result);
}
