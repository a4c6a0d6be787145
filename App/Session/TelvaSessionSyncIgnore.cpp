// Synchronizing a path the user had set aside: its error-ignore marks go and the work that
// brings it, and a former name of it, back into step with the NAS is queued.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

using namespace sessionpath;

BOOL CTelvaSession::SyncIgnorePath(const CString& path, int isDir, int nasSide) {
    return SyncIgnorePath(path, CString(), isDir, nasSide);
}

BOOL CTelvaSession::SyncIgnorePath(const CString& strPath, const CString& strOldPath, BOOL bIsDir,
                                   BOOL bNasSide) {
    const CString localRoot(m_MonitoredPathInfo.szPath);
    if (localRoot.IsEmpty() || strPath.GetLength() < localRoot.GetLength() ||
        strPath.Left(localRoot.GetLength()).CompareNoCase(localRoot) != 0)
        return FALSE;

    const auto dropIgnoreMark = [&](const CString& local) {
        const CString view = MapLocalToView(local, bIsDir);
        if (view.IsEmpty())
            return;
        UpdateView(&m_ViewPathInfo, view, m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, FALSE, TRUE);
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SyncIgnorePath delete error ignore path(%s)", view);
    };
    dropIgnoreMark(strPath);
    if (!strOldPath.IsEmpty())
        dropIgnoreMark(strOldPath);
    if (CheckStopAction(0))
        return TRUE;

    const int localLength = static_cast<int>(wcslen(m_MonitoredPathInfo.szPath));
    const auto nasOf = [&](const CString& local) {
        return TranslateBackDir(local, localLength, CString(m_DestPathInfo.szPath),
                                m_DestPathInfo.hConnection, 0);
    };
    const auto mirrorOf = [&](const CString& nas) { return NasToMirror(nas); };
    const auto renewMirror = [&](const CString& mirror) {
        if (mirror.IsEmpty())
            return;
        NorbRemoveBuiltFile(m_DestCachePathInfo.hConnection, mirror, m_DestCachePathInfo.nPathType);
        TelvaUtils::DeleteFolderTree(mirror);
    };
    const auto localScan = [&](const CString& local, BOOL isDir) {
        AddScanAction(local, isDir, TRUE, FALSE, FALSE, FALSE, 0, &m_MonitoredPathInfo, &m_ViewPathInfo,
                      &m_DestPathInfo, nullptr, &m_DestCachePathInfo, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE,
                      0);
    };
    const auto nasScan = [&](const CString& nas, BOOL isDir) {
        AddScanAction(nas, isDir, TRUE, FALSE, FALSE, TRUE, 0, &m_DestPathInfo, &m_ViewPathInfo,
                      &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE, FALSE, TRUE, FALSE, FALSE,
                      FALSE, 0);
    };
    const auto buildCache = [&](const CString& nas) {
        AddBuildCacheAction(nas, bIsDir, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, NORB_BUILD_FULL_CACHE,
                            &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                            nullptr, FALSE);
    };

    const CString nas = nasOf(strPath);
    LONGLONG size = 0;
    if (!strOldPath.IsEmpty() && TelvaUtils::GetFileSizeEx(&size, FALSE, strPath) == 0) {
        if (bIsDir)
            size = -1;
        if (bNasSide) {
            const CString oldNas = nasOf(strOldPath);
            AddSyncAction(nas, oldNas, mirrorOf(nas), mirrorOf(oldNas), bIsDir, TRUE,
                          FILE_ACTION_RENAMED_NEW_NAME, 2, &m_DestPathInfo, &m_ViewPathInfo,
                          &m_MonitoredPathInfo, &m_DestCachePathInfo, nullptr, FALSE, FALSE, size, CString(),
                          0);
        } else {
            AddSyncAction(strPath, strOldPath, CString(), CString(), bIsDir, FALSE,
                          FILE_ACTION_RENAMED_NEW_NAME, 1, &m_MonitoredPathInfo, &m_ViewPathInfo,
                          &m_DestPathInfo, &m_DestCachePathInfo, nullptr, FALSE, FALSE, size, CString(), 0);
        }
        return TRUE;
    }

    if (bIsDir) {
        const CString mirror = mirrorOf(nas);
        renewMirror(mirror);
        if (bNasSide)
            AddSyncAction(nas, CString(), mirror, CString(), TRUE, TRUE, FILE_ACTION_ADDED, 2,
                          &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo, &m_DestCachePathInfo,
                          nullptr, FALSE, FALSE, -1, CString(), 0);
        else
            AddSyncAction(strPath, CString(), CString(), CString(), TRUE, FALSE, FILE_ACTION_ADDED, 1,
                          &m_MonitoredPathInfo, &m_ViewPathInfo, &m_DestPathInfo, nullptr,
                          &m_DestCachePathInfo, FALSE, FALSE, -1, CString(), 0);
        buildCache(nas);
        localScan(strPath, TRUE);
    } else if (bNasSide) {
        nasScan(nas, FALSE);
    } else {
        localScan(strPath, FALSE);
    }

    if (!strOldPath.IsEmpty()) {
        const CString oldNas = nasOf(strOldPath);
        if (bIsDir) {
            const CString oldMirror = mirrorOf(oldNas);
            renewMirror(oldMirror);
            AddSyncAction(oldNas, CString(), oldMirror, CString(), TRUE, TRUE, FILE_ACTION_REMOVED,
                          bNasSide ? 2 : 1, &m_DestPathInfo, &m_ViewPathInfo, &m_MonitoredPathInfo,
                          &m_DestCachePathInfo, nullptr, FALSE, FALSE, -1, CString(), 0);
            buildCache(oldNas);
        } else {
            nasScan(oldNas, FALSE);
        }
        localScan(strOldPath, bIsDir);
    }
    return TRUE;
}
