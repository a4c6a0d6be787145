// One hydration request of a space-saving pair's sync root: what the cloud-files callback
// hands to the request's worker thread, which runs the session's copy and then frees it.
#pragma once

#include "CloudFileApi.h"
#include "CString.h"
#include "WinTypes.h"

#include <utility>
#include <vector>

class ISessionService;

// Requests longer than this are served in part: the platform asks again for the rest.
#define TELVA_FETCH_MAX_LENGTH 131072

struct FetchDataRequest {
    // The volume's DOS name followed by the file's path below it.
    CString strPath;
    // 1 once the request is cancelled (by the platform, or by a newer request for the same
    // path); the engine reads it while it copies. Never cleared.
    LONG bCancelled = 0;
    // The callback record as received, without its texts and process record: those live
    // only while the callback runs. Its connection and transfer keys name the platform
    // transfer the copy answers.
    CloudFileCallbackInfo CallbackInfo{};
    LONGLONG llRequiredOffset = 0;
    LONGLONG llRequiredLength = 0; // at most TELVA_FETCH_MAX_LENGTH
    // The worker thread; set before the worker runs, closed by the worker.
    HANDLE hThread = nullptr;
    ISessionService* pSession = nullptr; // not owned
};

// The hydrations a session has in flight, in the order they began: the local path and the
// request (the same path may be there more than once). Guarded by the session's lock.
using FetchDataRequestList = std::vector<std::pair<CString, FetchDataRequest*>>;
