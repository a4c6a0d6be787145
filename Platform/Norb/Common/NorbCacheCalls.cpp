// The calls on cache trees and the sync state of a file and its copy, served once for
// every library that answers the Norb* calls, through that library's own calls.
#include "Norb.h"

#include "NorbCalls.h"
#include "NorbJobs.h"

#include "FileTypes.h"
#include "WinError.h"

#include <memory>
#include <string_view>

bool norb::OnLocalDisk(HANDLE file) {
    if (!file)
        return false;
    auto info = std::make_unique<NorbFileInfo>();
    if (NorbGetFileInformation(file, NORB_INFO_PATH, info.get()) != 0 || !info->szPathName[0])
        return false;
    const std::wstring_view path(info->szPathName);
    return path.find(L'\\') != std::wstring_view::npos || path.find(L'/') == std::wstring_view::npos;
}

namespace {

using norb::OnLocalDisk;
using norb::SameVersion;

// Whether a file is as its view record says: a local file's record is written from the file
// as the disk holds it, so only its very time counts; a NAS's coarser time within the 2 s.
bool AsRecorded(bool fine, const NorbFileInfo& now, const NorbViewFileInfo& record) {
    return SameVersion(now.llFileSize, now.ftLastWriteTime, record.llFileSize, record.ftLastWriteTime, fine);
}

WCHAR SeparatorOf(HANDLE tree) {
    const LPCWSTR symbol = NorbGetConnectionPathSymbol(tree, 2, nullptr);
    return symbol && symbol[0] ? symbol[0] : L'\\';
}

} // namespace

NORB_API int NorbBuildCacheDirectory(LPCWSTR lpPath, HANDLE hCacheConnection, int32_t nPathType, int32_t,
                                     BOOL bParents) {
    if (!lpPath || !lpPath[0])
        return ERROR_INVALID_PARAMETER;
    BOOL present = FALSE;
    int code = NorbIsPathPresent(hCacheConnection, nPathType, lpPath, TRUE, FALSE, L"", nullptr, &present);
    if (code != 0 || present)
        return code;
    // Without the parents only the folder itself may be made: its parent must be there.
    if (!bParents) {
        const std::wstring parent = norb::ParentPath(lpPath);
        if (parent.empty())
            return ERROR_PATH_NOT_FOUND;
        code = NorbIsPathPresent(hCacheConnection, nPathType, parent.c_str(), TRUE, FALSE, L"", nullptr,
                                 &present);
        if (code != 0)
            return code;
        if (!present)
            return ERROR_PATH_NOT_FOUND;
    }
    HANDLE folder = nullptr;
    code = NorbOpenFile(lpPath, nPathType, GENERIC_READ | GENERIC_WRITE, 7, OPEN_ALWAYS, 0, hCacheConnection,
                        TRUE, FALSE, L"", nullptr, &folder);
    NorbCloseFile(&folder);
    return code;
}

NORB_API int NorbRemoveBuiltFile(HANDLE hCacheConnection, LPCWSTR lpFolder, int32_t) {
    if (!lpFolder || !lpFolder[0])
        return ERROR_INVALID_PARAMETER;
    std::wstring marker = lpFolder;
    const WCHAR separator = SeparatorOf(hCacheConnection);
    if (marker.back() != separator)
        marker += separator;
    marker += L".telva";
    marker += separator;
    marker += L".built";
    const int code = NorbDeleteFileByPath(hCacheConnection, marker.c_str(), FALSE, L"", nullptr);
    return norb::Missing(static_cast<DWORD>(code)) ? 0 : code;
}

NORB_API int NorbGetFileSyncStatus(HANDLE hSourceFile, HANDLE hDestFile, HANDLE hViewFile,
                                   const NorbFileInfo* pSourceInfo, const NorbFileInfo* pDestInfo,
                                   LONG* pbCancel, int32_t* pStatus) {
    if (!pStatus || !pSourceInfo || !pDestInfo)
        return ERROR_INVALID_PARAMETER;
    *pStatus = 0;
    if (DWORD e = norb::Cancelled(pbCancel))
        return static_cast<int>(e);
    const bool equal = SameVersion(pSourceInfo->llFileSize, pSourceInfo->ftLastWriteTime,
                                   pDestInfo->llFileSize, pDestInfo->ftLastWriteTime);
    if (equal && !hViewFile) {
        *pStatus = NORB_FILE_IN_SYNC;
        return 0;
    }
    if (!hViewFile) {
        *pStatus = NORB_FILE_SOURCE_CHANGED;
        return 0;
    }
    auto view = std::make_unique<NorbViewFileInfo>();
    DWORD held = 0;
    const bool recorded =
        NorbGetViewFileInfo(hViewFile, NORB_VIEW_TIME | NORB_VIEW_SIZE, &held, view.get()) &&
        (held & (NORB_VIEW_TIME | NORB_VIEW_SIZE)) == (NORB_VIEW_TIME | NORB_VIEW_SIZE);
    const bool sourceChanged = recorded && !AsRecorded(OnLocalDisk(hSourceFile), *pSourceInfo, *view);
    const bool destChanged = recorded && !AsRecorded(OnLocalDisk(hDestFile), *pDestInfo, *view);
    if (equal) {
        // Off the record and alike by size and time: another device's edit and one made here,
        // saved a moment apart, are two versions all the same; only the same bytes (a transfer
        // whose record was not written) are one. So when one side alone is off its record: a
        // NAS file is held to its record within the 2 s step, and another device's edit saved
        // within 2 s of the last sync still looks as recorded; with other bytes neither side
        // can be taken for the other's version.
        bool same = true;
        if (sourceChanged || destChanged) {
            if (const int code = norb::CompareOpenFileBytes(hSourceFile, hDestFile, pbCancel, same))
                return code;
        }
        *pStatus = same ? NORB_FILE_IN_SYNC : NORB_FILE_BOTH_CHANGED;
        return 0;
    }
    if (!recorded) {
        // An entry without the last synchronised version cannot say who changed.
        *pStatus = NORB_FILE_BOTH_CHANGED;
        return 0;
    }
    *pStatus = sourceChanged && destChanged ? NORB_FILE_BOTH_CHANGED
               : destChanged                ? NORB_FILE_DEST_CHANGED
                                            : NORB_FILE_SOURCE_CHANGED;
    return 0;
}
