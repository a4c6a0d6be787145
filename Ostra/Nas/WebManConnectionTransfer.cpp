// Transfers of the NAS connection: the operations that move file content between local
// files and the NAS, each on a private copy of the session, handing the bytes to one
// transfer request and mapping its outcome onto the library's results.
#include "WebManConnectionTransfer.h"

#include "NRXResult.h"
#include "NRXTransfer.h"
#include "CloudBinding/CloudFileApi.h"
#include "NRXChange.h"
#include "NRXPathQuery.h"
#include "Text.h"
#include "WebManPathSteps.h"

#include <memory>
#include <vector>

using webman::ConnectionLossValue;
using webman::IsTimeoutResult;
using webman::kTimeoutValue;
using webman::NonEmpty;
using webman::PathRoots;
using webman::PathSession;
using webman::RemoveUrlPrefix;
using webman::RunAttempts;
using webman::Slave;

namespace webman {

int64_t FileTimeTicks(const FILETIME& ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

HANDLE LocalHandle(CVFile* pFile) {
    // Only the local connection's file objects carry a native handle worth reading.
    CVConnection* owner = pFile ? pFile->GetConnection() : nullptr;
    if (!owner || owner->GetConnectionType() != OSTRA_CONNECTION_LOCAL || pFile->IsDirectory())
        return nullptr;
    HANDLE h = pFile->GetHandle();
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool HasName(CVFile* pFile) {
    if (!pFile)
        return false;
    LPCWSTR name = pFile->GetPathName(FALSE);
    return name && name[0];
}

bool TransferNasPath(const PathRoots& roots, LPCWSTR lpFullPath, std::wstring& nasPath) {
    // The part behind the URL root must be a path below it: a full path elsewhere (or the
    // root itself) would make the request address the root folder.
    const std::wstring rest =
        NonEmpty(lpFullPath) ? RemoveUrlPrefix(lpFullPath, roots.strUrlRoot) : std::wstring();
    if (rest.empty() || rest == L"/")
        return false;
    nasPath = roots.strRootPath + rest;
    return true;
}

bool TransferNasFolder(const PathRoots& roots, LPCWSTR lpFolder, std::wstring& nasFolder) {
    if (TransferNasPath(roots, lpFolder, nasFolder))
        return true;
    if (!NonEmpty(lpFolder) || roots.strRootPath.empty() || roots.strUrlRoot.empty())
        return false;
    std::wstring folder = lpFolder, urlRoot = roots.strUrlRoot;
    TrimOneSlash(folder);
    TrimOneSlash(urlRoot);
    if (win32::CompareNoCase(std::wstring_view(folder), std::wstring_view(urlRoot)) != 0)
        return false;
    nasFolder = roots.strRootPath;
    return true;
}

std::wstring UploadRootDir(const std::wstring& rootPath, const std::wstring& nasPath) {
    if (!rootPath.empty())
        return rootPath;
    const size_t second = nasPath.size() > 1 ? nasPath.find(L'/', 1) : std::wstring::npos;
    return second == std::wstring::npos ? std::wstring() : nasPath.substr(0, second);
}

int UploadStatusMap(int nStatus, bool bPermissionDenied5) {
    switch (nStatus) {
    case -45:
        return -33;
    case NRX_HOME_FOLDER_NOT_AVAIL:
        return -32;
    case -31:
        return ERROR_INVALID_DATA;
    case -7:
        return -16;
    case -6:
        return ERROR_DISK_FULL;
    case NRX_OPEN_FILE_FAILED:
        return -13;
    case -4:
        return -14;
    case -3:
        return bPermissionDenied5 ? ERROR_ACCESS_DENIED : -1;
    case -2:
        return -15;
    default:
        return -1;
    }
}

} // namespace webman

using webman::FileTimeTicks;
using webman::HasName;
using webman::kUploadIdChars;
using webman::LocalHandle;
using webman::TransferNasPath;
using webman::UploadRootDir;
using webman::UploadStatusMap;

namespace {

// The name of a NAS file object of this connection, or null.
LPCWSTR NasName(CVConnection* pConnection, CVFile* pFile) {
    if (!pFile || pFile->GetConnection() != pConnection)
        return nullptr;
    LPCWSTR name = pFile->GetPathName(FALSE);
    return name && name[0] ? name : nullptr;
}

// One record per caller item (null items skipped): result -1, name, size and time, and for
// an upload the local file's handle; false when an upload item has no local file.
bool MultiPartRecords(OstraMultiPartItem** ppItems, int nCount, bool bUpload,
                      std::vector<std::unique_ptr<NRXMultiPartUploadItem>>& records,
                      std::vector<NRXMultiPartUploadItem*>& pointers) {
    for (int i = 0; i < nCount; ++i) {
        OstraMultiPartItem* item = ppItems[i];
        if (!item)
            continue;
        HANDLE h = bUpload ? LocalHandle(item->pFile) : nullptr;
        if (bUpload && !h)
            return false;
        auto r = std::make_unique<NRXMultiPartUploadItem>();
        r->nResult = -1;
        r->hFile = h;
        wcsncpy(r->szName, item->szName, 2047);
        r->llSize = item->llFileSize;
        r->ftLastWrite = FileTimeTicks(item->ftLastWriteTime);
        pointers.push_back(r.get());
        records.push_back(std::move(r));
    }
    return true;
}

// The placeholder download reports each delivery with the request record: it goes on until
// the record's own cancel word is set.
DWORD CALLBACK PlaceholderProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                   HANDLE, HANDLE, LPVOID lpData) {
    const auto* request = static_cast<const CloudFileCopyContext*>(lpData);
    return request && webman::Cancelled(request->pbCancel) ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

// What an upload begins with: a named local source, a destination below the URL root;
// 0 with the source's handle, the NAS path and the upload root folder, else the early result.
int UploadStart(CVWebManConnection& c, const wchar_t* op, CVFile* pSource, LPCWSTR lpDestination, HANDLE& h,
                std::wstring& nasPath, std::wstring& uploadRoot) {
    if (!HasName(pSource) || !NonEmpty(lpDestination))
        return -1;
    h = LocalHandle(pSource);
    if (!h)
        return ERROR_INVALID_PARAMETER;
    const PathRoots roots = webman::ReadPathRoots(c);
    if (!TransferNasPath(roots, lpDestination, nasPath)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s() (%s) not match ignore", op, lpDestination);
        return -1;
    }
    uploadRoot = UploadRootDir(roots.strRootPath, nasPath);
    return 0;
}

// What a copy between a named local file and a name below the connection's root begins
// with: 0 with the file's handle and the NAS path, else the early result.
int NamedCopyStart(CVWebManConnection& c, CVFile* pLocal, LPCWSTR lpName, HANDLE& h, std::wstring& nasPath) {
    if (!HasName(pLocal) || !NonEmpty(lpName))
        return -1;
    // A name that would lead out of the connection's folder reaches no request.
    if (!webman::NameNasPath(webman::ReadPathRoots(c).strRootPath, lpName, nasPath))
        return ERROR_INVALID_PARAMETER;
    h = LocalHandle(pLocal);
    if (!h)
        return ERROR_INVALID_PARAMETER;
    return 0;
}

} // namespace

// An upload whose exchange failed in a way that says nothing of the NAS's verdict: the
// NAS is asked whether the user may write there, so a refusal is reported as such.
int CVWebManConnection::UploadPermissionCheck(const std::wstring& nasPath, LPCWSTR lpSlaveId, LONG* pbCancel,
                                              int& nResult, bool bResumeForm) {
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    webman::FolderAndName split;
    webman::SplitAtLastSlash(nasPath, split);
    int status = -1, readOnly = 0;
    nResult =
        NRXTelvaCheckPermission(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                split.strFolder.c_str(), split.strName.c_str(), pbCancel, &status, &readOnly);
    int mapped = -1;
    if (status == -3 || readOnly)
        mapped = -3;
    else if (status == -45)
        mapped = -45;
    else if (status == -4 || status == -7)
        mapped = -4;
    if (bResumeForm) {
        if (mapped == -1 && (nResult != 0 || status != 0))
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::ResumeCopyFileToPath() NRXTelvaCheckPermission "
                      L"failure(%s)(dwParsingStatus=%d)(dwNRXStatus=%d)",
                      nasPath, nResult, status);
    } else if (mapped == -3) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CopyMoveFrom() NRXTelvaCheckPermission(%s) Permission Deny(%d)(%d)",
                  nasPath, -1, readOnly);
    } else if (mapped == -45) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CopyMoveFrom() NRXTelvaCheckPermission(%s) VOLUME_READ_DELETABLE(%d)",
                  nasPath, status);
    } else if (mapped == -4) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CopyMoveFrom() NRXTelvaCheckPermission(%s) FILE_NO_EXIST(%d)",
                  nasPath, status);
    } else if (nResult != 0 || status != 0) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CopyMoveFrom() NRXTelvaCheckPermission "
                  L"failure(%s)(dwParsingStatus=%d)(dwNRXStatus=%d)",
                  nasPath, nResult, status);
    }
    return mapped;
}

