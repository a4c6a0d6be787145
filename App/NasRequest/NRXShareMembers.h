// The requests that choose and keep who shares a folder: the directory domains the NAS
// trusts, the NAS's users (local or of a domain), one page of a shared folder's members,
// the member changes the user makes, and the removal of one of the user's share events.
//
// Each request is one synchronous exchange on the request frame (NRXFrame.h) and returns
// its result code (NRXShareRequests.h lists them); the NAS's own verdict stands in the
// status output. Too little room in the caller's records is status 122 with result 0 and
// the records untouched. The caller's slots are filled densely: slots 0 to count-1 hold
// what was copied, and the first null slot ends the caller's capacity.
#pragma once

#include "Norb.h"
#include "TeamFolderJson.h"
#include "WinTypes.h"

#include <cstdint>

// The user types the lists take.
#define NRX_USER_TYPE_LOCAL 1
#define NRX_USER_TYPE_DOMAIN 2

// The actions of a member change, as the sharing dialogs send them.
#define NRX_SHARE_MEMBER_REMOVE 0
#define NRX_SHARE_MEMBER_ADD 1

// One change of a shared folder's members: a user to add, or a member to remove by the
// share event that concerns it.
struct ShareMemberChange {
    int32_t nEventID = 0;
    int32_t nAction = NRX_SHARE_MEMBER_ADD;
    std::wstring strName;
};

// Copies a member with both its texts; releases a member's texts. Null arguments are
// left alone.
void CopyShareMemberItem(ShareMemberItem* pTo, const ShareMemberItem* pFrom);
void FreeShareMemberItem(ShareMemberItem* pItem);

// The directory domains, into nCapacity slots (above 0). A reply without domains leaves
// the status -1; more domains than slots give status 122 with *pCount the NAS's number.
// Domains without a NetBIOS name (or a name) are passed over.
int DorviManGetAdInfo(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nCapacity, int* pCancel,
                      int* pCount, AdDomainEntry** ppRecords, int* pStatus);

// Rows lower..upper of the NAS's users of a type (local users send no domain), those whose
// names match the filter. Status 0 once a reply was read, whatever the NAS said; users
// without a name are passed over. *pTotal is the NAS's count.
int DorviManGetUserList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nUserType, LPCWSTR lpDomain,
                        LPCWSTR lpNetBIOS, LPCWSTR lpFilter, int nLower, int nUpper, int nAllUser,
                        int nRefresh, int* pCancel, int* pTotal, uint32_t* pCount, UserListItem** ppRecords,
                        int* pStatus);

// Rows lower..upper (upper above lower) of the users of a type as members of a shared
// folder, those whose names match the filter; on the sync CGI optionally of one NAS and
// only the members. Status -1 for the NAS's refusal; users without a name are passed over.
int DorviManGetShareMember(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                           LPCWSTR lpShareID, uint32_t unLower, uint32_t unUpper, int nUserType,
                           LPCWSTR lpDomain, LPCWSTR lpNetBIOS, LPCWSTR lpFilter, int nAllUser, int nRefresh,
                           int bOnlyMember, int* pCancel, ShareMemberItem** ppRecords, uint32_t* pCount,
                           int* pTotal, int* pStatus);

// Posts the member changes of a shared folder (null entries are not sent); the NAS runs a
// job for them, whose id goes into the caller's buffer of unCapacity characters. Status 0
// when the NAS took them, -1 when not, 122 when the id does not fit.
int DorviManSetShareMember(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpNasID,
                           LPCWSTR lpShareID, uint32_t unCount, ShareMemberChange** ppEntries,
                           uint32_t unCapacity, int* pCancel, LPWSTR lpProcessID, int* pStatus);

// Removes one of the user's share events (web file manager only). Status 0 when the NAS
// removed it, else -1.
int DorviManRemoveEvent(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, int nEventID, int* pCancel,
                        int* pStatus);
