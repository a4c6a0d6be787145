// The share markers of the home pair's team folders: a ".telva_sn" file holding the share id
// in the local folder (with the shared-folder icon), in the view tree and in the destination
// cache. They are written when a team folder is joined, repaired whenever the engine walks
// the folder, and removed when it is left, when a folder that is no share item carries them,
// and after the folder was unshared or left. An own team folder whose NAS folder went is
// first repaired through its link; a share stops or is left only once the NAS confirms that
// it keeps no share of that id, since one presence test that misses is no proof and
// unsharing ends the folder for every receiver.
#include "TelvaSession.h"

#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <vector>

namespace {

// A share check runs only when the job carries kFlagNormal or kFlagRestore. kFlagViewTree must be
// set as well before AlignShareMarkers writes to the view tree or reports that the folder went on
// the PC. CheckRemovedTopFolderShareStatus passes 0x10200, which is 0x200 + 0x10000, a normal job
// with the view tree.
constexpr DWORD kFlagNormal = 0x200;
constexpr DWORD kFlagRestore = 0x400;
constexpr DWORD kFlagViewTree = 0x10000;
// Turns off the shortcut by which markers that already agree end a check early, so the share is
// looked up again. The same bit is handed to AddBuildCacheAction once a link was repaired.
constexpr DWORD kFlagBuildFullCache = 0x1000000;
constexpr DWORD kFlagFixCache = 0x4000000;
// Job code that makes the checks clean up under pFolderInfo->szPath as well, and that limits
// deletions after leaving a share to paths below szAuxPath.
constexpr UINT kCodeFolderRenamed = 69;

// An empty prefix matches nothing, so a root path that is not set takes no folder in. The
// comparison is plain text and knows no path components: "C:\Sync" is also a prefix of
// "C:\Sync2\a". Where the boundary matters, the prefix has to end in a separator, as the team path
// in IsSharedTeamFolder does.
bool StartsWithNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// Removes one separator at most and works on its own copy, so the caller's string keeps its form.
// Keys of m_ShareItemList are looked up in this trimmed form.
CString WithoutTrailing(CString text, WCHAR sep) {
    if (!text.IsEmpty() && text[text.GetLength() - 1] == sep)
        text.Delete(text.GetLength() - 1);
    return text;
}

// A deletion that found nothing to delete is done.
bool Deleted(int result) {
    return result == 0 || result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

// Falls back to the backslash when there is no record or its symbol is zero, so callers may pass a
// null block.
WCHAR SeparatorOf(const SyncPathInfo* record) {
    return record && record->wPathSymbol ? record->wPathSymbol : L'\\';
}

// Deletes a tree's entry when it is there; `againstOld` only when the path lies below the
// text the job's creator left at the end of the tree's path field.
void DeleteEntryIfPresent(const SyncPathInfo* block, const CString& path, bool againstOld,
                          const CString& slave, LONG* pCancel) {
    // A null block is how callers switch a tree off. With `againstOld` set and an empty szAuxPath
    // nothing is deleted, since an empty prefix never matches.
    if (!block || path.IsEmpty() || (againstOld && !StartsWithNoCase(path, CString(block->szAuxPath))))
        return;
    // The deletion needs a probe that succeeded and found the entry; a probe that fails leaves the
    // entry alone.
    BOOL there = FALSE;
    if (NorbIsPathPresent(block->hConnection, block->nPathType, path, TRUE, TRUE, slave, pCancel, &there) ==
            0 &&
        there)
        NorbDeleteFileByPath(block->hConnection, path, TRUE, slave, pCancel);
}

} // namespace

// Puts the pair's own icon back on its root folder after a marker removal may have taken it away.
// For every other folder it does nothing, so callers can call it after each removal without
// testing the path first.
void CTelvaSession::ResetRootFolderIcon(const CString& strFolder, LPCWSTR lpszMethod) {
    CString folder = strFolder;
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\')
        folder += L'\\';
    // The folder has been given a trailing backslash for this comparison, so it matches when
    // GetLocalSyncPath returns the root with one. The icon itself is then set on the path without
    // it.
    if (folder.CompareNoCase(GetLocalSyncPath()) != 0)
        return;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::%s(%s) WriteLocalInitFile(%s)(%d)", lpszMethod,
              CString(m_DestPathInfo.szPath), strFolder, m_bUseSpaceSaving.Get());
    TelvaUtils::SetFolderIcon(WithoutTrailing(strFolder, L'\\'),
                              TelvaUtils::GetFolderIconName(m_bUseSpaceSaving), IDS_FOLDER_INFO_TIP);
}

// Tells the user which team folder is gone, by its last path component. The trailing separator is
// cut first so that the component is the folder's name; with no name or no main dialog no balloon
// is shown.
void CTelvaSession::ShowLeftTeamFolderNotice(const CString& strLocalPath) {
    const CString name = TelvaUtils::GetLastPathComponent(WithoutTrailing(strLocalPath, L'\\'));
    if (name.IsEmpty() || !m_pMainDlg)
        return;
    CString text;
    text.Format(TelvaLoadString(IDS_TEAM_FOLDER_LEFT), name);
    m_pMainDlg->ShowBalloon(TelvaLoadString(IDS_TEAM_FOLDER_LEFT_TITLE), text, L"", 1, 1);
}

// Writes or removes the markers of one local folder, whose view and cache paths are derived from
// the local one. Adding rewrites just those markers that are absent or hold another id, so
// repeated calls with the same id settle down. When removing, strShareID has to be non-empty but
// is not compared with the stored id: whatever id the marker holds, it goes.
void CTelvaSession::UpdateShareID(const CString& strPath, const CString& strShareID, BOOL bAdd,
                                  LONG* pCancel) {
    if (strPath.IsEmpty() || strShareID.IsEmpty())
        return;
    const CString session = m_DestPathInfo.szPath;
    const CString path = WithoutTrailing(strPath, L'\\');
    // The length of the local root is the part TranslateBackDir is told to replace, so strPath has
    // to lie below m_MonitoredPathInfo.szPath for both translations.
    const int rootLength = CString(m_MonitoredPathInfo.szPath).GetLength();
    const CString cachePath = TranslateBackDir(path, rootLength, CString(m_DestCachePathInfo.szConnectPath),
                                               m_DestCachePathInfo.hConnection, 0);
    const CString viewPath = TranslateBackDir(path, rootLength, CString(m_ViewPathInfo.szConnectPath),
                                              m_ViewPathInfo.hConnection, 0);
    // Any failure to read gives an empty string. As strShareID is never empty here, an unreadable
    // marker counts as a wrong one and is written anew.
    auto readId = [&](const CString& folder, const SyncPathInfo* record) {
        WCHAR id[260] = {};
        return TelvaUtils::ReadShareID(folder, record, m_strSlaveID, 260, id, nullptr, nullptr) == 0
                   ? CString(id)
                   : CString();
    };
    if (bAdd) {
        const bool local =
            TelvaUtils::IsShareIDFilePresent(path, &m_MonitoredPathInfo, m_strSlaveID, nullptr);
        const bool view = TelvaUtils::IsShareIDFilePresent(viewPath, &m_ViewPathInfo, m_strSlaveID, nullptr);
        const bool cache =
            TelvaUtils::IsShareIDFilePresent(cachePath, &m_DestCachePathInfo, m_strSlaveID, nullptr);
        // The local marker is gone while the other two remain. That alone does not say whether
        // just the marker file or the whole folder was deleted, so the folder itself is probed
        // before anything is written. Writing the local marker for a deleted folder would act
        // against the deletion the checks still have to judge.
        if (!local && view && cache) {
            BOOL present = TRUE;
            const CString viewId = readId(viewPath, &m_ViewPathInfo);
            const CString cacheId = readId(cachePath, &m_DestCachePathInfo);
            // All parts must hold for the early return: the probe succeeded, the folder is absent,
            // and view and cache name the same non-empty id. `present` starts as TRUE, so an
            // unanswered probe does not pass for a deletion, and two unreadable markers do not
            // pass for equal ones.
            if (NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, path, TRUE,
                                  TRUE, m_strSlaveID, pCancel, &present) == 0 &&
                !present && !viewId.IsEmpty() && viewId.CompareNoCase(cacheId) == 0) {
                // The folder was removed on the PC: its markers stay for the checks to settle.
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateShareID(%s) !LocalShareID(%s) "
                          L"ViewShareID(%s)==CacheShareID(%s) Ignored",
                          session, path, viewPath, cachePath);
                return;
            }
        }
        // The cache marker comes before the filter test below, so a filtered folder still gets its
        // id recorded in the destination cache. A failed write is logged and the other markers are
        // still attempted.
        if (!cache || readId(cachePath, &m_DestCachePathInfo).CompareNoCase(strShareID) != 0) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareID(%s) WriteDestCacheShareID(%s)", session,
                      cachePath);
            const int written =
                TelvaUtils::WriteShareID(this, cachePath, &m_DestCachePathInfo, strShareID, nullptr);
            if (written != 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateShareID(%s) WriteShareID(%s)(%s)failed(dwTemp=%d)", session,
                          cachePath, strShareID, written);
        }
        // A folder the connection filters out gets no marker in the local folder or the view tree.
        if (m_pConnection &&
            m_pConnection->IsFilterPath(this, path, &m_MonitoredPathInfo, TRUE, nullptr, nullptr))
            return;
        // With a correct local marker only the view tree may need repair: local "A1", view absent
        // and strShareID "A1" leads to one write, into the view. If the local marker is absent or
        // holds another id, WriteLocalShareInfo is called instead.
        if (local && readId(path, &m_MonitoredPathInfo).CompareNoCase(strShareID) == 0) {
            if (!view || readId(viewPath, &m_ViewPathInfo).CompareNoCase(strShareID) != 0) {
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareID(%s) WriteViewShareID(%s)", session,
                          viewPath);
                TelvaUtils::WriteShareID(this, viewPath, &m_ViewPathInfo, strShareID, nullptr);
            }
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareID(%s) WriteLocalShareInfo(%s)", session,
                      path);
            TelvaUtils::WriteLocalShareInfo(this, path, strShareID, nullptr);
        }
        return;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShareID(%s) Delete share ID(%s)(%s)(%s)", session, path,
              viewPath, cachePath);
    // A failure here is logged and does not stop the removal of the local share info that follows.
    // A marker that was already gone counts as removed.
    const int cacheResult = TelvaUtils::DeleteShareIDFile(cachePath, &m_DestCachePathInfo, m_strSlaveID);
    if (!Deleted(cacheResult))
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateShareID(%s) DeleteShareIDFile(%s) failed(dwTemp=%d)", session,
                  cachePath, cacheResult);
    const int localResult = TelvaUtils::DeleteLocalShareInfo(this, path);
    if (!Deleted(localResult)) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateShareID(%s) DeleteLocalShareInfo(%s) failed(dwTemp=%d)", session,
                  path, localResult);
        // Ends before the root icon is reset, because the local share info could not be removed.
        return;
    }
    ResetRootFolderIcon(path, L"UpdateShareID");
}

