// File security as the advapi calls see it: security descriptors of files and folders
// (owner, group and DACL), their SDDL text form, and reading and changing them by path.
//
// A Linux file system has no Windows descriptor, so an item's descriptor is kept as SDDL
// text in its metadata record (FileMetadata.h). An item that was never given one answers
// a descriptor derived from its POSIX owner and mode: the owner's SID (made from the uid,
// as the token's), full access for the owner when it may write (read and execute when
// not), read access for Everyone when others may read; folders' entries are inherited by
// their children (OI CI). The descriptor is kept, not enforced: access follows the POSIX
// mode and the read-only attribute.
//
// Descriptors handed out are self-relative blocks of our own layout: the header below,
// then the owner and group as SID texts and the DACL as an ACL header followed by its
// entries in SDDL text. Callers treat them, and the ACL pointers into them, as opaque.
#pragma once

#include "Security.h"
#include "WinTypes.h"

typedef DWORD SECURITY_INFORMATION, *PSECURITY_INFORMATION;
#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L
#define UNPROTECTED_SACL_SECURITY_INFORMATION 0x10000000L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L
#define PROTECTED_SACL_SECURITY_INFORMATION 0x40000000L
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L

#define SDDL_REVISION_1 1

// Control bits of a descriptor.
#define SE_OWNER_DEFAULTED 0x0001
#define SE_GROUP_DEFAULTED 0x0002
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_DACL_AUTO_INHERIT_REQ 0x0100
#define SE_DACL_AUTO_INHERITED 0x0400
#define SE_DACL_PROTECTED 0x1000
#define SE_SELF_RELATIVE 0x8000

#ifndef ERROR_UNKNOWN_REVISION
#define ERROR_UNKNOWN_REVISION 1305L
#endif
#ifndef ERROR_INVALID_ACL
#define ERROR_INVALID_ACL 1336L
#endif
#ifndef ERROR_INVALID_SECURITY_DESCR
#define ERROR_INVALID_SECURITY_DESCR 1338L
#endif

typedef PVOID PSECURITY_DESCRIPTOR;

typedef struct _ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize; // the header and its entries' text
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;

typedef enum _SE_OBJECT_TYPE {
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT,
} SE_OBJECT_TYPE;

// The parts of the item's descriptor that `RequestedInformation` names, into the caller's
// buffer. A buffer too small (or none) fails with ERROR_INSUFFICIENT_BUFFER and
// *lpnLengthNeeded gets the size; a missing item 2 or 3.
BOOL GetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION RequestedInformation,
                      PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD nLength, LPDWORD lpnLengthNeeded);

// The SDDL text of the parts of a descriptor `SecurityInformation` names, in a
// LocalAlloc'ed text (LocalFree releases it); its length in characters with the
// terminator when asked. Only SDDL_REVISION_1 (else ERROR_UNKNOWN_REVISION).
BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR SecurityDescriptor,
                                                          DWORD RequestedStringSDRevision,
                                                          SECURITY_INFORMATION SecurityInformation,
                                                          LPWSTR* StringSecurityDescriptor,
                                                          PULONG StringSecurityDescriptorLen);
// A descriptor from SDDL text ("O:", "G:", "D:" with its flags P, AI, AR and entries of the
// types A, D, OA and OD; "S:" is read and dropped), LocalAlloc'ed. A malformed text fails
// with ERROR_INVALID_PARAMETER, a bad entry with ERROR_INVALID_ACL, a bad SID with
// ERROR_INVALID_SID.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                          DWORD StringSDRevision,
                                                          PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                          PULONG SecurityDescriptorSize);
// Whether the descriptor has a DACL, and the DACL (null for a null DACL, which allows all).
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent, PACL* pDacl,
                               LPBOOL lpbDaclDefaulted);
BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor, WORD* pControl,
                                  LPDWORD lpdwRevision);

// Replaces the parts `SecurityInfo` names on a file or folder (the owner from a SID, the
// DACL from an ACL of a descriptor above); PROTECTED_ and UNPROTECTED_DACL_SECURITY_
// INFORMATION set and clear the DACL's protection. The Win32 code (2, 3, 5, 87).
DWORD SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                            PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl);
