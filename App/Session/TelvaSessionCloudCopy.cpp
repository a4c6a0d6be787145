// One hydration request of the pair's sync root: the NAS path of the placeholder, out of
// the way of the sync's own transfer of the file, registered as the file's current
// hydration, the range copied by the engine straight into the platform's transfer, and the
// outcome settled (a stale placeholder rebuilt and rescanned, a file that can never be
// fetched marked as an ignored error) and recorded.
#include "TelvaSession.h"

#include "ApplicationService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

#include <memory>
#include <new>
#include <string>

namespace {

// The level of the "[TASK]" lines of transfers.
constexpr DWORD kTaskLevel = 0x1000;
// The platform is told that a file the sync is transferring cannot be served now.
constexpr LONG kBusyStatus = ERROR_OPERATION_ABORTED;
// The notice of a name that is too long: caption "Error", text 648.
constexpr UINT kErrorCaption = 216;
constexpr UINT kNameTooLongText = 648;

// Case is ignored, so two spellings of one Windows path count as the same file when requests are
// matched.
bool SamePath(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

} // namespace

// Turns a byte count and a duration into display text, switching unit at 1024 KB/s. For example,
// 3145728 bytes in 2000 ms give 3072 KB over 2 s, or 1536 KB/s, shown as "1.50 MB/s"; half as many
// bytes give "768.00 KB/s".
CString CTelvaSession::FormatDownloadSpeed(LONGLONG bytes, DWORD elapsedMs) {
    // A copy that took less than the clock's step still took some time.
    const double seconds = elapsedMs ? elapsedMs / 1000.0 : 0.001;
    const double kilobytes = static_cast<double>(bytes) / 1024.0 / seconds;
    CString speed;
    if (kilobytes >= 1024.0)
        speed.Format(L"%0.2f MB/s", kilobytes / 1024.0);
    else
        speed.Format(L"%0.2f KB/s", kilobytes);
    return speed;
}

// Runs the whole copy on the calling thread and returns only when it has ended. The request is
// never freed here, and its address sits in m_FetchDataRequests in the meantime, so the caller
// must keep it alive until this returns.
void CTelvaSession::CloudFileCopy(FetchDataRequest* request) {
    if (m_bActionStopped || !request || request->pSession != static_cast<ISessionService*>(this) ||
        request->strPath.IsEmpty() || !request->hThread)
        return;
    const CString localPath = request->strPath;
    LONGLONG size = 0;
    TelvaUtils::GetFileSizeEx(&size, FALSE, localPath);
    // Only files under this session's monitored root are served, and a file with no size has no
    // data to hand over.
    if (GetPathInfo(localPath) != &m_MonitoredPathInfo || size <= 0) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CloudFileCopy(%s) Error Skip(%lld)(%lld)(%lld)",
                  localPath, request->llRequiredLength, request->llRequiredOffset, size);
        return;
    }
    // Swaps the monitored root at the front of the path for the NAS root, which is why the length
    // of the local root is passed.
    const CString nasPath = TranslateBackDir(localPath, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                             CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    // The sync may be working on the file under either of its two paths, so both are checked
    // before anything is registered.
    if (IsProcessingFile(nasPath, 3) || IsProcessingFile(localPath, 3)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::CloudFileCopy IsProcessingFile(%s) Skip Cloud File Copy",
                  nasPath);
        vcf::ExecuteAction(request->CallbackInfo.llConnectionKey, request->CallbackInfo.llTransferKey,
                           kBusyStatus, nullptr, 0, request->llRequiredLength);
        return;
    }

    // The list is shared with requests running on other threads. An older entry is only flagged,
    // not erased: its own call still uses the request and takes the entry out when it ends.
    Lock();
    for (auto& [path, running] : m_FetchDataRequests)
        if (SamePath(path, localPath)) {
            // The older request's copy is abandoned: the platform asks anew for what it lacks.
            __atomic_store_n(&running->bCancelled, 1, __ATOMIC_RELEASE);
            break;
        }
    // Registered before the copy starts, so that a later request for the same path can find this
    // one and cancel it.
    m_FetchDataRequests.emplace_back(localPath, request);
    Unlock();

    // The context keeps a bare pointer into this string, so the string must outlive the context.
    const std::wstring pathCopy(localPath.GetString());
    // This copy also has a second role: its address identifies the download in m_DownloadingList.
    // If either allocation fails the copy is skipped, but the cleanup below still runs and the
    // request is unregistered.
    std::unique_ptr<CloudFileCallbackInfo> infoCopy(new (std::nothrow)
                                                        CloudFileCallbackInfo(request->CallbackInfo));
    std::unique_ptr<CloudFileCopyContext> context(new (std::nothrow) CloudFileCopyContext{});
    if (infoCopy && context) {
        UpdateStatus(TRUE);
        context->pszPath = pathCopy.c_str();
        context->pCallbackInfo = infoCopy.get();
        context->llOffset = request->llRequiredOffset;
        // Counts from the offset to the end of the file, not just the required length. With a size
        // of 10000000 and an offset of 4000000 it is 6000000.
        context->llRemaining = size - request->llRequiredOffset;
        context->llLength = request->llRequiredLength;
        context->pSession = this;
        context->pbCancel = &request->bCancelled;
        context->pCloudFileHelper = VGetCloudFileBinder();
        // The sync may have picked up the file since the first check. By now the request is
        // registered, so the sync's job is cancelled in favour of this copy instead of the request
        // being refused.
        if (IsProcessingFile(nasPath, 3))
            m_BackManager.CancelJobByPath(nullptr, localPath, nullptr, nasPath);
        IncrementQueuedCount();
        IncrementStartedCount();
        const CString leaf = TelvaUtils::GetLeafName(localPath, m_MonitoredPathInfo.wPathSymbol);
        TELVA_LOG(kTaskLevel, L"[TASK] Download %s start", leaf);

        const IApplicationService* app = TelvaGetApp();
        // Tick counts are unsigned, so the difference taken after the copy stays right even if the
        // counter wraps to zero in between.
        const DWORD start = GetTickCount();
        const int code =
            NorbCloudFileCopy(nasPath, m_DestPathInfo.nScheme, m_DestPathInfo.hConnection, localPath,
                              m_MonitoredPathInfo.nScheme, m_MonitoredPathInfo.hConnection,
                              &CTelvaSession::CopyCloudFileProgressCallback, context.get(),
                              &request->bCancelled, GetSessionName(), 1, m_MonitoredPathInfo.szMarkerPath,
                              app ? static_cast<LONGLONG>(app->GetMaxDiskReserveSize()) : 0);
        if (code == 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::CloudFileCopy(%s) OK", localPath);
            TELVA_LOG(kTaskLevel, L"[TASK] Download SPEED %s",
                      FormatDownloadSpeed(context->llRemaining, GetTickCount() - start));
            TELVA_LOG(kTaskLevel, L"[TASK] Download Completed");
            if (m_pMainDlg)
                m_pMainDlg->AddFileUpdateRecord(this, localPath, nullptr, 13, 1, 0, nullptr);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CloudFileCopy(%s) Failed(%d)", localPath, code);
            TELVA_LOG(kTaskLevel, L"[TASK] Download Failed");
            // The same cancel flag is passed on, so a newer request for this file can also
            // interrupt the reopening of the NAS file.
            SettleCloudFileCopyFailure(code, localPath, nasPath, &request->bCancelled);
        }
        TELVA_LOG(kTaskLevel, L"[TASK] Download %s end", leaf);
    }

    Lock();
    // Must come before infoCopy is freed: once released, the address could be given to another
    // download, and a leftover entry would be taken for that one.
    std::erase(m_DownloadingList, static_cast<const void*>(infoCopy.get()));
    Unlock();
    context.reset();
    infoCopy.reset();

    Lock();
    for (auto it = m_FetchDataRequests.begin(); it != m_FetchDataRequests.end(); ++it)
        if (it->second == request && SamePath(it->first, localPath)) {
            m_FetchDataRequests.erase(it);
            break;
        }
    Unlock();
    UpdateStatus(TRUE);
}

