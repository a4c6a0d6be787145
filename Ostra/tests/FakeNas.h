// A NAS connection for the transfer tests (type 4, scheme 5) that moves real bytes: its
// files are kept in memory by path, its file objects cannot be positioned (as NAS file
// objects cannot), and its transfers read and write the local file objects they are given
// through their connection. What a test wants to see go wrong it scripts.
#pragma once

#include "VConnectionBase.h"
#include "VFileBase.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ostratest {

class FakeNas : public CVConnectionBase {
public:
    FakeNas();

    // The NAS's files, by path.
    std::map<std::wstring, std::string> files;

    // Scripted outcomes.
    LONGLONG resumeStopsAfter = -1;   // ResumeCopyMoveTo writes this many bytes, then answers 1237
    bool cancelAfterDownload = false; // a download sets the cancel flag once its data is written
    // Runs once a download's data is written: what another program does meanwhile.
    std::function<void()> afterDownload;

    // What the library asked of it.
    int copyFrom = 0, copyTo = 0, copyMoveFrom = 0, copyMoveTo = 0, resumeCopyMoveTo = 0, copyFileToPath = 0;
    std::vector<LONGLONG> resumeOffsets;

    // The operations the library hands its arguments to unchanged (multi-part, delta and
    // version, a move within the NAS): each call's name and what it was given, answered
    // with `passResult`.
    struct PassedOn {
        std::string op;
        CVFile* pFile = nullptr;  // the file, or the source
        CVFile* pOther = nullptr; // the signature
        std::wstring path;
        OstraMultiPartItem** ppItems = nullptr;
        int nCount = 0;
        CVConnection* pConnection = nullptr;
        OstraVersioningInfo* pVersioning = nullptr;
        BOOL bFlag = FALSE; // delta, or directory
        LONG* pbCancel = nullptr;
    };
    std::vector<PassedOn> passed;
    int passResult = 0;

    int Open(LPCWSTR, LPCWSTR, LPCWSTR, int, DWORD, LPCWSTR, LPCWSTR, int*, LONG*, DWORD*,
             OstraNASAddressInfo*, int*, OstraTwoStepInfo*, BOOL) override {
        return 0;
    }
    int Close(int) override { return 0; }
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    int CloseFile(CVFile* pFile) override;
    int CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                   LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                   LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) override;
    int ResumeCopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination, LONGLONG llOffset,
                         LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                         LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME ftLastWrite) override;
    int CopyMoveFrom(CVFile* pSource, LPCWSTR lpTempFolder, LPWSTR lpTempName, LPCWSTR lpDestination,
                     LPCWSTR lpNewName, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                     int* pCheckDestination, LONG* pbCancel, DWORD dwFlags, LONGLONG llFileSize,
                     FILETIME ftLastWrite, int* pExist, LONGLONG* pExpectedSize, FILETIME* pExpectedTime,
                     LPCWSTR lpSlaveId) override;
    int CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                       LONG* pbCancel, DWORD dwCopyFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
                       CVFile** ppDestination) override;

    int MoveFileToPathWithCheckProfile(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags,
                                       DWORD dwTimeLow, DWORD dwTimeHigh, DWORD dwSizeLow, DWORD dwSizeHigh,
                                       BOOL bDirectory, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    int CopyMoveMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                              CVConnection* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                              LPCWSTR lpSlaveId, int* pCheckDestination, LONG* pbCancel) override;
    int DeleteMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                            CVConnection* pDestination, LPCWSTR lpSlaveId, LONG* pbCancel) override;
    int DeltaSyncCopyMoveFrom(CVFile* pUnused, CVFile* pFile, LPCWSTR lpDestination, LONGLONG llOffset,
                              LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD dwFlags,
                              LONGLONG llTotalSize, LONGLONG llSizeBound, FILETIME ftLastWrite,
                              OstraVersioningInfo* pVersioning, BOOL bDelta, LPCWSTR lpSlaveId) override;
    int VersioningCommitVersion(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                FILETIME ftLastWrite, LONG* pbCancel) override;

    // The whole of a local file object (read from its start), and writing bytes into one.
    static bool ReadLocal(CVFile* file, std::string& out);
    static int WriteLocal(CVFile* file, const std::string& bytes, LONGLONG from, LONGLONG count);

private:
    int PassMultiPart(const char* op, OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                      CVConnection* pDestination, LONG* pbCancel);
};

class FakeNasFile : public CVFileBase {
public:
    explicit FakeNasFile(FakeNas* nas) : CVFileBase(nas, 0), m_nas(nas) {}

    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pIsDirectory) override;
    int GetSize(LONG* pbCancel, LONGLONG* pSize) override;
    int CopyFrom(CVFile* pSource, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
                 DWORD dwOption) override;
    int CopyTo(CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData, LONG* pbCancel,
               DWORD dwOption, LPCWSTR lpSlaveId) override;

    const std::wstring& Path() const { return m_strName; }

private:
    FakeNas* m_nas;
};

} // namespace ostratest
