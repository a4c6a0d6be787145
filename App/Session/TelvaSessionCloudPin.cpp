// The user's requests on files of a space-saving pair: keep on this device, free up space,
// make available again. What can be done at once is done (pin states, dehydration,
// downloads); what cannot is deferred to the pair's conversion table for the free-up-space
// thread. Also the polling thread's pass that marks files in sync once the sync is done
// with them.
#include "TelvaSession.h"

#include "MainWindowService.h"
#include "PinRequest.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Win32.h"

using namespace pinrequest;

namespace {

constexpr int kDehydrateTries = 5;
constexpr DWORD kDehydrateRetryMs = 200;
// Conversion refused for a hard or symbolic link.
constexpr int kNotReparsable = 396;
constexpr int kLinkNotPlaceholder = 4393;

int Low16(HRESULT hr) {
    return static_cast<int>(hr & 0xFFFF);
}

bool ViewRecordPinned(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_PINNED);
}

} // namespace

void CTelvaSession::AddConvertFileInDB(const CString& strPath, BOOL bIsDir, LONGLONG flags) {
    if (!m_ConvertFileDB.bInUse || !m_pConvertFileTable || strPath.IsEmpty() || !HasRequest(flags)) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::AddConvertFileInDB ignore(%s) bIsDir(%d)(flag=%lld)(m_bUseConvertFileDB=%d)",
            strPath, bIsDir, flags, m_ConvertFileDB.bInUse);
        return;
    }
    ConvertFileRecord record;
    record.Path = strPath;
    record.IsDir = bIsDir;
    record.TriggerAction = (flags & kPinBit)             ? kPinBit
                           : (flags & kMakeAvailableBit) ? kMakeAvailableBit
                                                         : kFreeUpBit;
    Lock();
    const LONGLONG id = m_pConvertFileTable->InsertDataAtTail(&record);
    Unlock();
    if (id == -1)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AddConvertFileInDB InsertDataAtTail failed(%s)(IsDir=%d)(flag=%lld)",
                  strPath, bIsDir, flags);
    else
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::AddConvertFileInDB InsertDataAtTail (%s)(IsDir=%d)(flag=%lld)", strPath,
                  bIsDir, flags);
}

void CTelvaSession::RequestScanAfterPinChange() {
    m_bNeedScan = 1;
    if (m_dwSessionErrorCode == 5) {
        Lock();
        m_dwSessionErrorCode = 0;
        Unlock();
    }
}

