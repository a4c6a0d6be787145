// The destination cache: a local mirror of the NAS folder's structure, one folder for each
// NAS folder and one empty entry for each NAS file whose view record holds the NAS time and
// size. A folder whose listing was mirrored whole holds ".telva\.built"; every change that
// could leave a folder incomplete takes its marker away, so that the next build repairs it.
// Also the look-up of the tree a path lies in.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "ShellPaths.h"
#include "Win32.h"

#include <memory>

namespace {

constexpr DWORD kShareAll = 7;
// These two values equal GENERIC_READ and GENERIC_WRITE.
constexpr DWORD kReadAccess = 0x80000000;
constexpr DWORD kWriteAccess = 0x40000000;

// An empty prefix matches nothing; otherwise a root that is not set would claim each path put to
// it. The match need not end at a separator: "D:\Sync" is also a prefix of "D:\Sync2\a",
// "D:\Sync\" is not.
bool PrefixNoCase(const CString& text, LPCWSTR prefix) {
    const size_t n = wcslen(prefix);
    return n > 0 && static_cast<size_t>(text.GetLength()) >= n && _wcsnicmp(text.GetString(), prefix, n) == 0;
}

// "D:\c\docs" and "D:\c\docs\" both give "D:\c\docs\.telva\.built".
CString BuiltMarkerOf(const CString& folder, WCHAR separator) {
    CString marker = folder;
    if (marker.IsEmpty() || marker[marker.GetLength() - 1] != separator)
        marker += separator;
    marker += L".telva";
    marker += separator;
    marker += L".built";
    return marker;
}

// Results 2 and 3 of a deletion mean the item was already gone.
int DeletionResult(int result) {
    return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND ? 0 : result;
}

// The cached entry shows the NAS file already: its view record holds the NAS size and a
// time within 2 seconds of the NAS time. `exact` tells that the record holds the NAS size
// and time themselves and nothing else, which is all that writing the entry again leaves.
bool CacheShowsNasFile(HANDLE connection, int pathType, const CString& path, const NorbFileInfo& nas,
                       LONG* cancel, bool* exact = nullptr) {
    // Set before the first return, so the caller can read it whatever the answer is.
    if (exact)
        *exact = false;
    HANDLE entry = nullptr;
    if (NorbOpenFile4(path, pathType, kReadAccess, kShareAll, OPEN_EXISTING, 0, connection, FALSE, TRUE, L"",
                      cancel, &entry) != 0)
        return false;
    auto view = std::make_unique<NorbViewFileInfo>();
    DWORD held = 0;
    const bool same = NorbGetViewFileInfo(entry, NORB_VIEW_TIME | NORB_VIEW_SIZE, &held, view.get()) &&
                      view->llFileSize == nas.llFileSize &&
                      TelvaUtils::IsSameFileTime(view->ftLastWriteTime, nas.ftLastWriteTime);
    // A record one second off the NAS time is the same but not exact, and so is one that also
    // holds a device name. UpdateCache may leave out its write only for an exact one.
    if (same && exact)
        *exact = held == (NORB_VIEW_TIME | NORB_VIEW_SIZE) &&
                 view->ftLastWriteTime.dwLowDateTime == nas.ftLastWriteTime.dwLowDateTime &&
                 view->ftLastWriteTime.dwHighDateTime == nas.ftLastWriteTime.dwHighDateTime;
    NorbCloseFile(&entry);
    return same;
}

} // namespace

