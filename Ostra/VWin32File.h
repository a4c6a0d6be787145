// The file objects of the local connection: CVWin32FileBase, the part every local item
// shares (its plain and extended paths, attributes, times, icons, display names, access
// right and permissions), and CVWin32File, an open file with a native handle for reading,
// writing, sizing and deleting. The folder object is in VWin32Directory.h.
#pragma once

#include "VFileBase.h"

#include <string>
#include <vector>

class CVWin32Connection;

class CVWin32FileBase : public CVFileBase {
public:
    CVWin32FileBase(CVWin32Connection* pConnection, int bDirectory);
    // Closes a handle still open.
    ~CVWin32FileBase() override;

    // Unbinds the object: -1 when it is not bound.
    int Close() override;
    LPCWSTR GetDisplayName(DWORD dwFlags) override;
    int GetSFAttributes(DWORD* pAttributes) override;
    HANDLE GetHandle() override;
    int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) override;
    // Unlike the base these add SHGFI_ICON (SHGFI_SYSICONINDEX) to the flags.
    int GetIcon(UINT uFlags, HICON* phIcon) override;
    int GetIconIndex(UINT uFlags, int* pIndex) override;
    // 2 when a probe file can be made in the folder (or beside the file), 1 when it can
    // only be listed, 0 otherwise; 112 (and *pRight unchanged) on a full disk.
    int GetFolderAccessRight(LONG* pbCancel, int* pRight) override;
    LPCWSTR GetPermission() override;
    int SetPermission(LPCWSTR lpSddl) override;
    int GetAttributes(DWORD* pAttributes) override;
    // A dehydrated placeholder's attributes change through the cloud-files library, so
    // that its data is not fetched.
    int SetAttributes(DWORD dwAttributes) override;
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;

    // Binds the name: -1 when already bound, 87 for a scheme without separator, 123 for
    // a "." or ".." name below the root, -1 from the long-path rule.
    int SetName(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                DWORD dwAttributes, DWORD dwFlags) override;

    const std::wstring& PlainPath() const { return m_strPlainPath; }
    const std::wstring& ExtendedPath() const { return m_strExtendedPath; }
    BOOL CaseCheck() const { return m_bCaseCheck; }

protected:
    // The name's plain and extended paths, as SetName makes them (the caller's name in
    // `callerName`): 0 or SetName's codes.
    int MakePaths(LPCWSTR lpName, DWORD dwFlags, std::wstring& plain, std::wstring& extended,
                  std::wstring& callerName) const;
    // SetName with the paths MakePaths has made for the name (an open makes them first).
    int BindPaths(const std::wstring& plain, const std::wstring& extended, const std::wstring& callerName,
                  DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition, DWORD dwAttributes,
                  DWORD dwFlags);
    // Fills the record fields of one item from its attribute data by the information
    // flags (0x1 path, 0x40, 0x80, 0x100).
    static void FillFromData(OstraFileInformation* pInfo, DWORD dwInfoFlags, LPCWSTR lpPath, DWORD attributes,
                             const FILETIME& creation, const FILETIME& access, const FILETIME& write,
                             ULONGLONG size);
    // The shell fields (0x8 icons of `iconPath`, 0x2 and 0x4 names, 0x20 attributes of
    // the shell path).
    void FillShellFields(OstraFileInformation* pInfo, DWORD dwInfoFlags, const std::wstring& iconPath);

    CVWin32Connection* m_pLocalConnection; // the owner, not owned
    HANDLE m_hHandle = INVALID_HANDLE_VALUE;
    std::wstring m_strPlainPath;
    std::wstring m_strExtendedPath;
    std::wstring m_strDisplayName;
    std::wstring m_strShellPath;
    std::vector<BYTE> m_SecurityDescriptor;
    std::wstring m_strPermission;
    BOOL m_bCaseCheck = FALSE;
};

class CVWin32File : public CVWin32FileBase {
public:
    explicit CVWin32File(CVWin32Connection* pConnection) : CVWin32FileBase(pConnection, 0) {}

    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pIsDirectory) override;
    // Closes the handle; the name stays bound.
    int Close() override;
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    // The times of a dehydrated placeholder change through the cloud-files library.
    int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                LONG* pbCancel) override;
    // The dates of the EXIF block in the file's first 128 KiB.
    int GetEXIF(DWORD dwFlags, OstraEXIFInfo* pInfo) override;
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;
    int Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) override;
    int Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) override;
    int SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) override;
    int SetEndofFile() override;
    // Proves the room for a file of the size by growing this (new, empty) file to it and
    // back: 0, or the growth's error (112 on a full disk); the file is left empty.
    int CheckFreeSpace(const LONGLONG* pSize) override;
    // Closes the handle and removes the file; with the case switch a name whose case
    // differs from the disk is kept (0).
    int Delete() override;
};
