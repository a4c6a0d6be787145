// The file and folder objects of the FTP connection: CVWinInetFileBase, what both share
// (the server path, the metadata exchanges, the access probe, the information record),
// CVWinInetFile, one file with its transfer, and CVWinInetDirectory, one folder with its
// listing. The connection's OpenFile makes them and its CloseFile deletes them.
//
// A file object holds a download or an upload (FtpOpenFileA) from its open on. While a
// transfer is open the FTP connection takes no other command, so every metadata call of
// a file object ends the transfer first and opens a download of the file again after it.
// The objects' destructors close their own WinINet handles only: they may run after the
// connection has logged out.
#pragma once

#include "VFileBase.h"
#include "WinInet.h"

#include <string>

class CVWinInetConnection;

class CVWinInetFileBase : public CVFileBase {
public:
    CVWinInetFileBase(CVWinInetConnection* pConnection, int bDirectory);

    // The framework close, then the server and entry paths are cleared.
    int Close() override;
    // The server path.
    LPCWSTR GetDisplayName(DWORD dwFlags) override;
    int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) override;
    // 2 when a probe file can be stored in the entry path's folder, 1 when it can be
    // listed, else 0; result 2 when the root folder cannot be entered.
    int GetFolderAccessRight(LONG* pbCancel, int* pRight) override;
    // Only the last-write time: MDTM, then MLST.
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    // Only the last-write time, which must be given: MFMT.
    int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                LONG* pbCancel) override;
    // 0 for a folder; SIZE for a file.
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;
    // The server path is the full path without the connection's address prefix.
    int SetName(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                DWORD dwAttributes, DWORD dwFlags) override;

    const std::wstring& ServerPath() const { return m_strServerPath; }

protected:
    // The record of the object itself (flags 0x1, 0x2, 0x4 its full path; 0x8 icons;
    // 0x10 right 2; 0x40 attributes; 0x80 times; 0x100 size).
    int FillInformation(DWORD dwInfoFlags, OstraFileInformation* pInfo);
    // The two icon indexes of a listed or opened item: a folder's those of the local
    // temporary folder, a file's those of its extension.
    static void FillIcons(bool directory, LPCWSTR lpName, OstraFileInformation* pInfo);

    CVWinInetConnection* m_pFtp; // the owner, not owned
    std::wstring m_strServerPath;
    // The folder whose right the access probe tells: the server path, or the last entry a
    // listing handed out.
    std::wstring m_strEntryPath;

    friend class CVWinInetConnection;
};

class CVWinInetFile : public CVWinInetFileBase {
public:
    explicit CVWinInetFile(CVWinInetConnection* pConnection) : CVWinInetFileBase(pConnection, 0) {}
    ~CVWinInetFile() override;

    // By disposition: 1 create new (80 when the file exists), 2 create always, 3 open
    // existing, 4 open always (an empty file when missing); 87 for another disposition
    // or an access without the right it needs.
    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pIsDirectory) override;
    // Ends the transfer (an upload is then stored), then the base close.
    int Close() override;
    int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) override;
    // The attributes of the file's listing entry.
    int GetAttributes(DWORD* pAttributes) override;
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                LONG* pbCancel) override;
    // The size of the open transfer, else SIZE (2 when the server has no SIZE).
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;
    int Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) override;
    int Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) override;
    int SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) override;
    int Delete() override;
    // Whole-file upload from a local file object into this file's upload.
    int CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                 DWORD dwOption) override;
    // One chunk (index x length) of a local file object as this whole file; 87 when the
    // chunk begins at or past the source's end.
    int CopyFromEx(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                   DWORD dwOption, LONGLONG llChunkSize, DWORD dwIndex) override;
    // Whole-file download of this file into a local file object.
    int CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
               DWORD dwOption, LPCWSTR lpSlaveId) override;

    bool HasTransfer() const { return m_hTransfer != nullptr; }

private:
    // Ends the open transfer: 0 or the platform error.
    int CloseTransfer();
    // Opens a download of the server path: 0 or the platform error.
    int ReopenForRead();
    // The local source or destination of a copy, or null.
    static CVFile* LocalFile(CVFile* file);

    HINTERNET m_hTransfer = nullptr;
};

class CVWinInetDirectory : public CVWinInetFileBase {
public:
    explicit CVWinInetDirectory(CVWinInetConnection* pConnection) : CVWinInetFileBase(pConnection, 1) {}
    ~CVWinInetDirectory() override;

    // By disposition: 1 create new (183 when it exists), 2 create always (an existing
    // folder is opened as it is; -1 when missing), 3 open existing (2 when missing), 4
    // open always; missing parents are made.
    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pIsDirectory) override;
    int FindFirst(DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR lpPattern, LONG* pbCancel,
                  OstraFileInformation* pEntry) override;
    int FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel, int nPageSize,
                 int nSortMode) override;
    int FindClose() override;
    // Adds the directory attribute.
    int GetAttributes(DWORD* pAttributes) override;
    // Removes the folder, or when it is not empty its whole tree.
    int Delete() override;

    // Makes a folder and its missing parents: 0, 183 when it exists, 5, or the error.
    int CreatePath(const std::wstring& folder);
    // Empties and removes a folder tree: 0, 2 when something could not be removed, -1
    // when the folder cannot be entered.
    int RemovePath(const std::wstring& folder);

private:
    // One listing entry into the record by the information flags.
    void FillEntry(DWORD dwInfoFlags, const WIN32_FIND_DATAW& entry, OstraFileInformation* pEntry);
    // Whether a listed entry is a member this folder can report (by a name a file can
    // have); one that is not is logged.
    bool Member(const WIN32_FIND_DATAW& entry) const;

    HINTERNET m_hFind = nullptr;
};

// The deletion walk of a folder tree in the server's current folder, which is `folder`
// on entry: the listing pattern and whether further entries are read under the command
// lock tell the two walks apart. 0 when every entry went, else 2.
int VFtpEmptyCurrentFolder(CVWinInetConnection& connection, LPCWSTR lpPattern);