void CTelvaSession::SyncFileWithFlag(const std::vector<CString>& paths, LONGLONG flags) {
    if (!VGetCloudFileBinder() || paths.empty() || !HasRequest(flags))
        return;
    const CString nasFolder(m_DestPathInfo.szPath);
    CString lastHandled;
    for (const CString& path : paths) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!TelvaUtils::GetFileAttributesExLong(path, &data))
            continue;
        IncrementStartedCount();
        const BOOL isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
        if (m_ConvertFileDB.bInUse && m_pConvertFileTable) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::SyncFileWithFlag DeleteRecordByInfo(%s)(%d)", path,
                      isDir);
            Lock();
            m_pConvertFileTable->DeleteRecordByPath(path, isDir, nullptr);
            Unlock();
        }

        if (isDir) {
            DWORD pin = 0, inSync = 0;
            if (flags & kPinBit)
                TelvaUtils::SetPinState(kPinPinned, path);
            else if (TelvaUtils::GetPlaceholderState(&pin, &inSync, path) && pin == kPinPinned)
                TelvaUtils::SetPinState(kPinUnspecified, path);
            RefreshOverlayIcon(0, path);
            lastHandled = path;
            RequestScanAfterPinChange();
            QueueFolderFreeUpSpace(path, flags);
            UpdateStatus(TRUE);
            continue;
        }

        DWORD pin = 0, inSync = 0;
        if (!TelvaUtils::GetPlaceholderState(&pin, &inSync, path)) {
            FetchAfterPinRequest(path, flags, lastHandled);
            continue;
        }
        const bool office = TelvaUtils::IsOfficeFile(path) != 0;
        const CString viewPath = office ? MapLocalToView(path, FALSE) : CString();
        const DWORD viewAttributes = office ? GetFileAttributesW(viewPath) : INVALID_FILE_ATTRIBUTES;

        if (flags & kFreeUpBit) {
            if (pin == kPinUnpinned || pin == kPinExcluded)
                continue;
            bool done = false, dehydrated = false;
            if (!inSync) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::SyncFileWithFlag(%s) Skipped(%s) eInSyncState(%d)", nasFolder,
                          path, inSync);
            } else if (!MirrorEntryPresent(path)) {
                // Without the NAS mirror's entry nothing proves the data is on the NAS.
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::SyncFileWithFlag(%s) vcDehydratePlaceholder Skipped(%s)",
                          nasFolder, path);
            } else {
                done = FreeUpFileSpace(path, &dehydrated);
                if (office && dehydrated && ViewRecordPinned(viewAttributes)) {
                    TELVA_LOG(
                        TELVA_LOG_INFO,
                        L"CTelvaSession::SyncFileWithFlag(%s)SetFileAttributes^ FILE_ATTRIBUTE_PINNED(%s)",
                        nasFolder, path);
                    SetFileAttributesW(viewPath, viewAttributes & ~FILE_ATTRIBUTE_PINNED);
                }
                RefreshOverlayIcon(0, path);
                lastHandled = path;
            }
            if (!done)
                DeferFreeUpSpace(path);
            continue;
        }

        if ((flags & kPinBit) && pin == kPinUnspecified) {
            const int result = TelvaUtils::SetPinState(kPinPinned, path);
            if (result != 0) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::SyncFileWithFlag(%s) vcSetPinStateByPath(VCF_PIN_STATE_PINNED) "
                          L"failed(%s)(%d)",
                          nasFolder, path, result);
            } else if (office && viewAttributes != INVALID_FILE_ATTRIBUTES) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::SyncFileWithFlag(%s)SetFileAttributes|FILE_ATTRIBUTE_PINNED(%s)",
                          nasFolder, path);
                SetFileAttributesW(viewPath, viewAttributes | FILE_ATTRIBUTE_PINNED);
            }
            RefreshOverlayIcon(0, path);
            lastHandled = path;
            continue;
        }
        if ((flags & kMakeAvailableBit) && !(flags & kPinBit) && pin == kPinPinned) {
            const HRESULT hr = vcf::SetPinStateByPath(path, kPinUnspecified);
            if (hr != S_OK)
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaSession::SyncFileWithFlag(%s) vcSetPinStateByPath(VCF_PIN_STATE_UNSPECIFIED) "
                    L"failed(%s)(%d)",
                    nasFolder, path, Low16(hr));
            else if (office && ViewRecordPinned(viewAttributes))
                SetFileAttributesW(viewPath, viewAttributes & ~FILE_ATTRIBUTE_PINNED);
            RefreshOverlayIcon(0, path);
            lastHandled = path;
            continue;
        }
        // Keep on device or make available for a file whose data is not here: fetch it.
        FetchAfterPinRequest(path, flags, lastHandled);
    }
    if (!lastHandled.IsEmpty())
        RefreshOverlayIcon(1, TelvaUtils::GetParentPath(lastHandled, L'\\'));
}

BOOL CTelvaSession::MirrorEntryPresent(const CString& localPath) {
    if (!m_DestCachePathInfo.szPath[0])
        return FALSE;
    const CString mirror =
        TranslateBackDir(localPath, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                         CString(m_DestCachePathInfo.szPath), m_DestCachePathInfo.hConnection, 0);
    if (mirror.IsEmpty())
        return FALSE;
    BOOL present = FALSE;
    return NorbIsPathPresent(m_DestCachePathInfo.hConnection, m_DestCachePathInfo.nPathType, mirror, FALSE,
                             FALSE, L"", &m_bExit, &present) == 0 &&
           present;
}