// Brings one cache entry into line with one change on the NAS. The steps run in a fixed order:
// names the cache cannot hold are refused, action -1 is served, the limits of a build are applied,
// and then the action is carried out. An action that is not -1, added or removed is treated as a
// rename and needs strOldDestCachePath. The result is 0 or an error code; adding a folder can also
// give 12 or -1.
int CTelvaSession::UpdateCache(const CString& strDestCachePath, const CString& strDestPath,
                               const NorbFileInfo* pNasFileInfo, const CString& strOldDestCachePath,
                               const CString& strOldDestPath, int nReserved, BOOL bIsDir, DWORD dwAction,
                               BOOL bDuringInit, BOOL bCreateFolderOnly, LONG* pStop,
                               const CString& strDeviceName, BOOL* pbProcessed) {
    (void)nReserved;
    const int action = static_cast<int>(dwAction);
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::UpdateCache(%s) "
              L"(strDestCachePath=%s)(strOldDestCachePath=%s)(bIsDir=%d)(dwAction=%d)"
              L"(bDuringInit=%d)",
              m_strNasRootPath, strDestCachePath, strOldDestCachePath, bIsDir, action, bDuringInit);
    if (strDestCachePath.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateCache(%s) ERROR_INVALID_PARAMETER (strDestCachePath=%s)"
                  L"(strOldDestCachePath=%s)(bIsDir=%d)(dwAction=%d)",
                  m_strNasRootPath, strDestCachePath, strOldDestCachePath, bIsDir, action);
        return ERROR_INVALID_PARAMETER;
    }

    // A NAS name made only of substitutes whose local form is the substitute form of a NAS
    // special-character name: the cache cannot hold both under one name.
    if (m_pConnection && m_pConnection->IsSpecialCharFileEnabled()) {
        const WCHAR localSep = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
        std::vector<CString> tested;
        if (!strDestPath.IsEmpty() && strDestPath.GetLength() > m_strNasRootPath.GetLength())
            tested.push_back(strDestPath);
        // The old name is tested just for a call that also brings an old cache path, as a rename
        // does. A path no longer than the root has no name below it to test.
        if (!strOldDestCachePath.IsEmpty() && !strOldDestPath.IsEmpty() &&
            strOldDestPath.GetLength() > m_strNasRootPath.GetLength())
            tested.push_back(strOldDestPath);
        for (const CString& nasPath : tested) {
            int substitutesOnly = 0;
            const CString leaf = TelvaUtils::GetLeafName(nasPath, L'/');
            if (!TelvaUtils::IsSpecialCharFile(TRUE, L'/', nasPath, CString(m_DestPathInfo.szPath), TRUE,
                                               &substitutesOnly) ||
                !substitutesOnly || leaf.IsEmpty())
                continue;
            const int nasRootLength = static_cast<int>(wcslen(m_DestPathInfo.szPath));
            const CString local =
                TranslateBackDir(nasPath, nasRootLength, CString(m_MonitoredPathInfo.szPath),
                                 m_MonitoredPathInfo.hConnection, 0);
            CString relative;
            // One less than the root's length keeps the separator in front: with root "C:\Sync\"
            // (8 characters), "C:\Sync\a\b" gives "\a\b".
            if (local.GetLength() > m_strLocalRootPath.GetLength())
                relative = local.Mid(m_strLocalRootPath.GetLength() - 1);
            // The folders above the item are tested as well, one level less at each turn, since a
            // clash in a parent's name shuts out what lies below it. The refusal comes before the
            // cache is touched.
            while (!relative.IsEmpty()) {
                if (TranslateSpecialCharPath(relative, localSep, nullptr)) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::UpdateCache(%s) ERROR_TOO_MANY_NAMES (strDestCachePath=%s)"
                              L"(strOldDestCachePath=%s)(bIsDir=%d)(dwAction=%d)",
                              m_strNasRootPath, strDestPath, strOldDestPath, bIsDir, action);
                    return ERROR_TOO_MANY_NAMES;
                }
                relative = TelvaUtils::GetParentPath(relative, localSep);
            }
        }
    }

    const SyncPathInfo& cache = m_DestCachePathInfo;
    const HANDLE connection = cache.hConnection;
    const int kind = cache.nPathType;
    const int cacheKind = cache.nScheme;
    const WCHAR sep = cache.wPathSymbol ? cache.wPathSymbol : L'\\';
    // True for a change reported after the build. The modes of a build create missing folders
    // first and do not report through pbProcessed.
    const bool changeMode = !bDuringInit && !bCreateFolderOnly;
    // The returned code and present are separate answers: a failed question leaves present FALSE,
    // so a caller must look at the code before it takes an item for missing.
    auto isPresent = [&](const CString& path, BOOL folder, BOOL& present) {
        present = FALSE;
        return NorbIsPathPresent(connection, kind, path, folder, TRUE, L"", nullptr, &present);
    };
    // Tells the caller that the cache already showed the change before this call did its part. It
    // therefore has to run before the write or deletion it speaks of. The step number goes into
    // the log and nowhere else.
    auto markProcessed = [&](int step, int loggedAction) {
        if (changeMode && pbProcessed) {
            *pbProcessed = 1;
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateCache(%s) ProcessedPath(%d)(%s) action(%d)",
                      m_strNasRootPath, step, strDestCachePath, loggedAction);
        }
    };

    // Takes back what the cache claims to know. A folder loses its built marker, so that it is
    // listed again; a file's entry is made anew by CREATE_ALWAYS, with no NAS time and size
    // written to it here.
    if (action == -1) {
        if (bIsDir) {
            const CString marker = BuiltMarkerOf(strDestCachePath, sep);
            const int result = DeletionResult(NorbDeleteFileByPath(connection, marker, TRUE, L"", nullptr));
            if (result != 0)
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaSession::UpdateCache(%s) NorbDeleteFileByPath failure (strDestCacheBuiltFile=%s)"
                    L"(dwAction=%d)(dwRet=%d)",
                    m_strNasRootPath, marker, action, result);
            return result;
        }
        HANDLE entry = nullptr;
        const int result = NorbOpenFile4(strDestCachePath, kind, 0, kShareAll, CREATE_ALWAYS, 0, connection,
                                         FALSE, TRUE, L"", nullptr, &entry);
        if (result != 0)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateCache(%s) NorbOpenFile4 failure (strDestCachePath=%s)(bIsDir=%d)"
                      L"(dwAction=%d)(dwRet=%d)",
                      m_strNasRootPath, strDestCachePath, 0, action, result);
        NorbCloseFile(&entry);
        return result;
    }

    if (!changeMode) {
        if (action != FILE_ACTION_REMOVED) {
            // The folder itself is wanted for a folder-only call, the parent for an item. It is
            // created only after a clear answer that it is missing; a failed question creates
            // nothing.
            const CString folder =
                bCreateFolderOnly ? strDestCachePath : TelvaUtils::GetParentPath(strDestCachePath, sep);
            BOOL present = FALSE;
            if (!folder.IsEmpty() && isPresent(folder, TRUE, present) == 0 && !present)
                TelvaUtils::CreateFolder(folder, 1, nullptr);
        }
        if (bCreateFolderOnly)
            return 0;
        // A file in a folder without its marker is passed over with success, because building that
        // folder will list the file anyway. An entry written now would stand in a listing that is
        // still incomplete.
        if (!bIsDir && !IsDestCacheFolderBuilt(strDestCachePath, pStop))
            return 0;
    }

    // With NAS figures the entry is truncated and stamped with them. Without them OPEN_ALWAYS just
    // makes sure that an entry stands there, and an existing one keeps its record.
    auto writeNasInfo = [&](const CString& path, bool withDevice, int loggedAction) {
        HANDLE entry = nullptr;
        int result = NorbOpenFile4(path, kind, pNasFileInfo ? kWriteAccess : 0, kShareAll,
                                   pNasFileInfo ? CREATE_ALWAYS : OPEN_ALWAYS, 0, connection, FALSE, TRUE,
                                   L"", nullptr, &entry);
        if (result != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateCache(%s) NorbOpenFile4 failure (strDestCachePath=%s)(bIsDir=%d)"
                      L"(dwAction=%d)(dwRet=%d)",
                      m_strNasRootPath, path, 0, loggedAction, result);
            NorbCloseFile(&entry);
            return result;
        }
        if (pNasFileInfo) {
            auto view = std::make_unique<NorbViewFileInfo>();
            view->ftLastWriteTime = pNasFileInfo->ftLastWriteTime;
            view->llFileSize = pNasFileInfo->llFileSize;
            DWORD mask = NORB_VIEW_TIME | NORB_VIEW_SIZE;
            // The device name is written for an added file while LAN sync is ready. The rename
            // path passes false here.
            if (withDevice && !strDeviceName.IsEmpty() && m_pConnection && m_pConnection->IsLANSyncReady()) {
                // A longer device name is cut to the field.
                wcsncpy(view->szDeviceName, strDeviceName.GetString(), NORB_TEXT - 1);
                view->szDeviceName[NORB_TEXT - 1] = 0;
                mask |= NORB_VIEW_DEVICE_NAME;
            }
            result = NorbSetViewFileInfo(view.get(), entry, mask);
            if (result != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateCache(%s) NorbSetViewFileInfo failure (strDestCachePath=%s)"
                          L"(bIsDir=%d)(dwAction=%d)(dwRet=%d)",
                          m_strNasRootPath, path, 0, loggedAction, result);
        }
        NorbCloseFile(&entry);
        return result;
    };

    if (action == FILE_ACTION_ADDED) {
        if (bIsDir) {
            BOOL present = FALSE;
            // Asked before the folder is built, since afterwards it would be present in either
            // case.
            if (changeMode && pbProcessed && isPresent(strDestCachePath, TRUE, present) == 0 && present)
                markProcessed(1, action);
            NorbBuildCacheDirectory(strDestCachePath, connection, kind, cacheKind, 1);
            // The answer of NorbBuildCacheDirectory is not used; whether the folder stands now
            // decides the result.
            if (isPresent(strDestCachePath, TRUE, present) == 0 && present)
                return 0;
            CString stored;
            // 12: the folder is there under a name of another letter case.
            return TelvaUtils::CheckCaseDisMatch(strDestCachePath, stored) ? 12 : -1;
        }
        // The parent folders must stand first, as opening the entry creates the file but not the
        // folders above it.
        NorbBuildCacheDirectory(TelvaUtils::GetParentPath(strDestCachePath, sep), connection, kind, cacheKind,
                                1);
        bool exact = false;
        if (changeMode && pNasFileInfo && pbProcessed &&
            CacheShowsNasFile(connection, kind, strDestCachePath, *pNasFileInfo, nullptr, &exact))
            markProcessed(2, action);
        // An entry that holds the very record a write would leave (the program's own upload
        // wrote it) is not written again: the write would change nothing but cost a
        // truncation and a store transaction for each such entry of the log.
        const bool writesDevice =
            !strDeviceName.IsEmpty() && m_pConnection && m_pConnection->IsLANSyncReady();
        // An exact record has no device name, so where one is to be written the entry has to be
        // opened after all. Outside change mode, or without pbProcessed or NAS figures, no
        // comparison was made and exact is still false.
        if (exact && !writesDevice)
            return 0;
        return writeNasInfo(strDestCachePath, true, action);
    }

    if (action == FILE_ACTION_REMOVED) {
        if (bIsDir) {
            // The marker goes before the folder. If the deletion of the folder then fails halfway,
            // what is left no longer passes for a complete listing. A failure here is logged and
            // does not stop the deletion.
            const CString marker = BuiltMarkerOf(strDestCachePath, sep);
            const int result = DeletionResult(NorbDeleteFileByPath(connection, marker, TRUE, L"", nullptr));
            if (result != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateCache NorbDeleteFileByPath(%s) failure (strDestCachePath=%s)"
                          L"(strDestCacheBuiltFile=%s)(bIsDir=%d)(dwAction=%d)(dwRet=%d)",
                          m_strNasRootPath, strDestCachePath, marker, bIsDir, action, result);
        }
        BOOL present = FALSE;
        const int asked = isPresent(strDestCachePath, bIsDir, present);
        if (asked != 0)
            return asked;
        if (present) {
            const int result =
                DeletionResult(NorbDeleteFileByPath(connection, strDestCachePath, TRUE, L"", nullptr));
            if (result != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateCache(%s) NorbDeleteFileByPath failure (strDestCachePath=%s)"
                          L"(bIsDir=%d)(dwAction=%d)(dwRet=%d)",
                          m_strNasRootPath, strDestCachePath, bIsDir, action, result);
            return result;
        }
        // Reached when the entry was already missing, which is the state the removal was to bring
        // about.
        markProcessed(3, action);
        return 0;
    }

    // A rename: the old entry moves to its new name.
    constexpr int kRenamed = FILE_ACTION_RENAMED_NEW_NAME;
    HANDLE old = nullptr;
    // The old entry must exist: its handle is what is moved. If it cannot be opened, the error
    // goes back to the caller and no entry is made under the new name.
    int result = NorbOpenFile4(strOldDestCachePath, kind, 0, kShareAll, OPEN_EXISTING, 0, connection, bIsDir,
                               TRUE, L"", nullptr, &old);
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateCache(%s) NorbOpenFile4 failure (strOldDestCachePath=%s)(bIsDir=%d)"
                  L"(dwAction=%d)(dwRet=%d)",
                  m_strNasRootPath, strOldDestCachePath, bIsDir, kRenamed, result);
        NorbCloseFile(&old);
        return result;
    }
    result = NorbMoveFileToPath(old, connection, strDestCachePath, 0, TRUE, L"", nullptr);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateCache(%s) NorbMoveFileToPath failure (strOldDestCachePath=%s)"
                  L"(strDestCachePath=%s)(bIsDir=%d)(dwAction=%d)(dwRet=%d)",
                  m_strNasRootPath, strOldDestCachePath, strDestCachePath, bIsDir, kRenamed, result);
    NorbCloseFile(&old);
    if (result != 0)
        return result;
    // A moved folder needs nothing more, and without NAS figures a moved file keeps the record it
    // had.
    if (bIsDir || !pNasFileInfo)
        return 0;
    // The move has taken the old record along, so this compares it with the NAS figures under the
    // new name. It has to come before the write below, after which they would agree in any case.
    if (changeMode && pbProcessed &&
        CacheShowsNasFile(connection, kind, strDestCachePath, *pNasFileInfo, nullptr))
        markProcessed(4, kRenamed);
    return writeNasInfo(strDestCachePath, false, kRenamed);
}

