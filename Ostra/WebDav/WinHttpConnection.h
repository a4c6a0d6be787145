// The WebDAV transport: one WinHTTP session and server connection, opened on one
// collection (the root) of one server with one account. Connection type 1, scheme 2
// (http) or 3 (https).
//
// Paths given to its operations are relative to the root folder and begin with "/"
// (/docs/a.txt); the server path of a resource is the root folder followed by it
// (/dav/docs/a.txt). Where an operation takes a full URL instead, the root URL (address
// prefix and root folder, as https://server:443/dav) is taken off its front; a URL that
// does not lie under the root is refused with 87, and so is a path with a "." or ".."
// component, so that no request reaches beyond the root.
//
// Every request has a server connection of its own (keep-alive off) and Basic
// credentials; the password is held in memory only. Requests may run on several threads
// at once; Open, Close and Reconnect may not run beside them.
#pragma once

#include "DavXml.h"
#include "VConnectionBase.h"
#include "WinHttp.h"

#include <memory>
#include <string>

class CVWinHttpConnection : public CVConnectionBase {
public:
    CVWinHttpConnection();
    // The proxy modes of the open flags (8 system, 0x10 manual) take effect only on an
    // object made this way.
    CVWinHttpConnection(LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword);
    ~CVWinHttpConnection() override;

    int Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
             LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch, LONG* pbCancel, DWORD* pTimeoutMs,
             OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep,
             BOOL bWaitWhileBusy) override;
    int Close(int nWord) override;
    int Reconnect(LONG* pbCancel) override;
    int GetConnectionType() override;
    int GetConnectionScheme() override;
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    // Closes the object and, when that succeeded, deletes it.
    int CloseFile(CVFile* pFile) override;
    int GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;
    int CopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                 LONG* pbCancel, DWORD dwCopyFlags, LPCWSTR lpSlaveId) override;
    int MoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwMoveFlags, LPCWSTR lpSlaveId,
                 LONG* pbCancel) override;
    int MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags, LPCWSTR lpOpenWord,
                       LONG* pbCancel) override;
    int IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                        BOOL* pbDirectory) override;
    int GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                           LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo) override;

    // 1 when the path (a full URL with flags bit 0x2) is there as a collection or a
    // resource, else 0.
    virtual int IsServerPathPresent(DWORD dwFlags, LPCWSTR lpPath);
    // 0 when present, -1 when not; the answer also into *pbPresent when given.
    virtual int IsServerPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, LPCWSTR lpWord1, LPCWSTR lpWord2,
                                      BOOL* pbPresent);
    virtual int DeleteServerPath(LPCWSTR lpUrl);
    // Not supported: -1, nothing sent.
    virtual int RenameFile(CVFile* pFile, LPCWSTR lpNewPath);

    // ---- The requests the file objects and transfers are built on ----

    // The raw PROPFIND (depth 0 or 1) of a server path. 0 with the list on a readable 207;
    // the HTTP status also into *pStatus when given.
    int SendPropFind(HINTERNET hConnect, DWORD dwRequestFlags, const std::wstring& serverPath,
                     const std::wstring& user, const std::wstring& password, int nDepth,
                     std::unique_ptr<DavResourceList>& list, DWORD dwSelection, DWORD* pStatus = nullptr);
    // PROPFIND of a relative path, the selection made from file-information flags.
    int PropFind(const std::wstring& path, int nDepth, std::unique_ptr<DavResourceList>& list,
                 DWORD dwInfoFlags);
    int PropFindSelection(const std::wstring& path, int nDepth, std::unique_ptr<DavResourceList>& list,
                          DWORD dwSelection);
    // 1 when PROPFIND depth 0 names the path, else 0 (also on any error).
    int IsResourcePresent(const std::wstring& path);
    int MakeCollection(const std::wstring& path);
    // Creates the collection and every missing parent.
    int CreatePath(const std::wstring& path);
    // Creates the parents and PUTs an empty body.
    int CreateEmptyFile(const std::wstring& path);
    int DeleteResource(const std::wstring& path);
    // PUTs an empty body only where nothing is (If-None-Match: *): 0 when the server made
    // the resource (201), 80 when something was there, else the request's result.
    int CreateNewEmptyResource(const std::wstring& path);
    int CopyResource(const std::wstring& source, const std::wstring& destination);
    int MoveResource(const std::wstring& source, const std::wstring& destination);
    // Times as calendar times in UTC.
    int SetResourceTimes(const std::wstring& path, const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite,
                         const SYSTEMTIME& lastAccess);
    int SetResourceAttributes(const std::wstring& path, DWORD dwAttributes);

    // Transfers. Progress goes to the routine (null handles, stream 1; reason 1 at the
    // first call); the cancel flag is polled between blocks (1235).
    int PutFile(const std::wstring& path, CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                LONG* pbCancel);
    // One chunk (index × chunk size, as long as the source has) as the whole body of a PUT.
    int PutFileRange(const std::wstring& path, CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                     LONG* pbCancel, LONGLONG llChunkSize, DWORD dwIndex);
    // Written at the destination's pointer; only a 200 with all of the resource's
    // length succeeds.
    int GetFile(const std::wstring& path, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                LONG* pbCancel);
    // A chunk resource, progress reported against the whole file.
    int GetFileRange(const std::wstring& path, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress,
                     LPVOID lpData, LONG* pbCancel, LONGLONG llTotalSize, LONGLONG llChunkSize,
                     DWORD dwIndex);
    int WriteDataWithBufferSize(HINTERNET hRequest, LONGLONG llSize, CVFile* pSource,
                                LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, DWORD dwBlockSize,
                                LONG* pbCancel, BOOL* pbCancelled);
    int WriteDataWithBufferSizeToChunk(HINTERNET hRequest, CVFile* pSource, LPPROGRESS_ROUTINE lpProgress,
                                       LPVOID lpData, DWORD dwBlockSize, LONG* pbCancel, BOOL* pbCancelled,
                                       LONGLONG llTotalSize, LONGLONG llLength, LONGLONG llStart);

    // The library result of an HTTP status: 2xx 0, 401 1326, 407 -2, 423 32, else -1.
    static int MapHttpStatus(DWORD dwStatus);
    // "\" becomes "/"; with `trailingSlash` one "/" is ensured at the end (an empty path
    // becomes "/"), else one final "/" is removed.
    static std::wstring NormalizeDavPath(const std::wstring& path, bool trailingSlash);

    const std::wstring& RootFolder() const { return m_strRootFolder; }
    const std::wstring& AddressPrefix() const { return m_strAddressPrefix; }
    std::wstring ServerPath(const std::wstring& path) const { return m_strRootFolder + path; }
    // Only a relative path that begins with "/" lies below the root folder: "X/a.txt"
    // would be glued onto the root's last name, and the empty path names the root
    // collection without its "/", as a file. The requests refuse any other with 87.
    static bool BelowRoot(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }
    // The relative path of a full URL under the root URL; false when it lies outside.
    bool RelativeOfUrl(const std::wstring& url, std::wstring& relative) const;

