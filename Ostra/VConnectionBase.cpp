#include "VConnectionBase.h"

#include <vector>

namespace {

// Critical-section holder, so that every path out of a guarded block leaves it.
class Guard {
public:
    explicit Guard(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~Guard() { LeaveCriticalSection(&m_cs); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

} // namespace

CVConnectionBase::CVConnectionBase() {
    InitializeCriticalSection(&m_csOpenFiles);
}

CVConnectionBase::~CVConnectionBase() {
    std::vector<CVFile*> files;
    {
        Guard guard(m_csOpenFiles);
        for (const auto& [file, path] : m_OpenFiles)
            files.push_back(file);
        m_OpenFiles.clear();
    }
    for (CVFile* file : files)
        delete file;
    DeleteCriticalSection(&m_csOpenFiles);
}

int CVConnectionBase::Open2(LPCWSTR lpUrl, LPCSTR, LPCSTR, int, LPCWSTR, FILETIME, LONGLONG, LONG*, DWORD*) {
    m_strPathName = lpUrl ? lpUrl : L"";
    return 0;
}

int CVConnectionBase::Reconnect(LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::Activate(LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::IsPathPresentEx(DWORD, LPCWSTR, BOOL, BOOL, LPCWSTR, LONG*, BOOL*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::IsPathPresent(DWORD, LPCWSTR, BOOL, LPCWSTR, LONG*) {
    return 0;
}
int CVConnectionBase::IsPhyPathPresentEx(DWORD, LPCWSTR, BOOL, BOOL, LPCWSTR, LONG*, BOOL*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::IsLANSyncPathPresent(DWORD, LPCSTR, LPCSTR, int, LPCWSTR, FILETIME, LONGLONG, LONG*,
                                           int*, int*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::IsSupportSetFileTime() {
    return 0;
}
int CVConnectionBase::IsSupportGetFileTime() {
    return 0;
}

LPCWSTR CVConnectionBase::GetPathName() {
    return m_strPathName.c_str();
}
int CVConnectionBase::GetConnectionType() {
    return m_nConnectionType;
}
int CVConnectionBase::SetConnectionType(const int* pType) {
    if (!pType)
        return ERROR_INVALID_PARAMETER;
    m_nConnectionType = *pType;
    return 0;
}
int CVConnectionBase::GetConnectionScheme() {
    return m_nConnectionScheme;
}
int CVConnectionBase::SetConnectionScheme(const int* pScheme) {
    if (!pScheme)
        return ERROR_INVALID_PARAMETER;
    m_nConnectionScheme = *pScheme;
    return 0;
}

int CVConnectionBase::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                               DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                               BOOL bCaseCheck, LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                               LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                               OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    if (!ppFile || !*ppFile)
        return ERROR_INVALID_HANDLE;
    CVFile* file = *ppFile;
    const int code = file->Open(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                dwFlagsAndAttributes, dwOpenFlags, dwInfoFlags, bCaseCheck, lpOpenWord,
                                nOpenSwitch, pbCancel, lpProgress, lpContext, nCloudKind, pInfo, pExisted);
    Guard guard(m_csOpenFiles);
    if (code == 0) {
        m_OpenFiles.erase(file);
        m_OpenFiles.emplace(file, lpPath ? lpPath : L"");
    }
    return code;
}

int CVConnectionBase::CloseFile(CVFile* pFile) {
    if (!pFile)
        return ERROR_INVALID_HANDLE;
    const int code = pFile->Close();
    Guard guard(m_csOpenFiles);
    if (code == 0)
        m_OpenFiles.erase(pFile);
    return code;
}

int CVConnectionBase::FindFirstFile(CVFile* pFile, DWORD dwInfoFlags, int nPageSize, int nSortMode,
                                    LPCWSTR lpPattern, LONG* pbCancel, OstraFileInformation* pEntry) {
    return pFile ? pFile->FindFirst(dwInfoFlags, nPageSize, nSortMode, lpPattern, pbCancel, pEntry)
                 : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::FindNextFile(CVFile* pFile, DWORD dwInfoFlags, OstraFileInformation* pEntry,
                                   LONG* pbCancel, int nPageSize, int nSortMode) {
    return pFile ? pFile->FindNext(dwInfoFlags, pEntry, pbCancel, nPageSize, nSortMode)
                 : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::FindClose(CVFile* pFile) {
    return pFile ? pFile->FindClose() : ERROR_INVALID_HANDLE;
}

int CVConnectionBase::GetInformation(DWORD dwFlags, LPCWSTR, LONG*, OstraConnectionInformation* pInfo) {
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    memset(pInfo, 0, sizeof(*pInfo));
    if (dwFlags & 0x1) {
        LPCWSTR root = GetPathName();
        wcsncpy(pInfo->szPathName, root ? root : L"", OSTRA_MAX_PATH_TEXT - 1);
    }
    if (dwFlags & 0x2)
        pInfo->nConnectionType = GetConnectionType();
    if (dwFlags & 0x4)
        pInfo->nConnectionScheme = GetConnectionScheme();
    return 0;
}
int CVConnectionBase::SetInformation(DWORD, LPCWSTR, LONG*, OstraConnectionInformation*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetFileInformation(CVFile* pFile, DWORD dwInfoFlags, LONG* pbCancel,
                                         OstraFileInformation* pInfo) {
    return pFile ? pFile->GetInformation(dwInfoFlags, pbCancel, pInfo) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::SendTwoStepAccessCodeMail(int*, LONG*, LPCWSTR, DWORD, LPWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetFileIcon(CVFile* pFile, UINT uFlags, HICON* phIcon) {
    return pFile ? pFile->GetIcon(uFlags, phIcon) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::GetFileIconIndex(CVFile* pFile, UINT uFlags, int* pIndex) {
    return pFile ? pFile->GetIconIndex(uFlags, pIndex) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::GetFileAttributes(CVFile* pFile, DWORD* pAttributes) {
    return pFile ? pFile->GetAttributes(pAttributes) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::SetFileAttributes(CVFile* pFile, DWORD dwAttributes) {
    return pFile ? pFile->SetAttributes(dwAttributes) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::GetFileTime(CVFile* pFile, FILETIME* pCreation, FILETIME* pLastAccess,
                                  FILETIME* pLastWrite, LONG* pbCancel) {
    return pFile ? pFile->GetTime(pCreation, pLastAccess, pLastWrite, pbCancel) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::SetFileTime(CVFile* pFile, const FILETIME* pCreation, const FILETIME* pLastAccess,
                                  const FILETIME* pLastWrite, LONG* pbCancel) {
    return pFile ? pFile->SetTime(pCreation, pLastAccess, pLastWrite, pbCancel) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::GetEXIFInfo(CVFile* pFile, DWORD dwFlags, OstraEXIFInfo* pInfo) {
    return pFile ? pFile->GetEXIF(dwFlags, pInfo) : ERROR_INVALID_PARAMETER;
}
int CVConnectionBase::GetFileSize(CVFile* pFile, LONG* pbCancel, LONGLONG* pSize) {
    return pFile ? pFile->GetSize(pbCancel, pSize) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::ReadFile(CVFile* pFile, LPVOID lpBuffer, DWORD dwLength, DWORD* pRead) {
    return pFile ? pFile->Read(lpBuffer, dwLength, pRead) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::WriteFile(CVFile* pFile, LPCVOID lpBuffer, DWORD dwLength, DWORD* pWritten) {
    return pFile ? pFile->Write(lpBuffer, dwLength, pWritten) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::SetFilePointer(CVFile* pFile, LONGLONG* pPosition, DWORD dwMoveMethod) {
    return pFile ? pFile->SetPointer(pPosition, dwMoveMethod) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::SetEndofFile(CVFile* pFile) {
    return pFile ? pFile->SetEndofFile() : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::CheckFreeSpace(CVFile* pFile, const LONGLONG* pSize) {
    return pFile ? pFile->CheckFreeSpace(pSize) : ERROR_INVALID_HANDLE;
}
int CVConnectionBase::DeleteFile(CVFile* pFile) {
    return pFile ? pFile->Delete() : ERROR_INVALID_HANDLE;
}

int CVConnectionBase::DeletePath(LPCWSTR, BOOL, LPCWSTR, BOOL, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::DeletePathWithCheckProfile(LPCWSTR, DWORD, DWORD, DWORD, DWORD, BOOL, LPCWSTR, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetFileAttribute(LPCWSTR, BOOL, DWORD*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::SetFileAttribute(LPCWSTR, DWORD, BOOL) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::CopyFile(CVFile*, CVFile*, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD, LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::CopyFileToPath(CVFile*, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD, BOOL,
                                     LPCWSTR, CVFile**) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::MoveFile(CVFile*, CVFile*, DWORD, LPCWSTR, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::MoveFileToPath(CVFile**, LPCWSTR, DWORD, LPCWSTR, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::MoveFileToPathWithCheckProfile(CVFile**, LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD,
                                                     BOOL, LPCWSTR, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::IsPathDirectory(DWORD, LPCWSTR, BOOL, LPCWSTR, LONG*, BOOL*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetPathInformation(DWORD, DWORD, LPCWSTR, BOOL, LPCWSTR, LONG*, OstraFileInformation*) {
    return ERROR_NOT_SUPPORTED;
}

int CVConnectionBase::ResumeCopyMoveFrom(CVFile*, LPCWSTR, LPWSTR, LPCWSTR, LPCWSTR, LONGLONG,
                                         LPPROGRESS_ROUTINE, LPVOID, int*, LONG*, DWORD, LONGLONG, FILETIME,
                                         int*, LONGLONG*, FILETIME*, LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::ResumeCloudFileCopyFrom(LPCWSTR, LPCWSTR, int, CloudFileCopyContext*, LONG*, LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::ResumeCopyMoveTo(CVFile*, CVFile*, LPCWSTR, LONGLONG, LPPROGRESS_ROUTINE, LPVOID, LONG*,
                                       DWORD, LPCWSTR, LONGLONG, FILETIME) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::CopyMoveFrom(CVFile*, LPCWSTR, LPWSTR, LPCWSTR, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID,
                                   int*, LONG*, DWORD, LONGLONG, FILETIME, int*, LONGLONG*, FILETIME*,
                                   LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::CopyMoveMultiPartFrom(OstraMultiPartItem**, int, LPCWSTR, CVConnection*,
                                            LPPROGRESS_ROUTINE, LPVOID, LPCWSTR, int*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::DeleteMultiPartFrom(OstraMultiPartItem**, int, LPCWSTR, CVConnection*, LPCWSTR, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::CopyMoveTo(CVFile*, CVFile*, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, LONG*, DWORD, LPCWSTR,
                                 LONGLONG, FILETIME) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetChunkFileSize(LPCWSTR, LPCWSTR, LPCWSTR, LONG*, LONGLONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::DeleteChunkFile(LPCWSTR, LPCWSTR, LPCWSTR, LONG*) {
    return ERROR_NOT_SUPPORTED;
}

int CVConnectionBase::CloneConnectionInstance(NRXAuthContext**) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::DestroyConnectionInstance(NRXAuthContext*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::UpdateIPConnectType(int, UINT) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::AccessNASInfo(DWORD, int, OstraNASAccessInfo*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::ReopenConnection(LPCWSTR, LPCWSTR, DWORD*, LONG*, int*, int, int, OstraTunnelProc) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::UpdateUserPassword(LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::RefreshConnectionPath() {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::UpdateSecureConnection(BOOL) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::UpdatePort(WORD) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::UpdateIsAdmin(BOOL) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::UpdateComputerName(LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}

int CVConnectionBase::DeltaSyncCopyMoveFrom(CVFile*, CVFile*, LPCWSTR, LONGLONG, LPPROGRESS_ROUTINE, LPVOID,
                                            LONG*, DWORD, LONGLONG, LONGLONG, FILETIME, OstraVersioningInfo*,
                                            BOOL, LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::VersioningLock(LPCWSTR, LPCWSTR, OstraVersioningInfo*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::VersioningUnLock(LPCWSTR, LPCWSTR, OstraVersioningInfo*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GenFileSignature(LPCWSTR, LPCWSTR, OstraVersioningInfo*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetFileSignature(CVFile*, LPCWSTR, LPCWSTR, OstraVersioningInfo*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::StatFileDelta(LPCWSTR, LPCWSTR, OstraVersioningInfo*, OstraDeltaStat*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GenFileDelta(LPCWSTR, LPCWSTR, OstraVersioningInfo*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetFileDelta(CVFile*, LPCWSTR, OstraVersioningInfo*, LONGLONG, LONG*,
                                   LPPROGRESS_ROUTINE, LPVOID, LONGLONG, LPCWSTR) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::VersioningCommitVersion(LPCWSTR, LPCWSTR, OstraVersioningInfo*, FILETIME, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::VersioningCleanVersion(LPCWSTR, LPCWSTR, OstraVersioningInfo*, LONG*) {
    return ERROR_NOT_SUPPORTED;
}

int CVConnectionBase::GetProxyInfo(OstraProxyInfo*) {
    return 0;
}
int CVConnectionBase::SetProxyInfo(int, DWORD, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR) {
    return 0;
}
int CVConnectionBase::SetTeamFolderInfo(int, LPCWSTR*, LPCWSTR*, LPCWSTR*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::SetRegion(BOOL) {
    return 0;
}
int CVConnectionBase::SetLoginInfo(BOOL, LPCWSTR) {
    return 0;
}

int CVConnectionBase::GetAuthentication(LPCSTR, LPCSTR, int, LPCWSTR, FILETIME, LONGLONG, LONG*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::UpdateInUse(BOOL) {
    return 0;
}
int CVConnectionBase::GetInUse(int*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetServerBusyCount(int*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetServerLastAccessTime(FILETIME*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetShareFolderAuthNum(int*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::CheckAuth() {
    return 0;
}
LPCWSTR CVConnectionBase::GetServerUserUID() {
    return nullptr;
}
int CVConnectionBase::VerifyShareFolderAuth(LPCWSTR, LPCWSTR, LPCSTR) {
    return 0;
}

int CVConnectionBase::GetFilePinState(CVFile*, BOOL, int*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::GetFilePinStateByPath(LPCWSTR, BOOL, int*) {
    return ERROR_NOT_SUPPORTED;
}
int CVConnectionBase::ConvertFileByType(LPCWSTR, BOOL, int) {
    return ERROR_NOT_SUPPORTED;
}

int CVConnectionBase::SetPath(LPCWSTR lpPath, LPCWSTR, LPCWSTR, int, DWORD) {
    m_strPathName = lpPath ? lpPath : L"";
    return 0;
}

int CVConnectionBase::ClearPath() {
    m_strPathName.clear();
    return 0;
}

size_t CVConnectionBase::OpenFileCount() {
    Guard guard(m_csOpenFiles);
    return m_OpenFiles.size();
}
