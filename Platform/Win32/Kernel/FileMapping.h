// File mappings backed by the paging file: blocks of memory shared by the processes of the
// user (named) or private to the process (unnamed). A named mapping is a named object
// (NamedObjects.h): it lives while some process holds a handle or a view of it, creating
// an existing name gives that mapping with its own size and last error 183, and the
// block of a new mapping starts zeroed.
//
// A view keeps its mapping alive after the mapping's handle is closed, until
// UnmapViewOfFile. Mappings of a file handle are not offered: 50.
#pragma once

#include "WinTypes.h"

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define SEC_COMMIT 0x08000000

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

#define ERROR_MAPPED_ALIGNMENT 1132L

// The offsets of views are multiples of this.
#define TELVA_ALLOCATION_GRANULARITY 0x10000

// hFile must be INVALID_HANDLE_VALUE; flProtect PAGE_READONLY or PAGE_READWRITE (with
// SEC_COMMIT); the size is not 0 (87). The name follows the named-object rules: "Local\"
// and "Global\" name one per-user object, a name held by another kind of object gives 6.
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
// Null with 2 when no such mapping exists.
HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// dwNumberOfBytesToMap 0 maps to the end of the mapping. An offset that is no multiple of
// the allocation granularity gives 1132; a view reaching past the mapping's end, or write
// access to a read-only mapping, gives 5.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
// FALSE with 487 for an address that does not start a view of this process.
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
// Views share the mapping's memory directly: nothing is pending, so this only checks the
// address (487 for one that lies in no view).
BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);
