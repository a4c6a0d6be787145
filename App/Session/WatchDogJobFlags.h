// What one engine job of the cache watchdog is told: its flags, its job value and which of
// the five path blocks and the view markers it gets, worked out from its queued action and
// what the pair's connection offers. Kept apart from the thread so that the table of flags
// can be checked on its own.
#pragma once

#include "TelvaScanFileLogTable.h"

#include "WinTypes.h"

#include <cstdint>

// The NAS side of a watchdog job, as its connection and its pair tell it.
struct WatchDogJobTraits {
    BOOL bShareDatabaseViaRelay = FALSE; // the share database is ready and the relay tunnel is in use
    BOOL bCheckPrivilegeEx = FALSE;
    BOOL bCheckProfile = FALSE;
    BOOL bSyncServer403 = FALSE; // the NAS's sync server is 4.0.3 or later
    BOOL bResume = FALSE;        // the pair resumes partial transfers
    BOOL bSpecialCharNames = FALSE;
};

struct WatchDogJobPlan {
    ULONGLONG ullFlags = 0;
    int32_t nJobValue = 0;
    BOOL bView = FALSE, bSrcCache = FALSE, bDestCache = FALSE;
    BOOL bViewMarkers = FALSE; // the session's five status-tree roots go with the job
};

// The view refresh of the watchdog (RefreshViewFlag set) compares the view tree with the NAS
// and takes no view block of its own; every other action is a scan whose flags follow the
// context's options.
WatchDogJobPlan GetWatchDogJobPlan(const CScanPathContext& context, const WatchDogJobTraits& traits);