// Sorts the paths of a job by role. A walk may run in either direction, so the local side can
// arrive as the folder or as the destination; afterwards localPath and nasPath are fixed whatever
// the direction. pFolderInfo and pDestInfo must not be null, which both callers test first. On
// FALSE `out` may be partly filled and must not be used.
BOOL CTelvaSession::ResolveShareCheckPaths(LPCWSTR lpszFolderPath, LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                                           LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath,
                                           SyncPathInfo* pFolderInfo, SyncPathInfo* pDestInfo,
                                           SyncPathInfo* pSrcCacheInfo, SyncPathInfo* pDestCacheInfo,
                                           ShareCheckPaths& out) {
    // Clears what an earlier use left in `out`, since the code below sets just the members it
    // finds a value for. The references taken next all point into this cleared structure.
    out = ShareCheckPaths();
    const CString root = WithoutTrailing(GetLocalSyncPath(), L'\\');
    const CString folderPath = lpszFolderPath, destPath = lpszDestPath;
    CString& localPath = out.localPath;
    CString& nasPath = out.nasPath;
    // The side below the local root is the local one and the other becomes the NAS side. If
    // neither lies below it, both paths stay empty and the length test at the end refuses the job.
    if (StartsWithNoCase(folderPath, root)) {
        localPath = folderPath;
        nasPath = destPath;
    } else if (StartsWithNoCase(destPath, root)) {
        localPath = destPath;
        nasPath = folderPath;
    }
    SyncPathInfo*& localBlock = out.localBlock;
    SyncPathInfo*& nasBlock = out.nasBlock;
    // Blocks are matched by their connection handle and not by path, so this does not depend on
    // the text sorting above. If both blocks match the same role, pDestInfo wins because it comes
    // last.
    for (SyncPathInfo* block : {pFolderInfo, pDestInfo}) {
        if (block->hConnection == m_MonitoredPathInfo.hConnection)
            localBlock = block;
        // The NAS side of a job may be the real NAS tree, the destination cache or the temporary
        // destination cache; all three are accepted here and told apart by path afterwards.
        if (block->hConnection == m_DestPathInfo.hConnection ||
            block->hConnection == m_DestCachePathInfo.hConnection ||
            block->hConnection == m_TmpDestCachePathInfo.hConnection)
            nasBlock = block;
    }
    CString& cachePath = out.cachePath;
    SyncPathInfo*& cacheBlock = out.cacheBlock;
    // The job walks the cache instead of the NAS. Its path then serves as the cache path, and the
    // matching NAS path is derived from it, so that the later presence probes ask the NAS and not
    // the cache.
    if (nasBlock && (StartsWithNoCase(nasPath, CString(m_DestCachePathInfo.szConnectPath)) ||
                     StartsWithNoCase(nasPath, CString(m_TmpDestCachePathInfo.szConnectPath)))) {
        cachePath = nasPath;
        cacheBlock = nasBlock;
        const CString translated =
            TranslateBackDir(cachePath, CString(nasBlock->szConnectPath).GetLength(),
                             CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
        // Path and block change together, as a path is only valid with its own connection. If the
        // translation yields nothing, both keep pointing at the cache.
        if (!translated.IsEmpty()) {
            nasPath = translated;
            nasBlock = &m_DestPathInfo;
        }
    } else if (pDestCacheInfo) {
        // The destination cache is preferred over the source cache. Once its block is given, the
        // source cache is not looked at, even when the destination cache path is empty; cachePair
        // then becomes false.
        cachePath = lpszDestCachePath ? lpszDestCachePath : L"";
        cacheBlock = pDestCacheInfo;
    } else if (pSrcCacheInfo) {
        cachePath = lpszSrcCachePath ? lpszSrcCachePath : L"";
        cacheBlock = pSrcCacheInfo;
    }
    // A path no longer than the trimmed root is refused: the root "C:\Sync" itself is no team
    // folder, while "C:\Sync\Proj" passes. Both blocks are required because the callers use them
    // without testing again.
    if (localPath.GetLength() <= root.GetLength() || !localBlock || !nasBlock)
        return FALSE;
    out.viewPath = lpszViewPath ? lpszViewPath : L"";
    // True when a cache marker can be read and written at all; the callers test this before they
    // touch cachePath.
    out.cachePair = cacheBlock && !cachePath.IsEmpty();
    return TRUE;
}

// Brings the markers into line with strShareID once the caller has established that the share
// stands. The ids passed in were read before the call, and an empty one means absent or
// unreadable. TRUE means that nothing local was written because the folder went on the PC while
// the view tree still lists it; the caller then considers ending the share.
BOOL CTelvaSession::AlignShareMarkers(const ShareCheckPaths& p, SyncPathInfo* pViewInfo,
                                      const CString& strShareID, DWORD dwFlags, BOOL bLocalMarker,
                                      BOOL bViewMarker, const CString& strLocalID, const CString& strViewID,
                                      const CString& strCacheID, LONG* pCancel, LPCWSTR lpszGiveUpLog) {
    // The cache marker is set before the test for a removed local folder, so it is correct even
    // when this method returns TRUE.
    if (p.cachePair && strCacheID.CompareNoCase(strShareID) != 0) {
        // The parent folder is created first so that the marker can be written into a cache branch
        // that is not there yet. The separator comes from the cache's own block, as cache and
        // local tree may use different ones.
        TelvaUtils::CreateFolder(TelvaUtils::GetParentPath(p.cachePath, SeparatorOf(p.cacheBlock)), TRUE,
                                 nullptr);
        TelvaUtils::WriteShareID(this, p.cachePath, p.cacheBlock, strShareID, pCancel);
    }
    // Without the view tree there is nothing to compare the local folder with, so its absence
    // cannot be read as a removal. Just the local marker is set, and the answer is never TRUE.
    if (!(dwFlags & kFlagViewTree) || p.viewPath.IsEmpty()) {
        if (strLocalID.CompareNoCase(strShareID) != 0)
            TelvaUtils::WriteLocalShareInfo(this, p.localPath, strShareID, pCancel);
        return FALSE;
    }
    // The start values lean towards keeping the share: local present, view absent. TRUE needs two
    // successful probes that say the opposite, local gone and view still there. A folder absent
    // from both trees has simply not arrived yet or is already settled, and it gets its markers.
    BOOL localPresent = TRUE, viewPresent = FALSE;
    if (NorbIsPathPresent(p.localBlock->hConnection, p.localBlock->nPathType, p.localPath, TRUE, TRUE,
                          m_strSlaveID, nullptr, &localPresent) == 0 &&
        !localPresent && pViewInfo &&
        NorbIsPathPresent(pViewInfo->hConnection, pViewInfo->nPathType, p.viewPath, TRUE, TRUE, L"", nullptr,
                          &viewPresent) == 0 &&
        viewPresent) {
        if (lpszGiveUpLog)
            TELVA_LOG(TELVA_LOG_ERROR, lpszGiveUpLog, CString(m_DestPathInfo.szPath), p.localPath, p.nasPath,
                      p.viewPath);
        return TRUE;
    }
    // A marker is rewritten unless it exists and already holds the id, which avoids needless file
    // changes in a folder that is being watched.
    if (!(bLocalMarker && strLocalID.CompareNoCase(strShareID) == 0))
        TelvaUtils::WriteLocalShareInfo(this, p.localPath, strShareID, pCancel);
    if (pViewInfo && !(bViewMarker && strViewID.CompareNoCase(strShareID) == 0))
        TelvaUtils::WriteShareID(this, p.viewPath, pViewInfo, strShareID, pCancel);
    return FALSE;
}

// Judges a folder by the session's own list of share items. It works in three stages: sort the
// paths, let the lambda repair the markers and reach a verdict, and, for a share to be given up,
// ask the NAS for its id before UnShare or LeaveShare. Every early return inside the lambda leaves
// the verdict at Keep, so ending a share takes an explicit decision.
void CTelvaSession::CheckOrvelShareStatus(CTelvaSession* pSession, LPCWSTR lpszFolderPath,
                                          LPCWSTR lpszViewPath, LPCWSTR lpszDestPath,
                                          LPCWSTR lpszSrcCachePath, LPCWSTR lpszDestCachePath,
                                          SyncPathInfo* pFolderInfo, SyncPathInfo* pViewInfo,
                                          SyncPathInfo* pDestInfo, SyncPathInfo* pSrcCacheInfo,
                                          SyncPathInfo* pDestCacheInfo, UINT nCode, LONGLONG n64Flags,
                                          LONG* pCancel) {
    const DWORD flags = static_cast<DWORD>(n64Flags);
    // m_bTeamFolderInfoUpdated has to be set first because a folder that is not in m_ShareItemList
    // loses its markers further down. Judging by a list that has not been filled would strip valid
    // team folders.
    if (!pSession || !m_bTeamFolderInfoUpdated || !pFolderInfo || !pDestInfo || !lpszFolderPath ||
        !lpszFolderPath[0] || !lpszDestPath || !lpszDestPath[0] || !(flags & (kFlagNormal | kFlagRestore)))
        return;
    const CString session = m_DestPathInfo.szPath;
    const CString slave = m_strSlaveID;

    ShareCheckPaths roles;
    if (!ResolveShareCheckPaths(lpszFolderPath, lpszViewPath, lpszDestPath, lpszSrcCachePath,
                                lpszDestCachePath, pFolderInfo, pDestInfo, pSrcCacheInfo, pDestCacheInfo,
                                roles))
        return;
    // A copy, unlike the references next to it, because the cache repair below trims its trailing
    // separator.
    CString localPath = roles.localPath;
    const CString& nasPath = roles.nasPath;
    const CString& cachePath = roles.cachePath;
    const CString& viewPath = roles.viewPath;
    SyncPathInfo* const localBlock = roles.localBlock;
    SyncPathInfo* const nasBlock = roles.nasBlock;
    SyncPathInfo* const cacheBlock = roles.cacheBlock;
    const bool cachePair = roles.cachePair;
    IShareManagerService* manager = m_pConnection ? m_pConnection->GetShareManager() : nullptr;
    // `claimed` records whether the path was locked here, so that it is unlocked only in that
    // case. The claim covers the repair and the verdict; it is released before UnShare or
    // LeaveShare is called.
    const bool claimed = manager && manager->LockSharePath(localPath) != 0;

    auto present = [&](const CString& folder, const SyncPathInfo* block) {
        return block && TelvaUtils::IsShareIDFilePresent(folder, block, slave, nullptr);
    };
    // Returns an empty string for a null block or a failed read, which then never equals a real
    // share id.
    auto readId = [&](const CString& folder, const SyncPathInfo* block) {
        WCHAR id[260] = {};
        return block && TelvaUtils::ReadShareID(folder, block, slave, 260, id, pCancel, nullptr) == 0
                   ? CString(id)
                   : CString();
    };
    // Copies the record out while the session is locked, so the caller can go on using it after
    // the list has changed. The list is scanned instead of looked up by key, since one caller
    // needs a match without regard to case. On a miss `out` stays as it was.
    auto itemOf = [&](const CString& key, bool ignoreCase, ShareItemRecord* out) {
        Lock();
        bool found = false;
        for (const auto& [path, record] : m_ShareItemList)
            if (ignoreCase ? path.CompareNoCase(key) == 0 : path == key) {
                *out = record;
                found = true;
                break;
            }
        Unlock();
        return found;
    };
    // Marker states are taken once and reused by the steps below. A step that deletes markers has
    // to read them again, as the cache repair does.
    bool localMarker = present(localPath, localBlock);
    bool viewMarker = present(viewPath, pViewInfo);
    bool cacheMarker = cachePair && present(cachePath, cacheBlock);
    enum class Verdict { Keep, GiveUp } verdict = Verdict::Keep;
    bool own = false, joined = false, leftNoticeAsked = false;
    CString shareId, nasId;

    // The lambda lets any step end the judgement with a plain return and still reach the unlocking
    // and the notice after it.
    [&] {
        // With no cache to compare and no marker in the other trees there is nothing to repair.
        if (!cachePair && !localMarker && !viewMarker)
            return;
        if (cachePair) {
            // The cache repair first decides whether the folder is still a valid team folder. If
            // so, a lost view marker is restored through UpdateShareID; if not, the markers are
            // taken away and the cache branch is renewed.
            if (flags & kFlagFixCache) {
                localPath = WithoutTrailing(localPath, L'\\');
                ShareItemRecord item;
                // An entry counts when it is a joined share that was accepted, or an own share
                // with status 512. Any other entry is treated like no entry at all, and the
                // markers go.
                if (itemOf(localPath, true, &item) &&
                    (item.nType == NRX_EVENT_TYPE_SHARED
                         ? item.nStatus == TEAM_FOLDER_STATUS_ACCEPTED
                         : item.nType == NRX_EVENT_TYPE_SHARE && item.nStatus == 512)) {
                    if (!viewMarker)
                        UpdateShareID(localPath, item.strShareID, TRUE, pCancel);
                } else {
                    if (cacheMarker) {
                        // A cache marker that could be deleted means that the pair had known this
                        // folder as a team folder. The user is told at the end, even though no
                        // share is ended in this branch.
                        if (TelvaUtils::DeleteShareIDFile(cachePath, cacheBlock, slave) == 0)
                            leftNoticeAsked = true;
                        else
                            TELVA_LOG(
                                TELVA_LOG_ERROR,
                                L"CTelvaSession::CheckOrvelShareStatus(%s) DeleteShareIDFile(%s) failed",
                                session, cachePath);
                        BOOL nasPresent = FALSE;
                        // The cache entry is dropped only when the NAS answered, whichever way. If
                        // the probe fails, the cached content stays, since nothing is known about
                        // the folder.
                        if (NorbIsPathPresent(nasBlock->hConnection, nasBlock->nPathType, nasPath, TRUE, TRUE,
                                              slave, pCancel, &nasPresent) == 0) {
                            // The NAS path is derived again from the cache path, so that
                            // UpdateCache gets two paths that belong together.
                            const CString nasOfCache = TranslateBackDir(
                                cachePath, CString(cacheBlock->szConnectPath).GetLength(),
                                CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
                            BOOL processed = FALSE;
                            const int updated =
                                UpdateCache(cachePath, nasOfCache, nullptr, CString(), CString(), 0, TRUE,
                                            FILE_ACTION_REMOVED, FALSE, FALSE, pCancel, L"", &processed);
                            if (updated != 0)
                                TELVA_LOG(TELVA_LOG_ERROR,
                                          L"CTelvaSession::CheckOrvelShareStatus(%s) "
                                          L"UpdateCache(FILE_ACTION_REMOVED)(%s)(%d))",
                                          session, cachePath, updated);
                            // UpdateCache was told of a removal, but the folder may still exist on
                            // the NAS as an ordinary one. In that case it gets its place in the
                            // cache back.
                            if (nasPresent && TelvaUtils::CreateFolder(cachePath, TRUE, nullptr) != 1)
                                TELVA_LOG(TELVA_LOG_ERROR,
                                          L"CTelvaSession::CheckOrvelShareStatus(%s) CreateFolder(%s)(%d))",
                                          session, cachePath, 0);
                        }
                    }
                    if (localMarker) {
                        if (TelvaUtils::DeleteLocalShareInfo(this, localPath) == 0)
                            TELVA_LOG(TELVA_LOG_ERROR,
                                      L"CTelvaSession::CheckOrvelShareStatus(%s) DeleteLocalShareInfo(%s)",
                                      session, localPath);
                        // Called after the removal whether that succeeded or not; it acts on the
                        // pair's root folder alone.
                        ResetRootFolderIcon(localPath, L"CheckOrvelShareStatus");
                    } else if (viewMarker && pViewInfo) {
                        if (TelvaUtils::DeleteShareIDFile(viewPath, pViewInfo, slave) == 0)
                            TELVA_LOG(TELVA_LOG_ERROR,
                                      L"CTelvaSession::CheckOrvelShareStatus(%s) DeleteShareIDFile(%s)",
                                      session, viewPath);
                    }
                    // The deletions above changed the files, so the states are read anew. With the
                    // old values the shortcuts below would judge markers that no longer exist.
                    localMarker = present(localPath, localBlock);
                    viewMarker = present(viewPath, pViewInfo);
                    cacheMarker = present(cachePath, cacheBlock);
                }
            }
            const CString cacheId = cacheMarker ? readId(cachePath, cacheBlock) : CString();
            if (!(flags & kFlagBuildFullCache)) {
                // A folder without any marker ends here, unless a full cache build asks for a
                // closer look.
                if (!localMarker && !viewMarker && !cacheMarker)
                    return;
                // Agreement of all three markers with the list entry makes a question to the NAS
                // needless. With "A1" in all four places the check ends; with "B2" in the view it
                // goes on, so that the view can be rewritten. localId must not be empty, or three
                // failed reads would count as agreement.
                if (localMarker && viewMarker && cacheMarker) {
                    const CString localId = readId(localPath, localBlock);
                    const CString viewId = readId(viewPath, pViewInfo);
                    ShareItemRecord item;
                    if (!localId.IsEmpty() && localId.CompareNoCase(viewId) == 0 &&
                        localId.CompareNoCase(cacheId) == 0 &&
                        itemOf(WithoutTrailing(localPath, L'\\'), false, &item) &&
                        item.strShareID.CompareNoCase(localId) == 0)
                        return;
                }
            }
        }

        // ---- the folder's share item
        {
            ShareItemRecord item;
            if (itemOf(WithoutTrailing(localPath, L'\\'), false, &item)) {
                // An own share is accepted whatever its status, a joined one only once it was
                // accepted. An invitation that is still open thus leaves shareId empty and is
                // handled as no team folder.
                if (item.nType == NRX_EVENT_TYPE_SHARE)
                    own = true;
                else if (item.nType == NRX_EVENT_TYPE_SHARED && item.nStatus == TEAM_FOLDER_STATUS_ACCEPTED)
                    joined = true;
                if (own || joined) {
                    shareId = item.strShareID;
                    nasId = item.strNasID;
                }
            }
        }
        if (shareId.IsEmpty()) {
            // No team folder: it must carry no markers.
            if (present(localPath, localBlock)) {
                TelvaUtils::DeleteShareIDFile(localPath, localBlock, slave);
                TelvaUtils::DeleteFolderIcon(localPath, localBlock, slave);
                ResetRootFolderIcon(localPath, L"CheckOrvelShareStatus");
            }
            // The view tree is touched only by jobs that carry it.
            if ((flags & kFlagViewTree) && present(viewPath, pViewInfo))
                TelvaUtils::DeleteShareIDFile(viewPath, pViewInfo, slave);
            if (cachePair && present(cachePath, cacheBlock))
                TelvaUtils::DeleteShareIDFile(cachePath, cacheBlock, slave);
            return;
        }
        // The ids are read after the possible cache repair, so the comparisons below rest on what
        // the files hold now.
        const CString cacheId = cachePair && cacheMarker ? readId(cachePath, cacheBlock) : CString();
        const CString localId = localMarker ? readId(localPath, localBlock) : CString();
        const CString viewId = viewMarker ? readId(viewPath, pViewInfo) : CString();
        BOOL nasPresent = FALSE;
        // Two results must be kept apart: a probe that returns 0 has an answer in nasPresent,
        // while any other value means there was no clear answer.
        const int probe = NorbIsPathPresent(nasBlock->hConnection, nasBlock->nPathType, nasPath, TRUE, TRUE,
                                            slave, pCancel, &nasPresent);
        // Used once a link was repaired. Unlike AlignShareMarkers it does not ask whether the
        // local folder still exists; it writes the id wherever the marker does not already hold
        // it.
        auto markLocalAndView = [&] {
            if (!(localMarker && localId.CompareNoCase(shareId) == 0))
                TelvaUtils::WriteLocalShareInfo(this, localPath, shareId, pCancel);
            if (pViewInfo && !viewPath.IsEmpty() && !(viewMarker && viewId.CompareNoCase(shareId) == 0))
                TelvaUtils::WriteShareID(this, viewPath, pViewInfo, shareId, pCancel);
        };
        // The folder is on the NAS, so the share stands and the markers are aligned. The one
        // reason left to give it up is that the user removed the folder on the PC while the view
        // tree still has it.
        if (probe == 0 && nasPresent) {
            if (AlignShareMarkers(roles, pViewInfo, shareId, flags, localMarker, viewMarker, localId, viewId,
                                  cacheId, pCancel,
                                  L"CTelvaSession::CheckOrvelShareStatus(%s) (%s)(%s)(%s) local dir is not "
                                  L"existed, leave team folder"))
                verdict = Verdict::GiveUp;
            return;
        }
        // Past this point the folder counts as gone. A successful probe without a hit qualifies,
        // and for a receiver a refused access does too, since the owner may have withdrawn it. Any
        // other error, such as a lost connection, ends the check with the share kept.
        if (!(probe == 0 || (probe == ERROR_ACCESS_DENIED && joined)))
            return;
        if (joined) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CheckOrvelShareStatus(%s) receiver (%s)(%d) leave team folder",
                      session, nasPath, probe);
            // The list is asked a second time because it is shared and may have changed since the
            // first lookup. As long as the entry is there the share is kept; leaving is considered
            // only when the entry vanished in between.
            ShareItemRecord item;
            if (!itemOf(WithoutTrailing(localPath, L'\\'), false, &item))
                verdict = Verdict::GiveUp;
            else
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::CheckOrvelShareStatus(%s) receiver (%s)(%s) db existed, ignored",
                          session, nasPath, WithoutTrailing(localPath, L'\\'));
            return;
        }
        // ---- an own team folder whose NAS folder went: its link is repaired first
        const CString rel = nasPath.GetLength() > m_strNasRootPath.GetLength()
                                ? nasPath.Mid(m_strNasRootPath.GetLength())
                                : CString();
        if (rel.IsEmpty())
            return;
        CString link;
        link.Format(L"%s/%s", m_strShareFolderPath, rel);
        BOOL fixed = FALSE;
        // Without a manager the repair counts as failed. The verdict then becomes GiveUp, but the
        // test after the lambda stops there too, because no manager means no call that could end
        // the share.
        const int repaired =
            manager ? manager->FixTeamFolderLink(link, NRX_EVENT_TYPE_SHARE, pCancel, &fixed) : 50;
        // Both conditions are needed: the call may succeed without having repaired anything. A
        // failed repair does not end the share by itself, as the question for the share id still
        // follows.
        if (repaired != 0 || !fixed) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CheckOrvelShareStatus(%s) Owner (%s)(%d) FixTeamFolderLink(%s) failed "
                      L"unshare team "
                      L"folder",
                      session, nasPath, probe, link);
            verdict = Verdict::GiveUp;
            return;
        }
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::CheckOrvelShareStatus(%s) FixTeamFolderLink Link fixed, rebuild cache(%s)(%s)",
            session, nasPath, cachePath);
        if (cachePair) {
            // The cached branch describes the folder as it was before the repair, so it is deleted
            // and built again from the NAS. This also removes the cache marker, which is why it is
            // written anew after UpdateCache succeeded.
            NorbDeleteFileByPath(cacheBlock->hConnection, cachePath, TRUE, nullptr, pCancel);
            const CString nasOfCache =
                TranslateBackDir(cachePath, CString(cacheBlock->szConnectPath).GetLength(),
                                 CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
            BOOL processed = FALSE;
            // The rebuild listens to the session's exit flag and not to pCancel, so cancelling the
            // current job does not interrupt it halfway.
            if (UpdateCache(cachePath, nasOfCache, nullptr, CString(), CString(), 0, TRUE, FILE_ACTION_ADDED,
                            FALSE, TRUE, &m_bExit, L"", &processed) == 0) {
                TelvaUtils::CreateFolder(TelvaUtils::GetParentPath(cachePath, SeparatorOf(cacheBlock)), TRUE,
                                         nullptr);
                TelvaUtils::WriteShareID(this, cachePath, cacheBlock, shareId, pCancel);
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::CheckOrvelShareStatus(%s) FixTeamFolderLink UpdateCache failed "
                          L"(strDestPath=%s)(strDestCachePath=%s)",
                          session, nasPath, cachePath);
            }
        }
        // Needed without a cache pair as well, since a repaired share has to be marked in the
        // local folder and the view tree in any case.
        markLocalAndView();
        // Queues a full cache build for the NAS folder and then a scan of the local folder. Both
        // are given the session's own blocks and not those of the job that called.
        AddBuildCacheAction(nasPath, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, kFlagBuildFullCache,
                            &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                            nullptr, FALSE);
        AddScanAction(localPath, TRUE, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                      &m_DestPathInfo, nullptr, &m_DestCachePathInfo, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE,
                      0);
    }();

    // ---- the end
    if (claimed)
        manager->UnlockSharePath(localPath);
    // Nothing is to be ended, or nobody is there to end it. The notice may still be due, when the
    // cache repair removed a marker.
    if (verdict != Verdict::GiveUp || !manager) {
        if (leftNoticeAsked)
            ShowLeftTeamFolderNotice(localPath);
        return;
    }
    // The share ends for good only when the NAS keeps no share of that id.
    CString sharePath;
    // ERROR_FILE_NOT_FOUND is the one answer that lets the share end. A result of 0 means that the
    // NAS still lists the id, and every other error means that it did not answer; both keep the
    // share. This catches a share whose folder was merely moved or renamed.
    const int known = manager->GetSharePath(shareId, sharePath, pCancel);
    if (known != ERROR_FILE_NOT_FOUND) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::CheckOrvelShareStatus(%s) share kept, the NAS still knows it or did not "
                  L"answer(%s)(%s)(%d)",
                  session, localPath, shareId, known);
        if (leftNoticeAsked)
            ShowLeftTeamFolderNotice(localPath);
        return;
    }
    // For a rename job the markers also have to go from the folder named in the job's own block,
    // which need not be the same as localPath.
    const CString folderText = pFolderInfo->szPath;
    bool done = false;
    if (own) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckOrvelShareStatus(%s) UnShare(%s)(%s)", session,
                  localPath, shareId);
        CString answer;
        // `done` is set on success only, so after a failed UnShare the markers stay and no notice
        // claims that the folder was left.
        if (manager->UnShare(this, nasId, shareId, answer, pCancel, localPath) == 0) {
            done = true;
            if (nCode == kCodeFolderRenamed) {
                TelvaUtils::DeleteShareIDFile(folderText, localBlock, slave);
                TelvaUtils::DeleteFolderIcon(folderText, localBlock, slave);
                ResetRootFolderIcon(folderText, L"CheckOrvelShareStatus");
            }
            UpdateShareItem(pCancel, 0);
        }
    } else if (joined) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckOrvelShareStatus(%s) LeaveShare(%s)(%s)", session,
                  localPath, shareId);
        // The list record is used without an event id here, so 0 is passed; CheckShareStatus
        // passes the one it got from the NAS.
        if (manager->LeaveShare(this, nasId, shareId, 0, localPath, pCancel) == 0) {
            done = true;
            // Names the folder to skip for as long as its entries are being deleted. The empty
            // string below ends this, so a return added in between would leave the folder marked
            // as skipped.
            SetShareFolderSkipped(localPath);
            auto deleteIn = [&](const SyncPathInfo* block, const CString& path, bool againstOld) {
                DeleteEntryIfPresent(block, path, againstOld, slave, pCancel);
            };
            if (nCode == kCodeFolderRenamed) {
                // The null block switches the view deletion off when the job has no view tree. In
                // a rename just paths below the old location in szAuxPath are deleted, so entries
                // under another path survive.
                deleteIn(pViewInfo ? &m_ViewPathInfo : nullptr, viewPath, true);
                deleteIn(cacheBlock, cachePath, true);
                TelvaUtils::DeleteShareIDFile(folderText, localBlock, slave);
                TelvaUtils::DeleteFolderIcon(folderText, localBlock, slave);
                UpdateShareItem(pCancel, 0);
                // The folder still exists under its renamed path without being a share any more,
                // so it is scanned again as ordinary content.
                AddScanAction(folderText, TRUE, TRUE, FALSE, FALSE, (flags & kFlagRestore) ? TRUE : FALSE, 0,
                              pFolderInfo, pViewInfo, pDestInfo, pSrcCacheInfo, pDestCacheInfo, FALSE, FALSE,
                              TRUE, FALSE, FALSE, FALSE, 0);
            } else {
                // The view entry is deleted only when a successful probe shows that the local
                // folder is gone. A folder still on the PC keeps its view entry, while its cache
                // entry is deleted in either case.
                BOOL localPresent = TRUE;
                if (!viewPath.IsEmpty() &&
                    NorbIsPathPresent(localBlock->hConnection, localBlock->nPathType, localPath, TRUE, TRUE,
                                      slave, pCancel, &localPresent) == 0 &&
                    !localPresent)
                    deleteIn(&m_ViewPathInfo, viewPath, false);
                deleteIn(cacheBlock, cachePath, false);
                UpdateShareItem(pCancel, 0);
            }
            SetShareFolderSkipped(CString());
        }
    }
    if (done || leftNoticeAsked)
        ShowLeftTeamFolderNotice(localPath);
}