// Sorts a failure into three cases: invalid data means a stale placeholder, four codes mean a
// permanent error, and anything else leaves no mark on the file.
void CTelvaSession::SettleCloudFileCopyFailure(int code, const CString& localPath, const CString& nasPath,
                                               LONG* cancel) {
    if (code == ERROR_INVALID_DATA) {
        RefreshStalePlaceholder(localPath, nasPath, cancel);
        return;
    }
    if (code != ERROR_ACCESS_DENIED && code != ERROR_FILENAME_EXCED_RANGE && code != ERROR_INVALID_NAME &&
        code != ERROR_FILE_TOO_LARGE)
        return;
    // This file can never be fetched as it is: it is shown as an error the sync leaves be.
    const CString viewPath = MapLocalToView(localPath, FALSE);
    if (m_pMainDlg)
        m_pMainDlg->AddFileUpdateRecord(this, localPath, nullptr, 1, 2, 1, nullptr);
    UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, 2, FALSE);
    UpdateView(&m_ViewPathInfo, viewPath, m_strErrorMarkerPath, 2, FALSE);
    auto record = std::make_unique<NorbViewFileInfo>();
    record->dwErrorCode = static_cast<DWORD>(code);
    // The error code is stored with this marker alone, and the mask tells the call that it is the
    // field to take from the record.
    UpdateView(&m_ViewPathInfo, viewPath, m_strErrorIgnoreMarkerPath, 1, FALSE, FALSE, record.get(),
               NORB_VIEW_ERROR_CODE);
    RefreshOverlayIcon(1, localPath);
    // Of the permanent errors, only an overlong name raises a notice; the others show just in the
    // record, the markers and the icon.
    if (code == ERROR_FILENAME_EXCED_RANGE && m_pMainDlg) {
        const WCHAR sep = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
        m_pMainDlg->PostFileNotification(kErrorCaption, kNameTooLongText,
                                         TelvaUtils::GetParentPath(localPath, sep),
                                         TelvaUtils::GetLeafName(localPath, sep), 1, 3);
    }
}

