// The intake of local changes: every change the change monitor reads from the pair's local
// folder is offered here, one at a time and in the order the system reported them, on the
// monitor's parser thread. The intake drops what must not travel (filtered names, the
// program's own marker folder, changes that running jobs make), pairs the two halves of a
// rename, sees through the renames of a safe-save, gives the action its context of
// destination, cache and view paths, makes the smart-delete decision and marks the path
// as synchronizing. It never queues anything itself.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "CloudFileApi.h"
#include "Norb.h"
#include "VCloudFileBinder.h"
#include "Win32.h"

#include <algorithm>
#include <memory>

using namespace sessionpath;

namespace {

// The user message that asks the controller to show the smart-delete warning.
constexpr UINT kSmartDeleteWarning = WM_USER + 1520;

bool IsCloudBindingLoaded() {
    const VCloudFileBinder* binder = VGetCloudFileBinder();
    return binder && binder->IsLoaded();
}

bool ContainsExactly(const std::vector<CString>& list, const CString& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

} // namespace

BOOL OnMonitorResolveAction(ISessionService* session, CFileAction* action) {
    CTelvaSession* owner = static_cast<CTelvaSession*>(session);
    return owner && action ? owner->MonitorResolveAction(action) : FALSE;
}

int CTelvaSession::GetSyncModeType() {
    if (m_bUseSpaceSaving && IsCloudBindingLoaded())
        return 1;
    return m_pConnection ? m_pConnection->GetSyncModeType() : 1;
}

int CTelvaSession::IsDirectoryPath(const CString& path, int* isDir) {
    if (path.IsEmpty() || !isDir)
        return ERROR_INVALID_PARAMETER;
    BOOL directory = FALSE;
    int result = TelvaUtils::GetDirectoryFlag(path, &directory);
    if (result == 0) {
        *isDir = directory;
        return 0;
    }
    // Gone locally: the mirrors still know what the path was.
    const int rootLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath));
    if (m_bUseDestCache) {
        const CString cache = TranslateBackDir(path, rootLength, CString(m_DestCachePathInfo.szConnectPath),
                                               m_DestCachePathInfo.hConnection, 0);
        result = TelvaUtils::GetDirectoryFlag(cache, &directory);
    } else {
        const CString nas = TranslateBackDir(path, rootLength, CString(m_DestPathInfo.szConnectPath),
                                             m_DestPathInfo.hConnection, 0);
        result = NorbIsPathDirectory(m_DestPathInfo.hConnection, 1, nas, FALSE, m_strSlaveID, &m_bExit,
                                     &directory);
    }
    if (result == 0)
        *isDir = directory;
    return result;
}

BOOL CTelvaSession::IsPathInLocalFolder(const CString& path) {
    const CString root(m_MonitoredPathInfo.szConnectPath);
    if (path.IsEmpty() || root.IsEmpty())
        return FALSE;
    if (root.GetLength() > 2 && (root[1] != L':' || root[2] != L'\\'))
        return FALSE;
    CString candidate = path;
    BOOL directory = FALSE;
    if (TelvaUtils::GetDirectoryFlag(candidate, &directory) == 0 && directory)
        candidate = WithTrailing(candidate, L'\\');
    return PrefixNoCase(candidate, WithTrailing(root, L'\\')) ? TRUE : FALSE;
}

void CTelvaSession::AddPostProcessPath(std::vector<CString>& list, const CString& path) {
    Lock();
    if (!ContainsExactly(list, path)) {
        list.push_back(path);
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorResolveAction(%s): Add post process(%s)(%d)",
                  GetSessionName(), path, static_cast<int>(list.size()));
    }
    Unlock();
}

void CTelvaSession::ApplySafeSavePin(CFileAction* action) {
    // The workbook an Office program saved over keeps the pin it had before the save.
    if (action->Action == FILE_ACTION_RENAMED_NEW_NAME && m_bUseSpaceSaving) {
        DWORD pin = 0;
        if (!(TelvaUtils::GetPlaceholderState(&pin, nullptr, action->FileName) &&
              pin == VCF_PIN_STATE_PINNED))
            TelvaUtils::SetPinState(VCF_PIN_STATE_PINNED, action->FileName);
        AddPostProcessPath(m_MSPinnedFilePathList, action->FileName);
    }
    m_strPinAfterSafeSave.Empty();
}