int CVWebManConnection::CopyMoveFrom(CVFile* pSource, LPCWSTR, LPWSTR, LPCWSTR lpDestination,
                                     LPCWSTR lpNewName, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                     int* pCheckDestination, LONG* pbCancel, DWORD, LONGLONG llFileSize,
                                     FILETIME ftLastWrite, int* pExist, LONGLONG* pExpectedSize,
                                     FILETIME* pExpectedTime, LPCWSTR lpSlaveId) {
    HANDLE h = nullptr;
    std::wstring nasPath, uploadRoot;
    if (const int early = UploadStart(*this, L"CopyMoveFrom", pSource, lpDestination, h, nasPath, uploadRoot))
        return early;
    int rc = 0, status = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        if (pExist && pExpectedSize && pExpectedTime)
            rc = NRXTelvaUploadandMovewithCheckProfile(
                session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), h, nasPath.c_str(),
                uploadRoot.c_str(), lpNewName, llFileSize, FileTimeTicks(ftLastWrite), *pExist,
                FileTimeTicks(*pExpectedTime), *pExpectedSize, lpContext, lpProgress, pCheckDestination,
                pbCancel, &status);
        else
            rc = NRXTelvaUploadandMovewithHandle(session.Context(), session.Host(), session.Port(),
                                                 Slave(lpSlaveId), h, nasPath.c_str(), uploadRoot.c_str(),
                                                 lpNewName, llFileSize, FileTimeTicks(ftLastWrite), lpContext,
                                                 lpProgress, pCheckDestination, pbCancel, &status);
    }
    if (rc == 0 && status == 0)
        return 0;
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::CopyMoveFrom() NRXTelvaUploadandMovewithHandle failed(%d)(%d)", rc,
              status);
    int ret = -1;
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL) {
        ret = ConnectionLossValue();
    } else if (IsTimeoutResult(rc)) {
        ret = kTimeoutValue;
    } else if (status == NRX_FILE_NAME_TOO_LONG) {
        ret = ERROR_FILENAME_EXCED_RANGE;
        OSTRA_LOG(
            OSTRA_LOG_FAILURE,
            L"CVWebManConnection::CopyMoveFrom() NRXTelvaUploadandMovewithHandle NRX_FILE_NAME_TOO_LONG");
    } else if (status <= -32 && status >= -35) {
        ret = OSTRA_ERROR_PROFILE_CHECK;
        OSTRA_LOG(
            OSTRA_LOG_FAILURE,
            L"CVWebManConnection::CopyMoveFrom() NRXTelvaUploadandMovewithHandle ERROR_INVALID_DATA(%d)",
            status);
    } else if (status == -1 && rc == NRX_UPLOAD_EXCHANGE_FAILED) {
        status = UploadPermissionCheck(nasPath, lpSlaveId, pbCancel, rc, false);
        ret = UploadStatusMap(status, true);
    } else if (status != -1) {
        ret = UploadStatusMap(status, true);
    }
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::CopyMoveFrom() NRXTelvaUploadandMovewithHandle "
              L"failure(dwParsingStatus=%d)(dwNRXStatus=%d)(dwRetVal=%d)",
              rc, status, ret);
    return ret;
}

