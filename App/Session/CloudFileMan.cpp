#include "CloudFileMan.h"

#include "FetchDataRequest.h"
#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "VCloudFileBinder.h"

#include "Win32.h"

#include <map>
#include <mutex>
#include <new>

CloudFileMan* g_pCloudFileMan = nullptr;

const CloudFileCallbackEntry CloudFileMan::s_CallbackTable[3] = {
    {0, &CloudFileMan::OnFetchData},
    {1, &CloudFileMan::OnCancelFetchData},
    {-1, nullptr},
};

namespace {

// The program can reach the library: a main window and a binding.
bool Reachable() {
    return TelvaGetMainWindow() && VGetCloudFileBinder();
}

// The full local path of a request: the volume's DOS name and the path below it.
CString RequestPath(const CloudFileCallbackInfo* info) {
    CString path = info->lpVolumeDosName ? info->lpVolumeDosName : L"";
    if (info->lpNormalizedPath)
        path += info->lpNormalizedPath;
    return path;
}

// The fetch workers that have been started and not yet ended, by session.
std::mutex g_workerLock;
std::map<const ISessionService*, int> g_workers;

void CountWorker(const ISessionService* session, int step) {
    std::lock_guard guard(g_workerLock);
    if ((g_workers[session] += step) <= 0)
        g_workers.erase(session);
}

// What a worker thread starts with: the controller's routine and its request.
struct WorkerStart {
    LPTHREAD_START_ROUTINE routine;
    FetchDataRequest* request;
};

// Runs the controller's routine (which frees the request) and then counts the worker out.
DWORD WINAPI RunFetchWorker(LPVOID parameter) {
    const WorkerStart start = *static_cast<WorkerStart*>(parameter);
    delete static_cast<WorkerStart*>(parameter);
    const ISessionService* session = start.request->pSession;
    const DWORD code = start.routine(start.request);
    CountWorker(session, -1);
    return code;
}

} // namespace

BOOL CloudFileMan::WaitForFetchWorkers(const ISessionService* session, DWORD timeoutMs) {
    const DWORD begin = GetTickCount();
    for (;;) {
        {
            std::lock_guard guard(g_workerLock);
            if (g_workers.find(session) == g_workers.end())
                return TRUE;
        }
        if (GetTickCount() - begin >= timeoutMs)
            return FALSE;
        Sleep(10);
    }
}

int CloudFileMan::RegisterSyncRoot(const CString& path, const CString& account, const CString& displayName) {
    // The binding keeps a library only when its support test answered true; it is asked
    // again here, as the platform's answer is what the registration depends on.
    if (!Reachable() || (vcf::SupportCloudFiles() & 0xFF) == 0)
        return ERROR_NOT_SUPPORTED;
    if (path.IsEmpty())
        return E_INVALIDARG;
    const HRESULT hr = vcf::RegisterSyncRoot(path, TELVA_CLOUD_PROVIDER, account, displayName, nullptr);
    if (hr < 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CloudFileMan::RegisterSyncRoot(%s)(%s)(%x)", path, account,
                  static_cast<DWORD>(hr));
    return hr;
}

int CloudFileMan::UnregisterSyncRoot(const CString& path, const CString& account) {
    if (!Reachable())
        return ERROR_NOT_SUPPORTED;
    if (account.IsEmpty())
        return E_INVALIDARG;
    const HRESULT hr = vcf::UnregisterSyncRoot(path, TELVA_CLOUD_PROVIDER, account);
    if (hr < 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CloudFileMan::UnregisterSyncRoot(%s)(%x)", account,
                  static_cast<DWORD>(hr));
    return hr;
}

int CloudFileMan::ConnectSyncRoot(const CString& path, LONGLONG* pKey, ISessionService* context) {
    if (!Reachable() || !pKey || !context)
        return ERROR_NOT_SUPPORTED;
    if (path.IsEmpty())
        return E_INVALIDARG;
    const HRESULT hr = vcf::ConnectSyncRoot(path, s_CallbackTable, context, pKey);
    if (hr < 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CloudFileMan::ConnectSyncRoot(%s) failed(%x)", path,
                  static_cast<DWORD>(hr));
    return hr;
}

void CALLBACK CloudFileMan::OnFetchData(const CloudFileCallbackInfo* info, const void* params) {
    if (!info || !params)
        return;
    const CString path = RequestPath(info);
    TELVA_LOG(TELVA_LOG_INFO, L"CloudFileMan::OnFetchData(%s)", path);
    IMainWindowService* window = TelvaGetMainWindow();
    if (!window || !VGetCloudFileBinder() || !info->lpCallbackContext)
        return;
    // Without a worker the request stays unanswered; the platform ends it by its time-out.
    const LPTHREAD_START_ROUTINE worker = window->GetFetchDataThreadProc();
    if (!worker)
        return;
    const auto* fetch = static_cast<const CloudFileFetchParams*>(params);
    auto* request = new (std::nothrow) FetchDataRequest;
    if (!request)
        return;
    request->strPath = path;
    request->CallbackInfo = *info;
    // The texts and the process record are the library's, valid only during this call.
    request->CallbackInfo.lpVolumeGuidName = nullptr;
    request->CallbackInfo.lpVolumeDosName = nullptr;
    request->CallbackInfo.lpSyncRootIdentity = nullptr;
    request->CallbackInfo.lpFileIdentity = nullptr;
    request->CallbackInfo.lpNormalizedPath = nullptr;
    request->CallbackInfo.pProcessInfo = nullptr;
    request->llRequiredOffset = fetch->llRequiredFileOffset;
    request->llRequiredLength =
        fetch->llRequiredLength > TELVA_FETCH_MAX_LENGTH ? TELVA_FETCH_MAX_LENGTH : fetch->llRequiredLength;
    request->pSession = static_cast<ISessionService*>(info->lpCallbackContext);
    auto* start = new (std::nothrow) WorkerStart{worker, request};
    if (!start) {
        delete request;
        return;
    }
    // The worker closes the handle and reads it from the request: it is stored before the
    // worker runs. It is counted from here, while the sync root is still connected.
    CountWorker(request->pSession, 1);
    HANDLE thread = CreateThread(nullptr, 0, RunFetchWorker, start, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        CountWorker(request->pSession, -1);
        delete start;
        delete request;
        return;
    }
    request->hThread = thread;
    ResumeThread(thread);
}

void CALLBACK CloudFileMan::OnCancelFetchData(const CloudFileCallbackInfo* info, const void* params) {
    (void)params;
    if (!info)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CloudFileMan::OnCancelFetchData(%s)", RequestPath(info));
    IMainWindowService* window = TelvaGetMainWindow();
    if (window && VGetCloudFileBinder() && info->lpCallbackContext)
        window->CancelFetchData(static_cast<ISessionService*>(info->lpCallbackContext), info->llTransferKey);
}
