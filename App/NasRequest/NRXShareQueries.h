// The questions about the user's folders and sharing settings: whether the NAS's recycle
// bin is on, the user's sharing policy (read and set), the NAS path of a share, and the
// share information of a folder.
//
// Each request is one synchronous exchange on the request frame (NRXFrame.h) and returns
// its result code (NRXShareRequests.h lists them); an answer that cannot be used is
// result 0 and shows in the outputs.
#pragma once

#include "Norb.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

// The sharing policies the settings offer.
#define NRX_SHARE_POLICY_NOTIFY 16 // "Notify me after sharing occurs"
#define NRX_SHARE_POLICY_REJECT 32 // "Always reject sharing"
#define NRX_SHARE_POLICY_ACCEPT 64 // "Accept shared files automatically"

// The status of a share path that does not fit the caller's buffer.
#define NRX_SHARE_PATH_TOO_LONG (-23)

// The share information of one folder, as the NAS gives it.
struct ShareFolderInfo {
    int32_t event_id = 0;
    int32_t file_exist = 0; // 1 when the folder is on the NAS
    int32_t share_id_status = 0;
    int32_t event_status = 0;
    int32_t orvel_type = 0;
    std::wstring share_id; // empty when the folder is not shared (at most 259 characters)
    std::wstring nas_id;   // empty when none (at most 259 characters)
};

// *pbRecycleBin 1 when the NAS's recycle bin is on, else 0.
int DorviManGetRecycleBin(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel,
                          int* pbRecycleBin);

// The user's sharing policy, -1 when the NAS names none.
int DorviManGetPolicy(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int* pCancel, int* pPolicy);

// Sets the user's sharing policy: status 0 when the NAS took it, 5 (access denied) when not.
int DorviManSetPolicy(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nPolicy, int* pCancel,
                      int* pStatus);

// The NAS path of a share id (web file manager only) into a buffer of unCapacity
// characters. The status is the NAS's, mapped, or NRX_SHARE_PATH_TOO_LONG; the buffer is
// written only when a path was copied.
int DorviManGetSharePath(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpShareID,
                         uint32_t unCapacity, int* pCancel, LPWSTR lpPath, int* pStatus);

// The share information of a folder by its NAS path. A folder inside a team folder that
// another user shared with this one is refused with 8 and nothing sent. *pNasStatus is the
// NAS's status, mapped, written once a reply was read; with it 0, *pCheck is 0 (complete),
// 2 (the folder is not on the NAS) or 13 (the reply lacks what the information needs), and
// the information is filled unless *pCheck is 13. Otherwise *pCheck stays -1 and the
// information empty.
int NRXGetTelvaShareFolderInformation(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpPath,
                                      int* pCancel, int* pNasStatus, int* pCheck,
                                      ShareFolderInfo* pFolderInfo);
