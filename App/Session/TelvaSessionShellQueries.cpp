// What the shell extension asks a pair about the paths it shows: the overlay of an item,
// whether the filters exclude it, whether smart-deleted items of it are kept on the NAS,
// and the NAS's versions page of a file; and the NAS path of a team-folder link.
//
// The pipe server asks the pairs one after the other until one answers, so every query
// first tells whether the path is this pair's (FALSE: the next pair is asked), and only
// then looks at the trees. The queries run for every item Explorer draws: the ownership
// and stop tests come before any engine call, and each engine call is preceded by a look
// at the closing flag.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "ShareManagerService.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <cstdlib>
#include <memory>

using namespace sessionpath;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr LONGLONG kFileTimeToUnix = 11644473600LL;

LONGLONG UnixSeconds(const FILETIME& time) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<LONGLONG>(ticks / 10000000ULL) - kFileTimeToUnix;
}

// Two modification times agree within two seconds (file systems keep them differently).
bool TimesAgree(const FILETIME& a, const FILETIME& b) {
    return std::llabs(UnixSeconds(a) - UnixSeconds(b)) <= 2;
}

bool Present(const SyncPathInfo& tree, const CString& path, BOOL isDir) {
    BOOL present = FALSE;
    return !path.IsEmpty() &&
           NorbIsPathPresent(tree.hConnection, tree.nPathType, path, isDir, FALSE, L"", nullptr, &present) ==
               0 &&
           present;
}

// The size and time the record of a view or cache entry keeps.
bool ReadRecord(const SyncPathInfo& tree, const CString& entry, NorbViewFileInfo& info) {
    HANDLE file = nullptr;
    if (NorbOpenFile4(entry, tree.nPathType, GENERIC_READ, kShareAll, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, tree.hConnection, FALSE, FALSE, L"", nullptr, &file) != 0)
        return false;
    info = NorbViewFileInfo{};
    const bool read = NorbGetViewFileInfo(file, NORB_VIEW_TIME | NORB_VIEW_SIZE, nullptr, &info) != 0;
    NorbCloseFile(&file);
    return read;
}

// `exact`: the time is a view record's, written from the local file as the disk holds it,
// which the file matches only at that very time; else the NAS's, within two seconds.
bool LocalMatches(const SyncPathInfo& local, const CString& path, LONGLONG size, const FILETIME& time,
                  bool exact = false) {
    LONGLONG localSize = 0;
    FILETIME localTime{};
    if (!CTelvaSession::ReadSizeAndTime(local, path, localSize, localTime) || localSize != size)
        return false;
    return exact ? CompareFileTime(&localTime, &time) == 0 : TimesAgree(localTime, time);
}

} // namespace

// The size and time of a file of either side.
bool CTelvaSession::ReadSizeAndTime(const SyncPathInfo& tree, const CString& path, LONGLONG& size, FILETIME& time) {
    HANDLE file = nullptr;
    if (NorbOpenFile(path, tree.nPathType, 0, kShareAll, OPEN_EXISTING, 0, tree.hConnection, FALSE, FALSE,
                     L"", nullptr, &file) != 0)
        return false;
    auto info = std::make_unique<NorbFileInfo>();
    const bool read = NorbGetFileInformation(file, NORB_INFO_TIMES | NORB_INFO_SIZE, info.get()) == 0;
    NorbCloseFile(&file);
    if (read) {
        size = info->llFileSize;
        time = info->ftLastWriteTime;
    }
    return read;
}

CString CTelvaSession::GetNasSyncPath() const {
    return m_strNasRootPath.IsEmpty() ? CString(m_DestPathInfo.szConnectPath) : m_strNasRootPath;
}

BOOL CTelvaSession::IsPathOfPair(const CString& path) const {
    const CString& root = m_strLocalRootPath;
    if (!root.IsEmpty() && path.GetLength() >= root.GetLength() &&
        path.Left(root.GetLength()).CompareNoCase(root) == 0)
        return TRUE;
    const CString connect = m_MonitoredPathInfo.szConnectPath;
    return !connect.IsEmpty() && path.CompareNoCase(connect) == 0;
}

