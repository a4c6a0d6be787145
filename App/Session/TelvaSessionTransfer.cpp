// What the engine reports of one file's transfer: how far the copy has come (the pair's
// running lists and the figures of the transfer list), and the downloads a LAN peer serves
// in place of the NAS (the peer tried, the connection handed back and what it served).
#include "TelvaSession.h"

#include "BackJob.h"
#include "MainWindowService.h"
#include "SessionPathText.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

using namespace sessionpath;

namespace {

constexpr DWORD kQuietMask = 0xE000;
// Progress of one job reaches the transfer list at most this often, but for its last report.
constexpr double kReportSeconds = 2.0;

} // namespace

CString CTelvaSession::TransferTimeText(double seconds) {
    const int hours = static_cast<int>(seconds / 3600);
    const int minutes = static_cast<int>((seconds - hours * 3600.0) / 60);
    const int rest = static_cast<int>(seconds - hours * 3600.0 - minutes * 60.0);
    CString text;
    text.Format(L"%02d:%02d:%02d", hours, minutes, rest);
    return text;
}

CString CTelvaSession::TransferSpeedText(double kilobytesPerSecond) {
    CString text;
    if (kilobytesPerSecond >= 1024.0)
        text.Format(L"%0.2f MB/s", kilobytesPerSecond / 1024.0);
    else
        text.Format(L"%0.2f KB/s", kilobytesPerSecond);
    return text;
}

int CTelvaSession::OnCopyFileProgress(CBackJob* pJob, LPCWSTR lpszSrcPath, LPCWSTR lpszViewPath,
                                      LPCWSTR lpszDestPath, const NorbProgressInfo* pProgress) {
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    if ((low & kQuietMask) || !pProgress || pProgress->llFileSize <= 0)
        return NORB_PROGRESS_CONTINUE;
    const LONGLONG size = pProgress->llFileSize;
    const LONGLONG done = pProgress->llFileDone;
    const LONGLONG resumed = pProgress->llResumed;
    const CString source(lpszSrcPath ? lpszSrcPath : L"");
    const CString dest(lpszDestPath ? lpszDestPath : L"");

    if (done == 0)
        MarkFileSynchronizing(pJob, source, lpszViewPath, dest);

    if (done == 0 || done == resumed) {
        // The file's first report (a resumed one starts at its resumed part).
        Lock();
        const auto enter = [&](std::vector<CBackJob*>& list, LPCWSTR kind, LPCWSTR task) {
            if (FindRunningJob(&list, pJob, FALSE))
                return;
            TELVA_LOG(TELVA_LOG_INFO, kind, GetSessionName(), pJob);
            TELVA_LOG(0x1000, task, source.Mid(source.ReverseFind(L'\\') + 1));
            list.push_back(pJob);
        };
        if (low & NORB_SYNC_UPLOAD)
            enter(m_RunningUploadJobList,
                  L"CTelvaSession::BackupProgressCallback(NORB_COPY_FILE_PROGRESS)(%s)(Add "
                  L"NORB_SYNC_UPLOAD)(%p)",
                  L"[TASK] Upload %s start");
        else if (low & NORB_SYNC_DOWNLOAD)
            enter(m_RunningDownloadJobList,
                  L"CTelvaSession::BackupProgressCallback(NORB_COPY_FILE_PROGRESS)(%s)(Add "
                  L"NORB_SYNC_DOWNLOAD)(%p)",
                  L"[TASK] Download %s start");
        Unlock();
        if (m_pMainDlg)
            m_pMainDlg->SetTrayTextDirty();
    }

    // The job's figures run from its first timed report; later files of the job share it.
    if (pJob->m_dwFirstTransferTick == 0)
        pJob->m_dwFirstTransferTick = GetTickCount();
    const double elapsed = static_cast<INT32>(GetTickCount() - pJob->m_dwFirstTransferTick) / 1000.0;
    if (elapsed <= 0)
        return NORB_PROGRESS_CONTINUE;
    if (pJob->m_dLastSpeedSeconds != 0 && elapsed - pJob->m_dLastSpeedSeconds <= kReportSeconds &&
        done != size)
        return NORB_PROGRESS_CONTINUE;
    const double ratio = static_cast<double>(done) / static_cast<double>(size);
    if (ratio <= 0)
        return NORB_PROGRESS_CONTINUE;
    // The whole file leaves nothing to wait for: its end report closes the entry instead.
    const double remaining = (1.0 / ratio) * elapsed - elapsed;
    if (remaining <= 0)
        return NORB_PROGRESS_CONTINUE;
    // Only what moved in this run counts towards the speed, not a resumed part.
    const double moved = done > resumed ? static_cast<double>(done - resumed) : 0.0;
    const double speed = moved / 1024.0 / elapsed;

    TransferItem item;
    const BOOL newEntry = !(m_pMainDlg && m_pMainDlg->LockTransferList(pJob));
    if (newEntry) {
        item.nKind = (low & NORB_SYNC_DOWNLOAD) ? TRANSFER_ITEM_DOWNLOAD : TRANSFER_ITEM_UPLOAD;
        const CString& root = m_strLocalRootPath;
        if (!root.IsEmpty() && PrefixNoCase(source, root))
            item.strPath = source;
        else if (!root.IsEmpty() && PrefixNoCase(dest, root))
            item.strPath = dest;
        item.llSize = size;
    }
    item.strTimeText = TransferTimeText(remaining);
    item.strSpeedText = TransferSpeedText(speed);
    item.dProgress = ratio * 100.0;
    item.llRemaining = size > done ? size - done : 0;
    pJob->m_dLastSpeedSeconds = elapsed;
    if (m_pMainDlg)
        m_pMainDlg->PostTransferProgress(pJob, item, newEntry);
    pJob->m_strSpeedText = item.strSpeedText;
    return NORB_PROGRESS_CONTINUE;
}

