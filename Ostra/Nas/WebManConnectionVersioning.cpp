// Versioning and delta transfers of the NAS connection: the NAS keeps the versions and
// computes signatures and deltas as background jobs; these operations drive the jobs,
// follow them to their end and move their data on a private copy of the session.
#include "Clock.h"
#include "NRXResult.h"
#include "NRXTransfer.h"
#include "WebManConnectionTransfer.h"

using webman::ConnectionLossValue;
using webman::CopyCut;
using webman::FileTimeTicks;
using webman::HasName;
using webman::IsTimeoutResult;
using webman::kTimeoutValue;
using webman::LocalHandle;
using webman::NonEmpty;
using webman::PathSession;
using webman::RunAttempts;
using webman::Slave;

namespace {

constexpr DWORD kJobPollMs = 1000;

// The common map of a versioning request's outcome: 0 lets the operation go on.
int VersioningStatus(int nResult, int nStatus) {
    if (nResult == 0 && nStatus == 0)
        return 0;
    if (nResult == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return ConnectionLossValue();
    if (nStatus == -10)
        return -4;
    if (nStatus == NRX_FILE_NO_EXIST)
        return ERROR_FILE_NOT_FOUND;
    return -1;
}

// The map of the downloads of a signature or a delta.
int DownloadOutcome(int nResult, int nOutcome) {
    if (nResult == 0)
        return nOutcome;
    if (nResult == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        return ConnectionLossValue();
    return nOutcome != 0 ? nOutcome : -1;
}

void FailureLine(const wchar_t* op, const wchar_t* request, const std::wstring& nasPath, int nResult,
                 int nRet) {
    if (nResult != 0 || nRet != 0)
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s() %s failure(FilePath=%s)(%d)(%d)", op, request,
                  nasPath, nResult, nRet);
}

} // namespace

int CVWebManConnection::VersioningPath(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                       LONG* pbCancel, std::wstring& nasPath) {
    const webman::PathRoots roots = webman::ReadPathRoots(*this);
    if (!NonEmpty(lpPath) || !pVersioning || roots.strUrlRoot.empty())
        return ERROR_INVALID_PARAMETER;
    // A path outside the connection's root would otherwise pass with nothing done, as if
    // the operation had succeeded.
    if (!webman::ToNasPath(roots, webman::kFullPathFlag, lpPath, nasPath))
        return ERROR_INVALID_PARAMETER;
    const std::wstring path = lpPath;
    const size_t slash = path.rfind(L'/');
    if (slash != std::wstring::npos) {
        const std::wstring parent = path.substr(0, slash + 1);
        const int rc = CreatePath(parent.c_str(), lpSlaveId, nullptr, nullptr, pbCancel);
        if (rc != 0 && rc != ERROR_ALREADY_EXISTS)
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::VersioningPath CreatePath(%s)(%d)", parent,
                      rc);
    }
    return 0;
}

bool CVWebManConnection::FollowVersioningJob(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                             LPCWSTR lpSlaveId, LPCWSTR lpJobId, LONG* pbCancel,
                                             const wchar_t* lpOperation) {
    const DWORD stuckMs = NRXGetTransferSettings().dwJobStuckMs;
    int percent = 0, error = 0;
    int lastPercent = -1;
    ULONGLONG lastMove = GetTickCount64();
    while (lpJobId && lpJobId[0]) {
        int status = -1;
        const int rc = DorviManQueryProgress(pContext, lpHost, nPort, Slave(lpSlaveId), lpJobId, pbCancel,
                                             &percent, &error, &status);
        if (rc != 0 || status != 0) {
            int shown = status;
            if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
                shown = ConnectionLossValue();
            else if (rc != 0 && status == 0)
                shown = webman::Cancelled(pbCancel) ? ERROR_REQUEST_ABORTED : -1;
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWebManConnection::%s() GetProgress Failed(dwStatus=%d dwShareErrorCode=%d)",
                      lpOperation, shown, error);
            return false;
        }
        if (error != 0 || percent >= 100)
            break;
        // A job whose percentage stands still is given up after a while rather than
        // followed for ever.
        const ULONGLONG now = GetTickCount64();
        if (percent != lastPercent) {
            lastPercent = percent;
            lastMove = now;
        } else if (now - lastMove >= stuckMs) {
            OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::%s() GetProgress stuck(%s)(%d)", lpOperation,
                      lpJobId, percent);
            return false;
        }
        Sleep(kJobPollMs);
        if (webman::Cancelled(pbCancel))
            return false;
    }
    return percent == 100 && error == 0;
}

