// What the connect thread, the polling thread and the connection learn about the pair's
// NAS share folder and keep in the pair's registry key: the user's privilege, the lock and
// read/delete states, the folder's volume, the processed log index, the file-list limit
// and the selective-sync list; and the notices that tell the user when the pair stops or
// resumes because of them.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <algorithm>

namespace {

// Paths refused while the connection was not ready that are scanned again one by one; a gap
// that refused more re-syncs the pair instead.
constexpr size_t kMaxRefusedWhileNotReady = 2000;

} // namespace

// Creates the pair's key when it is absent, so a first write needs no earlier setup, then writes
// one value. The returned code looks the same whether the key or the value failed; keyFailed is
// what tells the two apart, and it is cleared first so that a caller may test it after success
// too. The size is in bytes, not characters.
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

// An absent key and an absent value both count as success, because the state the caller wants is
// already there.
LONG CTelvaSession::DeletePairValue(LPCWSTR name) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, KEY_WRITE, &key);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

// Works in two stages so that the registry is not written under the session mutex. The list and
// its change number are copied together under that mutex, then written under keptLock, which lets
// one writer in at a time. The change number is passed by reference because it has to be read
// inside the mutex, together with the list it belongs to.
void CTelvaSession::KeepPairPaths(LPCWSTR name, const std::vector<CString>& paths, const ULONGLONG& change,
                                  ULONGLONG& kept, std::mutex& keptLock) {
    if (m_strRegPath.IsEmpty())
        return;
    Lock();
    const ULONGLONG now = change;
    std::wstring text;
    // Builds the REG_MULTI_SZ layout: each path with its own terminator, and one more added below
    // to close the list. C:\a and C:\b become 4+1+4+1+1 = 11 characters, stored as 22 bytes.
    for (const CString& path : paths) {
        text.append(path.GetString());
        text.push_back(L'\0');
    }
    Unlock();
    std::lock_guard keeping(keptLock);
    // Two threads may reach this point in the opposite order of their copies. If one copied change
    // 5 and the other change 6 and wrote it first, kept is 6 and the older list is dropped here
    // instead of overwriting the newer one. A list unchanged since its last successful write stops
    // here too.
    if (now <= kept)
        return;
    LONG result = ERROR_SUCCESS;
    // An empty list is kept as no value at all; ReadPairPaths takes a missing value as an empty
    // list without logging an error.
    if (text.empty()) {
        result = DeletePairValue(name);
    } else {
        text.push_back(L'\0');
        result = SetPairValue(name, REG_MULTI_SZ, text.data(),
                              static_cast<DWORD>(text.size() * sizeof(WCHAR)), nullptr);
    }
    // The number moves on only after a successful write, so the next call with the same list tries
    // again.
    if (result == ERROR_SUCCESS)
        kept = now;
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::KeepPairPaths(%s)(%s) failed(%d)", GetSessionName(), name,
                  result);
}

// Removes the first path that matches without regard to case and raises the change number, without
// which KeepPairPaths would take the shorter list as already written. The registry is not touched
// here: the caller has to keep the list afterwards. The result says whether a path was found.
bool CTelvaSession::TakePairPath(std::vector<CString>& paths, ULONGLONG& change, const CString& path) {
    Lock();
    const auto it = std::find_if(paths.begin(), paths.end(),
                                 [&](const CString& kept) { return kept.CompareNoCase(path) == 0; });
    const bool taken = it != paths.end();
    if (taken) {
        paths.erase(it);
        ++change;
    }
    Unlock();
    return taken;
}

// Asks for the size first and then for the data. Any failure gives an empty list; a missing value
// or an empty registry path does so silently, other errors are logged. Splitting the text and
// applying the limit are left to PathsOfKeptList.
std::vector<CString> CTelvaSession::ReadPairPaths(LPCWSTR name, size_t most) {
    std::vector<WCHAR> text;
    DWORD size = 0;
    LSTATUS read = m_strRegPath.IsEmpty() ? ERROR_FILE_NOT_FOUND
                                          : RegGetValueW(HKEY_CURRENT_USER, m_strRegPath, name,
                                                         RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size);
    if (read == ERROR_SUCCESS && size >= sizeof(WCHAR)) {
        text.assign(size / sizeof(WCHAR), 0);
        read = RegGetValueW(HKEY_CURRENT_USER, m_strRegPath, name, RRF_RT_REG_MULTI_SZ, nullptr, text.data(),
                            &size);
        // The size from the first call is an upper bound and the second call reports what it
        // really wrote, so the buffer is cut to that. A value that grew between the two calls
        // fails the second read, and the list is then taken as empty rather than half read.
        text.resize(read == ERROR_SUCCESS ? std::min<size_t>(text.size(), size / sizeof(WCHAR)) : 0);
    }
    if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::ReadPairPaths(%s)(%s) none taken as kept(%d)",
                  GetSessionName(), name, read);
    return sessionpath::PathsOfKeptList(text.data(), text.size(), most);
}

