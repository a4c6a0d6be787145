// The operations that make and end shares: a folder shared with NAS users, a share
// accepted, declined or left, a team folder unshared once the NAS's job finished, and the
// local marks (share-id marker, folder icon) taken off a folder that is no longer shared.
// Each holds the path lock on the folder's local path from before its request to the end
// of its local clean-up, so that a second change of the same folder waits or fails.
#include "NRXShareAnswers.h"
#include "NRXShareMembers.h"
#include "SessionService.h"
#include "ShareManager.h"
#include "ShareManagerCall.h"
#include "ShareManagerTexts.h"
#include "MainWindowService.h"
#include "TelvaStringTable.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "Win32.h"

namespace {

// The NAS job ids and share names the requests take, terminator included.
constexpr uint32_t kProgressIdChars = 260;
constexpr int kShareNameChars = 32;
constexpr int kSharePathChars = 260;
// The NAS's status for a folder name it cannot take.
constexpr int kStatusInvalidName = -41;

// Holds a claimed lock path until the operation ends, whichever way it ends.
class PathClaim {
public:
    PathClaim(IShareManagerService& manager, const CString& path) : m_manager(manager), m_path(path) {}
    ~PathClaim() {
        if (m_held)
            m_manager.UnlockSharePath(m_path);
    }
    PathClaim(const PathClaim&) = delete;
    PathClaim& operator=(const PathClaim&) = delete;
    void Held() { m_held = true; }

private:
    IShareManagerService& m_manager;
    CString m_path;
    bool m_held = false;
};

CString CacheTreeForm(ISessionService* session, const CString& localPath) {
    CString out;
    const SyncPathInfo* local = session->GetMonitoredPathInfo();
    const SyncPathInfo* cache = session->GetDestCachePathInfo();
    if (!local || !cache || !cache->szConnectPath[0])
        return out;
    session->TranslateBackDir(out, localPath, static_cast<int>(wcslen(local->szConnectPath)),
                              cache->szConnectPath, cache->hConnection, 0);
    return out;
}

} // namespace

int CShareManager::ClaimSharePath(LPCWSTR name, const CString& path) {
    if (LockSharePath(path))
        return 0;
    size_t held;
    {
        ShareMutexLock lock;
        held = m_vecSharingPath.size();
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CShareManager::%s(ERROR_LOCK_VIOLATION)(%d)", name, static_cast<int>(held));
    return ERROR_LOCK_VIOLATION;
}

int CShareManager::ShareTo(ISessionService* session, const CString& nasPath, const CString& localPath,
                           const std::vector<CString>& names, CString& progressId, int* shareErrorCode,
                           LONG* cancel) {
    constexpr LPCWSTR name = L"ShareTo";
    const CString root = session ? session->GetNasRootPath() : CString();
    const int at = root.IsEmpty() ? -1 : nasPath.Find(root);
    bool namesFit = !names.empty();
    for (const CString& n : names)
        namesFit = namesFit && !n.IsEmpty() && n.GetLength() <= kShareNameChars;
    if (const int r = CheckArguments(name, session && at >= 0 && !localPath.IsEmpty() && namesFit))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    PathClaim claim(*this, localPath);
    if (const int r = ClaimSharePath(name, localPath))
        return r;
    claim.Held();
    // The NAS knows the folder by its path from the pair's NAS root on.
    const CString file = nasPath.Mid(at);
    std::vector<CString> targets(names.begin(), names.end());
    std::vector<LPCWSTR> pointers;
    for (const CString& t : targets)
        pointers.push_back(t.GetString());
    WCHAR pid[kProgressIdChars] = {};
    int nasStatus = -1;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Single, 1, [&] {
        return DorviManShareTo(call.clone, call.host.GetString(), call.port,
                               static_cast<uint32_t>(pointers.size()), pointers.data(), file.GetString(),
                               kProgressIdChars, call.Cancel(), pid, &nasStatus, &call.status);
    });
    call.Release();
    const int result = MapResult(call);
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::ShareTo Failed(dwParsingRet=%d)", call.parse);
    const int shareError = result == 0 ? 0 : nasStatus;
    if (shareErrorCode)
        *shareErrorCode = shareError;
    if (result != 0 || shareError != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::ShareTo Failed(dwStatus=%d)(dwShareErrorCode=%d)", result,
                  shareError);
    if (result == 0)
        progressId = pid;
    return result;
}

int CShareManager::CheckShareStillThere(LPCWSTR name, const CString& nasId, LONG* cancel) {
    if (m_pConnection && m_pConnection->IsTeamFolderEnabled()) {
        BOOL exists = TRUE;
        if (TeamFolderExist(nasId, &exists, cancel) == 0 && !exists) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s Team folder not existed", name);
            return ERROR_PATH_NOT_FOUND;
        }
        return 0;
    }
    HANDLE engine;
    {
        ShareMutexLock lock;
        engine = m_hEngine;
    }
    if (!engine || Cancelled(cancel) ||
        !NorbValidateConnection(engine, FALSE, FALSE, L"", cancel, nullptr, nullptr)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s NorbValidateConnection failed", name);
        return ERROR_PATH_NOT_FOUND;
    }
    return 0;
}

