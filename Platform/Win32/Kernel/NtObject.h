// ntdll's object query, which programs look up at run time (GetProcAddress on
// "ntdll.dll"). Only the name of an open file or folder is answered: the NT form of its
// final path ("\Device\HarddiskVolume3\Users\Ann\Docs", each name in its case on disk),
// as GetFinalPathNameByHandleW with VOLUME_NAME_NT gives it.
#pragma once

#include "SystemInfo.h"
#include "WinTypes.h"

#define STATUS_INFO_LENGTH_MISMATCH (static_cast<NTSTATUS>(0xC0000004L))
#define STATUS_INVALID_HANDLE (static_cast<NTSTATUS>(0xC0000008L))
#define STATUS_NOT_IMPLEMENTED (static_cast<NTSTATUS>(0xC0000002L))

typedef enum _OBJECT_INFORMATION_CLASS {
    ObjectBasicInformation = 0,
    ObjectNameInformation = 1,
    ObjectTypeInformation = 2,
} OBJECT_INFORMATION_CLASS;

// Length and MaximumLength count bytes, as on Windows (sizeof(WCHAR) per character).
typedef struct _UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

// The name follows the record in the caller's buffer.
typedef struct _OBJECT_NAME_INFORMATION {
    UNICODE_STRING Name;
} OBJECT_NAME_INFORMATION, *POBJECT_NAME_INFORMATION;

// STATUS_INFO_LENGTH_MISMATCH with *ReturnLength when the buffer is too small; other
// classes STATUS_NOT_IMPLEMENTED; a handle that is no file STATUS_INVALID_HANDLE.
extern "C" NTSTATUS NtQueryObject(HANDLE Handle, OBJECT_INFORMATION_CLASS ObjectInformationClass,
                                  PVOID ObjectInformation, ULONG ObjectInformationLength,
                                  PULONG ReturnLength);