// Tells whether the whole cache was built once. A broken connection, an empty cache folder and a
// failed question about the marker each count as not built, so doubt leads to a new build.
BOOL CTelvaSession::IsDestCacheBuilt() {
    const SyncPathInfo& cache = m_DestCachePathInfo;
    int32_t status = 0;
    if (!NorbValidateConnection(cache.hConnection, 0, 0, L"", &m_bStopPollingThread, &status, nullptr)) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::IsDestCacheBuilt(%s)(DestCache connection break)(dwResult=%d)",
                  m_strNasRootPath, status);
        return FALSE;
    }
    if (PathIsDirectoryEmptyW(cache.szPath)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::IsDestCacheBuilt(%s) PathIsDirectoryEmpty(%s)",
                  m_strNasRootPath, cache.szPath);
        return FALSE;
    }
    const WCHAR sep = cache.wPathSymbol ? cache.wPathSymbol : L'\\';
    CString marker = cache.szMarkerPath;
    if (marker.IsEmpty() || marker[marker.GetLength() - 1] != sep)
        marker += sep;
    marker += L".built";
    BOOL present = FALSE;
    return NorbIsPathPresent(cache.hConnection, cache.nPathType, marker, FALSE, TRUE, L"", nullptr,
                             &present) == 0 &&
           present;
}

