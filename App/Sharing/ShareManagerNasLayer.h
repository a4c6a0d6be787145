// The file-access library's NAS requests the sharing manager sends on a clone of the
// connection's request description: the session activation at a cluster node, the user's
// NAS-side identity and the NAS's address list. They are compiled into the program and
// take the library's session record, which these calls make from the clone for the one
// request (the clone's pinned certificates still hold).
#pragma once

#include "CString.h"
#include "Norb.h"
#include "ShareManagerService.h"
#include "WinTypes.h"

// The NAS's names and addresses as its address-list reply gives them.
struct NasDomainAddressList {
    CString strMyNasHostName;
    CString strDDNSHostName;
    CString strDDNSHostNameList;
    CString strExternalIP;
    CString strLocalIP;
    CString strHostIP;
    CString strLocalIPList;
    int nPort = 0;
    int nSSLPort = 0;
    int nExtPort = 0;
    int nExtSSLPort = 0;
};

// Each returns the request's parse result (8 when the session record cannot be made) with
// the NAS's status in *status.
int ShareActivateSid(const NRXConnectionInfo* clone, LPCWSTR host, int port, LPCWSTR slaveId, int* status);
int ShareQueryUID(const NRXConnectionInfo* clone, LPCWSTR host, int port, int* cancel, int* status,
                  NasUserIdentity& identity);
// Whether the team folder of a NAS id exists: *complete 1 when the NAS answered the
// information in full, with *exists its team-folder flag.
int ShareGetTeamFolderExists(const NRXConnectionInfo* clone, LPCWSTR host, int port, int* cancel,
                             LPCWSTR nasId, int* complete, BOOL* exists);
// A share job's percentage and error code (0 running without error), *status 0 when the
// NAS answered for the job.
int ShareQueryProgress(const NRXConnectionInfo* clone, LPCWSTR host, int port, LPCWSTR nasId,
                       LPCWSTR progressId, int* cancel, int* percent, int* shareErrorCode, int* status);
int ShareGetDomainIPList(const NRXConnectionInfo* clone, LPCWSTR host, int port, int* cancel, int* status,
                         NasDomainAddressList& list);
