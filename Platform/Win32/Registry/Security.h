// The process token and its user SID. The user of every process is the POSIX user, and
// its SID is made from the uid: S-1-5-21-<three machine words>-<uid>, the machine words
// derived from the machine record's computer name, so two users of one machine differ
// only in the last number as on Windows.
#pragma once

#include "WinTypes.h"

#include <sys/types.h>

#ifndef ERROR_INVALID_SID
#define ERROR_INVALID_SID 1337L
#endif

#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080

typedef PVOID PSID;

typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15

typedef struct _SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1]; // SubAuthorityCount of them
} SID;

typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

typedef struct _TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

// Only TokenUser is answered; another class fails with ERROR_INVALID_PARAMETER.
typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
    TokenPrimaryGroup,
    TokenDefaultDacl,
    TokenSource,
    TokenType,
} TOKEN_INFORMATION_CLASS;

// The token of the current process (its pseudo handle or a process handle); close it
// with CloseHandle.
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// TokenUser: a TOKEN_USER whose SID follows it in the same buffer. ReturnLength gets the
// size needed; a short buffer fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);
// "S-1-..." in a LocalAlloc'ed text (LocalFree releases it); ERROR_INVALID_SID for a SID
// that is not well formed.
BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid);
BOOL IsValidSid(PSID pSid);
DWORD GetLengthSid(PSID pSid);

namespace win32test {
// The uid the process token reports (another Windows user on the same machine); reset
// to the real uid by the platform reset.
void SetTokenUid(uid_t uid);
} // namespace win32test
