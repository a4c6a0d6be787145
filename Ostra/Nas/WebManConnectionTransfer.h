// What the transfer, path-change and versioning operations of the NAS connection share:
// the path forms of a transfer, the local file's handle, the map of an upload's NAS
// verdict, and how the per-file outcomes of a multi-part request reach the caller's items.
#pragma once

#include "NRXResult.h"
#include "OstraRecords.h"
#include "Text.h"
#include "WebManPathSteps.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The download request's result when the transfer ended before the NAS began its reply.
#define NRX_DOWNLOAD_NO_REPLY NRX_PARSE_XML_HTTPTRAN_SEND_FAIL
// The library's result for a destination whose profile the NAS found changed.
#define OSTRA_ERROR_PROFILE_CHECK 1383

namespace webman {

// Characters of the caller's upload id buffer.
constexpr DWORD kUploadIdChars = 2048;

int64_t FileTimeTicks(const FILETIME& ft);

// A caller's slave id as the requests take it (empty for none).
inline LPCWSTR Slave(LPCWSTR lpSlaveId) {
    return lpSlaveId ? lpSlaveId : L"";
}

// The native handle of a local file object; null for any other object (a NAS file has
// none) or a local object without an open handle.
HANDLE LocalHandle(CVFile* pFile);
// Whether the object is given and has a name below its root.
bool HasName(CVFile* pFile);

// The NAS path of a transfer's full path: the root path and the part behind the URL root
// (letter case aside). False when the path is not below the URL root.
bool TransferNasPath(const PathRoots& roots, LPCWSTR lpFullPath, std::wstring& nasPath);
// The NAS path of the folder a multi-part request works in: a folder below the URL root as
// above, or the URL root itself (with or without a trailing '/'), the connection's own
// folder. False for any other path, and for the root of a connection to the whole NAS.
bool TransferNasFolder(const PathRoots& roots, LPCWSTR lpFolder, std::wstring& nasFolder);
// The upload root folder the chunk and upload requests name: the root path, or with an
// empty root path the NAS path's first folder (empty when it has none).
std::wstring UploadRootDir(const std::wstring& rootPath, const std::wstring& nasPath);

// The library's result of an upload's NAS verdict; a refused permission (-3) gives 5 with
// bPermissionDenied5, else -1.
int UploadStatusMap(int nStatus, bool bPermissionDenied5);

// The result of a download into a local file by its request result and status: a lost
// connection, busy (3) when the NAS had not begun its reply and left no verdict, else the
// status (-1 for a failure without one).
int DownloadResult(int nResult, int nStatus);

// The result of a multi-part request, with its failure line (result, status, value).
int MultiPartResult(int nResult, int nStatus, const wchar_t* failureLine);

// Each record's outcome goes to the first caller item of the same name (letter case
// aside), so items whose names differ only in case all report through the first.
template <class Record>
void DeliverMultiPartResults(OstraMultiPartItem** ppItems, int nCount,
                             const std::vector<std::unique_ptr<Record>>& records) {
    for (const auto& r : records) {
        for (int i = 0; i < nCount; ++i) {
            if (ppItems[i] && win32::CompareNoCase(ppItems[i]->szName, r->szName) == 0) {
                ppItems[i]->nResult = r->nResult;
                break;
            }
        }
    }
}

} // namespace webman