void CTelvaSession::MarkFileSynchronizing(CBackJob* pJob, const CString& source, LPCWSTR lpszViewPath,
                                          const CString& dest) {
    if (m_dwTrayIconType == 1) {
        Lock();
        const bool synchronizing = m_strStatusText == TelvaLoadString(IDS_STATUS_SYNCHRONIZE);
        Unlock();
        if (synchronizing)
            return;
    }
    if (!(pJob->m_ullFlags & NORB_JOB_VIEW) || !lpszViewPath || !lpszViewPath[0])
        return;
    const CString view(lpszViewPath);
    const SyncPathInfo& viewTree = *pJob->ViewBlock();
    const int rootLength = static_cast<int>(wcslen(viewTree.szConnectPath));
    const CString errorForm =
        TranslateBackDir(view, rootLength, m_strErrorMarkerPath, viewTree.hConnection, 0);
    const CString ignoreForm =
        TranslateBackDir(view, rootLength, m_strErrorIgnoreMarkerPath, viewTree.hConnection, 0);
    UpdateStatus(TRUE);
    const auto present = [&](const CString& path) {
        BOOL there = FALSE;
        return !path.IsEmpty() &&
               NorbIsPathPresent(viewTree.hConnection, 2, path, FALSE, FALSE, L"", nullptr, &there) == 0 &&
               there;
    };
    // A file that failed before moves from its error mark to the synchronising one.
    const CString* from = present(errorForm)    ? &m_strErrorMarkerPath
                          : present(ignoreForm) ? &m_strErrorIgnoreMarkerPath
                                                : nullptr;
    if (from && UpdateView(&m_ViewPathInfo, view, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, FALSE))
        UpdateView(&m_ViewPathInfo, view, *from, FILE_ACTION_REMOVED, FALSE);
    const DWORD low = static_cast<DWORD>(pJob->ReportFlags());
    RefreshLocalOverlay(LocalSideOf(pJob, source, dest), (low & 0x1) || m_bUseSpaceSaving ? 0 : 1, nullptr);
}

SyncPathInfo* CTelvaSession::SourceCacheOf(CBackJob* pJob) {
    return pJob->HasPathInfo4() ? pJob->GetPathInfo4() : &m_DestCachePathInfo;
}