// Reads the file's current details from the NAS, then rewrites its mirror entry and the
// placeholder from them. A failure with the mirror is logged and does not stop the rest.
void CTelvaSession::RefreshStalePlaceholder(const CString& localPath, const CString& nasPath, LONG* cancel) {
    const CString nasFolder(m_DestPathInfo.szPath);
    auto info = std::make_unique<NorbFileInfo>();
    HANDLE nasFile = nullptr;
    if (NorbOpenFile3(nasPath, 6, 0, 7, OPEN_EXISTING, 0, m_DestPathInfo.hConnection, FALSE, 384, TRUE,
                      GetSessionName(), 1, 0, cancel, info.get(), &nasFile) == 0) {
        // The open served only to fill info, so the handle is closed at once.
        NorbCloseFile(&nasFile);
        const CString cachePath =
            m_DestCachePathInfo.szPath[0]
                ? TranslateBackDir(nasPath, static_cast<int>(wcslen(m_DestPathInfo.szPath)),
                                   CString(m_DestCachePathInfo.szPath), m_DestCachePathInfo.hConnection, 0)
                : CString();
        HANDLE entry = nullptr;
        // Without a mirror root the path is empty, and this is handled like a failed open: logged,
        // then passed over.
        const int opened =
            cachePath.IsEmpty()
                ? ERROR_PATH_NOT_FOUND
                : NorbOpenFile4(cachePath, m_DestCachePathInfo.nPathType, GENERIC_WRITE, 7, CREATE_ALWAYS, 0,
                                m_DestCachePathInfo.hConnection, FALSE, TRUE, L"", nullptr, &entry);
        if (opened != 0) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::CloudFileCopy(%s) NorbOpenFile4 failure (strDestCachePath=%s)(dwRet=%d)",
                nasFolder, cachePath, opened);
        } else {
            auto record = std::make_unique<NorbViewFileInfo>();
            record->ftLastWriteTime = info->ftLastWriteTime;
            record->llFileSize = info->llFileSize;
            // The mask names the record fields that hold values; a field filled in later needs its
            // bit added as well.
            DWORD mask = NORB_VIEW_TIME | NORB_VIEW_SIZE;
            const CString nasLeaf = TelvaUtils::GetLeafName(nasPath, L'/');
            const CString cacheLeaf = TelvaUtils::GetLeafName(
                cachePath, m_DestCachePathInfo.wPathSymbol ? m_DestCachePathInfo.wPathSymbol : L'\\');
            // The mirror's name can differ from the NAS name when special characters are handled.
            // The real NAS name is then kept in the entry, since the mirror's own name no longer
            // shows it.
            if (m_pConnection && m_pConnection->IsSpecialCharFileEnabled() && nasLeaf != cacheLeaf) {
                SetSyncPathText(record->szNasName, nasLeaf);
                mask |= NORB_VIEW_NAS_NAME;
            }
            const int written = NorbSetViewFileInfo(record.get(), entry, mask);
            if (written != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::CloudFileCopy(%s) NorbSetViewFileInfo failure "
                          L"(strDestCachePath=%s)(dwRet=%d)",
                          nasFolder, cachePath, written);
            NorbCloseFile(&entry);
        }
        // The placeholder takes the NAS file's size and times again, whatever became of
        // its mirror entry.
        TelvaUtils::CreateCloudFile(FALSE, localPath, info->ftCreationTime, info->ftLastAccessTime,
                                    info->ftLastWriteTime, info->llFileSize);
    }
    // Queued even when the NAS file could not be opened, so the scan can deal with whatever is
    // there now.
    if (!QueueNasFileScan(nasPath))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CloudFileCopy(%s) AddScanAction failed", nasPath);
}