BOOL CTelvaSession::IsFilteredLocalPath(const CString& path, int attrResult, BOOL isDir,
                                        BOOL allowVanishedTmp) {
    if (!m_pConnection)
        return FALSE;
    if (attrResult == 0) {
        if (isDir)
            return m_pConnection->IsExcludedLocalFolder(this, path, m_strLocalRootPath);
        return m_pConnection->IsExcludedLocalFolder(this, ParentOf(path, L'\\'), m_strLocalRootPath) ||
               m_pConnection->IsIgnoredLocalName(this, path);
    }
    const BOOL filtered = m_pConnection->IsIgnoredLocalName(this, path) ||
                          m_pConnection->IsExcludedLocalFolder(this, path, m_strLocalRootPath);
    // The temporary file of an Excel save that vanished is the workbook's old content.
    if (filtered && allowVanishedTmp && EndsWithNoCase(path, L".tmp"))
        return FALSE;
    return filtered;
}

void CTelvaSession::HandleFilteredSpaceSaving(CFileAction* action) {
    const CString& path = action->FileName;
    if (action->Action == FILE_ACTION_REMOVED) {
        if (!TelvaUtils::IsWordFile(path))
            return;
        const CString leaf = TelvaUtils::GetLeafName(path, L'\\');
        if (leaf.Left(2) != L"~$")
            return;
        // Word's owner file went: the documents it stood for are in sync again.
        const CString parent = ParentOf(path, L'\\');
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(parent + L"\\*" + leaf.Mid(2), &found);
        if (search == INVALID_HANDLE_VALUE)
            return;
        for (int guard = 0; guard < 100000; ++guard) {
            const CString hit = JoinPath(parent, L'\\', found.cFileName);
            BOOL held = FALSE;
            NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, MapLocalToView(hit, FALSE), FALSE, FALSE, L"",
                              nullptr, &held);
            DWORD pin = 0;
            if (!held && TelvaUtils::GetPlaceholderState(&pin, nullptr, hit) &&
                pin == VCF_PIN_STATE_UNSPECIFIED)
                vcf::SetInSyncStateByPath(hit, 1);
            if (!FindNextFileW(search, &found))
                break;
        }
        FindClose(search);
        return;
    }
    DWORD pin = 0;
    const bool placeholder = TelvaUtils::GetPlaceholderState(&pin, nullptr, path);
    if (placeholder && pin == VCF_PIN_STATE_UNPINNED && action->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::MonitorResolveAction(%s): FILE_ACTION_RENAMED_NEW_NAME not skip cloud file(%s)",
            GetSessionName(), path);
        return;
    }
    // A filtered item stays on the PC: it is shown in sync and kept out of the cloud.
    BOOL isDir = FALSE;
    if (TelvaUtils::GetDirectoryFlag(path, &isDir) != 0)
        return;
    if (!placeholder)
        TelvaUtils::ConvertToCloudFile(isDir, VCF_PIN_STATE_UNSPECIFIED, path);
    vcf::SetInSyncStateByPath(path, 1);
    TelvaUtils::SetPinState(VCF_PIN_STATE_EXCLUDED, path);
}

BOOL CTelvaSession::IsSelfMadeChange(CFileAction* action, int attrResult, BOOL isDir) {
    const DWORD code = action->Action;
    if (code == FILE_ACTION_REMOVED && IsOwnFolderRemovalReport(action->FileName))
        return TRUE;
    if (!(attrResult == 0 && isDir)) {
        if (FindProcessFileInList(action->FileName, static_cast<int>(code)))
            return TRUE;
        if (m_bUseSpaceSaving && code == FILE_ACTION_REMOVED) {
            BOOL present = FALSE;
            if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, 2, action->FileName, FALSE, FALSE, L"",
                                  &m_bExit, &present) == 0 &&
                present && FindProcessFileInList(action->FileName, FILE_ACTION_ADDED))
                return TRUE;
        }
    }
    return FindProcessFolderInList(WithTrailing(action->FileName, L'\\'), static_cast<int>(code),
                                   attrResult == 0 && isDir);
}