LONG CTelvaSession::SetPairText(LPCWSTR name, const CString& text, BOOL* keyFailed) {
    // The terminator is counted in, as REG_SZ data should hold it: "abc" is written as (3+1)*2 = 8
    // bytes.
    return SetPairValue(name, REG_SZ, text.GetString(),
                        static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR)), keyFailed);
}

LONG CTelvaSession::SetPairDword(LPCWSTR name, DWORD value, BOOL* keyFailed) {
    return SetPairValue(name, REG_DWORD, &value, sizeof(value), keyFailed);
}

// Writes the registry value alone; m_nPrivilege stays as it is. UpdatePrivilege is the method that
// changes both.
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

// Applies a new privilege in full: registry, field, ignored failures, file-list limit, sync
// request, notices and status. The registry is written even when the privilege is unchanged, and a
// failed write does not hold back the rest; it shows just in the result. The old value must be
// read before the field is replaced, as every decision below compares the two.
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
    // A limit of 0 means that none is known, so the stored limit is dropped when the rights change
    // on a pair that uses space saving.
    if (m_bUseSpaceSaving && m_pMainDlg && m_pMainDlg->IsCloudFilesSupported()) {
        m_bSetConvertErrorIgnore = 1;
        UpdateMaxFileListCount(0);
    }
    // The two values differ here, so this asks for a sync on every change that does not start from
    // 2. A change from 1 to 2 asks for one, a change from 2 to 1 does not.
    if (old != 2)
        OnTraymenuSyncNow();
    // Privileges 1 and 2 are the ones the pair can work with, and the user is told when the pair
    // crosses that border. 1 to 2 posts nothing, 2 to -1 posts the stop notice, -1 to 1 the resume
    // notice.
    const bool wasValid = old == 1 || old == 2;
    const bool isValid = nPrivilege == 1 || nPrivilege == 2;
    if (wasValid && !isValid) {
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::UpdatePrivilege(%s) IDS_SHARE_FOLDER_STOP Ori-Privilege(%d) New-Privilege(%d)",
            m_strShareFolderPath, old, nPrivilege);
        PostShareFolderNotice(FALSE);
    } else if (isValid && !wasValid) {
        PostShareFolderNotice(TRUE);
    }
    if (nPrivilege == 2)
        DeleteShowEmptyFolderSetting();
    UpdateStatus(TRUE);
    return result;
}

void CTelvaSession::PostShareFolderNotice(BOOL bResume) {
    if (!m_pMainDlg)
        return;
    CString text;
    text.Format(TelvaLoadString(bResume ? IDS_SHARE_FOLDER_RESUME : IDS_SHARE_FOLDER_STOP),
                m_strShareFolderPath + m_strShareSubPath);
    m_pMainDlg->PostSessionNotification(
        TelvaLoadString(bResume ? IDS_SHARE_FOLDER_RESUME_TITLE : IDS_STATUS_WARNING), text, 1, 1);
}

void CTelvaSession::NoteRefusedWhileNotReady(const CString& path, BOOL isDir, const SyncPathInfo* side) {
    // Only a refusal for the connection's sake while the pair still counts as valid: a pair
    // that saw the connection go re-syncs by itself once it is back.
    if (path.IsEmpty() || !side || m_bExit || !m_bIsSyncingPath || !m_bSyncStatus || !m_bIsValidSession ||
        !m_pConnection || !m_pConnection->IsNotReady())
        return;
    Lock();
    // A rescan needs one of the pair's two connections. A refusal from any other side cannot be
    // repeated path by path, so it raises the overflow flag and leads to a full re-sync.
    const bool served = side->hConnection == m_MonitoredPathInfo.hConnection ||
                        side->hConnection == m_DestPathInfo.hConnection;
    // The limit is tested before the search for duplicates: with 2000 entries held, even a path
    // already in the list sets the flag.
    if (!served || m_RefusedWhileNotReady.size() >= kMaxRefusedWhileNotReady) {
        m_bRefusedOverflow = 1;
    } else if (std::none_of(
                   m_RefusedWhileNotReady.begin(), m_RefusedWhileNotReady.end(),
                   [&](const RefusedPath& r) { return r.path == path && r.side == side->hConnection; })) {
        m_RefusedWhileNotReady.push_back({path, isDir, side->hConnection});
    }
    Unlock();
}