int CVWebManConnection::ResumeCopyMoveFrom(CVFile* pSource, LPCWSTR lpTempFolder, LPWSTR lpUploadId,
                                           LPCWSTR lpDestination, LPCWSTR lpNewName, LONGLONG llOffset,
                                           LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                           int* pCheckDestination, LONG* pbCancel, DWORD, LONGLONG llFileSize,
                                           FILETIME ftLastWrite, int* pExist, LONGLONG* pExpectedSize,
                                           FILETIME* pExpectedTime, LPCWSTR lpSlaveId) {
    if (!lpUploadId)
        return -1;
    HANDLE h = nullptr;
    std::wstring nasPath, uploadRoot;
    if (const int early =
            UploadStart(*this, L"ResumeCopyMoveFrom", pSource, lpDestination, h, nasPath, uploadRoot))
        return early;
    const LPCWSTR slave = Slave(lpSlaveId);

    // The upload id: the caller's, with its offset, or a new one from the start of the file.
    std::vector<WCHAR> id(kUploadIdChars, 0);
    if (lpUploadId[0]) {
        wcsncpy(id.data(), lpUploadId, kUploadIdChars - 1);
    } else {
        llOffset = 0;
        int rc = 0, status = -1, outcome = -1;
        for (int pass = 1; pass <= 5; ++pass) {
            PathSession session(*this);
            if (!session.Ok())
                return -1;
            status = -1;
            outcome = -1;
            rc = RunAttempts(
                pbCancel, false,
                L"CVWebManConnection::ResumeCopyMoveFrom() NRXGetUploadID dwParsingStatus(%d) retry)", status,
                [&] {
                    DWORD capacity = kUploadIdChars;
                    status = outcome = -1;
                    if (pExist && pExpectedSize && pExpectedTime)
                        return NRXGetUploadIDwithCheckProfile(
                            session.Context(), session.Host(), session.Port(), slave, &capacity, id.data(),
                            uploadRoot.c_str(), nasPath.c_str(), *pExist, FileTimeTicks(*pExpectedTime),
                            *pExpectedSize, pbCancel, &status, &outcome);
                    return NRXGetUploadID(session.Context(), session.Host(), session.Port(), slave, &capacity,
                                          id.data(), uploadRoot.c_str(), nasPath.c_str(), pbCancel, &status,
                                          &outcome);
                });
            if (status != NRX_OPEN_FILE_FAILED)
                break;
            OSTRA_LOG(
                OSTRA_LOG_FAILURE,
                L"CVWebManConnection::ResumeCopyMoveFrom() NRXGetUploadID failure(NRX_OPEN_FILE_FAILED)");
        }
        if (rc != 0 || outcome != 0 || status != 0) {
            int ret = -1;
            if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
                ret = ConnectionLossValue();
            else if (status == -45)
                ret = -33;
            else if (status == NRX_HOME_FOLDER_NOT_AVAIL)
                ret = -32;
            else if (status == -11)
                ret = -4;
            else if (status == NRX_OPEN_FILE_FAILED || status == -3)
                ret = ERROR_ACCESS_DENIED;
            else if (status == 0 || outcome == OSTRA_ERROR_PROFILE_CHECK)
                // A destination the NAS found other than the caller expected is told as the
                // single-request upload tells it, not as a failure of no meaning.
                ret = outcome;
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::ResumeCopyMoveFrom() NRXGetUploadID "
                      L"failure(dwParsingStatus=%d)(dwNRXStatus=%d)(dwRetVal=%d)",
                      rc, status, ret);
            return ret;
        }
        wcsncpy(lpUploadId, id.data(), kUploadIdChars - 1);
        lpUploadId[kUploadIdChars - 1] = 0;
    }

    // The chunks, each from the size the NAS holds after the one before.
    int rc = NRX_PARSE_XML_FAIL, status = -1, resume = 0, remove = 0;
    bool stalled = false;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        while (!webman::Cancelled(pbCancel)) {
            resume = remove = 0;
            rc = NRXTelvaChunckUploadwithHandle(
                session.Context(), session.Host(), session.Port(), slave, h, id.data(), uploadRoot.c_str(),
                nasPath.c_str(), lpNewName, llOffset, llFileSize, FileTimeTicks(ftLastWrite), lpContext,
                lpProgress, pCheckDestination, pbCancel, &resume, &remove, &status);
            if (rc != 0 || status != NRX_CHUNK_UPLOAD_CONTINUE)
                break;
            LONGLONG held = llOffset;
            if (GetChunkFileSize(lpTempFolder, id.data(), lpSlaveId, pbCancel, &held) != 0) {
                OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::ResumeCopyMoveFrom() "
                                             L"NRX_CHUNK_UPLOAD_CONTINUE GetChunkFileSize failed");
                resume = 1;
                remove = 0;
                break;
            }
            // A NAS that took a chunk but holds no more than before would be sent the same
            // bytes for ever: the upload stops where it can be taken up again.
            if (held <= llOffset) {
                OSTRA_LOG(OSTRA_LOG_FAILURE,
                          L"CVWebManConnection::ResumeCopyMoveFrom() GetChunkFileSize no progress(%lld)",
                          held);
                stalled = true;
                resume = 1;
                remove = 0;
                break;
            }
            llOffset = held;
        }
    }
    if (rc == 0 && status == 0)
        return 0;

    int ret = 0;
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL) {
        ret = ConnectionLossValue();
    } else if (IsTimeoutResult(rc)) {
        ret = kTimeoutValue;
    } else if (status == NRX_FILE_NAME_TOO_LONG) {
        ret = ERROR_FILENAME_EXCED_RANGE;
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::ResumeCopyFileToPath() "
                                     L"NRXTelvaChunckUploadwithHandle NRX_FILE_NAME_TOO_LONG");
    }
    if (resume || stalled) {
        ret = ERROR_RETRY;
    } else {
        if (remove) {
            PathSession session(*this);
            if (!session.Ok()) {
                ret = -1;
            } else {
                int dropped = -1;
                const int drc = NRXTelvaDeleteChunkFile(session.Context(), session.Host(), session.Port(),
                                                        slave, id.data(), uploadRoot.c_str(), &dropped);
                if (drc != 0 || dropped != 0)
                    OSTRA_LOG(OSTRA_LOG_FAILURE,
                              L"CVWebManConnection::ResumeCopyFileToPath() NRXTelvaDeleteChunkFile "
                              L"failure(strUploadID=%s)(%d)(%d)",
                              id.data(), drc, dropped);
            }
        }
        if (webman::Cancelled(pbCancel)) {
            ret = ERROR_REQUEST_ABORTED;
        } else {
            if (ret == 0)
                ret = -1;
            if (status == -1 && rc == NRX_UPLOAD_EXCHANGE_FAILED)
                status = UploadPermissionCheck(nasPath, lpSlaveId, pbCancel, rc, true);
            switch (status) {
            case -45:
            case NRX_HOME_FOLDER_NOT_AVAIL:
            case -31:
            case -7:
            case -6:
            case NRX_OPEN_FILE_FAILED:
            case -4:
            case -2:
                ret = UploadStatusMap(status, false);
                break;
            default:
                break;
            }
        }
    }
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::ResumeCopyFileToPath() NRXTelvaChunckUploadwithHandle "
              L"failure(dwParsingStatus=%d)(dwNRXStatus=%d)(dwRetVal=%d)(delete=%d)(resume=%d)",
              rc, status, ret, remove, resume);
    return ret;
}