// Does the work of CheckOrvelShareStatus for a NAS that is asked folder by folder: the share's
// state comes from GetShareFolderInfo and not from m_ShareItemList. The lambda aligns markers,
// clears stray ones or sets giveUp; the code after it ends the share, again only after
// GetSharePath has confirmed that the id is unknown.
void CTelvaSession::CheckShareStatus(CTelvaSession* pSession, LPCWSTR lpszFolderPath, LPCWSTR lpszViewPath,
                                     LPCWSTR lpszDestPath, LPCWSTR lpszSrcCachePath,
                                     LPCWSTR lpszDestCachePath, SyncPathInfo* pFolderInfo,
                                     SyncPathInfo* pViewInfo, SyncPathInfo* pDestInfo,
                                     SyncPathInfo* pSrcCacheInfo, SyncPathInfo* pDestCacheInfo, UINT nCode,
                                     LONGLONG n64Flags, LONG* pCancel) {
    const DWORD flags = static_cast<DWORD>(n64Flags);
    if (!pSession || !pFolderInfo || !pDestInfo || !lpszFolderPath || !lpszFolderPath[0] || !lpszDestPath ||
        !lpszDestPath[0] || !(flags & (kFlagNormal | kFlagRestore)))
        return;
    ShareCheckPaths p;
    if (!ResolveShareCheckPaths(lpszFolderPath, lpszViewPath, lpszDestPath, lpszSrcCachePath,
                                lpszDestCachePath, pFolderInfo, pDestInfo, pSrcCacheInfo, pDestCacheInfo, p))
        return;
    const CString session = m_DestPathInfo.szPath;
    const CString slave = m_strSlaveID;
    IShareManagerService* manager = m_pConnection ? m_pConnection->GetShareManager() : nullptr;
    const bool claimed = manager && manager->LockSharePath(p.localPath) != 0;
    auto present = [&](const CString& folder, const SyncPathInfo* block) {
        return block && !folder.IsEmpty() && TelvaUtils::IsShareIDFilePresent(folder, block, slave, nullptr);
    };
    auto readId = [&](const CString& folder, const SyncPathInfo* block) {
        WCHAR id[260] = {};
        return block && TelvaUtils::ReadShareID(folder, block, slave, 260, id, pCancel, nullptr) == 0
                   ? CString(id)
                   : CString();
    };
    // Tested after each slow question to the NAS, so that an interrupted answer is not used to
    // judge the share.
    auto cancelled = [&] { return FlagSet(pCancel); };
    // Stays false on every early return, which keeps the share.
    bool giveUp = false;
    ShareFolderRecord info;

    [&] {
        // Markers that agree need no question to the NAS.
        CString cacheId;
        if (p.cachePair) {
            const bool local = present(p.localPath, p.localBlock);
            const bool view = present(p.viewPath, pViewInfo);
            const bool cache = present(p.cachePath, p.cacheBlock);
            // In a full cache build cacheId stays empty on purpose: the agreement test below then
            // cannot succeed, and the NAS is asked even if all markers match.
            if (cache && !(flags & kFlagBuildFullCache))
                cacheId = readId(p.cachePath, p.cacheBlock);
            // With a cache pair, a folder that carries no marker at all costs no request to the
            // NAS.
            if (!local && !view && !cache)
                return;
            if (local && view && cache && !cacheId.IsEmpty()) {
                const CString localId = readId(p.localPath, p.localBlock);
                if (localId.CompareNoCase(cacheId) == 0 &&
                    readId(p.viewPath, pViewInfo).CompareNoCase(cacheId) == 0)
                    return;
            }
        }
        const CString userName = m_pConnection ? m_pConnection->GetUserName() : CString();
        const int asked =
            TelvaUtils::GetShareFolderInfo(this, p.nasPath, userName, p.nasBlock, &info, pCancel);
        if (cancelled())
            return;
        // Both 0 and 2 count as an answer that filled `info`. Any other value goes on to the
        // ERROR_INVALID_DATA case or ends the check.
        if (asked == 0 || asked == 2) {
            // The share stands only if the path is there and its id has status 1. The markers are
            // then aligned to the id the NAS reported; in every other case the share is a
            // candidate for ending.
            if (info.bIsPathPresent && info.nShareIDStatus == 1) {
                const bool local = present(p.localPath, p.localBlock);
                const bool view = present(p.viewPath, pViewInfo);
                // The cache marker is read again because cacheId was left empty in a full build;
                // without this a correct marker would be rewritten each time.
                const CString cacheNow = p.cachePair && present(p.cachePath, p.cacheBlock)
                                             ? readId(p.cachePath, p.cacheBlock)
                                             : cacheId;
                // No log text is passed, so a folder removed on the PC is given up silently here;
                // the lines after the lambda report what follows.
                giveUp = AlignShareMarkers(p, pViewInfo, info.strShareID, flags, local, view,
                                           local ? readId(p.localPath, p.localBlock) : CString(),
                                           view ? readId(p.viewPath, pViewInfo) : CString(), cacheNow,
                                           pCancel, nullptr) != FALSE;
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::CheckShareStatus(%s) UnShare/Leave(%s)bIsPathPresent(%d) "
                          L"nShareIDStatus(%d) nEventStatus(%d)",
                          session, p.localPath, info.bIsPathPresent, info.nShareIDStatus, info.nEventStatus);
                // Sets a candidate only. The share is ended further down if its type is known and
                // the NAS no longer knows the id.
                giveUp = true;
            }
            return;
        }
        // Every other error means that the NAS gave no usable answer, and nothing is changed.
        if (asked != ERROR_INVALID_DATA)
            return;

        // The NAS knows no share under this path; the local marker may name one it keeps
        // under another. Such a share is never ended from here: the NAS still has it.
        bool cleanUp = true;
        const CString localId = readId(p.localPath, p.localBlock);
        CString sharePath;
        if (!localId.IsEmpty() && manager && manager->GetSharePath(localId, sharePath, pCancel) == 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CheckShareStatus(%s) ERROR_INVALID_DATA(%s)(%s)(%s)(%s)", session,
                      p.localPath, localId, p.nasPath, sharePath);
            // The position must be greater than 0 because the character before the name is needed
            // as well. For "/home/.Telva/Proj" `mark` is 6, so Mid(5) gives "/.Telva/Proj", which
            // is appended to the NAS root for the second question.
            const int mark = sharePath.Find(L".Telva");
            if (mark > 0) {
                const CString s1 = CString(p.nasBlock->szPath) + sharePath.Mid(mark - 1);
                ShareFolderRecord moved;
                const int r3 =
                    TelvaUtils::GetShareFolderInfo(this, s1, userName, p.nasBlock, &moved, pCancel);
                if (r3 == 0 || r3 == 2) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaSession::CheckShareStatus(%s) GetShareInfoInDB(%s)(%s)(%d)", session,
                              s1, moved.strShareID, r3);
                    // Skips the six characters of ".Telva" and one slash. In the same example
                    // Mid(12) gives "/Proj" and then "Proj"; with the local separator this becomes
                    // the path below the local root where the share should be found.
                    CString rest = sharePath.Mid(mark + 6);
                    if (!rest.IsEmpty() && rest[0] == L'/')
                        rest = rest.Mid(1);
                    rest.Replace(L'/', SeparatorOf(p.localBlock));
                    CString s2;
                    s2.Format(L"%s%c%s", CString(p.localBlock->szPath), SeparatorOf(p.localBlock), rest);
                    const CString id2 = readId(s2, p.localBlock);
                    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckShareStatus(%s) GetShareID(%s)(%s)(%s)",
                              session, s2, id2, localId);
                    // Clean-up goes on only if the folder at that other place carries the same id
                    // and its question returned 0. The marker checked here is then a leftover copy
                    // of a share that lives elsewhere. If the other place has no such marker, this
                    // one may be the only local trace of the share, and it stays.
                    if (!(id2.CompareNoCase(localId) == 0 && r3 != 2)) {
                        TELVA_LOG(
                            TELVA_LOG_ERROR,
                            L"CTelvaSession::CheckShareStatus(%s) share kept, the NAS still has it(%s)(%s)",
                            session, s2, localId);
                        cleanUp = false;
                    }
                }
            }
        }
        if (!cleanUp || cancelled())
            return;
        // Removes marker files and icon but ends no share: giveUp is still false, so the method
        // returns after the unlocking.
        if (present(p.localPath, p.localBlock)) {
            TelvaUtils::DeleteShareIDFile(p.localPath, p.localBlock, slave);
            TelvaUtils::DeleteFolderIcon(p.localPath, p.localBlock, slave);
            ResetRootFolderIcon(p.localPath, L"CheckShareStatus");
        }
        if ((flags & kFlagViewTree) && present(p.viewPath, pViewInfo))
            TelvaUtils::DeleteShareIDFile(p.viewPath, pViewInfo, slave);
        if (p.cachePair && present(p.cachePath, p.cacheBlock))
            TelvaUtils::DeleteShareIDFile(p.cachePath, p.cacheBlock, slave);
    }();

    if (claimed)
        manager->UnlockSharePath(p.localPath);
    if (!giveUp)
        return;
    const CString folderText = pFolderInfo->szPath;
    // Without a known type there is neither an UnShare nor a LeaveShare to call, so all that can
    // be done is to take the markers away.
    if (info.nType != NRX_EVENT_TYPE_SHARE && info.nType != NRX_EVENT_TYPE_SHARED) {
        // The NAS confirmed the share, and giveUp came from the folder removed on the PC. The
        // markers of a standing share are left in place.
        if (info.bIsPathPresent && info.nShareIDStatus == 1)
            return;
        TelvaUtils::DeleteShareIDFile(p.localPath, p.localBlock, slave);
        TelvaUtils::DeleteFolderIcon(p.localPath, p.localBlock, slave);
        ResetRootFolderIcon(p.localPath, L"CheckShareStatus");
        if (pViewInfo)
            TelvaUtils::DeleteShareIDFile(p.viewPath, pViewInfo, slave);
        if (p.cacheBlock)
            TelvaUtils::DeleteShareIDFile(p.cachePath, p.cacheBlock, slave);
        return;
    }
    // The share ends for good only when the NAS keeps no share of that id.
    CString sharePath;
    // Without a manager the value differs from ERROR_FILE_NOT_FOUND, so the share is kept. This
    // also guarantees that `manager` is not null in the calls below.
    const int known = manager ? manager->GetSharePath(info.strShareID, sharePath, pCancel) : 50;
    if (known != ERROR_FILE_NOT_FOUND) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::CheckShareStatus(%s) share kept, the NAS still knows it or did not "
                  L"answer(%s)(%s)(%d)",
                  session, p.localPath, info.strShareID, known);
        return;
    }
    bool done = false;
    if (info.nType == NRX_EVENT_TYPE_SHARE) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckShareStatus(%s) UnShare(%s)(%s)", session,
                  p.localPath, info.strShareID);
        CString answer;
        // Success needs a result of 0 and a non-empty answer; without the latter no markers are
        // removed and no notice is shown.
        if (manager->UnShare(this, info.strNasID, info.strShareID, answer, pCancel, p.localPath) == 0 &&
            !answer.IsEmpty()) {
            done = true;
            if (nCode == kCodeFolderRenamed) {
                TelvaUtils::DeleteShareIDFile(folderText, p.localBlock, slave);
                TelvaUtils::DeleteFolderIcon(folderText, p.localBlock, slave);
                ResetRootFolderIcon(folderText, L"CheckShareStatus");
            }
        }
    } else {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckShareStatus(%s) LeaveShare(%s)(%d)", session,
                  p.localPath, info.nEventID);
        if (manager->LeaveShare(this, info.strNasID, info.strShareID, info.nEventID, p.localPath, pCancel) ==
            0) {
            done = true;
            // Brackets the deletions below in the same way as in CheckOrvelShareStatus; the call
            // with an empty string has to follow on every path.
            SetShareFolderSkipped(p.localPath);
            auto deleteIn = [&](const SyncPathInfo* block, const CString& path, bool againstOld) {
                DeleteEntryIfPresent(block, path, againstOld, slave, pCancel);
            };
            // Doubles as the `againstOld` argument: in a rename the deletions are confined to
            // paths below szAuxPath, otherwise the entries go wherever they are present.
            const bool renamed = nCode == kCodeFolderRenamed;
            deleteIn(pViewInfo ? &m_ViewPathInfo : nullptr, p.viewPath, renamed);
            deleteIn(p.cacheBlock, p.cachePath, renamed);
            if (renamed) {
                TelvaUtils::DeleteShareIDFile(folderText, p.localBlock, slave);
                TelvaUtils::DeleteFolderIcon(folderText, p.localBlock, slave);
                AddScanAction(folderText, TRUE, TRUE, FALSE, FALSE, (flags & kFlagRestore) ? TRUE : FALSE, 0,
                              pFolderInfo, pViewInfo, pDestInfo, pSrcCacheInfo, pDestCacheInfo, FALSE, FALSE,
                              TRUE, FALSE, FALSE, FALSE, 0);
            }
            SetShareFolderSkipped(CString());
        }
    }
    if (done)
        ShowLeftTeamFolderNotice(p.localPath);
}

