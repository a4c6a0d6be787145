// The sharing requests that read lists and tell the NAS about sync runs: the team folders
// the user shares or receives, the user's share events, the sync-start and sync-stop
// notices; and the probe of the system's proxy for public HTTPS traffic.
//
// Each request is one synchronous exchange on the request frame (NRXFrame.h) and returns
// its result code: 0 the reply was read (the NAS's own verdict then stands in the status
// output), 2 no connection, 3 not sent, 4 empty reply or timed out twice, 6 not received,
// 8 an argument or the record failed its check (nothing sent), 11 proxy authentication
// required, 12 service unavailable, 14 a reply that cannot be read, another HTTP status or
// a cancelled transfer, 16 the certificate was refused.
//
// The caller's slots are filled densely: slots 0 to count-1 hold what was copied, and the
// first null slot ends the caller's capacity.
#pragma once

#include "Norb.h"
#include "TeamFolderJson.h"
#include "WinTypes.h"

#include <cstdint>

// The kinds of team folders a list asks for.
#define NRX_EVENT_TYPE_SHARE 4  // folders the user shares
#define NRX_EVENT_TYPE_SHARED 8 // folders shared with the user

// The characters the proxy probe's buffer holds, terminator included.
#define NRX_INTERNET_PROXY_CHARS 260

// Rows lower..upper of the team folders of one kind (sync CGI only), those of one target
// user and under one path when given. *pTotal is the NAS's whole count, *pCount the
// records filled (capacity in); the status output carries the NAS's raw status.
int DorviManOrvelGetTeamFolder(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nEventType,
                               LPCWSTR lpTargetUser, LPCWSTR lpPath, int nLower, int nUpper, int* pCancel,
                               int* pTotal, uint32_t* pCount, TeamFolderItem** ppRecords, int* pStatus);

// Rows lower..upper of the user's share events (web file manager only); events without a
// file are dropped. 7 when the reply holds more events than the caller's capacity (nothing
// copied). The status output is written only once a reply was read.
int DorviManGetMyEvent(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nLower, int nUpper,
                       int* pCancel, int* pStatus, int* pTotal, uint32_t* pCount, ShareEventItem** ppRecords);

// The notices of a sync run, always on the sync CGI: *pStatus is 0 when the NAS took it,
// else -1.
int NRXGetTelvaSyncStart(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int nChannel,
                         int* pStatus);
int NRXGetTelvaSyncStop(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nNumber, int* pCancel,
                        int* pStatus);

// The proxy the system names for public HTTPS traffic, as the system gives it, into a
// buffer of NRX_INTERNET_PROXY_CHARS: 0 copied; 7 a proxy that does not fit or no buffer
// (the buffer untouched); 14 no proxy.
int NRXGetInternetProxy(LPWSTR lpProxy);