int CTelvaSession::OnLanSyncStart(int32_t nEngineTag, CBackJob* pJob, LPCWSTR lpszDestPath,
                                  LPCWSTR lpszSrcCachePath, LPWSTR lpszLanUrl,
                                  const NorbProgressInfo* pProgress, LONG* pbCancel,
                                  HANDLE* phLanConnection) {
    const CString dest(lpszDestPath ? lpszDestPath : L"");
    const CString cachePath(lpszSrcCachePath ? lpszSrcCachePath : L"");
    const LONGLONG size = pProgress ? pProgress->llFileSize : 0;
    const ULONGLONG time = pProgress ? pProgress->ullLastWriteTime : 0;
    const LONGLONG least = m_pConnection ? m_pConnection->GetLANSyncMinSize() : -1;
    const int scheme = pJob->ReportSrc()->nScheme;
    pJob->m_bFromPeer = false;
    if (!m_pConnection || !m_pConnection->GetLANSyncEnabled() || !lpszLanUrl || scheme != 6 ||
        cachePath.IsEmpty() || (least != -1 && size < least)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START) Not try LAN sync "
                  L"(%s)(%s)(%d)(%lld)(%lld)",
                  lpszLanUrl ? lpszLanUrl : L"", cachePath, scheme, least, size);
        return NORB_PROGRESS_ABORT;
    }
    m_pConnection->RemoveSearchEngineJob(cachePath);

    if (pJob->m_strLanFolderKey.IsEmpty() || pJob->m_strLanEngineKey.IsEmpty() ||
        pJob->m_strLanFileName.IsEmpty()) {
        CStringA engineKey, folderKey;
        CString rootPath, fileName;
        BOOL found = FALSE;
        GetLanEngineCandidates(dest, engineKey, &folderKey, &rootPath, fileName, found);
        if (!engineKey.IsEmpty() && !fileName.IsEmpty()) {
            const CString url = CString(engineKey) + fileName;
            if (url.GetLength() < NORB_LAN_URL_CHARS)
                wcscpy(lpszLanUrl, url.GetString());
        } else {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START) failed (1)(%s)", dest);
        }
        if (!engineKey.IsEmpty() && !fileName.IsEmpty() && !folderKey.IsEmpty() && !rootPath.IsEmpty() &&
            found) {
            pJob->m_strLanFolderKey = folderKey;
            pJob->m_strLanEngineKey = engineKey;
            pJob->m_strLanFileName = fileName;
            pJob->m_strLanRootPath = rootPath;
        } else {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START) failed (2)(%s)", dest);
        }
    } else if (!lpszLanUrl[0]) {
        // A later file of the job: its address below the folder the job's key names.
        CStringA engineKey, folderKey;
        CString fileName;
        BOOL found = FALSE;
        GetLanEngineCandidates(dest, engineKey, nullptr, nullptr, fileName, found);
        if (engineKey == pJob->m_strLanEngineKey && !fileName.IsEmpty()) {
            pJob->m_strLanFileName = fileName;
            const CString url = CString(engineKey) + fileName;
            if (url.GetLength() < NORB_LAN_URL_CHARS)
                wcscpy(lpszLanUrl, url.GetString());
        }
    }

    if (pJob->m_strLanEngineKey.IsEmpty() || pJob->m_strLanRootPath.IsEmpty() ||
        pJob->m_strLanFileName.IsEmpty() || pJob->m_strLanFolderKey.IsEmpty() || !lpszLanUrl[0]) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START) failed (3)(%s)", dest);
        return NORB_PROGRESS_ABORT;
    }
    const auto searchPath = [this] { return m_pMainDlg ? m_pMainDlg->GetCurrentSearchPath() : CString(); };
    if (searchPath().IsEmpty() && m_pConnection->HasSearchEngineJobs())
        Sleep(10);
    if (pJob->m_LanEngineIds.empty()) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START)(%s) Get engine list", dest);
        if (searchPath() == cachePath) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START)(%s) wait search engine "
                      L"finished(1)",
                      dest);
            // The search for this very file may finish in a moment: a bounded wait for it.
            int rounds = 30;
            while (searchPath() == cachePath && !FlagSet(pbCancel) && --rounds > 0)
                Sleep(100);
        }
        if (FlagSet(pbCancel))
            return NORB_PROGRESS_ABORT;
        GetDownloadEngineList(SourceCacheOf(pJob), cachePath, size, pJob->m_LanEngineIds, time);
        TELVA_LOG(
            TELVA_LOG_INFO,
            L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START)(%s) GetDownloadEngineList(2)(%d)",
            dest, static_cast<int>(pJob->m_LanEngineIds.size()));
    }
    if (pJob->m_LanEngineIds.empty()) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START)(%s) Not available candidates",
                  dest);
        return NORB_PROGRESS_ABORT;
    }
    if (FlagSet(pbCancel))
        return NORB_PROGRESS_CONTINUE;
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_START)(%s) GetLANSyncConnection", dest);
    if (m_pMainDlg)
        m_pMainDlg->CheckLanConnectionsInUse(pJob->m_LanEngineIds);
    // The job's own LAN fields serve every file of the job, not only the first one.
    HANDLE peer = GetLANSyncConnection(nEngineTag, pJob->m_LanEngineIds, pJob->m_strLanEngineKey,
                                       pJob->m_strLanFolderKey, pJob->m_strLanFileName, size, pbCancel,
                                       static_cast<LONGLONG>(time), &pJob->m_strLanHost);
    if (peer && phLanConnection)
        *phLanConnection = peer;
    return NORB_PROGRESS_CONTINUE;
}