// Repairs the link of the team folder that strPath belongs to and, if something was repaired,
// renews the cached branch and queues a build and a scan. The kind of NAS decides the scope: with
// max logs own shares are repaired, from any path inside them; without, joined shares, from the
// folder itself.
void CTelvaSession::FixTeamFolderLink(const CString& strPath, LONG* pCancel) {
    Lock();
    const bool haveItems = !m_ShareItemList.empty();
    Unlock();
    if (!m_bHomeFolder || !haveItems || strPath.IsEmpty() || !m_pConnection)
        return;
    CString path = WithoutTrailing(strPath, L'\\');
    const bool cached = m_pConnection->IsMaxLogCacheEnabled() != FALSE;
    CString root = m_strLocalRootPath;
    if (!root.IsEmpty() && root[root.GetLength() - 1] != L'\\')
        root += L'\\';
    // Takes in just paths strictly below the root, which ends in a separator here, so that "Sync2"
    // does not pass for "Sync".
    if (path.GetLength() <= root.GetLength() || !StartsWithNoCase(path, root))
        return;
    CString rest = path.Mid(root.GetLength());
    if (cached) {
        // Any depth is reduced to the first-level folder. With root "C:\Sync\" the path
        // "C:\Sync\Proj\a" leaves "Proj\a"; the cut at 4 gives "Proj" and the path "C:\Sync\Proj".
        // Without max logs such a deeper path ends the method instead.
        const int cut = rest.Find(L'\\');
        if (cut >= 0) {
            rest = rest.Left(cut);
            path = root + rest;
        }
    } else if (rest.Find(L'\\') >= 0) {
        return;
    }
    if (rest.IsEmpty())
        return;
    CString link;
    Lock();
    // The link text is built while the list is locked, and the manager is called after Unlock, so
    // the lock is not held during the repair. An entry of the other share type leaves `link` empty
    // and ends the method.
    for (const auto& [key, record] : m_ShareItemList)
        if (key == path) {
            if (record.nType == (cached ? NRX_EVENT_TYPE_SHARE : NRX_EVENT_TYPE_SHARED))
                link.Format(L"%s/%s", m_strShareFolderPath, rest);
            break;
        }
    Unlock();
    IShareManagerService* manager = m_pConnection->GetShareManager();
    if (link.IsEmpty() || !manager)
        return;
    BOOL fixed = FALSE;
    // A successful call that repaired nothing needs no rebuild, and after a cancellation none is
    // started.
    if (manager->FixTeamFolderLink(link, cached ? NRX_EVENT_TYPE_SHARE : NRX_EVENT_TYPE_SHARED, pCancel,
                                   &fixed) != 0 ||
        !fixed || FlagSet(pCancel))
        return;
    const CString nasPath = TranslateBackDir(path, CString(m_MonitoredPathInfo.szPath).GetLength(),
                                             CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection, 0);
    const CString cachePath =
        TranslateBackDir(path, CString(m_MonitoredPathInfo.szPath).GetLength(),
                         CString(m_DestCachePathInfo.szConnectPath), m_DestCachePathInfo.hConnection, 0);
    TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::FixTeamFolderLink(%s) Link fixed, rebuild cache(%s)(%s)",
              CString(m_DestPathInfo.szPath), nasPath, cachePath);
    // The old branch has to go before UpdateCache builds it again, or entries from before the
    // repair could survive. Both steps listen to the session's exit flag and not to pCancel.
    NorbDeleteFileByPath(m_DestCachePathInfo.hConnection, cachePath, TRUE, nullptr, &m_bExit);
    BOOL processed = FALSE;
    if (UpdateCache(cachePath, nasPath, nullptr, CString(), CString(), 0, TRUE, FILE_ACTION_ADDED, FALSE,
                    TRUE, &m_bExit, L"", &processed) != 0)
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::FixTeamFolderLink(%s) UpdateCache failed (strDestPath=%s)(strDestCachePath=%s)",
            CString(m_DestPathInfo.szPath), nasPath, cachePath);
    // Queued even if UpdateCache failed, so the full build gets a second chance to fill the cache;
    // the scan then follows for the local folder.
    AddBuildCacheAction(nasPath, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, kFlagBuildFullCache,
                        &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr,
                        FALSE);
    AddScanAction(path, TRUE, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                  &m_DestPathInfo, nullptr, &m_DestCachePathInfo, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, 0);
}