BOOL CTelvaSession::GetPathSyncState(const CString& strPath, int* pnState) {
    // In space-saving mode the cloud-files states are the overlays.
    if (m_bExit || (m_bUseSpaceSaving && m_pMainDlg && m_pMainDlg->IsCloudFilesSupported()))
        return FALSE;
    *pnState = 0;
    if (!IsPathOfPair(strPath))
        return FALSE;
    if (CheckStopAction(TRUE))
        return TRUE;
    BOOL isDir = FALSE;
    if (NorbIsPathDirectory(nullptr, 2, strPath, FALSE, L"", nullptr, &isDir) != 0)
        return TRUE;
    const WCHAR sep = SeparatorOf(m_MonitoredPathInfo);
    const CString path = WithoutTrailing(strPath, sep);
    const CString& root = m_strLocalRootPath;
    const bool isRoot =
        path.GetLength() == root.GetLength() - 1 && root.Left(path.GetLength()).CompareNoCase(path) == 0;
    if (m_bFirstSyncPass && isDir && isRoot) {
        *pnState = 2;
        return TRUE;
    }
    if (m_pConnection) {
        if (isDir ? m_pConnection->IsFilterPath(this, path, &m_MonitoredPathInfo, TRUE, nullptr, nullptr)
                  : m_pConnection->IsIgnoredFileName(this, path) ||
                        m_pConnection->IsFilterPath(this, TelvaUtils::GetParentPath(path, sep),
                                                    &m_MonitoredPathInfo, TRUE, nullptr, nullptr))
            return TRUE;
    }
    if (m_bExit)
        return FALSE;
    if (path.GetLength() > root.GetLength()) {
        CString first = path.Mid(root.GetLength());
        const int slash = first.Find(L'\\');
        if (slash >= 0)
            first = first.Left(slash);
        CString key;
        key.Format(L"/home/.Telva/%s/", first.GetString());
        // The team-folder refresh changes the map under the session mutex.
        Lock();
        const auto team = m_TeamFolderFlagMap.find(key.GetString());
        const bool noOverlay = team != m_TeamFolderFlagMap.end() && team->second == 0;
        Unlock();
        if (noOverlay)
            return TRUE;
    }
    const int localLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    const HANDLE view = m_ViewPathInfo.hConnection;
    auto entryIn = [&](const CString& treeRoot) {
        CString entry = TranslateBackDir(path, localLength, treeRoot, view, 0);
        if (!entry.IsEmpty() && !isDir)
            entry += L".file";
        return entry;
    };

    if (m_bExit)
        return FALSE;
    const CString error = entryIn(m_strErrorMarkerPath);
    if (error.IsEmpty())
        return TRUE;
    if (Present(m_ViewPathInfo, error, isDir)) {
        *pnState = 1;
        return TRUE;
    }

    if (m_bExit)
        return FALSE;
    const bool localRoot = path.CompareNoCase(m_MonitoredPathInfo.szPath) == 0 || isRoot;
    if (!localRoot) {
        const CString ignored = entryIn(m_strErrorIgnoreMarkerPath);
        if (ignored.IsEmpty())
            return TRUE;
        if (m_bExit)
            return FALSE;
        if (Present(m_ViewPathInfo, ignored, isDir)) {
            LONGLONG size = 0;
            FILETIME time{};
            if (GetPathSyncStateDetail(path, isDir, &size, &time)) {
                // The NAS and the view agree; the overlay tells whether the local file does.
                *pnState = LocalMatches(m_MonitoredPathInfo, path, size, time) ? 3 : 4;
            } else {
                *pnState = 1;
            }
            return TRUE;
        }
    }

    if (m_bExit)
        return FALSE;
    const CString synchronizing = entryIn(m_strSynchronizingMarkerPath);
    if (synchronizing.IsEmpty())
        return TRUE;
    if (Present(m_ViewPathInfo, synchronizing, isDir)) {
        *pnState = 2;
        return TRUE;
    }

    if (m_bExit)
        return FALSE;
    const CString record = entryIn(CString(m_ViewPathInfo.szConnectPath));
    if (record.IsEmpty())
        return TRUE;
    *pnState = 2;
    if (isDir) {
        if (Present(m_ViewPathInfo, record, TRUE))
            *pnState = 3;
        return TRUE;
    }
    NorbViewFileInfo recorded{};
    if (ReadRecord(m_ViewPathInfo, record, recorded) &&
        LocalMatches(m_MonitoredPathInfo, path, recorded.llFileSize, recorded.ftLastWriteTime, true))
        *pnState = 3;
    return TRUE;
}

