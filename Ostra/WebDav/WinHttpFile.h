// The file objects of the WebDAV transport: CVWinHttpFile for a file resource and
// CVWinHttpDirectory for a collection. An object names one resource below the root and
// holds no server state: each operation is one or more requests of its connection.
// Content moves only through the copy operations (no byte-level read, write or seek).
#pragma once

#include "DavXml.h"
#include "VFileBase.h"

#include <memory>
#include <string>

class CVWinHttpConnection;

class CVWinHttpFileBase : public CVFileBase {
public:
    CVWinHttpFileBase(CVWinHttpConnection* pConnection, int bDirectory);
    ~CVWinHttpFileBase() override = default;

    int Close() override;
    LPCWSTR GetDisplayName(DWORD dwFlags) override;
    int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) override;
    int GetFolderAccessRight(LONG* pbCancel, int* pRight) override;
    int GetAttributes(DWORD* pAttributes) override;
    int SetAttributes(DWORD dwAttributes) override;
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                LONG* pbCancel) override;
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;
    int Delete() override;
    int SetName(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                DWORD dwAttributes, DWORD dwFlags) override;

    // Fills a file-information record from one listing item, by the flags.
    static void FillInformation(CVWinHttpConnection& connection, const DavResourceItem& item,
                                DWORD dwInfoFlags, bool listing, OstraFileInformation* pInfo);

protected:
    using Create = int (CVWinHttpConnection::*)(const std::wstring& path);
    // Applies a creation disposition to the resource of the path: `create` makes it where
    // it is missing, and under CREATE_ALWAYS also where it is there when `replace` is set.
    int OpenResource(const std::wstring& path, DWORD dwCreationDisposition, int* pExisted, Create create,
                     bool replace);
    // -1 without a connection or, for `named`, while the object is not open.
    bool Usable(bool named) const { return m_pDav && (!named || !m_strServerPath.empty()); }

    CVWinHttpConnection* m_pDav;
    std::wstring m_strServerPath;
};

class CVWinHttpFile : public CVWinHttpFileBase {
public:
    explicit CVWinHttpFile(CVWinHttpConnection* pConnection) : CVWinHttpFileBase(pConnection, 0) {}

    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pExisted) override;
    int CopyFromEx(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                   DWORD dwOption, LONGLONG llChunkSize, DWORD dwIndex) override;
    int CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
               DWORD dwOption, LPCWSTR lpSlaveId) override;
    int CopyToEx(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                 DWORD dwOption, LONGLONG llTotalSize, LONGLONG llChunkSize, DWORD dwIndex) override;
    // The whole source as the file's content.
    virtual int CopyFromFile(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel);
};

class CVWinHttpDirectory : public CVWinHttpFileBase {
public:
    explicit CVWinHttpDirectory(CVWinHttpConnection* pConnection) : CVWinHttpFileBase(pConnection, 1) {}
    ~CVWinHttpDirectory() override = default;

    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pExisted) override;
    int Close() override;
    // The collection's direct members whose names match the pattern ("*" and "?", letter
    // case significant); the collection itself is not one of them, and an item of the
    // listing that is no direct member (or whose name no file could have) is passed over
    // and logged.
    int FindFirst(DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR lpPattern, LONG* pbCancel,
                  OstraFileInformation* pEntry) override;
    int FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel, int nPageSize,
                 int nSortMode) override;
    int FindClose() override;

private:
    int FindFrom(DWORD dwInfoFlags, OstraFileInformation* pEntry);

    std::unique_ptr<DavResourceList> m_pListing;
    std::wstring m_strListed; // the server path of the collection listed, with its "/"
    int m_nIndex = 0;
    std::wstring m_strPattern;
};

// "*" any run of characters, "?" any one, every other character itself (case counts).
bool MatchWildcard(LPCWSTR lpPattern, LPCWSTR lpName);

// The last segment of a URL; one that ends in "/" keeps it ("docs/").
std::wstring DavLastSegment(const std::wstring& url);