private:
    struct Request;
    // The request frame up to the credentials: a request for the verb on a server path
    // with the stored (or given) account.
    int OpenRequest(LPCWSTR lpVerb, const std::wstring& serverPath, HINTERNET hConnect, DWORD dwRequestFlags,
                    const std::wstring& user, const std::wstring& password, Request& request);
    int OpenRequest(LPCWSTR lpVerb, const std::wstring& path, Request& request);
    // Sends with the verb's headers and body and waits for the status.
    int SendRequest(Request& request, const std::wstring& headers, const std::string& body, DWORD& status);
    // The whole reply body; `megabyteSteps` grows the buffer by 1 MiB at a time.
    int ReadReply(Request& request, std::string& body, bool megabyteSteps);
    // The result of a DELETE, COPY or MOVE answered `status`: 0 for either status that
    // means done; a 207 is read and fails by the first member the server did not handle.
    int ResultOfMembers(Request& request, DWORD status, DWORD done, DWORD alsoDone);
    int SetResourceProperties(const std::wstring& path, const std::string& body);
    // PROPFIND depth 0 of a path; a collection path that is not found is looked for as a
    // file too.
    int FindResource(const std::wstring& path, std::unique_ptr<DavResourceList>& list);
    int Transfer(LPCWSTR lpVerb, const std::wstring& source, const std::wstring& destination);
    int PutFileWithHeader(const std::wstring& path, CVFile* pSource, LPPROGRESS_ROUTINE lpProgress,
                          LPVOID lpData, LONG* pbCancel, bool chunk, LONGLONG llChunkSize, DWORD dwIndex);
    int DownloadResource(const std::wstring& path, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress,
                         LPVOID lpData, LONG* pbCancel, bool range, LONGLONG llTotalSize, LONGLONG llOffset);
    int WriteBlocks(HINTERNET hRequest, CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                    DWORD dwBlockSize, LONG* pbCancel, BOOL* pbCancelled, LONGLONG llTotalSize,
                    LONGLONG llLength, LONGLONG llStart, LPCWSTR lpLogName);
    int SetUpProxy(const std::wstring& url, DWORD dwFlags);
    int CheckRoot(HINTERNET hConnect, DWORD dwRequestFlags, const std::wstring& rootFolder,
                  const std::wstring& user, const std::wstring& password);
    void ReleaseProxyConfig();
    void ClearStored();
    // The relative path of a path argument (a full URL with flags bit 0x2); false when
    // the URL lies outside the root.
    bool ArgumentPath(DWORD dwFlags, LPCWSTR lpPath, std::wstring& path) const;

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG m_ProxyConfig{};
    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnect = nullptr;
    std::wstring m_strScheme;
    std::wstring m_strHost;
    INTERNET_PORT m_nPort = 0;
    std::wstring m_strRootFolder;
    std::wstring m_strAddressPrefix;
    DWORD m_dwRequestFlags = 0;
    DWORD m_dwOpenFlags = 0;
    std::wstring m_strUserName;
    std::wstring m_strPassword;
    int m_bProxyMode = 0;
    std::wstring m_strProxyServer;
    std::wstring m_strProxyUser;
    std::wstring m_strProxyPassword;
    int m_bProxyCredentials = 0;
};