BOOL CTelvaSession::FreeUpFileSpace(const CString& path, bool* dehydrated) {
    const CString nasFolder(m_DestPathInfo.szPath);
    *dehydrated = false;
    const int pinned = TelvaUtils::SetPinState(kPinUnpinned, path);
    if (pinned != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SyncFileWithFlag(%s) vcSetPinState failed(%s)(%d)",
                  nasFolder, path, pinned);
    for (int attempt = 0; attempt < kDehydrateTries && !m_bExit; ++attempt) {
        const HRESULT hr = vcf::DehydratePlaceholder(path);
        if (hr == S_OK) {
            *dehydrated = true;
            FreedUp(path);
            return TRUE;
        }
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::SyncFileWithFlag(%s) vcDehydratePlaceholder failed(%s)(%x)(%d)", nasFolder,
                  path, hr, Low16(hr));
        if (Low16(hr) == ERROR_DISK_FULL)
            return ReplaceByEmptyPlaceholder(path);
        Sleep(kDehydrateRetryMs);
    }
    return FALSE;
}

BOOL CTelvaSession::ReplaceByEmptyPlaceholder(const CString& path) {
    const CString nasFolder(m_DestPathInfo.szPath);
    // No room to dehydrate in place: a new placeholder made beside the data takes its name.
    const CString temp =
        TelvaUtils::GenerateRandomTelvaCloudFile(CString(m_MonitoredPathInfo.szMarkerPath), path);
    if (temp.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::SyncFileWithFlag(%s) GenerateRandomTelvaCloudFile failed(%s)", nasFolder,
                  path);
        return FALSE;
    }
    if (MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) {
        TelvaUtils::SetPinState(kPinUnpinned, path);
        FreedUp(path);
        return TRUE;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SyncFileWithFlag(%s) MoveFileEx(%s) failed(%d)", nasFolder,
              temp, GetLastError());
    NorbDeleteFileByPath(nullptr, temp, TRUE, nullptr, nullptr);
    vcf::SetErrorStatus(path, L"Error", m_bCloudErrorTypeVersion);
    vcf::SetInSyncStateByPath(path, 1);
    return FALSE;
}

void CTelvaSession::FreedUp(const CString& path) {
    if (m_pMainDlg)
        m_pMainDlg->AddFileUpdateRecord(this, path, L"", 12, 1, 0, nullptr);
    vcf::SetInSyncStateByPath(path, 1);
}

void CTelvaSession::DeferFreeUpSpace(const CString& path) {
    if (!m_ConvertFileDB.bInUse || !m_pConvertFileTable)
        return;
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CTelvaSession::SyncFileWithFlag(%s) AddConvertFileInDB(%s) NORB_CONVERT_TO_CLOUD_FILE",
              CString(m_DestPathInfo.szPath), path);
    AddConvertFileInDB(path, FALSE, kFreeUpBit);
}

void CTelvaSession::FetchAfterPinRequest(const CString& path, LONGLONG flags, CString& lastHandled) {
    RequestScanAfterPinChange();
    if (CheckStopAction(FALSE)) {
        vcf::SetInSyncStateByPath(path, 0);
        lastHandled = path;
        AddConvertFileInDB(path, FALSE, flags);
        return;
    }
    const CString nasPath = TranslateBackDir(path, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                             CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    const CString mirrorPath =
        m_DestCachePathInfo.szPath[0]
            ? TranslateBackDir(path, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                               CString(m_DestCachePathInfo.szPath), m_DestCachePathInfo.hConnection, 0)
            : CString();
    vcf::SetInSyncStateByPath(path, 1);
    if (!QueuePinnedDownload(nasPath, mirrorPath, flags))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SyncFileWithFlag(%s) AddSyncAction failed(%s)",
                  CString(m_DestPathInfo.szPath), nasPath);
    UpdateStatus(TRUE);
}

