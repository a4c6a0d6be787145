// Hydration of a space-saving pair's placeholders: the range a platform request asks for
// goes from the NAS file through the file-access library's cloud-file copy straight into
// the platform's transfer; no byte is written to the placeholder by the engine itself.
#include "NorbEngine.h"

#include "CloudFileApi.h"
#include "Ostra.h"

using namespace norb;

NORB_API int NorbCloudFileCopy(LPCWSTR lpNasPath, int32_t nNasScheme, HANDLE hNasConnection,
                               LPCWSTR lpLocalPath, int32_t nLocalScheme, HANDLE hLocalConnection,
                               LPPROGRESS_ROUTINE lpProgress, CloudFileCopyContext* pContext, LONG* pbCancel,
                               LPCWSTR lpSessionName, int32_t nOption, LPCWSTR lpMarkerFolder,
                               LONGLONG llDiskReserve) {
    (void)nNasScheme;
    (void)nLocalScheme;
    if (const int early = CloudFileCopyArguments(lpNasPath, lpLocalPath, pContext, pbCancel))
        return early;
    const std::shared_ptr<Tree> nas = TreeOf(hNasConnection);
    const std::shared_ptr<Tree> local = TreeOf(hLocalConnection);
    if (!nas || !local)
        return ERROR_INVALID_HANDLE;
    if (!nas->nas || local->nas)
        return ERROR_NOT_SUPPORTED;
    std::wstring normal;
    if (const DWORD refused = ResolvePath(nas, lpNasPath, normal))
        return static_cast<int>(refused);
    if (const DWORD refused = ResolvePath(local, lpLocalPath, normal))
        return static_cast<int>(refused);
    if (ReportCloudFileProgress(lpProgress, pContext, pContext->llOffset) != PROGRESS_CONTINUE)
        return ERROR_REQUEST_ABORTED;
    const std::wstring from = nas->LibraryPath(lpNasPath);
    int code = OstraCloudFileCopy(nas->connection, from.c_str(), local->connection, lpLocalPath, nOption,
                                  pContext, pbCancel, lpSessionName, lpMarkerFolder, llDiskReserve);
    // The library tells a stop on the cancel word as a transfer to be resumed; for the
    // caller it is a cancelled request.
    if (code != 0 && Cancelled(pbCancel))
        code = ERROR_REQUEST_ABORTED;
    if (code == 0)
        ReportCloudFileProgress(lpProgress, pContext, pContext->llOffset + pContext->llRemaining);
    else
        Log(1, L"NorbCloudFileCopy(%s)(%s) failed(%d)", lpNasPath, lpLocalPath, code);
    return code;
}
