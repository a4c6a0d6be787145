// The change-history record of a folder's result and the error category a result is shown
// under, and the overlay refresh of a path of any of the pair's trees.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

using namespace sessionpath;

int MapSyncErrorType(DWORD dwError) {
    switch (dwError) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return 1;
    case ERROR_FILENAME_EXCED_RANGE:
        return 2;
    case ERROR_NOT_SUPPORTED: // the folder holds more than the NAS lists
        return 5;
    case ERROR_INVALID_NAME: // its own text; 6 stays the filled-in file-count text of stored records
        return 8;
    case ERROR_FILE_TOO_LARGE:
        return 7;
    default:
        return 0;
    }
}

void CTelvaSession::RecordDirResult(CBackJob* pJob, DWORD dwStatus, int nVerdict, int nChangeKind, BOOL bMove,
                                    LONG* pbAbort) {
    (void)bMove;
    (void)pbAbort;
    if (!pJob)
        return;
    const int category = MapSyncErrorType(dwStatus);
    const UINT code = pJob->m_dwProgressCode;
    const CString source = pJob->GetCurrentPath(0);
    const CString dest = pJob->GetCurrentPath(2);

    // A failed folder report is judged by what the destination holds now.
    int mode = nChangeKind;
    if (category != 0 && (code == NORB_REMOVE_DIR_ENTER || code == NORB_REMOVE_DIR_COMPLETE ||
                          code == NORB_COPY_DIR_DONE || code == NORB_RENAME_DIR_ENTER || code == 69)) {
        const bool inCache = pJob->HasPathInfo5() && !pJob->GetCurrentPath(4).IsEmpty();
        const SyncPathInfo& tree = inCache ? pJob->m_PathInfo5 : *pJob->ReportDest();
        BOOL present = FALSE;
        NorbIsPathPresent(tree.hConnection, tree.nPathType, inCache ? pJob->GetCurrentPath(4) : dest, TRUE,
                          TRUE, m_strSlaveID, nullptr, &present);
        const bool created = code == NORB_COPY_DIR_DONE || code == NORB_RENAME_DIR_ENTER;
        mode = present && !created ? 3 : !present && created ? 1 : 0;
    }
    if ((nVerdict == 1 && code != NORB_REMOVE_DIR_COMPLETE && code != NORB_COPY_DIR_DONE) ||
        (dwStatus != 0 && category == 0))
        return;

    int updateFrom = 1;
    CString path = source;
    const bool localDest = !m_strLocalRootPath.IsEmpty() && PrefixNoCase(dest, m_strLocalRootPath);
    const DWORD low = static_cast<DWORD>(pJob->m_ullFlags);
    if (code == NORB_COPY_DIR_DONE
            ? localDest
            : (low & NORB_JOB_TO_LOCAL) != 0 || (mode == 3 && (low & 0x200) && (low & 0x800))) {
        updateFrom = 2;
        path = dest;
    }
    const bool specialChars = m_pConnection && m_pConnection->IsSpecialCharFileEnabled();
    int operation = 0;
    if (mode == 1) {
        operation = 5;
        if (dwStatus == 0 && specialChars)
            UpdateSpecialCharFileRecord(path, 1, 0);
    } else if (mode == 3 && (code == NORB_REMOVE_DIR_ENTER || code == NORB_REMOVE_DIR_COMPLETE)) {
        operation = 11;
        if (specialChars)
            UpdateSpecialCharFileRecord(path, 1, 1);
    }
    if (operation == 0 || path.IsEmpty())
        return;
    if (m_pMainDlg)
        m_pMainDlg->AddFileUpdateRecord(this, path, nullptr, operation, updateFrom, category, nullptr);
    if (category != 0)
        TELVA_LOG(
            TELVA_LOG_ERROR, L"[%s][%s][Sync] Sync folder failed(path=%s)(Update from=%s)(error=%s)",
            m_pConnection ? m_pConnection->GetServerName() : CString(), m_strShareFolderPath, path,
            updateFrom == 2 ? L"NAS" : L"Local",
            TelvaUtils::GetSyncErrorText(category, m_pConnection ? m_pConnection->GetConnectionID() : 0));
}

void CTelvaSession::RefreshLocalOverlay(const CString& strPath, int nFlag, LPCWSTR lpszUnder) {
    if (strPath.IsEmpty())
        return;
    // Only a path strictly below the second path keeps the flag.
    if (lpszUnder && lpszUnder[0]) {
        const CString under(lpszUnder);
        if (!PrefixNoCase(strPath, under) || strPath.GetLength() <= under.GetLength())
            nFlag = 0;
    }
    const CString viewRoot(m_ViewPathInfo.szConnectPath);
    if (!viewRoot.IsEmpty() && IsAtOrBelow(strPath, viewRoot, SeparatorOf(m_ViewPathInfo))) {
        CString local =
            TranslateBackDir(strPath, viewRoot.GetLength(), CString(m_MonitoredPathInfo.szConnectPath),
                             m_MonitoredPathInfo.hConnection, 0);
        if (EndsWithNoCase(local, L".file"))
            local = local.Left(local.GetLength() - 5);
        if (!local.IsEmpty())
            RefreshOverlayIcon(nFlag, local);
        return;
    }
    MapToPeerPath(strPath, nFlag, nullptr);
}
