// The machine questions: Windows version, WOW64, processor, memory, names and languages,
// all answered from the machine record (MachineRecord.h) so that tests can play any
// Windows. The version is the record's as it stands: a real Windows gives its true
// version only to a program that declares it in its manifest; the record is set to what
// the program is meant to see.
#pragma once

#include "WinTypes.h"

#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0x00000000L))
#endif
#ifndef STATUS_UNSUCCESSFUL
#define STATUS_UNSUCCESSFUL (static_cast<NTSTATUS>(0xC0000001L))
#endif
#ifndef STATUS_INVALID_PARAMETER
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000DL))
#endif
typedef LONG NTSTATUS;

#define ERROR_OLD_WIN_VERSION 1150L

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

#define VER_SUITE_SMALLBUSINESS 0x00000001
#define VER_SUITE_ENTERPRISE 0x00000002
#define VER_SUITE_TERMINAL 0x00000010
#define VER_SUITE_PERSONAL 0x00000200
#define VER_SUITE_SINGLEUSERTS 0x00000100
#define VER_SUITE_WH_SERVER 0x00008000

#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080

#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6
#define VER_OR 7

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW, RTL_OSVERSIONINFOEXW, *PRTL_OSVERSIONINFOEXW;

// dwOSVersionInfoSize must be the size of one of the two records (else 122).
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
// Found through GetProcAddress on ntdll, as programs do.
extern "C" NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);
// Major, minor and the service-pack numbers compare as one version (the first of them
// that differs decides); the others each on their own. A mismatch is ERROR_OLD_WIN_VERSION.
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                        DWORDLONG dwlConditionMask);
ULONGLONG VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);

BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xffff
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664

typedef struct _SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// Under WOW64 GetSystemInfo describes the x86 machine the program sees and
// GetNativeSystemInfo the x64 one beneath it.
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);

typedef struct _MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

// dwLength must be sizeof(MEMORYSTATUSEX) (else 87). Physical figures from the record or
// sysinfo; the virtual ones describe the address space of the program the record plays
// (2 GB for an x86 program under WOW64), less what this process holds.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

// nSize in characters with the terminator; on success it receives the length without
// it. A short buffer fails with ERROR_BUFFER_OVERFLOW and the size needed.
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
// As Windows does, the count returned on success includes the terminator; a short
// buffer fails with ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);

LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

#define SM_SERVERR2 89

// The screen and window metrics belong to the window model, whose definition replaces
// the one here; this one answers the machine's (SM_SERVERR2: 0, this is no Server 2003
// R2) and 0, as Windows does, for an index it does not know.
int GetSystemMetrics(int nIndex);

// The firmware-table provider of the raw SMBIOS data.
#define RSMB_PROVIDER_SIGNATURE 0x52534D42u // 'RSMB'

// The SMBIOS data of the machine record for provider 'RSMB' (the table id is not used):
// an 8-byte header (calling method 0, SMBIOS version 3.0, DMI revision 0, then the table's
// 32-bit length) followed by the structure table. Answers the bytes written; for a
// missing or short buffer the size needed with ERROR_INSUFFICIENT_BUFFER. 0 with
// ERROR_NOT_FOUND when the record has no table, ERROR_INVALID_FUNCTION for another
// provider.
UINT GetSystemFirmwareTable(DWORD FirmwareTableProviderSignature, DWORD FirmwareTableID,
                            PVOID pFirmwareTableBuffer, DWORD BufferSize);
