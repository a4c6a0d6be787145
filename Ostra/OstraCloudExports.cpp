// The placeholder exports and the hydration of one placeholder range from the NAS.
#include "Ostra.h"
#include "OstraLog.h"
#include "OstraState.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"

namespace {

int Low16(HRESULT hr) {
    return static_cast<int>(HRESULT_CODE(hr));
}

// The texts one caller of the free-space test logs.
struct ScratchLog {
    LPCWSTR openFailed; // with the scratch name first when `openNamesFile`
    bool openNamesFile;
    LPCWSTR nameFailed;
};

// Proves that the folder's volume has room for `required` bytes with a scratch file made
// there (up to five tries; a missing folder is created) and removed again. 112 when it has
// not; 0 otherwise, also when no scratch file could be made. A temporary name in a
// missing folder fails with 267 (the path names no folder); 2 and 3 are taken too.
int CheckScratchSpace(CVConnection* connection, LPCWSTR folder, WCHAR separator, LONGLONG required,
                      const ScratchLog& log) {
    std::wstring prefix = folder;
    if (prefix.back() != separator)
        prefix += separator;
    for (int attempt = 0; attempt < 5; ++attempt) {
        WCHAR name[MAX_PATH] = {};
        if (GetTempFileNameW(prefix.c_str(), L"telva", 0, name) == 0) {
            const DWORD error = GetLastError();
            OSTRA_LOG(OSTRA_LOG_FAILURE, log.nameFailed, error);
            if (error == ERROR_DIRECTORY || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                CreateDirectoryW(folder, nullptr);
            continue;
        }
        CVFile* file = nullptr;
        const int opened = connection->OpenFile(0, name, GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                CREATE_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, 0, FALSE, nullptr,
                                                1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file);
        if (opened != 0 || !file) {
            DeleteFileW(name);
            if (log.openNamesFile)
                OSTRA_LOG(OSTRA_LOG_FAILURE, log.openFailed, name, opened);
            else
                OSTRA_LOG(OSTRA_LOG_FAILURE, log.openFailed, opened);
            if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) {
                CreateDirectoryW(folder, nullptr);
                continue;
            }
            return 0;
        }
        const int code = connection->CheckFreeSpace(file, &required);
        connection->CloseFile(file);
        DeleteFileW(name);
        return code == ERROR_DISK_FULL ? ERROR_DISK_FULL : 0;
    }
    return 0;
}

} // namespace

OSTRA_API int OstraCreatePlaceholder(LPCWSTR lpPath, FILETIME ftCreation, FILETIME ftLastAccess,
                                     FILETIME ftLastWrite, LONGLONG llSize, BOOL bDirectory,
                                     LONGLONG llRequired, LPCWSTR lpScratchFolder) {
    if (!VGetCloudFileBinder() || !lpPath || !lpPath[0])
        return -1;
    if (!bDirectory && lpScratchFolder && lpScratchFolder[0] && llRequired > 0) {
        static const ScratchLog log = {L"OstraCreatePlaceholder(OpenFile Failed)(%d)", false,
                                       L"OstraCreatePlaceholder(GenerateRandomFileName Failed)(%d)"};
        if (CheckScratchSpace(VDefaultLocalConnection(), lpScratchFolder, L'\\', llRequired, log) ==
            ERROR_DISK_FULL) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraCreatePlaceholder(ERROR_DISK_FULL)(%d)(DestPath=%s)",
                      ERROR_DISK_FULL, lpPath);
            return ERROR_DISK_FULL;
        }
    }
    return CreateCloudFile(lpPath, bDirectory, ftCreation, ftLastAccess, ftLastWrite, llSize);
}

OSTRA_API int OstraUpdatePlaceholderInfo(LPCWSTR lpPath, FILETIME ftLastWrite, LONGLONG llSize) {
    if (!VGetCloudFileBinder() || !lpPath || !lpPath[0])
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(lpPath, GetFileExInfoStandard, &data) ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS))
        return -1;
    std::wstring identity;
    const PlaceholderRecord record =
        VMakePlaceholderRecord(lpPath, identity, data.dwFileAttributes, data.ftCreationTime,
                               data.ftLastAccessTime, ftLastWrite, llSize);
    const HRESULT hr = vcf::UpdatePlaceholderByPath(lpPath, &record);
    if (hr != S_OK) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"OstraUpdatePlaceholderInfo vcUpdatePlaceholderByPath failed(%s)(%d)(%d)", lpPath, hr,
                  Low16(hr));
        return Low16(hr);
    }
    return 0;
}

