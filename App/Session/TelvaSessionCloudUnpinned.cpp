// Placeholders of NAS files that a space-saving pair shows online only: made from the NAS
// mirror's record of the file (or the NAS file itself), with the view record and history
// entries that say the file is now in the pair.
#include "TelvaSession.h"

#include "MainWindowService.h"
#include "PinRequest.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace pinrequest;

namespace {

// The flags are 1, 2 and 4, which add up to 7.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A time of zero stands for "not known" in CreateUnpinnedFile, which tests it after each source it
// tries.
bool HasTime(const FILETIME& t) {
    return t.dwLowDateTime != 0 || t.dwHighDateTime != 0;
}

} // namespace

// The entry is taken by value, so the view and mirror paths filled in here do not reach the
// caller. TRUE means that the placeholder exists; on FALSE the thread below queues a scan of the
// NAS path instead.
BOOL CTelvaSession::CreateUnpinnedFile(UnpinnedFileEntry entry) {
    IncrementStartedCount();
    if (entry.strLocalPath.IsEmpty() || entry.strNasPath.IsEmpty())
        return FALSE;
    const CString nasFolder(m_DestPathInfo.szPath);
    const int localRoot = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    if (entry.strViewPath.IsEmpty())
        entry.strViewPath = MapLocalToView(entry.strLocalPath, FALSE);
    // The mirror path is worked out when the pair has a mirror. Otherwise it stays empty and the
    // NAS file itself is asked.
    if (entry.strMirrorPath.IsEmpty() && m_DestCachePathInfo.szPath[0])
        entry.strMirrorPath =
            TranslateBackDir(entry.strLocalPath, localRoot, CString(m_DestCachePathInfo.szPath),
                             m_DestCachePathInfo.hConnection, 0);
    BOOL localPresent = FALSE, viewPresent = FALSE;
    NorbIsPathPresent(m_MonitoredPathInfo.hConnection, 2, entry.strLocalPath, FALSE, FALSE, L"", nullptr,
                      &localPresent);
    if (!entry.strViewPath.IsEmpty())
        NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, entry.strViewPath, FALSE, FALSE, L"", nullptr,
                          &viewPresent);
    // A local file must not be replaced by a placeholder. A view record without a local file may
    // mean that the user deleted the file here, and a placeholder would bring it back, so that
    // case is left to the scan as well.
    if (localPresent || viewPresent)
        return FALSE;

    FILETIME creation{}, access{}, write{};
    LONGLONG size = 0;
    auto mirror = std::make_unique<NorbViewFileInfo>();
    if (!entry.strMirrorPath.IsEmpty()) {
        if (NorbGetViewFileInfoByPath(m_DestCachePathInfo.hConnection, 2, entry.strMirrorPath,
                                      NORB_VIEW_TIME | NORB_VIEW_SIZE, FALSE, mirror.get())) {
            // The mirror is asked for one time and the size, so the last write time stands in for
            // the creation and access times too.
            write = creation = access = mirror->ftLastWriteTime;
            size = mirror->llFileSize;
        } else {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CreateUnpinnedFileThread(%s) NorbGetViewFileInfoByPath failed(%s)",
                      nasFolder, entry.strMirrorPath);
        }
    }
    // Reached when there is no mirror, when its record could not be read, or when the record holds
    // no time. Opening the NAS file then supplies all three times and the size.
    if (!HasTime(write)) {
        auto info = std::make_unique<NorbFileInfo>();
        HANDLE nasFile = nullptr;
        const int opened = NorbOpenFile3(entry.strNasPath, m_DestPathInfo.nPathType, 0, 7, OPEN_EXISTING, 0,
                                         m_DestPathInfo.hConnection, FALSE, 384, TRUE, GetSessionName(), 1, 0,
                                         &m_bExit, info.get(), &nasFile);
        if (opened == 0) {
            // The open was made for the figures it returns, so the handle is closed before they
            // are used.
            NorbCloseFile(&nasFile);
            creation = info->ftCreationTime;
            access = info->ftLastAccessTime;
            write = info->ftLastWriteTime;
            size = info->llFileSize;
        } else {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CreateUnpinnedFileThread(%s) CreateCloudFile(%s) NorbOpenFile3(%s) "
                      L"failed(%d)",
                      nasFolder, entry.strLocalPath, entry.strNasPath, opened);
        }
    }
    // Neither source gave a write time. A placeholder or view record with a zero time would not
    // match the NAS file, so none is made.
    if (!HasTime(write))
        return FALSE;

    const CString parent = TelvaUtils::GetParentPath(entry.strLocalPath, L'\\');
    BOOL parentPresent = FALSE;
    NorbIsPathPresent(m_MonitoredPathInfo.hConnection, 2, parent, TRUE, FALSE, L"", nullptr, &parentPresent);
    if (!parentPresent) {
        HANDLE folder = nullptr;
        // Setting 0 gives 2 and any other setting gives 3.
        const int cloudMode = m_nSpaceSavingSetting ? 3 : 2;
        // OPEN_ALWAYS also succeeds if the folder has appeared since the look above.
        if (NorbOpenFile6(parent, m_MonitoredPathInfo.nPathType, GENERIC_READ, kShareAll, OPEN_ALWAYS, 0,
                          m_MonitoredPathInfo.hConnection, TRUE, TRUE, GetSessionName(), &m_bExit, cloudMode,
                          &folder) != 0) {
            // Without the folder no placeholder can be made: the view must not claim one, or
            // a later scan would take the file for deleted here and delete it on the NAS.
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CreateUnpinnedFileThread(%s) create folder(%s) failed", nasFolder,
                      parent);
            return FALSE;
        }
        NorbCloseFile(&folder);
        if (m_pMainDlg)
            m_pMainDlg->AddFileUpdateRecord(this, parent, nullptr, 5, 2, 0, nullptr);
    }

    // The placeholder comes before the view record, so a failure here leaves no record of a file
    // that is not in the folder.
    const int made = TelvaUtils::CreateCloudFile(FALSE, entry.strLocalPath, creation, access, write, size);
    if (made != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::CreateUnpinnedFileThread(%s) CreateCloudFile(%s) failed(%d)", nasFolder,
                  entry.strLocalPath, made);
        return FALSE;
    }
    DWORD pin = 0, inSync = 0;
    // The pin state is also set when the current one cannot be read, so that an unknown state does
    // not pass for an unpinned one.
    if (!TelvaUtils::GetPlaceholderState(&pin, &inSync, entry.strLocalPath) || pin != kPinUnpinned)
        TelvaUtils::SetPinState(kPinUnpinned, entry.strLocalPath);

    HANDLE view = nullptr;
    if (!entry.strViewPath.IsEmpty() &&
        NorbOpenFile4(entry.strViewPath, 2, GENERIC_WRITE, 7, CREATE_ALWAYS, 0, m_ViewPathInfo.hConnection,
                      FALSE, TRUE, L"", nullptr, &view) == 0) {
        // The record gets the same write time and size as the placeholder, so that the two agree
        // when they are compared later.
        auto record = std::make_unique<NorbViewFileInfo>();
        record->ftLastWriteTime = write;
        record->llFileSize = size;
        const int written = NorbSetViewFileInfo(record.get(), view, NORB_VIEW_TIME | NORB_VIEW_SIZE);
        if (written != 0)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CreateUnpinnedFileThread(%s) NorbSetViewFileInfo "
                      L"Failed(%d)(SrcPath=%s)(TempFile=%s)",
                      nasFolder, written, entry.strLocalPath, entry.strViewPath);
        NorbCloseFile(&view);
    }
    if (m_pMainDlg)
        m_pMainDlg->AddFileUpdateRecord(this, entry.strLocalPath, nullptr, 1, 2, 0, nullptr);
    if (m_pConnection && m_pConnection->IsReady())
        UpdateSpecialCharFileRecord(entry.strLocalPath, 0, 0);
    // Trouble with the view record does not change the result, because the placeholder has been
    // made by then.
    return TRUE;
}