void CShareManager::CleanUpLocalShare(LPCWSTR name, ISessionService* session, const CString& localPath) {
    const IMainWindowService* window = TelvaGetMainWindow();
    if (window && window->IsUseDestCache()) {
        const CString cached = CacheTreeForm(session, localPath);
        if (!cached.IsEmpty())
            if (const int r = TelvaUtils::DeleteShareIDFile(cached, session->GetDestCachePathInfo(),
                                                            session->GetSessionName()))
                TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s DeleteShareIDFile(%s) Failed(%d)", name,
                          cached, r);
    }
    TelvaUtils::DeleteLocalShareInfo(session, localPath);
    // The pair's own root gets the program's folder icon back.
    CString folder = localPath;
    const CString syncPath = session->GetLocalSyncPath();
    const wchar_t separator = syncPath.IsEmpty() ? L'\\' : syncPath[syncPath.GetLength() - 1];
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != separator)
        folder += separator;
    if (folder.CompareNoCase(syncPath) != 0)
        return;
    const BOOL spaceSaving = session->IsSpaceSaving();
    TELVA_LOG(TELVA_LOG_INFO, L"CShareManager::%s WriteLocalInitFile(%s)(%d)", name, localPath, spaceSaving);
    CString bare = localPath;
    if (bare.GetLength() > 1 && bare[bare.GetLength() - 1] == separator)
        bare.Delete(bare.GetLength() - 1);
    TelvaUtils::SetFolderIcon(bare, TelvaUtils::GetFolderIconName(spaceSaving), IDS_FOLDER_INFO_TIP);
}

int CShareManager::UnShare(ISessionService* session, const CString& nasId, const CString& shareId,
                           CString& progressId, LONG* cancel, const CString& localPath) {
    constexpr LPCWSTR name = L"UnShare";
    if (const int r = CheckArguments(name, session && !shareId.IsEmpty()))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    PathClaim claim(*this, localPath);
    if (!localPath.IsEmpty()) {
        if (const int r = ClaimSharePath(name, localPath))
            return r;
        claim.Held();
    }
    if (const int r = CheckShareStillThere(name, nasId, cancel))
        return r;
    WCHAR pid[kProgressIdChars] = {};
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Single, 1, [&] {
        return DorviManUnshare(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                               shareId.GetString(), kProgressIdChars, call.Cancel(), pid, &call.status);
    });
    call.Release();
    int result = MapResult(call);
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::UnShare Failed(dwParsingRet=%d)", call.parse);
    progressId = pid;
    if (result == 0 && !localPath.IsEmpty() && pid[0]) {
        // The NAS takes the folder's shares off in a job; the folder keeps its marks until
        // the job is done. A job whose percentage stands still this long is not coming back.
        int percent = 0;
        int shareError = 0;
        int last = -1;
        ULONGLONG since = GetTickCount64();
        for (;;) {
            int polled = 0, error = 0;
            // A failed query ends the wait with the last percentage the job reported.
            if (GetProgress(progressId, nasId, &polled, &error, cancel) != 0)
                break;
            percent = polled;
            shareError = error;
            if (shareError != 0 || Cancelled(cancel) || percent >= 100)
                break;
            if (percent != last) {
                last = percent;
                since = GetTickCount64();
            } else if (GetTickCount64() - since >= kUnshareStallMs) {
                break;
            }
            Sleep(1000);
        }
        if (percent != 100 || shareError != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::UnShare GetProgress Progress(%d) ShareErrorCode(%d)",
                      percent, shareError);
            return kFailed;
        }
    }
    if (result == 0 && !localPath.IsEmpty())
        CleanUpLocalShare(name, session, localPath);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::UnShare Failed(dwStatus=%d)", result);
    return result;
}

int CShareManager::LeaveShare(ISessionService* session, const CString& nasId, const CString& shareId,
                              int eventId, const CString& localPath, LONG* cancel) {
    constexpr LPCWSTR name = L"LeaveShare";
    if (const int r = CheckArguments(name, session && (eventId != 0 || !shareId.IsEmpty())))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    PathClaim claim(*this, localPath);
    if (!localPath.IsEmpty()) {
        if (const int r = ClaimSharePath(name, localPath))
            return r;
        claim.Held();
    }
    if (const int r = CheckShareStillThere(name, nasId, cancel))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Single, 1, [&] {
        return DorviManLeaveShare(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                                  shareId.GetString(), eventId, call.Cancel(), &call.status);
    });
    call.Release();
    const int result = MapResult(call);
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::LeaveShare Failed(dwParsingRet=%d)", call.parse);
    if (result == 0 && !localPath.IsEmpty())
        CleanUpLocalShare(name, session, localPath);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::LeaveShare Failed(dwStatus=%d)", result);
    return result;
}

