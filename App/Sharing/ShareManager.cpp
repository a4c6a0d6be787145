// The frame every operation of the sharing manager shares: the checks, the clone and its
// release, the retry rules, the result mapping, the address pair, the path lock and the
// proxy setter.
#include "ShareManager.h"

#include "NRXResult.h"
#include "NRXShareQueries.h"
#include "SessionService.h"
#include "ShareManagerCall.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "Win32.h"

#include <mutex>

namespace {

// The share mutex, shared by all managers and alive while any of them is: re-entrant, as
// the Win32 mutex it stands for.
std::mutex g_shareMutexUse;
// Null while no manager holds it. Pointer and count change only under g_shareMutexUse.
std::recursive_mutex* g_hShareMutex = nullptr;
int g_shareMutexUsers = 0;

void UseShareMutex() {
    std::lock_guard<std::mutex> use(g_shareMutexUse);
    if (g_shareMutexUsers++ == 0)
        g_hShareMutex = new std::recursive_mutex;
}

void DropShareMutex() {
    std::lock_guard<std::mutex> use(g_shareMutexUse);
    if (--g_shareMutexUsers == 0) {
        delete g_hShareMutex;
        g_hShareMutex = nullptr;
    }
}

} // namespace

// Needs at least one manager that has not been closed, or there is no mutex to lock. Being
// re-entrant, it may be taken again by a thread that already has it.
ShareMutexLock::ShareMutexLock() {
    g_hShareMutex->lock();
}
ShareMutexLock::~ShareMutexLock() {
    g_hShareMutex->unlock();
}

CShareManager::CShareManager() {
    UseShareMutex();
    m_bMutexHeld = true;
}

CShareManager::~CShareManager() {
    Close();
}

void CShareManager::Attach(IConnectionService* connection) {
    m_pConnection = connection;
}

void CShareManager::Close() {
    // Makes a second call do nothing, so the destructor may follow an explicit Close without
    // dropping the count twice.
    if (!m_bMutexHeld)
        return;
    {
        // This lock has to be gone before DropShareMutex, which deletes the mutex when this was
        // its last user.
        ShareMutexLock lock;
        m_hEngine = nullptr;
        m_vecSharingPath.clear();
        m_strServer.Empty();
    }
    m_bMutexHeld = false;
    DropShareMutex();
}

void CShareManager::SetServer(const CString& host, USHORT port) {
    // An empty host or port 0 leaves the former pair in force.
    if (host.IsEmpty() || port == 0)
        return;
    // Operations on other threads copy the pair before each request, so it changes as one.
    ShareMutexLock lock;
    m_strServer = host;
    m_wPort = port;
}

void CShareManager::GetServer(CString& host, USHORT& port) {
    ShareMutexLock lock;
    host = m_strServer;
    port = m_wPort;
}

void CShareManager::SetConnectionHandle(HANDLE engineConnection) {
    ShareMutexLock lock;
    m_hEngine = engineConnection;
}

BOOL CShareManager::IsShareEnable() {
    return m_pConnection && !m_pConnection->IsDisconnected() ? TRUE : FALSE;
}

int CShareManager::SetProxyInfo(int mode, LPCWSTR server, LPCWSTR userName, LPCWSTR password) {
    const CString strServer = server ? server : L"";
    const CString strUser = userName ? userName : L"";
    const CString strPassword = password ? password : L"";
    ShareMutexLock lock;
    NRXConnectionInfo* info = m_pConnectionInfo;
    // Without a request description the proxy reaches the requests through the engine's
    // clones alone.
    if (!info || !info->lpSid || !info->lpSid[0])
        return 1;
    info->dwProxyMode = mode;
    info->bProxyFound = 0;
    info->szProxyBypass[0] = 0;
    lstrcpynW(info->szProxyServer, strServer.GetString(), NRX_LONG_TEXT);
    lstrcpynW(info->szProxyUser, strUser.GetString(), NRX_TEXT);
    lstrcpynW(info->szProxyPassword, strPassword.GetString(), NRX_TEXT);
    return 1;
}

// One separator at the end is dropped, so the same folder written with and without it gives one
// key. Slash and backslash inside the path are not made equal.
CString CShareManager::LockKey(const CString& path) {
    CString key = path;
    const int n = key.GetLength();
    if (n > 0 && (key[n - 1] == L'\\' || key[n - 1] == L'/'))
        key = key.Left(n - 1);
    return key;
}

size_t CShareManager::SharingPathCount() {
    ShareMutexLock lock;
    return m_vecSharingPath.size();
}

