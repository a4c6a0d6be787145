// Placeholders a space-saving pair left out of sync: each is marked in sync again once its
// local time and size agree with the NAS mirror's record of the file.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>

namespace {

// Times within this many seconds count as the same (file systems round them differently).
constexpr LONGLONG kSameTimeSeconds = 2;

LONGLONG UnixSeconds(const FILETIME& t) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    return static_cast<LONGLONG>(ticks / 10000000ULL) - 11644473600LL;
}

} // namespace

void CTelvaSession::CheckNotInSyncFiles() {
    Lock();
    if (!m_bUseSpaceSaving) {
        m_NotInSyncFiles.clear();
        Unlock();
        return;
    }
    const CString nasFolder(m_DestPathInfo.szPath);
    const int localRoot = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    for (size_t i = m_NotInSyncFiles.size(); i-- > 0;) {
        const CString path = m_NotInSyncFiles[i];
        DWORD pin = 0, inSync = 0;
        if (!TelvaUtils::GetPlaceholderState(&pin, &inSync, path)) {
            m_NotInSyncFiles.erase(m_NotInSyncFiles.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (inSync == 1)
            continue;
        auto local = std::make_unique<NorbFileInfo>();
        HANDLE file = nullptr;
        if (NorbOpenFile3(path, 2, 0, 7, OPEN_EXISTING, 0, m_MonitoredPathInfo.hConnection, FALSE, 384, TRUE,
                          GetSessionName(), 1, 0, &m_bStopRetryThread, local.get(), &file) != 0)
            continue;
        NorbCloseFile(&file);
        const CString mirrorPath =
            m_DestCachePathInfo.szPath[0]
                ? TranslateBackDir(path, localRoot, CString(m_DestCachePathInfo.szPath),
                                   m_DestCachePathInfo.hConnection, 0)
                : CString();
        auto mirror = std::make_unique<NorbViewFileInfo>();
        if (mirrorPath.IsEmpty() ||
            !NorbGetViewFileInfoByPath(m_DestCachePathInfo.hConnection, 2, mirrorPath,
                                       NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, mirror.get()) ||
            local->llFileSize != mirror->llFileSize)
            continue;
        const LONGLONG here = UnixSeconds(local->ftLastWriteTime),
                       there = UnixSeconds(mirror->ftLastWriteTime);
        if (here == 0 || there == 0) {
            const FILETIME& bad = here == 0 ? local->ftLastWriteTime : mirror->ftLastWriteTime;
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::RetryErrorFilesThread(%s) invalid file time(%s)(%x)(%d)", nasFolder,
                      path, bad.dwHighDateTime, bad.dwLowDateTime);
            continue;
        }
        if (here - there > kSameTimeSeconds || there - here > kSameTimeSeconds) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::RetryErrorFilesThread(%s) dismatch(%s)(%s)", nasFolder,
                      path, mirrorPath);
            continue;
        }
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::RetryErrorFilesThread(%s) VCF_IN_SYNC_STATE_IN_SYNC(%s)",
                  nasFolder, path);
        vcf::SetInSyncStateByPath(path, 1);
    }
    Unlock();
}

// ---------------------------------------------------------------------------------------
// The retry thread: every minute the placeholders out of sync and the failed paths

namespace {

constexpr DWORD kRetryPeriodMs = 60000;
// Failed downloads wait while less than this is free on the local disk.
constexpr LONGLONG kDownloadReserve = 104857600;

} // namespace

DWORD WINAPI CTelvaSession::RetryErrorFilesThread(LPVOID pParam) {
    auto* session = static_cast<CTelvaSession*>(pParam);
    while (!session->m_bExit && !session->m_bStopRetryThread) {
        if (!session->CheckStopAction(0))
            session->RunRetryPass();
        if (!session->m_hRetryEvent) {
            session->m_bStopRetryThread = 1;
            break;
        }
        ResetEvent(session->m_hRetryEvent);
        WaitForSingleObject(session->m_hRetryEvent, kRetryPeriodMs);
    }
    return 1;
}

void CTelvaSession::RunRetryPass() {
    CheckNotInSyncFiles();
    const CString nasFolder(m_DestPathInfo.szPath);
    const auto sizeOf = [this](const std::vector<CString>& list) {
        Lock();
        const int count = static_cast<int>(list.size());
        Unlock();
        return count;
    };
    const auto retry = [&](std::vector<CString>& list, LPCWSTR line, const CString& root) {
        const int count = sizeOf(list);
        if (count == 0)
            return;
        TELVA_LOG(TELVA_LOG_INFO, line, nasFolder, count);
        ProcessRetryFile(&list, root, FALSE, &m_bStopRetryThread, FALSE);
    };
    const CString localFolder(m_MonitoredPathInfo.szPath);
    const CString drive = localFolder.GetLength() >= 3 ? localFolder.Left(3) : CString();
    if ((sizeOf(m_ErrorDownloadFiles) > 0 || sizeOf(m_ErrorDownloadCloudFiles) > 0) &&
        TelvaUtils::LocalDiskSizeAvail(drive, kDownloadReserve)) {
        retry(m_ErrorDownloadFiles, L"CTelvaSession::RetryErrorFilesThread(%s) Start m_ErrorDownloadFiles(%d)",
              m_strErrorMarkerPath);
        retry(m_ErrorDownloadCloudFiles,
              L"CTelvaSession::RetryErrorFilesThread(%s) Start m_ErrorDownloadCloudFiles(%d)", m_strErrorMarkerPath);
    }
    retry(m_ErrorUploadFiles, L"CTelvaSession::RetryErrorFilesThread(%s) Start m_ErrorUploadFiles(%d)",
          m_strErrorMarkerPath);
    retry(m_ErrorOthersFiles, L"CTelvaSession::RetryErrorFilesThread(%s) Start m_ErrorOthersFiles(%d)",
          m_strSynchronizingMarkerPath);
}