HANDLE CTelvaSession::GetLANSyncConnection(int32_t nEngineTag, std::vector<CString>& engineIds,
                                           const CStringA& engineKey, const CStringA& folderKey,
                                           const CString& fileName, LONGLONG n64FileSize, LONG* pbCancel,
                                           LONGLONG n64FileTime, CString* pstrHost) {
    if (engineKey.IsEmpty() || engineIds.empty() || !m_pMainDlg)
        return nullptr;
    while (!FlagSet(pbCancel) && !engineIds.empty()) {
        // An id tried leaves the list: it is not tried again for this file.
        const CString id = engineIds.front();
        engineIds.erase(engineIds.begin());
        CString host;
        WORD port = 0;
        int option = 0;
        GetLANSyncNodeAddress(id, engineKey, host, port, option);
        if (host.IsEmpty() || port == 0)
            continue;
        HANDLE peer = m_pMainDlg->GetLANConnection(this, nEngineTag, host, port, option, id, engineKey,
                                                   folderKey, fileName, n64FileSize, n64FileTime, pbCancel);
        TELVA_LOG(TELVA_LOG_INFO,
                  peer ? L"CTelvaSession::GetLANSyncConnection(%s) (%s:%d)(TRUE)"
                       : L"CTelvaSession::GetLANSyncConnection(%s) (%s:%d)(FALSE)",
                  fileName, host, static_cast<int>(port));
        if (peer) {
            if (pstrHost)
                *pstrHost = host;
            return peer;
        }
    }
    return nullptr;
}

bool CTelvaSession::PeerCopyMatchesNas(CBackJob* pJob, LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath) {
    if (!lpszDestPath || !lpszDestPath[0] || !lpszSrcCachePath || !lpszSrcCachePath[0])
        return false;
    const SyncPathInfo* cache = SourceCacheOf(pJob);
    auto record = std::make_unique<NorbViewFileInfo>();
    if (!NorbGetViewFileInfoByPath(cache->hConnection, cache->nPathType, lpszSrcCachePath,
                                   NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, record.get()))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!TelvaUtils::GetFileAttributesExLong(lpszDestPath, &data))
        return false;
    const LONGLONG size = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const auto seconds = [](const FILETIME& t) {
        return static_cast<LONGLONG>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) /
                                     10000000);
    };
    const LONGLONG apart = seconds(data.ftLastWriteTime) - seconds(record->ftLastWriteTime);
    return size == record->llFileSize && apart >= -2 && apart <= 2;
}