// Sorts a refused change into what has to be looked at later. An item that now exists is noted on
// its own side. An item that is gone cannot be scanned where it was, so the folder of its
// counterpart on the other side is noted instead. A rename does both.
void CTelvaSession::NoteRefusedChange(DWORD action, const CString& path, const CString& oldPath, BOOL isDir,
                                      const SyncPathInfo* side, const SyncPathInfo* other) {
    if (!side)
        return;
    // A rename here the pause refused is kept as the rename it is: the scan at resume would
    // find only the new item, and the old one stayed on the NAS.
    if (action == FILE_ACTION_RENAMED_NEW_NAME && !m_bSyncStatus && !m_bExit && !oldPath.IsEmpty() && other &&
        side->hConnection == m_MonitoredPathInfo.hConnection &&
        other->hConnection == m_DestPathInfo.hConnection)
        NoteRenameCutShort(path, oldPath, isDir, false);
    if (action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED ||
        action == FILE_ACTION_RENAMED_NEW_NAME)
        NoteRefusedWhileNotReady(path, isDir, side);
    // For a removal the vanished path is the change's own path, for a rename it is the old one.
    const CString& gone = action == FILE_ACTION_REMOVED ? path : oldPath;
    if (gone.IsEmpty() || !other || (action != FILE_ACTION_REMOVED && action != FILE_ACTION_RENAMED_NEW_NAME))
        return;
    const CString there = TranslateBackDir(gone, static_cast<int>(wcslen(side->szConnectPath)),
                                           CString(other->szConnectPath), other->hConnection, 0);
    // Cuts the translated path down to its folder: /share/docs/a.txt has its last separator at 11,
    // which leaves /share/docs. With no separator, or one at position 0, there is no folder to
    // name and nothing is noted.
    const int cut = there.ReverseFind(sessionpath::SeparatorOf(*other));
    if (cut > 0)
        NoteRefusedWhileNotReady(there.Left(cut), TRUE, other);
}

// Swaps the list out and clears the flag in one locked step, then works on its own copy. Refusals
// that arrive meanwhile go into the fresh list and wait for the next call.
void CTelvaSession::RescanRefusedWhileNotReady() {
    Lock();
    std::vector<RefusedPath> refused;
    refused.swap(m_RefusedWhileNotReady);
    const BOOL overflow = m_bRefusedOverflow;
    m_bRefusedOverflow = 0;
    Unlock();
    if (overflow) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::CheckShareFolderState(%s) re-sync for what was refused",
                  GetSessionName());
        // After an overflow the list is incomplete, so its paths are dropped and the whole pair is
        // re-synced instead.
        m_bReconnect = 1;
        return;
    }
    for (const RefusedPath& r : refused) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::CheckShareFolderState(%s) scan again(%s)",
                  GetSessionName(), r.path);
        AddRescan(r.path, r.isDir, r.side);
    }
}

// Asks for the pair's rights, lock, read/delete state and volume, records the first three, and
// wakes the polling thread if something may let the pair go on. A home folder synced from its top
// counts as privilege 2 without being asked for.
void CTelvaSession::CheckShareFolderState(BOOL bWake) {
    const int oldPrivilege = m_nPrivilege;
    const BOOL oldReadDeletable = m_bReadDeletable;
    const BOOL oldLocked = m_bIsLocked;
    // Only recorded here: the connect and polling threads apply a change through
    // UpdatePrivilege.
    m_nPrivilege = m_bHomeFolder && m_strShareSubPath.IsEmpty() ? 2 : GetNRXPrivilege(&m_bExit, FALSE);
    CString volume;
    if (m_pConnection) {
        m_bReadDeletable = m_pConnection->GetReadDeletable(m_strSlaveID, m_strShareFolderPath);
        m_bIsLocked = m_pConnection->GetIsLocked(m_strSlaveID, m_strShareFolderPath);
        m_pConnection->GetVolumePath(m_strShareFolderPath, m_strSlaveID, volume);
    }
    // The connection is valid again after a check found it gone: what the pair refused
    // meanwhile is looked at again, which its polling would not do when it never saw the gap.
    if (bWake && !m_bExit)
        RescanRefusedWhileNotReady();
    Lock();
    if (m_hCheckConnectionEvent)
        SetEvent(m_hCheckConnectionEvent);
    // Wakes for news that may end a stop, not for every change. The privilege counts when it
    // becomes known (-1 to any other value), the lock and read/delete states when they were set
    // and have changed, the volume when it matches neither the current nor the registry's path. A
    // privilege going from 2 to 1 does not wake by itself.
    const bool wake = (oldPrivilege == -1 && m_nPrivilege != -1) ||
                      (oldReadDeletable && m_bReadDeletable != oldReadDeletable) ||
                      (oldLocked && m_bIsLocked != oldLocked) ||
                      (volume != m_strVolumePath && volume != m_strRegVolumePath) || bWake;
    if (wake) {
        // Set before the event, so that a thread woken by it already finds the flag.
        m_bConnecting = 1;
        if (m_hPollingEvent)
            SetEvent(m_hPollingEvent);
    }
    Unlock();
}