int CShareManager::AcceptShare(ISessionService* session, int eventId, const CString& nasId,
                               const CString& shareId, CString& folderName, LONG* cancel) {
    constexpr LPCWSTR name = L"AcceptShare";
    if (const int r =
            CheckArguments(name, session && (eventId != 0 || !shareId.IsEmpty()) && !folderName.IsEmpty()))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    CString lockPath;
    lockPath.Format(L"%s%s", session->GetLocalSyncPath(), folderName);
    PathClaim claim(*this, lockPath);
    if (const int r = ClaimSharePath(name, lockPath))
        return r;
    claim.Held();
    std::vector<WCHAR> path(NRX_ACCEPT_PATH_CHARS, 0);
    const CString displayName = folderName;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Single, 1, [&] {
        return DorviManAcceptShare(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                                   shareId.GetString(), eventId, displayName.GetString(), call.Cancel(),
                                   path.data(), &call.status);
    });
    call.Release();
    int result;
    if (call.parse != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::AcceptShare Failed(dwParsingRet=%d)", call.parse);
        result = call.parse == 2 ? UnreachableResult() : Cancelled(cancel) ? ERROR_REQUEST_ABORTED : kFailed;
    } else {
        result = call.status == 0 ? 0 : call.status == kStatusInvalidName ? ERROR_INVALID_NAME : kFailed;
    }
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::AcceptShare Failed(dwStatus=%d)", result);
        return result;
    }
    // On the older interface the NAS names the accepted folder; the caller marks it in the
    // pair's local folder, so the name must be one plain component there.
    if (cancel && !Cancelled(cancel) && m_pConnection && !m_pConnection->IsTeamFolderEnabled()) {
        folderName.Empty();
        CString known = path.data();
        if (known.IsEmpty() && !shareId.IsEmpty()) {
            CString sharePath;
            if (GetSharePath(shareId, sharePath, cancel) == 0)
                known = sharePath;
        }
        if (!known.IsEmpty()) {
            const CString leaf = TelvaUtils::GetLeafName(known, L'/');
            if (!sharetexts::IsPlainFolderName(leaf)) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::AcceptShare invalid folder name(%s)", leaf);
                return kFailed;
            }
            folderName = leaf;
        }
    }
    return 0;
}

int CShareManager::DenyShare(const CString& nasId, const CString& shareId, int eventId,
                             const CString& lockPath, LONG* cancel) {
    constexpr LPCWSTR name = L"DenyShare";
    if (const int r = CheckArguments(name, eventId != 0 || !shareId.IsEmpty()))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    PathClaim claim(*this, lockPath);
    if (!lockPath.IsEmpty()) {
        if (const int r = ClaimSharePath(name, lockPath))
            return r;
        claim.Held();
    }
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Single, 1, [&] {
        return DorviManDenyShare(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                                 shareId.GetString(), eventId, call.Cancel(), &call.status);
    });
    call.Release();
    const int result = MapResult(call);
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::DorviManDenyShare Failed(dwParsingRet=%d)", call.parse);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::DenyShare Failed(dwStatus=%d)", result);
    return result;
}

int CShareManager::RemoveEvent(int eventId, LONG* cancel) {
    constexpr LPCWSTR name = L"RemoveEvent";
    if (const int r = CheckArguments(name, eventId != 0))
        return r;
    return RunPlain(name, cancel, Retry::Single, 1, [&](Call& call) {
        return DorviManRemoveEvent(call.clone, call.host.GetString(), call.port, eventId, call.Cancel(),
                                   &call.status);
    });
}

int CShareManager::TeamFolderExist(const CString& nasId, BOOL* exists, LONG* cancel) {
    constexpr LPCWSTR name = L"TeamFolderExist";
    if (const int r = CheckArguments(name, exists != nullptr))
        return r;
    *exists = FALSE;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    int complete = 0;
    BOOL found = FALSE;
    RunTries(call, Retry::Standard, 3, [&] {
        found = FALSE;
        return ShareGetTeamFolderExists(call.clone, call.host.GetString(), call.port, call.Cancel(),
                                        nasId.GetString(), &complete, &found);
    });
    call.Release();
    int result = 0;
    if (call.parse == 0 && complete)
        *exists = found;
    else if (call.parse == 2 || call.alive == 0)
        result = UnreachableResult();
    else
        result = kFailed;
    if (Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::TeamFolderExist Failed(dwParsingRet=%d)(bRet=%d)",
                  call.parse, complete);
    return result;
}

int CShareManager::GetProgress(const CString& progressId, const CString& nasId, int* percent,
                               int* shareErrorCode, LONG* cancel) {
    constexpr LPCWSTR name = L"GetProgress";
    if (const int r = CheckArguments(name, !progressId.IsEmpty() && percent && shareErrorCode))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, Retry::Standard, 3, [&] {
        return ShareQueryProgress(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                                  progressId.GetString(), call.Cancel(), percent, shareErrorCode,
                                  &call.status);
    });
    call.Release();
    const int result = MapResult(call);
    if (result != 0 || *shareErrorCode != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetProgress Failed(dwStatus=%d dwShareErrorCode=%d)",
                  result, *shareErrorCode);
    return result;
}