// Returns 1 when the path is now held for the caller and 0 when it stayed held, after ten looks
// 200 ms apart, about two seconds. It is not re-entrant: a second call for a held path waits and
// fails, even on the same thread. Each 1 needs its UnlockSharePath.
int CShareManager::LockSharePath(const CString& path) {
    const CString key = LockKey(path);
    auto held = [&]() {
        for (const CString& p : m_vecSharingPath)
            if (p.CompareNoCase(key.GetString()) == 0)
                return true;
        return false;
    };
    bool waiting;
    {
        ShareMutexLock lock;
        waiting = !m_vecSharingPath.empty();
    }
    if (waiting) {
        bool free = false;
        for (int attempt = 0; attempt < 10 && !free; ++attempt) {
            {
                // Taken anew for each look and released before the sleep, so that UnlockSharePath
                // on another thread can get in.
                ShareMutexLock lock;
                free = m_vecSharingPath.empty() || !held();
            }
            if (!free)
                Sleep(200);
        }
        if (!free)
            return 0;
    }
    ShareMutexLock lock;
    // Another thread may have taken the path since the last look; this test and the push share one
    // lock, so only one of them wins.
    if (held())
        return 0;
    m_vecSharingPath.push_back(key);
    return 1;
}

void CShareManager::UnlockSharePath(const CString& path) {
    const CString key = LockKey(path);
    ShareMutexLock lock;
    for (auto it = m_vecSharingPath.begin(); it != m_vecSharingPath.end(); ++it)
        if (it->CompareNoCase(key.GetString()) == 0) {
            m_vecSharingPath.erase(it);
            return;
        }
}

int CShareManager::CheckArguments(LPCWSTR name, bool present) {
    if (present)
        return 0;
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s ERROR_INVALID_PARAMETER", name);
    return ERROR_INVALID_PARAMETER;
}

int CShareManager::CheckEnabled(LPCWSTR name) {
    if (IsShareEnable())
        return 0;
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s !IsShareEnable()", name);
    return ERROR_NOT_SUPPORTED;
}

ShareManagerCall::ShareManagerCall(CShareManager& manager, LPCWSTR logName, LONG* cancelFlag, HANDLE engine)
    : name(logName), cancel(cancelFlag) {
    {
        // Server, port and engine are copied in one go, so a change during the request does not
        // mix old and new values. An engine given by the caller wins over the manager's.
        ShareMutexLock lock;
        source = engine ? engine : manager.m_hEngine;
        host = manager.m_strServer;
        port = manager.m_wPort;
    }
}

void (*ShareManagerCall::s_testCloneHook)(NRXConnectionInfo* clone) = nullptr;

bool ShareManagerCall::Clone() {
    clone = nullptr;
    if (source)
        NorbCloneConnectionInstance(source, &clone);
    if (clone && s_testCloneHook)
        s_testCloneHook(clone);
    return clone != nullptr;
}

ShareManagerCall::~ShareManagerCall() {
    Release();
}

void ShareManagerCall::Release() {
    // May be called again: RunPlain releases early and the destructor then finds null. The source
    // is passed along with the clone, so it must still be valid here.
    if (clone)
        NorbDestroyConnectionInstance(source, clone);
    clone = nullptr;
}

void CShareManager::RunTries(Call& call, Retry rule, int tries, const std::function<int()>& request,
                             const std::function<void()>& before) {
    constexpr int kStatusDatabaseOpening = -17;
    // Both kinds of retry draw on the same count: with three tries, one transport failure and then
    // two database answers use it up. Under DatabaseOpening, three answers of -17 take three
    // pauses of 500 ms, and the last status stays in the call for the mapping.
    for (int left = tries;;) {
        if (before)
            before();
        // Reset for every try, so a request that fails before writing a status does not leave the
        // former one standing.
        call.status = -1;
        call.parse = request();
        --left;
        if (rule == Retry::Single)
            return;
        // A transport failure is tried again at once, without a pause, unless the caller cancelled
        // or the tries are used up. AliveOnly skips the check that the manager is enabled.
        if (left > 0 &&
            (call.parse == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL ||
             call.parse == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL) &&
            !Cancelled(call.cancel) && (rule == Retry::AliveOnly || IsShareEnable())) {
            // Kept in the call, because 0 makes the mapping methods answer with UnreachableResult
            // instead of the transport failure.
            call.alive = TelvaUtils::IsConnectionAlive() ? 1 : 0;
            if (call.alive == 0)
                return;
            if (rule == Retry::AliveOnly)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CShareManager::%s NRXTelvaGetNASSyncinFolderList "
                          L"NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL retry)",
                          call.name);
            else
                TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s dwParsingRet(%d) retry(%d)", call.name,
                          call.parse, left);
            continue;
        }
        if (rule != Retry::DatabaseOpening || call.status != kStatusDatabaseOpening)
            return;
        // The database opens within moments of the NAS's start; even the last answer waits
        // so the caller's own retry does not come at once.
        Sleep(500);
        if (left <= 0)
            return;
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s NRX_TELVA_DB_OPEN retry(%d)", call.name, left);
    }
}