// Called by the copy engine as it advances. Returning 1 asks it to stop, as in the CopyFileEx
// convention, and 0 lets it go on.
DWORD CALLBACK CTelvaSession::CopyCloudFileProgressCallback(LARGE_INTEGER total, LARGE_INTEGER transferred,
                                                            LARGE_INTEGER, LARGE_INTEGER, DWORD kind,
                                                            DWORD flag, HANDLE, HANDLE, LPVOID data) {
    auto* context = static_cast<CloudFileCopyContext*>(data);
    if (!VGetCloudFileBinder() || !context || !context->pCallbackInfo)
        return 1;
    // The last report, where transferred equals total, is passed over. What remains has a total
    // above zero, so the division further down is safe for an empty file too.
    if (flag != CALLBACK_CHUNK_FINISHED || kind != 1 || transferred.QuadPart >= total.QuadPart)
        return 0;
    auto* session = static_cast<CTelvaSession*>(context->pSession);
    IMainWindowService* window = TelvaGetMainWindow();
    // A count of zero, or one equal to the starting offset, marks the beginning of the copy. That
    // can be reported more than once, hence the search before adding.
    if (session && window && (transferred.QuadPart == 0 || transferred.QuadPart == context->llOffset)) {
        const void* download = context->pCallbackInfo;
        session->Lock();
        if (std::find(session->m_DownloadingList.begin(), session->m_DownloadingList.end(), download) ==
            session->m_DownloadingList.end()) {
            TELVA_LOG(TELVA_LOG_INFO, L"copy_cloud_file_progress_callback(%s)(Add NORB_SYNC_DOWNLOAD)(%x)",
                      session->m_strShareFolderPath + session->m_strShareSubPath,
                      reinterpret_cast<uintptr_t>(download));
            session->m_DownloadingList.push_back(download);
        }
        session->Unlock();
        window->SetTrayTextDirty();
    }
    if (session) {
        const DWORD now = GetTickCount();
        // Zero means that the clock has not started, so a tick count that happens to be zero is
        // stored as 1.
        if (!context->dwStartTick)
            context->dwStartTick = now ? now : 1;
        const double elapsed = (now - context->dwStartTick) / 1000.0;
        // Passes until a first time has been stored, then at least two seconds apart: after 3.0
        // the next is at 5.0 or later.
        if (context->dLastReportSeconds == 0 || elapsed - context->dLastReportSeconds >= 2.0) {
            const double share =
                static_cast<double>(transferred.QuadPart) / static_cast<double>(total.QuadPart);
            // Assumes that the rest goes at the average pace so far. A quarter done after 10 s
            // gives 10 * 0.75 / 0.25, or 30 s left.
            const double left = share > 0 ? elapsed * (1.0 - share) / share : 0;
            if (share > 0 && left > 0)
                context->dLastReportSeconds = elapsed;
        }
    }
    return 0;
}

// A result above zero from AddRescan counts as queued; zero or less is reported to the caller as
// FALSE.
BOOL CTelvaSession::QueueNasFileScan(const CString& nasPath) {
    // A single-file scan from the NAS side, as any NAS item found to differ is scanned again.
    return AddRescan(nasPath, FALSE, m_DestPathInfo.hConnection) > 0;
}
