// The program's side of the cloud-files provider: registering, unregistering and connecting
// a folder pair's sync root under the program's provider name, and the two callbacks the
// cloud-files library calls when the platform asks for a placeholder's data or withdraws
// that request. The callbacks transfer nothing: a fetch becomes a FetchDataRequest that a
// worker thread of its own hands to the session's copy; a cancel only marks the request.
//
// The cloud-files library is reached through this module's binding (VGetCloudFileBinder(),
// the program's g_pTelvaCloudFileHelper); it is null while no library is bound.
#pragma once

#include "CloudFileApi.h"
#include "CString.h"
#include "WinTypes.h"

class ISessionService;

// The provider every sync root of the program is registered under.
#define TELVA_CLOUD_PROVIDER L"VornTelvaCloudProvider"

class CloudFileMan {
public:
    // 0 or a positive value on success, the library's negative HRESULT, E_INVALIDARG for an
    // empty path (account for the unregistration), E_NOTIMPL while the library is not
    // bound, or 50 when the program cannot reach the library at all (no main window, no
    // binding, no cloud-files support).
    static int RegisterSyncRoot(const CString& path, const CString& account, const CString& displayName);
    static int UnregisterSyncRoot(const CString& path, const CString& account);
    // Connects the sync root with the callback table and the session as the callbacks'
    // context; the connection key goes where pKey points.
    static int ConnectSyncRoot(const CString& path, LONGLONG* pKey, ISessionService* context);

    // The callbacks of the table, called on the library's threads; they never block.
    static void CALLBACK OnFetchData(const CloudFileCallbackInfo* info, const void* params);
    static void CALLBACK OnCancelFetchData(const CloudFileCallbackInfo* info, const void* params);

    // Waits until no fetch worker of the session is left (each one uses the session while
    // it runs): FALSE when some still run after the time given. The session's sync root is
    // disconnected first, so that no new worker starts.
    static BOOL WaitForFetchWorkers(const ISessionService* session, DWORD timeoutMs);

    // {0 fetch data, 1 cancel fetch data, -1 end}.
    static const CloudFileCallbackEntry s_CallbackTable[3];
};

// Made by the controller at start-up only when the cloud-files library is bound and
// supported; while it is null the folder pairs behave as if space-saving mode were
// unavailable.
extern CloudFileMan* g_pCloudFileMan;
