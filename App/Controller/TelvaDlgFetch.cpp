// The controller's side of a hydration request: the worker thread that runs one request's
// copy on its session, and the cancel that marks a running copy of a session.
#include "TelvaDlg.h"

#include "FetchDataRequest.h"
#include "MainWindowService.h"
#include "SessionService.h"

#include "Win32.h"

DWORD WINAPI CTelvaDlg::FetchDataThreadProc(LPVOID parameter) {
    auto* request = static_cast<FetchDataRequest*>(parameter);
    if (!request)
        return 0;
    // The copy answers the platform itself; while the program shuts down nothing is copied.
    if (TelvaGetMainWindow() && request->pSession)
        request->pSession->CloudFileCopy(request);
    if (request->hThread)
        CloseHandle(request->hThread);
    delete request;
    return 0;
}

void CTelvaDlg::CancelFetchData(ISessionService* session, LONGLONG transferKey) {
    if (!IsSessionValid(session) || transferKey <= 0)
        return;
    // The list is read only under the session's lock: the copies change it on their own
    // threads.
    bool marked = false;
    session->Lock();
    for (auto& entry : session->GetFetchDataRequests()) {
        FetchDataRequest* request = entry.second;
        if (request && request->CallbackInfo.llTransferKey == transferKey) {
            __atomic_store_n(&request->bCancelled, 1, __ATOMIC_RELEASE);
            marked = true;
            break;
        }
    }
    session->Unlock();
    if (marked)
        session->UpdateStatus(TRUE);
}