BOOL CTelvaSession::IsSmartModePath(const CString& path, BOOL* equalsFolderEntry) {
    *equalsFolderEntry = FALSE;
    BOOL inList = GetSyncModeType() == 2;
    for (const CString& entry : m_SmartDeleteFolderList) {
        if (WithoutTrailing(entry, L'\\').CompareNoCase(path) == 0)
            *equalsFolderEntry = TRUE;
        if (IsAtOrBelow(path, entry, L'\\'))
            inList = TRUE;
    }
    if (!inList)
        return FALSE;
    for (const CString& entry : m_SmartDeleteExcludeList)
        if (IsAtOrBelow(path, entry, L'\\'))
            return FALSE;
    return TRUE;
}

void CTelvaSession::FillActionContext(CFileAction* action, CActionContext* context, BOOL oldNameValid) {
    context->pSrcPathInfo = GetPathInfoSlot(&m_MonitoredPathInfo);
    context->pViewPathInfo = GetPathInfoSlot(&m_ViewPathInfo);
    context->pDestPathInfo = GetPathInfoSlot(&m_DestPathInfo);
    context->pDestCachePathInfo =
        m_bUseDestCache ? GetPathInfoSlot(&m_DestCachePathInfo) : SYNC_PATH_SLOT_NONE;
    context->IsDuringRestore = 0;
    context->UpdateView = m_bUpdateView;
    context->UseDestCache = m_bUseDestCache;
    context->IsSyncAction = 0;
    context->SyncType = 1;
    const int rootLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath));
    auto mapInto = [&](const CString& path, const SyncPathInfo& tree, CStringArray& into) {
        const CString mapped =
            TranslateBackDir(path, rootLength, CString(tree.szConnectPath), tree.hConnection, 0);
        if (!mapped.IsEmpty())
            into.Add(mapped);
    };
    mapInto(action->FileName, m_DestPathInfo, context->AryDestination);
    if (m_bUseDestCache)
        mapInto(action->FileName, m_DestCachePathInfo, context->AryDestCache);
    if (oldNameValid) {
        mapInto(action->OldFileName, m_DestPathInfo, context->AryOldDest);
        if (m_bUseDestCache)
            mapInto(action->OldFileName, m_DestCachePathInfo, context->AryOldDestCache);
    }
}

void CTelvaSession::ArchiveLocalRemoval(CFileAction* action, const CString& viewPath,
                                        const NorbViewFileInfo* nasInfo, BOOL equalsFolderEntry) {
    const WCHAR viewSep = m_ViewPathInfo.wPathSymbol ? m_ViewPathInfo.wPathSymbol : L'\\';
    const BOOL isDir = action->IsDir;
    const DWORD decision = action->ArchiveDecision;
    if (isDir && decision == 2) {
        RemoveArchivePath(action->FileName, &m_MonitoredPathInfo, TRUE);
        return;
    }
    m_strIgnoreNextModify = ParentOf(action->FileName, L'\\');
    const CString entry =
        isDir ? JoinPath(JoinPath(viewPath, viewSep, L".telva"), viewSep, L".archivefolder") : viewPath;
    if (decision == 1)
        UpdateView(&m_ViewPathInfo, entry, m_strArchivePath, FILE_ACTION_ADDED, FALSE, FALSE, nasInfo,
                   NORB_VIEW_TIME | NORB_VIEW_SIZE);
    else
        UpdateView(&m_ViewPathInfo, entry, m_strArchivePath, FILE_ACTION_REMOVED, FALSE);
    // A listed smart-delete folder that is itself archived is no longer a listed folder.
    (void)equalsFolderEntry;
    if (decision == 1 && isDir) {
        const CString path = WithoutTrailing(action->FileName, L'\\');
        TelvaUtils::IsPathRelatedToList(path, &m_SmartDeleteFolderList, TRUE, TRUE, FALSE, TRUE);
        TelvaUtils::IsPathRelatedToList(path, &m_SmartDeleteExcludeList, TRUE, TRUE, FALSE, TRUE);
    }
}

