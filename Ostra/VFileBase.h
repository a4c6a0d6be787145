// The common base of every file object: its owning connection, the directory flag, the
// full path and the name below the root. An object counts as bound while both its full
// path and its name are set; SetName binds it once (inside the transport's Open) and
// Close unbinds it.
#pragma once

#include "VConnection.h"

#include <string>

class CVFileBase : public CVFile {
public:
    CVFileBase(CVConnection* pConnection, int bDirectory)
        : m_bDirectory(bDirectory), m_pConnection(pConnection) {}
    ~CVFileBase() override = default;
    CVFileBase(const CVFileBase&) = delete;
    CVFileBase& operator=(const CVFileBase&) = delete;

    int Close() override;
    CVConnection* GetConnection() override;
    LPCWSTR GetPathName(BOOL bFull) override;
    LPCWSTR GetDisplayName(DWORD dwFlags) override;
    int GetSFAttributes(DWORD* pAttributes) override;
    HANDLE GetHandle() override;
    int IsDirectory() override;
    int FindFirst(DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR lpPattern, LONG* pbCancel,
                  OstraFileInformation* pEntry) override;
    int FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel, int nPageSize,
                 int nSortMode) override;
    int UpdateFindIndex(UINT uRemoved) override;
    int FindClose() override;
    int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) override;
    // -1 unbound; 87 without SHGFI_ICON; the shell's icon of the full path (-1 when it
    // has none).
    int GetIcon(UINT uFlags, HICON* phIcon) override;
    // -1 unbound; then the shared routine below on the full path.
    int GetIconIndex(UINT uFlags, int* pIndex) override;
    int GetFolderAccessRight(LONG* pbCancel, int* pRight) override;
    LPCWSTR GetPermission() override;
    int SetPermission(LPCWSTR lpSddl) override;
    int GetAttributes(DWORD* pAttributes) override;
    int SetAttributes(DWORD dwAttributes) override;
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                LONG* pbCancel) override;
    int GetEXIF(DWORD dwFlags, OstraEXIFInfo* pInfo) override;
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;
    int Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) override;
    int Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) override;
    int SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) override;
    int SetEndofFile() override;
    int CheckFreeSpace(const LONGLONG* pSize) override;
    int Delete() override;
    int CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                 DWORD dwOption) override;
    int CopyFromEx(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                   DWORD dwOption, LONGLONG llChunkSize, DWORD dwIndex) override;
    int CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
               DWORD dwOption, LPCWSTR lpSlaveId) override;
    int CopyToEx(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                 DWORD dwOption, LONGLONG llTotalSize, LONGLONG llChunkSize, DWORD dwIndex) override;

    // Binds the object: -1 without a connection or when already bound (the old name
    // stays). The full path is the connection's root path and the name, or with flags bit
    // 0x1 the name alone.
    virtual int SetName(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                        DWORD dwAttributes, DWORD dwFlags);

    // The system image-list index of a path: 87 without SHGFI_SYSICONINDEX, -1 when the
    // shell has no answer. Every transport's file objects use it.
    static int GetIconIndex(LPCWSTR lpPath, UINT uFlags, int* pIndex);

protected:
    bool IsBound() const { return !m_strFullPath.empty() && !m_strName.empty(); }

    int m_bDirectory;
    CVConnection* m_pConnection; // not owned
    std::wstring m_strFullPath;
    std::wstring m_strName;
};