// Returns 0 when nothing changed and -1 when the lock was taken over. Locking tells the user and
// refreshes the status; unlocking just records the new state.
int CTelvaSession::UpdateIsLocked(int nLock) {
    if (nLock == m_bIsLocked)
        return 0;
    if (nLock)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateIsLocked(%s) Ori-Lock(%d) New-Lock(%d)",
                  m_strShareFolderPath, m_bIsLocked.Get(), nLock);
    const BOOL old = m_bIsLocked;
    m_bIsLocked = nLock;
    if (nLock) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CCTelvaSession::UpdateIsLocked(%s) IDS_SHARE_FOLDER_STOP bOldLock(%d) bLock(%d)",
                  m_strShareFolderPath, old, nLock);
        PostShareFolderNotice(FALSE);
        UpdateStatus(TRUE);
    }
    return -1;
}

// Returns -1 in every case, so unlike UpdateIsLocked the result does not tell whether the state
// changed. The notice is posted when a nonzero state replaces a different one; a repeated one is
// logged without a second notice.
int CTelvaSession::UpdateReadDeletable(int nReadDeletable) {
    if (nReadDeletable)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateReadDeletable(%s) Ori-ReadDeletable(%d) New-ReadDeletable(%d)",
                  m_strShareFolderPath, m_bReadDeletable.Get(), nReadDeletable);
    const BOOL old = m_bReadDeletable;
    m_bReadDeletable = nReadDeletable;
    if (nReadDeletable && nReadDeletable != old) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CCTelvaSession::UpdateReadDeletable(%s) IDS_SHARE_FOLDER_STOP bOldReadDeletable(%d) "
                  L"bReadDeletable(%d)",
                  m_strShareFolderPath, old, nReadDeletable);
        PostShareFolderNotice(FALSE);
        UpdateStatus(TRUE);
    }
    return -1;
}

// Zero stands for an unknown limit and is stored by deleting the value, which may be missing
// already. A registry failure is logged, but the new limit still applies in memory.
void CTelvaSession::UpdateMaxFileListCount(UINT unCount) {
    if (unCount == m_unMaxFileListCount)
        return;
    LONG result = ERROR_SUCCESS;
    if (unCount == 0) {
        // No limit known: the value is absent.
        result = static_cast<LONG>(SHDeleteValueW(HKEY_CURRENT_USER, m_strRegPath, L"MaxFileListCount"));
        if (result == ERROR_FILE_NOT_FOUND)
            result = ERROR_SUCCESS;
    } else {
        result = SetPairDword(L"MaxFileListCount", unCount);
    }
    if (result != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession(%s)::UpdateMaxFileListCount Fail to update sync mode type to registry(%d)",
                  m_strShareFolderPath, result);
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession(%s)::UpdateMaxFileListCount (m_unMaxFileListCount=%d)(unMaxFileListCount=%d)",
              m_strShareFolderPath, m_unMaxFileListCount, unCount);
    // The field is set before the connection is told, so whatever reads it during that call sees
    // the new limit.
    m_unMaxFileListCount = unCount;
    if (m_pConnection)
        m_pConnection->UpdateMaxFileListCount();
}

// The flag is raised before the registry is written and stays raised if the write fails; a failure
// is logged and not returned.
void CTelvaSession::UpdateProcessedEnable() {
    m_bIsSyncingPath = 1;
    BOOL keyFailed = FALSE;
    const LONG result = SetPairDword(L"Enable", 1, &keyFailed);
    if (result != ERROR_SUCCESS && keyFailed)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateProcessedEnable(%s) RegCreateKeyEx Failed(%d)",
                  m_strShareFolderPath, result);
    else if (result != ERROR_SUCCESS)
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaSession::UpdateProcessedEnable(%s) RegSetValueEx(TELVA_FOLDERPAIR_ENABLE Failed(%d))",
            m_strShareFolderPath, result);
}