BOOL CTelvaSession::QueuePinnedDownload(const CString& nasPath, const CString& mirrorPath, LONGLONG flags) {
    if (nasPath.IsEmpty())
        return FALSE;
    // The pin bits ride with the download, so the file is pinned or left unpinned once its data is here.
    SyncPathInfo* mirror = mirrorPath.IsEmpty() ? nullptr : &m_DestCachePathInfo;
    return AddSyncAction(nasPath, L"", mirrorPath, L"", FALSE, TRUE, FILE_ACTION_MODIFIED, 2, &m_DestPathInfo,
                         &m_ViewPathInfo, &m_MonitoredPathInfo, mirror, nullptr, FALSE, FALSE, -1, L"",
                         flags) == 1;
}

BOOL CTelvaSession::QueueFolderFreeUpSpace(const CString& folder, LONGLONG flags) {
    // What the folder holds is converted or fetched by the scan the free-up-space thread
    // queues; the request is kept in the conversion table until then.
    return AddFreeUpSpaceAction(folder, TRUE, 1, 0, 0, 0, 0, &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo,
                                nullptr, &m_DestCachePathInfo, 0, 0, &m_FreeUpSpaceActQue, 1, 0, 0, 0, flags, TRUE);
}

int CTelvaSession::CheckWaitSetPinFile() {
    if (!VGetCloudFileBinder())
        return 0;
    Lock();
    if (m_WaitSetPinFiles.empty() || m_bExit) {
        Unlock();
        return 0;
    }
    const CString nasFolder(m_DestPathInfo.szPath);
    const int rootLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    for (size_t i = m_WaitSetPinFiles.size(); i-- > 0;) {
        const CString path = m_WaitSetPinFiles[i];
        auto drop = [&] {
            m_WaitSetPinFiles.erase(m_WaitSetPinFiles.begin() + static_cast<std::ptrdiff_t>(i));
        };
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!TelvaUtils::GetFileAttributesExLong(path, &data)) {
            drop();
            continue;
        }
        const BOOL isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
        CString syncing =
            TranslateBackDir(path, rootLength, m_strSynchronizingMarkerPath, m_ViewPathInfo.hConnection, 0);
        if (!isDir)
            syncing += L".file";
        BOOL present = FALSE;
        if (syncing.IsEmpty() ||
            NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, syncing, isDir, FALSE, L"", &m_bExit,
                              &present) != 0 ||
            present) {
            // Still being synchronized: the end of that transfer marks the file.
            drop();
            continue;
        }
        const HRESULT hr = vcf::SetInSyncStateByPath(path, 1);
        if (hr == S_OK) {
            drop();
            continue;
        }
        const int code = Low16(hr);
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            drop();
            continue;
        }
        if (code == ERROR_ACCESS_DENIED || code == 802) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CheckWaitSetPinFile(%s) vcSetInSyncStateByPath(hr=%x) (%s) Removed",
                      nasFolder, hr, path);
            drop();
            continue;
        }
        DWORD pin = 0, inSync = 0;
        if (TelvaUtils::GetPlaceholderState(&pin, &inSync, path))
            continue; // a placeholder already: tried again on the next pass
        const int converted = TelvaUtils::ConvertToCloudFile(isDir, kPinUnspecified, path);
        if (converted == 0) {
            vcf::SetInSyncStateByPath(path, 1);
            drop();
        } else if (converted == kNotReparsable || converted == kLinkNotPlaceholder) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaSession::CheckWaitSetPinFile(%s) ConvertToCloudFile(hardlink/softlink) (%s)(%d)",
                nasFolder, path, converted);
            drop();
        }
    }
    Unlock();
    return 0;
}