int CShareManager::UnreachableResult() {
    return TelvaUtils::IsConnectionAlive() ? ERROR_BAD_NETPATH : ERROR_NETWORK_UNREACHABLE;
}

// With parse 0 the status is the answer and passes through, even when it is an error. Otherwise an
// unreachable NAS comes first, then a status that is not 0, then cancellation.
int CShareManager::MapResult(const Call& call) {
    if (call.parse == 0)
        return call.status;
    if (call.parse == 2 || call.alive == 0)
        return UnreachableResult();
    if (call.status != 0)
        return call.status;
    return Cancelled(call.cancel) ? ERROR_REQUEST_ABORTED : kFailed;
}

int CShareManager::RunPlain(LPCWSTR name, LONG* cancel, Retry rule, int tries,
                            const std::function<int(Call&)>& request) {
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    RunTries(call, rule, tries, [&] { return request(call); });
    call.Release();
    const int result = MapResult(call);
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s Failed(dwParsingRet=%d)", name, call.parse);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::%s Failed(dwStatus=%d)", name, result);
    return result;
}

int CShareManager::FailureResult(const Call& call, int report) {
    // For failed calls only: the status is not looked at, and the report bits choose which further
    // reasons are told apart; without them the answer is kFailed.
    if (call.parse == 2 || call.alive == 0)
        return UnreachableResult();
    if ((report & kReportUnavailable) && call.parse == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL)
        return SHARE_RESULT_SERVICE_UNAVAILABLE;
    return (report & kReportCancel) && Cancelled(call.cancel) ? ERROR_REQUEST_ABORTED : kFailed;
}

int CShareManager::MapQueryResult(const Call& call) {
    if (call.parse == 0)
        return call.status;
    if (call.parse == 2 || call.alive == 0)
        return UnreachableResult();
    if (call.parse == NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL)
        return SHARE_RESULT_SERVICE_UNAVAILABLE;
    // RunTries puts -1 in before the request, so here it counts as no status, and cancellation can
    // still be told.
    if (call.status != 0 && call.status != -1)
        return call.status;
    return Cancelled(call.cancel) ? ERROR_REQUEST_ABORTED : kFailed;
}

int CShareManager::UnsupportedQuery(HANDLE, CString* text, CString*) {
    if (text)
        text->Empty();
    return ERROR_NOT_SUPPORTED;
}

BOOL CShareManager::UnsupportedQuery(const CString&) {
    return UnsupportedQuery(nullptr, nullptr, nullptr);
}

int CShareManager::GetShareFolderInfo(ISessionService* session, const CString& nasPath, const CString&,
                                      ShareFolderRecord& record, LONG* cancel) {
    // Cleared first, so every failure leaves a default record.
    record = ShareFolderRecord();
    if (!session || nasPath.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetShareFolderInfo ERROR_INVALID_PARAMETER");
        return ERROR_INVALID_PARAMETER;
    }
    CString path = nasPath;
    if (path.GetLength() > 1 && path[path.GetLength() - 1] == L'/')
        path = path.Left(path.GetLength() - 1);
    // The NAS knows the folder by its path from the pair's NAS root on.
    const CString root = session->GetNasRootPath();
    // For /x/home/docs/ and the root /home, the slash at the end is already gone, the root is
    // found at 2 and the NAS is asked for /home/docs. An empty root, or one not in the path, is an
    // invalid parameter.
    const int at = root.IsEmpty() ? -1 : path.Find(root);
    if (at < 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetShareFolderInfo ERROR_INVALID_PARAMETER(%s)(%s)",
                  nasPath, root);
        return ERROR_INVALID_PARAMETER;
    }
    path = path.Mid(at);
    if (path.IsEmpty())
        return -1;
    ShareFolderInfo info;
    int check = -1;
    const int result = RunPlain(L"GetShareFolderInfo", cancel, Retry::DatabaseOpening, 3, [&](Call& call) {
        // Both are set back for each try, so nothing of a failed answer mixes with the next.
        info = ShareFolderInfo();
        check = -1;
        return NRXGetTelvaShareFolderInformation(call.clone, call.host.GetString(), call.port,
                                                 path.GetString(), call.Cancel(), &call.status, &check,
                                                 &info);
    });
    if (result != 0)
        return result;
    // Filled also when check is not 0, so a caller has to look at the result before using the
    // record.
    record.strShareID = info.share_id.c_str();
    record.strNasID = info.nas_id.c_str();
    record.nEventID = info.event_id;
    record.bIsPathPresent = info.file_exist;
    record.nShareIDStatus = info.share_id_status;
    record.nEventStatus = info.event_status;
    record.nType = info.orvel_type;
    // 0 complete, 2 no such folder on the NAS, 13 an answer without the information.
    return check < 0 ? kFailed : check;
}