OSTRA_API int OstraConvertFileByType(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                     int nPinState) {
    return pConnection ? pConnection->ConvertFileByType(lpPath, bCaseCheck, nPinState)
                       : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraGetFilePinState(CVConnection* pConnection, CVFile* pFile, BOOL bCaseCheck,
                                   int* pPinState) {
    if (!pConnection || !pFile)
        return ERROR_INVALID_PARAMETER;
    return pConnection->GetFilePinState(pFile, bCaseCheck, pPinState);
}

OSTRA_API int OstraGetFilePinStateByPath(CVConnection* pConnection, LPCWSTR lpPath, BOOL bCaseCheck,
                                         int* pPinState) {
    return pConnection ? pConnection->GetFilePinStateByPath(lpPath, bCaseCheck, pPinState)
                       : ERROR_INVALID_PARAMETER;
}

OSTRA_API int OstraCloudFileCopy(CVConnection* pNasConnection, LPCWSTR lpNasPath,
                                 CVConnection* pLocalConnection, LPCWSTR lpDestination, int nWord,
                                 CloudFileCopyContext* pRequest, LONG* pbCancel, LPCWSTR lpOpenWord,
                                 LPCWSTR lpScratchFolder, LONGLONG llRequired) {
    if (pNasConnection == pLocalConnection) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"OstraCloudFileCopy(pSrcConnection==pDestConnection)(ERROR_NOT_SUPPORTED)");
        return ERROR_NOT_SUPPORTED;
    }
    if (!pRequest) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraCloudFileCopy !callbackInfo (ERROR_INVALID_PARAMETER)");
        return ERROR_INVALID_PARAMETER;
    }
    CVConnection* local = pLocalConnection ? pLocalConnection : VDefaultLocalConnection();
    const int srcScheme = pNasConnection ? pNasConnection->GetConnectionScheme() : -1;
    const int destScheme = local->GetConnectionScheme();
    if ((srcScheme != OSTRA_SCHEME_NAS_HTTP && srcScheme != OSTRA_SCHEME_NAS_HTTPS) ||
        destScheme != OSTRA_SCHEME_LOCAL) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"OstraCloudFileCopy(iSrcScheme=%d)(iDestScheme=%d)(ERROR_NOT_SUPPORTED)", srcScheme,
                  destScheme);
        return ERROR_NOT_SUPPORTED;
    }
    if (lpScratchFolder && lpScratchFolder[0]) {
        static const ScratchLog log = {L"OstraCloudFileCopy(OpenFile(%s) Failed)(%d)", true,
                                       L"OstraCloudFileCopy(GenerateRandomFileName Failed)(%d)"};
        if (CheckScratchSpace(local, lpScratchFolder, L'\\', llRequired + pRequest->llLength, log) ==
            ERROR_DISK_FULL) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraCloudFileCopy(ERROR_DISK_FULL)(%d)(DestPath=%s)",
                      ERROR_DISK_FULL, lpDestination);
            // The platform's transfer is failed too, so the program that asked for the data
            // is not left waiting.
            if (VGetCloudFileBinder() && pRequest->pCallbackInfo)
                vcf::ExecuteAction(pRequest->pCallbackInfo->llConnectionKey,
                                   pRequest->pCallbackInfo->llTransferKey, ERROR_DISK_FULL, nullptr,
                                   pRequest->llOffset, 0);
            return ERROR_DISK_FULL;
        }
    }
    const int code = pNasConnection->ResumeCloudFileCopyFrom(lpNasPath, lpDestination, nWord, pRequest,
                                                             pbCancel, lpOpenWord);
    if (code != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"OstraCloudFileCopy(ResumeCopyMoveFrom)(%d)(DestPathName=%s)", code,
                  lpDestination);
    return code;
}