BOOL CTelvaSession::GetPathSyncStateDetail(const CString& strPath, BOOL bIsDir, LONGLONG* pSize,
                                           FILETIME* pTime) {
    if (strPath.IsEmpty() || bIsDir)
        return FALSE;
    const int localLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    const CString mirror = TranslateBackDir(strPath, localLength, CString(m_DestCachePathInfo.szPath),
                                            m_DestCachePathInfo.hConnection, 0);
    CString view = TranslateBackDir(strPath, localLength, CString(m_ViewPathInfo.szConnectPath),
                                    m_ViewPathInfo.hConnection, 0);
    if (mirror.IsEmpty() || view.IsEmpty())
        return FALSE;
    view += L".file";
    if (!Present(m_DestCachePathInfo, mirror, FALSE) || !Present(m_ViewPathInfo, view, FALSE))
        return FALSE;
    NorbViewFileInfo nas{}, recorded{};
    if (!ReadRecord(m_DestCachePathInfo, mirror, nas) || !ReadRecord(m_ViewPathInfo, view, recorded))
        return FALSE;
    if (nas.llFileSize != recorded.llFileSize || !TimesAgree(nas.ftLastWriteTime, recorded.ftLastWriteTime))
        return FALSE;
    if (pSize)
        *pSize = nas.llFileSize;
    if (pTime)
        *pTime = nas.ftLastWriteTime;
    return TRUE;
}

BOOL CTelvaSession::QueryPathForShell(const CString& strPath, int* pnResult) {
    // A path that cannot be looked at counts as a file.
    BOOL isDir = FALSE;
    NorbIsPathDirectory(nullptr, 2, strPath, TRUE, L"", nullptr, &isDir);
    *pnResult = 0;
    if (!IsPathOfPair(strPath))
        return FALSE;
    if (CheckStopAction(TRUE) || !m_pConnection)
        return TRUE;
    const WCHAR sep = SeparatorOf(m_MonitoredPathInfo);
    const CString path = WithoutTrailing(strPath, sep);
    const BOOL excluded =
        isDir ? m_pConnection->IsFilterPath(this, path, &m_MonitoredPathInfo, TRUE, nullptr, nullptr)
              : m_pConnection->IsIgnoredFileName(this, path) ||
                    m_pConnection->IsFilterPath(this, TelvaUtils::GetParentPath(path, sep),
                                                &m_MonitoredPathInfo, TRUE, nullptr, nullptr);
    *pnResult = excluded ? 1 : 0;
    return TRUE;
}

BOOL CTelvaSession::GetArchivedFolderState(const CString& strPath, int* pnAnswer) {
    BOOL isDir = FALSE;
    const int queried = NorbIsPathDirectory(nullptr, 2, strPath, TRUE, L"", nullptr, &isDir);
    *pnAnswer = 0;
    if (!IsPathOfPair(strPath))
        return FALSE;
    if (CheckStopAction(TRUE) || queried != 0)
        return TRUE;
    if (!isDir) {
        // An archived file is its view record's path in the archive tree.
        if (FindArchiveFile(strPath, &m_MonitoredPathInfo, FALSE, FALSE, nullptr, nullptr))
            *pnAnswer = 3;
        return TRUE;
    }
    const WCHAR viewSep = SeparatorOf(m_ViewPathInfo);
    CString mirror = TranslateBackDir(WithoutTrailing(strPath, SeparatorOf(m_MonitoredPathInfo)),
                                      static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)), m_strArchivePath,
                                      m_ViewPathInfo.hConnection, 0);
    if (mirror.IsEmpty())
        return TRUE;
    mirror = WithTrailing(mirror, viewSep);
    if (Present(m_ViewPathInfo, mirror, TRUE))
        *pnAnswer = 3;
    return TRUE;
}