// Tells whether a path is one of the linked team folders or lies inside one. Each link is reduced
// to its leaf name and looked for directly below the local root. The lock is held throughout
// because the list of links is shared, and the single exit makes sure that it is released.
BOOL CTelvaSession::IsSharedTeamFolder(const CString& strPath, BOOL bAddSeparator) {
    Lock();
    BOOL inside = FALSE;
    if (!strPath.IsEmpty() && !m_TeamFolderLinkPaths.empty()) {
        CString path = strPath;
        // Lets the team folder itself match: "C:\Sync\Proj" becomes "C:\Sync\Proj\" and equals the
        // team path. Without bAddSeparator a path given without its separator counts just when it
        // lies deeper.
        if (bAddSeparator && path[path.GetLength() - 1] != L'\\')
            path += L'\\';
        CString root = m_strLocalRootPath;
        if (!root.IsEmpty() && root[root.GetLength() - 1] != L'\\')
            root += L'\\';
        for (const CString& link : m_TeamFolderLinkPaths) {
            CString team = root + TelvaUtils::GetLeafName(link, L'/');
            // The closing separator keeps "Proj" from matching "Proj2".
            if (team[team.GetLength() - 1] != L'\\')
                team += L'\\';
            if (StartsWithNoCase(path, team) || path.CompareNoCase(team) == 0) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::IsSharedTeamFolder(%s) is shared team folder(%s)(%s)",
                          CString(m_DestPathInfo.szPath), link, path);
                inside = TRUE;
                break;
            }
        }
    }
    Unlock();
    return inside;
}