int CVWebManConnection::GetChunkFileSize(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId,
                                         LONG* pbCancel, LONGLONG* pSize) {
    if (!pSize || !NonEmpty(lpUploadId) || !NonEmpty(lpPath) || !ReadState().bHasSession)
        return ERROR_INVALID_PARAMETER;
    const PathRoots roots = webman::ReadPathRoots(*this);
    const std::wstring root =
        UploadRootDir(roots.strRootPath, roots.strRootPath + RemoveUrlPrefix(lpPath, roots.strUrlRoot));
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    const int rc =
        RunAttempts(pbCancel, false,
                    L"CVWebManConnection::GetChunkFileSize NRXTelvGetChunkFileSize dwParseResult(%d) retry)",
                    status, [&] {
                        status = -1;
                        int64_t size = 0;
                        const int r = NRXTelvGetChunkFileSize(session.Context(), session.Host(),
                                                              session.Port(), Slave(lpSlaveId), lpUploadId,
                                                              root.c_str(), pbCancel, &size, &status);
                        if (r == 0 && status == 0)
                            *pSize = size;
                        return r;
                    });
    if (rc == 0 && status == 0)
        return 0;
    int ret = -1;
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    else if (status == -4)
        ret = ERROR_FILE_NOT_FOUND;
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::GetChunkFileSize() NRXTelvaGetUploadedChunkFileSize "
              L"failure(lpUploadID=%s)(%d)(%d)",
              lpUploadId, rc, ret);
    return ret;
}