BOOL CTelvaSession::MarkNewPathInView(CFileAction* action, CActionContext* context, int attrResult,
                                      BOOL isDir) {
    int directory = isDir;
    if (attrResult != 0 && IsDirectoryPath(action->FileName, &directory) != 0)
        return FALSE;
    action->IsDir = directory;
    const CString viewPath = MapLocalToView(action->FileName, directory);
    if (viewPath.IsEmpty())
        return FALSE;
    const DWORD code = action->Action;
    const CString path = WithoutTrailing(action->FileName, L'\\');
    BOOL equalsFolderEntry = FALSE;
    const BOOL smart = IsSmartModePath(path, &equalsFolderEntry);
    if (smart) {
        TELVA_LOG(TELVA_LOG_INFO, L"OnMonitorResolveAction::SmartMode");
        action->IsSmartMode = 1;
    }
    auto nasInfo = std::make_unique<NorbViewFileInfo>();
    if (code == FILE_ACTION_REMOVED) {
        BOOL present = FALSE;
        const int asked = NorbIsPathPresent(m_MonitoredPathInfo.hConnection, 2, action->FileName, directory,
                                            FALSE, L"", &m_bExit, &present);
        if (asked == 0 && !present) {
            bool archive = true;
            if (smart) {
                // Only what the NAS still holds can be kept there.
                archive = false;
                HANDLE nas = nullptr;
                auto info = std::make_unique<NorbFileInfo>();
                const CString nasPath =
                    context && context->AryDestination.GetSize() > 0 ? context->AryDestination[0] : CString();
                const int opened = nasPath.IsEmpty()
                                       ? ERROR_PATH_NOT_FOUND
                                       : NorbOpenFile3(nasPath, m_DestPathInfo.nPathType, GENERIC_READ, 7,
                                                       OPEN_EXISTING, 0, m_DestPathInfo.hConnection,
                                                       directory, NORB_INFO_SIZE | NORB_INFO_TIMES, FALSE,
                                                       m_strSlaveID, 0, 0, &m_bExit, info.get(), &nas);
                if (opened == 0) {
                    nasInfo->llFileSize = info->llFileSize;
                    nasInfo->ftLastWriteTime = info->ftLastWriteTime;
                    NorbCloseFile(&nas);
                    archive = true;
                } else if (opened != ERROR_FILE_NOT_FOUND && opened != ERROR_PATH_NOT_FOUND) {
                    // Only a NAS that answers the copy is gone lets the removal travel: a
                    // request that failed must not turn a smart delete into a deletion on the
                    // NAS. The view's record of the file stands for the copy the pair last saw.
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"OnMonitorResolveAction::SmartMode NorbOpenFile3 failed(%s)(%d)", nasPath,
                              opened);
                    NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, 2, viewPath,
                                              NORB_VIEW_SIZE | NORB_VIEW_TIME, FALSE, nasInfo.get());
                    archive = true;
                }
            }
            if (archive) {
                action->ArchiveDecision = 1;
                TELVA_LOG(TELVA_LOG_INFO,
                          L"OnMonitorResolveAction::SmartMode(FILE_ACTION_REMOVED)(Add to Archive)");
            }
            if (smart && !m_bUseSpaceSaving) {
                BOOL viewHolds = FALSE;
                NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, viewPath, directory, FALSE, L"", nullptr,
                                  &viewHolds);
                BOOL cacheHolds = TRUE;
                if (m_bUseDestCache && context && context->AryDestCache.GetSize() > 0)
                    NorbIsPathPresent(m_DestCachePathInfo.hConnection, 2, context->AryDestCache[0], directory,
                                      FALSE, L"", nullptr, &cacheHolds);
                if (viewHolds && cacheHolds && m_pMainDlg && m_pMainDlg->IsShowSmartWarning())
                    m_pMainDlg->PostMainMessage(kSmartDeleteWarning, 0, 0);
            }
        } else if (asked == 0 && present && !smart) {
            action->ArchiveDecision = 2;
            TELVA_LOG(TELVA_LOG_DETAIL,
                      L"OnMonitorResolveAction::SmartMode(!FILE_ACTION_REMOVED)(Remove from Archive)");
        }
    }
    // Outside smart mode a removal whose path came back can only be taken out of the
    // archive; in smart mode either decision changes it.
    if ((smart && action->ArchiveDecision == 1) || action->ArchiveDecision == 2)
        ArchiveLocalRemoval(action, viewPath, nasInfo.get(), equalsFolderEntry);
    if (!smart && code == FILE_ACTION_REMOVED && GetSyncModeType() == 2)
        m_SmartDeleteExcludeList.erase(
            std::remove_if(
                m_SmartDeleteExcludeList.begin(), m_SmartDeleteExcludeList.end(),
                [&](const CString& entry) { return WithoutTrailing(entry, L'\\').CompareNoCase(path) == 0; }),
            m_SmartDeleteExcludeList.end());
    if (context)
        context->AryView.Add(viewPath);
    if (!(code == FILE_ACTION_MODIFIED && directory)) {
        UpdateView(&m_ViewPathInfo, viewPath, m_strSynchronizingMarkerPath, FILE_ACTION_ADDED, directory);
        action->IsViewMarked = 1;
    }
    return TRUE;
}