// Entry point for a job that enters a folder: it collects the job's five paths and blocks, picks
// the check that suits the NAS and, if the pair's own root is concerned, repeats it for every team
// folder below.
void CTelvaSession::CheckEnteredFolderShareStatus(CBackJob* pJob, UINT nCode, const CString& strFolder,
                                                  const CString& strView, const CString& strDest,
                                                  const CString& strSrcCache, const CString& strDestCache,
                                                  SyncPathInfo* pFolderInfo, SyncPathInfo* pDestInfo,
                                                  LONG* pCancel) {
    if (!pJob || !m_bHomeFolder || !m_pConnection)
        return;
    IShareManagerService* manager = m_pConnection->GetShareManager();
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags);
    // Jobs without any of the bits in 0x58 are skipped, except for kCodeFolderRenamed, which is
    // looked at in any case.
    if (!manager || !manager->IsShareEnable() || (!(low & 0x58) && nCode != kCodeFolderRenamed))
        return;
    // The order is fixed: folder, view, destination, source cache, destination cache. `given`,
    // `paths` and the arguments of `check` use the same indexes, so they have to be changed
    // together.
    SyncPathInfo* blocks[5] = {pFolderInfo, (pJob->m_ullFlags & NORB_JOB_VIEW) ? &pJob->m_PathInfo3 : nullptr,
                               pDestInfo, pJob->HasPathInfo4() ? pJob->GetPathInfo4() : nullptr,
                               pJob->HasPathInfo5() ? pJob->GetPathInfo5() : nullptr};
    const CString given[5] = {strFolder, strView, strDest, strSrcCache, strDestCache};
    CString paths[5];
    // A path without a block stays empty, and the loop over the team folders below then leaves
    // that tree out.
    for (int i = 0; i < 5; ++i)
        if (blocks[i])
            paths[i] = given[i];
    // An older NAS, which keeps no max logs, answers share information per folder.
    const bool perFolder = !m_pConnection->IsMaxLogCacheEnabled();
    const auto check = [&](const CString(&p)[5]) {
        if (perFolder)
            CheckShareStatus(this, p[0], p[1], p[2], p[3], p[4], blocks[0], blocks[1], blocks[2], blocks[3],
                             blocks[4], nCode, static_cast<LONGLONG>(pJob->m_ullFlags), pCancel);
        else
            CheckOrvelShareStatus(this, p[0], p[1], p[2], p[3], p[4], blocks[0], blocks[1], blocks[2],
                                  blocks[3], blocks[4], nCode, static_cast<LONGLONG>(pJob->m_ullFlags),
                                  pCancel);
    };
    check(paths);

    // A removal of the pair's own folder: the team folders below it are checked one by one.
    const CString local = WithoutTrailing(GetLocalSyncPath(), L'\\');
    // The root may be on either side of the job, so both are compared, each trimmed with the
    // separator of its own tree.
    if (nCode != kCodeFolderRenamed || local.IsEmpty() ||
        (WithoutTrailing(strFolder, SeparatorOf(blocks[0])).CompareNoCase(local) != 0 &&
         WithoutTrailing(strDest, SeparatorOf(blocks[2])).CompareNoCase(local) != 0))
        return;
    // The names are collected under the lock and checked after it. A check can call
    // UpdateShareItem, and walking the list meanwhile could run over entries that change.
    std::vector<CString> below;
    Lock();
    // With local "C:\Sync" (7 characters) the entry "C:\Sync\Proj" gives Mid(8), "Proj". An entry
    // for the root itself is too short to pass.
    for (const auto& [path, record] : m_ShareItemList)
        if (path.GetLength() > local.GetLength() + 1 && StartsWithNoCase(path, local + L'\\'))
            below.push_back(path.Mid(local.GetLength() + 1));
    Unlock();
    for (const CString& relative : below) {
        CString item[5];
        for (int i = 0; i < 5; ++i) {
            if (paths[i].IsEmpty())
                continue;
            // The relative part comes from the list with backslashes and has to take on each
            // tree's separator, so "A\B" is appended to a NAS path as "/A/B".
            const WCHAR sep = SeparatorOf(blocks[i]);
            CString part = relative;
            if (sep == L'/')
                part.Replace(L'\\', L'/');
            item[i] = WithoutTrailing(paths[i], sep) + sep + part;
        }
        check(item);
    }
}