int CVWebManConnection::VersioningLock(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                       LONG* pbCancel) {
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    WCHAR ids[2 * NRX_VERSIONING_ID_CHARS] = {};
    CopyCut(ids, NRX_VERSIONING_ID_CHARS, pVersioning->szLockID);
    CopyCut(ids + NRX_VERSIONING_ID_CHARS, NRX_VERSIONING_ID_CHARS, pVersioning->szVersionID);
    int status = -1;
    const int rc = NRXTelvaVersioningLock(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                          nasPath.c_str(), pbCancel, &status, ids);
    const int ret = VersioningStatus(rc, status);
    if (ret == 0) {
        CopyCut(pVersioning->szLockID, ids);
        CopyCut(pVersioning->szVersionID, ids + NRX_VERSIONING_ID_CHARS);
    }
    FailureLine(L"VersioningLock", L"NRXTelvaVersioningLock", nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::VersioningUnLock(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                         LONG* pbCancel) {
    if (!pVersioning || !pVersioning->szLockID[0])
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    const int rc =
        NRXTelvaVersioningUnLock(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                 nasPath.c_str(), pVersioning->szLockID, pbCancel, &status);
    const int ret = VersioningStatus(rc, status);
    FailureLine(L"VersioningUnLock", L"NRXTelvaVersioningUnLock", nasPath, rc, ret);
    return ret;
}

// The signature and the delta: the NAS starts the job (tried again while it times out or
// is busy), and the job is followed to its end; no job means the NAS is done already.
int CVWebManConnection::GenerateVersioningJob(const wchar_t* lpOperation, const wchar_t* lpRequest,
                                              const wchar_t* lpRetryLine, VersioningJobRequest request,
                                              LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                              OstraVersioningInfo* pVersioning, LONG* pbCancel) {
    if (!pVersioning || !pVersioning->szLockID[0])
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    WCHAR job[NRX_VERSIONING_ID_CHARS] = {};
    int status = -1;
    const int rc = RunAttempts(pbCancel, false, lpRetryLine, status, [&] {
        status = -1;
        return request(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), nasPath.c_str(),
                       pVersioning->szLockID, pVersioning->szVersionID, pbCancel, &status, job);
    });
    int ret = VersioningStatus(rc, status);
    if (ret == 0) {
        CopyCut(pVersioning->szJobID, job);
        if (pVersioning->szJobID[0] &&
            !FollowVersioningJob(session.Context(), session.Host(), session.Port(), lpSlaveId,
                                 pVersioning->szJobID, pbCancel, lpOperation))
            ret = -1;
    }
    FailureLine(lpOperation, lpRequest, nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::GenFileSignature(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                         LONG* pbCancel) {
    return GenerateVersioningJob(
        L"GenFileSignature", L"NRXTelvaGenVersioningSig",
        L"CVWebManConnection::GenFileSignature() NRXTelvaGenVersioningSig dwParseResult(%d) retry)",
        &NRXTelvaGenVersioningSig, lpPath, lpSlaveId, pVersioning, pbCancel);
}

int CVWebManConnection::GenFileDelta(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                     LONG* pbCancel) {
    return GenerateVersioningJob(
        L"GenFileDelta", L"NRXTelvaGenVersioningDelta",
        L"CVWebManConnection::GenFileDelta() NRXTelvaGenVersioningDelta dwParseResult(%d) retry)",
        &NRXTelvaGenVersioningDelta, lpPath, lpSlaveId, pVersioning, pbCancel);
}

int CVWebManConnection::GetFileSignature(CVFile* pLocalFile, LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                         OstraVersioningInfo* pVersioning, LONG* pbCancel) {
    if (!pVersioning || !pVersioning->szLockID[0] || !pVersioning->szVersionID[0] || !pLocalFile)
        return ERROR_INVALID_PARAMETER;
    // The signature goes into a local file's handle: any other object, or one without a
    // name, is refused rather than reported as done.
    HANDLE h = LocalHandle(pLocalFile);
    if (!h || !HasName(pLocalFile))
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int outcome = -1;
    const int rc = NRXTelvaGetVersioningSigToHandle(session.Context(), session.Host(), session.Port(),
                                                    Slave(lpSlaveId), nasPath.c_str(), pVersioning->szLockID,
                                                    pVersioning->szVersionID, pbCancel, &outcome, h);
    const int ret = DownloadOutcome(rc, outcome);
    FailureLine(L"GetFileSignature", L"NRXTelvaGetVersioningSigToHandle", nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::StatFileDelta(LPCWSTR lpPath, LPCWSTR lpSlaveId, OstraVersioningInfo* pVersioning,
                                      OstraDeltaStat* pStat, LONG* pbCancel) {
    if (!pVersioning || !pVersioning->szVersionID[0] || !pStat)
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    NRXDeltaStatus delta{};
    const int rc =
        NRXTelvaVersioningStatDelta(session.Context(), session.Host(), session.Port(), Slave(lpSlaveId),
                                    nasPath.c_str(), pVersioning->szVersionID, pbCancel, &delta);
    int ret = -1;
    if (rc == 0) {
        pStat->nExist = delta.nExist;
        pStat->llSize = delta.llSize;
        ret = 0;
    } else if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL) {
        ret = ConnectionLossValue();
    }
    FailureLine(L"StatFileDelta", L"NRXTelvaVersioningStatDelta", nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::GetFileDelta(CVFile* pLocalFile, LPCWSTR lpPath, OstraVersioningInfo* pVersioning,
                                     LONGLONG llOffset, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                                     LPVOID lpContext, LONGLONG llDeltaSize, LPCWSTR lpSlaveId) {
    if (!pVersioning || !pVersioning->szLockID[0] || !pVersioning->szVersionID[0] || !pLocalFile ||
        llDeltaSize <= 0)
        return ERROR_INVALID_PARAMETER;
    HANDLE h = LocalHandle(pLocalFile);
    if (!h || !HasName(pLocalFile))
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int outcome = -1;
    const int rc = NRXTelvaGetVersioningDeltaToHandle(
        session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), nasPath.c_str(),
        pVersioning->szLockID, pVersioning->szVersionID, llOffset, llDeltaSize, lpContext, lpProgress,
        pbCancel, &outcome, h);
    const int ret = DownloadOutcome(rc, outcome);
    FailureLine(L"GetFileDelta", L"NRXTelvaGetVersioningDeltaToHandle", nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::VersioningCommitVersion(LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                                OstraVersioningInfo* pVersioning, FILETIME ftLastWrite,
                                                LONG* pbCancel) {
    if (!pVersioning || !pVersioning->szLockID[0] || !pVersioning->szVersionID[0])
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    WCHAR job[NRX_VERSIONING_ID_CHARS] = {};
    int status = -1;
    const int rc = NRXTelvaVersioningCommitUpload(
        session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), nasPath.c_str(),
        pVersioning->szLockID, pVersioning->szVersionID, FileTimeTicks(ftLastWrite), pbCancel, &status, job);
    int ret = VersioningStatus(rc, status);
    if (ret == 0) {
        CopyCut(pVersioning->szJobID, job);
        // The commit is a job of its own: without one nothing says the version was built.
        if (!pVersioning->szJobID[0] ||
            !FollowVersioningJob(session.Context(), session.Host(), session.Port(), lpSlaveId,
                                 pVersioning->szJobID, pbCancel, L"VersioningCommitVersion"))
            ret = -1;
    }
    FailureLine(L"VersioningCommitVersion", L"NRXTelvaVersioningCommitUpload", nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::VersioningCleanVersion(LPCWSTR lpPath, LPCWSTR lpSlaveId,
                                               OstraVersioningInfo* pVersioning, LONG* pbCancel) {
    if (!pVersioning || !pVersioning->szLockID[0] || !pVersioning->szVersionID[0])
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (const int early = VersioningPath(lpPath, lpSlaveId, pVersioning, pbCancel, nasPath))
        return early;
    PathSession session(*this);
    if (!session.Ok())
        return -1;
    int status = -1;
    const int rc = NRXTelvaVersioningCleanVersion(session.Context(), session.Host(), session.Port(),
                                                  Slave(lpSlaveId), nasPath.c_str(), pVersioning->szLockID,
                                                  pVersioning->szVersionID, pbCancel, &status);
    const int ret = VersioningStatus(rc, status);
    FailureLine(L"VersioningCleanVersion", L"NRXTelvaVersioningCleanVersion", nasPath, rc, ret);
    return ret;
}

int CVWebManConnection::DeltaSyncCopyMoveFrom(CVFile*, CVFile* pFile, LPCWSTR lpDestination,
                                              LONGLONG llOffset, LPPROGRESS_ROUTINE lpProgress,
                                              LPVOID lpContext, LONG* pbCancel, DWORD, LONGLONG llTotalSize,
                                              LONGLONG llSizeBound, FILETIME,
                                              OstraVersioningInfo* pVersioning, BOOL bDelta,
                                              LPCWSTR lpSlaveId) {
    if (!HasName(pFile) || !NonEmpty(lpDestination) || !pVersioning || !pVersioning->szLockID[0] ||
        !pVersioning->szVersionID[0])
        return -1;
    HANDLE h = LocalHandle(pFile);
    if (!h)
        return ERROR_INVALID_PARAMETER;
    std::wstring nasPath;
    if (!webman::TransferNasPath(webman::ReadPathRoots(*this), lpDestination, nasPath)) {
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWebManConnection::DeltaSyncCopyMoveFrom() (%s) not match ignore",
                  lpDestination);
        return -1;
    }
    int rc = 0, status = -1, retry = 0;
    {
        PathSession session(*this);
        if (!session.Ok())
            return -1;
        rc = NRXTelvaVersioningUploadFilewithHandle(
            session.Context(), session.Host(), session.Port(), Slave(lpSlaveId), h, llSizeBound,
            nasPath.c_str(), pVersioning->szLockID, pVersioning->szVersionID, llOffset, bDelta ? 1 : 0,
            llTotalSize, lpContext, lpProgress, pbCancel, &retry, &status);
    }
    if (rc == 0 && status == 0)
        return 0;
    int ret = -1;
    if (rc == NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL)
        ret = ConnectionLossValue();
    else if (IsTimeoutResult(rc))
        ret = kTimeoutValue;
    if (retry) {
        ret = ERROR_RETRY;
    } else {
        switch (status) {
        case -45:
            ret = -33;
            break;
        case NRX_ILLEGAL_NAME:
            ret = -16;
            break;
        case NRX_QUOTA_ERROR:
            ret = ERROR_DISK_FULL;
            break;
        case NRX_OPEN_FILE_FAILED:
            ret = -13;
            break;
        case NRX_STATUS_FAILED:
            ret = -15;
            break;
        case NRX_FILE_NO_EXIST:
            ret = -14;
            break;
        default:
            break;
        }
    }
    OSTRA_LOG(OSTRA_LOG_FAILURE,
              L"CVWebManConnection::DeltaSyncCopyMoveFrom() NRXTelvaVersioningUploadFilewithHandle "
              L"failure(strDestPathName=%s)(%d)(%d)",
              nasPath, rc, ret);
    return ret;
}