int CVWebManConnection::DeleteChunkFile(LPCWSTR lpPath, LPCWSTR lpUploadId, LPCWSTR lpSlaveId, LONG*) {
    if (!NonEmpty(lpUploadId) || !NonEmpty(lpPath) || !ReadState().bHasSession)
        return ERROR_INVALID_PARAMETER;
    const PathRoots roots = webman::ReadPathRoots(*this);
    const std::wstring root =
        UploadRootDir(roots.strRootPath, roots.strRootPath + RemoveUrlPrefix(lpPath, roots.strUrlRoot));
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    const int rc = NRXTelvaDeleteChunkFile(session.Context(), session.Host(), session.Port(),
                                           Slave(lpSlaveId), lpUploadId, root.c_str(), &status);
    if (rc == 0 && status == 0)
        return 0;
    int ret = rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL ? ConnectionLossValue() : -1;
    if (status == -11)
        ret = -6;
    else if (status == -5)
        ret = -13;
    else if (status == -4)
        ret = -14;
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::DeleteChunkFile() NRXTelvaDeleteChunkFile failure(lpUploadID=%s)(%d)(%d)",
              lpUploadId, rc, ret);
    return ret;
}

int CVWebManConnection::CopyMoveMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                                              CVConnection* pDestination, LPPROGRESS_ROUTINE lpProgress,
                                              LPVOID lpContext, LPCWSTR lpSlaveId, int* pCheckDestination,
                                              LONG* pbCancel) {
    if (!ppItems || nCount <= 0 || !NonEmpty(lpFolder) || !pDestination)
        return ERROR_INVALID_PARAMETER;
    const PathRoots roots = webman::ReadPathRoots(*this);
    std::wstring nasFolder;
    if (!webman::TransferNasFolder(roots, lpFolder, nasFolder))
        return ERROR_INVALID_PARAMETER;
    std::vector<std::unique_ptr<NRXMultiPartUploadItem>> records;
    std::vector<NRXMultiPartUploadItem*> pointers;
    if (!MultiPartRecords(ppItems, nCount, true, records, pointers))
        return ERROR_INVALID_PARAMETER;
    int rc = 0, status = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        rc = NRXTelvaUploadandMoveMultiPartwithHandle(
            session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), pointers.data(),
            static_cast<unsigned>(pointers.size()), nasFolder.c_str(), lpContext, lpProgress,
            pCheckDestination, pbCancel, &status);
    }
    webman::DeliverMultiPartResults(ppItems, nCount, records);
    return webman::MultiPartResult(
        rc, status,
        L"CVWebManConnection::CopyMoveMultiPartFrom() NRXTelvaUploadandMoveMultiPartwithHandle "
        L"failure(dwParsingStatus=%d)(dwNRXStatus=%d)(dwRetVal=%d)");
}

