// The requests that make and end shares: sharing a folder with NAS users, accepting,
// declining or leaving a share offered to the user, and unsharing a folder the user owns.
// On the sync CGI a share is named by its share id (and optionally the NAS that holds
// it); on the web file manager the answers name the share event by its id.
//
// Each request is one synchronous exchange on the request frame (NRXFrame.h) and returns
// its result code (NRXShareRequests.h lists them); a refusal by the NAS is result 0 with a
// failing status. Sharing and unsharing start a job on the NAS whose id goes into the
// caller's buffer; the sharing manager follows it until it reports 100.
#pragma once

#include "Norb.h"
#include "WinTypes.h"

#include <cstdint>

// The characters of the accepted folder's path buffer, terminator included.
#define NRX_ACCEPT_PATH_CHARS 2048

// Shares a folder (its NAS path) with unTargetCount users. A folder inside a team folder
// that another user shared with this one is refused with 8 and nothing sent. *pNasStatus
// is the NAS's status (mapped; -1 without one), *pStatus 0 when the NAS took the share,
// -1 when not, 122 when the job's id does not fit unCapacity characters.
int DorviManShareTo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, uint32_t unTargetCount,
                    LPCWSTR* lppTargetNames, LPCWSTR lpFile, uint32_t unCapacity, int* pCancel,
                    LPWSTR lpProcessID, int* pNasStatus, int* pStatus);

// Accepts a share: on the sync CGI by share id (and NAS id) under the display name the
// user gives it, else by event id. When the NAS answers 0 the accepted folder's path goes
// into lpPath (NRX_ACCEPT_PATH_CHARS) and the status is 0; any other answer is logged and
// the status is the NAS's, mapped.
int DorviManAcceptShare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                        LPCWSTR lpShareID, int nEventID, LPCWSTR lpDisplayName, int* pCancel, LPWSTR lpPath,
                        int* pStatus);

// Declines a share offered to the user, or leaves one the user took. Status 0 when the
// NAS answers 0, else -1.
int DorviManDenyShare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID, LPCWSTR lpShareID,
                      int nEventID, int* pCancel, int* pStatus);
int DorviManLeaveShare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                       LPCWSTR lpShareID, int nEventID, int* pCancel, int* pStatus);

// Stops sharing a folder the user owns, by share id. Status 0 when the NAS took it, -1
// when not, 122 when the job's id does not fit unCapacity characters.
int DorviManUnshare(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID, LPCWSTR lpShareID,
                    uint32_t unCapacity, int* pCancel, LPWSTR lpProcessID, int* pStatus);