// The value's name is the negative of the method's name, and dwValue is stored as given, without
// inversion.
LONG CTelvaSession::UpdateShowEmptyFolderUI(DWORD dwValue) {
    BOOL keyFailed = FALSE;
    const LONG result = SetPairDword(L"NotShowEmptyFolderCheck", dwValue, &keyFailed);
    if (result != ERROR_SUCCESS && keyFailed)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateShowEmptyFolderUI(%s) RegCreateKeyEx Failed(%d)",
                  m_strShareFolderPath, result);
    else if (result != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateShowEmptyFolderUI(%s) "
                  L"RegSetValueEx(TELVA_FOLDERPAIR_NOT_SHOW_EMPTY_FOLDER_CHECK Failed(%d))",
                  m_strShareFolderPath, result);
    return result;
}

// Compares the reported volume path with two others: the last one the NAS gave and the one the
// pair has applied. Both are copied before anything is written, because the update below replaces
// the last one.
LONG CTelvaSession::UpdateVolumePath(const CString& strVolumePath) {
    const VolumeTexts before = GetVolumeTexts();
    const CString& previous = before.nas;
    // Before the NAS has given any path, the applied one is the base, so a first report that
    // equals it is not taken for a move.
    const CString base = before.nas.IsEmpty() ? before.applied : before.nas;
    const LONG result = UpdateVolumePathReg(strVolumePath, FALSE);
    // The status reads the path under the mutex, the workers under its own lock.
    Lock();
    {
        std::lock_guard guard(m_VolumeTextLock);
        m_strVolumePath = strVolumePath;
    }
    Unlock();
    if (strVolumePath.IsEmpty() && previous.IsEmpty())
        return result;
    const CString applied = GetVolumeTexts().applied;
    // With /volume1/a applied and last reported, a report of /volume2/a differs from both: the log
    // index is reset and the user is told. If /volume1/a is reported after that while it is still
    // the applied path, the second branch just refreshes the status and keeps the index.
    if (strVolumePath != applied && strVolumePath != base) {
        // The share folder moved to another volume: the log is read again from the start.
        TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s][%s] Volume Path changed(%s) to (%s)",
                  m_pConnection ? m_pConnection->GetServerName() : CString(),
                  m_strShareFolderPath + m_strShareSubPath, base, strVolumePath);
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::UpdateVolumePath(%s) IDS_SHARE_FOLDER_STOP Ori-VolumePath(%s) "
                  L"New-VolumePath(%s)",
                  m_strShareFolderPath, base, strVolumePath);
        DeleteProcessedMaxLogIdxReg();
        // An empty path also resets the index, but there is no new place to report, so the notice
        // is left out.
        if (!strVolumePath.IsEmpty())
            PostShareFolderNotice(FALSE);
        UpdateStatus(TRUE);
    } else if (strVolumePath == applied && strVolumePath != base) {
        UpdateStatus(TRUE);
    }
    return result;
}

// The index in memory goes back to -1 first and stays there whatever the registry answers. A value
// that was already absent is logged and gives FALSE as well.
BOOL CTelvaSession::DeleteProcessedMaxLogIdxReg() {
    m_n64ProcessedMaxLogIdx = -1;
    const DWORD result = SHDeleteValueW(HKEY_CURRENT_USER, m_strRegPath, L"ProcessedMaxLogIdx64");
    if (result == ERROR_SUCCESS)
        return TRUE;
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::DeleteProcessedMaxLogIdxReg(%s) SHDeleteValue Failed(%d)",
              m_strShareFolderPath, result);
    return FALSE;
}

// Replaces the list in memory first and then the table's rows. A result of 0 means that the table
// was not in use or not replaced; the list in memory has changed in either case.
int CTelvaSession::UpdateSelectiveSyncFolders(const std::vector<CString>& folders) {
    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] Sync Pair Edit(NAS Path=%s)(Local Path=%s)(SelectiveSync=%d)",
              m_pConnection ? m_pConnection->GetServerName() : CString(),
              m_strShareFolderPath + m_strShareSubPath, CString(m_MonitoredPathInfo.szPath),
              static_cast<int>(folders.size()));
    // Jobs read the list while a pair's edit changes it.
    Lock();
    m_SelectiveSyncFolders = folders;
    Unlock();
    if (!m_SelectiveSyncDB.bInUse || !m_pSelectiveSyncTable)
        return 0;
    std::vector<SelectiveSyncFolderRecord> records;
    for (const CString& folder : folders)
        records.push_back({0, 1, folder});
    return m_pSelectiveSyncTable->ReplaceAllRecords(records) ? 1 : 0;
}