namespace webman {

int DownloadResult(int nResult, int nStatus) {
    if (nResult == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return ConnectionLossValue();
    if (nResult == NRX_DOWNLOAD_NO_REPLY)
        return nStatus != 0 ? nStatus : ERROR_BUSY;
    if (nResult != 0)
        return nStatus != 0 ? nStatus : -1;
    return nStatus;
}

int MultiPartResult(int nResult, int nStatus, const wchar_t* failureLine) {
    if (nResult == 0 && nStatus == 0)
        return 0;
    int ret = -1;
    if (nResult == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    else if (IsTimeoutResult(nResult))
        ret = kTimeoutValue;
    OSTRA_LOG(OSTRA_LOG_FAILURE, failureLine, nResult, nStatus, ret);
    return ret;
}

} // namespace webman

int CVWebManConnection::CopyFileToPathEx(CVFile* pSource, LPCWSTR lpName, LPPROGRESS_ROUTINE lpProgress,
                                         LPVOID lpContext, LONG* pbCancel, LPCWSTR lpSlaveId) {
    HANDLE h = nullptr;
    std::wstring nasPath;
    if (const int early = NamedCopyStart(*this, pSource, lpName, h, nasPath))
        return early;
    int rc = 0, outcome = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        rc = NRXUploadFilewithHandle(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), h,
                                     nasPath.c_str(), lpContext, lpProgress, pbCancel, &outcome);
    }
    const int ret = rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL ? ConnectionLossValue() : outcome;
    if (rc != 0 || ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CopyFileToPath() NRXUploadFilewithHandle "
                  L"failure(strDestPathName=%s)(%d)(%d)",
                  nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::CopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR,
                                   LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, LONG* pbCancel, DWORD,
                                   LPCWSTR lpSlaveId, LONGLONG llFileSize, FILETIME) {
    if (!pSource || !pDestination)
        return ERROR_INVALID_PARAMETER;
    LPCWSTR name = NasName(this, pSource);
    if (!name)
        return ERROR_INVALID_PARAMETER;
    const LONGLONG size = llFileSize;
    const int ret = CopyFileFromPath(pDestination, name, lpProgress, lpContext, pbCancel, lpSlaveId, &size);
    if (ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManFile::CopyMoveTo() (CopyFileFromPath failed (PathName=%s)(%d))",
                  pDestination->GetPathName(FALSE), ret);
    return ret;
}

int CVWebManConnection::CopyFileFromPath(CVFile* pDestination, LPCWSTR lpName, LPPROGRESS_ROUTINE lpProgress,
                                         LPVOID lpContext, LONG* pbCancel, LPCWSTR lpSlaveId,
                                         const LONGLONG* pllSize) {
    HANDLE h = nullptr;
    std::wstring nasPath;
    if (const int early = NamedCopyStart(*this, pDestination, lpName, h, nasPath))
        return early;
    int rc = 0, status = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        const int64_t size = pllSize ? *pllSize : 0;
        rc = NRXDownloadFileToHandle(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                     nasPath.c_str(), h, nullptr, pllSize ? &size : nullptr, lpContext,
                                     lpProgress, pbCancel, &status);
    }
    const int ret = webman::DownloadResult(rc, status);
    if (rc != 0 || ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::CopyFileFromPath() NRXDownloadFileToHandle "
                  L"failure(strSrcPathName=%s)(%d)(%d)",
                  nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::ResumeCopyMoveTo(CVFile* pSource, CVFile* pDestination, LPCWSTR lpDestination,
                                         LONGLONG llOffset, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext,
                                         LONG* pbCancel, DWORD, LPCWSTR lpSlaveId, LONGLONG llFileSize,
                                         FILETIME) {
    LPCWSTR name = NasName(this, pSource);
    if (!name || !pDestination || !NonEmpty(lpDestination))
        return -1;
    std::wstring nasPath;
    if (!webman::NameNasPath(webman::ReadPathRoots(*this).strRootPath, name, nasPath))
        return ERROR_INVALID_PARAMETER;
    HANDLE h = LocalHandle(pDestination);
    if (!h)
        return ERROR_INVALID_PARAMETER;
    int rc = 0, outcome = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        const int64_t offset = llOffset, size = llFileSize;
        rc = NRXDownloadFileToHandle(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                     nasPath.c_str(), h, &offset, &size, lpContext, lpProgress, pbCancel,
                                     &outcome);
    }
    int ret = outcome;
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    else if (rc == NRX_DOWNLOAD_NO_REPLY)
        ret = ERROR_BUSY;
    else if (rc != 0)
        ret = outcome != 0 ? outcome : -1;
    if (rc != 0 || ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::ResumeCopyMoveTo() NRXDownloadFileToHandle "
                  L"failure(strSrcPathName=%s)(%d)(%d)",
                  nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::ResumeCloudFileCopyFrom(LPCWSTR lpSource, LPCWSTR lpDestination, int,
                                                CloudFileCopyContext* pRequest, LONG* pbCancel,
                                                LPCWSTR lpSlaveId) {
    if (!NonEmpty(lpSource) || !NonEmpty(lpDestination) || !pRequest)
        return -1;
    // The NAS path carries the root path in front, as every other download's does: the
    // placeholder is filled from the file it stands for.
    const PathRoots roots = webman::ReadPathRoots(*this);
    std::wstring nasPath;
    if (!TransferNasPath(roots, lpSource, nasPath)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::ResumeCloudFileCopyFrom (%s) not match ignore",
                  lpSource);
        return -1;
    }
    int rc = 0, outcome = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        rc = NRXDownloadFileToCloudFile(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                        nasPath.c_str(), pRequest, &PlaceholderProgress, pbCancel, &outcome);
    }
    int ret = outcome;
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    else if (rc == NRX_DOWNLOAD_NO_REPLY)
        ret = outcome != 0 ? outcome : ERROR_BUSY;
    else if (rc != 0)
        ret = outcome != 0 ? outcome : -1;
    if (rc != 0 || ret != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWebManConnection::ResumeCloudFileCopyFrom() NRXDownloadFileToCloudFile "
                  L"failure(strSrcPathName=%s)(%d)(%d)",
                  nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE lpProgress,
                                       LPVOID lpData, LONG* pbCancel, DWORD, BOOL, LPCWSTR lpSlaveId,
                                       CVFile** ppDestination) {
    if (!HasName(pSource) || !NonEmpty(lpDestination))
        return -1;
    // A NAS file has no handle to read: a copy within the NAS is not offered.
    HANDLE h = LocalHandle(pSource);
    if (!h)
        return ERROR_NOT_SUPPORTED;
    const PathRoots roots = webman::ReadPathRoots(*this);
    const std::wstring name = RemoveUrlPrefix(lpDestination, roots.strUrlRoot);
    std::wstring nasPath;
    if (!webman::NameNasPath(roots.strRootPath, name, nasPath)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::CopyFileToPath() (%s) not match ignore",
                  lpDestination);
        return -1;
    }
    int rc = 0, outcome = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        rc = NRXUploadFilewithHandle(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), h,
                                     nasPath.c_str(), lpData, lpProgress, pbCancel, &outcome);
    }
    if (rc == 0 && outcome == 0) {
        CVFile* uploaded = nullptr;
        if (OpenFile(0, name.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 0, 1, lpSlaveId, 1,
                     pbCancel, nullptr, nullptr, 0, nullptr, nullptr, &uploaded) == 0) {
            // A caller without a cell for the object has no way to close it.
            if (ppDestination)
                *ppDestination = uploaded;
            else
                CloseFile(uploaded);
        }
        return 0;
    }
    const int ret = rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL ? ConnectionLossValue() : outcome;
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::CopyFileToPath() NRXUploadFile failure(strSrcPathName=%s)(%d)(%d)",
              roots.strRootPath + pSource->GetPathName(FALSE), rc, ret);
    return ret;
}