void CTelvaSession::MarkOldPathInView(CFileAction* action, CActionContext* context, BOOL newTestFailed) {
    int directory = 0;
    if (IsDirectoryPath(action->OldFileName, &directory) != 0) {
        if (newTestFailed)
            return;
        directory = action->IsDir; // a rename keeps the kind of the item
    }
    const CString oldView = MapLocalToView(action->OldFileName, directory);
    if (oldView.IsEmpty())
        return;
    if (context)
        context->AryOldView.Add(oldView);
    if (m_bUseSpaceSaving && m_bSyncRootConnected) {
        for (const CString* root : {&m_strErrorIgnoreMarkerPath, &m_strErrorMarkerPath}) {
            const CString marked =
                TranslateBackDir(oldView, static_cast<int>(wcslen(m_ViewPathInfo.szConnectPath)), *root,
                                 m_ViewPathInfo.hConnection, 0);
            BOOL present = FALSE;
            if (NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, marked, directory, FALSE, L"", nullptr,
                                  &present) == 0 &&
                present) {
                if (!TelvaUtils::GetPlaceholderState(nullptr, nullptr, action->FileName))
                    TelvaUtils::ConvertToCloudFile(directory, VCF_PIN_STATE_UNSPECIFIED, action->FileName);
                vcf::RemoveErrorStatus(action->FileName, static_cast<DWORD>(m_hSyncRootConnection));
            }
        }
    }
    for (const CString* root :
         {&m_strSynchronizingMarkerPath, &m_strErrorMarkerPath, &m_strErrorIgnoreMarkerPath})
        UpdateView(&m_ViewPathInfo, oldView, *root, FILE_ACTION_REMOVED, directory);
}