// Answers for the folder that holds the given path, not for the path itself: "D:\c\docs\a.txt"
// asks for "D:\c\docs\.telva\.built". To ask about a folder's own listing, pass the path of
// something in it.
BOOL CTelvaSession::IsDestCacheFolderBuilt(const CString& strDestCachePath, LONG* pStop) {
    const SyncPathInfo& cache = m_DestCachePathInfo;
    CString path = strDestCachePath;
    if (!path.IsEmpty() && path[path.GetLength() - 1] == m_DestPathInfo.wPathSymbol)
        path.Delete(path.GetLength() - 1);
    if (!cache.szConnectPath[0] || !PrefixNoCase(path, cache.szConnectPath))
        return FALSE;
    const CString folder = TelvaUtils::GetParentPath(path, L'\\');
    if (folder.IsEmpty())
        return FALSE;
    const WCHAR sep = cache.wPathSymbol ? cache.wPathSymbol : L'\\';
    const CString marker = BuiltMarkerOf(folder, sep);
    BOOL present = FALSE;
    // A clear answer, yes or no, ends the loop at once. A failed question is put again after 100
    // ms, three times in all; after that, or when pStop is set, the folder counts as not built.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (FlagSet(pStop))
            break;
        present = FALSE;
        const int result = NorbIsPathPresent(cache.hConnection, cache.nPathType, marker, FALSE, TRUE, L"",
                                             nullptr, &present);
        if (result == 0)
            return present;
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaSession::IsDestCacheFolderBuilt NorbIsPathPresent(%s) failure(strDestPath=%s)"
                  L"(strDestCacheFolderPath=%s)(%d)(bDestCacheFolderBuilt=%d)",
                  m_strNasRootPath, path, marker, result, present);
        present = FALSE;
        Sleep(100);
    }
    return present;
}