CString CTelvaSession::GetShareLinkInfo(const CString& strLink, const CString& strPrefix) {
    CString result;
    Lock();
    const bool usable =
        !m_TeamFolderList.empty() && !m_TeamFolderLinkPaths.empty() && strLink.Left(6) == L"vtf://";
    Unlock();
    if (!usable)
        return result;
    // The key runs to the first slash after "vtf://x"; what follows it is inside the folder.
    CString key = strLink, rest;
    const int slash = strLink.GetLength() > 7 ? strLink.Find(L'/', 7) : -1;
    if (slash >= 0) {
        key = strLink.Left(slash + 1);
        rest = strLink.Mid(slash + 1);
    }
    const CString lookup = strPrefix.IsEmpty() ? key : strPrefix + L"\t" + key;
    Lock();
    // The team-folder refresh keeps the keys and the folders' NAS paths index-parallel.
    for (size_t i = 0; i < m_TeamFolderList.size() && i < m_TeamFolderLinkPaths.size(); ++i) {
        if (m_TeamFolderList[i].first != lookup)
            continue;
        const CString& path = m_TeamFolderLinkPaths[i];
        result = rest.IsEmpty() ? path.Left(path.GetLength() - 1) : path + rest;
        break;
    }
    Unlock();
    return result;
}

BOOL CTelvaSession::OpenVersioningPage(const CString& strPath) {
    if (!IsPathOfPair(strPath))
        return FALSE;
    if (strPath.IsEmpty() || !m_pConnection || !m_pConnection->GetShareManager() ||
        m_pConnection->IsDisconnected() || !m_bIsValidSession || !m_DestPathInfo.hConnection ||
        m_strShareFolderPath.IsEmpty())
        return TRUE;
    auto info = std::make_unique<NorbConnectionInformation>();
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_SESSION, m_strSlaveID, &m_bExit,
                                     info.get()) != 0 ||
        info->szSessionID[0] == 0)
        return TRUE;
    const CString nas = TranslateBackDir(strPath, static_cast<int>(wcslen(m_MonitoredPathInfo.szPath)),
                                         CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    const int slash = nas.ReverseFind(L'/');
    if (nas.IsEmpty() || slash < 0)
        return TRUE;
    const CString file = nas.Mid(slash + 1);
    CString parent = nas.Left(slash);
    CString address;
    const int share = parent.Find(m_strShareFolderPath);
    if (share >= 0) {
        address = parent.Left(share);
        parent = parent.Mid(share);
    }
    // A NAS tree kept without its web address: the page is the connection's NAS's.
    if (address.IsEmpty())
        address = m_pConnection->GetNasAddress();
    if (address.IsEmpty() || parent.IsEmpty() || file.IsEmpty())
        return TRUE;
    const WCHAR nasSep = m_DestPathInfo.wPathSymbol ? m_DestPathInfo.wPathSymbol : L'/';
    CString page;
    page.Format(address[address.GetLength() - 1] != nasSep
                    ? L"%s/cgi-bin/filemanager.html?path=%s&file=%s&act=versioning"
                    : L"%scgi-bin/filemanager.html?path=%s&file=%s&act=versioning",
                address.GetString(), TelvaUtils::UrlEncode(parent).GetString(),
                TelvaUtils::UrlEncode(file).GetString());
    ShellExecuteW(nullptr, L"open", page, nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
}
