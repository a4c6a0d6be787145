// Scripted connections and file objects for the frame's tests: they answer what the test
// sets, count the calls the frame makes, and stand in for the connections of the other
// transports (WebDAV, FTP, NAS, LAN peer), whose makers they provide.
#pragma once

#include "VConnectionBase.h"
#include "VFileBase.h"

#include <deque>
#include <string>
#include <vector>

namespace ostratest {

// What the next connection a maker builds will answer.
struct ConnectionScript {
    int scheme = 5;
    std::deque<int> openResults{0}; // one per Open; the last repeats
    bool retryOnFirstOpen = false;
    int closeResult = 0;
    int reconnectResult = 0;
    int activateResult = 0;
    // GetInformation answers: code and access right, one per call; the last repeats.
    std::deque<std::pair<int, int>> informationResults{{0, 2}};
    int fileOpenResult = 0;
    int fileCloseResult = 0;
    int checkFreeSpaceResult = 0;
    int resumeCloudCopyResult = 0;
    // Fails the call (with the code) the first time, succeeds after.
    int failFirstOperation = 0;
    std::wstring proxyServer = L"proxy.example:3128";
    bool makerReturnsNull = false;
};

// Counts of what the frame called on one scripted connection.
struct ConnectionCalls {
    int open = 0, close = 0, closeWord = -1, reconnect = 0, activate = 0, getInformation = 0, refresh = 0;
    int getProxyInfo = 0, resumeCloudCopy = 0, operations = 0;
    std::vector<DWORD> informationFlags;
};

ConnectionScript& NextConnection();
// The maker that was called last, the words it was given (texts as they came, numbers in
// decimal, pointers as "p:<hex>") and the calls on the objects it made.
std::string& LastMaker();
std::vector<std::wstring>& LastMakerWords();
ConnectionCalls& Calls();
// Objects deleted since the last reset (connections and files).
int& DeletedConnections();
int& DeletedFiles();
void ResetScript();

class ScriptedFile;

class ScriptedConnection : public CVConnectionBase {
public:
    explicit ScriptedConnection(int type, const ConnectionScript& script);
    ~ScriptedConnection() override;

    int Open(LPCWSTR lpUrl, LPCWSTR, LPCWSTR, int, DWORD, LPCWSTR, LPCWSTR, int*, LONG*, DWORD*,
             OstraNASAddressInfo*, int* pRetry, OstraTwoStepInfo*, BOOL) override;
    int Open2(LPCWSTR lpUrl, LPCSTR, LPCSTR, int, LPCWSTR, FILETIME, LONGLONG, LONG*, DWORD*) override;
    int Close(int nWord) override;
    int Reconnect(LONG* pbCancel) override;
    int Activate(LPCWSTR lpSlaveId) override;
    int GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;
    int RefreshConnectionPath() override;
    int GetProxyInfo(OstraProxyInfo* pInfo) override;
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    int CloseFile(CVFile* pFile) override;
    int IsPathPresent(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                      LONG* pbCancel) override;
    int IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                        BOOL* pbDirectory) override;
    int GetFileAttribute(LPCWSTR lpPath, BOOL bCaseCheck, DWORD* pAttributes) override;
    int ResumeCloudFileCopyFrom(LPCWSTR lpSource, LPCWSTR lpDestination, int nWord,
                                CloudFileCopyContext* pRequest, LONG* pbCancel, LPCWSTR lpSlaveId) override;

    ConnectionScript script;

private:
    int m_nOpens = 0;
    int m_nInformation = 0;
};

class ScriptedFile : public CVFileBase {
public:
    ScriptedFile(CVConnection* owner, int openResult, int closeResult, int freeSpaceResult)
        : CVFileBase(owner, 0), m_nOpenResult(openResult), m_nCloseResult(closeResult),
          m_nFreeSpaceResult(freeSpaceResult) {}
    ~ScriptedFile() override;

    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL, LPCWSTR, int, LONG*, LPPROGRESS_ROUTINE, LPVOID,
             int, OstraFileInformation*, int*) override;
    int Close() override;
    int CheckFreeSpace(const LONGLONG* pSize) override;

    // Makes the file object answer as if it had been opened through no connection.
    void Orphan() { m_pConnection = nullptr; }
    LONGLONG checkedSize = 0;

private:
    int m_nOpenResult;
    int m_nCloseResult;
    int m_nFreeSpaceResult;
};

} // namespace ostratest