void CTelvaSession::CreateUnpinnedFileThread() {
    if (m_bExit)
        return;
    Sleep(1);
    Lock();
    // Appended rather than assigned: entries taken by an earlier run that returned before working
    // on them are still in the list and get their turn now.
    m_CreatingUnpinnedFiles.insert(m_CreatingUnpinnedFiles.end(), m_WaitUnpinnedFiles.begin(),
                                   m_WaitUnpinnedFiles.end());
    m_WaitUnpinnedFiles.clear();
    const bool none = m_CreatingUnpinnedFiles.empty();
    Unlock();
    // Returning here leaves the entries that were just taken in m_CreatingUnpinnedFiles, where the
    // next run finds them.
    if (CheckStopAction(0) || !VGetCloudFileBinder() || !m_bUseSpaceSaving || !m_bSyncRootConnected || none)
        return;
    if (m_dwTrayIconType != 1)
        UpdateStatus(TRUE);

    const CString nasFolder(m_DestPathInfo.szPath);
    const int localRoot = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    // A limit of 0 is raised to 1, so each file is then reported on its own. Without a main dialog
    // 10 is used.
    const size_t limit = m_pMainDlg ? std::max<UINT>(m_pMainDlg->GetRecentChangesLimit(), 1) : 10;
    std::vector<PathEventRecord> batch;
    FILETIME batchTime{};
    GetSystemTimeAsFileTime(&batchTime);
    bool created = false;
    // The list is worked on as a copy: the session mutex is not held over the engine calls.
    Lock();
    const std::vector<CString> entries = m_CreatingUnpinnedFiles;
    Unlock();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Tested for each entry because the mode can be switched off while the loop runs.
        if (m_bExit || !m_bUseSpaceSaving || !m_bSyncRootConnected)
            break;
        // At entries 0, 200, 400 and so on the fuller stop check is made and the thread yields for
        // a moment.
        if (i % 200 == 0) {
            if (CheckStopAction(0))
                break;
            Sleep(1);
        }
        UnpinnedFileEntry entry;
        entry.strLocalPath = entries[i];
        entry.strNasPath = TranslateBackDir(entries[i], localRoot, nasFolder, m_DestPathInfo.hConnection, 0);
        if (CreateUnpinnedFile(entry)) {
            created = true;
            PathEventRecord item;
            item.unSessionID = m_unFolderPairID;
            // Files reported together share one time, which is taken anew after each full batch.
            item.ftTime = batchTime;
            item.strPath = entry.strLocalPath;
            batch.push_back(item);
            if (batch.size() >= limit) {
                if (m_pMainDlg)
                    m_pMainDlg->AddRecentChanges(std::move(batch));
                // The vector may have been moved from, or kept when there is no dialog; clearing
                // it makes it empty in both cases.
                batch.clear();
                GetSystemTimeAsFileTime(&batchTime);
            }
            continue;
        }
        if (!AddScanAction(entry.strNasPath, FALSE, 1, 0, 0, 1, 0, &m_DestPathInfo, &m_ViewPathInfo,
                           &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, 0, 0, 1, 0, 0, 0, 0))
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CreateUnpinnedFileThread(%s) AddScanAction failed(%s))",
                      nasFolder, entry.strNasPath);
        // Mapped again because CreateUnpinnedFile worked on its own copy of the entry.
        const CString viewPath = MapLocalToView(entry.strLocalPath, FALSE);
        if (!viewPath.IsEmpty() &&
            UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, FALSE)) {
            // The error marks go once the synchronizing mark is in place, so the file does not
            // lose its old mark without getting the new one.
            UpdateView(&m_ViewPathInfo, viewPath, m_strErrorMarkerPath, FILE_ACTION_REMOVED, FALSE);
            UpdateView(&m_ViewPathInfo, viewPath, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, FALSE);
        }
    }
    // Reports the last batch, which did not reach the limit.
    if (!batch.empty() && m_pMainDlg)
        m_pMainDlg->AddRecentChanges(std::move(batch));
    if (created && m_pMainDlg)
        m_pMainDlg->SetTrayTextDirty();
    // What was not reached goes with the list: the next scan queues it again.
    Lock();
    m_CreatingUnpinnedFiles.clear();
    Unlock();
}