BOOL CTelvaSession::MonitorResolveAction(CFileAction* action) {
    m_bInResolve = 1;
    const BOOL allowVanishedTmp = m_bAllowVanishedTmpOnce;
    m_bAllowVanishedTmpOnce = 0;
    auto drop = [this] {
        m_bInResolve = 0;
        return FALSE;
    };
    if (m_bExit)
        return drop();
    if (!action || action->FileName.IsEmpty())
        return drop();
    // Whatever becomes of the report, filtered or the pair's own: an item made at a path the
    // pair removed a folder from makes the removal of what is there now the user's.
    if (action->Action == FILE_ACTION_ADDED || action->Action == FILE_ACTION_RENAMED_NEW_NAME)
        NoteLocalPathMade(action->FileName);
    else if (action->Action == FILE_ACTION_REMOVED)
        NoteLocalPathRemoved(action->FileName);

    if (!m_strPinAfterSafeSave.IsEmpty() && m_strPinAfterSafeSave.CompareNoCase(action->FileName) == 0)
        ApplySafeSavePin(action);

    BOOL isDir = FALSE;
    const int attrResult = TelvaUtils::GetDirectoryFlag(action->FileName, &isDir);
    BOOL filtered = IsFilteredLocalPath(action->FileName, attrResult, isDir, allowVanishedTmp);
    if (filtered && IsCloudBindingLoaded() && m_bSyncRootConnected && m_bUseSpaceSaving) {
        HandleFilteredSpaceSaving(action);
        DWORD pin = 0;
        if (action->Action == FILE_ACTION_RENAMED_NEW_NAME &&
            TelvaUtils::GetPlaceholderState(&pin, nullptr, action->FileName) && pin == VCF_PIN_STATE_UNPINNED)
            filtered = FALSE;
    }
    const CString marker(m_MonitoredPathInfo.szMarkerPath);
    if (PrefixNoCase(action->FileName, marker))
        filtered = TRUE;

    if (filtered) {
        switch (action->Action) {
        case FILE_ACTION_RENAMED_OLD_NAME:
            m_strRenameOldName.Empty();
            return drop();
        case FILE_ACTION_RENAMED_NEW_NAME:
            break;
        default:
            return drop();
        }
        if (m_strRenameOldName.IsEmpty() || PrefixNoCase(m_strRenameOldName, marker)) {
            m_strRenameOldName.Empty();
            return drop();
        }
        // A kept file renamed to a filtered name is gone as far as the NAS is concerned.
        const CString oldName = m_strRenameOldName;
        const CString newName = action->FileName;
        if (TelvaUtils::IsOfficeFile(oldName)) {
            if (m_bUseSpaceSaving) {
                auto pinned = [](DWORD attributes) {
                    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_PINNED) &&
                           !(attributes & FILE_ATTRIBUTE_UNPINNED);
                };
                if (pinned(GetFileAttributesW(newName)) ||
                    pinned(GetFileAttributesW(MapLocalToView(oldName, FALSE))))
                    m_strPinAfterSafeSave = oldName;
            }
            Lock();
            const bool busy = m_mapProcessingFile.count(std::wstring(oldName.GetString())) != 0;
            Unlock();
            if (!busy)
                AddPostProcessPath(m_PostProcessProcessingPaths, oldName);
        }
        action->Action = FILE_ACTION_REMOVED;
        action->FileName = oldName;
        m_strRenameOldName.Empty();
        // The rename is consumed: a later rename-new-name event has no old name.
        m_nLastRenameStep = FILE_ACTION_RENAMED_NEW_NAME;
        m_bRenameOldNameValid = 0;
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::MonitorResolveAction(%s): filter out(%s)(%d)",
                  GetSessionName(), newName, FILE_ACTION_RENAMED_NEW_NAME);
    }

    if (IsSelfMadeChange(action, attrResult, isDir))
        return drop();

    if (!m_strIgnoreNextModify.IsEmpty()) {
        const bool swallow = action->Action == FILE_ACTION_MODIFIED &&
                             m_strIgnoreNextModify.CompareNoCase(action->FileName) == 0;
        m_strIgnoreNextModify.Empty();
        if (swallow)
            return drop();
    }

    BOOL oldNameValid = FALSE;
    if (action->Action == FILE_ACTION_RENAMED_OLD_NAME) {
        m_strRenameOldName = action->FileName;
        m_nLastRenameStep = FILE_ACTION_RENAMED_OLD_NAME;
        m_bRenameOldNameValid = 1;
        if (EndsWithNoCase(action->FileName, L".xlsx") || EndsWithNoCase(action->FileName, L".xls"))
            m_bAllowVanishedTmpOnce = 1;
        return drop();
    }
    if (action->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        if (m_nLastRenameStep == FILE_ACTION_RENAMED_OLD_NAME) {
            action->OldFileName = m_strRenameOldName;
            m_nLastRenameStep = FILE_ACTION_RENAMED_NEW_NAME;
        }
        if (!action->OldFileName.IsEmpty()) {
            if (IsPathInLocalFolder(action->OldFileName)) {
                oldNameValid = TRUE;
                m_bRenameOldNameValid = 1;
            } else {
                // Moved in from outside the pair: the old name means nothing on the NAS.
                m_bRenameOldNameValid = 0;
                action->OldFileName.Empty();
            }
        } else if (!m_bRenameOldNameValid) {
            action->Action = FILE_ACTION_ADDED;
        }
    }

    auto* context = new (std::nothrow) CActionContext;
    action->pContext = context;
    if (context)
        FillActionContext(action, context, oldNameValid);

    BOOL viewTouched = FALSE;
    if (m_bUpdateView)
        viewTouched = MarkNewPathInView(action, context, attrResult, isDir);
    if (oldNameValid && m_bUpdateView)
        MarkOldPathInView(action, context, attrResult != 0);

    if (viewTouched && !(m_bUseSpaceSaving && m_bSyncRootConnected))
        RefreshOverlayIcon(1, action->FileName);
    if (action->Action == FILE_ACTION_RENAMED_NEW_NAME)
        m_bRenameOldNameValid = 0;
    if (m_dwTrayIconType != 1)
        UpdateStatus(TRUE);
    m_bInResolve = 0;
    return TRUE;
}