// Runs the share check for a first-level folder that was just deleted on the PC, where no job
// walks the folder any more. The paths not supplied are derived from the local one, and the check
// then finds the folder gone locally but still in the view tree.
void CTelvaSession::CheckRemovedTopFolderShareStatus(const CString& strFileName, const CString& strNasPath,
                                                     const CString& strViewPath,
                                                     const CString& strCachePath) {
    IShareManagerService* manager = m_pConnection ? m_pConnection->GetShareManager() : nullptr;
    const CString& root = m_strLocalRootPath;
    if (!manager || !manager->IsShareEnable() || root.IsEmpty() || strFileName.Left(root.GetLength()) != root)
        return;
    // Only the removal of a first-level folder itself is of interest.
    const CString top = GetTopFolderPath(&m_MonitoredPathInfo, strFileName);
    BOOL present = TRUE;
    // Goes on only if the probe succeeded and the folder is really gone. `present` starts as TRUE,
    // and a failed probe is no sign of a removal.
    if (top.IsEmpty() ||
        NorbIsPathPresent(m_MonitoredPathInfo.hConnection, m_MonitoredPathInfo.nPathType, top, TRUE, TRUE,
                          m_strSlaveID, nullptr, &present) != 0 ||
        present)
        return;
    const int localRoot = CString(m_MonitoredPathInfo.szPath).GetLength();
    // Uses the path given for a tree or translates the local one, and then cuts it to that tree's
    // first-level folder, so that all trees speak of the same folder.
    const auto topIn = [&](const CString& given, SyncPathInfo& tree) {
        const CString path = given.IsEmpty() ? TranslateBackDir(strFileName, localRoot, CString(tree.szPath),
                                                                tree.hConnection, 0)
                                             : given;
        return GetTopFolderPath(&tree, path);
    };
    const CString nasTop = topIn(strNasPath, m_DestPathInfo);
    const CString viewTop = topIn(strViewPath, m_ViewPathInfo);
    const CString cacheTop = topIn(strCachePath, m_DestCachePathInfo);
    // All three trees are needed; with one path unknown the check could not tell a removal from a
    // folder that had not been synchronised.
    if (nasTop.IsEmpty() || viewTop.IsEmpty() || cacheTop.IsEmpty())
        return;
    // The flags 0x10200 pass the entry test (0x200) and allow the comparison with the view tree
    // (0x10000) that recognises the removal. Code 51 is not kCodeFolderRenamed, so the entries are
    // deleted without the test against szAuxPath. With no source cache given, the destination
    // cache holds the marker.
    if (m_pConnection->IsMaxLogCacheEnabled())
        CheckOrvelShareStatus(this, top, viewTop, nasTop, L"", cacheTop, &m_MonitoredPathInfo,
                              &m_ViewPathInfo, &m_DestPathInfo, nullptr, &m_DestCachePathInfo, 51, 0x10200,
                              &m_bStopDownloadThread);
    else
        CheckShareStatus(this, top, viewTop, nasTop, L"", cacheTop, &m_MonitoredPathInfo, &m_ViewPathInfo,
                         &m_DestPathInfo, nullptr, &m_DestCachePathInfo, 51, 0x10200, &m_bStopDownloadThread);
}
