// The requests that ask the NAS for one piece of maintenance each: restore an item from a
// NAS recycle bin (the NAS starts a job and names its process id, which the caller
// follows), the state of that job, repair the link of a team folder, and check the
// configuration password.
//
// Each but the job's follow-up is one synchronous exchange on the request frame (NRXFrame.h) and returns its
// result code as the configuration requests do (NRXConfigRequests.h): 0 the reply was read
// (the NAS's verdict then stands in the outputs), 8 an argument failed its check (nothing
// sent, no output touched), 11, 12, 14 and the frame's transport codes.
#pragma once

#include "Norb.h"
#include "WinTypes.h"

#include <cstdint>

// The event types a team-folder repair names: 4 on the sync CGI, 8 on the web file manager.
#define NRX_FIX_LINK_EVENT_SYNC_CGI 4
#define NRX_FIX_LINK_EVENT_WEB_FILE_MANAGER 8

// Restores lpFileName of the recycle-bin folder lpRecycleFolder ("/<share>/@Recycle/...")
// through the node that holds it (lpSlaveID). The NAS's mapped status goes to *pStatus (0:
// the job started) and the job's id into lpProcessID when it fits unSize characters with
// its terminator (else status -23). An item of a team folder shared with this user cannot
// be restored from the user's recycle bin: 14, nothing sent.
int NRXTrashRecovery(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                     LPCWSTR lpRecycleFolder, LPCWSTR lpFileName, int* pCancel, LPWSTR lpProcessID,
                     uint32_t unSize, int* pStatus);

// Follows the NAS job nPid of a move or of a restore from the recycle bin
// ("get_move_status"), through the node lpSlaveID, one query every 200 ms until it ends;
// lpName names the job's item in the log lines. *pOut: 0 the job finished, 3 its item is
// missing (the NAS's "not found", or no percentage in four queries), -1 another status. A
// job whose percentage stays the same for kMoveJobStallMs is given up: 14 with *pOut -1.
// A failed query ends the wait with its result (*pOut keeps the last query's value); 14
// when cancelled before the first query.
constexpr unsigned kMoveJobStallMs = 10 * 60 * 1000;
int NRXGetMoveProgress(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, LPCWSTR lpName,
                       int nPid, int* pCancel, int* pOut);

// *pFixed becomes 1 when the NAS reports the link repaired; otherwise it keeps the
// caller's value.
int NRXFixTeamFolderLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int nEventType,
                         LPCWSTR lpTeamFolderPath, int* pFixed);

// The NAS's verdict on the password (may be empty) in *pVerdict: 0 accepted; -1 when the
// NAS answered an error (then in *pStatus).
int NRXAuthConfigPassword(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpPassword,
                          int* pCancel, int* pStatus, int* pVerdict);
