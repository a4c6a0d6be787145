// The file and folder objects of the NAS connection. An object holds no handle on the NAS:
// it is a NAS path bound to its connection, and each of its operations becomes requests of
// that connection. Content moves only through the copy operations; reading, writing and
// seeking are not supported. The folder object lists its folder page by page.
//
// Path forms: the name (what Open was given, relative to the connection's root, with a
// folder's ending in '/'), the full path (the URL root and the name) and the NAS path
// (the root path and the name).
#pragma once

#include "NRXListing.h"
#include "VFileBase.h"

#include <string>

class CVWebManConnection;

class CVWebManFileBase : public CVFileBase {
public:
    CVWebManFileBase(CVWebManConnection* pConnection, int bDirectory);

    // The opening common to both kinds: -1 when already open; else SetName's result, and
    // on success the NAS path.
    int OpenNas(LPCWSTR lpName, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                DWORD dwAttributes, DWORD dwFlags, LPCWSTR lpSlaveId);
    int Close() override;
    LPCWSTR GetDisplayName(DWORD dwFlags) override;
    int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) override;
    int GetFolderAccessRight(LONG* pbCancel, int* pRight) override;
    // 16 for a folder, 0 for a file.
    int GetAttributes(LONG* pbCancel, DWORD* pAttributes);
    // Only the last-write time is read or sent.
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                LONG* pbCancel) override;
    int GetEXIF(DWORD dwFlags, OstraEXIFInfo* pInfo) override;
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;
    int Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) override;
    int Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) override;
    int SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) override;
    int SetEndofFile() override;
    // Deletes the item on the NAS.
    int Delete() override;

    CVWebManConnection* GetWebManConnection() const { return m_pWebMan; }
    const std::wstring& UrlPathName() const { return m_strUrlPathName; }
    const std::wstring& SlaveID() const { return m_strSlaveID; }

protected:
    // The full path the connection's path operations take.
    std::wstring RequestPath() const;
    // Whether an item of this object's kind is at the full path: by the information record
    // when one is given (the exists flag then says whether anything is there), else by the
    // presence query unless the disposition is 0. The query's result.
    int TestPresence(const std::wstring& full, DWORD dwCreationDisposition, DWORD dwInfoFlags,
                     LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo, int* pExists,
                     bool& present);
    // The information of the item, as a file (bFolder false) or a folder.
    int FillInformation(DWORD dwInfoFlags, bool bFolder, LPCWSTR lpSlaveId, LONG* pbCancel,
                        OstraFileInformation* pInfo);

    CVWebManConnection* m_pWebMan; // the owner, not owned
    std::wstring m_strUrlPathName;
    std::wstring m_strSlaveID;
};

class CVWebManFile : public CVWebManFileBase {
public:
    explicit CVWebManFile(CVWebManConnection* pConnection) : CVWebManFileBase(pConnection, 0) {}

    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pExists) override;
    int Close() override;
    int Read(LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) override;
    int Write(LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) override;
    int SetPointer(LONGLONG* pPosition, DWORD dwMoveMethod) override;
    int Delete() override;
    // Uploads a local file to this name; downloads this file into a local file.
    int CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                 DWORD dwOption) override;
    int CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
               DWORD dwOption, LPCWSTR lpSlaveId) override;
};

class CVWebManDirectory : public CVWebManFileBase {
public:
    explicit CVWebManDirectory(CVWebManConnection* pConnection) : CVWebManFileBase(pConnection, 1) {}
    // Frees the page.
    ~CVWebManDirectory() override;

    // lpProgress and lpContext are the folder-creation callback.
    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpSlaveId,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pExists) override;
    // The folder's own information (the file form would ask for a file of its name).
    int GetInformation(DWORD dwInfoFlags, LONG* pbCancel, OstraFileInformation* pInfo) override;
    int GetInformation(DWORD dwInfoFlags, LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo);
    // The folder's total size as the NAS reports it.
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;

    int FindFirst(DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR lpPattern, LONG* pbCancel,
                  OstraFileInformation* pEntry) override;
    int FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel, int nPageSize,
                 int nSortMode) override;
    // The caller removed this many of the entries it was handed: the next page starts that
    // many entries earlier.
    int UpdateFindIndex(UINT uRemoved) override;
    int FindClose() override;

    // The listing state, for the tests.
    unsigned NextStart() const { return m_unNextStart; }
    unsigned RemovedCount() const { return m_unRemovedCount; }

private:
    int GetNodeList(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, const std::wstring& path,
                    LONG* pbCancel, DWORD dwListType, int nPageSize, int nSortMode);
    void FreePage();
    void Fill(const NRXNodeInfo& node, DWORD dwInfoFlags, OstraFileInformation* pEntry);

    NRXNodeInfo** m_ppNodeList = nullptr;
    unsigned m_unNodeCount = 0;
    unsigned m_unFindIndex = 0;
    unsigned m_unTotalCount = 0;
    unsigned m_unNextStart = 0;
    unsigned m_unRemovedCount = 0;
    int m_nMaxFileList = 0;
    DWORD m_dwListType = 0;
    unsigned m_unTeamFolderIndex = 0;
    unsigned m_unTeamFolderCount = 0;
};
