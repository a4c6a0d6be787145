// Starting programs and looking at the running ones: CreateProcessW (a Windows path mapped
// to this machine's), and the process list with each process's first module name, which
// is its executable's file name with ".exe" added when it has no extension, as Windows
// names programs. Another user's process cannot be opened (5), as for a user who is not
// an administrator.
//
// Under the tests' platform reset CreateProcessW records the start instead of running it
// (win32test::ProcessStarts); a test that needs a real program running starts it itself.
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

#define NORMAL_PRIORITY_CLASS 0x00000020
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_VM_READ 0x0010

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// The program is lpApplicationName (or the first word of lpCommandLine), with the rest of
// the command line as its arguments. FALSE with 2 or 3 when the program is not there.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                    LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);

// The ids of the machine's processes, as many as fit; *lpcbNeeded the bytes written.
BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded);
// Null with 87 for a process that is not there, 5 for another user's.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// The process's modules; here its first, the program.
BOOL EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded);
// The module's file name (the program's: "Telva.exe"), cut to nSize - 1 characters.
DWORD GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize);

namespace win32 {
// The words of a command line by Windows' quoting: quotes group (and are dropped),
// blanks and tabs outside them separate.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line);
} // namespace win32

namespace win32test {
struct ProcessStart {
    std::wstring application;
    std::wstring commandLine;
    bool inheritHandles = false;
};
// The starts recorded since the platform reset.
std::vector<ProcessStart> ProcessStarts();
} // namespace win32test