int CTelvaSession::OnLanSyncComplete(int32_t nEngineTag, CBackJob* pJob, DWORD dwStatus, LPCWSTR lpszDestPath,
                                     LPCWSTR lpszSrcCachePath, LONG* pbCancel, HANDLE* phLanConnection) {
    if (!phLanConnection || !*phLanConnection)
        return NORB_PROGRESS_CONTINUE;
    const CString dest(lpszDestPath ? lpszDestPath : L"");
    auto info = std::make_unique<NorbConnectionInformation>();
    NorbGetConnectionInformation(*phLanConnection, NORB_CI_HOST | NORB_CI_PEER_NAME | NORB_CI_PEER_TAG, L"",
                                 pbCancel, info.get());
    DWORD status = dwStatus;
    switch (status) {
    case 0:
    case 13:
    case 231:
    case 1201:
    case 1237:
    case 1397:
        break;
    default:
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::BackupProgressCallback update status(%d)->(%d)",
                  static_cast<int>(status), 1201);
        status = 1201;
        break;
    }
    // What a peer served counts only when it is the version the NAS holds.
    bool refused = false;
    if (status == 0 && !PeerCopyMatchesNas(pJob, lpszDestPath, lpszSrcCachePath)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::BackupProgressCallback LAN Sync refused(%s)", dest);
        status = 1201;
        refused = true;
    }
    if (m_pMainDlg)
        m_pMainDlg->FreeLANConnection(this, nEngineTag, *phLanConnection, status);
    *phLanConnection = nullptr;
    const IMainWindowService* window = m_pMainDlg ? m_pMainDlg : TelvaGetMainWindow();
    const bool detailed = window && window->IsLanSyncLogOn();
    // A peer connection that names no host (a folder tree standing for the peer) is known by
    // the node's address it was asked for.
    const CString host(info->szHost[0] ? CString(info->szHost) : pJob->m_strLanHost);
    const CString device(info->szPeerComputerName);
    if (status == 0) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::BackupProgressCallback LAN Sync successfully(%s)(%d)(%s)(%s)", dest,
                  info->nTag, detailed ? host : CString(), detailed ? device : CString());
        pJob->m_bFromPeer = true;
        pJob->m_strPeerName = device;
        IShareManagerService* shares = m_pConnection ? m_pConnection->GetShareManager() : nullptr;
        if (!host.IsEmpty() && !pJob->m_strLanFileName.IsEmpty() && !pJob->m_strLanRootPath.IsEmpty()) {
            if (shares)
                shares->WriteSyncLog(m_DestPathInfo.hConnection,
                                     pJob->m_strLanRootPath + pJob->m_strLanFileName, 4, pbCancel);
        } else {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::BackupProgressCallback(NORB_LAN_SYNC_COMPLETE) Empty host name(%s)/file "
                L"name(%s)/root path(%s)",
                detailed ? host : CString(), pJob->m_strLanFileName, pJob->m_strLanRootPath);
        }
        return NORB_PROGRESS_CONTINUE;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::BackupProgressCallback LAN Sync failed(%s)(%d)(%s)(%s)", dest,
              info->nTag, detailed ? host : CString(), detailed ? device : CString());
    SetDownloadEngineList(SourceCacheOf(pJob), CString(lpszSrcCachePath ? lpszSrcCachePath : L""), nullptr);
    // A refused copy is fetched from the NAS again.
    return refused ? NORB_PROGRESS_RETRY : NORB_PROGRESS_CONTINUE;
}

// Compares two dotted version texts number by number (a missing number counts as 0): FALSE
// when either is empty or holds anything but digits and dots.
static BOOL CompareDottedVersion(const CString& version, const CString& reference, int* result) {
    const auto numbers = [](const CString& text, std::vector<unsigned long>& out) {
        if (text.IsEmpty())
            return false;
        int start = 0;
        while (start <= text.GetLength()) {
            int end = text.Find(L'.', start);
            if (end < 0)
                end = text.GetLength();
            const CString part = text.Mid(start, end - start);
            if (part.IsEmpty() || part.SpanIncluding(L"0123456789") != part)
                return false;
            out.push_back(std::wcstoul(part.GetString(), nullptr, 10));
            start = end + 1;
        }
        return true;
    };
    std::vector<unsigned long> a, b;
    if (!numbers(version, a) || !numbers(reference, b))
        return FALSE;
    *result = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()) && *result == 0; ++i) {
        const unsigned long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        *result = x == y ? 0 : x > y ? 1 : -1;
    }
    return TRUE;
}

BOOL CTelvaSession::IsShellRequestAllowed(const CString& strPath) {
    if (strPath.IsEmpty())
        return FALSE;
    const CString nasPath =
        TranslateBackDir(strPath, static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath)),
                         CString(m_DestPathInfo.szConnectPath), m_DestPathInfo.hConnection, 0);
    if (nasPath.IsEmpty() || IsSharedTeamFolder(strPath, FALSE))
        return FALSE;
    // What the NAS cannot confirm is not allowed: an unknown version or a path that does not
    // open gives no right to act on it.
    auto info = std::make_unique<NorbConnectionInformation>();
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_PACKAGE, m_strSlaveID, &m_bExit,
                                     info.get()) != 0)
        return FALSE;
    int order = 0;
    if (!CompareDottedVersion(CString(info->szAppPackageVersion), L"4.3.0.2", &order))
        return FALSE;
    if (order < 0)
        return TRUE;
    auto file = std::make_unique<NorbFileInfo>();
    HANDLE handle = nullptr;
    if (NorbOpenFile3(nasPath, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0, m_DestPathInfo.hConnection,
                      FALSE, NORB_INFO_SHELL_REQUEST, TRUE, m_strSlaveID, 1, 0, nullptr, file.get(),
                      &handle) != 0 ||
        !handle)
        return FALSE;
    NorbCloseFile(&handle);
    return file->bShellRequest != 0;
}
