// What the connect thread and the scans learn about the pair's NAS folder and keep in the
// pair's registry key: the user's privilege, the folder's volume, the processed log index
// and the selective-sync list.
#include "TelvaSession.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

LONG CTelvaSession::SetPairValue(LPCWSTR name, DWORD type, const void* data, DWORD size, BOOL* keyFailed) {
    if (keyFailed)
        *keyFailed = FALSE;
    HKEY key = nullptr;
    LONG result =
        RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        if (keyFailed)
            *keyFailed = TRUE;
        return result;
    }
    result = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return result;
}

LONG CTelvaSession::SetPairText(LPCWSTR name, const CString& text, BOOL* keyFailed) {
    return SetPairValue(name, REG_SZ, text.GetString(),
                        static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR)), keyFailed);
}

LONG CTelvaSession::SetPairDword(LPCWSTR name, DWORD value, BOOL* keyFailed) {
    return SetPairValue(name, REG_DWORD, &value, sizeof(value), keyFailed);
}

LONG CTelvaSession::UpdatePrivilegeReg(int nPrivilege) {
    BOOL keyFailed = FALSE;
    const LONG result = SetPairDword(L"Privilege", static_cast<DWORD>(nPrivilege), &keyFailed);
    if (result != ERROR_SUCCESS && keyFailed)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdatePrivilegeReg(%s) RegCreateKeyEx Failed(%d)",
                  m_strShareFolderPath, result);
    else if (result != ERROR_SUCCESS)
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::UpdatePrivilegeReg(%s) RegSetValueEx(TELVA_FOLDERPAIR_PRIVILEGE Failed(%d))",
            m_strShareFolderPath, result);
    return result;
}

LONG CTelvaSession::UpdatePrivilege(int nPrivilege) {
    const LONG result = UpdatePrivilegeReg(nPrivilege);
    const int old = m_nPrivilege;
    if (nPrivilege != 2)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdatePrivilege(%s) Ori-Privilege(%d) New-Privilege(%d)",
                  m_strShareFolderPath, old, nPrivilege);
    m_nPrivilege = nPrivilege;
    if (nPrivilege == old)
        return result;
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s][%s] ACL changed(%s) to (%s)",
              m_pConnection ? m_pConnection->GetServerName() : CString(),
              m_strShareFolderPath + m_strShareSubPath, TelvaUtils::GetPermissionName(old),
              TelvaUtils::GetPermissionName(nPrivilege));
    // Failures ignored for lack of rights are tried again under the new rights.
    if (!m_strErrorIgnoreMarkerPath.IsEmpty())
        NorbDeleteFileByPath(m_ViewPathInfo.hConnection, m_strErrorIgnoreMarkerPath, FALSE, L"", nullptr);
    if (nPrivilege == 2)
        DeleteShowEmptyFolderSetting();
    UpdateStatus(TRUE);
    return result;
}

LONG CTelvaSession::UpdateVolumePath(const CString& strVolumePath) {
    const CString previous = m_strVolumePath;
    const CString base = m_strVolumePath.IsEmpty() ? m_strRegVolumePath : m_strVolumePath;
    const LONG result = UpdateVolumePathReg(strVolumePath, FALSE);
    m_strVolumePath = strVolumePath;
    if (strVolumePath.IsEmpty() && previous.IsEmpty())
        return result;
    if (strVolumePath != m_strRegVolumePath && strVolumePath != base) {
        // The share folder moved to another volume: the log is read again from the start.
        TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s][%s] Volume Path changed(%s) to (%s)",
                  m_pConnection ? m_pConnection->GetServerName() : CString(),
                  m_strShareFolderPath + m_strShareSubPath, base, strVolumePath);
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateVolumePath(%s) IDS_SHARE_FOLDER_STOP Ori-VolumePath(%s) "
                  L"New-VolumePath(%s)",
                  m_strShareFolderPath, base, strVolumePath);
        DeleteProcessedMaxLogIdxReg();
        UpdateStatus(TRUE);
    } else if (strVolumePath == m_strRegVolumePath && strVolumePath != base) {
        UpdateStatus(TRUE);
    }
    return result;
}

BOOL CTelvaSession::DeleteProcessedMaxLogIdxReg() {
    m_n64ProcessedMaxLogIdx = -1;
    const DWORD result = SHDeleteValueW(HKEY_CURRENT_USER, m_strRegPath, L"ProcessedMaxLogIdx64");
    if (result == ERROR_SUCCESS)
        return TRUE;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::DeleteProcessedMaxLogIdxReg(%s) SHDeleteValue Failed(%d)",
              m_strShareFolderPath, result);
    return FALSE;
}

int CTelvaSession::UpdateSelectiveSyncFolders(const std::vector<CString>& folders) {
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Sync Pair Edit(NAS Path=%s)(Local Path=%s)(SelectiveSync=%d)",
              m_pConnection ? m_pConnection->GetServerName() : CString(),
              m_strShareFolderPath + m_strShareSubPath, CString(m_MonitoredPathInfo.szPath),
              static_cast<int>(folders.size()));
    m_SelectiveSyncFolders = folders;
    if (!m_SelectiveSyncDB.bInUse || !m_pSelectiveSyncTable)
        return 0;
    std::vector<SelectiveSyncFolderRecord> records;
    for (const CString& folder : folders)
        records.push_back({0, 1, folder});
    return m_pSelectiveSyncTable->ReplaceAllRecords(records) ? 1 : 0;
}

void CTelvaSession::SaveRefreshCacheTime() {
    GetSystemTimeAsFileTime(&m_ftLastRefreshCache);
    // Seconds since 1970, as the pair's key keeps the time.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(m_ftLastRefreshCache.dwHighDateTime) << 32) |
                            m_ftLastRefreshCache.dwLowDateTime;
    CString text;
    text.Format(L"%lld", static_cast<LONGLONG>((ticks - 116444736000000000ull) / 10000000ull));
    if (const LONG result = SetPairText(L"LastRefreshCacheTime", text))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::SaveRefreshCacheTime(%s) RegSetValueEx Failed(%d)",
                  m_strShareFolderPath, result);
}
