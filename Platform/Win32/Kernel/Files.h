// Files and folders with Windows results and last errors: CreateFileW and the calls on
// its handles, attributes and times, listings with Windows wildcards, folders, deletion,
// moves and copies, temporary names, full paths, drives and volumes.
//
// Paths go through the path mapping (PathMap.h), metadata through FileMetadata.h and
// share modes through ShareModes.h. Handles are entries of the process's handle table;
// CloseHandle and FindClose release them.
#pragma once

#include "FileTypes.h"
#include "Handles.h"
#include "LastError.h"

#include <functional>
#include <string>

// Opening and the calls on an open file.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime);
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);
DWORD GetFileType(HANDLE hFile);
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// FileBasicInfo only (87 for another class or a buffer too small).
BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize);
DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);

// Attributes by path. GetFileAttributesW and SetFileAttributesW act on a symbolic link
// itself, as on Windows.
DWORD GetFileAttributesW(LPCWSTR lpFileName);
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);

// Listings.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// Folders, deletion, moves, copies and links.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, LPPROGRESS_ROUTINE lpProgressRoutine,
                 LPVOID lpData, LPBOOL pbCancel, DWORD dwCopyFlags);
BOOL CreateHardLinkW(LPCWSTR lpFileName, LPCWSTR lpExistingFileName,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL CreateSymbolicLinkW(LPCWSTR lpSymlinkFileName, LPCWSTR lpTargetFileName, DWORD dwFlags);

// Names and places. Buffer sizes count characters; a buffer too small gets nothing and
// the answer is the size needed, terminator included.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
// There are no 8.3 names here: both answer the long form of an existing path, each name
// in its case on disk (what the long form of a short name gives on Windows).
DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);

// Drives and volumes: C: and Z: are fixed NTFS drives; others come from the machine
// record and the drive mapping. The machine record's disk figures override statvfs.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
BOOL GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);
UINT GetDriveTypeW(LPCWSTR lpRootPathName);
DWORD GetLogicalDrives();
DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer,
                           DWORD nFileSystemNameSize);
// The NT device name of a drive ("C:" -> "\Device\HarddiskVolume3"), matching the
// VOLUME_NAME_NT form of GetFinalPathNameByHandleW.
DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax);

namespace win32 {

// Kernel objects other than disk files that ReadFile, WriteFile, FlushFileBuffers and
// GetFileType reach (pipes, sockets...): their stand-ins derive from this beside
// KernelObject and answer with Windows results and last errors.
class StreamTarget {
public:
    virtual ~StreamTarget() = default;
    virtual BOOL Read(LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) = 0;
    virtual BOOL Write(LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) = 0;
    virtual BOOL Flush() = 0;
    virtual DWORD FileType() const = 0;
};

// Set by the cloud-files stand-in: called before the data of [offset, offset + length) of
// an open file is read (ReadFile, the copy calls), so that content kept elsewhere is
// present first. 0, or the Win32 error the read fails with.
using BeforeReadHook = DWORD (*)(int fd, uint64_t offset, uint64_t length);
void SetBeforeReadHook(BeforeReadHook hook);

} // namespace win32

namespace win32test {
// Plays another program that holds the file or folder at `path` open with `access`
// (GENERIC_READ | GENERIC_WRITE unless given) and `shareMode`: this process's opens,
// deletes and moves meet its share mode as on Windows. false when the path does not
// exist. Released by ReleaseHeld or the platform reset.
bool HoldPath(const std::wstring& path, DWORD shareMode, DWORD access = GENERIC_READ | GENERIC_WRITE);
void ReleaseHeld(const std::wstring& path);
void ReleaseHeld();
// Plays a full disk: writes and SetEndOfFile that would extend a file, and opens that
// would make a new file, fail with 112, and the free space reads 0 (reset by the platform
// reset).
void SetDiskFull(bool full);
// Plays a folder the user may read but not change (a read-only share, permissions that
// deny it): making a new file or folder anywhere below it fails with 5. false when the
// folder does not exist. Reset by the platform reset.
bool DenyNewItems(const std::wstring& folder);
// Runs `hook` on the moving thread with the new path (as the caller gave it) of each move or
// rename this process makes, once it is done (null: none), so that a test can play another
// program that writes a file the moment it appears; cleared by the platform reset.
void OnItemMoved(std::function<void(const std::wstring&)> hook);
} // namespace win32test