int CVWebManConnection::DeleteMultiPartFrom(OstraMultiPartItem** ppItems, int nCount, LPCWSTR lpFolder,
                                            CVConnection* pDestination, LPCWSTR lpSlaveId, LONG* pbCancel) {
    if (!ppItems || nCount <= 0 || !NonEmpty(lpFolder) || !pDestination)
        return ERROR_INVALID_PARAMETER;
    std::wstring nasFolder;
    if (!webman::TransferNasFolder(webman::ReadPathRoots(*this), lpFolder, nasFolder))
        return ERROR_INVALID_PARAMETER;
    std::vector<std::unique_ptr<NRXMultiPartItem>> records;
    std::vector<NRXMultiPartItem*> pointers;
    MultiPartRecords(ppItems, nCount, false, records, pointers);
    int rc = 0, status = -1;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        rc = NRXTelvaDeleteMultiPartPathwithCheckProfile(
            session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), pointers.data(),
            static_cast<unsigned>(pointers.size()), nasFolder.c_str(), pbCancel, &status);
    }
    webman::DeliverMultiPartResults(ppItems, nCount, records);
    return webman::MultiPartResult(
        rc, status,
        L"CVWebManConnection::DeleteMultiPartFrom() NRXTelvaDeleteMultiPartPathwithCheckProfile "
        L"failure(dwParsingStatus=%d)(dwNRXStatus=%d)(dwRetVal=%d)");
}