// The first match wins in both look-ups below, so the order decides where one root lies inside
// another. The pointers lead to members of the session and hold no longer than it does.
std::array<std::pair<const CString*, SyncPathInfo*>, 5> CTelvaSession::TreesInLookupOrder() {
    return {{
        {&m_strNasRootPath, &m_DestPathInfo},
        {&m_strDestCacheBasePath, &m_DestCachePathInfo},
        {&m_strTmpDestCacheBasePath, &m_TmpDestCachePathInfo},
        {&m_strViewRootPath, &m_ViewPathInfo},
        {&m_strLocalRootPath, &m_MonitoredPathInfo},
    }};
}

// Finds the tree by its root text alone, ignoring letter case. The result is the session's own
// record, not a copy, so callers can compare it with the address of a member. It is null when no
// root fits, and the caller must test for that.
SyncPathInfo* CTelvaSession::GetPathInfo(const CString& strPath) {
    for (const auto& [base, record] : TreesInLookupOrder())
        if (!base->IsEmpty() && PrefixNoCase(strPath, *base))
            return record;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetPathInfo(%s) strPath(%s)", m_strNasRootPath, strPath);
    return nullptr;
}

SyncPathInfo* CTelvaSession::GetRootPathInfo(const CString& strPath) {
    for (const auto& [base, record] : TreesInLookupOrder()) {
        if (!base->IsEmpty() && PrefixNoCase(strPath, *base))
            return record;
        // The connect path must fit as a whole. QueueCaseOnlyRename relies on this when it has
        // just a SyncPathInfo and looks for the session's own record of the same tree.
        if (record->szConnectPath[0] && strPath.CompareNoCase(record->szConnectPath) == 0)
            return record;
        // The NAS folder and the local folder also when written without their separator;
        // only the root itself, so that a neighbour ("Sync2" beside "Sync") is no part of it.
        if ((record == &m_DestPathInfo || record == &m_MonitoredPathInfo) && base->GetLength() > 1 &&
            strPath.CompareNoCase(base->Left(base->GetLength() - 1)) == 0)
            return record;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::GetRootPathInfo(%s) strPath(%s)", m_strNasRootPath, strPath);
    return nullptr;
}
